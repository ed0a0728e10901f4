// A path made a region (a clip path, a polygon region) takes exactly the
// pixels a fill of that path paints, in both fill modes: the page's clip and
// its fills agree pixel for pixel, on and off the surface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gdi_util.h"

using gditest::Canvas;

namespace {

// The pixels of a region within w x h, row-major.
std::vector<bool> RegionPixels(HRGN r, LONG w, LONG h) {
    std::vector<bool> px(static_cast<size_t>(w) * h, false);
    const DWORD size = GetRegionData(r, 0, nullptr);
    if (size == 0) return px;
    std::vector<BYTE> buf(size);
    auto* data = reinterpret_cast<RGNDATA*>(buf.data());
    if (GetRegionData(r, size, data) != size) return px;
    const RECT* rects = reinterpret_cast<const RECT*>(data->Buffer);
    for (DWORD i = 0; i < data->rdh.nCount; ++i)
        for (LONG y = std::max<LONG>(rects[i].top, 0); y < std::min(rects[i].bottom, h); ++y)
            for (LONG x = std::max<LONG>(rects[i].left, 0); x < std::min(rects[i].right, w); ++x)
                px[static_cast<size_t>(y) * w + x] = true;
    return px;
}

// Polygon helpers: a regular star, an ellipse of straight sides.
std::vector<POINT> Star(double cx, double cy, double r, int points, int skip) {
    std::vector<POINT> pts;
    for (int i = 0; i < points; ++i) {
        const double a = 2 * M_PI * ((i * skip) % points) / points - M_PI / 2;
        pts.push_back(POINT{static_cast<LONG>(std::lround(cx + r * std::cos(a))),
                            static_cast<LONG>(std::lround(cy + r * std::sin(a)))});
    }
    return pts;
}

// A comb whose teeth lean `lean` pixels to the right over their height.
std::vector<POINT> SlantedComb(LONG left, LONG top, int teeth, LONG width, LONG gap, LONG height,
                               LONG lean, LONG foot = 6) {
    const LONG root = top + height, bottom = root + foot;
    std::vector<POINT> pts{{left, bottom}};
    for (int t = 0; t < teeth; ++t) {
        const LONG x = left + t * (width + gap);
        pts.insert(pts.end(),
                   {{x, root}, {x + lean, top}, {x + lean + width, top}, {x + width, root}});
    }
    pts.push_back({pts.back().x, bottom});
    return pts;
}

struct PathCase {
    std::string label;
    int fillMode;
    LONG w, h;
    std::function<void(HDC)> draw;  // drawing calls between BeginPath and EndPath
    XFORM xf{1, 0, 0, 1, 0, 0};
    long painted = -1;  // the pixels the fill paints, where known
};

// Fractional device coordinates: a scale and a slight turn.
const XFORM kTurned{1.37f, 0.21f, -0.19f, 1.29f, 3.3f, -2.7f};

std::vector<PathCase> PathCases() {
    std::vector<PathCase> cases;
    auto poly = [](std::vector<POINT> pts) {
        return [pts](HDC dc) { Polygon(dc, pts.data(), static_cast<int>(pts.size())); };
    };
    auto polys = [](std::vector<std::vector<POINT>> figs) {
        return [figs](HDC dc) {
            std::vector<POINT> all;
            std::vector<INT> counts;
            for (const auto& f : figs) {
                all.insert(all.end(), f.begin(), f.end());
                counts.push_back(static_cast<INT>(f.size()));
            }
            PolyPolygon(dc, all.data(), counts.data(), static_cast<int>(counts.size()));
        };
    };
    for (int mode : {ALTERNATE, WINDING}) {
        const std::string m = mode == WINDING ? " (winding)" : " (alternate)";
        cases.push_back({"triangle" + m, mode, 120, 100, poly({{10, 5}, {110, 40}, {30, 95}})});
        cases.push_back({"thin sliver" + m, mode, 120, 60, poly({{2, 3}, {118, 40}, {117, 42}})});
        cases.push_back(
            {"ellipse" + m, mode, 150, 110, [](HDC dc) { Ellipse(dc, 7, 5, 141, 103); }});
        cases.push_back(
            {"small ellipse" + m, mode, 20, 20, [](HDC dc) { Ellipse(dc, 2, 3, 9, 8); }});
        cases.push_back({"curves" + m, mode, 160, 120, [](HDC dc) {
                             MoveToEx(dc, 10, 100, nullptr);
                             const POINT c[6] = {{40, -60}, {120, 200}, {150, 20},
                                                 {100, 10}, {20, 130},  {10, 100}};
                             PolyBezierTo(dc, c, 6);
                             CloseFigure(dc);
                         }});
        cases.push_back({"star" + m, mode, 130, 130, poly(Star(65, 66, 60, 5, 2))});
        cases.push_back({"star of 37 points" + m, mode, 140, 140, poly(Star(70, 70, 66, 37, 16))});
        // The hole's figure runs the same way as the frame's: filled in
        // winding mode, a hole in alternate mode.
        cases.push_back({"frame with a hole" + m, mode, 100, 90,
                         polys({{{5, 5}, {95, 5}, {95, 85}, {5, 85}},
                                {{25, 20}, {75, 20}, {75, 70}, {25, 70}}})});
        cases.push_back({"frame with a reversed hole" + m, mode, 100, 90,
                         polys({{{5, 5}, {95, 5}, {95, 85}, {5, 85}},
                                {{25, 20}, {25, 70}, {75, 70}, {75, 20}}})});
        cases.push_back({"overlapping figures" + m, mode, 120, 100,
                         polys({{{5, 5}, {80, 10}, {60, 90}}, {{40, 8}, {115, 30}, {30, 95}}})});
        cases.push_back(
            {"slanted comb" + m, mode, 200, 90, poly(SlantedComb(4, 4, 20, 4, 3, 70, 9))});
        cases.push_back({"slanted comb one pixel apart" + m, mode, 200, 90,
                         poly(SlantedComb(4, 4, 30, 3, 1, 70, 13))});
        cases.push_back({"upright comb one pixel apart" + m, mode, 140, 90,
                         poly(SlantedComb(4, 4, 30, 3, 1, 70, 0))});
        cases.push_back(
            {"turned comb" + m, mode, 200, 140, poly(SlantedComb(4, 4, 15, 4, 2, 70, 5)), kTurned});
        cases.push_back({"turned ellipse" + m, mode, 200, 170,
                         [](HDC dc) { Ellipse(dc, 3, 4, 120, 97); }, kTurned});
        cases.push_back({"turned star" + m, mode, 200, 200, poly(Star(65, 66, 60, 7, 3)), kTurned});
        // Degenerate paths.
        cases.push_back({"collinear points" + m, mode, 60, 60, poly({{5, 5}, {30, 30}, {55, 55}})});
        cases.push_back({"one point" + m, mode, 60, 60, poly({{20, 20}, {20, 20}, {20, 20}})});
        cases.push_back(
            {"flat rectangle" + m, mode, 60, 60, poly({{5, 20}, {50, 20}, {50, 20}, {5, 20}})});
        cases.push_back({"bow tie" + m, mode, 80, 60, poly({{5, 5}, {75, 55}, {75, 5}, {5, 55}})});
        // Paths partly or wholly off the surface.
        cases.push_back(
            {"off the top left" + m, mode, 90, 70, poly({{-50, -40}, {60, 20}, {-10, 65}})});
        cases.push_back(
            {"off the right and bottom" + m, mode, 90, 70, poly({{30, 10}, {190, 35}, {60, 170}})});
        cases.push_back({"round the surface" + m, mode, 50, 40,
                         poly({{-100, -100}, {200, -90}, {190, 170}, {-90, 160}})});
        cases.push_back(
            {"wholly off the surface" + m, mode, 50, 40, poly({{60, 10}, {120, 20}, {80, 30}})});
        cases.push_back({"comb across the right side" + m, mode, 90, 90,
                         poly(SlantedComb(4, 4, 30, 2, 1, 70, 11))});
        // Where a side of the surface cuts an edge, the fill counts the part
        // beyond it as the side itself: a run ending a pixel short of the
        // side joins it.
        cases.push_back(
            {"figures across the right side" + m, mode, 64, 48,
             polys({{{74, 47}, {-16, -12}, {0, 62}, {10, 9}},
                    {{24, -13}, {8, -8}, {62, 25}, {27, 41}, {-12, 56}, {-13, 37}, {14, 31}},
                    {{54, 54}, {6, -15}, {74, 29}}})});
        cases.push_back(
            {"combs across the left side" + m, mode, 64, 48,
             polys({SlantedComb(22, -5, 6, 2, 1, 26, 3, 3), SlantedComb(-6, 14, 5, 3, 2, 22, 6, 3),
                    SlantedComb(8, 15, 7, 2, 1, 13, 2, 3)})});
        // A curve wholly beyond a side is filled as the line to its end.
        cases.push_back({"curve looping past the right side" + m, mode, 64, 48,
                         [](HDC dc) {
                             const POINT c[7] = {{57, 58}, {33, -17}, {-16, 46}, {83, 65},
                                                 {82, -8}, {75, 16},  {59, 40}};
                             PolyBezier(dc, c, 7);
                             CloseFigure(dc);
                         },
                         XFORM{1.68143f, 0.119739f, -0.25697f, 1.20215f, 0.457668f, 1.7175f}});
        // Coordinates far past any page, past what the fill's rasteriser
        // and a 28.4 fixed point hold: a path round the whole surface clips
        // nothing of it, and a figure reaching far off it keeps its slope.
        constexpr LONG far = 300000000;
        cases.push_back({"far round the surface" + m, mode, 50, 40,
                         poly({{-far, -far}, {far, -far}, {far, far}, {-far, far}}),
                         XFORM{1, 0, 0, 1, 0, 0}, 50 * 40});
        cases.push_back({"an ellipse far round the surface" + m, mode, 50, 40,
                         [](HDC dc) { Ellipse(dc, -far, -far, far, far); }, XFORM{1, 0, 0, 1, 0, 0},
                         50 * 40});
        cases.push_back({"a triangle reaching far past the right side" + m, mode, 50, 40,
                         poly({{5, 5}, {2000000000, 20}, {5, 35}}), XFORM{1, 0, 0, 1, 0, 0},
                         45 * 30});
        cases.push_back({"round the surface, scaled far past it" + m, mode, 50, 40,
                         poly({{-10, -10}, {60, -10}, {60, 50}, {-10, 50}}),
                         XFORM{5e6f, 0, 0, 5e6f, 25, 20}, 50 * 40});
    }
    return cases;
}

// The clip a path selects equals the pixels a fill of the same path paints
// on a bitmap; a polygon region too, where the path is a polygon.
TEST(GdiPathRegion, AClipPathTakesThePixelsItsFillPaints) {
    for (const PathCase& k : PathCases()) {
        SCOPED_TRACE(k.label);
        Canvas c(k.w, k.h);
        SetPolyFillMode(c.dc, k.fillMode);
        SetGraphicsMode(c.dc, GM_ADVANCED);
        ASSERT_TRUE(SetWorldTransform(c.dc, &k.xf));
        auto path = [&] {
            ASSERT_TRUE(BeginPath(c.dc));
            k.draw(c.dc);
            ASSERT_TRUE(EndPath(c.dc));
        };
        path();
        ASSERT_TRUE(SelectClipPath(c.dc, RGN_COPY));
        HRGN clip = CreateRectRgn(0, 0, 0, 0);
        ASSERT_EQ(GetClipRgn(c.dc, clip), 1);
        const std::vector<bool> region = RegionPixels(clip, k.w, k.h);
        DeleteObject(clip);
        SelectClipRgn(c.dc, nullptr);

        path();
        HGDIOBJ oldPen = SelectObject(c.dc, GetStockObject(NULL_PEN));
        HGDIOBJ oldBrush = SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
        ASSERT_TRUE(FillPath(c.dc));
        SelectObject(c.dc, oldPen);
        SelectObject(c.dc, oldBrush);

        long differ = 0, inked = 0;
        std::string first;
        for (LONG y = 0; y < k.h; ++y)
            for (LONG x = 0; x < k.w; ++x) {
                const bool ink = c.At(x, y) == 0;
                inked += ink;
                if (ink != region[static_cast<size_t>(y) * k.w + x] && differ++ == 0)
                    first = "(" + std::to_string(x) + "," + std::to_string(y) + ") " +
                            (ink ? "painted, not in the clip" : "in the clip, not painted");
            }
        if (k.painted >= 0) EXPECT_EQ(inked, k.painted);
        EXPECT_EQ(differ, 0) << "first at " << first << "; " << inked << " pixels painted";
    }
}

// Known regions, worked out by hand: a pixel is inside where its centre is.
TEST(GdiPathRegion, APolygonRegionTakesThePixelsWhoseCentresItHolds) {
    struct Case {
        const char* label;
        std::vector<POINT> pts;
        int mode;
        std::vector<RECT> want;  // as y-x banded rectangles
    };
    const std::vector<Case> cases = {
        {"right triangle: row y runs to 8 - y",
         {{0, 0}, {8, 0}, {0, 8}},
         ALTERNATE,
         {{0, 0, 8, 1},
          {0, 1, 7, 2},
          {0, 2, 6, 3},
          {0, 3, 5, 4},
          {0, 4, 4, 5},
          {0, 5, 3, 6},
          {0, 6, 2, 7},
          {0, 7, 1, 8}}},
        {"rectangle", {{2, 3}, {9, 3}, {9, 7}, {2, 7}}, WINDING, {{2, 3, 9, 7}}},
        {"figure eight: both loops in either mode",
         {{0, 0}, {4, 0}, {4, 4}, {8, 4}, {8, 8}, {4, 8}, {4, 4}, {0, 4}},
         ALTERNATE,
         {{0, 0, 4, 4}, {4, 4, 8, 8}}},
        {"square wound twice: a hole-free square in winding mode",
         {{0, 0}, {6, 0}, {6, 6}, {0, 6}, {0, 0}, {6, 0}, {6, 6}, {0, 6}},
         WINDING,
         {{0, 0, 6, 6}}},
        {"square wound twice: empty in alternate mode",
         {{0, 0}, {6, 0}, {6, 6}, {0, 6}, {0, 0}, {6, 0}, {6, 6}, {0, 6}},
         ALTERNATE,
         {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        HRGN r = CreatePolygonRgn(k.pts.data(), static_cast<int>(k.pts.size()), k.mode);
        ASSERT_NE(r, nullptr);
        const DWORD size = GetRegionData(r, 0, nullptr);
        std::vector<BYTE> buf(size);
        auto* data = reinterpret_cast<RGNDATA*>(buf.data());
        ASSERT_EQ(GetRegionData(r, size, data), size);
        const RECT* rects = reinterpret_cast<const RECT*>(data->Buffer);
        std::vector<RECT> got(rects, rects + data->rdh.nCount);
        ASSERT_EQ(got.size(), k.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].left, k.want[i].left);
            EXPECT_EQ(got[i].top, k.want[i].top);
            EXPECT_EQ(got[i].right, k.want[i].right);
            EXPECT_EQ(got[i].bottom, k.want[i].bottom);
        }
        DeleteObject(r);
    }
}

// A polygon region far larger than any page is made, not refused as too
// many pixels: its cost follows its edges.
TEST(GdiPathRegion, AHugePolygonRegionIsMade) {
    const POINT tri[3] = {{-50000, -40000}, {60000, 10}, {-20, 70000}};
    HRGN r = CreatePolygonRgn(tri, 3, ALTERNATE);
    ASSERT_NE(r, nullptr);
    RECT box{};
    EXPECT_EQ(GetRgnBox(r, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, -50000);
    EXPECT_EQ(box.top, -40000);
    EXPECT_TRUE(PtInRegion(r, 0, 0));
    EXPECT_FALSE(PtInRegion(r, 59000, 60000));
    DeleteObject(r);
}

}  // namespace

// Clips finer than a dot combine in every mode into the pixels whose
// centres lie inside the exact combined shape, the rule a clip of one path
// follows, so that XOR is OR less AND pixel for pixel. A comb of teeth
// 0.375 pixels wide every 2.125 and a grid of bars 0.375 pixels high every
// 5.375 (logical units a sixteenth of a pixel, no edge through a pixel
// centre): the teeth and bars drift across the pixel centres, so some hold
// centres and most hold none. The clip is read back and painted through.
TEST(GdiPathRegion, FineClipsCombineToThePixelCentresOfTheExactShape) {
    constexpr LONG kW = 100, kH = 90;
    using Poly = std::vector<POINT>;
    Poly comb{{17, 1287}};
    constexpr int kTeeth = 40;
    for (int t = 0; t < kTeeth; ++t) {
        const LONG x = 17 + 34 * t;
        comb.insert(comb.end(), {{x, 17}, {x + 6, 17}, {x + 6, 1281}});
        if (t + 1 < kTeeth) comb.push_back({x + 34, 1281});
    }
    comb.push_back({comb.back().x, 1287});
    std::vector<Poly> grid;
    for (LONG k = 0; k < 15; ++k) {
        const LONG y = 9 + 86 * k;
        grid.push_back({{3, y}, {1523, y}, {1523, y + 6}, {3, y + 6}});
    }
    // Even-odd, by the edges crossing the row to the point's left; no edge
    // passes through a centre, so the count is exact.
    auto inside = [](const std::vector<Poly>& polys, double x, double y) {
        bool in = false;
        for (const Poly& p : polys)
            for (size_t i = 0; i < p.size(); ++i) {
                const POINT &a = p[i], &b = p[(i + 1) % p.size()];
                if ((a.y <= y) == (b.y <= y)) continue;
                if (a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y) < x) in = !in;
            }
        return in;
    };
    std::vector<bool> inComb(kW * kH), inGrid(kW * kH);
    long combCentres = 0, gridCentres = 0;
    for (LONG y = 0; y < kH; ++y)
        for (LONG x = 0; x < kW; ++x) {
            const double cx = x * 16 + 8, cy = y * 16 + 8;
            const size_t i = static_cast<size_t>(y) * kW + x;
            combCentres += inComb[i] = inside({comb}, cx, cy);
            gridCentres += inGrid[i] = inside(grid, cx, cy);
        }
    // The fine shapes hold centres here and there, never most of them.
    ASSERT_GT(combCentres, 0);
    ASSERT_GT(gridCentres, 0);
    ASSERT_LT(combCentres, kW * kH / 4);
    const struct {
        const char* label;
        int mode;
        bool (*keep)(bool, bool);
    } modes[] = {
        {"and", RGN_AND, [](bool a, bool b) { return a && b; }},
        {"or", RGN_OR, [](bool a, bool b) { return a || b; }},
        {"xor", RGN_XOR, [](bool a, bool b) { return a != b; }},
        {"diff", RGN_DIFF, [](bool a, bool b) { return a && !b; }},
    };
    std::vector<std::vector<bool>> got;
    for (const auto& m : modes) {
        SCOPED_TRACE(m.label);
        Canvas c(kW, kH);
        SetGraphicsMode(c.dc, GM_ADVANCED);
        const XFORM sixteenth{1.0f / 16, 0, 0, 1.0f / 16, 0, 0}, identity{1, 0, 0, 1, 0, 0};
        ASSERT_TRUE(SetWorldTransform(c.dc, &sixteenth));
        ASSERT_TRUE(BeginPath(c.dc));
        Polygon(c.dc, comb.data(), static_cast<int>(comb.size()));
        ASSERT_TRUE(EndPath(c.dc));
        ASSERT_TRUE(SelectClipPath(c.dc, RGN_COPY));
        std::vector<INT> counts;
        Poly all;
        for (const Poly& p : grid) {
            counts.push_back(static_cast<INT>(p.size()));
            all.insert(all.end(), p.begin(), p.end());
        }
        ASSERT_TRUE(BeginPath(c.dc));
        PolyPolygon(c.dc, all.data(), counts.data(), static_cast<int>(counts.size()));
        ASSERT_TRUE(EndPath(c.dc));
        ASSERT_TRUE(SelectClipPath(c.dc, m.mode));
        HRGN clip = CreateRectRgn(0, 0, 0, 0);
        ASSERT_EQ(GetClipRgn(c.dc, clip), 1);
        const std::vector<bool> region = RegionPixels(clip, kW, kH);
        DeleteObject(clip);
        ASSERT_TRUE(SetWorldTransform(c.dc, &identity));
        ASSERT_TRUE(PatBlt(c.dc, 0, 0, kW, kH, BLACKNESS));
        long wrongRegion = 0, wrongInk = 0, want = 0;
        for (LONG y = 0; y < kH; ++y)
            for (LONG x = 0; x < kW; ++x) {
                const size_t i = static_cast<size_t>(y) * kW + x;
                const bool w = m.keep(inComb[i], inGrid[i]);
                want += w;
                wrongRegion += region[i] != w;
                wrongInk += (c.At(x, y) == 0) != w;
            }
        EXPECT_EQ(wrongRegion, 0) << want << " pixel centres inside";
        EXPECT_EQ(wrongInk, 0) << want << " pixel centres inside";
        EXPECT_GT(want, 0);
        got.push_back(region);
    }
    // XOR is OR less AND, pixel for pixel.
    long apart = 0;
    for (size_t i = 0; i < got[0].size(); ++i) apart += got[2][i] != (got[1][i] && !got[0][i]);
    EXPECT_EQ(apart, 0);
}
