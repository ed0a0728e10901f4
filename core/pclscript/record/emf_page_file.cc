/*
 * Writes one printed page as an enhanced metafile, record by record, straight to a file. The
 * state, object and drawing functions build a record's fixed fields in a Record, then Emit or
 * EmitWithParts passes it, with any variable data behind it, to WriteEmfRecord, which keeps the
 * running byte and record totals. CreateEmfPageFile has to come first: it resets the state,
 * derives the page size and writes a header with placeholder totals, which CloseEmfPageFile
 * patches after EMR_EOF. pdev->emf also mirrors the selected objects, colours and modes; apart
 * from rop2Requested, a setter updates that mirror after its record is written. Failed writes
 * leave their error in pdev->emfWriteError.
 */
#include "pclscript/record/emf_page_file.h"

#include <cstdint>
#include <cstring>

namespace pclscript {
namespace {

// These structures are copied byte for byte into records, so a packing change has to break the
// build rather than the page.
static_assert(sizeof(LOGFONTW) == 92, "EMR_EXTCREATEFONTINDIRECTW copies a 92-byte LOGFONTW");
static_assert(sizeof(TRIVERTEX) == 16, "EMR_GRADIENTFILL copies 16-byte vertices");
static_assert(sizeof(GRADIENT_RECT) == 8 && sizeof(GRADIENT_TRIANGLE) == 12,
              "the gradient mesh entries of MS-EMF");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "the bitmap records copy a 40-byte header");

constexpr DWORD kFontBlockSize = 320;  // LOGFONTW and the zeros after it
// Counted in entries, not bytes: the free-handle list grows by this many WORDs at a time.
constexpr DWORD kFreeListStep = 256;
constexpr DWORD kDibRgbColors = 0;
constexpr DWORD kDibPalIndices = 2;
constexpr DWORD kRgnCopy = 5;

// The fixed part of one record, little-endian, with its frame.
class Record {
  public:
    // The type and a zero size fill the first 8 bytes. Size() writes bytes 4 to 7 later, so the
    // record's own fields start at offset 8.
    explicit Record(DWORD type) { U32(type).U32(0); }
    Record& U32(DWORD v) {
        for (int i = 0; i < 4; ++i) bytes_[size_++] = static_cast<BYTE>(v >> (8 * i));
        return *this;
    }
    Record& I32(LONG v) { return U32(static_cast<DWORD>(v)); }
    Record& U16(WORD v) {
        bytes_[size_++] = static_cast<BYTE>(v);
        bytes_[size_++] = static_cast<BYTE>(v >> 8);
        return *this;
    }
    // Copying the bits keeps the IEEE pattern that the format stores: 1.0f goes out as 0x3F800000.
    Record& F32(float v) {
        DWORD bits;
        std::memcpy(&bits, &v, sizeof bits);
        return U32(bits);
    }
    Record& Rect(LONG l, LONG t, LONG r, LONG b) { return I32(l).I32(t).I32(r).I32(b); }
    // Field order is eM11, eM12, eM21, eM22, eDx, eDy, the same as in EmfSetWorldTransform.
    Record& Identity() { return F32(1).F32(0).F32(0).F32(1).F32(0).F32(0); }
    Record& Bytes(const void* p, DWORD n) {
        std::memcpy(bytes_ + size_, p, n);
        size_ += n;
        return *this;
    }
    Record& Zeros(DWORD n) {
        std::memset(bytes_ + size_, 0, n);
        size_ += n;
        return *this;
    }
    // nSize, once every field is in: the fixed part alone, or the whole
    // record when variable parts follow.
    Record& Size(DWORD total) {
        for (int i = 0; i < 4; ++i) bytes_[4 + i] = static_cast<BYTE>(total >> (8 * i));
        return *this;
    }
    const BYTE* data() const { return bytes_; }
    DWORD size() const { return size_; }

  private:
    // The appenders rely on this being large enough. The font record needs 8 bytes of type and
    // size, a 4-byte index and the 320-byte block, 332 in total; a longer fixed part needs a
    // larger buffer.
    BYTE bytes_[kEmfHeaderSize + 4 + kFontBlockSize] = {};
    DWORD size_ = 0;
};

// A variable part after the fixed fields.
struct Part {
    const void* bytes;
    DWORD length;
};

// For records without variable data: nSize is what has been appended so far. No padding is added,
// so the fields must add up to a multiple of 4.
BOOL Emit(PdevContext* pdev, Record& r) {
    r.Size(r.size());
    return WriteEmfRecord(pdev, r.data(), r.size(), TRUE);
}

// The fixed part (counted), then each variable part and the zero padding up
// to `total` (uncounted). Stops at the first failed write.
BOOL EmitWithParts(PdevContext* pdev, Record& r, DWORD total, const Part* parts, int count) {
    r.Size(total);
    if (!WriteEmfRecord(pdev, r.data(), r.size(), TRUE)) return FALSE;
    uint64_t written = r.size();
    for (int i = 0; i < count; ++i) {
        // An empty part may carry a null pointer, as the missing spacing array of EmfExtTextOutW
        // does, so it is skipped before the pointer is used.
        if (!parts[i].length) continue;
        if (!WriteEmfRecord(pdev, parts[i].bytes, parts[i].length, FALSE)) return FALSE;
        written += parts[i].length;
    }
    // PaddedSize adds at most 3 bytes, so four zeros cover the gap, provided `total` was computed
    // from these same part lengths. Three characters of text make 76 + 6 = 82 bytes, padded to 84
    // with two zeros.
    static constexpr BYTE kZeros[4] = {};
    if (written < total &&
        !WriteEmfRecord(pdev, kZeros, static_cast<DWORD>(total - written), FALSE))
        return FALSE;
    return TRUE;
}

// A record size rounded up to a multiple of 4; false when it does not fit
// the 32-bit size field.
bool PaddedSize(uint64_t size, DWORD* out) {
    // Adding 3 and clearing the two low bits turns 82 into 84 and leaves 84 alone. The sum is
    // 64-bit, so an oversized record is caught by the next test instead of wrapping to a small
    // number.
    size = (size + 3) & ~uint64_t{3};
    if (size > 0xFFFFFFFCu) return false;
    *out = static_cast<DWORD>(size);
    return true;
}

// Bounds for the records that draw: the whole page is used, so no bounding box has to be worked
// out from points, line widths or transforms.
Record& WholePage(Record& r, const PdevContext* pdev) {
    return r.Rect(0, 0, pdev->emf.width, pdev->emf.height);
}

// The next object index: the most recently freed one, else a new one. 0
// when the 16-bit handle count would overflow.
WORD TakeIndex(PdevContext* pdev) {
    EmfWriterState& w = pdev->emf;
    // Index 0 refers to the metafile itself, so objects start at 1 and 0 is free to mean failure.
    if (w.freeCount) return w.freeHandles[--w.freeCount];
    // The header stores highestHandle + 1 in 16 bits. 0xFFFE still gives 0xFFFF; one more would
    // wrap to 0.
    if (w.highestHandle >= 0xFFFE) return 0;
    return ++w.highestHandle;
}

void FreeIndex(PdevContext* pdev, WORD index) {
    EmfWriterState& w = pdev->emf;
    if (w.freeCount == w.freeCapacity) {
        const DWORD capacity = w.freeCapacity + kFreeListStep;
        const SIZE_T bytes = capacity * sizeof(WORD);
        // HeapReAlloc needs an existing block, so the first growth uses HeapAlloc. A failed
        // HeapReAlloc leaves the old block valid, which is why the result is tested before it
        // replaces w.freeHandles.
        void* grown = w.freeHandles ? HeapReAlloc(pdev->heap, 0, w.freeHandles, bytes)
                                    : HeapAlloc(pdev->heap, 0, bytes);
        // Without room the index is simply not used again.
        if (!grown) return;
        w.freeHandles = static_cast<WORD*>(grown);
        w.freeCapacity = capacity;
    }
    w.freeHandles[w.freeCount++] = index;
}

// Clears the pointer and both counts together, so a second call does nothing and FreeIndex can
// start a new list.
void ReleaseFreeList(PdevContext* pdev) {
    EmfWriterState& w = pdev->emf;
    if (w.freeHandles) HeapFree(pdev->heap, 0, w.freeHandles);
    w.freeHandles = nullptr;
    w.freeCount = w.freeCapacity = 0;
}

void ResetWriterState(PdevContext* pdev) {
    // The list has to go before the assignment below overwrites its pointer. That assignment
    // replaces w.file as well, so an open page must be closed before this runs.
    ReleaseFreeList(pdev);
    EmfWriterState& w = pdev->emf;
    // The one value carried over from the previous page; the rest starts afresh.
    const DWORD requested = w.rop2Requested;
    w = EmfWriterState{};
    w.rop2Requested = requested;
    // Starting values of the mirror. No records are written for them, so they have to agree with
    // what a player assumes before the first state record.
    w.pen = kEmfStockBlackPen;
    w.brush = kEmfStockWhiteBrush;
    w.font = kEmfStockDeviceDefaultFont;
    w.textColor = 0;
    w.bkColor = 0xFFFFFF;
    w.bkMode = OPAQUE;
    w.polyFillMode = ALTERNATE;
    w.rop2 = R2_COPYPEN;
    w.stretchMode = BLACKONWHITE;
    w.textAlign = 0;
    w.graphicsMode = GM_COMPATIBLE;
    w.miterLimit = 10.0f;
    w.worldTransform = XFORM{1, 0, 0, 1, 0, 0};
}

// The error of a failed file call; a call that failed without one still
// counts as failed.
DWORD FailedCallError(DWORD fallback) {
    // Has to run directly after the failing call, before another call can replace the thread's
    // last error. The fallback serves cases such as a write that succeeds but stores too few
    // bytes.
    const DWORD error = GetLastError();
    return error ? error : fallback;
}

// The row bytes of a DIB row before the 4-byte alignment.
uint64_t DibRowBytes(LONG width, WORD bitCount) {
    const uint64_t w = static_cast<uint64_t>(width);
    switch (bitCount) {
        case 1:
            return (w + 7) / 8;
        case 4:
            return (w + 1) / 2;
        case 8:
            return w;
        case 16:
            return 2 * w;
        case 32:
            return 4 * w;
        default:
            return 3 * w;
    }
}

// A BITMAPINFO's header and colour table as a record carries it.
bool ColourTableBytes(const BITMAPINFOHEADER& h, DWORD* out) {
    // Deeper bitmaps are written without a table, whatever biClrUsed says.
    if (h.biBitCount > 8) {
        *out = 0;
        return true;
    }
    // biClrUsed of 0 stands for a full table: 8 bits give 256 entries of 4 bytes, 1024 in total.
    const uint64_t entries = h.biClrUsed ? h.biClrUsed : (uint64_t{1} << h.biBitCount);
    if (entries > 0x10000) return false;
    *out = static_cast<DWORD>(4 * entries);
    return true;
}

// The fixed part, the BITMAPINFO and the bits of a bitmap record; false
// when the sizes cannot be represented.
struct DibParts {
    DWORD cbBmi;
    DWORD cbBits;
    DWORD total;  // padded record size
};
// `fixed` counts the record bytes before the BITMAPINFO, and headerBytes is how much header the
// caller will copy, which need not be biSize. With fixed 80, a 40-byte header and a 10 x 10 bitmap
// at 8 bits, cbBmi is 40 + 1024 = 1064, cbBits is 12 * 10 = 120 and total is 1264.
bool DibRecordParts(DWORD fixed, const BITMAPINFOHEADER& h, DWORD headerBytes, DibParts* out) {
    DWORD table = 0, cbBmi = 0, cbBits = 0;
    // EmfDibSizes supplies the bit count and the range checks; its own cbBmi is dropped in favour
    // of the one built from headerBytes.
    if (!ColourTableBytes(h, &table) || !EmfDibSizes(h, &cbBmi, &cbBits)) return false;
    out->cbBmi = headerBytes + table;
    out->cbBits = cbBits;
    return PaddedSize(uint64_t{fixed} + out->cbBmi + out->cbBits, &out->total);
}

DWORD SetMode(PdevContext* pdev, DWORD type, DWORD value, DWORD* state) {
    Record r(type);
    r.U32(value);
    // On failure the mirror keeps its value, so *state stays what the last written record set.
    if (!Emit(pdev, r)) return 0;
    const DWORD previous = *state;
    *state = value;
    return previous;
}

COLORREF SetColour(PdevContext* pdev, DWORD type, COLORREF colour, COLORREF* state) {
    Record r(type);
    r.U32(colour);
    // Failure cannot be 0 here as it is in SetMode, because 0 is black and a valid previous
    // colour.
    if (!Emit(pdev, r)) return CLR_INVALID;
    const COLORREF previous = *state;
    *state = colour;
    return previous;
}

BOOL Bare(PdevContext* pdev, DWORD type) {
    Record r(type);
    return Emit(pdev, r);
}

BOOL PathDraw(PdevContext* pdev, DWORD type) {
    Record r(type);
    WholePage(r, pdev);
    return Emit(pdev, r);
}

BOOL PolyTo(PdevContext* pdev, DWORD type, const POINTL* points, DWORD n) {
    DWORD total = 0;
    // A null array is accepted when there are no points; the record then holds just the bounds and
    // a zero count.
    if (n && !points) return FALSE;
    // 28 bytes are the 8-byte start, the 16-byte bounds and the 4-byte count, so three points make
    // 52. Passing this test also means 8 * n below fits 32 bits.
    if (!PaddedSize(28 + 8 * uint64_t{n}, &total)) return FALSE;
    Record r(type);
    WholePage(r, pdev).U32(n);
    static_assert(sizeof(POINTL) == 8, "POINTL is two 32-bit values");
    const Part parts[] = {{points, 8 * n}};
    return EmitWithParts(pdev, r, total, parts, 1);
}

// The frame and sizes of a page of width x height pixels at dpi (positive):
// micrometres, then 0.01 mm, then whole millimetres, each step rounded.
void FillFrame(LONG width, LONG height, WORD dpi, EmfPageGeometry* g) {
    // A resolution of 0 is taken as 1 so that the divisions below are defined.
    const int64_t d = dpi ? dpi : 1;
    // An inch is 25400 micrometres, and the product is 64-bit because it can exceed a LONG. 5100
    // pixels at 600 dpi give 215900 micrometres, then 21590 hundredths, then 216 mm.
    const int64_t micronsX = int64_t{width} * 25400 / d;
    const int64_t micronsY = int64_t{height} * 25400 / d;
    const int64_t mmX = ((micronsX + 5) / 10 + 50) / 100;
    const int64_t mmY = ((micronsY + 5) / 10 + 50) / 100;
    g->dpi = dpi;
    g->width = width;
    g->height = height;
    // The frame comes from the rounded millimetres, not the micrometres, so it agrees with the
    // millimetre size: 216 mm gives 21600, where the micrometres would give 21590.
    g->frame = RECTL{0, 0, static_cast<LONG>(mmX * 100), static_cast<LONG>(mmY * 100)};
    g->millimetres = SIZEL{static_cast<LONG>(mmX), static_cast<LONG>(mmY)};
    g->micrometres = SIZEL{static_cast<LONG>(micronsX), static_cast<LONG>(micronsY)};
}

}  // namespace

bool ComputeEmfPageGeometry(const PdevContext* pdev, EmfPageGeometry* out) {
    const SHORT quality = pdev->devmode.dm.dmPrintQuality;
    // Positive values are dots per inch. Negative ones are the driver-independent quality levels
    // such as DMRES_HIGH and give no resolution to compute with.
    if (quality <= 0) return false;
    const int64_t dpi = quality;
    const RECTL& area = pdev->printableArea;
    // Single precision, as the page's pixel size has always been computed.
    const float dx = static_cast<float>(static_cast<int64_t>(area.right) - area.left);
    const float dy = static_cast<float>(static_cast<int64_t>(area.bottom) - area.top);
    // The area is in micrometres. The added 0.05 keeps a result just under a whole number from
    // losing a pixel when it is cut to an integer: 215900 at 600 dpi becomes 5100.05 and then
    // 5100.
    const float fw = dx * static_cast<float>(dpi) / 25400.0f + 0.05f;
    const float fh = dy * static_cast<float>(dpi) / 25400.0f + 0.05f;
    // Sizes whose micrometres would not fit the header are refused.
    if (!(fw >= 0 && fh >= 0 && fw * 25400.0f / static_cast<float>(dpi) < 2.0e9f &&
          fh * 25400.0f / static_cast<float>(dpi) < 2.0e9f))
        return false;
    EmfPageGeometry g{};
    FillFrame(static_cast<LONG>(fw), static_cast<LONG>(fh), static_cast<WORD>(dpi), &g);
    *out = g;
    return true;
}

// Both outputs are written only on success. A non-zero biSizeImage is taken as it stands;
// otherwise the size is computed from the dimensions.
bool EmfDibSizes(const BITMAPINFOHEADER& h, DWORD* cbBmi, DWORD* cbBits) {
    DWORD table = 0;
    if (!ColourTableBytes(h, &table)) return false;
    const uint64_t bmi = uint64_t{h.biSize} + table;
    uint64_t bits = h.biSizeImage;
    if (!bits) {
        if (h.biWidth < 0) return false;
        // A negative height marks a top-down bitmap, and its magnitude is the row count. Negating
        // in unsigned 64-bit arithmetic also works for the smallest LONG, which has no positive
        // counterpart.
        const uint64_t rows = h.biHeight < 0
                                  ? uint64_t{0} - static_cast<uint64_t>(int64_t{h.biHeight})
                                  : static_cast<uint64_t>(h.biHeight);
        // Rows are padded to 4 bytes: 10 pixels at 24 bits take 30, stored as 32, so 5 rows need
        // 160. Even the largest width and height at 32 bits stay below 2^64, so the range test
        // sees the true size.
        bits = (DibRowBytes(h.biWidth, h.biBitCount) + 3) / 4 * 4 * rows;
    }
    if (bmi > 0xFFFFFFFFu || bits > 0xFFFFFFFFu) return false;
    *cbBmi = static_cast<DWORD>(bmi);
    *cbBits = static_cast<DWORD>(bits);
    return true;
}

void LatchEmfWriteError(PdevContext* pdev, DWORD error) {
    const DWORD held = pdev->emfWriteError;
    // Out of memory and disk full name the real cause, so later errors do not replace them. Any
    // other held value gives way to the newest error.
    if (held == ERROR_NOT_ENOUGH_MEMORY || held == ERROR_HANDLE_DISK_FULL ||
        held == ERROR_DISK_FULL)
        return;
    pdev->emfWriteError = error;
}

BOOL WriteEmfRecord(PdevContext* pdev, const void* bytes, DWORD length, BOOL countsAsRecord) {
    HANDLE file = pdev->emf.file;
    // Without an open page the call fails but latches nothing, since no file operation went wrong.
    if (!file) return FALSE;
    DWORD written = 0;
    // A short write counts as a failure even when WriteFile reports success, because the record
    // would be incomplete.
    if (WriteFile(file, bytes, length, &written, nullptr) && written == length) {
        // These totals become nBytes and nRecords in the header. A record sent in several pieces
        // adds to the bytes with each one, but to the records just once.
        pdev->emf.bytes += length;
        if (countsAsRecord) ++pdev->emf.records;
        return TRUE;
    }
    LatchEmfWriteError(pdev, FailedCallError(ERROR_WRITE_FAULT));
    return FALSE;
}

BOOL WriteEmfHeader(PdevContext* pdev) {
    EmfPageGeometry g{};
    FillFrame(pdev->emf.width, pdev->emf.height, pdev->emf.dpi, &g);
    // CloseEmfPageFile patches by offset: nBytes must stay at 48, nRecords at 52 and nHandles at
    // 56. Adding or reordering fields before them means changing the offsets there too.
    Record r(EMR_HEADER);
    r.Rect(0, 0, g.width, g.height)
        .Rect(g.frame.left, g.frame.top, g.frame.right, g.frame.bottom)
        .U32(ENHMETA_SIGNATURE)
        .U32(0x10000)
        .U32(0)  // nBytes, patched at close
        .U32(0)  // nRecords, patched at close
        .U16(1)  // nHandles, patched at close
        .U16(0)
        .U32(sizeof(kEmfPageDescription))
        .U32(kEmfHeaderSize)
        .U32(0)  // nPalEntries
        .I32(g.width)
        .I32(g.height)
        .I32(g.millimetres.cx)
        .I32(g.millimetres.cy)
        .U32(0)  // cbPixelFormat
        .U32(0)  // offPixelFormat
        .U32(0)  // bOpenGL
        .I32(g.micrometres.cx)
        .I32(g.micrometres.cy);
    // nSize also covers the description, which follows in a second, uncounted write.
    r.Size(kEmfHeaderRecordSize);
    if (!WriteEmfRecord(pdev, r.data(), r.size(), TRUE)) return FALSE;
    // Single-byte characters, counted by nDescription as 16: the file's
    // readers never look at it, and it is what earlier page files carry.
    return WriteEmfRecord(pdev, kEmfPageDescription, sizeof(kEmfPageDescription), FALSE);
}

BOOL CreateEmfPageFile(PdevContext* pdev) {
    // Runs before anything that can fail, so no state of the previous page survives an early
    // return.
    ResetWriterState(pdev);
    EmfPageGeometry g{};
    if (!ComputeEmfPageGeometry(pdev, &g)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    pdev->emf.dpi = g.dpi;
    pdev->emf.width = g.width;
    pdev->emf.height = g.height;
    // Read access is needed because CloseEmfPageFile reads the header back before patching it.
    // CREATE_ALWAYS empties a file left over at the same path.
    HANDLE file = CreateFileW(pdev->emfPagePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    pdev->emf.file = file;
    // A failed header write is held in emfWriteError while the call still returns TRUE. The file
    // is open at that point, so CloseEmfPageFile remains due.
    WriteEmfHeader(pdev);
    return TRUE;
}

BOOL CloseEmfPageFile(PdevContext* pdev) {
    HANDLE file = pdev->emf.file;
    if (!file) return FALSE;
    Record eof(EMR_EOF);
    // No palette entries, the offset where they would start, and the record size repeated as the
    // last field. Going through Emit puts this record into the totals, which are read further
    // down.
    eof.U32(0).U32(16).U32(kEmfEofSize);
    Emit(pdev, eof);

    // Reports the header patch alone; a failed EMR_EOF or an earlier record shows up in
    // emfWriteError.
    BOOL ok = FALSE;
    BYTE header[kEmfHeaderSize];
    DWORD done = 0;
    // SetFilePointer returns the new position, so 0 is success here.
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0 ||
        !ReadFile(file, header, sizeof header, &done, nullptr) || done != sizeof header) {
        // A header that cannot be read back cannot be patched: the page is
        // not a valid metafile, and the latch keeps it from being replayed.
        LatchEmfWriteError(pdev, FailedCallError(ERROR_READ_FAULT));
    } else {
        const DWORD bytes = pdev->emf.bytes, records = pdev->emf.records;
        // The table size is the highest index used plus one for index 0, not the number of
        // creations: a page that never holds more than three objects at once and reuses freed
        // indexes needs 4.
        const WORD handles = static_cast<WORD>(pdev->emf.highestHandle + 1);
        for (int i = 0; i < 4; ++i) {
            header[48 + i] = static_cast<BYTE>(bytes >> (8 * i));
            header[52 + i] = static_cast<BYTE>(records >> (8 * i));
        }
        header[56] = static_cast<BYTE>(handles);
        header[57] = static_cast<BYTE>(handles >> 8);
        // Reading moved the file position past the header, so it has to go back to the start
        // before the write.
        if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 &&
            WriteFile(file, header, sizeof header, &done, nullptr) && done == sizeof header)
            ok = TRUE;
        else
            LatchEmfWriteError(pdev, FailedCallError(ERROR_WRITE_FAULT));
    }
    // Closed whether or not the patch worked. Clearing the handle makes later record calls return
    // FALSE.
    CloseHandle(file);
    pdev->emf.file = nullptr;
    ReleaseFreeList(pdev);
    return ok;
}

// --- State -----------------------------------------------------------------

BOOL EmfSetViewportOrg(PdevContext* pdev, LONG x, LONG y, POINTL* previous) {
    Record r(EMR_SETVIEWPORTORGEX);
    r.I32(x).I32(y);
    if (!Emit(pdev, r)) return FALSE;
    // The old origin is handed out before it is overwritten; callers that do not need it pass
    // null.
    if (previous) *previous = pdev->emf.viewportOrg;
    pdev->emf.viewportOrg = POINTL{x, y};
    return TRUE;
}

DWORD EmfSetBkMode(PdevContext* pdev, DWORD mode) {
    return SetMode(pdev, EMR_SETBKMODE, mode, &pdev->emf.bkMode);
}

DWORD EmfSetPolyFillMode(PdevContext* pdev, DWORD mode) {
    return SetMode(pdev, EMR_SETPOLYFILLMODE, mode, &pdev->emf.polyFillMode);
}

DWORD EmfSetRop2(PdevContext* pdev, DWORD rop2) {
    // Stored ahead of the write and kept even if that fails or no page is open. ResetWriterState
    // carries it to the next page, while rop2 itself goes back to R2_COPYPEN.
    pdev->emf.rop2Requested = rop2;
    return SetMode(pdev, EMR_SETROP2, rop2, &pdev->emf.rop2);
}

DWORD EmfSetStretchBltMode(PdevContext* pdev, DWORD mode) {
    // Values outside the four defined modes, 1 to 4, are replaced by COLORONCOLOR, and the mirror
    // then holds the replacement.
    if (mode < BLACKONWHITE || mode > HALFTONE) mode = COLORONCOLOR;
    return SetMode(pdev, EMR_SETSTRETCHBLTMODE, mode, &pdev->emf.stretchMode);
}

// Alignment 0 is a valid setting, so the result is plain success or failure and not the old value.
BOOL EmfSetTextAlign(PdevContext* pdev, DWORD align) {
    Record r(EMR_SETTEXTALIGN);
    r.U32(align);
    if (!Emit(pdev, r)) return FALSE;
    pdev->emf.textAlign = align;
    return TRUE;
}

COLORREF EmfSetTextColor(PdevContext* pdev, COLORREF color) {
    return SetColour(pdev, EMR_SETTEXTCOLOR, color, &pdev->emf.textColor);
}

COLORREF EmfSetBkColor(PdevContext* pdev, COLORREF color) {
    return SetColour(pdev, EMR_SETBKCOLOR, color, &pdev->emf.bkColor);
}

BOOL EmfSetWorldTransform(PdevContext* pdev, const XFORM& x) {
    Record r(EMR_SETWORLDTRANSFORM);
    r.F32(x.eM11).F32(x.eM12).F32(x.eM21).F32(x.eM22).F32(x.eDx).F32(x.eDy);
    if (!Emit(pdev, r)) return FALSE;
    pdev->emf.worldTransform = x;
    return TRUE;
}

BOOL EmfSetMiterLimit(PdevContext* pdev, float limit) {
    // A limit beyond the range of the record's integer is written as its
    // largest value rather than as an undefined conversion.
    DWORD whole = 0;
    // As a float this constant is 2^32, so anything below it converts. Zero, negative values and
    // NaN fail both tests and are written as 0.
    if (limit >= 4294967295.0f)
        whole = 0xFFFFFFFF;
    else if (limit > 0)
        whole = static_cast<DWORD>(limit);
    Record r(EMR_SETMITERLIMIT);
    r.U32(whole);
    if (!Emit(pdev, r)) return FALSE;
    // The mirror keeps the fraction that the record drops: 2.7 is written as 2 but remembered as
    // 2.7.
    pdev->emf.miterLimit = limit;
    return TRUE;
}

// --- Objects -----------------------------------------------------------------

DWORD EmfSelectObject(PdevContext* pdev, EmfSlot slot, DWORD object) {
    Record r(EMR_SELECTOBJECT);
    r.U32(object);
    if (!Emit(pdev, r)) return 0;
    DWORD* state = slot == EmfSlot::kPen     ? &pdev->emf.pen
                   : slot == EmfSlot::kBrush ? &pdev->emf.brush
                                             : &pdev->emf.font;
    const DWORD previous = *state;
    *state = object;
    return previous;
}

WORD EmfCreatePen(PdevContext* pdev, DWORD style, LONG width, COLORREF color) {
    // Tested before TakeIndex so that a call without an open page uses up no index. The other
    // create functions do the same.
    if (!pdev->emf.file) return 0;
    const WORD index = TakeIndex(pdev);
    if (!index) return 0;
    Record r(EMR_CREATEPEN);
    // The width is stored as a point; its y value carries no meaning, hence the 0.
    r.U32(index).U32(style).I32(width).I32(0).U32(color);
    return Emit(pdev, r) ? index : 0;
}

WORD EmfCreateBrushIndirect(PdevContext* pdev, DWORD style, COLORREF color, DWORD hatch) {
    if (!pdev->emf.file) return 0;
    const WORD index = TakeIndex(pdev);
    if (!index) return 0;
    Record r(EMR_CREATEBRUSHINDIRECT);
    r.U32(index).U32(style).U32(color).U32(hatch);
    return Emit(pdev, r) ? index : 0;
}

WORD EmfExtCreatePen(PdevContext* pdev, DWORD penStyle, DWORD width, DWORD brushStyle,
                     COLORREF color, DWORD hatch, DWORD n, const DWORD* entries) {
    if (!pdev->emf.file) return 0;
    // The bitmap offsets and sizes are written as zeros below, so styles that need a pattern
    // bitmap are refused.
    if (brushStyle != BS_SOLID && brushStyle != BS_NULL && brushStyle != BS_HATCHED) return 0;
    if (n && !entries) return 0;
    static constexpr DWORD kNoEntry = 0;
    DWORD total = 0;
    // One style entry is written even when n is 0, which makes the smallest record 52 + 4 = 56
    // bytes.
    if (!PaddedSize(52 + 4 * uint64_t{n ? n : 1}, &total)) return 0;
    const WORD index = TakeIndex(pdev);
    if (!index) return 0;
    Record r(EMR_EXTCREATEPEN);
    r.U32(index).U32(0).U32(0).U32(0).U32(0);
    r.U32(penStyle).U32(width).U32(brushStyle).U32(color).U32(hatch).U32(n);
    const Part parts[] = {{n ? static_cast<const void*>(entries) : &kNoEntry, n ? 4 * n : 4}};
    return EmitWithParts(pdev, r, total, parts, 1) ? index : 0;
}

WORD EmfExtCreateFontIndirectW(PdevContext* pdev, const LOGFONTW& font) {
    if (!pdev->emf.file) return 0;
    const WORD index = TakeIndex(pdev);
    if (!index) return 0;
    Record r(EMR_EXTCREATEFONTINDIRECTW);
    r.U32(index).Bytes(&font, sizeof font).Zeros(kFontBlockSize - sizeof font);
    return Emit(pdev, r) ? index : 0;
}

WORD EmfCreateMonoBrush(PdevContext* pdev, const BITMAPINFOHEADER& header, const void* bits) {
    if (!pdev->emf.file || !bits) return 0;
    // The player reads biSize bytes of header; only the 40 given are written.
    BITMAPINFOHEADER h = header;
    h.biSize = sizeof(BITMAPINFOHEADER);
    DWORD cbBmi = 0, cbBits = 0, total = 0;
    // Called for cbBits and the range checks; the cbBmi it returns is replaced on the next line.
    if (!EmfDibSizes(h, &cbBmi, &cbBits)) return 0;
    cbBmi = h.biSize;  // no colour table: text and background colours at playback
    if (!PaddedSize(32 + uint64_t{cbBmi} + cbBits, &total)) return 0;
    const WORD index = TakeIndex(pdev);
    if (!index) return 0;
    Record r(EMR_CREATEMONOBRUSH);
    // The header sits at 32 and the bits at 32 + 40 = 72. An 8 x 8 pattern at 1 bit has 4-byte
    // rows, so 32 bytes of bits and a 104-byte record.
    r.U32(index).U32(kDibPalIndices).U32(32).U32(cbBmi).U32(32 + cbBmi).U32(cbBits);
    const Part parts[] = {{&h, cbBmi}, {bits, cbBits}};
    return EmitWithParts(pdev, r, total, parts, 2) ? index : 0;
}

WORD EmfCreateDibPatternBrushPt(PdevContext* pdev, const BITMAPINFO* info, const void* bits) {
    if (!pdev->emf.file || !info || !bits) return 0;
    DibParts d{};
    if (!DibRecordParts(32, info->bmiHeader, sizeof(BITMAPINFOHEADER), &d)) return 0;
    const WORD index = TakeIndex(pdev);
    if (!index) return 0;
    Record r(EMR_CREATEDIBPATTERNBRUSHPT);
    r.U32(index).U32(kDibRgbColors).U32(32).U32(d.cbBmi).U32(32 + d.cbBmi).U32(d.cbBits);
    const Part parts[] = {{info, d.cbBmi}, {bits, d.cbBits}};
    return EmitWithParts(pdev, r, d.total, parts, 2) ? index : 0;
}

BOOL EmfDeleteObject(PdevContext* pdev, DWORD index) {
    Record r(EMR_DELETEOBJECT);
    r.U32(index);
    // The index becomes reusable after its delete record is in the file, so a later create record
    // with the same number follows the deletion at playback.
    if (!Emit(pdev, r)) return FALSE;
    // Only indexes this page handed out come back; stock objects never do.
    if (index >= 1 && index <= pdev->emf.highestHandle) FreeIndex(pdev, static_cast<WORD>(index));
    return TRUE;
}

// --- Paths, lines and clips --------------------------------------------------

BOOL EmfMoveTo(PdevContext* pdev, LONG x, LONG y) {
    Record r(EMR_MOVETOEX);
    r.I32(x).I32(y);
    return Emit(pdev, r);
}

BOOL EmfLineTo(PdevContext* pdev, LONG x, LONG y) {
    Record r(EMR_LINETO);
    r.I32(x).I32(y);
    return Emit(pdev, r);
}

// Points come in threes, two control points and an end point, starting from the current position.
BOOL EmfPolyBezierTo(PdevContext* pdev, const POINTL* points, DWORD n) {
    return PolyTo(pdev, EMR_POLYBEZIERTO, points, n);
}

BOOL EmfPolylineTo(PdevContext* pdev, const POINTL* points, DWORD n) {
    return PolyTo(pdev, EMR_POLYLINETO, points, n);
}

// Order matters at playback: the path is opened, built and ended, and then one fill, stroke or
// clip record uses it up.
BOOL EmfBeginPath(PdevContext* pdev) {
    return Bare(pdev, EMR_BEGINPATH);
}
BOOL EmfEndPath(PdevContext* pdev) {
    return Bare(pdev, EMR_ENDPATH);
}
BOOL EmfCloseFigure(PdevContext* pdev) {
    return Bare(pdev, EMR_CLOSEFIGURE);
}
BOOL EmfFillPath(PdevContext* pdev) {
    return PathDraw(pdev, EMR_FILLPATH);
}
BOOL EmfStrokeAndFillPath(PdevContext* pdev) {
    return PathDraw(pdev, EMR_STROKEANDFILLPATH);
}
BOOL EmfStrokePath(PdevContext* pdev) {
    return PathDraw(pdev, EMR_STROKEPATH);
}

BOOL EmfRectangle(PdevContext* pdev, const RECTL& box) {
    Record r(EMR_RECTANGLE);
    r.Rect(box.left, box.top, box.right, box.bottom);
    return Emit(pdev, r);
}

BOOL EmfSelectClipPath(PdevContext* pdev) {
    Record r(EMR_SELECTCLIPPATH);
    // Copy mode replaces the current clip with the path instead of combining the two.
    r.U32(kRgnCopy);
    return Emit(pdev, r);
}

BOOL EmfResetClip(PdevContext* pdev) {
    Record r(EMR_EXTSELECTCLIPRGN);
    // A region of zero bytes in copy mode removes the clip altogether.
    r.U32(0).U32(kRgnCopy);
    return Emit(pdev, r);
}

// Intersecting can only shrink the clip; getting a larger one back takes EmfResetClip or a new
// clip path.
BOOL EmfIntersectClipRect(PdevContext* pdev, const RECTL& clip) {
    Record r(EMR_INTERSECTCLIPRECT);
    r.Rect(clip.left, clip.top, clip.right, clip.bottom);
    return Emit(pdev, r);
}

// --- Bitmaps, fills and text -------------------------------------------------

BOOL EmfBitBlt(PdevContext* pdev, LONG x, LONG y, LONG cx, LONG cy, DWORD rop) {
    Record r(EMR_BITBLT);
    // Bounds include their last pixel: x 10 with cx 5 covers 10 to 14. The sum is 64-bit so that
    // it cannot overflow before the 1 is taken off.
    r.Rect(x, y, static_cast<LONG>(static_cast<int64_t>(x) + cx - 1),
           static_cast<LONG>(static_cast<int64_t>(y) + cy - 1));
    r.I32(x).I32(y).I32(cx).I32(cy).U32(rop).I32(0).I32(0).Identity();
    // Zero offsets and sizes mean that no source bitmap follows, so rop has to be one that needs
    // no source.
    r.U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
    return Emit(pdev, r);
}

BOOL EmfStretchDIBits(PdevContext* pdev, LONG xDest, LONG yDest, LONG cxDest, LONG cyDest,
                      LONG cxSrc, LONG cySrc, const BITMAPINFO* info, const void* bits, DWORD rop) {
    if (!pdev->emf.file || !info || !bits) return FALSE;
    DibParts d{};
    if (!DibRecordParts(80, info->bmiHeader, info->bmiHeader.biSize, &d)) return FALSE;
    Record r(EMR_STRETCHDIBITS);
    WholePage(r, pdev).I32(xDest).I32(yDest).I32(0).I32(0).I32(cxSrc).I32(cySrc);
    // The BITMAPINFO starts right after the 80 fixed bytes and the bits right after it: with cbBmi
    // 1064 they begin at 1144.
    r.U32(80).U32(d.cbBmi).U32(80 + d.cbBmi).U32(d.cbBits).U32(kDibRgbColors).U32(rop);
    // This record keeps the destination size at its end, apart from the destination origin.
    r.I32(cxDest).I32(cyDest);
    const Part parts[] = {{info, d.cbBmi}, {bits, d.cbBits}};
    return EmitWithParts(pdev, r, d.total, parts, 2);
}

BOOL EmfTransparentBlt(PdevContext* pdev, LONG xDest, LONG yDest, LONG cxDest, LONG cyDest,
                       COLORREF transparent, LONG cxSrc, LONG cySrc, const BITMAPINFO* info,
                       const void* bits) {
    if (!pdev->emf.file || !info || !bits) return FALSE;
    DibParts d{};
    if (!DibRecordParts(108, info->bmiHeader, info->bmiHeader.biSize, &d)) return FALSE;
    Record r(EMR_TRANSPARENTBLT);
    // The transparent colour takes the slot where the other blits hold their raster operation, and
    // is repeated below as the source background colour.
    WholePage(r, pdev).I32(xDest).I32(yDest).I32(cxDest).I32(cyDest).U32(transparent);
    r.I32(0).I32(0).Identity().U32(transparent).U32(kDibRgbColors);
    r.U32(108).U32(d.cbBmi).U32(108 + d.cbBmi).U32(d.cbBits).I32(cxSrc).I32(cySrc);
    const Part parts[] = {{info, d.cbBmi}, {bits, d.cbBits}};
    return EmitWithParts(pdev, r, d.total, parts, 2);
}

BOOL EmfMaskBlt(PdevContext* pdev, LONG xDest, LONG yDest, LONG cxDest, LONG cyDest, DWORD rop4,
                const BITMAPINFO* info, const void* bits, const BITMAPINFO* maskInfo,
                const void* maskBits) {
    if (!pdev->emf.file || !info || !bits || !maskInfo || !maskBits) return FALSE;
    constexpr DWORD kFixed = 128;
    DibParts d{}, m{};
    // The mask is sized with a fixed part of 0 because just its cbBmi and cbBits are used; the
    // record's total is worked out below.
    if (!DibRecordParts(kFixed, info->bmiHeader, info->bmiHeader.biSize, &d) ||
        !DibRecordParts(0, maskInfo->bmiHeader, maskInfo->bmiHeader.biSize, &m))
        return FALSE;
    // The mask follows the source bits, which are whole 4-byte rows.
    const uint64_t maskAt64 = uint64_t{kFixed} + d.cbBmi + d.cbBits;
    DWORD total = 0;
    // The mask header has to start on a 4-byte boundary. With cbBmi 1064 and cbBits 32 it lands at
    // 1224; a stated image size of 30 would put it at 1222, and the call is refused.
    if (maskAt64 % 4 || !PaddedSize(maskAt64 + m.cbBmi + m.cbBits, &total)) return FALSE;
    const DWORD maskAt = DWORD(maskAt64);
    Record r(EMR_MASKBLT);
    WholePage(r, pdev).I32(xDest).I32(yDest).I32(cxDest).I32(cyDest).U32(rop4);
    r.I32(0).I32(0).Identity().U32(0).U32(kDibRgbColors);
    r.U32(kFixed).U32(d.cbBmi).U32(kFixed + d.cbBmi).U32(d.cbBits);
    r.I32(0).I32(0).U32(kDibRgbColors).U32(maskAt).U32(m.cbBmi).U32(maskAt + m.cbBmi).U32(m.cbBits);
    const Part parts[] = {
        {info, d.cbBmi}, {bits, d.cbBits}, {maskInfo, m.cbBmi}, {maskBits, m.cbBits}};
    return EmitWithParts(pdev, r, total, parts, 4);
}

BOOL EmfGradientFill(PdevContext* pdev, const TRIVERTEX* vertices, DWORD nVer, const void* mesh,
                     DWORD nMesh, DWORD mode) {
    if (!pdev->emf.file || (nVer && !vertices) || (nMesh && !mesh)) return FALSE;
    const uint64_t vertexBytes = 16 * uint64_t{nVer};
    // Any mode other than GRADIENT_FILL_TRIANGLE is handled as rectangles.
    const bool triangles = mode == GRADIENT_FILL_TRIANGLE;
    // Rectangles go out in 12-byte slots as well: the 8-byte entries first,
    // zeros after them.
    BYTE* widened = nullptr;
    uint64_t meshBytes = 12 * uint64_t{nMesh};
    if (!triangles && nMesh) {
        if (meshBytes <= 0xFFFFFFFFu)
            widened = static_cast<BYTE*>(
                HeapAlloc(pdev->heap, HEAP_ZERO_MEMORY, static_cast<SIZE_T>(meshBytes)));
        // Three rectangles fill 24 of 36 bytes and the zeroed allocation supplies the rest.
        // Without the buffer the plain 8-byte entries are written and the record is 12 bytes
        // shorter.
        if (widened)
            std::memcpy(widened, mesh, 8 * size_t{nMesh});
        else
            meshBytes = 8 * uint64_t{nMesh};
    }
    DWORD total = 0;
    BOOL ok = FALSE;
    if (PaddedSize(36 + vertexBytes + meshBytes, &total)) {
        Record r(EMR_GRADIENTFILL);
        WholePage(r, pdev).U32(nVer).U32(nMesh).U32(mode);
        // The casts lose nothing, since PaddedSize has accepted the sum of both lengths.
        const Part parts[] = {{vertices, static_cast<DWORD>(vertexBytes)},
                              {widened ? widened : mesh, static_cast<DWORD>(meshBytes)}};
        ok = EmitWithParts(pdev, r, total, parts, 2);
    }
    if (widened) HeapFree(pdev->heap, 0, widened);
    return ok;
}

BOOL EmfExtTextOutW(PdevContext* pdev, const WCHAR* text, DWORD n, DWORD options, const LONG* dx) {
    if (!pdev->emf.file || (n && !text)) return FALSE;
    const uint64_t textBytes = 2 * uint64_t{n};
    const uint64_t dxBytes = dx ? 4 * uint64_t{n} : 0;
    DWORD total = 0;
    if (!PaddedSize(76 + textBytes + dxBytes, &total)) return FALSE;
    Record r(EMR_EXTTEXTOUTW);
    // A right edge left of the left edge makes the bounds empty. The graphics mode comes from the
    // mirror.
    r.Rect(0, 0, -1, -1).U32(pdev->emf.graphicsMode).F32(1.0f).F32(1.0f);
    // Opaque and clipped output both work on the text rectangle, which is written empty below, so
    // those two flags are masked off. The reference point is 0,0, so placement depends on state
    // such as the viewport origin or transform.
    r.I32(0).I32(0).U32(n).U32(76).U32(options & ~DWORD{ETO_OPAQUE | ETO_CLIPPED});
    // The spacing array directly follows the text: three characters end at 76 + 6 = 82. An offset
    // of 0 says there is none.
    r.Rect(0, 0, -1, -1).U32(dx ? static_cast<DWORD>(76 + textBytes) : 0);
    const Part parts[] = {{text, static_cast<DWORD>(textBytes)}, {dx, static_cast<DWORD>(dxBytes)}};
    return EmitWithParts(pdev, r, total, parts, 2);
}

}  // namespace pclscript
