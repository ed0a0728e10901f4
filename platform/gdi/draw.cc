// Drawing: paths in device space, the shapes built on them, brush and pen
// realization, bit-block transfers, gradients and blending. A memory DC's
// drawing goes to the engine's Eng* functions on its bitmap; a printer DC's to
// the engine device, which hands it to the graphics driver's hooks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal.h"
#include "internal/window_dc.h"

namespace winplat::gdi {

// ---------------------------------------------------------------------------
// Paths

void DPath::LineTo(Pt p) {
    // With no figure yet, the point serves both as the figure's start and as its first line point,
    // so figs.back() below has something to return.
    if (figs.empty()) MoveTo(p);
    Fig& f = figs.back();
    // Runs of one kind share a segment. A new one starts when the kind changes, so ToEngine can
    // hand each run to the engine in one call. Three lines followed by a curve make two segments.
    if (f.segs.empty() || f.segs.back().bezier) f.segs.push_back(Seg{false, {}});
    f.segs.back().pts.push_back(p);
}

// The curve's first point isn't stored: it is wherever the figure ended before. Points go in by
// threes, so the length of a Bézier segment stays a multiple of three, which ToEngine and
// Flattened count on.
void DPath::BezierTo(Pt a, Pt b, Pt c) {
    if (figs.empty()) MoveTo(a);
    Fig& f = figs.back();
    if (f.segs.empty() || !f.segs.back().bezier) f.segs.push_back(Seg{true, {}});
    f.segs.back().pts.insert(f.segs.back().pts.end(), {a, b, c});
}

// Sets a flag on the last figure and adds no point. LineTo and BezierTo don't look at the flag and
// would go on appending to the same figure, so code that keeps drawing after a close has to call
// MoveTo first, as Continue does.
void DPath::Close() {
    if (!figs.empty()) figs.back().closed = true;
}

namespace {
// Converts pixels to sixteenths of a pixel: 2.5 becomes 40. The limits passed are 2^30 sixteenths,
// which is 67,108,864 pixels either way.
FIX ToFix(double v) {
    // Coordinates far off the page are pinned: FIX holds 28 bits of pixels.
    return PinnedLong(v * 16.0, Rounding::Nearest, -134217728 * 8, 134217727 * 8);
}
POINTFIX Fx(Pt p) {
    return POINTFIX{ToFix(p.x), ToFix(p.y)};
}
bool Finite(Pt p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}
}  // namespace

// Builds the engine's copy of the path. The result is null when there are no figures or the engine
// can't create a path; otherwise the caller owns it and must release it with EngDeletePath.
PATHOBJ* DPath::ToEngine() const {
    if (figs.empty()) return nullptr;
    PATHOBJ* po = EngCreatePath();
    if (!po) return nullptr;
    for (const Fig& f : figs) {
        // A figure without a finite start is dropped whole, because its start is also what
        // replaces any bad point further on.
        if (!Finite(f.start)) continue;
        PATHOBJ_bMoveTo(po, Fx(f.start));
        for (const Seg& s : f.segs) {
            std::vector<POINTFIX> pts;
            // A point that isn't finite becomes the figure's start and is not left out: removing
            // one would shift the rest of a Bézier run out of its groups of three.
            for (const Pt& p : s.pts) pts.push_back(Finite(p) ? Fx(p) : Fx(f.start));
            if (pts.empty()) continue;
            // The count is cut to whole curves, so 7 points would be sent as 6.
            if (s.bezier)
                PATHOBJ_bPolyBezierTo(po, pts.data(),
                                      static_cast<ULONG>(pts.size() - pts.size() % 3));
            else
                PATHOBJ_bPolyLineTo(po, pts.data(), static_cast<ULONG>(pts.size()));
        }
        if (f.closed) PATHOBJ_bCloseFigure(po);
    }
    return po;
}

// The box of the points in whole pixels, with right and bottom exclusive. Bézier control points
// are included, so the box encloses the curve but can be larger than it.
RECTL DPath::DeviceBounds() const {
    // The box starts inside out, so the first finite point sets all four sides. If none comes, l
    // stays above r, and the test below turns that into an empty rectangle.
    double l = 1e18, t = 1e18, r = -1e18, b = -1e18;
    auto add = [&](Pt p) {
        if (!Finite(p)) return;
        l = std::min(l, p.x);
        t = std::min(t, p.y);
        r = std::max(r, p.x);
        b = std::max(b, p.y);
    };
    for (const Fig& f : figs) {
        add(f.start);
        for (const Seg& s : f.segs)
            for (const Pt& p : s.pts) add(p);
    }
    if (l > r) return RECTL{0, 0, 0, 0};
    // The near sides round down and the far sides round up and then add one, so a point lying
    // exactly on the edge is still inside. An x range of 2.3 to 5.0 gives left 2 and right 6.
    return RECTL{DeviceLong(l, Rounding::Down), DeviceLong(t, Rounding::Down),
                 DeviceLong(r, Rounding::Up) + 1, DeviceLong(b, Rounding::Up) + 1};
}

// Returns a copy in which each curve is replaced by short lines, with starts, line points and
// closed flags kept. The original is not changed.
DPath DPath::Flattened() const {
    DPath out;
    for (const Fig& f : figs) {
        out.MoveTo(f.start);
        // The running end point has to be tracked through lines and curves alike, since a curve's
        // first point is not stored with it.
        Pt cur = f.start;
        for (const Seg& s : f.segs) {
            if (!s.bezier) {
                for (const Pt& p : s.pts) out.LineTo(p);
                if (!s.pts.empty()) cur = s.pts.back();
                continue;
            }
            for (size_t i = 0; i + 2 < s.pts.size(); i += 3) {
                Pt p0 = cur, p1 = s.pts[i], p2 = s.pts[i + 1], p3 = s.pts[i + 2];
                double len = std::hypot(p1.x - p0.x, p1.y - p0.y) +
                             std::hypot(p2.x - p1.x, p2.y - p1.y) +
                             std::hypot(p3.x - p2.x, p3.y - p2.y);
                // One line for about every two units of the control polygon's length, between 1
                // and 256: a length of 100 gives 50 lines. A length that isn't finite gives a
                // single line.
                int n =
                    static_cast<int>(std::clamp(std::isfinite(len) ? len / 2 : 1.0, 1.0, 256.0));
                for (int k = 1; k <= n; ++k) {
                    // The cubic Bernstein form. At k equal to n, t is exactly 1 and u is 0, so the
                    // last line ends on p3 and the next curve joins without a gap.
                    double t = static_cast<double>(k) / n, u = 1 - t;
                    out.LineTo(Pt{u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x +
                                      t * t * t * p3.x,
                                  u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y +
                                      t * t * t * p3.y});
                }
                cur = p3;
            }
        }
        if (f.closed) out.Close();
    }
    return out;
}

// Turns a device-space path into the region its fill covers, optionally cut to limit. False means
// the engine refused to build the runs; a path that covers nothing is a success with an empty
// region. A fill mode other than WINDING counts as alternate.
bool PathToRegion(const DPath& p, int fillMode, Region& out, const RECTL* limit) {
    out.clear();
    RECTL b = p.DeviceBounds();
    if (limit) b = engine::Intersect(b, *limit);
    // The box is held to 1,048,576 pixels either side of the origin, so far-off coordinates can't
    // stretch the area that is scanned.
    b.left = std::max<LONG>(b.left, -(1 << 20));
    b.top = std::max<LONG>(b.top, -(1 << 20));
    b.right = std::min<LONG>(b.right, 1 << 20);
    b.bottom = std::min<LONG>(b.bottom, 1 << 20);
    if (b.left >= b.right || b.top >= b.bottom) return true;
    PATHOBJ* po = p.ToEngine();
    if (!po) return true;
    // The region takes the pixels a fill of the path covers, found from its
    // edges: its cost follows the edges and the rows they cross, not the
    // pixels of the area. A region of more rectangles than this is refused.
    constexpr size_t kMaxRects = size_t{1} << 23;
    Region rows;
    bool ok = engine::PathFillRuns(
        engine::LookupPath(po),
        fillMode == WINDING ? engine::Coverage::FillWinding : engine::Coverage::FillAlternate, b,
        kMaxRects, rows);
    // Deleted before the result is tested, so the refused case releases the engine path too.
    EngDeletePath(po);
    if (!ok) return false;
    // The runs come down the rows in bands already, spans apart and bands
    // that repeat merged: a sweep over them again would cost more than
    // making them did.
    out = engine::CanonicalRegion(std::move(rows));
    return true;
}

// ---------------------------------------------------------------------------
// Brushes and pens

namespace {
// A pattern brush's colours as the target's pixels.
BRUSHOBJ* PlainPatternBrush(DCObj& dc, const BrushObj& b) {
    // The pattern is stored in the target's own pixel format, so that the values ColorToPixel
    // returns can be written without another conversion. A format with no known bit count falls
    // back to 32 bits.
    ULONG format = TargetFormat(dc);
    if (!winplat::BitmapFormatBits(format)) format = BMF_32BPP;
    HSURF h = reinterpret_cast<HSURF>(
        EngCreateBitmap(SIZEL{b.pw, b.ph}, 0, format, BMF_TOPDOWN, nullptr));
    SURFOBJ* so = h ? EngLockSurface(h) : nullptr;
    BRUSHOBJ* bo = nullptr;
    if (so) {
        for (LONG y = 0; y < b.ph; ++y)
            for (LONG x = 0; x < b.pw; ++x) {
                uint32_t c = b.pattern[static_cast<size_t>(y) * b.pw + x];
                // In a monochrome pattern a set cell takes the DC's background colour and a clear
                // one its text colour. They are read now, so a brush realized after a colour
                // change comes out in the new colours.
                if (b.mono) c = c ? dc.st.bk : dc.st.text;
                engine::WritePixel(so, x, y, ColorToPixel(dc, c));
            }
        bo = engine::CreatePatternBrush(h, nullptr, nullptr);
        EngUnlockSurface(so);
    }
    // The bitmap is a working copy that this function owns, released whether or not the lock and
    // the brush succeeded. The unlock above has to come first.
    if (h) EngDeleteSurface(h);
    return bo;
}

// A pattern brush's colours on a printer that dithers colours, each as a
// solid brush of it prints; null when the device shows them as they are.
BRUSHOBJ* DevicePatternBrush(DCObj& dc, const BrushObj& b) {
    // One colour for each cell, row by row, in the order of b.pattern. The top byte is masked off
    // below, so that plain 24-bit colours reach the engine.
    std::vector<ULONG> rgb(static_cast<size_t>(b.pw) * static_cast<size_t>(b.ph));
    for (size_t i = 0; i < rgb.size(); ++i) {
        uint32_t c = b.pattern[i];
        if (b.mono) c = c ? dc.st.bk : dc.st.text;
        rgb[i] = c & 0xFFFFFF;
    }
    return engine::CreateDevicePatternBrush(dc.device.get(), rgb, b.pw, b.ph, 0xFFFFFFFF,
                                            ColorToPixel(dc, 0), ColorToPixel(dc, 0xFFFFFF));
}
}  // namespace

// Makes the engine brush for a brush object, using the DC's current colours. The caller must not
// delete the result: its deletion is queued in cleanup. Null stands both for a brush that paints
// nothing and for a failure, and FillDevicePath treats the two alike.
BRUSHOBJ* RealizeBrush(DCObj& dc, BrushObj* b, std::vector<std::function<void()>>& cleanup) {
    if (!b || b->style == BS_NULL) return nullptr;
    BRUSHOBJ* bo = nullptr;
    // Tested before the style, because the colour of such a brush lives in the DC and not in the
    // object.
    if (b->dcBrush) {
        bo = SolidColorBrush(dc, dc.st.dcBrushColor);
    } else if (b->style == BS_SOLID) {
        bo = SolidColorBrush(dc, b->color);
    } else if (b->style == BS_HATCHED) {
        // A printer that dithers colours prints the hatch's two colours as
        // it prints solid brushes of them.
        if (dc.type == DCObj::Type::Printer && dc.device)
            bo = engine::CreateDeviceHatchBrush(dc.device.get(), b->hatch, b->color & 0xFFFFFF,
                                                dc.st.bk & 0xFFFFFF, ColorToPixel(dc, 0),
                                                ColorToPixel(dc, 0xFFFFFF));
        // Reached for a memory DC, and for a printer whose device returned no brush of its own.
        // The pattern case below falls back in the same way.
        if (!bo)
            bo = engine::CreateHatchBrush(b->hatch, ColorToPixel(dc, b->color),
                                          ColorToPixel(dc, dc.st.bk));
    } else if (b->pw > 0 && b->ph > 0) {
        if (dc.type == DCObj::Type::Printer && dc.device) bo = DevicePatternBrush(dc, *b);
        if (!bo) bo = PlainPatternBrush(dc, *b);
    }
    if (bo) cleanup.push_back([bo] { engine::DeleteBrush(bo); });
    return bo;
}

namespace {

// Collects the deletions of engine objects made for one drawing call and settles them when the
// call returns. printer has to be set before anything can return early, or objects made for a
// printer page would be deleted at once.
struct Scope {
    std::vector<std::function<void()>> cleanup;
    DCObj* printer = nullptr;
    ~Scope() {
        if (printer) {
            // The device records a banded page: its objects live until the page ends.
            for (auto& f : cleanup) printer->pageCleanup.push_back(std::move(f));
        } else {
            // Newest first, so that an object goes before the ones it may have been built on. This
            // runs after the Eng call in the return statement has finished.
            for (auto it = cleanup.rbegin(); it != cleanup.rend(); ++it) (*it)();
        }
    }
};

// A memory DC needs a surface and a printer DC needs a device with a page open. The fill and
// stroke functions answer TRUE when this is false: having nowhere to draw is not an error to them.
bool Drawable(const DCObj& dc) {
    if (dc.type == DCObj::Type::Memory) return TargetSurface(dc) != nullptr;
    return dc.type == DCObj::Type::Printer && dc.device && dc.inPage;
}

// The clip object for a memory DC's drawing.
CLIPOBJ* MemClip(DCObj& dc, Scope& sc, const engine::ClipRef& clip) {
    // Bounds the clip by the bitmap's size, and queues the object's deletion in the caller's scope
    // so that it outlives the drawing call it is passed to.
    CLIPOBJ* co = engine::CreateClip(clip, POINTL{0, 0}, RECTL{0, 0, dc.width, dc.height});
    sc.cleanup.push_back([co] { engine::DeleteClip(co); });
    return co;
}

// The engine's mix holds the foreground operation in the low byte and the background one in the
// next. Both get the DC's: R2_COPYPEN, which is 13, gives 0x0D0D.
MIX Mix(const DCObj& dc) {
    return static_cast<MIX>(dc.st.rop2 | (dc.st.rop2 << 8));
}

// The background mix covers what a hatch leaves between its lines, which
// the transparent background mode leaves alone. Every other fill keeps the
// plain mix: nothing lies between its strokes, and what a driver writes for
// it should not change with the background mode.
MIX FillMix(const DCObj& dc, const BrushObj* brush) {
    if (!brush || brush->style != BS_HATCHED || dc.st.bkMode != TRANSPARENT) return Mix(dc);
    // R2_NOP is 11, so a copy-pen hatch over a transparent background gets 0x0B0D: the lines are
    // copied and the gaps keep what is there.
    return static_cast<MIX>(dc.st.rop2 | (R2_NOP << 8));
}

// The transform that a geometric pen's width and dashes go through. The offsets are zero because
// the path is already in device space; just the scale, rotation and shear matter for the pen's
// shape.
XFORMOBJ* PenXform(DCObj& dc, Scope& sc) {
    Mat m = FullMat(dc);
    XFORMOBJ* xo =
        engine::CreateXform(XFORML{static_cast<FLOATL>(m.m11), static_cast<FLOATL>(m.m12),
                                   static_cast<FLOATL>(m.m21), static_cast<FLOATL>(m.m22), 0, 0});
    sc.cleanup.push_back([xo] { engine::DeleteXform(xo); });
    return xo;
}

}  // namespace

// Fills a device-space path through whichever engine the DC draws to. An empty path, a brush that
// paints nothing and an empty clip all return TRUE without drawing.
BOOL FillDevicePath(DCObj& dc, const DPath& p, HGDIOBJ brush, int fillMode) {
    if (!Drawable(dc) || p.Empty()) return TRUE;
    auto b = LookupAs<BrushObj>(brush, Kind::Brush);
    Scope sc;
    // Set before the brush is realized, so everything queued from here on is kept for the
    // printer's page.
    if (dc.type == DCObj::Type::Printer) sc.printer = &dc;
    BRUSHOBJ* bo = RealizeBrush(dc, b.get(), sc.cleanup);
    if (!bo) return TRUE;
    // Every figure of a fill is closed.
    DPath closed = p;
    // Done on a copy: callers such as Shape and UsePath stroke the same path afterwards, and its
    // open figures must still be open then.
    for (auto& f : closed.figs) f.closed = true;
    PATHOBJ* po = closed.ToEngine();
    if (!po) return TRUE;
    sc.cleanup.push_back([po] { EngDeletePath(po); });
    auto clip = EffectiveClip(dc);
    // A null clip means no limit, while a clip without rectangles hides everything, so the two
    // can't be tested as one.
    if (clip && clip->rects.empty()) return TRUE;
    POINTL org{dc.st.brushOrg.x, dc.st.brushOrg.y};
    FLONG mode = fillMode == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE;
    if (dc.type == DCObj::Type::Printer)
        return dc.device->FillPath(po, clip, bo, org, FillMix(dc, b.get()), mode);
    return EngFillPath(TargetSurface(dc), po, MemClip(dc, sc, clip), bo, &org, FillMix(dc, b.get()),
                       mode);
}

// Outlines a device-space path with a pen. It works out a solid brush for the colour and a
// LINEATTRS for the shape, in one of two unit systems: geometric pens use floats that go through
// the pen transform, cosmetic ones use whole device units. A handle that isn't a pen fails, while
// a null-style pen succeeds without drawing.
BOOL StrokeDevicePath(DCObj& dc, const DPath& p, HGDIOBJ pen) {
    if (!Drawable(dc) || p.Empty()) return TRUE;
    auto pn = LookupAs<PenObj>(pen, Kind::Pen);
    if (!pn) return FALSE;
    DWORD style = pn->style & PS_STYLE_MASK;
    if (style == PS_NULL) return TRUE;
    Scope sc;
    if (dc.type == DCObj::Type::Printer) sc.printer = &dc;
    COLORREF color = pn->dcPen ? dc.st.dcPenColor : pn->color;
    BRUSHOBJ* bo = SolidColorBrush(dc, color);
    if (!bo) return FALSE;
    sc.cleanup.push_back([bo] { engine::DeleteBrush(bo); });
    // Held by shared pointers so that the empty cleanup function below can keep them alive. On a
    // printer that function moves to the page's list, and the attributes and dashes last as long
    // as it does.
    auto la = std::make_shared<LINEATTRS>();
    auto styles = std::make_shared<std::vector<FLOAT_LONG>>();
    sc.cleanup.push_back([la, styles] {});
    // An extended pen says in its style bits whether it is geometric. A plain pen is geometric
    // when wider than 1, so widths 0 and 1 take the cosmetic branch.
    bool geometric = pn->ext ? (pn->style & PS_TYPE_MASK) == PS_GEOMETRIC : pn->width > 1;
    XFORMOBJ* xo = nullptr;
    if (geometric) {
        la->fl = LA_GEOMETRIC;
        la->elWidth.e = static_cast<FLOATL>(std::max<LONG>(pn->width, 0));
        // Plain pens carry no join or cap bits that count here, so they get round joins and round
        // caps.
        DWORD join = pn->ext ? pn->style & PS_JOIN_MASK : PS_JOIN_ROUND;
        DWORD cap = pn->ext ? pn->style & PS_ENDCAP_MASK : PS_ENDCAP_ROUND;
        la->iJoin = join == PS_JOIN_BEVEL   ? JOIN_BEVEL
                    : join == PS_JOIN_MITER ? JOIN_MITER
                                            : JOIN_ROUND;
        la->iEndCap = cap == PS_ENDCAP_SQUARE ? ENDCAP_SQUARE
                      : cap == PS_ENDCAP_FLAT ? ENDCAP_BUTT
                                              : ENDCAP_ROUND;
        la->eMiterLimit = dc.st.miter;
        // Dashes are multiples of the pen's width, taken as at least 1 so that a zero width still
        // gives lengths: a dashed pen 4 wide gets 12 on and 4 off.
        double w = std::max<double>(pn->width, 1);
        std::vector<double> d;
        // Dashes are set up for extended pens alone. A plain pen wider than 1 is drawn solid,
        // whatever its style says.
        if (pn->ext) {
            switch (style) {
                case PS_DASH:
                    d = {3 * w, w};
                    break;
                case PS_DOT:
                    d = {w, w};
                    break;
                case PS_DASHDOT:
                    d = {3 * w, w, w, w};
                    break;
                case PS_DASHDOTDOT:
                    d = {3 * w, w, w, w, w, w};
                    break;
                case PS_USERSTYLE:
                    for (DWORD v : pn->dashes) d.push_back(static_cast<double>(v));
                    break;
                default:
                    break;
            }
        }
        // A user style made up wholly of zeros would describe no visible line, so it is ignored
        // and the pen stays solid.
        bool anyOn = false;
        for (double v : d) anyOn = anyOn || v > 0;
        if (!d.empty() && anyOn) {
            if (d.size() % 2) d.insert(d.end(), d.begin(), d.end());
            for (double v : d) {
                FLOAT_LONG fl;
                // Geometric lengths go into the float member of the union. A zero among them is
                // raised to 0.01, so no entry has zero length.
                fl.e = static_cast<FLOATL>(std::max(v, 0.01));
                styles->push_back(fl);
            }
            la->fl |= LA_STYLED;
            la->cstyle = static_cast<ULONG>(styles->size());
            // Points into the vector's storage, so nothing may be added to styles after this.
            la->pstyle = styles->data();
        }
        xo = PenXform(dc, sc);
    } else {
        la->fl = 0;
        // Cosmetic values go into the integer member of the union. The kind of pen decides which
        // member is written, so the two branches must not be mixed.
        la->elWidth.l = 1;
        std::vector<LONG> runs;
        switch (style) {
            case PS_DASH:
                runs = {18, 6};
                break;
            case PS_DOT:
                runs = {3, 3};
                break;
            case PS_DASHDOT:
                runs = {9, 6, 3, 6};
                break;
            case PS_DASHDOTDOT:
                runs = {9, 3, 3, 3, 3, 3};
                break;
            case PS_ALTERNATE:
                // This flag describes the pattern by itself: runs stays empty and no style array
                // is attached.
                la->fl |= LA_ALTERNATE;
                break;
            case PS_USERSTYLE:
                // User lengths are held between 1 and 1000, which also keeps a large DWORD from
                // turning negative in the cast to LONG.
                for (DWORD v : pn->dashes)
                    runs.push_back(static_cast<LONG>(std::clamp<DWORD>(v, 1, 1000)));
                break;
            default:
                break;
        }
        if (!runs.empty()) {
            if (runs.size() % 2) runs.insert(runs.end(), runs.begin(), runs.end());
            for (LONG v : runs) {
                FLOAT_LONG fl;
                fl.l = v;
                styles->push_back(fl);
            }
            la->fl |= LA_STYLED;
            la->cstyle = static_cast<ULONG>(styles->size());
            la->pstyle = styles->data();
        }
    }
    PATHOBJ* po = p.ToEngine();
    if (!po) return TRUE;
    sc.cleanup.push_back([po] { EngDeletePath(po); });
    auto clip = EffectiveClip(dc);
    if (clip && clip->rects.empty()) return TRUE;
    POINTL org{dc.st.brushOrg.x, dc.st.brushOrg.y};
    // A geometric pen passes its transform here and a cosmetic one passes null, since its width
    // and dashes are already in device units.
    if (dc.type == DCObj::Type::Printer)
        return dc.device->StrokePath(po, clip, xo, bo, org, *la, Mix(dc));
    return EngStrokePath(TargetSurface(dc), po, MemClip(dc, sc, clip), xo, bo, &org, la.get(),
                         Mix(dc));
}

// Fills the rectangles of a device-space region by turning each into a closed figure of one path
// and filling that path once.
BOOL PaintRegion(DCObj& dc, const Region& r, HGDIOBJ brush, int rop2) {
    if (!Drawable(dc) || r.empty()) return TRUE;
    // The operation travels in the DC's state, because FillDevicePath reads it from there. It is
    // swapped for this one fill and put back before the result is returned.
    int saved = dc.st.rop2;
    dc.st.rop2 = rop2;
    DPath p;
    for (const RECTL& x : r) {
        p.MoveTo(Pt{static_cast<double>(x.left), static_cast<double>(x.top)});
        p.LineTo(Pt{static_cast<double>(x.right), static_cast<double>(x.top)});
        p.LineTo(Pt{static_cast<double>(x.right), static_cast<double>(x.bottom)});
        p.LineTo(Pt{static_cast<double>(x.left), static_cast<double>(x.bottom)});
        p.Close();
    }
    // The figures all run in the same direction, so under the winding rule they add up and can't
    // cancel each other.
    BOOL ok = FillDevicePath(dc, p, brush, WINDING);
    dc.st.rop2 = saved;
    return ok;
}

}  // namespace winplat::gdi

using namespace winplat::gdi;

namespace {

// Fills then outlines a closed device path with the DC's brush and pen, or
// adds it to the path being built.
BOOL Shape(DCObj& dc, const DPath& p, bool fill) {
    // While a path is being built, the figures are copied into it as they are and nothing is
    // painted. The brush and pen matter later, when UsePath draws the finished path.
    if (dc.inPath) {
        for (const auto& f : p.figs) dc.path.figs.push_back(f);
        return TRUE;
    }
    // A metafile DC has no surface to paint; its callers make their records before they get here.
    if (dc.type == DCObj::Type::Meta) return TRUE;
    BOOL ok = TRUE;
    if (fill) ok = FillDevicePath(dc, p, dc.st.brush, dc.st.fillMode);
    // The stroke comes first in the expression, so a failed fill doesn't keep the outline from
    // being drawn.
    return StrokeDevicePath(dc, p, dc.st.pen) && ok;
}

Pt Dev(const DCObj& dc, double x, double y) {
    return ToDevice(dc, x, y);
}

// In the compatible mode a rectangle's right and bottom edges are outside it.
void BoxCorners(const DCObj& dc, int l, int t, int r, int b, double& L, double& T, double& R,
                double& B) {
    // The corners may come in any order and are sorted first, so the code that follows can rely on
    // L not exceeding R and T not exceeding B.
    L = std::min(l, r);
    R = std::max(l, r);
    T = std::min(t, b);
    B = std::max(t, b);
    if (dc.st.gm == GM_COMPATIBLE) {
        Mat m = FullMat(dc);
        // The size of one device pixel in logical units: at a scale of 2 it is 0.5, so a box from
        // 0 to 10 ends at 9.5. A zero diagonal term, as under a quarter turn, takes nothing off
        // that side.
        double ux = m.m11 != 0 ? 1.0 / std::fabs(m.m11) : 0,
               uy = m.m22 != 0 ? 1.0 / std::fabs(m.m22) : 0;
        // A box no wider than one pixel keeps its width, since shrinking it would make it empty or
        // turn it inside out.
        if (R - L > ux) R -= ux;
        if (B - T > uy) B -= uy;
    }
}

// Points of an elliptic arc in logical space, from angle a0 sweeping by sweep (radians, visual
// counterclockwise for a positive sweep on a y-down page).
std::vector<Pt> ArcPoints(const DCObj& dc, double cx, double cy, double rx, double ry, double a0,
                          double sweep) {
    Mat m = FullMat(dc);
    // The square root of the determinant's size is the transform's mean scale. It gives the radius
    // in device units, and so a number of steps that suits the size drawn: half a turn at radius
    // 100 is about 314 long and gets 157 steps.
    double scale = std::sqrt(std::fabs(m.Det()));
    double r = std::max(std::fabs(rx), std::fabs(ry)) * (std::isfinite(scale) ? scale : 1);
    // A sweep from a file may be NaN: the fewest points then.
    int n = PinnedLong(std::fabs(sweep) * r / 2.0, Rounding::Truncate, 4, 2000);
    std::vector<Pt> pts;
    // Runs through n inclusive, so both ends of the arc are in the result and it holds n + 1
    // points. DoArc and AngleArc rely on it not being empty when they take the first or last
    // point.
    for (int i = 0; i <= n; ++i) {
        double a = a0 + sweep * i / n;
        // The sine is subtracted because y grows downwards, which makes a positive sweep run
        // counterclockwise to the eye.
        pts.push_back(Dev(dc, cx + rx * std::cos(a), cy - ry * std::sin(a)));
    }
    return pts;
}

// Start angle and sweep of an arc given by radials, in the DC's arc direction.
void ArcAngles(const DCObj& dc, double cx, double cy, double rx, double ry, int xs, int ys, int xe,
               int ye, double& a0, double& sweep) {
    // Dividing by the radii turns the ellipse into a circle first, so the angle is the one
    // ArcPoints feeds to cos and sin and the arc starts on the radial. A zero radius is replaced
    // by 1 to avoid dividing by zero.
    a0 = std::atan2(-(ys - cy) / (ry ? ry : 1), (xs - cx) / (rx ? rx : 1));
    double a1 = std::atan2(-(ye - cy) / (ry ? ry : 1), (xe - cx) / (rx ? rx : 1));
    bool ccw = dc.st.arcDir == AD_COUNTERCLOCKWISE;
    // A transform that mirrors the page reverses the way an arc turns on it, so the logical
    // direction is swapped to keep the one seen.
    if (FullMat(dc).Det() < 0) ccw = !ccw;
    // The sweep's sign must match the direction, so a full turn is added or taken away when it
    // doesn't. From 90 to 0 degrees counterclockwise gives -90, then 270. Two radials at the same
    // angle give a whole ellipse.
    if (ccw) {
        sweep = a1 - a0;
        if (sweep <= 0) sweep += 2 * M_PI;
    } else {
        sweep = a1 - a0;
        if (sweep >= 0) sweep -= 2 * M_PI;
    }
}

enum class ArcKind { Arc, Chord, Pie, ArcTo };

// The common body of the four arc functions. It records the call with its original arguments, then
// works out the arc as points and draws it by kind: Chord and Pie are closed and filled, Arc and
// ArcTo just outlined.
BOOL DoArc(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye, ArcKind kind) {
    auto dc = DCOf(hdc);
    if (!dc) return FALSE;
    if (dc->rec) {
        LONG body[8] = {l, t, r, b, xs, ys, xe, ye};
        DWORD type = kind == ArcKind::Arc     ? EMR_ARC
                     : kind == ArcKind::Chord ? EMR_CHORD
                     : kind == ArcKind::Pie   ? EMR_PIE
                                              : EMR_ARCTO;
        dc->rec->Record(type, body, sizeof body);
        dc->rec->Bound(
            DPath{{DPath::Fig{Dev(*dc, l, t), {{false, {Dev(*dc, r, b)}}}, false}}}.DeviceBounds());
    }
    double L, T, R, B;
    BoxCorners(*dc, l, t, r, b, L, T, R, B);
    double cx = (L + R) / 2, cy = (T + B) / 2, rx = (R - L) / 2, ry = (B - T) / 2;
    double a0, sweep;
    ArcAngles(*dc, cx, cy, rx, ry, xs, ys, xe, ye, a0, sweep);
    std::vector<Pt> pts = ArcPoints(*dc, cx, cy, rx, ry, a0, sweep);
    DPath p;
    if (kind == ArcKind::Pie) {
        // Starting at the centre makes the first line one side of the slice, and closing the
        // figure makes the other.
        p.MoveTo(Dev(*dc, cx, cy));
        for (const Pt& q : pts) p.LineTo(q);
        p.Close();
    } else if (kind == ArcKind::ArcTo) {
        // ArcTo first draws a line from the current position to the start of the arc. The current
        // position must be read here, before it moves to the arc's end below.
        p.MoveTo(Dev(*dc, dc->st.curX, dc->st.curY));
        for (const Pt& q : pts) p.LineTo(q);
        dc->st.curX = cx + rx * std::cos(a0 + sweep);
        dc->st.curY = cy - ry * std::sin(a0 + sweep);
    } else {
        p.MoveTo(pts[0]);
        for (size_t i = 1; i < pts.size(); ++i) p.LineTo(pts[i]);
        if (kind == ArcKind::Chord) p.Close();
    }
    // An open figure in the path is extended in place. Going through Shape would add the arc as a
    // separate figure, and a later CloseFigure would then close it to the wrong start.
    if (dc->inPath && kind == ArcKind::ArcTo && !dc->path.figs.empty() &&
        !dc->path.figs.back().closed) {
        for (const Pt& q : pts) dc->path.LineTo(q);
        return TRUE;
    }
    return Shape(*dc, p, kind == ArcKind::Chord || kind == ArcKind::Pie);
}

template <typename P>
std::vector<Pt> DevPoints(const DCObj& dc, const P* pts, size_t n) {
    std::vector<Pt> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(Dev(dc, pts[i].x, pts[i].y));
    return out;
}

// Appends line or Bézier segments that continue from the current position.
BOOL Continue(DCObj& dc, const std::vector<Pt>& pts, bool bezier) {
    // Draws on from the current position but doesn't move it. Callers update it afterwards, and
    // must not do so earlier, because the start is read from it here.
    if (pts.empty()) return TRUE;
    Pt cur = Dev(dc, dc.st.curX, dc.st.curY);
    if (dc.inPath) {
        // A new figure is opened at the current position when the path has none or its last one
        // was closed; otherwise the points extend the open figure.
        if (dc.path.figs.empty() || dc.path.figs.back().closed) dc.path.MoveTo(cur);
        if (bezier) {
            for (size_t i = 0; i + 2 < pts.size(); i += 3)
                dc.path.BezierTo(pts[i], pts[i + 1], pts[i + 2]);
        } else {
            for (const Pt& p : pts) dc.path.LineTo(p);
        }
    } else if (dc.type != DCObj::Type::Meta) {
        // Outside a path the piece is stroked at once as a path of its own, so successive calls
        // are not joined to each other.
        DPath p;
        p.MoveTo(cur);
        if (bezier) {
            for (size_t i = 0; i + 2 < pts.size(); i += 3)
                p.BezierTo(pts[i], pts[i + 1], pts[i + 2]);
        } else {
            for (const Pt& q : pts) p.LineTo(q);
        }
        StrokeDevicePath(dc, p, dc.st.pen);
    }
    return TRUE;
}

void SetCurrentFromDevice(DCObj& dc, Pt d) {
    Mat inv;
    // A transform that can't be inverted has no logical point to offer, so the current position
    // stays where it was.
    if (FullMat(dc).Invert(inv)) inv.Apply(d.x, d.y, dc.st.curX, dc.st.curY);
}

template <typename T>
void RecordPoly(DCObj& dc, DWORD type, const T* pts, DWORD n) {
    // The record holds 16 bytes of bounds, a 4-byte count and then the points as the caller gave
    // them: three POINTs make 20 + 24 = 44 bytes. The bounds are in device space, while the points
    // stay logical.
    std::vector<BYTE> body(16 + 4 + sizeof(T) * n);
    std::vector<Pt> dev;
    for (DWORD i = 0; i < n; ++i) dev.push_back(Dev(dc, pts[i].x, pts[i].y));
    RECTL bounds =
        DPath{{DPath::Fig{dev.empty() ? Pt{0, 0} : dev[0], {{false, dev}}, false}}}.DeviceBounds();
    std::memcpy(body.data(), &bounds, 16);
    std::memcpy(body.data() + 16, &n, 4);
    if (n) std::memcpy(body.data() + 20, pts, sizeof(T) * n);
    dc.rec->Record(type, body.data(), body.size());
    dc.rec->Bound(bounds);
}

// All four corners go into the bounds, because under a rotation any of them can be the outermost.
void RecordRect(DCObj& dc, DWORD type, const RECTL& r) {
    dc.rec->Rec(type, r);
    DPath p;
    p.MoveTo(Dev(dc, r.left, r.top));
    p.LineTo(Dev(dc, r.right, r.bottom));
    p.LineTo(Dev(dc, r.left, r.bottom));
    p.LineTo(Dev(dc, r.right, r.top));
    dc.rec->Bound(p.DeviceBounds());
}

}  // namespace

WINPLAT_API BOOL LineTo(HDC hdc, int x, int y) {
    auto dc = DCOf(hdc);
    if (!dc) return FALSE;
    if (dc->rec) {
        dc->rec->Rec(EMR_LINETO, POINTL{x, y});
        DPath p;
        p.MoveTo(Dev(*dc, dc->st.curX, dc->st.curY));
        p.LineTo(Dev(*dc, x, y));
        dc->rec->Bound(p.DeviceBounds());
    }
    // Continue starts from the old current position, so the new one is stored after it. The bounds
    // recorded above depend on the old one as well.
    Continue(*dc, {Dev(*dc, x, y)}, false);
    dc->st.curX = x;
    dc->st.curY = y;
    return TRUE;
}

// Draws from its own first point, and neither reads nor moves the current position. Compare
// PolylineTo, which does both.
WINPLAT_API BOOL Polyline(HDC hdc, const POINT* pts, int n) {
    auto dc = DCOf(hdc);
    if (!dc || !pts || n < 2) return FALSE;
    if (dc->rec) RecordPoly(*dc, EMR_POLYLINE, pts, static_cast<DWORD>(n));
    std::vector<Pt> d = DevPoints(*dc, pts, static_cast<size_t>(n));
    DPath p;
    p.MoveTo(d[0]);
    for (size_t i = 1; i < d.size(); ++i) p.LineTo(d[i]);
    return Shape(*dc, p, false);
}

WINPLAT_API BOOL PolylineTo(HDC hdc, const POINT* pts, DWORD n) {
    auto dc = DCOf(hdc);
    if (!dc || !pts || n == 0) return FALSE;
    if (dc->rec) RecordPoly(*dc, EMR_POLYLINETO, pts, n);
    Continue(*dc, DevPoints(*dc, pts, n), false);
    dc->st.curX = pts[n - 1].x;
    dc->st.curY = pts[n - 1].y;
    return TRUE;
}

WINPLAT_API BOOL PolyBezier(HDC hdc, const POINT* pts, DWORD n) {
    auto dc = DCOf(hdc);
    // One start point and then three for each curve, so 4, 7 and 10 points pass and 5 or 6 are
    // refused.
    if (!dc || !pts || n < 4 || (n - 1) % 3) return FALSE;
    if (dc->rec) RecordPoly(*dc, EMR_POLYBEZIER, pts, n);
    std::vector<Pt> d = DevPoints(*dc, pts, n);
    DPath p;
    p.MoveTo(d[0]);
    for (size_t i = 1; i + 2 < d.size(); i += 3) p.BezierTo(d[i], d[i + 1], d[i + 2]);
    const BOOL ok = Shape(*dc, p, false);
    LogCall("PolyBezier", hdc, ok);
    return ok;
}

WINPLAT_API BOOL PolyBezierTo(HDC hdc, const POINT* pts, DWORD n) {
    auto dc = DCOf(hdc);
    // The start is the current position, so the points are whole groups of three with no extra one
    // in front.
    if (!dc || !pts || n < 3 || n % 3) return FALSE;
    if (dc->rec) RecordPoly(*dc, EMR_POLYBEZIERTO, pts, n);
    Continue(*dc, DevPoints(*dc, pts, n), true);
    dc->st.curX = pts[n - 1].x;
    dc->st.curY = pts[n - 1].y;
    return TRUE;
}

WINPLAT_API BOOL Polygon(HDC hdc, const POINT* pts, int n) {
    auto dc = DCOf(hdc);
    if (!dc || !pts || n < 2) return FALSE;
    if (dc->rec) RecordPoly(*dc, EMR_POLYGON, pts, static_cast<DWORD>(n));
    std::vector<Pt> d = DevPoints(*dc, pts, static_cast<size_t>(n));
    DPath p;
    p.MoveTo(d[0]);
    for (size_t i = 1; i < d.size(); ++i) p.LineTo(d[i]);
    // The close joins the last point to the first, so callers needn't repeat the first point.
    p.Close();
    const BOOL ok = Shape(*dc, p, true);
    LogCall("Polygon", hdc, ok);
    return ok;
}

namespace {
template <typename C>
BOOL PolyPoly(HDC hdc, const POINT* pts, const C* counts, DWORD polys, bool closed) {
    auto dc = DCOf(hdc);
    if (!dc || !pts || !counts || polys == 0) return FALSE;
    // Counts are checked and summed before anything is recorded or drawn. A count below 2,
    // negative ones included, refuses the whole call. The sum is 64-bit so it can't wrap before
    // the limit of 2^26 points is tested.
    uint64_t total = 0;
    for (DWORD i = 0; i < polys; ++i) {
        if (counts[i] < 2) return FALSE;
        total += static_cast<uint64_t>(counts[i]);
    }
    if (total > (1u << 26)) return FALSE;
    if (dc->rec) {
        // Bounds, number of figures, total points, one count for each figure, then the points:
        // figures of 3 and 4 points take 16 + 8 + 8 + 56 = 88 bytes. With at least 2 points a
        // figure, the limit above also holds polys to 2^25, so 4 * polys fits in 32 bits.
        std::vector<BYTE> body(16 + 8 + 4 * polys + sizeof(POINT) * total);
        std::vector<Pt> dev = DevPoints(*dc, pts, total);
        RECTL bounds = DPath{{DPath::Fig{dev[0], {{false, dev}}, false}}}.DeviceBounds();
        DWORD cpt = static_cast<DWORD>(total);
        std::memcpy(body.data(), &bounds, 16);
        std::memcpy(body.data() + 16, &polys, 4);
        std::memcpy(body.data() + 20, &cpt, 4);
        for (DWORD i = 0; i < polys; ++i) {
            DWORD c = static_cast<DWORD>(counts[i]);
            std::memcpy(body.data() + 24 + 4 * i, &c, 4);
        }
        std::memcpy(body.data() + 24 + 4 * polys, pts, sizeof(POINT) * total);
        dc->rec->Record(closed ? EMR_POLYPOLYGON : EMR_POLYPOLYLINE, body.data(), body.size());
        dc->rec->Bound(bounds);
    }
    DPath p;
    // The index of the current figure's first point, since the figures lie end to end in one
    // array.
    size_t k = 0;
    for (DWORD i = 0; i < polys; ++i) {
        p.MoveTo(Dev(*dc, pts[k].x, pts[k].y));
        for (size_t j = 1; j < static_cast<size_t>(counts[i]); ++j)
            p.LineTo(Dev(*dc, pts[k + j].x, pts[k + j].y));
        if (closed) p.Close();
        k += static_cast<size_t>(counts[i]);
    }
    // All figures go in as one path, so the fill mode applies across them: under the alternate
    // mode, one lying inside another makes a hole.
    return Shape(*dc, p, closed);
}
}  // namespace

WINPLAT_API BOOL PolyPolygon(HDC hdc, const POINT* pts, const INT* counts, int polys) {
    // Must come before the cast, which would turn a negative number into a huge count.
    if (polys <= 0) return FALSE;
    return PolyPoly(hdc, pts, counts, static_cast<DWORD>(polys), true);
}

WINPLAT_API BOOL PolyPolyline(HDC hdc, const POINT* pts, const DWORD* counts, DWORD polys) {
    return PolyPoly(hdc, pts, counts, polys, false);
}

WINPLAT_API BOOL PolyDraw(HDC hdc, const POINT* pts, const BYTE* types, int n) {
    auto dc = DCOf(hdc);
    if (!dc || !pts || !types || n <= 0) return FALSE;
    // Checked before anything is drawn: Béziers come in threes.
    for (int i = 0; i < n; ++i) {
        // The close flag can accompany a line or Bézier type, so it is masked off before types are
        // compared.
        BYTE t = types[i] & ~PT_CLOSEFIGURE;
        if (t == PT_BEZIERTO) {
            if (i + 2 >= n || (types[i + 1] & ~PT_CLOSEFIGURE) != PT_BEZIERTO ||
                (types[i + 2] & ~PT_CLOSEFIGURE) != PT_BEZIERTO)
                return FALSE;
            i += 2;
        } else if (t != PT_MOVETO && t != PT_LINETO) {
            return FALSE;
        }
    }
    if (dc->rec) {
        // Bounds, count, points of 8 bytes each, then one type byte for each point: 5 points take
        // 16 + 4 + 40 + 5 = 65 bytes.
        std::vector<BYTE> body(16 + 4 + 8 * static_cast<size_t>(n) + static_cast<size_t>(n));
        std::vector<Pt> dev = DevPoints(*dc, pts, static_cast<size_t>(n));
        RECTL bounds = DPath{{DPath::Fig{dev[0], {{false, dev}}, false}}}.DeviceBounds();
        DWORD c = static_cast<DWORD>(n);
        std::memcpy(body.data(), &bounds, 16);
        std::memcpy(body.data() + 16, &c, 4);
        std::memcpy(body.data() + 20, pts, 8 * static_cast<size_t>(n));
        std::memcpy(body.data() + 20 + 8 * static_cast<size_t>(n), types, static_cast<size_t>(n));
        dc->rec->Record(EMR_POLYDRAW, body.data(), body.size());
        dc->rec->Bound(bounds);
    }
    DPath p;
    // The path opens at the current position, so a first entry that is a line or curve has
    // somewhere to start from.
    Pt cur = Dev(*dc, dc->st.curX, dc->st.curY);
    p.MoveTo(cur);
    for (int i = 0; i < n; ++i) {
        BYTE t = types[i] & ~PT_CLOSEFIGURE;
        Pt q = Dev(*dc, pts[i].x, pts[i].y);
        if (t == PT_MOVETO) {
            p.MoveTo(q);
        } else if (t == PT_LINETO) {
            p.LineTo(q);
        } else {
            p.BezierTo(q, Dev(*dc, pts[i + 1].x, pts[i + 1].y),
                       Dev(*dc, pts[i + 2].x, pts[i + 2].y));
            // Steps to the curve's last point before the lines below read types[i] and pts[i]. The
            // close flag is thus taken from the third point, and the current position becomes the
            // curve's end.
            i += 2;
        }
        if (types[i] & PT_CLOSEFIGURE) p.Close();
        dc->st.curX = pts[i].x;
        dc->st.curY = pts[i].y;
    }
    return Shape(*dc, p, false);
}

WINPLAT_API BOOL Rectangle(HDC hdc, int l, int t, int r, int b) {
    auto dc = DCOf(hdc);
    if (!dc) return FALSE;
    // Records the corners as given. The narrowing done by BoxCorners applies to what is drawn here
    // and not to the record.
    if (dc->rec) RecordRect(*dc, EMR_RECTANGLE, RECTL{l, t, r, b});
    double L, T, R, B;
    BoxCorners(*dc, l, t, r, b, L, T, R, B);
    DPath p;
    p.MoveTo(Dev(*dc, L, T));
    p.LineTo(Dev(*dc, R, T));
    p.LineTo(Dev(*dc, R, B));
    p.LineTo(Dev(*dc, L, B));
    p.Close();
    return Shape(*dc, p, true);
}

namespace {
// A closed ellipse or round-cornered rectangle as Béziers in device space.
DPath RoundBox(const DCObj& dc, double L, double T, double R, double B, double rx, double ry) {
    // This is 4/3 * (sqrt(2) - 1), the usual control point distance for drawing a quarter circle
    // as one cubic curve.
    const double k = 0.5522847498;
    // Radii larger than half a side are cut back, so opposite corners can't overlap. At exactly
    // half, the straight sides shrink to nothing and the shape is a full ellipse, which is how
    // Ellipse uses it.
    rx = std::min(rx, (R - L) / 2);
    ry = std::min(ry, (B - T) / 2);
    DPath p;
    auto D = [&](double x, double y) { return Dev(dc, x, y); };
    // Starts below the top right corner and goes down the right side, then along the bottom, up
    // the left side and back along the top, with each corner curve ending where the next side
    // begins.
    p.MoveTo(D(R, T + ry));
    p.LineTo(D(R, B - ry));
    p.BezierTo(D(R, B - ry + k * ry), D(R - rx + k * rx, B), D(R - rx, B));
    p.LineTo(D(L + rx, B));
    p.BezierTo(D(L + rx - k * rx, B), D(L, B - ry + k * ry), D(L, B - ry));
    p.LineTo(D(L, T + ry));
    p.BezierTo(D(L, T + ry - k * ry), D(L + rx - k * rx, T), D(L + rx, T));
    p.LineTo(D(R - rx, T));
    p.BezierTo(D(R - rx + k * rx, T), D(R, T + ry - k * ry), D(R, T + ry));
    p.Close();
    return p;
}
}  // namespace

WINPLAT_API BOOL Ellipse(HDC hdc, int l, int t, int r, int b) {
    auto dc = DCOf(hdc);
    if (!dc) return FALSE;
    if (dc->rec) RecordRect(*dc, EMR_ELLIPSE, RECTL{l, t, r, b});
    double L, T, R, B;
    BoxCorners(*dc, l, t, r, b, L, T, R, B);
    const BOOL ok = Shape(*dc, RoundBox(*dc, L, T, R, B, (R - L) / 2, (B - T) / 2), true);
    LogCall("Ellipse", hdc, ok);
    return ok;
}

WINPLAT_API BOOL RoundRect(HDC hdc, int l, int t, int r, int b, int w, int h) {
    auto dc = DCOf(hdc);
    if (!dc) return FALSE;
    if (dc->rec) {
        LONG body[6] = {l, t, r, b, w, h};
        dc->rec->Record(EMR_ROUNDRECT, body, sizeof body);
        dc->rec->Bound(RECTL{l, t, r, b});
    }
    double L, T, R, B;
    BoxCorners(*dc, l, t, r, b, L, T, R, B);
    // The corner size is given as the full width and height of an ellipse, so it is halved to get
    // radii, and its sign is ignored.
    return Shape(*dc, RoundBox(*dc, L, T, R, B, std::abs(w) / 2.0, std::abs(h) / 2.0), true);
}

WINPLAT_API BOOL Arc(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    return DoArc(hdc, l, t, r, b, xs, ys, xe, ye, ArcKind::Arc);
}
WINPLAT_API BOOL ArcTo(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    return DoArc(hdc, l, t, r, b, xs, ys, xe, ye, ArcKind::ArcTo);
}
WINPLAT_API BOOL Chord(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    return DoArc(hdc, l, t, r, b, xs, ys, xe, ye, ArcKind::Chord);
}
WINPLAT_API BOOL Pie(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    return DoArc(hdc, l, t, r, b, xs, ys, xe, ye, ArcKind::Pie);
}

WINPLAT_API BOOL AngleArc(HDC hdc, int x, int y, DWORD radius, FLOAT start, FLOAT sweep) {
    auto dc = DCOf(hdc);
    // A radius above the largest signed 32-bit value, or an angle that isn't finite, is refused
    // before anything is recorded or drawn.
    if (!dc || radius > 0x7FFFFFFF || !std::isfinite(start) || !std::isfinite(sweep)) return FALSE;
    if (dc->rec) {
        struct {
            POINTL c;
            DWORD r;
            FLOAT s, w;
        } body{POINTL{x, y}, radius, start, sweep};
        dc->rec->Rec(EMR_ANGLEARC, body);
    }
    // Degrees become radians, and the sweep is held to ten turns either way. The record above
    // keeps the sweep as it was given.
    double a0 = start * M_PI / 180, sw = std::clamp<double>(sweep, -3600, 3600) * M_PI / 180;
    std::vector<Pt> pts = ArcPoints(*dc, x, y, radius, radius, a0, sw);
    // Draws a line from the current position to the arc's start and then the arc. The arc's end,
    // known in device space, is turned back into the logical current position afterwards.
    Continue(*dc, pts, false);
    SetCurrentFromDevice(*dc, pts.back());
    return TRUE;
}

WINPLAT_API BOOL FillRect(HDC hdc, const RECT* r, HBRUSH brush) {
    auto dc = DCOf(hdc);
    if (!dc || !r) return FALSE;
    auto b = LookupAs<BrushObj>(brush, Kind::Brush);
    if (!b) return FALSE;
    if (dc->type == DCObj::Type::Meta) {
        // Recorded as a rectangle with the brush and no pen.
        HGDIOBJ oldPen = SelectObject(hdc, Stock(NULL_PEN));
        HGDIOBJ oldBrush = SelectObject(hdc, brush);
        // Rectangle leaves out its right and bottom edges in the compatible mode, so one is added
        // to each: 0 to 10 is passed as 0 to 11.
        BOOL ok = Rectangle(hdc, r->left, r->top, r->right + 1, r->bottom + 1);
        SelectObject(hdc, oldBrush);
        SelectObject(hdc, oldPen);
        return ok;
    }
    DPath p;
    p.MoveTo(Dev(*dc, r->left, r->top));
    p.LineTo(Dev(*dc, r->right, r->top));
    p.LineTo(Dev(*dc, r->right, r->bottom));
    p.LineTo(Dev(*dc, r->left, r->bottom));
    p.Close();
    int saved = dc->st.rop2;
    // A filled rectangle replaces what is under it, whatever the DC's current operation. The path
    // is filled directly and not through Shape, so no outline is drawn and a path being built is
    // left alone.
    dc->st.rop2 = R2_COPYPEN;
    BOOL ok = FillDevicePath(*dc, p, brush, WINDING);
    dc->st.rop2 = saved;
    return ok;
}

WINPLAT_API BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
    auto dc = DCOf(hdc);
    auto r = LookupAs<RegionObj>(rgn, Kind::Region);
    if (!dc || !r || !LookupAs<BrushObj>(brush, Kind::Brush)) return FALSE;
    if (dc->rec) {
        // Bounds, the size of the region data, the brush's index, then a header and 16 bytes for
        // each rectangle. With the 32-byte header, two rectangles take 24 + 32 + 32 = 88 bytes, of
        // which cb counts the last 64.
        std::vector<BYTE> body(16 + 8 + sizeof(RGNDATAHEADER) + r->rects.size() * 16);
        RECTL bounds = Bounds(r->rects);
        DWORD cb = static_cast<DWORD>(sizeof(RGNDATAHEADER) + r->rects.size() * 16),
              ih = dc->rec->Index(brush);
        std::memcpy(body.data(), &bounds, 16);
        std::memcpy(body.data() + 16, &cb, 4);
        std::memcpy(body.data() + 20, &ih, 4);
        RGNDATAHEADER rh{sizeof(RGNDATAHEADER), RDH_RECTANGLES, static_cast<DWORD>(r->rects.size()),
                         static_cast<DWORD>(r->rects.size() * 16), bounds};
        std::memcpy(body.data() + 24, &rh, sizeof rh);
        // An empty region may have no storage behind data(), and memcpy must not be given a null
        // pointer even for zero bytes.
        if (!r->rects.empty())
            std::memcpy(body.data() + 24 + sizeof rh, r->rects.data(), r->rects.size() * 16);
        dc->rec->Record(EMR_FILLRGN, body.data(), body.size());
        dc->rec->Bound(bounds);
    }
    if (dc->type == DCObj::Type::Meta) return TRUE;
    return PaintRegion(*dc, Offset(r->rects, 0, 0), brush, R2_COPYPEN);
}

WINPLAT_API BOOL PaintRgn(HDC hdc, HRGN rgn) {
    auto dc = DCOf(hdc);
    if (!dc) return FALSE;
    return FillRgn(hdc, rgn, static_cast<HBRUSH>(dc->st.brush));
}

WINPLAT_API BOOL InvertRgn(HDC hdc, HRGN rgn) {
    auto dc = DCOf(hdc);
    auto r = LookupAs<RegionObj>(rgn, Kind::Region);
    if (!dc || !r) return FALSE;
    if (dc->type == DCObj::Type::Meta) return TRUE;
    // R2_NOT flips the pixels and takes no colour from the brush. A real brush is still needed,
    // since FillDevicePath does nothing without one.
    return PaintRegion(*dc, r->rects, Stock(BLACK_BRUSH), R2_NOT);
}

WINPLAT_API BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int w, int h) {
    auto dc = DCOf(hdc);
    auto r = LookupAs<RegionObj>(rgn, Kind::Region);
    if (!dc || !r || w < 0 || h < 0) return FALSE;
    if (dc->type == DCObj::Type::Meta) return TRUE;
    // The frame is the region less the region shrunk by the frame's size.
    Region inner =
        Combine(Combine(Offset(r->rects, w, 0), Offset(r->rects, -w, 0), RGN_AND),
                Combine(Offset(r->rects, 0, h), Offset(r->rects, 0, -h), RGN_AND), RGN_AND);
    // A pixel is in the inner part when it lies in all four shifted copies, so the region reaches
    // w to both sides and h up and down. For a square from 0 to 10 with w and h of 2, the inner
    // part is 2 to 8 and the frame is 2 wide.
    return PaintRegion(*dc, Combine(r->rects, inner, RGN_DIFF), brush, R2_COPYPEN);
}

namespace {

// The colour of a pixel of a bitmap, (px, py) inside it.
COLORREF ColorAt(const BitmapObj& bm, LONG px, LONG py) {
    ULONG v = engine::ReadPixel(bm.so, px, py);
    if (bm.bpp <= 8) {
        // An index past the end of the colour table reads as black.
        RGBQUAD q = v < bm.colors.size() ? bm.colors[v] : RGBQUAD{0, 0, 0, 0};
        return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    // These pixels are read as five bits for each colour and stretched to 0 to 255: 31 becomes 255
    // and 16 becomes 131.
    if (bm.bpp == 16)
        return RGB(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31);
    return engine::PixelToRgb(v, bm.so->iBitmapFormat, nullptr, true);
}

bool InsideBitmap(const SURFOBJ* so, LONG px, LONG py) {
    return px >= 0 && py >= 0 && px < so->sizlBitmap.cx && py < so->sizlBitmap.cy;
}

bool InsideClip(const engine::ClipRef& clip, LONG px, LONG py) {
    // No clip lets every pixel through, while a clip without rectangles lets none. Right and
    // bottom sides are outside, so neighbouring rectangles don't share pixels.
    if (!clip) return true;
    for (const RECTL& r : clip->rects)
        if (px >= r.left && px < r.right && py >= r.top && py < r.bottom) return true;
    return false;
}

// An ARGB colour over `under` by its alpha.
COLORREF Blend(uint32_t c, COLORREF under) {
    // Red sits in bits 16 to 23 of the ARGB value but in the low byte of a COLORREF, hence the
    // reordering through RGB. At alpha 128, 200 over 100 gives (25600 + 12700) / 255 = 150.
    const uint32_t a = c >> 24;
    auto mix = [&](uint32_t s, uint32_t d) { return (s * a + d * (255 - a)) / 255; };
    return RGB(mix((c >> 16) & 0xFF, GetRValue(under)), mix((c >> 8) & 0xFF, GetGValue(under)),
               mix(c & 0xFF, GetBValue(under)));
}

}  // namespace

WINPLAT_API COLORREF SetPixel(HDC hdc, int x, int y, COLORREF c) {
    auto dc = DCOf(hdc);
    if (!dc) return CLR_INVALID;
    if (dc->rec) {
        struct {
            POINTL p;
            COLORREF c;
        } body{POINTL{x, y}, c};
        dc->rec->Rec(EMR_SETPIXELV, body);
    }
    SURFOBJ* so = TargetSurface(*dc);
    if (!so || !engine::HasBits(so)) return CLR_INVALID;
    Pt d = Dev(*dc, x, y);
    // Rounds down and not towards zero: -0.2 must become -1, which is off the bitmap, and not land
    // in column 0.
    LONG px = DeviceLong(d.x, Rounding::Down), py = DeviceLong(d.y, Rounding::Down);
    if (!InsideBitmap(so, px, py) || !InsideClip(EffectiveClip(*dc), px, py)) return CLR_INVALID;
    engine::WritePixel(so, px, py, ColorToPixel(*dc, c));
    // The colour is read back, so the caller gets what the bitmap could hold, which may differ
    // from c at low colour depths.
    return GetPixel(hdc, x, y);
}

WINPLAT_API COLORREF GetPixel(HDC hdc, int x, int y) {
    auto dc = DCOf(hdc);
    // Reads work on memory DCs alone. The clip isn't consulted, so a pixel that SetPixel would
    // refuse can still be read.
    if (!dc || dc->type != DCObj::Type::Memory) return CLR_INVALID;
    auto bm = LookupAs<BitmapObj>(dc->bitmap, Kind::Bitmap);
    if (!bm) return CLR_INVALID;
    Pt d = Dev(*dc, x, y);
    LONG px = DeviceLong(d.x, Rounding::Down), py = DeviceLong(d.y, Rounding::Down);
    if (!InsideBitmap(bm->so, px, py)) return CLR_INVALID;
    return ColorAt(*bm, px, py);
}

namespace winplat::gdi {

// Draws a picture of w by h ARGB pixels scaled to cx by cy at a logical position. Recording DCs
// and targets without readable bits go through SetPixel; a memory DC's bitmap is written directly.
void BlendPicture(HDC hdc, int x, int y, int cx, int cy, const uint32_t* argb, int w, int h) {
    if (cx <= 0 || cy <= 0 || w <= 0 || h <= 0) return;
    auto at = [&](int i, int j) {
        // Takes the nearest source pixel, rounding down: two columns drawn four wide are read as
        // 0, 0, 1, 1.
        return argb[static_cast<size_t>(j * h / cy) * w + static_cast<size_t>(i * w / cx)];
    };
    auto dc = DCOf(hdc);
    std::shared_ptr<BitmapObj> bm;
    // A recording DC is kept out of the direct way even with a bitmap, because SetPixel is what
    // makes the records.
    if (dc && dc->type == DCObj::Type::Memory && !dc->rec)
        bm = LookupAs<BitmapObj>(dc->bitmap, Kind::Bitmap);
    if (!bm || !engine::HasBits(bm->so)) {
        // A metafile records every pixel; elsewhere GetPixel reads nothing,
        // so only opaque pixels are drawn.
        for (int j = 0; j < cy; ++j)
            for (int i = 0; i < cx; ++i) {
                const uint32_t c = at(i, j);
                const uint32_t a = c >> 24;
                if (!a) continue;
                COLORREF out = RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
                if (a < 255) {
                    const COLORREF under = GetPixel(hdc, x + i, y + j);
                    // A partly transparent pixel needs the colour beneath it. Where that can't be
                    // read, the pixel is skipped.
                    if (under == CLR_INVALID) continue;
                    out = Blend(c, under);
                }
                SetPixel(hdc, x + i, y + j, out);
            }
        return;
    }
    // A memory DC's bitmap: the DC, its bitmap and its clip are looked up
    // once for the picture, not twice or three times a pixel.
    SURFOBJ* so = bm->so;
    // dc can't be null from here on, since bm is set just when it isn't. Nothing in the loop
    // changes the clip, so one lookup serves all pixels.
    const engine::ClipRef clip = EffectiveClip(*dc);
    for (int j = 0; j < cy; ++j)
        for (int i = 0; i < cx; ++i) {
            const uint32_t c = at(i, j);
            const uint32_t a = c >> 24;
            if (!a) continue;
            const Pt d = Dev(*dc, x + i, y + j);
            const LONG px = DeviceLong(d.x, Rounding::Down), py = DeviceLong(d.y, Rounding::Down);
            if (!InsideBitmap(so, px, py) || !InsideClip(clip, px, py)) continue;
            const COLORREF out = a < 255 ? Blend(c, ColorAt(*bm, px, py))
                                         : RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
            engine::WritePixel(so, px, py, ColorToPixel(*dc, out));
        }
}

}  // namespace winplat::gdi

// ---------------------------------------------------------------------------
// Paths

WINPLAT_API BOOL BeginPath(HDC hdc) {
    // A path goes through two states: inPath while calls add to it, then pathValid once EndPath
    // has finished it. Beginning discards whatever path the DC held, finished or not.
    auto dc = DCOf(hdc);
    if (!dc) return FALSE;
    if (dc->rec) dc->rec->Record(EMR_BEGINPATH, nullptr, 0);
    dc->inPath = true;
    dc->pathValid = false;
    dc->path = DPath{};
    return TRUE;
}

WINPLAT_API BOOL EndPath(HDC hdc) {
    auto dc = DCOf(hdc);
    if (!dc || !dc->inPath) return FALSE;
    if (dc->rec) dc->rec->Record(EMR_ENDPATH, nullptr, 0);
    dc->inPath = false;
    // From here FlattenPath and the fill and stroke calls accept the path; they refuse one still
    // being built.
    dc->pathValid = true;
    return TRUE;
}

WINPLAT_API BOOL AbortPath(HDC hdc) {
    auto dc = DCOf(hdc);
    // Works in either state and also with no path at all, leaving the DC as if none had been
    // begun.
    if (!dc) return FALSE;
    if (dc->rec) dc->rec->Record(EMR_ABORTPATH, nullptr, 0);
    dc->inPath = false;
    dc->pathValid = false;
    dc->path = DPath{};
    return TRUE;
}

WINPLAT_API BOOL CloseFigure(HDC hdc) {
    auto dc = DCOf(hdc);
    if (!dc || !dc->inPath) return FALSE;
    if (dc->rec) dc->rec->Record(EMR_CLOSEFIGURE, nullptr, 0);
    // The next line or curve drawn through Continue sees the closed figure and opens a new one at
    // the current position.
    dc->path.Close();
    return TRUE;
}

WINPLAT_API BOOL FlattenPath(HDC hdc) {
    auto dc = DCOf(hdc);
    if (!dc || !dc->pathValid) return FALSE;
    if (dc->rec) dc->rec->Record(EMR_FLATTENPATH, nullptr, 0);
    // The flattened copy takes the path's place and stays valid, so it can still be filled or
    // stroked.
    dc->path = dc->path.Flattened();
    return TRUE;
}

namespace {
// The common body of the three calls that draw a finished path. Each uses the path up: a second
// call fails until another path is begun and ended.
BOOL UsePath(HDC hdc, DWORD type, bool fill, bool stroke) {
    auto dc = DCOf(hdc);
    if (!dc || !dc->pathValid) return FALSE;
    if (dc->rec) {
        // The bounds must be taken before the path is moved out of the DC below.
        RECTL b = dc->path.DeviceBounds();
        dc->rec->Rec(type, b);
        dc->rec->Bound(b);
    }
    DPath p = std::move(dc->path);
    dc->path = DPath{};
    dc->pathValid = false;
    if (dc->type == DCObj::Type::Meta) return TRUE;
    BOOL ok = TRUE;
    if (fill) ok = FillDevicePath(*dc, p, dc->st.brush, dc->st.fillMode);
    if (stroke) {
        // The fill closed its own copy, so open figures are closed here as well to make the
        // outline go all the way round the filled area. A stroke without a fill leaves them open.
        if (fill)
            for (auto& f : p.figs) f.closed = true;
        ok = StrokeDevicePath(*dc, p, dc->st.pen) && ok;
    }
    return ok;
}
}  // namespace

WINPLAT_API BOOL FillPath(HDC hdc) {
    const BOOL ok = UsePath(hdc, EMR_FILLPATH, true, false);
    LogCall("FillPath", hdc, ok);
    return ok;
}
WINPLAT_API BOOL StrokePath(HDC hdc) {
    const BOOL ok = UsePath(hdc, EMR_STROKEPATH, false, true);
    LogCall("StrokePath", hdc, ok);
    return ok;
}
WINPLAT_API BOOL StrokeAndFillPath(HDC hdc) {
    const BOOL ok = UsePath(hdc, EMR_STROKEANDFILLPATH, true, true);
    LogCall("StrokeAndFillPath", hdc, ok);
    return ok;
}
