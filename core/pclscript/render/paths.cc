// The path and line hooks: PCL XL paths on the vector surface; on raster
// bands the engine draws, with one-pixel pens widened to two so that thin
// lines survive the band conversion, and pattern fills magnified to the
// printer's resolution and aligned to the page.
#include "pclscript/render/paths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "pclscript/ddi/hooks.h"
#include "pclscript/pclxl/gstate.h"
#include "pclscript/pclxl/path.h"
#include "pclscript/render/brush.h"
#include "pclscript/record/emf_record.h"
#include "pclscript/render/draw_gate.h"

namespace pclscript {

namespace {

constexpr ULONG kPatternColor = 0xFFFFFFFF;
constexpr BYTE kRopNop = 0xAA;
constexpr BYTE kRopInvert = 0x55;
constexpr MIX kMixCopyPen = 0x0D0D;

BYTE Foreground(MIX mix) {
    return kMixToRop3[mix & 0xF];
}
BYTE Background(MIX mix) {
    return kMixToRop3[(mix >> 8) & 0xF];
}

LONG PenWidth(XFORMOBJ* xform, const LINEATTRS* la) {
    return (la->fl & LA_GEOMETRIC) ? TransformedLength(xform, la->elWidth.e) : la->elWidth.l;
}

FIX ShiftFix(FIX v, LONG pixels) {
    const int64_t r = int64_t(v) + int64_t(pixels) * 16;
    return FIX(r > 0x7FFFFFFF ? 0x7FFFFFFF : (r < -0x7FFFFFFF ? -0x7FFFFFFF : r));
}

// A copy of the path moved by (dx, dy) pixels, or null.
PATHOBJ* OffsetPath(PATHOBJ* po, LONG dx, LONG dy) {
    PATHOBJ* out = EngCreatePath();
    if (!out) return nullptr;
    auto shifted = [&](const POINTFIX& p) {
        return POINTFIX{ShiftFix(p.x, dx), ShiftFix(p.y, dy)};
    };
    PATHOBJ_vEnumStart(po);
    POINTFIX buf[63];  // a multiple of 3: Béziers are never cut
    BOOL ok = TRUE, more = TRUE;
    while (ok && more) {
        PATHDATA pd{};
        more = PATHOBJ_bEnum(po, &pd);
        const POINTFIX* p = pd.pptfx;
        ULONG n = p ? pd.count : 0;
        if ((pd.flags & PD_BEGINSUBPATH) && n) {
            ok = PATHOBJ_bMoveTo(out, shifted(p[0]));
            ++p;
            --n;
        }
        while (ok && n) {
            const ULONG take = n < 63 ? n : 63;
            for (ULONG i = 0; i < take; ++i) buf[i] = shifted(p[i]);
            ok = (pd.flags & PD_BEZIERS) ? PATHOBJ_bPolyBezierTo(out, buf, take)
                                         : PATHOBJ_bPolyLineTo(out, buf, take);
            p += take;
            n -= take;
        }
        if (ok && (pd.flags & PD_CLOSEFIGURE)) PATHOBJ_bCloseFigure(out);
    }
    if (!ok) {
        EngDeletePath(out);
        return nullptr;
    }
    return out;
}

// A one-pixel pen stroked into a mask, the mask widened a pixel right and
// down, and the band painted through it with the caller's pen. The mask is
// stroked one pixel down and right of the band, so that its first row and
// column hold the stroke's pixels just above and left of the band: a stroke
// crossing from the band before widens into this band as in a single band.
BOOL StrokeThickened(SURFOBJ* so, PATHOBJ* po, CLIPOBJ* clip, XFORMOBJ* xo, BRUSHOBJ* pen,
                     POINTL* org, LINEATTRS* la, MIX mix) {
    RECTL b;
    if (!GetPathDeviceBounds(so, po, clip, &b)) return FALSE;
    if (b.right < so->sizlBitmap.cx) b.right += 1;
    if (b.bottom < so->sizlBitmap.cy) b.bottom += 1;
    // A stroke that misses this band has nothing to draw here.
    if (b.left >= b.right || b.top >= b.bottom) return TRUE;
    const LONG w = b.right - b.left, h = b.bottom - b.top;
    SURFOBJ* area = CreateMonoBitmap(w, h);
    SURFOBJ* full = area ? CreateMonoBitmap(b.right + 1, b.bottom + 1) : nullptr;
    PATHOBJ* moved = full ? OffsetPath(po, 1, 1) : nullptr;
    BOOL ok = FALSE;
    if (moved) {
        BRUSHOBJ white = *pen;
        white.iSolidColor = 0xFFFFFF;
        white.pvRbrush = nullptr;
        POINTL origin = org ? *org : POINTL{0, 0};
        // The final paint is clipped; the mask is not, as the clip does not
        // move with the path.
        if (EngStrokePath(full, moved, nullptr, xo, &white, &origin, la, kMixCopyPen)) {
            RECTL r{0, 0, w, h};
            struct {
                POINTL from;
                ROP4 rop;
            } passes[4] = {{{b.left + 1, b.top + 1}, 0xCCCC},
                           {{b.left, b.top + 1}, 0xEEEE},
                           {{b.left + 1, b.top}, 0xEEEE},
                           {{b.left, b.top}, 0xEEEE}};
            ok = TRUE;
            for (auto& pass : passes)
                if (ok)
                    ok = EngBitBlt(area, full, nullptr, nullptr, nullptr, &r, &pass.from, nullptr,
                                   nullptr, nullptr, pass.rop);
            if (ok) {
                POINTL maskAt{0, 0};
                ok = EngBitBlt(so, nullptr, area, clip, nullptr, &b, nullptr, &maskAt, pen, org,
                               0xAA00 | Foreground(mix));
            }
        }
    }
    if (moved) EngDeletePath(moved);
    DeleteLockedSurface(full);
    DeleteLockedSurface(area);
    return ok;
}

// The band's realisation of a brush, realised on demand; null without one.
RasterBrush* RealizedRasterBrush(BRUSHOBJ* bo) {
    if (!bo) return nullptr;
    auto* rb = static_cast<RasterBrush*>(bo->pvRbrush ? bo->pvRbrush : BRUSHOBJ_pvGetRbrush(bo));
    if (!rb || rb->width == 0 || rb->height == 0 || LONG(rb->width) < 0 || LONG(rb->height) < 0)
        return nullptr;
    return rb;
}

// The engine's brush origin that puts the brush's (0, 0) on a multiple of its
// size on the page rather than on the band.
POINTL PageAlignedOrigin(const PdevContext* pdev, const RasterBrush* rb) {
    const LONG w = LONG(rb->width), h = LONG(rb->height);
    return POINTL{w - PositiveMod(pdev->bandOrigin.x, w), h - PositiveMod(pdev->bandOrigin.y, h)};
}

// What a raster pattern fill hands back: drawn (or refused) here, or the
// caller's arguments to the engine.
constexpr int kFillToEngine = -1;

// A pattern brush fill on the band: the path filled into a 1-bit mask, the
// pattern magnified to the printer's resolution and tiled through the mask
// with its phase taken from the page, so that bands meet without a seam.
int FillWithPattern(PdevContext* pdev, SURFOBJ* so, PATHOBJ* po, CLIPOBJ* clip, BRUSHOBJ* brush,
                    MIX mix, FLONG opts) {
    RasterBrush* rb = RealizedRasterBrush(brush);
    if (!rb) return kFillToEngine;
    if (rb->kind == kRasterHatchBrush || rb->kind == kRasterDitherBrush) {
        POINTL origin = PageAlignedOrigin(pdev, rb);
        return EngFillPath(so, po, clip, brush, &origin, mix, opts);
    }
    if (rb->kind != kRasterPatternBrush) return kFillToEngine;
    // A transparent background is the engine's to draw.
    if (kMixToSourceRop3[(mix >> 8) & 0xF] == kRopNop) return FALSE;
    const ROP4 rop4 = 0xAA00 | kMixToSourceRop3[mix & 0xF];
    RECTL b;
    if (!GetPathDeviceBounds(so, po, clip, &b)) return kFillToEngine;
    // A fill that misses this band has nothing to draw here.
    if (b.left >= b.right || b.top >= b.bottom) return TRUE;
    // The mask is in band coordinates, so that the clip applies to it as is.
    SURFOBJ* mask = CreateMonoBitmap(b.right, b.bottom);
    if (!mask) return kFillToEngine;
    BRUSHOBJ white = *brush;
    white.iSolidColor = 0xFFFFFF;
    white.pvRbrush = nullptr;
    POINTL zero{0, 0};
    int result = kFillToEngine;
    if (EngFillPath(mask, po, clip, &white, &zero, kMixCopyPen, opts)) {
        POINTL origin{0, 0};
        SURFOBJ* pattern =
            BuildScaledPatternSurface(pdev, rb, brush, nullptr, &origin, so->iBitmapFormat);
        if (pattern && TilePatternSurface(so, pattern, mask, &b, pdev->bandOrigin.x,
                                          pdev->bandOrigin.y, rop4, kTileMaskAtArea))
            result = TRUE;
        DeleteLockedSurface(pattern);
    }
    DeleteLockedSurface(mask);
    return result;
}

}  // namespace

BOOL GetPathDeviceBounds(SURFOBJ* so, PATHOBJ* po, CLIPOBJ* clip, RECTL* out) {
    if (!so || !po || !out) return FALSE;
    RECTFX f{};
    PATHOBJ_vGetBounds(po, &f);
    int64_t l = int64_t(f.xLeft >> 4) - 1, t = int64_t(f.yTop >> 4) - 1;
    int64_t r = int64_t(f.xRight >> 4) + 2, btm = int64_t(f.yBottom >> 4) + 2;
    if (clip) {
        l = l > clip->rclBounds.left ? l : clip->rclBounds.left;
        t = t > clip->rclBounds.top ? t : clip->rclBounds.top;
        r = r < clip->rclBounds.right ? r : clip->rclBounds.right;
        btm = btm < clip->rclBounds.bottom ? btm : clip->rclBounds.bottom;
    }
    if (l < 0) l = 0;
    if (t < 0) t = 0;
    if (r > so->sizlBitmap.cx) r = so->sizlBitmap.cx;
    if (btm > so->sizlBitmap.cy) btm = so->sizlBitmap.cy;
    *out = RECTL{LONG(l), LONG(t), LONG(r), LONG(btm)};
    return TRUE;
}

SURFOBJ* CreateMonoBitmap(LONG width, LONG height) {
    if (width <= 0 || height <= 0) return nullptr;
    const int64_t stride = (((int64_t(width) + 7) >> 3) + 3) / 4 * 4;
    if (stride > 0x7FFFFFFF) return nullptr;
    HBITMAP bm =
        EngCreateBitmap(SIZEL{width, height}, LONG(stride), BMF_1BPP, BMF_TOPDOWN, nullptr);
    if (!bm) return nullptr;
    SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(bm));
    if (!so) EngDeleteSurface(reinterpret_cast<HSURF>(bm));
    return so;
}

BOOL APIENTRY DrvStrokePath(SURFOBJ* so, PATHOBJ* po, CLIPOBJ* clip, XFORMOBJ* xo, BRUSHOBJ* pen,
                            POINTL* org, LINEATTRS* la, MIX mix) {
    PdevContext* pdev = nullptr;
    const DrawGate gate = EnterDrawing(so, nullptr, &pdev);
    if (gate != DrawGate::kDraw) return gate == DrawGate::kDone;
    if (!IsSimilarityTransform(pdev, xo, la)) {
        const BOOL r = EngStrokePath(so, po, clip, xo, pen, org, la, mix);
        if (r) return r;
    }
    if (pdev->rasterMode) {
        // A pattern pen keeps its place on the page from band to band.
        if (pen && pen->iSolidColor == kPatternColor && org) {
            if (const RasterBrush* rb = RealizedRasterBrush(pen))
                *org = PageAlignedOrigin(pdev, rb);
        }
        if (pen && la && PenWidth(xo, la) == 1 && la->cstyle == 0)
            return StrokeThickened(so, po, clip, xo, pen, org, la, mix);
        return EngStrokePath(so, po, clip, xo, pen, org, la, mix);
    }
    if (!pen || pen->iSolidColor == kPatternColor || !la) return FALSE;
    const BYTE fore = Foreground(mix);
    if (fore == kRopNop) return TRUE;
    if (la->cstyle > 8) return FALSE;
    switch (OwnEmfDispatch(pdev)) {
        case OwnEmfRoute::kDone:
            return TRUE;
        case OwnEmfRoute::kRecord:
            return RecordEmfStrokePath(pdev, po, clip, xo, pen, org, la, mix);
        case OwnEmfRoute::kDraw:
            break;
    }
    WriteTransparency(pdev, Background(mix) == kRopNop);
    DWORD rop = fore;
    COLORREF color = pen->iSolidColor;
    if (fore == kRopInvert) {
        rop = 0x5A;
        color = 0xFFFFFF;
    }
    // A stroke reaching past the coordinate limits is cut first; one whose
    // pen reaches further than the room the limits leave is the engine's.
    CutPath cut(po);
    if (!CutStrokePastCoordLimits(pdev, po, xo, la, cut.Slot()))
        return EngStrokePath(so, po, clip, xo, pen, org, la, mix);
    SetNullBrush(pdev);
    if (!SetPenColor(pdev, color)) return -1;
    if (!SetLineAttributes(pdev, xo, la)) return -1;
    WriteRop(pdev, rop);
    return PaintPathClipped(pdev, cut.get(), clip);
}

BOOL APIENTRY DrvFillPath(SURFOBJ* so, PATHOBJ* po, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* org,
                          MIX mix, FLONG opts) {
    PdevContext* pdev = nullptr;
    const DrawGate gate = EnterDrawing(so, nullptr, &pdev);
    if (gate == DrawGate::kFail) return FALSE;
    // Raster bands are drawn whatever the page gate says.
    if (pdev->rasterMode) {
        if (brush && brush->iSolidColor == kPatternColor &&
            !(pdev->rasterHookFlags & kRasterNoRopSplit)) {
            const int drawn = FillWithPattern(pdev, so, po, clip, brush, mix, opts);
            if (drawn != kFillToEngine) return drawn;
        }
        return EngFillPath(so, po, clip, brush, org, mix, opts);
    }
    if (gate == DrawGate::kDone) return TRUE;
    if (!brush || brush->iSolidColor == kPatternColor) return FALSE;
    const BYTE fore = Foreground(mix);
    if (fore == kRopNop) return TRUE;
    switch (OwnEmfDispatch(pdev)) {
        case OwnEmfRoute::kDone:
            return TRUE;
        case OwnEmfRoute::kRecord:
            return RecordEmfFillPath(pdev, po, clip, brush, org, mix, opts);
        case OwnEmfRoute::kDraw:
            break;
    }
    CutPath cut(po);
    if (!CutPastCoordLimits(pdev, po, false, 0, 0, cut.Slot())) return FALSE;
    const BOOL transparent = Background(mix) == kRopNop;
    WriteTransparency(pdev, transparent);
    if (!SelectFillBrush(pdev, brush, transparent)) return -1;
    SetNullPen(pdev);
    const BOOL mode = SetFillMode(pdev, opts);
    if (mode != 1) return mode;
    WriteRop(pdev, fore);
    return PaintPathClipped(pdev, cut.get(), clip);
}

BOOL APIENTRY DrvStrokeAndFillPath(SURFOBJ* so, PATHOBJ* po, CLIPOBJ* clip, XFORMOBJ* xo,
                                   BRUSHOBJ* pen, LINEATTRS* la, BRUSHOBJ* fill, POINTL* org,
                                   MIX mix, FLONG opts) {
    PdevContext* pdev = nullptr;
    const DrawGate gate = EnterDrawing(so, nullptr, &pdev);
    if (gate == DrawGate::kFail || !pen || !fill || !la) return FALSE;
    if (gate == DrawGate::kDone) return TRUE;
    const BYTE fore = Foreground(mix);
    if (fore == kRopNop) return TRUE;
    if (pen->iSolidColor == kPatternColor || la->cstyle > 8) return FALSE;
    if (!IsSimilarityTransform(pdev, xo, la) &&
        EngStrokeAndFillPath(so, po, clip, xo, pen, la, fill, org, mix, opts))
        return TRUE;
    switch (OwnEmfDispatch(pdev)) {
        case OwnEmfRoute::kDone:
            return TRUE;
        case OwnEmfRoute::kRecord:
            return RecordEmfStrokeAndFillPath(pdev, po, clip, xo, pen, la, fill, org, mix, opts);
        case OwnEmfRoute::kDraw:
            break;
    }
    if (PenWidth(xo, la) >= 2 &&
        EngStrokeAndFillPath(so, po, clip, xo, pen, la, fill, org, mix, opts))
        return TRUE;
    // A path reaching past the coordinate limits is cut twice, closed for
    // the fill and open for the stroke, and so painted twice.
    CutPath cutFill(po), cutStroke(po);
    if (!CutPastCoordLimits(pdev, po, false, 0, 0, cutFill.Slot()) ||
        !CutStrokePastCoordLimits(pdev, po, xo, la, cutStroke.Slot()))
        return EngStrokeAndFillPath(so, po, clip, xo, pen, la, fill, org, mix, opts);
    const bool cut = cutFill.get() != po;
    const BOOL transparent = Background(mix) == kRopNop;
    WriteTransparency(pdev, transparent);
    if (!SelectFillBrush(pdev, fill, transparent)) return -1;
    if (!SelectClip(pdev, clip)) return FALSE;
    if ((pdev->modelCaps & kCapModeBit10) && !cut) {
        if (!SetLineAttributes(pdev, xo, la)) return -1;
        const BOOL mode = SetFillMode(pdev, opts);
        if (mode != 1) return mode;
        WriteRop(pdev, fore);
        if (!SetPenColor(pdev, pen->iSolidColor)) return -1;
        return WritePathAndPaint(pdev, po) ? TRUE : -1;
    }
    const BOOL mode = SetFillMode(pdev, opts);
    if (mode != 1) return mode;
    WriteRop(pdev, fore);
    SetNullPen(pdev);
    if (!WritePathAndPaint(pdev, cutFill.get())) return -1;
    WriteTransparency(pdev, FALSE);
    COLORREF color = pen->iSolidColor;
    if (fore == kRopInvert) {
        WriteRop(pdev, 0x5A);
        color = 0xFFFFFF;
    }
    SetNullBrush(pdev);
    if (!SetLineAttributes(pdev, xo, la)) return -1;
    if (!SetPenColor(pdev, color)) return -1;
    if (cut) return WritePathAndPaint(pdev, cutStroke.get()) ? TRUE : -1;
    const BYTE paint = 0x86;
    return WriteSpoolBytes(pdev, &paint, 1) ? TRUE : -1;
}

BOOL APIENTRY DrvLineTo(SURFOBJ* so, CLIPOBJ* clip, BRUSHOBJ* brush, LONG x1, LONG y1, LONG x2,
                        LONG y2, RECTL* bounds, MIX mix) {
    PdevContext* pdev = nullptr;
    const DrawGate gate = EnterDrawing(so, nullptr, &pdev);
    if (gate == DrawGate::kFail || !brush) return FALSE;
    // Raster bands are drawn whatever the page gate says.
    if (pdev->rasterMode) {
        if (!EngLineTo(so, clip, brush, x1, y1, x2, y2, bounds, mix)) return FALSE;
        RECTL b = clip ? clip->rclBounds : (bounds ? *bounds : RECTL{0, 0, 0, 0});
        const LONG cx = so->sizlBitmap.cx, cy = so->sizlBitmap.cy;
        if (y1 == y2) {
            if (int64_t(y1) + 1 < cy) {
                b.bottom += 1;
                EngLineTo(so, clip, brush, x1, y1 + 1, x2, y2 + 1, &b, mix);
            }
        } else if (x1 == x2) {
            if (int64_t(x1) + 1 < cx) {
                b.right += 1;
                EngLineTo(so, clip, brush, x1 + 1, y1, x2 + 1, y2, &b, mix);
            }
        } else {
            // Every end moves, also one beyond the band: a line cut by the
            // band must keep its slope, or its copies would not meet the
            // neighbouring band's. The engine clips what falls outside.
            if (b.right < cx) b.right += 1;
            if (b.bottom < cy) b.bottom += 1;
            auto inc = [](LONG v) { return v < 0x7FFFFFFF ? v + 1 : v; };
            EngLineTo(so, clip, brush, inc(x1), y1, inc(x2), y2, &b, mix);
            EngLineTo(so, clip, brush, x1, inc(y1), x2, inc(y2), &b, mix);
            EngLineTo(so, clip, brush, inc(x1), inc(y1), inc(x2), inc(y2), &b, mix);
        }
        return TRUE;
    }
    if (gate == DrawGate::kDone) return TRUE;
    const BYTE fore = Foreground(mix);
    if (fore == kRopNop) return TRUE;
    switch (OwnEmfDispatch(pdev)) {
        case OwnEmfRoute::kDone:
            return TRUE;
        case OwnEmfRoute::kRecord:
            return RecordEmfLineTo(pdev, clip, brush, x1, y1, x2, y2, bounds, mix);
        case OwnEmfRoute::kDraw:
            break;
    }
    WriteTransparency(pdev, Background(mix) == kRopNop);
    if (!SelectClip(pdev, clip)) return FALSE;
    if (brush->iSolidColor == kPatternColor) return FALSE;
    SetNullBrush(pdev);
    if (!SetPenColor(pdev, brush->iSolidColor)) return -1;
    LINEATTRS la{};
    la.elWidth.l = 1;
    SetLineAttributes(pdev, nullptr, &la);
    WriteRop(pdev, fore);
    const RECTL& l = pdev->coordLimits;
    auto within = [&](LONG x, LONG y) {
        return x >= l.left && x <= l.right && y >= l.top && y <= l.bottom;
    };
    if (within(x1, y1) && within(x2, y2)) return WriteLine(pdev, x1, y1, x2, y2) ? TRUE : -1;
    // A line reaching past the limits keeps its slope: it is cut as a
    // stroke is. Its ends go to 28.4 first, where a part past 2^26 dots,
    // far past any page, is left off along the line.
    double t0 = 0, t1 = 1;
    const double dx = double(x2) - x1, dy = double(y2) - y1, far = double(1 << 26);
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 + far, far - x1, y1 + far, far - y1};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0) {
            if (q[k] < 0) return TRUE;
            continue;
        }
        const double r = q[k] / p[k];
        if (p[k] < 0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
    }
    if (t0 > t1) return TRUE;
    auto fix = [](double v) { return FIX(std::lround(v * 16)); };
    std::unique_ptr<PATHOBJ, void (*)(PATHOBJ*)> line(EngCreatePath(), EngDeletePath);
    POINTFIX end{fix(x1 + dx * t1), fix(y1 + dy * t1)};
    if (!line || !PATHOBJ_bMoveTo(line.get(), POINTFIX{fix(x1 + dx * t0), fix(y1 + dy * t0)}) ||
        !PATHOBJ_bPolyLineTo(line.get(), &end, 1))
        return -1;
    CutPath cut(line.get());
    if (!CutStrokePastCoordLimits(pdev, line.get(), nullptr, &la, cut.Slot())) return -1;
    return WritePathAndPaint(pdev, cut.get()) ? TRUE : -1;
}

}  // namespace pclscript
