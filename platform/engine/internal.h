// Internal representation of the engine's objects. Every object handed to a
// driver is the public DDI structure as the first member of an engine record,
// so the engine finds its own state from the pointer a driver gives back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "winplat/bitmap_format.h"
#include "winplat/engine_device.h"
#include "winplat/windows.h"
#include "winplat/winddi.h"

namespace winplat::engine {

class DeviceImpl;

constexpr uint32_t kSurfaceMagic = 0x46525553;  // "SURF"
constexpr uint32_t kClipMagic = 0x50494C43;
constexpr uint32_t kPathMagic = 0x48544150;
constexpr uint32_t kBrushMagic = 0x48535242;
constexpr uint32_t kXlateMagic = 0x54414C58;
constexpr uint32_t kXformMagic = 0x4D524658;
constexpr uint32_t kFontMagic = 0x544E4F46;
constexpr uint32_t kStrMagic = 0x20525453;
constexpr uint32_t kPaletteMagic = 0x204C4150;

// Zeroed memory for a bitmap's bits. Large blocks come straight from the
// system as zero pages, so a fresh bitmap costs nothing until it is drawn;
// blocks of bands and pages are asked for in huge pages, so that drawing them
// the first time faults in few pages.
struct Bits {
    uint8_t* p = nullptr;
    size_t capacity = 0;
    size_t mapped = 0;  // bytes mapped for a huge-page block, else 0
    Bits() = default;
    Bits(const Bits&) = delete;
    Bits& operator=(const Bits&) = delete;
    ~Bits() { Free(); }
    bool Allocate(size_t n);
    void Free();
    uint8_t* data() const { return p; }
};

struct Surface {
    SURFOBJ so{};
    uint32_t magic = kSurfaceMagic;
    Bits storage;  // the bits when the engine owns them
    FLONG hooks = 0;
    DeviceImpl* device = nullptr;
    bool banding = false;
    int locks = 0;
};

// Surfaces live in a registry so that a handle or SURFOBJ a driver passes in
// is checked before it is used.
Surface* LookupSurface(HSURF h);
Surface* LookupSurface(SURFOBJ* so);
inline bool HasBits(const SURFOBJ* so) {
    return so && so->pvScan0 && so->iType == STYPE_BITMAP;
}
ULONG ReadPixel(const SURFOBJ* so, LONG x, LONG y);
void WritePixel(SURFOBJ* so, LONG x, LONG y, ULONG v);
// The pixels of `area` of `src` into `dst`, of the same format, with rows and
// columns swapped: pixel (x, y) of the area lands at (y - top, x - left).
// `area` lies in `src` and `dst` holds at least its height by its width.
void TransposeBits(const SURFOBJ* src, const RECTL& area, SURFOBJ* dst);
// A temporary engine bitmap, deleted with the holder.
struct TempBitmap {
    HSURF h = nullptr;
    SURFOBJ* so = nullptr;
    TempBitmap(LONG cx, LONG cy, ULONG format);
    ~TempBitmap();
    TempBitmap(const TempBitmap&) = delete;
    TempBitmap& operator=(const TempBitmap&) = delete;
    explicit operator bool() const { return so != nullptr; }
};

// The first rectangle from p on for which `past` holds, where it holds for
// every later one too: doubling steps, then a halving search, so that a skip
// costs the log of its length, not the length.
template <class Past>
const RECTL* Gallop(const RECTL* p, const RECTL* end, Past past) {
    if (p == end || past(*p)) return p;
    const RECTL* lo = p;
    const RECTL* hi = end;
    for (size_t step = 1; step < static_cast<size_t>(end - lo); step *= 2) {
        if (past(lo[step])) {
            hi = lo + step;
            break;
        }
        lo += step;
    }
    return std::partition_point(lo + 1, hi, [&](const RECTL& r) { return !past(r); });
}

struct Clip {
    CLIPOBJ co{};
    uint32_t magic = kClipMagic;
    // The kept clip this object shows, moved by -offset; null for a trivial clip.
    ClipRef shape;
    POINTL offset{0, 0};
    // The rectangles that reach the surface, y-x banded and disjoint: the kept
    // clip's own where it is not moved, else a moved copy of those in `own`.
    const RECTL* first = nullptr;
    size_t count = 0;
    std::vector<RECTL> own;
    // What a drawing's clip enumerates of those: the part in its target.
    RECTL cut{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    const RECTL* begin() const { return first; }
    const RECTL* end() const { return first + count; }
    std::vector<RECTL> order;  // enumeration order
    size_t next = 0;
    bool pathless = false;  // CLIPOBJ_ppoGetPath answers null (test control)
};
Clip* LookupClip(CLIPOBJ* co);
// Where a string's glyphs and background lie: the union of its background
// rectangle and its glyphs' boxes.
RECTL StringBounds(STROBJ* so);
// CreateClip bounded to a drawing's target when `target` is given.
CLIPOBJ* CreateClip(const ClipRef& shape, POINTL offset, const RECTL& area, const RECTL* target);
// The identity of a kept clip moved by -offset: one for every drawing and
// band at that offset under the clip or an equal one, never another's.
ULONG MovedClipIdentity(const ClipShape& s, POINTL offset);
// The identity of a trivial clip of an area: equal areas share it, and no
// kept clip's identity is one of these.
ULONG TrivialClipIdentity(const RECTL& area);
// A kept clip's region outline, traced on first use and kept with it.
std::shared_ptr<const std::vector<std::vector<POINTFIX>>> ShapeOutline(const ClipShape& s);
// A kept clip's figures: its own when it was made from a path, else its
// region's outline. They live as long as the shape.
std::shared_ptr<const std::vector<std::vector<POINTFIX>>> ShapeFigures(const ClipShape& s);
// Polygons under `rule` cut by a kept clip moved by -offset (a band's
// origin), as CombineClipFigures cuts them; `rects` is the region they
// cover, and `outRule` (where given) the rule the result is filled by, else
// either.
bool CutFiguresByClip(const std::vector<std::vector<POINTFIX>>& figures, ULONG rule,
                      const ClipShape& clip, POINTL offset, const Region& rects,
                      std::vector<std::vector<POINTFIX>>* out, ULONG* outRule = nullptr);
// A path's figures flattened into closed polygons (FlattenFigures).
struct Path;
std::vector<std::vector<POINTFIX>> FlattenPath(Path* p);
// The rectangles a drawing call may touch on a surface: the clip's region (or
// the whole surface for a trivial clip) intersected with the surface and area.
std::vector<RECTL> ClipRects(CLIPOBJ* co, const SURFOBJ* so, const RECTL& area);
// The same rectangles band by band, read in place from the clip: each band's
// rows cut to the area and its spans, whose two ends a writer cuts to the
// area's left and right. A drawing call walks the rows it draws with their
// spans instead of taking a copy of the clip and a call per rectangle.
class ClipBands {
  public:
    struct Band {
        LONG top, bottom;
        const RECTL* first;  // spans [first, last), left to right
        const RECTL* last;
    };
    ClipBands(CLIPOBJ* co, const SURFOBJ* so, const RECTL& area);
    // The area cut to the surface and the clip's bounds: every span written
    // lies in it.
    const RECTL& Bounds() const { return bounds_; }
    bool Next(Band& b);

  private:
    RECTL bounds_{0, 0, 0, 0};
    RECTL one_{0, 0, 0, 0};
    const RECTL* p_ = nullptr;
    const RECTL* end_ = nullptr;
};
std::vector<RECTL> NormalizeRegion(const std::vector<RECTL>& in);
// Whether rectangles are already in the form NormalizeRegion gives, and that
// form: a check in one pass, where most regions the platform makes need no
// sort.
bool IsCanonicalRegion(const std::vector<RECTL>& r);
std::vector<RECTL> CanonicalRegion(std::vector<RECTL> r);
RECTL Intersect(const RECTL& a, const RECTL& b);
inline bool IsEmpty(const RECTL& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

struct PathRecord {
    FLONG flags;
    std::vector<POINTFIX> points;
};
struct Figure {
    POINTFIX start{};
    struct Segment {
        bool bezier;
        std::vector<POINTFIX> points;
    };
    std::vector<Segment> segments;
    bool closed = false;
};
struct Path {
    PATHOBJ po{};
    uint32_t magic = kPathMagic;
    std::vector<Figure> figures;
    bool open = false;  // the last figure accepts more segments
    std::vector<PathRecord> records;
    size_t next = 0;
    ULONG batch = 0;     // points per enumeration record; 0 = whole runs
    size_t offGrid = 0;  // points (figure starts included) off the whole-pixel grid
    // Recounts the flags and curves of the whole path.
    void Update();
    // Count what was just added: a figure's start, or the points of a segment.
    void AddedStart(const POINTFIX& start);
    void AddedPoints(const POINTFIX* points, size_t n, bool bezier);
};
Path* LookupPath(PATHOBJ* po);

struct Brush {
    BRUSHOBJ bo{};
    uint32_t magic = kBrushMagic;
    HSURF pattern = nullptr;  // owned copy
    HSURF mask = nullptr;
    XLATEOBJ* xlate = nullptr;  // pattern to target colours, not owned
    ULONG hatch = 0;
    bool ownsXlate = false;
    std::vector<uint8_t> realized;
    ULONG realizeCount = 0;
    // The device and target surface a driver realization is made for.
    DeviceImpl* device = nullptr;
    SURFOBJ* target = nullptr;
    // The device the realization belongs to, by serial: a driver context's
    // address can come back for the next device once the old one is freed.
    uint64_t realizedFor = 0;
};
Brush* LookupBrush(BRUSHOBJ* bo);
// The pattern pixel of a brush at a target position, in the target's format.
ULONG BrushPixel(Brush* b, LONG x, LONG y, const POINTL& origin);

struct Palette {
    uint32_t magic = kPaletteMagic;
    ULONG mode = 0;
    std::vector<ULONG> colors;  // indexed palettes: 0x00BBGGRR
    FLONG red = 0, green = 0, blue = 0;
};
Palette* LookupPalette(HPALETTE h);

struct Xlate {
    XLATEOBJ xo{};
    uint32_t magic = kXlateMagic;
    std::vector<ULONG> table;
    Palette src;
    Palette dst;
    bool hasSrc = false, hasDst = false;
    // To a monochrome bitmap by a background colour (0x00BBGGRR): that
    // colour becomes 1, every other 0.
    bool monoByBackground = false;
    ULONG background = 0;
    // The source's colours (src) stand for colours the device may screen:
    // on a 1-bit surface that dithers colours each pixel is screened at its
    // place; elsewhere the table applies.
    bool screenSource = false;
};
Xlate* LookupXlate(XLATEOBJ* xo);

struct Xform {
    XFORMOBJ xo{};
    uint32_t magic = kXformMagic;
    XFORML m{1, 0, 0, 1, 0, 0};
};
Xform* LookupXform(XFORMOBJ* xo);

// A colour translation resolved once for a whole drawing call.
struct Translator {
    XLATEOBJ* xo = nullptr;
    const ULONG* table = nullptr;
    ULONG entries = 0;
    bool identity = true;
    ULONG mask = 0xFFFFFFFF;
    explicit Translator(XLATEOBJ* x);
    ULONG operator()(ULONG v) const {
        if (table) return v < entries ? table[v] : 0;
        if (identity) return v & mask;
        return XLATEOBJ_iXlate(xo, v);
    }
};

// The halftone screen of a device that asks the engine to dither colours on
// its 1-bit surface: an n x n cell whose pixel of rank r is white for a level
// (0 black .. 255 white) when r < whites[level].
struct HalftoneScreen {
    LONG n = 8;
    const BYTE* rank = nullptr;  // n rows, 16 bytes apart
    uint16_t whites[256] = {};
    bool White(ULONG level, LONG x, LONG y) const { return rank[y * 16 + x] < whites[level & 255]; }
    // At a surface position, the cell's (0, 0) falling on `origin`.
    bool WhiteAt(ULONG level, LONG x, LONG y, const POINTL& origin) const {
        const LONG cx = static_cast<LONG>(((static_cast<int64_t>(x) - origin.x) % n + n) % n);
        const LONG cy = static_cast<LONG>(((static_cast<int64_t>(y) - origin.y) % n + n) % n);
        return White(level, cx, cy);
    }
};
// The side of the cell a GDIINFO ulHTPatternSize names.
LONG HalftoneCellSide(ULONG patternSize);
HalftoneScreen MakeScreen(const GDIINFO& gi);
// The luminance of an RGB colour, 0 .. 255.
ULONG ScreenLevel(ULONG rgb);
// The screen of a 1-bit surface whose device asks for dithered colours.
bool SurfaceScreen(const SURFOBJ* so, HalftoneScreen* out);
bool DeviceScreen(DeviceImpl* d, HalftoneScreen* out);
// Screens an area of w x h pixels by share: the pixels with a level (-1:
// none) are grouped by the number of white pixels their level gives a whole
// cell, and each group takes that share of white. A group of half the area
// or more takes the screen's own pixels (the cell's (0, 0) at `origin`),
// turned where needed to make its count; where it fills whole cells that is
// the screen itself. A thinner group (a hatch's lines) takes its share
// spread evenly along it, since the cell's ranks on a line can all be light
// or all dark. `put` gets each pixel and whether it is white.
void ScreenByShare(const HalftoneScreen& s, LONG w, LONG h, const std::vector<int16_t>& levels,
                   POINTL origin, const std::function<void(LONG, LONG, bool)>& put);
// One cell of a level as a 1-bit bitmap, 1 = white.
HSURF MakeHalftoneCell(const HalftoneScreen& s, ULONG level);
// A brush that halftones a colour with the screen: its cell as the pattern,
// 0 showing `black` and 1 `white`; with `ditherRequest` the driver is asked
// to realise it as a request to dither the colour.
BRUSHOBJ* CreateHalftoneBrush(const HalftoneScreen& s, ULONG rgb, ULONG black, ULONG white,
                              bool ditherRequest);
// Whether pixel (x, y) of the 8 x 8 cell of hatch style `hatch` is a line pixel.
bool HatchBit(ULONG hatch, LONG x, LONG y);
// A brush over a finished tile of target pixels (the brush takes the surface)
// realised as hatch style `hatch` (0xFFFFFFFF: a pattern).
BRUSHOBJ* CreateTileBrush(HSURF tile, ULONG hatch);

// Colour helpers: RGB here is 0x00BBGGRR.
ULONG PixelToRgb(ULONG pixel, ULONG format, XLATEOBJ* xo, bool source);
ULONG PaletteRgb(const Palette& p, ULONG pixel);
// The pixel of a palette that shows an RGB colour: the colour itself in the
// palette's byte order, or the nearest entry of an indexed palette.
ULONG PalettePixel(const Palette& p, ULONG rgb);
ULONG RgbToPixel(ULONG rgb, ULONG format, XLATEOBJ* xo);
ULONG Xl(XLATEOBJ* xo, ULONG v);

// Converts a MIX's foreground binary operation into the ROP3 on pattern and destination.
BYTE Rop3FromRop2(ULONG r2);

// Composition entry for the drawing functions: paints `area` of the target
// through a 1-bit coverage mask (mask pixel (0,0) = area's top-left) with
// either the brush or a source bitmap in the target's format, as ROP4 rop4.
// Bitmaps are drawn directly; device surfaces go to the driver's hooks.
BOOL Compose(SURFOBJ* dst, CLIPOBJ* clip, const RECTL& area, SURFOBJ* mask, SURFOBJ* src,
             BRUSHOBJ* brush, POINTL* brushOrg, ROP4 rop4);

// Calls into the driver that owns a surface; FALSE when it does not hook the call.
BOOL DriverBitBlt(SURFOBJ* t, SURFOBJ* s, SURFOBJ* m, CLIPOBJ* c, XLATEOBJ* x, RECTL* r, POINTL* ps,
                  POINTL* pm, BRUSHOBJ* b, POINTL* pb, ROP4 rop4);
BOOL DriverCopyBits(SURFOBJ* t, SURFOBJ* s, CLIPOBJ* c, XLATEOBJ* x, RECTL* r, POINTL* ps);
BOOL DriverRealizeBrush(Brush* b);

// Cairo-rasterized coverage of a path: a 1-bit mask over `area`.
enum class Coverage { FillAlternate, FillWinding, Stroke };
bool PathCoverage(Path* p, Coverage kind, XFORMOBJ* xo, const LINEATTRS* la, const RECTL& area,
                  SURFOBJ* mask);
RECTL PathDeviceBounds(Path* p, LONG pad);
// The pixels PathCoverage sets for a fill of `p` over `area` (FillAlternate or
// FillWinding), found from the path's edges row by row without a mask: each
// run of a row as a rectangle, in row order, and rows whose runs repeat the
// row above lengthen its rectangles. False when more than `maxRects`
// rectangles would be needed or the path cannot be flattened.
bool PathFillRuns(Path* p, Coverage kind, const RECTL& area, size_t maxRects,
                  std::vector<RECTL>& out);

}  // namespace winplat::engine

namespace winplat::engine {
// Device side (device.cc).
DeviceImpl* LookupDevice(HDEV hdev);
BOOL DeviceCheckAbort(DeviceImpl* d);
LPWSTR DeviceDriverName(DeviceImpl* d);
DHPDEV DeviceDhpdev(DeviceImpl* d);
void DeviceDestroyFont(DeviceImpl* d, FONTOBJ* fo);
// Fonts remember the devices they were handed to (fonts.cc).
void FontUsedBy(FONTOBJ* fo, DeviceImpl* d);
void FontForgetDevice(FONTOBJ* fo, DeviceImpl* d);
}  // namespace winplat::engine
