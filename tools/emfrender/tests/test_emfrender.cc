// emfrender against LibreOffice's frame-true renderings of EMF files that
// Inkscape and LibreOffice Draw exported, and its command line.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <cstdint>
#include <vector>

namespace {

const std::string kData = std::string(DRV_SOURCE_DIR) + "/tools/emfrender/tests/data/";

struct Image {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
};

bool ReadPng(const std::string& path, Image& img) {
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, path.c_str())) return false;
    pi.format = PNG_FORMAT_RGB;
    img.w = static_cast<int>(pi.width);
    img.h = static_cast<int>(pi.height);
    img.rgb.resize(PNG_IMAGE_SIZE(pi));
    png_color white{255, 255, 255};
    bool ok = png_image_finish_read(&pi, &white, img.rgb.data(), 0, nullptr);
    png_image_free(&pi);
    return ok;
}

// A flag a pixel, one byte each: unoptimised, a bit vector's access was
// most of the comparison's run time.
using Mask = std::vector<uint8_t>;

// Ink: a pixel clearly darker or more coloured than the white page.
Mask Ink(const Image& img) {
    Mask ink(static_cast<size_t>(img.w) * img.h);
    for (size_t i = 0; i < ink.size(); ++i) {
        const unsigned char* p = &img.rgb[3 * i];
        ink[i] = std::min({p[0], p[1], p[2]}) < 200;
    }
    return ink;
}

// The amount of ink: each pixel's darkness (by its darkest channel, as Ink
// reads it), so that an anti-aliased edge counts by how much it covers and a
// renderer that draws sharper edges is not scored by its greys.
double InkAmount(const Image& img) {
    double sum = 0;
    for (size_t i = 0; i < static_cast<size_t>(img.w) * img.h; ++i) {
        const unsigned char* p = &img.rgb[3 * i];
        sum += 255 - std::min({p[0], p[1], p[2]});
    }
    return sum;
}

Mask Dilate(const Mask& m, int w, int h, int r) {
    Mask out(m.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!m[static_cast<size_t>(y) * w + x]) continue;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    int X = x + dx, Y = y + dy;
                    if (X >= 0 && Y >= 0 && X < w && Y < h)
                        out[static_cast<size_t>(Y) * w + X] = true;
                }
        }
    return out;
}

int RunTool(const std::string& args, std::string* err = nullptr) {
    std::string errFile =
        std::filesystem::temp_directory_path() / ("emfrender-err-" + std::to_string(getpid()));
    int st = std::system((std::string(EMFRENDER) + " " + args + " 2>" + errFile).c_str());
    if (err) {
        std::ifstream f(errFile);
        err->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    std::remove(errFile.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class EmfRender : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("emfrender-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

enum class Measure { Shapes, Text };
// A region (pixels at 150 dpi) where the reference is known to differ, or that is scored alone.
struct Exclude {
    int l, t, r, b;
};

// Intersection over union of two ink masks of width w inside a region.
double IoU(const Mask& a, const Mask& b, int w, int h, Exclude in) {
    size_t inter = 0, uni = 0;
    for (int y = std::max(in.t, 0); y < in.b && y < h; ++y)
        for (int x = std::max(in.l, 0); x < in.r && x < w; ++x) {
            size_t i = static_cast<size_t>(y) * w + x;
            inter += a[i] && b[i];
            uni += a[i] || b[i];
        }
    return uni ? static_cast<double>(inter) / uni : 1;
}

struct Case {
    const char* file;
    Measure measure;
    std::vector<Exclude> exclude;
    double minScore = 0.9;  // IoU, or recall and precision
    // When set, our ink amount (InkAmount, over the whole page) is within this fraction of the
    // reference's: text drawn with too thin a face still lies where the
    // reference's does, so only the amount tells it.
    double maxInkDifference = 0;
};

TEST_F(EmfRender, InkMatchesLibreOffice) {
    const std::vector<Case> cases = {
        // Inkscape writes the linear gradient as a gradient-fill record, which
        // LibreOffice does not draw: that rectangle is left out of the score.
        {"inkscape_shapes", Measure::Shapes, {{50, 520, 480, 660}}},
        {"libreoffice_shapes", Measure::Shapes, {}},
        {"inkscape_text", Measure::Text, {}},
        {"libreoffice_text", Measure::Text, {}},
        {"inkscape_letter", Measure::Text, {}},
        {"libreoffice_letter", Measure::Text, {}},
        // Line art at 150 dpi is hairlines under a pixel wide and small
        // labels, whose one-pixel shifts IoU punishes (about 0.89): it is
        // scored by ink within 2 pixels, as text is.
        {"inkscape_lineart", Measure::Text, {}},
        {"libreoffice_lineart", Measure::Text, {}},
        // A PDF imported into LibreOffice names its faces as the PDF does
        // ("LiberationSerif", "DejaVuSans"): each must find its own face,
        // with its weight.
        {"pdfimport_text", Measure::Text, {}, 0.95, 0.1},
        {"pdfimport_letter", Measure::Text, {}, 0.95, 0.1},
        {"pdfimport_lineart", Measure::Text, {}, 0.95, 0.1},
        {"pdfimport_shapes", Measure::Shapes, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string out = (dir_ / (std::string(c.file) + ".png")).string();
        ASSERT_EQ(RunTool(kData + c.file + ".emf " + out), 0);
        Image ours, ref;
        ASSERT_TRUE(ReadPng(out, ours));
        ASSERT_TRUE(ReadPng(kData + c.file + ".ref.png", ref));
        ASSERT_EQ(ours.w, ref.w);
        ASSERT_EQ(ours.h, ref.h);
        Mask a = Ink(ours), b = Ink(ref);
        for (const Exclude& e : c.exclude)
            for (int y = e.t; y < e.b && y < ours.h; ++y)
                for (int x = e.l; x < e.r && x < ours.w; ++x)
                    a[static_cast<size_t>(y) * ours.w + x] =
                        b[static_cast<size_t>(y) * ours.w + x] = false;
        if (c.measure == Measure::Shapes) {
            double iou = IoU(a, b, ours.w, ours.h, Exclude{0, 0, ours.w, ours.h});
            RecordProperty(std::string(c.file) + "_iou", std::to_string(iou));
            std::printf("%s: IoU %.3f\n", c.file, iou);
            EXPECT_GE(iou, c.minScore);
        } else {
            Mask da = Dilate(a, ours.w, ours.h, 2), db = Dilate(b, ours.w, ours.h, 2);
            size_t na = 0, nb = 0, hitA = 0, hitB = 0;
            for (size_t i = 0; i < a.size(); ++i) {
                na += a[i];
                nb += b[i];
                hitA += a[i] && db[i];
                hitB += b[i] && da[i];
            }
            double precision = na ? static_cast<double>(hitA) / na : 0,
                   recall = nb ? static_cast<double>(hitB) / nb : 0;
            const double refInk = InkAmount(ref), inkRatio = refInk ? InkAmount(ours) / refInk : 0;
            std::printf("%s: recall %.3f precision %.3f ink amount %.3f of the reference's\n",
                        c.file, recall, precision, inkRatio);
            EXPECT_GE(recall, c.minScore);
            EXPECT_GE(precision, c.minScore);
            if (c.maxInkDifference > 0) {
                EXPECT_NEAR(inkRatio, 1.0, c.maxInkDifference);
            }
        }
    }
}

// LibreOffice Draw writes a 1-bit and a 4-bit grey PNG as 8-bit run-length
// DIBs (BI_RLE8) and an RGB one as a plain 24-bit DIB; each picture is scored
// on its own, so that a missing one cannot hide behind the others.
TEST_F(EmfRender, RunLengthPicturesMatchLibreOffice) {
    std::string out = (dir_ / "pictures.png").string();
    ASSERT_EQ(RunTool(kData + "libreoffice_pictures.emf " + out), 0);
    Image ours, ref;
    ASSERT_TRUE(ReadPng(out, ours));
    ASSERT_TRUE(ReadPng(kData + "libreoffice_pictures.ref.png", ref));
    ASSERT_EQ(ours.w, ref.w);
    ASSERT_EQ(ours.h, ref.h);
    Mask a = Ink(ours), b = Ink(ref);
    // Each picture is 40 mm square from 5.65 mm down and 5.65, 55.65 and
    // 105.65 mm across: pixels 33 to 270 and so on, with a margin.
    const std::vector<std::pair<const char*, Exclude>> pictures = {
        {"1-bit", {28, 28, 276, 276}},
        {"4-bit", {323, 28, 571, 276}},
        {"RGB", {619, 28, 866, 276}},
    };
    for (const auto& [label, box] : pictures) {
        SCOPED_TRACE(label);
        size_t inkRef = 0;
        for (int y = box.t; y < box.b; ++y)
            for (int x = box.l; x < box.r; ++x) inkRef += b[static_cast<size_t>(y) * ref.w + x];
        ASSERT_GT(inkRef, 10000u) << "the reference has the picture";
        double iou = IoU(a, b, ours.w, ours.h, box);
        std::printf("libreoffice_pictures %s: IoU %.3f\n", label, iou);
        EXPECT_GE(iou, 0.9);
    }
}

TEST_F(EmfRender, ImageIsTheFrameAtTheResolution) {
    std::string out = (dir_ / "small.png").string();
    ASSERT_EQ(RunTool("--dpi 75 " + kData + "libreoffice_shapes.emf " + out), 0);
    Image img;
    ASSERT_TRUE(ReadPng(out, img));
    // The frame is 0..16803 x 0..10803 hundredths of a millimetre.
    EXPECT_EQ(img.w, 496);
    EXPECT_EQ(img.h, 319);
}

TEST_F(EmfRender, UsageErrorsExitTwo) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no arguments", ""},
        {"one file", kData + "inkscape_text.emf"},
        {"three files", "a.emf b.png c.png"},
        {"dpi without value", "--dpi"},
        {"dpi not a number", "--dpi ten a.emf b.png"},
        {"dpi zero", "--dpi 0 a.emf b.png"},
        {"unknown option", "--scale 2 a.emf b.png"},
    };
    for (const auto& [label, args] : cases) {
        SCOPED_TRACE(label);
        std::string err;
        EXPECT_EQ(RunTool(args, &err), 2);
        // The error, the synopsis and where to read more: not the whole
        // help, which would scroll the error away.
        EXPECT_NE(err.find("usage: emfrender"), std::string::npos) << err;
        EXPECT_NE(err.find("emfrender --help"), std::string::npos) << err;
        EXPECT_EQ(err.find("Renders one enhanced metafile"), std::string::npos) << err;
    }
}

TEST_F(EmfRender, HelpPrintsTheUsage) {
    const std::string out =
        std::filesystem::temp_directory_path() / ("emfrender-help-" + std::to_string(getpid()));
    EXPECT_EQ(RunTool("--help >" + out), 0);
    std::ifstream f(out);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::remove(out.c_str());
    EXPECT_EQ(text.rfind("usage: emfrender [--dpi N] INPUT.emf OUTPUT.png\n", 0), 0u) << text;
    EXPECT_NE(text.find("Exit status"), std::string::npos) << text;
}

TEST_F(EmfRender, MalformedInputNamesFileAndOffset) {
    std::ifstream in(kData + "inkscape_shapes.emf", std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(data.size(), 400u);
    struct Bad {
        const char* label;
        std::vector<char> bytes;
        const char* offset;
    };
    std::vector<char> cut(data.begin(), data.begin() + static_cast<long>(data.size() - 6));
    std::vector<char> huge = data;
    // The first record after the header claims to run past the end.
    uint32_t hdr;
    std::memcpy(&hdr, &data[4], 4);
    uint32_t big = 0x7FFFFFF0;
    std::memcpy(&huge[hdr + 4], &big, 4);
    std::vector<char> notEmf = data;
    notEmf[40] = 'X';
    const std::vector<Bad> cases = {
        {"truncated", cut, nullptr},
        {"oversized record", huge, "offset "},
        {"no signature", notEmf, "offset 0"},
    };
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.label);
        std::string path = (dir_ / "bad.emf").string();
        std::ofstream(path, std::ios::binary)
            .write(b.bytes.data(), static_cast<long>(b.bytes.size()));
        std::string err;
        EXPECT_EQ(RunTool(path + " " + (dir_ / "bad.png").string(), &err), 1);
        EXPECT_NE(err.find(path), std::string::npos) << err;
        EXPECT_NE(err.find("offset"), std::string::npos) << err;
        if (b.offset) {
            EXPECT_NE(err.find(b.offset), std::string::npos) << err;
        }
    }
    EXPECT_EQ(RunTool((dir_ / "missing.emf").string() + " " + (dir_ / "x.png").string()), 1);
}

}  // namespace
