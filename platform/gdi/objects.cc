// The handle table and the drawing objects: stock objects, pens, brushes,
// logical fonts, regions and bitmaps (DIB sections and device bitmaps), and
// the decoding of packed DIBs that brushes, blits and metafiles carry.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "internal.h"
#include "internal/text.h"

namespace winplat::gdi {
namespace {

// Guards the handle map and g_next. It is recursive, so a thread that already holds it can call
// Insert, Lookup or Remove again without locking itself out.
std::recursive_mutex& TableLock() {
    static std::recursive_mutex m;
    return m;
}
// The map is allocated once and not deleted, so handles still resolve while other static objects
// are being torn down at exit. Objects left in it are not destroyed then.
std::map<uintptr_t, std::shared_ptr<Object>>& Table() {
    static auto* t = new std::map<uintptr_t, std::shared_ptr<Object>>;
    return *t;
}
// Handles are counter values, not addresses: the first is 0x10000, the next 0x10004. Remove does
// not give a value back, so a stale handle finds nothing instead of some newer object.
uintptr_t g_next = 0x10000;

}  // namespace

HGDIOBJ Insert(std::shared_ptr<Object> obj) {
    std::lock_guard<std::recursive_mutex> g(TableLock());
    uintptr_t h = g_next;
    g_next += 4;
    Table()[h] = std::move(obj);
    return reinterpret_cast<HGDIOBJ>(h);
}

// Returns a share in the object, not a bare pointer. The caller's copy keeps the object alive
// after the lock is released, even if another thread removes the handle meanwhile. An unknown or
// null handle gives nullptr.
std::shared_ptr<Object> Lookup(HGDIOBJ h) {
    std::lock_guard<std::recursive_mutex> g(TableLock());
    auto it = Table().find(reinterpret_cast<uintptr_t>(h));
    if (it == Table().end()) return nullptr;
    return it->second;
}

void Remove(HGDIOBJ h) {
    // Declared outside the locked block on purpose: if the table held the last reference, the
    // object's destructor runs when this goes out of scope, after the lock is released. A bitmap's
    // destructor calls into the engine, which should not happen under the table lock.
    std::shared_ptr<Object> keep;
    {
        std::lock_guard<std::recursive_mutex> g(TableLock());
        auto it = Table().find(reinterpret_cast<uintptr_t>(h));
        if (it == Table().end()) return;
        keep = std::move(it->second);
        Table().erase(it);
    }
}

// How many GDI objects the process holds (stock objects included), for
// GetGuiResources.
size_t ObjectCount() {
    std::lock_guard<std::recursive_mutex> g(TableLock());
    return Table().size();
}

std::shared_ptr<DCObj> DCOf(HDC hdc) {
    return LookupAs<DCObj>(hdc, Kind::DC);
}

BitmapObj::~BitmapObj() {
    // Undoes NewBitmap: the surface must be unlocked before it is deleted. Each member is tested
    // because NewBitmap drops a half-built object when the surface cannot be created.
    if (so) EngUnlockSurface(so);
    if (surf) EngDeleteSurface(surf);
    if (pal) EngDeletePalette(pal);
}

// ---------------------------------------------------------------------------
// Regions

RECTL Bounds(const Region& r) {
    if (r.empty()) return RECTL{0, 0, 0, 0};
    // Starts from the first rectangle, not from zeros, so that a region lying wholly away from the
    // origin does not get a box stretched to it.
    RECTL b = r[0];
    for (const RECTL& x : r) {
        b.left = std::min(b.left, x.left);
        b.top = std::min(b.top, x.top);
        b.right = std::max(b.right, x.right);
        b.bottom = std::max(b.bottom, x.bottom);
    }
    return b;
}

Region Normalize(const Region& r) {
    return engine::NormalizeRegion(r);
}

// Every rectangle moves by the same amount, so order and banding survive and a canonical region
// needs no new Normalize.
Region Offset(const Region& r, LONG dx, LONG dy) {
    Region out = r;
    for (RECTL& x : out) {
        x.left += dx;
        x.right += dx;
        x.top += dy;
        x.bottom += dy;
    }
    return out;
}

namespace {

// The first span from p on that reaches past x.
const RECTL* SkipTo(const RECTL* p, const RECTL* end, LONG x) {
    // A search is possible because right edges rise along a band: once one span reaches past x,
    // every later one does too.
    return engine::Gallop(p, end, [x](const RECTL& r) { return r.right > x; });
}

// One band of a canonical region: rectangles [p, bandEnd) share their rows.
struct BandCursor {
    const RECTL* p;
    const RECTL* stop;
    // One past the last rectangle of the current band. It equals p once the cursor is done.
    const RECTL* bandEnd = nullptr;
    // `from` must be the first rectangle of a band, or the first band would be cut short. Combine
    // keeps to this, as firstBelow splits by bottom edge and a band shares one bottom.
    BandCursor(const RECTL* from, const RECTL* to) : p(from), stop(to) { Find(); }
    void Find() {
        // At the end of the list p equals stop, so the loop below ends before it reads p->top.
        bandEnd = p;
        while (bandEnd != stop && bandEnd->top == p->top) ++bandEnd;
    }
    bool Done() const { return p == stop; }
    void Advance() {
        p = bandEnd;
        Find();
    }
};

// The spans of one row band of each operand (sorted, apart) combined into
// `out` as rectangles of rows [y0, y1), sorted and apart. Spans that cannot
// reach the result are skipped, not visited.
void CombineSpans(const RECTL* a, const RECTL* ea, const RECTL* b, const RECTL* eb, int mode,
                  LONG y0, LONG y1, Region& out) {
    // Emits one span as a rectangle over the rows of this call. The modes below call it from left
    // to right, which keeps the output sorted.
    auto put = [&](LONG l, LONG r) { out.push_back(RECTL{l, y0, r, y1}); };
    if (mode == RGN_AND) {
        while (a != ea && b != eb) {
            // Spans are half open, so touching edges do not overlap. With b starting at 50, all
            // spans of a that end at 50 or before are jumped over in one search.
            if (a->right <= b->left) {
                a = SkipTo(a, ea, b->left);
                continue;
            }
            if (b->right <= a->left) {
                b = SkipTo(b, eb, a->left);
                continue;
            }
            put(std::max(a->left, b->left), std::min(a->right, b->right));
            // The span that ends first is used up; the other may still meet the next one. For a =
            // [0,10) and b = [5,20) the overlap [5,10) is put out, a moves on and b stays. Equal
            // ends move both.
            const LONG ar = a->right, br = b->right;
            if (ar <= br) ++a;
            if (br <= ar) ++b;
        }
        return;
    }
    if (mode == RGN_DIFF) {
        // `cur` is where the uncut rest of a's span begins. For a = [0,10) and b = [2,4), [6,12):
        // [0,2) is put out, cur becomes 4, then [4,6), then cur becomes 12 and nothing is left.
        for (; a != ea; ++a) {
            LONG cur = a->left;
            const LONG end = a->right;
            // b only moves forward. That is enough because a's spans are sorted, so a span of b
            // ending at or before cur cannot cut a later one.
            b = SkipTo(b, eb, cur);
            for (; b != eb && b->left < end; ++b) {
                if (b->left > cur) put(cur, b->left);
                cur = b->right;
                // A span of b that runs on past this one may cut the next.
                if (cur >= end) break;
            }
            if (cur < end) put(cur, end);
        }
        return;
    }
    // Union and exclusive or: every edge of both may start or end a span.
    bool inA = false, inB = false, on = false;
    // Left edge of the span being built; it has a meaning only while `on` is true.
    LONG start = 0;
    size_t i = 0, j = 0;
    // Each span counts as two edges: an even index k is the left edge of span k/2, an odd one its
    // right edge. An operand absent from these rows comes in as two null pointers and so has no
    // edges.
    const size_t na = 2 * static_cast<size_t>(ea - a), nb = 2 * static_cast<size_t>(eb - b);
    auto edge = [](const RECTL* r, size_t k) { return k & 1 ? r[k / 2].right : r[k / 2].left; };
    while (i < na || j < nb) {
        LONG x = i < na ? edge(a, i) : edge(b, j);
        if (j < nb) x = std::min(x, edge(b, j));
        // All edges at x from both operands are taken before the state is judged. So [0,5) or
        // [5,9) gives a single [0,9): at 5 one span closes, the other opens, and the state does
        // not change. Judging after each edge would split the result.
        for (; i < na && edge(a, i) == x; ++i) inA = !inA;
        for (; j < nb && edge(b, j) == x; ++j) inB = !inB;
        const bool now = mode == RGN_OR ? (inA || inB) : (inA != inB);
        if (now == on) continue;
        if (now)
            start = x;
        else
            put(start, x);
        on = now;
    }
}

}  // namespace

// One sweep down both operands' bands together: each stretch of rows where
// neither operand changes is combined once, from the two bands' spans, and a
// stretch whose spans repeat the one right above it lengthens that one. The
// cost is that of the operands' rectangles and the result's, where comparing
// every band with every rectangle cost rows times rectangles.
Region Combine(const Region& a0, const Region& b0, int mode) {
    // A copy is handed back as it is, without being put in canonical form.
    if (mode == RGN_COPY) return a0;
    // An unknown mode is treated as a difference. CombineRgn rejects such modes first, so this
    // matters for internal callers.
    if (mode != RGN_AND && mode != RGN_OR && mode != RGN_XOR) mode = RGN_DIFF;
    // The sweep reads bands as canonical regions hold them; anything else is
    // put in that form first.
    Region an, bn;
    // Canonical operands are used in place, through references, and only the others are normalized
    // into the locals. That spares a copy of large regions in the common case.
    const bool aOk = engine::IsCanonicalRegion(a0), bOk = engine::IsCanonicalRegion(b0);
    if (!aOk) an = Normalize(a0);
    if (!bOk) bn = Normalize(b0);
    const Region& a = aOk ? a0 : an;
    const Region& b = bOk ? b0 : bn;
    const RECTL* aBegin = a.data();
    const RECTL* aEnd = aBegin + a.size();
    const RECTL* bBegin = b.data();
    const RECTL* bEnd = bBegin + b.size();
    auto firstBelow = [](const RECTL* from, const RECTL* to, LONG y) {
        // Bottoms rise along a canonical region, and a band's rectangles share theirs.
        return std::partition_point(from, to, [y](const RECTL& r) { return r.bottom <= y; });
    };
    // Rows where the result can hold nothing are not swept.
    if ((mode == RGN_AND || mode == RGN_DIFF) && !a.empty())
        bBegin = firstBelow(bBegin, bEnd, a.front().top);
    // Skipping a's upper bands is right for an intersection only. In a difference, rows of a above
    // b belong to the result and must stay.
    if (mode == RGN_AND && !b.empty()) aBegin = firstBelow(aBegin, aEnd, b.front().top);
    BandCursor ca(aBegin, aEnd), cb(bBegin, bEnd);
    Region out;
    // Where bands are a row or so tall, as a slanted edge makes them, the
    // result has about as many rectangles as both operands: room made once
    // spares the copies of a growing region of millions of rectangles, each
    // a moment of twice its memory. Room never written is never touched.
    out.reserve(static_cast<size_t>(aEnd - aBegin) + static_cast<size_t>(bEnd - bBegin));
    size_t prevStart = 0;  // the last band put out
    bool anyBand = false;
    // Top row of the stretch to be done next; all rows above it are finished. It starts at the
    // lowest value, so the first pass normally covers the empty rows above both operands and puts
    // nothing out.
    LONG y = INT32_MIN;
    for (;;) {
        // An intersection or difference can gain nothing once a is used up. Union and exclusive or
        // go on until both operands are.
        if (ca.Done() && (cb.Done() || mode == RGN_AND || mode == RGN_DIFF)) break;
        if (cb.Done() && mode == RGN_AND) break;
        // Passes over a band that ends at or above y. The restart matters: the end tests must see
        // the new cursor state before it is read again.
        if (!ca.Done() && ca.p->bottom <= y) {
            ca.Advance();
            continue;
        }
        if (!cb.Done() && cb.p->bottom <= y) {
            cb.Advance();
            continue;
        }
        // After the advances above, a live band ends below y, so it covers row y exactly when its
        // top is at or above y.
        const bool inA = !ca.Done() && ca.p->top <= y, inB = !cb.Done() && cb.p->top <= y;
        // The stretch ends at the nearest row where an operand changes: the bottom of a band
        // already entered, or the top of one still ahead. For a on rows 0 to 10 and b on 4 to 6,
        // the stretches are [0,4), [4,6) and [6,10). y1 is greater than y each time, so the loop
        // moves on.
        LONG y1 = INT32_MAX;
        if (!ca.Done()) y1 = std::min(y1, inA ? ca.p->bottom : ca.p->top);
        if (!cb.Done()) y1 = std::min(y1, inB ? cb.p->bottom : cb.p->top);
        const size_t start = out.size();
        if (inA || inB)
            CombineSpans(inA ? ca.p : nullptr, inA ? ca.bandEnd : nullptr, inB ? cb.p : nullptr,
                         inB ? cb.bandEnd : nullptr, mode, y, y1, out);
        const size_t n = out.size() - start;
        if (n > 0) {
            // The new band may merge with the last one only if that one ends right at y, has as
            // many spans, and each span matches. Without the row test, equal bands with a gap
            // between them would be joined.
            bool same = anyBand && out[prevStart].bottom == y && start - prevStart == n;
            for (size_t k = 0; same && k < n; ++k)
                same = out[prevStart + k].left == out[start + k].left &&
                       out[prevStart + k].right == out[start + k].right;
            if (same) {
                // Drops the rectangles just added and stretches the band above over their rows.
                // This keeps the output canonical, with no two touching bands of equal spans.
                out.resize(start);
                for (size_t k = prevStart; k < start; ++k) out[k].bottom = y1;
            } else {
                prevStart = start;
                anyBand = true;
            }
        }
        y = y1;
    }
    // A result far smaller than the room made (a comb cut to a small
    // rectangle) is kept by its clip: it keeps only what it holds.
    if (out.size() < out.capacity() / 2) out.shrink_to_fit();
    return out;
}

// ---------------------------------------------------------------------------
// DIBs

size_t DibHeaderSize(const BITMAPINFOHEADER* bih, size_t avail, UINT usage) {
    // Counts the bytes before the pixel data: header, masks and colour table. 0 means the header
    // is unusable or the whole does not fit in `avail`, and callers treat it as failure.
    if (!bih || avail < sizeof(BITMAPINFOHEADER)) return 0;
    DWORD hs = bih->biSize;
    if (hs < sizeof(BITMAPINFOHEADER) || hs > avail) return 0;
    size_t size = hs;
    // With a plain header, the three colour masks follow it as 12 more bytes.
    if (bih->biCompression == BI_BITFIELDS && hs == sizeof(BITMAPINFOHEADER)) size += 12;
    if (bih->biBitCount <= 8) {
        // A count of 0 stands for the full table. An 8-bit DIB with a 40-byte header then takes 40
        // + 256 * 4 = 1064 bytes, or 40 + 256 * 2 = 552 when the table holds 16-bit palette
        // indices.
        size_t n = bih->biClrUsed ? bih->biClrUsed : (1u << bih->biBitCount);
        if (n > 256) return 0;
        size += n * (usage == DIB_PAL_COLORS ? 2 : 4);
    } else if (bih->biClrUsed && bih->biClrUsed <= 256) {
        // A deeper DIB needs no colour table but may carry one. It must be counted, or the pixel
        // data would be looked for too early.
        size += static_cast<size_t>(bih->biClrUsed) * 4;
    }
    return size <= avail ? size : 0;
}

// `lines` of 0 means all rows of biHeight, whatever its sign. A result of 0 tells the caller there
// is no usable size.
size_t DibBitsSize(const BITMAPINFOHEADER& h, UINT lines) {
    // A run-length DIB has no rows to count: its header gives the data's size.
    if (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4)
        return h.biSizeImage > (uint64_t{1} << 31) ? 0 : h.biSizeImage;
    // Rows are padded to 32 bits: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 words, so
    // 32 bytes. A negative width counts as 0.
    uint64_t stride =
        ((static_cast<uint64_t>(std::max<LONG>(h.biWidth, 0)) * h.biBitCount + 31) / 32) * 4;
    // Widened before the sign is dropped, as the lowest 32-bit height has no positive counterpart
    // in 32 bits.
    uint64_t rows =
        lines ? lines : static_cast<uint64_t>(std::abs(static_cast<int64_t>(h.biHeight)));
    uint64_t n = stride * rows;
    return n > (uint64_t{1} << 31) ? 0 : static_cast<size_t>(n);
}

// The run-length bitmap compression of MS-WMF (BI_RLE8, BI_RLE4): a pair of a
// count and a colour draws a run; a pair of 0 and an escape ends the line (0)
// or the bitmap (1), moves right and up by the next two bytes (2), or is
// followed by that many literal pixels (3 to 255) padded to a 16-bit
// boundary. RLE4 colours are two indices a byte, high nibble first, taken in
// turn.
void DecodeRle(const BYTE* data, size_t size, int bpp, LONG w, LONG h, BYTE* idx, BYTE* drawn) {
    // `idx` and `drawn` must each hold w * h bytes and be zeroed by the caller; only pixels the
    // data draws are written. Output rows run bottom-up, and the caller flips them.
    size_t pos = 0;
    LONG x = 0, y = 0;  // y counts rows from the bottom, as the data does
    // Stores one pixel and steps right. A pixel beyond the row's end does not wrap to the next
    // row: put returns false and the callers stop decoding, which keeps the writes inside both
    // buffers.
    auto put = [&](BYTE v) {
        if (x >= w || y >= h) return false;
        size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
        idx[i] = v;
        drawn[i] = 1;
        ++x;
        return true;
    };
    auto nibble = [bpp](BYTE v, unsigned k) -> BYTE {
        // At 4 bits k picks the half of the byte, so the pair 05 12 draws the indices 1, 2, 1, 2,
        // 1. At 8 bits k has no effect.
        return bpp == 8 ? v : (k & 1) ? (v & 15) : (v >> 4);
    };
    // pos must not pass size, or this unsigned difference would wrap to a huge value. Each step
    // below checks or clamps its advance to hold to that.
    while (size - pos >= 2) {
        BYTE count = data[pos], code = data[pos + 1];
        pos += 2;
        if (count) {
            for (unsigned k = 0; k < count; ++k)
                if (!put(nibble(code, k))) return;
        } else if (code == 0) {
            x = 0;
            if (++y >= h) return;
        } else if (code == 1) {
            return;
        } else if (code == 2) {
            if (size - pos < 2) return;
            // The skipped pixels stay unmarked in `drawn`. x may come to rest at w, since an
            // end-of-line escape can still follow; a pixel put there would end the decode.
            x += data[pos];
            y += data[pos + 1];
            pos += 2;
            if (x > w || y >= h) return;
        } else {
            // Bytes taken by the literal pixels, before padding. Five RLE4 pixels take (5 + 1) / 2
            // = 3 bytes and are padded to 4.
            size_t bytes = bpp == 8 ? code : (code + 1u) / 2;
            for (unsigned k = 0; k < code; ++k) {
                size_t at = pos + (bpp == 8 ? k : k / 2);
                if (at >= size || !put(nibble(data[at], k))) return;
            }
            // The clamp covers data that ends before the padding byte.
            pos += std::min(size - pos, bytes + (bytes & 1));
        }
    }
}

// Decodes into top-down 32-bit pixels with red in bits 16 to 23 and blue in the low byte. All
// checks that can fail come before the first write to `out`, so a false return leaves it as it
// was. `scans` of 0 means the whole bitmap.
bool DecodeDib(const BITMAPINFO* bmi, size_t bmiSize, const void* bits, size_t bitsSize, UINT usage,
               Dib& out, UINT startScan, UINT scans) {
    if (!bmi || !bits) return false;
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    size_t hdr = DibHeaderSize(&h, bmiSize, usage);
    if (!hdr) return false;
    int bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    bool rle = h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4;
    if (rle) {
        // Run-length data is 8 or 4 bits a pixel as named, and bottom-up.
        if (bpp != (h.biCompression == BI_RLE8 ? 8 : 4) || h.biHeight < 0) return false;
    } else if (h.biCompression != BI_RGB &&
               !(h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32))) {
        return false;
    }
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return false;
    int64_t w = h.biWidth, ht = std::abs(static_cast<int64_t>(h.biHeight));
    // Caps the picture at 2^25 pixels, which is 128 MiB of decoded data, before anything is
    // allocated from sizes the header claims.
    if (w > 65536 || ht > 65536 || w * ht > (1 << 25)) return false;
    bool topDown = h.biHeight < 0;
    uint64_t stride = ((static_cast<uint64_t>(w) * bpp + 31) / 32) * 4;
    // Rows present in the bits: all of them, or a band of scans starting at startScan.
    uint64_t rows = scans ? std::min<uint64_t>(scans, ht) : static_cast<uint64_t>(ht);
    if (!rle && stride * rows > bitsSize) {
        // A short buffer holds only the rows that fit.
        rows = bitsSize / stride;
        if (rows == 0) return false;
    }
    const BYTE* base = reinterpret_cast<const BYTE*>(bmi);
    // Without masks of its own, a 16-bit DIB has 5 bits per channel, red highest.
    DWORD masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bpp == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0xFF00;
        masks[2] = 0xFF;
    }
    if (h.biCompression == BI_BITFIELDS) std::memcpy(masks, base + h.biSize, 12);
    out.colors.clear();
    if (bpp <= 8) {
        // DibHeaderSize has already held this count to 256 and the table to bmiSize, so the reads
        // below stay inside the block. The depths that reach this point exclude BI_BITFIELDS, so
        // no masks lie between header and table.
        size_t n = h.biClrUsed ? h.biClrUsed : (1u << bpp);
        const BYTE* ct = base + h.biSize;
        for (size_t i = 0; i < n; ++i) {
            RGBQUAD q{};
            // The table holds 16-bit palette indices here, and there is no palette at hand to
            // resolve them. Each index becomes a grey of that level, with anything above 255 held
            // at 255.
            if (usage == DIB_PAL_COLORS) {
                WORD idx;
                std::memcpy(&idx, ct + 2 * i, 2);
                BYTE v = static_cast<BYTE>(std::min<int>(idx, 255));
                q = RGBQUAD{v, v, v, 0};
            } else {
                std::memcpy(&q, ct + 4 * i, 4);
            }
            out.colors.push_back(q);
        }
    }
    out.w = static_cast<LONG>(w);
    out.h = static_cast<LONG>(ht);
    out.bpp = bpp;
    out.hasAlpha = false;
    // Zero filled, so rows that a short buffer or a band of scans does not supply come out as 0.
    out.px.assign(static_cast<size_t>(w * ht), 0);
    // Takes a channel out by its mask and scales it to 0 to 255. With mask 0x7C00 the shift is 10
    // and the maximum 31, so a field of 16 becomes 16 * 255 / 31 = 131. An empty mask gives 0, and
    // the early return also keeps the bit count from being asked of 0.
    auto fromMask = [](DWORD v, DWORD m) -> DWORD {
        if (!m) return 0;
        int shift = __builtin_ctz(m);
        DWORD max = m >> shift;
        return max ? ((v & m) >> shift) * 255 / max : 0;
    };
    out.drawn.clear();
    // An index past the end of the table is black, as a table may be shorter than the depth
    // allows.
    auto colour = [&out](unsigned idx) {
        RGBQUAD q = idx < out.colors.size() ? out.colors[idx] : RGBQUAD{0, 0, 0, 0};
        return (static_cast<uint32_t>(q.rgbRed) << 16) | (q.rgbGreen << 8) | q.rgbBlue;
    };
    const BYTE* src = static_cast<const BYTE*>(bits);
    if (rle) {
        // The whole bitmap, whatever band was asked for: runs do not start at
        // row boundaries. A size in the header bounds the data further.
        size_t n = bitsSize;
        if (h.biSizeImage && h.biSizeImage < n) n = h.biSizeImage;
        size_t count = static_cast<size_t>(w * ht);
        std::vector<BYTE> idx(count, 0), drawn(count, 0);
        DecodeRle(src, n, bpp, static_cast<LONG>(w), static_cast<LONG>(ht), idx.data(),
                  drawn.data());
        bool holes = false;
        for (int64_t y = 0; y < ht; ++y) {
            // The decoder's rows count from the bottom and out.px from the top, so output row 0
            // reads the last decoded row.
            size_t from = static_cast<size_t>((ht - 1 - y) * w), to = static_cast<size_t>(y * w);
            for (int64_t x = 0; x < w; ++x) {
                out.px[to + x] = colour(idx[from + x]);
                holes = holes || !drawn[from + x];
            }
        }
        // The mask is kept only if some pixel was skipped. An empty out.drawn therefore means that
        // all pixels count as drawn. It is flipped like the pixels, so both share an index.
        if (holes) {
            out.drawn.resize(count);
            for (int64_t y = 0; y < ht; ++y)
                std::memcpy(&out.drawn[static_cast<size_t>(y * w)],
                            &drawn[static_cast<size_t>((ht - 1 - y) * w)], static_cast<size_t>(w));
        }
        return true;
    }
    for (uint64_t r = 0; r < rows; ++r) {
        // Row r of the buffer is image row startScan + r counted from the bottom
        // (or the top for a top-down DIB).
        uint64_t imgRow = startScan + r;
        if (imgRow >= static_cast<uint64_t>(ht)) break;
        // For a bottom-up DIB of 10 rows with startScan 2, buffer row 0 is image row 2 from the
        // bottom, which is output row 10 - 1 - 2 = 7.
        int64_t y = topDown ? static_cast<int64_t>(imgRow) : ht - 1 - static_cast<int64_t>(imgRow);
        const BYTE* row = src + r * stride;
        uint32_t* dst = &out.px[static_cast<size_t>(y * w)];
        for (int64_t x = 0; x < w; ++x) {
            uint32_t v = 0;
            switch (bpp) {
                case 1:
                case 4:
                case 8: {
                    // The leftmost pixel sits in the highest bits of its byte. At 1 bit, x = 10
                    // reads byte 1 and shifts by 7 - 2 = 5; at 4 bits, an even x takes the high
                    // nibble.
                    unsigned idx = bpp == 1   ? (row[x >> 3] >> (7 - (x & 7))) & 1
                                   : bpp == 4 ? ((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4)
                                              : row[x];
                    v = colour(idx);
                    break;
                }
                case 16: {
                    DWORD p = row[2 * x] | (row[2 * x + 1] << 8);
                    v = (fromMask(p, masks[0]) << 16) | (fromMask(p, masks[1]) << 8) |
                        fromMask(p, masks[2]);
                    break;
                }
                case 24:
                    // The bytes lie blue, green, red in memory, and are joined into the same
                    // layout that colour() returns.
                    v = row[3 * x] | (row[3 * x + 1] << 8) |
                        (static_cast<uint32_t>(row[3 * x + 2]) << 16);
                    break;
                case 32: {
                    DWORD p;
                    std::memcpy(&p, row + 4 * x, 4);
                    if (h.biCompression == BI_BITFIELDS) {
                        v = (fromMask(p, masks[0]) << 16) | (fromMask(p, masks[1]) << 8) |
                            fromMask(p, masks[2]);
                    } else {
                        // The top byte is kept in the pixel, and hasAlpha reports whether any
                        // pixel had it set. This lets a caller tell real alpha from a spare byte
                        // left at zero.
                        v = p;
                        if (p >> 24) out.hasAlpha = true;
                    }
                    break;
                }
                default:
                    break;
            }
            dst[x] = v;
        }
    }
    return true;
}

std::shared_ptr<BitmapObj> NewBitmap(LONG w, LONG h, int bpp, const RGBQUAD* colors, int nColors,
                                     bool dib) {
    // An unsupported depth yields format 0, which the check below turns into nullptr. A positive
    // height makes a bottom-up surface, a negative one a top-down surface.
    ULONG format = bpp == 1    ? BMF_1BPP
                   : bpp == 4  ? BMF_4BPP
                   : bpp == 8  ? BMF_8BPP
                   : bpp == 16 ? BMF_16BPP
                   : bpp == 24 ? BMF_24BPP
                   : bpp == 32 ? BMF_32BPP
                               : 0;
    LONG aw = std::abs(w), ah = std::abs(h);
    if (!format || aw <= 0 || ah <= 0 || aw > 65536 || ah > 65536 ||
        static_cast<int64_t>(aw) * ah > (int64_t{1} << 28))
        return nullptr;
    auto b = std::make_shared<BitmapObj>();
    // No bits are passed in, so the engine allocates the pixel memory and owns it together with
    // the surface.
    b->surf = reinterpret_cast<HSURF>(
        EngCreateBitmap(SIZEL{aw, ah}, 0, format, h < 0 ? BMF_TOPDOWN : 0, nullptr));
    if (!b->surf) return nullptr;
    // The lock is held for the life of the object, and the destructor gives it back. That is why
    // other code can read b->so directly, and why CreateDIBSection can hand out a lasting pointer
    // to the bits.
    b->so = EngLockSurface(b->surf);
    b->bpp = bpp;
    b->dib = dib;
    if (bpp <= 8) {
        int n = 1 << bpp;
        // The table has the full 2, 16 or 256 entries whatever the caller gave. Extra input
        // colours are dropped and missing ones stay black.
        b->colors.assign(n, RGBQUAD{0, 0, 0, 0});
        if (colors)
            for (int i = 0; i < std::min(n, nColors); ++i) b->colors[i] = colors[i];
        else if (bpp == 1)
            b->colors[1] = RGBQUAD{255, 255, 255, 0};
        else
            for (int i = 0; i < n; ++i) {
                // With no colours given, 4 and 8 bits get an even grey ramp. At 4 bits the step is
                // 255 / 15 = 17, so entry 1 is 17 and entry 15 is 255.
                BYTE v = static_cast<BYTE>(i * 255 / (n - 1));
                b->colors[i] = RGBQUAD{v, v, v, 0};
            }
        std::vector<ULONG> pal;
        // The engine palette takes red in the low byte, whereas RGBQUAD stores blue first, so the
        // channels are placed one by one.
        for (const RGBQUAD& q : b->colors)
            pal.push_back(q.rgbRed | (q.rgbGreen << 8) | (q.rgbBlue << 16));
        b->pal = EngCreatePalette(PAL_INDEXED, static_cast<ULONG>(pal.size()), pal.data(), 0, 0, 0);
    } else if (bpp == 16) {
        // The same 5-5-5 masks that DecodeDib assumes for 16-bit pixels without masks of their
        // own.
        b->pal = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0x7C00, 0x03E0, 0x001F);
    } else {
        b->pal = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
    }
    return b;
}

// ---------------------------------------------------------------------------
// Stock objects

HGDIOBJ Stock(int index) {
    // All stock objects are made together on the first call, once even with several threads. They
    // take ordinary table handles and are included in ObjectCount.
    static std::once_flag once;
    // Slots that the setup does not fill stay null, so asking for them returns null just as an
    // index out of range does.
    static HGDIOBJ objs[20] = {};
    std::call_once(once, [] {
        auto brush = [](COLORREF c, UINT style) {
            auto b = std::make_shared<BrushObj>();
            // Marks the object as shared by the process: DeleteObject reports success for it but
            // leaves it in the table.
            b->stock = true;
            b->color = c;
            b->style = style;
            return Insert(b);
        };
        auto pen = [](COLORREF c, DWORD style) {
            auto p = std::make_shared<PenObj>();
            p->stock = true;
            p->color = c;
            p->style = style;
            return Insert(p);
        };
        auto font = [](const char16_t* face, LONG h, BYTE pitch) {
            auto f = std::make_shared<FontObj>();
            f->stock = true;
            f->lf.lfHeight = h;
            f->lf.lfWeight = FW_NORMAL;
            f->lf.lfPitchAndFamily = pitch;
            for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) f->lf.lfFaceName[i] = face[i];
            return Insert(f);
        };
        objs[WHITE_BRUSH] = brush(0xFFFFFF, BS_SOLID);
        objs[LTGRAY_BRUSH] = brush(0xC0C0C0, BS_SOLID);
        objs[GRAY_BRUSH] = brush(0x808080, BS_SOLID);
        objs[DKGRAY_BRUSH] = brush(0x404040, BS_SOLID);
        objs[BLACK_BRUSH] = brush(0, BS_SOLID);
        objs[NULL_BRUSH] = brush(0, BS_NULL);
        objs[WHITE_PEN] = pen(0xFFFFFF, PS_SOLID);
        objs[BLACK_PEN] = pen(0, PS_SOLID);
        objs[NULL_PEN] = pen(0, PS_NULL);
        objs[OEM_FIXED_FONT] = font(u"Courier New", 12, FIXED_PITCH | FF_MODERN);
        objs[ANSI_FIXED_FONT] = font(u"Courier New", 12, FIXED_PITCH | FF_MODERN);
        objs[ANSI_VAR_FONT] = font(u"Arial", 12, VARIABLE_PITCH | FF_SWISS);
        objs[SYSTEM_FONT] = font(u"DejaVu Sans", 16, VARIABLE_PITCH | FF_SWISS);
        objs[DEVICE_DEFAULT_FONT] = font(u"DejaVu Sans", 16, VARIABLE_PITCH | FF_SWISS);
        objs[SYSTEM_FIXED_FONT] = font(u"Courier New", 16, FIXED_PITCH | FF_MODERN);
        // A negative height asks for the character height; the positive heights above ask for the
        // cell height.
        objs[DEFAULT_GUI_FONT] = font(u"Arial", -11, VARIABLE_PITCH | FF_SWISS);
        auto dcb = std::make_shared<BrushObj>();
        dcb->stock = true;
        // No fixed colour is set: this brush stands for the one whose colour each DC holds. The
        // pen below does the same through dcPen.
        dcb->dcBrush = true;
        objs[DC_BRUSH] = Insert(dcb);
        auto dcp = std::make_shared<PenObj>();
        dcp->stock = true;
        dcp->dcPen = true;
        objs[DC_PEN] = Insert(dcp);
    });
    if (index < 0 || index >= 20) return nullptr;
    return objs[index];
}

}  // namespace winplat::gdi

using namespace winplat::gdi;

WINPLAT_API HGDIOBJ GetStockObject(int index) {
    return Stock(index);
}

WINPLAT_API DWORD GetObjectType(HGDIOBJ h) {
    auto o = Lookup(h);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The casts below rest on `kind` naming the object's real type, as no run-time check is made.
    switch (o->kind) {
        case Kind::Pen:
            return static_cast<PenObj*>(o.get())->ext ? OBJ_EXTPEN : OBJ_PEN;
        case Kind::Brush:
            return OBJ_BRUSH;
        case Kind::Font:
            return OBJ_FONT;
        case Kind::Region:
            return OBJ_REGION;
        case Kind::Bitmap:
            return OBJ_BITMAP;
        case Kind::EnhMetaFile:
            return OBJ_ENHMETAFILE;
        case Kind::DC: {
            auto* dc = static_cast<DCObj*>(o.get());
            return dc->type == DCObj::Type::Memory ? OBJ_MEMDC
                   : dc->type == DCObj::Type::Meta ? OBJ_ENHMETADC
                                                   : OBJ_DC;
        }
        default:
            return 0;
    }
}

WINPLAT_API BOOL DeleteObject(HGDIOBJ h) {
    auto o = Lookup(h);
    // DCs and enhanced metafiles share the table but have their own delete calls, so they are
    // turned away here as invalid handles.
    if (!o || o->kind == Kind::DC || o->kind == Kind::EnhMetaFile) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (o->stock) return TRUE;
    // Called while the handle still resolves; after Remove a lookup of it would fail.
    RecorderDeleted(h);
    // A bitmap held by a DC cannot be deleted. Unlike the pens, brushes and fonts below, it is not
    // queued for later: the call fails and the bitmap stays.
    if (o->kind == Kind::Bitmap && static_cast<BitmapObj*>(o.get())->dc) return FALSE;
    if (o->selected > 0) {
        // Still selected: it goes when the last DC lets it go.
        o->deletePending = true;
        return TRUE;
    }
    // Drops only the table's reference. Code that looked the object up earlier can finish with it,
    // and the memory goes with the last share.
    Remove(h);
    return TRUE;
}

WINPLAT_API HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* lb, DWORD nStyle,
                              const DWORD* styles) {
    DWORD s = style & PS_STYLE_MASK;
    // Dash lengths must come with PS_USERSTYLE and with no other style, so a count without the
    // style fails, and so does the style without a count. At most 16 entries are accepted.
    if (!lb || s > PS_ALTERNATE || (s == PS_USERSTYLE) != (nStyle > 0) || nStyle > 16 ||
        (nStyle && !styles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if ((style & PS_TYPE_MASK) == PS_COSMETIC && width != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto p = std::make_shared<PenObj>();
    p->style = style;
    // Clamped while still unsigned, because a large DWORD would turn negative as a LONG.
    p->width = static_cast<LONG>(std::min<DWORD>(width, 0x7FFFFFF));
    p->color = lb->lbColor & 0xFFFFFF;
    p->brushStyle = lb->lbStyle;
    p->hatch = static_cast<ULONG>(lb->lbHatch);
    p->ext = true;
    // The dash lengths are copied, so the caller's array need not outlive the call.
    if (nStyle) p->dashes.assign(styles, styles + nStyle);
    return static_cast<HPEN>(Insert(p));
}

WINPLAT_API HPEN CreatePen(int style, int width, COLORREF color) {
    // PS_USERSTYLE and PS_ALTERNATE lie above PS_INSIDEFRAME, so asking for them here gives a
    // solid pen. They need ExtCreatePen.
    if (style < 0 || style > PS_INSIDEFRAME) style = PS_SOLID;
    auto p = std::make_shared<PenObj>();
    p->style = static_cast<DWORD>(style);
    p->width = std::max(0, width);
    p->color = color & 0xFFFFFF;
    return static_cast<HPEN>(Insert(p));
}

WINPLAT_API HPEN CreatePenIndirect(const LOGPEN* lp) {
    if (!lp) return nullptr;
    // Only x of lopnWidth is a width; y is ignored.
    return CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}

WINPLAT_API HBRUSH CreateSolidBrush(COLORREF color) {
    auto b = std::make_shared<BrushObj>();
    b->color = color & 0xFFFFFF;
    return static_cast<HBRUSH>(Insert(b));
}

WINPLAT_API HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
    auto b = std::make_shared<BrushObj>();
    b->style = BS_HATCHED;
    b->hatch = static_cast<ULONG>(hatch);
    b->color = color & 0xFFFFFF;
    return static_cast<HBRUSH>(Insert(b));
}

// Copies the pixels into the brush, so the bitmap can be changed or deleted afterwards without
// affecting it.
WINPLAT_API HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    auto bm = LookupAs<BitmapObj>(bitmap, Kind::Bitmap);
    if (!bm) return nullptr;
    auto b = std::make_shared<BrushObj>();
    b->style = BS_PATTERN;
    b->pw = bm->so->sizlBitmap.cx;
    b->ph = bm->so->sizlBitmap.cy;
    if (b->pw > 4096 || b->ph > 4096) return nullptr;
    // Only a 1-bit device bitmap makes a monochrome brush, whose pattern holds raw bits 0 and 1. A
    // 1-bit DIB section has colours of its own and goes through its colour table instead.
    b->mono = bm->bpp == 1 && !bm->dib;
    b->pattern.resize(static_cast<size_t>(b->pw) * b->ph);
    for (LONG y = 0; y < b->ph; ++y)
        for (LONG x = 0; x < b->pw; ++x) {
            ULONG v = engine::ReadPixel(bm->so, x, y);
            uint32_t c;
            if (b->mono)
                c = v;
            else if (bm->bpp <= 8) {
                RGBQUAD q = v < bm->colors.size() ? bm->colors[v] : RGBQUAD{0, 0, 0, 0};
                // Pattern entries have red in the low byte, the order of a COLORREF.
                c = q.rgbRed | (q.rgbGreen << 8) | (q.rgbBlue << 16);
            } else {
                c = engine::PixelToRgb(v, bm->so->iBitmapFormat, nullptr, true);
            }
            b->pattern[static_cast<size_t>(y) * b->pw + x] = c;
        }
    return static_cast<HBRUSH>(Insert(b));
}

namespace winplat::gdi {
// A brush from a packed DIB (header, colour table and bits in one block).
HBRUSH DibPatternBrush(const BITMAPINFO* bmi, size_t bmiSize, const void* bits, size_t bitsSize,
                       UINT usage, bool mono) {
    Dib d;
    // The side limit is the one CreatePatternBrush uses.
    if (!DecodeDib(bmi, bmiSize, bits, bitsSize, usage, d) || d.w > 4096 || d.h > 4096)
        return nullptr;
    auto b = std::make_shared<BrushObj>();
    b->style = BS_DIBPATTERN;
    b->pw = d.w;
    b->ph = d.h;
    b->mono = mono;
    b->pattern.resize(d.px.size());
    for (size_t i = 0; i < d.px.size(); ++i) {
        uint32_t v = d.px[i];
        if (mono) {
            // A monochrome brush: 0 bits take the text colour, 1 bits the background.
            const RGBQUAD& one = d.colors.size() > 1 ? d.colors[1] : RGBQUAD{255, 255, 255, 0};
            uint32_t c1 =
                (static_cast<uint32_t>(one.rgbRed) << 16) | (one.rgbGreen << 8) | one.rgbBlue;
            // DecodeDib has already turned indices into colours, so the bit is recovered by
            // comparing each pixel with the colour of entry 1.
            b->pattern[i] = (v & 0xFFFFFF) == c1 ? 1 : 0;
        } else {
            // Swaps red and blue, from DecodeDib's layout to that of a COLORREF: 0x112233 becomes
            // 0x332211.
            b->pattern[i] = ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
        }
    }
    return static_cast<HBRUSH>(Insert(b));
}
}  // namespace winplat::gdi

WINPLAT_API HBRUSH CreateDIBPatternBrushPt(const void* packed, UINT usage) {
    if (!packed) return nullptr;
    auto* bmi = static_cast<const BITMAPINFO*>(packed);
    // The caller vouches for the block; its size follows from the header.
    size_t hdr = DibHeaderSize(&bmi->bmiHeader, SIZE_MAX / 2, usage);
    if (!hdr) return nullptr;
    // A size of 0 leaves DecodeDib no rows to read from an uncompressed DIB, so no brush is made.
    size_t size = DibBitsSize(bmi->bmiHeader, 0);
    return DibPatternBrush(bmi, hdr, static_cast<const BYTE*>(packed) + hdr, size, usage, false);
}

WINPLAT_API HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb) return nullptr;
    // The style decides what lbHatch holds: a hatch number, a bitmap handle or a pointer to a
    // packed DIB. It must be checked before the field is cast.
    switch (lb->lbStyle) {
        case BS_SOLID:
            return CreateSolidBrush(lb->lbColor);
        case BS_NULL: {
            auto b = std::make_shared<BrushObj>();
            b->style = BS_NULL;
            return static_cast<HBRUSH>(Insert(b));
        }
        case BS_HATCHED:
            return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
        case BS_PATTERN:
            return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
        case BS_DIBPATTERNPT:
            // For this style the low word of lbColor is not a colour but says how the DIB's colour
            // table is to be read.
            return CreateDIBPatternBrushPt(reinterpret_cast<const void*>(lb->lbHatch),
                                           lb->lbColor & 0xFFFF);
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

WINPLAT_API HFONT CreateFontIndirectW(const LOGFONTW* lf) {
    if (!lf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto f = std::make_shared<FontObj>();
    f->lf = *lf;
    // The caller's face name may fill the whole array without a terminator, so the last unit is
    // forced to zero.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    HFONT h = static_cast<HFONT>(Insert(f));
    LogCall("CreateFontIndirectW", nullptr, h != nullptr, &f->lf);
    return h;
}

WINPLAT_API HFONT CreateFontIndirectA(const LOGFONTA* lf) {
    if (!lf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    LOGFONTW w{};
    // The two structures are laid out alike up to the face name, so everything before it can be
    // copied as one block.
    std::memcpy(&w, lf, offsetof(LOGFONTA, lfFaceName));
    // Each byte becomes one UTF-16 unit of the same value. A name of full length leaves no
    // terminator, which CreateFontIndirectW then supplies.
    for (int i = 0; i < LF_FACESIZE && lf->lfFaceName[i]; ++i)
        w.lfFaceName[i] = static_cast<unsigned char>(lf->lfFaceName[i]);
    return CreateFontIndirectW(&w);
}

WINPLAT_API HFONT ExtCreateFontIndirectW(const ENUMLOGFONTEXDVW* elf) {
    if (!elf) return nullptr;
    // Only the LOGFONT part is used; the other fields of the structure have no effect.
    return CreateFontIndirectW(&elf->elfEnumLogfontEx.elfLogFont);
}

WINPLAT_API HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight,
                              DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                              DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                              DWORD pitchAndFamily, LPCWSTR face) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // Stops one short of the array's end, so the zero from the initialiser remains as terminator.
    // A null face leaves the name empty.
    for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
    return CreateFontIndirectW(&lf);
}

WINPLAT_API DWORD GetGuiResources(HANDLE process, DWORD flags) {
    // The handle is compared by value with the one GetCurrentProcess returns, and only the GDI
    // object count is offered.
    if (process != GetCurrentProcess() || flags != GR_GDIOBJECTS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return static_cast<DWORD>(std::min<size_t>(ObjectCount(), 0xFFFFFFFFu));
}

WINPLAT_API HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight,
                              DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                              DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                              DWORD pitchAndFamily, LPCSTR face) {
    // Must outlive the call below, which takes a pointer into it. A null face is passed on as null
    // and not as an empty string.
    std::u16string wide = face ? winplat::AnsiToWide(face) : std::u16string();
    return CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut,
                       charSet, outPrecision, clipPrecision, quality, pitchAndFamily,
                       face ? wide.c_str() : nullptr);
}

WINPLAT_API HBITMAP CreateDIBSection(HDC /*hdc*/, const BITMAPINFO* bmi, UINT usage, void** bits,
                                     HANDLE section, DWORD /*offset*/) {
    // Cleared before any check, so a failing call leaves the caller with null and not a stale
    // pointer.
    if (bits) *bits = nullptr;
    // Bits backed by a file mapping are refused; the memory always comes from the engine.
    if (!bmi || section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    if (!DibHeaderSize(&h, SIZE_MAX / 2, usage) || h.biCompression != BI_RGB) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<RGBQUAD> colors;
    if (bpp <= 8) {
        // DibHeaderSize has already refused counts above 256.
        size_t n = h.biClrUsed ? h.biClrUsed : (1u << bpp);
        // With DIB_PAL_COLORS the table holds 16-bit indices, so it must not be read as RGBQUADs;
        // black entries are put in their place.
        for (size_t i = 0; i < n; ++i)
            colors.push_back(usage == DIB_PAL_COLORS ? RGBQUAD{0, 0, 0, 0} : bmi->bmiColors[i]);
    }
    auto b = NewBitmap(h.biWidth, h.biHeight, bpp, colors.empty() ? nullptr : colors.data(),
                       static_cast<int>(colors.size()), true);
    if (!b) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The start of the pixel memory, whichever way the rows run. It stays valid as long as the
    // bitmap object lives, because NewBitmap keeps the surface locked.
    if (bits) *bits = b->so->pvBits;
    return reinterpret_cast<HBITMAP>(Insert(b));
}

WINPLAT_API HBITMAP CreateBitmap(int cx, int cy, UINT planes, UINT bpp, const void* bits) {
    if (planes != 1 || cx <= 0 || cy <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The negated height makes a top-down surface, so the caller's first row is the top one and
    // rows are copied in order.
    auto b = NewBitmap(cx, -cy, static_cast<int>(bpp), nullptr, 0, false);
    if (!b) return nullptr;
    if (bits) {
        // Device bitmaps' rows are padded to 16 bits.
        size_t rowIn = ((static_cast<size_t>(cx) * bpp + 15) / 16) * 2;
        // Only the bytes that carry pixels are copied. Five pixels of 24 bits take 15 bytes out of
        // an input row of 16.
        size_t rowOut = (static_cast<size_t>(cx) * bpp + 7) / 8;
        // Input and surface rows are padded differently, so each row is placed by the surface's
        // own lDelta and not copied as one block.
        for (int y = 0; y < cy; ++y)
            std::memcpy(
                static_cast<BYTE*>(b->so->pvScan0) + static_cast<ptrdiff_t>(y) * b->so->lDelta,
                static_cast<const BYTE*>(bits) + y * rowIn, rowOut);
    }
    return reinterpret_cast<HBITMAP>(Insert(b));
}

WINPLAT_API HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
    auto dc = DCOf(hdc);
    if (!dc || cx <= 0 || cy <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int bpp = dc->bpp;
    std::vector<RGBQUAD> colors;
    // A memory DC takes its format from the bitmap selected into it, so the new bitmap gets that
    // one's depth and colours and not the depth of the DC.
    if (dc->type == DCObj::Type::Memory) {
        if (auto bm = LookupAs<BitmapObj>(dc->bitmap, Kind::Bitmap)) {
            bpp = bm->bpp;
            colors = bm->colors;
        }
    }
    // The last argument is true only for a copied colour table deeper than 1 bit. A 1-bit result
    // stays a device bitmap, which CreatePatternBrush then treats as monochrome.
    auto b = NewBitmap(cx, -cy, bpp, colors.empty() ? nullptr : colors.data(),
                       static_cast<int>(colors.size()), !colors.empty() && bpp > 1);
    if (!b) return nullptr;
    return reinterpret_cast<HBITMAP>(Insert(b));
}

WINPLAT_API int GetObjectW(HGDIOBJ h, int cb, LPVOID out) {
    auto o = Lookup(h);
    if (!o) return 0;
    switch (o->kind) {
        case Kind::Pen: {
            auto* p = static_cast<PenObj*>(o.get());
            if (p->ext) {
                // The size depends on the number of dashes: with three of them it is the fixed
                // part plus 12 bytes. A caller can ask for it with a null `out`, then call again
                // with enough room.
                int need = static_cast<int>(offsetof(EXTLOGPEN, elpStyleEntry) +
                                            sizeof(DWORD) * p->dashes.size());
                if (!out) return need;
                if (cb < need) return 0;
                EXTLOGPEN e{};
                e.elpPenStyle = p->style;
                e.elpWidth = static_cast<DWORD>(p->width);
                e.elpBrushStyle = p->brushStyle;
                e.elpColor = p->color;
                e.elpHatch = p->hatch;
                e.elpNumEntries = static_cast<DWORD>(p->dashes.size());
                // Only the part before the dash array is copied from the local, as the structure
                // declares room for just one entry. The real dashes follow from the pen.
                std::memcpy(out, &e, offsetof(EXTLOGPEN, elpStyleEntry));
                if (!p->dashes.empty())
                    std::memcpy(static_cast<BYTE*>(out) + offsetof(EXTLOGPEN, elpStyleEntry),
                                p->dashes.data(), sizeof(DWORD) * p->dashes.size());
                return need;
            }
            if (!out) return sizeof(LOGPEN);
            if (cb < static_cast<int>(sizeof(LOGPEN))) return 0;
            LOGPEN lp{p->style, POINT{p->width, 0}, p->color};
            std::memcpy(out, &lp, sizeof lp);
            return sizeof(LOGPEN);
        }
        case Kind::Brush: {
            auto* b = static_cast<BrushObj*>(o.get());
            if (!out) return sizeof(LOGBRUSH);
            if (cb < static_cast<int>(sizeof(LOGBRUSH))) return 0;
            LOGBRUSH lb{b->style, b->color, b->hatch};
            std::memcpy(out, &lb, sizeof lb);
            return sizeof(LOGBRUSH);
        }
        case Kind::Font: {
            auto* f = static_cast<FontObj*>(o.get());
            if (!out) return sizeof(LOGFONTW);
            // Unlike the other kinds, a font may be read in part: a smaller buffer gets the
            // leading bytes and the count copied.
            int n = std::min<int>(cb, sizeof(LOGFONTW));
            if (n <= 0) return 0;
            std::memcpy(out, &f->lf, static_cast<size_t>(n));
            return n;
        }
        case Kind::Bitmap: {
            auto* b = static_cast<BitmapObj*>(o.get());
            // lDelta is negative for a bottom-up surface, hence the absolute value. The pointer to
            // the bits is given out for DIB sections only.
            BITMAP bm{0,
                      b->so->sizlBitmap.cx,
                      b->so->sizlBitmap.cy,
                      std::abs(b->so->lDelta),
                      1,
                      static_cast<WORD>(b->bpp),
                      b->dib ? b->so->pvBits : nullptr};
            if (!out) return sizeof(BITMAP);
            // A DIB section answers with the longer structure if the buffer has room for it, and
            // otherwise with the plain BITMAP like any other bitmap.
            if (cb >= static_cast<int>(sizeof(DIBSECTION)) && b->dib) {
                DIBSECTION ds{};
                ds.dsBm = bm;
                ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
                ds.dsBmih.biWidth = bm.bmWidth;
                // Restores the sign convention of DIB headers: positive for bottom-up, negative
                // for top-down.
                ds.dsBmih.biHeight = b->so->lDelta < 0 ? bm.bmHeight : -bm.bmHeight;
                ds.dsBmih.biPlanes = 1;
                ds.dsBmih.biBitCount = static_cast<WORD>(b->bpp);
                ds.dsBmih.biSizeImage = b->so->cjBits;
                std::memcpy(out, &ds, sizeof ds);
                return sizeof(DIBSECTION);
            }
            if (cb < static_cast<int>(sizeof(BITMAP))) return 0;
            std::memcpy(out, &bm, sizeof bm);
            return sizeof(BITMAP);
        }
        default:
            return 0;
    }
}

WINPLAT_API int GetDIBits(HDC /*hdc*/, HBITMAP hbm, UINT start, UINT lines, LPVOID bits,
                          BITMAPINFO* bmi, UINT /*usage*/) {
    auto b = LookupAs<BitmapObj>(hbm, Kind::Bitmap);
    if (!b || !bmi || bmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return 0;
    LONG w = b->so->sizlBitmap.cx, h = b->so->sizlBitmap.cy;
    BITMAPINFOHEADER& bih = bmi->bmiHeader;
    // A depth of 0 or a null buffer is a question about the format: the header is filled in and no
    // pixels are written. The result is 1 only when no buffer was passed.
    if (bih.biBitCount == 0 || !bits) {
        bih.biWidth = w;
        bih.biHeight = h;
        bih.biPlanes = 1;
        bih.biBitCount = static_cast<WORD>(b->bpp);
        bih.biCompression = BI_RGB;
        bih.biSizeImage = static_cast<DWORD>(((w * b->bpp + 31) / 32) * 4 * h);
        return bits ? 0 : 1;
    }
    // Only 32-bit and 24-bit output is offered.
    if ((bih.biBitCount != 32 && bih.biBitCount != 24) || bih.biWidth != w ||
        bih.biCompression != BI_RGB)
        return 0;
    bool topDown = bih.biHeight < 0;
    LONG stride = ((w * bih.biBitCount + 31) / 32) * 4;
    UINT done = 0;
    for (UINT i = 0; i < lines && start + i < static_cast<UINT>(h); ++i, ++done) {
        LONG row = static_cast<LONG>(start + i);
        // ReadPixel counts rows from the top. The row order of the output follows the sign of the
        // caller's biHeight and does not depend on how the bitmap stores its own rows.
        LONG y = topDown ? row : h - 1 - row;
        BYTE* dst = static_cast<BYTE*>(bits) + static_cast<size_t>(i) * stride;
        for (LONG x = 0; x < w; ++x) {
            ULONG v = engine::ReadPixel(b->so, x, y);
            ULONG rgb;
            if (b->bpp <= 8) {
                RGBQUAD q = v < b->colors.size() ? b->colors[v] : RGBQUAD{0, 0, 0, 0};
                rgb = q.rgbRed | (q.rgbGreen << 8) | (q.rgbBlue << 16);
            } else {
                rgb = engine::PixelToRgb(v, b->so->iBitmapFormat, nullptr, true);
            }
            // Output bytes run blue, green, red. The fourth carries the source's top byte if the
            // bitmap has 32 bits and is 0 otherwise; with 24-bit output it is not copied.
            BYTE px[4] = {static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8),
                          static_cast<BYTE>(rgb), static_cast<BYTE>(b->bpp == 32 ? v >> 24 : 0)};
            std::memcpy(dst + x * (bih.biBitCount / 8), px, bih.biBitCount / 8);
        }
    }
    return static_cast<int>(done);
}

// ---------------------------------------------------------------------------
// Regions

namespace {
HRGN NewRegion(Region r) {
    auto o = std::make_shared<RegionObj>();
    // Region objects are stored in canonical form. EqualRgn and Complexity rely on it, and Combine
    // is spared the work of normalizing.
    o->rects = Normalize(r);
    return static_cast<HRGN>(Insert(o));
}
int Complexity(const Region& r) {
    // Judges by the number of rectangles, which is meaningful only for a canonical region: one
    // rectangle stored as two halves would be called complex.
    return r.empty() ? NULLREGION : r.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}
RECTL Ordered(int l, int t, int r, int b) {
    // Accepts corners in any order: (10, 10, 0, 0) becomes (0, 0, 10, 10).
    return RECTL{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}
}  // namespace

WINPLAT_API HRGN CreateRectRgn(int l, int t, int r, int b) {
    return NewRegion(Region{Ordered(l, t, r, b)});
}
WINPLAT_API HRGN CreateRectRgnIndirect(const RECT* r) {
    return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}

WINPLAT_API HRGN CreateEllipticRgn(int l, int t, int r, int b) {
    RECTL box = Ordered(l, t, r, b);
    DPath p;
    double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
    double rx = (box.right - box.left) / 2.0, ry = (box.bottom - box.top) / 2.0;
    // The ellipse is drawn as a polygon with 64 corners. For the box (0, 0, 10, 20) the centre is
    // (5, 10), the radii are 5 and 10, and the first corner is (10, 10).
    const int n = 64;
    for (int i = 0; i < n; ++i) {
        double a = 2 * M_PI * i / n;
        Pt q{cx + rx * std::cos(a), cy + ry * std::sin(a)};
        if (i == 0)
            p.MoveTo(q);
        else
            p.LineTo(q);
    }
    p.Close();
    Region out;
    // The outline does not cross itself, so either fill mode would give the same region.
    PathToRegion(p, ALTERNATE, out);
    return NewRegion(out);
}

WINPLAT_API HRGN CreatePolygonRgn(const POINT* pts, int count, int mode) {
    // The upper limit bounds the path that is built from a count given by the caller.
    if (!pts || count < 2 || count > 1000000) return nullptr;
    DPath p;
    p.MoveTo(Pt{static_cast<double>(pts[0].x), static_cast<double>(pts[0].y)});
    for (int i = 1; i < count; ++i)
        p.LineTo(Pt{static_cast<double>(pts[i].x), static_cast<double>(pts[i].y)});
    // Joins the last point to the first, so the caller need not repeat it.
    p.Close();
    Region out;
    PathToRegion(p, mode, out);
    return NewRegion(out);
}

WINPLAT_API HRGN ExtCreateRegion(const XFORM* xf, DWORD cb, const RGNDATA* data) {
    // The order of the tests matters: dwSize is known to be at most cb before it is subtracted.
    // The count is compared by division, since multiplying a huge nCount by the size of a RECT
    // could overflow and pass.
    if (!data || cb < sizeof(RGNDATAHEADER) || data->rdh.dwSize < sizeof(RGNDATAHEADER) ||
        data->rdh.iType != RDH_RECTANGLES || data->rdh.dwSize > cb ||
        data->rdh.nCount > (cb - data->rdh.dwSize) / sizeof(RECT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Region r;
    // The rectangles start where the header says it ends, so a longer header is accepted.
    const BYTE* p = reinterpret_cast<const BYTE*>(data) + data->rdh.dwSize;
    for (DWORD i = 0; i < data->rdh.nCount; ++i) {
        RECT rc;
        std::memcpy(&rc, p + i * sizeof(RECT), sizeof rc);
        if (xf) {
            Mat m = Mat::From(*xf);
            double x0, y0, x1, y1;
            m.Apply(rc.left, rc.top, x0, y0);
            m.Apply(rc.right, rc.bottom, x1, y1);
            // A transform that mirrors swaps the edges, so they are put in order again: with a
            // horizontal scale of -1, the edges 2 and 5 become -2 and -5 and are stored as -5 and
            // -2.
            rc = RECT{DeviceLong(std::min(x0, x1)), DeviceLong(std::min(y0, y1)),
                      DeviceLong(std::max(x0, x1)), DeviceLong(std::max(y0, y1))};
        }
        r.push_back(Ordered(rc.left, rc.top, rc.right, rc.bottom));
    }
    return NewRegion(r);
}

WINPLAT_API int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
    auto d = LookupAs<RegionObj>(dst, Kind::Region);
    auto ra = LookupAs<RegionObj>(a, Kind::Region);
    // A copy has no second operand, so `b` may be null or invalid then; `ra` stands in to pass the
    // check below.
    auto rb = mode == RGN_COPY ? ra : LookupAs<RegionObj>(b, Kind::Region);
    if (!d || !ra || !rb || mode < RGN_AND || mode > RGN_COPY) return ERROR;
    // Combine builds a new region before the assignment, so dst may be the same handle as a or b.
    d->rects = Combine(ra->rects, rb->rects, mode);
    return Complexity(d->rects);
}

WINPLAT_API BOOL SetRectRgn(HRGN rgn, int l, int t, int r, int b) {
    auto d = LookupAs<RegionObj>(rgn, Kind::Region);
    if (!d) return FALSE;
    // Replaces the contents in place, so the handle stays valid for everyone who holds it.
    d->rects = Normalize(Region{Ordered(l, t, r, b)});
    return TRUE;
}

WINPLAT_API int OffsetRgn(HRGN rgn, int dx, int dy) {
    auto d = LookupAs<RegionObj>(rgn, Kind::Region);
    if (!d) return ERROR;
    d->rects = Offset(d->rects, dx, dy);
    return Complexity(d->rects);
}

WINPLAT_API int GetRgnBox(HRGN rgn, LPRECT r) {
    auto d = LookupAs<RegionObj>(rgn, Kind::Region);
    if (!d || !r) return ERROR;
    *r = Bounds(d->rects);
    return Complexity(d->rects);
}

WINPLAT_API BOOL PtInRegion(HRGN rgn, int x, int y) {
    auto d = LookupAs<RegionObj>(rgn, Kind::Region);
    if (!d) return FALSE;
    // Left and top edges belong to the region, right and bottom ones do not: for a rectangle from
    // 0 to 10, x = 10 is outside.
    for (const RECTL& r : d->rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return TRUE;
    return FALSE;
}

WINPLAT_API BOOL EqualRgn(HRGN a, HRGN b) {
    auto ra = LookupAs<RegionObj>(a, Kind::Region);
    auto rb = LookupAs<RegionObj>(b, Kind::Region);
    if (!ra || !rb) return FALSE;
    if (ra->rects.size() != rb->rects.size()) return FALSE;
    // Comparing lists is enough because stored regions are canonical, so the same area is held as
    // the same rectangles in the same order.
    for (size_t i = 0; i < ra->rects.size(); ++i)
        if (std::memcmp(&ra->rects[i], &rb->rects[i], sizeof(RECTL))) return FALSE;
    return TRUE;
}

WINPLAT_API DWORD GetRegionData(HRGN rgn, DWORD cb, RGNDATA* data) {
    auto d = LookupAs<RegionObj>(rgn, Kind::Region);
    if (!d) return 0;
    // A null `data` returns this size, so the caller can allocate and call again. A buffer that is
    // too small gets 0 and is not written.
    DWORD need = static_cast<DWORD>(sizeof(RGNDATAHEADER) + d->rects.size() * sizeof(RECT));
    if (!data) return need;
    if (cb < need) return 0;
    data->rdh =
        RGNDATAHEADER{sizeof(RGNDATAHEADER), RDH_RECTANGLES, static_cast<DWORD>(d->rects.size()),
                      static_cast<DWORD>(d->rects.size() * sizeof(RECT)), Bounds(d->rects)};
    // The rectangles are copied as they lie in memory, which needs RECTL and RECT to have the same
    // layout. ExtCreateRegion reads this format back.
    if (!d->rects.empty())
        std::memcpy(reinterpret_cast<BYTE*>(data) + sizeof(RGNDATAHEADER), d->rects.data(),
                    d->rects.size() * sizeof(RECT));
    return need;
}
