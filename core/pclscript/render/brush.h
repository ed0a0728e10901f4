// Brushes: the realisation the engine keeps for each brush (the pattern rows
// and palette in vector mode, the kind and a magnified mask in raster mode)
// and the pattern surfaces that raster blits tile over the band. Engine
// patterns are device pixels at 150 dpi; on the band they are magnified so
// that a pattern keeps its size at the printer's resolution.
#pragma once

#include <cstdint>

#include "pclscript/ddi/pdev.h"
#include "winplat/winddi.h"
#include "winplat/windows.h"

namespace pclscript {

// RasterBrush::kind
inline constexpr DWORD kRasterPatternBrush = 1;
inline constexpr DWORD kRasterHatchBrush = 2;
inline constexpr DWORD kRasterDitherBrush = 3;

// PdevContext::rasterHookFlags
inline constexpr DWORD kRasterNoRopSplit = 0x2;
inline constexpr DWORD kRasterMonoBand = 0x10000000;

// The raster-mode realisation; a magnified mask, when there is one, follows
// the record in the same allocation.
struct RasterBrush {
    DWORD width;
    DWORD height;
    DWORD maskStride;
    DWORD maskBytes;
    BYTE* maskBits;
    DWORD kind;
};

// Sizes above this are refused rather than allocated short.
inline constexpr uint64_t kMaxPatternBytes = 0x7FFFFFF0ull;

// dmPrintQuality / 150, or 4 when the quality is unset.
LONG PatternScaleFactor(const PdevContext* pdev);

// A locked top-down bitmap, or null when its size does not fit.
SURFOBJ* CreateLockedBitmap(LONG width, LONG height, ULONG format);
// Unlocks the surface and deletes its bitmap; nothing for null.
void DeleteLockedSurface(SURFOBJ* so);

// The brush pattern magnified by the scale factor, in `format`; the origin
// is reset to (0, 0). Null when it cannot be made (a factor of 1 included).
SURFOBJ* BuildScaledPatternSurface(PdevContext* pdev, RasterBrush* brush, BRUSHOBJ* bo,
                                   XLATEOBJ* xlate, POINTL* origin, ULONG format);
// Magnifies the top-left (width / factor) x (height / factor) pixels over the
// whole surface; 1, 8 and 24 bits only.
BOOL ScalePatternSurface(SURFOBJ* so, LONG factor);

// Mask points of TilePatternSurface: the tile's own position or its phase.
inline constexpr DWORD kTileMaskAtArea = 1;
inline constexpr DWORD kTileMaskAtPhase = 2;
// Tiles the pattern over the area of the target, the pattern's (0, 0)
// falling at (-originX, -originY); one blit per tile with the ROP4.
BOOL TilePatternSurface(SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, const RECTL* area,
                        LONG originX, LONG originY, ROP4 rop4, DWORD maskMode);

// Non-negative remainder of a by a positive n.
inline LONG PositiveMod(int64_t a, LONG n) {
    const int64_t r = a % n;
    return LONG(r < 0 ? r + n : r);
}

}  // namespace pclscript
