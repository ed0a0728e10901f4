// The engine's clip, path, brush, colour-translation and transform objects.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <map>
#include <set>

#include "internal.h"

namespace winplat::engine {

namespace {
// The lock guards the set and the magic check in Lookup, not the use of an object afterwards.
// Lookup's pointer is used once the lock is released, so whoever deletes an object must know that
// no other thread still works with it.
std::mutex g_objLock;
std::set<void*>& Live() {
    // Never destroyed: objects are still deleted from exit handlers.
    static auto& s = *new std::set<void*>();
    return s;
}
// Stores the address of the engine record. The public structure is the record's first member, so
// the pointer a driver hands back is this same address and can be looked up as it stands.
void Register(void* p) {
    std::lock_guard<std::mutex> g(g_objLock);
    Live().insert(p);
}
// Tells whether the address was still in the set. The delete functions free an object only on
// true, so of two deletes of one object a single one goes through.
bool Unregister(void* p) {
    std::lock_guard<std::mutex> g(g_objLock);
    return Live().erase(p) != 0;
}
// Membership is tested before the pointer is dereferenced: an address not in the set is only
// compared, never read. The magic then tells the kinds apart, since one set holds clips, paths,
// brushes, translations and transforms together. Null, an unknown address and a record of another
// kind give null.
template <typename T>
T* Lookup(void* p, uint32_t magic) {
    if (!p) return nullptr;
    std::lock_guard<std::mutex> g(g_objLock);
    if (!Live().count(p)) return nullptr;
    T* t = static_cast<T*>(p);
    return t->magic == magic ? t : nullptr;
}
}  // namespace

Clip* LookupClip(CLIPOBJ* co) {
    return Lookup<Clip>(co, kClipMagic);
}
Path* LookupPath(PATHOBJ* po) {
    return Lookup<Path>(po, kPathMagic);
}
Brush* LookupBrush(BRUSHOBJ* bo) {
    return Lookup<Brush>(bo, kBrushMagic);
}
Xlate* LookupXlate(XLATEOBJ* xo) {
    return Lookup<Xlate>(xo, kXlateMagic);
}
Xform* LookupXform(XFORMOBJ* xo) {
    return Lookup<Xform>(xo, kXformMagic);
}

// An empty result is turned into the zero rectangle, so a miss carries no crossed edges into later
// sums. Columns 0 to 10 against 20 to 30 would give left 20 and right 10; the caller gets 0, 0, 0,
// 0 instead and tests it with IsEmpty.
RECTL Intersect(const RECTL& a, const RECTL& b) {
    RECTL r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
    if (IsEmpty(r)) r = RECTL{0, 0, 0, 0};
    return r;
}

namespace {
// How much of a row of x intervals the rectangles crossing one band cover:
// a tree over the elementary intervals between the sorted x edges, each node
// counting the rectangles that cover all of its interval. A band's spans are
// read in time that grows with their number, not with the rectangles that
// make them, so a region of millions of rows costs what its edges cost.
class SpanCover {
  public:
    // The edges must come sorted and without duplicates, as the searches rely on it. Three edges
    // 0, 5, 10 make two leaves, [0, 5) and [5, 10); fewer than two edges make none. The root is
    // node 1 and the children of i are 2i and 2i + 1, for which four nodes a leaf suffice. The
    // initialisers read xs_ and leaves_, so the members must stay declared in this order.
    explicit SpanCover(std::vector<LONG> xs)
        : xs_(std::move(xs)), leaves_(xs_.size() > 1 ? xs_.size() - 1 : 0), nodes_(4 * leaves_) {}

    // Called with +1 when a rectangle enters the sweep and with -1 when it leaves. Both of its x
    // edges have to be among the constructor's, since Index finds the place of an edge and does
    // not make one.
    void Add(const RECTL& r, int delta) {
        const size_t a = Index(r.left), b = Index(r.right);
        if (a < b) Update(1, 0, leaves_, a, b, delta);
    }

    // The covered x ranges, left to right; ranges that touch are one.
    void Spans(std::vector<std::pair<LONG, LONG>>& out) const {
        out.clear();
        if (leaves_) Collect(1, 0, leaves_, out);
    }

  private:
    // The count is of rectangles recorded at this very node, not of those recorded at a parent or
    // child. The two flags sum up the node together with its children, so a reader that comes from
    // above needs nothing else.
    struct Node {
        int count = 0;
        bool full = false;  // all of the node's interval is covered
        bool any = false;   // some of it is
    };

    size_t Index(LONG x) const {
        return static_cast<size_t>(std::lower_bound(xs_.begin(), xs_.end(), x) - xs_.begin());
    }

    // Leaves [a, b) are split into the same nodes whatever the delta, so a later -1 takes back
    // exactly what the +1 put there. That is why counts need not be pushed down to the children.
    // On the way back up each visited node's flags are rebuilt from its count and its children.
    void Update(size_t node, size_t lo, size_t hi, size_t a, size_t b, int delta) {
        if (b <= lo || hi <= a) return;
        const size_t mid = lo + (hi - lo) / 2;
        if (a <= lo && hi <= b) {
            nodes_[node].count += delta;
        } else {
            Update(2 * node, lo, mid, a, b, delta);
            Update(2 * node + 1, mid, hi, a, b, delta);
        }
        Node& n = nodes_[node];
        if (n.count > 0) {
            n.full = n.any = true;
        } else if (hi - lo == 1) {
            // The leaf case has to come before the children are read: the children of a leaf can
            // lie past the end of nodes_.
            n.full = n.any = false;
        } else {
            n.full = nodes_[2 * node].full && nodes_[2 * node + 1].full;
            n.any = nodes_[2 * node].any || nodes_[2 * node + 1].any;
        }
    }

    // Bare subtrees are skipped and covered ones are taken whole, without going down to their
    // leaves. With edges 0, 1, 2, 3, 4 and [1, 3) covered, the range is found as [1, 2) under the
    // left child and [2, 3) under the right one; the second begins where the first ended, so they
    // join into one span.
    void Collect(size_t node, size_t lo, size_t hi, std::vector<std::pair<LONG, LONG>>& out) const {
        const Node& n = nodes_[node];
        if (!n.any) return;
        if (n.full) {
            if (!out.empty() && out.back().second == xs_[lo])
                out.back().second = xs_[hi];
            else
                out.push_back({xs_[lo], xs_[hi]});
            return;
        }
        const size_t mid = lo + (hi - lo) / 2;
        Collect(2 * node, lo, mid, out);
        Collect(2 * node + 1, mid, hi, out);
    }

    std::vector<LONG> xs_;
    size_t leaves_;
    std::vector<Node> nodes_;
};
}  // namespace

// The union of the rectangles as disjoint y-x banded rectangles: bands of
// equal spans that touch vertically are merged. A sweep down the sorted top
// and bottom edges keeps the rectangles crossing the current band.
std::vector<RECTL> NormalizeRegion(const std::vector<RECTL>& in) {
    // Both lists hold pointers into the input, one sorted by top and one by bottom, so no
    // rectangle is copied. Empty rectangles are left out first: the sweep depends on each top
    // lying above its bottom.
    std::vector<const RECTL*> byTop, byBottom;
    std::vector<LONG> xs;
    for (const RECTL& r : in) {
        if (IsEmpty(r)) continue;
        byTop.push_back(&r);
        xs.push_back(r.left);
        xs.push_back(r.right);
    }
    std::vector<RECTL> out;
    if (byTop.empty()) return out;
    byBottom = byTop;
    std::sort(byTop.begin(), byTop.end(),
              [](const RECTL* a, const RECTL* b) { return a->top < b->top; });
    std::sort(byBottom.begin(), byBottom.end(),
              [](const RECTL* a, const RECTL* b) { return a->bottom < b->bottom; });
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    SpanCover cover(std::move(xs));

    std::vector<std::pair<LONG, LONG>> spans, prevSpans;
    size_t prevStart = 0, nextTop = 0, nextBottom = 0;
    // Each band runs from one top or bottom edge to the next.
    LONG y0 = byTop.front()->top;
    // The rectangles 0,0,10,10 and 5,5,15,15 (left, top, right, bottom) give three bands: rows 0
    // to 5 with span 0 to 10, rows 5 to 10 with 0 to 15, and rows 10 to 15 with 5 to 15. The sweep
    // stops at each top and bottom, so a rectangle has been added before its bottom takes it out
    // again.
    while (nextBottom < byBottom.size()) {
        while (nextBottom < byBottom.size() && byBottom[nextBottom]->bottom <= y0)
            cover.Add(*byBottom[nextBottom++], -1);
        while (nextTop < byTop.size() && byTop[nextTop]->top <= y0) cover.Add(*byTop[nextTop++], 1);
        // Once the last bottom is passed nothing crosses the sweep any more and there is no next
        // edge to read.
        if (nextBottom == byBottom.size()) break;
        LONG y1 = byBottom[nextBottom]->bottom;
        if (nextTop < byTop.size()) y1 = std::min(y1, byTop[nextTop]->top);
        cover.Spans(spans);
        // Equal spans alone do not merge two bands, they must also touch. Rows 0 to 5 and 5 to 9
        // of one width become a single rectangle of rows 0 to 9. Across a gap the band between has
        // no spans, and as it becomes prevSpans the comparison fails for the band after it.
        const bool extend =
            !spans.empty() && spans == prevSpans && !out.empty() && out.back().bottom == y0;
        if (extend) {
            // The band above may consist of several rectangles, those from prevStart on, and each
            // of them grows to the new bottom so that they stay one band.
            for (size_t k = prevStart; k < out.size(); ++k) out[k].bottom = y1;
        } else {
            prevStart = out.size();
            for (const auto& s : spans) out.push_back(RECTL{s.first, y0, s.second, y1});
        }
        std::swap(prevSpans, spans);
        y0 = y1;
    }
    return out;
}

// Next already drops the spans that miss the area, so the cut made here leaves no empty rectangle.
// With bounds of 10 to 20, a span of 5 to 12 comes out as 10 to 12.
std::vector<RECTL> ClipRects(CLIPOBJ* co, const SURFOBJ* so, const RECTL& area) {
    std::vector<RECTL> out;
    ClipBands bands(co, so, area);
    const RECTL& b = bands.Bounds();
    ClipBands::Band band;
    while (bands.Next(band))
        for (const RECTL* s = band.first; s != band.last; ++s)
            out.push_back(RECTL{std::max(s->left, b.left), band.top, std::min(s->right, b.right),
                                band.bottom});
    return out;
}

// The surface must not be null, but the clip may be, which means the whole surface. Where the
// bounds come out empty both pointers stay null and the first call of Next answers false.
ClipBands::ClipBands(CLIPOBJ* co, const SURFOBJ* so, const RECTL& area) {
    bounds_ = Intersect(area, RECTL{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy});
    if (co && co->iDComplexity != DC_TRIVIAL) bounds_ = Intersect(bounds_, co->rclBounds);
    if (IsEmpty(bounds_)) return;
    // Only a complex clip has rectangles to walk; for a rectangle clip the cut by rclBounds above
    // has done the work. A complex CLIPOBJ that LookupClip does not know is also treated as its
    // bounds.
    Clip* c = co && co->iDComplexity == DC_COMPLEX ? LookupClip(co) : nullptr;
    if (!c) {
        one_ = bounds_;
        // The walk points at a member of this object, so a copy of a ClipBands would still refer
        // to the rectangle of the one it was copied from.
        p_ = &one_;
        end_ = p_ + 1;
        return;
    }
    // Bands run down the page: the walk starts at the first that reaches the area.
    const LONG top = bounds_.top;
    // Bottoms do not fall along banded rectangles, so the search by bottom is valid. A band that
    // begins above the area but reaches into it is kept, and Next cuts its top.
    p_ = std::upper_bound(c->begin(), c->end(), top,
                          [](LONG y, const RECTL& r) { return y < r.bottom; });
    end_ = c->end();
}

// Moves on to the next band that has both rows and spans in the bounds. Gallop needs tests that
// stay true once they are true: within a band the lefts and rights rise, and beyond it the top has
// changed for good. The returned pointers lead into the clip's own rectangles, or into one_, and
// are valid as long as those are.
bool ClipBands::Next(Band& b) {
    while (p_ != end_ && p_->top < bounds_.bottom) {
        const LONG top = p_->top;
        const RECTL* bandEnd = Gallop(p_, end_, [top](const RECTL& r) { return r.top != top; });
        const LONG left = bounds_.left, right = bounds_.right;
        b.first = Gallop(p_, bandEnd, [left](const RECTL& r) { return r.right > left; });
        b.last = Gallop(b.first, bandEnd, [right](const RECTL& r) { return r.left >= right; });
        b.top = std::max(top, bounds_.top);
        b.bottom = std::min(p_->bottom, bounds_.bottom);
        // The walk moves past the band before the band is judged, so one with no span in the area
        // is skipped instead of being read again.
        p_ = bandEnd;
        if (b.first != b.last && b.top < b.bottom) return true;
    }
    p_ = end_;
    return false;
}

// No region means a trivial clip of the bounds. With a region the bounds play no part: the area
// passed on is the widest there is, so no rectangle is left out for lying outside it.
CLIPOBJ* CreateClip(const Region* region, const RECTL& bounds) {
    if (!region) return CreateClip(ClipRef{}, POINTL{0, 0}, bounds);
    return CreateClip(MakeRegionClip(*region), POINTL{0, 0},
                      RECTL{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
}

// The kept clip is shared, not copied: a band takes only the rectangles that
// reach it, found by their rows, so a clip of millions of rectangles costs
// each band what lies in it.
CLIPOBJ* CreateClip(const ClipRef& shape, POINTL offset, const RECTL& area) {
    return CreateClip(shape, offset, area, nullptr);
}

CLIPOBJ* CreateClip(const ClipRef& shape, POINTL offset, const RECTL& area, const RECTL& target) {
    return CreateClip(shape, offset, area, &target);
}

namespace {
// The part of a clip's rectangles (y-x banded, in surface pixels) that lies
// in `cut`: its bounds, and whether it is the part of one rectangle. Band by
// band, each band's spans found by their ends, so a drawing costs the rows
// it reaches, not every rectangle in them.
struct ClipPart {
    RECTL bounds{0, 0, 0, 0};
    size_t rects = 0;  // rectangles that meet the cut, counted up to 2
};
// The rectangles must be y-x banded. One rectangle with columns 0 to 100 and rows 0 to 100,
// against a cut of 90,10,120,20, gives the bounds 90,10,100,20 and a count of 1.
ClipPart PartIn(const RECTL* p, const RECTL* end, const RECTL& cut) {
    ClipPart part;
    while (p != end && p->top < cut.bottom) {
        const LONG top = p->top, bottom = p->bottom;
        const RECTL* bandEnd = Gallop(p, end, [top](const RECTL& r) { return r.top != top; });
        const LONG left = cut.left, right = cut.right;
        const RECTL* first = Gallop(p, bandEnd, [left](const RECTL& r) { return r.right > left; });
        const RECTL* last =
            Gallop(first, bandEnd, [right](const RECTL& r) { return r.left >= right; });
        p = bandEnd;
        const LONG t = std::max(top, cut.top), b = std::min(bottom, cut.bottom);
        if (first == last || t >= b) continue;
        // Spans run left to right without overlapping, so the first one's left and the last one's
        // right are the band's extremes and those between need no look.
        const RECTL span{std::max(first->left, cut.left), t, std::min((last - 1)->right, cut.right),
                         b};
        if (part.rects == 0) {
            part.bounds = span;
        } else {
            part.bounds.left = std::min(part.bounds.left, span.left);
            part.bounds.right = std::max(part.bounds.right, span.right);
            // Bands come in order down the page: the top was settled by the first band that met
            // the cut, and a later one can only lower the bottom.
            part.bounds.bottom = b;
        }
        // The caller tells apart none, one and more, so the count stops at 2. With exactly one the
        // bounds are a filled rectangle and not merely a box around several.
        part.rects = std::min<size_t>(2, part.rects + static_cast<size_t>(last - first));
    }
    return part;
}
}  // namespace

CLIPOBJ* CreateClip(const ClipRef& shape, POINTL offset, const RECTL& area, const RECTL* target) {
    // A drawing sees only the part of the clip on the surface that meets its
    // target.
    const RECTL cut = target ? Intersect(area, *target) : area;
    auto* c = new Clip();
    // No shape stands for no clip. The object then shows the whole area, and the target is not
    // applied to it.
    if (!shape) {
        c->co.iDComplexity = DC_TRIVIAL;
        c->co.iFComplexity = FC_RECT;
        c->co.rclBounds = area;
        c->own.push_back(area);
        c->first = c->own.data();
        c->count = 1;
        // Equal trivial clips keep one identity, apart from any other clip's.
        c->co.iUniq = TrivialClipIdentity(area);
    } else {
        c->shape = shape;
        c->offset = offset;
        // The subtraction is made in 64 bits and clamped, so an edge at the end of the range stays
        // there: a left of INT32_MIN moved by an offset of 100 remains INT32_MIN instead of
        // wrapping round to a large positive number.
        auto move = [&](const RECTL& r) {
            return RECTL{static_cast<LONG>(
                             std::clamp<int64_t>(int64_t{r.left} - offset.x, INT32_MIN, INT32_MAX)),
                         static_cast<LONG>(
                             std::clamp<int64_t>(int64_t{r.top} - offset.y, INT32_MIN, INT32_MAX)),
                         static_cast<LONG>(std::clamp<int64_t>(int64_t{r.right} - offset.x,
                                                               INT32_MIN, INT32_MAX)),
                         static_cast<LONG>(std::clamp<int64_t>(int64_t{r.bottom} - offset.y,
                                                               INT32_MIN, INT32_MAX))};
        };
        const Region& all = shape->rects;
        // Bands run down the page, so both the tops and the bottoms rise
        // along the rectangles.
        const int64_t top = int64_t{cut.top} + offset.y, bottom = int64_t{cut.bottom} + offset.y;
        // The cut is shifted into the kept clip's coordinates instead of moving the rectangles
        // first. For a band at offset 1000, its rows 0 to 100 are looked for as rows 1000 to 1100,
        // and two binary searches give the run of rectangles that reach them.
        auto from = std::upper_bound(all.begin(), all.end(), top,
                                     [](int64_t y, const RECTL& r) { return y < r.bottom; });
        auto to = std::lower_bound(from, all.end(), bottom,
                                   [](const RECTL& r, int64_t y) { return r.top < y; });
        if (offset.x == 0 && offset.y == 0) {
            // Not moved: the kept rectangles themselves, not a copy.
            c->first = all.data() + (from - all.begin());
            // This run is cut by rows only, as it must stay one stretch of the kept array.
            // Rectangles to the left or right of the cut are still in it and drop out where a
            // reader cuts to its own area.
            c->count = static_cast<size_t>(to - from);
        } else {
            for (auto it = from; it != to; ++it) {
                // A moved clip is copied anyway, so rectangles beside the cut are left out here.
                // The comparison is made in 64 bits in the kept clip's coordinates, before move
                // can clamp anything.
                if (int64_t{it->right} <= int64_t{cut.left} + offset.x ||
                    int64_t{it->left} >= int64_t{cut.right} + offset.x)
                    continue;
                c->own.push_back(move(*it));
            }
            // The pointer is taken after the last push_back, since growing the vector may move its
            // storage. The vector must not change from here on.
            c->first = c->own.data();
            c->count = c->own.size();
        }
        const size_t n = all.size();
        c->co.rclBounds = n ? move(shape->bounds) : RECTL{0, 0, 0, 0};
        // The count is that of the whole kept clip, not of the run found above. A clip without
        // rectangles becomes a rectangle clip with empty bounds, which enumerates nothing.
        c->co.iDComplexity = n <= 1 ? DC_RECT : DC_COMPLEX;
        c->co.iFComplexity = n <= 1 ? FC_RECT : n <= 4 ? FC_RECT4 : FC_COMPLEX;
        if (target) {
            // Bounds, complexity and rectangles are those of the part that
            // meets the drawing: a target inside one rectangle of the clip
            // needs no clip, one that meets none leaves nothing to enumerate,
            // a clip of one rectangle stays a rectangle. A clip of more stays
            // complex for a target it cuts, even where only one of its
            // rectangles meets it: a driver keeps the clip it has sent for
            // the next drawing under it, where a rectangle clip would make it
            // send the clip again. The identity, the figures and the whole
            // clip's complexity stay the clip's own.
            c->cut = cut;
            const ClipPart part = IsEmpty(cut) ? ClipPart{} : PartIn(c->begin(), c->end(), cut);
            // Take a clip rectangle 0,0,100,100. A cut of 10,10,20,20 lies inside it, so the part
            // equals the cut and the clip becomes trivial. A cut of 90,10,120,20 leaves
            // 90,10,100,20, which still has to be clipped. A cut starting at column 200 meets
            // nothing.
            if (part.rects == 0) {
                c->co.rclBounds = RECTL{0, 0, 0, 0};
                c->co.iDComplexity = DC_RECT;
                c->count = 0;
            } else if (part.rects == 1 && std::memcmp(&part.bounds, &cut, sizeof cut) == 0) {
                c->co.rclBounds = cut;
                c->co.iDComplexity = DC_TRIVIAL;
            } else {
                c->co.rclBounds = part.bounds;
                c->co.iDComplexity = n == 1 ? DC_RECT : DC_COMPLEX;
            }
        }
        c->co.iUniq =
            offset.x == 0 && offset.y == 0 ? shape->uniq : MovedClipIdentity(*shape, offset);
    }
    // A clip made from a path is kept as its figures too; any clip enumerates
    // its rectangles.
    c->co.iMode = shape && shape->hasPath ? TC_PATHOBJ : TC_RECTANGLES;
    Register(c);
    return &c->co;
}

// An unknown or null pointer is ignored. The object leaves the set before it is freed, so a lookup
// that comes later no longer finds its address.
void DeleteClip(CLIPOBJ* co) {
    Clip* c = LookupClip(co);
    if (c && Unregister(c)) {
        c->magic = 0;
        delete c;
    }
}

// The switch also makes CLIPOBJ_bGetPathBounds answer FALSE, so the path and its bounds are
// withheld together.
void SetClipPathless(CLIPOBJ* co, bool pathless) {
    if (Clip* c = LookupClip(co)) c->pathless = pathless;
}

// ---------------------------------------------------------------------------
// Paths

namespace {
// Coordinates have four fraction bits, so a whole pixel is a multiple of 16. The test holds below
// zero too: -16 & 15 is 0, while -8 & 15 is 8. The result is added to counters as 0 or 1.
bool OffGrid(const POINTFIX& p) {
    return (p.x & 15) || (p.y & 15);
}
}  // namespace

// Rebuilds the flags and counters from nothing, for a path whose figures were filled in directly,
// as CopyPath does. A Bézier takes three points and a line one, so a segment of six Bézier points
// and one of two line points count as four curves. A path without points counts as whole pixels,
// as in EngCreatePath.
void Path::Update() {
    po.fl = 0;
    po.cCurves = 0;
    offGrid = 0;
    for (const Figure& f : figures) {
        offGrid += OffGrid(f.start);
        for (const auto& s : f.segments) {
            if (s.bezier) po.fl |= PO_BEZIERS;
            po.cCurves += static_cast<ULONG>(s.bezier ? s.points.size() / 3 : s.points.size());
            for (const auto& p : s.points) offGrid += OffGrid(p);
        }
    }
    if (offGrid == 0) po.fl |= PO_ALL_INTEGERS;
}

// Building a path figure by figure costs what each figure holds, not what
// the whole path holds so far: a clip of many rectangles is one figure each.
void Path::AddedStart(const POINTFIX& start) {
    offGrid += OffGrid(start);
    if (offGrid) po.fl &= ~static_cast<FLONG>(PO_ALL_INTEGERS);
}

// To be called once for the points just stored. The off-grid count must match the points the path
// holds, because PATHOBJ_bMoveTo takes a replaced start out of it again and restores
// PO_ALL_INTEGERS when it reaches 0.
void Path::AddedPoints(const POINTFIX* points, size_t n, bool bezier) {
    for (size_t i = 0; i < n; ++i) offGrid += OffGrid(points[i]);
    if (offGrid) po.fl &= ~static_cast<FLONG>(PO_ALL_INTEGERS);
    if (bezier) po.fl |= PO_BEZIERS;
    po.cCurves += static_cast<ULONG>(bezier ? n / 3 : n);
}

namespace {
// The box takes in the control points of curves. A Bézier lies within the hull of its points, so
// the box holds the curve but may be larger than it. The first point starts the box; starting from
// zeros would pull the origin into it. A path without figures gives zeros.
RECTFX FixBounds(const Path* p) {
    RECTFX b{0, 0, 0, 0};
    bool any = false;
    auto add = [&](const POINTFIX& pt) {
        if (!any) {
            b = RECTFX{pt.x, pt.y, pt.x, pt.y};
            any = true;
            return;
        }
        b.xLeft = std::min(b.xLeft, pt.x);
        b.yTop = std::min(b.yTop, pt.y);
        b.xRight = std::max(b.xRight, pt.x);
        b.yBottom = std::max(b.yBottom, pt.y);
    };
    for (const Figure& f : p->figures) {
        add(f.start);
        for (const auto& s : f.segments)
            for (const auto& pt : s.points) add(pt);
    }
    return b;
}
}  // namespace

RECTL PathDeviceBounds(Path* p, LONG pad) {
    RECTFX b = FixBounds(p);
    // Left and top round down and right and bottom round up, with one pixel more at the far sides.
    // Fixed x values from 8 to 40, which is 0.5 to 2.5 pixels, give columns 0 to 4 with no
    // padding: 8 >> 4 is 0 and (40 + 15) >> 4 is 3, plus 1.
    return RECTL{(b.xLeft >> 4) - pad, (b.yTop >> 4) - pad, ((b.xRight + 15) >> 4) + 1 + pad,
                 ((b.yBottom + 15) >> 4) + 1 + pad};
}

// The shift is in whole pixels, so it is multiplied by 16 for the fixed-point coordinates. The
// copy takes no part of the source's enumeration and is not open: a line added to it begins a new
// figure.
PATHOBJ* CopyPath(PATHOBJ* po, LONG dx, LONG dy) {
    Path* src = LookupPath(po);
    if (!src) return nullptr;
    auto* p = new Path();
    p->figures = src->figures;
    FIX fx = dx * 16, fy = dy * 16;
    for (Figure& f : p->figures) {
        f.start.x += fx;
        f.start.y += fy;
        for (auto& s : f.segments)
            for (auto& pt : s.points) {
                pt.x += fx;
                pt.y += fy;
            }
    }
    p->batch = src->batch;
    p->Update();
    Register(p);
    return &p->po;
}

// The records are cut up in PATHOBJ_vEnumStart, so a new size takes effect with the next
// enumeration and not in one already running.
void SetPathEnumBatch(PATHOBJ* po, ULONG points) {
    if (Path* p = LookupPath(po)) p->batch = points;
}

// ---------------------------------------------------------------------------
// Brushes

namespace {
ULONG g_brushUniq = 1;
Brush* NewBrush() {
    auto* b = new Brush();
    Register(b);
    (void)g_brushUniq;
    return b;
}
// The copy belongs to the caller. It has the source's format, so pixel values go over without
// translation, and it is stored top-down whichever way the source runs. A surface without readable
// bits gives null.
HSURF CopySurface(HSURF h) {
    Surface* s = LookupSurface(h);
    if (!s || !HasBits(&s->so)) return nullptr;
    HSURF c = reinterpret_cast<HSURF>(
        EngCreateBitmap(s->so.sizlBitmap, 0, s->so.iBitmapFormat, BMF_TOPDOWN, nullptr));
    Surface* d = LookupSurface(c);
    if (!d) return nullptr;
    for (LONG y = 0; y < s->so.sizlBitmap.cy; ++y)
        for (LONG x = 0; x < s->so.sizlBitmap.cx; ++x)
            WritePixel(&d->so, x, y, ReadPixel(&s->so, x, y));
    return c;
}
}  // namespace

BRUSHOBJ* CreateSolidBrush(ULONG iSolidColor) {
    Brush* b = NewBrush();
    b->bo.iSolidColor = iSolidColor;
    return &b->bo;
}

// Pattern and mask are copied, so the caller may delete its own surfaces. The translation is
// neither copied nor freed by the brush and has to outlive it.
BRUSHOBJ* CreatePatternBrush(HSURF pattern, HSURF mask, XLATEOBJ* xlate) {
    HSURF p = CopySurface(pattern);
    if (!p) return nullptr;
    Brush* b = NewBrush();
    b->bo.iSolidColor = 0xFFFFFFFF;
    b->pattern = p;
    b->mask = mask ? CopySurface(mask) : nullptr;
    b->xlate = xlate;
    b->hatch = 0xFFFFFFFF;  // not a hatch: a pattern
    return &b->bo;
}

// Expects x and y within 0 to 7. HS_FDIAGONAL runs from (0, 0) to (7, 7) and HS_BDIAGONAL from (7,
// 0) to (0, 7). The default draws both diagonals and also catches values out of range, so a caller
// has to check the style itself, as CreateHatchBrush does.
bool HatchBit(ULONG hatch, LONG x, LONG y) {
    switch (hatch) {
        case HS_HORIZONTAL:
            return y == 4;
        case HS_VERTICAL:
            return x == 4;
        case HS_FDIAGONAL:
            return x == y;
        case HS_BDIAGONAL:
            return x == 7 - y;
        case HS_CROSS:
            return x == 4 || y == 4;
        default:
            return x == y || x == 7 - y;
    }
}

BRUSHOBJ* CreateHatchBrush(ULONG hatch, ULONG fore, ULONG back) {
    if (hatch >= HS_DDI_MAX) return nullptr;
    HSURF p =
        reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{8, 8}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr));
    Surface* s = LookupSurface(p);
    if (!s) return nullptr;
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) WritePixel(&s->so, x, y, HatchBit(hatch, x, y) ? 1 : 0);
    Brush* b = NewBrush();
    b->bo.iSolidColor = 0xFFFFFFFF;
    b->pattern = p;
    b->hatch = hatch;
    // Line pixels are stored as 1 in the pattern, so entry 1 has to be the foreground and entry 0
    // the background.
    ULONG table[2] = {back, fore};
    b->xlate = CreateXlateTable(table, 2);
    b->ownsXlate = true;
    return &b->bo;
}

// On success the brush owns the tile and DeleteBrush deletes it. It gets no translation: the tile
// already holds target pixels, and Xl passes values through when the translation is null.
BRUSHOBJ* CreateTileBrush(HSURF tile, ULONG hatch) {
    if (!LookupSurface(tile)) return nullptr;
    Brush* b = NewBrush();
    b->bo.iSolidColor = 0xFFFFFFFF;
    b->pattern = tile;
    b->hatch = hatch;
    return &b->bo;
}

BRUSHOBJ* CreateHalftoneBrush(const HalftoneScreen& s, ULONG rgb, ULONG black, ULONG white,
                              bool ditherRequest) {
    // The cell depends on the colour's luminance alone, so two colours of one level get the same
    // pattern.
    HSURF p = MakeHalftoneCell(s, ScreenLevel(rgb));
    if (!p) return nullptr;
    Brush* b = NewBrush();
    b->bo.iSolidColor = 0xFFFFFFFF;
    b->pattern = p;
    // The colour is masked to three bytes so that whatever its high byte holds cannot mix with the
    // request bits above it.
    b->hatch = ditherRequest ? (RB_DITHERCOLOR | (rgb & 0xFFFFFF)) : 0xFFFFFFFF;
    ULONG table[2] = {black, white};
    b->xlate = CreateXlateTable(table, 2);
    b->ownsXlate = true;
    return &b->bo;
}

// Frees what the brush owns: its pattern, its mask, and the translation only where the brush made
// it itself. A translation lent to CreatePatternBrush stays with its owner.
void DeleteBrush(BRUSHOBJ* bo) {
    Brush* b = LookupBrush(bo);
    if (!b || !Unregister(b)) return;
    if (b->pattern) EngDeleteSurface(b->pattern);
    if (b->mask) EngDeleteSurface(b->mask);
    if (b->ownsXlate) DeleteXlate(b->xlate);
    b->magic = 0;
    delete b;
}

ULONG BrushRealizeCount(BRUSHOBJ* bo) {
    Brush* b = LookupBrush(bo);
    return b ? b->realizeCount : 0;
}

ULONG BrushPixel(Brush* b, LONG x, LONG y, const POINTL& origin) {
    // The value 0xFFFFFFFF marks a brush with a pattern. The second test covers a solid brush
    // whose colour happens to equal the marker: without a pattern its colour is returned all the
    // same.
    if (b->bo.iSolidColor != 0xFFFFFFFF || !b->pattern) return b->bo.iSolidColor;
    Surface* p = LookupSurface(b->pattern);
    if (!p) return 0;
    LONG w = p->so.sizlBitmap.cx, h = p->so.sizlBitmap.cy;
    // The remainder keeps the sign of the left side, so it is made positive before use: x = -3
    // with origin 0 and width 8 gives -3, then 5, and the tile goes on evenly to the left of its
    // origin. The difference is taken in 64 bits so that it cannot overflow.
    LONG px = static_cast<LONG>(((static_cast<int64_t>(x) - origin.x) % w + w) % w);
    LONG py = static_cast<LONG>(((static_cast<int64_t>(y) - origin.y) % h + h) % h);
    return Xl(b->xlate, ReadPixel(&p->so, px, py));
}

}  // namespace winplat::engine

using namespace winplat::engine;

// ---------------------------------------------------------------------------
// Clip enumeration

WINPLAT_API ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL /*bAll*/, ULONG /*iType*/, ULONG iDirection,
                                     ULONG cLimit) {
    // Builds the whole list anew on each call, which also starts a running enumeration over. A
    // clip that is not complex is its bounds, and empty bounds give a count of 0.
    Clip* c = LookupClip(pco);
    if (!c) return 0xFFFFFFFF;
    c->order.clear();
    if (pco->iDComplexity != DC_COMPLEX) {
        if (!IsEmpty(pco->rclBounds)) c->order.push_back(pco->rclBounds);
    } else {
        // The rectangles of the part the drawing meets.
        for (const RECTL& r : *c) {
            const RECTL part = Intersect(r, c->cut);
            if (!IsEmpty(part)) c->order.push_back(part);
        }
    }
    // Rectangles of one band share their top, also after the cut, so sorting by top and then by
    // left keeps bands together. CD_LEFTDOWN, for example, goes through the bands from the top
    // down and through each one from right to left.
    auto byTopAsc = [](bool leftAsc) {
        return [leftAsc](const RECTL& a, const RECTL& b) {
            if (a.top != b.top) return a.top < b.top;
            return leftAsc ? a.left < b.left : a.left > b.left;
        };
    };
    auto byTopDesc = [](bool leftAsc) {
        return [leftAsc](const RECTL& a, const RECTL& b) {
            if (a.top != b.top) return a.top > b.top;
            return leftAsc ? a.left < b.left : a.left > b.left;
        };
    };
    switch (iDirection) {
        case CD_LEFTDOWN:
            std::sort(c->order.begin(), c->order.end(), byTopAsc(false));
            break;
        case CD_RIGHTUP:
            std::sort(c->order.begin(), c->order.end(), byTopDesc(true));
            break;
        case CD_LEFTUP:
            std::sort(c->order.begin(), c->order.end(), byTopDesc(false));
            break;
        default:
            std::sort(c->order.begin(), c->order.end(), byTopAsc(true));
            break;
    }
    c->next = 0;
    ULONG n = static_cast<ULONG>(c->order.size());
    // A count above the limit is reported as 0xFFFFFFFF, but the list is ready all the same: with
    // a limit of 2 and three rectangles CLIPOBJ_bEnum still delivers the three.
    if (cLimit != 0 && n > cLimit) return 0xFFFFFFFF;
    return n;
}

WINPLAT_API BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
    Clip* c = LookupClip(pco);
    if (!c || !pul || cj < sizeof(ULONG)) return FALSE;
    auto* er = reinterpret_cast<ENUMRECTS*>(pul);
    // The rectangles follow the ULONG count, which is why the check above asks for at least that
    // much. A buffer of 36 bytes holds (36 - 4) / 16 = 2 rectangles.
    size_t cap = (cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
    size_t n = std::min(cap, c->order.size() - std::min(c->next, c->order.size()));
    for (size_t i = 0; i < n; ++i) er->arcl[i] = c->order[c->next + i];
    er->c = static_cast<ULONG>(n);
    // TRUE means that more rectangles follow. The last batch therefore comes with FALSE, and a
    // caller has to use the count in the buffer before it acts on the result.
    c->next += n;
    // A buffer with no room for a rectangle ends the enumeration rather than
    // promising more that can never be delivered.
    return cap > 0 && c->next < c->order.size();
}

WINPLAT_API PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* pco) {
    Clip* c = LookupClip(pco);
    if (!c || c->pathless) return nullptr;
    // Each call makes a new path that the caller owns and gives back with EngDeletePath. An empty
    // clip yields a path without figures, not null.
    PATHOBJ* po = EngCreatePath();
    if (pco->iDComplexity == DC_COMPLEX && c->shape) {
        const auto figures = ShapeFigures(*c->shape);
        // Figures are kept in the clip's own coordinates and in fixed point, so the pixel offset
        // is multiplied by 16 before it is taken off.
        const FIX dx = c->offset.x * 16, dy = c->offset.y * 16;
        std::vector<POINTFIX> pts;
        for (const auto& f : *figures) {
            if (f.size() < 2) continue;
            PATHOBJ_bMoveTo(po, POINTFIX{f[0].x - dx, f[0].y - dy});
            pts.clear();
            for (size_t i = 1; i < f.size(); ++i) pts.push_back(POINTFIX{f[i].x - dx, f[i].y - dy});
            PATHOBJ_bPolyLineTo(po, pts.data(), static_cast<ULONG>(pts.size()));
            PATHOBJ_bCloseFigure(po);
        }
        return po;
    }
    const RECTL& r = pco->rclBounds;
    if (!IsEmpty(r)) {
        PATHOBJ_bMoveTo(po, POINTFIX{r.left * 16, r.top * 16});
        POINTFIX pts[3] = {{r.right * 16, r.top * 16},
                           {r.right * 16, r.bottom * 16},
                           {r.left * 16, r.bottom * 16}};
        PATHOBJ_bPolyLineTo(po, pts, 3);
        PATHOBJ_bCloseFigure(po);
    }
    return po;
}

WINPLAT_API ULONG CLIPOBJ_iFillMode(CLIPOBJ* pco) {
    Clip* c = LookupClip(pco);
    if (!c) return 0;
    // Only a clip made from a path has a fill mode of its own. Region outlines and plain
    // rectangles are reported as alternate.
    return pco->iDComplexity == DC_COMPLEX && c->shape && c->shape->hasPath ? c->shape->fillMode
                                                                            : FP_ALTERNATEMODE;
}

WINPLAT_API BOOL CLIPOBJ_bGetPathBounds(CLIPOBJ* pco, RECTFX* prcfx) {
    Clip* c = LookupClip(pco);
    if (!c || c->pathless || !prcfx) return FALSE;
    *prcfx = RECTFX{0, 0, 0, 0};
    const FIX dx = c->offset.x * 16, dy = c->offset.y * 16;
    if (pco->iDComplexity == DC_COMPLEX && c->shape && c->shape->hasPath) {
        const RECTFX& b = c->shape->pathBounds;
        if (!c->shape->figures.empty())
            *prcfx = RECTFX{b.xLeft - dx, b.yTop - dy, b.xRight - dx, b.yBottom - dy};
        return TRUE;
    }
    // A region's path is the outline of all of it, whatever part of it a
    // drawing meets.
    if (pco->iDComplexity == DC_COMPLEX && c->shape) {
        const RECTL& r = c->shape->bounds;
        // Pixel edges are scaled in 64 bits and clamped, because a pixel position beyond about 134
        // million no longer fits the fixed-point range: 200,000,000 times 16 is 3.2 thousand
        // million.
        auto fix = [](int64_t v, LONG off) {
            return static_cast<FIX>(std::clamp<int64_t>((v - off) * 16, INT32_MIN, INT32_MAX));
        };
        if (!IsEmpty(r))
            *prcfx = RECTFX{fix(r.left, c->offset.x), fix(r.top, c->offset.y),
                            fix(r.right, c->offset.x), fix(r.bottom, c->offset.y)};
        return TRUE;
    }
    // An outline runs along the region's pixel edges; a rectangle is its bounds.
    const RECTL& r = pco->rclBounds;
    if (!IsEmpty(r)) *prcfx = RECTFX{r.left * 16, r.top * 16, r.right * 16, r.bottom * 16};
    return TRUE;
}

// ---------------------------------------------------------------------------
// Paths

WINPLAT_API PATHOBJ* EngCreatePath() {
    auto* p = new Path();
    // A path without points has none off the grid, so the flag starts set and is cleared when the
    // first off-grid point is added.
    p->po.fl = PO_ALL_INTEGERS;
    Register(p);
    return &p->po;
}

WINPLAT_API void EngDeletePath(PATHOBJ* ppo) {
    Path* p = LookupPath(ppo);
    if (p && Unregister(p)) {
        p->magic = 0;
        delete p;
    }
}

WINPLAT_API BOOL PATHOBJ_bMoveTo(PATHOBJ* ppo, POINTFIX ptfx) {
    Path* p = LookupPath(ppo);
    if (!p) return FALSE;
    // Two moves in a row make one figure: the second start replaces the first. Moving to x = 8 and
    // then to x = 16 takes the off-grid count from 1 back to 0. If the open figure already has
    // segments it is left as it is, unclosed, and a new one begins.
    if (p->open && p->figures.back().segments.empty()) {
        // The start it replaces counts no more; with no point off the grid
        // left the path is whole pixels again.
        p->offGrid -= OffGrid(p->figures.back().start);
        if (p->offGrid == 0) p->po.fl |= PO_ALL_INTEGERS;
        p->figures.back().start = ptfx;
    } else {
        p->figures.emplace_back();
        p->figures.back().start = ptfx;
    }
    p->open = true;
    p->AddedStart(ptfx);
    return TRUE;
}

namespace {
// Shared by lines and curves. Bézier points come in threes, two controls and an end, the start
// being where the figure stands, so any other count is refused before the path is touched.
BOOL AddSegment(PATHOBJ* ppo, POINTFIX* pts, ULONG n, bool bezier) {
    Path* p = LookupPath(ppo);
    if (!p || !pts || n == 0 || (bezier && n % 3) || n > (1u << 24)) return FALSE;
    if (!p->open) {
        // A figure starts where the previous one began (after a close) or at the origin.
        POINTFIX start = p->figures.empty() ? POINTFIX{0, 0} : p->figures.back().start;
        p->figures.emplace_back();
        p->figures.back().start = start;
        p->open = true;
        p->AddedStart(start);
    }
    auto& segs = p->figures.back().segments;
    // Points of the same kind join the last segment, so many short calls leave one run in the
    // figure rather than a segment for each call.
    if (!segs.empty() && segs.back().bezier == bezier)
        segs.back().points.insert(segs.back().points.end(), pts, pts + n);
    else
        segs.push_back({bezier, std::vector<POINTFIX>(pts, pts + n)});
    p->AddedPoints(pts, n, bezier);
    return TRUE;
}
}  // namespace

WINPLAT_API BOOL PATHOBJ_bPolyLineTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx) {
    return AddSegment(ppo, pptfx, cptfx, false);
}

WINPLAT_API BOOL PATHOBJ_bPolyBezierTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx) {
    return AddSegment(ppo, pptfx, cptfx, true);
}

WINPLAT_API BOOL PATHOBJ_bCloseFigure(PATHOBJ* ppo) {
    Path* p = LookupPath(ppo);
    if (!p || !p->open) return FALSE;
    // The closed figure stays last in the list, where AddSegment reads its start for a line that
    // follows without a move.
    p->figures.back().closed = true;
    p->open = false;
    return TRUE;
}

WINPLAT_API void PATHOBJ_vEnumStart(PATHOBJ* ppo) {
    Path* p = LookupPath(ppo);
    if (!p) return;
    // The records hold their own copies of the points. Pointers given out by PATHOBJ_bEnum end
    // with the next start of an enumeration or with the path.
    p->records.clear();
    p->next = 0;
    for (const Figure& f : p->figures) {
        size_t firstRec = p->records.size();
        bool first = true;
        // Cuts one segment into records. The figure's start goes into its first record and counts
        // against the batch: with a batch of 4, six line points become a record of the start and
        // three points and a second one of three points.
        auto emit = [&](bool bezier, const POINTFIX* pts, size_t n) {
            size_t limit = p->batch ? p->batch : n + 1;
            if (bezier) limit = std::max<size_t>(3, limit / 3 * 3);
            size_t i = 0;
            // The test of first lets a figure without segments through the loop once, so its start
            // point is still enumerated.
            while (i < n || first) {
                PathRecord r;
                r.flags = bezier ? PD_BEZIERS : 0;
                if (first) {
                    r.flags |= PD_BEGINSUBPATH;
                    r.points.push_back(f.start);
                    first = false;
                    if (bezier && p->batch) {
                        // The start point travels alone so every Bézier record holds whole curves.
                        r.flags &= ~static_cast<FLONG>(PD_BEZIERS);
                        p->records.push_back(std::move(r));
                        continue;
                    }
                }
                // The room is at least one point, so each pass makes progress even with a batch of
                // 1, where the first record holds the start and one more point.
                size_t room = limit > r.points.size() ? limit - r.points.size() : 1;
                if (bezier) room = std::max<size_t>(3, room / 3 * 3);
                size_t take = std::min(room, n - i);
                for (size_t k = 0; k < take; ++k) r.points.push_back(pts[i + k]);
                i += take;
                p->records.push_back(std::move(r));
            }
        };
        if (f.segments.empty()) {
            emit(false, nullptr, 0);
        } else {
            for (const auto& s : f.segments) emit(s.bezier, s.points.data(), s.points.size());
        }
        // The end flags go on afterwards, since which record is a figure's last is known only when
        // its segments have been cut up.
        if (p->records.size() > firstRec) {
            p->records.back().flags |= PD_ENDSUBPATH;
            if (f.closed) p->records.back().flags |= PD_CLOSEFIGURE;
        }
    }
}

WINPLAT_API BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
    Path* p = LookupPath(ppo);
    if (!p || !ppd) return FALSE;
    if (p->next >= p->records.size()) {
        ppd->flags = 0;
        ppd->count = 0;
        ppd->pptfx = nullptr;
        return FALSE;
    }
    // As with clips, the result says whether more follow. Of two records the first returns TRUE
    // and the second FALSE with its data filled in; a call after that gives a count of 0.
    PathRecord& r = p->records[p->next++];
    ppd->flags = r.flags;
    ppd->count = static_cast<ULONG>(r.points.size());
    ppd->pptfx = r.points.data();
    return p->next < p->records.size();
}

WINPLAT_API void PATHOBJ_vGetBounds(PATHOBJ* ppo, RECTFX* prectfx) {
    if (!prectfx) return;
    Path* p = LookupPath(ppo);
    *prectfx = p ? FixBounds(p) : RECTFX{0, 0, 0, 0};
}

// ---------------------------------------------------------------------------
// Brushes

WINPLAT_API PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
    Brush* b = LookupBrush(pbo);
    if (!b || cj == 0 || cj > (1u << 28)) return nullptr;
    try {
        // The memory is zeroed, belongs to the brush and goes with it. A further call reuses the
        // same vector, so the pointer from an earlier one must not be used afterwards. A failed
        // allocation is turned into null here so that no exception reaches the driver.
        b->realized.assign(cj, 0);
    } catch (...) {
        return nullptr;
    }
    pbo->pvRbrush = b->realized.data();
    return pbo->pvRbrush;
}

WINPLAT_API PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
    Brush* b = LookupBrush(pbo);
    if (!b) return pbo ? pbo->pvRbrush : nullptr;
    // A realization is made on first use and then kept: later calls return the same pointer. A
    // brush without a pattern has nothing to realize, so the driver is not asked.
    if (pbo->pvRbrush) return pbo->pvRbrush;
    if (!b->pattern) return nullptr;
    DriverRealizeBrush(b);
    // The result of the driver call is not looked at. What counts is whether a pointer has been
    // set, and null tells the caller that there is none.
    return pbo->pvRbrush;
}

WINPLAT_API ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) {
    return pbo ? pbo->iSolidColor : 0xFFFFFFFF;
}

// ---------------------------------------------------------------------------
// Colour translation

namespace winplat::engine {

ULONG g_xlateUniq = 1;

// The entries are copied, so the caller's array may go away. pulXlate points into the copy, which
// must not be resized while drivers can see the pointer. An empty table and one of more than 65536
// entries are refused.
XLATEOBJ* CreateXlateTable(const ULONG* table, ULONG count) {
    if (!table || count == 0 || count > 65536) return nullptr;
    auto* x = new Xlate();
    x->xo.iUniq = g_xlateUniq++;
    x->table.assign(table, table + count);
    x->xo.flXlate = XO_TABLE;
    x->xo.cEntries = count;
    x->xo.pulXlate = x->table.data();
    Register(x);
    return &x->xo;
}

// The table holds finished target pixels and rgb the colours they stand for, so both arrays need
// count entries. Screening takes the colours, other drawing the table.
XLATEOBJ* CreateXlateOfColours(const ULONG* table, const ULONG* rgb, ULONG count, HPALETTE target) {
    Palette* d = LookupPalette(target);
    XLATEOBJ* xo = rgb && d ? CreateXlateTable(table, count) : nullptr;
    if (Xlate* x = LookupXlate(xo)) {
        x->src.mode = PAL_INDEXED;
        for (ULONG i = 0; i < count; ++i) x->src.colors.push_back(rgb[i] & 0xFFFFFF);
        x->dst = *d;
        x->hasSrc = x->hasDst = true;
        x->screenSource = true;
    }
    return xo;
}

XLATEOBJ* CreateXlate(HPALETTE source, HPALETTE target) {
    Palette* s = LookupPalette(source);
    Palette* d = LookupPalette(target);
    if (!s || !d) return nullptr;
    auto* x = new Xlate();
    x->xo.iUniq = g_xlateUniq++;
    // Both palettes are copied, so the translation does not depend on the handles afterwards.
    x->src = *s;
    x->dst = *d;
    x->hasSrc = x->hasDst = true;
    // The source and target type words are left 0: drivers must not rely on them.
    Register(x);
    if (s->mode == PAL_INDEXED) {
        // RgbToPixel reaches the target palette through LookupXlate, which knows this object only
        // because it is already registered. Filled in before that, the table would come from the
        // fallback for a format and not from the palette.
        x->table.resize(s->colors.size());
        for (size_t i = 0; i < s->colors.size(); ++i)
            x->table[i] = RgbToPixel(s->colors[i], 0, &x->xo);
        x->xo.flXlate = XO_TABLE;
        x->xo.cEntries = static_cast<ULONG>(x->table.size());
        x->xo.pulXlate = x->table.data();
    } else if (s->mode == d->mode && s->mode != PAL_BITFIELDS) {
        // Two direct palettes of one mode have the same byte order, so pixels pass unchanged.
        // Bitfields are left out because their masks may differ. With neither flag set,
        // XLATEOBJ_iXlate works out each colour from the two palettes.
        x->xo.flXlate = XO_TRIVIAL;
    }
    if (d->mode == PAL_INDEXED && d->colors.size() == 2) x->xo.flXlate |= XO_TO_MONO;
    return &x->xo;
}

XLATEOBJ* CreateXlateToMono(HPALETTE source, HPALETTE target, ULONG background) {
    XLATEOBJ* xo = CreateXlate(source, target);
    if (Xlate* x = LookupXlate(xo)) {
        // The flags are replaced, not added to: with XO_TABLE gone a Translator calls
        // XLATEOBJ_iXlate for each pixel and so reaches the background test. The public pointer is
        // cleared before the table it pointed into.
        x->xo.flXlate = XO_TO_MONO;
        x->xo.cEntries = 0;
        x->xo.pulXlate = nullptr;
        x->table.clear();
        x->monoByBackground = true;
        x->background = background & 0xFFFFFF;
    }
    return xo;
}

void DeleteXlate(XLATEOBJ* xo) {
    Xlate* x = LookupXlate(xo);
    if (x && Unregister(x)) {
        x->magic = 0;
        delete x;
    }
}

namespace {
// Scales a field to 0 .. 255. With the mask 0x07E0 the shift is 5 and the maximum 63, so a pixel
// of 0x0400 holds 32 and gives 32 * 255 / 63 = 129. An empty mask returns first, since counting
// its trailing zeros is undefined.
ULONG FromBitfields(ULONG v, ULONG mask) {
    if (!mask) return 0;
    int shift = __builtin_ctz(mask);
    ULONG max = mask >> shift;
    return max ? ((v & mask) >> shift) * 255 / max : 0;
}
ULONG ToBitfields(ULONG c, ULONG mask) {
    if (!mask) return 0;
    int shift = __builtin_ctz(mask);
    ULONG max = mask >> shift;
    // The division comes before the shift, and 127 rounds it to the nearest step. A level of 129
    // in a field with maximum 63 gives (8127 + 127) / 255 = 32, the field value that FromBitfields
    // turns into 129.
    return ((c * max + 127) / 255 << shift) & mask;
}
ULONG PaletteToRgb(const Palette& p, ULONG v) {
    switch (p.mode) {
        case PAL_INDEXED:
            // An index past the palette reads as black.
            return v < p.colors.size() ? p.colors[v] & 0xFFFFFF : 0;
        case PAL_RGB:
            return v & 0xFFFFFF;
        case PAL_BGR:
            return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
        case PAL_BITFIELDS:
            return FromBitfields(v, p.red) | (FromBitfields(v, p.green) << 8) |
                   (FromBitfields(v, p.blue) << 16);
        default:
            return v & 0xFFFFFF;
    }
}
ULONG RgbToPalette(const Palette& p, ULONG rgb) {
    ULONG r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
    switch (p.mode) {
        case PAL_INDEXED: {
            // The nearest entry has the smallest sum of squared differences. Between black and
            // white, 0x808080 is 3 * 128 * 128 = 49152 from black and 3 * 127 * 127 = 48387 from
            // white, so it becomes white. The strict comparison leaves ties to the lower index,
            // and an empty palette gives 0.
            ULONG best = 0;
            long bestD = LONG_MAX;
            for (size_t i = 0; i < p.colors.size(); ++i) {
                ULONG c = p.colors[i];
                long dr = static_cast<long>(c & 0xFF) - r,
                     dg = static_cast<long>((c >> 8) & 0xFF) - g,
                     db = static_cast<long>((c >> 16) & 0xFF) - b;
                long d = dr * dr + dg * dg + db * db;
                if (d < bestD) {
                    bestD = d;
                    best = static_cast<ULONG>(i);
                }
            }
            return best;
        }
        case PAL_RGB:
            return rgb & 0xFFFFFF;
        case PAL_BGR:
            return (r << 16) | (g << 8) | b;
        case PAL_BITFIELDS:
            return ToBitfields(r, p.red) | ToBitfields(g, p.green) | ToBitfields(b, p.blue);
        default:
            return rgb & 0xFFFFFF;
    }
}
}  // namespace

ULONG Xl(XLATEOBJ* xo, ULONG v) {
    return xo ? XLATEOBJ_iXlate(xo, v) : v;
}
ULONG PaletteRgb(const Palette& p, ULONG pixel) {
    return PaletteToRgb(p, pixel);
}
ULONG PalettePixel(const Palette& p, ULONG rgb) {
    return RgbToPalette(p, rgb & 0xFFFFFF);
}

// Sorts the translation into a table read, a masked copy or a call for each pixel. The results
// have to agree with XLATEOBJ_iXlate, so a change to one belongs in both. The table is borrowed,
// and the translation must outlive this object.
Translator::Translator(XLATEOBJ* x) : xo(x) {
    if (!x) return;
    if (x->flXlate & XO_TABLE) {
        table = x->pulXlate;
        entries = table ? x->cEntries : 0;
        identity = false;
        if (!table) {
            // A table without entries translates everything to 0.
            static const ULONG zero = 0;
            table = &zero;
        }
        return;
    }
    if (x->flXlate & XO_TRIVIAL) {
        Xlate* t = LookupXlate(x);
        if (t && t->hasSrc && t->src.mode != PAL_INDEXED) mask = 0xFFFFFF;
        return;
    }
    identity = false;
}

// Without a palette a format is read the usual way: 1 bit black/white, 4 and
// 8 bits gray levels, 16 bits 5-6-5, 24 and 32 bits blue in the low byte.
ULONG PixelToRgb(ULONG pixel, ULONG format, XLATEOBJ* xo, bool source) {
    Xlate* x = LookupXlate(xo);
    // A palette on the side asked for decides over the format; the format is used only when there
    // is none.
    if (x && source && x->hasSrc) return PaletteToRgb(x->src, pixel);
    if (x && !source && x->hasDst) return PaletteToRgb(x->dst, pixel);
    switch (format) {
        case BMF_1BPP:
            return pixel ? 0xFFFFFF : 0;
        case BMF_4BPP:
            return (pixel & 15) * 17 * 0x010101;
        case BMF_8BPP:
            return (pixel & 255) * 0x010101;
        case BMF_16BPP: {
            Palette p;
            p.mode = PAL_BITFIELDS;
            p.red = 0xF800;
            p.green = 0x07E0;
            p.blue = 0x001F;
            return PaletteToRgb(p, pixel);
        }
        default:
            return ((pixel & 0xFF) << 16) | (pixel & 0xFF00) | ((pixel >> 16) & 0xFF);
    }
}

ULONG RgbToPixel(ULONG rgb, ULONG format, XLATEOBJ* xo) {
    Xlate* x = LookupXlate(xo);
    if (x && x->hasDst) return RgbToPalette(x->dst, rgb);
    ULONG r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
    ULONG lum = (r * 30 + g * 59 + b * 11) / 100;
    switch (format) {
        case BMF_1BPP:
            return lum >= 128 ? 1 : 0;
        case BMF_4BPP:
            // The reverse of the factor 17 used for reading: levels 0 to 255 fall to 0 to 15, and
            // 255 comes back as 15 * 17 = 255. The division rounds down, so 128 becomes 7.
            return lum / 17;
        case BMF_8BPP:
            return lum;
        case BMF_16BPP:
            return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        default:
            return (r << 16) | (g << 8) | b;
    }
}

// A ROP3 has a result bit for each combination of pattern, source and destination, at index 4P +
// 2S + D; a ROP2 has one for each P and D. The source is ignored, so each ROP2 bit lands in two
// places. For R2_COPYPEN, 13, v is binary 1100: the bits with P = 1 are set and the result is
// 0xF0.
BYTE Rop3FromRop2(ULONG r2) {
    ULONG v = (r2 - 1) & 0xF;
    BYTE rop = 0;
    for (int i = 0; i < 8; ++i) {
        int P = (i >> 2) & 1, D = i & 1;
        if ((v >> (P * 2 + D)) & 1) rop = static_cast<BYTE>(rop | (1 << i));
    }
    return rop;
}

}  // namespace winplat::engine

WINPLAT_API ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
    if (!pxlo) return iColor;
    Xlate* x = LookupXlate(pxlo);
    // Tested first, as a translation by background has neither a table nor the trivial flag and
    // would otherwise be matched against the target palette below.
    if (x && x->monoByBackground && x->hasSrc)
        return PaletteToRgb(x->src, iColor) == x->background ? 1 : 0;
    if (pxlo->flXlate & XO_TRIVIAL) {
        // Colours of direct palettes have three bytes.
        bool direct = x && x->hasSrc && x->src.mode != PAL_INDEXED;
        return direct ? iColor & 0xFFFFFF : iColor;
    }
    if (pxlo->flXlate & XO_TABLE) {
        // The public fields are enough here, so a table still works for an XLATEOBJ that
        // LookupXlate does not know. An index past the end gives 0.
        if (pxlo->pulXlate && iColor < pxlo->cEntries) return pxlo->pulXlate[iColor];
        return 0;
    }
    if (x && x->hasSrc && x->hasDst) return RgbToPalette(x->dst, PaletteToRgb(x->src, iColor));
    return iColor;
}

WINPLAT_API ULONG* XLATEOBJ_piVector(XLATEOBJ* pxlo) {
    return pxlo && (pxlo->flXlate & XO_TABLE) ? pxlo->pulXlate : nullptr;
}

WINPLAT_API ULONG XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal) {
    Xlate* x = LookupXlate(pxlo);
    if (!x) return 0;
    const Palette* p = nullptr;
    if (iPal == XO_SRCPALETTE && x->hasSrc) p = &x->src;
    if ((iPal == XO_DESTPALETTE || iPal == XO_DESTDCPALETTE) && x->hasDst) p = &x->dst;
    if (p && (iPal == XO_SRCPALETTE || iPal == XO_DESTPALETTE || iPal == XO_DESTDCPALETTE)) {
        if (p->mode != PAL_INDEXED) return 0;
        // Without a buffer the answer is the number of colours, so a caller can ask for the size
        // first. With one, no more than cPal are copied: a palette of 256 and a cPal of 16 give
        // 16. Palettes that are not indexed have no colours to list and give 0.
        if (!pPal) return static_cast<ULONG>(p->colors.size());
        ULONG n = std::min<ULONG>(cPal, static_cast<ULONG>(p->colors.size()));
        std::copy_n(p->colors.begin(), n, pPal);
        return n;
    }
    const Palette* bf = iPal == XO_SRCBITFIELDS && x->hasSrc    ? &x->src
                        : iPal == XO_DESTBITFIELDS && x->hasDst ? &x->dst
                                                                : nullptr;
    // The three masks go out together or not at all, so a buffer for fewer than three gets
    // nothing.
    if (bf && bf->mode == PAL_BITFIELDS && pPal && cPal >= 3) {
        pPal[0] = bf->red;
        pPal[1] = bf->green;
        pPal[2] = bf->blue;
        return 3;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Transforms

namespace winplat::engine {
XFORMOBJ* CreateXform(const XFORML& m) {
    auto* x = new Xform();
    x->m = m;
    Register(x);
    return &x->xo;
}
void DeleteXform(XFORMOBJ* xo) {
    Xform* x = LookupXform(xo);
    if (x && Unregister(x)) {
        x->magic = 0;
        delete x;
    }
}
}  // namespace winplat::engine

WINPLAT_API ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform) {
    Xform* x = LookupXform(pxo);
    if (!x) return GX_IDENTITY;
    // The matrix is copied out whatever the answer is, but an unknown transform is reported as
    // identity with the caller's buffer left untouched.
    if (pxform) *pxform = x->m;
    const XFORML& m = x->m;
    // The tests run from the most general kind to the simplest, and the first that fits is the
    // answer: a matrix that doubles and also shifts is reported as GX_SCALE, so a caller must
    // still read the offsets.
    if (m.eM12 != 0 || m.eM21 != 0) return GX_GENERAL;
    if (m.eM11 != 1 || m.eM22 != 1) return GX_SCALE;
    if (m.eDx != 0 || m.eDy != 0) return GX_OFFSET;
    return GX_IDENTITY;
}

WINPLAT_API BOOL XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn,
                                      PVOID pvOut) {
    Xform* x = LookupXform(pxo);
    if (!x || !pvIn || !pvOut || cPoints == 0) return FALSE;
    double a = x->m.eM11, b = x->m.eM12, c = x->m.eM21, d = x->m.eM22, dx = x->m.eDx, dy = x->m.eDy;
    bool inverse = iMode == XF_INV_LTOL || iMode == XF_INV_FXTOL;
    if (inverse) {
        // A determinant of 0 means the matrix flattens the plane and has no inverse; the call
        // fails before anything is written.
        double det = a * d - b * c;
        if (det == 0) return FALSE;
        double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        // The offset is undone after the scaling, so it goes through the inverse matrix too.
        // Doubling with an offset of 10 takes 10 to 30; the inverse has a factor of 0.5 and an
        // offset of -5, and takes 30 back to 10. The new values are held apart until done because
        // each needs the old ones.
        double idx = -(dx * ia + dy * ic), idy = -(dx * ib + dy * id);
        a = ia;
        b = ib;
        c = ic;
        d = id;
        dx = idx;
        dy = idy;
    }
    // Fixed-point coordinates are sixteenths of a pixel. They appear as input for XF_INV_FXTOL and
    // as output for XF_LTOFX; the other modes work in whole units on both sides.
    double inScale = iMode == XF_INV_FXTOL ? 1.0 / 16 : 1.0;
    double outScale = iMode == XF_LTOFX ? 16.0 : 1.0;
    if (iMode > XF_INV_FXTOL) return FALSE;
    auto* in = static_cast<const POINTL*>(pvIn);
    // Results are gathered apart and copied at the end, so the output buffer may overlap the
    // input.
    std::vector<POINTL> out(cPoints);
    for (ULONG i = 0; i < cPoints; ++i) {
        double px = in[i].x * inScale, py = in[i].y * inScale;
        double ox = (px * a + py * c + dx) * outScale, oy = (px * b + py * d + dy) * outScale;
        out[i] = POINTL{static_cast<LONG>(std::lround(ox)), static_cast<LONG>(std::lround(oy))};
    }
    std::memcpy(pvOut, out.data(), cPoints * sizeof(POINTL));
    return TRUE;
}
