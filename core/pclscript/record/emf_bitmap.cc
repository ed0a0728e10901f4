// Recording of bitmaps and fills: source surfaces become device-independent
// bitmaps drawn with EMR_STRETCHDIBITS or EMR_TRANSPARENTBLT (through a mask,
// EMR_MASKBLT), pattern-only raster operations EMR_BITBLT without a source
// (a transparent PATCOPY a filled path), gradients EMR_GRADIENTFILL, and
// finished raster bands a bitmap over their place on the page.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "pclscript/ddi/devinfo.h"
#include "pclscript/pclxl/image.h"
#include "pclscript/record/emf_record.h"
#include "pclscript/render/blit.h"
#include "pclscript/render/brush.h"
#include "winplat/bitmap_format.h"

namespace pclscript {

namespace {

// These are GDI's own values: the two background modes, the COLORONCOLOR stretch mode and the
// R2_COPYPEN mix mode. The last two are different in kind: bare ROP3 bytes, compared with the low
// byte of a ROP4 and turned into a full 32-bit code by EmfRopCode before they reach a record.
constexpr DWORD kOpaque = 2;
constexpr DWORD kTransparent = 1;
constexpr DWORD kColorOnColor = 3;
constexpr DWORD kR2CopyPen = 13;
constexpr DWORD kSrcCopy = 0xCC;
constexpr DWORD kPatCopy = 0xF0;

// Low words of the published ternary raster-operation codes (MS-WMF
// 2.1.1.31); the high word is the ROP3 itself.
constexpr WORD kRopLow[256] = {
    0x0042, 0x0289, 0x0C89, 0x00AA, 0x0C88, 0x00A9, 0x0865, 0x02C5, 0x0F08, 0x0245, 0x0329, 0x0B2A,
    0x0324, 0x0B25, 0x08A5, 0x0001, 0x0C85, 0x00A6, 0x0868, 0x02C8, 0x0869, 0x02C9, 0x5CCA, 0x1D54,
    0x0D59, 0x1CC8, 0x06C5, 0x0768, 0x06CA, 0x0766, 0x01A5, 0x0385, 0x0F09, 0x0248, 0x0326, 0x0B24,
    0x0D55, 0x1CC5, 0x06C8, 0x1868, 0x0369, 0x16CA, 0x0CC9, 0x1D58, 0x0784, 0x060A, 0x064A, 0x0E2A,
    0x032A, 0x0B28, 0x0688, 0x0008, 0x06C4, 0x1864, 0x01A8, 0x0388, 0x078A, 0x0604, 0x0644, 0x0E24,
    0x004A, 0x18A4, 0x1B24, 0x00EA, 0x0F0A, 0x0249, 0x0D5D, 0x1CC4, 0x0328, 0x0B29, 0x06C6, 0x076A,
    0x0368, 0x16C5, 0x0789, 0x0605, 0x0CC8, 0x1954, 0x0645, 0x0E25, 0x0325, 0x0B26, 0x06C9, 0x0764,
    0x08A9, 0x0009, 0x01A9, 0x0389, 0x0785, 0x0609, 0x0049, 0x18A9, 0x0649, 0x0E29, 0x1B29, 0x00E9,
    0x0365, 0x16C6, 0x0786, 0x0608, 0x0788, 0x0606, 0x0046, 0x18A8, 0x58A6, 0x0145, 0x01E9, 0x178A,
    0x01E8, 0x1785, 0x1E28, 0x0C65, 0x0CC5, 0x1D5C, 0x0648, 0x0E28, 0x0646, 0x0E26, 0x1B28, 0x00E6,
    0x01E5, 0x1786, 0x1E29, 0x0C68, 0x1E24, 0x0C69, 0x0955, 0x03C9, 0x03E9, 0x0975, 0x0C49, 0x1E04,
    0x0C48, 0x1E05, 0x17A6, 0x01C5, 0x00C6, 0x1B08, 0x0E06, 0x0666, 0x0E08, 0x0668, 0x1D7C, 0x0CE5,
    0x0C45, 0x1E08, 0x17A9, 0x01C4, 0x17AA, 0x01C9, 0x0169, 0x588A, 0x1888, 0x0066, 0x0709, 0x07A8,
    0x0704, 0x07A6, 0x16E6, 0x0345, 0x00C9, 0x1B05, 0x0E09, 0x0669, 0x1885, 0x0065, 0x0706, 0x07A5,
    0x03A9, 0x0189, 0x0029, 0x0889, 0x0744, 0x06E9, 0x0B06, 0x0229, 0x0E05, 0x0665, 0x1974, 0x0CE8,
    0x070A, 0x07A9, 0x16E9, 0x0348, 0x074A, 0x06E6, 0x0B09, 0x0226, 0x1CE4, 0x0D7D, 0x0269, 0x08C9,
    0x00CA, 0x1B04, 0x1884, 0x006A, 0x0E04, 0x0664, 0x0708, 0x07AA, 0x03A8, 0x0184, 0x0749, 0x06E4,
    0x0020, 0x0888, 0x0B08, 0x0224, 0x0E0A, 0x066A, 0x0705, 0x07A4, 0x1D78, 0x0CE9, 0x16EA, 0x0349,
    0x0745, 0x06E8, 0x1CE9, 0x0D75, 0x0B04, 0x0228, 0x0268, 0x08C8, 0x03A5, 0x0185, 0x0746, 0x06EA,
    0x0748, 0x06E5, 0x1CE8, 0x0D79, 0x1D74, 0x5CE6, 0x02E9, 0x0849, 0x02E8, 0x0848, 0x0086, 0x0A08,
    0x0021, 0x0885, 0x0B05, 0x022A, 0x0B0A, 0x0225, 0x0265, 0x08C5, 0x02E5, 0x0845, 0x0089, 0x0A09,
    0x008A, 0x0A0A, 0x02A9, 0x0062,
};

// Only such a surface has its pixels read through pvScan0 here. RecordEmfBitBlt gives any other
// source to the engine, while the stretching and transparent calls answer FALSE for it.
bool PlainBitmap(const SURFOBJ* so) {
    return so && so->iType == STYPE_BITMAP && so->sizlBitmap.cx > 0 && so->sizlBitmap.cy > 0;
}

// The depth of the DIB a surface is recorded as: its own up to 8 bits,
// 24 bits for the direct formats, 0 for none the recorder reads.
int DibDepth(ULONG format) {
    const int bits = winplat::BitmapFormatBits(format);
    // 16-, 24- and 32-bit sources all end as 24 bits, because SurfaceToDib expands them through
    // TranslateRowToRgb; 1-, 4- and 8-bit sources keep their indices and need a colour table.
    return bits > 8 ? 24 : bits;
}

// One block: the BITMAPINFO, its colour table and the bits.
struct Dib {
    // Owns everything: info and bits point into this block, so neither may be used once it is
    // reset or the Dib is gone.
    std::unique_ptr<BYTE[]> block;
    BITMAPINFO* info = nullptr;
    BYTE* bits = nullptr;
    size_t row = 0;  // bytes a row
    // The colour pair stays kEmfNoColor except for a 1-bit source with a table of at least two
    // entries; see PrepareEmfBitmap.
    COLORREF fore = kEmfNoColor;
    COLORREF back = kEmfNoColor;
    LONG width() const { return info ? info->bmiHeader.biWidth : 0; }
    LONG height() const { return info ? info->bmiHeader.biHeight : 0; }
};

// The block of a bottom-up DIB of width x height at `depth` bits, with a
// colour table of every index up to 8 bits; table and bits all 0.
bool NewDib(DWORD width, DWORD height, int depth, Dib* dib) {
    // Rows are padded to 4 bytes, as a DIB requires: 10 pixels at 24 bits are 240 bits, (240 + 31)
    // / 32 * 4 = 32 bytes. The sizes are 64-bit so that a huge bitmap is refused by the limit
    // below and not wrapped to a small allocation.
    const uint64_t row = (uint64_t(width) * DWORD(depth) + 31) / 32 * 4;
    const DWORD colors = depth <= 8 ? (1u << depth) : 0;
    const uint64_t header = sizeof(BITMAPINFOHEADER) + 4ull * colors;
    const uint64_t total = header + row * height;
    if (total > 0x7FFFFFF0ull) return false;
    // The trailing () zeroes the block. MaskToDib depends on this, since it only sets bits, and so
    // do the colour entries that a short translation table leaves unfilled.
    dib->block.reset(new (std::nothrow) BYTE[size_t(total)]());
    if (!dib->block) return false;
    dib->info = reinterpret_cast<BITMAPINFO*>(dib->block.get());
    BITMAPINFOHEADER& bih = dib->info->bmiHeader;
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = LONG(width);
    bih.biHeight = LONG(height);
    bih.biPlanes = 1;
    bih.biBitCount = WORD(depth);
    bih.biCompression = BI_RGB;
    bih.biSizeImage = DWORD(row * height);
    // With a height of 0 the block ends here and bits points just past it, so it may be passed on
    // but not read.
    dib->bits = dib->block.get() + header;
    dib->row = size_t(row);
    return true;
}

// Colour `index` of the table, from a COLORREF.
void SetDibColor(Dib* dib, DWORD index, COLORREF c) {
    // A COLORREF keeps red in its low byte and a DIB colour entry keeps blue there, so the two are
    // exchanged: red 0x0000FF becomes 0xFF0000, stored as the bytes 00 00 FF 00. The index must be
    // below 1 << depth, as no check is made here.
    const DWORD q = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    std::memcpy(dib->block.get() + sizeof(BITMAPINFOHEADER) + 4 * size_t(index), &q, 4);
}

// The source rectangle of `so`, cut to the surface, as a bottom-up DIB.
bool SurfaceToDib(SURFOBJ* so, XLATEOBJ* xlate, const RECTL& sourceRect, Dib* dib) {
    // The DIB holds only the part of the rectangle that lies on the surface, so it can be smaller
    // than asked for. The callers fit the extents they record to its width and height with FitTo.
    const int depth = DibDepth(so->iBitmapFormat);
    if (!depth || !so->pvScan0) return false;
    const LONG left = std::max<LONG>(sourceRect.left, 0);
    const LONG top = std::max<LONG>(sourceRect.top, 0);
    const LONG right = std::min<LONG>(sourceRect.right, so->sizlBitmap.cx);
    const LONG bottom = std::min<LONG>(sourceRect.bottom, so->sizlBitmap.cy);
    // An empty width fails, but an empty height does not: it gives a DIB of no rows and the answer
    // TRUE.
    if (right <= left) return false;
    const DWORD w = DWORD(right - left);
    const DWORD h = bottom > top ? DWORD(bottom - top) : 0;
    if (!NewDib(w, h, depth, dib)) return false;
    if (depth <= 8 && xlate && xlate->pulXlate) {
        // A translation shorter than the table fills only its first entries and the rest stay
        // black; a longer one is cut to 2, 16 or 256 entries.
        const DWORD n = std::min(1u << depth, xlate->cEntries);
        for (DWORD i = 0; i < n; ++i) SetDibColor(dib, i, xlate->pulXlate[i]);
    }
    const size_t row = dib->row;
    // The pixel loops write only the bytes that carry pixels, so the padding at the end of each
    // row keeps this 0xFF.
    std::memset(dib->bits, 0xFF, row * h);
    const DWORD rgbMode = depth == 24 ? GetXlateRgbMode(xlate, so->iBitmapFormat) : 0;
    // The length of a whole source row, not of the cut part: it stops the bit-shifting loops below
    // from fetching a carry byte beyond the row's end.
    const DWORD sourceRowBytes = ImageRowBytes(so->iBitmapFormat, DWORD(so->sizlBitmap.cx));
    for (DWORD y = 0; y < h; ++y) {
        // The step is signed: in a surface stored bottom-up lDelta is negative and pvScan0 is
        // still its top row. Computing it as ptrdiff_t keeps tall bitmaps from overflowing 32
        // bits.
        const BYTE* src =
            static_cast<const BYTE*>(so->pvScan0) + ptrdiff_t(top + LONG(y)) * so->lDelta;
        // The DIB is bottom-up, so the top source row goes to the last row of the block.
        BYTE* dst = dib->bits + size_t(h - 1 - y) * row;
        switch (depth) {
            case 1: {
                // A cut that starts inside a byte has to be shifted so that its first pixel lands
                // in the top bit. With left = 10, first is 1 and shift is 2: each target byte is
                // source byte 1 + i moved left by 2, filled up with the top two bits of the byte
                // after it. src[at] itself always lies in the row; only at + 1 can pass its end.
                const DWORD first = DWORD(left) / 8, shift = DWORD(left) % 8;
                const DWORD n = (w + 7) / 8;
                for (DWORD i = 0; i < n; ++i) {
                    const DWORD at = first + i;
                    BYTE v = BYTE(src[at] << shift);
                    if (shift && at + 1 < sourceRowBytes) v |= BYTE(src[at + 1] >> (8 - shift));
                    dst[i] = v;
                }
                break;
            }
            case 4: {
                const DWORD first = DWORD(left) / 2;
                const DWORD n = (w + 1) / 2;
                // The left pixel of a pair is the high nibble, so an odd start moves each nibble
                // by one place: with left = 3 the low nibble of byte 1 becomes the high nibble of
                // the first target byte, and the high nibble of byte 2 its low one. An even start
                // can be copied whole.
                if (left & 1) {
                    for (DWORD i = 0; i < n; ++i) {
                        const DWORD at = first + i;
                        BYTE v = BYTE(src[at] << 4);
                        if (at + 1 < sourceRowBytes) v |= BYTE(src[at + 1] >> 4);
                        dst[i] = v;
                    }
                } else {
                    std::memcpy(dst, src + first, n);
                }
                break;
            }
            case 8:
                std::memcpy(dst, src + left, w);
                break;
            default: {
                const DWORD step = so->iBitmapFormat == BMF_32BPP   ? 4
                                   : so->iBitmapFormat == BMF_16BPP ? 2
                                                                    : 3;
                // The start is found in source bytes a pixel (2, 3 or 4), while the target always
                // takes 3.
                TranslateRowToRgb(src + size_t(left) * step, dst, xlate, rgbMode, so->iBitmapFormat,
                                  w);
                // TranslateRowToRgb writes R, G, B, but a 24-bit DIB stores B, G, R. Without the
                // swap red and blue would change places.
                for (DWORD x = 0; x < w; ++x) std::swap(dst[3 * x], dst[3 * x + 2]);
                break;
            }
        }
    }
    return true;
}

// The source as a DIB, with the colour pair of a 1-bit source.
bool PrepareEmfBitmap(SURFOBJ* so, XLATEOBJ* xlate, const RECTL& sourceRect, Dib* dib) {
    // FALSE makes the callers record no bitmap, yet they still report TRUE to the engine. Indexed
    // sources of 4 and 8 bits are therefore dropped, not broken down, when they come without a
    // usable table, since their indices would have no colours.
    switch (so->iBitmapFormat) {
        case BMF_1BPP:
            if (!xlate || !SurfaceToDib(so, xlate, sourceRect, dib)) return false;
            // Entry 1 becomes the foreground and entry 0 the background. A 1-bit source whose
            // translation has no table is still accepted, but then leaves the pair at kEmfNoColor.
            if (xlate->pulXlate && xlate->cEntries >= 2) {
                dib->fore = xlate->pulXlate[1];
                dib->back = xlate->pulXlate[0];
            }
            return true;
        case BMF_4BPP:
        case BMF_8BPP:
            if (!xlate || !(xlate->flXlate & XO_TABLE) || !xlate->pulXlate ||
                xlate->iSrcType == 8 || xlate->iSrcType == 1)
                return false;
            return SurfaceToDib(so, xlate, sourceRect, dib);
        case BMF_16BPP:
        case BMF_24BPP:
        case BMF_32BPP:
            return SurfaceToDib(so, xlate, sourceRect, dib);
        default:
            return false;
    }
}

LONG Span(LONG from, LONG to) {
    // The difference of two LONGs can need 33 bits: from -2,000,000,000 to 2,000,000,000 is
    // 4,000,000,000, which is held at 0x7FFFFFFF. A reversed pair gives a negative extent, not 0.
    const int64_t v = int64_t(to) - from;
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : (v < -0x7FFFFFFF ? -0x7FFFFFFF : LONG(v));
}

// The source extent a record may take from the DIB.
LONG FitTo(LONG extent, LONG available) {
    return std::min(extent, available);
}

// The one-to-one case: the same w and h serve as target and source extent, so nothing is scaled.
// The extent is the smallest of what is left of the source from `origin`, the target and the DIB:
// from x = 30 of a source 80 wide into a target 100 wide, 50 pixels are drawn. The colours and the
// clip have to be recorded before the bitmap they apply to.
void RecordEmfDib(PdevContext* pdev, CLIPOBJ* clip, const RECTL& target, const RECTL& sourceRect,
                  POINTL origin, BYTE rop3, bool transparent, const Dib& dib) {
    if (!dib.info) return;
    EmfColorPair colors(pdev, dib.fore, dib.back, true, transparent);
    RecordEmfClip(pdev, clip);
    const LONG w = FitTo(
        std::min(Span(origin.x, sourceRect.right), Span(target.left, target.right)), dib.width());
    const LONG h = FitTo(
        std::min(Span(origin.y, sourceRect.bottom), Span(target.top, target.bottom)), dib.height());
    EmfStretchDIBits(pdev, target.left, target.top, w, h, w, h, dib.info, dib.bits,
                     EmfRopCode(rop3));
}

// The scaling case: the target keeps its full size and only the source extent is fitted to the
// DIB. RecordStretch, finished bands and blits that need both source and brush come through here.
void RecordEmfStretchDib(PdevContext* pdev, CLIPOBJ* clip, const RECTL& target,
                         const RECTL& sourceRect, POINTL origin, BYTE rop3, bool transparent,
                         const Dib& dib) {
    if (!dib.info) return;
    EmfColorPair colors(pdev, dib.fore, dib.back, true, transparent);
    RecordEmfClip(pdev, clip);
    // One more than the rectangle's own width and height: left 10 and right 110 give 101. The
    // strip loop below covers the same enlarged width, so both ways of drawing fill the same area.
    const LONG cx = Span(target.left, target.right) + 1;
    const LONG cy = Span(target.top, target.bottom) + 1;
    const LONG sx = FitTo(Span(origin.x, sourceRect.right), dib.width());
    const LONG sy = FitTo(Span(origin.y, sourceRect.bottom), dib.height());
    const DWORD rop = EmfRopCode(rop3);
    const LayoutSnapshot& s = pdev->layout;
    const DEVMODEW& dm = pdev->devmode.dm;
    const PrivateDevmode& p = Priv(pdev);
    // The strips are for a page whose orientation differs from that of the layout, in layout mode
    // 1 or 2, and only where the matching mixed-orientation setting is not 2. They also need a
    // plain copy from a source one pixel wide.
    const bool turned = dm.dmOrientation != s.orientation;
    const bool strips = rop3 == kSrcCopy && sx == 1 &&
                        ((s.layoutMode == 1 && turned && p.nupMixedOrientation != 2) ||
                         (s.layoutMode == 2 && turned && p.bookletMixedOrientation != 2));
    const uint32_t scale = uint32_t(int32_t(s.scalePercent) + 2);
    // The three tests keep the unsigned divisions below from a zero divisor and from a negative
    // value turned into a huge one.
    if (strips && cx > 0 && cy > 0 && int32_t(s.scalePercent) + 2 > 0) {
        // A one-pixel source stretched across a turned cell: the replay's
        // reduction would lose it, so it goes in strips of bounded width.
        const uint32_t a = 1000000000u / scale / uint32_t(cy) / 3 * 100 / scale;
        // With scalePercent 98 (scale 100) and cy 10,000 the integer steps give 100,000, then
        // 1,000, then 333, then 33,300 / 100 = 333, so a target 1,000 wide goes out in strips of
        // 333, 333, 333 and 1. A taller target gets narrower strips. The lower bound of 1 keeps
        // the loop moving when the divisions end at 0.
        const int64_t stripWidth = std::max<int64_t>(1, std::min<int64_t>(cx, a));
        const int64_t right = int64_t(target.left) + cx - 1;
        for (int64_t x = target.left; x <= right; x += stripWidth) {
            const int64_t end = std::min(x + stripWidth - 1, right);
            // Every strip takes the same source column, as sx is 1 here, so cutting the target
            // leaves the picture unchanged. The loop counts in 64 bits so that x cannot wrap near
            // the largest LONG.
            EmfStretchDIBits(pdev, LONG(x), target.top, LONG(end - x + 1), cy, sx, sy, dib.info,
                             dib.bits, rop);
        }
        return;
    }
    EmfStretchDIBits(pdev, target.left, target.top, cx, cy, sx, sy, dib.info, dib.bits, rop);
}

// Part of a 1-bit mask as a bottom-up 1-bit DIB of width x height from mask
// pixel `from`, pixels past the mask 0. Colour 0 is `zero`, colour 1 `one`.
bool MaskToDib(SURFOBJ* mask, POINTL from, LONG width, LONG height, COLORREF zero, COLORREF one,
               Dib* dib) {
    // The caller must pass a 1-bit mask with readable bits; RecordEmfBitBlt checks both before it
    // takes the masked path.
    if (width <= 0 || height <= 0 || !NewDib(DWORD(width), DWORD(height), 1, dib)) return false;
    SetDibColor(dib, 0, zero);
    SetDibColor(dib, 1, one);
    for (LONG y = 0; y < height; ++y) {
        const int64_t my = int64_t(from.y) + y;
        // Rows and columns off the mask are skipped and keep index 0 from the zeroed block, so
        // they count as mask 0 whichever colour `zero` is.
        if (my < 0 || my >= mask->sizlBitmap.cy) continue;
        const BYTE* src = static_cast<const BYTE*>(mask->pvScan0) + ptrdiff_t(my) * mask->lDelta;
        BYTE* dst = dib->bits + size_t(height - 1 - y) * dib->row;
        for (LONG x = 0; x < width; ++x) {
            const int64_t mx = int64_t(from.x) + x;
            if (mx < 0 || mx >= mask->sizlBitmap.cx) continue;
            // The top bit of a byte is its leftmost pixel: mask pixel 10 is byte 1 shifted right
            // by 5. The target bit is found in the same way from x, so mask and DIB need not start
            // at the same bit.
            if ((src[mx >> 3] >> (7 - (mx & 7))) & 1) dst[x >> 3] |= BYTE(0x80 >> (x & 7));
        }
    }
    return true;
}

// A blit through the call's mask: with a source, EMR_MASKBLT, which keeps
// the mask and both codes; a fill, the mask as the source of the one code
// that applies the fill where the mask is 1 and the background code where
// it is 0. The drawn part is placed where the source rectangle lies, so a
// clip that cuts the target does not move the picture.
void RecordMaskedBlt(PdevContext* pdev, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                     XLATEOBJ* xlate, const RECTL& target, POINTL* sourcePoint,
                     const POINTL& maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, BYTE fg,
                     BYTE bg, bool transparent) {
    // Both codes count: a blit whose background code alone reads the source or the pattern still
    // needs it.
    const bool usesSource = RopUsesSource(fg) || RopUsesSource(bg);
    const bool usesPattern = RopUsesPattern(fg) || RopUsesPattern(bg);
    // Without a source the mask takes its place in the clipping, so the drawn part is then
    // measured in mask pixels from maskPoint.
    SURFOBJ* from = usesSource ? source : mask;
    const POINTL at = usesSource ? (sourcePoint ? *sourcePoint : POINTL{0, 0}) : maskPoint;
    RECTL sr{};
    if (!ClipSourceRect(clip, from, const_cast<POINTL*>(&at), &target, &sr)) return;
    const LONG w = sr.right - sr.left, h = sr.bottom - sr.top;
    // Target and mask move by as much as the clipping moved the source corner. With target.left
    // 100, at.x 20 and sr.left 35, drawing starts at x = 115 and the mask is read from maskPoint.x
    // + 15.
    const LONG x = LONG(int64_t(target.left) + (int64_t(sr.left) - at.x));
    const LONG y = LONG(int64_t(target.top) + (int64_t(sr.top) - at.y));
    const POINTL maskFrom{LONG(int64_t(maskPoint.x) + (int64_t(sr.left) - at.x)),
                          LONG(int64_t(maskPoint.y) + (int64_t(sr.top) - at.y))};
    // Stands in for the brush when neither code uses source or pattern: white for a foreground
    // code of 0xFF, otherwise black.
    BRUSHOBJ solid{};
    solid.iSolidColor = fg == 0xFF ? 0xFFFFFF : 0;
    // Preset because CreateEmfBrush is not called when a source is used without a pattern, and
    // EmfColorPair reads both values in any case.
    COLORREF fore = kEmfNoColor, back = kEmfNoColor;
    EmfObject emfBrush(pdev,
                       usesPattern  ? CreateEmfBrush(pdev, brush, brushOrigin, &fore, &back)
                       : usesSource ? 0
                                    : CreateEmfBrush(pdev, &solid, brushOrigin, &fore, &back),
                       EmfSlot::kBrush);
    EmfColorPair brushColors(pdev, fore, back, true, transparent);
    if (usesSource) {
        Dib dib, bits;
        // Both bitmaps are built before anything of the blit is recorded, so a source or mask that
        // cannot be converted leaves no clip or bitmap record behind.
        if (PrepareEmfBitmap(source, xlate, sr, &dib) &&
            MaskToDib(mask, maskFrom, w, h, 0, 0xFFFFFF, &bits)) {
            EmfColorPair colors(pdev, dib.fore, dib.back, true, transparent);
            RecordEmfClip(pdev, clip);
            // MaskBlt's combined code: the background ROP3 in the top byte, the complete
            // foreground code below it. For fg 0xCC and bg 0xAA, 0x00AA0029 gives 0xAA000000, and
            // with 0x00CC0020 the result is 0xAACC0020. The mask drops the background's low word,
            // which would otherwise mix into the foreground byte.
            const DWORD rop4 = ((EmfRopCode(bg) << 8) & 0xFF000000) | EmfRopCode(fg);
            EmfMaskBlt(pdev, x, y, std::min(w, dib.width()), std::min(h, dib.height()), rop4,
                       dib.info, dib.bits, bits.info, bits.bits);
        }
    } else {
        // The mask's image is white where the mask is 0.
        Dib bits;
        // Colours opposite to those of the EMR_MASKBLT mask above: index 0 is white and index 1
        // black. MaskedFillRop's code has to be read with that polarity, so the two must change
        // together.
        if (MaskToDib(mask, maskFrom, w, h, 0xFFFFFF, 0, &bits)) {
            RecordEmfClip(pdev, clip);
            EmfStretchDIBits(pdev, x, y, w, h, w, h, bits.info, bits.bits,
                             EmfRopCode(MaskedFillRop(fg, bg)));
        }
    }
    // Undone in the reverse order of setting: first the colours that were set for the brush, then
    // the brush itself.
    brushColors.Restore();
    emfBrush.Close();
}

}  // namespace

DWORD EmfRopCode(BYTE rop3) {
    // The ROP3 goes in bits 16 to 23 with its table word below: 0xCC gives 0x00CC0020 (SRCCOPY)
    // and 0xF0 gives 0x00F00021 (PATCOPY).
    return (DWORD(rop3) << 16) | kRopLow[rop3];
}

// Records without looking at emfPageOpen and without keeping the last error; RecordEmfBitBlt does
// both before and after it calls this.
BOOL RecordEmfPatternFill(PdevContext* pdev, CLIPOBJ* clip, const RECTL& target, BRUSHOBJ* brush,
                          POINTL* brushOrigin, BYTE rop3, bool transparent) {
    COLORREF fore, back;
    EmfObject emfBrush(pdev, CreateEmfBrush(pdev, brush, brushOrigin, &fore, &back),
                       EmfSlot::kBrush);
    EmfColorPair colors(pdev, fore, back, true, transparent);
    RecordEmfClip(pdev, clip);
    // The transparent pattern copy fills a path with the selected brush, which needs the copy-pen
    // mix mode for that fill. The rectangle is one unit larger on each side: 100..200 is drawn as
    // 99..201.
    if (rop3 == kPatCopy && transparent) {
        const DWORD previous = SetEmfRop2(pdev, kR2CopyPen);
        EmfBeginPath(pdev);
        EmfRectangle(pdev,
                     RECTL{target.left - 1, target.top - 1, target.right + 1, target.bottom + 1});
        EmfEndPath(pdev);
        EmfFillPath(pdev);
        // A previous mode of 0 means there is nothing to put back.
        if (previous) SetEmfRop2(pdev, previous);
    } else {
        EmfBitBlt(pdev, target.left, target.top, Span(target.left, target.right),
                  Span(target.top, target.bottom), EmfRopCode(rop3));
    }
    colors.Restore();
    emfBrush.Close();
    return TRUE;
}

BOOL RecordEmfCopyBits(PdevContext* pdev, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                       RECTL* target, POINTL* sourcePoint) {
    // An empty or missing source is the only FALSE. A closed page, a missing target or a bitmap
    // that cannot be converted all answer TRUE with nothing drawn.
    if (!source || source->sizlBitmap.cx <= 0 || source->sizlBitmap.cy <= 0) return FALSE;
    if (!pdev->emfPageOpen || !target) return TRUE;
    // The recording must not show in the caller's last error, so the value is taken here and put
    // back at the end. The other Record functions that keep it do the same.
    const DWORD lastError = GetLastError();
    const POINTL sp = sourcePoint ? *sourcePoint : POINTL{0, 0};
    // The source rectangle is the target's size laid at the source point and may pass the
    // surface's edge. From x = 50 of a source 200 wide to a target 300 wide it runs from 50 to
    // 350, SurfaceToDib cuts it to 150 pixels, and RecordEmfDib draws those 150 unscaled.
    const RECTL rect{sp.x, sp.y, LONG(int64_t(sp.x) + Span(target->left, target->right)),
                     LONG(int64_t(sp.y) + Span(target->top, target->bottom))};
    Dib dib;
    if (PrepareEmfBitmap(source, xlate, rect, &dib)) {
        SetEmfBkMode(pdev, kOpaque);
        RecordEmfDib(pdev, clip, *target, RECTL{0, 0, source->sizlBitmap.cx, source->sizlBitmap.cy},
                     sp, kSrcCopy, false, dib);
    }
    SetLastError(lastError);
    return TRUE;
}

namespace {

void RecordStretch(PdevContext* pdev, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                   const RECTL& target, const RECTL& sourceRect, ULONG mode, BYTE rop3,
                   bool transparent) {
    Dib dib;
    // Converting first means that a refused source leaves no mode records either.
    if (!PrepareEmfBitmap(source, xlate, sourceRect, &dib)) return;
    SetEmfBkMode(pdev, transparent ? kTransparent : kOpaque);
    SetEmfStretchMode(pdev, mode);
    // The origin is the rectangle's own corner, so the source extent is its full width and height
    // before it is fitted to the DIB.
    RecordEmfStretchDib(pdev, clip, target, sourceRect, POINTL{sourceRect.left, sourceRect.top},
                        rop3, transparent, dib);
}

}  // namespace

BOOL RecordEmfStretchBlt(PdevContext* pdev, SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask,
                         CLIPOBJ* clip, XLATEOBJ* xlate, COLORADJUSTMENT* adjust,
                         POINTL* halftoneOrigin, RECTL* targetRect, RECTL* sourceRect,
                         POINTL* maskPoint, ULONG mode) {
    if (!PlainBitmap(source)) return FALSE;
    if (!pdev->emfPageOpen || !targetRect || !sourceRect) return TRUE;
    const DWORD lastError = GetLastError();
    // A masked stretch is offered to the engine first. If the engine declines, the bitmap is
    // recorded without its mask.
    if (mask && EngStretchBlt(target, source, mask, clip, xlate, adjust, halftoneOrigin, targetRect,
                              sourceRect, maskPoint, mode)) {
        SetLastError(lastError);
        return TRUE;
    }
    RecordStretch(pdev, source, clip, xlate, *targetRect, *sourceRect, mode, kSrcCopy, false);
    SetLastError(lastError);
    return TRUE;
}

BOOL RecordEmfStretchBltRop(PdevContext* pdev, SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask,
                            CLIPOBJ* clip, XLATEOBJ* xlate, COLORADJUSTMENT* adjust,
                            POINTL* halftoneOrigin, RECTL* targetRect, RECTL* sourceRect,
                            POINTL* maskPoint, ULONG mode, BRUSHOBJ* brush, DWORD rop4) {
    if (!PlainBitmap(source)) return FALSE;
    if (!pdev->emfPageOpen || !targetRect || !sourceRect) return TRUE;
    const DWORD lastError = GetLastError();
    if (mask && EngStretchBltROP(target, source, mask, clip, xlate, adjust, halftoneOrigin,
                                 targetRect, sourceRect, maskPoint, mode, brush, rop4)) {
        SetLastError(lastError);
        return TRUE;
    }
    const BYTE rop3 = BYTE(rop4);
    // The second byte of a ROP4 applies where the mask is 0, and 0xAA there leaves the destination
    // as it is: 0xAACC is a source copy with a transparent background.
    const bool transparent = ((rop4 >> 8) & 0xFF) == 0xAA;
    COLORREF fore, back;
    // The halftone origin also serves as the brush's origin here, so without it no brush is made
    // even for a code that uses the pattern.
    const bool withBrush = brush && halftoneOrigin && RopUsesPattern(rop3);
    EmfObject emfBrush(pdev,
                       withBrush ? CreateEmfBrush(pdev, brush, halftoneOrigin, &fore, &back) : 0,
                       EmfSlot::kBrush);
    // The brush has to stay selected while the bitmap is recorded, so it is closed only
    // afterwards.
    RecordStretch(pdev, source, clip, xlate, *targetRect, *sourceRect, mode, rop3, transparent);
    emfBrush.Close();
    SetLastError(lastError);
    return TRUE;
}

BOOL RecordEmfTransparentBlt(PdevContext* pdev, SURFOBJ*, SURFOBJ* source, CLIPOBJ* clip,
                             XLATEOBJ* xlate, RECTL* targetRect, RECTL* sourceRect, ULONG color,
                             ULONG) {
    if (!PlainBitmap(source)) return FALSE;
    if (!pdev->emfPageOpen || !targetRect || !sourceRect) return TRUE;
    const DWORD lastError = GetLastError();
    // White is the key where an index has no colour: no table, a source type that is refused, or
    // an index past the table's end.
    COLORREF key = 0xFFFFFF;
    switch (source->iBitmapFormat) {
        case BMF_1BPP:
        case BMF_4BPP:
        case BMF_8BPP:
            if (xlate && (xlate->flXlate & XO_TABLE) && xlate->pulXlate && xlate->iSrcType != 8 &&
                xlate->iSrcType != 1 && color < xlate->cEntries)
                key = xlate->pulXlate[color];
            break;
        case BMF_16BPP:
        case BMF_24BPP:
        case BMF_32BPP: {
            key = color;
            // The key has to pass through the same translation as the pixels, or it would no
            // longer equal any colour in the DIB. The value's bytes are laid out as one source
            // pixel, translated, and joined again as a COLORREF: R 0x12, G 0x34, B 0x56 give
            // 0x563412.
            const DWORD mode = GetXlateRgbMode(xlate, source->iBitmapFormat);
            if (mode != kXlateNone) {
                BYTE in[4], out[3];
                std::memcpy(in, &color, 4);
                TranslateRowToRgb(in, out, xlate, mode, source->iBitmapFormat, 1);
                key = COLORREF(out[0] | out[1] << 8 | out[2] << 16);
            }
            break;
        }
        default:
            break;
    }
    Dib dib;
    if (PrepareEmfBitmap(source, xlate, *sourceRect, &dib)) {
        SetEmfBkMode(pdev, kOpaque);
        EmfColorPair colors(pdev, dib.fore, dib.back, false, false);
        RecordEmfClip(pdev, clip);
        const RECTL& t = *targetRect;
        // The target extent is exact here, without the extra unit of RecordEmfStretchDib: 10 to
        // 110 gives 100.
        EmfTransparentBlt(pdev, t.left, t.top, Span(t.left, t.right), Span(t.top, t.bottom), key,
                          FitTo(Span(sourceRect->left, sourceRect->right), dib.width()),
                          FitTo(Span(sourceRect->top, sourceRect->bottom), dib.height()), dib.info,
                          dib.bits);
    }
    SetLastError(lastError);
    return TRUE;
}

// Sorts a blit by what its codes need: a mask that matters, neither source nor pattern, source
// alone, pattern alone, or both. The order counts: the mask is tested first, since its branch
// handles source and pattern itself, and the later branches ignore the mask and use only the
// foreground code.
BOOL RecordEmfBitBlt(PdevContext* pdev, SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask,
                     CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect, POINTL* sourcePoint,
                     POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4) {
    if (!pdev->emfPageOpen || !targetRect) return TRUE;
    const DWORD lastError = GetLastError();
    const BYTE rop3 = BYTE(rop4);
    const bool transparent = ((rop4 >> 8) & 0xFF) == 0xAA;
    const bool usesSource = RopUsesSource(rop3);
    const bool usesPattern = RopUsesPattern(rop3);
    auto toEngine = [&]() {
        return EngBitBlt(target, source, mask, clip, xlate, targetRect, sourcePoint, maskPoint,
                         brush, brushOrigin, rop4);
    };
    // The source rectangle of a one-to-one copy, or the whole source.
    auto sourceRectOf = [&]() {
        RECTL r{};
        const POINTL sp = sourcePoint ? *sourcePoint : POINTL{0, 0};
        // When the clipped rectangle cannot be had, the whole source is converted, and the record
        // functions then limit the extent from the source point.
        if (!ClipSourceRect(clip, source, const_cast<POINTL*>(&sp), targetRect, &r))
            r = RECTL{0, 0, source->sizlBitmap.cx, source->sizlBitmap.cy};
        return r;
    };
    // The destination as it is: nothing recorded.
    if (rop3 == 0xAA) return TRUE;
    // A source only the engine can read (the device surface) is the
    // engine's, with nothing recorded.
    if (usesSource && !PlainBitmap(source)) return toEngine();
    // Set only after the early returns, so a call that draws nothing or goes to the engine leaves
    // no mode record.
    SetEmfBkMode(pdev, transparent ? kTransparent : kOpaque);
    const RECTL t = *targetRect;
    const BYTE background = BYTE(rop4 >> 8);
    // Equal codes do the same on both sides of the mask, so 0xCCCC is a plain copy and 0xAACC a
    // masked one. A mask that is not 1-bit, or has no bits or no mask point, is passed over.
    if (mask && background != rop3 && maskPoint && mask->pvScan0 &&
        mask->iBitmapFormat == BMF_1BPP) {
        RecordMaskedBlt(pdev, source, mask, clip, xlate, t, sourcePoint, *maskPoint, brush,
                        brushOrigin, rop3, background, transparent);
    } else if (!usesSource && !usesPattern) {
        BRUSHOBJ solid{};
        // Such a code ignores the brush it was given, so a solid one takes its place: white for
        // 0xFF, black for the rest.
        solid.iSolidColor = rop3 == 0xFF ? 0xFFFFFF : 0;
        RecordEmfPatternFill(pdev, clip, t, &solid, brushOrigin, rop3, transparent);
    } else if (!usesPattern) {
        const RECTL sr = sourceRectOf();
        Dib dib;
        if (PrepareEmfBitmap(source, xlate, sr, &dib))
            RecordEmfDib(pdev, clip, t, sr, sourcePoint ? *sourcePoint : POINTL{0, 0}, rop3,
                         transparent, dib);
    } else if (!usesSource) {
        RecordEmfPatternFill(pdev, clip, t, brush, brushOrigin, rop3, transparent);
    } else {
        COLORREF fore, back;
        EmfObject emfBrush(pdev, CreateEmfBrush(pdev, brush, brushOrigin, &fore, &back),
                           EmfSlot::kBrush);
        EmfColorPair brushColors(pdev, fore, back, true, transparent);
        const RECTL sr = sourceRectOf();
        Dib dib;
        if (PrepareEmfBitmap(source, xlate, sr, &dib)) {
            // Although the blit is one-to-one it goes through the stretching function, whose
            // target is one unit larger than the rectangle, so a stretch mode has to be set.
            SetEmfStretchMode(pdev, kColorOnColor);
            RecordEmfStretchDib(pdev, clip, t, sr, sourcePoint ? *sourcePoint : POINTL{0, 0}, rop3,
                                transparent, dib);
        }
        // Frees the bitmap early; dib.info and dib.bits dangle from here on.
        dib.block.reset();
        brushColors.Restore();
        emfBrush.Close();
    }
    SetLastError(lastError);
    return TRUE;
}

BOOL RecordEmfBand(PdevContext* pdev, SURFOBJ* band) {
    if (!pdev->emfPageOpen || !band) return TRUE;
    const DWORD lastError = GetLastError();
    const LONG top = pdev->bandOrigin.y;
    // The last band can reach past the page and is cut on both sides alike: with a page height of
    // 7,000, a band height of 1,024 and a top of 6,144, the target ends at 7,000 and the source at
    // row 856. The sums are 64-bit so that they cannot wrap before the cut.
    const LONG bottom = LONG(std::min<int64_t>(pdev->pageHeight, int64_t(top) + pdev->bandHeight));
    const RECTL target{0, top, pdev->pageWidth, bottom};
    const RECTL source{0, 0, pdev->bandWidth,
                       LONG(std::min<int64_t>(int64_t(pdev->pageHeight) - top, pdev->bandHeight))};
    XLATEOBJ table;
    Dib dib;
    // `table` is storage that DevicePaletteXlate may fill for an indexed band, so it has to live
    // until the DIB is made.
    if (PrepareEmfBitmap(band, DevicePaletteXlate(pdev, band->iBitmapFormat, &table), source,
                         &dib)) {
        SetEmfStretchMode(pdev, kColorOnColor);
        // No clip is passed, as the band replaces its whole strip of the page. The target is as
        // wide as the page and the source as wide as the band, so a difference between the two is
        // evened out by stretching.
        RecordEmfStretchDib(pdev, nullptr, target, source, POINTL{0, 0}, kSrcCopy, false, dib);
    }
    SetLastError(lastError);
    return TRUE;
}

BOOL RecordEmfGradientFill(PdevContext* pdev, const TRIVERTEX* vertices, ULONG count,
                           const void* mesh, ULONG meshCount, ULONG mode) {
    if (!pdev->emfPageOpen) return TRUE;
    const DWORD lastError = GetLastError();
    // Vertices and mesh go on unchanged. An empty gradient records nothing and still answers TRUE.
    if (vertices && mesh && count && meshCount)
        EmfGradientFill(pdev, vertices, count, mesh, meshCount, mode);
    SetLastError(lastError);
    return TRUE;
}

}  // namespace pclscript
