// Raster pages end to end: the sample documents printed with `drvprint --mode
// raster` at 600 dpi, their page images decoded with `drvinspect --png`, and
// compared with our own rendering of the same page.
//
// The reference is the page played by the platform's GDI into a 24-bit
// bitmap of the page image's size, placed the way drvprint places it on the
// printer DC (the frame's place on the paper less the printable area's
// offset).
//
// Two measures:
// - tone: over blocks of 32 x 32 pixels (8 x 8 at 150 dpi)
//   where the reference is a flat mid-tone (luma on 0 to 1 with a standard
//   deviation of at most 0.02 and a mean between 0.12 and 0.88), a block is
//   lost when the printed mean is at most 0.03 or at least 0.97 (solid black
//   or bare paper), and its tone error is the difference of the two means.
//   At most 2 % lost and a mean error of at most 0.10. This is what a page
//   halftoned by any screen must keep: the colour model's bands are dithered
//   by the driver, the mono model's colours by the engine.
// - ink: the reference taken to 1 bit as the printer must, on the mono
//   model through the graphics engine's screen (its default 8 x 8 cell on
//   the page's grid, by luma), on the colour model through the driver's own
//   gray conversion and ordered dither against the 600 dpi gamma file,
//   anchored at the page's first row and column; the intersection over union
//   of the ink (black pixels) over the whole page image, at least 0.98. The
//   driver's own text and drawing hooks, once they draw instead of the
//   engine, may move glyph and line edges by a pixel, which the margin below
//   1 allows for.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imageconv/imageconv.h"
#include "mdlspec/devmode.h"
#include "pclscript/render/banding.h"
#include "testing/recording.h"
#include "testing/run_tool.h"
#include "testing/scratch.h"
#include "tools/drvprint/drvprint.h"
#include "winplat/engine_device.h"
#include "winplat/gdi_testing.h"
#include "winplat/testing.h"

namespace {

namespace fs = std::filesystem;
using tooltest::RunTool;

constexpr int kDpi = 600;

bool DriverBuilt() {
    return tooltest::DriverFolderHolds(
        {"LX4535.SPC", "LXC4530.SPC", "R4KTGC36.so", "QTZJBIG2.so", "QTZ600DF.GMA"});
}

struct Scratch : tooltest::Scratch {
    Scratch() : tooltest::Scratch("drvprint-raster") {}
};

// Ink of a page: one flag per pixel, rows top down, and the luma.
struct Ink {
    int w = 0, h = 0;
    // A byte a pixel: unoptimised, a bit vector's access was most of the
    // test's run time.
    std::vector<uint8_t> px;
    std::vector<uint8_t> luma;  // 0 black .. 255 white
};

// The tone measure over 32 x 32 blocks (see the top of the file).
struct Tone {
    size_t flat = 0, lost = 0;
    double error = 0;  // mean over the flat blocks
};

Tone CompareTone(const Ink& got, const Ink& want) {
    constexpr int kBlock = 32;
    Tone t;
    double sum = 0;
    for (int by = 0; by + kBlock <= want.h; by += kBlock)
        for (int bx = 0; bx + kBlock <= want.w; bx += kBlock) {
            double m = 0, m2 = 0, g = 0;
            for (int y = by; y < by + kBlock; ++y)
                for (int x = bx; x < bx + kBlock; ++x) {
                    const size_t i = static_cast<size_t>(y) * want.w + x;
                    const double v = want.luma[i] / 255.0;
                    m += v;
                    m2 += v * v;
                    g += got.luma[i] / 255.0;
                }
            constexpr double n = kBlock * kBlock;
            m /= n;
            g /= n;
            const double sd = std::sqrt(std::max(0.0, m2 / n - m * m));
            if (sd > 0.02 || m < 0.12 || m > 0.88) continue;
            ++t.flat;
            t.lost += g <= 0.03 || g >= 0.97;
            sum += std::fabs(g - m);
        }
    t.error = t.flat ? sum / static_cast<double>(t.flat) : 0;
    return t;
}

bool ReadPageImage(const fs::path& path, Ink* ink) {
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, path.c_str())) return false;
    pi.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> gray(PNG_IMAGE_SIZE(pi));
    const bool ok = png_image_finish_read(&pi, nullptr, gray.data(), 0, nullptr);
    ink->w = static_cast<int>(pi.width);
    ink->h = static_cast<int>(pi.height);
    png_image_free(&pi);
    if (!ok) return false;
    ink->px.resize(gray.size());
    for (size_t i = 0; i < gray.size(); ++i) ink->px[i] = gray[i] < 128;
    ink->luma = std::move(gray);
    return true;
}

// The printable area's offset of the model's default paper at 600 dpi, from
// a DC on a printer set up the way drvprint sets it up.
bool PrintableOffset(const std::string& model, const fs::path& sandbox, LONG* x, LONG* y) {
    drvprint::Options o;
    o.model = model;
    o.graphicsMode = 1;
    o.resolution = kDpi;
    winplat::test::SetSandboxRoot(sandbox.string());
    winplat::test::ResetEnvironment();
    drvprint::PrintableArea area;
    std::string why;
    if (!drvprint::MeasurePrintableArea(o, DRV_DRIVER_DIR, &area, &why)) return false;
    *x = area.offsetX;
    *y = area.offsetY;
    return area.dpiX == kDpi && area.dpiY == kDpi;
}

enum class Conversion { kColourDither, kEngineHalftone };

// Our own rendering of the page, w x h pixels from the printable area's
// corner, taken to 1 bit.
bool Reference(const fs::path& emfPath, int w, int h, LONG offX, LONG offY, Conversion conv,
               Ink* ink) {
    const std::vector<BYTE> bytes = tooltest::ReadBytes(emfPath);
    HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
    ENHMETAHEADER hdr{};
    if (!emf || !GetEnhMetaFileHeader(emf, sizeof hdr, &hdr)) return false;
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    if (!bm || !dc) return false;
    const LONG stride = (w * 3 + 3) / 4 * 4;
    std::memset(bits, 0xFF, static_cast<size_t>(stride) * h);
    HGDIOBJ old = SelectObject(dc, bm);
    winplat::gdi::test::SetResolution(dc, kDpi, kDpi);
    const RECT place = drvprint::PagePlace(hdr.rclFrame, kDpi, kDpi, offX, offY);
    PlayEnhMetaFile(dc, emf, &place);
    const auto* colour = static_cast<const BYTE*>(bits);
    ink->w = w;
    ink->h = h;
    ink->px.assign(static_cast<size_t>(w) * h, false);
    ink->luma.resize(ink->px.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const BYTE* p = colour + static_cast<size_t>(y) * stride + 3 * x;
            ink->luma[static_cast<size_t>(y) * w + x] =
                static_cast<uint8_t>((p[2] * 30 + p[1] * 59 + p[0] * 11 + 50) / 100);
        }
    bool ok = true;
    if (conv == Conversion::kEngineHalftone) {
        // The engine's screen for the mono model: its default 8 x 8 cell on
        // the page's grid, a cell a gray level.
        GDIINFO gi{};
        gi.ulHTPatternSize = HT_PATSIZE_8x8_M;
        std::vector<std::vector<uint8_t>> cells;
        const LONG side = winplat::engine::HalftoneGreyCells(gi, &cells);
        ok = side > 0;
        for (int y = 0; ok && y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                ink->px[i] = !cells[ink->luma[i]][(y % side) * side + x % side];
            }
    } else {
        IcThresholdMatrix m;
        pclscript::BuildThresholdMatrix(1, 0, &m);
        const std::vector<BYTE> gamma =
            tooltest::ReadBytes(fs::path(DRV_DRIVER_DIR) / "QTZ600DF.GMA");
        ok = gamma.size() == 256;
        if (ok) icGammaInv(gamma.data(), &m);
        const size_t monoStride = static_cast<size_t>(w + 31) / 32 * 4;
        std::vector<BYTE> gray(static_cast<size_t>(w + 3) / 4 * 4 * h), mono(monoStride * h);
        ok = ok && pclscript::ConvertColourBand({icImageTypeConvertTo256Gray_speed,
                                                 icImageTypeConvertToBWDitherHalftone_speed},
                                                m, colour, static_cast<size_t>(stride), w, h, 0,
                                                gray.data(), mono.data(), monoStride);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ink->px[static_cast<size_t>(y) * w + x] =
                    !((mono[y * monoStride + x / 8] >> (7 - (x & 7))) & 1);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
    DeleteEnhMetaFile(emf);
    return ok;
}

struct RasterCase {
    const char* model;
    const char* sample;
    Conversion conv;
    // Also in the sanitizer builds, whose unoptimised pixel loops make each
    // page slow: the text pages and one page of colours on each model.
    bool sanitized;
};

#if defined(__SANITIZE_ADDRESS__)
#define RASTER_PAGES_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RASTER_PAGES_SANITIZED 1
#endif
#endif

// One case a test, so that the pages print side by side.
class DrvPrintRaster : public ::testing::TestWithParam<RasterCase> {};

TEST_P(DrvPrintRaster, SamplePagesMatchOurOwnRendering) {
    if (!DriverBuilt()) GTEST_SKIP() << "sample models, the driver or the encoder not built";
    const RasterCase& c = GetParam();
#if defined(RASTER_PAGES_SANITIZED)
    if (!c.sanitized) GTEST_SKIP() << "slow under the sanitizers";
#endif
    const std::string label = std::string(c.model) + " " + c.sample;
    SCOPED_TRACE(label);
    Scratch s;
    const fs::path sample = fs::path(DRV_SOURCE_DIR) / "samples" / c.sample;
    const fs::path stream = s.dir / "out.prn", pages = s.dir / "pages";
    const auto printed =
        RunTool(DRVPRINT_EXE, {"--model", c.model, "--mode", "raster", "--resolution",
                               std::to_string(kDpi), "-o", stream.string(), sample.string()});
    ASSERT_EQ(printed.code, 0) << printed.err;
    const auto inspected = RunTool(DRVINSPECT_EXE, {"--png", pages.string(), stream.string()});
    ASSERT_EQ(inspected.code, 0) << inspected.err;
    ASSERT_FALSE(fs::exists(pages / "page-002.png"));
    Ink got, want;
    ASSERT_TRUE(ReadPageImage(pages / "page-001.png", &got));
    LONG offX = 0, offY = 0;
    ASSERT_TRUE(PrintableOffset(c.model, s.dir / "sandbox", &offX, &offY));
    ASSERT_TRUE(Reference(sample, got.w, got.h, offX, offY, c.conv, &want));
    const Tone tone = CompareTone(got, want);
    std::printf("%s: %zu flat mid-tone blocks, %.1f %% lost, mean tone error %.3f\n", label.c_str(),
                tone.flat, tone.flat ? 100.0 * static_cast<double>(tone.lost) / tone.flat : 0.0,
                tone.error);
    RecordProperty(label + " lost", std::to_string(tone.lost) + "/" + std::to_string(tone.flat));
    RecordProperty(label + " tone error", std::to_string(tone.error));
    EXPECT_LE(static_cast<double>(tone.lost), 0.02 * static_cast<double>(tone.flat));
    EXPECT_LE(tone.error, 0.10);
    size_t inter = 0, uni = 0, inkGot = 0;
    for (size_t i = 0; i < got.px.size(); ++i) {
        inter += got.px[i] && want.px[i];
        uni += got.px[i] || want.px[i];
        inkGot += got.px[i];
    }
    const double iou = uni ? static_cast<double>(inter) / static_cast<double>(uni) : 0;
    std::printf("%s: %d x %d, offset (%ld, %ld), ink %zu, IoU %.4f\n", label.c_str(), got.w, got.h,
                static_cast<long>(offX), static_cast<long>(offY), inkGot, iou);
    RecordProperty(label + " IoU", std::to_string(iou));
    EXPECT_GT(inkGot, 10000u) << "every sample page carries ink";
    EXPECT_GE(iou, 0.98);
}

// A page of hatches and patterns in colours between black and white, each
// row one colour (50 % grey, silver, pink, light blue, green, dark grey,
// black) in boxes: three hatches over white, a white cross over the colour,
// a 2 x 2 checker of the colour and white as a DIB pattern, a monochrome
// pattern brush in the colour (its text colour) over white, and a solid
// brush. Drawn by our GDI into a metafile on A4, in the reference device's
// pixels; `boxes` gets each box, row by row.
constexpr int kPatternColumns = 7;
const COLORREF kPatternColours[] = {
    RGB(0x80, 0x80, 0x80), RGB(0xC0, 0xC0, 0xC0), RGB(0xFF, 0xC0, 0xCB), RGB(0xAD, 0xD8, 0xE6),
    RGB(0x00, 0xFF, 0x00), RGB(0x40, 0x40, 0x40), RGB(0, 0, 0)};

std::vector<uint8_t> PatternPage(std::vector<RECT>* boxes, int* refW, int* refH) {
    const RECT frame{0, 0, 21000, 29700};
    HDC rec = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    if (!rec) return {};
    *refW = MulDiv(frame.right, GetDeviceCaps(rec, HORZRES), GetDeviceCaps(rec, HORZSIZE) * 100);
    *refH = MulDiv(frame.bottom, GetDeviceCaps(rec, VERTRES), GetDeviceCaps(rec, VERTSIZE) * 100);
    const int side = *refW / (kPatternColumns + 3), gap = side / 4;
    SetBkMode(rec, OPAQUE);
    int row = 0;
    for (COLORREF colour : kPatternColours) {
        const int top = side + row++ * (side + gap);
        auto box = [&](int i) {
            const int left = side + i * (side + gap);
            return RECT{left, top, left + side, top + side};
        };
        HBRUSH brushes[kPatternColumns] = {};
        brushes[0] = CreateHatchBrush(HS_HORIZONTAL, colour);
        brushes[1] = CreateHatchBrush(HS_FDIAGONAL, colour);
        brushes[2] = CreateHatchBrush(HS_DIAGCROSS, colour);
        brushes[3] = CreateHatchBrush(HS_CROSS, RGB(255, 255, 255));
        std::vector<BYTE> packed(sizeof(BITMAPINFOHEADER) + 8 * 8 * 4);
        const BITMAPINFOHEADER bih{sizeof(BITMAPINFOHEADER), 8, -8, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        std::memcpy(packed.data(), &bih, sizeof bih);
        const uint32_t rgb =
            (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint32_t v = (x / 2 + y / 2) % 2 == 0 ? rgb : 0xFFFFFF;
                std::memcpy(packed.data() + sizeof bih + 4 * (y * 8 + x), &v, 4);
            }
        brushes[4] = CreateDIBPatternBrushPt(packed.data(), DIB_RGB_COLORS);
        // A 1 x 1 checker: the set bits take the background colour.
        const WORD checker[8] = {0x00AA, 0x0055, 0x00AA, 0x0055, 0x00AA, 0x0055, 0x00AA, 0x0055};
        HBITMAP mono = CreateBitmap(8, 8, 1, 1, checker);
        brushes[5] = CreatePatternBrush(mono);
        DeleteObject(mono);
        brushes[6] = CreateSolidBrush(colour);
        for (int i = 0; i < kPatternColumns; ++i) {
            SetBkColor(rec, i == 3 ? colour : RGB(255, 255, 255));
            SetTextColor(rec, colour);
            const RECT r = box(i);
            FillRect(rec, &r, brushes[i]);
            DeleteObject(brushes[i]);
            boxes->push_back(r);
        }
    }
    return tooltest::EndRecording(rec);
}

// The page of hatches and patterns printed on the mono model's raster pages:
// each box carries the ink its colours' share says (the reference the same
// page played in colour), within a tenth; black stays solid black.
TEST(DrvPrintRasterPatterns, HatchesAndPatternsInColoursCarryTheirShareOfInk) {
    if (!DriverBuilt()) GTEST_SKIP() << "sample models, the driver or the encoder not built";
    Scratch s;
    std::vector<RECT> boxes;
    int refW = 0, refH = 0;
    const std::vector<uint8_t> emf = PatternPage(&boxes, &refW, &refH);
    ASSERT_FALSE(emf.empty());
    const fs::path page = s.dir / "patterns.emf", stream = s.dir / "out.prn",
                   pages = s.dir / "pages";
    {
        std::ofstream out(page, std::ios::binary);
        out.write(reinterpret_cast<const char*>(emf.data()),
                  static_cast<std::streamsize>(emf.size()));
    }
    const auto printed =
        RunTool(DRVPRINT_EXE, {"--model", "LX4535", "--mode", "raster", "--resolution",
                               std::to_string(kDpi), "-o", stream.string(), page.string()});
    ASSERT_EQ(printed.code, 0) << printed.err;
    const auto inspected = RunTool(DRVINSPECT_EXE, {"--png", pages.string(), stream.string()});
    ASSERT_EQ(inspected.code, 0) << inspected.err;
    Ink got, want;
    ASSERT_TRUE(ReadPageImage(pages / "page-001.png", &got));
    LONG offX = 0, offY = 0;
    ASSERT_TRUE(PrintableOffset("LX4535", s.dir / "sandbox", &offX, &offY));
    ASSERT_TRUE(Reference(page, got.w, got.h, offX, offY, Conversion::kEngineHalftone, &want));
    const HENHMETAFILE h = SetEnhMetaFileBits(static_cast<UINT>(emf.size()), emf.data());
    ENHMETAHEADER hdr{};
    ASSERT_TRUE(h && GetEnhMetaFileHeader(h, sizeof hdr, &hdr));
    DeleteEnhMetaFile(h);
    const RECT place = drvprint::PagePlace(hdr.rclFrame, kDpi, kDpi, offX, offY);
    const char* what[kPatternColumns] = {
        "horizontal hatch", "diagonal hatch",     "diagonal cross", "cross over the colour",
        "DIB pattern",      "monochrome pattern", "solid brush"};
    for (size_t i = 0; i < boxes.size(); ++i) {
        const size_t row = i / kPatternColumns, column = i % kPatternColumns;
        SCOPED_TRACE(std::string(what[column]) + ", colour row " + std::to_string(row));
        // The box on the page image, less a margin for its edges.
        const auto dev = [&](LONG v, LONG span, LONG from, LONG to) {
            return static_cast<int>(from + static_cast<int64_t>(v) * (to - from) / span);
        };
        const int x0 = dev(boxes[i].left, refW, place.left, place.right) + 8,
                  x1 = dev(boxes[i].right, refW, place.left, place.right) - 8,
                  y0 = dev(boxes[i].top, refH, place.top, place.bottom) + 8,
                  y1 = dev(boxes[i].bottom, refH, place.top, place.bottom) - 8;
        ASSERT_TRUE(x0 >= 0 && y0 >= 0 && x1 <= got.w && y1 <= got.h && x0 < x1 && y0 < y1);
        double share = 0;
        size_t ink = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const size_t k = static_cast<size_t>(y) * got.w + x;
                share += 1 - want.luma[k] / 255.0;
                ink += got.px[k];
            }
        const double area = static_cast<double>(x1 - x0) * (y1 - y0);
        const double inkShare = static_cast<double>(ink) / area, wantShare = share / area;
        std::printf("row %zu %-22s ink %.4f, share %.4f\n", row, what[column], inkShare, wantShare);
        if (kPatternColours[row] == 0) {
            EXPECT_NEAR(inkShare, wantShare, 0.002) << "black stays solid";
        } else {
            EXPECT_NEAR(inkShare, wantShare, 0.1 * wantShare + 0.002);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, DrvPrintRaster,
    ::testing::Values(
        RasterCase{"LX4535", "inkscape_text.emf", Conversion::kEngineHalftone, true},
        RasterCase{"LX4535", "libreoffice_text.emf", Conversion::kEngineHalftone, true},
        RasterCase{"LX4535", "inkscape_shapes.emf", Conversion::kEngineHalftone, true},
        RasterCase{"LX4535", "inkscape_greys.emf", Conversion::kEngineHalftone, false},
        RasterCase{"LX4535", "inkscape_colours.emf", Conversion::kEngineHalftone, false},
        RasterCase{"LX4535", "inkscape_lineart.emf", Conversion::kEngineHalftone, false},
        RasterCase{"LXC4530", "inkscape_text.emf", Conversion::kColourDither, true},
        RasterCase{"LXC4530", "libreoffice_text.emf", Conversion::kColourDither, true},
        RasterCase{"LXC4530", "inkscape_shapes.emf", Conversion::kColourDither, true},
        RasterCase{"LXC4530", "inkscape_greys.emf", Conversion::kColourDither, false},
        RasterCase{"LXC4530", "inkscape_colours.emf", Conversion::kColourDither, false},
        RasterCase{"LXC4530", "inkscape_lineart.emf", Conversion::kColourDither, false}),
    [](const ::testing::TestParamInfo<RasterCase>& info) {
        std::string name = std::string(info.param.model) + "_" + info.param.sample;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

}  // namespace
