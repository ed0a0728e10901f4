// pxlrender on vector streams printed by drvprint on LX4535 at 600 dpi on A4
// (the streams are printed once, before the timing), each row against a
// reference stream rendered the same way in the same run:
//  - fills/11/black: eleven black fills of the whole page against one.
//    Goal: at most 2 x.
//  - fills/11/grey: the same with the stock grey brush (a grey level).
//    Goal: at most 2 x.
//  - fills/11/hatch: the same with a black diagonal cross hatch brush (a
//    pattern brush on the printer). Goal: at most 2 x.
//
// Each iteration renders the reference and the row's stream one after the
// other and times each by its processor time (user and system, start-up and
// the PNG of the page included). Counters: "ratio" (row / reference),
// "ratio_goal", and "met" (1 when the goal was met). The run ends with a
// table of each row against its goal.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/emf_writer.h"
#include "bench/run_to_end.h"

namespace {

using bench::Emf;
using bench::kH;
using bench::kW;

// `fills` fills of the whole page with a brush and no pen: a stock brush,
// or with `hatch` a black brush of that hatch style.
std::vector<uint8_t> FillsPage(int fills, uint32_t stockBrush, int hatch) {
    Emf e;
    if (hatch >= 0) {
        e.Record(39, 24);  // EMR_CREATEBRUSHINDIRECT
        for (uint32_t v : {1u, 2u, 0u, static_cast<uint32_t>(hatch)}) e.U32(v);  // BS_HATCHED
        e.One(37, 1);                                                            // EMR_SELECTOBJECT
    } else {
        e.One(37, stockBrush);
    }
    e.One(37, 0x80000008);  // NULL_PEN
    for (int i = 0; i < fills; ++i) e.Rectangle(0, 0, kW + 1, kH + 1);
    return e.Done();
}

struct Row {
    const char* name;
    const char* label;
    uint32_t brush;  // stock object
    int hatch;       // a hatch style in place of the stock brush; -1 for none
    int fills;       // against one
    double ratioGoal;
};
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"fills/11/black", "eleven black page fills against one", 0x80000004, -1, 11, 2},
        {"fills/11/grey", "eleven grey page fills against one", 0x80000002, -1, 11, 2},
        {"fills/11/hatch", "eleven hatched page fills against one", 0, 5, 11, 2},  // HS_DIAGCROSS
    };
    return rows;
}

std::string TempDir() {
    static const std::string dir = bench::MakeTempDir("bench_pxlrender");
    return dir;
}

// The page printed in vector mode into `out`.
bool Print(const std::vector<uint8_t>& page, const std::string& emf, const std::string& out) {
    struct rusage usage {};
    return bench::WriteFile(emf, page) &&
           bench::RunToEnd({DRVPRINT_EXE, "--model", "LX4535", "--mode", "vector", "--resolution",
                            "600", "--paper", "A4", "-o", out, emf},
                           &usage);
}

struct Result {
    const Row* row;
    double ratio;
    bool met;
};
std::vector<Result>& Results() {
    static std::vector<Result> r;
    return r;
}

void BM_PxlrenderFills(benchmark::State& state, const Row* row) {
    std::string name = row->name;
    for (char& c : name)
        if (c == '/') c = '-';
    const std::string base = TempDir() + "/" + name;
    const std::string pageEmf = base + "-page.emf", refEmf = base + "-reference.emf";
    const std::string pageOut = base + "-page.prn", refOut = base + "-reference.prn";
    const std::string outDir = base + "-png";
    if (!Print(FillsPage(row->fills, row->brush, row->hatch), pageEmf, pageOut) ||
        !Print(FillsPage(1, row->brush, row->hatch), refEmf, refOut)) {
        state.SkipWithError("the streams were not printed");
        return;
    }
    // pxlrender's report of each page goes to /dev/null, not into the
    // benchmark's table (the shell execs it: the same process is measured).
    auto quiet = [&](const std::string& stream) {
        return std::vector<std::string>{"/bin/sh",     "-c",   "exec \"$0\" \"$@\" > /dev/null",
                                        PXLRENDER_EXE, stream, outDir};
    };
    double reference = 0, page = 0;
    bool ok = true;
    for (auto _ : state) {
        const double a = bench::RunSeconds(quiet(refOut)), b = bench::RunSeconds(quiet(pageOut));
        if (a <= 0 || b <= 0) {
            ok = false;
            state.SkipWithError("pxlrender failed");
            break;
        }
        reference += a, page += b;
        state.SetIterationTime(b);
    }
    for (const std::string& f : {pageEmf, refEmf, pageOut, refOut, outDir + "/page-001.png"})
        unlink(f.c_str());
    rmdir(outDir.c_str());
    if (!ok || reference <= 0) return;
    const double n = static_cast<double>(state.iterations()), ratio = page / reference;
    state.counters["reference_s"] = reference / n;
    state.counters["page_s"] = page / n;
    state.counters["ratio"] = ratio;
    state.counters["ratio_goal"] = row->ratioGoal;
    state.counters["met"] = ratio <= row->ratioGoal ? 1 : 0;
    Results().push_back({row, ratio, ratio <= row->ratioGoal});
}

}  // namespace

int main(int argc, char** argv) {
    for (const Row& row : Rows())
        benchmark::RegisterBenchmark((std::string("BM_Pxlrender/") + row.name).c_str(),
                                     BM_PxlrenderFills, &row)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rmdir(TempDir().c_str());
    std::printf("\nRows against their goals (processor time against the reference stream):\n");
    for (const Result& r : Results())
        std::printf("  %-45s time %.2f x (goal <= %.0f x)  %s\n", r.row->label, r.ratio,
                    r.row->ratioGoal, r.met ? "met" : "OVER A GOAL");
    return 0;
}
