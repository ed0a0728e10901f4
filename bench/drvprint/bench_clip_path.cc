// Pages clipped to paths, printed on LX4535 at 600 dpi on A4, each against a
// reference page printed the same way in the same run: the ordinary page
// (samples/inkscape_shapes.emf) unless a row names its own. Every page is
// written as an enhanced metafile into a temporary folder; 1 logical unit is
// 1 pixel of a 600 dpi A4 reference device.
//
// Rows, in vector and raster mode unless said:
//  - comb/2000, comb/32000 (vector): a clip of one comb polygon, teeth 4
//    pixels wide every 8 pixels rising 6,400 pixels from a spine; 32,000
//    points make 8,000 teeth that run on past the page's right edge, as a
//    large map's clip does. A black rectangle is filled through it. Goal:
//    time at most 4 x the ordinary page.
//  - slanted_comb/50, slanted_comb/1000: the comb's teeth are triangles, so
//    no two rows of the clip's region are alike. Goals: a stream of at most
//    64 KB for 50 teeth, 1 MB for 1,000 teeth.
//  - star_fills/60: 60 bars filled under a clip of a 2,000-point star
//    (winding), against the same bars under an ellipse. Goal: at most 4 x.
//  - slanted_fills/50: 50 small fills under the slanted comb of 200 teeth.
//    Goal: at most 10 x the ordinary page.
//  - selections/400: 400 page-size clip paths selected one after another,
//    then one fill. Goal: at most 10 x the ordinary page.
//  - equal_clips/400: 400 small fills, each after the same ellipse is made
//    the clip path again, against the same fills under the ellipse made
//    once: each clip made costs its outline, and the printer is sent the
//    clip once. Goals: at most 10 x, a stream of at most 64 KB.
//  - far_clip: a clip path of a rectangle reaching 300,000,000 units past
//    every side of the page, then the page filled through it. Goal: at
//    most 4 x the ordinary page.
//  - twenty_fills/1000: twenty page fills under the slanted comb of 1,000
//    teeth, against one page fill under the same comb. Goal: at most 3 x.
//  - narrowed_comb/400: a clip of 400 slanted teeth narrowed by one
//    rectangle (IntersectClipRect between SaveDC and RestoreDC), one fill
//    under it. Goal: at most 2 x the comb alone.
//  - xor_comb/400: the same comb with a second, leaning 10 pixels more,
//    combined with it by RGN_XOR, one fill under it. Goals: at most 3 x the
//    comb alone; a vector stream of at most 256 KB.
//  - xor_combs/20x1000: twenty combs of 1,000 teeth, each leaning 13 pixels
//    more than the last, combined in turn by RGN_XOR, one fill under them.
//    Goal: at most 60 x one comb alone.
//  - hatch_ellipse (vector): a hatched rectangle under an ellipse clip path.
//    Goal: a stream of at most 4 KB.
//  - sliver_cells/4: four cells, each a clip path of a 900-tooth comb
//    combined with a clip path of a 600-bar grid (AND, OR, XOR, DIFF) under
//    a world transform that makes teeth and bars finer than a dot, then one
//    fill of the cell. Goals: at most 5 x the ordinary page, at most 100 MB.
//  - rect_selections/10x8000: ten bands across the page, each made a clip
//    path and ANDed with a clip path of 8,000 teeth (the comb of comb/32000
//    drawn a sixteenth as wide, all of it on the page) between SaveDC and
//    RestoreDC, each filled, against the same fills under the comb without
//    the selections. Goal: at most 5 x.
// Every page, in both modes, has a goal of at most 300 MB of peak memory
// unless its row names a smaller one.
//
// And one row of the test interpreter (pxlrender, when it is built): the
// vector stream of a page of 816 cells, each under its own clip path (an
// ellipse or a triangle) and filled through it, against the vector stream
// of the ordinary page, each rendered by pxlrender at 600 dpi in the same
// run (the streams are printed once, before the timing). Goal: at most 4 x.
//
// Each iteration runs the reference job and the row's job one after the
// other and times each by its processor time (user and system, start-up
// included). Counters: "ratio" (row / reference) with "ratio_goal" where the
// row has one, "stream_bytes" (the row's stream) with "stream_goal",
// "peak_MB" (the row's process at its largest, from wait4) with "peak_goal",
// and "met" (1 when every goal of the row was met). The run ends with a
// table of each row against its goals.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "bench/emf_writer.h"
#include "bench/run_to_end.h"

namespace {

constexpr double kPeakGoalMB = 300;
constexpr double kPxlrenderCellsGoal = 4;
using bench::Emf;
using bench::kH;
using bench::kW;

using Points = std::vector<std::pair<int32_t, int32_t>>;

// A comb of `teeth` teeth along a spine at the bottom: upright teeth (4
// points each) or triangles (2 points each).
Points Comb(int teeth, bool slanted) {
    constexpr int32_t kLeft = 200, kTop = 300, kRoot = 6700, kBottom = 6800, kPitch = 8, kTooth = 4;
    Points pts{{kLeft, kBottom}};
    for (int t = 0; t < teeth; ++t) {
        const int32_t x = kLeft + t * kPitch;
        if (slanted) {
            pts.insert(pts.end(), {{x + kTooth, kTop}, {x + kPitch, kRoot}});
            continue;
        }
        pts.insert(pts.end(), {{x, kTop}, {x + kTooth, kTop}, {x + kTooth, kRoot}});
        if (t + 1 < teeth) pts.push_back({x + kPitch, kRoot});
    }
    pts.push_back({pts.back().first, kBottom});
    return pts;
}

// The comb clip with a black rectangle filled through it.
std::vector<uint8_t> CombPage(int points, bool slanted) {
    Points pts = Comb((points - 2) / (slanted ? 2 : 4), slanted);
    while (static_cast<int>(pts.size()) < points) pts.push_back(pts.back());
    Emf e;
    e.BeginPath();
    e.Polygon(pts);
    e.EndPath();
    e.SelectClipPath();
    e.BlackFills();
    e.Rectangle(0, 0, kW, kH);
    return e.Done();
}

std::vector<uint8_t> SlantedCombPage(int teeth) {
    return CombPage(2 * teeth + 2, true);
}

// 60 bars of a chart, each its own fill, under a clip path drawn by `clip`.
std::vector<uint8_t> BarsPage(const std::function<void(Emf&)>& clip) {
    Emf e;
    e.FillMode(2);  // WINDING
    e.BeginPath();
    clip(e);
    e.EndPath();
    e.SelectClipPath();
    e.BlackFills();
    for (int i = 0; i < 60; ++i) {
        const int32_t l = 300 + i * 72, h = 1000 + (i * 977) % 5000;
        e.Rectangle(l, 6700 - h, l + 50, 6700);
    }
    return e.Done();
}

std::vector<uint8_t> StarBarsPage() {
    return BarsPage([](Emf& e) {
        Points pts;
        constexpr int kPoints = 2000;
        for (int i = 0; i < kPoints; ++i) {
            const double a = 2 * M_PI * i / kPoints, r = i % 2 ? 1500 : 2400;
            pts.push_back({static_cast<int32_t>(std::lround(kW / 2 + r * std::cos(a))),
                           static_cast<int32_t>(std::lround(kH / 2 + r * std::sin(a)))});
        }
        e.Polygon(pts);
    });
}

std::vector<uint8_t> EllipseBarsPage() {
    return BarsPage(
        [](Emf& e) { e.Ellipse(kW / 2 - 2400, kH / 2 - 2400, kW / 2 + 2400, kH / 2 + 2400); });
}

// 50 small fills scattered under the slanted comb of 200 teeth.
std::vector<uint8_t> SlantedFillsPage() {
    Emf e;
    e.BeginPath();
    e.Polygon(Comb(200, true));
    e.EndPath();
    e.SelectClipPath();
    e.BlackFills();
    for (int i = 0; i < 50; ++i) {
        const int32_t x = 250 + (i * 331) % 1500, y = 400 + (i * 1277) % 6000;
        e.Rectangle(x, y, x + 120, y + 90);
    }
    return e.Done();
}

// 400 page-size clip paths, each selected in turn, then one fill.
std::vector<uint8_t> SelectionsPage() {
    Emf e;
    for (int i = 0; i < 400; ++i) {
        e.BeginPath();
        e.Rectangle(i % 7, i % 5, kW - i % 3, kH - i % 11);
        e.EndPath();
        e.SelectClipPath();
    }
    e.BlackFills();
    e.Rectangle(100, 100, kW - 100, kH - 100);
    return e.Done();
}

// 400 small fills under an ellipse clip path, made once or again before each.
std::vector<uint8_t> EllipseFillsPage(bool again) {
    Emf e;
    e.BlackFills();
    for (int i = 0; i < 400; ++i) {
        if (again || i == 0) {
            e.BeginPath();
            e.Ellipse(300, 300, kW - 300, kH - 300);
            e.EndPath();
            e.SelectClipPath();
        }
        const int32_t x = 250 + (i * 331) % 4300, y = 250 + (i * 1277) % 6400;
        e.Rectangle(x, y, x + 120, y + 90);
    }
    return e.Done();
}

// A clip path round the page far past its every side, the page filled through it.
std::vector<uint8_t> FarClipPage() {
    constexpr int32_t kFar = 300000000;
    Emf e;
    e.BeginPath();
    e.Polygon({{-kFar, -kFar}, {kFar, -kFar}, {kFar, kFar}, {-kFar, kFar}});
    e.EndPath();
    e.SelectClipPath();
    e.BlackFills();
    e.Rectangle(0, 0, kW, kH);
    return e.Done();
}

// `fills` page fills under the slanted comb of `teeth` teeth.
std::vector<uint8_t> FillsUnderSlantedCombPage(int teeth, int fills) {
    Emf e;
    e.BeginPath();
    e.Polygon(Comb(teeth, true));
    e.EndPath();
    e.SelectClipPath();
    e.BlackFills();
    for (int i = 0; i < fills; ++i) e.Rectangle(0, 0, kW, kH);
    return e.Done();
}

// A slanted comb whose teeth lean `lean` pixels to the right: 0 is the
// slanted comb above.
Points LeaningComb(int teeth, int32_t lean) {
    Points pts = Comb(teeth, true);
    // Every tip is at the top; the spine's corners stay.
    for (size_t i = 1; i + 1 < pts.size(); ++i)
        if (pts[i].second == 300) pts[i].first += lean;
    return pts;
}

// Clip paths of combs leaning `leans`, the first selected and each next
// combined with the clip by `mode`; `narrow` adds an IntersectClipRect
// between SaveDC and RestoreDC around the fill. One black fill of the page.
std::vector<uint8_t> CombinedCombsPage(int teeth, const std::vector<int32_t>& leans, uint32_t mode,
                                       bool narrow) {
    Emf e;
    for (size_t i = 0; i < leans.size(); ++i) {
        e.BeginPath();
        e.Polygon(LeaningComb(teeth, leans[i]));
        e.EndPath();
        e.One(67, i == 0 ? 5 : mode);  // EMR_SELECTCLIPPATH
    }
    e.BlackFills();
    if (narrow) {
        e.Record(33, 8);                  // EMR_SAVEDC
        e.Box(30, 600, 900, 3600, 6000);  // EMR_INTERSECTCLIPRECT
    }
    e.Rectangle(0, 0, kW, kH);
    if (narrow) e.One(34, static_cast<uint32_t>(-1));  // EMR_RESTOREDC
    return e.Done();
}

std::vector<uint8_t> LeaningCombPage(int teeth) {
    return CombinedCombsPage(teeth, {0}, 5, false);
}

std::vector<uint8_t> TwentyCombsPage() {
    std::vector<int32_t> leans;
    for (int32_t i = 0; i < 20; ++i) leans.push_back(13 * i);
    return CombinedCombsPage(1000, leans, 3, false);  // RGN_XOR
}

// A rectangle filled with a cross-hatched brush under an ellipse clip path.
std::vector<uint8_t> HatchEllipsePage() {
    Emf e;
    e.bytes[56] = 2;  // handles: the hatched brush's
    e.BeginPath();
    e.Ellipse(800, 1200, 4200, 5800);
    e.EndPath();
    e.SelectClipPath();
    e.Record(39, 24);  // EMR_CREATEBRUSHINDIRECT
    e.U32(1);          // handle
    e.U32(2);          // BS_HATCHED
    e.U32(0);          // black
    e.U32(5);          // HS_DIAGCROSS
    e.One(37, 1);
    e.One(37, 0x80000008);  // NULL_PEN
    e.Rectangle(500, 1000, 4500, 6000);
    return e.Done();
}

// Four cells (AND, OR, XOR, DIFF), each a clip path of a 900-tooth comb
// combined with one of a 600-bar grid, logical units a tenth of a pixel:
// teeth 0.4 pixels wide every 2 pixels, bars 0.4 pixels high every 5, a
// technical drawing's hatch clip; each cell filled once.
std::vector<uint8_t> SliverCellsPage() {
    constexpr int32_t kScale = 10, kCellW = 1800, kCellH = 3000, kThin = 4;
    Emf e;
    e.BlackFills();
    const uint32_t modes[] = {1, 2, 3, 4};  // RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF
    for (int i = 0; i < 4; ++i) {
        const int32_t x = 300 + (i % 2) * (kCellW + 400), y = 300 + (i / 2) * (kCellH + 200);
        e.Record(33, 8);  // EMR_SAVEDC
        e.SetTransform(1.0f / kScale, 1.0f / kScale, static_cast<float>(x), static_cast<float>(y));
        Points comb{{0, kCellH * kScale}};
        const int32_t root = kCellH * kScale - kThin;
        for (int32_t t = 0; t < 900; ++t) {
            const int32_t tx = t * 2 * kScale;
            comb.insert(comb.end(), {{tx, 0}, {tx + kThin, 0}, {tx + kThin, root}});
            if (t + 1 < 900) comb.push_back({tx + 2 * kScale, root});
        }
        comb.push_back({comb.back().first, kCellH * kScale});
        e.BeginPath();
        e.Polygon(comb);
        e.EndPath();
        e.SelectClipPath();
        std::vector<Points> grid;
        for (int32_t k = 0; k < 600; ++k) {
            const int32_t by = k * 5 * kScale;
            grid.push_back(
                {{0, by}, {kCellW * kScale, by}, {kCellW * kScale, by + kThin}, {0, by + kThin}});
        }
        e.BeginPath();
        e.PolyPolygon(grid);
        e.EndPath();
        e.One(67, modes[i]);  // EMR_SELECTCLIPPATH
        e.Rectangle(0, 0, kCellW * kScale, kCellH * kScale);
        e.One(34, static_cast<uint32_t>(-1));  // EMR_RESTOREDC
    }
    return e.Done();
}

// The comb of 8,000 teeth drawn a sixteenth as wide, so that all of it
// lies on the page (teeth a quarter of a pixel wide every half pixel), as
// the clip path; then ten bands across it filled under it, each (`select`)
// first made a clip path ANDed with the comb, between SaveDC and RestoreDC:
// a drawing clipping each object to a detailed shape.
std::vector<uint8_t> RectSelectionsPage(bool select) {
    Emf e;
    e.SetTransform(1.0f / 16, 1, 200 - 200.0f / 16, 0);
    e.BeginPath();
    e.Polygon(Comb(8000, false));
    e.EndPath();
    e.SelectClipPath();
    e.SetTransform(1, 1, 0, 0);
    e.BlackFills();
    for (int32_t i = 0; i < 10; ++i) {
        const int32_t y = 500 + i * 600;
        e.Record(33, 8);  // EMR_SAVEDC
        if (select) {
            e.BeginPath();
            e.Rectangle(150, y, 4300, y + 300);
            e.EndPath();
            e.One(67, 1);  // EMR_SELECTCLIPPATH, RGN_AND
        }
        e.Rectangle(150, y, 4300, y + 300);
        e.One(34, static_cast<uint32_t>(-1));  // EMR_RESTOREDC
    }
    return e.Done();
}

struct Row {
    const char* name;   // benchmark name
    const char* label;  // what the summary calls it
    bool rasterToo;     // also in raster mode
    std::function<std::vector<uint8_t>()> page;
    std::function<std::vector<uint8_t>()> reference;  // null: the ordinary page
    double ratioGoal;                                 // 0: none
    double streamGoal;                                // bytes; 0: none
    bool streamGoalVectorOnly = false;                // the stream goal is the vector page's
    double peakGoalMB = kPeakGoalMB;
};

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"comb/2000", "comb of 2,000 points", false, [] { return CombPage(2000, false); }, nullptr,
         4, 0},
        {"comb/32000", "comb of 32,000 points", false, [] { return CombPage(32000, false); },
         nullptr, 4, 0},
        {"slanted_comb/50", "50 slanted teeth", true, [] { return SlantedCombPage(50); }, nullptr,
         0, 64 * 1024},
        {"slanted_comb/1000", "1,000 slanted teeth", true, [] { return SlantedCombPage(1000); },
         nullptr, 0, 1024 * 1024},
        {"star_fills/60", "60 fills under a 2,000-point star / under an ellipse", true,
         StarBarsPage, EllipseBarsPage, 4, 0},
        {"slanted_fills/50", "50 fills under 200 slanted teeth", true, SlantedFillsPage, nullptr,
         10, 0},
        {"selections/400", "400 page-size clip-path selections", true, SelectionsPage, nullptr, 10,
         0},
        {"equal_clips/400", "400 fills, the ellipse clip made again / made once", true,
         [] { return EllipseFillsPage(true); }, [] { return EllipseFillsPage(false); }, 10,
         64 * 1024},
        {"far_clip", "page filled under a clip path far past the page", true, FarClipPage, nullptr,
         4, 0},
        {"twenty_fills/1000", "20 page fills / 1 under 1,000 slanted teeth", true,
         [] { return FillsUnderSlantedCombPage(1000, 20); },
         [] { return FillsUnderSlantedCombPage(1000, 1); }, 3, 0},
        {"narrowed_comb/400", "400 slanted teeth narrowed by a rectangle / the comb", true,
         [] { return CombinedCombsPage(400, {0}, 5, true); }, [] { return LeaningCombPage(400); },
         2, 0},
        {"xor_comb/400", "400 slanted teeth XOR a comb leaning 10 more / the comb", true,
         [] {
             return CombinedCombsPage(400, {0, 10}, 3, false);
         },
         [] { return LeaningCombPage(400); }, 3, 256 * 1024, true},
        {"xor_combs/20x1000", "20 combs of 1,000 teeth XORed in turn / one comb", true,
         TwentyCombsPage, [] { return LeaningCombPage(1000); }, 60, 0},
        {"hatch_ellipse", "a hatched rectangle under an ellipse clip path", false, HatchEllipsePage,
         nullptr, 0, 4 * 1024},
        {"sliver_cells/4", "4 cells of sub-dot comb and grid clips combined", true, SliverCellsPage,
         nullptr, 5, 0, false, 100},
        {"rect_selections/10x8000", "10 rectangle clip paths ANDed with 8,000 teeth / none", true,
         [] { return RectSelectionsPage(true); }, [] { return RectSelectionsPage(false); }, 5, 0},
    };
    return rows;
}

std::string TempDir() {
    static const std::string dir = bench::MakeTempDir("bench_clip_path");
    return dir;
}

std::vector<std::string> Job(const std::string& mode, const std::string& emf,
                             const std::string& out) {
    return {DRVPRINT_EXE, "--model", "LX4535", "--mode", mode, "--resolution",
            "600",        "--paper", "A4",     "-o",     out,  emf};
}

// One run: processor seconds and peak memory in MB; seconds < 0 when the job failed.
struct Use {
    double seconds = -1, peakMB = 0;
};
Use Run(const std::vector<std::string>& job) {
    struct rusage usage {};
    Use u;
    if (!bench::RunToEnd(job, &usage)) return u;
    u.seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    u.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    return u;
}

// The reference job and the row's job run one after the other in each
// iteration: their processor seconds summed over the iterations, and each
// one's peak memory. False (the benchmark marked failed by `failure`) when a
// job failed or the reference took no time.
struct Timed {
    double reference = 0, page = 0, peakMB = 0, referencePeakMB = 0;
};
bool TimeBoth(benchmark::State& state, const std::vector<std::string>& refJob,
              const std::vector<std::string>& pageJob, const char* failure, Timed* t) {
    for (auto _ : state) {
        const Use a = Run(refJob), b = Run(pageJob);
        if (a.seconds <= 0 || b.seconds <= 0) {
            state.SkipWithError(failure);
            return false;
        }
        t->reference += a.seconds, t->page += b.seconds;
        t->peakMB = std::max(t->peakMB, b.peakMB);
        t->referencePeakMB = std::max(t->referencePeakMB, a.peakMB);
        state.SetIterationTime(b.seconds);
    }
    return t->reference > 0;
}

struct Result {
    std::string mode;
    const Row* row;
    double ratio, streamBytes, peakMB;
    bool met;
};
std::vector<Result>& Results() {
    static std::vector<Result> r;
    return r;
}

void BM_ClipPath(benchmark::State& state, const Row* row, const std::string& mode) {
    const std::string base = TempDir() + "/" + mode + "-" + std::to_string(state.thread_index());
    const std::string pageEmf = base + "-page.emf", refEmf = base + "-reference.emf";
    const std::string pageOut = base + "-page.prn", refOut = base + "-reference.prn";
    if (!bench::WriteFile(pageEmf, row->page()) ||
        (row->reference && !bench::WriteFile(refEmf, row->reference()))) {
        state.SkipWithError("cannot write the pages");
        return;
    }
    const auto pageJob = Job(mode, pageEmf, pageOut);
    const auto refJob = Job(
        mode, row->reference ? refEmf : std::string(SAMPLES_DIR) + "/inkscape_shapes.emf", refOut);
    Timed t;
    const bool timed = TimeBoth(state, refJob, pageJob, "drvprint failed", &t);
    struct stat st {};
    const double bytes = stat(pageOut.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0;
    for (const std::string& f : {pageEmf, refEmf, pageOut, refOut}) unlink(f.c_str());
    if (!timed) return;
    const double n = static_cast<double>(state.iterations()), ratio = t.page / t.reference;
    state.counters["reference_s"] = t.reference / n;
    state.counters["page_s"] = t.page / n;
    state.counters["ratio"] = ratio;
    state.counters["stream_bytes"] = bytes;
    state.counters["peak_MB"] = t.peakMB;
    state.counters["peak_goal"] = row->peakGoalMB;
    bool met = t.peakMB <= row->peakGoalMB && t.referencePeakMB <= kPeakGoalMB;
    if (row->ratioGoal > 0) {
        state.counters["ratio_goal"] = row->ratioGoal;
        met = met && ratio <= row->ratioGoal;
    }
    if (row->streamGoal > 0 && (!row->streamGoalVectorOnly || mode == "vector")) {
        state.counters["stream_goal"] = row->streamGoal;
        met = met && bytes <= row->streamGoal;
    }
    state.counters["met"] = met ? 1 : 0;
    Results().push_back(Result{mode, row, ratio, bytes, t.peakMB, met});
}

// 816 cells (24 x 34), each under its own clip path, an ellipse or a
// triangle, with its box filled through it.
std::vector<uint8_t> CellsPage() {
    constexpr int32_t kCols = 24, kRows = 34, kCellW = (kW - 400) / kCols,
                      kCellH = (kH - 400) / kRows;
    Emf e;
    e.BlackFills();
    for (int32_t r = 0; r < kRows; ++r)
        for (int32_t c = 0; c < kCols; ++c) {
            const int32_t x = 200 + c * kCellW, y = 200 + r * kCellH;
            e.BeginPath();
            if ((r + c) % 2)
                e.Ellipse(x + 5, y + 5, x + kCellW - 5, y + kCellH - 5);
            else
                e.Polygon({{x + kCellW / 2, y + 3},
                           {x + kCellW - 3, y + kCellH - 3},
                           {x + 3, y + kCellH - 10}});
            e.EndPath();
            e.SelectClipPath();
            e.Rectangle(x, y, x + kCellW, y + kCellH);
        }
    return e.Done();
}

#ifdef PXLRENDER_EXE
struct PxlResult {
    double ratio = 0, streamBytes = 0, peakMB = 0;
};
std::vector<PxlResult>& PxlResults() {
    static std::vector<PxlResult> r;
    return r;
}

// pxlrender on the 816 cells' vector stream against pxlrender on the
// ordinary page's, each by its processor time.
void BM_PxlrenderCells(benchmark::State& state) {
    const std::string base = TempDir() + "/pxlrender";
    const std::string pageEmf = base + "-cells.emf", pageOut = base + "-cells.prn";
    const std::string refOut = base + "-reference.prn", outDir = base + "-png";
    if (!bench::WriteFile(pageEmf, CellsPage()) ||
        Run(Job("vector", pageEmf, pageOut)).seconds < 0 ||
        Run(Job("vector", std::string(SAMPLES_DIR) + "/inkscape_shapes.emf", refOut)).seconds < 0) {
        state.SkipWithError("the streams were not printed");
        return;
    }
    // pxlrender's report of each page goes to /dev/null, not into the
    // benchmark's table (the shell execs it: the same process is measured).
    auto quiet = [&](const std::string& stream) {
        return std::vector<std::string>{"/bin/sh",     "-c",   "exec \"$0\" \"$@\" > /dev/null",
                                        PXLRENDER_EXE, stream, outDir};
    };
    const std::vector<std::string> refJob = quiet(refOut), pageJob = quiet(pageOut);
    Timed t;
    const bool timed = TimeBoth(state, refJob, pageJob, "pxlrender failed", &t);
    struct stat st {};
    const double bytes = stat(pageOut.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0;
    for (const std::string& f : {pageEmf, pageOut, refOut, outDir + "/page-001.png"})
        unlink(f.c_str());
    rmdir(outDir.c_str());
    if (!timed) return;
    const double n = static_cast<double>(state.iterations()), ratio = t.page / t.reference;
    state.counters["reference_s"] = t.reference / n;
    state.counters["page_s"] = t.page / n;
    state.counters["ratio"] = ratio;
    state.counters["ratio_goal"] = kPxlrenderCellsGoal;
    state.counters["stream_bytes"] = bytes;
    state.counters["peak_MB"] = t.peakMB;
    state.counters["met"] = ratio <= kPxlrenderCellsGoal ? 1 : 0;
    PxlResults().push_back({ratio, bytes, t.peakMB});
}
#endif

std::string Bytes(double b) {
    char s[32];
    if (b >= 1024 * 1024)
        std::snprintf(s, sizeof s, "%.1f MB", b / (1024 * 1024));
    else
        std::snprintf(s, sizeof s, "%.1f KB", b / 1024);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    for (const Row& row : Rows())
        for (const char* mode : {"vector", "raster"}) {
            if (std::string(mode) == "raster" && !row.rasterToo) continue;
            benchmark::RegisterBenchmark(
                (std::string("BM_ClipPath/") + mode + "/" + row.name).c_str(), BM_ClipPath, &row,
                std::string(mode))
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
#ifdef PXLRENDER_EXE
    benchmark::RegisterBenchmark("BM_Pxlrender/cells/816", BM_PxlrenderCells)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rmdir(TempDir().c_str());
    std::printf(
        "\nRows against their goals (time ratios against the ordinary page unless said;"
        " peak memory of the row's process, goal <= %.0f MB):\n",
        kPeakGoalMB);
    for (const Result& r : Results()) {
        std::string goals;
        char s[200];
        std::snprintf(s, sizeof s, "time %.2f x", r.ratio);
        goals += s;
        if (r.row->ratioGoal > 0) {
            std::snprintf(s, sizeof s, " (goal <= %.0f x)", r.row->ratioGoal);
            goals += s;
        }
        goals += ", stream " + Bytes(r.streamBytes);
        if (r.row->streamGoal > 0 && (!r.row->streamGoalVectorOnly || r.mode == "vector"))
            goals += " (goal <= " + Bytes(r.row->streamGoal) + ")";
        std::snprintf(s, sizeof s, ", peak %.0f MB", r.peakMB);
        if (r.row->peakGoalMB != kPeakGoalMB) {
            goals += s;
            std::snprintf(s, sizeof s, " (goal <= %.0f MB)", r.row->peakGoalMB);
        }
        goals += s;
        std::printf("  %-6s %-55s %s  %s\n", r.mode.c_str(), r.row->label, goals.c_str(),
                    r.met ? "met" : "OVER A GOAL");
    }
#ifdef PXLRENDER_EXE
    for (const PxlResult& r : PxlResults())
        std::printf("  %-6s %-55s time %.2f x (goal <= %.0f x), stream %s, peak %.0f MB  %s\n",
                    "pxl", "pxlrender: 816 cells, each under its own clip path", r.ratio,
                    kPxlrenderCellsGoal, Bytes(r.streamBytes).c_str(), r.peakMB,
                    r.ratio <= kPxlrenderCellsGoal ? "met" : "OVER A GOAL");
#endif
    return 0;
}
