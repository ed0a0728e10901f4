// Document and page control: whether a job may print at all (decided at its
// first page), the opening and closing of the printer stream, the page
// delimiters, and the UI library's checks around the job.
//
// At the first page the job-information prompts run (job/jobinfo.h); a
// prompt that is cancelled or cannot be shown refuses the job silently (every
// page counted, nothing sent, not even the PJL header). An ID, password or
// department code that holds a byte that could break out of its PJL line,
// checked last on the values the prompts and checks filled in, refuses the
// job the same way, with the error box and the setting named in the job's
// status text.
//
// A job recorded for a later composed replay (own-EMF mode, Windows 2000 and
// later) sends nothing: each page goes into the job's own spool set
// (record/spool_set.h), and the end of the document finishes the set and
// hands it to the replay (the replay library, or its outside program). A
// replay that cannot run ends the document with the error box, FALSE and its
// error (126 without the library), the set kept.
#pragma once

#include "pclscript/ddi/pdev.h"

namespace pclscript {

// The universal exit language sequence that opens and closes every job.
inline constexpr BYTE kUniversalExit[9] = {0x1B, '%', '-', '1', '2', '3', '4', '5', 'X'};

// The UI library's status check before printing: 1 print, 0 refused. Always
// 1 when the output goes to a file or in the recording pass, and when the UI
// library, its export or the printer's port name is missing.
BOOL RunPriorPrintCheck(PdevContext* pdev);
// Whether the UI library agrees to skip the pages of a refused job; when it
// does, the library and its state stay in the context for the post-check.
BOOL RunPreCheckCancel(PdevContext* pdev);
BOOL RunPostCheckCancel(PdevContext* pdev);
// 1 when the spooler is deleting or has deleted the context's job.
BOOL IsJobDeleted(PdevContext* pdev);
// Turns a 1-bit page a quarter clockwise into `target` through the rotation
// codec beside the graphics driver; without the codec the target stays as it
// was made.
void RotatePageImage(SURFOBJ* page, SURFOBJ* target, SURFOBJ* source);

// The job-information requests the first page would make (1 user ID and
// password, 2 user or job name, 4 department ID, 8 all in one prompt).
DWORD JobInfoRequestKinds(PdevContext* pdev);

// Tests replace the page image sender to see the bitmap a page leaves with.
using PageImageSender = BOOL (*)(SURFOBJ* bitmap, RECTL* target, RECTL* source);
PageImageSender SetPageImageSenderForTesting(PageImageSender sender);

}  // namespace pclscript
