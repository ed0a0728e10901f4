// The driver's realised brush in vector mode: the pattern rows and palette
// from which raster patterns are defined. Made by DrvRealizeBrush, filled by
// ConvertBrushPattern (pclxl/image.h).
#pragma once

#include <cstddef>
#include <cstring>

#include "winplat/windows.h"

namespace pclscript {

// RealizedBrush::format
inline constexpr DWORD kBrush1Bit = 1;
inline constexpr DWORD kBrush4Bit = 2;
inline constexpr DWORD kBrush8Bit = 3;
inline constexpr DWORD kBrush24Bit = 5;

inline constexpr DWORD kHatchStyles = 6;  // hatch styles below this are standard hatches

// Followed by `dataBytes` of pattern rows (each padded to 2 bytes) and
// `paletteCount` u32 RGB entries.
struct RealizedBrush {
    DWORD width;
    DWORD height;
    DWORD format;
    DWORD dataBytes;
    DWORD paletteCount;
    DWORD paletteOffset;
    DWORD hatchStyle;
    DWORD brushId;
    DWORD uniform;
    BYTE marker[4];
    WORD heightBE;
    WORD widthBE;
    BYTE reserved[4];

    BYTE* rows() { return reinterpret_cast<BYTE*>(this) + sizeof(RealizedBrush); }
    // The palette follows rows padded to 2 bytes only: entries are read and
    // written bytewise.
    BYTE* palette() { return reinterpret_cast<BYTE*>(this) + paletteOffset; }
    DWORD PaletteEntry(DWORD i) {
        DWORD v;
        std::memcpy(&v, palette() + 4 * size_t(i), 4);
        return v;
    }
    void SetPaletteEntry(DWORD i, DWORD v) { std::memcpy(palette() + 4 * size_t(i), &v, 4); }
    // Up to 256 entries into an aligned array; the count copied.
    DWORD CopyPalette(DWORD* out) {
        const DWORD n = paletteCount < 256 ? paletteCount : 256;
        if (n) std::memcpy(out, palette(), 4 * size_t(n));
        return n;
    }
};
static_assert(sizeof(RealizedBrush) == 48);
static_assert(offsetof(RealizedBrush, marker) == 36);

// Bytes of one brush row as stored (padded to 2 bytes); 0 for other formats.
inline DWORD BrushRowStride(DWORD format, DWORD width) {
    switch (format) {
        case kBrush1Bit:
            return (width + 15) / 16 * 2;
        case kBrush4Bit:
            return (width + 3) / 4 * 2;
        case kBrush8Bit:
            return (width + 1) / 2 * 2;
        case kBrush24Bit:
            return (3 * width + 1) / 2 * 2;
        default:
            return 0;
    }
}

}  // namespace pclscript
