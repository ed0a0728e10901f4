// The entry every drawing hook (blits, paths, gradients, stretches) shares: the
// context check, the abort clock, the page gate and the hand-off of jobs the
// driver records itself.
#pragma once

#include "pclscript/ddi/pdev.h"
#include "pclscript/job/output.h"
#include "pclscript/render/brush.h"
#include "winplat/winddi.h"

namespace pclscript {

// What a drawing hook does after the common entry.
enum class DrawGate {
    kFail,  // a bad context or an aborted job: FALSE, nothing drawn
    kDone,  // no page open, or one the first-page-only option skips: TRUE
    kDraw,  // go on
};

// The common entry of every drawing hook: *pdev is the context of `so` (null
// when it is not a valid one), `current` becomes its current surface and the
// abort clock restarts unless the job is aborted. Hooks that draw raster
// bands whatever the page gate says go on after kDone there.
inline DrawGate EnterDrawing(SURFOBJ* so, SURFOBJ* current, PdevContext** out) {
    PdevContext* pdev = CheckedPdev(so);
    *out = pdev;
    if (!pdev) return DrawGate::kFail;
    pdev->currentSurface = current;
    if (pdev->jobFlags & kJobAborted) return DrawGate::kFail;
    ResetAbortCheckTimer(pdev);
    if (!(pdev->jobFlags & kJobPageOpen)) return DrawGate::kDone;
    if ((pdev->firstPageOnly & 1) && pdev->pageCount > 1) return DrawGate::kDone;
    return DrawGate::kDraw;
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
