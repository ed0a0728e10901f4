// A page whose clip path is one comb-shaped polygon, a black rectangle
// filled through it, printed in vector mode on LX4535 at 600 dpi on A4,
// against an ordinary page (samples/inkscape_shapes.emf) printed the same
// way in the same run. The comb has teeth 4 pixels wide every 8 pixels of
// its 600 dpi reference device, rising 6,400 pixels from a spine along the
// bottom; 2,000 points make 500 teeth across the page, 32,000 points 8,000
// teeth that run on past the page's right edge, as a large map's clip does.
// The slanted comb's teeth are triangles (2 points a tooth), so no two rows
// of its region are alike: its region holds a rectangle for each tooth on
// each row, some 3 million, and its cost follows that; its ratio is
// reported, without a goal.
// The page is written as an enhanced metafile into a temporary folder.
// The counter "comb_bytes" is the size of the comb page's stream.
// Each iteration runs both jobs one after the other and times each by its
// processor time (user and system, start-up included); the counter "ratio"
// is comb / ordinary, whose goal is at most kGoal.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/run_to_end.h"

namespace {

constexpr double kGoal = 4.0;

// Little-endian record writer.
struct Emf {
    std::vector<uint8_t> bytes;
    uint32_t records = 0;
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    // Starts a record of `size` bytes.
    void Record(uint32_t type, uint32_t size) {
        U32(type);
        U32(size);
        ++records;
    }
};

// The comb page's metafile: 1 logical unit is 1 pixel of a 600 dpi A4
// reference device.
std::vector<uint8_t> CombPage(int points, bool slanted) {
    constexpr int32_t kW = 4960, kH = 7016, kLeft = 200, kTop = 300, kRoot = 6700, kBottom = 6800,
                      kPitch = 8, kTooth = 4;
    const int teeth = (points - 2) / (slanted ? 2 : 4);
    std::vector<std::pair<int32_t, int32_t>> pts{{kLeft, kBottom}};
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
    while (static_cast<int>(pts.size()) < points) pts.push_back(pts.back());

    Emf e;
    constexpr uint32_t kHeader = 88;
    e.Record(1, kHeader);  // EMR_HEADER
    for (int32_t v : {0, 0, kW - 1, kH - 1}) e.I32(v);
    for (int32_t v : {0, 0, 21000, 29700}) e.I32(v);  // frame, hundredths of a millimetre
    e.U32(0x464D4520);                                // signature
    e.U32(0x10000);                                   // version
    const size_t sizeAt = e.bytes.size();
    e.U32(0);  // bytes, filled in below
    const size_t countAt = e.bytes.size();
    e.U32(0);                              // records, filled in below
    e.U32(1);                              // handles (16 bits) and reserved
    for (int i = 0; i < 3; ++i) e.U32(0);  // description, palette
    for (int32_t v : {kW, kH, 210, 297}) e.I32(v);
    e.Record(59, 8);                                          // EMR_BEGINPATH
    e.Record(3, static_cast<uint32_t>(28 + 8 * pts.size()));  // EMR_POLYGON
    for (int32_t v : {0, 0, kW - 1, kH - 1}) e.I32(v);
    e.U32(static_cast<uint32_t>(pts.size()));
    for (const auto& [x, y] : pts) e.I32(x), e.I32(y);
    e.Record(60, 8);    // EMR_ENDPATH
    e.Record(67, 12);   // EMR_SELECTCLIPPATH
    e.U32(5);           // RGN_COPY
    e.Record(37, 12);   // EMR_SELECTOBJECT
    e.U32(0x80000004);  // BLACK_BRUSH
    e.Record(37, 12);
    e.U32(0x80000008);  // NULL_PEN
    e.Record(43, 24);   // EMR_RECTANGLE
    for (int32_t v : {0, 0, kW, kH}) e.I32(v);
    e.Record(14, 20);  // EMR_EOF
    e.U32(0);
    e.U32(16);
    e.U32(20);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) e.bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(sizeAt, static_cast<uint32_t>(e.bytes.size()));
    put(countAt, e.records);
    return e.bytes;
}

std::string TempDir() {
    static const std::string dir = [] {
        char name[] = "/tmp/bench_clip_path-XXXXXX";
        const char* made = mkdtemp(name);
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

std::vector<std::string> Job(const std::string& emf, const std::string& out) {
    return {DRVPRINT_EXE, "--model", "LX4535", "--mode", "vector", "--resolution",
            "600",        "--paper", "A4",     "-o",     out,      emf};
}

struct Shape {
    const char* name;
    bool slanted;
};
constexpr Shape kShapes[] = {{"comb", false}, {"slanted", true}};

std::map<std::pair<int, int>, double>& Ratios() {
    static std::map<std::pair<int, int>, double> r;
    return r;
}

void BM_CombAgainstOrdinaryPage(benchmark::State& state, int shape, int points) {
    const std::string comb =
        TempDir() + "/" + kShapes[shape].name + "-" + std::to_string(points) + ".emf";
    {
        const std::vector<uint8_t> page = CombPage(points, kShapes[shape].slanted);
        std::ofstream f(comb, std::ios::binary);
        f.write(reinterpret_cast<const char*>(page.data()),
                static_cast<std::streamsize>(page.size()));
        if (!f) {
            state.SkipWithError(("cannot write " + comb).c_str());
            return;
        }
    }
    const std::string out = TempDir() + "/page.prn", combOut = TempDir() + "/comb.prn";
    const auto combJob = Job(comb, combOut);
    const auto ordinaryJob = Job(std::string(SAMPLES_DIR) + "/inkscape_shapes.emf", out);
    double ordinary = 0, combed = 0;
    for (auto _ : state) {
        const double a = bench::RunSeconds(ordinaryJob), b = bench::RunSeconds(combJob);
        if (a <= 0 || b <= 0) {
            state.SkipWithError("drvprint failed");
            break;
        }
        ordinary += a, combed += b;
        state.SetIterationTime(b);
    }
    struct stat st {};
    const double combBytes = stat(combOut.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0;
    unlink(out.c_str());
    unlink(combOut.c_str());
    unlink(comb.c_str());
    if (ordinary > 0) {
        const double n = static_cast<double>(state.iterations());
        state.counters["ordinary_s"] = ordinary / n;
        state.counters["comb_s"] = combed / n;
        state.counters["ratio"] = combed / ordinary;
        state.counters["comb_bytes"] = combBytes;
        Ratios()[{shape, points}] = combed / ordinary;
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int shape = 0; shape < static_cast<int>(std::size(kShapes)); ++shape)
        for (int points : {2000, 32000})
            benchmark::RegisterBenchmark((std::string("BM_CombAgainstOrdinaryPage/") +
                                          kShapes[shape].name + "/" + std::to_string(points))
                                             .c_str(),
                                         BM_CombAgainstOrdinaryPage, shape, points)
                ->UseManualTime()
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rmdir(TempDir().c_str());
    for (const auto& [key, ratio] : Ratios()) {
        const bool goal = !kShapes[key.first].slanted;
        std::printf("%s of %d points: %.2f times the ordinary page%s\n", kShapes[key.first].name,
                    key.second, ratio, goal && ratio > kGoal ? "  over the goal" : "");
    }
    return 0;
}
