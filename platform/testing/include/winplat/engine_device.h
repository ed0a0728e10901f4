// The graphics engine seen from the application side: making the engine's
// objects (clips, paths, brushes, colour translations, transforms, fonts and
// strings) and a printer device over a graphics driver library, with its
// document, page and drawing calls. A page drawn on a banding surface is
// recorded and replayed band by band at the origins the driver chooses.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "winplat/winddi.h"

#define WINPLAT_CXX_API __attribute__((visibility("default")))

namespace winplat::engine {

// A clip region as a union of rectangles; an empty vector clips everything away.
using Region = std::vector<RECTL>;

// A clip as it is kept while it holds: its region and its outline. It is
// built once per change of a clip and shared, unchanged, by every drawing and
// every band made under it (MakeRegionClip, MakePathClip).
struct ClipShape {
    Region rects;              // disjoint, y-x banded: what drawing may touch
    RECTL bounds{0, 0, 0, 0};  // of the rectangles
    // A clip made from a path keeps the path's own figures, closed polygons
    // in device space (28.4 fixed point), and the rule they are filled by
    // (FP_ALTERNATEMODE or FP_WINDINGMODE): CLIPOBJ_ppoGetPath hands out
    // these. A clip without them gives its region's outline (traced once,
    // when first asked for), filled by either rule alike.
    std::vector<std::vector<POINTFIX>> figures;
    bool hasPath = false;
    ULONG fillMode = FP_ALTERNATEMODE;
    RECTFX pathBounds{0, 0, 0, 0};  // of the figures when hasPath
    // The clip's identity: a number of its own, which only an equal clip
    // built while this one is kept shares (found by the hash of the
    // rectangles, the figures and the rule, confirmed by comparing them).
    ULONG uniq = 0;
    uint64_t hash = 0;
    // The identity and those of the clip moved to each band's origin, shared
    // by equal clips (internal to the engine).
    std::shared_ptr<struct ClipIdentity> identity;
    // The region's outline, traced on first use (internal to the engine).
    mutable std::shared_ptr<const std::vector<std::vector<POINTFIX>>> outline;
    mutable std::mutex outlineLock;
};
using ClipRef = std::shared_ptr<const ClipShape>;

// A clip of a region (normalised here); an empty region clips everything away.
WINPLAT_CXX_API ClipRef MakeRegionClip(Region region);
// A clip made from a path: the region it covers (as the path's fill) and the
// path's figures as the engine flattens them (FlattenFigures), already cut to
// whatever the region was cut to (CutFigures).
WINPLAT_CXX_API ClipRef MakePathClip(Region region, std::vector<std::vector<POINTFIX>> figures,
                                     ULONG fillMode);
// For tests: every kept clip made while this is set gets the same hash, so
// that their identities must come from comparing them.
WINPLAT_CXX_API void SetClipHashAlikeForTesting(bool alike);
// Every kept clip's hash made alike (or not) for a scope, and not alike after.
struct ClipHashesAlikeForTesting {
    explicit ClipHashesAlikeForTesting(bool alike = true) { SetClipHashAlikeForTesting(alike); }
    ~ClipHashesAlikeForTesting() { SetClipHashAlikeForTesting(false); }
    ClipHashesAlikeForTesting(const ClipHashesAlikeForTesting&) = delete;
    ClipHashesAlikeForTesting& operator=(const ClipHashesAlikeForTesting&) = delete;
};
// A path's figures flattened into closed polygons as the engine flattens
// curves to fill them.
WINPLAT_CXX_API std::vector<std::vector<POINTFIX>> FlattenFigures(PATHOBJ* po);
// Polygons cut by a rectangle (device pixels): each stays a polygon, whose
// inside within the rectangle is what it was by either fill rule.
WINPLAT_CXX_API std::vector<std::vector<POINTFIX>> CutFigures(
    const std::vector<std::vector<POINTFIX>>& figures, const RECTL& cut);
// The closed outline of a region, joined across its rows: a polygon for each
// boundary, not a figure per rectangle.
WINPLAT_CXX_API std::vector<std::vector<POINTFIX>> RegionOutline(const Region& rects);

// How two clips' figures combine, as the region modes do.
enum class FigureOp { kAnd, kOr, kXor, kDiff };
// Polygons (28.4 device space), each set filled by its own rule
// (FP_ALTERNATEMODE or FP_WINDINGMODE), combined: the result is polygons that
// do not overlap, so either rule fills them alike. False when they cannot be
// combined (the result is then empty).
WINPLAT_CXX_API bool CombinePolygons(const std::vector<std::vector<POINTFIX>>& a, ULONG ruleA,
                                     const std::vector<std::vector<POINTFIX>>& b, ULONG ruleB,
                                     FigureOp op, std::vector<std::vector<POINTFIX>>* out);
// The figures of two kept clips combined, when at least one was made from a
// path: the other gives its own figures, or its region's outline. False when
// neither has figures, when they cannot be combined, or when the result has
// more points than an outline of `rects` (the combined region) could. The
// result is filled by `rule` where one is given (a combination that cuts one
// operand by a rectangle keeps that operand's rule), else by either rule.
WINPLAT_CXX_API bool CombineClipFigures(const ClipShape& a, const ClipShape& b, FigureOp op,
                                        const Region& rects,
                                        std::vector<std::vector<POINTFIX>>* out,
                                        ULONG* rule = nullptr);

// Engine objects. Each Create has its Delete; null means failure.
WINPLAT_CXX_API CLIPOBJ* CreateClip(const Region* region,
                                    const RECTL& bounds);  // null region: trivial clip
// A clip object over a kept clip moved by -offset (a band's origin); only the
// rectangles that reach `area` (surface pixels, after the move) are
// enumerated. A null shape is a trivial clip of `area`.
WINPLAT_CXX_API CLIPOBJ* CreateClip(const ClipRef& shape, POINTL offset, const RECTL& area);
// The clip a drawing whose pixels lie in `target` (surface pixels) is given:
// its bounds and the rectangles it enumerates are the part of the clip on
// the area that meets the target. DC_TRIVIAL when the target (on the area)
// lies inside one rectangle of the clip; DC_RECT with empty bounds when
// nothing of the clip meets it; else DC_RECT for a clip of one rectangle,
// DC_COMPLEX for a clip of more. Its identity, its figures and the whole
// clip's complexity (iFComplexity) are the kept clip's own.
WINPLAT_CXX_API CLIPOBJ* CreateClip(const ClipRef& shape, POINTL offset, const RECTL& area,
                                    const RECTL& target);
WINPLAT_CXX_API void DeleteClip(CLIPOBJ* co);
// A clip whose path CLIPOBJ_ppoGetPath cannot give (its rectangles still enumerate).
WINPLAT_CXX_API void SetClipPathless(CLIPOBJ* co, bool pathless);
WINPLAT_CXX_API PATHOBJ* CopyPath(PATHOBJ* po, LONG dx, LONG dy);  // offset in device pixels
// Points per record that PATHOBJ_bEnum hands out (0: whole runs).
WINPLAT_CXX_API void SetPathEnumBatch(PATHOBJ* po, ULONG points);

WINPLAT_CXX_API BRUSHOBJ* CreateSolidBrush(ULONG iSolidColor);
// A pattern brush from a bitmap (copied) and an optional 1-bit mask; the
// translation maps pattern pixels to target pixels and must outlive the brush.
WINPLAT_CXX_API BRUSHOBJ* CreatePatternBrush(HSURF pattern, HSURF mask, XLATEOBJ* xlate);
// A hatch brush (HS_*): an 8 x 8 1-bit pattern whose 1 bits take the colour fore, 0 bits back
// (target pixels).
WINPLAT_CXX_API BRUSHOBJ* CreateHatchBrush(ULONG hatch, ULONG fore, ULONG back);
WINPLAT_CXX_API void DeleteBrush(BRUSHOBJ* bo);
class Device;
// The brush of a colour for a device that asks the engine to dither colours
// on its 1-bit surface: a halftone in the device's cell, realised by the
// driver as a dither request when it asks for that, else as the driver's
// DrvDitherColor answers. Null when the device shows the colour solid (black,
// white, a device without dithering, text on a device without brushed text):
// the caller's solid pixel applies. `black` and `white` are the device's pixels.
WINPLAT_CXX_API BRUSHOBJ* CreateDeviceColorBrush(Device* device, ULONG rgb, ULONG black,
                                                 ULONG white, bool text);
// Whether the device asks the engine to dither colours on its 1-bit surface.
WINPLAT_CXX_API bool DeviceScreensColours(Device* device);
// A pattern of colours (w x h RGB, rows top down) for such a device: each
// colour printed on the screen a solid brush of it takes, the tile holding
// whole periods of the pattern and the cells and lying on the brush origin;
// `hatch` (HS_*) makes it a hatch brush to the driver, 0xFFFFFFFF a
// pattern. Null when the device does not dither or the pattern holds only
// black and white: the caller's plain pattern applies.
WINPLAT_CXX_API BRUSHOBJ* CreateDevicePatternBrush(Device* device, const std::vector<ULONG>& rgb,
                                                   LONG w, LONG h, ULONG hatch, ULONG black,
                                                   ULONG white);
// The same for a hatch of colour `fore` over `back`.
WINPLAT_CXX_API BRUSHOBJ* CreateDeviceHatchBrush(Device* device, ULONG hatch, ULONG fore,
                                                 ULONG back, ULONG black, ULONG white);
// The halftone cell such a device's GDIINFO gives a colour: side x side
// flags, rows top down, 1 where the cell is white; returns the side.
WINPLAT_CXX_API LONG HalftoneCell(const GDIINFO& gi, ULONG rgb, std::vector<uint8_t>* cell);
// The cells of the 256 grey levels (0 black .. 255 white), each as
// HalftoneCell gives it; returns the side.
WINPLAT_CXX_API LONG HalftoneGreyCells(const GDIINFO& gi, std::vector<std::vector<uint8_t>>* cells);

WINPLAT_CXX_API ULONG BrushRealizeCount(BRUSHOBJ* bo);

WINPLAT_CXX_API XLATEOBJ* CreateXlate(HPALETTE source, HPALETTE target);
WINPLAT_CXX_API XLATEOBJ* CreateXlateTable(const ULONG* table, ULONG count);
// From a direct-colour source to a monochrome target as GDI copies colour to
// monochrome: the background colour (0x00BBGGRR) becomes 1, all else 0.
WINPLAT_CXX_API XLATEOBJ* CreateXlateToMono(HPALETTE source, HPALETTE target, ULONG background);
// A table translation of `count` source pixels that also knows the colours
// they stand for (0x00BBGGRR) and the target's palette: on the 1-bit surface
// of a device that dithers colours the engine's stretches screen those
// colours at each pixel's place on the page; elsewhere the table applies.
WINPLAT_CXX_API XLATEOBJ* CreateXlateOfColours(const ULONG* table, const ULONG* rgb, ULONG count,
                                               HPALETTE target);
WINPLAT_CXX_API void DeleteXlate(XLATEOBJ* xo);

WINPLAT_CXX_API XFORMOBJ* CreateXform(const XFORML& m);
WINPLAT_CXX_API void DeleteXform(XFORMOBJ* xo);

// The largest em height and width CreateFont realises, in device pixels: a
// 500-point watermark at 1200 dpi (8,334 pixels) fits.
inline constexpr LONG kMaxFontEmPixels = 10000;

// A TrueType face from a font file, at an em height in device pixels (and an
// optional width, 0 = proportional) up to kMaxFontEmPixels; the transform,
// when given, is applied to the outlines (rotation, slant). Simulations
// FO_SIM_BOLD and FO_SIM_ITALIC embolden and slant the glyphs and are
// reported in flFontType.
WINPLAT_CXX_API FONTOBJ* CreateFont(const std::string& file, ULONG faceIndex, LONG emHeight,
                                    LONG width, const XFORML* xform, LONG dpi = 600,
                                    FLONG simulations = 0);
// Deleting a font tells every device that drew with it (DrvDestroyFont).
WINPLAT_CXX_API void DeleteFont(FONTOBJ* fo);
// A string of text laid out with the font's advances (or the given advances
// in pixels) from an origin on the baseline.
WINPLAT_CXX_API STROBJ* CreateString(FONTOBJ* fo, const std::u16string& text, POINTL origin,
                                     const std::vector<LONG>* advances);
// The same from glyph indexes of the face instead of characters.
WINPLAT_CXX_API STROBJ* CreateGlyphString(FONTOBJ* fo, const std::vector<HGLYPH>& glyphs,
                                          POINTL origin, const std::vector<LONG>* advances);
WINPLAT_CXX_API void DeleteString(STROBJ* so);
WINPLAT_CXX_API void SetStringEnumBatch(STROBJ* so, ULONG glyphs);

// Fault and cancel control of the engine for tests and the print job.
struct DeviceOptions {
    std::u16string deviceName = u"Printer";
    HANDLE printer = nullptr;
    ULONG engineVersion = DDI_DRIVER_VERSION_NT5_01_SP1;
    // At most this many bands per page before the engine gives the page up.
    ULONG maxBands = 100000;
};

// A drawing's clip: none (a trivial clip), a region (made into a clip for
// the call), or a kept clip shared by every drawing under it.
class WINPLAT_CXX_API ClipArg {
  public:
    ClipArg(std::nullptr_t = nullptr) {}                  // NOLINT: implicit by design
    ClipArg(const Region* region);                        // NOLINT
    ClipArg(ClipRef shape) : shape_(std::move(shape)) {}  // NOLINT
    const ClipRef& shape() const { return shape_; }

  private:
    ClipRef shape_;
};

// A printer device over a graphics driver library.
class WINPLAT_CXX_API Device {
  public:
    // Loads the driver from its Windows path (LoadLibraryExW, so the driver's
    // DllMain gets a module handle the kernel knows), enables the driver, the
    // device and its surface. On failure returns null, leaves the loader's
    // error in GetLastError (126: the module cannot be found) and, when given,
    // sets *error to a short reason.
    static std::unique_ptr<Device> Open(const std::u16string& driverPath, const DEVMODEW* devmode,
                                        const DeviceOptions& options, std::string* error);
    virtual ~Device();

    virtual HDEV hdev() const = 0;
    virtual DHPDEV dhpdev() const = 0;
    virtual SURFOBJ* surface() const = 0;
    virtual FLONG hooks() const = 0;
    virtual const GDIINFO& gdiInfo() const = 0;
    virtual const DEVINFO& devInfo() const = 0;
    virtual bool banding() const = 0;
    // Looks up any driver function by its index (null when not hooked).
    virtual PFN function(ULONG index) const = 0;

    virtual BOOL StartDoc(const std::u16string& name, DWORD jobId) = 0;
    virtual BOOL StartPage() = 0;
    // Ends the page: for a banding surface runs the bands; then DrvSendPage.
    virtual BOOL EndPage() = 0;
    virtual BOOL EndDoc(bool abort) = 0;
    virtual ULONG Escape(ULONG esc, ULONG cjIn, PVOID in, ULONG cjOut, PVOID out) = 0;
    virtual void SetAbort(bool abort) = 0;
    // ResetDC between pages: a new device context from the DEVMODE takes over
    // (DrvEnablePDEV, DrvResetPDEV, the old one disabled, a new surface).
    virtual BOOL Reset(const DEVMODEW* devmode) = 0;
    virtual ULONG bandsLastPage() const = 0;

    // Drawing in page coordinates. Bitmaps are copied when the call is
    // recorded; brushes, translations, transforms and fonts must live until
    // the page ends. A null region is a trivial clip.
    virtual BOOL BitBlt(HSURF src, HSURF mask, const ClipArg& clip, XLATEOBJ* xlate,
                        const RECTL& dst, POINTL srcPt, POINTL maskPt, BRUSHOBJ* brush,
                        POINTL brushOrg, ROP4 rop4) = 0;
    virtual BOOL CopyBits(HSURF src, const ClipArg& clip, XLATEOBJ* xlate, const RECTL& dst,
                          POINTL srcPt) = 0;
    virtual BOOL StretchBlt(HSURF src, HSURF mask, const ClipArg& clip, XLATEOBJ* xlate,
                            const RECTL& dst, const RECTL& srcRect, POINTL maskPt, ULONG mode) = 0;
    virtual BOOL StretchBltROP(HSURF src, HSURF mask, const ClipArg& clip, XLATEOBJ* xlate,
                               const RECTL& dst, const RECTL& srcRect, POINTL maskPt, ULONG mode,
                               BRUSHOBJ* brush, DWORD rop4) = 0;
    virtual BOOL TransparentBlt(HSURF src, const ClipArg& clip, XLATEOBJ* xlate, const RECTL& dst,
                                const RECTL& srcRect, ULONG transColor) = 0;
    // Blends a 32-bit source (alpha in the top byte) over the page as the
    // engine does for a driver that does not blend: the destination is read
    // back from the surface (blank paper when it cannot be), blended, and
    // handed to the driver as a source-copy blit.
    virtual BOOL AlphaBlend(HSURF src, const ClipArg& clip, XLATEOBJ* xlate, const RECTL& dst,
                            const RECTL& srcRect, BLENDFUNCTION blend) = 0;
    virtual BOOL GradientFill(const ClipArg& clip, XLATEOBJ* xlate,
                              const std::vector<TRIVERTEX>& vertices,
                              const std::vector<ULONG>& mesh, ULONG mode) = 0;
    virtual BOOL StrokePath(PATHOBJ* path, const ClipArg& clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                            POINTL brushOrg, const LINEATTRS& la, MIX mix) = 0;
    virtual BOOL FillPath(PATHOBJ* path, const ClipArg& clip, BRUSHOBJ* brush, POINTL brushOrg,
                          MIX mix, FLONG options) = 0;
    virtual BOOL StrokeAndFillPath(PATHOBJ* path, const ClipArg& clip, XFORMOBJ* xform,
                                   BRUSHOBJ* pen, const LINEATTRS& la, BRUSHOBJ* fill,
                                   POINTL brushOrg, MIX fillMix, FLONG options) = 0;
    virtual BOOL LineTo(const ClipArg& clip, BRUSHOBJ* brush, LONG x1, LONG y1, LONG x2, LONG y2,
                        MIX mix) = 0;
    // A run of text from an origin on the baseline, laid out with the font's
    // own advances or with `advances` (pixels, one a character) when given.
    virtual BOOL TextOut(FONTOBJ* font, const std::u16string& text, POINTL origin,
                         const ClipArg& clip, BRUSHOBJ* fore, BRUSHOBJ* opaque,
                         const RECTL* opaqueRect, MIX mix,
                         const std::vector<LONG>* advances = nullptr) = 0;
    // Text given as the font's glyph indexes (ETO_GLYPH_INDEX): the driver's
    // string carries the indexes and SO_GLYPHINDEX_TEXTOUT.
    virtual BOOL TextOutGlyphs(FONTOBJ* font, const std::vector<HGLYPH>& glyphs, POINTL origin,
                               const ClipArg& clip, BRUSHOBJ* fore, BRUSHOBJ* opaque,
                               const RECTL* opaqueRect, MIX mix,
                               const std::vector<LONG>* advances = nullptr) = 0;
};

}  // namespace winplat::engine
