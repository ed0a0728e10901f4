// Fonts, resolutions, print modes, threshold matrices, toner save, halftone
// modes, byte tables and resource ids read from hand-assembled images.
#include <gtest/gtest.h>

#include <string>

#include "mdlspec/tests/image_builder.h"

namespace mdlspec::test {
namespace {

// Assembles model images section by section, asks them for records by id, index and selector, and
// compares the answers at fixed byte offsets. The section helpers lay out entries for a given
// format, so one query can be tried on both sides of a layout change. Query makes a call with
// buffers set by the test, while Fetch hands back result, data, size and count together. Tests per
// id come first; then RenderingImage and kFrameCases put the same size, short buffer and missing
// index checks to many selectors. Several stored values carry bits above the low 16 to show that
// the answer drops them.
std::vector<uint8_t> Zeroed(size_t n) {
    return std::vector<uint8_t>(n, 0);
}

// ---- id 39 ----------------------------------------------------------------

// Three fonts; from format 288 every entry carries a second name.
Bytes FontSection(uint16_t format) {
    Bytes b;
    b.u32s({0x7, 0x10005, 3});
    const char* names[] = {"Arial", "Times New Roman", "Courier New"};
    const char* device[] = {"Helvetica", "Times", "Courier"};
    for (uint32_t i = 0; i < 3; ++i) {
        // An entry is 64 + 4 + 4 + 32 = 104 bytes, or 168 with the second name. Walking a format
        // 303 list in steps of 104 would take the first entry's second name for the second entry.
        b.field(names[i], 64).u32(1).u32(0x20000 + i + 1).field(device[i], 32);
        if (format >= 288) b.field(std::string("Alt ") + names[i], 64);
    }
    // The offset of this word depends on count and entry length: 12 + 3 * 104 = 324 in format 287,
    // 12 + 3 * 168 = 516 in format 288.
    if (format >= 282) b.u32(0xABCD1234);
    return b;
}

std::vector<uint8_t> FontImage(uint16_t format) {
    return ImageBuilder(format).Section(39, FontSection(format)).Build();
}

TEST(Fonts, HeaderAndTrailerBlocks) {
    Fetched f = Fetch(FontImage(303), 39, 0, 1);
    ASSERT_EQ(0u, f.result);
    EXPECT_EQ(8u, f.size);
    EXPECT_EQ(1u, f.count);
    EXPECT_EQ(7u, Get32(f.data, 0));
    // The section holds 0x10005; the record keeps the low 16 bits, so 5 comes out.
    EXPECT_EQ(5, Get16(f.data, 4));
    EXPECT_EQ(3, Get16(f.data, 6));
    // The value after the last entry, found through the entry length of the format.
    for (uint16_t format : {282, 287, 288, 303}) {
        SCOPED_TRACE(format);
        // 282 is the first format with the trailing word, and 287 and 288 stand on either side of
        // the longer entry.
        f = Fetch(FontImage(format), 39, 0, 3);
        ASSERT_EQ(0u, f.result);
        EXPECT_EQ(12u, f.size);
        EXPECT_EQ(0xABCD1234u, Get32(f.data, 8));
    }
    // Format 281 has no trailing word, so the selector is refused with 50 instead of giving a
    // shorter block.
    EXPECT_EQ(50u, Fetch(FontImage(281), 39, 0, 3).result);
}

TEST(Fonts, EntriesByPosition) {
    const std::vector<uint8_t> img = FontImage(303);
    Fetched all = Fetch(img, 39, 0, 2);
    ASSERT_EQ(0u, all.result);
    EXPECT_EQ(3 * sizeof(TrueTypeFontRecord), all.size);
    EXPECT_EQ(3u, all.count);
    // The record is ordered differently from the section: the device name directly follows the
    // name at 64, and the two numbers move behind it to 96 and 100. The second record starts at
    // 104.
    EXPECT_EQ("Times New Roman", GetText(all.data, 104, 64));
    EXPECT_EQ("Times", GetText(all.data, 104 + 64, 32));
    EXPECT_EQ(1u, Get32(all.data, 104 + 96));
    EXPECT_EQ(0x20002u, Get32(all.data, 104 + 100));
    // The index is the 1-based position, not a key.
    Fetched second = Fetch(img, 39, 2, 2);
    ASSERT_EQ(0u, second.result);
    EXPECT_EQ(1u, second.count);
    EXPECT_EQ(sizeof(TrueTypeFontRecord), second.size);
    EXPECT_EQ("Times New Roman", GetText(second.data, 0, 64));
    Fetched missing = Fetch(img, 39, 5, 2);
    EXPECT_EQ(1168u, missing.result);
    EXPECT_EQ(0u, missing.count);
    // Selector 4 takes the second name, from format 288 on.
    Fetched alt = Fetch(img, 39, 3, 4);
    ASSERT_EQ(0u, alt.result);
    // The second name takes the place of the first in the same 64 bytes, and the device name stays
    // at 64, so selectors 2 and 4 share one record layout.
    EXPECT_EQ("Alt Courier New", GetText(alt.data, 0, 64));
    EXPECT_EQ("Courier", GetText(alt.data, 64, 32));
    EXPECT_EQ(50u, Fetch(FontImage(287), 39, 0, 4).result);
    // Older entries are 104 bytes long: the third entry is still found.
    Fetched old = Fetch(FontImage(287), 39, 3, 2);
    ASSERT_EQ(0u, old.result);
    EXPECT_EQ("Courier New", GetText(old.data, 0, 64));
}

TEST(Fonts, NamesAreCut) {
    Bytes b;
    // Both texts fill their fields without a terminator. The record fields are just as wide, so
    // the last character gives way to a zero: 64 letters become 63, and 32 become 31.
    b.u32s({1, 0, 1}).raw(std::string(64, 'N')).u32(0).u32(0).raw(std::string(32, 'D'));
    Fetched f = Fetch(ImageBuilder(287).Section(39, b).Build(), 39, 0, 2);
    ASSERT_EQ(0u, f.result);
    EXPECT_EQ(std::string(63, 'N'), GetText(f.data, 0, 64));
    EXPECT_EQ(std::string(31, 'D'), GetText(f.data, 64, 32));
}

// ---- ids 41 and 42 --------------------------------------------------------

Bytes ResolutionSection(uint32_t defaultId) {
    return Bytes().u32s({3, 0x55, defaultId, 1, 300, 300, 2, 600, 600, 3, 1200, 1200});
}

TEST(Resolutions, DefaultAndEntries) {
    struct Case {
        const char* label;
        uint32_t defaultId;
        uint32_t x, y;
    };
    // The default is matched on its low 16 bits: 0x10001 becomes 1 and finds 300 x 300. Default 7
    // matches no entry, which is not an error: the call still gives one record, with id 7 and both
    // resolutions 0.
    const Case cases[] = {
        {"default 2", 2, 600, 600},
        {"default 3", 3, 1200, 1200},
        {"key compared on 16 bits", 0x10001, 300, 300},
        {"no entry of the default", 7, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> img =
            ImageBuilder().Section(41, ResolutionSection(c.defaultId)).Build();
        std::vector<uint8_t> buf(16, 0xEE);
        DWORD size = 16, count = 0;
        ASSERT_EQ(0u, Query(img, 41, 0, 1, buf.data(), &size, &count));
        EXPECT_EQ(1u, count);
        EXPECT_EQ(static_cast<uint16_t>(c.defaultId), Get16(buf, 0));
        EXPECT_EQ(0, Get16(buf, 2));  // the buffer is cleared first
        EXPECT_EQ(0x55u, Get32(buf, 4));
        EXPECT_EQ(c.x, Get32(buf, 8));
        EXPECT_EQ(c.y, Get32(buf, 12));
    }
    const std::vector<uint8_t> img = ImageBuilder().Section(41, ResolutionSection(2)).Build();
    Fetched f = Fetch(img, 41, 0, 2);
    ASSERT_EQ(0u, f.result);
    // Both selectors use 16-byte records but place the values differently: selector 1 has 0x55 at
    // 4 and x at 8, selector 2 has x at 4, y at 8 and 0 at 12. The third record starts at 32.
    EXPECT_EQ(48u, f.size);
    EXPECT_EQ(3u, f.count);
    EXPECT_EQ(3, Get16(f.data, 32));
    EXPECT_EQ(1200u, Get32(f.data, 36));
    EXPECT_EQ(1200u, Get32(f.data, 40));
    EXPECT_EQ(0u, Get32(f.data, 44));
    EXPECT_EQ(1168u, Fetch(img, 41, 4, 2).result);
}

// A print mode entry laid out for its format: 28 bytes, 36 from 262, 40 in
// 270, 44 from 271, 52 from 276 and three lists from 282.
Bytes& ModeEntry(Bytes& b, uint16_t format, uint32_t id, uint32_t ownX, uint32_t ownY,
                 const std::vector<uint32_t>& list1 = {}) {
    // 5000 + id and 0x8000000 | id differ between entries, so a record taken from the wrong entry
    // shows up in the comparison.
    b.u32s({id, 5000 + id, 0x808, 0x1212, 0x8000000 | id, 0x2020, 0x2424});
    if (format >= 262) b.u32s({ownX, ownY});
    if (format >= 270) b.u32(0x360 + id);
    if (format >= 271) b.u32(0x400 + id);
    if (format >= 276) b.u32s({0x440 + id, 0x480 + id});
    if (format >= 282) {
        // A list is a count followed by that many words, so from 282 on the entry length varies.
        // With an empty list 1 an entry has 52 + 4 + 12 + 4 = 72 bytes, with 70 values 352.
        b.u32(static_cast<uint32_t>(list1.size()));
        for (uint32_t v : list1) b.u32(v);
        b.u32s({2, 0x10007, 8});  // list 2
        b.u32(0);                 // list 3
    }
    return b;
}

std::vector<uint8_t> ModeImage(uint16_t format, uint32_t ownX, uint32_t ownY,
                               const std::vector<uint32_t>& list1 = {}) {
    Bytes modes;
    // Count 2 and default id 2. The caller's values go to the second entry, so reading them back
    // also proves that the first one was stepped over with the right length.
    modes.u32s({2, 2});
    ModeEntry(modes, format, 1, 0, 0);
    ModeEntry(modes, format, 2, ownX, ownY, list1);
    // Section 41 supplies the default of 600 x 600 that a mode without a resolution of its own
    // falls back to.
    return ImageBuilder(format).Section(41, ResolutionSection(2)).Section(42, modes).Build();
}

TEST(PrintModes, ResolutionRule) {
    struct Case {
        const char* label;
        uint16_t format;
        uint32_t ownX, ownY;
        uint32_t x, y;
    };
    // An entry's own resolution counts when x and y are both nonzero. The two are not mixed with
    // the default one by one: 0 and 1200 give 600 x 600, not 600 x 1200.
    const Case cases[] = {
        {"format 261 has no own values", 261, 0, 0, 600, 600},
        {"only x set", 262, 600, 0, 600, 600},
        {"only y set", 262, 0, 1200, 600, 600},
        {"both set at 262", 262, 1200, 1200, 1200, 1200},
        {"both set at 303", 303, 600, 1200, 600, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fetched f = Fetch(ModeImage(c.format, c.ownX, c.ownY), 42, 2, 1);
        ASSERT_EQ(0u, f.result);
        ASSERT_EQ(32u, f.size);
        EXPECT_EQ(1u, f.count);
        EXPECT_EQ(2, Get16(f.data, 0));
        EXPECT_EQ(5002, Get16(f.data, 2));
        EXPECT_EQ(c.x, Get32(f.data, 4));
        EXPECT_EQ(c.y, Get32(f.data, 8));
        // The record reorders the entry: its third word, 0x808, lands at 24, behind the fourth to
        // sixth. 0x2020 is a full word in the section but takes 16 bits here, followed by zero at
        // 22.
        EXPECT_EQ(0x1212u, Get32(f.data, 12));
        EXPECT_EQ(0x8000002u, Get32(f.data, 16));
        EXPECT_EQ(0x2020, Get16(f.data, 20));
        EXPECT_EQ(0, Get16(f.data, 22));
        EXPECT_EQ(0x808u, Get32(f.data, 24));
        EXPECT_EQ(0x2424u, Get32(f.data, 28));
    }
    // Without a resolution table the mode has no resolution.
    Bytes modes;
    modes.u32s({1, 1});
    // The entry is laid out for 303 by hand, so it must agree with the format ImageBuilder() sets
    // when given none.
    ModeEntry(modes, 303, 1, 0, 0);
    Fetched f = Fetch(ImageBuilder().Section(42, modes).Build(), 42, 0, 1);
    ASSERT_EQ(0u, f.result);
    EXPECT_EQ(0u, Get32(f.data, 4));
    EXPECT_EQ(0u, Get32(f.data, 8));
}

TEST(PrintModes, SelectorsByFormat) {
    struct Case {
        DWORD selector;
        uint16_t first;
        DWORD size;  // per entry
        uint32_t at2;
        uint32_t at4;
    };
    // The field first is the earliest format whose entries hold the value. Expected words come
    // from ModeEntry for id 2, such as 0x360 + 2 = 0x362 for selector 3. Selector 5 returns two
    // such values, which makes its record 8 bytes.
    const Case cases[] = {
        {3, 270, 4, 0x362, 0},
        {4, 271, 4, 0x402, 0},
        {5, 276, 8, 0x442, 0x482},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "selector " << c.selector);
        Fetched f = Fetch(ModeImage(c.first, 0, 0), 42, 2, c.selector);
        ASSERT_EQ(0u, f.result);
        EXPECT_EQ(c.size, f.size);
        EXPECT_EQ(2, Get16(f.data, 0));
        EXPECT_EQ(c.at2, Get16(f.data, 2));
        if (c.size == 8) {
            EXPECT_EQ(c.at4, Get16(f.data, 4));
        }
        // Every entry of the later format layout, walked with the right lengths.
        f = Fetch(ModeImage(303, 0, 0), 42, 0, c.selector);
        ASSERT_EQ(0u, f.result);
        EXPECT_EQ(2 * c.size, f.size);
        // In 303 the entries also hold lists, so the second one is found by adding up the first
        // one's list counts. Its record starts at c.size.
        EXPECT_EQ(c.at2, Get16(f.data, c.size + 2));
        // One format earlier: 50 and the count is not written.
        DWORD size = 0, count = 0xC0C0;
        EXPECT_EQ(50u,
                  Query(ModeImage(c.first - 1, 0, 0), 42, 0, c.selector, nullptr, &size, &count));
        EXPECT_EQ(0xC0C0u, count);
    }
    DWORD size = 0, count = 0xC0C0;
    EXPECT_EQ(50u, Query(ModeImage(281, 0, 0), 42, 0, 6, nullptr, &size, &count));
    EXPECT_EQ(0xC0C0u, count);
    // Selector 2 returns the section's single default id, so index 9, which matches no mode, is
    // ignored and not answered with 1168.
    Fetched def = Fetch(ModeImage(261, 0, 0), 42, 9, 2);
    ASSERT_EQ(0u, def.result);
    EXPECT_EQ(2u, def.size);
    EXPECT_EQ(2, Get16(def.data, 0));
}

TEST(PrintModes, ValueListsAreClamped) {
    std::vector<uint32_t> many;
    // Value i is stored as 0x10000 + i and comes back as i. The record has room for 64 of the 70
    // values, so 63 is the last one copied.
    for (uint32_t i = 0; i < 70; ++i) many.push_back(0x10000 + i);
    Fetched f = Fetch(ModeImage(282, 0, 0, many), 42, 0, 6);
    ASSERT_EQ(0u, f.result);
    ASSERT_EQ(2 * sizeof(PrintModeListsRecord), f.size);
    const size_t r = sizeof(PrintModeListsRecord);
    EXPECT_EQ(1, Get16(f.data, 0));
    EXPECT_EQ(0, Get16(f.data, 2));
    EXPECT_EQ(2, Get16(f.data, r));
    EXPECT_EQ(64, Get16(f.data, r + 2));
    // List 2 has to be found behind all 70 stored values, not behind the 64 copied ones. A reader
    // that moved on by 64 would take value 64, which is 0x10040, for the count of list 2.
    EXPECT_EQ(2, Get16(f.data, r + 4));
    EXPECT_EQ(0, Get16(f.data, r + 6));
    EXPECT_EQ(0, Get16(f.data, r + 8));
    EXPECT_EQ(63, Get16(f.data, r + 8 + 2 * 63));
    // List 1 takes 64 * 2 = 128 bytes from offset 8 whatever its count, which puts list 2 at 136.
    EXPECT_EQ(7, Get16(f.data, r + 136));
    EXPECT_EQ(8, Get16(f.data, r + 138));
}

// ---- id 43 ----------------------------------------------------------------

Bytes& Matrix(Bytes& b, uint32_t id, uint32_t w, uint32_t h, uint32_t value) {
    b.u32s({id, w, h, value});
    // Widened before multiplying, since the product of two 32-bit sizes can wrap.
    const uint64_t cells = uint64_t(w) * h;
    // Cell i is i * 7 + id modulo 256, so a shifted read or the wrong matrix is noticed. Cell 40
    // of matrix 1 is 281 - 256 = 25.
    for (uint64_t i = 0; i < cells; ++i) b.v.push_back(static_cast<uint8_t>(i * 7 + id));
    // The outer % 4 turns a padding of 4 into none: 9 cells get 3 bytes, 256 cells get 0.
    b.zeros(static_cast<size_t>((4 - cells % 4) % 4));
    return b;
}

TEST(DitherMatrices, CellsAndPadding) {
    Bytes s;
    s.u32(4);
    Matrix(s, 1, 3, 3, 0x11);  // 9 cells, padded to 12
    Matrix(s, 2, 16, 16, 0x22);
    Matrix(s, 3, 0, 5, 0x33);      // no cells
    Matrix(s, 4, 100, 100, 0x44);  // more cells than the record holds
    const std::vector<uint8_t> img = ImageBuilder().Section(43, s).Build();

    Fetched heads = Fetch(img, 43, 0, 1);
    ASSERT_EQ(0u, heads.result);
    EXPECT_EQ(16u, heads.size);
    // A record here is 4 bytes, id and value, so matrix 4 is at 12. Reaching it means stepping
    // over 12, 256 and 0 cell bytes, padding included.
    EXPECT_EQ(4, Get16(heads.data, 12));
    EXPECT_EQ(0x44, Get16(heads.data, 14));

    struct Case {
        WORD id;
        uint16_t w, h;
        size_t cells;
    };
    for (const Case& c :
         {Case{1, 3, 3, 9}, Case{2, 16, 16, 256}, Case{3, 0, 5, 0}, Case{4, 100, 100, 4096}}) {
        SCOPED_TRACE(c.id);
        // The record is 8 + 4096 bytes. The 0xEE fill shows that cells behind the matrix are set
        // to 0 and not left alone. Matrix 4 has 10000 cells, of which the first 4096 are copied,
        // while width and height still say 100.
        std::vector<uint8_t> buf(sizeof(DitherMatrixRecord), 0xEE);
        DWORD size = static_cast<DWORD>(buf.size()), count = 0;
        ASSERT_EQ(0u, Query(img, 43, c.id, 2, buf.data(), &size, &count));
        EXPECT_EQ(1u, count);
        EXPECT_EQ(c.id, Get16(buf, 0));
        EXPECT_EQ(c.id * 0x11, Get16(buf, 2));
        EXPECT_EQ(c.w, Get16(buf, 4));
        EXPECT_EQ(c.h, Get16(buf, 6));
        for (size_t i = 0; i < 4096; ++i) {
            const uint8_t want = i < c.cells ? static_cast<uint8_t>(i * 7 + c.id) : 0;
            // Stopping at the first mismatch keeps a wrong offset from reporting thousands of
            // cells.
            if (buf[8 + i] != want) {
                ADD_FAILURE() << "cell " << i;
                break;
            }
        }
    }
}

// ---- id 46 ----------------------------------------------------------------

Bytes TonerSection(uint16_t format, std::vector<uint32_t> modes) {
    Bytes b;
    b.u32(0x3).u32(static_cast<uint32_t>(modes.size()));
    for (uint32_t m : modes) b.u32(m);
    // These fields follow a list of variable length: 0x77 is at 8 + 3 * 4 = 20 with three modes
    // and at 8 with none.
    if (format >= 299) b.u32(0x77).field("ECONOMODE=OFF", 32).field("ECONOMODE=ON", 32);
    return b;
}

TEST(TonerSave, FlagsModesAndTexts) {
    for (const std::vector<uint32_t>& modes :
         {std::vector<uint32_t>{0x10000, 1, 2}, std::vector<uint32_t>{}}) {
        SCOPED_TRACE(modes.size());
        const std::vector<uint8_t> img =
            ImageBuilder(299).Section(46, TonerSection(299, modes)).Build();
        Fetched flags = Fetch(img, 46, 0, 1);
        ASSERT_EQ(0u, flags.result);
        EXPECT_EQ(3u, Get32(flags.data, 0));
        Fetched ids = Fetch(img, 46, 0, 2);
        ASSERT_EQ(0u, ids.result);
        EXPECT_EQ(2 * modes.size(), ids.size);
        EXPECT_EQ(modes.size(), ids.count);
        if (!modes.empty()) {
            // The first mode is stored as 0x10000, whose low 16 bits are 0.
            EXPECT_EQ(0, Get16(ids.data, 0));
        }
        // The index is compared with the mode value. An empty list answers index 0 with success
        // and zero bytes, but index 2 with 1168.
        EXPECT_EQ(modes.empty() ? 1168u : 0u, Fetch(img, 46, 2, 2).result);
        Fetched texts = Fetch(img, 46, 0, 3);
        ASSERT_EQ(0u, texts.result);
        // The record is 4 + 4 + 32 + 32 bytes: the flags from the head of the section, then the
        // word and the texts from behind the mode list.
        EXPECT_EQ(72u, texts.size);
        EXPECT_EQ(3u, Get32(texts.data, 0));
        EXPECT_EQ(0x77u, Get32(texts.data, 4));
        EXPECT_EQ("ECONOMODE=OFF", GetText(texts.data, 8, 32));
        EXPECT_EQ("ECONOMODE=ON", GetText(texts.data, 40, 32));
    }
    // Before format 299 the texts are refused before any lookup, also without an image.
    DWORD size = 0, count = 5;
    EXPECT_EQ(50u, Query(ImageBuilder(298).Build(), 46, 0, 3, nullptr, &size, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(50u, Query({}, 46, 0, 3, nullptr, &size, &count));
    // Selector 1 is not refused by format here, so the empty image itself is reported, with 13.
    EXPECT_EQ(13u, Query({}, 46, 0, 1, nullptr, &size, &count));
    // A 299 section without its texts runs past the image.
    EXPECT_EQ(
        13u, Fetch(ImageBuilder(299).Section(46, TonerSection(298, {1})).Build(), 46, 0, 3).result);
}

// ---- id 47 ----------------------------------------------------------------

Bytes HalftoneSection(uint16_t format) {
    Bytes b;
    // Count 2 and default id 2. The word added in format 300 moves the entries from offset 8 to
    // 12.
    b.u32s({2, 2});
    if (format >= 300) b.u32(0x99);
    // Entries grow with the format: 4 bytes, 12 from 269, 16 from 274 and 20 from 280. Id, 6000 +
    // id and 10 + id lie far apart, so a record filled from the wrong field is seen.
    for (uint32_t id : {1u, 2u}) {
        b.u32(id);
        if (format >= 269) b.u32s({6000 + id, 10 + id});
        if (format >= 274) b.u32(id == 2 ? kModeFlagRender24 : kModeFlagBit18);
        if (format >= 280) b.u32(0x160 + id);
    }
    return b;
}

TEST(Halftone, SelectorsByFormat) {
    struct Case {
        uint16_t format;
        DWORD selector;
        DWORD expected;
        std::vector<uint16_t> words;  // the second entry's record as u16 words
    };
    // In {2, 0, 0, 0x800} the last two words are one 32-bit flag value, low half first:
    // 0x08000000. The records of selectors 3 and 5 share a layout, but the last word is 0 for
    // selector 3 and 0x160 + id for selector 5.
    const Case cases[] = {
        {268, 2, 0, {2}},   // before 269: the halftone id
        {269, 2, 0, {12}},  // from 269: the threshold matrix id
        {268, 3, 50, {}},
        {269, 3, 0, {2, 6002, 12, 0}},
        {273, 4, 50, {}},
        {274, 4, 0, {2, 0, 0, 0x800}},
        {279, 5, 50, {}},
        {280, 5, 0, {2, 6002, 12, 0x162}},
        {303, 5, 0, {2, 6002, 12, 0x162}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " selector " << c.selector);
        const std::vector<uint8_t> img =
            ImageBuilder(c.format).Section(47, HalftoneSection(c.format)).Build();
        // The index selects by halftone id also where the record holds the matrix id.
        Fetched f = Fetch(img, 47, 2, c.selector);
        ASSERT_EQ(c.expected, f.result);
        if (c.expected != 0) continue;
        ASSERT_EQ(2 * c.words.size(), f.size);
        for (size_t i = 0; i < c.words.size(); ++i)
            EXPECT_EQ(c.words[i], Get16(f.data, 2 * i)) << i;
        EXPECT_EQ(2u * f.size, Fetch(img, 47, 0, c.selector).size);
    }
    for (uint16_t format : {299, 300}) {
        SCOPED_TRACE(format);
        const std::vector<uint8_t> img =
            ImageBuilder(format).Section(47, HalftoneSection(format)).Build();
        Fetched def = Fetch(img, 47, 0, 1);
        ASSERT_EQ(0u, def.result);
        EXPECT_EQ(2u, def.size);
        EXPECT_EQ(2, Get16(def.data, 0));
        Fetched both = Fetch(img, 47, 0, 6);
        // Selector 6 returns the default id together with the word added in 300, so format 299
        // refuses it.
        if (format < 300) {
            EXPECT_EQ(50u, both.result);
            continue;
        }
        ASSERT_EQ(0u, both.result);
        EXPECT_EQ(4u, both.size);
        EXPECT_EQ(2, Get16(both.data, 0));
        EXPECT_EQ(0x99, Get16(both.data, 2));
        // The entries start after the value that format 300 added.
        Fetched flags = Fetch(img, 47, 1, 4);
        ASSERT_EQ(0u, flags.result);
        EXPECT_EQ(kModeFlagBit18, Get32(flags.data, 4));
    }
}

// ---- ids 69 and 70 --------------------------------------------------------

TEST(ByteTables, TablesAndResourceIds) {
    Bytes tables;
    tables.u32(2);
    for (uint32_t id : {0u, 3u}) {
        tables.u32s({id, 0x10000 + 100 + id});
        // Byte i is 255 - i + id modulo 256: table 3 starts with 258 - 256 = 2 and ends with 0 + 3
        // = 3.
        for (int i = 0; i < 256; ++i) tables.v.push_back(static_cast<uint8_t>(255 - i + id));
    }
    Bytes resources = Bytes().u32s({3, 2, 101, 0x10014, 0x20305, 14, 3001});
    const std::vector<uint8_t> img =
        ImageBuilder().Section(69, tables).Section(70, resources).Build();

    Fetched t = Fetch(img, 69, 3, 1);
    ASSERT_EQ(0u, t.result);
    EXPECT_EQ(264u, t.size);
    EXPECT_EQ(3, Get16(t.data, 0));
    EXPECT_EQ(103, Get16(t.data, 2));
    EXPECT_EQ(0u, Get32(t.data, 4));
    EXPECT_EQ(2, t.data[8]);
    EXPECT_EQ(3, t.data[8 + 255]);
    Fetched all = Fetch(img, 69, 0, 1);
    ASSERT_EQ(0u, all.result);
    EXPECT_EQ(528u, all.size);
    // Index 0 means all entries, so the table with id 0 cannot be asked for alone. It comes first
    // here and starts with 255.
    EXPECT_EQ(255, all.data[8]);

    Fetched r = Fetch(img, 70, 20, 1);  // keys compare on their low 16 bits
    ASSERT_EQ(0u, r.result);
    EXPECT_EQ(8u, r.size);
    // The stored pair is 0x10014 and 0x20305; cut to 16 bits, the key is 0x14 = 20 and the
    // resource id 0x305.
    EXPECT_EQ(20, Get16(r.data, 0));
    EXPECT_EQ(0x305, Get16(r.data, 2));
    EXPECT_EQ(0u, Get32(r.data, 4));
    EXPECT_EQ(1168u, Fetch(img, 70, 6, 1).result);
    EXPECT_EQ(24u, Fetch(img, 70, 0, 1).size);
}

// ---- the frame, per id and selector ---------------------------------------

// One image with every rendering id, for the frame checks below.
std::vector<uint8_t> RenderingImage() {
    // Entry counts and ids here must agree with kFrameCases: adding an entry to a section changes
    // records, and possibly absentKey, in its rows.
    Bytes modes;
    modes.u32s({2, 2});
    ModeEntry(modes, 303, 1, 0, 0);
    ModeEntry(modes, 303, 2, 0, 0);
    Bytes matrices;
    matrices.u32(2);
    Matrix(matrices, 1, 4, 4, 1);
    Matrix(matrices, 2, 16, 16, 2);
    Bytes tables;
    tables.u32(1).u32s({1, 1}).zeros(256);
    return ImageBuilder()
        .Section(39, FontSection(303))
        .Section(41, ResolutionSection(2))
        .Section(42, modes)
        .Section(43, matrices)
        .Section(46, TonerSection(303, {0, 1}))
        .Section(47, HalftoneSection(303))
        .Section(69, tables)
        .Section(70, Bytes().u32s({2, 2, 101, 20, 102}))
        .Build();
}

// The keys follow the rule of their id: 1-based positions for id 39, stored ids or values for the
// others.
struct FrameCase {
    WORD id;
    DWORD selector;
    DWORD recordSize;
    DWORD records;   // with index 0
    WORD key;        // an index that matches one entry (0: a block)
    WORD absentKey;  // an index that matches none
};

// Row {42, 6, 208, 2, 2, 5} reads: index 0 gives 2 * 208 = 416 bytes, index 2 gives 208, and index
// 5 matches no mode.
const FrameCase kFrameCases[] = {
    {39, 1, 8, 1, 0, 0},   {39, 2, 104, 3, 3, 4},  {39, 3, 12, 1, 0, 0}, {39, 4, 104, 3, 1, 9},
    {41, 1, 16, 1, 0, 0},  {41, 2, 16, 3, 3, 4},   {42, 1, 32, 2, 1, 3}, {42, 2, 2, 1, 0, 0},
    {42, 3, 4, 2, 2, 5},   {42, 4, 4, 2, 2, 5},    {42, 5, 8, 2, 1, 5},  {42, 6, 208, 2, 2, 5},
    {43, 1, 4, 2, 2, 3},   {43, 2, 4104, 2, 1, 3}, {46, 1, 4, 1, 0, 0},  {46, 2, 2, 2, 1, 2},
    {46, 3, 72, 1, 0, 0},  {47, 1, 2, 1, 0, 0},    {47, 2, 2, 2, 2, 3},  {47, 3, 8, 2, 1, 3},
    {47, 4, 8, 2, 2, 3},   {47, 5, 8, 2, 2, 3},    {47, 6, 4, 1, 0, 0},  {69, 1, 264, 1, 1, 2},
    {70, 1, 8, 2, 20, 21},
};

TEST(RenderingFrame, ProbeExactShortIndex) {
    const std::vector<uint8_t> img = RenderingImage();
    for (const FrameCase& c : kFrameCases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " selector " << c.selector);
        // Probe, then an exact buffer.
        Fetched f = Fetch(img, c.id, 0, c.selector);
        ASSERT_EQ(0u, f.probeResult);
        ASSERT_EQ(0u, f.result);
        EXPECT_EQ(c.recordSize * c.records, f.size);
        EXPECT_EQ(c.records, f.count);
        // One byte short: 122 with the size, the buffer and count untouched/0.
        std::vector<uint8_t> buf(f.size, 0xEE);
        // The size is input and output: one byte too few goes in and the needed size comes back,
        // ready for a retry.
        DWORD size = f.size - 1, count = 9;
        EXPECT_EQ(122u, Query(img, c.id, 0, c.selector, buf.data(), &size, &count));
        EXPECT_EQ(f.size, size);
        EXPECT_EQ(0u, count);
        EXPECT_EQ(std::vector<uint8_t>(f.size, 0xEE), buf);
        if (c.key == 0) continue;
        // An index: one record; an index that matches nothing: 1168 and a zeroed record.
        Fetched one = Fetch(img, c.id, c.key, c.selector);
        EXPECT_EQ(0u, one.result);
        EXPECT_EQ(c.recordSize, one.size);
        EXPECT_EQ(1u, one.count);
        std::vector<uint8_t> rec(c.recordSize, 0xEE);
        // Size and count are set again because earlier calls wrote to them. The 0xEE fill tells a
        // zeroed record from an untouched one, which is where 1168 differs from 122.
        size = c.recordSize;
        count = 9;
        EXPECT_EQ(1168u, Query(img, c.id, c.absentKey, c.selector, rec.data(), &size, &count));
        EXPECT_EQ(0u, count);
        EXPECT_EQ(Zeroed(c.recordSize), rec);
    }
}

TEST(RenderingFrame, AbsentIdsAndOtherSelectors) {
    const std::vector<uint8_t> img = RenderingImage();
    const std::vector<uint8_t> empty = ImageBuilder().Build();
    for (WORD id : {39, 41, 42, 43, 46, 47, 69, 70}) {
        SCOPED_TRACE(id);
        DWORD size = 0, count = 9;
        EXPECT_EQ(50u, Query(empty, id, 0, 1, nullptr, &size, &count));
        // Selector 7 lies above the highest one in kFrameCases and gets the same 50 as an absent
        // section.
        EXPECT_EQ(50u, Query(img, id, 0, 7, nullptr, &size, &count));
        EXPECT_EQ(0u, count);
        EXPECT_EQ(13u, Query({}, id, 0, 1, nullptr, &size, &count));
    }
}

// Counts and lengths that point past the image answer 13, never a read outside it.
TEST(RenderingFrame, DataPastTheImage) {
    struct Case {
        const char* label;
        WORD id;
        DWORD selector;
        Bytes section;
    };
    // Each section promises more than it holds. The resolution default case has the wanted entry 1
    // in full and still fails, because the count of 2 covers a second entry that is cut off. In 32
    // bits, 0x10000 * 0x10000 is 0 and would pass for a matrix without cells, and the toner count
    // 0x3FFFFFFF * 4 plus the 8 bytes in front wraps to 4.
    const Case cases[] = {
        {"font count", 39, 2, Bytes().u32s({0, 0, 2}).zeros(104)},
        {"font trailer", 39, 3, Bytes().u32s({0, 0, 1}).zeros(168)},
        {"resolution count", 41, 2, Bytes().u32s({0x7FFFFFFF, 0, 1, 1, 2, 3})},
        {"resolution default", 41, 1, Bytes().u32s({2, 0, 1, 1, 2, 3})},
        {"mode lists", 42, 6, Bytes().u32s({1, 1}).zeros(52).u32(0xFFFFFFFF)},
        {"mode count", 42, 1, Bytes().u32s({1, 1}).zeros(20)},
        {"matrix cells", 43, 2, Bytes().u32s({1, 1, 100, 100, 0}).zeros(16)},
        {"matrix width x height wraps 32 bits", 43, 1,
         Bytes().u32s({1, 1, 0x10000, 0x10000, 0}).zeros(8)},
        {"toner texts", 46, 3, Bytes().u32s({0, 0x3FFFFFFF})},
        {"halftone entries", 47, 5, Bytes().u32s({3, 1, 0}).zeros(40)},
        {"byte table", 69, 1, Bytes().u32s({1, 1, 1}).zeros(200)},
        {"resource ids", 70, 1, Bytes().u32s({3, 1, 1, 2, 2})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<uint8_t> img = ImageBuilder().Section(c.id, c.section).Build();
        DWORD size = 0, count = 9;
        // The size probe already refuses what the fetch would refuse, blocks taken
        // from behind the entries included.
        EXPECT_EQ(13u, Query(img, c.id, 0, c.selector, nullptr, &size, &count));
        // 64 KiB cannot hold 0x7FFFFFFF resolution records of 16 bytes, yet that case must give 13
        // and not 122, so the data has to be checked before the buffer size.
        std::vector<uint8_t> buf(1 << 16, 0xEE);
        size = static_cast<DWORD>(buf.size());
        EXPECT_EQ(13u, Query(img, c.id, 0, c.selector, buf.data(), &size, &count));
        EXPECT_EQ(0xEE, buf[0]);
    }
}

}  // namespace
}  // namespace mdlspec::test
