// The list cursor: where each id keeps its count and first entry, how long its
// entries are, and which ids hold blocks or nothing a cursor can open.
#include <gtest/gtest.h>

#include "mdlspec/tests/image_builder.h"

namespace mdlspec::test {
namespace {

// What one BeginInfoList call left behind. section is the offset the builder recorded for the id,
// so tests can write expected positions as section plus a distance.
struct Opened {
    DWORD result;
    InfoCursor cursor;
    uint32_t section;
};

// The selector goes into the cursor before the call because BeginInfoList takes it from there. The
// result is handed back unchecked, so refusals such as 13 and 50 can be tested through the same
// helper.
Opened Open(const std::vector<uint8_t>& img, const ImageBuilder& b, WORD id,
            uint16_t selector = 1) {
    Opened o{};
    o.cursor.selector = selector;
    o.result = BeginInfoList(AsImage(img), id, &o.cursor);
    o.section = b.OffsetOf(id);
    return o;
}

// One row of the layout table. countAt and firstAt are distances from the section start, and
// firstAt must be at least countAt + 4 because the test pads the gap between the count and the
// first entry.
struct ListCase {
    WORD id;
    uint16_t format;
    uint32_t countAt;
    uint32_t firstAt;
    Bytes entry;      // one entry; the list holds it twice
    uint64_t length;  // 0: the walk ends at the first entry
    uint16_t selector = 1;
};

// A u32 count followed by its values: Counted({1, 2}) gives 2, 1, 2 in 12 bytes, and Counted({})
// is a lone zero count of 4 bytes.
Bytes Counted(std::initializer_list<uint32_t> values) {
    Bytes b;
    b.u32(static_cast<uint32_t>(values.size()));
    for (uint32_t v : values) b.u32(v);
    return b;
}

// Joins the parts with no padding, so the length of an entry is the plain sum of its parts.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.v.insert(b.v.end(), p.v.begin(), p.v.end());
    return b;
}

std::vector<ListCase> ListCases() {
    // Two counted arrays with a plain word between them, 12 + 4 + 8 bytes. Neither array is empty,
    // so a walk that skips one gets a wrong length.
    const Bytes tailAXB = Cat({Counted({1, 2}), Bytes().u32(9), Counted({3})});  // 24 bytes
    // Rows that repeat an id show how its entry changes with the format: id 20 takes 88 + 24 = 112
    // bytes at 264, 152 at 265 with 40 more, and 156 at 267 with an empty counted array. Some rows
    // pin down which word is a count: id 43 with words 1, 3, 3 takes 16 + 3 * 4 = 28 bytes, while
    // 1, 0, 7 takes 16, so the second word counts and the third does not.
    return {
        {7, 303, 0, 4, Bytes().zeros(24), 24},
        {18, 303, 0, 4, Bytes().u32(1).u32(5).raw("abcd").zeros(1), 13},
        {20, 264, 0, 20, Cat({Bytes().zeros(88), tailAXB}), 112},
        {20, 265, 0, 20, Cat({Bytes().zeros(88), tailAXB, Bytes().zeros(40)}), 152},
        {20, 267, 0, 20, Cat({Bytes().zeros(88), tailAXB, Bytes().zeros(40), Counted({})}), 156},
        {20, 303, 0, 20,
         Cat({Bytes().zeros(88), tailAXB, Bytes().zeros(72), Bytes().u32(1).u32(5).u32(6),
              Counted({}), Bytes().zeros(12)}),
         212},
        {22, 265, 0, 8, Cat({Bytes().zeros(36), tailAXB, Bytes().zeros(40)}), 100},
        {22, 268, 0, 8, Cat({Bytes().zeros(36), tailAXB, Bytes().zeros(72)}), 132},
        {22, 303, 0, 8,
         Cat({Bytes().zeros(36), tailAXB, Bytes().zeros(72), Counted({1}), Bytes().zeros(12)}),
         152},
        {24, 290, 0, 8,
         Cat({Bytes().zeros(36), tailAXB, Bytes().zeros(40), Counted({}), Bytes().zeros(12)}), 116},
        {24, 303, 0, 8,
         Cat({Bytes().zeros(36), tailAXB, Bytes().zeros(40), Counted({}), Bytes().zeros(12),
              Bytes().zeros(64)}),
         180},
        {25, 266, 24, 28, Bytes().zeros(80), 0},
        {25, 267, 24, 28, Bytes().zeros(80), 80},
        {25, 272, 24, 28, Bytes().zeros(80), 80},
        {25, 273, 24, 28, Bytes().zeros(84), 84},
        {25, 298, 24, 28, Bytes().zeros(88), 88},
        {26, 270, 0, 4,
         Cat({Bytes().zeros(16), Counted({}), Bytes().u32(2), Bytes().zeros(36), tailAXB,
              Bytes().zeros(40), Bytes().zeros(36), tailAXB, Bytes().zeros(40)}),
         16 + 4 + 4 + 2 * 100},
        {26, 303, 0, 4,
         Cat({Bytes().zeros(32), Counted({4}), Bytes().u32(1), Bytes().zeros(40), tailAXB,
              Bytes().zeros(40), Counted({}), Bytes().zeros(12), Bytes().zeros(64)}),
         32 + 8 + 4 + 184},
        {27, 282, 0, 4, Cat({Bytes().zeros(16), Bytes().u32(2), Bytes().zeros(32)}), 52},
        {27, 283, 0, 4, Bytes().zeros(52), 0},
        {32, 303, 0, 4, Bytes().zeros(16), 16},
        {33, 303, 0, 4, Bytes().zeros(16), 16},
        {34, 282, 0, 8, Bytes().zeros(20), 20},
        {34, 283, 0, 8, Bytes().zeros(20), 0},
        {35, 303, 4, 8, Bytes().zeros(16), 16},
        {36, 303, 20, 24, Bytes().zeros(16), 16},
        {37, 303, 0, 4, Counted({20, 25, 27}), 16},
        {39, 287, 8, 12, Bytes().zeros(104), 104},
        {39, 288, 8, 12, Bytes().zeros(168), 168},
        {41, 303, 0, 12, Bytes().zeros(12), 12},
        {42, 261, 0, 8, Bytes().zeros(28), 28},
        {42, 262, 0, 8, Bytes().zeros(36), 36},
        {42, 269, 0, 8, Bytes().zeros(36), 36},
        {42, 270, 0, 8, Bytes().zeros(40), 40},
        {42, 271, 0, 8, Bytes().zeros(44), 44},
        {42, 275, 0, 8, Bytes().zeros(44), 44},
        {42, 276, 0, 8, Bytes().zeros(52), 52},
        {42, 282, 0, 8, Cat({Bytes().zeros(52), Counted({1}), Counted({}), Counted({2, 3})}), 76},
        {43, 303, 0, 4, Bytes().u32(1).u32(3).u32(3).u32(0).zeros(12), 28},
        {43, 303, 0, 4, Bytes().u32(1).u32(0).u32(7).u32(0), 16},
        {46, 303, 4, 8, Bytes().zeros(4), 4},
        {47, 268, 0, 8, Bytes().zeros(4), 4},
        {47, 269, 0, 8, Bytes().zeros(12), 12},
        {47, 274, 0, 8, Bytes().zeros(16), 16},
        {47, 279, 0, 8, Bytes().zeros(16), 16},
        {47, 299, 0, 8, Bytes().zeros(20), 20},
        {47, 300, 0, 12, Bytes().zeros(20), 20},
        {51, 281, 8, 12, Bytes().zeros(16), 16},
        {53, 275, 8, 12, Bytes().zeros(48), 48},
        {65, 301, 8, 12, Bytes().zeros(16).u32(2).u32(1).u32(3).raw("abc").u32(2).u32(0), 39},
        {69, 303, 0, 4, Bytes().zeros(264), 264},
        {70, 303, 0, 4, Bytes().zeros(8), 8},
        {71, 278, 8, 16, Bytes().zeros(12).u32(2).zeros(16), 32, 1},
        {76, 303, 0, 4, Bytes().zeros(8), 8},
        {80, 303, 0, 4, Bytes().zeros(4), 4},
        {94, 303, 0, 4, Bytes().zeros(4), 4},
        {95, 303, 0, 4, Bytes().u32(7).u32(3).zeros(12), 20},
    };
}

// Gives each row a count of 2 and two copies of its entry, then follows the cursor from the first
// copy to the second and off the end. The second copy is found only if the entry length is
// computed right.
TEST(Cursor, CountsFirstEntriesAndLengths) {
    for (const ListCase& c : ListCases()) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " format " << c.format);
        Bytes s;
        s.zeros(c.countAt).u32(2);
        // s.size() is countAt + 4 at this point. For id 20 this adds 20 - 4 = 16 zero bytes.
        s.zeros(c.firstAt - s.size());
        s.v.insert(s.v.end(), c.entry.v.begin(), c.entry.v.end());
        s.v.insert(s.v.end(), c.entry.v.begin(), c.entry.v.end());
        ImageBuilder b(c.format);
        b.Section(c.id, s);
        const std::vector<uint8_t> img = b.Build();
        Opened o = Open(img, b, c.id, c.selector);
        ASSERT_EQ(0u, o.result);
        ASSERT_TRUE(o.cursor.hasCurrent);
        EXPECT_EQ(o.section + c.firstAt, o.cursor.current);
        // remaining counts the entries after the current one, so a list of two starts at 1.
        EXPECT_EQ(1, o.cursor.remaining);
        EXPECT_EQ(c.id, o.cursor.infoId);
        EXPECT_EQ(o.section, o.cursor.section);
        // The format sits in the high half: 303 gives 0x012F0007.
        EXPECT_EQ(uint32_t(7) | uint32_t(c.format) << 16, o.cursor.versionStamp);
        // The walk check has to leave the cursor on the first entry, since the step below starts
        // from there.
        EXPECT_EQ(0u, ValidateListWalk(AsImage(img), o.cursor));

        Step s1 = NextInfoEntry(AsImage(img), &o.cursor);
        // The list says it has two entries, yet the walk stops early without an error, and
        // ValidateListWalk has accepted it too.
        if (c.length == 0) {
            EXPECT_EQ(Step::kEnd, s1);
            continue;
        }
        ASSERT_EQ(Step::kEntry, s1);
        EXPECT_EQ(o.section + c.firstAt + c.length, o.cursor.current);
        EXPECT_EQ(0, o.cursor.remaining);
        EXPECT_EQ(Step::kEnd, NextInfoEntry(AsImage(img), &o.cursor));
        EXPECT_FALSE(o.cursor.hasCurrent);

        // The same list cut one byte short runs past the image.
        std::vector<uint8_t> cut = img;
        cut.pop_back();
        // The total size stored in the image must shrink with the buffer, or the test would check
        // a size mismatch instead of a list that is too long.
        ImageBuilder::SetTotalSize(cut);
        Opened oc = Open(cut, b, c.id, c.selector);
        // Opening may already refuse the cut image, and then there is no cursor to walk.
        if (oc.result == 0) {
            EXPECT_EQ(13u, ValidateListWalk(AsImage(cut), oc.cursor));
        }
    }
}

// Each group is a count and that many ids, so the three take 12, 8 and 16 bytes. With a list count
// of 1 the other two groups still follow in the section but must not be reached: the count ends
// the walk, not the data.
TEST(Cursor, InstallableOptionGroupsStayInTheSection) {
    for (uint32_t count : {1u, 3u}) {
        SCOPED_TRACE(count);
        Bytes s;
        s.u32(count);
        s.u32(2).u32(25).u32(27);          // group 1
        s.u32(1).u32(34);                  // group 2
        s.u32(3).u32(35).u32(36).u32(26);  // group 3
        ImageBuilder b(303);
        b.Section(37, s);
        b.Section(40, Bytes().u32(1));  // data after the section
        const std::vector<uint8_t> img = b.Build();
        Opened o = Open(img, b, 37);
        ASSERT_EQ(0u, o.result);
        // BeginInfoList already stands on the first group, so counting starts at 1.
        int groups = 1;
        while (NextInfoEntry(AsImage(img), &o.cursor) == Step::kEntry) ++groups;
        EXPECT_EQ(static_cast<int>(count), groups);
    }
}

// Id 71 keeps two lists behind one 16-byte head, with the selector-1 count at +8 and the
// selector-2 count at +12. Where the second list starts depends on the entries of the first: 16 +
// 24 + 16 = 56.
TEST(Cursor, PriorCheckSubLists) {
    // Two selector-1 entries (one and zero pairs), then the selector-2 list.
    Bytes s;
    s.u32(0).u32(0).u32(2).u32(1);
    // The fourth word is the number of 8-byte pairs, so an entry takes 16 + 8 * pairs bytes.
    s.u32(0).u32(0).u32(0).u32(1).u32(7).u32(8);  // 24 bytes
    s.u32(0).u32(0).u32(0).u32(0);                // 16 bytes
    s.u32(0).u32(0).u32(0).u32(0);                // the selector-2 entry
    ImageBuilder b(303);
    b.Section(71, s);
    const std::vector<uint8_t> img = b.Build();
    Opened one = Open(img, b, 71, 1);
    ASSERT_EQ(0u, one.result);
    EXPECT_EQ(one.section + 16, one.cursor.current);
    Opened two = Open(img, b, 71, 2);
    ASSERT_EQ(0u, two.result);
    EXPECT_EQ(two.section + 56, two.cursor.current);
    EXPECT_EQ(0, two.cursor.remaining);
    // Other selectors are not an error: the call succeeds with no entry to read.
    for (uint16_t sel : {0, 3, 5}) {
        Opened other = Open(img, b, 71, sel);
        EXPECT_EQ(0u, other.result);
        EXPECT_FALSE(other.cursor.hasCurrent);
    }
    // One format below the 278 row of the table, the same bytes open with success but without a
    // list.
    ImageBuilder old(277);
    old.Section(71, s);
    const std::vector<uint8_t> oldImg = old.Build();
    Opened before = Open(oldImg, old, 71, 1);
    EXPECT_EQ(0u, before.result);
    EXPECT_FALSE(before.cursor.hasCurrent);
}

// Both groups get the same 4-byte section, so the id alone decides: a block id succeeds without a
// current entry, the others return 50.
TEST(Cursor, IdsWithoutLists) {
    ImageBuilder b(303);
    const WORD blocks[] = {21, 23, 75, 28, 29, 30, 31, 38, 40, 44, 45, 48, 49, 50, 52,
                           54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 66, 73, 74, 78};
    const WORD none[] = {8, 9, 12, 13, 19, 67, 68, 72, 77, 79, 96};
    for (WORD id : blocks) b.Section(id, Bytes().u32(5));
    for (WORD id : none) b.Section(id, Bytes().u32(5));
    const std::vector<uint8_t> img = b.Build();
    for (WORD id : blocks) {
        SCOPED_TRACE(id);
        Opened o = Open(img, b, id);
        EXPECT_EQ(0u, o.result);
        EXPECT_FALSE(o.cursor.hasCurrent);
    }
    for (WORD id : none) {
        SCOPED_TRACE(id);
        EXPECT_EQ(50u, Open(img, b, id).result);
    }
}

// Opens the same bytes one format before the list appears and at the format where it does. The
// result is 0 both times, so hasCurrent is what tells a caller whether there is a list.
TEST(Cursor, ListsThatAppearWithAFormat) {
    struct Case {
        WORD id;
        uint16_t first;
    };
    for (const Case& c : {Case{51, 281}, Case{53, 275}, Case{65, 301}}) {
        SCOPED_TRACE(c.id);
        Bytes s;
        // The third word, at +8, is the count of 1. The 48 zero bytes behind it are enough for one
        // entry of id 53.
        s.u32(1).u32(2).u32(1).zeros(48);
        ImageBuilder before(c.first - 1);
        before.Section(c.id, s);
        Opened o = Open(before.Build(), before, c.id);
        EXPECT_EQ(0u, o.result);
        EXPECT_FALSE(o.cursor.hasCurrent);
        ImageBuilder from(c.first);
        from.Section(c.id, s);
        std::vector<uint8_t> img = from.Build();
        Opened p = Open(img, from, c.id);
        EXPECT_EQ(0u, p.result);
        EXPECT_TRUE(p.cursor.hasCurrent);
        EXPECT_EQ(p.section + 12, p.cursor.current);
    }
}

// The count is taken as signed: 0xFFFFFFFF is -1 and is handled like 0. Four of these ids accept
// an empty list, while id 7 answers 50.
TEST(Cursor, EmptyListsThatAreValid) {
    struct Case {
        WORD id;
        uint32_t countAt;
    };
    for (const Case& c : {Case{25, 24}, Case{35, 4}, Case{36, 20}, Case{46, 4}, Case{7, 0}}) {
        for (uint32_t n : {0u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(testing::Message() << "id " << c.id << " count " << n);
            ImageBuilder b(303);
            b.Section(c.id, Bytes().zeros(c.countAt).u32(n).zeros(8));
            Opened o = Open(b.Build(), b, c.id);
            EXPECT_EQ(c.id == 7 ? 50u : 0u, o.result);
            EXPECT_FALSE(o.cursor.hasCurrent);
        }
    }
}

// BeginInfoList itself returns 13 here, so no cursor is given out whose count or first entry lies
// outside the image.
TEST(Cursor, CountOrFirstEntryPastTheImage) {
    // The count of id 25 lies at +24: a 20-byte section at the end cannot hold it.
    ImageBuilder b(303);
    b.Section(25, Bytes().zeros(20));
    EXPECT_EQ(13u, Open(b.Build(), b, 25).result);
    // Count there, but no byte of the first entry.
    ImageBuilder c(303);
    // 4 + 16 bytes end exactly at +20, where the first entry of id 20 would begin.
    c.Section(20, Bytes().u32(1).zeros(16));
    EXPECT_EQ(13u, Open(c.Build(), c, 20).result);
}

// The cursor claims to be in mid-list with three entries left, so kEnd can only come from the
// missing image. hasCurrent must be cleared, or a loop that tests it would go on reading.
TEST(Cursor, StepWithoutImageOrCursor) {
    InfoCursor c;
    c.hasCurrent = true;
    c.remaining = 3;
    EXPECT_EQ(Step::kEnd, NextInfoEntry(nullptr, &c));
    EXPECT_FALSE(c.hasCurrent);
    ImageBuilder b(303);
    const std::vector<uint8_t> img = b.Build();
    EXPECT_EQ(Step::kEnd, NextInfoEntry(AsImage(img), nullptr));
}

// Unlike a negative list count, a negative count inside an entry is bad data. Opening still
// succeeds; the error appears once the entry has to be measured. 32-bit arithmetic would hide it:
// 0x80000000 pairs of 8 bytes wrap to 0, and the entry of id 71 would pass for a plain 16 bytes.
TEST(Cursor, NegativeCountsInsideEntries) {
    struct Case {
        WORD id;
        uint16_t format;
        uint32_t countAt;
        uint32_t firstAt;
        Bytes entry;
        uint16_t selector;
    };
    const Case cases[] = {
        {27, 282, 0, 4, Bytes().zeros(16).u32(0xFFFFFFFF).zeros(16), 1},
        {71, 303, 8, 16, Bytes().zeros(12).u32(0x80000000).zeros(16), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Bytes s;
        // Two entries are announced though one is stored, so the step has a next entry to reach
        // and must measure the first.
        s.zeros(c.countAt).u32(2);
        s.zeros(c.firstAt - s.size());
        s.v.insert(s.v.end(), c.entry.v.begin(), c.entry.v.end());
        ImageBuilder b(c.format);
        b.Section(c.id, s);
        const std::vector<uint8_t> img = b.Build();
        Opened o = Open(img, b, c.id, c.selector);
        ASSERT_EQ(0u, o.result);
        EXPECT_EQ(13u, ValidateListWalk(AsImage(img), o.cursor));
        EXPECT_EQ(Step::kBadData, NextInfoEntry(AsImage(img), &o.cursor));
    }
}

}  // namespace
}  // namespace mdlspec::test
