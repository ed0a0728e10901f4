// The row coders: the known vectors, round trips through the validator's
// decoders for random rows up to 60 KB, and the run-length coder's output
// read back by libtiff's PackBits decoder.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pclscript/pclxl/compress.h"
#include "pclscript/tests/pclxl_test_util.h"
#include "pclxl_validate.h"

namespace pclscript {
namespace {

using test::Bytes;
using test::Hex;

// The buffer is sized for the worst case first and cut to the length the coder reports. n starts
// at -1, so a coder that left it alone would make the resize throw instead of returning a
// believable row.
Bytes RunLength(const Bytes& row) {
    Bytes out(CompressBound(DWORD(row.size())));
    int n = -1;
    CompressRunLength(row.data(), out.data(), DWORD(row.size()), &n);
    out.resize(size_t(n));
    return out;
}

// The delta row and the seed after it.
Bytes Delta(const Bytes& row, Bytes& seed, bool* fits = nullptr) {
    Bytes out(CompressBound(DWORD(row.size())));
    int n = -1;
    const BOOL ok = CompressDeltaRow(row.data(), seed.data(), out.data(), DWORD(row.size()), &n);
    if (fits) *fits = ok;
    // A refused row comes back empty, whatever n holds. An accepted one has at least its two count
    // bytes, so empty means refused.
    out.resize(ok ? size_t(n) : 0);
    return out;
}

// A header byte up to 7F is followed by that many plus one literal bytes; one from 81 up repeats
// the next byte 257 minus header times. FE is 254, so FE 00 gives three zeros, and 81 gives the
// longest run, 128.
TEST(RowCoders, RunLengthVectors) {
    Bytes b130(130, 0x5A);
    struct Case {
        const char* label;
        Bytes row;
        const char* out;
    } cases[] = {
        {"a run then literals", {0, 0, 0, 1, 2}, "FE 00 01 01 02"},
        {"130 equal bytes: 128 and 2", b130, "81 5A FF 5A"},
        {"runs of two are runs", {1, 2, 2, 2, 3, 3}, "00 01 FE 02 FF 03"},
        {"one byte", {7}, "00 07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Hex(RunLength(c.row)), c.out);
    }
    // 129 different bytes: a literal group of 128 and one of 1.
    Bytes ramp(129);
    // Neighbours in the ramp differ, so no run can start and the group limit alone decides where
    // the row is split.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = BYTE(i);
    const Bytes r = RunLength(ramp);
    // 131 is 1 + 128 for the full group and 1 + 1 for the last byte. That puts the second header
    // at index 129.
    ASSERT_EQ(r.size(), 131u);
    EXPECT_EQ(r[0], 0x7F);
    EXPECT_EQ(r[129], 0x00);
}

// The first two bytes count the command bytes after them, low byte first. A command holds the
// number of changed bytes less one in its top three bits and the distance to skip in the low five.
// E0 is thus eight bytes at distance 0, and 1F means 31 plus the bytes that follow.
TEST(RowCoders, DeltaRowVectors) {
    struct Case {
        const char* label;
        Bytes seed, row;
        const char* out;
    } cases[] = {
        {"one changed byte", Bytes(8, 0), {0, 0, 5, 0, 0, 0, 0, 0}, "02 00 02 05"},
        {"a row equal to its seed", Bytes(8, 3), Bytes(8, 3), "00 00"},
        {"offset 40: 31 in the command, then 9", Bytes(48, 0),
         [] {
             Bytes r(48, 0);
             r[40] = 1;
             return r;
         }(),
         "03 00 1F 09 01"},
        {"nine changed bytes: 8, then 1 right after",
         Bytes(12, 0),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0},
         "0B 00 E0 01 02 03 04 05 06 07 08 00 09"},
        {"offset 31 plus 255: an extra 255 and 0", Bytes(300, 0),
         [] {
             Bytes r(300, 0);
             r[286] = 4;
             return r;
         }(),
         "04 00 1F FF 00 04"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes seed = c.seed;
        EXPECT_EQ(Hex(Delta(c.row, seed)), c.out);
        // The next row is coded against this seed. If it lagged behind, the decoder and the coder
        // would work from different rows.
        EXPECT_EQ(seed, c.row) << "the seed follows the row";
    }
}

TEST(RowCoders, DeltaRowTooLongForItsCountKeepsTheSeed) {
    // 64 KB all changed: more command bytes than a 16-bit count holds. The
    // row is refused rather than sent as "unchanged" with a new seed.
    Bytes seed(65536, 0), row(65536, 1);
    bool fits = true;
    EXPECT_TRUE(Delta(row, seed, &fits).empty());
    EXPECT_FALSE(fits);
    EXPECT_EQ(seed, Bytes(65536, 0));
    RowCompressor rc;
    // The width limit belongs to delta rows, whose count has 16 bits. Run-length rows carry no
    // such count, so the same width is accepted there, and that compressor is the one to free.
    EXPECT_FALSE(InitRowCompressor(&rc, kMaxDeltaRowBytes + 1, kCompressorDeltaRow));
    EXPECT_TRUE(InitRowCompressor(&rc, kMaxDeltaRowBytes + 1, kCompressorRunLength));
    FreeRowCompressor(&rc);
}

// Rows that test the coders: random, constant, alternating, sparse edits.
std::vector<Bytes> Rows(std::mt19937& rng, size_t n) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<Bytes> rows;
    Bytes r(n);
    for (auto& b : r) b = BYTE(byte(rng));
    rows.push_back(r);               // random
    rows.push_back(Bytes(n, 0x00));  // all white
    rows.push_back(Bytes(n, 0xFF));  // all black
    for (size_t i = 0; i < n; ++i) r[i] = (i / 3) % 2 ? 0xAA : 0x55;
    rows.push_back(r);  // checkerboard in runs of 3
    // About one byte in 32 is redrawn (8 of 256 values), and the new value may equal the old one.
    for (size_t i = 0; i < n; ++i)
        if (byte(rng) < 8) r[i] = BYTE(byte(rng));
    rows.push_back(r);  // sparse edits of the last
    // Replaced bytes are masked to 0 through 7, so equal neighbours turn up often enough to make
    // short runs.
    for (size_t i = 0; i < n; ++i) r[i] = byte(rng) < 128 ? r[i] : BYTE(byte(rng) & 7);
    rows.push_back(r);  // half changed, short runs
    return rows;
}

TEST(RowCoders, RoundTripsThroughTheDecoders) {
    std::mt19937 rng(15);
    // 128 and 129 lie on both sides of the longest group, and kMaxDeltaRowBytes is the widest row
    // that delta coding must accept.
    for (size_t n : {size_t(1), size_t(2), size_t(7), size_t(128), size_t(129), size_t(1000),
                     size_t(4093), size_t(kMaxDeltaRowBytes), size_t(60 * 1024)}) {
        SCOPED_TRACE("row of " + std::to_string(n) + " bytes");
        // Coder and decoder keep separate seeds, both starting at zero, so a decoding error is not
        // hidden by sharing the coder's copy.
        Bytes seed(n, 0), decodedSeed(n, 0);
        for (const Bytes& row : Rows(rng, n)) {
            const Bytes rl = RunLength(row);
            Bytes back(n, 0xEE);
            size_t used = 0;
            ASSERT_TRUE(pclxl::DecodeRunLengthRow(rl.data(), rl.size(), &used, back.data(), n));
            EXPECT_EQ(used, rl.size());
            EXPECT_EQ(back, row);
            // The dearest pattern is one single byte and then a pair: 2 + 2 bytes out for 3 in,
            // hence 4n/3. The 2 covers the rounding and the last group.
            EXPECT_LE(rl.size(), 4 * n / 3 + 2) << "runs of two cost a literal group";
            bool fits = false;
            const Bytes d = Delta(row, seed, &fits);
            if (!fits) {
                EXPECT_GT(n, size_t(kMaxDeltaRowBytes)) << "only very long rows can overflow";
                // Skipping is sound because a refused row leaves the coder's seed as it was. Both
                // seeds still hold the last accepted row.
                continue;
            }
            // The decoder works in place: decodedSeed is the previous row going in and this row
            // coming out.
            ASSERT_TRUE(pclxl::DecodeDeltaRow(d.data(), d.size(), &used, decodedSeed.data(), n));
            EXPECT_EQ(used, d.size());
            EXPECT_EQ(decodedSeed, row);
        }
    }
}

TEST(RowCoders, CompressRowChecksItsInput) {
    RowCompressor rc;
    ASSERT_TRUE(InitRowCompressor(&rc, 8, kCompressorDeltaRow));
    const Bytes row = {1, 0, 0, 0, 0, 0, 0, 0};
    DWORD len = 0;
    WORD mode = 0;
    EXPECT_EQ(CompressRow(nullptr, &rc, nullptr, 8, &len, &mode), nullptr);
    // The compressor was set up for 8 bytes, so a length of 7 is refused, as is a null row.
    // Neither call may move the seed, or the next output would differ.
    EXPECT_EQ(CompressRow(nullptr, &rc, row.data(), 7, &len, &mode), nullptr);
    const BYTE* out = CompressRow(nullptr, &rc, row.data(), 8, &len, &mode);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Hex(Bytes(out, out + len)), "02 00 00 01");
    EXPECT_EQ(mode, kCompressorDeltaRow);
    // The seed lives in rc between calls. The second coding of the row finds nothing changed and
    // gives a zero count.
    out = CompressRow(nullptr, &rc, row.data(), 8, &len, &mode);
    EXPECT_EQ(Hex(Bytes(out, out + len)), "00 00") << "the same row again";
    FreeRowCompressor(&rc);
    EXPECT_FALSE(InitRowCompressor(&rc, 8, 2)) << "modes are 1 and 4";
    EXPECT_FALSE(InitRowCompressor(&rc, 0, kCompressorRunLength));
}

// Each row a strip of a one-row-per-strip 8-bit TIFF, written raw and read
// back through libtiff's PackBits decoder.
TEST(RowCoders, LibtiffReadsOurPackBits) {
    std::mt19937 rng(4);
    // The process id keeps test processes running at the same time from writing to one file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("packbits-" + std::to_string(::getpid()) + ".tif");
    for (size_t n : {size_t(1), size_t(5), size_t(130), size_t(777), size_t(60 * 1024)}) {
        SCOPED_TRACE("row of " + std::to_string(n) + " bytes");
        const std::vector<Bytes> rows = Rows(rng, n);
        TIFF* out = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(out, nullptr);
        TIFFSetField(out, TIFFTAG_IMAGEWIDTH, uint32_t(n));
        TIFFSetField(out, TIFFTAG_IMAGELENGTH, uint32_t(rows.size()));
        TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
        // With one row per strip, strip i is row i, and libtiff decodes the rows independently.
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 1);
        for (size_t i = 0; i < rows.size(); ++i) {
            Bytes c = RunLength(rows[i]);
            // A raw strip skips libtiff's own encoder, so the file holds exactly the bytes from
            // RunLength.
            ASSERT_EQ(TIFFWriteRawStrip(out, uint32_t(i), c.data(), tmsize_t(c.size())),
                      tmsize_t(c.size()));
        }
        // Closing writes the directory with the tags, so it has to come before the file is opened
        // for reading.
        TIFFClose(out);
        TIFF* in = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(in, nullptr);
        for (size_t i = 0; i < rows.size(); ++i) {
            Bytes back(n, 0xEE);
            ASSERT_EQ(TIFFReadEncodedStrip(in, uint32_t(i), back.data(), tmsize_t(n)), tmsize_t(n));
            EXPECT_EQ(back, rows[i]) << "row " << i;
        }
        TIFFClose(in);
    }
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace pclscript
