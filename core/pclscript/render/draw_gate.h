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
    if (FirstPageOnlyPassed(pdev)) return DrawGate::kDone;
    return DrawGate::kDraw;
}

// Where a drawing call of a job the driver records itself goes, decided once
// for every hook (blits, stretches, paths, lines, gradients, text):
//  - kDraw: not such a job, or Windows NT 4.0 after the document started
//    (that platform prints those jobs directly): draw as usual.
//  - kDone: the document has not started: nothing to draw, TRUE.
//  - kRecord: Windows 2000 and later after the start: the call goes to the
//    hook's recorder (record/emf_record.h); the hook returns what the
//    recorder returns.
enum class OwnEmfRoute { kDraw, kDone, kRecord };

inline OwnEmfRoute OwnEmfDispatch(const PdevContext* pdev) {
    if (!(pdev->jobModeFlags & kModeOwnEmf)) return OwnEmfRoute::kDraw;
    if (!pdev->documentStarted) return OwnEmfRoute::kDone;
    if (pdev->osVersion >= 0x50000) return OwnEmfRoute::kRecord;
    return OwnEmfRoute::kDraw;
}

}  // namespace pclscript
