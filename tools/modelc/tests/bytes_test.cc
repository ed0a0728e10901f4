// A few sections pinned as hand-assembled bytes, so that the layout tables
// are checked against an independent spelling of the format.
#include <gtest/gtest.h>

#include <cstring>

#include "test_util.h"

namespace modelc {
namespace {

// Little-endian byte builder for the expected images.
struct Bytes {
    // Public so that a test can append loose bytes itself and read the size as the expected
    // section length.
    std::vector<uint8_t> b;
    Bytes& u32(uint32_t v) {
        // The low byte goes first, so 290 (0x122) becomes 22 01 00 00.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    // Takes 32 bits but keeps the low 16, so u16(7).u16(290) gives 07 00 22 01.
    Bytes& u16(uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    // Builds a fixed-width text field of exactly n bytes: a shorter text is filled up with zeros,
    // a longer one is cut at n without a terminator. The 12 characters of "R4KTSP%s.DLL" in a
    // field of 16 leave four zero bytes.
    Bytes& chars(const char* s, size_t n) {
        size_t len = std::strlen(s);
        for (size_t i = 0; i < n; ++i) b.push_back(i < len ? static_cast<uint8_t>(s[i]) : 0);
        return *this;
    }
    // Copies n bytes as they stand. Passing one more than the text length takes in the literal's
    // terminating zero, as raw("LX", 3) does, while raw("QJSF", 4) leaves it out. n must not go
    // beyond that zero.
    Bytes& raw(const char* s, size_t n) {
        b.insert(b.end(), s, s + n);
        return *this;
    }
    // Pads to a multiple of four counted from the start of this builder, which equals file
    // alignment only if the builder began at an aligned offset.
    Bytes& align() {
        while (b.size() % 4) b.push_back(0);
        return *this;
    }
};

// Reads a little-endian word without a bounds check, so the caller needs off + 4 <= v.size(). The
// casts come before the shifts so that a high byte of 0x80 or more is not shifted into the sign
// bit of an int.
uint32_t At32(const std::vector<uint8_t>& v, size_t off) {
    return static_cast<uint32_t>(v[off]) | (static_cast<uint32_t>(v[off + 1]) << 8) |
           (static_cast<uint32_t>(v[off + 2]) << 16) | (static_cast<uint32_t>(v[off + 3]) << 24);
}

// The bytes of the section of `id` in `image`, as many as `expected` holds.
void ExpectSection(const std::vector<uint8_t>& image, int id, const Bytes& expected) {
    // The directory starts at byte 24 with one 32-bit offset per id, counted from 1, so id 7 is
    // read at byte 48.
    uint32_t off = At32(image, 24 + 4 * (id - 1));
    // A zero entry marks a section that is not stored. A failed ASSERT leaves only this helper;
    // the calling test goes on.
    ASSERT_NE(off, 0u) << "id " << id << " absent";
    // Must hold before the copy below, which would otherwise form iterators past the end. Bytes
    // after the expected ones are not looked at, so tests that care where a section ends also
    // compare image.size().
    ASSERT_LE(off + expected.b.size(), image.size());
    std::vector<uint8_t> got(image.begin() + off, image.begin() + off + expected.b.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected.b[i]) << "id " << id << " byte " << i << " of the section";
}

TEST(Bytes, HeaderDirectoryAndPlainText) {
    Json d = Json::parse(R"({"format": 290, "revision": 7, "dataVersion": "1.02.003.004",
                           "dataFileName": "AB.SPC"})");
    std::vector<uint8_t> image = Compile(d);
    Bytes e;
    // Magic, total size 416, directory end 408 and directory start 24. The total is 24 header
    // bytes, 96 offsets of 4 bytes and 8 bytes of text.
    e.raw("QJSF", 4).u32(24 + 96 * 4 + 8).u32(24 + 96 * 4).u32(24);
    // The four version parts take one byte each, last part first.
    e.b.insert(e.b.end(), {4, 3, 2, 1});
    e.u16(7).u16(290);
    // Id 5 is the only section present and begins at 408, right after the directory; the other 95
    // entries stay zero.
    for (int id = 1; id <= 96; ++id) e.u32(id == 5 ? 408 : 0);
    // Six characters and the zero make 7 bytes, and one pad byte brings the image to 416.
    e.raw("AB.SPC", 7).align();
    EXPECT_EQ(image, e.b);
    Json dump = Dump(image.data(), image.size());
    // Only the numbers 1, 2, 3 and 4 are stored, so the leading zeros in this text have to come
    // from the dumper.
    EXPECT_EQ(dump["dataVersion"], "1.02.003.004");
    EXPECT_EQ(dump["revision"], 7);
    EXPECT_EQ(dump["dataFileName"], "AB.SPC");
}

TEST(Bytes, ModuleListAndCountedTexts) {
    Json d = Json::parse(R"({"format": 303,
    "modules": [{"kind": 20, "suffixCode": 6, "name": "R4KTSP%s.DLL"},
                {"kind": 9, "suffixCode": 0, "name": "YIWQFN.DAT"}],
    "familyName": "LX", "modelName": "A", "modelPersonality": "GDI"})");
    std::vector<uint8_t> image = Compile(d);
    Bytes modules;
    // A count, then 24 bytes per module: two words and a 16-byte name.
    modules.u32(2).u32(20).u32(6).chars("R4KTSP%s.DLL", 16).u32(9).u32(0).chars("YIWQFN.DAT", 16);
    ExpectSection(image, 7, modules);
    Bytes family;
    // The stored length counts the terminating zero, hence 3 for two characters.
    family.u32(3).raw("LX", 3);
    ExpectSection(image, 11, family);
    Bytes model;
    // The second length follows the first text without padding, so it sits at offset 6 of the
    // section.
    model.u32(2).raw("A", 2).u32(4).raw("GDI", 4);
    ExpectSection(image, 14, model);

    // Without a second text the format that has one stores a zero length.
    d.erase("modelPersonality");
    image = Compile(d);
    Bytes alone;
    // The absent text is a bare zero length, with not even a terminator after it.
    alone.u32(2).raw("A", 2).u32(0);
    ExpectSection(image, 14, alone);
    // Before format 301 there is no second text at all.
    d["format"] = 300;
    image = Compile(d);
    // Id 14 has directory index 13.
    uint32_t off = At32(image, 24 + 4 * 13);
    // Length word and two text bytes make 6, padded to 8. A zero length for the second text would
    // take the section to 10 bytes before padding, so the size tells the two layouts apart.
    EXPECT_EQ(image.size(), off + 8u) << "only the first text, aligned";
}

TEST(Bytes, FixedBlocksByFormat) {
    struct Case {
        int format;
        Bytes expected;
    };
    Json d =
        Json::parse(R"({"booklet": {"flags": "0x11", "sortMask": 63, "w8": 8, "w12": 12, "w16": 16,
      "duplexNeeds": 1, "requirements": 2, "gutterDefaultIn": 10, "gutterMaxIn": 100, "gutterDefaultMm": 25,
      "gutterMaxMm": 254, "gutterLimit1": 1, "gutterLimit2": 2, "gutterLimit3": 3, "gutterLimit4": 4}})");
    // The block grows with the format: 268 appends gutterDefaultIn, 282 the other seven gutter
    // fields, and 283 inserts w8, w12 and w16 after sortMask, which moves duplexNeeds from offset
    // 8 to 20.
    Case cases[] = {
        {267, Bytes().u32(0x11).u32(63).u32(1).u32(2)},
        {268, Bytes().u32(0x11).u32(63).u32(1).u32(2).u32(10)},
        {282, Bytes()
                  .u32(0x11)
                  .u32(63)
                  .u32(1)
                  .u32(2)
                  .u32(10)
                  .u32(100)
                  .u32(25)
                  .u32(254)
                  .u32(1)
                  .u32(2)
                  .u32(3)
                  .u32(4)},
        {283, Bytes()
                  .u32(0x11)
                  .u32(63)
                  .u32(8)
                  .u32(12)
                  .u32(16)
                  .u32(1)
                  .u32(2)
                  .u32(10)
                  .u32(100)
                  .u32(25)
                  .u32(254)
                  .u32(1)
                  .u32(2)
                  .u32(3)
                  .u32(4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        CompileOptions opt;
        opt.format = c.format;
        // One description carries the fields of the newest layout, so the older formats have to
        // drop some instead of refusing them.
        opt.drop_unstored = true;
        std::vector<uint8_t> image = Compile(d, opt);
        ExpectSection(image, 29, c.expected);
        // Nothing else follows the block.
        EXPECT_EQ(image.size(), At32(image, 24 + 4 * 28) + c.expected.b.size());
    }

    // The job-type rule block moved its password fields behind the extra characters.
    Json j = Json::parse(
        R"({"jobMailbox": {"flags": 19, "requirements": 0, "idCharClasses": 7, "idLength": 8,
      "idExtraChars": "-_", "passwordCharClasses": 1, "passwordLength": 4, "passwordExtraChars": "#"}})");
    CompileOptions opt;
    // Compiled without drop_unstored, so this format has to hold all the fields given. The 32-byte
    // idExtraChars puts passwordCharClasses at offset 48; at 301 it is at 16.
    opt.format = 302;
    std::vector<uint8_t> image = Compile(j, opt);
    ExpectSection(
        image, 73,
        Bytes().u32(19).u32(0).u32(7).u32(8).chars("-_", 32).u32(1).u32(4).chars("#", 32));
    opt.format = 301;
    opt.drop_unstored = true;
    image = Compile(j, opt);
    ExpectSection(image, 73, Bytes().u32(19).u32(0).u32(7).u32(8).u32(1).u32(4));
}

TEST(Bytes, PaperEntryAt282) {
    Json d = Json::parse(
        R"({"format": 282, "paperSizes": {"flags": 0, "defaultMetric": 9, "defaultOther": 1,
    "baseResolution": 600, "papers": [{"id": 1, "stringId": 1001, "unitKind": 1, "width": 2159, "length": 2794,
    "widthDots": 5100, "lengthDots": 6600, "marginX": 100, "marginY": 101, "portrait36": -1, "portrait40": 2,
    "landMarginX": 102, "landMarginY": 103, "landscape52": 3, "landscape56": 4, "duplexFlags": 3, "sortMask": 63,
    "v68": 5, "v72": 6, "v76": 7, "layoutFlags": 3, "mediaAsked": 0, "media": [257, 258], "sourceAsked": 4,
    "sources": [7], "nameBlock": {"flags": 5, "code": 2, "name": "LETTER", "name2": "LT"},
    "pairs": [[1, 2]], "modesNotAllowed": [3]}]}})");
    std::vector<uint8_t> image = Compile(d);
    Bytes e;
    // The number of papers comes first, ahead of the four fields of the block itself.
    e.u32(1).u32(0).u32(9).u32(1).u32(600);
    // Names that end in a number agree with the byte offset in the entry: portrait36 is the tenth
    // word, at 36, and its -1 is stored as all ones.
    e.u32(1)
        .u32(1001)
        .u32(1)
        .u32(2159)
        .u32(2794)
        .u32(5100)
        .u32(6600)
        .u32(100)
        .u32(101)
        .u32(0xFFFFFFFF)
        .u32(2);
    e.u32(102).u32(103).u32(3).u32(4).u32(3).u32(63).u32(5).u32(6).u32(7).u32(3).u32(0);
    // Checks the hand-written bytes themselves: 20 of block head and 22 words of entry, before the
    // parts of variable length begin.
    ASSERT_EQ(e.b.size(), 20u + 88u);
    // Each list is a count and its values; sourceAsked stands between the two lists.
    e.u32(2).u32(257).u32(258).u32(4).u32(1).u32(7);
    e.u32(5).u32(2).chars("LETTER", 32).chars("LT", 32);
    // The count is of pairs, not of numbers.
    e.u32(1).u32(1).u32(2);
    e.u32(1).u32(3);
    ExpectSection(image, 20, e);
    // The sole section starts at 408, so this also shows that nothing follows modesNotAllowed at
    // this format.
    EXPECT_EQ(image.size(), 408 + e.b.size());
}

TEST(Bytes, DuplexUnitAt298AndFinisherAt297) {
    Json d = Json::parse(R"({"format": 298, "duplexUnit": {"flags": 281, "autoRequirements": 1,
    "manualRequirements": 2, "autoMemoryMin": 3, "manualMemoryMin": 4, "optionValue": 5,
    "modes": [{"id": 2, "stringId": 3102, "marginStringId": 3112,
               "nameBlock": {"flags": 4, "code": 1, "name": "DUPLEX=ON", "name2": "MDUPLEX=ON"},
               "reverseFlags": 259}],
    "marginDefaultIn": 0, "marginMaxIn": 50, "marginDefaultMm": 0, "marginMaxMm": 127}})");
    std::vector<uint8_t> image = Compile(d);
    Bytes e;
    // optionValue takes 16 bits and a zero half-word fills up its word, which keeps the mode count
    // aligned at offset 24.
    e.u32(281).u32(1).u32(2).u32(3).u32(4).u16(5).u16(0).u32(1);
    e.u32(2)
        .u32(3102)
        .u32(3112)
        .u32(4)
        .u32(1)
        .chars("DUPLEX=ON", 32)
        .chars("MDUPLEX=ON", 32)
        .u32(259);
    // The margins come after the modes, so their offset depends on the mode count: 28 + 88 = 116
    // for one mode.
    e.u32(0).u32(50).u32(0).u32(127);
    ASSERT_EQ(e.b.size(), 28u + 88u + 16u);
    ExpectSection(image, 25, e);

    Json f = Json::parse(
        R"({"format": 297, "finishers": [{"id": 1, "value": 4001, "name": "F1", "flags": 48,
    "installFlags": 1, "capabilities": 7, "nameBlock": {"flags": 4, "code": 1, "name": "FIN"},
    "list1Rule": -1, "list1": [{"id": 1, "stringId": 11, "w8": 12, "nameBlock": {"flags": 4, "code": 2, "name": "P"},
                                "v1": 1, "v2": 2, "v3": 3, "v4": 4, "v5": 5}],
    "list2Rule": 1, "list2": [{"id": 2, "stringId": 21, "w8": 22,
                               "nameBlock": {"flags": 4, "code": 3, "name": "S", "name2": "STAPLE=S"},
                               "v1": 6, "v2": 7}],
    "binRule": 4, "bins": [{"id": 4, "stringId": 31, "w8": 32, "nameBlock": {"flags": 4, "code": 4, "name": "B"},
      "valueA": 1, "p1": 2, "p2": 3, "p3": 4, "valueB": 5, "p4": 6, "p5": 7, "p6": 8,
      "aList": [{"paper": 9, "punchBits": 768, "stapleBits": 63, "sortMask": 63}], "bList": [],
      "tailA": 10, "tailB": 11, "tailC": 12}]}]})");
    image = Compile(f);
    Bytes g;
    g.u32(1);
    // This name block, like those of list1 and the bins, has one 32-byte name; the list2 entry
    // below has two.
    g.u32(1).u32(4001).chars("F1", 16).u32(48).u32(1).u32(7).u32(4).u32(1).chars("FIN", 32);
    // The rule is written ahead of the entry count, here and for list2 and the bins.
    g.u32(0xFFFFFFFF).u32(1);
    g.u32(1).u32(11).u32(12).u32(4).u32(2).chars("P", 32).u32(1).u32(2).u32(3).u32(4).u32(5);
    g.u32(1).u32(1);
    g.u32(2).u32(21).u32(22).u32(4).u32(3).chars("S", 32).chars("STAPLE=S", 32).u32(6).u32(7);
    g.u32(4).u32(1);
    g.u32(4)
        .u32(31)
        .u32(32)
        .u32(4)
        .u32(4)
        .chars("B", 32)
        .u32(1)
        .u32(2)
        .u32(3)
        .u32(4)
        .u32(5)
        .u32(6)
        .u32(7)
        .u32(8);
    // aList has one entry of four words, and the empty bList still stores its zero count before
    // the three tail words.
    g.u32(1).u32(9).u32(768).u32(63).u32(63).u32(0).u32(10).u32(11).u32(12);
    ExpectSection(image, 27, g);
    EXPECT_EQ(image.size(), 408 + g.b.size());
}

TEST(Bytes, PjlItemsAndWebAddressesAreUnpadded) {
    Json d = Json::parse(R"({"format": 301, "webAddresses": [{"key": 1, "text": "http://a"}],
    "pjlItems": {"flags": "0x40000000", "capabilities": 2,
                 "items": [{"id": 121, "textFlags": 0, "maxLength": 0, "v12": 0,
                            "texts": [{"key": 0, "text": "SET COPIES=1"}, {"key": 1, "text": "SET COPIES=%d"}]}]}})");
    std::vector<uint8_t> image = Compile(d);
    ExpectSection(image, 18, Bytes().u32(1).u32(1).u32(9).raw("http://a", 9));
    // Twelve characters and the zero make 13 bytes, so the second text's key starts at offset 53,
    // not on a word boundary.
    ExpectSection(image, 65,
                  Bytes()
                      .u32(0x40000000)
                      .u32(2)
                      .u32(1)
                      .u32(121)
                      .u32(0)
                      .u32(0)
                      .u32(0)
                      .u32(2)
                      .u32(0)
                      .u32(13)
                      .raw("SET COPIES=1", 13)
                      .u32(1)
                      .u32(14)
                      .raw("SET COPIES=%d", 14));
    // Before the list layout the same id is a two-word block.
    CompileOptions opt;
    // The option takes precedence over the format 301 written in the description.
    opt.format = 300;
    opt.drop_unstored = true;
    image = Compile(d, opt);
    // Id 65 has directory index 64, so its entry is at byte 280.
    uint32_t off = At32(image, 24 + 4 * 64);
    EXPECT_EQ(image.size(), off + 8);
    EXPECT_EQ(At32(image, off), 0x40000000u);
    EXPECT_EQ(At32(image, off + 4), 2u);
}

}  // namespace
}  // namespace modelc
