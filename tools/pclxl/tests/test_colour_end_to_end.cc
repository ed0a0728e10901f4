// Colours end to end: a page of one solid colour printed by drvprint on the
// colour model and a black-and-white one in each page mode, and the colour
// read back where each mode keeps it:
// - recorded jobs: the brush of the recorded page file (a COLORREF);
// - vector pages: the pixel the PCL XL interpreter paints, RGB as sent or,
//   in gray output, the gray of the sample models' weights (0.299 red,
//   0.587 green, 0.114 blue);
// - raster pages: on colour bands the halftone of the page against the band
//   conversion's own halftone of that colour; on 1-bit bands against the
//   graphics engine's halftone of its luminance (the model's 8 x 8 cell).
// The colours have red and blue far apart, so that a swap of the two shows.
// The colour chart sample is read back block by block from the colour model's
// vector pages against the drawing it was exported from.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imageconv/imageconv.h"
#include "pclscript/render/banding.h"
#include "pclxl/render/job_session.h"
#include "pclxl/render/pclxl_render.h"
#include "testing/recording.h"
#include "testing/run_tool.h"
#include "testing/scratch.h"
#include "tools/drvprint/drvprint.h"
#include "winplat/engine_device.h"
#include "winplat/testing.h"

namespace {

namespace fs = std::filesystem;
using tooltest::RunTool;

constexpr int kDpi = 600;
// The page's picture: 4 by 3 inches, an inch from the paper's corner, in
// hundredths of a millimetre.
constexpr RECTL kFrame{2540, 2540, 12700, 10160};
constexpr COLORREF kBlue = RGB(0x33, 0x66, 0xCC);    // gray 98; swapped 126
constexpr COLORREF kOrange = RGB(0xFF, 0x80, 0x00);  // light; swapped dark

bool DriverBuilt() {
    return tooltest::DriverFolderHolds(
        {"LX4535.SPC", "LXC4530.SPC", "R4KTGC36.so", "QTZJBIG2.so", "QTZ600DF.GMA"});
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// A one-page document: the frame filled with the colour, no outline.
bool WritePage(const fs::path& path, COLORREF colour) {
    RECT frame{kFrame.left, kFrame.top, kFrame.right, kFrame.bottom};
    HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    if (!dc) return false;
    SetMapMode(dc, MM_HIMETRIC);  // y grows upwards
    HBRUSH brush = CreateSolidBrush(colour);
    SelectObject(dc, brush);
    SelectObject(dc, GetStockObject(NULL_PEN));
    Rectangle(dc, kFrame.left, -kFrame.top, kFrame.right + 1, -kFrame.bottom - 1);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
    const std::vector<uint8_t> bytes = tooltest::EndRecording(dc);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return !bytes.empty();
}

// The printable area of the model's default paper at 600 dpi.
bool Printable(const std::string& model, WORD mode, const fs::path& sandbox,
               drvprint::PrintableArea* area) {
    drvprint::Options o;
    o.model = model;
    o.graphicsMode = mode;
    o.resolution = kDpi;
    winplat::test::SetSandboxRoot(sandbox.string());
    winplat::test::ResetEnvironment();
    std::string why;
    return drvprint::MeasurePrintableArea(o, DRV_DRIVER_DIR, area, &why) && area->dpiX == kDpi &&
           area->dpiY == kDpi;
}

// The middle of the picture on the printable area.
POINT Middle(const drvprint::PrintableArea& a) {
    const RECT r = drvprint::PagePlace(kFrame, kDpi, kDpi, a.offsetX, a.offsetY);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The one page of a stream, rendered on the printable area.
void RenderOnePage(const fs::path& stream, const drvprint::PrintableArea& area,
                   pclxl::render::Page* page) {
    const std::vector<uint8_t> bytes = tooltest::ReadBytes(stream);
    const pclxl::render::JobSession js =
        pclxl::render::WrapJob(bytes.data(), bytes.size(), {int(area.width), int(area.height)});
    ASSERT_TRUE(js.ok) << js.error;
    pclxl::render::Result r = pclxl::render::RenderSession(js.session);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.pages.size(), 1u);
    *page = std::move(r.pages[0]);
}

class ColourEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!DriverBuilt()) GTEST_SKIP() << "sample models, the driver or the encoder not built";
    }
    tooltest::Scratch scratch_{"drvprint-colour"};
    int sandboxes_ = 0;
    // A sandbox of its own for each printer registered in this process.
    fs::path Sandbox() { return scratch_.dir / ("sandbox-" + std::to_string(++sandboxes_)); }
    fs::path Page(COLORREF c) {
        char name[32];
        std::snprintf(name, sizeof name, "page-%06lx.emf", static_cast<unsigned long>(c));
        const fs::path p = scratch_.dir / name;
        if (!fs::exists(p)) {
            EXPECT_TRUE(WritePage(p, c));
        }
        return p;
    }
};

// The recorded page file keeps the brush as the application gave it.
TEST_F(ColourEndToEnd, RecordedBrushKeepsItsColour) {
    for (const char* model : {"LXC4530", "LX4535"}) {
        SCOPED_TRACE(model);
        const fs::path set = scratch_.dir / (std::string("set-") + model);
        const auto run = RunTool(DRVPRINT_EXE, {"--model", model, "--nup", "4", "--spool-set",
                                                set.string(), Page(kBlue).string()});
        ASSERT_EQ(run.code, 0) << run.err;
        std::string job = run.out;
        while (!job.empty() && job.back() == '\n') job.pop_back();
        const fs::path file = fs::path(job).parent_path() / fs::path(job).stem() / "EMF00001.DAT";
        const std::vector<uint8_t> emf = tooltest::ReadBytes(file);
        ASSERT_GE(emf.size(), 8u) << file;
        std::vector<uint32_t> brushes;
        for (size_t at = 0; emf.size() - at >= 8;) {
            const uint32_t type = Le32(emf, at), size = Le32(emf, at + 4);
            if (size < 8 || size % 4 || size > emf.size() - at) break;
            if (type == EMR_CREATEBRUSHINDIRECT && size >= 24)
                brushes.push_back(Le32(emf, at + 16));
            at += size;
        }
        bool found = false;
        for (uint32_t c : brushes) {
            EXPECT_NE(c, 0x003366CCu) << "red and blue swapped";
            found = found || c == kBlue;
        }
        EXPECT_TRUE(found) << "no brush of 0x" << std::hex << kBlue << " among " << brushes.size();
    }
}

// The vector page paints the colour, or its gray, where the picture is.
TEST_F(ColourEndToEnd, VectorPagePaintsTheColour) {
    struct Case {
        const char* model;
        std::vector<std::string> colour;
        COLORREF c;
        uint8_t r, g, b;
    };
    const Case cases[] = {
        // The colour model's vector pages carry the colour; its Grayscale
        // (--mono) the gray.
        {"LXC4530", {"--color"}, kBlue, 0x33, 0x66, 0xCC},
        {"LXC4530", {"--color"}, kOrange, 0xFF, 0x80, 0x00},
        {"LXC4530", {"--mono"}, kBlue, 98, 98, 98},
        {"LX4535", {}, kBlue, 98, 98, 98},
        // (255 * 299 + 128 * 587) / 1000 = 151
        {"LX4535", {}, kOrange, 151, 151, 151},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.model) + (k.colour.empty() ? "" : " " + k.colour[0]) +
                     (k.c == kBlue ? " blue" : " orange"));
        const fs::path stream = scratch_.dir / "vector.prn";
        std::vector<std::string> args = {"--model",      k.model, "--mode", "vector",
                                         "--resolution", "600",   "-o",     stream.string()};
        args.insert(args.end(), k.colour.begin(), k.colour.end());
        args.push_back(Page(k.c).string());
        const auto run = RunTool(DRVPRINT_EXE, args);
        ASSERT_EQ(run.code, 0) << run.err;
        drvprint::PrintableArea area;
        ASSERT_TRUE(Printable(k.model, 0, Sandbox(), &area));
        pclxl::render::Page page;
        ASSERT_NO_FATAL_FAILURE(RenderOnePage(stream, area, &page));
        const POINT m = Middle(area);
        ASSERT_TRUE(m.x >= 0 && m.y >= 0 && m.x < page.width && m.y < page.height);
        const uint8_t* px = &page.rgb[(size_t(m.y) * size_t(page.width) + size_t(m.x)) * 3];
        EXPECT_EQ((int(px[0]) << 16) | (int(px[1]) << 8) | int(px[2]),
                  (int(k.r) << 16) | (int(k.g) << 8) | int(k.b))
            << "painted " << int(px[0]) << ", " << int(px[1]) << ", " << int(px[2]);
    }
}

// A block of one colour of the colour chart sample, as the drawing it was
// exported from (colours.svg) gives it.
struct ChartBlock {
    double x, y, w, h;  // millimetres from the frame's corner
    uint8_t r, g, b;
};

std::vector<ChartBlock> ChartBlocks() {
    std::ifstream in(fs::path(DRV_SOURCE_DIR) / "tools/emfrender/tests/data/colours.svg");
    const std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const std::regex kRect(
        R"re(<rect x="([0-9.]+)" y="([0-9.]+)" width="([0-9.]+)" height="([0-9.]+)" fill="#([0-9a-fA-F]{6})")re");
    std::vector<ChartBlock> blocks;
    for (std::sregex_iterator i(svg.begin(), svg.end(), kRect), end; i != end; ++i) {
        const std::smatch& m = *i;
        const unsigned long rgb = std::stoul(m[5].str(), nullptr, 16);
        blocks.push_back({std::stod(m[1].str()), std::stod(m[2].str()), std::stod(m[3].str()),
                          std::stod(m[4].str()), uint8_t(rgb >> 16), uint8_t(rgb >> 8),
                          uint8_t(rgb)});
    }
    return blocks;
}

// Hue in degrees, saturation and lightness from 0 to 1 (HSL).
struct Hsl {
    double h = 0, s = 0, l = 0;
};
Hsl HslOf(double r, double g, double b) {
    r /= 255, g /= 255, b /= 255;
    const double hi = std::max({r, g, b}), lo = std::min({r, g, b}), c = hi - lo;
    Hsl o;
    o.l = (hi + lo) / 2;
    if (c <= 0) return o;
    o.s = c / (1 - std::fabs(2 * o.l - 1));
    if (hi == r) {
        o.h = 60 * std::fmod((g - b) / c + 6, 6);
    } else if (hi == g) {
        o.h = 60 * ((b - r) / c + 2);
    } else {
        o.h = 60 * ((r - g) / c + 4);
    }
    return o;
}

double HueDistance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 360 - d);
}

// The colour chart sample on the colour model's vector pages, block by block
// (the mean of each block's inside, 2 mm in from its edges and outline).
// Color: each block keeps its hue within 2 degrees, and its saturation and
// lightness within 0.02 (HSL). Grayscale (--mono): each block is a gray (no
// two channels more than 1 apart) of the model's weights, within 1 of 255.
TEST_F(ColourEndToEnd, VectorChartBlocksKeepTheirColours) {
    const std::vector<ChartBlock> blocks = ChartBlocks();
    ASSERT_EQ(blocks.size(), 45u) << "the drawing's 18 tints and 27 cube patches";
    const fs::path sample = fs::path(DRV_SOURCE_DIR) / "samples" / "inkscape_colours.emf";
    drvprint::PrintableArea area;
    ASSERT_TRUE(Printable("LXC4530", 0, Sandbox(), &area));
    const std::vector<uint8_t> emfBytes = tooltest::ReadBytes(sample);
    HENHMETAFILE emf = SetEnhMetaFileBits(UINT(emfBytes.size()), emfBytes.data());
    ENHMETAHEADER hdr{};
    const bool read = emf && GetEnhMetaFileHeader(emf, sizeof hdr, &hdr);
    if (emf) DeleteEnhMetaFile(emf);
    ASSERT_TRUE(read);
    const RECT place = drvprint::PagePlace(hdr.rclFrame, kDpi, kDpi, area.offsetX, area.offsetY);
    const auto px = [](double mm) { return int(std::lround(mm * kDpi / 25.4)); };
    constexpr double kInside = 2;
    for (const bool grayscale : {false, true}) {
        SCOPED_TRACE(grayscale ? "Grayscale" : "Color");
        const fs::path stream = scratch_.dir / "chart.prn";
        const auto run =
            RunTool(DRVPRINT_EXE,
                    {"--model", "LXC4530", "--mode", "vector", "--resolution", "600",
                     grayscale ? "--mono" : "--color", "-o", stream.string(), sample.string()});
        ASSERT_EQ(run.code, 0) << run.err;
        pclxl::render::Page page;
        ASSERT_NO_FATAL_FAILURE(RenderOnePage(stream, area, &page));
        for (const ChartBlock& k : blocks) {
            char label[64];
            std::snprintf(label, sizeof label, "#%02x%02x%02x at %g, %g mm", k.r, k.g, k.b, k.x,
                          k.y);
            SCOPED_TRACE(label);
            const int x0 = place.left + px(k.x + kInside),
                      x1 = place.left + px(k.x + k.w - kInside);
            const int y0 = place.top + px(k.y + kInside), y1 = place.top + px(k.y + k.h - kInside);
            ASSERT_TRUE(x0 >= 0 && y0 >= 0 && x1 <= page.width && y1 <= page.height && x0 < x1 &&
                        y0 < y1);
            double sum[3] = {0, 0, 0};
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += page.rgb[(size_t(y) * size_t(page.width) + size_t(x)) * 3 + c];
            const double n = double(x1 - x0) * double(y1 - y0);
            const double got[3] = {sum[0] / n, sum[1] / n, sum[2] / n};
            std::ostringstream painted;
            painted << "painted " << got[0] << ", " << got[1] << ", " << got[2];
            if (grayscale) {
                EXPECT_LE(std::max({got[0], got[1], got[2]}) - std::min({got[0], got[1], got[2]}),
                          1.0)
                    << painted.str();
                EXPECT_NEAR(got[1], (299.0 * k.r + 587.0 * k.g + 114.0 * k.b) / 1000, 1.0)
                    << painted.str();
                continue;
            }
            const Hsl want = HslOf(k.r, k.g, k.b), is = HslOf(got[0], got[1], got[2]);
            if (want.s > 0) {
                EXPECT_LE(HueDistance(is.h, want.h), 2.0) << painted.str();
            }
            EXPECT_NEAR(is.s, want.s, 0.02) << painted.str();
            EXPECT_NEAR(is.l, want.l, 0.02) << painted.str();
        }
    }
}

// A 1-bit page image read from a PNG: one flag a pixel, ink set.
struct Ink {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    size_t Count(int x0, int y0, int n) const {
        size_t c = 0;
        for (int y = y0; y < y0 + n; ++y)
            for (int x = x0; x < x0 + n; ++x) c += px[size_t(y) * size_t(w) + size_t(x)];
        return c;
    }
};

bool ReadInk(const fs::path& path, Ink* ink) {
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, path.c_str())) return false;
    pi.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> gray(PNG_IMAGE_SIZE(pi));
    const bool ok = png_image_finish_read(&pi, nullptr, gray.data(), 0, nullptr);
    ink->w = int(pi.width);
    ink->h = int(pi.height);
    png_image_free(&pi);
    ink->px.resize(gray.size());
    for (size_t i = 0; i < gray.size(); ++i) ink->px[i] = gray[i] < 128;
    return ok;
}

// The band conversion's halftone of a field of one colour from the page's
// corner to (w, h): the ink the colour bands of a raster page give it.
bool HalftoneOf(COLORREF c, int w, int h, Ink* ink) {
    IcThresholdMatrix m;
    pclscript::BuildThresholdMatrix(1, 0, &m);
    const std::vector<uint8_t> gamma =
        tooltest::ReadBytes(fs::path(DRV_DRIVER_DIR) / "QTZ600DF.GMA");
    if (gamma.size() != 256) return false;
    icGammaInv(gamma.data(), &m);
    const size_t stride = size_t(w * 3 + 3) / 4 * 4, monoStride = size_t(w + 31) / 32 * 4;
    std::vector<BYTE> band(stride * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            BYTE* p = &band[size_t(y) * stride + size_t(x) * 3];
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
        }
    std::vector<BYTE> gray(size_t(w + 3) / 4 * 4 * size_t(h)), mono(monoStride * size_t(h));
    if (!pclscript::ConvertColourBand(
            {icImageTypeConvertTo256Gray_speed, icImageTypeConvertToBWDitherHalftone_speed}, m,
            band.data(), stride, w, h, 0, gray.data(), mono.data(), monoStride))
        return false;
    ink->w = w;
    ink->h = h;
    ink->px.assign(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ink->px[size_t(y) * size_t(w) + size_t(x)] =
                !((mono[size_t(y) * monoStride + size_t(x / 8)] >> (7 - (x & 7))) & 1);
    return true;
}

// The raster page's ink in a square in the middle of the picture.
TEST_F(ColourEndToEnd, RasterPageHalftonesTheColour) {
    struct Case {
        const char* model;
        COLORREF c;
        bool colourBands;
    };
    const Case cases[] = {
        {"LXC4530", kBlue, true},
        {"LXC4530", kOrange, true},
        {"LX4535", kBlue, false},
        {"LX4535", kOrange, false},
    };
    constexpr int kSquare = 128;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.model) + (k.c == kBlue ? " blue" : " orange"));
        const fs::path stream = scratch_.dir / "raster.prn", pages = scratch_.dir / "pages";
        fs::remove_all(pages);
        const auto run =
            RunTool(DRVPRINT_EXE, {"--model", k.model, "--mode", "raster", "--resolution", "600",
                                   "-o", stream.string(), Page(k.c).string()});
        ASSERT_EQ(run.code, 0) << run.err;
        const auto inspected = RunTool(DRVINSPECT_EXE, {"--png", pages.string(), stream.string()});
        ASSERT_EQ(inspected.code, 0) << inspected.err;
        Ink got;
        ASSERT_TRUE(ReadInk(pages / "page-001.png", &got));
        drvprint::PrintableArea area;
        ASSERT_TRUE(Printable(k.model, 1, Sandbox(), &area));
        // A square on whole periods of the halftone screen, around the middle.
        const POINT m = Middle(area);
        const int x0 = int(m.x) / kSquare * kSquare, y0 = int(m.y) / kSquare * kSquare;
        ASSERT_LE(x0 + kSquare, got.w);
        ASSERT_LE(y0 + kSquare, got.h);
        const size_t ink = got.Count(x0, y0, kSquare);
        if (!k.colourBands) {
            GDIINFO gi{};
            gi.ulHTPatternSize = HT_PATSIZE_8x8_M;
            std::vector<uint8_t> cell;
            const LONG side = winplat::engine::HalftoneCell(gi, k.c, &cell);
            ASSERT_GT(side, 0);
            size_t blacks = 0;
            for (uint8_t white : cell) blacks += !white;
            EXPECT_EQ(ink, blacks * size_t(kSquare / side) * size_t(kSquare / side))
                << "of " << kSquare * kSquare << " pixels";
            continue;
        }
        Ink want;
        ASSERT_TRUE(HalftoneOf(k.c, x0 + kSquare, y0 + kSquare, &want));
        EXPECT_EQ(ink, want.Count(x0, y0, kSquare)) << "of " << kSquare * kSquare << " pixels";
    }
}

}  // namespace
