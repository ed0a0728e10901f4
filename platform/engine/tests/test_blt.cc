// Raster operations against their formula, with masks, patterns, clips,
// colour translation, stretching, transparency and gradients.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "test_util.h"

using namespace winplat::engine;
using enginetest::Bitmap;
using enginetest::FillRandom;
using enginetest::Formula;

namespace {

// Calls the engine's drawing functions on small bitmaps and checks the pixels they leave, either
// against a ROP truth table or against values worked out by hand. A typical test builds bitmaps,
// brushes, clips or paths, makes the Eng call, reads the target back with Get and then deletes the
// objects it created through the engine. The struct here carries one bitmap format into the first
// test, with the bits a pixel of that format can hold and the order of its rows.
struct RopCase {
    const char* name;
    ULONG format;
    ULONG fmask;
    bool topDown;
};

}  // namespace

// Runs 0 to 255 take each ROP3 as foreground with its complement as background and a mask to
// choose between them. Runs 256 to 511 repeat the same ROP3s with no mask and both bytes equal.
// Run 0x0F, for example, passes ROP4 0xF00F, and run 0x10F passes 0x0F0F.
TEST(BitBlt, All256Rop3AgainstFormulaWithMaskAndPattern) {
    const RopCase cases[] = {{"1bpp", BMF_1BPP, 1, true},
                             {"24bpp", BMF_24BPP, 0xFFFFFF, true},
                             {"24bpp-bottom-up", BMF_24BPP, 0xFFFFFF, false}};
    for (const RopCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixed seed, set again for each format, makes a failing pixel come back on the next
        // run.
        std::mt19937 rng(7);
        const LONG W = 21, H = 9;
        // Source and mask are larger than the target by more than their start points, so no read
        // falls outside them: the source needs 2 + 21 = 23 of its 24 columns, the mask 4 + 9 = 13
        // of its 14 rows.
        Bitmap src(W + 3, H + 2, c.format, c.topDown), dst0(W, H, c.format, c.topDown),
            mask(W + 5, H + 5, BMF_1BPP), pat(5, 3, c.format);
        FillRandom(src, rng);
        FillRandom(dst0, rng);
        FillRandom(mask, rng);
        FillRandom(pat, rng);
        BRUSHOBJ* brush = winplat::engine::CreatePatternBrush(pat.h, nullptr, nullptr);
        ASSERT_NE(brush, nullptr);
        // The brush origin has a negative x and a y inside the target, so the pattern's phase is
        // tested on both sides of zero.
        POINTL srcPt{2, 1}, maskPt{3, 4}, org{-2, 7};
        for (int run = 0; run < 512; ++run) {
            int fg = run % 256;
            bool masked = run < 256;
            SCOPED_TRACE(testing::Message() << "rop " << fg << (masked ? " with mask" : ""));
            // With a mask the background ROP3 differs, so the mask picks between the two.
            int bg = masked ? 255 - fg : fg;
            // Each run starts again from dst0. The expected value reads the old target pixel from
            // there, because dst is already overwritten when the check runs.
            Bitmap dst(W, H, c.format, c.topDown);
            dst.CopyFrom(dst0);
            RECTL r{0, 0, W, H};
            ASSERT_TRUE(EngBitBlt(dst.so, src.so, masked ? mask.so : nullptr, nullptr, nullptr, &r,
                                  &srcPt, masked ? &maskPt : nullptr, brush, &org,
                                  static_cast<ROP4>(fg | (bg << 8))));
            // Stops at the first wrong pixel, so a broken ROP gives one failure instead of up to
            // 189.
            bool bad = false;
            for (LONG y = 0; y < H && !bad; ++y)
                for (LONG x = 0; x < W && !bad; ++x) {
                    // C++ keeps the sign of the dividend in %, so the size is added back before
                    // the second %. At y = 0 with origin 7, -7 % 3 is -1, and adding 3 gives
                    // pattern row 2.
                    ULONG P = pat.Get((((x - org.x) % 5) + 5) % 5, (((y - org.y) % 3) + 3) % 3);
                    ULONG S = src.Get(x + srcPt.x, y + srcPt.y);
                    ULONG D = dst0.Get(x, y);
                    // The conditional binds last, so this reads as (no mask, or mask bit set) ? fg
                    // : bg. The || also keeps the mask from being read in the runs that have none.
                    BYTE rop = static_cast<BYTE>(
                        !masked || mask.Get(x + maskPt.x, y + maskPt.y) ? fg : bg);
                    // Formula is given the format's bit mask because a ROP such as 0xFF would
                    // otherwise set bits that a narrower pixel cannot hold.
                    if (dst.Get(x, y) != Formula(rop, P, S, D, c.fmask)) {
                        ADD_FAILURE() << "pixel " << x << "," << y;
                        bad = true;
                    }
                }
        }
        DeleteBrush(brush);
    }
}

TEST(BitBlt, ComplexClipLimitsEveryPixel) {
    Bitmap dst(40, 30, BMF_8BPP);
    // The first two rectangles overlap, and the last two touch the target's edges. A pixel belongs
    // to the clip when at least one rectangle holds it.
    Region region{{2, 2, 10, 10}, {5, 5, 20, 12}, {30, 0, 40, 30}, {0, 25, 8, 30}};
    CLIPOBJ* co = winplat::engine::CreateClip(&region, RECTL{0, 0, 40, 30});
    // A clip of several rectangles must be reported as complex, or the fill below would not test
    // the path it is meant for.
    ASSERT_EQ(co->iDComplexity, DC_COMPLEX);
    BRUSHOBJ* b = winplat::engine::CreateSolidBrush(0x77);
    // Reaches past the target on all four sides, so the fill is limited by both the bitmap and the
    // clip.
    RECTL r{-5, -5, 50, 50};
    ASSERT_TRUE(
        EngBitBlt(dst.so, nullptr, nullptr, co, nullptr, &r, nullptr, nullptr, b, nullptr, 0xF0F0));
    for (LONG y = 0; y < 30; ++y)
        for (LONG x = 0; x < 40; ++x) {
            bool in = false;
            // Right and bottom edges are exclusive. Pixel (10,5) is outside the first rectangle
            // but inside the second, so it is expected to be filled.
            for (const RECTL& c : region)
                in |= x >= c.left && x < c.right && y >= c.top && y < c.bottom;
            ASSERT_EQ(dst.Get(x, y), in ? 0x77u : 0u) << x << "," << y;
        }
    DeleteBrush(b);
    DeleteClip(co);
}

TEST(BitBlt, TranslatesSourceColoursAndHandlesOverlap) {
    Bitmap src(4, 1, BMF_4BPP), dst(4, 1, BMF_24BPP);
    for (LONG x = 0; x < 4; ++x) src.Set(x, 0, static_cast<ULONG>(x));
    // Indexed by source pixel value. The source holds only 0 to 3, so the twelve entries left at
    // zero are not reached.
    ULONG table[16] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000};
    XLATEOBJ* xo = CreateXlateTable(table, 16);
    RECTL r{0, 0, 4, 1};
    POINTL p{0, 0};
    ASSERT_TRUE(EngCopyBits(dst.so, src.so, nullptr, xo, &r, &p));
    for (LONG x = 0; x < 4; ++x) EXPECT_EQ(dst.Get(x, 0), table[x]);
    DeleteXlate(xo);

    // Copying a surface onto itself reads the source as it was before.
    Bitmap s(8, 1, BMF_8BPP);
    for (LONG x = 0; x < 8; ++x) s.Set(x, 0, static_cast<ULONG>(x + 1));
    // Pixel x takes what stood at x - 2, which was x - 1. Pixel 4 must end as 3; a plain left to
    // right copy would already have put 1 into pixel 2 and would carry that 1 on to pixel 4.
    RECTL moved{2, 0, 8, 1};
    ASSERT_TRUE(EngCopyBits(s.so, s.so, nullptr, nullptr, &moved, &p));
    for (LONG x = 2; x < 8; ++x) EXPECT_EQ(s.Get(x, 0), static_cast<ULONG>(x - 1));
}

TEST(BitBlt, SolidFillsAndCopiesStayInsideClipAndSource) {
    for (ULONG format : {BMF_8BPP, BMF_24BPP, BMF_32BPP}) {
        SCOPED_TRACE(format);
        Bitmap src(10, 10, format), dst(20, 20, format);
        // The values run from 0x10 to 0xA9, all different and none zero. They fit 8 bits, and a
        // zero in the target therefore means that nothing was drawn there.
        for (LONG y = 0; y < 10; ++y)
            for (LONG x = 0; x < 10; ++x) src.Set(x, y, 0x10 + x + 16 * y);
        // The source rectangle runs past the source's right and bottom edges.
        RECTL r{5, 5, 20, 20};
        // Target (5,5) takes source (4,6), so the 10 by 10 source runs out after target column 10
        // and row 8. Pixels beyond that must keep their old value.
        POINTL p{4, 6};
        // Leaves columns 12 and 13 out of the clip. The copy's source ends before them, so it is
        // the fill further down that meets this gap.
        Region region{{0, 0, 12, 20}, {14, 0, 20, 20}};
        CLIPOBJ* co = winplat::engine::CreateClip(&region, RECTL{0, 0, 20, 20});
        ASSERT_TRUE(EngBitBlt(dst.so, src.so, nullptr, co, nullptr, &r, &p, nullptr, nullptr,
                              nullptr, 0xCCCC));
        for (LONG y = 0; y < 20; ++y)
            for (LONG x = 0; x < 20; ++x) {
                // Maps a target pixel back to its source pixel: subtract the rectangle's corner
                // (5,5), then add the source point (4,6).
                LONG sx = x - 5 + 4, sy = y - 5 + 6;
                bool in = x >= 5 && y >= 5 && sx < 10 && sy < 10 && (x < 12 || x >= 14);
                // src.Get runs only when the pixel is expected to be drawn, so it is not asked for
                // coordinates outside the source.
                ASSERT_EQ(dst.Get(x, y), in ? src.Get(sx, sy) : 0u) << x << "," << y;
            }
        BRUSHOBJ* b = winplat::engine::CreateSolidBrush(0xABCDEF);
        RECTL f{0, 0, 20, 3};
        ASSERT_TRUE(EngBitBlt(dst.so, nullptr, nullptr, co, nullptr, &f, nullptr, nullptr, b,
                              nullptr, 0xF0F0));
        // A solid colour wider than the pixel keeps its low bits: 0xABCDEF becomes 0xEF at 8 bits
        // per pixel.
        ULONG want = format == BMF_8BPP ? 0xEF : 0xABCDEF;
        EXPECT_EQ(dst.Get(0, 0), want);
        // Column 12 lies in the gap of the clip. Row 3, checked below, is the first one under the
        // filled rectangle.
        EXPECT_EQ(dst.Get(12, 1), 0u);
        EXPECT_EQ(dst.Get(19, 2), want);
        EXPECT_EQ(dst.Get(19, 3), 0u);
        DeleteBrush(b);
        DeleteClip(co);
    }
}

// A ROP that reads an operand the caller left out has to fail. 0xCCCC needs a source and 0xF0F0 a
// brush.
TEST(BitBlt, RefusesMissingOperands) {
    Bitmap dst(4, 4, BMF_8BPP);
    RECTL r{0, 0, 4, 4};
    EXPECT_FALSE(EngBitBlt(dst.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr,
                           nullptr, nullptr, 0xCCCC));
    EXPECT_FALSE(EngBitBlt(dst.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr,
                           nullptr, nullptr, 0xF0F0));
    // Foreground 0xF0 draws the brush and background 0xAA keeps the target, so this ROP4 needs a
    // mask as well as a brush, and neither is given.
    EXPECT_FALSE(EngBitBlt(dst.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr,
                           nullptr, nullptr, 0xAAF0));
    // 0x55 inverts the target and reads nothing else, so the same null operands are accepted here
    // and the zeroed pixels become 0xFF.
    EXPECT_TRUE(EngBitBlt(dst.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr,
                          nullptr, 0x5555));
    EXPECT_EQ(dst.Get(1, 1), 0xFFu);
}

TEST(Surfaces, FormatsStridesAndOrientation) {
    // The strides are for 10 pixels, rounded up to a multiple of 4 bytes: 10 pixels of 24 bits
    // take 30 bytes and get 32, and 10 pixels of 1 bit take 2 bytes and get 4.
    struct F {
        ULONG format;
        LONG stride;
    } fs[] = {{BMF_1BPP, 4}, {BMF_4BPP, 8}, {BMF_8BPP, 12}, {BMF_24BPP, 32}, {BMF_32BPP, 40}};
    for (const F& f : fs) {
        SCOPED_TRACE(f.format);
        HBITMAP td = EngCreateBitmap(SIZEL{10, 3}, 0, f.format, BMF_TOPDOWN, nullptr);
        HBITMAP bu = EngCreateBitmap(SIZEL{10, 3}, 0, f.format, 0, nullptr);
        SURFOBJ* a = EngLockSurface(reinterpret_cast<HSURF>(td));
        SURFOBJ* b = EngLockSurface(reinterpret_cast<HSURF>(bu));
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->lDelta, f.stride);
        // A bottom-up bitmap has its top row last in memory, so lDelta is negative and pvScan0
        // points two strides past pvBits, at the last of the three rows.
        EXPECT_EQ(b->lDelta, -f.stride);
        EXPECT_EQ(a->pvScan0, a->pvBits);
        EXPECT_EQ(static_cast<BYTE*>(b->pvScan0), static_cast<BYTE*>(b->pvBits) + 2 * f.stride);
        EXPECT_EQ(a->cjBits, static_cast<ULONG>(3 * f.stride));
        EXPECT_EQ(a->iType, STYPE_BITMAP);
        EngUnlockSurface(a);
        EngUnlockSurface(b);
        EXPECT_TRUE(EngDeleteSurface(reinterpret_cast<HSURF>(td)));
        EXPECT_TRUE(EngDeleteSurface(reinterpret_cast<HSURF>(bu)));
        // The handle is dead after the first delete, and a second delete must report failure.
        EXPECT_FALSE(EngDeleteSurface(reinterpret_cast<HSURF>(td)));
    }
    // A caller's row width is kept; a bad format or size is refused.
    HBITMAP w = EngCreateBitmap(SIZEL{5, 2}, 15, BMF_24BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(w));
    // Five 24-bit pixels take exactly 15 bytes, which is not a multiple of 4, so this shows that
    // the caller's width is not rounded up.
    EXPECT_EQ(so->lDelta, 15);
    EngUnlockSurface(so);
    EngDeleteSurface(reinterpret_cast<HSURF>(w));
    EXPECT_EQ(EngCreateBitmap(SIZEL{5, 2}, 0, 99, 0, nullptr), nullptr);
    EXPECT_EQ(EngCreateBitmap(SIZEL{0, 2}, 0, BMF_8BPP, 0, nullptr), nullptr);
    // A number that was not handed out as a handle must give null.
    EXPECT_EQ(EngLockSurface(reinterpret_cast<HSURF>(static_cast<uintptr_t>(0x1234))), nullptr);
}

// Bitmaps on either side of the size that is mapped in huge pages start
// zeroed, hold every byte and are freed whole (a sanitizer build checks).
TEST(Surfaces, LargeBitmapsStartZeroedAndHoldEveryByte) {
    for (LONG rows : {10, 1399, 1400, 1401, 2900}) {
        SCOPED_TRACE(testing::Message() << rows << " rows of 1,000 24-bit pixels");
        // The second round may be given memory that the first filled with 0xA5, so a block reused
        // without being cleared would show up here.
        for (int round = 0; round < 2; ++round) {
            Bitmap b(1000, rows, BMF_24BPP);
            ASSERT_NE(b.so, nullptr);
            const BYTE* bits = static_cast<const BYTE*>(b.so->pvBits);
            size_t nonzero = 0;
            // Counts first and checks once, so a block that is not zeroed gives one failure and
            // not one for each byte.
            for (ULONG i = 0; i < b.so->cjBits; ++i) nonzero += bits[i] != 0;
            EXPECT_EQ(nonzero, 0u);
            std::memset(b.so->pvBits, 0xA5, b.so->cjBits);
            // Writes the last pixel of the last row, then checks that it reads back and that the
            // first pixel still holds the fill. A wrong row address in a large bitmap would break
            // one of the two.
            b.Set(999, rows - 1, 0x123456);
            EXPECT_EQ(b.Get(999, rows - 1), 0x123456u);
            EXPECT_EQ(b.Get(0, 0), 0xA5A5A5u);
        }
    }
}

TEST(Surfaces, EraseAndDeviceSurface) {
    Bitmap b(6, 4, BMF_32BPP);
    // The bottom edge, 9, is past the bitmap's four rows, so the erase covers columns 1 and 2 of
    // rows 1 to 3 and stops there.
    RECTL r{1, 1, 3, 9};
    ASSERT_TRUE(EngEraseSurface(b.so, &r, 0x123456));
    EXPECT_EQ(b.Get(1, 1), 0x123456u);
    EXPECT_EQ(b.Get(2, 3), 0x123456u);
    EXPECT_EQ(b.Get(0, 0), 0u);
    EXPECT_EQ(b.Get(3, 1), 0u);
    // A device surface has no bits the engine can reach, which is why pvBits is null below. The
    // handle value 1 only stands for a driver's own and is not read as a pointer in this test.
    HSURF dev = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(1), SIZEL{100, 50}, BMF_24BPP);
    SURFOBJ* so = EngLockSurface(dev);
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->iType, STYPE_DEVICE);
    EXPECT_EQ(so->pvBits, nullptr);
    EXPECT_FALSE(EngMarkBandingSurface(dev));
    EngUnlockSurface(so);
    EngDeleteSurface(dev);
}

TEST(Stretch, EachModeOnShrinkAndGrow) {
    // A 1-bit source: a one-pixel black grid line on white.
    Bitmap src(8, 8, BMF_1BPP);
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) src.Set(x, y, x == 1 ? 0 : 1);
    struct C {
        // Each result pixel merges two source columns. Column 0 merges white and black:
        // BLACKONWHITE ANDs them to 0 and WHITEONBLACK ORs them to 1. COLORONCOLOR keeps one of
        // them, and the expected 0 means that it is the second.
        ULONG mode;
        ULONG expectCol0;  // column 0 of the 4x4 result merges source columns 0 and 1
    } cs[] = {{BLACKONWHITE, 0}, {WHITEONBLACK, 1}, {COLORONCOLOR, 0}};
    for (const C& c : cs) {
        SCOPED_TRACE(c.mode);
        Bitmap dst(4, 4, BMF_1BPP);
        RECTL d{0, 0, 4, 4}, s{0, 0, 8, 8};
        ASSERT_TRUE(EngStretchBlt(dst.so, src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &d,
                                  &s, nullptr, c.mode));
        for (LONG y = 0; y < 4; ++y) {
            EXPECT_EQ(dst.Get(0, y), c.expectCol0);
            // Merges source columns 4 and 5, both white, so all three modes must agree on 1.
            EXPECT_EQ(dst.Get(2, y), 1u);
        }
    }
    // Growing repeats pixels; a mirrored target rectangle flips.
    Bitmap s8(2, 1, BMF_8BPP), g(6, 2, BMF_8BPP);
    s8.Set(0, 0, 10);
    s8.Set(1, 0, 20);
    // Left is greater than right, which mirrors the picture. Each source pixel covers three
    // columns, so columns 0 to 2 show the second pixel, 20, and columns 3 to 5 the first, 10.
    RECTL d{6, 0, 0, 2}, s{0, 0, 2, 1};
    ASSERT_TRUE(EngStretchBlt(g.so, s8.so, nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s,
                              nullptr, COLORONCOLOR));
    EXPECT_EQ(g.Get(0, 0), 20u);
    EXPECT_EQ(g.Get(2, 1), 20u);
    EXPECT_EQ(g.Get(3, 0), 10u);
    EXPECT_EQ(g.Get(5, 1), 10u);
}

// A stretch of one to one between bitmaps of one format copies rows whole:
// the same pixels as a blit, whatever the format, the rop, a target partly
// off its bitmap, a bottom-up source or a source that is the target.
TEST(Stretch, OneToOneGivesTheBlitsPixels) {
    struct C {
        ULONG format;
        bool bottomUp;
        // When set, the target is its own source, and src only lends it the starting pixels.
        bool self;
        ROP4 rop;
        RECTL d;
        POINTL s;
    } cs[] = {
        {BMF_8BPP, false, false, 0xCCCC, {3, 2, 17, 11}, {1, 4}},
        {BMF_16BPP, false, false, 0xCCCC, {-5, -3, 9, 8}, {0, 0}},
        {BMF_24BPP, true, false, 0x6666, {10, 6, 24, 20}, {2, 1}},
        {BMF_32BPP, false, false, 0x8888, {0, 0, 20, 16}, {0, 0}},
        {BMF_32BPP, true, true, 0xCCCC, {4, 3, 18, 15}, {2, 1}},
        {BMF_24BPP, false, true, 0xCCCC, {1, 2, 15, 13}, {3, 4}},
    };
    std::mt19937 rng(7);
    for (const C& c : cs) {
        SCOPED_TRACE(::testing::Message() << c.format << " " << c.rop << " " << c.d.left);
        Bitmap src(20, 16, c.format, !c.bottomUp), stretched(20, 16, c.format),
            blitted(20, 16, c.format);
        FillRandom(src, rng);
        for (LONG y = 0; y < 16; ++y)
            for (LONG x = 0; x < 20; ++x) {
                // Drawn even when it is not used, so the random sequence does not depend on
                // whether the source is the target. Both targets start with the same pixels.
                const ULONG v = rng();
                stretched.Set(x, y, c.self ? src.Get(x, y) : v);
                blitted.Set(x, y, c.self ? src.Get(x, y) : v);
            }
        // The source rectangle gets the target rectangle's size, which makes the stretch one to
        // one.
        RECTL d = c.d, sr{c.s.x, c.s.y, c.s.x + (d.right - d.left), c.s.y + (d.bottom - d.top)};
        POINTL sp = c.s;
        SURFOBJ* from = c.self ? stretched.so : src.so;
        ASSERT_TRUE(EngStretchBltROP(stretched.so, from, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, &d, &sr, nullptr, COLORONCOLOR, nullptr, c.rop));
        // The blit gets its rectangle cut to the target's left and top edges, with the source
        // point moved by the same amount. For left = -5 and source x = 0, it starts at target
        // column 0 and source column 5.
        RECTL bd = d;
        if (bd.left < 0) {
            sp.x -= bd.left;
            bd.left = 0;
        }
        if (bd.top < 0) {
            sp.y -= bd.top;
            bd.top = 0;
        }
        // A blit onto itself reads from blitted, because stretched has already been changed by the
        // call above.
        ASSERT_TRUE(EngBitBlt(blitted.so, c.self ? blitted.so : src.so, nullptr, nullptr, nullptr,
                              &bd, &sp, nullptr, nullptr, nullptr, c.rop));
        for (LONG y = 0; y < 16; ++y)
            for (LONG x = 0; x < 20; ++x)
                ASSERT_EQ(stretched.Get(x, y), blitted.Get(x, y)) << x << "," << y;
    }
}

TEST(Stretch, HalftoneToOneBitKeepsGrayLevel) {
    Bitmap src(16, 16, BMF_24BPP), dst(32, 32, BMF_1BPP);
    // The left half is mid gray, and the right half is white above and black below. Only the gray
    // has to be dithered.
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 16; ++x)
            src.Set(x, y, x < 8 ? 0x808080 : (y < 8 ? 0xFFFFFF : 0x000000));
    RECTL d{0, 0, 32, 32}, s{0, 0, 16, 16};
    POINTL org{0, 0};
    ASSERT_TRUE(EngStretchBlt(dst.so, src.so, nullptr, nullptr, nullptr, nullptr, &org, &d, &s,
                              nullptr, HALFTONE));
    int white = 0;
    // Columns 0 to 15 over 32 rows are 512 dots. The tolerance of 20 leaves the dither pattern
    // free while holding its average.
    for (LONG y = 0; y < 32; ++y)
        for (LONG x = 0; x < 16; ++x) white += static_cast<int>(dst.Get(x, y));
    EXPECT_NEAR(white, 512 / 2, 20);  // mid gray: about half the dots
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 16; x < 32; ++x) {
            EXPECT_EQ(dst.Get(x, y), 1u);
            EXPECT_EQ(dst.Get(x, y + 16), 0u);
        }
    // StretchBltROP applies its raster operation to the stretched source.
    Bitmap inv(32, 32, BMF_1BPP);
    // 0x33 is NOT source, so the white quarter must come out as 0 and the black one as 1.
    ASSERT_TRUE(EngStretchBltROP(inv.so, src.so, nullptr, nullptr, nullptr, nullptr, &org, &d, &s,
                                 nullptr, HALFTONE, nullptr, 0x3333));
    EXPECT_EQ(inv.Get(20, 4), 0u);
    EXPECT_EQ(inv.Get(20, 20), 1u);
}

TEST(TransparentBlt, SkipsTheKeyColour) {
    Bitmap src(3, 1, BMF_8BPP), dst(6, 2, BMF_8BPP);
    src.Set(0, 0, 5);
    src.Set(1, 0, 9);
    src.Set(2, 0, 6);
    for (LONG x = 0; x < 6; ++x) dst.Set(x, 0, 1), dst.Set(x, 1, 1);
    // Doubles both directions, so each source pixel covers a 2 by 2 block. The key value 9 falls
    // on columns 2 and 3, which must keep their 1.
    RECTL d{0, 0, 6, 2}, s{0, 0, 3, 1};
    ASSERT_TRUE(EngTransparentBlt(dst.so, src.so, nullptr, nullptr, &d, &s, 9, 0));
    EXPECT_EQ(dst.Get(0, 0), 5u);
    EXPECT_EQ(dst.Get(1, 1), 5u);
    EXPECT_EQ(dst.Get(2, 0), 1u);
    EXPECT_EQ(dst.Get(3, 1), 1u);
    EXPECT_EQ(dst.Get(5, 0), 6u);
}

TEST(GradientFill, RectanglesAndTriangles) {
    Bitmap dst(101, 40, BMF_24BPP);
    // Vertex colours are 16 bits a channel with the 8-bit level in the high byte, so 0xFF00 is
    // full red and 0x8000 is half green.
    TRIVERTEX v[2] = {{0, 0, 0, 0, 0, 0}, {101, 20, 0xFF00, 0x8000, 0, 0}};
    GRADIENT_RECT gr{0, 1};
    ASSERT_TRUE(EngGradientFill(dst.so, nullptr, nullptr, v, 2, &gr, 1, nullptr, nullptr,
                                GRADIENT_FILL_RECT_H));
    // Blue in the low byte of a 24-bit pixel: red is the high byte.
    EXPECT_EQ(dst.Get(0, 5), 0u);
    ULONG mid = dst.Get(50, 5);
    // Column 50 of 101 gives 255 * 50 / 101 = 126, or 0x7E, for red and 128 * 50 / 101 = 63, or
    // 0x3F, for green.
    EXPECT_NEAR(static_cast<int>(mid >> 16), 0x7E, 2);
    EXPECT_NEAR(static_cast<int>((mid >> 8) & 0xFF), 0x3F, 2);
    // The right edge is exclusive, so the last column stops just short of the end colour: 255 *
    // 100 / 101 is about 0xFC.
    EXPECT_NEAR(static_cast<int>(dst.Get(100, 10) >> 16), 0xFC, 3);
    EXPECT_EQ(dst.Get(50, 25), 0u);  // below the rectangle

    Bitmap t(40, 40, BMF_24BPP);
    TRIVERTEX tv[3] = {{0, 0, 0xFF00, 0, 0, 0}, {40, 0, 0, 0xFF00, 0, 0}, {0, 40, 0, 0, 0xFF00, 0}};
    GRADIENT_TRIANGLE tri{0, 1, 2};
    ASSERT_TRUE(EngGradientFill(t.so, nullptr, nullptr, tv, 3, &tri, 1, nullptr, nullptr,
                                GRADIENT_FILL_TRIANGLE));
    // Each check sits close to one corner, where that vertex's colour dominates. At (38,0), green
    // is near 255 * 38 / 40 = 242, within the tolerance around 0xF0.
    EXPECT_NEAR(static_cast<int>(t.Get(0, 0) >> 16), 0xFE, 8);
    EXPECT_NEAR(static_cast<int>((t.Get(38, 0) >> 8) & 0xFF), 0xF0, 12);
    EXPECT_NEAR(static_cast<int>(t.Get(0, 38) & 0xFF), 0xF0, 12);
    EXPECT_EQ(t.Get(39, 39), 0u);  // outside the triangle
    // Index 7 is past the three vertices given, so the call must fail and not read beyond the
    // array.
    GRADIENT_TRIANGLE bad{0, 1, 7};
    EXPECT_FALSE(EngGradientFill(t.so, nullptr, nullptr, tv, 3, &bad, 1, nullptr, nullptr,
                                 GRADIENT_FILL_TRIANGLE));
}

TEST(Clip, ComplexClipLimitsEveryOperation) {
    const LONG W = 60, H = 50;
    Region region{{5, 5, 25, 20}, {15, 15, 45, 30}, {0, 40, 60, 44}, {50, 0, 55, 50}};
    Bitmap img(16, 16, BMF_24BPP);
    // Column 0 has exactly the colour 0x102030, which the TransparentBlt entry below uses as its
    // key. The other columns differ from it.
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 16; ++x) img.Set(x, y, 0x102030 + x);
    FONTOBJ* font = winplat::engine::CreateFont(
        "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 0, 40, 0, nullptr);
    STROBJ* str = CreateString(font, u"MWM", POINTL{0, 40}, nullptr);
    BRUSHOBJ* brush = winplat::engine::CreateSolidBrush(0x00FF00);
    PATHOBJ* po = EngCreatePath();
    PATHOBJ_bMoveTo(po, POINTFIX{0, 0});
    // Path coordinates are fixed point with 4 fraction bits, so W * 16 is 60 whole pixels. This
    // path is the outline of the whole target.
    POINTFIX pts[3] = {{W * 16, 0}, {W * 16, H * 16}, {0, H * 16}};
    PATHOBJ_bPolyLineTo(po, pts, 3);
    PATHOBJ_bCloseFigure(po);
    PATHOBJ* diag = EngCreatePath();
    PATHOBJ_bMoveTo(diag, POINTFIX{0, 0});
    POINTFIX d2[2] = {{W * 16, H * 16}, {0, H * 16}};
    PATHOBJ_bPolyLineTo(diag, d2, 2);
    LINEATTRS wide{};
    wide.fl = LA_GEOMETRIC;
    wide.elWidth.e = 9;
    LINEATTRS thin{};
    TRIVERTEX v[3] = {{0, 0, 0xFF00, 0, 0, 0}, {W, 0, 0, 0xFF00, 0, 0}, {0, H, 0, 0, 0xFF00, 0}};
    TRIVERTEX vr[2] = {{0, 0, 0xFF00, 0, 0, 0}, {W, H, 0, 0xFF00, 0xFF00, 0}};
    GRADIENT_TRIANGLE tri{0, 1, 2};
    GRADIENT_RECT grect{0, 1};
    RECTL all{0, 0, W, H}, srcAll{0, 0, 16, 16};
    POINTL zero{0, 0};
    using Op = std::function<BOOL(SURFOBJ*, CLIPOBJ*)>;
    // One signature for every operation lets a single loop run and check them all. The lambdas
    // capture by reference, so the objects above must live until that loop is done.
    std::pair<const char*, Op> ops[] = {
        {"BitBlt",
         [&](SURFOBJ* so, CLIPOBJ* co) {
             // 0x5A is brush XOR target and reads no source, so the small size of img does not
             // limit what is drawn.
             return EngBitBlt(so, img.so, nullptr, co, nullptr, &all, &zero, nullptr, brush,
                              nullptr, 0x5A5A);
         }},
        {"CopyBits",
         [&](SURFOBJ* so, CLIPOBJ* co) {
             return EngCopyBits(so, img.so, co, nullptr, &all, &zero);
         }},
        {"StretchBlt",
         [&](SURFOBJ* so, CLIPOBJ* co) {
             return EngStretchBlt(so, img.so, nullptr, co, nullptr, nullptr, nullptr, &all, &srcAll,
                                  nullptr, HALFTONE);
         }},
        {"StretchBltROP",
         [&](SURFOBJ* so, CLIPOBJ* co) {
             return EngStretchBltROP(so, img.so, nullptr, co, nullptr, nullptr, nullptr, &all,
                                     &srcAll, nullptr, COLORONCOLOR, brush, 0x6666);
         }},
        {"TransparentBlt",
         [&](SURFOBJ* so, CLIPOBJ* co) {
             return EngTransparentBlt(so, img.so, co, nullptr, &all, &srcAll, 0x102030, 0);
         }},
        {"GradientTriangle",
         [&](SURFOBJ* so, CLIPOBJ* co) {
             return EngGradientFill(so, co, nullptr, v, 3, &tri, 1, &all, nullptr,
                                    GRADIENT_FILL_TRIANGLE);
         }},
        {"GradientRectV",
         [&](SURFOBJ* so, CLIPOBJ* co) {
             return EngGradientFill(so, co, nullptr, vr, 2, &grect, 1, &all, nullptr,
                                    GRADIENT_FILL_RECT_V);
         }},
        {"FillPath",
         [&](SURFOBJ* so, CLIPOBJ* co) {
             return EngFillPath(so, po, co, brush, nullptr, R2_NOT, FP_WINDINGMODE);
         }},
        {"StrokePath",
         [&](SURFOBJ* so, CLIPOBJ* co) {
             return EngStrokePath(so, diag, co, nullptr, brush, nullptr, &wide, R2_COPYPEN);
         }},
        {"StrokeAndFillPath",
         [&](SURFOBJ* so, CLIPOBJ* co) {
             return EngStrokeAndFillPath(so, diag, co, nullptr, brush, &thin, brush, nullptr,
                                         R2_COPYPEN, FP_ALTERNATEMODE);
         }},
        {"LineTo",
         [&](SURFOBJ* so, CLIPOBJ* co) {
             return EngLineTo(so, co, brush, 0, 10, W, 42, nullptr, R2_COPYPEN);
         }},
        {"TextOut",
         [&](SURFOBJ* so, CLIPOBJ* co) {
             RECTL op{0, 0, W, H};
             return EngTextOut(so, str, font, co, nullptr, &op, brush, brush, nullptr, R2_COPYPEN);
         }},
        {"EraseSurface",
         [&](SURFOBJ* so, CLIPOBJ*) {
             // EngEraseSurface takes no clip. The loop below therefore swaps the region for this
             // rectangle's visible part, columns and rows 0 to 2.
             RECTL r{-5, -5, 3, 3};
             return EngEraseSurface(so, &r, 0x123456);
         }},
    };
    CLIPOBJ* co = winplat::engine::CreateClip(&region, all);
    for (auto& [name, op] : ops) {
        SCOPED_TRACE(name);
        Bitmap b(W, H, BMF_24BPP);
        // A value other than zero lets the check see stray black pixels as well as coloured ones.
        std::memset(b.so->pvBits, 0x99, b.so->cjBits);
        ASSERT_TRUE(op(b.so, co));
        int inside = 0;
        for (LONG y = 0; y < H; ++y)
            for (LONG x = 0; x < W; ++x) {
                bool in = false;
                for (const RECTL& r : region)
                    in |= x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                if (std::string(name) == "EraseSurface") in = x < 3 && y < 3;
                if (!in) {
                    ASSERT_EQ(b.Get(x, y), 0x999999u) << x << "," << y;
                } else {
                    // Pixels inside the clip are counted, not required to change, because a line,
                    // a glyph or the key colour leaves some of them alone. The count must end
                    // above zero, or an operation that draws nothing would pass.
                    inside += b.Get(x, y) != 0x999999u;
                }
            }
        EXPECT_GT(inside, 0);
    }
    DeleteClip(co);
    EngDeletePath(po);
    EngDeletePath(diag);
    DeleteBrush(brush);
    // The string was made from the font, so it is released first.
    DeleteString(str);
    winplat::engine::DeleteFont(font);
}

TEST(BitBlt, ExtremeCoordinatesStayInBounds) {
    Bitmap b(8, 8, BMF_8BPP), m(8, 8, BMF_1BPP);
    // The width is 0xFFFFFFE0, more than a signed 32-bit LONG holds, so right minus left overflows
    // unless it is worked out in a wider type.
    RECTL huge{-0x7FFFFFF0, -0x7FFFFFF0, 0x7FFFFFF0, 0x7FFFFFF0};
    // For target pixel (x,y) the source column is x + 0xFFFFFFE0, far outside the bitmap, while
    // the row comes out as y. Nothing is copied, and the pixels stay 0.
    POINTL far{0x7FFFFFF0, -0x7FFFFFF0};
    BRUSHOBJ* br = winplat::engine::CreateSolidBrush(3);
    EXPECT_TRUE(EngBitBlt(b.so, b.so, nullptr, nullptr, nullptr, &huge, &far, nullptr, nullptr,
                          nullptr, 0xCCCC));
    EXPECT_TRUE(EngBitBlt(b.so, b.so, nullptr, nullptr, nullptr, &huge, &far, nullptr, nullptr,
                          nullptr, 0x6666));
    // The mask is looked up equally far away, where it has no pixels, so the background 0xAA
    // applies and the target is kept.
    EXPECT_TRUE(
        EngBitBlt(b.so, nullptr, m.so, nullptr, nullptr, &huge, nullptr, &far, br, &far, 0xAAF0));
    EXPECT_EQ(b.Get(3, 3), 0u);
    // With neither source nor mask to run out of, the same rectangle fills the whole target.
    EXPECT_TRUE(EngBitBlt(b.so, nullptr, nullptr, nullptr, nullptr, &huge, nullptr, nullptr, br,
                          &far, 0xF0F0));
    EXPECT_EQ(b.Get(7, 7), 3u);
    DeleteBrush(br);
}

TEST(Stretch, ExtremeRectanglesAreRefusedOrClipped) {
    Bitmap src(4, 4, BMF_8BPP), dst(8, 8, BMF_8BPP);
    RECTL huge{-0x7FFFFFF0, -0x7FFFFFF0, 0x7FFFFFF0, 0x7FFFFFF0}, s{0, 0, 4, 4};
    // Here the size itself cannot be held in a LONG, and the call must refuse the rectangle
    // whether it is the target or the source.
    EXPECT_FALSE(EngStretchBlt(dst.so, src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &huge,
                               &s, nullptr, COLORONCOLOR));
    EXPECT_FALSE(EngStretchBlt(dst.so, src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &s,
                               &huge, nullptr, HALFTONE));
    // A source rectangle at the lowest LONG, through a mask: the mask's
    // pixels are sought as far off as the source starts, so nothing shows.
    {
        Bitmap mask(4, 4, BMF_1BPP);
        // The mask is all ones and the source all fives, so a pixel wrongly read from either would
        // show up as something other than 0.
        std::memset(mask.so->pvBits, 0xFF, mask.so->cjBits);
        std::memset(src.so->pvBits, 5, src.so->cjBits);
        RECTL low{INT32_MIN, INT32_MIN, INT32_MIN + 4, INT32_MIN + 4}, d{0, 0, 8, 8};
        POINTL at{0, 0};
        EXPECT_TRUE(EngStretchBlt(dst.so, src.so, mask.so, nullptr, nullptr, nullptr, nullptr, &d,
                                  &low, &at, COLORONCOLOR));
        EXPECT_EQ(dst.Get(2, 2), 0u);
    }
    TRIVERTEX v[3] = {{-0x7FFFFFF0, -0x7FFFFFF0, 0xFF00, 0, 0, 0},
                      {0x7FFFFFF0, 0, 0, 0, 0, 0},
                      {0, 0x7FFFFFF0, 0, 0, 0, 0}};
    GRADIENT_TRIANGLE t{0, 1, 2};
    GRADIENT_RECT r{0, 1};
    // Only success is checked. The vertices lie further apart than a LONG can hold, which strains
    // the interpolation arithmetic and the clipping to the 8 by 8 target.
    EXPECT_TRUE(EngGradientFill(dst.so, nullptr, nullptr, v, 3, &t, 1, nullptr, nullptr,
                                GRADIENT_FILL_TRIANGLE));
    EXPECT_TRUE(EngGradientFill(dst.so, nullptr, nullptr, v, 3, &r, 1, nullptr, nullptr,
                                GRADIENT_FILL_RECT_H));
}
