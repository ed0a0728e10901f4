// Device context: creation from the engine's DEVMODE, the model's capability
// words, the output-mode decision, the surfaces and the release.
#include "pclscript/ddi/pdev.h"

#include <cstring>

#include "pclscript/common/driverfiles.h"
#include "pclscript/ddi/devinfo.h"
#include "pclscript/ddi/hooks.h"
#include "pclscript/font/download.h"
#include "pclscript/job/output.h"
#include "pclscript/model/readers.h"
#include "pclscript/render/band_hooks.h"
#include "pclscript/render/surface.h"

namespace pclscript {
namespace {

constexpr size_t kPublicSize = sizeof(DEVMODEW);

// Copies the engine's DEVMODE into the working one: at most the public bytes
// the input says it has, and its private part only when it has one of the
// two private sizes and the signature.
void CopyInputDevmode(PdevContext* pdev, const DEVMODEW* in, DEVMODEW* publicCopy) {
    // Both copies start as zeros, so whatever the input lacks reads as 0 later, and
    // InitPdevFromDevmode replaces the zeros that are out of range, such as a scale of 0.
    std::memset(&pdev->devmode, 0, sizeof(pdev->devmode));
    std::memset(publicCopy, 0, sizeof(*publicCopy));
    // A DEVMODE too short to hold its own size fields is no DEVMODE.
    if (!in || in->dmSize < offsetof(DEVMODEW, dmDriverExtra) + sizeof(in->dmDriverExtra)) return;
    // A shorter, older DEVMODE fills only the front of the structure and the rest stays zero; a
    // longer one is cut to the public size.
    const size_t publicBytes = in->dmSize < kPublicSize ? in->dmSize : kPublicSize;
    std::memcpy(publicCopy, in, publicBytes);
    // The caller keeps publicCopy as the untouched request, because the working copy's resolution
    // is overwritten with the model's before the two are compared.
    std::memcpy(&pdev->devmode.dm, publicCopy, kPublicSize);
    const WORD extra = in->dmDriverExtra;
    if (extra != kPrivateDevmodeSize && extra != kLegacyPrivateDevmodeSize) return;
    // The private part starts where the input says its public part ends, which need not be at
    // kPublicSize.
    const auto* priv = reinterpret_cast<const BYTE*>(in) + in->dmSize;
    if (std::memcmp(priv, kPrivateDevmodeSignature, 4) != 0) return;
    std::memcpy(&pdev->devmode.priv, priv, extra);
}

// Takes the name from the spooler and falls back on the engine's device name when that fails. The
// result is cut to chars - 1 characters and always terminated; it is empty when neither source
// gives a name. `chars` must be at least 1.
void PrinterName(PdevContext* pdev, const WCHAR* deviceName, WCHAR* out, size_t chars) {
    out[0] = 0;
    DWORD needed = 0;
    bool done = false;
    // The first call passes no buffer and is expected to fail, which yields the size needed. Any
    // other error, or a size below the fixed structure, goes to the fallback.
    if (!GetPrinterW(pdev->printer, 2, nullptr, 0, &needed) &&
        GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed >= sizeof(PRINTER_INFO_2W)) {
        auto* info = static_cast<PRINTER_INFO_2W*>(GlobalAlloc(GPTR, needed));
        if (info &&
            GetPrinterW(pdev->printer, 2, reinterpret_cast<LPBYTE>(info), needed, &needed) &&
            info->pPrinterName) {
            // pPrinterName points into the block allocated above, so the name has to be copied out
            // before the block is freed.
            size_t i = 0;
            for (; i + 1 < chars && info->pPrinterName[i]; ++i) out[i] = info->pPrinterName[i];
            out[i] = 0;
            done = true;
        }
        if (info) GlobalFree(info);
    }
    if (!done && deviceName) {
        size_t i = 0;
        for (; i + 1 < chars && deviceName[i]; ++i) out[i] = deviceName[i];
        out[i] = 0;
    }
}

// Chooses between recording the pages (kModeOwnEmf), raster mode and direct vector output.
// InitPdevFromDevmode must have set jobModeFlags before this, since only one bit of it is changed
// here, and may clear the event flags only afterwards.
void DecideOutputMode(PdevContext* pdev) {
    const PrivateDevmode& priv = pdev->devmode.priv;
    bool recording =
        (priv.processingFlags & kProcessingReplay) && !(priv.processingFlags & kProcessingComposed);
    // A job already started keeps the mode it carries in DRIVER_JOB_REPLAY_MODE once pages were
    // sent, even if the settings now say otherwise. Before any page is sent, settings that ask for
    // recording still win.
    if ((priv.eventFlags & DRIVER_JOB_STARTED) &&
        ((priv.eventFlags & DRIVER_JOB_PAGES_SENT) || !recording))
        recording = (priv.eventFlags & DRIVER_JOB_REPLAY_MODE) != 0;
    const bool rasterWanted = (priv.modelFeatures2 & MF2_GRAPHICS_MODE) && priv.graphicsMode == 1;
    // Raster counts as allowed unless the model's record exists and has bit 0x2 clear, so a model
    // without the record does not block it.
    bool rasterAllowed = true;
    if (!recording) {
        ModelAnswer rec = Ask(pdev, MI_GRAPHICS_MODE, 0, 1);
        if (rec) rasterAllowed = (rec.U8(0) & 0x2) != 0;
    }
    pdev->rasterMode = 0;
    if (recording) {
        pdev->jobModeFlags |= kModeOwnEmf;
    } else if (rasterWanted && rasterAllowed) {
        pdev->rasterMode = 1;
        pdev->jobModeFlags &= ~kModeOwnEmf;
    } else if (rasterWanted) {
        // Raster was asked for but the model refuses it: the job is recorded instead, with
        // rasterMode left at 0.
        pdev->jobModeFlags |= kModeOwnEmf;
    } else {
        pdev->jobModeFlags &= ~kModeOwnEmf;
    }
}

// Collects the model's answers into one word of kCap bits. The mode's own bits are read only for a
// valid quality mode; the caller's fallback to mode 2 does not apply here.
void ReadModelCaps(PdevContext* pdev, bool modeValid, WORD mode) {
    DWORD caps = 0;
    if (modeValid) {
        ModelAnswer rec = Ask(pdev, MI_PRINT_MODES, mode, 1);
        if (rec.Has(16, 4)) {
            const DWORD f = rec.U32(16);
            if (f & 0x80) caps |= kCapModeBit7;
            if (f & 0x100) caps |= kCapModeBit8;
            if (f & 0x200) caps |= kCapModeBit9;
            if (f & 0x400) caps |= kCapModeBit10;
        }
    }
    {
        ModelAnswer rec = Ask(pdev, MI_COLOR_MANAGEMENT, 0, 1);
        if (rec.U8(0) & 0x8) caps |= kCapColorManagement;
    }
    {
        ModelAnswer rec = Ask(pdev, MI_PLATFORM_FLAGS, kPlatformKeyX64, 1);
        const BYTE b = rec.U8(4);
        if (b & 0x08) caps |= kCapReplayProgram;
        if (b & 0x10) caps |= kCapPlatformBit4;
        if (b & 0x40) caps |= kCapCombinedPrompt;
    }
    pdev->modelCaps = caps;
}

}  // namespace

// Turns the engine's handle into the context, or sets ERROR_INVALID_PARAMETER and returns null
// unless both signatures match. ReleasePdevContext zeroes both.
PdevContext* CheckedPdev(DHPDEV dhpdev) {
    auto* pdev = reinterpret_cast<PdevContext*>(dhpdev);
    if (!pdev || pdev->signature != kPdevSignature || pdev->signatureEnd != kPdevSignature) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return pdev;
}

// Fills the context from the request in order: names and settings, paper geometry, output mode,
// then fonts, colour and halftone data. It needs pdev->heap and pdev->printer set. On FALSE the
// context is only partly filled and the caller must release it.
BOOL InitPdevFromDevmode(PdevContext* pdev, const DEVMODEW* in, const WCHAR* deviceName) {
    pdev->signature = pdev->signatureEnd = kPdevSignature;

    WCHAR name[kMaxPath];
    PrinterName(pdev, deviceName, name, kMaxPath);

    DEVMODEW input;
    CopyInputDevmode(pdev, in, &input);
    DEVMODEW& dm = pdev->devmode.dm;
    PrivateDevmode& priv = pdev->devmode.priv;
    // The working copy is stamped with this driver's versions and sizes whatever the input
    // declared, so a legacy private part counts as a full-size one from here on.
    dm.dmDriverVersion = kDevmodeDriverVersion;
    dm.dmSpecVersion = kDevmodeSpecVersion;
    dm.dmSize = kPublicDevmodeSizeW;
    dm.dmDriverExtra = kPrivateDevmodeSize;
    std::memset(dm.dmDeviceName, 0, sizeof(dm.dmDeviceName));
    // At most 31 characters are copied into the cleared field, which keeps its last element as the
    // terminator.
    for (int i = 0; i < 31 && name[i]; ++i) dm.dmDeviceName[i] = name[i];

    const WORD qualityMode = priv.printQualityMode;
    // Without a private part the quality mode is 0, hence not valid, and the resolution below is
    // then read from mode 2.
    const bool modeValid = qualityMode >= 1 && qualityMode <= 4;
    {
        ModelAnswer mode = Ask(pdev, MI_PRINT_MODES, modeValid ? qualityMode : 2, 1);
        if (mode.Has(0, 12)) {
            dm.dmPrintQuality = static_cast<SHORT>(mode.U32(4) & 0xFFFF);
            dm.dmYResolution = static_cast<SHORT>(mode.U32(8) & 0xFFFF);
        } else {
            dm.dmPrintQuality = dm.dmYResolution = 600;
        }
    }
    if (dm.dmOrientation != 1 && dm.dmOrientation != 2) dm.dmOrientation = 1;
    if (dm.dmScale < 25 || dm.dmScale > 400) dm.dmScale = 100;
    if (dm.dmCopies < 1) dm.dmCopies = 1;
    if (dm.dmColor != 1 && dm.dmColor != 2) dm.dmColor = 2;
    if (dm.dmDuplex != 1 && dm.dmDuplex != 2 && dm.dmDuplex != 3) dm.dmDuplex = 1;
    if (dm.dmCollate != 0 && dm.dmCollate != 1) dm.dmCollate = 1;
    // An explicit request overrides the mode in both directions: a 600 by 600 mode with a request
    // for 300 gives 300 by 300. A request equal to the horizontal value changes nothing, so a 1200
    // by 600 mode asked for 1200 keeps 600 vertically. The negative DMRES_ quality codes are
    // passed over.
    if ((input.dmFields & DM_PRINTQUALITY) && input.dmPrintQuality > 0 &&
        input.dmPrintQuality != dm.dmPrintQuality)
        dm.dmPrintQuality = dm.dmYResolution = input.dmPrintQuality;

    pdev->jobFlags = 0;
    // Indexed directly by jobType; entry 0 only fills the place of type 0, which the range check
    // keeps out.
    static constexpr WORD kJobTypeIds[] = {0,
                                           MI_JOB_CHECK_THEN_PRINT,
                                           MI_JOB_MAILBOX,
                                           MI_JOB_SECURE_MAILBOX,
                                           MI_JOB_MEMORY_PRINT,
                                           MI_JOB_CONFIDENTIAL_PRINT};
    if (priv.jobType >= 1 && priv.jobType <= 5) {
        ModelAnswer rec = Ask(pdev, kJobTypeIds[priv.jobType], 0, 1);
        const DWORD f = rec.U32(0);
        if (rec.Has(0, 4) && (f & 6) && (f & 0x80)) {
            // With 0x100 set, the user is asked only if the job settings also have bit 1: a record
            // of 0x82 always asks, while 0x182 asks only with that bit. Bit 0x40 clears the stored
            // identification whether or not the user is asked.
            if (!(f & 0x100) || (priv.jobTypeFlags & 1)) pdev->jobFlags |= kJobAskUserAtPrint;
            if (f & 0x40) {
                std::memset(priv.jobUserId, 0, sizeof(priv.jobUserId));
                std::memset(priv.secureBoxId, 0, sizeof(priv.secureBoxId));
                std::memset(priv.jobPassword, 0, sizeof(priv.jobPassword));
            }
        }
    }
    ReadModelCaps(pdev, modeValid, qualityMode);
    pdev->colorOverride = {};
    pdev->cancelCheckLibrary = nullptr;
    pdev->cancelCheckState = 0;

    if (!ComputePaperGeometry(pdev)) return FALSE;

    pdev->pageCount = 0;
    pdev->printToFile = 0;
    // A separate copy, so that DecideOutputMode can change the mode bit without altering the
    // settings in the private part.
    pdev->jobModeFlags = priv.processingFlags;
    DecideOutputMode(pdev);
    // These bits have served their one use in DecideOutputMode. They are cleared here so that the
    // DEVMODE, which DrvEnablePDEV also copies to lastSpooledDevmode, does not carry them on.
    priv.eventFlags &= ~(DRIVER_JOB_STARTED | DRIVER_JOB_PAGES_SENT | DRIVER_JOB_REPLAY_MODE);

    const float identity[6] = {1, 0, 0, 1, 0, 0};
    std::memcpy(pdev->fontTransform, identity, sizeof(identity));
    pdev->fontEmUnits = 0;
    {
        ModelAnswer fonts = Ask(pdev, MI_TRUETYPE_FONTS, 0, 1);
        // Bit 0x40 is dropped from the font record because it belongs to the print mode: it is set
        // again below only when a valid mode has it in byte 16.
        pdev->fontFlags = fonts.U32(0) & ~0x40u;
        if (modeValid) {
            ModelAnswer mode = Ask(pdev, MI_PRINT_MODES, qualityMode, 1);
            if (mode.U8(16) & 0x40) pdev->fontFlags |= 0x40;
        }
    }
    pdev->fontCacheSize = (pdev->fontFlags & 0x20) ? 30 : 3;
    // Allocated from the context's heap and zeroed, so unused slots are null and the array itself
    // goes with HeapDestroy.
    pdev->fontCache = static_cast<void**>(
        HeapAlloc(pdev->heap, HEAP_ZERO_MEMORY, pdev->fontCacheSize * sizeof(void*)));
    if (!pdev->fontCache) return FALSE;

    pdev->grayWeightRed = kDefaultGrayWeights[0];
    pdev->grayWeightGreen = kDefaultGrayWeights[1];
    pdev->grayWeightBlue = kDefaultGrayWeights[2];
    LoadGrayWeights(pdev);
    LoadDitherMatrix(pdev, 0);
    LoadToneCurve(pdev, 0);

    {
        ModelAnswer overlay = Ask(pdev, MI_OVERLAY, 0, 1);
        pdev->overlayReplayFlag = (overlay.U8(0) & 0x20) ? 1 : 0;
    }
    {
        // The command-stream version is the second word of the block.
        ModelAnswer pdl = Ask(pdev, MI_PDL_VERSION, 0, 2);
        const DWORD v = pdl.U32(4);
        // Only the four listed versions are accepted; a missing, short or unlisted answer becomes
        // 0x10001.
        pdev->pdlVersion =
            pdl.Has(4, 4) && (v == 0x10001 || v == 0x20000 || v == 0x20001 || v == 0x30000)
                ? v
                : 0x10001;
    }
    pdev->rasterHookFlags = 0;
    {
        ModelAnswer halftone = Ask(pdev, MI_HALFTONE, priv.halftone, 4);
        const DWORD f = halftone.U32(4);
        if (f & 0x1000000) pdev->rasterHookFlags |= 0x1;
        if (f & 0x2000000) pdev->rasterHookFlags |= 0x2;
        if (f & 0x4000000) pdev->rasterHookFlags |= 0x4;
        // Bit 0x2 has two sources: the halftone record or the fine mode, where the latter counts
        // only if the model features include it.
        if ((priv.modelFeatures2 & MF2_FINE_MODE) && priv.fineMode) pdev->rasterHookFlags |= 0x2;
    }
    return TRUE;
}

// Frees a context at any stage of construction, relying on its zeroed memory to tell what was
// never made. The default palette, the recording files and the output channel are not released
// here; DrvDisablePDEV sees to them first.
void ReleasePdevContext(PdevContext* pdev) {
    // The records outlive the context in their font objects: they must not
    // point back at it.
    ForgetFontDownloads(pdev);
    if (pdev->uiLibrary) FreeLibrary(pdev->uiLibrary);
    if (pdev->modelLibrary) FreeLibrary(pdev->modelLibrary);
    if (pdev->modelSpecFile) GlobalFree(pdev->modelSpecFile);
    DeletePageBitmap(pdev);
    DeleteGrayBandBitmap(pdev);
    DeleteMonoBandBitmap(pdev);
    CloseBandDumps(pdev);
    if (pdev->captureBuffer) GlobalFree(pdev->captureBuffer);
    // The clip path last sent on the context's last page (a page start frees
    // the one before).
    if (pdev->clipPathBytes) GlobalFree(pdev->clipPathBytes);
    pdev->captureBuffer = pdev->clipPathBytes = nullptr;
    FreeImageConversionLibrary(pdev);
    pdev->signature = pdev->signatureEnd = 0;
    // The context itself lives in this heap, so nothing may touch pdev after this call.
    HeapDestroy(pdev->heap);
}

DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* devmode, LPWSTR, ULONG patternCount, HSURF* patterns,
                              ULONG gdiInfoSize, ULONG* gdiInfo, ULONG devInfoSize,
                              DEVINFO* devInfo, HDEV hdev, LPWSTR deviceName, HANDLE printer) {
    // One private heap holds the context, the colour adjustment and the font cache, so a single
    // HeapDestroy frees them together.
    HANDLE heap = HeapCreate(0, 8192, 0);
    if (!heap) return nullptr;
    auto* pdev = static_cast<PdevContext*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(PdevContext)));
    if (!pdev) {
        HeapDestroy(heap);
        return nullptr;
    }
    pdev->heap = heap;
    pdev->printer = printer;
    pdev->hdev = hdev;
    LoadModelModules(printer, nullptr, &pdev->uiLibrary, &pdev->modelLibrary, &pdev->modelSpecFile);
    pdev->driverModule = DriverModule();
    InitOutputChannel(pdev);
    if (pdev->driverModule)
        pdev->colorAdjust = static_cast<COLORADJUSTMENT*>(
            HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(COLORADJUSTMENT)));
    if (!pdev->driverModule || !pdev->colorAdjust ||
        !InitPdevFromDevmode(pdev, devmode, deviceName)) {
        ReleasePdevContext(pdev);
        return nullptr;
    }
    ReadTuningSettings(pdev);
    InitDefaultPalettes(pdev);
    FillGdiInfo(pdev, gdiInfoSize, reinterpret_cast<GDIINFO*>(gdiInfo));
    LoadFontSubstitutions(pdev);
    LoadDeviceFontList(pdev);
    // By now the default palette may exist, and ReleasePdevContext does not delete it, so this
    // failure path has to do so first.
    if (!FillDevInfo(pdev, devInfoSize, devInfo)) {
        if (pdev->defaultPalette) EngDeletePalette(pdev->defaultPalette);
        ReleasePdevContext(pdev);
        return nullptr;
    }
    for (ULONG i = 0; patterns && i < patternCount; ++i) patterns[i] = nullptr;
    std::memcpy(pdev->lastSpooledDevmode, &pdev->devmode, sizeof(pdev->devmode));
    pdev->nextFontId = 0;
    return reinterpret_cast<DHPDEV>(pdev);
}

void APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
    // The engine's final device handle replaces the one given at creation; DrvEnableSurface passes
    // it on when it associates the surface.
    if (PdevContext* pdev = CheckedPdev(dhpdev)) pdev->hdev = hdev;
}

void APIENTRY DrvDisablePDEV(DHPDEV dhpdev) {
    PdevContext* pdev = CheckedPdev(dhpdev);
    if (!pdev) return;
    if (pdev->defaultPalette) EngDeletePalette(pdev->defaultPalette);
    pdev->defaultPalette = nullptr;
    // A recording cut short leaves its files to the clean-up program; the
    // handles go with the context.
    if (pdev->emf.file) CloseHandle(pdev->emf.file);
    if (pdev->spoolJobFile) CloseHandle(pdev->spoolJobFile);
    pdev->emf.file = pdev->spoolJobFile = nullptr;
    // Done while the context still exists, since the release below destroys the memory it works
    // on.
    ResetOutputChannel(pdev);
    ReleasePdevContext(pdev);
}

HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev) {
    PdevContext* pdev = CheckedPdev(dhpdev);
    if (!pdev) return nullptr;
    const RECTL page = PrintableDeviceRect(pdev);
    // Integer division rounds down to a multiple of 32: 4900 becomes 153 * 32 = 4896. A side under
    // 32 pixels becomes 0 and the surface is refused.
    const LONG width = page.right / 32 * 32;
    const LONG height = page.bottom / 32 * 32;
    pdev->coordLimits = RECTL{-32767, -32767, 32767, 32767};
    if (width <= 0 || height <= 0) return nullptr;
    if (pdev->rasterMode) return EnableRasterSurface(pdev, width, height);
    // The context is passed as the surface's device handle, so a drawing hook can get back to it
    // from the SURFOBJ it receives.
    HSURF surface =
        EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), SIZEL{width, height}, BMF_24BPP);
    if (!surface) return nullptr;
    constexpr FLONG kVectorHooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_STROKEPATH |
                                   HOOK_FILLPATH | HOOK_STROKEANDFILLPATH | HOOK_LINETO |
                                   HOOK_COPYBITS | HOOK_STRETCHBLTROP | HOOK_TRANSPARENTBLT |
                                   HOOK_GRADIENTFILL;
    static_assert(kVectorHooks == 0x2A5EB);
    if (!EngAssociateSurface(surface, pdev->hdev, kVectorHooks)) {
        EngDeleteSurface(surface);
        return nullptr;
    }
    // Stored only after the association succeeds, so a surface deleted on the failure path is
    // never deleted again by DrvDisableSurface.
    pdev->engineSurface = surface;
    return surface;
}

void APIENTRY DrvDisableSurface(DHPDEV dhpdev) {
    auto* pdev = reinterpret_cast<PdevContext*>(dhpdev);
    if (!pdev || pdev->signature != kPdevSignature || pdev->signatureEnd != kPdevSignature) return;
    if (pdev->engineSurface) EngDeleteSurface(pdev->engineSurface);
    pdev->engineSurface = nullptr;
    DeletePageBitmap(pdev);
    // With a bandDepth of 1 the conversion library stays loaded until ReleasePdevContext.
    if (pdev->bandDepth != 1) FreeImageConversionLibrary(pdev);
}

}  // namespace pclscript
