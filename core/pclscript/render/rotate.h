// Landscape raster pages are turned a quarter clockwise by the maker's
// rotation codec, 32 source rows at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pclscript {

// The codec's parameter block: a few 1-bit input rows become one byte per
// output row (input column), written `outputPitch` pixels apart.
struct RotateCodecParams {
    uint16_t zero0;
    uint16_t degrees;
    const uint8_t* input;
    uint16_t inputWidth;
    uint16_t inputRows;
    uint8_t* output;
    uint16_t outputPitch;
    uint16_t outputRows;
    uint8_t reserved[sizeof(void*) == 8 ? 132 : 128];
};
static_assert(sizeof(RotateCodecParams) == (sizeof(void*) == 8 ? 168 : 148));

typedef int (*RotateCodecFn)(RotateCodecParams* params);

// A top-down 1-bit bitmap: `delta` bytes from one row to the next.
struct BitRows {
    uint8_t* bits;
    size_t delta;
    uint32_t width;
    uint32_t height;
};

// Turns `source` into `target` (width = source height, height = source width
// rounded up to 16) in strips of 32 source rows; a last strip of fewer rows
// stays white. False, with the target untouched, when the target cannot hold
// the turned page or a row is too wide for the codec's 16-bit counts.
bool RotatePageBits(RotateCodecFn codec, const BitRows& source, const BitRows& target);

}  // namespace pclscript
