// The layout dialogs (booklet, fit to output paper, poster, zoom) opened
// through RunLayoutDialog on a sheet's context, as the Basic page opens
// them: their ranges and texts per model and unit, the values they store on
// OK, and a Cancel that keeps everything.
#include <cstring>
#include <functional>
#include <string>

#include "layout_dialogs.h"
#include "uispec/src/installed_options.h"
#include "sheet_test_util.h"
#include "winplat/windows.h"

namespace {

using namespace sheettest;

constexpr SHORT kLetter = 1;  // the paper id of Letter

// A sheet of the model whose parameter block also builds a context of the
// test's own, on which the dialogs run.
class LayoutDialogs : public ContextSheetTest {};

// Runs one layout dialog over the context's DEVMODE (edited first); the
// responder drives it and ends it.
struct DialogRun {
    // The two copies bracket the dialog alone: the first is taken after the test's edit, so a
    // difference between them is the dialog's doing.
    INT_PTR result = 0;
    DriverDevmode before{}, after{};
};
// Opens the dialog on the shared context and blocks until it ends, so the drive callback has to
// click OK or Cancel. The edit is made in the context's own DEVMODE and is not undone, so a later
// run on the same context starts from what this one left.
DialogRun RunDialog(WORD layout, int templateId, const std::function<void(DriverDevmode&)>& edit,
                    const std::function<void(HWND)>& drive) {
    DialogRun r;
    uispec::UiSessionContext* c = g_context;
    if (!c) {
        // Without a context the run reports a failure and returns a result of 0, which is neither
        // IDOK nor IDCANCEL.
        ADD_FAILURE() << "no context";
        return r;
    }
    if (edit) edit(c->devmode);
    r.before = c->devmode;
    HINSTANCE previous = AfxGetResourceHandle();
    // Points the shared resource handle at the context's module while the dialog runs; it is put
    // back afterwards so that later code finds the handle it had.
    AfxSetResourceHandle(c->resourceModule);
    // Set by the responder, so a call that returns without opening the expected template fails the
    // test instead of passing with nothing checked.
    bool ran = false;
    {
        ui::Script script;
        script.OnDialog(templateId, [&](HWND dialog, const ui::Modal&) {
            ran = true;
            drive(dialog);
        });
        r.result = RunLayoutDialog(layout, nullptr, c);
    }
    AfxSetResourceHandle(previous);
    EXPECT_TRUE(ran);
    r.after = c->devmode;
    return r;
}

// A sheet whose printer has its duplex unit installed (a booklet needs it).
struct DuplexSheet {
    // The sheet is created unopened, because the duplex unit has to be installed on its printer
    // before Open. The constructor can't assert, so the outcome goes into a flag that each test
    // checks first.
    explicit DuplexSheet(const std::string& model)
        : sheet([&] {
              ModelSheetOptions o = Options(model);
              o.deferOpen = true;
              return o;
          }()) {
        InstallDuplexUnit(sheet.Printer());
        opened = sheet.Open();
    }
    ModelSheet sheet;
    bool opened = false;
};

// Reads the control's own style bit, which, unlike IsWindowVisible, doesn't depend on its parents
// being shown. A missing control counts as not visible.
bool Visible(HWND w) {
    return w && (GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE);
}

// The upper end depends on the model, 25 mm or 1.0 inch on the LX4535 and twice that on the
// LX3020, and the unit changes both the numbers and the decimals shown. Control 663 is visible on
// the LX4535 alone.
TEST_F(LayoutDialogs, BookletGutterRangePerModelAndUnitAndTheRightBinding) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* model;
        bool metric;
        const char16_t* range;
        bool rightBinding;
    } cases[] = {
        {"LX4535", true, u"(0 - 25 mm)", true},
        {"LX4535", false, u"(0.0 - 1.0 in.)", true},
        {"LX3020", true, u"(0 - 50 mm)", false},
        {"LX3020", false, u"(0.0 - 2.0 in.)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.metric ? " mm" : " in"));
        // Each pass opens a sheet for another model, so the context of the pass before has to go
        // first.
        ReleaseContext();
        ModelSheet s(Options(c.model));
        ASSERT_TRUE(s.Opened());
        DialogRun r = RunDialog(
            LAYOUT_BOOKLET, 650,
            [&](DriverDevmode& d) {
                // A unit value of 3 makes the dialog show millimetres and 0 inches; the other
                // dialogs read the same field.
                d.priv.unitFlags = c.metric ? 3 : 0;
                d.priv.layoutMode = 0;
            },
            [&](HWND dialog) {
                EXPECT_EQ(ui::Text(GetDlgItem(dialog, 669)), c.range);
                EXPECT_EQ(Visible(GetDlgItem(dialog, 663)), c.rightBinding);
                EXPECT_FALSE(Visible(GetDlgItem(dialog, 675)));
                ui::Click(GetDlgItem(dialog, IDCANCEL));
            });
        EXPECT_EQ(r.result, IDCANCEL);
        // Compares the whole DEVMODE byte by byte, so a Cancel that stored a single setting would
        // fail.
        EXPECT_EQ(std::memcmp(&r.before, &r.after, sizeof r.before), 0);
    }
}

// The gutter is typed in the unit shown but stored in dots of lengthResolution, so a change to
// that field changes the stored number for the same text.
TEST_F(LayoutDialogs, BookletOkWritesTheLayoutAndTheGutterInDots) {
    SKIP_WITHOUT_MODULES();
    DuplexSheet s("LX3020");
    ASSERT_TRUE(s.opened);
    DialogRun r = RunDialog(
        LAYOUT_BOOKLET, 650,
        [](DriverDevmode& d) {
            d.priv.unitFlags = 3;
            d.priv.lengthResolution = 600;
            d.priv.bookletGutter = 0;
            d.priv.layoutMode = 0;
        },
        [](HWND dialog) {
            HWND gutter = GetDlgItem(dialog, 667);
            // Selects the old text so that the backspace clears it; without this the digits would
            // be added to what the box already shows and run into its length limit.
            SendMessageW(gutter, EM_SETSEL, 0, -1);
            ui::Key(gutter, VK_BACK);
            ui::Type(gutter, u"10");
            // The up-down control has to follow the typed text at once, before the box is left.
            EXPECT_EQ(SendMessageW(GetDlgItem(dialog, 668), UDM_GETPOS32, 0, 0), 10);
            // Two characters at most in millimetres.
            ui::Type(gutter, u"5");
            EXPECT_EQ(ui::Text(gutter), u"10");
            EXPECT_EQ(ui::Items(GetDlgItem(dialog, 671)),
                      (std::vector<std::u16string>{u"Rotate Left 90", u"Rotate Right 90",
                                                   u"Not Rotate"}));
            // The third entry in the list, stored as its zero-based index, 2.
            ui::Select(GetDlgItem(dialog, 671), u"Not Rotate");
            ui::Click(GetDlgItem(dialog, IDOK));
        });
    EXPECT_EQ(r.result, IDOK);
    EXPECT_EQ(r.after.priv.layoutMode, LAYOUT_BOOKLET);
    EXPECT_EQ(r.after.priv.bookletGutter, 236);  // 10 / 25.4 x 600, rounded
    EXPECT_EQ(r.after.priv.bookletMixedOrientation, 2);
}

// While typing, just the number of characters is limited, so a value above the range can stand in
// the box: "2.5" is accepted although the LX3020 ends at 2.0 inches.
TEST_F(LayoutDialogs, AGutterTypedBeyondTheLimitIsClampedWhenTheBoxIsLeft) {
    SKIP_WITHOUT_MODULES();
    DuplexSheet s("LX3020");
    ASSERT_TRUE(s.opened);
    DialogRun r = RunDialog(
        LAYOUT_BOOKLET, 650,
        [](DriverDevmode& d) {
            d.priv.unitFlags = 0;
            d.priv.lengthResolution = 600;
            d.priv.bookletGutter = 0;
        },
        [](HWND dialog) {
            HWND gutter = GetDlgItem(dialog, 667);
            SendMessageW(gutter, EM_SETSEL, 0, -1);
            ui::Key(gutter, VK_BACK);
            ui::Type(gutter, u"2.56");  // three characters at most: "2.5"
            EXPECT_EQ(ui::Text(gutter), u"2.5");
            // Tab moves the focus away, and it is then that the value is brought back into range
            // and the text rewritten.
            ui::Key(gutter, VK_TAB);
            EXPECT_EQ(ui::Text(gutter), u"2.0");
            ui::Click(GetDlgItem(dialog, IDOK));
        });
    EXPECT_EQ(r.after.priv.layoutMode, LAYOUT_BOOKLET);
    EXPECT_EQ(r.after.priv.bookletGutter, 1200);  // 2 inches at 600 dpi
}

// The overlap is kept in dots: 120 at 600 per inch is 0.2 inch, or 5.08 mm, shown as 5. The first
// style puts two sheets along the long side, so it reads 1 x 2 in portrait and 2 x 1 in landscape,
// columns first, while 2 x 2 is the same in both.
TEST_F(LayoutDialogs, PosterOverlapTextAndTheFirstStyleFollowUnitAndOrientation) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        bool metric;
        SHORT orientation;
        const char16_t* overlap;
        const char16_t* firstStyle;
        WORD columns, rows;
    } cases[] = {
        {"inches, portrait", false, DMORIENT_PORTRAIT, u"0.2", u"1 x 2", 1, 2},
        {"millimetres, landscape", true, DMORIENT_LANDSCAPE, u"5", u"2 x 1", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ReleaseContext();
        ModelSheet s(Options());
        ASSERT_TRUE(s.Opened());
        DialogRun r = RunDialog(
            LAYOUT_POSTER, 800,
            [&](DriverDevmode& d) {
                d.priv.unitFlags = c.metric ? 3 : 0;
                d.priv.lengthResolution = 600;
                d.priv.posterOverlap = 120;
                d.dm.dmOrientation = c.orientation;
                d.priv.layoutMode = 0;
            },
            [&](HWND dialog) {
                EXPECT_EQ(ui::Text(GetDlgItem(dialog, 817)), c.overlap);
                EXPECT_EQ(ui::Text(GetDlgItem(dialog, 812)), c.firstStyle);
                EXPECT_EQ(ui::Text(GetDlgItem(dialog, 813)), u"2 x 2");
                ui::Click(GetDlgItem(dialog, 812));
                ui::Click(GetDlgItem(dialog, IDOK));
            });
        EXPECT_EQ(r.result, IDOK);
        EXPECT_EQ(r.after.priv.layoutMode, LAYOUT_POSTER);
        EXPECT_EQ(r.after.priv.posterColumns, c.columns);
        EXPECT_EQ(r.after.priv.posterRows, c.rows);
        // The stored value must not be worked out again from the rounded text: 5 mm at 600 dots
        // per inch would give 118, so an untouched overlap would shrink with each OK.
        EXPECT_EQ(r.after.priv.posterOverlap, 120);
    }
}

// The same pattern as the booklet gutter: an entry of 5 stays as typed and becomes 25, the lower
// end, when the focus leaves.
TEST_F(LayoutDialogs, ZoomIsHeldWithinItsRangeAndTheBoxShowsItWhenLeft) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Options());
    ASSERT_TRUE(s.Opened());
    DialogRun r = RunDialog(
        LAYOUT_ZOOM, 850,
        [](DriverDevmode& d) {
            d.priv.zoomPercent = 100;
            d.priv.zoomPosition = 4;
            d.dm.dmPaperSize = kLetter;
        },
        [](HWND dialog) {
            EXPECT_EQ(ui::Text(GetDlgItem(dialog, 874)), u"(25 - 400 %)");
            // Position 4 is button 869, and position 8 is button 873, which is clicked below; for
            // both the control ID is 865 plus the position.
            EXPECT_EQ(ui::Check(GetDlgItem(dialog, 869)), static_cast<UINT>(BST_CHECKED));
            HWND zoom = GetDlgItem(dialog, 862);
            SendMessageW(zoom, EM_SETSEL, 0, -1);
            ui::Key(zoom, VK_BACK);
            ui::Type(zoom, u"5");
            EXPECT_EQ(ui::Text(zoom), u"5");  // typing is not disturbed
            ui::Key(zoom, VK_TAB);
            EXPECT_EQ(ui::Text(zoom), u"25");
            ui::Click(GetDlgItem(dialog, 873));
            ui::Click(GetDlgItem(dialog, IDOK));
        });
    EXPECT_EQ(r.result, IDOK);
    EXPECT_EQ(r.after.priv.layoutMode, LAYOUT_ZOOM);
    EXPECT_EQ(r.after.priv.zoomPercent, 25);
    EXPECT_EQ(r.after.priv.zoomPosition, 8);
}

// An output paper of 0 stands for no choice yet: the list then starts on the document's paper, and
// OK stores that paper's ID in place of the 0.
TEST_F(LayoutDialogs, FitStartsWithThePaperAsOutputPaperAndStoresTheAspectBox) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Options());
    ASSERT_TRUE(s.Opened());
    DialogRun r = RunDialog(
        LAYOUT_FIT_TO_PAPER, 700,
        [](DriverDevmode& d) {
            d.priv.outputPaperSize = 0;
            d.priv.fitKeepAspect = 1;
            d.dm.dmPaperSize = kLetter;
        },
        [](HWND dialog) {
            HWND keep = GetDlgItem(dialog, 711);
            // The box shows the opposite of the field: a fitKeepAspect of 1 leaves it unchecked,
            // and checking it stores 0.
            EXPECT_EQ(ui::Check(keep), static_cast<UINT>(BST_UNCHECKED));
            // Reads the item data, which holds the paper ID, since the position in the list is not
            // the ID.
            EXPECT_EQ(SendMessageW(GetDlgItem(dialog, 673), CB_GETITEMDATA,
                                   SendMessageW(GetDlgItem(dialog, 673), CB_GETCURSEL, 0, 0), 0),
                      kLetter);
            ui::Click(keep);
            ui::Click(GetDlgItem(dialog, IDOK));
        });
    EXPECT_EQ(r.result, IDOK);
    EXPECT_EQ(r.after.priv.layoutMode, LAYOUT_FIT_TO_PAPER);
    EXPECT_EQ(r.after.priv.fitKeepAspect, 0);
    EXPECT_EQ(r.after.priv.outputPaperSize, kLetter);
}

// The four dialogs as they look on the LX4535 in inches (goldens in
// tests/golden/, DRV_UPDATE_GOLDEN=1 writes them again).
TEST_F(LayoutDialogs, TheDialogsMatchTheirGoldens) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(DefaultsOptions());
    ASSERT_TRUE(s.Opened());
    struct Case {
        WORD layout;
        int templateId;
        const char* name;
    } cases[] = {{LAYOUT_BOOKLET, 650, "booklet"},
                 {LAYOUT_FIT_TO_PAPER, 700, "fit-to-output-paper"},
                 {LAYOUT_POSTER, 800, "poster"},
                 {LAYOUT_ZOOM, 850, "zoom"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunDialog(
            c.layout, c.templateId,
            [](DriverDevmode& d) {
                // These three settings affect what the dialogs show, so they are set for each run
                // to keep the pictures independent of the defaults and of the run before.
                d.priv.unitFlags = 0;
                d.priv.layoutMode = 0;
                d.dm.dmOrientation = DMORIENT_PORTRAIT;
            },
            [&](HWND dialog) {
                const std::string golden = std::string(DRV_SOURCE_DIR) +
                                           "/uispec/sheet/tests/golden/" + c.name + "-lx4535.png";
                const std::string actual = ::testing::TempDir() + c.name + "-lx4535.png";
                // An empty string from the comparison means the pictures match; otherwise the text
                // returned ends up in the failure message.
                EXPECT_EQ(ui::CompareWithGolden(ui::Render(dialog), golden, actual), "");
                ui::Click(GetDlgItem(dialog, IDCANCEL));
            });
    }
}

// All four dialogs run in turn on one context, each starting with a layout mode of 0, so a dialog
// that stored its own layout on Cancel would be caught here.
TEST_F(LayoutDialogs, CancelKeepsTheLayoutAndItsSettings) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Options());
    ASSERT_TRUE(s.Opened());
    struct Case {
        WORD layout;
        int templateId;
    } cases[] = {{LAYOUT_BOOKLET, 650},
                 {LAYOUT_FIT_TO_PAPER, 700},
                 {LAYOUT_POSTER, 800},
                 {LAYOUT_ZOOM, 850}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templateId);
        DialogRun r = RunDialog(
            c.layout, c.templateId, [](DriverDevmode& d) { d.priv.layoutMode = 0; },
            [](HWND dialog) { ui::Click(GetDlgItem(dialog, IDCANCEL)); });
        EXPECT_EQ(r.result, IDCANCEL);
        EXPECT_EQ(std::memcmp(&r.before, &r.after, sizeof r.before), 0);
    }
    // A layout without a dialog gives -1, which can't be mistaken for IDOK or IDCANCEL. No
    // responder is set up for this call, so nothing would close a dialog if one opened.
    EXPECT_EQ(RunLayoutDialog(LAYOUT_NUP, nullptr, g_context), -1);
}

}  // namespace
