#include "pclscript/render/surface.h"

#include <string>

#include "pclscript/common/driverfiles.h"
#include "pclscript/model/readers.h"

namespace pclscript {

std::u16string DriverModuleFolder(PdevContext* pdev) {
    WCHAR path[kMaxPath] = {};
    if (pdev->driverModule && GetModuleFileNameW(pdev->driverModule, path, kMaxPath)) {
        std::u16string s(path);
        size_t cut = s.rfind(u'\\');
        if (cut != std::u16string::npos) return s.substr(0, cut + 1);
    }
    if (GetPrinterDriverFolder(pdev->printer, path, kMaxPath)) return path;
    return std::u16string();
}

namespace {

// Bitmaps larger than this are not made: the page image of a model whose
// paper and resolution add up to an absurd size is left out, as a page
// bitmap that cannot be made is.
constexpr uint64_t kMaxBitmapBytes = 1ull << 30;

}  // namespace

void ReadTuningSettings(PdevContext* pdev) {
    std::u16string file = kTuningFileName;
    WCHAR folder[kMaxPath] = {};
    if (GetPrinterDriverFolder(pdev->printer, folder, kMaxPath)) {
        std::u16string full = std::u16string(folder) + kTuningFileName;
        if (full.size() < static_cast<size_t>(kMaxPath)) file = full;
    }
    const WCHAR* name = file.c_str();
    pdev->dumpBandBitmap =
        static_cast<WORD>(GetPrivateProfileIntW(u"DEBUG", u"OutputBandBitmap", 0, name));
    pdev->dumpGrayBand = static_cast<WORD>(GetPrivateProfileIntW(u"DEBUG", u"CNV24TO8", 0, name));
    pdev->dumpMonoBand = static_cast<WORD>(GetPrivateProfileIntW(u"DEBUG", u"CNV8TO1", 0, name));
    GetPrivateProfileStringW(u"DEBUG", u"Driv", u"C", pdev->dumpDrive, 10, name);
    pdev->maxBandSize = static_cast<LONG>(
        GetPrivateProfileIntW(u"DEBUG", u"MaxBandSize", kDefaultMaxBandSize, name));
}

void DeletePageBitmap(PdevContext* pdev) {
    if (pdev->pageSurface) EngUnlockSurface(pdev->pageSurface);
    if (pdev->pageBitmap) EngDeleteSurface(pdev->pageBitmap);
    pdev->pageSurface = nullptr;
    pdev->pageBitmap = nullptr;
}

namespace {
void DeleteBitmap(HSURF* bitmap, SURFOBJ** surface) {
    if (*surface) EngUnlockSurface(*surface);
    if (*bitmap) EngDeleteSurface(*bitmap);
    *surface = nullptr;
    *bitmap = nullptr;
}
}  // namespace

void DeleteGrayBandBitmap(PdevContext* pdev) {
    DeleteBitmap(&pdev->grayBandBitmap, &pdev->grayBandSurface);
}

void DeleteMonoBandBitmap(PdevContext* pdev) {
    DeleteBitmap(&pdev->monoBandBitmap, &pdev->monoBandSurface);
}

BOOL LoadImageConversionLibrary(PdevContext* pdev) {
    if (pdev->imageLibrary) return TRUE;
    std::u16string path = DriverModuleFolder(pdev);
    if (path.empty()) return FALSE;
    path += kImageLibraryName;
    if (path.size() >= static_cast<size_t>(kMaxPath)) return FALSE;
    pdev->imageLibrary = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!pdev->imageLibrary) return FALSE;
    HMODULE lib = pdev->imageLibrary;
    pdev->ditherBandFn = reinterpret_cast<PFN_icImageTypeConvertToBWDitherHalftone_speed>(
        GetProcAddress(lib, "icImageTypeConvertToBWDitherHalftone_speed"));
    pdev->grayBandFn = reinterpret_cast<PFN_icImageTypeConvertTo256Gray_speed>(
        GetProcAddress(lib, "icImageTypeConvertTo256Gray_speed"));
    pdev->gammaInvFn = reinterpret_cast<PFN_icGammaInv>(GetProcAddress(lib, "icGammaInv"));
    pdev->allWhiteFn =
        reinterpret_cast<PFN_icAllWhiteCheck>(GetProcAddress(lib, "icAllWhiteCheck"));
    return TRUE;
}

void FreeImageConversionLibrary(PdevContext* pdev) {
    if (pdev->imageLibrary) FreeLibrary(pdev->imageLibrary);
    pdev->imageLibrary = nullptr;
    pdev->ditherBandFn = nullptr;
    pdev->grayBandFn = nullptr;
    pdev->gammaInvFn = nullptr;
    pdev->allWhiteFn = nullptr;
}

HSURF EnableRasterSurface(PdevContext* pdev, LONG width, LONG height) {
    pdev->bandDepth = GetRasterBandDepth(pdev);
    const bool colour = pdev->bandDepth != 1;
    const uint64_t stride =
        colour ? (uint64_t(width) * 3 + 3) / 4 * 4 : (uint64_t(width) / 8 + 3) / 4 * 4;
    pdev->pageWidth = width;
    pdev->pageHeight = height;
    LONG rows = 0;
    if (stride > 0 && pdev->maxBandSize > 0) {
        uint64_t fit = uint64_t(pdev->maxBandSize) / stride / 8 * 8;
        rows = static_cast<LONG>(fit < uint64_t(height) ? fit : uint64_t(height));
    }
    if (width <= 0 || rows <= 0) return nullptr;
    HBITMAP band =
        EngCreateBitmap(SIZEL{width, rows}, 0, colour ? BMF_24BPP : BMF_1BPP, BMF_TOPDOWN, nullptr);
    if (!band) return nullptr;
    HSURF surface = reinterpret_cast<HSURF>(band);
    pdev->engineSurface = surface;
    pdev->bandWidth = width;
    pdev->bandHeight = rows;
    EngMarkBandingSurface(surface);

    FLONG hooks = 0;
    if (!(pdev->rasterHookFlags & 0x2)) hooks |= HOOK_BITBLT | HOOK_FILLPATH;
    if (!(pdev->rasterHookFlags & 0x4)) hooks |= HOOK_STROKEPATH | HOOK_LINETO;
    const PrivateDevmode& priv = pdev->devmode.priv;
    if (!(pdev->rasterHookFlags & 0x1) ||
        ((priv.modelFeatures2 & MF2_TEXT_AS_BLACK) && priv.textAsBlack))
        hooks |= HOOK_TEXTOUT;
    if (!colour) {
        hooks |= HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_COPYBITS | HOOK_STRETCHBLTROP;
        pdev->rasterHookFlags |= 0x10000000;
    }
    if (!EngAssociateSurface(surface, pdev->hdev, hooks)) {
        EngDeleteSurface(surface);
        pdev->engineSurface = nullptr;
        return nullptr;
    }

    const uint64_t pageStride = (uint64_t(width) + 7) / 8;
    if (pageStride * uint64_t(height) <= kMaxBitmapBytes) {
        HBITMAP page = EngCreateBitmap(SIZEL{width, height}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
        if (page) {
            pdev->pageBitmap = reinterpret_cast<HSURF>(page);
            pdev->pageSurface = EngLockSurface(pdev->pageBitmap);
            if (pdev->pageSurface)
                pdev->pageSurface->dhpdev = reinterpret_cast<DHPDEV>(pdev);
            else
                DeletePageBitmap(pdev);
        }
    }
    if (colour) LoadImageConversionLibrary(pdev);
    return surface;
}

}  // namespace pclscript
