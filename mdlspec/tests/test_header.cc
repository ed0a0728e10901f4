// Header checks, the directory and the classes of ids.
#include <gtest/gtest.h>

#include "mdlspec/tests/image_builder.h"

namespace mdlspec::test {
namespace {

// A small model: a text, the module list, one fixed block and one absent id.
ImageBuilder SmallModel(uint16_t format = 303) {
    // Several tests patch this image at fixed offsets, counting on a directory at 24. Ids without
    // a section here, such as 1, 15 or 40, serve as the empty slots.
    ImageBuilder b(format);
    b.Section(5, Bytes().raw("MODEL.DAT").zeros(1));
    b.Section(7, Bytes().u32(1).u32(20).u32(6).field("R4KTSP%s", 16));
    b.Section(13, Bytes().u32(35));
    return b;
}

// Copies the value in the host's byte order, which has to be the little-endian order of the file.
// The offset is not checked, so off + 4 must stay within the image.
void Poke32(std::vector<uint8_t>& img, size_t off, uint32_t v) {
    std::memcpy(img.data() + off, &v, 4);
}
void Poke16(std::vector<uint8_t>& img, size_t off, uint16_t v) {
    std::memcpy(img.data() + off, &v, 2);
}

TEST(Header, BadHeadersGive13ForEveryId) {
    struct Case {
        const char* label;
        void (*damage)(std::vector<uint8_t>&);
    };
    // The header offsets used here are 0 for the magic, 4 for totalSize and 22 for the format.
    // Formats 256 and 304 lie one step outside the accepted 257 to 303, and a totalSize of 20 is
    // less than the 24-byte header.
    const Case cases[] = {
        {"format 256", [](std::vector<uint8_t>& i) { Poke16(i, 22, 256); }},
        {"format 304", [](std::vector<uint8_t>& i) { Poke16(i, 22, 304); }},
        {"format 0", [](std::vector<uint8_t>& i) { Poke16(i, 22, 0); }},
        {"bad magic", [](std::vector<uint8_t>& i) { i[3] = 'G'; }},
        {"lower-case magic", [](std::vector<uint8_t>& i) { i[0] = 'q'; }},
        {"totalSize below the header", [](std::vector<uint8_t>& i) { Poke32(i, 4, 20); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh image for each case, so that one kind of damage cannot hide behind the one
        // before it.
        std::vector<uint8_t> img = SmallModel().Build();
        c.damage(img);
        // Every id, including the undefined ones and ids whose selectors need a
        // later format: the header is checked first.
        for (int id = 0; id <= 0xFFFF; id += (id < 120 ? 1 : 997)) {
            // Ids up to 120 are taken one by one and later ones in steps of 997, which reaches
            // into the high, negative-looking WORD values without trying all 65536.
            for (DWORD sel : {0u, 1u, 2u, 3u}) {
                DWORD size = 77, count = 77;
                uint8_t buf[512];
                std::memset(buf, 0xAB, sizeof buf);
                ASSERT_EQ(13u, Query(img, static_cast<WORD>(id), 0, sel, buf, &size, &count))
                    << "id " << id << " selector " << sel;
                EXPECT_EQ(77u, size);
                EXPECT_EQ(0xAB, buf[0]);
            }
        }
    }
}

TEST(Header, AcceptsTheWholeFormatRange) {
    for (uint16_t f : {257, 258, 282, 302, 303}) {
        SCOPED_TRACE(f);
        // Id 13 with selector 1 is offered from the oldest format on, so only the header check
        // could refuse it at 257 or 303.
        Fetched r = Fetch(SmallModel(f).Build(), 13, 0, 1);
        EXPECT_EQ(0u, r.result);
        EXPECT_EQ(35u, Get32(r.data, 0));
    }
}

TEST(Header, DirectoryAndSectionOffsets) {
    struct Case {
        const char* label;
        WORD id;
        void (*change)(std::vector<uint8_t>&);
        DWORD expected;
    };
    // Id n has its slot at 24 + 4 * (n - 1), so id 13's slot takes bytes 72 to 75. A directoryEnd
    // of 72 or 44 leaves it out and gives 50, while 76 just covers it. An absent slot is 50, but a
    // slot whose offset does not lie below totalSize is 13.
    const Case cases[] = {
        // directoryEnd cut below the slot of id 13: absent.
        {"slot at the directory end", 13,
         [](std::vector<uint8_t>& i) { Poke32(i, 8, 24 + 4 * 12); }, 50},
        {"slot beyond the directory end", 13,
         [](std::vector<uint8_t>& i) { Poke32(i, 8, 24 + 4 * 5); }, 50},
        {"slot just inside the directory end", 13,
         [](std::vector<uint8_t>& i) { Poke32(i, 8, 24 + 4 * 13); }, 0},
        {"slot value 0", 13, [](std::vector<uint8_t>& i) { Poke32(i, 24 + 4 * 12, 0); }, 50},
        {"offset at totalSize", 13,
         [](std::vector<uint8_t>& i) { Poke32(i, 24 + 4 * 12, static_cast<uint32_t>(i.size())); },
         13},
        {"offset past totalSize", 13,
         [](std::vector<uint8_t>& i) { Poke32(i, 24 + 4 * 12, 0xFFFFFFF0); }, 13},
        {"offset past totalSize, list id", 7,
         [](std::vector<uint8_t>& i) { Poke32(i, 24 + 4 * 6, 0x7FFFFFFF); }, 13},
        {"offset past totalSize, text id", 5,
         [](std::vector<uint8_t>& i) { Poke32(i, 24 + 4 * 4, 0x10000); }, 13},
        // A directory that claims to reach past the file: its slots there are bad data.
        {"directory past totalSize", 96,
         [](std::vector<uint8_t>& i) {
             // The directory now starts 8 bytes before the end of the file, so id 96's slot would
             // be 372 bytes past it. It is still below directoryEnd, which makes it bad data, not
             // an absent id.
             Poke32(i, 12, static_cast<uint32_t>(i.size()) - 8);
             Poke32(i, 8, 0xFFFFFFFF);
         },
         13},
        {"directory offset wraps", 13,
         [](std::vector<uint8_t>& i) {
             // Adding id 13's 48 bytes gives 0x10000002C. Kept whole, that is beyond directoryEnd;
             // cut to 32 bits it is 44, the slot of id 6, which SmallModel leaves empty. The
             // answer is 50 either way.
             Poke32(i, 12, 0xFFFFFFFC);
             Poke32(i, 8, 0xFFFFFFFF);
         },
         50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> img = SmallModel().Build();
        c.change(img);
        DWORD size = 0, count = 99;
        EXPECT_EQ(c.expected, Query(img, c.id, 0, 1, nullptr, &size, &count));
    }
}

TEST(Header, IdClasses) {
    const std::vector<uint8_t> img = SmallModel().Build();
    struct Case {
        const char* label;
        WORD id;
        DWORD selector;
    };
    // Four groups share the answer 50: ids that are zero or negative when read as signed 16 bits,
    // undefined ids, known ids with an empty slot, and present ids asked for a selector they do
    // not have. In each the size and the buffer must stay as the caller set them.
    const Case cases[] = {
        {"id 0", 0, 1},
        {"id -1", 0xFFFF, 1},
        {"id -32768", 0x8000, 1},
        {"id 8", 8, 1},
        {"id 9", 9, 1},
        {"id 97", 97, 1},
        {"id 200", 200, 1},
        {"id 0x7FFF", 0x7FFF, 1},
        {"empty slot, text id", 1, 0},
        {"empty slot, counted text", 15, 0},
        {"empty slot, list id", 18, 1},
        {"empty slot, fixed block", 40, 1},
        {"empty slot, reader not built yet", 20, 1},
        {"fixed block, selector not offered", 13, 2},
        {"fixed block, selector 0", 13, 0},
        {"module list, selector 2", 7, 2},
        {"module list, selector 0x10001", 7, 0x10001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DWORD size = 1234, count = 99;
        uint8_t buf[64];
        std::memset(buf, 0xAB, sizeof buf);
        EXPECT_EQ(50u, Query(img, c.id, 0, c.selector, buf, &size, &count));
        EXPECT_EQ(1234u, size);
        EXPECT_EQ(0xAB, buf[0]);
    }
}

TEST(Header, NullSizePointerIs87BeforeAnythingElse) {
    const std::vector<uint8_t> img = SmallModel().Build();
    uint8_t buf[64];
    for (WORD id : {0, 5, 7, 13, 20, 97}) {
        SCOPED_TRACE(id);
        DWORD count = 99;
        // The count keeps its 99, so the null size is refused before the count is reset. The same
        // holds without an image, where a valid size pointer would bring 13 or 50 instead.
        EXPECT_EQ(87u, Query(img, id, 0, 1, buf, nullptr, &count));
        EXPECT_EQ(99u, count);
        EXPECT_EQ(87u, Query({}, id, 0, 1, buf, nullptr, &count));
    }
}

TEST(Header, NullImage) {
    struct Case {
        WORD id;
        DWORD selector;
        DWORD expected;
    };
    // 13 for every id, except a fixed-block selector that needs a later format
    // than the oldest: that one is refused first.
    const Case cases[] = {
        {5, 0, 13},  {7, 1, 13},  {14, 2, 13}, {13, 1, 13}, {28, 1, 13},
        {19, 1, 50}, {28, 2, 50}, {72, 1, 50}, {96, 1, 50}, {78, 1, 50},
        {0, 1, 13},  {8, 1, 13},  {97, 1, 13}, {20, 1, 13}, {13, 2, 13},
    };
    // Only the format limit of a fixed-block selector comes before the image check. Id 28 gives 13
    // for selector 1 but 50 for selector 2, which the oldest format lacks. Id 13 has no selector 2
    // in any format, yet that gives 13 here, where a good image gives 50.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " selector " << c.selector);
        DWORD size = 5, count = 99;
        EXPECT_EQ(c.expected, Query({}, c.id, 0, c.selector, nullptr, &size, &count));
        EXPECT_EQ(5u, size);
    }
}

TEST(Header, CountPointerMayBeNull) {
    const std::vector<uint8_t> img = SmallModel().Build();
    DWORD size = 0;
    EXPECT_EQ(0u, Query(img, 7, 0, 1, nullptr, &size, nullptr));
    // One module entry makes a 40-byte record. That is also room for the 10 bytes of MODEL.DAT
    // with its NUL, so the same buffer and size serve the text query below.
    std::vector<uint8_t> buf(size);
    EXPECT_EQ(0u, Query(img, 7, 0, 1, buf.data(), &size, nullptr));
    EXPECT_EQ(0u, Query(img, 5, 0, 0, buf.data(), &size, nullptr));
    size = 4;
    EXPECT_EQ(0u, Query(img, 13, 0, 1, buf.data(), &size, nullptr));
    EXPECT_EQ(50u, Query(img, 9, 0, 1, buf.data(), &size, nullptr));
}

TEST(Header, LiteralImage) {
    // A whole file written out byte by byte: header, a directory of 7 slots, the
    // data file name (id 5) and a module list of one entry (id 7).
    const std::vector<uint8_t> img = {
        'Q',  'J',  'S',  'F',   //
        0x58, 0,    0,    0,     // totalSize 88
        0x34, 0,    0,    0,     // directoryEnd 52 (7 slots)
        0x18, 0,    0,    0,     // directoryOffset 24
        1,    2,    3,    4,     // data version
        0x07, 0x00, 0x2F, 0x01,  // revision 7, format 303
        0,    0,    0,    0,    0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0,  // ids 1-4
        0x34, 0,    0,    0,                                                 // id 5 at 52
        0,    0,    0,    0,                                                 // id 6
        0x3C, 0,    0,    0,                                                 // id 7 at 60
        'A',  '.',  'D',  'A',  'T', 0,   0,   0,                            // 52: "A.DAT"
        1,    0,    0,    0,                                                 // 60: one entry
        0x16, 0,    0,    0,    7,   0,   0,   0,                            // kind 22, suffix 7
        'U',  'I',  '%',  's',  '.', 'D', 'L', 'L', 0, 0, 0, 0, 0, 0, 0, 0,
    };
    // Header 24, seven slots 28, name 8, list 4 + 24: together 88, the totalSize written in the
    // header.
    ASSERT_EQ(88u, img.size());
    Fetched t = Fetch(img, 5, 0, 0);
    EXPECT_EQ(0u, t.result);
    // The size counts the five letters and the NUL, not the two padding bytes that follow in the
    // file.
    EXPECT_EQ(6u, t.size);
    EXPECT_EQ("A.DAT", GetText(t.data, 0, 6));
    // The index of the module list is the kind stored in the entry, 22 here, not its position.
    Fetched m = Fetch(img, 7, 22, 1);
    ASSERT_EQ(0u, m.result);
    EXPECT_EQ(1u, m.count);
    // The two numbers are copied as stored, while the 16-byte name is widened to a zero-filled
    // 32-byte field, so a 24-byte entry becomes a 40-byte record.
    const std::vector<uint8_t> expected = {
        0x16, 0, 0, 0, 7, 0, 0, 0, 'U', 'I', '%', 's', '.', 'D', 'L', 'L', 0, 0, 0, 0,
        0,    0, 0, 0, 0, 0, 0, 0, 0,   0,   0,   0,   0,   0,   0,   0,   0, 0, 0, 0};
    EXPECT_EQ(expected, m.data);
    // The directory has 7 slots: id 8 lies beyond it.
    DWORD size = 0;
    // Id 13's slot would be at 72, past the directoryEnd of 52. The bytes there are the start of
    // the module name, which would be taken for an offset if directoryEnd were ignored.
    EXPECT_EQ(50u, Query(img, 13, 0, 1, nullptr, &size, nullptr));
}

}  // namespace
}  // namespace mdlspec::test
