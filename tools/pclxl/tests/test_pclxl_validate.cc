// The PCL XL validator: valid bodies and streams pass, and each kind of
// fault is found with its offset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pclxl_validate.h"

namespace pclxl {
namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts in the order given, so an offset expected in a joined body is the sum of the
// lengths before it plus the place inside the part.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A 4 x 2 image of 8-bit gray (rows of 4 bytes).
const Bytes kBeginGray8 = {0xC0, 0x00, 0xF8, 0x64, 0xC0, 0x02, 0xF8, 0x62, 0xC1,
                           0x04, 0x00, 0xF8, 0x6C, 0xC1, 0x02, 0x00, 0xF8, 0x6B,
                           0xD1, 0x08, 0x00, 0x04, 0x00, 0xF8, 0x67, 0xB0};
// Builds one ReadImage operator with its embedded data. The operator byte 0xB1 stands at offset 14
// of the result, the data tag 0xFA at 15, its four length bytes at 16 to 19 and the data at 20.
// After the 26 bytes of kBeginGray8 these become 40, 41 and 46, the offsets that the fault cases
// expect.
Bytes ReadImage(int start, int rows, int mode, const Bytes& data) {
    // Start line, row count and data length each fill only the low byte of their field, so each
    // must stay below 256. The length comes from the data itself: a case that needs a length that
    // disagrees with its data has to spell out its bytes by hand.
    Bytes b = {0xC1, uint8_t(start), 0x00, 0xF8, 0x6D, 0xC1, uint8_t(rows),        0x00, 0xF8, 0x63,
               0xC0, uint8_t(mode),  0xF8, 0x65, 0xB1, 0xFA, uint8_t(data.size()), 0,    0,    0};
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
const Bytes kEndImage = {0xB2};

// Images must send every row in its coded form. For rows of 4 bytes, run-length 0xFD, 9 gives four
// nines, as 257 - 253 = 4, and 0x03 takes the next four bytes as they are. In the delta-row case
// 0x02, 0x00 announces two bytes, 0x01, 0x07 puts a 7 at position 1, and the count of zero after
// it repeats that row. The 1-bit image is 3 pixels wide, yet its row is sent as 4 bytes, since
// rows are padded to a multiple of 4.
TEST(PclxlValidate, ValidBodies) {
    struct Case {
        const char* label;
        ColorSpace space;
        Bytes body;
        // Counts operators only. Whitespace, attributes and embedded data add nothing: the line
        // path has 0x85, 0x6B, 0x9B and 0x86, so 4, although point data follows 0x9B.
        size_t operations;
    } cases[] = {
        {"empty", kGray, {}, 0},
        {"gray brush, whitespace", kGray, {0x20, 0xC0, 0x80, 0xF8, 0x09, 0x0A, 0x63}, 1},
        {"RGB pen", kRgb, {0xC8, 0xC0, 0x03, 1, 2, 3, 0xF8, 0x0B, 0x79}, 1},
        {"uncompressed image", kGray,
         Cat({kBeginGray8, ReadImage(0, 2, 0, {1, 2, 3, 4, 5, 6, 7, 8}), kEndImage}), 3},
        {"run-length image in two blocks", kGray,
         Cat({kBeginGray8, ReadImage(0, 1, 1, {0xFD, 9}), ReadImage(1, 1, 1, {0x03, 1, 2, 3, 4}),
              kEndImage}),
         4},
        {"delta-row image", kGray,
         Cat({kBeginGray8, ReadImage(0, 2, 3, {0x02, 0x00, 0x01, 0x07, 0x00, 0x00}), kEndImage}),
         3},
        {"line path with point data",
         kGray,
         {0x85, 0xD0, 1,    2, 0xF8, 0x4C, 0x6B, 0xC0, 0x02, 0xF8, 0x4D, 0xC0, 0x03, 0xF8, 0x50,
          0x9B, 0xFA, 0x08, 0, 0,    0,    1,    0,    2,    0,    3,    0,    4,    0,    0x86},
         4},
        {"palette for a 1-bit image", kRgb,
         Cat({{0xC0, 0x02, 0xF8, 0x03, 0xC0, 0x00, 0xF8, 0x02, 0xC8, 0xC0,
               0x06, 0,    0,    0,    255,  255,  255,  0xF8, 0x06, 0x6A},
              {0xC0, 0x01, 0xF8, 0x64, 0xC0, 0x00, 0xF8, 0x62, 0xC1, 0x03, 0x00, 0xF8, 0x6C,
               0xC1, 0x01, 0x00, 0xF8, 0x6B, 0xD1, 0x03, 0x00, 0x01, 0x00, 0xF8, 0x67, 0xB0},
              ReadImage(0, 1, 0, {0xA0, 0, 0, 0}),
              kEndImage}),
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Options o;
        // A body has no session or page operators to set its colour space, so the options supply
        // it. The RGB pen passes only because its page is RGB; the fault cases show the same
        // attribute refused in a gray page.
        o.pageColorSpace = c.space;
        const Result r = Validate(c.body, o);
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.operations.size(), c.operations);
    }
}

// A delta row changes only the bytes it names and takes the others from the row before, the seed.
// The first row starts from zeros: 0x03, 0x09 skips three bytes and writes 9, giving 0 0 0 9. The
// second block's row writes 5 at position 0 and keeps the 9, giving 5 0 0 9. A seed cleared
// between blocks would give 5 0 0 0 instead.
TEST(PclxlValidate, DecodedImageRowsAndTheSeedAcrossBlocks) {
    const Result r = Validate(Cat({kBeginGray8, ReadImage(0, 1, 3, {0x02, 0x00, 0x03, 0x09}),
                                   ReadImage(1, 1, 3, {0x02, 0x00, 0x00, 0x05}), kEndImage}));
    ASSERT_TRUE(r.ok) << r.error;
    // Stops the test here when the count is wrong, because the next line indexes the first image.
    // The check on the blocks below guards blocks[1] in the same way.
    ASSERT_EQ(r.images.size(), 1u);
    const Image& im = r.images[0];
    EXPECT_EQ(im.rowBytes, 4u);
    // The decoded rows of both blocks lie one after the other in a single buffer, rowBytes apart,
    // so row 1 starts at index 4.
    EXPECT_EQ(im.rows, (Bytes{0, 0, 0, 9, 5, 0, 0, 9}));
    ASSERT_EQ(im.blocks.size(), 2u);
    EXPECT_EQ(im.blocks[1].startLine, 1u);
}

// The same Validate call takes a bare body or a whole stream; here the stream header comes first
// and runs up to the newline. The session, page and colour space then come from the stream's own
// operators, so no options are passed.
TEST(PclxlValidate, WholeStream) {
    const std::string header = ") HP-PCL XL;2;1;Comment\n";
    Bytes s(header.begin(), header.end());
    const Bytes body = {0xC0, 0x00, 0xF8, 0x86, 0xD1, 0x58, 0x02, 0x58, 0x02, 0xF8,
                        0x89, 0x41, 0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x02, 0xF8, 0x25,
                        0x43, 0xC0, 0x01, 0xF8, 0x03, 0x6A, 0x44, 0x42};
    s.insert(s.end(), body.begin(), body.end());
    const Result r = Validate(s);
    EXPECT_TRUE(r.ok) << r.error;
    // The header is not counted as an operation: the first entry is the first operator after it.
    EXPECT_STREQ(OperatorName(r.operations.front().code), "BeginSession");
    // Changes the binding byte alone and leaves the rest as it was, so the refusal can come only
    // from the header.
    s[0] = '(';
    EXPECT_FALSE(Validate(s).ok) << "big-endian binding";
}

// Each body holds one fault, and both its message and its place are checked. A new case needs its
// offset counted by hand from the start of the body, with the 26 bytes of the image opening
// included where it is used.
TEST(PclxlValidate, Faults) {
    const Bytes image = kBeginGray8;
    struct Case {
        const char* label;
        ColorSpace space;
        Bytes body;
        // Part of the message, not the whole, so the validator may add detail around it.
        const char* error;
        // The offset points at what is at fault. A value of the wrong type or range gives the
        // value's first byte, a repeated attribute its second tag (6), and a wrong attribute list
        // the operator (8). A bad row gives the start of its data (46), and left-over bytes the
        // first one not used (48 after a two-byte row). Something still missing at the end gives
        // the body's length, as 26 for an image never ended.
        size_t offset;
    } cases[] = {
        {"value left without an attribute",
         kGray,
         {0xC0, 0x01, 0x63},
         "value without an attribute",
         0},
        {"attribute without a value", kGray, {0xF8, 0x09, 0x63}, "attribute without a value", 0},
        {"unknown attribute", kGray, {0xC0, 0x01, 0xF8, 0xEE, 0x63}, "unknown attribute", 2},
        {"unknown operator", kGray, {0x45}, "unknown operator", 0},
        {"required attribute missing", kGray, {0x6B}, "SetCursor with a wrong attribute list", 0},
        {"attribute the operator does not take",
         kGray,
         {0xC0, 0xFC, 0xF8, 0x2C, 0xC0, 0x00, 0xF8, 0x2D, 0x7B},
         "SetROP with a wrong attribute list",
         8},
        {"two sources at once",
         kGray,
         {0xC0, 0x00, 0xF8, 0x09, 0xC0, 0x00, 0xF8, 0x04, 0x63},
         "SetBrushSource with a wrong attribute list",
         8},
        {"attribute given twice",
         kGray,
         {0xC0, 1, 0xF8, 0x09, 0xC0, 2, 0xF8, 0x09, 0x63},
         "GrayLevel given twice",
         6},
        {"wrong data type",
         kGray,
         {0xC1, 0xFC, 0x00, 0xF8, 0x2C, 0x7B},
         "ROP3 of a wrong data type",
         0},
        {"enumeration out of range",
         kGray,
         {0xC0, 0x02, 0xF8, 0x46, 0x6E},
         "FillMode out of range",
         0},
        {"array length cut short", kGray, {0xC8, 0xC1, 0x03}, "array length cut short", 0},
        {"array past the end", kGray, {0xC8, 0xC0, 0x05, 1, 2}, "runs past the end", 0},
        {"gray in an RGB page",
         kRgb,
         {0xC0, 0x00, 0xF8, 0x09, 0x63},
         "GrayLevel in an RGB page",
         4},
        {"RGB in a gray page",
         kGray,
         {0xC8, 0xC0, 0x03, 1, 2, 3, 0xF8, 0x0B, 0x63},
         "RGBColor in a gray page",
         8},
        {"ReadImage outside an image", kGray, ReadImage(0, 1, 0, {0, 0, 0, 0}),
         "ReadImage outside an image", 14},
        {"StartLine with a gap", kGray, Cat({image, ReadImage(1, 1, 0, {0, 0, 0, 0})}),
         "StartLine 1 where 0 rows were read", 40},
        {"block taller than the image", kGray, Cat({image, ReadImage(0, 3, 0, Bytes(12, 0))}),
         "BlockHeight outside the image", 40},
        {"bytes left over in a block", kGray, Cat({image, ReadImage(0, 1, 1, {0xFD, 9, 9})}),
         "1 bytes left over", 48},
        {"run-length row crossing its end", kGray, Cat({image, ReadImage(0, 1, 1, {0xFC, 9})}),
         "bad run-length row 0", 46},
        {"delta row past its end", kGray, Cat({image, ReadImage(0, 1, 3, {0x02, 0x00, 0x04, 9})}),
         "bad delta row 0", 46},
        {"image ended early", kGray, Cat({image, ReadImage(0, 1, 0, {0, 0, 0, 0}), kEndImage}),
         "1 of 2 rows sent", 50},
        {"an operator inside an image", kGray, Cat({image, {0x85}}), "NewPath inside an image", 26},
        {"image never ended", kGray, image, "image or pattern not ended", 26},
        {"embedded data past the end", kGray,
         Cat({image, {0xC1, 0,    0,    0xF8, 0x6D, 0xC1, 1, 0, 0xF8, 0x63, 0xC0,
                      0,    0xF8, 0x65, 0xB1, 0xFA, 0x10, 0, 0, 0,    1}}),
         "embedded data runs past the end", 41},
        {"ReadImage without its data", kGray,
         Cat({image, {0xC1, 0, 0, 0xF8, 0x6D, 0xC1, 1, 0, 0xF8, 0x63, 0xC0, 0, 0xF8, 0x65, 0xB1}}),
         "ReadImage without its embedded data", 41},
        {"JPEG is not checked", kGray, Cat({image, ReadImage(0, 1, 2, {0})}), "JPEG", 40},
        {"stray embedded data", kGray, {0xFB, 0x01, 0x00}, "embedded data without an operator", 0},
        {"indexed 8-bit image without a palette",
         kGray,
         {0xC0, 0x01, 0xF8, 0x64, 0xC0, 0x02, 0xF8, 0x62, 0xC1, 0x04, 0x00, 0xF8, 0x6C,
          0xC1, 0x02, 0x00, 0xF8, 0x6B, 0xD1, 0x08, 0x00, 0x04, 0x00, 0xF8, 0x67, 0xB0},
         "indexed pixels without a palette",
         25},
        {"palette that does not fit the depth",
         kGray,
         {0xC0, 0x01, 0xF8, 0x03, 0xC0, 0x00, 0xF8, 0x02, 0xC8, 0xC0, 0x02, 0,    255,  0xF8,
          0x06, 0x6A, 0xC0, 0x01, 0xF8, 0x64, 0xC0, 0x02, 0xF8, 0x62, 0xC1, 0x04, 0x00, 0xF8,
          0x6C, 0xC1, 0x02, 0x00, 0xF8, 0x6B, 0xD1, 0x08, 0x00, 0x04, 0x00, 0xF8, 0x67, 0xB0},
         "palette size does not match",
         41},
        {"palette of no power of two",
         kRgb,
         {0xC0, 0x02, 0xF8, 0x03, 0xC0, 0x00, 0xF8, 0x02, 0xC8, 0xC0, 0x09, 0,
          0,    0,    1,    1,    1,    2,    2,    2,    0xF8, 0x06, 0x6A},
         "palette length does not fit",
         22},
        {"point data of the wrong length",
         kGray,
         {0xC0, 0x02, 0xF8, 0x4D, 0xC0, 0x03, 0xF8, 0x50, 0x9B, 0xFA, 0x04, 0, 0, 0, 1, 0, 2, 0},
         "point data of 4 bytes, expected 8",
         9},
        {"attributes left at the end",
         kGray,
         {0xC0, 0x00, 0xF8, 0x09},
         "attributes without an operator",
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Options o;
        o.pageColorSpace = c.space;
        const Result r = Validate(c.body, o);
        // These checks do not stop the test, so one run shows a wrong verdict, message and offset
        // together, and goes on to the remaining cases.
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        EXPECT_EQ(r.errorOffset, c.offset) << r.error;
    }
}

// Calls the row decoders directly with input that ends too soon or points outside the row. They
// must return false instead of reading past the given size or writing past the row width.
TEST(PclxlValidate, DecodersRefuseShortInput) {
    uint8_t row[4] = {};
    size_t used = 0;
    // 0x03 calls for 3 + 1 = 4 literal bytes, but two follow.
    const Bytes literalShort = {0x03, 1, 2};
    EXPECT_FALSE(DecodeRunLengthRow(literalShort.data(), literalShort.size(), &used, row, 4));
    // 0xFD calls for four copies of a byte that is not there.
    const Bytes runWithoutByte = {0xFD};
    EXPECT_FALSE(DecodeRunLengthRow(runWithoutByte.data(), runWithoutByte.size(), &used, row, 4));
    // The row's byte count, low byte first, is 5, while a single byte follows it.
    const Bytes countPastData = {0x05, 0x00, 0x00};
    EXPECT_FALSE(DecodeDeltaRow(countPastData.data(), countPastData.size(), &used, row, 4));
    // The low five bits of 0x1F hold the offset at its largest, 31, which means that a further
    // byte is added to it. That byte is 0, so the replacement would land at position 31 of a
    // 4-byte row.
    const Bytes offsetPastRow = {0x03, 0x00, 0x1F, 0x00, 0x01};
    EXPECT_FALSE(DecodeDeltaRow(offsetPastRow.data(), offsetPastRow.size(), &used, row, 4));
    const Bytes extensionCut = {0x01, 0x00, 0x1F};
    EXPECT_FALSE(DecodeDeltaRow(extensionCut.data(), extensionCut.size(), &used, row, 40));
    // A null pointer counts as no data whatever size comes with it, and gives the same result as
    // the empty body in ValidBodies.
    EXPECT_TRUE(Validate(nullptr, 5).ok) << "no data is an empty body";
}

}  // namespace
}  // namespace pclxl

namespace pclxl {
namespace {

// The four bit patterns are positive infinity, a NaN, the lowest finite float (0xFF7FFFFF) and
// 100.0 (0x42C80000). The validator accepts them all, so code that uses a parsed real must not
// take a passed stream as proof that the number is finite.
TEST(PclxlValidate, RealValuesOfAnySize) {
    // CharSize as real32: infinity and NaN are read without harm.
    for (uint32_t bits : {0x7F800000u, 0x7FC00000u, 0xFF7FFFFFu, 0x42C80000u}) {
        SCOPED_TRACE(bits);
        // The value is split low byte first to match the binding, whatever the byte order of the
        // machine running the test.
        const Bytes body = {
            0xC5, uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24), 0xF8,
            0xB1, 0x7D};
        const Result r = Validate(body);
        EXPECT_TRUE(r.ok) << r.error;
        // Must come before the next check, which indexes the first operation.
        ASSERT_EQ(r.operations.size(), 1u);
        ASSERT_EQ(r.operations[0].attributes[0].reals.size(), 1u);
    }
}

}  // namespace
}  // namespace pclxl

namespace pclxl {
namespace {

// Sessions built from named pieces, for what an operator needs in the
// current state: an indexed image needs a palette of its depth in the
// graphics state, embedded data an open data source.
namespace piece {
// Has no comment field after the version numbers, unlike the header in WholeStream; both forms are
// accepted.
const std::string kHeader = ") HP-PCL XL;2;1\n";
// Gives its two attributes in the opposite order to WholeStream, and both pass: attributes belong
// to the operator after them, in any order.
const Bytes kBeginSession = {0xD1, 0x58, 0x02, 0x58, 0x02, 0xF8,
                             0x89, 0xC0, 0x00, 0xF8, 0x86, 0x41};
const Bytes kOpenSource = {0xC0, 0x00, 0xF8, 0x88, 0xC0, 0x01, 0xF8, 0x82, 0x48};
// Differs from kOpenSource only in the value before attribute 0x82, 0 instead of 1. That one byte
// asks for high byte first, which the validator does not take.
const Bytes kOpenHighByteFirst = {0xC0, 0x00, 0xF8, 0x88, 0xC0, 0x00, 0xF8, 0x82, 0x48};
const Bytes kCloseSource = {0x49};
const Bytes kBeginPage = {0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x02, 0xF8, 0x25, 0x43};
// Sets the colour space without a palette, which also drops a palette set before. The cases use it
// for that effect as much as for the colour space.
const Bytes kGraySpace = {0xC0, 0x01, 0xF8, 0x03, 0x6A};
const Bytes kEndPage = {0x44};
const Bytes kEndSession = {0x42};
const Bytes kPushGS = {0x61};
const Bytes kPopGS = {0x60};
Bytes Times(size_t n, const Bytes& part) {
    Bytes b;
    for (size_t i = 0; i < n; ++i) b.insert(b.end(), part.begin(), part.end());
    return b;
}
// SetColorSpace gray with a palette of `entries` gray levels.
Bytes GrayPalette(uint8_t entries) {
    // The array length is a single byte, so this builds at most 255 entries. In gray an entry is
    // one byte, which makes the array length equal to the number of entries; in RGB it would be
    // three times as many.
    Bytes b = {0xC0, 0x01, 0xF8, 0x03, 0xC0, 0x00, 0xF8, 0x02, 0xC8, 0xC0, entries};
    for (uint8_t i = 0; i < entries; ++i) b.push_back(uint8_t(255 - i));
    b.insert(b.end(), {0xF8, 0x06, 0x6A});
    return b;
}
// An 8 x 1 indexed image of depth 0 (1 bit) or 1 (4 bits), one uncompressed
// row of 4 bytes.
Bytes IndexedImage(uint8_t depth) {
    // SetCursor takes 8 bytes and BeginImage 26, so ReadImage starts at byte 34, where BeginOnly
    // cuts.
    Bytes b = {0xD1, 0x00, 0x00, 0x00, 0x00, 0xF8,  0x4C, 0x6B,  // SetCursor
               0xC0, 0x01, 0xF8, 0x64, 0xC0, depth, 0xF8, 0x62, 0xC1, 0x08, 0x00, 0xF8, 0x6C,
               0xC1, 0x01, 0x00, 0xF8, 0x6B, 0xD1,  0x08, 0x00, 0x01, 0x00, 0xF8, 0x67, 0xB0};
    // One 4-byte row fits both depths: 8 pixels of 4 bits fill 4 bytes exactly, and 8 pixels of 1
    // bit fill one byte that is padded to 4.
    const Bytes rows = ReadImage(0, 1, 0, {0x0F, 0, 0, 0});
    b.insert(b.end(), rows.begin(), rows.end());
    b.push_back(0xB2);
    return b;
}
// An image's SetCursor and BeginImage, without its rows.
Bytes BeginOnly(Bytes image) {
    // Must change together with the operators at the start of IndexedImage, as 34 is their length
    // of 8 + 26. The image is left open, so the next operator in the stream falls inside it.
    image.resize(34);
    return image;
}
// A font header of 4 bytes.
const Bytes kFontHeader = {0xC8, 0xC0, 0x02, 'F',  '1',  0xF8, 0xA8, 0xC0, 0x00,
                           0xF8, 0xA9, 0x4F, 0xC1, 0x04, 0x00, 0xF8, 0xA7, 0x50,
                           0xFB, 0x04, 0,    0,    0,    0,    0x51};
// A line to two points given as embedded ubyte data.
const Bytes kLinePoints = {0xD0, 1,    2,    0xF8, 0x4C, 0x6B, 0xC0, 0x02, 0xF8, 0x4D, 0xC0,
                           0x00, 0xF8, 0x50, 0x9B, 0xFB, 0x04, 3,    4,    5,    6};
}  // namespace piece

// Adds the header only. Each case lists its own session, page and data source operators, so that
// it can leave one out or stop at the fault.
Bytes Session(std::initializer_list<Bytes> parts) {
    Bytes s(piece::kHeader.begin(), piece::kHeader.end());
    for (const Bytes& p : parts) s.insert(s.end(), p.begin(), p.end());
    return s;
}

// The palette belongs to the graphics state: PushGS carries it in, PopGS brings back the one from
// before the push, and a new page starts without one. The data source belongs to the session and
// may open before the first page and close after the last. The PushGS bound limits the present
// depth, not the total: 1000 pushes, a pop and a push reach 1000 again, and only the next push
// fails.
TEST(PclxlValidate, WhatEachOperatorNeedsInTheCurrentState) {
    using namespace piece;
    // Ends with a colour space that has no palette, so a case that adds nothing before its image
    // is the one with the palette missing.
    const Bytes open = Cat({kBeginSession, kOpenSource, kBeginPage, kGraySpace});
    // Closes in the reverse order of opening: page, data source, session.
    const Bytes close = Cat({kEndPage, kCloseSource, kEndSession});
    struct Case {
        const char* label;
        Bytes stream;
        const char* error;  // null: valid
    } cases[] = {
        {"1-bit image with its 2-entry palette",
         Session({open, GrayPalette(2), IndexedImage(0), kGraySpace, close}), nullptr},
        {"4-bit image with its 16-entry palette",
         Session({open, GrayPalette(16), IndexedImage(1), close}), nullptr},
        {"palette kept inside PushGS",
         Session({open, GrayPalette(2), kPushGS, IndexedImage(0), kPopGS, close}), nullptr},
        {"fonts and points from the open source",
         Session({kBeginSession, kOpenSource, kFontHeader, kBeginPage, kLinePoints, close}),
         nullptr},
        {"1-bit image without a palette", Session({open, IndexedImage(0), close}),
         "indexed pixels without a palette (MissingPalette)"},
        {"palette dropped by the page's colour space",
         Session({open, GrayPalette(2), kGraySpace, IndexedImage(0), close}), "MissingPalette"},
        {"palette dropped by PopGS",
         Session({open, kPushGS, GrayPalette(2), kPopGS, IndexedImage(0), close}),
         "MissingPalette"},
        {"palette of the page before",
         Session({open, GrayPalette(2), kEndPage, kBeginPage, IndexedImage(0), close}),
         "MissingPalette"},
        {"4-entry palette for a 1-bit image",
         Session({open, GrayPalette(4), IndexedImage(0), close}),
         "palette size does not match the colour depth: 4 entries for 1-bit pixels"},
        {"2-entry palette for a 4-bit image",
         Session({open, GrayPalette(2), IndexedImage(1), close}), "2 entries for 4-bit pixels"},
        {"image data without OpenDataSource",
         Session(
             {kBeginSession, kBeginPage, GrayPalette(2), IndexedImage(0), kEndPage, kEndSession}),
         "ReadImage's embedded data without an open data source (DataSourceNotOpen)"},
        {"font header data without OpenDataSource",
         Session({kBeginSession, kFontHeader, kEndSession}),
         "ReadFontHeader's embedded data without an open data source"},
        {"point data after CloseDataSource",
         Session({kBeginSession, kOpenSource, kBeginPage, kEndPage, kCloseSource, kBeginPage,
                  kLinePoints, kEndPage, kEndSession}),
         "LinePath's embedded data without an open data source"},
        {"data source opened twice", Session({kBeginSession, kOpenSource, kOpenSource}),
         "OpenDataSource with a data source open"},
        {"closed without being opened", Session({kBeginSession, kCloseSource}),
         "CloseDataSource without an open one"},
        {"data of high byte first", Session({kBeginSession, kOpenHighByteFirst}),
         "only data of low byte first"},
        {"colour space set inside an image",
         Session({open, GrayPalette(2), BeginOnly(IndexedImage(0)), kGraySpace}),
         "SetColorSpace inside an image"},
        {"PushGS as deep as the bound",
         Session(
             {open, Times(kMaxGraphicsStates, kPushGS), Times(kMaxGraphicsStates, kPopGS), close}),
         nullptr},
        {"PushGS one deeper than the bound",
         Session({open, Times(kMaxGraphicsStates + 1, kPushGS)}),
         "PushGS nested deeper than 1000 graphics states"},
        {"PushGS deeper than the bound after PopGS",
         Session({open, Times(kMaxGraphicsStates, kPushGS), kPopGS, kPushGS, kPushGS}),
         "PushGS nested deeper than"},
        {"PopGS with nothing pushed", Session({open, kPopGS}), "PopGS without PushGS"},
        {"PopGS once more than PushGS", Session({open, kPushGS, kPopGS, kPopGS}),
         "PopGS without PushGS"},
        {"PopGS of the page before", Session({open, kPushGS, kEndPage, kBeginPage, kPopGS, close}),
         "PopGS without PushGS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Result r = Validate(c.stream);
        // A valid case has no message to look for, and find must not be given a null pointer, so
        // the loop moves on here.
        if (!c.error) {
            EXPECT_TRUE(r.ok) << r.error;
            continue;
        }
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
}

// A page body on its own is read from its page's data source, which the
// options can say is not open.
TEST(PclxlValidate, BodyDataSourceComesFromTheOptions) {
    // Without a stream header these bytes are read as a page body, in which nothing opens a data
    // source.
    const Bytes body = Cat({piece::GrayPalette(2), piece::IndexedImage(0)});
    // By default the page's data source counts as open, so the embedded rows are accepted.
    EXPECT_TRUE(Validate(body).ok);
    Options o;
    // The body stays the same as in the call above, so this option alone turns the result into the
    // fault.
    o.dataSourceOpen = false;
    const Result r = Validate(body, o);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("DataSourceNotOpen"), std::string::npos) << r.error;
}

}  // namespace
}  // namespace pclxl
