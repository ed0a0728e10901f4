// PCL XL paths: the engine's paths and lines as path operators, and the
// paint of a path once per clip rectangle where the clip cannot be set as
// a whole.
#pragma once

#include "pclscript/ddi/pdev.h"
#include "winplat/winddi.h"
#include "winplat/windows.h"

namespace pclscript {

// The most points one embedded point list carries (a multiple of 3, so that
// a split never cuts a Bézier).
inline constexpr ULONG kMaxPathListPoints = 65535;

// A figure reaching past the coordinate limits is cut to a box inside them
// before it is written: pinned to the limits point by point, its far
// corners would move and the edges reaching them would cross the page at
// other angles. The box holds the page with room for `reach` dots beyond
// it (what a pen draws past its line: no cut end or edge shows), and room
// for one `cycle` of dashes (dots, 0 for none) beyond the box, where a cut
// stroke's pieces begin so that their dashes keep the figure's phase. A
// fill's or clip's figures are cut closed; a stroke's stay open. TRUE with
// *cut null when the path lies within the limits, TRUE with *cut a new path
// (EngDeletePath) when it was cut; FALSE when the limits leave no room for
// the box, or the path could not be cut.
BOOL CutPastCoordLimits(PdevContext* pdev, PATHOBJ* path, bool stroke, LONG reach, LONG cycle,
                        PATHOBJ** cut);
// The same for a stroke with the pen: its reach past the line from its
// width, join and cap, its cycle from the dashes SetLineAttributes sends.
BOOL CutStrokePastCoordLimits(PdevContext* pdev, PATHOBJ* path, XFORMOBJ* xform,
                              const LINEATTRS* la, PATHOBJ** cut);

// Owns a cut path, if any, and answers the path to write.
class CutPath {
  public:
    explicit CutPath(PATHOBJ* original) : original_(original) {}
    ~CutPath() {
        if (cut_) EngDeletePath(cut_);
    }
    CutPath(const CutPath&) = delete;
    CutPath& operator=(const CutPath&) = delete;
    PATHOBJ** Slot() { return &cut_; }
    PATHOBJ* get() const { return cut_ ? cut_ : original_; }

  private:
    PATHOBJ* original_;
    PATHOBJ* cut_ = nullptr;
};

// NewPath and the path's subpaths. FALSE (and ERROR_INVALID_PARAMETER) for a
// Bézier run whose points are not a multiple of 3, or when a write failed.
BOOL WritePath(PdevContext* pdev, PATHOBJ* path);
// The same from any source of point batches (each call fills one and says
// whether more follow), as PATHOBJ_bEnum does.
using PathBatchSource = BOOL (*)(void* source, PATHDATA* batch);
BOOL WritePathBatches(PdevContext* pdev, PathBatchSource next, void* source);
// WritePath, then PaintPath.
BOOL WritePathAndPaint(PdevContext* pdev, PATHOBJ* path);
// One line as a path of its own, painted. TRUE unless a write failed.
BOOL WriteLine(PdevContext* pdev, LONG x1, LONG y1, LONG x2, LONG y2);
// The path painted under the clip: once for a clip the printer can hold,
// otherwise once per run of clip rectangles. 1, -1 when a paint failed,
// FALSE for a clip of unknown complexity.
int PaintPathClipped(PdevContext* pdev, PATHOBJ* path, CLIPOBJ* clip);
// The paint once per run of a complex clip's rectangles (rectangles stacked
// with the same sides make one run), each run the clip. 1 or -1.
int PaintPathPerClipRect(PdevContext* pdev, PATHOBJ* path, CLIPOBJ* clip);

// Writes the path of a complex clip for the printer and makes it the clip,
// unless it is the clip last sent; *bounds (when given) gets the clip's
// bounds. FALSE for a clip that is not complex or has no path.
BOOL SendClipPath(PdevContext* pdev, CLIPOBJ* clip, RECTL* bounds);

}  // namespace pclscript
