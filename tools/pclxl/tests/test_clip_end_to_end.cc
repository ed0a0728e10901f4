// Pages clipped to shapes, end to end: pages the test records itself (text,
// fills and a picture inside a triangle, an ellipse, a winding star and a
// frame with a hole, and text under a clip path chosen after an earlier one)
// printed with `drvprint --mode vector` on every sample model and in every
// way of sending TrueType text, rendered by the test interpreter, and
// compared with the `--mode raster` pages of the same job (drvinspect
// --png); the model without raster mode against emfrender's pictures of the
// pages. One row prints the job recorded and replayed (--reverse-order).
//
// Measure: the page is cut into tiles of kTile pixels, and in every tile
// where either page has ink the recall and precision of ink within 2 pixels
// (tools/testing/ink_compare.h) are each at least kTileScore, so that a
// part lost, smeared or drawn under the wrong clip fails even where the
// rest of the page matches. Tiles with a few pixels of ink on either side
// only (a glyph's edge, the rounding of a clip's edge) are judged by their
// neighbours: a tile counts when either side has kTileInk pixels of ink.
// And no image on a page of text alone is scaled: glyphs, their masks and
// pieces of them go out at the size they were drawn.
//
// At 300 dpi, the lowest resolution every sample model offers, and one
// job of all the pages a model and text mode, to keep each test short under
// the sanitizers. PXL_CLIP_DUMP=DIR writes each compared page as a PNG
// (black: ink of the vector page only, mid gray: of the reference only).
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "drvinspect/stream_parser.h"
#include "job_session.h"
#include "pclxl_render.h"
#include "testing/ink_compare.h"
#include "testing/recording.h"
#include "testing/run_tool.h"
#include "testing/scratch.h"
#include "tools/drvprint/drvprint.h"
#include "winplat/engine_device.h"
#include "winplat/testing.h"

namespace {

namespace fs = std::filesystem;
using tooltest::RunTool;

constexpr int kDpi = 300;
constexpr int kTile = 48;
constexpr size_t kTileInk = 60;
constexpr double kTileScore = 0.85;

bool DriverBuilt() {
    return tooltest::DriverFolderHolds(
        {"LX3020.SPC", "LX4535.SPC", "LXC4530.SPC", "R4KTGC36.so", "QTZJBIG2.so", "QTZ600DF.GMA"});
}

struct Scratch : tooltest::Scratch {
    Scratch() : tooltest::Scratch("drvprint-clip") {}
};

// ---------------------------------------------------------------------------
// The pages, in tenths of a millimetre on A4.

enum class Shape { kTriangle, kEllipse, kStar, kFrame };

const char* ShapeName(Shape s) {
    switch (s) {
        case Shape::kTriangle:
            return "triangle";
        case Shape::kEllipse:
            return "ellipse";
        case Shape::kStar:
            return "winding star";
        default:
            return "frame with a hole";
    }
}

// The shape's path made the clip (RGN_COPY), in the box 250..1850 x y0..y0 + 1200.
void SelectShapeClip(HDC dc, Shape s, int y0) {
    BeginPath(dc);
    switch (s) {
        case Shape::kTriangle: {
            const POINT p[] = {{250, y0}, {1850, y0 + 150}, {900, y0 + 1200}};
            Polygon(dc, p, 3);
            break;
        }
        case Shape::kEllipse:
            Ellipse(dc, 250, y0, 1850, y0 + 1200);
            break;
        case Shape::kStar: {
            // Five points drawn as one line through every second point: its
            // middle is covered twice, inside by the winding rule alone.
            POINT p[5];
            for (int i = 0; i < 5; ++i) {
                const double a = -M_PI / 2 + i * 4 * M_PI / 5;
                p[i] = POINT{LONG(1050 + 800 * std::cos(a)), LONG(y0 + 640 + 640 * std::sin(a))};
            }
            Polygon(dc, p, 5);
            break;
        }
        case Shape::kFrame:
            // Two figures turning the same way: the hole is the even-odd
            // rule's alone.
            Rectangle(dc, 250, y0, 1850, y0 + 1200);
            Rectangle(dc, 650, y0 + 350, 1450, y0 + 850);
            break;
    }
    EndPath(dc);
    SetPolyFillMode(dc, s == Shape::kStar ? WINDING : ALTERNATE);
    SelectClipPath(dc, RGN_COPY);
}

HFONT MakeFont(int points, const char16_t* face = u"Liberation Sans") {
    LOGFONTW lf{};
    lf.lfHeight = -(points * 254 / 72);
    lf.lfWeight = FW_NORMAL;
    const std::u16string f = face;
    std::copy(f.begin(), f.end(), lf.lfFaceName);
    return CreateFontIndirectW(&lf);
}

// Lines of text over the box 200..1900 x y0..y1, past the clip's every edge.
void TextLines(HDC dc, int y0, int y1) {
    HFONT font = MakeFont(12);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    const std::u16string lines[] = {
        u"The quick brown fox jumps over the lazy dog while the printer keeps its clip",
        u"PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS AND SEND IT TO THE PRINT ROOM NOW",
        u"sphinx of black quartz, judge my vow: 0123456789 and every letter once more",
    };
    int i = 0;
    for (int y = y0; y < y1; y += 60, ++i) {
        const std::u16string& t = lines[i % 3];
        TextOutW(dc, 200, y, t.c_str(), int(t.size()));
    }
    SelectObject(dc, old);
    DeleteObject(font);
}

// Black bars and a black-and-white picture over the box, through the clip.
void FillsAndPicture(HDC dc, int y0) {
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    for (int y = y0; y < y0 + 500; y += 100) Rectangle(dc, 150, y, 1950, y + 50);
    // A checkerboard of 12 x 8 squares, 16 pixels each, stretched over the
    // box's lower half.
    constexpr int kW = 192, kH = 128;
    std::vector<uint8_t> rows(size_t(kW / 8) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (((x / 16) + (y / 16)) % 2)
                rows[size_t(y) * (kW / 8) + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colours[2];
    } bmi{};
    bmi.h.biSize = sizeof(BITMAPINFOHEADER);
    bmi.h.biWidth = kW;
    bmi.h.biHeight = -kH;
    bmi.h.biPlanes = 1;
    bmi.h.biBitCount = 1;
    bmi.h.biCompression = BI_RGB;
    bmi.colours[0] = RGBQUAD{255, 255, 255, 0};
    bmi.colours[1] = RGBQUAD{0, 0, 0, 0};
    StretchDIBits(dc, 150, y0 + 550, 1800, 700, 0, 0, kW, kH, rows.data(),
                  reinterpret_cast<BITMAPINFO*>(&bmi), DIB_RGB_COLORS, SRCCOPY);
}

struct PageCase {
    std::string label;
    bool textOnly;
    std::function<void(HDC)> draw;
};

constexpr int kTop = 250;

std::vector<PageCase> Pages() {
    std::vector<PageCase> pages;
    for (Shape s : {Shape::kTriangle, Shape::kEllipse, Shape::kStar, Shape::kFrame})
        pages.push_back({std::string("text under a ") + ShapeName(s), true, [s](HDC dc) {
                             SelectShapeClip(dc, s, kTop);
                             TextLines(dc, kTop - 40, kTop + 1240);
                         }});
    // An ellipse made the clip and drawn in, kept or saved and restored; then
    // a star made the clip in its place, far from the ellipse, and text
    // drawn in it.
    for (bool saved : {false, true})
        pages.push_back({std::string("text under a star after an ellipse ") +
                             (saved ? "saved and restored" : "kept"),
                         true, [saved](HDC dc) {
                             if (saved) SaveDC(dc);
                             BeginPath(dc);
                             Ellipse(dc, 700, 100, 1400, 500);
                             EndPath(dc);
                             SelectClipPath(dc, RGN_COPY);
                             SelectObject(dc, GetStockObject(NULL_PEN));
                             SelectObject(dc, GetStockObject(BLACK_BRUSH));
                             Rectangle(dc, 600, 50, 1500, 550);
                             if (saved) RestoreDC(dc, -1);
                             SelectShapeClip(dc, Shape::kStar, 900);
                             TextLines(dc, 860, 2140);
                         }});
    for (Shape s : {Shape::kTriangle, Shape::kEllipse, Shape::kStar, Shape::kFrame})
        pages.push_back(
            {std::string("fills and a picture under a ") + ShapeName(s), false, [s](HDC dc) {
                 SelectShapeClip(dc, s, kTop);
                 FillsAndPicture(dc, kTop - 50);
             }});
    // A clip path round the page reaching far past its every side clips
    // nothing of what is drawn on it.
    pages.push_back({"fills and a picture under a rectangle far past the page", false, [](HDC dc) {
                         constexpr int kFar = 300000000;
                         BeginPath(dc);
                         Rectangle(dc, -kFar, -kFar, kFar, kFar);
                         EndPath(dc);
                         SelectClipPath(dc, RGN_COPY);
                         FillsAndPicture(dc, kTop - 50);
                     }});
    return pages;
}

// ---------------------------------------------------------------------------
// Printing and reading back.

struct Geometry {
    LONG offX = 0, offY = 0, width = 0, height = 0;
};

bool PageGeometry(const std::string& model, const fs::path& sandbox, Geometry* g) {
    drvprint::Options o;
    o.model = model;
    o.graphicsMode = 0;
    o.resolution = kDpi;
    winplat::test::SetSandboxRoot(sandbox.string());
    winplat::test::ResetEnvironment();
    drvprint::PrintableArea area;
    std::string why;
    if (!drvprint::MeasurePrintableArea(o, DRV_DRIVER_DIR, &area, &why)) return false;
    g->offX = area.offsetX;
    g->offY = area.offsetY;
    g->width = area.width;
    g->height = area.height;
    return area.dpiX == kDpi && area.dpiY == kDpi && g->width > 0 && g->height > 0;
}

bool Print(const std::string& model, const std::vector<std::string>& mode,
           const std::vector<fs::path>& pages, const fs::path& out) {
    std::vector<std::string> args = {"--model", model,       "--resolution", std::to_string(kDpi),
                                     "-o",      out.string()};
    args.insert(args.end(), mode.begin(), mode.end());
    for (const fs::path& p : pages) args.push_back(p.string());
    const auto printed = RunTool(DRVPRINT_EXE, args);
    EXPECT_EQ(printed.code, 0) << printed.err;
    return printed.code == 0;
}

// Each page recorded on A4 (`draw` draws page i) and written as
// PREFIX-i.emf; empty when a page cannot be recorded.
std::vector<fs::path> RecordPages(Scratch& s, const std::string& prefix, size_t count,
                                  const std::function<void(HDC, size_t)>& draw) {
    std::vector<fs::path> files;
    for (size_t i = 0; i < count; ++i) {
        HDC rec = tooltest::StartA4Recording();
        EXPECT_NE(rec, nullptr);
        if (!rec) return {};
        draw(rec, i);
        const std::vector<uint8_t> emf = tooltest::EndRecording(rec);
        EXPECT_FALSE(emf.empty()) << prefix << " page " << i;
        if (emf.empty()) return {};
        files.push_back(s.Write(prefix + "-" + std::to_string(i) + ".emf",
                                std::string(emf.begin(), emf.end())));
    }
    return files;
}

// The ink of an RGB picture of iw x ih pixels placed at (x, y) on a page of
// w x h, as tooltest::InkOf takes it (a pixel darker than 200 in some
// channel), in one pass over the rows: the pages are whole pages, eleven a
// job, and the picture and the mask are taken as they are, not cleared first.
tooltest::Mask InkOfRgb(const unsigned char* rgb, int iw, int ih, int x, int y, int w, int h) {
    tooltest::Mask m{w, h, std::vector<unsigned char>(size_t(w) * size_t(h))};
    const int c0 = std::max(0, x), c1 = std::min(w, x + iw);
    for (int r = std::max(0, y); r < std::min(h, y + ih); ++r) {
        const unsigned char* p = rgb + 3 * (size_t(r - y) * size_t(iw) + size_t(c0 - x));
        unsigned char* out = &m.ink[size_t(r) * size_t(w)];
        for (int c = c0; c < c1; ++c, p += 3) out[c] = std::min(p[0], std::min(p[1], p[2])) < 200;
    }
    return m;
}

tooltest::Mask MaskOf(const tooltest::Image& img) {
    return InkOfRgb(img.rgb.data(), img.w, img.h, 0, 0, img.w, img.h);
}

// The vector job's pages, one at a time, as ink masks of the printable area.
bool VectorPages(const fs::path& stream, const Geometry& g, std::vector<tooltest::Mask>* out) {
    const std::vector<uint8_t> bytes = tooltest::ReadBytes(stream);
    const pclxl::render::JobSession js =
        pclxl::render::WrapJob(bytes.data(), bytes.size(), {int(g.width), int(g.height)});
    EXPECT_TRUE(js.ok) << js.error;
    if (!js.ok) return false;
    pclxl::render::Options o;
    o.takePage = [&](pclxl::render::Page&& page, size_t) {
        tooltest::Image img;
        img.w = page.width;
        img.h = page.height;
        img.rgb = std::move(page.rgb);
        out->push_back(MaskOf(img));
        return true;
    };
    const pclxl::render::Result r = pclxl::render::RenderSession(js.session, o);
    EXPECT_TRUE(r.ok) << r.error;
    return r.ok;
}

// Prints the pages in vector mode into `stream`, directly or recorded and
// played back (in reverse order, so that a replay that kept the job's order
// would be seen), and reads its pages back in the job's order.
bool VectorRoad(const std::string& model, bool recorded, const std::vector<fs::path>& pages,
                const fs::path& stream, const Geometry& g, std::vector<tooltest::Mask>* out) {
    std::vector<std::string> args = {"--mode", "vector"};
    if (recorded) args.push_back("--reverse-order");
    if (!Print(model, args, pages, stream) || !VectorPages(stream, g, out)) return false;
    if (recorded) std::reverse(out->begin(), out->end());
    return true;
}

// A PNG's ink placed at (x, y) on a page of w x h.
// Read as tooltest::ReadPng reads it (RGB on white), into a buffer the
// decoder fills whole.
bool PngMask(const fs::path& png, int w, int h, int x, int y, tooltest::Mask* m) {
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, png.c_str())) return false;
    pi.format = PNG_FORMAT_RGB;
    const std::unique_ptr<png_byte[]> rgb(new png_byte[PNG_IMAGE_SIZE(pi)]);
    png_color white{255, 255, 255};
    const bool ok = png_image_finish_read(&pi, &white, rgb.get(), 0, nullptr);
    const int iw = int(pi.width), ih = int(pi.height);
    png_image_free(&pi);
    if (!ok) return false;
    *m = InkOfRgb(rgb.get(), iw, ih, x, y, w, h);
    return true;
}

bool RasterPages(const fs::path& stream, const fs::path& dir, const Geometry& g, size_t count,
                 std::vector<tooltest::Mask>* out) {
    const auto decoded = RunTool(DRVINSPECT_EXE, {"--png", dir.string(), stream.string()});
    EXPECT_EQ(decoded.code, 0) << decoded.err;
    if (decoded.code != 0) return false;
    for (size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "page-%03zu.png", i + 1);
        tooltest::Mask m;
        if (!PngMask(dir / name, int(g.width), int(g.height), 0, 0, &m)) return false;
        out->push_back(std::move(m));
    }
    return true;
}

// emfrender's pictures of the pages, placed where drvprint puts them.
bool EmfPages(const std::vector<fs::path>& pages, const fs::path& dir, const Geometry& g,
              std::vector<tooltest::Mask>* out) {
    for (size_t i = 0; i < pages.size(); ++i) {
        const fs::path png = dir / ("emf-" + std::to_string(i) + ".png");
        const auto rendered = RunTool(
            EMFRENDER_EXE, {"--dpi", std::to_string(kDpi), pages[i].string(), png.string()});
        EXPECT_EQ(rendered.code, 0) << rendered.err;
        if (rendered.code != 0) return false;
        const std::vector<uint8_t> bytes = tooltest::ReadBytes(pages[i]);
        HENHMETAFILE emf = SetEnhMetaFileBits(UINT(bytes.size()), bytes.data());
        ENHMETAHEADER hdr{};
        const bool read = emf && GetEnhMetaFileHeader(emf, sizeof hdr, &hdr);
        if (emf) DeleteEnhMetaFile(emf);
        if (!read) return false;
        const RECT place = drvprint::PagePlace(hdr.rclFrame, kDpi, kDpi, g.offX, g.offY);
        tooltest::Mask m;
        if (!PngMask(png, int(g.width), int(g.height), int(place.left), int(place.top), &m))
            return false;
        out->push_back(std::move(m));
    }
    return true;
}

tooltest::Mask Cut(const tooltest::Mask& m, int x0, int y0, int w, int h) {
    tooltest::Mask out{w, h, std::vector<unsigned char>(size_t(w) * size_t(h))};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int X = x0 + x, Y = y0 + y;
            if (X >= 0 && Y >= 0 && X < m.w && Y < m.h) out.ink[size_t(y) * w + x] = m.at(X, Y);
        }
    return out;
}

void Dump(const std::string& label, const tooltest::Mask& got, const tooltest::Mask& want) {
    const char* dir = std::getenv("PXL_CLIP_DUMP");
    if (!dir) return;
    std::vector<uint8_t> g(got.ink.size());
    for (size_t i = 0; i < g.size(); ++i)
        g[i] = got.ink[i] && want.ink[i] ? 80 : got.ink[i] ? 0 : want.ink[i] ? 160 : 255;
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    pi.width = png_uint_32(got.w);
    pi.height = png_uint_32(got.h);
    pi.format = PNG_FORMAT_GRAY;
    std::string name = label;
    for (char& c : name)
        if (c == ' ' || c == '/') c = '_';
    png_image_write_to_file(&pi, (std::string(dir) + "/" + name + ".png").c_str(), 0, g.data(), 0,
                            nullptr);
}

// A tile with a margin of kMargin pixels, cut out of a page (blank past the
// page's edges), on the stack: a page has thousands of tiles.
constexpr int kMargin = 2, kWindow = kTile + 2 * kMargin;
using TileInk = std::array<unsigned char, size_t(kWindow) * kWindow>;

void CutTile(const tooltest::Mask& m, int x0, int y0, TileInk* out) {
    out->fill(0);
    for (int y = std::max(0, -y0); y < kWindow && y0 + y < m.h; ++y)
        for (int x = std::max(0, -x0); x < kWindow && x0 + x < m.w; ++x)
            (*out)[size_t(y) * kWindow + size_t(x)] = m.at(x0 + x, y0 + y);
}

// The ink of the tile itself, without its margin.
size_t InnerInk(const TileInk& t) {
    size_t n = 0;
    for (int y = kMargin; y < kMargin + kTile; ++y)
        for (int x = kMargin; x < kMargin + kTile; ++x) n += t[size_t(y) * kWindow + size_t(x)];
    return n;
}

// Every pixel within kMargin pixels (a square) of ink, rows first, then
// columns, as tooltest::Dilate does it.
void DilateTile(const TileInk& in, TileInk* out) {
    TileInk rows{};
    for (int y = 0; y < kWindow; ++y)
        for (int x = 0; x < kWindow; ++x)
            if (in[size_t(y) * kWindow + size_t(x)])
                for (int X = std::max(0, x - kMargin); X <= std::min(kWindow - 1, x + kMargin); ++X)
                    rows[size_t(y) * kWindow + size_t(X)] = 1;
    out->fill(0);
    for (int y = 0; y < kWindow; ++y)
        for (int x = 0; x < kWindow; ++x)
            if (rows[size_t(y) * kWindow + size_t(x)])
                for (int Y = std::max(0, y - kMargin); Y <= std::min(kWindow - 1, y + kMargin); ++Y)
                    (*out)[size_t(Y) * kWindow + size_t(x)] = 1;
}

// tooltest::InkWithin(got, want, kMargin) of the two tiles, margins and all.
tooltest::InkScore TileScore(const TileInk& got, const TileInk& want) {
    TileInk dGot, dWant;
    DilateTile(got, &dGot);
    DilateTile(want, &dWant);
    tooltest::InkScore s;
    size_t hitGot = 0, hitWant = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        s.ours += got[i];
        s.reference += want[i];
        hitGot += got[i] && dWant[i];
        hitWant += want[i] && dGot[i];
    }
    s.precision = s.ours ? double(hitGot) / double(s.ours) : 0;
    s.recall = s.reference ? double(hitWant) / double(s.reference) : 0;
    return s;
}

// Tile by tile over the part of the page either side inks.
void ExpectTiles(const std::string& label, const tooltest::Mask& got, const tooltest::Mask& want) {
    SCOPED_TRACE(label);
    ASSERT_EQ(got.w, want.w);
    ASSERT_EQ(got.h, want.h);
    Dump(label, got, want);
    int x0 = got.w, y0 = got.h, x1 = 0, y1 = 0;
    size_t inkGot = 0, inkWant = 0;
    for (int y = 0; y < got.h; ++y)
        for (int x = 0; x < got.w; ++x) {
            const bool g = got.at(x, y), w = want.at(x, y);
            inkGot += g;
            inkWant += w;
            if (!g && !w) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y);
            x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
        }
    EXPECT_GT(inkWant, 20000u) << "the reference page carries the drawing";
    if (x1 <= x0) return;
    size_t tiles = 0, failed = 0;
    std::string worst;
    double lowest = 1;
    for (int ty = y0; ty < y1; ty += kTile)
        for (int tx = x0; tx < x1; tx += kTile) {
            // Each tile with a margin, so that ink moved by a pixel across
            // the tile's edge is found.
            TileInk g, w;
            CutTile(got, tx - kMargin, ty - kMargin, &g);
            CutTile(want, tx - kMargin, ty - kMargin, &w);
            const size_t gn = InnerInk(g), wn = InnerInk(w);
            if (gn < kTileInk && wn < kTileInk) continue;
            ++tiles;
            const tooltest::InkScore s = TileScore(g, w);
            const double score = std::min(wn ? s.recall : 1.0, gn ? s.precision : 1.0);
            if (score < lowest)
                worst = "tile at (" + std::to_string(tx) + "," + std::to_string(ty) + "): ink " +
                        std::to_string(gn) + " / " + std::to_string(wn) + ", recall " +
                        std::to_string(s.recall) + ", precision " + std::to_string(s.precision);
            lowest = std::min(lowest, score);
            if (score < kTileScore) ++failed;
        }
    std::printf("%s: ink %zu / %zu, %zu tiles, %zu below %.2f, the lowest %.3f\n", label.c_str(),
                inkGot, inkWant, tiles, failed, kTileScore, lowest);
    EXPECT_GT(tiles, 20u);
    EXPECT_EQ(failed, 0u) << "the lowest " << worst;
}

// Images on the pages of text alone whose source and destination differ.
std::vector<std::string> ScaledTextImages(const fs::path& stream,
                                          const std::vector<PageCase>& cases, bool reversed,
                                          size_t* images) {
    const std::vector<uint8_t> bytes = tooltest::ReadBytes(stream);
    const drvinspect::ParseResult parsed =
        drvinspect::ParseStream(drv::ByteSpan(bytes.data(), bytes.size()));
    EXPECT_TRUE(parsed.ok) << "offset " << parsed.errorOffset << ": " << parsed.error;
    std::vector<std::string> scaled;
    size_t page = 0;
    *images = 0;
    for (const drvinspect::Item& it : parsed.items) {
        // Each page's body follows its page start command.
        if (it.kind == drvinspect::ItemKind::kCommand && it.letter == 'p') ++page;
        if (it.kind != drvinspect::ItemKind::kPclXl) continue;
        if (it.name != "BeginImage" || page == 0 || page > cases.size()) continue;
        const size_t index = reversed ? cases.size() - page : page - 1;
        if (!cases[index].textOnly) continue;
        ++*images;
        const drvinspect::Field* w = it.Find("SourceWidth");
        const drvinspect::Field* h = it.Find("SourceHeight");
        const drvinspect::Field* d = it.Find("DestinationSize");
        if (!w || !h || !d) {
            scaled.push_back(cases[index].label + ": an image without its sizes");
            continue;
        }
        const std::string want =
            "(" + std::to_string(w->number) + "," + std::to_string(h->number) + ")";
        if (d->text != want)
            scaled.push_back(cases[index].label + ": SourceWidth=" + std::to_string(w->number) +
                             ", SourceHeight=" + std::to_string(h->number) +
                             ", DestinationSize=" + d->text);
    }
    EXPECT_EQ(page, cases.size()) << "page start commands";
    return scaled;
}

// ---------------------------------------------------------------------------

struct TextMode {
    const char* label;
    std::vector<std::string> args;
};
const TextMode kTextModes[] = {
    {"outline", {"--truetype", "outline"}},
    {"bitmap", {"--truetype", "bitmap"}},
    {"graphics", {"--truetype", "graphics"}},
    {"recorded", {"--reverse-order"}},
};

struct Model {
    const char* name;
    bool raster;
};
const Model kModels[] = {{"LX3020", false}, {"LX4535", true}, {"LXC4530", true}};

class ClipEndToEnd : public testing::TestWithParam<std::tuple<size_t, size_t>> {
  protected:
    void SetUp() override {
        if (!DriverBuilt()) GTEST_SKIP() << "sample models, the driver or the encoder not built";
    }
};

TEST_P(ClipEndToEnd, PrintsAsTheRasterPage) {
    const Model& model = kModels[std::get<0>(GetParam())];
    const TextMode& mode = kTextModes[std::get<1>(GetParam())];
    const bool recorded = std::string(mode.label) == "recorded";
    Scratch s;
    Geometry g;
    ASSERT_TRUE(PageGeometry(model.name, s.dir / "sandbox", &g));
    const std::vector<PageCase> cases = Pages();
    const std::vector<fs::path> files =
        RecordPages(s, "page", cases.size(), [&](HDC dc, size_t i) { cases[i].draw(dc); });
    ASSERT_EQ(files.size(), cases.size());

    std::vector<tooltest::Mask> want;
    if (model.raster) {
        const fs::path raster = s.dir / "raster.prn";
        ASSERT_TRUE(Print(model.name, {"--mode", "raster"}, files, raster));
        ASSERT_TRUE(RasterPages(raster, s.dir / "raster", g, cases.size(), &want));
    } else {
        ASSERT_TRUE(EmfPages(files, s.dir, g, &want));
    }

    std::vector<std::string> args = {"--mode", "vector"};
    args.insert(args.end(), mode.args.begin(), mode.args.end());
    const fs::path stream = s.dir / "vector.prn";
    ASSERT_TRUE(Print(model.name, args, files, stream));
    std::vector<tooltest::Mask> got;
    ASSERT_TRUE(VectorPages(stream, g, &got));
    ASSERT_EQ(got.size(), cases.size());
    if (recorded) std::reverse(got.begin(), got.end());
    for (size_t i = 0; i < cases.size(); ++i)
        ExpectTiles(std::string(model.name) + " " + mode.label + " " + cases[i].label, got[i],
                    want[i]);

    size_t images = 0;
    const std::vector<std::string> scaled = ScaledTextImages(stream, cases, recorded, &images);
    std::printf("%s %s: %zu images on the pages of text, %zu scaled\n", model.name, mode.label,
                images, scaled.size());
    if (!scaled.empty())
        ADD_FAILURE() << scaled.size() << " scaled images on pages of text, the first "
                      << scaled.front();
}

// Two fills under two different clips of equal bounds, each a box with a
// different quarter cut out: printed in vector mode in this process, with
// every kept clip's hash forced alike, directly and recorded, the page is
// the raster page (the second fill under its own clip, not the first's).
TEST(ClipIdentity, FillsUnderClipsOfEqualBoundsPrintAsTheRasterPage) {
    if (!DriverBuilt()) GTEST_SKIP() << "sample models, the driver or the encoder not built";
    const char* model = "LXC4530";
    Scratch s;
    Geometry g;
    ASSERT_TRUE(PageGeometry(model, s.dir / "sandbox", &g));
    HDC rec = tooltest::StartA4Recording();
    ASSERT_NE(rec, nullptr);
    SelectObject(rec, GetStockObject(NULL_PEN));
    SelectObject(rec, GetStockObject(BLACK_BRUSH));
    for (int cut : {0, 1}) {
        SelectClipRgn(rec, nullptr);
        IntersectClipRect(rec, 250, 300, 1850, 1100);
        ExcludeClipRect(rec, cut ? 250 : 1050, 700, cut ? 1050 : 1850, 1100);
        Rectangle(rec, 200, 250, 1900, 1150);
    }
    const std::vector<uint8_t> emf = tooltest::EndRecording(rec);
    ASSERT_FALSE(emf.empty());
    const std::vector<fs::path> files{s.Write("page.emf", std::string(emf.begin(), emf.end()))};

    std::vector<tooltest::Mask> want;
    const fs::path raster = s.dir / "raster.prn";
    ASSERT_TRUE(Print(model, {"--mode", "raster"}, files, raster));
    ASSERT_TRUE(RasterPages(raster, s.dir / "raster", g, 1, &want));

    for (bool recorded : {false, true}) {
        const std::string label = recorded ? "recorded" : "direct";
        SCOPED_TRACE(label);
        drvprint::Options o;
        o.model = model;
        o.graphicsMode = 0;
        o.resolution = kDpi;
        o.reverseOrder = recorded;
        o.output = (s.dir / ("vector-" + label + ".prn")).string();
        o.inputs = {files[0].string()};
        winplat::test::SetSandboxRoot((s.dir / ("sandbox-" + label)).string());
        winplat::test::ResetEnvironment();
        std::string why;
        {
            winplat::engine::ClipHashesAlikeForTesting alike;
            ASSERT_EQ(drvprint::Print(o, DRV_DRIVER_DIR, &why), drvprint::kExitOk) << why;
        }
        std::vector<tooltest::Mask> got;
        ASSERT_TRUE(VectorPages(o.output, g, &got));
        ASSERT_EQ(got.size(), 1u);
        ExpectTiles(std::string(model) + " " + label + " fills under clips of equal bounds", got[0],
                    want[0]);
    }
}

// A clip of one slanted comb: 1,000 teeth 0.2 mm apart (2.4 dots at 300 dpi)
// rising 270 mm from their roots, so that over their upper part the teeth
// are thinner than a dot. The stream sends the comb as a path of 2,001
// points. Where the teeth are two dots wide or more, the vector page agrees
// with the raster page tile by tile; nearer their tips, where a tooth marks
// the raster page or not by where it falls between pixel centres, every
// band of the vector page begins as high as the raster page's does (a thin
// tooth marks pixels rather than vanishing) and no higher than the comb.
TEST(ClipEndToEndThin, ThinTeethMarkPixelsAsOnTheRasterPage) {
    if (!DriverBuilt()) GTEST_SKIP() << "sample models, the driver or the encoder not built";
    constexpr int kLeft = 50, kTop = 100, kRoot = 2800, kTeeth = 1000;
    Scratch s;
    Geometry g;
    ASSERT_TRUE(PageGeometry("LX4535", s.dir / "sandbox", &g));
    HDC rec = tooltest::StartA4Recording();
    ASSERT_NE(rec, nullptr);
    std::vector<POINT> comb = {{kLeft, kRoot}};
    for (int t = 0; t < kTeeth; ++t)
        comb.insert(comb.end(), {POINT{kLeft + 2 * t + 1, kTop}, POINT{kLeft + 2 * t + 2, kRoot}});
    comb.push_back({kLeft + 2 * kTeeth, kRoot + 50});
    comb.push_back({kLeft, kRoot + 50});
    BeginPath(rec);
    Polygon(rec, comb.data(), int(comb.size()));
    EndPath(rec);
    SelectClipPath(rec, RGN_COPY);
    SelectObject(rec, GetStockObject(NULL_PEN));
    SelectObject(rec, GetStockObject(BLACK_BRUSH));
    Rectangle(rec, 0, 0, 2100, 2970);
    const std::vector<uint8_t> emf = tooltest::EndRecording(rec);
    ASSERT_FALSE(emf.empty());
    const fs::path page = s.Write("comb.emf", std::string(emf.begin(), emf.end()));

    std::vector<tooltest::Mask> want, got;
    ASSERT_TRUE(Print("LX4535", {"--mode", "raster"}, {page}, s.dir / "raster.prn"));
    ASSERT_TRUE(RasterPages(s.dir / "raster.prn", s.dir / "raster", g, 1, &want));
    ASSERT_TRUE(Print("LX4535", {"--mode", "vector"}, {page}, s.dir / "vector.prn"));
    ASSERT_TRUE(VectorPages(s.dir / "vector.prn", g, &got));
    ASSERT_EQ(got.size(), 1u);
    const tooltest::Mask& v = got[0];
    const tooltest::Mask& r = want[0];

    // The comb's rows on the raster page, from its tips (the first row a
    // tooth marks) to its roots; and the row its tips are at.
    int top = r.h, root = 0;
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x)
            if (r.at(x, y)) top = std::min(top, y), root = std::max(root, y);
    ASSERT_LT(top, root);
    const int tips = int(std::floor(kTop * kDpi / 254.0)) - int(g.offY);
    // The teeth are 2 dots wide from 5/6 of the way down.
    const int wide = top + (root - top) * 5 / 6;
    ExpectTiles("slanted comb, teeth two dots wide or more", Cut(v, 0, wide, v.w, v.h - wide),
                Cut(r, 0, wide, r.w, r.h - wide));

    constexpr int kBand = 96;
    int bands = 0, late = 0, early = 0;
    std::string worst;
    for (int x0 = 0; x0 < r.w; x0 += kBand) {
        auto first = [&](const tooltest::Mask& m) {
            for (int y = 0; y < wide; ++y)
                for (int x = x0; x < std::min(x0 + kBand, m.w); ++x)
                    if (m.at(x, y)) return y;
            return -1;
        };
        const int fr = first(r), fv = first(v);
        if (fr < 0) continue;
        ++bands;
        if (fv < 0 || fv > fr + 2) {
            ++late;
            worst = "columns from " + std::to_string(x0) +
                    ": the vector page's teeth begin at row " + std::to_string(fv) +
                    ", the raster page's at " + std::to_string(fr);
        }
        if (fv >= 0 && fv < tips - 1) ++early;
    }
    std::printf(
        "slanted comb: tips at row %d, marked from %d to %d; %d bands, %d begin late, %d early\n",
        tips, top, root, bands, late, early);
    EXPECT_GT(bands, 20);
    EXPECT_EQ(late, 0) << worst;
    EXPECT_EQ(early, 0);
}

// Every model in every way of sending text; the recorded road once, on the
// model whose default is vector mode.
std::vector<std::tuple<size_t, size_t>> Rows() {
    std::vector<std::tuple<size_t, size_t>> rows;
    for (size_t m = 0; m < std::size(kModels); ++m)
        for (size_t t = 0; t < std::size(kTextModes); ++t)
            if (std::string(kTextModes[t].label) != "recorded" ||
                std::string(kModels[m].name) == "LXC4530")
                rows.emplace_back(m, t);
    return rows;
}

// ---------------------------------------------------------------------------
// Clips combined from clip paths, and pattern fills under clip paths.

// What a page of the vector stream sends: its PCL XL bytes, raster pattern
// definitions, clip paths and clip rectangles.
struct SentPage {
    size_t bytes = 0, patterns = 0, clipPaths = 0, clipRects = 0;
};

std::vector<SentPage> SentPages(const fs::path& stream) {
    const std::vector<uint8_t> bytes = tooltest::ReadBytes(stream);
    const drvinspect::ParseResult parsed =
        drvinspect::ParseStream(drv::ByteSpan(bytes.data(), bytes.size()));
    EXPECT_TRUE(parsed.ok) << "offset " << parsed.errorOffset << ": " << parsed.error;
    std::vector<SentPage> pages;
    size_t start = 0;
    for (const drvinspect::Item& it : parsed.items) {
        if (it.kind == drvinspect::ItemKind::kCommand && it.letter == 'p') {
            pages.emplace_back();
            start = it.offset;
        }
        if (pages.empty()) continue;
        SentPage& p = pages.back();
        // From the page's start command to the end of its last item.
        p.bytes = it.offset + it.length - start;
        if (it.kind != drvinspect::ItemKind::kPclXl) continue;
        p.patterns += it.name == "BeginRastPattern";
        p.clipPaths += it.name == "SetClipReplace";
        p.clipRects += it.name == "SetClipRectangle";
    }
    return pages;
}

// A mask cut into blocks of `n` pixels, each inked where any pixel is.
tooltest::Mask Blocks(const tooltest::Mask& m, int n) {
    tooltest::Mask out{(m.w + n - 1) / n, (m.h + n - 1) / n, {}};
    out.ink.assign(size_t(out.w) * size_t(out.h), 0);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            if (m.at(x, y)) out.ink[size_t(y / n) * size_t(out.w) + size_t(x / n)] = 1;
    return out;
}

void SelectTriangle(HDC dc, const POINT (&p)[3], int mode) {
    BeginPath(dc);
    Polygon(dc, p, 3);
    EndPath(dc);
    SelectClipPath(dc, mode);
}

// Black bars across the box, one fill each.
void Bars(HDC dc, int y0, int y1) {
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    for (int y = y0; y < y1; y += 100) Rectangle(dc, 150, y, 1950, y + 60);
}

struct CombinedCase {
    std::string label;
    bool hatched;  // the page's ink is a hatch: its shape is compared, not its lines
    size_t maxBytes;
    std::function<void(HDC)> draw;
};

std::vector<CombinedCase> CombinedPages() {
    const POINT a[3] = {{250, kTop}, {1850, kTop + 150}, {900, kTop + 1200}};
    const POINT b[3] = {{1800, kTop + 50}, {1500, kTop + 1200}, {200, kTop + 900}};
    auto hatch = [](HDC dc, int style) {
        SelectObject(dc, GetStockObject(NULL_PEN));
        return SelectObject(dc, CreateHatchBrush(style, RGB(0, 0, 0)));
    };
    return {
        {"a hatched rectangle under an ellipse", true, 4096,
         [=](HDC dc) {
             SelectShapeClip(dc, Shape::kEllipse, kTop);
             HGDIOBJ old = hatch(dc, HS_DIAGCROSS);
             Rectangle(dc, 150, kTop - 50, 1950, kTop + 1250);
             DeleteObject(SelectObject(dc, old));
         }},
        {"a hatched ellipse under a winding star", true, 4096,
         [=](HDC dc) {
             SelectShapeClip(dc, Shape::kStar, kTop);
             HGDIOBJ old = hatch(dc, HS_CROSS);
             Ellipse(dc, 300, kTop + 100, 1800, kTop + 1200);
             DeleteObject(SelectObject(dc, old));
         }},
        {"bars under two triangles exclusive-or'd", false, 4096,
         [=](HDC dc) {
             SelectTriangle(dc, a, RGN_COPY);
             SelectTriangle(dc, b, RGN_XOR);
             Bars(dc, kTop - 50, kTop + 1250);
         }},
        {"bars under an ellipse less a triangle, narrowed and restored", false, 4096,
         [=](HDC dc) {
             SelectShapeClip(dc, Shape::kEllipse, kTop);
             SelectTriangle(dc, b, RGN_DIFF);
             SaveDC(dc);
             IntersectClipRect(dc, 400, kTop + 100, 1600, kTop + 700);
             Bars(dc, kTop - 50, kTop + 650);
             RestoreDC(dc, -1);
             Bars(dc, kTop + 650, kTop + 1250);
         }},
    };
}

// Clips combined from clip paths go to the printer as the combination of
// their figures, and a pattern fill under a clip path as one fill of one
// pattern under the printer's clip: each page within a few kilobytes, where
// a clip's region outline or a fill strip by strip would take tens. Each
// prints as its raster page; a hatch's lines are magnified in vector mode,
// so there the hatched shape is compared block by block. Direct and
// recorded alike.
TEST(ClipEndToEndCombined, CombinedClipsAndPatternFillsGoOutAsFigures) {
    if (!DriverBuilt()) GTEST_SKIP() << "sample models, the driver or the encoder not built";
    const char* model = "LX4535";
    Scratch s;
    Geometry g;
    ASSERT_TRUE(PageGeometry(model, s.dir / "sandbox", &g));
    const std::vector<CombinedCase> cases = CombinedPages();
    const std::vector<fs::path> files =
        RecordPages(s, "combined", cases.size(), [&](HDC dc, size_t i) { cases[i].draw(dc); });
    ASSERT_EQ(files.size(), cases.size());
    const fs::path raster = s.dir / "raster.prn";
    ASSERT_TRUE(Print(model, {"--mode", "raster"}, files, raster));
    std::vector<tooltest::Mask> want;
    ASSERT_TRUE(RasterPages(raster, s.dir / "raster", g, cases.size(), &want));
    for (const bool recorded : {false, true}) {
        const std::string road = recorded ? "recorded" : "direct";
        SCOPED_TRACE(road);
        const fs::path stream = s.dir / (road + ".prn");
        std::vector<tooltest::Mask> got;
        ASSERT_TRUE(VectorRoad(model, recorded, files, stream, g, &got));
        ASSERT_EQ(got.size(), cases.size());
        std::vector<SentPage> sent = SentPages(stream);
        ASSERT_EQ(sent.size(), cases.size());
        if (recorded) std::reverse(sent.begin(), sent.end());
        for (size_t i = 0; i < cases.size(); ++i) {
            const CombinedCase& c = cases[i];
            SCOPED_TRACE(c.label);
            std::printf("%s %s: %zu bytes, %zu patterns, %zu clip paths, %zu clip rectangles\n",
                        road.c_str(), c.label.c_str(), sent[i].bytes, sent[i].patterns,
                        sent[i].clipPaths, sent[i].clipRects);
            EXPECT_LE(sent[i].bytes, c.maxBytes);
            EXPECT_GE(sent[i].clipPaths, 1u);
            if (c.hatched) {
                EXPECT_EQ(sent[i].patterns, 1u);
                const tooltest::Mask gb = Blocks(got[i], 24), wb = Blocks(want[i], 24);
                const tooltest::InkScore score = tooltest::InkWithin(gb, wb, 1);
                EXPECT_GT(score.reference, 500u);
                EXPECT_GE(score.recall, 0.98);
                EXPECT_GE(score.precision, 0.98);
                continue;
            }
            ExpectTiles(std::string(model) + " " + road + " " + c.label, got[i], want[i]);
        }
    }
}

// ---------------------------------------------------------------------------
// Fills of a target under a clip: each ROP group a page of cells, one cell
// for each clip and target, in tenths of a millimetre.

constexpr int kCellW = 600, kCellH = 480, kPitchX = 680, kPitchY = 560, kCellX = 90, kCellY = 150;

enum class FillClip { kRect, kPath, kAnd, kXor, kRegion };
const FillClip kFillClips[] = {FillClip::kRect, FillClip::kPath, FillClip::kAnd, FillClip::kXor,
                               FillClip::kRegion};
const char* FillClipName(FillClip c) {
    switch (c) {
        case FillClip::kRect:
            return "a rectangle";
        case FillClip::kPath:
            return "an ellipse";
        case FillClip::kAnd:
            return "an ellipse AND a diamond";
        case FillClip::kXor:
            return "an ellipse XOR a rectangle";
        default:
            return "a region of rectangles";
    }
}

// The clip of the cell at (x, y), all of it within the cell; the cell's
// middle lies inside every clip.
void SelectFillClip(HDC dc, FillClip c, int x, int y) {
    auto ellipse = [&](int mode) {
        BeginPath(dc);
        Ellipse(dc, x + 60, y + 50, x + 540, y + 430);
        EndPath(dc);
        SelectClipPath(dc, mode);
    };
    switch (c) {
        case FillClip::kRect:
            IntersectClipRect(dc, x + 120, y + 100, x + 480, y + 380);
            break;
        case FillClip::kPath:
            ellipse(RGN_COPY);
            break;
        case FillClip::kAnd: {
            ellipse(RGN_COPY);
            const POINT d[4] = {{x + 300, y}, {x + 600, y + 240}, {x + 300, y + 480}, {x, y + 240}};
            BeginPath(dc);
            Polygon(dc, d, 4);
            EndPath(dc);
            SelectClipPath(dc, RGN_AND);
            break;
        }
        case FillClip::kXor:
            ellipse(RGN_COPY);
            BeginPath(dc);
            Rectangle(dc, x + 380, y + 120, x + 580, y + 360);
            EndPath(dc);
            SelectClipPath(dc, RGN_XOR);
            break;
        case FillClip::kRegion: {
            // A stepped diamond of 24 rows, in device units.
            HRGN all = CreateRectRgn(0, 0, 0, 0);
            for (int row = 0; row < 24; ++row) {
                const int half = 20 + 10 * (row < 12 ? row : 23 - row) * 2;
                POINT p[2] = {{x + 300 - half, y + 20 + 18 * row},
                              {x + 300 + half, y + 38 + 18 * row}};
                LPtoDP(dc, p, 2);
                HRGN r = CreateRectRgn(p[0].x, p[0].y, p[1].x, p[1].y);
                CombineRgn(all, all, r, RGN_OR);
                DeleteObject(r);
            }
            ExtSelectClipRgn(dc, all, RGN_COPY);
            DeleteObject(all);
            break;
        }
    }
}

enum class FillTarget { kInside, kAcross, kOver };
const FillTarget kFillTargets[] = {FillTarget::kInside, FillTarget::kAcross, FillTarget::kOver};
const char* FillTargetName(FillTarget t) {
    return t == FillTarget::kInside ? "inside" : t == FillTarget::kAcross ? "across" : "over";
}
RECT FillTargetRect(FillTarget t, int x, int y) {
    switch (t) {
        case FillTarget::kInside:
            return RECT{x + 250, y + 200, x + 350, y + 280};
        case FillTarget::kAcross:
            return RECT{x + 300, y + 170, x + 640, y + 310};
        default:
            return RECT{x - 20, y - 20, x + kCellW + 20, y + kCellH + 20};
    }
}

struct FillGroup {
    const char* label;
    // Draws into `t` under the clip; `before` runs first, without it.
    std::function<void(HDC, const RECT& t)> draw;
    std::function<void(HDC, const RECT& cell)> before;
};

void PatFill(HDC dc, const RECT& t, HBRUSH brush, DWORD rop) {
    HGDIOBJ old = SelectObject(dc, brush);
    PatBlt(dc, t.left, t.top, t.right - t.left, t.bottom - t.top, rop);
    SelectObject(dc, old);
}

std::vector<FillGroup> FillGroups() {
    auto black = [](HDC dc, const RECT& t, DWORD rop) {
        PatFill(dc, t, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), rop);
    };
    // The left half of the cell blackened first, so that what turns black
    // and what turns white both show.
    auto half = [=](HDC dc, const RECT& cell) {
        black(dc, RECT{cell.left, cell.top, (cell.left + cell.right) / 2, cell.bottom}, BLACKNESS);
    };
    return {
        {"pattern copy", [=](HDC dc, const RECT& t) { black(dc, t, PATCOPY); }, nullptr},
        {"pattern invert",
         [](HDC dc, const RECT& t) {
             PatFill(dc, t, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), PATINVERT);
         },
         half},
        {"destination invert", [=](HDC dc, const RECT& t) { black(dc, t, DSTINVERT); }, half},
        // The whiteness clears the left half of what the blackness fills.
        {"blackness and whiteness",
         [=](HDC dc, const RECT& t) {
             black(dc, t, BLACKNESS);
             black(dc, RECT{t.left, t.top, (t.left + t.right) / 2, t.bottom}, WHITENESS);
         },
         half},
        {"hatch",
         [](HDC dc, const RECT& t) {
             HBRUSH b = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0, 0));
             PatFill(dc, t, b, PATCOPY);
             DeleteObject(b);
         },
         nullptr},
        {"DIB pattern",
         [](HDC dc, const RECT& t) {
             struct {
                 BITMAPINFOHEADER h;
                 RGBQUAD colours[2];
                 uint32_t rows[8];
             } dib{};
             dib.h.biSize = sizeof(BITMAPINFOHEADER);
             dib.h.biWidth = 8;
             dib.h.biHeight = 8;
             dib.h.biPlanes = 1;
             dib.h.biBitCount = 1;
             dib.colours[0] = RGBQUAD{0, 0, 0, 0};
             dib.colours[1] = RGBQUAD{255, 255, 255, 0};
             for (int i = 0; i < 8; ++i) dib.rows[i] = i % 4 < 2 ? 0x0F : 0xF0;
             HBRUSH b = CreateDIBPatternBrushPt(&dib, DIB_RGB_COLORS);
             PatFill(dc, t, b, PATCOPY);
             DeleteObject(b);
         },
         nullptr},
        {"solid brush",
         [](HDC dc, const RECT& t) {
             HBRUSH b = CreateSolidBrush(RGB(40, 40, 40));
             FillRect(dc, &t, b);
             DeleteObject(b);
         },
         nullptr},
        // Pattern and source: the printer is sent the source, then a fill of
        // the clip with the pattern.
        {"a copy with a source",
         [](HDC dc, const RECT& t) {
             HDC mem = CreateCompatibleDC(dc);
             HBITMAP bm = CreateCompatibleBitmap(dc, 16, 16);
             HGDIOBJ oldBm = SelectObject(mem, bm);
             PatBlt(mem, 0, 0, 16, 16, WHITENESS);
             HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_BRUSH));
             StretchBlt(dc, t.left, t.top, t.right - t.left, t.bottom - t.top, mem, 0, 0, 16, 16,
                        MERGECOPY);
             SelectObject(dc, old);
             SelectObject(mem, oldBm);
             DeleteObject(bm);
             DeleteDC(mem);
         },
         nullptr},
    };
}

// A ROP group's page: a row of cells for each clip, a column for each target.
void DrawFillGroup(HDC dc, const FillGroup& g) {
    for (size_t c = 0; c < std::size(kFillClips); ++c)
        for (size_t t = 0; t < std::size(kFillTargets); ++t) {
            const int x = kCellX + int(t) * kPitchX, y = kCellY + int(c) * kPitchY;
            if (g.before) g.before(dc, RECT{x, y, x + kCellW, y + kCellH});
            SaveDC(dc);
            SelectFillClip(dc, kFillClips[c], x, y);
            g.draw(dc, FillTargetRect(kFillTargets[t], x, y));
            RestoreDC(dc, -1);
        }
}

// A fill under a clip paints the part of its target inside the clip: every
// ROP group, every clip (a rectangle, one path, paths combined by AND and by
// XOR, a region of many rectangles) and a target inside the clip, across its
// edge and over all of it print in vector mode as on the raster page, direct
// and recorded. Cells are compared in blocks of 6 dots, so that a hatch's
// lines drawn a little thicker by the printer still match.
TEST(ClipEndToEndFills, AFillUnderAClipPaintsItsTargetInsideTheClip) {
    if (!DriverBuilt()) GTEST_SKIP() << "sample models, the driver or the encoder not built";
    const char* model = "LX4535";
    Scratch s;
    Geometry g;
    ASSERT_TRUE(PageGeometry(model, s.dir / "sandbox", &g));
    const std::vector<FillGroup> groups = FillGroups();
    const std::vector<fs::path> files = RecordPages(
        s, "fills", groups.size(), [&](HDC dc, size_t i) { DrawFillGroup(dc, groups[i]); });
    ASSERT_EQ(files.size(), groups.size());
    std::vector<tooltest::Mask> want;
    ASSERT_TRUE(Print(model, {"--mode", "raster"}, files, s.dir / "raster.prn"));
    ASSERT_TRUE(RasterPages(s.dir / "raster.prn", s.dir / "raster", g, files.size(), &want));
    // Tenths of a millimetre on the page to dots of the printable area.
    auto dots = [&](int v, LONG off) { return int(std::lround(v * kDpi / 254.0)) - int(off); };
    for (const bool recorded : {false, true}) {
        const std::string road = recorded ? "recorded" : "direct";
        SCOPED_TRACE(road);
        std::vector<tooltest::Mask> got;
        ASSERT_TRUE(VectorRoad(model, recorded, files, s.dir / (road + ".prn"), g, &got));
        ASSERT_EQ(got.size(), groups.size());
        size_t cells = 0, failed = 0;
        for (size_t i = 0; i < groups.size(); ++i)
            for (size_t c = 0; c < std::size(kFillClips); ++c)
                for (size_t t = 0; t < std::size(kFillTargets); ++t) {
                    const int x = kCellX + int(t) * kPitchX, y = kCellY + int(c) * kPitchY;
                    const int x0 = dots(x - 60, g.offX), y0 = dots(y - 60, g.offY);
                    const int w = dots(x + kCellW + 60, g.offX) - x0;
                    const int h = dots(y + kCellH + 60, g.offY) - y0;
                    const tooltest::Mask gb = Blocks(Cut(got[i], x0, y0, w, h), 6);
                    const tooltest::Mask wb = Blocks(Cut(want[i], x0, y0, w, h), 6);
                    const tooltest::InkScore score = tooltest::InkWithin(gb, wb, 1);
                    const std::string label = road + " " + groups[i].label + " under " +
                                              FillClipName(kFillClips[c]) + ", target " +
                                              FillTargetName(kFillTargets[t]);
                    ++cells;
                    const bool ok =
                        score.reference > 0 && score.recall >= 0.9 && score.precision >= 0.9;
                    failed += !ok;
                    EXPECT_TRUE(ok) << label << ": " << score.ours << " blocks of ink, "
                                    << score.reference << " on the raster page, recall "
                                    << score.recall << ", precision " << score.precision;
                }
        std::printf("%s: %zu cells, %zu unlike the raster page\n", road.c_str(), cells, failed);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ClipEndToEnd, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<std::tuple<size_t, size_t>>& i) {
                             return std::string(kModels[std::get<0>(i.param)].name) + "_" +
                                    kTextModes[std::get<1>(i.param)].label;
                         });

}  // namespace

// ---------------------------------------------------------------------------
// Shapes reaching far past the page: a V (a stroke with its two far corners),
// a triangle (a fill), a thick line, a dashed line, an arc, a framed triangle
// (a stroke and fill) and a one-pixel line, each crossing a cell of the page
// with its far corners 2^16, 2^20 and 2^25 dots away, with no clip and under
// an ellipse XOR a rectangle; and a triangle of the same corners made the
// clip of a fill (alone, and with the ellipse XOR the rectangle). The page is
// drawn in dots (one logical unit one dot at 300 dpi, exactly, so that the
// dashes' lengths are whole dots on both roads and their phase far from the
// line's start agrees). In each cell the vector page, drawn directly and
// recorded, has its ink within a dot of the raster page's and the other way
// round: the edges keep their slopes, the widths agree within a dot and the
// dashes are in phase.

constexpr int kFarCellW = 270, kFarCellH = 270;

enum class FarShape {
    kV,
    kTriangle,
    kThickLine,
    kDashedLine,
    kArc,
    kFramedTriangle,
    kThinLine,
    kClipTriangle
};
const FarShape kFarShapes[] = {
    FarShape::kV,   FarShape::kTriangle,       FarShape::kThickLine, FarShape::kDashedLine,
    FarShape::kArc, FarShape::kFramedTriangle, FarShape::kThinLine,  FarShape::kClipTriangle};

const char* FarShapeName(FarShape s) {
    switch (s) {
        case FarShape::kV:
            return "V";
        case FarShape::kTriangle:
            return "triangle";
        case FarShape::kThickLine:
            return "thick line";
        case FarShape::kDashedLine:
            return "dashed line";
        case FarShape::kArc:
            return "arc";
        case FarShape::kFramedTriangle:
            return "framed triangle";
        case FarShape::kThinLine:
            return "one-pixel line";
        default:
            return "triangle clip";
    }
}

HPEN FarPen(int width, bool dashed) {
    LOGBRUSH lb{BS_SOLID, RGB(0, 0, 0), 0};
    const DWORD dashes[] = {24, 16};
    return ExtCreatePen(
        PS_GEOMETRIC | (dashed ? PS_USERSTYLE : PS_SOLID) | PS_ENDCAP_FLAT | PS_JOIN_MITER,
        DWORD(width), &lb, dashed ? 2 : 0, dashed ? dashes : nullptr);
}

// The shape through the point (ax, ay), its far corners `far` dots away;
// under a clip of the cell's own (`clipped`) or only the cell's rectangle.
void DrawFarShape(HDC dc, FarShape s, int ax, int ay, int far, bool clipped) {
    const bool winding = clipped;
    SetPolyFillMode(dc, winding ? WINDING : ALTERNATE);
    switch (s) {
        case FarShape::kV: {
            HGDIOBJ old = SelectObject(dc, FarPen(5, false));
            const POINT p[] = {{ax - far / 2, ay + far}, {ax, ay}, {ax + far / 3, ay + far}};
            Polyline(dc, p, 3);
            DeleteObject(SelectObject(dc, old));
            break;
        }
        case FarShape::kTriangle: {
            SelectObject(dc, GetStockObject(NULL_PEN));
            SelectObject(dc, GetStockObject(BLACK_BRUSH));
            const POINT p[] = {{ax, ay}, {ax + far, ay + far / 3}, {ax - far / 5, ay + far}};
            Polygon(dc, p, 3);
            break;
        }
        case FarShape::kThickLine: {
            HGDIOBJ old = SelectObject(dc, FarPen(15, false));
            MoveToEx(dc, ax - far, ay - far / 4, nullptr);
            LineTo(dc, ax + far, ay + far / 4);
            DeleteObject(SelectObject(dc, old));
            break;
        }
        case FarShape::kDashedLine: {
            // Along (4, 3): whole lengths, so that the phase at the cell is
            // the same sum on every road.
            HGDIOBJ old = SelectObject(dc, FarPen(5, true));
            MoveToEx(dc, ax - far, ay - far / 4 * 3, nullptr);
            LineTo(dc, ax + far / 8, ay + far / 32 * 3);
            DeleteObject(SelectObject(dc, old));
            break;
        }
        case FarShape::kArc: {
            // The top of a circle of radius `far` at (ax, ay).
            HGDIOBJ old = SelectObject(dc, FarPen(5, false));
            Arc(dc, ax - far, ay, ax + far, ay + 2 * far, ax + far, ay + far, ax - far, ay + far);
            DeleteObject(SelectObject(dc, old));
            break;
        }
        case FarShape::kFramedTriangle: {
            HGDIOBJ old = SelectObject(dc, FarPen(7, false));
            SelectObject(dc, GetStockObject(WHITE_BRUSH));
            const POINT p[] = {{ax, ay}, {ax - far / 5, ay + far}, {ax + far, ay + far / 3}};
            Polygon(dc, p, 3);
            DeleteObject(SelectObject(dc, old));
            break;
        }
        case FarShape::kThinLine:
            SelectObject(dc, GetStockObject(BLACK_PEN));
            MoveToEx(dc, ax + far / 2, ay - far / 8, nullptr);
            LineTo(dc, ax - far / 2, ay + far / 8);
            break;
        case FarShape::kClipTriangle: {
            // Alone the clip is the triangle's own path, as it goes out.
            BeginPath(dc);
            const POINT p[] = {{ax, ay}, {ax + far, ay + far / 3}, {ax - far / 5, ay + far}};
            Polygon(dc, p, 3);
            EndPath(dc);
            SelectClipPath(dc, clipped ? RGN_AND : RGN_COPY);
            SelectObject(dc, GetStockObject(NULL_PEN));
            SelectObject(dc, GetStockObject(BLACK_BRUSH));
            Rectangle(dc, ax - 130, ay - 50, ax + 130, ay + 200);
            break;
        }
    }
}

TEST(FarShapesEndToEnd, KeepTheirAnglesOnThePage) {
    if (!DriverBuilt()) GTEST_SKIP() << "sample models, the driver or the encoder not built";
    const char* model = "LX4535";
    const int farAway[] = {1 << 16, 1 << 20, 1 << 25};
    Scratch s;
    Geometry g;
    ASSERT_TRUE(PageGeometry(model, s.dir / "sandbox", &g));
    // An 8 x 11 inch picture: 2400 x 3300 dots. Its logical units are made
    // dots: the player maps the frame's reference pixels onto the dots.
    const RECT frame{0, 0, 20320, 27940};
    HDC rec = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    ASSERT_NE(rec, nullptr);
    SetMapMode(rec, MM_ANISOTROPIC);
    SetWindowExtEx(rec, 100 * GetDeviceCaps(rec, HORZSIZE) * 2400,
                   100 * GetDeviceCaps(rec, VERTSIZE) * 3300, nullptr);
    SetViewportExtEx(rec, frame.right * GetDeviceCaps(rec, HORZRES),
                     frame.bottom * GetDeviceCaps(rec, VERTRES), nullptr);
    struct Cell {
        std::string label;
        int x, y;
    };
    std::vector<Cell> cells;
    for (bool clipped : {false, true})
        for (size_t d = 0; d < 3; ++d)
            for (size_t k = 0; k < std::size(kFarShapes); ++k) {
                const int x = 60 + int(k) * (kFarCellW + 20);
                const int y = 60 + (int(d) + (clipped ? 3 : 0)) * (kFarCellH + 20);
                const std::string label = std::string(FarShapeName(kFarShapes[k])) + " at 2^" +
                                          std::to_string(d == 0   ? 16
                                                         : d == 1 ? 20
                                                                  : 25) +
                                          (clipped ? " under ellipse XOR rectangle" : "");
                cells.push_back({label, x, y});
                SelectClipRgn(rec, nullptr);
                SaveDC(rec);
                // The cell's own clip, so that no shape reaches the next cell.
                IntersectClipRect(rec, x, y, x + kFarCellW, y + kFarCellH);
                if (clipped) {
                    BeginPath(rec);
                    Ellipse(rec, x + 5, y + 5, x + 230, y + 250);
                    EndPath(rec);
                    SelectClipPath(rec, RGN_AND);
                    BeginPath(rec);
                    Rectangle(rec, x + 115, y + 120, x + 265, y + 265);
                    EndPath(rec);
                    SelectClipPath(rec, RGN_XOR);
                }
                DrawFarShape(rec, kFarShapes[k], x + 135, y + 60, farAway[d], clipped);
                RestoreDC(rec, -1);
            }
    const std::vector<uint8_t> emf = tooltest::EndRecording(rec);
    ASSERT_FALSE(emf.empty());
    const std::vector<fs::path> files{s.Write("far.emf", std::string(emf.begin(), emf.end()))};

    std::vector<tooltest::Mask> want;
    ASSERT_TRUE(Print(model, {"--mode", "raster"}, files, s.dir / "raster.prn"));
    ASSERT_TRUE(RasterPages(s.dir / "raster.prn", s.dir / "raster", g, 1, &want));
    // Drawn directly, and recorded and played back.
    for (bool recorded : {false, true}) {
        const std::string road = recorded ? "recorded" : "direct";
        std::vector<tooltest::Mask> got;
        ASSERT_TRUE(
            VectorRoad(model, recorded, files, s.dir / ("vector-" + road + ".prn"), g, &got));
        ASSERT_EQ(got.size(), 1u);
        Dump("far shapes " + road, got[0], want[0]);
        for (const Cell& c : cells) {
            SCOPED_TRACE(c.label + ", " + road);
            // The cell on the page: the picture starts at the printable
            // area's corner less its offset.
            const int x = c.x - int(g.offX), y = c.y - int(g.offY);
            const tooltest::Mask gm = Cut(got[0], x, y, kFarCellW, kFarCellH);
            const tooltest::Mask wm = Cut(want[0], x, y, kFarCellW, kFarCellH);
            const tooltest::InkScore sc = tooltest::InkWithin(gm, wm, 1);
            std::printf("%s, %s: ink %zu / %zu, recall %.4f, precision %.4f\n", c.label.c_str(),
                        road.c_str(), sc.ours, sc.reference, sc.recall, sc.precision);
            EXPECT_GT(sc.reference, 200u) << "the raster page draws the shape";
            EXPECT_GE(sc.recall, 0.99);
            EXPECT_GE(sc.precision, 0.99);
        }
    }
}
