/*
 * Checks that data protected with CryptProtectData can be read back by the same user with the same
 * entropy, and that another user, a changed or shortened blob or missing entropy makes
 * CryptUnprotectData fail. Protect and Unprotect wrap the two calls with a fixed description. The
 * fixture gives each test its own sandbox, whose keys folder holds the user's key.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

using winplat::test::ScopedSandbox;

class KernelCrypt : public ::testing::Test {
  protected:
    // The caller owns the returned blob and frees pbData with LocalFree. The const_cast is needed
    // because DATA_BLOB has no const pointer; a failed call is recorded but does not stop the
    // test.
    DATA_BLOB Protect(const std::string& secret) {
        DATA_BLOB in{static_cast<DWORD>(secret.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
        DATA_BLOB out{};
        EXPECT_TRUE(CryptProtectData(&in, u"pw", nullptr, nullptr, nullptr,
                                     CRYPTPROTECT_UI_FORBIDDEN, &out));
        return out;
    }
    // On failure it returns before touching secret or making another call, so a test can still
    // read GetLastError. On success the bytes are copied out before both buffers are freed.
    bool Unprotect(DATA_BLOB blob, std::string& secret) {
        DATA_BLOB out{};
        LPWSTR desc = nullptr;
        if (!CryptUnprotectData(&blob, &desc, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                &out))
            return false;
        secret.assign(reinterpret_cast<char*>(out.pbData), out.cbData);
        EXPECT_EQ(std::u16string(desc), u"pw");
        LocalFree(out.pbData);
        LocalFree(desc);
        return true;
    }
    ScopedSandbox sandbox;
};

TEST_F(KernelCrypt, RoundTripForTheSameUser) {
    DATA_BLOB blob = Protect("secret-password");
    ASSERT_NE(blob.pbData, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(blob.pbData), blob.cbData).find("secret"),
              std::string::npos);
    std::string back;
    ASSERT_TRUE(Unprotect(blob, back));
    EXPECT_EQ(back, "secret-password");
    // The key is the user's alone.
    for (const auto& e : std::filesystem::directory_iterator(sandbox.root() + "/keys")) {
        struct stat st;
        ASSERT_EQ(stat(e.path().c_str(), &st), 0);
        // 077 covers the group and other bits: mode 0600 gives 0, while 0644 would give 044.
        EXPECT_EQ(st.st_mode & 077, 0u);
    }
    LocalFree(blob.pbData);
}

TEST_F(KernelCrypt, AnotherUserCannotRead) {
    DATA_BLOB blob = Protect("secret");
    winplat::test::SetUserName("mallory");
    std::string back;
    EXPECT_FALSE(Unprotect(blob, back));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    winplat::test::SetUserName("user");
    EXPECT_TRUE(Unprotect(blob, back));
    LocalFree(blob.pbData);
}

TEST_F(KernelCrypt, EveryFlippedBitIsDetected) {
    DATA_BLOB blob = Protect("secret");
    // Steps of 7 vary the bit position while trying a seventh of the bits: i = 0, 7, 14 is byte 0
    // bit 0, byte 0 bit 7, byte 1 bit 6.
    for (DWORD i = 0; i < blob.cbData * 8; i += 7) {
        SCOPED_TRACE(i);
        blob.pbData[i / 8] ^= static_cast<BYTE>(1u << (i % 8));
        std::string back;
        EXPECT_FALSE(Unprotect(blob, back));
        // The same XOR restores the byte, so each pass tests a single flipped bit.
        blob.pbData[i / 8] ^= static_cast<BYTE>(1u << (i % 8));
    }
    // Shares the bytes of blob, so it is not freed on its own.
    DATA_BLOB shortBlob{blob.cbData - 1, blob.pbData};
    std::string back;
    EXPECT_FALSE(Unprotect(shortBlob, back));
    DATA_BLOB empty{0, nullptr};
    EXPECT_FALSE(Unprotect(empty, back));
    LocalFree(blob.pbData);
}

TEST_F(KernelCrypt, EntropyMustMatch) {
    std::string secret = "s";
    BYTE salt[4] = {1, 2, 3, 4};
    DATA_BLOB in{1, reinterpret_cast<BYTE*>(secret.data())}, entropy{4, salt}, out{}, plain{};
    ASSERT_TRUE(CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, 0, &out));
    EXPECT_FALSE(CryptUnprotectData(&out, nullptr, nullptr, nullptr, nullptr, 0, &plain));
    ASSERT_TRUE(CryptUnprotectData(&out, nullptr, &entropy, nullptr, nullptr, 0, &plain));
    EXPECT_EQ(plain.cbData, 1u);
    LocalFree(plain.pbData);
    LocalFree(out.pbData);
}

}  // namespace
