// TrueType reference (the 'sfnt' tables, big-endian throughout): offset table
// and directory, 'ttcf' header, 'cmap' format 4, 'head', 'maxp', 'hhea',
// 'hmtx', 'loca', 'glyf' and its composite records.
#include "pclscript/font/truetype.h"

#include <algorithm>

#include "core/byte_reader.h"

namespace pclscript {
namespace {

using Reader = drv::BeReader;

// Offset of `part` (a sub-span of `file`) from the start of the file, for errors.
uint64_t OffsetIn(TtBytes file, TtBytes part) {
    // A missing table is an empty span whose data pointer need not lie inside the file, so it
    // reports offset 0 instead of subtracting unrelated pointers.
    if (part.empty() || file.empty()) return 0;
    return static_cast<uint64_t>(part.data() - file.data());
}

TtStatus Fail(const char* error, uint64_t offset) {
    return TtStatus{error, offset};
}

constexpr uint32_t kTagTtcf = TtTag("ttcf");
constexpr uint32_t kTagGdir = TtTag("gdir");
constexpr size_t kOffsetTableSize = 12;
constexpr size_t kDirEntrySize = 16;
// Decoded names are cut at this many characters, so a longer unique name never matches a record.
constexpr size_t kMaxNameChars = 259;

// 'cmap' format-4 subtable, its arrays checked to lie inside the 'cmap' table.
struct Format4 {
    TtBytes cmap;
    size_t base = 0;  // subtable start in `cmap`
    // 0 is the symbol encoding and 1 Unicode; CmapLookup and MaxSymbolGlyph treat the two
    // differently.
    uint16_t encodingId = 0;
    uint16_t segCount = 0;
    size_t endCodes = 0;  // array positions in `cmap`
    size_t startCodes = 0;
    size_t idDeltas = 0;
    size_t idRangeOffsets = 0;

    // The arrays were checked to lie inside `cmap` when it was found.
    uint16_t End(size_t i) const { return drv::LoadBe16(cmap.data() + endCodes + 2 * i); }
    uint16_t Start(size_t i) const { return drv::LoadBe16(cmap.data() + startCodes + 2 * i); }
    uint16_t Delta(size_t i) const { return drv::LoadBe16(cmap.data() + idDeltas + 2 * i); }
    uint16_t RangeOffset(size_t i) const {
        return drv::LoadBe16(cmap.data() + idRangeOffsets + 2 * i);
    }
    // Position of the glyphIdArray word for `code` in segment i; the caller
    // checks it against the table.
    uint64_t GlyphIdPos(size_t i, uint16_t code) const {
        // idRangeOffset counts bytes from its own word in the array, hence the 2 * i. With
        // idRangeOffsets at 40, segment 1, a range offset of 6 and the third code of the segment,
        // the position is 40 + 2 + 6 + 4 = 52. Halving and doubling drops the low bit of an odd
        // offset.
        return uint64_t{idRangeOffsets} + 2 * i + 2 * (RangeOffset(i) / 2) +
               2 * uint64_t{uint16_t(code - Start(i))};
    }
};

// The first encoding record with platform 3 and encoding 0 or 1; later records
// are not tried. Fails unless its subtable is format 4 and its four segment
// arrays lie inside the table.
bool FindFormat4(TtBytes cmap, Format4* out) {
    Reader r(cmap);
    const uint16_t numTables = r.U16(2);
    for (uint32_t i = 0; i < numTables; ++i) {
        Reader rec = r.Sub(4 + 8 * uint64_t{i}, 8);
        const uint16_t platform = rec.ReadU16();
        const uint16_t encoding = rec.ReadU16();
        const uint32_t base = rec.ReadU32();
        if (!rec.ok()) return false;
        if (platform != 3 || (encoding != 0 && encoding != 1)) continue;
        // The first matching record decides the outcome: another subtable format here fails the
        // whole lookup, even if a later record would do.
        if (r.U16(base) != 4) return false;
        // The field holds twice the segment count. The check below covers four arrays of two bytes
        // per segment plus the two pad bytes, in 64 bits so that a large base cannot wrap.
        const uint16_t segCount = r.U16(uint64_t{base} + 6) / 2;
        // endCode, reservedPad, startCode, idDelta, idRangeOffset.
        if (!r.ok() || segCount == 0 || !r.Has(uint64_t{base} + 14, 8 * uint64_t{segCount} + 2))
            return false;
        out->cmap = cmap;
        out->base = base;
        out->encodingId = encoding;
        out->segCount = segCount;
        // With three segments the arrays start at base + 14, + 22, + 28 and + 34 and end at base +
        // 40, which is exactly the 26 bytes checked above. The extra 2 before startCodes skips
        // reservedPad.
        out->endCodes = base + 14;
        out->startCodes = out->endCodes + 2 * size_t{segCount} + 2;
        out->idDeltas = out->startCodes + 2 * size_t{segCount};
        out->idRangeOffsets = out->idDeltas + 2 * size_t{segCount};
        return true;
    }
    return false;
}

// Returns the number of characters stored, at most `capacity`, and adds no terminator. An odd last
// byte of a UTF-16 string is ignored. Without a converter each byte becomes the character of the
// same value.
size_t DecodeName(TtBytes bytes, bool utf16, TtAnsiToWide ansi, char16_t* out, size_t capacity) {
    if (utf16) {
        const size_t n = std::min(bytes.size() / 2, capacity);
        Reader r(bytes);
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<char16_t>(r.U16(2 * i));
        return n;
    }
    if (ansi) return std::min(ansi(bytes.data(), bytes.size(), out, capacity), capacity);
    const size_t n = std::min(bytes.size(), capacity);
    for (size_t i = 0; i < n; ++i) out[i] = bytes[i];
    return n;
}

bool WriteAll(const TtSink& sink, const uint8_t* bytes, size_t count) {
    // An empty write succeeds without calling the sink, so callers need not test for zero counts,
    // such as a table that needs no padding.
    return count == 0 || (sink.write && sink.write(sink.context, bytes, count));
}

void PutU16BE(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void PutU32BE(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The stream operators that wrap the font take little-endian lengths, while the font data inside
// them is big-endian; hence both sets of helpers.
void PutU16LE(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32LE(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

// Checks the directory and the range of each table it lists, so one bad entry rejects the font
// even if that table is never used. A missing table is no error here: its span stays empty and the
// function that needs it reports it. `font` is written only on success.
TtStatus OpenTrueTypeFont(TtBytes file, uint32_t offsetTable, TtFont* font) {
    Reader r(file);
    Reader head = r.Sub(offsetTable, kOffsetTableSize);
    if (!head.ok()) return Fail("truetype: offset table past the end of the file", offsetTable);
    TtFont f;
    f.file = file;
    f.offsetTable = offsetTable;
    f.sfntVersion = head.ReadU32();
    f.numTables = head.ReadU16();
    f.searchRange = head.ReadU16();
    f.entrySelector = head.ReadU16();
    f.rangeShift = head.ReadU16();
    const uint64_t dir = uint64_t{offsetTable} + kOffsetTableSize;
    Reader entries = r.Sub(dir, kDirEntrySize * uint64_t{f.numTables});
    if (!entries.ok()) return Fail("truetype: table directory past the end of the file", dir);
    for (uint32_t i = 0; i < f.numTables; ++i) {
        const uint64_t entry = kDirEntrySize * uint64_t{i};
        // Table offsets count from the start of the file, not from this font's offset table, which
        // matters for the members of a collection.
        if (!r.Has(entries.U32(entry + 8), entries.U32(entry + 12)))
            return Fail("truetype: table past the end of the file", dir + entry);
    }
    FindTrueTypeTable(f, TtTag("cmap"), &f.cmap);
    FindTrueTypeTable(f, TtTag("head"), &f.head);
    FindTrueTypeTable(f, TtTag("loca"), &f.loca);
    FindTrueTypeTable(f, TtTag("maxp"), &f.maxp);
    FindTrueTypeTable(f, TtTag("glyf"), &f.glyf);
    FindTrueTypeTable(f, TtTag("PCLT"), &f.pclt);
    FindTrueTypeTable(f, TtTag("post"), &f.post);
    FindTrueTypeTable(f, TtTag("hmtx"), &f.hmtx);
    FindTrueTypeTable(f, TtTag("hhea"), &f.hhea);
    *font = f;
    return {};
}

// The first entry with the tag is the one returned. On failure `table` keeps its old value, which
// OpenTrueTypeFont relies on to leave absent tables empty.
bool FindTrueTypeTable(const TtFont& font, uint32_t tag, TtBytes* table) {
    // The directory was checked against the file when the font was opened.
    Reader file(font.file);
    Reader entries = file.Sub(uint64_t{font.offsetTable} + kOffsetTableSize,
                              kDirEntrySize * uint64_t{font.numTables});
    for (uint32_t i = 0; i < font.numTables && entries.ok(); ++i) {
        const uint64_t entry = kDirEntrySize * uint64_t{i};
        if (entries.U32(entry) != tag) continue;
        const TtBytes found = file.Span(entries.U32(entry + 8), entries.U32(entry + 12));
        if (!file.ok()) return false;
        *table = found;
        return true;
    }
    return false;
}

bool IsTrueTypeCollection(TtBytes file) {
    Reader r(file);
    const uint32_t tag = r.U32(0);
    return r.ok() && tag == kTagTtcf;
}

// True when a Windows record (platform 3) with name ID 3, the unique identifier, equals
// `uniqueName` exactly. The language is not looked at, so a record in any language can match.
bool MatchUniqueName(TtBytes name, std::u16string_view uniqueName, TtAnsiToWide ansi) {
    // Without this test a zero-length name record would equal an empty identity and match.
    if (uniqueName.empty()) return false;
    Reader r(name);
    const uint16_t count = r.U16(2);
    const uint16_t stringOffset = r.U16(4);
    if (!r.ok()) return false;
    char16_t text[kMaxNameChars];
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = 6 + 12 * uint64_t{i};
        // Records and strings outside the table are not read.
        if (!r.Has(at, 12)) break;
        Reader rec = r.Sub(at, 12);
        // Each record is six 16-bit fields: platform, encoding, language, name ID, length and
        // string offset, at bytes 0, 2, 4, 6, 8 and 10.
        if (rec.U16(0) != 3 || rec.U16(6) != 3) continue;
        const uint16_t encoding = rec.U16(2);
        const uint16_t length = rec.U16(8);
        const uint64_t pos = uint64_t{stringOffset} + rec.U16(10);
        // A string outside the table skips just this record, as the next one may point elsewhere.
        // A record outside the table ends the loop, since later records lie further on.
        if (!r.Has(pos, length)) continue;
        // Encoding 1 is stored as UTF-16; strings of other encodings go through the caller's
        // converter.
        const size_t n = DecodeName(r.Span(pos, length), encoding == 1, ansi, text, kMaxNameChars);
        if (std::u16string_view(text, n) == uniqueName) return true;
    }
    return false;
}

// Picks a member in order of preference: PANOSE and unique name both match, then the first with
// matching PANOSE, then member 0. If members 1 and 2 share the PANOSE and only member 2 has the
// name, member 1 is remembered and member 2 chosen; if neither has the name, the result is member
// 1.
TtStatus FindCollectionFont(TtBytes file, const TtFontIdentity& identity, TtAnsiToWide ansi,
                            uint32_t* offsetTable, uint32_t* member) {
    Reader r(file);
    const uint32_t numFonts = r.U32(8);
    if (!IsTrueTypeCollection(file) || !r.ok())
        return Fail("truetype: collection header past the end of the file", 0);
    if (numFonts == 0) return Fail("truetype: collection without fonts", 8);
    Reader offsets = r.Sub(12, 4 * uint64_t{numFonts});
    if (!offsets.ok()) return Fail("truetype: collection offsets past the end of the file", 12);
    // Signed 64-bit, so that -1 for "none yet" differs from every 32-bit member index.
    int64_t firstPanose = -1;
    int64_t chosen = -1;
    for (uint32_t c = 0; c < numFonts && chosen < 0; ++c) {
        TtFont m;
        // A member that cannot be read is not the font.
        if (!OpenTrueTypeFont(file, offsets.U32(4 * uint64_t{c}), &m).ok()) continue;
        TtBytes os2;
        if (!FindTrueTypeTable(m, TtTag("OS/2"), &os2)) continue;
        Reader os2r(os2);
        // The PANOSE bytes start at offset 32 of 'OS/2'. They are compared first, so the names of
        // a member with another PANOSE are never read.
        const TtBytes panose = os2r.Span(32, identity.panose.size());
        if (!os2r.ok() || !std::equal(panose.begin(), panose.end(), identity.panose.begin()))
            continue;
        TtBytes name;
        if (FindTrueTypeTable(m, TtTag("name"), &name) &&
            MatchUniqueName(name, identity.uniqueName, ansi))
            chosen = c;
        else if (firstPanose < 0)
            firstPanose = c;
    }
    // Member 0 exists because an empty collection was refused above, but it may be one that could
    // not be opened; OpenTrueTypeFile opens the result again and reports that.
    if (chosen < 0) chosen = firstPanose < 0 ? 0 : firstPanose;
    *offsetTable = offsets.U32(4 * static_cast<uint64_t>(chosen));
    if (member) *member = static_cast<uint32_t>(chosen);
    return {};
}

TtStatus OpenTrueTypeFile(TtBytes file, const TtFontIdentity& identity, TtAnsiToWide ansi,
                          TtFont* font) {
    // A plain font file has its offset table at the start, so 0 stands unless the file is a
    // collection.
    uint32_t offsetTable = 0;
    if (IsTrueTypeCollection(file)) {
        TtStatus s = FindCollectionFont(file, identity, ansi, &offsetTable);
        if (!s.ok()) return s;
    }
    return OpenTrueTypeFont(file, offsetTable, font);
}

// False means no usable subtable or no segment for the character, and `glyph` is then left alone.
// True with glyph 0 means a segment covers the character but maps it to the missing glyph.
bool CmapLookup(uint16_t character, TtBytes cmap, uint16_t* glyph) {
    Format4 f;
    if (!FindFormat4(cmap, &f)) return false;
    // Symbol fonts usually place their characters from 0xF000 up, so the byte code 0x41 is looked
    // up as 0xF041. Fonts whose first segment starts lower are searched with the code as given.
    if (f.encodingId == 0 && f.Start(0) >= 0xF000 && character < 256)
        character = static_cast<uint16_t>(character + 0xF000);
    // A table without the closing 0xFFFF segment ends at its last segment.
    for (size_t i = 0; i < f.segCount; ++i) {
        const uint16_t end = f.End(i);
        if (end == 0xFFFF) return false;
        if (character < f.Start(i) || character > end) continue;
        // Without a range offset the glyph is code plus delta modulo 65,536. A segment starting at
        // 0x20 with delta 0xFFE3 gives 0x10003, cut to glyph 3.
        if (f.RangeOffset(i) == 0) {
            *glyph = static_cast<uint16_t>(character + f.Delta(i));
            return true;
        }
        Reader r(cmap);
        const uint16_t id = r.U16(f.GlyphIdPos(i, character));
        if (!r.ok()) return false;
        *glyph = id == 0 ? 0 : static_cast<uint16_t>(id + f.Delta(i));
        return true;
    }
    return false;
}

// The highest glyph index that the symbol subtable's segments yield, or 0 when the font has no
// such subtable. Segments from the closing one on are not counted.
uint16_t MaxSymbolGlyph(TtBytes cmap) {
    Format4 f;
    if (!FindFormat4(cmap, &f) || f.encodingId != 0) return 0;
    uint16_t best = 0;
    // Disjoint segments hold at most 65,536 codes; overlapping ones in a
    // broken table could make the scan quadratic in the table size.
    uint32_t codesLeft = 0x10000;
    for (size_t i = 0; i < f.segCount; ++i) {
        const uint16_t end = f.End(i);
        if (end == 0xFFFF) break;
        const uint16_t delta = f.Delta(i);
        if (f.RangeOffset(i) == 0) {
            // Glyph indices rise with the code here, so the end code alone is enough. Codes 0xF020
            // to 0xF0FF with delta 0x0FE3 map to glyphs 3 to 226, and 226 is taken.
            best = std::max(best, static_cast<uint16_t>(end + delta));
            continue;
        }
        for (uint32_t code = f.Start(i); code <= end; ++code) {
            if (codesLeft == 0) return best;
            --codesLeft;
            // Entries past the table end the segment.
            Reader r(cmap);
            const uint16_t id = r.U16(f.GlyphIdPos(i, static_cast<uint16_t>(code)));
            if (!r.ok()) break;
            best = std::max(best, static_cast<uint16_t>(id + delta));
        }
    }
    return best;
}

// A font without 'hhea' or 'hmtx', or with no metric pairs, gets the default metrics rather than
// an error.
TtHMetrics GetHMetrics(const TtFont& font, uint16_t glyph) {
    TtHMetrics m;
    Reader hhea(font.hhea);
    const uint16_t pairs = hhea.U16(34);
    if (!hhea.ok() || pairs == 0 || font.hmtx.empty()) return m;
    // Glyphs beyond the pairs share the last advance width and have only a bearing, in an array
    // after the pairs. With three pairs, glyph 5 takes its width from pair 2 at byte 8 and its
    // bearing from byte 12 + 2 * 2 = 16.
    const uint32_t pair = glyph < pairs ? glyph : pairs - 1u;
    const uint64_t lsb =
        glyph < pairs ? 4 * uint64_t{glyph} + 2
                      : 4 * uint64_t{pairs} + 2 * uint64_t{static_cast<uint16_t>(glyph - pairs)};
    // Each half is taken when the table holds it.
    Reader hmtx(font.hmtx);
    if (hmtx.Has(4 * uint64_t{pair}, 2)) m.advanceWidth = hmtx.U16(4 * uint64_t{pair});
    if (hmtx.Has(lsb, 2)) m.leftSideBearing = hmtx.I16(lsb);
    return m;
}

// Finds the glyph's bytes in 'glyf'. A glyph without an outline, such as a space, succeeds with
// empty data, so callers must test for that. `out->data` points into the font file and is not a
// copy.
TtStatus LocateGlyph(const TtFont& font, uint16_t glyph, TtGlyph* out) {
    Reader maxp(font.maxp);
    const uint16_t numGlyphs = maxp.U16(4);
    if (!maxp.ok()) return Fail("truetype: maxp missing or short", OffsetIn(font.file, font.maxp));
    if (glyph >= numGlyphs)
        return Fail("truetype: glyph index not below numGlyphs", OffsetIn(font.file, font.maxp));
    Reader head(font.head);
    const uint16_t locFormat = head.U16(50);
    if (!head.ok()) return Fail("truetype: head missing or short", OffsetIn(font.file, font.head));
    const uint64_t locaAt = OffsetIn(font.file, font.loca);
    Reader loca(font.loca);
    uint64_t start = 0, end = 0;
    // 'loca' has one entry more than there are glyphs, so the entry after the glyph's own marks
    // its end. Short entries store half the offset: 100 means byte 200.
    if (locFormat != 0) {
        start = loca.U32(4 * uint64_t{glyph});
        end = loca.U32(4 * uint64_t{glyph} + 4);
    } else {
        start = 2 * uint64_t{loca.U16(2 * uint64_t{glyph})};
        end = 2 * uint64_t{loca.U16(2 * uint64_t{glyph} + 2)};
    }
    if (!loca.ok()) return Fail("truetype: loca too short for the glyph", locaAt);
    if (end < start) return Fail("truetype: loca entries out of order", locaAt);
    Reader glyf(font.glyf);
    const TtBytes data = glyf.Span(start, end - start);
    if (!glyf.ok()) return Fail("truetype: loca entry past the end of glyf", locaAt);
    TtGlyph g;
    g.index = glyph;
    if (!data.empty()) {
        Reader header = Reader(data).Sub(0, 10);
        if (!header.ok())
            return Fail("truetype: glyph shorter than its header", OffsetIn(font.file, data));
        g.data = data;
        // A contour count of -1, read here as unsigned, marks a composite glyph.
        g.composite = header.U16(0) == 0xFFFF;
    }
    *out = g;
    return {};
}

// Reads the component record at `pos`, which is 10 for the first, just after the glyph header.
// `next` receives the position of the following record, or 0 after the last; 0 is free to mean the
// end because no record starts inside the header. The scale values are counted in the size but not
// returned.
TtStatus ReadComponent(const TtFont& font, const TtGlyph& glyph, size_t pos, TtComponent* out,
                       size_t* next) {
    const uint64_t at = OffsetIn(font.file, glyph.data) + pos;
    Reader r(glyph.data);
    if (!glyph.composite || !r.Has(pos, 4))
        return Fail("truetype: component record past the end of the glyph", at);
    TtComponent c;
    c.flags = r.U16(pos);
    c.glyphIndex = r.U16(pos + 2);
    // The flags give the record's length: byte arguments without a scale make 6 bytes, word
    // arguments with a two-by-two matrix 4 + 4 + 8 = 16. At most one scale form counts, tested in
    // this order.
    size_t size = 4 + ((c.flags & kTtArg1And2AreWords) ? 4 : 2);
    if (c.flags & kTtWeHaveAScale)
        size += 2;
    else if (c.flags & kTtWeHaveAnXAndYScale)
        size += 4;
    else if (c.flags & kTtWeHaveATwoByTwo)
        size += 8;
    Reader record = r.Sub(pos, size);
    if (!record.ok()) return Fail("truetype: component record past the end of the glyph", at);
    // The arguments are signed offsets or unsigned point numbers. The byte 0xFF is -1 as an offset
    // and 255 as a point number.
    const bool xy = (c.flags & kTtArgsAreXyValues) != 0;
    if (c.flags & kTtArg1And2AreWords) {
        const uint16_t a = record.U16(4), b = record.U16(6);
        c.arg1 = xy ? static_cast<int16_t>(a) : a;
        c.arg2 = xy ? static_cast<int16_t>(b) : b;
    } else {
        const uint8_t a = record.U8(4), b = record.U8(5);
        c.arg1 = xy ? static_cast<int8_t>(a) : a;
        c.arg2 = xy ? static_cast<int8_t>(b) : b;
    }
    Reader maxp(font.maxp);
    const uint16_t numGlyphs = maxp.U16(4);
    if (!maxp.ok() || c.glyphIndex >= numGlyphs)
        return Fail("truetype: component glyph index not below numGlyphs", at);
    *out = c;
    *next = (c.flags & kTtMoreComponents) ? pos + size : 0;
    return {};
}

namespace {

struct TreeWalk {
    const TtFont* font;
    TtGlyphVisitor visit;
    void* context;
    // Counts visits over the whole walk, so a glyph used twice counts twice.
    uint32_t visited = 0;
    // The composites from the root down to the current glyph, indexed by depth; entries deeper
    // than the current depth are stale.
    uint16_t path[kTtMaxComponentDepth + 1] = {};
};

// Visits a glyph before its components, depth first. A component shared by several composites is
// visited once per use, so a visitor that must handle it once has to remember it.
TtStatus Walk(TreeWalk& w, uint16_t glyph, int depth) {
    TtGlyph g;
    TtStatus s = LocateGlyph(*w.font, glyph, &g);
    if (!s.ok()) return s;
    // The depth limit alone would not bound the work, because each level can name many components
    // that branch again.
    if (++w.visited > kTtMaxTreeGlyphs)
        return Fail("truetype: too many glyphs under one composite",
                    OffsetIn(w.font->file, g.data));
    // A visitor that returns false ends the walk with an error status, not with success.
    if (!w.visit(w.context, glyph, depth))
        return Fail("truetype: glyph walk stopped by its caller", OffsetIn(w.font->file, g.data));
    if (!g.composite) return {};
    w.path[depth] = glyph;
    for (size_t pos = 10; pos != 0;) {
        TtComponent c;
        size_t next = 0;
        s = ReadComponent(*w.font, g, pos, &c, &next);
        if (!s.ok()) return s;
        const uint64_t at = OffsetIn(w.font->file, g.data) + pos;
        // Only ancestors are compared, so two siblings may use the same glyph while a loop through
        // any number of levels is caught.
        for (int d = 0; d <= depth; ++d)
            if (w.path[d] == c.glyphIndex)
                return Fail("truetype: composite glyph refers to itself", at);
        // Also keeps the next level's write to `path` inside the array.
        if (depth + 1 > kTtMaxComponentDepth)
            return Fail("truetype: composite glyphs nested too deep", at);
        s = Walk(w, c.glyphIndex, depth + 1);
        if (!s.ok()) return s;
        pos = next;
    }
    return {};
}

}  // namespace

TtStatus WalkGlyphTree(const TtFont& font, uint16_t glyph, TtGlyphVisitor visit, void* context) {
    TreeWalk w{&font, visit, context};
    return Walk(w, glyph, 0);
}

// Builds the header that goes in front of the glyph data and works out the sizes. The outline is
// not copied: `out->glyph` still points into the font file, which must stay in memory until the
// character is written.
TtStatus BuildOutlineChar(const TtFont& font, uint16_t glyph, bool metricsInChar,
                          TtOutlineChar* out) {
    TtOutlineChar ch;
    TtStatus s = LocateGlyph(font, glyph, &ch.glyph);
    if (!s.ok()) return s;
    const uint64_t at = OffsetIn(font.file, font.loca);
    // With metrics in the character an empty glyph is still useful, as it carries the advance
    // width.
    if (ch.glyph.data.empty() && !metricsInChar) return Fail("truetype: glyph without outline", at);
    const size_t len = ch.glyph.data.size();
    // The character size field is 16 bits: header after it plus the glyph data.
    const size_t sizeField = len + (metricsInChar ? 8 : 4);
    if (sizeField > 0xFFFF)
        return Fail("truetype: glyph too large for one character",
                    OffsetIn(font.file, ch.glyph.data));
    // Reads only the glyph's direct components, to refuse broken records and a direct
    // self-reference before anything is built. Deeper levels are checked by WalkGlyphTree.
    if (ch.glyph.composite) {
        for (size_t pos = 10; pos != 0;) {
            TtComponent c;
            size_t next = 0;
            s = ReadComponent(font, ch.glyph, pos, &c, &next);
            if (!s.ok()) return s;
            if (c.glyphIndex == glyph)
                return Fail("truetype: composite glyph refers to itself",
                            OffsetIn(font.file, ch.glyph.data) + pos);
            pos = next;
        }
    }
    uint8_t* h = ch.header.data();
    h[0] = 1;  // format 1: TrueType
    h[1] = metricsInChar ? 1 : 0;
    PutU16BE(h + 2, static_cast<uint32_t>(sizeField));
    if (metricsInChar) {
        ch.metrics = GetHMetrics(font, glyph);
        // The cast keeps the two's complement bits, so a bearing of -5 is written as 0xFFFB.
        PutU16BE(h + 4, static_cast<uint16_t>(ch.metrics.leftSideBearing));
        PutU16BE(h + 6, ch.metrics.advanceWidth);
        PutU16BE(h + 8, glyph);
        ch.headerSize = 10;
    } else {
        PutU16BE(h + 4, glyph);
        ch.headerSize = 6;
    }
    ch.readCharSize = static_cast<uint32_t>(len + ch.headerSize);
    *out = ch;
    return {};
}

TtStatus BuildGtSegment(const TtFont& font, GtTableSet set, GtSegment* segment) {
    // The tags are in ascending order, as a TrueType directory requires, and the segment's
    // directory is written in this order. A new tag has to go in its sorted place.
    static constexpr uint32_t kNormal[] = {TtTag("cvt "), TtTag("fpgm"), kTagGdir,
                                           TtTag("head"), TtTag("hhea"), TtTag("hmtx"),
                                           TtTag("maxp"), TtTag("prep")};
    // Leaves out 'hhea' and 'hmtx', the tables GetHMetrics reads to put metrics into the
    // characters themselves.
    static constexpr uint32_t kMetrics[] = {TtTag("cvt "), TtTag("fpgm"), kTagGdir,
                                            TtTag("head"), TtTag("maxp"), TtTag("prep")};
    static constexpr uint32_t kRequiredNormal[] = {TtTag("head"), TtTag("hhea"), TtTag("hmtx"),
                                                   TtTag("maxp")};
    static constexpr uint32_t kRequiredMetrics[] = {TtTag("head"), TtTag("maxp")};
    const std::span<const uint32_t> tags = set == GtTableSet::kNormal
                                               ? std::span<const uint32_t>(kNormal)
                                               : std::span<const uint32_t>(kMetrics);
    const std::span<const uint32_t> required = set == GtTableSet::kNormal
                                                   ? std::span<const uint32_t>(kRequiredNormal)
                                                   : std::span<const uint32_t>(kRequiredMetrics);

    // The first directory entry of each tag with a non-zero length; the font's
    // own 'gdir', if any, is replaced by the empty one.
    std::array<GtTable, kGtMaxTables> found{};
    const uint64_t dir = uint64_t{font.offsetTable} + kOffsetTableSize;
    Reader file(font.file);
    Reader entries = file.Sub(dir, kDirEntrySize * uint64_t{font.numTables});
    if (!entries.ok()) return Fail("truetype: table directory past the end of the file", dir);
    for (uint32_t i = 0; i < font.numTables; ++i) {
        const uint64_t entry = kDirEntrySize * uint64_t{i};
        const uint32_t tag = entries.U32(entry);
        const auto slot = std::find(tags.begin(), tags.end(), tag);
        if (slot == tags.end() || tag == kTagGdir) continue;
        GtTable& t = found[static_cast<size_t>(slot - tags.begin())];
        const uint32_t offset = entries.U32(entry + 8), length = entries.U32(entry + 12);
        if (t.length != 0 || length == 0) continue;
        if (!file.Has(offset, length))
            return Fail("truetype: table past the end of the file", dir + entry);
        t.tag = tag;
        t.fileOffset = offset;
        t.length = length;
    }
    // Only the required tables can fail the build; 'cvt ', 'fpgm' and 'prep' are left out of the
    // directory when the font has none.
    for (uint32_t tag : required) {
        const size_t k =
            static_cast<size_t>(std::find(tags.begin(), tags.end(), tag) - tags.begin());
        if (found[k].length == 0)
            return Fail("truetype: font lacks a table the GT segment needs", dir);
    }

    GtSegment seg;
    seg.file = font.file;
    seg.sfntVersion = font.sfntVersion;
    seg.searchRange = font.searchRange;
    seg.entrySelector = font.entrySelector;
    seg.rangeShift = font.rangeShift;
    for (size_t k = 0; k < tags.size(); ++k) {
        if (tags[k] == kTagGdir) {
            // The entry gets a tag but no length, so the layout loop below passes over it and no
            // bytes are written for it.
            seg.tables[seg.numTables++].tag = kTagGdir;
        } else if (found[k].length != 0) {
            seg.tables[seg.numTables++] = found[k];
        }
    }
    // Positions count from the start of the embedded offset table, not from the "GT" mark. Eight
    // tables put the first one at 12 + 8 * 16 = 140; if it is 10 bytes long it is padded to 12 and
    // the next starts at 152.
    uint64_t pos = kOffsetTableSize + kDirEntrySize * uint64_t{seg.numTables};
    for (size_t k = 0; k < seg.numTables; ++k) {
        GtTable& t = seg.tables[k];
        if (t.length == 0) continue;
        // Rounded up in 64 bits, since adding 3 to a length near 4 GB would wrap in 32.
        const uint64_t padded = (uint64_t{t.length} + 3) & ~uint64_t{3};
        if (pos + padded > 0xFFFFFFFFu)
            return Fail("truetype: GT segment longer than 4 GB", t.fileOffset);
        t.paddedLength = static_cast<uint32_t>(padded);
        t.segmentOffset = static_cast<uint32_t>(pos);
        pos += padded;
    }
    // Covers the offset table, the directory and the padded tables, but not the six bytes of mark
    // and length in front.
    seg.dataLength = static_cast<uint32_t>(pos);
    *segment = seg;
    return {};
}

namespace {

// Has to stay within 65,535, because ChunkPrefix also writes the chunk length as a 16-bit value.
constexpr size_t kGtChunkMax = 32768;

// ReadFontHeader chunk start: uint16 FontHeaderLength, ReadFontHeader, then
// the embedded data tag with a 4-byte (FA) or 1-byte (FB) length.
size_t ChunkPrefix(uint8_t* p, uint32_t length, bool shortLength) {
    p[0] = 0xC1;
    PutU16LE(p + 1, length);
    p[3] = 0xF8;
    p[4] = 0xA7;
    p[5] = 0x50;
    // The one-byte form holds at most 255. The directory uses it, and its eight entries of 16
    // bytes come to 128.
    if (shortLength) {
        p[6] = 0xFB;
        p[7] = static_cast<uint8_t>(length);
        return 8;
    }
    p[6] = 0xFA;
    PutU32LE(p + 7, length);
    return 11;
}

// `from` and `count` refer to the padded table and must not reach past paddedLength; the padding
// is then at most three bytes and kZeros is long enough. A table of 10 bytes written as 12 sends
// 10 from the file and two zeros.
bool WriteTableBytes(const GtSegment& seg, const GtTable& t, uint32_t from, uint32_t count,
                     const TtSink& sink) {
    // Table bytes first, then the zero padding beyond the table's length.
    static constexpr uint8_t kZeros[4] = {};
    if (from < t.length) {
        const uint32_t n = std::min(count, t.length - from);
        if (!WriteAll(sink, seg.file.data() + t.fileOffset + from, n)) return false;
        from += n;
        count -= n;
    }
    return WriteAll(sink, kZeros, count);
}

}  // namespace

// Writes the segment either as one plain run or, with `split`, as a series of ReadFontHeader
// chunks carrying the same bytes. False after a failed sink call can leave part of the segment
// already written.
bool WriteGtSegment(const GtSegment& seg, const TtSink& sink, bool split) {
    // The ranges are checked again before the first write, so a segment that does not fit its file
    // sends nothing.
    for (size_t k = 0; k < seg.numTables; ++k) {
        const GtTable& t = seg.tables[k];
        if (t.length != 0 && !drv::InBounds(seg.file.size(), t.fileOffset, t.length)) return false;
    }
    uint8_t head[6 + kOffsetTableSize];
    head[0] = 'G';
    head[1] = 'T';
    PutU32BE(head + 2, seg.dataLength);
    PutU32BE(head + 6, seg.sfntVersion);
    PutU16BE(head + 10, seg.numTables);
    PutU16BE(head + 12, seg.searchRange);
    PutU16BE(head + 14, seg.entrySelector);
    PutU16BE(head + 16, seg.rangeShift);
    // Bytes 4 to 7 of each entry, the table checksum, are never set and go out as zero.
    uint8_t dir[kDirEntrySize * kGtMaxTables] = {};
    for (size_t k = 0; k < seg.numTables; ++k) {
        const GtTable& t = seg.tables[k];
        uint8_t* e = dir + kDirEntrySize * k;
        PutU32BE(e, t.tag);
        PutU32BE(e + 8, t.segmentOffset);
        // The directory states the padded length, matching the bytes that WriteTableBytes sends.
        PutU32BE(e + 12, t.paddedLength);
    }
    const size_t dirSize = kDirEntrySize * size_t{seg.numTables};
    uint8_t prefix[11];
    if (!split) {
        if (!WriteAll(sink, head, sizeof head) || !WriteAll(sink, dir, dirSize)) return false;
        for (size_t k = 0; k < seg.numTables; ++k)
            if (!WriteTableBytes(seg, seg.tables[k], 0, seg.tables[k].paddedLength, sink))
                return false;
        return true;
    }
    // ChunkPrefix is called as an argument, so `prefix` is filled before WriteAll reads it.
    if (!WriteAll(sink, prefix, ChunkPrefix(prefix, sizeof head, false)) ||
        !WriteAll(sink, head, sizeof head))
        return false;
    if (!WriteAll(sink, prefix, ChunkPrefix(prefix, static_cast<uint32_t>(dirSize), true)) ||
        !WriteAll(sink, dir, dirSize))
        return false;
    for (size_t k = 0; k < seg.numTables; ++k) {
        const GtTable& t = seg.tables[k];
        // A chunk never spans two tables. A padded length of 70,000 goes out as 32,768, 32,768 and
        // 4,464 bytes, and the empty 'gdir' produces no chunk.
        for (uint32_t from = 0; from < t.paddedLength;) {
            const uint32_t m =
                static_cast<uint32_t>(std::min<size_t>(kGtChunkMax, t.paddedLength - from));
            if (!WriteAll(sink, prefix, ChunkPrefix(prefix, m, false)) ||
                !WriteTableBytes(seg, t, from, m, sink))
                return false;
            from += m;
        }
    }
    return true;
}

}  // namespace pclscript
