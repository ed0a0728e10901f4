// The entry every drawing hook of paths, gradients and stretches shares: the
// context check, the abort clock, the page gate and the hand-off of jobs the
// driver records itself.
#pragma once

#include "pclscript/ddi/pdev.h"
#include "pclscript/job/output.h"
#include "pclscript/render/brush.h"
#include "winplat/winddi.h"

namespace pclscript {

// The context of a drawing call, or null (nothing may be drawn: a bad
// context or an aborted job). `current` becomes the current surface.
inline PdevContext* EnterDrawing(SURFOBJ* so, SURFOBJ* current) {
    PdevContext* pdev = CheckedPdev(so);
    if (!pdev) return nullptr;
    pdev->currentSurface = current;
    if (pdev->jobFlags & kJobAborted) return nullptr;
    ResetAbortCheckTimer(pdev);
    return pdev;
}

// No page is open, or the page is one the first-page-only option skips.
inline bool PageSkipped(const PdevContext* pdev) {
    return !(pdev->jobFlags & kJobPageOpen) || ((pdev->firstPageOnly & 1) && pdev->pageCount > 1);
}

// Jobs the driver records itself: before their document starts nothing is
// drawn (*result TRUE). Their pages are recorded by a recorder this build
// does not have (such jobs are refused before they draw), so a started one
// is refused here too (*result FALSE) rather than written as PCL XL into
// the record; the older platform draws them as vector pages. false: go on.
inline bool OwnEmfHandOff(const PdevContext* pdev, BOOL* result) {
    if (!(pdev->jobModeFlags & kModeOwnEmf)) return false;
    if (!pdev->documentStarted) {
        *result = TRUE;
        return true;
    }
    if (pdev->osVersion >= 0x50000) {
        *result = FALSE;
        return true;
    }
    return false;
}

}  // namespace pclscript
