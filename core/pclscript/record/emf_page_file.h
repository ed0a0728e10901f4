// The page-file writer of recorded jobs. Each recorded page is one standard
// enhanced metafile (MS-EMF) that the driver writes itself, record by record,
// without a metafile DC: a header whose counts are patched when the page is
// closed, the records the recorders append, and EMR_EOF. The replay library
// later plays the file with the system's metafile functions, so every file
// must be a valid metafile on its own.
//
// Writer state lives in PdevContext::emf (ddi/pdev.h) and is reset at every
// page file: a page never inherits the selections, colours or transform of
// the page before. The first failed write is latched in
// PdevContext::emfWriteError (a memory or disk-full error stays once there;
// any other error is replaced by the next) and reported when the document
// ends; a failed write never fails the drawing call that made it.
//
// Every byte reaches the file through WriteEmfRecord, one WriteFile per part
// of a record: the fixed fields counted as a record, the variable parts
// (points, bitmap info, bits, strings, spacing, padding) uncounted.
//
// Conventions of the emitters below:
//  - Drawing records carry the whole page {0, 0, width, height} as their
//    bounds (EMR_EXTTEXTOUTW {0, 0, -1, -1}).
//  - An object-creating emitter returns the new object index, 0 when nothing
//    could be written. Indexes start at 1; a deleted index is reused before a
//    new one is taken (the most recently freed first). The index is taken
//    before the record is written and is not given back when the write fails.
//  - A state-setting emitter returns the previous value of its state (or the
//    failure value it names) and updates the state only after a successful
//    write.
#pragma once

#include "pclscript/ddi/pdev.h"
#include "winplat/winddi.h"
#include "winplat/windows.h"

namespace pclscript {

// The header and its description, as written when a page file is created.
inline constexpr DWORD kEmfHeaderSize = 108;
inline constexpr char kEmfPageDescription[16] = {'W', 'X', 'T', '_', 'E', 'M', 'F', ' ',
                                                 'V', 'e', 'r', ' ', '1', '.', '0', '0'};
inline constexpr DWORD kEmfHeaderRecordSize = kEmfHeaderSize + sizeof(kEmfPageDescription);
inline constexpr DWORD kEmfEofSize = 20;

// Stock objects selected in a fresh page's slots.
inline constexpr DWORD kEmfStockWhiteBrush = 0x80000000;
inline constexpr DWORD kEmfStockNullBrush = 0x80000005;
inline constexpr DWORD kEmfStockBlackPen = 0x80000007;
inline constexpr DWORD kEmfStockNullPen = 0x80000008;
inline constexpr DWORD kEmfStockDeviceDefaultFont = 0x8000000E;

// The selection slots of EMR_SELECTOBJECT.
enum class EmfSlot { kPen = 1, kBrush = 2, kFont = 3 };

// A page file's geometry: dpi from the working DEVMODE's dmPrintQuality,
// pixels from the printable area, the frame in 0.01 mm rounded to whole
// millimetres.
struct EmfPageGeometry {
    WORD dpi;
    LONG width;  // pixels
    LONG height;
    RECTL frame;        // 0.01 mm
    SIZEL millimetres;  // frame / 100
    SIZEL micrometres;  // pixels * 25,400 / dpi
};
// false when the resolution is not a positive number of dots per inch.
bool ComputeEmfPageGeometry(const PdevContext* pdev, EmfPageGeometry* out);

// Resets the writer state, creates the file at pdev->emfPagePath (no
// sharing, always new) and writes the header. FALSE (no file open) when the
// file cannot be created or the resolution is unusable; a failed header
// write is latched like any other and still gives TRUE.
BOOL CreateEmfPageFile(PdevContext* pdev);
// Writes EMR_EOF, patches nBytes, nRecords and nHandles and closes the
// file. FALSE when no file was open, or when the header could not be read
// back or rewritten (the error is latched: the page must not be handed on).
BOOL CloseEmfPageFile(PdevContext* pdev);
// The only way bytes reach a page file. FALSE when no file is open or the
// write fails (latched).
BOOL WriteEmfRecord(PdevContext* pdev, const void* bytes, DWORD length, BOOL countsAsRecord);
BOOL WriteEmfHeader(PdevContext* pdev);
// Keeps a memory or disk-full error already latched; otherwise the latch
// takes `error`.
void LatchEmfWriteError(PdevContext* pdev, DWORD error);

// The sizes of a DIB as the bitmap records carry it: the header and its
// colour table, and the bits (biSizeImage, or rows rounded to 4 bytes).
// false when they do not fit a record.
bool EmfDibSizes(const BITMAPINFOHEADER& header, DWORD* cbBmi, DWORD* cbBits);

// --- State ---------------------------------------------------------------
// EMR_SETVIEWPORTORGEX; *previous (when given) receives the origin before.
BOOL EmfSetViewportOrg(PdevContext* pdev, LONG x, LONG y, POINTL* previous);
// EMR_SETBKMODE, EMR_SETPOLYFILLMODE: the previous mode, 0 on failure.
DWORD EmfSetBkMode(PdevContext* pdev, DWORD mode);
DWORD EmfSetPolyFillMode(PdevContext* pdev, DWORD mode);
// EMR_SETROP2: the previous one, 0 on failure; the request is remembered
// (emf.rop2Requested) even when the write fails.
DWORD EmfSetRop2(PdevContext* pdev, DWORD rop2);
// EMR_SETSTRETCHBLTMODE: a mode outside 1 to 4 is written as COLORONCOLOR;
// the previous mode, 0 on failure.
DWORD EmfSetStretchBltMode(PdevContext* pdev, DWORD mode);
BOOL EmfSetTextAlign(PdevContext* pdev, DWORD align);
// EMR_SETTEXTCOLOR, EMR_SETBKCOLOR: the previous colour, CLR_INVALID on
// failure.
COLORREF EmfSetTextColor(PdevContext* pdev, COLORREF color);
COLORREF EmfSetBkColor(PdevContext* pdev, COLORREF color);
BOOL EmfSetWorldTransform(PdevContext* pdev, const XFORM& xform);
// EMR_SETMITERLIMIT: the limit truncated to an integer in the record, the
// float kept in the state.
BOOL EmfSetMiterLimit(PdevContext* pdev, float limit);

// --- Objects -------------------------------------------------------------
// EMR_SELECTOBJECT into a slot: the object selected there before, 0 on
// failure.
DWORD EmfSelectObject(PdevContext* pdev, EmfSlot slot, DWORD object);
WORD EmfCreatePen(PdevContext* pdev, DWORD style, LONG width, COLORREF color);
WORD EmfCreateBrushIndirect(PdevContext* pdev, DWORD style, COLORREF color, DWORD hatch);
// EMR_EXTCREATEPEN with n style entries (one zero entry written when n is
// 0); brush styles other than solid, null and hatched write nothing.
WORD EmfExtCreatePen(PdevContext* pdev, DWORD penStyle, DWORD width, DWORD brushStyle,
                     COLORREF color, DWORD hatch, DWORD n, const DWORD* entries);
WORD EmfExtCreateFontIndirectW(PdevContext* pdev, const LOGFONTW& font);
// EMR_CREATEMONOBRUSH: the header alone (no colour table; the player takes
// the text and background colours), then the bits.
WORD EmfCreateMonoBrush(PdevContext* pdev, const BITMAPINFOHEADER& header, const void* bits);
// EMR_CREATEDIBPATTERNBRUSHPT: a 40-byte header with its colour table.
WORD EmfCreateDibPatternBrushPt(PdevContext* pdev, const BITMAPINFO* info, const void* bits);
// EMR_DELETEOBJECT; a written delete frees the index for reuse (when the
// free list cannot grow the index is just not reused).
BOOL EmfDeleteObject(PdevContext* pdev, DWORD index);

// --- Paths, lines and clips ----------------------------------------------
BOOL EmfMoveTo(PdevContext* pdev, LONG x, LONG y);
BOOL EmfLineTo(PdevContext* pdev, LONG x, LONG y);
BOOL EmfPolyBezierTo(PdevContext* pdev, const POINTL* points, DWORD n);
BOOL EmfPolylineTo(PdevContext* pdev, const POINTL* points, DWORD n);
BOOL EmfBeginPath(PdevContext* pdev);
BOOL EmfEndPath(PdevContext* pdev);
BOOL EmfCloseFigure(PdevContext* pdev);
BOOL EmfFillPath(PdevContext* pdev);
BOOL EmfStrokeAndFillPath(PdevContext* pdev);
BOOL EmfStrokePath(PdevContext* pdev);
BOOL EmfRectangle(PdevContext* pdev, const RECTL& box);
// EMR_SELECTCLIPPATH with RGN_COPY.
BOOL EmfSelectClipPath(PdevContext* pdev);
// EMR_EXTSELECTCLIPRGN without region data: the clip becomes the whole page.
BOOL EmfResetClip(PdevContext* pdev);
BOOL EmfIntersectClipRect(PdevContext* pdev, const RECTL& clip);

// --- Bitmaps, fills and text ---------------------------------------------
// EMR_BITBLT without a source (pattern and destination only).
BOOL EmfBitBlt(PdevContext* pdev, LONG x, LONG y, LONG cx, LONG cy, DWORD rop);
BOOL EmfStretchDIBits(PdevContext* pdev, LONG xDest, LONG yDest, LONG cxDest, LONG cyDest,
                      LONG cxSrc, LONG cySrc, const BITMAPINFO* info, const void* bits, DWORD rop);
BOOL EmfTransparentBlt(PdevContext* pdev, LONG xDest, LONG yDest, LONG cxDest, LONG cyDest,
                       COLORREF transparent, LONG cxSrc, LONG cySrc, const BITMAPINFO* info,
                       const void* bits);
// EMR_MASKBLT of the whole source DIB onto cx x cy pixels at (x, y), the
// 1-bit mask DIB laid over the source from its corner; `rop4` chooses the
// foreground code (bits 16-23) where the mask is 1, the background code
// (bits 24-31) where it is 0.
BOOL EmfMaskBlt(PdevContext* pdev, LONG xDest, LONG yDest, LONG cxDest, LONG cyDest, DWORD rop4,
                const BITMAPINFO* info, const void* bits, const BITMAPINFO* maskInfo,
                const void* maskBits);
// EMR_GRADIENTFILL: `mesh` holds nMesh GRADIENT_TRIANGLE (mode 2) or
// GRADIENT_RECT entries (modes 0 and 1). Every mode is written with 12
// bytes per entry: rectangles first, then 4 zero bytes per entry.
BOOL EmfGradientFill(PdevContext* pdev, const TRIVERTEX* vertices, DWORD nVer, const void* mesh,
                     DWORD nMesh, DWORD mode);
// EMR_EXTTEXTOUTW of n UTF-16 units at the reference point (0, 0): the
// viewport origin and the world transform place it. ETO_OPAQUE and
// ETO_CLIPPED are dropped; `dx` (n spacings) may be null.
BOOL EmfExtTextOutW(PdevContext* pdev, const WCHAR* text, DWORD n, DWORD options, const LONG* dx);

}  // namespace pclscript
