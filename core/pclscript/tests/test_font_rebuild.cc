// A TrueType file rebuilt from what the printer received (the "GT" tables of
// the header, 'glyf' and 'loca' from the characters) renders every downloaded
// glyph exactly as the original font does: FreeType is the outside judge.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "font_test_util.h"
#include "tt_test_util.h"

namespace pclscript {
namespace {

using test::Bytes;

uint32_t Be32(const Bytes& b, size_t p) {
    // The cast comes before the shift because a byte of 0x80 or more moved up 24 bits would not
    // fit in a signed int.
    return uint32_t(b[p]) << 24 | uint32_t(b[p + 1]) << 16 | uint32_t(b[p + 2]) << 8 | b[p + 3];
}
uint16_t Be16(const Bytes& b, size_t p) {
    return uint16_t(b[p] << 8 | b[p + 1]);
}
void PutBe32(Bytes& b, size_t p, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[p + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// The tables of the "GT" segment and the glyph data of every character.
struct Received {
    // Keyed by the four-byte tag read as a big-endian number. A table whose directory entry has
    // length zero gets no entry here.
    std::map<uint32_t, Bytes> tables;
    // Keyed by glyph ID; the value is the bare outline data, without the six bytes that precede it
    // in the stream.
    std::map<uint16_t, Bytes> glyphs;
};

bool Parse(const Bytes& s, Received* out) {
    // The GT segment sits whole in the first chunk: "GT", length, offset table.
    const Bytes gt = {'G', 'T'};
    auto at = std::search(s.begin(), s.end(), gt.begin(), gt.end());
    if (at == s.end()) return false;
    // Skips the two letters and the four length bytes. Table offsets in the directory count from
    // this point, not from the start of the stream.
    const size_t seg = size_t(at - s.begin()) + 6;
    const uint16_t n = Be16(s, seg + 4);
    for (uint16_t i = 0; i < n; ++i) {
        const size_t e = seg + 12 + 16 * size_t(i);
        const uint32_t tag = Be32(s, e), off = Be32(s, e + 8), len = Be32(s, e + 12);
        if (len)
            out->tables[tag] =
                Bytes(s.begin() + long(seg + off), s.begin() + long(seg + off + len));
    }
    // Characters: CharCode, CharDataSize, ReadChar, the data.
    for (size_t i = 0; i + 16 < s.size(); ++i) {
        // The two bytes after each 0xC1 hold values that vary, so they are left out of the match.
        if (!(s[i] == 0xC1 && s[i + 3] == 0xF8 && s[i + 4] == 0xA2 && s[i + 5] == 0xC1 &&
              s[i + 8] == 0xF8 && s[i + 9] == 0xA3 && s[i + 10] == 0x53 && s[i + 11] == 0xFA))
            continue;
        // The stream's own length is little-endian, while the glyph ID inside the data is
        // big-endian. The length includes the six-byte header: a size of 106 leaves 100 bytes of
        // outline.
        const uint32_t size =
            s[i + 12] | s[i + 13] << 8 | s[i + 14] << 16 | uint32_t(s[i + 15]) << 24;
        const size_t h = i + 16;
        if (h + size > s.size() || s[h] != 1 || s[h + 1] != 0) return false;
        const uint16_t glyph = Be16(s, h + 4);
        out->glyphs[glyph] = Bytes(s.begin() + long(h + 6), s.begin() + long(h + size));
    }
    return !out->glyphs.empty();
}

// Takes its argument by value, so that patching 'head' and adding tables leaves the caller's copy
// as it was received.
Bytes Rebuild(Received r, uint16_t numGlyphs) {
    // One entry more than there are glyphs, since a glyph's length is the difference between its
    // offset and the next one.
    Bytes glyf, loca(4 * (size_t(numGlyphs) + 1), 0);
    for (uint16_t g = 0; g < numGlyphs; ++g) {
        // Written for glyphs that were not received too: they get the same offset as their
        // successor and so count as empty. If only glyph 3 arrives, with 10 bytes, it is padded to
        // 12; entries 0 to 3 are 0 and all later ones 12.
        PutBe32(loca, 4 * size_t(g), uint32_t(glyf.size()));
        if (auto it = r.glyphs.find(g); it != r.glyphs.end()) {
            glyf.insert(glyf.end(), it->second.begin(), it->second.end());
            while (glyf.size() % 4) glyf.push_back(0);
        }
    }
    PutBe32(loca, 4 * size_t(numGlyphs), uint32_t(glyf.size()));
    r.tables[TtTag("glyf")] = glyf;
    r.tables[TtTag("loca")] = loca;
    Bytes& head = r.tables[TtTag("head")];
    // The offsets above are 32-bit whatever format the received 'head' announces, so the field
    // must be set to match.
    head[50] = 0;
    head[51] = 1;  // long 'loca'
    r.tables.erase(TtTag("gdir"));
    Bytes out(12 + 16 * r.tables.size(), 0);
    PutBe32(out, 0, 0x00010000);
    out[4] = 0;
    out[5] = uint8_t(r.tables.size());
    size_t k = 0;
    // The map iterates in ascending tag order, which is the order a TrueType directory needs.
    for (auto& [tag, data] : r.tables) {
        const size_t e = 12 + 16 * k++;
        PutBe32(out, e, tag);
        // The current size is this table's offset, so it must be read before the data is appended.
        // With 10 tables the first one starts at 12 + 160 = 172. The checksum field at e + 4 stays
        // zero.
        PutBe32(out, e + 8, uint32_t(out.size()));
        PutBe32(out, e + 12, uint32_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
        while (out.size() % 4) out.push_back(0);
    }
    return out;
}

// The glyph's bitmap at a pixel size, with its placement.
std::string Render(FT_Library lib, const Bytes& file, uint16_t glyph, int px) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, file.data(), FT_Long(file.size()), 0, &face)) return "no face";
    std::string s;
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(px)) ||
        FT_Load_Glyph(face, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO)) {
        s = "no glyph";
    } else {
        const FT_Bitmap& bm = face->glyph->bitmap;
        s = std::to_string(face->glyph->bitmap_left) + "," +
            std::to_string(face->glyph->bitmap_top) + ":" + std::to_string(bm.width) + "x" +
            std::to_string(bm.rows) + ":";
        // Monochrome rows pack eight pixels to a byte, so a width of 13 takes 2 bytes. Rows are
        // stepped by pitch, and any padding beyond those bytes stays out of the comparison.
        for (unsigned y = 0; y < bm.rows; ++y)
            for (unsigned x = 0; x < (bm.width + 7) / 8; ++x)
                s += char(bm.buffer[y * unsigned(bm.pitch) + x]);
    }
    FT_Done_Face(face);
    return s;
}

TEST(FontRebuild, DownloadedGlyphsRenderAsTheOriginal) {
    if (!test::HaveFonts()) GTEST_SKIP() << "Liberation and DejaVu fonts not installed";
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    struct Case {
        std::string file;
        std::u16string text;
    } cases[] = {
        {test::kLiberationSansFile, u"Hamburgefonstiv 0123 \u00C1\u00E9"},
        {test::kDejaVuSerifFile, u"Quixotic \u00C5\u00F1 fj"},
        {test::kFontFixtures + "subset-short-loca.ttf", u"A\u00C1\u00C0\uE000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        test::FontContext ctx(0);
        test::EngineFont font(c.file, 40);
        ASSERT_NE(font.get(), nullptr);
        STROBJ* str = winplat::engine::CreateString(font.get(), c.text, {100, 200}, nullptr);
        ASSERT_NE(str, nullptr);
        std::vector<WORD> glyphs;
        // The IDs are copied out because the string object is deleted before the download.
        for (ULONG i = 0; i < str->cGlyphs; ++i) glyphs.push_back(WORD(str->pgp[i].hg));
        winplat::engine::DeleteString(str);
        ASSERT_TRUE(test::DownloadGlyphs(ctx.get(), font.get(), kTextModeOutline, glyphs));
        Received r;
        ASSERT_TRUE(Parse(ctx.Body(), &r));
        const Bytes original = tttest::ReadFile(c.file);
        TtFont tt;
        ASSERT_TRUE(OpenTrueTypeFont(original, 0, &tt).ok());
        // The original glyph count keeps every ID at its original index, which composite glyphs
        // rely on to name their components.
        const uint16_t numGlyphs = Be16(Bytes(tt.maxp.begin(), tt.maxp.end()), 4);
        const Bytes rebuilt = Rebuild(r, numGlyphs);
        size_t compared = 0;
        for (const auto& [glyph, data] : r.glyphs) {
            for (int px : {13, 40, 97}) {
                SCOPED_TRACE(std::to_string(glyph) + " at " + std::to_string(px));
                EXPECT_EQ(Render(lib, rebuilt, glyph, px), Render(lib, original, glyph, px));
                ++compared;
            }
        }
        // Repeated characters are stored once, so fewer glyphs than characters can arrive. For 23
        // glyphs in the string the bound is 34 comparisons, which takes at least 12 distinct
        // glyphs at three sizes each.
        EXPECT_GE(compared, 3 * glyphs.size() / 2);
    }
    FT_Done_FreeType(lib);
}

}  // namespace
}  // namespace pclscript
