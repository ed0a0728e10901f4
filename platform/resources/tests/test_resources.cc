// FindResource, LoadResource, SizeofResource, EnumResourceNames and
// LoadString over a library that carries resources, one that carries none,
// and the test program itself (the null module).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "winplat/resources_testing.h"
#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

using winplat::test::ScopedSandbox;
// Exercises the resource calls on a library with resources, on one without, and on the program
// itself. A lookup gives a handle, which loading turns into a pointer into the module's mapped
// bytes and which the size call also takes. Before a call that should fail, the last error is
// often set to this sentinel, so that a call that sets no error cannot pass on an old value. The
// last test needs no library and sends hand-made blobs through ProbeResources.
constexpr DWORD kSentinel = 0xDEADBEEF;

// The libraries are loaded in SetUp, after the sandbox member has been built with the fixture
// directory. A failed load ends the test there and prints the error.
class Resources : public ::testing::Test {
  protected:
    void SetUp() override {
        module = LoadLibraryW(u"WPTRES01.DLL");
        ASSERT_NE(module, nullptr) << GetLastError();
        plain = LoadLibraryW(u"WPTRES02.DLL");
        ASSERT_NE(plain, nullptr) << GetLastError();
    }
    void TearDown() override {
        FreeLibrary(module);
        FreeLibrary(plain);
    }
    ScopedSandbox sandbox{WINPLAT_RES_FIXTURE_DIR};
    HMODULE module = nullptr;
    HMODULE plain = nullptr;
};

TEST_F(Resources, FindAnswersEachCaseWithItsError) {
    struct Case {
        const char* label;
        bool plainModule;
        // Holds either a small integer made into a pointer or a real text. The text cases show
        // that a text name is reported as a missing name and a text type as a missing type.
        LPCWSTR name;
        LPCWSTR type;
        bool found;
        DWORD error;
    } cases[] = {
        {"dialog", false, MAKEINTRESOURCEW(100), RT_DIALOG, true, 0},
        {"extended dialog", false, MAKEINTRESOURCEW(101), RT_DIALOG, true, 0},
        {"string block 251", false, MAKEINTRESOURCEW(251), RT_STRING, true, 0},
        {"bitmap", false, MAKEINTRESOURCEW(2), RT_BITMAP, true, 0},
        {"icon group", false, MAKEINTRESOURCEW(2100), RT_GROUP_ICON, true, 0},
        {"icon image", false, MAKEINTRESOURCEW(1), RT_ICON, true, 0},
        {"cursor group", false, MAKEINTRESOURCEW(2000), RT_GROUP_CURSOR, true, 0},
        {"version", false, MAKEINTRESOURCEW(1), RT_VERSION, true, 0},
        {"missing id", false, MAKEINTRESOURCEW(999), RT_DIALOG, false,
         ERROR_RESOURCE_NAME_NOT_FOUND},
        {"missing type", false, MAKEINTRESOURCEW(100), MAKEINTRESOURCEW(9), false,
         ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"text name", false, u"DLG100", RT_DIALOG, false, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"text type", false, MAKEINTRESOURCEW(100), u"DIALOG", false,
         ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"library without resources", true, MAKEINTRESOURCEW(100), RT_DIALOG, false,
         ERROR_RESOURCE_DATA_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetLastError(kSentinel);
        HRSRC r = FindResourceW(c.plainModule ? plain : module, c.name, c.type);
        EXPECT_EQ(r != nullptr, c.found);
        // The error is compared only for a failed lookup; the 0 in the successful rows is a
        // filler.
        if (!c.found) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        if (r) {
            // Passing module is right for each handle reached here, since the one row that uses
            // plain expects no handle.
            EXPECT_GT(SizeofResource(module, r), 0u);
        }
    }
    // The narrow call takes integer names too; type 5 is RT_DIALOG.
    EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(100), reinterpret_cast<LPCSTR>(5)), nullptr);
    SetLastError(kSentinel);
    // An address that is no loaded module gives a different error from a module without resources.
    EXPECT_EQ(FindResourceW(reinterpret_cast<HMODULE>(0x1234), MAKEINTRESOURCEW(100), RT_DIALOG),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Resources, LoadGivesTheMappedTemplate) {
    HRSRC r = FindResourceW(module, MAKEINTRESOURCEW(100), RT_DIALOG);
    ASSERT_NE(r, nullptr);
    HGLOBAL h = LoadResource(module, r);
    ASSERT_NE(h, nullptr);
    // Locking changes nothing: the loaded handle is already the address of the bytes.
    EXPECT_EQ(LockResource(h), h);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 4, 0u);
    const auto* t = static_cast<const DLGTEMPLATE*>(LockResource(h));
    EXPECT_EQ(t->cdit, 1);
    EXPECT_EQ(t->cx, 456);
    EXPECT_EQ(t->cy, 266);
    EXPECT_TRUE(t->style & DS_SETFONT);
    // Menu and class are empty; the caption follows.
    const auto* words = reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(t) +
                                                          sizeof(DLGTEMPLATE));
    // The text begins directly after the 18-byte DLGTEMPLATE, so this relies on the structure
    // having no padding at its end. One zero word each stands for menu and class, which puts the
    // caption at the third word.
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[1], 0);
    EXPECT_EQ(std::u16string(words + 2), u"Basic");
    // The same resource found again is the same bytes: nothing is copied.
    EXPECT_EQ(LoadResource(module, FindResourceW(module, MAKEINTRESOURCEW(100), RT_DIALOG)), h);

    // A handle of another module, or no resource handle at all, loads nothing.
    SetLastError(kSentinel);
    // The handle is valid for module only. The other library has no resources at all, hence the
    // error for missing data and not the one for a bad handle.
    EXPECT_EQ(LoadResource(plain, r), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
    SetLastError(kSentinel);
    // A handle is the address of a 20-byte directory entry. Four bytes further on lies inside the
    // entry, not at the start of one, and is refused.
    EXPECT_EQ(LoadResource(module, reinterpret_cast<HRSRC>(reinterpret_cast<uint8_t*>(r) + 4)),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(SizeofResource(module, nullptr), 0u);
}

// The name argument carries the id itself as a pointer-sized integer. Returning FALSE stops the
// enumeration, which happens once the vector holds three ids.
BOOL CALLBACK Collect(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
    auto* ids = reinterpret_cast<std::vector<int>*>(param);
    ids->push_back(static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
    return ids->size() < 3;
}

TEST_F(Resources, EnumeratesIdsOfOneTypeInOrder) {
    std::vector<int> ids;
    // Two dialogs never reach the limit of three, so the enumeration runs to its end and returns
    // TRUE.
    EXPECT_TRUE(EnumResourceNamesW(module, RT_DIALOG, Collect, reinterpret_cast<LONG_PTR>(&ids)));
    EXPECT_EQ(ids, (std::vector<int>{100, 101}));
    ids.clear();
    SetLastError(kSentinel);
    // The third id makes the callback return FALSE, and the call reports that as a stop by the
    // user. The ids are those of string blocks: string 300 lies in block 300 / 16 + 1 = 19.
    EXPECT_FALSE(EnumResourceNamesW(module, RT_STRING, Collect, reinterpret_cast<LONG_PTR>(&ids)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_ENUM_USER_STOP));
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 19}));
    SetLastError(kSentinel);
    EXPECT_FALSE(
        EnumResourceNamesW(module, MAKEINTRESOURCEW(9), Collect, reinterpret_cast<LONG_PTR>(&ids)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    SetLastError(kSentinel);
    EXPECT_FALSE(EnumResourceNamesW(plain, RT_DIALOG, Collect, reinterpret_cast<LONG_PTR>(&ids)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
}

TEST_F(Resources, LoadStringAtExactAndShortBuffers) {
    const std::u16string forbidden = u"\\/*?:.;\"<>|";
    struct Case {
        const char* label;
        // String ids map to block id / 16 + 1 and slot id % 16: 15 is the last slot of block 1, 16
        // the first of block 2, and 4000 the first of block 251. The id 0x10001 would find "one"
        // if it were cut to 16 bits.
        UINT id;
        // Counts the ending null. The forbidden text has 11 characters, so 12 holds it whole and
        // 11 leaves room for 10.
        int size;
        std::u16string want;
    } cases[] = {
        {"first of block 1", 1, 16, u"one"},
        {"last of block 1", 15, 16, u"fifteen"},
        {"first of block 2", 16, 16, u"sixteen"},
        {"exact buffer", 4000, 12, forbidden},
        {"one short", 4000, 11, forbidden.substr(0, 10)},
        {"size one", 4000, 1, u""},
        {"missing in a present block", 2, 16, u""},
        {"missing block", 5000, 16, u""},
        {"beyond 16 bits", 0x10001, 16, u""},
        {"long text whole", 300, 301, std::u16string(u"0123456789").append(u"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The buffer has one character more than the call is told about. That last '#' must
        // survive.
        std::vector<WCHAR> buf(static_cast<size_t>(c.size) + 1, u'#');
        int n = LoadStringW(module, c.id, buf.data(), c.size);
        // For the long text only the total length and the first 10 characters are compared.
        if (c.id == 300) {
            EXPECT_EQ(n, 300);
            EXPECT_EQ(std::u16string(buf.data()).substr(0, 10), c.want);
            continue;
        }
        EXPECT_EQ(n, static_cast<int>(c.want.size()));
        EXPECT_EQ(std::u16string(buf.data()), c.want);
        EXPECT_EQ(buf[static_cast<size_t>(c.size)], u'#') << "wrote past the buffer";
    }
    // Size 0: a read-only pointer to the counted text.
    const WCHAR* p = nullptr;
    // With size 0 the buffer argument is really the address of a pointer, which the call fills in.
    // The text there is counted, not ended by a null, so the returned 11 is needed to read it.
    EXPECT_EQ(LoadStringW(module, 4000, reinterpret_cast<LPWSTR>(&p), 0), 11);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::u16string(p, 11), forbidden);
    // The program's own strings through the null module.
    WCHAR own[16];
    EXPECT_EQ(LoadStringW(nullptr, 7, own, 16), 7);
    EXPECT_EQ(std::u16string(own), u"program");
    SetLastError(kSentinel);
    EXPECT_EQ(LoadStringW(plain, 1, own, 16), 0);
    // own held "program" before, so this shows that a failed load empties the buffer.
    EXPECT_EQ(own[0], 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
}

TEST_F(Resources, LoadStringAConvertsAndNeverCutsACharacterInTwo) {
    char buf[16];
    EXPECT_EQ(LoadStringA(module, 20, buf, 16), 5);
    // The literal is split because a hex escape takes in each hex digit that follows, so an "e"
    // directly after \xDF would become part of it.
    EXPECT_STREQ(buf,
                 "Gr\xFC\xDF"
                 "e");
    // One of the 3 bytes is for the ending null.
    EXPECT_EQ(LoadStringA(module, 20, buf, 3), 2);
    EXPECT_STREQ(buf, "Gr");
    winplat::test::SetAnsiCodePage(932);
    // "a", two double-byte characters, "b": 6 bytes.
    EXPECT_EQ(LoadStringA(module, 21, buf, 16), 6);
    EXPECT_EQ(LoadStringA(module, 21, buf, 3),
              1);  // room for 2 bytes: the lead byte alone is not taken
    EXPECT_STREQ(buf, "a");
    // Room for 3 bytes takes "a" and one whole double-byte character.
    EXPECT_EQ(LoadStringA(module, 21, buf, 4), 3);
    // Size 0 gives 0 here and no pointer, unlike the wide call.
    EXPECT_EQ(LoadStringA(module, 21, buf, 0), 0);
}

TEST(ResourceBlob, DamagedBlobsHaveNoResources) {
    // A blob of two string blocks, assembled by hand.
    auto make = [] {
        // The 16-byte header, with the version at offset 4 and the count of 2 entries at offset 8.
        std::vector<uint8_t> b = {'D', 'R', 'E', 'S', 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        // An entry is type, id, language, offset and size. Data starts at 16 + 2 * 20 = 56. A
        // block takes 34 bytes: 4 for the text "x" with its length word and 2 for each of 15 empty
        // slots. The first therefore ends at 90, and the second starts at 92 after padding.
        u32(6), u32(1), u32(1033), u32(56), u32(34);
        u32(6), u32(2), u32(1033), u32(92), u32(34);
        for (int blk = 0; blk < 2; ++blk) {
            while (b.size() % 4) b.push_back(0);
            b.push_back(1), b.push_back(0), b.push_back('x'), b.push_back(0);
            for (int i = 1; i < 16; ++i) b.push_back(0), b.push_back(0);
        }
        return b;
    };
    // The bytes are no ELF file, so the probe reads them as a blob and returns the count.
    ASSERT_EQ(winplat::test::ProbeResources(make().data(), make().size()), 2);
    struct Case {
        const char* label;
        // The first entry starts at byte 16, with its id at 20, offset at 28 and size at 32; the
        // second has its id at 40. Id 3 in the first entry would come before id 2, and id 1 in the
        // second would repeat the first key. Offset 20 is aligned but lies in the directory, which
        // ends at 56.
        size_t at;
        uint8_t value;
    } cases[] = {
        {"magic", 1, 'X'},
        {"version", 4, 2},
        {"count beyond the blob", 8, 9},
        {"offset unaligned", 28, 57},
        {"offset in directory", 28, 20},
        {"size beyond the blob", 32, 200},
        {"order", 20, 3},
        {"duplicate", 40, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> b = make();
        b[c.at] = c.value;
        EXPECT_EQ(winplat::test::ProbeResources(b.data(), b.size()), -1);
    }
    std::vector<uint8_t> b = make();
    // One byte less than the header needs.
    EXPECT_EQ(winplat::test::ProbeResources(b.data(), 15), -1);
}

}  // namespace
