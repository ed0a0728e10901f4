// Brushes: realised records in vector and raster mode, the magnified pattern
// surface at each resolution and its tiling, with sizes that do not fit
// refused instead of allocated short.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pclscript/ddi/hooks.h"
#include "pclscript/pclxl/pattern.h"
#include "pclscript/render/brush.h"
#include "pclscript/render/rop.h"
#include "pclscript/tests/blit_test_util.h"
#include "winplat/engine_device.h"

namespace pclscript {
namespace {

using test::DrawContext;
using test::EngBitmap;

// Reads the string two hex digits at a time and skips blanks between pairs, so "01 80" gives the
// bytes 01 and 80. The loop needs two characters to go on, which also ends it cleanly at a
// trailing blank; a lone last digit is dropped. A blank inside a pair is not supported.
std::vector<BYTE> FromHex(const std::string& hex) {
    std::vector<BYTE> out;
    for (size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(BYTE(std::stoul(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// The separator has to be part of s: Repeat("01 80 ", 7) ends in a blank, so further text can be
// joined straight on. A count of zero or less gives an empty string.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(VectorBrush, StandardHatchesAre16By16WithTheirBytesAndTwoColours) {
    struct Case {
        ULONG hatch;
        std::string bytes;
    };
    // Each row is two bytes, leftmost pixel in the highest bit, so a case spells out 16 rows in 32
    // bytes. HS_HORIZONTAL is 14 zero bytes (rows 0 to 6), four FF bytes (rows 7 and 8) and 14
    // more zero bytes; "01 80" sets pixels 7 and 8 of a row.
    const Case cases[] = {
        {HS_HORIZONTAL, Repeat("00 ", 14) + "FF FF FF FF " + Repeat("00 ", 14)},
        {HS_VERTICAL, Repeat("01 80 ", 16)},
        {HS_FDIAGONAL,
         "C0 00 60 00 30 00 18 00 0C 00 06 00 03 00 01 80 "
         "00 C0 00 60 00 30 00 18 00 0C 00 06 00 03 80 01"},
        {HS_BDIAGONAL,
         "00 03 00 06 00 0C 00 18 00 30 00 60 00 C0 01 80 "
         "03 00 06 00 0C 00 18 00 30 00 60 00 C0 00 80 01"},
        {HS_CROSS, Repeat("01 80 ", 7) + "FF FF FF FF " + Repeat("01 80 ", 7)},
        {HS_DIAGCROSS,
         "C0 03 60 06 30 0C 18 18 0C 30 06 60 03 C0 01 80 "
         "03 C0 06 60 0C 30 18 18 30 0C 60 06 C0 03 80 01"},
    };
    DrawContext ctx;
    const ULONG colours[2] = {0x00FFFFFF, 0x000000FF};
    XLATEOBJ* xlate = winplat::engine::CreateXlateTable(colours, 2);
    ASSERT_NE(xlate, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE("hatch " + std::to_string(c.hatch));
        BRUSHOBJ* bo = winplat::engine::CreateHatchBrush(c.hatch, 1, 0);
        ASSERT_NE(bo, nullptr);
        // Read before the call, because realising takes this id for the record and moves the
        // counter on by one. The context is shared by all the hatches, so the ids run on from case
        // to case.
        const DWORD id = ctx->nextBrushId;
        ASSERT_TRUE(DrvRealizeBrush(bo, ctx.device(), nullptr, nullptr, xlate, c.hatch));
        auto* rb = static_cast<RealizedBrush*>(bo->pvRbrush);
        ASSERT_NE(rb, nullptr);
        EXPECT_EQ(rb->width, 16u);
        EXPECT_EQ(rb->height, 16u);
        EXPECT_EQ(rb->format, kBrush1Bit);
        EXPECT_EQ(rb->dataBytes, 32u);
        EXPECT_EQ(rb->paletteCount, 2u);
        EXPECT_EQ(rb->paletteOffset, 80u);
        EXPECT_EQ(rb->hatchStyle, c.hatch);
        EXPECT_EQ(rb->brushId, id);
        EXPECT_EQ(ctx->nextBrushId, id + 1);
        // The marker contains zero bytes, so it is compared by length and not as a string.
        EXPECT_EQ(std::memcmp(rb->marker, "\0\0\1\0", 4), 0);
        // Size 16 is 0x0010; with its two bytes swapped for big-endian output it reads as 0x1000
        // on this little-endian platform.
        EXPECT_EQ(rb->heightBE, 0x1000);
        EXPECT_EQ(rb->widthBE, 0x1000);
        EXPECT_EQ(std::vector<BYTE>(rb->rows(), rb->rows() + 32), FromHex(c.bytes));
        EXPECT_EQ(rb->PaletteEntry(0), colours[0]);
        EXPECT_EQ(rb->PaletteEntry(1), colours[1]);
        winplat::engine::DeleteBrush(bo);
    }
    // One translation object serves every hatch, so it is freed only after the loop, while each
    // brush goes at the end of its own case.
    winplat::engine::DeleteXlate(xlate);
}

// Rows are padded to 2 bytes whatever the depth; direct colours become 3
// bytes a pixel.
TEST(VectorBrush, PatternRowsKeepTheirPixelsAtEachDepth) {
    struct Case {
        int bits;
        LONG width, height;
        DWORD format, stride;
    };
    // The last column is the row size rounded up to an even byte count: 17 pixels of 1 bit need 3
    // bytes and take 4, 5 pixels of 4 bits need 3 and take 4, 3 pixels of 24 bits need 9 and take
    // 10. Eight pixels of 24 bits fill 24 bytes and need no padding.
    const Case cases[] = {
        {1, 5, 3, kBrush1Bit, 2},    {1, 17, 2, kBrush1Bit, 4}, {4, 5, 2, kBrush4Bit, 4},
        {8, 9, 2, kBrush8Bit, 10},   {8, 8, 1, kBrush8Bit, 8},  {24, 3, 2, kBrush24Bit, 10},
        {24, 8, 8, kBrush24Bit, 24},
    };
    // The fixed seed gives the same pixels on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + "-bit " + std::to_string(c.width) + " wide");
        DrawContext ctx;
        EngBitmap pat(c.width, c.height, c.bits);
        // Cuts each random number down to what one pixel can hold, for example 0xF at 4 bits;
        // otherwise the value set could not be read back.
        const ULONG mask = c.bits == 24 ? 0xFFFFFF : (1u << c.bits) - 1;
        for (LONG y = 0; y < c.height; ++y)
            for (LONG x = 0; x < c.width; ++x) pat.Set(x, y, rng() & mask);
        BRUSHOBJ* bo = winplat::engine::CreatePatternBrush(pat.hsurf(), nullptr, nullptr);
        ASSERT_NE(bo, nullptr);
        // No translation object is passed, so the record is expected to have no palette and the
        // pixel values must arrive unchanged. The hatch argument 0x100 lies outside the standard
        // hatch styles, which leaves the pattern surface as the source.
        ASSERT_TRUE(DrvRealizeBrush(bo, ctx.device(), pat.so(), nullptr, nullptr, 0x100));
        auto* rb = static_cast<RealizedBrush*>(bo->pvRbrush);
        EXPECT_EQ(rb->format, c.format);
        EXPECT_EQ(rb->dataBytes, c.stride * DWORD(c.height));
        EXPECT_EQ(rb->paletteCount, 0u);
        for (LONG y = 0; y < c.height; ++y)
            for (LONG x = 0; x < c.width; ++x) {
                // Steps by the stride from the table, not by one derived from the record, so wrong
                // padding shows up as wrong pixels from the second row on.
                const BYTE* row = rb->rows() + size_t(c.stride) * y;
                ULONG got;
                switch (c.bits) {
                    case 1:
                        // The leftmost pixel is the highest bit: x = 9 is in byte 1, shifted down
                        // by 6.
                        got = (row[x >> 3] >> (7 - (x & 7))) & 1;
                        break;
                    case 4:
                        // Two pixels share a byte, the even x in the high half and the odd x in
                        // the low half.
                        got = (x & 1) ? row[x >> 1] & 0xF : row[x >> 1] >> 4;
                        break;
                    case 8:
                        got = row[x];
                        break;
                    default:
                        got = ULONG(row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16);
                        break;
                }
                ASSERT_EQ(got, pat.Get(x, y)) << x << "," << y;
            }
        winplat::engine::DeleteBrush(bo);
    }
}

// Patterns the record cannot hold are refused before any allocation.
TEST(VectorBrush, EmptyHugeAndUnknownPatternsAreRefused) {
    struct Case {
        const char* name;
        LONG width, height;
        ULONG format;
        DWORD error;
    };
    // The 24-bit case needs about 6.4 GB for a single row, beyond any 32-bit byte count. 0x10000 x
    // 0x8000 bytes is exactly 2^31, which still fits an unsigned 32-bit count but is one more than
    // a signed one can hold. Only the unknown format is expected to set an error code.
    const Case cases[] = {
        {"zero width", 0, 8, BMF_8BPP, 0},
        {"zero height", 8, 0, BMF_1BPP, 0},
        {"rows past 4 GiB", 0x7FFFFFFF, 0x7FFFFFFF, BMF_24BPP, 0},
        {"2 GiB of 8-bit rows", 0x10000, 0x8000, BMF_8BPP, 0},
        {"unknown format", 8, 8, 7, ERROR_INVALID_PARAMETER},
    };
    DrawContext ctx;
    EngBitmap real(8, 8, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRUSHOBJ* bo = winplat::engine::CreatePatternBrush(real.hsurf(), nullptr, nullptr);
        // The brush itself comes from a valid 8 x 8 bitmap; only this surface header carries the
        // bad size or format. It has no pixel memory behind it, so the refusal must come before
        // any pixel is read.
        SURFOBJ fake{};
        fake.sizlBitmap = SIZEL{c.width, c.height};
        fake.iBitmapFormat = c.format;
        fake.iType = STYPE_BITMAP;
        // Clears whatever an earlier call left in the thread's last error, so that an expected 0
        // means the refusal set none.
        SetLastError(0);
        EXPECT_FALSE(DrvRealizeBrush(bo, ctx.device(), &fake, nullptr, nullptr, 0x100));
        EXPECT_EQ(bo->pvRbrush, nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        winplat::engine::DeleteBrush(bo);
    }
}

// A brush pattern of 8 x 8 distinct values, for following pixels through
// magnification.
struct NumberedPattern {
    explicit NumberedPattern(int bits) : bm(8, 8, bits) {
        for (LONG y = 0; y < 8; ++y)
            for (LONG x = 0; x < 8; ++x) bm.Set(x, y, Value(x, y, bits));
        bo = winplat::engine::CreatePatternBrush(bm.hsurf(), nullptr, nullptr);
    }
    // The body runs before the members are destroyed, so the brush is deleted while its bitmap
    // still exists.
    ~NumberedPattern() { winplat::engine::DeleteBrush(bo); }
    // At 8 bits the values run from 1 to 63 * 3 + 1 = 190: they fit a byte and are never 0, which
    // lets the tiling test read 0 as "not covered". At 24 bits the largest is 0x3FBE42. One bit
    // cannot tell 64 pixels apart; the product term keeps it from being a plain checkerboard.
    static ULONG Value(LONG x, LONG y, int bits) {
        const ULONG v = ULONG(y * 8 + x);
        return bits == 1 ? (x ^ y ^ (x * y >> 1)) & 1 : bits == 8 ? v * 3 + 1 : v * 0x010305 + 7;
    }
    EngBitmap bm;
    BRUSHOBJ* bo = nullptr;
};

TEST(ScaledPattern, MagnifiesByResolutionOver150Dpi) {
    struct Case {
        SHORT quality;
        LONG factor;  // 0: no surface
    };
    // The factor is quality / 150 in whole numbers, so 600 gives 4 and 1200 gives 8. Zero and
    // negative qualities count as 600. At 150 and below there is nothing to magnify, and no
    // surface is expected.
    const Case cases[] = {{600, 4}, {300, 2}, {1200, 8}, {0, 4}, {-3, 4}, {150, 0}, {100, 0}};
    for (int bits : {1, 8, 24}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(bits) + "-bit at " + std::to_string(c.quality));
            DrawContext ctx(c.quality, true);
            NumberedPattern pat(bits);
            RasterBrush rb{8, 8, 0, 0, nullptr, kRasterPatternBrush};
            // Starts away from zero so that the reset can be seen. The origin must be cleared even
            // when no surface comes back, which is why it is checked before the factor.
            POINTL origin{5, -9};
            SURFOBJ* so = BuildScaledPatternSurface(ctx.get(), &rb, pat.bo, nullptr, &origin,
                                                    test::BitmapFormat(bits));
            EXPECT_EQ(origin.x, 0);
            EXPECT_EQ(origin.y, 0);
            if (!c.factor) {
                EXPECT_EQ(so, nullptr);
                continue;
            }
            ASSERT_NE(so, nullptr);
            ASSERT_EQ(so->sizlBitmap.cx, 8 * c.factor);
            ASSERT_EQ(so->sizlBitmap.cy, 8 * c.factor);
            // Each source pixel must become a block of factor x factor equal pixels: at factor 4,
            // target column 9 shows source column 9 / 4 = 2.
            for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
                for (LONG x = 0; x < so->sizlBitmap.cx; ++x)
                    ASSERT_EQ(EngBitmap::PixelAt(so, x, y),
                              NumberedPattern::Value(x / c.factor, y / c.factor, bits))
                        << x << "," << y;
            // The surface belongs to the caller, who has to free it.
            DeleteLockedSurface(so);
        }
    }
}

TEST(ScaledPattern, SizesThatDoNotFitGiveNoSurface) {
    DrawContext ctx(1200, true);
    NumberedPattern pat(8);
    // At 1200 dpi the factor is 8. 0x10000000 * 8 is 2^31, just past a signed 32-bit size;
    // 0x40000000 * 8 wraps to 0 in 32 bits, and 0xFFFFFFFF * 8 wraps to 0xFFFFFFF8. A product
    // taken in 32 bits could therefore look small or valid.
    for (DWORD side : {0u, 0x10000000u, 0x40000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(side);
        RasterBrush rb{side, 8, 0, 0, nullptr, kRasterPatternBrush};
        EXPECT_EQ(BuildScaledPatternSurface(ctx.get(), &rb, pat.bo, nullptr, nullptr, BMF_8BPP),
                  nullptr);
    }
}

// Each tile is one XOR of the pattern into a clear target: a pixel covered
// twice or not at all stays 0.
TEST(TilePattern, CoversTheAreaOnceAtANonNegativePhase) {
    struct Case {
        const char* name;
        RECTL area;
        LONG ox, oy;
        int tiles;
    };
    const Case cases[] = {
        {"10 x 10 at the origin", {0, 0, 10, 10}, 0, 0, 4},
        {"one tile", {0, 0, 8, 8}, 0, 0, 1},
        {"phase inside the pattern", {2, 3, 12, 13}, 5, 6, 4},
        {"origin left of and above the pattern", {0, 0, 20, 9}, -3, -13, 6},
        {"origin far below zero", {1, 1, 9, 9}, -2000000001, -7, 4},
        {"empty", {4, 4, 4, 9}, 0, 0, 0},
    };
    NumberedPattern pat(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Larger than every area in the table, so pixels written outside the area are caught as
        // well.
        EngBitmap target(24, 16, 8);
        std::memset(target.so()->pvBits, 0, target.so()->cjBits);
        // 0x6666 holds the XOR code 0x66 in both bytes of the ROP4, the foreground and the
        // background one.
        const BOOL ok = TilePatternSurface(target.so(), pat.bm.so(), nullptr, &c.area, c.ox, c.oy,
                                           0x6666, kTileMaskAtPhase);
        // The tile count matters here only as zero or not: an empty area must return FALSE.
        EXPECT_EQ(ok, c.tiles ? TRUE : FALSE);
        for (LONG y = 0; y < 16; ++y)
            for (LONG x = 0; x < 24; ++x) {
                const bool in =
                    x >= c.area.left && x < c.area.right && y >= c.area.top && y < c.area.bottom;
                // The pattern pixel is the origin plus the target position, taken modulo 8. The
                // C++ remainder of a negative sum is negative, hence PositiveMod: origin -3 at x =
                // 0 gives 5, and -2000000001 at x = 1 gives 0.
                const ULONG want = in ? NumberedPattern::Value(PositiveMod(int64_t(c.ox) + x, 8),
                                                               PositiveMod(int64_t(c.oy) + y, 8), 8)
                                      : 0;
                ASSERT_EQ(target.Get(x, y), want) << x << "," << y;
            }
    }
}

TEST(RasterBrush, KindSizeAndMagnifiedMask) {
    struct Case {
        const char* name;
        SHORT quality;
        DWORD hookFlags;
        ULONG hatch;
        bool mask;
        DWORD kind, width, factor;  // factor 0: no mask kept
    };
    // A dither request has the top bit set and a colour below it, and gives a 32 x 32 brush
    // whatever the pattern's size. 0xFFFFFFFF has that bit too but marks a pattern, so testing the
    // top bit alone would take it for a dither.
    const Case cases[] = {
        {"pattern with mask at 600 dpi", 600, 0, 0x100, true, kRasterPatternBrush, 8, 4},
        {"pattern with mask at 300 dpi", 300, 0, 0x100, true, kRasterPatternBrush, 8, 2},
        {"no ROP split: mask kept as it is", 600, kRasterNoRopSplit, 0x100, true,
         kRasterPatternBrush, 8, 1},
        {"unset quality takes factor 4", 0, 0, 0x100, true, kRasterPatternBrush, 8, 4},
        {"quality below 150: no mask, no fault", 100, 0, 0x100, true, kRasterPatternBrush, 8, 0},
        {"pattern without mask", 600, 0, 0x100, false, kRasterPatternBrush, 8, 0},
        {"hatch", 600, 0, HS_CROSS, false, kRasterHatchBrush, 8, 0},
        {"dither request", 600, 0, 0x80000005, false, kRasterDitherBrush, 32, 0},
        {"dither request of white", 600, 0, 0x80FFFFFF, false, kRasterDitherBrush, 32, 0},
        {"the engine's pattern mark, every bit set", 600, 0, 0xFFFFFFFF, true, kRasterPatternBrush,
         8, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawContext ctx(c.quality, true);
        ctx->rasterHookFlags = c.hookFlags;
        EngBitmap band(64, 16, 24);
        NumberedPattern pat(8);
        EngBitmap mask(8, 8, 1);
        // Neighbouring rows differ: row 0 sets x = 0, 3, 6 and row 1 sets x = 1, 4, 7. A row that
        // is skipped, repeated or shifted during magnification therefore shows.
        for (LONG y = 0; y < 8; ++y)
            for (LONG x = 0; x < 8; ++x) mask.Set(x, y, (x + 2 * y) % 3 == 0);
        ASSERT_TRUE(DrvRealizeBrush(pat.bo, ctx.Band(band), pat.bm.so(),
                                    c.mask ? mask.so() : nullptr, nullptr, c.hatch));
        // In raster mode pvRbrush holds a RasterBrush, not the RealizedBrush of vector mode, so
        // the cast has to match the context's mode.
        auto* rb = static_cast<RasterBrush*>(pat.bo->pvRbrush);
        ASSERT_NE(rb, nullptr);
        EXPECT_EQ(rb->kind, c.kind);
        EXPECT_EQ(rb->width, c.width);
        EXPECT_EQ(rb->height, c.width);
        if (!c.factor) {
            EXPECT_EQ(rb->maskBits, nullptr);
            EXPECT_EQ(rb->maskBytes, 0u);
            continue;
        }
        const DWORD rowBytes = DWORD(mask.so()->lDelta);
        ASSERT_NE(rb->maskBits, nullptr);
        // The stride is the whole source row, padding included, times the factor, so it can exceed
        // what the pixels need. With a 4-byte source row, factor 4 gives a stride of 16 and 16 * 8
        // * 4 = 512 bytes in all.
        EXPECT_EQ(rb->maskStride, c.factor * rowBytes);
        EXPECT_EQ(rb->maskBytes, rb->maskStride * 8 * c.factor);
        for (DWORD y = 0; y < 8 * c.factor; ++y)
            for (DWORD x = 0; x < 8 * c.factor; ++x) {
                const BYTE* row = rb->maskBits + size_t(rb->maskStride) * y;
                ASSERT_EQ((row[x >> 3] >> (7 - (x & 7))) & 1u,
                          mask.Get(LONG(x / c.factor), LONG(y / c.factor)))
                    << x << "," << y;
            }
    }
}

// In a ROP3 code the high nibble holds the results where the pattern bit is 1 and the low nibble
// those where it is 0. Equal nibbles, as in 0x66, mean the pattern has no influence; 0x5A has 5
// against A and depends on it.
TEST(RasterBrush, RopUsesPatternUnlessBothNibblesAgree) {
    EXPECT_FALSE(RopUsesPattern(0x66));
    EXPECT_FALSE(RopUsesPattern(0xCC));
    EXPECT_TRUE(RopUsesPattern(0x5A));
    EXPECT_TRUE(RopUsesPattern(0xF0));
}

}  // namespace
}  // namespace pclscript
