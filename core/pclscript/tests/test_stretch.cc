// Stretched and transparent blits: the source part of each clip rectangle,
// the cut at row 0 under a clip path, when the engine is asked first, the
// two passes of a transparent blit, blits through a mask, and targets with
// nothing to draw.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pclscript/ddi/hooks.h"
#include "pclscript/pclxl/gstate.h"
#include "pclscript/render/blit.h"
#include "pclscript/render/stretch.h"
#include "pclscript/tests/draw_test_util.h"
#include "winplat/engine_device.h"

namespace pclscript {
namespace {

using test::Bitmap;
using test::CaptureContext;
using test::Hex;
using test::OpsOf;
using test::ValidBody;
using test::VectorPage;

constexpr uint8_t kBeginImageOp = 0xB0;
constexpr uint8_t kSetClipReplaceOp = 0x62;

std::string Str(const RECTL& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

TEST(StretchScale, SourcePartOfATargetPart) {
    struct Case {
        const char* label;
        RECTL c, d, s;
        const char* expected;
    } cases[] = {
        {"the whole target", {0, 0, 200, 100}, {0, 0, 200, 100}, {0, 0, 50, 50}, "0,0,50,50"},
        {"the right half", {100, 0, 200, 100}, {0, 0, 200, 100}, {10, 0, 60, 50}, "35,0,60,50"},
        {"rounded to the nearest source pixel",
         {0, 0, 3, 3},
         {0, 0, 10, 10},
         {0, 0, 4, 4},
         "0,0,1,1"},
        {"a sliver is one pixel wide",
         {500, 0, 501, 1},
         {0, 0, 1000, 1000},
         {0, 0, 10, 10},
         "5,0,6,1"},
        {"a sliver at the far edge",
         {999, 999, 1000, 1000},
         {0, 0, 1000, 1000},
         {0, 0, 10, 10},
         "9,9,10,10"},
        {"products beyond 64 bits",
         {-2000000000, 0, 2000000000, 10},
         {-2000000000, 0, 2000000000, 10},
         {-2000000000, 0, 2000000000, 10},
         "-2000000000,0,2000000000,10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Str(ScaleSourceRect(c.c, c.d, c.s)), c.expected);
    }
}

// A 24-bit source bitmap of one colour (bytes red, green, blue).
class Source : public Bitmap {
  public:
    Source(LONG w, LONG h, BYTE r, BYTE g, BYTE b) : Bitmap(w, h, BMF_24BPP) {
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) {
                Row(y)[3 * x] = r;
                Row(y)[3 * x + 1] = g;
                Row(y)[3 * x + 2] = b;
            }
    }
};

TEST(StretchVector, OneImagePerClipRectangle) {
    VectorPage page;
    Source src(100, 100, 10, 20, 30);
    const std::vector<RECTL> region = {{0, 0, 100, 200}, {150, 0, 200, 200}};
    CLIPOBJ* clip = winplat::engine::CreateClip(&region, RECTL{0, 0, 200, 200});
    ASSERT_EQ(clip->iDComplexity, DC_COMPLEX);
    EXPECT_TRUE(StretchToClipRects(page.ctx.get(), src.so(), nullptr, clip, RECTL{0, 0, 200, 200},
                                   RECTL{0, 0, 100, 100}, 0xCC));
    winplat::engine::DeleteClip(clip);
    pclxl::Result r;
    ASSERT_TRUE(ValidBody(page.ctx.Body(), false, &r));
    ASSERT_EQ(r.images.size(), 2u);
    struct Want {
        int64_t x;
        uint32_t width, destWidth;
    } want[] = {{0, 50, 100}, {150, 25, 50}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.images[i].cursorX, want[i].x);
        EXPECT_EQ(r.images[i].width, want[i].width);
        EXPECT_EQ(r.images[i].height, 100u);
        EXPECT_EQ(r.images[i].destWidth, want[i].destWidth);
        EXPECT_EQ(r.images[i].destHeight, 200u);
    }
}

TEST(StretchVector, ClipShapes) {
    struct Case {
        const char* label;
        std::vector<RECTL> region;  // empty: no clip
        RECTL target;
        int64_t cursorY;
        uint32_t sourceHeight, destHeight;
        size_t clipPaths;
    } cases[] = {
        {"no clip: the whole source", {}, {0, 0, 200, 400}, 0, 200, 400, 0},
        {"a clip path: one image under it",
         {{0, 0, 100, 200}, {150, 0, 200, 200}},
         {0, 0, 200, 400},
         0,
         200,
         400,
         1},
        {"100 rows above the page under a clip path: cut at row 0",
         {{0, 0, 100, 200}, {150, 0, 200, 200}},
         {0, -100, 200, 300},
         0,
         150,
         300,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VectorPage page;
        Source src(100, 200, 10, 20, 30);
        CLIPOBJ* clip = c.region.empty()
                            ? nullptr
                            : winplat::engine::CreateClip(&c.region, RECTL{0, 0, 200, 200});
        RECTL d = c.target, s{0, 0, 100, 200};
        EXPECT_TRUE(DrvStretchBlt(&page.surface, src.so(), nullptr, clip, nullptr, nullptr, nullptr,
                                  &d, &s, nullptr, COLORONCOLOR));
        if (clip) winplat::engine::DeleteClip(clip);
        pclxl::Result r;
        ASSERT_TRUE(ValidBody(page.ctx.Body(), false, &r));
        ASSERT_EQ(r.images.size(), 1u);
        EXPECT_EQ(r.images[0].cursorY, c.cursorY);
        EXPECT_EQ(r.images[0].height, c.sourceHeight);
        EXPECT_EQ(r.images[0].destHeight, c.destHeight);
        EXPECT_EQ(OpsOf(r, kSetClipReplaceOp).size(), c.clipPaths);
    }
}

TEST(StretchVector, EngineAskedFirstWhenShrinking) {
    // The engine refuses the test's bare device surface with error 87: a
    // sign that it was asked. The driver then draws the image itself.
    struct Case {
        const char* label;
        DWORD caps;
        LONG size;
        bool engineAsked;
    } cases[] = {
        {"400 x 400 into 200 x 200", kCapModeBit9, 200, true},
        {"400 x 400 into 800 x 800", kCapModeBit9, 800, false},
        {"always, with the other capability", kCapModeBit8, 800, true},
        {"never, without either", 0, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VectorPage page;
        page.ctx->modelCaps = c.caps;
        Source src(400, 400, 1, 2, 3);
        RECTL d{0, 0, c.size, c.size}, s{0, 0, 400, 400};
        SetLastError(0);
        EXPECT_TRUE(DrvStretchBlt(&page.surface, src.so(), nullptr, nullptr, nullptr, nullptr,
                                  nullptr, &d, &s, nullptr, COLORONCOLOR));
        EXPECT_EQ(GetLastError() == ERROR_INVALID_PARAMETER, c.engineAsked);
        pclxl::Result r;
        ASSERT_TRUE(ValidBody(page.ctx.Body(), false, &r));
        EXPECT_EQ(r.images.size(), 1u);
    }
}

TEST(StretchVector, EmptyTargetsDrawNothing) {
    enum Hook { kStretch, kStretchRop, kTransparent };
    struct Case {
        const char* label;
        Hook hook;
        RECTL target;
    } cases[] = {
        {"stretch to zero width", kStretch, {10, 10, 10, 50}},
        {"stretch to zero height", kStretch, {10, 10, 50, 10}},
        {"stretch with a ROP to zero width", kStretchRop, {10, 10, 10, 50}},
        {"transparent blit to zero height", kTransparent, {10, 10, 50, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VectorPage page;
        page.ctx->modelCaps = kCapPlatformBit4;
        Source src(8, 8, 1, 2, 3);
        RECTL d = c.target, s{0, 0, 8, 8};
        BOOL r = FALSE;
        switch (c.hook) {
            case kStretch:
                r = DrvStretchBlt(&page.surface, src.so(), nullptr, nullptr, nullptr, nullptr,
                                  nullptr, &d, &s, nullptr, COLORONCOLOR);
                break;
            case kStretchRop:
                r = DrvStretchBltROP(&page.surface, src.so(), nullptr, nullptr, nullptr, nullptr,
                                     nullptr, &d, &s, nullptr, COLORONCOLOR, nullptr, 0xCCCC);
                break;
            case kTransparent:
                r = DrvTransparentBlt(&page.surface, src.so(), nullptr, nullptr, &d, &s, 0, 0);
                break;
        }
        EXPECT_EQ(r, TRUE);
        EXPECT_TRUE(page.ctx.Body().empty());
    }
}

// The value of an image pixel as gray or RGB bytes.
std::vector<uint8_t> PixelOf(const pclxl::Image& img, uint32_t x, uint32_t y) {
    const uint8_t* row = img.rows.data() + size_t(y) * img.rowBytes;
    const int comps =
        img.mapping == 1 ? int(img.palette.size() / (1u << img.depthBits)) : img.components;
    uint32_t v;
    if (img.depthBits == 1) {
        v = (row[x / 8] >> (7 - x % 8)) & 1;
    } else if (img.depthBits == 8 && img.mapping == 1) {
        v = row[x];
    } else {
        return std::vector<uint8_t>(row + size_t(x) * comps, row + size_t(x + 1) * comps);
    }
    if (img.mapping == 1)
        return std::vector<uint8_t>(img.palette.begin() + v * comps,
                                    img.palette.begin() + (v + 1) * comps);
    return {uint8_t(v ? 0xFF : 0)};
}

TEST(TransparentBlt, TwoPasses) {
    struct Case {
        const char* label;
        BYTE g;       // green of the source; the key colour is pure green
        bool opaque;  // the source has pixels other than the key
    } cases[] = {
        {"every pixel transparent: the page stays as it was", 0xFF, false},
        {"no pixel transparent", 0x10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VectorPage page;
        page.ctx->modelCaps = kCapPlatformBit4;
        Source src(8, 4, 0, c.g, 0);
        RECTL d{0, 0, 16, 8}, s{0, 0, 8, 4};
        EXPECT_TRUE(
            DrvTransparentBlt(&page.surface, src.so(), nullptr, nullptr, &d, &s, 0x00FF00, 0));
        pclxl::Result r;
        ASSERT_TRUE(ValidBody(page.ctx.Body(), false, &r));
        ASSERT_EQ(r.images.size(), 2u);
        // The ROP3 in force at each image.
        std::vector<int> rops;
        int rop = 0xFC;
        for (const auto& op : r.operations) {
            if (op.code == 0x7B) rop = int(test::AttrOf(op, 0x2C)->ints[0]);
            if (op.code == kBeginImageOp) rops.push_back(rop);
        }
        ASSERT_EQ(rops.size(), 2u);
        // The page under the blit, combined with each pass as the printer
        // does (no pattern: the brush is null).
        auto apply = [](int rop3, uint8_t s, uint8_t d) {
            uint8_t out = 0;
            for (int b = 0; b < 8; ++b) {
                const int idx = (((s >> b) & 1) << 1) | ((d >> b) & 1);
                out |= uint8_t(((rop3 >> idx) & 1) << b);
            }
            return out;
        };
        for (uint32_t y = 0; y < 4; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                const auto m = PixelOf(r.images[0], x, y);
                const auto i = PixelOf(r.images[1], x, y);
                for (uint8_t page : {uint8_t(0x00), uint8_t(0x5A), uint8_t(0xFF)}) {
                    const uint8_t after = apply(rops[1], i[0], apply(rops[0], m[0], page));
                    if (!c.opaque) {
                        ASSERT_EQ(after, page) << x << "," << y;
                    } else {
                        ASSERT_EQ(after, i[0]) << "the image replaces the page";
                    }
                }
            }
        }
        EXPECT_EQ(OpsOf(r, 0x7B).size(), 2u) << "a ROP for each pass";
    }
}

TEST(TransparentBlt, WithoutTheCapabilityTheEngineDraws) {
    VectorPage page;
    Source src(8, 4, 0, 0xFF, 0);
    RECTL d{0, 0, 16, 8}, s{0, 0, 8, 4};
    SetLastError(0);
    // The engine refuses the bare device surface of the test.
    EXPECT_FALSE(DrvTransparentBlt(&page.surface, src.so(), nullptr, nullptr, &d, &s, 0x00FF00, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(page.ctx.Body().empty());
}

// One bit of a ternary ROP.
int RopBit(BYTE rop3, int p, int s, int d) {
    return (rop3 >> (p * 4 + s * 2 + d)) & 1;
}

std::string RopName(DWORD rop) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", unsigned(rop));
    return text;
}

TEST(MaskedBlit, PassesLeaveThePageWhereTheMaskIsZero) {
    // Every ROP3 of source and destination and every ROP3 without a source,
    // bit by bit: the passes give the ROP where the mask is 1 and the page
    // where it is 0.
    for (int code = 0; code < 256; ++code) {
        const BYTE fg = BYTE(code);
        const bool source = ((fg >> 2) ^ fg) & 0x33, pattern = ((fg >> 4) ^ fg) & 0x0F;
        SCOPED_TRACE(RopName(fg));
        if (source && pattern) continue;
        MaskedPass passes[2];
        const int n = source ? MaskedSourcePasses(fg, passes) : 0;
        if (source) {
            ASSERT_GT(n, 0) << "every ROP3 of source and destination has passes";
        }
        for (int m = 0; m < 2; ++m)
            for (int p = 0; p < 2; ++p)
                for (int s = 0; s < 2; ++s)
                    for (int d = 0; d < 2; ++d) {
                        // The mask's image is white (1) where the mask is 0.
                        const int maskImage = m ? 0 : 1;
                        int page = d;
                        if (source) {
                            for (int i = 0; i < n; ++i) {
                                const int fill = passes[i].fill ? 1 : 0;
                                const int pixel = passes[i].maskImage ? maskImage : (m ? s : fill);
                                page = RopBit(passes[i].rop3, p, pixel, page);
                            }
                        } else {
                            page = RopBit(MaskedFillRop(fg, 0xAA), p, maskImage, d);
                        }
                        ASSERT_EQ(page, m ? RopBit(fg, p, s, d) : d)
                            << "mask " << m << " pattern " << p << " source " << s << " page " << d;
                    }
    }
    EXPECT_EQ(MaskedFillRop(0xF0, 0xAA), 0xB8) << "the pattern where the image is black";
    MaskedPass none[2];
    EXPECT_EQ(MaskedSourcePasses(0xB8, none), 0) << "pattern and source";
}

// A ROP4 of a ROP3 and 0xAA with a mask, as the engine hands over a turned
// picture (0xAACC) or a fill through a coverage mask, on the vector page:
// replayed on pages of several values as the printer combines the images it
// is sent (opaque, the ROP in force at each), every pixel the mask leaves out
// keeps the page's value, and every other takes the ROP of the source (white
// source pixels white).
TEST(MaskedBlit, VectorPageStaysAsItWasWhereTheMaskIsZero) {
    struct Case {
        const char* label;
        ROP4 rop4;
        ULONG brush;  // a solid brush, for the codes with a pattern
    };
    std::vector<Case> cases = {
        {"a turned picture", 0xAACC, 0},
        {"a fill through a mask", 0xAAF0, 0x000000},
        {"white through a mask", 0xAAF0, 0xFFFFFF},
        {"an inverting fill through a mask", 0xAA5A, 0xFFFFFF},
        {"blackness through a mask", 0xAA00, 0},
        {"whiteness through a mask", 0xAAFF, 0},
    };
    for (BYTE code : {0x11, 0x22, 0x33, 0x44, 0x66, 0x77, 0x88, 0x99, 0xBB, 0xDD, 0xEE})
        cases.push_back({"a source ROP through a mask", ROP4(0xAA00 | code), 0});
    // The target, and the source and the mask each from a point of their
    // own: target pixel (x, y) takes source pixel (x + 1, y + 1) and mask
    // pixel (x + 2, y + 1). The source: gray steps with a white pixel every
    // third; the mask leaves out every pixel whose x + y is a multiple of 3.
    constexpr LONG kW = 9, kH = 4;
    const RECTL target{100, 50, 100 + kW, 50 + kH};
    POINTL sourcePoint{1, 1}, maskPoint{2, 1};
    Bitmap source(kW + 2, kH + 1, BMF_24BPP);
    Bitmap mask(kW + 3, kH + 2, BMF_1BPP, 0);
    auto covered = [](LONG x, LONG y) { return (x + y) % 3 != 0; };
    auto white = [](LONG x) { return x % 3 == 1; };
    for (LONG y = 0; y < kH; ++y)
        for (LONG x = 0; x < kW; ++x) {
            const BYTE v = white(x) ? 0xFF : BYTE(0x20 * (x + y));
            std::memset(source.Row(y + 1) + 3 * (x + 1), v, 3);
            if (covered(x, y)) mask.Row(y + 1)[(x + 2) / 8] |= BYTE(0x80 >> ((x + 2) % 8));
        }
    // Under a clip of two rectangles each pass is one image under the clip's
    // path, or, where the clip has no path, an image per rectangle.
    const winplat::engine::Region twoParts{{100, 50, 104, 52}, {104, 52, 109, 54}};
    auto inClip = [&](bool clipped, LONG x, LONG y) {
        if (!clipped) return true;
        for (const RECTL& c : twoParts)
            if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) return true;
        return false;
    };
    auto apply = [](int rop3, uint8_t p, uint8_t s, uint8_t dv) {
        uint8_t out = 0;
        for (int b = 0; b < 8; ++b)
            out |= uint8_t(RopBit(BYTE(rop3), (p >> b) & 1, (s >> b) & 1, (dv >> b) & 1) << b);
        return out;
    };
    for (int clipKind : {0, 1, 2})
        for (const Case& c : cases) {
            const bool clipped = clipKind != 0, pathless = clipKind == 2;
            SCOPED_TRACE(std::string(c.label) + " " + RopName(c.rop4) +
                         (clipped ? ", under a clip of two rectangles" : "") +
                         (pathless ? " without a path" : ""));
            VectorPage page;
            page.ctx->modelCaps = kCapPlatformBit4;
            BRUSHOBJ* brush = winplat::engine::CreateSolidBrush(c.brush);
            CLIPOBJ* clip =
                clipped ? winplat::engine::CreateClip(&twoParts, RECTL{100, 50, 109, 54}) : nullptr;
            if (clipped) {
                ASSERT_EQ(clip->iDComplexity, DC_COMPLEX);
                winplat::engine::SetClipPathless(clip, pathless);
            }
            RECTL d = target;
            POINTL sp = sourcePoint, mp = maskPoint;
            const BYTE fg = BYTE(c.rop4);
            const bool usesSource = ((fg >> 2) ^ fg) & 0x33;
            EXPECT_TRUE(DrvBitBlt(&page.surface, usesSource ? source.so() : nullptr, mask.so(),
                                  clip, nullptr, &d, usesSource ? &sp : nullptr, &mp, brush,
                                  nullptr, c.rop4));
            winplat::engine::DeleteBrush(brush);
            if (clip) winplat::engine::DeleteClip(clip);
            pclxl::Result r;
            ASSERT_TRUE(ValidBody(page.ctx.Body(), false, &r));
            ASSERT_FALSE(r.images.empty());
            std::vector<int> rops;
            int rop = 0xFC;
            // Whether the printer clips to the clip's path: it is made the
            // clip before the images.
            bool printerClips = false;
            for (const auto& op : r.operations) {
                if (op.code == 0x7B) rop = int(test::AttrOf(op, 0x2C)->ints[0]);
                if (op.code == kBeginImageOp) rops.push_back(rop);
                if (op.code == 0x62) printerClips = true;
                if (op.code == 0x69) printerClips = false;
            }
            ASSERT_EQ(rops.size(), r.images.size());
            EXPECT_EQ(printerClips, clipped && !pathless);
            MaskedPass passes[2];
            const size_t passCount = usesSource ? size_t(MaskedSourcePasses(fg, passes)) : 1;
            EXPECT_EQ(r.images.size(), passCount * (pathless ? twoParts.size() : 1));
            // The image pixel of page pixel (px, py), if the image covers it.
            auto pixelAt = [](const pclxl::Image& img, LONG px, LONG py, uint8_t* v) {
                const int64_t u = px - img.cursorX, w = py - img.cursorY;
                if (u < 0 || w < 0 || u >= int64_t(img.width) || w >= int64_t(img.height))
                    return false;
                *v = PixelOf(img, uint32_t(u), uint32_t(w))[0];
                return true;
            };
            const uint8_t pattern = uint8_t(c.brush & 0xFF);
            for (LONG y = 0; y < kH; ++y)
                for (LONG x = 0; x < kW; ++x)
                    for (uint8_t before : {uint8_t(0x00), uint8_t(0x5A), uint8_t(0xFF)}) {
                        const LONG px = target.left + x, py = target.top + y;
                        uint8_t after = before, s = 0;
                        for (size_t i = 0; i < r.images.size(); ++i) {
                            uint8_t v;
                            if (printerClips && !inClip(true, px, py)) continue;
                            if (!pixelAt(r.images[i], px, py, &v)) continue;
                            after = apply(rops[i], pattern, v, after);
                            s = v;  // the source as the last pass sends it
                        }
                        if (!covered(x, y) || !inClip(clipped, px, py)) {
                            ASSERT_EQ(after, before) << "left out: " << x << "," << y;
                            continue;
                        }
                        if (usesSource && white(x)) {
                            ASSERT_EQ(s, 0xFF) << "white stays white";
                        }
                        ASSERT_EQ(after, apply(fg, pattern, usesSource ? s : 0, before))
                            << x << "," << y;
                    }
        }
}

TEST(MaskedBlit, WithoutTheCapabilityTheEngineDraws) {
    VectorPage page;
    Bitmap source(8, 4, BMF_24BPP), mask(8, 4, BMF_1BPP, 0x0F);
    RECTL d{0, 0, 8, 4};
    POINTL sp{0, 0}, mp{0, 0};
    SetLastError(0);
    // The engine refuses the bare device surface of the test.
    EXPECT_FALSE(DrvBitBlt(&page.surface, source.so(), mask.so(), nullptr, nullptr, &d, &sp, &mp,
                           nullptr, nullptr, 0xAACC));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(page.ctx.Body().empty());
}

TEST(StretchRaster, OneBitBandsNeedTheColourAdjustment) {
    struct Case {
        const char* label;
        ULONG format;
        bool adjust;
        bool inUse;
        BOOL result;
    } cases[] = {
        {"1-bit band", BMF_1BPP, true, false, TRUE},
        {"1-bit band without the block", BMF_1BPP, false, false, FALSE},
        {"1-bit band while the block is in use", BMF_1BPP, true, true, FALSE},
        {"24-bit band", BMF_24BPP, false, false, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CaptureContext ctx;
        COLORADJUSTMENT ca{};
        ca.caSize = sizeof(ca);
        ctx->colorAdjust = c.adjust ? &ca : nullptr;
        ctx->stretchAdjustInUse = c.inUse;
        ctx->rasterMode = 1;
        ctx->jobFlags = kJobPageOpen;
        Bitmap band(64, 32, c.format);
        band.so()->dhpdev = reinterpret_cast<DHPDEV>(ctx.get());
        Source src(8, 8, 0, 0, 0);
        RECTL d{0, 0, 32, 32}, s{0, 0, 8, 8};
        EXPECT_EQ(DrvStretchBlt(band.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                &d, &s, nullptr, COLORONCOLOR),
                  c.result);
        EXPECT_EQ(ctx->stretchAdjustInUse, c.inUse ? 1u : 0u);
        if (c.result) {
            EXPECT_EQ(band.Row(10)[0], 0) << "black ink drawn";
        }
    }
}

TEST(StretchRaster, MirroredTargetsGoToTheEngine) {
    CaptureContext ctx;
    ctx->rasterMode = 1;
    ctx->jobFlags = kJobPageOpen;
    Bitmap driver(32, 8, BMF_24BPP), engine(32, 8, BMF_24BPP);
    driver.so()->dhpdev = reinterpret_cast<DHPDEV>(ctx.get());
    Source src(8, 1, 0, 0, 0);
    for (LONG x = 0; x < 8; ++x) src.Row(0)[3 * x] = BYTE(x * 30);
    RECTL d{32, 0, 0, 8}, s{0, 0, 8, 1};
    RECTL d2 = d, s2 = s;
    ASSERT_TRUE(EngStretchBlt(engine.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr,
                              &d2, &s2, nullptr, COLORONCOLOR));
    EXPECT_TRUE(DrvStretchBlt(driver.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr,
                              &d, &s, nullptr, COLORONCOLOR));
    EXPECT_EQ(std::memcmp(driver.so()->pvBits, engine.so()->pvBits, driver.so()->cjBits), 0);
}

}  // namespace
}  // namespace pclscript
