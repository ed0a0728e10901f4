// Clip, path, brush, translation and transform objects and the small services.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include "test_util.h"

using namespace winplat::engine;

// Glyph sets come from the platform's global memory when it has one.
extern "C" HGLOBAL GlobalFree(HGLOBAL mem) __attribute__((weak));
static void FreeGlyphSet(FD_GLYPHSET* gs) {
    if (GlobalFree)
        GlobalFree(gs);
    else
        std::free(gs);
}

namespace {

// Collects every rectangle an enumeration gives with a buffer of `batch` rectangles.
std::vector<RECTL> EnumClip(CLIPOBJ* co, ULONG dir, ULONG batch, ULONG* count) {
    *count = CLIPOBJ_cEnumStart(co, TRUE, CT_RECTANGLES, dir, 0);
    std::vector<ULONG> buf(1 + 4 * batch);
    std::vector<RECTL> out;
    BOOL more;
    int guard = 0;
    do {
        more = CLIPOBJ_bEnum(co, static_cast<ULONG>(buf.size() * sizeof(ULONG)), buf.data());
        auto* er = reinterpret_cast<ENUMRECTS*>(buf.data());
        EXPECT_LE(er->c, batch);
        for (ULONG i = 0; i < er->c; ++i) out.push_back(er->arcl[i]);
    } while (more && ++guard < 1000);
    return out;
}

bool Same(const RECTL& a, const RECTL& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

using Figures = std::vector<std::vector<POINTFIX>>;

// A path's closed figures as the driver enumerates them.
Figures ReadFigures(PATHOBJ* po) {
    Figures out;
    PATHOBJ_vEnumStart(po);
    PATHDATA pd;
    BOOL more;
    do {
        more = PATHOBJ_bEnum(po, &pd);
        if (pd.flags & PD_BEGINSUBPATH) out.emplace_back();
        if (out.empty()) continue;
        for (ULONG i = 0; i < pd.count; ++i) out.back().push_back(pd.pptfx[i]);
        if (pd.flags & PD_ENDSUBPATH) EXPECT_TRUE(pd.flags & PD_CLOSEFIGURE);
    } while (more);
    return out;
}

// The area the figures enclose, in pixels, all taken one way round.
long OutlineArea(const Figures& figs) {
    long long twice = 0;
    for (const auto& f : figs)
        for (size_t i = 0; i < f.size(); ++i) {
            const POINTFIX& a = f[i];
            const POINTFIX& b = f[(i + 1) % f.size()];
            twice += static_cast<long long>(a.x) * b.y - static_cast<long long>(b.x) * a.y;
        }
    return static_cast<long>(std::llabs(twice) / 2 / 256);
}

}  // namespace

TEST(Clip, EnumeratesEveryRectangleInEachDirectionAndBatch) {
    // A region with several bands: overlapping input is merged into disjoint rectangles.
    Region region{{0, 0, 10, 5},  {20, 0, 30, 5},  {5, 3, 25, 8},
                  {0, 10, 4, 12}, {8, 10, 12, 12}, {40, 10, 50, 12}};
    CLIPOBJ* co = winplat::engine::CreateClip(&region, RECTL{0, 0, 100, 100});
    ASSERT_EQ(co->iDComplexity, DC_COMPLEX);
    EXPECT_TRUE(Same(co->rclBounds, RECTL{0, 0, 50, 12}));
    long area = 0;
    ULONG n = 0;
    std::vector<RECTL> all = EnumClip(co, CD_ANY, 100, &n);
    for (const RECTL& r : all) area += static_cast<long>(r.right - r.left) * (r.bottom - r.top);
    EXPECT_EQ(area, 10 * 3 + 10 * 3 + 30 * 2 + 20 * 3 + 4 * 2 + 4 * 2 + 10 * 2);
    EXPECT_EQ(n, all.size());
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j)
            EXPECT_TRUE(all[i].right <= all[j].left || all[j].right <= all[i].left ||
                        all[i].bottom <= all[j].top || all[j].bottom <= all[i].top);
    struct D {
        ULONG dir;
        bool down, right;
    } dirs[] = {{CD_RIGHTDOWN, true, true},
                {CD_LEFTDOWN, true, false},
                {CD_RIGHTUP, false, true},
                {CD_LEFTUP, false, false}};
    for (const D& d : dirs) {
        for (ULONG batch : {1u, 2u, 3u, 7u, 50u}) {
            SCOPED_TRACE(testing::Message() << "dir " << d.dir << " batch " << batch);
            ULONG count;
            std::vector<RECTL> got = EnumClip(co, d.dir, batch, &count);
            ASSERT_EQ(got.size(), all.size());
            for (const RECTL& r : all)
                EXPECT_EQ(std::count_if(got.begin(), got.end(),
                                        [&](const RECTL& g) { return Same(g, r); }),
                          1);
            for (size_t i = 1; i < got.size(); ++i) {
                const RECTL& a = got[i - 1];
                const RECTL& b = got[i];
                if (a.top == b.top) {
                    EXPECT_EQ(a.left < b.left, d.right);
                } else {
                    EXPECT_EQ(a.top < b.top, d.down);
                }
            }
        }
    }
    // A limit below the count reports "more than that".
    EXPECT_EQ(CLIPOBJ_cEnumStart(co, TRUE, CT_RECTANGLES, CD_ANY, 2), 0xFFFFFFFFu);
    // A buffer with no room ends the enumeration.
    ULONG tiny = 0;
    CLIPOBJ_cEnumStart(co, TRUE, CT_RECTANGLES, CD_ANY, 0);
    EXPECT_FALSE(CLIPOBJ_bEnum(co, sizeof(ULONG), &tiny));
    EXPECT_EQ(tiny, 0u);

    // The clip as a path: the region's outline joined across its rows, one
    // closed figure per boundary, not one per rectangle. The notched shape
    // of the first three rectangles is one figure of 12 corners; the three
    // apart below are one each. Its area is the region's.
    PATHOBJ* po = CLIPOBJ_ppoGetPath(co);
    ASSERT_NE(po, nullptr);
    const Figures figs = ReadFigures(po);
    std::vector<size_t> sizes;
    for (const auto& f : figs) sizes.push_back(f.size());
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<size_t>{4, 4, 4, 12}));
    EXPECT_EQ(OutlineArea(figs), area);
    EngDeletePath(po);
    EXPECT_EQ(CLIPOBJ_iFillMode(co), static_cast<ULONG>(FP_ALTERNATEMODE));

    // A pathless clip still enumerates its rectangles.
    winplat::engine::SetClipPathless(co, true);
    EXPECT_EQ(CLIPOBJ_ppoGetPath(co), nullptr);
    ENUMRECTS first{};
    CLIPOBJ_cEnumStart(co, TRUE, CT_RECTANGLES, CD_ANY, 0);
    CLIPOBJ_bEnum(co, sizeof(first), reinterpret_cast<ULONG*>(&first));
    EXPECT_EQ(first.c, 1u);
    winplat::engine::SetClipPathless(co, false);

    // The same region again has the same identity; another region another.
    CLIPOBJ* again = winplat::engine::CreateClip(&region, RECTL{0, 0, 100, 100});
    Region other{{0, 0, 1, 1}, {5, 5, 6, 6}};
    CLIPOBJ* diff = winplat::engine::CreateClip(&other, RECTL{0, 0, 100, 100});
    EXPECT_EQ(again->iUniq, co->iUniq);
    EXPECT_NE(diff->iUniq, co->iUniq);
    DeleteClip(again);
    DeleteClip(diff);
    DeleteClip(co);

    Region one{{3, 4, 5, 6}};
    CLIPOBJ* rc = winplat::engine::CreateClip(&one, RECTL{0, 0, 10, 10});
    EXPECT_EQ(rc->iDComplexity, DC_RECT);
    ULONG c1;
    std::vector<RECTL> r1 = EnumClip(rc, CD_ANY, 4, &c1);
    ASSERT_EQ(r1.size(), 1u);
    EXPECT_TRUE(Same(r1[0], one[0]));
    DeleteClip(rc);
}

namespace {

// The region a clip holds for `in`, in its canonical order: bands from the
// top, each from the left.
std::vector<RECTL> ClipRegion(const Region& in) {
    CLIPOBJ* co = winplat::engine::CreateClip(&in, RECTL{0, 0, 0, 0});
    EXPECT_NE(co, nullptr);
    if (!co) return {};
    ULONG n = 0;
    std::vector<RECTL> got = EnumClip(co, CD_RIGHTDOWN, 4096, &n);
    DeleteClip(co);
    return got;
}

// The canonical bands of the union, pixel by pixel: each row's runs of
// covered pixels, rows of equal runs that follow each other made one band.
std::vector<RECTL> PixelRegion(const Region& in) {
    LONG x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    for (const RECTL& r : in) {
        if (r.left >= r.right || r.top >= r.bottom) continue;
        x0 = any ? std::min(x0, r.left) : r.left;
        y0 = any ? std::min(y0, r.top) : r.top;
        x1 = any ? std::max(x1, r.right) : r.right;
        y1 = any ? std::max(y1, r.bottom) : r.bottom;
        any = true;
    }
    std::vector<RECTL> out;
    if (!any) return out;
    const LONG w = x1 - x0;
    std::vector<char> row(static_cast<size_t>(w));
    std::vector<std::pair<LONG, LONG>> runs, prev;
    size_t prevStart = 0;
    for (LONG y = y0; y < y1; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (const RECTL& r : in)
            if (r.left < r.right && r.top <= y && y < r.bottom)
                for (LONG x = r.left; x < r.right; ++x) row[static_cast<size_t>(x - x0)] = 1;
        runs.clear();
        for (LONG x = 0; x < w;) {
            if (!row[static_cast<size_t>(x)]) {
                ++x;
                continue;
            }
            LONG s = x;
            while (x < w && row[static_cast<size_t>(x)]) ++x;
            runs.push_back({x0 + s, x0 + x});
        }
        if (!runs.empty() && runs == prev) {
            for (size_t k = prevStart; k < out.size(); ++k) out[k].bottom = y + 1;
        } else {
            prevStart = out.size();
            for (const auto& r : runs) out.push_back(RECTL{r.first, y, r.second, y + 1});
        }
        prev = runs;
    }
    return out;
}

std::string Show(const std::vector<RECTL>& rs) {
    std::string s;
    for (const RECTL& r : rs)
        s += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
             std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
    return s;
}

}  // namespace

// A clip made from a path hands drivers the path's own figures with its
// fill rule: its point count, however many rows its region has. A band sees
// the figures moved with it and only the rectangles that reach it.
TEST(Clip, PathMadeClipGivesItsOwnFiguresAndRule) {
    auto fx = [](LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; };
    struct Case {
        const char* label;
        Figures figures;
        ULONG rule;
    } cases[] = {
        {"a slanted triangle", {{fx(100, 100), fx(900, 180), fx(300, 1000)}}, FP_ALTERNATEMODE},
        {"an even-odd frame with a hole",
         {{fx(100, 100), fx(1000, 100), fx(1000, 1000), fx(100, 1000)},
          {fx(400, 400), fx(700, 400), fx(700, 700), fx(400, 700)}},
         FP_ALTERNATEMODE},
        {"a winding star",
         {{fx(550, 100), fx(820, 1000), fx(100, 440), fx(1000, 440), fx(280, 1000)}},
         FP_WINDINGMODE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // One rectangle per row, as slanted edges make a region.
        Region rows;
        for (LONG y = 100; y < 1000; ++y) rows.push_back(RECTL{100 + y % 7, y, 900 - y % 5, y + 1});
        ClipRef shape = MakePathClip(rows, c.figures, c.rule);
        CLIPOBJ* co = CreateClip(shape, POINTL{0, 0}, RECTL{0, 0, 2000, 2000});
        ASSERT_EQ(co->iDComplexity, DC_COMPLEX);
        PATHOBJ* po = CLIPOBJ_ppoGetPath(co);
        ASSERT_NE(po, nullptr);
        const Figures got = ReadFigures(po);
        ASSERT_EQ(got.size(), c.figures.size());
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].size(), c.figures[i].size());
            for (size_t k = 0; k < got[i].size(); ++k) {
                EXPECT_EQ(got[i][k].x, c.figures[i][k].x);
                EXPECT_EQ(got[i][k].y, c.figures[i][k].y);
            }
        }
        EXPECT_EQ(CLIPOBJ_iFillMode(co), c.rule);
        // The kept bounds are the path's, without building it.
        RECTFX built{}, kept{};
        PATHOBJ_vGetBounds(po, &built);
        ASSERT_TRUE(CLIPOBJ_bGetPathBounds(co, &kept));
        EXPECT_EQ(std::tie(kept.xLeft, kept.yTop, kept.xRight, kept.yBottom),
                  std::tie(built.xLeft, built.yTop, built.xRight, built.yBottom));
        EngDeletePath(po);

        // A band 100 rows high at 500: its rectangles only, the figures moved.
        CLIPOBJ* band = CreateClip(shape, POINTL{0, 500}, RECTL{0, 0, 2000, 100});
        ULONG n = 0;
        const std::vector<RECTL> rects = EnumClip(band, CD_ANY, 1000, &n);
        EXPECT_EQ(rects.size(), 100u);
        for (const RECTL& r : rects) EXPECT_TRUE(r.top >= 0 && r.bottom <= 100);
        EXPECT_NE(band->iUniq, co->iUniq);
        PATHOBJ* moved = CLIPOBJ_ppoGetPath(band);
        const Figures m = ReadFigures(moved);
        ASSERT_EQ(m.size(), c.figures.size());
        EXPECT_EQ(m[0][0].y, c.figures[0][0].y - 500 * 16);
        EngDeletePath(moved);
        DeleteClip(band);
        DeleteClip(co);

        // The same clip made again is known as the same; another rule is another clip.
        CLIPOBJ* again = CreateClip(MakePathClip(rows, c.figures, c.rule), POINTL{0, 0},
                                    RECTL{0, 0, 2000, 2000});
        CLIPOBJ* other =
            CreateClip(MakePathClip(rows, c.figures,
                                    c.rule == FP_WINDINGMODE ? FP_ALTERNATEMODE : FP_WINDINGMODE),
                       POINTL{0, 0}, RECTL{0, 0, 2000, 2000});
        EXPECT_EQ(again->iUniq, shape->uniq);
        EXPECT_NE(other->iUniq, shape->uniq);
        DeleteClip(again);
        DeleteClip(other);
    }
}

// A drawing's clip object is bounded to the drawing's target: its bounds
// and rectangles are the part of the clip that meets the target (on the
// surface); no clip when the target lies inside one rectangle of the clip,
// an empty rectangle when nothing of the clip meets it, else a rectangle
// clip for a clip of one rectangle and a complex one for a clip of more.
// Its identity, figures and path bounds stay the whole clip's, in a band
// moved with it as well.
TEST(Clip, DrawingsClipIsThePartThatMeetsItsTarget) {
    auto IsEmpty = [](const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; };
    auto Intersect = [&](const RECTL& a, const RECTL& b) {
        const RECTL r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                      std::min(a.bottom, b.bottom)};
        return IsEmpty(r) ? RECTL{0, 0, 0, 0} : r;
    };
    auto fx = [](LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; };
    // A rectangle; a diamond of one row a pixel (its own figures); a stepped
    // diamond of 20-pixel rows (a region without figures).
    Region rect{{100, 100, 500, 400}}, diamond, steps;
    for (LONG y = 100; y < 500; ++y) {
        const LONG half = 200 - std::abs(300 - y) + 1;
        diamond.push_back(RECTL{300 - half, y, 300 + half, y + 1});
    }
    for (LONG row = 0; row < 20; ++row) {
        const LONG half = 20 + 10 * (row < 10 ? row : 19 - row);
        steps.push_back(RECTL{300 - half, 100 + 20 * row, 300 + half, 120 + 20 * row});
    }
    struct Shape {
        const char* label;
        ClipRef shape;
    } shapes[] = {
        {"a rectangle", MakeRegionClip(rect)},
        {"a path", MakePathClip(diamond, {{fx(300, 100), fx(500, 300), fx(300, 500), fx(100, 300)}},
                                FP_ALTERNATEMODE)},
        {"a region of rectangles", MakeRegionClip(steps)},
    };
    struct Target {
        const char* label;
        RECTL target;
        // The complexity for each shape, in the order above.
        BYTE complexity[3];
    } targets[] = {
        {"inside one rectangle", {290, 290, 310, 300}, {DC_TRIVIAL, DC_COMPLEX, DC_TRIVIAL}},
        {"inside, over several rows", {280, 250, 320, 350}, {DC_TRIVIAL, DC_COMPLEX, DC_COMPLEX}},
        {"across the right edge of one rectangle",
         {290, 282, 700, 298},
         {DC_RECT, DC_COMPLEX, DC_COMPLEX}},
        {"across the top edge", {250, 40, 350, 130}, {DC_RECT, DC_COMPLEX, DC_COMPLEX}},
        {"over all of it", {0, 0, 800, 700}, {DC_RECT, DC_COMPLEX, DC_COMPLEX}},
        {"outside", {600, 50, 700, 150}, {DC_RECT, DC_RECT, DC_RECT}},
        {"off the surface", {-300, -300, -100, -100}, {DC_RECT, DC_RECT, DC_RECT}},
    };
    const RECTL page{0, 0, 1000, 800};
    for (size_t i = 0; i < std::size(shapes); ++i) {
        const Shape& sh = shapes[i];
        for (const Target& t : targets) {
            // The page, and a band of 150 rows from row 200 (band pixels).
            for (const LONG band : {0, 200}) {
                SCOPED_TRACE(std::string(sh.label) + ", " + t.label + (band ? ", banded" : ""));
                const POINTL off{0, band};
                const RECTL area = band ? RECTL{0, 0, 1000, 150} : page;
                const RECTL target{t.target.left, t.target.top - band, t.target.right,
                                   t.target.bottom - band};
                // What the clip holds in the target, by brute force.
                const RECTL cut = Intersect(area, target);
                std::vector<RECTL> want;
                RECTL bounds{0, 0, 0, 0};
                for (const RECTL& r : sh.shape->rects) {
                    const RECTL part =
                        Intersect(RECTL{r.left, r.top - band, r.right, r.bottom - band}, cut);
                    if (IsEmpty(part)) continue;
                    bounds = want.empty() ? part
                                          : RECTL{std::min(bounds.left, part.left),
                                                  std::min(bounds.top, part.top),
                                                  std::max(bounds.right, part.right),
                                                  std::max(bounds.bottom, part.bottom)};
                    want.push_back(part);
                }
                CLIPOBJ* whole = CreateClip(sh.shape, off, area);
                CLIPOBJ* co = CreateClip(sh.shape, off, area, target);
                ASSERT_NE(co, nullptr);
                EXPECT_EQ(co->iUniq, whole->iUniq);
                EXPECT_EQ(co->iFComplexity, whole->iFComplexity);
                EXPECT_EQ(co->iMode, whole->iMode);
                ULONG n = 0;
                const std::vector<RECTL> got = EnumClip(co, CD_ANY, 7, &n);
                if (want.empty()) {
                    EXPECT_EQ(co->iDComplexity, DC_RECT);
                    EXPECT_TRUE(IsEmpty(co->rclBounds));
                    EXPECT_TRUE(got.empty());
                } else if (band == 0) {
                    // The band cuts the rows: its complexity is its own.
                    EXPECT_EQ(co->iDComplexity, t.complexity[i]);
                }
                if (!want.empty()) {
                    EXPECT_TRUE(Same(co->rclBounds, bounds));
                    if (co->iDComplexity == DC_TRIVIAL) EXPECT_TRUE(Same(bounds, cut));
                    if (co->iDComplexity != DC_COMPLEX) {
                        ASSERT_EQ(got.size(), 1u);
                        EXPECT_TRUE(Same(got[0], bounds));
                    } else {
                        ASSERT_EQ(got.size(), want.size());
                        for (const RECTL& r : want)
                            EXPECT_EQ(std::count_if(got.begin(), got.end(),
                                                    [&](const RECTL& g) { return Same(g, r); }),
                                      1);
                    }
                }
                // The path and its bounds are the whole clip's.
                if (co->iDComplexity == DC_COMPLEX) {
                    RECTFX a{}, b{};
                    ASSERT_TRUE(CLIPOBJ_bGetPathBounds(co, &a));
                    ASSERT_TRUE(CLIPOBJ_bGetPathBounds(whole, &b));
                    EXPECT_EQ(std::tie(a.xLeft, a.yTop, a.xRight, a.yBottom),
                              std::tie(b.xLeft, b.yTop, b.xRight, b.yBottom));
                    PATHOBJ* pa = CLIPOBJ_ppoGetPath(co);
                    PATHOBJ* pb = CLIPOBJ_ppoGetPath(whole);
                    const Figures fa = ReadFigures(pa), fb = ReadFigures(pb);
                    ASSERT_EQ(fa.size(), fb.size());
                    for (size_t f = 0; f < fa.size(); ++f) {
                        ASSERT_EQ(fa[f].size(), fb[f].size());
                        for (size_t k = 0; k < fa[f].size(); ++k)
                            EXPECT_TRUE(fa[f][k].x == fb[f][k].x && fa[f][k].y == fb[f][k].y);
                    }
                    EngDeletePath(pa);
                    EngDeletePath(pb);
                }
                DeleteClip(co);
                DeleteClip(whole);
            }
        }
    }
}

// A rectangle cuts a path's figures as polygons, whatever part of them lies
// outside; curves are flattened into the figures as fills flatten them.
TEST(Clip, FiguresAreCutAsPolygonsAndCurvesFlattened) {
    auto fx = [](LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; };
    const Figures square{{fx(0, 0), fx(100, 0), fx(100, 100), fx(0, 100)}};
    Figures cut = CutFigures(square, RECTL{50, 50, 200, 200});
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(OutlineArea(cut), 50 * 50);
    EXPECT_EQ(cut[0].size(), 4u);
    // A slanted triangle cut by a band across it stays one polygon of five
    // corners, not rows.
    const Figures triangle{{fx(0, 0), fx(1000, 300), fx(200, 1000)}};
    cut = CutFigures(triangle, RECTL{-10, 200, 2000, 600});
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].size(), 5u);
    for (const POINTFIX& p : cut[0]) EXPECT_TRUE(p.y >= 200 * 16 && p.y <= 600 * 16);
    // Wholly outside: nothing; wholly inside: as it was.
    EXPECT_TRUE(CutFigures(square, RECTL{300, 300, 400, 400}).empty());
    const Figures whole = CutFigures(square, RECTL{-1, -1, 101, 101});
    ASSERT_EQ(whole.size(), 1u);
    ASSERT_EQ(whole[0].size(), 4u);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_TRUE(whole[0][k].x == square[0][k].x && whole[0][k].y == square[0][k].y);

    PATHOBJ* po = EngCreatePath();
    PATHOBJ_bMoveTo(po, fx(0, 0));
    POINTFIX curve[3] = {fx(550, 0), fx(1000, 450), fx(1000, 1000)};
    PATHOBJ_bPolyBezierTo(po, curve, 3);
    const Figures flat = FlattenFigures(po);
    EngDeletePath(po);
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_GT(flat[0].size(), 10u);
    EXPECT_EQ(flat[0].front().x, 0);
    EXPECT_EQ(flat[0].back().x, 1000 * 16);
    EXPECT_EQ(flat[0].back().y, 1000 * 16);
}

// Two regions of the same bounds, two rectangles each (whose hashes once
// folded to the same 32 bits; the forced case holds whatever the hash).
const Region kFoldAlikeA{{100, 100, 1100, 108}, {515, 108, 1100, 1100}};
const Region kFoldAlikeB{{100, 100, 1100, 108}, {963, 108, 1100, 1100}};

// Every clip the engine keeps has an identity no different clip shares, even
// where their hashes are the same; a clip made again equal while the first
// is kept shares its identity, and so does each band of it at one origin.
TEST(Clip, IdentityIsExactWhateverTheHashes) {
    struct Case {
        const char* label;
        bool hashesAlike;
    } cases[] = {{"regions of equal bounds", false}, {"every hash forced alike", true}};
    auto fx = [](LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; };
    const Figures star{{fx(550, 100), fx(820, 1000), fx(100, 440), fx(1000, 440), fx(280, 1000)}};
    const RECTL page{0, 0, 2000, 2000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetClipHashAlikeForTesting(c.hashesAlike);
        // Two different regions of equal bounds, both kept.
        ClipRef a = MakeRegionClip(kFoldAlikeA), b = MakeRegionClip(kFoldAlikeB);
        EXPECT_NE(a->uniq, b->uniq);
        CLIPOBJ* ca = CreateClip(a, POINTL{0, 0}, page);
        CLIPOBJ* cb = CreateClip(b, POINTL{0, 0}, page);
        EXPECT_NE(ca->iUniq, cb->iUniq);
        EXPECT_TRUE(Same(ca->rclBounds, cb->rclBounds));
        // The same region made again while the first is kept: the same clip.
        ClipRef again = MakeRegionClip(kFoldAlikeA);
        EXPECT_EQ(again->uniq, a->uniq);
        // A path clip and its region alone, and the path under the other rule.
        Region rows;
        for (LONG y = 100; y < 1000; ++y) rows.push_back(RECTL{100 + y % 7, y, 900 - y % 5, y + 1});
        ClipRef winding = MakePathClip(rows, star, FP_WINDINGMODE);
        ClipRef alternate = MakePathClip(rows, star, FP_ALTERNATEMODE);
        ClipRef plain = MakeRegionClip(rows);
        const std::set<ULONG> kept{a->uniq, b->uniq, winding->uniq, alternate->uniq, plain->uniq};
        EXPECT_EQ(kept.size(), 5u);
        // Bands: one identity per clip and origin, shared by equal clips.
        std::set<ULONG> bands;
        for (const ClipRef& s : {a, b, winding})
            for (LONG y : {100, 200, 300}) {
                CLIPOBJ* band = CreateClip(s, POINTL{0, y}, RECTL{0, 0, 2000, 100});
                CLIPOBJ* same =
                    CreateClip(s == a ? again : s, POINTL{0, y}, RECTL{0, 0, 2000, 100});
                EXPECT_EQ(same->iUniq, band->iUniq);
                EXPECT_EQ(kept.count(band->iUniq), 0u);
                bands.insert(band->iUniq);
                DeleteClip(same);
                DeleteClip(band);
            }
        EXPECT_EQ(bands.size(), 9u);
        // A clip let go: a different one made after it never takes its identity.
        const ULONG gone = b->uniq;
        DeleteClip(cb);
        b.reset();
        ClipRef later = MakeRegionClip(Region{{100, 100, 1100, 108}, {964, 108, 1100, 1100}});
        EXPECT_NE(later->uniq, gone);
        EXPECT_NE(later->uniq, a->uniq);
        // Trivial clips keep identities of their own.
        CLIPOBJ* trivial = CreateClip(nullptr, page);
        EXPECT_EQ(kept.count(trivial->iUniq), 0u);
        EXPECT_EQ(bands.count(trivial->iUniq), 0u);
        DeleteClip(trivial);
        DeleteClip(ca);
        SetClipHashAlikeForTesting(false);
    }
}

// A path reaching far past any page (its points pinned where 28.4 fixed
// point ends) flattens to a polygon that still covers the page: cut by the
// page, it is the page, as a fill of the path would cover it.
TEST(Clip, FiguresFarPastThePageStillCoverIt) {
    const FIX far = (1 << 30) - 16;
    struct Case {
        const char* label;
        bool curved;
    } cases[] = {{"a rectangle", false}, {"a circle of curves", true}};
    const RECTL page{0, 0, 5000, 7000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PATHOBJ* po = EngCreatePath();
        if (!c.curved) {
            PATHOBJ_bMoveTo(po, POINTFIX{-far, -far});
            POINTFIX sides[3] = {{far, -far}, {far, far}, {-far, far}};
            PATHOBJ_bPolyLineTo(po, sides, 3);
        } else {
            // Four quarter arcs round the origin, of a radius far past the page.
            const FIX k = FIX(far * 0.5523);
            PATHOBJ_bMoveTo(po, POINTFIX{far, 0});
            POINTFIX arcs[12] = {{far, k},   {k, far},   {0, far},  {-k, far}, {-far, k}, {-far, 0},
                                 {-far, -k}, {-k, -far}, {0, -far}, {k, -far}, {far, -k}, {far, 0}};
            PATHOBJ_bPolyBezierTo(po, arcs, 12);
        }
        PATHOBJ_bCloseFigure(po);
        const Figures cut = CutFigures(FlattenFigures(po), page);
        EngDeletePath(po);
        EXPECT_EQ(OutlineArea(cut), 5000L * 7000L);
    }
}

namespace {

// Whether the point (x, y) (pixels) lies inside figures filled by `rule`,
// counted from the edges that cross the row to its left.
bool Inside(const Figures& figs, ULONG rule, double x, double y) {
    int winding = 0;
    for (const auto& f : figs)
        for (size_t i = 0; i < f.size(); ++i) {
            const double ax = f[i].x / 16.0, ay = f[i].y / 16.0;
            const double bx = f[(i + 1) % f.size()].x / 16.0, by = f[(i + 1) % f.size()].y / 16.0;
            if ((ay <= y) == (by <= y)) continue;
            const double cx = ax + (y - ay) * (bx - ax) / (by - ay);
            if (cx < x) winding += by > ay ? 1 : -1;
        }
    return rule == FP_WINDINGMODE ? winding != 0 : (winding & 1) != 0;
}

// How far the point lies from the nearest edge of the figures, in pixels.
double EdgeDistance(const Figures& figs, double x, double y) {
    double best = 1e9;
    for (const auto& f : figs)
        for (size_t i = 0; i < f.size(); ++i) {
            const double ax = f[i].x / 16.0, ay = f[i].y / 16.0;
            const double bx = f[(i + 1) % f.size()].x / 16.0, by = f[(i + 1) % f.size()].y / 16.0;
            const double dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
            double t = len > 0 ? ((x - ax) * dx + (y - ay) * dy) / len : 0;
            t = std::clamp(t, 0.0, 1.0);
            best = std::min(best, std::hypot(x - ax - t * dx, y - ay - t * dy));
        }
    return best;
}

}  // namespace

// Two sets of polygons, each under its own rule, combine in every mode into
// polygons that hold exactly the pixel centres the mode keeps (those within
// a rounding of an edge aside) and that do not overlap, so either rule fills
// the result alike. Frames with holes, winding stars whose middle only that
// rule fills, and shapes far apart or the same all combine.
TEST(Clip, PolygonsCombineInEveryModeAsTheirPixelCentresDo) {
    auto fx = [](double x, double y) {
        return POINTFIX{static_cast<FIX>(std::lround(x * 16)),
                        static_cast<FIX>(std::lround(y * 16))};
    };
    const Figures triangle{{fx(5, 8), fx(110, 30), fx(40, 115)}};
    const Figures frame{{fx(10, 10), fx(100, 10), fx(100, 100), fx(10, 100)},
                        {fx(35, 35), fx(75, 35), fx(75, 75), fx(35, 75)}};
    Figures star(1);
    for (int i = 0; i < 5; ++i) {
        const double a = -M_PI / 2 + i * 4 * M_PI / 5;
        star[0].push_back(fx(62 + 55 * std::cos(a), 60 + 55 * std::sin(a)));
    }
    const Figures far{{fx(130, 5), fx(160, 5), fx(145, 45)}};
    struct Shape {
        const char* label;
        const Figures* figures;
        ULONG rule;
    };
    const Shape shapes[][2] = {
        {{"triangle", &triangle, FP_ALTERNATEMODE}, {"even-odd frame", &frame, FP_ALTERNATEMODE}},
        {{"winding star", &star, FP_WINDINGMODE}, {"triangle", &triangle, FP_ALTERNATEMODE}},
        {{"even-odd star", &star, FP_ALTERNATEMODE}, {"winding frame", &frame, FP_WINDINGMODE}},
        {{"triangle", &triangle, FP_ALTERNATEMODE},
         {"the same triangle", &triangle, FP_WINDINGMODE}},
        {{"triangle", &triangle, FP_ALTERNATEMODE}, {"a triangle far off", &far, FP_ALTERNATEMODE}},
    };
    const struct {
        const char* label;
        FigureOp op;
        bool (*keep)(bool, bool);
    } ops[] = {
        {"and", FigureOp::kAnd, [](bool a, bool b) { return a && b; }},
        {"or", FigureOp::kOr, [](bool a, bool b) { return a || b; }},
        {"xor", FigureOp::kXor, [](bool a, bool b) { return a != b; }},
        {"diff", FigureOp::kDiff, [](bool a, bool b) { return a && !b; }},
    };
    for (const auto& pair : shapes)
        for (const auto& o : ops) {
            SCOPED_TRACE(std::string(pair[0].label) + " " + o.label + " " + pair[1].label);
            Figures got;
            ASSERT_TRUE(CombinePolygons(*pair[0].figures, pair[0].rule, *pair[1].figures,
                                        pair[1].rule, o.op, &got));
            int wrong = 0, overlapping = 0, inside = 0;
            for (int y = 0; y < 170; ++y)
                for (int x = 0; x < 170; ++x) {
                    const double cx = x + 0.5, cy = y + 0.5;
                    const bool want = o.keep(Inside(*pair[0].figures, pair[0].rule, cx, cy),
                                             Inside(*pair[1].figures, pair[1].rule, cx, cy));
                    const bool even = Inside(got, FP_ALTERNATEMODE, cx, cy);
                    inside += even;
                    if (even != Inside(got, FP_WINDINGMODE, cx, cy)) ++overlapping;
                    if (even == want) continue;
                    // Crossings are rounded to the nearest sixteenth.
                    if (EdgeDistance(*pair[0].figures, cx, cy) < 0.1 ||
                        EdgeDistance(*pair[1].figures, cx, cy) < 0.1)
                        continue;
                    ++wrong;
                }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(overlapping, 0);
            if (o.op == FigureOp::kOr) EXPECT_GT(inside, 1000);
        }
}

// Kept clips combine as figures when one was made from a path: a region
// gives its rectangle or its outline. Two regions give none, and nor does a
// result with more points than the combined region's outline could have.
TEST(Clip, KeptClipsCombineTheirFiguresWhenOneIsAPath) {
    auto fx = [](LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; };
    const Figures triangle{{fx(0, 0), fx(100, 20), fx(30, 100)}};
    Region rows;
    for (LONG y = 0; y < 100; ++y) rows.push_back(RECTL{y / 3, y, 100 - y / 2, y + 1});
    ClipRef path = MakePathClip(rows, triangle, FP_ALTERNATEMODE);
    ClipRef rect = MakeRegionClip(Region{RECTL{20, 20, 60, 60}});
    ClipRef twoRects = MakeRegionClip(Region{RECTL{0, 0, 10, 10}, RECTL{50, 50, 70, 70}});
    Figures out;
    ASSERT_TRUE(CombineClipFigures(*path, *rect, FigureOp::kDiff, rows, &out));
    EXPECT_EQ(OutlineArea(out), OutlineArea(triangle) - 40 * 40);
    ASSERT_TRUE(CombineClipFigures(*twoRects, *path, FigureOp::kOr, rows, &out));
    // Each rectangle lies partly outside the triangle.
    EXPECT_GT(OutlineArea(out), OutlineArea(triangle));
    EXPECT_LT(OutlineArea(out), OutlineArea(triangle) + 20 * 20 + 10 * 10);
    EXPECT_FALSE(CombineClipFigures(*rect, *twoRects, FigureOp::kXor, rows, &out));
    EXPECT_TRUE(out.empty());
    // A combined region of one rectangle is outlined by four points: a
    // polygon of 64 is no better.
    Figures round(1);
    for (int i = 0; i < 64; ++i)
        round[0].push_back(POINTFIX{static_cast<FIX>(800 + 700 * std::cos(i * M_PI / 32)),
                                    static_cast<FIX>(800 + 700 * std::sin(i * M_PI / 32))});
    ClipRef many = MakePathClip(rows, round, FP_ALTERNATEMODE);
    EXPECT_FALSE(CombineClipFigures(*many, *rect, FigureOp::kXor, Region{RECTL{0, 0, 1, 1}}, &out));
    EXPECT_TRUE(out.empty());
    // Operands of too many points together are not combined: the time it
    // could take grows with the square of their points.
    Figures teeth(1);
    for (LONG i = 0; i < 20000; ++i) teeth[0].push_back(fx(i / 2, i % 2 ? 0 : 100));
    teeth[0].push_back(fx(10000, 200));
    ClipRef comb = MakePathClip(rows, teeth, FP_ALTERNATEMODE);
    EXPECT_FALSE(CombineClipFigures(*comb, *comb, FigureOp::kAnd, rows, &out));
    EXPECT_TRUE(out.empty());
    // Figures reaching the ends of the coordinate range combine or fail, no worse.
    const Figures huge{{POINTFIX{INT32_MIN, INT32_MIN}, POINTFIX{INT32_MAX, INT32_MIN},
                        POINTFIX{INT32_MAX, INT32_MAX}, POINTFIX{INT32_MIN, INT32_MAX}}};
    if (CombinePolygons(huge, FP_ALTERNATEMODE, triangle, FP_WINDINGMODE, FigureOp::kXor, &out))
        EXPECT_EQ(out.size(), 2u);
}

// Exclusive or needs no crossings: under the even-odd rule both operands'
// figures side by side are it, so combs XORed in turn keep figures of the
// size of their operands however many points they have, and the result is
// exact at every pixel centre. A winding operand is made even-odd first.
TEST(Clip, ExclusiveOrKeepsBothOperandsFiguresAtAnySize) {
    // A sawtooth comb of `teeth` teeth 4 units apart, its tips leaning `lean`.
    auto comb = [](int teeth, double lean) {
        Figures f(1);
        f[0].push_back(POINTFIX{0, 160 * 16});
        for (int t = 0; t < teeth; ++t) {
            const double x = t * 4.0;
            f[0].push_back(POINTFIX{static_cast<FIX>(std::lround((x + 2 + lean) * 16)), 10 * 16});
            f[0].push_back(POINTFIX{static_cast<FIX>(std::lround((x + 4) * 16)), 150 * 16});
        }
        f[0].push_back(POINTFIX{f[0].back().x, 160 * 16});
        return f;
    };
    Region rows;
    for (LONG y = 0; y < 170; ++y)
        for (LONG x = 0; x < 120; x += 2) rows.push_back(RECTL{x, y, x + 1, y + 1});
    // A star that winds twice over its middle.
    Figures star(1);
    for (int i = 0; i < 5; ++i) {
        const double a = -M_PI / 2 + i * 4 * M_PI / 5;
        star[0].push_back(POINTFIX{static_cast<FIX>(std::lround((62 + 55 * std::cos(a)) * 16)),
                                   static_cast<FIX>(std::lround((80 + 55 * std::sin(a)) * 16))});
    }
    const Figures big = comb(9000, 0), leaning = comb(9000, 3), small = comb(30, 5);
    const struct {
        const char* label;
        const Figures* a;
        ULONG ruleA;
        const Figures* b;
        ULONG ruleB;
        int step;  // every pixel centre, or some of them for large figures
    } cases[] = {
        {"two combs past the polygon cap", &big, FP_ALTERNATEMODE, &leaning, FP_ALTERNATEMODE, 13},
        {"a comb and the same comb", &big, FP_ALTERNATEMODE, &big, FP_ALTERNATEMODE, 13},
        {"a winding star and a comb", &star, FP_WINDINGMODE, &small, FP_ALTERNATEMODE, 1},
        {"a comb and a winding star", &small, FP_ALTERNATEMODE, &star, FP_WINDINGMODE, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ClipRef a = MakePathClip(rows, *c.a, c.ruleA), b = MakePathClip(rows, *c.b, c.ruleB);
        Figures got;
        ASSERT_TRUE(CombineClipFigures(*a, *b, FigureOp::kXor, rows, &got));
        size_t points = 0;
        for (const auto& f : got) points += f.size();
        EXPECT_LE(points, 2 * (c.a->front().size() + c.b->front().size()));
        int wrong = 0, inside = 0;
        for (int y = 0; y < 170; y += c.step)
            for (int x = 0; x < 160; x += c.step) {
                const double cx = x + 0.5, cy = y + 0.5;
                const bool want = Inside(*c.a, c.ruleA, cx, cy) != Inside(*c.b, c.ruleB, cx, cy);
                const bool even = Inside(got, FP_ALTERNATEMODE, cx, cy);
                inside += even;
                // A winding operand's crossings are rounded to the nearest sixteenth.
                if (even != want && EdgeDistance(*c.a, cx, cy) >= 0.1 &&
                    EdgeDistance(*c.b, cx, cy) >= 0.1)
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        if (c.a != c.b) EXPECT_GT(inside, 100 / (c.step * c.step));
    }
}

// AND with an upright rectangle, or with a region of few rectangles, cuts
// the other operand's figures, keeping its rule where the caller takes one:
// the result is exact at every pixel centre and costs that operand's points
// at any size, past the polygon library's cap too.
TEST(Clip, AndWithRectanglesCutsTheOtherOperand) {
    auto fx = [](double x, double y) {
        return POINTFIX{static_cast<FIX>(std::lround(x * 16)),
                        static_cast<FIX>(std::lround(y * 16))};
    };
    // Upright teeth 1.5 units wide every 4, from a spine at the bottom.
    auto comb = [&](int teeth) {
        Figures f(1);
        f[0].push_back(fx(0, 160));
        for (int t = 0; t < teeth; ++t) {
            const double x = t * 4.0 + 0.3;
            f[0].insert(f[0].end(), {fx(x, 10), fx(x + 1.5, 10), fx(x + 1.5, 150)});
            if (t + 1 < teeth) f[0].push_back(fx(x + 4, 150));
        }
        f[0].push_back(POINTFIX{f[0].back().x, 160 * 16});
        return f;
    };
    Figures star(1);
    for (int i = 0; i < 7; ++i) {
        const double a = -M_PI / 2 + i * 6 * M_PI / 7;
        star[0].push_back(fx(62 + 55 * std::cos(a), 80 + 55 * std::sin(a)));
    }
    const Figures big = comb(9000), small = comb(30);
    // The big comb where it is read, at the pixel centres below: every
    // point test on the whole of it would cost its 36,000 edges.
    const Figures near = comb(45);
    const Figures rect{{fx(20.25, 30.5), fx(101.75, 30.5), fx(101.75, 120.25), fx(20.25, 120.25)}};
    // The same rectangle closed on its start point.
    Figures closed = rect;
    closed[0].push_back(closed[0][0]);
    Region rows;
    for (LONG y = 0; y < 170; ++y)
        for (LONG x = 0; x < 160; x += 2) rows.push_back(RECTL{x, y, x + 1, y + 1});
    const Region few{RECTL{10, 20, 50, 60}, RECTL{70, 20, 90, 40}, RECTL{30, 90, 140, 130}};
    const Region box{RECTL{20, 30, 102, 121}};
    struct Operand {
        const Figures* figures;  // null: a region
        ULONG rule;
        const Region* region;
    };
    const struct {
        const char* label;
        Operand a, b;
        ULONG rule;  // the result's
    } cases[] = {
        {"a comb past the polygon cap and a rectangle",
         {&big, FP_ALTERNATEMODE, nullptr},
         {&rect, FP_ALTERNATEMODE, nullptr},
         FP_ALTERNATEMODE},
        {"a rectangle closed on its start and a comb",
         {&closed, FP_WINDINGMODE, nullptr},
         {&small, FP_ALTERNATEMODE, nullptr},
         FP_ALTERNATEMODE},
        {"a winding star and a rectangle",
         {&star, FP_WINDINGMODE, nullptr},
         {&rect, FP_ALTERNATEMODE, nullptr},
         FP_WINDINGMODE},
        {"a winding star and a region of three rectangles",
         {&star, FP_WINDINGMODE, nullptr},
         {nullptr, 0, &few},
         FP_WINDINGMODE},
        {"a region of one rectangle and a comb past the cap",
         {nullptr, 0, &box},
         {&big, FP_ALTERNATEMODE, nullptr},
         FP_ALTERNATEMODE},
    };
    auto read = [&](const Operand& o) { return o.figures == &big ? &near : o.figures; };
    auto inside = [&](const Operand& o, double x, double y) {
        if (o.figures) return Inside(*read(o), o.rule, x, y);
        for (const RECTL& r : *o.region)
            if (x > r.left && x < r.right && y > r.top && y < r.bottom) return true;
        return false;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto make = [&](const Operand& o) {
            return o.figures ? MakePathClip(rows, *o.figures, o.rule) : MakeRegionClip(*o.region);
        };
        ClipRef a = make(c.a), b = make(c.b);
        Figures got;
        ULONG rule = 0;
        ASSERT_TRUE(CombineClipFigures(*a, *b, FigureOp::kAnd, rows, &got, &rule));
        EXPECT_EQ(rule, c.rule);
        size_t points = 0;
        for (const auto& f : got) points += f.size();
        // About the teeth within the rectangle, not the 36,000 points of the comb.
        EXPECT_LE(points, 200u);
        int wrong = 0, in = 0;
        for (int y = 0; y < 170; ++y)
            for (int x = 0; x < 160; ++x) {
                const double cx = x + 0.5, cy = y + 0.5;
                const bool want = inside(c.a, cx, cy) && inside(c.b, cx, cy);
                const bool is = Inside(got, rule, cx, cy);
                in += is;
                if (is != want && (!c.a.figures || EdgeDistance(*read(c.a), cx, cy) >= 0.1) &&
                    (!c.b.figures || EdgeDistance(*read(c.b), cx, cy) >= 0.1))
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(in, 500);
    }
}

TEST(Clip, RegionIsTheCanonicalBandsOfTheUnion) {
    Region stairs, comb, columns;
    for (LONG i = 0; i < 300; ++i) stairs.push_back(RECTL{i, i, i + 40, i + 1});
    // A comb as a path's rows hand it: one rectangle per row and tooth.
    for (LONG y = 0; y < 60; ++y)
        for (LONG t = 0; t < 30; ++t) comb.push_back(RECTL{4 * t, y, 4 * t + 2, y + 1});
    for (LONG x = 0; x < 60; ++x) comb.push_back(RECTL{0, 60 + x % 3, 120, 70});
    // Tall columns crossed by many short bands elsewhere.
    for (LONG i = 0; i < 50; ++i) columns.push_back(RECTL{3 * i, 0, 3 * i + 1, 200});
    for (LONG i = 0; i < 50; ++i) columns.push_back(RECTL{200, 4 * i, 210 + i, 4 * i + 2});
    struct Case {
        const char* label;
        Region in;
    } cases[] = {
        {"nothing", {}},
        {"only empty and inverted rectangles",
         {{0, 0, 0, 5}, {3, 3, 3, 3}, {5, 5, 1, 9}, {0, 9, 4, 2}}},
        {"one rectangle", {{-5, -7, 3, 2}}},
        {"one rectangle among empty ones", {{0, 0, 0, 0}, {2, 3, 8, 9}, {4, 4, 4, 9}}},
        {"side by side touching: one", {{0, 0, 5, 4}, {5, 0, 9, 4}}},
        {"one above the other touching, same spans: one", {{0, 0, 5, 4}, {0, 4, 5, 9}}},
        {"one above the other touching, other spans: two bands", {{0, 0, 5, 4}, {1, 4, 5, 9}}},
        {"equal spans with a gap between: two bands", {{0, 0, 5, 4}, {0, 5, 5, 9}}},
        {"corners touching", {{0, 0, 5, 5}, {5, 5, 9, 9}}},
        {"overlapping", {{0, 0, 10, 5}, {20, 0, 30, 5}, {5, 3, 25, 8}}},
        {"the same rectangle twice", {{1, 1, 6, 6}, {1, 1, 6, 6}}},
        {"nested", {{0, 0, 20, 20}, {5, 5, 10, 10}, {2, 12, 18, 14}}},
        {"a hole's frame", {{0, 0, 9, 3}, {0, 6, 9, 9}, {0, 3, 3, 6}, {6, 3, 9, 6}}},
        {"bands that split and join again", {{0, 0, 4, 9}, {6, 0, 9, 9}, {4, 3, 6, 5}}},
        {"negative coordinates", {{-30, -20, -10, -5}, {-15, -10, 5, 3}}},
        {"many bands: a staircase", stairs},
        {"a comb's rows", comb},
        {"tall columns and short bands", columns},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Show(ClipRegion(c.in)), Show(PixelRegion(c.in)));
    }
    std::mt19937 rng(20261217);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(testing::Message() << "random round " << round);
        const int n = static_cast<int>(rng() % 24);
        const LONG span = round % 2 ? 12 : 48;  // small spans touch and overlap often
        Region in;
        for (int i = 0; i < n; ++i) {
            LONG l = static_cast<LONG>(rng() % span) - 8, t = static_cast<LONG>(rng() % span) - 8;
            LONG w = static_cast<LONG>(rng() % 16) - 1, h = static_cast<LONG>(rng() % 16) - 1;
            in.push_back(RECTL{l, t, l + w, t + h});
        }
        ASSERT_EQ(Show(ClipRegion(in)), Show(PixelRegion(in)));
    }
}

TEST(Path, EnumeratesEveryPointAcrossBatchSizes) {
    PATHOBJ* po = EngCreatePath();
    POINTFIX lines[5] = {{160, 0}, {160, 160}, {80, 200}, {0, 160}, {8, 3}};
    POINTFIX bez[6] = {{200, 0}, {240, 40}, {240, 80}, {200, 120}, {180, 140}, {160, 160}};
    ASSERT_TRUE(PATHOBJ_bMoveTo(po, POINTFIX{0, 0}));
    ASSERT_TRUE(PATHOBJ_bPolyLineTo(po, lines, 5));
    ASSERT_TRUE(PATHOBJ_bPolyBezierTo(po, bez, 6));
    ASSERT_TRUE(PATHOBJ_bCloseFigure(po));
    ASSERT_TRUE(PATHOBJ_bMoveTo(po, POINTFIX{320, 320}));
    ASSERT_TRUE(PATHOBJ_bPolyLineTo(po, lines, 2));
    EXPECT_FALSE(PATHOBJ_bPolyBezierTo(po, bez, 4));  // not whole curves
    EXPECT_TRUE(po->fl & PO_BEZIERS);
    EXPECT_FALSE(po->fl & PO_ALL_INTEGERS);  // (8, 3) is not on a pixel
    RECTFX b;
    PATHOBJ_vGetBounds(po, &b);
    EXPECT_EQ(b.xLeft, 0);
    EXPECT_EQ(b.yTop, 0);
    EXPECT_EQ(b.xRight, 320);
    EXPECT_EQ(b.yBottom, 320);

    std::vector<POINTFIX> expect = {{0, 0}};
    expect.insert(expect.end(), lines, lines + 5);
    expect.insert(expect.end(), bez, bez + 6);
    expect.push_back({320, 320});
    expect.insert(expect.end(), lines, lines + 2);
    for (ULONG batch : {0u, 1u, 2u, 3u, 4u, 5u, 100u}) {
        SCOPED_TRACE(batch);
        SetPathEnumBatch(po, batch);
        PATHOBJ_vEnumStart(po);
        std::vector<POINTFIX> got;
        int begins = 0, ends = 0, closes = 0;
        PATHDATA pd;
        BOOL more;
        do {
            more = PATHOBJ_bEnum(po, &pd);
            if (batch) {
                EXPECT_LE(pd.count, std::max(batch, 3u));
            }
            if (pd.flags & PD_BEZIERS) {
                EXPECT_EQ(pd.count % 3, 0u);
            }
            begins += (pd.flags & PD_BEGINSUBPATH) != 0;
            ends += (pd.flags & PD_ENDSUBPATH) != 0;
            closes += (pd.flags & PD_CLOSEFIGURE) != 0;
            got.insert(got.end(), pd.pptfx, pd.pptfx + pd.count);
        } while (more);
        EXPECT_EQ(begins, 2);
        EXPECT_EQ(ends, 2);
        EXPECT_EQ(closes, 1);
        ASSERT_EQ(got.size(), expect.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].x, expect[i].x);
            EXPECT_EQ(got[i].y, expect[i].y);
        }
    }
    PATHDATA end;
    EXPECT_FALSE(PATHOBJ_bEnum(po, &end));
    EXPECT_EQ(end.count, 0u);
    EngDeletePath(po);
}

// A path's flags and curve count after each step of building it are those
// of its copy, which counts the whole path afresh.
TEST(Path, FlagsAndCurvesFollowEachStep) {
    enum Op { kMove, kLines, kCurves, kClose };
    struct Step {
        Op op;
        std::vector<POINTFIX> pts;
    };
    struct Case {
        const char* label;
        std::vector<Step> steps;
    } cases[] = {
        {"whole pixels", {{kMove, {{16, 32}}}, {kLines, {{48, 32}, {48, 64}}}, {kClose, {}}}},
        {"a point off the grid, then more on it",
         {{kMove, {{0, 0}}}, {kLines, {{8, 3}}}, {kLines, {{16, 16}}}}},
        {"a start off the grid replaced by one on it",
         {{kMove, {{5, 0}}}, {kMove, {{16, 0}}}, {kLines, {{32, 0}, {32, 32}}}}},
        {"a start on the grid replaced by one off it", {{kMove, {{16, 0}}}, {kMove, {{5, 0}}}}},
        {"lines without a move start at the origin", {{kLines, {{16, 16}}}, {kLines, {{32, 16}}}}},
        {"a figure after a close starts where the last began",
         {{kMove, {{3, 3}}}, {kLines, {{16, 16}}}, {kClose, {}}, {kLines, {{32, 32}}}}},
        {"curves joined to curves, then lines",
         {{kMove, {{0, 0}}},
          {kCurves, {{16, 0}, {32, 16}, {32, 32}}},
          {kCurves, {{32, 48}, {16, 64}, {0, 64}}},
          {kLines, {{0, 0}}}}},
        {"a move alone", {{kMove, {{7, 9}}}}},
        {"figures of rectangles",
         {{kMove, {{0, 0}}},
          {kLines, {{16, 0}, {16, 16}, {0, 16}}},
          {kClose, {}},
          {kMove, {{32, 0}}},
          {kLines, {{48, 0}, {48, 16}, {32, 16}}},
          {kClose, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PATHOBJ* po = EngCreatePath();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "after step " << i);
            std::vector<POINTFIX> pts = c.steps[i].pts;
            switch (c.steps[i].op) {
                case kMove:
                    ASSERT_TRUE(PATHOBJ_bMoveTo(po, pts[0]));
                    break;
                case kLines:
                    ASSERT_TRUE(PATHOBJ_bPolyLineTo(po, pts.data(), ULONG(pts.size())));
                    break;
                case kCurves:
                    ASSERT_TRUE(PATHOBJ_bPolyBezierTo(po, pts.data(), ULONG(pts.size())));
                    break;
                case kClose:
                    ASSERT_TRUE(PATHOBJ_bCloseFigure(po));
                    break;
            }
            PATHOBJ* whole = CopyPath(po, 0, 0);
            ASSERT_NE(whole, nullptr);
            EXPECT_EQ(po->fl, whole->fl);
            EXPECT_EQ(po->cCurves, whole->cCurves);
            EngDeletePath(whole);
        }
        EngDeletePath(po);
    }
}

TEST(Xform, ComplexityAndApplication) {
    struct C {
        XFORML m;
        ULONG complexity;
    } cs[] = {{{1, 0, 0, 1, 0, 0}, GX_IDENTITY},
              {{1, 0, 0, 1, 5, -3}, GX_OFFSET},
              {{2, 0, 0, 3, 0, 0}, GX_SCALE},
              {{0, 1, -1, 0, 0, 0}, GX_GENERAL}};
    for (const C& c : cs) {
        XFORMOBJ* xo = CreateXform(c.m);
        XFORML out;
        EXPECT_EQ(XFORMOBJ_iGetXform(xo, &out), c.complexity);
        EXPECT_EQ(out.eM21, c.m.eM21);
        DeleteXform(xo);
    }
    XFORMOBJ* xo = CreateXform(XFORML{0, 2, -2, 0, 10, 20});
    POINTL in[2] = {{0, 0}, {0, 10000}}, out[2];
    ASSERT_TRUE(XFORMOBJ_bApplyXform(xo, XF_LTOL, 2, in, out));
    EXPECT_EQ(out[0].x, 10);
    EXPECT_EQ(out[0].y, 20);
    EXPECT_EQ(out[1].x, -19990);
    EXPECT_EQ(out[1].y, 20);
    POINTL back[2];
    ASSERT_TRUE(XFORMOBJ_bApplyXform(xo, XF_INV_LTOL, 2, out, back));
    EXPECT_EQ(back[1].y, 10000);
    POINTL fx[1];
    ASSERT_TRUE(XFORMOBJ_bApplyXform(xo, XF_LTOFX, 1, in, fx));
    EXPECT_EQ(fx[0].x, 160);
    EXPECT_FALSE(XFORMOBJ_bApplyXform(xo, 9, 1, in, fx));
    DeleteXform(xo);
}

TEST(Xlate, PalettesTablesAndReadBack) {
    ULONG mono[2] = {0x000000, 0xFFFFFF};
    HPALETTE pm = EngCreatePalette(PAL_INDEXED, 2, mono, 0, 0, 0);
    HPALETTE pbgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
    ASSERT_TRUE(pm && pbgr);
    XLATEOBJ* toMono = CreateXlate(pbgr, pm);
    ASSERT_NE(toMono, nullptr);
    EXPECT_TRUE(toMono->flXlate & XO_TO_MONO);
    EXPECT_EQ(XLATEOBJ_iXlate(toMono, 0xF0F0F0), 1u);
    EXPECT_EQ(XLATEOBJ_iXlate(toMono, 0x101010), 0u);
    ULONG pal[4] = {};
    EXPECT_EQ(XLATEOBJ_cGetPalette(toMono, XO_DESTPALETTE, 4, pal), 2u);
    EXPECT_EQ(pal[1], 0xFFFFFFu);
    XLATEOBJ* fromMono = CreateXlate(pm, pbgr);
    EXPECT_TRUE(fromMono->flXlate & XO_TABLE);
    ASSERT_NE(XLATEOBJ_piVector(fromMono), nullptr);
    EXPECT_EQ(XLATEOBJ_iXlate(fromMono, 1), 0xFFFFFFu);
    EXPECT_EQ(XLATEOBJ_iXlate(fromMono, 7), 0u);  // outside the table
    ULONG rgbRed = 0x0000FF;
    HPALETTE pr = EngCreatePalette(PAL_INDEXED, 1, &rgbRed, 0, 0, 0);
    XLATEOBJ* red = CreateXlate(pr, pbgr);
    EXPECT_EQ(XLATEOBJ_iXlate(red, 0), 0xFF0000u);  // blue in the low byte of the target
    EXPECT_EQ(XLATEOBJ_iXlate(nullptr, 42), 42u);
    // Direct palettes: the same layout is trivial and drops a fourth byte; the
    // other layout exchanges red and blue.
    HPALETTE prgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
    XLATEOBJ* same = CreateXlate(pbgr, pbgr);
    XLATEOBJ* swap = CreateXlate(pbgr, prgb);
    EXPECT_TRUE(same->flXlate & XO_TRIVIAL);
    EXPECT_EQ(XLATEOBJ_iXlate(same, 0xFF000000), 0u);
    EXPECT_EQ(XLATEOBJ_iXlate(same, 0xFF0000), 0xFF0000u);
    EXPECT_EQ(XLATEOBJ_iXlate(swap, 0xFF), 0xFF0000u);
    EXPECT_EQ(XLATEOBJ_iXlate(swap, 0xFF00), 0xFF00u);
    EXPECT_EQ(same->iSrcType, 0);
    DeleteXlate(same);
    DeleteXlate(swap);
    EngDeletePalette(prgb);
    DeleteXlate(red);
    DeleteXlate(toMono);
    DeleteXlate(fromMono);
    EXPECT_EQ(PALOBJ_cGetColors(pm, 0, 2, pal), 2u);
    EXPECT_TRUE(EngDeletePalette(pm));
    EXPECT_FALSE(EngDeletePalette(pm));
    EngDeletePalette(pbgr);
    EngDeletePalette(pr);
    EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 0, nullptr, 0, 0, 0), nullptr);
}

TEST(Brush, HatchPatternAtOriginAndRbrushAllocation) {
    BRUSHOBJ* b = winplat::engine::CreateHatchBrush(HS_VERTICAL, 0x11, 0x22);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->iSolidColor, 0xFFFFFFFFu);
    enginetest::Bitmap dst(16, 2, BMF_8BPP);
    RECTL r{0, 0, 16, 2};
    POINTL org{3, 0};
    ASSERT_TRUE(EngBitBlt(dst.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, b, &org,
                          0xF0F0));
    for (LONG x = 0; x < 16; ++x)
        EXPECT_EQ(dst.Get(x, 1), (x - 3 + 8) % 8 == 4 ? 0x11u : 0x22u) << x;
    // Without a driver, nothing realizes the brush; the engine allocates what a driver asks for.
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(b), nullptr);
    void* rb = BRUSHOBJ_pvAllocRbrush(b, 64);
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(b->pvRbrush, rb);
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(b), rb);
    DeleteBrush(b);
    BRUSHOBJ* solid = winplat::engine::CreateSolidBrush(5);
    EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(solid), 5u);
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(solid), nullptr);
    DeleteBrush(solid);
}

TEST(Services, GlyphSetsFromCodePages) {
    FD_GLYPHSET* w = EngComputeGlyphSet(1252, 0, 255);
    ASSERT_NE(w, nullptr);
    // Every byte but the five unassigned ones of the code page maps somewhere.
    EXPECT_EQ(w->cGlyphsSupported, 255u - 5u);
    ULONG total = 0;
    bool euro = false;
    for (ULONG i = 0; i < w->cRuns; ++i) {
        total += w->awcrun[i].cGlyphs;
        if (i) {
            EXPECT_GT(w->awcrun[i].wcLow, w->awcrun[i - 1].wcLow + w->awcrun[i - 1].cGlyphs - 1);
        }
        for (USHORT k = 0; k < w->awcrun[i].cGlyphs; ++k)
            if (w->awcrun[i].wcLow + k == 0x20AC) {
                euro = true;
                EXPECT_EQ(w->awcrun[i].phg[k], 0x80u);
            }
    }
    EXPECT_EQ(total, w->cGlyphsSupported);
    EXPECT_TRUE(euro);
    FreeGlyphSet(w);
    FD_GLYPHSET* c = EngComputeGlyphSet(1251, 1024, 1279);
    ASSERT_NE(c, nullptr);
    bool zhe = false;
    for (ULONG i = 0; i < c->cRuns; ++i)
        for (USHORT k = 0; k < c->awcrun[i].cGlyphs; ++k)
            if (c->awcrun[i].wcLow + k == 0x0416) zhe = c->awcrun[i].phg[k] == 0xC6;
    EXPECT_TRUE(zhe);
    FreeGlyphSet(c);
    EXPECT_EQ(EngComputeGlyphSet(99999, 0, 10), nullptr);
    EXPECT_EQ(EngComputeGlyphSet(1252, 0, 0), nullptr);
}

TEST(Services, SemaphoresTimeAndMemory) {
    HSEMAPHORE s = EngCreateSemaphore();
    ASSERT_NE(s, nullptr);
    EngAcquireSemaphore(s);
    EngAcquireSemaphore(s);
    EngReleaseSemaphore(s);
    EngReleaseSemaphore(s);
    EngDeleteSemaphore(s);
    ENG_TIME_FIELDS t{};
    EngQueryLocalTime(&t);
    EXPECT_GE(t.usYear, 2000);
    EXPECT_GE(t.usMonth, 1);
    EXPECT_LE(t.usMonth, 12);
    auto* p = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, 16, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[15], 0);
    EngFreeMem(p);
    EXPECT_EQ(EngGetDriverName(nullptr), nullptr);
    EXPECT_FALSE(EngCheckAbort(nullptr));
}
