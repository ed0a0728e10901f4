// The DEVMODE reviser: a default DEVMODE, a foreign user's DEVMODE, the custom
// paper fix, the range checks, the page-processing flag and the port check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "uispec/src/devmode_reviser.h"
#include "uispec/src/printer_access.h"
#include "uispec/tests/settings_printer.h"

namespace uispec::test {
namespace {

// Compiles the sample model with its whole platformFlags array replaced by two entries, keys 16
// and 3, both with flags 0x10. The tests that keep job information per user through SaveJobInfo
// run on this model.
std::vector<uint8_t> PerUserModel() {
    return CompileModel("lx4535.json", [](modelc::Json& m) {
        m["platformFlags"] =
            modelc::Json::array({{{"key", 16}, {"flags", 0x10}}, {{"key", 3}, {"flags", 0x10}}});
    });
}

// The owner and computer names and the clock are set before the build, because BuildDefaultDevmode
// writes them into the private part. Setting them afterwards would leave the DEVMODE with whatever
// the sandbox held before.
TEST(DevmodeReviser, DefaultDevmodeCarriesThisUserAndTheInstallTime) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    SettingsPrinter p;
    winplat::test::SetUserName("alice");
    winplat::test::SetComputerName("DESK-7");
    // SYSTEMTIME puts the day of the week between month and day, so this is 9 March 2026, 08:30:15
    // UTC, with the day of the week left at 0.
    const SYSTEMTIME utc{2026, 3, 0, 9, 8, 30, 15, 0};
    // The offset of 60 minutes turns 08:30 UTC into 09:30 local time, the hour and minute the
    // checks below expect.
    winplat::test::SetClock(utc, 60);
    DriverDevmode dm{};
    ASSERT_TRUE(BuildDefaultDevmode(p.printer(), p.image(), &dm.dm));
    EXPECT_EQ(dm.priv.noMetafileSpooling, 1);
    EXPECT_EQ(TextOf(dm.priv.ownerUserName, 32), "alice");
    EXPECT_EQ(TextOf(dm.priv.computerName, 32), "DESK-7");
    EXPECT_EQ(dm.priv.installTime.wYear, 2026);
    EXPECT_EQ(dm.priv.installTime.wDay, 9);
    EXPECT_EQ(dm.priv.installTime.wHour, 9);  // local time, one hour ahead
    EXPECT_EQ(dm.priv.installTime.wMinute, 30);
    // A later default keeps the time stored with the first.
    winplat::test::AdvanceClock(3600 * 1000);
    // A time taken afresh would now read 10:30, so the byte comparison holds only if the second
    // build reuses the stored time.
    DriverDevmode again{};
    ASSERT_TRUE(BuildDefaultDevmode(p.printer(), p.image(), &again.dm));
    EXPECT_EQ(std::memcmp(&again.priv.installTime, &dm.priv.installTime, sizeof(SYSTEMTIME)), 0);
}

// A DEVMODE that names another owner must lose all of that owner's job fields. What replaces them
// is this user's saved job information, or empty strings when none was saved; the owner name
// becomes this user's in both cases.
TEST(DevmodeReviser, AnotherOwnersDevmodeTakesTheStoreOrIsCleared) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        bool saved;  // this user saved job information before
        std::string jobName, password, userId;
    } cases[] = {
        {"store of this user", true, "mine", "my-pw-61", "my-id-62"},
        {"nothing stored", false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case sets up its own printer. The second expects empty fields, which would fail if
        // the job information saved by the first carried over.
        PrinterOptions o;
        o.modelBytes = PerUserModel();
        SettingsPrinter p(o);
        DevmodeReviser r = p.Reviser();
        if (c.saved) {
            PrivateDevmode mine{};
            // The saved record bears the name of the current user, the same name the DEVMODE must
            // carry once it has been taken over.
            SetText(mine.ownerUserName, 32, "user");
            SetText(mine.jobName, 84, "mine");
            SetText(mine.jobPassword, 32, "my-pw-61");
            SetText(mine.jobUserId, 32, "my-id-62");
            ASSERT_TRUE(r.SaveJobInfo(&mine, JOBFIELD_ALL));
        }
        DriverDevmode dm = p.Defaults();
        // This name is what makes the DEVMODE foreign. The three values after it differ from the
        // stored ones and are not empty, so a field left untouched fails in either case.
        SetText(dm.priv.ownerUserName, 32, "mallory");
        SetText(dm.priv.jobName, 84, "theirs");
        SetText(dm.priv.jobPassword, 32, "their-pw");
        SetText(dm.priv.jobUserId, 32, "their-id");
        ASSERT_TRUE(r.ApplyJobInformation(nullptr, &dm.dm, 2));
        EXPECT_EQ(TextOf(dm.priv.ownerUserName, 32), "user");
        EXPECT_EQ(TextOf(dm.priv.jobName, 84), c.jobName);
        EXPECT_EQ(TextOf(dm.priv.jobPassword, 32), c.password);
        EXPECT_EQ(TextOf(dm.priv.jobUserId, 32), c.userId);
    }
}

// The counterpart of the foreign owner: BuildDefaultDevmode has written the current user as owner,
// so ApplyJobInformation keeps the DEVMODE and only fills in the password that the spooler's copy
// lacks.
TEST(DevmodeReviser, OwnDevmodeOfTheSpoolerGetsItsSecretsBack) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    PrinterOptions o;
    o.modelBytes = PerUserModel();
    SettingsPrinter p(o);
    DevmodeReviser r = p.Reviser();
    DriverDevmode dm{};
    ASSERT_TRUE(BuildDefaultDevmode(p.printer(), p.image(), &dm.dm));
    SetText(dm.priv.jobPassword, 32, "pw-77");
    SetText(dm.priv.jobName, 84, "weekly");
    // Saving does two things the test relies on: the spooler gets a per-user DEVMODE without the
    // password, and the password itself goes to the store from which it is later restored.
    ASSERT_TRUE(r.SaveJobInfo(&dm.priv, JOBFIELD_ALL));
    // What an application gets from the spooler: this user's, without secrets.
    DWORD needed = 0;
    // The call without a buffer only reports the size needed; the second call fills a block of
    // that size. Level 9 is the per-user default DEVMODE.
    GetPrinterW(p.printer(), 9, nullptr, 0, &needed);
    std::vector<uint8_t> block(needed);
    ASSERT_TRUE(GetPrinterW(p.printer(), 9, block.data(), needed, &needed));
    DriverDevmode fromSpooler{};
    // pDevMode points into the block, so the DEVMODE is copied out while the block is alive. The
    // copy spans the public and the private part.
    std::memcpy(&fromSpooler, reinterpret_cast<PRINTER_INFO_9W*>(block.data())->pDevMode,
                sizeof fromSpooler);
    // The empty password shows that the value checked at the end comes from the store. The job
    // name, still there, shows that the private part as such did arrive.
    EXPECT_EQ(TextOf(fromSpooler.priv.jobPassword, 32), "");
    EXPECT_EQ(TextOf(fromSpooler.priv.jobName, 84), "weekly");
    ASSERT_TRUE(r.ApplyJobInformation(nullptr, &fromSpooler.dm, 2));
    EXPECT_EQ(TextOf(fromSpooler.priv.jobPassword, 32), "pw-77");
}

// Here the printer is set up by hand instead of through SettingsPrinter, so the test loads the
// model library and data file itself and has to release them, and the printer handle, at the end.
TEST(DevmodeReviser, PrintersSharedDevmodeGivesNoSecrets) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    // Registry form, nothing stored for this user: the printer's own DEVMODE
    // is the fallback, but its IDs and password are every user's to read.
    auto shared = pclscript::test::DefaultDevmode(
        pclscript::test::ReadHostFile(std::string(DRV_DRIVER_DIR) + "/LX4535.SPC"), 1060);
    auto& priv = pclscript::test::PrivOf(shared);
    // Two secrets and one harmless field: the job name may pass from the printer's DEVMODE to a
    // user, the password and the user ID may not.
    SetText(priv.jobPassword, 32, "shared-pw");
    SetText(priv.jobUserId, 32, "shared-id");
    SetText(priv.jobName, 84, "shared job");
    // The sandbox comes before the registration, because the private driver folder is created
    // below its root, and it lives until the end of the test.
    winplat::test::ScopedSandbox box;
    winplat::spooler::PrinterSetup s;
    s.name = "Office";
    s.driverDir = pclscript::test::PrivateDriverFolder(DRV_DRIVER_DIR, box.root());
    s.dataFile = "LX4535.SPC";
    ASSERT_EQ(winplat::spooler::RegisterPrinter(s), 0u);
    std::u16string name = u"Office";
    HANDLE printer = nullptr;
    // SetPrinter at level 8 changes the default DEVMODE for all users and needs administrative
    // access, which the full access asked for here includes.
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer, &all));
    // Initialising the printer at its registration cleared the job fields:
    // the administrator sets them again.
    PRINTER_INFO_8W info{reinterpret_cast<DEVMODEW*>(shared.data())};
    ASSERT_TRUE(SetPrinterW(printer, 8, reinterpret_cast<LPBYTE>(&info), 0));
    ModelBinding binding{nullptr, pclscript::ReadDriverDataFile(printer)};
    // The data file image has to be read first, since the model library is looked up through it.
    // That is why the binding starts with a null library.
    binding.library = pclscript::LoadDriverModule(printer, binding.image, pclscript::kModelLibrary);
    DevmodeReviser r{};
    r.printer = printer;
    r.model = &binding;
    // The DEVMODE is a copy of the shared one and so carries shared-pw and shared-id itself.
    // Finding both empty afterwards shows that the call removed them, not merely that it declined
    // to add them.
    DriverDevmode dm{};
    std::memcpy(&dm, shared.data(), sizeof dm);
    SetText(dm.priv.ownerUserName, 32, "mallory");
    ASSERT_TRUE(r.ApplyJobInformation(nullptr, &dm.dm, 2));
    EXPECT_EQ(TextOf(dm.priv.jobName, 84), "shared job");
    EXPECT_EQ(TextOf(dm.priv.jobPassword, 32), "");
    EXPECT_EQ(TextOf(dm.priv.jobUserId, 32), "");
    FreeLibrary(binding.library);
    GlobalFree(binding.image);
    ClosePrinter(printer);
}

// FixCustomPaperSize matches by dimensions with a small tolerance, whatever paper number was asked
// for, and puts the user paper's number and exact size into the DEVMODE.
TEST(DevmodeReviser, CustomSizeNearAUserPaperBecomesThatPaper) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    SettingsPrinter p;
    CUserPaper papers;
    papers.SetFolderFromModel(p.binding());
    UserPaperRecord a{}, b{};
    std::strcpy(a.name, "Card");
    // The sizes are given twice and must agree: 900 tenths of a millimetre are 90 mm or 3.54
    // inches, hence 354 hundredths of an inch, and 1400 tenths give 551.
    a.metric = 1;
    a.widthMm10 = 900;
    a.lengthMm10 = 1400;
    a.widthIn100 = 354;
    a.lengthIn100 = 551;
    std::strcpy(b.name, "Banner");
    b.metric = 1;
    b.widthMm10 = 2100;
    b.lengthMm10 = 4000;
    b.widthIn100 = 827;
    b.lengthIn100 = 1575;
    // The order of adding decides the numbers: Card becomes paper 456 and Banner paper 457, which
    // the cases below rely on.
    ASSERT_TRUE(papers.Add(&a));
    ASSERT_TRUE(papers.Add(&b));
    // FixCustomPaperSize is not given this object, only the library and the image, so the papers
    // have to be saved for it to find them.
    ASSERT_TRUE(papers.Save());
    ASSERT_EQ(papers.records[1].paperId, 457);
    DriverDevmodeA defaults{};
    defaults.dm.dmSize = sizeof(DEVMODEA);
    defaults.dm.dmDefaultSource = 7;
    defaults.dm.dmMediaType = 257;
    // The units are tenths of a millimetre. 2101 x 3999 is off by one on each side and snaps to
    // 2100 x 4000; 2120 is 20 units off, so the size stays and the paper becomes 1. The second
    // case asks for paper 460 but has the size of 456, and the size wins.
    struct Case {
        const char* label;
        SHORT paper, width, length;
        SHORT expectedPaper, expectedWidth, expectedLength;
    } cases[] = {
        {"0.1 mm off user paper 457", 300, 2101, 3999, 457, 2100, 4000},
        {"exactly user paper 456", 460, 900, 1400, 456, 900, 1400},
        {"2 mm off every paper", 300, 2120, 4000, 1, 2120, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DriverDevmodeA in{};
        in.dm.dmSize = sizeof(DEVMODEA);
        // These bits declare paper number, width and length as set; in a DEVMODE a member counts
        // only when its bit is present.
        in.dm.dmFields = DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
        in.dm.dmPaperSize = c.paper;
        in.dm.dmPaperWidth = c.width;
        in.dm.dmPaperLength = c.length;
        FixCustomPaperSize(p.binding()->library, p.image(), &in.dm, &defaults.dm);
        EXPECT_EQ(in.dm.dmPaperSize, c.expectedPaper);
        EXPECT_EQ(in.dm.dmPaperWidth, c.expectedWidth);
        EXPECT_EQ(in.dm.dmPaperLength, c.expectedLength);
    }
}

TEST(DevmodeReviser, PrivateSettingsOutOfRangeAreReset) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    SettingsPrinter p;
    DevmodeReviser r = p.Reviser();
    // Each case changes the defaults through set, and get reduces the validated DEVMODE to one
    // integer, so that fields of different types share one table.
    struct Case {
        const char* label;
        std::function<void(DriverDevmode&)> set;
        std::function<int(const DriverDevmode&)> get;
        int expected;
    } cases[] = {
        {"output tray 3", [](DriverDevmode& d) { d.priv.outputTray = 3; },
         [](const DriverDevmode& d) { return d.priv.outputTray; }, 0},
        {"output tray 771 kept", [](DriverDevmode& d) { d.priv.outputTray = 771; },
         [](const DriverDevmode& d) { return d.priv.outputTray; }, 771},
        {"colour mode 0", [](DriverDevmode& d) { d.priv.colorMode = 0; },
         [](const DriverDevmode& d) { return d.priv.colorMode; }, 2},
        {"staple 7", [](DriverDevmode& d) { d.priv.staple = 7; },
         [](const DriverDevmode& d) { return d.priv.staple; }, 0},
        {"colour management 3 with mode 3",
         [](DriverDevmode& d) {
             // Both fields are set because the case is about the pair: with colour mode 3, colour
             // management 3 is put back to 0.
             d.priv.colorMode = 3;
             d.priv.colorManagement = 3;
         },
         [](const DriverDevmode& d) { return d.priv.colorManagement; }, 0},
        {"layout 0, output paper its own paper",
         [](DriverDevmode& d) {
             d.priv.layoutMode = LAYOUT_NONE;
             // With the output paper equal to the document's own paper there is nothing to scale,
             // so layout 0 may stay. The next case has a different output paper and must end as
             // fit to paper.
             d.priv.outputPaperSize = static_cast<WORD>(d.dm.dmPaperSize);
         },
         // Layout, output paper and whether the job would go through the replay.
         [](const DriverDevmode& d) {
             // Works on a copy, because UpdatePageProcessingFlag writes the flag into the DEVMODE
             // it is given and the validated one must stay as it is.
             DriverDevmode after = d;
             after.priv.modelFeatures2 |= MF2_FIT_TO_PAPER;
             const int replay = UpdatePageProcessingFlag(&after.dm, &after.priv);
             // Packs three results into one number, and the expected 0 needs all of them to be 0.
             // An output paper left at 1 would give 1, and a replay would add 100000.
             return d.priv.layoutMode * 1000 + d.priv.outputPaperSize + replay * 100000;
         },
         0},
        {"layout 0, another output paper",
         [](DriverDevmode& d) {
             d.priv.layoutMode = LAYOUT_NONE;
             // Takes paper 1 when the document is on paper 9 and paper 9 otherwise, so the output
             // paper differs whatever the model's default is.
             d.priv.outputPaperSize = d.dm.dmPaperSize == 9 ? 1 : 9;
         },
         [](const DriverDevmode& d) { return d.priv.layoutMode; }, LAYOUT_FIT_TO_PAPER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Fresh defaults for each case keep a setting made by one case from reaching the next.
        DriverDevmode dm = p.Defaults();
        c.set(dm);
        ASSERT_TRUE(ValidatePrivateSettings(&r, &dm.dm, 2));
        EXPECT_EQ(c.get(dm), c.expected);
    }
}

TEST(DevmodeReviser, UnscaledDefaultNeedsNoReplay) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    SettingsPrinter p;
    DriverDevmode dm{};
    ASSERT_TRUE(BuildDefaultDevmode(p.printer(), p.image(), &dm.dm));
    // Both revision levels must leave the layout unset and the replay bit clear. Each pass starts
    // from a fresh copy of the default, so the second does not inherit the first one's result.
    for (int level : {1, 2}) {
        SCOPED_TRACE(level);
        DriverDevmode revised = dm;
        ASSERT_EQ(ReviseDevmodeForPrinter(p.printer(), p.image(), &dm.dm, &revised.dm, level), 0u);
        EXPECT_EQ(revised.priv.layoutMode, LAYOUT_NONE);
        EXPECT_EQ(revised.priv.processingFlags & kProcessingReplay, 0u);
    }
}

// A program's DEVMODE (as a page setup writes it) asks for a paper with the
// printer's default source, Auto Select. An envelope Auto Select cannot feed
// prints on the tray its own record names, as the envelope asked with that
// tray does; a tray the program chose keeps its paper rules, the paper being
// corrected to the model's default and the tray kept.
TEST(DevmodeReviser, AnEnvelopeWithAutoSelectGoesToTheTrayThatTakesIt) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    constexpr short kAutoSelect = 7, kMultiPurpose = 4, kTray1 = 257, kLetter = 1;
    constexpr DWORD kEnvelopeMedia = 262;
    // Zero stands for the default of the model at hand, as papers and media differ between models.
    // The checks below replace it with the value from that model's defaults.
    constexpr short kDefault = 0;  // the model's default paper, media
    struct Case {
        const char* label;
        short paper, source;
        short paperAfter, sourceAfter;
        DWORD mediaAfter;
    } cases[] = {
        {"Envelope #10, Auto Select", 20, kAutoSelect, 20, kMultiPurpose, kEnvelopeMedia},
        {"Envelope DL, Auto Select", 27, kAutoSelect, 27, kMultiPurpose, kEnvelopeMedia},
        {"Envelope C5, Auto Select", 28, kAutoSelect, 28, kMultiPurpose, kEnvelopeMedia},
        {"Envelope Monarch, Auto Select", 37, kAutoSelect, 37, kMultiPurpose, kEnvelopeMedia},
        {"Envelope #10, Multi-Purpose Tray", 20, kMultiPurpose, 20, kMultiPurpose, kEnvelopeMedia},
        {"Letter, Auto Select", kLetter, kAutoSelect, kLetter, kAutoSelect, kDefault},
        {"Envelope #10, Tray 1", 20, kTray1, kDefault, kTray1, kDefault},
    };
    for (const char* model : {"LX3020.SPC", "LX4535.SPC", "LXC4530.SPC"}) {
        PrinterOptions o;
        o.dataFile = model;
        SettingsPrinter p(o);
        const DriverDevmode defaults = p.Defaults();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(model) + ": " + c.label);
            // Only paper and source are changed, so the request still carries the default media
            // type. Media 262 in the result therefore comes from the revision, which takes it
            // along with the envelope.
            DriverDevmode asked = defaults;
            asked.dm.dmPaperSize = c.paper;
            asked.dm.dmDefaultSource = c.source;
            DriverDevmode revised = defaults;
            ASSERT_EQ(ReviseDevmodeForPrinter(p.printer(), p.image(), &asked.dm, &revised.dm, 2),
                      0u);
            EXPECT_EQ(revised.dm.dmPaperSize,
                      c.paperAfter == kDefault ? defaults.dm.dmPaperSize : c.paperAfter);
            EXPECT_EQ(revised.dm.dmDefaultSource, c.sourceAfter);
            EXPECT_EQ(revised.dm.dmMediaType,
                      c.mediaAfter == kDefault ? defaults.dm.dmMediaType : c.mediaAfter);
        }
    }
}

// The replay is needed for more than one collated copy when the driver makes the copies or the
// model has no copy control. An already composed sheet never needs it. The last case starts with
// the replay bit set and has one copy, so the bit must also be cleared.
TEST(DevmodeReviser, PageProcessingFlag) {
    struct Case {
        const char* label;
        DWORD m1;
        WORD driverCopies;
        short copies;
        DWORD processing;
        BOOL expected;
    } cases[] = {
        {"2 collated copies made by the driver", MF1_COPY_CONTROL, 1, 2, 0, TRUE},
        {"2 collated copies made by the printer", MF1_COPY_CONTROL, 0, 2, 0, FALSE},
        {"2 collated copies, no copy control", 0, 0, 2, 0, TRUE},
        {"already composed sheet", MF1_COPY_CONTROL, 1, 2, kProcessingComposed, FALSE},
        {"one copy", MF1_COPY_CONTROL, 1, 1, kProcessingReplay, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DriverDevmode dm{};
        dm.dm.dmFields = DM_COPIES | DM_COLLATE;
        dm.dm.dmCollate = 1;
        dm.dm.dmCopies = c.copies;
        dm.priv.modelFeatures1 = c.m1;
        dm.priv.driverCopies = c.driverCopies;
        dm.priv.processingFlags = c.processing;
        EXPECT_EQ(UpdatePageProcessingFlag(&dm.dm, &dm.priv), c.expected);
        // The return value and the bit stored in the private part must say the same, since other
        // code reads the bit alone.
        EXPECT_EQ((dm.priv.processingFlags & kProcessingReplay) != 0, c.expected == TRUE);
    }
}

// The public part is 220 bytes in the wide form and 156 in the ANSI form: device name and form
// name have 32 characters each and lose one byte per character. The output has the full public
// size whatever the source claims, and the private part is cut to the room left. With 60000 bytes
// claimed, 1060 remain; a target of 156 leaves none.
TEST(DevmodeReviser, FormConversionStaysWithinBothDevmodes) {
    struct Case {
        const char* label;
        WORD size, extra;
        size_t target;  // bytes of the converted DEVMODE's block
        WORD outSize, outExtra;
    } cases[] = {
        {"whole", 220, 1060, sizeof(DriverDevmodeA), 156, 1060},
        {"short public part", 100, 4, sizeof(DriverDevmodeA), 156, 4},
        {"longer public part", 300, 8, sizeof(DriverDevmodeA), 156, 8},
        {"private part beyond the target", 220, 60000, sizeof(DriverDevmodeA), 156, 1060},
        {"public part only target", 220, 1060, sizeof(DEVMODEA), 156, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Exactly the bytes the source claims, its private part marked.
        std::vector<uint8_t> source(size_t{c.size} + c.extra, 0);
        auto* w = reinterpret_cast<DEVMODEW*>(source.data());
        w->dmSize = c.size;
        w->dmDriverExtra = c.extra;
        // Six bytes are L, X and the terminator at two bytes each.
        std::memcpy(w->dmDeviceName, u"LX", 6);
        // This member lies beyond the first 100 bytes, so in the short case it is not part of the
        // source, and writing it would run past the buffer. The converted value must then be 0.
        if (c.size >= 220) w->dmLogPixels = 600;
        std::memset(source.data() + c.size, 0x5A, c.extra);
        // Sixteen marker bytes follow the target, so a write beyond the stated size shows up as a
        // changed byte.
        std::vector<uint8_t> ansi(c.target + 16, 0xEE);
        auto* a = reinterpret_cast<DEVMODEA*>(ansi.data());
        ASSERT_TRUE(DevmodeWToA(w, a, c.target));
        EXPECT_EQ(a->dmSize, c.outSize);
        EXPECT_EQ(a->dmDriverExtra, c.outExtra);
        EXPECT_STREQ(reinterpret_cast<const char*>(a->dmDeviceName), "LX");
        EXPECT_EQ(a->dmLogPixels, c.size >= 220 ? 600 : 0);
        if (c.outExtra) {
            // The first and last byte of the private part show that it moved as a whole, for
            // example from offset 220 to offsets 156 through 1215.
            EXPECT_EQ(ansi[c.outSize], 0x5A);
            EXPECT_EQ(ansi[c.outSize + c.outExtra - 1], 0x5A);
        }
        EXPECT_EQ(ansi[c.target], 0xEE);  // nothing past the target
        // And back, into a target of exactly its own size (the public part
        // is always written whole).
        const size_t wideTarget =
            std::max<size_t>(sizeof(DEVMODEW), size_t{c.outSize} + 64 + c.outExtra);
        // For a whole DEVMODE the size is 156 + 64 + 1060 = 1280 bytes. Without a private part it
        // is the 220 bytes of the public part.
        std::vector<uint8_t> wide(wideTarget + 16, 0xEE);
        ASSERT_TRUE(DevmodeAToW(a, reinterpret_cast<DEVMODEW*>(wide.data()), wideTarget));
        EXPECT_EQ(reinterpret_cast<DEVMODEW*>(wide.data())->dmDriverExtra, c.outExtra);
        EXPECT_EQ(wide[wideTarget], 0xEE);
    }
    DEVMODEA a{};
    EXPECT_FALSE(DevmodeWToA(nullptr, &a, sizeof a));
    EXPECT_FALSE(DevmodeAToW(&a, nullptr, sizeof(DEVMODEW)));
}

TEST(DevmodeReviser, StatusCheckNeedsASupportedPortKind) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    // Declared outside the loop because the printers of the cases use its folder as their driver
    // folder.
    PortFixtureFolder folder;
    // The model offers the check only with bit 0 of its prior-check flags.
    const auto offering =
        CompileModel("lx4535.json", [](modelc::Json& m) { m["priorCheck"]["flags"] = "0x5001"; });
    struct Case {
        const char* label;
        std::string port;
        // Chooses the driver folder: the fixture's, which holds a port library, or the plain one
        // without it. The third case shows that the port NET: alone is not enough.
        bool portLibrary;
        WORD expected;
    } cases[] = {
        {"kind 3", "NET:", true, 1},
        {"kind 2", "KIND2:", true, 0},
        {"no port library", "NET:", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PrinterOptions o;
        o.modelBytes = offering;
        o.port = c.port;
        o.driverDir = c.portLibrary ? folder.dir() : std::string(DRV_DRIVER_DIR);
        SettingsPrinter p(o);
        DriverDevmode dm{};
        ASSERT_TRUE(BuildDefaultDevmode(p.printer(), p.image(), &dm.dm));
        // Makes sure the model offers the check, so that a 0 at the end can only come from the
        // port.
        ASSERT_NE(dm.priv.modelFeatures3 & MF3_PRIOR_CHECK, 0u);
        dm.priv.printerStatusCheck = 1;
        DevmodeReviser r = p.Reviser();
        // The reviser takes the port from this member, so it is filled before Revise runs.
        GetPrinterPortName(p.printer(), r.portName, 64);
        // The same DEVMODE is input and output here, so the revision also has to work in place.
        r.Revise(&dm.dm, &dm.dm, 2);
        EXPECT_EQ(dm.priv.printerStatusCheck, c.expected);
    }
}

}  // namespace
}  // namespace uispec::test
