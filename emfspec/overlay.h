// Overlay files (".POL"), overlay names and the page choice that overlays
// and watermarks share: the parts free of device contexts, tested and
// fuzzed directly.
//
// An overlay file is outside input: a 288-byte header, then an enhanced
// metafile whose offset and size the header gives. Its name comes from a
// DEVMODE, outside input too, and becomes a file name in the overlay folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emfspec/layout.h"
#include "uispec/shared/overlay_file.h"
#include "winplat/windows.h"

namespace emfspec {

static_assert(sizeof(OverlayFileHeader) == kOverlayHeaderSize);

// The characters an overlay name may not hold (they would leave the
// overlay folder or break the file name).
inline constexpr char kOverlayNameForbidden[] = "\\/*?:.;\"<>|";

// The paper a page was recorded on, as the header keeps it.
struct OverlayPaper {
    uint16_t paperSize = 0, paperWidth = 0, paperLength = 0, orientation = 0;
};

// The header and metafile bytes of a new overlay file. Empty when there is
// no metafile or the file would not fit its 32-bit size field.
std::vector<uint8_t> BuildOverlayFile(const uint8_t* emf, size_t emfSize, const OverlayPaper& paper,
                                      uint32_t osVersionCode);

// Checks an overlay file's bytes: magic, version 2, a data offset of at
// least 288, and offset plus size inside the file. On success the header
// and the metafile bytes (inside `data`) are handed out.
bool ReadOverlayFile(const uint8_t* data, size_t size, OverlayFileHeader* header,
                     const uint8_t** emf, size_t* emfSize);

enum class OverlayName { kEmpty, kValid, kRefused };
// An overlay name from a 64-byte field: empty, or valid (a NUL within the
// field and none of the forbidden characters, searched character by
// character in the code page, so a trail byte never counts), or refused.
OverlayName CheckOverlayName(const char* field, size_t fieldSize, UINT codePage);
// The first forbidden character of a text, multibyte-aware; null when none.
const char* FindForbiddenCharacter(const char* text, UINT codePage);

// Whether a page is chosen by a pages setting: 1 every page but the first,
// 2 the first only, 3 odd pages, 4 even pages, anything else every page.
// `page` counts from 1.
bool PageChosen(WORD pages, uint32_t page);

// The writing system's code for the header: major << 16 | minor, with bit
// 31 on the NT platform; 0 on an unknown platform.
uint32_t OsVersionCode();

// Creates a folder and the folders above it (ANSI path, at most 259 bytes
// used). TRUE when the folder exists afterwards.
BOOL CreateDirectoryTreeA(const char* path);

// Where an overlay recorded on `recorded` paper (null: unknown) is played:
// the cell's play rectangle, or the printable sheet in whole-sheet mode;
// with `ownSize` at its own size scaled like the page from the rectangle's
// corner; in whole-sheet mode at its own size, unscaled.
RECT OverlayTarget(const RECT& play, const RECT& sheet, bool wholeSheet, bool ownSize,
                   const PaperGeometry* recorded, int contentScale);

// The font height of a watermark: -(scale x size x dpi / 7200) rounded as
// MulDiv rounds, in 64 bits; 0 when it does not fit a LONG or is 0.
LONG WatermarkFontHeight(int scalePercent, LONG pointSize, int dpi);

}  // namespace emfspec
