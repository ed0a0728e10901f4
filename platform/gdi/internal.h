// Internal state of the application side of GDI: the handle table and its
// objects, device contexts with their saved states, paths kept in device
// space, and the sink that turns device-space drawing into engine calls.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../engine/internal.h"
#include "whole_pixels.h"
#include "winplat/engine_device.h"
#include "winplat/windows.h"

namespace winplat::gdi {

// A region in device pixels: disjoint, y-x banded rectangles.
using Region = std::vector<RECTL>;
Region Normalize(const Region& r);
Region Combine(const Region& a, const Region& b, int mode);
RECTL Bounds(const Region& r);
Region Offset(const Region& r, LONG dx, LONG dy);

// An affine transform with XFORM's row-vector convention:
// x' = x * m11 + y * m21 + dx, y' = x * m12 + y * m22 + dy.
struct Mat {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
    static Mat From(const XFORM& x) { return Mat{x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy}; }
    XFORM ToXform() const {
        return XFORM{static_cast<FLOAT>(m11), static_cast<FLOAT>(m12), static_cast<FLOAT>(m21),
                     static_cast<FLOAT>(m22), static_cast<FLOAT>(dx),  static_cast<FLOAT>(dy)};
    }
    // This transform followed by b.
    Mat Then(const Mat& b) const {
        return Mat{m11 * b.m11 + m12 * b.m21,      m11 * b.m12 + m12 * b.m22,
                   m21 * b.m11 + m22 * b.m21,      m21 * b.m12 + m22 * b.m22,
                   dx * b.m11 + dy * b.m21 + b.dx, dx * b.m12 + dy * b.m22 + b.dy};
    }
    void Apply(double x, double y, double& ox, double& oy) const {
        ox = x * m11 + y * m21 + dx;
        oy = x * m12 + y * m22 + dy;
    }
    double Det() const { return m11 * m22 - m12 * m21; }
    bool Invert(Mat& out) const;
    // Whether the transform keeps device x a function of logical x alone and
    // y of y (scaled, mirrored or a half turn), or swaps the two (a quarter
    // turn, three quarters, or one of them mirrored): either way a logical
    // rectangle stays a device rectangle.
    bool Upright() const { return std::fabs(m12) <= 1e-9 && std::fabs(m21) <= 1e-9; }
    bool SwapsAxes() const { return std::fabs(m11) <= 1e-9 && std::fabs(m22) <= 1e-9; }
};

struct Pt {
    double x, y;
};

// A path in device coordinates.
struct DPath {
    struct Seg {
        bool bezier;
        std::vector<Pt> pts;
    };
    struct Fig {
        Pt start;
        std::vector<Seg> segs;
        bool closed = false;
    };
    std::vector<Fig> figs;
    void MoveTo(Pt p) { figs.push_back(Fig{p, {}, false}); }
    void LineTo(Pt p);
    void BezierTo(Pt a, Pt b, Pt c);
    void Close();
    bool Empty() const { return figs.empty(); }
    // The engine's path object (caller deletes); null for an empty path.
    PATHOBJ* ToEngine() const;
    RECTL DeviceBounds() const;
    // Flattened copy.
    DPath Flattened() const;
};

enum class Kind { Pen, Brush, Font, Region, Bitmap, DC, EnhMetaFile, MemFont };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    bool stock = false;
    int selected = 0;  // how many DCs hold it
    bool deletePending = false;
};

struct PenObj : Object {
    PenObj() : Object(Kind::Pen) {}
    DWORD style = PS_SOLID;  // full style word
    LONG width = 0;
    COLORREF color = 0;
    UINT brushStyle = BS_SOLID;
    ULONG hatch = 0;
    std::vector<DWORD> dashes;
    bool ext = false;
    bool dcPen = false;
};

struct BrushObj : Object {
    BrushObj() : Object(Kind::Brush) {}
    UINT style = BS_SOLID;
    COLORREF color = 0;
    ULONG hatch = 0;
    // Pattern: width x height colours (0x00BBGGRR); a monochrome pattern
    // holds 0 and 1 and takes the DC's text and background colours.
    LONG pw = 0, ph = 0;
    std::vector<uint32_t> pattern;
    bool mono = false;
    bool dcBrush = false;
};

struct FontObj : Object {
    FontObj() : Object(Kind::Font) {}
    LOGFONTW lf{};
};

struct RegionObj : Object {
    RegionObj() : Object(Kind::Region) {}
    Region rects;
};

struct BitmapObj : Object {
    BitmapObj() : Object(Kind::Bitmap) {}
    ~BitmapObj() override;
    HSURF surf = nullptr;
    SURFOBJ* so = nullptr;
    int bpp = 0;
    bool dib = false;             // DIB section (colour table applies) or device bitmap
    std::vector<RGBQUAD> colors;  // indexed formats
    HPALETTE pal = nullptr;
    HDC dc = nullptr;  // the DC it is selected into
};

struct EmfObj : Object {
    EmfObj() : Object(Kind::EnhMetaFile) {}
    std::vector<uint8_t> data;
};

// Drawing state saved by SaveDC.
struct State {
    HGDIOBJ pen = nullptr, brush = nullptr, font = nullptr;
    COLORREF text = 0, bk = 0xFFFFFF, dcBrushColor = 0xFFFFFF, dcPenColor = 0;
    int bkMode = OPAQUE, rop2 = R2_COPYPEN, fillMode = ALTERNATE, stretchMode = BLACKONWHITE;
    UINT align = 0;
    int arcDir = AD_COUNTERCLOCKWISE;
    int mapMode = MM_TEXT, gm = GM_COMPATIBLE;
    Mat world;
    double wOrgX = 0, wOrgY = 0, vOrgX = 0, vOrgY = 0, wExtX = 1, wExtY = 1, vExtX = 1, vExtY = 1;
    double curX = 0, curY = 0;  // current position, logical
    FLOAT miter = 10.0f;
    POINT brushOrg{0, 0};
    // Device pixels; null for none. Kept clips are shared, never changed: a
    // change of the clip makes a new one.
    engine::ClipRef clip;
    engine::ClipRef meta;
};

struct DCObj;

// Records the calls made on a metafile DC as enhanced-metafile records.
class Recorder {
  public:
    explicit Recorder(DCObj* dc) : dc_(dc) {}
    ~Recorder();
    // Appends a record: type, size, then the body (padded to 4 bytes).
    void Record(DWORD type, const void* body, size_t n);
    template <typename T>
    void Rec(DWORD type, const T& body) {
        Record(type, &body, sizeof body);
    }
    // Widens the picture's bounds by a device rectangle.
    void Bound(const RECTL& r);
    void BoundPoints(const std::vector<Pt>& devicePts, double pad);
    // The table index of an object, writing its creation record the first time.
    DWORD Index(HGDIOBJ h);
    void Deleted(HGDIOBJ h);
    // The finished metafile.
    std::vector<uint8_t> Finish(const RECTL* frame, const std::u16string& description);
    std::u16string file;

  private:
    DCObj* dc_;
    std::vector<uint8_t> body_;
    DWORD records_ = 0;
    std::vector<HGDIOBJ> slots_{nullptr};  // slot 0 is the metafile itself
    RECTL bounds_{0, 0, -1, -1};
};
void RecorderDeleted(HGDIOBJ h);

struct DCObj : Object {
    enum class Type { Memory, Info, Printer, Meta };
    DCObj() : Object(Kind::DC) {}
    ~DCObj() override;
    Type type = Type::Memory;
    State st;
    std::vector<State> saved;
    size_t saveFloor = 0;      // states below this belong to the DC a picture plays on
    HGDIOBJ bitmap = nullptr;  // memory DCs
    LONG width = 1, height = 1;
    int dpiX = 96, dpiY = 96;
    int bpp = 32;
    // Reference device of a picture being played: applied after the page.
    Mat play;
    engine::ClipRef playClip;  // the clip at the start of playback
    // The last clip EffectiveClip combined, with what it was made of.
    mutable engine::ClipRef combinedFrom[3];
    mutable engine::ClipRef combined;
    // The reference device of a picture being played (pixels and millimetres),
    // which the fixed map modes measure.
    double refPxX = 0, refPxY = 0, refMmX = 0, refMmY = 0;
    bool inPath = false;
    bool pathValid = false;
    DPath path;
    std::unique_ptr<Recorder> rec;
    RECTL metaFrame{0, 0, 0, 0};
    bool metaHasFrame = false;
    std::u16string metaDesc;
    // Printer DCs.
    std::unique_ptr<engine::Device> device;
    std::string driverLibrary;
    std::vector<uint8_t> devmode;
    std::u16string printerName;
    POINTL physOffset{0, 0};
    SIZEL physSize{0, 0};
    bool inDoc = false, inPage = false;
    // The spooler refused to end the document's job: it is still open on
    // `spool`, and AbortDoc drops it.
    bool jobLeftOpen = false;
    HANDLE spool = nullptr;
    // The printer's configuration library, held for the DC's life, and its
    // document-event entry (null when the driver has none).
    HMODULE configLibrary = nullptr;
    INT(CALLBACK* documentEvent)(HANDLE, HDC, INT, ULONG, PVOID, ULONG, PVOID) = nullptr;
    // The running document, started again on a context a reset makes.
    std::u16string docName;
    DWORD jobId = 0;
    // Engine objects a printer page refers to until the page ends.
    std::vector<std::function<void()>> pageCleanup;
    // Fonts realised for a printer, kept for the document (the one used
    // longest ago first).
    std::vector<std::pair<std::string, FONTOBJ*>> printerFonts;
};
// Deletes a printer's realised fonts as its document ends or its device goes.
void ReleasePrinterFonts(DCObj& dc);
// Passes a document event to the printer's configuration library; 0 when it
// has no document-event entry.
INT SendDocumentEvent(DCObj& dc, HDC hdc, INT event, ULONG cbIn = 0, PVOID pvIn = nullptr,
                      ULONG cbOut = 0, PVOID pvOut = nullptr);
// What DeleteDC does to a printer DC before its handle goes.
void ClosePrinterDC(DCObj& dc, HDC hdc);

// The handle table.
HGDIOBJ Insert(std::shared_ptr<Object> obj);
std::shared_ptr<Object> Lookup(HGDIOBJ h);
size_t ObjectCount();
template <typename T>
std::shared_ptr<T> LookupAs(HGDIOBJ h, Kind k) {
    auto o = Lookup(h);
    if (!o || o->kind != k) return nullptr;
    return std::static_pointer_cast<T>(o);
}
std::shared_ptr<DCObj> DCOf(HDC hdc);
void Remove(HGDIOBJ h);

// Objects (objects.cc).
HGDIOBJ Stock(int index);
std::shared_ptr<BitmapObj> NewBitmap(LONG w, LONG h, int bpp, const RGBQUAD* colors, int nColors,
                                     bool dib);
// A DIB from a BITMAPINFO and bits, converted to 32-bit 0x00RRGGBB pixels with
// an alpha byte; false when the header or the bits are not usable.
struct Dib {
    LONG w = 0, h = 0;
    int bpp = 0;
    std::vector<uint32_t> px;  // top-down, 0xAARRGGBB
    std::vector<RGBQUAD> colors;
    bool hasAlpha = false;
    // Top-down, 1 where a run-length DIB set the pixel; empty when every pixel is set.
    std::vector<BYTE> drawn;
};
bool DecodeDib(const BITMAPINFO* bmi, size_t bmiSize, const void* bits, size_t bitsSize, UINT usage,
               Dib& out, UINT startScan = 0, UINT scans = 0);
// Size of the header and colour table of a BITMAPINFO, 0 when unusable.
size_t DibHeaderSize(const BITMAPINFOHEADER* bih, size_t avail, UINT usage);
// Bytes of pixel data a caller's DIB holds: `lines` rows (all rows when 0), or
// biSizeImage for a run-length DIB; 0 when unknown or too large.
size_t DibBitsSize(const BITMAPINFOHEADER& h, UINT lines);
// Expands BI_RLE8 (bpp 8) or BI_RLE4 (bpp 4) data into one colour index a
// pixel, rows bottom-up as the data has them, and sets drawn[] for each pixel
// written; pixels the data skips keep what idx and drawn held. A run past the
// end of its line or of the bitmap, or past the end of the data, ends the
// decode there.
void DecodeRle(const BYTE* data, size_t size, int bpp, LONG w, LONG h, BYTE* idx, BYTE* drawn);

// Device contexts (dc.cc).
Mat PageMat(const State& s);
Mat FullMat(const DCObj& dc);  // logical to device
Pt ToDevice(const DCObj& dc, double x, double y);
// The clip that drawing uses, or null for none: built once per change of
// the DC's clips and shared by every drawing under it.
engine::ClipRef EffectiveClip(const DCObj& dc);
// Two kept clips combined as CombineRgn combines regions. Where a clip made
// from a path is cut by a rectangle its figures are cut with it; any other
// combination keeps only the region.
engine::ClipRef CombineClips(const engine::ClipRef& a, const engine::ClipRef& b, int mode);
ULONG ColorToPixel(const DCObj& dc, COLORREF c);
// The engine brush of a solid colour (caller deletes): on a printer that
// dithers colours on its 1-bit surface, a colour between black and white is
// halftoned as the device asks; `text` for the foreground of text.
BRUSHOBJ* SolidColorBrush(const DCObj& dc, COLORREF c, bool text = false);
ULONG TargetFormat(const DCObj& dc);
HPALETTE TargetPalette(const DCObj& dc);
SURFOBJ* TargetSurface(const DCObj& dc);
void SelectDefaults(DCObj& dc);
void ReleaseState(const State& s);
int SelectClipRegion(DCObj& dc, const Region* r, int mode);
BOOL ModifyWorld(DCObj& dc, const XFORM* xf, DWORD mode);
double HorzSizeMm(const DCObj& dc);
double VertSizeMm(const DCObj& dc);

// Drawing (draw.cc).
BOOL FillDevicePath(DCObj& dc, const DPath& p, HGDIOBJ brush, int fillMode);
BOOL StrokeDevicePath(DCObj& dc, const DPath& p, HGDIOBJ pen);
BOOL PaintRegion(DCObj& dc, const Region& r, HGDIOBJ brush, int rop2);
BRUSHOBJ* RealizeBrush(DCObj& dc, BrushObj* b, std::vector<std::function<void()>>& cleanup);
// A path's area as a region; `limit`, when given, bounds the pixels looked at.
bool PathToRegion(const DPath& p, int fillMode, Region& out, const RECTL* limit = nullptr);

// Blits (blt.cc).
int DrawDib(DCObj& dc, int x, int y, int cx, int cy, int xs, int ys, int cxs, int cys, const Dib& d,
            DWORD rop, bool flipSourceY);
HBRUSH DibPatternBrush(const BITMAPINFO* bmi, size_t bmiSize, const void* bits, size_t bitsSize,
                       UINT usage, bool mono);

// The test record of calls (call_log.cc): kept only while a test records.
void LogCall(const char* function, HDC hdc, BOOL result, const LOGFONTW* font = nullptr);

}  // namespace winplat::gdi
namespace engine = winplat::engine;
