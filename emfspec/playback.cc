// One recorded page into one cell: geometry, the quarter turn, the cell's
// clip, the records through the filter, the border.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "emfspec/replay.h"

namespace emfspec {

namespace {

// The graphics state the filter follows through SaveDC and RestoreDC.
struct TrackedState {
    // -1 stands for "no EMR_SETROP2 seen yet". It equals no real mode, so the polygon case's test
    // against kR2XorPen treats it as an ordinary drawing mode.
    int rop2 = -1;
    // False until a record gives a finite transform, and false again after MWT_IDENTITY. While it
    // is false, ThinImageMinimum keeps the plain minimum and the next modify record starts from
    // its own matrix.
    bool transformKnown = false;
    XFORM transform{1, 0, 0, 1, 0, 0};
    // The map mode and extents follow the records' own values, not the DC's. They are the input
    // for the height of the replacement font.
    int mapMode = MM_TEXT;
    SIZE window{1, 1}, viewport{1, 1};
    bool fontMade = false;
    // The mapping the replacement font was made under. MakeDefaultFontReplacement compares it with
    // the current one to decide whether the font can be used again.
    int fontMapMode = 0;
    SIZE fontWindow{}, fontViewport{};
    // Owned by this state alone. EMR_SAVEDC and EMR_RESTOREDC move the handle between states and
    // clear the place it came from, so that no font is deleted twice.
    HFONT replacementFont = nullptr;
};

// The product applies `a` first and `b` second, as GDI's row vectors do. With `a` moving by (10,
// 0) and `b` scaling by 2, eDx is 10 * 2 + 0 + 0 = 20: the move is scaled too. Swapping the
// arguments would give 10.
XFORM Multiply(const XFORM& a, const XFORM& b) {
    XFORM o;
    o.eM11 = a.eM11 * b.eM11 + a.eM12 * b.eM21;
    o.eM12 = a.eM11 * b.eM12 + a.eM12 * b.eM22;
    o.eM21 = a.eM21 * b.eM11 + a.eM22 * b.eM21;
    o.eM22 = a.eM21 * b.eM12 + a.eM22 * b.eM22;
    o.eDx = a.eDx * b.eM11 + a.eDy * b.eM21 + b.eDx;
    o.eDy = a.eDx * b.eM12 + a.eDy * b.eM22 + b.eDy;
    return o;
}

// The floats come straight from the metafile. One NaN or infinity taken into the tracked transform
// would spread through every later Multiply, so such a matrix is played but not tracked.
bool Finite(const XFORM& x) {
    return std::isfinite(x.eM11) && std::isfinite(x.eM12) && std::isfinite(x.eM21) &&
           std::isfinite(x.eM22) && std::isfinite(x.eDx) && std::isfinite(x.eDy);
}

}  // namespace

// What the two record filters share during one playback. PlayFilteredRecords fills it on its stack
// and hands it to the enumeration as the LPARAM, so it must outlive that call but nothing more.
struct RecordFilterState {
    uint32_t osKind = kOsXp;
    // Borrowed, never deleted here. It may be null, and the 9x filter then has no cell region to
    // combine with.
    HRGN clip = nullptr;  // the cell's clip (9x puts it back after each clip change)
    // Stays false when the header gives no positive device size. PlayClampedRegion then leaves
    // region records alone, since it has nothing to clamp them to.
    bool deviceKnown = false;
    RECTL device{};  // the page's device rectangle, from its header
    bool imageBanding = false;
    // A percentage. Widening of thin shapes works below 100 and clamping of regions above 100, so
    // at exactly 100 neither changes a record.
    int scale = 100;
    int thinBase = 200;
    int resolution = 600;
    TrackedState current;
    // Slot k holds the state as it was when the depth was k. `depth` goes on counting even when a
    // slot could not be made, so code that uses it as an index must check it against the size
    // first.
    std::vector<TrackedState> saved;
    int depth = 0;
};

namespace {

// The stock font is selected first because a font should not be deleted while a DC holds it. This
// changes the DC's font even when `s` is a saved level, so a caller that plays on must let a later
// record or RestoreDC set the font again.
void DeleteReplacement(HDC dc, TrackedState& s) {
    if (!s.replacementFont) return;
    SelectObject(dc, GetStockObject(DEVICE_DEFAULT_FONT));
    DeleteObject(s.replacementFont);
    s.replacementFont = nullptr;
    s.fontMade = false;
}

// Returns the font already held when the mapping has not changed, else a new one, or null when GDI
// makes none. A new font is not stored here: the EMR_SELECTOBJECT case compares the handle with
// the held one, selects it and takes ownership.
HFONT MakeDefaultFontReplacement(RecordFilterState& st) {
    TrackedState& s = st.current;
    // The other map modes have fixed scales, so a change of extents under them cannot change the
    // font height and need not cost a new font.
    const bool extentsMatter = s.mapMode == MM_ISOTROPIC || s.mapMode == MM_ANISOTROPIC;
    if (s.replacementFont && s.fontMapMode == s.mapMode &&
        (!extentsMatter ||
         (s.fontWindow.cx == s.window.cx && s.fontWindow.cy == s.window.cy &&
          s.fontViewport.cx == s.viewport.cx && s.fontViewport.cy == s.viewport.cy)))
        return s.replacementFont;
    s.fontMapMode = s.mapMode;
    s.fontWindow = s.window;
    s.fontViewport = s.viewport;
    LOGFONTA lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfWeight = FW_NORMAL;
    lf.lfPitchAndFamily = FF_MODERN | FIXED_PITCH;
    lf.lfHeight = DefaultFontHeight(s.mapMode, st.resolution, s.window, s.viewport);
    return CreateFontIndirectA(&lf);
}

// Plays a copy of the record with its bytes changed by `edit`; the record
// itself is never changed. The record plays as it is when no copy can be
// made or `edit` returns false (a changed value would not fit).
template <typename T, typename Edit>
void PlayEdited(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record, int handles, Edit edit) {
    // `edit` works on this private copy, so it may stop halfway and return false: the half-changed
    // bytes are dropped and the original record plays.
    std::vector<uint8_t> copy;
    try {
        copy.assign(reinterpret_cast<const uint8_t*>(record),
                    reinterpret_cast<const uint8_t*>(record) + record->nSize);
    } catch (...) {
        PlayEnhMetaFileRecord(dc, table, record, static_cast<UINT>(handles));
        return;
    }
    T* r = reinterpret_cast<T*>(copy.data());
    const bool edited = edit(r);
    PlayEnhMetaFileRecord(dc, table,
                          edited ? reinterpret_cast<const ENHMETARECORD*>(copy.data()) : record,
                          static_cast<UINT>(handles));
}

// Moves the edges `low` and `high` apart about their middle until they are
// at least `g` apart; false, with both as they were, when a moved edge would
// not be a 32-bit coordinate.
bool WidenEdges(LONG* low, LONG* high, int g) {
    // Taken in 64 bits because two 32-bit edges can lie almost 2^32 apart. Past the next test the
    // span is smaller than `g` in size, so the cast back to LONG loses nothing. The size is what
    // counts, so reversed edges that are far enough apart also pass as they are.
    const int64_t span = int64_t{*high} - *low;
    if (std::llabs(span) >= g) return true;
    LONG start = *low, len = static_cast<LONG>(span);
    if (!WidenLength(&start, &len, g)) return false;
    *low = start, *high = start + len;
    return true;
}

// Bounds narrower or lower than `g` (but not empty) widened about their
// middle; false, with the bounds as they were, when they would not fit.
bool WidenBounds(RECTL* b, int g) {
    // Both axes are worked out on a copy, so that a failure in the second does not leave the first
    // one widened. An axis with zero or negative extent is skipped: empty bounds stay empty.
    RECTL w = *b;
    if (int64_t{w.right} - w.left > 0 && !WidenEdges(&w.left, &w.right, g)) return false;
    if (int64_t{w.bottom} - w.top > 0 && !WidenEdges(&w.top, &w.bottom, g)) return false;
    *b = w;
    return true;
}

// Re-renders a colour or grey image with halftone stretching into a bitmap
// of its destination size and sends that in bands. false when the record is
// played as it is instead (no memory, an image larger than the sheet, or an
// image the player refuses, whose bitmap would print as a black box).
// `draw` puts the image into the bitmap at the given origin with SRCCOPY.
template <typename Draw>
bool PlayImageInBands(HDC dc, LONG xDest, LONG yDest, LONG cxDest, LONG cyDest, DWORD rop,
                      Draw draw) {
    // Widened to 64 bits before the absolute value, since the negation of the lowest 32-bit number
    // does not fit 32 bits. The product of the two is at most 2^62 and fits as well.
    const int64_t cx = std::llabs(int64_t{cxDest}), cy = std::llabs(int64_t{cyDest});
    // The limit on the bitmap's size in pixels. A sheet of 4800 by 6800 allows 32,640,000,
    // whatever the image's own shape. The floor of 1 below covers a DC that reports no size.
    const int64_t sheet = int64_t{GetDeviceCaps(dc, HORZRES)} * GetDeviceCaps(dc, VERTRES);
    if (cx == 0 || cy == 0 || cx * cy > std::max<int64_t>(sheet, 1)) return false;
    // The far edges must be coordinates too.
    const int64_t x2 = int64_t{xDest} + cxDest, y2 = int64_t{yDest} + cyDest;
    if (x2 < INT32_MIN || x2 > INT32_MAX || y2 < INT32_MIN || y2 > INT32_MAX) return false;
    // The bitmap is made compatible with `dc` and not with the memory DC, which starts out
    // monochrome. The halftoning thus happens in the sheet's own format, before any ROP is
    // applied.
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bitmap =
        mem ? CreateCompatibleBitmap(dc, static_cast<int>(cx), static_cast<int>(cy)) : nullptr;
    if (!bitmap) {
        if (mem) DeleteDC(mem);
        return false;
    }
    HGDIOBJ old = SelectObject(mem, bitmap);
    // Windows asks for SetBrushOrgEx after HALFTONE is chosen, or the halftone brush may be
    // misaligned, so these two calls stay in this order.
    SetStretchBltMode(mem, HALFTONE);
    SetBrushOrgEx(mem, xDest, yDest, nullptr);
    // A negative size mirrors the image, which must then start at the last column or row of the
    // bitmap. For cxDest = -100 the start is ~(-100) = 99, and the stretch runs from 99 down to 0.
    // The complement also cannot overflow, as a negation could.
    const bool drawn = draw(mem, cxDest < 0 ? ~cxDest : 0, cyDest < 0 ? ~cyDest : 0);
    // The bitmap already holds the mirrored image, while the signed sizes go on to BlitInBands,
    // which only turns them into a left and top edge. When `draw` failed, nothing reaches the
    // sheet and the caller may still play the record without drawing it twice.
    if (drawn) BlitInBands(dc, xDest, yDest, cxDest, cyDest, mem, rop);
    // The old bitmap goes back in first: a bitmap should not be deleted while it is selected into
    // a DC.
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
    return drawn;
}

// A stretch of a DIB: a copy of the record, moved to the bitmap's origin and
// made SRCCOPY, played into the bitmap. The player reads the image as it
// reads any record's: inside the sizes the record gives, and through an
// aligned copy of the header, which a file may put at any offset.
bool PlayStretchDIBitsInBands(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record,
                              int handles) {
    const size_t size = record->nSize;
    if (size < sizeof(EMRSTRETCHDIBITS)) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    std::vector<uint8_t> copy;
    try {
        copy.assign(bytes, bytes + size);
    } catch (...) {
        return false;
    }
    // Keeps the destination and ROP as the record gave them. The lambda patches the copy from
    // this, and PlayImageInBands uses the original values for the sheet.
    EMRSTRETCHDIBITS r;
    std::memcpy(&r, copy.data(), sizeof r);
    return PlayImageInBands(
        dc, r.xDest, r.yDest, r.cxDest, r.cyDest, r.dwRop, [&](HDC mem, LONG x, LONG y) {
            EMRSTRETCHDIBITS moved = r;
            // Only origin and ROP change; the signed sizes stay, so a mirrored image is mirrored
            // inside the bitmap. SRCCOPY is needed because the new bitmap has no defined content
            // to combine with. The record's own ROP is applied later, against the sheet.
            moved.xDest = x, moved.yDest = y, moved.dwRop = SRCCOPY;
            std::memcpy(copy.data(), &moved, sizeof moved);
            return PlayEnhMetaFileRecord(mem, table,
                                         reinterpret_cast<const ENHMETARECORD*>(copy.data()),
                                         static_cast<UINT>(handles)) != FALSE;
        });
}

// A block transfer with its own image: drawn into the bitmap as a stretch
// of the same image (a plain transfer takes its source size from the
// destination), then sent with SRCCOPY for a plain transfer and with the
// record's ROP for a stretch.
bool PlayBltInBands(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record, int handles) {
    const auto& b = *reinterpret_cast<const EMRBITBLT*>(record);
    const bool stretch = record->iType == EMR_STRETCHBLT;
    // The plain form is shorter by the two source sizes, so the image data may begin 8 bytes
    // earlier than in the stretch form. Each form is checked against its own length before its
    // fields are read.
    const size_t fixed = stretch ? sizeof(EMRSTRETCHBLT) : sizeof(EMRBITBLT);
    const size_t size = record->nSize;
    if (size < fixed) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    std::vector<uint8_t> copy;
    try {
        // The stretch form: the fixed part, then the image from the record.
        copy.reserve(sizeof(EMRSTRETCHBLT) + (size - fixed));
        // Builds the stretch layout in three steps: the fields both forms share, zeros for the
        // source sizes, then everything after the record's own fixed part. For a stretch record
        // this gives the same layout back, with its source sizes filled in again below.
        copy.insert(copy.end(), bytes, bytes + sizeof(EMRBITBLT));
        copy.resize(sizeof(EMRSTRETCHBLT), 0);
        copy.insert(copy.end(), bytes + fixed, bytes + size);
    } catch (...) {
        return false;
    }
    // `c` points into the vector's buffer and is used until the lambda has run, so `copy` must not
    // grow after this line.
    auto* c = reinterpret_cast<EMRSTRETCHBLT*>(copy.data());
    c->b.emr.iType = EMR_STRETCHBLT;
    c->b.emr.nSize = static_cast<DWORD>(copy.size());
    if (stretch) {
        const auto& s = *reinterpret_cast<const EMRSTRETCHBLT*>(record);
        c->cxSrc = s.cxSrc, c->cySrc = s.cySrc;
    } else {
        // A plain transfer has no scaling, so source and destination sizes are equal.
        c->cxSrc = b.cxDest, c->cySrc = b.cyDest;
        // The image moved by the source sizes the stretch form adds.
        const DWORD moved = sizeof(EMRSTRETCHBLT) - sizeof(EMRBITBLT);
        // An image header at offset 100, right behind the plain fixed part, is now at 108.
        // NeedsHalftoneImage has already checked that both offsets lie behind the fixed part and
        // inside the record, so the whole image moves by the same amount and the sums cannot wrap.
        c->b.offBmiSrc += moved;
        c->b.offBitsSrc += moved;
    }
    // The copy draws into a fresh bitmap, so the ROP passed on to PlayImageInBands is the only one
    // that meets the sheet.
    c->b.dwRop = SRCCOPY;
    return PlayImageInBands(dc, b.xDest, b.yDest, b.cxDest, b.cyDest, stretch ? b.dwRop : SRCCOPY,
                            [&](HDC mem, LONG x, LONG y) {
                                c->b.xDest = x, c->b.yDest = y;
                                return PlayEnhMetaFileRecord(
                                           mem, table, reinterpret_cast<const ENHMETARECORD*>(c),
                                           static_cast<UINT>(handles)) != FALSE;
                            });
}

// The minimum destination sizes of a thin image record: through the known
// world transform's scale, else G.
void ThinImageMinimum(const RecordFilterState& st, const TrackedState& s, int g, int* gx, int* gy) {
    *gx = g, *gy = g;
    if (!s.transformKnown) return;
    // The wanted minimum before the transform's scale is divided out. With thinBase 200 and scale
    // 50 it is (200 * 99 / 50 / 200 + 1) * 2 = 5.96. A transform that doubles x then needs only
    // 5.96 / 2 + 0.5 = 3.48, cut to 3.
    const double base = (st.thinBase * 99.0 / st.scale / 200 + 1) * 2;
    // The length of the matrix row is what one unit along x becomes, whatever the rotation. A
    // quarter turn with eM11 = 0 and eM12 = 1 still gives 1.
    const double rx =
        std::sqrt(s.transform.eM11 * s.transform.eM11 + s.transform.eM12 * s.transform.eM12);
    const double ry =
        std::sqrt(s.transform.eM21 * s.transform.eM21 + s.transform.eM22 * s.transform.eM22);
    // A row of zeros would divide by zero, so that axis keeps `g`. The cap of 1e6 keeps the
    // quotient of a tiny scale within an int.
    if (rx > 0 && std::isfinite(rx)) *gx = static_cast<int>(std::min(base / rx + 0.5, 1e6));
    if (ry > 0 && std::isfinite(ry)) *gy = static_cast<int>(std::min(base / ry + 0.5, 1e6));
}

// An axis-parallel rectangle drawn as a polygon of 4 points, or 5 whose
// last is the first, narrower or lower than `g`: widened about its middle,
// each point keeping its corner. false when the record is no such shape or
// the widened one leaves 16-bit coordinates.
struct Point16 {
    SHORT x, y;
};
// The layout of an EMR_POLYGON16 record. `apts` stands for `cpts` points, so the length has to be
// tested before any point after the first is read.
struct Polygon16 {
    EMR emr;
    RECTL rclBounds;
    DWORD cpts;
    Point16 apts[1];
};
constexpr int kR2XorPen = 7;

// Changes the record in place and may return false after the points were written, when the bounds
// at the end do not fit. The caller must therefore pass a copy and drop it on false. False also
// covers a rectangle that is already wide enough.
bool WidenRectanglePolygon(Polygon16* r, size_t size, int g) {
    const size_t fixed = offsetof(Polygon16, apts);
    if (size < fixed) return false;
    const DWORD n = r->cpts;
    // The count is compared with the points the record has room for, by division, so a huge count
    // can neither overflow nor lead to reads past the end.
    if ((n != 4 && n != 5) || (size - fixed) / sizeof(Point16) < n) return false;
    Point16* p = r->apts;
    if (n == 5 && (p[4].x != p[0].x || p[4].y != p[0].y)) return false;
    // The first edge says which corners share an x and which a y.
    const bool firstAcross = p[0].y == p[1].y && p[0].x != p[1].x;
    // Index pairs of the corners that share a coordinate: `xa` and `xb` for the two x values, `ya`
    // and `yb` for the two y values. For (10,20) (12,20) (12,90) (10,90) the first edge runs
    // across, so points 0 and 3 share x = 10, 1 and 2 share x = 12, 0 and 1 share y = 20, and 2
    // and 3 share y = 90. When the first edge runs down, the pairs are 0-1, 2-3, 0-3 and 2-1.
    const int xa[2] = {0, firstAcross ? 3 : 1}, xb[2] = {firstAcross ? 1 : 2, 2 + !firstAcross};
    const int ya[2] = {0, firstAcross ? 1 : 3}, yb[2] = {2, firstAcross ? 3 : 1};
    // Every pair must really agree. A slanted or otherwise irregular shape fails here and is
    // played unchanged.
    if (p[xa[0]].x != p[xa[1]].x || p[xb[0]].x != p[xb[1]].x || p[ya[0]].y != p[ya[1]].y ||
        p[yb[0]].y != p[yb[1]].y)
        return false;
    RECTL& bounds = r->rclBounds;
    const int64_t boundsWidth = int64_t{bounds.right} - bounds.left;
    const int64_t boundsHeight = int64_t{bounds.bottom} - bounds.top;
    // Thin points or thin bounds are each enough on their own. Empty or reversed bounds do not
    // count, as WidenBounds would not touch them either.
    const bool narrow =
        std::abs(p[xb[0]].x - p[xa[0]].x) < g || std::abs(p[yb[0]].y - p[ya[0]].y) < g ||
        (boundsWidth > 0 && boundsWidth < g) || (boundsHeight > 0 && boundsHeight < g);
    if (!narrow) return false;
    // Works on the lower edge and a positive length, then hands the results back in the order they
    // came in. A corner that was on the right stays on the right, and the polygon keeps its
    // direction.
    auto widen = [&](SHORT& a, SHORT& b) {
        LONG start = std::min(a, b), len = std::abs(b - a);
        if (len >= g) return true;
        if (!WidenLength(&start, &len, g)) return false;
        // The length is added in 64 bits, and both ends must fit a SHORT. Without this the casts
        // below would wrap an edge to the far side of the page.
        if (start < -32768 || int64_t{start} + len > 32767) return false;
        const bool aLow = a <= b;
        a = static_cast<SHORT>(aLow ? start : start + len);
        b = static_cast<SHORT>(aLow ? start + len : start);
        return true;
    };
    // Both axes are widened in locals before a point is written, so a refusal on y does not leave
    // x changed.
    SHORT x0 = p[xa[0]].x, x1 = p[xb[0]].x, y0 = p[ya[0]].y, y1 = p[yb[0]].y;
    if (!widen(x0, x1) || !widen(y0, y1)) return false;
    p[xa[0]].x = p[xa[1]].x = x0;
    p[xb[0]].x = p[xb[1]].x = x1;
    p[ya[0]].y = p[ya[1]].y = y0;
    p[yb[0]].y = p[yb[1]].y = y1;
    // The closing point must follow the first, or the outline would no longer end where it began.
    if (n == 5) p[4] = p[0];
    return WidenBounds(&bounds, g);
}

// Each rectangle of a region record's data ordered and clamped to `device`
// (an empty one becomes {-2, -2, -1, -1}), the bounds made again. false
// when the data is not a whole rectangle region. Not inlined: the x86
// build's gcc loses the caller's size check in the inlined copy and warns of
// a read past a buffer it believes empty.
[[gnu::noinline]] bool ClampRegionRects(uint8_t* rgn, size_t size, const RECTL& device) {
    if (size < sizeof(RGNDATAHEADER)) return false;
    // The region data may sit at any address inside the record's bytes, so the header and each
    // rectangle are copied out and back instead of being used through a pointer.
    RGNDATAHEADER h;
    std::memcpy(&h, rgn, sizeof h);
    // The count is checked by division against the room behind the header. The offsets in the loop
    // can then neither overflow nor pass the end of the data.
    if (h.dwSize != sizeof h || h.nCount > (size - sizeof h) / sizeof(RECT)) return false;
    RECT bound{};
    bool any = false;
    for (DWORD i = 0; i < h.nCount; ++i) {
        RECT r;
        std::memcpy(&r, rgn + sizeof h + i * sizeof r, sizeof r);
        // Ordered before clamping, so that a reversed rectangle keeps its area and is not taken
        // for an empty one below.
        if (r.left > r.right) std::swap(r.left, r.right);
        if (r.top > r.bottom) std::swap(r.top, r.bottom);
        // On a device of 4800 by 6800, {-50, 10, 9000, 40} becomes {0, 10, 4800, 40}. std::clamp
        // needs its lower limit not above the upper one, which holds because PlayFilteredRecords
        // only accepts positive device sizes.
        r.left = std::clamp<LONG>(r.left, device.left, device.right);
        r.right = std::clamp<LONG>(r.right, device.left, device.right);
        r.top = std::clamp<LONG>(r.top, device.top, device.bottom);
        r.bottom = std::clamp<LONG>(r.bottom, device.top, device.bottom);
        if (r.left >= r.right || r.top >= r.bottom) r = RECT{-2, -2, -1, -1};
        // The first rectangle seeds the bounds. Growing them from the zero rectangle would always
        // pull in the origin. With no rectangles at all the bounds stay zero.
        if (!any) bound = r;
        bound.left = std::min(bound.left, r.left), bound.top = std::min(bound.top, r.top);
        bound.right = std::max(bound.right, r.right),
        bound.bottom = std::max(bound.bottom, r.bottom);
        any = true;
        std::memcpy(rgn + sizeof h + i * sizeof r, &r, sizeof r);
    }
    h.rcBound = bound;
    std::memcpy(rgn, &h, sizeof h);
    return true;
}

// Where a region record keeps its region data: the offset of the data and
// of its byte count; false for any other record.
bool RegionDataOf(DWORD type, size_t* data, size_t* count) {
    // The offsets follow from the fields in front of the data. All records start with 8 bytes of
    // type and size. The clip record then has the count and the mode; the drawing records have 16
    // bytes of bounds, the count at 24, and after it a brush index for a fill, or a brush index
    // and a stroke size for a frame.
    switch (type) {
        case EMR_EXTSELECTCLIPRGN:
            *count = 8, *data = 16;
            return true;
        case EMR_FILLRGN:
            *count = 24, *data = 32;
            return true;
        case EMR_FRAMERGN:
            *count = 24, *data = 40;
            return true;
        case EMR_INVERTRGN:
        case EMR_PAINTRGN:
            *count = 24, *data = 28;
            return true;
        default:
            return false;
    }
}

// A 9x page enlarged past its device: a region record whose bounds leave the
// page's device rectangle plays as a copy with every rectangle clamped to it,
// so that no region reaches beyond what the page could draw. false when the
// record is left to play as it is (nothing to clamp, or data the player
// refuses itself).
bool PlayClampedRegion(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record, int handles,
                       const RecordFilterState& st) {
    size_t data = 0, count = 0;
    if (st.scale <= 100 || !st.deviceKnown || !RegionDataOf(record->iType, &data, &count))
        return false;
    const size_t size = record->nSize;
    // The count field ends at or before the data in each of these records, so this one test also
    // covers reading the count below.
    if (size < data) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    DWORD rgnBytes = 0;
    std::memcpy(&rgnBytes, bytes + count, sizeof rgnBytes);
    // The stated length must hold a region header and stay inside the record. ClampRegionRects
    // relies on it as its own size limit.
    if (rgnBytes < sizeof(RGNDATAHEADER) || rgnBytes > size - data) return false;
    RGNDATAHEADER h;
    std::memcpy(&h, bytes + data, sizeof h);
    const RECT& b = h.rcBound;
    if (b.left >= st.device.left && b.top >= st.device.top && b.right <= st.device.right &&
        b.bottom <= st.device.bottom)
        return false;
    std::vector<uint8_t> copy;
    try {
        copy.assign(bytes, bytes + size);
    } catch (...) {
        return false;
    }
    if (!ClampRegionRects(copy.data() + data, rgnBytes, st.device)) return false;
    PlayEnhMetaFileRecord(dc, table, reinterpret_cast<const ENHMETARECORD*>(copy.data()),
                          static_cast<UINT>(handles));
    // True means the record has been played, whatever the player made of it. The callers play the
    // original only on false, so it is not drawn twice.
    return true;
}

}  // namespace

// Decides whether a record carries an image that should go through the halftone bitmap. It also
// checks that header and bits lie inside the record, which PlayBltInBands relies on when it moves
// the offsets.
bool NeedsHalftoneImage(const ENHMETARECORD* record) {
    if (!record) return false;
    DWORD rop = 0, offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0;
    const uint64_t size = record->nSize;
    if (record->iType == EMR_STRETCHDIBITS && size >= sizeof(EMRSTRETCHDIBITS)) {
        const auto& r = *reinterpret_cast<const EMRSTRETCHDIBITS*>(record);
        rop = r.dwRop, offBmi = r.offBmiSrc, cbBmi = r.cbBmiSrc;
        offBits = r.offBitsSrc, cbBits = r.cbBitsSrc;
    } else if ((record->iType == EMR_BITBLT && size >= sizeof(EMRBITBLT)) ||
               (record->iType == EMR_STRETCHBLT && size >= sizeof(EMRSTRETCHBLT))) {
        // A stretch record begins with the same fields as a plain transfer, so both can be read
        // through the shorter type.
        const auto& r = *reinterpret_cast<const EMRBITBLT*>(record);
        rop = r.dwRop, offBmi = r.offBmiSrc, cbBmi = r.cbBmiSrc;
        offBits = r.offBitsSrc, cbBits = r.cbBitsSrc;
        // The image lies after the fixed part, as the stretch form expects.
        const DWORD fixed = record->iType == EMR_BITBLT ? sizeof(EMRBITBLT) : sizeof(EMRSTRETCHBLT);
        if (offBmi < fixed || offBits < fixed) return false;
    } else {
        return false;
    }
    // Tests whether the ROP uses the source at all. Its code byte is a truth table in which the
    // source bit has weight 2, so entries two places apart differ only in the source. For SRCCOPY,
    // 0xCC ^ 0x33 = 0xFF leaves 0x33 under the mask, so it does; for PATCOPY, 0xF0 ^ 0x3C = 0xCC
    // leaves 0, so it does not.
    if (((rop ^ (rop >> 2)) & 0x330000) == 0) return false;
    // Each length is compared with what is left behind its offset. Adding offset and length in 32
    // bits could wrap and pass.
    if (cbBmi < sizeof(BITMAPINFOHEADER) || offBmi >= size || size - offBmi < cbBmi ||
        cbBits == 0 || offBits >= size || size - offBits < cbBits)
        return false;
    BITMAPINFOHEADER h;
    std::memcpy(&h, reinterpret_cast<const uint8_t*>(record) + offBmi, sizeof h);
    if (h.biBitCount != 1) return true;
    // In a bitmap header a zero here means the full table, which is two entries at 1 bit per
    // pixel.
    const DWORD colours = h.biClrUsed ? h.biClrUsed : 2;
    // Without exactly two readable colours the image cannot be shown to be plain black and white,
    // so it is treated as one that needs halftone. The sum biSize + 8 can wrap for a huge biSize;
    // the last test catches that case.
    if (colours != 2 || cbBmi < h.biSize + 8 || h.biSize > cbBmi) return true;
    DWORD table[2];
    std::memcpy(table, reinterpret_cast<const uint8_t*>(record) + offBmi + h.biSize, 8);
    // The fourth byte of a table entry is reserved and not part of the colour, so it is masked
    // off.
    const DWORD a = table[0] & 0xFFFFFF, b = table[1] & 0xFFFFFF;
    // Black and white in either order need no halftone. A table of 0x000000 and 0x808080 does,
    // although the image has only 1 bit per pixel.
    return !((a == 0 && b == 0xFFFFFF) || (a == 0xFFFFFF && b == 0));
}

// Copies `src` from its origin, unscaled and unmirrored. Negative sizes only move the rectangle to
// the left or up, so the source must already hold the final image. Empty rectangles and edges
// outside 32 bits give FALSE with nothing drawn.
BOOL BlitInBands(HDC dst, int x, int y, int cx, int cy, HDC src, DWORD rop) {
    if (cx == 0 || cy == 0) return FALSE;
    // The rectangle's edges, each of which must be a coordinate.
    const int64_t left64 = cx < 0 ? int64_t{x} + cx : x, top64 = cy < 0 ? int64_t{y} + cy : y;
    const int64_t width64 = std::llabs(int64_t{cx}), height64 = std::llabs(int64_t{cy});
    if (width64 > INT32_MAX || height64 > INT32_MAX || left64 < INT32_MIN || top64 < INT32_MIN ||
        left64 + width64 > INT32_MAX || top64 + height64 > INT32_MAX)
        return FALSE;
    const int left = static_cast<int>(left64), width = static_cast<int>(width64);
    y = static_cast<int>(top64);
    cy = static_cast<int>(height64);
    // The loop advances by this many rows each time, so it must be positive.
    const int d = BandRows(width);
    // Tests whether the ROP uses the destination, whose truth table entries lie one place apart.
    // For SRCCOPY, 0xCC ^ 0x66 = 0xAA leaves 0 under the mask, so bands overlap by 5 rows. For
    // SRCAND, 0x88 ^ 0x44 = 0xCC leaves 0x44, so they overlap by 1.
    const int extra = ((rop ^ (rop >> 1)) & 0x550000) ? 1 : 5;
    BOOL result = FALSE;
    // With 100 rows a band, a height of 250 and SRCCOPY, the bands cover rows 0 to 104, 100 to 204
    // and 200 to 249. The row counter is 64-bit so that the last step cannot overflow near the
    // largest height.
    for (int64_t row = 0; row < cy; row += d) {
        const int remaining = static_cast<int>(cy - row);
        const int height = remaining <= d ? remaining : std::min(d + extra, remaining);
        result = BitBlt(dst, left, static_cast<int>(y + row), width, height, src, 0,
                        static_cast<int>(row), rop);
    }
    return result;
}

// Called once for each record. It updates the tracked state, then plays the record, an edited copy
// or an image in bands. Tracked values are read only when the record is long enough to hold them,
// but a short record is still passed to the player, except for a restore.
int CALLBACK ReplayRecordFilter(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record,
                                int handles, LPARAM data) {
    auto& st = *reinterpret_cast<RecordFilterState*>(data);
    TrackedState& s = st.current;
    const DWORD type = record->iType;
    const DWORD size = record->nSize;
    // The smallest width or height a shape should keep at this page's scale, before any world
    // transform is taken into account.
    const int g = ThinMinimum(st.thinBase, st.scale);
    auto play = [&] { PlayEnhMetaFileRecord(dc, table, record, static_cast<UINT>(handles)); };
    switch (type) {
        case EMR_SETWINDOWEXTEX:
        case EMR_SETVIEWPORTEXTEX:
            if (size >= 16) {
                SIZE e{static_cast<LONG>(record->dParm[0]), static_cast<LONG>(record->dParm[1])};
                (type == EMR_SETWINDOWEXTEX ? s.window : s.viewport) = e;
            }
            play();
            break;
        // Fonts go before the last record plays. DeleteReplacement clears the handles, so the same
        // sweep in PlayFilteredRecords finds nothing left after a complete metafile.
        case EMR_EOF:
            for (TrackedState& t : st.saved) DeleteReplacement(dc, t);
            DeleteReplacement(dc, s);
            play();
            break;
        case EMR_SETMAPMODE:
            if (size >= 12) s.mapMode = static_cast<int>(record->dParm[0]);
            play();
            break;
        case EMR_SETROP2:
            if (size >= 12) s.rop2 = static_cast<int>(record->dParm[0]);
            play();
            break;
        case EMR_INTERSECTCLIPRECT:
            if (st.scale <= 99 && size >= 24) {
                const auto* r = reinterpret_cast<const RECTL*>(record->dParm);
                // A reversed rectangle has a negative span and also comes in here. WidenEdges then
                // goes by the size of the span and leaves it alone if it is large enough.
                if (int64_t{r->right} - r->left < g || int64_t{r->bottom} - r->top < g) {
                    PlayEdited<ENHMETARECORD>(dc, table, record, handles, [&](ENHMETARECORD* c) {
                        RECTL x;
                        std::memcpy(&x, c->dParm, sizeof x);
                        if (!WidenEdges(&x.left, &x.right, g) || !WidenEdges(&x.top, &x.bottom, g))
                            return false;
                        std::memcpy(c->dParm, &x, sizeof x);
                        return true;
                    });
                    break;
                }
            }
            play();
            break;
        case EMR_SAVEDC:
            try {
                // Only the resize can throw, and it does so before the state is copied. The
                // current state then keeps its font and this level has no slot.
                if (static_cast<size_t>(st.depth) >= st.saved.size())
                    st.saved.resize(static_cast<size_t>(st.depth) + 1);
                st.saved[static_cast<size_t>(st.depth)] = s;
                s.replacementFont = nullptr;  // the saved copy owns it now
                s.fontMade = false;
            } catch (...) {
            }
            // Counted even when no slot could be made, because the DC's own stack grows regardless
            // and later relative restores must find the same level.
            if (st.depth < INT32_MAX) ++st.depth;
            play();
            break;
        case EMR_RESTOREDC: {
            // Only a level relative to the current one (negative) restores in
            // a picture: the DC refuses any other value, or a record too short
            // to hold one, and the tracked state stays with the DC's.
            const LONG relative = size >= 12 ? static_cast<LONG>(record->dParm[0]) : 0;
            if (relative >= 0) break;
            // At depth 3 a restore by -1 leads to level 2 and by -2 to level 1; anything lower
            // stops at 0. The sum is made in 64 bits because the record may hold any negative
            // number.
            const int target = static_cast<int>(std::max<int64_t>(int64_t{st.depth} + relative, 0));
            if (target < st.depth && static_cast<size_t>(target) < st.saved.size()) {
                // The current font is freed before the state is overwritten, or its handle would
                // be lost. The saved state's font then passes to `s`, and the emptied slot keeps
                // the resize below from leaving a second owner.
                DeleteReplacement(dc, s);
                s = st.saved[static_cast<size_t>(target)];
                st.saved[static_cast<size_t>(target)] = TrackedState{};
            }
            // Levels above the target are dropped by the restore, so their fonts must be freed
            // before the vector shrinks.
            for (size_t k = static_cast<size_t>(target) + 1; k < st.saved.size(); ++k)
                DeleteReplacement(dc, st.saved[k]);
            if (static_cast<size_t>(target) < st.saved.size())
                st.saved.resize(static_cast<size_t>(target));
            if (target < st.depth) st.depth = target;
            // Played last because DeleteReplacement has put the stock font into the DC. RestoreDC
            // then brings back the font that belongs to the target level.
            play();
            break;
        }
        case EMR_SETWORLDTRANSFORM:
            if (size >= 32) {
                const auto* x = reinterpret_cast<const XFORM*>(record->dParm);
                // A matrix with NaN or infinity leaves the tracked transform as it was; the player
                // still gets the record.
                if (Finite(*x)) s.transformKnown = true, s.transform = *x;
            }
            play();
            break;
        case EMR_MODIFYWORLDTRANSFORM:
            // 8 bytes of record header, 24 of matrix and 4 of mode, which makes the mode the
            // seventh parameter.
            if (size >= 36) {
                const auto* x = reinterpret_cast<const XFORM*>(record->dParm);
                const DWORD mode = record->dParm[6];
                if (mode == MWT_IDENTITY) {
                    s.transformKnown = false;
                    s.transform = XFORM{1, 0, 0, 1, 0, 0};
                } else if (Finite(*x)) {
                    // An unknown transform counts as identity, so the product from either side is
                    // the record's matrix itself. A left multiply puts the new matrix before the
                    // current one, a right multiply after it, and any other mode replaces it.
                    if (!s.transformKnown)
                        s.transform = *x;
                    else if (mode == MWT_LEFTMULTIPLY)
                        s.transform = Multiply(*x, s.transform);
                    else if (mode == MWT_RIGHTMULTIPLY)
                        s.transform = Multiply(s.transform, *x);
                    else
                        s.transform = *x;
                    s.transformKnown = true;
                }
            }
            play();
            break;
        case EMR_SELECTOBJECT:
            // Played first, so that the replacement is selected over the stock font and not the
            // other way round.
            play();
            if (size >= 12 && record->dParm[0] == (0x80000000u | DEVICE_DEFAULT_FONT)) {
                HFONT font = MakeDefaultFontReplacement(st);
                // The same handle coming back means the held font still fits the mapping; it is
                // only selected again. A different one is selected before the old one is deleted,
                // so the DC never holds a deleted font.
                if (font && font != s.replacementFont) {
                    SelectObject(dc, font);
                    if (s.replacementFont) DeleteObject(s.replacementFont);
                    s.replacementFont = font;
                    s.fontMade = true;
                } else if (font) {
                    SelectObject(dc, font);
                }
            }
            break;
        case EMR_BITBLT:
        case EMR_STRETCHBLT:
            // False from the band path means nothing was drawn. The record then goes on to the
            // thin fill test and, failing that, plain playback.
            if (st.imageBanding && NeedsHalftoneImage(record) &&
                PlayBltInBands(dc, table, record, handles))
                break;
            // Thin pattern fills: plain transfers always, stretches from 9x.
            if (st.scale < 100 && size >= sizeof(EMRBITBLT) &&
                (type == EMR_BITBLT || st.osKind == kOsWin9x)) {
                const auto* b = reinterpret_cast<const EMRBITBLT*>(record);
                if (b->dwRop == 0x00F00021 &&
                    (std::llabs(b->cxDest) < g || std::llabs(b->cyDest) < g)) {
                    // Each axis has its own minimum because the world transform may scale x and y
                    // differently. The record's bounds are in device units, which the transform
                    // does not affect, so they are widened with the plain `g`.
                    int gx = g, gy = g;
                    ThinImageMinimum(st, s, g, &gx, &gy);
                    PlayEdited<EMRBITBLT>(dc, table, record, handles, [&](EMRBITBLT* c) {
                        return WidenLength(&c->xDest, &c->cxDest, gx) &&
                               WidenLength(&c->yDest, &c->cyDest, gy) &&
                               WidenBounds(&c->rclBounds, g);
                    });
                    break;
                }
            }
            play();
            break;
        case EMR_STRETCHDIBITS:
            if (st.imageBanding && NeedsHalftoneImage(record) &&
                PlayStretchDIBitsInBands(dc, table, record, handles))
                break;
            if (st.osKind == kOsNt4 && st.scale < 100 && size >= sizeof(EMRSTRETCHDIBITS)) {
                const auto* b = reinterpret_cast<const EMRSTRETCHDIBITS*>(record);
                if (b->dwRop == 0x00F00021 &&
                    (std::llabs(b->cxDest) < g || std::llabs(b->cyDest) < g)) {
                    // The same minimum per axis as for the block transfers above; a value that
                    // does not fit makes PlayEdited fall back to the record as it is.
                    int gx = g, gy = g;
                    ThinImageMinimum(st, s, g, &gx, &gy);
                    PlayEdited<EMRSTRETCHDIBITS>(
                        dc, table, record, handles, [&](EMRSTRETCHDIBITS* c) {
                            return WidenLength(&c->xDest, &c->cxDest, gx) &&
                                   WidenLength(&c->yDest, &c->cyDest, gy);
                        });
                    break;
                }
            }
            play();
            break;
        case EMR_POLYGON16:
            // Thin rectangles drawn as polygons: NT 4.0's and 9x's pages.
            if ((st.osKind == kOsNt4 || st.osKind == kOsWin9x) && st.scale <= 99 &&
                s.rop2 != kR2XorPen) {
                // WidenRectanglePolygon may leave its input half changed when it refuses, so it
                // gets a copy that is dropped in that case.
                std::vector<uint8_t> copy(reinterpret_cast<const uint8_t*>(record),
                                          reinterpret_cast<const uint8_t*>(record) + size);
                if (WidenRectanglePolygon(reinterpret_cast<Polygon16*>(copy.data()), copy.size(),
                                          g)) {
                    PlayEnhMetaFileRecord(dc, table,
                                          reinterpret_cast<const ENHMETARECORD*>(copy.data()),
                                          static_cast<UINT>(handles));
                    break;
                }
            }
            play();
            break;
        default:
            play();
            break;
    }
    // A nonzero result keeps the enumeration going. No record stops the page.
    return 1;
}

// Wraps ReplayRecordFilter so that the clip can never grow beyond the cell. Records that set or
// paint regions are handled here; the rest pass through, and those that change the clip are
// followed by another cut to the cell.
int CALLBACK ReplayRecordFilter9x(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record,
                                  int handles, LPARAM data) {
    auto& st = *reinterpret_cast<RecordFilterState*>(data);
    const DWORD type = record->iType;
    auto andCell = [&] {
        if (st.clip) ExtSelectClipRgn(dc, st.clip, RGN_AND);
    };
    switch (type) {
        case EMR_SETMETARGN:
            return 1;  // the cell's clip stays the outermost
        case EMR_EXTSELECTCLIPRGN: {
            const DWORD size = record->nSize;
            // A record too short for both fields reads as mode 0, which is not RGN_COPY, and is
            // left to the player.
            const DWORD rgnBytes = size >= 16 ? record->dParm[0] : 0;
            const DWORD mode = size >= 16 ? record->dParm[1] : 0;
            // A copy without region data means "no clip". Played as it is, it would remove the
            // cell's clip as well, so the cell's clip is selected in its place.
            if (mode == RGN_COPY && rgnBytes == 0) {
                SelectClipRgn(dc, st.clip);
                return 1;
            }
            if (!PlayClampedRegion(dc, table, record, handles, st))
                PlayEnhMetaFileRecord(dc, table, record, static_cast<UINT>(handles));
            // The record may have replaced or enlarged the clip, so it is cut back to the cell
            // afterwards.
            andCell();
            return 1;
        }
        case EMR_FILLRGN:
        case EMR_FRAMERGN:
        case EMR_INVERTRGN:
        case EMR_PAINTRGN:
            if (!PlayClampedRegion(dc, table, record, handles, st))
                PlayEnhMetaFileRecord(dc, table, record, static_cast<UINT>(handles));
            return 1;
        default:
            break;
    }
    ReplayRecordFilter(dc, table, record, handles, data);
    // The cell's clip is put in place once the header has played, before any drawing record
    // follows.
    if (type == EMR_HEADER) {
        SelectClipRgn(dc, st.clip);
    } else if (type == EMR_OFFSETCLIPRGN || type == EMR_EXCLUDECLIPRECT ||
               type == EMR_SELECTCLIPPATH || type == EMR_INTERSECTCLIPRECT) {
        andCell();
    }
    return 1;
}

// Picks the first layout that applies: poster, zoom, booklet with one page a side, booklet with
// two, then N-up or a single page. Only the last two can set `turned`. Here `pageOrientation`
// belongs to the recorded page and the member `orientation` to the sheet; mixing them up gives the
// wrong paper. It reads pageDevmode, so the page must have been selected.
CellResult CPageCollection::CellGeometry(int cell, bool mayTurn, bool* turned) {
    const DEVMODEA& pd = pageDevmode->Public();
    const PrivateDevmode& pp = pageDevmode->Private();
    const WORD pageOrientation =
        pd.dmOrientation == DMORIENT_LANDSCAPE ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    const SHORT res = static_cast<SHORT>(resolution);
    PaperGeometry page{};
    GetPaperGeometry(reader_->model(), pd.dmPaperSize, pd.dmPaperWidth, pd.dmPaperLength,
                     pageOrientation, res, &page);
    *turned = false;
    if (IsPoster()) {
        PosterInput in;
        in.page = page;
        in.columns = posterColumns;
        // Zero rows mean as many rows as columns.
        in.rows = posterRows ? posterRows : posterColumns;
        bool turnSheet = false;
        PosterSheetTurn(pageOrientation, &in.columns, &in.rows, &turnSheet);
        // Read after PosterSheetTurn, which also gets the column and row counts by pointer and may
        // change them for a turned sheet.
        const WORD sheetOrientation = turnSheet ? (pageOrientation == 1 ? 2 : 1) : pageOrientation;
        // Without an output paper of its own, the sheet is the page's paper in the sheet's
        // orientation.
        if (pp.outputPaperSize)
            GetPaperGeometry(reader_->model(), static_cast<SHORT>(pp.outputPaperSize),
                             pp.outputPaperWidth, pp.outputPaperLength, sheetOrientation, res,
                             &in.sheet);
        else
            GetPaperGeometry(reader_->model(), pd.dmPaperSize, pd.dmPaperWidth, pd.dmPaperLength,
                             sheetOrientation, res, &in.sheet);
        in.overlap = posterOverlap;
        in.cell = cell;
        return PosterCellGeometry(in);
    }
    if (layoutMode & LAYOUT_ZOOM) {
        ZoomInput in;
        in.page = page;
        if (pp.outputPaperSize)
            GetPaperGeometry(reader_->model(), static_cast<SHORT>(pp.outputPaperSize),
                             pp.outputPaperWidth, pp.outputPaperLength, pageOrientation, res,
                             &in.sheet);
        else
            in.sheet = page;
        in.zoomPercent = zoomPercent;
        in.zoomPosition = zoomPosition;
        in.watermarkUnscaled = (reader_->watermarkCaps() & 0x800) != 0;
        return ZoomCellGeometry(in);
    }
    if (bookletBinding && pagesPerSheet != 2) {
        BookletInput in;
        in.page = page;
        in.orientation = orientation;
        GetPaperGeometry(reader_->model(), static_cast<SHORT>(outputPaperSize), outputPaperWidth,
                         outputPaperLength, orientation, res, &in.sheet);
        in.gutter = bookletGutter;
        // The last argument is true when sideCounter is even, so it alternates from side to side.
        return BookletSingleCellGeometry(in, bookletBinding, (sideCounter & 1) == 0);
    }
    if (bookletBinding) {
        BookletInput in;
        in.page = page;
        in.orientation = orientation;
        // Two pages side by side need the sheet crosswise: portrait pages (1) take the paper as
        // landscape (2) and the other way round.
        GetPaperGeometry(reader_->model(), static_cast<SHORT>(outputPaperSize), outputPaperWidth,
                         outputPaperLength, orientation == 1 ? 2 : 1, res, &in.sheet);
        in.gutter = bookletGutter;
        // A page turns only when its orientation differs from the sheet's, the caller allows it,
        // and the page's mixed orientation setting is not 2. That setting counts only while
        // currentLayout is set.
        in.turned = pageOrientation != orientation && mayTurn &&
                    !(currentLayout && pp.bookletMixedOrientation == 2);
        // The signed cast tests bit 7 of the flags' low byte: 0x7F gives 127 and reduces, 0x80
        // gives -128 and does not.
        in.reduce = static_cast<signed char>(reader_->bookletFlags() & 0xFF) >= 0;
        in.cell = cell;
        *turned = in.turned;
        return BookletCellGeometry(in);
    }
    NupInput in;
    in.page = page;
    in.pagesPerSheet = pagesPerSheet;
    in.orientation = orientation;
    // Zero pages per sheet means a single page without N-up. The sheet is the output paper only
    // when fit to paper is on and the page names one; otherwise it is the page's own paper.
    if (pagesPerSheet == 0) {
        if ((layoutMode & LAYOUT_FIT_TO_PAPER) && pp.outputPaperSize)
            GetPaperGeometry(reader_->model(), static_cast<SHORT>(outputPaperSize),
                             outputPaperWidth, outputPaperLength, pageOrientation, res, &in.sheet);
        else
            in.sheet = page;
    } else {
        // 2, 6 and 8 cells fill the paper crosswise, so the sheet takes the other orientation; the
        // other counts keep it.
        const WORD o = (pagesPerSheet == 2 || pagesPerSheet == 6 || pagesPerSheet == 8)
                           ? (orientation == 1 ? 2 : 1)
                           : orientation;
        GetPaperGeometry(reader_->model(), static_cast<SHORT>(outputPaperSize), outputPaperWidth,
                         outputPaperLength, o, res, &in.sheet);
    }
    in.turned = pageOrientation != orientation && pagesPerSheet != 0 && mayTurn &&
                !(currentLayout && pp.nupMixedOrientation == 2);
    // Bit 0 of fitKeepAspect set turns keepAspect off.
    in.keepAspect = !(fitKeepAspect & 1);
    in.cell = cell;
    *turned = in.turned;
    return NupCellGeometry(in);
}

void CPageCollection::DrawCellBorder(HDC dc, const RECT& f) {
    if (borderStyle == 0 || pagesPerSheet == 0 || bookletBinding != 0) return;
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, pen);
    // The lines sit 4 units before the cell's edges, but 2 inside the sheet at its left and top.
    // For cells {0, 0, 2400, 3300} and {2400, 0, 4800, 3300} the first one's right line and the
    // second one's left line both fall on 2396, so neighbours share one line.
    const int x0 = f.left ? f.left - 4 : 2, y0 = f.top ? f.top - 4 : 2;
    const int x1 = f.right - 4, y1 = f.bottom - 4;
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y0);
    LineTo(dc, x1, y1);
    LineTo(dc, x0, y1);
    LineTo(dc, x0, y0);
    // The old pen goes back before the new one is deleted, as a selected pen should not be
    // deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
}

// Plays all records of a metafile through the filter for the platform. Zero or negative scale,
// thin base and resolution are replaced by 100, 200 and 600, which keeps the filters' divisions by
// the scale valid. `clip` stays the caller's.
BOOL PlayFilteredRecords(HDC dc, HENHMETAFILE emf, const RECT& rect, int scale, int thinBase,
                         int resolution, bool imageBanding, uint32_t osKind, HRGN clip) {
    RecordFilterState st;
    st.osKind = osKind;
    st.clip = clip;
    // 9x pages are never re-rendered.
    st.imageBanding = imageBanding && osKind != kOsWin9x;
    ENHMETAHEADER header{};
    if (GetEnhMetaFileHeader(emf, sizeof header, &header) >= sizeof header &&
        header.szlDevice.cx > 0 && header.szlDevice.cy > 0) {
        st.deviceKnown = true;
        st.device = RECTL{0, 0, header.szlDevice.cx, header.szlDevice.cy};
    }
    st.scale = scale > 0 ? scale : 100;
    st.thinBase = thinBase > 0 ? thinBase : 200;
    st.resolution = resolution > 0 ? resolution : 600;
    const BOOL ok = EnumEnhMetaFile(
        dc, emf, osKind == kOsWin9x ? ReplayRecordFilter9x : ReplayRecordFilter, &st, &rect);
    // Frees what is left when the enumeration ended before EMR_EOF. It has to run while `dc` is
    // still valid, since the stock font is selected into it.
    for (TrackedState& t : st.saved) DeleteReplacement(dc, t);
    DeleteReplacement(dc, st.current);
    return ok;
}

BOOL CPageCollection::PlayPageRecords(HDC dc, HENHMETAFILE emf, const RECT& rect, HRGN clip) {
    int thinBase = 200;
    // The thin base matters only for shrunk pages. The size test covers the DEVMODE and the
    // private part up to the end of this one field, so a shorter private part just keeps the
    // default of 200.
    if (contentScale < 100 &&
        sheetDevmode.size() >= sizeof(DEVMODEA) + offsetof(PrivateDevmode, lengthResolution) + 2) {
        const auto* dm = reinterpret_cast<const DEVMODEA*>(sheetDevmode.data());
        WORD lengthResolution = 0;
        std::memcpy(
            &lengthResolution,
            sheetDevmode.data() + sizeof(DEVMODEA) + offsetof(PrivateDevmode, lengthResolution),
            sizeof lengthResolution);
        if (lengthResolution && dm->dmPrintQuality > 0) {
            // Scales the base by the ratio of the two resolutions: 600 against 300 gives 400, 600
            // against 1200 gives 100. A quotient cut to 0 goes back to 200. Negative
            // dmPrintQuality values are quality codes and not dpi, so they never get here.
            thinBase = dm->dmPrintQuality * 200 / lengthResolution;
            if (thinBase <= 0) thinBase = 200;
        }
    }
    const int resolution = pageDevmode ? pageDevmode->Public().dmPrintQuality : 600;
    // Rotated images on a 1-bit sheet go through halftone stretching unless
    // the page asks for none.
    const bool banding = worldTransformUsed && GetDeviceCaps(dc, BITSPIXEL) == 1 && pageDevmode &&
                         pageDevmode->Private().halftone != 2;
    return PlayFilteredRecords(dc, emf, rect, contentScale, thinBase, resolution, banding,
                               reader_->osKind(), clip);
}

// Sets up transform, clip and mapping for one cell, draws what lies under the page, the page and
// what lies over it, and undoes the setup in reverse effect before the border. The scales, regions
// and sheet area are kept in members for the overlay, the watermark and PlayPageRecords.
BOOL CPageCollection::PlayPageInCell(HDC dc, uint32_t page, int cell) {
    if (page > firstPage + pageCount || page == 0) return TRUE;  // a blank cell
    HENHMETAFILE emf = reader_->GetPageEmf(page);
    if (!emf || !SelectPage(page)) {
        ShowReplayError(kErrorPrint);
        return FALSE;
    }
    bool turned = false;
    // Turning needs a world transform, which the 9x family does not offer, so only the NT family
    // may turn.
    const CellResult geo = CellGeometry(cell, reader_->IsNtFamily(), &turned);
    // Must be set before PlayPageRecords, which takes its scale from contentScale and not from an
    // argument.
    contentScale = geo.contentScale;
    watermarkScale = geo.watermarkScale;
    RECT play = geo.cell;
    worldTransformUsed = false;
    if (turned) {
        const int t = currentLayout
                          ? (bookletBinding ? pageDevmode->Private().bookletMixedOrientation
                                            : pageDevmode->Private().nupMixedOrientation)
                          : 1;
        XFORM x{};
        if (t == 0) {
            // The quarter turn that puts the page's origin at the cell's lower left corner, with x
            // running up the sheet. For the cell {100, 200, 1100, 900}, (0, 0) lands on (100, 900)
            // and (700, 1000) on (1100, 200).
            x = XFORM{0,
                      -1,
                      1,
                      0,
                      static_cast<FLOAT>(geo.cell.left),
                      static_cast<FLOAT>(geo.cell.bottom)};
        } else if (t == 1) {
            // The opposite quarter turn, with the origin at the upper right corner. In the same
            // cell, (0, 0) lands on (1100, 200) and (700, 1000) on (100, 900).
            x = XFORM{
                0, 1, -1, 0, static_cast<FLOAT>(geo.cell.right), static_cast<FLOAT>(geo.cell.top)};
        }
        if (t == 0 || t == 1) {
            // The transform already contains the cell's position, so the play rectangle starts at
            // 0, 0 with width and height exchanged: 700 by 1000 for that cell.
            play = RECT{0, 0, geo.cell.bottom - geo.cell.top, geo.cell.right - geo.cell.left};
            // SetWorldTransform fails unless the advanced graphics mode is set first. Its result
            // is kept because both the image banding and the reset at the end depend on it.
            SetGraphicsMode(dc, GM_ADVANCED);
            worldTransformUsed = SetWorldTransform(dc, &x) != FALSE;
        }
    }
    HRGN clip = nullptr;
    if (!(pageDevmode->Private().layoutMode & LAYOUT_POSTER) && !IsPoster()) {
        // Clip regions are in device units and ignore the world transform, so this uses the cell
        // and not `play`. SelectClipRgn takes a copy, so the handle remains to be deleted below.
        // Poster cells get no clip.
        clip = CreateRectRgn(geo.cell.left, geo.cell.top, geo.cell.right, geo.cell.bottom);
        SelectClipRgn(dc, clip);
    }
    // The overlay and the watermark come back to this clip when they drew
    // under their own.
    cellRegion = CreateRectRgn(geo.cell.left, geo.cell.top, geo.cell.right, geo.cell.bottom);
    clipRegion = clip;
    sheetArea = geo.sheetArea;
    sheetAreaValid = geo.sheetAreaValid;
    // 9x coordinates are 16-bit: a cell beyond them is played halved under
    // a mapping that doubles it back.
    int halvings = 0;
    int oldMapMode = 0;
    SIZE oldWindow{}, oldViewport{};
    if (!reader_->IsNtFamily()) {
        auto outside = [](const RECT& r) {
            for (LONG v : {r.left, r.top, r.right, r.bottom})
                if (v < -32768 || v > 32767) return true;
            return false;
        };
        // A right edge at 40000 becomes 20000 after one halving. All four edges are halved
        // together, so the rectangle keeps its place and shape.
        while (outside(play) && halvings < 31) {
            play.left >>= 1, play.top >>= 1, play.right >>= 1, play.bottom >>= 1;
            ++halvings;
        }
        if (halvings > 0) {
            const int w = GetDeviceCaps(dc, HORZRES), h = GetDeviceCaps(dc, VERTRES);
            // The mode comes first because the extents can only be set under MM_ISOTROPIC or
            // MM_ANISOTROPIC. With a width of 4800 and one halving the window is 2400 and the
            // viewport 4800, which doubles every coordinate. The floor of 1 avoids a zero extent,
            // which GDI refuses.
            oldMapMode = SetMapMode(dc, MM_ANISOTROPIC);
            SetWindowExtEx(dc, std::max(w >> halvings, 1), std::max(h >> halvings, 1), &oldWindow);
            SetViewportExtEx(dc, w, h, &oldViewport);
        }
    }
    // A missing overlay the user declined to print without cancels the job.
    auto cancelled = [&] { return reader_->overlayDeclined(); };
    // The order decides what covers what: this overlay and watermark lie under the page, the
    // second pair over it. The refusal is asked for again before each step because it can come up
    // during one.
    if (!cancelled()) DrawOverlay(dc, 2, &play), DrawWatermark(dc, &play, 0);
    if (!cancelled()) PlayPageRecords(dc, emf, play, clip);
    if (!cancelled()) DrawOverlay(dc, 10, &play), DrawWatermark(dc, &play, 8);
    if (halvings > 0) {
        // The mode goes back before the extents, which can be set only in the two modes tested
        // here.
        SetMapMode(dc, oldMapMode);
        if (oldMapMode == MM_ISOTROPIC || oldMapMode == MM_ANISOTROPIC) {
            SetWindowExtEx(dc, oldWindow.cx, oldWindow.cy, nullptr);
            SetViewportExtEx(dc, oldViewport.cx, oldViewport.cy, nullptr);
        }
    }
    // Clears the clip so that the border, drawn below, is not cut off at the cell.
    SelectClipRgn(dc, nullptr);
    if (clip) DeleteObject(clip);
    DeleteObject(cellRegion);
    // The handles are gone, so the members must not keep them for a later drawing call.
    cellRegion = clipRegion = nullptr;
    // The border's frame is in sheet coordinates, so the turn has to be undone first.
    if (worldTransformUsed) ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
    DrawCellBorder(dc, geo.frame);
    return TRUE;
}

}  // namespace emfspec
