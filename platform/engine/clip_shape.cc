// Kept clips: a clip's region with the outline drivers are given for it. A
// clip made from a path keeps the path's own figures, cut as polygons by the
// rectangles that cut the clip; any other clip gives its region's outline,
// traced once and joined across rows. Both are built once per change of a
// clip and shared by every drawing and band under it.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>

#include <polyclipping/clipper.hpp>

#include "internal.h"
#include "winplat/engine_device.h"

namespace winplat::engine {

namespace {

// A hash over the values that make a clip: equal clips hash alike, in time
// that follows their size, with nothing kept but the result. A word a step
// (a multiply and a fold), since a clip with slanted edges has millions of
// rectangles and a byte a step was most of the cost of keeping one; the
// identity does not rest on it alone (equal hashes are confirmed by shape).
struct Hasher {
    uint64_t h = 1469598103934665603ull;
    void Add(int64_t v) {
        h = (h ^ static_cast<uint64_t>(v)) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 32;
    }
    void Add(LONG a, LONG b) {
        Add(static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) |
                                 static_cast<uint32_t>(b)));
    }
};

std::atomic<bool> g_hashAlike{false};

// Pixels far off any page are pinned so that their sixteenths stay in FIX.
FIX Sixteenths(LONG v) {
    return static_cast<FIX>(
        std::clamp<int64_t>(int64_t{v} * 16, -(int64_t{1} << 31) + 16, (int64_t{1} << 31) - 16));
}

RECTL BoundsOf(const Region& rects) {
    RECTL b{0, 0, 0, 0};
    bool any = false;
    for (const RECTL& r : rects) {
        if (IsEmpty(r)) continue;
        if (!any) {
            b = r;
            any = true;
            continue;
        }
        b = RECTL{std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right),
                  std::max(b.bottom, r.bottom)};
    }
    return b;
}

void Finish(ClipShape& s) {
    s.bounds = BoundsOf(s.rects);
    Hasher h;
    h.Add(static_cast<int64_t>(s.rects.size()));
    for (const RECTL& r : s.rects) {
        h.Add(r.left, r.top);
        h.Add(r.right, r.bottom);
    }
    h.Add(s.hasPath ? 1 : 0);
    if (s.hasPath) {
        h.Add(s.fillMode);
        bool any = false;
        for (const auto& f : s.figures) {
            h.Add(static_cast<int64_t>(f.size()));
            for (const POINTFIX& p : f) {
                h.Add(p.x, p.y);
                if (!any) {
                    s.pathBounds = RECTFX{p.x, p.y, p.x, p.y};
                    any = true;
                }
                s.pathBounds.xLeft = std::min(s.pathBounds.xLeft, p.x);
                s.pathBounds.yTop = std::min(s.pathBounds.yTop, p.y);
                s.pathBounds.xRight = std::max(s.pathBounds.xRight, p.x);
                s.pathBounds.yBottom = std::max(s.pathBounds.yBottom, p.y);
            }
        }
    }
    s.hash = g_hashAlike.load(std::memory_order_relaxed) ? 0x5EED : h.h;
}

// One side of the cut: keeps what lies inside `inside`, crossing points found
// on the line `at` of the axis the side cuts.
template <typename Inside, typename Cross>
void CutSide(const std::vector<POINTFIX>& in, std::vector<POINTFIX>& out, Inside inside,
             Cross cross) {
    out.clear();
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        const POINTFIX& p = in[i];
        const POINTFIX& q = in[(i + 1) % n];
        const bool pin = inside(p), qin = inside(q);
        if (pin) out.push_back(p);
        if (pin != qin) {
            const POINTFIX c = cross(p, q);
            if (out.empty() || out.back().x != c.x || out.back().y != c.y) out.push_back(c);
        }
    }
}

// The point where p-q meets the line v = at, where `a` reads the coordinate
// the line fixes and `b` the other; rounded to the nearest sixteenth.
FIX Meet(int64_t pa, int64_t pb, int64_t qa, int64_t qb, int64_t at) {
    // Coordinates span 32 bits, so their product may need 64 and more.
#ifdef __SIZEOF_INT128__
    const __int128 num = static_cast<__int128>(qb - pb) * (at - pa);
    const __int128 den = qa - pa;
    __int128 q = num / den, r = num % den;
    // Round half away from zero.
    if (2 * (r < 0 ? -r : r) >= (den < 0 ? -den : den)) q += ((num < 0) != (den < 0)) ? -1 : 1;
    return static_cast<FIX>(pb + static_cast<int64_t>(q));
#else
    // A 32-bit build has no 128-bit integers: the extended double's 64-bit
    // mantissa holds the product of any coordinates of a page.
    const long double q = static_cast<long double>(qb - pb) * (at - pa) / (qa - pa);
    return static_cast<FIX>(pb + static_cast<int64_t>(std::llround(q)));
#endif
}

}  // namespace

// Whether a region is already in the form NormalizeRegion gives: bands down
// the page, spans apart left to right, no two touching bands alike. Regions
// made by the platform mostly are, and a check costs less than a sort.
bool IsCanonicalRegion(const std::vector<RECTL>& r) {
    size_t bandStart = 0, prevStart = 0, prevCount = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        const RECTL& x = r[i];
        if (IsEmpty(x)) return false;
        if (i > bandStart && x.top == r[bandStart].top) {
            if (x.bottom != r[bandStart].bottom || x.left <= r[i - 1].right) return false;
            continue;
        }
        if (i > 0) {
            // A new band: below the last, and not the last again right under it.
            if (x.top < r[bandStart].bottom) return false;
            prevStart = bandStart;
            prevCount = i - bandStart;
        }
        bandStart = i;
        if (i > 0 && x.top == r[prevStart].bottom) {
            size_t n = 1;
            while (bandStart + n < r.size() && r[bandStart + n].top == x.top) ++n;
            bool same = n == prevCount;
            for (size_t k = 0; same && k < n; ++k)
                same = r[prevStart + k].left == r[bandStart + k].left &&
                       r[prevStart + k].right == r[bandStart + k].right;
            if (same) return false;
        }
    }
    return true;
}

std::vector<RECTL> CanonicalRegion(std::vector<RECTL> r) {
    if (IsCanonicalRegion(r)) return r;
    return NormalizeRegion(r);
}

// Identities. Each kept clip gets a number when it is built, unless an equal
// clip is kept already: then it shares that one's, so that a clip made
// again the same, while the first is still held, is known to drivers as the
// clip they have. Kept clips are found by their hash and confirmed equal by
// comparing them, so two different clips never share a number, whatever
// their hashes. The numbers run up to 2^31 - 1 (trivial clips take the
// upper half) before they come round again.
struct ClipIdentity {
    ULONG uniq = 0;
    std::mutex lock;
    std::map<std::pair<LONG, LONG>, ULONG> moved;  // by offset
};

namespace {

std::atomic<ULONG> g_nextIdentity{1};

ULONG NewIdentity() {
    ULONG id = g_nextIdentity.fetch_add(1, std::memory_order_relaxed) & 0x7FFFFFFF;
    while (id == 0) id = g_nextIdentity.fetch_add(1, std::memory_order_relaxed) & 0x7FFFFFFF;
    return id;
}

// The kept clips by hash, held weakly: a clip's entry goes when it does.
struct KeptClips {
    std::mutex lock;
    std::unordered_multimap<uint64_t, std::weak_ptr<const ClipShape>> byHash;
};
KeptClips& Kept() {
    static auto* k = new KeptClips;  // outlives every clip, even at exit
    return *k;
}

bool SameShape(const ClipShape& a, const ClipShape& b) {
    if (a.rects.size() != b.rects.size() || a.hasPath != b.hasPath) return false;
    for (size_t i = 0; i < a.rects.size(); ++i) {
        const RECTL &x = a.rects[i], &y = b.rects[i];
        if (x.left != y.left || x.top != y.top || x.right != y.right || x.bottom != y.bottom)
            return false;
    }
    if (!a.hasPath) return true;
    if (a.fillMode != b.fillMode || a.figures.size() != b.figures.size()) return false;
    for (size_t i = 0; i < a.figures.size(); ++i) {
        const auto &f = a.figures[i], &g = b.figures[i];
        if (f.size() != g.size()) return false;
        for (size_t k = 0; k < f.size(); ++k)
            if (f[k].x != g[k].x || f[k].y != g[k].y) return false;
    }
    return true;
}

void Forget(ClipShape* s) {
    {
        KeptClips& k = Kept();
        std::lock_guard<std::mutex> g(k.lock);
        auto [from, to] = k.byHash.equal_range(s->hash);
        while (from != to) from = from->second.expired() ? k.byHash.erase(from) : std::next(from);
    }
    delete s;
}

ClipRef Keep(ClipShape* raw) {
    std::shared_ptr<ClipShape> s(raw, Forget);
    // Clips found alive are let go only after the lock: the last hold of
    // one ends in Forget, which takes the lock.
    std::vector<ClipRef> seen;
    KeptClips& k = Kept();
    std::lock_guard<std::mutex> g(k.lock);
    auto [from, to] = k.byHash.equal_range(s->hash);
    for (auto it = from; it != to; ++it) {
        ClipRef other = it->second.lock();
        if (!other) continue;
        seen.push_back(other);
        if (other->identity && SameShape(*other, *s)) {
            s->identity = other->identity;
            s->uniq = other->uniq;
            return s;
        }
    }
    s->identity = std::make_shared<ClipIdentity>();
    s->identity->uniq = s->uniq = NewIdentity();
    k.byHash.emplace(s->hash, s);
    return s;
}

}  // namespace

void SetClipHashAlikeForTesting(bool alike) {
    g_hashAlike.store(alike, std::memory_order_relaxed);
}

ULONG MovedClipIdentity(const ClipShape& s, POINTL offset) {
    if (!s.identity) return s.uniq;
    ClipIdentity& id = *s.identity;
    std::lock_guard<std::mutex> g(id.lock);
    ULONG& moved = id.moved[{offset.x, offset.y}];
    if (!moved) moved = NewIdentity();
    return moved;
}

ULONG TrivialClipIdentity(const RECTL& area) {
    Hasher h;
    h.Add(area.left);
    h.Add(area.top);
    h.Add(area.right);
    h.Add(area.bottom);
    return static_cast<ULONG>(h.h ^ (h.h >> 32)) | 0x80000000u;
}

ClipRef MakeRegionClip(Region region) {
    auto* s = new ClipShape();
    s->rects = CanonicalRegion(std::move(region));
    Finish(*s);
    return Keep(s);
}

ClipRef MakePathClip(Region region, std::vector<std::vector<POINTFIX>> figures, ULONG fillMode) {
    auto* s = new ClipShape();
    s->rects = CanonicalRegion(std::move(region));
    s->figures = std::move(figures);
    s->hasPath = true;
    s->fillMode = fillMode == FP_WINDINGMODE ? FP_WINDINGMODE : FP_ALTERNATEMODE;
    Finish(*s);
    return Keep(s);
}

namespace {

// Polygons cut by a rectangle of 28.4 device space (sides included): the
// work of CutFigures, for bounds that need not be whole pixels.
std::vector<std::vector<POINTFIX>> CutFiguresFx(const std::vector<std::vector<POINTFIX>>& figures,
                                                FIX l, FIX t, FIX r, FIX b) {
    std::vector<std::vector<POINTFIX>> out;
    if (l >= r || t >= b) return out;
    std::vector<POINTFIX> a, c;
    for (const auto& f : figures) {
        if (f.size() < 3) continue;
        bool inside = true;
        for (const POINTFIX& p : f)
            if (p.x < l || p.x > r || p.y < t || p.y > b) {
                inside = false;
                break;
            }
        if (inside) {
            out.push_back(f);
            continue;
        }
        a = f;
        CutSide(
            a, c, [&](const POINTFIX& p) { return p.x >= l; },
            [&](const POINTFIX& p, const POINTFIX& q) {
                return POINTFIX{l, Meet(p.x, p.y, q.x, q.y, l)};
            });
        CutSide(
            c, a, [&](const POINTFIX& p) { return p.x <= r; },
            [&](const POINTFIX& p, const POINTFIX& q) {
                return POINTFIX{r, Meet(p.x, p.y, q.x, q.y, r)};
            });
        CutSide(
            a, c, [&](const POINTFIX& p) { return p.y >= t; },
            [&](const POINTFIX& p, const POINTFIX& q) {
                return POINTFIX{Meet(p.y, p.x, q.y, q.x, t), t};
            });
        CutSide(
            c, a, [&](const POINTFIX& p) { return p.y <= b; },
            [&](const POINTFIX& p, const POINTFIX& q) {
                return POINTFIX{Meet(p.y, p.x, q.y, q.x, b), b};
            });
        while (a.size() > 1 && a.back().x == a.front().x && a.back().y == a.front().y) a.pop_back();
        if (a.size() >= 3) out.push_back(a);
    }
    return out;
}

}  // namespace

std::vector<std::vector<POINTFIX>> CutFigures(const std::vector<std::vector<POINTFIX>>& figures,
                                              const RECTL& cut) {
    if (IsEmpty(cut)) return {};
    return CutFiguresFx(figures, Sixteenths(cut.left), Sixteenths(cut.top), Sixteenths(cut.right),
                        Sixteenths(cut.bottom));
}

namespace {

// The outline of a normalised region. Every rectangle's sides that border no
// other rectangle are directed so that the inside lies to their right (down
// the y-down page: tops run right, right sides down, bottoms left, left sides
// up); following them from end to start closes each boundary, and points
// between two sides in one line are dropped. Rectangles meeting only at a
// corner may give one figure touching itself there, which either rule fills
// as the region.
std::vector<std::vector<POINTFIX>> TraceOutline(const Region& rects) {
    struct Edge {
        POINTL a, b;
    };
    std::vector<Edge> edges;
    // Bands: runs of rectangles of one top.
    std::vector<std::pair<size_t, size_t>> bands;
    for (size_t i = 0; i < rects.size();) {
        size_t j = i;
        while (j < rects.size() && rects[j].top == rects[i].top) ++j;
        bands.push_back({i, j});
        i = j;
    }
    auto spansXor = [&](const std::pair<size_t, size_t>* above,
                        const std::pair<size_t, size_t>* below, LONG y) {
        // Where below is covered and above is not: a top, running right; the
        // other way round: a bottom, running left.
        std::vector<std::pair<LONG, int>> ev;  // x, change: +1 below, +2 above
        if (above)
            for (size_t k = above->first; k < above->second; ++k) {
                ev.push_back({rects[k].left, 2});
                ev.push_back({rects[k].right, -2});
            }
        if (below)
            for (size_t k = below->first; k < below->second; ++k) {
                ev.push_back({rects[k].left, 1});
                ev.push_back({rects[k].right, -1});
            }
        std::sort(ev.begin(), ev.end());
        int state = 0;  // bit 0: below covered, bit 1: above covered
        LONG runStart = 0;
        int runKind = 0;  // 1: top (below only), 2: bottom (above only)
        for (size_t i = 0; i < ev.size();) {
            const LONG x = ev[i].first;
            while (i < ev.size() && ev[i].first == x) {
                const int d = ev[i].second;
                if (d == 1) state |= 1;
                if (d == -1) state &= ~1;
                if (d == 2) state |= 2;
                if (d == -2) state &= ~2;
                ++i;
            }
            const int kind = state == 1 ? 1 : state == 2 ? 2 : 0;
            if (kind == runKind) continue;
            if (runKind == 1) edges.push_back({{runStart, y}, {x, y}});
            if (runKind == 2) edges.push_back({{x, y}, {runStart, y}});
            runKind = kind;
            runStart = x;
        }
    };
    for (size_t i = 0; i < bands.size(); ++i) {
        const auto& band = bands[i];
        const LONG top = rects[band.first].top, bottom = rects[band.first].bottom;
        const bool joinsAbove = i > 0 && rects[bands[i - 1].first].bottom == top;
        if (!joinsAbove) spansXor(nullptr, &band, top);
        const bool joinsBelow = i + 1 < bands.size() && rects[bands[i + 1].first].top == bottom;
        spansXor(&band, joinsBelow ? &bands[i + 1] : nullptr, bottom);
        for (size_t k = band.first; k < band.second; ++k) {
            const RECTL& r = rects[k];
            edges.push_back({{r.left, r.bottom}, {r.left, r.top}});
            edges.push_back({{r.right, r.top}, {r.right, r.bottom}});
        }
    }
    bands.clear();
    bands.shrink_to_fit();

    auto less = [](const POINTL& p, const POINTL& q) { return p.y != q.y ? p.y < q.y : p.x < q.x; };
    std::sort(edges.begin(), edges.end(),
              [&](const Edge& e, const Edge& f) { return less(e.a, f.a); });
    std::vector<bool> used(edges.size(), false);
    auto take = [&](const POINTL& from) -> size_t {
        auto it = std::lower_bound(edges.begin(), edges.end(), from,
                                   [&](const Edge& e, const POINTL& p) { return less(e.a, p); });
        for (size_t k = static_cast<size_t>(it - edges.begin());
             k < edges.size() && edges[k].a.x == from.x && edges[k].a.y == from.y; ++k)
            if (!used[k]) return k;
        return edges.size();
    };
    std::vector<std::vector<POINTFIX>> out;
    std::vector<POINTL> loop;
    auto straight = [](const POINTL& p, const POINTL& q, const POINTL& r) {
        return (p.x == q.x && q.x == r.x) || (p.y == q.y && q.y == r.y);
    };
    for (size_t first = 0; first < edges.size(); ++first) {
        if (used[first]) continue;
        loop.clear();
        size_t e = first;
        while (e < edges.size()) {
            used[e] = true;
            const POINTL& p = edges[e].a;
            if (loop.size() >= 2 && straight(loop[loop.size() - 2], loop.back(), p))
                loop.back() = p;
            else
                loop.push_back(p);
            e = take(edges[e].b);
        }
        // The points where the loop closes may lie in one line too.
        while (loop.size() >= 3 && straight(loop[loop.size() - 2], loop.back(), loop.front()))
            loop.pop_back();
        while (loop.size() >= 3 && straight(loop.back(), loop[0], loop[1]))
            loop.erase(loop.begin());
        if (loop.size() < 3) continue;
        std::vector<POINTFIX> fig;
        fig.reserve(loop.size());
        for (const POINTL& p : loop) fig.push_back(POINTFIX{Sixteenths(p.x), Sixteenths(p.y)});
        out.push_back(std::move(fig));
    }
    return out;
}

}  // namespace

std::vector<std::vector<POINTFIX>> RegionOutline(const Region& rects) {
    return TraceOutline(NormalizeRegion(rects));
}

std::shared_ptr<const std::vector<std::vector<POINTFIX>>> ShapeOutline(const ClipShape& s) {
    std::lock_guard<std::mutex> g(s.outlineLock);
    if (!s.outline)
        s.outline =
            std::make_shared<const std::vector<std::vector<POINTFIX>>>(TraceOutline(s.rects));
    return s.outline;
}

std::shared_ptr<const std::vector<std::vector<POINTFIX>>> ShapeFigures(const ClipShape& s) {
    if (!s.hasPath) return ShapeOutline(s);
    // Held by the shape, not by the pointer.
    return std::shared_ptr<const std::vector<std::vector<POINTFIX>>>(
        std::shared_ptr<const ClipShape>(), &s.figures);
}

namespace {

using Figures = std::vector<std::vector<POINTFIX>>;

// Polygon combination costs about its points and crossings, but where the
// operands share edges or corners (combs on one spine) it joins the pieces
// it made, each join looking through the polygon it splits: a cost that
// grows with the square of the points, seconds past a hundred thousand.
// Past this many points of both operands the region's outline goes instead.
constexpr size_t kMaxCombinedPoints = size_t{1} << 15;

size_t PointsOf(const Figures& f) {
    size_t n = 0;
    for (const auto& p : f) n += p.size();
    return n;
}

ClipperLib::Paths ToPaths(const Figures& f) {
    ClipperLib::Paths out;
    out.reserve(f.size());
    for (const auto& fig : f) {
        if (fig.size() < 3) continue;
        ClipperLib::Path p;
        p.reserve(fig.size());
        for (const POINTFIX& pt : fig) p.emplace_back(pt.x, pt.y);
        out.push_back(std::move(p));
    }
    return out;
}

ClipperLib::PolyFillType RuleOf(ULONG rule) {
    return rule == FP_WINDINGMODE ? ClipperLib::pftNonZero : ClipperLib::pftEvenOdd;
}

// A kept clip's figures (ShapeFigures) and their rule. False when the
// region's outline would hold more than `cap` points (at most four corners
// a rectangle).
bool FiguresOfShape(const ClipShape& s, size_t cap, std::shared_ptr<const Figures>* figures,
                    ULONG* rule) {
    if (!s.hasPath && s.rects.size() > cap / 4) return false;
    *rule = s.hasPath ? s.fillMode : FP_ALTERNATEMODE;
    *figures = ShapeFigures(s);
    return true;
}

// The outline of `rects` has at most the four corners of each rectangle:
// combined figures with more points are no better a clip to send than it,
// and are let go.
bool BetterThanOutline(const Region& rects, Figures* out) {
    if (PointsOf(*out) <= 4 * rects.size() + 16) return true;
    out->clear();
    return false;
}

// Under the even-odd rule a point lies inside the exclusive or of two shapes
// exactly when it crosses an odd number of both shapes' edges together, so
// their figures side by side are that exclusive or: a clip XORed in turn
// costs the outlines of its operands, where the crossings of combs that
// lean against each other would be rows of pieces. A winding operand is
// first made into figures that do not overlap, which read alike under
// either rule.
bool XorByParity(const Figures& a, ULONG ruleA, const Figures& b, ULONG ruleB, const Region& rects,
                 Figures* out) {
    // The figures read alike under the even-odd rule: `f` itself, or its
    // union kept in `own`; null where that union cannot be had.
    auto evenOdd = [](const Figures& f, ULONG rule, Figures* own) -> const Figures* {
        if (rule != FP_WINDINGMODE) return &f;
        if (PointsOf(f) > kMaxCombinedPoints ||
            !CombinePolygons(f, rule, {}, FP_ALTERNATEMODE, FigureOp::kOr, own))
            return nullptr;
        return own;
    };
    Figures ownA, ownB;
    const Figures* pa = evenOdd(a, ruleA, &ownA);
    const Figures* pb = pa ? evenOdd(b, ruleB, &ownB) : nullptr;
    if (!pb) return false;
    out->clear();
    out->reserve(pa->size() + pb->size());
    for (const Figures* f : {pa, pb})
        for (const auto& fig : *f)
            if (fig.size() >= 3) out->push_back(fig);
    return BetterThanOutline(rects, out);
}

// The one rectangle upright on the page that figures make, if they make
// one: its sides in `box`.
bool UprightRectangle(const Figures& f, RECTFX* box) {
    if (f.size() != 1 || f[0].size() < 4 || f[0].size() > 8) return false;
    // A point given again at once (a figure closed on its start) is one corner.
    std::vector<POINTFIX> p;
    for (const POINTFIX& q : f[0])
        if (p.empty() || p.back().x != q.x || p.back().y != q.y) p.push_back(q);
    while (p.size() > 1 && p.back().x == p.front().x && p.back().y == p.front().y) p.pop_back();
    if (p.size() != 4) return false;
    RECTFX b{p[0].x, p[0].y, p[0].x, p[0].y};
    for (const POINTFIX& q : p) {
        b.xLeft = std::min(b.xLeft, q.x), b.xRight = std::max(b.xRight, q.x);
        b.yTop = std::min(b.yTop, q.y), b.yBottom = std::max(b.yBottom, q.y);
    }
    if (b.xLeft == b.xRight || b.yTop == b.yBottom) return false;
    for (size_t i = 0; i < 4; ++i) {
        const POINTFIX &q = p[i], &n = p[(i + 1) % 4];
        // Every point a corner, every side along an axis.
        if ((q.x != b.xLeft && q.x != b.xRight) || (q.y != b.yTop && q.y != b.yBottom))
            return false;
        if ((q.x == n.x) == (q.y == n.y)) return false;
    }
    *box = b;
    return true;
}

// A region of at most this many rectangles cuts a figure one rectangle at
// a time when they are ANDed.
constexpr size_t kFewRectangles = 16;

// AND where one operand is an upright rectangle or a region of few
// rectangles, made by cutting the other operand's figures by it
// (Sutherland-Hodgman, side by side): the pieces lie in rectangles that do
// not overlap, so together they keep that operand's rule, and the cost is
// its points, whatever its shape. `ra`/`rb` are the operands' regions where
// they have no figures of their own (null otherwise). False where neither
// operand is such; `rule` is the rule the result is filled by. (OR and
// DIFF cut so would put corners on the operand's edges where they cross
// the rectangle's sides drawn on, each rounded to a sixteenth: they go to
// the polygon library.)
bool AndByCuts(const Figures& a, ULONG ruleA, const Region* ra, const Figures& b, ULONG ruleB,
               const Region* rb, Figures* out, ULONG* rule) {
    out->clear();
    RECTFX box;
    const Figures* cut = nullptr;
    const Region* by = nullptr;
    if (UprightRectangle(b, &box)) {
        cut = &a, *rule = ruleA;
    } else if (UprightRectangle(a, &box)) {
        cut = &b, *rule = ruleB;
    } else if (rb && rb->size() <= kFewRectangles) {
        cut = &a, by = rb, *rule = ruleA;
    } else if (ra && ra->size() <= kFewRectangles) {
        cut = &b, by = ra, *rule = ruleB;
    } else {
        return false;
    }
    if (!by) {
        *out = CutFiguresFx(*cut, box.xLeft, box.yTop, box.xRight, box.yBottom);
        return true;
    }
    // A region's rectangles do not overlap.
    for (const RECTL& r : *by)
        for (auto& fig : CutFiguresFx(*cut, Sixteenths(r.left), Sixteenths(r.top),
                                      Sixteenths(r.right), Sixteenths(r.bottom)))
            out->push_back(std::move(fig));
    return true;
}

// Whether edges of `a` meet edges of `b` (crossing or touching) more than
// `limit` times, with work of about their points and the limit: the edges
// are put in the cells of a grid over where both operands lie and met
// there. True too where that work would pass its budget, as it does where
// long edges lie over many cells (a comb's teeth across a grid's bars).
// Where two edges that bound their operands cross, AND, OR and DIFF alike
// have a corner, so past the limit the polygon library's result would
// mostly be let go (BetterThanOutline), after costing at least those
// crossings and, where its pieces join, their square.
bool MeetMoreThan(const Figures& a, const Figures& b, size_t limit) {
    struct Seg {
        int64_t x0, y0, x1, y1;
        uint32_t cx0, cy0, cx1, cy1;  // the cells it lies over
        bool fromB;
    };
    auto bounds = [](const Figures& f, int64_t* l, int64_t* t, int64_t* r, int64_t* bt) {
        bool any = false;
        for (const auto& fig : f)
            for (const POINTFIX& p : fig) {
                if (!any) *l = *r = p.x, *t = *bt = p.y, any = true;
                *l = std::min<int64_t>(*l, p.x), *r = std::max<int64_t>(*r, p.x);
                *t = std::min<int64_t>(*t, p.y), *bt = std::max<int64_t>(*bt, p.y);
            }
        return any;
    };
    int64_t al = 0, at = 0, ar = 0, ab = 0, bl = 0, bt = 0, br = 0, bb = 0;
    if (!bounds(a, &al, &at, &ar, &ab) || !bounds(b, &bl, &bt, &br, &bb)) return false;
    const int64_t X0 = std::max(al, bl), Y0 = std::max(at, bt), X1 = std::min(ar, br),
                  Y1 = std::min(ab, bb);
    if (X0 > X1 || Y0 > Y1) return false;
    std::vector<Seg> segs;
    for (const Figures* f : {&a, &b})
        for (const auto& fig : *f)
            for (size_t i = 0; i < fig.size(); ++i) {
                const POINTFIX &p = fig[i], &q = fig[(i + 1) % fig.size()];
                if (std::max<int64_t>(p.x, q.x) < X0 || std::min<int64_t>(p.x, q.x) > X1 ||
                    std::max<int64_t>(p.y, q.y) < Y0 || std::min<int64_t>(p.y, q.y) > Y1)
                    continue;
                segs.push_back(Seg{p.x, p.y, q.x, q.y, 0, 0, 0, 0, f == &b});
            }
    const size_t n = segs.size();
    const int64_t grid =
        std::clamp<int64_t>(std::llround(std::ceil(std::sqrt(double(n)))), 1, 4096);
    const int64_t cellW = (X1 - X0) / grid + 1, cellH = (Y1 - Y0) / grid + 1;
    auto cell = [&](int64_t v, int64_t from, int64_t size) {
        return static_cast<uint32_t>(std::clamp<int64_t>((v - from) / size, 0, grid - 1));
    };
    const size_t budget = 8 * (n + limit) + 4096;
    std::vector<std::pair<uint32_t, uint32_t>> entries;  // cell, segment
    for (size_t i = 0; i < n; ++i) {
        Seg& s = segs[i];
        s.cx0 = cell(std::min(s.x0, s.x1), X0, cellW),
        s.cx1 = cell(std::max(s.x0, s.x1), X0, cellW);
        s.cy0 = cell(std::min(s.y0, s.y1), Y0, cellH),
        s.cy1 = cell(std::max(s.y0, s.y1), Y0, cellH);
        if (entries.size() + size_t{s.cx1 - s.cx0 + 1} * (s.cy1 - s.cy0 + 1) > budget) return true;
        for (uint32_t y = s.cy0; y <= s.cy1; ++y)
            for (uint32_t x = s.cx0; x <= s.cx1; ++x)
                entries.push_back({static_cast<uint32_t>(y * grid + x), static_cast<uint32_t>(i)});
    }
    std::sort(entries.begin(), entries.end());
    // Coordinates span 32 bits: their products are taken in long double,
    // whose sign is all that is read.
    auto side = [](int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy) {
        const long double v = static_cast<long double>(bx - ax) * (cy - ay) -
                              static_cast<long double>(by - ay) * (cx - ax);
        return v > 0 ? 1 : v < 0 ? -1 : 0;
    };
    auto within = [](int64_t v, int64_t p, int64_t q) {
        return std::min(p, q) <= v && v <= std::max(p, q);
    };
    auto meet = [&](const Seg& s, const Seg& u) {
        const int d1 = side(s.x0, s.y0, s.x1, s.y1, u.x0, u.y0),
                  d2 = side(s.x0, s.y0, s.x1, s.y1, u.x1, u.y1),
                  d3 = side(u.x0, u.y0, u.x1, u.y1, s.x0, s.y0),
                  d4 = side(u.x0, u.y0, u.x1, u.y1, s.x1, s.y1);
        if (d1 * d2 < 0 && d3 * d4 < 0) return true;
        auto on = [&](int d, const Seg& g, int64_t x, int64_t y) {
            return d == 0 && within(x, g.x0, g.x1) && within(y, g.y0, g.y1);
        };
        return on(d1, s, u.x0, u.y0) || on(d2, s, u.x1, u.y1) || on(d3, u, s.x0, s.y0) ||
               on(d4, u, s.x1, s.y1);
    };
    const size_t tests = 32 * (n + limit) + 65536;
    size_t tested = 0, met = 0;
    std::vector<uint32_t> inA, inB;
    for (size_t i = 0; i < entries.size();) {
        const uint32_t c = entries[i].first;
        inA.clear(), inB.clear();
        for (; i < entries.size() && entries[i].first == c; ++i)
            (segs[entries[i].second].fromB ? inB : inA).push_back(entries[i].second);
        const uint32_t cx = c % grid, cy = c / grid;
        for (uint32_t p : inA)
            for (uint32_t q : inB) {
                if (++tested > tests) return true;
                const Seg &s = segs[p], &u = segs[q];
                // A pair is met in the first cell both lie over.
                if (cx != std::max(s.cx0, u.cx0) || cy != std::max(s.cy0, u.cy0)) continue;
                if (meet(s, u) && ++met > limit) return true;
            }
    }
    return false;
}

}  // namespace

bool CombinePolygons(const Figures& a, ULONG ruleA, const Figures& b, ULONG ruleB, FigureOp op,
                     Figures* out) {
    out->clear();
    ClipperLib::ClipType type = ClipperLib::ctIntersection;
    switch (op) {
        case FigureOp::kAnd:
            type = ClipperLib::ctIntersection;
            break;
        case FigureOp::kOr:
            type = ClipperLib::ctUnion;
            break;
        case FigureOp::kXor:
            type = ClipperLib::ctXor;
            break;
        case FigureOp::kDiff:
            type = ClipperLib::ctDifference;
            break;
    }
    // The library throws on coordinates it cannot hold and on its own faults,
    // and fails when it cannot order the crossings of a scan line; either
    // way there are no figures to be had.
    try {
        ClipperLib::Clipper c;
        ClipperLib::Paths pa = ToPaths(a), pb = ToPaths(b);
        c.AddPaths(pa, ClipperLib::ptSubject, true);
        c.AddPaths(pb, ClipperLib::ptClip, true);
        pa.clear();
        pb.clear();
        ClipperLib::Paths result;
        if (!c.Execute(type, result, RuleOf(ruleA), RuleOf(ruleB))) return false;
        out->reserve(result.size());
        for (const ClipperLib::Path& p : result) {
            if (p.size() < 3) continue;
            std::vector<POINTFIX> fig;
            fig.reserve(p.size());
            // Every point is an operand's or lies between two, so it fits.
            for (const ClipperLib::IntPoint& q : p)
                fig.push_back(POINTFIX{static_cast<FIX>(q.X), static_cast<FIX>(q.Y)});
            out->push_back(std::move(fig));
        }
        return true;
    } catch (...) {
        out->clear();
        return false;
    }
}

bool CombineClipFigures(const ClipShape& a, const ClipShape& b, FigureOp op, const Region& rects,
                        Figures* out, ULONG* rule) {
    out->clear();
    if (!a.hasPath && !b.hasPath) return false;
    std::shared_ptr<const Figures> fa, fb;
    ULONG ra = FP_ALTERNATEMODE, rb = FP_ALTERNATEMODE;
    if (!FiguresOfShape(a, kMaxCombinedPoints, &fa, &ra) ||
        !FiguresOfShape(b, kMaxCombinedPoints, &fb, &rb))
        return false;
    if (rule) *rule = FP_ALTERNATEMODE;
    if (op == FigureOp::kXor) return XorByParity(*fa, ra, *fb, rb, rects, out);
    ULONG cutRule = FP_ALTERNATEMODE;
    // A caller that takes only even-odd figures has the library's for a
    // winding operand.
    if (op == FigureOp::kAnd &&
        AndByCuts(*fa, ra, a.hasPath ? nullptr : &a.rects, *fb, rb, b.hasPath ? nullptr : &b.rects,
                  out, &cutRule) &&
        (cutRule == FP_ALTERNATEMODE || rule)) {
        if (rule) *rule = cutRule;
        return BetterThanOutline(rects, out);
    }
    out->clear();
    const size_t cap = 4 * rects.size() + 16;
    if (PointsOf(*fa) + PointsOf(*fb) > kMaxCombinedPoints || MeetMoreThan(*fa, *fb, cap))
        return false;
    return CombinePolygons(*fa, ra, *fb, rb, op, out) && BetterThanOutline(rects, out);
}

bool CutFiguresByClip(const Figures& figures, ULONG rule, const ClipShape& clip, POINTL offset,
                      const Region& rects, Figures* out, ULONG* outRule) {
    out->clear();
    if (outRule) *outRule = FP_ALTERNATEMODE;
    std::shared_ptr<const Figures> fc;
    ULONG rc = FP_ALTERNATEMODE;
    if (!FiguresOfShape(clip, kMaxCombinedPoints, &fc, &rc)) return false;
    const Figures* cut = fc.get();
    Figures moved;
    Region movedRects;
    const Region* clipRects = clip.hasPath ? nullptr : &clip.rects;
    if (offset.x != 0 || offset.y != 0) {
        // A band's surface starts at the offset: the clip's figures move with it.
        const int64_t dx = int64_t{offset.x} * 16, dy = int64_t{offset.y} * 16;
        auto pin = [](int64_t v) {
            return static_cast<FIX>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
        };
        moved = *fc;
        for (auto& f : moved)
            for (POINTFIX& p : f) p = POINTFIX{pin(p.x - dx), pin(p.y - dy)};
        cut = &moved;
        if (clipRects) {
            movedRects = *clipRects;
            for (RECTL& r : movedRects)
                r = RECTL{r.left - offset.x, r.top - offset.y, r.right - offset.x,
                          r.bottom - offset.y};
            clipRects = &movedRects;
        }
    }
    ULONG cutRule = FP_ALTERNATEMODE;
    if (AndByCuts(figures, rule, nullptr, *cut, rc, clipRects, out, &cutRule) &&
        (cutRule == FP_ALTERNATEMODE || outRule)) {
        if (outRule) *outRule = cutRule;
        return BetterThanOutline(rects, out);
    }
    out->clear();
    if (PointsOf(figures) + PointsOf(*cut) > kMaxCombinedPoints ||
        MeetMoreThan(figures, *cut, 4 * rects.size() + 16))
        return false;
    return CombinePolygons(figures, rule, *cut, rc, FigureOp::kAnd, out) &&
           BetterThanOutline(rects, out);
}

ClipArg::ClipArg(const Region* region) {
    if (region) shape_ = MakeRegionClip(*region);
}

}  // namespace winplat::engine
