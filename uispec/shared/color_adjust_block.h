// The record the Quality page hands to the maker's colour-adjust library
// (caColorAdjust): the working and default colour adjustments, the ICM
// method and intent, the names of the library's resource module and
// pictures, and the help file. 528 bytes, with the library's own handle at
// 520; the x86 build's record ends after the help path (516 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "mdlspec/devmode.h"
#include "winplat/windows.h"

namespace uispec {

inline constexpr char kColorAdjustSignature[4] = {'Z', 'U', 'Q', 'O'};

// caColorAdjust modes.
inline constexpr WORD kColorAdjustIcm = 1;
inline constexpr WORD kColorAdjustGrayscale = 2;
inline constexpr WORD kColorAdjustDevice = 3;

// ColorAdjustBlock.flags
inline constexpr DWORD kColorAdjustReservedColor = 0x2;
inline constexpr DWORD kColorAdjustPhotoColor = 0x4;
inline constexpr DWORD kColorAdjustReadOnly = 0x8;

struct ColorAdjustBlock {
    char signature[4];
    uint32_t size;
    uint32_t reserved8;
    uint32_t flags;
    ColorAdjustmentBlock adjustment;  // the result comes back here
    ColorAdjustmentBlock defaults;
    uint32_t icmMethod;
    uint32_t icmIntent;
    uint32_t defaultIcmMethod;
    uint32_t defaultIcmIntent;
    char resourceModule[32];
    char colorPicture[32];
    char grayPicture[32];
    char helpFile[260];
#if !defined(__i386__)
    BYTE reserved484[36];
    HMODULE module;
#else
    BYTE reserved484[32];
#endif
};
static_assert(offsetof(ColorAdjustBlock, adjustment) == 16);
static_assert(offsetof(ColorAdjustBlock, defaults) == 64);
static_assert(offsetof(ColorAdjustBlock, icmMethod) == 112);
static_assert(offsetof(ColorAdjustBlock, resourceModule) == 128);
static_assert(offsetof(ColorAdjustBlock, colorPicture) == 160);
static_assert(offsetof(ColorAdjustBlock, grayPicture) == 192);
static_assert(offsetof(ColorAdjustBlock, helpFile) == 224);
#if !defined(__i386__)
static_assert(offsetof(ColorAdjustBlock, module) == 520);
static_assert(sizeof(ColorAdjustBlock) == 528);
#else
static_assert(sizeof(ColorAdjustBlock) == 516);
#endif

using PFN_caColorAdjust = int (*)(HWND owner, ColorAdjustBlock* block, WORD mode);

}  // namespace uispec
