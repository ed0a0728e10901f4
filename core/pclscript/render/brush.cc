/*
 * Realises brushes for the raster and the vector output and provides the surfaces that raster
 * patterns are drawn from. DrvRealizeBrush chooses the path by the device's raster mode. A raster
 * brush records its kind and size and perhaps a magnified mask; its pixels are made later, when
 * BuildScaledPatternSurface draws one magnified tile for TilePatternSurface to repeat. A vector
 * brush carries header, pixel rows and palette in one allocation. PatternScaleFactor serves both
 * the mask and the pattern, which keeps them the same size.
 */
#include "pclscript/render/brush.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pclscript/ddi/hooks.h"
#include "pclscript/pclxl/image.h"
#include "pclscript/pclxl/pattern.h"

namespace pclscript {
namespace {

// The six standard hatches, 16 x 16 at 1 bit, two bytes a row, 1 = hatch colour.
const BYTE kHatchBits[kHatchStyles][32] = {
    {0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF,
     0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0},
    {0x01, 0x80, 0x01, 0x80, 0x01, 0x80, 0x01, 0x80, 0x01, 0x80, 0x01,
     0x80, 0x01, 0x80, 0x01, 0x80, 0x01, 0x80, 0x01, 0x80, 0x01, 0x80,
     0x01, 0x80, 0x01, 0x80, 0x01, 0x80, 0x01, 0x80, 0x01, 0x80},
    {0xC0, 0x00, 0x60, 0x00, 0x30, 0x00, 0x18, 0x00, 0x0C, 0x00, 0x06,
     0x00, 0x03, 0x00, 0x01, 0x80, 0x00, 0xC0, 0x00, 0x60, 0x00, 0x30,
     0x00, 0x18, 0x00, 0x0C, 0x00, 0x06, 0x00, 0x03, 0x80, 0x01},
    {0x00, 0x03, 0x00, 0x06, 0x00, 0x0C, 0x00, 0x18, 0x00, 0x30, 0x00,
     0x60, 0x00, 0xC0, 0x01, 0x80, 0x03, 0x00, 0x06, 0x00, 0x0C, 0x00,
     0x18, 0x00, 0x30, 0x00, 0x60, 0x00, 0xC0, 0x00, 0x80, 0x01},
    {0x01, 0x80, 0x01, 0x80, 0x01, 0x80, 0x01, 0x80, 0x01, 0x80, 0x01,
     0x80, 0x01, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x80, 0x01, 0x80,
     0x01, 0x80, 0x01, 0x80, 0x01, 0x80, 0x01, 0x80, 0x01, 0x80},
    {0xC0, 0x03, 0x60, 0x06, 0x30, 0x0C, 0x18, 0x18, 0x0C, 0x30, 0x06,
     0x60, 0x03, 0xC0, 0x01, 0x80, 0x03, 0xC0, 0x06, 0x60, 0x0C, 0x30,
     0x18, 0x18, 0x30, 0x0C, 0x60, 0x06, 0xC0, 0x03, 0x80, 0x01},
};

BYTE* RowOf(SURFOBJ* so, LONG y) {
    // lDelta is negative for a bottom-up bitmap, so the offset has to stay signed; pvScan0 is the
    // top row either way.
    return static_cast<BYTE*>(so->pvScan0) + ptrdiff_t(y) * so->lDelta;
}

DWORD AbsDelta(const SURFOBJ* so) {
    // Negated in 64 bits because the lowest LONG has no positive counterpart.
    return so->lDelta < 0 ? DWORD(-int64_t(so->lDelta)) : DWORD(so->lDelta);
}

// Bytes of one row of a top-down bitmap, or 0 when it does not fit.
uint64_t BitmapStride(uint64_t width, ULONG format) {
    // Rows are padded to 4 bytes: 5 pixels at 24 bits are 15 bytes, stored as 16. Formats other
    // than 1, 8 and 24 bits give 0, which CreateLockedBitmap takes as a refusal.
    switch (format) {
        case BMF_1BPP:
            return (width + 31) / 32 * 4;
        case BMF_8BPP:
            return (width + 3) / 4 * 4;
        case BMF_24BPP:
            return (3 * width + 3) / 4 * 4;
        default:
            return 0;
    }
}

BOOL RealizeRasterBrush(PdevContext* pdev, BRUSHOBJ* bo, SURFOBJ* pattern, SURFOBJ* mask,
                        ULONG hatch) {
    RasterBrush head{};
    std::vector<BYTE> maskRows;
    if (hatch < kHatchStyles) {
        head.kind = kRasterHatchBrush;
        // A hatch without a pattern surface gets size 0, and BuildScaledPatternSurface then
        // returns nothing for it.
        head.width = DWORD(pattern ? pattern->sizlBitmap.cx : 0);
        head.height = DWORD(pattern ? pattern->sizlBitmap.cy : 0);
    } else if ((hatch & 0xFF000000u) == 0x80000000u) {
        // A request to dither a solid colour: the flag over a 24-bit colour.
        // The engine marks a pattern brush with every bit set, which is not
        // one; taking it for a dither would tile patterns 32 pixels wide.
        head.kind = kRasterDitherBrush;
        head.width = head.height = 32;
    } else {
        if (!pattern) return FALSE;
        head.kind = kRasterPatternBrush;
        head.width = DWORD(pattern->sizlBitmap.cx);
        head.height = DWORD(pattern->sizlBitmap.cy);
        // With kRasterNoRopSplit set the mask is kept at its own size. Otherwise it grows by the
        // factor BuildScaledPatternSurface uses for the pattern. The factor can be 0, which the
        // test below turns into a brush without a mask.
        const LONG f = (pdev->rasterHookFlags & kRasterNoRopSplit) ? 1 : PatternScaleFactor(pdev);
        // A mask that cannot be magnified leaves the brush without one.
        const uint64_t mw = mask ? uint64_t(f) * uint64_t(mask->sizlBitmap.cx) : 0;
        const uint64_t mh = mask ? uint64_t(f) * uint64_t(mask->sizlBitmap.cy) : 0;
        // The stored stride is the mask's own stride times the factor, which may be wider than the
        // enlarged row needs. An 8 x 8 mask with 4-byte rows at factor 4 becomes 32 pixels wide:
        // each row holds 4 bytes of pixels in a stride of 16, and the rest stays zero.
        const uint64_t stride = mask ? uint64_t(f) * AbsDelta(mask) : 0;
        if (mask && f >= 1 && mw && mh && stride >= BitmapStride(mw, BMF_1BPP) &&
            stride * mh <= kMaxPatternBytes && mw <= 0x7FFFFFFF && mh <= 0x7FFFFFFF) {
            SURFOBJ* big = CreateLockedBitmap(LONG(mw), LONG(mh), BMF_1BPP);
            RECTL dst{0, 0, LONG(mw), LONG(mh)};
            RECTL src{0, 0, mask->sizlBitmap.cx, mask->sizlBitmap.cy};
            POINTL org{0, 0};
            if (big && EngStretchBlt(big, mask, nullptr, nullptr, nullptr, nullptr, &org, &dst,
                                     &src, nullptr, WHITEONBLACK)) {
                maskRows.assign(size_t(stride * mh), 0);
                const size_t take = size_t(BitmapStride(mw, BMF_1BPP));
                for (LONG y = 0; y < LONG(mh); ++y)
                    std::memcpy(maskRows.data() + size_t(stride) * size_t(y), RowOf(big, y), take);
                head.maskStride = DWORD(stride);
                head.maskBytes = DWORD(maskRows.size());
            }
            DeleteLockedSurface(big);
        }
    }
    // The mask rows share the brush's allocation and sit right behind the structure, so maskBits
    // points into the same block and is never freed on its own.
    auto* rb = static_cast<RasterBrush*>(
        BRUSHOBJ_pvAllocRbrush(bo, ULONG(sizeof(RasterBrush) + maskRows.size())));
    if (!rb) return FALSE;
    *rb = head;
    if (!maskRows.empty()) {
        rb->maskBits = reinterpret_cast<BYTE*>(rb) + sizeof(RasterBrush);
        std::memcpy(rb->maskBits, maskRows.data(), maskRows.size());
    }
    return TRUE;
}

// Builds a self-contained brush: RealizedBrush, then dataBytes of rows, then the palette at
// paletteOffset. Sizes are worked out and checked in 64 bits before anything is allocated, and
// direct-colour pixels are converted first, so a brush that is refused has allocated nothing from
// the engine.
BOOL RealizeVectorBrush(PdevContext* pdev, BRUSHOBJ* bo, SURFOBJ* pattern, XLATEOBJ* xlate,
                        ULONG hatch) {
    const bool isHatch = hatch < kHatchStyles;
    if (!pattern && !isHatch) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD format = 0, width = 16, height = 16;
    if (!isHatch) {
        width = DWORD(pattern->sizlBitmap.cx);
        height = DWORD(pattern->sizlBitmap.cy);
        switch (pattern->iBitmapFormat) {
            case BMF_1BPP:
            case BMF_4BPP:
            case BMF_8BPP:
                // The BMF value is kept as it is and compared with the kBrush constants below, so
                // the two sets have to agree for 1, 4 and 8 bits.
                format = pattern->iBitmapFormat;
                break;
            case BMF_16BPP:
            case BMF_24BPP:
            case BMF_32BPP:
                format = kBrush24Bit;
                break;
            default:
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
        }
    } else {
        format = kBrush1Bit;
    }
    // A pattern without pixels is not realised: it would tile by zero.
    if (width == 0 || height == 0 || LONG(width) < 0 || LONG(height) < 0) return FALSE;
    // Row bytes as stored, counted wide: 3 x a 32-bit width does not fit 32 bits.
    const uint64_t w64 = width;
    // Brush rows are padded to 2 bytes, not to the 4 of a bitmap. 17 pixels at 1 bit take 4 bytes,
    // 5 pixels at 8 bits take 6, and 5 pixels at 24 bits take 16.
    const uint64_t stride = format == kBrush1Bit   ? (w64 + 15) / 16 * 2
                            : format == kBrush4Bit ? (w64 + 3) / 4 * 2
                            : format == kBrush8Bit ? (w64 + 1) / 2 * 2
                                                   : (3 * w64 + 1) / 2 * 2;
    const uint64_t dataBytes = stride * height;
    DWORD paletteCount = 0;
    const ULONG* table = nullptr;
    if (format != kBrush24Bit && xlate && (xlate->flXlate & XO_TABLE)) {
        table = XLATEOBJ_piVector(xlate);
        paletteCount = table ? xlate->cEntries : 0;
    }
    // A hatch has two colours whatever the translation offers; entries without a table value are
    // set to 0 below.
    if (isHatch) paletteCount = 2;
    const uint64_t total = sizeof(RealizedBrush) + dataBytes + 4ull * paletteCount;
    if (dataBytes == 0 || total > kMaxPatternBytes) return FALSE;

    // Direct-colour patterns become 3-byte RGB rows first.
    std::vector<BYTE> rgb;
    if (!isHatch && format == kBrush24Bit) {
        rgb.assign(size_t(dataBytes), 0);
        const ULONG f = pattern->iBitmapFormat;
        // Only 24-bit rows are translated a row at a time. 16-bit and 32-bit pixels go through
        // XLATEOBJ_iXlate one by one, and without a translation object their raw value is used.
        const DWORD mode = f == BMF_24BPP ? GetXlateRgbMode(xlate, f) : kXlateNone;
        for (DWORD y = 0; y < height; ++y) {
            const BYTE* s = RowOf(pattern, LONG(y));
            BYTE* d = rgb.data() + size_t(stride) * y;
            if (f == BMF_24BPP) {
                if (mode != kXlateNone)
                    TranslateRowToRgb(s, d, xlate, mode, f, width);
                else
                    std::memcpy(d, s, 3 * size_t(width));
                continue;
            }
            for (DWORD x = 0; x < width; ++x) {
                ULONG v;
                if (f == BMF_16BPP)
                    v = ULONG(s[2 * x] | s[2 * x + 1] << 8);
                else
                    std::memcpy(&v, s + 4 * size_t(x), 4);
                const ULONG c = xlate ? XLATEOBJ_iXlate(xlate, v) : v;
                // The low byte goes first: a colour of 0x00C08040 is stored as 40, 80, C0.
                d[3 * x] = BYTE(c);
                d[3 * x + 1] = BYTE(c >> 8);
                d[3 * x + 2] = BYTE(c >> 16);
            }
        }
    }

    auto* rb = static_cast<RealizedBrush*>(BRUSHOBJ_pvAllocRbrush(bo, ULONG(total)));
    if (!rb) return FALSE;
    rb->width = width;
    rb->height = height;
    rb->format = format;
    rb->dataBytes = DWORD(dataBytes);
    rb->paletteCount = paletteCount;
    rb->paletteOffset = DWORD(sizeof(RealizedBrush) + dataBytes);
    rb->hatchStyle = hatch;
    // Taken only once the allocation has succeeded, so a failed realisation uses up no id.
    rb->brushId = pdev->nextBrushId++;
    rb->marker[2] = 1;
    // The low 16 bits with their bytes swapped, for big-endian output: a height of 300 is 0x012C
    // and is stored as 0x2C01. The height and width fields keep the full values.
    rb->heightBE = WORD((height >> 8 & 0xFF) | (height & 0xFF) << 8);
    rb->widthBE = WORD((width >> 8 & 0xFF) | (width & 0xFF) << 8);
    for (DWORD i = 0; i < paletteCount; ++i)
        rb->SetPaletteEntry(i, table && i < xlate->cEntries ? table[i] : 0);
    // Hatches take their rows from the table and direct-colour patterns from the converted copy.
    // For indexed patterns this stays null, which leaves the pattern surface as the source.
    const BYTE* bits = isHatch ? kHatchBits[hatch] : (rgb.empty() ? nullptr : rgb.data());
    ConvertBrushPattern(pattern, bits, rb);
    return TRUE;
}

}  // namespace

LONG PatternScaleFactor(const PdevContext* pdev) {
    const LONG q = pdev->devmode.dm.dmPrintQuality;
    // One pattern pixel covers 1/150 inch: 600 dpi gives 4, 300 gives 2. Zero or negative
    // qualities, such as the symbolic DMRES values, count as 600 dpi. Below 150 the result is 0
    // and below 300 at most 1, which BuildScaledPatternSurface treats as nothing to magnify.
    return q <= 0 ? 4 : q / 150;
}

// Returns a top-down bitmap, already locked, that the caller releases with DeleteLockedSurface.
// Null for an empty size, a format BitmapStride does not know, or more than kMaxPatternBytes.
SURFOBJ* CreateLockedBitmap(LONG width, LONG height, ULONG format) {
    if (width <= 0 || height <= 0) return nullptr;
    const uint64_t stride = BitmapStride(uint64_t(width), format);
    if (!stride || stride * uint64_t(height) > kMaxPatternBytes) return nullptr;
    HBITMAP bm = EngCreateBitmap(SIZEL{width, height}, LONG(stride), format, BMF_TOPDOWN, nullptr);
    if (!bm) return nullptr;
    SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(bm));
    // Without a lock there is no SURFOBJ to hand out, so the bitmap has to be deleted here.
    if (!so) EngDeleteSurface(reinterpret_cast<HSURF>(bm));
    return so;
}

void DeleteLockedSurface(SURFOBJ* so) {
    if (!so) return;
    // The handle is read before the unlock, after which the SURFOBJ may no longer be used.
    HSURF h = so->hsurf;
    EngUnlockSurface(so);
    EngDeleteSurface(h);
}

// Magnifies the top-left 1/factor of the surface over the whole of it, in place. Each pixel there
// becomes a block of factor x factor pixels.
BOOL ScalePatternSurface(SURFOBJ* so, LONG factor) {
    if (!so || !so->pvScan0 || factor <= 1) return FALSE;
    const ULONG f = so->iBitmapFormat;
    if (f != BMF_1BPP && f != BMF_8BPP && f != BMF_24BPP) return FALSE;
    const LONG W = so->sizlBitmap.cx, H = so->sizlBitmap.cy;
    const LONG w = W / factor, h = H / factor;
    if (w <= 0 || h <= 0) return FALSE;
    // From the last pixel backwards every block lies at or after its source
    // pixel, so the top-left pixels are read before they are overwritten.
    for (LONG y = H - 1; y >= 0; --y) {
        const BYTE* s = RowOf(so, y / factor);
        BYTE* d = RowOf(so, y);
        for (LONG x = W - 1; x >= 0; --x) {
            const LONG sx = x / factor;
            // Leaves pixels beyond the last whole block alone: with W 10 and factor 4 the source
            // is 2 pixels wide, so columns 8 and 9 keep what they had.
            if (x / factor >= w || y / factor >= h) continue;
            switch (f) {
                case BMF_1BPP: {
                    // The leftmost pixel is the high bit: x 10 lies in byte 1 under the mask 0x20.
                    const BYTE bit = BYTE(0x80 >> (x & 7));
                    if ((s[sx >> 3] >> (7 - (sx & 7))) & 1)
                        d[x >> 3] |= bit;
                    else
                        d[x >> 3] &= BYTE(~bit);
                    break;
                }
                case BMF_8BPP:
                    d[x] = s[sx];
                    break;
                default:
                    // memmove, because at the top-left pixel source and destination are the same
                    // address.
                    std::memmove(d + 3 * size_t(x), s + 3 * size_t(sx), 3);
                    break;
            }
        }
    }
    return TRUE;
}

// Makes one magnified tile of the brush, owned by the caller. The surface is made at the magnified
// size and filled with the plain brush from 0,0, so its top-left corner holds one whole pattern,
// which ScalePatternSurface then spreads out. An 8 x 8 pattern at 600 dpi fills 32 x 32 with 16
// copies, and the first of them grows to cover the rest. `origin` is reset even when the result is
// null.
SURFOBJ* BuildScaledPatternSurface(PdevContext* pdev, RasterBrush* brush, BRUSHOBJ* bo,
                                   XLATEOBJ* xlate, POINTL* origin, ULONG format) {
    if (origin) *origin = POINTL{0, 0};
    if (!brush || !bo || brush->width == 0 || brush->height == 0) return nullptr;
    const LONG a = PatternScaleFactor(pdev);
    const uint64_t W = uint64_t(a > 0 ? a : 0) * brush->width;
    const uint64_t H = uint64_t(a > 0 ? a : 0) * brush->height;
    if (a <= 1 || W > 0x7FFFFFFF || H > 0x7FFFFFFF) return nullptr;
    SURFOBJ* so = CreateLockedBitmap(LONG(W), LONG(H), format);
    if (!so) return nullptr;
    RECTL all{0, 0, LONG(W), LONG(H)};
    POINTL zero{0, 0};
    if (!EngBitBlt(so, nullptr, nullptr, nullptr, xlate, &all, nullptr, nullptr, bo, &zero,
                   0xF0F0) ||
        !ScalePatternSurface(so, a)) {
        DeleteLockedSurface(so);
        return nullptr;
    }
    return so;
}

// Covers `area` with copies of the pattern, cutting the blits at pattern edges. An empty area
// draws nothing and returns FALSE, and a failed blit stops the loop with the earlier tiles already
// drawn.
BOOL TilePatternSurface(SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, const RECTL* area,
                        LONG originX, LONG originY, ROP4 rop4, DWORD maskMode) {
    if (!target || !pattern || !area) return FALSE;
    const LONG pw = pattern->sizlBitmap.cx, ph = pattern->sizlBitmap.cy;
    if (pw <= 0 || ph <= 0) return FALSE;
    BOOL result = FALSE;
    for (LONG y = area->top; y < area->bottom;) {
        const LONG py = PositiveMod(int64_t(originY) + y, ph);
        const LONG y2 = LONG(std::min<int64_t>(int64_t(y) + (ph - py), area->bottom));
        for (LONG x = area->left; x < area->right;) {
            // The origin is added to the target position, and the modulus stays non-negative for
            // positions left of zero. With origin 0 and a 32-pixel pattern, an area from 40 to 100
            // starts at pattern column 8 and is drawn as 40 to 64, 64 to 96 and 96 to 100. As px
            // is below pw, each step moves on by at least one pixel.
            const LONG px = PositiveMod(int64_t(originX) + x, pw);
            const LONG x2 = LONG(std::min<int64_t>(int64_t(x) + (pw - px), area->right));
            RECTL tile{x, y, x2, y2};
            POINTL src{px, py};
            // With kTileMaskAtArea the mask is laid out in target coordinates; otherwise it
            // repeats along with the pattern and is read at the same offset.
            POINTL mp = maskMode == kTileMaskAtArea ? POINTL{x, y} : POINTL{px, py};
            result = EngBitBlt(target, pattern, mask, nullptr, nullptr, &tile, &src,
                               mask ? &mp : nullptr, nullptr, nullptr, rop4);
            if (!result) return FALSE;
            x = x2;
        }
        y = y2;
    }
    return result;
}

BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ* bo, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask,
                              XLATEOBJ* xlate, ULONG hatch) {
    PdevContext* pdev = CheckedPdev(target);
    if (!pdev || !bo) return FALSE;
    // The raster path takes no colour translation here; BuildScaledPatternSurface is given one
    // when it draws the pattern. The vector path bakes the colours in now and has no use for the
    // mask.
    if (pdev->rasterMode == 1) return RealizeRasterBrush(pdev, bo, pattern, mask, hatch);
    return RealizeVectorBrush(pdev, bo, pattern, xlate, hatch);
}

}  // namespace pclscript
