/*
 * Turns drawing state from the Windows graphics engine (brushes, pens, dashes, raster operations,
 * transparency, clips) into PCL XL attributes and operators, and fills rectangles with the result.
 * PdevContext keeps a record of what the printer was last told, and most setters compare the
 * wanted value with that record and send only a difference. ResetPdlPageState has to run before
 * the drawing of a page so that the record does not claim settings the page lacks. Changing the
 * colour space drops the record of the chosen pen and brush, so pattern definitions restore the
 * colour space first and select their brush last. The fill functions at the end set brush, pen,
 * raster operation and transparency, then draw; FillClipWithBrush does this over a whole clip
 * region.
 */
#include "pclscript/pclxl/gstate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pclscript/job/output.h"
#include "pclscript/pclxl/encode.h"
#include "pclscript/pclxl/image.h"
#include "pclscript/pclxl/path.h"

namespace pclscript {

using pxl::Writer;
namespace attr = pxl::attr;
namespace op = pxl::op;

const BYTE kMixToRop3[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                             0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};
const BYTE kMixToSourceRop3[16] = {0xFF, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                   0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};

namespace {

// Lies outside the values the setters compare with it: joins run 0 to 3, caps 0 to 2, and the fill
// and clip modes are 0 or 1. The first comparison after a reset therefore differs and the setting
// is sent.
constexpr BYTE kUnknownByte = 0xFF;
constexpr WORD kUnknownTxMode = 0xFFFF;
// The raster operation a page is taken to start with. WriteRop sends nothing for 0xFC until some
// other operation has been sent.
constexpr DWORD kDefaultRop = 0xFC;
// The marks saying which pen and brush the printer has selected. RestorePageColorSpace clears them
// together.
constexpr DWORD kSourceBits =
    kPdlNullPen | kPdlSolidPen | kPdlNullBrush | kPdlSolidBrush | kPdlPatternBrush;

// Appends only the colour attribute; the caller adds the operator that uses it. A COLORREF holds
// red in its lowest byte, so 0x0000FF goes out as 255, 0, 0.
void AppendColor(Writer& w, const PdevContext* pdev, COLORREF color) {
    if (IsGrayOutput(pdev)) {
        w.UByte(GrayOfColor(pdev, color)).Attr(attr::kGrayLevel);
    } else {
        const BYTE rgb[3] = {BYTE(color), BYTE(color >> 8), BYTE(color >> 16)};
        w.UByteArray(rgb, 3).Attr(attr::kRgbColor);
    }
}

// Converting an out-of-range double to an integer is undefined in C++, so the limits are tested
// first. The negated comparison also catches NaN, which becomes 0. Other values are cut toward
// zero: 2.9 gives 2 and -2.9 gives -2.
LONG ClampToLong(double v) {
    if (!(v > -2147483648.0)) return v != v ? 0 : LONG(-2147483647 - 1);
    if (v >= 2147483647.0) return 2147483647;
    return static_cast<LONG>(v);
}

LONG Clamp(LONG v, LONG lo, LONG hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

BYTE ColorDepthOf(DWORD format) {
    switch (format) {
        case kBrush1Bit:
            return pxl::kDepth1;
        case kBrush4Bit:
            return pxl::kDepth4;
        // 24-bit brushes land here as well, because the depth counts bits per colour component and
        // not per pixel.
        default:
            return pxl::kDepth8;
    }
}

// Gives the bits of a palette index, from which WritePaletteColorSpace derives the palette size: 1
// gives 2 entries, 4 gives 16 and 8 gives 256.
int DepthBitsOf(DWORD format) {
    switch (format) {
        case kBrush1Bit:
            return 1;
        case kBrush4Bit:
            return 4;
        default:
            return 8;
    }
}

}  // namespace

void ResetPdlPageState(PdevContext* pdev) {
    // Only the low twelve flag bits belong to the page; higher ones survive. The page counts as
    // clipped to itself from the start, so a null clip sends nothing until another clip has been
    // set.
    pdev->pdlStateFlags = (pdev->pdlStateFlags & ~0xFFFu) | kPdlPageClip;
    pdev->pdlLineJoin = kUnknownByte;
    pdev->pdlLineCap = kUnknownByte;
    pdev->pdlMiterLimit = -1;
    pdev->pdlPenWidth = 0;
    pdev->pdlTextFlags = 0;
    pdev->pdlClipId = 0;
    pdev->pdlClipBounds = RECTL{0, 0, 0, 0};
    // The buffer is owned by the context. Pointer, length and capacity are cleared together so
    // that nothing later writes into freed memory; the pointer must be null or a live allocation
    // on entry.
    if (pdev->clipPathBytes) GlobalFree(pdev->clipPathBytes);
    pdev->clipPathBytes = nullptr;
    pdev->clipPathLength = 0;
    pdev->clipPathCapacity = 0;
    pdev->pdlRop = kDefaultRop;
    // A new page may start from the printer's defaults: the fill mode and the
    // transparency modes are sent again at their first use.
    pdev->pdlFillMode = kUnknownByte;
    pdev->pdlClipMode = kUnknownByte;
    pdev->pdlSourceTxMode = kUnknownTxMode;
    pdev->pdlPatternTxMode = kUnknownTxMode;
    pdev->nextBrushId = 1;
    pdev->patternSlot = 0;
    std::memset(pdev->patternBrushIds, 0, sizeof(pdev->patternBrushIds));
    pdev->pdlPatternId = 0;
}

// Colour attributes, palettes, colour spaces and pattern rows all depend on this answer, so it
// must stay the same between selecting a colour space and sending colours for it.
bool IsGrayOutput(const PdevContext* pdev) {
    if (pdev->ditherMatrix && (pdev->ditherFlags & (kDitherGray2 | kDitherGray4))) return true;
    return pdev->devmode.priv.colorMode == 1 && (pdev->modelCaps & kCapColorManagement);
}

// Weighted mean of the three components. Dividing by the sum of the weights means they need not
// add up to a fixed total: with weights 30, 59 and 11, pure red gives 255 * 30 / 100 = 76. A sum
// of zero or less gives black and avoids the division.
BYTE GrayOf(const PdevContext* pdev, BYTE r, BYTE g, BYTE b) {
    const int64_t sum = int64_t(pdev->grayWeightRed) + pdev->grayWeightGreen + pdev->grayWeightBlue;
    if (sum <= 0) return 0;
    const int64_t v = (int64_t(r) * pdev->grayWeightRed + int64_t(g) * pdev->grayWeightGreen +
                       int64_t(b) * pdev->grayWeightBlue) /
                      sum;
    return static_cast<BYTE>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Sends the attribute without an operator, so the caller must follow it with one that takes a
// colour.
BOOL WriteColorAttribute(PdevContext* pdev, COLORREF color) {
    Writer w(pdev);
    AppendColor(w, pdev, color);
    return w.Send();
}

BOOL SetBrushColor(PdevContext* pdev, COLORREF color) {
    // The colour alone is not enough: after a null or pattern brush the solid mark is gone, and
    // the same colour has to be sent again.
    if ((pdev->pdlStateFlags & kPdlSolidBrush) && pdev->pdlBrushColor == color) return TRUE;
    Writer w(pdev);
    AppendColor(w, pdev, color);
    w.Op(op::kSetBrushSource);
    if (!w.Send()) return FALSE;
    // The record changes only after a successful send, so a failed one is tried again next time.
    // The mask clears the other brush marks, leaving one kind of brush in force, and does not
    // touch the pen marks in the low four bits.
    pdev->pdlStateFlags = (pdev->pdlStateFlags & ~0xD0u) | kPdlSolidBrush;
    pdev->pdlBrushColor = color;
    return TRUE;
}

BOOL SetNullBrush(PdevContext* pdev) {
    if (pdev->pdlStateFlags & kPdlNullBrush) return TRUE;
    Writer w(pdev);
    w.UByte(0).Attr(attr::kNullBrush).Op(op::kSetBrushSource);
    if (!w.Send()) return FALSE;
    pdev->pdlStateFlags = (pdev->pdlStateFlags & ~0xE0u) | kPdlNullBrush;
    return TRUE;
}

BOOL SetPenColor(PdevContext* pdev, COLORREF color) {
    if ((pdev->pdlStateFlags & kPdlSolidPen) && pdev->pdlPenColor == color) return TRUE;
    Writer w(pdev);
    AppendColor(w, pdev, color);
    w.Op(op::kSetPenSource);
    if (!w.Send()) return FALSE;
    pdev->pdlPenColor = color;
    // Same scheme as for the brush, but within the low four bits, so pen and brush are tracked
    // independently.
    pdev->pdlStateFlags = (pdev->pdlStateFlags & ~0xDu) | kPdlSolidPen;
    return TRUE;
}

BOOL SetNullPen(PdevContext* pdev) {
    if (pdev->pdlStateFlags & kPdlNullPen) return TRUE;
    Writer w(pdev);
    w.UByte(0).Attr(attr::kNullPen).Op(op::kSetPenSource);
    if (!w.Send()) return FALSE;
    pdev->pdlStateFlags = (pdev->pdlStateFlags & ~0xEu) | kPdlNullPen;
    return TRUE;
}

// Windows stores either a resolution or one of its negative quality codes in dmPrintQuality. Codes
// and zero are taken as 600 dpi.
LONG PrinterDpi(const PdevContext* pdev) {
    const LONG q = pdev->devmode.dm.dmPrintQuality;
    return q > 0 ? q : 600;
}

namespace {

// Fine mode prints every pattern pixel for pixel.
bool FinePatterns(const PdevContext* pdev) {
    const PrivateDevmode& priv = pdev->devmode.priv;
    return (priv.modelFeatures2 & MF2_FINE_MODE) && priv.fineMode;
}

}  // namespace

// Patterns are laid out for 150 dpi and enlarged by a whole factor so their cells keep a visible
// size: 600 dpi gives 4, 300 gives 2, and anything under 300 gives 1.
LONG PatternMagnification(const PdevContext* pdev) {
    if (FinePatterns(pdev)) return 1;
    const LONG f = PrinterDpi(pdev) / 150;
    return f < 1 ? 1 : f;
}

// Sends a palette with exactly 2^depthBits entries whatever the count given: 4 bits make 16 bytes
// in gray or 48 in colour. The depth limit of 8 also keeps the data within its 768-byte buffer.
BOOL WritePaletteColorSpace(PdevContext* pdev, const DWORD* entries, DWORD count, int depthBits) {
    if (depthBits < 1 || depthBits > 8) return FALSE;
    const bool gray = IsGrayOutput(pdev);
    const DWORD n = 1u << depthBits;
    BYTE data[256 * 3];
    DWORD len = 0;
    for (DWORD i = 0; i < n; ++i) {
        // Missing entries, or a null table, are filled with white.
        const DWORD c = entries && i < count ? entries[i] : 0xFFFFFF;
        if (gray) {
            data[len++] = GrayOfColor(pdev, c);
        } else {
            data[len++] = BYTE(c);
            data[len++] = BYTE(c >> 8);
            data[len++] = BYTE(c >> 16);
        }
    }
    Writer w(pdev);
    w.UByte(gray ? pxl::kColorSpaceGray : pxl::kColorSpaceRgb).Attr(attr::kColorSpace);
    w.UByte(pxl::kPaletteDepth8).Attr(attr::kPaletteDepth);
    w.UByteArray(data, len).Attr(attr::kPaletteData).Op(op::kSetColorSpace);
    return w.Send();
}

// Ends the use of an indexed palette. The marks are dropped even when the send fails, so the next
// pen or brush is sent again in either case.
BOOL RestorePageColorSpace(PdevContext* pdev) {
    Writer w(pdev);
    w.UByte(IsGrayOutput(pdev) ? pxl::kColorSpaceGray : pxl::kColorSpaceRgb)
        .Attr(attr::kColorSpace)
        .Op(op::kSetColorSpace);
    // The sources are chosen again after a change of colour space.
    pdev->pdlStateFlags &= ~kSourceBits;
    return w.Send();
}

// Defines the brush as a printer raster pattern and leaves it selected as the brush source. The
// order is palette, pattern header, raw rows, end of pattern, page colour space, selection. The
// definition is sent on each call, even when the same brush was used just before.
BOOL DefineRasterPatternBrush(PdevContext* pdev, RealizedBrush* brush, BOOL transparent) {
    // Slots are used in a ring, so ids stay within kPatternSlots values starting at
    // kFirstPatternId, and a pattern that comes round again replaces the oldest one.
    const DWORD slot = pdev->patternSlot < kPatternSlots ? pdev->patternSlot : 0;
    pdev->patternBrushIds[slot] = brush->brushId;
    const LONG id = LONG(slot) + kFirstPatternId;
    pdev->patternSlot = slot + 1 == kPatternSlots ? 0 : slot + 1;
    pdev->pdlPatternId = DWORD(id);

    const LONG width = LONG(brush->width);
    const LONG height = LONG(brush->height);
    if (width <= 0 || height <= 0) return TRUE;
    const DWORD format = brush->format;
    const bool gray = IsGrayOutput(pdev);
    const DWORD w = DWORD(width);
    DWORD sentRow = 0;
    // Rows go out padded to four bytes. A 1-bit row of 33 pixels takes 8 bytes, a 4-bit row of 9
    // takes 8, an 8-bit row of 10 takes 12. A 24-bit row of 5 takes 16 in colour but 8 in gray,
    // where a pixel shrinks to one byte.
    switch (format) {
        case kBrush1Bit:
            sentRow = (w + 31) / 32 * 4;
            break;
        case kBrush4Bit:
            sentRow = (w + 7) / 8 * 4;
            break;
        case kBrush8Bit:
            sentRow = (w + 3) / 4 * 4;
            break;
        case kBrush24Bit:
            sentRow = gray ? (w + 3) / 4 * 4 : (3 * uint64_t(w) + 3) / 4 * 4;
            break;
        default:
            return FALSE;
    }
    const DWORD stride = BrushRowStride(format, w);
    // The rows are read straight from the brush's memory below, so the stated size must cover all
    // of them first.
    if (uint64_t(stride) * DWORD(height) > brush->dataBytes) return FALSE;
    const uint64_t total = uint64_t(sentRow) * DWORD(height);
    // The byte count travels in a 32-bit length and the dimensions in 16-bit attributes; larger
    // values would be cut short.
    if (total > 0xFFFFFFFFu || width > 0xFFFF || height > 0xFFFF) return FALSE;

    const bool indexed = format != kBrush24Bit;
    // In transparent mode white pattern pixels leave the page showing, so the background entry of
    // a hatch is made white. This changes the realized brush itself, and the change lasts beyond
    // this call.
    if (indexed && brush->hatchStyle < kHatchStyles && transparent && brush->paletteCount > 0)
        brush->SetPaletteEntry(0, 0xFFFFFF);

    LONG factor = PatternMagnification(pdev);
    if (format == kBrush1Bit && brush->hatchStyle < kHatchStyles && !FinePatterns(pdev)) {
        // A hatch keeps the size its cell has at 200 dpi, finer than the
        // other patterns: 3 times at 600 dpi, rounded to the nearest.
        factor = (PrinterDpi(pdev) * 30 / 600 + 5) / 10;
        if (factor < 1) factor = 1;
    }
    if (format == kBrush1Bit && brush->hatchStyle >= kHatchStyles && brush->uniform) factor = 1;
    // Computed in 64 bits so the product cannot wrap before the test against the 16-bit
    // destination size. An 8-pixel pattern at factor 4 covers 32 printer pixels.
    const int64_t dw = int64_t(width) * factor;
    const int64_t dh = int64_t(height) * factor;
    if (dw > 0xFFFF || dh > 0xFFFF) return FALSE;

    // Room for 256 entries. SelectFillBrush and FillRectWithPatternBrush refuse brushes with a
    // larger paletteCount before coming here, and a new caller must do the same.
    DWORD palette[256];
    const DWORD colors = brush->CopyPalette(palette);
    // Pattern pixels are palette indexes, so the palette has to be in force before the pattern
    // begins.
    if (indexed && !WritePaletteColorSpace(pdev, palette, colors, DepthBitsOf(format)))
        return FALSE;
    Writer w1(pdev);
    w1.UByte(indexed ? pxl::kMappingIndexed : pxl::kMappingDirect).Attr(attr::kColorMapping);
    w1.UByte(ColorDepthOf(format)).Attr(attr::kColorDepth);
    w1.UInt16(width).Attr(attr::kSourceWidth);
    w1.UInt16(height).Attr(attr::kSourceHeight);
    w1.UInt16Xy(dw, dh).Attr(attr::kDestinationSize);
    w1.SInt16(id).Attr(attr::kPatternDefineId);
    w1.UByte(gray ? 1 : 0).Attr(attr::kPatternPersistence);
    w1.Op(op::kBeginRastPattern);
    w1.UInt16(0).Attr(attr::kStartLine);
    w1.UInt16(height).Attr(attr::kBlockHeight);
    w1.UByte(pxl::kCompressNone).Attr(attr::kCompressMode);
    // Exactly this many raw bytes must follow. With fewer or more, the printer would read
    // operators as pixels or pixels as operators.
    w1.Op(op::kReadRastPattern).EmbeddedLength(DWORD(total));
    if (!w1.Send()) return FALSE;

    BYTE* row = static_cast<BYTE*>(GlobalAlloc(GPTR, sentRow));
    if (!row) return FALSE;
    BOOL ok = TRUE;
    for (LONG y = 0; y < height && ok; ++y) {
        const BYTE* src = brush->rows() + uint64_t(stride) * DWORD(y);
        // Clearing the row gives zero padding where the source row is shorter or the gray pixels
        // end early.
        std::memset(row, 0, sentRow);
        if (format == kBrush24Bit && gray) {
            for (DWORD x = 0; x < w; ++x)
                row[x] = GrayOf(pdev, src[3 * x], src[3 * x + 1], src[3 * x + 2]);
        } else {
            // Stored and sent rows may differ in length, so the shorter one limits the copy and
            // neither buffer is overrun.
            std::memcpy(row, src, stride < sentRow ? stride : sentRow);
        }
        ok = WriteSpoolBytes(pdev, row, sentRow);
    }
    GlobalFree(row);
    if (!ok) return FALSE;

    Writer w2(pdev);
    w2.Op(op::kEndRastPattern);
    if (!w2.Send()) return FALSE;
    // Must come before the selection below, since a new colour space drops the chosen sources.
    // Direct 24-bit patterns never changed the colour space and skip this.
    if (indexed && !RestorePageColorSpace(pdev)) return FALSE;
    Writer w3(pdev);
    w3.SInt16(id).Attr(attr::kPatternSelectId).Op(op::kSetBrushSource);
    if (!w3.Send()) return FALSE;
    // Removes the solid mark too, so a later SetBrushColor sends its colour even if it equals the
    // last solid one.
    pdev->pdlStateFlags = (pdev->pdlStateFlags & ~0x70u) | kPdlPatternBrush;
    return TRUE;
}

// An iSolidColor of 0xFFFFFFFF means the brush has no single colour and needs its realized
// pattern. A realization already attached to the brush is reused; otherwise the engine is asked
// for one.
BOOL SelectFillBrush(PdevContext* pdev, BRUSHOBJ* brush, BOOL transparent) {
    if (!brush) return FALSE;
    if (brush->iSolidColor != 0xFFFFFFFF) return SetBrushColor(pdev, brush->iSolidColor);
    auto* rb = static_cast<RealizedBrush*>(brush->pvRbrush ? brush->pvRbrush
                                                           : BRUSHOBJ_pvGetRbrush(brush));
    if (!rb || rb->paletteCount > 256) return FALSE;
    return DefineRasterPatternBrush(pdev, rb, transparent);
}

// Length rounded down: 3 and 4 give 5, 1 and 1 give 1. The squares add up to at most 2^63, which
// fits the unsigned sum. The floating-point root is only an estimate, and the two loops move it to
// the exact whole root.
LONG IntegerHypot(LONG dx, LONG dy) {
    const uint64_t sq = uint64_t(int64_t(dx) * dx) + uint64_t(int64_t(dy) * dy);
    uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<long double>(sq)));
    while (r * r > sq) --r;
    while ((r + 1) * (r + 1) <= sq) ++r;
    return r > 0x7FFFFFFF ? 0x7FFFFFFF : LONG(r);
}

// Measures the scale along the y axis only, so the result fits lines in other directions just as
// far as IsSimilarityTransform accepts the transform. Without a transform, or when applying it
// fails, the length is used as it is, cut to a whole number.
LONG TransformedLength(XFORMOBJ* xform, float length) {
    if (!xform) return ClampToLong(length);
    // The transform returns whole coordinates, so a probe of 10000 units keeps four decimals of
    // the scale. A scale of 2.5 gives 25000, and a length of 3 then becomes (75000 + 5000) / 10000
    // = 8, rounded from 7.5.
    POINTL in[2] = {{0, 0}, {0, 10000}};
    POINTL out[2] = {};
    if (!XFORMOBJ_bApplyXform(xform, XF_LTOL, 2, in, out)) return ClampToLong(length);
    const LONG h = IntegerHypot(out[1].x - out[0].x, out[1].y - out[0].y);
    return ClampToLong((double(h) * length + 5000.0) / 10000.0);
}

// Returns the height of the em square in device units, or -1 on failure. The matrix and
// fontEmUnits may already have been written when -1 comes back.
LONG GetFontTransformScale(PdevContext* pdev, FONTOBJ* font, XFORML* xform) {
    XFORMOBJ* xo = font ? FONTOBJ_pxoGetXform(font) : nullptr;
    if (!xo) return -1;
    XFORMOBJ_iGetXform(xo, xform);
    const IFIMETRICS* ifi = FONTOBJ_pifi(font);
    if (!ifi) return -1;
    pdev->fontEmUnits = WORD(ifi->fwdUnitsPerEm);
    POINTL in{0, ifi->fwdUnitsPerEm}, out{};
    if (!XFORMOBJ_bApplyXform(xo, XF_LTOL, 1, &in, &out)) return -1;
    return IntegerHypot(out.x, out.y);
}

// Tells whether the printer's round pen and own dashes can stand in for the transformed ones.
// Cosmetic lines pass at once, as their width is not transformed.
BOOL IsSimilarityTransform(PdevContext*, XFORMOBJ* xform, const LINEATTRS* la) {
    if (!la || !(la->fl & LA_GEOMETRIC) || !xform) return TRUE;
    XFORML m{};
    XFORMOBJ_iGetXform(xform, &m);
    // Differences below 0.0001 count as zero, because the scaled value is cut to a whole number.
    auto zero = [](double v) { return ClampToLong(v * 10000.0) == 0; };
    // Rotation with equal scaling has this form; the next test covers the same with a mirror
    // image.
    if (zero(m.eM11 - m.eM22) && zero(m.eM21 + m.eM12)) return TRUE;
    if (zero(m.eM11 + m.eM22) && zero(m.eM12 - m.eM21)) return TRUE;
    // A transform that stretches the pen a little more one way than another
    // (a page played into a cell of whole pixels) draws it as the printer's
    // round pen does when the two widths are less than half a pixel apart:
    // less than the rounding of the width the pen is sent with.
    const double a = m.eM11, b = m.eM12, c = m.eM21, d = m.eM22;
    const double squares = a * a + b * b + c * c + d * d;
    // The difference between the largest and smallest stretch of the matrix, from (s1 - s2)^2 =
    // s1^2 + s2^2 - 2 * s1 * s2, where s1 * s2 is the absolute determinant. Scales of 3 and 3.01
    // give 0.01, so a pen 40 wide differs by 0.4 pixel and passes, while one 60 wide differs by
    // 0.6 and fails. The max absorbs a tiny negative from rounding.
    const double spread = std::sqrt(std::max(0.0, squares - 2 * std::fabs(a * d - b * c)));
    const double width = std::fabs(double(la->elWidth.e));
    if (!std::isfinite(spread) || !std::isfinite(width) || !(spread * width < 0.5)) return FALSE;
    // The printer lays a dash style out in pixels along the line, each
    // element as long as the transform makes it up the page; the transform
    // makes a dash as long as it does along the line's own direction. A dash
    // style stays the printer's only where no direction moves any of its
    // dashes or gaps, nor the cycle they make, by half a pixel or more.
    if (la->pstyle && la->cstyle != 0) {
        double cycle = 0;
        // The cycle is at least as long as any single dash or gap, so testing it alone covers them
        // too.
        for (ULONG i = 0; i < la->cstyle; ++i) cycle += std::fabs(double(la->pstyle[i].e));
        if (!std::isfinite(cycle) || !(spread * cycle < 0.5)) return FALSE;
    }
    return TRUE;
}

BOOL SetPenWidth(PdevContext* pdev, XFORMOBJ* xform, FLOAT_LONG width, BOOL geometric) {
    // The width is a union: geometric pens store a float in world units, cosmetic pens a whole
    // number of device units.
    const LONG v = geometric ? TransformedLength(xform, width.e) : width.l;
    if (v != pdev->pdlPenWidth) {
        pdev->pdlPenWidth = v;
        Writer w(pdev);
        // The printer is given at least 1, so a zero-width pen still draws, while the record keeps
        // the unclamped value for comparison.
        w.UInt16(Clamp(v, 1, 0xFFFF)).Attr(attr::kPenWidth).Op(op::kSetPenWidth);
        w.Send();
    }
    return TRUE;
}

// Returns TRUE with an empty list for a solid line, and FALSE only when the style has too many
// elements for the 16-bit count.
BOOL PenDashes(const PdevContext* pdev, XFORMOBJ* xform, const LINEATTRS* la,
               std::vector<LONG>* out) {
    out->clear();
    if (!la || !la->pstyle || la->cstyle == 0) return TRUE;
    const bool geometric = (la->fl & LA_GEOMETRIC) != 0;
    double scale = 0;
    if (!geometric) {
        // A cosmetic cycle spans 8 mm whatever its units; a cycle of no
        // length has nothing to scale and is drawn solid.
        int64_t sum = 0;
        for (ULONG i = 0; i < la->cstyle; ++i) sum += la->pstyle[i].l;
        if (sum <= 0) return TRUE;
        // At 600 dpi the 8 mm cycle is about 189 pixels. A style of 3 and 1 has the sum 4 and a
        // scale of about 47.2, giving a dash of 141 and a gap of 47.
        scale = PrinterDpi(pdev) * 8.0 / 25.4 / double(sum);
    }
    if (la->cstyle > 0xFFFF) return FALSE;
    for (ULONG i = 0; i < la->cstyle; ++i) {
        LONG e;
        if (geometric) {
            e = xform ? TransformedLength(xform, la->pstyle[i].e) : ClampToLong(la->pstyle[i].e);
        } else {
            e = ClampToLong(scale * la->pstyle[i].l);
        }
        // An element that scales to zero becomes one pixel, so no dash or gap disappears.
        out->push_back(Clamp(e, 1, 0xFFFF));
    }
    return TRUE;
}

// Sends whichever of join, cap, miter limit, width and dashes differ from the record. A failed
// send stops the work, with the parts already sent recorded as such.
BOOL SetLineAttributes(PdevContext* pdev, XFORMOBJ* xform, const LINEATTRS* la) {
    if (!la) return FALSE;
    const bool geometric = (la->fl & LA_GEOMETRIC) != 0;
    if (geometric) {
        const BYTE join = la->iJoin == JOIN_ROUND ? 1 : (la->iJoin == JOIN_BEVEL ? 2 : 0);
        if (join != pdev->pdlLineJoin) {
            Writer w(pdev);
            w.UByte(join).Attr(attr::kLineJoinStyle).Op(op::kSetLineJoin);
            if (!w.Send()) return FALSE;
            pdev->pdlLineJoin = join;
        }
        const BYTE cap = la->iEndCap == ENDCAP_ROUND ? 1 : (la->iEndCap == ENDCAP_SQUARE ? 2 : 0);
        if (cap != pdev->pdlLineCap) {
            Writer w(pdev);
            w.UByte(cap).Attr(attr::kLineCapStyle).Op(op::kSetLineCap);
            if (!w.Send()) return FALSE;
            pdev->pdlLineCap = cap;
        }
        // The miter limit matters only to mitered joins. For the others it is left alone, and the
        // record still matches the printer.
        if (join == 0) {
            const LONG miter = ClampToLong(la->eMiterLimit);
            if (miter != pdev->pdlMiterLimit) {
                Writer w(pdev);
                w.UInt16(Clamp(miter, 0, 0xFFFF)).Attr(attr::kMiterLength).Op(op::kSetMiterLimit);
                if (!w.Send()) return FALSE;
                pdev->pdlMiterLimit = miter;
            }
        }
        SetPenWidth(pdev, xform, la->elWidth, TRUE);
    } else {
        // Cosmetic lines use join 3 and leave the cap as it was. Geometric joins are 0 to 2, so
        // the next geometric pen finds a difference and sends its join again.
        if (pdev->pdlLineJoin != 3) {
            Writer w(pdev);
            w.UByte(3).Attr(attr::kLineJoinStyle).Op(op::kSetLineJoin);
            if (!w.Send()) return FALSE;
            pdev->pdlLineJoin = 3;
        }
        SetPenWidth(pdev, nullptr, la->elWidth, FALSE);
    }

    std::vector<LONG> dashes;
    if (!PenDashes(pdev, xform, la, &dashes)) return FALSE;
    // Dash lengths are not recorded, so a dashed line sends its style each time. The flag only
    // remembers that some dash is in force, and lets the first solid line after it switch dashing
    // off once.
    if (!dashes.empty()) {
        Writer w(pdev);
        w.Byte(pxl::kUInt16Array).UInt16(WORD(dashes.size()));
        for (LONG e : dashes) w.Le16(e);
        w.Attr(attr::kLineDashStyle).Op(op::kSetLineDash);
        if (!w.Send()) return FALSE;
        pdev->pdlStateFlags |= kPdlDashSent;
    } else if (pdev->pdlStateFlags & kPdlDashSent) {
        Writer w(pdev);
        w.UByte(0).Attr(attr::kSolidLine).Op(op::kSetLineDash);
        if (!w.Send()) return FALSE;
        pdev->pdlStateFlags &= ~kPdlDashSent;
    }
    return TRUE;
}

BOOL SetFillMode(PdevContext* pdev, FLONG options) {
    // Any option other than winding selects the even-odd rule.
    const BYTE v = options == FP_WINDINGMODE ? 0 : 1;
    if (v != pdev->pdlFillMode) {
        Writer w(pdev);
        w.UByte(v).Attr(attr::kFillMode).Op(op::kSetFillMode);
        if (w.Send()) pdev->pdlFillMode = v;
    }
    return TRUE;
}

BOOL WriteRop(PdevContext* pdev, DWORD rop3) {
    rop3 &= 0xFF;
    if (rop3 == pdev->pdlRop) return TRUE;
    Writer w(pdev);
    w.UByte(rop3).Attr(attr::kRop3).Op(op::kSetRop);
    if (!w.Send()) return FALSE;
    pdev->pdlRop = rop3;
    return TRUE;
}

// Pattern and source transparency have separate records. If the second send fails, the first stays
// recorded and is not repeated on the next try.
BOOL WriteTransparency(PdevContext* pdev, BOOL transparent) {
    const WORD v = transparent ? 1 : 0;
    if (v != pdev->pdlPatternTxMode) {
        Writer w(pdev);
        w.UByte(v).Attr(attr::kTxMode).Op(op::kSetPatternTxMode);
        if (!w.Send()) return FALSE;
        pdev->pdlPatternTxMode = v;
    }
    if (v != pdev->pdlSourceTxMode) {
        Writer w(pdev);
        w.UByte(v).Attr(attr::kTxMode).Op(op::kSetSourceTxMode);
        if (!w.Send()) return FALSE;
        pdev->pdlSourceTxMode = v;
    }
    return TRUE;
}

// Despite being a question, this clears the recorded clip id for trivial and rectangular clips.
// Rectangles always answer FALSE and are sent again.
BOOL IsClipAlreadySent(PdevContext* pdev, CLIPOBJ* clip) {
    if (!clip || clip->iDComplexity == DC_TRIVIAL) {
        pdev->pdlClipId = 0;
        return (pdev->pdlStateFlags & kPdlPageClip) ? TRUE : FALSE;
    }
    if (clip->iDComplexity == DC_RECT) {
        pdev->pdlClipId = 0;
        return FALSE;
    }
    if (pdev->pdlStateFlags & kPdlPageClip) return FALSE;
    // The engine uses an iUniq of 0 for a clip that must not be cached, so 0 never counts as a
    // match.
    if (pdev->pdlClipId == 0 || pdev->pdlClipId != clip->iUniq) return FALSE;
    // The bounds the clip's path would have, read from the kept clip.
    RECTFX b{};
    if (!CLIPOBJ_bGetPathBounds(clip, &b)) return FALSE;
    const RECTL& s = pdev->pdlClipBounds;
    // Path bounds are in sixteenths of a pixel, and the shift reduces them to whole pixels. The
    // recorded right and bottom are exclusive: an xRight of 1599 becomes 99 and matches a recorded
    // right of 100.
    return (b.xLeft >> 4) == s.left && (b.yTop >> 4) == s.top && (b.xRight >> 4) == s.right - 1 &&
                   (b.yBottom >> 4) == s.bottom - 1
               ? TRUE
               : FALSE;
}

// A null rectangle means the whole page. Both branches forget the recorded path clip, because the
// printer then no longer has it.
BOOL WriteClipRectangle(PdevContext* pdev, const RECTL* rect) {
    if (!rect) {
        if (pdev->pdlStateFlags & kPdlPageClip) return 1;
        pdev->pdlStateFlags |= kPdlPageClip;
        pdev->pdlClipId = 0;
        Writer w(pdev);
        w.Op(op::kSetClipToPage);
        w.Send();
        return 1;
    }
    pdev->pdlStateFlags &= ~kPdlPageClip;
    pdev->pdlClipId = 0;
    // Keeps the far edge at least 2 units from the near one, in whichever direction it lies: 10
    // and 11 become 10 and 12, 10 and 9 become 10 and 8. Equal edges stay equal. The 64-bit type
    // prevents overflow before the values are limited to 16 bits.
    auto widen = [](int64_t a, int64_t b) {
        if (a < b) return b > a + 2 ? b : a + 2;
        if (a > b) return b < a - 2 ? b : a - 2;
        return b;
    };
    auto s16 = [](int64_t v) { return LONG(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); };
    const int64_t right = widen(rect->left, rect->right);
    const int64_t bottom = widen(rect->top, rect->bottom);
    Writer w(pdev);
    w.UByte(0).Attr(attr::kClipRegion);
    w.Byte(pxl::kSInt16Box)
        .Le16(s16(rect->left))
        .Le16(s16(rect->top))
        .Le16(s16(right))
        .Le16(s16(bottom));
    w.Attr(attr::kBoundingBox).Op(op::kSetClipRectangle);
    w.Send();
    return 1;
}

BYTE ClipModeOf(ULONG fillMode) {
    return fillMode == FP_WINDINGMODE ? 0 : 1;
}

// The printer's current path must already be the clip's outline when this is called, as it is the
// path that the operator turns into the clip.
BOOL MakeSentPathTheClip(PdevContext* pdev, ULONG clipId, const RECTL& bounds, ULONG fillMode) {
    // The printer makes the path the clip by its clip mode, which must be the
    // rule the clip was made with: a frame with a hole is even-odd, a star
    // may be either.
    const BYTE mode = ClipModeOf(fillMode);
    if (mode != pdev->pdlClipMode) {
        Writer m(pdev);
        m.UByte(mode).Attr(attr::kClipMode).Op(op::kSetClipMode);
        if (!m.Send()) return FALSE;
        pdev->pdlClipMode = mode;
    }
    Writer w(pdev);
    w.UByte(0).Attr(attr::kClipRegion).Op(op::kSetClipReplace);
    if (!w.Send()) return FALSE;
    pdev->pdlStateFlags &= ~kPdlPageClip;
    // IsClipAlreadySent compares against the id and bounds stored here, which lets the same clip
    // be skipped next time.
    pdev->pdlClipId = clipId;
    pdev->pdlClipBounds = bounds;
    return TRUE;
}

BOOL SelectClip(PdevContext* pdev, CLIPOBJ* clip) {
    if (IsClipAlreadySent(pdev, clip)) return TRUE;
    if (!clip || clip->iDComplexity == DC_TRIVIAL) return WriteClipRectangle(pdev, nullptr);
    if (clip->iDComplexity == DC_RECT) return WriteClipRectangle(pdev, &clip->rclBounds);
    // A clip of any other shape goes to the printer as its path; one whose
    // path cannot be had is the caller's to draw piece by piece.
    return SendClipPath(pdev, clip, nullptr);
}

// The result says whether the point had to be moved, not whether the call succeeded.
BOOL ClampToCoordLimits(const PdevContext* pdev, POINTL in, POINTL* out) {
    const RECTL& l = pdev->coordLimits;
    out->x = Clamp(in.x, l.left, l.right);
    out->y = Clamp(in.y, l.top, l.bottom);
    return out->x != in.x || out->y != in.y;
}

// Like ClampToCoordLimits, returns TRUE when a coordinate was changed. Types without a case get
// the signed 16-bit range.
BOOL ClampToPointType(POINTL in, POINTL* out, BYTE type) {
    LONG lo = -32768, hi = 32767;
    switch (type) {
        case kPointUByte:
            lo = 0;
            hi = 255;
            break;
        case kPointSByte:
            lo = -128;
            hi = 127;
            break;
        case kPointUInt16:
            lo = 0;
            hi = 65535;
            break;
        default:
            break;
    }
    out->x = Clamp(in.x, lo, hi);
    out->y = Clamp(in.y, lo, hi);
    return out->x != in.x || out->y != in.y;
}

// Picks the smallest fitting form: (10, 200) goes as unsigned bytes, (300, 5) as unsigned 16-bit,
// and any negative coordinate makes it signed 16-bit. In that last case (-5, 40000) is cut to (-5,
// 32767), and the caller learns of it only by comparing the points.
void ChoosePointType(POINTL in, POINTL* out, BYTE* type) {
    if (in.x >= 0 && in.y >= 0) {
        *type = in.x <= 255 && in.y <= 255 ? kPointUByte : kPointUInt16;
    } else {
        *type = kPointSInt16;
    }
    ClampToPointType(in, out, *type);
}

BYTE XyTagOf(BYTE type) {
    switch (type) {
        case kPointUByte:
            return pxl::kUByteXy;
        case kPointUInt16:
            return pxl::kUInt16Xy;
        default:
            return pxl::kSInt16Xy;
    }
}

// Rewrites an operation on pattern and destination as the same one on source and destination, for
// patterns sent as images: 0xF0 (copy pattern) becomes 0xCC (copy source), and 0x5A becomes 0x66.
// An operation in neither list comes back unchanged with FALSE.
BOOL PatternRopToSourceRop(DWORD rop3, BYTE* out) {
    static const BYTE kKeep[] = {0x03, 0x0C, 0x30, 0x3C, 0x3F, 0xC0, 0xC3, 0xCF, 0xF3, 0xFC};
    // Paired by position with the table after it, so an entry added to one needs its partner at
    // the same place in the other.
    static const BYTE kFrom[] = {0x05, 0x0A, 0x0F, 0x50, 0x5A, 0x5F,
                                 0xA0, 0xA5, 0xAF, 0xF0, 0xF5, 0xFA};
    static const BYTE kTo[] = {0x11, 0x22, 0x33, 0x44, 0x66, 0x77,
                               0x88, 0x99, 0xBB, 0xCC, 0xDD, 0xEE};
    const BYTE r = BYTE(rop3);
    *out = r;
    for (BYTE k : kKeep)
        if (k == r) return TRUE;
    for (size_t i = 0; i < sizeof(kFrom); ++i) {
        if (kFrom[i] == r) {
            *out = kTo[i];
            return TRUE;
        }
    }
    return FALSE;
}

BOOL WriteRectangle(PdevContext* pdev, POINTL a, POINTL b) {
    // A rectangle without width or height is drawn one unit thick.
    if (b.x == a.x) b.x += 1;
    if (b.y == a.y) b.y += 1;
    POINTL ca, cb;
    ClampToPointType(a, &ca, kPointUInt16);
    ClampToPointType(b, &cb, kPointUInt16);
    // Limiting to 0..65535 can collapse a rectangle that lies off the page: (-20, -20) to (-5, -5)
    // becomes a single point and is not sent.
    if (ca.x == cb.x && ca.y == cb.y) return 1;
    Writer w(pdev);
    if (IsGrayOutput(pdev)) {
        w.UInt16Box(ca.x, ca.y, cb.x, cb.y).Attr(attr::kBoundingBox).Op(op::kRectangle);
    } else {
        w.Op(op::kNewPath);
        w.UInt16Box(ca.x, ca.y, cb.x, cb.y).Attr(attr::kBoundingBox).Op(op::kRectanglePath);
        w.Op(op::kPaintPath);
    }
    w.Send();
    return 1;
}

int FillRectWithSolidBrush(PdevContext* pdev, const RECTL* rect, COLORREF color, DWORD rop3,
                           BOOL transparent) {
    if (!SetBrushColor(pdev, color)) return -1;
    // Without a null pen the outline would be drawn too and make the filled area larger. The brush
    // was set first because it is the one step whose failure gives -1.
    SetNullPen(pdev);
    WriteRop(pdev, rop3);
    WriteTransparency(pdev, transparent);
    WriteRectangle(pdev, POINTL{rect->left, rect->top}, POINTL{rect->right, rect->bottom});
    return 1;
}

BOOL FillRectWithPatternBrush(PdevContext* pdev, SURFOBJ* surface, const RECTL* rect,
                              BRUSHOBJ* brush, const POINTL* origin, DWORD rop3, BOOL transparent) {
    (void)surface;
    if (!brush) return FALSE;
    auto* rb = static_cast<RealizedBrush*>(brush->pvRbrush ? brush->pvRbrush
                                                           : BRUSHOBJ_pvGetRbrush(brush));
    if (!rb || rb->paletteCount > 256) return FALSE;
    // Patterns whose sides are multiples of 8 go out as printer patterns, as do all sizes on
    // models with the capability bit. A 12 by 12 pattern on other models is drawn as an image
    // instead.
    if ((pdev->modelCaps & kCapModeBit7) || (rb->width % 8 == 0 && rb->height % 8 == 0)) {
        if (!DefineRasterPatternBrush(pdev, rb, transparent)) return FALSE;
        SetNullPen(pdev);
        WriteRop(pdev, rop3);
        WriteTransparency(pdev, transparent);
        WriteRectangle(pdev, POINTL{rect->left, rect->top}, POINTL{rect->right, rect->bottom});
        return TRUE;
    }
    SetNullBrush(pdev);
    SetNullPen(pdev);
    WriteTransparency(pdev, transparent);
    // In an image the pattern's pixels arrive as the source, so the operation is translated to
    // match and handed on with the image instead of being set by WriteRop.
    BYTE sourceRop = 0;
    PatternRopToSourceRop(rop3, &sourceRop);
    WritePatternImage(pdev, rb, rect, origin, sourceRop);
    return TRUE;
}

namespace {

BOOL FillOne(PdevContext* pdev, SURFOBJ* surface, const RECTL& r, BRUSHOBJ* brush,
             const POINTL* origin, DWORD rop3, BOOL transparent) {
    if (brush->iSolidColor == 0xFFFFFFFF)
        return FillRectWithPatternBrush(pdev, surface, &r, brush, origin, rop3, transparent);
    // The solid fill reports failure as -1, which would count as true, so the result is compared
    // with 1.
    return FillRectWithSolidBrush(pdev, &r, brush->iSolidColor, rop3, transparent) == 1;
}

}  // namespace

BOOL FillClipWithBrush(PdevContext* pdev, SURFOBJ* surface, CLIPOBJ* clip, BRUSHOBJ* brush,
                       const POINTL* origin, DWORD rop3, BOOL transparent) {
    if (!clip || !brush) return FALSE;
    if (clip->iDComplexity == DC_RECT) {
        if (!IsClipAlreadySent(pdev, clip)) WriteClipRectangle(pdev, &clip->rclBounds);
        return FillOne(pdev, surface, clip->rclBounds, brush, origin, rop3, transparent);
    }
    // A clip kept as figures of its own goes to the printer as its path and
    // is filled once, over its bounds; a clip of rectangles, or one whose
    // path the printer cannot take, is filled rectangle by rectangle.
    if (clip->iDComplexity == DC_COMPLEX && clip->iMode == TC_PATHOBJ &&
        SendClipPath(pdev, clip, nullptr))
        return FillOne(pdev, surface, clip->rclBounds, brush, origin, rop3, transparent);
    // Laid out like the engine's rectangle list but with room for one, so the enumeration hands
    // over a single rectangle at a time.
    struct {
        ULONG c;
        RECTL r[1];
    } e{};
    RECTL run{};
    bool haveRun = false;
    auto flush = [&]() {
        WriteClipRectangle(pdev, &run);
        return FillOne(pdev, surface, run, brush, origin, rop3, transparent);
    };
    CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
    BOOL more = TRUE;
    while (more) {
        more = CLIPOBJ_bEnum(clip, sizeof(e), reinterpret_cast<ULONG*>(&e));
        for (ULONG i = 0; i < e.c && i < 1; ++i) {
            const RECTL& r = e.r[i];
            // Joins a rectangle directly below the current run with the same sides: (0, 0, 10, 5)
            // and (0, 5, 10, 8) become (0, 0, 10, 8), which saves a clip and a fill. Others start
            // a new run, so the result is right in whatever order they arrive.
            if (haveRun && r.left == run.left && r.right == run.right && r.top == run.bottom) {
                run.bottom = r.bottom;
                continue;
            }
            if (haveRun && !flush()) return FALSE;
            run = r;
            haveRun = true;
        }
    }
    // The last run is still waiting when the enumeration ends.
    if (haveRun && !flush()) return FALSE;
    return TRUE;
}

}  // namespace pclscript
