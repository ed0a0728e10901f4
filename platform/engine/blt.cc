// Raster operations on engine bitmaps: bit-block transfers with every ROP4,
// copies, stretching in each mode, transparent blits and gradient fills.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "internal.h"
#include "internal/thread_object.h"
#include "rows.h"

namespace winplat::engine {
namespace {

// Bit k of a ROP3 is its result for P = bit 2 of k, S = bit 1 and D = bit 0. Shifting by 2 lines
// up the entries that differ in S alone, and 0x33 picks the four with S = 0. 0xCC gives 0x33 ^
// 0xCC = 0xFF, so the source matters; 0xF0 gives 0x3C ^ 0xF0 = 0xCC, which 0x33 masks to 0.
inline bool RopUsesSource(BYTE rop) {
    return ((rop >> 2) ^ rop) & 0x33;
}
// The same test for P: entries k and k + 4 differ in P alone, so a shift by 4 and the mask 0x0F
// compare them. 0xAA gives 0x0A ^ 0xAA = 0xA0, masked to 0: no pattern is needed.
inline bool RopUsesPattern(BYTE rop) {
    return ((rop >> 4) ^ rop) & 0x0F;
}

// Callers may pass rectangles with their edges swapped. The blits work on the ordered form, and
// StretchCore works out mirroring separately from the unordered one.
RECTL Ordered(const RECTL& r) {
    return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom)};
}

// Evaluates a ROP3 on whole words of packed pixels.
void RopWords(BYTE rop, const uint64_t* P, const uint64_t* S, const uint64_t* D, uint64_t* out,
              size_t n) {
    // The cases are one-expression shortcuts for frequent codes and must agree with the
    // truth-table loop after the switch, which could evaluate them as well.
    switch (rop) {
        case 0x00:
            for (size_t i = 0; i < n; ++i) out[i] = 0;
            return;
        case 0xFF:
            for (size_t i = 0; i < n; ++i) out[i] = ~uint64_t{0};
            return;
        case 0xCC:
            for (size_t i = 0; i < n; ++i) out[i] = S[i];
            return;
        case 0xF0:
            for (size_t i = 0; i < n; ++i) out[i] = P[i];
            return;
        case 0xAA:
            for (size_t i = 0; i < n; ++i) out[i] = D[i];
            return;
        case 0x33:
            for (size_t i = 0; i < n; ++i) out[i] = ~S[i];
            return;
        case 0x0F:
            for (size_t i = 0; i < n; ++i) out[i] = ~P[i];
            return;
        case 0x55:
            for (size_t i = 0; i < n; ++i) out[i] = ~D[i];
            return;
        case 0x66:
            for (size_t i = 0; i < n; ++i) out[i] = S[i] ^ D[i];
            return;
        case 0x5A:
            for (size_t i = 0; i < n; ++i) out[i] = P[i] ^ D[i];
            return;
        case 0x88:
            for (size_t i = 0; i < n; ++i) out[i] = S[i] & D[i];
            return;
        case 0xEE:
            for (size_t i = 0; i < n; ++i) out[i] = S[i] | D[i];
            return;
        case 0x22:
            for (size_t i = 0; i < n; ++i) out[i] = ~S[i] & D[i];
            return;
        case 0xBB:
            for (size_t i = 0; i < n; ++i) out[i] = ~S[i] | D[i];
            return;
        case 0xA0:
            for (size_t i = 0; i < n; ++i) out[i] = P[i] & D[i];
            return;
        case 0xFA:
            for (size_t i = 0; i < n; ++i) out[i] = P[i] | D[i];
            return;
        default:
            break;
    }
    // Each set bit k of the code adds the pixels whose P, S and D match the bits of k. For 0xC0,
    // bits 6 and 7 are set, so the terms are P & S & ~D and P & S & D, which together make P & S.
    for (size_t i = 0; i < n; ++i) {
        uint64_t p = P[i], s = S[i], d = D[i], v = 0;
        for (int k = 0; k < 8; ++k)
            if ((rop >> k) & 1) v |= ((k & 4) ? p : ~p) & ((k & 2) ? s : ~s) & ((k & 1) ? d : ~d);
        out[i] = v;
    }
}

// The % operator takes the sign of its left operand, so positions left of or above a brush's
// origin need the correction: -3 % 8 is -3 and becomes 5. m must be greater than zero.
inline int64_t Mod(int64_t a, int64_t m) {
    int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// Each bit of a mask byte widened to a pixel of bpp bits: 8 pixels, bpp bytes.
const BYTE* ExpandTable(int bpp) {
    // One 32-byte row for each format and mask byte, enough for 8 pixels of 32 bits; a narrower
    // format uses the first bpp bytes of its row. The top bit of the mask byte is the leftmost
    // pixel, so 0xA0 at 8 bits per pixel gives FF 00 FF 00 and then four zero bytes.
    struct Tables {
        BYTE t[6][256][32];
        Tables() {
            const int all[6] = {1, 4, 8, 16, 24, 32};
            for (int f = 0; f < 6; ++f)
                for (int v = 0; v < 256; ++v) {
                    BYTE* row = t[f][v];
                    std::memset(row, 0, 32);
                    for (int k = 0; k < 8; ++k)
                        if ((v >> (7 - k)) & 1)
                            rows::FillBits(row, k * all[f], (k + 1) * all[f], true);
                }
        }
    };
    // Built on the first call and kept for the life of the process; the language makes that first
    // initialisation safe when several threads arrive together.
    static const Tables tables;
    switch (bpp) {
        case 4:
            return &tables.t[1][0][0];
        case 8:
            return &tables.t[2][0][0];
        case 16:
            return &tables.t[3][0][0];
        case 24:
            return &tables.t[4][0][0];
        case 32:
            return &tables.t[5][0][0];
        default:
            return &tables.t[0][0][0];
    }
}

// Scratch rows of the raster operations, reused by every call on a thread.
struct Scratch {
    // Pattern, source, destination, widened mask, write mask, background result, final result,
    // pixels lacking a source, and mask bits before widening. They are words so that RopWords can
    // run over them, and they keep the contents of earlier rows and calls, so a row must fill what
    // it goes on to use.
    std::vector<uint64_t> p, s, d, m, w, t, r, inv, bits;
    // The bytes behind RowBlt's saved source rows and behind the two Tiles objects. A RowBlt
    // refers to them directly, so two of them must not be at work on one thread at the same time.
    std::vector<BYTE> snapshot, patTiles, maskTiles;
    std::vector<char> patBuilt, maskBuilt;
};
Scratch& ThreadScratch() {
    return winplat::PerThread<Scratch>();
}
inline BYTE* Bytes(std::vector<uint64_t>& v) {
    // Rows are laid out as bytes in memory order and combined as words. The operations on them are
    // bitwise, so the machine's byte order does not change the result.
    return reinterpret_cast<BYTE*>(v.data());
}

// Rows of a pattern (or a brush's mask) repeated along a row: row py of the
// pattern from pattern pixel 0 onwards, long enough for any span of the call
// at any phase.
struct Tiles {
    const SURFOBJ* so = nullptr;
    int bpp = 0;  // of the tiles
    int64_t pixels = 0;
    size_t bytes = 0;
    // True when each pattern row has a slot of its own; false when one slot is refilled whenever
    // the row changes.
    bool cacheAll = false;
    std::vector<BYTE>* buf = nullptr;
    std::vector<char>* built = nullptr;
    // Null for a brush's mask, whose bits are taken as they are; otherwise it turns pattern pixels
    // into the target's pixels.
    const Translator* xl = nullptr;

    // A span may start at any phase up to the width less one, so a row holds the span plus one
    // width, and 8 pixels more because mask reads are rounded up to whole bytes. With a width of 8
    // and a span of 100 that is 116 pixels, while the furthest read ends at 7 + 104 = 111.
    void Init(const SURFOBJ* s, int tileBpp, int64_t span, const Translator* x,
              std::vector<BYTE>& b, std::vector<char>& bl) {
        so = s;
        bpp = tileBpp;
        xl = x;
        pixels = span + s->sizlBitmap.cx + 8;
        bytes = static_cast<size_t>((pixels * bpp + 7) / 8);
        size_t h = static_cast<size_t>(s->sizlBitmap.cy);
        // Tall patterns keep one row at a time.
        cacheAll = h * bytes <= (8u << 20);
        buf = &b;
        built = &bl;
        // The buffers belong to the thread and may still hold another brush's rows, so the built
        // flags have to be cleared here or Row would hand out stale pixels.
        buf->assign(cacheAll ? h * bytes : bytes, 0);
        built->assign(cacheAll ? h : 1, 0);
    }
    // py must lie in [0, height), which the callers ensure with Mod. When a single row is kept,
    // the pointer returned is good only until a call for another row.
    const BYTE* Row(int64_t py) {
        size_t slot = cacheAll ? static_cast<size_t>(py) : 0;
        BYTE* t = buf->data() + slot * bytes;
        // With a slot per row the built flag decides; with a single slot its flag says nothing
        // about which row is in it, so lastPy is compared instead.
        if (cacheAll ? (*built)[slot] != 0 : lastPy == py) return t;
        const BYTE* src =
            static_cast<const BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(py) * so->lDelta;
        int sbpp = winplat::BitmapFormatBits(so->iBitmapFormat);
        LONG w = so->sizlBitmap.cx;
        // One period, then doubled until the row is full.
        for (LONG i = 0; i < w; ++i) {
            ULONG v = rows::GetPixel(src, sbpp, i);
            rows::PutPixel(t, bpp, i, xl ? (*xl)(v) : v);
        }
        // A width of 8 and 116 pixels grows as 8, 16, 32, 64, and then takes the last 52. What is
        // there at each step is a whole number of periods, so the copy continues in phase.
        for (int64_t have = w; have < pixels;) {
            int64_t take = std::min(have, pixels - have);
            // Pixels narrower than a byte may have to land at a different bit position, so the
            // piece is first moved to bit 0 of a temporary and then shifted into place by OrBits.
            std::vector<BYTE> tmp((static_cast<size_t>(take * bpp) + 7) / 8 + 1);
            rows::CopyBits(t, have * bpp, 0, tmp.data(), tmp.size());
            // OrBits can only set bits. A single slot still holds the previous pattern row, which
            // has to be cleared before the new pixels go in.
            rows::FillBits(t, have * bpp, (have + take) * bpp, false);
            rows::OrBits(tmp.data(), 0, take * bpp, t, have * bpp);
            have += take;
        }
        (*built)[slot] = 1;
        lastPy = py;
        return t;
    }
    // Starts at a value that no row number reduced by Mod can equal, so the first call fills the
    // slot.
    int64_t lastPy = -1;
};

// A bit-block transfer evaluated a row span at a time: the pattern, source,
// destination and mask of the span are laid out as the target's packed row,
// and the ROP runs on machine words.
struct RowBlt {
    SURFOBJ* trg = nullptr;
    int bpp = 0;
    // fg is the ROP under set mask bits and bg the one under clear bits; without a mask fg is used
    // throughout.
    BYTE fg = 0, bg = 0;
    bool useM = false, fgS = false, bgS = false;
    const SURFOBJ* src = nullptr;
    int sbpp = 0;
    // Added to a target position to give the source position. They are 64-bit because the
    // difference of two LONG coordinates may not fit in a LONG.
    int64_t sdx = 0, sdy = 0;
    const Translator* srcX = nullptr;
    const BYTE* srcRows = nullptr;
    ptrdiff_t srcDelta = 0;
    // The source row that srcRows points at: 0 for the surface itself, or the first saved row when
    // a snapshot is in use. It has to change together with srcRows and srcDelta.
    int64_t snapFirst = 0;
    std::vector<BYTE>& snapshot = ThreadScratch().snapshot;
    // Set when source pixels can be moved as raw bits, with neither a format change nor a colour
    // translation.
    bool copySame = false;
    bool useP = false;
    const SURFOBJ* pat = nullptr;
    std::optional<Translator> patX;
    ULONG solid = 0;
    POINTL brushOrg{0, 0};
    const SURFOBJ* mask = nullptr;
    // A brush's mask repeats from brushOrg, while a mask passed by the caller is placed once by
    // maskDx and maskDy.
    bool brushMask = false;
    int64_t maskDx = 0, maskDy = 0;

    Scratch& sc = ThreadScratch();
    Tiles patTiles, maskTiles;
    size_t words = 0;

    // Each row of each band is worked on once, across its spans; the spans
    // only say which of the row's pixels take the result.
    void Run(ClipBands& bands) {
        const RECTL& all = bands.Bounds();
        // Work is done on whole bytes, so the left edge is rounded down and the right edge up. At
        // 4 bits per pixel, pixels 13 to 20 (exclusive) cover bits 52 to 80, which gives b0 = 6
        // and b1 = 10.
        const int64_t b0 = (static_cast<int64_t>(all.left) * bpp) >> 3;
        const int64_t b1 = (static_cast<int64_t>(all.right) * bpp + 7) >> 3;
        const size_t maxN = static_cast<size_t>(b1 - b0);
        // Counted from the pixel at the first byte, not from the left edge, because the pattern
        // and mask rows are read from there. In the example above that is 20 - 12 = 8 pixels.
        const int64_t maxPx = all.right - (b0 * 8) / bpp;
        // Room for a mask widened a whole byte of pixels past the span.
        words = maxN / 8 + 8;
        // The rows are enlarged when needed and not shrunk, so later calls of the same width or
        // less on this thread allocate nothing here.
        for (auto* v : {&sc.p, &sc.s, &sc.d, &sc.m, &sc.w, &sc.t, &sc.r, &sc.inv, &sc.bits})
            if (v->size() < words) v->resize(words);
        if (useP && pat) {
            patTiles.Init(pat, bpp, maxPx, &*patX, sc.patTiles, sc.patBuilt);
        } else if (useP) {
            // A solid colour is the same on every row: one period of whole
            // bytes, repeated.
            BYTE* p = Bytes(sc.p);
            // A span starts at a byte that begins a pixel, even at 24 bits, where its offset is a
            // multiple of 3. The repeated colour can therefore be used from offset 0 whatever the
            // span's position, and sc.p is filled once for the whole call.
            size_t per = bpp < 8 ? 1 : static_cast<size_t>(bpp / 8);
            for (int64_t i = 0; i < (bpp < 8 ? 8 / bpp : 1); ++i) rows::PutPixel(p, bpp, i, solid);
            for (size_t i = per; i < words * 8; ++i) p[i] = p[i - per];
        }
        // Made at 1 bit per pixel with no translator, since Mask widens the bits to the target's
        // pixels afterwards.
        if (useM && brushMask) maskTiles.Init(mask, 1, maxPx, nullptr, sc.maskTiles, sc.maskBuilt);
        ClipBands::Band band;
        while (bands.Next(band))
            for (LONG y = band.top; y < band.bottom; ++y) Row(y, band, all.left, all.right);
    }

    // Row y of a band: the pixels of its spans, cut to [cl, cr), take the
    // result; the others between them keep theirs.
    void Row(LONG y, const ClipBands::Band& band, LONG cl, LONG cr) {
        // Takes the outer ends of the band's spans, so it needs at least one span and spans that
        // run from left to right; last points one past the final span.
        const LONG x0 = std::max(band.first->left, cl), x1 = std::min(band.last[-1].right, cr);
        const int64_t b0 = (static_cast<int64_t>(x0) * bpp) >> 3;
        const size_t n = static_cast<size_t>(((static_cast<int64_t>(x1) * bpp + 7) >> 3) - b0);
        const size_t nw = (n + 7) / 8;
        const int64_t xb = (b0 * 8) / bpp;  // the pixel at the span's first byte
        // The row number is widened before the multiplication, and the stride is signed: a
        // bottom-up bitmap has a negative lDelta.
        BYTE* row = static_cast<BYTE*>(trg->pvScan0) + static_cast<ptrdiff_t>(y) * trg->lDelta;
        BYTE* D = Bytes(sc.d);
        BYTE* W = Bytes(sc.w);
        // Where the mask is clear and its ROP keeps the destination, nothing
        // changes: only the words from the first to the last set mask word
        // are worked on.
        size_t lo = 0, hi = nw;
        if (useM) {
            Mask(y, xb, n);
            // 0xAA returns the destination unchanged, so words of the mask that are entirely clear
            // can be left out at both ends. Any other background ROP may alter those pixels, and
            // the full row is worked on.
            if (bg == 0xAA) {
                const uint64_t* Mw = sc.m.data();
                while (lo < nw && !Mw[lo]) ++lo;
                // Past this return word lo is known to be nonzero, which is what stops the loop
                // that lowers hi.
                if (lo == nw) return;
                while (!Mw[hi - 1]) --hi;
            }
        }
        // The last word may stick out past the span, so the length is cut to n. With n = 21 there
        // are 3 words; if lo is 1 and hi is 3, first is 8 and bytes is 13.
        const size_t first = lo * 8, bytes = std::min(n, hi * 8) - first;
        std::memcpy(D + first, row + b0 + first, bytes);
        // One span: start from all ones and clear the pixels that share the edge bytes. At 4 bits
        // with xb = 12 and x0 = 13, bits 0 to 3 are cleared, so pixel 12 survives the final merge.
        if (band.last - band.first == 1) {
            std::memset(W, 0xFF, nw * 8);
            rows::FillBits(W, 0, (x0 - xb) * bpp, false);
            rows::FillBits(W, (x1 - xb) * bpp, static_cast<int64_t>(nw) * 64, false);
        } else if (static_cast<size_t>(band.last - band.first) * 4 <= nw) {
            // Few spans for the row's width, at most one for every four words: filling them one by
            // one is cheap. They are cut to [cl, cr) because a band's spans may reach past the
            // call's bounds.
            std::memset(W, 0, nw * 8);
            for (const RECTL* s = band.first; s != band.last; ++s)
                rows::FillBits(W, (std::max(s->left, cl) - xb) * bpp,
                               (std::min(s->right, cr) - xb) * bpp, true);
        } else {
            // Many short spans: each flips the bits at its two ends, and one
            // pass along the row turns the flips into the spans.
            std::memset(W, 0, nw * 8);
            const int64_t bits = static_cast<int64_t>(nw) * 64;
            // Bit 0 is the top bit of the first byte, the same order in which the packed pixels
            // lie.
            auto flip = [W](int64_t bit) { W[bit >> 3] ^= static_cast<BYTE>(0x80u >> (bit & 7)); };
            for (const RECTL* s = band.first; s != band.last; ++s) {
                // At 1 bit per pixel a span [2, 5) flips bits 2 and 5, and the running XOR then
                // gives ones at 2, 3 and 4. Where two spans touch, the shared bit is flipped twice
                // and the run simply carries on.
                flip((std::max(s->left, cl) - xb) * bpp);
                const int64_t end = (std::min(s->right, cr) - xb) * bpp;
                // A span that ends exactly at the last word's end has no bit to flip; its run
                // stops because the row does.
                if (end < bits) flip(end);
            }
            rows::PrefixXor(W, nw);
        }
        if (fgS || bgS) {
            int64_t sy = y + sdy;
            // [vs, ve) are the target pixels that have a source pixel; it stays empty when the
            // source row does not exist. For a source 10 wide with sdx = -5 and a span of 0 to 20,
            // it becomes 5 to 15.
            int64_t vs = x0, ve = x0;
            if (sy >= 0 && sy < src->sizlBitmap.cy) {
                vs = std::clamp<int64_t>(-sdx, x0, x1);
                ve = std::clamp<int64_t>(src->sizlBitmap.cx - sdx, x0, x1);
                if (ve < vs) ve = vs;
            }
            if (vs > x0 || ve < x1) {
                // Pixels whose ROP reads a source pixel that does not exist stay.
                if (!useM || (fgS && bgS)) {
                    // Here a missing source pixel rules out the result whatever the mask says, so
                    // with no source pixel at all the row is finished.
                    if (vs >= ve) return;
                    rows::FillBits(W, (x0 - xb) * bpp, (vs - xb) * bpp, false);
                    rows::FillBits(W, (ve - xb) * bpp, (x1 - xb) * bpp, false);
                } else {
                    // Just one of the two ROPs reads the source. A pixel without a source is
                    // dropped only where the mask selects that ROP; under the other mask value the
                    // other ROP still applies to it. For 0xAACC the dropped pixels are those under
                    // set bits.
                    BYTE* I = Bytes(sc.inv);
                    std::memset(I, 0, nw * 8);
                    rows::FillBits(I, (x0 - xb) * bpp, (vs - xb) * bpp, true);
                    rows::FillBits(I, (ve - xb) * bpp, (x1 - xb) * bpp, true);
                    const uint64_t* iw = sc.inv.data();
                    const uint64_t* mw = sc.m.data();
                    uint64_t* ww = sc.w.data();
                    if (fgS)
                        for (size_t i = 0; i < nw; ++i) ww[i] &= ~(iw[i] & mw[i]);
                    else
                        for (size_t i = 0; i < nw; ++i) ww[i] &= ~(iw[i] & ~mw[i]);
                }
            }
            // Pixels outside [vs, ve) may hold leftovers in sc.s. That does no harm, because the
            // write mask has already excluded the ones whose ROP would read them.
            if (vs < ve) Source(sy, vs, ve, xb, n);
        }
        if (useP && pat) Pattern(y, xb, n);
        // From here on the pointers start at word lo, so the ROPs and merges skip the ends that
        // the mask showed to be unchanged.
        const size_t count = hi - lo;
        const uint64_t* P = sc.p.data() + lo;
        const uint64_t* S = sc.s.data() + lo;
        const uint64_t* Dw = sc.d.data() + lo;
        uint64_t* R = sc.r.data() + lo;
        RopWords(fg, P, S, Dw, R, count);
        if (useM) {
            uint64_t* T = sc.t.data() + lo;
            RopWords(bg, P, S, Dw, T, count);
            const uint64_t* Mw = sc.m.data() + lo;
            // Chooses bit by bit between the two results. The mask was widened to full pixels, so
            // a pixel comes whole from one side or the other.
            for (size_t i = 0; i < count; ++i) R[i] = (R[i] & Mw[i]) | (T[i] & ~Mw[i]);
        }
        const uint64_t* Ww = sc.w.data() + lo;
        // The bytes written back may contain neighbouring pixels and gaps between spans; taking
        // those bits from the saved destination is what preserves them.
        for (size_t i = 0; i < count; ++i) R[i] = (R[i] & Ww[i]) | (Dw[i] & ~Ww[i]);
        std::memcpy(row + b0 + first, Bytes(sc.r) + first, bytes);
    }

    // The mask bits of pixels xb onwards, widened to the target's pixels, in sc.m.
    void Mask(LONG y, int64_t xb, size_t n) {
        // Pixels touched by n bytes, rounded up, then rounded up again to whole mask bytes. At 24
        // bits, 21 bytes are 7 pixels, which need 1 mask byte.
        int64_t npx = (static_cast<int64_t>(n) * 8 + bpp - 1) / bpp;
        size_t nb = static_cast<size_t>((npx + 7) / 8);
        // At 1 bit per pixel the mask is already in the target's layout and goes straight to sc.m,
        // with no widening.
        BYTE* bits = bpp == 1 ? Bytes(sc.m) : Bytes(sc.bits);
        if (brushMask) {
            int64_t my = Mod(static_cast<int64_t>(y) - brushOrg.y, mask->sizlBitmap.cy);
            int64_t mx = Mod(xb - brushOrg.x, mask->sizlBitmap.cx);
            rows::CopyBits(maskTiles.Row(my), maskTiles.pixels, mx, bits, nb);
        } else {
            int64_t my = y + maskDy;
            if (my < 0 || my >= mask->sizlBitmap.cy) {
                // Rows above or below the mask count as clear, so the background ROP applies
                // there.
                std::memset(bits, 0, nb);
            } else {
                const BYTE* mrow = static_cast<const BYTE*>(mask->pvScan0) +
                                   static_cast<ptrdiff_t>(my) * mask->lDelta;
                rows::CopyBits(mrow, mask->sizlBitmap.cx, xb + maskDx, bits, nb);
            }
        }
        if (bpp == 1) return;
        BYTE* M = Bytes(sc.m);
        const BYTE* table = ExpandTable(bpp);
        size_t per = static_cast<size_t>(bpp);
        // Mask byte k becomes the bpp bytes from k * bpp. This works in groups of 8 pixels and may
        // write past n: a single 32-bit pixel still writes 32 bytes, which the extra words
        // allotted in Run take up.
        for (size_t k = 0; k < nb; ++k) std::memcpy(M + k * per, table + bits[k] * 32, per);
    }

    // Source pixels [vs, ve) in the target's format, in sc.s.
    void Source(int64_t sy, int64_t vs, int64_t ve, int64_t xb, size_t n) {
        // Subtracting snapFirst turns a surface row into a row of the snapshot; without a snapshot
        // it is 0.
        const BYTE* srow = srcRows + static_cast<ptrdiff_t>(sy - snapFirst) * srcDelta;
        BYTE* S = Bytes(sc.s);
        // Same layout on both sides, so the whole span is taken as bits, starting at the source
        // position of pixel xb. Pixels beyond [vs, ve) are not filtered here, as the write mask
        // handles them.
        if (copySame) {
            rows::CopyBits(srow, static_cast<int64_t>(src->sizlBitmap.cx) * bpp, (xb + sdx) * bpp,
                           S, n);
            return;
        }
        if (sbpp == 1 && bpp == 1 && srcX->table) {
            // Two colours: a copy, its inverse or a constant.
            ULONG t0 = (*srcX)(0) & 1, t1 = (*srcX)(1) & 1;
            if (t0 == t1) {
                std::memset(S, t0 ? 0xFF : 0, n);
            } else {
                rows::CopyBits(srow, src->sizlBitmap.cx, xb + sdx, S, n);
                if (t0)
                    for (size_t k = 0; k < n; ++k) S[k] = static_cast<BYTE>(~S[k]);
            }
            return;
        }
        // Limited to [vs, ve) because GetPixel reads the source row directly and outside that
        // range the source has no pixel.
        for (int64_t x = vs; x < ve; ++x)
            rows::PutPixel(S, bpp, x - xb, (*srcX)(rows::GetPixel(srow, sbpp, x + sdx)));
    }

    // The brush's pattern along the span, in sc.p.
    void Pattern(LONG y, int64_t xb, size_t n) {
        int64_t py = Mod(static_cast<int64_t>(y) - brushOrg.y, pat->sizlBitmap.cy);
        // The phase is taken at the span's first byte, not at its first painted pixel. With xb =
        // 12, an origin of 3 and a pattern 8 wide, the span starts at pattern pixel 9 mod 8 = 1.
        int64_t px = Mod(xb - brushOrg.x, pat->sizlBitmap.cx);
        rows::CopyBits(patTiles.Row(py), patTiles.pixels * bpp, px * bpp, Bytes(sc.p), n);
    }
};

// Device surfaces hold no pixels: the engine draws into a bitmap of the
// area and hands it to the driver's copy hook.
BOOL BltToDevice(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* msk, CLIPOBJ* pco, XLATEOBJ* pxlo,
                 RECTL* prcl, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                 ROP4 rop4) {
    // A plain copy from a bitmap can go to the driver as it is. If the driver declines, the copy
    // is drawn into a temporary like other operations.
    if (rop4 == 0xCCCC && src && HasBits(src) && DriverCopyBits(trg, src, pco, pxlo, prcl, pptlSrc))
        return TRUE;
    RECTL r = Ordered(*prcl);
    RECTL vis = r;
    // The temporary needs just the clip's bounding box; the exact clip is passed on with pco in
    // the final copy.
    if (pco && pco->iDComplexity != DC_TRIVIAL) vis = Intersect(vis, pco->rclBounds);
    vis = Intersect(vis, RECTL{0, 0, trg->sizlBitmap.cx, trg->sizlBitmap.cy});
    if (IsEmpty(vis)) return TRUE;
    // A device format without a pixel size cannot be drawn into, so 24 bits per pixel stands in.
    ULONG format = winplat::BitmapFormatBits(trg->iBitmapFormat) ? trg->iBitmapFormat : BMF_24BPP;
    TempBitmap t(vis.right - vis.left, vis.bottom - vis.top, format);
    if (!t) return FALSE;
    std::memset(t.so->pvBits, 0xFF, t.so->cjBits);  // the device's pixels are unknown: paper white
    RECTL tr{0, 0, vis.right - vis.left, vis.bottom - vis.top};
    POINTL ps{0, 0}, pm{0, 0}, pb{0, 0};
    // The source point belonged to the corner of the full rectangle. If that starts at x = 10 and
    // the visible part at 25, the source and mask points move on by 15.
    if (pptlSrc) ps = POINTL{pptlSrc->x + vis.left - r.left, pptlSrc->y + vis.top - r.top};
    if (pptlMask) pm = POINTL{pptlMask->x + vis.left - r.left, pptlMask->y + vis.top - r.top};
    if (pptlBrush) pb = *pptlBrush;
    // The brush origin becomes relative to the temporary, so x - origin is the same as on the
    // device and the pattern keeps its place.
    pb.x -= vis.left;
    pb.y -= vis.top;
    // The temporary holds pixels, so this call does not come back here. No clip is given, since
    // the target rectangle fills the bitmap.
    if (!EngBitBlt(t.so, src, msk, nullptr, pxlo, &tr, pptlSrc ? &ps : nullptr,
                   pptlMask ? &pm : nullptr, pbo, &pb, rop4))
        return FALSE;
    POINTL zero{0, 0};
    // No translation this time: pxlo was applied while drawing into the temporary, and a second
    // pass would translate the colours twice.
    return DriverCopyBits(trg, t.so, pco, nullptr, &vis, &zero);
}

}  // namespace

// Puts a prepared bitmap and mask on the destination. Both must start at the area's upper-left
// corner, hence the zero points, and src must already hold destination pixels, hence no
// translation. For a device the driver's own blit is tried first, and EngBitBlt follows if it
// declines.
BOOL Compose(SURFOBJ* dst, CLIPOBJ* clip, const RECTL& area, SURFOBJ* mask, SURFOBJ* src,
             BRUSHOBJ* brush, POINTL* brushOrg, ROP4 rop4) {
    RECTL r = area;
    POINTL zero{0, 0}, zm{0, 0};
    if (!HasBits(dst)) {
        if (DriverBitBlt(dst, src, mask, clip, nullptr, &r, src ? &zero : nullptr,
                         mask ? &zm : nullptr, brush, brushOrg, rop4))
            return TRUE;
    }
    return EngBitBlt(dst, src, mask, clip, nullptr, &r, src ? &zero : nullptr, mask ? &zm : nullptr,
                     brush, brushOrg, rop4);
}

}  // namespace winplat::engine

using namespace winplat::engine;

// Validates the operands that the ROP needs, sends surfaces without pixels to BltToDevice, then
// tries three quick paths: solid fill, solid colour through a mask, and plain copy. What remains
// goes to RowBlt. The quick paths have to give the same pixels as RowBlt would, including at the
// edges of source and mask.
WINPLAT_API BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                           XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask,
                           BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    if (!LookupSurface(psoTrg) || !prclTrg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The low byte applies where the mask is set and the next byte where it is clear: 0xAACC
    // copies under set bits and keeps the destination elsewhere.
    BYTE fg = static_cast<BYTE>(rop4 & 0xFF), bg = static_cast<BYTE>((rop4 >> 8) & 0xFF);
    bool useS = RopUsesSource(fg) || RopUsesSource(bg);
    bool useP = RopUsesPattern(fg) || RopUsesPattern(bg);
    // With two equal ROPs the mask cannot affect the result, so it is ignored even when one is
    // passed.
    bool useM = fg != bg;
    Brush* brush = useP ? LookupBrush(pbo) : nullptr;
    SURFOBJ* maskSo = psoMask;
    POINTL maskPt = pptlMask ? *pptlMask : POINTL{0, 0};
    POINTL brushOrg = pptlBrush ? *pptlBrush : POINTL{0, 0};
    bool brushMask = false;
    if (useM && !psoMask) {
        // A pattern brush with its own mask paints through that mask.
        Surface* bm = brush ? LookupSurface(brush->mask) : nullptr;
        if (!bm) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        maskSo = &bm->so;
        brushMask = true;
    }
    // Operands are required only when the ROP reads them, so a pure pattern fill may pass no
    // source and a plain copy no brush. A mask must be 1 bit per pixel and have pixels in memory.
    if ((useS && (!psoSrc || !pptlSrc || !LookupSurface(psoSrc) || !HasBits(psoSrc))) ||
        (useP && !pbo) ||
        (useM && (!maskSo || maskSo->iBitmapFormat != BMF_1BPP || !HasBits(maskSo)))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!HasBits(psoTrg))
        return BltToDevice(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo,
                           pptlBrush, rop4);
    RECTL r = Ordered(*prclTrg);
    ClipBands bands(pco, psoTrg, r);
    // A blit that is clipped away entirely counts as success.
    if (IsEmpty(bands.Bounds())) return TRUE;
    const LONG cl = bands.Bounds().left, cr = bands.Bounds().right;
    ClipBands::Band band;
    // Offsets from target to source positions, kept wide so that no
    // coordinate a caller passes can overflow.
    int64_t sdx = useS ? static_cast<int64_t>(pptlSrc->x) - r.left : 0;
    int64_t sdy = useS ? static_cast<int64_t>(pptlSrc->y) - r.top : 0;
    ULONG solid = pbo ? pbo->iSolidColor : 0;
    // A solid colour of 0xFFFFFFFF marks a brush that paints with its pattern; other values are
    // used directly as the target pixel.
    bool patterned = useP && brush && pbo->iSolidColor == 0xFFFFFFFF;
    Surface* patSurf = patterned ? LookupSurface(brush->pattern) : nullptr;
    if (patterned && !patSurf) patterned = false;
    Translator srcX(pxlo);
    int bpp = winplat::BitmapFormatBits(psoTrg->iBitmapFormat);
    // Source and target are the same surface, so writing a row could change source pixels that a
    // later row has still to read.
    bool snap = useS && psoSrc->hsurf == psoTrg->hsurf;
    // Whole-byte formats take the common solid fills and plain copies a row at a time.
    if (!useM && bpp >= 8 && fg == 0xF0 && !patterned) {
        const size_t bytes = static_cast<size_t>(bpp / 8);
        const rows::SolidRun run(bytes, solid);
        while (bands.Next(band))
            for (LONG y = band.top; y < band.bottom; ++y) {
                BYTE* row = static_cast<BYTE*>(psoTrg->pvScan0) +
                            static_cast<ptrdiff_t>(y) * psoTrg->lDelta;
                // Spans are cut to the call's bounds here, because a band may list spans that are
                // wider than the target rectangle.
                for (const RECTL* s = band.first; s != band.last; ++s)
                    rows::FillRun(row, bytes, run, std::max(s->left, cl), std::min(s->right, cr));
            }
        return TRUE;
    }
    // A solid colour through a mask (text, filled paths) goes on a run of set
    // mask bits at a time; the pixels under clear bits are not touched.
    if (useM && !brushMask && bpp >= 8 && fg == 0xF0 && bg == 0xAA && !patterned) {
        // Added to a target position to give the mask position, as sdx does for the source.
        const int64_t mdx = static_cast<int64_t>(maskPt.x) - r.left;
        const int64_t mdy = static_cast<int64_t>(maskPt.y) - r.top;
        const auto* mbits = static_cast<const BYTE*>(maskSo->pvScan0);
        const size_t bytes = static_cast<size_t>(bpp / 8);
        const rows::SolidRun run(bytes, solid);
        // Only the part that the mask covers is painted.
        const int64_t ml = std::max<int64_t>(cl, -mdx);
        const int64_t mr = std::min<int64_t>(cr, maskSo->sizlBitmap.cx - mdx);
        while (bands.Next(band))
            for (LONG y = band.top; y < band.bottom; ++y) {
                const int64_t my = y + mdy;
                if (my < 0 || my >= maskSo->sizlBitmap.cy) continue;
                BYTE* row = static_cast<BYTE*>(psoTrg->pvScan0) +
                            static_cast<ptrdiff_t>(y) * psoTrg->lDelta;
                const BYTE* mrow = mbits + static_cast<ptrdiff_t>(my) * maskSo->lDelta;
                for (const RECTL* s = band.first; s != band.last; ++s) {
                    const int64_t x0 = std::max<int64_t>(s->left, ml);
                    const int64_t x1 = std::min<int64_t>(s->right, mr);
                    if (x0 < x1) rows::FillThroughMask(row, bytes, run, mrow, mdx, x0, x1);
                }
            }
        return TRUE;
    }
    if (!useM && bpp >= 8 && fg == 0xCC && !snap &&
        psoSrc->iBitmapFormat == psoTrg->iBitmapFormat && srcX.identity &&
        srcX.mask == 0xFFFFFFFF) {
        size_t bytes = static_cast<size_t>(bpp / 8);
        // Only the part that the source covers is copied.
        const int64_t sl = std::max<int64_t>(cl, -sdx);
        const int64_t sr = std::min<int64_t>(cr, psoSrc->sizlBitmap.cx - sdx);
        // The target rows that have a source row. Those outside are skipped, which matches the
        // rule in RowBlt that a pixel without a source stays.
        const int64_t st = -sdy, sb = psoSrc->sizlBitmap.cy - sdy;
        while (bands.Next(band)) {
            const int64_t t = std::max<int64_t>(band.top, st);
            const int64_t bb = std::min<int64_t>(band.bottom, sb);
            for (int64_t y = t; y < bb; ++y) {
                const BYTE* in = static_cast<const BYTE*>(psoSrc->pvScan0) +
                                 static_cast<ptrdiff_t>(y + sdy) * psoSrc->lDelta;
                BYTE* out = static_cast<BYTE*>(psoTrg->pvScan0) +
                            static_cast<ptrdiff_t>(y) * psoTrg->lDelta;
                // Plain memcpy is enough: this path excludes a source on the target's own surface,
                // so the overlapping case goes through the snapshot further down.
                for (const RECTL* s = band.first; s != band.last; ++s) {
                    const int64_t l = std::max<int64_t>(s->left, sl);
                    const int64_t rr = std::min<int64_t>(s->right, sr);
                    if (l < rr)
                        std::memcpy(out + l * bytes, in + (l + sdx) * bytes,
                                    static_cast<size_t>(rr - l) * bytes);
                }
            }
        }
        return TRUE;
    }
    RowBlt b;
    b.trg = psoTrg;
    b.bpp = bpp;
    b.fg = fg;
    b.bg = bg;
    b.useM = useM;
    b.fgS = RopUsesSource(fg);
    b.bgS = useM && RopUsesSource(bg);
    if (b.fgS || b.bgS) {
        b.src = psoSrc;
        b.sbpp = winplat::BitmapFormatBits(psoSrc->iBitmapFormat);
        b.sdx = sdx;
        b.sdy = sdy;
        b.srcX = &srcX;
        b.srcRows = static_cast<const BYTE*>(psoSrc->pvScan0);
        b.srcDelta = psoSrc->lDelta;
        if (snap) {
            // An overlapping copy within one surface reads the source as it was:
            // the source rows the call reads are copied first.
            const LONG top = bands.Bounds().top, bottom = bands.Bounds().bottom;
            // The source rows that the visible target rows map to, cut to the bitmap: target rows
            // 10 to 20 with sdy = -4 need rows 6 to 16. If none are left, no row has a source and
            // the snapshot is not needed.
            int64_t s0 = std::max<int64_t>(top + sdy, 0);
            int64_t s1 = std::min<int64_t>(bottom + sdy, psoSrc->sizlBitmap.cy);
            if (s0 < s1) {
                // Saved rows are packed without the surface's padding, so the stride changes from
                // lDelta to rowBytes.
                size_t rowBytes = static_cast<size_t>(
                    (static_cast<int64_t>(psoSrc->sizlBitmap.cx) * b.sbpp + 7) / 8);
                b.snapshot.resize(rowBytes * static_cast<size_t>(s1 - s0));
                for (int64_t y = s0; y < s1; ++y)
                    std::memcpy(b.snapshot.data() + rowBytes * static_cast<size_t>(y - s0),
                                b.srcRows + static_cast<ptrdiff_t>(y) * b.srcDelta, rowBytes);
                // These three values move together: Source subtracts snapFirst from the row number
                // before applying the new stride to the new base.
                b.snapFirst = s0;
                b.srcRows = b.snapshot.data();
                b.srcDelta = static_cast<ptrdiff_t>(rowBytes);
            }
        }
        b.copySame = psoSrc->iBitmapFormat == psoTrg->iBitmapFormat && srcX.identity &&
                     (srcX.mask == 0xFFFFFFFF || bpp <= 24);
    }
    b.useP = RopUsesPattern(fg) || (useM && RopUsesPattern(bg));
    if (b.useP) {
        if (patterned) {
            b.pat = &patSurf->so;
            // The pattern's pixels are translated by the brush's own table, not by pxlo, which
            // belongs to the source.
            b.patX.emplace(brush->xlate);
        } else {
            b.solid = solid;
        }
    }
    b.brushOrg = brushOrg;
    if (useM) {
        b.mask = maskSo;
        b.brushMask = brushMask;
        b.maskDx = static_cast<int64_t>(maskPt.x) - r.left;
        b.maskDy = static_cast<int64_t>(maskPt.y) - r.top;
    }
    b.Run(bands);
    return TRUE;
}

WINPLAT_API BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                             RECTL* prclDest, POINTL* pptlSrc) {
    if (!LookupSurface(psoDest) || !LookupSurface(psoSrc) || !prclDest || !pptlSrc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!HasBits(psoSrc)) return FALSE;  // the device keeps no pixels to read back
    // A device is first offered the copy directly. If it declines, EngBitBlt takes over and draws
    // through a temporary bitmap.
    if (!HasBits(psoDest) && DriverBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc,
                                          nullptr, nullptr, nullptr, 0xCCCC))
        return TRUE;
    return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr,
                     nullptr, 0xCCCC);
}

namespace {

// 8 x 8 ordered-dither thresholds (1..63 over 64 levels).
const BYTE kBayer8[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                            {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                            {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                            {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// The source pixels one target pixel merges, read at most 64 a side: a
// source rectangle far past its bitmap (its coordinates are clamped) would
// otherwise cost its whole area for every target pixel.
LONG SampleStep(LONG from, LONG to) {
    // The step is the length divided by 64, rounded up, and at least 1. A range of 64 is read in
    // full; 65 gives a step of 2 and 33 reads; 1000 gives 16 and 63 reads. The subtraction is done
    // in 64 bits so that it cannot overflow.
    return std::max<LONG>(1, static_cast<LONG>((int64_t(to) - from + 63) / 64));
}

// Resamples the visible part of the target into a temporary bitmap in the target's format, with a
// 1-bit mask when some pixels may have to stay, and lets Compose apply the ROP and the clip.
// Colours are translated while sampling, so Compose gets finished pixels.
BOOL StretchCore(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                 POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode,
                 BRUSHOBJ* pbo, DWORD rop4, bool transparent, ULONG transColor) {
    if (!LookupSurface(psoDest) || !LookupSurface(psoSrc) || !prclDest || !prclSrc ||
        !HasBits(psoSrc)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (psoMask && (!HasBits(psoMask) || psoMask->iBitmapFormat != BMF_1BPP)) return FALSE;
    RECTL d = Ordered(*prclDest), s = Ordered(*prclSrc);
    // Mirrored when exactly one of the two rectangles runs backwards; if both do, the reversals
    // cancel out.
    bool flipX = (prclDest->right < prclDest->left) != (prclSrc->right < prclSrc->left);
    bool flipY = (prclDest->bottom < prclDest->top) != (prclSrc->bottom < prclSrc->top);
    int64_t W64 = static_cast<int64_t>(d.right) - d.left,
            H64 = static_cast<int64_t>(d.bottom) - d.top;
    int64_t SW64 = static_cast<int64_t>(s.right) - s.left,
            SH64 = static_cast<int64_t>(s.bottom) - s.top;
    if (W64 <= 0 || H64 <= 0 || SW64 <= 0 || SH64 <= 0) return TRUE;
    // Sizes up to 2^30 fit a LONG, and the centre formula below, (2j + 1) * SH, stays under 2^61,
    // within 64 bits.
    if (std::max({W64, H64, SW64, SH64}) > (1 << 30)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LONG W = static_cast<LONG>(W64), H = static_cast<LONG>(H64), SW = static_cast<LONG>(SW64),
         SH = static_cast<LONG>(SH64);
    RECTL vis = Intersect(d, RECTL{0, 0, psoDest->sizlBitmap.cx, psoDest->sizlBitmap.cy});
    if (pco && pco->iDComplexity != DC_TRIVIAL) vis = Intersect(vis, pco->rclBounds);
    if (IsEmpty(vis)) return TRUE;
    ULONG dfmt =
        winplat::BitmapFormatBits(psoDest->iBitmapFormat) ? psoDest->iBitmapFormat : BMF_24BPP;
    // The temporaries cover what can be seen, not the full target, so a huge stretch with a small
    // visible part needs little memory.
    LONG VW = vis.right - vis.left, VH = vis.bottom - vis.top;
    TempBitmap t(VW, VH, dfmt);
    bool needMask = psoMask || transparent;
    // Without a mask a 1 x 1 bitmap is made instead, so the check that follows can treat both
    // objects alike.
    TempBitmap m(needMask ? VW : 1, needMask ? VH : 1, BMF_1BPP);
    if (!t || !m) return FALSE;
    POINTL ht = pptlHTOrg ? *pptlHTOrg : POINTL{0, 0};
    Translator xl(pxlo);
    Xlate* xr = LookupXlate(pxlo);
    const Palette* srcPal = xr && xr->hasSrc ? &xr->src : nullptr;
    // The palette held by the translation comes first; without one, the pixel is read according to
    // the source's format.
    auto toRgb = [&](ULONG pixel) {
        return srcPal ? PaletteRgb(*srcPal, pixel)
                      : PixelToRgb(pixel, psoSrc->iBitmapFormat, nullptr, true);
    };
    ULONG white = RgbToPixel(0xFFFFFF, dfmt, pxlo), black = RgbToPixel(0, dfmt, pxlo);
    // A device that dithers colours halftones pictures with its fills' screen.
    HalftoneScreen screen;
    // A source whose pixels stand for colours the device screens (the two
    // colours of a monochrome bitmap) is screened in every mode, as a solid
    // brush of each colour would be.
    const bool colourSource = xr && xr->screenSource && srcPal && !transparent;
    const bool screened = (iMode == HALFTONE || colourSource) && SurfaceScreen(psoDest, &screen);
    auto screenAt = [&](ULONG rgb, LONG x, LONG y) {
        return screen.WhiteAt(ScreenLevel(rgb), x, y, ht) ? white : black;
    };
    // A same-size copy between bitmaps of one format with nothing to
    // translate (a window's double buffer put on the screen) is rows of
    // bytes: what the loop below would copy pixel by pixel, as Windows blits
    // a stretch of one to one.
    const ULONG bpp = winplat::BitmapFormatBits(dfmt);
    // The bits that a pixel occupies: 0xFF at 8 bits, 0xFFFFFF at 24. Shifting a 32-bit value by
    // 32 is undefined, so that depth is handled on its own.
    const ULONG low = bpp >= 32 ? 0xFFFFFFFFu : ((1u << bpp) - 1);
    if (W == SW && H == SH && !flipX && !flipY && !transparent && !psoMask && iMode != HALFTONE &&
        !screened && psoSrc->iBitmapFormat == dfmt && bpp >= 8 && !xl.table && xl.identity &&
        (xl.mask & low) == low && s.left >= 0 && s.top >= 0 && s.right <= psoSrc->sizlBitmap.cx &&
        s.bottom <= psoSrc->sizlBitmap.cy) {
        const size_t px = bpp / 8;
        const size_t bytes = static_cast<size_t>(VW) * px;
        for (LONG y = vis.top; y < vis.bottom; ++y) {
            // When the visible part starts inside the target rectangle, the source start moves in
            // by the same number of rows and pixels. The source rectangle was checked to lie
            // inside its bitmap, so no clamping is needed.
            const BYTE* from = static_cast<const BYTE*>(psoSrc->pvScan0) +
                               static_cast<ptrdiff_t>(s.top + (y - d.top)) * psoSrc->lDelta +
                               static_cast<size_t>(s.left + (vis.left - d.left)) * px;
            BYTE* to = static_cast<BYTE*>(t.so->pvScan0) +
                       static_cast<ptrdiff_t>(y - vis.top) * t.so->lDelta;
            std::memcpy(to, from, bytes);
        }
        return Compose(psoDest, pco, vis, nullptr, t.so, pbo, nullptr, rop4);
    }
    // Such a source's colours take their share of the screen over the area:
    // a fine checker of a colour would otherwise fall on some ranks of the
    // cell only.
    std::vector<int16_t> levels;
    // -1 stands for not set yet. If levels is filled here, the loop stores a level for each pixel
    // instead of its final colour, and ScreenByShare picks black or white afterwards.
    if (colourSource && screened) levels.assign(static_cast<size_t>(VW) * VH, -1);
    auto level = [&](LONG x, LONG y) -> int16_t& {
        return levels[static_cast<size_t>(y - vis.top) * VW + (x - vis.left)];
    };
    // The source pixels [a, b) under target pixel i. Shrinking 10 to 4, pixel 1 covers 2 to 5.
    // Enlarging 4 to 10, pixel 3 gives 1 and 1, and b is raised so that the range holds at least
    // one pixel.
    auto srcRange = [](LONG i, LONG n, LONG sn, LONG& a, LONG& b) {
        a = static_cast<LONG>(static_cast<int64_t>(i) * sn / n);
        b = static_cast<LONG>((static_cast<int64_t>(i) + 1) * sn / n);
        if (b <= a) b = a + 1;
    };
    // Positions outside the source bitmap read its nearest edge pixel.
    auto clampX = [&](LONG x) { return std::clamp<LONG>(x, 0, psoSrc->sizlBitmap.cx - 1); };
    auto clampY = [&](LONG y) { return std::clamp<LONG>(y, 0, psoSrc->sizlBitmap.cy - 1); };
    for (LONG y = vis.top; y < vis.bottom; ++y) {
        LONG j = y - d.top;
        // Mirroring happens on the target index, so the ranges and centres below need no special
        // case.
        if (flipY) j = H - 1 - j;
        LONG ya, yb;
        srcRange(j, H, SH, ya, yb);
        // The source row under the centre of the target row. Shrinking 8 rows to 2 gives rows 2
        // and 6, the middles of 0 to 4 and 4 to 8.
        LONG yc = static_cast<LONG>((2 * static_cast<int64_t>(j) + 1) * SH /
                                    (2 * static_cast<int64_t>(H)));
        for (LONG x = vis.left; x < vis.right; ++x) {
            LONG i = x - d.left;
            if (flipX) i = W - 1 - i;
            LONG xa, xb;
            srcRange(i, W, SW, xa, xb);
            LONG xc = static_cast<LONG>((2 * static_cast<int64_t>(i) + 1) * SW /
                                        (2 * static_cast<int64_t>(W)));
            ULONG out = 0;
            bool keep = true;
            LONG sx = clampX(s.left + xc), sy = clampY(s.top + yc);
            if (transparent) {
                // The transparent colour is compared with the source's own pixel value, before
                // translation; two source values that translate alike remain distinct here.
                ULONG raw = ReadPixel(psoSrc, sx, sy);
                keep = raw != transColor;
                out = xl(raw);
            } else if (iMode == HALFTONE) {
                uint64_t rs = 0, gs = 0, bs = 0, n = 0;
                // Averages the covered source pixels. srcRange returns at least one pixel in each
                // direction, so n cannot be 0 in the division below.
                for (LONG yy = ya; yy < yb; yy += SampleStep(ya, yb))
                    for (LONG xx = xa; xx < xb; xx += SampleStep(xa, xb)) {
                        ULONG c = toRgb(ReadPixel(psoSrc, clampX(s.left + xx), clampY(s.top + yy)));
                        rs += c & 0xFF;
                        gs += (c >> 8) & 0xFF;
                        bs += (c >> 16) & 0xFF;
                        ++n;
                    }
                ULONG rgb = static_cast<ULONG>((rs / n) | ((gs / n) << 8) | ((bs / n) << 16));
                if (screened && !levels.empty()) {
                    // The choice between black and white has to wait until the levels of the whole
                    // area are known; out is written as 0 for now and replaced after the loop.
                    level(x, y) = static_cast<int16_t>(ScreenLevel(rgb));
                } else if (screened) {
                    out = screenAt(rgb, x, y);
                } else if (dfmt == BMF_1BPP) {
                    ULONG lum =
                        ((rgb & 0xFF) * 30 + ((rgb >> 8) & 0xFF) * 59 + ((rgb >> 16) & 0xFF) * 11) /
                        100;
                    // The position in the 8 x 8 cell, counted from the dither origin; adding 8
                    // before the second remainder keeps it in 0 to 7 left of the origin too.
                    LONG px = ((x - ht.x) % 8 + 8) % 8, py = ((y - ht.y) % 8 + 8) % 8;
                    // Spreads the ranks over 2 to 253: rank 0 gives 32 / 64 + 2 = 2, rank 63 gives
                    // 16097 / 64 + 2 = 253. Luminance 0 is then black and 255 white in every cell
                    // position, so pure areas stay free of dots.
                    ULONG threshold = (kBayer8[py][px] * 255 + 32) / 64 + 2;
                    out = lum >= threshold ? white : black;
                } else {
                    out = RgbToPixel(rgb, dfmt, pxlo);
                }
            } else if (screened) {
                // Shrinking black on white keeps the darkest of the merged
                // colours, white on black the lightest.
                ULONG rgb = toRgb(ReadPixel(psoSrc, sx, sy));
                if ((iMode == BLACKONWHITE || iMode == WHITEONBLACK) &&
                    (xb - xa > 1 || yb - ya > 1))
                    for (LONG yy = ya; yy < yb; yy += SampleStep(ya, yb))
                        for (LONG xx = xa; xx < xb; xx += SampleStep(xa, xb)) {
                            const ULONG c =
                                toRgb(ReadPixel(psoSrc, clampX(s.left + xx), clampY(s.top + yy)));
                            const ULONG lc = ScreenLevel(c), lr = ScreenLevel(rgb);
                            if (iMode == BLACKONWHITE ? lc < lr : lc > lr) rgb = c;
                        }
                // This branch is reached outside HALFTONE, where screening requires colourSource,
                // so levels has been allocated.
                level(x, y) = static_cast<int16_t>(ScreenLevel(rgb));
            } else if ((iMode == BLACKONWHITE || iMode == WHITEONBLACK) &&
                       (xb - xa > 1 || yb - ya > 1)) {
                // Shrinking keeps black (AND) or white (OR) details of the merged pixels.
                bool first = true;
                for (LONG yy = ya; yy < yb; yy += SampleStep(ya, yb))
                    for (LONG xx = xa; xx < xb; xx += SampleStep(xa, xb)) {
                        ULONG v = xl(ReadPixel(psoSrc, clampX(s.left + xx), clampY(s.top + yy)));
                        out = first ? v : (iMode == BLACKONWHITE ? (out & v) : (out | v));
                        first = false;
                    }
            } else {
                out = xl(ReadPixel(psoSrc, sx, sy));
            }
            if (psoMask) {
                // The source rectangle may start anywhere in LONG's range, far
                // from the pixel read (clamped into the bitmap).
                const int64_t mx = int64_t{pptlMask ? pptlMask->x : 0} + (int64_t{sx} - s.left);
                const int64_t my = int64_t{pptlMask ? pptlMask->y : 0} + (int64_t{sy} - s.top);
                // A pixel that falls outside the mask counts as off, so the destination shows
                // there.
                bool on = mx >= 0 && my >= 0 && mx < psoMask->sizlBitmap.cx &&
                          my < psoMask->sizlBitmap.cy &&
                          ReadPixel(psoMask, static_cast<LONG>(mx), static_cast<LONG>(my));
                keep = keep && on;
            }
            // The pixel is written even when it is not kept; its clear mask bit is what holds it
            // back in Compose.
            WritePixel(t.so, x - vis.left, y - vis.top, out);
            if (needMask) WritePixel(m.so, x - vis.left, y - vis.top, keep ? 1 : 0);
        }
    }
    if (!levels.empty())
        ScreenByShare(
            screen, VW, VH, levels, POINTL{ht.x - vis.left, ht.y - vis.top},
            [&](LONG x, LONG y, bool lit) { WritePixel(t.so, x, y, lit ? white : black); });
    ROP4 r4 = rop4;
    // EngBitBlt ignores a mask when both ROPs are equal, so the half for clear bits is changed to
    // keep the destination: 0xCCCC becomes 0xAACC. If the caller gave two different ROPs, they are
    // left as they are.
    if (needMask && ((r4 & 0xFF) == ((r4 >> 8) & 0xFF))) r4 = (r4 & 0xFF) | 0xAA00;
    return Compose(psoDest, pco, vis, needMask ? m.so : nullptr, t.so, pbo, nullptr, r4);
}

}  // namespace

WINPLAT_API BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                               XLATEOBJ* pxlo, COLORADJUSTMENT* /*pca*/, POINTL* pptlHTOrg,
                               RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
    return StretchCore(psoDest, psoSrc, psoMask, pco, pxlo, pptlHTOrg, prclDest, prclSrc, pptlMask,
                       iMode, nullptr, 0xCCCC, false, 0);
}

WINPLAT_API BOOL EngStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                  XLATEOBJ* pxlo, COLORADJUSTMENT* /*pca*/, POINTL* pptlHTOrg,
                                  RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode,
                                  BRUSHOBJ* pbo, DWORD rop4) {
    return StretchCore(psoDest, psoSrc, psoMask, pco, pxlo, pptlHTOrg, prclDest, prclSrc, pptlMask,
                       iMode, pbo, rop4, false, 0);
}

// The mode passed on does not matter for the pixels chosen: the transparent branch in StretchCore
// comes before the mode tests and takes one centre pixel.
WINPLAT_API BOOL EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                   RECTL* prclDst, RECTL* prclSrc, ULONG iTransColor,
                                   ULONG /*ulReserved*/) {
    return StretchCore(psoDst, psoSrc, nullptr, pco, pxlo, nullptr, prclDst, prclSrc, nullptr,
                       COLORONCOLOR, nullptr, 0xCCCC, true, iTransColor);
}

// Draws the meshes into a temporary bitmap and marks the pixels they cover in a mask; one Compose
// call at the end transfers them. Later meshes overwrite earlier ones. A bad vertex index returns
// FALSE before the destination has been touched, even if earlier meshes were drawn.
WINPLAT_API BOOL EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex,
                                 ULONG nVertex, PVOID pMesh, ULONG nMesh, RECTL* prclExtents,
                                 POINTL* pptlDitherOrg, ULONG ulMode) {
    if (!LookupSurface(psoDest) || !pVertex || !pMesh || nVertex == 0 ||
        ulMode > GRADIENT_FILL_TRIANGLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECTL ext{0, 0, psoDest->sizlBitmap.cx, psoDest->sizlBitmap.cy};
    if (prclExtents) ext = Intersect(ext, Ordered(*prclExtents));
    if (pco && pco->iDComplexity != DC_TRIVIAL) ext = Intersect(ext, pco->rclBounds);
    if (IsEmpty(ext)) return TRUE;
    ULONG dfmt =
        winplat::BitmapFormatBits(psoDest->iBitmapFormat) ? psoDest->iBitmapFormat : BMF_24BPP;
    LONG VW = ext.right - ext.left, VH = ext.bottom - ext.top;
    TempBitmap t(VW, VH, dfmt), m(VW, VH, BMF_1BPP);
    if (!t || !m) return FALSE;
    // On a device that dithers colours each pixel takes its place in the
    // screen's cell, so that a gradient and a fill of one colour agree.
    HalftoneScreen screen;
    const bool screened = SurfaceScreen(psoDest, &screen);
    const POINTL dither = pptlDitherOrg ? *pptlDitherOrg : POINTL{0, 0};
    // With a translation the colours go through it; without one they are packed directly for the
    // format. The same choice is made for the other colours below, so black and white match them.
    const ULONG whitePx = pxlo ? Xl(pxlo, 0xFFFFFF) : RgbToPixel(0xFFFFFF, dfmt, nullptr);
    const ULONG blackPx = pxlo ? Xl(pxlo, 0) : RgbToPixel(0, dfmt, nullptr);
    auto put = [&](LONG x, LONG y, double r, double g, double b) {
        if (x < ext.left || y < ext.top || x >= ext.right || y >= ext.bottom) return;
        // Vertex colours are 16 bits a channel. Dividing by 256 keeps the upper byte, so 0x8000
        // becomes 128, and the clamp catches rounding past either end.
        auto c8 = [](double v) { return static_cast<ULONG>(std::clamp(v / 256.0, 0.0, 255.0)); };
        ULONG rgb = c8(r) | (c8(g) << 8) | (c8(b) << 16);
        ULONG px = 0;
        if (screened)
            px = screen.WhiteAt(ScreenLevel(rgb), x, y, dither) ? whitePx : blackPx;
        else
            px = pxlo ? Xl(pxlo, rgb) : RgbToPixel(rgb, dfmt, nullptr);
        WritePixel(t.so, x - ext.left, y - ext.top, px);
        WritePixel(m.so, x - ext.left, y - ext.top, 1);
    };
    if (ulMode == GRADIENT_FILL_TRIANGLE) {
        auto* tri = static_cast<GRADIENT_TRIANGLE*>(pMesh);
        for (ULONG k = 0; k < nMesh; ++k) {
            if (tri[k].Vertex1 >= nVertex || tri[k].Vertex2 >= nVertex || tri[k].Vertex3 >= nVertex)
                return FALSE;
            const TRIVERTEX& a = pVertex[tri[k].Vertex1];
            const TRIVERTEX& b = pVertex[tri[k].Vertex2];
            const TRIVERTEX& c = pVertex[tri[k].Vertex3];
            const double ax = a.x, ay = a.y, bx = b.x, by = b.y, cx = c.x, cy = c.y;
            // Twice the signed area of the triangle. Zero means that the corners lie on one line;
            // such a triangle covers nothing and would cause a division by zero below.
            double det = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
            if (det == 0) continue;
            // The loops run over the bounding box cut to the visible area; the weights then decide
            // pixel by pixel.
            LONG x0 = std::max(ext.left, std::min({a.x, b.x, c.x})),
                 x1 = std::min(ext.right, std::max({a.x, b.x, c.x}));
            LONG y0 = std::max(ext.top, std::min({a.y, b.y, c.y})),
                 y1 = std::min(ext.bottom, std::max({a.y, b.y, c.y}));
            for (LONG y = y0; y < y1; ++y)
                for (LONG x = x0; x < x1; ++x) {
                    // Coverage is tested at the pixel's centre.
                    double px = x + 0.5, py = y + 0.5;
                    // The weights of b and c, with a taking the rest. For corners (0,0), (4,0) and
                    // (0,4) det is 16, and pixel (0,0) gets 0.125, 0.125 and 0.75. Dividing by the
                    // signed det makes both corner orders work.
                    double wb = ((px - ax) * (cy - ay) - (cx - ax) * (py - ay)) / det;
                    double wc = ((bx - ax) * (py - ay) - (px - ax) * (by - ay)) / det;
                    double wa = 1 - wb - wc;
                    // A negative weight means that the centre lies outside; a centre exactly on an
                    // edge is painted.
                    if (wa < 0 || wb < 0 || wc < 0) continue;
                    put(x, y, wa * a.Red + wb * b.Red + wc * c.Red,
                        wa * a.Green + wb * b.Green + wc * c.Green,
                        wa * a.Blue + wb * b.Blue + wc * c.Blue);
                }
        }
    } else {
        auto* gr = static_cast<GRADIENT_RECT*>(pMesh);
        for (ULONG k = 0; k < nMesh; ++k) {
            if (gr[k].UpperLeft >= nVertex || gr[k].LowerRight >= nVertex) return FALSE;
            const TRIVERTEX& a = pVertex[gr[k].UpperLeft];
            const TRIVERTEX& b = pVertex[gr[k].LowerRight];
            RECTL r = Ordered(RECTL{a.x, a.y, b.x, b.y});
            // Colours run from the upper-left vertex to the lower-right one.
            const TRIVERTEX& c0 =
                (ulMode == GRADIENT_FILL_RECT_H ? a.x <= b.x : a.y <= b.y) ? a : b;
            // The addresses are compared, not the contents, so that c1 is the other vertex even
            // when both have the same values.
            const TRIVERTEX& c1 = &c0 == &a ? b : a;
            double span = ulMode == GRADIENT_FILL_RECT_H ? static_cast<double>(r.right) - r.left
                                                         : static_cast<double>(r.bottom) - r.top;
            RECTL v = Intersect(r, ext);
            if (IsEmpty(v)) continue;
            // The colour changes along one axis only: it is worked out once a
            // column (or row), and each row is filled from that line.
            const bool across = ulMode == GRADIENT_FILL_RECT_H;
            const LONG from = across ? v.left : v.top, to = across ? v.right : v.bottom;
            // The edge before clipping. Measuring from the clipped edge would restart the gradient
            // wherever the visible part begins.
            const LONG base = across ? r.left : r.top;
            std::vector<ULONG> colours(static_cast<size_t>(to - from));
            for (LONG i = from; i < to; ++i) {
                // The fraction is taken at the pixel's near edge, so it stays below 1. Over a
                // width of 4 it is 0, 0.25, 0.5 and 0.75; a channel from 0 to 0xFF00 then gives 0,
                // 63, 127 and 191.
                const double f = span > 0 ? (static_cast<double>(i) - base) / span : 0;
                auto c8 = [&](USHORT lo, USHORT hi) {
                    const double c = lo + (hi - static_cast<double>(lo)) * f;
                    return static_cast<ULONG>(std::clamp(c / 256.0, 0.0, 255.0));
                };
                colours[static_cast<size_t>(i - from)] = c8(c0.Red, c1.Red) |
                                                         (c8(c0.Green, c1.Green) << 8) |
                                                         (c8(c0.Blue, c1.Blue) << 16);
            }
            auto rowOf = [](SURFOBJ* so, LONG y) {
                return static_cast<BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta;
            };
            if (screened) {
                // Each pixel is a look-up in the cell of its column's (or
                // row's) level.
                std::vector<uint16_t> whites(colours.size());
                // For each column or row, the number of cell positions that come out white at its
                // level; a pixel is white when its rank is below that number.
                for (size_t i = 0; i < colours.size(); ++i)
                    whites[i] = screen.whites[ScreenLevel(colours[i])];
                const LONG n = screen.n;
                std::vector<BYTE> cellX(static_cast<size_t>(v.right - v.left));
                for (LONG x = v.left; x < v.right; ++x)
                    cellX[static_cast<size_t>(x - v.left)] =
                        static_cast<BYTE>(((static_cast<int64_t>(x) - dither.x) % n + n) % n);
                for (LONG y = v.top; y < v.bottom; ++y) {
                    const LONG cy =
                        static_cast<LONG>(((static_cast<int64_t>(y) - dither.y) % n + n) % n);
                    // Rows of the rank table are 16 entries apart, whatever the cell size n in
                    // use.
                    const BYTE* rank = screen.rank + cy * 16;
                    for (LONG x = v.left; x < v.right; ++x) {
                        const uint16_t w =
                            whites[static_cast<size_t>(across ? x - from : y - from)];
                        const bool on = rank[cellX[static_cast<size_t>(x - v.left)]] < w;
                        WritePixel(t.so, x - ext.left, y - ext.top, on ? whitePx : blackPx);
                    }
                }
            } else {
                // Whole rows are copied where the pixels are whole bytes.
                std::vector<ULONG> pixels(colours.size());
                for (size_t i = 0; i < colours.size(); ++i)
                    pixels[i] = pxlo ? Xl(pxlo, colours[i]) : RgbToPixel(colours[i], dfmt, nullptr);
                const ULONG bits = winplat::BitmapFormatBits(t.so->iBitmapFormat);
                // 0 marks formats whose pixels are narrower than a byte; they cannot be copied by
                // address and take the pixel loop below.
                const size_t bytesPerPixel = bits % 8 == 0 ? bits / 8 : 0;
                const size_t rowBytes = static_cast<size_t>(v.right - v.left) * bytesPerPixel;
                for (LONG y = v.top; y < v.bottom; ++y) {
                    BYTE* out = rowOf(t.so, y - ext.top);
                    BYTE* start = out + (v.left - ext.left) * bytesPerPixel;
                    if (bytesPerPixel && across && y > v.top) {
                        // In a horizontal gradient the rows are alike, so later ones are copied
                        // from this mesh's top row, which the pixel loop drew first.
                        std::memcpy(start, rowOf(t.so, v.top - ext.top) + (start - out), rowBytes);
                    } else if (bytesPerPixel && !across) {
                        // In a vertical gradient a row has one colour. One pixel is written and
                        // the filled part is then doubled: at 3 bytes a pixel 3, 6, 12 and so on,
                        // with the last piece cut to the row's length.
                        WritePixel(t.so, v.left - ext.left, y - ext.top,
                                   pixels[static_cast<size_t>(y - from)]);
                        for (size_t done = bytesPerPixel; done < rowBytes;) {
                            const size_t n = std::min(done, rowBytes - done);
                            std::memcpy(start + done, start, n);
                            done += n;
                        }
                    } else {
                        // Reached for packed formats and for the first row of a horizontal
                        // gradient.
                        for (LONG x = v.left; x < v.right; ++x)
                            WritePixel(t.so, x - ext.left, y - ext.top,
                                       pixels[static_cast<size_t>((across ? x : y) - from)]);
                    }
                }
            }
            // The mask bits of the span, ORed into each row: other meshes'
            // bits in the same rows stay set.
            std::vector<BYTE> maskSpan(static_cast<size_t>(ext.right - ext.left + 7) / 8);
            for (LONG x = v.left; x < v.right; ++x) {
                const LONG mx = x - ext.left;
                // The leftmost pixel is the top bit: mx = 10 sets 0x20 in byte 1.
                maskSpan[static_cast<size_t>(mx >> 3)] |= static_cast<BYTE>(0x80 >> (mx & 7));
            }
            // The bytes that the span touches, with m1 one past the last. Pixels 3 to 17
            // (exclusive) use bytes 0 to 2, so m0 is 0 and m1 is 3.
            const size_t m0 = static_cast<size_t>((v.left - ext.left) >> 3),
                         m1 = static_cast<size_t>((v.right - 1 - ext.left) >> 3) + 1;
            for (LONG y = v.top; y < v.bottom; ++y) {
                BYTE* mrow = rowOf(m.so, y - ext.top);
                for (size_t i = m0; i < m1; ++i) mrow[i] |= maskSpan[i];
            }
        }
    }
    // Copies where a mesh set the mask and leaves the destination elsewhere, so gaps between
    // meshes and the area around triangles are unchanged.
    return Compose(psoDest, pco, ext, m.so, t.so, nullptr, nullptr, 0xAACC);
}
