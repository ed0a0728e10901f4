// Imposed jobs as the printer would print them: drvprint records a job, its
// replay prints it imposed, and each cell of each printed side is compared
// with emfrender's picture of the page at the cell's scale, placed at the
// cell's corner plus the page's own place on the printable area (scaled).
// Raster sides are read back with `drvinspect --png`, vector sides are
// rendered by `pxlrender`; a landscape raster side, which the driver sends
// turned a quarter, is turned back first. A page the layout turns in its
// cell (a landscape page among portrait ones) is compared with emfrender's
// picture turned the same way. Measure: the recall and precision of ink
// within 2 pixels, each at least 0.97, over the part of the cell that the
// page's frame covers; no ink in blank cells, and none outside the cells
// (borders are off). A poster tile is not clipped: what of the enlarged
// page falls on its sheet is measured.
//
// The raster model prints at 600 dpi, one job per layout; the vector model
// at 300, the lowest resolution the sample models offer, which keeps the
// program's time down. emfrender renders a page at the job's resolution x
// cell width / page printable width dpi, rounded to a whole number.
//
// A test of rendering fidelity, like the spool set's picture test: the
// sanitizer builds, whose unoptimised pixel loops make it slow, leave it out;
// the replay's code runs under them in its own tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "emfspec/layout.h"
#include "mdlspec/devmode.h"
#include "testing/ink_compare.h"
#include "testing/printable_area.h"
#include "testing/run_tool.h"
#include "testing/scratch.h"
#include "tools/drvprint/drvprint.h"
#include "winplat/testing.h"

namespace replay_pictures_test {

namespace fs = std::filesystem;
using tooltest::RunTool;

const fs::path kSamples = fs::path(DRV_SOURCE_DIR) / "samples";

// A sample model and the resolution its jobs print at.
struct Printer {
    std::string model;
    int dpi;
};

// The printable area of a paper on a model at its resolution, as the paper
// geometry the replay works with (margins on both sides alike).
emfspec::PaperGeometry Paper(const Printer& printer, const std::string& paper, short orientation,
                             drvprint::PrintableArea* area = nullptr) {
    drvprint::PrintableArea a;
    std::string why;
    EXPECT_TRUE(
        tooltest::MeasureInSandbox(printer.model, printer.dpi, paper, orientation, &a, &why))
        << why;
    if (area) *area = a;
    emfspec::PaperGeometry g;
    g.width = a.width + 2 * a.offsetX;
    g.length = a.height + 2 * a.offsetY;
    g.left = a.offsetX;
    g.top = a.offsetY;
    return g;
}

// The job's private DEVMODE fields that place cells (gutter, overlap, in
// dots of lengthResolution).
PrivateDevmode JobSettings(const drvprint::Options& o) {
    std::string why;
    const std::string file = drvprint::FindDataFile(o.model, DRV_DRIVER_DIR, &why);
    const std::vector<uint8_t> image = drvprint::ReadDataFile(file, &why);
    const std::vector<uint8_t> dm = drvprint::BuildDevmode(image, o, &why);
    // The wide DEVMODE: the private part follows its public part.
    PrivateDevmode p{};
    EXPECT_GE(dm.size(), sizeof(DEVMODEW) + sizeof p) << why;
    if (dm.size() >= sizeof(DEVMODEW) + sizeof p)
        std::memcpy(&p, dm.data() + sizeof(DEVMODEW), sizeof p);
    return p;
}

// A length of the private DEVMODE in dots of `dpi`.
int InDots(const PrivateDevmode& p, WORD length, int dpi) {
    return static_cast<int>(int64_t{length} * dpi /
                            (p.lengthResolution ? p.lengthResolution : 600));
}

// How a page of the other orientation stands in its cell: its top edge along
// the cell's left edge, along its right edge, or not turned.
enum class Turn { kLeft, kRight, kNone };

struct Cell {
    RECT rect{};  // where the page's printable area is stretched to
    int scale = 100;
    const char* sample = nullptr;           // null: a blank cell
    bool clipped = true;                    // a poster tile shows what falls on its sheet
    short orientation = DMORIENT_PORTRAIT;  // the page's own
    Turn turn = Turn::kNone;
};
using Side = std::vector<Cell>;

struct Layout {
    const char* label;
    std::vector<std::string> args;
    std::vector<const char*> pages;  // the job's samples in order
    // The sides as they should print, with the sheet's printable size.
    std::function<std::vector<Side>(const Printer&, const std::vector<const char*>&, SIZE* sheet)>
        sides;
};

SIZE SizeOf(const emfspec::PaperGeometry& g) {
    return SIZE{g.PrintableWidth(), g.PrintableHeight()};
}

Cell CellOf(const emfspec::CellResult& r, const char* sample, bool clipped = true) {
    return Cell{r.cell, r.contentScale, sample, clipped};
}

// A picture turned a quarter: its top row becomes the left column read
// upwards (turned left) or the right column read downwards (turned right).
tooltest::Image QuarterTurn(const tooltest::Image& from, bool left) {
    tooltest::Image img;
    img.w = from.h;
    img.h = from.w;
    img.rgb.resize(from.rgb.size());
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const int fx = left ? from.w - 1 - y : y, fy = left ? x : from.h - 1 - x;
            std::memcpy(&img.rgb[3 * (static_cast<size_t>(y) * img.w + x)],
                        &from.rgb[3 * (static_cast<size_t>(fy) * from.w + fx)], 3);
        }
    return img;
}

// The raster driver sends a landscape side turned a quarter clockwise (its
// first row becomes its last column); this turns the picture back.
tooltest::Image TurnedBack(const tooltest::Image& sent) {
    return QuarterTurn(sent, true);
}

// A one-sided layout with reverse order: its sides print from the last, the cells
// of each side in their own order.
Layout Reversed(Layout l, const char* label) {
    l.label = label;
    l.args.push_back("--reverse-order");
    auto sides = l.sides;
    l.sides = [sides](const Printer& printer, const std::vector<const char*>& pages, SIZE* sheet) {
        std::vector<Side> s = sides(printer, pages, sheet);
        std::reverse(s.begin(), s.end());
        return s;
    };
    return l;
}

// Pages per sheet on A4 portrait: `perSide` page numbers (1-based; 0 blank)
// per side.
std::function<std::vector<Side>(const Printer&, const std::vector<const char*>&, SIZE*)> NupSides(
    WORD n, std::vector<std::vector<int>> perSide) {
    return
        [n, perSide](const Printer& printer, const std::vector<const char*>& pages, SIZE* sheet) {
            emfspec::NupInput in;
            in.sheet = in.page = Paper(printer, "A4", DMORIENT_PORTRAIT);
            in.pagesPerSheet = n;
            *sheet = SizeOf(in.sheet);
            std::vector<Side> sides;
            for (const auto& numbers : perSide) {
                Side s;
                for (size_t i = 0; i < numbers.size(); ++i) {
                    in.cell = static_cast<int>(i) + 1;
                    s.push_back(CellOf(emfspec::NupCellGeometry(in),
                                       numbers[i] ? pages[numbers[i] - 1] : nullptr));
                }
                sides.push_back(s);
            }
            return sides;
        };
}

// The options of a job on A4, for the private settings it gets.
drvprint::Options JobOptions(const Printer& printer) {
    drvprint::Options o;
    o.model = printer.model;
    o.resolution = static_cast<short>(printer.dpi);
    o.paper = "A4";
    return o;
}

// The geometry input of a left-bound booklet of portrait A4 pages on
// landscape A4 sides, with the job's gutter; `sheet` gets the side's size.
emfspec::BookletInput A4Booklet(const Printer& printer, SIZE* sheet) {
    drvprint::Options o = JobOptions(printer);
    o.booklet = 1;
    const PrivateDevmode job = JobSettings(o);
    emfspec::BookletInput in;
    in.sheet = Paper(printer, "A4", DMORIENT_LANDSCAPE);
    in.page = Paper(printer, "A4", DMORIENT_PORTRAIT);
    in.gutter = InDots(job, job.bookletGutter, printer.dpi);
    // Both sample models' booklet flags leave the 4 % margin on.
    in.reduce = true;
    *sheet = SizeOf(in.sheet);
    return in;
}

// A left-bound booklet of A4 pages: two cells per landscape side, `perSide`
// page numbers (1-based; above the job's pages blank) per side.
std::function<std::vector<Side>(const Printer&, const std::vector<const char*>&, SIZE*)>
BookletSides(std::vector<std::vector<int>> perSide) {
    return [perSide](const Printer& printer, const std::vector<const char*>& pages, SIZE* sheet) {
        emfspec::BookletInput in = A4Booklet(printer, sheet);
        std::vector<Side> sides;
        for (const std::vector<int>& numbers : perSide) {
            Side s;
            for (in.cell = 1; in.cell <= 2; ++in.cell) {
                const size_t n = static_cast<size_t>(numbers[in.cell - 1]);
                s.push_back(CellOf(emfspec::BookletCellGeometry(in),
                                   n <= pages.size() ? pages[n - 1] : nullptr));
            }
            sides.push_back(s);
        }
        return sides;
    };
}

class ReplayPictures : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { scratch_ = new tooltest::Scratch("drvprint-replay-pictures"); }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
        references_.clear();
    }
    void SetUp() override {
        if (!tooltest::DriverFolderHolds(
                {"LX3020.SPC", "LX4535.SPC", "R4KTGC36.so", "R4KTEMA6.so"}))
            GTEST_SKIP() << "sample models or the driver not built";
    }

    // emfrender's picture of a sample at `dpi`, turned as a page stands in
    // its cell, made once.
    static const tooltest::Image& Reference(const char* sample, int dpi, Turn turn = Turn::kNone) {
        const std::string key = std::string(sample) + "@" + std::to_string(dpi);
        if (turn != Turn::kNone) {
            const std::string turnedKey = key + (turn == Turn::kLeft ? " left" : " right");
            if (auto it = references_.find(turnedKey); it != references_.end()) return it->second;
            tooltest::Image turned = QuarterTurn(Reference(sample, dpi), turn == Turn::kLeft);
            return references_.emplace(turnedKey, std::move(turned)).first->second;
        }
        auto [it, fresh] = references_.try_emplace(key);
        if (fresh) {
            const fs::path png = scratch_->dir / (key + ".png");
            const tooltest::Run r =
                RunTool(EMFRENDER_EXE,
                        {"--dpi", std::to_string(dpi),
                         (kSamples / (std::string(sample) + ".emf")).string(), png.string()});
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_TRUE(tooltest::ReadPng(png.string(), &it->second)) << png;
        }
        return it->second;
    }

    // The sample's place on the page's printable area at `dpi`.
    static RECT PlaceOf(const char* sample, const drvprint::PrintableArea& page, int dpi) {
        const std::vector<uint8_t> bytes =
            tooltest::ReadBytes(kSamples / (std::string(sample) + ".emf"));
        HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
        ENHMETAHEADER h{};
        EXPECT_TRUE(emf && GetEnhMetaFileHeader(emf, sizeof h, &h));
        if (emf) DeleteEnhMetaFile(emf);
        return drvprint::PagePlace(h.rclFrame, dpi, dpi, page.offsetX, page.offsetY);
    }

    // Prints the layout on the model and reads back every side.
    static std::vector<tooltest::Image> PrintSides(const Printer& printer, bool raster,
                                                   const Layout& l, SIZE sheet) {
        const fs::path dir = scratch_->dir / (printer.model + "-" + std::to_string(++jobs_));
        fs::create_directories(dir);
        std::vector<std::string> args = {"--model",      printer.model,
                                         "--mode",       raster ? "raster" : "vector",
                                         "--resolution", std::to_string(printer.dpi),
                                         "--paper",      "A4",
                                         "-o",           (dir / "job.prn").string()};
        args.insert(args.end(), l.args.begin(), l.args.end());
        for (const char* p : l.pages)
            args.push_back((kSamples / (std::string(p) + ".emf")).string());
        const tooltest::Run printed = RunTool(DRVPRINT_EXE, args);
        EXPECT_EQ(printed.code, 0) << printed.err;
        fs::create_directories(dir / "pages");
        const tooltest::Run read =
            raster ? RunTool(DRVINSPECT_EXE,
                             {"--png", (dir / "pages").string(), (dir / "job.prn").string()})
                   : RunTool(PXLRENDER_EXE,
                             {"--page", std::to_string(sheet.cx) + "x" + std::to_string(sheet.cy),
                              (dir / "job.prn").string(), (dir / "pages").string()});
        EXPECT_EQ(read.code, 0) << read.out << read.err;
        std::vector<tooltest::Image> sides;
        for (int n = 1;; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "page-%03d.png", n);
            tooltest::Image img;
            if (!tooltest::ReadPng((dir / "pages" / name).string(), &img)) break;
            sides.push_back(raster && sheet.cx > sheet.cy ? TurnedBack(img) : std::move(img));
        }
        return sides;
    }

    static void Check(const Printer& printer, bool raster, const Layout& l) {
        const std::string& model = printer.model;
        const int jobDpi = printer.dpi;
        SCOPED_TRACE(model + " at " + std::to_string(jobDpi) + " dpi, " + l.label);
        SIZE sheet{};
        const std::vector<Side> want = l.sides(printer, l.pages, &sheet);
        drvprint::PrintableArea portrait, landscape;
        Paper(printer, "A4", DMORIENT_PORTRAIT, &portrait);
        Paper(printer, "A4", DMORIENT_LANDSCAPE, &landscape);
        const std::vector<tooltest::Image> got = PrintSides(printer, raster, l, sheet);
        ASSERT_EQ(got.size(), want.size()) << "sides printed";
        for (size_t s = 0; s < want.size(); ++s) {
            SCOPED_TRACE("side " + std::to_string(s + 1));
            const tooltest::Image& side = got[s];
            // Raster page images are cut to whole words of 32 pixels.
            EXPECT_LE(side.w, sheet.cx);
            EXPECT_GT(side.w, sheet.cx - 32);
            EXPECT_LE(side.h, sheet.cy);
            EXPECT_GT(side.h, sheet.cy - 32);
            tooltest::Mask outside = tooltest::InkOf(side, 0, 0, side.w, side.h);
            for (size_t c = 0; c < want[s].size(); ++c) {
                const Cell& cell = want[s][c];
                SCOPED_TRACE("cell " + std::to_string(c + 1));
                // What of the cell lies on the sheet.
                const RECT r{std::max<LONG>(cell.rect.left, 0), std::max<LONG>(cell.rect.top, 0),
                             std::min<LONG>(cell.rect.right, side.w),
                             std::min<LONG>(cell.rect.bottom, side.h)};
                ASSERT_TRUE(r.right > r.left && r.bottom > r.top);
                const int w = r.right - r.left, h = r.bottom - r.top;
                tooltest::Mask ours = tooltest::InkOf(side, r.left, r.top, w, h);
                tooltest::Exclude(&outside, &outside, r.left, r.top, r.right, r.bottom);
                if (!cell.sample) {
                    EXPECT_EQ(std::count(ours.ink.begin(), ours.ink.end(), 1), 0) << "blank cell";
                    continue;
                }
                // The page's printable area is stretched to the cell: its
                // scale is the cell's width over the page's (the cell's
                // height for a turned page). emfrender takes whole dpi, so a
                // scale that is not (a fit to paper) is rendered at the
                // nearest and its rounding spread evenly around the cell's
                // middle.
                const drvprint::PrintableArea& page =
                    cell.orientation == DMORIENT_LANDSCAPE ? landscape : portrait;
                const int cw = cell.rect.right - cell.rect.left;
                const int ch = cell.rect.bottom - cell.rect.top;
                // The cell's size across and down the page as it stands.
                const bool turned = cell.turn != Turn::kNone;
                const int aw = turned ? ch : cw, ah = turned ? cw : ch;
                const int dpi = static_cast<int>(
                    std::lround(double(jobDpi) * aw / std::max<LONG>(page.width, 1)));
                const double scale = double(dpi) / jobDpi;
                const tooltest::Image& upright = Reference(cell.sample, dpi);
                const tooltest::Image& ref = Reference(cell.sample, dpi, cell.turn);
                const RECT place = PlaceOf(cell.sample, page, jobDpi);
                // The picture's corner on the page as it stands in the cell.
                const int px = static_cast<int>(
                    std::lround(place.left * scale + (aw - page.width * scale) / 2));
                const int py = static_cast<int>(
                    std::lround(place.top * scale + (ah - page.height * scale) / 2));
                // Turned left, the page's top-left corner is the cell's
                // bottom-left one; turned right, its top-right one.
                int x = cell.rect.left + px, y = cell.rect.top + py;
                if (cell.turn == Turn::kLeft)
                    x = cell.rect.left + py, y = cell.rect.bottom - px - upright.w;
                else if (cell.turn == Turn::kRight)
                    x = cell.rect.right - py - upright.h, y = cell.rect.top + px;
                tooltest::Mask theirs = tooltest::InkOf(ref, r.left - x, r.top - y, w, h);
                // emfrender draws the page's frame only: what the page draws
                // beyond it (text running past a tight frame) is not scored.
                const int fl = x - r.left, ft = y - r.top;
                const int fr = fl + ref.w, fb = ft + ref.h;
                tooltest::Exclude(&ours, &theirs, 0, 0, w, ft);
                tooltest::Exclude(&ours, &theirs, 0, fb, w, h);
                tooltest::Exclude(&ours, &theirs, 0, ft, fl, fb);
                tooltest::Exclude(&ours, &theirs, fr, ft, w, fb);
                const tooltest::InkScore score = tooltest::InkWithin(ours, theirs);
                std::printf("%s %s side %zu cell %zu (%s at %d %%): recall %.4f precision %.4f\n",
                            model.c_str(), l.label, s + 1, c + 1, cell.sample, cell.scale,
                            score.recall, score.precision);
                EXPECT_GT(score.reference, 1000u) << "the page has ink in the cell";
                EXPECT_GE(score.recall, 0.97);
                EXPECT_GE(score.precision, 0.97);
                if (std::min(score.recall, score.precision) < 0.97) {
                    // For the study of a failure: the shift that would match
                    // best, over a window at the middle of the cell (the
                    // whole cell would take minutes).
                    const int sw = std::min(w, 400), sh = std::min(h, 400);
                    const int ox = (w - sw) / 2, oy = (h - sh) / 2;
                    const tooltest::Mask mine =
                        tooltest::InkOf(side, r.left + ox, r.top + oy, sw, sh);
                    double best = 0;
                    int bx = 0, by = 0;
                    for (int dy = -40; dy <= 40; dy += 2)
                        for (int dx = -40; dx <= 40; dx += 2) {
                            const tooltest::Mask t = tooltest::InkOf(ref, r.left + ox - x - dx,
                                                                     r.top + oy - y - dy, sw, sh);
                            size_t hit = 0;
                            for (size_t i = 0; i < t.ink.size(); ++i)
                                hit += t.ink[i] && mine.ink[i];
                            if (double(hit) > best) best = double(hit), bx = dx, by = dy;
                        }
                    ADD_FAILURE() << "the best match is shifted by " << bx << ", " << by;
                }
            }
            const size_t stray = std::count(outside.ink.begin(), outside.ink.end(), 1);
            EXPECT_EQ(stray, 0u) << "ink outside the cells";
        }
        // A page enlarged at 600 dpi renders to hundreds of megabytes, and
        // each layout wants its own scales: kept for one layout only.
        references_.clear();
    }

    static inline tooltest::Scratch* scratch_ = nullptr;
    static inline std::map<std::string, tooltest::Image> references_;
    static inline int jobs_ = 0;
};

constexpr const char* kLetter = "inkscape_letter";
constexpr const char* kLineArt = "inkscape_lineart";

// The layouts both models print, every page of them `sample`.
std::vector<Layout> CommonLayouts(const char* sample) {
    std::vector<Layout> l;
    l.push_back({"4-up, 7 pages",
                 {"--nup", "4", "--border", "off"},
                 std::vector<const char*>(7, sample),
                 NupSides(4, {{1, 2, 3, 4}, {5, 6, 7, 0}})});
    l.push_back({"zoom 50, bottom right",
                 {"--zoom", "50", "--zoom-position", "bottom-right"},
                 {sample},
                 [](const Printer& printer, const std::vector<const char*>& pages, SIZE* sheet) {
                     emfspec::ZoomInput in;
                     in.sheet = in.page = Paper(printer, "A4", DMORIENT_PORTRAIT);
                     in.zoomPercent = 50;
                     in.zoomPosition = 8;
                     *sheet = SizeOf(in.sheet);
                     return std::vector<Side>{{CellOf(emfspec::ZoomCellGeometry(in), pages[0])}};
                 }});
    // Every tile is a sheet of its own and shows what of the enlarged page
    // falls on it; neighbours overlap by the job's poster overlap.
    l.push_back({"poster 2x2",
                 {"--poster", "2x2"},
                 {sample},
                 [](const Printer& printer, const std::vector<const char*>& pages, SIZE* sheet) {
                     drvprint::Options o = JobOptions(printer);
                     o.posterColumns = o.posterRows = 2;
                     const PrivateDevmode job = JobSettings(o);
                     emfspec::PosterInput in;
                     in.sheet = in.page = Paper(printer, "A4", DMORIENT_PORTRAIT);
                     in.columns = in.rows = 2;
                     in.overlap = InDots(job, job.posterOverlap, printer.dpi);
                     EXPECT_GT(in.overlap, 0) << "the models' default overlap";
                     *sheet = SizeOf(in.sheet);
                     std::vector<Side> sides;
                     for (in.cell = 1; in.cell <= 4; ++in.cell)
                         sides.push_back(
                             {CellOf(emfspec::PosterCellGeometry(in), pages[0], false)});
                     return sides;
                 }});
    // Two pages side by side on a landscape sheet; left binding puts pages
    // 8 and 1 on the first sheet's front, 2 and 7 on its back, then 6 and 3,
    // 4 and 5.
    l.push_back({"booklet left, 8 pages",
                 {"--booklet", "left"},
                 std::vector<const char*>(8, sample),
                 BookletSides({{8, 1}, {2, 7}, {6, 3}, {4, 5}})});
    // The models' pages-per-sheet records rule reverse order out, so a
    // reversed 4-up job is refused (drvprint's own tests). Their booklets
    // take reverse order: five pages fill two sheets, the second printed
    // first, each with its front before its back (the blank cells showing
    // the order).
    l.push_back({"booklet left, 5 pages, reverse order",
                 {"--booklet", "left", "--reverse-order"},
                 std::vector<const char*>(5, sample),
                 BookletSides({{6, 3}, {4, 5}, {8, 1}, {2, 7}})});
    return l;
}

TEST_F(ReplayPictures, LetterOnTheRasterModel) {
    const Printer lx4535{"LX4535", 600};
    // The printable area every cell below is placed on.
    drvprint::PrintableArea a4;
    Paper(lx4535, "A4", DMORIENT_PORTRAIT, &a4);
    EXPECT_EQ(a4.width, 4761);
    EXPECT_EQ(a4.height, 6816);
    std::vector<Layout> layouts = CommonLayouts(kLetter);
    // The A4 page enlarged onto A3 paper.
    layouts.push_back(
        {"fit to A3",
         {"--fit-to", "A3"},
         {kLetter},
         [](const Printer& printer, const std::vector<const char*>& pages, SIZE* sheet) {
             drvprint::Options o = JobOptions(printer);
             o.fitTo = 8;  // A3
             emfspec::NupInput in;
             in.sheet = Paper(printer, "A3", DMORIENT_PORTRAIT);
             in.page = Paper(printer, "A4", DMORIENT_PORTRAIT);
             in.keepAspect = !(JobSettings(o).fitKeepAspect & 1);
             *sheet = SizeOf(in.sheet);
             const emfspec::CellResult r = emfspec::NupCellGeometry(in);
             EXPECT_GT(r.contentScale, 100);
             return std::vector<Side>{{CellOf(r, pages[0])}};
         }});
    for (const Layout& l : layouts) Check(lx4535, true, l);
}

// A landscape page among portrait ones, for each way the layout may place
// it: the job's second page is printed landscape, the first portrait, so
// the collection is portrait. Both are the text sample, whose frame fits
// either paper and whose short pages keep the job cheap.
constexpr const char* kLandscape = "inkscape_text";

struct MixedSetting {
    const char* name;  // --mixed-orientation
    Turn turn;
    const char* nupLabel;
    const char* bookletLabel;
};
constexpr MixedSetting kMixedSettings[] = {
    {"left", Turn::kLeft, "2-up, page 2 landscape turned left",
     "booklet left, page 2 landscape turned left"},
    {"right", Turn::kRight, "2-up, page 2 landscape turned right",
     "booklet left, page 2 landscape turned right"},
    {"none", Turn::kNone, "2-up, page 2 landscape not turned",
     "booklet left, page 2 landscape not turned"},
};

std::vector<Layout> MixedOrientationLayouts() {
    std::vector<Layout> l;
    for (const MixedSetting& m : kMixedSettings) {
        const Turn turn = m.turn;
        // Page 1 beside page 2 on one side.
        l.push_back(
            {m.nupLabel,
             {"--nup", "2", "--border", "off", "--mixed-orientation", m.name, "--landscape-pages",
              "2"},
             {kLandscape, kLandscape},
             [turn](const Printer& printer, const std::vector<const char*>& pages, SIZE* sheet) {
                 emfspec::NupInput in;
                 in.sheet = Paper(printer, "A4", DMORIENT_LANDSCAPE);
                 in.pagesPerSheet = 2;
                 *sheet = SizeOf(in.sheet);
                 in.page = Paper(printer, "A4", DMORIENT_PORTRAIT);
                 in.cell = 1;
                 Side side{CellOf(emfspec::NupCellGeometry(in), pages[0])};
                 in.page = Paper(printer, "A4", DMORIENT_LANDSCAPE);
                 in.turned = turn != Turn::kNone;
                 in.cell = 2;
                 Cell c = CellOf(emfspec::NupCellGeometry(in), pages[1]);
                 c.orientation = DMORIENT_LANDSCAPE;
                 c.turn = turn;
                 side.push_back(c);
                 return std::vector<Side>{side};
             }});
        // Left binding: page 1 on the front's right half, page 2 on the
        // back's left half, the other two cells blank.
        l.push_back(
            {m.bookletLabel,
             {"--booklet", "left", "--mixed-orientation", m.name, "--landscape-pages", "2"},
             {kLandscape, kLandscape},
             [turn](const Printer& printer, const std::vector<const char*>& pages, SIZE* sheet) {
                 emfspec::BookletInput in = A4Booklet(printer, sheet);
                 in.cell = 1;
                 const Cell blankLeft = CellOf(emfspec::BookletCellGeometry(in), nullptr);
                 in.cell = 2;
                 const Cell first = CellOf(emfspec::BookletCellGeometry(in), pages[0]);
                 const Cell blankRight = CellOf(emfspec::BookletCellGeometry(in), nullptr);
                 in.page = Paper(printer, "A4", DMORIENT_LANDSCAPE);
                 in.turned = turn != Turn::kNone;
                 in.cell = 1;
                 Cell second = CellOf(emfspec::BookletCellGeometry(in), pages[1]);
                 second.orientation = DMORIENT_LANDSCAPE;
                 second.turn = turn;
                 return std::vector<Side>{{blankLeft, first}, {second, blankRight}};
             }});
    }
    return l;
}

// The same layouts on the vector model, read back by the stream's reader.
// A cell whose across and down scales differ slightly (4-up, zoom 49) has
// its wide pens stroked by the engine, not the printer.
TEST_F(ReplayPictures, LetterOnTheVectorModel) {
    std::vector<Layout> layouts = CommonLayouts(kLetter);
    // Each tile is a side of its own: reversed, the tiles come from the last.
    for (const Layout& l : CommonLayouts(kLetter))
        if (std::string(l.label) == "poster 2x2")
            layouts.push_back(Reversed(l, "poster 2x2, reverse order"));
    for (const Layout& l : layouts) Check({"LX3020", 300}, false, l);
}

// A landscape page in a portrait job, turned left, turned right or not
// turned as the job asks, on pages per sheet and in a booklet.
TEST_F(ReplayPictures, MixedOrientationOnTheVectorModel) {
    for (const Layout& l : MixedOrientationLayouts()) Check({"LX3020", 300}, false, l);
}

}  // namespace replay_pictures_test
