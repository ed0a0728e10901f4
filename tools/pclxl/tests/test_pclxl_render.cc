// The test interpreter against pixels worked out by hand: fills, strokes,
// clips, images in each compression, raster operations on 8-bit values,
// pattern brushes, downloaded characters (bitmap and a TrueType outline), and
// what it refuses.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pclxl_render.h"

namespace {

using pclxl::render::Page;
using pclxl::render::RenderSession;

// A session of 100 x 100 pixels at 100 dpi (one inch square) in gray.
struct Session {
    std::vector<uint8_t> b;
    Session() {
        const char head[] = ") HP-PCL XL;2;1\n";
        b.assign(head, head + sizeof head - 1);
        Xy16(100, 100, 0x89);
        UByte(0, 0x86);
        Op(0x41);
        UByte(0, 0x88);
        UByte(1, 0x82);
        Op(0x48);  // OpenDataSource
        UByte(0, 0x28);
        Real32Xy(1, 1, 0x2F);
        UByte(0, 0x30);
        Op(0x43);
        UByte(1, 0x03);
        Op(0x6A);
    }
    Session& Byte(uint32_t v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    Session& Le16(uint32_t v) { return Byte(v & 0xFF).Byte(v >> 8); }
    Session& Le32(uint32_t v) { return Le16(v & 0xFFFF).Le16(v >> 16); }
    Session& Attr(uint8_t id) { return Byte(0xF8).Byte(id); }
    Session& Op(uint8_t code) { return Byte(code); }
    Session& UByte(uint32_t v, uint8_t id) { return Byte(0xC0).Byte(v).Attr(id); }
    Session& UInt16(uint32_t v, uint8_t id) { return Byte(0xC1).Le16(v).Attr(id); }
    Session& Real32(float v, uint8_t id) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return Byte(0xC5).Le32(u).Attr(id);
    }
    Session& Xy16(uint32_t x, uint32_t y, uint8_t id) {
        return Byte(0xD1).Le16(x).Le16(y).Attr(id);
    }
    Session& SXy(int x, int y, uint8_t id) {
        return Byte(0xD3).Le16(uint16_t(x)).Le16(uint16_t(y)).Attr(id);
    }
    Session& Real32Xy(float x, float y, uint8_t id) {
        uint32_t u, v;
        std::memcpy(&u, &x, 4);
        std::memcpy(&v, &y, 4);
        return Byte(0xD5).Le32(u).Le32(v).Attr(id);
    }
    Session& Box(int l, int t, int r, int bt, uint8_t id) {
        return Byte(0xE3)
            .Le16(uint16_t(l))
            .Le16(uint16_t(t))
            .Le16(uint16_t(r))
            .Le16(uint16_t(bt))
            .Attr(id);
    }
    Session& Real32Box(float l, float t, float r, float bt, uint8_t id) {
        Byte(0xE5);
        for (float v : {l, t, r, bt}) {
            uint32_t u;
            std::memcpy(&u, &v, 4);
            Le32(u);
        }
        return Attr(id);
    }
    Session& Bytes(const std::vector<uint8_t>& v, uint8_t id) {
        Byte(0xC8).Byte(0xC1).Le16(uint32_t(v.size()));
        b.insert(b.end(), v.begin(), v.end());
        return Attr(id);
    }
    Session& Name(const std::string& s, uint8_t id = 0xA8) {
        return Bytes(std::vector<uint8_t>(s.begin(), s.end()), id);
    }
    Session& Data(const std::vector<uint8_t>& v) {
        Byte(0xFA).Le32(uint32_t(v.size()));
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    Session& Gray(int g) { return UByte(uint32_t(g), 0x09).Op(0x63); }
    Session& NoPen() { return UByte(0, 0x05).Op(0x79); }
    Session& Rect(int l, int t, int r, int bt) { return Box(l, t, r, bt, 0x42).Op(0xA0); }
    std::vector<uint8_t> End() {
        std::vector<uint8_t> out = b;
        out.push_back(0x44);
        out.push_back(0x49);
        out.push_back(0x42);
        return out;
    }
};

// PCLXL_RENDER_SEEDS=DIR keeps every session rendered here as a seed of the
// interpreter's fuzz target.
void KeepSeed(const std::vector<uint8_t>& bytes) {
    static int n = 0;
    const char* dir = std::getenv("PCLXL_RENDER_SEEDS");
    if (!dir) return;
    char name[32];
    std::snprintf(name, sizeof name, "/session-%02d.pxl", ++n);
    std::ofstream(std::string(dir) + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Page RenderOne(const std::vector<uint8_t>& bytes) {
    KeepSeed(bytes);
    const auto r = RenderSession(bytes);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.pages.size(), 1u);
    if (!r.ok || r.pages.size() != 1) return Page{};
    return r.pages[0];
}

struct Px {
    int x, y, gray;
};

void ExpectPixels(const Page& p, std::initializer_list<Px> want) {
    ASSERT_EQ(p.width, 100);
    ASSERT_EQ(p.height, 100);
    for (const Px& w : want)
        EXPECT_EQ(int(p.Gray(w.x, w.y)), w.gray) << "at (" << w.x << ", " << w.y << ")";
}

TEST(PclXlRender, Geometry) {
    struct Case {
        const char* label;
        std::vector<uint8_t> session;
        std::vector<Px> pixels;
    };
    std::vector<Case> cases;
    {
        // A box from 10 to 30 covers pixels 10..29.
        Session s;
        s.NoPen().Gray(0).Rect(10, 20, 30, 40);
        cases.push_back({"rectangle fill",
                         s.End(),
                         {{10, 20, 0},
                          {29, 39, 0},
                          {30, 39, 255},
                          {9, 20, 255},
                          {10, 40, 255},
                          {10, 19, 255}}});
    }
    {
        // A 5-pixel pen along y 50 runs on the pixel centres of row 50:
        // rows 48..52.
        Session s;
        s.UByte(0, 0x04).Op(0x63).UByte(0, 0x09).Op(0x79).UInt16(5, 0x4B).Op(0x7A);
        s.UByte(0, 0x47).Op(0x71);  // butt caps
        s.Op(0x85).SXy(10, 50, 0x4C).Op(0x6B).SXy(90, 50, 0x45).Op(0x9B).Op(0x86);
        cases.push_back({"stroked line width",
                         s.End(),
                         {{50, 47, 255},
                          {50, 48, 0},
                          {50, 52, 0},
                          {50, 53, 255},
                          {9, 50, 255},
                          {10, 50, 0},
                          {89, 50, 0},
                          {90, 50, 255}}});
    }
    {
        // A relative polyline of three sbyte points closes a triangle.
        Session s;
        s.NoPen().Gray(0).Op(0x85).SXy(10, 10, 0x4C).Op(0x6B);
        s.UByte(2, 0x4D).UByte(1, 0x50).Op(0x9D).Data({80, 0, 0xB0, 80});
        s.Op(0x84).Op(0x86);
        cases.push_back(
            {"relative polyline",
             s.End(),
             {{12, 11, 0}, {85, 11, 0}, {60, 50, 255}, {20, 50, 0}, {12, 80, 0}, {12, 95, 255}}});
    }
    {
        // A clip rectangle keeps x < 50 of a page-wide fill.
        Session s;
        s.NoPen().UByte(0, 0x53).Box(0, 0, 50, 100, 0x42).Op(0x68).Gray(0).Rect(0, 0, 100, 100);
        cases.push_back({"clip rectangle", s.End(), {{49, 10, 0}, {50, 10, 255}, {0, 99, 0}}});
    }
    {
        // A second clip rectangle replaces the first: a driver moves its clip
        // from rectangle to rectangle without going back to the page.
        Session s;
        s.NoPen().UByte(0, 0x53).Box(0, 0, 50, 100, 0x42).Op(0x68);
        s.UByte(0, 0x53).Box(60, 0, 100, 100, 0x42).Op(0x68).Gray(0).Rect(0, 0, 100, 100);
        cases.push_back({"clip rectangle replaced",
                         s.End(),
                         {{10, 10, 255}, {59, 10, 255}, {60, 10, 0}, {99, 99, 0}}});
    }
    {
        // An exterior clip path: the fill misses the clipped square.
        Session s;
        s.NoPen().Op(0x85).Box(20, 20, 40, 40, 0x42).Op(0xA1);
        s.UByte(1, 0x53).Op(0x62).Gray(0).Rect(0, 0, 100, 100);
        cases.push_back({"exterior clip path",
                         s.End(),
                         {{19, 19, 0}, {20, 20, 255}, {39, 39, 255}, {40, 40, 0}}});
    }
    {
        // SetClipMode even-odd: a frame path with a hole clips the hole away.
        Session s;
        s.NoPen().Op(0x85).Box(10, 10, 90, 90, 0x42).Op(0xA1).Box(30, 30, 70, 70, 0x42).Op(0xA1);
        s.UByte(1, 0x54).Op(0x7F).UByte(0, 0x53).Op(0x62).Gray(0).Rect(0, 0, 100, 100);
        cases.push_back({"even-odd clip mode",
                         s.End(),
                         {{5, 5, 255}, {15, 15, 0}, {50, 50, 255}, {75, 75, 0}}});
    }
    {
        // The clip mode, not the fill mode, makes the clip: non-zero winding
        // by default keeps the hole of two rectangles of one direction.
        Session s;
        s.NoPen().UByte(1, 0x46).Op(0x6E);
        s.Op(0x85).Box(10, 10, 90, 90, 0x42).Op(0xA1).Box(30, 30, 70, 70, 0x42).Op(0xA1);
        s.UByte(0, 0x53).Op(0x62).UByte(0, 0x46).Op(0x6E).Gray(0).Rect(0, 0, 100, 100);
        cases.push_back(
            {"non-zero clip mode by default", s.End(), {{5, 5, 255}, {15, 15, 0}, {50, 50, 0}}});
    }
    {
        // PushGS / PopGS bring the page clip back.
        Session s;
        s.NoPen().Op(0x61).UByte(0, 0x53).Box(0, 0, 10, 10, 0x42).Op(0x68).Op(0x60);
        s.Gray(0).Rect(0, 0, 100, 100);
        cases.push_back({"clip restored by PopGS", s.End(), {{50, 50, 0}}});
    }
    {
        // 0x5A is P xor D per bit: 0xF0 ^ 0x3C = 0xCC.
        Session s;
        s.NoPen().Gray(0xF0).Rect(0, 0, 100, 100).UByte(0x5A, 0x2C).Op(0x7B).Gray(0x3C);
        s.Rect(0, 0, 50, 100);
        cases.push_back({"ROP 0x5A", s.End(), {{10, 10, 0xCC}, {60, 10, 0xF0}}});
    }
    {
        // A 2 x 2 pattern magnified to 4 x 4 tiles, anchored at the page's
        // origin.
        Session s;
        s.NoPen().UByte(0, 0x64).UByte(2, 0x62).UInt16(2, 0x6C).UInt16(2, 0x6B);
        s.Xy16(4, 4, 0x67).Byte(0xC3).Le16(7).Attr(0x69).UByte(1, 0x68).Op(0xB3);
        s.UInt16(0, 0x6D).UInt16(2, 0x63).UByte(0, 0x65).Op(0xB4);
        s.Data({0, 255, 0, 0, 255, 0, 0, 0}).Op(0xB5);
        s.Byte(0xC3).Le16(7).Attr(0x08).Op(0x63).Rect(0, 0, 8, 8);
        cases.push_back({"pattern brush",
                         s.End(),
                         {{0, 0, 0},
                          {1, 1, 0},
                          {2, 0, 255},
                          {0, 2, 255},
                          {2, 2, 0},
                          {4, 0, 0},
                          {6, 0, 255},
                          {7, 7, 0},
                          {8, 0, 255}}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Page p = RenderOne(c.session);
        for (const Px& w : c.pixels)
            EXPECT_EQ(int(p.Gray(w.x, w.y)), w.gray) << "at (" << w.x << ", " << w.y << ")";
    }
}

TEST(PclXlRender, ImagesInEveryCompression) {
    // 3 x 2 gray pixels to 6 x 4 at (10, 10), copied by ROP 0xCC.
    struct Case {
        const char* label;
        int mode;
        std::vector<uint8_t> data;
    } cases[] = {
        {"uncompressed", 0, {0, 128, 255, 0, 64, 192, 32, 0}},
        {"run length", 1, {3, 0, 128, 255, 0, 3, 64, 192, 32, 0}},
        {"delta row", 3, {4, 0, 0x40, 0, 128, 255, 4, 0, 0x40, 64, 192, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Session s;
        s.UByte(0xCC, 0x2C).Op(0x7B).SXy(10, 10, 0x4C).Op(0x6B);
        s.UByte(0, 0x64).UByte(2, 0x62).UInt16(3, 0x6C).UInt16(2, 0x6B).Xy16(6, 4, 0x67).Op(0xB0);
        s.UInt16(0, 0x6D).UInt16(2, 0x63).UByte(uint32_t(c.mode), 0x65).Op(0xB1).Data(c.data);
        s.Op(0xB2);
        ExpectPixels(RenderOne(s.End()), {{10, 10, 0},
                                          {11, 11, 0},
                                          {12, 10, 128},
                                          {14, 10, 255},
                                          {10, 12, 64},
                                          {13, 13, 192},
                                          {15, 13, 32},
                                          {16, 10, 255},
                                          {10, 14, 255},
                                          {9, 10, 255}});
    }
}

TEST(PclXlRender, TransparentSourceLeavesWhitePixels) {
    // A 1-bit row of four black and four white pixels over gray 128.
    Session s;
    s.NoPen().Gray(128).Rect(0, 0, 100, 100);
    s.UByte(1, 0x03).UByte(0, 0x02).Bytes({255, 0}, 0x06).Op(0x6A);
    s.UByte(0xCC, 0x2C).Op(0x7B).UByte(1, 0x2D).Op(0x7C).SXy(0, 0, 0x4C).Op(0x6B);
    s.UByte(1, 0x64).UByte(0, 0x62).UInt16(8, 0x6C).UInt16(1, 0x6B).Xy16(8, 1, 0x67).Op(0xB0);
    s.UInt16(0, 0x6D).UInt16(1, 0x63).UByte(0, 0x65).Op(0xB1).Data({0x0F, 0, 0, 0}).Op(0xB2);
    ExpectPixels(RenderOne(s.End()), {{0, 0, 128}, {3, 0, 128}, {4, 0, 0}, {7, 0, 0}, {8, 0, 128}});
}

std::vector<uint8_t> Be(std::initializer_list<int> v, int bytes) {
    std::vector<uint8_t> out;
    for (int x : v)
        for (int k = bytes - 1; k >= 0; --k) out.push_back(uint8_t(uint32_t(x) >> (8 * k)));
    return out;
}
void Put(std::vector<uint8_t>& into, const std::vector<uint8_t>& v) {
    into.insert(into.end(), v.begin(), v.end());
}

// A font of two glyphs, glyph 1 a 500 x 700 square of a 1,000-unit em (or
// `em`): the
// "GT" segment of its tables and the character of glyph 1.
// Without `metrics` the header leaves 'hhea' and 'hmtx' out (the characters
// carry their metrics, class 1).
std::vector<uint8_t> SquareFontHeader(bool metrics = true, int em = 1000) {
    std::vector<uint8_t> head(54, 0), maxp, hhea(36, 0), hmtx;
    head[1] = 1;
    head[12] = 0x5F, head[13] = 0x0F, head[14] = 0x3C, head[15] = 0xF5;
    head[18] = uint8_t(em >> 8), head[19] = uint8_t(em);  // units per em
    head[40] = 0x01, head[41] = 0xF4, head[42] = 0x02, head[43] = 0xBC;
    maxp = Be({0x00010000}, 4);
    Put(maxp, Be({2, 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, 2));
    hhea[1] = 1;
    hhea[4] = 0x03, hhea[5] = 0x20;  // ascender 800
    hhea[34] = 0, hhea[35] = 2;
    hmtx = Be({600, 0, 600, 0}, 2);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> tables = {
        {"head", head}, {"hhea", hhea}, {"hmtx", hmtx}, {"maxp", maxp}};
    if (!metrics) tables = {{"head", head}, {"maxp", maxp}};
    std::vector<uint8_t> seg = Be({0x00010000}, 4);
    Put(seg, Be({int(tables.size()), 0, 0, 0}, 2));
    size_t offset = 12 + 16 * tables.size();
    std::vector<uint8_t> body;
    for (const auto& [tag, data] : tables) {
        Put(seg, std::vector<uint8_t>(tag.begin(), tag.end()));
        Put(seg, Be({0, int(offset + body.size()), int(data.size())}, 4));
        Put(body, data);
        while (body.size() % 4) body.push_back(0);
    }
    Put(seg, body);
    std::vector<uint8_t> h = {0, 0, 0, 0, 1, 0, 0, 2, 'G', 'T'};
    Put(h, Be({int(seg.size())}, 4));
    Put(h, seg);
    Put(h, {0xFF, 0xFF, 0, 0, 0, 0});
    return h;
}

// Class 1 carries the glyph's left side bearing 0 and advance 600.
std::vector<uint8_t> SquareChar(bool class1 = false) {
    std::vector<uint8_t> glyf = Be({1, 0, 0, 500, 700, 3, 0}, 2);
    Put(glyf, {1, 1, 1, 1});
    Put(glyf, Be({0, 500, 0, -500, 0, 0, 700, 0}, 2));
    std::vector<uint8_t> c = {1, uint8_t(class1)};
    if (class1)
        Put(c, Be({int(glyf.size() + 8), 0, 600, 1}, 2));
    else
        Put(c, Be({int(glyf.size() + 4), 1}, 2));
    Put(c, glyf);
    return c;
}

Session& DownloadFont(Session& s, const std::string& name, const std::vector<uint8_t>& header,
                      const std::vector<uint8_t>& ch) {
    s.Name(name).UByte(0, 0xA9).Op(0x4F);
    s.UInt16(uint32_t(header.size()), 0xA7).Op(0x50).Data(header).Op(0x51);
    s.Name(name).Op(0x52).UInt16(65, 0xA2).UInt16(uint32_t(ch.size()), 0xA3).Op(0x53).Data(ch);
    return s.Op(0x54);
}

TEST(PclXlRender, DownloadedCharacters) {
    struct Case {
        const char* label;
        std::vector<uint8_t> header, ch;
        float size;
        // XSpacingData of two glyphs; one glyph when empty, two without
        // spacing when {0, 0}.
        std::vector<uint8_t> spacing;
        std::vector<Px> pixels;
    };
    const std::vector<uint8_t> bitmapHeader = {
        0, 0, 0, 0, 0xFE, 0, 0, 1, 'B', 'R', 0, 0, 0, 4, 2, 0x58, 2, 0x58, 0xFF, 0xFF, 0, 0, 0, 0};
    const Case cases[] = {
        // Rows of 3 pixels, the first row 2 above the baseline, 1 right.
        {"bitmap",
         bitmapHeader,
         {0, 0, 0, 1, 0, 2, 0, 3, 0, 2, 0xA0, 0x40},
         12,
         {},
         {{21, 88, 0}, {22, 88, 255}, {23, 88, 0}, {22, 89, 0}, {21, 89, 255}, {20, 88, 255}}},
        // 500 x 700 units at 100 pixels to the em: 50 x 70 above the
        // baseline at y 90.
        {"TrueType outline",
         SquareFontHeader(),
         SquareChar(),
         100,
         {},
         {{20, 20, 0}, {69, 89, 0}, {70, 50, 255}, {45, 19, 255}, {45, 90, 255}, {19, 50, 255}}},
        // The second glyph 60 pixels on.
        {"TrueType outline, spaced",
         SquareFontHeader(),
         SquareChar(),
         100,
         {60, 0},
         {{69, 50, 0}, {75, 50, 255}, {80, 50, 0}, {99, 89, 0}}},
        // No spacing: the second glyph moves by the advance of 600 units
        // that its class-1 character carries.
        {"TrueType outline, class 1, advance",
         SquareFontHeader(false),
         SquareChar(true),
         100,
         {0, 0},
         {{69, 50, 0}, {75, 50, 255}, {80, 50, 0}, {99, 89, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Session s;
        DownloadFont(s, "Ntest:1", c.header, c.ch);
        s.Name("Ntest:1").Real32(c.size, 0xA6).UInt16(590, 0xAA).Op(0x6F).Gray(0);
        s.SXy(20, 90, 0x4C).Op(0x6B);
        if (c.spacing.empty()) {
            s.Bytes({65}, 0xAB);
        } else if (c.spacing == std::vector<uint8_t>{0, 0}) {
            s.Bytes({65, 65}, 0xAB);
        } else {
            s.Bytes({65, 65}, 0xAB).Bytes(c.spacing, 0xAF);
        }
        s.Op(0xA8);
        const Page p = RenderOne(s.End());
        for (const Px& w : c.pixels)
            EXPECT_EQ(int(p.Gray(w.x, w.y)), w.gray) << "at (" << w.x << ", " << w.y << ")";
    }
}

// A clip too thin to hold a pixel centre across a row (or down a column)
// still takes the pixel its middle lies in, as a printer marks a thin
// figure; where it holds pixel centres it takes those alone.
TEST(PclXlRender, ThinClipsMarkPixels) {
    struct Case {
        const char* label;
        std::vector<uint8_t> session;
        std::vector<Px> pixels;
    };
    std::vector<Case> cases;
    {
        // An upright tooth from a tip at (20, 10) to a base from 19 to 21 at
        // y 90: one pixel wide (column 20) until it holds two centres.
        Session s;
        s.NoPen().Op(0x85).SXy(20, 10, 0x4C).Op(0x6B).SXy(21, 90, 0x45).Op(0x9B);
        s.SXy(19, 90, 0x45).Op(0x9B).Op(0x84).UByte(0, 0x53).Op(0x62).Gray(0).Rect(0, 0, 100, 100);
        cases.push_back({"upright tooth",
                         s.End(),
                         {{20, 9, 255},
                          {20, 10, 0},
                          {19, 10, 255},
                          {21, 10, 255},
                          {20, 30, 0},
                          {19, 30, 255},
                          {19, 70, 0},
                          {20, 70, 0},
                          {21, 70, 255},
                          {20, 90, 255}}});
    }
    {
        // The same tooth lying down, its tip at (10, 30): row 30 near the
        // tip, taken down the columns.
        Session s;
        s.NoPen().Op(0x85).SXy(10, 30, 0x4C).Op(0x6B).SXy(90, 31, 0x45).Op(0x9B);
        s.SXy(90, 29, 0x45).Op(0x9B).Op(0x84).UByte(0, 0x53).Op(0x62).Gray(0).Rect(0, 0, 100, 100);
        cases.push_back({"lying tooth",
                         s.End(),
                         {{9, 30, 255},
                          {12, 30, 0},
                          {12, 29, 255},
                          {12, 31, 255},
                          {70, 29, 0},
                          {70, 30, 0},
                          {70, 31, 255}}});
    }
    {
        // A clip rectangle from x 40.6 to 40.9, holding no pixel centre:
        // column 40, which its middle lies in.
        Session s;
        s.NoPen().UByte(0, 0x53).Real32Box(40.6f, 0, 40.9f, 100, 0x42).Op(0x68);
        s.Gray(0).Rect(0, 0, 100, 100);
        cases.push_back({"thin clip rectangle",
                         s.End(),
                         {{39, 50, 255}, {40, 50, 0}, {41, 50, 255}, {40, 0, 0}}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Page p = RenderOne(c.session);
        ASSERT_EQ(p.width, 100);
        for (const Px& w : c.pixels)
            EXPECT_EQ(int(p.Gray(w.x, w.y)), w.gray) << "at (" << w.x << ", " << w.y << ")";
    }
}

// Glyph 1 as a round figure of 8 quadratic arcs in the box 0..1024: its
// leftmost point (0, 512) is on the curve, where the curve runs upright.
std::vector<uint8_t> RoundChar() {
    const int pts[16][3] = {{0, 512, 1},    {0, 724, 0},    {150, 874, 1}, {300, 1024, 0},
                            {512, 1024, 1}, {724, 1024, 0}, {874, 874, 1}, {1024, 724, 0},
                            {1024, 512, 1}, {1024, 300, 0}, {874, 150, 1}, {724, 0, 0},
                            {512, 0, 1},    {300, 0, 0},    {150, 150, 1}, {0, 300, 0}};
    std::vector<uint8_t> glyf = Be({1, 0, 0, 1024, 1024, 15, 0}, 2);
    for (const auto& p : pts) glyf.push_back(uint8_t(p[2]));
    for (int k = 0; k < 2; ++k) {
        int last = 0;
        for (const auto& p : pts) {
            Put(glyf, Be({p[k] - last}, 2));
            last = p[k];
        }
    }
    std::vector<uint8_t> c = {1, 0};
    Put(c, Be({int(glyf.size() + 4), 1}, 2));
    Put(c, glyf);
    return c;
}

// Glyphs and paths far larger than any page are cut to the page before they
// are rasterised: what shows is right, and the work is that of the outline
// near the page, however large the figure.
TEST(PclXlRender, FiguresFarPastThePage) {
    struct Case {
        const char* label;
        std::vector<uint8_t> session;
        std::vector<Px> pixels;
    };
    std::vector<Case> cases;
    // The square glyph's corner at the cursor (20, 90): ink right of x 20
    // and above y 90, whatever the size.
    for (float size : {100.0f, 1e7f, 1e9f, 1e28f}) {
        Session s;
        DownloadFont(s, "Ntest:1", SquareFontHeader(), SquareChar());
        s.Name("Ntest:1").Real32(size, 0xA6).UInt16(590, 0xAA).Op(0x6F).Gray(0);
        s.SXy(20, 90, 0x4C).Op(0x6B).Bytes({65}, 0xAB).Op(0xA8);
        cases.push_back({size == 100    ? "square glyph, size 100"
                         : size == 1e7f ? "square glyph, size 1e7"
                         : size == 1e9f ? "square glyph, size 1e9"
                                        : "square glyph, size 1e28",
                         s.End(),
                         {{20, 89, 0}, {19, 89, 255}, {20, 90, 255}, {60, 50, 0}, {20, 20, 0}}});
    }
    // The round glyph at 2^23, 2^33 and 2^90 with its leftmost point at
    // (20, 0): sizes and cursor exact in real32, so that the curve runs
    // upright along x 20 over the whole page.
    for (int e : {23, 33, 90}) {
        Session s;
        DownloadFont(s, "Ntest:1", SquareFontHeader(true, 1024), RoundChar());
        s.Name("Ntest:1").Real32(std::ldexp(1.0f, e), 0xA6).UInt16(590, 0xAA).Op(0x6F).Gray(0);
        s.Real32Xy(20, std::ldexp(1.0f, e - 1), 0x4C).Op(0x6B).Bytes({65}, 0xAB).Op(0xA8);
        cases.push_back({e == 23   ? "round glyph, size 2^23"
                         : e == 33 ? "round glyph, size 2^33"
                                   : "round glyph, size 2^90",
                         s.End(),
                         {{19, 0, 255}, {20, 0, 0}, {19, 99, 255}, {20, 99, 0}, {99, 50, 0}}});
    }
    {
        // 40 round glyphs at 1e28 on one spot, the page in the corner their
        // round outline leaves out.
        Session s;
        DownloadFont(s, "Ntest:1", SquareFontHeader(true, 1024), RoundChar());
        s.Name("Ntest:1").Real32(1e28f, 0xA6).UInt16(590, 0xAA).Op(0x6F).Gray(0);
        s.SXy(20, 90, 0x4C).Op(0x6B).Bytes(std::vector<uint8_t>(40, 65), 0xAB);
        s.Bytes(std::vector<uint8_t>(40, 0), 0xAF).Op(0xA8);
        cases.push_back(
            {"40 round glyphs, size 1e28", s.End(), {{0, 0, 255}, {50, 50, 255}, {99, 99, 255}}});
    }
    {
        // A triangle with corners 1e20 away, its top edge along y 50.
        Session s;
        s.NoPen().Gray(0).Op(0x85).Real32Xy(-1e20f, 50, 0x4C).Op(0x6B);
        s.Real32Xy(1e20f, 50, 0x45).Op(0x9B).Real32Xy(0, 1e20f, 0x45).Op(0x9B).Op(0x84).Op(0x86);
        cases.push_back({"fill of a triangle 1e20 wide",
                         s.End(),
                         {{50, 49, 255}, {50, 50, 0}, {0, 99, 0}, {99, 50, 0}, {0, 0, 255}}});
    }
    {
        // A 5-pixel line from x -1e20 to 1e20 along y 50: rows 48..52.
        Session s;
        s.UByte(0, 0x04).Op(0x63).UByte(0, 0x09).Op(0x79).UInt16(5, 0x4B).Op(0x7A);
        s.Op(0x85).Real32Xy(-1e20f, 50, 0x4C).Op(0x6B).Real32Xy(1e20f, 50, 0x45).Op(0x9B).Op(0x86);
        cases.push_back({"stroke of a line 2e20 long",
                         s.End(),
                         {{0, 47, 255}, {0, 48, 0}, {99, 52, 0}, {99, 53, 255}, {50, 50, 0}}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        KeepSeed(c.session);
        const auto r = RenderSession(c.session);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.pages.size(), 1u);
        for (const Px& w : c.pixels)
            EXPECT_EQ(int(r.pages[0].Gray(w.x, w.y)), w.gray)
                << "at (" << w.x << ", " << w.y << ")";
        // The outline near the page, not the figure's size: a few dozen
        // pieces at most for these figures of 4 to 16 segments.
        EXPECT_LE(r.work.pathPieces, 64u);
    }
}

// Every clip costs a mask of its own bounds: a page of 100 cells, each
// under its own clip path (and 50 of them saved), makes masks of about the
// page's size in all, not a page-size mask each.
TEST(PclXlRender, ClipsCostTheirBounds) {
    Session s;
    s.NoPen().Gray(0);
    for (int i = 0; i < 100; ++i) {
        const int x = (i % 10) * 10, y = (i / 10) * 10;
        if (i % 2) s.Op(0x61);  // PushGS
        s.Op(0x85).SXy(x + 1, y + 1, 0x4C).Op(0x6B).SXy(x + 9, y + 1, 0x45).Op(0x9B);
        s.SXy(x + 1, y + 9, 0x45).Op(0x9B).Op(0x84).UByte(0, 0x53).Op(0x62);
        s.Rect(x, y, x + 10, y + 10);
    }
    const auto r = RenderSession(s.End());
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.pages.size(), 1u);
    const Page& p = r.pages[0];
    // Each cell's triangle, not its square.
    ExpectPixels(p, {{2, 2, 0}, {8, 2, 255}, {2, 6, 0}, {8, 8, 255}, {92, 92, 0}, {98, 98, 255}});
    EXPECT_LE(r.work.clipMaskBytes, uint64_t(2 * 100 * 100));
}

// Every raster operation code, worked out pixel by pixel from the code
// itself, against the page: over stripes of differing colours, a solid
// brush, a white one, a pattern brush with white pixels (over many tiles and
// over less than one), and an image with white pixels under that pattern,
// each through a clip that leaves a hole in every row, with the source and
// pattern transparent and opaque.
TEST(PclXlRender, EveryRopComposesAsItsCodeSays) {
    using Rgb = std::array<uint8_t, 3>;
    auto rop = [](int code, uint8_t d, uint8_t s, uint8_t p) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i) {
            const int k = ((p >> i) & 1) << 2 | ((s >> i) & 1) << 1 | ((d >> i) & 1);
            r = uint8_t(r | ((code >> k) & 1) << i);
        }
        return r;
    };
    auto stripe = [](int x) {
        const int i = x / 7;
        return Rgb{uint8_t(i * 37 + 11), uint8_t(255 - i * 29), uint8_t((i * 71) ^ 0x5A)};
    };
    const Rgb kWhite{255, 255, 255};
    const Rgb solid{0x3C, 0xA5, 0xF0};
    // A 3 x 2 pattern drawn as 6 x 4 tiles from the page's origin.
    const Rgb tile[2][3] = {{{0, 0, 0}, kWhite, {0x81, 0x42, 0x24}},
                            {{0xF0, 0x0F, 0x99}, {0x12, 0x34, 0x56}, kWhite}};
    // A 5 x 3 image drawn 90 x 24 at (5, 70).
    const Rgb image[3][5] = {{kWhite, {0, 0, 0}, {0x80, 0x80, 0x80}, {0xC3, 0x3C, 0x55}, kWhite},
                             {{0x0F, 0xF0, 0x33}, kWhite, {0xAA, 0x55, 0x01}, {0, 0, 0}, kWhite},
                             {{0xFE, 0x01, 0x7F}, {0x11, 0x22, 0x33}, kWhite, kWhite, {9, 9, 9}}};
    auto bytes = [](std::initializer_list<Rgb> px, size_t rowBytes) {
        std::vector<uint8_t> v;
        for (const Rgb& c : px) v.insert(v.end(), c.begin(), c.end());
        v.resize(rowBytes, 0);
        return v;
    };
    struct Area {
        int l, t, r, b;
        enum { kSolid, kWhiteBrush, kPattern, kImage } kind;
    };
    const Area areas[] = {{3, 5, 97, 20, Area::kSolid},
                          {3, 22, 97, 30, Area::kWhiteBrush},
                          {3, 32, 97, 60, Area::kPattern},
                          // Narrower than a tile.
                          {20, 61, 24, 68, Area::kPattern},
                          {5, 70, 95, 94, Area::kImage}};
    for (int transparency = 0; transparency < 4; ++transparency) {
        const bool sourceTx = transparency & 1, patternTx = transparency & 2;
        for (int code = 0; code < 256; ++code) {
            SCOPED_TRACE("ROP " + std::to_string(code) + ", source " +
                         (sourceTx ? "transparent" : "opaque") + ", pattern " +
                         (patternTx ? "transparent" : "opaque"));
            Session s;
            s.UByte(2, 0x03).Op(0x6A).NoPen();  // RGB
            for (int x = 0; x < 100; x += 7) {
                const Rgb c = stripe(x);
                s.Bytes({c[0], c[1], c[2]}, 0x0B).Op(0x63).Rect(x, 0, x + 7, 100);
            }
            s.UByte(0, 0x64).UByte(2, 0x62).UInt16(3, 0x6C).UInt16(2, 0x6B).Xy16(6, 4, 0x67);
            s.Byte(0xC3).Le16(5).Attr(0x69).UByte(1, 0x68).Op(0xB3);
            s.UInt16(0, 0x6D).UInt16(2, 0x63).UByte(0, 0x65).Op(0xB4);
            std::vector<uint8_t> rows = bytes({tile[0][0], tile[0][1], tile[0][2]}, 12);
            const std::vector<uint8_t> second = bytes({tile[1][0], tile[1][1], tile[1][2]}, 12);
            rows.insert(rows.end(), second.begin(), second.end());
            s.Data(rows).Op(0xB5);
            // The clip: all but columns 40..52.
            s.Op(0x85).Box(40, 0, 53, 100, 0x42).Op(0xA1).UByte(1, 0x53).Op(0x62);
            s.UByte(uint32_t(code), 0x2C).Op(0x7B);
            s.UByte(sourceTx ? 1 : 0, 0x2D).Op(0x7C).UByte(patternTx ? 1 : 0, 0x2D).Op(0x78);
            for (const Area& a : areas) {
                switch (a.kind) {
                    case Area::kSolid:
                        s.Bytes({solid[0], solid[1], solid[2]}, 0x0B).Op(0x63);
                        s.Rect(a.l, a.t, a.r, a.b);
                        break;
                    case Area::kWhiteBrush:
                        s.Bytes({255, 255, 255}, 0x0B).Op(0x63).Rect(a.l, a.t, a.r, a.b);
                        break;
                    case Area::kPattern:
                        s.Byte(0xC3).Le16(5).Attr(0x08).Op(0x63).Rect(a.l, a.t, a.r, a.b);
                        break;
                    case Area::kImage: {
                        s.SXy(a.l, a.t, 0x4C).Op(0x6B).UByte(0, 0x64).UByte(2, 0x62);
                        s.UInt16(5, 0x6C).UInt16(3, 0x6B).Xy16(uint32_t(a.r - a.l),
                                                               uint32_t(a.b - a.t), 0x67);
                        s.Op(0xB0).UInt16(0, 0x6D).UInt16(3, 0x63).UByte(0, 0x65).Op(0xB1);
                        std::vector<uint8_t> data;
                        for (const auto& row : image) {
                            const std::vector<uint8_t> b =
                                bytes({row[0], row[1], row[2], row[3], row[4]}, 16);
                            data.insert(data.end(), b.begin(), b.end());
                        }
                        s.Data(data).Op(0xB2);
                        break;
                    }
                }
            }
            const auto r = RenderSession(s.End());
            ASSERT_TRUE(r.ok) << r.error;
            ASSERT_EQ(r.pages.size(), 1u);
            const Page& page = r.pages[0];
            int wrong = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 100; ++x) {
                    Rgb want = stripe(x);
                    for (const Area& a : areas) {
                        if (x < a.l || x >= a.r || y < a.t || y >= a.b || (x >= 40 && x < 53))
                            continue;
                        const Rgb pattern = tile[(y % 4) / 2][(x % 6) / 2];
                        const Rgb p = a.kind == Area::kSolid        ? solid
                                      : a.kind == Area::kWhiteBrush ? kWhite
                                                                    : pattern;
                        const Rgb src =
                            a.kind == Area::kImage
                                ? image[(y - a.t) * 3 / (a.b - a.t)][(x - a.l) * 5 / (a.r - a.l)]
                                : Rgb{0, 0, 0};
                        if (sourceTx && src == kWhite) continue;
                        if (patternTx && p == kWhite && src != kWhite) continue;
                        for (int k = 0; k < 3; ++k) want[k] = rop(code, want[k], src[k], p[k]);
                    }
                    const uint8_t* got = page.rgb.data() + (size_t(y) * 100 + size_t(x)) * 3;
                    if (Rgb{got[0], got[1], got[2]} != want && ++wrong <= 3)
                        ADD_FAILURE() << "at (" << x << ", " << y << "): " << int(got[0]) << " "
                                      << int(got[1]) << " " << int(got[2]) << " where "
                                      << int(want[0]) << " " << int(want[1]) << " " << int(want[2]);
                }
            if (wrong) return;
        }
    }
}

TEST(PclXlRender, RefusesWhatItDoesNotModel) {
    struct Case {
        const char* label;
        std::vector<uint8_t> session;
        const char* error;
    };
    std::vector<Case> cases;
    {
        Session s;
        s.UByte(3, 0x47).Op(0x71);
        cases.push_back({"triangle caps", s.End(), "triangle line caps"});
    }
    {
        Session s;
        s.Name("Nnone:1").Real32(10, 0xA6).UInt16(590, 0xAA).Op(0x6F);
        cases.push_back({"font never downloaded", s.End(), "was not downloaded"});
    }
    {
        Session s;
        s.Byte(0xC3).Le16(9).Attr(0x08).Op(0x63);
        cases.push_back({"pattern never defined", s.End(), "pattern 9 not defined"});
    }
    {
        Session s;
        s.Op(0x60);
        cases.push_back({"PopGS without PushGS", s.End(), "PopGS without PushGS"});
    }
    {
        // A printer looks a 1-bit image's pixels up in the palette too.
        Session s;
        s.SXy(0, 0, 0x4C).Op(0x6B);
        s.UByte(1, 0x64).UByte(0, 0x62).UInt16(8, 0x6C).UInt16(1, 0x6B).Xy16(8, 1, 0x67).Op(0xB0);
        s.UInt16(0, 0x6D).UInt16(1, 0x63).UByte(0, 0x65).Op(0xB1).Data({0x0F, 0, 0, 0}).Op(0xB2);
        cases.push_back({"1-bit indexed image without a palette", s.End(), "MissingPalette"});
    }
    {
        // The session's data source closed before the page's image.
        Session s;
        s.Op(0x49).SXy(0, 0, 0x4C).Op(0x6B);
        s.UByte(0, 0x64).UByte(2, 0x62).UInt16(4, 0x6C).UInt16(1, 0x6B).Xy16(4, 1, 0x67).Op(0xB0);
        s.UInt16(0, 0x6D).UInt16(1, 0x63).UByte(0, 0x65).Op(0xB1).Data({0, 0, 0, 0}).Op(0xB2);
        cases.push_back({"image data without a data source", s.End(), "DataSourceNotOpen"});
    }
    {
        Session s;
        cases.push_back({"no EndSession", s.b, "does not end"});
    }
    {
        // A dashed line reaching 1e20 past the page.
        Session s;
        s.UByte(0, 0x04).Op(0x63).UByte(0, 0x09).Op(0x79);
        s.Byte(0xC8).Byte(0xC1).Le16(2).Byte(4).Byte(4).Attr(0x4A).Op(0x70);
        s.Op(0x85).Real32Xy(-1e20f, 50, 0x4C).Op(0x6B).Real32Xy(1e20f, 50, 0x45).Op(0x9B).Op(0x86);
        cases.push_back({"dashed line far past the page", s.End(), "a dashed line reaching"});
    }
    {
        // A bold glyph at size 1e28: its pen is 1e27 wide.
        Session s;
        DownloadFont(s, "Ntest:1", SquareFontHeader(), SquareChar());
        s.Name("Ntest:1").Real32(1e28f, 0xA6).UInt16(590, 0xAA).Op(0x6F).Gray(0);
        s.Real32(0.1f, 0xB1).Op(0x7D).SXy(20, 90, 0x4C).Op(0x6B).Bytes({65}, 0xAB).Op(0xA8);
        cases.push_back(
            {"bold glyph of size 1e28", s.End(), "wide on a path reaching past the page"});
    }
    cases.push_back({"not PCL XL", {0x01, 0x02}, "not valid PCL XL"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto r = RenderSession(c.session);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
}

}  // namespace
