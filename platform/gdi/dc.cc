// Device contexts and their state: creation of memory and information
// contexts, object selection, colours and modes, world transforms, map modes
// with window and viewport, SaveDC/RestoreDC and clipping.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal.h"
#include "winplat/gdi_testing.h"

namespace winplat::gdi {

// Points are row vectors here: x' = x*m11 + y*m21 + dx. The linear part is inverted first and the
// shift is then carried through it, so the last two lines need out.m11 to out.m22 already written.
// For a scale of 2 with dx 10, out.m11 is 0.5 and out.dx is -5, so 30 goes back to 10. out must
// not be this same matrix, since the members are still read after out is written. On false, out is
// left as it was.
bool Mat::Invert(Mat& out) const {
    double d = Det();
    if (std::fabs(d) < 1e-12 || !std::isfinite(d)) return false;
    out.m11 = m22 / d;
    out.m12 = -m12 / d;
    out.m21 = -m21 / d;
    out.m22 = m11 / d;
    out.dx = -(dx * out.m11 + dy * out.m21);
    out.dy = -(dx * out.m12 + dy * out.m22);
    return true;
}

namespace {

// One 1x1 bitmap is shared by the memory contexts that have nothing else selected. Marking it
// stock is what allows the sharing: SelectObject skips the one-context rule for stock bitmaps.
HGDIOBJ DefaultBitmap() {
    static HGDIOBJ h = [] {
        auto b = NewBitmap(1, -1, 1, nullptr, 0, false);
        b->stock = true;
        return Insert(b);
    }();
    return h;
}

// Counts the selections of an object, with d as +1 or -1. An object marked deletePending while
// selected leaves the handle table here, when its last selection goes. Stock objects are not
// counted, and a handle that no longer resolves is ignored, so callers need not check for either.
void Hold(HGDIOBJ h, int d) {
    auto o = Lookup(h);
    if (!o || o->stock) return;
    o->selected += d;
    if (o->selected <= 0) {
        o->selected = 0;
        if (o->deletePending) Remove(h);
    }
}

// A State holds its pen, brush and font by plain handle, so each copy of a State needs its own +1
// when it is made and its own -1 when it is dropped. The selected bitmap lies outside State and is
// tracked through its dc field instead.
void HoldState(const State& s, int d) {
    Hold(s.pen, d);
    Hold(s.brush, d);
    Hold(s.font, d);
}

}  // namespace

DCObj::~DCObj() {}

void ReleaseState(const State& s) {
    HoldState(s, -1);
}

// The old objects are released before their handles are overwritten, as afterwards nothing would
// know what to release. The stock replacements need no hold, since Hold skips stock objects.
void SelectDefaults(DCObj& dc) {
    HoldState(dc.st, -1);
    dc.st.pen = Stock(BLACK_PEN);
    dc.st.brush = Stock(WHITE_BRUSH);
    dc.st.font = Stock(SYSTEM_FONT);
}

// Pixels to millimetres by way of inches: 1920 pixels at 96 dpi are 20 inches, or 508 mm. The
// lower bound of 1 keeps a zero resolution from dividing by zero.
double HorzSizeMm(const DCObj& dc) {
    return dc.width * 25.4 / std::max(1, dc.dpiX);
}
double VertSizeMm(const DCObj& dc) {
    return dc.height * 25.4 / std::max(1, dc.dpiY);
}

// Builds device = (logical - window origin) * scale + viewport origin, where the scale is viewport
// extent over window extent. A zero window extent gives a scale of 1. MM_TEXT ignores the extents
// but still honours both origins.
Mat PageMat(const State& s) {
    double sx = s.wExtX != 0 ? s.vExtX / s.wExtX : 1, sy = s.wExtY != 0 ? s.vExtY / s.wExtY : 1;
    if (s.mapMode == MM_TEXT) sx = sy = 1;
    // Both axes take the smaller magnitude and keep their own sign. A 100 by 100 window on a 200
    // by -300 viewport has scales 2 and -3, which become 2 and -2. The stored extents are not
    // changed, so the getters still report what the caller set.
    if (s.mapMode == MM_ISOTROPIC) {
        double m = std::min(std::fabs(sx), std::fabs(sy));
        sx = sx < 0 ? -m : m;
        sy = sy < 0 ? -m : m;
    }
    return Mat{sx, 0, 0, sy, s.vOrgX - s.wOrgX * sx, s.vOrgY - s.wOrgY * sy};
}

// The order matters: world transform first, then the page mapping, then play, which for a surface
// context is the shift to its origin on the shared bitmap. Code that turns logical points into
// pixels must go through this product or it misses that shift.
Mat FullMat(const DCObj& dc) {
    Mat page = PageMat(dc.st);
    return dc.st.world.Then(page).Then(dc.play);
}

Pt ToDevice(const DCObj& dc, double x, double y) {
    Pt p;
    FullMat(dc).Apply(x, y, p.x, p.y);
    return p;
}

// Both clips must be non-null. The rectangles are combined in every case; the rest decides whether
// path figures can be kept beside them. The inputs are left alone and a new clip is returned,
// which EffectiveClip's cache relies on.
engine::ClipRef CombineClips(const engine::ClipRef& a, const engine::ClipRef& b, int mode) {
    Region rects = Combine(a->rects, b->rects, mode);
    if (mode == RGN_AND) {
        auto rectangle = [](const engine::ClipShape& s) {
            return !s.hasPath && s.rects.size() == 1;
        };
        // The simple case is a path cut by one plain rectangle: the figures are clipped to it and
        // keep their own fill rule. A clip that has a path does not count as a rectangle, even if
        // its region is a single one, so two paths go on to the polygon combination below.
        const engine::ClipShape* path = a->hasPath && rectangle(*b)   ? a.get()
                                        : b->hasPath && rectangle(*a) ? b.get()
                                                                      : nullptr;
        if (path) {
            const RECTL& cut = path == a.get() ? b->bounds : a->bounds;
            return engine::MakePathClip(std::move(rects), engine::CutFigures(path->figures, cut),
                                        path->fillMode);
        }
    }
    // Clips made from paths combine as polygons, so that the combination
    // keeps their figures for the printer instead of its region's outline,
    // which has a point for every row of every slanted edge.
    if (a->hasPath || b->hasPath) {
        const engine::FigureOp op = mode == RGN_AND   ? engine::FigureOp::kAnd
                                    : mode == RGN_OR  ? engine::FigureOp::kOr
                                    : mode == RGN_XOR ? engine::FigureOp::kXor
                                                      : engine::FigureOp::kDiff;
        std::vector<std::vector<POINTFIX>> figures;
        ULONG rule = FP_ALTERNATEMODE;
        // The mode is tested again because the choice of op above maps any other value to kDiff.
        // When the figures cannot be combined, the result falls back to a plain region clip made
        // from the rectangles, which have not been moved from yet.
        if ((mode == RGN_AND || mode == RGN_OR || mode == RGN_XOR || mode == RGN_DIFF) &&
            engine::CombineClipFigures(*a, *b, op, rects, &figures, &rule))
            return engine::MakePathClip(std::move(rects), std::move(figures), rule);
    }
    return engine::MakeRegionClip(std::move(rects));
}

// The clip that drawing obeys is the intersection of the application's clip, the meta region and
// playClip. A null part sets no limit, and a null result means the whole surface. That differs
// from a clip with no rectangles, which lets nothing through.
engine::ClipRef EffectiveClip(const DCObj& dc) {
    const engine::ClipRef* parts[3] = {&dc.st.clip, &dc.st.meta, &dc.playClip};
    int n = 0;
    const engine::ClipRef* only = nullptr;
    for (const engine::ClipRef* c : parts)
        if (*c) {
            ++n;
            only = c;
        }
    if (n <= 1) {
        // Nothing to combine: what an earlier combination held may go.
        dc.combined.reset();
        for (engine::ClipRef& c : dc.combinedFrom) c.reset();
        return only ? *only : nullptr;
    }
    bool same = true;
    // The cached result is matched by the identity of the parts, not by their contents. This holds
    // only while clips are replaced and never edited in place. combinedFrom keeps references to
    // the parts, so a new clip cannot turn up at the address of an old one and be taken for it.
    for (int i = 0; i < 3; ++i) same = same && dc.combinedFrom[i] == *parts[i];
    if (same && dc.combined) return dc.combined;
    engine::ClipRef r;
    for (const engine::ClipRef* c : parts) {
        if (!*c) continue;
        r = r ? CombineClips(r, *c, RGN_AND) : *c;
    }
    for (int i = 0; i < 3; ++i) dc.combinedFrom[i] = *parts[i];
    dc.combined = r;
    return r;
}

// Null means there are no pixels to draw on: an information context, a printer without a device,
// or a memory context whose bitmap handle no longer resolves. Callers must allow for it, as
// TargetFormat does by falling back to 32 bits per pixel.
SURFOBJ* TargetSurface(const DCObj& dc) {
    if (dc.type == DCObj::Type::Memory) {
        auto bm = LookupAs<BitmapObj>(dc.bitmap, Kind::Bitmap);
        return bm ? bm->so : nullptr;
    }
    if (dc.type == DCObj::Type::Printer && dc.device) return dc.device->surface();
    return nullptr;
}

ULONG TargetFormat(const DCObj& dc) {
    SURFOBJ* so = TargetSurface(dc);
    return so ? so->iBitmapFormat : BMF_32BPP;
}

HPALETTE TargetPalette(const DCObj& dc) {
    if (dc.type == DCObj::Type::Memory) {
        auto bm = LookupAs<BitmapObj>(dc.bitmap, Kind::Bitmap);
        if (bm) return bm->pal;
    }
    // A printer's pixels are what the driver's default palette says they are:
    // the driver reads its brush colours and blit translations in that form.
    // The palette is looked up on every use, since a reset of the device
    // context gives the device a new one and the driver deletes the old.
    if (dc.type == DCObj::Type::Printer && dc.device) {
        HPALETTE p = dc.device->devInfo().hpalDefault;
        if (engine::LookupPalette(p)) return p;
    }
    return nullptr;
}

// On a printer the device brush is tried first and is given the colour itself along with the
// device's pixels for black and white. If none can be made, the colour is reduced to one pixel
// value and a solid brush is used.
BRUSHOBJ* SolidColorBrush(const DCObj& dc, COLORREF c, bool text) {
    if (dc.type == DCObj::Type::Printer && dc.device) {
        if (BRUSHOBJ* bo =
                engine::CreateDeviceColorBrush(dc.device.get(), c & 0xFFFFFF, ColorToPixel(dc, 0),
                                               ColorToPixel(dc, 0xFFFFFF), text))
            return bo;
    }
    return engine::CreateSolidBrush(ColorToPixel(dc, c));
}

// The top byte of the COLORREF is dropped first, so just red, green and blue count. The printer
// palette is tried first, then the selected bitmap's colour table or 16-bit layout, and last the
// plain conversion for the target's format.
ULONG ColorToPixel(const DCObj& dc, COLORREF c) {
    c &= 0xFFFFFF;
    if (dc.type == DCObj::Type::Printer) {
        if (const engine::Palette* p = engine::LookupPalette(TargetPalette(dc))) {
            if (p->mode == PAL_INDEXED && p->colors.size() == 2) {
                // A black-and-white device shows a colour by its lightness,
                // whichever order its two entries come in: the nearest entry
                // would turn pure green black and magenta white.
                ULONG r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
                // The weights add up to 100, so lum stays within 0 to 255. Pure green gives 255 *
                // 59 / 100 = 150 and becomes white; magenta gives 255 * 41 / 100 = 104 and becomes
                // black.
                ULONG lum = (r * 30 + g * 59 + b * 11) / 100;
                return engine::PalettePixel(*p, lum >= 128 ? 0xFFFFFF : 0);
            }
            return engine::PalettePixel(*p, c);
        }
    }
    if (dc.type == DCObj::Type::Memory) {
        auto bm = LookupAs<BitmapObj>(dc.bitmap, Kind::Bitmap);
        if (bm && bm->bpp <= 8) {
            // Finds the nearest table entry by squared distance. A bestD of -1 means that nothing
            // has been compared yet. The strict comparison keeps the lowest index when entries
            // tie, and an empty table yields 0.
            ULONG best = 0;
            long bestD = -1;
            for (size_t i = 0; i < bm->colors.size(); ++i) {
                const RGBQUAD& q = bm->colors[i];
                long dr = static_cast<long>(q.rgbRed) - (c & 0xFF),
                     dg = static_cast<long>(q.rgbGreen) - ((c >> 8) & 0xFF),
                     db = static_cast<long>(q.rgbBlue) - ((c >> 16) & 0xFF);
                long d = dr * dr + dg * dg + db * db;
                if (bestD < 0 || d < bestD) {
                    bestD = d;
                    best = static_cast<ULONG>(i);
                }
            }
            return best;
        }
        if (bm && bm->bpp == 16) {
            ULONG r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
            // Five bits for each channel with red on top and the highest bit clear, so pure red
            // becomes 31 << 10 = 0x7C00. The low three bits of each channel are cut off, not
            // rounded.
            return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        }
    }
    return engine::RgbToPixel(c, TargetFormat(dc), nullptr);
}

}  // namespace winplat::gdi

using namespace winplat::gdi;

namespace {

// The stock objects are stored without a hold, since Hold skips them. The context has no handle
// until the caller passes it to Insert, so it can still be filled in freely before that.
std::shared_ptr<DCObj> NewDC(DCObj::Type type) {
    auto dc = std::make_shared<DCObj>();
    dc->type = type;
    dc->st.pen = Stock(BLACK_PEN);
    dc->st.brush = Stock(WHITE_BRUSH);
    dc->st.font = Stock(SYSTEM_FONT);
    return dc;
}

// The device-space region of a logical rectangle: a rectangle while the
// transform keeps the axes (upright or turned by quarters), else the pixels
// of the turned shape.
Region LogicalRectRegion(const DCObj& dc, int l, int t, int r, int b) {
    Mat m = FullMat(dc);
    // Two opposite corners are enough while edges stay parallel to the axes. The minimum and
    // maximum put them in order again after a flip or a quarter turn. A rectangle that rounds to
    // no width or height gives an empty region: intersecting with it clips everything away,
    // excluding it changes nothing.
    if (m.Upright() || m.SwapsAxes()) {
        double x0, y0, x1, y1;
        m.Apply(l, t, x0, y0);
        m.Apply(r, b, x1, y1);
        LONG L = DeviceLong(std::min(x0, x1)), R = DeviceLong(std::max(x0, x1));
        LONG T = DeviceLong(std::min(y0, y1)), B = DeviceLong(std::max(y0, y1));
        if (L >= R || T >= B) return {};
        return Region{RECTL{L, T, R, B}};
    }
    DPath p;
    p.MoveTo(ToDevice(dc, l, t));
    p.LineTo(ToDevice(dc, r, t));
    p.LineTo(ToDevice(dc, r, b));
    p.LineTo(ToDevice(dc, l, b));
    p.Close();
    Region out;
    // The turned shape is turned into rows of pixels, so it is bounded by the surface to keep a
    // huge logical rectangle from producing rows that could not be drawn on.
    RECTL surface{0, 0, dc.width, dc.height};
    PathToRegion(p, ALTERNATE, out, &surface);
    return out;
}

// Stands in for a missing clip where a set operation needs a real operand, because null means "no
// limit" and has no rectangles to combine.
engine::ClipRef FullSurface(const DCObj& dc) {
    return engine::MakeRegionClip(Region{RECTL{0, 0, dc.width, dc.height}});
}

// Reports on the effective clip, not just the application's own. A selection that leaves one
// rectangle can therefore still return COMPLEXREGION or NULLREGION because of the meta region or
// playClip.
int ClipComplexity(const DCObj& dc) {
    auto c = EffectiveClip(dc);
    if (!c) return SIMPLEREGION;
    return c->rects.empty() ? NULLREGION : c->rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// RGN_COPY replaces the application's clip; the other modes combine with it, starting from the
// whole surface if there is none. RGN_DIFF on an unclipped context thus leaves the surface less r.
// The meta region and playClip are not touched.
int CombineClip(DCObj& dc, const engine::ClipRef& r, int mode) {
    if (mode == RGN_COPY)
        dc.st.clip = r;
    else
        dc.st.clip = CombineClips(dc.st.clip ? dc.st.clip : FullSurface(dc), r, mode);
    return ClipComplexity(dc);
}

int CombineClip(DCObj& dc, const Region& r, int mode) {
    return CombineClip(dc, engine::MakeRegionClip(r), mode);
}

}  // namespace

namespace winplat::gdi {
int SelectClipRegion(DCObj& dc, const Region* r, int mode) {
    // No region at all is allowed with RGN_COPY alone, where it lifts the application's clip. An
    // empty region is a different request: it goes on to CombineClip and clips everything away.
    if (!r) {
        if (mode != RGN_COPY) return ERROR;
        dc.st.clip.reset();
        return ClipComplexity(dc);
    }
    return CombineClip(dc, *r, mode);
}
}  // namespace winplat::gdi

// Takes over just the resolution of hdc, not its size, depth or objects. A null hdc is accepted
// and keeps the default resolution, while a handle that does not resolve is an error. The context
// draws on the shared 1x1 bitmap until SelectObject gives it another.
WINPLAT_API HDC CreateCompatibleDC(HDC hdc) {
    auto dc = NewDC(DCObj::Type::Memory);
    if (hdc) {
        auto ref = DCOf(hdc);
        if (!ref) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        dc->dpiX = ref->dpiX;
        dc->dpiY = ref->dpiY;
    }
    dc->bitmap = DefaultBitmap();
    dc->width = dc->height = 1;
    dc->bpp = 1;
    return static_cast<HDC>(Insert(dc));
}

WINPLAT_API HDC CreateICW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* devmode) {
    if (!device) {
        // The display: an information context without pixels.
        auto dc = NewDC(DCObj::Type::Info);
        dc->width = 1920;
        dc->height = 1080;
        return static_cast<HDC>(Insert(dc));
    }
    return CreateDCW(driver, device, port, devmode);
}

namespace winplat::gdi::test {
// The resolution feeds the millimetre sizes and, through them, the extents that SetMapMode works
// out. Extents already set are not worked out again, so a metric map mode must be selected after
// this call to follow the new resolution.
BOOL SetResolution(HDC hdc, int dpiX, int dpiY) {
    auto dc = DCOf(hdc);
    if (!dc || dpiX <= 0 || dpiY <= 0 || dpiX > 100000 || dpiY > 100000) return FALSE;
    dc->dpiX = dpiX;
    dc->dpiY = dpiY;
    return TRUE;
}
}  // namespace winplat::gdi::test

WINPLAT_API BOOL DeleteDC(HDC hdc) {
    auto dc = DCOf(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The printer is closed first, while the handle still resolves and the context's state is
    // whole.
    if (dc->type == DCObj::Type::Printer) ClosePrinterDC(*dc, hdc);
    // The live state and each saved level have their own holds, so all of them must be released. A
    // missed one would leave a deletePending object in the handle table for good.
    HoldState(dc->st, -1);
    for (const State& s : dc->saved) HoldState(s, -1);
    dc->saved.clear();
    // Gives up the claim on the bitmap, so that SelectObject lets another context take it.
    if (auto bm = LookupAs<BitmapObj>(dc->bitmap, Kind::Bitmap)) bm->dc = nullptr;
    dc->rec.reset();
    Remove(hdc);
    return TRUE;
}

WINPLAT_API int GetDeviceCaps(HDC hdc, int index) {
    auto dc = DCOf(hdc);
    if (!dc) return 0;
    bool printer = dc->type == DCObj::Type::Printer;
    switch (index) {
        case DRIVERVERSION:
            return 0x4000;
        case TECHNOLOGY:
            return printer ? DT_RASPRINTER : DT_RASDISPLAY;
        case HORZSIZE:
            return LogicalLong(HorzSizeMm(*dc));
        case VERTSIZE:
            return LogicalLong(VertSizeMm(*dc));
        case HORZRES:
            return dc->width;
        case VERTRES:
            return dc->height;
        case BITSPIXEL:
            return dc->bpp;
        case PLANES:
            return 1;
        case NUMBRUSHES:
        case NUMPENS:
        case NUMCOLORS:
            // The count follows from the depth: 1 bit gives 2 and 8 bits give 256. Deeper devices
            // answer -1.
            return dc->bpp <= 8 ? (1 << dc->bpp) : -1;
        case NUMFONTS:
            return 0;
        case ASPECTX:
        case ASPECTY:
            return 36;
        case ASPECTXY:
            return 51;
        case LOGPIXELSX:
            return dc->dpiX;
        case LOGPIXELSY:
            return dc->dpiY;
        case SIZEPALETTE:
        case NUMRESERVED:
            return 0;
        case COLORRES:
            return 24;
        case RASTERCAPS:
            return RC_BITBLT | RC_STRETCHBLT | RC_DI_BITMAP | RC_STRETCHDIB |
                   (printer ? RC_BANDING : 0);
        case CURVECAPS:
        case LINECAPS:
        case POLYGONALCAPS:
        case TEXTCAPS:
            return 0xFF;
        case CLIPCAPS:
            return 1;
        case SHADEBLENDCAPS:
            return 0x3F;
        case PHYSICALWIDTH:
            return printer && dc->physSize.cx ? dc->physSize.cx : 0;
        case PHYSICALHEIGHT:
            return printer && dc->physSize.cy ? dc->physSize.cy : 0;
        case PHYSICALOFFSETX:
            return printer ? dc->physOffset.x : 0;
        case PHYSICALOFFSETY:
            return printer ? dc->physOffset.y : 0;
        case SCALINGFACTORX:
        case SCALINGFACTORY:
            return 0;
        default:
            return 0;
    }
}

// The kind of the object decides what happens. Pens, brushes and fonts go into a slot of the state
// and are counted, and the previous handle is returned. A region becomes the clip and the result
// is a region complexity code cast to a handle. A bitmap becomes the drawing surface. Null means
// failure.
WINPLAT_API HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
    auto dc = DCOf(hdc);
    auto o = Lookup(h);
    if (!dc || !o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HGDIOBJ* slot = nullptr;
    switch (o->kind) {
        case Kind::Pen:
            slot = &dc->st.pen;
            break;
        case Kind::Brush:
            slot = &dc->st.brush;
            break;
        case Kind::Font:
            slot = &dc->st.font;
            break;
        case Kind::Region: {
            auto r = static_cast<RegionObj*>(o.get());
            if (dc->rec) {
                // Recorded as a clip selection of the region's rectangles.
                std::vector<BYTE> body(8 + sizeof(RGNDATAHEADER) + r->rects.size() * sizeof(RECTL));
                DWORD cb = static_cast<DWORD>(body.size() - 8), mode = RGN_COPY;
                std::memcpy(body.data(), &cb, 4);
                std::memcpy(body.data() + 4, &mode, 4);
                RGNDATAHEADER rh{
                    sizeof(RGNDATAHEADER), RDH_RECTANGLES, static_cast<DWORD>(r->rects.size()),
                    static_cast<DWORD>(r->rects.size() * sizeof(RECTL)), Bounds(r->rects)};
                std::memcpy(body.data() + 8, &rh, sizeof rh);
                if (!r->rects.empty())
                    std::memcpy(body.data() + 8 + sizeof rh, r->rects.data(),
                                r->rects.size() * sizeof(RECTL));
                dc->rec->Record(EMR_EXTSELECTCLIPRGN, body.data(), body.size());
            }
            // The region goes through the clip code and not into a slot, so it gets no hold and
            // there is no previous handle to give back.
            int res = SelectClipRegion(*dc, &r->rects, RGN_COPY);
            return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(res));
        }
        case Kind::Bitmap: {
            if (dc->type != DCObj::Type::Memory) return nullptr;
            auto bm = std::static_pointer_cast<BitmapObj>(o);
            // A bitmap can be selected into one context at a time; selecting it again into the
            // same one is fine. Stock bitmaps are exempt, as they never record an owner.
            if (bm->dc && bm->dc != hdc && !bm->stock) return nullptr;
            HGDIOBJ old = dc->bitmap;
            // The old bitmap's owner is cleared before the new one's is set. When both are the
            // same bitmap, the other order would leave it selected but without an owner.
            if (auto ob = LookupAs<BitmapObj>(old, Kind::Bitmap)) ob->dc = nullptr;
            if (!bm->stock) bm->dc = hdc;
            dc->bitmap = h;
            // Size and depth follow the new surface, since the default clip, the millimetre sizes
            // and the device caps are read from them. The clip was made for the old surface and is
            // dropped; the meta region stays.
            dc->width = bm->so->sizlBitmap.cx;
            dc->height = bm->so->sizlBitmap.cy;
            dc->bpp = bm->bpp;
            dc->st.clip.reset();
            return old;
        }
        default:
            return nullptr;
    }
    if (dc->rec) {
        // Stock objects are recorded by their stock number with a flag bit, others by the index
        // the recorder gives them. The flag keeps even stock number 0 from looking like the idx of
        // 0 that means there is nothing to record.
        DWORD idx = o->stock ? 0 : dc->rec->Index(h);
        if (o->stock) {
            for (int i = 0; i < 20; ++i)
                if (Stock(i) == h) idx = ENHMETA_STOCK_OBJECT | static_cast<DWORD>(i);
        }
        if (idx) dc->rec->Rec(EMR_SELECTOBJECT, idx);
    }
    HGDIOBJ old = *slot;
    // Selecting the current object again must leave its count alone. Otherwise the new object
    // gains a hold and the old one loses its own, which may remove the old object if it was
    // deletePending, before its handle is returned.
    if (old == h) return old;
    *slot = h;
    Hold(h, 1);
    Hold(old, -1);
    return old;
}

WINPLAT_API HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    auto dc = DCOf(hdc);
    if (!dc) return nullptr;
    switch (type) {
        case OBJ_PEN:
            return dc->st.pen;
        case OBJ_BRUSH:
            return dc->st.brush;
        case OBJ_FONT:
            return dc->st.font;
        case OBJ_BITMAP:
            return dc->bitmap;
        default:
            return nullptr;
    }
}

// Returns the new level counted from 1, with 0 for failure, including when 100000 levels are
// already saved. The bitmap, its size and the current path are not part of State, so RestoreDC
// does not bring them back.
WINPLAT_API int SaveDC(HDC hdc) {
    auto dc = DCOf(hdc);
    if (!dc) return 0;
    if (dc->saved.size() >= 100000) return 0;
    if (dc->rec) dc->rec->Record(EMR_SAVEDC, nullptr, 0);
    dc->saved.push_back(dc->st);
    // The saved copy counts as a selection of its own, so its objects survive even if others are
    // selected and these are deleted before RestoreDC.
    HoldState(dc->st, 1);
    return static_cast<int>(dc->saved.size());
}

WINPLAT_API BOOL RestoreDC(HDC hdc, int n) {
    auto dc = DCOf(hdc);
    if (!dc) return FALSE;
    size_t size = dc->saved.size();
    // The level to return to: an absolute number or relative to the top.
    int64_t target = n > 0 ? static_cast<int64_t>(n) - 1 : static_cast<int64_t>(size) + n;
    // Levels below saveFloor are out of reach, whether named absolutely or relatively. With three
    // levels and a floor of 2, n = -2 gives target 1 and is refused.
    if (n == 0 || target < static_cast<int64_t>(dc->saveFloor) ||
        target >= static_cast<int64_t>(size)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (dc->rec) dc->rec->Rec(EMR_RESTOREDC, static_cast<LONG>(n));
    // The live state and the levels above the target are released. The target level itself is not:
    // its holds pass to the live state along with the copy, and resize then drops the entry
    // without a release. Releasing it as well would count its objects down twice.
    HoldState(dc->st, -1);
    for (size_t i = static_cast<size_t>(target) + 1; i < size; ++i) HoldState(dc->saved[i], -1);
    dc->st = dc->saved[static_cast<size_t>(target)];
    dc->saved.resize(static_cast<size_t>(target));
    return TRUE;
}

// Makes a setter and getter pair for one State field. Valid is an expression on the parameter v
// and is tested before anything is recorded or stored. The setter returns the previous value, and
// both functions return 0 when the handle does not resolve.
#define GDI_SETTER(Name, Field, Type, RecType, Valid)              \
    WINPLAT_API Type Set##Name(HDC hdc, Type v) {                  \
        auto dc = DCOf(hdc);                                       \
        if (!dc || !(Valid)) return 0;                             \
        if (dc->rec) dc->rec->Rec(RecType, static_cast<DWORD>(v)); \
        Type old = static_cast<Type>(dc->st.Field);                \
        dc->st.Field = v;                                          \
        return old;                                                \
    }                                                              \
    WINPLAT_API Type Get##Name(HDC hdc) {                          \
        auto dc = DCOf(hdc);                                       \
        return dc ? static_cast<Type>(dc->st.Field) : 0;           \
    }

// Where a range is tested, the accepted values are nonzero, so a result of 0 can be told from a
// setting. SetTextAlign accepts any value, and there 0 is also a valid alignment.
GDI_SETTER(BkMode, bkMode, int, EMR_SETBKMODE, v == TRANSPARENT || v == OPAQUE)
GDI_SETTER(ROP2, rop2, int, EMR_SETROP2, v >= R2_BLACK && v <= R2_WHITE)
GDI_SETTER(PolyFillMode, fillMode, int, EMR_SETPOLYFILLMODE, v == ALTERNATE || v == WINDING)
GDI_SETTER(StretchBltMode, stretchMode, int, EMR_SETSTRETCHBLTMODE,
           v >= BLACKONWHITE && v <= HALFTONE)
GDI_SETTER(TextAlign, align, UINT, EMR_SETTEXTALIGN, true)
GDI_SETTER(ArcDirection, arcDir, int, EMR_SETARCDIRECTION,
           v == AD_COUNTERCLOCKWISE || v == AD_CLOCKWISE)

WINPLAT_API COLORREF SetTextColor(HDC hdc, COLORREF c) {
    auto dc = DCOf(hdc);
    if (!dc) return CLR_INVALID;
    // The record keeps the value as the caller passed it, while the state keeps just the three
    // colour bytes, so the getter never returns the top byte. Failure is CLR_INVALID because 0 is
    // black.
    if (dc->rec) dc->rec->Rec(EMR_SETTEXTCOLOR, c);
    COLORREF old = dc->st.text;
    dc->st.text = c & 0xFFFFFF;
    return old;
}
WINPLAT_API COLORREF GetTextColor(HDC hdc) {
    auto dc = DCOf(hdc);
    return dc ? dc->st.text : CLR_INVALID;
}
WINPLAT_API COLORREF SetBkColor(HDC hdc, COLORREF c) {
    auto dc = DCOf(hdc);
    if (!dc) return CLR_INVALID;
    if (dc->rec) dc->rec->Rec(EMR_SETBKCOLOR, c);
    COLORREF old = dc->st.bk;
    dc->st.bk = c & 0xFFFFFF;
    return old;
}
WINPLAT_API COLORREF GetBkColor(HDC hdc) {
    auto dc = DCOf(hdc);
    return dc ? dc->st.bk : CLR_INVALID;
}

WINPLAT_API BOOL SetMiterLimit(HDC hdc, FLOAT limit, FLOAT* old) {
    auto dc = DCOf(hdc);
    // Written as a negated comparison so that NaN is refused too; infinity is caught by isfinite.
    if (!dc || !(limit >= 1.0f) || !std::isfinite(limit)) return FALSE;
    if (dc->rec) dc->rec->Rec(EMR_SETMITERLIMIT, limit);
    if (old) *old = dc->st.miter;
    dc->st.miter = limit;
    return TRUE;
}
WINPLAT_API BOOL GetMiterLimit(HDC hdc, FLOAT* limit) {
    auto dc = DCOf(hdc);
    if (!dc || !limit) return FALSE;
    *limit = dc->st.miter;
    return TRUE;
}

WINPLAT_API BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    auto dc = DCOf(hdc);
    if (!dc) return FALSE;
    if (dc->rec) dc->rec->Rec(EMR_SETBRUSHORGEX, POINTL{x, y});
    if (old) *old = dc->st.brushOrg;
    dc->st.brushOrg = POINT{x, y};
    return TRUE;
}

// Returns the previous mode, or 0 if the change is refused. The check for identity is exact, so a
// transform that is merely close to it still blocks the way back to GM_COMPATIBLE. No record is
// written for a mode change.
WINPLAT_API int SetGraphicsMode(HDC hdc, int mode) {
    auto dc = DCOf(hdc);
    if (!dc || (mode != GM_COMPATIBLE && mode != GM_ADVANCED)) return 0;
    int old = dc->st.gm;
    if (mode == GM_COMPATIBLE && old == GM_ADVANCED) {
        // Leaving the advanced mode needs an identity world transform.
        const Mat& w = dc->st.world;
        if (w.m11 != 1 || w.m12 != 0 || w.m21 != 0 || w.m22 != 1 || w.dx != 0 || w.dy != 0)
            return 0;
    }
    dc->st.gm = mode;
    return old;
}
WINPLAT_API int GetGraphicsMode(HDC hdc) {
    auto dc = DCOf(hdc);
    return dc ? dc->st.gm : 0;
}

namespace {
// All six numbers must be finite and the determinant must not be zero. The finite test has to come
// first, because a NaN determinant would pass the comparison with 0. Mat::Invert is stricter: a
// scale of 1e-7 on both axes has determinant 1e-14 and is accepted here, but cannot be inverted by
// DPtoLP under an unscaled page.
bool ValidXform(const XFORM& x) {
    double d = static_cast<double>(x.eM11) * x.eM22 - static_cast<double>(x.eM12) * x.eM21;
    for (float f : {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy})
        if (!std::isfinite(f)) return false;
    return d != 0;
}
}  // namespace

WINPLAT_API BOOL SetWorldTransform(HDC hdc, const XFORM* xf) {
    auto dc = DCOf(hdc);
    if (!dc || !xf || dc->st.gm != GM_ADVANCED || !ValidXform(*xf)) return FALSE;
    if (dc->rec) dc->rec->Rec(EMR_SETWORLDTRANSFORM, *xf);
    dc->st.world = Mat::From(*xf);
    return TRUE;
}

namespace winplat::gdi {
// Left multiplication applies xf before the present world transform, right multiplication after
// it. With a world scale of 2 and an xf that shifts by 10, x = 1 becomes 22 on the left and 12 on
// the right. The graphics mode is not checked here; ModifyWorldTransform does that for its
// callers.
BOOL ModifyWorld(DCObj& dc, const XFORM* xf, DWORD mode) {
    switch (mode) {
        case MWT_IDENTITY:
            dc.st.world = Mat{};
            return TRUE;
        case MWT_LEFTMULTIPLY:
            if (!xf || !ValidXform(*xf)) return FALSE;
            dc.st.world = Mat::From(*xf).Then(dc.st.world);
            return TRUE;
        case MWT_RIGHTMULTIPLY:
            if (!xf || !ValidXform(*xf)) return FALSE;
            dc.st.world = dc.st.world.Then(Mat::From(*xf));
            return TRUE;
        case MWT_SET:
            if (!xf || !ValidXform(*xf)) return FALSE;
            dc.st.world = Mat::From(*xf);
            return TRUE;
        default:
            return FALSE;
    }
}
}  // namespace winplat::gdi

WINPLAT_API BOOL ModifyWorldTransform(HDC hdc, const XFORM* xf, DWORD mode) {
    auto dc = DCOf(hdc);
    if (!dc || dc->st.gm != GM_ADVANCED) return FALSE;
    if (dc->rec) {
        struct {
            XFORM x;
            // MWT_IDENTITY may come with a null xf, but the record has a fixed size, so an
            // identity matrix fills the place.
            DWORD mode;
        } body{xf ? *xf : XFORM{1, 0, 0, 1, 0, 0}, mode};
        dc->rec->Rec(EMR_MODIFYWORLDTRANSFORM, body);
    }
    return ModifyWorld(*dc, xf, mode);
}

WINPLAT_API BOOL CombineTransform(XFORM* out, const XFORM* first, const XFORM* second) {
    if (!out || !first || !second) return FALSE;
    // In doubles, so that the product is rounded to float once.
    *out = Mat::From(*first).Then(Mat::From(*second)).ToXform();
    return TRUE;
}

WINPLAT_API BOOL GetWorldTransform(HDC hdc, XFORM* xf) {
    auto dc = DCOf(hdc);
    if (!dc || !xf) return FALSE;
    *xf = dc->st.world.ToXform();
    return TRUE;
}

WINPLAT_API int SetMapMode(HDC hdc, int mode) {
    auto dc = DCOf(hdc);
    if (!dc || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
    if (dc->rec) dc->rec->Rec(EMR_SETMAPMODE, static_cast<DWORD>(mode));
    int old = dc->st.mapMode;
    State& s = dc->st;
    // Logical units per millimetre for the modes with a fixed scale. Left at 0, it keeps the
    // extents from being derived below, as for MM_ANISOTROPIC, which takes over whatever extents
    // are in force.
    double perMm = 0;
    switch (mode) {
        case MM_TEXT:
            s.wExtX = s.wExtY = s.vExtX = s.vExtY = 1;
            break;
        case MM_LOMETRIC:
            perMm = 10;
            break;
        case MM_HIMETRIC:
            perMm = 100;
            break;
        case MM_LOENGLISH:
            perMm = 100 / 25.4;
            break;
        case MM_HIENGLISH:
            perMm = 1000 / 25.4;
            break;
        case MM_TWIPS:
            perMm = 1440 / 25.4;
            break;
        case MM_ISOTROPIC:
            // Coming from a mode without free extents, MM_ISOTROPIC starts out with the
            // MM_LOMETRIC scale. Coming from a mode where the caller may set them, the extents are
            // kept.
            if (old != MM_ANISOTROPIC && old != MM_ISOTROPIC) perMm = 10;
            break;
        default:
            break;
    }
    if (perMm > 0) {
        // The reference size in pixels and millimetres replaces the context's own just when all
        // four numbers are positive, so the two sources are never mixed.
        bool ref = dc->refPxX > 0 && dc->refMmX > 0 && dc->refPxY > 0 && dc->refMmY > 0;
        // The window extent is the device size in logical units and the viewport extent its size
        // in pixels. For 1920 by 1080 at 96 dpi in MM_LOMETRIC, the window is 5080 by 2857.5 and
        // the viewport 1920 by -1080, about 0.378 pixels a unit. The negative height makes y grow
        // upwards.
        s.wExtX = (ref ? dc->refMmX : HorzSizeMm(*dc)) * perMm;
        s.wExtY = (ref ? dc->refMmY : VertSizeMm(*dc)) * perMm;
        s.vExtX = ref ? dc->refPxX : dc->width;
        s.vExtY = -(ref ? dc->refPxY : dc->height);
    }
    s.mapMode = mode;
    return old;
}
WINPLAT_API int GetMapMode(HDC hdc) {
    auto dc = DCOf(hdc);
    return dc ? dc->st.mapMode : 0;
}

// The previous extent is reported before any check on the new one. Modes with fixed extents then
// accept the call and change nothing. A zero extent is refused, as PageMat divides by the window
// extent.
WINPLAT_API BOOL SetWindowExtEx(HDC hdc, int x, int y, LPSIZE old) {
    auto dc = DCOf(hdc);
    if (!dc) return FALSE;
    if (dc->rec) dc->rec->Rec(EMR_SETWINDOWEXTEX, SIZEL{x, y});
    if (old) *old = SIZE{LogicalLong(dc->st.wExtX), LogicalLong(dc->st.wExtY)};
    if (dc->st.mapMode != MM_ISOTROPIC && dc->st.mapMode != MM_ANISOTROPIC) return TRUE;
    if (x == 0 || y == 0) return FALSE;
    dc->st.wExtX = x;
    dc->st.wExtY = y;
    return TRUE;
}

// Follows the same steps as SetWindowExtEx. A zero viewport extent is refused because it would
// flatten the page to a scale of 0, which could not be inverted.
WINPLAT_API BOOL SetViewportExtEx(HDC hdc, int x, int y, LPSIZE old) {
    auto dc = DCOf(hdc);
    if (!dc) return FALSE;
    if (dc->rec) dc->rec->Rec(EMR_SETVIEWPORTEXTEX, SIZEL{x, y});
    if (old) *old = SIZE{LogicalLong(dc->st.vExtX), LogicalLong(dc->st.vExtY)};
    if (dc->st.mapMode != MM_ISOTROPIC && dc->st.mapMode != MM_ANISOTROPIC) return TRUE;
    if (x == 0 || y == 0) return FALSE;
    dc->st.vExtX = x;
    dc->st.vExtY = y;
    return TRUE;
}

// Origins apply in every map mode, unlike extents. The window origin is the logical point that
// lands on the viewport origin: with x = 100 in MM_TEXT and a viewport origin of 0, logical 100
// falls on page position 0.
WINPLAT_API BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    auto dc = DCOf(hdc);
    if (!dc) return FALSE;
    if (dc->rec) dc->rec->Rec(EMR_SETWINDOWORGEX, POINTL{x, y});
    if (old) *old = POINT{LogicalLong(dc->st.wOrgX), LogicalLong(dc->st.wOrgY)};
    dc->st.wOrgX = x;
    dc->st.wOrgY = y;
    return TRUE;
}

WINPLAT_API BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    auto dc = DCOf(hdc);
    if (!dc) return FALSE;
    if (dc->rec) dc->rec->Rec(EMR_SETVIEWPORTORGEX, POINTL{x, y});
    if (old) *old = POINT{LogicalLong(dc->st.vOrgX), LogicalLong(dc->st.vOrgY)};
    dc->st.vOrgX = x;
    dc->st.vOrgY = y;
    return TRUE;
}

namespace {
// Shared by the window and viewport calls; the flag picks the extents and the record type. The
// fixed modes succeed without a change, as in SetWindowExtEx.
BOOL ScaleExt(HDC hdc, int xn, int xd, int yn, int yd, LPSIZE old, bool viewport) {
    auto dc = DCOf(hdc);
    if (!dc) return FALSE;
    if (dc->rec) {
        LONG b[4] = {xn, xd, yn, yd};
        dc->rec->Record(viewport ? EMR_SCALEVIEWPORTEXTEX : EMR_SCALEWINDOWEXTEX, b, sizeof b);
    }
    double& ex = viewport ? dc->st.vExtX : dc->st.wExtX;
    double& ey = viewport ? dc->st.vExtY : dc->st.wExtY;
    if (old) *old = SIZE{LogicalLong(ex), LogicalLong(ey)};
    if (dc->st.mapMode != MM_ISOTROPIC && dc->st.mapMode != MM_ANISOTROPIC) return TRUE;
    // A zero divisor cannot be used, and a zero multiplier would produce the zero extent that the
    // extent setters refuse.
    if (xd == 0 || yd == 0 || xn == 0 || yn == 0) return FALSE;
    // The extents are doubles and keep their fraction: 3 scaled by 1/2 is stored as 1.5, and
    // scaling by 2 brings back 3. Conversion to whole numbers happens just in what the caller is
    // told.
    ex = ex * xn / xd;
    ey = ey * yn / yd;
    return TRUE;
}
}  // namespace

WINPLAT_API BOOL ScaleViewportExtEx(HDC hdc, int xn, int xd, int yn, int yd, LPSIZE old) {
    return ScaleExt(hdc, xn, xd, yn, yd, old, true);
}
WINPLAT_API BOOL ScaleWindowExtEx(HDC hdc, int xn, int xd, int yn, int yd, LPSIZE old) {
    return ScaleExt(hdc, xn, xd, yn, yd, old, false);
}

WINPLAT_API BOOL GetWindowExtEx(HDC hdc, LPSIZE s) {
    auto dc = DCOf(hdc);
    if (!dc || !s) return FALSE;
    *s = SIZE{LogicalLong(dc->st.wExtX), LogicalLong(dc->st.wExtY)};
    return TRUE;
}
WINPLAT_API BOOL GetViewportExtEx(HDC hdc, LPSIZE s) {
    auto dc = DCOf(hdc);
    if (!dc || !s) return FALSE;
    *s = SIZE{LogicalLong(dc->st.vExtX), LogicalLong(dc->st.vExtY)};
    return TRUE;
}
WINPLAT_API BOOL GetWindowOrgEx(HDC hdc, LPPOINT p) {
    auto dc = DCOf(hdc);
    if (!dc || !p) return FALSE;
    *p = POINT{LogicalLong(dc->st.wOrgX), LogicalLong(dc->st.wOrgY)};
    return TRUE;
}
WINPLAT_API BOOL GetViewportOrgEx(HDC hdc, LPPOINT p) {
    auto dc = DCOf(hdc);
    if (!dc || !p) return FALSE;
    *p = POINT{LogicalLong(dc->st.vOrgX), LogicalLong(dc->st.vOrgY)};
    return TRUE;
}

WINPLAT_API BOOL LPtoDP(HDC hdc, LPPOINT pts, int count) {
    auto dc = DCOf(hdc);
    // A null array is accepted when count is 0.
    if (!dc || (!pts && count)) return FALSE;
    Mat m = FullMat(*dc);
    // A point beyond the device space fails the call, as the system's does;
    // every point is still converted (pinned).
    BOOL ok = TRUE;
    for (int i = 0; i < count; ++i) {
        double x, y;
        m.Apply(pts[i].x, pts[i].y, x, y);
        // The range test looks at the rounded value before DeviceLong pins it, since a pinned
        // value would no longer show that the point was out of range.
        if (!InDeviceSpace(std::round(x)) || !InDeviceSpace(std::round(y))) ok = FALSE;
        pts[i] = POINT{DeviceLong(x), DeviceLong(y)};
    }
    return ok;
}

WINPLAT_API BOOL DPtoLP(HDC hdc, LPPOINT pts, int count) {
    auto dc = DCOf(hdc);
    Mat inv;
    // A transform without an inverse fails the call before any point is changed. The handle is
    // tested first, as FullMat needs a real context.
    if (!dc || (!pts && count) || !FullMat(*dc).Invert(inv)) return FALSE;
    for (int i = 0; i < count; ++i) {
        double x, y;
        inv.Apply(pts[i].x, pts[i].y, x, y);
        pts[i] = POINT{LogicalLong(x), LogicalLong(y)};
    }
    return TRUE;
}

WINPLAT_API BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
    auto dc = DCOf(hdc);
    if (!dc) return FALSE;
    if (dc->rec) dc->rec->Rec(EMR_MOVETOEX, POINTL{x, y});
    if (old) *old = POINT{LogicalLong(dc->st.curX), LogicalLong(dc->st.curY)};
    // The current position is kept in logical units and follows later transform changes. The path
    // point is converted now, so a transform set after this call does not move it.
    dc->st.curX = x;
    dc->st.curY = y;
    if (dc->inPath) dc->path.MoveTo(ToDevice(*dc, x, y));
    return TRUE;
}

WINPLAT_API BOOL GetCurrentPositionEx(HDC hdc, LPPOINT p) {
    auto dc = DCOf(hdc);
    if (!dc || !p) return FALSE;
    *p = POINT{LogicalLong(dc->st.curX), LogicalLong(dc->st.curY)};
    return TRUE;
}

// ---------------------------------------------------------------------------
// Clipping

WINPLAT_API int SelectClipRgn(HDC hdc, HRGN rgn) {
    return ExtSelectClipRgn(hdc, rgn, RGN_COPY);
}

WINPLAT_API int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode) {
    auto dc = DCOf(hdc);
    if (!dc || mode < RGN_AND || mode > RGN_COPY) return ERROR;
    // A null rgn means "no region" and is left to SelectClipRegion to judge; a handle that is not
    // a region is an error and leaves the clip unchanged.
    auto r = rgn ? LookupAs<RegionObj>(rgn, Kind::Region) : nullptr;
    if (rgn && !r) return ERROR;
    if (dc->rec) {
        size_t n = r ? r->rects.size() : 0;
        // Without a region the body is just the 8 bytes of size and mode, with a size of 0. That
        // tells lifting the clip apart from selecting an empty region, which still carries a
        // header.
        std::vector<BYTE> body(8 + (r ? sizeof(RGNDATAHEADER) + n * sizeof(RECTL) : 0));
        DWORD cb = static_cast<DWORD>(body.size() - 8), m = static_cast<DWORD>(mode);
        std::memcpy(body.data(), &cb, 4);
        std::memcpy(body.data() + 4, &m, 4);
        if (r) {
            RGNDATAHEADER rh{sizeof(RGNDATAHEADER), RDH_RECTANGLES, static_cast<DWORD>(n),
                             static_cast<DWORD>(n * sizeof(RECTL)), Bounds(r->rects)};
            std::memcpy(body.data() + 8, &rh, sizeof rh);
            if (n) std::memcpy(body.data() + 8 + sizeof rh, r->rects.data(), n * sizeof(RECTL));
        }
        dc->rec->Record(EMR_EXTSELECTCLIPRGN, body.data(), body.size());
    }
    return SelectClipRegion(*dc, r ? &r->rects : nullptr, mode);
}

WINPLAT_API int IntersectClipRect(HDC hdc, int l, int t, int r, int b) {
    auto dc = DCOf(hdc);
    if (!dc) return ERROR;
    if (dc->rec) dc->rec->Rec(EMR_INTERSECTCLIPRECT, RECTL{l, t, r, b});
    // The rectangle is logical and is turned into pixels with the transform of this moment, so
    // later changes to the transform do not move the clip.
    return CombineClip(*dc, LogicalRectRegion(*dc, l, t, r, b), RGN_AND);
}

WINPLAT_API int ExcludeClipRect(HDC hdc, int l, int t, int r, int b) {
    auto dc = DCOf(hdc);
    if (!dc) return ERROR;
    if (dc->rec) dc->rec->Rec(EMR_EXCLUDECLIPRECT, RECTL{l, t, r, b});
    // On an unclipped context the rectangle is taken out of the whole surface. On a 100 by 100
    // bitmap in MM_TEXT, excluding 0,0,100,50 leaves the lower half, one rectangle, and so
    // SIMPLEREGION.
    return CombineClip(*dc, LogicalRectRegion(*dc, l, t, r, b), RGN_DIFF);
}

WINPLAT_API int OffsetClipRgn(HDC hdc, int dx, int dy) {
    auto dc = DCOf(hdc);
    if (!dc) return ERROR;
    if (dc->rec) dc->rec->Rec(EMR_OFFSETCLIPRGN, POINTL{dx, dy});
    if (dc->st.clip) {
        Mat m = FullMat(*dc);
        // The offset is a distance, not a point, so just the linear part of the matrix applies and
        // its shift is left out.
        LONG ddx = DeviceLong(dx * m.m11 + dy * m.m21);
        LONG ddy = DeviceLong(dx * m.m12 + dy * m.m22);
        const engine::ClipShape& c = *dc->st.clip;
        Region moved = Offset(c.rects, ddx, ddy);
        if (c.hasPath) {
            // The figures are copied and a new clip is built, because saved states and the
            // EffectiveClip cache may share the present one. Moving it in place would shift their
            // clips as well.
            auto figures = c.figures;
            // POINTFIX counts sixteenths of a pixel, so a move by 3 pixels adds 48. The sums are
            // done in 64 bits and pinned to the range of FIX, so a far offset stops at the limit
            // instead of wrapping round.
            const int64_t fx = int64_t{ddx} * 16, fy = int64_t{ddy} * 16;
            auto pin = [](int64_t v) {
                return static_cast<FIX>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
            };
            for (auto& f : figures)
                for (POINTFIX& p : f) p = POINTFIX{pin(p.x + fx), pin(p.y + fy)};
            dc->st.clip = engine::MakePathClip(std::move(moved), std::move(figures), c.fillMode);
        } else {
            dc->st.clip = engine::MakeRegionClip(std::move(moved));
        }
    }
    return ClipComplexity(*dc);
}

WINPLAT_API int GetClipBox(HDC hdc, LPRECT r) {
    auto dc = DCOf(hdc);
    if (!dc || !r) return ERROR;
    auto c = EffectiveClip(*dc);
    // The box covers the effective clip, including the meta region and playClip, or the whole
    // surface when nothing limits drawing.
    RECTL b = c ? c->bounds : RECTL{0, 0, dc->width, dc->height};
    Mat inv;
    if (!FullMat(*dc).Invert(inv)) return ERROR;
    double x0, y0, x1, y1;
    // The bounds are in pixels and the caller gets logical units. A mapping with y upwards swaps
    // top and bottom, so the corners are put in order again afterwards.
    inv.Apply(b.left, b.top, x0, y0);
    inv.Apply(b.right, b.bottom, x1, y1);
    *r = RECT{LogicalLong(std::min(x0, x1)), LogicalLong(std::min(y0, y1)),
              LogicalLong(std::max(x0, x1)), LogicalLong(std::max(y0, y1))};
    return c ? (c->rects.empty()       ? NULLREGION
                : c->rects.size() == 1 ? SIMPLEREGION
                                       : COMPLEXREGION)
             : SIMPLEREGION;
}

// Returns 1 when a clip was copied, 0 when the application has set none, and -1 for a bad handle;
// rgn is changed just in the first case. Only the application's own clip is reported, in device
// pixels and as rectangles, without path figures.
WINPLAT_API int GetClipRgn(HDC hdc, HRGN rgn) {
    auto dc = DCOf(hdc);
    auto r = LookupAs<RegionObj>(rgn, Kind::Region);
    if (!dc || !r) return -1;
    if (!dc->st.clip) return 0;
    r->rects = dc->st.clip->rects;
    return 1;
}

// Needs a finished path, which pathValid marks. If the path cannot be turned into a region, the
// call fails with the path and clip still as they were.
WINPLAT_API BOOL SelectClipPath(HDC hdc, int mode) {
    auto dc = DCOf(hdc);
    if (!dc || !dc->pathValid || mode < RGN_AND || mode > RGN_COPY) return FALSE;
    if (dc->rec) dc->rec->Rec(EMR_SELECTCLIPPATH, static_cast<DWORD>(mode));
    Region r;
    // Only the surface's pixels can be clipped to.
    RECTL surface{0, 0, dc->width, dc->height};
    if (!PathToRegion(dc->path, dc->st.fillMode, r, &surface)) return FALSE;
    // The clip keeps the path's own figures, cut by the surface as the region
    // was, with the rule that made the region.
    std::vector<std::vector<POINTFIX>> figures;
    // ToEngine hands over a path object that must be given back with EngDeletePath. If there is
    // none, the figures stay empty and the clip is built with the region alone to describe its
    // shape.
    if (PATHOBJ* po = dc->path.ToEngine()) {
        figures = engine::CutFigures(engine::FlattenFigures(po), surface);
        EngDeletePath(po);
    }
    const ULONG rule = dc->st.fillMode == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE;
    // A successful selection uses up the path, so a second call fails until a new one has been
    // built.
    dc->pathValid = false;
    dc->path = DPath{};
    CombineClip(*dc, engine::MakePathClip(std::move(r), std::move(figures), rule), mode);
    return TRUE;
}

WINPLAT_API int SetMetaRgn(HDC hdc) {
    auto dc = DCOf(hdc);
    if (!dc) return ERROR;
    if (dc->rec) dc->rec->Record(EMR_SETMETARGN, nullptr, 0);
    // Moves the application's clip into the meta region, so the effective clip stays the same
    // while later clip calls start afresh inside it. This function can narrow an existing meta
    // region but not widen it; RestoreDC brings back an earlier one, as it is part of State.
    if (dc->st.clip) {
        dc->st.meta = dc->st.meta ? CombineClips(dc->st.meta, dc->st.clip, RGN_AND) : dc->st.clip;
        dc->st.clip.reset();
    }
    return ClipComplexity(*dc);
}

namespace winplat::gdi {

HDC CreateSurfaceDC(HBITMAP surface, POINT origin, const std::vector<RECT>& visible) {
    auto bm = LookupAs<BitmapObj>(surface, Kind::Bitmap);
    if (!bm || !bm->so) return nullptr;
    auto dc = NewDC(DCObj::Type::Memory);
    // Shared, not selected: the window system owns the bitmap and its DCs.
    dc->bitmap = surface;
    dc->width = bm->so->sizlBitmap.cx;
    dc->height = bm->so->sizlBitmap.cy;
    dc->bpp = bm->bpp;
    // The shift is applied after the world and page mapping. With an origin of 30,50 and the
    // default mapping, logical 0,0 falls on pixel 30,50 of the shared bitmap, and no origin call
    // of the application can undo that.
    dc->play.dx = origin.x;
    dc->play.dy = origin.y;
    // The visible rectangles are in pixels of the shared bitmap. Empty ones are dropped; if none
    // remain, playClip is a clip without rectangles, so nothing is drawn. It is not part of State,
    // so neither SelectClipRgn nor RestoreDC can lift it.
    Region r;
    for (const RECT& v : visible)
        if (v.right > v.left && v.bottom > v.top)
            r.push_back(RECTL{v.left, v.top, v.right, v.bottom});
    dc->playClip = engine::MakeRegionClip(r);
    return static_cast<HDC>(Insert(dc));
}

// Marked as stock, the object is no longer counted by Hold, and a bitmap may be selected into
// several contexts at once. Mark it before it is first selected, since a count already taken would
// not be released afterwards.
void MakeSystemObject(HGDIOBJ obj) {
    if (auto o = Lookup(obj)) o->stock = true;
}

}  // namespace winplat::gdi
