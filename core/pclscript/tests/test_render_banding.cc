// Band bookkeeping and band conversion: the next band's row, band rows on
// the page, thresholds, gamma files, and colour bands dithered into the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "pclscript/render/banding.h"
#include "winplat/testing.h"

namespace pclscript {
namespace {

// Checks how a page is cut into bands and how a 24-bit colour band becomes 1-bit page rows. The
// first tests pin down the pieces with fixed values: where the next band starts, clipping at the
// page end, threshold matrices and gamma tables. Banded then chains them as a render loop: fill a
// band, convert it with ConvertColourBand, copy it with CopyBandIntoPage, ask NextBandTop for the
// next row. Its page must not depend on band height or overhang, and ConvertDrawnRows must match
// ConvertColourBand. Both rest on passing the band's page row, which sets the phase of the dither
// pattern.
TEST(Banding, NextBandStartsEarlyByTheOverhangAndNeverStalls) {
    struct Case {
        const char* label;
        LONG top, height, over0, over1, page;
        BandStep step;
        LONG next;
    };
    // The next top is top + height - over0 - over1, so 1152 + 1168 - 10 - 6 gives 2304. A result
    // at or above the current top, as with 1168 + 1168 - 1800 = 536, is kNoProgress, since a loop
    // that followed it would never reach the page end.
    const Case cases[] = {
        {"no overhang", 0, 1168, 0, 0, 7008, BandStep::kNext, 1168},
        {"overhang 16 and 0", 0, 1168, 16, 0, 7008, BandStep::kNext, 1152},
        {"both overhangs", 1152, 1168, 10, 6, 7008, BandStep::kNext, 2304},
        {"last band reaches the page end", 5840, 1168, 0, 0, 7008, BandStep::kPageDone, 0},
        {"last band past the page end", 6400, 1168, 0, 0, 7008, BandStep::kPageDone, 0},
        {"overhang of the whole band", 0, 1168, 1168, 0, 7008, BandStep::kNoProgress, 0},
        {"overhangs past the whole band", 1168, 1168, 900, 900, 7008, BandStep::kNoProgress, 0},
        {"one row of progress", 0, 64, 63, 0, 7008, BandStep::kNext, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // No row expects -7, so a kNext that leaves `next` unwritten fails the comparison below.
        LONG next = -7;
        EXPECT_EQ(NextBandTop(c.top, c.height, c.over0, c.over1, c.page, &next), c.step);
        if (c.step == BandStep::kNext) {
            EXPECT_EQ(next, c.next);
        }
    }
}

// Ten band rows placed at page row 12 of 16 leave room for four, so band rows 0 to 3 are copied
// and the result is 4 * 8 = 32 bytes. The 0xEE fill shows that page rows above the band keep their
// contents.
TEST(Banding, OnlyBandRowsOnThePageReachIt) {
    const size_t stride = 8;
    std::vector<BYTE> band(stride * 10, 0x11), page(stride * 16, 0xEE);
    for (size_t r = 0; r < 10; ++r) band[r * stride] = static_cast<BYTE>(r);
    EXPECT_EQ(CopyBandIntoPage(band.data(), stride, 10, page.data(), stride, 16, 12), 4 * stride);
    for (size_t r = 0; r < 12; ++r) EXPECT_EQ(page[r * stride], 0xEE) << r;
    for (size_t r = 12; r < 16; ++r) EXPECT_EQ(page[r * stride], r - 12) << r;
    EXPECT_EQ(CopyBandIntoPage(band.data(), stride, 10, page.data(), stride, 16, 16), 0u);
}

TEST(Banding, ThresholdMatrixByHalftone) {
    IcThresholdMatrix m;
    BuildThresholdMatrix(8, 5, &m);
    for (auto& row : m.cells)
        for (WORD v : row) ASSERT_EQ(v, 20);
    BuildThresholdMatrix(1, 0, &m);
    EXPECT_EQ(m.width, 16);
    EXPECT_EQ(m.cells[0][0], 24);
    EXPECT_EQ(m.cells[3][3], 4);
    // 256 lies above the largest 8-bit gray, 255, so the cells have to be wider than a BYTE.
    EXPECT_EQ(m.cells[4][0], 256);
    // An 8 by 8 pattern repeats over the 16 by 16 cells: index 15 folds back to 7, and row 9 to
    // row 1.
    EXPECT_EQ(m.cells[15][15], m.cells[7][7]);
    EXPECT_EQ(m.cells[9][2], m.cells[1][2]);
    BuildThresholdMatrix(3, 5, &m);
    EXPECT_EQ(m.height, 16);
    EXPECT_EQ(m.cells[5][5], 0);
}

// Reads the bytes unformatted through the stream buffer, so whitespace and zero bytes survive. A
// file that cannot be opened gives an empty vector, which the caller has to catch by checking the
// size.
std::vector<BYTE> HostBytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(f), {});
}

TEST(Banding, GammaFilesShippedAndIdentityWhenMissingOrShort) {
    struct Case {
        const char* label;
        DWORD dpi;
        const char* file;
    };
    const Case cases[] = {{"300 dpi", 300, "QTZ300DF.GMA"},
                          {"600 dpi", 600, "QTZ600DF.GMA"},
                          {"1200 dpi", 1200, "QTZ600DF.GMA"}};
    {
        winplat::test::ScopedSandbox box(DRV_DRIVER_DIR);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            BYTE table[256];
            ASSERT_TRUE(ReadGammaTable(winplat::test::DriverFolderPath() + u"\\", c.dpi, table));
            const std::vector<BYTE> shipped =
                HostBytes(std::filesystem::path(DRV_DRIVER_DIR) / c.file);
            // Without this check a missing shipped file would pass the next comparison, because
            // std::equal over an empty range is true.
            ASSERT_EQ(shipped.size(), 256u);
            EXPECT_TRUE(std::equal(shipped.begin(), shipped.end(), table));
            EXPECT_EQ(table[0], 0);
            EXPECT_EQ(table[255], 255);
            EXPECT_GT(table[128], 128);  // mid-tones lightened
        }
    }
    std::filesystem::path empty = std::filesystem::temp_directory_path() / "gamma-short-XXXXXX";
    std::string tmpl = empty.string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable string. Afterwards `tmpl` names
    // the real folder, while `empty` still holds the pattern.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    std::ofstream(std::filesystem::path(tmpl) / "QTZ600DF.GMA", std::ios::binary)
        << std::string(100, '\x7f');
    {
        winplat::test::ScopedSandbox box(tmpl);
        // 300 dpi looks for QTZ300DF.GMA, which this folder lacks; 600 dpi finds 100 bytes of
        // 0x7F. Had those been kept, table[0] would be 127 and not 0, so a short read must not
        // leave its bytes behind.
        for (DWORD dpi : {300u, 600u}) {
            SCOPED_TRACE(dpi == 300 ? "missing file" : "short file");
            BYTE table[256];
            EXPECT_FALSE(ReadGammaTable(winplat::test::DriverFolderPath() + u"\\", dpi, table));
            for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i);
        }
    }
    std::filesystem::remove_all(tmpl);
}

// A colour page with a gradient, a ramp across and a dark diagonal band.
std::vector<BYTE> ColourPage(LONG w, LONG h, size_t stride) {
    std::vector<BYTE> p(stride * h);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            BYTE* px = &p[y * stride + 3 * x];
            px[0] = static_cast<BYTE>(255 * x / w);
            px[1] = static_cast<BYTE>(255 * y / h);
            px[2] = std::abs(x - y) < 20 ? 30 : 200;
        }
    return p;
}

// Converts the page band by band as the banding does: each band after the
// first starts `overhang` rows early and redraws them.
std::vector<BYTE> Banded(const std::vector<BYTE>& colour, LONG w, LONG h, size_t stride,
                         LONG bandHeight, LONG overhang) {
    const BandConversionFns fns{icImageTypeConvertTo256Gray_speed,
                                icImageTypeConvertToBWDitherHalftone_speed};
    IcThresholdMatrix m;
    BuildThresholdMatrix(1, 0, &m);
    const size_t monoStride = ((w + 31) / 32) * 4;
    std::vector<BYTE> page(monoStride * h, 0), gray(((w + 3) / 4 * 4) * bandHeight),
        mono(monoStride * bandHeight);
    std::vector<BYTE> band(stride * bandHeight);
    LONG top = 0;
    // The count bounds a run in which NextBandTop would never stop; 300 rows in bands of 36 need 9
    // passes.
    for (int guard = 0; guard < 1000; ++guard) {
        const LONG rows = std::min(bandHeight, h - top);
        // The last band can be short: with bands of 64 the fifth starts at row 256 and has 44
        // rows. Filling with white first keeps the previous band's pixels out of the 20 rows
        // below.
        std::fill(band.begin(), band.end(), 0xFF);
        std::copy(colour.begin() + top * stride, colour.begin() + (top + rows) * stride,
                  band.begin());
        // The full band height is converted even for a short last band; CopyBandIntoPage then
        // drops the rows past the page end. `top` has to be the page row, or the dither pattern
        // would restart with the band.
        EXPECT_TRUE(ConvertColourBand(fns, m, band.data(), stride, w, bandHeight, top, gray.data(),
                                      mono.data(), monoStride));
        CopyBandIntoPage(mono.data(), monoStride, bandHeight, page.data(), monoStride, h, top);
        LONG next = 0;
        if (NextBandTop(top, bandHeight, overhang, 0, h, &next) != BandStep::kNext) break;
        top = next;
    }
    return page;
}

TEST(Banding, BandedColourPageEqualsThePageInOneBand) {
    const LONG w = 224, h = 300;
    const size_t stride = (3 * w + 3) / 4 * 4;
    const std::vector<BYTE> colour = ColourPage(w, h, stride);
    // One band as high as the page has no seams, so it serves as the reference.
    const std::vector<BYTE> whole = Banded(colour, w, h, stride, h, 0);
    struct Case {
        const char* label;
        LONG bandHeight, overhang;
    };
    // A second band at row 36 or 59 starts in the middle of the 8-row pattern (36 % 8 = 4, 59 % 8
    // = 3), which catches a conversion that ignores the band's page row. The steps of 64 and 32 in
    // the other two cases would not.
    const Case cases[] = {
        {"bands of 64", 64, 0},
        {"bands of 36, not a multiple of the pattern", 36, 0},
        {"bands of 64 redrawing 5 rows", 64, 5},
        {"bands of 48 redrawing 16 rows", 48, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Banded(colour, w, h, stride, c.bandHeight, c.overhang), whole);
    }
}

TEST(Banding, WhitenLeavesEveryByteWhite) {
    // 12388 bytes are three blocks of 4096 and a tail of 100. The zeros sit on the first and last
    // byte and on both kinds of block edge: 4095 ends a block and 8192 starts one.
    std::vector<BYTE> bits(3 * 4096 + 100, 0xFF);
    for (size_t at : {size_t{0}, size_t{4095}, size_t{8192}, bits.size() - 1}) bits[at] = 0;
    Whiten(bits.data(), bits.size());
    EXPECT_EQ(std::count(bits.begin(), bits.end(), 0xFF), static_cast<ptrdiff_t>(bits.size()));
    std::vector<BYTE> fresh(5000, 0);
    Whiten(fresh.data(), fresh.size());
    EXPECT_EQ(std::count(fresh.begin(), fresh.end(), 0xFF), 5000);
}

// Converting only where a band was drawn gives the 1-bit rows of the whole
// band's conversion, byte for byte, and leaves the band white: white rows,
// drawing at both edges of rows whose width is no multiple of the 16-pixel
// groups nor of the parts of 64 pixels looked at, on both sides of a part's
// edge, black groups that a drawn part starts inside, every band phase, and
// matrices whose rows are 16 cells, fewer, or hold a zero threshold.
TEST(Banding, DrawnRowsConvertAsTheWholeBand) {
    // 227 pixels make 14 groups of 16 with 3 left over, and three parts of 64 with 35 left over. A
    // colour row has 681 pixel bytes and 3 of padding; a mono row is 32 bytes, of which 29 carry
    // pixels.
    const LONG w = 227, rows = 40;  // more than kGrayRows
    const size_t stride = (3 * w + 3) / 4 * 4, monoStride = ((w + 31) / 32) * 4;
    enum class Drawing { None, Whole, Edges, Dots, PartEdges, BlackGroups, LoneGroup, Scattered };
    struct Case {
        const char* label;
        Drawing drawing;
        LONG bandTop;
        int matrix;  // 0 ordered, 1 six by six, 2 ordered with a zero threshold
    };
    const Case cases[] = {
        {"white band", Drawing::None, 0, 0},
        {"whole band drawn", Drawing::Whole, 0, 0},
        {"first and last pixels of rows", Drawing::Edges, 5, 0},
        {"single pixels at group edges", Drawing::Dots, 0, 0},
        {"pixels on both sides of the parts' edges", Drawing::PartEdges, 4, 0},
        {"pixels on both sides of the parts' edges, matrix of 6 by 6", Drawing::PartEdges, 4, 1},
        {"black groups entered in the middle", Drawing::BlackGroups, 3, 0},
        {"scattered spans, band phase 23", Drawing::Scattered, 23, 0},
        {"scattered spans, matrix of 6 by 6", Drawing::Scattered, 7, 1},
        {"black groups, matrix of 6 by 6", Drawing::BlackGroups, 1, 1},
        {"black groups, a zero threshold", Drawing::BlackGroups, 2, 2},
        {"a black group alone in the second part, a zero threshold", Drawing::LoneGroup, 0, 2},
        {"whole band, a zero threshold", Drawing::Whole, 9, 2},
    };
    const BandConversionFns fns{icImageTypeConvertTo256Gray_speed,
                                icImageTypeConvertToBWDitherHalftone_speed};
    std::mt19937 rng(50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        IcThresholdMatrix m;
        BuildThresholdMatrix(1, 0, &m);
        if (c.matrix == 1) {
            // The top left 6 by 6 cells get thresholds from 3 to 7 * 35 + 3 = 248. A width of 6
            // does not divide 16, so the pattern column at which a group starts changes from group
            // to group.
            m.width = m.height = 6;
            for (int r = 0; r < 6; ++r)
                for (int k = 0; k < 6; ++k) m.cells[r][k] = static_cast<WORD>(7 * (6 * r + k) + 3);
        }
        if (c.matrix == 2) m.cells[1][4] = 0;
        std::vector<BYTE> band(stride * rows, 0xFF);
        auto put = [&](LONG x, LONG y, BYTE b, BYTE g, BYTE r) {
            BYTE* p = &band[static_cast<size_t>(y) * stride + 3 * static_cast<size_t>(x)];
            p[0] = b;
            p[1] = g;
            p[2] = r;
        };
        for (LONG y = 0; y < rows; ++y) {
            switch (c.drawing) {
                case Drawing::None:
                    break;
                case Drawing::Whole:
                    for (LONG x = 0; x < w; ++x)
                        put(x, y, static_cast<BYTE>(x), static_cast<BYTE>(3 * y), 128);
                    break;
                case Drawing::Edges:
                    // Rows with y % 3 == 0 get both edge pixels, 1 just the last and 2 just the
                    // first.
                    if (y % 3 != 1) put(0, y, 90, 90, 90);
                    if (y % 3 != 2) put(w - 1, y, 200, 10, 60);
                    break;
                case Drawing::Dots:
                    put((y * 7) % w, y, 0, 0, 0);
                    put(std::min<LONG>(w - 1, 15 + 16 * (y % 14)), y, 130, 130, 130);
                    break;
                case Drawing::PartEdges:
                    // Rows take turns: the last pixel of a part, the first of
                    // the next, both, and a run over three parts.
                    if (y % 4 == 0 || y % 4 == 2) put(63 + 64 * (y % 3), y, 10, 200, 30);
                    if (y % 4 == 1 || y % 4 == 2) put(64 + 64 * (y % 3), y, 10, 200, 30);
                    // Pixels 60 to 199 cross the edges at 64, 128 and 192 in one run.
                    if (y % 4 == 3)
                        for (LONG x = 60; x < 200; ++x) put(x, y, 120, 120, 120);
                    break;
                case Drawing::BlackGroups:
                    // Groups 2 and 5 black whole; the drawing starts in their middle.
                    for (LONG x = 32; x < 48; ++x) put(x, y, 0, 0, 0);
                    for (LONG x = 80; x < 96; ++x) put(x, y, 0, 0, 0);
                    put(40 + y % 8, y, 240, 240, 240);
                    if (y % 2) put(225, y, 0, 0, 0);  // in the last, short group
                    break;
                case Drawing::LoneGroup:
                    for (LONG x = 64; x < 80; ++x) put(x, y, 0, 0, 0);
                    break;
                case Drawing::Scattered:
                    if (rng() % 4 == 0) break;
                    for (int k = 0; k < 3; ++k) {
                        const LONG a = static_cast<LONG>(rng() % w);
                        const LONG n = 1 + static_cast<LONG>(rng() % 40);
                        for (LONG x = a; x < std::min(w, a + n); ++x)
                            put(x, y, static_cast<BYTE>(rng()), static_cast<BYTE>(rng()),
                                static_cast<BYTE>(rng()));
                    }
                    break;
            }
        }
        // `drawn` starts as 0x5A so that bytes ConvertDrawnRows fails to write, in white rows too,
        // differ from `whole`. Its gray buffer holds kGrayRows rows, so the 40 rows cannot go
        // through it in one piece.
        std::vector<BYTE> gray(((w + 3) / 4 * 4) * rows), whole(monoStride * rows),
            drawn(monoStride * rows, 0x5A), grayRows(w * kGrayRows);
        // This has to run first: ConvertDrawnRows whitens the band, and the drawing would be gone.
        ASSERT_TRUE(ConvertColourBand(fns, m, band.data(), stride, w, rows, c.bandTop, gray.data(),
                                      whole.data(), monoStride));
        ASSERT_TRUE(ConvertDrawnRows(fns, m, band.data(), stride, w, rows, c.bandTop,
                                     grayRows.data(), drawn.data(), monoStride));
        EXPECT_EQ(drawn, whole);
        for (LONG y = 0; y < rows; ++y)
            for (LONG x = 0; x < 3 * w; ++x)
                ASSERT_EQ(band[static_cast<size_t>(y) * stride + static_cast<size_t>(x)], 0xFF)
                    << "row " << y << " byte " << x;
    }
}

}  // namespace
}  // namespace pclscript
