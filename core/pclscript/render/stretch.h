// Stretched and transparent blits: one image scaled by the printer on the
// vector surface, the engine's halftoning stretch on raster bands.
#pragma once

#include "pclscript/ddi/pdev.h"
#include "winplat/winddi.h"
#include "winplat/windows.h"

namespace pclscript {

// The part of the source rectangle `s` that maps onto the part `c` of the
// target rectangle `d` (rounded to the nearest pixel, cut to `s`, at least
// one pixel wide and high). `d` must have a width and height.
RECTL ScaleSourceRect(const RECTL& c, const RECTL& d, const RECTL& s);

// The stretch image by image, one per clip rectangle (cut to the target),
// each with its part of the source. FALSE when an image could not be sent.
BOOL StretchToClipRects(PdevContext* pdev, SURFOBJ* source, XLATEOBJ* xlate, CLIPOBJ* clip,
                        const RECTL& target, const RECTL& sourceRect, DWORD rop3);

BOOL RasterStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                      XLATEOBJ* xlate, COLORADJUSTMENT* adjust, POINTL* halftoneOrigin,
                      RECTL* targetRect, RECTL* sourceRect, POINTL* maskPoint, ULONG mode);
BOOL RasterStretchBltRop(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                         XLATEOBJ* xlate, COLORADJUSTMENT* adjust, POINTL* halftoneOrigin,
                         RECTL* targetRect, RECTL* sourceRect, POINTL* maskPoint, ULONG mode,
                         BRUSHOBJ* brush, DWORD rop4);
// A locked top-down copy of a bitmap in its own format, or null.
SURFOBJ* CopySourceBitmap(SURFOBJ* source);

}  // namespace pclscript
