// A picture turned by the world transform, as drawing programs write one:
// GDI hands it to the driver as its bounding rectangle and a mask of the
// pixels the turned picture covers, the pixels outside the mask undefined.
// The test page, written by our GDI, is a grey field with a photo-like
// picture (colour ramps round a white block) turned 20 degrees over it.
// drvprint prints it on each model, as it is in vector mode and recorded
// (two pages per sheet, reverse order); each side is read back (raster
// sides with `drvinspect --png`, vector sides rendered by `pxlrender`) and
// compared with emfrender's picture of the page at the same places:
// - a corner of the picture's bounding box that the turned picture leaves
//   out shows the grey field, not black;
// - the picture's white block prints white, its dark part dark.
// Measure: the mean lightness (0 black, 1 white) of a window of about
// 1.5 mm, within 0.2 of emfrender's, halftoned greys and all.
//
// The vector models print at 300 dpi, the raster model at 600, the
// resolutions the other picture tests judge them at. Not built under the
// sanitizers, as the other picture tests are not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "emfspec/layout.h"
#include "testing/ink_compare.h"
#include "testing/recording.h"
#include "testing/printable_area.h"
#include "testing/run_tool.h"
#include "testing/scratch.h"
#include "tools/drvprint/drvprint.h"
#include "winplat/testing.h"

namespace turned_pictures_test {

namespace fs = std::filesystem;
using tooltest::Image;
using tooltest::RunTool;

constexpr double kPi = 3.14159265358979323846;

// The page, in millimetres from the A4 frame's top-left corner.
constexpr double kFieldLeft = 20, kFieldTop = 20, kFieldRight = 150, kFieldBottom = 130;
constexpr double kPictureLeft = 45, kPictureTop = 40, kPictureWidth = 80, kPictureHeight = 60;
constexpr double kTurn = 20;  // degrees, clockwise on the page
// The picture's pixels, and its white block among them.
constexpr int kPixelsAcross = 64, kPixelsDown = 48;
constexpr int kWhiteLeft = 24, kWhiteTop = 16, kWhiteRight = 44, kWhiteBottom = 34;

// A point of the page in millimetres.
struct Point {
    double x, y;
};

// Where a point of the unturned picture (u, v from 0 to 1 across and down)
// lies on the page: turned about the picture's centre.
Point OnPage(double u, double v) {
    const double cx = kPictureLeft + kPictureWidth / 2, cy = kPictureTop + kPictureHeight / 2;
    const double x = (u - 0.5) * kPictureWidth, y = (v - 0.5) * kPictureHeight;
    const double a = kTurn * kPi / 180;
    return Point{cx + x * std::cos(a) - y * std::sin(a), cy + x * std::sin(a) + y * std::cos(a)};
}

// The test page written by our GDI: the grey field, then the picture
// through a turning world transform, as EMR_STRETCHDIBITS.
std::vector<uint8_t> TurnedPicturePage() {
    HDC rec = tooltest::StartA4Recording();
    EXPECT_NE(rec, nullptr);
    if (!rec) return {};
    HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
    const RECT field{int(kFieldLeft * 10), int(kFieldTop * 10), int(kFieldRight * 10),
                     int(kFieldBottom * 10)};
    FillRect(rec, &field, grey);
    DeleteObject(grey);

    std::vector<uint8_t> bits(size_t(kPixelsAcross) * kPixelsDown * 3);
    for (int y = 0; y < kPixelsDown; ++y)
        for (int x = 0; x < kPixelsAcross; ++x) {
            // Bottom-up rows of blue, green, red.
            uint8_t* p = &bits[(size_t(kPixelsDown - 1 - y) * kPixelsAcross + x) * 3];
            const bool white =
                x >= kWhiteLeft && x < kWhiteRight && y >= kWhiteTop && y < kWhiteBottom;
            p[0] = white ? 255 : uint8_t(90 + y);
            p[1] = white ? 255 : uint8_t(20 + x);
            p[2] = white ? 255 : uint8_t(10 + (x + y) / 2);
        }
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{
        sizeof(BITMAPINFOHEADER), kPixelsAcross, kPixelsDown, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    SetGraphicsMode(rec, GM_ADVANCED);
    const double a = kTurn * kPi / 180;
    const double cx = (kPictureLeft + kPictureWidth / 2) * 10;
    const double cy = (kPictureTop + kPictureHeight / 2) * 10;
    const XFORM turn{float(std::cos(a)),
                     float(std::sin(a)),
                     float(-std::sin(a)),
                     float(std::cos(a)),
                     float(cx - cx * std::cos(a) + cy * std::sin(a)),
                     float(cy - cx * std::sin(a) - cy * std::cos(a))};
    EXPECT_TRUE(SetWorldTransform(rec, &turn));
    StretchDIBits(rec, int(kPictureLeft * 10), int(kPictureTop * 10), int(kPictureWidth * 10),
                  int(kPictureHeight * 10), 0, 0, kPixelsAcross, kPixelsDown, bits.data(), &bi,
                  DIB_RGB_COLORS, SRCCOPY);
    return tooltest::EndRecording(rec);
}

// What is measured, and where.
struct Probe {
    const char* label;
    Point at;
};

// A corner of the bounding box that the turned picture leaves out (inside
// the field), the middle of the white block, and the dark top-left part.
std::vector<Probe> Probes() {
    const Point c[4] = {OnPage(0, 0), OnPage(1, 0), OnPage(1, 1), OnPage(0, 1)};
    double left = c[0].x, top = c[0].y;
    for (const Point& p : c) left = std::min(left, p.x), top = std::min(top, p.y);
    return {
        {"the bounding box's top-left corner", Point{left + 3, top + 3}},
        {"the white block", OnPage((kWhiteLeft + kWhiteRight) / 2.0 / kPixelsAcross,
                                   (kWhiteTop + kWhiteBottom) / 2.0 / kPixelsDown)},
        {"the dark part", OnPage(0.12, 0.15)},
    };
}

// The mean lightness of a square of `size` pixels centred at (x, y).
double Lightness(const Image& img, double x, double y, int size) {
    const int x0 = int(std::lround(x)) - size / 2, y0 = int(std::lround(y)) - size / 2;
    double sum = 0;
    int n = 0;
    for (int v = y0; v < y0 + size; ++v)
        for (int u = x0; u < x0 + size; ++u) {
            if (u < 0 || v < 0 || u >= img.w || v >= img.h) continue;
            const unsigned char* p = &img.rgb[3 * (size_t(v) * img.w + u)];
            sum += (p[0] * 30 + p[1] * 59 + p[2] * 11) / 100.0 / 255.0;
            ++n;
        }
    return n ? sum / n : -1;
}

struct Printer {
    const char* model;
    bool raster;
    int dpi;
};

// Where the page's frame lands on a side and at what resolution it prints.
struct Placement {
    double x = 0, y = 0;  // the frame's top-left corner, side pixels
    int dpi = 0;
};

class TurnedPictures : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch_ = new tooltest::Scratch("drvprint-turned-pictures");
        const std::vector<uint8_t> bytes = TurnedPicturePage();
        std::ofstream(Page(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
    }
    void SetUp() override {
        if (!tooltest::DriverFolderHolds(
                {"LX3020.SPC", "LX4535.SPC", "LXC4530.SPC", "R4KTGC36.so", "R4KTEMA6.so"}))
            GTEST_SKIP() << "sample models or the driver not built";
    }

    static fs::path Page() { return scratch_->dir / "turned_picture.emf"; }

    static drvprint::PrintableArea Printable(const Printer& p, short orientation) {
        drvprint::PrintableArea a;
        std::string why;
        EXPECT_TRUE(tooltest::MeasureInSandbox(p.model, p.dpi, "A4", orientation, &a, &why)) << why;
        return a;
    }

    static emfspec::PaperGeometry Paper(const drvprint::PrintableArea& a) {
        emfspec::PaperGeometry g;
        g.width = a.width + 2 * a.offsetX;
        g.length = a.height + 2 * a.offsetY;
        g.left = a.offsetX;
        g.top = a.offsetY;
        return g;
    }

    // The frame's place on the printable area at `dpi`.
    static RECT PlaceOf(const drvprint::PrintableArea& area, int dpi) {
        const std::vector<uint8_t> bytes = tooltest::ReadBytes(Page());
        HENHMETAFILE h = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
        ENHMETAHEADER header{};
        EXPECT_TRUE(h && GetEnhMetaFileHeader(h, sizeof header, &header));
        if (h) DeleteEnhMetaFile(h);
        return drvprint::PagePlace(header.rclFrame, dpi, dpi, area.offsetX, area.offsetY);
    }

    // emfrender's picture of the page at `dpi`.
    static Image Reference(int dpi) {
        const fs::path png = scratch_->dir / ("reference@" + std::to_string(dpi) + ".png");
        if (!fs::exists(png)) {
            const tooltest::Run r = RunTool(
                EMFRENDER_EXE, {"--dpi", std::to_string(dpi), Page().string(), png.string()});
            EXPECT_EQ(r.code, 0) << r.err;
        }
        Image img;
        EXPECT_TRUE(tooltest::ReadPng(png.string(), &img)) << png;
        return img;
    }

    // Prints the page with `args`; the sides as read back.
    static std::vector<Image> PrintSides(const Printer& p, const std::vector<std::string>& args,
                                         SIZE sheet) {
        const fs::path dir = scratch_->dir / (std::string(p.model) + "-" + std::to_string(++jobs_));
        fs::create_directories(dir / "sides");
        std::vector<std::string> all = {"--model",      p.model,
                                        "--mode",       p.raster ? "raster" : "vector",
                                        "--resolution", std::to_string(p.dpi),
                                        "--paper",      "A4",
                                        "-o",           (dir / "job.prn").string()};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back(Page().string());
        const tooltest::Run printed = RunTool(DRVPRINT_EXE, all);
        EXPECT_EQ(printed.code, 0) << printed.err;
        const tooltest::Run read =
            p.raster ? RunTool(DRVINSPECT_EXE,
                               {"--png", (dir / "sides").string(), (dir / "job.prn").string()})
                     : RunTool(PXLRENDER_EXE,
                               {"--page", std::to_string(sheet.cx) + "x" + std::to_string(sheet.cy),
                                (dir / "job.prn").string(), (dir / "sides").string()});
        EXPECT_EQ(read.code, 0) << read.out << read.err;
        std::vector<Image> sides;
        for (int n = 1;; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "page-%03d.png", n);
            Image img;
            if (!tooltest::ReadPng((dir / "sides" / name).string(), &img)) break;
            // The raster driver sends a landscape side turned a quarter
            // clockwise: turned back here.
            if (p.raster && sheet.cx > sheet.cy) {
                Image back;
                back.w = img.h;
                back.h = img.w;
                back.rgb.resize(img.rgb.size());
                for (int y = 0; y < back.h; ++y)
                    for (int x = 0; x < back.w; ++x)
                        std::memcpy(&back.rgb[3 * (size_t(y) * back.w + x)],
                                    &img.rgb[3 * (size_t(x) * img.w + (img.w - 1 - y))], 3);
                img = std::move(back);
            }
            sides.push_back(std::move(img));
        }
        return sides;
    }

    // Each probe on the side against the same place of emfrender's page.
    static void Check(const Image& side, const Placement& at) {
        const Image ref = Reference(at.dpi);
        const double perMm = at.dpi / 25.4;
        const int window = std::max(8, int(std::lround(1.5 * perMm)));
        for (const Probe& probe : Probes()) {
            SCOPED_TRACE(probe.label);
            const double rx = probe.at.x * perMm, ry = probe.at.y * perMm;
            const double want = Lightness(ref, rx, ry, window);
            const double got = Lightness(side, at.x + rx, at.y + ry, window);
            std::printf("%s: printed %.3f, emfrender %.3f\n", probe.label, got, want);
            ASSERT_GE(want, 0);
            EXPECT_NEAR(got, want, 0.2);
        }
    }

    static inline tooltest::Scratch* scratch_ = nullptr;
    static inline int jobs_ = 0;
};

constexpr Printer kPrinters[] = {
    {"LX3020", false, 300},
    {"LXC4530", false, 300},
    {"LX4535", true, 600},
};

// The page's reference itself shows what is measured: grey in the corner,
// white in the block, dark in the picture.
TEST_F(TurnedPictures, TheReferenceShowsTheProbes) {
    const Image ref = Reference(300);
    const std::vector<Probe> probes = Probes();
    const double perMm = 300 / 25.4;
    const double corner = Lightness(ref, probes[0].at.x * perMm, probes[0].at.y * perMm, 16);
    const double white = Lightness(ref, probes[1].at.x * perMm, probes[1].at.y * perMm, 16);
    const double dark = Lightness(ref, probes[2].at.x * perMm, probes[2].at.y * perMm, 16);
    EXPECT_NEAR(corner, 128 / 255.0, 0.02) << "the grey field";
    EXPECT_GT(white, 0.98);
    EXPECT_LT(dark, 0.45);
}

// As it is: in vector mode on every model (the raster model's raster pages
// were right before).
TEST_F(TurnedPictures, AsItIs) {
    for (const Printer& model : kPrinters) {
        for (bool raster : {false, true}) {
            if (raster && !model.raster) continue;
            Printer p = model;
            p.raster = raster;
            SCOPED_TRACE(std::string(p.model) + (raster ? " raster" : " vector"));
            const drvprint::PrintableArea a4 = Printable(p, DMORIENT_PORTRAIT);
            const std::vector<Image> sides = PrintSides(p, {}, SIZE{a4.width, a4.height});
            ASSERT_EQ(sides.size(), 1u);
            const RECT place = PlaceOf(a4, p.dpi);
            Check(sides[0], Placement{double(place.left), double(place.top), p.dpi});
        }
    }
}

// Recorded: alone in reverse order, which the replay prints at its own size.
TEST_F(TurnedPictures, RecordedInReverseOrder) {
    for (const Printer& model : kPrinters) {
        for (bool raster : {false, true}) {
            if (raster && !model.raster) continue;
            Printer p = model;
            p.raster = raster;
            SCOPED_TRACE(std::string(p.model) + (raster ? " raster" : " vector"));
            const drvprint::PrintableArea a4 = Printable(p, DMORIENT_PORTRAIT);
            const std::vector<Image> sides =
                PrintSides(p, {"--reverse-order"}, SIZE{a4.width, a4.height});
            ASSERT_EQ(sides.size(), 1u);
            const RECT place = PlaceOf(a4, p.dpi);
            Check(sides[0], Placement{double(place.left), double(place.top), p.dpi});
        }
    }
}

// Recorded two pages per sheet: the page in the first cell of a landscape
// sheet, reduced.
TEST_F(TurnedPictures, RecordedTwoPerSheet) {
    for (const Printer& model : kPrinters) {
        for (bool raster : {false, true}) {
            if (raster && !model.raster) continue;
            Printer p = model;
            p.raster = raster;
            SCOPED_TRACE(std::string(p.model) + (raster ? " raster" : " vector"));
            const drvprint::PrintableArea portrait = Printable(p, DMORIENT_PORTRAIT);
            emfspec::NupInput in;
            in.sheet = Paper(Printable(p, DMORIENT_LANDSCAPE));
            in.page = Paper(portrait);
            in.pagesPerSheet = 2;
            in.cell = 1;
            const emfspec::CellResult cell = emfspec::NupCellGeometry(in);
            const SIZE sheet{in.sheet.PrintableWidth(), in.sheet.PrintableHeight()};
            const std::vector<Image> sides =
                PrintSides(p, {"--nup", "2", "--border", "off"}, sheet);
            ASSERT_EQ(sides.size(), 1u);
            // The page's printable area is stretched to the cell's width;
            // emfrender takes whole dpi, its rounding spread round the
            // cell's middle (as the replay picture tests place a cell).
            const int cw = cell.cell.right - cell.cell.left;
            const int ch = cell.cell.bottom - cell.cell.top;
            const int dpi = int(std::lround(double(p.dpi) * cw / std::max(portrait.width, 1)));
            const double scale = double(dpi) / p.dpi;
            const RECT place = PlaceOf(portrait, p.dpi);
            const double x = cell.cell.left +
                             std::lround(place.left * scale + (cw - portrait.width * scale) / 2);
            const double y =
                cell.cell.top + std::lround(place.top * scale + (ch - portrait.height * scale) / 2);
            Check(sides[0], Placement{x, y, dpi});
        }
    }
}

}  // namespace turned_pictures_test
