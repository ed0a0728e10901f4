// Page-image encoder against JBIG-KIT on whole A4 pages at 600 dpi: a text
// page set with a real font, a line-art page, a blank page, random noise, and
// a gray ramp dithered the driver's ways: with the ordered matrix of halftone
// 1 (repeating every 8 pixels) through the image conversion library, and with
// a 32 x 32 ordered dither like the dither brushes' tiles; and a page of
// grey steps, a stepped ramp and a gradient halftoned by the graphics
// engine's screen of the mono raster model (its 8 x 8 cell).
// Each benchmark reports the compressed size as the counter "bytes"; the run
// ends with a table of both encoders side by side. A last case takes a colour
// A4 page the way a raster page goes: band by band to gray, dithered into the
// page bitmap, then encoded.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
extern "C" {
#include <jbig.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "imageconv/imageconv.h"
#include "jbig2_encoder.h"
#include "pclscript/render/banding.h"
#include "winplat/engine_device.h"

namespace {

// 4960 pixels is a whole number of 32-bit words, so one buffer serves both
// encoders (JBIG-KIT wants byte rows, the page-image layout 32-bit rows).
constexpr uint32_t kWidth = 4960;
constexpr uint32_t kHeight = 7016;
constexpr size_t kStride = kWidth / 8;
static_assert(kWidth % 32 == 0);

struct Page {
    std::vector<uint8_t> bits = std::vector<uint8_t>(kStride * kHeight);
    void Set(uint32_t x, uint32_t y) {
        if (x < kWidth && y < kHeight)
            bits[y * kStride + x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
};

// 10-point serif text with 12-point leading and 1-inch margins.
Page TextPage() {
    Page p;
    FT_Library ft;
    FT_Face face;
    if (FT_Init_FreeType(&ft) ||
        FT_New_Face(ft, "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf", 0,
                    &face)) {
        std::fprintf(stderr, "font not found\n");
        return p;
    }
    FT_Set_Char_Size(face, 0, 10 * 64, 600, 600);
    const std::string words =
        "The quick brown fox jumps over the lazy dog while printers render pages of dense "
        "text into bands, convert them to one bit per pixel and send them compressed. ";
    size_t i = 0;
    for (uint32_t base = 600 + 83; base + 600 < kHeight; base += 100) {
        for (uint32_t pen = 600; pen + 600 < kWidth; ++i) {
            const char ch = words[i % words.size()];
            if (FT_Load_Char(face, static_cast<FT_ULong>(ch), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO))
                continue;
            const FT_Bitmap& bm = face->glyph->bitmap;
            for (uint32_t r = 0; r < bm.rows; ++r)
                for (uint32_t c = 0; c < bm.width; ++c)
                    if ((bm.buffer[r * bm.pitch + c / 8] >> (7 - c % 8)) & 1)
                        p.Set(pen + face->glyph->bitmap_left + c,
                              base - face->glyph->bitmap_top + r);
            pen += static_cast<uint32_t>(face->glyph->advance.x >> 6);
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(ft);
    return p;
}

// A grid of boxes, diagonals and circles of 4-pixel lines.
Page LineArtPage() {
    Page p;
    for (uint32_t y = 600; y < kHeight - 600; y += 400)
        for (uint32_t x = 600; x < kWidth - 600; ++x)
            for (uint32_t t = 0; t < 4; ++t) p.Set(x, y + t);
    for (uint32_t x = 600; x < kWidth - 600; x += 400)
        for (uint32_t y = 600; y < kHeight - 600; ++y)
            for (uint32_t t = 0; t < 4; ++t) p.Set(x + t, y);
    for (uint32_t k = 0; k < 3700; ++k)
        for (uint32_t t = 0; t < 4; ++t) p.Set(600 + k + t, 600 + k * 3 / 2);
    for (int a = 0; a < 20000; ++a) {
        const double th = a * 6.2831853 / 20000;
        for (int r = 800; r < 804; ++r)
            p.Set(static_cast<uint32_t>(2480 + r * std::cos(th)),
                  static_cast<uint32_t>(3508 + r * std::sin(th)));
    }
    return p;
}

Page RandomPage() {
    Page p;
    std::mt19937 rng(1);
    for (auto& b : p.bits) b = static_cast<uint8_t>(rng());
    return p;
}

// Gray from white at the top left corner to black at the bottom right, so
// that neither the rows nor the columns of the dither repeat exactly.
uint8_t RampGray(uint32_t x, uint32_t y) {
    return static_cast<uint8_t>(255 - 255 * (uint64_t{x} * kHeight + uint64_t{y} * kWidth) /
                                          (2 * uint64_t{kWidth} * kHeight));
}

// The ramp through the driver's band dither with halftone 1's matrix.
Page RampHalftone1Page() {
    Page p;
    std::vector<uint8_t> gray(size_t{kWidth} * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) gray[size_t{y} * kWidth + x] = RampGray(x, y);
    IcThresholdMatrix matrix;
    pclscript::BuildThresholdMatrix(1, 0, &matrix);
    WORD px = 0, py = 0;
    if (!pclscript::DitherGrayBand(icImageTypeConvertToBWDitherHalftone_speed, matrix, gray.data(),
                                   kWidth, kHeight, 0, p.bits.data(), kStride, &px, &py))
        std::fprintf(stderr, "dither failed\n");
    for (uint8_t& b : p.bits) b = static_cast<uint8_t>(~b);  // set bits black
    return p;
}

// The ramp through a 32 x 32 ordered (recursive Bayer) dither.
Page RampDither32Page() {
    uint16_t level[32][32] = {{0}};
    for (int size = 1; size < 32; size *= 2)
        for (int r = 0; r < size; ++r)
            for (int c = 0; c < size; ++c) {
                const uint16_t v = static_cast<uint16_t>(4 * level[r][c]);
                level[r][c] = v;
                level[r][c + size] = static_cast<uint16_t>(v + 2);
                level[r + size][c] = static_cast<uint16_t>(v + 3);
                level[r + size][c + size] = static_cast<uint16_t>(v + 1);
            }
    Page p;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            if (RampGray(x, y) * 4u < level[y % 32][x % 32]) p.Set(x, y);
    return p;
}

// Eleven grey steps from white to black, a ramp of 32 steps and a smooth
// gradient, each a third of the page's height less margins, halftoned with
// the engine's cells on the page's grid.
Page EngineHalftonePage() {
    GDIINFO gi{};
    gi.ulHTPatternSize = HT_PATSIZE_8x8_M;
    std::vector<std::vector<uint8_t>> cells;
    const LONG side = winplat::engine::HalftoneGreyCells(gi, &cells);
    Page p;
    if (side <= 0) return p;
    const uint32_t left = 600, right = kWidth - 600, third = (kHeight - 1200) / 3;
    for (uint32_t y = 600; y < kHeight - 600; ++y) {
        const uint32_t part = (y - 600) / third;
        for (uint32_t x = left; x < right; ++x) {
            const double t = double(x - left) / (right - left);
            const double grey = part == 0   ? 1 - std::floor(t * 11) / 10
                                : part == 1 ? 1 - std::floor(t * 32) / 31
                                            : t;
            const int v = std::clamp(static_cast<int>(std::lround(grey * 255)), 0, 255);
            if (!cells[v][(y % side) * side + x % side]) p.Set(x, y);
        }
    }
    return p;
}

const Page& PageOf(int kind) {
    static const std::map<int, Page> pages = {
        {0, TextPage()},          {1, LineArtPage()},       {2, Page()},
        {3, RandomPage()},        {4, RampHalftone1Page()}, {5, RampDither32Page()},
        {6, EngineHalftonePage()}};
    return pages.at(kind);
}
constexpr int kPageKinds = 7;
const char* kNames[kPageKinds] = {
    "text", "line art", "blank", "random", "ramp halftone 1", "ramp dither 32", "engine halftone"};

std::map<std::pair<int, int>, std::pair<double, size_t>>& Results() {
    static std::map<std::pair<int, int>, std::pair<double, size_t>> r;
    return r;
}

void Record(benchmark::State& state, int enc, size_t bytes, double seconds) {
    state.counters["bytes"] = static_cast<double>(bytes);
    auto& slot = Results()[{static_cast<int>(state.range(0)), enc}];
    if (slot.first == 0 || seconds < slot.first) slot = {seconds, bytes};
}

void BM_Jbig2Encoder(benchmark::State& state) {
    const Page& page = PageOf(static_cast<int>(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<uint8_t> out = jbig2::EncodePage(page.bits.data(), kStride, kWidth, kHeight);
        const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
        Record(state, 0, bytes, dt.count());
    }
}

void CountBytes(unsigned char*, size_t len, void* total) {
    *static_cast<size_t*>(total) += len;
}

void BM_JbigKit(benchmark::State& state) {
    const Page& page = PageOf(static_cast<int>(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        bytes = 0;
        unsigned char* planes[1] = {const_cast<unsigned char*>(page.bits.data())};
        jbg_enc_state se;
        jbg_enc_init(&se, kWidth, kHeight, 1, planes, CountBytes, &bytes);
        jbg_enc_out(&se);
        jbg_enc_free(&se);
        const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
        benchmark::DoNotOptimize(bytes);
        Record(state, 1, bytes, dt.count());
    }
}

// The text page in black on white with a colour gradient across its top
// third, as 24-bit rows (blue, green, red).
const std::vector<uint8_t>& ColourPage() {
    static const std::vector<uint8_t> page = [] {
        const Page& text = PageOf(0);
        std::vector<uint8_t> p(size_t{kWidth} * 3 * kHeight, 0xFF);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint8_t* px = &p[(size_t{y} * kWidth + x) * 3];
                if (y < kHeight / 3) {
                    px[0] = static_cast<uint8_t>(255 * x / kWidth);
                    px[1] = static_cast<uint8_t>(255 * y / (kHeight / 3));
                    px[2] = 180;
                }
                if ((text.bits[y * kStride + x / 8] >> (7 - x % 8)) & 1) px[0] = px[1] = px[2] = 0;
            }
        return p;
    }();
    return page;
}

// Bands as large as the default band limit allows (1,120 rows of 24-bit
// pixels), converted into the 1-bit page, which is then inverted (set bits
// black) and encoded.
void BM_ColourPageThroughBands(benchmark::State& state) {
    const std::vector<uint8_t>& colour = ColourPage();
    const size_t colourStride = size_t{kWidth} * 3;
    const LONG bandHeight = static_cast<LONG>(16777216 / colourStride / 8 * 8);
    const pclscript::BandConversionFns fns{icImageTypeConvertTo256Gray_speed,
                                           icImageTypeConvertToBWDitherHalftone_speed};
    IcThresholdMatrix matrix;
    pclscript::BuildThresholdMatrix(1, 0, &matrix);
    std::vector<uint8_t> page(kStride * kHeight), gray(size_t{kWidth} * bandHeight),
        mono(kStride * bandHeight);
    size_t bytes = 0;
    for (auto _ : state) {
        for (LONG top = 0; top < static_cast<LONG>(kHeight); top += bandHeight) {
            const LONG rows = std::min<LONG>(bandHeight, static_cast<LONG>(kHeight) - top);
            pclscript::ConvertColourBand(fns, matrix, &colour[top * colourStride], colourStride,
                                         kWidth, rows, top, gray.data(), mono.data(), kStride);
            pclscript::CopyBandIntoPage(mono.data(), kStride, rows, page.data(), kStride,
                                        static_cast<LONG>(kHeight), top);
        }
        for (uint8_t& b : page) b = static_cast<uint8_t>(~b);
        std::vector<uint8_t> out = jbig2::EncodePage(page.data(), kStride, kWidth, kHeight);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_Jbig2Encoder)->DenseRange(0, kPageKinds - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JbigKit)->DenseRange(0, kPageKinds - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourPageThroughBands)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nA4 at 600 dpi, best time per page and compressed bytes\n");
    std::printf("%-16s %10s %11s %10s %12s %14s %11s\n", "page", "JBIG2 ms", "JBIG-KIT ms",
                "time ratio", "JBIG2 bytes", "JBIG-KIT bytes", "bytes ratio");
    for (int k = 0; k < kPageKinds; ++k) {
        auto a = Results().find({k, 0}), b = Results().find({k, 1});
        if (a == Results().end() || b == Results().end()) continue;
        std::printf("%-16s %10.1f %11.1f %10.2f %12zu %14zu %11.2f\n", kNames[k],
                    a->second.first * 1e3, b->second.first * 1e3, a->second.first / b->second.first,
                    a->second.second, b->second.second,
                    static_cast<double>(a->second.second) / static_cast<double>(b->second.second));
    }
    return 0;
}
