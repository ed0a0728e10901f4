// Plain and counted texts, id 14's second text, and the size answers of the
// text path.
#include <gtest/gtest.h>

#include "mdlspec/tests/image_builder.h"

namespace mdlspec::test {
namespace {

// Builds a model with plain texts in sections 1, 5 and 6, which need the explicit NUL from
// zeros(1), and counted texts in the others. Section 14 holds two counted texts back to back, so
// the second can be found only by stepping over the first.
ImageBuilder TextModel(uint16_t format = 303) {
    ImageBuilder b(format);
    b.Section(1, Bytes().raw("text one").zeros(1));
    b.Section(5, Bytes().raw("QJ7100.DAT").zeros(1));
    b.Section(6, Bytes().zeros(1));  // an empty plain text
    b.Section(10, Bytes().counted("1.2.3"));
    b.Section(11, Bytes().counted("LaserLine"));
    b.Section(14, Bytes().counted("LL 7100c").counted("LL7100 PCL"));
    b.Section(15, Bytes().counted("Quill"));
    b.Section(16, Bytes().counted("Quill LaserLine 7100c"));
    b.Section(17, Bytes().counted("Copyright %s Quill"));
    return b;
}

TEST(Texts, EveryTextId) {
    const std::vector<uint8_t> img = TextModel().Build();
    struct Case {
        WORD id;
        DWORD selector;
        const char* text;
    };
    // For id 14, selectors 0 and 1 give the first text, 2 the second, and other values an empty
    // text with success. The cases with high bits set show that the low 16 bits decide: 0x20002
    // acts as 2. Ids 5 and 11 give their text whatever nonzero selector is passed here.
    const Case cases[] = {
        {1, 0, "text one"},
        {5, 7, "QJ7100.DAT"},
        {6, 0, ""},
        {10, 0, "1.2.3"},
        {11, 1, "LaserLine"},
        {14, 0, "LL 7100c"},
        {14, 1, "LL 7100c"},
        {14, 2, "LL7100 PCL"},
        {14, 3, ""},
        {14, 0x10001, "LL 7100c"},
        {14, 0x20002, "LL7100 PCL"},
        {14, 0xFFFF, ""},
        {15, 0, "Quill"},
        {16, 0, "Quill LaserLine 7100c"},
        {17, 0, "Copyright %s Quill"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " selector " << c.selector);
        Fetched f = Fetch(img, c.id, 99, c.selector);  // the index is not used
        // ASSERT leaves the test at the first failed probe, before data.back() below could be
        // called on an empty vector.
        ASSERT_EQ(0u, f.probeResult);
        EXPECT_EQ(0u, f.result);
        // The size counts the NUL: "1.2.3" gives 6 and the empty text gives 1.
        EXPECT_EQ(std::strlen(c.text) + 1, f.size);
        EXPECT_EQ(1u, f.count);
        EXPECT_EQ(std::string(c.text), GetText(f.data, 0, f.data.size()));
        EXPECT_EQ(0, f.data.back());
    }
}

TEST(Texts, SizeAnswers) {
    const std::vector<uint8_t> img = TextModel().Build();
    // Probe: 0, length + 1, count 0.
    DWORD size = 0, count = 99;
    EXPECT_EQ(0u, Query(img, 16, 0, 0, nullptr, &size, &count));
    // "Quill LaserLine 7100c" has 21 characters, so 22 with its NUL. The 21 passed further down is
    // therefore the largest size that must fail.
    EXPECT_EQ(22u, size);
    EXPECT_EQ(0u, count);
    // One byte short: 122, nothing copied, the size still length + 1.
    std::vector<uint8_t> buf(64, 0xAB);
    size = 21;
    count = 99;
    EXPECT_EQ(122u, Query(img, 16, 0, 0, buf.data(), &size, &count));
    EXPECT_EQ(22u, size);
    EXPECT_EQ(0u, count);
    // The fill byte shows that no part of the text was written.
    EXPECT_EQ(0xAB, buf[0]);
    // A larger buffer: the size comes back as length + 1 as well.
    size = 64;
    EXPECT_EQ(0u, Query(img, 16, 0, 0, buf.data(), &size, &count));
    EXPECT_EQ(22u, size);
    EXPECT_EQ(1u, count);
    // Offset 22 is the first byte after the NUL; the copy must stop there although the buffer goes
    // on.
    EXPECT_EQ(0xAB, buf[22]);
}

TEST(Texts, SecondModelNameNeedsFormat301) {
    for (uint16_t f : {300, 301}) {
        SCOPED_TRACE(f);
        const std::vector<uint8_t> img = TextModel(f).Build();
        // Odd start values make it visible whether a failed call wrote to them.
        DWORD size = 3, count = 99;
        DWORD r = Query(img, 14, 0, 2, nullptr, &size, &count);
        if (f == 300) {
            EXPECT_EQ(50u, r);
            EXPECT_EQ(3u, size);
            EXPECT_EQ(99u, count);  // the cursor could not be opened: count untouched
        } else {
            EXPECT_EQ(0u, r);
            // Ten characters of "LL7100 PCL" and the NUL.
            EXPECT_EQ(11u, size);
        }
        // The first text is there in both.
        EXPECT_EQ(0u, Fetch(img, 14, 0, 1).result);
    }
}

TEST(Texts, AbsentOrEmptyCountedTexts) {
    struct Case {
        const char* label;
        Bytes section14;
        DWORD selector;
        DWORD expected;
    };
    // A zero length answers 50 when that text is the one asked for. Selector 5 names neither text,
    // so it succeeds even though the first is empty.
    const Case cases[] = {
        {"first length 0", Bytes().u32(0), 1, 50},
        {"no second text", Bytes().counted("M"), 2, 13},  // its length would lie past the file
        {"second length 0", Bytes().counted("M").u32(0), 2, 50},
        {"other selector on an empty first", Bytes().u32(0), 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ImageBuilder b(303);
        b.Section(14, c.section14);
        DWORD size = 0;
        EXPECT_EQ(c.expected, Query(b.Build(), 14, 0, c.selector, nullptr, &size, nullptr));
    }
}

TEST(Texts, TextsThatRunPastTheImage) {
    struct Case {
        const char* label;
        WORD id;
        Bytes section;
    };
    // The huge lengths guard against wrapping sums: in 32 bits, 0x100 + 4 + 0xFFFFFFF8 is 0xFC,
    // which would seem to lie inside the image. In the last two cases the second text is asked
    // for, so the first length has to be checked before it is used as a step.
    const Case cases[] = {
        {"plain text without NUL", 1, Bytes().raw("ABC")},
        {"counted length past the end", 11, Bytes().u32(100).raw("ABC").zeros(1)},
        {"counted length 0xFFFFFFFF", 11, Bytes().u32(0xFFFFFFFF).raw("A").zeros(1)},
        {"counted text without NUL", 15, Bytes().u32(3).raw("ABC")},
        {"length cut by the file", 10, Bytes().u32(2)},
        {"second text past the end", 14, Bytes().counted("A").u32(50).raw("B").zeros(1)},
        {"first length past the end before the second", 14,
         Bytes().u32(0xFFFFFFF8).u32(1).zeros(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ImageBuilder b(303);
        b.Section(c.id, c.section);
        std::vector<uint8_t> img = b.Build();
        DWORD size = 7, count = 99;
        char buf[256];
        EXPECT_EQ(13u, Query(img, c.id, 0, c.id == 14 ? 2 : 0, buf, &size, &count));
        // Answer 13 leaves size and count alone, unlike 122, which sets both.
        EXPECT_EQ(7u, size);
        EXPECT_EQ(99u, count);
    }
}

// Eight bytes are counted, but the answer ends at the inner NUL: "AB" and its NUL, size 3.
TEST(Texts, CountedTextStopsAtItsFirstNul) {
    ImageBuilder b(303);
    b.Section(11, Bytes().u32(8).raw("AB").zeros(1).raw("CDEF").zeros(1));
    Fetched f = Fetch(b.Build(), 11, 0, 0);
    EXPECT_EQ(0u, f.result);
    EXPECT_EQ(3u, f.size);
    EXPECT_EQ("AB", GetText(f.data, 0, 3));
}

}  // namespace
}  // namespace mdlspec::test
