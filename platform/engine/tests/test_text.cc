// Font and string objects and text output, against FreeType's own glyph
// bitmaps of the DejaVu and Liberation faces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "font_versions.h"
#include "test_util.h"

using namespace winplat::engine;
using enginetest::Bitmap;

namespace {

// The tests need both faces installed at these paths, and the glyph numbers and metrics expected
// below belong to this DejaVu file.
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kLiberation = "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf";

// The text drawn by FreeType alone: 1 where a glyph's mono bitmap has ink.
std::vector<std::vector<int>> Reference(const char* file, LONG em, const std::u16string& text,
                                        POINTL origin, LONG w, LONG h) {
    // Indexed [y][x], row first, with the same top-left origin as the surface it is compared to.
    std::vector<std::vector<int>> img(h, std::vector<int>(w, 0));
    FT_Library lib;
    FT_Face face;
    EXPECT_EQ(FT_Init_FreeType(&lib), 0);
    EXPECT_EQ(FT_New_Face(lib, file, 0, &face), 0);
    // A width of 0 tells FreeType to use the height for both, so the em is square.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em));
    // The pen stays fractional and is rounded afresh for each glyph, so rounding errors do not add
    // up along the string.
    double pen = origin.x;
    for (char16_t c : text) {
        FT_Load_Char(face, c, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO);
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
        const FT_Bitmap& bm = face->glyph->bitmap;
        // bitmap_left runs right from the pen and bitmap_top runs up from the baseline, while the
        // surface's y runs down, hence the plus here and the minus below. With the baseline at 60
        // and a bitmap_top of 27, the first row lands on y 33.
        LONG gx = static_cast<LONG>(std::lround(pen)) + face->glyph->bitmap_left;
        LONG gy = origin.y - face->glyph->bitmap_top;
        // A mono bitmap packs eight pixels to a byte, leftmost in the high bit, with rows pitch
        // bytes apart. Pixel x = 10 is in byte 1 of its row and is reached by a shift of 7 - 2 =
        // 5.
        for (unsigned y = 0; y < bm.rows; ++y)
            for (unsigned x = 0; x < bm.width; ++x)
                if ((bm.buffer[y * bm.pitch + x / 8] >> (7 - x % 8)) & 1) {
                    LONG px = gx + static_cast<LONG>(x), py = gy + static_cast<LONG>(y);
                    // Ink beyond the surface is dropped, as the image has no element for it.
                    if (px >= 0 && py >= 0 && px < w && py < h) img[py][px] = 1;
                }
        // The advance is in 26.6 fixed point, so 640 moves the pen by 10 pixels.
        pen += face->glyph->advance.x / 64.0;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return img;
}

}  // namespace

// Draws the string through EngTextOut on a 1 bpp surface and compares every pixel with Reference,
// for two faces and three sizes. The match must be exact, so glyph shapes, hinting mode and pen
// rounding all have to agree with FreeType's.
TEST(TextOut, MatchesFreeTypeGlyphBitmaps) {
    struct C {
        const char* file;
        LONG em;
    } cases[] = {{kDejaVu, 37}, {kLiberation, 52}, {kDejaVu, 11}};
    const std::u16string text = u"Hamburgefonstiv & 0123!";
    for (const C& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.em);
        const LONG W = 900, H = 90;
        POINTL origin{7, 60};
        Bitmap b(W, H, BMF_1BPP);
        // Every pixel starts as 1, so the ones the brush of colour 0 touches can be told from the
        // rest.
        std::memset(b.so->pvBits, 0xFF, b.so->cjBits);
        FONTOBJ* fo = winplat::engine::CreateFont(c.file, 0, c.em, 0, nullptr);
        ASSERT_NE(fo, nullptr);
        STROBJ* so = CreateString(fo, text, origin, nullptr);
        ASSERT_NE(so, nullptr);
        BRUSHOBJ* black = winplat::engine::CreateSolidBrush(0);
        ASSERT_TRUE(EngTextOut(b.so, so, fo, nullptr, nullptr, nullptr, black, nullptr, nullptr,
                               R2_COPYPEN));
        auto ref = Reference(c.file, c.em, text, origin, W, H);
        int diff = 0, ink = 0;
        for (LONG y = 0; y < H; ++y)
            for (LONG x = 0; x < W; ++x) {
                ink += ref[y][x];
                // A pixel counts when only one side has ink there, so both missing and surplus ink
                // are found.
                diff += (b.Get(x, y) == 0) != (ref[y][x] == 1);
            }
        // Two blank images would also agree, so the reference must have real ink before a zero
        // difference means something.
        EXPECT_GT(ink, 100);
        EXPECT_EQ(diff, 0);
        DeleteBrush(black);
        DeleteString(so);
        winplat::engine::DeleteFont(fo);
    }
}

// Draws text, an opaque rectangle and an extra rectangle in one call under a clip, then reads the
// result by pixel value: 1 is the foreground, 2 the background and 0 what was never touched. The
// surface is not filled first, so the zeros expected outside the clip are those the new bitmap
// came with.
TEST(TextOut, OpaqueRectangleClipAndExtraRectangles) {
    Bitmap b(200, 60, BMF_8BPP);
    FONTOBJ* fo = winplat::engine::CreateFont(kDejaVu, 0, 30, 0, nullptr);
    STROBJ* so = CreateString(fo, u"WWWW", POINTL{10, 40}, nullptr);
    BRUSHOBJ* fore = winplat::engine::CreateSolidBrush(1);
    BRUSHOBJ* back = winplat::engine::CreateSolidBrush(2);
    RECTL opaque{5, 5, 150, 55};
    // EngTextOut gets no count for this list; the empty rectangle at its end is what stops it.
    RECTL extra[2] = {{10, 45, 100, 47}, {0, 0, 0, 0}};
    // The clip is narrower than the opaque and the extra rectangle, which reach x 150 and x 100,
    // so both have to be cut at x 60 as well as the text.
    Region region{{0, 0, 60, 60}};
    CLIPOBJ* co = winplat::engine::CreateClip(&region, RECTL{0, 0, 200, 60});
    ASSERT_TRUE(EngTextOut(b.so, so, fo, co, extra, &opaque, fore, back, nullptr, R2_COPYPEN));
    int fg = 0;
    for (LONG y = 0; y < 60; ++y)
        for (LONG x = 0; x < 200; ++x) {
            ULONG v = b.Get(x, y);
            // Right and bottom edges are exclusive: column 59 may be drawn and column 60 may not.
            if (x >= 60) {
                ASSERT_EQ(v, 0u) << x << "," << y;
            }
            fg += v == 1;
        }
    EXPECT_GT(fg, 50);
    // This point is inside both the opaque rectangle and the clip but well above the letters,
    // whose baseline is at 40, so it shows the background brush.
    EXPECT_EQ(b.Get(6, 6), 2u);
    // Row 46 is in the extra rectangle (45 up to 47) and also in the opaque one, so a 1 here shows
    // that extra rectangles take the foreground brush and go on top of the background.
    EXPECT_EQ(b.Get(50, 46), 1u);
    DeleteClip(co);
    DeleteBrush(fore);
    DeleteBrush(back);
    DeleteString(so);
    winplat::engine::DeleteFont(fo);
}

// A glyph's mono bitmap as FreeType alone renders it at an em of `em` pixels
// under a transform given as the engine takes one (device space, y down).
struct FreeTypeGlyph {
    LONG left = 0, top = 0, w = 0, h = 0;  // from the origin, y down
    std::vector<std::vector<int>> ink;     // [y][x]
};

// Loads by glyph index, not by character, and leaves the surface position out: the result is
// relative to the glyph's origin. If loading or rendering fails, the result keeps its zero size,
// so a caller has to check the size before trusting a comparison.
FreeTypeGlyph ReferenceGlyph(const char* file, LONG em, const XFORML& t, FT_UInt glyph) {
    FreeTypeGlyph out;
    FT_Library lib;
    FT_Face face;
    EXPECT_EQ(FT_Init_FreeType(&lib), 0);
    EXPECT_EQ(FT_New_Face(lib, file, 0, &face), 0);
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em));
    // FreeType's matrix is in 16.16 fixed point with y up, the engine's has y down. Flipping y on
    // both sides negates only the two mixed terms, and FreeType's order xx, xy, yx, yy takes eM21
    // before eM12. For Turned(30, 3), eM12 is -1.5, which becomes yx = 98304, a baseline that
    // rises.
    FT_Matrix m{static_cast<FT_Fixed>(std::lround(t.eM11 * 65536.0)),
                static_cast<FT_Fixed>(std::lround(-t.eM21 * 65536.0)),
                static_cast<FT_Fixed>(std::lround(-t.eM12 * 65536.0)),
                static_cast<FT_Fixed>(std::lround(t.eM22 * 65536.0))};
    FT_Set_Transform(face, &m, nullptr);
    // The transform set above is applied as the glyph is loaded, so it must be set before this
    // call.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) == 0 &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) == 0) {
        const FT_Bitmap& bm = face->glyph->bitmap;
        out.left = face->glyph->bitmap_left;
        // Negated to count downwards: a top row 30 pixels above the baseline gives -30.
        out.top = -face->glyph->bitmap_top;
        out.w = static_cast<LONG>(bm.width);
        out.h = static_cast<LONG>(bm.rows);
        // Unpacked to one int per pixel, so callers need not know FreeType's pitch; it also
        // outlives the face, which is released below.
        out.ink.assign(bm.rows, std::vector<int>(bm.width, 0));
        for (unsigned y = 0; y < bm.rows; ++y)
            for (unsigned x = 0; x < bm.width; ++x)
                out.ink[y][x] = (bm.buffer[y * bm.pitch + x / 8] >> (7 - x % 8)) & 1;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return out;
}

// A positive angle turns the baseline counter-clockwise on screen, since (1, 0) goes to (stretch *
// cos, -stretch * sin) and y runs down. Turned(0, 1) is the identity. Only the baseline direction
// is stretched; the glyph's height keeps the em.
XFORML Turned(double degrees, double stretch) {
    const double a = degrees * M_PI / 180;
    // The em stretched along the baseline, then turned (y down).
    return XFORML{static_cast<FLOATL>(stretch * std::cos(a)),
                  static_cast<FLOATL>(-stretch * std::sin(a)),
                  static_cast<FLOATL>(std::sin(a)),
                  static_cast<FLOATL>(std::cos(a)),
                  0,
                  0};
}

// A large glyph is drawn only where the surface and the clip let it show,
// and what shows is FreeType's whole bitmap of it: a glyph a surface could
// hold a few times over exactly, being rendered whole; one far larger than
// its surface (stretched, turned, cut by the surface or by a clip) rendered
// in part, where the rasteriser steps a slanted edge from the part's first
// row and so places a few edge pixels otherwise.
TEST(TextOut, LargeGlyphsDrawWhatShowsOfTheirWholeBitmap) {
    // It goes to the engine and to FreeType as a glyph index, so no character map takes part.
    const HGLYPH kW = 58;  // 'W' in DejaVu Sans
    struct Case {
        const char* label;
        SIZEL surface;
        LONG em;
        XFORML xform;
        POINTL origin;
        RECTL clip;  // empty: none
        bool exact;
    } cases[] = {
        {"an ordinary size", {200, 150}, 40, Turned(0, 1), {10, 60}, {}, true},
        {"large, cut by the corner of a large surface",
         {700, 500},
         600,
         Turned(0, 1),
         {-150, 300},
         {},
         true},
        {"large, wholly in sight", {700, 500}, 400, Turned(0, 1), {50, 400}, {}, true},
        {"far larger than its surface, cut by it",
         {200, 150},
         600,
         Turned(0, 1),
         {-150, 300},
         {},
         false},
        {"stretched, cut by a clip",
         {200, 150},
         300,
         Turned(0, 4),
         {-300, 200},
         {20, 10, 170, 140},
         false},
        {"turned, crossing the surface", {200, 150}, 400, Turned(30, 3), {-200, 320}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const LONG W = c.surface.cx, H = c.surface.cy;
        Bitmap b(W, H, BMF_8BPP);
        std::memset(b.so->pvBits, 0, b.so->cjBits);
        // An upright, unstretched case is created with no transform at all, so that path is tested
        // too. The sine of 0 gives eM12 as -0.0, which still equals 0. The test of eM11 keeps
        // Turned(0, 4) from losing its stretch.
        const bool upright = c.xform.eM12 == 0 && c.xform.eM21 == 0 && c.xform.eM11 == 1;
        FONTOBJ* fo =
            winplat::engine::CreateFont(kDejaVu, 0, c.em, 0, upright ? nullptr : &c.xform);
        ASSERT_NE(fo, nullptr);
        STROBJ* so = CreateGlyphString(fo, {kW}, c.origin, nullptr);
        ASSERT_NE(so, nullptr);
        BRUSHOBJ* fore = winplat::engine::CreateSolidBrush(1);
        Region region{c.clip};
        // An empty clip rectangle has right equal to left and stands for no clip; the region built
        // above is then not used.
        const bool clipped = c.clip.right > c.clip.left;
        CLIPOBJ* co = clipped ? winplat::engine::CreateClip(&region, RECTL{0, 0, W, H}) : nullptr;
        ASSERT_TRUE(
            EngTextOut(b.so, so, fo, co, nullptr, nullptr, fore, nullptr, nullptr, R2_COPYPEN));
        // The reference always takes the matrix, which changes nothing for the upright cases.
        const FreeTypeGlyph ref = ReferenceGlyph(kDejaVu, c.em, c.xform, kW);
        // Also catches a reference that failed to render, whose width stays 0.
        ASSERT_GT(ref.w, 0);
        // Gives the expected ink at a surface pixel by taking off the string's origin and the
        // bitmap's offset. Outside the bitmap or the clip it is 0, but the surface's own edges are
        // not tested: asked one pixel beyond them, it still answers from the whole glyph, which
        // the neighbour count below relies on.
        auto want = [&](LONG x, LONG y) {
            const LONG gx = x - c.origin.x - ref.left, gy = y - c.origin.y - ref.top;
            const bool inClip = !clipped || (x >= c.clip.left && x < c.clip.right &&
                                             y >= c.clip.top && y < c.clip.bottom);
            return inClip && gx >= 0 && gy >= 0 && gx < ref.w && gy < ref.h ? ref.ink[gy][gx] : 0;
        };
        long ink = 0, diff = 0, offEdge = 0;
        for (LONG y = 0; y < H; ++y)
            for (LONG x = 0; x < W; ++x) {
                ink += want(x, y);
                if ((b.Get(x, y) == 1) == (want(x, y) == 1)) continue;
                ++diff;
                // On the edge: the reference has ink and page beside it.
                int around = 0;
                // Sums the 3 by 3 block around the mismatch, itself included.
                for (LONG dy = -1; dy <= 1; ++dy)
                    for (LONG dx = -1; dx <= 1; ++dx) around += want(x + dx, y + dy);
                // A sum of 0 is open page and 9 is solid ink. A mismatch in either is not a
                // shifted edge pixel but a hole or a stray mark, and fails even the inexact cases.
                offEdge += around == 0 || around == 9;
            }
        EXPECT_GT(ink, 200);
        if (c.exact) {
            EXPECT_EQ(diff, 0);
        } else {
            EXPECT_EQ(offEdge, 0);
            // Allows one differing pixel in 500 of ink, so 5000 ink pixels permit 10. The division
            // is whole, so below 500 none is permitted.
            EXPECT_LE(diff, ink / 500) << "of " << ink;
        }
        if (co) DeleteClip(co);
        DeleteBrush(fore);
        DeleteString(so);
        winplat::engine::DeleteFont(fo);
    }
}

// What a driver is given of a glyph's bitmap: FreeType's whole bitmap, kept
// with the font or, when large, for the call alone; nothing past the largest
// bitmap a driver is given (a font stretched a thousand times its em and
// turned), whose outline and string it still has.
TEST(FontObj, DriversGetWholeGlyphBitmapsUpToABound) {
    const HGLYPH kW = 58;
    struct Case {
        const char* label;
        LONG em;
        XFORML xform;
        // False where the engine is to refuse the bitmap: an em of 40 stretched 700 times is 28000
        // pixels along the baseline.
        bool bits;
    } cases[] = {
        {"an ordinary glyph", 40, Turned(0, 1), true},
        {"a glyph too large to keep", 3000, Turned(0, 1), true},
        {"a glyph past the largest bitmap", 40, Turned(45, 700), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FONTOBJ* fo = winplat::engine::CreateFont(kDejaVu, 0, c.em, 0, &c.xform);
        ASSERT_NE(fo, nullptr);
        HGLYPH hg = kW;
        GLYPHDATA* gd = nullptr;
        // The call returns how many glyphs it delivered, so a refused bitmap shows as 0. The data
        // behind gd is not the test's to free.
        ASSERT_EQ(FONTOBJ_cGetGlyphs(fo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)),
                  c.bits ? 1u : 0u);
        if (c.bits) {
            const FreeTypeGlyph ref = ReferenceGlyph(kDejaVu, c.em, c.xform, kW);
            const GLYPHBITS* gb = gd->gdf.pgb;
            ASSERT_NE(gb, nullptr);
            // Both origins are the bitmap's top-left corner relative to the glyph's origin with y
            // down, so they compare directly.
            EXPECT_EQ(gb->ptlOrigin.x, ref.left);
            EXPECT_EQ(gb->ptlOrigin.y, ref.top);
            ASSERT_EQ(gb->sizlBitmap.cx, ref.w);
            ASSERT_EQ(gb->sizlBitmap.cy, ref.h);
            // Rows of a GLYPHBITS are padded to whole bytes and no further: a width of 9 takes 2
            // bytes. FreeType's own pitch must not be used here.
            const LONG row = (ref.w + 7) / 8;
            long diff = 0;
            for (LONG y = 0; y < ref.h; ++y)
                for (LONG x = 0; x < ref.w; ++x)
                    diff += ((gb->aj[y * row + x / 8] >> (7 - x % 8)) & 1) != ref.ink[y][x];
            EXPECT_EQ(diff, 0);
            EXPECT_GT(gd->fxD, 0);
        }
        // Asked for in every case, including the one whose bitmap was refused.
        ASSERT_EQ(FONTOBJ_cGetGlyphs(fo, FO_PATHOBJ, 1, &hg, reinterpret_cast<PVOID*>(&gd)), 1u);
        EXPECT_NE(gd->gdf.ppo, nullptr);
        STROBJ* so = CreateGlyphString(fo, {kW, kW}, POINTL{0, 0}, nullptr);
        ASSERT_NE(so, nullptr);
        // The second copy stands further right, so the glyph's advance is known even where no
        // bitmap is given.
        EXPECT_GT(so->pgp[1].ptl.x, so->pgp[0].ptl.x);
        DeleteString(so);
        winplat::engine::DeleteFont(fo);
    }
}

TEST(FontObj, MetricsFileTransformAndGlyphs) {
    FONTOBJ* fo = winplat::engine::CreateFont(kDejaVu, 0, 64, 0, nullptr, 600);
    ASSERT_NE(fo, nullptr);
    EXPECT_TRUE(fo->flFontType & FO_TYPE_TRUETYPE);
    EXPECT_EQ(fo->sizLogResPpi.cx, 600);
    IFIMETRICS* ifi = FONTOBJ_pifi(fo);
    ASSERT_NE(ifi, nullptr);
    EXPECT_EQ(ifi->fwdUnitsPerEm, 2048);
    // The names are stored behind the structure and counted in its size.
    EXPECT_GT(ifi->cjThis, sizeof(IFIMETRICS));
    // Reads a name at a byte offset from the start of the IFIMETRICS, up to its terminating zero.
    auto name = [&](PTRDIFF off) {
        std::u16string s;
        for (auto* p = reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) + off);
             *p; ++p)
            s += *p;
        return s;
    };
    EXPECT_EQ(name(ifi->dpwszFamilyName), u"DejaVu Sans");
    EXPECT_EQ(name(ifi->dpwszFaceName), u"DejaVu Sans");
    EXPECT_TRUE(ifi->flInfo & FM_INFO_TECH_TRUETYPE);
    // Compared with the whole mask, so every bit of it has to be set, not just one.
    EXPECT_EQ(ifi->fsSelection & FM_SEL_REGULAR, FM_SEL_REGULAR);
    EXPECT_GT(ifi->fwdWinAscender, 0);

    ULONG size = 0;
    auto* file = static_cast<const BYTE*>(FONTOBJ_pvTrueTypeFontFile(fo, &size));
    // Opened at its end, so that tellg gives the file's length.
    std::ifstream in(kDejaVu, std::ios::binary | std::ios::ate);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(size, static_cast<ULONG>(in.tellg()));
    // A TrueType file begins with the bytes 00 01 00 00.
    EXPECT_EQ(file[0], 0);
    EXPECT_EQ(file[1], 1);

    // The font transform takes font units to device pixels.
    XFORMOBJ* xo = FONTOBJ_pxoGetXform(fo);
    // 2048 font units are one em of this face, so they must come out as the 64 pixels asked for.
    // Taking the difference of two points leaves any offset out of it.
    POINTL em[2] = {{0, 0}, {0, 2048}}, out[2];
    ASSERT_TRUE(XFORMOBJ_bApplyXform(xo, XF_LTOL, 2, em, out));
    EXPECT_EQ(out[1].y - out[0].y, 64);

    // With no buffer the call only counts; the second call fills a buffer of that size and must
    // give the same number.
    ULONG n = FONTOBJ_cGetAllGlyphHandles(fo, nullptr);
    EXPECT_GT(n, 1000u);
    std::vector<HGLYPH> all(n);
    EXPECT_EQ(FONTOBJ_cGetAllGlyphHandles(fo, all.data()), n);

    // Glyph bits and outline of 'A' (glyph 36 in this face).
    HGLYPH hg = 36;
    GLYPHDATA* gd = nullptr;
    ASSERT_EQ(FONTOBJ_cGetGlyphs(fo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)), 1u);
    ASSERT_NE(gd->gdf.pgb, nullptr);
    EXPECT_GT(gd->gdf.pgb->sizlBitmap.cx, 20);
    EXPECT_LT(gd->gdf.pgb->ptlOrigin.y, -30);
    // fxD is in 28.4 fixed point, 16 to the pixel, so this asks for an advance of more than 30
    // pixels.
    EXPECT_GT(gd->fxD, 30 * 16);
    ASSERT_EQ(FONTOBJ_cGetGlyphs(fo, FO_PATHOBJ, 1, &hg, reinterpret_cast<PVOID*>(&gd)), 1u);
    ASSERT_NE(gd->gdf.ppo, nullptr);
    RECTFX b;
    PATHOBJ_vGetBounds(gd->gdf.ppo, &b);
    // Path bounds are in 28.4 too, with y down: the top is more than 30 pixels above the baseline,
    // and the bottom is no more than one pixel above it.
    EXPECT_LT(b.yTop, -30 * 16);
    EXPECT_GE(b.yBottom, -16);
    // No glyph of the face has this index, so none may be delivered.
    HGLYPH bad = 0xFFFFFF;
    EXPECT_EQ(FONTOBJ_cGetGlyphs(fo, FO_GLYPHBITS, 1, &bad, reinterpret_cast<PVOID*>(&gd)), 0u);

    // A space still has a (blank) bitmap.
    STROBJ* so = CreateString(fo, u"A B", POINTL{0, 0}, nullptr);
    ASSERT_NE(so->pgp, nullptr);
    EXPECT_EQ(so->cGlyphs, 3u);
    // Index 1 is the space: its bitmap is one pixel wide, so a reader of the string finds a pgb
    // for it as for any other glyph.
    EXPECT_EQ(so->pgp[1].pgdf->pgb->sizlBitmap.cx, 1);
    EXPECT_GT(so->pgp[2].ptl.x, so->pgp[1].ptl.x);
    DeleteString(so);
    EXPECT_EQ(winplat::engine::CreateFont("/nonexistent.ttf", 0, 10, 0, nullptr), nullptr);
    winplat::engine::DeleteFont(fo);
}

TEST(StrObj, EnumeratesEveryGlyphInBatches) {
    FONTOBJ* fo = winplat::engine::CreateFont(kLiberation, 0, 20, 0, nullptr);
    // One advance for each of the nine letters, so the positions are known without asking the
    // font.
    std::vector<LONG> adv(9, 12);
    STROBJ* so = CreateString(fo, u"abcdefghi", POINTL{5, 30}, &adv);
    ASSERT_NE(so, nullptr);
    EXPECT_FALSE(so->flAccel & SO_FLAG_DEFAULT_PLACEMENT);
    // The sizes cover single glyphs, batches that leave a remainder (4 gives 4, 4, 1), one exact
    // fit and one larger than the string.
    for (ULONG batch : {1u, 2u, 4u, 9u, 20u}) {
        SCOPED_TRACE(batch);
        SetStringEnumBatch(so, batch);
        // The same string is walked once per batch size, so each walk has to start over.
        STROBJ_vEnumStart(so);
        std::vector<GLYPHPOS> got;
        ULONG c;
        GLYPHPOS* gp;
        BOOL more;
        do {
            // The last batch comes together with FALSE, so the glyphs have to be collected before
            // the loop looks at the result.
            more = STROBJ_bEnum(so, &c, &gp);
            EXPECT_LE(c, batch);
            got.insert(got.end(), gp, gp + c);
        } while (more);
        ASSERT_EQ(got.size(), 9u);
        // The glyphs come in order at 5, 17, 29 and so on up to 101.
        for (size_t i = 0; i < 9; ++i) EXPECT_EQ(got[i].ptl.x, 5 + 12 * static_cast<LONG>(i));
    }
    DeleteString(so);
    winplat::engine::DeleteFont(fo);
}

// A symbol face is told as one in its IFIMETRICS and answers each of its
// characters in both forms documents write them in, 0x20-0xFF and
// U+F020-U+F0FF, with the glyph FreeType finds for the form its map holds
// and with that glyph's advance; the string keeps the text as written. A text
// face's private-use codes stay what they are: no glyph of it.
TEST(FontObj, SymbolFacesAnswerBothFormsOfTheirCodes) {
    const std::string symbolPs = "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf";
    const std::string fixtureSymbol =
        std::string(DRV_SOURCE_DIR) + "/platform/gdi/tests/fixtures/fonts/fixture-symbol.ttf";
    struct Case {
        const char* label;
        std::string file;
        BYTE charset;          // the IFIMETRICS' jWinCharSet
        FT_Encoding map;       // the map FreeType reads the oracle's codes in
        std::u16string plain;  // 0x20-0xFF
        bool mapHoldsPlain;    // else the map holds the private-use form
    };
    const Case cases[] = {
        {"a Unicode map at 0x20-0xFF (PANOSE symbols)", symbolPs, SYMBOL_CHARSET,
         FT_ENCODING_UNICODE, u"\u00B7a\u0057 \u00F2", true},
        {"a (3,0) symbol map at U+F020", fixtureSymbol, SYMBOL_CHARSET, FT_ENCODING_MS_SYMBOL,
         u"AaB b", false},
        {"a text face", kLiberation, ANSI_CHARSET, FT_ENCODING_UNICODE, u"\u00B7aW", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(std::filesystem::exists(c.file)) << c.file;
        std::u16string pua;
        // The private-use form is the plain code plus 0xF000: 'a' (0x61) becomes U+F061.
        for (char16_t ch : c.plain) pua.push_back(static_cast<char16_t>(0xF000 + ch));
        FT_Library lib;
        FT_Face face;
        ASSERT_EQ(FT_Init_FreeType(&lib), 0);
        ASSERT_EQ(FT_New_Face(lib, c.file.c_str(), 0, &face), 0);
        // FreeType looks codes up in the selected map only, so the map that matches the codes used
        // below has to be chosen first.
        ASSERT_EQ(FT_Select_Charmap(face, c.map), 0);
        FONTOBJ* fo = winplat::engine::CreateFont(c.file, 0, 40, 0, nullptr);
        ASSERT_NE(fo, nullptr);
        EXPECT_EQ(FONTOBJ_pifi(fo)->jWinCharSet, c.charset);
        STROBJ* plain = CreateString(fo, c.plain, POINTL{0, 50}, nullptr);
        STROBJ* other = CreateString(fo, pua, POINTL{0, 50}, nullptr);
        ASSERT_TRUE(plain && other);
        // Built with an explicit length, so the check does not depend on a terminating zero.
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(other->pwszOrg), pua.size()),
                  pua);
        for (size_t i = 0; i < c.plain.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "U+" << std::hex << int(c.plain[i]));
            // Asked in the one form the map holds; the engine has to find the same glyph from
            // both.
            const FT_UInt want = FT_Get_Char_Index(face, c.mapHoldsPlain ? c.plain[i] : pua[i]);
            // Index 0 is the missing glyph; two failed lookups would otherwise agree.
            ASSERT_NE(want, 0u);
            EXPECT_EQ(plain->pgp[i].hg, want);
            const bool symbol = c.charset == SYMBOL_CHARSET;
            EXPECT_EQ(other->pgp[i].hg, symbol ? want : 0u);
            // Each glyph stands where the advances before it put it.
            if (symbol) {
                EXPECT_EQ(other->pgp[i].ptl.x, plain->pgp[i].ptl.x);
            }
            if (i > 0) {
                EXPECT_GT(plain->pgp[i].ptl.x, plain->pgp[i - 1].ptl.x);
            }
        }
        DeleteString(plain);
        DeleteString(other);
        winplat::engine::DeleteFont(fo);
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
}

TEST(FontObj, BoldAndItalicSimulations) {
    // Counts the set pixels of the letter's bitmap and gives its box relative to the glyph's
    // origin.
    auto ink = [](FONTOBJ* fo, RECTL* box) {
        STROBJ* so = CreateString(fo, u"l", POINTL{0, 0}, nullptr);  // one upright stem
        GLYPHBITS* gb = so->pgp[0].pgdf->pgb;
        // The bitmap is read after its string is gone because it is kept with the font; the font
        // has to live until the counting is done.
        DeleteString(so);
        *box = RECTL{gb->ptlOrigin.x, gb->ptlOrigin.y, gb->ptlOrigin.x + gb->sizlBitmap.cx,
                     gb->ptlOrigin.y + gb->sizlBitmap.cy};
        int n = 0;
        LONG row = (gb->sizlBitmap.cx + 7) / 8;
        for (LONG y = 0; y < gb->sizlBitmap.cy; ++y)
            for (LONG x = 0; x < gb->sizlBitmap.cx; ++x)
                n += (gb->aj[y * row + x / 8] >> (7 - x % 8)) & 1;
        return n;
    };
    FONTOBJ* plain = winplat::engine::CreateFont(kDejaVu, 0, 60, 0, nullptr);
    FONTOBJ* bold = winplat::engine::CreateFont(kDejaVu, 0, 60, 0, nullptr, 600, FO_SIM_BOLD);
    FONTOBJ* italic = winplat::engine::CreateFont(kDejaVu, 0, 60, 0, nullptr, 600, FO_SIM_ITALIC);
    ASSERT_TRUE(plain && bold && italic);
    EXPECT_TRUE(bold->flFontType & FO_SIM_BOLD);
    EXPECT_TRUE(italic->flFontType & FO_SIM_ITALIC);
    EXPECT_FALSE(plain->flFontType & (FO_SIM_BOLD | FO_SIM_ITALIC));
    RECTL bp, bb, bi;
    int np = ink(plain, &bp), nb = ink(bold, &bb);
    ink(italic, &bi);
    // The bold stem must have over a tenth more ink: with 100 pixels upright, at least 111.
    EXPECT_GT(nb, np * 11 / 10);
    // The slant moves the top of the glyph to the right of the upright one.
    EXPECT_GT(bi.right, bp.right);
    winplat::engine::DeleteFont(plain);
    winplat::engine::DeleteFont(bold);
    winplat::engine::DeleteFont(italic);
}

// Every realisation of a face of a font file carries the face's TrueType
// identity (iTTUniq), whatever its size, transform or simulations, and its
// own iUniq; another face, or the file written again with another font, is
// another identity.
TEST(FontObj, RealisationsOfOneFaceShareItsTrueTypeIdentity) {
    // The process id keeps test runs going on at the same time off each other's file, which is
    // overwritten below.
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("engine-face-" + std::to_string(getpid()) + ".ttf"))
                                 .string();
    std::filesystem::copy_file(kDejaVu, file, std::filesystem::copy_options::overwrite_existing);
    FONTOBJ* base = winplat::engine::CreateFont(file, 0, 20, 0, nullptr);
    ASSERT_NE(base, nullptr);
    EXPECT_NE(base->iTTUniq, 0u);
    // A quarter turn counter-clockwise: (1, 0) goes to (0, -1), which is up.
    const XFORML turn{0, -1, 1, 0, 0, 0};
    struct Case {
        const char* label;
        std::function<FONTOBJ*()> make;
        bool sameFace;
    };
    // The order matters. Each font is made only when the loop calls make, and the last case
    // overwrites the shared file, so a case placed after it would no longer see the face that base
    // was made from.
    const std::vector<Case> cases = {
        {"another size", [&] { return winplat::engine::CreateFont(file, 0, 48, 0, nullptr); },
         true},
        {"narrowed", [&] { return winplat::engine::CreateFont(file, 0, 20, 10, nullptr); }, true},
        {"turned", [&] { return winplat::engine::CreateFont(file, 0, 20, 0, &turn); }, true},
        {"bold simulated",
         [&] { return winplat::engine::CreateFont(file, 0, 20, 0, nullptr, 600, FO_SIM_BOLD); },
         true},
        {"italic simulated",
         [&] { return winplat::engine::CreateFont(file, 0, 20, 0, nullptr, 600, FO_SIM_ITALIC); },
         true},
        {"another file",
         [&] { return winplat::engine::CreateFont(kLiberation, 0, 20, 0, nullptr); }, false},
        {"the file written again with another font",
         [&] {
             std::filesystem::copy_file(kLiberation, file,
                                        std::filesystem::copy_options::overwrite_existing);
             return winplat::engine::CreateFont(file, 0, 20, 0, nullptr);
         },
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        FONTOBJ* other = k.make();
        ASSERT_NE(other, nullptr);
        // base stays alive through the loop, so each font is compared with a realisation that
        // still exists.
        EXPECT_NE(other->iUniq, base->iUniq);
        EXPECT_EQ(other->iTTUniq == base->iTTUniq, k.sameFace);
        winplat::engine::DeleteFont(other);
    }
    winplat::engine::DeleteFont(base);
    std::filesystem::remove(file);
}

// A font file changed under its fonts is another version of it: a font made
// from it afterwards has the new bytes and another TrueType identity, however
// the file was changed, while the font made before keeps the bytes it was
// made from; a file left as it is keeps both.
TEST(FontObj, AFontFileChangedIsAnotherVersion) {
    using fontversions::Change;
    const auto [older, newer] =
        fontversions::SameSize(fontversions::ReadAll(kDejaVu), fontversions::ReadAll(kLiberation));
    // Makes sure real font data was read before it is written out and compared.
    ASSERT_GT(older.size(), 1000u);
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("engine-version-" + std::to_string(getpid()) + ".ttf"))
                                 .string();
    struct Case {
        const char* label;
        Change how;
        bool changed;
    };
    const Case cases[] = {
        {"left as it is", Change::kNone, false},
        {"another file renamed over it", Change::kRenamedOver, true},
        {"written again in place, its times put back", Change::kWrittenKeepingTimes, true},
    };
    // The length is compared first, so memcmp does not read past either buffer.
    auto holds = [](FONTOBJ* fo, const std::vector<char>& bytes) {
        ULONG n = 0;
        const void* p = FONTOBJ_pvTrueTypeFontFile(fo, &n);
        return p && n == bytes.size() && std::memcmp(p, bytes.data(), n) == 0;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        // Each case starts from a newly written older file, whatever the one before left; removing
        // a file that does not exist is no error.
        std::filesystem::remove(file);
        ASSERT_TRUE(fontversions::WriteAll(file, older));
        // Has to be made before the change and kept past it, as the checks below ask whether it
        // still has the old bytes.
        FONTOBJ* before = winplat::engine::CreateFont(file, 0, 20, 0, nullptr);
        ASSERT_NE(before, nullptr);
        ASSERT_TRUE(fontversions::ChangeFile(file, newer, k.how));
        FONTOBJ* after = winplat::engine::CreateFont(file, 0, 20, 0, nullptr);
        ASSERT_NE(after, nullptr);
        EXPECT_TRUE(holds(after, k.changed ? newer : older));
        EXPECT_TRUE(holds(before, older));
        // Must hold both ways: a changed file gives a new identity, and an untouched one keeps the
        // identity it had.
        EXPECT_EQ(after->iTTUniq != before->iTTUniq, k.changed);
        winplat::engine::DeleteFont(before);
        winplat::engine::DeleteFont(after);
    }
    std::filesystem::remove(file);
}
