// Gradient fills: the colours of rectangle and triangle elements, the
// elements skipped, what goes to the engine, and hostile coordinates and
// extents (only the visible part is rendered, sums in 64 bits).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pclscript/ddi/hooks.h"
#include "pclscript/render/gradient.h"
#include "pclscript/tests/draw_test_util.h"

namespace pclscript {
namespace {

using test::Bitmap;
using test::CaptureContext;

// Each 8-bit channel goes into the high byte of a 16-bit colour, so 255 is stored as 0xFF00 and
// not 0xFFFF. Shifting right by 8, as ReferenceRed does, gives back the exact value.
TRIVERTEX Vertex(LONG x, LONG y, BYTE r, BYTE g, BYTE b) {
    return TRIVERTEX{x, y, COLOR16(r << 8), COLOR16(g << 8), COLOR16(b << 8), 0};
}

// A 24-bit raster band the gradient is copied into (the copy hook draws
// into band bitmaps with the engine), filled with one byte value.
class Band {
  public:
    Band(LONG w, LONG h, BYTE fill) : bitmap(w, h, BMF_24BPP, fill) {
        // The hook receives only a surface, so the context has to be reachable through dhpdev. The
        // mode and the page-open flag are set before any fill is called on the band.
        ctx->rasterMode = 1;
        ctx->jobFlags = kJobPageOpen;
        bitmap.so()->dhpdev = reinterpret_cast<DHPDEV>(ctx.get());
    }
    // The sizes are compared first so that memcmp stays inside both buffers. Width and height are
    // not compared, so the answer means something only for bands created with the same dimensions.
    bool SameAs(const Band& o) const {
        const SURFOBJ* a = bitmap.so();
        return a->cjBits == o.bitmap.so()->cjBits &&
               std::memcmp(a->pvBits, o.bitmap.so()->pvBits, a->cjBits) == 0;
    }
    // Declared before the bitmap whose surface points at it, so it is also destroyed after the
    // bitmap.
    CaptureContext ctx;
    Bitmap bitmap;
};

// The colour is interpolated over the distance between the vertices and truncated: column 50 of
// 100 gives 255 * 50 / 100 = 127.5, stored as 127, and column 99 gives 252.45, stored as 252.
// Swapping the vertices must not reverse the gradient, because each colour belongs to its own
// coordinate.
TEST(GradientRect, ChannelsAlongTheAxis) {
    struct Case {
        const char* label;
        ULONG mode;
        TRIVERTEX a, b;
        LONG at;  // column (mode 0) or row (mode 1)
        BYTE red;
    } cases[] = {
        {"column 50 of black to red over 0..100", GRADIENT_FILL_RECT_H, Vertex(0, 0, 0, 0, 0),
         Vertex(100, 4, 255, 0, 0), 50, 127},
        {"the last column drawn is 99", GRADIENT_FILL_RECT_H, Vertex(0, 0, 0, 0, 0),
         Vertex(100, 4, 255, 0, 0), 99, 252},
        {"the first column is the first colour", GRADIENT_FILL_RECT_H, Vertex(0, 0, 0, 0, 0),
         Vertex(100, 4, 255, 0, 0), 0, 0},
        {"vertices in either order", GRADIENT_FILL_RECT_H, Vertex(100, 4, 255, 0, 0),
         Vertex(0, 0, 0, 0, 0), 50, 127},
        {"vertical: row 50", GRADIENT_FILL_RECT_V, Vertex(0, 0, 0, 0, 0), Vertex(4, 100, 255, 0, 0),
         50, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The bitmap is larger than the 100-pixel gradient and starts at 0x11, a value that tells
        // untouched pixels from drawn ones.
        Bitmap bm(120, 120, BMF_24BPP, 0x11);
        ASSERT_TRUE(
            FillGradientRect(bm.so(), POINTL{0, 0}, c.a, c.b, RECTL{0, 0, 120, 120}, c.mode));
        // The other coordinate is 2, which lies inside the four-pixel thickness of both the
        // horizontal and the vertical bar.
        const LONG x = c.mode == GRADIENT_FILL_RECT_H ? c.at : 2;
        const LONG y = c.mode == GRADIENT_FILL_RECT_H ? 2 : c.at;
        EXPECT_EQ(bm.Rgb(x, y)[0], c.red);
        EXPECT_EQ(bm.Rgb(x, y)[1], 0);
        // Nothing past the far vertex.
        const LONG px = c.mode == GRADIENT_FILL_RECT_H ? 100 : 2;
        const LONG py = c.mode == GRADIENT_FILL_RECT_H ? 2 : 100;
        // The far edge is exclusive: pixel 100 still holds the background although the vertex
        // there is full red.
        EXPECT_EQ(bm.Rgb(px, py)[0], 0x11);
    }
}

// FillGradientRect reports FALSE when no pixel results. Equal x leaves a width of zero, over which
// no colour step can be computed, and a rectangle covering columns 0 to 29 never meets an area
// that begins at column 40.
TEST(GradientRect, NothingToDraw) {
    struct Case {
        const char* label;
        TRIVERTEX a, b;
        RECTL area;
    } cases[] = {
        {"two vertices of equal x", Vertex(30, 0, 0, 0, 0), Vertex(30, 40, 255, 0, 0),
         RECTL{0, 0, 64, 64}},
        {"outside the area", Vertex(0, 0, 0, 0, 0), Vertex(30, 40, 255, 0, 0),
         RECTL{40, 0, 64, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bitmap bm(64, 64, BMF_24BPP, 0x11);
        EXPECT_FALSE(
            FillGradientRect(bm.so(), POINTL{0, 0}, c.a, c.b, c.area, GRADIENT_FILL_RECT_H));
    }
}

// What the driver's renderer draws for a triangle, by the same barycentric
// rule, computed independently in 64 bits from the vertices.
BYTE ReferenceRed(const TRIVERTEX v[3], int64_t x, int64_t y, bool* inside) {
    // Twice the triangle's area, from the cross product of two edges. The sign depends only on the
    // winding order and is dropped, so the vertices may come in either direction.
    auto area2 = [](int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy) {
        const int64_t s = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
        return s < 0 ? -s : s;
    };
    const int64_t a = area2(v[0].x, v[0].y, v[1].x, v[1].y, v[2].x, v[2].y);
    // Each part is the triangle formed by the point and the two other vertices, and it is the
    // weight of the vertex left out. For (0,0), (40,0), (0,40) and the point (10,10) the parts are
    // 800, 400 and 400, which add up to the whole 1600, so the point is inside. At (30,30) they
    // add up to 3200, so it is outside.
    const int64_t a0 = area2(v[1].x, v[1].y, v[2].x, v[2].y, x, y);
    const int64_t a1 = area2(v[0].x, v[0].y, v[2].x, v[2].y, x, y);
    const int64_t a2 = area2(v[0].x, v[0].y, v[1].x, v[1].y, x, y);
    *inside = a0 + a1 + a2 == a;
    // The weighted mean is truncated, as in 255 * 800 / 1600 = 127. The value has a meaning only
    // when the point is inside, and the three vertices must not lie on one line, or the divisor is
    // zero.
    return BYTE(((v[0].Red >> 8) * a0 + (v[1].Red >> 8) * a1 + (v[2].Red >> 8) * a2) / a);
}

// The second case has a doubled area of 3,999,999,000,000, far beyond 32 bits, while only a small
// corner of its extent falls on the band.
TEST(GradientFill, TrianglesOnABand) {
    struct Case {
        const char* label;
        TRIVERTEX v[3];
        RECTL extent;
    } cases[] = {
        {"a triangle in its bounding box",
         {Vertex(0, 0, 255, 0, 0), Vertex(40, 0, 0, 255, 0), Vertex(0, 40, 0, 0, 255)},
         RECTL{0, 0, 40, 40}},
        {"vertices at a million pixels, extent as large",
         {Vertex(-1000000, -1000000, 255, 0, 0), Vertex(1000000, -999000, 0, 0, 0),
          Vertex(-999000, 1000000, 128, 0, 0)},
         RECTL{-1000000, -1000000, 1000000, 1000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Band band(48, 48, 0x00);
        // The hook takes non-const pointers, so the constant case's vertices and extent are copied
        // first.
        TRIVERTEX v[3] = {c.v[0], c.v[1], c.v[2]};
        GRADIENT_TRIANGLE t{0, 1, 2};
        RECTL extent = c.extent;
        ASSERT_TRUE(DrvGradientFill(band.bitmap.so(), nullptr, nullptr, v, 3, &t, 1, &extent,
                                    nullptr, GRADIENT_FILL_TRIANGLE));
        // Forty pixels is the first case's whole extent. The second case's extent covers the
        // entire band, so the same range is valid there too.
        for (LONG y = 0; y < 40; ++y) {
            for (LONG x = 0; x < 40; ++x) {
                bool inside = false;
                const BYTE red = ReferenceRed(v, x, y, &inside);
                const BYTE* p = band.bitmap.Rgb(x, y);
                if (inside) {
                    ASSERT_EQ(p[0], red) << x << "," << y;
                } else {
                    // The AND of the three channels is 0xFF only if each one is 0xFF. The band
                    // started at zero, so the white must have been written by the fill.
                    ASSERT_EQ(p[0] & p[1] & p[2], 0xFF) << "white outside at " << x << "," << y;
                }
            }
        }
        // Only the first case ends inside the 48-pixel band, so only there can a pixel beyond the
        // extent be checked.
        if (c.extent.right <= 40) {
            EXPECT_EQ(band.bitmap.Rgb(45, 45)[0], 0) << "beyond the extent";
        }
    }
}

TEST(GradientFill, CornersOutsideATriangleAreWhite) {
    Band band(40, 40, 0x00);
    TRIVERTEX v[3] = {Vertex(20, 0, 255, 0, 0), Vertex(39, 39, 255, 0, 0),
                      Vertex(0, 39, 255, 0, 0)};
    GRADIENT_TRIANGLE t{0, 1, 2};
    RECTL extent{0, 0, 40, 40};
    ASSERT_TRUE(DrvGradientFill(band.bitmap.so(), nullptr, nullptr, v, 3, &t, 1, &extent, nullptr,
                                GRADIENT_FILL_TRIANGLE));
    // All vertices are pure red, so the red channel cannot tell the triangle from white. Green
    // can: it is 0xFF in the white corners and 0 at (20,30) inside.
    EXPECT_EQ(band.bitmap.Rgb(0, 0)[1], 0xFF);
    EXPECT_EQ(band.bitmap.Rgb(39, 0)[1], 0xFF);
    EXPECT_EQ(band.bitmap.Rgb(20, 30)[0], 0xFF);
    EXPECT_EQ(band.bitmap.Rgb(20, 30)[1], 0x00);
}

TEST(GradientFill, RectanglesLeaveTheirGapsAlone) {
    // Two bars with a gap, and an element whose index equals the count.
    Band band(64, 16, 0x80);
    TRIVERTEX v[4] = {Vertex(0, 0, 0, 0, 0), Vertex(20, 16, 255, 0, 0), Vertex(40, 0, 0, 0, 0),
                      Vertex(60, 16, 255, 0, 0)};
    // Four vertices allow the indices 0 to 3, so {2, 4} must be skipped without reading past the
    // array. The call still succeeds on account of the other elements.
    GRADIENT_RECT mesh[3] = {{0, 1}, {2, 3}, {2, 4}};
    RECTL extent{0, 0, 64, 16};
    ASSERT_TRUE(DrvGradientFill(band.bitmap.so(), nullptr, nullptr, v, 4, mesh, 3, &extent, nullptr,
                                GRADIENT_FILL_RECT_H));
    EXPECT_EQ(band.bitmap.Rgb(10, 5)[0], 127);
    EXPECT_EQ(band.bitmap.Rgb(50, 5)[0], 127);
    // Columns 20 and 60 are the exclusive right edges of the bars. Unlike the area around a
    // triangle, the gap is not painted white.
    for (LONG x : {20, 30, 39, 60, 63}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(band.bitmap.Rgb(x, 5)[0], 0x80);
        EXPECT_EQ(band.bitmap.Rgb(x, 5)[1], 0x80);
    }
}

TEST(GradientFill, LeftToTheEngine) {
    TRIVERTEX v[3] = {Vertex(0, 0, 255, 0, 0), Vertex(30, 0, 0, 255, 0), Vertex(0, 30, 0, 0, 255)};
    // One past the limit is the smallest coordinate that has to be handed over.
    TRIVERTEX far[3] = {Vertex(0, 0, 255, 0, 0), Vertex(kMaxGradientCoordinate + 1, 0, 0, 255, 0),
                        Vertex(0, 30, 0, 0, 255)};
    GRADIENT_TRIANGLE t{0, 1, 2};
    RECTL extent{0, 0, 32, 32};
    struct Case {
        const char* label;
        TRIVERTEX* vertices;
        RECTL* extent;
        ULONG mode;
    } cases[] = {
        {"mode 3", v, &extent, 3},
        {"no extent", v, nullptr, GRADIENT_FILL_TRIANGLE},
        {"a vertex too far for 64-bit sums", far, &extent, GRADIENT_FILL_TRIANGLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both bands start out identical. One is filled by the engine directly and the other
        // through the hook, so neither the return value nor the pixels need to be known in
        // advance.
        Band driver(32, 32, 0x40), engine(32, 32, 0x40);
        const BOOL expected = EngGradientFill(engine.bitmap.so(), nullptr, nullptr, c.vertices, 3,
                                              &t, 1, c.extent, nullptr, c.mode);
        EXPECT_EQ(DrvGradientFill(driver.bitmap.so(), nullptr, nullptr, c.vertices, 3, &t, 1,
                                  c.extent, nullptr, c.mode),
                  expected);
        EXPECT_TRUE(driver.SameAs(engine));
    }
}

TEST(GradientFill, HostileExtentRendersOnlyThePage) {
    // An extent of four billion pixels each way over a small band: only the
    // band's part is rendered (else this would not finish or allocate).
    Band band(32, 8, 0x00);
    // The axis is 4,294,967,294 pixels long, too much for a signed 32-bit difference. Row 0 lies
    // 2,147,483,647 along it, exactly half, which gives 255 / 2 = 127 after truncation.
    TRIVERTEX v[2] = {Vertex(-2147483647, -2147483647, 0, 0, 0),
                      Vertex(2147483647, 2147483647, 255, 255, 255)};
    GRADIENT_RECT r{0, 1};
    RECTL extent{-2147483647, -2147483647, 2147483647, 2147483647};
    ASSERT_TRUE(DrvGradientFill(band.bitmap.so(), nullptr, nullptr, v, 2, &r, 1, &extent, nullptr,
                                GRADIENT_FILL_RECT_V));
    // Halfway along the axis: mid gray.
    EXPECT_EQ(band.bitmap.Rgb(5, 0)[0], 127);
}

}  // namespace
}  // namespace pclscript
