// The fixed model information blocks: for every id and selector the byte map
// of the returned record, and the first format of each selector.
#include <gtest/gtest.h>

#include <algorithm>

#include "mdlspec/tests/block_maps.h"
#include "mdlspec/tests/image_builder.h"

namespace mdlspec::test {
namespace {

// Stored value at section offset o: distinct high and low halves, no zero byte.
uint32_t Stored(uint32_t o) {
    // Either half gives the offset away: Stored(4) is 0xAB041004. A record field filled from the
    // wrong word, or from the wrong half of the right word, therefore shows up as a mismatch.
    return (0xAB00u + o) << 16 | (0x1000u + o);
}

// 32 words, at offsets 0 to 124. SectionShorterThanTheRecord cuts this same pattern down to its
// stored lengths.
Bytes PatternSection() {
    Bytes b;
    for (uint32_t o = 0; o < 128; o += 4) b.u32(Stored(o));
    return b;
}

// Takes one map through the three stages of a call: the size query without a buffer, a buffer one
// byte short, and a buffer with room to spare. Index 3 is passed in each to show that a fixed
// block ignores it.
void CheckBlock(const BlockMap& m, uint16_t format) {
    SCOPED_TRACE(testing::Message()
                 << "id " << m.id << " selector " << m.selector << " format " << format);
    ImageBuilder b(format);
    const Bytes section = PatternSection();
    b.Section(m.id, section);
    const std::vector<uint8_t> img = b.Build();

    DWORD size = 0, count = 99;
    ASSERT_EQ(0u, Query(img, m.id, 3, m.selector, nullptr, &size, &count));
    EXPECT_EQ(m.size, size);
    EXPECT_EQ(0u, count);

    // The 16 bytes beyond the record act as a guard zone: a write past m.size changes an 0xEE
    // there.
    std::vector<uint8_t> buf(m.size + 16, 0xEE);
    size = m.size - 1;
    count = 99;
    EXPECT_EQ(122u, Query(img, m.id, 3, m.selector, buf.data(), &size, &count));
    EXPECT_EQ(m.size, size);
    EXPECT_EQ(0u, count);
    EXPECT_EQ(std::vector<uint8_t>(m.size + 16, 0xEE), buf);

    // Only the record's own fields are written; the rest of the buffer keeps
    // what the caller had there.
    size = m.size + 16;
    EXPECT_EQ(0u, Query(img, m.id, 3, m.selector, buf.data(), &size, &count));
    // A successful call leaves the size as the caller gave it. Only the size query and the 122
    // answer store the needed size.
    EXPECT_EQ(m.size + 16, size);
    EXPECT_EQ(1u, count);
    const std::vector<uint8_t> expected = MapRecord(m, section.v, m.size + 16, 0xEE);
    for (size_t i = 0; i < buf.size(); ++i) {
        EXPECT_EQ(expected[i], buf[i]) << "byte " << i;
    }
}

// Each map at both ends of the formats it applies to.
TEST(FixedBlocks, ByteMaps) {
    for (const BlockMap& m : kBlockMaps) {
        // A map may name a start below the selector's first format, where the query would answer
        // 50, so the later of the two is the lowest format that can be tested.
        CheckBlock(m, std::max(m.first, m.from));
        CheckBlock(m, m.to);
    }
}

TEST(FixedBlocks, FirstFormatOfEachSelector) {
    for (const BlockMap& m : kBlockMaps) {
        // A selector offered since the oldest format has no earlier one to be refused in. A map
        // that starts after the selector's first format describes a later layout, so its size need
        // not hold at m.first.
        if (m.first <= kModelSpecMinFormat || m.from > m.first) continue;
        for (uint16_t f : {static_cast<uint16_t>(m.first - 1), m.first}) {
            SCOPED_TRACE(testing::Message()
                         << "id " << m.id << " selector " << m.selector << " format " << f);
            ImageBuilder b(f);
            b.Section(m.id, PatternSection());
            DWORD size = 0, count = 99;
            DWORD r = Query(b.Build(), m.id, 0, m.selector, nullptr, &size, &count);
            if (f < m.first) {
                EXPECT_EQ(50u, r);
                EXPECT_EQ(0u, size);
                EXPECT_EQ(0u, count);
            } else {
                EXPECT_EQ(0u, r);
                EXPECT_EQ(m.size, size);
            }
        }
    }
}

TEST(FixedBlocks, GrayWeightsLeaveBytesSixAndSeven) {
    ImageBuilder b(303);
    // Each stored 32-bit weight becomes 16 bits: 299 is 0x12B and gives 2B 01, 587 is 0x24B and
    // gives 4B 02, 114 gives 72 00. That fills six of the record's eight bytes.
    b.Section(44, Bytes().u32s({299, 587, 114}));
    std::vector<uint8_t> buf(8, 0xFF);
    DWORD size = 8, count = 0;
    ASSERT_EQ(0u, Query(b.Build(), 44, 0, 1, buf.data(), &size, &count));
    EXPECT_EQ((std::vector<uint8_t>{0x2B, 0x01, 0x4B, 0x02, 0x72, 0x00, 0xFF, 0xFF}), buf);
}

TEST(FixedBlocks, SelectorsNotOffered) {
    ImageBuilder b(303);
    for (WORD id : {12, 13, 28, 44, 55, 96}) b.Section(id, PatternSection());
    const std::vector<uint8_t> img = b.Build();
    struct Case {
        WORD id;
        DWORD selector;
    };
    // Each of these ids has a section, so the 50 comes from the selector alone. 0x10001 equals 1
    // in its low 16 bits and is still refused, so the selector must be compared at full width.
    for (const Case& c : {Case{12, 0}, Case{12, 2}, Case{13, 0x10001}, Case{28, 4}, Case{44, 2},
                          Case{55, 2}, Case{96, 2}, Case{96, 0}}) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " selector " << c.selector);
        DWORD size = 9, count = 99;
        EXPECT_EQ(50u, Query(img, c.id, 0, c.selector, nullptr, &size, &count));
        EXPECT_EQ(9u, size);
        EXPECT_EQ(0u, count);
    }
}

TEST(FixedBlocks, StoredTextWithItsNulIsCopiedAsStored) {
    Bytes s;
    s.u32s({1, 2, 3, 4}).field("user", 32).u32s({5, 6}).field("pin", 32);
    // The first text starts at 16, after four words, and its NUL is at 20, so byte 26 lies behind
    // the NUL but inside the 32-byte field.
    s.v[16 + 10] = 'Z';  // a byte after the NUL is part of the stored field
    ImageBuilder b(303);
    b.Section(60, s);
    Fetched f = Fetch(b.Build(), 60, 0, 3);
    ASSERT_EQ(0u, f.result);
    EXPECT_EQ("user", GetText(f.data, 16, 32));
    EXPECT_EQ('Z', f.data[26]);
    EXPECT_EQ(5u, Get32(f.data, 48));
    EXPECT_EQ("pin", GetText(f.data, 56, 32));
}

TEST(FixedBlocks, SectionShorterThanTheRecord) {
    struct Case {
        WORD id;
        DWORD selector;
        uint32_t storedBytes;  // the section at the end of the image
    };
    // Id 13 needs 4 bytes and gets 3. Id 60 with selector 3 needs 16 + 32 + 8 + 32 = 88 and gets
    // 87.
    for (const Case& c : {Case{13, 1, 3}, Case{28, 3, 32}, Case{55, 1, 120}, Case{60, 3, 87},
                          Case{63, 2, 47}, Case{29, 3, 59}}) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " selector " << c.selector);
        Bytes s = PatternSection();
        s.v.resize(c.storedBytes);
        ImageBuilder b(303);
        b.Section(c.id, s);
        const std::vector<uint8_t> img = b.Build();
        DWORD size = 5, count = 99;
        std::vector<uint8_t> buf(100, 0xEE);
        // The stored length is checked even when only the size is asked for, so a caller learns of
        // the bad section before allocating anything.
        EXPECT_EQ(13u, Query(img, c.id, 0, c.selector, nullptr, &size, &count));
        size = 100;
        EXPECT_EQ(13u, Query(img, c.id, 0, c.selector, buf.data(), &size, &count));
        EXPECT_EQ(std::vector<uint8_t>(100, 0xEE), buf);
    }
}

}  // namespace
}  // namespace mdlspec::test
