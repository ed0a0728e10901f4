#include "pclxl_render.h"

#include <cairo.h>
#include <ft2build.h>
#include <png.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "pclxl_validate.h"

namespace pclxl::render {

uint8_t Page::Gray(int x, int y) const {
    const uint8_t* p = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
    return uint8_t((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8);
}

namespace {

using Rgb = std::array<uint8_t, 3>;
constexpr Rgb kWhite = {255, 255, 255};
constexpr Rgb kBlack = {0, 0, 0};

// Coordinates outside any page become a far-away integer (NaN: 0), so that
// hostile values convert to int without overflow.
int ClampInt(double v) {
    if (!(v == v)) return 0;
    return int(std::clamp(v, -1e9, 1e9));
}

// The pixels from `a` to `b` along a row (or column) by the printer's rule:
// those whose centres lie between; a span too thin to hold a centre takes
// the pixel its middle lies in. True for such a thin span.
bool CentreSpan(double a, double b, int* lo, int* hi) {
    *lo = ClampInt(std::ceil(a - 0.5)), *hi = ClampInt(std::ceil(b - 0.5));
    if (*lo < *hi || !(b > a)) return false;
    *lo = ClampInt(std::floor((a + b) / 2)), *hi = *lo + 1;
    return true;
}

// A ternary raster operation on 8-bit values, bit by bit: bit k of the code
// is the result for pattern (4), source (2) and destination (1) bits. Taken
// apart by pattern and source bit, each pair's result is x ^ (d & k) with x
// and k all ones or all zeros, so a pixel costs a few bitwise operations
// whatever the code, and under a fixed pattern and source each channel is
// x ^ (d & k) with x and k bytes.
struct RopTerms {
    uint8_t x[2][2], k[2][2];  // [pattern bit][source bit]
    explicit RopTerms(uint8_t rop) {
        for (int p = 0; p < 2; ++p)
            for (int s = 0; s < 2; ++s) {
                const bool d0 = (rop >> (p * 4 + s * 2)) & 1, d1 = (rop >> (p * 4 + s * 2 + 1)) & 1;
                x[p][s] = d0 ? 0xFF : 0;
                k[p][s] = d0 != d1 ? 0xFF : 0;
            }
    }
    uint8_t Apply(uint8_t d, uint8_t s, uint8_t p) const {
        const uint8_t np = uint8_t(~p), ns = uint8_t(~s);
        return uint8_t((p & s & (x[1][1] ^ (d & k[1][1]))) | (p & ns & (x[1][0] ^ (d & k[1][0]))) |
                       (np & s & (x[0][1] ^ (d & k[0][1]))) |
                       (np & ns & (x[0][0] ^ (d & k[0][0]))));
    }
    // Per channel, for a fixed source and pattern value: x ^ (d & k).
    void Fixed(uint8_t s, uint8_t p, uint8_t* xs, uint8_t* ks) const {
        *xs = Apply(0, s, p);
        *ks = uint8_t(*xs ^ Apply(0xFF, s, p));
    }
};

struct Pattern;

// One row of a pattern's tile as it composes with a black source (a fill or
// a glyph): per tile column, each channel's x and k, and whether the pixel
// is left alone (a white one, the pattern transparent). A row with no k
// and nothing left alone is the tile row's values, copied.
struct TileRow {
    int sy = -1;                // the pattern's row; -1 before the first
    std::vector<uint8_t> x, k;  // 3 a column
    std::vector<uint8_t> skip;  // 1 a column
    bool copy = false;
    void Build(const Pattern& t, int row, const RopTerms& rop, bool patternTransparent);
};

struct Pattern {
    int width = 0, height = 0;          // of the rows sent
    int destWidth = 0, destHeight = 0;  // of one tile on the page
    std::vector<Rgb> px;
    bool pageScope = true;
};

void TileRow::Build(const Pattern& t, int row, const RopTerms& rop, bool patternTransparent) {
    constexpr Rgb kWhite = {255, 255, 255};
    sy = row;
    const size_t n = size_t(t.destWidth);
    x.resize(n * 3), k.resize(n * 3), skip.resize(n);
    copy = true;
    for (size_t tx = 0; tx < n; ++tx) {
        const size_t sx = size_t(int64_t(tx) * t.width / t.destWidth);
        const Rgb& p = t.px[size_t(row) * size_t(t.width) + sx];
        skip[tx] = patternTransparent && p == kWhite;
        for (size_t c = 0; c < 3; ++c) {
            rop.Fixed(0, p[c], &x[tx * 3 + c], &k[tx * 3 + c]);
            copy = copy && !k[tx * 3 + c];
        }
        copy = copy && !skip[tx];
    }
}

struct Paint {
    enum Kind { kNull, kColor, kPattern } kind = kColor;
    Rgb color = kBlack;
    std::shared_ptr<const Pattern> pattern;
    double originX = 0, originY = 0;
};

// The clip: the whole page, a rectangle, or a mask over its bounds.
struct Clip {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // bounds, exclusive right and bottom
    // Row by row over the bounds, x1 - x0 a row; null: the bounds are the clip.
    std::shared_ptr<const std::vector<uint8_t>> mask;
};

struct Segment {
    enum Kind { kMove, kLine, kCurve, kClose } kind;
    double x[3], y[3];
};

// ---------------------------------------------------------------------------
// Paths cut to a box around the page before they are rasterised, so that a
// path far larger than any page (a glyph at a character size of 1e28) costs
// what its part near the page costs, and its coordinates stay within what
// the rasteriser represents exactly.

struct Box {
    double x0, y0, x1, y1;
    bool Holds(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// Control-point bounds of a curve piece from p to the three points of s.
void CurveBounds(double px, double py, const Segment& s, Box* b) {
    b->x0 = std::min({px, s.x[0], s.x[1], s.x[2]});
    b->x1 = std::max({px, s.x[0], s.x[1], s.x[2]});
    b->y0 = std::min({py, s.y[0], s.y[1], s.y[2]});
    b->y1 = std::max({py, s.y[0], s.y[1], s.y[2]});
}

// A curve piece becomes pieces that either lie within the box (kept as
// curves) or are straight: a piece whose control points all lie outside the
// box on one side is replaced by its chord, which changes nothing inside the
// box (both lie within the control points' hull); a piece within a tenth of
// a pixel of its chord is drawn as the chord, as the rasteriser would.
void CutCurve(const Box& box, double px, double py, const Segment& s, int depth,
              std::vector<Segment>* out) {
    Box b;
    CurveBounds(px, py, s, &b);
    if (box.Holds(b.x0, b.y0) && box.Holds(b.x1, b.y1)) {
        out->push_back(s);
        return;
    }
    const Segment chord{Segment::kLine, {s.x[2]}, {s.y[2]}};
    if (b.x1 < box.x0 || b.x0 > box.x1 || b.y1 < box.y0 || b.y0 > box.y1 || depth >= 96) {
        out->push_back(chord);
        return;
    }
    // Distance of the inner control points from the chord.
    const double dx = s.x[2] - px, dy = s.y[2] - py, len = std::hypot(dx, dy);
    auto off = [&](double x, double y) {
        return len > 0 ? std::abs((x - px) * dy - (y - py) * dx) / len : std::hypot(x - px, y - py);
    };
    if (std::max(off(s.x[0], s.y[0]), off(s.x[1], s.y[1])) <= 0.1) {
        out->push_back(chord);
        return;
    }
    // Halves at t = 1/2.
    const double ax = (px + s.x[0]) / 2, ay = (py + s.y[0]) / 2;
    const double bx = (s.x[0] + s.x[1]) / 2, by = (s.y[0] + s.y[1]) / 2;
    const double cx = (s.x[1] + s.x[2]) / 2, cy = (s.y[1] + s.y[2]) / 2;
    const double abx = (ax + bx) / 2, aby = (ay + by) / 2;
    const double bcx = (bx + cx) / 2, bcy = (by + cy) / 2;
    const double mx = (abx + bcx) / 2, my = (aby + bcy) / 2;
    CutCurve(box, px, py, {Segment::kCurve, {ax, abx, mx}, {ay, aby, my}}, depth + 1, out);
    CutCurve(box, mx, my, {Segment::kCurve, {bcx, cx, s.x[2]}, {bcy, cy, s.y[2]}}, depth + 1, out);
}

double Finite(double v) {
    return v == v ? std::clamp(v, -1e300, 1e300) : 0;
}

// The path's figures, each a start point and pieces (lines, and curves that
// lie within the box), with whether it was closed.
struct Figure {
    double x, y;
    std::vector<Segment> pieces;
    bool closed = false;
};

std::vector<Figure> Figures(const std::vector<Segment>& path, const Box& box) {
    std::vector<Figure> figs;
    double cx = 0, cy = 0;
    for (const Segment& raw : path) {
        Segment s = raw;
        for (int k = 0; k < 3; ++k) s.x[k] = Finite(s.x[k]), s.y[k] = Finite(s.y[k]);
        if (s.kind == Segment::kMove || figs.empty() || figs.back().closed) {
            const bool move = s.kind == Segment::kMove;
            figs.push_back({move ? s.x[0] : cx, move ? s.y[0] : cy, {}, false});
            cx = figs.back().x, cy = figs.back().y;
            if (move) continue;
        }
        Figure& f = figs.back();
        switch (s.kind) {
            case Segment::kLine:
                f.pieces.push_back(s);
                cx = s.x[0], cy = s.y[0];
                break;
            case Segment::kCurve:
                CutCurve(box, cx, cy, s, 0, &f.pieces);
                cx = s.x[2], cy = s.y[2];
                break;
            case Segment::kClose:
                f.closed = true;
                cx = f.x, cy = f.y;
                break;
            default:
                break;
        }
    }
    return figs;
}

double EndX(const Segment& s) {
    return s.kind == Segment::kCurve ? s.x[2] : s.x[0];
}
double EndY(const Segment& s) {
    return s.kind == Segment::kCurve ? s.y[2] : s.y[0];
}

// A fill's figure cut to the box, one side at a time (each figure is closed
// for a fill): what leaves the box is replaced by the box's edge, which
// keeps the winding number of every point inside the box.
void CutRing(const Box& box, Figure* f) {
    for (int side = 0; side < 4; ++side) {
        auto in = [&](double x, double y) {
            switch (side) {
                case 0:
                    return x >= box.x0;
                case 1:
                    return x <= box.x1;
                case 2:
                    return y >= box.y0;
                default:
                    return y <= box.y1;
            }
        };
        auto cross = [&](double ax, double ay, double bx, double by) {
            const double edge = side == 0   ? box.x0
                                : side == 1 ? box.x1
                                : side == 2 ? box.y0
                                            : box.y1;
            const double t = side < 2 ? (edge - ax) / (bx - ax) : (edge - ay) / (by - ay);
            return side < 2 ? Segment{Segment::kLine, {edge}, {ay + t * (by - ay)}}
                            : Segment{Segment::kLine, {ax + t * (bx - ax)}, {edge}};
        };
        std::vector<Segment> edges = f->pieces;
        edges.push_back({Segment::kLine, {f->x}, {f->y}});  // closing edge
        std::vector<Segment> out;
        double px = f->x, py = f->y;
        for (const Segment& e : edges) {
            const double qx = EndX(e), qy = EndY(e);
            const bool pin = in(px, py), qin = in(qx, qy);
            if (pin && qin) {
                out.push_back(e);
            } else if (pin) {
                out.push_back(cross(px, py, qx, qy));
            } else if (qin) {
                out.push_back(cross(px, py, qx, qy));
                out.push_back({Segment::kLine, {qx}, {qy}});
            }
            px = qx, py = qy;
        }
        f->pieces.clear();
        if (out.empty()) return;
        f->x = EndX(out.back()), f->y = EndY(out.back());
        f->pieces = std::move(out);
    }
}

// A stroke's figure cut to the box: the parts inside become open figures
// (their new ends lie on the box's edge, farther from the page than the pen
// reaches). A closed figure is walked from a point outside the box, so that
// the joins inside it stay joins.
void CutLine(const Box& box, const Figure& f, std::vector<Figure>* out) {
    std::vector<Segment> edges = f.pieces;
    if (f.closed) edges.push_back({Segment::kLine, {f.x}, {f.y}});
    std::vector<std::pair<double, double>> starts;
    double px = f.x, py = f.y;
    for (const Segment& e : edges) {
        starts.emplace_back(px, py);
        px = EndX(e), py = EndY(e);
    }
    size_t first = 0;
    if (f.closed) {
        while (first < edges.size() && box.Holds(starts[first].first, starts[first].second))
            ++first;
        if (first == edges.size()) {
            out->push_back(f);  // all within
            return;
        }
    }
    if (edges.empty()) {
        if (box.Holds(f.x, f.y)) out->push_back(f);
        return;
    }
    Figure* open = nullptr;
    if (box.Holds(starts[first].first, starts[first].second)) {
        out->push_back({starts[first].first, starts[first].second, {}, false});
        open = &out->back();
    }
    for (size_t n = 0; n < edges.size(); ++n) {
        const size_t i = (first + n) % edges.size();
        const Segment& e = edges[i];
        const double ax = starts[i].first, ay = starts[i].second, bx = EndX(e), by = EndY(e);
        if (e.kind == Segment::kCurve) {  // within the box
            if (!open) {
                out->push_back({ax, ay, {}, false});
                open = &out->back();
            }
            open->pieces.push_back(e);
            continue;
        }
        // Liang-Barsky: the part of the line inside the box; the points
        // where it crosses the box's sides are worked out on those sides,
        // so that a line far longer than the box crosses them where it
        // should.
        double t0 = 0, t1 = 1;
        int side0 = -1, side1 = -1;
        const double dx = bx - ax, dy = by - ay;
        bool visible = true;
        const std::pair<double, double> pq[4] = {
            {-dx, ax - box.x0}, {dx, box.x1 - ax}, {-dy, ay - box.y0}, {dy, box.y1 - ay}};
        for (int k = 0; k < 4; ++k) {
            const auto [p, q] = pq[k];
            if (p == 0) {
                if (q < 0) visible = false;
            } else if (p < 0 && q / p > t0) {
                t0 = q / p, side0 = k;
            } else if (p > 0 && q / p < t1) {
                t1 = q / p, side1 = k;
            }
        }
        if (!visible || t0 > t1) {
            open = nullptr;
            continue;
        }
        auto at = [&](int side, double* x, double* y) {
            const double edge = side == 0   ? box.x0
                                : side == 1 ? box.x1
                                : side == 2 ? box.y0
                                            : box.y1;
            if (side < 2) {
                *x = edge, *y = ay + (edge - ax) * (dy / dx);
            } else {
                *y = edge, *x = ax + (edge - ay) * (dx / dy);
            }
        };
        double ex = ax, ey = ay, fx = bx, fy = by;
        if (side0 >= 0) at(side0, &ex, &ey);
        if (side1 >= 0) at(side1, &fx, &fy);
        if (side0 >= 0 || !open) {
            out->push_back({ex, ey, {}, false});
            open = &out->back();
        }
        open->pieces.push_back({Segment::kLine, {fx}, {fy}});
        if (side1 >= 0) open = nullptr;
    }
}

// The path cut to the box, for a fill (figures closed) or a stroke.
std::vector<Segment> CutPath(const std::vector<Segment>& path, const Box& box, bool stroke) {
    std::vector<Figure> cut;
    for (Figure& f : Figures(path, box)) {
        if (stroke) {
            CutLine(box, f, &cut);
        } else {
            CutRing(box, &f);
            if (!f.pieces.empty()) cut.push_back(std::move(f));
        }
    }
    std::vector<Segment> out;
    for (const Figure& f : cut) {
        out.push_back({Segment::kMove, {f.x}, {f.y}});
        out.insert(out.end(), f.pieces.begin(), f.pieces.end());
        if (f.closed) out.push_back({Segment::kClose, {}, {}});
    }
    return out;
}

struct GState {
    Paint brush, pen;
    double penWidth = 1;
    cairo_line_cap_t cap = CAIRO_LINE_CAP_BUTT;
    cairo_line_join_t join = CAIRO_LINE_JOIN_MITER;
    double miter = 10;
    std::vector<double> dash;
    double dashOffset = 0;
    bool evenOdd = false;
    bool clipEvenOdd = false;  // ClipMode: the rule a path is made the clip by
    uint8_t rop = 252;
    bool sourceTransparent = false, patternTransparent = false;
    int colorSpace = 1;
    std::vector<uint8_t> palette;
    Clip clip;
    std::string fontName;
    double charSize = 0;
    double charAngle = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0, bold = 0;
};

struct Glyph {
    bool outline = true;
    uint16_t index = 0;  // glyph index of an outline character
    int16_t lsb = 0;
    uint16_t advance = 0;
    bool hasMetrics = false;
    std::vector<uint8_t> data;  // glyph record or bitmap rows
    int left = 0, top = 0, width = 0, height = 0;
};

struct Font {
    bool outline = true;
    std::vector<uint8_t> header;
    std::map<uint32_t, std::vector<uint8_t>> tables;
    std::map<uint16_t, Glyph> chars;  // by character code
    // The font file rebuilt from the header and the characters, and its
    // face, made again when characters were added.
    std::vector<uint8_t> file;
    FT_Face face = nullptr;
    bool dirty = true;
    ~Font() {
        if (face) FT_Done_Face(face);
    }
};

uint16_t Be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void PutBe16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
void PutBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
constexpr uint32_t Tag(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
           uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
}

class Renderer {
  public:
    Renderer(const uint8_t* d, size_t n, const Options& o) : d_(d), n_(n), opt_(o) {}
    ~Renderer() {
        fonts_.clear();
        if (ft_) FT_Done_FreeType(ft_);
        if (scratch_) cairo_destroy(scratch_);
        if (scratchSurface_) cairo_surface_destroy(scratchSurface_);
    }
    Result Run();

  private:
    bool Fail(const Operation& op, const std::string& what) {
        if (res_.error.empty()) {
            res_.error = what + " at offset " + std::to_string(op.offset);
            // A BeginPage refused is in the page it begins.
            res_.errorPage = inPage_ || op.code == 0x43 ? res_.pagesDone + 1 : 0;
            res_.unsupported.push_back(what);
        }
        return false;
    }
    static const Attribute* Find(const Operation& op, uint8_t id) {
        for (const Attribute& a : op.attributes)
            if (a.id == id) return &a;
        return nullptr;
    }
    static double Num(const Attribute* a, size_t i = 0) {
        if (!a) return 0;
        if (!a->reals.empty()) return i < a->reals.size() ? double(a->reals[i]) : 0;
        return i < a->ints.size() ? double(a->ints[i]) : 0;
    }
    static double Num(const Operation& op, uint8_t id, size_t i = 0) {
        return Num(Find(op, id), i);
    }
    const uint8_t* Data(const Operation& op) const {
        const size_t at = op.offset + 1;
        return d_ + at + (d_[at] == 0xFA ? 5 : 2);
    }

    bool Execute(const Operation& op);
    bool BeginPage(const Operation& op);
    bool SetSource(const Operation& op, Paint* paint);
    bool AddPoints(const Operation& op, bool relative, bool bezier);
    static void AppendPath(cairo_t* cr, const std::vector<Segment>& path, double offset);
    bool PaintPath(const Operation& op);
    // Coverage of the current path (fill or stroke) as a mask over `box`.
    struct Cover {
        int x0 = 0, y0 = 0, w = 0, h = 0;
        std::vector<uint8_t> a;  // row by row, w a row; empty when `full`
        bool full = false;       // every pixel of the box is covered
    };
    // Coverage sets coverError_ when it refuses a path (empty coverage).
    Cover Coverage(bool stroke, bool clipBounds);
    const std::vector<Segment>* DrawnPath(bool stroke, std::vector<Segment>* cut);
    Cover ClipCoverage(bool evenOdd);
    bool CoverRefused(const Operation& op) {
        if (coverError_.empty()) return false;
        Fail(op, coverError_);
        return true;
    }
    void Composite(const Cover& c, const Paint& paint, const Rgb* source, int sourceStride);
    void CompositeRun(uint8_t* dst, int py, int px0, int px1, const RopTerms& rop,
                      const Paint& paint, const Rgb* source, int sourceX0, const TileRow* tile);
    static bool RectangleCover(const std::vector<Segment>& path, int bx0, int by0, int bx1, int by1,
                               Cover* c);
    bool InClip(int x, int y) const {
        const Clip& c = gs_.clip;
        if (x < c.x0 || y < c.y0 || x >= c.x1 || y >= c.y1) return false;
        return !c.mask || (*c.mask)[size_t(y - c.y0) * size_t(c.x1 - c.x0) + size_t(x - c.x0)];
    }
    bool ClipWith(const Operation& op, bool replace, bool exterior, bool rectangle);
    bool ReadRows(const Operation& op);
    bool DrawImage(const Operation& op, const Image& im);
    bool DefinePattern(const Operation& op, const Image& im);
    bool FontHeaderDone(const Operation& op);
    bool ReadChar(const Operation& op);
    bool Text(const Operation& op);
    bool BuildFace(Font& f, std::string* why);
    bool GlyphPath(Font& f, const Glyph& g, double x, double y, std::vector<Segment>* out);
    Rgb ColorOf(const uint8_t* px, int comps) const;

    const uint8_t* d_;
    size_t n_;
    Options opt_;
    Result res_;
    // The session's images as the validator found them, without their rows:
    // those of the open image are decoded from its blocks as they come and
    // let go once it is drawn or defined, so that a long job of page images
    // does not hold them all.
    std::vector<Image> images_;
    size_t nextImage_ = 0;
    std::vector<uint8_t> seed_;  // of delta rows
    bool inSession_ = false, inPage_ = false;
    double unitsX_ = 0, unitsY_ = 0;
    Page page_;
    GState gs_;
    std::vector<GState> stack_;
    std::vector<Segment> path_;
    double curX_ = 0, curY_ = 0;
    bool haveCur_ = false;
    double startX_ = 0, startY_ = 0;  // of the open sub-path
    std::map<int, std::shared_ptr<const Pattern>> patterns_;
    std::map<std::string, std::unique_ptr<Font>> fonts_;
    std::string openFont_;  // of BeginFontHeader or BeginChar
    std::vector<uint8_t> headerData_;
    bool headerOpen_ = false;
    Paint imageBrush_;
    double imageX_ = 0, imageY_ = 0;
    int imageDestW_ = 0, imageDestH_ = 0;
    std::string coverError_;
    FT_Library ft_ = nullptr;
    cairo_surface_t* scratchSurface_ = nullptr;
    cairo_t* scratch_ = nullptr;
    // A context that draws nowhere, for flattening and measuring paths.
    cairo_t* Scratch() {
        if (!scratch_) {
            scratchSurface_ = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
            scratch_ = cairo_create(scratchSurface_);
        }
        return scratch_;
    }
};

Rgb Renderer::ColorOf(const uint8_t* px, int comps) const {
    return comps == 3 ? Rgb{px[0], px[1], px[2]} : Rgb{px[0], px[0], px[0]};
}

bool Renderer::BeginPage(const Operation& op) {
    if (!inSession_ || inPage_) return Fail(op, "BeginPage outside a session or inside a page");
    const double orient = Num(op, 0x28);
    double wIn = 0, hIn = 0;
    if (const Attribute* m = Find(op, 0x25)) {
        if (!m->bytes.empty() && m->type == 0xC8) return Fail(op, "MediaSize given by name");
        switch (int(Num(m))) {
            case 0:
                wIn = 8.5, hIn = 11;
                break;
            case 1:
                wIn = 8.5, hIn = 14;
                break;
            case 2:
                wIn = 210 / 25.4, hIn = 297 / 25.4;
                break;
            default:
                return Fail(op, "MediaSize " + std::to_string(int(Num(m))));
        }
    } else {
        const Attribute* c = Find(op, 0x2F);
        const int units = int(Num(op, 0x30));
        const double per = units == 0 ? 1 : units == 1 ? 25.4 : 254;
        wIn = Num(c, 0) / per;
        hIn = Num(c, 1) / per;
    }
    if (int(orient) == 1 || int(orient) == 3) std::swap(wIn, hIn);
    const double w = std::round(wIn * unitsX_), h = std::round(hIn * unitsY_);
    if (!(w >= 1 && h >= 1) || w * h > double(opt_.maxPagePixels))
        return Fail(op, "page of " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
    page_ = Page{};
    page_.width = int(w);
    page_.height = int(h);
    page_.rgb.assign(size_t(w) * size_t(h) * 3, 255);
    gs_ = GState{};
    gs_.clip = Clip{0, 0, page_.width, page_.height, nullptr};
    stack_.clear();
    path_.clear();
    haveCur_ = false;
    curX_ = curY_ = 0;
    inPage_ = true;
    return true;
}

bool Renderer::SetSource(const Operation& op, Paint* paint) {
    Paint p;
    if (Find(op, 0x04) || Find(op, 0x05)) {
        p.kind = Paint::kNull;
    } else if (const Attribute* g = Find(op, 0x09)) {
        const double v = g->reals.empty() ? Num(g) : Num(g) * 255;
        const uint8_t b = uint8_t(std::clamp(std::lround(v), 0L, 255L));
        p.color = {b, b, b};
    } else if (const Attribute* c = Find(op, 0x0B)) {
        for (int i = 0; i < 3; ++i) {
            const double v = c->reals.empty() ? Num(c, size_t(i)) : Num(c, size_t(i)) * 255;
            p.color[size_t(i)] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
        }
    } else if (const Attribute* id = Find(op, 0x08)) {
        auto it = patterns_.find(int(Num(id)));
        if (it == patterns_.end())
            return Fail(op, "pattern " + std::to_string(int(Num(id))) + " not defined");
        if (Find(op, 0x0D)) return Fail(op, "NewDestinationSize of a pattern");
        p.kind = Paint::kPattern;
        p.pattern = it->second;
        p.originX = Num(op, 0x0C, 0);
        p.originY = Num(op, 0x0C, 1);
    }
    *paint = p;
    return true;
}

bool Renderer::AddPoints(const Operation& op, bool relative, bool bezier) {
    if (!haveCur_) return Fail(op, "a path segment without a current point");
    std::vector<std::pair<double, double>> pts;
    if (const Attribute* n = Find(op, 0x4D)) {
        const int type = int(Num(op, 0x50));
        const size_t count = size_t(Num(n));
        const uint8_t* p = Data(op);
        for (size_t i = 0; i < count; ++i) {
            double xy[2];
            for (int k = 0; k < 2; ++k) {
                switch (type) {
                    case 0:
                        xy[k] = p[0];
                        p += 1;
                        break;
                    case 1:
                        xy[k] = int8_t(p[0]);
                        p += 1;
                        break;
                    case 2:
                        xy[k] = uint16_t(p[0] | p[1] << 8);
                        p += 2;
                        break;
                    default:
                        xy[k] = int16_t(p[0] | p[1] << 8);
                        p += 2;
                        break;
                }
            }
            pts.emplace_back(xy[0], xy[1]);
        }
    } else {
        if (bezier) {
            pts.emplace_back(Num(op, 0x51, 0), Num(op, 0x51, 1));
            pts.emplace_back(Num(op, 0x52, 0), Num(op, 0x52, 1));
        }
        pts.emplace_back(Num(op, 0x45, 0), Num(op, 0x45, 1));
    }
    if (bezier) {
        if (pts.size() % 3) return Fail(op, "Bezier points not in threes");
        for (size_t i = 0; i < pts.size(); i += 3) {
            Segment s{Segment::kCurve, {}, {}};
            for (int k = 0; k < 3; ++k) {
                s.x[k] = pts[i + size_t(k)].first + (relative ? curX_ : 0);
                s.y[k] = pts[i + size_t(k)].second + (relative ? curY_ : 0);
            }
            path_.push_back(s);
            curX_ = s.x[2];
            curY_ = s.y[2];
        }
    } else {
        for (const auto& [x, y] : pts) {
            Segment s{Segment::kLine, {}, {}};
            s.x[0] = x + (relative ? curX_ : 0);
            s.y[0] = y + (relative ? curY_ : 0);
            path_.push_back(s);
            curX_ = s.x[0];
            curY_ = s.y[0];
        }
    }
    return true;
}

void Renderer::AppendPath(cairo_t* cr, const std::vector<Segment>& path, double o) {
    cairo_new_path(cr);
    for (const Segment& s : path) {
        switch (s.kind) {
            case Segment::kMove:
                cairo_move_to(cr, s.x[0] + o, s.y[0] + o);
                break;
            case Segment::kLine:
                cairo_line_to(cr, s.x[0] + o, s.y[0] + o);
                break;
            case Segment::kCurve:
                cairo_curve_to(cr, s.x[0] + o, s.y[0] + o, s.x[1] + o, s.y[1] + o, s.x[2] + o,
                               s.y[2] + o);
                break;
            case Segment::kClose:
                cairo_close_path(cr);
                break;
        }
    }
}

// The path as it is rasterised: a path that reaches far past the page is
// cut to a box around it first. A fill is cut when it reaches more than the
// page's size past the page: its pixels on the page stay as they are. A
// stroke is cut only past where the rasteriser's coordinates stay exact
// (kStrokeReach), since a cut stroke restarts its dashes: a dashed stroke,
// or a pen wider than that, is refused there. Null when refused
// (coverError_ says why).
const std::vector<Segment>* Renderer::DrawnPath(bool stroke, std::vector<Segment>* cut) {
    constexpr double kStrokeReach = 1 << 20;
    const std::vector<Segment>* path = &path_;
    const double w = page_.width, h = page_.height;
    double out = 0;  // the farthest any point lies past the page; NaN as infinitely far
    for (const Segment& s : path_) {
        const int n = s.kind == Segment::kCurve ? 3 : s.kind == Segment::kClose ? 0 : 1;
        for (int k = 0; k < n; ++k) {
            const double x = s.x[k], y = s.y[k];
            if (!(x == x) || !(y == y)) {
                out = HUGE_VAL;
                continue;
            }
            out = std::max({out, -x, x - w, -y, y - h});
        }
    }
    if (out <= (stroke ? kStrokeReach : std::max(w, h))) return path;
    // What the pen reaches past the path: the cut ends and edges must lie
    // beyond it.
    double reach = 4;
    if (stroke) {
        const double half = std::max(1.0, gs_.penWidth) / 2;
        reach += half * (gs_.join == CAIRO_LINE_JOIN_MITER ? std::max({1.0, gs_.miter, M_SQRT2})
                                                           : M_SQRT2);
        if (!(reach <= kStrokeReach)) {
            coverError_ =
                "a pen " + std::to_string(gs_.penWidth) + " wide on a path reaching past the page";
            return nullptr;
        }
        if (!gs_.dash.empty()) {
            coverError_ =
                "a dashed line reaching " + std::to_string(kStrokeReach) + " pixels past the page";
            return nullptr;
        }
    }
    *cut = CutPath(path_, Box{-reach, -reach, w + reach, h + reach}, stroke);
    return cut;
}

// A clip is made by the printer's rule: a pixel is in when its centre is
// inside the figure, and a part of the figure too thin to hold a pixel
// centre across a row (or down a column) still takes the pixel its middle
// lies in, so that a thin figure marks pixels rather than vanishing.
Renderer::Cover Renderer::ClipCoverage(bool evenOdd) {
    Cover c;
    std::vector<Segment> cut;
    const std::vector<Segment>* path = DrawnPath(false, &cut);
    if (!path) return c;
    res_.work.pathPieces += path->size();
    // The figures as straight edges, each closed, pointing down (dir +1) or up.
    struct Edge {
        double x0, y0, x1, y1;
        int dir;
    };
    std::vector<Edge> edges;
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    {
        cairo_t* scratch = Scratch();
        AppendPath(scratch, *path, 0);
        cairo_path_t* flat = cairo_copy_path_flat(scratch);
        cairo_new_path(scratch);
        double sx = 0, sy = 0, px = 0, py = 0;
        bool open = false;
        auto line = [&](double x, double y) {
            if (y != py) {
                edges.push_back(y > py ? Edge{px, py, x, y, 1} : Edge{x, y, px, py, -1});
            }
            px = x, py = y;
        };
        for (int k = 0; k < flat->num_data; k += flat->data[k].header.length) {
            const cairo_path_data_t* d = &flat->data[k];
            switch (d->header.type) {
                case CAIRO_PATH_MOVE_TO:
                    if (open) line(sx, sy);
                    sx = px = d[1].point.x, sy = py = d[1].point.y;
                    open = true;
                    break;
                case CAIRO_PATH_LINE_TO:
                    line(d[1].point.x, d[1].point.y);
                    break;
                case CAIRO_PATH_CLOSE_PATH:
                    if (open) line(sx, sy);
                    break;
                default:
                    break;
            }
            if (d->header.type != CAIRO_PATH_CLOSE_PATH) {
                minX = std::min(minX, px), maxX = std::max(maxX, px);
                minY = std::min(minY, py), maxY = std::max(maxY, py);
            }
        }
        if (open) line(sx, sy);
        cairo_path_destroy(flat);
    }
    if (edges.empty()) return c;
    const int x0 = std::max(0, ClampInt(std::floor(minX) - 1));
    const int y0 = std::max(0, ClampInt(std::floor(minY) - 1));
    const int x1 = std::min(page_.width, ClampInt(std::ceil(maxX) + 1));
    const int y1 = std::min(page_.height, ClampInt(std::ceil(maxY) + 1));
    if (x1 <= x0 || y1 <= y0) return c;
    c.x0 = x0, c.y0 = y0, c.w = x1 - x0, c.h = y1 - y0;
    c.a.assign(size_t(c.w) * size_t(c.h), 0);
    // One pass along rows (transposed: along columns): the figure's inside
    // runs on each line of pixel centres.
    auto pass = [&](bool columns) {
        std::vector<Edge> es = edges;
        if (columns) {
            for (Edge& e : es) {
                std::swap(e.x0, e.y0), std::swap(e.x1, e.y1);
                if (e.y0 > e.y1) std::swap(e.x0, e.x1), std::swap(e.y0, e.y1), e.dir = -e.dir;
            }
            es.erase(
                std::remove_if(es.begin(), es.end(), [](const Edge& e) { return e.y0 == e.y1; }),
                es.end());
        }
        std::sort(es.begin(), es.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
        const int lines0 = columns ? x0 : y0, lines1 = columns ? x1 : y1;
        const int along0 = columns ? y0 : x0, along1 = columns ? y1 : x1;
        auto mark = [&](int line, int at) {
            if (at < along0 || at >= along1) return;
            const int x = columns ? line : at, y = columns ? at : line;
            c.a[size_t(y - y0) * size_t(c.w) + size_t(x - x0)] = 1;
        };
        std::vector<const Edge*> active;
        std::vector<std::pair<double, int>> hits;
        size_t next = 0;
        for (int line = lines0; line < lines1; ++line) {
            const double at = line + 0.5;
            while (next < es.size() && es[next].y0 <= at) active.push_back(&es[next++]);
            active.erase(std::remove_if(active.begin(), active.end(),
                                        [&](const Edge* e) { return e->y1 <= at; }),
                         active.end());
            hits.clear();
            for (const Edge* e : active)
                hits.emplace_back(e->x0 + (at - e->y0) * (e->x1 - e->x0) / (e->y1 - e->y0), e->dir);
            std::sort(hits.begin(), hits.end());
            int winding = 0;
            for (size_t i = 0; i + 1 < hits.size(); ++i) {
                winding += evenOdd ? 1 : hits[i].second;
                const bool inside = evenOdd ? (winding & 1) : winding != 0;
                if (!inside) continue;
                // Merge the run up to where the figure is left.
                const double a = hits[i].first;
                size_t j = i + 1;
                int w = winding;
                for (; j < hits.size(); ++j) {
                    w += evenOdd ? 1 : hits[j].second;
                    if (evenOdd ? !(w & 1) : w == 0) break;
                }
                if (j >= hits.size()) break;
                int lo = 0, hi = 0;
                // Down the columns only what the rows left out: thin parts.
                if (CentreSpan(a, hits[j].first, &lo, &hi) || !columns)
                    for (int p = std::max(lo, along0); p < std::min(hi, along1); ++p) mark(line, p);
                winding = w;
                i = j;
            }
        }
    };
    pass(false);
    pass(true);
    return c;
}

// Fills are taken at their coordinates: a box from 0 to 10 covers pixels
// 0..9. Strokes run along pixel centres, so that a one-pixel line at y 10 is
// row 10, as the raster side draws it.
Renderer::Cover Renderer::Coverage(bool stroke, bool clipBounds) {
    Cover c;
    std::vector<Segment> cut;
    const std::vector<Segment>* path = DrawnPath(stroke, &cut);
    if (!path) return c;
    res_.work.pathPieces += path->size();
    auto setup = [&](cairo_t* cr) {
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_fill_rule(cr, gs_.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_set_line_width(cr, std::max(1.0, gs_.penWidth));
        cairo_set_line_cap(cr, gs_.cap);
        cairo_set_line_join(cr, gs_.join);
        cairo_set_miter_limit(cr, std::max(1.0, gs_.miter));
        cairo_set_dash(cr, gs_.dash.data(), int(gs_.dash.size()), gs_.dashOffset);
        AppendPath(cr, *path, stroke ? 0.5 : 0);
    };
    int bx0 = 0, by0 = 0, bx1 = page_.width, by1 = page_.height;
    if (clipBounds) {
        bx0 = gs_.clip.x0, by0 = gs_.clip.y0, bx1 = gs_.clip.x1, by1 = gs_.clip.y1;
    }
    if (!stroke && RectangleCover(*path, bx0, by0, bx1, by1, &c)) return c;
    cairo_t* scratch = Scratch();
    setup(scratch);
    double x0, y0, x1, y1;
    if (stroke)
        cairo_stroke_extents(scratch, &x0, &y0, &x1, &y1);
    else
        cairo_fill_extents(scratch, &x0, &y0, &x1, &y1);
    cairo_new_path(scratch);
    const int ix0 = std::max(bx0, ClampInt(std::floor(x0) - 1));
    const int iy0 = std::max(by0, ClampInt(std::floor(y0) - 1));
    const int ix1 = std::min(bx1, ClampInt(std::ceil(x1) + 1));
    const int iy1 = std::min(by1, ClampInt(std::ceil(y1) + 1));
    if (ix1 <= ix0 || iy1 <= iy0) return c;
    c.x0 = ix0;
    c.y0 = iy0;
    c.w = ix1 - ix0;
    c.h = iy1 - iy0;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, c.w, c.h);
    cairo_t* cr = cairo_create(s);
    cairo_translate(cr, -ix0, -iy0);
    setup(cr);
    if (stroke)
        cairo_stroke(cr);
    else
        cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    const int stride = cairo_image_surface_get_stride(s);
    const uint8_t* px = cairo_image_surface_get_data(s);
    c.a.resize(size_t(c.w) * size_t(c.h));
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            c.a[size_t(y) * size_t(c.w) + size_t(x)] =
                px[size_t(y) * size_t(stride) + size_t(x)] >= 128;
    cairo_surface_destroy(s);
    return c;
}

// A fill of one upright rectangle at whole-pixel coordinates (the box a
// driver fills) covers the pixels between its edges, exactly as the
// rasteriser gives it: taken without drawing it, so that a page-size fill
// costs no page-size mask. False for any other path.
bool Renderer::RectangleCover(const std::vector<Segment>& path, int bx0, int by0, int bx1, int by1,
                              Cover* c) {
    size_t n = path.size();
    if (n && path[n - 1].kind == Segment::kClose) --n;
    if (n < 4 || n > 5 || path[0].kind != Segment::kMove) return false;
    double xs[5], ys[5];
    for (size_t i = 0; i < n; ++i) {
        if (i && path[i].kind != Segment::kLine) return false;
        xs[i] = path[i].x[0], ys[i] = path[i].y[0];
        if (!(std::fabs(xs[i]) <= 1e9 && std::fabs(ys[i]) <= 1e9) || xs[i] != std::floor(xs[i]) ||
            ys[i] != std::floor(ys[i]))
            return false;
    }
    if (n == 5 && (xs[4] != xs[0] || ys[4] != ys[0])) return false;
    // Sides alternately along a row and down a column, either first.
    const bool rowFirst = ys[1] == ys[0];
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        if ((i % 2 == 0) == rowFirst ? ys[j] != ys[i] : xs[j] != xs[i]) return false;
    }
    const int x0 = std::max(bx0, int(std::min(xs[0], xs[2])));
    const int x1 = std::min(bx1, int(std::max(xs[0], xs[2])));
    const int y0 = std::max(by0, int(std::min(ys[0], ys[2])));
    const int y1 = std::min(by1, int(std::max(ys[0], ys[2])));
    *c = Cover{};
    if (x1 > x0 && y1 > y0) {
        c->x0 = x0, c->y0 = y0, c->w = x1 - x0, c->h = y1 - y0;
        c->full = true;
    }
    return true;
}

// The covered pixels inside the clip take ROP(D, S, P); S is black where no
// source rows are given (a path or a glyph). A row is composed a run at a
// time: the pixels both covered and inside the clip, side by side.
void Renderer::Composite(const Cover& c, const Paint& paint, const Rgb* source, int sourceStride) {
    if (paint.kind == Paint::kNull && !source) return;
    const Clip& clip = gs_.clip;
    const int x0 = std::max(c.x0, clip.x0), x1 = std::min(c.x0 + c.w, clip.x1);
    const int y0 = std::max(c.y0, clip.y0), y1 = std::min(c.y0 + c.h, clip.y1);
    if (x1 <= x0 || y1 <= y0) return;
    if (!c.full && c.a.size() < size_t(c.w) * size_t(c.h)) return;
    const RopTerms rop(gs_.rop);
    const size_t clipW = size_t(clip.x1 - clip.x0);
    // A pattern fill at least a tile wide composes from the tile's rows
    // worked out once each (rows share one while they fall in one row of
    // the pattern).
    const Pattern* t = paint.kind == Paint::kPattern ? paint.pattern.get() : nullptr;
    const bool tiled = t && !source && x1 - x0 >= t->destWidth;
    TileRow tile;
    for (int py = y0; py < y1; ++py) {
        if (tiled) {
            const int64_t m = t->destHeight, a = int64_t(py) - ClampInt(std::floor(paint.originY));
            const int sy = int(((a % m + m) % m) * t->height / t->destHeight);
            if (sy != tile.sy) tile.Build(*t, sy, rop, gs_.patternTransparent);
        }
        const TileRow* rowTile = tiled ? &tile : nullptr;
        const uint8_t* cover =
            c.full ? nullptr : c.a.data() + size_t(py - c.y0) * size_t(c.w) + size_t(x0 - c.x0);
        const uint8_t* mask =
            clip.mask ? clip.mask->data() + size_t(py - clip.y0) * clipW + size_t(x0 - clip.x0)
                      : nullptr;
        uint8_t* row = page_.rgb.data() + size_t(py) * size_t(page_.width) * 3;
        const Rgb* src = source ? source + size_t(py - c.y0) * size_t(sourceStride) : nullptr;
        if (!cover && !mask) {
            CompositeRun(row, py, x0, x1, rop, paint, src, c.x0, rowTile);
            continue;
        }
        auto in = [&](int px) {
            const size_t i = size_t(px - x0);
            return (!cover || cover[i]) && (!mask || mask[i]);
        };
        for (int px = x0; px < x1;) {
            while (px < x1 && !in(px)) ++px;
            int end = px;
            while (end < x1 && in(end)) ++end;
            if (end > px) CompositeRun(row, py, px, end, rop, paint, src, c.x0, rowTile);
            px = end;
        }
    }
}

// Pixels px0..px1 - 1 of row py (`dst` the row), all covered and inside the
// clip; `source`, when given, is the row of source pixels from x sourceX0;
// `tile`, when given, the pattern's row worked out for the row.
void Renderer::CompositeRun(uint8_t* dst, int py, int px0, int px1, const RopTerms& rop,
                            const Paint& paint, const Rgb* source, int sourceX0,
                            const TileRow* tile) {
    const bool sourceTransparent = gs_.sourceTransparent,
               patternTransparent = gs_.patternTransparent;
    uint8_t* d = dst + size_t(px0) * 3;
    const size_t n = size_t(px1 - px0);
    if (!source && paint.kind != Paint::kPattern) {
        // One value for the run: each channel is x ^ (d & k).
        const Rgb p = paint.kind == Paint::kNull ? kBlack : paint.color;
        if (patternTransparent && p == kWhite) return;
        uint8_t xs[3], ks[3];
        for (int k = 0; k < 3; ++k) rop.Fixed(0, p[size_t(k)], &xs[k], &ks[k]);
        if (!ks[0] && !ks[1] && !ks[2]) {
            if (xs[0] == xs[1] && xs[1] == xs[2]) {
                std::memset(d, xs[0], n * 3);
            } else {
                for (size_t i = 0; i < n; ++i, d += 3) d[0] = xs[0], d[1] = xs[1], d[2] = xs[2];
            }
            return;
        }
        for (size_t i = 0; i < n * 3; i += 3)
            for (int k = 0; k < 3; ++k)
                d[i + size_t(k)] = uint8_t(xs[k] ^ (d[i + size_t(k)] & ks[k]));
        return;
    }
    if (tile) {
        const int64_t m = paint.pattern->destWidth;
        const int64_t a = int64_t(px0) - ClampInt(std::floor(paint.originX));
        size_t tx = size_t((a % m + m) % m);
        const size_t width = size_t(m);
        if (tile->copy) {
            for (size_t i = 0; i < n;) {
                const size_t part = std::min(n - i, width - tx);
                std::memcpy(d + i * 3, tile->x.data() + tx * 3, part * 3);
                i += part, tx = 0;
            }
            return;
        }
        for (size_t i = 0; i < n; ++i, d += 3) {
            if (!tile->skip[tx]) {
                const uint8_t* x = tile->x.data() + tx * 3;
                const uint8_t* k = tile->k.data() + tx * 3;
                d[0] = uint8_t(x[0] ^ (d[0] & k[0]));
                d[1] = uint8_t(x[1] ^ (d[1] & k[1]));
                d[2] = uint8_t(x[2] ^ (d[2] & k[2]));
            }
            if (++tx == width) tx = 0;
        }
        return;
    }
    // The pattern's row and the tile column of the run's first pixel, then
    // stepped along the run.
    const Pattern* t = paint.kind == Paint::kPattern ? paint.pattern.get() : nullptr;
    const Rgb* tileRow = nullptr;
    int tx = 0, sx = 0, rem = 0, stepWhole = 0, stepRem = 0;
    if (t) {
        auto mod = [](int64_t a, int64_t m) { return int((a % m + m) % m); };
        tx = mod(int64_t(px0) - ClampInt(std::floor(paint.originX)), t->destWidth);
        const int ty = mod(int64_t(py) - ClampInt(std::floor(paint.originY)), t->destHeight);
        const int sy = int(int64_t(ty) * t->height / t->destHeight);
        tileRow = t->px.data() + size_t(sy) * size_t(t->width);
        const int64_t at = int64_t(tx) * t->width;
        sx = int(at / t->destWidth), rem = int(at % t->destWidth);
        stepWhole = t->width / t->destWidth, stepRem = t->width % t->destWidth;
    }
    const Rgb fixed = paint.kind == Paint::kColor ? paint.color : kBlack;
    for (int px = px0; px < px1; ++px, d += 3) {
        const Rgb& p = t ? tileRow[sx] : fixed;
        if (t) {
            // The next pixel's place in the tile.
            if (++tx == t->destWidth) {
                tx = sx = rem = 0;
            } else {
                sx += stepWhole, rem += stepRem;
                if (rem >= t->destWidth) rem -= t->destWidth, ++sx;
            }
        }
        const Rgb s = source ? source[px - sourceX0] : kBlack;
        if (sourceTransparent && s == kWhite) continue;
        if (patternTransparent && p == kWhite && s != kWhite) continue;
        for (int k = 0; k < 3; ++k) d[k] = rop.Apply(d[k], s[size_t(k)], p[size_t(k)]);
    }
}

bool Renderer::PaintPath(const Operation& op) {
    if (path_.empty()) return true;
    if (gs_.brush.kind != Paint::kNull) Composite(Coverage(false, true), gs_.brush, nullptr, 0);
    if (gs_.pen.kind != Paint::kNull) {
        const Cover c = Coverage(true, true);
        if (CoverRefused(op)) return false;
        Composite(c, gs_.pen, nullptr, 0);
    }
    return true;
}

bool Renderer::ClipWith(const Operation& op, bool replace, bool exterior, bool rectangle) {
    Clip next;
    if (rectangle && !exterior && (replace || !gs_.clip.mask)) {
        // Rectangle within rectangle: bounds alone.
        const Attribute* b = Find(op, 0x42);
        double l = Num(b, 0), t = Num(b, 1), r = Num(b, 2), btm = Num(b, 3);
        if (l > r) std::swap(l, r);
        if (t > btm) std::swap(t, btm);
        next = replace ? Clip{0, 0, page_.width, page_.height, nullptr} : gs_.clip;
        // The pixels whose centres it holds, as a clip path does.
        int rx0, rx1, ry0, ry1;
        CentreSpan(l, r, &rx0, &rx1);
        CentreSpan(t, btm, &ry0, &ry1);
        next.x0 = std::max(next.x0, rx0);
        next.y0 = std::max(next.y0, ry0);
        next.x1 = std::min(next.x1, rx1);
        next.y1 = std::min(next.y1, ry1);
        if (next.x1 < next.x0) next.x1 = next.x0;
        if (next.y1 < next.y0) next.y1 = next.y0;
        gs_.clip = next;
        return true;
    }
    std::vector<Segment> saved;
    if (rectangle) {
        const Attribute* b = Find(op, 0x42);
        saved.swap(path_);
        const double l = Num(b, 0), t = Num(b, 1), r = Num(b, 2), btm = Num(b, 3);
        path_ = {{Segment::kMove, {l}, {t}},
                 {Segment::kLine, {r}, {t}},
                 {Segment::kLine, {r}, {btm}},
                 {Segment::kLine, {l}, {btm}},
                 {Segment::kClose, {}, {}}};
    }
    // A path is made the clip by the clip mode, not the fill mode; a clip
    // rectangle is the same by either.
    const Cover c = ClipCoverage(gs_.clipEvenOdd && !rectangle);
    if (rectangle) path_.swap(saved);
    // The mask covers the new clip's bounds only: a page of many small
    // clips must not cost a page-size mask each.
    next = Clip{0, 0, page_.width, page_.height, nullptr};
    if (!exterior && !c.a.empty()) {
        next.x0 = c.x0, next.y0 = c.y0, next.x1 = c.x0 + c.w, next.y1 = c.y0 + c.h;
    } else if (!exterior) {
        next.x1 = next.x0, next.y1 = next.y0;
    }
    if (!replace) {
        next.x0 = std::max(next.x0, gs_.clip.x0);
        next.y0 = std::max(next.y0, gs_.clip.y0);
        next.x1 = std::max(next.x0, std::min(next.x1, gs_.clip.x1));
        next.y1 = std::max(next.y0, std::min(next.y1, gs_.clip.y1));
    }
    const size_t w = size_t(next.x1 - next.x0);
    auto mask = std::make_shared<std::vector<uint8_t>>(w * size_t(next.y1 - next.y0));
    res_.work.clipMaskBytes += mask->size();
    for (int y = next.y0; y < next.y1; ++y) {
        uint8_t* row = mask->data() + size_t(y - next.y0) * w;
        for (int x = next.x0; x < next.x1; ++x) {
            const int cx = x - c.x0, cy = y - c.y0;
            const bool covered = cx >= 0 && cy >= 0 && cx < c.w && cy < c.h &&
                                 c.a[size_t(cy) * size_t(c.w) + size_t(cx)];
            row[x - next.x0] = covered != exterior && (replace || InClip(x, y));
        }
    }
    next.mask = std::move(mask);
    gs_.clip = next;
    return true;
}

bool Renderer::DefinePattern(const Operation& op, const Image& im) {
    auto t = std::make_shared<Pattern>();
    t->width = int(im.width);
    t->height = int(im.height);
    t->destWidth = int(im.destWidth);
    t->destHeight = int(im.destHeight);
    t->px.resize(size_t(t->width) * size_t(t->height));
    for (int y = 0; y < t->height; ++y) {
        const uint8_t* row = im.rows.data() + size_t(y) * im.rowBytes;
        for (int x = 0; x < t->width; ++x) {
            Rgb v;
            if (im.mapping == 0) {
                v = ColorOf(row + size_t(x) * size_t(im.components), im.components);
            } else {
                const int bits = im.depthBits;
                const size_t bit = size_t(x) * size_t(bits);
                const int index = (row[bit / 8] >> (8 - bits - int(bit % 8))) & ((1 << bits) - 1);
                v = ColorOf(im.palette.data() + size_t(index) * size_t(im.components),
                            im.components);
            }
            t->px[size_t(y) * size_t(t->width) + size_t(x)] = v;
        }
    }
    t->pageScope = Num(op, 0x68) == 0 || Num(op, 0x68) == 1;
    patterns_[int(Num(op, 0x69))] = t;
    return true;
}

bool Renderer::DrawImage(const Operation&, const Image& im) {
    if (imageDestW_ <= 0 || imageDestH_ <= 0) return true;
    Cover c;
    const int64_t x0 = ClampInt(std::floor(imageX_)), y0 = ClampInt(std::floor(imageY_));
    const int cx0 = int(std::max<int64_t>(gs_.clip.x0, x0));
    const int cy0 = int(std::max<int64_t>(gs_.clip.y0, y0));
    const int cx1 = int(std::min<int64_t>(gs_.clip.x1, x0 + imageDestW_));
    const int cy1 = int(std::min<int64_t>(gs_.clip.y1, y0 + imageDestH_));
    if (cx1 <= cx0 || cy1 <= cy0) return true;
    c.x0 = cx0, c.y0 = cy0, c.w = cx1 - cx0, c.h = cy1 - cy0;
    c.a.assign(size_t(c.w) * size_t(c.h), 1);
    std::vector<Rgb> src(c.a.size());
    for (int y = 0; y < c.h; ++y) {
        const int64_t dy = int64_t(cy0 + y) - y0;
        const size_t sy = size_t(dy * int64_t(im.height) / imageDestH_);
        const uint8_t* row = im.rows.data() + sy * im.rowBytes;
        for (int x = 0; x < c.w; ++x) {
            const int64_t dx = int64_t(cx0 + x) - x0;
            const size_t sx = size_t(dx * int64_t(im.width) / imageDestW_);
            Rgb v;
            if (im.mapping == 0) {
                v = ColorOf(row + sx * size_t(im.components), im.components);
            } else {
                const int bits = im.depthBits;
                const size_t bit = sx * size_t(bits);
                const int index = (row[bit / 8] >> (8 - bits - int(bit % 8))) & ((1 << bits) - 1);
                v = ColorOf(im.palette.data() + size_t(index) * size_t(im.components),
                            im.components);
            }
            src[size_t(y) * size_t(c.w) + size_t(x)] = v;
        }
    }
    Composite(c, imageBrush_, src.data(), c.w);
    return true;
}

bool Renderer::FontHeaderDone(const Operation& op) {
    Font& f = *fonts_[openFont_];
    const std::vector<uint8_t>& h = headerData_;
    if (h.size() < 8) return Fail(op, "font header shorter than its descriptor");
    if (h[0] != 0) return Fail(op, "font header of format " + std::to_string(h[0]));
    if (h[4] == 0x01) {
        f.outline = true;
    } else if (h[4] == 0xFE) {
        f.outline = false;
    } else {
        return Fail(op, "font technology " + std::to_string(h[4]));
    }
    size_t p = 8;
    while (true) {
        if (h.size() - p < 6) return Fail(op, "font header segment cut short");
        const uint16_t tag = Be16(&h[p]);
        const uint32_t len = Be32(&h[p + 2]);
        p += 6;
        if (tag == 0xFFFF) break;
        if (len > h.size() - p) return Fail(op, "font header segment past the header");
        if (tag == 0x4754) {  // "GT": offset table, directory, tables
            const uint8_t* seg = &h[p];
            if (len < 12) return Fail(op, "GT segment cut short");
            const uint16_t n = Be16(seg + 4);
            if (12 + 16 * size_t(n) > len) return Fail(op, "GT directory past its segment");
            for (uint16_t i = 0; i < n; ++i) {
                const uint8_t* e = seg + 12 + 16 * size_t(i);
                const uint32_t tg = Be32(e), off = Be32(e + 8), tl = Be32(e + 12);
                if (tl == 0) continue;
                if (off > len || tl > len - off) return Fail(op, "GT table past its segment");
                f.tables[tg].assign(seg + off, seg + off + tl);
            }
        } else if (tag != 0x4743 && tag != 0x4252) {  // "GC", "BR" need nothing here
            return Fail(op, "font header segment " + std::to_string(tag));
        }
        p += len;
    }
    f.dirty = true;
    return true;
}

bool Renderer::ReadChar(const Operation& op) {
    auto it = fonts_.find(openFont_);
    if (it == fonts_.end()) return Fail(op, "character of a font without header");
    Font& f = *it->second;
    const uint8_t* p = Data(op);
    const size_t n = op.dataLength;
    Glyph g;
    if (n < 2) return Fail(op, "character cut short");
    if (f.outline) {
        if (p[0] != 1) return Fail(op, "outline character of format " + std::to_string(p[0]));
        const size_t head = p[1] == 1 ? 10 : p[1] == 0 ? 6 : 0;
        if (!head) return Fail(op, "outline character of class " + std::to_string(p[1]));
        if (n < head) return Fail(op, "character cut short");
        if (p[1] == 1) {
            g.lsb = int16_t(Be16(p + 4));
            g.advance = Be16(p + 6);
            g.hasMetrics = true;
        }
        g.index = Be16(p + head - 2);
        g.data.assign(p + head, p + n);
        f.dirty = true;
    } else {
        if (p[0] != 0 || p[1] != 0 || n < 10)
            return Fail(op, "bitmap character of format " + std::to_string(p[0]));
        g.outline = false;
        g.left = int16_t(Be16(p + 2));
        g.top = int16_t(Be16(p + 4));
        g.width = Be16(p + 6);
        g.height = Be16(p + 8);
        const size_t rows = size_t(g.width + 7) / 8 * size_t(g.height);
        if (n - 10 < rows) return Fail(op, "bitmap character rows cut short");
        g.data.assign(p + 10, p + 10 + rows);
    }
    f.chars[uint16_t(Num(op, 0xA2))] = std::move(g);
    return true;
}

// A TrueType file of the header's tables with 'glyf' and 'loca' made from the
// characters (by glyph index), and 'hhea' and 'hmtx' from the characters'
// own metrics when the header leaves them out.
bool Renderer::BuildFace(Font& f, std::string* why) {
    if (!f.dirty && f.face) return true;
    if (f.face) FT_Done_Face(f.face);
    f.face = nullptr;
    f.dirty = false;
    auto tables = f.tables;
    auto maxp = tables.find(Tag("maxp"));
    auto head = tables.find(Tag("head"));
    if (maxp == tables.end() || maxp->second.size() < 6 || head == tables.end() ||
        head->second.size() < 54) {
        *why = "font without 'head' or 'maxp'";
        return false;
    }
    const uint16_t numGlyphs = Be16(&maxp->second[4]);
    std::map<uint16_t, const Glyph*> byIndex;
    for (const auto& [code, g] : f.chars)
        if (g.index < numGlyphs) byIndex[g.index] = &g;
    std::vector<uint8_t> glyf, loca(4 * (size_t(numGlyphs) + 1), 0);
    for (uint16_t i = 0; i < numGlyphs; ++i) {
        PutBe32(loca, 4 * size_t(i), uint32_t(glyf.size()));
        if (auto it = byIndex.find(i); it != byIndex.end()) {
            glyf.insert(glyf.end(), it->second->data.begin(), it->second->data.end());
            while (glyf.size() % 4) glyf.push_back(0);
        }
    }
    PutBe32(loca, 4 * size_t(numGlyphs), uint32_t(glyf.size()));
    tables[Tag("glyf")] = glyf;
    tables[Tag("loca")] = loca;
    head->second[50] = 0;
    head->second[51] = 1;  // long offsets
    tables.erase(Tag("gdir"));
    if (!tables.count(Tag("hhea")) || !tables.count(Tag("hmtx"))) {
        std::vector<uint8_t> hhea(36, 0), hmtx(4 * size_t(numGlyphs), 0);
        PutBe32(hhea, 0, 0x00010000);
        PutBe16(hhea, 34, numGlyphs);
        for (const auto& [index, g] : byIndex) {
            PutBe16(hmtx, 4 * size_t(index), g->advance);
            PutBe16(hmtx, 4 * size_t(index) + 2, uint16_t(g->lsb));
        }
        tables[Tag("hhea")] = hhea;
        tables[Tag("hmtx")] = hmtx;
    }
    std::vector<uint8_t>& out = f.file;
    out.assign(12 + 16 * tables.size(), 0);
    PutBe32(out, 0, 0x00010000);
    PutBe16(out, 4, uint32_t(tables.size()));
    size_t k = 0;
    for (const auto& [tag, data] : tables) {
        const size_t e = 12 + 16 * k++;
        PutBe32(out, e, tag);
        PutBe32(out, e + 8, uint32_t(out.size()));
        PutBe32(out, e + 12, uint32_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
        while (out.size() % 4) out.push_back(0);
    }
    if (!ft_ && FT_Init_FreeType(&ft_)) {
        *why = "FreeType did not start";
        return false;
    }
    if (FT_New_Memory_Face(ft_, out.data(), FT_Long(out.size()), 0, &f.face)) {
        f.face = nullptr;
        *why = "the rebuilt font file is not a font";
        return false;
    }
    return true;
}

// The glyph's outline goes into path segments in page coordinates, in
// doubles: a glyph may be far larger than the rasteriser's coordinates reach
// before it is cut to the page.
struct OutlineSink {
    std::vector<Segment>* out;
    double m[6];          // font units to page: x' = m0 x + m2 y + m4, y' = m1 x + m3 y + m5
    double lastX, lastY;  // in font units
    bool open = false;
    void Map(double x, double y, double* px, double* py) const {
        *px = m[0] * x + m[2] * y + m[4];
        *py = m[1] * x + m[3] * y + m[5];
    }
    void Close() {
        if (open) out->push_back({Segment::kClose, {}, {}});
        open = false;
    }
};

int MoveTo(const FT_Vector* to, void* u) {
    auto* s = static_cast<OutlineSink*>(u);
    double x, y;
    s->Map(double(to->x), double(to->y), &x, &y);
    s->Close();
    s->out->push_back({Segment::kMove, {x}, {y}});
    s->open = true;
    s->lastX = double(to->x), s->lastY = double(to->y);
    return 0;
}
int LineTo(const FT_Vector* to, void* u) {
    auto* s = static_cast<OutlineSink*>(u);
    double x, y;
    s->Map(double(to->x), double(to->y), &x, &y);
    s->out->push_back({Segment::kLine, {x}, {y}});
    s->lastX = double(to->x), s->lastY = double(to->y);
    return 0;
}
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* u) {
    auto* s = static_cast<OutlineSink*>(u);
    const double c1x = s->lastX + 2.0 / 3 * (double(c->x) - s->lastX);
    const double c1y = s->lastY + 2.0 / 3 * (double(c->y) - s->lastY);
    const double c2x = double(to->x) + 2.0 / 3 * (double(c->x) - double(to->x));
    const double c2y = double(to->y) + 2.0 / 3 * (double(c->y) - double(to->y));
    Segment seg{Segment::kCurve, {}, {}};
    s->Map(c1x, c1y, &seg.x[0], &seg.y[0]);
    s->Map(c2x, c2y, &seg.x[1], &seg.y[1]);
    s->Map(double(to->x), double(to->y), &seg.x[2], &seg.y[2]);
    s->out->push_back(seg);
    s->lastX = double(to->x), s->lastY = double(to->y);
    return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
    auto* s = static_cast<OutlineSink*>(u);
    Segment seg{Segment::kCurve, {}, {}};
    s->Map(double(c1->x), double(c1->y), &seg.x[0], &seg.y[0]);
    s->Map(double(c2->x), double(c2->y), &seg.x[1], &seg.y[1]);
    s->Map(double(to->x), double(to->y), &seg.x[2], &seg.y[2]);
    s->out->push_back(seg);
    s->lastX = double(to->x), s->lastY = double(to->y);
    return 0;
}

// The glyph's outline at the cursor, in font units scaled to CharSize and
// taken through CharScale, CharShear and CharAngle (counter-clockwise on the
// page, y growing downwards).
bool Renderer::GlyphPath(Font& f, const Glyph& g, double x, double y, std::vector<Segment>* out) {
    if (FT_Load_Glyph(f.face, g.index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
        return false;
    if (f.face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    const double em = f.face->units_per_EM ? f.face->units_per_EM : 2048;
    const double k = gs_.charSize / em;
    // Glyph space (y up) to page space (y down): scale, shear, then rotate.
    const double a = gs_.charAngle * M_PI / 180;
    const double ca = std::cos(a), sa = std::sin(a);
    // Scale and shear in glyph space.
    const double g00 = gs_.scaleX * k, g01 = gs_.shearX * gs_.scaleY * k;
    const double g10 = gs_.shearY * gs_.scaleX * k, g11 = gs_.scaleY * k;
    // Rotation by a counter-clockwise in y-up space, then y flipped.
    const double r00 = ca * g00 - sa * g10, r01 = ca * g01 - sa * g11;
    const double r10 = sa * g00 + ca * g10, r11 = sa * g01 + ca * g11;
    OutlineSink sink{out, {r00, -r10, r01, -r11, x, y}, 0, 0};
    FT_Outline_Funcs funcs{};
    funcs.move_to = MoveTo;
    funcs.line_to = LineTo;
    funcs.conic_to = ConicTo;
    funcs.cubic_to = CubicTo;
    if (FT_Outline_Decompose(&f.face->glyph->outline, &funcs, &sink)) return false;
    sink.Close();
    return true;
}

bool Renderer::Text(const Operation& op) {
    auto it = fonts_.find(gs_.fontName);
    if (it == fonts_.end()) return Fail(op, "Text without a font that was downloaded");
    Font& f = *it->second;
    const Attribute* text = Find(op, 0xAB);
    const Attribute* xs = Find(op, 0xAF);
    const Attribute* ys = Find(op, 0xB0);
    const size_t n = text->ints.size();
    if ((xs && xs->ints.size() != n) || (ys && ys->ints.size() != n))
        return Fail(op, "spacing data not of the text's length");
    if (f.outline) {
        std::string why;
        if (!BuildFace(f, &why)) return Fail(op, why);
    }
    if (!haveCur_) return Fail(op, "Text without a cursor");
    double x = curX_, y = curY_;
    // Every glyph of the run is one source: black where it covers.
    for (size_t i = 0; i < n; ++i) {
        const auto g = f.chars.find(uint16_t(text->ints[i]));
        double adv = 0;
        // A code the font has no character for prints nothing; the spacing
        // places the next glyph.
        if (g != f.chars.end()) {
            const Glyph& gl = g->second;
            if (f.outline) {
                std::vector<Segment> saved;
                saved.swap(path_);
                // The outline goes through the path machinery as a fill.
                const bool ok = GlyphPath(f, gl, x, y, &path_);
                if (ok)
                    adv = f.face->glyph->metrics.horiAdvance * gs_.charSize * gs_.scaleX /
                          (f.face->units_per_EM ? f.face->units_per_EM : 2048);
                if (!ok) {
                    path_.swap(saved);
                    return Fail(op, "glyph " + std::to_string(gl.index) + " does not load");
                }
                const bool evenOdd = gs_.evenOdd;
                const double penWidth = gs_.penWidth;
                bool refused = false;
                gs_.evenOdd = false;
                Composite(Coverage(false, true), gs_.brush, nullptr, 0);
                if (gs_.bold > 0) {
                    gs_.penWidth = gs_.bold * gs_.charSize;
                    for (Segment& s : path_)
                        for (int k = 0; k < 3; ++k) s.x[k] -= 0.5, s.y[k] -= 0.5;
                    const Cover c = Coverage(true, true);
                    refused = CoverRefused(op);
                    if (!refused) Composite(c, gs_.brush, nullptr, 0);
                }
                gs_.evenOdd = evenOdd;
                gs_.penWidth = penWidth;
                path_.swap(saved);
                if (refused) return false;
            } else {
                // Only what lies on the page: a glyph may be 65,535 pixels
                // square.
                const int64_t gx = int64_t(ClampInt(std::round(x))) + gl.left;
                const int64_t gy = int64_t(ClampInt(std::round(y))) - gl.top;
                const int64_t x0 = std::max<int64_t>(0, gx), y0 = std::max<int64_t>(0, gy);
                const int64_t x1 = std::min<int64_t>(page_.width, gx + gl.width);
                const int64_t y1 = std::min<int64_t>(page_.height, gy + gl.height);
                if (x1 > x0 && y1 > y0) {
                    Cover on;
                    on.x0 = int(x0), on.y0 = int(y0), on.w = int(x1 - x0), on.h = int(y1 - y0);
                    on.a.resize(size_t(on.w) * size_t(on.h));
                    const size_t rowBytes = size_t(gl.width + 7) / 8;
                    for (int yy = 0; yy < on.h; ++yy) {
                        const size_t row = size_t(y0 + yy - gy) * rowBytes;
                        for (int xx = 0; xx < on.w; ++xx) {
                            const size_t col = size_t(x0 + xx - gx);
                            on.a[size_t(yy) * size_t(on.w) + size_t(xx)] =
                                (gl.data[row + col / 8] >> (7 - col % 8)) & 1;
                        }
                    }
                    Composite(on, gs_.brush, nullptr, 0);
                }
            }
        }
        x += xs ? double(xs->ints[i]) : adv;
        y += ys ? double(ys->ints[i]) : 0;
    }
    curX_ = x;
    curY_ = y;
    return true;
}

bool Renderer::Execute(const Operation& op) {
    const uint8_t code = op.code;
    if (code == 0x41) {  // BeginSession
        if (inSession_) return Fail(op, "BeginSession inside a session");
        const double per = Num(op, 0x86) == 0 ? 1 : Num(op, 0x86) == 1 ? 25.4 : 254;
        unitsX_ = Num(op, 0x89, 0) * per;
        unitsY_ = Num(op, 0x89, 1) * per;
        if (!(unitsX_ > 0 && unitsY_ > 0)) return Fail(op, "UnitsPerMeasure of 0");
        inSession_ = true;
        return true;
    }
    if (code == 0x42) {
        if (inPage_) return Fail(op, "EndSession inside a page");
        inSession_ = false;
        fonts_.clear();
        patterns_.clear();
        return true;
    }
    if (code == 0x43) return BeginPage(op);
    if (!inSession_) return Fail(op, std::string(OperatorName(code)) + " outside a session");
    // What may stand outside a page: fonts, patterns of the session, data
    // sources.
    const bool pageOnly = !(code == 0x48 || code == 0x49 || (code >= 0x4F && code <= 0x55) ||
                            (code >= 0xB3 && code <= 0xB5) || code == 0x6A);
    if (pageOnly && !inPage_) return Fail(op, std::string(OperatorName(code)) + " outside a page");
    switch (code) {
        case 0x44:  // EndPage
            inPage_ = false;
            ++res_.pagesDone;
            if (opt_.takePage) {
                if (!opt_.takePage(std::move(page_), res_.pagesDone))
                    return Fail(op, "page " + std::to_string(res_.pagesDone) + " not taken");
            } else {
                res_.pages.push_back(std::move(page_));
            }
            page_ = Page{};
            for (auto it = patterns_.begin(); it != patterns_.end();)
                it = it->second->pageScope ? patterns_.erase(it) : std::next(it);
            return true;
        case 0x48:
        case 0x49:
            return true;
        case 0x4F:  // BeginFontHeader
            openFont_ = std::string(Find(op, 0xA8)->bytes.begin(), Find(op, 0xA8)->bytes.end());
            if (fonts_.count(openFont_))
                return Fail(op, "font \"" + openFont_ + "\" defined twice");
            fonts_[openFont_] = std::make_unique<Font>();
            headerData_.clear();
            headerOpen_ = true;
            return true;
        case 0x50: {
            if (!headerOpen_) return Fail(op, "ReadFontHeader without BeginFontHeader");
            const uint8_t* p = Data(op);
            headerData_.insert(headerData_.end(), p, p + op.dataLength);
            return true;
        }
        case 0x51:
            if (!fonts_.count(openFont_) || !headerOpen_)
                return Fail(op, "EndFontHeader without BeginFontHeader");
            headerOpen_ = false;
            return FontHeaderDone(op);
        case 0x52:
            openFont_ = std::string(Find(op, 0xA8)->bytes.begin(), Find(op, 0xA8)->bytes.end());
            if (!fonts_.count(openFont_)) return Fail(op, "BeginChar of an unknown font");
            return true;
        case 0x53:
            return ReadChar(op);
        case 0x54:
            return true;
        case 0x55: {
            const std::string name(Find(op, 0xA8)->bytes.begin(), Find(op, 0xA8)->bytes.end());
            if (!fonts_.erase(name)) return Fail(op, "RemoveFont of an unknown font");
            return true;
        }
        case 0x60:
            if (stack_.empty()) return Fail(op, "PopGS without PushGS");
            gs_ = std::move(stack_.back());
            stack_.pop_back();
            return true;
        case 0x61:
            if (stack_.size() >= kMaxGraphicsStates) return Fail(op, "PushGS nested too deep");
            stack_.push_back(gs_);
            return true;
        case 0x62:
            return ClipWith(op, true, Num(op, 0x53) == 1, false);
        case 0x67:
            return ClipWith(op, false, Num(op, 0x53) == 1, false);
        case 0x68:
            // A clip rectangle replaces the clip, as a rectangle path made
            // the clip by SetClipReplace would.
            return ClipWith(op, true, Num(op, 0x53) == 1, true);
        case 0x69:
            gs_.clip = Clip{0, 0, page_.width, page_.height, nullptr};
            return true;
        case 0x63:
            return SetSource(op, &gs_.brush);
        case 0x79:
            return SetSource(op, &gs_.pen);
        case 0x64:
            gs_.charAngle = Num(op, 0xA1);
            return true;
        case 0x65:
            gs_.scaleX = Num(op, 0xA4, 0);
            gs_.scaleY = Num(op, 0xA4, 1);
            return true;
        case 0x66:
            gs_.shearX = Num(op, 0xA5, 0);
            gs_.shearY = Num(op, 0xA5, 1);
            return true;
        case 0x7D:
            gs_.bold = Num(op, 0xB1);
            return true;
        case 0x6A: {
            gs_.colorSpace = int(Num(op, 0x03));
            const Attribute* pd = Find(op, 0x06);
            gs_.palette = pd ? pd->bytes : std::vector<uint8_t>{};
            return true;
        }
        case 0x6B:
        case 0x6C: {
            const bool rel = code == 0x6C;
            if (rel && !haveCur_) return Fail(op, "SetCursorRel without a cursor");
            curX_ = Num(op, 0x4C, 0) + (rel ? curX_ : 0);
            curY_ = Num(op, 0x4C, 1) + (rel ? curY_ : 0);
            haveCur_ = true;
            path_.push_back({Segment::kMove, {curX_}, {curY_}});
            startX_ = curX_, startY_ = curY_;
            return true;
        }
        case 0x6E:
            gs_.evenOdd = Num(op, 0x46) == 1;
            return true;
        case 0x7F:
            gs_.clipEvenOdd = Num(op, 0x54) == 1;
            return true;
        case 0x6F:
            gs_.fontName = std::string(Find(op, 0xA8)->bytes.begin(), Find(op, 0xA8)->bytes.end());
            gs_.charSize = Num(op, 0xA6);
            if (!fonts_.count(gs_.fontName))
                return Fail(op, "SetFont of \"" + gs_.fontName + "\", which was not downloaded");
            return true;
        case 0x70:
            if (Find(op, 0x4E)) {
                gs_.dash.clear();
            } else {
                const Attribute* a = Find(op, 0x4A);
                gs_.dash.assign(a->ints.begin(), a->ints.end());
                if (std::any_of(gs_.dash.begin(), gs_.dash.end(), [](double v) { return v < 0; }))
                    return Fail(op, "a negative dash length");
                if (std::all_of(gs_.dash.begin(), gs_.dash.end(), [](double v) { return v == 0; }))
                    gs_.dash.clear();
                gs_.dashOffset = Num(op, 0x43);
            }
            return true;
        case 0x71: {
            const int v = int(Num(op, 0x47));
            gs_.cap = v == 1   ? CAIRO_LINE_CAP_ROUND
                      : v == 2 ? CAIRO_LINE_CAP_SQUARE
                               : CAIRO_LINE_CAP_BUTT;
            if (v == 3) return Fail(op, "triangle line caps");
            return true;
        }
        case 0x72: {
            const int v = int(Num(op, 0x48));
            // 3 (none) is drawn as bevel: the join adds nothing past the ends.
            gs_.join = v == 0   ? CAIRO_LINE_JOIN_MITER
                       : v == 1 ? CAIRO_LINE_JOIN_ROUND
                                : CAIRO_LINE_JOIN_BEVEL;
            return true;
        }
        case 0x73:
            gs_.miter = Num(op, 0x49);
            return true;
        case 0x78:
            gs_.patternTransparent = Num(op, 0x2D) == 1;
            return true;
        case 0x7C:
            gs_.sourceTransparent = Num(op, 0x2D) == 1;
            return true;
        case 0x7A:
            gs_.penWidth = Num(op, 0x4B);
            return true;
        case 0x7B:
            gs_.rop = uint8_t(Num(op, 0x2C));
            return true;
        case 0x84:
            path_.push_back({Segment::kClose, {}, {}});
            curX_ = startX_, curY_ = startY_;
            return true;
        case 0x85:
            path_.clear();
            haveCur_ = false;
            return true;
        case 0x86:
            return PaintPath(op);
        case 0x93:
            return AddPoints(op, false, true);
        case 0x95:
            return AddPoints(op, true, true);
        case 0x9B:
            return AddPoints(op, false, false);
        case 0x9D:
            return AddPoints(op, true, false);
        case 0xA0:
        case 0xA1: {
            const Attribute* b = Find(op, 0x42);
            const double l = Num(b, 0), t = Num(b, 1), r = Num(b, 2), btm = Num(b, 3);
            if (code == 0xA0) path_.clear();
            path_.push_back({Segment::kMove, {l}, {t}});
            path_.push_back({Segment::kLine, {r}, {t}});
            path_.push_back({Segment::kLine, {r}, {btm}});
            path_.push_back({Segment::kLine, {l}, {btm}});
            path_.push_back({Segment::kClose, {}, {}});
            curX_ = startX_ = l, curY_ = startY_ = t;
            haveCur_ = true;
            return code == 0xA0 ? PaintPath(op) : true;
        }
        case 0xA8:
            return Text(op);
        case 0xB0:
            if (!haveCur_) return Fail(op, "BeginImage without a cursor");
            imageX_ = curX_, imageY_ = curY_;
            imageDestW_ = int(Num(op, 0x67, 0));
            imageDestH_ = int(Num(op, 0x67, 1));
            imageBrush_ = gs_.brush;
            return true;
        case 0xB1:
        case 0xB4:
            return ReadRows(op);
        case 0xB2:
        case 0xB5: {
            if (nextImage_ >= images_.size()) return Fail(op, "image rows missing");
            Image& im = images_[nextImage_++];
            if (code == 0xB5) return true;  // defined by the caller, then let go
            const bool drawn = DrawImage(op, im);
            std::vector<uint8_t>().swap(im.rows);
            return drawn;
        }
        case 0xB3:
            // Defined at its end, when the rows are known.
            return true;
        default:
            return Fail(op, std::string(OperatorName(code) ? OperatorName(code) : "unknown") +
                                " is not rendered");
    }
}

// One block of the open image's rows, decoded as the validator decoded it.
bool Renderer::ReadRows(const Operation& op) {
    if (nextImage_ >= images_.size()) return Fail(op, "image rows missing");
    Image& im = images_[nextImage_];
    if (im.rows.empty()) seed_.assign(im.rowBytes, 0);
    const uint8_t* data = Data(op);
    const size_t size = op.dataLength;
    const uint32_t height = uint32_t(Num(op, 0x63));
    const int mode = int(Num(op, 0x65));
    const size_t rowBytes = im.rowBytes;
    const size_t at = im.rows.size();
    if (uint64_t(at / std::max<size_t>(rowBytes, 1)) + height > im.height)
        return Fail(op, "image rows past the image");
    im.rows.resize(at + size_t(height) * rowBytes);
    size_t p = 0;
    for (uint32_t r = 0; r < height; ++r) {
        uint8_t* row = im.rows.data() + at + size_t(r) * rowBytes;
        size_t used = rowBytes;
        bool ok = true;
        if (mode == 0) {
            ok = size - p >= rowBytes;
            if (ok) std::memcpy(row, data + p, rowBytes);
        } else if (mode == 1) {
            ok = DecodeRunLengthRow(data + p, size - p, &used, row, rowBytes);
        } else {
            ok = DecodeDeltaRow(data + p, size - p, &used, seed_.data(), rowBytes);
            if (ok) std::memcpy(row, seed_.data(), rowBytes);
        }
        if (!ok) return Fail(op, "image rows not decoded");
        p += used;
    }
    return true;
}

Result Renderer::Run() {
    pclxl::Options vo;
    vo.keepImages = false;
    pclxl::Result v = pclxl::Validate(d_, n_, vo);
    if (!v.ok) {
        res_.error = "not valid PCL XL: " + v.error;
        return std::move(res_);
    }
    images_ = std::move(v.images);
    const Operation* patternStart = nullptr;
    size_t patternImage = 0;
    for (const Operation& op : v.operations) {
        if (op.code == 0xB3) {
            patternStart = &op;
            patternImage = nextImage_;
        }
        if (!Execute(op)) return std::move(res_);
        if (op.code == 0xB5 && patternStart) {
            if (!DefinePattern(*patternStart, images_[patternImage])) return std::move(res_);
            std::vector<uint8_t>().swap(images_[patternImage].rows);
        }
    }
    if (inPage_ || inSession_) {
        res_.error = "the session does not end";
        res_.errorPage = inPage_ ? res_.pagesDone + 1 : 0;
        return std::move(res_);
    }
    res_.ok = true;
    return std::move(res_);
}

}  // namespace

Result RenderSession(const uint8_t* data, size_t size, const Options& options) {
    static const uint8_t kEmpty = 0;
    Renderer r(data ? data : &kEmpty, data ? size : 0, options);
    return r.Run();
}

bool WritePagePng(const Page& page, const std::string& path) {
    if (page.width <= 0 || page.height <= 0) return false;
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    pi.width = png_uint_32(page.width);
    pi.height = png_uint_32(page.height);
    pi.format = PNG_FORMAT_RGB;
    // The pages are read back by tests and people, not kept: speed over size.
    pi.flags = PNG_IMAGE_FLAG_FAST;
    const bool ok = png_image_write_to_file(&pi, path.c_str(), 0, page.rgb.data(), 0, nullptr);
    png_image_free(&pi);
    return ok;
}

}  // namespace pclxl::render
