// The per-user font substitution file ("font map"): which printer-resident
// font replaces a TrueType face. The graphics driver reads it when it enables
// a device; the UI's substitution table reads and writes it. One declaration
// for both, so the two cannot drift apart.
//
// Layout, little-endian: a 20-byte header {u32 magic "FM\0\0", u32 header
// size 20, u32 version 1, u32 count, u32 reserved 0}, then `count` 192-byte
// records. Readers take a file whose magic and version match and whose count
// is not 0; they do not check the header size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pclscript {

inline constexpr uint32_t kFontMapMagic = 0x4D46;  // "FM\0\0"
inline constexpr uint32_t kFontMapVersion = 1;
inline constexpr uint32_t kFontMapHeaderSize = 20;
inline constexpr char kDefaultFontMapName[] = "YIWQFN.DAT";

struct FontMapHeader {
    uint32_t magic;
    uint32_t headerSize;
    uint32_t version;
    uint32_t count;
    uint32_t reserved;
};
static_assert(sizeof(FontMapHeader) == kFontMapHeaderSize);
static_assert(offsetof(FontMapHeader, count) == 12);

// Bit 0 of faceFlags: the face may be substituted (its character set is ANSI
// or SYMBOL).
inline constexpr uint32_t kFaceSubstitutable = 0x1;

struct FontSubstitutionEntry {
    char faceName[64];        // TrueType face's full name, ANSI, NUL-ended
    char substituteName[64];  // resident font replacing it; empty: none
    int32_t weight;           // LOGFONT weight (0 for resident fonts)
    uint32_t italic;          // 0 or 1
    uint32_t tableIndex;      // position in the UI's table, written as is
    uint32_t faceFlags;       // kFaceSubstitutable
    uint8_t reserved[48];
};
static_assert(sizeof(FontSubstitutionEntry) == 192);
static_assert(offsetof(FontSubstitutionEntry, substituteName) == 64);
static_assert(offsetof(FontSubstitutionEntry, weight) == 128);
static_assert(offsetof(FontSubstitutionEntry, italic) == 132);
static_assert(offsetof(FontSubstitutionEntry, tableIndex) == 136);
static_assert(offsetof(FontSubstitutionEntry, faceFlags) == 140);
static_assert(offsetof(FontSubstitutionEntry, reserved) == 144);

inline constexpr uint32_t kFontSubstitutionSize = sizeof(FontSubstitutionEntry);

}  // namespace pclscript
