// Speed of the image conversions on bands of an A4 page at 600 dpi, side by
// side with the plain per-pixel versions and with a memcpy of the same input.
// At the end the run prints the ratios that matter: conversion time over the
// memcpy of its input, and per-pixel time over conversion time.
//
// Contents: 0 white, 1 sparse text-like, 2 photo-like gradient with noise.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "imageconv/imageconv.h"
#include "imageconv/imageconv_detail.h"
#include "imageconv/tests/ic_reference.h"

namespace {

// A4 at 600 dpi less the printer's margins, in whole 32-pixel units; one band
// holds as many rows as fit in 16 MiB of 24-bit data, a multiple of 8.
constexpr DWORD kWidth = 4800;
constexpr DWORD kColourStride = 3 * kWidth;
// 16777216 / 14400 gives 1165 rows, rounded down to 1160, so a colour band is 16,704,000 bytes.
constexpr DWORD kBandRows = (16u * 1024 * 1024 / kColourStride) / 8 * 8;
constexpr DWORD kGrayStride = (kWidth + 3) / 4 * 4;
// Rows rounded up to whole 32-bit units: 4831 / 8 = 603, then / 4 * 4 = 600 bytes for 4800 pixels.
constexpr DWORD kMonoStride = (kWidth + 31) / 8 / 4 * 4;
constexpr double kMegapixels = double{kWidth} * kBandRows / 1e6;

const char* const kContentNames[] = {"white", "text", "photo"};

// The infos point into the vectors beside them, so the vectors must not be resized once the infos
// are set, and a copied Band would still point at the original's pixels.
struct Band {
    std::vector<uint8_t> colour, gray, mono, scratch;
    IcImageInfo colourInfo{}, grayInfo{}, monoInfo{};
};

// The fixed seed makes the pixels the same in every run, so times from different runs compare.
// Content 0 takes neither branch and stays all 0xFF.
void MakeColour(std::vector<uint8_t>& c, int content) {
    std::mt19937 rng(7);
    c.assign(size_t{kColourStride} * kBandRows, 0xFF);
    if (content == 1) {
        // Lines of dark glyph-sized blocks on white: about a tenth of the
        // line area inked, lines 100 rows apart.
        for (DWORD top = 20; top + 60 < kBandRows; top += 100) {
            // Blocks start 45 pixels apart and are at most 15 wide, so they never overlap, and 300
            // pixels stay white at both sides.
            for (DWORD x = 300; x + 40 < kWidth - 300; x += 45) {
                if (rng() % 5 == 0) continue;  // word gaps
                // Heights are 30 to 54 and widths 6 to 15. Blocks end on a common baseline at top
                // + 60; a height above 60 would wrap the unsigned 60 - h below.
                const DWORD h = 30 + rng() % 25, w = 6 + rng() % 10;
                // Each row of a block draws its own dark shade, 0 to 39, written to all three
                // channels alike.
                for (DWORD y = top + (60 - h); y < top + 60; ++y)
                    std::memset(&c[size_t{y} * kColourStride + 3 * x], static_cast<int>(rng() % 40),
                                3 * w);
            }
        }
    } else if (content == 2) {
        for (DWORD y = 0; y < kBandRows; ++y) {
            uint8_t* row = &c[size_t{y} * kColourStride];
            for (DWORD x = 0; x < kWidth; ++x) {
                // Noise runs from -8 to 8 and is shared by the three channels of a pixel. The cast
                // comes before the subtraction because the generator's result is unsigned and
                // would wrap below zero.
                const int noise = static_cast<int>(rng() % 17) - 8;
                // Noise can push a ramp past either end: 254 + 8 = 262 becomes 255 and 0 - 8
                // becomes 0, where a bare cast would wrap to 6 and 248.
                auto clamp = [](int v) {
                    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
                };
                // The first channel rises from left to right, 0 to 254 before noise.
                row[3 * x] = clamp(static_cast<int>(x * 255 / kWidth) + noise);
                row[3 * x + 1] = clamp(static_cast<int>(y * 255 / kBandRows) + noise);
                // A diagonal sawtooth that falls back to 0 every 512 steps: x = 500, y = 10 gives
                // 520 % 512 / 2 = 4.
                row[3 * x + 2] = clamp(static_cast<int>((x + 2 * y) % 512 / 2) + noise);
            }
        }
    }
}

// Builds the band of a content on first use and keeps it until the process ends. The library may
// call a benchmark function several times while it settles on an iteration count, and those calls
// share one band. Callers get it before their timed loop, so building is not measured.
const Band& GetBand(int content) {
    static std::map<int, Band> bands;
    auto it = bands.find(content);
    if (it != bands.end()) return it->second;
    // The band is filled in place inside the map, whose elements do not move when others are
    // added; that keeps the info pointers and the returned reference valid.
    Band& b = bands[content];
    MakeColour(b.colour, content);
    b.gray.assign(size_t{kGrayStride} * kBandRows, 0);
    b.mono.assign(size_t{kMonoStride} * kBandRows, 0xFF);
    // The infos take their pointers only after the vectors have their final size.
    b.colourInfo = {3, 0, 0, 0, 0, kWidth, kBandRows, b.colour.data(), kColourStride, kBandRows};
    b.grayInfo = {1, 0, 0, 0, 0, kWidth, kBandRows, b.gray.data(), kGrayStride, kBandRows};
    b.monoInfo = {0, 0, 0, 0, 0, kWidth, kBandRows, b.mono.data(), kMonoStride, kBandRows};
    // The gray pixels come from the reference conversion, so the halftone benchmarks' input does
    // not depend on the library being measured.
    icref::ConvertToGray(&b.colourInfo, &b.grayInfo);
    return b;
}

// The driver's threshold matrix: an 8 x 8 ordered pattern scaled to 4..256,
// repeated over 16 x 16, through an identity gamma table.
IcThresholdMatrix DriverMatrix() {
    static const uint8_t m8[8][8] = {
        {6, 16, 52, 58, 63, 48, 22, 8},   {18, 30, 34, 42, 50, 40, 32, 20},
        {46, 38, 26, 10, 12, 29, 36, 54}, {62, 56, 24, 1, 4, 14, 44, 60},
        {64, 47, 21, 7, 5, 15, 51, 57},   {49, 39, 31, 19, 17, 30, 33, 41},
        {11, 27, 35, 53, 45, 37, 25, 9},  {3, 13, 44, 59, 61, 55, 23, 2}};
    IcThresholdMatrix m{};
    m.width = m.height = 16;
    // The remainders lay the 8 x 8 pattern down four times. The largest entry, 64, becomes 256,
    // which no longer fits a byte, hence the WORD cells.
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) m.cells[r][c] = static_cast<WORD>(4 * m8[r % 8][c % 8]);
    BYTE identity[256];
    for (int v = 0; v < 256; ++v) identity[v] = static_cast<BYTE>(v);
    icGammaInv(identity, &m);
    return m;
}

// The content must be 0 to 2, as it indexes the names.
void SetRate(benchmark::State& state, int content) {
    state.SetLabel(kContentNames[content]);
    // The library multiplies the value by the iteration count and divides by the time: 100 bands
    // of 5.568 megapixels in one second show as 556.8. It counts pixels, not bytes, so colour,
    // gray and mono rates compare directly.
    state.counters["MP/s"] = benchmark::Counter(
        kMegapixels, benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1000);
}

// Memcpy of the colour band (the gray conversion's input) and of the gray band
// (the halftoning's input): the floors the conversions are measured against.
void BM_MemcpyColourBand(benchmark::State& state) {
    const int content = static_cast<int>(state.range(0));
    const Band& b = GetBand(content);
    // The vector zeroes its memory here, so the first touch of its pages falls outside the timed
    // loop.
    std::vector<uint8_t> dst(b.colour.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), b.colour.data(), b.colour.size());
        // Together these two calls make the compiler treat the copied bytes as used; without them
        // it could drop the memcpy.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    SetRate(state, content);
}

// Copies 5,568,000 bytes, a third of the colour band, so each conversion is compared with a copy
// of its own input size.
void BM_MemcpyGrayBand(benchmark::State& state) {
    const int content = static_cast<int>(state.range(0));
    const Band& b = GetBand(content);
    std::vector<uint8_t> dst(b.gray.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), b.gray.data(), b.gray.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    SetRate(state, content);
}

// range(1): instruction set limit of the library (3 = best available).
void BM_Gray(benchmark::State& state) {
    const int content = static_cast<int>(state.range(0));
    imageconv_detail::LimitInstructionSets(static_cast<int>(state.range(1)));
    const Band& b = GetBand(content);
    std::vector<uint8_t> gray(b.gray.size());
    // The info is copied and pointed at a local buffer, because the band is shared and its gray
    // pixels are the input of the halftone benchmarks.
    IcImageInfo t = b.grayInfo;
    t.bits = gray.data();
    for (auto _ : state) {
        icImageTypeConvertTo256Gray_speed(nullptr, &b.colourInfo, &t);
        benchmark::ClobberMemory();
    }
    // The limit outlasts this function, so it is put back for benchmarks that set none, such as
    // BM_GrayThenHalftone.
    imageconv_detail::LimitInstructionSets(3);
    SetRate(state, content);
}

// Same input, output layout and loop as BM_Gray, so the quotient of the two times reflects the
// conversion alone.
void BM_GrayPerPixel(benchmark::State& state) {
    const int content = static_cast<int>(state.range(0));
    const Band& b = GetBand(content);
    std::vector<uint8_t> gray(b.gray.size());
    IcImageInfo t = b.grayInfo;
    t.bits = gray.data();
    for (auto _ : state) {
        icref::ConvertToGray(&b.colourInfo, &t);
        benchmark::ClobberMemory();
    }
    SetRate(state, content);
}

void BM_Halftone(benchmark::State& state) {
    const int content = static_cast<int>(state.range(0));
    imageconv_detail::LimitInstructionSets(static_cast<int>(state.range(1)));
    const Band& b = GetBand(content);
    const IcThresholdMatrix m = DriverMatrix();
    std::vector<uint8_t> mono(b.mono.size(), 0xFF);
    IcImageInfo t = b.monoInfo;
    t.bits = mono.data();
    // The positions start at zero once, before the loop; whatever a call leaves in them is carried
    // into the next iteration.
    WORD px = 0, py = 0;
    for (auto _ : state) {
        icImageTypeConvertToBWDitherHalftone_speed(&px, &py, &m, &b.grayInfo, &t);
        benchmark::ClobberMemory();
    }
    imageconv_detail::LimitInstructionSets(3);
    SetRate(state, content);
}

void BM_HalftonePerPixel(benchmark::State& state) {
    const int content = static_cast<int>(state.range(0));
    const Band& b = GetBand(content);
    const IcThresholdMatrix m = DriverMatrix();
    std::vector<uint8_t> mono(b.mono.size(), 0xFF);
    IcImageInfo t = b.monoInfo;
    t.bits = mono.data();
    WORD px = 0, py = 0;
    for (auto _ : state) {
        icref::Dither(&px, &py, &m, &b.grayInfo, &t);
        benchmark::ClobberMemory();
    }
    SetRate(state, content);
}

// The raster path's band conversion: gray, then halftone.
void BM_GrayThenHalftone(benchmark::State& state) {
    const int content = static_cast<int>(state.range(0));
    const Band& b = GetBand(content);
    const IcThresholdMatrix m = DriverMatrix();
    std::vector<uint8_t> gray(b.gray.size()), mono(b.mono.size(), 0xFF);
    IcImageInfo g = b.grayInfo, t = b.monoInfo;
    g.bits = gray.data();
    t.bits = mono.data();
    WORD px = 0, py = 0;
    for (auto _ : state) {
        // The gray buffer written here is the input of the halftone call below, so the order is
        // fixed and both steps count in one time.
        icImageTypeConvertTo256Gray_speed(nullptr, &b.colourInfo, &g);
        icImageTypeConvertToBWDitherHalftone_speed(&px, &py, &m, &g, &t);
        benchmark::ClobberMemory();
    }
    SetRate(state, content);
}

void BM_GrayThenHalftonePerPixel(benchmark::State& state) {
    const int content = static_cast<int>(state.range(0));
    const Band& b = GetBand(content);
    const IcThresholdMatrix m = DriverMatrix();
    std::vector<uint8_t> gray(b.gray.size()), mono(b.mono.size(), 0xFF);
    IcImageInfo g = b.grayInfo, t = b.monoInfo;
    g.bits = gray.data();
    t.bits = mono.data();
    WORD px = 0, py = 0;
    for (auto _ : state) {
        icref::ConvertToGray(&b.colourInfo, &g);
        icref::Dither(&px, &py, &m, &g, &t);
        benchmark::ClobberMemory();
    }
    SetRate(state, content);
}

// Blank tests on the colour band: a white band is read to its end, any other
// stops at its first ink.
void BM_AllWhiteCheck(benchmark::State& state) {
    const int content = static_cast<int>(state.range(0));
    const Band& b = GetBand(content);
    // Passing the result on keeps the compiler from discarding a call whose answer nobody reads.
    for (auto _ : state) benchmark::DoNotOptimize(icAllWhiteCheck(&b.colourInfo));
    SetRate(state, content);
}

void BM_AllWhiteCheckPerPixel(benchmark::State& state) {
    const int content = static_cast<int>(state.range(0));
    const Band& b = GetBand(content);
    for (auto _ : state) benchmark::DoNotOptimize(icref::AllBytes(&b.colourInfo, 0xFF));
    SetRate(state, content);
}

void BM_AllWhiteCheckW0B1(benchmark::State& state) {
    const int content = static_cast<int>(state.range(0));
    const Band& b = GetBand(content);
    // Inverted band: 0 is white there.
    static std::map<int, std::vector<uint8_t>> inverted;
    auto& inv = inverted[content];
    // The inversion runs once per content; later calls for the same content find the vector
    // filled.
    if (inv.empty()) {
        inv = b.colour;
        // The complement is computed as an int, so the cast cuts it back to a byte: 0xFF becomes
        // 0x00.
        for (uint8_t& v : inv) v = static_cast<uint8_t>(~v);
    }
    IcImageInfo im = b.colourInfo;
    im.bits = inv.data();
    for (auto _ : state) benchmark::DoNotOptimize(icAllWhiteCheck_W0B1(&im));
    SetRate(state, content);
}

BENCHMARK(BM_MemcpyColourBand)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
// The arguments become part of the name, as in BM_Gray/0/3, and RatioReporter looks times up by
// these names. Changing the arguments, or adding a setting that extends the name such as
// Iterations, makes the matching ratio lines vanish without a message.
BENCHMARK(BM_Gray)->ArgsProduct({{0, 1, 2}, {3}})->Unit(benchmark::kMillisecond);
// The lower instruction set limits run on the photo content only and appear in the table, not in
// the ratios.
BENCHMARK(BM_Gray)->ArgsProduct({{2}, {2, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrayPerPixel)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyGrayBand)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Halftone)->ArgsProduct({{0, 1, 2}, {3}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Halftone)->ArgsProduct({{2}, {2, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalftonePerPixel)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrayThenHalftone)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrayThenHalftonePerPixel)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllWhiteCheck)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllWhiteCheckPerPixel)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllWhiteCheckW0B1)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Console output as usual, plus the ratios of this run at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the median stands for the benchmark.
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            // Once a median is stored, a single iteration run must not overwrite it. Without
            // repetitions there is no median and the run's own time stands.
            if (r.run_type == Run::RT_Iteration && !medians_.count(r.run_name.str()))
                times_[r.run_name.str()] = r.GetAdjustedRealTime();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                medians_.insert(r.run_name.str());
                times_[r.run_name.str()] = r.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Runs after the last benchmark, when both times of each pair can be present.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf(
            "\nRatios of this run (time / time; goals: halftone <= 1.5 x memcpy of its input,"
            " gray <= 2 x memcpy of its input)\n");
        for (int c = 0; c < 3; ++c) {
            const std::string a = std::to_string(c);
            // The suffix /3 picks the run with the best available instruction set. In the memcpy
            // ratios the conversion is on top, so lower is better.
            Ratio(std::string("halftone / memcpy gray band, ") + kContentNames[c],
                  "BM_Halftone/" + a + "/3", "BM_MemcpyGrayBand/" + a);
            Ratio(std::string("gray / memcpy colour band, ") + kContentNames[c],
                  "BM_Gray/" + a + "/3", "BM_MemcpyColourBand/" + a);
            // Here the per-pixel time is on top, so a value above 1 says how many times faster the
            // library is.
            Ratio(std::string("per-pixel halftone / halftone, ") + kContentNames[c],
                  "BM_HalftonePerPixel/" + a, "BM_Halftone/" + a + "/3");
            Ratio(std::string("per-pixel gray / gray, ") + kContentNames[c], "BM_GrayPerPixel/" + a,
                  "BM_Gray/" + a + "/3");
            Ratio(std::string("per-pixel gray+halftone / gray+halftone, ") + kContentNames[c],
                  "BM_GrayThenHalftonePerPixel/" + a, "BM_GrayThenHalftone/" + a);
            // Other bands end the blank test at their first ink, within nanoseconds.
            if (c == 0)
                Ratio(std::string("per-pixel blank test / blank test, ") + kContentNames[c],
                      "BM_AllWhiteCheckPerPixel/" + a, "BM_AllWhiteCheck/" + a);
        }
    }

  private:
    // A time is absent when a filter left the benchmark out or it failed; the line is then
    // skipped, as it is for a zero divisor. Times of 3.0 and 2.0 print 1.50.
    void Ratio(const std::string& label, const std::string& num, const std::string& den) {
        auto n = times_.find(num), d = times_.find(den);
        if (n == times_.end() || d == times_.end() || d->second <= 0) return;
        std::printf("  %-55s %6.2f\n", label.c_str(), n->second / d->second);
    }
    // Keyed by run name without the aggregate suffix, so a median replaces the time of its own
    // repetitions.
    std::map<std::string, double> times_;
    std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    // Removes the library's own flags from argv, so what remains for the next check is unknown and
    // ends the program.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    // Passing the reporter replaces the default console output, which is why it forwards to
    // ConsoleReporter itself.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
