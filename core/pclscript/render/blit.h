// Bit-block transfers: the checks every blit hook starts with, the clip
// helpers the vector blits share, and the ROP3 decomposition that draws
// pattern ROPs into a raster band with the pattern aligned to the page.
#pragma once

#include "pclscript/ddi/pdev.h"
#include "pclscript/render/rop.h"
#include "winplat/winddi.h"
#include "winplat/windows.h"

namespace pclscript {

struct TransparencyKey;

// The target cut to a rectangle clip (the bounds alone without a target), or
// the target itself without a clip; FALSE for a complex clip or when there is
// nothing. Not normalised, may be empty.
BOOL ClipTargetRect(CLIPOBJ* clip, const RECTL* target, RECTL* out);
// The source rectangle of a one-to-one copy of the clipped target, cut to the
// source; TRUE when it is not empty.
BOOL ClipSourceRect(CLIPOBJ* clip, SURFOBJ* source, const POINTL* sourcePoint, const RECTL* target,
                    RECTL* out);
// The source under a complex clip: one image of the whole target under the
// clip's path, or, for a clip whose path cannot be had, one image per clip
// rectangle cut to the target, each copied one to one under the page clip.
// FALSE when nothing went out and the engine may break the drawing down.
BOOL ComplexClipBlit(PdevContext* pdev, CLIPOBJ* clip, SURFOBJ* source, XLATEOBJ* xlate,
                     const RECTL* target, RECTL* sourceRectOut, const POINTL* sourcePoint,
                     DWORD rop3, const TransparencyKey* key = nullptr);

// The steps of a pattern ROP3 on a band: 8 bytes, a u16 of 3-bit step kinds
// (first in the low bits, 0 ends), the operation of each step, 0. All zero
// for the codes that leave the pattern out.
const BYTE* RopDecompositionEntry(BYTE rop3);

// Step kinds of RopDecompositionEntry.
inline constexpr int kStepPatternToDest = 1;
inline constexpr int kStepSourceToDest = 2;
inline constexpr int kStepPatternToTemp = 3;
inline constexpr int kStepSourceToTemp = 4;
inline constexpr int kStepDestToTemp = 5;
inline constexpr int kStepTempToDest = 6;

// The raster DrvBitBlt: the band bitmap is the target. Pattern ROPs are
// drawn with the pattern magnified and aligned to the page; a ROP4 of two
// ROP3s chooses by the call's mask, or else by the brush's own mask.
BOOL BandBitBlt(PdevContext* pdev, SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                XLATEOBJ* xlate, RECTL* rect, POINTL* sourcePoint, POINTL* maskPoint,
                BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4);
// The vector DrvBitBlt: the device surface is the target. 1 drawn, 0 hands
// the call to the engine, -1 fails it.
int VectorBitBlt(PdevContext* pdev, SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                 XLATEOBJ* xlate, RECTL* rect, POINTL* sourcePoint, POINTL* maskPoint,
                 BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4);

}  // namespace pclscript
