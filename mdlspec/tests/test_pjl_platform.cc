// Device query, named settings, PJL items, prior checks, platform flags, id
// lists and constraint dependencies read from hand-assembled images.
#include <gtest/gtest.h>

#include <string>

#include "mdlspec/tests/image_builder.h"

namespace mdlspec::test {
namespace {

// ---- id 51 ----------------------------------------------------------------

TEST(DeviceQuery, BlockBeforeTheListFormat) {
    // Format 280 stores just the two head words, with no count or entries after them. Selector 2
    // returns both words.
    const std::vector<uint8_t> img =
        ImageBuilder(280).Section(51, Bytes().u32s({0x7000, 0x55})).Build();
    Fetched f = Fetch(img, 51, 3, 2);  // the index goes nowhere
    ASSERT_EQ(0u, f.result);
    EXPECT_EQ(8u, f.size);
    EXPECT_EQ(0x7000u, Get32(f.data, 0));
    EXPECT_EQ(0x55u, Get32(f.data, 4));
    // With this format there is no entry list to return, so selector 3 is refused with 50. That
    // differs from 1168, which is the answer when the list exists but the index finds nothing in
    // it.
    EXPECT_EQ(50u, Fetch(img, 51, 0, 3).result);
}

TEST(DeviceQuery, EntriesByPosition) {
    Bytes s;
    // The third word is the entry count and must match the entries appended below. Each stored
    // entry is 16 bytes: a 32-bit value followed by a 12-byte name field.
    s.u32s({0x7000, 0x55, 3});
    s.u32(1).field("LX-4500", 12);
    s.u32(0x10002).field("LX-C4500", 12);
    s.u32(3).raw("ABCDEFGHIJKL");  // fills its field: no NUL
    const std::vector<uint8_t> img = ImageBuilder(281).Section(51, s).Build();

    Fetched word = Fetch(img, 51, 0, 1);
    ASSERT_EQ(0u, word.result);
    // The selector decides how much of the head is returned: 1 gives the first word alone, 2 gives
    // both.
    EXPECT_EQ(4u, word.size);
    EXPECT_EQ(0x7000u, Get32(word.data, 0));
    Fetched words = Fetch(img, 51, 0, 2);
    ASSERT_EQ(0u, words.result);
    EXPECT_EQ(0x55u, Get32(words.data, 4));

    Fetched all = Fetch(img, 51, 0, 3);
    ASSERT_EQ(0u, all.result);
    // A returned record is 24 bytes, wider than the stored 16: the value at 0, a zero word at 4
    // and the name at 8 in a 16-byte field. Three entries give 3 * 24 = 72. The wider field leaves
    // room for a terminator even after a full 12-character name.
    EXPECT_EQ(72u, all.size);
    EXPECT_EQ(3u, all.count);
    EXPECT_EQ("LX-4500", GetText(all.data, 8, 16));
    // The name stays inside its 12 stored bytes.
    EXPECT_EQ("ABCDEFGHIJKL", GetText(all.data, 48 + 8, 16));
    // The index is the 1-based position: the second entry, whatever its value.
    Fetched second = Fetch(img, 51, 2, 3);
    ASSERT_EQ(0u, second.result);
    EXPECT_EQ(24u, second.size);
    // The value comes back with its full 32 bits, unlike the named settings below, which are
    // narrowed to 16.
    EXPECT_EQ(0x10002u, Get32(second.data, 0));
    EXPECT_EQ(0u, Get32(second.data, 4));
    EXPECT_EQ("LX-C4500", GetText(second.data, 8, 16));
    // Position 4 is one past the three entries, so the list is there but the lookup fails.
    EXPECT_EQ(1168u, Fetch(img, 51, 4, 3).result);
}

// ---- id 53 ----------------------------------------------------------------

TEST(NamedSetting, BlockThenList) {
    // Format 274 has the two head words and no list. The second word is stored as 0x10002 and
    // returned as a 16-bit 2, so the record is 4 + 2 bytes plus 2 more to make 8.
    Fetched old =
        Fetch(ImageBuilder(274).Section(53, Bytes().u32s({9, 0x10002})).Build(), 53, 0, 1);
    ASSERT_EQ(0u, old.result);
    EXPECT_EQ(8u, old.size);
    EXPECT_EQ(9u, Get32(old.data, 0));
    EXPECT_EQ(2, Get16(old.data, 4));
    EXPECT_EQ(50u,
              Fetch(ImageBuilder(274).Section(53, Bytes().u32s({9, 2})).Build(), 53, 0, 2).result);

    Bytes s;
    // From format 275 a count follows the two head words. Each stored entry takes 48 bytes: four
    // 32-bit words and a 32-byte text field.
    s.u32s({9, 0x10002, 2});
    s.u32s({1, 5301, 0x10003, 4}).field("Standard", 32);
    s.u32s({2, 5302, 0, 0}).raw(std::string(32, 'H'));
    const std::vector<uint8_t> img = ImageBuilder(275).Section(53, s).Build();
    Fetched head = Fetch(img, 53, 0, 1);
    ASSERT_EQ(0u, head.result);
    EXPECT_EQ(9u, Get32(head.data, 0));
    EXPECT_EQ(2, Get16(head.data, 4));
    // This catches a head copied as a full 32-bit word: the upper half of 0x10002 would then show
    // up here as 1.
    EXPECT_EQ(0, Get16(head.data, 6));
    Fetched one = Fetch(img, 53, 1, 2);
    ASSERT_EQ(0u, one.result);
    // The four stored words shrink to 16 bits each, so a record is 4 * 2 + 32 = 40 bytes. The
    // stored 0x10003 therefore reads back as 3 at offset 4.
    EXPECT_EQ(40u, one.size);
    EXPECT_EQ(1, Get16(one.data, 0));
    EXPECT_EQ(5301, Get16(one.data, 2));
    EXPECT_EQ(3, Get16(one.data, 4));
    EXPECT_EQ(4, Get16(one.data, 6));
    EXPECT_EQ("Standard", GetText(one.data, 8, 32));
    Fetched cut = Fetch(img, 53, 2, 2);
    ASSERT_EQ(0u, cut.result);
    // The stored text fills its 32 bytes and the returned field is also 32 bytes, so the last
    // character gives way to the terminator. The 12-byte device names avoid this because their
    // returned field is larger.
    EXPECT_EQ(std::string(31, 'H'), GetText(cut.data, 8, 32));
}

// ---- id 65 ----------------------------------------------------------------

struct PjlText {
    // The key is stored in front of each text and is returned beside it. It is separate from the
    // id of the item that holds the text.
    uint32_t key;
    std::string text;
};

// Appends one item to the section in place and returns the same buffer. It does not touch the item
// count in the section head, so a caller must write a count that matches its number of calls.
Bytes& PjlItem(Bytes& b, uint32_t id, uint32_t flags, uint32_t maxLength,
               const std::vector<PjlText>& texts) {
    // An item starts with five words: id, flags, maximum length, a zero word and the number of
    // texts. The texts follow directly, so items vary in length and the next one is found by
    // walking over the texts of the one before.
    b.u32s({id, flags, maxLength, 0, static_cast<uint32_t>(texts.size())});
    for (const PjlText& t : texts) {
        // The length excludes a terminator, so an empty text is stored as a key and a zero length.
        b.u32(t.key).u32(static_cast<uint32_t>(t.text.size())).raw(t.text);
    }
    return b;
}

// A header of the usual lines and a trailer item 501.
std::vector<uint8_t> PjlImage() {
    Bytes s;
    // The 7 is the item count and must equal the number of PjlItem calls below. Several tests also
    // depend on the order of the items and on their eight texts in total, so adding an item or
    // text here changes the sizes and offsets they expect.
    s.u32s({kPjlFlagCrLf, 0x3, 7});
    PjlItem(s, 3, 0, 0, {{0, "JOB"}});
    PjlItem(s, 12, 0x1, 80, {{0, "SET JOBNAME=\"%s\""}});
    PjlItem(s, 13, 0x1, 32, {{0, "SET USERNAME=\"%s\""}});
    PjlItem(s, 11, 0, 0, {{0, "SET JOBTIME=\"%04d/%02d/%02d %02d:%02d:%02d\""}});
    // Three texts under one item, the last of them empty, followed by an item with none. Together
    // they separate a text of length 0, which still yields a record, from a missing text, which
    // yields nothing.
    PjlItem(s, 30, 0, 0, {{0, "SET DUPLEX=OFF"}, {1, "SET DUPLEX=ON"}, {2, ""}});
    PjlItem(s, 40, 0, 0, {});
    PjlItem(s, 501, 0x1, 80, {{0, "EOJ NAME=\"%s\""}});
    return ImageBuilder(301).Section(65, s).Build();
}

TEST(PjlItems, BlockBeforeFormat301) {
    const std::vector<uint8_t> img =
        ImageBuilder(300).Section(65, Bytes().u32s({kPjlFlagCrLf, 0x3})).Build();
    Fetched flags = Fetch(img, 65, 0, 1);
    ASSERT_EQ(0u, flags.result);
    EXPECT_EQ(4u, flags.size);
    EXPECT_EQ(kPjlFlagCrLf, Get32(flags.data, 0));
    Fetched both = Fetch(img, 65, 0, 2);
    ASSERT_EQ(0u, both.result);
    EXPECT_EQ(3u, Get32(both.data, 4));
    // Both list selectors, 3 for items and 4 for texts, need the list that format 301 adds after
    // the two flag words.
    EXPECT_EQ(50u, Fetch(img, 65, 0, 3).result);
    EXPECT_EQ(50u, Fetch(img, 65, 0, 4).result);
}

TEST(PjlItems, ItemsInOrder) {
    const std::vector<uint8_t> img = PjlImage();
    Fetched flags = Fetch(img, 65, 0, 2);
    ASSERT_EQ(0u, flags.result);
    EXPECT_EQ(8u, flags.size);
    EXPECT_EQ(kPjlFlagCrLf, Get32(flags.data, 0));
    EXPECT_EQ(3u, Get32(flags.data, 4));

    Fetched items = Fetch(img, 65, 0, 3);
    ASSERT_EQ(0u, items.result);
    // Selector 3 gives one 16-byte record for each item and leaves the texts out, so item 40 is
    // counted here although it has none.
    EXPECT_EQ(7u * 16, items.size);
    // The ids are deliberately out of numeric order (11 comes after 13), so a result sorted by id
    // would fail.
    const uint32_t ids[] = {3, 12, 13, 11, 30, 40, 501};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(ids[i], Get32(items.data, 16 * i)) << i;
    // Record 1 is item 12, starting at byte 16: its flags are at +4 and its maximum length at +8.
    EXPECT_EQ(1u, Get32(items.data, 16 + 4));
    EXPECT_EQ(80u, Get32(items.data, 16 + 8));
    // Here the index is an item id, not a position as in the device query: it finds id 501 in a
    // list of seven and returns that single record.
    Fetched trailer = Fetch(img, 65, kPjlTrailerItem, 3);
    ASSERT_EQ(0u, trailer.result);
    EXPECT_EQ(16u, trailer.size);
    EXPECT_EQ(501u, Get32(trailer.data, 0));
}

TEST(PjlItems, FormatTexts) {
    const std::vector<uint8_t> img = PjlImage();
    Fetched all = Fetch(img, 65, 0, 4);
    ASSERT_EQ(0u, all.result);
    // A text record is 64 bytes: the item id at 0, the text key at 4 and the text at 8 in a
    // 56-byte field. The items contribute 1 + 1 + 1 + 1 + 3 + 0 + 1 = 8 records.
    ASSERT_EQ(8u * 64, all.size);  // texts of every item, item 40 has none
    EXPECT_EQ(8u, all.count);
    EXPECT_EQ(3u, Get32(all.data, 0));
    EXPECT_EQ("JOB", GetText(all.data, 8, 56));
    EXPECT_EQ("SET JOBTIME=\"%04d/%02d/%02d %02d:%02d:%02d\"", GetText(all.data, 3 * 64 + 8, 56));
    // The four items before id 30 have one text each and take records 0 to 3, so the three texts
    // of id 30 are records 4 to 6. Record 5 is its second text, with key 1.
    EXPECT_EQ(30u, Get32(all.data, 5 * 64));
    EXPECT_EQ(1u, Get32(all.data, 5 * 64 + 4));
    EXPECT_EQ("SET DUPLEX=ON", GetText(all.data, 5 * 64 + 8, 56));
    EXPECT_EQ("", GetText(all.data, 6 * 64 + 8, 56));  // stored length 0
    EXPECT_EQ(501u, Get32(all.data, 7 * 64));

    // With an index: the texts of the first item of that id.
    Fetched duplex = Fetch(img, 65, 30, 4);
    ASSERT_EQ(0u, duplex.result);
    EXPECT_EQ(3u * 64, duplex.size);
    EXPECT_EQ(3u, duplex.count);
    EXPECT_EQ(2u, Get32(duplex.data, 128 + 4));
    Fetched trailer = Fetch(img, 65, kPjlTrailerItem, 4);
    ASSERT_EQ(0u, trailer.result);
    EXPECT_EQ("EOJ NAME=\"%s\"", GetText(trailer.data, 8, 56));
    // An item without texts, or no item at all: size 0, and 1168 on the fetch.
    for (WORD index : {40, 41}) {
        SCOPED_TRACE(index);
        // The size and count start with values that cannot be right answers, so a call that leaves
        // them alone is noticed.
        DWORD size = 99, count = 9;
        // The size probe succeeds with 0 bytes even though nothing matches. A caller cannot take a
        // successful probe as proof that there is something to fetch.
        EXPECT_EQ(0u, Query(img, 65, index, 4, nullptr, &size, &count));
        EXPECT_EQ(0u, size);
        uint8_t buf[64];
        size = sizeof buf;
        EXPECT_EQ(1168u, Query(img, 65, index, 4, buf, &size, &count));
        EXPECT_EQ(0u, count);
    }
}

TEST(PjlItems, TextsEdgeCases) {
    // Items without any text: 1168 also with index 0.
    Bytes none;
    // The head announces two items, both with a text count of zero, so the list is present while
    // the set of texts is empty.
    none.u32s({0, 0, 2});
    PjlItem(none, 3, 0, 0, {});
    PjlItem(none, 4, 0, 0, {});
    const std::vector<uint8_t> noTexts = ImageBuilder(301).Section(65, none).Build();
    DWORD size = 0, count = 9;
    EXPECT_EQ(0u, Query(noTexts, 65, 0, 4, nullptr, &size, &count));
    EXPECT_EQ(0u, size);
    uint8_t one[64];
    size = sizeof one;
    EXPECT_EQ(1168u, Query(noTexts, 65, 0, 4, one, &size, &count));

    // An index walks on past an item of that id without texts to one with texts;
    // a text longer than the record holds is cut at 55 characters.
    Bytes s;
    s.u32s({0, 0, 3});
    // The id 0x10007 has 7 as its low word. The third item also has id 7 and a text, and it must
    // stay out of the result because the walk ends at the first item that supplies texts.
    PjlItem(s, 0x10007, 0, 0, {});
    PjlItem(s, 7, 0, 0, {{5, std::string(70, 'x')}});
    PjlItem(s, 7, 0, 0, {{6, "second"}});
    const std::vector<uint8_t> img = ImageBuilder(301).Section(65, s).Build();
    Fetched f = Fetch(img, 65, 7, 4);
    ASSERT_EQ(0u, f.result);
    // One record of 64 bytes. If the texts of both later items were gathered, this would be 128.
    EXPECT_EQ(64u, f.size);
    EXPECT_EQ(7u, Get32(f.data, 0));
    EXPECT_EQ(5u, Get32(f.data, 4));
    // The 56-byte field holds 55 characters and the terminator, so 15 of the 70 stored characters
    // are dropped.
    EXPECT_EQ(std::string(55, 'x'), GetText(f.data, 8, 56));

    // A short buffer gets 122 and the size, and nothing is written into it.
    std::vector<uint8_t> buf(100, 0xEE);
    size = 100;
    count = 9;
    EXPECT_EQ(122u, Query(img, 65, 0, 4, buf.data(), &size, &count));
    EXPECT_EQ(128u, size);
    EXPECT_EQ(0u, count);
    EXPECT_EQ(std::vector<uint8_t>(100, 0xEE), buf);
}

// ---- id 71 ----------------------------------------------------------------

struct Request {
    // One entry of a prior check list. The pairs may be empty, which the tests use to tell an
    // entry without pairs from an id that is not there.
    uint32_t id;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
};

Bytes PriorCheckSection(const std::vector<Request>& first, const std::vector<Request>& second) {
    Bytes b;
    // Both counts stand in the head, ahead of both lists. The second list has no stored offset, so
    // it is reached by walking every entry of the first.
    b.u32s({0x5000, 3, static_cast<uint32_t>(first.size()), static_cast<uint32_t>(second.size())});
    for (const auto* list : {&first, &second}) {
        for (const Request& r : *list) {
            // The second and third words are derived from the id, so an expected value shows which
            // entry and which word it came from: 0x205 is the third word of entry 5.
            b.u32s({r.id, 0x100 + r.id, 0x200 + r.id, static_cast<uint32_t>(r.pairs.size())});
            for (const auto& [k, v] : r.pairs) b.u32s({k, v});
        }
    }
    return b;
}

std::vector<uint8_t> PriorCheckImage() {
    // The first list holds 2 + 0 + 2 = 4 pairs and the second 1 + 2 = 3. Keys and values above 16
    // bits are included to show which of them are narrowed.
    return ImageBuilder(278)
        .Section(71, PriorCheckSection(
                         {{1, {{1, 2}, {2, 1}}}, {9, {}}, {5, {{1, 3}, {0x10002, 0x10001}}}},
                         {{7, {{3, 30}}}, {4, {{4, 40}, {3, 31}}}}))
        .Build();
}

TEST(PriorCheck, FormatsAndHead) {
    const std::vector<uint8_t> img = PriorCheckImage();
    std::vector<uint8_t> older = img;
    // Overwrites the format number in the finished image, low byte first: 277 is 0x115, stored as
    // 0x15 0x01. The section data stays identical, so the refusals below come from the format
    // number alone.
    older[22] = 277 & 0xFF;
    older[23] = 277 >> 8;
    for (DWORD sel = 1; sel <= 5; ++sel) {
        SCOPED_TRACE(sel);
        DWORD size = 0, count = 9;
        EXPECT_EQ(50u, Query(older, 71, 0, sel, nullptr, &size, &count));
        EXPECT_EQ(0u, count);
    }
    Fetched head = Fetch(img, 71, 0, 1);
    ASSERT_EQ(0u, head.result);
    EXPECT_EQ(8u, head.size);
    EXPECT_EQ(0x5000u, Get32(head.data, 0));
    EXPECT_EQ(3u, Get32(head.data, 4));
    // The last value has 2 in its low word. It must be refused too, which shows that the selector
    // is compared with all its 32 bits and not cut down to the valid 2.
    for (DWORD sel : {0u, 6u, 0x10002u}) {
        DWORD size = 0, count = 9;
        EXPECT_EQ(50u, Query(img, 71, 0, sel, nullptr, &size, &count)) << sel;
    }
    // The head does not need a first list.
    const std::vector<uint8_t> onlySecond =
        ImageBuilder(278).Section(71, PriorCheckSection({}, {{7, {{3, 30}}}})).Build();
    EXPECT_EQ(0u, Fetch(onlySecond, 71, 0, 1).result);
    // A list with a count of zero is answered with 50, as if the selector were not supported,
    // rather than with 1168. The second list can still be read.
    EXPECT_EQ(50u, Fetch(onlySecond, 71, 0, 2).result);
    Fetched second = Fetch(onlySecond, 71, 0, 4);
    ASSERT_EQ(0u, second.result);
    EXPECT_EQ(16u, second.size);
}

TEST(PriorCheck, PairsOfEachList) {
    const std::vector<uint8_t> img = PriorCheckImage();
    Fetched first = Fetch(img, 71, 0, 2);
    ASSERT_EQ(0u, first.result);
    ASSERT_EQ(4u * 16, first.size);
    EXPECT_EQ(4u, first.count);
    // entry id, pair key (flags), present, pair value (code), entry +8
    const uint32_t want[4][5] = {{1, 1, 1, 2, 0x201},
                                 {1, 2, 1, 1, 0x201},
                                 {5, 1, 1, 3, 0x205},
                                 {5, 0x10002, 1, 0x0001, 0x205}};
    // The fourth row shows the two widths: key 0x10002 comes back whole in a 32-bit field, while
    // value 0x10001 is narrowed to 1. The zero checks at +2 and +14 cover the gaps in the 16-byte
    // record.
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(want[i][0], Get16(first.data, 16 * i));
        EXPECT_EQ(0, Get16(first.data, 16 * i + 2));
        EXPECT_EQ(want[i][1], Get32(first.data, 16 * i + 4));
        EXPECT_EQ(want[i][2], Get16(first.data, 16 * i + 8));
        EXPECT_EQ(want[i][3], Get16(first.data, 16 * i + 10));
        EXPECT_EQ(want[i][4], Get16(first.data, 16 * i + 12));
        EXPECT_EQ(0, Get16(first.data, 16 * i + 14));
    }
    // The index selects an entry by its id and gives its first pair; the
    // first match ends the walk.
    Fetched byKey = Fetch(img, 71, 4, 4);
    ASSERT_EQ(0u, byKey.result);
    EXPECT_EQ(16u, byKey.size);
    EXPECT_EQ(1u, byKey.count);
    EXPECT_EQ(4, Get16(byKey.data, 0));
    EXPECT_EQ(4u, Get32(byKey.data, 4));
    EXPECT_EQ(1, Get16(byKey.data, 8));
    EXPECT_EQ(40, Get16(byKey.data, 10));
    // Without a match, or an entry without pairs: the size is still one
    // record, the fetch 1168.
    for (WORD index : {8, 9}) {
        SCOPED_TRACE(index);
        // Id 8 is not in the first list, and id 9 is there without pairs. Unlike the PJL texts,
        // where such a probe reports 0 bytes, this one reports a full 16-byte record before the
        // fetch fails.
        Fetched none = Fetch(img, 71, index, 2);
        EXPECT_EQ(0u, none.probeResult);
        EXPECT_EQ(16u, none.size);
        EXPECT_EQ(1168u, none.result);
        EXPECT_EQ(0u, none.count);
    }
    Fetched second = Fetch(img, 71, 0, 4);
    ASSERT_EQ(0u, second.result);
    EXPECT_EQ(3u * 16, second.size);
    // Byte 32 starts the third record, which is the second pair of entry 4: key 3, value 31.
    EXPECT_EQ(3u, Get32(second.data, 32 + 4));
    EXPECT_EQ(31, Get16(second.data, 32 + 10));
}

TEST(PriorCheck, EntriesOfEachList) {
    std::vector<std::pair<uint32_t, uint32_t>> many;
    // Seventy pairs exceed the capacity of both record types, 64 keys for the first list and 8 for
    // the second. The keys run from 1, so the last key kept equals the capacity.
    for (uint32_t i = 1; i <= 70; ++i) many.push_back({i, 0});
    const std::vector<uint8_t> img =
        ImageBuilder(303)
            .Section(71, PriorCheckSection({{1, {{4, 0}}}, {2, many}}, {{3, many}, {4, {{9, 0}}}}))
            .Build();
    Fetched first = Fetch(img, 71, 2, 3);
    ASSERT_EQ(0u, first.result);
    // Four 16-bit words and 64 key slots of 16 bits: 8 + 64 * 2 = 136. The fourth word is the
    // number of keys kept, so it reads 64 and not the stored 70. Pair values are not part of this
    // record.
    ASSERT_EQ(136u, first.size);
    EXPECT_EQ(2, Get16(first.data, 0));
    EXPECT_EQ(0x102, Get16(first.data, 2));
    EXPECT_EQ(0x202, Get16(first.data, 4));
    EXPECT_EQ(64, Get16(first.data, 6));
    EXPECT_EQ(1, Get16(first.data, 8));
    EXPECT_EQ(64, Get16(first.data, 8 + 2 * 63));
    Fetched all = Fetch(img, 71, 0, 3);
    ASSERT_EQ(0u, all.result);
    EXPECT_EQ(2u * 136, all.size);
    EXPECT_EQ(1, Get16(all.data, 6));
    EXPECT_EQ(4, Get16(all.data, 8));

    Fetched second = Fetch(img, 71, 0, 5);
    ASSERT_EQ(0u, second.result);
    // The second list uses a shorter record with 8 key slots: 8 + 8 * 2 = 24 bytes. The keys past
    // the eighth are dropped without an error.
    ASSERT_EQ(2u * 24, second.size);
    EXPECT_EQ(3, Get16(second.data, 0));
    EXPECT_EQ(8, Get16(second.data, 6));
    EXPECT_EQ(8, Get16(second.data, 8 + 2 * 7));
    EXPECT_EQ(4, Get16(second.data, 24));
    EXPECT_EQ(1, Get16(second.data, 24 + 6));
    EXPECT_EQ(9, Get16(second.data, 24 + 8));
    // Id 1 exists in the first list alone, so a search of the second must not find it.
    EXPECT_EQ(1168u, Fetch(img, 71, 1, 5).result);
}

// ---- id 76 and ids 80 to 94 -----------------------------------------------

TEST(PlatformFlags, SizedForEveryEntry) {
    // A count of 2, then two entries of two words each: (3, 0x20) and (0x10010, 0x18). The second
    // key does not fit a 16-bit index, so it is found by its low word.
    const std::vector<uint8_t> img =
        ImageBuilder().Section(76, Bytes().u32s({2, 3, 0x20, 0x10010, 0x18})).Build();
    Fetched x64 = Fetch(img, 76, kPlatformKeyX64, 1);
    ASSERT_EQ(0u, x64.result);
    // The size is 2 * 8 bytes although one record matches, so the count, not the size, tells a
    // caller how many records are valid.
    EXPECT_EQ(16u, x64.size);
    EXPECT_EQ(1u, x64.count);
    EXPECT_EQ(0x10010u, Get32(x64.data, 0));  // both words as stored
    EXPECT_EQ(0x18u, Get32(x64.data, 4));
    EXPECT_EQ(0u, Get32(x64.data, 8));
    Fetched all = Fetch(img, 76, 0, 1);
    ASSERT_EQ(0u, all.result);
    EXPECT_EQ(2u, all.count);
    EXPECT_EQ(3u, Get32(all.data, 0));
    EXPECT_EQ(0x20u, Get32(all.data, 4));
    Fetched none = Fetch(img, 76, 4, 1);
    EXPECT_EQ(16u, none.size);
    EXPECT_EQ(1168u, none.result);
    // Fifteen bytes would hold the single 8-byte match, but the buffer is measured against the
    // room for both entries and is refused.
    DWORD size = 15, count = 9;
    uint8_t buf[16];
    EXPECT_EQ(122u, Query(img, 76, kPlatformKeyX86, 1, buf, &size, &count));
    EXPECT_EQ(16u, size);
}

TEST(IdLists, EveryListId) {
    ImageBuilder b;
    // Each list contains its own section id and 300 plus that id, so a lookup that reads the wrong
    // section gives values that do not fit. The added 0x10000 must vanish when entries are
    // narrowed to 16 bits: for id 80, 0x1017C becomes 380.
    for (WORD id = 80; id <= 94; ++id)
        b.Section(id, Bytes().u32s({3, id, 0x10000u + 300u + id, 7}));
    const std::vector<uint8_t> img = b.Build();
    for (WORD id = 80; id <= 94; ++id) {
        SCOPED_TRACE(id);
        Fetched all = Fetch(img, id, 0, 1);
        ASSERT_EQ(0u, all.result);
        EXPECT_EQ(6u, all.size);
        EXPECT_EQ(3u, all.count);
        EXPECT_EQ(id, Get16(all.data, 0));
        EXPECT_EQ(300 + id, Get16(all.data, 2));
        // One entry by value; the size still covers every entry.
        Fetched one = Fetch(img, id, static_cast<WORD>(300 + id), 1);
        ASSERT_EQ(0u, one.result);
        EXPECT_EQ(6u, one.size);
        EXPECT_EQ(1u, one.count);
        EXPECT_EQ(300 + id, Get16(one.data, 0));
        // The match is moved to the front, and the slot after it reads as zero.
        EXPECT_EQ(0, Get16(one.data, 2));
        EXPECT_EQ(1168u, Fetch(img, id, 8, 1).result);
        EXPECT_EQ(50u, Fetch(img, id, 0, 2).result);
    }
    // A list with no entries is reported as 50 even for index 0, not as a successful empty result.
    EXPECT_EQ(50u, Fetch(ImageBuilder().Section(80, Bytes().u32(0)).Build(), 80, 0, 1).result);
}

// ---- id 95 ----------------------------------------------------------------

std::vector<uint8_t> DependencyImage(
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& entries) {
    Bytes s;
    // The section is an entry count followed by entries of a key, a value count and the values.
    // Entries vary in length, so a wrong value count would misplace every entry after it.
    s.u32(static_cast<uint32_t>(entries.size()));
    for (const auto& [key, values] : entries) {
        s.u32(key).u32(static_cast<uint32_t>(values.size()));
        for (uint32_t v : values) s.u32(v);
    }
    return ImageBuilder().Section(95, s).Build();
}

TEST(ConstraintDependencies, Pairs) {
    const std::vector<uint8_t> img =
        DependencyImage({{10, {11, 12}}, {20, {}}, {20, {21}}, {30, {31, 0x10032, 33}}});
    Fetched all = Fetch(img, 95, 0, 1);
    ASSERT_EQ(0u, all.result);
    // Each value becomes one 4-byte pair with its key repeated: 2 + 0 + 1 + 3 = 6 pairs. The empty
    // entry for key 20 adds nothing, and 0x10032 is narrowed to 0x32.
    ASSERT_EQ(6u * 4, all.size);
    EXPECT_EQ(6u, all.count);
    const uint16_t want[6][2] = {{10, 11}, {10, 12}, {20, 21}, {30, 31}, {30, 0x32}, {30, 33}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(want[i][0], Get16(all.data, 4 * i)) << i;
        EXPECT_EQ(want[i][1], Get16(all.data, 4 * i + 2)) << i;
    }
    // A key: the first entry of that key with values.
    Fetched twenty = Fetch(img, 95, 20, 1);
    ASSERT_EQ(0u, twenty.result);
    EXPECT_EQ(4u, twenty.size);
    EXPECT_EQ(21, Get16(twenty.data, 2));
    DWORD size = 99, count = 9;
    // As with the PJL texts, a probe for a key that is not there succeeds with size 0, and the
    // missing key is reported by the fetch.
    EXPECT_EQ(0u, Query(img, 95, 40, 1, nullptr, &size, &count));
    EXPECT_EQ(0u, size);
    uint8_t rec[4];
    size = sizeof rec;
    EXPECT_EQ(1168u, Query(img, 95, 40, 1, rec, &size, &count));
    EXPECT_EQ(0u, count);
    // Short buffer; other selectors.
    std::vector<uint8_t> buf(23, 0xEE);
    // One byte less than the 6 * 4 = 24 that are needed. Five whole pairs would fit, yet none is
    // written.
    size = 23;
    EXPECT_EQ(122u, Query(img, 95, 0, 1, buf.data(), &size, &count));
    EXPECT_EQ(24u, size);
    EXPECT_EQ(std::vector<uint8_t>(23, 0xEE), buf);
    EXPECT_EQ(50u, Query(img, 95, 0, 2, nullptr, &size, &count));
    EXPECT_EQ(0u, count);
}

TEST(ConstraintDependencies, NoValuesAtAll) {
    const std::vector<uint8_t> img = DependencyImage({{10, {}}, {20, {}}});
    uint8_t buf[8];
    DWORD size = sizeof buf, count = 9;
    // With index 0 a list without values is a successful fetch of nothing, even with a buffer
    // given. PJL texts answer the same situation with 1168, so the two must not share one rule for
    // empty results.
    EXPECT_EQ(0u, Query(img, 95, 0, 1, buf, &size, &count));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(0u, count);
    size = sizeof buf;
    EXPECT_EQ(1168u, Query(img, 95, 10, 1, buf, &size, &count));
}

// ---- bad data ---------------------------------------------------------------

TEST(JobTables, DataPastTheImage) {
    struct Case {
        // Each case names the format, section and selector that lead to the damaged field, and the
        // label identifies it when an assertion fails.
        const char* label;
        uint16_t format;
        WORD id;
        DWORD selector;
        Bytes section;
    };
    // Some counts are chosen to overflow 32-bit size arithmetic: 0x40000000 ids of 4 bytes, or
    // 0x20000000 text headers of 8, both multiply to 0. Others fall just short, such as 40 bytes
    // for a 48-byte entry. Two cases damage data the selector does not return: a text length when
    // items are asked for, and the first list's pairs when the second is asked for. Both must
    // still fail, because the walk passes over them.
    const Case cases[] = {
        {"device query count", 281, 51, 3, Bytes().u32s({0, 0, 2}).zeros(16)},
        {"named setting entry", 275, 53, 2, Bytes().u32s({0, 0, 1}).zeros(40)},
        {"pjl text count", 301, 65, 4, Bytes().u32s({0, 0, 1, 3, 0, 0, 0, 0x20000000})},
        {"pjl text length", 301, 65, 3, Bytes().u32s({0, 0, 1, 3, 0, 0, 0, 1, 0, 0xFFFFFFF0})},
        {"pjl block", 300, 65, 2, Bytes().u32(0)},
        {"prior check pairs", 278, 71, 2, Bytes().u32s({0, 0, 1, 0, 1, 0, 0, 0x10000000})},
        {"prior check negative pairs", 278, 71, 3, Bytes().u32s({0, 0, 1, 0, 1, 0, 0, 0xFFFFFFFF})},
        {"prior check second list", 278, 71, 5, Bytes().u32s({0, 0, 1, 1, 1, 0, 0, 5})},
        {"platform flags", 303, 76, 1, Bytes().u32s({3, 3, 0, 16, 0})},
        {"id list", 303, 85, 1, Bytes().u32s({0x40000000, 1})},
        {"dependency values", 303, 95, 1, Bytes().u32s({1, 10, 0x3FFFFFFF, 11})},
        {"dependency count", 303, 95, 1, Bytes().u32s({2, 10, 1, 11})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<uint8_t> img = ImageBuilder(c.format).Section(c.id, c.section).Build();
        DWORD size = 0, count = 9;
        // The probe must already report 13, so a caller does not get a size computed from a
        // damaged count.
        EXPECT_EQ(13u, Query(img, c.id, 0, c.selector, nullptr, &size, &count));
        std::vector<uint8_t> buf(1 << 12, 0xEE);
        size = static_cast<DWORD>(buf.size());
        EXPECT_EQ(13u, Query(img, c.id, 0, c.selector, buf.data(), &size, &count));
        // The buffer is large enough that a refusal for lack of room cannot hide the error, and
        // its first byte shows that no record was started before the damage was found.
        EXPECT_EQ(0xEE, buf[0]);
    }
}

}  // namespace
}  // namespace mdlspec::test
