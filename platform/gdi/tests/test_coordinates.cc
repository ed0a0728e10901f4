// Coordinates far off the page: the one conversion of a worked-out
// coordinate to a LONG, and the calls whose transforms throw a point past
// 32 bits (clips, regions, pixels, point conversion, metafile records).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "../whole_pixels.h"
#include "gdi_util.h"

using gditest::Canvas;
using gditest::EmfBuilder;
using winplat::gdi::DeviceLong;
using winplat::gdi::InDeviceSpace;
using winplat::gdi::kDeviceMax;
using winplat::gdi::kDeviceMin;
using winplat::gdi::LogicalLong;
using winplat::gdi::Rounding;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(WholePixels, RoundedAndPinnedToTheirSpace) {
    struct Case {
        double v;
        Rounding r;
        LONG device, logical;
    } cases[] = {
        {kNaN, Rounding::Nearest, 0, 0},
        {-kNaN, Rounding::Down, 0, 0},
        {kInf, Rounding::Nearest, kDeviceMax, INT32_MAX},
        {-kInf, Rounding::Up, kDeviceMin, INT32_MIN},
        {1e300, Rounding::Down, kDeviceMax, INT32_MAX},
        {-1.7e35, Rounding::Down, kDeviceMin, INT32_MIN},
        // Halves and fractions, each way.
        {2.5, Rounding::Nearest, 3, 3},
        {-2.5, Rounding::Nearest, -3, -3},
        {-0.4, Rounding::Nearest, 0, 0},
        {2.5, Rounding::Down, 2, 2},
        {-2.5, Rounding::Down, -3, -3},
        {2.5, Rounding::Up, 3, 3},
        {-2.5, Rounding::Up, -2, -2},
        {2.7, Rounding::Truncate, 2, 2},
        {-2.7, Rounding::Truncate, -2, -2},
        // The edges of the device space: a value that rounds past one is pinned.
        {134217727.0, Rounding::Nearest, 134217727, 134217727},
        {134217727.4, Rounding::Nearest, 134217727, 134217727},
        {134217727.5, Rounding::Nearest, kDeviceMax, 134217728},
        {134217727.2, Rounding::Up, kDeviceMax, 134217728},
        {-134217728.0, Rounding::Nearest, -134217728, -134217728},
        {-134217728.5, Rounding::Nearest, kDeviceMin, -134217729},
        {-134217727.5, Rounding::Down, kDeviceMin, -134217728},
        // The edges of LONG.
        {2147483647.0, Rounding::Nearest, kDeviceMax, INT32_MAX},
        {2147483647.5, Rounding::Nearest, kDeviceMax, INT32_MAX},
        {2147483648.0, Rounding::Down, kDeviceMax, INT32_MAX},
        {-2147483648.0, Rounding::Nearest, kDeviceMin, INT32_MIN},
        {-2147483648.5, Rounding::Nearest, kDeviceMin, INT32_MIN},
        {-2147483647.5, Rounding::Truncate, kDeviceMin, -2147483647},
        // A 32-bit x of a file times a picture's scale.
        {1065353216.0 * 6.5, Rounding::Down, kDeviceMax, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v << " rounding " << static_cast<int>(c.r));
        EXPECT_EQ(DeviceLong(c.v, c.r), c.device);
        EXPECT_EQ(LogicalLong(c.v, c.r), c.logical);
    }
    // Two pinned device coordinates still subtract and add inside a LONG.
    EXPECT_EQ(int64_t{DeviceLong(kInf)} - DeviceLong(-kInf), (int64_t{1} << 28) - 1);
    EXPECT_EQ(kDeviceMin, -(1 << 27));
    EXPECT_EQ(kDeviceMax, (1 << 27) - 1);
}

TEST(WholePixels, DeviceSpaceHoldsItsEdgesOnly) {
    const struct {
        double v;
        bool in;
    } cases[] = {
        {0, true},
        {134217727.0, true},
        {134217727.01, false},
        {-134217728.0, true},
        {-134217728.01, false},
        {kNaN, false},
        {kInf, false},
        {-kInf, false},
    };
    for (const auto& c : cases) EXPECT_EQ(InDeviceSpace(c.v), c.in) << c.v;
}

// A canvas drawn at a scale of 1000: a logical 3,000,000 is a device
// coordinate past 32 bits.
struct Scaled : Canvas {
    Scaled() : Canvas(64, 48) {
        SetGraphicsMode(dc, GM_ADVANCED);
        const XFORM big{1000, 0, 0, 1000, 0, 0};
        SetWorldTransform(dc, &big);
    }
    // Black over the whole canvas at 1:1, through whatever clip was made.
    void FillAll() {
        ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
        PatBlt(dc, 0, 0, w, h, BLACKNESS);
    }
};

TEST(FarCoordinates, ClipsAndRegionsReachingPastThirtyTwoBitsCoverThePage) {
    // Rectangles from the origin to far beyond the page: once their far edge
    // wrapped round to a negative LONG, and a clip meant to keep the page
    // kept nothing (or an excluded one excluded nothing).
    const LONG far = 3000000;
    struct Case {
        const char* label;
        void (*make)(Scaled& c, LONG far);
        long black;
    } cases[] = {
        {"IntersectClipRect", [](Scaled& c, LONG f) { IntersectClipRect(c.dc, 0, 0, f, f); },
         64 * 48},
        {"ExcludeClipRect", [](Scaled& c, LONG f) { ExcludeClipRect(c.dc, 0, 0, f, f); }, 0},
        {"ExtCreateRegion under a scale",
         [](Scaled& c, LONG f) {
             struct {
                 RGNDATAHEADER h;
                 RECT r;
             } data{{sizeof(RGNDATAHEADER), RDH_RECTANGLES, 1, sizeof(RECT), RECT{0, 0, f, f}},
                    RECT{0, 0, f, f}};
             const XFORM big{1000, 0, 0, 1000, 0, 0};
             HRGN rgn = ExtCreateRegion(&big, sizeof data, reinterpret_cast<RGNDATA*>(&data));
             ASSERT_NE(rgn, nullptr);
             SelectClipRgn(c.dc, rgn);
             DeleteObject(rgn);
         },
         64 * 48},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        Scaled c;
        k.make(c, far);
        c.FillAll();
        EXPECT_EQ(c.Count(0x000000), k.black);
    }
}

TEST(FarCoordinates, PointsPastTheDeviceSpaceFailLPtoDPAndArePinned) {
    Scaled c;
    POINT pts[2] = {{3, 4}, {3000000, -3000000}};
    EXPECT_FALSE(LPtoDP(c.dc, pts, 2));
    EXPECT_EQ(pts[0].x, 3000);
    EXPECT_EQ(pts[0].y, 4000);
    EXPECT_EQ(pts[1].x, kDeviceMax);
    EXPECT_EQ(pts[1].y, kDeviceMin);
    POINT near{100000, -100000};
    EXPECT_TRUE(LPtoDP(c.dc, &near, 1));
    EXPECT_EQ(near.x, 100000000);
    // Back to logical units, which may use all of LONG.
    const XFORM tiny{1e-3f, 0, 0, 1e-3f, 0, 0};
    SetWorldTransform(c.dc, &tiny);
    POINT back{INT32_MAX, INT32_MIN};
    EXPECT_TRUE(DPtoLP(c.dc, &back, 1));
    EXPECT_EQ(back.x, INT32_MAX);
    EXPECT_EQ(back.y, INT32_MIN);
}

TEST(FarCoordinates, PixelsFarOffThePageAreRefused) {
    // SetPixel worked out its device pixel before its bounds check; far
    // pixels are now pinned and then refused, directly and from a picture.
    struct Case {
        const char* label;
        XFORM world;
        int x, y;
    } cases[] = {
        {"x far right", {1000, 0, 0, 1000, 0, 0}, 3000000, 1},
        {"y far above", {1000, 0, 0, 1000, 0, 0}, 1, -3000000},
        {"a shear near -1.7e35", {1, 0, -1.7e35f, 1, 0, 0}, 3, 1},
        {"an offset of 1e30", {1, 0, 0, 1, 1e30f, 0}, 3, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        Canvas c(64, 48);
        SetGraphicsMode(c.dc, GM_ADVANCED);
        ASSERT_TRUE(SetWorldTransform(c.dc, &k.world));
        EXPECT_EQ(SetPixel(c.dc, k.x, k.y, RGB(0, 0, 0)), CLR_INVALID);
        EXPECT_EQ(GetPixel(c.dc, k.x, k.y), CLR_INVALID);
        EXPECT_EQ(c.Count(0xFFFFFF), 64 * 48);
    }
    // The same through a picture's records; the pixel after them still lands.
    struct Picture {
        const char* label;
        RECTL frame;
        std::vector<std::vector<uint32_t>> transform;  // EMR_MODIFYWORLDTRANSFORM words
        LONG x, y;
    } pictures[] = {
        {"a 32-bit x at a picture scale of 6.5", {0, 0, 99, 99}, {}, 1065353216, 1},
        {"after a shear near -1.7e35",
         {0, 0, 9999, 9999},
         {{EmfBuilder::F(1), 0, EmfBuilder::F(-1.7e35f), EmfBuilder::F(1), 0, 0, MWT_LEFTMULTIPLY}},
         3,
         1},
    };
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.label);
        EmfBuilder b(p.frame);
        for (const auto& words : p.transform) b.Add(EMR_MODIFYWORLDTRANSFORM, words);
        b.Add(EMR_SETPIXELV, {EmfBuilder::L(p.x), EmfBuilder::L(p.y), 0});
        b.Add(EMR_MODIFYWORLDTRANSFORM, {0, 0, 0, 0, 0, 0, MWT_IDENTITY});
        b.Add(EMR_SETPIXELV, {0, 0, 0});
        const std::vector<uint8_t> bytes = b.Finish();
        HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
        ASSERT_NE(emf, nullptr);
        Canvas c(64, 48);
        const RECT whole{0, 0, 64, 48};
        EXPECT_TRUE(PlayEnhMetaFile(c.dc, emf, &whole));
        EXPECT_EQ(c.Count(0x000000), 1);
        EXPECT_EQ(c.At(0, 0), 0u);
        DeleteEnhMetaFile(emf);
    }
}

TEST(FarCoordinates, BlitRecordsWhoseExtentsReachPastLongDrawFromTheirCorner) {
    // A blit's corner plus its extent, both from the file, once overflowed
    // before the sum became a device coordinate: the far corner of an alpha
    // blend, and of a mask blit's source. Each draws as a blit of a large
    // extent does, here a picture of one colour over the page from the
    // corner on.
    constexpr LONG kMax = INT32_MAX;
    const RECT page{0, 0, 1000, 1000}, fromOne{1, 1, 1000, 1000};
    struct Case {
        const char* label;
        DWORD type;
        LONG x, cx, xs;  // the same across and down
        RECT ink;
    } cases[] = {
        {"alpha blend from (1, 1) over all of LONG", EMR_ALPHABLEND, 1, kMax, 0, fromOne},
        {"mask blit from source (1, 1) over all of LONG", EMR_MASKBLT, 0, kMax, 1, page},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        using E = EmfBuilder;
        // The fixed part of the record, then the header and bits of a 2 x 2
        // picture of one colour.
        const uint32_t fixed = k.type == EMR_MASKBLT ? 128 : 108;
        std::vector<uint32_t> w((fixed - 8) / 4, 0);
        auto put = [&](size_t off, uint32_t v) { w[(off - 8) / 4] = v; };
        put(24, E::L(k.x));
        put(28, E::L(k.x));
        put(32, E::L(k.cx));
        put(36, E::L(k.cx));
        // An opaque blend, or a plain copy.
        put(40, k.type == EMR_ALPHABLEND ? 0x00FF0000 : SRCCOPY);
        put(44, E::L(k.xs));
        put(48, E::L(k.xs));
        put(52, E::F(1));  // the source transform: identity
        put(64, E::F(1));
        put(80, DIB_RGB_COLORS);
        put(84, fixed);
        put(88, sizeof(BITMAPINFOHEADER));
        put(92, fixed + sizeof(BITMAPINFOHEADER));
        put(96, 16);
        if (k.type == EMR_ALPHABLEND) {
            put(100, 2);  // the source's extent; a mask blit has no mask there
            put(104, 2);
        }
        const BITMAPINFOHEADER bih{sizeof bih, 2, 2, 1, 32, BI_RGB, 16, 0, 0, 0, 0};
        w.resize(w.size() + sizeof bih / 4);
        std::memcpy(&w[(fixed - 8) / 4], &bih, sizeof bih);
        w.insert(w.end(), 4, 0x0000C0);
        EmfBuilder b;
        b.Add(k.type, w);
        const std::vector<uint8_t> bytes = b.Finish();
        HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
        ASSERT_NE(emf, nullptr);
        // The frame's 1000 reference pixels on a page of 1000.
        Canvas c(1000, 1000);
        EXPECT_TRUE(PlayEnhMetaFile(c.dc, emf, &page));
        DeleteEnhMetaFile(emf);
        const RECT got = c.Ink();
        EXPECT_EQ(got.left, k.ink.left);
        EXPECT_EQ(got.top, k.ink.top);
        EXPECT_EQ(got.right, k.ink.right);
        EXPECT_EQ(got.bottom, k.ink.bottom);
        EXPECT_EQ(c.Count(0x0000C0), (got.right - got.left) * (got.bottom - got.top));
    }
}

}  // namespace
