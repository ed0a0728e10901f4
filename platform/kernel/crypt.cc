// Data protection: a blob readable only by the user that made it. Each user
// identity of the sandbox has a random 256-bit key in <root>/keys (created on
// first use, owner-only); blobs are XChaCha20-Poly1305 sealed under it, with
// the user's name and the caller's optional entropy as associated data. A
// blob of another user, with other entropy, or changed in any bit fails with
// ERROR_INVALID_DATA.
//
// Blob: "WPDP" | version 1 | 24-byte nonce | sealed (u32 description bytes |
// description UTF-16LE | data) | 16-byte tag.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/exports.h"
#include "internal/faults.h"
#include "internal/handles.h"
#include "internal/sandbox.h"
#include "internal/settings.h"
#include "internal/text.h"
#include "winplat/windows.h"
#include "winplat/testing.h"

namespace winplat {
namespace {

// Seals data under a key kept in a file for each user, and opens it again. CryptProtectData
// fetches or creates the current user's key, packs description and data into one plaintext, and
// encrypts it behind a header of magic and nonce. CryptUnprotectData checks the header, rebuilds
// the same associated data, decrypts, and splits the plaintext again. Both hand back LocalAlloc
// memory that the caller frees, and both depend on UserKey, which refuses a key file others may
// access. The host functions name that file and explain such a refusal.
constexpr char kMagic[5] = {'W', 'P', 'D', 'P', 1};
// 5 bytes of magic and version plus 24 of nonce make 29, the offset of the sealed part in a blob.
constexpr size_t kHeader = sizeof kMagic + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;

// Fills key from the user's file, creating the file when it is missing. The mutex orders threads,
// and O_EXCL settles a race between processes: the loser's create fails and it goes on to open the
// winner's file. The name is folded, so names that differ only in case share a key, and hex keeps
// it valid as a file name.
bool UserKey(const std::u16string& user,
             unsigned char key[crypto_aead_xchacha20poly1305_ietf_KEYBYTES]) {
    static std::mutex mu;
    std::lock_guard<std::mutex> lock(mu);
    if (sodium_init() < 0) return false;
    std::string path = sandbox::PrivateDir("keys") + "/" + Hex(ToUtf8(Fold(user))) + ".key";
    // (test::DataProtectionKeyFile names the current user's.)
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // Only a missing file leads to a new key. Any other failure, such as a link refused by
    // O_NOFOLLOW, ends the call without touching what is there.
    if (fd < 0 && errno == ENOENT) {
        unsigned char fresh[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
        crypto_aead_xchacha20poly1305_ietf_keygen(fresh);
        fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            // The key must be on disk before anything is sealed under it, because a blob whose key
            // was lost cannot be opened again.
            bool ok = write(fd, fresh, sizeof fresh) == static_cast<ssize_t>(sizeof fresh) &&
                      fsync(fd) == 0;
            close(fd);
            sodium_memzero(fresh, sizeof fresh);
            if (!ok) {
                // A partly written file would fail the size check on each later call, so it is
                // removed to let the next call start afresh.
                unlink(path.c_str());
                return false;
            }
        }
        // The new key is read back through the same path as an old one, so the checks below cover
        // both.
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) return false;
    struct stat st;
    // Size, mode and read must all be right. Mode 0600 passes; 0640 fails, as 0640 & 077 leaves
    // 040.
    bool ok = fstat(fd, &st) == 0 && st.st_size == crypto_aead_xchacha20poly1305_ietf_KEYBYTES &&
              !(st.st_mode & 077) &&
              read(fd, key, crypto_aead_xchacha20poly1305_ietf_KEYBYTES) ==
                  static_cast<ssize_t>(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    close(fd);
    return ok;
}

// Both directions must build exactly the same bytes, or decryption fails. The length before the
// name keeps name and entropy apart: "ab" with entropy "c" differs from "a" with "bc". Null and
// empty entropy give the same result.
std::string AssociatedData(const std::u16string& user, const DATA_BLOB* entropy) {
    std::string ad(kMagic, sizeof kMagic);
    std::string u = ToUtf8(Fold(user));
    uint32_t n = static_cast<uint32_t>(u.size());
    ad.append(reinterpret_cast<const char*>(&n), 4);
    ad += u;
    if (entropy && entropy->pbData && entropy->cbData)
        ad.append(reinterpret_cast<const char*>(entropy->pbData), entropy->cbData);
    return ad;
}

}  // namespace

namespace host {

// Spells the path that UserKey opens, without creating the key. The two must change together.
std::string DataProtectionKeyFile() {
    return sandbox::Root() + "/keys/" + Hex(ToUtf8(Fold(CurrentUser()))) + ".key";
}

// Returns an empty string when there is no key yet, when the path is not a regular file, or when
// the mode is already owner-only. The mask is the one UserKey applies.
std::string WhyDataProtectionKeyLoose() {
    // As UserKey looks at it: the file itself, never through a link.
    const std::string path = DataProtectionKeyFile();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & 077)) return {};
    char mode[8];
    snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "the user's key " + path + " is open to others than its owner (mode " + mode +
           "), and a key that is not owner-only seals and opens nothing; make it owner-only "
           "(chmod 600 " +
           path + ")";
}

}  // namespace host
}  // namespace winplat

using namespace winplat;

// Output is cleared once the arguments pass, so a later failure leaves a null blob.
WINPLAT_API BOOL CryptProtectData(DATA_BLOB* dataIn, LPCWSTR description, DATA_BLOB* entropy,
                                  PVOID reserved, PVOID prompt, DWORD flags, DATA_BLOB* dataOut) {
    (void)reserved;
    if (!dataIn || !dataOut || (dataIn->cbData && !dataIn->pbData) || prompt) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (flags & CRYPTPROTECT_LOCAL_MACHINE) {
        SetLastError(ERROR_NOT_SUPPORTED);  // only per-user protection is offered
        return FALSE;
    }
    dataOut->cbData = 0;
    dataOut->pbData = nullptr;
    std::u16string user = CurrentUser();
    unsigned char key[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
    if (!UserKey(user, key)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::u16string desc = WStr(description);
    std::string plain;
    // The description goes in without its terminator, after its length in bytes. A null
    // description is stored as length 0.
    uint32_t dlen = static_cast<uint32_t>(desc.size() * 2);
    plain.append(reinterpret_cast<const char*>(&dlen), 4);
    plain.append(reinterpret_cast<const char*>(desc.data()), dlen);
    plain.append(reinterpret_cast<const char*>(dataIn->pbData), dataIn->cbData);
    // The blob's size has to fit the 32-bit cbData. With description "ab" and 10 bytes of data the
    // plaintext is 4 + 4 + 10 = 18 bytes and the blob 29 + 18 + 16 = 63.
    size_t total = kHeader + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES;
    if (total > 0xFFFFFFFFu) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* out = static_cast<BYTE*>(LocalAllocFixed(total, false));
    if (!out) {
        sodium_memzero(key, sizeof key);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    memcpy(out, kMagic, sizeof kMagic);
    unsigned char* nonce = out + sizeof kMagic;
    // A fresh random nonce for each blob, stored in the clear because opening needs it. Sealing
    // the same data twice thus gives different blobs.
    randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    std::string ad = AssociatedData(user, entropy);
    unsigned long long clen = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        out + kHeader, &clen, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
        reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr, nonce, key);
    sodium_memzero(key, sizeof key);
    sodium_memzero(plain.data(), plain.size());
    dataOut->pbData = out;
    dataOut->cbData = static_cast<DWORD>(kHeader + clen);
    return TRUE;
}

// Reverses CryptProtectData for the same user and entropy. A wrong key, other entropy and a
// damaged blob all give ERROR_INVALID_DATA, and the caller's pointers are set only after
// everything has succeeded.
WINPLAT_API BOOL CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* description, DATA_BLOB* entropy,
                                    PVOID reserved, PVOID prompt, DWORD flags, DATA_BLOB* dataOut) {
    (void)reserved;
    (void)flags;
    if (description) *description = nullptr;
    if (!dataIn || !dataOut || (dataIn->cbData && !dataIn->pbData) || prompt) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    dataOut->cbData = 0;
    dataOut->pbData = nullptr;
    const size_t n = dataIn->cbData;
    // The smallest blob is 29 + 16 + 4 = 49 bytes, with no description and no data. This check
    // also keeps the subtraction that sizes the plaintext from wrapping around.
    if (n < kHeader + crypto_aead_xchacha20poly1305_ietf_ABYTES + 4 ||
        memcmp(dataIn->pbData, kMagic, sizeof kMagic)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    std::u16string user = CurrentUser();
    unsigned char key[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
    if (!UserKey(user, key)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    std::string ad = AssociatedData(user, entropy);
    std::string plain(n - kHeader - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    unsigned long long plen = 0;
    int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
        reinterpret_cast<unsigned char*>(plain.data()), &plen, nullptr, dataIn->pbData + kHeader,
        n - kHeader, reinterpret_cast<const unsigned char*>(ad.data()), ad.size(),
        dataIn->pbData + sizeof kMagic, key);
    sodium_memzero(key, sizeof key);
    uint32_t dlen = 0;
    // The order matters: the length is read only after authentication has succeeded and at least 4
    // bytes exist. It must be even, being UTF-16, and fit in the rest: with 18 bytes of plaintext,
    // 14 is the largest accepted.
    if (rc != 0 || plen < 4 || (memcpy(&dlen, plain.data(), 4), dlen % 2) || dlen > plen - 4) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    size_t dataLen = static_cast<size_t>(plen) - 4 - dlen;
    auto* out = static_cast<BYTE*>(LocalAllocFixed(dataLen, false));
    LPWSTR desc = nullptr;
    // Two bytes more than the text, for the terminator that the stored description lacks. The copy
    // below does not write them.
    if (description) desc = static_cast<LPWSTR>(LocalAllocFixed(dlen + 2, true));
    // Both allocations are settled before either is handed out, so a failure frees whichever
    // succeeded.
    if (!out || (description && !desc)) {
        if (out) LocalFree(out);
        if (desc) LocalFree(desc);
        sodium_memzero(plain.data(), plain.size());
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // Data starts after the length field and the description: for the 18-byte example at 4 + 4 =
    // 8, leaving 10 bytes.
    memcpy(out, plain.data() + 4 + dlen, dataLen);
    if (desc) memcpy(desc, plain.data() + 4, dlen);
    sodium_memzero(plain.data(), plain.size());
    dataOut->pbData = out;
    dataOut->cbData = static_cast<DWORD>(dataLen);
    if (description) *description = desc;
    return TRUE;
}
