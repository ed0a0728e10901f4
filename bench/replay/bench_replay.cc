// 16 letter pages in raster mode on LX4535: printed 4-up (recorded, then
// imposed by the replay into 4 sheets) against printed 1-up directly (16
// sheets). Each iteration runs both drvprint jobs one after the other and
// times each by its processor time (user and system, start-up included); the
// counter "ratio" is 4-up / 1-up.
//
// Turned pages: three LibreOffice pages (a short text, a ruled table with a
// chart, a letter) printed 2-up in raster mode on A4 with the second page
// landscape, its cell turning it a quarter (--mixed-orientation left),
// against the same job with no page turned (none); a second job has the
// pictures page in the middle. The counter "ratio" is turned / unturned; the
// goal for the first job is at most 1.3.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/run_to_end.h"

namespace {

void BM_FourUpAgainstOneUp(benchmark::State& state) {
    const std::string page = std::string(SAMPLES_DIR) + "/inkscape_letter.emf";
    const std::string out = "/tmp/bench_replay_" + std::to_string(::getpid()) + ".prn";
    std::vector<std::string> base = {DRVPRINT_EXE, "--model", "LX4535", "--mode",
                                     "raster",     "-o",      out};
    std::vector<std::string> direct = base, imposed = base;
    imposed.insert(imposed.end(), {"--nup", "4"});
    for (int i = 0; i < 16; ++i) direct.push_back(page), imposed.push_back(page);
    double one = 0, four = 0;
    for (auto _ : state) {
        const double a = bench::RunSeconds(direct), b = bench::RunSeconds(imposed);
        if (a <= 0 || b <= 0) {
            state.SkipWithError("drvprint failed");
            break;
        }
        one += a, four += b;
        state.SetIterationTime(a + b);
    }
    unlink(out.c_str());
    if (one > 0) {
        state.counters["one_up_s"] = one / static_cast<double>(state.iterations());
        state.counters["four_up_s"] = four / static_cast<double>(state.iterations());
        state.counters["ratio"] = four / one;
    }
}
BENCHMARK(BM_FourUpAgainstOneUp)->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);

void BM_TurnedAgainstUnturned(benchmark::State& state, const char* middle) {
    const std::string out = "/tmp/bench_replay_turn_" + std::to_string(::getpid()) + ".prn";
    auto job = [&](const char* turn) {
        std::vector<std::string> args = {DRVPRINT_EXE, "--model",
                                         "LX4535",     "--mode",
                                         "raster",     "--paper",
                                         "A4",         "--nup",
                                         "2",          "--landscape-pages",
                                         "2",          "--mixed-orientation",
                                         turn,         "-o",
                                         out};
        for (const char* page : {"text", middle, "letter"})
            args.push_back(std::string(SOURCE_DIR) + "/tools/emfrender/tests/data/libreoffice_" +
                           page + ".emf");
        return args;
    };
    const std::vector<std::string> turned = job("left"), unturned = job("none");
    double plain = 0, turning = 0;
    for (auto _ : state) {
        const double a = bench::RunSeconds(unturned), b = bench::RunSeconds(turned);
        if (a <= 0 || b <= 0) {
            state.SkipWithError("drvprint failed");
            break;
        }
        plain += a, turning += b;
        state.SetIterationTime(a + b);
    }
    unlink(out.c_str());
    if (plain > 0) {
        state.counters["unturned_s"] = plain / static_cast<double>(state.iterations());
        state.counters["turned_s"] = turning / static_cast<double>(state.iterations());
        state.counters["ratio"] = turning / plain;
    }
}
BENCHMARK_CAPTURE(BM_TurnedAgainstUnturned, lo_job, "lineart")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_TurnedAgainstUnturned, lo_pictures, "pictures")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
