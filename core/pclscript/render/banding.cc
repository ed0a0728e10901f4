/*
 * Steps a page down through overlapping bands and turns what was rendered in each into rows of the
 * 1-bit page. Rows that need no conversion are copied, while 24-bit ones go through gray and then
 * a threshold matrix. ConvertColourBand converts a whole band with two library calls;
 * ConvertDrawnRows converts only what is not white and whitens it in the band as it goes. Nothing
 * is kept between calls: buffers, matrix and library functions come from the caller, and the
 * dither phase is worked out from the page row each time.
 */
#include "pclscript/render/banding.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pclscript {

BandStep NextBandTop(LONG bandTop, LONG bandHeight, LONG overhangTop, LONG overhangBottom,
                     LONG pageHeight, LONG* next) {
    // Summed in 64 bits so that a band near the end of the LONG range cannot wrap. With bandTop 0,
    // bandHeight 256 and overhangs of 10 and 6 the next band starts at row 240. *next is written
    // for kNext alone.
    const int64_t n = int64_t{bandTop} + bandHeight - overhangTop - overhangBottom;
    if (n >= pageHeight) return BandStep::kPageDone;
    if (n <= bandTop) return BandStep::kNoProgress;
    *next = static_cast<LONG>(n);
    return BandStep::kNext;
}

size_t CopyBandIntoPage(const BYTE* band, size_t bandStride, LONG bandRows, BYTE* page,
                        size_t pageStride, LONG pageHeight, LONG bandTop) {
    if (bandTop < 0 || bandTop >= pageHeight || bandRows <= 0) return 0;
    // Cuts the last band at the page end: 32 rows at bandTop 90 of a 100-row page leave 10 to
    // copy.
    const LONG rows = bandRows < pageHeight - bandTop ? bandRows : pageHeight - bandTop;
    const size_t rowBytes = bandStride < pageStride ? bandStride : pageStride;
    for (LONG r = 0; r < rows; ++r)
        std::memcpy(page + static_cast<size_t>(bandTop + r) * pageStride, band + r * bandStride,
                    rowBytes);
    // Counts whole band rows, even where a narrower page stride made the copy shorter.
    return static_cast<size_t>(rows) * bandStride;
}

void BuildThresholdMatrix(WORD halftone, WORD contrast, IcThresholdMatrix* matrix) {
    static constexpr BYTE kOrdered[8][8] = {
        {6, 16, 52, 58, 63, 48, 22, 8},   {18, 30, 34, 42, 50, 40, 32, 20},
        {46, 38, 26, 10, 12, 29, 36, 54}, {62, 56, 24, 1, 4, 14, 44, 60},
        {64, 47, 21, 7, 5, 15, 51, 57},   {49, 39, 31, 19, 17, 30, 33, 41},
        {11, 27, 35, 53, 45, 37, 25, 9},  {3, 13, 44, 59, 61, 55, 23, 2},
    };
    std::memset(matrix, 0, sizeof *matrix);
    matrix->width = 16;
    matrix->height = 16;
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            // The 8 x 8 pattern repeats four times in the matrix. Scaling by 4 takes its largest
            // entry, 64, to 256, which no longer fits a byte, so the cells are WORDs.
            if (halftone == 1) matrix->cells[r][c] = static_cast<WORD>(4 * kOrdered[r % 8][c % 8]);
            if (halftone == 8) matrix->cells[r][c] = static_cast<WORD>(4 * contrast);
        }
}

const WCHAR* GammaFileName(DWORD dpi) {
    return dpi == 300 ? kGamma300FileName : kGamma600FileName;
}

bool ReadGammaTable(const std::u16string& folder, DWORD dpi, BYTE table[256]) {
    // The identity goes in first, so every failure below leaves a usable table.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<BYTE>(i);
    const std::u16string path = folder + GammaFileName(dpi);
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    // Read into a local buffer so that a short read cannot leave the caller's table half replaced.
    BYTE read[256];
    DWORD got = 0;
    const bool ok = ReadFile(f, read, sizeof read, &got, nullptr) && got == sizeof read;
    CloseHandle(f);
    if (ok) std::memcpy(table, read, sizeof read);
    return ok;
}

bool GrayBand(PFN_icImageTypeConvertTo256Gray_speed fn, const BYTE* band, size_t bandStride,
              LONG width, LONG rows, BYTE* gray) {
    if (!fn || width <= 0 || rows <= 0) return false;
    const DWORD w = static_cast<DWORD>(width), h = static_cast<DWORD>(rows);
    IcImageInfo colour{IC_TYPE_BGR24,
                       0,
                       0,
                       0,
                       0,
                       w,
                       h,
                       const_cast<BYTE*>(band),
                       static_cast<DWORD>(bandStride),
                       h};
    // Gray rows are padded to 4 bytes: a width of 601 takes 604 bytes a row. DitherGrayBand must
    // describe the buffer with the same stride.
    IcImageInfo grayInfo{IC_TYPE_GRAY8, 0, 0, 0, 0, w, h, gray, (w + 3) / 4 * 4, h};
    return fn(nullptr, &colour, &grayInfo) == IC_OK;
}

bool DitherGrayBand(PFN_icImageTypeConvertToBWDitherHalftone_speed fn,
                    const IcThresholdMatrix& matrix, const BYTE* gray, LONG width, LONG rows,
                    LONG bandTop, BYTE* mono, size_t monoStride, WORD* phaseX, WORD* phaseY) {
    // The matrix height divides bandTop below, so zero has to be refused here.
    if (!fn || width <= 0 || rows <= 0 || bandTop < 0 || matrix.height == 0) return false;
    const DWORD w = static_cast<DWORD>(width), h = static_cast<DWORD>(rows);
    std::memset(mono, 0xFF, monoStride * h);
    IcImageInfo grayInfo{IC_TYPE_GRAY8,   0, 0, 0, 0, w, h, const_cast<BYTE*>(gray),
                         (w + 3) / 4 * 4, h};
    IcImageInfo monoInfo{IC_TYPE_1BPP, 0, 0, 0, 0, w, h, mono, static_cast<DWORD>(monoStride), h};
    *phaseX = 0;
    *phaseY = static_cast<WORD>(bandTop % matrix.height);
    return fn(phaseX, phaseY, &matrix, &grayInfo, &monoInfo) == IC_OK;
}

bool ConvertColourBand(const BandConversionFns& fns, const IcThresholdMatrix& matrix,
                       const BYTE* band, size_t bandStride, LONG width, LONG rows, LONG bandTop,
                       BYTE* gray, BYTE* mono, size_t monoStride) {
    WORD phaseX = 0, phaseY = 0;
    // The dither reads the gray rows the first call wrote, and is skipped when that call fails.
    return GrayBand(fns.gray, band, bandStride, width, rows, gray) &&
           DitherGrayBand(fns.dither, matrix, gray, width, rows, bandTop, mono, monoStride, &phaseX,
                          &phaseY);
}

namespace {
// Whether 64 bytes are all 0xFF: most of a band is, and it is read at the
// speed of memory.
bool White64(const BYTE* p) {
#if defined(__SSE2__)
    // The loads are unaligned because a part may start at any multiple of three bytes in a row.
    // ANDing the four vectors leaves all ones only if each of the 64 bytes is 0xFF, so one
    // comparison is enough.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    const __m128i all = _mm_and_si128(_mm_and_si128(a, b), _mm_and_si128(c, d));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_set1_epi8(-1))) == 0xFFFF;
#else
    uint64_t all = ~uint64_t{0};
    for (int k = 0; k < 8; ++k) {
        uint64_t w;
        std::memcpy(&w, p + 8 * k, sizeof w);
        all &= w;
    }
    return all == ~uint64_t{0};
#endif
}

bool AllWhite(const BYTE* p, size_t n) {
    size_t i = 0;
    for (; i + 64 <= n; i += 64)
        if (!White64(p + i)) return false;
    for (; i < n; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}
}  // namespace

void Whiten(BYTE* bits, size_t bytes) {
    constexpr size_t kBlock = 4096;
    for (size_t at = 0; at < bytes; at += kBlock) {
        const size_t n = bytes - at < kBlock ? bytes - at : kBlock;
        // One byte that is not white rewrites its whole block of up to 4096 bytes; a white block
        // is only read.
        if (!AllWhite(bits + at, n)) std::memset(bits + at, 0xFF, n);
    }
}

namespace {
// Pixels a row is looked at by: a multiple of the dither's groups of 16
// pixels (a group of zeros is black whatever its thresholds), so that a part
// converted on its own dithers as it does in the whole row.
constexpr DWORD kPart = 64;

// Whether pixels [x, x + kPart) of a 24-bit row, or those of them before the
// width, are all white.
inline bool PartWhite(const BYTE* row, DWORD x, DWORD width) {
    const BYTE* p = row + size_t{3} * x;
    // 64 pixels of 3 bytes are 192 bytes, hence three checks of 64. Needs x below width, since the
    // subtraction is unsigned.
    if (width - x >= kPart) return White64(p) && White64(p + 64) && White64(p + 128);
    return AllWhite(p, size_t{3} * (width - x));
}

// White parts between drawn ones that are converted with them rather than
// passed over: each conversion call has a cost of its own.
constexpr DWORD kGapParts = 4;
}  // namespace

// Works row by row: finds the runs that are drawn, converts each to gray, whitens it in the band
// and leaves the gray in a pending block for the dither. A failure part way leaves the runs
// converted before it already white in the band.
bool ConvertDrawnRows(const BandConversionFns& fns, const IcThresholdMatrix& matrix, BYTE* band,
                      size_t bandStride, LONG width, LONG rows, LONG bandTop, BYTE* gray,
                      BYTE* mono, size_t monoStride) {
    if (!fns.gray || !fns.dither || width <= 0 || rows < 0 || bandTop < 0 || matrix.width == 0 ||
        matrix.height == 0)
        return false;
    const DWORD w = static_cast<DWORD>(width);
    // Consecutive rows drawn over the same pixels go to the dither together,
    // their gray rows one after the other in `gray`.
    struct Block {
        DWORD x = 0, n = 0;
        LONG first = 0, count = 0;
    } block;
    // Sends the pending block to the dither and empties it; with nothing pending it succeeds at
    // once. The phases come from the block's place on the page, so a block at x 64 and page row
    // 250 starts at column 0 and row 10 of a 16 x 16 matrix.
    auto dither = [&]() {
        if (block.count == 0) return true;
        const DWORD h = static_cast<DWORD>(block.count);
        IcImageInfo grayRows{IC_TYPE_GRAY8, 0, 0, 0, 0, block.n, h, gray, block.n, h};
        IcImageInfo target{IC_TYPE_1BPP,
                           0,
                           0,
                           block.x,
                           0,
                           block.n,
                           h,
                           mono + static_cast<size_t>(block.first) * monoStride,
                           static_cast<DWORD>(monoStride),
                           h};
        WORD phaseX = static_cast<WORD>(block.x % matrix.width);
        WORD phaseY = static_cast<WORD>(
            (static_cast<DWORD>(bandTop) + static_cast<DWORD>(block.first)) % matrix.height);
        block.count = 0;
        return fns.dither(&phaseX, &phaseY, &matrix, &grayRows, &target) == IC_OK;
    };
    std::vector<std::pair<DWORD, DWORD>> drawn;  // a row's drawn pixels: first, count
    for (LONG r = 0; r < rows; ++r) {
        BYTE* row = band + static_cast<size_t>(r) * bandStride;
        std::memset(mono + static_cast<size_t>(r) * monoStride, 0xFF, monoStride);
        drawn.clear();
        for (DWORD x = 0; x < w;) {
            if (PartWhite(row, x, w)) {
                x += kPart;
                continue;
            }
            // The drawn parts from x on, with the short white gaps between them.
            DWORD x1 = x + kPart, gap = 0;
            // x1 moves only past drawn parts, so white at the end of a run stays out of it. Up to
            // three white parts are bridged: with parts drawn at 0 and 256 the run is 0 to 320,
            // but a fourth white part between them ends it at 64.
            for (DWORD at = x1; at < w && gap < kGapParts; at += kPart) {
                if (PartWhite(row, at, w)) {
                    ++gap;
                } else {
                    gap = 0;
                    x1 = at + kPart;
                }
            }
            // The last part may reach past the row: at width 100 the part at 64 would end at 128.
            if (x1 > w) x1 = w;
            drawn.emplace_back(x, x1 - x);
            x = x1;
        }
        // Only a row with a single run over the same pixels extends the block. A blank row has no
        // run and so flushes it, which keeps the block's rows consecutive, and the kGrayRows limit
        // keeps them inside `gray`.
        const bool joins = drawn.size() == 1 && block.count > 0 && block.count < kGrayRows &&
                           block.x == drawn[0].first && block.n == drawn[0].second;
        if (!joins && !dither()) return false;
        for (const auto& [x, n] : drawn) {
            if (block.count == 0) block = Block{x, n, r, 0};
            BYTE* pixels = row + size_t{3} * x;
            IcImageInfo colour{
                IC_TYPE_BGR24, 0, 0, 0, 0, n, 1, pixels, static_cast<DWORD>(bandStride), 1};
            IcImageInfo grayRow{
                IC_TYPE_GRAY8, 0, 0, 0, 0, n, 1, gray + static_cast<size_t>(block.count) * n, n, 1};
            if (fns.gray(nullptr, &colour, &grayRow) != IC_OK) return false;
            // Done only after the gray conversion has read the pixels; it hands the band back
            // white.
            std::memset(pixels, 0xFF, size_t{3} * n);
            ++block.count;
            // A row drawn in several places dithers each on its own.
            if (drawn.size() > 1 && !dither()) return false;
        }
    }
    // The last block is still pending when the rows run out.
    return dither();
}

}  // namespace pclscript
