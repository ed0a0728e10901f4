// Model capability readers: the model data turned into the working values of
// a device context (gray weights, threshold matrix, tone curve, paper
// geometry, paper sources, raster band depth). A missing record leaves the
// defaults or the built-in tables in place; no reader reports an error.
#pragma once

#include "pclscript/ddi/pdev.h"
#include "pclscript/model/modelinfo.h"

namespace pclscript {

inline constexpr SHORT kDefaultGrayWeights[3] = {74, 155, 27};
extern const BYTE kBuiltinDitherMatrix[16 * 16];
extern const BYTE kBuiltinToneCurve[256];

// A model answer for the context's printer and data file image.
inline ModelAnswer Ask(const PdevContext* pdev, WORD infoId, WORD index, DWORD selector) {
    return ModelAnswer(pdev->modelSpecFile, pdev->printer, infoId, index, selector);
}

// Weights of 0 or less are missing and filled in the proportion 74 : 155 : 27.
void CompleteGrayWeights(int& red, int& green, int& blue);
void LoadGrayWeights(PdevContext* pdev);
void LoadDitherMatrix(PdevContext* pdev, int fallbackMode);
void LoadToneCurve(PdevContext* pdev, int fallbackMode);

// The geometry of a paper at the paper table's base resolution. With
// paperCode (and paperText, 32 bytes) the printer code of the paper as well.
BOOL ReadPaperGeometry(PdevContext* pdev, WORD paper, WORD orientation, PaperGeometry* out,
                       WORD* paperCode, char* paperText);
// The same at a resolution, with custom sizes and the model's default papers.
BOOL GetDevicePaperGeometry(PdevContext* pdev, WORD paper, WORD orientation, WORD resolution,
                            PaperGeometry* out, WORD* paperCode, char* paperText);

// The 36-byte name record of a standard or optional-tray source.
BOOL GetSourceRecord(PdevContext* pdev, WORD source, InfoNameRecord* out);

// The sources that may feed a paper and media: a zero-filled global block the
// caller frees (null when the count is 0).
DWORD GetSourcesForPaperAndMedia(PdevContext* pdev, WORD paper, WORD media, WORD** list);

// 24 when the model renders raster bands in colour, else 1.
DWORD GetRasterBandDepth(PdevContext* pdev);
DWORD TestRasterFlag18(PdevContext* pdev);

}  // namespace pclscript
