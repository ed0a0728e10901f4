// The header of an overlay file (".POL"): written by the replay library when
// it makes an overlay from a job, listed and previewed by the Effects page.
// The enhanced metafile of the overlay follows the header.
#pragma once

#include <cstddef>
#include <cstdint>

struct OverlayFileHeader {
    char signature[4];       // "VQRD"
    uint32_t headerSize;     // 288
    uint32_t formatVersion;  // 2
    uint32_t one;            // 1
    uint32_t writerData;     // written by the replay library, not read by the UI
    int16_t paperSize;       // dmPaperSize of the recorded page
    int16_t paperWidth;      // 0.1 mm
    int16_t paperLength;     // 0.1 mm
    int16_t orientation;     // 1 portrait, 2 landscape
    uint8_t reserved[256];
    uint32_t metafileBytes;  // size of the enhanced metafile at offset 288
};
static_assert(sizeof(OverlayFileHeader) == 288);
static_assert(offsetof(OverlayFileHeader, paperSize) == 20 &&
              offsetof(OverlayFileHeader, orientation) == 26);
static_assert(offsetof(OverlayFileHeader, metafileBytes) == 284);

constexpr uint32_t kOverlayHeaderSize = 288;
constexpr uint32_t kOverlayFormatVersion = 2;
