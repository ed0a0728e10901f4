// The text hooks and the vector text runs.
#include "pclscript/font/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "pclscript/common/driverfiles.h"
#include "pclscript/common/numeric.h"
#include "pclscript/ddi/hooks.h"
#include "pclscript/job/output.h"
#include "pclscript/record/emf_record.h"
#include "pclscript/render/draw_gate.h"
#include "pclscript/pclxl/encode.h"
#include "pclscript/pclxl/compress.h"
#include "pclscript/pclxl/gstate.h"
#include "pclscript/pclxl/image.h"

namespace pclscript {
namespace {

using pxl::Writer;

// Draws one text call either on a band bitmap through the engine or as PCL XL operators on the
// spool stream. DrvTextOut picks the path. On the vector path VectorTextOut settles how the glyphs
// travel (resident font, outline, bitmap font or image), and WriteGlyphRun then takes each batch
// through visibility, code mapping, download, graphics state and the text operator. The pdl fields
// of the device context mirror the state last sent; the attribute writers compare against them to
// skip repeats, and change them after the send succeeds.
constexpr BYTE kReal32 = 0xC5;
constexpr BYTE kReal32Xy = 0xD5;
constexpr BYTE kSInt16Array = 0xCB;
constexpr BYTE kAttrTextData = 0xAB;
constexpr BYTE kAttrXSpacing = 0xAF;
constexpr BYTE kAttrYSpacing = 0xB0;
constexpr BYTE kAttrCharAngle = 0xA1;
constexpr BYTE kAttrCharScale = 0xA4;
constexpr BYTE kAttrCharShear = 0xA5;
constexpr BYTE kAttrCharBoldValue = 0xB1;
constexpr BYTE kOpText = 0xA8;
constexpr BYTE kOpSetCharAngle = 0x64;
constexpr BYTE kOpSetCharScale = 0x65;
constexpr BYTE kOpSetCharShear = 0x66;
constexpr BYTE kOpSetCharBoldValue = 0x7D;
constexpr DWORD kTextRop = 252;

struct Cp1252Entry {
    WORD unicode;
    WORD code;
};

// Sorted by `unicode`, because MapUnicodeToCp1252 searches it by halves; a new entry must go in
// its place, and the search's upper index of 34 must follow the entry count. Two inputs may share
// a code: U+008E and U+017D both give 0x8E.
constexpr Cp1252Entry kCp1252[35] = {
    {0x0080, 0x80}, {0x0081, 0x81}, {0x008D, 0x8D}, {0x008E, 0x8E}, {0x008F, 0x8F}, {0x0090, 0x90},
    {0x009D, 0x9D}, {0x009E, 0x9E}, {0x0152, 0x8C}, {0x0153, 0x9C}, {0x0160, 0x8A}, {0x0161, 0x9A},
    {0x0178, 0x9F}, {0x017D, 0x8E}, {0x017E, 0x9E}, {0x0192, 0x83}, {0x02C6, 0x88}, {0x02DC, 0x98},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201A, 0x82}, {0x201C, 0x93},
    {0x201D, 0x94}, {0x201E, 0x84}, {0x2020, 0x86}, {0x2021, 0x87}, {0x2022, 0x95}, {0x2026, 0x85},
    {0x2030, 0x89}, {0x2039, 0x8B}, {0x203A, 0x9B}, {0x20AC, 0x80}, {0x2122, 0x99},
};

// Copies the bit pattern instead of converting the value, so 1.0f becomes 0x3F800000; the writers
// then send it low byte first as a real32.
DWORD FloatBits(float f) {
    DWORD bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

bool IsWhite(COLORREF c) {
    return (c & 0xFFFFFF) == 0xFFFFFF;
}

// White as a band of the page's depth holds it: an RGB value on 24-bit
// bands, a palette index on 1-bit and 8-bit bands.
bool IsBandWhite(const PdevContext* pdev, ULONG colour) {
    // The index is tested before the palette is read, so an index past the table counts as not
    // white.
    switch (pdev->bandDepth) {
        case 1:
            return colour < 2 && pdev->palette2[colour] == 0xFFFFFF;
        case 8:
            return colour < 256 && pdev->palette256[colour] == 0xFFFFFF;
        default:
            return colour == 0xFFFFFF;
    }
}

// The bounds a glyph must touch to be printed.
RECTL VisibleBounds(PdevContext* pdev, CLIPOBJ* clip) {
    // A missing or trivial clip leaves the whole printable area as the bound, with its top left
    // corner at 0, 0.
    if (clip && clip->iDComplexity != DC_TRIVIAL) return clip->rclBounds;
    const RECTL& a = pdev->printableArea;
    // The area counts 25400 units to the inch and the quality is dots per inch, so a width of
    // 210000 at 600 gives 4960.6, cut to 4960 pixels.
    const double q = pdev->devmode.dm.dmPrintQuality;
    return RECTL{0, 0, LONG((a.right - a.left) * q / 25400.0),
                 LONG((a.bottom - a.top) * q / 25400.0)};
}

// Sets each entry's visibility to 0 when the engine gives no bitmap to measure, 1 when the bitmap
// touches the bounds and 2 when it lies wholly outside. WriteTextRun skips just the 2s, so a glyph
// that cannot be measured is still printed.
void MarkVisibility(FONTOBJ* fo, CLIPOBJ* clip, PdevContext* pdev, ULONG count, GLYPHPOS* gp,
                    GlyphCodeEntry* codes) {
    const RECTL b = VisibleBounds(pdev, clip);
    LONG first = -1, last = -1;
    for (ULONG i = 0; i < count; ++i) {
        HGLYPH hg = gp[i].hg;
        GLYPHDATA* gd = nullptr;
        if (FONTOBJ_cGetGlyphs(fo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)) != 1 ||
            !gd || !gd->gdf.pgb) {
            codes[i].visibility = 0;
        } else {
            const GLYPHBITS* g = gd->gdf.pgb;
            // The sums are made in 64 bits, since a glyph position plus its origin can pass the
            // range of a LONG.
            const int64_t l = int64_t{gp[i].ptl.x} + g->ptlOrigin.x;
            const int64_t t = int64_t{gp[i].ptl.y} + g->ptlOrigin.y;
            const int64_t r = l + g->sizlBitmap.cx, bt = t + g->sizlBitmap.cy;
            // Right and bottom edges are exclusive on both sides. A glyph at x -10 with origin 2
            // and width 8 covers -8 to 0, so it is outside bounds that start at 0.
            const bool outside = r <= b.left || l >= b.right || bt <= b.top || t >= b.bottom;
            codes[i].visibility = outside ? 2 : 1;
        }
        if (codes[i].visibility != 2) {
            if (first < 0) first = LONG(i);
            last = LONG(i);
        }
    }
    // Only leading and trailing glyphs are dropped: one between two printed
    // glyphs carries the spacing to the next.
    for (LONG i = first + 1; first >= 0 && i < last; ++i)
        if (codes[i].visibility == 2) codes[i].visibility = 1;
}

struct Step {
    int64_t dx, dy;
};

bool FitsInt16(int64_t v) {
    return v >= -32768 && v <= 32767;
}

// Writes one TextData array and the spacing arrays of glyphs [from, to) of
// the collected ones, then Text.
BOOL SendText(PdevContext* pdev, const WORD* codes, const Step* steps, ULONG n) {
    // An empty run is a success that sends nothing; WriteTextRun relies on this when its last
    // glyph has already closed a run.
    if (n == 0) return TRUE;
    // One code of 256 or more makes the whole array two bytes wide, because the element type is
    // given once, in the array head.
    const bool wide = std::any_of(codes, codes + n, [](WORD c) { return c >= 256; });
    // The head is the array type, the uint16 tag of the length, then the length low byte first:
    // 300 codes are announced as 2C 01.
    BYTE head[4] = {BYTE(wide ? pxl::kUInt16Array : pxl::kUByteArray), pxl::kUInt16, BYTE(n),
                    BYTE(n >> 8)};
    if (!WriteSpoolBytes(pdev, head, sizeof head)) return FALSE;
    BYTE buf[512];
    DWORD used = 0;
    auto put = [&](int64_t v, bool two) -> bool {
        // Room for two bytes is kept even when one is written, so a 16-bit value is not split by
        // the buffer end.
        if (used + 2 > sizeof buf) {
            if (!WriteSpoolBytes(pdev, buf, used)) return false;
            used = 0;
        }
        buf[used++] = BYTE(v);
        if (two) buf[used++] = BYTE(v >> 8);
        return true;
    };
    // The attribute bytes go straight to the spool, so buffered array data must be flushed first
    // or it would land behind its own attribute.
    auto flush = [&]() {
        const bool ok = used == 0 || WriteSpoolBytes(pdev, buf, used);
        used = 0;
        return ok;
    };
    for (ULONG i = 0; i < n; ++i)
        if (!put(codes[i], wide)) return FALSE;
    if (!flush() || !EmitBytes(pdev, 2, pxl::kAttrUByte, kAttrTextData)) return FALSE;
    // A single glyph has nothing after it to space, so neither spacing array is sent. Otherwise an
    // array has as many entries as there are codes, the last glyph's step included.
    if (n > 1) {
        for (int axis = 0; axis < 2; ++axis) {
            auto value = [&](ULONG i) { return axis == 0 ? steps[i].dx : steps[i].dy; };
            bool any = false, negative = false, big = false;
            for (ULONG i = 0; i < n; ++i) {
                const int64_t v = value(i);
                any |= v != 0;
                negative |= v < 0;
                big |= v > 255 || v < -255;
            }
            // An axis whose steps are all zero is left out, so a horizontal line of text carries
            // no y array.
            if (!any) continue;
            // One type has to hold the whole axis. Steps of 12 and 40 go as bytes, 12 and 300 as
            // uint16, 12 and -1 as sint16. The caller has already limited each step to the sint16
            // range, so the signed choice also holds the large positive ones.
            const BYTE type =
                negative ? kSInt16Array : (big ? pxl::kUInt16Array : pxl::kUByteArray);
            const bool two = type != pxl::kUByteArray;
            BYTE h[4] = {type, pxl::kUInt16, BYTE(n), BYTE(n >> 8)};
            if (!WriteSpoolBytes(pdev, h, sizeof h)) return FALSE;
            for (ULONG i = 0; i < n; ++i)
                if (!put(value(i), two)) return FALSE;
            if (!flush() ||
                !EmitBytes(pdev, 2, pxl::kAttrUByte, axis == 0 ? kAttrXSpacing : kAttrYSpacing))
                return FALSE;
        }
    }
    return EmitBytes(pdev, 1, kOpText);
}

// The casts keep the low 16 bits of each coordinate, so a caller must test the range first, as
// WriteTextRun does with FitsInt16.
BOOL SetCursor(PdevContext* pdev, LONG x, LONG y) {
    Writer w(pdev);
    w.Byte(pxl::kSInt16Xy).Le16(int16_t(x)).Le16(int16_t(y)).Attr(pxl::attr::kPoint);
    w.Op(pxl::op::kSetCursor);
    return w.Send();
}

// An exact comparison is enough: it tests a value against the one last sent, and a tiny difference
// just costs a repeated command.
bool SameFloat(float a, float b) {
    return a == b;
}

}  // namespace

// Codes below 0x100 outside 0x80 to 0x9F stand for themselves; the rest are searched by halves,
// and one that is not in the table comes back unchanged. U+20AC is found by probing entries 17,
// 26, 30, 32 and 33, and gives 0x80.
WORD MapUnicodeToCp1252(WORD c) {
    if (c < 0x100 && (c < 0x80 || c > 0x9F)) return c;
    int low = 0, high = 34;
    while (low <= high) {
        const int mid = (low + high) / 2;
        if (kCp1252[mid].unicode == c) return kCp1252[mid].code;
        if (kCp1252[mid].unicode < c) {
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return c;
}

// Gives the number the text operator will carry for one glyph: a glyph index taken from the
// string, a character code for a resident font, or the glyph handle for a downloaded one. The
// run's text mode must be settled before this is called.
WORD MapGlyphToCode(const TextRunState* run, const GLYPHPOS* gp, WORD unicode) {
    if (run->accel & SO_GLYPHINDEX_TEXTOUT) return unicode;
    if (run->textMode == kTextModeResident) {
        // Only a symbol character set moves the private-use codes down.
        const bool symbol = run->ifiMetrics && run->ifiMetrics->jWinCharSet == SYMBOL_CHARSET;
        // The 16-bit cast drops the carry: 0xF041 + 0x1000 is 0x10041, which becomes 0x41.
        if (symbol && unicode >= 0xF000) return WORD(unicode + 0x1000);
        return MapUnicodeToCp1252(unicode);
    }
    const HGLYPH hg = gp ? gp->hg : 0;
    // A handle too large for 16 bits is treated like a zero one, and the font's cmap is then asked
    // for the glyph of the Unicode character. If that fails as well, the code stays 0.
    WORD code = hg <= 0xFFFF ? WORD(hg) : 0;
    uint16_t glyph = 0;
    if (code == 0 && !run->font.cmap.empty() && CmapLookup(unicode, run->font.cmap, &glyph))
        code = glyph;
    return code;
}

// Turns glyph positions into a cursor and relative steps, with as few Text operators as the 16-bit
// fields allow. The codes and visibility marks must already be filled in. Font, colour and
// character attributes must have been sent too, since the text prints with the state in force.
BOOL WriteTextRun(PdevContext* pdev, STROBJ* str, ULONG count, const GLYPHPOS* glyphs,
                  const GlyphCodeEntry* codes) {
    if (!glyphs || !codes) return FALSE;
    if (count == 0) return TRUE;
    if (glyphs[0].ptl.x < 0 || glyphs[0].ptl.y < 0)
        if (!SetCursor(pdev, 0, 0)) return FALSE;
    auto position = [&](ULONG i) -> POINTL {
        // With a fixed increment the positions are worked out from the first glyph of the batch
        // instead of read from each entry. From x 100 with an increment of 12, the glyph at index
        // 3 stands at 136, or at 64 when the string is reversed.
        if (!str || str->ulCharInc == 0) return glyphs[i].ptl;
        int64_t step = str->ulCharInc;
        if (str->flAccel & SO_REVERSED) step = -step;
        const int64_t d = step * i;
        const bool vertical = (str->flAccel & SO_VERTICAL) != 0;
        const int64_t x = glyphs[0].ptl.x + (vertical ? 0 : d);
        const int64_t y = glyphs[0].ptl.y + (vertical ? d : 0);
        return POINTL{LONG(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                      LONG(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX))};
    };
    auto* runCodes = static_cast<WORD*>(GlobalAlloc(GPTR, count * sizeof(WORD)));
    auto* steps = static_cast<Step*>(GlobalAlloc(GPTR, count * sizeof(Step)));
    BOOL ok = runCodes && steps;
    ULONG n = 0;
    // A cursor or a step that its 16-bit field cannot hold ends the run; the
    // next glyph starts a run of its own at its own position.
    for (ULONG i = 0; ok && i < count; ++i) {
        // MarkVisibility leaves these marks just at the two ends, so skipping them loses no step
        // between printed glyphs.
        if (codes[i].visibility == 2) continue;
        const POINTL at = position(i);
        if (n == 0) {
            // A glyph whose start the cursor cannot express is dropped, and the next one is tried
            // as the start of the run.
            if (!FitsInt16(at.x) || !FitsInt16(at.y)) continue;
            if (!SetCursor(pdev, at.x, at.y)) ok = FALSE;
        }
        Step s{0, 0};
        if (i + 1 < count) {
            const POINTL next = position(i + 1);
            s = Step{int64_t{next.x} - at.x, int64_t{next.y} - at.y};
        }
        // Glyphs at x -20000 and 20000 each fit a cursor, but the step of 40000 between them does
        // not. The first is sent with a step of 0 and closes its run; the second opens a new one
        // with its own cursor.
        const bool fits = FitsInt16(s.dx) && FitsInt16(s.dy);
        runCodes[n] = codes[i].code;
        steps[n] = fits ? s : Step{0, 0};
        ++n;
        if (!fits) {
            ok = ok && SendText(pdev, runCodes, steps, n);
            n = 0;
        }
    }
    if (ok) ok = SendText(pdev, runCodes, steps, n);
    if (runCodes) GlobalFree(runCodes);
    if (steps) GlobalFree(steps);
    return ok;
}

// Angle of a vector in degrees, counted from positive x towards positive y; false for a zero
// vector. The sine |y| / r is looked up in a table of whole degrees, interpolated, and moved to
// its quadrant by the signs. Since r is rounded up, short vectors lose precision: (100, 100) has r
// 142 and gives about 44.8 instead of 45, so callers should pass long ones.
bool VectorAngle(LONG x, LONG y, float* degrees) {
    const LONG r = CeilHypot(x, y);
    if (r == 0) return false;
    // Sine of every whole degree to four decimals, made once.
    static const std::array<float, 91> table = [] {
        std::array<float, 91> t{};
        for (int d = 0; d <= 90; ++d)
            t[size_t(d)] = float(std::round(std::sin(d * M_PI / 180.0) * 10000.0) / 10000.0);
        return t;
    }();
    const double s = std::min(1.0, std::fabs(double(y)) / r);
    // The loop keeps table[lo] <= s and ends with lo and hi one degree apart. A sine of 1 ends at
    // 89 and 90, and the interpolation below brings it to 90.
    int lo = 0, hi = 90;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (table[mid] <= s) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    double a = lo;
    if (table[hi] > table[lo]) a += (s - table[lo]) / (table[hi] - table[lo]);
    a = std::min(90.0, std::max(0.0, a));
    double result;
    // The comparisons place the axes as well as the quadrants: (0, 5) falls in the second case and
    // gives 90, (-5, 0) in the third and gives 180, (0, -5) in the last and gives 270.
    if (y >= 0 && x > 0) {
        result = a;
    } else if (y > 0 && x <= 0) {
        result = 180 - a;
    } else if (x < 0 && y <= 0) {
        result = a + 180;
    } else {
        result = 360 - a;
    }
    *degrees = float(result);
    return true;
}

// Splits the engine's font transform into rotation, horizontal scale, shear and mirroring, by
// measuring where the two axis vectors land. `out` is written on success alone, so a caller must
// not use it after false.
bool GetFontTransform(FONTOBJ* fo, FontTransform* out) {
    FontTransform t{0, 1, 1, 0, 0, 1, 1};
    if (fo->flFontType & FO_SIM_ITALIC) t.shearX = 0.309017f;
    XFORMOBJ* xo = FONTOBJ_pxoGetXform(fo);
    if (!xo) return false;
    // Long vectors are used because the transform returns whole numbers; 10000 units leave enough
    // digits for the angles and the length ratio.
    POINTL in[2] = {{10000, 0}, {0, 10000}}, vx[2] = {};
    if (!XFORMOBJ_bApplyXform(xo, XF_LTOL, 2, in, vx)) return false;
    const LONG lx = CeilHypot(vx[0].x, vx[0].y);
    LONG ly = CeilHypot(vx[1].x, vx[1].y);
    float ax = 0, ay = 0;
    if (ly == 0 || !VectorAngle(vx[0].x, vx[0].y, &ax) || !VectorAngle(vx[1].x, vx[1].y, &ay))
        return false;
    // The angle from the transformed x axis to the transformed y axis, brought into 0 to 360.
    // About 90 means no skew and no mirroring, and the block below is skipped.
    float e = ay - ax;
    if (e < 0) e += 360;
    if (std::fabs(e - 90) > 0.1f) {
        // More than half a turn between the axes means one of them is flipped. The flip is given
        // to x, and the angle is reduced to its unmirrored value: 270 becomes 90, which then
        // yields practically no shear.
        if (e - 180 > 0.1f) {
            t.mirrorX = -1;
            ax = 180 - ax;
            if (ax < 0) ax += 360;
            e -= 180;
        }
        const float se = SineDegrees(e);
        if (e > 0.1f && se != 0) {
            // The upright height of a slanted y axis is its length times the sine. At 60 degrees a
            // length of 1000 becomes 866 and the shear is -0.5 / 0.866, about -0.577; it replaces
            // a shear set for simulated italic.
            ly = LONG(se * ly);
            t.shearX = -CosineDegrees(e) / se;
        }
    }
    // Tested a second time because the cut to a whole number above can turn a short, strongly
    // slanted axis into 0, and the scale below divides by it.
    if (ly == 0) return false;
    // The direction of turning is reversed here, so 30 becomes 330. Zero stays 0 instead of
    // becoming 360, which WriteCharAttributes would treat as a different angle.
    t.angle = ax != 0 ? 360 - ax : 0;
    // The height carries the font size, so just the ratio of width to height is left for the
    // scale. A width of 500 and a height of 1000 give 0.5.
    t.scaleX = lx != ly ? float(lx) / float(ly) : 1;
    if (t.mirrorX == -1 && t.angle != 0) t.angle = 360 - t.angle;
    *out = t;
    return true;
}

// Sends shear, scale and angle as a group, or nothing if all three flags are set and all values
// match the last ones sent. Mirroring has no command of its own: it travels as the sign of the
// scale, so a mirrored 0.5 goes out as -0.5.
BOOL WriteCharAttributes(PdevContext* pdev, const FontTransform& t) {
    const float sx = t.mirrorX * t.scaleX, sy = t.mirrorY * t.scaleY;
    const DWORD all = kPdlCharAngle | kPdlCharScale | kPdlCharShear;
    if ((pdev->pdlTextFlags & all) == all && SameFloat(pdev->pdlCharAngle, t.angle) &&
        SameFloat(pdev->pdlCharScale[0], sx) && SameFloat(pdev->pdlCharScale[1], sy) &&
        SameFloat(pdev->pdlCharShear[0], t.shearX) && SameFloat(pdev->pdlCharShear[1], t.shearY))
        return TRUE;
    // CharShear is a real32 pair even when both are 0: a ubyte pair is a
    // data type the attribute does not take.
    Writer shear(pdev);
    shear.Byte(kReal32Xy).Le32(FloatBits(t.shearX)).Le32(FloatBits(t.shearY));
    shear.Attr(kAttrCharShear).Op(kOpSetCharShear);
    if (!shear.Send()) return FALSE;
    Writer scale(pdev);
    scale.Byte(kReal32Xy).Le32(FloatBits(sx)).Le32(FloatBits(sy));
    scale.Attr(kAttrCharScale).Op(kOpSetCharScale);
    if (!scale.Send()) return FALSE;
    Writer angle(pdev);
    if (t.angle == 0) {
        angle.Byte(pxl::kSInt16).Byte(0).Byte(0);
    } else {
        angle.Byte(kReal32).Le32(FloatBits(t.angle));
    }
    angle.Attr(kAttrCharAngle).Op(kOpSetCharAngle);
    if (!angle.Send()) return FALSE;
    pdev->pdlCharShear[0] = t.shearX;
    pdev->pdlCharShear[1] = t.shearY;
    pdev->pdlCharScale[0] = sx;
    pdev->pdlCharScale[1] = sy;
    pdev->pdlCharAngle = t.angle;
    pdev->pdlTextFlags |= all;
    return TRUE;
}

BOOL WriteCharBoldValue(PdevContext* pdev, float value) {
    // The flag tells a value that was sent from a field that merely holds a number, so the first
    // value goes out even if it equals the field.
    if ((pdev->pdlTextFlags & kPdlCharBold) && SameFloat(pdev->pdlCharBold, value)) return TRUE;
    Writer w(pdev);
    w.Byte(kReal32).Le32(FloatBits(value)).Attr(kAttrCharBoldValue).Op(kOpSetCharBoldValue);
    if (!w.Send()) return FALSE;
    pdev->pdlCharBold = value;
    pdev->pdlTextFlags |= kPdlCharBold;
    return TRUE;
}

BOOL SetTextColorAndState(PdevContext* pdev, BRUSHOBJ* fore) {
    // A brush colour of 0xFFFFFFFF marks a brush with no solid colour; text drawn with one, or
    // with no brush, comes out black.
    COLORREF colour = fore && fore->iSolidColor != 0xFFFFFFFF ? fore->iSolidColor : 0;
    const PrivateDevmode& p = Priv(pdev);
    // White is exempt, or white lettering on a dark ground would turn black and disappear.
    if ((p.modelFeatures2 & MF2_TEXT_AS_BLACK) && p.textAsBlack && !IsWhite(colour)) colour = 0;
    if (!SetBrushColor(pdev, colour)) return FALSE;
    // PCL XL mode 0 is opaque and 1 transparent. The transparent source keeps the clear bits of a
    // glyph image from covering what is already on the page.
    if (pdev->pdlPatternTxMode != 0) {
        Writer w(pdev);
        w.UByte(0).Attr(pxl::attr::kTxMode).Op(pxl::op::kSetPatternTxMode);
        if (!w.Send()) return FALSE;
        pdev->pdlPatternTxMode = 0;
    }
    if (pdev->pdlSourceTxMode != 1) {
        Writer w(pdev);
        w.UByte(1).Attr(pxl::attr::kTxMode).Op(pxl::op::kSetSourceTxMode);
        if (!w.Send()) return FALSE;
        pdev->pdlSourceTxMode = 1;
    }
    return WriteRop(pdev, kTextRop);
}

// Reads the tables of the TrueType file behind the font and may lower the text mode from outline
// to bitmap, so the mode must be chosen before the call and read again after it. The other modes
// are kept whatever the file holds.
void OpenRunFont(FONTOBJ* fo, TextRunState* run) {
    ULONG size = 0;
    const auto* file = static_cast<const BYTE*>(FONTOBJ_pvTrueTypeFontFile(fo, &size));
    run->trueTypeFile = file;
    run->trueTypeSize = size;
    if (file && size) {
        TtFontIdentity id;
        // The PANOSE digits are part of the identity used to find the font within the file, which
        // may be a collection; without metrics they stay at their defaults.
        if (run->ifiMetrics) {
            const PANOSE& pn = run->ifiMetrics->panose;
            id.panose = {pn.bFamilyType, pn.bSerifStyle,      pn.bWeight,   pn.bProportion,
                         pn.bContrast,   pn.bStrokeVariation, pn.bArmStyle, pn.bLetterform,
                         pn.bMidline,    pn.bXHeight};
        }
        const TtBytes bytes(file, size);
        run->isCollection = IsTrueTypeCollection(bytes) ? 1 : 0;
        run->fontOpen = OpenTrueTypeFile(bytes, id, nullptr, &run->font).ok();
        // A failed open may have filled some tables; clearing them lets later code rely on an
        // empty span meaning that the table is absent.
        if (!run->fontOpen) run->font = TtFont{};
    }
    // An outline download needs these four tables. A font with no file ends here too, because its
    // `fontOpen` is still false.
    if (run->textMode == kTextModeOutline &&
        (!run->fontOpen || run->font.cmap.empty() || run->font.head.empty() ||
         run->font.maxp.empty() || run->font.glyf.empty()))
        run->textMode = kTextModeBitmap;
}

namespace {

bool InGlyphSet(const FD_GLYPHSET* set, WCHAR c) {
    if (!set) return false;
    for (ULONG i = 0; i < set->cRuns; ++i) {
        const WCRUN& r = set->awcrun[i];
        // The end of the run is computed as a ULONG, since a run from 0xFFF0 with 16 characters
        // ends at 0x10000, which would wrap to 0 in a WCHAR.
        if (c >= r.wcLow && ULONG(c) < ULONG(r.wcLow) + r.cGlyphs) return true;
    }
    return false;
}

// The symbol set of a printer font decides which text it can print.
WORD SymbolSetClass(WORD symbolSet) {
    // The results are the same bits ClassifyTextCharset returns, so the two can be combined with a
    // bitwise and. An unlisted set gives 0 and fails the filter for any text.
    switch (symbolSet) {
        case 14:
        case 53:
        case 78:
        case 174:
        case 277:
        case 341:
        case 373:
        case 405:
        case 590:
        case 629:
            return 1;
        case 114:
        case 306:
        case 334:
            return 2;
        case 460:
        case 621:
        case 18540:
            return 4;
        default:
            return 0;
    }
}

// A name field that may lack its zero, as a string of at most `size` - 1
// characters.
void CopyField(char* out, const char* field, size_t size) {
    size_t n = 0;
    while (n + 1 < size && field[n]) ++n;
    std::memcpy(out, field, n);
    out[n] = 0;
}

}  // namespace

// Returns a mask of the symbol set classes that can print the whole string: 1 Latin, 2 Cyrillic, 4
// symbol. Plain ASCII found in both glyph sets gives 3, one Cyrillic letter reduces that to 2, and
// a Cyrillic letter next to an accented Latin one gives 0, which makes MatchResidentFont refuse.
WORD ClassifyTextCharset(PdevContext*, STROBJ* str, TextRunState* run) {
    if (run->ifiMetrics && run->ifiMetrics->jWinCharSet == SYMBOL_CHARSET) return 4;
    if (!str || !str->pwszOrg || str->cGlyphs == 0) return 0;
    bool latin = true, cyrillic = true;
    for (ULONG i = 0; i < str->cGlyphs; ++i) {
        const WCHAR c = str->pwszOrg[i];
        const bool c1 = c >= 0x80 && c <= 0x9F;
        latin = latin && c <= 0xFF && !c1 && InGlyphSet(WesternGlyphSet(), c);
        cyrillic = cyrillic && (c < 0x80 || (c >= 0x400 && c <= 0x4FF)) && !c1 &&
                   InGlyphSet(CyrillicGlyphSet(), c);
    }
    return WORD((latin ? 1 : 0) | (cyrillic ? 2 : 0));
}

// Finds a printer font for a face name, first through the substitution table and then by exact,
// case-sensitive name. `out` is filled only when a font is found.
BOOL MatchResidentFont(PdevContext* pdev, const WCHAR* face, WORD classBits, DeviceFontEntry* out) {
    if (!out || !classBits || !face) return FALSE;
    char name[64] = {};
    ToAnsi(name, face, 64);
    name[63] = 0;
    bool filter = true;
    for (DWORD i = 0; pdev->fontSubstitutions && i < pdev->fontSubstitutionCount; ++i) {
        // Entries lie back to back at a fixed size, with the face name in the first 64 bytes and
        // the name that replaces it in the next 64. The first match ends the search, so a
        // substitute is not itself substituted.
        const char* entry = reinterpret_cast<const char*>(pdev->fontSubstitutions) +
                            size_t(i) * kFontSubstitutionSize;
        char first[64];
        CopyField(first, entry, 64);
        if (std::strcmp(first, name) != 0) continue;
        CopyField(name, entry + 64, 64);
        // A font named by the substitution table is accepted whatever its symbol set; the class
        // filter applies to fonts found under their own name.
        filter = false;
        break;
    }
    for (DWORD i = 0; pdev->deviceFonts && i < pdev->deviceFontCount; ++i) {
        const DeviceFontEntry& f = pdev->deviceFonts[i];
        if (filter && !(SymbolSetClass(f.id) & classBits)) continue;
        char resident[64];
        CopyField(resident, f.name, sizeof f.name);
        if (std::strcmp(resident, name) != 0) continue;
        *out = f;
        out->name[sizeof out->name - 1] = 0;
        out->alias[sizeof out->alias - 1] = 0;
        return TRUE;
    }
    return FALSE;
}

namespace {

// Prints with a font the printer already holds. The codes sent are characters, so the run fails
// without its Unicode string.
BOOL WriteResidentFontText(PdevContext* pdev, STROBJ* str, FONTOBJ* fo, BRUSHOBJ* fore,
                           TextRunState* run, ULONG count, GLYPHPOS* glyphs, const WCHAR* unicode) {
    if (!run->fontOpen || run->font.hmtx.empty() || !unicode) return FALSE;
    for (ULONG i = 0; i < count; ++i)
        run->glyphCodes[i].code = MapGlyphToCode(run, &glyphs[i], WORD(unicode[i]));
    FontTransform t{};
    if (!GetFontTransform(fo, &t) || !WriteCharAttributes(pdev, t)) return FALSE;
    if (!WriteCharBoldValue(pdev, (fo->flFontType & FO_SIM_BOLD) ? 0.015f : 0.0f)) return FALSE;
    if (!SetTextColorAndState(pdev, fore)) return FALSE;
    XFORML m{};
    const LONG size = GetFontTransformScale(pdev, fo, &m);
    if (size < 0) return FALSE;
    if (!SelectFont(pdev, nullptr, run->residentFontRecord.alias, size, run->residentFontRecord.id))
        return FALSE;
    return WriteTextRun(pdev, str, count, glyphs, run->glyphCodes);
}

// The palette of a glyph's 1-bit rows: a clear bit is white paper, which the
// transparent source leaves alone, a set bit black, where the text rop puts
// the brush. An indexed image is read through a palette, 1-bit ones too.
constexpr DWORD kGlyphPalette[2] = {0xFFFFFF, 0x000000};

// One glyph as a 1-bit image, after the glyph palette's colour space unless
// *paletteSent says the run sent it already. 1 sent, 0 nothing to send, -1
// write failure.
int WriteGlyphImage(PdevContext* pdev, FONTOBJ* fo, const GLYPHPOS* gp, CLIPOBJ* clip,
                    bool* paletteSent) {
    const BYTE mode =
        pdev->pdlVersion == 0x20001 ? pxl::kCompressDeltaRow : pxl::kCompressRunLength;
    HGLYPH hg = gp->hg;
    GLYPHDATA* gd = nullptr;
    if (FONTOBJ_cGetGlyphs(fo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)) != 1 || !gd ||
        !gd->gdf.pgb)
        return 0;
    const GLYPHBITS* gb = gd->gdf.pgb;
    const LONG cx = gb->sizlBitmap.cx, cy = gb->sizlBitmap.cy;
    if (cx <= 0 || cy <= 0) return 0;
    // The bitmap origin is relative to the glyph position, so the sum is the bitmap's top left
    // corner on the page; `l`, `t`, `r` and `b` then shrink to the part inside the clip.
    const int64_t x0 = int64_t{gp->ptl.x} + gb->ptlOrigin.x;
    const int64_t y0 = int64_t{gp->ptl.y} + gb->ptlOrigin.y;
    int64_t l = x0, t = y0, r = x0 + cx, b = y0 + cy;
    if (clip && clip->iDComplexity != DC_TRIVIAL) {
        l = std::max<int64_t>(l, clip->rclBounds.left);
        t = std::max<int64_t>(t, clip->rclBounds.top);
        r = std::min<int64_t>(r, clip->rclBounds.right);
        b = std::min<int64_t>(b, clip->rclBounds.bottom);
    }
    if (l >= r || t >= b || !FitsInt16(l) || !FitsInt16(t)) return 0;
    const LONG w = LONG(r - l), h = LONG(b - t);
    if (!IsImageOnPage(pdev, POINTL{LONG(l), LONG(t)}, w, h)) return 0;

    // Rows: the clipped part of the glyph's rows, moved to the clip's left
    // edge, read within the glyph's own row bytes, the rest zero.
    const DWORD srcBytes = DWORD(cx + 7) / 8;
    const DWORD rowBytes = DWORD((w + 31) / 8) & ~3u;
    const LONG shift = LONG(l - x0);
    BYTE* row = static_cast<BYTE*>(GlobalAlloc(GPTR, rowBytes));
    BYTE* seed = static_cast<BYTE*>(GlobalAlloc(GPTR, rowBytes));
    BYTE* out = static_cast<BYTE*>(GlobalAlloc(GPTR, CompressBound(rowBytes)));
    // A failed allocation falls through to the common exit, where the buffers that do exist are
    // freed.
    int result = row && seed && out ? 1 : -1;
    auto makeRow = [&](LONG y) {
        const BYTE* src = gb->aj + size_t(y - y0) * srcBytes;
        std::memset(row, 0, rowBytes);
        // Bits are copied singly because the clip can start at any column. With `shift` 5, source
        // bit 5 of the first byte becomes output bit 0, counted from the high end.
        for (LONG i = 0; i < w; ++i) {
            const LONG sx = shift + i;
            if ((src[sx / 8] >> (7 - sx % 8)) & 1) row[i / 8] |= BYTE(0x80 >> (i % 8));
        }
    };
    // Two passes: the first only counts the bytes the embedded data announces.
    uint64_t total = 0;
    for (int pass = 0; pass < 2 && result == 1; ++pass) {
        if (pass == 1) {
            // Sent in the second pass, so a glyph that was rejected or could not be compressed
            // does not leave a palette behind.
            if (!*paletteSent) {
                if (!WritePaletteColorSpace(pdev, kGlyphPalette, 2, 1)) {
                    result = -1;
                    break;
                }
                *paletteSent = true;
            }
            // The later tests override the earlier ones: 200, 100 goes as bytes, 300, 100 as
            // uint16, and -3, 300 as sint16 because the sign has to survive.
            BYTE tag = pxl::kUByteXy;
            if (l > 255 || t > 255) tag = pxl::kUInt16Xy;
            if (l < 0 || t < 0) tag = pxl::kSInt16Xy;
            Writer w1(pdev);
            w1.Xy(tag, LONG(l), LONG(t)).Attr(pxl::attr::kPoint).Op(pxl::op::kSetCursor);
            w1.UByte(1)
                .Attr(pxl::attr::kColorMapping)
                .UByte(pxl::kDepth1)
                .Attr(pxl::attr::kColorDepth);
            w1.UInt16(w).Attr(pxl::attr::kSourceWidth).UInt16(h).Attr(pxl::attr::kSourceHeight);
            w1.UInt16Xy(w, h).Attr(pxl::attr::kDestinationSize).Op(pxl::op::kBeginImage);
            w1.UInt16(0).Attr(pxl::attr::kStartLine).UInt16(h).Attr(pxl::attr::kBlockHeight);
            w1.UByte(mode).Attr(pxl::attr::kCompressMode).Op(pxl::op::kReadImage);
            w1.EmbeddedLength(DWORD(total));
            if (total > 0xFFFFFFFFu || !w1.Send()) result = -1;
        }
        // Both passes must produce the same bytes, or the length announced would not match the
        // data. Clearing the seed makes each start from the same blank previous row.
        std::memset(seed, 0, rowBytes);
        for (int64_t y = t; y < b && result == 1; ++y) {
            makeRow(LONG(y));
            int n = 0;
            if (mode == pxl::kCompressDeltaRow) {
                if (!CompressDeltaRow(row, seed, out, rowBytes, &n)) result = -1;
            } else {
                CompressRunLength(row, out, rowBytes, &n);
            }
            if (result != 1) break;
            if (pass == 0) {
                total += DWORD(n);
            } else if (n > 0 && !WriteSpoolBytes(pdev, out, DWORD(n))) {
                result = -1;
            }
        }
    }
    if (result == 1 && !EmitBytes(pdev, 1, pxl::op::kEndImage)) result = -1;
    if (row) GlobalFree(row);
    if (seed) GlobalFree(seed);
    if (out) GlobalFree(out);
    return result;
}

BOOL WriteGlyphImages(PdevContext* pdev, FONTOBJ* fo, BRUSHOBJ* fore, ULONG count, GLYPHPOS* glyphs,
                      CLIPOBJ* clip) {
    if (!glyphs) return FALSE;
    SetTextColorAndState(pdev, fore);
    // One palette serves the run's glyphs; the page's own colour space (no
    // palette) comes back after them.
    bool paletteSent = false;
    for (ULONG i = 0; i < count; ++i) WriteGlyphImage(pdev, fo, &glyphs[i], clip, &paletteSent);
    if (paletteSent) RestorePageColorSpace(pdev);
    return TRUE;
}

// Prints with a font downloaded to the printer. The header comes first so that a record exists,
// then the characters, then the state, then the text. From here the record's `outlineFont`, not
// the run's text mode, decides how the font is treated.
BOOL WriteTrueTypeText(PdevContext* pdev, STROBJ* str, FONTOBJ* fo, BRUSHOBJ* fore,
                       TextRunState* run, ULONG count, GLYPHPOS* glyphs, const WCHAR* unicode) {
    if (!DownloadFontHeader(pdev, fo, run, count)) return FALSE;
    FontDownloadRecord* rec = FindFontDownload(pdev, run, fo);
    if (!rec) return FALSE;
    for (ULONG i = 0; i < count; ++i)
        run->glyphCodes[i].code = MapGlyphToCode(run, &glyphs[i], unicode ? WORD(unicode[i]) : 0);
    if (!rec->outlineFont || unicode)
        if (!DownloadRunCharacters(pdev, fo, run, count, glyphs, run->glyphCodes)) return FALSE;
    if (!SetTextColorAndState(pdev, fore)) return FALSE;
    // A bitmap font's glyphs already have rotation, scale and bold in their pixels, so the neutral
    // transform is sent for them. Sending it also clears what an earlier outline run may have left
    // set.
    FontTransform t{0, 1, 1, 0, 0, 1, 1};
    if (rec->outlineFont && !GetFontTransform(fo, &t)) return FALSE;
    if (!WriteCharAttributes(pdev, t)) return FALSE;
    const bool bold = rec->outlineFont && (fo->flFontType & FO_SIM_BOLD);
    if (!WriteCharBoldValue(pdev, bold ? 0.015f : 0.0f)) return FALSE;
    XFORML m{};
    const LONG size = GetFontTransformScale(pdev, fo, &m);
    if (size < 0) return FALSE;
    if (!SelectFont(pdev, rec, nullptr, size, 0)) return FALSE;
    if (rec->outlineFont && !unicode) return FALSE;
    return WriteTextRun(pdev, str, count, glyphs, run->glyphCodes);
}

BOOL WriteGlyphRun(PdevContext* pdev, STROBJ* str, FONTOBJ* fo, BRUSHOBJ* fore, TextRunState* run,
                   ULONG count, GLYPHPOS* glyphs, const WCHAR* unicode, CLIPOBJ* clip) {
    if (!glyphs) return FALSE;
    if (count == 0) return TRUE;
    // The array belongs to this batch alone: it is zeroed here, filled with visibility marks and
    // later codes, and freed below whatever the result, so the pointer in `run` is null between
    // batches.
    run->glyphCodes =
        static_cast<GlyphCodeEntry*>(GlobalAlloc(GPTR, count * sizeof(GlyphCodeEntry)));
    if (!run->glyphCodes) return FALSE;
    MarkVisibility(fo, clip, pdev, count, glyphs, run->glyphCodes);
    const BOOL ok = run->textMode == kTextModeImage
                        ? WriteGlyphImages(pdev, fo, fore, count, glyphs, clip)
                    : run->textMode == kTextModeResident
                        ? WriteResidentFontText(pdev, str, fo, fore, run, count, glyphs, unicode)
                        : WriteTrueTypeText(pdev, str, fo, fore, run, count, glyphs, unicode);
    GlobalFree(run->glyphCodes);
    run->glyphCodes = nullptr;
    return ok;
}

BOOL FillSolid(PdevContext* pdev, const RECTL& r, COLORREF colour) {
    return FillRectWithSolidBrush(pdev, &r, colour, 0xF0, FALSE) >= 0;
}

// Draws one text call as printer commands. The order matters: clip, then the opaque background,
// then the glyphs on top of it, then the extra rectangles in the text colour. A failing step ends
// the call, and what was already sent stays in the stream.
BOOL VectorTextOut(PdevContext* pdev, SURFOBJ* so, STROBJ* str, FONTOBJ* fo, CLIPOBJ* clip,
                   RECTL* extra, RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* org) {
    TextRunState run{};
    run.accel = str->flAccel;
    run.fontFace = fo->iFace;
    run.ifiMetrics = FONTOBJ_pifi(fo);
    if (!run.ifiMetrics) return FALSE;
    // Device fonts are never enumerated to the engine: none can arrive here.
    if (fo->flFontType & FO_TYPE_DEVICE) return FALSE;
    const IFIMETRICS* ifi = run.ifiMetrics;
    // The name is reached through an offset, so the offset is checked against the size of the
    // metrics, and the copy below stops at their end even if no zero is found. With 400 bytes and
    // an offset of 300 at most 50 characters are read.
    const WCHAR* face = ifi->dpwszFaceName > 0 && DWORD(ifi->dpwszFaceName) < ifi->cjThis
                            ? reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) +
                                                             ifi->dpwszFaceName)
                            : nullptr;
    WCHAR faceName[64] = {};
    if (face) {
        const size_t room = (ifi->cjThis - DWORD(ifi->dpwszFaceName)) / sizeof(WCHAR);
        for (size_t i = 0; i < 63 && i < room && face[i]; ++i) faceName[i] = face[i];
    }
    // A string of glyph indices cannot use a printer font, whose codes are characters; the engine
    // can also forbid the substitution itself.
    if (faceName[0] &&
        !(str->flAccel & (SO_DO_NOT_SUBSTITUTE_DEVICE_FONT | SO_GLYPHINDEX_TEXTOUT)) &&
        MatchResidentFont(pdev, faceName, ClassifyTextCharset(pdev, str, &run),
                          &run.residentFontRecord)) {
        run.residentFont = 1;
        run.textMode = kTextModeResident;
    } else {
        // The image bit wins over the bitmap bit, so a value of 6 prints images; with neither bit
        // set the text goes as outlines.
        const WORD mode = Priv(pdev).trueTypeMode;
        run.textMode = (mode & 0x4)   ? kTextModeImage
                       : (mode & 0x2) ? kTextModeBitmap
                                      : kTextModeOutline;
        if (run.textMode == kTextModeOutline && (fo->flFontType & (FO_VERT_FACE | FO_SIM_BOLD)))
            run.textMode = kTextModeBitmap;
    }
    if ((fo->flFontType & FO_SIM_BOLD) && (fo->flFontType & FO_DBCS_FONT)) {
        run.boldSimulation = 1;
        XFORMOBJ* xo = FONTOBJ_pxoGetXform(fo);
        // The em height in device pixels divided by 84 and rounded is the bold offset: 420 pixels
        // give 5, 100 give 1, and 40 give 0.
        POINTL in{0, run.ifiMetrics->fwdUnitsPerEm}, v{};
        if (xo && XFORMOBJ_bApplyXform(xo, XF_LTOL, 1, &in, &v))
            run.boldOffset = LONG(CeilHypot(v.x, v.y) / 84.0 + 0.5);
    }
    // Must follow the choice of text mode, since it can replace outline by bitmap.
    OpenRunFont(fo, &run);

    if (!SelectClip(pdev, clip)) return FALSE;
    if (opaque && back) {
        if (back->iSolidColor == 0xFFFFFFFF) {
            if (!FillRectWithPatternBrush(pdev, so, opaque, back, org, 0xF0, FALSE)) return FALSE;
        } else if (!FillSolid(pdev, *opaque, back->iSolidColor)) {
            return FALSE;
        }
    }
    if (str->pgp) {
        if (!WriteGlyphRun(pdev, str, fo, fore, &run, str->cGlyphs, str->pgp, str->pwszOrg, clip))
            return FALSE;
    } else {
        STROBJ_vEnumStart(str);
        // A batch holds just its own glyphs, while the string's characters are one array, so the
        // pointer moves on by the size of each batch to stay in step.
        const WCHAR* unicode = str->pwszOrg;
        BOOL more = TRUE;
        while (more) {
            ULONG n = 0;
            GLYPHPOS* gp = nullptr;
            more = STROBJ_bEnum(str, &n, &gp);
            if (n == 0) break;
            if (!WriteGlyphRun(pdev, str, fo, fore, &run, n, gp, unicode, clip)) return FALSE;
            if (unicode) unicode += n;
        }
    }
    const COLORREF ink = fore && fore->iSolidColor != 0xFFFFFFFF ? fore->iSolidColor : 0;
    // The engine ends this list with a rectangle whose four sides are all zero.
    for (RECTL* r = extra; r && (r->left | r->top | r->right | r->bottom); ++r)
        if (!FillSolid(pdev, *r, ink)) return FALSE;
    return TRUE;
}

// Moves every glyph of the string by (x, y).
void ShiftGlyphs(STROBJ* str, LONG x, LONG y) {
    // The positions are changed in place and the shifts add up, so a caller must undo its total
    // shift before handing the string back.
    auto shift = [&](GLYPHPOS* gp, ULONG n) {
        for (ULONG i = 0; i < n; ++i) {
            gp[i].ptl.x += x;
            gp[i].ptl.y += y;
        }
    };
    if (str->pgp) {
        shift(str->pgp, str->cGlyphs);
        return;
    }
    STROBJ_vEnumStart(str);
    BOOL more = TRUE;
    while (more) {
        ULONG n = 0;
        GLYPHPOS* gp = nullptr;
        more = STROBJ_bEnum(str, &n, &gp);
        if (n == 0 || !gp) break;
        shift(gp, n);
    }
}

// Rows a bold string reaches below or above its band are drawn again in the
// next band. The two overhangs stay below the band's height together, so that
// every band still moves down the page.
void RaiseBandOverhang(PdevContext* pdev, LONG dy) {
    // Index 0 holds the rows reached above a band and index 1 those below. Both only grow until
    // the loop cuts them, and are rounded up to 16: 5 rows become 16, 17 become 32.
    LONG* o = pdev->bandTextOverhang;
    if (dy > 0) o[1] = std::max(o[1], dy);
    // The negation is done in 64 bits because the smallest LONG has no positive counterpart. The
    // cap is a multiple of 16, so rounding up does not push it past a LONG.
    if (dy < 0) o[0] = std::max<LONG>(o[0], LONG(-int64_t{dy} > 0x7FFFFFF0 ? 0x7FFFFFF0 : -dy));
    for (int i = 0; i < 2; ++i) o[i] = LONG((int64_t{o[i]} + 15) / 16 * 16);
    // The larger side gives way first. With a band height of 64, overhangs of 48 and 32 become 32
    // and 32, then 32 and 16, whose sum is below the height.
    while (int64_t{o[0]} + o[1] >= pdev->bandHeight && (o[0] > 0 || o[1] > 0)) {
        LONG& larger = o[1] >= o[0] ? o[1] : o[0];
        larger = std::max<LONG>(0, larger - 16);
    }
}

// Simulated bold of a double-byte font on a band: the glyphs again, moved
// right by 1..dx pixels, then down by 1..dy rows at the last horizontal
// shift, in the foreground brush.
BOOL RasterTextOut(PdevContext* pdev, SURFOBJ* so, STROBJ* str, FONTOBJ* fo, CLIPOBJ* clip,
                   RECTL* extra, RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* org,
                   MIX mix) {
    const bool dbcsBold = (fo->flFontType & FO_SIM_BOLD) && (fo->flFontType & FO_DBCS_FONT);
    // Without simulated bold on a double-byte font, or with the hook flag set, `xo` stays null and
    // the engine draws the text once, unchanged.
    XFORMOBJ* xo = dbcsBold && !(pdev->rasterHookFlags & 0x1) ? FONTOBJ_pxoGetXform(fo) : nullptr;
    POINTL in{10000, 0}, v{};
    if (!xo || !XFORMOBJ_bApplyXform(xo, XF_LTOL, 1, &in, &v))
        return EngTextOut(so, str, fo, clip, extra, opaque, fore, back, org, mix);
    // The test vector is 10000 units long, so an unscaled transform gives 10000 * 540 / 1000000,
    // or 5 pixels of thickening. The product is made in 64 bits because it can exceed a LONG.
    LONG dx = LONG(int64_t{v.x} * 540 / 1000000), dy = LONG(int64_t{v.y} * 540 / 1000000);
    if (dx == 0 && dy == 0)
        return EngTextOut(so, str, fo, clip, extra, opaque, fore, back, org, mix);
    const IFIMETRICS* ifi = FONTOBJ_pifi(fo);
    // A face name starting with @ is a font for vertical writing, whose glyphs are turned, so the
    // two directions change places.
    if (ifi && ifi->dpwszFaceName > 0 && DWORD(ifi->dpwszFaceName) + sizeof(WCHAR) <= ifi->cjThis &&
        *reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFaceName) ==
            u'@')
        std::swap(dx, dy);
    RECTL r = str->rclBkGround;
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    r.bottom = std::min(r.bottom, so->sizlBitmap.cy);
    if (int64_t{dy} + r.bottom > pdev->bandHeight) RaiseBandOverhang(pdev, dy);

    // Just this first call paints the background and the extra rectangles. The repeats pass null
    // for both, or each would wipe out the glyphs drawn before it.
    EngTextOut(so, str, fo, clip, extra, opaque, fore, back, org, mix);
    const LONG sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    LONG atX = 0, atY = 0;
    // Takes offsets from the original position and moves the glyphs by the difference to where
    // they stand now. With dx 2 and dy 1 the repeats fall at (1, 0), (2, 0) and (2, 1).
    auto drawAt = [&](LONG x, LONG y) {
        ShiftGlyphs(str, x - atX, y - atY);
        atX = x;
        atY = y;
        EngTextOut(so, str, fo, clip, nullptr, nullptr, fore, nullptr, org, mix);
    };
    // Multiplying by the sign gives the number of steps: dx -3 draws at -1, -2 and -3.
    for (LONG k = 1; k <= dx * sx; ++k) drawAt(k * sx, 0);
    for (LONG k = 1; k <= dy * sy; ++k) drawAt(dx, k * sy);
    // Puts the engine's glyph positions back as they were before the call.
    ShiftGlyphs(str, -atX, -atY);
    return TRUE;
}

}  // namespace

// Entry point for text. Raster mode goes to the band bitmap before the abort and page checks are
// made. On the vector path an aborted job reports failure, while a call with no open page, or past
// the one page wanted, reports success and draws nothing.
BOOL APIENTRY DrvTextOut(SURFOBJ* so, STROBJ* str, FONTOBJ* fo, CLIPOBJ* clip, RECTL* extra,
                         RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* org, MIX mix) {
    PdevContext* pdev = CheckedPdev(so);
    if (!pdev || !str || !fo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    pdev->currentSurface = nullptr;
    if (!(pdev->jobFlags & kJobAborted)) ResetAbortCheckTimer(pdev);
    if (pdev->rasterMode) {
        if (so->iType != STYPE_BITMAP) return FALSE;
        // Text as black: any ink but white prints black, for this call only.
        BRUSHOBJ black{};
        // The zeroed brush has colour 0. It lives on the stack, which is enough because it is used
        // just within this call.
        const PrivateDevmode& p = Priv(pdev);
        if ((p.modelFeatures2 & MF2_TEXT_AS_BLACK) && p.textAsBlack && fore &&
            fore->iSolidColor != 0 && !IsBandWhite(pdev, fore->iSolidColor))
            fore = &black;
        return RasterTextOut(pdev, so, str, fo, clip, extra, opaque, fore, back, org, mix);
    }
    if (pdev->jobFlags & kJobAborted) return FALSE;
    if (!(pdev->jobFlags & kJobPageOpen)) return TRUE;
    if (FirstPageOnlyPassed(pdev)) return TRUE;
    switch (OwnEmfDispatch(pdev)) {
        case OwnEmfRoute::kDone:
            return TRUE;
        // The call is stored in the record instead of being printed now; kDraw goes on to the
        // printer commands below.
        case OwnEmfRoute::kRecord:
            return RecordEmfTextOut(pdev, str, fo, clip, extra, opaque, fore, back, org, mix);
        case OwnEmfRoute::kDraw:
            break;
    }
    return VectorTextOut(pdev, so, str, fo, clip, extra, opaque, fore, back, org);
}

// Asks the engine for glyph bitmaps, the form that MarkVisibility and WriteGlyphImage request as
// well. A device handle that fails the check gives 0.
ULONG APIENTRY DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ*) {
    return CheckedPdev(dhpdev) ? FO_GLYPHBITS : 0;
}

}  // namespace pclscript
