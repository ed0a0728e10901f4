// Lossless JBIG2 encoding of a 1-bit page: page information, one immediate
// generic region (arithmetic coding, template 0 with typical prediction) and
// end of page, as an embedded stream without the file header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jbig2 {

// bits: rows top first, `stride` bytes apart, most significant bit the
// leftmost pixel, a set bit black; the bits past `width` in a row are ignored.
// Returns the whole stream; width and height must not be 0.
std::vector<uint8_t> EncodePage(const uint8_t* bits, size_t stride, uint32_t width,
                                uint32_t height);

}  // namespace jbig2
