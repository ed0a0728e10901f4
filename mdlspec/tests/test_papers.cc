// Paper sizes (id 20), size limits (ids 21, 75), media types (id 22), paper
// sources (id 24) and optional tray units (id 26) on hand-assembled images.
#include <gtest/gtest.h>

#include <map>

#include "mdlspec/tests/entry_writers.h"

namespace mdlspec::test {
namespace {

// The same entries are written in the layout of each of these formats and must read back alike.
// They lie between the formats at which selectors are added, so each step makes more selectors
// answer.
constexpr uint16_t kFormats[] = {264, 272, 290, 303};

// A4 at 600 dpi and Letter with a distinct tail.
Paper A4() {
    Paper p;
    // The values from 60 to 80 are four times their own index, which is their byte offset among
    // these 32-bit values. A value read from the wrong place therefore names the place it came
    // from. The last one exceeds 16 bits to show where a record keeps just the low half.
    uint32_t f[22] = {9,   1009, 2,  2100, 2970, 4960, 7016, 100, 100, 11, 12,
                      120, 80,   13, 14,   60,   64,   68,   72,  76,  80, 0x10084};
    std::copy(std::begin(f), std::end(f), p.f);
    p.tail.a = {257, 258, 259};
    p.tail.x = 260;
    p.tail.b = {1, 4, 7};
    p.tail.name = "A4";
    p.tail.name2 = "A4-TEXT";
    p.tail.pairs = {{1, 2}, {3, 4}};
    p.tail.d = {2, 3};
    p.tail.three[0] = 21;
    p.tail.three[1] = 22;
    p.tail.three[2] = 23;
    return p;
}

Paper Letter() {
    // Starts from A4 and replaces the first 7 values, so the margins and all later values stay
    // those of A4. Of the tail, list A and the first name change. The pairs are still A4's, which
    // the checks on the first record rely on.
    Paper p = A4();
    uint32_t f[7] = {1, 1001, 1, 2159, 2794, 5100, 6600};
    std::copy(std::begin(f), std::end(f), p.f);
    p.tail.a.clear();
    for (uint32_t i = 0; i < 18; ++i) p.tail.a.push_back(300 + i);  // more than a record holds
    p.tail.name = "LETTER";
    return p;
}

// Letter is stored first, so with index 0 record 0 is Letter and record 1 is A4. The tests that
// read fixed offsets depend on this order.
std::vector<uint8_t> PaperImage(uint16_t fv, uint32_t base = 600) {
    return ImageBuilder(fv).Section(20, PaperSection(fv, {Letter(), A4()}, base)).Build();
}

TEST(PaperSizes, PaperRecordComputesPrintableSizes) {
    const std::vector<uint8_t> img = PaperImage(303);
    std::vector<uint8_t> r = CheckSelector(img, 20, 9, 4, 1, 160);
    ASSERT_EQ(160u, r.size());
    // Entry i is the 16-bit value at offset i * 2, 28 values up to offset 56. The printable sizes
    // are computed and not stored: dots less the margin on both sides, then times 254 and divided
    // by the base resolution. For landscape, 6776 * 254 / 600 is 2868.5 and is expected as 2868.
    const int16_t expect[] = {9, 1009, 2, 0, 2100, 2970, 4960, 7016,
                              // printable: (4960 - 200) x 254 / 600, (7016 - 200) x 254 / 600
                              2015, 2885, 4760, 6816, 100, 100, 11, 12,
                              // landscape: sizes swapped; printable dots 7016 - 240, 4960 - 160
                              2970, 2100, 7016, 4960, 2868, 2032, 6776, 4800, 120, 80, 13, 14};
    for (size_t i = 0; i < std::size(expect); ++i) {
        SCOPED_TRACE(i * 2);
        EXPECT_EQ(expect[i], static_cast<int16_t>(Get16(r, i * 2)));
    }
    EXPECT_EQ(60u, Get32(r, 56));
    EXPECT_EQ(64u, Get32(r, 60));
    EXPECT_EQ(68u, Get32(r, 64));
    EXPECT_EQ(76u, Get32(r, 68));  // +76 before +72
    EXPECT_EQ(72u, Get32(r, 72));
    EXPECT_EQ(80u, Get32(r, 76));
    // The stored 0x10084 keeps its low 16 bits.
    EXPECT_EQ(0x84, Get16(r, 80));
    EXPECT_EQ(3, Get16(r, 82));
    EXPECT_EQ(260, Get16(r, 84));
    EXPECT_EQ(3, Get16(r, 86));
    // List A has 16 slots from 88 and list B starts behind them at 120, however short list A is.
    // Offset 90 is the second value of A and 124 the third of B.
    EXPECT_EQ(258, Get16(r, 90));
    EXPECT_EQ(7, Get16(r, 124));

    // List A is cut at 16 values.
    std::vector<uint8_t> all = CheckSelector(img, 20, 0, 4, 2, 160);
    EXPECT_EQ(16, Get16(all, 82));
    // The 16th and last slot. Letter's list runs from 300, so the value is 315, and 316 and 317
    // are dropped.
    EXPECT_EQ(315, Get16(all, 88 + 30));
    EXPECT_EQ(0, Get16(all, 120 + 6));  // list B of Letter holds 3
}

TEST(PaperSizes, BaseResolutionZeroAndNegativeSizes) {
    std::vector<uint8_t> r = CheckSelector(PaperImage(303, 0), 20, 9, 4, 1, 160);
    // These four offsets hold the sizes that are divided by the base resolution. With a base of 0
    // they must be 0 instead of a division by zero, while the sizes in dots do not need the base
    // and stay 4760.
    for (size_t off : {16, 18, 40, 42}) EXPECT_EQ(0, Get16(r, off)) << off;
    EXPECT_EQ(4760, Get16(r, 20));

    // Margins wider than the paper: signed differences, divided towards zero.
    Paper p = A4();
    // 100 dots less 2 * 100 gives -100, and -100 * 254 / 600 is -42.3, expected as -42. Rounding
    // down would give -43, and unsigned arithmetic a large positive number.
    p.f[5] = 100;  // width in dots
    p.f[7] = 100;  // margin: printable -100 dots
    r = CheckSelector(ImageBuilder(303).Section(20, PaperSection(303, {p})).Build(), 20, 0, 4, 1,
                      160);
    EXPECT_EQ(-100, static_cast<int16_t>(Get16(r, 20)));
    EXPECT_EQ(-42, static_cast<int16_t>(Get16(r, 16)));
}

TEST(PaperSizes, SameEntriesReadBackAtEveryFormat) {
    // from is the first format at which the selector answers. Below it the query must give 50 and
    // a count of 0.
    struct Sel {
        DWORD selector, size;
        uint16_t from;
    };
    const Sel sels[] = {{3, 4, 257},  {4, 160, 257}, {6, 36, 265}, {7, 264, 267},
                        {8, 68, 272}, {9, 16, 282},  {10, 20, 290}};
    // The records of format 303 are the reference. An older format stores less in each entry, but
    // a selector it does have must return exactly the same bytes.
    std::map<DWORD, std::vector<uint8_t>> at303;
    for (const Sel& s : sels)
        at303[s.selector] = CheckSelector(PaperImage(303), 20, 0, s.selector, 2, s.size);
    for (uint16_t fv : kFormats) {
        SCOPED_TRACE(fv);
        const std::vector<uint8_t> img = PaperImage(fv);
        for (const Sel& s : sels) {
            SCOPED_TRACE(s.selector);
            if (fv < s.from) {
                DWORD count = 9;
                EXPECT_EQ(50u, Answer(img, 20, 0, s.selector, &count));
                EXPECT_EQ(0u, count);
                continue;
            }
            std::vector<uint8_t> r = CheckSelector(img, 20, 0, s.selector, 2, s.size);
            EXPECT_EQ(at303[s.selector], r);
        }
    }
    // Each selector at its first format and one below.
    for (const Sel& s : sels) {
        // Selectors 3 and 4 already exist at 257 and are left out. The others are tried at the
        // exact format where they begin and at the one before, which kFormats does not hit for
        // each of them.
        if (s.from <= 257) continue;
        SCOPED_TRACE(s.selector);
        EXPECT_EQ(0u, Answer(PaperImage(s.from), 20, 0, s.selector));
        EXPECT_EQ(50u, Answer(PaperImage(s.from - 1), 20, 0, s.selector));
    }
    // The records themselves.
    const std::vector<uint8_t>& names = at303[8];
    EXPECT_EQ(5, Get16(names, 68));
    EXPECT_EQ(0x41, Get16(names, 70));
    EXPECT_EQ("A4", GetText(names, 72, 32));
    EXPECT_EQ("A4-TEXT", GetText(names, 104, 32));
    // Record 0 is Letter with A4's pairs {1, 2} and {3, 4}. First and second members are kept in
    // two separate arrays, from 8 and from 136, so the second pair is 3 at 10 and 4 at 138.
    const std::vector<uint8_t>& pairs = at303[7];
    EXPECT_EQ(2, Get16(pairs, 2));
    EXPECT_EQ(3, Get16(pairs, 10));
    EXPECT_EQ(4, Get16(pairs, 138));
    const std::vector<uint8_t>& modes = at303[9];
    EXPECT_EQ(2, Get16(modes, 2));
    EXPECT_EQ(3, Get16(modes, 10));
    // The three extra values follow from offset 8 as 32-bit numbers, so 12 holds the second one,
    // 22.
    const std::vector<uint8_t>& link = at303[10];
    EXPECT_EQ(0x84, Get16(link, 2));
    EXPECT_EQ(260, Get16(link, 4));
    EXPECT_EQ(22u, Get32(link, 12));
}

TEST(PaperSizes, PairListIsCutAt64) {
    Paper p = A4();
    p.tail.pairs.clear();
    for (uint32_t i = 0; i < 70; ++i) p.tail.pairs.push_back({i, 1000 + i});
    // Both papers have id 9, so the index must take the first, the one with 70 pairs. The 64th
    // pair is {63, 1063} and its halves sit at +126 in their arrays. The second array then ends at
    // 136 + 128 = 264, the size of the record.
    std::vector<uint8_t> r = CheckSelector(
        ImageBuilder(303).Section(20, PaperSection(303, {p, A4()})).Build(), 20, 9, 7, 1, 264);
    EXPECT_EQ(64, Get16(r, 2));
    EXPECT_EQ(63, Get16(r, 8 + 126));
    EXPECT_EQ(1063, Get16(r, 136 + 126));
}

TEST(PaperSizes, BlocksIndexAndShortBuffers) {
    const std::vector<uint8_t> img = PaperImage(272);
    std::vector<uint8_t> r = CheckSelector(img, 20, 0, 1, 1, 4);
    EXPECT_EQ(1, Get16(r, 0));
    EXPECT_EQ(9, Get16(r, 2));
    EXPECT_EQ(600, Get16(CheckSelector(img, 20, 55, 2, 1, 2), 0));  // the index is ignored
    EXPECT_EQ(0x11u, Get32(CheckSelector(img, 20, 0, 5, 1, 4), 0));
    // Index: the paper id as a 32-bit value; a probe asks for one record.
    DWORD size = 0, count = 9;
    // The probe does not tell whether the id exists: it answers 0 and the size of one record. Just
    // the fetch that follows finds out and answers 1168.
    EXPECT_EQ(0u, Query(img, 20, 77, 4, nullptr, &size, &count));
    EXPECT_EQ(160u, size);
    EXPECT_EQ(1168u, Answer(img, 20, 77, 4, &count));
    EXPECT_EQ(0u, count);
    Paper wide = A4();
    // The low 16 bits are 9, yet index 9 must not match. Paper ids are compared in full, unlike
    // the module kinds, which match on their low half.
    wide.f[0] = 0x10009;
    EXPECT_EQ(1168u,
              Answer(ImageBuilder(303).Section(20, PaperSection(303, {wide})).Build(), 20, 9, 4));
    EXPECT_EQ(1001, Get16(CheckSelector(img, 20, 1, 3, 1, 4), 2));
    EXPECT_EQ(50u, Answer(img, 20, 0, 11));
}

// ---------------------------------------------------------------------------
// Size limits

Bytes LimitsBlock(uint16_t fv) {
    Bytes o;
    o.u32(0x1);
    o.u32s({4318, 12000, 10200, 28346, 900, 1270, 2126, 2999});
    if (fv >= 264) o.u32s({101, 102});
    o.u32s({103, 104});
    if (fv >= 264) o.u32s({105, 106});
    o.u32s({107, 108});
    o.u32s({68, 72, 76, 80, 84, 88});
    if (fv >= 264) o.u32(92);
    Counted(o, {257, 258});
    if (fv >= 264) o.u32(260);
    Counted(o, {1, 2, 3});
    if (fv >= 265) {
        o.u32(4).u32(0x99).field("CUSTOM", 32);
        if (fv >= 272) o.field("CUSTOM2", 32);
    }
    if (fv >= 282) Counted(o, {3});
    if (fv >= 288) o.u32(20);
    if (fv >= 290) o.u32s({31, 32, 33});
    return o;
}

TEST(SizeLimits, RecordInBothLayouts) {
    for (WORD id : {21, 75}) {
        // 263 and 264 are the two sides of the layout change, and 303 has everything appended
        // since. Ids 21 and 75 must read the same block alike.
        for (uint16_t fv : {263, 264, 303}) {
            SCOPED_TRACE(testing::Message() << "id " << id << " format " << fv);
            const std::vector<uint8_t> img = ImageBuilder(fv).Section(id, LimitsBlock(fv)).Build();
            // Queried directly into a buffer of 0xEE, because this record leaves some of its bytes
            // as the caller had them and the checks below look for that fill.
            std::vector<uint8_t> r(140, 0xEE);
            DWORD size = 140, count = 0;
            ASSERT_EQ(0u, Query(img, id, 0, 1, r.data(), &size, &count));
            EXPECT_EQ(1u, count);
            EXPECT_EQ(1u, Get32(r, 0));
            EXPECT_EQ(4318, Get16(r, 4));
            EXPECT_EQ(28346, Get16(r, 10));  // in 1/600 inch
            EXPECT_EQ(2999, Get16(r, 18));
            const bool old = fv < 264;
            // Before format 264 the margins, value 92 and X stay as the caller left them.
            EXPECT_EQ(old ? 0xEEEE : 101, Get16(r, 20));
            EXPECT_EQ(old ? 0xEEEE : 106, Get16(r, 30));
            EXPECT_EQ(old ? 0xEEEE : 92, Get16(r, 60));
            EXPECT_EQ(old ? 0xEEEE : 260, Get16(r, 64));
            // Stored at 36 before format 264 and at 44 since, yet both must arrive at 24 in the
            // record.
            EXPECT_EQ(103, Get16(r, 24));
            EXPECT_EQ(104, Get16(r, 26));
            EXPECT_EQ(107, Get16(r, 32));
            EXPECT_EQ(108, Get16(r, 34));
            EXPECT_EQ(68u, Get32(r, 36));
            // The record does not keep the stored order: 76 is followed by 84, then 80, then 88.
            EXPECT_EQ(76u, Get32(r, 44));
            EXPECT_EQ(84u, Get32(r, 48));
            EXPECT_EQ(80u, Get32(r, 52));
            EXPECT_EQ(88u, Get32(r, 56));
            EXPECT_EQ(2, Get16(r, 62));
            EXPECT_EQ(258, Get16(r, 70));
            EXPECT_EQ(3, Get16(r, 66));
            EXPECT_EQ(3, Get16(r, 104));
            // List A has 2 values, at 68 and 70, so 72 is its first unused slot.
            EXPECT_EQ(0xEEEE, Get16(r, 72));  // list values past the count are not written
        }
    }
}

TEST(SizeLimits, LaterSelectors) {
    const std::vector<uint8_t> img = ImageBuilder(303).Section(21, LimitsBlock(303)).Build();
    // Selector 3 returns both names, at 4 and 36. Selector 2 stops behind the first one, which is
    // why its record is 36 bytes and it already answers from format 265.
    std::vector<uint8_t> r = CheckSelector(img, 21, 0, 3, 1, 68);
    EXPECT_EQ("CUSTOM2", GetText(r, 36, 32));
    EXPECT_EQ(0x99, Get16(CheckSelector(img, 21, 0, 2, 1, 36), 2));
    r = CheckSelector(img, 21, 0, 4, 1, 16);
    EXPECT_EQ(1, Get16(r, 0));
    EXPECT_EQ(3, Get16(r, 8));
    r = CheckSelector(img, 21, 0, 5, 1, 8);
    EXPECT_EQ(1u, Get32(r, 0));
    EXPECT_EQ(20u, Get32(r, 4));
    r = CheckSelector(img, 21, 0, 6, 1, 16);
    EXPECT_EQ(92, Get16(r, 0));
    EXPECT_EQ(260, Get16(r, 2));
    EXPECT_EQ(31u, Get32(r, 4));
    EXPECT_EQ(33u, Get32(r, 12));
    struct Case {
        DWORD sel;
        uint16_t from;
    };
    // The block is built for the same format as the image. One format below, the selector's values
    // are therefore missing from the block too, and the answer must be 50 and not 13.
    for (Case c : {Case{2, 265}, Case{3, 272}, Case{4, 282}, Case{5, 288}, Case{6, 290}}) {
        SCOPED_TRACE(c.sel);
        EXPECT_EQ(0u, Answer(ImageBuilder(c.from).Section(75, LimitsBlock(c.from)).Build(), 75, 0,
                             c.sel));
        EXPECT_EQ(50u, Answer(ImageBuilder(c.from - 1).Section(75, LimitsBlock(c.from - 1)).Build(),
                              75, 0, c.sel));
    }
    // A block cut short answers 13, already on the size probe.
    Bytes cut = LimitsBlock(303);
    // 120 bytes end before the two 32-byte names. Selector 6 needs values from behind them, but
    // selector 1 must answer 13 as well, though its record shows none of the later values.
    cut.v.resize(120);
    const std::vector<uint8_t> bad = ImageBuilder(303).Section(21, cut).Build();
    DWORD size = 0;
    EXPECT_EQ(13u, Query(bad, 21, 0, 6, nullptr, &size, nullptr));
    EXPECT_EQ(13u, Answer(bad, 21, 0, 1));
}

// ---------------------------------------------------------------------------
// Media types and paper sources

MediaSource Plain(uint32_t id) {
    MediaSource m;
    // The id comes first, and each other value is 100 plus its byte offset, from 104 for f[1] to
    // 132 for f[8]. In the checks below, 128 is thus the value stored at +28.
    for (uint32_t i = 0; i < 9; ++i) m.f[i] = i == 0 ? id : 100 + 4 * i;
    m.unitFlags = 0xF1A6;
    m.tail.a = {1, 9};
    m.tail.x = 77;
    // Media types keep 20 of these 22 values and paper sources 16, so one list tests both limits.
    // Each value equals its position, which makes the last one kept easy to predict.
    for (uint32_t i = 0; i < 22; ++i) m.tail.b.push_back(i + 1);  // more than either record holds
    m.tail.name = "PLAIN";
    m.tail.name2 = "PLAIN-2";
    m.tail.d = {4};
    m.tail.three[0] = 7;
    return m;
}

// Behind the count stands the id of the first entry, which selector 2 returns, so ms must not be
// empty. The trailing flags from format 298 follow the last entry and can be found only by
// stepping over the entries.
Bytes MediaSection(uint16_t fv, const std::vector<MediaSource>& ms, uint32_t trailing = 0x1) {
    Bytes o;
    o.u32(static_cast<uint32_t>(ms.size())).u32(ms[0].f[0]);
    for (const MediaSource& m : ms) Append(o, MediaEntry(fv, m));
    if (fv >= 298) o.u32(trailing);
    return o;
}

TEST(MediaTypes, RecordsAtEveryFormat) {
    std::vector<uint8_t> first;
    for (uint16_t fv : kFormats) {
        SCOPED_TRACE(fv);
        const std::vector<uint8_t> img =
            ImageBuilder(fv).Section(22, MediaSection(fv, {Plain(257), Plain(258)})).Build();
        std::vector<uint8_t> r = CheckSelector(img, 22, 258, 3, 1, 208);
        // The record of the first format in the list becomes the reference, and later formats must
        // match it byte for byte although their entries are longer.
        if (first.empty()) first = r;
        EXPECT_EQ(first, r);
        EXPECT_EQ(258, Get16(r, 0));
        EXPECT_EQ(104, Get16(r, 2));
        EXPECT_EQ(108u, Get32(r, 4));
        EXPECT_EQ(120u, Get32(r, 16));
        // The value from +28 comes before the one from +24, as with the swapped pair in the paper
        // record.
        EXPECT_EQ(128u, Get32(r, 20));  // +28
        EXPECT_EQ(124u, Get32(r, 24));  // +24
        EXPECT_EQ(0u, Get32(r, 28));
        EXPECT_EQ(132, Get16(r, 32));
        EXPECT_EQ(2, Get16(r, 34));
        EXPECT_EQ(77, Get16(r, 36));
        EXPECT_EQ(20, Get16(r, 38));
        EXPECT_EQ(9, Get16(r, 42));
        // List B starts at 168, so this is its 20th and last slot and the last 2 bytes of the
        // 208-byte record.
        EXPECT_EQ(20, Get16(r, 168 + 38));
        EXPECT_EQ(257, Get16(CheckSelector(img, 22, 0, 2, 1, 2), 0));
        EXPECT_EQ(104, Get16(CheckSelector(img, 22, 0, 1, 2, 4), 6));
    }
}

TEST(MediaTypes, NamesLinksAndTrailingFlags) {
    // Selector 5 starts at 265, but entries have a second name only from 268. In between the
    // record keeps its 68 bytes and the second name is empty.
    for (uint16_t fv : {265, 267, 268}) {
        SCOPED_TRACE(fv);
        const std::vector<uint8_t> img =
            ImageBuilder(fv).Section(22, MediaSection(fv, {Plain(257)})).Build();
        std::vector<uint8_t> r = CheckSelector(img, 22, 0, 5, 1, 68);
        EXPECT_EQ("PLAIN", GetText(r, 4, 32));
        EXPECT_EQ(fv >= 268 ? "PLAIN-2" : "", GetText(r, 36, 32));
        EXPECT_EQ(0x41, Get16(CheckSelector(img, 22, 0, 4, 1, 36), 2));
    }
    EXPECT_EQ(50u, Answer(ImageBuilder(264).Section(22, MediaSection(264, {Plain(257)})).Build(),
                          22, 0, 5));

    const std::vector<uint8_t> img =
        ImageBuilder(298).Section(22, MediaSection(298, {Plain(257), Plain(260)}, 0xABC)).Build();
    EXPECT_EQ(0xABCu, Get32(CheckSelector(img, 22, 0, 8, 1, 4), 0));
    EXPECT_EQ(50u, Answer(ImageBuilder(297).Section(22, MediaSection(297, {Plain(257)})).Build(),
                          22, 0, 8));
    std::vector<uint8_t> link = CheckSelector(img, 22, 260, 7, 1, 20);
    EXPECT_EQ(132, Get16(link, 2));
    EXPECT_EQ(77, Get16(link, 4));
    EXPECT_EQ(7u, Get32(link, 8));
    std::vector<uint8_t> modes = CheckSelector(img, 22, 0, 6, 2, 16);
    EXPECT_EQ(1, Get16(modes, 2));
    EXPECT_EQ(4, Get16(modes, 8));
    // Trailing flags missing from the image: 13.
    Bytes cut = MediaSection(298, {Plain(257)});
    // Takes off exactly the 4 bytes of the trailing flags, so the entry itself stays complete.
    cut.v.resize(cut.size() - 4);
    EXPECT_EQ(13u, Answer(ImageBuilder(298).Section(22, cut).Build(), 22, 0, 8));
}

Bytes SourceSection(uint16_t fv, const std::vector<MediaSource>& ss) {
    Bytes o;
    // Stores the id of the last entry here, where MediaSection stores that of the first. With ids
    // 7 and 4, selector 2 must return 4, so code that took the id from the first entry would be
    // noticed.
    o.u32(static_cast<uint32_t>(ss.size())).u32(ss.back().f[0]);
    for (const MediaSource& s : ss) Append(o, SourceEntry(fv, s, false));
    return o;
}

TEST(PaperSources, RecordsAtEveryFormat) {
    std::vector<uint8_t> first;
    for (uint16_t fv : kFormats) {
        SCOPED_TRACE(fv);
        const std::vector<uint8_t> img =
            ImageBuilder(fv).Section(24, SourceSection(fv, {Plain(7), Plain(4)})).Build();
        std::vector<uint8_t> r = CheckSelector(img, 24, 0, 3, 2, 200);
        if (first.empty()) first = r;
        EXPECT_EQ(first, r);
        // Same layout as the media record up to list B, which has 16 slots here. The record is 8
        // bytes shorter, 200 instead of 208, and the second one starts at 200.
        EXPECT_EQ(16, Get16(r, 38));  // list B holds at most 16 here
        EXPECT_EQ(16, Get16(r, 168 + 30));
        EXPECT_EQ(4, Get16(r, 200));
        EXPECT_EQ(4, Get16(CheckSelector(img, 24, 0, 2, 1, 2), 0));
        EXPECT_EQ(1168u, Answer(img, 24, 5, 3));
        // Selector 6 needs format 290, so the two older formats skip this part.
        if (fv >= 290) {
            std::vector<uint8_t> link = CheckSelector(img, 24, 4, 6, 1, 20);
            EXPECT_EQ(132, Get16(link, 2));
            EXPECT_EQ(4, Get16(CheckSelector(img, 24, 4, 5, 1, 16), 8));
        }
    }
    const std::vector<uint8_t> img =
        ImageBuilder(291).Section(24, SourceSection(291, {Plain(7)})).Build();
    std::vector<uint8_t> texts = CheckSelector(img, 24, 7, 7, 1, 72);
    EXPECT_EQ("FRONT", GetText(texts, 8, 32));
    EXPECT_EQ("BACK", GetText(texts, 40, 32));
    EXPECT_EQ(50u, Answer(ImageBuilder(290).Section(24, SourceSection(290, {Plain(7)})).Build(), 24,
                          0, 7));
    EXPECT_EQ("PLAIN", GetText(CheckSelector(img, 24, 0, 4, 1, 36), 4, 32));
}

// ---------------------------------------------------------------------------
// Optional tray units

struct Unit {
    uint32_t id, v4, flags, v12;
    std::string name;
    std::vector<uint32_t> e;
    std::vector<MediaSource> sources;
};

// Units vary in length with the name from format 299, the list e and the sources, so a unit is
// reached only by walking through those before it. Sources are written with true as last argument,
// unlike in SourceSection.
Bytes TraySection(uint16_t fv, const std::vector<Unit>& units) {
    Bytes o;
    o.u32(static_cast<uint32_t>(units.size()));
    for (const Unit& u : units) {
        o.u32s({u.id, u.v4, u.flags, u.v12});
        if (fv >= 299) o.field(u.name, 16);
        Counted(o, u.e);
        o.u32(static_cast<uint32_t>(u.sources.size()));
        for (const MediaSource& s : u.sources) Append(o, SourceEntry(fv, s, true));
    }
    return o;
}

std::vector<Unit> TwoUnits() {
    // Source ids 1 and 2 belong to unit 1 and source 5 to unit 5. The 222 and the 0x55 mark one
    // source each, so that a record built from its neighbour would show. Unit 5 has an empty list
    // e.
    MediaSource s1 = Plain(1), s2 = Plain(2), s5 = Plain(5);
    s2.f[1] = 222;
    s5.unitFlags = 0x55;
    return {{1, 11, 0x3, 12, "FEEDER", {1, 2}, {s1, s2}}, {5, 55, 0x1, 13, "LCT", {}, {s5}}};
}

TEST(OptionalTrays, UnitRecords) {
    const std::vector<uint8_t> img =
        ImageBuilder(303).Section(26, TraySection(303, TwoUnits())).Build();
    std::vector<uint8_t> r = CheckSelector(img, 26, 0, 2, 2, 32);
    EXPECT_EQ(1, Get16(r, 0));
    EXPECT_EQ(11, Get16(r, 2));
    EXPECT_EQ(3u, Get32(r, 4));
    EXPECT_EQ(12, Get16(r, 10));
    EXPECT_EQ(2, Get16(r, 12));
    EXPECT_EQ(2, Get16(r, 14));
    EXPECT_EQ(2, Get16(r, 18));
    // Source ids start at +24 of the unit record. Unit 1 has 1 and 2, so 26 holds 2. The record of
    // unit 5 starts at 32, and its one source is at 56.
    EXPECT_EQ(2, Get16(r, 26));
    EXPECT_EQ(5, Get16(r, 32 + 24));
    EXPECT_EQ("LCT", GetText(CheckSelector(img, 26, 5, 9, 1, 40), 8, 32));
    EXPECT_EQ(55, Get16(CheckSelector(img, 26, 5, 1, 1, 4), 2));
    // Names are stored from format 299, so one format earlier selector 9 answers 50.
    EXPECT_EQ(
        50u, Answer(ImageBuilder(298).Section(26, TraySection(298, TwoUnits())).Build(), 26, 0, 9));
}

TEST(OptionalTrays, SourcesCountedAcrossUnits) {
    std::vector<uint8_t> at292;
    // 292 and 293 are the two sides of the format that adds flags to each source. 292 has to come
    // before 303, since its record is kept for the comparison.
    for (uint16_t fv : {264, 290, 292, 293, 303}) {
        SCOPED_TRACE(fv);
        const std::vector<uint8_t> img =
            ImageBuilder(fv).Section(26, TraySection(fv, TwoUnits())).Build();
        // Three sources over two units; the per-unit flags do not move the record.
        std::vector<uint8_t> r = CheckSelector(img, 26, 0, 3, 3, 200);
        // Records are numbered through all units, so source 2 is at 200 and source 5, from the
        // other unit, at 400.
        EXPECT_EQ(222, Get16(r, 202));
        EXPECT_EQ(108u, Get32(r, 4));  // +8 of the source, behind the flags from 293
        EXPECT_EQ(5, Get16(r, 400));
        if (fv == 292) at292 = r;
        if (fv == 303) {
            EXPECT_EQ(at292, r);
        }
        // An index takes the first source with that id.
        r = CheckSelector(img, 26, 5, 3, 1, 200);
        EXPECT_EQ(5, Get16(r, 0));
        DWORD count = 9;
        EXPECT_EQ(1168u, Answer(img, 26, 9, 3, &count));
        EXPECT_EQ(0u, count);
        if (fv >= 290) {
            EXPECT_EQ(132, Get16(CheckSelector(img, 26, 2, 6, 1, 20), 2));
        }
    }
    const std::vector<uint8_t> img =
        ImageBuilder(303).Section(26, TraySection(303, TwoUnits())).Build();
    // Each record of 8 bytes ties a source to its unit: source id at +0, unit id at +2 and flags
    // at +4. Record 1 is source 2 in unit 1, and record 2, at 16, is source 5 in unit 5.
    std::vector<uint8_t> flags = CheckSelector(img, 26, 0, 8, 3, 8);
    EXPECT_EQ(2, Get16(flags, 8));
    EXPECT_EQ(1, Get16(flags, 10));
    EXPECT_EQ(0xF1A6u, Get32(flags, 12));
    EXPECT_EQ(5, Get16(flags, 18));
    EXPECT_EQ(0x55u, Get32(flags, 20));
    EXPECT_EQ("BACK", GetText(CheckSelector(img, 26, 5, 7, 1, 72), 40, 32));
    EXPECT_EQ(4, Get16(CheckSelector(img, 26, 0, 5, 3, 16), 8));
    // Records are 36 bytes with the name at +4, so offset 40 is the name of the second source.
    EXPECT_EQ("PLAIN", GetText(CheckSelector(img, 26, 0, 4, 3, 36), 40, 32));
    DWORD count = 9;
    EXPECT_EQ(50u, Answer(ImageBuilder(292).Section(26, TraySection(292, TwoUnits())).Build(), 26,
                          0, 8, &count));
    EXPECT_EQ(0u, count);
}

TEST(OptionalTrays, UnitsWithoutSources) {
    std::vector<Unit> units = TwoUnits();
    for (Unit& u : units) u.sources.clear();
    const std::vector<uint8_t> img = ImageBuilder(303).Section(26, TraySection(303, units)).Build();
    DWORD size = 99, count = 9;
    // With no source in any unit the probe itself answers 1168 and sets the size to 0. This
    // differs from a paper id that matches nothing, where the probe still asks for one record.
    EXPECT_EQ(1168u, Query(img, 26, 0, 3, nullptr, &size, &count));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(0u, count);
    EXPECT_EQ(1168u, Answer(img, 26, 0, 3));
    // The unit records stay readable: two units without sources still give two records.
    CheckSelector(img, 26, 0, 2, 2, 32);
}

TEST(OptionalTrays, SourcePastTheUnit) {
    Bytes s = TraySection(303, TwoUnits());
    // The missing 10 bytes belong to the last source of the last unit. Selector 1, whose 4-byte
    // records come from the start of each unit, must refuse the image as well, and already on the
    // probe.
    s.v.resize(s.size() - 10);
    const std::vector<uint8_t> img = ImageBuilder(303).Section(26, s).Build();
    DWORD size = 0;
    for (DWORD sel : {1u, 2u, 3u, 8u})
        EXPECT_EQ(13u, Query(img, 26, 0, sel, nullptr, &size, nullptr)) << sel;
}

}  // namespace
}  // namespace mdlspec::test
