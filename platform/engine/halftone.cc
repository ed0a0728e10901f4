// Halftoning of colours on the 1-bit surfaces of devices that ask the engine
// to dither: one screen per device, an n x n cell from the GDIINFO's
// ulHTPatternSize whose pixels turn white in the order of their rank as a
// colour gets lighter. Brushes, gradients and halftoned bitmaps all use it,
// so a fill and a picture of one colour print with one screen.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "internal.h"

namespace winplat::engine {

namespace {

// Ranks of a 16 x 16 ordered dispersed-dot cell: each doubling of the side
// spreads the next quarter of the levels between the dots already placed.
struct Ranks16 {
    BYTE r[16][16];
    Ranks16() {
        r[0][0] = 0;
        for (int side = 1; side < 16; side *= 2)
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    const BYTE v = static_cast<BYTE>(4 * r[y][x]);
                    r[y][x] = v;
                    r[y][x + side] = static_cast<BYTE>(v + 2);
                    r[y + side][x] = static_cast<BYTE>(v + 3);
                    r[y + side][x + side] = static_cast<BYTE>(v + 1);
                }
    }
};

// The cell of a side of n: the top-left n x n corner of the 16 x 16 cell,
// renumbered 0 .. n * n - 1 in the same order. For a side that is a power of
// two this is the ordered cell of that side.
struct CellTable {
    BYTE rank[8][16][16];
    CellTable() {
        static const Ranks16 big;
        for (int k = 0; k < 8; ++k) {
            const int n = 2 * (k + 1);
            int order[256];
            for (int i = 0; i < n * n; ++i) order[i] = i;
            std::sort(order, order + n * n,
                      [&](int a, int b) { return big.r[a / n][a % n] < big.r[b / n][b % n]; });
            for (int i = 0; i < n * n; ++i)
                rank[k][order[i] / n][order[i] % n] = static_cast<BYTE>(i);
        }
    }
};

const CellTable& Cells() {
    static const CellTable t;
    return t;
}

}  // namespace

LONG HalftoneCellSide(ULONG patternSize) {
    // The plain and modified sizes share a side; sizes past the table (the
    // super cell and a driver's own) take the default.
    if (patternSize > HT_PATSIZE_MAX_INDEX) patternSize = HT_PATSIZE_DEFAULT;
    return static_cast<LONG>(2 + 2 * (patternSize / 2));
}

HalftoneScreen MakeScreen(const GDIINFO& gi) {
    HalftoneScreen s;
    s.n = HalftoneCellSide(gi.ulHTPatternSize);
    s.rank = &Cells().rank[s.n / 2 - 1][0][0];
    // A device gamma above 1 prints a coverage darker than it is, so the
    // coverage is lifted by its inverse; none given is a linear device.
    const LDECI4 g = gi.ciDevice.GreenGamma;
    const double gamma = g > 0 ? std::clamp(g / 10000.0, 0.1, 6.5) : 1.0;
    for (int v = 0; v < 256; ++v) {
        const double t = std::pow(v / 255.0, 1.0 / gamma);
        LONG whites = static_cast<LONG>(std::lround(t * s.n * s.n));
        // Only paper is bare paper and only black is solid black.
        if (v < 255) whites = std::min(whites, s.n * s.n - 1);
        if (v > 0) whites = std::max<LONG>(whites, 1);
        s.whites[v] = static_cast<uint16_t>(whites);
    }
    return s;
}

ULONG ScreenLevel(ULONG rgb) {
    const ULONG r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
    return (r * 30 + g * 59 + b * 11 + 50) / 100;
}

bool SurfaceScreen(const SURFOBJ* so, HalftoneScreen* out) {
    if (!so || so->iBitmapFormat != BMF_1BPP) return false;
    Surface* s = LookupSurface(const_cast<SURFOBJ*>(so));
    if (!s || !s->device) return false;
    return DeviceScreen(s->device, out);
}

LONG HalftoneCell(const GDIINFO& gi, ULONG rgb, std::vector<uint8_t>* cell) {
    const HalftoneScreen s = MakeScreen(gi);
    const ULONG level = ScreenLevel(rgb);
    cell->assign(static_cast<size_t>(s.n) * s.n, 0);
    for (LONG y = 0; y < s.n; ++y)
        for (LONG x = 0; x < s.n; ++x)
            (*cell)[static_cast<size_t>(y) * s.n + x] = s.White(level, x, y) ? 1 : 0;
    return s.n;
}

LONG HalftoneGreyCells(const GDIINFO& gi, std::vector<std::vector<uint8_t>>* cells) {
    cells->assign(256, {});
    LONG side = 0;
    for (ULONG v = 0; v < 256; ++v) side = HalftoneCell(gi, v * 0x010101, &(*cells)[v]);
    return side;
}

void ScreenByShare(const HalftoneScreen& s, LONG w, LONG h, const std::vector<int16_t>& levels,
                   POINTL origin, const std::function<void(LONG, LONG, bool)>& put) {
    struct Px {
        uint32_t order;  // a place in an order evenly spread along any line
        uint32_t at;
        bool white;
    };
    const uint16_t cell = static_cast<uint16_t>(s.n * s.n);
    std::vector<std::vector<Px>> groups(static_cast<size_t>(cell) + 1);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            const int16_t level = levels[static_cast<size_t>(y) * w + x];
            if (level < 0) continue;
            const uint16_t whites = s.whites[level & 255];
            // Black and paper need no share: every pixel is the screen's,
            // that is all black or all white, and goes out at once (a picture
            // of two colours is all such pixels).
            if (whites == 0 || whites == cell) {
                put(x, y, whites != 0);
                continue;
            }
            const int64_t dx = static_cast<int64_t>(x) - origin.x,
                          dy = static_cast<int64_t>(y) - origin.y;
            const LONG cx = static_cast<LONG>((dx % s.n + s.n) % s.n),
                       cy = static_cast<LONG>((dy % s.n + s.n) % s.n);
            // The fractional parts of a plane sequence of irrational steps
            // (x / 1.3247 + y / 1.3247^2): evenly spread along rows, columns
            // and both diagonals.
            const uint32_t order = static_cast<uint32_t>(static_cast<uint64_t>(dx) * 3242174889u +
                                                         static_cast<uint64_t>(dy) * 2447445414u);
            groups[whites].push_back(
                Px{order,
                   static_cast<uint32_t>(y) * static_cast<uint32_t>(w) + static_cast<uint32_t>(x),
                   s.rank[cy * 16 + cx] < whites});
        }
    for (size_t whites = 1; whites < cell; ++whites) {
        std::vector<Px>& pixels = groups[whites];
        if (pixels.empty()) continue;
        const int64_t n = static_cast<int64_t>(pixels.size());
        const int64_t want = (n * static_cast<int64_t>(whites) * 2 + cell) / (2 * cell);
        if (2 * n < static_cast<int64_t>(w) * h) {
            // A thin shape (a hatch's lines, a sparse colour): the cell's
            // ranks along a line can be all light or all dark (a diagonal
            // holds only its lightest), so the share is laid along the shape
            // in the spread order instead.
            std::sort(pixels.begin(), pixels.end(),
                      [](const Px& a, const Px& b) { return a.order < b.order; });
            for (int64_t i = 0; i < n; ++i) pixels[static_cast<size_t>(i)].white = i < want;
        } else {
            // The screen's own pixels, as many of them turned as the share
            // asks, evenly over the candidates in the spread order: none
            // where the group fills whole cells.
            int64_t have = 0;
            for (const Px& p : pixels) have += p.white;
            if (have != want) {
                const bool from = have > want;
                std::vector<Px*> turn;
                for (Px& p : pixels)
                    if (p.white == from) turn.push_back(&p);
                std::sort(turn.begin(), turn.end(),
                          [](const Px* a, const Px* b) { return a->order < b->order; });
                const size_t count = static_cast<size_t>(from ? have - want : want - have);
                for (size_t i = 0; i < count; ++i) turn[i * turn.size() / count]->white = !from;
            }
        }
        for (const Px& p : pixels)
            put(static_cast<LONG>(p.at % static_cast<uint32_t>(w)),
                static_cast<LONG>(p.at / static_cast<uint32_t>(w)), p.white);
    }
}

HSURF MakeHalftoneCell(const HalftoneScreen& s, ULONG level) {
    HSURF h = reinterpret_cast<HSURF>(
        EngCreateBitmap(SIZEL{s.n, s.n}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr));
    Surface* p = LookupSurface(h);
    if (!p) return nullptr;
    for (LONG y = 0; y < s.n; ++y)
        for (LONG x = 0; x < s.n; ++x) WritePixel(&p->so, x, y, s.White(level, x, y) ? 1 : 0);
    return h;
}

}  // namespace winplat::engine
