// A page turned by quarters (a quarter turn either way, or one mirrored, as a
// layout turns a landscape page in its cell) draws what the upright page
// draws, turned: every drawing below is made once under an upright transform
// and once under that transform followed by the turn, and each pixel of the
// upright canvas must be found at its turned place. The drawings are those a
// turned page takes the upright page's ways for: clip rectangles, block
// transfers without a picture (which drew nothing when turned), and pictures
// of every depth, stretched, shrunk, mirrored, clipped and masked.
// Coordinates land on whole pixels or clear of the halves, where the upright
// and the turned rounding agree.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gdi_util.h"

using gditest::Canvas;

namespace {

constexpr LONG kSide = 64;

// A turn of the square canvas and where it moves an upright pixel.
struct Turn {
    const char* label;
    XFORM xf;
    POINT (*place)(LONG x, LONG y);
};
const Turn kTurns[] = {
    {"a quarter right",
     {0, 1, -1, 0, kSide, 0},
     [](LONG x, LONG y) {
         return POINT{kSide - 1 - y, x};
     }},
    {"a quarter left",
     {0, -1, 1, 0, 0, kSide},
     [](LONG x, LONG y) {
         return POINT{y, kSide - 1 - x};
     }},
    {"a quarter mirrored",
     {0, 1, 1, 0, 0, 0},
     [](LONG x, LONG y) {
         return POINT{y, x};
     }},
    {"three quarters mirrored",
     {0, -1, -1, 0, kSide, kSide},
     [](LONG x, LONG y) {
         return POINT{kSide - 1 - y, kSide - 1 - x};
     }},
};

// The upright transforms the drawings are made under: whole pixels at any
// scale the test coordinates use.
struct Upright {
    const char* label;
    XFORM xf;
};
const Upright kUprights[] = {
    {"as it is", {1, 0, 0, 1, 0, 0}},
    {"moved", {1, 0, 0, 1, 3, -2}},
    {"doubled", {2, 0, 0, 2, -5, 1}},
    {"mirrored across", {-1, 0, 0, 1, kSide, 0}},
};

// A picture with no symmetry: each pixel its own colour.
std::vector<uint32_t> Picture(LONG w, LONG h) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x)
            px[static_cast<size_t>(y) * w + x] =
                static_cast<uint32_t>((x * 37 + y * 11) & 0xFF) << 16 |
                static_cast<uint32_t>((x * 5 + y * 61) & 0xFF) << 8 |
                static_cast<uint32_t>((x * y + 7 * x) & 0xFF);
    return px;
}

// The picture of w x h stretched to a rectangle.
void Dib(HDC dc, int x, int y, int cx, int cy, LONG w, LONG h) {
    const std::vector<uint32_t> px = Picture(w, h);
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    StretchDIBits(dc, x, y, cx, cy, 0, 0, w, h, px.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
}

// A memory DC over a DIB section of a depth, drawn with the picture (indexed
// depths take their nearest colours), for block transfers to read.
struct SourceDc {
    HDC dc = nullptr;
    HBITMAP bm = nullptr;
    HGDIOBJ old = nullptr;
    SourceDc(int bpp, LONG w, LONG h) {
        struct {
            BITMAPINFOHEADER h;
            RGBQUAD colors[256];
        } bi{};
        bi.h = BITMAPINFOHEADER{
            sizeof(BITMAPINFOHEADER), w, -h, 1, static_cast<WORD>(bpp), BI_RGB, 0, 0, 0, 0, 0};
        const int n = bpp <= 8 ? 1 << bpp : 0;
        for (int i = 0; i < n; ++i)
            bi.colors[i] = RGBQUAD{static_cast<BYTE>(i * 97), static_cast<BYTE>(i * 53),
                                   static_cast<BYTE>(255 - i * 29), 0};
        void* bits = nullptr;
        bm = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits,
                              nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bm);
        Dib(dc, 0, 0, w, h, w, h);
    }
    ~SourceDc() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bm);
    }
};

// A 1-bit mask of stripes and a hole, selected into a DC of its own.
struct Mask {
    HBITMAP bm = nullptr;
    explicit Mask(LONG w, LONG h) {
        std::vector<BYTE> rows(static_cast<size_t>((w + 15) / 16 * 2) * h, 0);
        const size_t stride = static_cast<size_t>((w + 15) / 16 * 2);
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x)
                if ((x + 2 * y) % 5 < 3 && !(x > 3 && x < 7 && y > 2 && y < 9))
                    rows[static_cast<size_t>(y) * stride + static_cast<size_t>(x / 8)] |=
                        static_cast<BYTE>(0x80 >> (x % 8));
        bm = CreateBitmap(w, h, 1, 1, rows.data());
    }
    ~Mask() { DeleteObject(bm); }
};

void FillAll(HDC dc, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    RECT all{-1000, -1000, 1000, 1000};
    FillRect(dc, &all, b);
    DeleteObject(b);
}

// What one case draws on a canvas whose transform is already set.
struct Drawing {
    std::string label;
    std::function<void(HDC)> draw;
};

std::vector<Drawing> Drawings() {
    std::vector<Drawing> out = {
        {"a clip rectangle",
         [](HDC dc) {
             IntersectClipRect(dc, 5, 7, 23, 18);
             FillAll(dc, RGB(0, 0, 255));
         }},
        {"a rectangle left out of the clip",
         [](HDC dc) {
             ExcludeClipRect(dc, 9, 4, 14, 27);
             FillAll(dc, RGB(0, 128, 0));
         }},
        {"a hole in a clip rectangle",
         [](HDC dc) {
             IntersectClipRect(dc, 2, 3, 29, 26);
             ExcludeClipRect(dc, 8, 10, 12, 13);
             FillAll(dc, RGB(200, 0, 0));
         }},
        {"a clip rectangle given right to left",
         [](HDC dc) {
             IntersectClipRect(dc, 21, 16, 6, 4);
             FillAll(dc, RGB(0, 0, 0));
         }},
        {"a rectangle of the brush",
         [](HDC dc) {
             HBRUSH b = CreateSolidBrush(RGB(255, 0, 255));
             HGDIOBJ old = SelectObject(dc, b);
             PatBlt(dc, 4, 6, 17, 9, PATCOPY);
             SelectObject(dc, old);
             DeleteObject(b);
         }},
        {"a rectangle with a negative extent",
         [](HDC dc) {
             SelectObject(dc, GetStockObject(GRAY_BRUSH));
             PatBlt(dc, 25, 20, -13, -11, PATCOPY);
         }},
        {"rectangles inverting and blackening",
         [](HDC dc) {
             Dib(dc, 0, 0, 30, 30, 30, 30);
             PatBlt(dc, 3, 2, 12, 20, DSTINVERT);
             HBRUSH b = CreateSolidBrush(RGB(0, 255, 255));
             HGDIOBJ old = SelectObject(dc, b);
             PatBlt(dc, 10, 12, 15, 7, PATINVERT);
             SelectObject(dc, old);
             DeleteObject(b);
             PatBlt(dc, 20, 1, 4, 4, BLACKNESS);
         }},
        {"a rectangle through a clip",
         [](HDC dc) {
             IntersectClipRect(dc, 6, 6, 16, 20);
             PatBlt(dc, 0, 0, 25, 25, BLACKNESS);
         }},
        {"a picture as it is", [](HDC dc) { Dib(dc, 3, 5, 23, 17, 23, 17); }},
        {"a picture stretched", [](HDC dc) { Dib(dc, 1, 2, 27, 20, 9, 5); }},
        {"a picture shrunk", [](HDC dc) { Dib(dc, 2, 1, 20, 24, 30, 36); }},
        {"a picture mirrored", [](HDC dc) { Dib(dc, 25, 3, -21, 19, 21, 19); }},
        {"a picture partly off the page", [](HDC dc) { Dib(dc, -9, 20, 30, 25, 15, 25); }},
        {"a picture through a clip",
         [](HDC dc) {
             IntersectClipRect(dc, 4, 4, 19, 13);
             ExcludeClipRect(dc, 8, 6, 10, 9);
             Dib(dc, 0, 0, 28, 22, 14, 11);
         }},
        {"a picture through a mask",
         [](HDC dc) {
             SourceDc src(32, 16, 12);
             Mask mask(16, 12);
             MaskBlt(dc, 5, 3, 16, 12, src.dc, 0, 0, mask.bm, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029));
         }},
        {"part of a picture",
         [](HDC dc) {
             SourceDc src(32, 40, 40);
             StretchBlt(dc, 2, 3, 25, 14, src.dc, 7, 11, 5, 7, SRCCOPY);
         }},
    };
    for (int bpp : {1, 4, 8, 16, 24, 32})
        out.push_back({"a picture of " + std::to_string(bpp) + " bits a pixel", [bpp](HDC dc) {
                           SourceDc src(bpp, 37, 29);
                           BitBlt(dc, 0, 1, 37, 29, src.dc, 0, 0, SRCCOPY);
                       }});
    return out;
}

// One canvas drawn under a transform, in the default state otherwise.
void DrawUnder(Canvas& c, const XFORM& xf, const Drawing& d) {
    ASSERT_TRUE(SetGraphicsMode(c.dc, GM_ADVANCED));
    ASSERT_TRUE(SetWorldTransform(c.dc, &xf));
    // Turned pictures are sampled at each pixel's centre; the upright page
    // does the same in this mode.
    SetStretchBltMode(c.dc, COLORONCOLOR);
    d.draw(c.dc);
}

TEST(QuarterTurns, DrawWhatTheUprightPageDrawsTurned) {
    for (const Drawing& d : Drawings())
        for (const Upright& u : kUprights)
            for (const Turn& t : kTurns) {
                SCOPED_TRACE(d.label + ", " + u.label + ", turned " + t.label);
                Canvas upright(kSide, kSide), turned(kSide, kSide);
                DrawUnder(upright, u.xf, d);
                XFORM both{};
                ASSERT_TRUE(CombineTransform(&both, &u.xf, &t.xf));
                DrawUnder(turned, both, d);
                ASSERT_NE(upright.Count(0xFFFFFF), kSide * kSide) << "nothing drawn";
                long wrong = 0;
                for (LONG y = 0; y < kSide; ++y)
                    for (LONG x = 0; x < kSide; ++x) {
                        const POINT p = t.place(x, y);
                        if (turned.At(p.x, p.y) != upright.At(x, y) && wrong++ < 3)
                            ADD_FAILURE() << "upright pixel (" << x << ", " << y << ") " << std::hex
                                          << upright.At(x, y) << ", turned to (" << std::dec << p.x
                                          << ", " << p.y << ") " << std::hex << turned.At(p.x, p.y);
                    }
                EXPECT_EQ(wrong, 0) << "pixels that differ";
            }
}

}  // namespace
