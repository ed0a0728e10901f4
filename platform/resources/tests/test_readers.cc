// The checked readers of dialog templates, DIBs and icon groups, over the
// fixture library's resources and over damaged copies of them.
#include <gtest/gtest.h>

#include <vector>

#include "../readers.h"
#include "winplat/testing.h"

namespace {

using namespace winplat::res;
using winplat::test::ScopedSandbox;

// Feeds the dialog, DIB and group readers good bytes first and then damaged, shortened or
// hand-made ones. The fixture loads a resource library and Bytes() copies a resource out of it, so
// a test can change its copy freely. The hand-made templates and groups reach cases with known
// sizes and ids, where the expected answer can be worked out from the bytes.
class Readers : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(module, nullptr); }
    void TearDown() override { FreeLibrary(module); }
    std::vector<uint8_t> Bytes(uint32_t type, uint32_t id) {
        const uint8_t* p = nullptr;
        size_t n = 0;
        EXPECT_TRUE(ResourceBytes(module, type, id, p, n));
        return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
    }
    // Must stay declared before module: members are initialised in this order, and the library is
    // loaded from the directory that the sandbox is given. TearDown frees the library while the
    // sandbox still stands.
    ScopedSandbox sandbox{WINPLAT_RES_FIXTURE_DIR};
    HMODULE module = LoadLibraryW(u"WPTRES01.DLL");
};

TEST_F(Readers, DialogTemplatesInBothFormsAndEveryCut) {
    DialogTemplateView v;
    std::vector<uint8_t> plain = Bytes(5, 100);
    ASSERT_TRUE(ReadDialogTemplate(plain.data(), plain.size(), v));
    EXPECT_FALSE(v.extended);
    EXPECT_EQ(v.caption, u"Basic");
    // The width is in dialog units, as stored; the reader does not scale it.
    EXPECT_EQ(v.cx, 456);
    EXPECT_EQ(v.pointSize, 8);
    EXPECT_EQ(v.face, u"MS Shell Dlg");
    ASSERT_EQ(v.items.size(), 1u);
    EXPECT_EQ(v.items[0].id, 140u);
    EXPECT_EQ(v.items[0].classAtom, 0x82);
    std::vector<uint8_t> ex = Bytes(5, 101);
    ASSERT_TRUE(ReadDialogTemplate(ex.data(), ex.size(), v));
    EXPECT_TRUE(v.extended);
    EXPECT_EQ(v.caption, u"Ex");
    EXPECT_EQ(v.charset, 1);
    // Every shorter copy fails without reading past its end.
    for (const auto* t : {&plain, &ex}) {
        for (size_t n = 0; n + 1 < t->size(); ++n) {
            // The copy holds exactly n bytes, so the size passed is also the real end of the
            // buffer. The view v is used again each time, which works because the reader clears it
            // first.
            std::vector<uint8_t> cut(t->begin(), t->begin() + static_cast<std::ptrdiff_t>(n));
            SCOPED_TRACE(n);
            EXPECT_FALSE(ReadDialogTemplate(cut.data(), cut.size(), v));
        }
    }
}

TEST_F(Readers, DibsAndTheirDamage) {
    std::vector<uint8_t> good = Bytes(2, 2);
    DibView d;
    ASSERT_TRUE(ReadDib(good.data(), good.size(), false, d));
    EXPECT_EQ(d.width, 3);
    EXPECT_EQ(d.height, 2);
    EXPECT_EQ(d.bitCount, 4);
    EXPECT_EQ(d.colorCount, 16u);
    // One row is 3 pixels of 4 bits, 12 bits, padded to 4 bytes.
    EXPECT_EQ(d.stride, 4u);
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    struct Case {
        const char* label;
        // Byte offset in the DIB header: 4 is the width, 8 the height, 14 the bit count, 32 the
        // colours used.
        size_t at;
        uint32_t value;
        // True for a 16-bit field. Writing 32 bits there would also overwrite the field that
        // follows, so that another check could refuse the copy.
        bool word;
    } cases[] = {
        {"header size", 0, 12, false},
        {"header beyond the data", 0, 4000, false},
        {"width 0", 4, 0, false},
        {"height 0", 8, 0, false},
        {"huge height", 8, 0x7FFFFFFF, false},
        {"planes", 12, 2, true},
        {"bit count 3", 14, 3, true},
        {"compressed", 16, 1, false},
        {"too many colours", 32, 17, false},
        {"rows beyond the data", 8, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from the good bytes, so only its one field is wrong.
        std::vector<uint8_t> bad = good;
        if (c.word) {
            bad[c.at] = static_cast<uint8_t>(c.value);
            bad[c.at + 1] = 0;
        } else {
            put32(bad, c.at, c.value);
        }
        EXPECT_FALSE(ReadDib(bad.data(), bad.size(), false, d));
    }
    // The bitmap has no spare bytes at its end. That is also why a height of 3, one more row of 4
    // bytes, is refused above.
    EXPECT_FALSE(ReadDib(good.data(), good.size() - 1, false, d));
    // Top-down rows are read as such.
    std::vector<uint8_t> topDown = good;
    // A negative height marks top-down rows. The rows need the same bytes as before, and the view
    // reports the height as 2.
    put32(topDown, 8, static_cast<uint32_t>(-2));
    ASSERT_TRUE(ReadDib(topDown.data(), topDown.size(), false, d));
    EXPECT_FALSE(d.bottomUp);
    EXPECT_EQ(d.height, 2);

    std::vector<uint8_t> icon = Bytes(3, 1);
    ASSERT_TRUE(ReadDib(icon.data(), icon.size(), true, d));
    EXPECT_EQ(d.width, 32);
    // The header's height is 64 here, colour rows and mask together, and the reader halves it.
    EXPECT_EQ(d.height, 32);
    ASSERT_NE(d.mask, nullptr);
    // The mask has 1 bit per pixel, so 32 pixels fill exactly 4 bytes.
    EXPECT_EQ(d.maskStride, 4u);
    EXPECT_FALSE(ReadDib(icon.data(), icon.size() - 1, true, d));  // the mask must be whole
}

TEST_F(Readers, GroupImageBySize) {
    std::vector<uint8_t> g = Bytes(14, 2100);
    uint16_t id = 0;
    ASSERT_TRUE(PickGroupImage(g.data(), g.size(), true, 32, 32, id));
    EXPECT_EQ(id, 1);
    EXPECT_FALSE(PickGroupImage(g.data(), g.size(), false, 32, 32, id));  // not a cursor group
    std::vector<uint8_t> c = Bytes(12, 2000);
    ASSERT_TRUE(PickGroupImage(c.data(), c.size(), false, 32, 32, id));

    // A hand-made group of 16, 48 (4 and 8 bits) and 32 pixel images.
    std::vector<uint8_t> hand = {0, 0, 1, 0, 4, 0};
    // Builds one 14-byte icon entry: width, height, two bytes the reader skips, planes, bit depth,
    // a 32-bit size of 256 and the image id. The size is made up; the reader passes over it.
    auto entry = [&](int size, int bits, int image) {
        std::vector<uint8_t> e = {static_cast<uint8_t>(size),
                                  static_cast<uint8_t>(size),
                                  0,
                                  0,
                                  1,
                                  0,
                                  static_cast<uint8_t>(bits),
                                  0,
                                  0,
                                  1,
                                  0,
                                  0,
                                  static_cast<uint8_t>(image),
                                  0};
        hand.insert(hand.end(), e.begin(), e.end());
    };
    entry(16, 8, 1), entry(48, 4, 2), entry(48, 8, 3), entry(32, 4, 4);
    struct Case {
        // Sizes 16, 32 and 48 have an exact match, and 48 takes the deeper image 3. For 40 the
        // largest that fits is 32, for 64 it is 48. Nothing fits 8, so the smallest, 16, is taken.
        int want;
        uint16_t image;
    } cases[] = {{16, 1}, {32, 4}, {48, 3}, {40, 4}, {64, 3}, {8, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.want);
        ASSERT_TRUE(PickGroupImage(hand.data(), hand.size(), true, k.want, k.want, id));
        EXPECT_EQ(id, k.image);
    }
    // Ten bytes hold the 6-byte header and 4 bytes of the first entry, so no entry is whole and
    // nothing is found.
    std::vector<uint8_t> cut(hand.begin(), hand.begin() + 10);
    ASSERT_TRUE(
        PickGroupImage(hand.data(), 6 + 14, true, 48, 48, id));  // only the first entry is whole
    // The header still promises four entries, but the walk stops at the second. The 16 pixel image
    // is the only candidate, although 48 was asked for.
    EXPECT_EQ(id, 1);
    EXPECT_FALSE(PickGroupImage(cut.data(), cut.size(), true, 32, 32, id));
}

// A template of two static items whose first carries creation data, so that
// a wrong reading of the size word lands the second item off its place.
std::vector<uint8_t> TwoItems(bool extended, uint16_t sizeWord, size_t dataBytes) {
    // Offsets in this vector are offsets in the template, so align4 below pads just as the reader
    // skips.
    std::vector<uint8_t> t;
    auto w16 = [&](uint32_t v) {
        t.push_back(static_cast<uint8_t>(v));
        t.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto w32 = [&](uint32_t v) {
        w16(v & 0xFFFF);
        w16(v >> 16);
    };
    auto align4 = [&] {
        while (t.size() % 4) t.push_back(0);
    };
    if (extended) {
        // The signature words, then help id, extended style and style. Style 0 lacks DS_SETFONT,
        // so no font fields may follow the caption in either form.
        w16(1), w16(0xFFFF), w32(0), w32(0), w32(0);
    } else {
        w32(0), w32(0);
    }
    w16(2);                            // items
    w16(0), w16(0), w16(80), w16(40);  // x y cx cy
    w16(0), w16(0), w16(0);            // menu, class, caption
    for (int i = 0; i < 2; ++i) {
        align4();
        if (extended) {
            w32(0), w32(0), w32(0x50000000);
        } else {
            w32(0x50000000), w32(0);
        }
        w16(1), w16(1), w16(20), w16(8);
        // The item id has 32 bits in the extended form and 16 in the classic one.
        extended ? w32(10u + i) : w16(10u + i);
        w16(0xFFFF), w16(0x82), w16(0);  // Static, no title
        if (i == 0) {
            w16(sizeWord);
            // The first data byte is 0xA0, which lets the test tell that creationData points
            // behind the size word.
            for (size_t b = 0; b < dataBytes; ++b) t.push_back(static_cast<uint8_t>(0xA0 + b));
        } else {
            w16(0);
        }
    }
    return t;
}

TEST_F(Readers, CreationDataSizeWordOfEachForm) {
    struct Case {
        const char* label;
        bool extended;
        uint16_t sizeWord;
        size_t dataBytes;
        bool ok;
        uint16_t creationSize;
    };
    // The classic word includes its own 2 bytes: 6 announces 4 and 5 announces 3, after which the
    // next item is aligned again. A word of 40 asks for 38 bytes in the classic form and 40 in the
    // extended one, more than remain even with the second item counted.
    const Case cases[] = {
        {"classic, none", false, 0, 0, true, 0},
        {"classic, size word alone", false, 2, 0, true, 0},
        {"classic, word counts itself", false, 6, 4, true, 4},
        {"classic, odd size", false, 5, 3, true, 3},
        {"classic, 1 is shorter than the word", false, 1, 0, false, 0},
        {"classic, past the end", false, 40, 4, false, 0},
        {"extended, none", true, 0, 0, true, 0},
        {"extended, word counts what follows", true, 4, 4, true, 4},
        {"extended, past the end", true, 40, 4, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> t = TwoItems(c.extended, c.sizeWord, c.dataBytes);
        DialogTemplateView v;
        ASSERT_EQ(ReadDialogTemplate(t.data(), t.size(), v), c.ok);
        // After a refusal the view may be partly filled, so nothing in it is checked.
        if (!c.ok) continue;
        ASSERT_EQ(v.items.size(), 2u);
        EXPECT_EQ(v.items[0].creationSize, c.creationSize);
        if (c.creationSize) {
            EXPECT_EQ(v.items[0].creationData[0], 0xA0);
        }
        // Items are numbered from 10. Finding id 11 and its class shows that the walk resumed at
        // the second item after the data.
        EXPECT_EQ(v.items[1].id, 11u);
        EXPECT_EQ(v.items[1].classAtom, 0x82);
    }
}

}  // namespace
