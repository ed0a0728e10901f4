// The call protocol of the rotation codec: one call turns a few 1-bit source
// rows by 90 degrees clockwise into one byte per output row.
#pragma once

#include <cstddef>
#include <cstdint>

struct Raw2RotateParams {
    uint16_t zero0;
    uint16_t degrees;      // 90
    const uint8_t* input;  // rows of (inputWidth + 7) / 8 bytes
    uint16_t inputWidth;   // pixels per input row
    uint16_t inputRows;    // 1 to 8
    uint8_t* output;       // first output byte
    uint16_t outputPitch;  // pixels from one output row to the next
    uint16_t outputRows;   // one per input column
    uint8_t reserved[sizeof(void*) == 8 ? 132 : 128];
};

#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(Raw2RotateParams) == 168);
static_assert(offsetof(Raw2RotateParams, input) == 8);
static_assert(offsetof(Raw2RotateParams, inputWidth) == 16);
static_assert(offsetof(Raw2RotateParams, output) == 24);
static_assert(offsetof(Raw2RotateParams, outputPitch) == 32);
static_assert(offsetof(Raw2RotateParams, outputRows) == 34);
#else
static_assert(sizeof(Raw2RotateParams) == 148);
static_assert(offsetof(Raw2RotateParams, input) == 4);
static_assert(offsetof(Raw2RotateParams, inputWidth) == 8);
static_assert(offsetof(Raw2RotateParams, output) == 12);
static_assert(offsetof(Raw2RotateParams, outputPitch) == 16);
static_assert(offsetof(Raw2RotateParams, outputRows) == 18);
#endif

constexpr int kRaw2RotateOk = 0;
constexpr int kRaw2RotateBadParams = -1;

typedef int (*Raw2RotateFn)(Raw2RotateParams* params);
