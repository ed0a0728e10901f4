// Reading TrueType font files for the font download of vector text: table
// lookup, choosing the member of a collection, the format-4 character map,
// glyph outlines through 'loca' and 'glyf' (composites included), horizontal
// metrics, and the "GT" segment of a PCL XL font header.
//
// A font file comes from a document or from the system and is untrusted: every
// reader here takes the whole file image as a span and fails, with what was
// wrong and where, instead of reading past a table or the file. Nothing here
// allocates; results are views into the caller's file image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pclscript {

using TtBytes = std::span<const uint8_t>;

// The outcome of a reader: `error` is null on success, else a fixed text that
// says what was wrong, with the offset in the file where it was found.
struct TtStatus {
    const char* error = nullptr;
    uint64_t offset = 0;
    bool ok() const { return error == nullptr; }
};

constexpr uint32_t TtTag(const char (&s)[5]) {
    return (uint32_t{static_cast<uint8_t>(s[0])} << 24) |
           (uint32_t{static_cast<uint8_t>(s[1])} << 16) |
           (uint32_t{static_cast<uint8_t>(s[2])} << 8) | uint32_t{static_cast<uint8_t>(s[3])};
}

// One font of a file: its offset table, and the tables the text code uses on
// every run (empty where the font has none). The directory has been checked:
// every table lies inside the file.
struct TtFont {
    TtBytes file;              // the whole file image, a collection included
    uint32_t offsetTable = 0;  // position of this font's offset table in the file
    uint32_t sfntVersion = 0;
    uint16_t numTables = 0;
    uint16_t searchRange = 0;
    uint16_t entrySelector = 0;
    uint16_t rangeShift = 0;
    TtBytes cmap, head, loca, maxp, glyf, pclt, post, hmtx, hhea;
};

// What the engine tells of the font, to find it among the members of a
// collection: the 10 PANOSE bytes and the unique name (empty when none).
struct TtFontIdentity {
    std::array<uint8_t, 10> panose{};
    std::u16string_view uniqueName;
};

// Converts `count` bytes in the system's ANSI code page into at most `capacity`
// UTF-16 units; returns the number written. Name records that are not UTF-16
// go through it. Null takes every byte as the code point of the same value.
using TtAnsiToWide = size_t (*)(const uint8_t* bytes, size_t count, char16_t* out, size_t capacity);

// Reads and checks the offset table at `offsetTable` (0 for a plain font file).
TtStatus OpenTrueTypeFont(TtBytes file, uint32_t offsetTable, TtFont* font);

bool IsTrueTypeCollection(TtBytes file);

// Chooses the member of a 'ttcf' file that is the font: the first member whose
// PANOSE bytes match and whose unique name (name id 3) matches; else the first
// member whose PANOSE bytes match; else member 0.
TtStatus FindCollectionFont(TtBytes file, const TtFontIdentity& identity, TtAnsiToWide ansi,
                            uint32_t* offsetTable, uint32_t* member = nullptr);

// Opens a plain font file, or the member of a collection that
// FindCollectionFont chooses.
TtStatus OpenTrueTypeFile(TtBytes file, const TtFontIdentity& identity, TtAnsiToWide ansi,
                          TtFont* font);

// The first table with `tag` in the font's directory; false when there is none.
bool FindTrueTypeTable(const TtFont& font, uint32_t tag, TtBytes* table);

// True when a Windows (platform 3) name record with name id 3 equals
// `uniqueName` (compared on at most 259 characters of the record).
bool MatchUniqueName(TtBytes nameTable, std::u16string_view uniqueName, TtAnsiToWide ansi);

// Maps a character through the first Windows symbol or Unicode BMP subtable of
// 'cmap', which must have format 4. A symbol subtable whose codes start at
// 0xF000 or above takes characters below 256 as character + 0xF000. False when
// the character is not mapped.
bool CmapLookup(uint16_t character, TtBytes cmap, uint16_t* glyph);

// The highest glyph index that a symbol (3,0) format-4 subtable maps; 0 when
// the font has no such subtable first.
uint16_t MaxSymbolGlyph(TtBytes cmap);

struct TtHMetrics {
    uint16_t advanceWidth = 0;
    int16_t leftSideBearing = 0;
};

// The 'hmtx' entry of a glyph as stored: its own pair below numberOfHMetrics,
// else the last pair's advance and the glyph's trailing left side bearing.
// Zeros when 'hhea' or 'hmtx' is missing or does not hold the entry.
TtHMetrics GetHMetrics(const TtFont& font, uint16_t glyph);

struct TtGlyph {
    uint16_t index = 0;
    TtBytes data;            // the glyph record in 'glyf'; empty for a glyph without outline
    bool composite = false;  // numberOfContours is -1
};

// Finds a glyph through 'loca'; fails for an index not below numGlyphs, a
// 'loca' too short for it, entries out of order or a glyph past 'glyf'.
TtStatus LocateGlyph(const TtFont& font, uint16_t glyph, TtGlyph* out);

// Component record flags.
constexpr uint16_t kTtArg1And2AreWords = 0x0001;
constexpr uint16_t kTtArgsAreXyValues = 0x0002;
constexpr uint16_t kTtWeHaveAScale = 0x0008;
constexpr uint16_t kTtMoreComponents = 0x0020;
constexpr uint16_t kTtWeHaveAnXAndYScale = 0x0040;
constexpr uint16_t kTtWeHaveATwoByTwo = 0x0080;

struct TtComponent {
    uint16_t flags = 0;
    uint16_t glyphIndex = 0;
    int32_t arg1 = 0;  // signed offsets with ARGS_ARE_XY_VALUES, else unsigned point numbers
    int32_t arg2 = 0;
};

// Reads the component record at byte `pos` of a composite glyph (the first one
// is at 10). `*next` receives the position of the following record, or 0 after
// the last one. Fails for a record past the glyph or a glyph index not below
// numGlyphs.
TtStatus ReadComponent(const TtFont& font, const TtGlyph& glyph, size_t pos, TtComponent* out,
                       size_t* next);

// Limits on the composite tree under one character: nesting levels below the
// character, and glyphs visited in all.
constexpr int kTtMaxComponentDepth = 16;
constexpr uint32_t kTtMaxTreeGlyphs = 4096;

// Calls `visit(context, glyph, depth)` for `glyph` (depth 0) and then, depth
// first and in record order, for every component below it: the order in which
// a character and its components are downloaded. Stops when `visit` returns
// false (the status then says so). Fails for a component that refers to a
// glyph on its own path, nesting deeper than kTtMaxComponentDepth or more than
// kTtMaxTreeGlyphs glyphs.
using TtGlyphVisitor = bool (*)(void* context, uint16_t glyph, int depth);
TtStatus WalkGlyphTree(const TtFont& font, uint16_t glyph, TtGlyphVisitor visit, void* context);

// One character of a TrueType soft font (format 1): its header and glyph data.
struct TtOutlineChar {
    TtGlyph glyph;
    std::array<uint8_t, 10> header{};
    uint8_t headerSize = 0;     // 6 for class 0, 10 for class 1 (metrics in the character)
    uint32_t readCharSize = 0;  // header + glyph data
    TtHMetrics metrics;         // class 1 only
};

// Builds the character of one glyph. Class 1 (`metricsInChar`) carries the
// glyph's 'hmtx' entry and accepts a glyph without outline; class 0 refuses
// one. The direct components of a composite are checked (inside the glyph,
// below numGlyphs, not the glyph itself).
TtStatus BuildOutlineChar(const TtFont& font, uint16_t glyph, bool metricsInChar,
                          TtOutlineChar* out);

// The "GT" segment: the tables the printer needs to rasterise the font,
// behind an offset table and directory of their own.
enum class GtTableSet {
    kNormal,          // 'cvt ', 'fpgm', 'gdir', 'head', 'hhea', 'hmtx', 'maxp', 'prep'
    kMetricsInChars,  // 'cvt ', 'fpgm', 'gdir', 'head', 'maxp', 'prep'
};

struct GtTable {
    uint32_t tag = 0;
    uint32_t fileOffset = 0;     // in the font file; 0 for 'gdir'
    uint32_t length = 0;         // as in the font; 0 for 'gdir'
    uint32_t paddedLength = 0;   // rounded up to a multiple of 4
    uint32_t segmentOffset = 0;  // from the start of the offset table in the segment; 0 for 'gdir'
};

constexpr size_t kGtMaxTables = 8;

struct GtSegment {
    TtBytes file;
    uint32_t sfntVersion = 0;
    uint16_t searchRange = 0;
    uint16_t entrySelector = 0;
    uint16_t rangeShift = 0;
    uint16_t numTables = 0;  // entries in `tables`, 'gdir' included
    std::array<GtTable, kGtMaxTables> tables{};
    uint32_t dataLength = 0;  // segment data after the 6-byte segment header
};

TtStatus BuildGtSegment(const TtFont& font, GtTableSet set, GtSegment* segment);

// Where written bytes go; returns false when the write failed.
struct TtSink {
    bool (*write)(void* context, const uint8_t* bytes, size_t count) = nullptr;
    void* context = nullptr;
};

// Unsplit: the 6-byte segment header and the segment data, to be embedded in
// the caller's font header chunk. Split: the same bytes in ReadFontHeader
// chunks of their own (header and offset table, directory, then every table in
// chunks of at most 32,768 bytes). False when the sink fails.
bool WriteGtSegment(const GtSegment& segment, const TtSink& sink, bool split);

}  // namespace pclscript
