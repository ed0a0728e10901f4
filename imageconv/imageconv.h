// Image conversion library: 24-bit colour to 8-bit gray, ordered-dither
// halftoning to 1 bit, gamma tables and blank-image tests. The graphics driver
// loads the library by file name and binds these functions by name; the two
// records below cross that boundary and keep the same layout in the x64 (LP64)
// and x86 (ILP32) builds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "winplat/windows.h"

// Pixel formats of IcImageInfo::type.
enum : WORD {
    IC_TYPE_1BPP = 0,    // bit 7 of a byte is the leftmost pixel; 1 = white
    IC_TYPE_GRAY8 = 1,   // 0 black, 255 white
    IC_TYPE_BGR24 = 3,   // blue, green, red
    IC_TYPE_OTHER4 = 4,  // accepted only by the blank tests
    IC_TYPE_OTHER5 = 5,  // accepted only by the blank tests
};

// Result of the conversions that refuse their input.
enum : BYTE { IC_OK = 0, IC_REFUSED = 0xFF };

// One image area in a caller's buffer; the caller owns record and pixels.
// Buffer row n starts at bits + n * stride. With bottomUp nonzero, image row r
// of the area lies at buffer row bufferHeight - 1 - (y + r), else at y + r.
struct IcImageInfo {
    WORD type;
    WORD reserved;
    WORD bottomUp;
    DWORD x;  // first column (for 1-bit images a bit offset into the row)
    DWORD y;  // first row
    DWORD width;
    DWORD height;
    BYTE* bits;
    DWORD stride;
    DWORD bufferHeight;
};

// An ordered-dither threshold matrix; a row always occupies 16 cells whatever
// width is. Thresholds run from 0 to 256 and are compared with 8-bit pixels.
struct IcThresholdMatrix {
    WORD width;
    WORD height;
    WORD cells[16][16];
};

static_assert(offsetof(IcImageInfo, type) == 0);
static_assert(offsetof(IcImageInfo, reserved) == 2);
static_assert(offsetof(IcImageInfo, bottomUp) == 4);
static_assert(offsetof(IcImageInfo, x) == 8);
static_assert(offsetof(IcImageInfo, y) == 12);
static_assert(offsetof(IcImageInfo, width) == 16);
static_assert(offsetof(IcImageInfo, height) == 20);
static_assert(offsetof(IcImageInfo, bits) == 24);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(IcImageInfo, stride) == 28);
static_assert(offsetof(IcImageInfo, bufferHeight) == 32);
static_assert(sizeof(IcImageInfo) == 36);
#else
static_assert(offsetof(IcImageInfo, stride) == 32);
static_assert(offsetof(IcImageInfo, bufferHeight) == 36);
static_assert(sizeof(IcImageInfo) == 40);
#endif
static_assert(offsetof(IcThresholdMatrix, height) == 2);
static_assert(offsetof(IcThresholdMatrix, cells) == 4);
static_assert(sizeof(IcThresholdMatrix) == 516);

// The exports. Callers bind them by name; the pointer types below match.
DRV_EXPORT BYTE icImageTypeConvertTo256Gray_speed(void* context, const IcImageInfo* source,
                                                  IcImageInfo* target);
DRV_EXPORT BYTE icImageTypeConvertToBWDitherHalftone_speed(WORD* xPhase, WORD* yPhase,
                                                           const IcThresholdMatrix* matrix,
                                                           const IcImageInfo* source,
                                                           IcImageInfo* target);
DRV_EXPORT BYTE icGammaCorrection(const BYTE table[256], IcImageInfo* image);
DRV_EXPORT int icGammaInv(const BYTE table[256], IcThresholdMatrix* matrix);
DRV_EXPORT int icAllWhiteCheck(const IcImageInfo* image);
DRV_EXPORT int icAllWhiteCheck_W0B1(const IcImageInfo* image);

typedef BYTE (*PFN_icImageTypeConvertTo256Gray_speed)(void*, const IcImageInfo*, IcImageInfo*);
typedef BYTE (*PFN_icImageTypeConvertToBWDitherHalftone_speed)(WORD*, WORD*,
                                                               const IcThresholdMatrix*,
                                                               const IcImageInfo*, IcImageInfo*);
typedef BYTE (*PFN_icGammaCorrection)(const BYTE*, IcImageInfo*);
typedef int (*PFN_icGammaInv)(const BYTE*, IcThresholdMatrix*);
typedef int (*PFN_icAllWhiteCheck)(const IcImageInfo*);
typedef int (*PFN_icAllWhiteCheck_W0B1)(const IcImageInfo*);
