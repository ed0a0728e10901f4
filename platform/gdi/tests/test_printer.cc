// Printer DCs over the engine's test graphics driver, found through the
// spooler: the driver receives the drawing as hooks, and a page equals the
// same page drawn into a memory DC at the driver's resolution.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "../../engine/tests/font_versions.h"
#include "../../engine/tests/testdrv.h"
#include "gdi_util.h"
#include "winplat/spooler_testing.h"
#include "winplat/testing.h"

using gditest::Canvas;

namespace {

struct Driver {
    explicit Driver(const char* path = ENGINE_TESTDRV) : h(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    void* h;
    void Configure(const TestDrvConfig& c) {
        reinterpret_cast<PFN_TestDrvConfigure>(dlsym(h, "TestDrvConfigure"))(&c);
    }
    const TestDrvStats& Stats() {
        return *reinterpret_cast<PFN_TestDrvStats>(dlsym(h, "TestDrvStatsGet"))();
    }
    void SetPalette(int kind) {
        reinterpret_cast<PFN_TestDrvSetPalette>(dlsym(h, "TestDrvSetPalette"))(kind);
    }
    const TestDrvColours& Colours() {
        return *reinterpret_cast<PFN_TestDrvColours>(dlsym(h, "TestDrvColoursGet"))();
    }
    std::vector<ULONG> Page(LONG* w, LONG* hh) {
        const ULONG* p = reinterpret_cast<PFN_TestDrvPage>(dlsym(h, "TestDrvPage"))(w, hh);
        return std::vector<ULONG>(p, p + static_cast<size_t>(*w) * *hh);
    }
    ~Driver() {
        if (h) dlclose(h);
    }
};

// The driver's last page beside the same drawing on a memory DC of the page's
// size: how many pixels differ, and how many the reference inks.
struct PageCheck {
    LONG width = 0, height = 0;
    long differ = 0, ink = 0;
    std::unique_ptr<Canvas> reference;
};

PageCheck CheckLastPage(Driver& drv, int dpi, const std::function<void(HDC)>& draw) {
    PageCheck c;
    const std::vector<ULONG> page = drv.Page(&c.width, &c.height);
    c.reference = std::make_unique<Canvas>(c.width, c.height, dpi);
    draw(c.reference->dc);
    for (LONG y = 0; y < c.height; ++y)
        for (LONG x = 0; x < c.width; ++x) {
            const uint32_t want = c.reference->At(x, y);
            c.ink += want != 0xFFFFFF;
            c.differ += (page[static_cast<size_t>(y) * c.width + x] & 0xFFFFFF) != want;
        }
    return c;
}

// Prints one page drawn by `draw` on the test printer as document `name`,
// then checks the driver's page against the same drawing on a memory DC.
void PrintAndCheckPage(Driver& drv, const char16_t* name, const std::function<void(HDC)>& draw,
                       PageCheck* check) {
    HDC dc = CreateDCW(nullptr, u"Test Printer", nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    DOCINFOW di{sizeof(DOCINFOW), name, nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &di), 0);
    ASSERT_GT(StartPage(dc), 0);
    draw(dc);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    *check = CheckLastPage(drv, dpi, draw);
}

// Prints a black ellipse under the clip `clip` sets, banded and on a
// device surface, and calls `check` after each print; a banded page prints
// as the same drawing on a memory DC.
void PrintEllipseUnderClip(Driver& drv, LONG w, LONG h, const char16_t* name,
                           const std::function<void(HDC)>& clip,
                           const std::function<void()>& check) {
    auto draw = [&](HDC dc) {
        clip(dc);
        SelectObject(dc, GetStockObject(BLACK_BRUSH));
        SelectObject(dc, GetStockObject(NULL_PEN));
        Ellipse(dc, 0, 0, w, h);
    };
    for (int vector : {0, 1}) {
        drv.Configure({vector, w, h, vector ? h : 40, 0,
                       HOOK_BITBLT | HOOK_FILLPATH | HOOK_STROKEPATH, 0, 0});
        PageCheck page;
        PrintAndCheckPage(drv, name, draw, &page);
        check();
        if (!vector) {
            EXPECT_EQ(page.differ, 0);
            EXPECT_GT(page.ink, 1000);
        }
    }
}

void Scene(HDC dc) {
    HBRUSH red = CreateSolidBrush(RGB(220, 20, 20));
    HGDIOBJ old = SelectObject(dc, red);
    SelectObject(dc, GetStockObject(NULL_PEN));
    Rectangle(dc, 10, 10, 90, 60);
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    POINT tri[3] = {{100, 10}, {180, 30}, {120, 90}};
    Polygon(dc, tri, 3);
    LOGBRUSH lb{BS_SOLID, RGB(0, 0, 200), 0};
    HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT, 5, &lb, 0, nullptr);
    SelectObject(dc, pen);
    MoveToEx(dc, 10, 120, nullptr);
    LineTo(dc, 190, 150);
    SelectObject(dc, old);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
    DeleteObject(red);
}

class GdiPrinter : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ =
            std::filesystem::temp_directory_path() / ("gdi-printer-" + std::to_string(getpid()));
        std::filesystem::create_directories(root_);
        winplat::test::SetSandboxRoot(root_.string());
        std::filesystem::path lib(ENGINE_TESTDRV);
        winplat::spooler::PrinterSetup s;
        s.name = "Test Printer";
        s.driverDir = lib.parent_path().string();
        s.driverFile = lib.filename().string();
        ASSERT_EQ(winplat::spooler::RegisterPrinter(s), 0u);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::filesystem::path root_;
};

TEST_F(GdiPrinter, PageReachesTheDriverAndEqualsAMemoryDC) {
    Driver drv;
    const LONG W = 200, H = 170;
    struct Case {
        const char* label;
        TestDrvConfig config;
    };
    const std::vector<Case> cases = {
        {"banded bitmap",
         {0, W, H, 40, 0, HOOK_BITBLT | HOOK_FILLPATH | HOOK_STROKEPATH | HOOK_TEXTOUT, 0, 0}},
        {"device surface",
         {1, W, H, H, 0, HOOK_BITBLT | HOOK_COPYBITS | HOOK_FILLPATH | HOOK_STROKEPATH, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        drv.Configure(k.config);
        int fills = drv.Stats().fillPath, strokes = drv.Stats().strokePath,
            pages = drv.Stats().sendPage;
        HDC dc = CreateDCW(nullptr, u"Test Printer", nullptr, nullptr);
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
        EXPECT_EQ(GetDeviceCaps(dc, HORZRES), W);
        int dpi = GetDeviceCaps(dc, LOGPIXELSX);
        DOCINFOW di{sizeof(DOCINFOW), u"gdi page", nullptr, nullptr, 0};
        ASSERT_GT(StartDocW(dc, &di), 0);
        ASSERT_GT(StartPage(dc), 0);
        Scene(dc);
        ASSERT_GT(EndPage(dc), 0);
        ASSERT_GT(EndDoc(dc), 0);
        EXPECT_TRUE(DeleteDC(dc));
        EXPECT_GT(drv.Stats().fillPath, fills);
        EXPECT_GT(drv.Stats().strokePath, strokes);
        EXPECT_EQ(drv.Stats().sendPage, pages + 1);
        if (k.config.vector) continue;  // a device surface keeps no page to compare
        const PageCheck c = CheckLastPage(drv, dpi, Scene);
        ASSERT_EQ(c.width, W);
        ASSERT_EQ(c.height, H);
        EXPECT_EQ(c.differ, 0);
    }
}

// A clip selected from a path reaches the driver as the path's own figures
// (its points, not a figure per row of its region) with the rule it was
// selected by; a clip selected as a region gives its outline, joined across
// rows. A rectangle that cuts a path clip cuts its figures. In every case a
// banded page prints as the same drawing on a memory DC.
TEST_F(GdiPrinter, ClipPathReachesTheDriverAsItsFiguresAndRule) {
    Driver drv;
    ASSERT_NE(drv.h, nullptr);
    const LONG W = 200, H = 170;
    struct Case {
        const char* label;
        std::function<void(HDC)> clip;
        ULONG figures, points, rule;
    } cases[] = {
        {"an even-odd frame with a hole",
         [](HDC dc) {
             SetPolyFillMode(dc, ALTERNATE);
             BeginPath(dc);
             Rectangle(dc, 10, 10, 190, 160);
             Rectangle(dc, 60, 50, 140, 120);
             EndPath(dc);
             SelectClipPath(dc, RGN_COPY);
         },
         2, 8, FP_ALTERNATEMODE},
        {"a winding star",
         [](HDC dc) {
             SetPolyFillMode(dc, WINDING);
             POINT star[5] = {{100, 5}, {160, 165}, {5, 60}, {195, 60}, {40, 165}};
             BeginPath(dc);
             Polygon(dc, star, 5);
             EndPath(dc);
             SelectClipPath(dc, RGN_COPY);
         },
         1, 5, FP_WINDINGMODE},
        {"a slanted triangle cut by a rectangle",
         [](HDC dc) {
             POINT tri[3] = {{5, 5}, {195, 40}, {60, 165}};
             BeginPath(dc);
             Polygon(dc, tri, 3);
             EndPath(dc);
             SelectClipPath(dc, RGN_COPY);
             IntersectClipRect(dc, 0, 30, 200, 100);
         },
         1, 5, FP_ALTERNATEMODE},
        {"a region: its outline",
         [](HDC dc) {
             POINT tri[3] = {{5, 5}, {195, 40}, {60, 165}};
             HRGN r = CreatePolygonRgn(tri, 3, ALTERNATE);
             SelectClipRgn(dc, r);
             DeleteObject(r);
         },
         1, 0, FP_ALTERNATEMODE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PrintEllipseUnderClip(drv, W, H, u"clip path", c.clip, [&] {
            EXPECT_EQ(drv.Stats().lastClipFigures, c.figures);
            if (c.points)
                EXPECT_EQ(drv.Stats().lastClipPoints, c.points);
            else  // an outline: its corners, two per row of slanted edge at most
                EXPECT_LT(drv.Stats().lastClipPoints, 4u * H);
            EXPECT_EQ(drv.Stats().lastClipRule, c.rule);
        });
    }
}

// A clip made by combining clips, at least one made from a path, reaches
// the driver as the combination of their figures: the points of the two
// shapes (and, but for an exclusive or, their crossings), not a point per
// row of each slanted edge of the combined region. Rectangles, other
// regions and both rules combine in every mode, selected and saved alike.
// A banded page prints as the same drawing on a memory DC.
TEST_F(GdiPrinter, CombinedClipsReachTheDriverAsTheirFigures) {
    Driver drv;
    ASSERT_NE(drv.h, nullptr);
    const LONG W = 200, H = 170;
    auto path = [](HDC dc, int fillMode, const std::vector<POINT>& pts, int mode) {
        SetPolyFillMode(dc, fillMode);
        BeginPath(dc);
        Polygon(dc, pts.data(), int(pts.size()));
        EndPath(dc);
        SelectClipPath(dc, mode);
    };
    const std::vector<POINT> tri = {{5, 5}, {195, 40}, {60, 165}};
    const std::vector<POINT> other = {{190, 10}, {150, 165}, {10, 120}};
    const std::vector<POINT> star = {{100, 5}, {160, 165}, {5, 60}, {195, 60}, {40, 165}};
    struct Case {
        const char* label;
        std::function<void(HDC)> clip;
        ULONG maxPoints;
    } cases[] = {
        {"two triangles exclusive-or'd",
         [&](HDC dc) {
             path(dc, ALTERNATE, tri, RGN_COPY);
             path(dc, ALTERNATE, other, RGN_XOR);
         },
         20},
        {"a winding star and a triangle intersected",
         [&](HDC dc) {
             path(dc, ALTERNATE, tri, RGN_COPY);
             path(dc, WINDING, star, RGN_AND);
         },
         20},
        {"a triangle and an even-odd star joined",
         [&](HDC dc) {
             path(dc, ALTERNATE, tri, RGN_COPY);
             path(dc, ALTERNATE, star, RGN_OR);
         },
         30},
        {"a triangle less a rectangle",
         [&](HDC dc) {
             path(dc, ALTERNATE, tri, RGN_COPY);
             ExcludeClipRect(dc, 50, 40, 120, 90);
         },
         12},
        {"a rectangle less a triangle, saved and restored",
         [&](HDC dc) {
             IntersectClipRect(dc, 10, 10, 190, 160);
             SaveDC(dc);
             path(dc, ALTERNATE, other, RGN_DIFF);
             RestoreDC(dc, -1);
             path(dc, ALTERNATE, tri, RGN_DIFF);
         },
         12},
        {"a triangle exclusive-or'd with the page",
         [&](HDC dc) { path(dc, ALTERNATE, tri, RGN_XOR); }, 8},
        {"a triangle and an elliptic region",
         [&](HDC dc) {
             path(dc, ALTERNATE, tri, RGN_COPY);
             HRGN r = CreateEllipticRgn(40, 30, 180, 150);
             ExtSelectClipRgn(dc, r, RGN_XOR);
             DeleteObject(r);
         },
         2 * H},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PrintEllipseUnderClip(drv, W, H, u"combined clip", c.clip, [&] {
            EXPECT_GT(drv.Stats().lastClipFigures, 0u);
            EXPECT_LE(drv.Stats().lastClipPoints, c.maxPoints);
        });
    }
}

TEST_F(GdiPrinter, EscapesAndResetBetweenPages) {
    Driver drv;
    drv.Configure(TestDrvConfig{0, 120, 90, 90, 0, HOOK_BITBLT, 0, 0});
    HDC dc = CreateDCW(nullptr, u"Test Printer", nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    // The driver answers escape 2 with the name of its library.
    WCHAR name[256] = {};
    EXPECT_GT(ExtEscape(dc, 2, 0, nullptr, sizeof name, reinterpret_cast<LPSTR>(name)), 0);
    EXPECT_NE(std::u16string(name).find(u"engine_testdrv"), std::u16string::npos);
    EXPECT_EQ(ExtEscape(dc, 2, -1, nullptr, 0, nullptr), 0);
    DOCINFOW di{sizeof(DOCINFOW), u"two pages", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &di), 0);
    ASSERT_GT(StartPage(dc), 0);
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    // Not while a page is open.
    EXPECT_EQ(ResetDCW(dc, &dm), nullptr);
    ASSERT_GT(EndPage(dc), 0);
    int resets = drv.Stats().resetPdev;
    EXPECT_EQ(ResetDCW(dc, &dm), dc);
    EXPECT_EQ(drv.Stats().resetPdev, resets + 1);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
}

TEST_F(GdiPrinter, UnknownPrinterAndCallsOutOfOrder) {
    EXPECT_EQ(CreateDCW(nullptr, u"No Such Printer", nullptr, nullptr), nullptr);
    Driver drv;
    drv.Configure(TestDrvConfig{0, 100, 100, 100, 0, HOOK_BITBLT, 0, 0});
    HDC dc = CreateDCA(nullptr, "Test Printer", nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(StartPage(dc), SP_ERROR);
    EXPECT_EQ(EndPage(dc), SP_ERROR);
    EXPECT_EQ(EndDoc(dc), SP_ERROR);
    DOCINFOA di{sizeof(DOCINFOA), "aborted", nullptr, nullptr, 0};
    ASSERT_GT(StartDocA(dc, &di), 0);
    ASSERT_GT(StartPage(dc), 0);
    EXPECT_GT(AbortDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
}

// The spooler refusing to end a job: EndDoc fails with its error once the
// driver has ended the document; AbortDoc then drops the job without calling
// the driver again, and deleting the DC instead ends it.
TEST_F(GdiPrinter, EndDocFailsWhenTheSpoolerRefusesTheEnd) {
    Driver drv;
    drv.Configure(TestDrvConfig{0, 100, 100, 100, 0, HOOK_BITBLT, 0, 0});
    for (bool abort : {true, false}) {
        SCOPED_TRACE(abort ? "aborted" : "deleted");
        HDC dc = CreateDCA(nullptr, "Test Printer", nullptr, nullptr);
        ASSERT_NE(dc, nullptr);
        DOCINFOA di{sizeof(DOCINFOA), "refused", nullptr, nullptr, 0};
        const int job = StartDocA(dc, &di);
        ASSERT_GT(job, 0);
        ASSERT_GT(StartPage(dc), 0);
        winplat::spooler::RefuseJobEnds(ERROR_WRITE_FAULT);
        const int ends = drv.Stats().endDoc;
        SetLastError(0);
        EXPECT_EQ(EndDoc(dc), SP_ERROR);
        EXPECT_EQ(GetLastError(), DWORD{ERROR_WRITE_FAULT});
        EXPECT_EQ(drv.Stats().endDoc, ends + 1);
        if (abort) {
            EXPECT_GT(AbortDoc(dc), 0);
            EXPECT_EQ(AbortDoc(dc), SP_ERROR) << "nothing is left to abort";
            EXPECT_EQ(drv.Stats().endDoc, ends + 1) << "the driver has ended already";
        }
        EXPECT_TRUE(DeleteDC(dc));
        DWORD status = 0;
        EXPECT_EQ(winplat::spooler::JobStatus(static_cast<DWORD>(job), &status, nullptr), !abort);
        if (!abort) {
            EXPECT_EQ(status & JOB_STATUS_PRINTED, DWORD{JOB_STATUS_PRINTED});
        }
    }
}

}  // namespace

// Two printers whose drivers live in different host folders, used in one
// process with their pages interleaved: each driver loads from its own folder
// and prints its own page.
TEST_F(GdiPrinter, PrintersOnDifferentDriverFoldersWorkSideBySide) {
    std::filesystem::path lib(ENGINE_TESTDRV);
    struct Side {
        std::string name;
        std::filesystem::path dir;
        std::unique_ptr<Driver> drv;
        HDC dc = nullptr;
        LONG width;
    };
    Side sides[2] = {{"Left Printer", root_ / "left-driver", nullptr, nullptr, 60},
                     {"Right Printer", root_ / "right-driver", nullptr, nullptr, 80}};
    for (Side& s : sides) {
        std::filesystem::create_directories(s.dir);
        std::filesystem::copy_file(lib, s.dir / lib.filename());
        winplat::spooler::PrinterSetup setup;
        setup.name = s.name;
        setup.driverDir = s.dir.string();
        setup.driverFile = lib.filename().string();
        ASSERT_EQ(winplat::spooler::RegisterPrinter(setup), 0u);
        // Each copy is a library of its own; the test reads its statistics.
        s.drv = std::make_unique<Driver>((s.dir / lib.filename()).c_str());
        ASSERT_NE(s.drv->h, nullptr);
        s.drv->Configure(TestDrvConfig{0, s.width, 50, 50, 0, HOOK_BITBLT | HOOK_FILLPATH, 0, 0});
    }
    for (Side& s : sides) {
        s.dc = CreateDCA(nullptr, s.name.c_str(), nullptr, nullptr);
        ASSERT_NE(s.dc, nullptr) << s.name;
        EXPECT_EQ(GetDeviceCaps(s.dc, HORZRES), s.width);
    }
    for (Side& s : sides) {
        DOCINFOA di{sizeof(DOCINFOA), s.name.c_str(), nullptr, nullptr, 0};
        ASSERT_GT(StartDocA(s.dc, &di), 0);
        ASSERT_GT(StartPage(s.dc), 0);
    }
    for (Side& s : sides) {
        SelectObject(s.dc, GetStockObject(BLACK_BRUSH));
        SelectObject(s.dc, GetStockObject(NULL_PEN));
        Rectangle(s.dc, 0, 0, s.width / 2, 20);
    }
    for (Side& s : sides) ASSERT_GT(EndPage(s.dc), 0);
    for (Side& s : sides) {
        ASSERT_GT(EndDoc(s.dc), 0);
        EXPECT_TRUE(DeleteDC(s.dc));
    }
    std::u16string paths[2];
    for (int i = 0; i < 2; ++i) {
        Side& s = sides[i];
        SCOPED_TRACE(s.name);
        const TestDrvStats& st = s.drv->Stats();
        EXPECT_EQ(st.sendPage, 1);
        paths[i].assign(st.modulePath, st.modulePathLength);
        std::string host = winplat::test::HostPathOf(paths[i]);
        ASSERT_FALSE(host.empty());
        EXPECT_TRUE(std::filesystem::equivalent(host, s.dir / lib.filename()));
        LONG w = 0, h = 0;
        std::vector<ULONG> page = s.drv->Page(&w, &h);
        ASSERT_EQ(w, s.width);
        EXPECT_EQ(page[5 * static_cast<size_t>(w) + 2] & 0xFFFFFF, 0u);
        EXPECT_EQ(page[40 * static_cast<size_t>(w) + 2] & 0xFFFFFF, 0xFFFFFFu);
    }
    EXPECT_NE(paths[0], paths[1]);
}

// ExtTextOutW with ETO_GLYPH_INDEX hands the driver the glyph indexes, marked
// as such, and draws what a memory DC draws; plain text hands it characters.
TEST_F(GdiPrinter, GlyphIndexTextReachesTheDriverAsGlyphs) {
    Driver drv;
    const LONG W = 160, H = 60;
    drv.Configure(TestDrvConfig{0, W, H, 20, 0, HOOK_BITBLT | HOOK_TEXTOUT, 0, 0});
    struct Case {
        const char* label;
        UINT options;
        std::u16string text;
        bool glyphs;
    };
    // Glyph 36 of the sans face is no character's code: its code would draw
    // another glyph.
    const std::vector<Case> cases = {
        {"glyph indexes", ETO_GLYPH_INDEX, std::u16string{36, 37, 38}, true},
        {"characters", 0, u"ABC", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        auto draw = [&](HDC dc) {
            HFONT font =
                CreateFontW(-30, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, u"Arial");
            HGDIOBJ old = SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            EXPECT_TRUE(ExtTextOutW(dc, 10, 10, k.options, nullptr, k.text.data(),
                                    static_cast<UINT>(k.text.size()), nullptr));
            SelectObject(dc, old);
            DeleteObject(font);
        };
        HDC dc = CreateDCW(nullptr, u"Test Printer", nullptr, nullptr);
        ASSERT_NE(dc, nullptr);
        int dpi = GetDeviceCaps(dc, LOGPIXELSX);
        DOCINFOW di{sizeof(DOCINFOW), u"glyphs", nullptr, nullptr, 0};
        ASSERT_GT(StartDocW(dc, &di), 0);
        ASSERT_GT(StartPage(dc), 0);
        int calls = drv.Stats().textOut;
        draw(dc);
        ASSERT_GT(EndPage(dc), 0);
        ASSERT_GT(EndDoc(dc), 0);
        EXPECT_TRUE(DeleteDC(dc));
        const TestDrvStats& st = drv.Stats();
        EXPECT_GT(st.textOut, calls);
        // A horizontal run reaches the driver whole, in one call a band.
        EXPECT_EQ(st.lastTextGlyphs, k.text.size());
        char16_t first = k.text.front();
        EXPECT_EQ(st.lastText[0], first);
        EXPECT_EQ((st.lastTextAccel & SO_GLYPHINDEX_TEXTOUT) != 0, k.glyphs);
        if (k.glyphs)
            EXPECT_EQ(st.lastGlyphs[0], static_cast<HGLYPH>(first));
        else
            EXPECT_NE(st.lastGlyphs[0], static_cast<HGLYPH>(first));
        const PageCheck c = CheckLastPage(drv, dpi, draw);
        ASSERT_EQ(c.width, W);
        ASSERT_EQ(c.height, H);
        EXPECT_GT(c.ink, 100);
        EXPECT_EQ(c.differ, 0);
    }
}

namespace {

// A run of text drawn with a font made, selected and deleted for it, as
// programs write their pages; what reached the driver: the font object's
// iUniq and iTTUniq.
struct FontRequest {
    const char16_t* face;
    int height;      // pixels of the em
    int escapement;  // tenths of a degree
};

std::pair<ULONG, ULONG_PTR> RunWithFontOfItsOwn(HDC dc, Driver& drv, const FontRequest& r) {
    HFONT font = CreateFontW(-r.height, 0, r.escapement, r.escapement, FW_NORMAL, 0, 0, 0,
                             ANSI_CHARSET, 0, 0, 0, 0, r.face);
    HGDIOBJ old = SelectObject(dc, font);
    TextOutW(dc, 20, 100, u"abc", 3);
    SelectObject(dc, old);
    DeleteObject(font);
    return {drv.Stats().lastTextFont, drv.Stats().lastTextFontFile};
}

}  // namespace

// The printer DC keeps the realisation of a font after its font object is
// deleted: the same request later in the document reaches the driver as the
// same realisation (one iUniq). The document's realisations go when it ends
// or is aborted, the driver told (DrvDestroyFont) then: it removes its
// downloaded fonts from the printer at the document's end, so keeping them
// would save the next document nothing. Every realisation of a face carries
// the face's TrueType identity (iTTUniq), whatever its size, turn or
// document, so that the driver downloads the face once for all of them.
TEST_F(GdiPrinter, AFontRequestedAgainInTheDocumentReachesTheDriverAsTheSameRealisation) {
    Driver drv;
    const FontRequest first{u"DejaVu Sans", 30, 0};
    enum class Between { kNothing, kEndDoc, kAbortDoc };
    struct Case {
        const char* label;
        FontRequest second;
        Between between;
        bool sameRealisation, sameFace;
    };
    const std::vector<Case> cases = {
        {"the same request", {u"DejaVu Sans", 30, 0}, Between::kNothing, true, true},
        {"the same request in the next document",
         {u"DejaVu Sans", 30, 0},
         Between::kEndDoc,
         false,
         true},
        {"the same request after an aborted document",
         {u"DejaVu Sans", 30, 0},
         Between::kAbortDoc,
         false,
         true},
        {"another size", {u"DejaVu Sans", 24, 0}, Between::kNothing, false, true},
        {"another size in the next document",
         {u"DejaVu Sans", 24, 0},
         Between::kEndDoc,
         false,
         true},
        {"turned", {u"DejaVu Sans", 30, 900}, Between::kNothing, false, true},
        {"another face", {u"Liberation Serif", 30, 0}, Between::kNothing, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        drv.Configure(TestDrvConfig{1, 400, 200, 200, 0, HOOK_TEXTOUT, 0, 0});
        HDC dc = CreateDCW(nullptr, u"Test Printer", nullptr, nullptr);
        ASSERT_NE(dc, nullptr);
        DOCINFOW di{sizeof(DOCINFOW), u"runs", nullptr, nullptr, 0};
        ASSERT_GT(StartDocW(dc, &di), 0);
        ASSERT_GT(StartPage(dc), 0);
        const auto a = RunWithFontOfItsOwn(dc, drv, first);
        if (k.between != Between::kNothing) {
            if (k.between == Between::kEndDoc) {
                ASSERT_GT(EndPage(dc), 0);
                ASSERT_GT(EndDoc(dc), 0);
            } else {
                ASSERT_GT(AbortDoc(dc), 0);
            }
            EXPECT_EQ(drv.Stats().destroyFont, 1);
            EXPECT_EQ(drv.Stats().lastDestroyedFont, a.first);
            ASSERT_GT(StartDocW(dc, &di), 0);
            ASSERT_GT(StartPage(dc), 0);
        }
        const auto b = RunWithFontOfItsOwn(dc, drv, k.second);
        ASSERT_GT(EndPage(dc), 0);
        const int before = drv.Stats().destroyFont;
        ASSERT_GT(EndDoc(dc), 0);
        ASSERT_NE(a.first, 0u);
        ASSERT_NE(b.first, 0u);
        EXPECT_EQ(a.first == b.first, k.sameRealisation);
        EXPECT_NE(a.second, 0u);
        EXPECT_EQ(a.second == b.second, k.sameFace);
        // What the document's last part realised goes at its end.
        const int realised = k.sameRealisation || k.between != Between::kNothing ? 1 : 2;
        EXPECT_EQ(drv.Stats().destroyFont, before + realised);
        EXPECT_EQ(drv.Stats().lastDestroyedFont, b.first);
        EXPECT_TRUE(DeleteDC(dc));
        EXPECT_EQ(drv.Stats().destroyFont, before + realised);
    }
}

// The DC keeps the 64 realisations used last: a font used again between
// runs in 64 other sizes stays, and the realisation unused longest goes when
// the 65th is made, the driver told when the page ends (the page's calls may
// still draw with it); the rest go at the document's end.
TEST_F(GdiPrinter, TheDeviceLetsTheRealisationUnusedLongestGo) {
    Driver drv;
    drv.Configure(TestDrvConfig{1, 400, 200, 200, 0, HOOK_TEXTOUT, 0, 0});
    HDC dc = CreateDCW(nullptr, u"Test Printer", nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    DOCINFOW di{sizeof(DOCINFOW), u"runs", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &di), 0);
    ASSERT_GT(StartPage(dc), 0);
    const FontRequest kept{u"DejaVu Sans", 30, 0};
    const ULONG keptUniq = RunWithFontOfItsOwn(dc, drv, kept).first;
    ASSERT_NE(keptUniq, 0u);
    std::vector<ULONG> others;
    for (int i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        others.push_back(
            RunWithFontOfItsOwn(dc, drv, FontRequest{u"Liberation Serif", 10 + i, 0}).first);
        EXPECT_EQ(RunWithFontOfItsOwn(dc, drv, kept).first, keptUniq);
    }
    EXPECT_EQ(drv.Stats().destroyFont, 0);
    ASSERT_GT(EndPage(dc), 0);
    EXPECT_EQ(drv.Stats().destroyFont, 1);
    EXPECT_EQ(drv.Stats().lastDestroyedFont, others.front());
    ASSERT_GT(EndDoc(dc), 0);
    EXPECT_EQ(drv.Stats().destroyFont, 65);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(drv.Stats().destroyFont, 65);
}

// A face file changed while a DC prints with it, between two documents or
// between two pages of one, by another file renamed over it or by writing
// it again in place with its times put back: what is drawn after the change
// is the new file's, its glyphs and advances as a copy of the new file under
// its own name draws them, under another TrueType identity.
TEST_F(GdiPrinter, AFaceFileChangedDrawsTheNewFileFromThen) {
    using fontversions::Change;
    const std::string testFonts = std::string(DRV_BINARY_DIR) + "/test-fonts";
    const auto [older, newer] =
        fontversions::SameSize(fontversions::ReadAll(testFonts + "/DejaVuSans.ttf"),
                               fontversions::ReadAll(testFonts + "/LiberationSans-Regular.ttf"));
    ASSERT_GT(older.size(), 1000u);
    // The folder's faces: "DejaVu Sans" in the file that changes, and
    // "Liberation Sans", the new file's own copy.
    const std::filesystem::path folder = root_ / "fonts";
    std::filesystem::create_directories(folder);
    const std::string face = (folder / "face.ttf").string();
    ASSERT_TRUE(fontversions::WriteAll(face, older));
    ASSERT_TRUE(fontversions::WriteAll((folder / "copy.ttf").string(), newer));
    ASSERT_TRUE(winplat::test::ApplySettings("fonts.folder = " + folder.string()));
    struct Restore {
        std::string folder;
        ~Restore() { winplat::test::ApplySettings("fonts.folder = " + folder); }
    } restore{testFonts};
    auto textIn = [](const char16_t* name) {
        return [name](HDC dc) {
            HFONT font =
                CreateFontW(-28, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, name);
            HGDIOBJ old = SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            EXPECT_TRUE(TextOutW(dc, 6, 12, u"Wag & Ray", 9));
            SelectObject(dc, old);
            DeleteObject(font);
        };
    };
    const auto asNamed = textIn(u"DejaVu Sans"), asNewCopy = textIn(u"Liberation Sans");
    struct Case {
        const char* label;
        Change how;
        bool nextDocument;
    };
    const Case cases[] = {
        {"renamed over, between documents", Change::kRenamedOver, true},
        {"written again keeping its times, between documents", Change::kWrittenKeepingTimes, true},
        {"renamed over, between pages", Change::kRenamedOver, false},
        {"written again keeping its times, between pages", Change::kWrittenKeepingTimes, false},
    };
    Driver drv;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        ASSERT_TRUE(fontversions::ChangeFile(face, older, Change::kRenamedOver));
        drv.Configure(TestDrvConfig{0, 300, 60, 60, 0, HOOK_TEXTOUT, 0, 0});
        HDC dc = CreateDCW(nullptr, u"Test Printer", nullptr, nullptr);
        ASSERT_NE(dc, nullptr);
        const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
        DOCINFOW di{sizeof(DOCINFOW), u"versions", nullptr, nullptr, 0};
        ASSERT_GT(StartDocW(dc, &di), 0);
        ASSERT_GT(StartPage(dc), 0);
        asNamed(dc);
        ASSERT_GT(EndPage(dc), 0);
        const ULONG_PTR firstFace = drv.Stats().lastTextFontFile;
        // The older file draws otherwise: the comparison tells them apart.
        EXPECT_GT(CheckLastPage(drv, dpi, asNewCopy).differ, 100);
        if (k.nextDocument) {
            ASSERT_GT(EndDoc(dc), 0);
        }
        ASSERT_TRUE(fontversions::ChangeFile(face, newer, k.how));
        if (k.nextDocument) {
            ASSERT_GT(StartDocW(dc, &di), 0);
        }
        ASSERT_GT(StartPage(dc), 0);
        asNamed(dc);
        ASSERT_GT(EndPage(dc), 0);
        ASSERT_GT(EndDoc(dc), 0);
        EXPECT_TRUE(DeleteDC(dc));
        EXPECT_NE(drv.Stats().lastTextFontFile, firstFace);
        const PageCheck c = CheckLastPage(drv, dpi, asNewCopy);
        EXPECT_GT(c.ink, 100);
        EXPECT_EQ(c.differ, 0);
    }
}

// The band bitmap is one band of the page: text and turned pictures anywhere
// on the page reach the band that holds them, not only those on the first.
TEST_F(GdiPrinter, TextAndTurnedPicturesInEveryBandReachThePage) {
    Driver drv;
    const LONG W = 200, H = 120;
    Canvas picture(24, 12);
    for (LONG y = 0; y < 12; ++y)
        for (LONG x = 0; x < 24; ++x)
            picture.bits[y * 24 + x] = (x / 4 + y / 4) % 2 ? 0x0000C0 : 0x208020;
    drv.Configure(TestDrvConfig{0, W, H, 30, 0, HOOK_BITBLT | HOOK_TEXTOUT, 0, 0});
    struct Case {
        const char* label;
        int y;  // top of the text
    };
    const std::vector<Case> cases = {
        {"first band", 2},
        {"across the first band's edge", 18},
        {"a later band only", 60},
        {"the last band", 92},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        auto draw = [&](HDC dc) {
            HFONT font =
                CreateFontW(-24, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, u"Arial");
            HGDIOBJ old = SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            EXPECT_TRUE(TextOutW(dc, 10, k.y, u"Band", 4));
            SelectObject(dc, old);
            DeleteObject(font);
            // A quarter turn and a bit, so that the picture takes the
            // resampled path.
            const int mode = SetGraphicsMode(dc, GM_ADVANCED);
            const double a = 0.5;
            const XFORM turn{static_cast<FLOAT>(std::cos(a)),
                             static_cast<FLOAT>(std::sin(a)),
                             static_cast<FLOAT>(-std::sin(a)),
                             static_cast<FLOAT>(std::cos(a)),
                             150.0f,
                             static_cast<FLOAT>(k.y)};
            EXPECT_TRUE(SetWorldTransform(dc, &turn));
            EXPECT_TRUE(StretchBlt(dc, 0, 0, 24, 12, picture.dc, 0, 0, 24, 12, SRCCOPY));
            ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
            SetGraphicsMode(dc, mode);
        };
        PageCheck c;
        ASSERT_NO_FATAL_FAILURE(PrintAndCheckPage(drv, u"bands", draw, &c));
        ASSERT_EQ(c.width, W);
        ASSERT_EQ(c.height, H);
        long pictured = 0;
        for (LONG y = 0; y < H; ++y)
            for (LONG x = 0; x < W; ++x)
                pictured += c.reference->At(x, y) == 0x0000C0 || c.reference->At(x, y) == 0x208020;
        EXPECT_GT(pictured, 100);
        EXPECT_GT(c.ink, 100);
        EXPECT_EQ(c.differ, 0);
    }
}

// AlphaBlend on a printer DC: the engine blends over what the page already
// holds and hands the driver the result as a blit; the page equals a memory
// DC's, in bands and under a clip.
TEST_F(GdiPrinter, AlphaBlendReachesTheDriverBlended) {
    Driver drv;
    const LONG W = 120, H = 90;
    struct Case {
        const char* label;
        BLENDFUNCTION blend;
        bool clip;
    };
    const std::vector<Case> cases = {
        {"constant alpha", {AC_SRC_OVER, 0, 128, 0}, false},
        {"per-pixel alpha", {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}, false},
        {"per-pixel and constant alpha, clipped", {AC_SRC_OVER, 0, 200, AC_SRC_ALPHA}, true},
    };
    // A 32-bit source whose alpha and premultiplied colour vary across it.
    Canvas src(16, 16);
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 16; ++x) {
            uint32_t a = static_cast<uint32_t>(x * 17), c = a * (y & 1);
            src.bits[y * 16 + x] = (a << 24) | (c << 16) | (a / 2);
        }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        drv.Configure(TestDrvConfig{0, W, H, 25, 0, HOOK_BITBLT | HOOK_FILLPATH, 0, 0});
        auto draw = [&](HDC dc) {
            SelectObject(dc, GetStockObject(NULL_PEN));
            SelectObject(dc, GetStockObject(GRAY_BRUSH));
            Rectangle(dc, 0, 30, W, 60);
            if (k.clip) IntersectClipRect(dc, 20, 10, 90, 70);
            EXPECT_TRUE(AlphaBlend(dc, 5, 5, 100, 80, src.dc, 0, 0, 16, 16, k.blend));
        };
        HDC dc = CreateDCW(nullptr, u"Test Printer", nullptr, nullptr);
        ASSERT_NE(dc, nullptr);
        int dpi = GetDeviceCaps(dc, LOGPIXELSX);
        DOCINFOW di{sizeof(DOCINFOW), u"alpha", nullptr, nullptr, 0};
        ASSERT_GT(StartDocW(dc, &di), 0);
        ASSERT_GT(StartPage(dc), 0);
        int blits = drv.Stats().bitBlt;
        draw(dc);
        ASSERT_GT(EndPage(dc), 0);
        ASSERT_GT(EndDoc(dc), 0);
        EXPECT_TRUE(DeleteDC(dc));
        EXPECT_GT(drv.Stats().bitBlt, blits);
        const PageCheck c = CheckLastPage(drv, dpi, draw);
        ASSERT_EQ(c.width, W);
        ASSERT_EQ(c.height, H);
        EXPECT_EQ(c.differ, 0);
        EXPECT_NE(c.reference->At(50, 40),
                  c.reference->At(50, 20));  // the blend shows over both backgrounds
    }
}

namespace {

// The colours the driver received for a solid fill and a 32-bit picture of
// one colour: the brush's colour and the picture's translated first pixel.
struct ColoursSeen {
    ULONG solid = 0xDEADBEEF, pixel = 0xDEADBEEF;
};

void FillAndBlit(HDC dc, COLORREF c) {
    HBRUSH brush = CreateSolidBrush(c);
    HGDIOBJ old = SelectObject(dc, brush);
    SelectObject(dc, GetStockObject(NULL_PEN));
    Rectangle(dc, 10, 10, 50, 40);
    SelectObject(dc, old);
    DeleteObject(brush);
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 4, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<BYTE> bits;
    for (int i = 0; i < 16; ++i)
        bits.insert(bits.end(), {GetBValue(c), GetGValue(c), GetRValue(c), 0});
    EXPECT_EQ(
        StretchDIBits(dc, 60, 10, 8, 8, 0, 0, 4, 4, bits.data(), &bi, DIB_RGB_COLORS, SRCCOPY), 4);
}

ColoursSeen PrintColour(Driver& drv, COLORREF c) {
    ColoursSeen seen;
    HDC dc = CreateDCW(nullptr, u"Test Printer", nullptr, nullptr);
    EXPECT_NE(dc, nullptr);
    if (!dc) return seen;
    DOCINFOW di{sizeof(DOCINFOW), u"colour", nullptr, nullptr, 0};
    EXPECT_GT(StartDocW(dc, &di), 0);
    EXPECT_GT(StartPage(dc), 0);
    const TestDrvColours before = drv.Colours();
    FillAndBlit(dc, c);
    EXPECT_GT(EndPage(dc), 0);
    EXPECT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    const TestDrvColours& after = drv.Colours();
    if (after.solids > before.solids) seen.solid = after.solid;
    if (after.blits > before.blits) seen.pixel = after.blitPixel;
    return seen;
}

}  // namespace

// A printer's colours are realised in the palette its driver gave: a brush's
// iSolidColor and a picture's translation both come in the driver's byte
// order, or as its palette's index on a black-and-white device, whichever
// way round its entries are.
TEST_F(GdiPrinter, ColoursArriveInTheDriversPalette) {
    Driver drv;
    const LONG W = 80, H = 60;
    const COLORREF dark = RGB(0x33, 0x66, 0xCC), light = RGB(0xE0, 0xE0, 0xE0);
    struct Case {
        const char* label;
        int palette;
        COLORREF colour;
        ULONG solid, pixel;
    };
    const std::vector<Case> cases = {
        {"blue in the low byte", kTestDrvBgr, dark, 0x3366CC, 0x3366CC},
        {"red in the low byte", kTestDrvRgb, dark, 0xCC6633, 0xCC6633},
        {"red in the low byte, gray", kTestDrvRgb, light, 0xE0E0E0, 0xE0E0E0},
        {"black then white, dark", kTestDrvBlackWhite, dark, 0, 0},
        {"black then white, light", kTestDrvBlackWhite, light, 1, 1},
        {"white then black, dark", kTestDrvWhiteBlack, dark, 1, 1},
        {"white then black, light", kTestDrvWhiteBlack, light, 0, 0},
        // A solid colour goes by its lightness (green is light, magenta
        // dark); a picture's pixels by the nearest entry.
        {"black then white, green", kTestDrvBlackWhite, RGB(0, 255, 0), 1, 0},
        {"white then black, magenta", kTestDrvWhiteBlack, RGB(255, 0, 255), 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        drv.Configure(
            TestDrvConfig{1, W, H, H, 0, HOOK_BITBLT | HOOK_COPYBITS | HOOK_FILLPATH, 0, 0});
        drv.SetPalette(k.palette);
        const ColoursSeen seen = PrintColour(drv, k.colour);
        EXPECT_EQ(seen.solid, k.solid)
            << std::hex << "brush: expected 0x" << k.solid << ", got 0x" << seen.solid;
        EXPECT_EQ(seen.pixel, k.pixel)
            << std::hex << "picture: expected 0x" << k.pixel << ", got 0x" << seen.pixel;
    }
    drv.SetPalette(kTestDrvBgr);
}

// A reset gives the device a new palette and the driver deletes the old one:
// colours follow the new one.
TEST_F(GdiPrinter, ColoursFollowThePaletteOfAReset) {
    Driver drv;
    drv.Configure(TestDrvConfig{1, 80, 60, 60, 0, HOOK_BITBLT | HOOK_FILLPATH, 0, 0});
    drv.SetPalette(kTestDrvRgb);
    HDC dc = CreateDCW(nullptr, u"Test Printer", nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    DOCINFOW di{sizeof(DOCINFOW), u"reset", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &di), 0);
    struct Step {
        const char* label;
        int palette;  // the driver's palette from a reset before the page; -1: no reset
        ULONG solid;
    };
    const Step steps[] = {{"first page", -1, 0xCC6633},
                          {"after a reset to blue in the low byte", kTestDrvBgr, 0x3366CC},
                          {"after a reset to white then black", kTestDrvWhiteBlack, 1}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.label);
        if (st.palette >= 0) {
            drv.SetPalette(st.palette);
            DEVMODEW dm{};
            dm.dmSize = sizeof dm;
            ASSERT_EQ(ResetDCW(dc, &dm), dc);
        }
        ASSERT_GT(StartPage(dc), 0);
        const int solids = drv.Colours().solids;
        FillAndBlit(dc, RGB(0x33, 0x66, 0xCC));
        ASSERT_GT(EndPage(dc), 0);
        ASSERT_GT(drv.Colours().solids, solids);
        EXPECT_EQ(drv.Colours().solid, st.solid);
    }
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    drv.SetPalette(kTestDrvBgr);
}

namespace {

// The luma of a colour (0x00RRGGBB or a COLORREF, the weights are symmetric
// enough to read either way round) as the engine's screen takes it.
int Luma(ULONG r, ULONG g, ULONG b) {
    return static_cast<int>((r * 30 + g * 59 + b * 11 + 50) / 100);
}

// One row of the colour page: in 64 x 64 boxes, three hatches over white, a
// white cross over the colour, a 2 x 2 checker of the colour and white as a
// DIB pattern, the same checker as a monochrome bitmap blitted with the
// colour as its text colour, and a DIB pattern of the colour alone beside a
// solid brush of it.
constexpr LONG kBox = 64;
constexpr int kBoxes = 8;

void ColourRow(HDC dc, COLORREF colour, int row) {
    const LONG top = row * kBox;
    auto box = [&](int i) { return RECT{i * kBox, top, (i + 1) * kBox, top + kBox}; };
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(255, 255, 255));
    const int styles[] = {HS_HORIZONTAL, HS_FDIAGONAL, HS_DIAGCROSS};
    for (int i = 0; i < 3; ++i) {
        HBRUSH h = CreateHatchBrush(styles[i], colour);
        const RECT r = box(i);
        FillRect(dc, &r, h);
        DeleteObject(h);
    }
    SetBkColor(dc, colour);
    HBRUSH cross = CreateHatchBrush(HS_CROSS, RGB(255, 255, 255));
    const RECT rc = box(3);
    FillRect(dc, &rc, cross);
    DeleteObject(cross);
    SetBkColor(dc, RGB(255, 255, 255));
    auto dibBrush = [&](bool checker) {
        std::vector<BYTE> packed(sizeof(BITMAPINFOHEADER) + 8 * 8 * 4);
        BITMAPINFOHEADER bih{sizeof(BITMAPINFOHEADER), 8, -8, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        std::memcpy(packed.data(), &bih, sizeof bih);
        auto* px = reinterpret_cast<uint32_t*>(packed.data() + sizeof bih);
        const uint32_t rgb =
            (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                px[y * 8 + x] = !checker || ((x / 2 + y / 2) % 2 == 0) ? rgb : 0xFFFFFF;
        return CreateDIBPatternBrushPt(packed.data(), DIB_RGB_COLORS);
    };
    HBRUSH pattern = dibBrush(true);
    const RECT rp = box(4);
    FillRect(dc, &rp, pattern);
    DeleteObject(pattern);
    std::vector<BYTE> bits(static_cast<size_t>(kBox) * kBox / 8);
    for (LONG y = 0; y < kBox; ++y)
        for (LONG x = 0; x < kBox; ++x)
            if ((x / 2 + y / 2) % 2)
                bits[static_cast<size_t>(y) * kBox / 8 + x / 8] |= 0x80 >> (x % 8);
    HBITMAP mono = CreateBitmap(kBox, kBox, 1, 1, bits.data());
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, mono);
    SetTextColor(dc, colour);
    BitBlt(dc, 5 * kBox, top, kBox, kBox, mem, 0, 0, SRCCOPY);
    SetTextColor(dc, RGB(0, 0, 0));
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(mono);
    HBRUSH plain = dibBrush(false);
    const RECT rd = box(6);
    FillRect(dc, &rd, plain);
    DeleteObject(plain);
    HBRUSH solid = CreateSolidBrush(colour);
    const RECT rs = box(7);
    FillRect(dc, &rs, solid);
    DeleteObject(solid);
}

}  // namespace

// Hatches, DIB pattern brushes and monochrome blits in colours between black
// and white on a 1-bit band that dithers colours: each box carries the ink
// its colours' share says (the reference is the same page drawn in colour
// on a memory DC), a pattern of one colour prints the very pixels of a solid
// brush of it, and black stays solid; a device that asks for no dithering
// keeps the colours' lightness.
TEST_F(GdiPrinter, HatchesPatternsAndMonochromeBlitsTakeTheScreenOfTheirColours) {
    Driver drv;
    auto setDither = reinterpret_cast<PFN_TestDrvSetDither>(dlsym(drv.h, "TestDrvSetDither"));
    ASSERT_NE(setDither, nullptr);
    const COLORREF colours[] = {RGB(0x80, 0x80, 0x80), RGB(0xC0, 0xC0, 0xC0), RGB(0xFF, 0xC0, 0xCB),
                                RGB(0xAD, 0xD8, 0xE6), RGB(0x00, 0xFF, 0x00), RGB(0x40, 0x40, 0x40),
                                RGB(0, 0, 0)};
    const int rows = static_cast<int>(std::size(colours));
    const LONG W = kBoxes * kBox, H = rows * kBox;
    auto scene = [&](HDC dc) {
        for (int r = 0; r < rows; ++r) ColourRow(dc, colours[r], r);
    };
    const char* what[kBoxes] = {"horizontal hatch",          "diagonal hatch", "diagonal cross",
                                "cross over the colour",     "DIB pattern",    "monochrome blit",
                                "DIB pattern of one colour", "solid brush"};
    struct Case {
        const char* label;
        int mode;
        bool screened;
    } cases[] = {
        {"realised as a dither request", kTestDrvDitherOnRealize, true},
        {"dithered by the engine when the driver asks", kTestDrvDitherByEngine, true},
        {"a device that asks for no dithering", kTestDrvNoDither, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        setDither(k.mode, HT_PATSIZE_8x8_M, 0);
        // Bands of 50 rows: boxes cross band edges.
        drv.Configure(
            TestDrvConfig{0, W, H, 50, 0, HOOK_BITBLT | HOOK_FILLPATH | HOOK_STROKEPATH, 0, 0});
        PageCheck c;
        ASSERT_NO_FATAL_FAILURE(PrintAndCheckPage(drv, u"hatches", scene, &c));
        ASSERT_EQ(c.width, W);
        ASSERT_EQ(c.height, H);
        LONG pw = 0, ph = 0;
        const std::vector<ULONG> page = drv.Page(&pw, &ph);
        auto inked = [&](LONG x, LONG y) {
            return (page[static_cast<size_t>(y) * W + x] & 0xFFFFFF) == 0;
        };
        for (int r = 0; r < rows; ++r)
            for (int b = 0; b < kBoxes; ++b) {
                SCOPED_TRACE(std::string(what[b]) + ", colour " + std::to_string(r));
                double want = 0;
                long got = 0, dark = 0;
                for (LONG y = r * kBox; y < (r + 1) * kBox; ++y)
                    for (LONG x = b * kBox; x < (b + 1) * kBox; ++x) {
                        const uint32_t v = c.reference->At(x, y);
                        const ULONG R = (v >> 16) & 0xFF, G = (v >> 8) & 0xFF, B = v & 0xFF;
                        want += 1 - Luma(R, G, B) / 255.0;
                        dark += (R * 30 + G * 59 + B * 11) / 100 < 128;
                        got += inked(x, y);
                    }
                if (!k.screened) {
                    EXPECT_EQ(got, dark) << "by lightness, as before";
                } else if (colours[r] == 0) {
                    EXPECT_EQ(got, dark) << "black stays solid";
                } else {
                    EXPECT_NEAR(static_cast<double>(got), want, 0.08 * want + 8)
                        << "ink " << got << ", the colours' share " << want;
                }
            }
        if (!k.screened) continue;
        // A pattern of one colour lies on the solid brush's screen.
        for (int r = 0; r < rows; ++r)
            for (LONG y = r * kBox; y < (r + 1) * kBox; ++y)
                for (LONG x = 0; x < kBox; ++x)
                    ASSERT_EQ(inked(6 * kBox + x, y), inked(7 * kBox + x, y))
                        << "colour " << r << " at " << x << "," << y;
    }
    setDither(0, 0, 0);
}

// A hatch over a grey fill in either background mode, with the driver
// leaving the fill to the engine: in the transparent mode the grey shows
// between the hatch's lines, in the opaque mode the background colour covers
// it. On a colour band the page equals a memory DC's; on a band that dithers
// colours the room between the lines is the very pixels of the grey alone.
TEST_F(GdiPrinter, TransparentHatchesLeaveTheFillBetweenTheirLines) {
    Driver drv;
    auto setDither = reinterpret_cast<PFN_TestDrvSetDither>(dlsym(drv.h, "TestDrvSetDither"));
    ASSERT_NE(setDither, nullptr);
    const LONG W = 128, H = 128;
    const RECT grey{8, 8, 120, 120}, hatched{20, 20, 108, 108};
    auto onLine = [](int hatch, LONG x, LONG y) {
        const LONG hx = x % 8, hy = y % 8;
        return hatch == HS_CROSS ? hx == 4 || hy == 4 : hx == hy;
    };
    struct Case {
        const char* label;
        int hatch, bkMode, dither;
    } cases[] = {
        {"transparent cross on a colour band", HS_CROSS, TRANSPARENT, 0},
        {"transparent diagonal on a colour band", HS_FDIAGONAL, TRANSPARENT, 0},
        {"opaque cross on a colour band", HS_CROSS, OPAQUE, 0},
        {"transparent cross on a band that dithers", HS_CROSS, TRANSPARENT,
         kTestDrvDitherOnRealize},
        {"transparent diagonal on a band that dithers", HS_FDIAGONAL, TRANSPARENT,
         kTestDrvDitherOnRealize},
        {"opaque diagonal on a band that dithers", HS_FDIAGONAL, OPAQUE, kTestDrvDitherOnRealize},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        setDither(k.dither, HT_PATSIZE_8x8_M, 0);
        auto scene = [&](HDC dc, bool withHatch) {
            HBRUSH g = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
            FillRect(dc, &grey, g);
            DeleteObject(g);
            if (!withHatch) return;
            SetBkMode(dc, k.bkMode);
            SetBkColor(dc, RGB(255, 255, 255));
            HBRUSH h = CreateHatchBrush(k.hatch, RGB(0, 0, 0xC0));
            HGDIOBJ old = SelectObject(dc, h);
            SelectObject(dc, GetStockObject(NULL_PEN));
            // Rectangle goes through the fill hook; one past the edges as a
            // null pen leaves them.
            Rectangle(dc, hatched.left, hatched.top, hatched.right + 1, hatched.bottom + 1);
            SelectObject(dc, old);
            SelectObject(dc, GetStockObject(BLACK_PEN));
            DeleteObject(h);
        };
        auto print = [&](bool withHatch) {
            // Bands of 50 rows: the hatch crosses band edges.
            drv.Configure(
                TestDrvConfig{0, W, H, 50, 0, HOOK_BITBLT | HOOK_FILLPATH | HOOK_STROKEPATH, 0, 0});
            HDC dc = CreateDCW(nullptr, u"Test Printer", nullptr, nullptr);
            EXPECT_NE(dc, nullptr);
            DOCINFOW di{sizeof(DOCINFOW), u"hatch", nullptr, nullptr, 0};
            EXPECT_GT(StartDocW(dc, &di), 0);
            EXPECT_GT(StartPage(dc), 0);
            scene(dc, withHatch);
            EXPECT_GT(EndPage(dc), 0);
            EXPECT_GT(EndDoc(dc), 0);
            const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
            DeleteDC(dc);
            return dpi;
        };
        print(false);
        LONG pw = 0, ph = 0;
        const std::vector<ULONG> fillOnly = drv.Page(&pw, &ph);
        const int fills = drv.Stats().fillPath;
        const int dpi = print(true);
        EXPECT_GT(drv.Stats().fillPath, fills);
        const std::vector<ULONG> page = drv.Page(&pw, &ph);
        ASSERT_EQ(pw, W);
        ASSERT_EQ(ph, H);
        long between = 0;
        for (LONG y = hatched.top; y < hatched.bottom; ++y)
            for (LONG x = hatched.left; x < hatched.right; ++x) {
                if (onLine(k.hatch, x, y)) continue;
                ++between;
                const size_t at = static_cast<size_t>(y) * W + x;
                const ULONG want = k.bkMode == TRANSPARENT ? fillOnly[at] & 0xFFFFFF : 0xFFFFFF;
                ASSERT_EQ(page[at] & 0xFFFFFF, want) << "between the lines at " << x << "," << y;
            }
        EXPECT_GT(between, 0);
        if (k.dither) continue;
        const PageCheck c = CheckLastPage(drv, dpi, [&](HDC dc) { scene(dc, true); });
        EXPECT_EQ(c.differ, 0);
    }
    setDither(0, 0, 0);
}

// Pictures whose header, destination or brush origin lies at the edges of
// LONG, each a cross hatch over a rectangle past the page's edges: the
// frame taken from the bounds, the destination's size, a hatch cell's phase
// and a brush origin moved to a band once overflowed. On a memory DC the
// hatch covers the part of the page the bounds give it, its lines where the
// origin puts them; a printer printing in bands prints the same page.
TEST_F(GdiPrinter, PicturesAtTheEdgesOfLongPlayAlikeOnMemoryAndPrinter) {
    constexpr LONG kMin = INT32_MIN, kMax = INT32_MAX, kFar = 1 << 30;
    const LONG W = 64, H = 48;
    const RECT page{0, 0, W, H}, allOfLong{kMin, kMin, kMax, kMax}, nowhere{0, 0, 0, 0};
    // A frame of 100 mm on a reference device of 10 pixels a millimetre.
    const RECTL frame{0, 0, 9999, 9999}, noFrame{0, 0, 0, 0}, bounds{0, 0, 999, 999};
    const RECTL noWidth{5, 0, 5, 9999}, across{kMin, kMin, kMax, kMax};
    const RECTL reversed{kMax, kMax, kMin, kMin}, leftOfZero{kMin, 0, 0, 999};
    const RECTL far{-kFar, -kFar, kFar, kFar}, farAcross{-kFar, -100, kFar, 1100};
    const RECTL over{-100, -100, 1100, 1100};
    const RECT rightHalf{32, 0, W, H};
    const POINT nearLowest{kMin + 3, kMin + 5};
    struct Case {
        const char* label;
        RECTL frame, bounds;
        RECT dest;
        RECTL shape;   // the hatched rectangle, in the picture's units
        RECT hatched;  // where the page shows it
        POINT org = {0, 0};
        int bkMode = TRANSPARENT;
    } cases[] = {
        {"no frame, bounds across all of LONG", noFrame, across, page, far, {16, 12, 48, 36}},
        {"no-width frame, bounds 2^31 across", noWidth, leftOfZero, page, farAcross, rightHalf},
        {"no frame, bounds reversed across all of LONG", noFrame, reversed, page, far, nowhere},
        // The frame's 1000 pixels spread over 2^32: 500 falls on the page.
        {"a destination across all of LONG", frame, bounds, allOfLong, {499, 499, 501, 501}, page},
        {"brush origin at the lowest LONG", frame, bounds, page, over, page, {kMin, kMin}},
        {"opaque, origin past the lowest LONG", frame, bounds, page, over, page, nearLowest,
         OPAQUE},
        {"brush origin at the highest LONG", frame, bounds, page, over, page, {kMax, kMax}},
    };
    Driver drv;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        using E = gditest::EmfBuilder;
        E b(k.frame);
        std::memcpy(b.data.data() + offsetof(ENHMETAHEADER, rclBounds), &k.bounds, sizeof k.bounds);
        b.Add(EMR_SETBKMODE, {static_cast<uint32_t>(k.bkMode)});
        b.Add(EMR_SETBKCOLOR, {RGB(0xFF, 0xFF, 0)});
        b.Add(EMR_SETBRUSHORGEX, {E::L(k.org.x), E::L(k.org.y)});
        b.Add(EMR_CREATEBRUSHINDIRECT, {1, BS_HATCHED, RGB(0, 0, 0xC0), HS_CROSS});
        b.Add(EMR_SELECTOBJECT, {1});
        b.Add(EMR_SELECTOBJECT, {ENHMETA_STOCK_OBJECT | NULL_PEN});
        b.Add(EMR_RECTANGLE,
              {E::L(k.shape.left), E::L(k.shape.top), E::L(k.shape.right), E::L(k.shape.bottom)});
        const std::vector<uint8_t> bytes = b.Finish();
        HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
        ASSERT_NE(emf, nullptr);
        auto play = [&](HDC dc) { EXPECT_TRUE(PlayEnhMetaFile(dc, emf, &k.dest)); };

        // Bands of 20 rows: every band after the first moves the origin.
        drv.Configure(
            TestDrvConfig{0, W, H, 20, 0, HOOK_BITBLT | HOOK_FILLPATH | HOOK_STROKEPATH, 0, 0});
        PageCheck c;
        ASSERT_NO_FATAL_FAILURE(PrintAndCheckPage(drv, u"edges", play, &c));
        ASSERT_EQ(c.width, W);
        ASSERT_EQ(c.height, H);
        EXPECT_EQ(c.differ, 0) << "the printed page differs from the memory DC's";

        // The cross's lines lie four past the origin in its 8-pixel cell;
        // INT32_MIN is a whole number of cells.
        auto cell = [](LONG v, LONG org) { return ((int64_t{v} - org) % 8 + 8) % 8; };
        // A pixel beside an edge of the hatch inside the page may go either way.
        auto near = [](LONG v, LONG edge, LONG size) {
            return edge > 0 && edge < size && v >= edge - 1 && v <= edge;
        };
        const RECT& h = k.hatched;
        const Canvas& m = *c.reference;
        long wrong = 0;
        for (LONG y = 0; y < H; ++y)
            for (LONG x = 0; x < W; ++x) {
                if (h.right > h.left && (near(x, h.left, W) || near(x, h.right, W) ||
                                         near(y, h.top, H) || near(y, h.bottom, H)))
                    continue;
                const bool in = x >= h.left && x < h.right && y >= h.top && y < h.bottom;
                const bool line = cell(x, k.org.x) == 4 || cell(y, k.org.y) == 4;
                const uint32_t want = !in                  ? 0xFFFFFFu
                                      : line               ? 0x0000C0u
                                      : k.bkMode == OPAQUE ? 0xFFFF00u
                                                           : 0xFFFFFFu;
                wrong += m.At(x, y) != want;
            }
        EXPECT_EQ(wrong, 0) << "pixels off the hatch the bounds and origin give";
        DeleteEnhMetaFile(emf);
    }
}
