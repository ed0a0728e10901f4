// Image output: every bitmap the drawing calls send goes out as a PCL XL
// image (cursor, BeginImage, blocks of ReadImage of at most 32,767
// compressed bytes unless one row is longer, EndImage). A block whose rows
// the printer's coder would make longer than they are goes run-length or
// raw, whichever is shorter. Indexed rows carry
// their palette through SetColorSpace, and the page's colour space is set
// again after the image.
#pragma once

#include "pclscript/ddi/pdev.h"
#include "pclscript/pclxl/pattern.h"
#include "winplat/winddi.h"
#include "winplat/windows.h"

namespace pclscript {

inline constexpr DWORD kMaxImageBlock = 0x7FFF;

// From the transparent blit: with `active` only a 1-bit mask of the pixels of
// `color` is sent (set, white, on them); otherwise those pixels become white.
// A key with a coverage mask takes the source pixels whose mask bit is 0 in
// place of a colour, and they become `fill`.
struct TransparencyKey {
    DWORD active;
    DWORD color;              // an index for palette sources, an RGB value for others
    SURFOBJ* mask = nullptr;  // 1 bit; the mask pixel of source pixel p is p + maskOffset
    POINTL maskOffset{0, 0};
    DWORD fill = 0xFFFFFF;
};

// 1 sent (or off the page), 0 or -1 when a writer failed; FALSE for a
// source the printer cannot take as it is, so that the engine breaks the
// drawing down.
int WriteImage(PdevContext* pdev, SURFOBJ* source, XLATEOBJ* xlate, const RECTL* destination,
               const RECTL* sourceRect, const POINTL* brushOrigin, DWORD rop3, DWORD flag,
               const TransparencyKey* key);
// Whether the colours of a source of `format` can be sent as they are with
// this translation (else WriteImage hands the drawing to the engine, unless
// the image is dithered on the host).
BOOL TakesSourceColours(const PdevContext* pdev, ULONG format, const XLATEOBJ* xlate);
// FALSE when the destination misses the page.
BOOL BeginImageOutput(PdevContext* pdev, const RECTL* destination);
int DispatchImageWriter(PdevContext* pdev, SURFOBJ* source, XLATEOBJ* xlate,
                        const RECTL* destination, const RECTL* sourceRect, DWORD rop3,
                        const TransparencyKey* key);

BOOL UseDitheredImage(const PdevContext* pdev, ULONG format, LONG sourceWidth, LONG sourceHeight,
                      LONG destWidth, LONG destHeight);
BOOL IsImageOnPage(const PdevContext* pdev, POINTL corner, LONG width, LONG height);

// How 16-, 24- and 32-bit pixels become R, G, B bytes.
inline constexpr DWORD kXlateNone = 0;
inline constexpr DWORD kXlateEach = 2;
inline constexpr DWORD kXlateSwap = 6;
inline constexpr DWORD kXlateDropFourth = 8;
DWORD GetXlateRgbMode(XLATEOBJ* xlate, ULONG format);
void TranslateRowToRgb(const BYTE* source, BYTE* target, XLATEOBJ* xlate, DWORD mode, ULONG format,
                       DWORD pixels);

// Bytes of n pixels of a surface format.
DWORD ImageRowBytes(ULONG format, DWORD n);

// Fills a realised brush's rows (padded to 2 bytes) and its uniform flag
// from a pattern surface, or from 16 x 16 hatch bits with 2-byte rows.
BOOL ConvertBrushPattern(SURFOBJ* pattern, const BYTE* hatchBits, RealizedBrush* brush);

// A pattern brush tiled over a rectangle, sent as an image.
BOOL WritePatternImage(PdevContext* pdev, RealizedBrush* brush, const RECTL* rect,
                       const POINTL* origin, BYTE rop3);

}  // namespace pclscript
