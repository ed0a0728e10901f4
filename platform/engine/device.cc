// A printer device over a graphics driver library: the driver is bound by
// name, enabled, and handed documents, pages and drawing calls through its
// hook table. Pages on a banding surface are recorded and replayed once per
// band at the origins the driver picks. A hook that refuses a call is
// answered by the engine's own function, which breaks the drawing into
// simpler calls of the same driver or draws into the surface's bits.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "internal.h"
#include "internal/thread_object.h"

namespace winplat::engine {

Device::~Device() = default;

namespace {
// Guards the set of devices only and is not held while driver code runs, so a hook may look its
// device up on the same thread. It does not keep a device alive: whoever takes a pointer from
// LookupDevice must know that the device outlasts its use.
std::mutex g_devLock;
// The first device gets 1 and no number is handed out twice. A device's address would not do as a
// mark, since the allocator may give a later device the same one.
uint64_t NextDeviceSerial() {
    static std::atomic<uint64_t> serial{0};
    return ++serial;
}
// Holds the devices that exist now. An HDEV is a device's address, so being in this set is what
// tells a live handle from a stale or made-up one before the pointer is followed.
std::set<DeviceImpl*>& Devices() {
    // Never destroyed, as the engine's other tables: a static made after a
    // program registered an exit handler is destroyed before the handler
    // runs, and the handler may still delete a device.
    static auto& s = *new std::set<DeviceImpl*>();
    return s;
}
// Driver hooks being run by this thread: the engine's fall-backs never call a
// hook that is already under way, so a driver handing a call back cannot loop.
std::set<ULONG>& ThreadActiveHooks() {
    // The set belongs to the thread, so a hook running on one thread does not keep another thread
    // from calling the same hook.
    return winplat::PerThread<std::set<ULONG>>();
}
// Marks a hook as running for the length of a scope. A guard made while the index is already
// marked has entered false and leaves the mark in place, so only the outermost guard takes it away
// and the hook counts as running until that one ends.
struct HookGuard {
    ULONG index;
    bool entered;
    explicit HookGuard(ULONG i) : index(i), entered(ThreadActiveHooks().insert(i).second) {}
    ~HookGuard() {
        if (entered) ThreadActiveHooks().erase(index);
    }
};
}  // namespace

// Init brings up library, driver, PDEV and surface in that order, and the destructor takes them
// down in reverse. Each drawing method copies what it can of its arguments into an Op taking a
// band origin. Record either runs the Op at once or keeps it for EndPage. Inside the Op
// coordinates are moved to the band, the clip is built, the driver's hook is tried, and the
// engine's function follows if the hook is absent or returns FALSE.
class DeviceImpl final : public Device {
  public:
    ~DeviceImpl() override;

    // The handle is the object's own address, which LookupDevice turns back into a pointer.
    HDEV hdev() const override { return reinterpret_cast<HDEV>(const_cast<DeviceImpl*>(this)); }
    DHPDEV dhpdev() const override { return dhpdev_; }
    SURFOBJ* surface() const override { return so_; }
    // The flags are those of the surface, not of the hook table: a driver may list a function and
    // still not ask for it on this surface. Without an enabled surface there are none.
    FLONG hooks() const override { return surf_ ? surf_->hooks : 0; }
    const GDIINFO& gdiInfo() const override { return gdi_; }
    const DEVINFO& devInfo() const override { return devinfo_; }
    bool banding() const override { return surf_ && surf_->banding; }
    // A null result means that the driver's table had no usable entry for the index. The callers
    // test for it, because most hooks are optional.
    PFN function(ULONG index) const override {
        auto it = fns_.find(index);
        return it == fns_.end() ? nullptr : it->second;
    }
    // Counts the bands begun by the last EndPage. It is 1 for a banding surface whose driver lacks
    // the banding hooks and 0 for a surface that does not band.
    ULONG bandsLastPage() const override { return bands_; }

    BOOL StartDoc(const std::u16string& name, DWORD jobId) override;
    BOOL StartPage() override;
    BOOL EndPage() override;
    BOOL EndDoc(bool abort) override;
    ULONG Escape(ULONG esc, ULONG cjIn, PVOID in, ULONG cjOut, PVOID out) override;
    void SetAbort(bool abort) override { abort_ = abort; }
    BOOL Reset(const DEVMODEW* devmode) override;

    BOOL BitBlt(HSURF src, HSURF mask, const ClipArg& clip, XLATEOBJ* xlate, const RECTL& dst,
                POINTL srcPt, POINTL maskPt, BRUSHOBJ* brush, POINTL brushOrg, ROP4 rop4) override;
    BOOL CopyBits(HSURF src, const ClipArg& clip, XLATEOBJ* xlate, const RECTL& dst,
                  POINTL srcPt) override;
    BOOL StretchBlt(HSURF src, HSURF mask, const ClipArg& clip, XLATEOBJ* xlate, const RECTL& dst,
                    const RECTL& srcRect, POINTL maskPt, ULONG mode) override;
    BOOL StretchBltROP(HSURF src, HSURF mask, const ClipArg& clip, XLATEOBJ* xlate,
                       const RECTL& dst, const RECTL& srcRect, POINTL maskPt, ULONG mode,
                       BRUSHOBJ* brush, DWORD rop4) override;
    BOOL TransparentBlt(HSURF src, const ClipArg& clip, XLATEOBJ* xlate, const RECTL& dst,
                        const RECTL& srcRect, ULONG transColor) override;
    BOOL AlphaBlend(HSURF src, const ClipArg& clip, XLATEOBJ* xlate, const RECTL& dst,
                    const RECTL& srcRect, BLENDFUNCTION blend) override;
    BOOL GradientFill(const ClipArg& clip, XLATEOBJ* xlate, const std::vector<TRIVERTEX>& vertices,
                      const std::vector<ULONG>& mesh, ULONG mode) override;
    BOOL StrokePath(PATHOBJ* path, const ClipArg& clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                    POINTL brushOrg, const LINEATTRS& la, MIX mix) override;
    BOOL FillPath(PATHOBJ* path, const ClipArg& clip, BRUSHOBJ* brush, POINTL brushOrg, MIX mix,
                  FLONG options) override;
    BOOL StrokeAndFillPath(PATHOBJ* path, const ClipArg& clip, XFORMOBJ* xform, BRUSHOBJ* pen,
                           const LINEATTRS& la, BRUSHOBJ* fill, POINTL brushOrg, MIX fillMix,
                           FLONG options) override;
    BOOL LineTo(const ClipArg& clip, BRUSHOBJ* brush, LONG x1, LONG y1, LONG x2, LONG y2,
                MIX mix) override;
    BOOL TextOut(FONTOBJ* font, const std::u16string& text, POINTL origin, const ClipArg& clip,
                 BRUSHOBJ* fore, BRUSHOBJ* opaque, const RECTL* opaqueRect, MIX mix,
                 const std::vector<LONG>* advances = nullptr) override;
    BOOL TextOutGlyphs(FONTOBJ* font, const std::vector<HGLYPH>& glyphs, POINTL origin,
                       const ClipArg& clip, BRUSHOBJ* fore, BRUSHOBJ* opaque,
                       const RECTL* opaqueRect, MIX mix,
                       const std::vector<LONG>* advances = nullptr) override;
    using MakeStr = std::function<STROBJ*(POINTL origin)>;
    // Shared by TextOut and TextOutGlyphs, which differ only in how make builds the string object
    // for a given band origin.
    BOOL DrawString(FONTOBJ* font, MakeStr make, const ClipArg& clip, BRUSHOBJ* fore,
                    BRUSHOBJ* opaque, const RECTL* opaqueRect, MIX mix);

    bool Init(const std::u16string& driverPath, const DEVMODEW* devmode,
              const DeviceOptions& options, std::string* error);
    DHPDEV EnablePdev(const DEVMODEW* devmode, GDIINFO* gdi, DEVINFO* devinfo);
    bool EnableSurface(std::string* error);
    void DisableSurfaceAndPdev();
    // Needs both the surface's flag and a function in the table; passing 0 as hook leaves the flag
    // out of the test. A driver that lists DrvBitBlt on a surface without HOOK_BITBLT is therefore
    // not called, and the drawing goes to the engine.
    bool CallHookAllowed(ULONG index, FLONG hook) const {
        return (!hook || (surf_ && (surf_->hooks & hook))) && function(index);
    }
    // Ties the brush to this device and its present surface. It has to run before a hook or engine
    // function gets the brush, because DriverRealizeBrush finds the device and the target through
    // these two fields. An object that LookupBrush does not know is left alone.
    void Prepare(BRUSHOBJ* b) {
        if (Brush* br = LookupBrush(b)) {
            br->device = this;
            br->target = so_;
            // A realization made for another device context is not this driver context's.
            if (br->bo.pvRbrush && br->realizedFor != serial_) {
                // The pointer and the stored bytes are dropped together, so that the next use asks
                // this device's driver for a fresh realization.
                br->bo.pvRbrush = nullptr;
                br->realized.clear();
            }
        }
    }
    BOOL RealizeBrush(Brush* b);
    // Fonts handed to the driver, told of their end through DrvDestroyFont.
    void UseFont(FONTOBJ* fo);
    void DestroyFont(FONTOBJ* fo);

    bool abort_ = false;
    std::u16string driverName_;

  private:
    using Op = std::function<BOOL(POINTL)>;
    BOOL Record(Op op);
    // Clip for a band: the region moved by the band origin, or a trivial clip.
    struct ClipHolder {
        // The clip object lasts for one run of an Op. The holder is declared in the Op's own scope
        // so that the clip outlives both the hook call and the engine call that use it.
        CLIPOBJ* co = nullptr;
        ~ClipHolder() { DeleteClip(co); }
    };
    // The kept clip is shared by every band: each band's clip object takes
    // only the part that reaches the band and the drawing's target (band
    // pixels holding every pixel the drawing may touch). Null when no part
    // of the clip meets the target: there is nothing to draw.
    CLIPOBJ* MakeClip(ClipHolder& h, const ClipRef& r, POINTL off, const RECTL& target) {
        h.co = CreateClip(r, off, RECTL{0, 0, so_->sizlBitmap.cx, so_->sizlBitmap.cy}, &target);
        // An empty rectangle is reported as null, which callers take as nothing to draw only when
        // a region was given. With no region a null clip merely means that there is no clipping,
        // hence their test of both r and co.
        if (r && h.co && h.co->iDComplexity == DC_RECT && IsEmpty(h.co->rclBounds)) return nullptr;
        return h.co;
    }
    // Puts the corners in order for the clip target: (10,2)-(4,8) becomes (4,2)-(10,8). The
    // rectangle handed to the driver keeps its own order, since swapped corners are how a stretch
    // asks for a mirrored image.
    static RECTL Ordered(const RECTL& r) {
        return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom),
                     std::max(r.left, r.right), std::max(r.top, r.bottom)};
    }
    // Adds in 64 bits and clamps to the range of LONG, so a rectangle already at the limit stays
    // there instead of wrapping to the other side and shutting out the whole drawing.
    static RECTL Grown(const RECTL& r, LONG by) {
        auto add = [](LONG v, int64_t d) {
            return static_cast<LONG>(std::clamp<int64_t>(v + d, INT32_MIN, INT32_MAX));
        };
        return RECTL{add(r.left, -by), add(r.top, -by), add(r.right, by), add(r.bottom, by)};
    }
    // Where a string may draw: its glyphs, its background and the opaque
    // rectangle, grown for a driver's own rendering of the glyphs (outlines
    // filled by the printer, a simulated bold).
    static RECTL TextTarget(STROBJ* str, const RECTL* opaque) {
        RECTL t = StringBounds(str);
        // The margin follows the height of the text: bounds 80 pixels high give 2 + 80 / 8 = 12
        // pixels on each side. Inverted bounds count as height 0 and give 2, and the clamp keeps
        // the sum well inside LONG.
        const LONG grow =
            2 + static_cast<LONG>(std::clamp<int64_t>((int64_t{t.bottom} - t.top) / 8, 0, 1 << 20));
        t = Grown(t, grow);
        // Joined after the growing, so the opaque rectangle counts at its exact size. Its corners
        // are ordered first, as the union takes minima and maxima.
        if (opaque) {
            const RECTL o = Ordered(*opaque);
            t = RECTL{std::min(t.left, o.left), std::min(t.top, o.top), std::max(t.right, o.right),
                      std::max(t.bottom, o.bottom)};
        }
        return t;
    }
    // Where a path's stroke may reach: its points grown by the pen, every
    // join at the miter limit (as the engine's own stroke takes it) and a
    // little for a driver's pen rounding.
    static RECTL StrokeTarget(PATHOBJ* po, XFORMOBJ* xform, const LINEATTRS& la) {
        // A cosmetic line gets just these 4 pixels. A geometric pen 2 units wide under the
        // identity transform has scale 1.414, and with the default miter of 10 grows by 28.28,
        // rounded up to 29, plus 1: 34 pixels in all.
        LONG pad = 4;
        if (la.fl & LA_GEOMETRIC) {
            XFORML m{1, 0, 0, 1, 0, 0};
            // A transform that is absent or unknown to the engine counts as the identity set up in
            // the line before.
            if (xform && LookupXform(xform)) XFORMOBJ_iGetXform(xform, &m);
            // The transform's largest stretch is at most its Frobenius norm.
            const double scale = std::sqrt(double{m.eM11} * m.eM11 + double{m.eM12} * m.eM12 +
                                           double{m.eM21} * m.eM21 + double{m.eM22} * m.eM22);
            const double miter = la.eMiterLimit > 1 ? la.eMiterLimit : 10.0;
            double grow = std::fabs(la.elWidth.e) * scale * std::max(1.0, miter);
            // Written as a negated comparison so that a NaN from a bad width or transform is
            // caught as well. The limit keeps the conversion to LONG in range.
            if (!(grow < (1 << 20))) grow = 1 << 20;
            pad += static_cast<LONG>(std::ceil(grow)) + 1;
        }
        return PathDeviceBounds(LookupPath(po), pad);
    }
    static ClipRef Keep(const ClipArg& clip) { return clip.shape(); }
    // A bitmap kept for the page (callers may change theirs meanwhile).
    static std::shared_ptr<TempBitmap> Snapshot(HSURF h);
    // Takes page coordinates to band coordinates by subtracting the band's origin: with the band
    // at (0,1000), the rectangle (100,1200)-(300,1300) becomes (100,200)-(300,300).
    static RECTL Move(const RECTL& r, POINTL off) {
        return RECTL{r.left - off.x, r.top - off.y, r.right - off.x, r.bottom - off.y};
    }
    // A brush origin is what the DC was given, anywhere in LONG: moved to a
    // band it wraps round rather than overflow, which keeps its phase in
    // every pattern whose size is a power of two.
    static POINTL Move(POINTL p, POINTL off) {
        // The difference is taken in 64 bits and then cut to 32. An origin of -2147483648 moved by
        // 1000 becomes 2147482648, and both this and the true difference leave the same remainder
        // when divided by 8, so an 8-pixel pattern keeps its place.
        return POINTL{static_cast<LONG>(int64_t{p.x} - off.x),
                      static_cast<LONG>(int64_t{p.y} - off.y)};
    }

    // Every pointer in fns_ leads into this module, so it is released last, after the final hook
    // has been called.
    HMODULE lib_ = nullptr;
    // Filled once by Init from the driver's table, keyed by hook index. Reset keeps it, as the
    // driver itself stays loaded and enabled.
    std::map<ULONG, PFN> fns_;
    DHPDEV dhpdev_ = nullptr;
    // Stamped on each brush that this device's driver realizes, so that Prepare can tell its own
    // realizations from another device's.
    const uint64_t serial_ = NextDeviceSerial();
    HSURF hsurf_ = nullptr;
    // The surface as locked in EnableSurface and handed to the hooks; surf_ is the engine's record
    // of the same surface. Both are null until a surface is enabled and again after
    // DisableSurfaceAndPdev.
    SURFOBJ* so_ = nullptr;
    Surface* surf_ = nullptr;
    GDIINFO gdi_{};
    DEVINFO devinfo_{};
    HSURF patterns_[HS_DDI_MAX] = {};
    std::vector<uint8_t> devmode_;
    std::u16string deviceName_;
    // Limits the bands of one page, for a driver that keeps naming new origins without ending.
    // Init replaces this value with the one from the options.
    ULONG maxBands_ = 100000;
    bool inPage_ = false;
    // The three flags record how far bringing up the driver got, so that teardown after a failure
    // at any step calls only the disabling hooks whose enabling counterpart succeeded.
    bool surfaceEnabled_ = false;
    bool pdevEnabled_ = false;
    bool driverEnabled_ = false;
    // The drawing calls of the current page in the order they were made. Later drawing covers
    // earlier drawing, so each band has to run them in this same order.
    std::vector<Op> page_;
    ULONG bands_ = 0;
    // Fonts the driver has been shown and not yet told to forget. Membership makes sure that
    // DrvGetGlyphMode is asked once and DrvDestroyFont called once for each.
    std::set<FONTOBJ*> fonts_;
    HANDLE printer_ = nullptr;
};

// The cast alone does not touch the memory, so a null or stale handle can be passed: it is
// compared with the live devices and gives null when it is not among them.
DeviceImpl* LookupDevice(HDEV hdev) {
    auto* d = reinterpret_cast<DeviceImpl*>(hdev);
    std::lock_guard<std::mutex> g(g_devLock);
    return d && Devices().count(d) ? d : nullptr;
}

BOOL DeviceCheckAbort(DeviceImpl* d) {
    return d->abort_ ? TRUE : FALSE;
}
// Points into the device's own string, so the caller must not use it after the device is gone.
LPWSTR DeviceDriverName(DeviceImpl* d) {
    return reinterpret_cast<LPWSTR>(d->driverName_.data());
}
DHPDEV DeviceDhpdev(DeviceImpl* d) {
    return d->dhpdev();
}

// The type F must be the one that belongs to the index, since the cast hides any mismatch from the
// compiler. The result is null when the driver has no such hook.
template <typename F>
F Fn(const DeviceImpl* d, ULONG index) {
    return reinterpret_cast<F>(d->function(index));
}

// Offers a blit to the driver behind the target surface. FALSE covers both a driver that was not
// asked and one that refused, so the caller must have another way to draw. The coordinates are
// already those of the surface, so no band origin is applied. While DrvBitBlt runs on this thread
// the answer is FALSE, which ends the recursion when the hook passes its work back.
BOOL DriverBitBlt(SURFOBJ* t, SURFOBJ* s, SURFOBJ* m, CLIPOBJ* c, XLATEOBJ* x, RECTL* r, POINTL* ps,
                  POINTL* pm, BRUSHOBJ* b, POINTL* pb, ROP4 rop4) {
    Surface* surf = LookupSurface(t);
    DeviceImpl* d = surf ? surf->device : nullptr;
    if (!d || !(surf->hooks & HOOK_BITBLT) || ThreadActiveHooks().count(INDEX_DrvBitBlt))
        return FALSE;
    auto f = Fn<PFN_DrvBitBlt>(d, INDEX_DrvBitBlt);
    if (!f) return FALSE;
    // A hook may ask for the brush's realization while it runs, so the brush has to know its
    // device before the call.
    d->Prepare(b);
    HookGuard g(INDEX_DrvBitBlt);
    return f(t, s, m, c, x, r, ps, pm, b, pb, rop4);
}

// The same gate as DriverBitBlt with its own index and flag, so a running DrvBitBlt may still
// reach DrvCopyBits. There is no brush to prepare.
BOOL DriverCopyBits(SURFOBJ* t, SURFOBJ* s, CLIPOBJ* c, XLATEOBJ* x, RECTL* r, POINTL* ps) {
    Surface* surf = LookupSurface(t);
    DeviceImpl* d = surf ? surf->device : nullptr;
    if (!d || !(surf->hooks & HOOK_COPYBITS) || ThreadActiveHooks().count(INDEX_DrvCopyBits))
        return FALSE;
    auto f = Fn<PFN_DrvCopyBits>(d, INDEX_DrvCopyBits);
    if (!f) return FALSE;
    HookGuard g(INDEX_DrvCopyBits);
    return f(t, s, c, x, r, ps);
}

// Tells whether colours on this device have to be shown as patterns of black and white: it must
// claim a dither capability and have one bit per pixel. The result in out is written only when the
// answer is true.
bool DeviceScreen(DeviceImpl* d, HalftoneScreen* out) {
    // Comes first because the calls below follow the pointer.
    if (!LookupDevice(reinterpret_cast<HDEV>(d))) return false;
    const FLONG caps = d->devInfo().flGraphicsCaps;
    if (!(caps & (GCAPS_COLOR_DITHER | GCAPS_MONO_DITHER))) return false;
    const SURFOBJ* so = d->surface();
    // The surface's real format decides when there is one. Before a surface is enabled only the
    // driver's GDIINFO can tell.
    if (so ? so->iBitmapFormat != BMF_1BPP : d->gdiInfo().cBitsPixel != 1) return false;
    *out = MakeScreen(d->gdiInfo());
    return true;
}

namespace {

// How a device that dithers colours shows one colour: a pixel, the driver's
// own pattern, or a level of the engine's screen.
struct ShownColour {
    // The kind says which of the other fields count: pixel for Pixel, the size and bits for
    // Driver, level for Screen.
    enum class Kind { Pixel, Driver, Screen } kind = Kind::Pixel;
    ULONG pixel = 0;
    LONG cx = 0, cy = 0;
    std::vector<BYTE> bits;  // Driver: cx x cy pixels, rows top down
    ULONG level = 0;         // Screen
};

// The device's rule for a colour between black and white (black and white
// themselves are the caller's pixels): with GCAPS_DITHERONREALIZE the
// engine's screen, realised by the driver as a dither request; otherwise as
// DrvDitherColor answers.
ShownColour ShowColour(DeviceImpl* d, ULONG rgb) {
    ShownColour c;
    const FLONG caps = d->devInfo().flGraphicsCaps;
    const bool request = (caps & GCAPS_DITHERONREALIZE) != 0;
    auto dither = Fn<PFN_DrvDitherColor>(d, INDEX_DrvDitherColor);
    const DEVINFO& di = d->devInfo();
    // The driver's answer fills cxDither x cyDither entries: a size past any
    // real dither leaves the colour to the engine rather than to a buffer
    // the driver might overrun.
    const bool sized =
        di.cxDither >= 1 && di.cyDither >= 1 && di.cxDither <= 256 && di.cyDither <= 256;
    if (!request && dither && sized) {
        // The driver may answer with a colour, its own pattern of the device's
        // dither size, or leave the halftone to the engine.
        const LONG cx = static_cast<LONG>(di.cxDither), cy = static_cast<LONG>(di.cyDither);
        // Zeroed, so that entries the driver leaves unwritten read as pixel 0 and not as stray
        // memory.
        std::vector<ULONG> pul(static_cast<size_t>(cx) * cy, 0);
        const ULONG mode = (caps & GCAPS_MONO_DITHER) ? DM_MONOCHROME : DM_DEFAULT;
        const ULONG answer = dither(d->dhpdev(), mode, rgb, pul.data());
        // For a solid answer the driver puts the single colour in the first entry, and the rest of
        // the buffer is ignored.
        if (answer == DCR_SOLID) {
            c.pixel = pul[0];
            return c;
        }
        if (answer == DCR_DRIVER) {
            c.kind = ShownColour::Kind::Driver;
            c.cx = cx;
            c.cy = cy;
            c.bits.resize(pul.size());
            // The target has one bit per pixel, so any value but 0 counts as the set pixel.
            for (size_t i = 0; i < pul.size(); ++i) c.bits[i] = pul[i] ? 1 : 0;
            return c;
        }
    }
    // Reached when the device asks for dithering on realization, has no dither hook, gives an
    // unusable size, or answers with anything but the two cases above.
    c.kind = ShownColour::Kind::Screen;
    c.level = ScreenLevel(rgb);
    return c;
}

// Euclid's method for positive numbers: 12 and 8 go to 8 and 4, then to 4 and 0, giving 4. The
// callers divide by the result, so neither argument may make it 0.
LONG Gcd(LONG a, LONG b) {
    while (b) {
        const LONG t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Tiles larger than this keep the plain mapping rather than a bitmap of
// that size per brush.
constexpr int64_t kMaxScreenedTile = int64_t{1} << 22;

}  // namespace

bool DeviceScreensColours(Device* device) {
    DeviceImpl* d = device ? LookupDevice(device->hdev()) : nullptr;
    HalftoneScreen s;
    return d && DeviceScreen(d, &s);
}

// Makes a brush that shows a colour as the device would. Null tells the caller to map the colour
// the ordinary way: for black, for white, for a device that does not screen colours, and for text
// on a device that cannot draw it with a pattern. The top byte of rgb is ignored.
BRUSHOBJ* CreateDeviceColorBrush(Device* device, ULONG rgb, ULONG black, ULONG white, bool text) {
    DeviceImpl* d = device ? LookupDevice(device->hdev()) : nullptr;
    rgb &= 0xFFFFFF;
    HalftoneScreen s;
    if (!d || rgb == 0 || rgb == 0xFFFFFF || !DeviceScreen(d, &s)) return nullptr;
    const FLONG caps = d->devInfo().flGraphicsCaps;
    // Text takes a brush that is not solid only from a device that draws such text.
    if (text && !(caps & GCAPS_ARBRUSHTEXT)) return nullptr;
    const ShownColour c = ShowColour(d, rgb);
    if (c.kind == ShownColour::Kind::Pixel) return CreateSolidBrush(c.pixel);
    if (c.kind == ShownColour::Kind::Driver) {
        HSURF h = reinterpret_cast<HSURF>(
            EngCreateBitmap(SIZEL{c.cx, c.cy}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr));
        Surface* p = LookupSurface(h);
        if (!p) return nullptr;
        for (LONG y = 0; y < c.cy; ++y)
            for (LONG x = 0; x < c.cx; ++x)
                WritePixel(&p->so, x, y, c.bits[static_cast<size_t>(y) * c.cx + x]);
        BRUSHOBJ* bo = CreatePatternBrush(h, nullptr, nullptr);
        // The bitmap goes as soon as the brush is made, whether or not that succeeded, so the
        // brush from CreatePatternBrush must not rely on this handle. CreateDevicePatternBrush
        // below differs: there the tile passes to the brush.
        EngDeleteSurface(h);
        return bo;
    }
    return CreateHalftoneBrush(s, rgb, black, white, (caps & GCAPS_DITHERONREALIZE) != 0);
}

// Builds a tile that shows each colour of a w by h pattern as the device would show it on its own.
// The colours are given row by row from the top. Null leaves the pattern to the caller's plain
// mapping, either because the device or arguments do not fit, or because the pattern holds only
// black and white, or because the tile would be too large.
BRUSHOBJ* CreateDevicePatternBrush(Device* device, const std::vector<ULONG>& rgb, LONG w, LONG h,
                                   ULONG hatch, ULONG black, ULONG white) {
    DeviceImpl* d = device ? LookupDevice(device->hdev()) : nullptr;
    HalftoneScreen s;
    // The count is compared in size_t, so that the product of two large sides cannot overflow
    // LONG. The loops below index rgb by w and h and depend on this match.
    if (!d || w <= 0 || h <= 0 || rgb.size() != static_cast<size_t>(w) * static_cast<size_t>(h) ||
        !DeviceScreen(d, &s))
        return nullptr;
    // Each colour once, as the device shows it; black and white are its pixels.
    std::map<ULONG, ShownColour> shown;
    bool between = false;
    for (ULONG c : rgb) {
        c &= 0xFFFFFF;
        // Each colour is resolved once however many pixels have it, which also keeps the calls to
        // the driver's dither hook down to one per colour.
        if (shown.count(c)) continue;
        ShownColour& sc = shown[c];
        if (c == 0 || c == 0xFFFFFF) {
            sc.pixel = c ? white : black;
        } else {
            sc = ShowColour(d, c);
            between = true;
        }
    }
    // Nothing between black and white: the plain pattern shows it as it is.
    if (!between) return nullptr;
    // The tile holds whole periods of the pattern and of every cell, so that
    // it repeats on the page as they do.
    int64_t tw = w, th = h;
    // Widens each side to the least common multiple with the cell: a 12-pixel side and an 8-pixel
    // cell give 12 / 4 * 8 = 24. The limit is checked after every step, and a tile within it has
    // sides that fit the LONG casts of the next step.
    auto widen = [&](LONG cx, LONG cy) {
        tw = tw / Gcd(static_cast<LONG>(tw), cx) * cx;
        th = th / Gcd(static_cast<LONG>(th), cy) * cy;
        return tw * th <= kMaxScreenedTile;
    };
    // Plain pixels have no cell of their own and leave the size as it is.
    for (const auto& [c, sc] : shown) {
        const bool fits = sc.kind == ShownColour::Kind::Driver   ? widen(sc.cx, sc.cy)
                          : sc.kind == ShownColour::Kind::Screen ? widen(s.n, s.n)
                                                                 : true;
        if (!fits) return nullptr;
    }
    // At least 32 pixels a side, so that a hatch line holds enough pixels
    // of the tile to take its share in fine steps.
    while (tw < 32) tw *= 2;
    while (th < 32) th *= 2;
    if (tw * th > kMaxScreenedTile) return nullptr;
    const LONG TW = static_cast<LONG>(tw), TH = static_cast<LONG>(th);
    HSURF tile =
        reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{TW, TH}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr));
    Surface* t = LookupSurface(tile);
    if (!t) return nullptr;
    // Screened colours take their share of the tile; the tile lies on the
    // brush origin.
    std::vector<int16_t> levels(static_cast<size_t>(TW) * TH, -1);
    for (LONG y = 0; y < TH; ++y)
        for (LONG x = 0; x < TW; ++x) {
            const ULONG c = rgb[static_cast<size_t>(y % h) * w + (x % w)] & 0xFFFFFF;
            // The entry is always there, because the first loop over rgb added every colour under
            // the same 24-bit mask.
            const ShownColour& sc = shown[c];
            switch (sc.kind) {
                case ShownColour::Kind::Pixel:
                    WritePixel(&t->so, x, y, sc.pixel);
                    break;
                case ShownColour::Kind::Driver:
                    WritePixel(&t->so, x, y,
                               sc.bits[static_cast<size_t>(y % sc.cy) * sc.cx + (x % sc.cx)]);
                    break;
                case ShownColour::Kind::Screen:
                    levels[static_cast<size_t>(y) * TW + x] = static_cast<int16_t>(sc.level);
                    break;
            }
        }
    // Runs after the loop because it needs the levels of the whole tile. It writes through the
    // callback with the caller's own black and white pixels, which need not be 0 and 1.
    ScreenByShare(s, TW, TH, levels, POINTL{0, 0},
                  [&](LONG x, LONG y, bool lit) { WritePixel(&t->so, x, y, lit ? white : black); });
    BRUSHOBJ* bo = CreateTileBrush(tile, hatch);
    // On success the tile is the brush's to keep, so it is deleted here only when no brush was
    // made.
    if (!bo) EngDeleteSurface(tile);
    return bo;
}

// Spreads the hatch over an 8 by 8 pattern of the two colours and treats it as any other pattern.
// With pure black on pure white this gives null, since nothing needs screening, and the caller
// uses its ordinary hatch brush.
BRUSHOBJ* CreateDeviceHatchBrush(Device* device, ULONG hatch, ULONG fore, ULONG back, ULONG black,
                                 ULONG white) {
    if (hatch >= HS_DDI_MAX) return nullptr;
    std::vector<ULONG> rgb(64);
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x)
            rgb[static_cast<size_t>(y) * 8 + x] = HatchBit(hatch, x, y) ? fore : back;
    return CreateDevicePatternBrush(device, rgb, 8, 8, hatch, black, white);
}

// Relies on Prepare having set the brush's device; a brush that never went through it is refused.
BOOL DriverRealizeBrush(Brush* b) {
    if (!b->device || !LookupDevice(b->device->hdev())) return FALSE;
    return b->device->RealizeBrush(b);
}

// Asks the driver to turn the brush's pattern into its own form. It gives FALSE without a pattern
// surface, without the hook, or when a realization is already under way on this thread. The mask
// is optional and is passed as null when absent.
BOOL DeviceImpl::RealizeBrush(Brush* b) {
    auto f = Fn<PFN_DrvRealizeBrush>(this, INDEX_DrvRealizeBrush);
    Surface* p = LookupSurface(b->pattern);
    if (!f || !p || ThreadActiveHooks().count(INDEX_DrvRealizeBrush)) return FALSE;
    Surface* m = LookupSurface(b->mask);
    HookGuard g(INDEX_DrvRealizeBrush);
    ++b->realizeCount;
    // Set before the hook runs, so that whatever the driver stores during the call already carries
    // this device's mark when Prepare next looks at it.
    b->realizedFor = serial_;
    return f(&b->bo, b->target ? b->target : so_, &p->so, m ? &m->so : nullptr, b->xlate, b->hatch);
}

// Works through the stages in the order a driver needs: load, DrvEnableDriver, hook table, PDEV,
// surface. A failure just returns false with a reason; the flags set so far tell the destructor
// what to undo.
bool DeviceImpl::Init(const std::u16string& driverPath, const DEVMODEW* devmode,
                      const DeviceOptions& options, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // A limit of 0 becomes 1, as EndPage would otherwise fail every banded page before its first
    // band.
    maxBands_ = options.maxBands ? options.maxBands : 1;
    driverName_ = driverPath;
    // The kernel's loader: it calls DllMain once with the module handle, keeps
    // the count of loads and knows the module's Windows path.
    lib_ = LoadLibraryExW(reinterpret_cast<LPCWSTR>(driverPath.c_str()), nullptr, 0);
    if (!lib_) {
        DWORD e = GetLastError();
        return fail(e == ERROR_DLL_INIT_FAILED
                        ? "the driver's entry refused to load"
                        : "cannot load the driver library (error " + std::to_string(e) + ")");
    }
    // This export is optional, and a driver without it is taken on as well.
    if (auto query =
            reinterpret_cast<PFN_DrvQueryDriverInfo>(GetProcAddress(lib_, "DrvQueryDriverInfo"))) {
        DWORD mode = 0, needed = 0;
        query(DRVQUERY_USERMODE, &mode, sizeof(mode), &needed);
    }
    auto enable = reinterpret_cast<PFN_DrvEnableDriver>(GetProcAddress(lib_, "DrvEnableDriver"));
    if (!enable) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return fail("the driver has no DrvEnableDriver");
    }
    DRVENABLEDATA ded{};
    if (!enable(options.engineVersion, sizeof(ded), &ded)) return fail("DrvEnableDriver failed");
    driverEnabled_ = true;
    // The count comes from the driver, so it is bounded before the loop walks the table.
    if (!ded.pdrvfn || ded.c > 1024) return fail("the driver's hook table is unusable");
    // Entries with an index beyond INDEX_LAST or without a function are skipped, so function()
    // answers null for them. If an index is listed twice, the later entry wins.
    for (ULONG i = 0; i < ded.c; ++i)
        if (ded.pdrvfn[i].iFunc <= INDEX_LAST && ded.pdrvfn[i].pfn)
            fns_[ded.pdrvfn[i].iFunc] = ded.pdrvfn[i].pfn;
    auto enablePdev = Fn<PFN_DrvEnablePDEV>(this, INDEX_DrvEnablePDEV);
    auto enableSurface = Fn<PFN_DrvEnableSurface>(this, INDEX_DrvEnableSurface);
    // Both are checked before either is called, so a driver lacking one is turned away with no
    // PDEV to take down.
    if (!enablePdev || !enableSurface)
        return fail("the driver hooks no DrvEnablePDEV or DrvEnableSurface");
    // These have to be stored before EnablePdev, which passes both to the driver.
    deviceName_ = options.deviceName;
    printer_ = options.printer;
    dhpdev_ = EnablePdev(devmode, &gdi_, &devinfo_);
    if (!dhpdev_) return fail("DrvEnablePDEV failed");
    pdevEnabled_ = true;
    return EnableSurface(error);
}

// Asks the driver for a PDEV without making it the current one: the caller decides whether to
// adopt it. The kept DEVMODE is replaced even when the driver refuses, so Reset saves the old
// bytes first.
DHPDEV DeviceImpl::EnablePdev(const DEVMODEW* devmode, GDIINFO* gdi, DEVINFO* devinfo) {
    auto enablePdev = Fn<PFN_DrvEnablePDEV>(this, INDEX_DrvEnablePDEV);
    // The driver gets its own copy of the DEVMODE with its private part.
    devmode_.clear();
    if (devmode) {
        // The driver's private data lies right behind the public part: dmSize 220 and
        // dmDriverExtra 100 mean 320 bytes. The caller's buffer must really hold that many.
        size_t size = static_cast<size_t>(devmode->dmSize) + devmode->dmDriverExtra;
        devmode_.assign(reinterpret_cast<const uint8_t*>(devmode),
                        reinterpret_cast<const uint8_t*>(devmode) + size);
    }
    *gdi = GDIINFO{};
    *devinfo = DEVINFO{};
    for (HSURF& h : patterns_) h = nullptr;
    DHPDEV d = enablePdev(devmode_.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(devmode_.data()),
                          nullptr, HS_DDI_MAX, patterns_, sizeof(GDIINFO),
                          reinterpret_cast<ULONG*>(gdi), sizeof(DEVINFO), devinfo, hdev(),
                          reinterpret_cast<LPWSTR>(deviceName_.data()), printer_);
    // The driver learns the engine's handle for its new PDEV only once that PDEV exists, so this
    // follows a successful enable and is skipped otherwise.
    if (d)
        if (auto complete = Fn<PFN_DrvCompletePDEV>(this, INDEX_DrvCompletePDEV))
            complete(d, hdev());
    return d;
}

bool DeviceImpl::EnableSurface(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    auto enableSurface = Fn<PFN_DrvEnableSurface>(this, INDEX_DrvEnableSurface);
    hsurf_ = enableSurface(dhpdev_);
    if (!hsurf_) return fail("DrvEnableSurface failed");
    // Set as soon as the driver has returned a surface, so that teardown calls DrvDisableSurface
    // even if the lookup in the next step fails.
    surfaceEnabled_ = true;
    surf_ = LookupSurface(hsurf_);
    if (!surf_) return fail("DrvEnableSurface returned no engine surface");
    // A surface that already has a device keeps it. The link is what DriverBitBlt and
    // DriverCopyBits follow from a target surface back to the driver.
    if (!surf_->device) {
        surf_->device = this;
        surf_->so.hdev = hdev();
    }
    so_ = EngLockSurface(hsurf_);
    // Filled in only when the driver has not set it, so the driver's own value stays.
    if (so_ && !so_->dhpdev) so_->dhpdev = dhpdev_;
    return true;
}

// The surface goes before the PDEV it was made from, and both hooks get dhpdev_, so that field
// must still hold the old PDEV here. Pointers and flags are cleared on the way, which makes a
// second call do nothing.
void DeviceImpl::DisableSurfaceAndPdev() {
    if (so_) EngUnlockSurface(so_);
    so_ = nullptr;
    surf_ = nullptr;
    if (surfaceEnabled_)
        if (auto f = Fn<PFN_DrvDisableSurface>(this, INDEX_DrvDisableSurface)) f(dhpdev_);
    surfaceEnabled_ = false;
    if (pdevEnabled_)
        if (auto f = Fn<PFN_DrvDisablePDEV>(this, INDEX_DrvDisablePDEV)) f(dhpdev_);
    pdevEnabled_ = false;
}

// A new device context from the new DEVMODE takes over from the old one,
// which is then disabled, as a ResetDC inside a document needs.
BOOL DeviceImpl::Reset(const DEVMODEW* devmode) {
    // Recorded drawing and the page's closing hooks are meant for the present surface, so the
    // device cannot be changed between StartPage and EndPage.
    if (inPage_) return FALSE;
    // The new description goes into locals, so a driver that refuses leaves the current one as it
    // was.
    GDIINFO gdi{};
    DEVINFO devinfo{};
    std::vector<uint8_t> oldDevmode = devmode_;
    DHPDEV fresh = EnablePdev(devmode, &gdi, &devinfo);
    if (!fresh) {
        devmode_ = oldDevmode;
        return FALSE;
    }
    auto reset = Fn<PFN_DrvResetPDEV>(this, INDEX_DrvResetPDEV);
    // The driver may carry the state of the document from the old PDEV to the new one, so both
    // have to be enabled at this point. If it refuses, only the new one is disabled and the old
    // one goes on in use.
    if (reset && !reset(dhpdev_, fresh)) {
        if (auto f = Fn<PFN_DrvDisablePDEV>(this, INDEX_DrvDisablePDEV)) f(fresh);
        devmode_ = oldDevmode;
        return FALSE;
    }
    // Comes before dhpdev_ is replaced, because it disables whatever PDEV that field names.
    DisableSurfaceAndPdev();
    dhpdev_ = fresh;
    pdevEnabled_ = true;
    gdi_ = gdi;
    devinfo_ = devinfo;
    return EnableSurface(nullptr) ? TRUE : FALSE;
}

// Does its work at a font's first use on this device. FontUsedBy is the link by which the device
// can be told when the font ends; the destructor undoes it with FontForgetDevice.
void DeviceImpl::UseFont(FONTOBJ* fo) {
    if (!fonts_.insert(fo).second) return;
    FontUsedBy(fo, this);
    // The driver says how it wants glyphs; the engine hands out bitmaps in every case.
    if (auto f = Fn<PFN_DrvGetGlyphMode>(this, INDEX_DrvGetGlyphMode)) f(dhpdev_, fo);
}

void DeviceImpl::DestroyFont(FONTOBJ* fo) {
    // Removing the font first makes a second call for it do nothing, so the driver hears of each
    // font's end once.
    if (!fonts_.erase(fo)) return;
    if (auto f = Fn<PFN_DrvDestroyFont>(this, INDEX_DrvDestroyFont)) f(fo);
}

void DeviceDestroyFont(DeviceImpl* d, FONTOBJ* fo) {
    d->DestroyFont(fo);
}

DeviceImpl::~DeviceImpl() {
    // Walks a copy, because DestroyFont erases from fonts_ and would invalidate the iterator of
    // the set itself.
    for (FONTOBJ* fo : std::set<FONTOBJ*>(fonts_)) {
        DestroyFont(fo);
        FontForgetDevice(fo, this);
    }
    // Follows the fonts, so that DrvDestroyFont still finds its PDEV enabled, and precedes
    // DrvDisableDriver, which ends the driver as a whole.
    DisableSurfaceAndPdev();
    if (driverEnabled_) {
        auto f = Fn<PFN_DrvDisableDriver>(this, INDEX_DrvDisableDriver);
        // Some drivers offer this function only as an export of the library and do not list it in
        // the table.
        if (!f && lib_)
            f = reinterpret_cast<PFN_DrvDisableDriver>(GetProcAddress(lib_, "DrvDisableDriver"));
        if (f) f();
    }
    {
        std::lock_guard<std::mutex> g(g_devLock);
        // Left until the driver's last hook has returned, as LookupDevice must still know the
        // handle while the hooks above run.
        Devices().erase(this);
    }
    if (lib_) {
        DWORD keep = GetLastError();  // a failed Open reports the loader's or the driver's error
        FreeLibrary(lib_);
        SetLastError(keep);
    }
}

std::unique_ptr<Device> Device::Open(const std::u16string& driverPath, const DEVMODEW* devmode,
                                     const DeviceOptions& options, std::string* error) {
    auto d = std::make_unique<DeviceImpl>();
    {
        std::lock_guard<std::mutex> g(g_devLock);
        // Registered before Init, because the driver receives the HDEV during DrvEnablePDEV and
        // may call engine functions that look it up.
        Devices().insert(d.get());
    }
    // Dropping the pointer runs the destructor, which takes down the stages reached and removes
    // the device from the set.
    if (!d->Init(driverPath, devmode, options, error)) return nullptr;
    return d;
}

// A driver without the hook has nothing to do here, which counts as success. The name is copied
// because the hook takes a pointer to writable text.
BOOL DeviceImpl::StartDoc(const std::u16string& name, DWORD jobId) {
    auto f = Fn<PFN_DrvStartDoc>(this, INDEX_DrvStartDoc);
    std::u16string copy = name;
    return f ? f(so_, reinterpret_cast<LPWSTR>(copy.data()), jobId) : TRUE;
}

BOOL DeviceImpl::StartPage() {
    page_.clear();
    // Set before the driver is told, so drawing on a banding surface is recorded from here on.
    inPage_ = true;
    auto f = Fn<PFN_DrvStartPage>(this, INDEX_DrvStartPage);
    return f ? f(so_) : TRUE;
}

// Replays a banded page, then sends it. A driver that answers (0,0), (0,1000), (0,2000) and then
// (-1,-1) has the recorded calls run three times, and bands_ ends at 3. Drawing on a surface that
// does not band has already been done, so only DrvSendPage remains.
BOOL DeviceImpl::EndPage() {
    inPage_ = false;
    bands_ = 0;
    BOOL ok = TRUE;
    if (banding()) {
        auto start = Fn<PFN_DrvStartBanding>(this, INDEX_DrvStartBanding);
        auto next = Fn<PFN_DrvNextBand>(this, INDEX_DrvNextBand);
        POINTL org{0, 0};
        if (start && next) {
            if (!start(so_, &org)) {
                ok = FALSE;
            } else {
                // A driver that names a band it already had would never finish the page.
                std::set<std::pair<LONG, LONG>> seen;
                // The origin (-1,-1) is the driver's sign that no band is left. If DrvStartBanding
                // gives it at once, the page has no bands and still succeeds.
                while (!(org.x == -1 && org.y == -1)) {
                    if (!seen.insert({org.x, org.y}).second || bands_ >= maxBands_) {
                        ok = FALSE;
                        break;
                    }
                    ++bands_;
                    // The results are not looked at: a call that fails in one band does not stop
                    // the calls after it or the other bands.
                    for (Op& op : page_) op(org);
                    // The hook starts from the current origin. A driver that returns TRUE without
                    // writing a new one thus repeats the band, and the test at the top of the loop
                    // ends the page with FALSE.
                    POINTL n = org;
                    if (!next(so_, &n)) {
                        ok = FALSE;
                        break;
                    }
                    org = n;
                }
            }
        } else {
            // Without the banding hooks the surface is taken as one band at the page's origin.
            bands_ = 1;
            for (Op& op : page_) op(org);
        }
    }
    // Also frees the bitmaps, paths and strings that the recorded calls kept.
    page_.clear();
    auto send = Fn<PFN_DrvSendPage>(this, INDEX_DrvSendPage);
    // Sent even after a failure in banding, so every page gets its DrvSendPage; the failure still
    // shows in the result.
    BOOL sent = send ? send(so_) : TRUE;
    return ok && sent;
}

BOOL DeviceImpl::EndDoc(bool abort) {
    auto f = Fn<PFN_DrvEndDoc>(this, INDEX_DrvEndDoc);
    return f ? f(so_, abort ? ED_ABORTDOC : 0) : TRUE;
}

// Gives 0 when the driver has no escape hook, which is also the usual answer for an escape that is
// not supported.
ULONG DeviceImpl::Escape(ULONG esc, ULONG cjIn, PVOID in, ULONG cjOut, PVOID out) {
    auto f = Fn<PFN_DrvEscape>(this, INDEX_DrvEscape);
    return f ? f(so_, esc, cjIn, in, cjOut, out) : 0;
}

// On a banding surface inside a page the call is only stored, so TRUE means accepted and not
// drawn; otherwise it runs now and returns its real result. Brushes, fonts, colour translations
// and transforms are held as plain pointers, so callers must keep them alive and unchanged until
// EndPage has replayed the page.
BOOL DeviceImpl::Record(Op op) {
    if (banding() && inPage_) {
        page_.push_back(std::move(op));
        return TRUE;
    }
    return op(POINTL{0, 0});
}

// Null means there is no such surface, no reachable bits, or no memory. A null handle gives null
// too, so callers that allow a missing source or mask compare the handle with the result.
std::shared_ptr<TempBitmap> DeviceImpl::Snapshot(HSURF h) {
    Surface* s = LookupSurface(h);
    if (!s || !HasBits(&s->so)) return nullptr;
    auto t =
        std::make_shared<TempBitmap>(s->so.sizlBitmap.cx, s->so.sizlBitmap.cy, s->so.iBitmapFormat);
    if (!*t) return nullptr;
    // Goes row by row with each bitmap's own signed stride, since one may run top down and the
    // other bottom up. The shorter stride bounds the copy: with strides of 12 and 16 bytes, 12 are
    // copied.
    for (LONG y = 0; y < s->so.sizlBitmap.cy; ++y)
        std::memcpy(static_cast<BYTE*>(t->so->pvScan0) + static_cast<ptrdiff_t>(y) * t->so->lDelta,
                    static_cast<BYTE*>(s->so.pvScan0) + static_cast<ptrdiff_t>(y) * s->so.lDelta,
                    std::min(std::abs(t->so->lDelta), std::abs(s->so.lDelta)));
    return t;
}

BOOL DeviceImpl::BitBlt(HSURF src, HSURF mask, const ClipArg& clip, XLATEOBJ* xlate,
                        const RECTL& dst, POINTL srcPt, POINTL maskPt, BRUSHOBJ* brush,
                        POINTL brushOrg, ROP4 rop4) {
    auto s = Snapshot(src);
    auto m = Snapshot(mask);
    // A missing source or mask is allowed, as a pattern fill needs neither. One that was given but
    // could not be copied fails the call before anything is recorded.
    if ((src && !s) || (mask && !m)) return FALSE;
    auto r = Keep(clip);
    return Record([=, this](POINTL off) -> BOOL {
        ClipHolder ch;
        RECTL d = Move(dst, off);
        CLIPOBJ* co = MakeClip(ch, r, off, Ordered(d));
        // Nothing to draw in this band is success; FALSE would mean that the drawing failed.
        if (r && !co) return TRUE;
        POINTL bo = Move(brushOrg, off);
        SURFOBJ* sso = s ? s->so : nullptr;
        SURFOBJ* mso = m ? m->so : nullptr;
        // The hooks take pointers to writable points, so each run gets fresh copies and a driver
        // that changes them cannot disturb the next band.
        POINTL sp = srcPt, mp = maskPt;
        Prepare(brush);
        if (CallHookAllowed(INDEX_DrvBitBlt, HOOK_BITBLT)) {
            HookGuard g(INDEX_DrvBitBlt);
            if (Fn<PFN_DrvBitBlt>(this, INDEX_DrvBitBlt)(so_, sso, mso, co, xlate, &d,
                                                         s ? &sp : nullptr, m ? &mp : nullptr,
                                                         brush, &bo, rop4))
                return TRUE;
        }
        return EngBitBlt(so_, sso, mso, co, xlate, &d, s ? &sp : nullptr, m ? &mp : nullptr, brush,
                         &bo, rop4);
    });
}

BOOL DeviceImpl::CopyBits(HSURF src, const ClipArg& clip, XLATEOBJ* xlate, const RECTL& dst,
                          POINTL srcPt) {
    auto s = Snapshot(src);
    // A copy has no meaning without its source, so unlike BitBlt a null source fails.
    if (!s) return FALSE;
    auto r = Keep(clip);
    return Record([=, this](POINTL off) -> BOOL {
        ClipHolder ch;
        RECTL d = Move(dst, off);
        CLIPOBJ* co = MakeClip(ch, r, off, Ordered(d));
        if (r && !co) return TRUE;
        POINTL sp = srcPt;
        if (CallHookAllowed(INDEX_DrvCopyBits, HOOK_COPYBITS)) {
            HookGuard g(INDEX_DrvCopyBits);
            if (Fn<PFN_DrvCopyBits>(this, INDEX_DrvCopyBits)(so_, s->so, co, xlate, &d, &sp))
                return TRUE;
        }
        return EngCopyBits(so_, s->so, co, xlate, &d, &sp);
    });
}

BOOL DeviceImpl::StretchBlt(HSURF src, HSURF mask, const ClipArg& clip, XLATEOBJ* xlate,
                            const RECTL& dst, const RECTL& srcRect, POINTL maskPt, ULONG mode) {
    auto s = Snapshot(src);
    auto m = Snapshot(mask);
    if (!s || (mask && !m)) return FALSE;
    auto r = Keep(clip);
    return Record([=, this](POINTL off) -> BOOL {
        ClipHolder ch;
        RECTL d = Move(dst, off), sr = srcRect;
        CLIPOBJ* co = MakeClip(ch, r, off, Ordered(d));
        if (r && !co) return TRUE;
        // The halftone origin is the page's corner seen from the band: a band at (0,1000) gives
        // (0,-1000), so the halftone pattern runs on across band edges. The source rectangle is
        // not moved, as it lies in the source bitmap.
        POINTL mp = maskPt, ht = Move(POINTL{0, 0}, off);
        SURFOBJ* mso = m ? m->so : nullptr;
        COLORADJUSTMENT ca{};
        ca.caSize = sizeof(ca);
        if (CallHookAllowed(INDEX_DrvStretchBlt, HOOK_STRETCHBLT)) {
            HookGuard g(INDEX_DrvStretchBlt);
            if (Fn<PFN_DrvStretchBlt>(this, INDEX_DrvStretchBlt)(
                    so_, s->so, mso, co, xlate, &ca, &ht, &d, &sr, m ? &mp : nullptr, mode))
                return TRUE;
        }
        return EngStretchBlt(so_, s->so, mso, co, xlate, &ca, &ht, &d, &sr, m ? &mp : nullptr,
                             mode);
    });
}

// Follows the same path as StretchBlt, with a brush and a raster operation added; the brush has to
// be prepared in every run, before either the hook or the engine uses it.
BOOL DeviceImpl::StretchBltROP(HSURF src, HSURF mask, const ClipArg& clip, XLATEOBJ* xlate,
                               const RECTL& dst, const RECTL& srcRect, POINTL maskPt, ULONG mode,
                               BRUSHOBJ* brush, DWORD rop4) {
    auto s = Snapshot(src);
    auto m = Snapshot(mask);
    if (!s || (mask && !m)) return FALSE;
    auto r = Keep(clip);
    return Record([=, this](POINTL off) -> BOOL {
        ClipHolder ch;
        RECTL d = Move(dst, off), sr = srcRect;
        CLIPOBJ* co = MakeClip(ch, r, off, Ordered(d));
        if (r && !co) return TRUE;
        POINTL mp = maskPt, ht = Move(POINTL{0, 0}, off);
        SURFOBJ* mso = m ? m->so : nullptr;
        COLORADJUSTMENT ca{};
        ca.caSize = sizeof(ca);
        Prepare(brush);
        if (CallHookAllowed(INDEX_DrvStretchBltROP, HOOK_STRETCHBLTROP)) {
            HookGuard g(INDEX_DrvStretchBltROP);
            if (Fn<PFN_DrvStretchBltROP>(this, INDEX_DrvStretchBltROP)(
                    so_, s->so, mso, co, xlate, &ca, &ht, &d, &sr, m ? &mp : nullptr, mode, brush,
                    rop4))
                return TRUE;
        }
        return EngStretchBltROP(so_, s->so, mso, co, xlate, &ca, &ht, &d, &sr, m ? &mp : nullptr,
                                mode, brush, rop4);
    });
}

// The colour to leave out is compared with source pixels, so it is passed on untouched by xlate or
// by the band origin.
BOOL DeviceImpl::TransparentBlt(HSURF src, const ClipArg& clip, XLATEOBJ* xlate, const RECTL& dst,
                                const RECTL& srcRect, ULONG transColor) {
    auto s = Snapshot(src);
    if (!s) return FALSE;
    auto r = Keep(clip);
    return Record([=, this](POINTL off) -> BOOL {
        ClipHolder ch;
        RECTL d = Move(dst, off), sr = srcRect;
        CLIPOBJ* co = MakeClip(ch, r, off, Ordered(d));
        if (r && !co) return TRUE;
        if (CallHookAllowed(INDEX_DrvTransparentBlt, HOOK_TRANSPARENTBLT)) {
            HookGuard g(INDEX_DrvTransparentBlt);
            if (Fn<PFN_DrvTransparentBlt>(this, INDEX_DrvTransparentBlt)(so_, s->so, co, xlate, &d,
                                                                         &sr, transColor, 0))
                return TRUE;
        }
        return EngTransparentBlt(so_, s->so, co, xlate, &d, &sr, transColor, 0);
    });
}

// Blends in this function and not in the driver: it reads what lies under the target, mixes the
// source into that copy, and puts the result back as an ordinary opaque blit. The source must be
// 32 bits per pixel and its rectangle must lie inside the bitmap. An empty target passes the
// checks and draws nothing.
BOOL DeviceImpl::AlphaBlend(HSURF src, const ClipArg& clip, XLATEOBJ* xlate, const RECTL& dst,
                            const RECTL& srcRect, BLENDFUNCTION blend) {
    auto s = Snapshot(src);
    if (!s || s->so->iBitmapFormat != BMF_32BPP || srcRect.left < 0 || srcRect.top < 0 ||
        srcRect.left >= srcRect.right || srcRect.top >= srcRect.bottom ||
        srcRect.right > s->so->sizlBitmap.cx || srcRect.bottom > s->so->sizlBitmap.cy ||
        dst.left > dst.right || dst.top > dst.bottom)
        return FALSE;
    auto r = Keep(clip);
    return Record([=, this](POINTL off) -> BOOL {
        RECTL d = Move(dst, off);
        // The work bitmap covers only the part of the target that lies in this band, which bounds
        // its size however large the target is.
        RECTL b = Intersect(d, RECTL{0, 0, so_->sizlBitmap.cx, so_->sizlBitmap.cy});
        if (b.left >= b.right || b.top >= b.bottom) return TRUE;
        ULONG format = so_->iBitmapFormat;
        TempBitmap t(b.right - b.left, b.bottom - b.top, format);
        if (!t) return FALSE;
        RECTL whole{0, 0, b.right - b.left, b.bottom - b.top};
        POINTL at{b.left, b.top};
        bool read = false;
        // The surface's own bits are read when there are any; otherwise the driver is asked to
        // copy its surface into the work bitmap.
        if (HasBits(so_)) {
            read = EngCopyBits(t.so, so_, nullptr, nullptr, &whole, &at);
        } else if (CallHookAllowed(INDEX_DrvCopyBits, HOOK_COPYBITS)) {
            HookGuard g(INDEX_DrvCopyBits);
            read = Fn<PFN_DrvCopyBits>(this, INDEX_DrvCopyBits)(t.so, so_, nullptr, nullptr, &whole,
                                                                &at);
        }
        if (!read) {
            // When nothing can be read back, the background is taken as blank white paper, so
            // earlier drawing under the blend does not show through.
            ULONG white = RgbToPixel(0xFFFFFF, format, xlate);
            for (LONG y = 0; y < whole.bottom; ++y)
                for (LONG x = 0; x < whole.right; ++x) WritePixel(t.so, x, y, white);
        }
        double sw = srcRect.right - srcRect.left, sh = srcRect.bottom - srcRect.top;
        double ca = blend.SourceConstantAlpha / 255.0;
        bool perPixel = blend.AlphaFormat & AC_SRC_ALPHA;
        for (LONG y = b.top; y < b.bottom; ++y)
            for (LONG x = b.left; x < b.right; ++x) {
                // The region's rectangles are in page coordinates, so the band origin is taken off
                // each before the test. Pixels outside them keep the background, and the blit at
                // the end is clipped as well.
                if (r) {
                    bool in = false;
                    for (const RECTL& c : r->rects)
                        in = in || (x >= c.left - off.x && x < c.right - off.x &&
                                    y >= c.top - off.y && y < c.bottom - off.y);
                    if (!in) continue;
                }
                // The source pixel under the destination pixel's centre.
                double u = (x + 0.5 - d.left) / (d.right - d.left);
                double v = (y + 0.5 - d.top) / (d.bottom - d.top);
                LONG sx = srcRect.left + static_cast<LONG>(u * sw);
                LONG sy = srcRect.top + static_cast<LONG>(v * sh);
                // Rounding may carry the last pixel onto the source's far edge, which is not part
                // of it.
                if (sx >= srcRect.right || sy >= srcRect.bottom) continue;
                ULONG sp = ReadPixel(s->so, sx, sy);
                // The coverage is the pixel's own alpha times the constant one, or the constant
                // alone for a source without alpha.
                double sa = perPixel ? ((sp >> 24) & 0xFF) / 255.0 * ca : ca;
                ULONG dp = ReadPixel(t.so, x - b.left, y - b.top);
                ULONG drgb = PixelToRgb(dp, format, xlate, false);
                // A per-pixel source is premultiplied: its colour is scaled by
                // the constant alpha only.
                auto ch = [&](int shiftS, int shiftD) {
                    // A premultiplied 128 with alpha 128 over white gives 128 + 255 * (1 -
                    // 128/255) = 255. The clamp catches sources whose colour is larger than their
                    // alpha allows.
                    double sc = ((sp >> shiftS) & 0xFF) * ca;
                    double dc = (drgb >> shiftD) & 0xFF;
                    return static_cast<ULONG>(
                        std::clamp(std::lround(sc + dc * (1 - sa)), 0L, 255L));
                };
                // The source has red at bit 16 and blue at bit 0, while the blended value is the
                // other way round, so the outer two channels change places.
                ULONG out = ch(16, 0) | (ch(8, 8) << 8) | (ch(0, 16) << 16);
                WritePixel(t.so, x - b.left, y - b.top, RgbToPixel(out, format, xlate));
            }
        ClipHolder ch;
        CLIPOBJ* co = MakeClip(ch, r, off, b);
        if (r && !co) return TRUE;
        POINTL origin{0, 0};
        // The work bitmap already has the surface's format, so no translation is passed, and
        // 0xCCCC is a plain source copy. The blit hook is tried first, then the copy hook, then
        // the engine.
        if (CallHookAllowed(INDEX_DrvBitBlt, HOOK_BITBLT)) {
            HookGuard g(INDEX_DrvBitBlt);
            if (Fn<PFN_DrvBitBlt>(this, INDEX_DrvBitBlt)(so_, t.so, nullptr, co, nullptr, &b,
                                                         &origin, nullptr, nullptr, nullptr,
                                                         0xCCCC))
                return TRUE;
        }
        if (CallHookAllowed(INDEX_DrvCopyBits, HOOK_COPYBITS)) {
            HookGuard g(INDEX_DrvCopyBits);
            if (Fn<PFN_DrvCopyBits>(this, INDEX_DrvCopyBits)(so_, t.so, co, nullptr, &b, &origin))
                return TRUE;
        }
        return EngCopyBits(so_, t.so, co, nullptr, &b, &origin);
    });
}

BOOL DeviceImpl::GradientFill(const ClipArg& clip, XLATEOBJ* xlate,
                              const std::vector<TRIVERTEX>& vertices,
                              const std::vector<ULONG>& mesh, ULONG mode) {
    auto r = Keep(clip);
    return Record([=, this](POINTL off) -> BOOL {
        // Each run moves its own copy of the vertices. Moving the recorded ones would add up the
        // origins from band to band.
        std::vector<TRIVERTEX> v = vertices;
        std::vector<ULONG> msh = mesh;
        if (v.empty() || msh.empty()) return FALSE;
        RECTL ext{v[0].x, v[0].y, v[0].x, v[0].y};
        for (TRIVERTEX& t : v) {
            t.x -= off.x;
            t.y -= off.y;
        }
        ext = RECTL{v[0].x, v[0].y, v[0].x, v[0].y};
        for (const TRIVERTEX& t : v) {
            ext.left = std::min(ext.left, t.x);
            ext.top = std::min(ext.top, t.y);
            ext.right = std::max(ext.right, t.x);
            ext.bottom = std::max(ext.bottom, t.y);
        }
        // A triangle takes the pixels whose centres it holds, a rectangle
        // those up to its far corner: none past the extent's right or bottom.
        ClipHolder ch;
        CLIPOBJ* co = MakeClip(ch, r, off, Grown(ext, 1));
        if (r && !co) return TRUE;
        ULONG per = mode == GRADIENT_FILL_TRIANGLE ? 3 : 2;
        // A mesh element is three vertex numbers for a triangle and two for a rectangle: six
        // numbers are two triangles or three rectangles. Numbers left over at the end are not
        // counted.
        ULONG n = static_cast<ULONG>(msh.size() / per);
        // The dither cells lie on the page, whichever band is drawn.
        POINTL dither = Move(POINTL{0, 0}, off);
        if (CallHookAllowed(INDEX_DrvGradientFill, HOOK_GRADIENTFILL)) {
            HookGuard g(INDEX_DrvGradientFill);
            if (Fn<PFN_DrvGradientFill>(this, INDEX_DrvGradientFill)(
                    so_, co, xlate, v.data(), static_cast<ULONG>(v.size()), msh.data(), n, &ext,
                    &dither, mode))
                return TRUE;
        }
        return EngGradientFill(so_, co, xlate, v.data(), static_cast<ULONG>(v.size()), msh.data(),
                               n, &ext, &dither, mode);
    });
}

BOOL DeviceImpl::StrokePath(PATHOBJ* path, const ClipArg& clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                            POINTL brushOrg, const LINEATTRS& la, MIX mix) {
    // The caller may delete its path after the call, so the Op holds its own copy. It is shared
    // because std::function needs something that can be copied.
    std::shared_ptr<PATHOBJ> p(CopyPath(path, 0, 0), EngDeletePath);
    if (!p) return FALSE;
    auto r = Keep(clip);
    // LINEATTRS only points at its dash array, so the entries are copied too; without an array the
    // length is taken as 0, whatever cstyle says.
    std::vector<FLOAT_LONG> style(la.pstyle, la.pstyle + (la.pstyle ? la.cstyle : 0));
    return Record([=, this](POINTL off) -> BOOL {
        std::unique_ptr<PATHOBJ, void (*)(PATHOBJ*)> moved(CopyPath(p.get(), -off.x, -off.y),
                                                           EngDeletePath);
        if (!moved) return FALSE;
        ClipHolder ch;
        CLIPOBJ* co = MakeClip(ch, r, off, StrokeTarget(moved.get(), xform, la));
        if (r && !co) return TRUE;
        std::vector<FLOAT_LONG> st = style;
        LINEATTRS l = la;
        // The copied LINEATTRS still holds the caller's pointer, which may be dead by the time of
        // the replay, so it is aimed at this run's own dashes.
        l.pstyle = st.empty() ? nullptr : st.data();
        POINTL bo = Move(brushOrg, off);
        Prepare(brush);
        if (CallHookAllowed(INDEX_DrvStrokePath, HOOK_STROKEPATH)) {
            HookGuard g(INDEX_DrvStrokePath);
            if (Fn<PFN_DrvStrokePath>(this, INDEX_DrvStrokePath)(so_, moved.get(), co, xform, brush,
                                                                 &bo, &l, mix))
                return TRUE;
        }
        return EngStrokePath(so_, moved.get(), co, xform, brush, &bo, &l, mix);
    });
}

BOOL DeviceImpl::FillPath(PATHOBJ* path, const ClipArg& clip, BRUSHOBJ* brush, POINTL brushOrg,
                          MIX mix, FLONG options) {
    std::shared_ptr<PATHOBJ> p(CopyPath(path, 0, 0), EngDeletePath);
    if (!p) return FALSE;
    auto r = Keep(clip);
    return Record([=, this](POINTL off) -> BOOL {
        // The kept path stays in page coordinates, and each band moves a fresh copy by the negated
        // origin, which is freed when the run ends.
        std::unique_ptr<PATHOBJ, void (*)(PATHOBJ*)> moved(CopyPath(p.get(), -off.x, -off.y),
                                                           EngDeletePath);
        if (!moved) return FALSE;
        // A fill takes pixels whose centres it holds; a driver's fill rule
        // may take a pixel more on each side.
        ClipHolder ch;
        CLIPOBJ* co = MakeClip(ch, r, off, PathDeviceBounds(LookupPath(moved.get()), 2));
        if (r && !co) return TRUE;
        POINTL bo = Move(brushOrg, off);
        Prepare(brush);
        if (CallHookAllowed(INDEX_DrvFillPath, HOOK_FILLPATH)) {
            HookGuard g(INDEX_DrvFillPath);
            if (Fn<PFN_DrvFillPath>(this, INDEX_DrvFillPath)(so_, moved.get(), co, brush, &bo, mix,
                                                             options))
                return TRUE;
        }
        return EngFillPath(so_, moved.get(), co, brush, &bo, mix, options);
    });
}

BOOL DeviceImpl::StrokeAndFillPath(PATHOBJ* path, const ClipArg& clip, XFORMOBJ* xform,
                                   BRUSHOBJ* pen, const LINEATTRS& la, BRUSHOBJ* fill,
                                   POINTL brushOrg, MIX fillMix, FLONG options) {
    std::shared_ptr<PATHOBJ> p(CopyPath(path, 0, 0), EngDeletePath);
    if (!p) return FALSE;
    auto r = Keep(clip);
    std::vector<FLOAT_LONG> style(la.pstyle, la.pstyle + (la.pstyle ? la.cstyle : 0));
    return Record([=, this](POINTL off) -> BOOL {
        std::unique_ptr<PATHOBJ, void (*)(PATHOBJ*)> moved(CopyPath(p.get(), -off.x, -off.y),
                                                           EngDeletePath);
        if (!moved) return FALSE;
        ClipHolder ch;
        // The stroke's reach includes all of the path's points, so one clip serves the fill as
        // well.
        CLIPOBJ* co = MakeClip(ch, r, off, StrokeTarget(moved.get(), xform, la));
        if (r && !co) return TRUE;
        std::vector<FLOAT_LONG> st = style;
        LINEATTRS l = la;
        l.pstyle = st.empty() ? nullptr : st.data();
        POINTL bo = Move(brushOrg, off);
        Prepare(pen);
        Prepare(fill);
        if (CallHookAllowed(INDEX_DrvStrokeAndFillPath, HOOK_STROKEANDFILLPATH)) {
            HookGuard g(INDEX_DrvStrokeAndFillPath);
            if (Fn<PFN_DrvStrokeAndFillPath>(this, INDEX_DrvStrokeAndFillPath)(
                    so_, moved.get(), co, xform, pen, &l, fill, &bo, fillMix, options))
                return TRUE;
        }
        // Broken into a fill and a stroke, each offered to the driver first.
        BOOL filled = FALSE;
        // The fill comes first, so that the stroke lies on top of it. If neither driver nor engine
        // can fill, the call fails without stroking.
        if (CallHookAllowed(INDEX_DrvFillPath, HOOK_FILLPATH)) {
            HookGuard g(INDEX_DrvFillPath);
            filled = Fn<PFN_DrvFillPath>(this, INDEX_DrvFillPath)(so_, moved.get(), co, fill, &bo,
                                                                  fillMix, options);
        }
        if (!filled && !EngFillPath(so_, moved.get(), co, fill, &bo, fillMix, options))
            return FALSE;
        // The low byte is the mix for the foreground and the high byte for the background; both
        // just copy the pen.
        MIX penMix = R2_COPYPEN | (R2_COPYPEN << 8);
        if (CallHookAllowed(INDEX_DrvStrokePath, HOOK_STROKEPATH)) {
            HookGuard g(INDEX_DrvStrokePath);
            if (Fn<PFN_DrvStrokePath>(this, INDEX_DrvStrokePath)(so_, moved.get(), co, xform, pen,
                                                                 &bo, &l, penMix))
                return TRUE;
        }
        return EngStrokePath(so_, moved.get(), co, xform, pen, &bo, &l, penMix);
    });
}

BOOL DeviceImpl::LineTo(const ClipArg& clip, BRUSHOBJ* brush, LONG x1, LONG y1, LONG x2, LONG y2,
                        MIX mix) {
    auto r = Keep(clip);
    return Record([=, this](POINTL off) -> BOOL {
        LONG a = x1 - off.x, b = y1 - off.y, c = x2 - off.x, d = y2 - off.y;
        // The right and bottom edges are exclusive, hence the 1 added: a level line from (2,5) to
        // (9,5) has the bounds (2,5)-(10,6) and not an empty rectangle.
        RECTL bounds{std::min(a, c), std::min(b, d), std::max(a, c) + 1, std::max(b, d) + 1};
        // A driver may widen a line by a pixel or two.
        ClipHolder ch;
        CLIPOBJ* co = MakeClip(ch, r, off, Grown(bounds, 2));
        if (r && !co) return TRUE;
        Prepare(brush);
        if (CallHookAllowed(INDEX_DrvLineTo, HOOK_LINETO)) {
            HookGuard g(INDEX_DrvLineTo);
            if (Fn<PFN_DrvLineTo>(this, INDEX_DrvLineTo)(so_, co, brush, a, b, c, d, &bounds, mix))
                return TRUE;
        }
        // A line is also a one-segment path for the driver's stroke hook.
        if (CallHookAllowed(INDEX_DrvStrokePath, HOOK_STROKEPATH)) {
            std::unique_ptr<PATHOBJ, void (*)(PATHOBJ*)> po(EngCreatePath(), EngDeletePath);
            // Path coordinates are 28.4 fixed point, sixteen to a pixel, so pixel 100 becomes
            // 1600.
            POINTFIX to{c * 16, d * 16};
            PATHOBJ_bMoveTo(po.get(), POINTFIX{a * 16, b * 16});
            PATHOBJ_bPolyLineTo(po.get(), &to, 1);
            LINEATTRS la{};
            POINTL bo{0, 0};
            HookGuard g(INDEX_DrvStrokePath);
            if (Fn<PFN_DrvStrokePath>(this, INDEX_DrvStrokePath)(so_, po.get(), co, nullptr, brush,
                                                                 &bo, &la, mix))
                return TRUE;
        }
        return EngLineTo(so_, co, brush, a, b, c, d, &bounds, mix);
    });
}

BOOL DeviceImpl::TextOut(FONTOBJ* font, const std::u16string& text, POINTL origin,
                         const ClipArg& clip, BRUSHOBJ* fore, BRUSHOBJ* opaque,
                         const RECTL* opaqueRect, MIX mix, const std::vector<LONG>* advances) {
    if (!font || text.empty()) return FALSE;
    // The page is replayed in every band: the advances are kept with the call.
    const bool given = advances != nullptr;
    std::vector<LONG> kept = given ? *advances : std::vector<LONG>{};
    return DrawString(
        font,
        [=](POINTL off) {
            // The string is built anew for each band with its origin moved. The advances come from
            // the function object's own copy, which lives as long as the recorded call.
            return CreateString(font, text, Move(origin, off), given ? &kept : nullptr);
        },
        clip, fore, opaque, opaqueRect, mix);
}

// As TextOut, but for glyph handles the caller has already chosen, so no characters are mapped to
// glyphs here.
BOOL DeviceImpl::TextOutGlyphs(FONTOBJ* font, const std::vector<HGLYPH>& glyphs, POINTL origin,
                               const ClipArg& clip, BRUSHOBJ* fore, BRUSHOBJ* opaque,
                               const RECTL* opaqueRect, MIX mix,
                               const std::vector<LONG>* advances) {
    if (!font || glyphs.empty()) return FALSE;
    const bool given = advances != nullptr;
    std::vector<LONG> kept = given ? *advances : std::vector<LONG>{};
    return DrawString(
        font,
        [=](POINTL off) {
            return CreateGlyphString(font, glyphs, Move(origin, off), given ? &kept : nullptr);
        },
        clip, fore, opaque, opaqueRect, mix);
}

BOOL DeviceImpl::DrawString(FONTOBJ* font, MakeStr make, const ClipArg& clip, BRUSHOBJ* fore,
                            BRUSHOBJ* opaque, const RECTL* opaqueRect, MIX mix) {
    auto r = Keep(clip);
    bool hasOpaque = opaqueRect != nullptr;
    // The rectangle is copied by value, since the caller's pointer may not outlast this call;
    // hasOpaque keeps the difference between an empty rectangle and none.
    RECTL op = hasOpaque ? *opaqueRect : RECTL{0, 0, 0, 0};
    return Record([=, this](POINTL off) -> BOOL {
        std::unique_ptr<STROBJ, void (*)(STROBJ*)> str(make(off), DeleteString);
        if (!str) return FALSE;
        RECTL o = Move(op, off);
        ClipHolder ch;
        CLIPOBJ* co = MakeClip(ch, r, off, TextTarget(str.get(), hasOpaque ? &o : nullptr));
        if (r && !co) return TRUE;
        POINTL bo{0, 0};
        // The brush origin is the page's corner seen from the band, so a patterned text brush
        // joins up across bands.
        bo = Move(bo, off);
        Prepare(fore);
        Prepare(opaque);
        // Has to come before the hook, as it asks the driver for the glyph mode at the font's
        // first use. A string clipped out of the band returns earlier and does not register its
        // font.
        UseFont(font);
        if (CallHookAllowed(INDEX_DrvTextOut, HOOK_TEXTOUT)) {
            HookGuard g(INDEX_DrvTextOut);
            STROBJ_vEnumStart(str.get());
            if (Fn<PFN_DrvTextOut>(this, INDEX_DrvTextOut)(so_, str.get(), font, co, nullptr,
                                                           hasOpaque ? &o : nullptr, fore, opaque,
                                                           &bo, mix))
                return TRUE;
        }
        // A driver may have read some of the glyphs before refusing, so the enumeration is set
        // back to the start; otherwise the engine would draw only the rest of the string.
        STROBJ_vEnumStart(str.get());
        return EngTextOut(so_, str.get(), font, co, nullptr, hasOpaque ? &o : nullptr, fore, opaque,
                          &bo, mix);
    });
}

}  // namespace winplat::engine
