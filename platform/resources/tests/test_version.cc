// Version information read from files: a deliverable, a file that is no
// library, a library without resources and a missing file. Reading runs no
// code of the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "winplat/resources_testing.h"
#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

using winplat::test::ScopedSandbox;
// Exercises the version functions end to end inside a fresh sandbox per test: size a file's block,
// fill it, then query values in it. The fixture's helpers build a driver path and return a filled
// block, which is empty when the size call answers 0. The tests compare the values of a known
// library, check the error for files that give no version, watch for a mark file that loading
// would leave, and hand-build small ELF images around the same resource data. The sentinel value
// stands in handles and the last error beforehand, so an output that is not written shows up.
constexpr DWORD kSentinel = 0xDEADBEEF;

class Version : public ::testing::Test {
  protected:
    ScopedSandbox sandbox{WINPLAT_RES_FIXTURE_DIR};
    std::u16string Driver(const std::u16string& file) {
        return winplat::test::DriverFolderPath() + u"\\" + file;
    }
    // Runs the usual two steps, size then fill. The checks are EXPECT because gtest's ASSERT
    // macros return without a value and so do not compile in a function that returns a vector.
    std::vector<uint8_t> Block(const std::u16string& path) {
        DWORD handle = kSentinel;
        DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
        // The size call must overwrite the handle with 0 whether or not it finds a version.
        EXPECT_EQ(handle, 0u);
        std::vector<uint8_t> block(size);
        if (size) {
            EXPECT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
        }
        return block;
    }
};

TEST_F(Version, FixedInfoTranslationAndTextsOfADeliverable) {
    std::vector<uint8_t> block = Block(Driver(u"WPTRES01.DLL"));
    ASSERT_FALSE(block.empty()) << GetLastError();
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&fixed), &len));
    EXPECT_EQ(len, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, static_cast<DWORD>(VS_FFI_SIGNATURE));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00050001u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x000F0001u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x000F0002u);
    EXPECT_EQ(fixed->dwFileFlags, static_cast<DWORD>(VS_FF_PRIVATEBUILD));
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DRV));
    EXPECT_EQ(fixed->dwFileSubtype, static_cast<DWORD>(VFT2_DRV_PRINTER));

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation",
                               reinterpret_cast<LPVOID*>(&translation), &len));
    // For binary values the length counts bytes, here one pair of WORDs. For texts it counts
    // characters with the terminator.
    EXPECT_EQ(len, 4u);
    // 1033 is 0x0409 and 1200 is 0x04B0; together they spell the table name 040904B0 used in the
    // paths below.
    EXPECT_EQ(translation[0], 1033);
    EXPECT_EQ(translation[1], 1200);

    struct Case {
        const char* label;
        std::u16string path;
        bool found;
        std::u16string text;
    } cases[] = {
        {"file version", u"\\StringFileInfo\\040904B0\\FileVersion", true, u"5.01.015.001"},
        {"any case", u"\\stringfileinfo\\040904b0\\internalname", true, u"WPTRES01"},
        {"missing name", u"\\StringFileInfo\\040904B0\\LegalCopyright", false, u""},
        {"missing table", u"\\StringFileInfo\\041104B0\\FileVersion", false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WCHAR* text = nullptr;
        SetLastError(kSentinel);
        BOOL ok =
            VerQueryValueW(block.data(), c.path.c_str(), reinterpret_cast<LPVOID*>(&text), &len);
        EXPECT_EQ(ok != FALSE, c.found);
        if (ok) {
            EXPECT_EQ(len, c.text.size() + 1);
            EXPECT_EQ(std::u16string(text), c.text);
        }
    }
    char* ansi = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\Comments",
                               reinterpret_cast<LPVOID*>(&ansi), &len));
    // The literal is split because a hex escape takes in all hex digits that follow: written in
    // one piece, the final e would become part of \xDF.
    EXPECT_STREQ(ansi,
                 "Gr\xFC\xDF"
                 "e");
    // Five characters in single bytes plus the terminator.
    EXPECT_EQ(len, 6u);
    // The wide text is still there after the ANSI query.
    WCHAR* wide = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\Comments",
                               reinterpret_cast<LPVOID*>(&wide), &len));
    EXPECT_EQ(std::u16string(wide), u"Gr\u00fc\u00dfe");
}

TEST_F(Version, FilesWithoutVersionAnswerWithTheirError) {
    // The sandbox maps drive C: to the folder "c" under its root, so this file is C:\notes.txt to
    // the functions under test.
    std::filesystem::path text = std::filesystem::path(sandbox.root()) / "c" / "notes.txt";
    std::filesystem::create_directories(text.parent_path());
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the file is read.
    std::ofstream(text) << "not a library";
    struct Case {
        const char* label;
        std::u16string path;
        DWORD error;
    } cases[] = {
        {"not a library", u"C:\\notes.txt", ERROR_BAD_FORMAT},
        {"library without resources", Driver(u"WPTRES02.DLL"), ERROR_RESOURCE_DATA_NOT_FOUND},
        {"missing file", u"C:\\none.dll", ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetLastError(kSentinel);
        DWORD handle = kSentinel;
        EXPECT_EQ(GetFileVersionInfoSizeW(c.path.c_str(), &handle), 0u);
        EXPECT_EQ(GetLastError(), c.error);
        uint8_t buf[64];
        // The fill call must fail too, though its buffer is valid.
        EXPECT_FALSE(GetFileVersionInfoW(c.path.c_str(), 0, sizeof buf, buf));
    }
}

TEST_F(Version, ReadingAPathRunsNoCode) {
    std::string mark = sandbox.root() + "/loaded.mark";
    setenv("WPTRES_MARK", mark.c_str(), 1);
    EXPECT_FALSE(Block(Driver(u"WPTRES01.DLL")).empty());
    std::u16string wide = Driver(u"WPTRES01.DLL");
    // Copies each 16-bit unit into one byte, which is right only while the path is plain ASCII.
    std::string ansiPath(wide.begin(), wide.end());
    EXPECT_GT(GetFileVersionInfoSizeA(ansiPath.c_str(), nullptr), 0u);
    EXPECT_FALSE(std::filesystem::exists(mark)) << "the library was loaded";
    // The mark works: loading the library leaves it (unless already loaded).
    if (!GetModuleHandleW(u"WPTRES01.DLL")) {
        // Positive control: without it, a library that ignores the variable would let the check
        // above pass for nothing.
        HMODULE m = LoadLibraryW(Driver(u"WPTRES01.DLL").c_str());
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(std::filesystem::exists(mark));
        FreeLibrary(m);
    }
    // The environment belongs to the whole process, so the variable is removed for the tests that
    // follow.
    unsetenv("WPTRES_MARK");
}

TEST_F(Version, ShortBufferGetsThePrefixAndNoAnsiTexts) {
    DWORD size = GetFileVersionInfoSizeW(Driver(u"WPTRES01.DLL").c_str(), nullptr);
    ASSERT_GT(size, 100u);
    std::vector<uint8_t> full(size), part(size, 0);
    ASSERT_TRUE(GetFileVersionInfoW(Driver(u"WPTRES01.DLL").c_str(), 0, size, full.data()));
    // Half of the block is the aligned record plus 4 bytes, since the whole is twice that record
    // plus 8. The copy therefore holds the record and the marker but not the stored length, which
    // stays 0 and makes the ANSI query fail.
    ASSERT_TRUE(GetFileVersionInfoW(Driver(u"WPTRES01.DLL").c_str(), 0, size / 2, part.data()));
    EXPECT_TRUE(std::equal(part.begin(), part.begin() + size / 2, full.begin()));
    char* ansi = nullptr;
    UINT len = 0;
    EXPECT_FALSE(VerQueryValueA(part.data(), "\\StringFileInfo\\040904B0\\FileVersion",
                                reinterpret_cast<LPVOID*>(&ansi), &len));
}

}  // namespace

namespace {

// A minimal ELF file around a blob, as the x86 build's linker lays one out:
// header, one loadable segment over the whole file, and three sections
// (null, the resource section, the section names).
std::vector<uint8_t> ElfAround(const std::vector<uint8_t>& blob, bool wide, bool loadable) {
    std::vector<uint8_t> f;
    // Appends the low bytes of v in little-endian order at the current end: put(0x1234, 2) adds 34
    // 12. The fields below must therefore be written in file order.
    auto put = [&](uint64_t v, int bytes) {
        size_t at = f.size();
        f.resize(at + static_cast<size_t>(bytes));
        for (int i = 0; i < bytes; ++i)
            f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    const int w = wide ? 8 : 4;
    const size_t ehsize = wide ? 64 : 52, phsize = wide ? 56 : 32, shsize = wide ? 64 : 40;
    // The section headers name sections by offset into this array: .drvres starts at 1 and
    // .shstrtab at 9.
    const char names[] = "\0.drvres\0.shstrtab";
    // Rounded up to a multiple of 4. Both classes already fit: 52 + 32 = 84 and 64 + 56 = 120.
    size_t blobAt = (ehsize + phsize + 3) & ~size_t(3);
    size_t namesAt = blobAt + blob.size();
    size_t shAt = (namesAt + sizeof names + 7) & ~size_t(7);
    size_t total = shAt + 3 * shsize;
    const uint64_t base = 0x10000;
    f.resize(16, 0);
    const uint8_t ident[8] = {0x7F, 'E', 'L', 'F', static_cast<uint8_t>(wide ? 2 : 1), 1, 1, 0};
    std::copy(ident, ident + 8, f.begin());
    put(3, 2);              // shared object
    put(wide ? 62 : 3, 2);  // x86-64 or i386
    put(1, 4);              // version
    put(0, w);              // entry
    put(ehsize, w);         // program headers
    put(shAt, w);           // section headers
    put(0, 4);              // flags
    // Header size, program header size and count, section header size and count, then index 2 for
    // the section that holds the names.
    put(ehsize, 2), put(phsize, 2), put(1, 2), put(shsize, 2), put(3, 2), put(2, 2);
    // The one segment.
    put(loadable ? 1 : 4, 4);
    // ELF64 keeps the segment flags right after the type, ELF32 after the two sizes; 5 is read
    // plus execute.
    if (wide) put(5, 4);
    put(0, w), put(base, w), put(base, w);
    if (!wide)
        put(total, 4), put(total, 4), put(5, 4);
    else
        put(total, 8), put(total, 8);
    put(0x1000, w);
    // Zero-fills up to the section headers, so the blob and names can be copied into the gap and
    // put() goes on exactly at shAt.
    f.resize(shAt, 0);
    std::copy(blob.begin(), blob.end(), f.begin() + static_cast<std::ptrdiff_t>(blobAt));
    std::copy(names, names + sizeof names, f.begin() + static_cast<std::ptrdiff_t>(namesAt));
    auto section = [&](uint32_t name, uint32_t type, uint64_t flags, uint64_t addr, uint64_t off,
                       uint64_t size) {
        put(name, 4), put(type, 4), put(flags, w), put(addr, w), put(off, w), put(size, w);
        put(0, 4), put(0, 4), put(4, w), put(0, w);
    };
    section(0, 0, 0, 0, 0, 0);
    // Type 1 with flag 2 is program data that occupies memory; its address lies in the segment at
    // the same distance from base as its offset in the file.
    section(1, 1, 2, base + blobAt, blobAt, blob.size());
    section(9, 3, 0, 0, namesAt, sizeof names);
    return f;
}

TEST_F(Version, ElfFilesOfBothClassesAreRead) {
    std::ifstream in(std::string(WINPLAT_RES_BLOB), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> blob((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    ASSERT_FALSE(blob.empty());
    struct Case {
        const char* label;
        bool wide, loadable;
        DWORD error;
    } cases[] = {
        {"ELF32", false, true, 0},
        {"ELF64", true, true, 0},
        {"section outside any loadable segment", false, false, ERROR_RESOURCE_DATA_NOT_FOUND}};
    std::filesystem::create_directories(std::filesystem::path(sandbox.root()) / "c");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> elf = ElfAround(blob, c.wide, c.loadable);
        std::ofstream(std::filesystem::path(sandbox.root()) / "c" / "x.dll",
                      std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(elf.data()),
                   static_cast<std::streamsize>(elf.size()));
        // The probe on the image in memory must agree with the result expected from the file.
        EXPECT_EQ(winplat::test::ProbeResources(elf.data(), elf.size()) > 0, c.error == 0);
        SetLastError(kSentinel);
        DWORD size = GetFileVersionInfoSizeW(u"C:\\x.dll", nullptr);
        if (c.error) {
            EXPECT_EQ(size, 0u);
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        ASSERT_GT(size, 0u);
        std::vector<uint8_t> block(size);
        ASSERT_TRUE(GetFileVersionInfoW(u"C:\\x.dll", 0, size, block.data()));
        WCHAR* text = nullptr;
        UINT len = 0;
        ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\InternalName",
                                   reinterpret_cast<LPVOID*>(&text), &len));
        EXPECT_EQ(std::u16string(text), u"WPTRES01");
    }
}

}  // namespace
