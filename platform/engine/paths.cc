// Path fills and strokes. Cairo (without antialiasing) decides which pixels a
// fill or a geometric pen covers; cosmetic lines are stepped here as the
// one-pixel lines drivers expect. The coverage is then painted with the
// brush and mix through the engine's raster operations.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "internal.h"
#include "winplat/engine_device.h"
#include "rows.h"
#include "step_line.h"

namespace winplat::engine {
namespace {

// Cairo keeps coordinates in 24.8 fixed point: past 2^23 pixels they wrap
// round, and a figure reaching that far would be drawn somewhere else, or
// not at all. A figure with a point past kCairoReach of the origin is
// flattened here and cut to a box that holds every surface with room to
// spare (FarBox): inside the box the cut fill covers what the figure covers,
// by either fill rule, and the cut stroke draws what the figure draws.
constexpr double kCairoReach = 4194304.0;   // 2^22
constexpr double kFarBoxNear = -2097152.0;  // -2^21
constexpr double kFarBoxFar = 4194304.0;    // 2^22
// How far a flattened curve may stray from the curve near the box.
constexpr double kFlatTolerance = 0.1;
// How far outside its box a cut stroke's piece may begin (see
// CutStrokeToBox): within cairo's reach beyond the far box.
constexpr double kMaxStepBack = 2097152.0;  // 2^21

struct DPt {
    double x, y;
};
struct DBox {
    double l, t, r, b;
    bool Holds(const DPt& q) const { return q.x >= l && q.x <= r && q.y >= t && q.y <= b; }
};
constexpr DBox kFarBox{kFarBoxNear, kFarBoxNear, kFarBoxFar, kFarBoxFar};

// A cubic Bézier flattened by halving until its control points lie within
// kFlatTolerance of its chord. A piece whose points all lie beyond one side
// of `box` is taken as its chord at once: it shows nowhere in the box, and
// the line and the curve together enclose nothing inside it. So the work is
// that of the curve's part near the box, however far the rest goes, and
// that part keeps its place to the tolerance.
void FlattenCurve(const DPt (&c)[4], const DBox& box, std::vector<DPt>& out, int depth = 0) {
    bool beyond = false;
    for (int side = 0; side < 4 && !beyond; ++side) {
        beyond = true;
        for (int k = 0; k < 4 && beyond; ++k)
            beyond = side == 0   ? c[k].x < box.l
                     : side == 1 ? c[k].x > box.r
                     : side == 2 ? c[k].y < box.t
                                 : c[k].y > box.b;
    }
    const double dx = c[3].x - c[0].x, dy = c[3].y - c[0].y;
    const double len = std::hypot(dx, dy);
    auto off = [&](const DPt& q) {
        return len > 0 ? std::fabs((q.x - c[0].x) * dy - (q.y - c[0].y) * dx) / len
                       : std::hypot(q.x - c[0].x, q.y - c[0].y);
    };
    // Each halving shrinks a piece's spread fourfold: 64 levels take any
    // curve in 28.4 fixed point down to the tolerance.
    if (beyond || depth >= 64 || (off(c[1]) <= kFlatTolerance && off(c[2]) <= kFlatTolerance) ||
        !std::isfinite(len)) {
        out.push_back(c[3]);
        return;
    }
    auto mid = [](const DPt& a, const DPt& b) { return DPt{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
    const DPt ab = mid(c[0], c[1]), bc = mid(c[1], c[2]), cd = mid(c[2], c[3]);
    const DPt abc = mid(ab, bc), bcd = mid(bc, cd), m = mid(abc, bcd);
    const DPt first[4] = {c[0], ab, abc, m}, second[4] = {m, bcd, cd, c[3]};
    FlattenCurve(first, box, out, depth + 1);
    FlattenCurve(second, box, out, depth + 1);
}

// One side of the box: keeps what lies inside, crossing points on the side.
template <typename Inside, typename Cross>
void CutFarSide(const std::vector<DPt>& in, std::vector<DPt>& out, Inside inside, Cross cross) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        const DPt& a = in[i];
        const DPt& b = in[(i + 1) % in.size()];
        if (inside(a)) out.push_back(a);
        if (inside(a) != inside(b)) out.push_back(cross(a, b));
    }
}

// A closed polygon cut to the box, side by side: what each side cuts off
// and the stretch of the side that replaces it enclose nothing inside the
// box, so inside it the winding of every point stays as it was.
void CutToBox(std::vector<DPt>& poly, const DBox& box) {
    std::vector<DPt> t;
    auto atX = [](double x) {
        return [x](const DPt& a, const DPt& b) {
            return DPt{x, a.y + (x - a.x) * ((b.y - a.y) / (b.x - a.x))};
        };
    };
    auto atY = [](double y) {
        return [y](const DPt& a, const DPt& b) {
            return DPt{a.x + (y - a.y) * ((b.x - a.x) / (b.y - a.y)), y};
        };
    };
    CutFarSide(
        poly, t, [&](const DPt& q) { return q.x >= box.l; }, atX(box.l));
    CutFarSide(
        t, poly, [&](const DPt& q) { return q.x <= box.r; }, atX(box.r));
    CutFarSide(
        poly, t, [&](const DPt& q) { return q.y >= box.t; }, atY(box.t));
    CutFarSide(
        t, poly, [&](const DPt& q) { return q.y <= box.b; }, atY(box.b));
}

// Lengths along a stroke for its dashes: in pixels, or in a pen's own units
// through the inverse of its transform.
struct DashMetric {
    double ia = 1, ib = 0, ic = 0, id = 1;
    double Length(double dx, double dy) const {
        return std::hypot(dx * ia + dy * ic, dx * ib + dy * id);
    }
};

// An open or closed line of points cut to the box as a stroke: the parts
// inside it, each an open piece (nothing is drawn along the box), the
// corners inside kept. A pattern of dashes restarts with each piece, so
// with a `cycle` (the pattern's length in `metric`, 0 for none) a piece
// begins back along its first line, outside the box, where the figure's
// pattern begins a cycle: the dashes then fall where the whole figure puts
// them. A closed figure whose start lies inside keeps that corner: its last
// piece runs on into its first.
std::vector<std::vector<DPt>> CutStrokeToBox(std::vector<DPt> pts, bool closed, const DBox& box,
                                             double cycle, const DashMetric& metric = {}) {
    std::vector<std::vector<DPt>> pieces;
    if (pts.empty()) return pieces;
    if (closed) pts.push_back(pts[0]);
    if (pts.size() == 1) {
        if (box.Holds(pts[0])) pieces.push_back(pts);
        return pieces;
    }
    bool in = false, firstFromStart = false, lastToEnd = false;
    double along = 0;  // the length of the figure before the current line
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const DPt a = pts[i], b = pts[i + 1];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len = metric.Length(dx, dy);
        double t0 = 0, t1 = 1;
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {a.x - box.l, box.r - a.x, a.y - box.t, box.b - a.y};
        bool visible = true;
        for (int k = 0; k < 4 && visible; ++k) {
            if (p[k] == 0) {
                visible = q[k] >= 0;
                continue;
            }
            const double r = q[k] / p[k];
            if (p[k] < 0)
                t0 = std::max(t0, r);
            else
                t1 = std::min(t1, r);
        }
        visible = visible && t0 <= t1;
        if (!visible) {
            in = false;
        } else {
            const DPt enter{a.x + dx * t0, a.y + dy * t0}, leave{a.x + dx * t1, a.y + dy * t1};
            if (!in || t0 > 0) {
                DPt from = enter;
                const double at = along + len * t0;
                if (cycle > 0 && len > 0 && std::isfinite(len) && t0 > 0) {
                    // A step back past the room beyond the box (a pattern
                    // longer than any page) is not taken.
                    const double back = (at - std::floor(at / cycle) * cycle) / len;
                    if (back * std::hypot(dx, dy) <= kMaxStepBack)
                        from = DPt{enter.x - dx * back, enter.y - dy * back};
                }
                if (pieces.empty() && i == 0 && t0 == 0) firstFromStart = true;
                pieces.push_back({from});
                if (from.x != enter.x || from.y != enter.y) pieces.back().push_back(enter);
            }
            pieces.back().push_back(leave);
            in = t1 >= 1;
            lastToEnd = in && i + 2 == pts.size();
        }
        along += len;
    }
    if (closed && firstFromStart && lastToEnd && pieces.size() > 1) {
        pieces.back().insert(pieces.back().end(), pieces.front().begin() + 1, pieces.front().end());
        pieces.erase(pieces.begin());
    }
    return pieces;
}

// A figure's points in pixels less (ox, oy), its curves flattened near the
// box.
std::vector<DPt> FlatFigure(const Figure& f, const DBox& box, double ox, double oy) {
    auto P = [&](const POINTFIX& q) { return DPt{q.x / 16.0 - ox, q.y / 16.0 - oy}; };
    std::vector<DPt> poly(1, P(f.start));
    for (const auto& s : f.segments) {
        if (!s.bezier) {
            for (const auto& pt : s.points) poly.push_back(P(pt));
            continue;
        }
        for (size_t i = 0; i + 2 < s.points.size(); i += 3) {
            const DPt c[4] = {poly.back(), P(s.points[i]), P(s.points[i + 1]), P(s.points[i + 2])};
            FlattenCurve(c, box, poly);
        }
    }
    return poly;
}

// Whether a point of the figure lies outside the box.
bool ReachesPast(const Figure& f, const DBox& box, double ox, double oy) {
    auto out = [&](const POINTFIX& q) { return !box.Holds(DPt{q.x / 16.0 - ox, q.y / 16.0 - oy}); };
    if (out(f.start)) return true;
    for (const auto& s : f.segments)
        for (const auto& pt : s.points)
            if (out(pt)) return true;
    return false;
}

// How BuildCairoPath treats a figure past cairo's reach.
struct FarCut {
    enum Kind { kNone, kFill, kStroke } kind = kFill;
    double cycle = 0;  // a stroke's pattern length in `metric`, 0 for none
    DashMetric metric;
};

// `fillW` x `fillH` > 0: the path as a fill of that area flattens it, where
// a curve whose control points all lie beyond one side of the area is drawn
// as a line to its end. `far`: how a figure past cairo's reach is cut to the
// box (filled figures closed, strokes as open pieces).
void BuildCairoPath(cairo_t* cr, Path* p, double ox, double oy, double fillW = 0, double fillH = 0,
                    FarCut far = FarCut{}) {
    auto X = [&](FIX v) { return v / 16.0 - ox; };
    auto Y = [&](FIX v) { return v / 16.0 - oy; };
    auto beyond = [&](const double(&xs)[4], const double(&ys)[4]) {
        if (fillW <= 0 || fillH <= 0) return false;
        double l = xs[0], r = xs[0], t = ys[0], b = ys[0];
        for (int k = 0; k < 4; ++k) {
            if (xs[k] >= 0 && xs[k] <= fillW && ys[k] >= 0 && ys[k] <= fillH) return false;
            l = std::min(l, xs[k]), r = std::max(r, xs[k]);
            t = std::min(t, ys[k]), b = std::max(b, ys[k]);
        }
        return r <= 0 || l >= fillW || b <= 0 || t >= fillH;
    };
    const DBox reach{-kCairoReach, -kCairoReach, kCairoReach, kCairoReach};
    for (const Figure& f : p->figures) {
        if (far.kind != FarCut::kNone && ReachesPast(f, reach, ox, oy)) {
            std::vector<DPt> poly = FlatFigure(f, kFarBox, ox, oy);
            if (far.kind == FarCut::kFill) {
                CutToBox(poly, kFarBox);
                if (poly.empty()) continue;
                cairo_move_to(cr, poly[0].x, poly[0].y);
                for (size_t i = 1; i < poly.size(); ++i) cairo_line_to(cr, poly[i].x, poly[i].y);
                cairo_close_path(cr);
            } else {
                for (const auto& piece :
                     CutStrokeToBox(poly, f.closed, kFarBox, far.cycle, far.metric)) {
                    cairo_move_to(cr, piece[0].x, piece[0].y);
                    for (size_t i = 1; i < piece.size(); ++i)
                        cairo_line_to(cr, piece[i].x, piece[i].y);
                    if (piece.size() == 1) cairo_line_to(cr, piece[0].x, piece[0].y);
                }
            }
            continue;
        }
        cairo_move_to(cr, X(f.start.x), Y(f.start.y));
        double cx = X(f.start.x), cy = Y(f.start.y);
        for (const auto& s : f.segments) {
            if (s.bezier) {
                for (size_t i = 0; i + 2 < s.points.size(); i += 3) {
                    const double xs[4] = {cx, X(s.points[i].x), X(s.points[i + 1].x),
                                          X(s.points[i + 2].x)};
                    const double ys[4] = {cy, Y(s.points[i].y), Y(s.points[i + 1].y),
                                          Y(s.points[i + 2].y)};
                    if (beyond(xs, ys))
                        cairo_line_to(cr, xs[3], ys[3]);
                    else
                        cairo_curve_to(cr, xs[1], ys[1], xs[2], ys[2], xs[3], ys[3]);
                    cx = xs[3], cy = ys[3];
                }
            } else {
                for (const auto& pt : s.points) cairo_line_to(cr, X(pt.x), Y(pt.y));
                if (!s.points.empty()) cx = X(s.points.back().x), cy = Y(s.points.back().y);
            }
        }
        if (f.closed) cairo_close_path(cr);
    }
}

double PenScale(XFORMOBJ* xo) {
    XFORML m{1, 0, 0, 1, 0, 0};
    if (xo && LookupXform(xo)) XFORMOBJ_iGetXform(xo, &m);
    double det =
        std::fabs(static_cast<double>(m.eM11) * m.eM22 - static_cast<double>(m.eM12) * m.eM21);
    return det > 0 ? std::sqrt(det) : 1.0;
}

// The dashes of a geometric pen are in the pen's own units, transformed with
// it: along each piece of a line a dash is as long as the transform makes it
// in that piece's direction, so one style gives longer dashes across a page
// stretched across than down it. The device path in `cr` is flattened and
// walked with each piece's length taken back to the pen's units, and is
// replaced by the dashes as open figures; a dash that runs over a closed
// figure's start goes on into the figure's first dash, and a figure that is
// one dash all round stays closed. Only what lies within `margin` of the w x h
// surface is laid out one dash at a time; the pattern is stepped over the rest
// in whole cycles. Not usable (the device's own dashes, scaled alike every
// way, draw the style) when the transform cannot be undone or stretches the
// pen alike every way, where those are exact, or when the style's dashes and
// gaps average less than a pixel.
class PenDasher {
  public:
    PenDasher(const XFORML& m, const LINEATTRS& la) {
        const double a = m.eM11, b = m.eM12, c = m.eM21, d = m.eM22;
        const double det = a * d - b * c;
        const double squares = a * a + b * b + c * c + d * d;
        const double root = std::sqrt(std::max(0.0, squares * squares - 4 * det * det));
        const double large = std::sqrt((squares + root) / 2);
        if (!std::isfinite(det) || det == 0 || !std::isfinite(large) || large == 0) return;
        const double small = std::fabs(det) / large;
        if (large - small <= large * 1e-9) return;
        ia_ = d / det, ib_ = -b / det, ic_ = -c / det, id_ = a / det;
        double sum = 0;
        for (ULONG i = 0; i < la.cstyle; ++i) {
            dashes_.push_back(std::max(0.01, static_cast<double>(la.pstyle[i].e)));
            sum += dashes_.back();
        }
        // An odd count runs twice before the pattern comes back on a dash.
        const size_t count = dashes_.size() % 2 ? 2 * dashes_.size() : dashes_.size();
        cycle_ = dashes_.size() % 2 ? 2 * sum : sum;
        startGap_ = (la.fl & LA_STARTGAP) != 0;
        usable_ = std::isfinite(cycle_) && small * cycle_ >= double(count);
    }
    bool usable() const { return usable_; }
    // The pattern's length in the pen's units, and how a line's length is
    // taken in them.
    double cycle() const { return cycle_; }
    DashMetric metric() const { return DashMetric{ia_, ib_, ic_, id_}; }

    void Replace(cairo_t* cr, double w, double h, double margin) {
        cairo_path_t* flat = cairo_copy_path_flat(cr);
        cairo_new_path(cr);
        lo_x_ = -margin, lo_y_ = -margin, hi_x_ = w + margin, hi_y_ = h + margin;
        std::vector<Pt> fig;
        for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
            const cairo_path_data_t& e = flat->data[i];
            switch (e.header.type) {
                case CAIRO_PATH_MOVE_TO:
                    Figure(cr, fig, false);
                    fig.assign(1, Pt{flat->data[i + 1].point.x, flat->data[i + 1].point.y});
                    break;
                case CAIRO_PATH_LINE_TO:
                    fig.push_back(Pt{flat->data[i + 1].point.x, flat->data[i + 1].point.y});
                    break;
                case CAIRO_PATH_CLOSE_PATH:
                    Figure(cr, fig, true);
                    fig.clear();
                    break;
                default:
                    break;
            }
        }
        Figure(cr, fig, false);
        cairo_path_destroy(flat);
    }

  private:
    struct Pt {
        double x, y;
    };

    void Next() {
        idx_ = (idx_ + 1) % dashes_.size();
        left_ = dashes_[idx_];
        on_ = !on_;
    }
    // Moves `dist` pen units along the pattern without drawing.
    void Skip(double dist) {
        if (dist < left_) {
            left_ -= dist;
            return;
        }
        dist = std::fmod(dist - left_, cycle_);
        Next();
        while (dist >= left_) {
            dist -= left_;
            Next();
        }
        left_ -= dist;
    }
    // The part of a -> b within the widened surface, as fractions of it.
    bool Visible(Pt a, Pt b, double* t0, double* t1) const {
        *t0 = 0, *t1 = 1;
        const double p[4] = {-(b.x - a.x), b.x - a.x, -(b.y - a.y), b.y - a.y};
        const double q[4] = {a.x - lo_x_, hi_x_ - a.x, a.y - lo_y_, hi_y_ - a.y};
        for (int k = 0; k < 4; ++k) {
            if (p[k] == 0) {
                if (q[k] < 0) return false;
                continue;
            }
            const double r = q[k] / p[k];
            if (p[k] < 0)
                *t0 = std::max(*t0, r);
            else
                *t1 = std::min(*t1, r);
        }
        return *t0 < *t1;
    }

    void Figure(cairo_t* cr, std::vector<Pt>& pts, bool closed) {
        if (pts.size() < 2 && !(closed && pts.size() == 1)) return;
        if (closed) pts.push_back(pts[0]);
        idx_ = 0, left_ = dashes_[0], on_ = true;
        if (startGap_) Next();
        std::vector<std::vector<Pt>> pieces;
        bool down = false, firstAtStart = false, any = false;
        double total = 0;
        for (size_t i = 0; i + 1 < pts.size(); ++i) {
            const Pt a = pts[i], b = pts[i + 1];
            const double dx = b.x - a.x, dy = b.y - a.y;
            const double len = std::hypot(dx * ia_ + dy * ic_, dx * ib_ + dy * id_);
            if (!(len > 0) || !std::isfinite(len)) continue;
            total += len;
            double t0, t1;
            if (!Visible(a, b, &t0, &t1)) {
                Skip(len);
                down = false;
                continue;
            }
            if (t0 > 0) {
                Skip(t0 * len);
                down = false;
            }
            auto at = [&](double s) { return Pt{a.x + dx * (s / len), a.y + dy * (s / len)}; };
            double pos = t0 * len;
            const double end = t1 * len;
            while (pos < end) {
                if (on_ && !down) {
                    if (!any) firstAtStart = pos == 0 && total == len;
                    any = true;
                    pieces.emplace_back(1, at(pos));
                    down = true;
                }
                const double step = std::min(left_, end - pos);
                pos += step;
                left_ -= step;
                if (on_) pieces.back().push_back(at(pos));
                if (left_ <= 0) {
                    Next();
                    down = false;
                }
            }
            if (t1 < 1) {
                Skip((1 - t1) * len);
                down = false;
            }
        }
        if (total == 0) {
            // A figure of no length is a dot where the pattern starts on a dash.
            if (on_) {
                cairo_move_to(cr, pts[0].x, pts[0].y);
                cairo_line_to(cr, pts[0].x, pts[0].y);
            }
            return;
        }
        bool ring = false;
        if (closed && down && firstAtStart) {
            if (pieces.size() == 1) {
                ring = true;
            } else {
                pieces.back().insert(pieces.back().end(), pieces.front().begin() + 1,
                                     pieces.front().end());
                pieces.erase(pieces.begin());
            }
        }
        for (const auto& piece : pieces) {
            cairo_move_to(cr, piece[0].x, piece[0].y);
            for (size_t k = 1; k < piece.size(); ++k) cairo_line_to(cr, piece[k].x, piece[k].y);
        }
        if (ring) cairo_close_path(cr);
    }

    double ia_ = 1, ib_ = 0, ic_ = 0, id_ = 1;
    std::vector<double> dashes_;
    double cycle_ = 0;
    bool startGap_ = false;
    bool usable_ = false;
    size_t idx_ = 0;
    double left_ = 0;
    bool on_ = true;
    double lo_x_ = 0, lo_y_ = 0, hi_x_ = 0, hi_y_ = 0;
};

// Flattened figures in device pixels (FIX rounded to the nearest pixel).
struct Poly {
    std::vector<POINTL> pts;
    bool closed;
};
std::vector<Poly> Flatten(Path* p) {
    std::vector<Poly> out;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(s);
    cairo_set_tolerance(cr, 0.1);
    const DBox reach{-kCairoReach, -kCairoReach, kCairoReach, kCairoReach};
    for (const Figure& f : p->figures) {
        if (ReachesPast(f, reach, 0, 0)) {
            // Past cairo's reach the curves are flattened here; the lines
            // are stepped only near the surface whatever their length.
            Poly poly{{}, f.closed};
            for (const DPt& q : FlatFigure(f, kFarBox, 0, 0))
                poly.pts.push_back(POINTL{static_cast<LONG>(std::lround(q.x)),
                                          static_cast<LONG>(std::lround(q.y))});
            out.push_back(std::move(poly));
            continue;
        }
        Path one;
        one.figures.push_back(f);
        cairo_new_path(cr);
        BuildCairoPath(cr, &one, 0, 0, 0, 0, FarCut{FarCut::kNone, 0, {}});
        cairo_path_t* path = cairo_copy_path_flat(cr);
        Poly poly{{}, f.closed};
        for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
            const cairo_path_data_t& d = path->data[i];
            if (d.header.type == CAIRO_PATH_MOVE_TO || d.header.type == CAIRO_PATH_LINE_TO)
                poly.pts.push_back(
                    POINTL{static_cast<LONG>(std::lround(path->data[i + 1].point.x)),
                           static_cast<LONG>(std::lround(path->data[i + 1].point.y))});
        }
        cairo_path_destroy(path);
        out.push_back(std::move(poly));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return out;
}

// Style of a cosmetic pen: on/off runs in pixels.
struct Styler {
    std::vector<LONG> runs;
    bool alternate = false;
    size_t idx = 0;
    LONG left = 0;
    bool on = true;
    explicit Styler(const LINEATTRS* la) {
        if (!la) return;
        alternate = la->fl & LA_ALTERNATE;
        if ((la->fl & LA_STYLED) && la->pstyle && la->cstyle > 0 && la->cstyle <= 1024) {
            for (ULONG i = 0; i < la->cstyle; ++i)
                runs.push_back(std::max<LONG>(1, la->pstyle[i].l));
            on = !(la->fl & LA_STARTGAP);
            left = runs[0];
        }
    }
    bool Next() {
        if (alternate) {
            bool r = on;
            on = !on;
            return r;
        }
        if (runs.empty()) return true;
        bool r = on;
        if (--left <= 0) Advance();
        return r;
    }
    // As n calls of Next, in time that does not grow with n.
    void Skip(int64_t n) {
        if (alternate) {
            if (n % 2) on = !on;
            return;
        }
        if (runs.empty() || n <= 0) return;
        if (n < left) {
            left -= static_cast<LONG>(n);
            return;
        }
        n -= left;
        Advance();
        // An odd count of runs comes back to a dash after two rounds.
        int64_t cycle = 0;
        for (LONG r : runs) cycle += r;
        if (runs.size() % 2) cycle *= 2;
        n %= cycle;
        while (n >= left) {
            n -= left;
            Advance();
        }
        left -= static_cast<LONG>(n);
    }
    void Advance() {
        idx = (idx + 1) % runs.size();
        left = runs[idx];
        on = !on;
    }
};

}  // namespace

bool PathCoverage(Path* p, Coverage kind, XFORMOBJ* xo, const LINEATTRS* la, const RECTL& area,
                  SURFOBJ* mask) {
    LONG w = area.right - area.left, h = area.bottom - area.top;
    if (w <= 0 || h <= 0) return true;
    std::memset(mask->pvBits, 0, mask->cjBits);
    if (kind == Coverage::Stroke && (!la || !(la->fl & LA_GEOMETRIC))) {
        Styler st(la);
        auto plot = [&](LONG x, LONG y) {
            bool on = st.Next();
            if (on && x >= area.left && y >= area.top && x < area.right && y < area.bottom)
                rows::PutPixel(static_cast<BYTE*>(mask->pvScan0) +
                                   static_cast<ptrdiff_t>(y - area.top) * mask->lDelta,
                               1, x - area.left, 1);
        };
        auto skip = [&](int64_t n) { st.Skip(n); };
        // Only the steps of a segment near the area are walked: one far
        // longer than its surface costs what its part on the surface costs.
        const RECTL keep{area.left - 1, area.top - 1, area.right + 1, area.bottom + 1};
        for (const Poly& poly : Flatten(p)) {
            for (size_t i = 0; i + 1 < poly.pts.size(); ++i)
                StepLine(poly.pts[i].x, poly.pts[i].y, poly.pts[i + 1].x, poly.pts[i + 1].y, keep,
                         plot, skip);
            if (poly.closed && poly.pts.size() > 1)
                StepLine(poly.pts.back().x, poly.pts.back().y, poly.pts[0].x, poly.pts[0].y, keep,
                         plot, skip);
            else if (!poly.closed && poly.pts.size() == 1)
                plot(poly.pts[0].x, poly.pts[0].y);
        }
        return true;
    }
    // Cairo draws the coverage straight into the mask: its 1-bit rows have
    // the mask's stride, with the leftmost pixel in the lowest bit of each
    // byte on a little-endian machine (in the highest on a big-endian one).
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A1, w);
    if (stride <= 0 || stride != mask->lDelta) return false;
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(mask->pvScan0), CAIRO_FORMAT_A1, w, h, stride);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return false;
    }
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    if (kind == Coverage::Stroke) {
        double scale = PenScale(xo);
        double width = std::max(1.0, static_cast<double>(la->elWidth.e) * scale);
        cairo_set_line_width(cr, width);
        cairo_set_line_join(cr, la->iJoin == JOIN_BEVEL   ? CAIRO_LINE_JOIN_BEVEL
                                : la->iJoin == JOIN_MITER ? CAIRO_LINE_JOIN_MITER
                                                          : CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, la->iEndCap == ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                               : la->iEndCap == ENDCAP_BUTT ? CAIRO_LINE_CAP_BUTT
                                                            : CAIRO_LINE_CAP_ROUND);
        cairo_set_miter_limit(cr, la->eMiterLimit > 1 ? la->eMiterLimit : 10.0);
        std::vector<double> dashes;
        FarCut far{FarCut::kStroke, 0, {}};
        std::unique_ptr<PenDasher> dasher;
        if ((la->fl & LA_STYLED) && la->pstyle && la->cstyle > 0 && la->cstyle <= 1024) {
            XFORML m{1, 0, 0, 1, 0, 0};
            if (xo && LookupXform(xo)) XFORMOBJ_iGetXform(xo, &m);
            dasher = std::make_unique<PenDasher>(m, *la);
            if (dasher->usable()) {
                far.cycle = dasher->cycle();
                far.metric = dasher->metric();
            } else {
                dasher.reset();
                for (ULONG i = 0; i < la->cstyle; ++i) {
                    dashes.push_back(std::max(0.01, la->pstyle[i].e * scale));
                    far.cycle += dashes.back();
                }
                // An odd count runs twice before the pattern comes back on a dash.
                if (dashes.size() % 2) far.cycle *= 2;
            }
        }
        // Pixel centres lie on integer device coordinates for pens.
        BuildCairoPath(cr, p, area.left - 0.5, area.top - 0.5, 0, 0, far);
        if (dasher) {
            // Far enough out that no cap or mitre of a dash cut there shows.
            double margin = width * std::max(1.0, static_cast<double>(la->eMiterLimit)) + 2;
            if (!(margin < (1 << 20))) margin = 1 << 20;
            dasher->Replace(cr, w, h, margin);
        } else if (!dashes.empty()) {
            cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()),
                           (la->fl & LA_STARTGAP) ? dashes[0] : 0.0);
        }
        cairo_stroke(cr);
    } else {
        BuildCairoPath(cr, p, area.left, area.top);
        cairo_set_fill_rule(
            cr, kind == Coverage::FillWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(cr);
    }
    cairo_surface_flush(s);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    rows::ReverseBits(static_cast<BYTE*>(mask->pvScan0), static_cast<size_t>(stride) * h);
#endif
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return true;
}

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}

// a * b / c, floored or truncated: the operands are differences of 32-bit
// coordinates, so the product may need more than 64 bits.
int64_t ScaledDiv(int64_t a, int64_t b, int64_t c, bool floor) {
#ifdef __SIZEOF_INT128__
    const __int128 n = __int128(a) * b;
    __int128 q = n / c;
    if (floor && n % c != 0 && ((n < 0) != (c < 0))) --q;
    return int64_t(q);
#else
    const long double q = static_cast<long double>(a) * b / c;
    return int64_t(floor ? std::floor(q) : std::trunc(q));
#endif
}

// The fill's coordinates carry 8 fraction bits. A pixel is covered where its
// centre is inside: an edge counts for row y when it spans y + 1/2, its x is
// taken just above that centre, and an x rounds to the nearest pixel boundary,
// a half going down. These are the rounding steps of Cairo's fill without
// antialiasing, which PathCoverage uses, so both give the same pixels.
constexpr int64_t kFixOne = 256;
int64_t RoundFixed(int64_t f) {
    return FloorDiv(f + kFixOne / 2 - 1, kFixOne);
}

struct FillEdge {
    int64_t x1, y1, dx, dy;  // the segment, downwards
    LONG top, bottom;        // rows it counts in, within the area
    int dir;
    int64_t X(LONG row) const {
        return dx == 0 ? x1 : x1 + ScaledDiv(row * kFixOne + kFixOne / 2 - 1 - y1, dx, dy, true);
    }
};

}  // namespace

bool PathFillRuns(Path* p, Coverage kind, const RECTL& area, size_t maxRects,
                  std::vector<RECTL>& out) {
    out.clear();
    const LONG w = area.right - area.left, h = area.bottom - area.top;
    if (w <= 0 || h <= 0) return true;
    // Curves are flattened by Cairo, as the fill flattens them: same origin,
    // same tolerance.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A1, 1, 1);
    cairo_t* cr = cairo_create(s);
    BuildCairoPath(cr, p, area.left, area.top, w, h);
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    if (!flat || flat->status != CAIRO_STATUS_SUCCESS) {
        cairo_path_destroy(flat);
        return false;
    }
    // A curve that moves makes the fill take the slanted road, however its
    // flattening lies.
    bool slanted = false;
    for (const Figure& f : p->figures) {
        POINTFIX cur = f.start;
        for (const auto& sg : f.segments) {
            if (sg.bezier)
                for (size_t i = 0; i + 2 < sg.points.size(); i += 3) {
                    for (size_t k = i; k < i + 3; ++k)
                        slanted = slanted || sg.points[k].x != cur.x || sg.points[k].y != cur.y;
                    cur = sg.points[i + 2];
                }
            else if (!sg.points.empty())
                cur = sg.points.back();
        }
    }
    std::vector<FillEdge> edges;
    // A piece of a segment counts in the rows whose centres its rows reach.
    auto piece = [&](int64_t x1, int64_t y1, int64_t dx, int64_t dy, int64_t top, int64_t bottom,
                     int dir) {
        const int64_t first = std::max<int64_t>(RoundFixed(top), 0);
        const int64_t last = std::min<int64_t>(RoundFixed(bottom), h);
        if (last <= first) return;
        edges.push_back(
            FillEdge{x1, y1, dx, dy, static_cast<LONG>(first), static_cast<LONG>(last), dir});
    };
    // A segment reaching past the area's sides is cut where it crosses them,
    // its parts beyond them replaced by the side itself, the crossing found
    // to the fill's rounding: the fill cuts its edges so.
    const int64_t right = int64_t{w} * kFixOne, bottomY = int64_t{h} * kFixOne;
    auto add = [&](int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
        slanted = slanted || (x1 != x2 && y1 != y2);
        if (y1 == y2) return;
        int dir = 1;
        if (y1 > y2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
            dir = -1;
        }
        if (y2 <= 0 || y1 >= bottomY) return;
        const int64_t dx = x2 - x1, dy = y2 - y1;
        int64_t top = std::max<int64_t>(y1, 0), bottom = std::min(y2, bottomY);
        const int64_t lo = std::min(x1, x2), hi = std::max(x1, x2);
        if (lo >= 0 && hi <= right) return piece(x1, y1, dx, dy, top, bottom, dir);
        if (hi <= 0) return piece(0, 0, 0, 1, top, bottom, dir);
        if (lo >= right) return piece(right, 0, 0, 1, top, bottom, dir);
        auto yAt = [&](int64_t x) {
            if (x == x1) return y1;
            if (x == x2) return y2;
            return y1 + ScaledDiv(x - x1, dy, dx, false);
        };
        auto xAt = [&](int64_t y) {
            if (y == y1) return x1;
            if (y == y2) return x2;
            return x1 + ScaledDiv(y - y1, dx, dy, false);
        };
        if (x1 <= x2) {
            int64_t leftY = top;
            if (lo < 0) {
                leftY = yAt(0);
                if (xAt(leftY) < 0) ++leftY;
            }
            leftY = std::min(leftY, bottom);
            if (top < leftY) {
                piece(0, 0, 0, 1, top, leftY, dir);
                top = leftY;
            }
            int64_t rightY = bottom;
            if (hi > right) {
                rightY = yAt(right);
                if (xAt(rightY) > right) --rightY;
            }
            rightY = std::max(rightY, top);
            if (bottom > rightY) {
                piece(right, 0, 0, 1, rightY, bottom, dir);
                bottom = rightY;
            }
        } else {
            int64_t rightY = top;
            if (hi > right) {
                rightY = yAt(right);
                if (xAt(rightY) > right) ++rightY;
            }
            rightY = std::min(rightY, bottom);
            if (top < rightY) {
                piece(right, 0, 0, 1, top, rightY, dir);
                top = rightY;
            }
            int64_t leftY = bottom;
            if (lo < 0) {
                leftY = yAt(0);
                if (xAt(leftY) < 0) --leftY;
            }
            leftY = std::max(leftY, top);
            if (bottom > leftY) {
                piece(0, 0, 0, 1, leftY, bottom, dir);
                bottom = leftY;
            }
        }
        if (top != bottom) piece(x1, y1, dx, dy, top, bottom, dir);
    };
    auto fixed = [](double v) { return static_cast<int64_t>(std::llround(v * kFixOne)); };
    int64_t sx = 0, sy = 0, cx = 0, cy = 0;
    bool open = false;
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
        const cairo_path_data_t& d = flat->data[i];
        switch (d.header.type) {
            case CAIRO_PATH_MOVE_TO:
                if (open) add(cx, cy, sx, sy);
                sx = cx = fixed(flat->data[i + 1].point.x);
                sy = cy = fixed(flat->data[i + 1].point.y);
                open = true;
                break;
            case CAIRO_PATH_LINE_TO: {
                const int64_t x = fixed(flat->data[i + 1].point.x);
                const int64_t y = fixed(flat->data[i + 1].point.y);
                if (open) add(cx, cy, x, y);
                cx = x, cy = y;
                break;
            }
            case CAIRO_PATH_CLOSE_PATH:
                if (open) add(cx, cy, sx, sy);
                cx = sx, cy = sy;
                break;
            default:
                break;
        }
    }
    if (open) add(cx, cy, sx, sy);
    cairo_path_destroy(flat);

    std::sort(edges.begin(), edges.end(),
              [](const FillEdge& a, const FillEdge& b) { return a.top < b.top; });
    const int mask = kind == Coverage::FillWinding ? ~0 : 1;
    // The edges crossing the row with their x there, kept in x order: from
    // one row to the next the order changes only where edges cross.
    struct Crossing {
        int64_t x;
        const FillEdge* e;
        bool operator<(const Crossing& o) const { return x < o.x; }
    };
    std::vector<Crossing> xs;
    size_t next = 0, prevStart = 0;
    bool prevRow = false;
    LONG y = edges.empty() ? h : edges[0].top;
    while (y < h) {
        xs.erase(std::remove_if(xs.begin(), xs.end(),
                                [y](const Crossing& c) { return c.e->bottom <= y; }),
                 xs.end());
        if (xs.empty() && next < edges.size() && edges[next].top > y) {
            y = edges[next].top;
            prevRow = false;
        }
        if (xs.empty() && next == edges.size()) break;
        for (Crossing& c : xs) c.x = c.e->X(y);
        for (size_t k = 1; k < xs.size(); ++k)
            for (size_t j = k; j > 0 && xs[j] < xs[j - 1]; --j) std::swap(xs[j], xs[j - 1]);
        const size_t old = xs.size();
        while (next < edges.size() && edges[next].top <= y) {
            xs.push_back(Crossing{edges[next].X(y), &edges[next]});
            ++next;
        }
        if (xs.size() > old) {
            std::sort(xs.begin() + static_cast<ptrdiff_t>(old), xs.end());
            std::inplace_merge(xs.begin(), xs.begin() + static_cast<ptrdiff_t>(old), xs.end());
        }
        // Upright edges alone give the same runs down to the next edge's
        // start or end.
        LONG until = next < edges.size() ? edges[next].top : h;
        bool upright = true;
        for (const Crossing& c : xs) {
            until = std::min(until, c.e->bottom);
            upright = upright && c.e->dx == 0;
        }
        const LONG rowEnd = upright ? until : y + 1;
        const size_t start = out.size();
        // Where any edge slants, a gap of one pixel between runs is filled,
        // as the fill fills it; a path of upright and level edges alone is
        // filled as the boxes it makes, gaps kept.
        const int64_t gap = slanted ? 1 : 0;
        int winding = 0;
        bool inRun = false;
        int64_t runStart = 0;
        for (size_t k = 0; k < xs.size(); ++k) {
            const int64_t x = RoundFixed(xs[k].x);
            winding += xs[k].e->dir;
            if ((winding & mask) == 0) {
                if (k + 1 < xs.size() && RoundFixed(xs[k + 1].x) <= x + gap) continue;
                const int64_t l = std::max<int64_t>(runStart, 0), r = std::min<int64_t>(x, w);
                if (inRun && l < r)
                    out.push_back(RECTL{area.left + static_cast<LONG>(l), area.top + y,
                                        area.left + static_cast<LONG>(r), area.top + rowEnd});
                inRun = false;
            } else if (!inRun) {
                runStart = x;
                inRun = true;
            }
        }
        // Runs that repeat the row above lengthen its rectangles.
        const size_t runs = out.size() - start;
        bool same = prevRow && runs > 0 && runs == start - prevStart;
        for (size_t k = 0; same && k < runs; ++k)
            same = out[prevStart + k].left == out[start + k].left &&
                   out[prevStart + k].right == out[start + k].right;
        if (same) {
            out.resize(start);
            for (size_t k = prevStart; k < start; ++k) out[k].bottom = area.top + rowEnd;
        } else {
            prevStart = start;
        }
        prevRow = runs > 0;
        if (out.size() > maxRects) {
            out.clear();
            return false;
        }
        y = rowEnd;
    }
    return true;
}

namespace {

RECTL DrawArea(SURFOBJ* pso, CLIPOBJ* pco, const RECTL& bounds) {
    RECTL a = Intersect(bounds, RECTL{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy});
    if (pco && pco->iDComplexity != DC_TRIVIAL) a = Intersect(a, pco->rclBounds);
    return a;
}

// The set pixels of a 1-bit coverage mask over `area` as rectangles in
// surface coordinates: a run per row, runs of equal extent in adjacent rows
// joined.
std::vector<RECTL> CoverageRects(SURFOBJ* mask, const RECTL& area) {
    std::vector<RECTL> out;
    std::vector<size_t> open, next;
    const LONG w = area.right - area.left, h = area.bottom - area.top;
    for (LONG y = 0; y < h; ++y) {
        const BYTE* row = static_cast<const BYTE*>(mask->pvScan0) + y * mask->lDelta;
        auto set = [&](LONG x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; };
        next.clear();
        size_t o = 0;
        for (LONG x = 0; x < w;) {
            if (!set(x)) {
                ++x;
                continue;
            }
            LONG end = x + 1;
            while (end < w && set(end)) ++end;
            const LONG left = area.left + x, right = area.left + end, top = area.top + y;
            while (o < open.size() && out[open[o]].left < left) ++o;
            if (o < open.size() && out[open[o]].left == left && out[open[o]].right == right) {
                out[open[o]].bottom = top + 1;
                next.push_back(open[o]);
            } else {
                out.push_back(RECTL{left, top, right, top + 1});
                next.push_back(out.size() - 1);
            }
            x = end;
        }
        open.swap(next);
    }
    return out;
}

// The clip a fill's coverage makes, with figures: the fill's own, cut by the
// clip's (its path's, or its region's outline), so that a driver can make
// the shape its printer's clip and fill it once. Null, `region` untouched,
// when they cannot be had.
ClipRef FillClipShape(Path* fill, ULONG rule, CLIPOBJ* pco, const RECTL& area, Region& region) {
    std::vector<std::vector<POINTFIX>> figures = CutFigures(FlattenPath(fill), area);
    if (pco && pco->iDComplexity == DC_COMPLEX) {
        // The area lies within any simpler clip already.
        const Clip* c = LookupClip(pco);
        if (!c || !c->shape || c->pathless) return nullptr;
        std::vector<std::vector<POINTFIX>> cut;
        ULONG cutRule = FP_ALTERNATEMODE;
        if (!CutFiguresByClip(figures, rule, *c->shape, c->offset, region, &cut, &cutRule))
            return nullptr;
        return MakePathClip(std::move(region), std::move(cut), cutRule);
    }
    return MakePathClip(std::move(region), std::move(figures), rule);
}

// A device surface gets the coverage as its clip, painted with the brush
// alone. A mask whose clear pixels keep the destination cannot be told to
// a driver that draws a brush only as a whole rectangle (its transparency
// is the brush's own, not the mask's): the whole area would be filled.
// A hatch's background rop goes with it: the brush's own lines are the mask
// a driver applies when the two differ. The coverage of a fill (`fill`,
// filled by `rule`) keeps the fill's figures where the clip's can be had.
// -1 when the driver does not take the call.
int PaintCoverageAsClip(SURFOBJ* pso, CLIPOBJ* pco, const RECTL& area, SURFOBJ* mask, BRUSHOBJ* pbo,
                        POINTL* org, BYTE rop3, BYTE backRop3, Path* fill = nullptr,
                        ULONG rule = FP_ALTERNATEMODE) {
    const std::vector<RECTL> allowed = ClipRects(pco, pso, area);
    const std::vector<RECTL> covered = CoverageRects(mask, area);
    // Too many pieces to intersect: the masked path stays.
    if (covered.size() * std::max<size_t>(allowed.size(), 1) > (size_t{1} << 22)) return -1;
    Region region;
    for (const RECTL& c : covered)
        for (const RECTL& a : allowed) {
            const RECTL x = Intersect(c, a);
            if (!IsEmpty(x)) region.push_back(x);
        }
    if (region.empty()) return TRUE;
    // The region is taken only when the figures are had.
    ClipRef shape = fill ? FillClipShape(fill, rule, pco, area, region) : nullptr;
    if (!shape) shape = MakeRegionClip(std::move(region));
    CLIPOBJ* co =
        CreateClip(shape, POINTL{0, 0}, RECTL{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
    if (!co) return -1;
    RECTL target = co->rclBounds;
    const BOOL done = DriverBitBlt(pso, nullptr, nullptr, co, nullptr, &target, nullptr, nullptr,
                                   pbo, org, static_cast<ROP4>(rop3 | (backRop3 << 8)));
    DeleteClip(co);
    return done ? TRUE : -1;
}

BOOL PaintCoverage(SURFOBJ* pso, Path* p, Coverage kind, CLIPOBJ* pco, XFORMOBJ* pxo,
                   const LINEATTRS* la, BRUSHOBJ* pbo, POINTL* org, MIX mix) {
    LONG pad = 2;
    if (kind == Coverage::Stroke && la && (la->fl & LA_GEOMETRIC)) {
        double w = la->elWidth.e * PenScale(pxo);
        double miter = la->eMiterLimit > 1 ? la->eMiterLimit : 10.0;
        // A pen far wider than any surface only needs to cover the surface.
        double grow = w * std::max(1.0, miter);
        if (!(grow < (1 << 20))) grow = 1 << 20;
        pad += static_cast<LONG>(std::ceil(grow)) + 1;
    }
    RECTL area = DrawArea(pso, pco, PathDeviceBounds(p, pad));
    if (IsEmpty(area)) return TRUE;
    // The coverage is drawn a pixel past the clip's bounds on every side: a
    // shape's point cut by the mask's edge would mark a pixel the same
    // shape drawn over a wider mask leaves clear. The clip still bounds
    // what is painted.
    area = Intersect(RECTL{area.left - 1, area.top - 1, area.right + 1, area.bottom + 1},
                     RECTL{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy});
    TempBitmap m(area.right - area.left, area.bottom - area.top, BMF_1BPP);
    if (!m || !PathCoverage(p, kind, pxo, la, area, m.so)) return FALSE;
    const BYTE fore = Rop3FromRop2(mix & 0xFF);
    // A mix without a background takes its foreground there too.
    const ULONG backMix = (mix >> 8) & 0xFF;
    const BYTE back = backMix ? Rop3FromRop2(backMix) : fore;
    // A hatch's lines take the foreground mix and the room between them the
    // background mix; a transparent background leaves the page alone there.
    const Brush* b = LookupBrush(pbo);
    const bool hatch = b && b->pattern && pbo->iSolidColor == 0xFFFFFFFF && b->hatch < HS_DDI_MAX;
    // A fill's whole coverage keeps its figures; the parts a hatch is split
    // into below do not.
    Path* fill = kind == Coverage::Stroke ? nullptr : p;
    const ULONG rule = kind == Coverage::FillWinding ? FP_WINDINGMODE : FP_ALTERNATEMODE;
    auto paint = [&](SURFOBJ* mask, BYTE rop3, Path* whole) -> BOOL {
        if (!HasBits(pso)) {
            const int painted =
                PaintCoverageAsClip(pso, pco, area, mask, pbo, org, rop3, rop3, whole, rule);
            if (painted >= 0) return painted;
        }
        return Compose(pso, pco, area, mask, nullptr, pbo, org, static_cast<ROP4>(0xAA00 | rop3));
    };
    if (hatch && back != fore && !HasBits(pso)) {
        const int painted =
            PaintCoverageAsClip(pso, pco, area, m.so, pbo, org, fore, back, fill, rule);
        if (painted >= 0) return painted;
    }
    if (!hatch || back == fore) return paint(m.so, fore, fill);
    TempBitmap between(area.right - area.left, area.bottom - area.top, BMF_1BPP);
    if (!between) return FALSE;
    const POINTL o = org ? *org : POINTL{0, 0};
    for (LONG y = area.top; y < area.bottom; ++y)
        for (LONG x = area.left; x < area.right; ++x) {
            if (!ReadPixel(m.so, x - area.left, y - area.top)) continue;
            const LONG hx = static_cast<LONG>(((int64_t{x} - o.x) % 8 + 8) % 8);
            const LONG hy = static_cast<LONG>(((int64_t{y} - o.y) % 8 + 8) % 8);
            if (HatchBit(b->hatch, hx, hy)) continue;
            WritePixel(m.so, x - area.left, y - area.top, 0);
            WritePixel(between.so, x - area.left, y - area.top, 1);
        }
    if (!paint(m.so, fore, nullptr)) return FALSE;
    return back == 0xAA ? TRUE : paint(between.so, back, nullptr);
}

}  // namespace
}  // namespace winplat::engine

using namespace winplat::engine;

WINPLAT_API BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo,
                             POINTL* pptlBrushOrg, MIX mix, FLONG flOptions) {
    Path* p = LookupPath(ppo);
    if (!LookupSurface(pso) || !p || !pbo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return PaintCoverage(
        pso, p, (flOptions & FP_WINDINGMODE) ? Coverage::FillWinding : Coverage::FillAlternate, pco,
        nullptr, nullptr, pbo, pptlBrushOrg, mix);
}

WINPLAT_API BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                               BRUSHOBJ* pbo, POINTL* pptlBrushOrg, LINEATTRS* plineattrs,
                               MIX mix) {
    Path* p = LookupPath(ppo);
    if (!LookupSurface(pso) || !p || !pbo || !plineattrs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return PaintCoverage(pso, p, Coverage::Stroke, pco, pxo, plineattrs, pbo, pptlBrushOrg, mix);
}

WINPLAT_API BOOL EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                                      BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                                      POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions) {
    if (!EngFillPath(pso, ppo, pco, pboFill, pptlBrushOrg, mixFill, flOptions)) return FALSE;
    return EngStrokePath(pso, ppo, pco, pxo, pboStroke, pptlBrushOrg, plineattrs,
                         R2_COPYPEN | (R2_COPYPEN << 8));
}

WINPLAT_API BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2,
                           LONG y2, RECTL* /*prclBounds*/, MIX mix) {
    if (!LookupSurface(pso) || !pbo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Path p;
    Figure f;
    f.start = POINTFIX{x1 * 16, y1 * 16};
    f.segments.push_back({false, {POINTFIX{x2 * 16, y2 * 16}}});
    p.figures.push_back(f);
    LINEATTRS la{};
    return PaintCoverage(pso, &p, Coverage::Stroke, pco, nullptr, &la, pbo, nullptr, mix);
}

WINPLAT_API BOOL PATHOBJ_bCutToBox(PATHOBJ* ppo, const RECTFX* box, FLONG fl, FIX cycle,
                                   PATHOBJ** ppoCut) {
    Path* p = LookupPath(ppo);
    if (ppoCut) *ppoCut = nullptr;
    if (!p || !box || !ppoCut || (fl != PCB_FILL && fl != PCB_STROKE) || cycle < 0 ||
        box->xLeft > box->xRight || box->yTop > box->yBottom) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DBox b{box->xLeft / 16.0, box->yTop / 16.0, box->xRight / 16.0, box->yBottom / 16.0};
    bool any = false;
    for (const Figure& f : p->figures) any = any || ReachesPast(f, b, 0, 0);
    if (!any) return TRUE;
    PATHOBJ* out = EngCreatePath();
    if (!out) return FALSE;
    auto fix = [](const DPt& q) {
        return POINTFIX{static_cast<FIX>(std::lround(q.x * 16)),
                        static_cast<FIX>(std::lround(q.y * 16))};
    };
    bool ok = true;
    auto add = [&](const std::vector<DPt>& pts, bool close) {
        if (pts.empty()) return;
        ok = ok && PATHOBJ_bMoveTo(out, fix(pts[0]));
        std::vector<POINTFIX> rest;
        for (size_t i = 1; i < pts.size(); ++i) rest.push_back(fix(pts[i]));
        if (!rest.empty())
            ok = ok && PATHOBJ_bPolyLineTo(out, rest.data(), static_cast<ULONG>(rest.size()));
        if (close) ok = ok && PATHOBJ_bCloseFigure(out);
    };
    for (const Figure& f : p->figures) {
        if (!ok) break;
        if (!ReachesPast(f, b, 0, 0)) {
            ok = PATHOBJ_bMoveTo(out, f.start);
            for (const auto& s : f.segments) {
                auto* pts = const_cast<POINTFIX*>(s.points.data());
                const ULONG n = static_cast<ULONG>(s.points.size());
                if (ok && n)
                    ok = s.bezier ? PATHOBJ_bPolyBezierTo(out, pts, n)
                                  : PATHOBJ_bPolyLineTo(out, pts, n);
            }
            if (ok && f.closed) ok = PATHOBJ_bCloseFigure(out);
            continue;
        }
        std::vector<DPt> poly = FlatFigure(f, b, 0, 0);
        if (fl == PCB_FILL) {
            CutToBox(poly, b);
            add(poly, true);
        } else {
            for (const auto& piece : CutStrokeToBox(poly, f.closed, b, cycle / 16.0))
                add(piece, false);
        }
    }
    if (!ok) {
        EngDeletePath(out);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    *ppoCut = out;
    return TRUE;
}

namespace winplat::engine {

// Each figure closed, as a fill takes it, with cairo's flattening at the
// tolerance the engine fills with; points kept in 28.4, not rounded to pixels.
std::vector<std::vector<POINTFIX>> FlattenFigures(PATHOBJ* po) {
    Path* p = LookupPath(po);
    if (!p) return {};
    return FlattenPath(p);
}

std::vector<std::vector<POINTFIX>> FlattenPath(Path* p) {
    std::vector<std::vector<POINTFIX>> out;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(s);
    for (const Figure& f : p->figures) {
        Path one;
        one.figures.push_back(f);
        cairo_new_path(cr);
        BuildCairoPath(cr, &one, 0, 0);
        cairo_path_t* path = cairo_copy_path_flat(cr);
        std::vector<POINTFIX> poly;
        for (int i = 0; path && i < path->num_data; i += path->data[i].header.length) {
            const cairo_path_data_t& d = path->data[i];
            if (d.header.type != CAIRO_PATH_MOVE_TO && d.header.type != CAIRO_PATH_LINE_TO)
                continue;
            // Only the figure's first start counts: a close moves back to it.
            if (d.header.type == CAIRO_PATH_MOVE_TO && !poly.empty()) continue;
            const POINTFIX pt{static_cast<FIX>(std::lround(path->data[i + 1].point.x * 16)),
                              static_cast<FIX>(std::lround(path->data[i + 1].point.y * 16))};
            if (poly.empty() || pt.x != poly.back().x || pt.y != poly.back().y) poly.push_back(pt);
        }
        if (path) cairo_path_destroy(path);
        while (poly.size() > 1 && poly.back().x == poly.front().x &&
               poly.back().y == poly.front().y)
            poly.pop_back();
        if (poly.size() >= 3) out.push_back(std::move(poly));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return out;
}

}  // namespace winplat::engine
