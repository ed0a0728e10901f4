// The TrueType reader on the committed fixtures, on small fonts assembled here
// for single edge cases, and on broken files that it must refuse.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>

#include "tt_test_util.h"

namespace pclscript {
namespace {

using namespace tttest;
using Bytes = std::vector<uint8_t>;

// Appends the low 16 bits of `v`, high byte first, as sfnt files store numbers. Higher bits are
// dropped without a check, so callers can pass wider values: 0x0409 gives the bytes 04 09, and
// 0x10409 gives the same two.
void Put16(Bytes* b, uint32_t v) {
    b->push_back(static_cast<uint8_t>(v >> 8));
    b->push_back(static_cast<uint8_t>(v));
}

// Two big-endian halves, high half first. The shift leaves at most 16 bits and the mask cuts the
// rest, so nothing is lost in `Put16`.
void Put32(Bytes* b, uint32_t v) {
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}

// Overwrites two bytes in place and leaves the size alone. There is no bounds check: `pos + 1`
// must already lie inside the vector.
void Set16(Bytes* b, size_t pos, uint32_t v) {
    (*b)[pos] = static_cast<uint8_t>(v >> 8);
    (*b)[pos + 1] = static_cast<uint8_t>(v);
}

// The first three bytes are widened to uint32_t before the shift. As a plain int, a first byte of
// 0x80 or more would be shifted into the sign bit.
uint32_t Get32(const Bytes& b, size_t pos) {
    return (uint32_t{b[pos]} << 24) | (uint32_t{b[pos + 1]} << 16) | (uint32_t{b[pos + 2]} << 8) |
           b[pos + 3];
}

// One table for `BuildSfnt`. Exactly four characters of `tag` are copied, so a short name needs
// its trailing blank, as in "cvt ". `data` is the table without padding.
struct Table {
    const char* tag;
    Bytes data;
};

// A font file with these tables, in this directory order, each padded to 4.
Bytes BuildSfnt(const std::vector<Table>& tables) {
    Bytes out;
    Put32(&out, 0x00010000);
    Put16(&out, static_cast<uint32_t>(tables.size()));
    // These three search fields are constants and do not follow the table count. The GT test
    // expects to find the same bytes again in the segment, which shows that they are copied from
    // the font and not computed.
    Put16(&out, 0x0040);
    Put16(&out, 0x0002);
    Put16(&out, 0x0010);
    // Table data starts after the 12-byte offset table and one 16-byte entry per table. With two
    // tables the first one lies at 12 + 32 = 44.
    uint32_t offset = 12 + 16 * static_cast<uint32_t>(tables.size());
    for (const Table& t : tables) {
        out.insert(out.end(), t.tag, t.tag + 4);
        // The checksum is left at zero, so fonts built here open only as long as the reader does
        // not verify it.
        Put32(&out, 0);
        Put32(&out, offset);
        // The directory holds the unpadded length, while the next offset moves on by the padded
        // one: 5 data bytes are recorded as 5 and take up 8.
        Put32(&out, static_cast<uint32_t>(t.data.size()));
        offset += (static_cast<uint32_t>(t.data.size()) + 3) & ~3u;
    }
    // Must run over the tables in the same order as the loop above and pad by the same rule, or
    // the offsets already written would point at the wrong data. The directory ends on a multiple
    // of 4, so padding by `out.size()` agrees with padding by table length.
    for (const Table& t : tables) {
        out.insert(out.end(), t.data.begin(), t.data.end());
        while (out.size() % 4) out.push_back(0);
    }
    return out;
}

// A 'head' of the full 54 bytes, zero except for indexToLocFormat at byte 50. That field is 0 for
// 16-bit 'loca' entries, which hold half the offset, and 1 for 32-bit entries with the offset
// itself.
Bytes Head(bool longLoca) {
    Bytes h(54, 0);
    Set16(&h, 50, longLoca ? 1 : 0);
    return h;
}

// Version 0.5 of 'maxp', which ends after numGlyphs. It is 6 bytes long, so it becomes 8 once
// padded.
Bytes Maxp(uint16_t numGlyphs) {
    Bytes m;
    Put32(&m, 0x00005000);
    Put16(&m, numGlyphs);
    return m;
}

// Full-size 'hhea' of 36 bytes. Its last field, at byte 34, tells how many advance and bearing
// pairs 'hmtx' begins with; glyphs after those have a bearing alone.
Bytes Hhea(uint16_t numberOfHMetrics) {
    Bytes h(36, 0);
    Set16(&h, 34, numberOfHMetrics);
    return h;
}

// A simple glyph record: one contour of one point.
Bytes SimpleGlyph() {
    // The record comes to 18 bytes: a 10-byte header, 2 for the contour end, 2 for the instruction
    // length, one flag byte, one byte each for x and y, and a zero that makes the length even.
    Bytes g;
    Put16(&g, 1);
    for (int i = 0; i < 4; ++i) Put16(&g, 0);
    Put16(&g, 0);       // endPtsOfContours[0]
    Put16(&g, 0);       // instructionLength
    g.push_back(0x37);  // on curve, x and y short positive
    g.push_back(5);
    g.push_back(6);
    g.push_back(0);
    return g;
}

// Glyphs 0..n-1 from records; long 'loca'.
Bytes GlyphFont(const std::vector<Bytes>& glyphs, Bytes hhea, Bytes hmtx) {
    // Builds 'glyf' and 'loca' side by side. An empty record adds an offset but no data, so the
    // glyph's two 'loca' entries are equal, which is how a glyph without an outline is stored. One
    // 18-byte glyph and one empty one give the entries 0, 18, 18.
    Bytes glyf, loca;
    for (const Bytes& g : glyphs) {
        Put32(&loca, static_cast<uint32_t>(glyf.size()));
        glyf.insert(glyf.end(), g.begin(), g.end());
    }
    // The closing entry: a glyph's length is the difference to the next entry, so 'loca' needs
    // numGlyphs + 1 of them.
    Put32(&loca, static_cast<uint32_t>(glyf.size()));
    std::vector<Table> t = {{"glyf", glyf},
                            {"head", Head(true)},
                            {"loca", loca},
                            {"maxp", Maxp(static_cast<uint16_t>(glyphs.size()))}};
    // An empty argument leaves the table out of the directory altogether, which is different from
    // a table of length 0.
    if (!hhea.empty()) t.push_back({"hhea", hhea});
    if (!hmtx.empty()) t.push_back({"hmtx", hmtx});
    return BuildSfnt(t);
}

// For fonts whose directory must be accepted. ASSERT macros cannot be used in a function that
// returns a value, so a failed open is recorded and the test goes on with the font as it stands.
TtFont Open(const Bytes& file) {
    TtFont font;
    EXPECT_TRUE(OpenTrueTypeFont(file, 0, &font).ok());
    return font;
}

// ---------------------------------------------------------------------------
// Table directory and GT segment

TEST(TrueTypeGt, TablesArePaddedSortedAndGdirIsEmpty) {
    const Bytes cvt = {1, 2, 3, 4, 5};
    // The input is unsorted on purpose and holds three special cases: 'gdir' has data that must
    // not come through, 'fpgm' is empty and gets no entry, and 'glyf' does not belong in the
    // segment. Nine tables go in and seven come out.
    const Bytes file = BuildSfnt({{"prep", {9, 9}},
                                  {"maxp", Maxp(1)},
                                  {"hmtx", {0, 1, 0, 2}},
                                  {"hhea", Hhea(1)},
                                  {"head", Head(false)},
                                  {"gdir", {7, 7, 7, 7}},
                                  {"fpgm", {}},
                                  {"cvt ", cvt},
                                  {"glyf", {1, 2}}});
    const TtFont font = Open(file);
    GtSegment seg;
    ASSERT_TRUE(BuildGtSegment(font, GtTableSet::kNormal, &seg).ok());
    const auto bytes = WriteGt(seg, false);
    // The six extra bytes are the letters GT and a 4-byte size. `dataLength` does not count them.
    ASSERT_EQ(bytes.size(), seg.dataLength + 6u);
    // One byte is enough for the size here: 12 + 112 for the offset table and directory plus 116
    // bytes of table data make 240. Larger test tables could push it past 255 and break this
    // comparison.
    ASSERT_EQ(Bytes(bytes.begin(), bytes.begin() + 6),
              (Bytes{'G', 'T', 0, 0, 0, static_cast<uint8_t>(seg.dataLength)}));
    // Offset table: the font's version and search fields, 7 entries.
    EXPECT_EQ(Bytes(bytes.begin() + 6, bytes.begin() + 18),
              (Bytes{0, 1, 0, 0, 0, 7, 0, 0x40, 0, 2, 0, 0x10}));
    const char* tags[] = {"cvt ", "gdir", "head", "hhea", "hmtx", "maxp", "prep"};
    // Padded lengths, unlike in the font's own directory: 5 becomes 8 for 'cvt ', 54 becomes 56
    // for 'head', 6 becomes 8 for 'maxp' and 2 becomes 4 for 'prep'.
    const uint32_t lengths[] = {8, 0, 56, 36, 4, 8, 4};
    // Offsets in the segment count from the offset table, not from the letters GT, so the first
    // table is at 124 and not at 130.
    uint32_t expectOffset = 12 + 16 * 7;
    for (size_t k = 0; k < 7; ++k) {
        SCOPED_TRACE(tags[k]);
        // Entry `k` starts after the 6-byte prefix and the 12-byte offset table. Within it the
        // checksum is at 4, the offset at 8 and the length at 12.
        const size_t e = 18 + 16 * k;
        EXPECT_EQ(std::memcmp(&bytes[e], tags[k], 4), 0);
        EXPECT_EQ(Get32(bytes, e + 4), 0u);
        EXPECT_EQ(Get32(bytes, e + 12), lengths[k]);
        // The empty 'gdir' must have offset 0 as well as length 0, and it does not move the offset
        // of the table after it.
        EXPECT_EQ(Get32(bytes, e + 8), lengths[k] ? expectOffset : 0u);
        expectOffset += lengths[k];
    }
    EXPECT_EQ(seg.dataLength, expectOffset);
    // The 5-byte 'cvt ' is followed by 3 zero bytes.
    const size_t cvtAt = 6 + 12 + 16 * 7;
    EXPECT_EQ(Bytes(bytes.begin() + cvtAt, bytes.begin() + cvtAt + 8),
              (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
}

TEST(TrueTypeGt, MetricsInCharactersLeaveOutHheaAndHmtx) {
    const auto file = ReadFile(kFixtures + "subset-short-loca.ttf");
    const TtFont font = Open(file);
    GtSegment seg;
    ASSERT_TRUE(BuildGtSegment(font, GtTableSet::kMetricsInChars, &seg).ok());
    std::string tags;
    // Tags are held as 32-bit numbers with the first character in the top byte, so shifting by 24,
    // 16, 8 and 0 gives the text back in order.
    for (size_t k = 0; k < seg.numTables; ++k)
        for (int s = 24; s >= 0; s -= 8) tags += static_cast<char>(seg.tables[k].tag >> s);
    EXPECT_EQ(tags, "cvt fpgmgdirheadmaxpprep");
}

// Shows which tables each set insists on. An empty 'hmtx' counts as a missing one for the normal
// set. The metrics set does without 'hhea' and 'hmtx' but still needs 'maxp'.
TEST(TrueTypeGt, RequiredTablesMustBePresent) {
    const struct {
        const char* label;
        std::vector<Table> tables;
        GtTableSet set;
        bool ok;
    } cases[] = {
        {"normal without hmtx",
         {{"head", Head(false)}, {"hhea", Hhea(1)}, {"maxp", Maxp(1)}},
         GtTableSet::kNormal,
         false},
        {"normal with empty hmtx",
         {{"head", Head(false)}, {"hhea", Hhea(1)}, {"hmtx", {}}, {"maxp", Maxp(1)}},
         GtTableSet::kNormal,
         false},
        {"metrics set without hhea and hmtx",
         {{"head", Head(false)}, {"maxp", Maxp(1)}},
         GtTableSet::kMetricsInChars,
         true},
        {"metrics set without maxp", {{"head", Head(false)}}, GtTableSet::kMetricsInChars, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes file = BuildSfnt(c.tables);
        // Opening has to succeed even with tables missing. The refusal is expected from
        // `BuildGtSegment`, since what is required depends on the set asked for.
        const TtFont font = Open(file);
        GtSegment seg;
        EXPECT_EQ(BuildGtSegment(font, c.set, &seg).ok(), c.ok);
    }
}

// Reassembles the table data of split ReadFontHeader chunks and checks their framing.
Bytes Unchunk(const Bytes& chunks, size_t* count) {
    Bytes data;
    *count = 0;
    // Each chunk carries its data length twice, first as 16 bits with the low byte first, then
    // again behind the fixed bytes just before the data. Both copies must agree.
    for (size_t p = 0; p < chunks.size();) {
        EXPECT_EQ(chunks[p], 0xC1);
        const uint32_t len = chunks[p + 1] | (chunks[p + 2] << 8);
        EXPECT_EQ(chunks[p + 3], 0xF8);
        EXPECT_EQ(chunks[p + 4], 0xA7);
        EXPECT_EQ(chunks[p + 5], 0x50);
        size_t at;
        // The byte here selects the form of the second length. 0xFB has one length byte, so data
        // starts at 8; 0xFA has four, low byte first, so data starts at 11.
        if (chunks[p + 6] == 0xFB) {
            EXPECT_EQ(chunks[p + 7], len);
            at = p + 8;
        } else {
            EXPECT_EQ(chunks[p + 6], 0xFA);
            EXPECT_EQ(chunks[p + 7] | (chunks[p + 8] << 8) | (chunks[p + 9] << 16) |
                          (uint32_t{chunks[p + 10]} << 24),
                      len);
            at = p + 11;
        }
        EXPECT_LE(len, 32768u);
        EXPECT_LE(at + len, chunks.size());
        // The EXPECT above records the failure but does not stop the function, so this break is
        // what keeps the insert from reading beyond `chunks`.
        if (at + len > chunks.size()) break;
        data.insert(data.end(), chunks.begin() + static_cast<long>(at),
                    chunks.begin() + static_cast<long>(at + len));
        p = at + len;
        ++*count;
    }
    return data;
}

TEST(TrueTypeGt, SplitSegmentCarriesTheSameBytesInChunks) {
    // A 'cvt ' of 70,001 bytes goes out in chunks of 32,768, 32,768 and 4,468
    // bytes, the last ending with the 3 padding bytes.
    Bytes cvt(70001);
    // Neighbouring bytes differ, so a byte lost or doubled at a chunk border shifts the pattern
    // and shows up when the data is compared.
    for (size_t i = 0; i < cvt.size(); ++i) cvt[i] = static_cast<uint8_t>(i * 7 + 1);
    const Bytes file = BuildSfnt({{"cvt ", cvt},
                                  {"head", Head(false)},
                                  {"hhea", Hhea(1)},
                                  {"hmtx", {1, 2, 3, 4}},
                                  {"maxp", Maxp(1)},
                                  {"prep", {5}}});
    const TtFont font = Open(file);
    GtSegment seg;
    ASSERT_TRUE(BuildGtSegment(font, GtTableSet::kNormal, &seg).ok());
    const auto whole = WriteGt(seg, false);
    const auto split = WriteGt(seg, true);
    // The first chunk holds the 6-byte prefix and the 12-byte offset table, 18 or 0x12 bytes. It
    // uses the four-byte length form although the number would fit in one byte; the directory
    // chunk after it uses the short form.
    EXPECT_EQ(Bytes(split.begin(), split.begin() + 11),
              (Bytes{0xC1, 0x12, 0x00, 0xF8, 0xA7, 0x50, 0xFA, 0x12, 0, 0, 0}));
    // 11 bytes of framing and 18 of data put the directory chunk at 29.
    const size_t dirChunk = 11 + 18;
    // Seven entries make 112 bytes, which fits the one-byte length. Sixteen tables would not.
    const uint8_t n = static_cast<uint8_t>(16 * seg.numTables);
    EXPECT_EQ(Bytes(split.begin() + dirChunk, split.begin() + dirChunk + 8),
              (Bytes{0xC1, n, 0x00, 0xF8, 0xA7, 0x50, 0xFB, n}));
    size_t chunks = 0;
    EXPECT_EQ(Unchunk(split, &chunks), whole);
    // Starts with the chunk for the prefix and offset table and the one for the directory. The
    // loop then adds each table's padded length divided by 32,768, rounded up, so an empty 'gdir'
    // adds none.
    size_t expected = 2;
    for (size_t k = 0; k < seg.numTables; ++k)
        expected += (seg.tables[k].paddedLength + 32767) / 32768;
    EXPECT_EQ(chunks, expected);
    // Spelled out so that a wrong `paddedLength` cannot cancel out on both sides: 3 chunks for
    // 'cvt ' and one each for 'head', 'hhea', 'hmtx', 'maxp' and 'prep'.
    EXPECT_EQ(expected, 2u + 3 + 1 + 1 + 1 + 1 + 1);
}

TEST(TrueTypeGt, SinkFailureIsReported) {
    const auto file = ReadFile(kFixtures + "subset-short-loca.ttf");
    const TtFont font = Open(file);
    GtSegment seg;
    ASSERT_TRUE(BuildGtSegment(font, GtTableSet::kNormal, &seg).ok());
    for (bool split : {false, true}) {
        int calls = 0;
        // Accepts two writes and refuses the third. The lambda captures nothing, so it converts to
        // a function pointer, and the counter travels through `ctx`. A final count of 3 proves
        // that the writer stops at the first refusal, split or not.
        TtSink sink{[](void* ctx, const uint8_t*, size_t) { return ++*static_cast<int*>(ctx) < 3; },
                    &calls};
        EXPECT_FALSE(WriteGtSegment(seg, sink, split));
        EXPECT_EQ(calls, 3);
    }
}

// ---------------------------------------------------------------------------
// Glyphs, characters and metrics

TEST(TrueTypeGlyphs, CharacterHeadersAndEmptyGlyphs) {
    // The 'hmtx' bytes are one pair, advance 0x0200 and bearing 0xFFF6 (-10), followed by a lone
    // bearing of 7 for glyph 1.
    const Bytes file =
        GlyphFont({SimpleGlyph(), {}}, Hhea(1), {0x02, 0x00, 0xFF, 0xF6, 0x00, 0x07});
    const TtFont font = Open(file);
    TtOutlineChar ch;
    ASSERT_TRUE(BuildOutlineChar(font, 0, false, &ch).ok());
    const uint8_t len = static_cast<uint8_t>(SimpleGlyph().size());
    // Bytes 2 and 3 hold a size that leaves out the two bytes before it. Without metrics the
    // header is 6 bytes and the glyph 18, so the size is 22 and `readCharSize` 24. The glyph index
    // comes last.
    EXPECT_EQ(Bytes(ch.header.begin(), ch.header.begin() + ch.headerSize),
              (Bytes{1, 0, 0, uint8_t(len + 4), 0, 0}));
    EXPECT_EQ(ch.readCharSize, len + 6u);
    ASSERT_TRUE(BuildOutlineChar(font, 0, true, &ch).ok());
    // With metrics the second byte is 1 and the header grows to 10 bytes: bearing first, then
    // advance, then the glyph index. The size becomes 26 and `readCharSize` 28.
    EXPECT_EQ(Bytes(ch.header.begin(), ch.header.begin() + ch.headerSize),
              (Bytes{1, 1, 0, uint8_t(len + 8), 0xFF, 0xF6, 0x02, 0x00, 0, 0}));
    EXPECT_EQ(ch.readCharSize, len + 10u);
    // Glyph 1 has no outline: only a character with metrics may carry it; its
    // left side bearing is the trailing entry after the one pair.
    EXPECT_FALSE(BuildOutlineChar(font, 1, false, &ch).ok());
    ASSERT_TRUE(BuildOutlineChar(font, 1, true, &ch).ok());
    // No outline follows, so the header is the whole character: 10 bytes with a size of 8. The
    // advance 0x0200 is taken over from the last pair.
    EXPECT_EQ(Bytes(ch.header.begin(), ch.header.begin() + ch.headerSize),
              (Bytes{1, 1, 0, 8, 0, 7, 2, 0, 0, 1}));
    EXPECT_EQ(ch.readCharSize, 10u);
    // numGlyphs is 2: glyph index 2 is refused.
    TtStatus s = BuildOutlineChar(font, 2, true, &ch);
    EXPECT_FALSE(s.ok());
    EXPECT_STREQ(s.error, "truetype: glyph index not below numGlyphs");
}

// Metrics that cannot be read come back as zero and not as an error. Advance and bearing fail
// separately: with one pair and no trailing bearing, glyph 1 keeps the pair's advance of 5 and
// gets bearing 0. With three pairs announced and one stored, glyph 2 gets zero for both.
TEST(TrueTypeGlyphs, MetricsWithoutTablesOrBeyondThemAreZero) {
    const struct {
        const char* label;
        Bytes hhea, hmtx;
        uint16_t glyph;
        uint16_t advance;
        int16_t lsb;
    } cases[] = {
        {"no hhea", {}, {0, 5, 0, 6}, 0, 0, 0},
        {"no hmtx", Hhea(1), {}, 0, 0, 0},
        {"numberOfHMetrics 0", Hhea(0), {0, 5, 0, 6}, 0, 0, 0},
        {"own pair", Hhea(2), {0, 5, 0, 6, 0, 7, 0xFF, 0xFF}, 1, 7, -1},
        {"trailing bearing", Hhea(1), {0, 5, 0, 6, 0, 9}, 1, 5, 9},
        {"trailing bearing missing", Hhea(1), {0, 5, 0, 6}, 1, 5, 0},
        {"pairs past the table", Hhea(3), {0, 5, 0, 6}, 2, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Three glyphs, so that the highest index in the cases, 2, is still a valid glyph and just
        // the metrics tables decide the result.
        const Bytes file = GlyphFont({SimpleGlyph(), SimpleGlyph(), SimpleGlyph()}, c.hhea, c.hmtx);
        const TtFont font = Open(file);
        const TtHMetrics m = GetHMetrics(font, c.glyph);
        EXPECT_EQ(m.advanceWidth, c.advance);
        EXPECT_EQ(m.leftSideBearing, c.lsb);
    }
}

TEST(TrueTypeGlyphs, ComponentRecordsAreSteppedByTheirFlags) {
    Bytes comp;
    // A contour count of -1 marks a composite glyph. Four zero words for the bounding box complete
    // the 10-byte header.
    Put16(&comp, 0xFFFF);
    for (int i = 0; i < 4; ++i) Put16(&comp, 0);
    // {flags, glyph, bytes of arguments and transform}
    const struct {
        uint16_t flags;
        uint16_t glyph;
        // Counts what follows the flags and the glyph index, arguments and transform together. The
        // second record has 2 argument bytes and a 2-byte scale.
        size_t extra;
        int32_t arg1, arg2;
    } records[] = {
        {0x0001 | 0x0002 | 0x0020, 0, 4, -2, 3},  // word arguments, xy values
        {0x0008 | 0x0020, 0, 2 + 2, 0xFE, 3},     // byte point numbers, one scale
        {0x0040 | 0x0002 | 0x0020, 0, 2 + 4, -2, 3},
        {0x0080 | 0x0001, 0, 4 + 8, 0xFFFE, 3},  // word point numbers, 2x2
    };
    // The raw argument bytes are the same for a given width, and flag 0x0002 decides how they are
    // read: with it 0xFE or 0xFFFE is the signed offset -2, without it an unsigned point number.
    for (const auto& r : records) {
        Put16(&comp, r.flags);
        Put16(&comp, r.glyph);
        if (r.flags & 1) {
            Put16(&comp, 0xFFFE);
            Put16(&comp, 3);
        } else {
            comp.push_back(0xFE);
            comp.push_back(3);
        }
        // Fills the transform, which is `extra` less the argument bytes: 0, 2, 4 and 8 for the
        // four records. The value is not zero, so a reader that steps too short would take 0x1111
        // for the next flags and fail the comparison.
        comp.insert(comp.end(), r.extra - ((r.flags & 1) ? 4 : 2), 0x11);
    }
    const Bytes file = GlyphFont({SimpleGlyph(), comp}, {}, {});
    const TtFont font = Open(file);
    TtGlyph g;
    ASSERT_TRUE(LocateGlyph(font, 1, &g).ok());
    ASSERT_TRUE(g.composite);
    // The first component follows the 10-byte header. The records take 8, 8, 10 and 16 bytes, so
    // the steps are 10, 18, 26 and 36.
    size_t pos = 10;
    for (const auto& r : records) {
        // A `next` of 0 means that no component follows. It must not appear early; after the
        // fourth record, which lacks flag 0x0020, it must.
        ASSERT_NE(pos, 0u);
        TtComponent c;
        size_t next = 0;
        ASSERT_TRUE(ReadComponent(font, g, pos, &c, &next).ok());
        EXPECT_EQ(c.flags, r.flags);
        EXPECT_EQ(c.glyphIndex, r.glyph);
        EXPECT_EQ(c.arg1, r.arg1);
        EXPECT_EQ(c.arg2, r.arg2);
        pos = next;
    }
    EXPECT_EQ(pos, 0u);
    TtOutlineChar ch;
    EXPECT_TRUE(BuildOutlineChar(font, 1, false, &ch).ok());
}

TEST(TrueTypeGlyphs, SubsetWithShortLocaAndNestedComposite) {
    const auto file = ReadFile(kFixtures + "subset-short-loca.ttf");
    const TtFont font = Open(file);
    ASSERT_EQ(font.head[50] | font.head[51], 0) << "fixture should have short loca";
    uint16_t nested = 0, aacute = 0, a = 0;
    // The fixture maps 0xE000 to a composite whose component is the glyph of U+00C1, itself made
    // of the letter A and an accent. That gives a tree of depth 2.
    ASSERT_TRUE(CmapLookup(0xE000, font.cmap, &nested));
    ASSERT_TRUE(CmapLookup(0x00C1, font.cmap, &aacute));
    ASSERT_TRUE(CmapLookup('A', font.cmap, &a));
    std::vector<std::pair<uint16_t, int>> order;
    auto visit = [](void* ctx, uint16_t glyph, int depth) {
        static_cast<std::vector<std::pair<uint16_t, int>>*>(ctx)->push_back({glyph, depth});
        return true;
    };
    // The walk reports a glyph before its components and goes down before it goes sideways,
    // starting with depth 0 for the root.
    ASSERT_TRUE(WalkGlyphTree(font, nested, visit, &order).ok());
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], std::make_pair(nested, 0));
    EXPECT_EQ(order[1], std::make_pair(aacute, 1));
    EXPECT_EQ(order[2], std::make_pair(a, 2));
    EXPECT_EQ(order[3].second, 2);  // the acute accent
    // A caller that stops the walk gets an error, not a silent success.
    auto stop = [](void*, uint16_t, int depth) { return depth < 1; };
    // The visitor refuses at depth 1, the first component. It does not use its context, so a null
    // one is fine here.
    EXPECT_FALSE(WalkGlyphTree(font, nested, stop, nullptr).ok());
}

// ---------------------------------------------------------------------------
// Character maps

// A 'cmap' with one (3, encoding) format-4 subtable of these segments
// {start, end, delta, rangeOffset} and glyph id array.
Bytes Cmap(uint16_t encoding, const std::vector<std::array<uint16_t, 4>>& segs,
           const std::vector<uint16_t>& ids) {
    Bytes sub;
    const uint16_t n = static_cast<uint16_t>(segs.size());
    Put16(&sub, 4);
    // Fixed fields and padding word take 16 bytes, the four arrays 8 per segment and the ids 2
    // each: 3 segments and 2 ids give 44.
    Put16(&sub, static_cast<uint32_t>(16 + 8 * n + 2 * ids.size()));
    Put16(&sub, 0);
    Put16(&sub, 2 * n);
    Put16(&sub, 0);
    Put16(&sub, 0);
    Put16(&sub, 0);
    for (const auto& s : segs) Put16(&sub, s[1]);
    // The padding word between end codes and start codes. Without it the arrays after it would be
    // read one word off.
    Put16(&sub, 0);
    for (const auto& s : segs) Put16(&sub, s[0]);
    for (const auto& s : segs) Put16(&sub, s[2]);
    for (const auto& s : segs) Put16(&sub, s[3]);
    for (uint16_t id : ids) Put16(&sub, id);
    Bytes cmap;
    Put16(&cmap, 0);
    Put16(&cmap, 2);
    Put16(&cmap, 1);  // a Macintosh record first is passed over
    Put16(&cmap, 0);
    // Both records point to the one subtable at 20, after the 4-byte header and two 8-byte
    // records. Tests that patch the result rely on this: the format is at byte 20 and the doubled
    // segment count at 26.
    Put32(&cmap, 20);
    Put16(&cmap, 3);
    Put16(&cmap, encoding);
    Put32(&cmap, 20);
    cmap.insert(cmap.end(), sub.begin(), sub.end());
    return cmap;
}

TEST(TrueTypeCmap, LookupCases) {
    // Segment 0: 0x41..0x43 by delta; segment 1: 0x61..0x62 through glyphIdArray
    // (rangeOffset points 2 words ahead from its own entry, past segment 2's);
    // then the closing segment.
    const Bytes uni =
        Cmap(1, {{0x41, 0x43, 0xFFC3, 0}, {0x61, 0x62, 5, 4}, {0xFFFF, 0xFFFF, 1, 0}}, {7, 0});
    // Sums wrap at 16 bits: 0xF041 + 0x2000 is 0x11041, so the glyph is 0x1041. The low code 0x41
    // gets there by adding 0xF000. 0x141 is not a low code and stays unmapped.
    const Bytes sym = Cmap(0, {{0xF020, 0xF041, 0x2000, 0}, {0xFFFF, 0xFFFF, 1, 0}}, {});
    const Bytes symLow = Cmap(0, {{0x20, 0x41, 0x10, 0}, {0xFFFF, 0xFFFF, 1, 0}}, {});
    // Lacks the usual closing segment for 0xFFFF, so a search past the last segment has to stop by
    // the segment count.
    const Bytes noEnd = Cmap(1, {{0x41, 0x43, 1, 0}}, {});
    Bytes wrongFormat = uni;
    Set16(&wrongFormat, 20, 6);
    Bytes shortArrays = uni;
    // Announces 200 segments, whose arrays cannot fit in the table. The lookup must report no
    // mapping, even for codes that the intact subtable maps.
    Set16(&shortArrays, 26, 400);
    const struct {
        const char* label;
        const Bytes* cmap;
        uint16_t ch;
        bool found;
        uint16_t glyph;
    } cases[] = {
        {"delta", &uni, 0x42, true, 0x05},
        {"glyph id array", &uni, 0x61, true, 12},
        {"glyph id array zero stays zero", &uni, 0x62, true, 0},
        {"between segments", &uni, 0x50, false, 0},
        {"inside the 0xFFFF segment", &uni, 0xFFFF, false, 0},
        {"symbol from 0xF020: low code", &sym, 0x41, true, 0x1041},
        {"symbol from 0xF020: full code", &sym, 0xF041, true, 0x1041},
        {"symbol from 0xF020: 0x141 stays", &sym, 0x141, false, 0},
        {"symbol below 0xF000 is not moved", &symLow, 0x41, true, 0x51},
        {"no closing segment, mapped", &noEnd, 0x43, true, 0x44},
        {"no closing segment, unmapped", &noEnd, 0x44, false, 0},
        {"format 6", &wrongFormat, 0x42, false, 0},
        {"segments past the table", &shortArrays, 0x42, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A value that no case expects. A lookup that reports success without storing a glyph
        // would be caught, above all in the case whose right answer is 0.
        uint16_t glyph = 0xABCD;
        EXPECT_EQ(CmapLookup(c.ch, *c.cmap, &glyph), c.found);
        if (c.found) {
            EXPECT_EQ(glyph, c.glyph);
        }
    }
    // The highest glyph comes from the last code, 0xF041. `uni` has no symbol subtable, that is no
    // (3, 0) record, and gives 0.
    EXPECT_EQ(MaxSymbolGlyph(sym), 0x1041);
    EXPECT_EQ(MaxSymbolGlyph(uni), 0);
}

TEST(TrueTypeCmap, OverlappingSymbolSegmentsAreScannedOnce) {
    // Three segments over the same 40,000 codes and glyph ids (all 1); only the
    // third adds 100. The scan stops after 65,536 codes, inside the second.
    const uint16_t first = 0x1000, last = static_cast<uint16_t>(0x1000 + 39999);
    // The range offsets 8, 6 and 4 shrink by 2 from entry to entry, so the three segments share
    // one start in the id array. The subtable length, 80,048, does not fit its 16-bit field and is
    // stored as 14,512.
    const Bytes cmap = Cmap(
        0,
        {{first, last, 0, 8}, {first, last, 0, 6}, {first, last, 100, 4}, {0xFFFF, 0xFFFF, 1, 0}},
        std::vector<uint16_t>(40000, 1));
    // A scan that reached the third segment would return 1 + 100 = 101.
    EXPECT_EQ(MaxSymbolGlyph(cmap), 1);
    uint16_t glyph = 0;
    EXPECT_TRUE(CmapLookup(0x1005, cmap, &glyph));
    // The lookup settles on the first segment that covers the code, whose delta is 0.
    EXPECT_EQ(glyph, 1);
}

TEST(TrueTypeCmap, HostileSubtablesStayInsideTheTable) {
    for (const char* name : {"cmap-no-ffff.ttf", "cmap-segcount.ttf"}) {
        SCOPED_TRACE(name);
        const auto file = ReadFile(kFixtures + "hostile/" + name);
        const TtFont font = Open(file);
        // An exact copy, so that the sanitizers see any read past the table.
        const Bytes cmap(font.cmap.begin(), font.cmap.end());
        int mapped = 0;
        // The counter is 32 bits wide because a 16-bit one would wrap from 0xFFFF to 0 and never
        // end the loop.
        for (uint32_t c = 0; c <= 0xFFFF; ++c) {
            uint16_t glyph = 0;
            mapped += CmapLookup(static_cast<uint16_t>(c), cmap, &glyph);
        }
        // The two fixtures differ here: the one without a closing segment still maps some codes,
        // while the one with a bad segment count must map none.
        EXPECT_EQ(mapped > 0, std::string(name) == "cmap-no-ffff.ttf");
        EXPECT_EQ(MaxSymbolGlyph(cmap), 0);
    }
}

// ---------------------------------------------------------------------------
// Collections

TEST(TrueTypeCollection, MemberChosenByPanoseAndUniqueName) {
    // In the three-font fixture `b` fits members 1 and 2, so the unique name has to decide between
    // them. The name counts just among members whose PANOSE matches; with `none` the choice falls
    // back to member 0 even if the name would fit another.
    const std::array<uint8_t, 10> a = {2, 11, 6, 4, 2, 2, 2, 2, 2, 4},
                                  b = {2, 2, 6, 3, 5, 4, 5, 2, 3, 4},
                                  none = {3, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const struct {
        const char* label;
        const char* file;
        std::array<uint8_t, 10> panose;
        std::u16string name;
        uint32_t member;
    } cases[] = {
        {"two: second PANOSE", "collection-2.ttc", b, u"", 1},
        {"two: first PANOSE and name", "collection-2.ttc", a, u"Fixture Sans Zero", 0},
        {"two: no PANOSE match", "collection-2.ttc", none, u"Fixture Sans One", 0},
        {"three: PANOSE and name of member 2", "collection-3.ttc", b, u"Fixture Sans Two", 2},
        {"three: PANOSE only, first match", "collection-3.ttc", b, u"Another Name", 1},
        {"three: name compared in full", "collection-3.ttc", b, u"Fixture Sans Tw", 1},
        {"three: no PANOSE match", "collection-3.ttc", none, u"Fixture Sans Two", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto file = ReadFile(kFixtures + c.file);
        TtFontIdentity id;
        id.panose = c.panose;
        id.uniqueName = c.name;
        // 99 is no valid member, so a success that leaves `member` unset is noticed.
        uint32_t offsetTable = 0, member = 99;
        ASSERT_TRUE(FindCollectionFont(file, id, nullptr, &offsetTable, &member).ok());
        EXPECT_EQ(member, c.member);
        // The collection header is 12 bytes, followed by one 32-bit offset per member.
        EXPECT_EQ(offsetTable, Get32(file, 12 + 4 * c.member));
        TtFont font;
        // Opening the file repeats the choice from the same identity and must arrive at the same
        // offset table.
        ASSERT_TRUE(OpenTrueTypeFile(file, id, nullptr, &font).ok());
        EXPECT_EQ(font.offsetTable, offsetTable);
        uint16_t glyph = 0;
        EXPECT_TRUE(CmapLookup('A', font.cmap, &glyph));
        EXPECT_NE(glyph, 0);
    }
}

// Stand-alone converter for the ANSI case. It writes no more than `capacity` characters and
// returns the number written. Upper case makes its effect visible: the bytes "Xy" can match "XY"
// only if the converter was called.
size_t UpperAnsi(const uint8_t* bytes, size_t count, char16_t* out, size_t capacity) {
    size_t n = std::min(count, capacity);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char16_t>(std::toupper(bytes[i]));
    return n;
}

TEST(TrueTypeCollection, UniqueNameRecords) {
    // name table: records {platform, encoding, language, nameID, length, offset}.
    auto nameTable = [](const std::vector<std::array<uint16_t, 6>>& records,
                        const std::string& strings) {
        Bytes t;
        Put16(&t, 0);
        Put16(&t, static_cast<uint32_t>(records.size()));
        // String storage starts after the 6-byte header and 12 bytes per record. The offsets in
        // the records count from there, not from the start of the table.
        Put16(&t, static_cast<uint32_t>(6 + 12 * records.size()));
        for (const auto& r : records)
            for (uint16_t v : r) Put16(&t, v);
        t.insert(t.end(), strings.begin(), strings.end());
        return t;
    };
    // The explicit length is needed because the text begins with a zero byte, which would end an
    // ordinary C string at once.
    const std::string utf16("\0X\0y", 4);
    const std::string longName(600, 'a');
    const struct {
        const char* label;
        Bytes table;
        std::u16string want;
        TtAnsiToWide ansi;
        bool match;
    } cases[] = {
        {"UTF-16", nameTable({{3, 1, 0x409, 3, 4, 0}}, utf16), u"Xy", nullptr, true},
        {"other name id", nameTable({{3, 1, 0x409, 4, 4, 0}}, utf16), u"Xy", nullptr, false},
        {"Macintosh record", nameTable({{1, 0, 0, 3, 2, 0}}, "Xy"), u"Xy", nullptr, false},
        {"ANSI bytes", nameTable({{3, 0, 0x409, 3, 2, 0}}, "Xy"), u"Xy", nullptr, true},
        {"ANSI through the converter", nameTable({{3, 0, 0x409, 3, 2, 0}}, "Xy"), u"XY", UpperAnsi,
         true},
        {"string past the table", nameTable({{3, 1, 0x409, 3, 6, 0}}, utf16), u"Xy", nullptr,
         false},
        {"bad record then good",
         nameTable({{3, 1, 0x409, 3, 4, 900}, {3, 1, 0x409, 3, 4, 0}}, utf16), u"Xy", nullptr,
         true},
        {"count past the table",
         [&] {
             Bytes t = nameTable({{3, 1, 0x409, 3, 4, 0}}, utf16);
             // Claims 999 records where one is stored. The record that is there must still be
             // found.
             Set16(&t, 2, 999);
             return t;
         }(),
         u"Xy", nullptr, true},
        {"compared on 259 characters", nameTable({{3, 0, 0, 3, 600, 0}}, longName),
         std::u16string(259, u'a'), nullptr, true},
        {"empty unique name", nameTable({{3, 1, 0x409, 3, 0, 0}}, ""), u"", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A null converter takes the bytes of a (3, 0) name as character codes. Name id 3 on
        // platform 3 is what counts, a record with a bad offset is skipped in favour of a later
        // one, and an empty name does not match even an empty record.
        EXPECT_EQ(MatchUniqueName(c.table, c.want, c.ansi), c.match);
    }
}

TEST(TrueTypeCollection, BrokenHeadersAreRefused) {
    const auto good = ReadFile(kFixtures + "collection-2.ttc");
    Bytes zero = good;
    zero[8] = zero[9] = zero[10] = zero[11] = 0;
    Bytes many = good;
    // Sets the top byte of the font count. With two fonts it becomes 0x40000002, and four times
    // that wraps to 8 in 32 bits, so a bounds check on a 32-bit product would let it through.
    many[8] = 0x40;
    Bytes memberPast = good;
    memberPast[12] = 0x7F;  // member 0 far past the end; member 1 still fine
    const struct {
        const char* label;
        Bytes file;
        // Kept apart from `opens` because choosing and opening can differ: with member 0 out of
        // range the search still settles on member 0, and the failure comes when that font is
        // opened.
        bool found;
        bool opens;
    } cases[] = {
        {"no fonts", zero, false, false},
        {"offsets past the end", many, false, false},
        {"header cut", Bytes(good.begin(), good.begin() + 10), false, false},
        {"member 0 past the end", memberPast, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TtFontIdentity id;
        uint32_t offsetTable = 0;
        EXPECT_EQ(FindCollectionFont(c.file, id, nullptr, &offsetTable).ok(), c.found);
        TtFont font;
        const TtStatus s = OpenTrueTypeFile(c.file, id, nullptr, &font);
        EXPECT_EQ(s.ok(), c.opens);
        if (!s.ok()) {
            EXPECT_NE(s.error, nullptr);
        }
    }
    // With member 0 unreadable, a PANOSE match still finds member 1.
    TtFontIdentity id;
    id.panose = {2, 2, 6, 3, 5, 4, 5, 2, 3, 4};
    TtFont font;
    EXPECT_TRUE(OpenTrueTypeFile(memberPast, id, nullptr, &font).ok());
}

// ---------------------------------------------------------------------------
// Hostile files

uint16_t GlyphOf(const TtFont& font, uint16_t ch) {
    // A missing character records a failure and yields glyph 0, so the caller goes on with that
    // index.
    uint16_t g = 0;
    EXPECT_TRUE(CmapLookup(ch, font.cmap, &g));
    return g;
}

TEST(TrueTypeHostile, BrokenFilesAreRefusedWithAnError) {
    // Where the error is expected: `kOpen` while opening the file, the others after a successful
    // open, when one character is built or one glyph tree is walked.
    enum Op { kOpen, kLastGlyph, kAacuteChar, kAacuteTree, kDeepTree };
    const struct {
        const char* file;
        Op op;
        const char* error;
    } cases[] = {
        {"truncated.ttf", kOpen, "truetype: table past the end of the file"},
        {"table-length.ttf", kOpen, "truetype: table past the end of the file"},
        {"loca-past-glyf.ttf", kLastGlyph, "truetype: loca entry past the end of glyf"},
        {"self-composite.ttf", kAacuteChar, "truetype: composite glyph refers to itself"},
        {"self-composite.ttf", kAacuteTree, "truetype: composite glyph refers to itself"},
        {"composite-cycle.ttf", kAacuteTree, "truetype: composite glyph refers to itself"},
        {"deep-composite.ttf", kDeepTree, "truetype: composite glyphs nested too deep"},
    };
    // Returns true on each call, since the count is at least 1 after the increment. The walk
    // therefore ends through its own checks and not through the visitor.
    auto count = [](void* ctx, uint16_t, int) { return ++*static_cast<int*>(ctx) > 0; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto file = ReadFile(kFixtures + "hostile/" + c.file);
        // Without this a missing fixture would look like a file that was refused.
        ASSERT_FALSE(file.empty());
        TtFont font;
        TtStatus s = OpenTrueTypeFont(file, 0, &font);
        if (c.op != kOpen) {
            ASSERT_TRUE(s.ok());
            TtOutlineChar ch;
            int visits = 0;
            // numGlyphs is at bytes 4 and 5 of 'maxp'. Two of the operations use the last glyph,
            // index numGlyphs - 1, as their starting point.
            uint16_t numGlyphs = static_cast<uint16_t>((font.maxp[4] << 8) | font.maxp[5]);
            switch (c.op) {
                case kLastGlyph:
                    s = BuildOutlineChar(font, static_cast<uint16_t>(numGlyphs - 1), true, &ch);
                    break;
                case kAacuteChar:
                    s = BuildOutlineChar(font, GlyphOf(font, 0xC1), false, &ch);
                    break;
                case kAacuteTree:
                    s = WalkGlyphTree(font, GlyphOf(font, 0xC1), count, &visits);
                    break;
                case kDeepTree:
                    s = WalkGlyphTree(font, static_cast<uint16_t>(numGlyphs - 1), count, &visits);
                    break;
                default:
                    break;
            }
            // Depths 0 to the limit allow one visit more than `kTtMaxComponentDepth`. The bound
            // holds for these fixtures but not for trees with several components per glyph.
            // Building a character leaves the count at 0.
            EXPECT_LE(visits, kTtMaxComponentDepth + 1);
        }
        ASSERT_FALSE(s.ok());
        EXPECT_STREQ(s.error, c.error);
        EXPECT_LE(s.offset, file.size());
    }
}

TEST(TrueTypeHostile, ShortTablesAndLoca) {
    Bytes shortLoca = GlyphFont({SimpleGlyph(), SimpleGlyph()}, {}, {});
    // Sizes sit right at the limits. A 'head' of 50 bytes ends just before indexToLocFormat. Eight
    // bytes of long 'loca' hold two entries, but glyph 1 needs the third. Short entries count in
    // units of 2, so {0, 8, 0, 4} runs from 16 back to 8, and {0, 0, 0, 2} gives a glyph of 4
    // bytes, less than its 10-byte header.
    const struct {
        const char* label;
        Bytes file;
        uint16_t glyph;
        const char* error;
    } cases[] = {
        {"short head",
         BuildSfnt({{"head", Bytes(50, 0)}, {"maxp", Maxp(1)}, {"loca", Bytes(8, 0)}}), 0,
         "truetype: head missing or short"},
        {"no maxp", BuildSfnt({{"head", Head(true)}, {"loca", Bytes(8, 0)}}), 0,
         "truetype: maxp missing or short"},
        {"loca shorter than numGlyphs + 1",
         BuildSfnt({{"head", Head(true)}, {"maxp", Maxp(2)}, {"loca", Bytes(8, 0)}}), 1,
         "truetype: loca too short for the glyph"},
        {"loca out of order",
         BuildSfnt({{"head", Head(false)},
                    {"maxp", Maxp(1)},
                    {"loca", {0, 8, 0, 4}},
                    {"glyf", Bytes(16, 0)}}),
         0, "truetype: loca entries out of order"},
        {"glyph shorter than its header",
         BuildSfnt({{"head", Head(false)},
                    {"maxp", Maxp(1)},
                    {"loca", {0, 0, 0, 2}},
                    {"glyf", Bytes(4, 0)}}),
         0, "truetype: glyph shorter than its header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // These fonts open without error, because the faults concern single glyphs and are looked
        // for when a character is built.
        const TtFont font = Open(c.file);
        TtOutlineChar ch;
        const TtStatus s = BuildOutlineChar(font, c.glyph, true, &ch);
        ASSERT_FALSE(s.ok());
        EXPECT_STREQ(s.error, c.error);
    }
}

TEST(TrueTypeHostile, ComponentsOutsideTheGlyphOrFont) {
    // One component record with `argBytes` zero bytes behind flags and index. Passing fewer than
    // the flags call for cuts the record: flag 0x0001 needs 4 bytes, and 0x0080 needs 8 beyond the
    // arguments. With 0x0020 the record is complete, but the next one is missing.
    auto composite = [](uint16_t flags, uint16_t glyph, size_t argBytes) {
        Bytes g;
        Put16(&g, 0xFFFF);
        for (int i = 0; i < 4; ++i) Put16(&g, 0);
        Put16(&g, flags);
        Put16(&g, glyph);
        g.insert(g.end(), argBytes, 0);
        return g;
    };
    const struct {
        const char* label;
        Bytes glyph;
        const char* error;
    } cases[] = {
        {"component glyph out of range", composite(0, 5, 2),
         "truetype: component glyph index not below numGlyphs"},
        {"arguments cut", composite(1, 0, 2),
         "truetype: component record past the end of the glyph"},
        {"more components promised", composite(0x20, 0, 2),
         "truetype: component record past the end of the glyph"},
        {"scale cut", composite(0x80, 0, 4),
         "truetype: component record past the end of the glyph"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The font has two glyphs, so component index 5 is out of range while index 0 is a valid
        // simple glyph. The other cases can therefore fail by length alone.
        const Bytes file = GlyphFont({SimpleGlyph(), c.glyph}, {}, {});
        const TtFont font = Open(file);
        TtOutlineChar ch;
        const TtStatus s = BuildOutlineChar(font, 1, false, &ch);
        ASSERT_FALSE(s.ok());
        EXPECT_STREQ(s.error, c.error);
    }
}

TEST(TrueTypeHostile, DirectoryChecks) {
    // The intact file is 44 + 56 + 8 = 108 bytes, which the broken copies are measured against.
    const Bytes good = BuildSfnt({{"head", Head(false)}, {"maxp", Maxp(1)}});
    Bytes offsetPast = good;
    offsetPast[12 + 8] = 0xFF;  // first entry's offset far past the end
    Bytes manyTables = good;
    // 500 entries need 12 + 8,000 bytes, far more than the file has.
    Set16(&manyTables, 4, 500);
    const struct {
        const char* label;
        Bytes file;
        uint32_t offsetTable;
        const char* error;
    } cases[] = {
        {"empty file", {}, 0, "truetype: offset table past the end of the file"},
        {"offset table past the end", good, static_cast<uint32_t>(good.size() - 4),
         "truetype: offset table past the end of the file"},
        {"directory past the end", manyTables, 0,
         "truetype: table directory past the end of the file"},
        {"table offset past the end", offsetPast, 0, "truetype: table past the end of the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TtFont font;
        // The case that starts 4 bytes before the end of a good file leaves too little for the
        // 12-byte offset table, so the check has to cover the whole header and not just its first
        // byte.
        const TtStatus s = OpenTrueTypeFont(c.file, c.offsetTable, &font);
        ASSERT_FALSE(s.ok());
        EXPECT_STREQ(s.error, c.error);
    }
}

}  // namespace
}  // namespace pclscript
