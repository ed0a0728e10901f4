// The PCL XL graphics state of a vector page: what the printer holds (brush
// and pen source, line attributes, fill mode, raster operation, transparency
// modes, clip) is cached in the device context and written only when it
// changes; and the small writers every drawing call shares.
#pragma once

#include <vector>

#include "pclscript/ddi/pdev.h"
#include "pclscript/pclxl/pattern.h"
#include "winplat/winddi.h"
#include "winplat/windows.h"

namespace pclscript {

// PdevContext::pdlStateFlags
inline constexpr DWORD kPdlNullPen = 0x1;
inline constexpr DWORD kPdlSolidPen = 0x2;
inline constexpr DWORD kPdlNullBrush = 0x10;
inline constexpr DWORD kPdlSolidBrush = 0x20;
inline constexpr DWORD kPdlPatternBrush = 0x80;
inline constexpr DWORD kPdlDashSent = 0x200;
inline constexpr DWORD kPdlPageClip = 0x400;

inline constexpr int kPatternSlots = 10;
inline constexpr int kFirstPatternId = 10;

// GDI mix (AND 0xF) to ROP3: pattern form and source form.
extern const BYTE kMixToRop3[16];
extern const BYTE kMixToSourceRop3[16];

// Point types of PCL XL path data: ubyte, sbyte, uint16, sint16.
inline constexpr BYTE kPointUByte = 0;
inline constexpr BYTE kPointSByte = 1;
inline constexpr BYTE kPointUInt16 = 2;
inline constexpr BYTE kPointSInt16 = 3;

// The printer starts every page with its own default state: forget what
// was sent on the previous page.
void ResetPdlPageState(PdevContext* pdev);

// Gray output: the page's colour space is gray, not RGB.
bool IsGrayOutput(const PdevContext* pdev);
// The gray of an RGB triple with the model's weights.
BYTE GrayOf(const PdevContext* pdev, BYTE r, BYTE g, BYTE b);
inline BYTE GrayOfColor(const PdevContext* pdev, DWORD rgb) {
    return GrayOf(pdev, BYTE(rgb), BYTE(rgb >> 8), BYTE(rgb >> 16));
}

BOOL WriteColorAttribute(PdevContext* pdev, COLORREF color);
BOOL SetBrushColor(PdevContext* pdev, COLORREF color);
BOOL SetNullBrush(PdevContext* pdev);
BOOL SetPenColor(PdevContext* pdev, COLORREF color);
BOOL SetNullPen(PdevContext* pdev);

// Defines the brush as the next of the ten raster patterns of the page and
// selects it as the brush source.
BOOL DefineRasterPatternBrush(PdevContext* pdev, RealizedBrush* brush, BOOL transparent);
BOOL SelectFillBrush(PdevContext* pdev, BRUSHOBJ* brush, BOOL transparent);

BOOL SetLineAttributes(PdevContext* pdev, XFORMOBJ* xform, const LINEATTRS* la);
// The dash lengths SetLineAttributes sends for the pen, in dots: none for a
// solid line. FALSE for a style too long to send.
BOOL PenDashes(const PdevContext* pdev, XFORMOBJ* xform, const LINEATTRS* la,
               std::vector<LONG>* out);
BOOL SetPenWidth(PdevContext* pdev, XFORMOBJ* xform, FLOAT_LONG width, BOOL geometric);
BOOL SetFillMode(PdevContext* pdev, FLONG options);

// The ROP3 and the two transparency modes, each written when it changes.
BOOL WriteRop(PdevContext* pdev, DWORD rop3);
BOOL WriteTransparency(PdevContext* pdev, BOOL transparent);

// Whether the printer's round pen draws a geometric pen under the transform:
// a cosmetic pen, a uniform scale with a turn or a reflection, or a transform
// that widens the pen by less than half a pixel more one way than another.
BOOL IsSimilarityTransform(PdevContext* pdev, XFORMOBJ* xform, const LINEATTRS* la);
LONG TransformedLength(XFORMOBJ* xform, float length);
// floor(sqrt(dx * dx + dy * dy)).
LONG IntegerHypot(LONG dx, LONG dy);
// The font's em in device pixels; its matrix into *xform and its units per
// em into PdevContext::fontEmUnits. -1 without a transform or metrics.
LONG GetFontTransformScale(PdevContext* pdev, FONTOBJ* font, XFORML* xform);

BOOL IsClipAlreadySent(PdevContext* pdev, CLIPOBJ* clip);
// Null: back to the page clip; otherwise the rectangle becomes the clip.
BOOL WriteClipRectangle(PdevContext* pdev, const RECTL* rect);
// For the clip-path writer: the path just sent becomes the clip, known by
// the clip's iUniq and its bounds (right and bottom one past the last pixel),
// made by the clip's fill rule (FP_WINDINGMODE or FP_ALTERNATEMODE):
// SetClipMode goes first when the printer's mode differs.
BOOL MakeSentPathTheClip(PdevContext* pdev, ULONG clipId, const RECTL& bounds, ULONG fillMode);
// The ClipMode value of a fill rule.
BYTE ClipModeOf(ULONG fillMode);
// A complex clip is sent as its path by the clip-path writer: FALSE when
// its path cannot be had or sent.
BOOL SelectClip(PdevContext* pdev, CLIPOBJ* clip);

BOOL ClampToCoordLimits(const PdevContext* pdev, POINTL in, POINTL* out);
void ChoosePointType(POINTL in, POINTL* out, BYTE* type);
BOOL ClampToPointType(POINTL in, POINTL* out, BYTE type);
// The xy data-type tag of a point type chosen above.
BYTE XyTagOf(BYTE type);

BOOL PatternRopToSourceRop(DWORD rop3, BYTE* out);

BOOL WriteRectangle(PdevContext* pdev, POINTL topLeft, POINTL bottomRight);
int FillRectWithSolidBrush(PdevContext* pdev, const RECTL* rect, COLORREF color, DWORD rop3,
                           BOOL transparent);
BOOL FillRectWithPatternBrush(PdevContext* pdev, SURFOBJ* surface, const RECTL* rect,
                              BRUSHOBJ* brush, const POINTL* origin, DWORD rop3, BOOL transparent);
// Fills the area of a rectangle clip, or of a complex clip rectangle by
// rectangle (merged downwards where they line up).
BOOL FillClipWithBrush(PdevContext* pdev, SURFOBJ* surface, CLIPOBJ* clip, BRUSHOBJ* brush,
                       const POINTL* origin, DWORD rop3, BOOL transparent);

// Printer dots per inch of the working DEVMODE (600 when unset).
LONG PrinterDpi(const PdevContext* pdev);
// Magnification of engine patterns so they keep their 150-dpi size.
LONG PatternMagnification(const PdevContext* pdev);

// SetColorSpace with a palette of 2^depthBits entries (missing ones white)
// for an indexed image or pattern; RestorePageColorSpace afterwards drops it.
BOOL WritePaletteColorSpace(PdevContext* pdev, const DWORD* entries, DWORD count, int depthBits);
BOOL RestorePageColorSpace(PdevContext* pdev);

}  // namespace pclscript
