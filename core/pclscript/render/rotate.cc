#include "pclscript/render/rotate.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pclscript {

namespace {
// The strip blocks are at least this large, and as large as a strip of the
// page needs: the output block takes one 32-bit word per source column, which
// for a wide page (A3 landscape at 1200 dpi) is more than this.
constexpr size_t kMinStripBlock = 65500;
}  // namespace

bool RotatePageBits(RotateCodecFn codec, const BitRows& source, const BitRows& target) {
    if (!codec || !source.bits || !target.bits) return false;
    const size_t rowBytes = source.delta;
    const size_t columns = rowBytes * 8;
    if (columns == 0 || columns > 0xFFFF) return false;
    // Each stored word must land inside its target row, and every target row
    // must come from a source column.
    if (target.width < source.height || target.height > columns) return false;
    if (target.delta < ((static_cast<size_t>(target.width) + 31) / 32) * 4) return false;
    if (source.height < 32) return true;

    std::vector<uint8_t> input(std::max(kMinStripBlock, 8 * rowBytes), 0);
    std::vector<uint8_t> output(std::max(kMinStripBlock, 4 * columns), 0);
    RotateCodecParams params{};
    for (uint32_t r = 0; r + 32 <= source.height; r += 32) {
        for (uint32_t k = 0; k < 4; ++k) {
            std::memcpy(input.data(), source.bits + (r + 8 * k) * source.delta, 8 * rowBytes);
            params.degrees = 90;
            params.input = input.data();
            params.inputWidth = static_cast<uint16_t>(columns);
            params.inputRows = 8;
            params.output = output.data() + 3 - k;
            params.outputPitch = 32;
            params.outputRows = static_cast<uint16_t>(columns);
            codec(&params);
        }
        const size_t at = target.width / 8 - (r + 32) / 8;
        for (uint32_t y = 0; y < target.height; ++y)
            std::memcpy(target.bits + y * target.delta + at, output.data() + 4 * y, 4);
    }
    return true;
}

}  // namespace pclscript
