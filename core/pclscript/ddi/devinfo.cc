/*
 * Fills the structures GDI reads to learn about the device, DEVINFO and GDIINFO, and prepares the
 * parts of PdevContext they rest on: palettes, paper geometry, device fonts and font
 * substitutions. ComputePaperGeometry has to run before FillGdiInfo and PrintableDeviceRect, which
 * read the printable area it stores in micrometres. InitDefaultPalettes has to run before
 * FillDevInfo, which hands the two-colour palette to GDI in one-bit raster mode. Font blocks come
 * from the heap of the context, and the context keeps the pointers.
 */
#include "pclscript/ddi/devinfo.h"

#include <cmath>
#include <cstring>
#include <string>

#include "pclscript/common/driverfiles.h"
#include "pclscript/common/userfolder.h"
#include "pclscript/model/readers.h"

namespace pclscript {
namespace {

// The stored block has 12 bytes in front, with the pattern size at 4 and the pel value at 8, and
// then the 120 bytes of a COLORINFO.
constexpr DWORD kCurDevHtInfoSize = 132;

// 25400 micrometres make an inch, so 210000 at 600 dpi come to about 4960.6 before WholePart. The
// product is formed as a float because large papers would overflow a LONG: 10000000 * 600 is
// already too much.
LONG Dots(LONG micrometres, LONG dpi) {
    return WholePart(static_cast<float>(micrometres) * dpi / 25400.0f);
}

void DefaultFont(LOGFONTW* font, LONG dpi, BYTE pitchAndFamily) {
    *font = LOGFONTW{};
    // Ten points in device dots, with 36 added to round to the nearest: at 600 dpi, 6036 / 72
    // gives 83. The minus sign asks GDI for a character height instead of a cell height.
    font->lfHeight = -((dpi * 10 + 36) / 72);
    font->lfWeight = 400;
    font->lfCharSet = 1;
    font->lfPitchAndFamily = pitchAndFamily;
}

// Puts the value together byte by byte, so p needs no alignment. Widening to DWORD before the
// shift keeps a high top byte from overflowing a signed int.
LONG Le32(const BYTE* p) {
    return static_cast<LONG>(DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 |
                             DWORD(p[3]) << 24);
}

}  // namespace

// The numbers carry four implied decimals: 3127 stands for 0.3127 and a gamma of 10000 for 1.0.
const COLORINFO kDefaultColorInfo = {
    {6380, 3350, 0},
    {2345, 6075, 0},
    {1410, 932, 0},
    {2000, 2450, 0},
    {5210, 2100, 0},
    {4750, 5100, 0},
    {3127, 3290, 0},
    10000,
    10000,
    10000,
    585,
    120,
    0,
    0,
    0,
    10000,
};

// Raster mode has black at index 0 and white at index 1; the other mode has them the other way
// round. Code that reads one-bit data through palette2 depends on this order.
void InitDefaultPalettes(PdevContext* pdev) {
    if (pdev->rasterMode) {
        pdev->palette2[0] = 0x000000;
        pdev->palette2[1] = 0xFFFFFF;
    } else {
        pdev->palette2[0] = 0xFFFFFF;
        pdev->palette2[1] = 0x000000;
    }
    // Just the first four of the 16 entries and the first eight of the 256 get a colour; the rest
    // stay 0.
    std::memset(pdev->palette16, 0, sizeof(pdev->palette16));
    const ULONG p16[] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFFFF};
    std::memcpy(pdev->palette16, p16, sizeof(p16));
    std::memset(pdev->palette256, 0, sizeof(pdev->palette256));
    const ULONG p256[] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00,
                          0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    std::memcpy(pdev->palette256, p256, sizeof(p256));
    pdev->xlLastPenColor = 0xFFFFFF;
    pdev->xlLastBrushColor = 0;
    pdev->xlLastState = 4;
}

// Builds a translation table on storage of the caller. It points at the palettes inside pdev and
// copies nothing, so it must not outlive pdev and sees later palette changes.
XLATEOBJ* DevicePaletteXlate(PdevContext* pdev, ULONG bitmapFormat, XLATEOBJ* table) {
    *table = XLATEOBJ{};
    table->flXlate = XO_TABLE;
    switch (bitmapFormat) {
        case BMF_1BPP:
            table->cEntries = 2;
            table->pulXlate = pdev->palette2;
            return table;
        case BMF_4BPP:
            table->cEntries = 16;
            table->pulXlate = pdev->palette16;
            return table;
        case BMF_8BPP:
            table->cEntries = 256;
            table->pulXlate = pdev->palette256;
            return table;
        // Other formats have no palette here. The caller's table has been reset by then, so the
        // returned pointer is what tells success.
        default:
            return nullptr;
    }
}

BOOL FillDevInfo(PdevContext* pdev, ULONG size, DEVINFO* out) {
    DEVINFO info{};
    const DEVMODEW& dm = pdev->devmode.dm;
    const PrivateDevmode& priv = pdev->devmode.priv;
    info.flGraphicsCaps = priv.noMetafileSpooling == 1 ? 0x4000211F : 0x4000011F;
    DefaultFont(&info.lfDefaultFont, dm.dmPrintQuality, 0x31);
    DefaultFont(&info.lfAnsiVarFont, dm.dmPrintQuality, 0x22);
    DefaultFont(&info.lfAnsiFixFont, dm.dmPrintQuality, 0x31);
    info.cFonts = 0;
    // A repeated call replaces the palette instead of leaking the old one. Clearing the pointer
    // also keeps a later FALSE return from leaving a deleted handle behind.
    if (pdev->defaultPalette) {
        EngDeletePalette(pdev->defaultPalette);
        pdev->defaultPalette = nullptr;
    }
    HPALETTE palette = nullptr;
    if (pdev->rasterMode) {
        // Loads the matrix when one of its parts is missing, then checks again, since raster mode
        // cannot go on without it. On failure, out is not written.
        if (!pdev->ditherWidth || !pdev->ditherHeight || !pdev->ditherLevels ||
            !pdev->ditherMatrix) {
            LoadDitherMatrix(pdev, 1);
            if (!pdev->ditherWidth || !pdev->ditherHeight || !pdev->ditherLevels ||
                !pdev->ditherMatrix)
                return FALSE;
        }
        // The two gray flags exclude each other here: the 2 variant is cleared as the 4 variant is
        // set.
        pdev->ditherFlags = (pdev->ditherFlags & ~kDitherGray2) | kDitherGray4;
        if (!pdev->toneCurve) LoadToneCurve(pdev, 1);
        pdev->bandDepth = GetRasterBandDepth(pdev);
        // One-bit output gets an indexed palette with the two entries of palette2; deeper bands
        // use direct colour and a 24-bit dither format.
        if (pdev->bandDepth == 1) {
            palette = EngCreatePalette(PAL_INDEXED, 2, pdev->palette2, 0, 0, 0);
            info.iDitherFormat = BMF_1BPP;
            info.cxDither = info.cyDither = 32;
            info.flGraphicsCaps |= (pdev->rasterHookFlags & 0x2) ? 0x8420 : 0x200420;
            if (TestRasterFlag18(pdev) != 1) info.flGraphicsCaps |= GCAPS_ARBRUSHTEXT;
        } else {
            palette = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
            info.iDitherFormat = BMF_24BPP;
        }
    } else {
        palette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
        info.iDitherFormat = BMF_24BPP;
    }
    if (!palette) return FALSE;
    pdev->defaultPalette = palette;
    info.hpalDefault = palette;
    // Copies no more than the caller's structure holds. The palette is created and kept in pdev
    // even when out is null.
    if (out) std::memcpy(out, &info, size < sizeof(info) ? size : sizeof(info));
    return TRUE;
}

void FillGdiInfo(PdevContext* pdev, ULONG size, GDIINFO* out) {
    GDIINFO gi{};
    const DEVMODEW& dm = pdev->devmode.dm;
    const PrivateDevmode& priv = pdev->devmode.priv;
    const LONG q = dm.dmPrintQuality;
    const LONG scale = dm.dmScale;
    const RECTL& area = pdev->printableArea;
    gi.ulVersion = 0x400;
    gi.ulTechnology = 2;  // a raster printer
    // The difference is taken backwards on purpose: GDI reads a negative size as micrometres
    // instead of millimetres. Dividing by the scale undoes the scaling in printableArea. For 8
    // inches at scale 50 the area is 101600 wide, the size -203200, the resolution 2400 dots at
    // 600 dpi and ulLogPixelsX 300, and 8 * 300 is 2400 again.
    gi.ulHorzSize = static_cast<ULONG>((area.left - area.right) * 100 / scale);
    gi.ulVertSize = static_cast<ULONG>((area.top - area.bottom) * 100 / scale);
    gi.ulHorzRes = static_cast<ULONG>(Dots(area.right - area.left, q));
    gi.ulVertRes = static_cast<ULONG>(Dots(area.bottom - area.top, q));
    // A depth given by the mode wins; next come the cases that print one bit, and 24 is the
    // default. Raster mode overrides whatever was chosen here with its band depth.
    if (pdev->modeBitsPerPixel > 0)
        gi.cBitsPixel = static_cast<ULONG>(pdev->modeBitsPerPixel);
    else if ((pdev->ditherMatrix && (pdev->ditherFlags & (kDitherGray2 | kDitherGray4))) ||
             (priv.colorMode == 1 && (pdev->modelCaps & kCapColorManagement)))
        gi.cBitsPixel = 1;
    else
        gi.cBitsPixel = 24;
    const DWORD bandDepth = pdev->rasterMode ? GetRasterBandDepth(pdev) : 0;
    if (pdev->rasterMode) gi.cBitsPixel = bandDepth;
    gi.cPlanes = 1;
    gi.ulNumColors = pdev->rasterMode && bandDepth == 1 ? 2 : 256;
    gi.ulLogPixelsX = gi.ulLogPixelsY = static_cast<ULONG>(q * scale / 100);
    gi.flTextCaps = 0x1F;
    gi.ulAspectX = gi.ulAspectY = static_cast<ULONG>(q);
    // The diagonal of a square pixel, with 1.414 for the root of two: 600 gives 848.
    gi.ulAspectXY = static_cast<ULONG>(q * 1414 / 1000);
    gi.xStyleStep = gi.yStyleStep = 1;
    gi.denStyleStep = q / 25;
    gi.ptlPhysOffset.x = Dots(area.left, q);
    // The bottom edge was stored as paper length minus top margin, so this difference is the top
    // margin again.
    gi.ptlPhysOffset.y = Dots(pdev->paperExtent.cy - area.bottom, q);
    gi.szlPhysSize.cx = Dots(pdev->paperExtent.cx, q);
    gi.szlPhysSize.cy = Dots(pdev->paperExtent.cy, q);

    BYTE ht[kCurDevHtInfoSize] = {};
    DWORD type = 0, needed = 0;
    ULONG pattern = 0, pel = 0;
    // The stored halftone data is used only when the call succeeds and the size is exactly that of
    // the expected block; otherwise the built-in defaults apply.
    if (GetPrinterDataW(pdev->printer, const_cast<LPWSTR>(u"CurDevHTInfo"), &type, ht, sizeof(ht),
                        &needed) == ERROR_SUCCESS &&
        needed == kCurDevHtInfoSize) {
        std::memcpy(&gi.ciDevice, ht + 12, sizeof(COLORINFO));
        pattern = static_cast<ULONG>(Le32(ht + 4));
        pel = static_cast<ULONG>(Le32(ht + 8));
    } else {
        gi.ciDevice = kDefaultColorInfo;
        // A finer resolution gets a larger pattern index: 300 dpi gives 5, 600 gives 7 and 1200
        // gives 11. pel stays 0 on this path.
        pattern = q >= 2400   ? 15
                  : q >= 1800 ? 13
                  : q >= 1200 ? 11
                  : q >= 900  ? 9
                  : q >= 400  ? 7
                  : q >= 180  ? 5
                              : 3;
    }
    // The stored value may be any 32-bit number, so the product with the scale is formed in 64
    // bits.
    gi.ulDevicePelsDPI = static_cast<ULONG>(static_cast<int64_t>(pel) * scale / 100);
    // pattern is unsigned, so a negative stored value turns into a huge one and falls back to 5 as
    // well.
    gi.ulHTPatternSize = pattern <= 15 ? pattern : 5;
    // Raster mode discards the printer's stored values and chooses the pattern by the halftone
    // setting alone.
    if (pdev->rasterMode) {
        gi.ciDevice = kDefaultColorInfo;
        gi.ulDevicePelsDPI = 0;
        gi.ulHTPatternSize = priv.halftone == 2 ? 1 : priv.halftone == 7 ? 3 : 7;
    }
    if (pdev->colorAdjust) {
        COLORADJUSTMENT& ca = *pdev->colorAdjust;
        ca = COLORADJUSTMENT{};
        ca.caSize = 24;
        ca.caRedGamma = ca.caGreenGamma = ca.caBlueGamma = 10000;
        ca.caReferenceWhite = 10000;
    }
    gi.ulHTOutputFormat = pdev->rasterMode ? 0 : 6;
    gi.flHTFlags = 0x202;
    gi.ulPrimaryOrder = 0;
    if (out) std::memcpy(out, &gi, size < sizeof(gi) ? size : sizeof(gi));
}

// Looks the paper up twice: at 600 to get the sizes in micrometres, then at the real print quality
// for paperGeometry. printableArea and paperExtent come out already multiplied by dmScale.
BOOL ComputePaperGeometry(PdevContext* pdev) {
    DEVMODEW& dm = pdev->devmode.dm;
    PaperGeometry g{};
    if (!GetDevicePaperGeometry(pdev, dm.dmPaperSize, dm.dmOrientation, 600, &g, nullptr, nullptr))
        return FALSE;
    LONG base = 600;
    {
        ModelAnswer rec = Ask(pdev, MI_PAPER_SIZES, dm.dmPaperSize, 2);
        // A positive first field of the paper record replaces 600 as the divisor; zero or a
        // negative value is ignored, which keeps the division below valid.
        if (rec.I16(0) > 0) base = rec.I16(0);
    }
    const LONG scale = dm.dmScale;
    // The sizes come from the model's data file (or a custom paper's DEVMODE):
    // a paper past ten metres, or a base resolution that makes one, is
    // refused. Within that bound every later difference and product of these
    // micrometres (the GDI sizes in hundredths of them) stays inside a LONG.
    constexpr int64_t kMaxMicrometres = 10'000'000;
    bool inRange = true;
    // Turns units of 1/base inch into scaled micrometres: 4960 units at base 600 are about 209973,
    // and at scale 50 they become 104986.
    auto micrometres = [&](int64_t v) -> LONG {
        const float um = static_cast<float>(v) * 25400.0f / base;
        // Tested as a float before the conversion to a whole number, which could not hold a value
        // that is far too large. The negated form refuses a NaN as well.
        if (!(std::fabs(um) <= float(kMaxMicrometres))) {
            inRange = false;
            return 0;
        }
        // Checked a second time because a scale above 100 can push a paper that passed the first
        // test over the limit.
        const int64_t scaled = int64_t(scale) * WholePart(um) / 100;
        if (scaled > kMaxMicrometres || scaled < -kMaxMicrometres) {
            inRange = false;
            return 0;
        }
        return static_cast<LONG>(scaled);
    };
    pdev->printableArea.left = micrometres(g.marginLeft);
    pdev->printableArea.top = micrometres(g.marginTop);
    // The right and bottom edges reuse the left and top margins, so the printable area is centred
    // on the paper. Subtracting in 64 bits keeps extreme record values from overflowing.
    pdev->printableArea.right = micrometres(int64_t(g.paperWidth) - g.marginLeft);
    pdev->printableArea.bottom = micrometres(int64_t(g.paperLength) - g.marginTop);
    pdev->paperExtent.cx = micrometres(g.paperWidth);
    pdev->paperExtent.cy = micrometres(g.paperLength);
    // By now the fields of pdev have been written, with 0 for those out of range, so they must not
    // be used after FALSE.
    if (!inRange) return FALSE;
    return GetDevicePaperGeometry(pdev, dm.dmPaperSize, dm.dmOrientation,
                                  static_cast<WORD>(dm.dmPrintQuality), &pdev->paperGeometry,
                                  nullptr, nullptr);
}

// Uses the same Dots calculation as ulHorzRes and ulVertRes in FillGdiInfo, so the rectangle and
// the reported resolution agree to the dot.
RECTL PrintableDeviceRect(const PdevContext* pdev) {
    const RECTL& area = pdev->printableArea;
    const LONG q = pdev->devmode.dm.dmPrintQuality;
    return RECTL{0, 0, Dots(area.right - area.left, q), Dots(area.bottom - area.top, q)};
}

BOOL LoadDeviceFontList(PdevContext* pdev) {
    // With this bit set no list is loaded, and that counts as success; an empty list further down
    // does not.
    if (pdev->devmode.priv.trueTypeMode & 0x8) return TRUE;
    ModelAnswer list = Ask(pdev, MI_TRUETYPE_FONTS, 0, 2);
    constexpr DWORD kRecord = sizeof(TrueTypeFontRecord);
    DWORD count = list ? list.count() : 0;
    // The count the model states is cut to the records its data really holds, so the loop cannot
    // read past the answer.
    if (count > list.size() / kRecord) count = static_cast<DWORD>(list.size() / kRecord);
    if (count == 0) return FALSE;
    auto* fonts = static_cast<DeviceFontEntry*>(
        HeapAlloc(pdev->heap, HEAP_ZERO_MEMORY, count * sizeof(DeviceFontEntry)));
    if (!fonts) return FALSE;
    for (DWORD i = 0; i < count; ++i) {
        const BYTE* rec = list.data() + uint64_t(i) * kRecord;
        // The entries start out zeroed, and the copy stops one byte short of the alias at offset
        // 64, so the last byte of a full-length name is left out.
        std::memcpy(fonts[i].name, rec, 63);
        std::memcpy(fonts[i].alias, rec + 64, 31);
        fonts[i].id = list.U16(uint64_t(i) * kRecord + 100);
    }
    // Stored once the entries are complete, so a failure above leaves the fields of pdev as they
    // were.
    pdev->deviceFonts = fonts;
    pdev->deviceFontCount = count;
    return TRUE;
}

// Serves two passes: without a buffer it validates the file and reports the record count, and with
// one it copies the records too. count is 0 after each failure.
BOOL ReadFontMapFile(const WCHAR* path, BYTE* buffer, DWORD capacity, DWORD* count) {
    if (count) *count = 0;
    if (!path || !path[0]) return FALSE;
    HANDLE file =
        CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    BOOL ok = FALSE;
    BYTE header[kFontMapHeaderSize];
    DWORD read = 0;
    const DWORD fileSize = GetFileSize(file, nullptr);
    // The header must be read in full and carry the expected magic at 0, the version at 8 and a
    // nonzero record count at 12. A full header also means the subtraction from the file size
    // below cannot go under zero.
    if (ReadFile(file, header, sizeof(header), &read, nullptr) && read == sizeof(header) &&
        DWORD(Le32(header)) == kFontMapMagic && DWORD(Le32(header + 8)) == kFontMapVersion &&
        Le32(header + 12) != 0 && fileSize != INVALID_FILE_SIZE) {
        const DWORD records = static_cast<DWORD>(Le32(header + 12));
        // The count is checked against the bytes the file really has before
        // anything is allocated.
        if ((fileSize - kFontMapHeaderSize) / kFontSubstitutionSize >= records) {
            auto* all =
                static_cast<BYTE*>(GlobalAlloc(GPTR, size_t(records) * kFontSubstitutionSize));
            if (all) {
                ok = TRUE;
                // One short or failed read rejects the whole file, so the caller does not get a
                // partial list.
                for (DWORD i = 0; i < records && ok; ++i) {
                    if (!ReadFile(file, all + size_t(i) * kFontSubstitutionSize,
                                  kFontSubstitutionSize, &read, nullptr) ||
                        read != kFontSubstitutionSize)
                        ok = FALSE;
                }
                if (ok && buffer) {
                    // The capacity must match exactly, not just suffice. A file whose record count
                    // changed between the two passes is refused this way.
                    if (records == capacity)
                        std::memcpy(buffer, all, size_t(records) * kFontSubstitutionSize);
                    else
                        ok = FALSE;
                }
                if (ok && count) *count = records;
                GlobalFree(all);
            }
        }
    }
    CloseHandle(file);
    return ok;
}

// Finds the font-map file in the user's folder and loads its records. Each failure on the way to
// the name leaves path empty, which ReadFontMapFile refuses, so these cases end in the same FALSE.
BOOL LoadFontSubstitutions(PdevContext* pdev) {
    WCHAR path[kMaxPath] = {};
    if (HMODULE model = LoadDriverModule(pdev->printer, pdev->modelSpecFile, kModelLibrary)) {
        auto query = reinterpret_cast<PFN_mdGetMyPrinterInfo>(
            GetProcAddress(model, kMdGetMyPrinterInfoName));
        WCHAR folder[kMaxPath] = {};
        if (query && BuildUserDataFolder(query, pdev->modelSpecFile, folder)) {
            // The default name, used unless the model's module list supplies another.
            std::u16string name = u"YIWQFN.DAT";
            ModuleListRecord rec{};
            DWORD size = sizeof(rec), n = 0;
            if (query(pdev->modelSpecFile, MI_MODULE_LIST, MODULE_FONT_MAP_FILE, 1, &rec, &size,
                      &n) == 0 &&
                n >= 1) {
                // The name in the record may fill its field without a terminator, so one is forced
                // before the conversion.
                rec.name[sizeof(rec.name) - 1] = 0;
                WCHAR wide[kMaxPath] = {};
                ToWide(wide, rec.name, kMaxPath);
                name = wide;
            }
            // The file lies in the user's folder: a name with a folder of its own
            // is not followed.
            const bool bare = !name.empty() && name != u"." && name != u".." &&
                              name.find_first_of(u"\\/:") == std::u16string::npos;
            std::u16string full = std::u16string(folder) + name;
            if (bare && full.size() < static_cast<size_t>(kMaxPath))
                std::memcpy(path, full.c_str(), sizeof(WCHAR) * (full.size() + 1));
        }
        // query points into this library, so it is released after the last query.
        FreeLibrary(model);
    }
    // Cleared before the file is read, so a failure below cannot leave an older list in use.
    pdev->fontSubstitutionCount = 0;
    pdev->fontSubstitutions = nullptr;
    DWORD count = 0;
    if (!ReadFontMapFile(path, nullptr, 0, &count) || count == 0) return FALSE;
    auto* records = static_cast<BYTE*>(
        HeapAlloc(pdev->heap, HEAP_ZERO_MEMORY, size_t(count) * kFontSubstitutionSize));
    if (!records) return FALSE;
    DWORD again = 0;
    // The second pass opens the file anew and checks it again. On failure the block is given back,
    // and pdev keeps the empty list.
    if (!ReadFontMapFile(path, records, count, &again)) {
        HeapFree(pdev->heap, 0, records);
        return FALSE;
    }
    pdev->fontSubstitutions = records;
    pdev->fontSubstitutionCount = again;
    return TRUE;
}

}  // namespace pclscript
