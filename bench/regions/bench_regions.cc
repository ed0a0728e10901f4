// Regions combined, against making one of their operands: a comb of 200
// slanted teeth 2,000 rows tall, each leaning 2,000 units over its height
// (every row its own band of 200 spans), made from its polygon. Each row times CombineRgn on
// regions made beforehand, and the reference (the comb made from its polygon) in the same run;
// counters: "ratio" (row / reference), "ratio_goal", "rects" (the result's rectangles) and "met".
//
// Rows:
//  - and_rect: the comb narrowed by one rectangle, as a clip rectangle cuts
//    a clip path. Goal: at most 2 x.
//  - xor_comb, and_comb, diff_comb, or_comb: the comb with a second comb
//    whose teeth lean 10 units more, so that each edge crosses a few of the
//    other's. Goal: at most 3 x.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "winplat/windows.h"

namespace {

constexpr int kTeeth = 200;
constexpr LONG kLeft = 100, kTop = 100, kRoot = 2100, kBottom = 2150, kPitch = 8, kTooth = 4,
               kLean = 2000;

// A comb of slanted teeth on a spine, each tooth's top `lean` units right of
// its root.
std::vector<POINT> Comb(LONG lean) {
    std::vector<POINT> pts{{kLeft, kBottom}};
    for (int t = 0; t < kTeeth; ++t) {
        const LONG x = kLeft + t * kPitch;
        pts.insert(pts.end(),
                   {{x, kRoot}, {x + lean, kTop}, {x + lean + kTooth, kTop}, {x + kTooth, kRoot}});
    }
    pts.push_back({pts.back().x, kBottom});
    return pts;
}

HRGN MakeComb(LONG lean) {
    const std::vector<POINT> pts = Comb(lean);
    return CreatePolygonRgn(pts.data(), static_cast<int>(pts.size()), ALTERNATE);
}

DWORD Rects(HRGN r) {
    const DWORD size = GetRegionData(r, 0, nullptr);
    return size > sizeof(RGNDATAHEADER)
               ? static_cast<DWORD>((size - sizeof(RGNDATAHEADER)) / sizeof(RECT))
               : 0;
}

double Seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Row {
    const char* name;
    int mode;
    bool rectangle;  // the second operand is a rectangle, not a comb
    double goal;
};

const Row kRows[] = {{"and_rect", RGN_AND, true, 2},
                     {"xor_comb", RGN_XOR, false, 3},
                     {"and_comb", RGN_AND, false, 3},
                     {"diff_comb", RGN_DIFF, false, 3},
                     {"or_comb", RGN_OR, false, 3}};

struct Result {
    const Row* row;
    double ratio;
};
std::vector<Result>& Results() {
    static std::vector<Result> r;
    return r;
}

void BM_Combine(benchmark::State& state, const Row* row) {
    HRGN a = MakeComb(kLean);
    HRGN b = row->rectangle ? CreateRectRgn(kLeft + 900, kTop + 200, kLeft + 2400, kRoot - 100)
                            : MakeComb(kLean + 10);
    HRGN d = CreateRectRgn(0, 0, 0, 0);
    double reference = 0, page = 0;
    for (auto _ : state) {
        reference += Seconds([] { DeleteObject(MakeComb(kLean)); });
        const double s = Seconds([&] { CombineRgn(d, a, b, row->mode); });
        page += s;
        state.SetIterationTime(s);
    }
    const double ratio = page / reference;
    state.counters["ratio"] = ratio;
    state.counters["ratio_goal"] = row->goal;
    state.counters["rects"] = Rects(d);
    state.counters["met"] = ratio <= row->goal ? 1 : 0;
    Results().push_back({row, ratio});
    for (HRGN r : {a, b, d}) DeleteObject(r);
}

}  // namespace

int main(int argc, char** argv) {
    for (const Row& row : kRows)
        benchmark::RegisterBenchmark((std::string("BM_Combine/") + row.name).c_str(), BM_Combine,
                                     &row)
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nRows against their goals (time ratios against making one comb):\n");
    for (const Result& r : Results())
        std::printf("  %-10s %6.2f x (goal <= %.0f x)  %s\n", r.row->name, r.ratio, r.row->goal,
                    r.ratio <= r.row->goal ? "met" : "OVER THE GOAL");
    return 0;
}
