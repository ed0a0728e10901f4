// The driver's hooks, as the hook table hands them to the engine.
#pragma once

#include "winplat/winddi.h"
#include "winplat/windows.h"

namespace pclscript {

// Process-wide values kept outside any device context.
HMODULE DriverModule();
// The engine's glyph sets of code pages 1252 and 1251 (null before
// DrvEnableDriver).
const FD_GLYPHSET* WesternGlyphSet();
// Both glyph sets are shared by every open device. The last DrvDisableDriver frees them and sets
// the pointers back to null, so a caller must not keep one past that.
const FD_GLYPHSET* CyrillicGlyphSet();

// Builds the device context in a heap of its own and returns it as the handle the other hooks
// receive. On failure it returns null with the context already released.
DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* devmode, LPWSTR logAddress, ULONG patternCount,
                              HSURF* patterns, ULONG gdiInfoSize, ULONG* gdiInfo, ULONG devInfoSize,
                              DEVINFO* devInfo, HDEV hdev, LPWSTR deviceName, HANDLE printer);
BOOL APIENTRY DrvResetPDEV(DHPDEV oldPdev, DHPDEV newPdev);
void APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
// Deletes the palette, closes open recording files and destroys the context's heap, so the handle
// is dead afterwards. A handle without the context's signatures is ignored.
void APIENTRY DrvDisablePDEV(DHPDEV dhpdev);
HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev);
void APIENTRY DrvDisableSurface(DHPDEV dhpdev);

// A drawing hook is called for a surface only when that surface was associated with the matching
// HOOK_ flag, so a new drawing hook needs its flag in DrvEnableSurface as well as its entry in the
// table.
BOOL APIENTRY DrvBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*,
                        BRUSHOBJ*, POINTL*, ROP4);
BOOL APIENTRY DrvStretchBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                            POINTL*, RECTL*, RECTL*, POINTL*, ULONG);
BOOL APIENTRY DrvCopyBits(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
BOOL APIENTRY DrvTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*,
                         BRUSHOBJ*, POINTL*, MIX);
BOOL APIENTRY DrvSendPage(SURFOBJ*);
BOOL APIENTRY DrvStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*,
                            MIX);
BOOL APIENTRY DrvFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
BOOL APIENTRY DrvStrokeAndFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*,
                                   BRUSHOBJ*, POINTL*, MIX, FLONG);
// Hooks that have no HOOK_ flag, such as this one, are reached through the table alone.
BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);
BOOL APIENTRY DrvStartPage(SURFOBJ*);
BOOL APIENTRY DrvStartDoc(SURFOBJ*, LPWSTR, DWORD);
ULONG APIENTRY DrvEscape(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);
BOOL APIENTRY DrvEndDoc(SURFOBJ*, FLONG);
ULONG APIENTRY DrvGetGlyphMode(DHPDEV, FONTOBJ*);
BOOL APIENTRY DrvLineTo(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, LONG, LONG, LONG, LONG, RECTL*, MIX);
BOOL APIENTRY DrvGradientFill(SURFOBJ*, CLIPOBJ*, XLATEOBJ*, TRIVERTEX*, ULONG, PVOID, ULONG,
                              RECTL*, POINTL*, ULONG);
BOOL APIENTRY DrvStretchBltROP(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                               POINTL*, RECTL*, RECTL*, POINTL*, ULONG, BRUSHOBJ*, DWORD);
BOOL APIENTRY DrvTransparentBlt(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, ULONG,
                                ULONG);
void APIENTRY DrvDestroyFont(FONTOBJ*);
// Banding works as a pair: this call gives the origin of the first band, and DrvNextBand finishes
// a band and gives the origin of the next.
BOOL APIENTRY DrvStartBanding(SURFOBJ*, POINTL*);
BOOL APIENTRY DrvNextBand(SURFOBJ*, POINTL*);
ULONG APIENTRY DrvDitherColor(DHPDEV, ULONG, ULONG, ULONG*);

}  // namespace pclscript
