// The page factory over the sample models: the tabs of each sheet, refused
// requests, a resource library that is missing, the session context's
// starting DEVMODE, Apply, and the localised captions with their cache.
#include <filesystem>
#include <fstream>
#include <optional>

#include "session_context.h"
#include "sheet_test_util.h"
#include "uispec/shared/prop_page_params.h"
#include "winplat/htmlhelp.h"
#include "winplat/services_testing.h"
#include "winplat/winddiui.h"
#include "winplat/windows.h"

namespace {

using namespace sheettest;
namespace fs = std::filesystem;

class SheetFactory : public SheetTest {};

TEST_F(SheetFactory, TabsPerModelAndSheet) {
    SKIP_WITHOUT_MODULES();
    const auto noEffects = EditedModel("lx3020.json", [](modelc::Json& m) {
        m["watermark"] = {{"flags", 0}};
        m["overlay"] = {{"flags", 0}};
    });
    struct Case {
        const char* label;
        std::string model;
        const std::vector<uint8_t>* bytes;
        ui::SheetKind kind;
        std::vector<std::u16string> titles;
    } cases[] = {
        {"LX4535 printing preferences",
         "LX4535",
         nullptr,
         ui::SheetKind::kPrintingPreferences,
         {u"Basic", u"Output", u"Job Type", u"Quality", u"Effects", u"Profile", u"Support"}},
        {"LX4535 printer properties",
         "LX4535",
         nullptr,
         ui::SheetKind::kPrinterProperties,
         {u"Form / Tray", u"Device"}},
        {"LX3020 without overlay and watermark",
         "",
         &noEffects,
         ui::SheetKind::kPrintingPreferences,
         {u"Basic", u"Output", u"Job Type", u"Quality", u"Profile", u"Support"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions o = Options(c.model);
        if (c.bytes) o.modelBytes = *c.bytes;
        o.kind = c.kind;
        ModelSheet s(o);
        ASSERT_TRUE(s.Opened()) << s.Error() << " " << s.Sheet().Error();
        EXPECT_EQ(s.Sheet().PageTitles(), c.titles);
        // Every page has help: the sheet's Help button serves each.
        for (size_t i = 0; i < c.titles.size(); ++i) {
            ASSERT_TRUE(s.Sheet().SelectPage(static_cast<int>(i)));
            HWND help = GetDlgItem(s.Sheet().Window(), 9);
            EXPECT_TRUE(help && IsWindowVisible(help) && IsWindowEnabled(help)) << i;
        }
    }
}

TEST_F(SheetFactory, RefusesOtherKindsAndAMissingSheet) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions o = Options();
    o.deferOpen = true;
    ModelSheet s(o);
    ASSERT_TRUE(s.Ready()) << s.Error();
    const std::u16string path = winplat::test::DriverFolderPath() + u"\\R4KTUI36.DLL";
    HMODULE ui = LoadLibraryW(path.c_str());
    ASSERT_NE(ui, nullptr);
    auto factory = reinterpret_cast<BOOL (*)(PropPageParams*)>(GetProcAddress(ui, "MFCPropPage"));
    ASSERT_NE(factory, nullptr);
    ASSERT_NE(GetProcAddress(ui, "PropPageCallback"), nullptr);
    static int added = 0;
    added = 0;
    PFNCOMPROPSHEET counting = [](HANDLE, UINT, LPARAM, LPARAM) -> LONG_PTR {
        ++added;
        return 0;
    };
    DOCUMENTPROPERTYHEADER h{};
    h.cbSize = sizeof h;
    h.hPrinter = s.Printer();
    std::u16string name = s.PrinterName();
    h.pszPrinterName = name.data();
    DriverDevmode out{};
    struct Case {
        const char* label;
        int kind;
        PFNCOMPROPSHEET sheet;
    } cases[] = {{"kind 3", 3, counting}, {"kind 0", 0, counting}, {"no sheet", 1, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PropPageParams p{};
        p.size = sizeof p;
        p.outputDevmode = &out.dm;
        p.printerName = name.c_str();
        p.comPropSheet = c.sheet;
        p.header = &h;
        p.sheetKind = c.kind;
        EXPECT_FALSE(factory(&p));
        EXPECT_EQ(added, 0);
    }
    FreeLibrary(ui);
}

// Without the resource library no sheet opens: the printing preferences are
// refused by the printer interface library's file check before any page is
// made; the printer properties, which have no such check, see each page
// fail. The installation's default DEVMODE meets the same check when the
// printer is registered, once.
TEST_F(SheetFactory, WithoutTheResourceLibraryEveryPageFailsAndNoSheetOpens) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        ui::SheetKind kind;
        std::u16string box;
        int boxes;
    } cases[] = {
        {"printing preferences", ui::SheetKind::kPrintingPreferences,
         u"Cannot find the necessary files.\r\nInstall the printer driver again.", 1},
        {"printer properties", ui::SheetKind::kPrinterProperties, u"CreatePropertySheetPage Fail",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions o = Options();
        o.kind = c.kind;
        o.without = {"R4KTRCA6"};
        o.deferOpen = true;
        const std::u16string missing =
            u"Cannot find the necessary files.\r\nInstall the printer driver again.";
        std::optional<ModelSheet> registered;
        {
            ui::Script installation;
            installation.OnMessageBox(missing, IDOK);
            registered.emplace(o);
            ASSERT_TRUE(registered->Ready()) << registered->Error();
            EXPECT_EQ(installation.History().size(), 1u);
        }
        ModelSheet& s = *registered;
        ui::Script script;
        script.OnMessageBox(c.box, IDOK);
        EXPECT_FALSE(s.Open());
        EXPECT_FALSE(s.Opened());
        int boxes = 0;
        for (const ui::Modal& m : script.History()) {
            EXPECT_TRUE(m.messageBox);
            EXPECT_EQ(m.caption, u"Error");
            EXPECT_EQ(m.text, c.box);
            EXPECT_EQ(m.flags & 0xF, static_cast<UINT>(MB_OK));
            ++boxes;
        }
        EXPECT_EQ(boxes, c.boxes);
    }
}

// Both sheets come through the printer interface library the printer names:
// without its entry neither opens; through it, the DEVMODE the program gets
// after OK carries what only that library sets on the way out (reserved5
// taken from reserved4, the page-processing bit for a 2-up layout; the
// private part raised from a program's shorter one is shown with the
// incoming sizes below).
TEST_F(SheetFactory, TheSheetsComeThroughThePrinterInterfaceLibrary) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        ui::SheetKind kind;
        const char* hidden;  // an entry of R4KTUC36 that cannot be bound, or null
        bool opens;
    } cases[] = {
        {"preferences", ui::SheetKind::kPrintingPreferences, nullptr, true},
        {"preferences without the document entry", ui::SheetKind::kPrintingPreferences,
         "DrvDocumentPropertySheets", false},
        {"properties", ui::SheetKind::kPrinterProperties, nullptr, true},
        {"properties without the device entry", ui::SheetKind::kPrinterProperties,
         "DrvDevicePropertySheets", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions o = Options();
        o.kind = c.kind;
        o.deferOpen = true;
        ModelSheet s(o);
        ASSERT_TRUE(s.Ready()) << s.Error();
        if (c.hidden) winplat::test::HideExport("R4KTUC36.DLL", c.hidden);
        std::vector<uint8_t> in = s.PrinterDevmode();
        ASSERT_EQ(in.size(), sizeof(DriverDevmode));
        const bool document = c.kind == ui::SheetKind::kPrintingPreferences;
        if (document) {
            AsDriver(in).priv.reserved5 = AsDriver(in).priv.reserved4 + 1;
            AsDriver(in).priv.layoutMode = LAYOUT_NUP;
            AsDriver(in).priv.pagesPerSheet = 2;
            AsDriver(in).priv.processingFlags &= ~kProcessingReplay;
            s.SetDevmodeIn(in);
        }
        EXPECT_EQ(s.Open(), c.opens);
        if (!c.opens) continue;
        ASSERT_TRUE(s.Ok());
        if (!document) continue;
        std::vector<uint8_t> out = s.Devmode();
        ASSERT_EQ(out.size(), sizeof(DriverDevmode));
        EXPECT_EQ(AsDriver(out).priv.reserved5, AsDriver(out).priv.reserved4);
        EXPECT_EQ(AsDriver(out).priv.layoutMode, LAYOUT_NUP);
        EXPECT_NE(AsDriver(out).priv.processingFlags & kProcessingReplay, 0u);
    }
}

// The paper a DEVMODE asks for that the constraints forbid under the source
// it names: the model's default paper of the country, without a custom size.
// With Auto Select, which is no tray the program chose, an envelope it cannot
// feed stays and goes to the tray the envelope's record names.
TEST_F(SheetFactory, AForbiddenPaperArrivesAsTheCountrysDefault) {
    SKIP_WITHOUT_MODULES();
    constexpr short kAutoSelect = 7, kMultiPurpose = 4, kTray1 = 257, kEnvelope10 = 20;
    struct Case {
        const char* country;
        short source;
        short paper, sourceAfter;
    } cases[] = {
        {"1", kTray1, 1, kTray1},
        {"49", kTray1, 9, kTray1},
        {"1", kAutoSelect, kEnvelope10, kMultiPurpose},
        {"49", kAutoSelect, kEnvelope10, kMultiPurpose},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.country) + ", source " + std::to_string(c.source));
        ModelSheetOptions o = Options();
        o.deferOpen = true;
        o.settings = {std::string("country = ") + c.country};
        ModelSheet s(o);
        std::vector<uint8_t> in = s.PrinterDevmode();
        ASSERT_EQ(in.size(), sizeof(DriverDevmode));
        AsDriver(in).dm.dmPaperSize = kEnvelope10;
        AsDriver(in).dm.dmDefaultSource = c.source;
        AsDriver(in).dm.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
        s.SetDevmodeIn(in);
        ASSERT_TRUE(s.Open());
        ASSERT_TRUE(s.Ok());
        std::vector<uint8_t> out = s.Devmode();
        ASSERT_EQ(out.size(), sizeof(DriverDevmode));
        EXPECT_EQ(AsDriver(out).dm.dmPaperSize, c.paper);
        EXPECT_EQ(AsDriver(out).dm.dmDefaultSource, c.sourceAfter);
        EXPECT_EQ(AsDriver(out).dm.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH), 0u);
    }
}

// The printer's DEVMODE as it is when the sheet opens (after its
// initialisation applied the first shipped profile) is the device sheet's
// start: a session over the sheet's own block sees it, and OK leaves it.
TEST_F(SheetFactory, ADeviceSheetStartsFromThePrintersDevmode) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions o = Options();
    o.kind = ui::SheetKind::kPrinterProperties;
    o.deferOpen = true;
    ModelSheet s(o);
    ASSERT_TRUE(s.Ready()) << s.Error();
    DWORD needed = 0;
    GetPrinterW(s.Printer(), 2, nullptr, 0, &needed);
    std::vector<uint8_t> info(needed);
    ASSERT_TRUE(GetPrinterW(s.Printer(), 2, info.data(), needed, &needed));
    DEVMODEW* printer = reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pDevMode;
    ASSERT_NE(printer, nullptr);
    printer->dmCopies = 7;
    ASSERT_TRUE(SetPrinterW(s.Printer(), 2, info.data(), 0));
    static short seen = 0;
    seen = 0;
    uispec::testing::SetBeforePages([](const PropPageParams& p) {
        if (uispec::UiSessionContext* c = uispec::CreateUiSessionContext(&p)) {
            seen = c->devmode.dm.dmCopies;
            uispec::ReleaseUiSessionContext(c);
        }
    });
    ASSERT_TRUE(s.Open());
    EXPECT_EQ(seen, 7);
    ASSERT_TRUE(s.Ok());
    std::vector<uint8_t> out = s.Devmode();
    ASSERT_EQ(out.size(), sizeof(DriverDevmode));
    EXPECT_EQ(AsDriver(out).dm.dmCopies, 7);
}

TEST_F(SheetFactory, OkSavesTheJobValuesAndClearsTheMask) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions o = Options();
    o.deferOpen = true;
    ModelSheet s(o);
    std::vector<uint8_t> in = s.PrinterDevmode();
    ASSERT_EQ(in.size(), sizeof(DriverDevmode));
    AsDriver(in).priv.reserved9 = 0xFF;  // the job fields Apply saves
    std::strcpy(AsDriver(in).priv.jobName, "Quarterly");
    s.SetDevmodeIn(in);
    ASSERT_TRUE(s.Open());
    ASSERT_TRUE(s.Ok());
    std::vector<uint8_t> out = s.Devmode();
    ASSERT_EQ(out.size(), sizeof(DriverDevmode));
    EXPECT_EQ(AsDriver(out).priv.reserved9, 0u);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER,
                            u"SOFTWARE\\Orvane\\PrinterDriver\\LX Series\\LX-4535\\Office "
                            u"Printer\\Secure",
                            0, KEY_READ, &key),
              ERROR_SUCCESS);
    if (key) RegCloseKey(key);
}

// Hostile sizes in the caller's DEVMODE: only what it claims is read, within
// the bytes it holds (the sanitizer build proves the reads). The program
// gets its own layout back where that is one (an older public part), the
// driver's own where its sizes name none, and the private part raised to
// the driver's.
TEST_F(SheetFactory, AnIncomingDevmodeIsReadWithinItsSizes) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions o = Options();
    o.deferOpen = true;
    ModelSheet s(o);
    const std::vector<uint8_t> full = s.PrinterDevmode();
    ASSERT_EQ(full.size(), sizeof(DriverDevmode));
    struct Case {
        const char* label;
        size_t bytes;
        WORD size, extra;
        WORD outSize;
    } cases[] = {
        {"public part alone", 220, 220, 0, 220},
        {"an older public part", 156, 156, 0, 156},
        {"a private part longer than the driver's", 1280, 220, 0xFFFF, 220},
        {"a public part longer than the whole", 1280, 0xFFFF, 0, 220},
        {"sizes below the header", 72, 4, 0, 220},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> in(full.begin(), full.begin() + static_cast<long>(c.bytes));
        reinterpret_cast<DEVMODEW*>(in.data())->dmSize = c.size;
        reinterpret_cast<DEVMODEW*>(in.data())->dmDriverExtra = c.extra;
        s.SetDevmodeIn(in);
        ASSERT_TRUE(s.Open());
        ASSERT_TRUE(s.Ok());
        std::vector<uint8_t> out = s.Devmode();
        ASSERT_EQ(out.size(), sizeof(DriverDevmode));
        const auto* dm = reinterpret_cast<const DEVMODEW*>(out.data());
        EXPECT_EQ(dm->dmSize, c.outSize);
        EXPECT_EQ(dm->dmDriverExtra, sizeof(PrivateDevmode));
    }
}

TEST_F(SheetFactory, LocalisedCaptionsNameTheTabsAndTheCacheIsReused) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        bool texts;
        std::u16string first;
    } cases[] = {{"with the text files", true, u"Einfach"}, {"without them", false, u"Basic"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions o = Options();
        o.deferOpen = true;
        ModelSheet s(o);
        const fs::path dir = s.DriverDir();
        if (c.texts) {
            std::ofstream(dir / "R4KTRC.RCT", std::ios::binary)
                << "[Main]\r\nVersion=3\r\nLanguageID=9\r\nSubLanguageID=1\r\n"
                   "[Dlg100]\r\nDialogInfo=Einfach\r\n";
            std::ofstream(dir / "R4KTRC.RCP", std::ios::binary)
                << "[Dlg100]\r\nDialogInfo=0,0,456,266\r\n";
        }
        ASSERT_TRUE(s.Open());
        ASSERT_FALSE(s.Sheet().PageTitles().empty());
        EXPECT_EQ(s.Sheet().PageTitles()[0], c.first);
        const fs::path rcb = dir / "R4KTRCA6.RCB";
        EXPECT_EQ(fs::exists(rcb), c.texts);
        ASSERT_TRUE(s.Sheet().Cancel());
        if (!c.texts) continue;
        std::error_code ec;
        const auto made = fs::last_write_time(rcb, ec);
        const auto inode = fs::hard_link_count(rcb, ec);
        // Reused, not written again: a new file would replace this one.
        fs::create_hard_link(rcb, dir / "first.RCB", ec);
        ASSERT_TRUE(s.Open());
        EXPECT_EQ(s.Sheet().PageTitles()[0], c.first);
        EXPECT_EQ(fs::last_write_time(rcb, ec), made);
        EXPECT_TRUE(fs::equivalent(rcb, dir / "first.RCB", ec));
        (void)inode;
    }
}

// PSN_HELP of a page: its dialog's topic in the printer's help file.
TEST_F(SheetFactory, TheHelpButtonShowsThePagesTopic) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* file;
        const char* function;
        UINT command;
    } cases[] = {{"R4KT.CHM", "HtmlHelpW", HH_HELP_CONTEXT},
                 {"R4KT.HLP", "WinHelpW", HELP_CONTEXT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ModelSheetOptions o = Options();
        o.helpFile = c.file;
        ModelSheet s(o);
        ASSERT_TRUE(s.Opened());
        winplat::test::ClearServiceCalls();
        ASSERT_TRUE(s.Sheet().Help());
        bool seen = false;
        for (const auto& call : winplat::test::ServiceCalls()) {
            if (call.function != c.function) continue;
            seen = true;
            EXPECT_EQ(call.command, c.command);
            EXPECT_EQ(call.data, 2u);
            const std::u16string name(c.file, c.file + std::strlen(c.file));
            EXPECT_NE(call.file.find(name), std::u16string::npos);
            if (c.command == HH_HELP_CONTEXT) {
                EXPECT_EQ(call.window, GetDesktopWindow());
            }
        }
        EXPECT_TRUE(seen);
        winplat::test::ClearServiceCalls();
    }
}

}  // namespace

namespace {

using namespace sheettest;

// The UI library stays loaded between two sheets (as in a spooler process):
// the first sheet's release must not leave its module state naming the
// resource library it freed, which the second sheet, without one, would use.
TEST_F(SheetFactory, ASecondSheetDoesNotUseTheFirstOnesFreedResources) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions o = Options();
    o.deferOpen = true;
    ModelSheet s(o);
    const std::u16string path = winplat::test::DriverFolderPath() + u"\\R4KTUI36.DLL";
    HMODULE held = LoadLibraryW(path.c_str());
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(s.Open());
    ASSERT_TRUE(s.Sheet().Cancel());
    winplat::test::HideModule("R4KTRCA6.DLL");
    ui::Script script;
    script.OnMessageBox(u"CreatePropertySheetPage Fail", IDOK);
    EXPECT_FALSE(s.Open());
    EXPECT_EQ(script.History().size(), 7u);
    FreeLibrary(held);
}

// The library's activation context is made and entered for the call; when
// it cannot be made the sheet opens all the same.
TEST_F(SheetFactory, TheActivationContextIsOptional) {
    SKIP_WITHOUT_MODULES();
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "refused" : "made");
        ModelSheetOptions o = Options();
        o.deferOpen = true;
        ModelSheet s(o);
        if (fail) winplat::test::FailService("CreateActCtxW", ERROR_FILE_NOT_FOUND);
        winplat::test::ClearServiceCalls();
        ASSERT_TRUE(s.Open());
        bool created = false, activated = false, deactivated = false;
        for (const auto& call : winplat::test::ServiceCalls()) {
            created = created || (call.function == "CreateActCtxW" && !call.failed);
            activated = activated || call.function == "ActivateActCtx";
            deactivated = deactivated || call.function == "DeactivateActCtx";
        }
        EXPECT_EQ(created, !fail);
        EXPECT_EQ(activated, !fail);
        EXPECT_EQ(deactivated, !fail);
        winplat::test::FailService("CreateActCtxW", 0);
    }
}

}  // namespace
