// The driver's entry: the module entry, the three exported driver functions
// and the hook table.
#include "pclscript/ddi/hooks.h"
#include "pclscript/ddi/target.h"

namespace pclscript {
namespace {

HMODULE g_module = nullptr;
FD_GLYPHSET* g_westernGlyphs = nullptr;
FD_GLYPHSET* g_cyrillicGlyphs = nullptr;
HSEMAPHORE g_semaphore = nullptr;
unsigned g_enables = 0;

#define HOOK(index, fn) \
    { index, reinterpret_cast<PFN>(fn) }
// Handed to the engine in this order.
DRVFN g_hooks[] = {
    HOOK(INDEX_DrvEnablePDEV, DrvEnablePDEV),
    HOOK(INDEX_DrvResetPDEV, DrvResetPDEV),
    HOOK(INDEX_DrvCompletePDEV, DrvCompletePDEV),
    HOOK(INDEX_DrvDisablePDEV, DrvDisablePDEV),
    HOOK(INDEX_DrvEnableSurface, DrvEnableSurface),
    HOOK(INDEX_DrvDisableSurface, DrvDisableSurface),
    HOOK(INDEX_DrvBitBlt, DrvBitBlt),
    HOOK(INDEX_DrvStretchBlt, DrvStretchBlt),
    HOOK(INDEX_DrvCopyBits, DrvCopyBits),
    HOOK(INDEX_DrvTextOut, DrvTextOut),
    HOOK(INDEX_DrvSendPage, DrvSendPage),
    HOOK(INDEX_DrvStrokePath, DrvStrokePath),
    HOOK(INDEX_DrvFillPath, DrvFillPath),
    HOOK(INDEX_DrvStrokeAndFillPath, DrvStrokeAndFillPath),
    HOOK(INDEX_DrvRealizeBrush, DrvRealizeBrush),
    HOOK(INDEX_DrvStartPage, DrvStartPage),
    HOOK(INDEX_DrvStartDoc, DrvStartDoc),
    HOOK(INDEX_DrvEscape, DrvEscape),
    HOOK(INDEX_DrvEndDoc, DrvEndDoc),
    HOOK(INDEX_DrvGetGlyphMode, DrvGetGlyphMode),
    HOOK(INDEX_DrvLineTo, DrvLineTo),
    HOOK(INDEX_DrvGradientFill, DrvGradientFill),
    HOOK(INDEX_DrvStretchBltROP, DrvStretchBltROP),
    HOOK(INDEX_DrvTransparentBlt, DrvTransparentBlt),
    HOOK(INDEX_DrvDestroyFont, DrvDestroyFont),
    HOOK(INDEX_DrvStartBanding, DrvStartBanding),
    HOOK(INDEX_DrvNextBand, DrvNextBand),
    HOOK(INDEX_DrvDitherColor, DrvDitherColor),
};
#undef HOOK
static_assert(sizeof(g_hooks) / sizeof(g_hooks[0]) == 28);

constexpr ULONG kMinEngineVersion = DDI_DRIVER_VERSION_NT4;
constexpr EntryLimits kEntryLimits = EntryLimitsFor(drv::kBuildTarget);
static_assert(kEntryLimits.minEnableDataSize == sizeof(DRVENABLEDATA));

}  // namespace

HMODULE DriverModule() {
    return g_module;
}

const FD_GLYPHSET* WesternGlyphSet() {
    return g_westernGlyphs;
}

const FD_GLYPHSET* CyrillicGlyphSet() {
    return g_cyrillicGlyphs;
}

}  // namespace pclscript

using namespace pclscript;

// The x86 driver names its entry DllEntryPoint; the loader calls either.
#if defined(DRV_TARGET_X86)
DRV_EXPORT BOOL DllEntryPoint(HINSTANCE module, DWORD reason, LPVOID) {
#else
DRV_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
#endif
    if (reason == 1) g_module = module;
    return TRUE;
}

DRV_EXPORT BOOL DrvEnableDriver(ULONG engineVersion, ULONG size, DRVENABLEDATA* data) {
    if (engineVersion < kMinEngineVersion || size < kEntryLimits.minEnableDataSize || !data) {
        SetLastError(ERROR_BAD_DRIVER_LEVEL);
        return FALSE;
    }
    data->iDriverVersion = kEntryLimits.driverVersion;
    data->c = sizeof(g_hooks) / sizeof(g_hooks[0]);
    data->pdrvfn = g_hooks;
    // The library stays loaded while any device of it is open, and each
    // device enables and disables it: the shared tables are made by the
    // first enable and freed by the last disable, so that a second device
    // neither leaks them nor frees them under the first.
    if (g_enables++ == 0) {
        g_semaphore = EngCreateSemaphore();
        g_westernGlyphs = EngComputeGlyphSet(1252, 0, 255);
        g_cyrillicGlyphs = EngComputeGlyphSet(1251, 1024, 1279);
    }
    return g_westernGlyphs && g_cyrillicGlyphs ? TRUE : FALSE;
}

DRV_EXPORT void DrvDisableDriver() {
    if (g_enables > 1) {
        --g_enables;
        return;
    }
    g_enables = 0;
    if (g_westernGlyphs) GlobalFree(g_westernGlyphs);
    g_westernGlyphs = nullptr;
    if (g_cyrillicGlyphs) GlobalFree(g_cyrillicGlyphs);
    g_cyrillicGlyphs = nullptr;
    if (g_semaphore) EngDeleteSemaphore(g_semaphore);
    g_semaphore = nullptr;
}

DRV_EXPORT BOOL DrvQueryDriverInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) {
    if (mode != DRVQUERY_USERMODE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (needed) *needed = sizeof(DWORD);
    if (!buffer || size < sizeof(DWORD)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    *static_cast<DWORD*>(buffer) = 1;
    return TRUE;
}
