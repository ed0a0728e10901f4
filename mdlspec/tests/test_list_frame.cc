// The common list frame as later readers use it: per-entry and block
// selectors, first formats, index matching, the selector flags, and the
// fixed-block hand-off of ids 51, 53, 65 and 71 in their older formats.
#include <gtest/gtest.h>

#include "mdlspec/tests/image_builder.h"

namespace mdlspec::test {
namespace {

// A reader over id 70 ({u32 count; {u32 key; u32 value}[count]}).
bool BuildPair(const BuildContext&, FieldReader& e, uint8_t* rec) {
    // The key is narrowed to 16 bits and bytes 2 and 3 are not written. They come out as zero only
    // because the frame clears the record first.
    PutU16(rec, 0, e.U32(0));
    PutU32(rec, 4, e.U32(4));
    return true;
}
// A block builder gets a reader over the section, not over an entry, so offset 0 is the entry
// count.
bool BuildHeader(const BuildContext& ctx, FieldReader& section, uint8_t* rec) {
    PutU32(rec, 0, section.U32(0));
    PutU16(rec, 4, ctx.formatVersion);
    return true;
}
bool BuildPast(const BuildContext&, FieldReader& e, uint8_t* rec) {
    // Returns true all the same, so the 13 expected for selector 6 must come from the failed read
    // that the reader remembers, not from the builder's own answer.
    PutU32(rec, 0, e.U32(8));  // outside its 8-byte entry
    return true;
}
bool BuildRefuse(const BuildContext&, FieldReader&, uint8_t*) {
    return false;
}
// Positions count from 1, since index 0 already means all entries.
bool ByPosition(FieldReader&, uint32_t position, WORD index) {
    return position == index;
}

// The columns are selector, record size, first format, form, builder and optional flags. Several
// rows share a builder and differ in just one property, so a failing test points to that property.
constexpr ListSelector kSelectors[] = {
    {1, 8, 257, SelectorForm::kPerEntry, BuildPair},
    {2, 6, 257, SelectorForm::kBlock, BuildHeader},
    {3, 8, 300, SelectorForm::kPerEntry, BuildPair},
    {4, 8, 257, SelectorForm::kPerEntry, BuildPair, kSelectorFullSizeWithIndex},
    {5, 6, 257, SelectorForm::kBlock, BuildHeader, kSelectorNoClear},
    {6, 8, 257, SelectorForm::kPerEntry, BuildPast},
    {7, 8, 257, SelectorForm::kPerEntry, BuildRefuse},
};

DWORD RunFrame(const std::vector<uint8_t>& img, WORD index, DWORD selector, void* buf, DWORD* size,
               DWORD* count, IndexMatch match = nullptr) {
    // Calls the frame directly with the table above, so the product's own reader for id 70 takes
    // no part. A null match leaves the frame's default comparison by key.
    return RunListFrame({AsImage(img), 70, index, selector, buf, size, count}, {kSelectors, match});
}

std::vector<uint8_t> PairImage(uint16_t format = 303) {
    ImageBuilder b(format);
    // The key 5 occurs twice, to show which entry wins, and 0x10006 has bits above the low 16, to
    // show how keys are compared.
    b.Section(70, Bytes().u32(3).u32s({5, 50, 0x10006, 60, 5, 70}));
    return b.Build();
}

TEST(ListFrame, PerEntryAndIndex) {
    const std::vector<uint8_t> img = PairImage();
    std::vector<uint8_t> buf(64, 0xEE);
    DWORD size = 64, count = 0;
    ASSERT_EQ(0u, RunFrame(img, 0, 1, buf.data(), &size, &count));
    EXPECT_EQ(3u, count);
    EXPECT_EQ(64u, size);
    EXPECT_EQ(5, Get16(buf, 0));
    EXPECT_EQ(0, Get16(buf, 2));
    // Records are 8 bytes, so offset 12 is the value of the second one. Three records end at 24,
    // and the byte there must still be the caller's.
    EXPECT_EQ(60u, Get32(buf, 12));
    EXPECT_EQ(0xEE, buf[24]);
    // Keys compare on their low 16 bits; the first match ends the walk.
    size = 8;
    // 0x10006 cut to 16 bits is 6. An index also brings the needed size down to one record, so 8
    // bytes are enough.
    ASSERT_EQ(0u, RunFrame(img, 6, 1, buf.data(), &size, &count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(60u, Get32(buf, 4));
    ASSERT_EQ(0u, RunFrame(img, 5, 1, buf.data(), &size, &count));
    EXPECT_EQ(50u, Get32(buf, 4));
    // A reader's own index rule.
    ASSERT_EQ(0u, RunFrame(img, 3, 1, buf.data(), &size, &count, ByPosition));
    EXPECT_EQ(70u, Get32(buf, 4));
    // There are three entries, so position 4 matches none, and a list that has no entry for the
    // index answers 1168.
    EXPECT_EQ(1168u, RunFrame(img, 4, 1, buf.data(), &size, &count, ByPosition));
}

TEST(ListFrame, BlockSelectors) {
    const std::vector<uint8_t> img = PairImage();
    std::vector<uint8_t> buf(8, 0xEE);
    DWORD size = 0, count = 9;
    // No entry has the key 77, yet the call succeeds, because a block selector has one record and
    // does not look for entries.
    ASSERT_EQ(0u, RunFrame(img, 77, 2, nullptr, &size, &count));
    EXPECT_EQ(6u, size);
    EXPECT_EQ(0u, count);
    ASSERT_EQ(0u, RunFrame(img, 77, 2, buf.data(), &size, &count));  // the index is ignored
    EXPECT_EQ(1u, count);
    EXPECT_EQ(3u, Get32(buf, 0));
    EXPECT_EQ(303, Get16(buf, 4));
    EXPECT_EQ(0xEE, buf[6]);
    // Without clearing, bytes the builder does not write keep the caller's values.
    std::vector<uint8_t> raw(8, 0xEE);
    size = 8;
    ASSERT_EQ(0u, RunFrame(img, 0, 5, raw.data(), &size, &count));
    EXPECT_EQ(3u, Get32(raw, 0));
}

TEST(ListFrame, SelectorChecks) {
    DWORD size = 4, count = 9;
    // Selector 3 starts at format 300. One format earlier it is refused with the count set to 0
    // and the size kept.
    EXPECT_EQ(50u, RunFrame(PairImage(299), 0, 3, nullptr, &size, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(4u, size);
    EXPECT_EQ(0u, RunFrame(PairImage(300), 0, 3, nullptr, &size, &count));
    // Without a buffer the incoming size of 4 does not matter: the call succeeds and stores 3 * 8
    // = 24.
    EXPECT_EQ(24u, size);
    EXPECT_EQ(50u, RunFrame(PairImage(), 0, 8, nullptr, &size, &count));
    EXPECT_EQ(50u, RunFrame(PairImage(), 0, 0x10001, nullptr, &size, &count));
}

TEST(ListFrame, FullSizeWithIndex) {
    const std::vector<uint8_t> img = PairImage();
    DWORD size = 0, count = 9;
    ASSERT_EQ(0u, RunFrame(img, 6, 4, nullptr, &size, &count));
    // With this flag the needed size stays that of the whole list even when the index picks one
    // entry. The one record goes to the front and the other 16 bytes are cleared.
    EXPECT_EQ(24u, size);
    std::vector<uint8_t> buf(24, 0xEE);
    ASSERT_EQ(0u, RunFrame(img, 6, 4, buf.data(), &size, &count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(60u, Get32(buf, 4));
    EXPECT_EQ(std::vector<uint8_t>(16, 0), std::vector<uint8_t>(buf.begin() + 8, buf.end()));
}

TEST(ListFrame, BuilderFailuresLeaveTheBufferAlone) {
    const std::vector<uint8_t> img = PairImage();
    // Selector 6 fails by reading outside its entry and selector 7 by returning false. Both become
    // 13, and neither a record nor a new count may reach the caller.
    for (DWORD sel : {6u, 7u}) {
        SCOPED_TRACE(sel);
        std::vector<uint8_t> buf(24, 0xEE);
        DWORD size = 24, count = 9;
        EXPECT_EQ(13u, RunFrame(img, 0, sel, buf.data(), &size, &count));
        EXPECT_EQ(std::vector<uint8_t>(24, 0xEE), buf);
        EXPECT_EQ(9u, count);
    }
}

TEST(ListFrame, ValidEmptyListWithAnIndex) {
    // Id 35 keeps its count at +4 and may hold no entries.
    ImageBuilder b(303);
    b.Section(35, Bytes().u32(1).u32(0));
    const std::vector<uint8_t> img = b.Build();
    auto run = [&](WORD index, void* buf, DWORD* size, DWORD* count) {
        return RunListFrame({AsImage(img), 35, index, 1, buf, size, count}, {kSelectors});
    };
    DWORD size = 0, count = 9;
    // An empty list is a success with size 0 and count 0 as long as all entries are asked for.
    // Only a definite index turns it into 1168.
    EXPECT_EQ(0u, run(0, nullptr, &size, &count));
    EXPECT_EQ(0u, size);
    uint8_t buf[8];
    std::memset(buf, 0xEE, sizeof buf);
    size = 8;
    EXPECT_EQ(0u, run(0, buf, &size, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(1168u, run(3, buf, &size, &count));
    // The buffer was filled with 0xEE, so a zero shows that it is cleared although there is no
    // record to put in it.
    EXPECT_EQ(0, buf[0]);
}

TEST(ListFrame, OlderFormatsOfListIdsAreFixedBlocks) {
    struct Case {
        WORD id;
        DWORD selector;
        uint16_t format;
        DWORD expected;
        DWORD size;
    };
    // The formats sit on both sides of the points where the handling changes: 280 and 281 for id
    // 51, 274 and 275 for id 53, 300 and 301 for id 65. Id 53 gives 13 at 275, since these eight
    // words do not form a valid list there.
    const Case cases[] = {
        {51, 1, 280, 0, 4},  {51, 2, 280, 0, 8}, {51, 1, 281, 0, 4},  {53, 1, 274, 0, 8},
        {53, 1, 275, 13, 0}, {65, 1, 300, 0, 4}, {65, 2, 285, 50, 0}, {65, 2, 286, 0, 8},
        {65, 3, 300, 50, 0}, {65, 1, 301, 0, 4}, {71, 1, 277, 50, 0}, {71, 1, 278, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "id " << c.id << " selector " << c.selector << " format " << c.format);
        ImageBuilder b(c.format);
        b.Section(c.id, Bytes().u32s({0x7001, 0x7002, 1, 0, 0, 0, 0, 0}));
        const std::vector<uint8_t> img = b.Build();
        Fetched f = Fetch(img, c.id, 4, c.selector);
        EXPECT_EQ(c.expected, f.result);
        if (c.expected == 0) {
            EXPECT_EQ(c.size, f.size);
            EXPECT_EQ(1u, f.count);
            EXPECT_EQ(0x7001u, Get32(f.data, 0));
        }
    }
    // The null image: the first format of a fixed-block selector is checked first.
    DWORD size = 0;
    // Selector 2 of id 65 starts at 286 and is refused before the image is looked at. Id 71 starts
    // only at 278 but gives 13, so its format limit is checked after the image.
    EXPECT_EQ(50u, Query({}, 65, 0, 2, nullptr, &size, nullptr));
    EXPECT_EQ(13u, Query({}, 65, 0, 1, nullptr, &size, nullptr));
    EXPECT_EQ(13u, Query({}, 71, 0, 1, nullptr, &size, nullptr));
}

}  // namespace
}  // namespace mdlspec::test
