// Raster pages band by band: the engine renders each band into the band
// bitmap, the banding hooks copy or convert it into the 1-bit page bitmap,
// and the last band sends the page image and closes the page. Colour bands go
// through the image conversion library (gray, then dithered against the
// gamma-corrected threshold matrix); the tuning file can dump each stage of
// every band into a BMP file.
#pragma once

#include <string>

#include "pclscript/ddi/pdev.h"

namespace pclscript {

// Dump stages: the rendered band, its gray conversion, its 1-bit result.
inline constexpr int kDumpRendered = 24;
inline constexpr int kDumpGray = 8;
inline constexpr int kDumpMono = 1;

// What the page start does for the banding (the document hooks call it after
// the page is counted): no band bytes, no text overhang, the dither phases at
// the page's first row and, for colour bands, the dump files opened.
void StartRasterPage(PdevContext* pdev, SURFOBJ* band);

// A colour band into the page bitmap at bandOrigin.y, through the gray and
// 1-bit conversion bitmaps. FALSE when the band cannot be converted.
BOOL ConvertBand(SURFOBJ* band);
BOOL ConvertBandToGray(SURFOBJ* band);
BOOL DitherBandToMono(SURFOBJ* band);

// The threshold matrix of the context's halftone and contrast settings.
// Halftones other than the ordered (1) and the single-threshold (8) one take
// the model's own matrix of that halftone mode, or the ordered one when the
// model has none.
void BuildThresholdMatrix(PdevContext* pdev, IcThresholdMatrix* matrix);
// The gamma table of `dpi` from the driver's folder; the identity table and
// FALSE when the file is missing or short.
BOOL ReadGammaTable(PdevContext* pdev, BYTE table[256], DWORD dpi);

// Band dump files, one per stage and page, when the tuning file asks.
std::u16string BuildBandDumpFileName(const PdevContext* pdev, int stage);
void BeginBandBitmapDump(SURFOBJ* band, int stage);
void WriteBandBitmapDump(SURFOBJ* bitmap, int stage);
void EndBandBitmapDump(SURFOBJ* bitmap, int stage);
// Closes every open dump file without finishing it (a page given up).
void CloseBandDumps(PdevContext* pdev);

}  // namespace pclscript
