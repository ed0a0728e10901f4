// The printer's DEVMODE and port, the port-information library (a stand-in
// built beside the tests), module names from the model data and the system
// names.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "uispec/src/paper_queries.h"
#include "uispec/src/printer_access.h"
#include "uispec/tests/ui_test_util.h"
#include "winplat/testing.h"

namespace uispec {
namespace {

using test::BoundPrinter;
namespace fs = std::filesystem;

// A driver folder with the model library, a sample model and the stand-in
// port-information library.
class PortFixtureFolder {
  public:
    // mkdtemp writes the finished name over the XXXXXX, so the template must be a writable array
    // and not a string literal. The copies use the throwing form of copy_file: a source file that
    // was not built stops the test here.
    PortFixtureFolder() {
        char tmpl[] = "/tmp/uispec-port-XXXXXX";
        if (char* made = mkdtemp(tmpl)) dir_ = made;
        for (const char* f : {"R4KTSPA6.so", "LX4535.SPC"})
            fs::copy_file(fs::path(DRV_DRIVER_DIR) / f, fs::path(dir_) / f);
        fs::copy_file(fs::path(UISPEC_PORT_FIXTURE_DIR) / "OVSTPIA6.so",
                      fs::path(dir_) / "OVSTPIA6.so");
    }
    // The error_code form keeps remove_all from throwing, since an exception leaving a destructor
    // would end the whole test program.
    ~PortFixtureFolder() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
};

TEST(PrinterAccess, PortInformationIsReadWithinItsBlock) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    PortFixtureFolder folder;
    // The folder is declared before the printer, so it is destroyed after it and outlives the
    // printer bound to it.
    BoundPrinter p("LX4535.SPC", BoundPrinter::DriverFolder{folder.dir()});
    struct Case {
        const char16_t* port;
        BOOL result;
        int kind;
        const char* address;
        BOOL kind3Word;  // IsPortKindSupported with the default word 0x4000
    } cases[] = {
        {u"USB001", TRUE, 1, "", FALSE},
        {u"NET:", TRUE, 3, "192.168.7.21", TRUE},
        {u"NONUL:", TRUE, 4, "AAAA", FALSE},
        {u"NONE:", FALSE, 0, "", FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(pclscript::test::Narrow(c.port));
        PortInfo info;
        // The 0x7F fill leaves no field zero by chance. The NONE: row therefore shows that
        // GetPortInfo resets kind and address itself, even when it returns FALSE.
        std::memset(&info, 0x7F, sizeof info);
        EXPECT_EQ(GetPortInfo(p.binding(), c.port, &info), c.result);
        EXPECT_EQ(info.kind, c.kind);
        // EXPECT_STREQ reads up to a zero byte, so GetPortInfo has to leave a terminated address
        // in each row, the failing one included.
        EXPECT_STREQ(info.address, c.address);
        EXPECT_EQ(IsPortKindSupported(&info, 0x4000), c.kind3Word);
        // Clearing also follows the failed NONE: call, so a caller may clear without looking at
        // the result first.
        ClearPortInfo(&info);
        EXPECT_EQ(info.block, nullptr);
        EXPECT_EQ(info.kind, 0);
    }
    // A null info is refused even with several bits set in the word, and a null binding makes
    // GetPortInfo fail for a port that works above.
    EXPECT_FALSE(IsPortKindSupported(nullptr, 0xF000));
    PortInfo none{};
    EXPECT_FALSE(GetPortInfo(nullptr, u"NET:", &none));
}

TEST(PrinterAccess, DefaultPortKindsOnlyWithoutTheModelsOwn) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* model;
        // The word goes in and want must come out. LX3020.SPC turns 0 into 0x4000 but keeps
        // 0x1000, so the default fills only an empty word; LX4535.SPC keeps even 0.
        DWORD word, want;
    } cases[] = {
        {"LX3020.SPC", 0, 0x4000},
        {"LX3020.SPC", 0x1000, 0x1000},
        {"LX4535.SPC", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " word " << c.word);
        BoundPrinter p(c.model);
        DWORD word = c.word;
        ApplyDefaultPortKinds(p.binding(), &word);
        EXPECT_EQ(word, c.want);
    }
}

TEST(PrinterAccess, ModuleNamesAreTextAndBareFileNames) {
    struct Case {
        // The code picks the text for the first %s: 6 gives A6 and 7 gives 36. Only that one is
        // replaced, so "%s%s.DLL" becomes "A6%s.DLL", and %d, %n and %x stay plain characters
        // because the name is never used as a printf format.
        DWORD code;
        const char* name;
        BOOL result;
        const char16_t* want;
    } cases[] = {
        {6, "OVSTPI%s.DLL", TRUE, u"OVSTPIA6.DLL"},
        {7, "R4KTUI%s.DLL", TRUE, u"R4KTUI36.DLL"},
        {1, "PLAIN.DLL", TRUE, u"PLAIN.DLL"},
        {6, "%s%s.DLL", TRUE, u"A6%s.DLL"},
        {6, "%d%n%x.DLL", TRUE, u"%d%n%x.DLL"},
        {0, "PLAIN.DLL", TRUE, u"kept"},
        {1, "..\\EVIL.DLL", FALSE, u"kept"},
        {6, "C:EVIL%s.DLL", FALSE, u"kept"},
        {7, "..", FALSE, u"kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.name);
        ModuleListRecord record{};
        record.suffixCode = c.code;
        // strncpy adds no terminator when the source fills the limit; the zeroed record and the
        // limit of one less than the array keep the name terminated.
        std::strncpy(record.name, c.name, sizeof record.name - 1);
        // "kept" reveals an untouched output. Code 0 returns TRUE and writes nothing; names with a
        // path separator, a drive colon or just ".." return FALSE and write nothing.
        std::u16string out = u"kept";
        EXPECT_EQ(FormatSpecModuleName(&out, &record), c.result);
        EXPECT_EQ(out, c.want);
    }
    EXPECT_EQ(LoadLibraryBesideModule(nullptr, u"X.DLL"), nullptr);
    std::u16string folder, name;
    // The folder keeps its trailing backslash, so folder plus name gives the full path again.
    SplitPathFolderAndName(u"C:\\Drivers\\x64\\FILE.DAT", &folder, &name);
    EXPECT_EQ(folder, u"C:\\Drivers\\x64\\");
    EXPECT_EQ(name, u"FILE.DAT");
}

TEST(PrinterAccess, DriverFolderIsTheModelLibrarysFolder) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    WCHAR module[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameW(p.binding()->library, module, MAX_PATH), 0u);
    WCHAR folder[MAX_PATH];
    folder[0] = u'x';
    ASSERT_EQ(p.binding()->GetLibraryFolder(folder), 1);
    const std::u16string got(folder), path(module);
    // back() is undefined on an empty string, so this check has to stop the test.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), u'\\');
    // The folder with the library's own file name is the library's path.
    EXPECT_EQ(path.compare(0, got.size(), got), 0) << "folder of a different file";
    // No separator may follow the folder prefix; otherwise the result would be a parent of the
    // library's folder, which the prefix check alone would accept.
    EXPECT_EQ(path.find_first_of(u"\\/", got.size()), std::u16string::npos);

    // No library loaded: nothing to name, and no stale text left behind.
    const ModelBinding none{nullptr, nullptr};
    folder[0] = u'x';
    EXPECT_EQ(none.GetLibraryFolder(folder), 0);
    EXPECT_EQ(folder[0], 0);
    EXPECT_EQ(none.GetLibraryFolder(nullptr), 0);
}

TEST(PrinterAccess, PrinterDevmodePortAndKind) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    WCHAR port[64];
    ASSERT_TRUE(GetPrinterPortName(p.printer(), port, 64));
    EXPECT_EQ(std::u16string(port), u"LPT1:");
    // The size counts the terminator: room for 3 characters leaves "LP" of "LPT1:", and the
    // shortened name still counts as success.
    ASSERT_TRUE(GetPrinterPortName(p.printer(), port, 3));
    EXPECT_EQ(std::u16string(port), u"LP");
    EXPECT_TRUE(IsLocalPrinter(p.printer()));

    const auto wide = pclscript::test::DefaultDevmode(p.sandbox().image(), kPrivateDevmodeSize);
    DriverDevmode own;
    std::memcpy(&own, wide.data(), sizeof own);
    // A value other than 0 makes the private part recognisable after the round trip, because a
    // rejected private part reads back as 0.
    own.priv.layoutMode = LAYOUT_POSTER;
    struct Case {
        const char* label;
        bool damage;
        WORD wantLayout;
    } cases[] = {{"own DEVMODE", false, LAYOUT_POSTER}, {"foreign signature", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DriverDevmode written = own;
        // One changed signature byte makes the private part foreign. The public part still comes
        // through, so dmPaperSize is expected to match in both rows.
        if (c.damage) written.priv.signature[3] = '!';
        ASSERT_TRUE(WritePrinterDevmode(p.admin(), &written.dm));
        BYTE buffer[kPrinterDevmodeSize];
        // With 0xCC underneath, a zero byte found later was written by ReadPrinterDevmode and not
        // simply left over.
        std::memset(buffer, 0xCC, sizeof buffer);
        ASSERT_TRUE(ReadPrinterDevmode(p.printer(), buffer));
        DriverDevmode read;
        std::memcpy(&read, buffer, sizeof read);
        EXPECT_EQ(read.dm.dmPaperSize, own.dm.dmPaperSize);
        EXPECT_EQ(read.priv.layoutMode, c.wantLayout);
        if (c.damage) {
            // Everything after the public DEVMODEW must be zero, not just layoutMode. ASSERT stops
            // at the first wrong byte and prints its offset.
            for (size_t i = sizeof(DEVMODEW); i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0) << i;
        }
    }
    EXPECT_FALSE(ReadPrinterDevmode(p.printer(), nullptr));
}

TEST(PrinterAccess, SystemNamesAndVersion) {
    winplat::test::ScopedSandbox sandbox;
    char name[32];
    ASSERT_TRUE(GetComputerNameAnsi(name));
    EXPECT_STREQ(name, "WINPLAT-PC");
    winplat::test::SetUserName("a-very-long-user-name-beyond-31-characters");
    ASSERT_TRUE(GetUserNameAnsi(name));
    // The buffer holds 32 bytes, so the 42-character name is cut to 31 characters plus the
    // terminating zero.
    EXPECT_EQ(std::strlen(name), 31u);
    struct Case {
        winplat::test::Os os;
        DWORD kind;
    } cases[] = {
        {winplat::test::Os::Win98, 0x20000},    {winplat::test::Os::Nt4, 0x80000},
        {winplat::test::Os::Win2000, 0x100000}, {winplat::test::Os::WinXP, 0x400000},
        {winplat::test::Os::Vista, 0x400000},
    };
    // XP and Vista both give 0x400000, so this value cannot tell them apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        winplat::test::SetOs(c.os);
        EXPECT_EQ(GetOsVersionKind(), c.kind);
    }
}

TEST(PrinterAccess, MyDocumentsFolder) {
    struct Case {
        const char* label;
        winplat::test::Os os;
        bool shfolderHidden;
        std::u16string want;  // "?": whatever shfolder.dll answers, not empty
    } cases[] = {
        {"nt4", winplat::test::Os::Nt4, true, u"C:\\WINNT\\Profiles\\anna\\My Documents\\"},
        {"2000", winplat::test::Os::Win2000, true,
         u"C:\\Documents and Settings\\anna\\My Documents\\"},
        {"vista", winplat::test::Os::Vista, true,
         u"C:\\Documents and Settings\\anna\\My Documents\\"},
        {"win98", winplat::test::Os::Win98, true, u""},
        {"shfolder answers", winplat::test::Os::WinXP, false, u"?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new sandbox for each row keeps the hiding of shfolder.dll in the first four rows away
        // from the last one, which needs the library.
        winplat::test::ScopedSandbox box;
        winplat::test::SetUserName("anna");
        winplat::test::SetOs(c.os);
        if (c.shfolderHidden) winplat::test::HideModule("shfolder.dll");
        // The win98 row expects an empty string, so the function must overwrite the output even
        // when it finds no folder.
        std::u16string got = u"sentinel";
        GetMyDocumentsFolder(&got);
        if (c.want == u"?") {
            EXPECT_FALSE(got.empty());
            EXPECT_NE(got, u"sentinel");
        } else {
            EXPECT_EQ(got, c.want);
        }
    }
}

}  // namespace
}  // namespace uispec
