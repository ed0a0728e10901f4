// Raster pages through the banding hooks of a driver loaded by the engine:
// bands are filled as the engine would render them, and the page image the
// hooks write (ESC 'g', ESC 'h' blocks) is decoded with jbig2dec and compared
// with the page. Also the encoder's block protocol with stand-in encoders,
// the page preparation (toner save, inversion, landscape turn), the tuning
// file and what a broken installation does to the job. Pages the engine
// draws through the driver are the same in many bands and in one.
#include <gtest/gtest.h>

#include <bitset>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>

#include "pclscript/pclxl/gstate.h"
#include "pclscript/render/band_hooks.h"
#include "pclscript/render/banding.h"
#include "pclscript/render/jbig2_page.h"
#include "pclscript/render/page_image.h"
#include "pclscript/tests/driver_test_util.h"
#include "pclscript/tests/model_variants.h"
#include "winplat/engine_device.h"

// Last: the decoder's header defines `inline` away for C compilers that lack
// it, which would break every C++ header after it.
#include <jbig2.h>
#undef inline

namespace pclscript {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A 1-bit image, rows of whole 32-bit words.
struct Bits {
    LONG width = 0, height = 0;
    size_t stride = 0;
    Bytes bits;
    Bits() = default;
    // Rows are padded to 32-bit words: a width of 100 gives (100 + 31) / 32 * 4 = 16 bytes. The
    // stride must stay declared before the buffer, because members are initialised in declaration
    // order and the buffer size uses it. Pixels start as 0.
    Bits(LONG w, LONG h) : width(w), height(h), stride((w + 31) / 32 * 4), bits(stride * h) {}
    // The leftmost pixel is the highest bit of its byte: x = 10 is found in byte 1, shifted right
    // by 7 - 2 = 5. There is no bounds check, so callers keep x and y inside the image.
    bool Get(LONG x, LONG y) const { return (bits[y * stride + x / 8] >> (7 - (x & 7))) & 1; }
    void Put(LONG x, LONG y, bool v) {
        BYTE& b = bits[y * stride + x / 8];
        const BYTE m = static_cast<BYTE>(0x80 >> (x & 7));
        b = v ? (b | m) : (b & ~m);
    }
    // Pixels that differ, within the smaller of the two sizes; sizes must agree.
    size_t Diff(const Bits& o) const {
        // An image of another size counts as the largest possible difference, so a test expecting
        // 0 fails on a failed decode, which gives an empty image. Two empty images, however,
        // compare as equal, so a test comparing two decoded pages has to check the size as well.
        if (o.width != width || o.height != height) return SIZE_MAX;
        size_t n = 0;
        // Going pixel by pixel leaves the padding bits at the row ends out of the count. They may
        // differ freely, for example after Inverted has flipped them too.
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x) n += Get(x, y) != o.Get(x, y);
        return n;
    }
};

// Every pixel flipped: the page bitmap's set bits are white, the image's black.
Bits Inverted(const Bits& b) {
    Bits o = b;
    for (BYTE& v : o.bits) v = static_cast<BYTE>(~v);
    return o;
}

// A plain quarter turn clockwise: the first rows become the rightmost columns.
Bits TurnedClockwise(const Bits& b) {
    // The turned image is b.height wide, and its height is the old width rounded up to a multiple
    // of 16: a width of 2410 gives 2416 rows. The extra rows stay 0, which is white in the image's
    // sense, so the input has to be inverted before it is turned.
    Bits o(b.height, (b.width + 15) / 16 * 16);
    for (LONG y = 0; y < b.height; ++y)
        for (LONG x = 0; x < b.width; ++x) o.Put(b.height - 1 - y, x, b.Get(x, y));
    return o;
}

// The ESC frames of a page image as written.
struct PageImage {
    // A width of -1 means that no size header has been read. ParseFrames relies on it to refuse a
    // second 'g' frame or an 'h' frame that comes before the header.
    LONG width = -1, height = -1;
    std::vector<int> kinds;
    std::vector<size_t> sizes;
    Bytes data;
    bool wellFormed = false;
};

// A frame is ESC, a 16-bit length with its low byte first, a letter and the payload. The length
// counts the letter, so a frame takes 3 + len bytes: a 'g' frame has length 5, for the letter and
// two 16-bit sizes, and fills 8 bytes. On the first frame that doesn't fit, the result is returned
// with wellFormed still false.
PageImage ParseFrames(const Bytes& s) {
    PageImage p;
    size_t i = 0;
    while (i < s.size()) {
        if (s.size() - i < 4 || s[i] != 0x1B) return p;
        const size_t len = s[i + 1] | s[i + 2] << 8;
        // A length of 0 would leave no room for the letter, and a length beyond the remaining
        // bytes means the stream was cut off. The check has to come before the payload is read.
        if (len == 0 || s.size() - i - 3 < len) return p;
        const BYTE letter = s[i + 3];
        const BYTE* d = s.data() + i + 4;
        if (letter == 'g' && len == 5 && p.width < 0) {
            p.width = d[0] | d[1] << 8;
            p.height = d[2] | d[3] << 8;
        } else if (letter == 'h' && len >= 2 && p.width >= 0) {
            // The first payload byte is the block's kind and the rest is image data. The length
            // covers the letter and the kind too, so 2 is taken off: a length of 102 carries 100
            // data bytes.
            p.kinds.push_back(d[0]);
            p.sizes.push_back(len - 2);
            p.data.insert(p.data.end(), d + 1, d + len - 1);
        } else if (p.kinds.empty() || !(p.kinds.back() & 1)) {
            return p;
        }
        // Once the image's last block is in, the page-end commands follow.
        i += 3 + len;
    }
    // An empty stream gets here as well, with the sizes at -1 and no kinds, and so does an image
    // whose last block is missing. Tests that need a complete image therefore also check the kinds
    // or the decoded pixels.
    p.wellFormed = true;
    return p;
}

// Decoder messages are dropped. A stream that can't be decoded shows itself through the empty
// image that Decode returns.
void QuietDecoder(void*, const char*, Jbig2Severity, uint32_t) {}

// The concatenated 'h' data decoded; an empty image when nothing decodes.
Bits Decode(const Bytes& data) {
    Bits out;
    // The embedded option makes the decoder expect bare segments without the JBIG2 file header,
    // which is the form in which the 'h' blocks carry the image.
    Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, QuietDecoder, nullptr);
    if (!ctx) return out;
    Jbig2Image* img =
        jbig2_data_in(ctx, data.data(), data.size()) == 0 ? jbig2_page_out(ctx) : nullptr;
    if (img) {
        out = Bits(static_cast<LONG>(img->width), static_cast<LONG>(img->height));
        // Pixels are copied one at a time, so the decoder's row stride needn't match that of Bits.
        // In the result a set bit is black, the opposite of the page bitmaps, hence the calls to
        // Inverted in the comparisons.
        for (uint32_t y = 0; y < img->height; ++y)
            for (uint32_t x = 0; x < img->width; ++x)
                out.Put(x, y, (img->data[y * img->stride + x / 8] >> (7 - (x & 7))) & 1);
        // The page image belongs to the decoder context, so it is handed back before the context
        // is freed.
        jbig2_release_page(ctx, img);
    }
    jbig2_ctx_free(ctx);
    return out;
}

// Kinds of a well-formed image: 3 alone, or 2, 0..., 1.
bool KindsInOrder(const std::vector<int>& k) {
    // Bit 1 of a kind marks the first block and bit 0 the last, so a single block is both and has
    // kind 3. Two blocks give 2, 1 and four give 2, 0, 0, 1. An empty list is refused.
    if (k.size() == 1) return k[0] == 3;
    if (k.empty() || k.front() != 2 || k.back() != 1) return false;
    for (size_t i = 1; i + 1 < k.size(); ++i)
        if (k[i] != 0) return false;
    return true;
}

// The build's driver folder linked file by file into a folder of its own, so
// that a test can add a tuning file beside the driver.
class DriverFolderCopy {
  public:
    explicit DriverFolderCopy(const std::string& tuning) {
        std::string tmpl = (fs::temp_directory_path() / "raster-driver-XXXXXX").string();
        // mkdtemp replaces the X characters in the string itself, so the path is taken from the
        // template after the call.
        if (::mkdtemp(tmpl.data())) dir_ = tmpl;
        for (const auto& e : fs::directory_iterator(DRV_DRIVER_DIR)) {
            if (!e.is_regular_file()) continue;
            std::error_code ec;
            // Hard links share their contents with the build's files, so a test must not write to
            // them through this folder. A link can't cross file systems, and the copy below covers
            // a temporary folder on another one.
            fs::create_hard_link(e.path(), dir_ / e.path().filename(), ec);
            if (ec) fs::copy_file(e.path(), dir_ / e.path().filename(), ec);
        }
        // An empty string leaves the tuning file out altogether, which lets a test see the
        // driver's defaults.
        if (!tuning.empty()) std::ofstream(dir_ / "LW2STMPM.ini") << tuning;
    }
    ~DriverFolderCopy() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path() const { return dir_.string(); }

  private:
    fs::path dir_;
};

// A raster device of a sample model, its output captured in memory.
struct RasterDevice {
    RasterDevice(const char* model, const std::function<void(DEVMODEW&, PrivateDevmode&)>& edit,
                 const std::string& tuning = "", const std::function<void()>& beforeOpen = nullptr)
        : folder(tuning),
          image(test::ReadHostFile(fs::path(DRV_DRIVER_DIR) / model)),
          sandbox(model, nullptr, folder.path()) {
        auto dm = test::DefaultDevmode(image, kPrivateDevmodeSize);
        PrivateDevmode& p = test::PrivOf(dm);
        // These values select the raster path before the caller's edit runs, so the edit has the
        // last word and can override them.
        p.modelFeatures2 |= MF2_GRAPHICS_MODE;
        p.graphicsMode = 1;
        p.processingFlags = 0;
        if (edit) edit(test::PubOf(dm), p);
        // The hook runs when the sandbox exists but the driver hasn't been opened yet. Tests that
        // hide a library depend on this moment, since the driver must not have had the chance to
        // load it.
        if (beforeOpen) beforeOpen();
        winplat::engine::DeviceOptions options;
        options.printer = sandbox.printer();
        device = winplat::engine::Device::Open(test::GraphicsDriverPath(),
                                               reinterpret_cast<const DEVMODEW*>(dm.data()),
                                               options, &error);
        // A constructor can't use the fatal gtest checks, so a failed open leaves the device null
        // and the reason in `error`. Each user has to test the device before calling pdev(),
        // band() or Hook(), which all go through it.
        if (!device) return;
        pdev()->captureActive = 1;
    }
    PdevContext* pdev() const { return reinterpret_cast<PdevContext*>(device->dhpdev()); }
    SURFOBJ* band() const { return device->surface(); }
    template <typename Fn>
    Fn Hook(ULONG index) const {
        // Nothing checks the cast, so the function type named by the caller has to match the hook
        // index.
        return reinterpret_cast<Fn>(device->function(index));
    }
    // What was written since the last call.
    Bytes Take() {
        // The bytes are copied before the length is reset, because later output overwrites the
        // same buffer from its start.
        PdevContext* p = pdev();
        Bytes b(p->captureBuffer, p->captureBuffer + p->captureLength);
        p->captureLength = 0;
        return b;
    }

    // One page, band by band: `draw` fills the band at its top row as the
    // engine would render it; `overhang` gives the text overhang of each band.
    struct PageRun {
        bool ok = true;
        int bands = 0;
        Bytes written;
    };
    // Drives the banding hooks directly: the page state is prepared by hand, the start hook gives
    // the first band's origin, and each call of the next hook takes the filled band and gives the
    // origin of the following one. The result holds the hooks' success, the number of bands drawn
    // and the bytes written for this page.
    PageRun RunPage(const std::function<void(SURFOBJ*, LONG)>& draw,
                    const std::function<LONG(LONG)>& overhang = nullptr) {
        PageRun run;
        PdevContext* p = pdev();
        // Output left from opening the device or from an earlier page is thrown away, so that
        // `written` holds this page alone.
        Take();
        ResetPdlPageState(p);
        ++p->pageCount;
        p->jobFlags |= kJobPageOpen;
        StartRasterPage(p, band());
        auto start = Hook<PFN_DrvStartBanding>(INDEX_DrvStartBanding);
        auto next = Hook<PFN_DrvNextBand>(INDEX_DrvNextBand);
        // The starting value is neither the page's top nor the end mark. If the start hook left it
        // alone, the first band would be drawn from row 7 and the comparison with the page would
        // fail.
        POINTL org{7, 7};
        run.ok = start(band(), &org);
        // The origin (-1, -1) marks the end of the page. The limit of 10000 bands stops the loop
        // if a hook keeps giving origins without reaching that mark.
        while (run.ok && !(org.x == -1 && org.y == -1) && run.bands < 10000) {
            ++run.bands;
            draw(band(), org.y);
            // The overhang has to be set after the band is drawn and before the next hook runs, as
            // that hook uses it to decide how many rows to give again. With 96 rows and an
            // overhang of 16, the next band starts 80 rows further down.
            if (overhang) p->bandTextOverhang[0] = overhang(org.y);
            run.ok = next(band(), &org);
        }
        run.written = Take();
        return run;
    }

    // The order of these members matters: the sandbox is built from the folder's path, and
    // destruction runs backwards, so the device is closed before its sandbox and its driver folder
    // go away.
    DriverFolderCopy folder;
    Bytes image;
    test::PrinterSandbox sandbox;
    std::unique_ptr<winplat::engine::Device> device;
    std::string error;
};

// Fills a 1-bit band from a page bitmap (set = white); rows past the page white.
void DrawMono(const Bits& page, SURFOBJ* band, LONG top) {
    auto* b = static_cast<BYTE*>(band->pvScan0);
    // The loop covers the full band and not just the page's rows, because the last band usually
    // reaches past the page. The copy takes a full page row, so the band's rows must be at least
    // page.stride bytes long.
    for (LONG r = 0; r < band->sizlBitmap.cy; ++r) {
        BYTE* row = b + r * band->lDelta;
        if (top + r < page.height)
            std::memcpy(row, &page.bits[(top + r) * page.stride], page.stride);
        else
            std::memset(row, 0xFF, band->lDelta);
    }
}

// A text-like page: white with rows of small black blocks and a few lines.
Bits TextLikePage(LONG w, LONG h, unsigned seed) {
    Bits p(w, h);
    std::fill(p.bits.begin(), p.bits.end(), 0xFF);
    // The generator's sequence is fixed by the standard, so a seed gives the same page on each run
    // and a failure can be repeated.
    std::mt19937 rng(seed);
    // Each text row is 24 pixels high and they come every 50 rows. The one starting at 90 ends at
    // 113 and so straddles a band edge at row 96. A bitmap of 45 by 17 is too small for any block
    // and gets only the lines below, at row 5 and column 11.
    for (LONG base = 40; base + 30 < h; base += 50)
        for (LONG x = 30; x + 30 < w; x += 14)
            if (rng() % 5)
                for (LONG y = base; y < base + 24; ++y)
                    for (LONG k = 0; k < 9; ++k)
                        if ((rng() & 3) != 0) p.Put(x + k, y, false);
    for (LONG x = 0; x < w; ++x) p.Put(x, h / 3, false);
    for (LONG y = 0; y < h; ++y) p.Put(w / 4, y, false);
    return p;
}

// GTEST_SKIP returns from the function it stands in, so the macro belongs directly in a test body;
// in a helper it would leave the helper alone. The caller's semicolon completes the last
// statement.
#define SKIP_WITHOUT_DRIVER()                                  \
    SKIP_WITHOUT_SAMPLE_MODELS();                              \
    if (!fs::exists(fs::path(DRV_DRIVER_DIR) / "QTZJBIG2.so")) \
    GTEST_SKIP() << "encoder library not built"

// The row sizes and band heights quoted in the test cases hold at this resolution. Raising it
// would make rows longer and bands lower for the same MaxBandSize.
void At300Dpi(DEVMODEW& dm, PrivateDevmode&) {
    dm.dmPrintQuality = 300;
    dm.dmYResolution = 300;
}

// At 300 dpi under halftone mode `halftone`.
std::function<void(DEVMODEW&, PrivateDevmode&)> At300DpiUnder(WORD halftone) {
    // The mode is captured by value, since the returned function is called after this one has
    // ended.
    return [halftone](DEVMODEW& dm, PrivateDevmode& p) {
        At300Dpi(dm, p);
        p.halftone = halftone;
    };
}

TEST(RasterPage, BandedMonoPageDecodesToThePage) {
    SKIP_WITHOUT_DRIVER();
    struct Case {
        const char* label;
        const char* tuning;
        LONG overhangRows;
    };
    // 1-bit rows at 300 dpi are 316 bytes or less.
    const Case cases[] = {
        {"one band", "", 0},
        {"bands of 96 rows", "[DEBUG]\nMaxBandSize=32000\n", 0},
        {"bands of 96 rows redrawing 16", "[DEBUG]\nMaxBandSize=32000\n", 16},
        {"bands of 8 rows redrawing 7", "[DEBUG]\nMaxBandSize=2600\n", 7},
    };
    // In the last case a limit of 2600 bytes over rows of 316 gives 8 rows, of which 7 are
    // redrawn. Each band then moves on by one row, and the page takes about as many bands as it
    // has rows, which must stay below the limit in RunPage.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RasterDevice d("LX4535.SPC", At300Dpi, c.tuning);
        ASSERT_TRUE(d.device) << d.error;
        PdevContext* p = d.pdev();
        // DrawMono copies 1-bit rows as they are, so the test is meaningful only on a model whose
        // band has that depth.
        ASSERT_EQ(p->bandDepth, 1u);
        ASSERT_EQ(p->devmode.dm.dmPrintQuality, 300);
        const Bits page = TextLikePage(p->pageWidth, p->pageHeight, 5);
        const auto run = d.RunPage([&](SURFOBJ* band, LONG top) { DrawMono(page, band, top); },
                                   [&](LONG) { return c.overhangRows; });
        ASSERT_TRUE(run.ok);
        if (*c.tuning) {
            EXPECT_GT(run.bands, 1);
        }
        const PageImage img = ParseFrames(run.written);
        ASSERT_TRUE(img.wellFormed);
        EXPECT_TRUE(KindsInOrder(img.kinds));
        for (size_t n : img.sizes) EXPECT_LE(n, 2048u);
        EXPECT_EQ(img.width, p->pageWidth);
        EXPECT_EQ(img.height, p->pageHeight);
        // The bitmap has white as 1 and the decoded image has black as 1, so the page is inverted
        // first. Diff also compares the sizes, which covers a decode that failed.
        EXPECT_EQ(Decode(img.data).Diff(Inverted(page)), 0u);
        // RunPage sets the page-open flag itself, so finding it clear shows that the last
        // next-band call went through the page end.
        EXPECT_EQ(p->jobFlags & (kJobPageOpen | kJobAborted), 0u);
    }
}

// A colour page: a gradient, a ramp across and a dark diagonal.
void DrawColour(SURFOBJ* band, LONG top, LONG w, LONG h) {
    auto* b = static_cast<BYTE*>(band->pvScan0);
    for (LONG r = 0; r < band->sizlBitmap.cy; ++r) {
        BYTE* row = b + r * band->lDelta;
        // Colours are worked out from the page row and not the band row. A row that is given twice
        // because of an overhang must get the same bytes both times, or the comparison with the
        // single-piece page would fail.
        const LONG y = top + r;
        for (LONG x = 0; x < w; ++x) {
            BYTE* px = row + 3 * x;
            if (y >= h) {
                px[0] = px[1] = px[2] = 0xFF;
                continue;
            }
            // The ramp runs from 0 to just under 255: with a width of 2400, column 1200 gives 255
            // * 1200 / 2400 = 127. A slow ramp makes a shift of the dither pattern visible in many
            // pixels.
            px[0] = static_cast<BYTE>(255 * x / w);
            px[1] = static_cast<BYTE>(255 * y / h);
            px[2] = std::abs(x - y) < 20 ? 30 : 200;
        }
    }
}

IcThresholdMatrix OrderedScreen() {
    IcThresholdMatrix m;
    BuildThresholdMatrix(1, 0, &m);
    return m;
}

// The same page converted in one piece, as the band conversion does it, with
// the screen `m` (before the gamma table).
Bits ColourPageInOneBand(LONG w, LONG h, DWORD dpi, IcThresholdMatrix m = OrderedScreen()) {
    Bits out(w, h);
    // A 24-bit row is rounded up to 4 bytes: 2550 pixels take 7650 bytes and the row 7652. The
    // widening to size_t comes before the multiplication by the height.
    std::vector<BYTE> colour((3 * w + 3) / 4 * 4 * static_cast<size_t>(h));
    SURFOBJ so{};
    so.pvScan0 = colour.data();
    so.lDelta = (3 * w + 3) / 4 * 4;
    so.sizlBitmap = SIZEL{w, h};
    DrawColour(&so, 0, w, h);
    const Bytes gamma = test::ReadHostFile(fs::path(DRV_DRIVER_DIR) /
                                           (dpi == 300 ? "QTZ300DF.GMA" : "QTZ600DF.GMA"));
    EXPECT_EQ(gamma.size(), 256u);
    // The gamma table is worked into the threshold matrix before the conversion uses it. The
    // matrix was passed by value, so the caller's copy stays as it was and can serve for another
    // page. The size test is repeated because EXPECT_EQ doesn't stop the function.
    if (gamma.size() == 256) icGammaInv(gamma.data(), &m);
    std::vector<BYTE> gray((w + 3) / 4 * 4 * static_cast<size_t>(h));
    EXPECT_TRUE(ConvertColourBand(
        {icImageTypeConvertTo256Gray_speed, icImageTypeConvertToBWDitherHalftone_speed}, m,
        colour.data(), so.lDelta, w, h, 0, gray.data(), out.bits.data(), out.stride));
    return out;
}

TEST(RasterPage, ColourPageDithersWithoutSeamsAcrossBands) {
    SKIP_WITHOUT_DRIVER();
    struct Case {
        const char* label;
        const char* tuning;
        LONG overhangRows;
    };
    // 24-bit rows at 300 dpi are about 7,200 bytes.
    const Case cases[] = {
        {"bands of 200 rows", "[DEBUG]\nMaxBandSize=1500000\n", 0},
        {"bands of 200 rows redrawing 13", "[DEBUG]\nMaxBandSize=1500000\n", 13},
        {"bands of 40 rows redrawing 21", "[DEBUG]\nMaxBandSize=300000\n", 21},
    };
    Bits whole;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RasterDevice d("LXC4530.SPC", At300DpiUnder(1), c.tuning);
        ASSERT_TRUE(d.device) << d.error;
        PdevContext* p = d.pdev();
        ASSERT_EQ(p->bandDepth, 24u);
        const LONG w = p->pageWidth, h = p->pageHeight;
        // The reference is built once, from the size the first device reports, and reused, since
        // the cases differ only in their band limits. The conversion leaves white as 1, hence the
        // inversion.
        if (whole.width == 0) whole = Inverted(ColourPageInOneBand(w, h, 300));
        // With 200 rows and an overhang of 13 the second band starts at page row 187, which is not
        // a multiple of 8. The dither must therefore follow the page row; starting the screen
        // afresh at each band's top would show as a seam.
        const auto run = d.RunPage([&](SURFOBJ* band, LONG top) { DrawColour(band, top, w, h); },
                                   [&](LONG) { return c.overhangRows; });
        ASSERT_TRUE(run.ok);
        EXPECT_GT(run.bands, 1);
        const PageImage img = ParseFrames(run.written);
        ASSERT_TRUE(img.wellFormed);
        EXPECT_EQ(Decode(img.data).Diff(whole), 0u);
        // The surfaces used for the grey and the 1-bit stage of the conversion must be gone when
        // the page has ended.
        EXPECT_EQ(p->grayBandSurface, nullptr);
        EXPECT_EQ(p->monoBandSurface, nullptr);
    }
}

// Colour bands are screened by the halftone mode: the first with the ordered
// screen, the second with the colour model's matrix of its id, though the
// mode leaves vector pages to the printer's own screen and names no matrix.
TEST(RasterPage, ColourBandsScreenAsTheirHalftoneMode) {
    SKIP_WITHOUT_DRIVER();
    IcThresholdMatrix second{};
    const test::Json description = test::LoadDescription("lxc4530.json");
    for (const test::Json& m : description["ditherMatrices"]) {
        if (m["id"] != 2) continue;
        second.width = m["width"].get<WORD>();
        second.height = m["height"].get<WORD>();
        // The target array is filled by row and column without further checks, so the size has to
        // be confirmed first. The assertion leaves the test before anything could be written out
        // of range.
        ASSERT_TRUE(second.width <= 16 && second.height <= 16);
        ASSERT_EQ(m["cells"].size(), size_t{second.width} * second.height);
        // The cells are listed row by row: in a matrix 8 wide, entry 19 belongs to row 19 / 8 = 2
        // and column 19 % 8 = 3.
        for (size_t i = 0; i < m["cells"].size(); ++i)
            second.cells[i / second.width][i % second.width] = m["cells"][i].get<WORD>();
    }
    // The width is still 0 if the description has no matrix with id 2, and the comparison below
    // would then have no screen to work with.
    ASSERT_GT(second.width, 0) << "the colour model's matrix 2";
    struct Case {
        const char* label;
        WORD halftone;
        IcThresholdMatrix screen;
    };
    const Case cases[] = {
        {"first mode: the ordered screen", 1, OrderedScreen()},
        {"second mode: the model's matrix 2", 2, second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RasterDevice d("LXC4530.SPC", At300DpiUnder(c.halftone), "[DEBUG]\nMaxBandSize=1500000\n");
        ASSERT_TRUE(d.device) << d.error;
        PdevContext* p = d.pdev();
        ASSERT_EQ(p->bandDepth, 24u);
        const LONG w = p->pageWidth, h = p->pageHeight;
        const auto run = d.RunPage([&](SURFOBJ* band, LONG top) { DrawColour(band, top, w, h); });
        ASSERT_TRUE(run.ok);
        const PageImage img = ParseFrames(run.written);
        ASSERT_TRUE(img.wellFormed);
        EXPECT_EQ(Decode(img.data).Diff(Inverted(ColourPageInOneBand(w, h, 300, c.screen))), 0u);
    }
}

// Every halftone setting the driver may be given dithers a mid-grey area of
// a colour band into a mix of black and white, and keeps white paper white.
TEST(RasterPage, MidGreyDithersUnderEveryHalftone) {
    SKIP_WITHOUT_DRIVER();
    struct Case {
        const char* label;
        WORD halftone;
    };
    const Case cases[] = {
        {"ordered pattern", 1},
        {"the model's own screen of its second halftone mode", 2},
        {"no halftone mode", 0},
        {"a halftone the model does not have", 7},
    };
    constexpr LONG kLeft = 64, kTop = 40, kSize = 256;
    // Carries the first case's page over to the second, so the ordered pattern has to stay ahead
    // of the model's own screen in the list.
    Bits ordered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RasterDevice d("LXC4530.SPC", At300DpiUnder(c.halftone), "[DEBUG]\nMaxBandSize=1500000\n");
        ASSERT_TRUE(d.device) << d.error;
        ASSERT_EQ(d.pdev()->bandDepth, 24u);
        const auto run = d.RunPage([&](SURFOBJ* band, LONG top) {
            auto* b = static_cast<BYTE*>(band->pvScan0);
            std::memset(b, 0xFF, static_cast<size_t>(band->lDelta) * band->sizlBitmap.cy);
            // The square is placed in page rows, from 40 to 295, and each band draws the part that
            // falls to it. A band starting at row 200 fills its first 96 rows.
            for (LONG r = 0; r < band->sizlBitmap.cy; ++r)
                if (top + r >= kTop && top + r < kTop + kSize)
                    std::memset(b + r * band->lDelta + 3 * kLeft, 0x80, 3 * kSize);
        });
        ASSERT_TRUE(run.ok);
        const PageImage img = ParseFrames(run.written);
        ASSERT_TRUE(img.wellFormed);
        const Bits page = Decode(img.data);
        // A failed decode gives a width of 0, and the loops below would then count nothing and
        // leave `stray` at 0 for the wrong reason.
        ASSERT_EQ(page.width, d.pdev()->pageWidth);
        size_t black = 0, stray = 0;
        for (LONG y = 0; y < page.height; ++y)
            for (LONG x = 0; x < page.width; ++x) {
                const bool inside =
                    x >= kLeft && x < kLeft + kSize && y >= kTop && y < kTop + kSize;
                if (inside)
                    black += page.Get(x, y);
                else
                    stray += page.Get(x, y);
            }
        // The square has 256 * 256 = 65536 pixels, so the black ones must number between about
        // 13107 and 52428. The bounds are wide because the screens and the gamma table shift the
        // share away from one half.
        const double share = static_cast<double>(black) / (kSize * kSize);
        EXPECT_GT(share, 0.2);
        EXPECT_LT(share, 0.8);
        EXPECT_EQ(stray, 0u);
        // The second mode screens with the model's matrix, not the ordered one.
        if (c.halftone == 1) ordered = page;
        if (c.halftone == 2 && ordered.width) {
            EXPECT_GT(page.Diff(ordered), 1000u);
        }
    }
}

// A page drawn by the engine through the driver's hooks: filled boxes, a
// diagonal line and lines of text, so that band edges cut glyphs and lines.
Bits EngineDrawnPage(const char* model, const char* tuning, int* bands) {
    RasterDevice d(
        model,
        [](DEVMODEW& dm, PrivateDevmode& p) {
            At300Dpi(dm, p);
            p.halftone = 1;
        },
        tuning);
    EXPECT_TRUE(d.device) << d.error;
    // The fatal checks of gtest need a function that returns nothing, so this one records the
    // failure and returns an empty page. The caller notices it by the width of 0.
    if (!d.device) return {};
    PdevContext* p = d.pdev();
    const bool colour = p->bandDepth == 24;
    BRUSHOBJ* black = winplat::engine::CreateSolidBrush(0);
    BRUSHOBJ* tint = winplat::engine::CreateSolidBrush(colour ? 0x4080C0 : 0);
    FONTOBJ* font = winplat::engine::CreateFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                                0, 70, 0, nullptr, 300);
    EXPECT_NE(font, nullptr);
    const POINTL zero{0, 0};
    EXPECT_TRUE(d.device->StartPage());
    // 0xF0F0 paints the brush alone. On the 1-bit model the tint is black, so this box of 800 by
    // 600 pixels gives up to 480000 black pixels, well above the ink the test asks for.
    d.device->BitBlt(nullptr, nullptr, nullptr, nullptr, RECTL{100, 100, 900, 700}, zero, zero,
                     tint, zero, 0xF0F0);
    d.device->BitBlt(nullptr, nullptr, nullptr, nullptr, RECTL{1200, 150, 1260, 2900}, zero, zero,
                     black, zero, 0xF0F0);
    d.device->LineTo(nullptr, black, 50, 50, p->pageWidth - 60, p->pageHeight - 70, R2_COPYPEN);
    // A colour picture reaches the band as it is, so that its pixels go
    // through the band conversion's dither.
    HSURF picture = nullptr;
    if (colour) {
        picture = reinterpret_cast<HSURF>(
            EngCreateBitmap(SIZEL{600, 900}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr));
        SURFOBJ* so = EngLockSurface(picture);
        for (LONG y = 0; y < 900; ++y)
            for (LONG x = 0; x < 600; ++x) {
                BYTE* px = static_cast<BYTE*>(so->pvScan0) + y * so->lDelta + 3 * x;
                px[0] = static_cast<BYTE>(x * 255 / 600);
                px[1] = static_cast<BYTE>(y * 255 / 900);
                px[2] = 160;
            }
        EngUnlockSurface(so);
        d.device->BitBlt(picture, nullptr, nullptr, nullptr, RECTL{1400, 90, 2000, 990}, zero, zero,
                         nullptr, zero, 0xCCCC);
    }
    // The step of 97 rows is 1 more than a multiple of 8, while band heights are multiples of 8.
    // The lines of text therefore meet the band edges at different heights of their glyphs.
    for (LONG y = 800; y + 100 < p->pageHeight; y += 97)
        d.device->TextOut(font, u"Banded pages print whole: Wg|Qy", POINTL{150, y}, nullptr, black,
                          nullptr, nullptr, R2_COPYPEN);
    // The page start whitens the band of any depth.
    std::memset(d.band()->pvBits, 0xFF, d.band()->cjBits);
    // Whatever was written up to here is dropped, so the stream parsed below begins with the page
    // image that EndPage produces.
    d.Take();
    ResetPdlPageState(p);
    EXPECT_TRUE(d.device->EndPage());
    *bands = static_cast<int>(d.device->bandsLastPage());
    // The picture, the font and the brushes are released after EndPage, where the bands are
    // printed and the drawing may still need them. On the 1-bit model no picture was made.
    if (picture) EngDeleteSurface(picture);
    winplat::engine::DeleteFont(font);
    winplat::engine::DeleteBrush(black);
    winplat::engine::DeleteBrush(tint);
    const PageImage img = ParseFrames(d.Take());
    EXPECT_TRUE(img.wellFormed);
    return Decode(img.data);
}

// Draws a page through `draw` once in one band and once in many, on a 1-bit
// and on a 24-bit model: the two pages are the same, bit for bit.
using BandedPage = Bits (*)(const char* model, const char* tuning, int* bands);
void ExpectSameInBandsAndInOne(BandedPage draw, int minBands, size_t minInk) {
    struct Case {
        const char* label;
        const char* model;
        const char* bandedTuning;
    };
    const Case cases[] = {
        {"1-bit bands of 104 rows", "LX4535.SPC", "[DEBUG]\nMaxBandSize=32000\n"},
        {"24-bit bands of 40 rows", "LXC4530.SPC", "[DEBUG]\nMaxBandSize=300000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int oneBand = 0, banded = 0;
        // A limit of 100000000 bytes holds more than 13000 rows of 7600 bytes, more than the page
        // has, so the page fits in one band. The check on oneBand confirms it, as otherwise the
        // reference itself could contain seams.
        const Bits whole = draw(c.model, "[DEBUG]\nMaxBandSize=100000000\n", &oneBand);
        const Bits parts = draw(c.model, c.bandedTuning, &banded);
        EXPECT_EQ(oneBand, 1);
        EXPECT_GE(banded, minBands);
        // Two empty images would compare as equal. This check and the minimum of ink below keep
        // two failed or blank pages from passing as the same page.
        ASSERT_GT(whole.width, 0);
        size_t ink = 0;
        for (BYTE b : whole.bits) ink += std::bitset<8>(b).count();
        EXPECT_GT(ink, minInk);
        EXPECT_EQ(parts.Diff(whole), 0u);
    }
}

TEST(RasterPage, EngineDrawnPageIsTheSameInBandsAndInOne) {
    SKIP_WITHOUT_DRIVER();
    ExpectSameInBandsAndInOne(EngineDrawnPage, 21, 100000);
}

// A path of one closed or open figure of lines (or Béziers after the start).
PATHOBJ* MakePath(POINTL start, const std::vector<POINTL>& points, bool beziers, bool close) {
    PATHOBJ* po = EngCreatePath();
    std::vector<POINTFIX> f;
    // Path coordinates are in sixteenths of a pixel, so 100 becomes 1600. For Béziers the points
    // must come in threes: two control points and an end point for each curve. The caller deletes
    // the path.
    for (const POINTL& p : points) f.push_back(POINTFIX{p.x * 16, p.y * 16});
    PATHOBJ_bMoveTo(po, POINTFIX{start.x * 16, start.y * 16});
    if (beziers)
        PATHOBJ_bPolyBezierTo(po, f.data(), static_cast<ULONG>(f.size()));
    else
        PATHOBJ_bPolyLineTo(po, f.data(), static_cast<ULONG>(f.size()));
    if (close) PATHOBJ_bCloseFigure(po);
    return po;
}

// A page of the drawing the driver does itself on bands: pattern fills (one
// clipped, one inverting), pattern ROP blits with a source, a pattern copy
// through the brush's own mask, thin strokes with solid and pattern pens and
// a thin line, all crossing band edges.
Bits PatternRopPage(const char* model, const char* tuning, int* bands) {
    RasterDevice d(model, At300Dpi, tuning);
    EXPECT_TRUE(d.device) << d.error;
    if (!d.device) return {};
    PdevContext* p = d.pdev();
    const bool colour = p->bandDepth == 24;
    // The function runs once for one band and once for many, and both runs must draw the same
    // pixels. The fixed seed ensures this as long as the table and the bitmaps take their numbers
    // in the same order.
    std::mt19937 rng(17);
    // Pattern and source pixels become band pixels through tables.
    ULONG table[256];
    // The table maps each 8-bit pixel to a value that fits the band: a 24-bit colour, or 0 or 1 on
    // the 1-bit model.
    for (ULONG& v : table) v = colour ? (rng() & 0xFFFFFF) : (rng() & 1);
    XLATEOBJ* xlate = winplat::engine::CreateXlateTable(table, 256);
    auto makeBitmap = [&](LONG w, LONG h, ULONG format) {
        auto h_ =
            reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{w, h}, 0, format, BMF_TOPDOWN, nullptr));
        SURFOBJ* so = EngLockSurface(h_);
        auto* b = static_cast<BYTE*>(so->pvBits);
        for (ULONG i = 0; i < so->cjBits; ++i) b[i] = static_cast<BYTE>(rng());
        EngUnlockSurface(so);
        return h_;
    };
    // The tile is 5 rows high, so page row 104 shows its row 4. A band starting there has to count
    // the pattern from the top of the page and not from its own.
    HSURF pattern = makeBitmap(6, 5, BMF_8BPP);
    HSURF mask = makeBitmap(6, 5, BMF_1BPP);
    HSURF picture = makeBitmap(300, 200, BMF_8BPP);
    BRUSHOBJ* brush = winplat::engine::CreatePatternBrush(pattern, nullptr, xlate);
    BRUSHOBJ* masked = winplat::engine::CreatePatternBrush(pattern, mask, xlate);
    BRUSHOBJ* black = winplat::engine::CreateSolidBrush(0);
    const POINTL zero{0, 0};
    // A mix holds the foreground operation in its low byte and the background operation in the
    // next one. Both are set alike here, so the two parts of a pattern are treated in the same
    // way.
    const MIX copy = R2_COPYPEN | R2_COPYPEN << 8;
    const MIX invert = R2_XORPEN | R2_XORPEN << 8;
    LINEATTRS thin{};
    thin.elWidth.l = 1;
    const winplat::engine::Region twoRects = {{0, 0, 3000, 700}, {600, 1000, 1700, 2500}};
    EXPECT_TRUE(d.device->StartPage());
    PATHOBJ* triangle = MakePath({100, 100}, {{1500, 600}, {400, 2000}}, false, true);
    PATHOBJ* box = MakePath({800, 300}, {{2000, 300}, {2000, 1400}, {800, 1400}}, false, true);
    PATHOBJ* star =
        MakePath({1200, 150}, {{1500, 1900}, {400, 700}, {2000, 700}, {900, 1900}}, false, true);
    PATHOBJ* line = MakePath({60, 50}, {{2300, 3000}, {2300, 120}, {1000, 3300}}, false, false);
    PATHOBJ* curve = MakePath({300, 2200}, {{2200, 2000}, {100, 3100}, {2000, 3300}}, true, false);
    d.device->FillPath(triangle, nullptr, brush, zero, copy, 0);
    d.device->FillPath(box, nullptr, brush, zero, invert, 0);
    // The star's edges cross each other, so winding mode decides whether its middle is filled. The
    // two clip rectangles cut it as well, on top of the band edges.
    d.device->FillPath(star, &twoRects, brush, zero, copy, FP_WINDINGMODE);
    // 0xB8 keeps the destination where the source bit is 1 and puts the pattern where it is 0. The
    // result depends on all three, so pattern, source and band have to line up in every band.
    d.device->BitBlt(picture, nullptr, nullptr, xlate, RECTL{300, 1500, 600, 1700}, zero, zero,
                     brush, zero, 0xB8B8);
    // 0x16 sets a bit where exactly one of pattern, source and destination is set. As it reads the
    // destination, a row must start from the same contents however the page is divided.
    d.device->BitBlt(picture, nullptr, &twoRects, xlate, RECTL{1500, 600, 1800, 800}, zero, zero,
                     brush, zero, 0x1616);
    // The two bytes differ: 0xF0 copies the pattern where the mask is 1, and 0xAA leaves the
    // destination where it is 0. No mask bitmap is passed, so the one in the brush applies.
    d.device->BitBlt(nullptr, nullptr, nullptr, nullptr, RECTL{1000, 1600, 1800, 2300}, zero, zero,
                     masked, zero, 0xAAF0);
    // 0x5A inverts the destination by the pattern. Applying it twice to the same pixel would undo
    // it, so drawing done once too often at a band edge shows up in the comparison.
    d.device->BitBlt(nullptr, nullptr, &twoRects, nullptr, RECTL{50, 2400, 2000, 2600}, zero, zero,
                     brush, zero, 0x5A5A);
    d.device->StrokePath(line, nullptr, nullptr, black, zero, thin, copy);
    d.device->StrokePath(curve, nullptr, nullptr, brush, zero, thin, copy);
    d.device->LineTo(nullptr, black, 2400, 80, 90, 3400, R2_COPYPEN);
    std::memset(d.band()->pvBits, 0xFF, d.band()->cjBits);
    d.Take();
    ResetPdlPageState(p);
    EXPECT_TRUE(d.device->EndPage());
    *bands = static_cast<int>(d.device->bandsLastPage());
    for (PATHOBJ* po : {triangle, box, star, line, curve}) EngDeletePath(po);
    for (BRUSHOBJ* bo : {brush, masked, black}) winplat::engine::DeleteBrush(bo);
    // The bitmaps are deleted after the brushes made from them.
    for (HSURF h : {pattern, mask, picture}) EngDeleteSurface(h);
    winplat::engine::DeleteXlate(xlate);
    const PageImage img = ParseFrames(d.Take());
    EXPECT_TRUE(img.wellFormed);
    return Decode(img.data);
}

TEST(RasterPage, PatternFillsRopsAndThinStrokesAreTheSameInBandsAndInOne) {
    SKIP_WITHOUT_DRIVER();
    ExpectSameInBandsAndInOne(PatternRopPage, 5, 500000);
}

TEST(RasterPage, SkippedAbortedAndStalledPages) {
    SKIP_WITHOUT_DRIVER();
    RasterDevice d("LX4535.SPC", At300Dpi, "[DEBUG]\nMaxBandSize=32000\n");
    ASSERT_TRUE(d.device) << d.error;
    PdevContext* p = d.pdev();
    const Bits page = TextLikePage(p->pageWidth, p->pageHeight, 1);
    auto draw = [&](SURFOBJ* band, LONG top) { DrawMono(page, band, top); };
    struct Case {
        const char* label;
        DWORD flags;
        DWORD firstPageOnly;
        LONG overhang;
        bool ok;
        int bands;
        bool aborted;
    };
    // A skipped page still succeeds and ends after one band, with nothing written. A job already
    // aborted fails in the start hook, before any band is drawn. An overhang as high as the band
    // would give the same rows again without end, so the next hook has to abort the job.
    const Case cases[] = {
        {"cancelled by the prompt", kJobCancelled, 0, 0, true, 1, false},
        {"pages skipped", kJobSkipPages, 0, 0, true, 1, false},
        {"second page of first-page-only", 0, 1, 0, true, 1, false},
        {"aborted", kJobAborted, 0, 0, false, 0, true},
        {"overhang of a whole band", 0, 0, -1, false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one device, and the last ones leave the job aborted. Assigning the
        // flags, instead of adding to them, clears what an earlier case has set.
        p->jobFlags = c.flags;
        p->firstPageOnly = c.firstPageOnly;
        p->pageCount = 1;  // RunPage counts the page: this is the second
        // An overhang of -1 in the table stands for the full band height, which is known only from
        // the open device.
        const auto run =
            d.RunPage(draw, [&](LONG) { return c.overhang < 0 ? p->bandHeight : c.overhang; });
        EXPECT_EQ(run.ok != FALSE, c.ok);
        EXPECT_EQ(run.bands, c.bands);
        EXPECT_TRUE(run.written.empty());
        EXPECT_EQ((p->jobFlags & kJobAborted) != 0, c.aborted);
    }
}

// Stand-in encoders: each step fills the buffer with `bytes` bytes of a
// running counter; callbacks hand intermediate blocks over; the result is
// returned at the end.
struct FakeEncoder {
    std::vector<size_t> callbacks;
    int callAgain = 0;
    uint32_t lastBytes = 0;
    int result = kJbig2LastBlock;
};
// The encoder is passed as a plain function pointer and can't carry state of its own, so its
// script and its call counter are globals. The test sets both before each case.
FakeEncoder g_fake;
int g_calls = 0;

int FakeEncode(Jbig2CodecParams* p) {
    // The counter is raised after the comparison: with callAgain at 3 the first three calls ask to
    // be called again and the fourth one encodes.
    if (g_calls++ < g_fake.callAgain) return kJbig2CallAgain;
    BYTE v = 0;
    for (size_t n : g_fake.callbacks) {
        for (size_t i = 0; i < std::min<size_t>(n, kJbig2BufferSize); ++i) p->output[i] = v++;
        p->outputCount = static_cast<uint32_t>(n);
        // The next block overwrites the same buffer, so the callback has to take the bytes before
        // it returns. The counter carries on across blocks, which lets the test detect a lost or
        // repeated one.
        p->blockCallback(p);
    }
    for (size_t i = 0; i < std::min<size_t>(g_fake.lastBytes, kJbig2BufferSize); ++i)
        p->output[i] = v++;
    p->outputCount = g_fake.lastBytes;
    return g_fake.result;
}

TEST(RasterPage, EncoderBlocksBecomeImageDataCommands) {
    struct Case {
        const char* label;
        FakeEncoder enc;
        std::vector<int> kinds;
        std::vector<size_t> sizes;
        bool aborted;
    };
    // Blocks from the callback get kind 2 and then 0; the final one gets 1, or 3 if it is alone.
    // Oversized counts are first cut to 16 bits and then limited to the buffer: 0x10010 sends 16
    // bytes and 5000 sends 2048. An unknown result aborts the job but leaves the blocks already
    // sent.
    const Case cases[] = {
        {"one block", {{}, 0, 100, kJbig2LastBlock}, {3}, {100}, false},
        {"after calling again", {{}, 3, 7, kJbig2LastBlock}, {3}, {7}, false},
        {"two blocks then the last",
         {{2048, 2048}, 0, 5, kJbig2LastBlock},
         {2, 0, 1},
         {2048, 2048, 5},
         false},
        {"finished without a block", {{}, 0, 0, kJbig2Finished}, {}, {}, false},
        {"finished after a block", {{300}, 0, 0, kJbig2Finished}, {2}, {300}, false},
        {"count beyond the buffer", {{}, 0, 5000, kJbig2LastBlock}, {3}, {2048}, false},
        {"count past 16 bits", {{}, 0, 0x10010, kJbig2LastBlock}, {3}, {16}, false},
        {"unknown result", {{}, 0, 0, 55}, {}, {}, true},
        {"unknown result after a block", {{64}, 0, 0, -1}, {2}, {64}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::BareContext ctx(nullptr);
        PdevContext* p = ctx.get();
        p->captureActive = 1;
        Bits page(100, 30);
        SURFOBJ so{};
        so.dhpdev = reinterpret_cast<DHPDEV>(p);
        so.sizlBitmap = SIZEL{page.width, page.height};
        so.pvBits = so.pvScan0 = page.bits.data();
        so.lDelta = static_cast<LONG>(page.stride);
        so.cjBits = static_cast<ULONG>(page.bits.size());
        g_fake = c.enc;
        g_calls = 0;
        EXPECT_EQ(EncodeJbig2Image(p, &so, FakeEncode) != FALSE, !c.aborted);
        EXPECT_EQ((p->jobFlags & kJobAborted) != 0, c.aborted);
        const PageImage img =
            ParseFrames(Bytes(p->captureBuffer, p->captureBuffer + p->captureLength));
        // A size header alone passes, and so does an image without its closing block, since the
        // parser objects only to what follows. This suits the cases in which the encoder finishes
        // without a last block or fails.
        ASSERT_TRUE(img.wellFormed);
        EXPECT_EQ(img.width, 100);
        EXPECT_EQ(img.height, 30);
        EXPECT_EQ(img.kinds, c.kinds);
        EXPECT_EQ(img.sizes, c.sizes);
        // The bytes go out as the encoder left them, block after block.
        for (size_t i = 0; i < img.data.size() && i < 4096; ++i)
            ASSERT_EQ(img.data[i], static_cast<BYTE>(i)) << i;
    }
}

// A page bitmap of the device filled with `page` and sent as at the end of
// the page.
PageImage SendPage(RasterDevice& d, const Bits& page, DWORD bandBytes) {
    PdevContext* p = d.pdev();
    SURFOBJ* so = p->pageSurface;
    EXPECT_NE(so, nullptr);
    if (!so) return {};
    for (LONG y = 0; y < page.height; ++y)
        std::memcpy(static_cast<BYTE*>(so->pvScan0) + y * so->lDelta, &page.bits[y * page.stride],
                    page.stride);
    // The landscape cases show its effect: the page is turned when this count isn't 0 and sent
    // unturned when it is.
    p->pageBandBytes = bandBytes;
    d.Take();
    ResetPdlPageState(p);
    RECTL r{0, 0, p->pageWidth, p->pageHeight};
    EXPECT_TRUE(SendPageSurfaceImage(so, &r, &r));
    return ParseFrames(d.Take());
}

TEST(RasterPage, TonerSaveInversionAndLandscape) {
    SKIP_WITHOUT_DRIVER();
    struct Case {
        const char* label;
        bool tonerSave;
        bool landscape;
        DWORD bandBytes;
        bool turned;
    };
    const Case cases[] = {
        {"plain", false, false, 1, false},
        {"toner save", true, false, 1, false},
        {"landscape", false, true, 1, true},
        {"landscape with toner save", true, true, 1, true},
        {"landscape with nothing drawn", false, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RasterDevice d("LX4535.SPC", [&](DEVMODEW& dm, PrivateDevmode& priv) {
            At300Dpi(dm, priv);
            priv.modelFeatures2 |= MF2_TONER_SAVE;
            priv.tonerSave = c.tonerSave ? 1 : 0;
            dm.dmOrientation = c.landscape ? 2 : 1;
        });
        ASSERT_TRUE(d.device) << d.error;
        PdevContext* p = d.pdev();
        ASSERT_EQ(p->devmode.dm.dmOrientation, c.landscape ? 2 : 1);
        const Bits page = TextLikePage(p->pageWidth, p->pageHeight, 9);
        // The expected page follows the same order as the sending: toner save works on the bitmap
        // with white as 1, then come the inversion and the turn. Turning first would make the
        // thinned columns into rows.
        Bits expected = page;
        // Setting the bits of 0xAA whitens every second column from the left: a black byte 0x00
        // becomes 10101010, which leaves black in columns 1, 3, 5 and 7.
        if (c.tonerSave)
            for (BYTE& b : expected.bits) b |= 0xAA;
        expected = Inverted(expected);
        if (c.turned) expected = TurnedClockwise(expected);
        const PageImage img = SendPage(d, page, c.bandBytes);
        ASSERT_TRUE(img.wellFormed);
        EXPECT_EQ(img.width, expected.width);
        EXPECT_EQ(img.height, expected.height);
        EXPECT_EQ(Decode(img.data).Diff(expected), 0u);
        EXPECT_EQ(p->jobFlags & kJobAborted, 0u);
    }
}

TEST(RasterPage, BitmapsOtherThanThePageAreSentAsTheyAreFromACopy) {
    SKIP_WITHOUT_DRIVER();
    RasterDevice d("LX4535.SPC", [](DEVMODEW& dm, PrivateDevmode& priv) {
        At300Dpi(dm, priv);
        dm.dmOrientation = 2;
    });
    ASSERT_TRUE(d.device) << d.error;
    PdevContext* p = d.pdev();
    // With a landscape device and a count other than 0, the device's own page would be turned. The
    // bitmaps below must go out unturned under the same conditions.
    p->pageBandBytes = 1;
    struct Case {
        const char* label;
        LONG width, height;
        FLONG flags;
    };
    // A page already turned (as the page end of an unbanded landscape page
    // hands it over), an odd width, and bottom-up rows.
    const Case cases[] = {
        {"turned page", p->pageHeight, p->pageWidth, BMF_TOPDOWN},
        {"odd width", 45, 17, BMF_TOPDOWN},
        {"bottom-up", 64, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HSURF h = reinterpret_cast<HSURF>(
            EngCreateBitmap(SIZEL{c.width, c.height}, 0, BMF_1BPP, c.flags, nullptr));
        ASSERT_NE(h, nullptr);
        SURFOBJ* so = EngLockSurface(h);
        // The bitmap was created without a device, so its link to the driver's context is set by
        // hand before it is sent.
        so->dhpdev = reinterpret_cast<DHPDEV>(p);
        const Bits src = TextLikePage(c.width, c.height, 4);
        // Rows are addressed from pvScan0 with the signed lDelta, which also fits the bottom-up
        // bitmap, whose first row lies last in memory. Only the bytes with pixels are copied: 6
        // for a width of 45.
        for (LONG y = 0; y < c.height; ++y)
            std::memcpy(static_cast<BYTE*>(so->pvScan0) + y * so->lDelta, &src.bits[y * src.stride],
                        (c.width + 7) / 8);
        // The snapshot is taken from pvBits, the start of the buffer in memory for either row
        // order. Comparing it after the call shows that the inversion for printing was done on a
        // copy.
        const Bytes before(static_cast<BYTE*>(so->pvBits),
                           static_cast<BYTE*>(so->pvBits) + so->cjBits);
        d.Take();
        ResetPdlPageState(p);
        RECTL r{0, 0, c.width, c.height};
        EXPECT_TRUE(SendPageSurfaceImage(so, &r, &r));
        const PageImage img = ParseFrames(d.Take());
        ASSERT_TRUE(img.wellFormed);
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, c.height);
        EXPECT_EQ(Decode(img.data).Diff(Inverted(src)), 0u);
        EXPECT_EQ(
            Bytes(static_cast<BYTE*>(so->pvBits), static_cast<BYTE*>(so->pvBits) + so->cjBits),
            before);
        EngUnlockSurface(so);
        EngDeleteSurface(h);
    }
}

TEST(RasterPage, BrokenInstallationAbortsTheJob) {
    SKIP_WITHOUT_DRIVER();
    struct Case {
        const char* label;
        std::function<void()> breakIt;
        bool colour;
    };
    // The first case hides both encoder names, the one this model asks for and the one used
    // without a model. The others take away one thing each: the encoder's export, the library for
    // turning and the one for colour conversion.
    const Case cases[] = {
        {"no encoder library",
         [] {
             winplat::test::HideModule("OVJBIGA6.DLL");
             winplat::test::HideModule("QTZJBIG2.DLL");
         },
         false},
        {"no encoder export", [] { winplat::test::HideExport("OVJBIGA6.DLL", "CMPJDLL"); }, false},
        {"no rotation codec", [] { winplat::test::HideModule("QTZCODEC.DLL"); }, false},
        {"no image conversion library", [] { winplat::test::HideModule("VELMODQ0.DLL"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RasterDevice d(
            c.colour ? "LXC4530.SPC" : "LX4535.SPC",
            [&](DEVMODEW& dm, PrivateDevmode& priv) {
                At300Dpi(dm, priv);
                priv.halftone = 1;
                // Each case prints landscape, because the library for turning is needed only when
                // the page has to be turned.
                dm.dmOrientation = 2;
            },
            "", c.breakIt);
        // The device must still open with the library hidden. The failure is expected later, from
        // the banding hooks, and has to end in an aborted job.
        ASSERT_TRUE(d.device) << d.error;
        PdevContext* p = d.pdev();
        const LONG w = p->pageWidth, h = p->pageHeight;
        const auto run = d.RunPage([&](SURFOBJ* band, LONG top) {
            if (c.colour)
                DrawColour(band, top, w, h);
            else
                std::memset(band->pvBits, 0, band->cjBits);
        });
        EXPECT_FALSE(run.ok);
        EXPECT_NE(p->jobFlags & kJobAborted, 0u);
        const PageImage img = ParseFrames(run.written);
        // The bytes written may already include the size header, so the test asks for no image
        // data and not for an empty output.
        EXPECT_TRUE(img.data.empty());
    }
}

TEST(RasterPage, EncoderNamedByTheModel) {
    SKIP_WITHOUT_DRIVER();
    RasterDevice d("LX4535.SPC", At300Dpi);
    ASSERT_TRUE(d.device) << d.error;
    EXPECT_EQ(test::Narrow(Jbig2LibraryName(d.pdev())), "OVJBIGA6.DLL");
    test::BareContext bare(nullptr);
    EXPECT_EQ(test::Narrow(Jbig2LibraryName(bare.get())), "QTZJBIG2.DLL");
}

// The BMP file a dump stage wrote: header fields and the pixel bytes' length.
struct DumpFile {
    bool exists = false;
    uint32_t fileSize = 0, pixelOffset = 0, width = 0, height = 0, bits = 0, imageSize = 0;
    size_t length = 0;
};
DumpFile ReadDump(const fs::path& p) {
    DumpFile f;
    const Bytes b = test::ReadHostFile(p);
    // A BMP file starts with a 14-byte file header and a 40-byte info header, so anything shorter
    // than 54 bytes counts as no dump.
    if (b.size() < 54) return f;
    auto u32 = [&](size_t o) {
        return uint32_t(b[o] | b[o + 1] << 8 | b[o + 2] << 16 | b[o + 3] << 24);
    };
    f.exists = true;
    f.fileSize = u32(2);
    f.pixelOffset = u32(10);
    f.width = u32(18);
    // The height is read as unsigned. A file with top-down rows stores a negative height, which
    // would appear here as a huge number and fail the comparison with the page.
    f.height = u32(22);
    f.bits = b[28] | b[29] << 8;
    f.imageSize = u32(34);
    f.length = b.size();
    return f;
}

TEST(RasterPage, TuningFileBandSizeAndDumps) {
    SKIP_WITHOUT_DRIVER();
    struct Case {
        const char* label;
        const char* tuning;
        LONG maxBandSize;   // as the tuning file gives it, or the default
        const char* drive;  // folder under the sandbox root holding the dumps, or null
    };
    const Case cases[] = {
        {"no tuning file", "", 16777216, nullptr},
        {"band size only", "[DEBUG]\nMaxBandSize=1000000\n", 1000000, nullptr},
        {"dumps switched off", "[DEBUG]\nMaxBandSize=1000000\nOutputBandBitmap=0\nCNV24TO8=2\n",
         1000000, nullptr},
        {"dumps on drive C",
         "[DEBUG]\nMaxBandSize=1000000\nOutputBandBitmap=1\nCNV24TO8=1\nCNV8TO1=1\n", 1000000, "c"},
        {"dumps on drive D",
         "[DEBUG]\nMaxBandSize=1000000\nOutputBandBitmap=1\nCNV24TO8=1\nCNV8TO1=1\nDriv=D\n",
         1000000, "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RasterDevice d("LXC4530.SPC", At300DpiUnder(1), c.tuning);
        ASSERT_TRUE(d.device) << d.error;
        PdevContext* p = d.pdev();
        const LONG w = p->pageWidth, h = p->pageHeight;
        const LONG stride = (3 * w + 3) / 4 * 4;
        // The limit is divided by the row size and rounded down to a multiple of 8: 1000000 bytes
        // over rows of 7200 give 138 and then 136 rows. A page lower than that gets a band of its
        // own height.
        EXPECT_EQ(p->bandHeight, std::min(h, c.maxBandSize / stride / 8 * 8));
        const fs::path root = d.sandbox.box().root();
        // Both folders exist in every case, so a dump missing from one of them can't be due to a
        // missing folder.
        for (const char* drive : {"c", "d"}) fs::create_directories(root / drive);
        const auto run = d.RunPage([&](SURFOBJ* band, LONG top) { DrawColour(band, top, w, h); });
        ASSERT_TRUE(run.ok);
        struct Stage {
            const char* name;
            uint32_t bits;
            size_t rowBytes;
            // The palette has 4 bytes for each colour: 256 greys take 1024 bytes and black and
            // white take 8, while 24-bit pixels need none. It lies between the headers and the
            // pixels.
            uint32_t palette;
        } stages[] = {{"Na24_1.BMP", 24, static_cast<size_t>(3 * w + 3) / 4 * 4, 0},
                      {"N24to8_1.BMP", 8, static_cast<size_t>(w + 3) / 4 * 4, 1024},
                      {"N8to1_1.BMP", 1, static_cast<size_t>(w + 31) / 32 * 4, 8}};
        for (const char* drive : {"c", "d"})
            for (const Stage& s : stages) {
                SCOPED_TRACE(std::string(drive) + ":" + s.name);
                const DumpFile f = ReadDump(root / drive / s.name);
                const bool wanted = c.drive && std::string(c.drive) == drive;
                ASSERT_EQ(f.exists, wanted);
                if (!wanted) continue;
                EXPECT_EQ(f.bits, s.bits);
                EXPECT_EQ(f.width, static_cast<uint32_t>(w));
                EXPECT_EQ(f.height, static_cast<uint32_t>(h));
                EXPECT_EQ(f.pixelOffset, 54 + s.palette);
                // The size covers the page's full height and not one band's, so the dump has to
                // collect the rows of all bands.
                EXPECT_EQ(f.imageSize, s.rowBytes * h);
                EXPECT_EQ(f.fileSize, f.length);
                EXPECT_EQ(f.length, 54 + s.palette + s.rowBytes * h);
            }
    }
}

TEST(RasterPage, BandLimitBelowEightRowsFailsTheSurface) {
    SKIP_WITHOUT_DRIVER();
    struct Case {
        const char* label;
        const char* tuning;
        bool opens;
    };
    // 24-bit rows at 300 dpi are 7,000 to 7,600 bytes.
    const Case cases[] = {
        {"room for fewer than 8 rows", "[DEBUG]\nMaxBandSize=50000\n", false},
        {"room for 8 rows or more", "[DEBUG]\nMaxBandSize=125000\n", true},
    };
    // With 50000 bytes and rows of at least 7000, at most 7 rows fit, which round down to 0, so
    // the device must not open. With 125000 bytes and rows of up to 7600, 16 rows fit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RasterDevice d("LXC4530.SPC", At300DpiUnder(1), c.tuning);
        EXPECT_EQ(d.device != nullptr, c.opens);
        if (d.device) {
            EXPECT_GE(d.pdev()->bandHeight, 8);
            EXPECT_EQ(d.pdev()->bandHeight % 8, 0);
        }
    }
}

TEST(RasterPage, DitherColorLeavesColoursToTheEngine) {
    SKIP_WITHOUT_DRIVER();
    RasterDevice d("LX4535.SPC", At300Dpi);
    ASSERT_TRUE(d.device) << d.error;
    // The hook's output is an 8 by 8 pattern of 64 entries, so the full space is provided although
    // the expected answer, 2 (DCR_HALFTONE), leaves the halftoning to the engine.
    ULONG out[64] = {};
    EXPECT_EQ(
        d.Hook<PFN_DrvDitherColor>(INDEX_DrvDitherColor)(d.device->dhpdev(), 0, 0x123456, out), 2u);
}

}  // namespace
}  // namespace pclscript
