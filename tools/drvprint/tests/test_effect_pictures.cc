// Overlays, watermarks and covers as the printer prints them: drvprint makes
// an overlay from one page and prints other pages with it, draws a watermark
// on a blank page, and puts a blank cover sheet before each copy. Each side
// is read back (raster sides with `drvinspect --png`, vector sides rendered
// by `pxlrender`) and its ink compared with what it should show:
// - pages and overlays: emfrender's pictures of the sample pages, placed as
//   drvprint places pages (the overlay is the page it was made from);
// - watermarks: the same text drawn by our GDI in a memory DC with the same
//   font, centred on the printable area.
// Measure: the recall and precision of ink within 2 pixels, each at least
// 0.97; a blank side holds no ink.
//
// The raster model prints at 600 dpi, the resolution its pictures are judged
// at; the vector models at 300, the lowest the sample models offer, and so
// does every model and mode in the test of a job's text under an overlay.
// One overlay per model is made once and serves every case. Not built under the
// sanitizers, as the other picture tests are not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "stream_parser.h"
#include "testing/ink_compare.h"
#include "testing/recording.h"
#include "testing/printable_area.h"
#include "testing/run_tool.h"
#include "testing/scratch.h"
#include "tools/drvprint/drvprint.h"
#include "uispec/sheet/effects_page.h"
#include "uispec/shared/overlay_file.h"
#include "winplat/testing.h"

namespace effect_pictures_test {

namespace fs = std::filesystem;
using tooltest::Image;
using tooltest::Mask;
using tooltest::RunTool;

const fs::path kSamples = fs::path(DRV_SOURCE_DIR) / "samples";

// How a model prints in these tests: raster sides come back through the
// inspector, vector sides through the PCL XL renderer.
struct Printer {
    const char* model;
    bool raster;
    int dpi;
};
constexpr Printer kRasterModel{"LX4535", true, 600};
constexpr Printer kVectorModel{"LX3020", false, 300};
constexpr Printer kColourModel{"LXC4530", false, 300};

drvprint::PrintableArea Printable(const Printer& p, const std::string& paper) {
    static std::map<std::string, drvprint::PrintableArea> known;
    const std::string key = std::string(p.model) + " " + paper + " " + std::to_string(p.dpi);
    const auto found = known.find(key);
    if (found != known.end()) return found->second;
    drvprint::PrintableArea a;
    std::string why;
    EXPECT_TRUE(tooltest::MeasureInSandbox(p.model, p.dpi, paper, DMORIENT_PORTRAIT, &a, &why))
        << why;
    known[key] = a;
    return a;
}

// Whether each page of a stream has a body (PCL XL between its start and
// end).
std::vector<bool> PagesWithBodies(const std::vector<uint8_t>& stream) {
    const drvinspect::ParseResult r = drvinspect::ParseStream(drv::ByteSpan(stream));
    EXPECT_TRUE(r.ok) << r.error << " at " << r.errorOffset;
    std::vector<bool> pages;
    bool inPage = false;
    for (const drvinspect::Item& item : r.items) {
        if (item.kind == drvinspect::ItemKind::kCommand && item.letter == 'p') {
            pages.push_back(false);
            inPage = true;
        } else if (item.kind == drvinspect::ItemKind::kCommand && item.letter == 'q') {
            inPage = false;
        } else if (inPage && item.kind == drvinspect::ItemKind::kPclXl) {
            pages.back() = true;
        }
    }
    return pages;
}

// Whether a stream asks the printer to skip blank pages (ESC 'F' 1).
bool SkipsBlankPages(const std::vector<uint8_t>& stream) {
    const drvinspect::ParseResult r = drvinspect::ParseStream(drv::ByteSpan(stream));
    bool skip = false;
    for (const drvinspect::Item& item : r.items)
        if (item.kind == drvinspect::ItemKind::kCommand && item.letter == 'F' &&
            !item.fields.empty())
            skip = item.fields[0].number == 1;
    return skip;
}

// How many SetFont and Text operators each page of a stream holds.
struct PageText {
    int fonts = 0, texts = 0;
};
std::vector<PageText> TextOperatorsPerPage(const std::vector<uint8_t>& stream) {
    const drvinspect::ParseResult r = drvinspect::ParseStream(drv::ByteSpan(stream));
    EXPECT_TRUE(r.ok) << r.error << " at " << r.errorOffset;
    std::vector<PageText> pages;
    for (const drvinspect::Item& item : r.items) {
        if (item.kind == drvinspect::ItemKind::kCommand && item.letter == 'p') pages.emplace_back();
        if (item.kind != drvinspect::ItemKind::kPclXl || pages.empty()) continue;
        if (item.name == "SetFont") ++pages.back().fonts;
        if (item.name == "Text") ++pages.back().texts;
    }
    return pages;
}

// `m` without the pixels that `away` has.
Mask Without(Mask m, const Mask& away) {
    for (size_t i = 0; i < m.ink.size(); ++i)
        if (away.ink[i]) m.ink[i] = 0;
    return m;
}

// An empty mask of a side's size.
Mask EmptyMask(const Image& side) {
    return Mask{side.w, side.h, std::vector<unsigned char>(size_t(side.w) * side.h)};
}

// Adds `from`'s ink, its corner at (x, y) of `to`, inside `clip` only.
void AddInk(Mask* to, const Mask& from, int x, int y, const RECT& clip) {
    for (int v = 0; v < from.h; ++v)
        for (int u = 0; u < from.w; ++u) {
            const int X = x + u, Y = y + v;
            if (!from.at(u, v) || X < std::max<LONG>(clip.left, 0) ||
                Y < std::max<LONG>(clip.top, 0) || X >= std::min<LONG>(clip.right, to->w) ||
                Y >= std::min<LONG>(clip.bottom, to->h))
                continue;
            to->ink[size_t(Y) * to->w + X] = 1;
        }
}

// A whole-page metafile written by our GDI on A4: blank, or with its upper
// half painted white (a page whose paint hides what lies under it).
std::vector<uint8_t> FixturePage(bool whiteUpperHalf) {
    const RECT frame{0, 0, 21000, 29700};
    HDC rec = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    EXPECT_NE(rec, nullptr);
    if (!rec) return {};
    if (whiteUpperHalf) {
        // The frame in the reference device's units.
        const int w =
            MulDiv(frame.right, GetDeviceCaps(rec, HORZRES), GetDeviceCaps(rec, HORZSIZE) * 100);
        const int h =
            MulDiv(frame.bottom, GetDeviceCaps(rec, VERTRES), GetDeviceCaps(rec, VERTSIZE) * 100);
        const RECT upper{0, 0, w, h / 2};
        FillRect(rec, &upper, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    return tooltest::EndRecording(rec);
}

// The watermark as our GDI draws it in a memory DC of the printable area:
// the same LOGFONT drvprint asks for (Arial, the size in points at the area's
// resolution, the
// angle as escapement and orientation), black, the text's middle on the
// area's centre moved by the offset in percent of the area.
Mask WatermarkInk(const drvprint::PrintableArea& area, const char* text, int size, int angle,
                  int offsetX, int offsetY) {
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{
        sizeof(BITMAPINFOHEADER), area.width, -area.height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    const size_t stride = (size_t(area.width) * 3 + 3) & ~size_t{3};
    if (bits) std::memset(bits, 0xFF, stride * area.height);
    LOGFONTA lf{};
    lf.lfHeight = -MulDiv(size, area.dpiY, 72);
    lf.lfEscapement = lf.lfOrientation = angle * 10;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::strcpy(lf.lfFaceName, "Arial");
    HFONT font = CreateFontIndirectA(&lf);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    const int n = static_cast<int>(std::strlen(text));
    SIZE e{};
    GetTextExtentPoint32A(dc, text, n, &e);
    const double a = angle * 3.141592654 / 180;
    const int cx = area.width / 2 + offsetX * area.width / 100;
    const int cy = area.height / 2 + offsetY * area.height / 100;
    SetTextAlign(dc, TA_BOTTOM | TA_CENTER);
    TextOutA(dc, cx + static_cast<int>(std::trunc(e.cy * std::sin(a) * 0.5)),
             cy + static_cast<int>(std::trunc(e.cy * std::cos(a) * 0.5)), text, n);
    Mask m{area.width, area.height, std::vector<unsigned char>(size_t(area.width) * area.height)};
    const auto* p = static_cast<const uint8_t*>(bits);
    for (int y = 0; p && y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const uint8_t* px = p + y * stride + 3 * size_t(x);
            m.ink[size_t(y) * area.width + x] = std::min({px[0], px[1], px[2]}) < 200;
        }
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(font);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return m;
}

class EffectPictures : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch_ = new tooltest::Scratch("drvprint-effect-pictures");
        for (bool white : {false, true}) {
            const fs::path file = scratch_->dir / (white ? "white_upper_half.emf" : "blank.emf");
            const std::vector<uint8_t> bytes = FixturePage(white);
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
    }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
        references_.clear();
        overlays_.clear();
    }
    void SetUp() override {
        if (!tooltest::DriverFolderHolds(
                {"LX3020.SPC", "LX4535.SPC", "LXC4530.SPC", "R4KTGC36.so", "R4KTEMA6.so"}))
            GTEST_SKIP() << "sample models or the driver not built";
    }

    static fs::path Sample(const char* name) { return kSamples / (std::string(name) + ".emf"); }
    static fs::path BlankPage() { return scratch_->dir / "blank.emf"; }
    static fs::path WhiteUpperHalf() { return scratch_->dir / "white_upper_half.emf"; }

    // emfrender's picture of a page at `dpi`, made once, as an ink mask.
    static const Mask& Reference(const fs::path& emf, int dpi) {
        const std::string key = emf.stem().string() + "@" + std::to_string(dpi);
        auto [it, fresh] = references_.try_emplace(key);
        if (fresh) {
            const fs::path png = scratch_->dir / (key + ".png");
            const tooltest::Run r =
                RunTool(EMFRENDER_EXE, {"--dpi", std::to_string(dpi), emf.string(), png.string()});
            EXPECT_EQ(r.code, 0) << r.err;
            Image img;
            EXPECT_TRUE(tooltest::ReadPng(png.string(), &img)) << png;
            it->second = tooltest::InkOf(img, 0, 0, img.w, img.h);
        }
        return it->second;
    }

    // Where drvprint places a page on the printable area of `area`.
    static RECT PlaceOf(const fs::path& emf, const drvprint::PrintableArea& area) {
        const std::vector<uint8_t> bytes = tooltest::ReadBytes(emf);
        HENHMETAFILE h = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
        ENHMETAHEADER header{};
        EXPECT_TRUE(h && GetEnhMetaFileHeader(h, sizeof header, &header));
        if (h) DeleteEnhMetaFile(h);
        return drvprint::PagePlace(header.rclFrame, area.dpiX, area.dpiY, area.offsetX,
                                   area.offsetY);
    }

    // Adds the ink of a page placed on `area` as drvprint places it, moved
    // by (dx, dy), inside `clip`.
    static void AddPage(Mask* to, const fs::path& emf, const drvprint::PrintableArea& area,
                        const RECT& clip, int dx = 0, int dy = 0) {
        const RECT place = PlaceOf(emf, area);
        AddInk(to, Reference(emf, area.dpiX), place.left + dx, place.top + dy, clip);
    }

    // Prints `pages` with `args` and reads back every side; `stream` gets the
    // printer stream's path.
    static std::vector<Image> PrintSides(const Printer& p, const std::string& paper,
                                         const std::vector<std::string>& args,
                                         const std::vector<fs::path>& pages,
                                         fs::path* stream = nullptr) {
        const fs::path dir = scratch_->dir / (std::string(p.model) + "-" + std::to_string(++jobs_));
        if (stream) *stream = dir / "job.prn";
        fs::create_directories(dir / "sides");
        const drvprint::PrintableArea area = Printable(p, paper);
        std::vector<std::string> all = {"--model",      p.model,
                                        "--mode",       p.raster ? "raster" : "vector",
                                        "--resolution", std::to_string(p.dpi),
                                        "--paper",      paper,
                                        "-o",           (dir / "job.prn").string()};
        all.insert(all.end(), args.begin(), args.end());
        for (const fs::path& page : pages) all.push_back(page.string());
        const tooltest::Run printed = RunTool(DRVPRINT_EXE, all);
        EXPECT_EQ(printed.code, 0) << printed.err;
        const tooltest::Run read =
            p.raster
                ? RunTool(DRVINSPECT_EXE,
                          {"--png", (dir / "sides").string(), (dir / "job.prn").string()})
                : RunTool(PXLRENDER_EXE,
                          {"--page", std::to_string(area.width) + "x" + std::to_string(area.height),
                           (dir / "job.prn").string(), (dir / "sides").string()});
        EXPECT_EQ(read.code, 0) << read.out << read.err;
        std::vector<Image> rendered;
        for (int n = 1;; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "page-%03d.png", n);
            Image img;
            if (!tooltest::ReadPng((dir / "sides" / name).string(), &img)) break;
            rendered.push_back(std::move(img));
        }
        if (p.raster) return rendered;
        // The renderer draws every side, one without a body (a blank cover)
        // white, unless the job asks the printer to skip blank pages: then
        // such a side is an empty image here.
        const std::vector<uint8_t> job = tooltest::ReadBytes(dir / "job.prn");
        const std::vector<bool> bodies = PagesWithBodies(job);
        if (!SkipsBlankPages(job)) {
            EXPECT_EQ(rendered.size(), bodies.size()) << "a picture for every side";
            return rendered;
        }
        std::vector<Image> sides;
        size_t next = 0;
        for (bool body : bodies) {
            sides.emplace_back();
            if (body && next < rendered.size()) sides.back() = std::move(rendered[next++]);
        }
        EXPECT_EQ(next, rendered.size()) << "a picture for every page with a body";
        return sides;
    }

    // The overlay file made from the letter page on the model, once. (The
    // line-art page's gray fills print as halftone dots on the mono raster
    // model, which ink within 2 pixels of a solid gray cannot score.)
    static const fs::path& LetterOverlay(const Printer& p) {
        auto [it, fresh] = overlays_.try_emplace(p.model);
        if (fresh) {
            const fs::path dir = scratch_->dir / (std::string(p.model) + "-overlay");
            fs::create_directories(dir);
            it->second = dir / "Logo.POL";
            const tooltest::Run made =
                RunTool(DRVPRINT_EXE,
                        {"--model", p.model, "--mode", p.raster ? "raster" : "vector",
                         "--resolution", std::to_string(p.dpi), "--paper", "A4", "--make-overlay",
                         "Logo", "-o", it->second.string(), Sample("inkscape_letter").string()});
            EXPECT_EQ(made.code, 0) << made.err;
            EXPECT_GT(fs::exists(it->second) ? fs::file_size(it->second) : 0, 288u);
        }
        return it->second;
    }

    // Scores a side against the ink it should show.
    static void Compare(const Image& side, const Mask& expected) {
        const Mask ours = tooltest::InkOf(side, 0, 0, side.w, side.h);
        const tooltest::InkScore s = tooltest::InkWithin(ours, expected);
        std::printf("%s: recall %.4f precision %.4f (%zu reference pixels)\n",
                    ::testing::UnitTest::GetInstance()->current_test_info()->name(), s.recall,
                    s.precision, s.reference);
        EXPECT_GT(s.reference, 1000u) << "the reference has ink";
        EXPECT_GE(s.recall, 0.97);
        EXPECT_GE(s.precision, 0.97);
    }

    static inline tooltest::Scratch* scratch_ = nullptr;
    static inline std::map<std::string, Mask> references_;
    static inline std::map<std::string, fs::path> overlays_;
    static inline int jobs_ = 0;
};

constexpr RECT kEverywhere{-100000, -100000, 100000, 100000};

// A metafile's picture on a white DIB of w x h, 24 bits a pixel.
std::vector<uint8_t> Played(const uint8_t* emf, size_t size, int w, int h) {
    HENHMETAFILE m = SetEnhMetaFileBits(static_cast<UINT>(size), emf);
    EXPECT_NE(m, nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, w, h, WHITENESS);
    const RECT all{0, 0, w, h};
    if (m) PlayEnhMetaFile(dc, m, &all);
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t{3};
    std::vector<uint8_t> out(static_cast<const uint8_t*>(bits),
                             static_cast<const uint8_t*>(bits) + stride * h);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    if (m) DeleteEnhMetaFile(m);
    return out;
}

// The overlay made from an A4 portrait page (the test sandbox is Vista):
// its header, and a metafile that plays as the page file the same page
// leaves in a recorded job.
TEST_F(EffectPictures, OverlayFileOfAnA4PageHoldsItsPageFile) {
    const std::vector<uint8_t> pol = tooltest::ReadBytes(LetterOverlay(kRasterModel));
    ASSERT_GT(pol.size(), 288u);
    OverlayFileHeader h{};
    std::memcpy(&h, pol.data(), sizeof h);
    EXPECT_EQ(std::string(h.signature, 4), "VQRD");
    EXPECT_EQ(h.headerSize, 288u);
    EXPECT_EQ(h.formatVersion, 2u);
    EXPECT_EQ(h.one, 1u);
    EXPECT_EQ(h.writerData, 0x80060000u) << "Vista, the NT platform";
    EXPECT_EQ(h.paperSize, 9) << "A4";
    EXPECT_EQ(h.paperWidth, 0);
    EXPECT_EQ(h.paperLength, 0);
    EXPECT_EQ(h.orientation, DMORIENT_PORTRAIT);
    EXPECT_EQ(std::count(std::begin(h.reserved), std::end(h.reserved), 0), 256);
    ASSERT_EQ(h.metafileBytes, pol.size() - 288);
    EXPECT_TRUE(uispec::IsListedOverlayHeader(pol.data(), pol.size())) << "the UI lists it";
    HENHMETAFILE m = SetEnhMetaFileBits(h.metafileBytes, pol.data() + 288);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetEnhMetaFileBits(m, 0, nullptr), h.metafileBytes);
    DeleteEnhMetaFile(m);

    // The same page recorded two to a sheet, its set kept (the letter page
    // has no filled rectangles, which a reduced page's recording outlines).
    const fs::path set = scratch_->dir / "letter-set";
    const tooltest::Run recorded =
        RunTool(DRVPRINT_EXE, {"--model", kRasterModel.model, "--mode", "raster", "--resolution",
                               std::to_string(kRasterModel.dpi), "--paper", "A4", "--nup", "2",
                               "--spool-set", set.string(), Sample("inkscape_letter").string()});
    ASSERT_EQ(recorded.code, 0) << recorded.err;
    std::vector<uint8_t> page;
    for (const auto& e : fs::recursive_directory_iterator(set))
        if (e.path().filename() == "EMF00001.DAT") page = tooltest::ReadBytes(e.path());
    ASSERT_FALSE(page.empty()) << "the set's first page file";
    const drvprint::PrintableArea a4 = Printable(kRasterModel, "A4");
    const int w = a4.width / 2, hh = a4.height / 2;
    EXPECT_TRUE(Played(pol.data() + 288, h.metafileBytes, w, hh) ==
                Played(page.data(), page.size(), w, hh))
        << "the overlay plays pixel-equal to the page file";
}

// An overlay made from the letter page, printed with the text page and
// under and over a page whose upper half is painted white: in the back it
// is hidden where the page paints, in front it shows whole.
TEST_F(EffectPictures, OverlayUnderAndOverThePagesInk) {
    for (const Printer& p : {kRasterModel, kVectorModel}) {
        SCOPED_TRACE(p.model);
        const drvprint::PrintableArea a4 = Printable(p, "A4");
        const fs::path logo = LetterOverlay(p);
        const fs::path letter = Sample("inkscape_letter"), text = Sample("inkscape_text");
        const RECT white = PlaceOf(WhiteUpperHalf(), a4);
        // Below the white half, a pixel past its edge for the rounding.
        const RECT below{-100000, (white.top + white.bottom) / 2 + 1, 100000, 100000};
        struct Case {
            const char* label;
            std::vector<std::string> args;
            std::vector<fs::path> pages;
            // Per side: where the overlay's ink shows, and the page's sample
            // (empty: none with ink).
            std::vector<std::pair<RECT, fs::path>> sides;
        } cases[] = {
            {"in the back",
             {"--overlay", logo.string()},
             {text, WhiteUpperHalf()},
             {{kEverywhere, text}, {below, {}}}},
            {"in front",
             {"--overlay", logo.string(), "--overlay-layer", "front"},
             {WhiteUpperHalf()},
             {{kEverywhere, {}}}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            const std::vector<Image> sides = PrintSides(p, "A4", c.args, c.pages);
            ASSERT_EQ(sides.size(), c.sides.size());
            for (size_t s = 0; s < sides.size(); ++s) {
                SCOPED_TRACE("side " + std::to_string(s + 1));
                Mask expected = EmptyMask(sides[s]);
                AddPage(&expected, letter, a4, c.sides[s].first);
                if (!c.sides[s].second.empty())
                    AddPage(&expected, c.sides[s].second, a4, kEverywhere);
                Compare(sides[s], expected);
            }
        }
    }
}

// A watermark on a blank page, against the same text drawn by our GDI; in
// the back of a page whose upper half is painted white it shows only below
// that half, in front of it whole.
TEST_F(EffectPictures, WatermarkAsOurGdiDrawsIt) {
    struct Case {
        const char* label;
        const char* text;
        int size, angle, x, y;
        bool front, whitePage;
    } cases[] = {
        {"the editor's size and angle", "DRAFT", 36, 45, 0, 0, false, false},
        {"level, larger, moved", "CONFIDENTIAL", 60, 0, -20, 30, false, false},
        {"the largest size the sheet offers", "DRAFT", 500, 45, 0, 0, false, false},
        {"in the back of white paint", "DRAFT", 36, 45, 0, 0, false, true},
        {"in front of white paint", "DRAFT", 36, 45, 0, 0, true, true},
    };
    for (const Printer& p : {kRasterModel, kVectorModel}) {
        SCOPED_TRACE(p.model);
        const drvprint::PrintableArea a4 = Printable(p, "A4");
        const RECT white = PlaceOf(WhiteUpperHalf(), a4);
        for (const Case& c : cases) {
            // The layers are the replay's, whatever the page mode: shown on
            // the raster model.
            if (c.whitePage && !p.raster) continue;
            SCOPED_TRACE(c.label);
            std::vector<std::string> args = {
                "--watermark",        c.text,
                "--watermark-size",   std::to_string(c.size),
                "--watermark-angle",  std::to_string(c.angle),
                "--watermark-offset", std::to_string(c.x) + "," + std::to_string(c.y),
                "--watermark-color",  "000000"};
            if (c.front) args.insert(args.end(), {"--watermark-layer", "front"});
            const std::vector<Image> sides =
                PrintSides(p, "A4", args, {c.whitePage ? WhiteUpperHalf() : BlankPage()});
            ASSERT_EQ(sides.size(), 1u);
            Mask expected = EmptyMask(sides[0]);
            // Below the white half, a pixel past its edge for the rounding.
            const RECT shown =
                c.whitePage && !c.front
                    ? RECT{-100000, (white.top + white.bottom) / 2 + 1, 100000, 100000}
                    : kEverywhere;
            AddInk(&expected, WatermarkInk(a4, c.text, c.size, c.angle, c.x, c.y), 0, 0, shown);
            Compare(sides[0], expected);
        }
    }
}

// Three pages, two copies the driver makes, a blank front cover: each copy
// starts with a blank side, printed without ink, then its pages in order.
TEST_F(EffectPictures, BlankFrontCoverBeforeEachCopy) {
    const fs::path letter = Sample("inkscape_letter");
    const drvprint::PrintableArea a4 = Printable(kVectorModel, "A4");
    const std::vector<Image> sides = PrintSides(
        kVectorModel, "A4",
        {"--copies", "2", "--collate", "--copies-by", "driver", "--front-cover", "blank"},
        {letter, letter, letter});
    const std::vector<fs::path> want = {{}, letter, letter, letter, {}, letter, letter, letter};
    ASSERT_EQ(sides.size(), want.size());
    for (size_t s = 0; s < sides.size(); ++s) {
        SCOPED_TRACE("side " + std::to_string(s + 1));
        if (want[s].empty()) {
            EXPECT_GT(sides[s].w, 0) << "a blank side is printed";
            const Mask ink = tooltest::InkOf(sides[s], 0, 0, sides[s].w, sides[s].h);
            EXPECT_EQ(std::count(ink.ink.begin(), ink.ink.end(), 1), 0) << "without ink";
            continue;
        }
        Mask expected = EmptyMask(sides[s]);
        AddPage(&expected, want[s], a4, kEverywhere);
        Compare(sides[s], expected);
    }
}

// `from` resized to w x h, each target pixel taking its nearest source pixel.
Mask Resized(const Mask& from, int w, int h) {
    Mask out{w, h, std::vector<unsigned char>(size_t(w) * h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.ink[size_t(y) * w + x] =
                from.at(int(int64_t(x) * from.w / w), int(int64_t(y) * from.h / h));
    return out;
}

// An A4 overlay printed with a (blank) Letter page. The raster model lays it
// at its own size from the cell's corner, clipped to the cell, and the
// colour model at its own size over the printable sheet; the vector model
// stretches it to the cell, so that the rule under the heading is a wide pen
// under a transform the printer cannot stroke (it once printed as the line's
// whole padded box).
TEST_F(EffectPictures, AnA4OverlayOnALetterPage) {
    for (const Printer& p : {kRasterModel, kVectorModel, kColourModel}) {
        SCOPED_TRACE(p.model);
        const drvprint::PrintableArea a4 = Printable(p, "A4"), letter = Printable(p, "Letter");
        const std::vector<Image> sides =
            PrintSides(p, "Letter", {"--overlay", LetterOverlay(p).string()}, {BlankPage()});
        ASSERT_EQ(sides.size(), 1u);
        Mask expected = EmptyMask(sides[0]);
        const RECT cell{0, 0, letter.width, letter.height};
        if (p.raster || std::string(p.model) == kColourModel.model) {
            // The overlay's page as it lay on A4's printable area.
            AddPage(&expected, Sample("inkscape_letter"), a4, cell);
        } else {
            // The overlay's page as it lay on A4's printable area, stretched
            // to Letter's.
            Mask onA4{a4.width, a4.height,
                      std::vector<unsigned char>(size_t(a4.width) * a4.height)};
            AddPage(&onA4, Sample("inkscape_letter"), a4, RECT{0, 0, a4.width, a4.height});
            AddInk(&expected, Resized(onA4, letter.width, letter.height), 0, 0, cell);
        }
        Compare(sides[0], expected);
    }
}

// A form made from a three-page job (the shapes, then two text pages) holds
// its first page only; a three-page text job printed with it shows every
// page's own text, with the form on the pages chosen, on each model and page
// mode. Text is scored away from the form's ink (3 pixels round it), the form
// away from the text's, each by its recall (a side without the form has
// almost none of its ink); the vector pages also carry their fonts and text.
TEST_F(EffectPictures, EveryPageOfAJobWithAnOverlayKeepsItsText) {
    const Printer printers[] = {
        {"LX4535", true, 300},  {"LX4535", false, 300},  {"LX3020", false, 300},
        {"LXC4530", true, 300}, {"LXC4530", false, 300},
    };
    const fs::path shapes = Sample("inkscape_shapes"), text = Sample("inkscape_text"),
                   office = Sample("libreoffice_text");
    const std::vector<fs::path> pages = {text, text, office};
    struct Case {
        const char* label;
        std::vector<std::string> args;  // after --overlay FORM
        std::vector<bool> form;         // per side
    } cases[] = {
        {"the form on every page", {}, {true, true, true}},
        {"the form on the first page only", {"--overlay-pages", "first"}, {true, false, false}},
    };
    for (const Printer& p : printers) {
        SCOPED_TRACE(std::string(p.model) + (p.raster ? " raster" : " vector"));
        const drvprint::PrintableArea a4 = Printable(p, "A4");
        const fs::path dir =
            scratch_->dir / (std::string(p.model) + (p.raster ? "-raster" : "-vector") + "-form");
        fs::create_directories(dir);
        auto make = [&](const std::string& file, const std::vector<fs::path>& from) {
            std::vector<std::string> args = {"--model", p.model, "--mode",
                                             p.raster ? "raster" : "vector"};
            args.insert(args.end(), {"--resolution", std::to_string(p.dpi), "--paper", "A4"});
            args.insert(args.end(), {"--make-overlay", "Form", "-o", (dir / file).string()});
            for (const fs::path& page : from) args.push_back(page.string());
            const tooltest::Run made = RunTool(DRVPRINT_EXE, args);
            EXPECT_EQ(made.code, 0) << made.err;
            return tooltest::ReadBytes(dir / file);
        };
        const std::vector<uint8_t> alone = make("Alone.POL", {shapes});
        const std::vector<uint8_t> form = make("Form.POL", {shapes, text, office});
        ASSERT_GT(alone.size(), 288u);
        ASSERT_GT(form.size(), 288u);
        EXPECT_TRUE(Played(form.data() + 288, form.size() - 288, a4.width / 4, a4.height / 4) ==
                    Played(alone.data() + 288, alone.size() - 288, a4.width / 4, a4.height / 4))
            << "the form made from three pages holds the first only";

        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            std::vector<std::string> args = {"--overlay", (dir / "Form.POL").string()};
            args.insert(args.end(), c.args.begin(), c.args.end());
            fs::path stream;
            const std::vector<Image> sides = PrintSides(p, "A4", args, pages, &stream);
            ASSERT_EQ(sides.size(), pages.size());
            for (size_t s = 0; s < sides.size(); ++s) {
                SCOPED_TRACE("side " + std::to_string(s + 1));
                const Mask ours = tooltest::InkOf(sides[s], 0, 0, sides[s].w, sides[s].h);
                Mask textInk = EmptyMask(sides[s]), formInk = EmptyMask(sides[s]);
                AddPage(&textInk, pages[s], a4, kEverywhere);
                AddPage(&formInk, shapes, a4, kEverywhere);
                const Mask nearForm = tooltest::Dilate(formInk, 3);
                const Mask nearText = tooltest::Dilate(textInk, 3);
                const tooltest::InkScore t =
                    tooltest::InkWithin(Without(ours, nearForm), Without(textInk, nearForm));
                const tooltest::InkScore f =
                    tooltest::InkWithin(Without(ours, nearText), Without(formInk, nearText));
                std::printf("%s %s, %s, side %zu: text recall %.4f, form recall %.4f\n", p.model,
                            p.raster ? "raster" : "vector", c.label, s + 1, t.recall, f.recall);
                EXPECT_GT(t.reference, 1000u) << "the text has ink away from the form";
                EXPECT_GE(t.recall, 0.97) << "the page's text";
                if (c.form[s])
                    EXPECT_GE(f.recall, 0.9) << "the form";
                else
                    EXPECT_LE(f.recall, 0.05) << "no form";
            }
            if (!p.raster) {
                const std::vector<PageText> ops = TextOperatorsPerPage(tooltest::ReadBytes(stream));
                ASSERT_EQ(ops.size(), pages.size());
                for (size_t s = 0; s < ops.size(); ++s) {
                    EXPECT_GT(ops[s].fonts, 0) << "SetFont on side " << s + 1;
                    EXPECT_GT(ops[s].texts, 0) << "Text on side " << s + 1;
                }
            }
        }
    }
}

// Zoom 50 on the colour model: the overlay and the watermark cover the
// whole printable sheet at their own size while the (blank) page shrinks.
TEST_F(EffectPictures, ZoomLeavesOverlayAndWatermarkWholeOnTheColourModel) {
    const drvprint::PrintableArea a4 = Printable(kColourModel, "A4");
    const std::vector<Image> sides =
        PrintSides(kColourModel, "A4",
                   {"--zoom", "50", "--overlay", LetterOverlay(kColourModel).string(),
                    "--watermark", "DRAFT", "--watermark-color", "000000"},
                   {BlankPage()});
    ASSERT_EQ(sides.size(), 1u);
    Mask expected = EmptyMask(sides[0]);
    AddPage(&expected, Sample("inkscape_letter"), a4, kEverywhere);
    AddInk(&expected, WatermarkInk(a4, "DRAFT", 36, 45, 0, 0), 0, 0, kEverywhere);
    Compare(sides[0], expected);
}

}  // namespace effect_pictures_test
