// Vector pages end to end: the sample documents printed with `drvprint --mode
// vector` at 600 dpi on every sample model, read back by `drvinspect`, wrapped
// in one PCL XL session (tools/pclxl/render/job_session.h) and rendered by the
// test interpreter, then compared with the `--mode raster` pages of the same
// job (decoded by `drvinspect --png`) and with `emfrender`'s rendering of the
// document placed where drvprint places it.
//
// Measures, per file:
// - inkscape_shapes.emf (fills, strokes, dashes, a picture, a gradient) and
//   inkscape_lineart.emf (a table, a bar chart, outlined and solid shapes,
//   lines from 0.1 to 2 mm, short labels): ink IoU >= 0.95. Ink here is
//   what is painted: any pixel darker than paper (on the mono model the
//   engine halftones colours on its 1-bit bands, as the colour model's band
//   conversion does on its own). The holes of halftone
//   screens (the raster page's dither, the driver's own dithered pictures in
//   the vector stream) are closed on both sides with a 3-pixel closing
//   first, since the printer screens vector gray levels with its own
//   halftone, which no page here reproduces.
// - inkscape_letter.emf (a page of 10.5 pt body text), inkscape_text.emf,
//   libreoffice_text.emf: ink (gray below the middle) recall and precision
//   >= 0.9 within 2 pixels, against the raster page of the same job. The two
//   text showcases also against emfrender, for each way of sending TrueType
//   text (outline, bitmap, graphics) and for raster pages; those jobs carry
//   three pages, printed and rendered in one session.
// - tools/emfrender/tests/data/libreoffice_pictures.emf (three pictures,
//   two of them run-length DIBs), on LX4535 alone: each picture's ink IoU
//   >= 0.9 on the raster and on the vector page against emfrender.
// The model without raster mode (LX3020) is compared with emfrender only.
// Known differences: outline glyphs are filled here from their unhinted
// outlines where the engine rasterises them itself, which moves edges by up
// to a pixel; inkscape_text.emf has about 4% more ink in every printed form
// than in emfrender's picture (precision 0.956): one line runs past the
// frame's right edge, and emfrender renders the frame rectangle alone;
// stroke ends and joins of wide pens may differ by a pixel.
// PXL_E2E_DUMP=DIR writes each sample's comparison as a PNG (black: ink of
// the vector page only, mid gray: of the other page only) for a failure's
// study.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "imageconv/imageconv.h"
#include "job_session.h"
#include "mdlspec/devmode.h"
#include "pclscript/render/banding.h"
#include "pclxl_render.h"
#include "pclxl_validate.h"
#include "testing/recording.h"
#include "testing/run_tool.h"
#include "testing/scratch.h"
#include "tools/drvprint/drvprint.h"
#include "winplat/testing.h"

namespace {

namespace fs = std::filesystem;
using tooltest::RunTool;

constexpr int kDpi = 600;
// A pixel lighter than this in every channel is paper.
constexpr uint8_t kPaper = 250;
// Closing radius for the holes of a halftone screen at 600 dpi.
constexpr int kScreenHoles = 3;

bool DriverBuilt() {
    return tooltest::DriverFolderHolds(
        {"LX3020.SPC", "LX4535.SPC", "LXC4530.SPC", "R4KTGC36.so", "QTZJBIG2.so", "QTZ600DF.GMA"});
}

struct Scratch : tooltest::Scratch {
    Scratch() : tooltest::Scratch("drvprint-vector") {}
};

// One flag per pixel, rows top down.
struct Ink {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    size_t Count() const { return size_t(std::count(px.begin(), px.end(), uint8_t{1})); }
};

// A PNG's ink, placed at (x, y) on a page of w x h.
bool ReadPng(const fs::path& path, int w, int h, int x, int y, Ink* ink, int below = 128) {
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, path.c_str())) return false;
    pi.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> gray(PNG_IMAGE_SIZE(pi));
    const bool ok = png_image_finish_read(&pi, nullptr, gray.data(), 0, nullptr);
    const int iw = int(pi.width), ih = int(pi.height);
    png_image_free(&pi);
    if (!ok) return false;
    ink->w = w;
    ink->h = h;
    ink->px.assign(size_t(w) * size_t(h), 0);
    for (int r = 0; r < ih; ++r)
        for (int c = 0; c < iw; ++c)
            if (r + y >= 0 && r + y < h && c + x >= 0 && c + x < w)
                ink->px[size_t(r + y) * size_t(w) + size_t(c + x)] =
                    gray[size_t(r) * size_t(iw) + size_t(c)] < below;
    return true;
}

// The printable area of the model's default paper at 600 dpi: its size and
// its offset from the paper's corner, from a DC on a printer set up the way
// drvprint sets it up.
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

enum class Conversion { kThreshold, kPainted };

// A rendered page taken to 1 bit.
bool InkOf(const pclxl::render::Page& page, Conversion conv, Ink* ink) {
    const int w = page.width, h = page.height;
    ink->w = w;
    ink->h = h;
    ink->px.assign(size_t(w) * size_t(h), 0);
    if (conv == Conversion::kThreshold) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ink->px[size_t(y) * size_t(w) + size_t(x)] = page.Gray(x, y) < 128;
        return true;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = page.rgb.data() + (size_t(y) * size_t(w) + size_t(x)) * 3;
            ink->px[size_t(y) * size_t(w) + size_t(x)] = std::min({p[0], p[1], p[2]}) < kPaper;
        }
    return true;
}

// Ink grown by r pixels in every direction (a square neighbourhood): the
// distance to the nearest ink on either side, row by row, then column by
// column.
Ink Dilate(const Ink& in, int r) {
    const size_t w = size_t(in.w), h = size_t(in.h);
    constexpr long kFar = 1L << 40;
    // Every pixel of both is written below: sized, not copied from `in`.
    Ink row{in.w, in.h, std::vector<uint8_t>(in.px.size())}, out = row;
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* s = in.px.data() + y * w;
        uint8_t* d = row.px.data() + y * w;
        long last = -kFar;
        for (size_t x = 0; x < w; ++x) {
            if (s[x]) last = long(x);
            d[x] = long(x) - last <= r;
        }
        last = kFar;
        for (size_t x = w; x-- > 0;) {
            if (s[x]) last = long(x);
            d[x] |= last - long(x) <= r;
        }
    }
    std::vector<long> last(w, -kFar);
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* s = row.px.data() + y * w;
        uint8_t* d = out.px.data() + y * w;
        for (size_t x = 0; x < w; ++x) {
            if (s[x]) last[x] = long(y);
            d[x] = long(y) - last[x] <= r;
        }
    }
    std::fill(last.begin(), last.end(), kFar);
    for (size_t y = h; y-- > 0;) {
        const uint8_t* s = row.px.data() + y * w;
        uint8_t* d = out.px.data() + y * w;
        for (size_t x = 0; x < w; ++x) {
            if (s[x]) last[x] = long(y);
            d[x] |= last[x] - long(y) <= r;
        }
    }
    return out;
}

// The part of a page that holds the ink of both, grown by `margin`: what
// lies outside changes no measure, and whole 600 dpi pages are slow to
// dilate under the sanitizers.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
Box InkBounds(const Ink& a, const Ink* b, int margin) {
    Box box{a.w, a.h, 0, 0};
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            const size_t i = size_t(y) * size_t(a.w) + size_t(x);
            if (!a.px[i] && !(b && b->px[i])) continue;
            box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
            box.x1 = std::max(box.x1, x + 1), box.y1 = std::max(box.y1, y + 1);
        }
    if (box.x1 <= box.x0) return Box{};
    return Box{std::max(0, box.x0 - margin), std::max(0, box.y0 - margin),
               std::min(a.w, box.x1 + margin), std::min(a.h, box.y1 + margin)};
}
Ink Crop(const Ink& in, const Box& b) {
    Ink out;
    out.w = b.x1 - b.x0, out.h = b.y1 - b.y0;
    out.px.resize(size_t(out.w) * size_t(out.h));
    for (int y = 0; y < out.h; ++y)
        std::copy_n(in.px.begin() + long(size_t(y + b.y0) * size_t(in.w) + size_t(b.x0)), out.w,
                    out.px.begin() + long(size_t(y) * size_t(out.w)));
    return out;
}

struct Scores {
    double iou = 0, recall = 0, precision = 0;
    size_t inkGot = 0, inkWant = 0;
};

// Ink with the holes of a halftone closed: grown by r, then shrunk by r.
// `in` is the caller's to give up (std::move) where it is not kept: a page
// at 600 dpi is tens of megabytes.
Ink Closed(Ink in, int r) {
    // With paper of more than r around the ink, the crop closes as the page.
    const Box b = InkBounds(in, nullptr, 2 * r + 2);
    Ink part = Dilate(Crop(in, b), r);
    for (uint8_t& v : part.px) v = !v;
    part = Dilate(part, r);
    for (int y = 0; y < part.h; ++y)
        for (int x = 0; x < part.w; ++x)
            in.px[size_t(y + b.y0) * size_t(in.w) + size_t(x + b.x0)] =
                !part.px[size_t(y) * size_t(part.w) + size_t(x)];
    return in;
}

Scores Compare(const Ink& gotPage, const Ink& wantPage) {
    Scores s;
    const Box b = InkBounds(gotPage, &wantPage, 3);
    const Ink got = Crop(gotPage, b), want = Crop(wantPage, b);
    const Ink gotNear = Dilate(got, 2), wantNear = Dilate(want, 2);
    size_t inter = 0, uni = 0, found = 0, right = 0;
    for (size_t i = 0; i < got.px.size(); ++i) {
        inter += got.px[i] && want.px[i];
        uni += got.px[i] || want.px[i];
        s.inkGot += got.px[i];
        s.inkWant += want.px[i];
        found += want.px[i] && gotNear.px[i];
        right += got.px[i] && wantNear.px[i];
    }
    s.iou = uni ? double(inter) / double(uni) : 0;
    s.recall = s.inkWant ? double(found) / double(s.inkWant) : 0;
    s.precision = s.inkGot ? double(right) / double(s.inkGot) : 0;
    return s;
}

enum class Measure { kIou, kNear };

// Prints a sample, checks the stream with drvinspect; false (with failures
// recorded) when either refuses.
bool Print(const std::string& model, const std::vector<std::string>& mode, const fs::path& sample,
           const fs::path& out) {
    std::vector<std::string> args = {"--model", model,       "--resolution", std::to_string(kDpi),
                                     "-o",      out.string()};
    args.insert(args.end(), mode.begin(), mode.end());
    args.push_back(sample.string());
    const auto printed = RunTool(DRVPRINT_EXE, args);
    EXPECT_EQ(printed.code, 0) << printed.err;
    if (printed.code != 0) return false;
    const auto inspected = RunTool(DRVINSPECT_EXE, {out.string()});
    EXPECT_EQ(inspected.code, 0) << inspected.out << inspected.err;
    return inspected.code == 0;
}

// The vector job's pages rendered in one session and taken to 1 bit.
bool RenderVector(const fs::path& stream, const Geometry& g, Conversion conv,
                  std::vector<Ink>* inks) {
    const std::vector<uint8_t> bytes = tooltest::ReadBytes(stream);
    const pclxl::render::JobSession js =
        pclxl::render::WrapJob(bytes.data(), bytes.size(), {int(g.width), int(g.height)});
    EXPECT_TRUE(js.ok) << js.error;
    if (!js.ok) return false;
    EXPECT_EQ(js.dpi, kDpi);
    const pclxl::render::Result r = pclxl::render::RenderSession(js.session);
    EXPECT_TRUE(r.ok) << r.error;
    if (!r.ok) return false;
    inks->resize(r.pages.size());
    for (size_t i = 0; i < r.pages.size(); ++i)
        if (!InkOf(r.pages[i], conv, &(*inks)[i])) return false;
    return true;
}

bool RenderVector(const fs::path& stream, const Geometry& g, Conversion conv, Ink* ink) {
    std::vector<Ink> inks;
    if (!RenderVector(stream, g, conv, &inks)) return false;
    EXPECT_EQ(inks.size(), 1u);
    if (inks.size() != 1) return false;
    *ink = std::move(inks[0]);
    return true;
}

// The raster job's page image.
bool RasterPage(const std::string& model, const fs::path& sample, const fs::path& dir,
                const Geometry& g, Ink* ink) {
    const fs::path stream = dir / "raster.prn", pages = dir / "pages";
    if (!Print(model, {"--mode", "raster"}, sample, stream)) return false;
    const auto inspected = RunTool(DRVINSPECT_EXE, {"--png", pages.string(), stream.string()});
    EXPECT_EQ(inspected.code, 0) << inspected.err;
    return inspected.code == 0 &&
           ReadPng(pages / "page-001.png", int(g.width), int(g.height), 0, 0, ink);
}

// emfrender's picture of the document at 600 dpi, placed where drvprint puts
// the frame on the printable area.
bool EmfPage(const fs::path& sample, const fs::path& dir, const Geometry& g, Ink* ink,
             int below = 128) {
    const fs::path png = dir / "emf.png";
    const auto rendered =
        RunTool(EMFRENDER_EXE, {"--dpi", std::to_string(kDpi), sample.string(), png.string()});
    EXPECT_EQ(rendered.code, 0) << rendered.err;
    const std::vector<uint8_t> bytes = tooltest::ReadBytes(sample);
    HENHMETAFILE emf = SetEnhMetaFileBits(UINT(bytes.size()), bytes.data());
    ENHMETAHEADER hdr{};
    const bool read = emf && GetEnhMetaFileHeader(emf, sizeof hdr, &hdr);
    if (emf) DeleteEnhMetaFile(emf);
    if (!read) return false;
    const RECT place = drvprint::PagePlace(hdr.rclFrame, kDpi, kDpi, g.offX, g.offY);
    return rendered.code == 0 &&
           ReadPng(png, int(g.width), int(g.height), int(place.left), int(place.top), ink, below);
}

void Dump(const std::string& label, const Ink& a, const Ink& b) {
    const char* dir = std::getenv("PXL_E2E_DUMP");
    if (!dir) return;
    std::vector<uint8_t> g(a.px.size());
    for (size_t i = 0; i < g.size(); ++i)
        g[i] = a.px[i] && b.px[i] ? 80 : a.px[i] ? 0 : b.px[i] ? 160 : 255;
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    pi.width = png_uint_32(a.w);
    pi.height = png_uint_32(a.h);
    pi.format = PNG_FORMAT_GRAY;
    std::string name = label;
    for (char& c : name)
        if (c == ' ') c = '_';
    png_image_write_to_file(&pi, (std::string(dir) + "/" + name + ".png").c_str(), 0, g.data(), 0,
                            nullptr);
}

void Expect(const std::string& label, const Scores& s, Measure m, testing::Test* t) {
    std::printf("%s: ink %zu / %zu, IoU %.4f, recall %.4f, precision %.4f (2 px)\n", label.c_str(),
                s.inkGot, s.inkWant, s.iou, s.recall, s.precision);
    t->RecordProperty(label,
                      std::to_string(m == Measure::kIou ? s.iou : std::min(s.recall, s.precision)));
    EXPECT_GT(s.inkGot, 10000u) << "every sample page carries ink";
    if (m == Measure::kIou) {
        EXPECT_GE(s.iou, 0.95);
    } else {
        EXPECT_GE(s.recall, 0.9);
        EXPECT_GE(s.precision, 0.9);
    }
}

fs::path Sample(const char* name) {
    return fs::path(DRV_SOURCE_DIR) / "samples" / name;
}

class VectorEndToEnd : public testing::Test {
  protected:
    void SetUp() override {
        if (!DriverBuilt()) GTEST_SKIP() << "sample models, the driver or the encoder not built";
    }
};

// Every sample on every model: the vector page against the raster page of the
// same job, or against emfrender for the model without raster mode.
void SamplesOnModel(const std::string& model, bool hasRaster, testing::Test* t) {
    struct Case {
        const char* sample;
        Conversion conv;
        Measure measure;
    };
    // Both raster models screen colours (the mono model's engine, the colour
    // model's band conversion), so the painted area is what both pages share.
    const Conversion shapes = Conversion::kPainted;
    const Case cases[] = {
        {"inkscape_shapes.emf", shapes, Measure::kIou},
        {"inkscape_lineart.emf", shapes, Measure::kIou},
        {"inkscape_letter.emf", Conversion::kThreshold, Measure::kNear},
        {"inkscape_text.emf", Conversion::kThreshold, Measure::kNear},
        {"libreoffice_text.emf", Conversion::kThreshold, Measure::kNear},
    };
    Scratch s;
    Geometry g;
    ASSERT_TRUE(PageGeometry(model, s.dir / "sandbox", &g));
    for (const Case& c : cases) {
        const std::string label = model + " " + c.sample;
        SCOPED_TRACE(label);
        const fs::path stream = s.dir / "vector.prn";
        if (!Print(model, {"--mode", "vector"}, Sample(c.sample), stream)) continue;
        Ink got, want;
        if (!RenderVector(stream, g, c.conv, &got)) continue;
        if (c.measure == Measure::kIou) got = Closed(std::move(got), kScreenHoles);
        if (hasRaster) {
            ASSERT_TRUE(RasterPage(model, Sample(c.sample), s.dir, g, &want));
            if (c.measure == Measure::kIou) want = Closed(std::move(want), kScreenHoles);
            Dump(label, got, want);
            Expect(label + " vs raster", Compare(got, want), c.measure, t);
        } else {
            ASSERT_TRUE(EmfPage(Sample(c.sample), s.dir, g, &want,
                                c.conv == Conversion::kPainted ? kPaper : 128));
            Dump(label + " emf", got, want);
            Expect(label + " vs emfrender", Compare(got, want), c.measure, t);
        }
    }
}

TEST_F(VectorEndToEnd, SamplesOnLX3020) {
    SamplesOnModel("LX3020", false, this);
}
TEST_F(VectorEndToEnd, SamplesOnLX4535) {
    SamplesOnModel("LX4535", true, this);
}
TEST_F(VectorEndToEnd, SamplesOnLXC4530) {
    SamplesOnModel("LXC4530", true, this);
}

// A page's gray levels, rows top down.
struct Gray {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
};

bool GrayOfPng(const fs::path& path, Gray* g) {
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, path.c_str())) return false;
    pi.format = PNG_FORMAT_GRAY;
    g->px.resize(PNG_IMAGE_SIZE(pi));
    const bool ok = png_image_finish_read(&pi, nullptr, g->px.data(), 0, nullptr);
    g->w = int(pi.width);
    g->h = int(pi.height);
    png_image_free(&pi);
    return ok;
}

Gray GrayOf(const pclxl::render::Page& page) {
    Gray g;
    g.w = page.width;
    g.h = page.height;
    g.px.resize(size_t(g.w) * size_t(g.h));
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) g.px[size_t(y) * size_t(g.w) + size_t(x)] = page.Gray(x, y);
    return g;
}

// The mean tone (0 black .. 1 paper) inside what a page paints, its edges
// left out: one box, wherever the layout put it and however it is screened.
double PaintedTone(const Gray& g) {
    int x0 = g.w, y0 = g.h, x1 = 0, y1 = 0;
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            if (g.px[size_t(y) * size_t(g.w) + size_t(x)] < kPaper) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
            }
    constexpr int kEdge = 24;
    x0 += kEdge, y0 += kEdge, x1 -= kEdge, y1 -= kEdge;
    if (x1 <= x0 || y1 <= y0) return -1;
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) sum += g.px[size_t(y) * size_t(g.w) + size_t(x)] / 255.0;
    return sum / (double(x1 - x0) * double(y1 - y0));
}

// A page of one box: a mid-grey fill, and over it a black cross hatch in
// the given background mode on a white background colour.
std::vector<uint8_t> HatchOverGreyPage(int bkMode) {
    const RECT frame{0, 0, 21000, 29700};
    HDC rec = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    if (!rec) return {};
    const int w =
        MulDiv(frame.right, GetDeviceCaps(rec, HORZRES), GetDeviceCaps(rec, HORZSIZE) * 100);
    const int h =
        MulDiv(frame.bottom, GetDeviceCaps(rec, VERTRES), GetDeviceCaps(rec, VERTSIZE) * 100);
    SelectObject(rec, GetStockObject(NULL_PEN));
    HBRUSH grey = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
    HGDIOBJ old = SelectObject(rec, grey);
    Rectangle(rec, w / 4, h / 4, 3 * w / 4, h / 2);
    HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(0, 0, 0));
    SelectObject(rec, hatch);
    SetBkMode(rec, bkMode);
    SetBkColor(rec, RGB(255, 255, 255));
    Rectangle(rec, w / 4, h / 4, 3 * w / 4, h / 2);
    SelectObject(rec, old);
    DeleteObject(grey);
    DeleteObject(hatch);
    return tooltest::EndRecording(rec);
}

// A cross hatch over a grey fill, transparent and opaque, printed in each
// mode, on both raster models and two pages a sheet: the box's tone is
// emfrender's within a tenth. A transparent hatch leaves the grey between
// its lines, so its box is far darker than the opaque one's white between
// them.
TEST_F(VectorEndToEnd, TransparentHatchesShowTheFillBetweenTheirLines) {
    struct Case {
        const char* model;
        std::vector<std::string> args;
        bool raster;
    };
    const Case cases[] = {
        {"LX4535", {"--mode", "raster"}, true},
        {"LXC4530", {"--mode", "raster"}, true},
        {"LX4535", {"--mode", "vector"}, false},
        {"LXC4530", {"--mode", "vector"}, false},
        {"LX4535", {"--mode", "raster", "--nup", "2", "--border", "off"}, true},
        {"LX4535", {"--mode", "vector", "--nup", "2", "--border", "off"}, false},
    };
    Scratch s;
    std::map<std::string, Geometry> geometry;
    for (const char* model : {"LX4535", "LXC4530"})
        ASSERT_TRUE(PageGeometry(model, s.dir / "sandbox", &geometry[model]));
    for (const int bkMode : {TRANSPARENT, OPAQUE}) {
        const std::string how = bkMode == TRANSPARENT ? "transparent" : "opaque";
        const std::vector<uint8_t> emf = HatchOverGreyPage(bkMode);
        ASSERT_FALSE(emf.empty());
        const fs::path page = s.dir / (how + ".emf"), png = s.dir / (how + ".png");
        {
            std::ofstream out(page, std::ios::binary);
            out.write(reinterpret_cast<const char*>(emf.data()), std::streamsize(emf.size()));
        }
        const auto rendered =
            RunTool(EMFRENDER_EXE, {"--dpi", std::to_string(kDpi), page.string(), png.string()});
        ASSERT_EQ(rendered.code, 0) << rendered.err;
        Gray reference;
        ASSERT_TRUE(GrayOfPng(png, &reference));
        const double want = PaintedTone(reference);
        ASSERT_GT(want, 0);
        for (const Case& c : cases) {
            std::string label = how + " on " + c.model;
            for (const std::string& a : c.args) label += " " + a;
            SCOPED_TRACE(label);
            const fs::path stream = s.dir / "hatch.prn";
            if (!Print(c.model, c.args, page, stream)) continue;
            Gray got;
            if (c.raster) {
                const fs::path pages = s.dir / ("pages-" + how);
                fs::remove_all(pages);
                const auto decoded =
                    RunTool(DRVINSPECT_EXE, {"--png", pages.string(), stream.string()});
                ASSERT_EQ(decoded.code, 0) << decoded.err;
                ASSERT_TRUE(GrayOfPng(pages / "page-001.png", &got));
            } else {
                const Geometry& g = geometry[c.model];
                const std::vector<uint8_t> bytes = tooltest::ReadBytes(stream);
                const pclxl::render::JobSession js = pclxl::render::WrapJob(
                    bytes.data(), bytes.size(), {int(g.width), int(g.height)});
                ASSERT_TRUE(js.ok) << js.error;
                const pclxl::render::Result r = pclxl::render::RenderSession(js.session);
                ASSERT_TRUE(r.ok) << r.error;
                ASSERT_EQ(r.pages.size(), 1u);
                got = GrayOf(r.pages[0]);
            }
            const double tone = PaintedTone(got);
            std::printf("%s: tone %.3f, emfrender %.3f\n", label.c_str(), tone, want);
            EXPECT_NEAR(tone, want, 0.1);
        }
    }
}

// A page of a black rectangle filled through a clip path shaped as a comb:
// `teeth` teeth of equal width and gap rising from a spine. Fractions of the
// page's height give where the teeth start, where they meet the spine and
// where the spine ends.
constexpr double kCombTop = 0.10, kCombRoot = 0.30, kCombBottom = 0.34;
std::vector<uint8_t> CombClipPage(int teeth, int* toothUnits) {
    const RECT frame{0, 0, 21000, 29700};
    HDC rec = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    if (!rec) return {};
    const int w =
        MulDiv(frame.right, GetDeviceCaps(rec, HORZRES), GetDeviceCaps(rec, HORZSIZE) * 100);
    const int h =
        MulDiv(frame.bottom, GetDeviceCaps(rec, VERTRES), GetDeviceCaps(rec, VERTSIZE) * 100);
    const int tooth = w / (4 * teeth), left = w / 8;
    const int top = int(h * kCombTop), root = int(h * kCombRoot), bottom = int(h * kCombBottom);
    *toothUnits = tooth;
    std::vector<POINT> pts{{left, bottom}};
    for (int t = 0; t < teeth; ++t) {
        const int x = left + 2 * t * tooth;
        pts.insert(pts.end(), {{x, top}, {x + tooth, top}, {x + tooth, root}});
        if (t + 1 < teeth) pts.push_back({x + 2 * tooth, root});
    }
    pts.push_back({pts.back().x, bottom});
    BeginPath(rec);
    Polygon(rec, pts.data(), int(pts.size()));
    EndPath(rec);
    SelectClipPath(rec, RGN_COPY);
    SelectObject(rec, GetStockObject(NULL_PEN));
    SelectObject(rec, GetStockObject(BLACK_BRUSH));
    Rectangle(rec, 0, 0, w, h);
    return tooltest::EndRecording(rec);
}

// The runs of ink along row y: their widths, left to right.
std::vector<int> RunsOfRow(const Ink& ink, int y) {
    std::vector<int> runs;
    for (int x = 0; x < ink.w;) {
        if (!ink.px[size_t(y) * size_t(ink.w) + size_t(x)]) {
            ++x;
            continue;
        }
        const int start = x;
        while (x < ink.w && ink.px[size_t(y) * size_t(ink.w) + size_t(x)]) ++x;
        runs.push_back(x - start);
    }
    return runs;
}

// A comb-shaped clip path of many teeth prints one stripe per tooth, each
// as wide as the tooth, and the spine as one stripe, in each mode.
TEST_F(VectorEndToEnd, ACombClipPathPrintsOneStripePerTooth) {
    struct Case {
        const char* model;
        const char* mode;
    } cases[] = {{"LX4535", "vector"}, {"LX4535", "raster"}, {"LX3020", "vector"}};
    constexpr int kTeeth = 48;
    Scratch s;
    int toothUnits = 0;
    const std::vector<uint8_t> emf = CombClipPage(kTeeth, &toothUnits);
    ASSERT_FALSE(emf.empty());
    const fs::path page = s.dir / "comb.emf";
    {
        std::ofstream out(page, std::ios::binary);
        out.write(reinterpret_cast<const char*>(emf.data()), std::streamsize(emf.size()));
    }
    for (const Case& c : cases) {
        const std::string label = std::string(c.model) + " " + c.mode;
        SCOPED_TRACE(label);
        Geometry g;
        ASSERT_TRUE(PageGeometry(c.model, s.dir / ("sandbox-" + label), &g));
        const fs::path stream = s.dir / "comb.prn";
        if (!Print(c.model, {"--mode", c.mode}, page, stream)) continue;
        Ink ink;
        if (std::string(c.mode) == "raster") {
            ASSERT_TRUE(RasterPage(c.model, page, s.dir, g, &ink));
        } else {
            ASSERT_TRUE(RenderVector(stream, g, Conversion::kThreshold, &ink));
        }
        const Box b = InkBounds(ink, nullptr, 0);
        ASSERT_GT(b.y1, b.y0);
        const double height = b.y1 - b.y0, span = kCombBottom - kCombTop;
        const int teethRow = b.y0 + int(height * (kCombRoot - kCombTop) / span / 2);
        const int spineRow = b.y1 - 1 - int(height * (kCombBottom - kCombRoot) / span / 2);
        const std::vector<int> teeth = RunsOfRow(ink, teethRow), spine = RunsOfRow(ink, spineRow);
        ASSERT_EQ(teeth.size(), size_t(kTeeth)) << "row " << teethRow;
        const int toothPixels = teeth[0];
        std::printf("%s: %zu stripes of %d pixels, the spine %d pixels\n", label.c_str(),
                    teeth.size(), toothPixels, spine.empty() ? 0 : spine[0]);
        EXPECT_GT(toothPixels, 2);
        for (size_t i = 0; i < teeth.size(); ++i)
            EXPECT_NEAR(teeth[i], toothPixels, 1) << "tooth " << i;
        ASSERT_EQ(spine.size(), 1u) << "row " << spineRow;
        EXPECT_NEAR(spine[0], (2 * kTeeth - 1) * toothPixels, 2 * kTeeth);
    }
}

// The text samples with each way of sending TrueType text, and in raster
// mode, against emfrender. Both samples and the first once more go in one job,
// so that the vector pages render in one session: the third page prints with
// the fonts the first downloaded, as far as the font cache keeps them.
struct TextMode {
    const char* label;
    std::vector<std::string> args;
    bool raster;
};
const TextMode kTextModes[] = {
    {"outline", {"--mode", "vector", "--truetype", "outline"}, false},
    {"bitmap", {"--mode", "vector", "--truetype", "bitmap"}, false},
    {"graphics", {"--mode", "vector", "--truetype", "graphics"}, false},
    {"raster", {"--mode", "raster"}, true},
};

void TextModeOnModel(const std::string& model, const TextMode& m, testing::Test* t) {
    const char* const samples[] = {"inkscape_text.emf", "libreoffice_text.emf",
                                   "inkscape_text.emf"};
    Scratch s;
    Geometry g;
    ASSERT_TRUE(PageGeometry(model, s.dir / "sandbox", &g));
    // emfrender's picture of a sample the job carries twice is drawn once:
    // the same file at the same place on the same page.
    std::vector<Ink> want(std::size(samples));
    for (size_t i = 0; i < std::size(samples); ++i) {
        const size_t first =
            size_t(std::find_if(samples, samples + i,
                                [&](const char* o) { return std::strcmp(o, samples[i]) == 0; }) -
                   samples);
        if (first < i) {
            want[i] = want[first];
            continue;
        }
        ASSERT_TRUE(EmfPage(Sample(samples[i]), s.dir, g, &want[i]));
    }
    {
        SCOPED_TRACE(model + " " + m.label);
        const fs::path stream = s.dir / "text.prn";
        std::vector<std::string> args = {
            "--model", model, "--resolution", std::to_string(kDpi), "-o", stream.string()};
        args.insert(args.end(), m.args.begin(), m.args.end());
        for (const char* sample : samples) args.push_back(Sample(sample).string());
        const auto printed = RunTool(DRVPRINT_EXE, args);
        ASSERT_EQ(printed.code, 0) << printed.err;
        const auto inspected = RunTool(DRVINSPECT_EXE, {stream.string()});
        ASSERT_EQ(inspected.code, 0) << inspected.out << inspected.err;
        std::vector<Ink> got;
        if (m.raster) {
            const fs::path pages = s.dir / ("pages-" + std::string(m.label));
            const auto decoded =
                RunTool(DRVINSPECT_EXE, {"--png", pages.string(), stream.string()});
            ASSERT_EQ(decoded.code, 0) << decoded.err;
            got.resize(std::size(samples));
            for (size_t i = 0; i < got.size(); ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "page-%03zu.png", i + 1);
                ASSERT_TRUE(ReadPng(pages / name, int(g.width), int(g.height), 0, 0, &got[i]));
            }
        } else {
            ASSERT_TRUE(RenderVector(stream, g, Conversion::kThreshold, &got));
        }
        ASSERT_EQ(got.size(), std::size(samples));
        for (size_t i = 0; i < got.size(); ++i)
            Expect(model + " page " + std::to_string(i + 1) + " (" + samples[i] + ") " + m.label +
                       " vs emfrender",
                   Compare(got[i], want[i]), Measure::kNear, t);
    }
}

// A page of text in every way of sending TrueType text on every model, read
// as a printer's interpreter reads it: the job's stream passes drvinspect,
// its session (with its data source) passes the validator, which refuses an
// indexed image without a palette of its depth, and every indexed image
// carries such a palette; the page renders with its text.
TEST_F(VectorEndToEnd, EveryTrueTypeModeIsReadByAStrictInterpreter) {
    const char* const models[] = {"LX3020", "LX4535", "LXC4530"};
    const char* const modes[] = {"outline", "bitmap", "graphics"};
    for (const char* model : models) {
        Scratch s;
        Geometry g;
        ASSERT_TRUE(PageGeometry(model, s.dir / "sandbox", &g)) << model;
        for (const char* mode : modes) {
            SCOPED_TRACE(std::string(model) + " --truetype " + mode);
            const fs::path stream = s.dir / (std::string(mode) + ".prn");
            if (!Print(model, {"--mode", "vector", "--truetype", mode},
                       Sample("inkscape_letter.emf"), stream))
                continue;
            const std::vector<uint8_t> bytes = tooltest::ReadBytes(stream);
            const pclxl::render::JobSession js =
                pclxl::render::WrapJob(bytes.data(), bytes.size(), {int(g.width), int(g.height)});
            ASSERT_TRUE(js.ok) << js.error;
            const pclxl::Result v = pclxl::Validate(js.session);
            EXPECT_TRUE(v.ok) << v.error;
            size_t indexed = 0;
            for (const pclxl::Image& im : v.images) {
                if (im.mapping != 1) continue;
                ++indexed;
                EXPECT_EQ(im.palette.size(), (size_t{1} << im.depthBits) * size_t(im.components))
                    << "an indexed image of " << im.depthBits << " bits";
            }
            if (std::string(mode) == "graphics") {
                EXPECT_GT(indexed, 100u) << "glyph images";
            }
            const pclxl::render::Result r = pclxl::render::RenderSession(js.session);
            ASSERT_TRUE(r.ok) << r.error;
            ASSERT_EQ(r.pages.size(), 1u);
            Ink ink;
            ASSERT_TRUE(InkOf(r.pages[0], Conversion::kThreshold, &ink));
            EXPECT_GT(ink.Count(), 50000u) << "the letter's text";
        }
    }
}

// The harness's placement of JBIG2 page images: a raster job, whose pages are
// nothing but page images, renders through the session exactly as
// drvinspect decodes it.
TEST_F(VectorEndToEnd, PageImagesArePlacedAtTheOrigin) {
    Scratch s;
    Geometry g;
    ASSERT_TRUE(PageGeometry("LX4535", s.dir / "sandbox", &g));
    Ink want;
    ASSERT_TRUE(RasterPage("LX4535", Sample("inkscape_shapes.emf"), s.dir, g, &want));
    const std::vector<uint8_t> bytes = tooltest::ReadBytes(s.dir / "raster.prn");
    const pclxl::render::JobSession js =
        pclxl::render::WrapJob(bytes.data(), bytes.size(), {int(g.width), int(g.height)});
    ASSERT_TRUE(js.ok) << js.error;
    EXPECT_EQ(js.pageImages, 1u);
    const pclxl::render::Result r = pclxl::render::RenderSession(js.session);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.pages.size(), 1u);
    Ink got;
    ASSERT_TRUE(InkOf(r.pages[0], Conversion::kThreshold, &got));
    EXPECT_GT(want.Count(), 10000u);
    EXPECT_TRUE(got.px == want.px);
}

// The LibreOffice Draw page of a 1-bit, a 4-bit and an RGB PNG, whose
// paletted pictures are run-length DIBs: each picture is on the raster page
// (drvinspect --png) and on the vector page (the interpreter) where
// emfrender puts it. One model, one page each: ink IoU within each
// picture's box, halftone holes closed on both sides, at least 0.9.
TEST_F(VectorEndToEnd, RunLengthPicturesPrintInBothModes) {
    const std::string model = "LX4535";
    const fs::path sample =
        fs::path(DRV_SOURCE_DIR) / "tools/emfrender/tests/data/libreoffice_pictures.emf";
    Scratch s;
    Geometry g;
    ASSERT_TRUE(PageGeometry(model, s.dir / "sandbox", &g));
    Ink want;
    ASSERT_TRUE(EmfPage(sample, s.dir, g, &want));
    want = Closed(std::move(want), kScreenHoles);
    // The pictures are 40 mm squares 5.65 mm from the frame's top and 5.65,
    // 55.65 and 105.65 mm from its left: 945 pixels square, 133 pixels down
    // and 133, 1314 and 2495 across.
    const std::vector<uint8_t> bytes = tooltest::ReadBytes(sample);
    HENHMETAFILE emf = SetEnhMetaFileBits(UINT(bytes.size()), bytes.data());
    ENHMETAHEADER hdr{};
    ASSERT_TRUE(emf && GetEnhMetaFileHeader(emf, sizeof hdr, &hdr));
    DeleteEnhMetaFile(emf);
    const RECT place = drvprint::PagePlace(hdr.rclFrame, kDpi, kDpi, g.offX, g.offY);
    const char* const labels[] = {"1-bit", "4-bit", "RGB"};
    auto check = [&](const std::string& mode, const Ink& got) {
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(mode + " " + labels[i]);
            const int x0 = int(place.left) + 133 + 1181 * i, y0 = int(place.top) + 133;
            const Box box{std::max(0, x0 - 40), std::max(0, y0 - 40),
                          std::min(got.w, x0 + 945 + 40), std::min(got.h, y0 + 945 + 40)};
            const Scores sc = Compare(Crop(got, box), Crop(want, box));
            std::printf("%s %s %s: ink %zu / %zu, IoU %.4f\n", model.c_str(), mode.c_str(),
                        labels[i], sc.inkGot, sc.inkWant, sc.iou);
            EXPECT_GT(sc.inkWant, 100000u) << "emfrender draws the picture";
            EXPECT_GE(sc.iou, 0.9);
        }
    };
    Ink raster;
    ASSERT_TRUE(RasterPage(model, sample, s.dir, g, &raster));
    check("raster", Closed(std::move(raster), kScreenHoles));
    const fs::path stream = s.dir / "vector.prn";
    ASSERT_TRUE(Print(model, {"--mode", "vector"}, sample, stream));
    Ink vector;
    ASSERT_TRUE(RenderVector(stream, g, Conversion::kThreshold, &vector));
    check("vector", Closed(std::move(vector), kScreenHoles));
}

// One test per model and way of sending text, so that each stays short under
// the sanitizers.
class TextEndToEnd : public VectorEndToEnd,
                     public testing::WithParamInterface<std::tuple<const char*, size_t>> {};

TEST_P(TextEndToEnd, PagesMatchEmfrender) {
    TextModeOnModel(std::get<0>(GetParam()), kTextModes[std::get<1>(GetParam())], this);
}

INSTANTIATE_TEST_SUITE_P(Models, TextEndToEnd,
                         testing::Combine(testing::Values("LX4535", "LXC4530"),
                                          testing::Range(size_t{0}, std::size(kTextModes))),
                         [](const testing::TestParamInfo<std::tuple<const char*, size_t>>& i) {
                             return std::string(std::get<0>(i.param)) + "_" +
                                    kTextModes[std::get<1>(i.param)].label;
                         });

}  // namespace
