// The encoder library's one export. It encodes the whole page on the first
// call, hands every block but the last to the driver's callback, and returns
// the last block with kJbig2LastBlock.
#include <winplat/winplat_api.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "jbig2_encoder.h"
#include "jbig2_protocol.h"

DRV_EXPORT int CMPJDLL(Jbig2CodecParams* p) {
    if (!p || !p->output || !p->bits || p->width == 0 || p->height == 0) return kJbig2BadParams;
    // The count we report never exceeds the buffer: the driver sends that
    // many bytes from it.
    const uint32_t block = std::min(p->outputSize, kJbig2BufferSize);
    if (block == 0) return kJbig2BadParams;
    const size_t stride = (static_cast<size_t>(p->width) + 31) / 32 * 4;
    const std::vector<uint8_t> stream = jbig2::EncodePage(p->bits, stride, p->width, p->height);
    if (stream.size() > block && !p->blockCallback) return kJbig2BadParams;

    size_t pos = 0;
    while (stream.size() - pos > block) {
        std::memcpy(p->output, stream.data() + pos, block);
        p->outputCount = block;
        p->blockCallback(p);
        pos += block;
    }
    const size_t rest = stream.size() - pos;
    std::memcpy(p->output, stream.data() + pos, rest);
    p->outputCount = static_cast<uint32_t>(rest);
    return kJbig2LastBlock;
}
