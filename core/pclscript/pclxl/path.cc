#include "pclscript/pclxl/path.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "pclscript/ddi/devinfo.h"
#include "pclscript/job/output.h"
#include "pclscript/pclxl/encode.h"
#include "pclscript/pclxl/gstate.h"

namespace pclscript {

using pxl::Writer;
namespace attr = pxl::attr;
namespace op = pxl::op;

namespace {

constexpr BYTE kCloseSubPath = 0x84;
constexpr BYTE kBezierPath = 0x93;
constexpr BYTE kBezierRelPath = 0x95;
constexpr BYTE kLinePath = 0x9B;
constexpr BYTE kLineRelPath = 0x9D;
constexpr BYTE kAttrEndPoint = 0x45;
constexpr BYTE kAttrNumberOfPoints = 0x4D;
constexpr BYTE kAttrPointType = 0x50;
constexpr BYTE kAttrControlPoint1 = 0x51;
constexpr BYTE kAttrControlPoint2 = 0x52;

POINTL DevicePoint(const POINTFIX& p) {
    return POINTL{p.x >> 4, p.y >> 4};
}

bool FitsSInt16(int64_t v) {
    return v >= -32768 && v <= 32767;
}

// A delta the printer cannot take relative: outside the coordinate limits or
// outside sint16 (the limits may be wider than the data type).
bool DeltaNeedsAbsolute(const PdevContext* pdev, int64_t dx, int64_t dy) {
    if (!FitsSInt16(dx) || !FitsSInt16(dy)) return true;
    POINTL clamped;
    return ClampToCoordLimits(pdev, POINTL{LONG(dx), LONG(dy)}, &clamped) != FALSE;
}

// The smallest point type that holds every value.
struct TypeChooser {
    BYTE type = kPointUByte;
    void Add(LONG v) {
        if (v < -128) {
            type = kPointSInt16;
        } else if (v < 0) {
            if (type == kPointUByte) type = kPointSByte;
            if (type == kPointUInt16) type = kPointSInt16;
        } else if (v > 127) {
            if (type == kPointUByte) type = kPointUInt16;
            if (type == kPointSByte) type = kPointSInt16;
        }
    }
};

BOOL WriteCursor(PdevContext* pdev, POINTL at) {
    POINTL c;
    BYTE type;
    ChoosePointType(at, &c, &type);
    Writer w(pdev);
    w.Xy(XyTagOf(type), c.x, c.y).Attr(attr::kPoint).Op(op::kSetCursor);
    return w.Send();
}

// One embedded point list: header, then the data in pieces.
BOOL WritePointList(PdevContext* pdev, const POINTL* values, ULONG count, BYTE type, BYTE opCode) {
    const bool wide = type == kPointUInt16 || type == kPointSInt16;
    Writer w(pdev);
    if (count < 256) {
        w.UByte(count);
    } else {
        w.UInt16(count);
    }
    w.Attr(kAttrNumberOfPoints).UByte(type).Attr(kAttrPointType).Op(opCode);
    w.EmbeddedLength(count * (wide ? 4u : 2u));
    if (!w.Send()) return FALSE;
    BYTE buf[1024];
    DWORD n = 0;
    for (ULONG i = 0; i < count; ++i) {
        POINTL v;
        ClampToPointType(values[i], &v, type);
        if (wide) {
            const BYTE b[4] = {BYTE(v.x), BYTE(v.x >> 8), BYTE(v.y), BYTE(v.y >> 8)};
            std::memcpy(buf + n, b, 4);
            n += 4;
        } else {
            buf[n++] = BYTE(v.x);
            buf[n++] = BYTE(v.y);
        }
        if (n + 4 > sizeof(buf)) {
            if (!WriteSpoolBytes(pdev, buf, n)) return FALSE;
            n = 0;
        }
    }
    return n ? WriteSpoolBytes(pdev, buf, n) : TRUE;
}

class PathWriter {
  public:
    explicit PathWriter(PdevContext* pdev) : pdev_(pdev) {}

    BOOL Lines(const POINTFIX* pts, ULONG count) {
        if (!Reserve(count)) return FALSE;
        POINTL prev = cur_;
        for (ULONG i = 0; i < count; ++i) {
            POINTL a;
            ClampToCoordLimits(pdev_, DevicePoint(pts[i]), &a);
            const int64_t dx = int64_t(a.x) - prev.x, dy = int64_t(a.y) - prev.y;
            if (DeltaNeedsAbsolute(pdev_, dx, dy)) absolute_ = true;
            abs_[i] = a;
            rel_[i] = POINTL{LONG(dx), LONG(dy)};  // only used while no delta left sint16
            prev = a;
        }
        const POINTL* values = absolute_ ? abs_ : rel_;
        TypeChooser t;
        for (ULONG i = 0; i < count; ++i) {
            t.Add(values[i].x);
            t.Add(values[i].y);
        }
        cur_ = prev;
        return WritePointList(pdev_, values, count, t.type, absolute_ ? kLinePath : kLineRelPath);
    }

    BOOL Beziers(const POINTFIX* pts, ULONG count) {
        if (!Reserve(count)) return FALSE;
        bool clamped = false;
        POINTL start = cur_;
        for (ULONG i = 0; i < count; ++i) {
            POINTL a;
            if (ClampToCoordLimits(pdev_, DevicePoint(pts[i]), &a)) clamped = true;
            const int64_t dx = int64_t(a.x) - start.x, dy = int64_t(a.y) - start.y;
            // A relative value cut to fit would move the printer's current
            // point away from the driver's: such a batch goes absolute.
            if (!FitsSInt16(dx) || !FitsSInt16(dy)) clamped = true;
            abs_[i] = a;
            rel_[i] = POINTL{LONG(dx), LONG(dy)};
            if (i % 3 == 2) start = a;
        }
        cur_ = start;
        if (clamped) {
            static const BYTE kIds[3] = {kAttrControlPoint1, kAttrControlPoint2, kAttrEndPoint};
            for (ULONG i = 0; i < count; i += 3) {
                Writer w(pdev_);
                for (int k = 0; k < 3; ++k) {
                    POINTL c;
                    BYTE type;
                    ChoosePointType(abs_[i + k], &c, &type);
                    w.Xy(XyTagOf(type), c.x, c.y).Attr(kIds[k]);
                }
                w.Op(kBezierPath);
                if (!w.Send()) return FALSE;
            }
            return TRUE;
        }
        TypeChooser t;
        for (ULONG i = 0; i < count; ++i) {
            t.Add(rel_[i].x);
            t.Add(rel_[i].y);
        }
        return WritePointList(pdev_, rel_, count, t.type, kBezierRelPath);
    }

    BOOL SinglePoint(const POINTFIX& p) {
        POINTL a, c;
        ClampToCoordLimits(pdev_, DevicePoint(p), &a);
        ClampToPointType(a, &c, kPointSInt16);
        cur_ = a;
        Writer w(pdev_);
        w.Xy(pxl::kSInt16Xy, c.x, c.y).Attr(kAttrEndPoint).Op(kLinePath);
        return w.Send();
    }

    BOOL Begin(const POINTFIX& p) {
        ClampToCoordLimits(pdev_, DevicePoint(p), &cur_);
        return WriteCursor(pdev_, cur_);
    }

  private:
    BOOL Reserve(ULONG count) { return count <= kMaxPathListPoints; }

    PdevContext* pdev_;
    POINTL cur_{0, 0};
    bool absolute_ = false;  // once set, for the rest of the path
    POINTL abs_[kMaxPathListPoints];
    POINTL rel_[kMaxPathListPoints];
};

}  // namespace

BOOL CutPastCoordLimits(PdevContext* pdev, PATHOBJ* path, bool stroke, LONG reach, LONG cycle,
                        PATHOBJ** cut) {
    *cut = nullptr;
    if (!pdev || !path) return FALSE;
    const RECTL& l = pdev->coordLimits;
    RECTFX b{};
    PATHOBJ_vGetBounds(path, &b);
    if ((b.xLeft >> 4) >= l.left && (b.xRight >> 4) <= l.right && (b.yTop >> 4) >= l.top &&
        (b.yBottom >> 4) <= l.bottom)
        return TRUE;
    // The pieces of a stroke begin up to a cycle outside the box, and points
    // are written whole dots down: the box keeps that far inside the limits.
    const int64_t inset = int64_t(cycle > 0 ? cycle : 0) + 2;
    const int64_t left = l.left + inset, top = l.top + inset;
    const int64_t right = l.right - inset, bottom = l.bottom - inset;
    // The page: the printable area in the hooks' coordinates, and the
    // page's clip where it is known.
    int64_t pl = 0, pt = 0, pr = 0, pb = 0;
    for (const RECTL& r : {PrintableDeviceRect(pdev), pdev->pageClipRect}) {
        if (r.right <= r.left || r.bottom <= r.top) continue;
        pl = std::min<int64_t>(pl, r.left), pt = std::min<int64_t>(pt, r.top);
        pr = std::max<int64_t>(pr, r.right), pb = std::max<int64_t>(pb, r.bottom);
    }
    const int64_t r = reach > 0 ? reach : 0;
    if (left > pl - r || top > pt - r || right < pr + r || bottom < pb + r) return FALSE;
    const RECTFX box{FIX(left * 16), FIX(top * 16), FIX(right * 16), FIX(bottom * 16)};
    return PATHOBJ_bCutToBox(path, &box, stroke ? PCB_STROKE : PCB_FILL, FIX(int64_t(cycle) * 16),
                             cut);
}

BOOL CutStrokePastCoordLimits(PdevContext* pdev, PATHOBJ* path, XFORMOBJ* xform,
                              const LINEATTRS* la, PATHOBJ** cut) {
    *cut = nullptr;
    if (!la) return FALSE;
    const bool geometric = (la->fl & LA_GEOMETRIC) != 0;
    const double width =
        geometric ? double(TransformedLength(xform, la->elWidth.e)) : double(la->elWidth.l);
    // Past its line a pen draws half its width, times the miter limit at a
    // miter join, times the square root of two at a square cap's corner.
    double grow = 1.5;
    if (geometric && la->iJoin == JOIN_MITER && la->eMiterLimit > grow) grow = la->eMiterLimit;
    const double reach = std::max(1.0, width) / 2 * grow + 2;
    std::vector<LONG> dashes;
    if (!PenDashes(pdev, xform, la, &dashes)) return FALSE;
    int64_t cycle = 0;
    for (LONG e : dashes) cycle += e;
    // An odd count runs twice before the pattern comes back on a dash.
    if (dashes.size() % 2) cycle *= 2;
    if (!(reach < 1e9) || cycle > 0x7FFFFFF) return FALSE;
    return CutPastCoordLimits(pdev, path, true, LONG(std::ceil(reach)), LONG(cycle), cut);
}

BOOL WritePath(PdevContext* pdev, PATHOBJ* path) {
    if (!pdev || !path) return FALSE;
    PATHOBJ_vEnumStart(path);
    return WritePathBatches(
        pdev, [](void* po, PATHDATA* pd) { return PATHOBJ_bEnum(static_cast<PATHOBJ*>(po), pd); },
        path);
}

BOOL WritePathBatches(PdevContext* pdev, PathBatchSource next, void* source) {
    if (!pdev || !next) return FALSE;
    {
        Writer w(pdev);
        w.Op(op::kNewPath);
        if (!w.Send()) return FALSE;
    }
    // About a megabyte of point scratch: on the heap, not the stack, and
    // kept with the context. A block that size is mapped afresh at every
    // allocation (by Windows' heap as by the sanitizers' allocator), and a
    // page has hundreds of paths. A path written while another is (no caller
    // does) gets a block of its own.
    void* block = nullptr;
    const bool kept = !pdev->pathScratchBusy && pdev->heap;
    if (kept) {
        if (!pdev->pathScratch) pdev->pathScratch = HeapAlloc(pdev->heap, 0, sizeof(PathWriter));
        block = pdev->pathScratch;
    } else {
        block = GlobalAlloc(GMEM_FIXED, sizeof(PathWriter));
    }
    if (!block) return FALSE;
    if (kept) pdev->pathScratchBusy = TRUE;
    auto* pw = new (block) PathWriter(pdev);
    BOOL ok = TRUE;
    BOOL more = TRUE;
    while (ok && more) {
        PATHDATA pd{};
        more = next(source, &pd);
        const POINTFIX* p = pd.pptfx;
        ULONG n = p ? pd.count : 0;
        if ((pd.flags & PD_BEGINSUBPATH) && n >= 1) {
            ok = pw->Begin(p[0]);
            ++p;
            --n;
        }
        const bool bezier = (pd.flags & PD_BEZIERS) != 0;
        if (ok && bezier && n % 3 != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            ok = FALSE;
        }
        if (ok && n == 1) {
            ok = pw->SinglePoint(p[0]);
        } else {
            // The engine hands whole runs: longer ones go out in several
            // lists (the limit is a multiple of 3).
            while (ok && n > 0) {
                const ULONG take = n < kMaxPathListPoints ? n : kMaxPathListPoints;
                ok = bezier ? pw->Beziers(p, take) : pw->Lines(p, take);
                p += take;
                n -= take;
            }
        }
        if (ok && (pd.flags & PD_CLOSEFIGURE)) {
            Writer w(pdev);
            w.Op(kCloseSubPath);
            ok = w.Send();
        }
    }
    pw->~PathWriter();
    if (kept)
        pdev->pathScratchBusy = FALSE;
    else
        GlobalFree(block);
    return ok;
}

BOOL WritePathAndPaint(PdevContext* pdev, PATHOBJ* path) {
    if (!WritePath(pdev, path)) return FALSE;
    Writer w(pdev);
    w.Op(op::kPaintPath);
    return w.Send();
}

BOOL WriteLine(PdevContext* pdev, LONG x1, LONG y1, LONG x2, LONG y2) {
    POINTL a, b;
    ClampToCoordLimits(pdev, POINTL{x1, y1}, &a);
    ClampToCoordLimits(pdev, POINTL{x2, y2}, &b);
    POINTL cursor;
    BYTE type;
    ChoosePointType(a, &cursor, &type);
    const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
    Writer w(pdev);
    w.Op(op::kNewPath);
    w.Xy(XyTagOf(type), cursor.x, cursor.y).Attr(attr::kPoint).Op(op::kSetCursor);
    if (FitsSInt16(dx) && FitsSInt16(dy)) {
        w.Xy(pxl::kSInt16Xy, LONG(dx), LONG(dy)).Attr(kAttrEndPoint).Op(kLineRelPath);
    } else {
        POINTL c;
        ClampToPointType(b, &c, kPointSInt16);
        w.Xy(pxl::kSInt16Xy, c.x, c.y).Attr(kAttrEndPoint).Op(kLinePath);
    }
    w.Op(op::kPaintPath);
    return w.Send();
}

int PaintPathClipped(PdevContext* pdev, PATHOBJ* path, CLIPOBJ* clip) {
    if (!clip || clip->iDComplexity == DC_TRIVIAL) {
        if (!IsClipAlreadySent(pdev, clip)) WriteClipRectangle(pdev, nullptr);
        return WritePathAndPaint(pdev, path) ? 1 : -1;
    }
    if (clip->iDComplexity == DC_RECT) {
        if (!IsClipAlreadySent(pdev, clip)) WriteClipRectangle(pdev, &clip->rclBounds);
        return WritePathAndPaint(pdev, path) ? 1 : -1;
    }
    if (clip->iDComplexity != DC_COMPLEX) return FALSE;
    if (SendClipPath(pdev, clip, nullptr)) return WritePathAndPaint(pdev, path) ? 1 : -1;
    return PaintPathPerClipRect(pdev, path, clip);
}

int PaintPathPerClipRect(PdevContext* pdev, PATHOBJ* path, CLIPOBJ* clip) {
    struct {
        ULONG c;
        RECTL r[1];
    } e{};
    RECTL run{};
    bool haveRun = false;
    BOOL painted = TRUE;
    auto flush = [&]() {
        WriteClipRectangle(pdev, &run);
        painted = WritePathAndPaint(pdev, path);
        return painted;
    };
    CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
    BOOL more = TRUE;
    while (more) {
        e.c = 0;
        more = CLIPOBJ_bEnum(clip, sizeof(e), reinterpret_cast<ULONG*>(&e));
        if (e.c == 0) continue;
        const RECTL& r = e.r[0];
        if (haveRun && r.left == run.left && r.right == run.right && r.top == run.bottom) {
            run.bottom = r.bottom;
            continue;
        }
        if (haveRun && !flush()) return -1;
        run = r;
        haveRun = true;
    }
    if (haveRun && !flush()) return -1;
    return painted ? 1 : -1;
}

BOOL SendClipPath(PdevContext* pdev, CLIPOBJ* clip, RECTL* bounds) {
    if (!pdev || !clip) return FALSE;
    if (IsClipAlreadySent(pdev, clip)) {
        if (bounds) *bounds = clip->rclBounds;
        return TRUE;
    }
    if (clip->iDComplexity != DC_COMPLEX) return FALSE;
    PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
    if (!path) return FALSE;
    // The path is gathered first so that the same clip path is not sent
    // twice in a row. Output already being captured keeps its bytes before
    // the path's.
    const DWORD wasActive = pdev->captureActive;
    const DWORD start = wasActive ? pdev->captureLength : 0;
    if (!wasActive) {
        pdev->captureActive = 1;
        pdev->captureLength = 0;
    }
    // A clip reaching past the coordinate limits goes out cut, as a fill
    // does; one that cannot be cut is no clip the printer can hold.
    CutPath cut(path);
    const BOOL wrote =
        CutPastCoordLimits(pdev, path, false, 0, 0, cut.Slot()) && WritePath(pdev, cut.get());
    const bool stillCapturing = pdev->captureActive != 0;
    const DWORD length =
        stillCapturing && pdev->captureLength > start ? pdev->captureLength - start : 0;
    const BYTE* bytes = pdev->captureBuffer ? pdev->captureBuffer + start : nullptr;
    if (!wasActive) pdev->captureActive = 0;
    BOOL ok = TRUE;
    bool same = false;
    if (wrote && length && bytes) {
        // The printer's clip path is the same only if it was made by this rule too.
        same = pdev->pdlClipId != 0 && pdev->clipPathLength == length && pdev->clipPathBytes &&
               pdev->pdlClipMode == ClipModeOf(CLIPOBJ_iFillMode(clip)) &&
               std::memcmp(pdev->clipPathBytes, bytes, length) == 0;
        if (same) {
            if (wasActive) pdev->captureLength = start;
        } else {
            if (!wasActive) ok = WriteSpoolBytes(pdev, bytes, length);
            if (length > pdev->clipPathCapacity) {
                BYTE* kept = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, length));
                if (kept) {
                    if (pdev->clipPathBytes) GlobalFree(pdev->clipPathBytes);
                    pdev->clipPathBytes = kept;
                    pdev->clipPathCapacity = length;
                }
            }
            if (length <= pdev->clipPathCapacity) {
                std::memcpy(pdev->clipPathBytes, bytes, length);
                pdev->clipPathLength = length;
            } else {
                pdev->clipPathLength = 0;
            }
        }
    } else {
        pdev->clipPathLength = 0;
    }
    if (!wasActive) pdev->captureLength = 0;
    RECTFX b{};
    PATHOBJ_vGetBounds(path, &b);
    EngDeletePath(path);
    const RECTL r{b.xLeft >> 4, b.yTop >> 4, (b.xRight >> 4) + 1, (b.yBottom >> 4) + 1};
    // A path that could not be gathered and sent is no clip: the caller
    // paints rectangle by rectangle instead of under the previous clip.
    if (!wrote || !length || !ok) return FALSE;
    if (same) {
        pdev->pdlClipId = clip->iUniq;
    } else if (!MakeSentPathTheClip(pdev, clip->iUniq, r, CLIPOBJ_iFillMode(clip))) {
        return FALSE;
    }
    pdev->pdlClipBounds = r;
    if (bounds) *bounds = r;
    return ok;
}

}  // namespace pclscript
