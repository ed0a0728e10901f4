// Regions combined in every mode are held to a point-by-point form: each
// cell of the grid the operands' edges make is in the result exactly when
// the mode says so from its being in each operand. The result is also
// checked to be in the one banded form every region takes (bands down the
// page, spans apart left to right, no band the same as the one right above
// it), so equal regions compare equal rectangle by rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "winplat/windows.h"

namespace {

// Asks twice: a call with no buffer gives the byte count, then a second fills a buffer of that
// size. A call that fails comes back as an empty list, just like a region with no area.
std::vector<RECT> Rects(HRGN r) {
    const DWORD size = GetRegionData(r, 0, nullptr);
    if (size == 0) return {};
    std::vector<BYTE> buf(size);
    auto* data = reinterpret_cast<RGNDATA*>(buf.data());
    if (GetRegionData(r, size, data) != size) return {};
    const RECT* rects = reinterpret_cast<const RECT*>(data->Buffer);
    return std::vector<RECT>(rects, rects + data->rdh.nCount);
}

// Packs the rectangles behind a region data header and lets ExtCreateRegion build the region. They
// may overlap and come in any order, as the random test's do. The caller owns the handle and must
// delete it.
HRGN Make(const std::vector<RECT>& rects) {
    std::vector<BYTE> buf(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    auto* data = reinterpret_cast<RGNDATA*>(buf.data());
    data->rdh =
        RGNDATAHEADER{sizeof(RGNDATAHEADER), RDH_RECTANGLES, static_cast<DWORD>(rects.size()),
                      static_cast<DWORD>(rects.size() * sizeof(RECT)), RECT{}};
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!rects.empty())
        std::memcpy(buf.data() + sizeof(RGNDATAHEADER), rects.data(), rects.size() * sizeof(RECT));
    return ExtCreateRegion(nullptr, static_cast<DWORD>(buf.size()), data);
}

bool Want(int mode, bool a, bool b) {
    switch (mode) {
        case RGN_AND:
            return a && b;
        case RGN_OR:
            return a || b;
        case RGN_XOR:
            return a != b;
        case RGN_DIFF:
            return a && !b;
        default:
            // RGN_COPY lands here: the result is the first operand, whatever the second holds.
            return a;
    }
}

const char* ModeName(int mode) {
    switch (mode) {
        case RGN_AND:
            return "and";
        case RGN_OR:
            return "or";
        case RGN_XOR:
            return "xor";
        case RGN_DIFF:
            return "diff";
        default:
            return "copy";
    }
}

// The banded form: empty where it says where the form is broken.
std::string FormFault(const std::vector<RECT>& r) {
    // Indexes into r: band is the first rectangle of the current band, prevBand the first of the
    // band before it, and prevCount how many spans that one had.
    size_t band = 0, prevBand = 0, prevCount = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        const RECT& x = r[i];
        const std::string at = "rectangle " + std::to_string(i) + ": ";
        if (x.left >= x.right || x.top >= x.bottom) return at + "empty";
        if (i > band && x.top == r[band].top) {
            if (x.bottom != r[band].bottom) return at + "bottom differs within its band";
            // Spans that merely touch are refused too, since {0,0,4,6} and {4,0,9,6} must have
            // been joined into {0,0,9,6}.
            if (x.left <= r[i - 1].right) return at + "touches or overlaps the span before";
            continue;
        }
        if (i > 0) {
            // A gap between bands is allowed; only an overlap down the page breaks the form.
            if (x.top < r[band].bottom) return at + "band starts above the band before ends";
            prevBand = band;
            prevCount = i - band;
        }
        band = i;
        // Only bands that meet can repeat. {0,0,6,4} followed by {0,4,6,9} has one span in each
        // band with the same left and right, so it is a fault: the form wants {0,0,6,9}. With a
        // gap between them the two would stand.
        if (i > 0 && x.top == r[prevBand].bottom) {
            size_t n = 0;
            while (band + n < r.size() && r[band + n].top == x.top) ++n;
            bool same = n == prevCount;
            for (size_t k = 0; same && k < n; ++k)
                same = r[prevBand + k].left == r[band + k].left &&
                       r[prevBand + k].right == r[band + k].right;
            if (same) return at + "band repeats the band right above it";
        }
    }
    return "";
}

// Every cell of the grid of the operands' and the result's edges.
void ExpectCombined(const std::vector<RECT>& ra, const std::vector<RECT>& rb, int mode) {
    SCOPED_TRACE(ModeName(mode));
    HRGN a = Make(ra), b = Make(rb), d = CreateRectRgn(0, 0, 0, 0);
    ASSERT_TRUE(a && b && d);
    // The operands are read back from their regions, so the expected result is worked out from
    // what CombineRgn was really given.
    const std::vector<RECT> na = Rects(a), nb = Rects(b);
    const int kind = CombineRgn(d, a, b, mode);
    const std::vector<RECT> got = Rects(d);
    // The returned kind must agree with the number of rectangles read back. An ERROR return
    // matches none of the three and fails here.
    EXPECT_EQ(kind, got.empty() ? NULLREGION : got.size() == 1 ? SIMPLEREGION : COMPLEXREGION);
    EXPECT_EQ(FormFault(got), "");
    // The result's edges join the operands' so that a stray edge in the result gets grid lines of
    // its own. No rectangle then covers a cell only in part, and one test per cell settles all its
    // points.
    std::vector<int64_t> xs, ys;
    for (const auto* rs : {&na, &nb, &got})
        for (const RECT& r : *rs) {
            xs.insert(xs.end(), {r.left, r.right});
            ys.insert(ys.end(), {r.top, r.bottom});
        }
    for (auto* v : {&xs, &ys}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    // Each region's cells of the grid, marked from its rectangles.
    auto cells = [&](const std::vector<RECT>& rs) {
        // Cell (i, j) runs from xs[i] to xs[i + 1] and ys[j] to ys[j + 1]. The last column and row
        // have no far edge and are never marked. For {0,4,20,8} against {8,0,12,20}, xs is 0, 8,
        // 12, 20 and ys is 0, 4, 8, 20. The first marks row 1, columns 0 to 2, the second column
        // 1, rows 0 to 2, so "and" wants only the cell at (8,4).
        std::vector<char> in(xs.size() * ys.size(), 0);
        // Every edge passed in was put in the sorted list, so lower_bound finds its exact index.
        auto at = [](const std::vector<int64_t>& v, int64_t c) {
            return static_cast<size_t>(std::lower_bound(v.begin(), v.end(), c) - v.begin());
        };
        for (const RECT& r : rs)
            for (size_t j = at(ys, r.top); j < at(ys, r.bottom); ++j)
                for (size_t i = at(xs, r.left); i < at(xs, r.right); ++i) in[j * xs.size() + i] = 1;
        return in;
    };
    const std::vector<char> ca = cells(na), cb = cells(nb), cg = cells(got);
    int wrong = 0;
    for (size_t j = 0; j < ys.size(); ++j)
        for (size_t i = 0; i < xs.size(); ++i) {
            const size_t k = j * xs.size() + i;
            const bool want = Want(mode, ca[k], cb[k]);
            // The count goes up only on a mismatch, and just the first three are printed.
            if ((cg[k] != 0) != want && wrong++ < 3)
                ADD_FAILURE() << "at (" << xs[i] << "," << ys[j] << ") "
                              << (want ? "missing" : "extra");
        }
    EXPECT_EQ(wrong, 0);
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(d);
}

constexpr int kModes[] = {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY};

// A comb of teeth whose edges step one unit a row, as a slanted clip path's
// region does: a band per row.
std::vector<RECT> SlantedComb(LONG left, LONG top, int teeth, int rows, LONG slant) {
    std::vector<RECT> out;
    for (int y = 0; y < rows; ++y)
        for (int t = 0; t < teeth; ++t) {
            // The division drops the fraction: with slant 10 over 30 rows the teeth move one unit
            // every third row. Row 4, tooth 1 of a comb at 0,0 is {10,4,15,5}.
            const LONG x = left + t * 9 + (y * slant) / rows;
            // Widths cycle through 4, 5 and 6, so neighbouring rows always differ and cannot merge
            // into one band. With teeth 9 apart, a gap of at least 3 stays between them.
            out.push_back(RECT{x, top + y, x + 4 + (y % 3), top + y + 1});
        }
    return out;
}

TEST(GdiRegionCombine, HandMadeRegionsInEveryMode) {
    struct Case {
        const char* label;
        std::vector<RECT> a, b;
    };
    const std::vector<Case> cases = {
        {"both empty", {}, {}},
        {"first empty", {}, {{2, 2, 8, 8}}},
        {"second empty", {{2, 2, 8, 8}}, {}},
        {"the same rectangle", {{2, 2, 8, 8}}, {{2, 2, 8, 8}}},
        {"apart", {{0, 0, 4, 4}}, {{10, 10, 14, 14}}},
        {"side by side: the union is one rectangle", {{0, 0, 4, 6}}, {{4, 0, 9, 6}}},
        {"one above the other: the union is one rectangle", {{0, 0, 6, 4}}, {{0, 4, 6, 9}}},
        {"one inside the other", {{0, 0, 20, 20}}, {{5, 6, 9, 12}}},
        {"crossing bars", {{0, 4, 20, 8}}, {{8, 0, 12, 20}}},
        {"a frame and its hole",
         {{0, 0, 10, 3}, {0, 3, 3, 7}, {7, 3, 10, 7}, {0, 7, 10, 10}},
         {{3, 3, 7, 7}}},
        {"spans of one band each cut by many of the other",
         {{0, 0, 100, 5}},
         {{1, 0, 2, 5}, {4, 0, 6, 5}, {10, 0, 11, 5}, {50, 0, 60, 5}, {99, 0, 120, 5}}},
        {"many thin bands under one tall band of many spans",
         {{0, 0, 3, 40}, {5, 0, 8, 40}, {10, 0, 13, 40}, {15, 0, 18, 40}, {20, 0, 23, 40}},
         {{11, 3, 12, 4}, {2, 9, 16, 10}, {22, 20, 30, 21}, {-5, 30, 1, 31}}},
        {"far coordinates",
         {{INT32_MIN + 1, INT32_MIN + 1, 0, 0}, {100, 100, INT32_MAX - 1, INT32_MAX - 1}},
         {{-50, -50, 200, 200}}},
        {"slanted combs crossing", SlantedComb(0, 0, 6, 30, 10), SlantedComb(3, 5, 6, 30, 20)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        for (int mode : kModes) {
            ExpectCombined(k.a, k.b, mode);
            // Swapping the operands matters for RGN_DIFF and RGN_COPY, whose results depend on
            // which comes first.
            ExpectCombined(k.b, k.a, mode);
        }
    }
}

TEST(GdiRegionCombine, RandomRegionsInEveryMode) {
    // The fixed seed repeats the same sequence on each run, so a failing round can be run again.
    std::mt19937 rng(20261217);
    auto random = [&](int count, LONG size) {
        // Lengths start at 1, so no rectangle is empty. Size 12 gives lengths of 1 to 4, size 60
        // of 1 to 20.
        std::uniform_int_distribution<LONG> pos(0, size), len(1, size / 3);
        std::vector<RECT> out;
        for (int i = 0; i < count; ++i) {
            const LONG x = pos(rng), y = pos(rng);
            out.push_back(RECT{x, y, x + len(rng), y + len(rng)});
        }
        return out;
    };
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Every third round crowds its rectangles into the small square, where shared and touching
        // edges come up far more often.
        const LONG size = round % 3 == 0 ? 12 : 60;
        const auto a = random(1 + round % 13, size), b = random(1 + (round * 7) % 17, size);
        for (int mode : kModes) ExpectCombined(a, b, mode);
    }
}

// A result combined again keeps the form and the points: chains of each mode.
TEST(GdiRegionCombine, ChainsOfCombinations) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<LONG> pos(0, 40), len(1, 15);
    // RGN_COPY is left out because it would hand the accumulated region back unchanged at every
    // step.
    for (int mode : {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF}) {
        SCOPED_TRACE(ModeName(mode));
        HRGN acc = CreateRectRgn(0, 0, 48, 48);
        for (int step = 0; step < 25; ++step) {
            SCOPED_TRACE(step);
            std::vector<RECT> next;
            for (int i = 0; i < 3; ++i) {
                const LONG x = pos(rng), y = pos(rng);
                next.push_back(RECT{x, y, x + len(rng), y + len(rng)});
            }
            const std::vector<RECT> before = Rects(acc);
            // Checks this step on fresh regions built from the rectangles and leaves acc alone;
            // acc itself moves on below.
            ExpectCombined(before, next, mode);
            HRGN b = Make(next);
            // The destination is also the first source here, unlike in ExpectCombined, and the
            // next step starts from what this leaves.
            CombineRgn(acc, acc, b, mode);
            DeleteObject(b);
        }
        DeleteObject(acc);
    }
}

}  // namespace
