// Band bookkeeping and conversion of rendered bands into the 1-bit page
// bitmap: where the next band starts, the threshold matrix and its gamma
// table, and the 24-bit to 1-bit conversion through the image conversion
// library.
#pragma once

#include <cstddef>
#include <string>

#include "imageconv/imageconv.h"

namespace pclscript {

enum class BandStep {
    kNext,        // *next is the top row of the next band
    kPageDone,    // the bands cover the page
    kNoProgress,  // the overhang leaves the next band where this one began
};

// The next band starts early by the text overhang, so that text cut at the
// band edge is drawn again whole; an overhang of a whole band would render
// the same band for ever.
BandStep NextBandTop(LONG bandTop, LONG bandHeight, LONG overhangTop, LONG overhangBottom,
                     LONG pageHeight, LONG* next);

// Copies the rows of a band that lie on the page into the page bitmap at row
// bandTop; returns the bytes copied. Both bitmaps are top-down with rows of
// the same width in bits.
size_t CopyBandIntoPage(const BYTE* band, size_t bandStride, LONG bandRows, BYTE* page,
                        size_t pageStride, LONG pageHeight, LONG bandTop);

// 16 x 16 thresholds by halftone setting: 1 the ordered 8 x 8 pattern, 8 one
// threshold from the contrast, otherwise the size only.
void BuildThresholdMatrix(WORD halftone, WORD contrast, IcThresholdMatrix* matrix);

inline constexpr WCHAR kGamma300FileName[] = u"QTZ300DF.GMA";
inline constexpr WCHAR kGamma600FileName[] = u"QTZ600DF.GMA";
const WCHAR* GammaFileName(DWORD dpi);

// Reads the 256-entry gamma table of the resolution from `folder` (ending in
// a backslash). A missing or short file gives the identity table and false.
bool ReadGammaTable(const std::u16string& folder, DWORD dpi, BYTE table[256]);

// The image conversion library's functions the band conversion uses.
struct BandConversionFns {
    PFN_icImageTypeConvertTo256Gray_speed gray;
    PFN_icImageTypeConvertToBWDitherHalftone_speed dither;
};

// A top-down 24-bit band (blue, green, red) into 8-bit gray rows of `gray`,
// width rounded up to 4 bytes each.
bool GrayBand(PFN_icImageTypeConvertTo256Gray_speed fn, const BYTE* band, size_t bandStride,
              LONG width, LONG rows, BYTE* gray);

// The gray band into 1 bit (set = white) against `matrix`. The dither pattern
// is anchored to the page row, so a band that redraws rows of the band before
// dithers them the same way; *phaseX and *phaseY are left where the library
// leaves them.
bool DitherGrayBand(PFN_icImageTypeConvertToBWDitherHalftone_speed fn,
                    const IcThresholdMatrix& matrix, const BYTE* gray, LONG width, LONG rows,
                    LONG bandTop, BYTE* mono, size_t monoStride, WORD* phaseX, WORD* phaseY);

// Both steps. `gray` holds width rounded up to 4 bytes per row, `mono`
// monoStride.
bool ConvertColourBand(const BandConversionFns& fns, const IcThresholdMatrix& matrix,
                       const BYTE* band, size_t bandStride, LONG width, LONG rows, LONG bandTop,
                       BYTE* gray, BYTE* mono, size_t monoStride);

// Sets every byte of a block to 0xFF, writing only the parts that are not
// already: the band of a page is mostly paper, and clearing what is white
// already costs a write of the whole band.
void Whiten(BYTE* bits, size_t bytes);

// Rows of gray that ConvertDrawnRows holds at most: few enough that a band's
// gray rows stay small beside the band.
inline constexpr LONG kGrayRows = 16;

// ConvertColourBand's 1-bit rows, made only where the band was drawn into,
// and the band left white: the parts of 64 pixels of each colour row that are
// all white become white in `mono` (monoStride bytes a row, `rows` of them)
// without a conversion; runs of the others are converted through gray rows
// of `gray` (width * kGrayRows bytes) and then made white.
bool ConvertDrawnRows(const BandConversionFns& fns, const IcThresholdMatrix& matrix, BYTE* band,
                      size_t bandStride, LONG width, LONG rows, LONG bandTop, BYTE* gray,
                      BYTE* mono, size_t monoStride);

}  // namespace pclscript
