// A printer configuration library written on the class library
// (fixture/sheet_library.cc, WPTMFCS1), its pages dialog objects tied to
// the windows the sheet makes: opened through the common property-sheet
// host as the spooler opens it, driven as a user would, and compared with
// a committed picture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "afxwin.h"
#include "golden_util.h"
#include "winplat/spooler_testing.h"
#include "winplat/testing.h"
#include "winplat/ui_testing.h"
#include "winplat/winddiui.h"

namespace ui = winplat::test::ui;
namespace sp = winplat::spooler;

namespace {

enum : int { kCopies = 101, kSpin = 102, kCollate = 103, kPaper = 201, kDuplex = 202, kUnit = 301 };

const char16_t kPrinter[] = u"Class Sheet Printer";

// Every test gets a freshly registered printer and holds its own load of the configuration library
// from SetUp to TearDown. The four function pointers point into that module, so they may be called
// only while library_ is held.
class ClassLibrarySheet : public ::testing::Test {
  protected:
    winplat::test::ScopedSandbox box_;
    HMODULE library_ = nullptr;
    const char* (*log_)() = nullptr;
    void (*clear_)() = nullptr;
    HINSTANCE (*resources_)() = nullptr;
    int (*unit_)() = nullptr;

    void SetUp() override {
        sp::PrinterSetup s;
        s.name = "Class Sheet Printer";
        s.driverDir = WINPLAT_MFC_FIXTURE_DIR;
        s.configFile = "WPTMFCS1.DLL";
        ASSERT_EQ(sp::RegisterPrinter(s), 0u);
        // Loaded through the test, so that the library's log outlives each sheet.
        library_ = sp::LoadConfigLibrary(s.name);
        ASSERT_NE(library_, nullptr) << GetLastError();
        log_ = reinterpret_cast<const char* (*)()>(GetProcAddress(library_, "TestSheetLog"));
        clear_ = reinterpret_cast<void (*)()>(GetProcAddress(library_, "TestSheetClearLog"));
        resources_ =
            reinterpret_cast<HINSTANCE (*)()>(GetProcAddress(library_, "TestSheetResourceHandle"));
        unit_ = reinterpret_cast<int (*)()>(GetProcAddress(library_, "TestSheetDeviceUnit"));
        // GetProcAddress gives null for a missing export, so all four are checked before clear_()
        // makes the first call through one of them.
        ASSERT_TRUE(log_ && clear_ && resources_ && unit_);
        // The tests compare the log as exact text, so whatever was logged up to here has to go
        // first.
        clear_();
        ui::ClearFailures();
        // ADD_FAILURE is not fatal: a problem the UI driver reports marks the test as failed and
        // lets it run on.
        ui::SetFailureHandler([](const std::string& f) { ADD_FAILURE() << f; });
    }
    void TearDown() override {
        ui::SetFailureHandler(nullptr);
        // gtest runs TearDown even when an ASSERT in SetUp gave up early, so library_ can still be
        // null here.
        if (library_) FreeLibrary(library_);
    }
    // The text is copied before clear_() runs, because log_() only lends a pointer into the
    // library. Each call therefore yields just the entries since the previous one, and the
    // expected strings depend on where the calls stand.
    std::string TakeLog() {
        std::string s = log_();
        clear_();
        return s;
    }
};

TEST_F(ClassLibrarySheet, DrivenThroughTheHostAndDrawn) {
    EXPECT_EQ(resources_(), library_) << "the library's pages come from its own resources";
    EXPECT_NE(AfxGetResourceHandle(), library_) << "the test's own module state is its own";

    ui::PrinterSheet sheet(kPrinter, ui::SheetKind::kPrintingPreferences);
    ASSERT_TRUE(sheet.Opened()) << sheet.Error();
    EXPECT_EQ(sheet.Title(), u"Class Sheet Printer Printing Preferences");
    EXPECT_EQ(sheet.PageTitles(), (std::vector<std::u16string>{u"Layout", u"Paper"}));
    // Only the layout page has been initialised at this point. The paper page logs its init when
    // it is first shown, further down.
    EXPECT_EQ(TakeLog(), "INIT document; GET_INFO_HEADER; init layout; setactive layout; ")
        << "the first page's object heard its window's first message";

    HWND copies = sheet.FindByLabel(u"Copies:");
    // Finding the field by its label and by its number must lead to the same window, which ties
    // the label to the right control.
    ASSERT_EQ(copies, sheet.Find(kCopies));
    EXPECT_EQ(ui::Text(copies), u"1") << "exchanged in by OnInitDialog";
    EXPECT_FALSE(sheet.Changed()) << "filling the controls is no change";

    // Two steps up take the field from 1 to 3, and each step logs one "delta; ". The click on
    // Collate below adds nothing to the log.
    ASSERT_TRUE(ui::Spin(sheet.Find(kSpin), 2));
    EXPECT_EQ(ui::Text(copies), u"3");
    EXPECT_TRUE(sheet.Changed());
    ASSERT_TRUE(ui::Click(sheet.FindByLabel(u"Collate")));
    EXPECT_EQ(TakeLog(), "delta; delta; ") << "the up-down's notifications reach the map";

    // An empty field is no number: the class library says so under the
    // library's own name, keeps the page and puts the keyboard on the field.
    {
        // The answer has to be in place before SelectPage, since the message box comes up while
        // that call is still running.
        ui::Script script;
        script.OnMessageBox(u"integer", IDOK);
        // The field holds the single character 3, so one backspace leaves it empty.
        ASSERT_TRUE(ui::Type(copies, u"\b"));
        // SelectPage returns true even when the page refuses to go, so the check of CurrentPage is
        // what shows the refusal.
        EXPECT_TRUE(sheet.SelectPage(u"Paper"));
        EXPECT_EQ(sheet.CurrentPage(), 0);
        ASSERT_EQ(script.History().size(), 1u);
        EXPECT_EQ(script.History()[0].caption, u"WPTMFCS1.DLL");
        EXPECT_EQ(script.History()[0].text, u"Please enter an integer.");
        EXPECT_EQ(GetFocus(), copies);
    }
    // Copies of 0 do not leave the page; 4 does.
    ASSERT_TRUE(ui::Type(copies, u"0"));
    EXPECT_TRUE(sheet.SelectPage(u"Paper"));
    EXPECT_EQ(sheet.CurrentPage(), 0);
    ASSERT_TRUE(ui::Type(copies, u"\b4"));
    EXPECT_TRUE(sheet.SelectPage(u"Paper"));
    EXPECT_EQ(sheet.CurrentPage(), 1);
    // The two refusals are the empty field and the 0; the third attempt, with 4, gets through and
    // brings up the paper page for the first time.
    EXPECT_EQ(TakeLog(),
              "killactive layout refused; killactive layout refused; killactive layout; "
              "init paper; setactive paper; ");
    EXPECT_EQ(sheet.Find(kCopies), nullptr) << "controls of the current page only";
    EXPECT_EQ(ui::Items(sheet.Find(kPaper)), (std::vector<std::u16string>{u"A4", u"Letter"}))
        << "names from the library's string table";
    EXPECT_EQ(ui::Selection(sheet.Find(kPaper)), 0);
    ASSERT_TRUE(ui::Select(sheet.Find(kPaper), u"Letter"));
    ASSERT_TRUE(ui::Click(sheet.FindByLabel(u"Two-sided")));

    // Back on the first page, its controls exchanged in again from the
    // working settings.
    ASSERT_TRUE(sheet.SelectPage(0));
    EXPECT_EQ(ui::Text(sheet.Find(kCopies)), u"4");
    EXPECT_EQ(IsDlgButtonChecked(sheet.Page(), kCollate), static_cast<UINT>(BST_CHECKED));
    // The entries from the paper page and the way back are dropped, so that the comparison after
    // Apply starts at the button.
    TakeLog();

    // With TRUE as the last argument, WM_NEXTDLGCTL takes a window handle and moves the focus to
    // it. The focus is put on OK before drawing, so the picture does not show it in one of the
    // page's fields.
    SendMessageW(sheet.Window(), WM_NEXTDLGCTL,
                 reinterpret_cast<WPARAM>(GetDlgItem(sheet.Window(), IDOK)), TRUE);
    mfctest::ExpectGolden(ui::Render(sheet.Window()), "class-library-sheet");

    EXPECT_TRUE(sheet.Apply());
    EXPECT_FALSE(sheet.Changed());
    // Both pages apply although only layout is showing, and only the page in front gets
    // killactive. Each apply is followed by its own SET_RESULT.
    EXPECT_EQ(TakeLog(),
              "killactive layout; apply layout; SET_RESULT 1; apply paper; SET_RESULT 1; ");
    EXPECT_TRUE(sheet.Ok());
    EXPECT_TRUE(sheet.Closed());
    EXPECT_EQ(sheet.Result(), static_cast<ULONG_PTR>(CPSUI_OK));
    // The size is asserted first, because the memcpy below reads a whole DEVMODEW from this
    // buffer.
    ASSERT_EQ(sheet.OutputDevmode().size(), sizeof(DEVMODEW));
    DEVMODEW out;
    std::memcpy(&out, sheet.OutputDevmode().data(), sizeof out);
    EXPECT_EQ(out.dmCopies, 4);
    EXPECT_EQ(out.dmCollate, 1);
    // The value is DMPAPER_LETTER, which is 1; A4 would be 9. The duplex value 2 below is
    // DMDUP_VERTICAL, from the ticked Two-sided box.
    EXPECT_EQ(out.dmPaperSize, 1);
    EXPECT_EQ(out.dmDuplex, 2);
    // OK applies both pages once more even though nothing changed since Apply, and only then are
    // the page objects deleted. DESTROY comes last and finds no page left.
    EXPECT_EQ(TakeLog(),
              "killactive layout; apply layout; SET_RESULT 1; apply paper; SET_RESULT 1; "
              "deleted layout; deleted paper; DESTROY 1 pages left 0; ");
}

TEST_F(ClassLibrarySheet, EndingsAndTheObjectsReleased) {
    // Reset reaches only pages that were shown: both in the second case, layout alone in the
    // third. Both page objects are deleted in every case. An Apply already counts, so cancelling
    // after it still ends with CPSUI_OK and DESTROY 1, while a plain cancel gives DESTROY 0.
    struct Case {
        const char* label;
        bool showPaper;
        bool applyFirst;
        bool ok;
        ULONG_PTR result;
        std::string end;  // the log from the last button on
    } cases[] = {
        {"ok on the first page", false, false, true, CPSUI_OK,
         "killactive layout; apply layout; SET_RESULT 1; deleted layout; deleted paper; "
         "DESTROY 1 pages left 0; "},
        {"cancel after both pages", true, false, false, CPSUI_CANCEL,
         "querycancel paper; reset layout; reset paper; deleted layout; deleted paper; "
         "DESTROY 0 pages left 0; "},
        {"apply, then cancel", false, true, false, CPSUI_OK,
         "querycancel layout; reset layout; deleted layout; deleted paper; "
         "DESTROY 1 pages left 0; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ui::PrinterSheet sheet(kPrinter, ui::SheetKind::kPrintingPreferences);
        ASSERT_TRUE(sheet.Opened());
        if (c.showPaper) {
            EXPECT_TRUE(sheet.SelectPage(1));
        }
        if (c.applyFirst) {
            EXPECT_TRUE(ui::Click(sheet.Find(kCollate)));
            EXPECT_TRUE(sheet.Apply());
        }
        // Opening, changing the page and applying have all logged by now; dropping that leaves
        // just the ending to compare with c.end.
        TakeLog();
        EXPECT_TRUE(c.ok ? sheet.Ok() : sheet.Cancel());
        EXPECT_TRUE(sheet.Closed());
        EXPECT_EQ(sheet.Result(), c.result);
        EXPECT_EQ(TakeLog(), c.end);
    }
}

// The printer-properties page keeps a setting of the library's own; a user
// who may not change the printer sees it only. The library stays loaded, so
// each case starts from what the one before left.
TEST_F(ClassLibrarySheet, PrinterPropertiesKeepTheLibrarysSetting) {
    // The rows form a chain, so their order matters: kept in one row is shown in the next. The
    // first click ticks the box and OK stores it, the second click unticks it but Cancel discards
    // that, and the read-only row still opens ticked.
    struct Case {
        const char* label;
        DWORD flags;
        int shown;  // the box when the sheet opens
        bool click;
        bool ok;
        int kept;
    } cases[] = {
        {"checked and OK", 0, BST_UNCHECKED, true, true, BST_CHECKED},
        {"unchecked and cancelled", 0, BST_CHECKED, true, false, BST_CHECKED},
        {"read-only", DPS_NOPERMISSION, BST_CHECKED, false, true, BST_CHECKED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ui::SheetOptions options;
        options.mode = c.flags;
        ui::PrinterSheet sheet(kPrinter, ui::SheetKind::kPrinterProperties, options);
        ASSERT_TRUE(sheet.Opened()) << sheet.Error();
        EXPECT_EQ(sheet.Title(), u"Class device Properties");
        EXPECT_EQ(sheet.PageTitles(), std::vector<std::u16string>{u"Device"});
        HWND unit = sheet.FindByLabel(u"Duplex unit installed");
        ASSERT_EQ(unit, sheet.Find(kUnit));
        EXPECT_EQ(SendMessageW(unit, BM_GETCHECK, 0, 0), c.shown);
        // Any flag set here means the user lacks permission, so the box must be disabled; that row
        // does not click it either.
        EXPECT_EQ(IsWindowEnabled(unit) != 0, c.flags == 0);
        if (c.click) {
            EXPECT_TRUE(ui::Click(unit));
            EXPECT_TRUE(sheet.Changed());
        }
        EXPECT_TRUE(c.ok ? sheet.Ok() : sheet.Cancel());
        EXPECT_TRUE(sheet.Closed());
        // The value is asked of the library itself after the sheet has closed, so it shows what
        // was stored and not what the box displayed.
        EXPECT_EQ(unit_(), c.kept);
        EXPECT_EQ(sheet.Result(), static_cast<ULONG_PTR>(c.ok ? CPSUI_OK : CPSUI_CANCEL));
    }
    // The log was not taken between rounds and holds all three, hence a search for one opening
    // sequence instead of an exact comparison.
    EXPECT_NE(TakeLog().find("INIT device; GET_INFO_HEADER; init device; setactive device; "),
              std::string::npos);
}

}  // namespace
