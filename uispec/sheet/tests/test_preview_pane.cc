// The preview pane drawn over a real sheet: a fixture page that the test
// puts first carries the pane over the sheet's own context, so that a test
// can set the DEVMODE it shows and read the picture back. One sheet serves
// the whole suite.
#include <cstring>
#include <memory>
#include <string>

#include "page_factory.h"
#include "preview_layers.h"
#include "prop_page.h"
#include "session_context.h"
#include "uispec/src/paper_queries.h"
#include "uispec/src/user_paper.h"
#include "sheet_test_util.h"
#include "winplat/windows.h"

namespace {

using namespace sheettest;

constexpr UINT kFixtureTemplate = 4100;
constexpr SHORT kLetter = 1, kA3 = 8;

HMODULE g_module = nullptr;

class CPanePage : public CProfilePropPage {
  public:
    explicit CPanePage(uispec::UiSessionContext* c) : CProfilePropPage(kFixtureTemplate, c) {
        psp.hInstance = g_module;
    }
    ~CPanePage() override;
    BOOL OnSetActive() override {
        OnSetActiveBase();
        return TRUE;
    }
};

CPanePage* g_pane = nullptr;
CPanePage::~CPanePage() {
    if (g_pane == this) g_pane = nullptr;
}

class PreviewPane : public SheetTest {
  protected:
    static void SetUpTestSuite() { OpenSuiteSheet("LX4535", false); }
    // The suite's sheet over the model's defaults, with its finisher 1
    // (staple and punch) recorded as installed when asked.
    static void OpenSuiteSheet(const std::string& model, bool finisher) {
        if (!Built()) return;
        ModelSheetOptions o = DefaultsOptions(model);
        o.driverFiles.push_back({std::string(SHEET_FIXTURE_DIR) + "/WPTSHP01.so", "WPTSHP01.so"});
        o.settings = {"country = 1"};
        o.deferOpen = true;
        sheet_ = new ModelSheet(o);
        if (finisher) {
            uispec::InstalledOptionEntry unit{};
            unit.optionType = uispec::kOptionFinisher;
            unit.optionId = 1;
            unit.installed = 0x30001;  // installed, with staple and punch
            unit.configurable = 1;
            EXPECT_EQ(SetPrinterDataW(sheet_->Printer(), const_cast<LPWSTR>(u"InstallOption"),
                                      REG_BINARY, reinterpret_cast<BYTE*>(&unit), sizeof unit),
                      0u);
        }
        uispec::testing::SetBeforePages([](const PropPageParams& p) {
            if (!g_module) {
                const std::u16string path = winplat::test::DriverFolderPath() + u"\\WPTSHP01.DLL";
                g_module = LoadLibraryW(path.c_str());
            }
            uispec::UiSessionContext* c = uispec::CreateUiSessionContext(&p);
            ASSERT_NE(c, nullptr);
            g_pane = new CPanePage(c);
            EXPECT_NE(uispec::AddPageToSheet(g_pane, p.comPropSheet, p.comPropSheetHandle),
                      nullptr);
        });
        sheet_->Open();
        uispec::testing::SetBeforePages(nullptr);
    }
    static void TearDownTestSuite() {
        delete sheet_;
        sheet_ = nullptr;
        if (g_module) FreeLibrary(g_module);
        g_module = nullptr;
    }
    void SetUp() override {
        SheetTest::SetUp();
        if (!Built()) GTEST_SKIP() << "sample models or driver libraries not built";
        ASSERT_TRUE(sheet_ && sheet_->Opened());
        ASSERT_NE(g_pane, nullptr);
        dm_ = reinterpret_cast<DriverDevmode*>(g_pane->preview.devmode());
        ASSERT_NE(dm_, nullptr);
        saved_ = *dm_;
    }
    void TearDown() override {
        if (dm_) *dm_ = saved_;
        SheetTest::TearDown();
    }
    ui::Image Pane() {
        g_pane->preview.InvalidatePreview();
        return ui::Render(g_pane->preview.m_hWnd);
    }
    // A plain Letter job as the first picture of every case.
    void Reset() {
        *dm_ = saved_;
        dm_->dm.dmPaperSize = kLetter;
        dm_->dm.dmOrientation = DMORIENT_PORTRAIT;
        dm_->dm.dmDuplex = DMDUP_SIMPLEX;
        dm_->priv.outputPaperSize = 0;
        dm_->priv.layoutMode = LAYOUT_NONE;
    }
    static std::string Golden(const std::string& name) {
        return std::string(DRV_SOURCE_DIR) + "/uispec/sheet/tests/golden/pane-" + name + ".png";
    }
    static std::string Actual(const std::string& name) {
        return ::testing::TempDir() + "pane-" + name + ".png";
    }

    static ModelSheet* sheet_;
    DriverDevmode* dm_ = nullptr;
    DriverDevmode saved_{};
};
ModelSheet* PreviewPane::sheet_ = nullptr;

struct PictureCase {
    const char* name;
    void (*edit)(DriverDevmode&);
};

TEST_F(PreviewPane, LayoutPicturesMatchTheirGoldens) {
    const PictureCase cases[] = {
        {"letter", [](DriverDevmode&) {}},
        {"nup4-solid",
         [](DriverDevmode& d) {
             d.priv.layoutMode = LAYOUT_NUP;
             d.priv.pagesPerSheet = 4;
             d.priv.pageOrder = 0;
             d.priv.borderStyle = 1;
         }},
        {"nup2",
         [](DriverDevmode& d) {
             d.priv.layoutMode = LAYOUT_NUP;
             d.priv.pagesPerSheet = 2;
             d.priv.pageOrder = 0;
         }},
        {"booklet-left",
         [](DriverDevmode& d) {
             d.priv.layoutMode = LAYOUT_BOOKLET;
             d.priv.bookletBinding = 1;
             d.dm.dmDuplex = DMDUP_VERTICAL;
         }},
        {"zoom120-at8",
         [](DriverDevmode& d) {
             d.priv.layoutMode = LAYOUT_ZOOM;
             d.priv.zoomPercent = 120;
             d.priv.zoomPosition = 8;
         }},
        {"zoom30",
         [](DriverDevmode& d) {
             d.priv.layoutMode = LAYOUT_ZOOM;
             d.priv.zoomPercent = 30;
             d.priv.zoomPosition = 4;
         }},
        {"poster2x2",
         [](DriverDevmode& d) {
             d.priv.layoutMode = LAYOUT_POSTER;
             d.priv.posterColumns = d.priv.posterRows = 2;
         }},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        c.edit(*dm_);
        EXPECT_EQ(ui::CompareWithGolden(Pane(), Golden(c.name), Actual(c.name)), "");
    }
}

TEST_F(PreviewPane, MarksAndLooksMatchTheirGoldens) {
    const PictureCase cases[] = {
        {"long-edge-margin",
         [](DriverDevmode& d) {
             d.dm.dmDuplex = DMDUP_VERTICAL;
             d.priv.duplexMargin = 300;
         }},
        {"grayscale", [](DriverDevmode& d) { d.priv.colorMode = 1; }},
        {"mirror",
         [](DriverDevmode& d) {
             d.priv.modelFeatures5 |= MF5_MIRROR_IMAGE;
             d.priv.mirrorImage = 1;
         }},
        {"reverse-portrait", [](DriverDevmode& d) { d.priv.rotate180 = 1; }},
        {"staple",
         [](DriverDevmode& d) {
             d.priv.modelFeatures1 |= 0x10000;
             d.priv.staple = 2;
         }},
        {"a3-to-letter",
         [](DriverDevmode& d) {
             d.dm.dmPaperSize = kA3;
             d.priv.outputPaperSize = kLetter;
         }},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        c.edit(*dm_);
        EXPECT_EQ(ui::CompareWithGolden(Pane(), Golden(c.name), Actual(c.name)), "");
    }
}

// Differences between two pictures, as their bounding box.
RECT DiffBox(const ui::Image& a, const ui::Image& b) {
    RECT r{a.width, a.height, -1, -1};
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.At(x, y) != b.At(x, y)) {
                r.left = std::min<LONG>(r.left, x), r.top = std::min<LONG>(r.top, y);
                r.right = std::max<LONG>(r.right, x), r.bottom = std::max<LONG>(r.bottom, y);
            }
    return r;
}

// An anchor past the nine known ones places the zoomed page as the centre
// does; only the icon row, which names the nine, differs. The corner anchor
// shows that the picture follows the anchor at all.
TEST_F(PreviewPane, AnchorsPastTheNineShowTheCentre) {
    auto zoomed = [&](WORD position) {
        Reset();
        dm_->priv.layoutMode = LAYOUT_ZOOM;
        dm_->priv.zoomPercent = 120;
        dm_->priv.zoomPosition = position;
        return Pane();
    };
    const ui::Image centre = zoomed(4);
    const LONG iconRowTop = 250;  // the first icon row starts at 253
    const RECT corner = DiffBox(zoomed(0), centre);
    EXPECT_LT(corner.top, iconRowTop);
    for (WORD position : {9, 10, 255, 65535}) {
        SCOPED_TRACE(position);
        const ui::Image past = zoomed(position);
        ASSERT_EQ(past.width, centre.width);
        ASSERT_EQ(past.height, centre.height);
        const RECT d = DiffBox(past, centre);
        if (d.bottom >= 0) {
            EXPECT_GE(d.top, iconRowTop);
        }
    }
}

// As many entries as the row holds: zoom (fit would exclude it) with every
// other setting changed from the model's defaults, in two rows of seven.
TEST_F(PreviewPane, FourteenIconsFillBothRows) {
    Reset();
    const ui::Image none = Pane();
    const PrivateDevmode& d = g_pane->context()->defaultDevmode.priv;
    PrivateDevmode& p = dm_->priv;
    dm_->dm.dmDuplex = DMDUP_VERTICAL;
    p.duplexMargin = 0;
    p.layoutMode = LAYOUT_ZOOM;
    p.zoomPercent = 100;
    p.zoomPosition = 4;
    p.modelFeatures1 |= 0x400000 | 0x800000 | 0x1000 | 0x2000000 | 0x10000;
    p.modelFeatures2 |=
        MF2_GRAPHICS_MODE | MF2_HALFTONE | MF2_COLOR | MF2_TONER_SAVE | MF2_TEXT_AS_BLACK;
    p.coverFlags = 3;
    dm_->dm.dmCopies = 2;
    p.reverseOrder = 1;
    p.jobType = d.jobType == 2 ? 1 : 2;
    p.modelFeatures1 |= 0x1000000;
    p.graphicsMode = d.graphicsMode == 1 ? 0 : 1;
    p.halftone = d.halftone == 1 ? 2 : 1;
    p.printQualityMode = d.printQualityMode == 2 ? 3 : 2;
    p.colorMode = 2;
    p.tonerSave = d.tonerSave == 1 ? 0 : 1;
    p.textAsBlack = d.textAsBlack == 1 ? 0 : 1;
    p.watermarkFlags = 0x2;
    p.overlayFlags = 0x1;
    const std::vector<UINT> icons =
        uispec::CollectStatusIcons(*dm_, g_pane->context()->defaultDevmode, true, true);
    EXPECT_EQ(icons.size(), 14u);
    const ui::Image full = Pane();
    EXPECT_EQ(ui::CompareWithGolden(full, Golden("fourteen-icons"), Actual("fourteen-icons")), "");
    // The icons below the paper: slot k of row one at (8 + 35k, 253), row
    // two at 290, icons of 32 pixels.
    RECT rows{full.width, full.height, -1, -1};
    for (int y = 250; y < full.height; ++y)
        for (int x = 0; x < full.width; ++x)
            if (full.At(x, y) != none.At(x, y)) {
                rows.left = std::min<LONG>(rows.left, x), rows.top = std::min<LONG>(rows.top, y);
                rows.right = std::max<LONG>(rows.right, x);
                rows.bottom = std::max<LONG>(rows.bottom, y);
            }
    EXPECT_GE(rows.top, 253);
    EXPECT_LT(rows.top, 253 + 32);
    EXPECT_GE(rows.bottom, 290);
    EXPECT_LT(rows.bottom, 290 + 32);
    EXPECT_GE(rows.left, 8);
    EXPECT_LT(rows.left, 8 + 32);
    EXPECT_GE(rows.right, 8 + 35 * 6);
    EXPECT_LT(rows.right, 8 + 35 * 6 + 32);
    // Nothing between the rows.
    for (int y = 253 + 32; y < 290; ++y)
        for (int x = 0; x < full.width; ++x)
            EXPECT_EQ(full.At(x, y), none.At(x, y)) << x << "," << y;
}

TEST_F(PreviewPane, TheBorderGridIsARectangleWithLinesThroughTheCentre) {
    Reset();
    dm_->priv.layoutMode = LAYOUT_NUP;
    dm_->priv.pagesPerSheet = 4;
    dm_->priv.borderStyle = 0;
    const ui::Image off = Pane();
    dm_->priv.borderStyle = 1;
    const ui::Image on = Pane();
    ASSERT_EQ(on.width, off.width);
    const RECT box = DiffBox(off, on);
    ASSERT_LT(box.left, box.right);
    // Every changed pixel lies on the rectangle's edges or on the two lines.
    const uint32_t black = 0;
    for (int y = 0; y < on.height; ++y)
        for (int x = 0; x < on.width; ++x) {
            if (on.At(x, y) == off.At(x, y)) continue;
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(on.At(x, y), black);
            EXPECT_TRUE(x == box.left || x == box.right || y == box.top || y == box.bottom ||
                        x == 127 || y == 139);
        }
    // The lines run through the picture's centre from edge to edge (the
    // order arrows, drawn over them, cross them in a few places).
    int down = 0, across = 0;
    for (int y = box.top; y <= box.bottom; ++y) down += on.At(127, y) == black;
    for (int x = box.left; x <= box.right; ++x) across += on.At(x, 139) == black;
    EXPECT_GE(down * 10, (box.bottom - box.top + 1) * 9);
    EXPECT_GE(across * 10, (box.right - box.left + 1) * 9);
}

TEST_F(PreviewPane, IconSlotsSitInTwoRowsOfSeven) {
    Reset();
    const ui::Image none = Pane();
    // Copies and a watermark: the first two slots.
    dm_->dm.dmCopies = 2;
    dm_->priv.watermarkFlags = 0x2;
    const ui::Image two = Pane();
    const RECT box = DiffBox(none, two);
    // Slot k at (8 + 35k, 253): slots 0 and 1, icons of 32 pixels.
    EXPECT_GE(box.left, 8);
    EXPECT_LE(box.left, 8 + 35);
    EXPECT_LE(box.right, 8 + 35 + 31);
    EXPECT_GE(box.top, 253);
    EXPECT_LE(box.bottom, 253 + 31);
}

TEST_F(PreviewPane, TheMirroredPaperIsThePlainOneFlipped) {
    Reset();
    // One page with the duplex mark, so that the picture is not symmetric.
    dm_->priv.layoutMode = LAYOUT_ZOOM;
    dm_->priv.zoomPercent = 120;
    dm_->priv.zoomPosition = 0;
    const ui::Image plain = Pane();
    dm_->priv.modelFeatures5 |= MF5_MIRROR_IMAGE;
    dm_->priv.mirrorImage = 1;
    const ui::Image mirrored = Pane();
    const RECT box = DiffBox(plain, mirrored);
    ASSERT_LT(box.left, box.right) << "the picture did not change";
    // Within the changed area, each row is the plain row reversed about the
    // paper's centre.
    const int sum = box.left + box.right;
    int mismatches = 0;
    for (int y = box.top; y <= box.bottom; ++y)
        for (int x = box.left; x <= box.right; ++x)
            if (mirrored.At(x, y) != plain.At(sum - x, y)) ++mismatches;
    EXPECT_EQ(mismatches, 0);
}

// Ink (anything darker than mid-grey) within rows [top, bottom) of the
// size text's line.
int InkRows(const ui::Image& image, int top, int bottom) {
    int rows = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 16; x < 238; ++x)
            if ((image.At(x, y) & 0xFF) < 0x80) {
                ++rows;
                break;
            }
    return rows;
}

TEST_F(PreviewPane, ASizeTextWiderThanItsLineIsSplit) {
    uispec::UiSessionContext* c = g_pane->context();
    ASSERT_NE(c->userPapers, nullptr);
    uispec::UserPaperRecord r{};
    std::strcpy(r.name, "A rather long user paper name");
    r.metric = 1;
    r.widthMm10 = 1000, r.lengthMm10 = 1500;
    ASSERT_TRUE(c->userPapers->Add(&r));
    const uispec::UserPaperRecord* added =
        c->userPapers->FindByName(u"A rather long user paper name");
    ASSERT_NE(added, nullptr);
    Reset();
    const ui::Image one = Pane();
    dm_->dm.dmPaperSize = static_cast<SHORT>(added->paperId);
    const ui::Image two = Pane();
    // The text line's middle is 24: one line straddles it, two lines leave
    // it clear with ink above and below.
    EXPECT_GT(InkRows(one, 20, 28), 0);
    EXPECT_GT(InkRows(two, 11, 24), 0);
    EXPECT_GT(InkRows(two, 25, 37), 0);
    EXPECT_EQ(ui::CompareWithGolden(two, Golden("split-text"), Actual("split-text")), "");
}

// Contents narrower or lower than the window, and anchors past the nine
// known ones, draw without reading outside the content.
TEST_F(PreviewPane, OddZoomsDrawWithinTheContent) {
    const struct {
        SHORT percent;
        WORD position;
    } cases[] = {{25, 0}, {75, 2}, {90, 6}, {0, 4}, {-20, 4}, {32767, 9}, {350, 65535}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.percent) + "@" + std::to_string(c.position));
        Reset();
        dm_->priv.layoutMode = LAYOUT_ZOOM;
        dm_->priv.zoomPercent = c.percent;
        dm_->priv.zoomPosition = c.position;
        // Only the pane is painted: what matters is that it draws at all.
        g_pane->preview.InvalidatePreview();
        EXPECT_TRUE(UpdateWindow(g_pane->preview.m_hWnd));
    }
}

// The colour model's paper in colour and in grayscale.
class ColourModelPane : public PreviewPane {
  protected:
    static void SetUpTestSuite() { OpenSuiteSheet("LXC4530", false); }
};

TEST_F(ColourModelPane, ColourAndGrayscaleMatchTheirGoldens) {
    const PictureCase cases[] = {
        {"lxc4530-colour", [](DriverDevmode& d) { d.priv.colorMode = 2; }},
        {"lxc4530-grayscale", [](DriverDevmode& d) { d.priv.colorMode = 1; }},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        c.edit(*dm_);
        EXPECT_EQ(ui::CompareWithGolden(Pane(), Golden(c.name), Actual(c.name)), "");
    }
    Reset();
    dm_->priv.colorMode = 2;
    const ui::Image colour = Pane();
    dm_->priv.colorMode = 1;
    EXPECT_NE(Pane().pixels, colour.pixels);
}

// Staples and punch holes as the installed finisher makes them.
class FinisherPane : public PreviewPane {
  protected:
    static void SetUpTestSuite() { OpenSuiteSheet("LX4535", true); }
};

TEST_F(FinisherPane, StapleAndPunchMatchTheirGolden) {
    Reset();
    dm_->priv.modelFeatures1 |= 0x10000 | 0x40000;  // staple and punch offered
    dm_->priv.staple = 2;
    dm_->priv.punch = 1;
    const uispec::PreviewLayers layers = uispec::ChoosePreviewLayers(
        *dm_,
        [](const void* c, const DriverDevmode& dm, int position) {
            const auto* context = static_cast<const uispec::UiSessionContext*>(c);
            return uispec::GetPunchHoleCount(&context->modelBinding, context->installedOptions, &dm,
                                             position);
        },
        g_pane->context());
    EXPECT_NE(layers.staple, 0u);
    EXPECT_NE(layers.punch, 0u);
    EXPECT_EQ(ui::CompareWithGolden(Pane(), Golden("staple-punch"), Actual("staple-punch")), "");
}

}  // namespace
