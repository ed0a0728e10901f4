// Image output: every source depth, indexed and direct, with and without a
// transparency key, clipped and off the page, in blocks of at most 32,767
// bytes with continuous StartLine values; each body passes the validator and
// its decoded pixels are the source's.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pclscript/pclxl/compress.h"
#include "pclscript/pclxl/gstate.h"
#include "pclscript/pclxl/image.h"
#include "pclscript/tests/pclxl_test_util.h"
#include "winplat/engine_device.h"

namespace pclscript {
namespace {

using test::Bytes;
using test::CaptureContext;
using test::ValidBody;

// Depths other than the five listed become BMF_32BPP, so callers pass 1, 4, 8, 16, 24 or 32 and
// nothing else.
ULONG FormatOf(int bits) {
    switch (bits) {
        case 1:
            return BMF_1BPP;
        case 4:
            return BMF_4BPP;
        case 8:
            return BMF_8BPP;
        case 16:
            return BMF_16BPP;
        case 24:
            return BMF_24BPP;
        default:
            return BMF_32BPP;
    }
}

// A top-down or bottom-up bitmap of random pixels (runs of equal pixels
// where asked, so rows compress).
struct Bitmap {
    // `so` holds raw pointers into `bytes`, so a copied Bitmap would still point at the first
    // one's storage; build it in place and pass it by reference. The same seed gives the same
    // pixels on each run.
    Bitmap(int bits, LONG w, LONG h, uint32_t seed, bool runs, bool bottomUp = false) {
        // Rows are padded to whole 32-bit words: 33 pixels of 4 bits are 132 bits, (132 + 31) / 32
        // = 5 words, a stride of 20 bytes.
        const DWORD stride = (DWORD(w) * DWORD(bits) + 31) / 32 * 4;
        bytes.assign(size_t(stride) * DWORD(h), 0);
        std::mt19937 rng(seed);
        // With `runs`, a fresh random byte is drawn at every seventh position and repeated over
        // the next six, so the runs are of bytes and can cross pixel and row borders. Padding
        // bytes are filled too.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = runs && i % 7 ? bytes[i - 1] : BYTE(rng());
        so.sizlBitmap = SIZEL{w, h};
        so.cjBits = DWORD(bytes.size());
        so.pvBits = bytes.data();
        // A bottom-up bitmap starts at the last row in memory and steps back by a negative lDelta,
        // so row 0 is the top of the picture in both layouts. pvBits stays at the lowest address.
        so.pvScan0 = bottomUp ? bytes.data() + size_t(stride) * DWORD(h - 1) : bytes.data();
        so.lDelta = bottomUp ? -LONG(stride) : LONG(stride);
        so.iBitmapFormat = FormatOf(bits);
        so.iType = STYPE_BITMAP;
    }
    // The signed product matters: lDelta is negative for bottom-up bitmaps, and an unsigned offset
    // would go wrong.
    const BYTE* Row(LONG y) const {
        return static_cast<const BYTE*>(so.pvScan0) + ptrdiff_t(y) * so.lDelta;
    }
    // The raw pixel value at (x, y).
    DWORD Pixel(LONG x, LONG y) const {
        // Sub-byte pixels are packed from the high end: at 1 bit, x = 10 is in byte 1, shifted
        // down by 5; at 4 bits, an even x is the high nibble. For 24 and 32 bits the first byte
        // lands in the low bits, which Components reads as red, and the fourth byte is dropped.
        const BYTE* r = Row(y);
        switch (so.iBitmapFormat) {
            case BMF_1BPP:
                return (r[x >> 3] >> (7 - (x & 7))) & 1;
            case BMF_4BPP:
                return (x & 1) ? r[x >> 1] & 0xF : r[x >> 1] >> 4;
            case BMF_8BPP:
                return r[x];
            case BMF_16BPP:
                return DWORD(r[2 * x] | r[2 * x + 1] << 8);
            case BMF_24BPP:
                return DWORD(r[3 * x] | r[3 * x + 1] << 8 | r[3 * x + 2] << 16);
            default:
                return DWORD(r[4 * x] | r[4 * x + 1] << 8 | r[4 * x + 2] << 16);
        }
    }
    std::vector<uint8_t> bytes;
    SURFOBJ so{};
};

// Colours of pixel values: a table for indexed sources and for 16 bits.
std::vector<ULONG> Table(size_t n, uint32_t seed) {
    // The top byte of each entry is cleared so that entries compare directly with 24-bit colours.
    // A size of 0 gives an empty table, which RunCase takes as no translation.
    std::vector<ULONG> t(n);
    std::mt19937 rng(seed);
    for (auto& v : t) v = rng() & 0xFFFFFF;
    return t;
}

// Initialised by position in the case lists, so a field added or moved here shifts the values of
// each case. The source rectangle excludes its right and bottom edges and must be at least two
// pixels wide, because RunCase takes the key from its second pixel.
struct Case {
    const char* label;
    int bits;
    LONG width, height;
    RECTL source;  // within the bitmap
    bool gray;
    DWORD pdlVersion;
    int key;           // 0 none, 1 inactive (white), 2 active (mask)
    // A 16-bit case needs all 65,536 entries, since its pixels index the table without a range
    // check. Tables of indexed sources may be shorter than the depth allows.
    size_t tableSize;  // 0: no translation
    bool runs;
    bool bottomUp;
};

// R, G, B of what the printer should show at (x, y) of the source.
DWORD Expected(const Bitmap& bm, const std::vector<ULONG>& table, const Case& c,
               const TransparencyKey& key, LONG x, LONG y) {
    // Covers cases without a key or with an inactive one; with an active key RunCase expects a
    // mask and asks IsKeyPixel instead.
    const DWORD v = bm.Pixel(x, y);
    DWORD rgb;
    if (c.bits <= 8) {
        // Indexed sources match the key by index, before the table is used, so another index with
        // the same colour keeps that colour.
        if (c.key == 1 && v == key.color) return 0xFFFFFF;
        // An index past the table's end shows white: with 5 entries, 4-bit values 5 to 15 are all
        // white.
        rgb = v < table.size() ? table[v] & 0xFFFFFF : 0xFFFFFF;
    } else {
        rgb = c.bits == 16 ? table[v] & 0xFFFFFF : v & 0xFFFFFF;
        // Direct sources match by colour after translation, so at 16 bits the key goes through the
        // table as well, and two pixel values with one translated colour both count as the key.
        const DWORD k = c.bits == 16 ? table[key.color & 0xFFFF] & 0xFFFFFF : key.color & 0xFFFFFF;
        if (c.key == 1 && rgb == k) return 0xFFFFFF;
    }
    return rgb;
}

// Tells which pixels are white in the mask made for an active key. The key is cut to the source's
// depth first; 16-bit pixels are compared by translated colour, as in Expected.
bool IsKeyPixel(const Bitmap& bm, const std::vector<ULONG>& table, const Case& c,
                const TransparencyKey& key, LONG x, LONG y) {
    const DWORD v = bm.Pixel(x, y);
    if (c.bits == 1) return v == (key.color & 1);
    if (c.bits == 4) return v == (key.color & 0xF);
    if (c.bits == 8) return v == (key.color & 0xFF);
    if (c.bits == 16) return (table[v] & 0xFFFFFF) == (table[key.color & 0xFFFF] & 0xFFFFFF);
    return (v & 0xFFFFFF) == (key.color & 0xFFFFFF);
}

// The colour the decoded image shows at (x, y), as components.
std::vector<uint8_t> Shown(const pclxl::Image& im, uint32_t x, uint32_t y) {
    // `rows` holds the decoded rows, rowBytes apart, so this works for each compression mode.
    const uint8_t* row = im.rows.data() + size_t(y) * im.rowBytes;
    // Mapping 0 is direct colour with one byte per component; other mappings go through the
    // palette.
    if (im.mapping == 0)
        return {row + size_t(x) * im.components, row + size_t(x + 1) * im.components};
    uint32_t idx;
    if (im.depthBits == 1) {
        idx = (row[x >> 3] >> (7 - (x & 7))) & 1;
    } else if (im.depthBits == 4) {
        idx = (x & 1) ? row[x >> 1] & 0xF : row[x >> 1] >> 4;
    } else {
        idx = row[x];
    }
    const size_t c = size_t(im.components);
    // Palette entries are packed without padding: with 3 components, index 5 is bytes 15 to 17.
    return {im.palette.begin() + idx * c, im.palette.begin() + (idx + 1) * c};
}

// Gray expectations use the driver's own GrayOfColor, so a comparison shows that the right pixel
// got its gray, not that the gray formula is right.
std::vector<uint8_t> Components(const PdevContext* p, bool gray, DWORD rgb) {
    if (gray) return {GrayOfColor(p, rgb)};
    return {BYTE(rgb), BYTE(rgb >> 8), BYTE(rgb >> 16)};
}

// Each block in the printer's coder (delta row under 0x20001, else
// run-length) unless that makes it longer than its raw rows; then
// run-length, or raw when run-length is longer too. No block is longer than
// its raw rows, and a delta-row image that left delta rows does not return.
void CheckBlockForms(const pclxl::Image& im, DWORD pdlVersion) {
    const DWORD rowBytes = im.rowBytes;
    // Stays true only while delta rows are still allowed: the right version, rows short enough,
    // and no block of another form so far.
    bool delta = pdlVersion == 0x20001 && rowBytes <= kMaxDeltaRowBytes;
    std::vector<BYTE> out(CompressBound(rowBytes));
    for (const auto& b : im.blocks) {
        SCOPED_TRACE("block at row " + std::to_string(b.startLine));
        const uint64_t raw = uint64_t(rowBytes) * b.blockHeight;
        EXPECT_LE(b.dataLength, raw);
        // Modes here are 3 for delta row, 1 for run-length and 0 for raw. A delta block is checked
        // for its length and its place in the order only.
        if (b.compressMode == 3) {
            EXPECT_TRUE(delta) << "delta rows after rows of another form";
            continue;
        }
        // From the first block of another form on, a later mode 3 block fails the check above.
        delta = false;
        uint64_t runLength = 0;
        // Each row is compressed by itself and the lengths added up, giving the size the whole
        // block would have as run-length.
        for (uint32_t r = 0; r < b.blockHeight; ++r) {
            int n = 0;
            CompressRunLength(im.rows.data() + size_t(b.startLine + r) * rowBytes, out.data(),
                              rowBytes, &n);
            runLength += DWORD(n);
        }
        // A tie goes to run-length: if both forms take 12,000 bytes, mode 1 is expected. Raw is
        // right only when run-length is strictly longer.
        EXPECT_EQ(b.compressMode, runLength <= raw ? 1u : 0u);
    }
}

// A failed ASSERT returns from this function only, so the calling loop goes on with its next case.
void RunCase(const Case& c) {
    CaptureContext ctx;
    ctx.SetGray(c.gray);
    ctx->pdlVersion = c.pdlVersion;
    Bitmap bm(c.bits, c.width, c.height, uint32_t(c.width * 31 + c.bits), c.runs, c.bottomUp);
    std::vector<ULONG> table = Table(c.tableSize, 7);
    XLATEOBJ* xo =
        c.tableSize ? winplat::engine::CreateXlateTable(table.data(), ULONG(c.tableSize)) : nullptr;
    // The key is the colour of a pixel inside the source rectangle, so at least one pixel matches
    // it. The first member is 1 only for an active key.
    TransparencyKey key{c.key == 2 ? 1u : 0u, bm.Pixel(c.source.left + 1, c.source.top)};
    // The destination has the source's size, so no scaling is involved: source {3, 2, 30, 11} goes
    // to {100, 200, 127, 209}.
    const RECTL dst{100, 200, 100 + (c.source.right - c.source.left),
                    200 + (c.source.bottom - c.source.top)};
    const int result = WriteImage(ctx.get(), &bm.so, xo, &dst, &c.source, nullptr, 0xCC, 0,
                                  c.key ? &key : nullptr);
    ASSERT_EQ(result, 1);
    pclxl::Result res;
    ASSERT_TRUE(ValidBody(ctx.Body(), c.gray, &res));
    ASSERT_EQ(res.images.size(), 1u);
    const pclxl::Image& im = res.images[0];
    const LONG w = c.source.right - c.source.left, h = c.source.bottom - c.source.top;
    EXPECT_EQ(im.width, DWORD(w));
    EXPECT_EQ(im.height, DWORD(h));
    EXPECT_EQ(im.destWidth, DWORD(w));
    EXPECT_EQ(im.cursorX, 100);
    EXPECT_EQ(im.cursorY, 200);
    // A row is never split between blocks, so a block may pass the limit only when it holds a
    // single row.
    for (const auto& b : im.blocks)
        EXPECT_TRUE(b.dataLength <= kMaxImageBlock || b.blockHeight == 1)
            << "block at " << b.startLine << " of " << b.dataLength << " bytes";
    CheckBlockForms(im, c.pdlVersion);
    // Compressed blocks are as full as the limit lets them be.
    for (size_t i = 0; i + 1 < im.blocks.size(); ++i) {
        // A block ends because the next row would not fit, and that row opens the next block, so
        // two neighbours together must exceed the limit. Pairs with a raw block are left out.
        // Writing `i + 1 <` also keeps the bound from wrapping when there are no blocks.
        if (im.blocks[i].compressMode != 0 && im.blocks[i + 1].compressMode != 0) {
            EXPECT_GT(im.blocks[i].dataLength + im.blocks[i + 1].dataLength, kMaxImageBlock);
        }
    }
    // Stops after five wrong pixels, so a badly broken image does not flood the log.
    int wrong = 0;
    for (LONG y = 0; y < h && wrong < 5; ++y) {
        for (LONG x = 0; x < w && wrong < 5; ++x) {
            const LONG sx = c.source.left + x, sy = c.source.top + y;
            std::vector<uint8_t> want;
            // An active key turns the image into a mask: key pixels white, all others black,
            // whatever their colours.
            if (c.key == 2) {
                want = Components(ctx.get(), c.gray,
                                  IsKeyPixel(bm, table, c, key, sx, sy) ? 0xFFFFFF : 0);
            } else {
                want = Components(ctx.get(), c.gray, Expected(bm, table, c, key, sx, sy));
            }
            if (Shown(im, uint32_t(x), uint32_t(y)) != want) {
                ++wrong;
                ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
    }
    if (xo) winplat::engine::DeleteXlate(xo);
}

TEST(PclxlImage, EverySourceDepth) {
    // The odd sizes are deliberate inputs: left edge 3 at 4 bits starts in a low nibble, left edge
    // 5 at 1 bit starts inside a byte, and width 33 ends on a half-used byte. The 1-bit source
    // appears only as a mask, since a plain one takes the JBIG2 path.
    const Case cases[] = {
        {"4-bit indexed, colour, run-length",
         4,
         33,
         9,
         {0, 0, 33, 9},
         false,
         0,
         0,
         16,
         false,
         false},
        {"4-bit indexed, odd left edge, delta row",
         4,
         40,
         12,
         {3, 2, 30, 11},
         false,
         0x20001,
         0,
         16,
         false,
         false},
        {"4-bit, short table: outside indexes white",
         4,
         16,
         4,
         {0, 0, 16, 4},
         true,
         0,
         0,
         5,
         false,
         false},
        {"8-bit indexed, gray", 8, 50, 20, {0, 0, 50, 20}, true, 0, 0, 256, true, false},
        {"8-bit indexed, bottom-up, inactive key",
         8,
         20,
         10,
         {2, 1, 19, 9},
         false,
         0x20001,
         1,
         256,
         false,
         true},
        {"16-bit direct through the translation",
         16,
         21,
         7,
         {0, 0, 21, 7},
         false,
         0,
         0,
         65536,
         false,
         false},
        {"24-bit direct, colour", 24, 37, 11, {0, 0, 37, 11}, false, 0, 0, 0, true, false},
        {"24-bit direct, gray, delta row",
         24,
         37,
         11,
         {1, 1, 36, 10},
         true,
         0x20001,
         0,
         0,
         false,
         false},
        {"24-bit, inactive key", 24, 10, 6, {0, 0, 10, 6}, false, 0, 1, 0, true, false},
        {"32-bit direct, colour", 32, 19, 5, {0, 0, 19, 5}, false, 0x20001, 0, 0, false, false},
        {"1-bit mask of the key index", 1, 45, 6, {5, 0, 40, 6}, false, 0, 2, 2, false, false},
        {"4-bit mask", 4, 30, 5, {1, 0, 30, 5}, true, 0x20001, 2, 16, false, false},
        {"8-bit mask", 8, 30, 5, {0, 0, 30, 5}, false, 0, 2, 256, true, false},
        {"24-bit mask", 24, 30, 5, {0, 0, 30, 5}, true, 0, 2, 0, true, false},
        {"32-bit mask", 32, 12, 5, {0, 0, 12, 5}, false, 0x20001, 2, 0, true, false},
        {"16-bit mask", 16, 12, 5, {0, 0, 12, 5}, false, 0, 2, 65536, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RunCase(c);
    }
}

TEST(PclxlImage, BlocksOfAtMost32767Bytes) {
    // Row sizes against the 32,767 limit: 2,000 pixels make 6,000 bytes, so five raw rows fit
    // (30,000) and six do not; 6,700 pixels make 20,100, so two rows are too many; 12,000 pixels
    // make 36,000, over the limit with one row.
    const Case cases[] = {
        {"rows of 6,000 bytes: several rows a block",
         24,
         2000,
         30,
         {0, 0, 2000, 30},
         false,
         0,
         0,
         0,
         false,
         false},
        {"rows compressing to 20,000 bytes: one row a block",
         24,
         6700,
         6,
         {0, 0, 6700, 6},
         false,
         0x20001,
         0,
         0,
         false,
         false},
        {"rows longer than a block: one row each",
         24,
         12000,
         4,
         {0, 0, 12000, 4},
         false,
         0,
         0,
         0,
         false,
         false},
        {"delta row on rows too long for its count go run-length",
         32,
         20000,
         3,
         {0, 0, 20000, 3},
         false,
         0x20001,
         0,
         0,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The case is picked out by the words of its label, so rewording that label would send it
        // through RunCase.
        if (std::string(c.label).find("too long") != std::string::npos) {
            // Checked below: the compression mode changes.
            continue;
        }
        RunCase(c);
    }
    // 60,000-byte rows with delta row selected: sent run-length.
    CaptureContext ctx;
    ctx.SetGray(false);
    ctx->pdlVersion = 0x20001;
    // Runs of seven equal bytes make run-length shorter than raw, so the expected mode is 1 and
    // not the raw fallback 0.
    Bitmap bm(24, 20000, 3, 9, true);
    const RECTL src{0, 0, 20000, 3}, dst{0, 0, 20000, 3};
    ASSERT_EQ(WriteImage(ctx.get(), &bm.so, nullptr, &dst, &src, nullptr, 0xCC, 0, nullptr), 1);
    pclxl::Result res;
    ASSERT_TRUE(ValidBody(ctx.Body(), false, &res));
    ASSERT_EQ(res.images.size(), 1u);
    for (const auto& b : res.images[0].blocks) EXPECT_EQ(b.compressMode, 1u);
}

// 8-bit indexed images of given rows (each `width` bytes) through an
// identity table; checks the forms of the blocks and that the printer
// decodes the rows.
TEST(PclxlImage, BlocksNeverLongerThanTheirRawRows) {
    // 4,000 is a multiple of 4, so an 8-bit row has no padding and the stride equals the width.
    // The row copies and the final comparison with bm.bytes both depend on that.
    const LONG width = 4000;
    std::mt19937 rng(5);
    auto noise = [&] {
        std::vector<BYTE> r(width);
        for (auto& b : r) b = BYTE(rng());
        return r;
    };
    const std::vector<BYTE> black(width, 0), white(width, 0xFF), a = noise(), b = noise(),
                                                                 c = noise();
    std::vector<BYTE> dither(width);
    // No byte of this row is 0xFF, so it differs from the white row everywhere, yet it is just two
    // long runs.
    for (LONG i = 0; i < width; ++i) dither[size_t(i)] = i < width / 2 ? 0x00 : 0xAA;
    struct FormCase {
        const char* label;
        DWORD pdlVersion;
        std::vector<std::vector<BYTE>> rows;
        std::vector<uint32_t> modes;  // of the blocks in order
    };
    std::vector<FormCase> cases;
    // Every row differs from the one before in every byte, but runs within
    // the rows: delta rows are longer than raw, run-length far shorter.
    cases.push_back({"rows changing every row, delta row: run-length", 0x20001, {}, {1}});
    for (int i = 0; i < 40; ++i) cases.back().rows.push_back(i % 2 ? white : dither);
    // Eight raw rows are 32,000 bytes and a ninth would pass the limit, so 40 rows make five
    // blocks.
    cases.push_back({"noise, run-length: raw", 0, {}, {0, 0, 0, 0, 0}});
    for (int i = 0; i < 40; ++i) cases.back().rows.push_back(noise());
    // Repeated rows after noise would be delta rows of two bytes: the image
    // stays off delta rows once it left them.
    cases.push_back({"noise then repeated rows, delta row: never back to delta rows",
                     0x20001,
                     {},
                     {0, 0, 0, 0, 0}});
    // The 16 alternating noise rows fill two raw blocks and the 24 equal rows three more, which
    // gives the five modes listed.
    for (int i = 0; i < 16; ++i) cases.back().rows.push_back(i % 2 ? a : b);
    for (int i = 0; i < 24; ++i) cases.back().rows.push_back(c);
    cases.push_back({"repeated rows, delta row: delta rows", 0x20001, {}, {3}});
    for (int i = 0; i < 40; ++i) cases.back().rows.push_back(i < 20 ? black : white);
    std::vector<ULONG> identity(256);
    // Index i becomes the gray with all three components i: 0xAA gives 0xAAAAAA.
    for (ULONG i = 0; i < 256; ++i) identity[i] = i * 0x010101;
    XLATEOBJ* xo = winplat::engine::CreateXlateTable(identity.data(), 256);
    for (const FormCase& fc : cases) {
        SCOPED_TRACE(fc.label);
        const LONG h = LONG(fc.rows.size());
        Bitmap bm(8, width, h, 1, false);
        // Replaces the random pixels the constructor made; rows are addressed from the top, so the
        // bitmap must be top-down.
        for (LONG y = 0; y < h; ++y)
            std::memcpy(bm.bytes.data() + size_t(y) * width, fc.rows[size_t(y)].data(), width);
        CaptureContext ctx;
        ctx.SetGray(false);
        ctx->pdlVersion = fc.pdlVersion;
        const RECTL src{0, 0, width, h}, dst{0, 0, width, h};
        ASSERT_EQ(WriteImage(ctx.get(), &bm.so, xo, &dst, &src, nullptr, 0xCC, 0, nullptr), 1);
        pclxl::Result res;
        ASSERT_TRUE(ValidBody(ctx.Body(), false, &res));
        ASSERT_EQ(res.images.size(), 1u);
        const pclxl::Image& im = res.images[0];
        std::vector<uint32_t> modes;
        for (const auto& blk : im.blocks) modes.push_back(blk.compressMode);
        EXPECT_EQ(modes, fc.modes);
        CheckBlockForms(im, fc.pdlVersion);
        // Compares indexes, not colours: an indexed image must carry the source bytes unchanged.
        EXPECT_EQ(im.rows, bm.bytes);
    }
    winplat::engine::DeleteXlate(xo);
}

// Uses the three results of WriteImage: 0 for refused, 1 for done, including skipped, and -1 for
// aborted. The steps share one context, so each one takes the output away before the next, and
// changed state is put back where a later step needs it.
TEST(PclxlImage, RefusedSkippedAndFailedImages) {
    CaptureContext ctx;
    Bitmap b8(8, 10, 10, 1, false), b1(1, 10, 10, 1, false), b24(24, 10, 10, 1, false);
    std::vector<ULONG> table = Table(256, 3);
    XLATEOBJ* xo = winplat::engine::CreateXlateTable(table.data(), 256);
    const RECTL src{0, 0, 10, 10}, dst{0, 0, 10, 10};
    // Indexed sources need their translation table.
    EXPECT_EQ(WriteImage(ctx.get(), &b8.so, nullptr, &dst, &src, nullptr, 0xCC, 0, nullptr), 0);
    // A table from a source type the printer cannot take.
    xo->iSrcType = 8;
    EXPECT_EQ(WriteImage(ctx.get(), &b8.so, xo, &dst, &src, nullptr, 0xCC, 0, nullptr), 0);
    // Put back because the 1-bit step below uses the same translation.
    xo->iSrcType = 0;
    // Not a plain bitmap.
    SURFOBJ device = b24.so;
    device.iType = STYPE_DEVICE;
    EXPECT_EQ(WriteImage(ctx.get(), &device, nullptr, &dst, &src, nullptr, 0xCC, 0, nullptr), 0);
    EXPECT_TRUE(ctx.Take().empty());
    // Off the page: skipped, reported as done.
    ctx->pageClipRect = RECTL{0, 0, 5000, 7000};
    const RECTL away{6000, 100, 6010, 110};
    EXPECT_EQ(WriteImage(ctx.get(), &b24.so, nullptr, &away, &src, nullptr, 0xCC, 0, nullptr), 1);
    EXPECT_TRUE(ctx.Take().empty());
    // Partly on the page: sent whole, the printer clips.
    const RECTL edge{4995, 100, 5005, 110};
    EXPECT_EQ(WriteImage(ctx.get(), &b24.so, nullptr, &edge, &src, nullptr, 0xCC, 0, nullptr), 1);
    EXPECT_FALSE(ctx.Take().empty());
    // A plain 1-bit source is a JBIG2 page image, whose encoder a context
    // without a device cannot load: nothing sent, and the job aborted rather
    // than a page printed without its image.
    xo->cEntries = 2;
    EXPECT_EQ(WriteImage(ctx.get(), &b1.so, xo, &dst, &src, nullptr, 0xCC, 0, nullptr), -1);
    EXPECT_TRUE(ctx.Take().empty());
    EXPECT_NE(ctx->jobFlags & kJobAborted, 0u);
    // With the flag left set, the calls below would return -1 whatever their input.
    ctx->jobFlags &= ~kJobAborted;
    // An empty source rectangle.
    const RECTL none{3, 3, 3, 8};
    EXPECT_EQ(WriteImage(ctx.get(), &b24.so, nullptr, &dst, &none, nullptr, 0xCC, 0, nullptr), 0);
    EXPECT_TRUE(ctx.Take().empty());
    // Rows beyond the bitmap are not read: the image has the rows there are.
    const RECTL beyond{0, 4, 10, 15};
    ASSERT_EQ(WriteImage(ctx.get(), &b24.so, nullptr, &dst, &beyond, nullptr, 0xCC, 0, nullptr), 1);
    pclxl::Result res;
    ASSERT_TRUE(ValidBody(ctx.Take(), false, &res));
    ASSERT_EQ(res.images.size(), 1u);
    EXPECT_EQ(res.images[0].height, 6u);
    winplat::engine::DeleteXlate(xo);
}

TEST(PclxlImage, AbortStopsTheImage) {
    CaptureContext ctx;
    Bitmap bm(24, 100, 50, 2, false);
    const RECTL src{0, 0, 100, 50}, dst{0, 0, 100, 50};
    // The image itself is valid, so only the flag set beforehand can account for the -1.
    ctx->jobFlags |= kJobAborted;
    EXPECT_EQ(WriteImage(ctx.get(), &bm.so, nullptr, &dst, &src, nullptr, 0xCC, 0, nullptr), -1);
}

TEST(PclxlImage, FramingCarriesTheRopAndRestoresTheColourSpace) {
    CaptureContext ctx;
    ctx.SetGray(false);
    Bitmap bm(8, 8, 2, 5, false);
    std::vector<ULONG> table = Table(256, 3);
    XLATEOBJ* xo = winplat::engine::CreateXlateTable(table.data(), 256);
    const RECTL src{0, 0, 8, 2}, dst{-20, 300, -12, 302};
    // A brush colour is chosen first so that the image has a brush state to invalidate; the last
    // flag check depends on this.
    ASSERT_TRUE(SetBrushColor(ctx.get(), 0x123456));
    ASSERT_EQ(WriteImage(ctx.get(), &bm.so, xo, &dst, &src, nullptr, 0x88, 0, nullptr), 1);
    const std::string hex = test::Hex(ctx.Body());
    EXPECT_NE(hex.find("C0 88 F8 2C 7B"), std::string::npos) << "the image's ROP";
    // Coordinates are little-endian 16-bit values: EC FF is 0xFFEC, which is -20, and 2C 01 is
    // 0x012C, which is 300. A negative left edge must keep its sign.
    EXPECT_NE(hex.find("D3 EC FF 2C 01 F8 4C 6B"), std::string::npos) << "cursor as sint16_xy";
    // Five bytes in hex with four spaces between them are 14 characters, so this checks the very
    // end of the body.
    EXPECT_EQ(hex.substr(hex.size() - 14), "C0 02 F8 03 6A") << "page colour space again";
    EXPECT_EQ(ctx->pdlStateFlags & kPdlSolidBrush, 0u) << "the brush is chosen again";
    winplat::engine::DeleteXlate(xo);
}

TEST(PclxlImage, DitheredOnlyWhenTheDestinationIsSmallEnough) {
    // Thresholds of a 2 x 2 cell, row by row; the cell repeats over the destination.
    static const BYTE kMatrix[4] = {0x10, 0x50, 0x90, 0xD0};
    struct Case {
        const char* label;
        LONG scale;  // destination = scale x source in both directions
        DWORD flags;
        bool dithered;
    } cases[] = {
        {"4 times the area, flags 6: dithered", 2, kDitherGray2 | kDitherGray4, true},
        {"16 times the area, flags 6: 8-bit gray", 4, kDitherGray2 | kDitherGray4, false},
        {"flags 4: always dithered", 4, kDitherGray4, true},
        {"flags 2: never", 1, kDitherGray2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CaptureContext ctx;
        ctx->ditherMatrix = kMatrix;
        ctx->ditherWidth = 2;
        ctx->ditherHeight = 2;
        ctx->ditherLevels = 8;
        ctx->ditherFlags = c.flags;
        Bitmap bm(24, 10, 6, 3, true);
        const RECTL src{0, 0, 10, 6}, dst{0, 0, 10 * c.scale, 6 * c.scale};
        // Checks the decision by itself, with the source size before the destination size, before
        // WriteImage is checked for acting on it.
        EXPECT_EQ(bool(UseDitheredImage(ctx.get(), BMF_24BPP, 10, 6, 10 * c.scale, 6 * c.scale)),
                  c.dithered);
        ASSERT_EQ(WriteImage(ctx.get(), &bm.so, nullptr, &dst, &src, nullptr, 0xCC, 0, nullptr), 1);
        pclxl::Result res;
        ASSERT_TRUE(ValidBody(ctx.Body(), true, &res));
        ASSERT_EQ(res.images.size(), 1u);
        const pclxl::Image& im = res.images[0];
        EXPECT_EQ(im.depthBits, c.dithered ? 1 : 8);
        // A dithered image is made at destination size, 20 wide at scale 2; otherwise the 10
        // source columns are sent and the printer scales them.
        EXPECT_EQ(im.width, DWORD(c.dithered ? 10 * c.scale : 10));
        if (!c.dithered) continue;
        // Each output bit against the threshold of its cell.
        for (LONG y = 0; y < 6 * c.scale; ++y) {
            for (LONG x = 0; x < 10 * c.scale; ++x) {
                // Maps the centre of a destination pixel back to the source: at scale 2, x = 3
                // gives 7 * 10 / 20 = 3, halved to source column 1.
                const DWORD v = bm.Pixel(LONG(((2 * x + 1) * 10 / (10 * c.scale)) >> 1),
                                         LONG(((2 * y + 1) * 6 / (6 * c.scale)) >> 1));
                const BYTE g = GrayOfColor(ctx.get(), v);
                // A threshold at or above the gray prints black: for gray 0x60 the cells 0x90 and
                // 0xD0 get ink and the other two stay white.
                const bool ink = kMatrix[(y % 2) * 2 + (x % 2)] >= g;
                ASSERT_EQ(Shown(im, uint32_t(x), uint32_t(y))[0], ink ? 0 : 255) << x << "," << y;
            }
        }
    }
}

TEST(PclxlImage, PatternFillsAsImages) {
    CaptureContext ctx;
    ctx.SetGray(false);
    // A 5 x 3 8-bit pattern: its size is no multiple of 8, so it is tiled
    // into an image, magnified 4 times at 600 dpi.
    const DWORD stride = BrushRowStride(kBrush8Bit, 5);
    // One allocation holds the header, three pattern rows and four 4-byte palette entries, in that
    // order; paletteOffset counts from the start of the record.
    std::vector<uint8_t> rec(sizeof(RealizedBrush) + stride * 3 + 4 * 4, 0);
    auto* rb = reinterpret_cast<RealizedBrush*>(rec.data());
    rb->width = 5;
    rb->height = 3;
    rb->format = kBrush8Bit;
    rb->dataBytes = stride * 3;
    rb->paletteCount = 4;
    rb->paletteOffset = DWORD(sizeof(RealizedBrush)) + rb->dataBytes;
    rb->hatchStyle = 99;
    for (DWORD y = 0; y < 3; ++y)
        for (DWORD x = 0; x < 5; ++x) rb->rows()[y * stride + x] = BYTE((x + y) % 4);
    const DWORD pal[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0x000000};
    std::memcpy(rb->palette(), pal, sizeof(pal));
    BRUSHOBJ bo{};
    // 0xFFFFFFFF marks a brush that is not a solid colour, so the fill has to use the realized
    // pattern in pvRbrush.
    bo.iSolidColor = 0xFFFFFFFF;
    bo.pvRbrush = rb;
    const RECTL rect{10, 10, 60, 40};
    const POINTL origin{2, 0};
    ASSERT_TRUE(FillRectWithPatternBrush(ctx.get(), nullptr, &rect, &bo, &origin, 0xF0, FALSE));
    pclxl::Result res;
    ASSERT_TRUE(ValidBody(ctx.Body(), false, &res));
    ASSERT_EQ(res.images.size(), 1u);
    const pclxl::Image& im = res.images[0];
    EXPECT_EQ(im.width, 50u);
    EXPECT_EQ(im.height, 30u);
    for (uint32_t y = 0; y < 30; ++y) {
        for (uint32_t x = 0; x < 50; ++x) {
            // The magnified tile is 20 x 12, and its phase counts from the rectangle's corner plus
            // the origin, not from the page: column 18 gives (18 + 2) % 20 = 0, the tile's first
            // column again.
            const DWORD px = ((x + 2) % 20) / 4, py = (y % 12) / 4;
            const DWORD c = pal[(px + py) % 4];
            ASSERT_EQ(Shown(im, x, y), (std::vector<uint8_t>{BYTE(c), BYTE(c >> 8), BYTE(c >> 16)}))
                << x << "," << y;
        }
    }
    // The fill was asked for with 0xF0, which takes the pattern alone. As the pattern is sent as
    // image data, the ROP must take the source instead, 0xCC.
    EXPECT_NE(test::Hex(ctx.Body()).find("C0 CC F8 2C 7B"), std::string::npos)
        << "the pattern ROP in its source form";
}

TEST(PclxlImage, TranslationModesOfDirectSources) {
    HPALETTE rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
    HPALETTE bgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
    HPALETTE bits = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xF800, 0x07E0, 0x001F);
    struct Case {
        const char* label;
        HPALETTE from, to;
        ULONG format;
        DWORD mode;
    } cases[] = {
        {"no translation needed", rgb, rgb, BMF_24BPP, kXlateNone},
        {"32 bits drop the fourth byte", rgb, rgb, BMF_32BPP, kXlateDropFourth},
        {"red and blue swap", bgr, rgb, BMF_24BPP, kXlateSwap},
        {"anything else pixel by pixel", bits, rgb, BMF_32BPP, kXlateEach},
        {"16 bits always pixel by pixel", rgb, rgb, BMF_16BPP, kXlateEach},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        XLATEOBJ* xo = winplat::engine::CreateXlate(c.from, c.to);
        ASSERT_NE(xo, nullptr);
        EXPECT_EQ(GetXlateRgbMode(xo, c.format), c.mode);
        // Different byte values show which source byte reached which output place.
        const BYTE px[4] = {1, 2, 3, 4};
        BYTE out[3] = {};
        TranslateRowToRgb(px, out, xo, GetXlateRgbMode(xo, c.format), c.format, 1);
        // For kXlateEach only the chosen mode is checked, because the output depends on the
        // palettes. The middle byte is the same in the other modes and is not compared.
        if (c.mode == kXlateSwap) {
            EXPECT_EQ(out[0], 3);
            EXPECT_EQ(out[2], 1);
        } else if (c.mode != kXlateEach) {
            EXPECT_EQ(out[0], 1);
            EXPECT_EQ(out[2], 3);
        }
        winplat::engine::DeleteXlate(xo);
    }
    EXPECT_EQ(GetXlateRgbMode(nullptr, BMF_24BPP), kXlateNone);
    // The palettes are deleted after the loop, since each case builds its translation from them.
    EngDeletePalette(rgb);
    EngDeletePalette(bgr);
    EngDeletePalette(bits);
}

// The pattern comes either from hatch bits or from a surface, with null passed for the other.
TEST(PclxlImage, ConvertBrushPattern) {
    // A hatch: 16 x 16 bits, 2-byte rows.
    BYTE hatch[32] = {};
    // Bytes 14 to 17 are rows 7 and 8, a horizontal bar across the middle; as other rows are
    // empty, the pattern is not uniform.
    hatch[14] = hatch[15] = hatch[16] = hatch[17] = 0xFF;
    std::vector<uint8_t> rec(sizeof(RealizedBrush) + 32 + 8, 0);
    auto* rb = reinterpret_cast<RealizedBrush*>(rec.data());
    rb->width = rb->height = 16;
    rb->format = kBrush1Bit;
    rb->dataBytes = 32;
    ASSERT_TRUE(ConvertBrushPattern(nullptr, hatch, rb));
    EXPECT_EQ(std::memcmp(rb->rows(), hatch, 32), 0);
    EXPECT_EQ(rb->uniform, 0u);
    // A uniform 9-pixel-wide 8-bit pattern surface: rows of 10 bytes.
    Bitmap bm(8, 9, 2, 1, false);
    // The surface has 12-byte rows and the brush 10-byte rows, so rows must be copied one by one.
    // The fill covers the surface's padding too, so a zero at offset 9 shows that only the 9
    // pixels were copied, and offset 10 starts the second row.
    std::fill(bm.bytes.begin(), bm.bytes.end(), 7);
    std::vector<uint8_t> rec8(sizeof(RealizedBrush) + 20, 0);
    auto* r8 = reinterpret_cast<RealizedBrush*>(rec8.data());
    r8->width = 9;
    r8->height = 2;
    r8->format = kBrush8Bit;
    r8->dataBytes = 20;
    ASSERT_TRUE(ConvertBrushPattern(&bm.so, nullptr, r8));
    EXPECT_EQ(r8->uniform, 1u);
    EXPECT_EQ(r8->rows()[9], 0) << "padding stays zero";
    EXPECT_EQ(r8->rows()[10], 7);
    // Too few data bytes for the rows: refused.
    r8->dataBytes = 19;
    EXPECT_FALSE(ConvertBrushPattern(&bm.so, nullptr, r8));
}

}  // namespace
}  // namespace pclscript
