// The graphics driver's device context: one per printer DC, on a private heap
// of its own, with the same signature at both ends. Every hook checks both
// words before it touches anything else.
#pragma once

#include <cstddef>

#include "imageconv/imageconv.h"
#include "mdlspec/devmode.h"
#include "mdlspec/modelspec.h"
#include "pclscript/common/font_map.h"
#include "winplat/winddi.h"
#include "winplat/windows.h"

namespace pclscript {

// The bytes "DRQV" in memory, as the private DEVMODE carries them.
inline constexpr DWORD kPdevSignature = kPrivateDevmodeSignatureValue;

inline constexpr DWORD kOutputBufferSize = 4096;

// PdevContext::jobFlags
inline constexpr DWORD kJobStarted = 0x1;
inline constexpr DWORD kJobAborted = 0x2;
inline constexpr DWORD kJobHeaderSent = 0x4;
inline constexpr DWORD kJobPageOpen = 0x8;
inline constexpr DWORD kJobTookOver = 0x10;
inline constexpr DWORD kJobSkipPages = 0x20;
inline constexpr DWORD kJobCancelled = 0x40;
inline constexpr DWORD kJobAskUserAtPrint = 0x80;
inline constexpr DWORD kJobFlushBeforeTrailer = 0x200;
inline constexpr DWORD kJobPjlItem121 = 0x1000;

// PdevContext::modelCaps
inline constexpr DWORD kCapModeBit7 = 0x1;
inline constexpr DWORD kCapColorManagement = 0x2;
inline constexpr DWORD kCapModeBit8 = 0x4;
inline constexpr DWORD kCapModeBit9 = 0x8;
inline constexpr DWORD kCapModeBit10 = 0x10;
inline constexpr DWORD kCapReplayProgram = 0x20;
inline constexpr DWORD kCapPlatformBit4 = 0x40;
inline constexpr DWORD kCapCombinedPrompt = 0x80;

// PdevContext::jobModeFlags
inline constexpr DWORD kModeOwnEmf = 0x1;
inline constexpr DWORD kModeComposedSheet = 0x4;

// PdevContext::ditherFlags
inline constexpr DWORD kDitherPowerOfTwo = 0x1;
inline constexpr DWORD kDitherGray2 = 0x2;
inline constexpr DWORD kDitherGray4 = 0x4;
inline constexpr DWORD kDitherHostImages = 0x8;
inline constexpr DWORD kDitherPaletteAsColor = 0x10;

// What the previous page asked for, so that a page-start command is repeated
// only when its setting changes and the duplex margin follows the sheet side.
struct PageState {
    WORD lastPaper;
    WORD lastSource;
    WORD lastMedia;
    WORD lastDuplex;
    LONG duplexShiftMargin;
    WORD latchedOrientation;
    WORD rotate180Latched;
    DWORD duplexStartPage;
    LONG customPaperWidth;
    LONG customPaperLength;
};

// The paper geometry at one resolution.
struct PaperGeometry {
    WORD paperId;
    LONG printableWidthMetric;  // 0.1 mm
    LONG printableLengthMetric;
    LONG printableWidth;  // dots
    LONG printableLength;
    LONG marginLeft;  // dots
    LONG marginTop;
    LONG paperWidth;  // dots
    LONG paperLength;
};

// A printer-resident font.
struct DeviceFontEntry {
    char name[64];
    char alias[32];
    WORD id;
};

// One band dump file of the tuning file's dump switches.
struct BandDumpState {
    HANDLE file;  // null when no file is open
    DWORD bytesWritten;
    WORD paletteBytes;
};

// The state of the page file being recorded (record/emf_page_file.h): the
// file, its counts and object indexes, and what the records written so far
// leave selected and set in the player's device context. Reset at every page
// file, so that each page plays on its own.
struct EmfWriterState {
    HANDLE file;  // null when no page file is open
    DWORD bytes;
    DWORD records;
    LONG width;  // page size in pixels
    LONG height;
    WORD dpi;
    WORD highestHandle;  // highest object index handed out
    WORD* freeHandles;   // on the context's heap; indexes freed by a delete
    DWORD freeCount;
    DWORD freeCapacity;
    DWORD pen;  // objects selected in slots 1 to 3
    DWORD brush;
    DWORD font;
    COLORREF textColor;
    COLORREF bkColor;
    DWORD bkMode;
    DWORD polyFillMode;
    DWORD rop2;           // written last
    DWORD rop2Requested;  // asked for last, written or not; kept across pages
    DWORD stretchMode;
    DWORD textAlign;
    DWORD graphicsMode;  // the value EMR_EXTTEXTOUTW carries
    float miterLimit;
    POINTL viewportOrg;
    XFORM worldTransform;
};

// The layout settings of a recorded job, taken at its first page, and the
// reduction the replay will apply to each page (record/emf_record.h).
struct LayoutSnapshot {
    WORD layoutMode;  // 0 none, 1 pages per sheet, 2 booklet, 4 poster, 8 fit, 16 zoom
    WORD pagesPerSheet;
    WORD bookletGutter;
    DWORD bookletFlags;
    WORD zoomPercent;
    WORD posterColumns;
    WORD posterRows;
    WORD posterOverlap;
    WORD outputPaperSize;
    WORD outputPaperWidth;
    WORD outputPaperLength;
    WORD orientation;
    SHORT scalePercent;  // 100: no reduction; computed at every page start
};

struct PdevContext {
    DWORD signature;
    DriverDevmode devmode;
    HMODULE driverModule;
    HANDLE heap;
    HANDLE printer;
    WCHAR* documentName;
    WCHAR* userName;
    WCHAR* machineName;
    HDEV hdev;
    HSURF engineSurface;
    HPALETTE defaultPalette;
    BYTE lastSpooledDevmode[sizeof(DriverDevmode)];
    SURFOBJ* currentSurface;
    DWORD jobFlags;
    DWORD modelCaps;
    HMODULE cancelCheckLibrary;
    ULONG_PTR cancelCheckState;
    struct {
        DWORD active;
        DWORD icmMethod;
        WORD colorMode;
        WORD grayFlag;
    } colorOverride;
    DWORD pageCount;
    DWORD jobModeFlags;
    DWORD rasterMode;
    float fontTransform[6];
    WORD nextFontId;
    WORD fontEmUnits;
    DWORD fontFlags;
    DWORD fontCacheSize;
    void** fontCache;
    DWORD overlayReplayFlag;
    DWORD pdlVersion;
    DWORD rasterHookFlags;
    HMODULE uiLibrary;
    HMODULE modelLibrary;
    ModelSpecFile* modelSpecFile;
    DWORD jobId;
    DWORD jobNumber;
    DWORD documentStarted;
    DWORD osVersion;
    DWORD printToFile;
    WCHAR* outputFileName;
    DWORD firstPageOnly;  // the job's overlay flags, latched at its first page
    COLORADJUSTMENT* colorAdjust;

    // The job's own spool set (record/spool_set.h): its folder (with a
    // trailing backslash), the open job file, the error of the last failed
    // step and the error boxes already shown.
    WCHAR spoolFolder[MAX_PATH];
    HANDLE spoolJobFile;  // null when closed
    DWORD spoolError;
    DWORD errorShownMemory;
    DWORD errorShownDisk;
    DWORD errorShownOther;

    // Output channel.
    BYTE outputBuffer[kOutputBufferSize];
    DWORD outputLength;
    DWORD outputCapacity;
    DWORD abortCheckTick;
    DWORD captureActive;
    BYTE* captureBuffer;  // global memory
    DWORD captureCapacity;
    DWORD captureLength;

    // Device description.
    ULONG palette2[2];
    ULONG palette16[16];
    ULONG palette256[256];
    ULONG xlLastPenColor;
    ULONG xlLastBrushColor;
    ULONG xlLastState;
    RECTL printableArea;  // micrometres, scaled by dmScale
    SIZEL paperExtent;    // micrometres, scaled by dmScale
    PaperGeometry paperGeometry;
    DWORD deviceFontCount;
    DeviceFontEntry* deviceFonts;
    DWORD fontSubstitutionCount;
    BYTE* fontSubstitutions;

    // Rendering values read from the model.
    SHORT grayWeightRed;
    SHORT grayWeightGreen;
    SHORT grayWeightBlue;
    const BYTE* ditherMatrix;  // on the heap, or the built-in table
    WORD ditherWidth;
    WORD ditherHeight;
    WORD ditherLevels;
    DWORD ditherFlags;
    SHORT modeBitsPerPixel;
    const BYTE* toneCurve;  // on the heap, or the built-in table

    // Raster surfaces and tuning values.
    DWORD bandDepth;
    LONG pageWidth;
    LONG pageHeight;
    LONG bandWidth;
    LONG bandHeight;
    LONG maxBandSize;
    WORD dumpBandBitmap;
    WORD dumpGrayBand;
    WORD dumpMonoBand;
    WCHAR dumpDrive[10];
    HSURF pageBitmap;
    SURFOBJ* pageSurface;
    HMODULE imageLibrary;

    // Bounds of the coordinates the vector writers may send.
    RECTL coordLimits;
    // The page in the drawing hooks' device pixels, less the binding margin:
    // a picture or glyph image wholly outside it is not sent. All zeros when
    // unknown (no test).
    RECTL pageClipRect;

    // Job and page command state (job/commands.h).
    PageState pageState;
    DWORD printedPageCount;  // pages begun for output
    DWORD sheetSideCount;
    BYTE previousPageDevmode[sizeof(DriverDevmode)];

    // What the printer holds of the PCL XL graphics state on this page
    // (pclxl/gstate.h), so that each state is written only when it changes.
    DWORD pdlStateFlags;
    BYTE pdlLineJoin;
    BYTE pdlLineCap;
    LONG pdlMiterLimit;
    LONG pdlPenWidth;
    DWORD pdlTextFlags;
    ULONG pdlClipId;
    RECTL pdlClipBounds;
    BYTE pdlFillMode;
    // The rule the printer makes a clip path by (ClipMode: 0 non-zero
    // winding, 1 even-odd); the current clip path was made by it.
    BYTE pdlClipMode;
    DWORD pdlPenColor;
    DWORD pdlBrushColor;
    BYTE* clipPathBytes;  // global memory
    DWORD clipPathLength;
    DWORD clipPathCapacity;
    DWORD pdlRop;
    WORD pdlSourceTxMode;
    WORD pdlPatternTxMode;
    DWORD nextBrushId;
    DWORD patternSlot;
    DWORD patternBrushIds[10];
    DWORD pdlPatternId;

    // Banding of raster pages (render/band_hooks.h): the band being rendered,
    // the conversion bitmaps of a colour band, the image conversion library's
    // functions and the band dump files.
    POINTL bandOrigin;
    HSURF grayBandBitmap;
    SURFOBJ* grayBandSurface;
    HSURF monoBandBitmap;
    SURFOBJ* monoBandSurface;
    DWORD pageBandBytes;
    LONG bandTextOverhang[2];
    WORD ditherPhaseX;
    WORD ditherPhaseY;
    PFN_icImageTypeConvertToBWDitherHalftone_speed ditherBandFn;
    PFN_icImageTypeConvertTo256Gray_speed grayBandFn;
    PFN_icGammaInv gammaInvFn;
    PFN_icAllWhiteCheck allWhiteFn;
    BandDumpState bandDumps[3];

    // Stretches on 1-bit bands: set while the engine halftones with the
    // colour adjustment, so that a call back into the stretch is refused.
    DWORD stretchAdjustInUse;

    // Text (font/download.h): the character attributes and the font the
    // printer holds on this page, valid while pdlTextFlags says so.
    float pdlCharAngle;
    float pdlCharScale[2];
    float pdlCharShear[2];
    float pdlCharBold;
    char pdlFontName[51];
    WORD pdlFontId;
    LONG pdlFontSize;
    WORD pdlSymbolSet;

    // Recording of own-EMF jobs: the page file being written and its state,
    // its path, and the first failure of a page-file write, reported when the
    // document ends.
    EmfWriterState emf;
    DWORD emfPageOpen;
    WCHAR emfPagePath[MAX_PATH];
    DWORD emfWriteError;

    // The layout of a recorded job (kept across a reset inside a document).
    LayoutSnapshot layout;

    // The path writer's point scratch (pclxl/path.cc), about a megabyte from
    // the context's heap, made at the first path and kept while the context
    // lives; set while a path is being written with it.
    void* pathScratch;
    DWORD pathScratchBusy;

    DWORD signatureEnd;
};

// The context behind a device handle, or null (and error 87) when the handle
// is null or either signature is wrong.
PdevContext* CheckedPdev(DHPDEV dhpdev);
inline PdevContext* CheckedPdev(SURFOBJ* so) {
    return CheckedPdev(so ? so->dhpdev : nullptr);
}

// The private part of the working DEVMODE.
inline PrivateDevmode& Priv(PdevContext* pdev) {
    return pdev->devmode.priv;
}

// The one bit of the overlay flags that limits a job to its first page: the
// job makes an overlay file. A job printed with an overlay sets another bit
// and produces every page.
inline constexpr DWORD kOverlayFirstPageOnly = 0x1;

inline bool FirstPageOnly(const PdevContext* pdev) {
    return (pdev->firstPageOnly & kOverlayFirstPageOnly) != 0;
}

// A page after the first of a job limited to its first page: counted, never
// drawn, sent or recorded.
inline bool FirstPageOnlyPassed(const PdevContext* pdev) {
    return FirstPageOnly(pdev) && pdev->pageCount > 1;
}

}  // namespace pclscript
