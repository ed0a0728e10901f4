// Whether a job's settings need the recording and composed replay of its
// pages: one rule for the UI library's revision and the printer interface
// library's sheet result.
#pragma once

#include "mdlspec/devmode.h"

// Sets or clears kProcessingReplay in `p` from the DEVMODE and its private
// part; an already composed sheet never needs it. TRUE when it is needed.
inline BOOL UpdatePageProcessingRule(const DEVMODEW* pdm, PrivateDevmode* p) {
    if (!pdm || !p) return FALSE;
    if (p->processingFlags & kProcessingComposed) {
        p->processingFlags &= ~kProcessingReplay;
        return FALSE;
    }
    const DWORD m1 = p->modelFeatures1, m2 = p->modelFeatures2;
    const bool collated = (pdm->dmFields & DM_COPIES) && (pdm->dmFields & DM_COLLATE) &&
                          pdm->dmCollate == 1 && pdm->dmCopies > 1;
    const bool needed =
        (collated && !(m1 & MF1_COPY_CONTROL)) ||
        (collated && (m1 & MF1_COPY_CONTROL) && p->driverCopies == 1) ||
        ((m2 & MF2_WATERMARK) && (p->watermarkFlags & 3)) ||
        ((m2 & MF2_OVERLAY) && (p->overlayFlags & 3)) ||
        ((m2 & MF2_BOOKLET) && p->layoutMode == LAYOUT_BOOKLET && (pdm->dmFields & DM_DUPLEX) &&
         pdm->dmDuplex == 3) ||
        ((m2 & MF2_NUP) && p->layoutMode == LAYOUT_NUP) ||
        ((m2 & MF2_POSTER) && p->layoutMode == LAYOUT_POSTER) ||
        ((m2 & MF2_FIT_TO_PAPER) && p->layoutMode == LAYOUT_FIT_TO_PAPER && p->outputPaperSize) ||
        ((m2 & MF2_ZOOM) && p->layoutMode == LAYOUT_ZOOM) ||
        ((m1 & MF1_REVERSE_ORDER) && p->reverseOrder) ||
        ((m1 & MF1_COVERS) && (((m1 & MF1_FRONT_COVER) && (p->coverFlags & 1)) ||
                               ((m1 & MF1_BACK_COVER) && (p->coverFlags & 2))));
    if (needed)
        p->processingFlags |= kProcessingReplay;
    else
        p->processingFlags &= ~kProcessingReplay;
    return needed ? TRUE : FALSE;
}
