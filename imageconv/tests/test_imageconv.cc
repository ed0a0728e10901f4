// The six exports against the plain per-pixel versions in ic_reference.h. Every
// case runs twice: once on the static core and once on the deliverable loaded
// with LoadLibraryW from the driver folder of a sandbox and bound by export
// name with GetProcAddress, as the graphics driver binds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "imageconv/imageconv.h"
#include "imageconv/imageconv_detail.h"
#include "imageconv/tests/ic_reference.h"
#include "winplat/testing.h"

namespace {

// One set of the six functions under a label, so that the same test bodies run against the static
// core at each instruction set limit and against the loaded library.
struct Api {
    const char* name;
    int level;  // instruction set limit of the static core; -1 for the loaded library
    PFN_icImageTypeConvertTo256Gray_speed gray;
    PFN_icImageTypeConvertToBWDitherHalftone_speed dither;
    PFN_icGammaCorrection gamma;
    PFN_icGammaInv gammaInv;
    PFN_icAllWhiteCheck allWhite;
    PFN_icAllWhiteCheck_W0B1 allBlack;
};

// googletest finds this overload by argument lookup and prints the label instead of the raw bytes
// of the struct.
void PrintTo(const Api& api, std::ostream* os) {
    *os << api.name;
}

// The static entries share the same pointers and differ only in level, which takes effect when
// SetUp passes it to LimitInstructionSets.
Api StaticApi(const char* name, int level) {
    return {name,
            level,
            &icImageTypeConvertTo256Gray_speed,
            &icImageTypeConvertToBWDitherHalftone_speed,
            &icGammaCorrection,
            &icGammaInv,
            &icAllWhiteCheck,
            &icAllWhiteCheck_W0B1};
}

// A null module gives a null pointer, as does a name that GetProcAddress cannot find; the
// assertions in SetUp then report it.
template <typename F>
F Bind(HMODULE module, const char* name) {
    return reinterpret_cast<F>(module ? GetProcAddress(module, name) : nullptr);
}

// The deliverable, bound when its test starts (the sandbox is made per test).
Api LoadedApi() {
    // The negative level tells SetUp to load the library and fill in the pointers, which stay null
    // until then.
    return {"loaded", -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// Loads the deliverable from the build's driver folder, mounted in a fresh
// sandbox, and binds its exports by name.
struct LoadedLibrary {
    // The member order matters. The sandbox has to be mounted before the path is asked for and the
    // library loaded, and as members are destroyed after the destructor body, FreeLibrary still
    // runs with the sandbox in place.
    winplat::test::ScopedSandbox sandbox{DRV_DRIVER_DIR};
    std::u16string path = winplat::test::DriverFolderPath() + u"\\VelModQ0.DLL";
    HMODULE module = LoadLibraryW(reinterpret_cast<LPCWSTR>(path.c_str()));
    // Read straight after the load, before another call can overwrite the thread's last error.
    DWORD error = module ? 0 : GetLastError();
    ~LoadedLibrary() {
        if (module) FreeLibrary(module);
    }
    void BindInto(Api& api) const {
        api.gray = Bind<PFN_icImageTypeConvertTo256Gray_speed>(module,
                                                               "icImageTypeConvertTo256Gray_speed");
        api.dither = Bind<PFN_icImageTypeConvertToBWDitherHalftone_speed>(
            module, "icImageTypeConvertToBWDitherHalftone_speed");
        api.gamma = Bind<PFN_icGammaCorrection>(module, "icGammaCorrection");
        api.gammaInv = Bind<PFN_icGammaInv>(module, "icGammaInv");
        api.allWhite = Bind<PFN_icAllWhiteCheck>(module, "icAllWhiteCheck");
        api.allBlack = Bind<PFN_icAllWhiteCheck_W0B1>(module, "icAllWhiteCheck_W0B1");
    }
};

enum class Content { Random, White, Black, Gradient, Sparse };

const char* ContentName(Content c) {
    switch (c) {
        case Content::Random:
            return "random";
        case Content::White:
            return "white";
        case Content::Black:
            return "black";
        case Content::Gradient:
            return "gradient";
        case Content::Sparse:
            return "sparse";
    }
    return "?";
}

// Fills a buffer; padding and rows outside an area get the same treatment, so
// that a write outside the area shows up as a difference to the reference.
void Fill(std::vector<uint8_t>& buf, Content c, std::mt19937& rng, size_t stride) {
    // Runs over the whole buffer in index order, so the same generator state gives the same bytes.
    // The stride must not be zero, because the gradient divides by it.
    for (size_t i = 0; i < buf.size(); ++i) {
        switch (c) {
            case Content::Random:
                buf[i] = static_cast<uint8_t>(rng());
                break;
            case Content::White:
                buf[i] = 0xFF;
                break;
            case Content::Black:
                buf[i] = 0x00;
                break;
            case Content::Gradient:
                // Rises by 7 per byte and 3 per row, modulo 256. With a stride of 204, byte 205 is
                // column 1 of row 1 and gets 10.
                buf[i] = static_cast<uint8_t>((i % stride) * 7 + (i / stride) * 3);
                break;
            case Content::Sparse:
                // About one byte in 29 becomes 0, 60 or 120; the rest stay white.
                buf[i] = rng() % 29 == 0 ? static_cast<uint8_t>(rng() % 3 * 60) : 0xFF;
                break;
        }
    }
}

// The record points into buf without owning it, so buf must outlive the record and must not be
// reallocated while it is in use.
IcImageInfo Image(WORD type, std::vector<uint8_t>& buf, DWORD stride, DWORD bufferHeight, DWORD x,
                  DWORD y, DWORD width, DWORD height, bool bottomUp = false) {
    IcImageInfo im{};
    im.type = type;
    im.bottomUp = bottomUp ? 1 : 0;
    im.x = x;
    im.y = y;
    im.width = width;
    im.height = height;
    im.bits = buf.data();
    im.stride = stride;
    im.bufferHeight = bufferHeight;
    return im;
}

// Same geometry, another buffer.
IcImageInfo On(IcImageInfo im, std::vector<uint8_t>& buf) {
    im.bits = buf.data();
    return im;
}

// Fills all 16 by 16 cells whatever w and h are, so sizes such as 17 or 0xFFFF are harmless here
// and only the record claims them. Without extremes the thresholds run from 1 to 255, which makes
// a zero pixel black with or without the rule for groups of zeros.
IcThresholdMatrix Matrix(WORD w, WORD h, std::mt19937& rng, bool withExtremes) {
    IcThresholdMatrix m{};
    m.width = w;
    m.height = h;
    for (auto& row : m.cells)
        for (WORD& c : row) c = static_cast<WORD>(withExtremes ? rng() % 257 : 1 + rng() % 255);
    // Plants the edge values 0, 256 and 255 in fixed cells rather than leaving them to chance. A
    // 1x1 matrix uses only the first, the 0.
    if (withExtremes) {
        m.cells[0][0] = 0;
        m.cells[0][1] = 256;
        m.cells[1][0] = 255;
    }
    return m;
}

// Returns an empty string for equal buffers, so a failed comparison prints the first wrong byte
// and not two whole buffers.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    if (got.size() != want.size()) return "sizes differ";
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "first difference at byte " + std::to_string(i) + ": expected " +
                   std::to_string(want[i]) + ", got " + std::to_string(got[i]);
    return "";
}

// Gives each test its own function set and a freshly seeded generator. SetUp binds or limits the
// functions, the body compares them with icref on equal copies of the data, and TearDown undoes
// the limit and unloads the library.
class ImageConv : public ::testing::TestWithParam<Api> {
  protected:
    void SetUp() override {
        // A copy, because the parameter itself is const and BindInto has to write the pointers.
        api = GetParam();
        if (api.level < 0) {
            loaded = std::make_unique<LoadedLibrary>();
            ASSERT_NE(loaded->module, nullptr)
                << "VelModQ0.DLL not loaded, error " << loaded->error;
            loaded->BindInto(api);
        }
        // A fatal failure in SetUp makes googletest skip the test body, so no test calls through a
        // null pointer.
        ASSERT_NE(api.gray, nullptr);
        ASSERT_NE(api.dither, nullptr);
        ASSERT_NE(api.gamma, nullptr);
        ASSERT_NE(api.gammaInv, nullptr);
        ASSERT_NE(api.allWhite, nullptr);
        ASSERT_NE(api.allBlack, nullptr);
        // Set only for the static entries; nothing here limits the loaded library.
        if (api.level >= 0) imageconv_detail::LimitInstructionSets(api.level);
    }
    void TearDown() override {
        // The limit outlives the test object, so it has to be lifted here or it would carry over
        // into the next test.
        imageconv_detail::LimitInstructionSets(3);
        // Unloads the library and then drops its sandbox. The pointers bound in api must not be
        // called after this.
        loaded.reset();
    }
    std::unique_ptr<LoadedLibrary> loaded;
    Api api{};
    // The fixed seed and the new fixture per test mean that every parameter sees the same data,
    // and that a failure can be repeated.
    std::mt19937 rng{12345};
};

// ---------------------------------------------------------------------------
// Gray conversion

TEST_P(ImageConv, GrayMatchesReferenceOnEveryLevelOfEachChannel) {
    // Each channel alone through all 256 levels, then all three together.
    std::vector<uint8_t> src(4 * 256 * 3);
    // Four blocks of 256 pixels: blue alone, green alone, red alone, then equal channels. Pixel
    // 512 + v, for instance, holds v in its third byte, which is red.
    for (unsigned v = 0; v < 256; ++v) {
        src[3 * v] = static_cast<uint8_t>(v);
        src[3 * (256 + v) + 1] = static_cast<uint8_t>(v);
        src[3 * (512 + v) + 2] = static_cast<uint8_t>(v);
        for (int c = 0; c < 3; ++c) src[3 * (768 + v) + c] = static_cast<uint8_t>(v);
    }
    std::vector<uint8_t> got(1024, 0xAA), want(1024, 0xAA);
    IcImageInfo s = Image(3, src, 1024 * 3, 1, 0, 0, 1024, 1);
    IcImageInfo t = Image(1, got, 1024, 1, 0, 0, 1024, 1);
    IcImageInfo tw = On(t, want);
    EXPECT_EQ(api.gray(nullptr, &s, &t), 0);
    icref::ConvertToGray(&s, &tw);
    EXPECT_EQ(FirstDifference(got, want), "");
    // A figure worked out by hand, so that the reference is checked as well: 255 * 0.11 * 128
    // rounds to 3590, and 3654 >> 7 is 28.
    EXPECT_EQ(got[255], (3590 + 64) >> 7) << "full blue alone";
    EXPECT_EQ(got[768 + 255], 255);
    EXPECT_EQ(got[768], 0);
}

TEST_P(ImageConv, GrayMatchesReferenceOnContentsWidthsAndStrides) {
    const Content contents[] = {Content::Random, Content::White, Content::Black, Content::Gradient,
                                Content::Sparse};
    // Chosen on and beside multiples of 4, 16, 32 and 64, where a loop over groups hands over to
    // its remainder.
    const DWORD widths[] = {0, 1, 3, 4, 5, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 101, 257};
    for (Content c : contents) {
        for (DWORD w : widths) {
            for (DWORD pad : {0u, 1u, 7u}) {
                SCOPED_TRACE(std::string(ContentName(c)) + " width " + std::to_string(w) + " pad " +
                             std::to_string(pad));
                // Every target row has at least three spare bytes, so a group written past the
                // width shows up in the comparison.
                const DWORD rows = 5, sstride = 3 * w + pad, tstride = w + pad + 3;
                // The extra byte keeps the buffer from being empty at width 0 and pad 0. The
                // stride is then 0 as well, hence the 1 handed to Fill, which divides by it.
                std::vector<uint8_t> src(size_t{sstride} * rows + 1);
                Fill(src, c, rng, sstride ? sstride : 1);
                std::vector<uint8_t> got(size_t{tstride} * rows, 0x5A), want(got);
                // x, y and bottomUp of the source are not consulted.
                IcImageInfo s = Image(3, src, sstride, rows, 3, 2, w, rows, true);
                // The target claims a single pixel at 9,9, yet the whole source area must be
                // written from the start of bits: the size comes from the source alone.
                IcImageInfo t = Image(1, got, tstride, rows, 9, 9, 1, 1);
                IcImageInfo tw = On(t, want);
                EXPECT_EQ(api.gray(nullptr, &s, &t), 0);
                icref::ConvertToGray(&s, &tw);
                EXPECT_EQ(FirstDifference(got, want), "");
            }
        }
    }
}

TEST_P(ImageConv, GrayOfFivePixelRowAndRandomColours) {
    // One group of four, then one pixel alone; and a long row of random colours.
    std::vector<uint8_t> src(3 * 4099);
    Fill(src, Content::Random, rng, src.size());
    // Twelve bytes are the first four pixels in white, so outputs 0 to 3 must be 255 and the fifth
    // pixel is left to the remainder.
    for (int i = 0; i < 12; ++i) src[i] = 0xFF;
    std::vector<uint8_t> got(4099, 1), want(4099, 1);
    for (DWORD w : {5u, 4099u}) {
        SCOPED_TRACE("width " + std::to_string(w));
        IcImageInfo s = Image(3, src, 3 * w, 1, 0, 0, w, 1);
        IcImageInfo t = Image(1, got, w, 1, 0, 0, w, 1);
        IcImageInfo tw = On(t, want);
        api.gray(nullptr, &s, &t);
        icref::ConvertToGray(&s, &tw);
        EXPECT_EQ(FirstDifference(got, want), "");
        EXPECT_EQ(got[0], 255);
        EXPECT_EQ(got[3], 255);
    }
}

TEST_P(ImageConv, GrayIgnoresSourcesThatAreNotColour) {
    for (WORD type : {0, 1, 2, 4, 5, 7}) {
        SCOPED_TRACE("type " + std::to_string(type));
        std::vector<uint8_t> src(48, 0x80), dst(16, 0x33);
        IcImageInfo s = Image(type, src, 48, 1, 0, 0, 16, 1);
        IcImageInfo t = Image(1, dst, 16, 1, 0, 0, 16, 1);
        // The result is 0 just as for a conversion that was done, so only the untouched 0x33 bytes
        // show that nothing was written.
        EXPECT_EQ(api.gray(nullptr, &s, &t), 0);
        EXPECT_EQ(dst, std::vector<uint8_t>(16, 0x33));
    }
}

// ---------------------------------------------------------------------------
// Dither

struct DitherCase {
    WORD mw, mh;
    DWORD sx, tx;
    bool sBottomUp, tBottomUp;
    WORD xPhase, yPhase;
};

TEST_P(ImageConv, DitherMatchesReferenceAcrossGeometries) {
    // The cases fall on both sides of the reference's condition for whole groups. Target columns
    // 0, 8 and 16 are byte-aligned while 3 and 13 are not, and a bottom-up image or a matrix
    // narrower than 16 rules groups out too.
    const DitherCase cases[] = {
        {16, 16, 0, 0, false, false, 0, 0},
        {16, 16, 0, 0, false, false, 5, 12},
        {16, 16, 3, 8, false, false, 0, 3},
        {16, 16, 1, 16, false, false, 15, 15},
        {16, 16, 0, 3, false, false, 0, 0},
        {16, 16, 2, 13, false, false, 9, 1},
        {16, 16, 0, 0, true, false, 0, 0},
        {16, 16, 0, 0, false, true, 4, 7},
        {16, 16, 5, 8, true, true, 0, 0},
        {8, 8, 0, 0, false, false, 0, 0},
        {8, 8, 0, 8, false, false, 7, 7},
        {5, 3, 1, 3, false, false, 4, 2},
        {16, 10, 0, 0, false, false, 3, 9},
        {1, 1, 0, 0, false, false, 0, 0},
        {12, 16, 0, 0, false, false, 11, 0},
        {16, 16, 0, 0, false, false, 40, 37},  // phases beyond the matrix
        {7, 5, 0, 8, false, true, 300, 300},
    };
    const Content contents[] = {Content::Random, Content::White, Content::Black, Content::Gradient,
                                Content::Sparse};
    // 15 has no whole group, 16 has exactly one, and 17 has one group and a single pixel after it.
    const DWORD widths[] = {1, 7, 15, 16, 17, 31, 32, 33, 48, 63, 100, 257};
    for (const DitherCase& dc : cases) {
        for (Content c : contents) {
            for (DWORD w : widths) {
                SCOPED_TRACE("matrix " + std::to_string(dc.mw) + "x" + std::to_string(dc.mh) +
                             " sx " + std::to_string(dc.sx) + " tx " + std::to_string(dc.tx) +
                             " bottomUp " + std::to_string(dc.sBottomUp) + "/" +
                             std::to_string(dc.tBottomUp) + " phases " + std::to_string(dc.xPhase) +
                             "," + std::to_string(dc.yPhase) + " " + ContentName(c) + " width " +
                             std::to_string(w));
                // The extremes matter here: a threshold of 0 over black content gives different
                // bits inside and outside a group of zeros.
                const IcThresholdMatrix m = Matrix(dc.mw, dc.mh, rng, true);
                // Six rows in a buffer of nine leave untouched rows around the area. The source
                // starts at y 1 and the target at y 2, so a mix-up of the two offsets is noticed.
                const DWORD rows = 6, bufRows = 9;
                const DWORD sstride = dc.sx + w + 3;
                // Bits rounded up to bytes, plus two guard bytes. For column 13 and width 17 that
                // is 37 / 8 = 4, plus 2, so 6.
                const DWORD tstride = (dc.tx + w + 7) / 8 + 2;
                std::vector<uint8_t> src(size_t{sstride} * bufRows);
                Fill(src, c, rng, sstride);
                std::vector<uint8_t> got(size_t{tstride} * bufRows);
                // Random bits beforehand show whether neighbours that share a byte with the area
                // survive, and whether black pixels are really cleared.
                Fill(got, Content::Random, rng, tstride);
                std::vector<uint8_t> want = got;
                IcImageInfo s = Image(1, src, sstride, bufRows, dc.sx, 1, w, rows, dc.sBottomUp);
                IcImageInfo t = Image(0, got, tstride, bufRows, dc.tx, 2, w, rows, dc.tBottomUp);
                IcImageInfo tw = On(t, want);
                // The phases are both input and output, so each side needs its own pair.
                WORD gx = dc.xPhase, gy = dc.yPhase, wx = dc.xPhase, wy = dc.yPhase;
                ASSERT_EQ(api.dither(&gx, &gy, &m, &s, &t), 0);
                ASSERT_EQ(icref::Dither(&wx, &wy, &m, &s, &tw), 0);
                EXPECT_EQ(FirstDifference(got, want), "");
                EXPECT_EQ(gx, wx);
                EXPECT_EQ(gy, wy);
            }
        }
    }
}

TEST_P(ImageConv, DitherUsesTheSmallerOfTheTwoAreas) {
    const IcThresholdMatrix m = Matrix(16, 16, rng, false);
    // The first pair must dither 33 by 5. With no columns the rows still count, and the y phase
    // goes from 4 to 8; with no rows both phases stay at 3 and 4.
    struct Sizes {
        DWORD sw, sh, tw, th;
    } sizes[] = {{40, 5, 33, 7}, {33, 7, 40, 5}, {0, 4, 16, 4}, {16, 0, 16, 4}, {100, 3, 64, 3}};
    for (const Sizes& z : sizes) {
        SCOPED_TRACE(std::to_string(z.sw) + "x" + std::to_string(z.sh) + " onto " +
                     std::to_string(z.tw) + "x" + std::to_string(z.th));
        std::vector<uint8_t> src(104 * 8);
        Fill(src, Content::Random, rng, 104);
        std::vector<uint8_t> got(16 * 8, 0x96), want(got);
        IcImageInfo s = Image(1, src, 104, 8, 0, 0, z.sw, z.sh);
        IcImageInfo t = Image(0, got, 16, 8, 0, 0, z.tw, z.th);
        IcImageInfo tw = On(t, want);
        WORD gx = 3, gy = 4, wx = 3, wy = 4;
        api.dither(&gx, &gy, &m, &s, &t);
        icref::Dither(&wx, &wy, &m, &s, &tw);
        EXPECT_EQ(FirstDifference(got, want), "");
        EXPECT_EQ(gx, wx);
        EXPECT_EQ(gy, wy);
    }
}

TEST_P(ImageConv, DitherPhasesCarryAcrossBands) {
    // A page dithered in bands of uneven heights, phases handed on from call to
    // call, equals the page dithered in one call.
    const IcThresholdMatrix m = Matrix(16, 16, rng, false);
    // 203 is no multiple of 16, so each row ends in 11 pixels outside the groups, and 61 rows
    // leave the matrix in mid-cycle.
    const DWORD w = 203, h = 61, sstride = 204, tstride = 28;
    std::vector<uint8_t> page(size_t{sstride} * h);
    Fill(page, Content::Gradient, rng, sstride);
    std::vector<uint8_t> whole(size_t{tstride} * h, 0xFF), banded(whole), bandedRef(whole);
    IcImageInfo s = Image(1, page, sstride, h, 0, 0, w, h);
    IcImageInfo t = Image(0, whole, tstride, h, 0, 0, w, h);
    WORD x = 0, y = 0;
    ASSERT_EQ(api.dither(&x, &y, &m, &s, &t), 0);
    EXPECT_EQ(y, 61 % 16);

    WORD gx = 0, gy = 0, rx = 0, ry = 0;
    DWORD row = 0;
    // The heights add up to 61. Most bands end inside the matrix, so a y phase that was not handed
    // on would shift the pattern of the next band.
    for (DWORD band : {10u, 3u, 16u, 1u, 20u, 11u}) {
        SCOPED_TRACE("band at row " + std::to_string(row));
        std::vector<uint8_t> bandSrc(page.begin() + size_t{row} * sstride,
                                     page.begin() + size_t{row + band} * sstride);
        IcImageInfo bs = Image(1, bandSrc, sstride, band, 0, 0, w, band);
        // The source band is a buffer of its own starting at row 0, while the target is a window
        // into the full page, placed by y.
        IcImageInfo bt = Image(0, banded, tstride, h, 0, row, w, band);
        IcImageInfo br = On(bt, bandedRef);
        ASSERT_EQ(api.dither(&gx, &gy, &m, &bs, &bt), 0);
        icref::Dither(&rx, &ry, &m, &bs, &br);
        EXPECT_EQ(gx, rx);
        EXPECT_EQ(gy, ry);
        row += band;
    }
    // Makes sure that the bands covered the page; otherwise the comparison below would fail for
    // the wrong reason.
    ASSERT_EQ(row, h);
    EXPECT_EQ(FirstDifference(banded, whole), "");
    EXPECT_EQ(FirstDifference(banded, bandedRef), "");
}

TEST_P(ImageConv, DitherYPhaseOfTwelveOverTenRowsEndsAtSix) {
    const IcThresholdMatrix m = Matrix(16, 16, rng, false);
    std::vector<uint8_t> src(32 * 10, 0x80), dst(4 * 10, 0xFF);
    IcImageInfo s = Image(1, src, 32, 10, 0, 0, 32, 10);
    IcImageInfo t = Image(0, dst, 4, 10, 0, 0, 32, 10);
    WORD x = 0, y = 12;
    EXPECT_EQ(api.dither(&x, &y, &m, &s, &t), 0);
    // (12 + 10) % 16 is 6.
    EXPECT_EQ(y, 6);
    EXPECT_EQ(x, 0);
}

TEST_P(ImageConv, DitherXPhaseRestartsAtTheTargetColumn) {
    // Every row after the first starts at the target's x within the matrix;
    // the phase handed back says so.
    const IcThresholdMatrix m = Matrix(5, 4, rng, false);
    std::vector<uint8_t> src(64 * 3, 0x70), dst(16 * 3, 0);
    IcImageInfo s = Image(1, src, 64, 3, 0, 0, 50, 3);
    IcImageInfo t = Image(0, dst, 16, 3, 13, 0, 50, 3);
    // Fifty pixels are exactly ten matrix widths, so a phase that simply ran on would come back as
    // 2. The restart at column 13 gives 3 instead.
    WORD x = 2, y = 0;
    EXPECT_EQ(api.dither(&x, &y, &m, &s, &t), 0);
    EXPECT_EQ(x, 13 % 5);
    EXPECT_EQ(y, 3);
}

TEST_P(ImageConv, DitherZeroGroupIsBlackWhateverTheThresholds) {
    IcThresholdMatrix m{};
    m.width = 16;
    m.height = 16;  // every threshold 0: any pixel alone is white
    // 68 pixels are four groups of sixteen and four single pixels. The last target byte starts as
    // 0x55, and setting its upper four bits while keeping the lower four gives 0xF5.
    std::vector<uint8_t> src(68, 0x00), dst(9, 0x55);
    IcImageInfo s = Image(1, src, 68, 1, 0, 0, 68, 1);
    IcImageInfo t = Image(0, dst, 9, 1, 0, 0, 68, 1);
    WORD x = 0, y = 0;
    ASSERT_EQ(api.dither(&x, &y, &m, &s, &t), 0);
    EXPECT_EQ(dst, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0xF5}))
        << "four groups of zeros black; the four pixels after them compared one by one";
    // One pixel above zero makes its group an ordinary one; the others stay black.
    for (size_t group = 0; group < 4; ++group) {
        SCOPED_TRACE("group " + std::to_string(group));
        std::fill(src.begin(), src.end(), 0);
        // With all thresholds at 0, one nonzero pixel turns all sixteen white, its fifteen zero
        // neighbours included.
        src[group * 16 + 9] = 1;
        // Same size as before, so the vector keeps its storage and t.bits stays valid.
        dst.assign(9, 0x55);
        ASSERT_EQ(api.dither(&x, &y, &m, &s, &t), 0);
        for (size_t g = 0; g < 4; ++g) {
            const uint8_t want = g == group ? 0xFF : 0x00;
            EXPECT_EQ(dst[2 * g], want) << "group " << g;
            EXPECT_EQ(dst[2 * g + 1], want) << "group " << g;
        }
    }
}

TEST_P(ImageConv, DitherRefusesWrongTypesAndBadMatrices) {
    // Each entry breaks one rule, except the last, which exceeds both matrix limits.
    struct Refusal {
        const char* label;
        WORD stype, ttype, mw, mh;
    } refusals[] = {
        {"colour source", 3, 0, 16, 16}, {"1-bit source", 0, 0, 16, 16},
        {"gray target", 1, 1, 16, 16},   {"type 4 source", 4, 0, 16, 16},
        {"width 0", 1, 0, 0, 16},        {"height 0", 1, 0, 16, 0},
        {"width 17", 1, 0, 17, 16},      {"height 17", 1, 0, 16, 17},
        {"huge", 1, 0, 0xFFFF, 0xFFFF},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.label);
        IcThresholdMatrix m = Matrix(r.mw, r.mh, rng, false);
        const IcThresholdMatrix before = m;
        std::vector<uint8_t> src(64 * 4, 0x80), dst(8 * 4, 0x3C);
        IcImageInfo s = Image(r.stype, src, 64, 4, 0, 0, 64, 4);
        IcImageInfo t = Image(r.ttype, dst, 8, 4, 0, 0, 64, 4);
        // Nonzero phases, so that a refusal which reset them would be noticed.
        WORD x = 7, y = 9;
        EXPECT_EQ(api.dither(&x, &y, &m, &s, &t), 0xFF);
        EXPECT_EQ(x, 7);
        EXPECT_EQ(y, 9);
        EXPECT_EQ(dst, std::vector<uint8_t>(8 * 4, 0x3C));
        // The record has no padding (516 bytes are two sizes and 256 cells), so a bytewise
        // comparison is exact.
        EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
    }
}

// ---------------------------------------------------------------------------
// Gamma correction and inversion

TEST_P(ImageConv, GammaCorrectionMatchesReference) {
    BYTE table[256];
    // Falls from 255 for 0 to 128 for 255, so every corrected byte lies in the upper half.
    for (int v = 0; v < 256; ++v) table[v] = static_cast<BYTE>(255 - v / 2);
    // The columns count pixels: a colour area at x 3 with width 5 covers bytes 9 to 23 of a row.
    // The stride of 31 leaves one spare byte after ten colour pixels and two after 29 gray ones.
    struct Area {
        WORD type;
        DWORD x, y, w, h;
        bool bottomUp;
    } areas[] = {{3, 0, 0, 10, 6, false}, {3, 3, 2, 5, 3, false}, {3, 1, 1, 7, 4, true},
                 {1, 0, 0, 29, 6, false}, {1, 5, 1, 11, 4, true}, {1, 0, 5, 29, 1, false}};
    for (const Area& a : areas) {
        SCOPED_TRACE("type " + std::to_string(a.type) + " area " + std::to_string(a.x) + "," +
                     std::to_string(a.y) + " " + std::to_string(a.w) + "x" + std::to_string(a.h) +
                     (a.bottomUp ? " bottom-up" : ""));
        const DWORD stride = 31;
        std::vector<uint8_t> got(stride * 6);
        Fill(got, Content::Random, rng, stride);
        std::vector<uint8_t> want = got;
        IcImageInfo im = Image(a.type, got, stride, 6, a.x, a.y, a.w, a.h, a.bottomUp);
        IcImageInfo iw = On(im, want);
        EXPECT_EQ(api.gamma(table, &im), 0);
        icref::GammaCorrection(table, &iw);
        EXPECT_EQ(FirstDifference(got, want), "");
        EXPECT_NE(got, std::vector<uint8_t>(want.size())) << "something changed";
    }
}

TEST_P(ImageConv, GammaCorrectionRefusesOtherTypes) {
    // All zero, so a lookup on any byte would turn 0x77 into 0.
    BYTE table[256] = {};
    for (WORD type : {0, 2, 4, 5, 6}) {
        SCOPED_TRACE("type " + std::to_string(type));
        std::vector<uint8_t> buf(40, 0x77);
        IcImageInfo im = Image(type, buf, 8, 5, 0, 0, 8, 5);
        EXPECT_EQ(api.gamma(table, &im), 0xFF);
        EXPECT_EQ(buf, std::vector<uint8_t>(40, 0x77));
    }
}

TEST_P(ImageConv, GammaInvOfIdentityKeepsThresholds) {
    BYTE identity[256];
    for (int v = 0; v < 256; ++v) identity[v] = static_cast<BYTE>(v);
    IcThresholdMatrix m{};
    m.width = m.height = 16;
    for (int i = 0; i < 256; ++i) m.cells[i / 16][i % 16] = static_cast<WORD>(i);
    // Overwrites the cell that held 255, which is why the loop below stops at 254.
    m.cells[15][15] = 256;
    ASSERT_EQ(api.gammaInv(identity, &m), 1);
    EXPECT_EQ(m.cells[0][0], 1) << "0 becomes 1";
    for (int i = 1; i < 255; ++i) EXPECT_EQ(m.cells[i / 16][i % 16], i) << "threshold " << i;
    EXPECT_EQ(m.cells[15][15], 256);
}

TEST_P(ImageConv, GammaInvMatchesReference) {
    BYTE capped[256], random[256], flat[256], steep[256];
    for (int v = 0; v < 256; ++v) {
        // 255 * 200 / 255 is 200, so thresholds from 201 up are out of reach and must become 256.
        capped[v] = static_cast<BYTE>(v * 200 / 255);  // largest entry 200
        // In a table that is not sorted the first entry that reaches the threshold counts; a
        // binary search could settle on another one.
        random[v] = static_cast<BYTE>(rng());          // not monotonic
        // No entry reaches 1, so every threshold but 0 becomes 256.
        flat[v] = 0;
        // Level 1 already gives 255, so thresholds 1 to 255 all become 1.
        steep[v] = static_cast<BYTE>(v == 0 ? 0 : 255);
    }
    struct Table {
        const char* label;
        const BYTE* t;
    } tables[] = {
        {"capped at 200", capped}, {"random", random}, {"all zero", flat}, {"step", steep}};
    for (const Table& tb : tables) {
        SCOPED_TRACE(tb.label);
        IcThresholdMatrix got{};
        got.width = got.height = 16;
        for (int i = 0; i < 256; ++i) got.cells[i / 16][i % 16] = static_cast<WORD>(i);
        got.cells[15][15] = 256;
        // Far above the documented range, yet it must end at 256 like any value from 256 up.
        got.cells[15][14] = 0xFFFF;
        IcThresholdMatrix want = got;
        ASSERT_EQ(api.gammaInv(tb.t, &got), 1);
        icref::GammaInv(tb.t, &want);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
        for (auto& row : got.cells)
            for (WORD c : row) EXPECT_TRUE(c >= 1 && c <= 256) << c;
    }
    // A fresh matrix, since the ones above had their last two cells replaced; here 254 and 255 are
    // present too.
    IcThresholdMatrix m{};
    m.width = m.height = 16;
    for (int i = 0; i < 256; ++i) m.cells[i / 16][i % 16] = static_cast<WORD>(i);
    api.gammaInv(capped, &m);
    for (int i = 201; i < 256; ++i) EXPECT_EQ(m.cells[i / 16][i % 16], 256) << "threshold " << i;
}

TEST_P(ImageConv, GammaInvRefusesMatricesOtherThanSixteenSquare) {
    BYTE table[256] = {};
    for (auto [w, h] : {std::pair<WORD, WORD>{8, 8}, {16, 8}, {8, 16}, {0, 0}, {17, 17}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // Includes a planted 0, which a conversion would change to 1, so the comparison catches
        // even a partly converted matrix.
        IcThresholdMatrix m = Matrix(w, h, rng, true);
        const IcThresholdMatrix before = m;
        EXPECT_EQ(api.gammaInv(table, &m), 0);
        EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
    }
}

// ---------------------------------------------------------------------------
// Blank tests

TEST_P(ImageConv, BlankTestsFindTheOneDifferentByte) {
    for (size_t size : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{63}, size_t{64},
                        size_t{127}, size_t{128}, size_t{129}, size_t{1000}, size_t{4096 + 13}}) {
        for (uint8_t value : {uint8_t{0xFF}, uint8_t{0x00}}) {
            auto check = value == 0xFF ? api.allWhite : api.allBlack;
            std::vector<uint8_t> buf(size, value);
            // Width 1 on purpose: the tests must look at stride * height bytes, here the whole
            // buffer.
            IcImageInfo im = Image(1, buf, static_cast<DWORD>(size), 1, 0, 0, 1, 1);
            SCOPED_TRACE("size " + std::to_string(size) + " value " + std::to_string(value));
            EXPECT_EQ(check(&im), 1);
            // First, middle and last byte, the start of the tail after whole groups of eight, and
            // a byte just past the first 128. For a size of 4109 the tail starts at 4104.
            for (size_t pos : {size_t{0}, size / 2, size - 1, size - size % 8,
                               size > 130 ? size_t{129} : size_t{0}}) {
                // A size divisible by 8 has no tail, and its computed position falls just past the
                // end.
                if (pos >= size) continue;
                SCOPED_TRACE("odd byte at " + std::to_string(pos));
                // Only the lowest bit differs, the smallest deviation a check can face.
                buf[pos] = static_cast<uint8_t>(value ^ 0x01);
                EXPECT_EQ(check(&im), 0);
                EXPECT_EQ(check(&im), icref::AllBytes(&im, value));
                // Put back, so that the next position is again the only odd byte.
                buf[pos] = value;
            }
        }
    }
}

TEST_P(ImageConv, BlankTestsCoverWholeRowsAndKnownTypes) {
    // White pixels with a stray byte in the row padding: whole rows count.
    std::vector<uint8_t> buf(12 * 4, 0xFF);
    // Last padding byte of row 2, beyond the ten pixels of width.
    buf[12 * 2 + 11] = 0xFE;
    IcImageInfo im = Image(1, buf, 12, 4, 0, 0, 10, 4);
    EXPECT_EQ(api.allWhite(&im), 0);
    im.height = 2;  // the stray byte lies below the tested rows
    EXPECT_EQ(api.allWhite(&im), 1);
    im.height = 0;
    EXPECT_EQ(api.allWhite(&im), 1);
    im.height = 4;
    buf[12 * 2 + 11] = 0xFF;
    for (WORD type : {0, 1, 3, 4, 5}) {
        im.type = type;
        EXPECT_EQ(api.allWhite(&im), 1) << "type " << type;
    }
    for (WORD type : {2, 6, 0xFFFF}) {
        im.type = type;
        EXPECT_EQ(api.allWhite(&im), 0) << "type " << type;
        std::vector<uint8_t> zeros(48, 0);
        // Copies im with its unknown type, so zeros that would otherwise pass as black must still
        // give 0.
        IcImageInfo z = On(im, zeros);
        EXPECT_EQ(api.allBlack(&z), 0) << "type " << type;
    }
}

// Runs each test once per entry. The processor caps the level, so on a machine without AVX2 the
// first entry repeats a lower one.
INSTANTIATE_TEST_SUITE_P(Both, ImageConv,
                         ::testing::Values(StaticApi("avx2", 3), StaticApi("ssse3", 2),
                                           StaticApi("sse2", 1), StaticApi("plain", 0),
                                           LoadedApi()),
                         [](const ::testing::TestParamInfo<Api>& info) {
                             // Becomes the suffix of the test name, so labels must be unique and
                             // made of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
