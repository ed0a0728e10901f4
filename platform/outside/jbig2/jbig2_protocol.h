// The call protocol between the driver and the page-image encoder library:
// the parameter block the driver fills for one page image, the encoder's
// result codes, and the export both sides bind by name.
#pragma once

#include <cstddef>
#include <cstdint>

struct Jbig2CodecParams;
typedef void (*Jbig2BlockCallbackFn)(Jbig2CodecParams* params);

// Fields the encoder does not use keep the values the driver gives them.
struct Jbig2CodecParams {
    uint8_t fixed0[4];  // 0, 1, 6, 4
    uint16_t zero4;
    uint16_t pad6;
    uint8_t* output;       // kJbig2BufferSize bytes
    uint32_t outputSize;   // kJbig2BufferSize
    uint32_t outputCount;  // bytes in output, set by the encoder
    const uint8_t* bits;   // rows of whole 32-bit words, top first, set = black
    uint16_t width;
    uint16_t height;
    uint16_t zero36;
    uint16_t pad38[3];
    uint16_t width2;
    uint16_t pad46;
    uint32_t height2;
    uint8_t* work[3];    // kJbig2BufferSize bytes each
    uint8_t fixed80[4];  // 3, 0, 1, 0
    uint32_t fixed84;    // 128
    Jbig2BlockCallbackFn blockCallback;
    uint8_t* sendBuffer;
    void* context;
    uint32_t blockSent;
};

#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(offsetof(Jbig2CodecParams, output) == 8);
static_assert(offsetof(Jbig2CodecParams, outputCount) == 20);
static_assert(offsetof(Jbig2CodecParams, bits) == 24);
static_assert(offsetof(Jbig2CodecParams, width) == 32);
static_assert(offsetof(Jbig2CodecParams, width2) == 44);
static_assert(offsetof(Jbig2CodecParams, height2) == 48);
static_assert(offsetof(Jbig2CodecParams, work) == 56);
static_assert(offsetof(Jbig2CodecParams, fixed80) == 80);
static_assert(offsetof(Jbig2CodecParams, blockCallback) == 88);
static_assert(offsetof(Jbig2CodecParams, context) == 104);
static_assert(offsetof(Jbig2CodecParams, blockSent) == 112);
#else
static_assert(offsetof(Jbig2CodecParams, bits) == 20);
static_assert(offsetof(Jbig2CodecParams, width) == 24);
static_assert(offsetof(Jbig2CodecParams, width2) == 36);
static_assert(offsetof(Jbig2CodecParams, height2) == 40);
static_assert(offsetof(Jbig2CodecParams, work) == 44);
static_assert(offsetof(Jbig2CodecParams, fixed80) == 56);
static_assert(offsetof(Jbig2CodecParams, blockCallback) == 64);
static_assert(offsetof(Jbig2CodecParams, context) == 72);
static_assert(offsetof(Jbig2CodecParams, blockSent) == 76);
#endif

constexpr uint32_t kJbig2BufferSize = 2048;

// Results of CMPJDLL.
constexpr int kJbig2CallAgain = 130;
constexpr int kJbig2CallAgainToo = 132;
constexpr int kJbig2LastBlock = 192;  // the last block is in the output buffer
constexpr int kJbig2Finished = 193;
// Not one of the protocol's codes: the parameter block cannot be encoded.
constexpr int kJbig2BadParams = -1;

typedef int (*Jbig2EncodeFn)(Jbig2CodecParams* params);
