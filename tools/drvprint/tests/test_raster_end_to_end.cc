// Raster pages end to end: the sample documents printed with `drvprint --mode
// raster` at 600 dpi, their page images decoded with `drvinspect --png`, and
// compared with our own rendering of the same page.
//
// The reference is the page played by the platform's GDI into a 24-bit
// bitmap of the page image's size, placed the way drvprint places it on the
// printer DC (the frame's place on the paper less the printable area's
// offset), then taken to 1 bit the way the driver does it:
// - colour bands (LXC4530): gray conversion and the ordered dither against
//   the 600 dpi gamma file, anchored at the page's first row and column, as
//   the band conversion does it;
// - 1-bit bands (LX4535): the engine draws black into the band, so a pixel
//   of the reference is ink when its gray level is below the middle.
//
// Measure: intersection over union of the ink (black pixels) over the whole
// page image, at least 0.98. The two text samples (black text) are scored on
// both models; the shapes sample (colour fills, a gradient, a picture and
// black lines) only on the colour model, after the same dither: on 1-bit
// bands the engine halftones colours itself, which the reference does not
// copy. Known differences: none remain at 600 dpi (both sides rasterise
// through the same platform code); the driver's own text and drawing hooks,
// once they draw instead of the engine, may move glyph and line edges by a
// pixel, which the margin below 1 allows for.
#include <gtest/gtest.h>
#include <png.h>

#include <cctype>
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
#include "testing/run_tool.h"
#include "testing/scratch.h"
#include "tools/drvprint/drvprint.h"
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

// Ink of a page: one flag per pixel, rows top down.
struct Ink {
    int w = 0, h = 0;
    // A byte a pixel: unoptimised, a bit vector's access was most of the
    // test's run time.
    std::vector<uint8_t> px;
};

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

enum class Conversion { kThreshold, kColourDither };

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
    bool ok = true;
    if (conv == Conversion::kThreshold) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const BYTE* p = colour + static_cast<size_t>(y) * stride + 3 * x;
                ink->px[static_cast<size_t>(y) * w + x] =
                    (p[0] * 27 + p[1] * 155 + p[2] * 74) < 128 * 256;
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
};

// One case a test, so that the pages print side by side.
class DrvPrintRaster : public ::testing::TestWithParam<RasterCase> {};

TEST_P(DrvPrintRaster, SamplePagesMatchOurOwnRendering) {
    if (!DriverBuilt()) GTEST_SKIP() << "sample models, the driver or the encoder not built";
    const RasterCase& c = GetParam();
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

INSTANTIATE_TEST_SUITE_P(
    Samples, DrvPrintRaster,
    ::testing::Values(RasterCase{"LX4535", "inkscape_text.emf", Conversion::kThreshold},
                      RasterCase{"LX4535", "libreoffice_text.emf", Conversion::kThreshold},
                      RasterCase{"LXC4530", "inkscape_text.emf", Conversion::kColourDither},
                      RasterCase{"LXC4530", "libreoffice_text.emf", Conversion::kColourDither},
                      RasterCase{"LXC4530", "inkscape_shapes.emf", Conversion::kColourDither}),
    [](const ::testing::TestParamInfo<RasterCase>& info) {
        std::string name = std::string(info.param.model) + "_" + info.param.sample;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

}  // namespace
