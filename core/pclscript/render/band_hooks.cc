#include "pclscript/render/band_hooks.h"

#include <cstring>
#include <vector>

#include "pclscript/ddi/hooks.h"
#include "pclscript/job/commands.h"
#include "pclscript/job/output.h"
#include "pclscript/model/readers.h"
#include "pclscript/render/banding.h"
#include "pclscript/render/page_image.h"
#include "pclscript/render/surface.h"

namespace pclscript {
namespace {

constexpr ULONG kDitherByEngine = 2;  // DCR_HALFTONE

bool HasBits(const SURFOBJ* so) {
    return so && so->pvBits && so->pvScan0 && so->lDelta != 0;
}

int DumpIndex(int stage) {
    switch (stage) {
        case kDumpRendered:
            return 0;
        case kDumpGray:
            return 1;
        case kDumpMono:
            return 2;
        default:
            return -1;
    }
}

bool DumpSwitchedOn(const PdevContext* pdev, int stage) {
    switch (stage) {
        case kDumpRendered:
            return pdev->dumpBandBitmap == 1;
        case kDumpGray:
            return pdev->dumpGrayBand == 1;
        case kDumpMono:
            return pdev->dumpMonoBand == 1;
        default:
            return false;
    }
}

void CloseDump(BandDumpState& dump) {
    if (dump.file) CloseHandle(dump.file);
    dump.file = nullptr;
}

bool WriteAll(HANDLE file, const void* bytes, DWORD length) {
    DWORD written = 0;
    return WriteFile(file, bytes, length, &written, nullptr) && written == length;
}

bool WriteAt(HANDLE file, LONG offset, DWORD value) {
    const BYTE le[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
    return SetFilePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           WriteAll(file, le, sizeof le);
}

void Put16(BYTE* p, uint32_t v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}
void Put32(BYTE* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// Rows of a band that lie on the page.
LONG RowsOnPage(const PdevContext* pdev, LONG bandRows) {
    const LONG left = pdev->pageHeight - pdev->bandOrigin.y;
    if (left <= 0) return 0;
    return bandRows < left ? bandRows : left;
}

// Counts the bytes a band put into the page bitmap, less the overhang, as
// drawn on this page.
void CountPageBytes(PdevContext* pdev, size_t bytes) {
    int64_t counted =
        static_cast<int64_t>(bytes) - pdev->bandTextOverhang[0] - pdev->bandTextOverhang[1];
    if (counted < 0) counted = 0;
    pdev->pageBandBytes += static_cast<DWORD>(counted);
}

// Copies a top-down 1-bit band into the page bitmap at the band's row.
void CopyIntoPage(PdevContext* pdev, const SURFOBJ* band) {
    const SURFOBJ* page = pdev->pageSurface;
    if (!HasBits(page) || band->lDelta <= 0 || page->lDelta <= 0) return;
    CountPageBytes(
        pdev,
        CopyBandIntoPage(static_cast<const BYTE*>(band->pvScan0), static_cast<size_t>(band->lDelta),
                         band->sizlBitmap.cy, static_cast<BYTE*>(page->pvScan0),
                         static_cast<size_t>(page->lDelta), pdev->pageHeight, pdev->bandOrigin.y));
}

// The page's conversion state goes: dump files finished or closed and the
// conversion bitmaps deleted.
void EndPageConversion(PdevContext* pdev, SURFOBJ* band, bool finishDumps) {
    if (pdev->bandDepth == 1) return;
    if (finishDumps) {
        EndBandBitmapDump(band, kDumpRendered);
        EndBandBitmapDump(pdev->grayBandSurface ? pdev->grayBandSurface : band, kDumpGray);
        EndBandBitmapDump(pdev->monoBandSurface ? pdev->monoBandSurface : band, kDumpMono);
    }
    CloseBandDumps(pdev);
    DeleteGrayBandBitmap(pdev);
    DeleteMonoBandBitmap(pdev);
}

// A band that cannot be taken into the page ends the job as a failed write
// does: a page with a hole must not print as if all were well.
BOOL GiveUpPage(PdevContext* pdev, SURFOBJ* band) {
    EndPageConversion(pdev, band, false);
    pdev->jobFlags |= kJobAborted;
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
}

// The last band is in: the page image goes out and the page is closed.
BOOL FinishPage(PdevContext* pdev, SURFOBJ* band) {
    RECTL page{0, 0, pdev->pageWidth, pdev->pageHeight};
    if (HasBits(pdev->pageSurface)) {
        SendPageSurfaceImage(pdev->pageSurface, &page, &page);
    } else {
        // Without a page bitmap there is nothing to print from.
        pdev->jobFlags |= kJobAborted;
    }
    EndPageConversion(pdev, band, true);
    if (pdev->jobFlags & kJobPageOpen) {
        WritePageEndCommands(pdev);
        pdev->jobFlags &= ~kJobPageOpen;
    }
    return (pdev->jobFlags & kJobAborted) ? FALSE : TRUE;
}

// The checks both banding hooks start with. Returns -1 to go on, else the
// hook's result; `skip` tells whether the page is not drawn at all.
int BandingChecks(PdevContext* pdev, SURFOBJ* band, bool* skip) {
    *skip = false;
    if (pdev->jobFlags & kJobAborted) return FALSE;
    if (pdev->jobFlags & (kJobCancelled | kJobSkipPages)) {
        *skip = true;
        return TRUE;
    }
    pdev->currentSurface = band;
    ResetAbortCheckTimer(pdev);
    if (FirstPageOnlyPassed(pdev)) {
        *skip = true;
        return TRUE;
    }
    return -1;
}

}  // namespace

void StartRasterPage(PdevContext* pdev, SURFOBJ* band) {
    pdev->pageBandBytes = 0;
    pdev->bandTextOverhang[0] = pdev->bandTextOverhang[1] = 0;
    pdev->bandOrigin = POINTL{0, 0};
    if (pdev->bandDepth == 1) return;
    pdev->ditherPhaseX = pdev->ditherPhaseY = 0;
    BeginBandBitmapDump(band, kDumpRendered);
    BeginBandBitmapDump(band, kDumpGray);
    BeginBandBitmapDump(band, kDumpMono);
}

// ---------------------------------------------------------------------------
// Band conversion

namespace {
// The threshold matrix that the model gives a halftone mode: its cells are
// thresholds from 0 to 255 already. A mode that names no matrix leaves vector
// pages to the printer's own screen (a colour model's vector pages keep their
// colours that way), yet colour bands are screened here: they take the
// model's matrix of the mode's own id. False when the model has no such mode
// or matrix, or the matrix is empty, all zero or larger than 16 x 16.
bool ModelThresholdMatrix(PdevContext* pdev, WORD halftone, IcThresholdMatrix* matrix) {
    if (!pdev->modelSpecFile) return false;
    ModelAnswer ref = Ask(pdev, MI_HALFTONE, halftone, 2);
    if (!ref.Has(0, 2)) return false;
    const WORD id = ref.U16(0) != 0 ? ref.U16(0) : halftone;
    ModelAnswer rec = Ask(pdev, MI_DITHER_MATRICES, id, 2);
    const WORD w = rec.U16(4), h = rec.U16(6);
    if (w == 0 || w > 16 || h == 0 || h > 16 || !rec.Has(8, size_t{w} * h)) return false;
    bool any = false;
    for (WORD r = 0; r < h; ++r)
        for (WORD c = 0; c < w; ++c) {
            matrix->cells[r][c] = rec.U8(8 + size_t{r} * w + c);
            any = any || matrix->cells[r][c] != 0;
        }
    if (!any) return false;
    matrix->width = w;
    matrix->height = h;
    return true;
}
}  // namespace

void BuildThresholdMatrix(PdevContext* pdev, IcThresholdMatrix* matrix) {
    const WORD halftone = Priv(pdev).halftone;
    BuildThresholdMatrix(halftone, Priv(pdev).contrast, matrix);
    if (halftone == 1 || halftone == 8) return;
    // A matrix with only its size set would dither every colour band to
    // white: the halftone's own screen from the model, else the ordered one.
    IcThresholdMatrix own;
    std::memset(&own, 0, sizeof own);
    if (ModelThresholdMatrix(pdev, halftone, &own))
        *matrix = own;
    else
        BuildThresholdMatrix(1, 0, matrix);
}

BOOL ReadGammaTable(PdevContext* pdev, BYTE table[256], DWORD dpi) {
    return ReadGammaTable(DriverModuleFolder(pdev), dpi, table) ? TRUE : FALSE;
}

namespace {
// The threshold matrix of the page's halftone through the gamma table of its
// resolution, as the library dithers with it.
void GammaThresholdMatrix(PdevContext* pdev, IcThresholdMatrix* matrix) {
    BuildThresholdMatrix(pdev, matrix);
    BYTE gamma[256];
    ReadGammaTable(pdev, gamma, static_cast<DWORD>(pdev->devmode.dm.dmPrintQuality));
    pdev->gammaInvFn(gamma, matrix);
}

// A locked top-down conversion bitmap of the context, made on first use.
SURFOBJ* ConversionBitmap(PdevContext* pdev, HSURF* bitmap, SURFOBJ** surface, LONG width,
                          LONG height, LONG stride, ULONG format) {
    if (*surface) return *surface;
    *bitmap = reinterpret_cast<HSURF>(
        EngCreateBitmap(SIZEL{width, height}, stride, format, BMF_TOPDOWN, nullptr));
    if (*bitmap) *surface = EngLockSurface(*bitmap);
    if (!*surface) {
        if (*bitmap) EngDeleteSurface(*bitmap);
        *bitmap = nullptr;
        return nullptr;
    }
    (*surface)->dhpdev = reinterpret_cast<DHPDEV>(pdev);
    return *surface;
}
}  // namespace

BOOL ConvertBandToGray(SURFOBJ* band) {
    PdevContext* pdev = CheckedPdev(band);
    if (!pdev || pdev->bandDepth != 24 || !HasBits(band) || band->lDelta <= 0 ||
        band->iBitmapFormat != BMF_24BPP)
        return FALSE;
    const LONG w = band->sizlBitmap.cx, h = band->sizlBitmap.cy;
    SURFOBJ* gray = ConversionBitmap(pdev, &pdev->grayBandBitmap, &pdev->grayBandSurface, w, h,
                                     (w + 3) / 4 * 4, BMF_8BPP);
    if (!gray || gray->sizlBitmap.cx != w || gray->sizlBitmap.cy != h) return FALSE;
    return GrayBand(pdev->grayBandFn, static_cast<const BYTE*>(band->pvScan0),
                    static_cast<size_t>(band->lDelta), w, h, static_cast<BYTE*>(gray->pvScan0))
               ? TRUE
               : FALSE;
}

BOOL DitherBandToMono(SURFOBJ* input) {
    PdevContext* pdev = CheckedPdev(input);
    if (!pdev || pdev->bandDepth == 1 || !HasBits(input) || input->iBitmapFormat != BMF_8BPP)
        return FALSE;
    const LONG w = input->sizlBitmap.cx, h = input->sizlBitmap.cy;
    if (input->lDelta != (w + 3) / 4 * 4) return FALSE;
    const LONG monoStride = (w + 31) / 8 / 4 * 4;
    SURFOBJ* mono = ConversionBitmap(pdev, &pdev->monoBandBitmap, &pdev->monoBandSurface, w, h,
                                     monoStride, BMF_1BPP);
    if (!mono || mono->sizlBitmap.cx != w || mono->sizlBitmap.cy != h || !pdev->gammaInvFn)
        return FALSE;
    IcThresholdMatrix matrix;
    GammaThresholdMatrix(pdev, &matrix);
    return DitherGrayBand(pdev->ditherBandFn, matrix, static_cast<const BYTE*>(input->pvScan0), w,
                          h, pdev->bandOrigin.y, static_cast<BYTE*>(mono->pvScan0),
                          static_cast<size_t>(mono->lDelta), &pdev->ditherPhaseX,
                          &pdev->ditherPhaseY)
               ? TRUE
               : FALSE;
}

namespace {
// Whether a 24-bit band can go into the page a row at a time (DrawnRowsIntoPage):
// no dump asks for the whole conversion bitmaps, and the page bitmap has the
// rows of the 1-bit band.
bool TakesDrawnRows(const PdevContext* pdev, const SURFOBJ* band) {
    for (const BandDumpState& dump : pdev->bandDumps)
        if (dump.file) return false;
    const SURFOBJ* page = pdev->pageSurface;
    const LONG w = band->sizlBitmap.cx;
    return pdev->bandDepth == 24 && band->iBitmapFormat == BMF_24BPP && HasBits(band) &&
           band->lDelta > 0 && pdev->grayBandFn && pdev->ditherBandFn && pdev->gammaInvFn &&
           HasBits(page) && page->lDelta == (w + 31) / 8 / 4 * 4 && pdev->bandOrigin.y >= 0;
}

// The band's rows on the page dithered straight into the page bitmap, only
// where they were drawn into, and the drawn parts of the band made white
// again for the next band: the page bitmap receives the rows that
// ConvertBand would copy there, and the band is left as a full clear leaves
// it.
BOOL DrawnRowsIntoPage(PdevContext* pdev, SURFOBJ* band) {
    const LONG w = band->sizlBitmap.cx, h = band->sizlBitmap.cy;
    const size_t stride = static_cast<size_t>(band->lDelta);
    IcThresholdMatrix matrix;
    GammaThresholdMatrix(pdev, &matrix);
    SURFOBJ* page = pdev->pageSurface;
    const size_t pageStride = static_cast<size_t>(page->lDelta);
    const LONG onPage = RowsOnPage(pdev, h);
    std::vector<BYTE> gray(static_cast<size_t>(w) * kGrayRows);
    auto* bits = static_cast<BYTE*>(band->pvScan0);
    if (onPage > 0) {
        if (!ConvertDrawnRows({pdev->grayBandFn, pdev->ditherBandFn}, matrix, bits, stride, w,
                              onPage, pdev->bandOrigin.y, gray.data(),
                              static_cast<BYTE*>(page->pvScan0) +
                                  static_cast<size_t>(pdev->bandOrigin.y) * pageStride,
                              pageStride))
            return FALSE;
        CountPageBytes(pdev, static_cast<size_t>(onPage) * pageStride);
    }
    // Where the library leaves the phases after the whole band.
    pdev->ditherPhaseX = 0;
    if (matrix.height)
        pdev->ditherPhaseY = static_cast<WORD>(
            (static_cast<DWORD>(pdev->bandOrigin.y) + static_cast<DWORD>(h)) % matrix.height);
    // Rows below the page were not converted, but may be drawn into.
    const size_t from = static_cast<size_t>(onPage > 0 ? onPage : 0);
    if (from < static_cast<size_t>(h))
        Whiten(bits + from * stride, (static_cast<size_t>(h) - from) * stride);
    return TRUE;
}
}  // namespace

BOOL ConvertBand(SURFOBJ* band) {
    PdevContext* pdev = CheckedPdev(band);
    if (!pdev) return FALSE;
    WriteBandBitmapDump(band, kDumpRendered);
    SURFOBJ* input = band;
    if (pdev->bandDepth == 24) {
        if (!ConvertBandToGray(band)) return FALSE;
        input = pdev->grayBandSurface;
        WriteBandBitmapDump(input, kDumpGray);
    }
    if (!DitherBandToMono(input)) return FALSE;
    WriteBandBitmapDump(pdev->monoBandSurface, kDumpMono);
    CopyIntoPage(pdev, pdev->monoBandSurface);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Band dump files

std::u16string BuildBandDumpFileName(const PdevContext* pdev, int stage) {
    const char16_t* prefix = stage == kDumpRendered ? u":\\Na24_"
                             : stage == kDumpGray   ? u":\\N24to8_"
                                                    : u":\\N8to1_";
    size_t n = 0;
    while (n < 9 && pdev->dumpDrive[n]) ++n;
    std::u16string name(pdev->dumpDrive, n);
    name += prefix;
    const std::string page = std::to_string(pdev->pageCount);
    name.append(page.begin(), page.end());
    name += u".BMP";
    return name;
}

void BeginBandBitmapDump(SURFOBJ* band, int stage) {
    PdevContext* pdev = CheckedPdev(band);
    const int i = DumpIndex(stage);
    if (!pdev || i < 0) return;
    BandDumpState& dump = pdev->bandDumps[i];
    CloseDump(dump);
    dump.bytesWritten = 0;
    dump.paletteBytes = stage == kDumpGray ? 1024 : stage == kDumpMono ? 8 : 0;
    if (!DumpSwitchedOn(pdev, stage)) return;
    const std::u16string name = BuildBandDumpFileName(pdev, stage);
    HANDLE f = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    dump.file = f;

    BYTE head[54] = {'B', 'M'};
    Put32(head + 10, 54u + dump.paletteBytes);
    Put32(head + 14, 40);
    Put32(head + 18, static_cast<uint32_t>(band->sizlBitmap.cx));
    Put32(head + 22, static_cast<uint32_t>(pdev->pageHeight));
    Put16(head + 26, 1);
    Put16(head + 28, static_cast<uint32_t>(stage));
    bool ok = WriteAll(f, head, sizeof head);
    if (ok && stage == kDumpGray) {
        BYTE ramp[1024];
        for (int v = 0; v < 256; ++v) Put32(ramp + 4 * v, 0x010101u * static_cast<uint32_t>(v));
        ok = WriteAll(f, ramp, sizeof ramp);
    } else if (ok && stage == kDumpMono) {
        const BYTE palette[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
        ok = WriteAll(f, palette, sizeof palette);
    }
    if (!ok) CloseDump(dump);
}

void WriteBandBitmapDump(SURFOBJ* bitmap, int stage) {
    PdevContext* pdev = CheckedPdev(bitmap);
    const int i = DumpIndex(stage);
    if (!pdev || i < 0 || !pdev->bandDumps[i].file || !HasBits(bitmap)) return;
    BandDumpState& dump = pdev->bandDumps[i];
    const LONG rows = RowsOnPage(pdev, bitmap->sizlBitmap.cy);
    const DWORD rowBytes =
        static_cast<DWORD>(bitmap->lDelta < 0 ? -bitmap->lDelta : bitmap->lDelta);
    const auto* scan0 = static_cast<const BYTE*>(bitmap->pvScan0);
    for (LONG r = 0; r < rows; ++r) {
        if (!WriteAll(dump.file, scan0 + static_cast<ptrdiff_t>(r) * bitmap->lDelta, rowBytes)) {
            CloseDump(dump);
            return;
        }
        dump.bytesWritten += rowBytes;
    }
}

void EndBandBitmapDump(SURFOBJ* bitmap, int stage) {
    PdevContext* pdev = CheckedPdev(bitmap);
    const int i = DumpIndex(stage);
    if (!pdev || i < 0 || !pdev->bandDumps[i].file) return;
    BandDumpState& dump = pdev->bandDumps[i];
    // The header's sizes are known only now; a failed write leaves the file
    // as it is.
    bool ok = WriteAt(dump.file, 2, dump.bytesWritten + dump.paletteBytes + 54) &&
              WriteAt(dump.file, 34, dump.bytesWritten);
    if (ok && stage != kDumpRendered)
        WriteAt(dump.file, 18, static_cast<DWORD>(bitmap->sizlBitmap.cx));
    CloseDump(dump);
}

void CloseBandDumps(PdevContext* pdev) {
    for (BandDumpState& dump : pdev->bandDumps) CloseDump(dump);
}

// ---------------------------------------------------------------------------
// The engine's banding hooks

BOOL APIENTRY DrvStartBanding(SURFOBJ* so, POINTL* origin) {
    PdevContext* pdev = CheckedPdev(so);
    if (!pdev || !origin) return FALSE;
    bool skip = false;
    const int early = BandingChecks(pdev, so, &skip);
    if (early >= 0) return early;
    const ULONG format = so->iBitmapFormat;
    if ((format == BMF_1BPP || format == BMF_4BPP || format == BMF_8BPP) && HasBits(so))
        std::memset(so->pvBits, 0xFF, so->cjBits);
    pdev->bandOrigin = POINTL{0, 0};
    *origin = POINTL{0, 0};
    return TRUE;
}

BOOL APIENTRY DrvNextBand(SURFOBJ* so, POINTL* origin) {
    PdevContext* pdev = CheckedPdev(so);
    if (!pdev || !origin) return FALSE;
    bool skip = false;
    const int early = BandingChecks(pdev, so, &skip);
    if (skip) *origin = POINTL{-1, -1};
    if (early >= 0) return early;

    if (so->iBitmapFormat == BMF_1BPP) {
        if (HasBits(so)) CopyIntoPage(pdev, so);
        if (HasBits(so)) std::memset(so->pvBits, 0xFF, so->cjBits);
    } else if (TakesDrawnRows(pdev, so)) {
        if (!DrawnRowsIntoPage(pdev, so)) return GiveUpPage(pdev, so);
    } else {
        if (!ConvertBand(so)) return GiveUpPage(pdev, so);
        if (HasBits(so)) std::memset(so->pvBits, 0xFF, so->cjBits);
    }

    LONG next = 0;
    switch (NextBandTop(pdev->bandOrigin.y, pdev->bandHeight, pdev->bandTextOverhang[0],
                        pdev->bandTextOverhang[1], pdev->pageHeight, &next)) {
        case BandStep::kNext:
            *origin = POINTL{0, next};
            pdev->bandOrigin.y = next;
            pdev->bandTextOverhang[0] = pdev->bandTextOverhang[1] = 0;
            return TRUE;
        case BandStep::kNoProgress:
            // The overhang would start the next band where this one began:
            // the same band for ever.
            return GiveUpPage(pdev, so);
        case BandStep::kPageDone:
            break;
    }
    *origin = POINTL{-1, -1};
    return FinishPage(pdev, so);
}

ULONG APIENTRY DrvDitherColor(DHPDEV dhpdev, ULONG, ULONG, ULONG*) {
    CheckedPdev(dhpdev);
    return kDitherByEngine;
}

}  // namespace pclscript
