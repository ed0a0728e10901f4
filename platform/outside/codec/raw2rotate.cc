// Output row y is input column y; in its byte the last input row is the
// leftmost pixel and the first input row the rightmost, so the page turns a
// quarter clockwise. Columns past the input width give white bytes.
#include <winplat/winplat_api.h>

#include "raw2rotate_protocol.h"

DRV_EXPORT int RAW2ROTATE(Raw2RotateParams* p) {
    if (!p || p->degrees != 90 || !p->input || !p->output || p->inputRows == 0 ||
        p->inputRows > 8 || p->outputPitch == 0 || p->outputPitch % 8 != 0)
        return kRaw2RotateBadParams;
    const size_t rowBytes = (p->inputWidth + 7u) / 8;
    const size_t pitch = p->outputPitch / 8u;
    for (uint32_t y = 0; y < p->outputRows; ++y) {
        uint8_t b = 0;
        if (y < p->inputWidth) {
            const size_t at = y / 8;
            const int shift = 7 - static_cast<int>(y % 8);
            for (uint32_t i = 0; i < p->inputRows; ++i)
                b |= static_cast<uint8_t>(((p->input[i * rowBytes + at] >> shift) & 1) << i);
        }
        p->output[y * pitch] = b;
    }
    return kRaw2RotateOk;
}
