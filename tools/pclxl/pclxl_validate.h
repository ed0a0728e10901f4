// A tokenizer and validator of PCL XL 2.1 streams (little-endian binding):
// data types, attribute lists, each operator with the attributes it takes
// and requires, embedded data lengths, and images and raster patterns
// decoded row by row (uncompressed, run-length and delta row) so that their
// block sizes, StartLine continuity and palettes are checked.
//
// What an operator needs in the current state is checked as a printer
// checks it: an indexed image or pattern needs a palette of 2^depth entries
// of the colour space's components (the colour space and palette follow
// PushGS, PopGS and BeginPage), embedded data needs an open data source
// (BeginSession starts without one; OpenDataSource opens it), and PopGS
// needs a PushGS of the same page before it.
//
// A page body (no stream header, session or page operators) is validated
// in the colour space its page is given in Options, from its page's data
// source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pclxl {

enum ColorSpace : uint8_t { kGray = 1, kRgb = 2 };

// The deepest PushGS nesting a stream may have: a deeper one is refused, so
// that a stream of nothing but PushGS cannot take memory without bound. The
// test interpreter's graphics state stack has the same bound.
constexpr size_t kMaxGraphicsStates = 1000;

struct Options {
    ColorSpace pageColorSpace = kGray;
    // Whether a body starts with a data source open (its page's); a session
    // opens its own whatever this says.
    bool dataSourceOpen = true;
    // Keep the rows of every image and raster pattern in the result.
    bool keepImages = true;
};

struct Attribute {
    uint8_t id = 0;
    uint8_t type = 0;            // data-type tag
    uint32_t count = 1;          // elements of an array, 2 of an xy, 4 of a box
    std::vector<int64_t> ints;   // integer elements
    std::vector<float> reals;    // real32 elements
    std::vector<uint8_t> bytes;  // ubyte arrays as they are
};

struct Operation {
    uint8_t code = 0;
    size_t offset = 0;  // of the operator byte
    std::vector<Attribute> attributes;
    uint32_t dataLength = 0;  // embedded data after the operator
};

struct Image {
    bool pattern = false;  // a raster pattern (else an image)
    uint8_t mapping = 0;   // 0 direct, 1 indexed
    int depthBits = 0;     // 1, 4 or 8
    int components = 1;    // of direct pixels: 1 gray, 3 RGB
    uint32_t width = 0, height = 0;
    uint32_t destWidth = 0, destHeight = 0;
    int64_t cursorX = 0, cursorY = 0;
    std::vector<uint8_t> palette;  // entries of `components` bytes
    uint32_t rowBytes = 0;         // padded to 4 bytes
    std::vector<uint8_t> rows;     // height * rowBytes, decoded
    struct Block {
        uint32_t startLine, blockHeight, compressMode, dataLength;
    };
    std::vector<Block> blocks;
};

struct Result {
    bool ok = false;
    std::string error;  // what was wrong, with its offset
    size_t errorOffset = 0;
    std::vector<Operation> operations;
    std::vector<Image> images;
};

Result Validate(const uint8_t* data, size_t size, const Options& options = {});
inline Result Validate(const std::vector<uint8_t>& bytes, const Options& options = {}) {
    return Validate(bytes.data(), bytes.size(), options);
}

const char* OperatorName(uint8_t code);  // null when not a PCL XL 2.1 operator
const char* AttributeName(uint8_t id);   // null when unknown

// One row of run-length (PackBits) data into `rowBytes` bytes; false when
// the data ends early or a group crosses the row's end. *used: bytes read.
bool DecodeRunLengthRow(const uint8_t* in, size_t size, size_t* used, uint8_t* row,
                        size_t rowBytes);
// One delta row applied to `seed` (which becomes the row); false when the
// data ends early or a command writes past the row.
bool DecodeDeltaRow(const uint8_t* in, size_t size, size_t* used, uint8_t* seed, size_t rowBytes);

}  // namespace pclxl
