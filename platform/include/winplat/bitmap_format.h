// Bits per pixel of the engine's uncompressed bitmap formats, shared by the
// engine, GDI and the drivers written against them so that every one reads
// a format the same way. Not part of the Windows seam.
#pragma once

#include "winplat/winddi.h"

namespace winplat {

// 1, 4, 8, 16, 24 or 32 for BMF_1BPP to BMF_32BPP; 0 for every other format
// (compressed, or not a format at all).
constexpr int BitmapFormatBits(ULONG iBitmapFormat) {
    switch (iBitmapFormat) {
        case BMF_1BPP:
            return 1;
        case BMF_4BPP:
            return 4;
        case BMF_8BPP:
            return 8;
        case BMF_16BPP:
            return 16;
        case BMF_24BPP:
            return 24;
        case BMF_32BPP:
            return 32;
        default:
            return 0;
    }
}

}  // namespace winplat
