// Device-context state and drawing on memory DCs: transforms, map modes,
// saved states, clipping, text placement, DIB formats and the export tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "gdi_util.h"
#include "winplat/winddi.h"  // the binary raster operations

using gditest::Canvas;

namespace {

TEST(GdiTransform, QuarterTurnMapsCornersExactly) {
    Canvas c(100, 100);
    ASSERT_EQ(SetGraphicsMode(c.dc, GM_ADVANCED), GM_COMPATIBLE);
    // A quarter turn about the origin, then moved right by 80.
    XFORM q{0, 1, -1, 0, 80, 0};
    // With this matrix x' = 80 - y and y' = x, so the corner (40, 20) goes to (60, 40).
    ASSERT_TRUE(SetWorldTransform(c.dc, &q));
    POINT pts[4] = {{0, 0}, {40, 0}, {40, 20}, {0, 20}};
    ASSERT_TRUE(LPtoDP(c.dc, pts, 4));
    const POINT want[4] = {{80, 0}, {80, 40}, {60, 40}, {60, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pts[i].x, want[i].x);
        EXPECT_EQ(pts[i].y, want[i].y);
    }
    // A filled rectangle lands on exactly the turned area.
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    ASSERT_TRUE(Rectangle(c.dc, 0, 0, 40, 20));
    // The 40 by 20 rectangle comes out 20 wide and 40 high. Ink's right and bottom are exclusive,
    // so they equal the turned corners without a pixel added.
    RECT ink = c.Ink();
    EXPECT_EQ(ink.left, 60);
    EXPECT_EQ(ink.top, 0);
    EXPECT_EQ(ink.right, 80);
    EXPECT_EQ(ink.bottom, 40);
    // The compatible mode refuses a world transform; leaving the advanced mode needs identity.
    EXPECT_EQ(SetGraphicsMode(c.dc, GM_COMPATIBLE), 0);
    ASSERT_TRUE(ModifyWorldTransform(c.dc, nullptr, MWT_IDENTITY));
    // Returning GM_ADVANCED as the previous mode also shows that the refused call above changed
    // nothing.
    EXPECT_EQ(SetGraphicsMode(c.dc, GM_COMPATIBLE), GM_ADVANCED);
    EXPECT_FALSE(SetWorldTransform(c.dc, &q));
    // A zero determinant has no inverse, so device points could not be taken back to logical ones.
    // The advanced mode is set again first, so that the matrix is the reason for the refusal and
    // not the mode.
    XFORM singular{0, 0, 0, 0, 0, 0};
    SetGraphicsMode(c.dc, GM_ADVANCED);
    EXPECT_FALSE(SetWorldTransform(c.dc, &singular));
}

TEST(GdiTransform, CombineAppliesTheFirstThenTheSecond) {
    // A scale by 2 in x, then a quarter turn, then a move: a point goes
    // through them in that order.
    const XFORM scale{2, 0, 0, 1, 0, 0}, turn{0, 1, -1, 0, 0, 0}, move{1, 0, 0, 1, 5, 7};
    // Points are row vectors here: x' = x * eM11 + y * eM21 + eDx, and y' = x * eM12 + y * eM22 +
    // eDy. The expectations below write this out by hand for the point (3, 1).
    XFORM a{}, b{};
    ASSERT_TRUE(CombineTransform(&a, &scale, &turn));
    ASSERT_TRUE(CombineTransform(&b, &a, &move));
    // (3, 1) -> (6, 1) -> (-1, 6) -> (4, 13)
    EXPECT_FLOAT_EQ(3 * b.eM11 + 1 * b.eM21 + b.eDx, 4);
    EXPECT_FLOAT_EQ(3 * b.eM12 + 1 * b.eM22 + b.eDy, 13);
    // The order matters: the turn first, then the scale.
    XFORM c{};
    // Now (3, 1) turns to (-1, 3), and the scale doubles x to give (-2, 3).
    ASSERT_TRUE(CombineTransform(&c, &turn, &scale));
    EXPECT_FLOAT_EQ(3 * c.eM11 + 1 * c.eM21, -2);
    EXPECT_FLOAT_EQ(3 * c.eM12 + 1 * c.eM22, 3);
    // The result may be one of the inputs.
    XFORM same = scale;
    // The result overwrites the first input, so both inputs have to be read before anything is
    // stored. Here eM12 is the scale's 2 times the turn's 1.
    ASSERT_TRUE(CombineTransform(&same, &same, &turn));
    EXPECT_FLOAT_EQ(same.eM12, 2);
    EXPECT_FALSE(CombineTransform(nullptr, &scale, &turn));
    EXPECT_FALSE(CombineTransform(&c, nullptr, &turn));
}

TEST(GdiTransform, MapModesAndExtents) {
    // Each case takes the point in to device units and back. A zero wext.cx or vext.cx means that
    // the extent is left at the mode's own. The metric modes have y pointing up, which is why a
    // negative y in gives a positive one in want.
    struct Case {
        const char* label;
        int mode;
        SIZE wext, vext;
        POINT worg, vorg;
        POINT in, want;
    };
    // 254 dpi: a pixel is a tenth of a millimetre.
    const std::vector<Case> cases = {
        {"text", MM_TEXT, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {12, 34}, {12, 34}},
        {"lometric", MM_LOMETRIC, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {100, -50}, {100, 50}},
        {"himetric", MM_HIMETRIC, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1000, -500}, {100, 50}},
        {"twips", MM_TWIPS, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1440, -720}, {254, 127}},
        {"anisotropic",
         MM_ANISOTROPIC,
         {1000, 500},
         {200, -100},
         {0, 0},
         {0, 100},
         {500, 250},
         {100, 50}},
        {"anisotropic origins",
         MM_ANISOTROPIC,
         {10, 10},
         {20, 30},
         {5, 5},
         {7, 9},
         {6, 6},
         {9, 12}},
        {"isotropic takes the smaller scale",
         MM_ISOTROPIC,
         {100, 100},
         {200, 50},
         {0, 0},
         {0, 0},
         {100, 100},
         {50, 50}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        // A fresh DC per case keeps one case's extents and origins out of the next. At 254 dpi an
        // inch of 1440 twips is 254 pixels.
        Canvas c(400, 400, 254);
        ASSERT_NE(SetMapMode(c.dc, k.mode), 0);
        if (k.wext.cx) {
            // The window extent goes in before the viewport's, the order MM_ISOTROPIC requires for
            // its fitting. Its case has scales of 200/100 and 50/100; the smaller, 0.5, serves
            // both axes and takes (100, 100) to (50, 50).
            ASSERT_TRUE(SetWindowExtEx(c.dc, k.wext.cx, k.wext.cy, nullptr));
        }
        if (k.vext.cx) {
            ASSERT_TRUE(SetViewportExtEx(c.dc, k.vext.cx, k.vext.cy, nullptr));
        }
        SetWindowOrgEx(c.dc, k.worg.x, k.worg.y, nullptr);
        SetViewportOrgEx(c.dc, k.vorg.x, k.vorg.y, nullptr);
        POINT p = k.in;
        // The mapping is (in - worg) * vext / wext + vorg. For the case with origins, x is (6 - 5)
        // * 20 / 10 + 7 = 9 and y is (6 - 5) * 30 / 10 + 9 = 12.
        ASSERT_TRUE(LPtoDP(c.dc, &p, 1));
        EXPECT_EQ(p.x, k.want.x);
        EXPECT_EQ(p.y, k.want.y);
        // p still holds the device point, so this is a round trip. The cases use points that map
        // to whole pixels, so nothing is lost to rounding.
        ASSERT_TRUE(DPtoLP(c.dc, &p, 1));
        EXPECT_EQ(p.x, k.in.x);
        EXPECT_EQ(p.y, k.in.y);
    }
    // Extents only count in the scalable modes, and a zero extent is refused.
    Canvas c(10, 10);
    SIZE s;
    // In MM_TEXT the call reports success but the extent stays 1.
    EXPECT_TRUE(SetWindowExtEx(c.dc, 5, 5, nullptr));
    GetWindowExtEx(c.dc, &s);
    EXPECT_EQ(s.cx, 1);
    SetMapMode(c.dc, MM_ANISOTROPIC);
    // The mode must be a scalable one by now: in MM_TEXT the extents are ignored, as the call
    // above shows.
    EXPECT_FALSE(SetWindowExtEx(c.dc, 0, 5, nullptr));
}

TEST(GdiState, SaveAndRestore) {
    Canvas c(20, 20);
    SetTextColor(c.dc, RGB(1, 2, 3));
    SetMapMode(c.dc, MM_LOMETRIC);
    // SaveDC returns the level of the state it saved, counted from 1. Level 1 holds the colour (1,
    // 2, 3) and MM_LOMETRIC.
    EXPECT_EQ(SaveDC(c.dc), 1);
    SetTextColor(c.dc, RGB(9, 9, 9));
    SetMapMode(c.dc, MM_TEXT);
    IntersectClipRect(c.dc, 0, 0, 5, 5);
    // Level 2 holds the colour (9, 9, 9), MM_TEXT and the 5 by 5 clip. The colour set next is in
    // no saved state, so it tells whether a refused restore touched the DC.
    EXPECT_EQ(SaveDC(c.dc), 2);
    SetTextColor(c.dc, RGB(7, 7, 7));

    struct Bad {
        const char* label;
        int n;
    };
    // With two levels saved, -1 and -2 or 1 and 2 are the valid arguments; each of these lies
    // outside them and must leave the DC and its stack alone.
    for (const Bad& b : std::vector<Bad>{{"zero", 0},
                                         {"relative beyond the bottom", -3},
                                         {"absolute beyond the top", 3},
                                         {"far negative", -2147483647}}) {
        SCOPED_TRACE(b.label);
        EXPECT_FALSE(RestoreDC(c.dc, b.n));
        EXPECT_EQ(GetTextColor(c.dc), RGB(7, 7, 7));
    }
    // A negative argument counts back from the newest state, so -1 takes level 2 off the stack.
    ASSERT_TRUE(RestoreDC(c.dc, -1));
    EXPECT_EQ(GetTextColor(c.dc), RGB(9, 9, 9));
    RECT box;
    GetClipBox(c.dc, &box);
    // The clip comes back with the state. The box is in logical units, and level 2 was saved in
    // MM_TEXT, so 5 means pixels.
    EXPECT_EQ(box.right, 5);
    // A positive argument names a level outright.
    ASSERT_TRUE(RestoreDC(c.dc, 1));
    EXPECT_EQ(GetTextColor(c.dc), RGB(1, 2, 3));
    EXPECT_EQ(GetMapMode(c.dc), MM_LOMETRIC);
    // Restoring level 1 also removed it, so the stack is empty and nothing is left to go back to.
    EXPECT_FALSE(RestoreDC(c.dc, -1));
}

TEST(GdiState, ObjectsSelectedInSavedStatesOutliveDelete) {
    Canvas c(10, 10);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(c.dc, red);
    // The saved state now refers to the red brush, which lets it survive the deletion after
    // another brush is selected.
    SaveDC(c.dc);
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    // Deleting a brush a saved state holds leaves it usable until that state goes.
    EXPECT_TRUE(DeleteObject(red));
    ASSERT_TRUE(RestoreDC(c.dc, -1));
    // The restore selects the deleted brush again under its old handle, and the rectangle shows
    // that it still paints.
    EXPECT_EQ(GetCurrentObject(c.dc, OBJ_BRUSH), red);
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    Rectangle(c.dc, 0, 0, 5, 5);
    // At returns 0x00RRGGBB, so red is 0xFF0000 here, while the COLORREF RGB(255, 0, 0) is
    // 0x0000FF.
    EXPECT_EQ(c.At(1, 1), 0xFF0000u);
    // Selecting another brush gives up the last use of the red one; the pending deletion then
    // takes effect and the handle has no type.
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetObjectType(red), 0u);
}

TEST(GdiClip, RegionsRectanglesAndPaths) {
    // After setup the whole canvas is filled with black: the pixel in must be painted and the
    // pixel out must stay white. An out.x below zero means that the case has no pixel to keep
    // white.
    struct Case {
        const char* label;
        void (*setup)(HDC);
        POINT in, out;
    };
    const std::vector<Case> cases = {
        {"intersect", [](HDC dc) { IntersectClipRect(dc, 10, 10, 20, 20); }, {15, 15}, {25, 15}},
        {"exclude", [](HDC dc) { ExcludeClipRect(dc, 10, 10, 20, 20); }, {25, 15}, {15, 15}},
        {"region or",
         [](HDC dc) {
             // The clip takes a copy of a region, so both can be deleted at once. The pixel (35,
             // 35) lies in b alone, and (15, 15) in neither.
             HRGN a = CreateRectRgn(0, 0, 5, 5), b = CreateRectRgn(30, 30, 40, 40);
             SelectClipRgn(dc, a);
             ExtSelectClipRgn(dc, b, RGN_OR);
             DeleteObject(a);
             DeleteObject(b);
         },
         {35, 35},
         {15, 15}},
        {"reset by a null region",
         [](HDC dc) {
             // The one-pixel clip is there so that the null region has something to remove; (30,
             // 30) is painted once it is gone.
             IntersectClipRect(dc, 0, 0, 1, 1);
             SelectClipRgn(dc, nullptr);
         },
         {30, 30},
         {-1, -1}},
        {"path",
         [](HDC dc) {
             // Inside the bracket the ellipse is recorded and not drawn. Its circle has centre
             // (20, 20) and radius 20, and (2, 2) is about 25 pixels from the centre: within the
             // bounding box but outside the curve.
             BeginPath(dc);
             Ellipse(dc, 0, 0, 40, 40);
             EndPath(dc);
             SelectClipPath(dc, RGN_COPY);
         },
         {20, 20},
         {2, 2}},
        {"offset",
         [](HDC dc) {
             IntersectClipRect(dc, 0, 0, 10, 10);
             // The clip moves from columns 0 to 10 to columns 20 to 30, so the fill reaches (25,
             // 5) and no longer (5, 5).
             OffsetClipRgn(dc, 20, 0);
         },
         {25, 5},
         {5, 5}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        Canvas c(50, 50);
        k.setup(c.dc);
        RECT all{0, 0, 50, 50};
        HBRUSH b = CreateSolidBrush(0);
        FillRect(c.dc, &all, b);
        DeleteObject(b);
        EXPECT_EQ(c.At(k.in.x, k.in.y), 0u);
        if (k.out.x >= 0) {
            EXPECT_EQ(c.At(k.out.x, k.out.y), 0xFFFFFFu);
        }
    }
}

// A comb-shaped clip path: a spine along the bottom and teeth rising from
// it, a black fill through it. Each row shows one stripe per tooth that
// reaches it, as wide as the tooth; the spine's rows one stripe.
TEST(GdiClip, ACombPathClipsTheFillToItsTeeth) {
    struct Case {
        const char* label;
        int teeth;
        LONG width, gap;
        LONG step;  // each tooth this much shorter than the one before: many bands
        int fillMode;
    } cases[] = {
        {"one tooth", 1, 6, 0, 0, ALTERNATE},
        {"60 teeth 2 pixels wide, 1 apart", 60, 2, 1, 0, ALTERNATE},
        {"90 teeth of one pixel, winding", 90, 1, 1, 0, WINDING},
        {"45 teeth each shorter than the last", 45, 2, 2, 2, ALTERNATE},
    };
    // Teeth run from kTop, or lower when step is set, down to kRoot; the spine fills the six rows
    // from kRoot up to but not including kBottom.
    constexpr LONG kLeft = 10, kTop = 5, kRoot = 110, kBottom = 116;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        const LONG pitch = k.width + k.gap;
        // The outline starts at the bottom left, goes up, over and down each tooth in turn, and
        // comes back along the bottom when the polygon closes.
        std::vector<POINT> pts{{kLeft, kBottom}};
        auto top = [&](int t) { return kTop + t * k.step; };
        for (int t = 0; t < k.teeth; ++t) {
            const LONG x = kLeft + t * pitch;
            pts.insert(pts.end(), {{x, top(t)}, {x + k.width, top(t)}, {x + k.width, kRoot}});
            // The root line leads across the gap to the next tooth. The last tooth has no gap
            // after it, so its right side carries straight on to the bottom.
            if (t + 1 < k.teeth) pts.push_back({x + pitch, kRoot});
        }
        pts.push_back({pts.back().x, kBottom});
        // For 60 teeth with a pitch of 3, the last tooth starts at 10 + 59 * 3 = 187 and right is
        // 189.
        const LONG right = pts.back().x;
        // The margin right of and below the comb lets a fill that overshoots show up as an extra
        // or too wide stripe.
        Canvas c(right + 10, kBottom + 4);
        SetPolyFillMode(c.dc, k.fillMode);
        ASSERT_TRUE(BeginPath(c.dc));
        ASSERT_TRUE(Polygon(c.dc, pts.data(), static_cast<int>(pts.size())));
        ASSERT_TRUE(EndPath(c.dc));
        ASSERT_TRUE(SelectClipPath(c.dc, RGN_COPY));
        RECT all{0, 0, c.w, c.h};
        HBRUSH b = CreateSolidBrush(0);
        FillRect(c.dc, &all, b);
        DeleteObject(b);
        for (LONG y = 0; y < c.h; ++y) {
            // A row counts the teeth whose top is at or above it. With a step of 2 the tops are 5,
            // 7, 9 and so on: row 5 expects one stripe, row 7 two, and from row 93 all 45. Rows
            // above kTop and from kBottom down expect none.
            int expected = 0;
            if (y >= kRoot && y < kBottom)
                expected = 1;
            else if (y < kRoot)
                for (int t = 0; t < k.teeth; ++t) expected += y >= top(t);
            int stripes = 0;
            // The loop header has no step: a white pixel moves x by one, and a black one moves it
            // past its whole stripe.
            for (LONG x = 0; x < c.w;) {
                if (c.At(x, y) != 0) {
                    // Clipping leaves hard edges, so a pixel that is not black must be pure white
                    // and not a blend.
                    EXPECT_EQ(c.At(x, y), 0xFFFFFFu) << "x " << x << " y " << y;
                    ++x;
                    continue;
                }
                const LONG start = x;
                while (x < c.w && c.At(x, y) == 0) ++x;
                ++stripes;
                // Together with the count this pins each tooth: right number and right width, with
                // no two teeth run together.
                if (y < kRoot) EXPECT_EQ(x - start, k.width) << "x " << start << " y " << y;
                if (y >= kRoot) EXPECT_EQ(x - start, right - kLeft) << "y " << y;
            }
            // Ends the test at the first wrong row, after the messages for its stripes.
            ASSERT_EQ(stripes, expected) << "y " << y;
        }
    }
}

TEST(GdiBrush, HatchBackgroundFollowsTheBackgroundMode) {
    for (int mode : {OPAQUE, TRANSPARENT}) {
        SCOPED_TRACE(mode);
        Canvas c(32, 32);
        // A green ground differs from both the hatch colour and the background colour, so each
        // pixel tells which of the three it came from.
        c.Clear(0x00FF00);
        SetBkMode(c.dc, mode);
        SetBkColor(c.dc, RGB(255, 255, 0));
        HBRUSH h = CreateHatchBrush(HS_HORIZONTAL, RGB(0, 0, 255));
        RECT r{0, 0, 32, 32};
        FillRect(c.dc, &r, h);
        DeleteObject(h);
        // Row 4 of the pattern carries the line and row 5 lies between lines. The gap takes the
        // yellow background when opaque and keeps the green when transparent.
        EXPECT_EQ(c.At(3, 4), 0x0000FFu);
        EXPECT_EQ(c.At(3, 5), mode == OPAQUE ? 0xFFFF00u : 0x00FF00u);
    }
}

TEST(GdiText, AlignmentAndEscapement) {
    // Draws four capitals at (150, 150) on a new canvas and hands back the box of their ink, so
    // the calls below differ only in alignment and escapement.
    auto draw = [](UINT align, LONG esc, RECT* ink) {
        Canvas c(300, 300);
        LOGFONTW lf{};
        // A negative height asks for an em of 40 pixels, where a positive one would give the
        // height of the whole cell.
        lf.lfHeight = -40;
        // Escapement is in tenths of a degree, counter-clockwise: 900 is a quarter turn.
        lf.lfEscapement = esc;
        std::u16string face = u"Liberation Sans";
        // No terminator is copied; the zeroed lf supplies it.
        std::copy(face.begin(), face.end(), lf.lfFaceName);
        HFONT f = CreateFontIndirectW(&lf);
        SelectObject(c.dc, f);
        SetBkMode(c.dc, TRANSPARENT);
        SetTextAlign(c.dc, align);
        TextOutW(c.dc, 150, 150, u"HHHH", 4);
        *ink = c.Ink();
        // The font has to be out of the DC before it is deleted.
        SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(f);
    };
    RECT top, base, bottom, right, center, up;
    draw(TA_TOP | TA_LEFT, 0, &top);
    draw(TA_BASELINE | TA_LEFT, 0, &base);
    draw(TA_BOTTOM | TA_LEFT, 0, &bottom);
    draw(TA_BASELINE | TA_RIGHT, 0, &right);
    draw(TA_BASELINE | TA_CENTER, 0, &center);
    draw(TA_BASELINE | TA_LEFT, 900, &up);
    // Capitals sit on the baseline and reach below the top of the cell.
    EXPECT_EQ(base.bottom, 150);
    // With TA_TOP the cell's top is at 150, and the space above the capitals pushes their ink at
    // least 2 pixels below it.
    EXPECT_GT(top.top, 150);
    // With TA_BOTTOM the cell's bottom is at 150, and the room for descenders keeps the ink above
    // it.
    EXPECT_LT(bottom.bottom, 150);
    EXPECT_GE(top.top - 150, 2);
    // The tolerances leave room for the blank space a glyph has at its sides, which belongs to its
    // advance but carries no ink.
    EXPECT_NEAR(base.left, 150, 4);
    EXPECT_NEAR(right.right, 150, 4);
    EXPECT_NEAR((center.left + center.right) / 2.0, 150, 3);
    // A quarter-turn escapement writes upwards from the origin.
    EXPECT_GT(up.bottom - up.top, up.right - up.left);
    // Ink's edges are exclusive, so 150 would be exact; the extra one allows for a pixel of
    // rounding in the turned glyphs.
    EXPECT_LE(up.bottom, 151);
    EXPECT_LE(up.right, 151);
}

TEST(GdiText, MetricsAndExtents) {
    Canvas c(10, 10);
    LOGFONTW lf{};
    // An em of 100 pixels makes the widths easy to read: 0.6 em is 60 pixels, and four characters
    // are 240.
    lf.lfHeight = -100;
    std::u16string face = u"Courier New";  // stands for Liberation Mono
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HFONT f = CreateFontIndirectW(&lf);
    SelectObject(c.dc, f);
    SIZE s;
    ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"abcd", 4, &s));
    EXPECT_EQ(s.cx, 240);  // 0.6 em a character
    TEXTMETRICW tm;
    ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
    EXPECT_EQ(tm.tmHeight, s.cy);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    EXPECT_EQ(tm.tmAveCharWidth, 60);
    // The low bit of tmPitchAndFamily is set for a variable pitch, so zero is what a fixed-pitch
    // font reports.
    EXPECT_EQ(tm.tmPitchAndFamily & 1, 0);  // fixed pitch
    INT w[3];
    // Both ends of the range are included, so 'a' to 'c' fills all three entries of w.
    ASSERT_TRUE(GetCharWidth32W(c.dc, 'a', 'c', w));
    EXPECT_EQ(w[0], 60);
    EXPECT_EQ(w[2], 60);
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}

TEST(GdiText, MemoryFonts) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    std::vector<char> font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A font file that cannot be opened reads as empty, and the test stops here instead of failing
    // later for a less clear reason.
    ASSERT_FALSE(font.empty());
    DWORD n = 0;
    // n receives the number of faces found in the data, one for this file.
    HANDLE h = AddFontMemResourceEx(font.data(), static_cast<DWORD>(font.size()), nullptr, &n);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(n, 1u);
    // The face draws like the installed one.
    Canvas c(100, 40);
    LOGFONTW lf{};
    lf.lfHeight = -20;
    std::u16string face = u"DejaVu Sans Mono";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HFONT f = CreateFontIndirectW(&lf);
    SelectObject(c.dc, f);
    SIZE s;
    ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"abc", 3, &s));
    // Three characters of about 0.6 em at 20 pixels come to 36.
    EXPECT_NEAR(s.cx, 36, 1);
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
    EXPECT_TRUE(RemoveFontMemResourceEx(h));
    // The first removal used up the handle, so a second one is refused.
    EXPECT_FALSE(RemoveFontMemResourceEx(h));
    char junk[64] = {1, 2, 3};
    // Neither bytes that are no font nor good data with a length of zero may yield a handle.
    EXPECT_EQ(AddFontMemResourceEx(junk, sizeof junk, nullptr, &n), nullptr);
    EXPECT_EQ(AddFontMemResourceEx(font.data(), 0, nullptr, &n), nullptr);
}

// Text between BeginPath and EndPath draws nothing: the outlines of its
// glyphs (and its underline) join the path, which fills where the text
// draws, strokes as outlines and, filled with R2_MASKPEN, keeps the ink
// under it; an opaque background is not drawn.
TEST(GdiText, TextInAPathJoinsThePath) {
    struct Case {
        const char* label;
        LONG escapement;
        BYTE underline;
        int bkMode;
    } cases[] = {
        {"upright", 0, 0, TRANSPARENT},
        {"turned a quarter", 900, 0, TRANSPARENT},
        {"turned 30 degrees", 300, 0, TRANSPARENT},
        {"underlined", 0, 1, TRANSPARENT},
        {"opaque background", 0, 0, OPAQUE},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        LOGFONTW lf{};
        lf.lfHeight = -90;
        lf.lfEscapement = k.escapement;
        lf.lfUnderline = k.underline;
        const std::u16string face = u"Liberation Sans";
        std::copy(face.begin(), face.end(), lf.lfFaceName);
        HFONT font = CreateFontIndirectW(&lf);
        // Gives both canvases the same font, colours and brush. The brush is black like the text,
        // so a filled path and directly drawn text can be compared by counting black pixels.
        auto prepare = [&](Canvas& c) {
            SelectObject(c.dc, font);
            SetBkMode(c.dc, k.bkMode);
            SetBkColor(c.dc, RGB(0, 0, 255));
            SetTextColor(c.dc, RGB(0, 0, 0));
            SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
        };
        Canvas text(240, 240), path(240, 240);
        prepare(text);
        prepare(path);
        // The reference is drawn without a background even in the opaque case, because the path is
        // expected to hold the glyphs alone.
        SetBkMode(text.dc, TRANSPARENT);
        ASSERT_TRUE(TextOutW(text.dc, 60, 150, u"HO", 2));
        const RECT want = text.Ink();
        const long wantInk = text.Count(0);
        // Makes sure the reference has real ink; with next to none, the comparisons below would
        // prove little.
        ASSERT_GT(wantInk, 500);

        ASSERT_TRUE(BeginPath(path.dc));
        ASSERT_TRUE(TextOutW(path.dc, 60, 150, u"HO", 2));
        ASSERT_TRUE(EndPath(path.dc));
        EXPECT_EQ(path.Count(0xFFFFFF), 240 * 240) << "nothing drawn in the path bracket";
        ASSERT_TRUE(FillPath(path.dc));
        const RECT got = path.Ink();
        EXPECT_NEAR(got.left, want.left, 2);
        EXPECT_NEAR(got.top, want.top, 2);
        EXPECT_NEAR(got.right, want.right, 2);
        EXPECT_NEAR(got.bottom, want.bottom, 2);
        // The filled outlines need not match the drawn text pixel for pixel, so the edges may
        // differ by 2 and the amount of ink by 6 percent.
        EXPECT_NEAR(double(path.Count(0)), double(wantInk), 0.06 * wantInk);
        EXPECT_EQ(path.Count(0x0000FF), 0) << "no background";

        // Stroked, the outlines alone: far less ink than the filled glyphs.
        path.Clear();
        // FillPath used up the path, so the text is recorded again before each further use.
        BeginPath(path.dc);
        TextOutW(path.dc, 60, 150, u"HO", 2);
        EndPath(path.dc);
        ASSERT_TRUE(StrokePath(path.dc));
        EXPECT_GT(path.Count(0), 100);
        EXPECT_LT(path.Count(0), wantInk * 3 / 4);

        // Filled grey with R2_MASKPEN over black: the black stays.
        path.Clear(0x000000);
        BeginPath(path.dc);
        TextOutW(path.dc, 60, 150, u"HO", 2);
        EndPath(path.dc);
        HBRUSH grey = CreateSolidBrush(RGB(0xDF, 0xDF, 0xDF));
        HGDIOBJ old = SelectObject(path.dc, grey);
        // R2_MASKPEN ANDs the brush with what is there: 0xDF & 0x00 is 0, so all 240 * 240 pixels
        // stay black. A plain copy would leave grey glyphs and a lower count.
        SetROP2(path.dc, R2_MASKPEN);
        ASSERT_TRUE(FillPath(path.dc));
        SetROP2(path.dc, R2_COPYPEN);
        SelectObject(path.dc, old);
        DeleteObject(grey);
        EXPECT_EQ(path.Count(0), 240 * 240);

        // Both DCs hold the one font, so it must be deselected from each before it is deleted.
        SelectObject(text.dc, GetStockObject(SYSTEM_FONT));
        SelectObject(path.dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(font);
    }
}

// The record tests read: fonts made in either form, each drawing call with
// the mix mode it drew in and its result; nothing before or after it runs.
TEST(GdiCallRecord, FontsAndDrawingWithTheirMixMode) {
    using winplat::gdi::test::GdiCall;
    Canvas c(100, 100);
    LOGFONTA lf{};
    lf.lfHeight = -30;
    lf.lfEscapement = 450;
    std::strcpy(lf.lfFaceName, "Arial");
    // Made before recording starts, so this font must not show up in the list.
    HFONT before = CreateFontIndirectA(&lf);
    winplat::gdi::test::RecordCalls(true);
    // The narrow call is recorded under the name of its wide form, as is TextOutA, which appears
    // as ExtTextOutW.
    HFONT font = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(c.dc, font);
    EXPECT_TRUE(TextOutA(c.dc, 10, 60, "A", 1));
    // The mix mode is set before the bracket, so the text recorded into the path, the fill and the
    // ellipse carry R2_MASKPEN. State calls such as this one and BeginPath are not in the expected
    // list.
    SetROP2(c.dc, R2_MASKPEN);
    BeginPath(c.dc);
    TextOutA(c.dc, 10, 60, "A", 1);
    EndPath(c.dc);
    EXPECT_TRUE(FillPath(c.dc));
    EXPECT_TRUE(Ellipse(c.dc, 10, 10, 50, 50));
    SetROP2(c.dc, R2_COPYPEN);
    const POINT tri[3] = {{0, 0}, {20, 0}, {0, 20}};
    EXPECT_TRUE(Polygon(c.dc, tri, 3));
    const POINT curve[4] = {{0, 0}, {10, 20}, {20, 20}, {30, 0}};
    EXPECT_TRUE(PolyBezier(c.dc, curve, 4));
    // FillPath consumed the path. The failed call is still recorded, with FALSE as its result.
    EXPECT_FALSE(StrokePath(c.dc)) << "no path left";
    winplat::gdi::test::RecordCalls(false);
    // Recording is off, so this call must not add a ninth entry.
    TextOutA(c.dc, 10, 60, "A", 1);
    const std::vector<GdiCall> calls = winplat::gdi::test::RecordedCalls();
    const struct {
        const char* function;
        int rop2;
        BOOL result;
    } want[] = {
        {"CreateFontIndirectW", 0, TRUE},  {"ExtTextOutW", R2_COPYPEN, TRUE},
        {"ExtTextOutW", R2_MASKPEN, TRUE}, {"FillPath", R2_MASKPEN, TRUE},
        {"Ellipse", R2_MASKPEN, TRUE},     {"Polygon", R2_COPYPEN, TRUE},
        {"PolyBezier", R2_COPYPEN, TRUE},  {"StrokePath", R2_COPYPEN, FALSE},
    };
    // Has to stop the test on a mismatch, because the loop indexes want by the number of recorded
    // calls.
    ASSERT_EQ(calls.size(), std::size(want));
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].function, want[i].function);
        EXPECT_EQ(calls[i].rop2, want[i].rop2);
        EXPECT_EQ(calls[i].result, want[i].result);
        // Creating a font involves no DC, so the first entry has none.
        EXPECT_EQ(calls[i].dc, i == 0 ? nullptr : c.dc);
    }
    EXPECT_EQ(calls[0].font.lfHeight, -30);
    EXPECT_EQ(calls[0].font.lfEscapement, 450);
    EXPECT_EQ(std::u16string(calls[0].font.lfFaceName), u"Arial");
    SelectObject(c.dc, old);
    DeleteObject(font);
    DeleteObject(before);
}

TEST(GdiBlt, DibSectionsOfEveryDepth) {
    for (int bpp : {1, 4, 8, 24, 32}) {
        SCOPED_TRACE(bpp);
        // BITMAPINFO declares room for a single colour; this layout puts a full table of 256 right
        // after the header, where CreateDIBSection looks for it.
        struct {
            BITMAPINFOHEADER h;
            RGBQUAD colors[256];
        } bi{};
        bi.h = BITMAPINFOHEADER{
            sizeof(BITMAPINFOHEADER), 16, 16, 1, static_cast<WORD>(bpp), BI_RGB, 0, 0, 0, 0, 0};
        // Depths of 24 and 32 bits have no colour table. With n at 0 the loop does not run, and so
        // never divides by n - 1.
        int n = bpp <= 8 ? 1 << bpp : 0;
        for (int i = 0; i < n; ++i) {
            // The table runs from red at entry 0 to blue at the last. At 4 bits, entry 1 has v =
            // 255 / 15 = 17, so blue is 17 and red 238.
            BYTE v = static_cast<BYTE>(i * 255 / (n - 1));
            bi.colors[i] = RGBQUAD{v, 0, static_cast<BYTE>(255 - v), 0};
        }
        void* bits = nullptr;
        HBITMAP bm = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS,
                                      &bits, nullptr, 0);
        ASSERT_NE(bm, nullptr);
        HDC src = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(src, bm);
        EXPECT_EQ(GetDeviceCaps(src, BITSPIXEL), bpp);
        // Red drawn on the bitmap comes out as the nearest colour it holds.
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        // The square covers (8, 8) but not (0, 0), so the two pixels read below show the fill and
        // the untouched bitmap.
        RECT r{4, 4, 12, 12};
        FillRect(src, &r, red);
        DeleteObject(red);
        COLORREF got = GetPixel(src, 8, 8);
        EXPECT_GE(GetRValue(got), 200);
        // The untouched bits are zero: entry 0 of the table, which is red, at up to 8 bits, and
        // plain black above that.
        EXPECT_EQ(GetPixel(src, 0, 0), bpp <= 8 ? RGB(255, 0, 0) : RGB(0, 0, 0));
        Canvas c(32, 32);
        ASSERT_TRUE(StretchBlt(c.dc, 0, 0, 32, 32, src, 0, 0, 16, 16, SRCCOPY));
        // The stretch doubles each side, so (16, 16) shows the source's (8, 8). A COLORREF has red
        // in its low byte and At has it in the third, hence the reordering.
        EXPECT_EQ(c.At(16, 16), (static_cast<uint32_t>(GetRValue(got)) << 16) |
                                    (GetGValue(got) << 8) | GetBValue(got));
        SelectObject(src, old);
        DeleteDC(src);
        DeleteObject(bm);
    }
}

// A colour bitmap copied to a monochrome one: the source DC's background
// colour becomes 1 (white), every other colour 0, whatever the source's
// depth, and a neighbouring colour is not taken for it.
TEST(GdiBlt, ColourToMonochromeByTheBackgroundColour) {
    for (int bpp : {4, 8, 24, 32}) {
        SCOPED_TRACE(bpp);
        // Header and colour table lie together, as in the test above.
        struct {
            BITMAPINFOHEADER h;
            RGBQUAD colors[256];
        } bi{};
        bi.h = BITMAPINFOHEADER{
            sizeof(BITMAPINFOHEADER), 4, -1, 1, static_cast<WORD>(bpp), BI_RGB, 0, 0, 0, 0, 0};
        // Key green, a green one step off, white and black.
        const COLORREF colours[4] = {RGB(0, 255, 0), RGB(0, 254, 0), RGB(255, 255, 255), 0};
        // The four colours become the first table entries, so the indexed depths hold them exactly
        // and SetPixel need not settle for a near match.
        for (int i = 0; i < 4; ++i)
            bi.colors[i] =
                RGBQUAD{GetBValue(colours[i]), GetGValue(colours[i]), GetRValue(colours[i]), 0};
        void* bits = nullptr;
        HBITMAP bm = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS,
                                      &bits, nullptr, 0);
        ASSERT_NE(bm, nullptr);
        HDC src = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(src, bm);
        for (int x = 0; x < 4; ++x) SetPixel(src, x, 0, colours[x]);
        HDC monoDc = CreateCompatibleDC(nullptr);
        HBITMAP mono = CreateBitmap(4, 1, 1, 1, nullptr);
        HGDIOBJ oldMono = SelectObject(monoDc, mono);
        // The colour that turns white is the one set on the source DC, not on the monochrome
        // destination.
        SetBkColor(src, RGB(0, 255, 0));
        ASSERT_TRUE(BitBlt(monoDc, 0, 0, 4, 1, src, 0, 0, SRCCOPY));
        // Only the key green becomes white. The source's own white turns black, so brightness
        // plays no part, and the green one step off shows that the match is exact.
        const COLORREF want[4] = {RGB(255, 255, 255), 0, 0, 0};
        for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(monoDc, x, 0), want[x]) << x;
        SelectObject(monoDc, oldMono);
        DeleteObject(mono);
        DeleteDC(monoDc);
        SelectObject(src, old);
        DeleteDC(src);
        DeleteObject(bm);
    }
}

TEST(GdiExports, LibrariesResolveToThePlatform) {
    struct Case {
        const char16_t* lib;
        const char* name;
        void* fn;
    };
    // Names are taken in either case and with or without the extension. GdiAlphaBlend is the name
    // under which gdi32 exports the function called AlphaBlend.
    const std::vector<Case> cases = {
        {u"gdi32.dll", "CreateCompatibleDC", reinterpret_cast<void*>(&CreateCompatibleDC)},
        {u"GDI32", "PlayEnhMetaFile", reinterpret_cast<void*>(&PlayEnhMetaFile)},
        {u"gdi32.dll", "GdiAlphaBlend", reinterpret_cast<void*>(&AlphaBlend)},
        {u"msimg32.dll", "TransparentBlt", reinterpret_cast<void*>(&TransparentBlt)},
        {u"msimg32.dll", "GradientFill", reinterpret_cast<void*>(&GradientFill)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HMODULE m = LoadLibraryW(k.lib);
        ASSERT_NE(m, nullptr);
        // Compares addresses: a lookup by name must give the very function the program links to,
        // not a wrapper around it.
        EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m, k.name)), k.fn);
        // Balances the load made in this pass of the loop.
        FreeLibrary(m);
    }
}

}  // namespace
