// Path fills (alternate and winding), cosmetic and geometric strokes, lines,
// and mixes, checked against point-in-polygon and plain geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../step_line.h"
#include "test_util.h"

using namespace winplat::engine;
using enginetest::Bitmap;

namespace {

PATHOBJ* Polygon(const std::vector<POINTL>& pts, bool close = true) {
    PATHOBJ* po = EngCreatePath();
    PATHOBJ_bMoveTo(po, POINTFIX{pts[0].x * 16, pts[0].y * 16});
    std::vector<POINTFIX> rest;
    for (size_t i = 1; i < pts.size(); ++i) rest.push_back(POINTFIX{pts[i].x * 16, pts[i].y * 16});
    PATHOBJ_bPolyLineTo(po, rest.data(), static_cast<ULONG>(rest.size()));
    if (close) PATHOBJ_bCloseFigure(po);
    return po;
}

// Winding number of a pixel centre.
int Winding(const std::vector<POINTL>& p, double x, double y) {
    int w = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const POINTL& a = p[i];
        const POINTL& b = p[(i + 1) % p.size()];
        if (a.y <= y) {
            if (b.y > y && (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y) > 0) ++w;
        } else if (b.y <= y && (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y) < 0) {
            --w;
        }
    }
    return w;
}

std::vector<POINTL> Star() {
    std::vector<POINTL> p;
    for (int k = 0; k < 5; ++k) {
        double a = -M_PI / 2 + k * 4 * M_PI / 5;
        p.push_back(POINTL{static_cast<LONG>(std::lround(50 + 45 * std::cos(a))),
                           static_cast<LONG>(std::lround(50 + 45 * std::sin(a)))});
    }
    return p;
}

}  // namespace

TEST(FillPath, StarWithAlternateAndWindingRules) {
    std::vector<POINTL> star = Star();
    for (FLONG mode : {FP_ALTERNATEMODE, FP_WINDINGMODE}) {
        SCOPED_TRACE(mode);
        Bitmap b(100, 100, BMF_8BPP);
        PATHOBJ* po = Polygon(star);
        BRUSHOBJ* br = winplat::engine::CreateSolidBrush(9);
        ASSERT_TRUE(
            EngFillPath(b.so, po, nullptr, br, nullptr, R2_COPYPEN | (R2_COPYPEN << 8), mode));
        int wrong = 0;
        for (LONG y = 0; y < 100; ++y)
            for (LONG x = 0; x < 100; ++x) {
                int w = Winding(star, x + 0.5, y + 0.5);
                bool in = mode == FP_WINDINGMODE ? w != 0 : (w & 1) != 0;
                wrong += (b.Get(x, y) == 9) != in;
            }
        EXPECT_LE(wrong, 6);  // only pixels whose centre lies on an edge may differ
        EXPECT_EQ(b.Get(50, 52), mode == FP_WINDINGMODE ? 9u : 0u);  // the inner pentagon
        EXPECT_EQ(b.Get(50, 10), 9u);                                // the top point
        DeleteBrush(br);
        EngDeletePath(po);
    }
}

TEST(FillPath, ClipAndMixApply) {
    Bitmap b(40, 40, BMF_1BPP);
    PATHOBJ* po = Polygon({{0, 0}, {40, 0}, {40, 40}, {0, 40}});
    Region region{{0, 0, 10, 10}, {20, 20, 30, 25}};
    CLIPOBJ* co = winplat::engine::CreateClip(&region, RECTL{0, 0, 40, 40});
    BRUSHOBJ* br = winplat::engine::CreateSolidBrush(1);
    ASSERT_TRUE(EngFillPath(b.so, po, co, br, nullptr, R2_XORPEN, FP_ALTERNATEMODE));
    for (LONG y = 0; y < 40; ++y)
        for (LONG x = 0; x < 40; ++x) {
            bool in = (x < 10 && y < 10) || (x >= 20 && x < 30 && y >= 20 && y < 25);
            ASSERT_EQ(b.Get(x, y), in ? 1u : 0u) << x << "," << y;
        }
    ASSERT_TRUE(EngFillPath(b.so, po, co, br, nullptr, R2_XORPEN, FP_ALTERNATEMODE));
    EXPECT_EQ(b.Get(5, 5), 0u);  // XOR twice restores
    DeleteBrush(br);
    DeleteClip(co);
    EngDeletePath(po);
}

TEST(StrokePath, CosmeticLinesLeaveOutTheLastPixel) {
    Bitmap b(20, 20, BMF_8BPP);
    BRUSHOBJ* br = winplat::engine::CreateSolidBrush(3);
    ASSERT_TRUE(EngLineTo(b.so, nullptr, br, 2, 5, 10, 5, nullptr, R2_COPYPEN));
    for (LONG x = 0; x < 20; ++x) EXPECT_EQ(b.Get(x, 5), (x >= 2 && x < 10) ? 3u : 0u) << x;
    ASSERT_TRUE(EngLineTo(b.so, nullptr, br, 0, 8, 6, 14, nullptr, R2_COPYPEN));
    for (LONG i = 0; i < 6; ++i) EXPECT_EQ(b.Get(i, 8 + i), 3u);
    EXPECT_EQ(b.Get(6, 14), 0u);
    EXPECT_EQ(b.Get(1, 8), 0u);

    // A styled cosmetic pen: every other pixel.
    Bitmap s(20, 3, BMF_8BPP);
    PATHOBJ* po = Polygon({{0, 1}, {12, 1}}, false);
    LINEATTRS la{};
    la.fl = LA_ALTERNATE;
    ASSERT_TRUE(EngStrokePath(s.so, po, nullptr, nullptr, br, nullptr, &la, R2_COPYPEN));
    for (LONG x = 0; x < 12; ++x) EXPECT_EQ(s.Get(x, 1), x % 2 == 0 ? 3u : 0u) << x;
    // A dash style of 3 on, 2 off.
    Bitmap d(20, 3, BMF_8BPP);
    FLOAT_LONG style[2];
    style[0].l = 3;
    style[1].l = 2;
    la.fl = LA_STYLED;
    la.cstyle = 2;
    la.pstyle = style;
    ASSERT_TRUE(EngStrokePath(d.so, po, nullptr, nullptr, br, nullptr, &la, R2_COPYPEN));
    for (LONG x = 0; x < 12; ++x) EXPECT_EQ(d.Get(x, 1), x % 5 < 3 ? 3u : 0u) << x;
    EngDeletePath(po);
    DeleteBrush(br);
}

TEST(StrokePath, WideGeometricPenWithJoins) {
    // An L: right along y = 20, then down along x = 60.
    struct J {
        ULONG join;
        bool outerCorner;
    } joins[] = {{JOIN_MITER, true}, {JOIN_BEVEL, false}, {JOIN_ROUND, false}};
    for (const J& j : joins) {
        SCOPED_TRACE(j.join);
        Bitmap b(100, 100, BMF_8BPP);
        PATHOBJ* po = Polygon({{10, 20}, {60, 20}, {60, 80}}, false);
        BRUSHOBJ* br = winplat::engine::CreateSolidBrush(7);
        LINEATTRS la{};
        la.fl = LA_GEOMETRIC;
        la.iJoin = j.join;
        la.iEndCap = ENDCAP_BUTT;
        la.elWidth.e = 10.0f;
        la.eMiterLimit = 10.0f;
        ASSERT_TRUE(EngStrokePath(b.so, po, nullptr, nullptr, br, nullptr, &la, R2_COPYPEN));
        // Half the width on each side of the segment.
        EXPECT_EQ(b.Get(30, 16), 7u);
        EXPECT_EQ(b.Get(30, 24), 7u);
        EXPECT_EQ(b.Get(30, 13), 0u);
        EXPECT_EQ(b.Get(30, 27), 0u);
        EXPECT_EQ(b.Get(56, 50), 7u);
        EXPECT_EQ(b.Get(68, 50), 0u);
        EXPECT_EQ(b.Get(8, 20), 0u);  // butt cap
        // The outer corner (64, 16) is covered only by a mitre.
        EXPECT_EQ(b.Get(64, 15) == 7u, j.outerCorner);
        if (j.join == JOIN_ROUND) {
            EXPECT_EQ(b.Get(63, 17), 7u);
        }
        DeleteBrush(br);
        EngDeletePath(po);
    }
}

// A geometric pen's dashes are in its own units and stretch with the
// transform along the line's direction: a style of 20 on, 10 off under a
// transform that keeps lengths across and halves them down dashes 20 and 10
// pixels across and 10 and 5 down. A line that starts far off the surface
// keeps the pattern's phase where it shows.
TEST(StrokePath, GeometricDashesFollowTheTransformAlongTheLine) {
    struct Case {
        const char* label;
        XFORML m;
        bool across;     // a line along y = 20, else along x = 20
        LONG start;      // where the line starts along its direction; it ends at 150
        double on, off;  // device pixels
    } cases[] = {
        {"2:1, a line across", {1, 0, 0, 0.5f, 0, 0}, true, 10, 20, 10},
        {"2:1, a line down", {1, 0, 0, 0.5f, 0, 0}, false, 10, 10, 5},
        {"2:1 turned a quarter, a line across", {0, 0.5f, 1, 0, 0, 0}, true, 10, 20, 10},
        {"2:1 turned a quarter, a line down", {0, 0.5f, 1, 0, 0, 0}, false, 10, 10, 5},
        {"a uniform scale", {0.5f, 0, 0, 0.5f, 0, 0}, true, 10, 10, 5},
        {"2:1, a line across from far off the surface",
         {1, 0, 0, 0.5f, 0, 0},
         true,
         -3000007,
         20,
         10},
        {"2:1, a line down from far off the surface",
         {1, 0, 0, 0.5f, 0, 0},
         false,
         -3000007,
         10,
         5},
        {"2:1, a line across from past the rasteriser's reach",
         {1, 0, 0, 0.5f, 0, 0},
         true,
         -(1 << 25) - 7,
         20,
         10},
        {"2:1, a line down from past the rasteriser's reach",
         {1, 0, 0, 0.5f, 0, 0},
         false,
         -(1 << 25) - 7,
         10,
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bitmap b(160, 160, BMF_8BPP);
        PATHOBJ* po = c.across ? Polygon({{c.start, 20}, {150, 20}}, false)
                               : Polygon({{20, c.start}, {20, 150}}, false);
        BRUSHOBJ* br = winplat::engine::CreateSolidBrush(7);
        XFORMOBJ* xo = winplat::engine::CreateXform(c.m);
        FLOAT_LONG style[2];
        style[0].e = 20.0f;
        style[1].e = 10.0f;
        LINEATTRS la{};
        la.fl = LA_GEOMETRIC | LA_STYLED;
        la.iJoin = JOIN_ROUND;
        la.iEndCap = ENDCAP_BUTT;
        la.elWidth.e = 2.0f;
        la.cstyle = 2;
        la.pstyle = style;
        ASSERT_TRUE(EngStrokePath(b.so, po, nullptr, xo, br, nullptr, &la, R2_COPYPEN));
        std::string want, got;
        for (LONG t = std::max<LONG>(c.start, 0); t < 150; ++t) {
            const double phase = std::fmod(double(t) - c.start, c.on + c.off);
            want += phase < c.on ? '#' : '.';
            got += (c.across ? b.Get(t, 20) : b.Get(20, t)) == 7u ? '#' : '.';
        }
        EXPECT_EQ(got, want);
        winplat::engine::DeleteXform(xo);
        DeleteBrush(br);
        EngDeletePath(po);
    }
    // A closed figure one dash long all round is the solid figure, its
    // mitred corners included.
    Bitmap solid(140, 140, BMF_8BPP), dashed(140, 140, BMF_8BPP);
    PATHOBJ* po = Polygon({{20, 20}, {120, 20}, {120, 120}, {20, 120}});
    BRUSHOBJ* br = winplat::engine::CreateSolidBrush(7);
    XFORMOBJ* xo = winplat::engine::CreateXform(XFORML{1, 0, 0, 0.5f, 0, 0});
    FLOAT_LONG style[2];
    style[0].e = 1000.0f;
    style[1].e = 10.0f;
    LINEATTRS la{};
    la.fl = LA_GEOMETRIC;
    la.iJoin = JOIN_MITER;
    la.iEndCap = ENDCAP_BUTT;
    la.eMiterLimit = 10.0f;
    la.elWidth.e = 8.0f;
    ASSERT_TRUE(EngStrokePath(solid.so, po, nullptr, xo, br, nullptr, &la, R2_COPYPEN));
    la.fl |= LA_STYLED;
    la.cstyle = 2;
    la.pstyle = style;
    ASSERT_TRUE(EngStrokePath(dashed.so, po, nullptr, xo, br, nullptr, &la, R2_COPYPEN));
    int differ = 0;
    for (LONG y = 0; y < 140; ++y)
        for (LONG x = 0; x < 140; ++x) differ += solid.Get(x, y) != dashed.Get(x, y);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(dashed.Get(122, 18), 7u) << "a mitred corner";
    winplat::engine::DeleteXform(xo);
    DeleteBrush(br);
    EngDeletePath(po);
}

namespace {

// Every pixel of a cosmetic line as the engine has always stepped it: from
// (x1, y1) up to but excluding (x2, y2).
std::vector<POINTL> WholeLine(LONG x1, LONG y1, LONG x2, LONG y2) {
    std::vector<POINTL> out;
    LONG dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    LONG sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    LONG err = dx - dy, x = x1, y = y1;
    while (x != x2 || y != y2) {
        out.push_back(POINTL{x, y});
        LONG e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 < dx) {
            err += dx;
            y += sy;
        }
    }
    return out;
}

bool Inside(const RECTL& r, LONG x, LONG y) {
    return x >= r.left && y >= r.top && x < r.right && y < r.bottom;
}

}  // namespace

// A cosmetic line is stepped only near the surface: the pixels plotted are the
// whole line's pixels there, each at its own step (the style's phase), and the
// steps passed over are counted, not walked; a line across 8 * 10^8 pixels to a
// 96-pixel surface plots about 96 of them.
TEST(StrokePath, CosmeticLinesAreSteppedOnlyNearTheSurface) {
    struct Line {
        LONG x1, y1, x2, y2;
    };
    std::vector<Line> lines = {
        {-40, 5, 200, 9},      {200, 9, -40, 5},      {5, -300, 9, 400},  {9, 400, 5, -300},
        {-100, -90, 150, 160}, {150, -90, -100, 160}, {-50, 30, 300, 30}, {30, -50, 30, 300},
        {0, 0, 95, 95},        {-1000, 47, 1000, 48}, {20, 20, 20, 20},   {-500003, 60, 499999, 7},
    };
    // And lines between pseudo-random ends in every direction.
    uint32_t seed = 12345;
    auto next = [&](LONG span) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<LONG>((seed >> 8) % uint32_t(2 * span)) - span;
    };
    for (int i = 0; i < 300; ++i) lines.push_back(Line{next(400), next(400), next(400), next(400)});
    const RECTL keep{0, 0, 96, 96};
    for (const Line& l : lines) {
        SCOPED_TRACE(testing::Message()
                     << "(" << l.x1 << ", " << l.y1 << ") to (" << l.x2 << ", " << l.y2 << ")");
        const std::vector<POINTL> whole = WholeLine(l.x1, l.y1, l.x2, l.y2);
        int64_t step = 0, plotted = 0;
        std::vector<int64_t> seen;
        winplat::engine::StepLine(
            l.x1, l.y1, l.x2, l.y2, keep,
            [&](LONG x, LONG y) {
                ASSERT_LT(step, static_cast<int64_t>(whole.size()));
                EXPECT_EQ(x, whole[step].x) << step;
                EXPECT_EQ(y, whole[step].y) << step;
                if (Inside(keep, x, y)) seen.push_back(step);
                ++step;
                ++plotted;
            },
            [&](int64_t n) { step += n; });
        EXPECT_EQ(step, static_cast<int64_t>(whole.size()));
        std::vector<int64_t> want;
        for (size_t k = 0; k < whole.size(); ++k)
            if (Inside(keep, whole[k].x, whole[k].y)) want.push_back(static_cast<int64_t>(k));
        EXPECT_EQ(seen, want);
        EXPECT_LE(plotted, static_cast<int64_t>(want.size()) + 8);
    }
    // Across 8 * 10^8 pixels, about where an overlay's rectangle has its edges,
    // and across all of LONG: the pixels on the surface lie on the line.
    const struct {
        LONG x1, y1, x2, y2;
    } far[] = {{-400000000, 40, 400000000, 41}, {LONG(-2147483647 - 1), 30, 2147483647, 60}};
    for (const auto& l : far) {
        SCOPED_TRACE(l.x1);
        int64_t steps = 0, plotted = 0;
        winplat::engine::StepLine(
            l.x1, l.y1, l.x2, l.y2, keep,
            [&](LONG x, LONG y) {
                // Where the line crosses the surface, within half a pixel.
                const double along = (double(x) - l.x1) / (double(l.x2) - l.x1);
                EXPECT_LE(std::fabs(l.y1 + along * (l.y2 - l.y1) - y), 0.5) << x;
                ++plotted;
            },
            [&](int64_t n) { steps += n; });
        EXPECT_EQ(steps + plotted, int64_t{l.x2} - l.x1);
        EXPECT_LE(plotted, 96 + 8);
        EXPECT_GE(plotted, 96);
    }
}

// A styled cosmetic pen keeps its phase over the steps passed over off the
// surface.
TEST(StrokePath, StyledCosmeticLineFromFarOffTheSurface) {
    const LONG x1 = -500003, y1 = 60, x2 = 499999, y2 = 7;
    Bitmap b(96, 96, BMF_8BPP);
    PATHOBJ* po = Polygon({{x1, y1}, {x2, y2}}, false);
    BRUSHOBJ* br = winplat::engine::CreateSolidBrush(3);
    FLOAT_LONG style[3];
    style[0].l = 5;
    style[1].l = 2;
    style[2].l = 3;
    LINEATTRS la{};
    la.fl = LA_STYLED;
    la.cstyle = 3;
    la.pstyle = style;
    ASSERT_TRUE(EngStrokePath(b.so, po, nullptr, nullptr, br, nullptr, &la, R2_COPYPEN));
    // Runs 5 on, 2 off, 3 on, 5 off, 2 on, 3 off: an odd count alternates.
    const std::vector<POINTL> whole = WholeLine(x1, y1, x2, y2);
    std::vector<std::vector<int>> want(96, std::vector<int>(96, 0));
    for (size_t k = 0; k < whole.size(); ++k) {
        const bool on = k % 20 < 5 || (k % 20 >= 7 && k % 20 < 10) || (k % 20 >= 15 && k % 20 < 17);
        if (on && Inside(RECTL{0, 0, 96, 96}, whole[k].x, whole[k].y))
            want[whole[k].y][whole[k].x] = 3;
    }
    int differ = 0, ink = 0;
    for (LONG y = 0; y < 96; ++y)
        for (LONG x = 0; x < 96; ++x) {
            differ += static_cast<int>(b.Get(x, y)) != want[y][x];
            ink += want[y][x] != 0;
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(ink, 40);
    EngDeletePath(po);
    DeleteBrush(br);
}

TEST(StrokeAndFillPath, FillsInsideAndStrokesTheBorder) {
    Bitmap b(50, 50, BMF_8BPP);
    PATHOBJ* po = Polygon({{10, 10}, {40, 10}, {40, 40}, {10, 40}});
    BRUSHOBJ* pen = winplat::engine::CreateSolidBrush(1);
    BRUSHOBJ* fill = winplat::engine::CreateSolidBrush(2);
    LINEATTRS la{};
    ASSERT_TRUE(EngStrokeAndFillPath(b.so, po, nullptr, nullptr, pen, &la, fill, nullptr,
                                     R2_COPYPEN, FP_ALTERNATEMODE));
    EXPECT_EQ(b.Get(25, 25), 2u);
    EXPECT_EQ(b.Get(10, 25), 1u);
    EXPECT_EQ(b.Get(25, 10), 1u);
    EXPECT_EQ(b.Get(40, 25), 1u);
    EXPECT_EQ(b.Get(5, 5), 0u);
    DeleteBrush(pen);
    DeleteBrush(fill);
    EngDeletePath(po);
}

namespace {

// The parabola y = y0 + (x - x0)^2 / (2 r) as one cubic Bézier from x0 - l
// to x0 + l: a quadratic raised to a cubic, so that the curve is the
// parabola exactly and its place is known at every x.
struct Parabola {
    double x0, y0, r, l;
    double At(double x) const { return y0 + (x - x0) * (x - x0) / (2 * r); }
    // Start, then the two control points and the end.
    void Points(POINTFIX* start, POINTFIX (&c)[3]) const {
        auto fx = [](double x, double y) {
            return POINTFIX{FIX(std::lround(x * 16)), FIX(std::lround(y * 16))};
        };
        const double ya = At(x0 - l), yc = y0 - l * l / (2 * r);  // the quadratic's control
        *start = fx(x0 - l, ya);
        c[0] = fx(x0 - l + 2.0 / 3 * l, ya + 2.0 / 3 * (yc - ya));
        c[1] = fx(x0 + l - 2.0 / 3 * l, ya + 2.0 / 3 * (yc - ya));
        c[2] = fx(x0 + l, ya);
    }
    // The curve closed along its chord, as a new path.
    PATHOBJ* ClosedPath() const {
        POINTFIX start, c[3];
        Points(&start, c);
        PATHOBJ* po = EngCreatePath();
        PATHOBJ_bMoveTo(po, start);
        PATHOBJ_bPolyBezierTo(po, c, 3);
        PATHOBJ_bCloseFigure(po);
        return po;
    }
};

}  // namespace

// A curve whose far parts lie millions of pixels away keeps its place where
// it shows, to a quarter pixel: cut for a writer (as a fill and as a stroke)
// and filled on a surface. The cut holds only the curve's part near the box.
TEST(FarFigures, CurvesKeepTheirPlaceNearTheBox) {
    // A parabola of radius 5e6 at its vertex, 5e6 long each side of it, the
    // vertex 5,000 pixels right of the surface.
    const Parabola pb{5100, 40, 5e6, 5e6};
    PATHOBJ* po = pb.ClosedPath();
    const RECTFX box{-2000 * 16, -2000 * 16, 3000 * 16, 3000 * 16};
    for (FLONG how : {FLONG(PCB_FILL), FLONG(PCB_STROKE)}) {
        SCOPED_TRACE(how == PCB_FILL ? "fill" : "stroke");
        PATHOBJ* cut = nullptr;
        ASSERT_TRUE(PATHOBJ_bCutToBox(po, &box, how, 0, &cut));
        ASSERT_NE(cut, nullptr);
        std::vector<POINTFIX> pts;
        PATHOBJ_vEnumStart(cut);
        BOOL more = TRUE;
        while (more) {
            PATHDATA pd{};
            more = PATHOBJ_bEnum(cut, &pd);
            EXPECT_EQ(pd.flags & PD_BEZIERS, 0u);
            pts.insert(pts.end(), pd.pptfx, pd.pptfx + pd.count);
        }
        EngDeletePath(cut);
        EXPECT_LE(pts.size(), 400u) << "only the part near the box";
        // Every point and the middle of every line on the curve's part in
        // the box (the cut's lines along the box aside) within a quarter
        // pixel of the curve.
        double worst = 0;
        size_t checked = 0;
        for (size_t i = 0; i + 1 < pts.size(); ++i) {
            for (double t = 0; t < 1; t += 1.0 / 16) {
                const double x = (pts[i].x + t * (pts[i + 1].x - pts[i].x)) / 16.0;
                const double y = (pts[i].y + t * (pts[i + 1].y - pts[i].y)) / 16.0;
                if (x <= -1999 || x >= 2999 || y <= -1999 || y >= 2999) continue;
                worst = std::max(worst, std::fabs(y - pb.At(x)));
                ++checked;
            }
        }
        EXPECT_GT(checked, 40u);
        EXPECT_LE(worst, 0.25);
    }
    EngDeletePath(po);
}

// Filled on a surface, the same curve inks a pixel where its centre lies
// above it (the figure closes along the chord far below). Only a centre
// within a quarter pixel of the curve may go either way.
TEST(FarFigures, CurvesFilledOnASurfaceKeepTheirPlace) {
    const Parabola pb{5100, 40, 5e6, 5e6};
    PATHOBJ* po = pb.ClosedPath();
    Bitmap b(200, 60, BMF_8BPP);
    BRUSHOBJ* br = winplat::engine::CreateSolidBrush(5);
    ASSERT_TRUE(EngFillPath(b.so, po, nullptr, br, nullptr, R2_COPYPEN | (R2_COPYPEN << 8),
                            FP_ALTERNATEMODE));
    int wrong = 0, ink = 0;
    for (LONG y = 0; y < 60; ++y)
        for (LONG x = 0; x < 200; ++x) {
            const double d = (y + 0.5) - pb.At(x + 0.5);
            ink += b.Get(x, y) == 5u;
            if (std::fabs(d) > 0.25) wrong += (b.Get(x, y) == 5u) != (d > 0);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(ink, 3000);
    DeleteBrush(br);
    EngDeletePath(po);
}

// A path within the box is not cut; a stroke reaching past it is cut into
// open pieces, none along the box, each starting back along its line where
// the dash pattern starts a cycle; a closed figure whose start lies inside
// keeps that corner.
TEST(FarFigures, StrokesAreCutOpenWithTheirPhase) {
    const RECTFX box{0, 0, 1000 * 16, 1000 * 16};
    auto pieces = [&](const std::vector<POINTL>& pts, bool closed, FIX cycle) {
        PATHOBJ* po = Polygon(pts, closed);
        PATHOBJ* cut = nullptr;
        std::vector<std::vector<POINTL>> out;
        EXPECT_TRUE(PATHOBJ_bCutToBox(po, &box, PCB_STROKE, cycle, &cut));
        if (cut) {
            PATHOBJ_vEnumStart(cut);
            BOOL more = TRUE;
            while (more) {
                PATHDATA pd{};
                more = PATHOBJ_bEnum(cut, &pd);
                if (pd.flags & PD_BEGINSUBPATH) out.emplace_back();
                EXPECT_EQ(pd.flags & PD_CLOSEFIGURE, 0u);
                for (ULONG i = 0; i < pd.count; ++i)
                    out.back().push_back(POINTL{pd.pptfx[i].x / 16, pd.pptfx[i].y / 16});
            }
            EngDeletePath(cut);
        }
        EngDeletePath(po);
        return out;
    };
    using P = std::vector<POINTL>;
    auto same = [](const P& a, const P& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
        return true;
    };
    // Inside: nothing to cut.
    {
        PATHOBJ* po = Polygon({{10, 10}, {900, 20}}, false);
        PATHOBJ* cut = reinterpret_cast<PATHOBJ*>(1);
        EXPECT_TRUE(PATHOBJ_bCutToBox(po, &box, PCB_STROKE, 0, &cut));
        EXPECT_EQ(cut, nullptr);
        EngDeletePath(po);
    }
    // Across the box and out again, then back in: two open pieces.
    auto two = pieces({{-1000000, 500}, {500, 500}, {500, -7000000}, {700, 400}}, false, 0);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_TRUE(same(two[0], P{{0, 500}, {500, 500}, {500, 0}}));
    EXPECT_EQ(two[1].back().x, 700);
    EXPECT_EQ(two[1].back().y, 400);
    // With a cycle of 40 the piece starts 1,000,000 mod 40 = 0 ... and for
    // 1,000,010 it starts 10 back: where the pattern begins anew.
    auto phased = pieces({{-1000010, 500}, {500, 500}}, false, 40 * 16);
    ASSERT_EQ(phased.size(), 1u);
    EXPECT_TRUE(same(phased[0], P{{-10, 500}, {0, 500}, {500, 500}}));
    // A closed triangle with its start inside: one piece round the start.
    auto ring = pieces({{500, 500}, {5000000, 500}, {500, 900}}, true, 0);
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_TRUE(same(ring[0], P{{1000, 899}, {500, 900}, {500, 500}, {1000, 500}}));
}

// Strokes reaching past where the rasteriser's coordinates end still draw
// what shows: a thick line keeps its slope and its width, a dashed line its
// phase.
TEST(FarFigures, StrokesFromFarAwayDrawWhatShows) {
    const LONG far = 1 << 25;
    Bitmap b(200, 100, BMF_8BPP);
    BRUSHOBJ* br = winplat::engine::CreateSolidBrush(7);
    FLOAT_LONG style[2];
    style[0].e = 24.0f;
    style[1].e = 16.0f;
    LINEATTRS la{};
    la.fl = LA_GEOMETRIC | LA_STYLED;
    la.iJoin = JOIN_MITER;
    la.eMiterLimit = 10.0f;
    la.iEndCap = ENDCAP_BUTT;
    la.elWidth.e = 5.0f;
    la.cstyle = 2;
    la.pstyle = style;
    // Dashed along y = 20 from x = -2^25: at x the pattern is at
    // (x + 2^25) mod 40.
    PATHOBJ* po = Polygon({{-far, 20}, {far, 20}}, false);
    ASSERT_TRUE(EngStrokePath(b.so, po, nullptr, nullptr, br, nullptr, &la, R2_COPYPEN));
    EngDeletePath(po);
    std::string want, got;
    for (LONG x = 0; x < 200; ++x) {
        want += (int64_t(x) + far) % 40 < 24 ? '#' : '.';
        got += b.Get(x, 20) == 7u ? '#' : '.';
    }
    EXPECT_EQ(got, want);
    // A 15-pixel line from (-2^25, 60 - 2^23) to (2^25, 60 + 2^23): through
    // (0, 60) with a slope of 1/4; its centre row at x is 60 + x / 4.
    la.fl = LA_GEOMETRIC;
    la.cstyle = 0;
    la.pstyle = nullptr;
    la.elWidth.e = 15.0f;
    po = Polygon({{-far, 60 - far / 4}, {far, 60 + far / 4}}, false);
    Bitmap t(200, 140, BMF_8BPP);
    ASSERT_TRUE(EngStrokePath(t.so, po, nullptr, nullptr, br, nullptr, &la, R2_COPYPEN));
    EngDeletePath(po);
    int wrong = 0;
    for (LONG y = 0; y < 140; ++y)
        for (LONG x = 0; x < 200; ++x) {
            // Distance of the pixel centre from the line, across it.
            const double d = std::fabs((y - 60.0) - x / 4.0) / std::sqrt(1 + 1 / 16.0);
            if (std::fabs(d - 7.5) > 0.5) wrong += (t.Get(x, y) == 7u) != (d < 7.5);
        }
    EXPECT_EQ(wrong, 0);
    // One-pixel lines: along y = 30 from x = -2^25, and at 45 degrees
    // through (0, 5) from 2^25 up and left.
    Bitmap c(200, 140, BMF_8BPP);
    ASSERT_TRUE(EngLineTo(c.so, nullptr, br, -far, 30, 200, 30, nullptr, R2_COPYPEN));
    LINEATTRS cosmetic{};
    cosmetic.elWidth.l = 1;
    po = Polygon({{-far, 5 - far}, {100, 105}}, false);
    ASSERT_TRUE(EngStrokePath(c.so, po, nullptr, nullptr, br, nullptr, &cosmetic, R2_COPYPEN));
    EngDeletePath(po);
    int off = 0;
    for (LONG y = 0; y < 140; ++y)
        for (LONG x = 0; x < 200; ++x)
            off += (c.Get(x, y) == 7u) != (y == 30 || (x < 100 && y == x + 5));
    EXPECT_EQ(off, 0);
    DeleteBrush(br);
}
