// The common property-sheet host with a printer's own configuration library
// (fixtures/sheet_library.cc, registered as a sandbox printer's): the reasons
// the library hears and in which order, the sheet's result, and a two-page
// printing-preferences sheet driven end to end and compared with a
// committed picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dialog_util.h"
#include "winplat/spooler_testing.h"
#include "winplat/testing.h"
#include "winplat/ui_testing.h"
#include "winplat/winddiui.h"
#include "winplat/windows.h"

namespace ui = winplat::test::ui;
namespace sp = winplat::spooler;

namespace {

// These ids must equal the ones in the library's page templates, because Find looks the controls
// up by them. Collate, copies and details are looked up on page 0, paper and duplex on page 1.
enum : int { kCollate = 201, kCopies = 202, kPaper = 301, kDuplex = 302, kDetails = 401 };

// Must spell the same name that SetUp registers as s.name. The expected caption "Sheet Printer
// Printing Preferences" begins with it, so a rename has to reach those strings too.
const char16_t kPrinter[] = u"Sheet Printer";

// SetUp registers the printer, loads its library and puts the library's switches back to neutral,
// so a test calls setup_ itself just where it wants a refusal or a failure. The library is a
// second reference beside whatever the host loads, which is what lets a test read the log after
// its sheet has gone.
class HostTest : public ::testing::Test {
  protected:
    // As a member it is built before SetUp registers the printer and destroyed after TearDown has
    // released the library.
    winplat::test::ScopedSandbox box_;
    HMODULE library_ = nullptr;
    // Points into the loaded library, as does setup_, so neither may be called once TearDown has
    // freed library_.
    const char* (*log_)() = nullptr;
    // The arguments in order: leave out the Apply button, refuse Cancel, fail INIT, and the Paper
    // page's answer to PSN_APPLY. The tests that loop over cases expect a log holding one case's
    // lines, so they rely on this call also starting the log afresh.
    void (*setup_)(BOOL, BOOL, BOOL, int) = nullptr;

    void SetUp() override {
        sp::PrinterSetup s;
        s.name = "Sheet Printer";
        s.driverDir = USER_SHEET_FIXTURE_DIR;
        s.configFile = "WPTSHT01.DLL";
        ASSERT_EQ(sp::RegisterPrinter(s), 0u);
        // The library stays loaded through the test, so that its log outlives
        // each sheet.
        library_ = sp::LoadConfigLibrary(s.name);
        ASSERT_NE(library_, nullptr) << GetLastError();
        log_ = reinterpret_cast<const char* (*)()>(GetProcAddress(library_, "TestSheetLog"));
        setup_ = reinterpret_cast<void (*)(BOOL, BOOL, BOOL, int)>(
            GetProcAddress(library_, "TestSheetSetup"));
        ASSERT_TRUE(log_ && setup_);
        setup_(FALSE, FALSE, FALSE, PSNRET_NOERROR);
        // Failures are kept in shared state, so one left by an earlier test would upset a test
        // that counts them, as TitlesAndTheHeaderFlags does.
        ui::ClearFailures();
        // A ui helper that cannot do its work reports here, which fails the running test even
        // where the helper's return value is not checked.
        ui::SetFailureHandler([](const std::string& f) { ADD_FAILURE() << f; });
    }
    void TearDown() override {
        ui::SetFailureHandler(nullptr);
        // TearDown runs even when an ASSERT ended SetUp early, so the library may never have been
        // loaded.
        if (library_) FreeLibrary(library_);
    }
    // The library's log, one entry a line, keeping only the lines that start
    // with one of `keep` (all when empty).
    std::string Log(const std::vector<std::string>& keep = {}) const {
        // Reading does not empty the log: a second call returns the earlier lines again. With keep
        // = {"help"}, the lines "INIT document" and "help 0" give "help 0; ".
        std::istringstream in(log_());
        std::string line, out;
        while (std::getline(in, line)) {
            bool take = keep.empty();
            // rfind with position 0 can match at the start of the line and nowhere else, so this
            // is a prefix test. It is case-sensitive: "header" takes "header flags 1" but not
            // "GET_INFO_HEADER".
            for (const std::string& k : keep) take = take || line.rfind(k, 0) == 0;
            if (take) out += line + "; ";
        }
        return out;
    }
    // As prefixes these keep what follows the reason, such as the 1 in "SET_RESULT 1", and drop
    // the page-level lines such as "create 0".
    const std::vector<std::string> kReasons = {"INIT", "GET_INFO_HEADER", "SET_RESULT", "DESTROY"};
};

// SET_RESULT comes once for each page that was shown and applied: one for OK on the first page
// alone, two when Paper was visited as well. Cancel gives none and ends with DESTROY 0. After
// Apply, Cancel can no longer take the result back, so that case ends like OK, with CPSUI_OK and
// DESTROY 1.
TEST_F(HostTest, ReasonOrderAndResult) {
    struct Case {
        const char* label;
        bool showPaper;   // the second page is shown before ending
        bool applyFirst;  // Apply pressed before the end
        bool ok;          // ended with OK, else Cancel
        int paperAnswer;  // the Paper page's PSN_APPLY answer
        std::string reasons;
        ULONG_PTR result;
        INT_PTR sheetResult;
    } cases[] = {
        {"ok", false, false, true, PSNRET_NOERROR,
         "INIT document; GET_INFO_HEADER; SET_RESULT 1; DESTROY 1; ", CPSUI_OK, 1},
        {"ok with both pages", true, false, true, PSNRET_NOERROR,
         "INIT document; GET_INFO_HEADER; SET_RESULT 1; SET_RESULT 1; DESTROY 1; ", CPSUI_OK, 1},
        {"cancel", true, false, false, PSNRET_NOERROR,
         "INIT document; GET_INFO_HEADER; DESTROY 0; ", CPSUI_CANCEL, 0},
        {"apply then cancel", false, true, false, PSNRET_NOERROR,
         "INIT document; GET_INFO_HEADER; SET_RESULT 1; DESTROY 1; ", CPSUI_OK, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        setup_(FALSE, FALSE, FALSE, c.paperAnswer);
        {
            // The sheet lives in its own block so that it is destroyed before the log is compared;
            // the expected text includes the final DESTROY.
            ui::PrinterSheet sheet(kPrinter, ui::SheetKind::kPrintingPreferences);
            ASSERT_TRUE(sheet.Opened()) << sheet.Error();
            if (c.showPaper) {
                EXPECT_TRUE(sheet.SelectPage(u"Paper"));
                EXPECT_EQ(sheet.CurrentPage(), 1);
            }
            if (c.applyFirst) {
                // Collate gives the sheet something to apply. Apply clears the changed mark and
                // leaves the sheet open for the Cancel that follows.
                EXPECT_TRUE(ui::Click(sheet.Find(kCollate)));
                EXPECT_TRUE(sheet.Changed());
                EXPECT_TRUE(sheet.Apply());
                EXPECT_FALSE(sheet.Changed());
            }
            // The return value says that the button could be pressed, not that the sheet ended;
            // RefusalsKeepTheSheetOpen gets true from a sheet that stays open. Closed is therefore
            // checked separately.
            EXPECT_TRUE(c.ok ? sheet.Ok() : sheet.Cancel());
            EXPECT_TRUE(sheet.Closed());
            EXPECT_EQ(sheet.Result(), c.result);
            EXPECT_EQ(sheet.SheetResult(), c.sheetResult);
        }
        EXPECT_EQ(Log(kReasons), c.reasons);
    }
}

// Both pages get an addref and a release, but page 1 was never shown, so it has no create,
// initdialog or apply line. Both releases must come before DESTROY, while the library's data for
// the sheet still has to exist.
TEST_F(HostTest, PagesReleasedBeforeDestroyAndUnshownPagesNotApplied) {
    {
        ui::PrinterSheet sheet(kPrinter, ui::SheetKind::kPrintingPreferences);
        ASSERT_TRUE(sheet.Opened());
        EXPECT_TRUE(sheet.Ok());
    }
    // The program asks the size first; DocumentPropertiesW asks it again
    // before it opens the sheet.
    EXPECT_EQ(Log(),
              "SIZE 0; SIZE 0; INIT document; header mode 6; addref 0; addref 1; GET_INFO_HEADER; "
              "create 0; "
              "initdialog 0; setactive 0; killactive 0; apply 0 ok; SET_RESULT 1; release 0; "
              "release 1; DESTROY 1; ");
}

// Neither case may log DESTROY, as the sheet is still open when the log is read. In the second
// case page 0 accepts and yields the one SET_RESULT 1, then Paper refuses and yields none.
TEST_F(HostTest, RefusalsKeepTheSheetOpen) {
    struct Case {
        const char* label;
        bool refuseCancel;
        int paperAnswer;
        std::string reasonsBeforeEnd;
    } cases[] = {
        {"cancel refused", true, PSNRET_NOERROR, "INIT document; GET_INFO_HEADER; "},
        {"apply refused, no page change", false, PSNRET_INVALID_NOCHANGEPAGE,
         "INIT document; GET_INFO_HEADER; SET_RESULT 1; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        setup_(FALSE, c.refuseCancel, FALSE, c.paperAnswer);
        ui::PrinterSheet sheet(kPrinter, ui::SheetKind::kPrintingPreferences);
        ASSERT_TRUE(sheet.Opened());
        // Paper has to be shown once, or OK would not ask it to apply and nothing would refuse.
        // Going back to page 0 makes the later check meaningful: PSNRET_INVALID_NOCHANGEPAGE must
        // leave the sheet there instead of turning to the page that refused.
        sheet.SelectPage(1);
        sheet.SelectPage(0);
        EXPECT_TRUE(c.refuseCancel ? sheet.Cancel() : sheet.Ok());
        EXPECT_FALSE(sheet.Closed());
        EXPECT_EQ(sheet.CurrentPage(), 0);
        EXPECT_EQ(Log(kReasons), c.reasonsBeforeEnd);
    }
}

// When INIT fails the host asks for nothing more: neither GET_INFO_HEADER nor DESTROY follows, and
// the caller gets an error code in place of a window.
TEST_F(HostTest, FailedInitShowsNothing) {
    setup_(FALSE, FALSE, TRUE, PSNRET_NOERROR);
    ui::PrinterSheet sheet(kPrinter, ui::SheetKind::kPrintingPreferences);
    EXPECT_FALSE(sheet.Opened());
    EXPECT_NE(sheet.Error(), 0u);
    EXPECT_EQ(Log(kReasons), "INIT document; ");
}

TEST_F(HostTest, TitlesAndTheHeaderFlags) {
    struct Case {
        const char* label;
        ui::SheetKind kind;
        bool noApply;
        std::u16string title;
        std::vector<std::u16string> pages;
        // The number is the library's own for the page that was showing: 0 for Layout, and 2 for
        // Device, which comes after the two preferences pages although it is the first page of its
        // own sheet.
        std::string help;
    } cases[] = {
        {"preferences",
         ui::SheetKind::kPrintingPreferences,
         false,
         u"Sheet Printer Printing Preferences",
         {u"Layout", u"Paper"},
         "help 0; "},
        {"preferences without Apply",
         ui::SheetKind::kPrintingPreferences,
         true,
         u"Sheet Printer Printing Preferences",
         {u"Layout", u"Paper"},
         "help 0; "},
        {"properties",
         ui::SheetKind::kPrinterProperties,
         false,
         u"Test printer Properties",
         {u"Device"},
         "help 2; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        setup_(c.noApply, FALSE, FALSE, PSNRET_NOERROR);
        ui::PrinterSheet sheet(kPrinter, c.kind);
        ASSERT_TRUE(sheet.Opened());
        EXPECT_EQ(sheet.Title(), c.title);
        EXPECT_EQ(sheet.PageTitles(), c.pages);
        HWND apply = GetDlgItem(sheet.Window(), ID_APPLY_NOW);
        // IsWindowVisible gives zero for a hidden button and for a null handle alike, so the check
        // holds whether the button is hidden or absent.
        EXPECT_EQ(IsWindowVisible(apply) != 0, !c.noApply);
        // The pages ask for help: the Help button is there and reaches them.
        EXPECT_TRUE(sheet.Help());
        EXPECT_EQ(Log({"help"}), c.help);
        if (c.noApply) {
            // The next press is meant to fail. With the handler in place it would fail the test,
            // so it is taken out and the recorded failure is counted and cleared instead.
            ui::SetFailureHandler(nullptr);
            EXPECT_FALSE(sheet.Apply()) << "no Apply button to press";
            EXPECT_EQ(ui::Failures().size(), 1u);
            ui::ClearFailures();
        }
    }
}

TEST_F(HostTest, PrintingPreferencesEndToEnd) {
    ui::PrinterSheet sheet(kPrinter, ui::SheetKind::kPrintingPreferences);
    ASSERT_TRUE(sheet.Opened());
    EXPECT_EQ(sheet.CurrentPage(), 0);
    HWND copies = sheet.FindByLabel(u"Copies:");
    // Finding the edit by its label and by its id must lead to the same window, which ties the
    // label to the control it stands before.
    ASSERT_EQ(copies, sheet.Find(kCopies));
    EXPECT_EQ(ui::Text(copies), u"1");
    EXPECT_FALSE(sheet.Changed());

    // Copies of 0 are refused: the page cannot be left.
    ASSERT_TRUE(ui::Type(copies, u"\b0"));
    // Typing a refused value does not count as a change; the mark appears after the valid 3 and
    // the Collate click below.
    EXPECT_FALSE(sheet.Changed());
    // SelectPage returns true although the page refuses to be left, so CurrentPage is what shows
    // the outcome.
    EXPECT_TRUE(sheet.SelectPage(u"Paper"));
    EXPECT_EQ(sheet.CurrentPage(), 0);

    // The backspace removes the single digit before the new one is typed: "1" became "0" above and
    // now becomes "3", the value expected in dmCopies at the end.
    ASSERT_TRUE(ui::Type(copies, u"\b3"));
    ASSERT_TRUE(ui::Click(sheet.Find(kCollate)));
    EXPECT_TRUE(sheet.Changed());
    EXPECT_TRUE(sheet.SelectPage(u"Paper"));
    EXPECT_EQ(sheet.CurrentPage(), 1);
    EXPECT_EQ(sheet.Find(kCopies), nullptr) << "controls of the current page only";
    ASSERT_TRUE(ui::Select(sheet.Find(kPaper), u"Letter"));
    ASSERT_TRUE(ui::Click(sheet.FindByLabel(u"Two-sided")));

    // Settings changed elsewhere reach the pages made so far.
    SendMessageW(sheet.Window(), WM_WININICHANGE, 0, 0);
    // Page 1 is in this list because it was shown just before; a page not yet created has no
    // window to receive the message.
    EXPECT_EQ(Log({"wininichange"}), "wininichange 0; wininichange 1; ");

    // The picture, back on the first page with the keyboard on OK.
    ASSERT_TRUE(sheet.SelectPage(0));
    // TRUE says that wParam is a window handle and not a direction. Going through the dialog
    // manager moves the default-button border along with the focus, and both show in the picture.
    SendMessageW(sheet.Window(), WM_NEXTDLGCTL,
                 reinterpret_cast<WPARAM>(GetDlgItem(sheet.Window(), IDOK)), TRUE);
    ui::Image img = ui::Render(sheet.Window());
    ASSERT_GT(img.width, 0);
    EXPECT_EQ(
        ui::CompareWithGolden(
            img, std::string(DRV_SOURCE_DIR) + "/platform/user/tests/golden/printer-sheet.png",
            ::testing::TempDir() + "/printer-sheet.png"),
        "");

    EXPECT_TRUE(sheet.Ok());
    EXPECT_TRUE(sheet.Closed());
    EXPECT_EQ(sheet.Result(), static_cast<ULONG_PTR>(CPSUI_OK));
    // An assertion, since the copy below reads a whole DEVMODEW and would run past a shorter
    // buffer.
    ASSERT_EQ(sheet.OutputDevmode().size(), sizeof(DEVMODEW));
    DEVMODEW out;
    std::memcpy(&out, sheet.OutputDevmode().data(), sizeof out);
    EXPECT_EQ(out.dmCopies, 3);
    EXPECT_EQ(out.dmCollate, 1);
    EXPECT_EQ(out.dmPaperSize, 1);
    EXPECT_EQ(out.dmDuplex, 2);
    // Both pages were shown, so each applies and is followed by its own SET_RESULT, although the
    // sheet was closed from page 0.
    EXPECT_EQ(Log({"apply", "SET_RESULT"}), "apply 0 ok; SET_RESULT 1; apply 1 ok; SET_RESULT 1; ");
}

// The keyboard reaches the page's controls through the sheet's dialog
// manager, and Ctrl with Tab or PageUp/PageDown turns the pages.
TEST_F(HostTest, KeyboardIntoThePagesAndBetweenThem) {
    using Pick = std::function<HWND(ui::PrinterSheet&)>;
    // The tab control belongs to the sheet and not to a page, so the sheet itself is asked for it.
    Pick tab = [](ui::PrinterSheet& s) {
        return reinterpret_cast<HWND>(SendMessageW(s.Window(), PSM_GETTABCONTROL, 0, 0));
    };
    // The table is built before any sheet exists, so it holds functions that look the window up
    // later. A focus pick runs after the key, and so searches the page that is showing by then.
    auto control = [](int id) { return [id](ui::PrinterSheet& s) { return s.Find(id); }; };
    auto button = [](int id) {
        return [id](ui::PrinterSheet& s) { return GetDlgItem(s.Window(), id); };
    };
    // With two pages, Ctrl+Shift+Tab from page 0 wraps round to page 1. In the last row Alt+O not
    // only moves the focus from OK to Collate but also toggles it, which is why that row alone
    // expects a changed sheet.
    struct Case {
        const char* label;
        int startPage;
        Pick start;
        UINT vk;
        unsigned modifiers;
        bool refuse;  // the first page holds copies of 0, so it cannot be left
        int page;
        Pick focus;
        bool changed;
    } cases[] = {
        {"Ctrl+Tab turns to the next page, the keyboard following", 0, control(kCopies), VK_TAB,
         ui::kCtrl, false, 1, control(kPaper), false},
        {"Ctrl+Shift+Tab turns back, round to the last", 0, control(kCopies), VK_TAB,
         ui::kCtrl | ui::kShift, false, 1, control(kPaper), false},
        {"Ctrl+PageDown", 0, control(kCollate), VK_NEXT, ui::kCtrl, false, 1, control(kPaper),
         false},
        {"Ctrl+PageUp", 1, control(kDuplex), VK_PRIOR, ui::kCtrl, false, 0, control(kCopies),
         false},
        {"on the tab control the keyboard stays there", 0, tab, VK_TAB, ui::kCtrl, false, 1, tab,
         false},
        {"a page that cannot be left keeps the sheet on it", 0, control(kCopies), VK_TAB, ui::kCtrl,
         true, 0, control(kCopies), false},
        {"Tab from the tab control into the page", 0, tab, VK_TAB, ui::kNone, false, 0,
         control(kCopies), false},
        {"Shift+Tab from the page back to the tab control", 0, control(kCopies), VK_TAB, ui::kShift,
         false, 0, tab, false},
        {"Tab from the page's last stop to OK", 0, control(kDetails), VK_TAB, ui::kNone, false, 0,
         button(IDOK), false},
        {"Shift+Tab from OK into the page", 1, button(IDOK), VK_TAB, ui::kShift, false, 1,
         control(kDuplex), false},
        {"Alt and a page's mnemonic", 0, button(IDOK), 'O', ui::kAlt, false, 0, control(kCollate),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new sheet for each case, so that page, focus, copies and the changed mark start from
        // the same state.
        ui::PrinterSheet sheet(kPrinter, ui::SheetKind::kPrintingPreferences);
        ASSERT_TRUE(sheet.Opened());
        if (c.startPage) {
            ASSERT_TRUE(sheet.SelectPage(c.startPage));
        }
        if (c.refuse) {
            ASSERT_TRUE(ui::Type(sheet.Find(kCopies), u"\b0"));
        }
        HWND from = c.start(sheet);
        ASSERT_TRUE(from);
        SendMessageW(sheet.Window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(from), TRUE);
        // The key's effect depends on where the keyboard is, so the case stops here if the focus
        // did not arrive.
        ASSERT_EQ(GetFocus(), from);
        EXPECT_TRUE(ui::Key(from, c.vk, c.modifiers));
        EXPECT_EQ(sheet.CurrentPage(), c.page);
        EXPECT_EQ(GetFocus(), c.focus(sheet));
        EXPECT_EQ(sheet.Changed(), c.changed);
    }
}

TEST_F(HostTest, DocumentPropertiesAndPrinterProperties) {
    // OpenPrinterW takes a non-const string, so the name is copied into a buffer of its own.
    std::u16string name = kPrinter;
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    // Mode 0 asks for the size of the DEVMODE and opens no sheet; with DM_OUT_BUFFER alone the
    // call fills the buffer, again without a sheet, and answers IDOK, which is 1.
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0),
              static_cast<LONG>(sizeof(DEVMODEW)));
    DEVMODEW out{};
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer, name.data(), &out, nullptr, DM_OUT_BUFFER), 1);
    EXPECT_EQ(out.dmCopies, 1);

    struct Case {
        const char* label;
        int button;
        LONG answer;
    } cases[] = {{"ok", IDOK, IDOK}, {"cancel", IDCANCEL, IDCANCEL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ui::Script script;
        // The call below does not return until its sheet ends, so the click has to be arranged
        // beforehand; the script presses the button when a window with this caption turns up.
        script.OnCaption(u"Sheet Printer Printing Preferences", [&](HWND sheet, const ui::Modal&) {
            ui::Click(GetDlgItem(sheet, c.button));
        });
        EXPECT_EQ(DocumentPropertiesW(nullptr, printer, nullptr, &out, nullptr,
                                      DM_IN_PROMPT | DM_OUT_BUFFER),
                  c.answer);
        EXPECT_EQ(script.History().size(), 1u);
    }
    ClosePrinter(printer);

    // Printer properties are read-only for a user who may not change the printer.
    struct Who {
        const char* label;
        // An empty list leaves the test's user an administrator, and the header flags are 0. A
        // list naming somebody else takes that away, and the library hears flags 1.
        std::vector<std::string> administrators;
        std::string log;
    } who[] = {
        {"administrator",
         {},
         "INIT device; header flags 0; GET_INFO_HEADER; SET_RESULT 1; DESTROY 1; "},
        {"user",
         {"somebody else"},
         "INIT device; header flags 1; GET_INFO_HEADER; SET_RESULT 1; DESTROY 1; "},
    };
    for (const Who& w : who) {
        SCOPED_TRACE(w.label);
        sp::PrinterSetup s;
        s.name = "Shared Sheet Printer";
        s.driverDir = USER_SHEET_FIXTURE_DIR;
        s.configFile = "WPTSHT01.DLL";
        s.administrators = w.administrators;
        // The second round registers the same name with other administrators, so the registration
        // has to take the place of the first.
        s.replace = true;
        ASSERT_EQ(sp::RegisterPrinter(s), 0u);
        std::u16string shared = u"Shared Sheet Printer";
        ASSERT_TRUE(OpenPrinterW(shared.data(), &printer, nullptr));
        // Comes just before the sheet so that the log does not still hold the document sheets
        // opened earlier in this test.
        setup_(FALSE, FALSE, FALSE, PSNRET_NOERROR);
        ui::Script script;
        script.OnCaption(u"Test printer Properties",
                         [](HWND sheet, const ui::Modal&) { ui::Click(GetDlgItem(sheet, IDOK)); });
        EXPECT_TRUE(PrinterProperties(nullptr, printer));
        EXPECT_EQ(Log({"INIT", "header", "GET_INFO_HEADER", "SET_RESULT", "DESTROY"}), w.log);
        ClosePrinter(printer);
    }

    // Without a printer handle even the size question fails, with a negative answer.
    EXPECT_EQ(DocumentPropertiesW(nullptr, nullptr, nullptr, nullptr, nullptr, 0), -1);
}

}  // namespace

// The entry a test gives goes in place of the configuration library's: it
// hears the size probe and every reason, even for a printer whose
// configuration library does not exist.
namespace {
// Must be set before a sheet opens with one of the entries that forward to it. It points into the
// library the fixture loaded, so each test that uses it fetches it again.
PFNPROPSHEETUI g_forward = nullptr;
std::string g_entryLog;
// A null info is the size probe, which carries no reason. Otherwise the reason indexes kNames, so
// the names must stay in the order of the PROPSHEETUI_REASON values, with DESTROY before
// SET_RESULT; the bound keeps later reasons off the end of the table.
LONG CALLBACK RecordingEntry(PPROPSHEETUI_INFO info, LPARAM lParam) {
    static const char* const kNames[] = {"INIT", "GET_INFO_HEADER", "DESTROY", "SET_RESULT"};
    if (!info)
        g_entryLog += "SIZE; ";
    else if (info->Reason <= PROPSHEETUI_REASON_SET_RESULT)
        g_entryLog += std::string(kNames[info->Reason]) + "; ";
    // Passing the library's answer back unchanged lets the sheet behave as it would with the
    // library called directly.
    return g_forward(info, lParam);
}
}  // namespace

// A test's hook runs once, when the library adds its first page, with the
// sheet's header; the pages it adds through the host come before the
// library's, and the sheet opens as the program's call opened it.
TEST_F(HostTest, BeforePagesHookAddsPagesInFront) {
    struct Case {
        const char* label;
        ui::SheetKind kind;
        bool add;
        std::vector<std::u16string> pages;
    } cases[] = {
        {"preferences", ui::SheetKind::kPrintingPreferences, true, {u"Own", u"Layout", u"Paper"}},
        {"properties", ui::SheetKind::kPrinterProperties, true, {u"Own", u"Device"}},
        {"a hook that adds nothing",
         ui::SheetKind::kPrintingPreferences,
         false,
         {u"Layout", u"Paper"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The page refers to this template's memory through pResource, so the builder is declared
        // before the sheet and outlives it.
        usertest::TemplateBuilder own(false, WS_CHILD | WS_DISABLED | WS_CAPTION | DS_SETFONT,
                                      u"Own", 150, 80);
        int calls = 0;
        HANDLE printer = nullptr;
        ui::SheetOptions options;
        options.beforePages = [&](PFNCOMPROPSHEET function, HANDLE host, LPARAM header) {
            ++calls;
            // The header's type depends on the kind of sheet, so the cast has to follow the kind
            // or hPrinter would be read from the wrong structure.
            printer = c.kind == ui::SheetKind::kPrintingPreferences
                          ? reinterpret_cast<DOCUMENTPROPERTYHEADER*>(header)->hPrinter
                          : reinterpret_cast<DEVICEPROPERTYHEADER*>(header)->hPrinter;
            if (!c.add) return;
            PROPSHEETPAGEW psp{};
            psp.dwSize = sizeof psp;
            psp.dwFlags = PSP_DLGINDIRECT;
            psp.pResource = own.get();
            psp.pfnDlgProc = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; };
            HPROPSHEETPAGE page = CreatePropertySheetPageW(&psp);
            EXPECT_NE(function(host, CPSFUNC_ADD_HPROPSHEETPAGE, reinterpret_cast<LPARAM>(page), 0),
                      0);
        };
        ui::PrinterSheet sheet(kPrinter, c.kind, options);
        ASSERT_TRUE(sheet.Opened()) << sheet.Error();
        // The preferences library adds two pages, yet the hook may run just once; a second run
        // would put "Own" in twice.
        EXPECT_EQ(calls, 1);
        EXPECT_NE(printer, nullptr);
        EXPECT_EQ(sheet.PageTitles(), c.pages);
        EXPECT_TRUE(sheet.Cancel());
    }
}

TEST_F(HostTest, GivenEntryStandsInForTheLibrary) {
    sp::PrinterSetup bare;
    bare.name = "Bare Printer";
    bare.driverDir = USER_SHEET_FIXTURE_DIR;
    // Names a library that does not exist, so a sheet for this printer can open just when an entry
    // is given.
    bare.configFile = "NOSUCH01.DLL";
    ASSERT_EQ(sp::RegisterPrinter(bare), 0u);
    g_forward =
        reinterpret_cast<PFNPROPSHEETUI>(GetProcAddress(library_, "DrvDocumentPropertySheets"));
    ASSERT_NE(g_forward, nullptr);
    struct Case {
        const char* label;
        const char16_t* printer;
        bool entry;
        bool opens;
        std::string heard;
    } cases[] = {
        {"library printer, given entry", kPrinter, true, true,
         "SIZE; INIT; GET_INFO_HEADER; SET_RESULT; DESTROY; "},
        {"no library, given entry", u"Bare Printer", true, true,
         "SIZE; INIT; GET_INFO_HEADER; SET_RESULT; DESTROY; "},
        {"no library, no entry", u"Bare Printer", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        g_entryLog.clear();
        ui::SheetOptions options;
        // Otherwise the entry keeps its default and the host turns to the printer's library; for
        // the bare printer that fails, so nothing opens and nothing is heard.
        if (c.entry) options.entry = RecordingEntry;
        {
            ui::PrinterSheet sheet(c.printer, ui::SheetKind::kPrintingPreferences, options);
            EXPECT_EQ(sheet.Opened(), c.opens) << sheet.Error();
            if (sheet.Opened()) {
                EXPECT_EQ(sheet.PageTitles(), (std::vector<std::u16string>{u"Layout", u"Paper"}));
                EXPECT_TRUE(sheet.Ok());
                EXPECT_EQ(sheet.Result(), static_cast<ULONG_PTR>(CPSUI_OK));
            }
        }
        EXPECT_EQ(g_entryLog, c.heard);
    }
}

namespace {
HANDLE g_sheetPrinter = nullptr;
// Keeps the printer handle the host hands over with the size probe.
LONG CALLBACK HandleKeepingEntry(PPROPSHEETUI_INFO info, LPARAM lParam) {
    // Null info together with a non-null lParam marks the size probe that carries the document
    // header. In calls with a reason lParam means other things, so it must not be read as a header
    // there.
    if (!info && lParam)
        g_sheetPrinter = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam)->hPrinter;
    return g_forward(info, lParam);
}
}  // namespace

// The printing preferences' printer handle only uses the printer; asked for,
// it may also administer it, as a program's own handle opened so may.
TEST_F(HostTest, ThePreferencesHandleAdministersOnlyWhenAsked) {
    g_forward =
        reinterpret_cast<PFNPROPSHEETUI>(GetProcAddress(library_, "DrvDocumentPropertySheets"));
    ASSERT_NE(g_forward, nullptr);
    for (const bool administer : {false, true}) {
        SCOPED_TRACE(administer ? "administering" : "using");
        // Cleared so that a handle kept from the previous round cannot satisfy the check below.
        g_sheetPrinter = nullptr;
        ui::SheetOptions options;
        options.entry = HandleKeepingEntry;
        options.administer = administer;
        ui::PrinterSheet sheet(kPrinter, ui::SheetKind::kPrintingPreferences, options);
        ASSERT_TRUE(sheet.Opened()) << sheet.Error();
        ASSERT_NE(g_sheetPrinter, nullptr);
        DWORD value = 1;
        // Writing printer data needs administer access, which makes it a probe of the handle's
        // rights. The function returns the error code itself, so GetLastError is not consulted. It
        // runs before Cancel because the handle belongs to the host's sheet.
        EXPECT_EQ(SetPrinterDataW(g_sheetPrinter, const_cast<LPWSTR>(u"Probe"), REG_DWORD,
                                  reinterpret_cast<BYTE*>(&value), sizeof value),
                  administer ? 0u : static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_TRUE(sheet.Cancel());
    }
}
