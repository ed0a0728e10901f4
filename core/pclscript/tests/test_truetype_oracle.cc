// The TrueType reader against outside readers of the same files: FreeType for
// the character map, advances, outlines and composite components; fontTools for
// the 'hmtx' left side bearings and for the tables the "GT" segment carries.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "tt_test_util.h"

namespace pclscript {
namespace {

using namespace tttest;

// Owns one FreeType library and one face. A failed open leaves face_ null, so tests assert on
// get() before they use the face or call SelectWindowsCmap, which reads it straight away.
class FreeTypeFace {
  public:
    explicit FreeTypeFace(const std::string& path, long index = 0) {
        if (FT_Init_FreeType(&lib_) == 0) FT_New_Face(lib_, path.c_str(), index, &face_);
    }
    ~FreeTypeFace() {
        // The face goes first, because FT_Done_FreeType also destroys the faces still open in its
        // library.
        if (face_) FT_Done_Face(face_);
        if (lib_) FT_Done_FreeType(lib_);
    }
    FT_Face get() const { return face_; }
    // Chooses the Windows subtable with this encoding; false when absent.
    bool SelectWindowsCmap(FT_UShort encoding) {
        for (int i = 0; i < face_->num_charmaps; ++i) {
            FT_CharMap cm = face_->charmaps[i];
            // Platform 3 is Windows; the tests ask for encoding 1, Unicode, or 0, Symbol. The
            // charmap set here decides what later FT_Get_Char_Index calls look up.
            if (cm->platform_id == 3 && cm->encoding_id == encoding)
                return FT_Set_Charmap(face_, cm) == 0;
        }
        return false;
    }

  private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

// Coordinates are absolute and in font units; contourEnds holds the index of the last point of
// each contour.
struct SimpleOutline {
    std::vector<int> contourEnds;
    std::vector<long> x, y;
};

// Decodes the points of a simple glyph record (TrueType 'glyf'), only to
// compare them with FreeType's; the driver sends the record as it is.
bool DecodeSimpleGlyph(TtBytes g, SimpleOutline* out) {
    auto u16 = [&](size_t p) { return static_cast<uint16_t>((g[p] << 8) | g[p + 1]); };
    // A glyph without a record, such as a space, counts as an outline with no points.
    if (g.empty()) return true;
    const int contours = static_cast<int16_t>(u16(0));
    size_t p = 10;
    // A negative count marks a composite, which is refused here; zero contours leave the outline
    // empty.
    if (contours <= 0) return contours == 0;
    if (g.size() < p + 2 * contours + 2) return false;
    for (int i = 0; i < contours; ++i) out->contourEnds.push_back(u16(p + 2 * i));
    p += 2 * contours;
    // The last contour end is the highest point index, so ends of 3 and 7 mean 8 points.
    const size_t points = static_cast<size_t>(out->contourEnds.back()) + 1;
    // Steps over the instruction length and the instructions; the size check above covers the two
    // length bytes.
    p += 2 + u16(p);
    std::vector<uint8_t> flags;
    while (flags.size() < points) {
        if (p >= g.size()) return false;
        const uint8_t f = g[p++];
        flags.push_back(f);
        // Bit 8 says that the next byte counts further copies of this flag: 0x09 followed by 3
        // gives four entries. The limit on points stops a large count from adding flags beyond the
        // outline.
        if (f & 8) {
            if (p >= g.size()) return false;
            for (int r = g[p++]; r > 0 && flags.size() < points; --r) flags.push_back(f);
        }
    }
    // Sums deltas into absolute values. With the short bit set, one byte holds the size and the
    // same bit its sign; with it clear, the same bit means no change, and otherwise a signed
    // 16-bit delta follows. For x, flag 0x12 with byte 5 adds 5, flag 0x02 with byte 5 subtracts
    // 5, and flag 0x10 reads nothing.
    auto coords = [&](uint8_t shortBit, uint8_t sameBit, std::vector<long>* v) {
        long c = 0;
        for (uint8_t f : flags) {
            if (f & shortBit) {
                if (p >= g.size()) return false;
                c += (f & sameBit) ? g[p] : -long{g[p]};
                ++p;
            } else if (!(f & sameBit)) {
                if (p + 2 > g.size()) return false;
                c += static_cast<int16_t>(u16(p));
                p += 2;
            }
            v->push_back(c);
        }
        return true;
    };
    // The x deltas are stored ahead of the y deltas and both calls advance the same p, so x has to
    // be decoded first.
    return coords(2, 16, &out->x) && coords(4, 32, &out->y);
}

// Reads one "gid advance bearing" triple per glyph from the script's output. The ids must run from
// 0 without gaps, since the tests use the vector index as the glyph id.
std::vector<TtHMetrics> FontToolsHmtx(const std::string& path) {
    std::string out;
    EXPECT_EQ(RunCommand(OracleCommand("hmtx " + path), &out), 0) << out;
    std::vector<TtHMetrics> m;
    std::istringstream in(out);
    long gid, adv, lsb;
    while (in >> gid >> adv >> lsb) {
        EXPECT_EQ(gid, static_cast<long>(m.size()));
        m.push_back(TtHMetrics{static_cast<uint16_t>(adv), static_cast<int16_t>(lsb)});
    }
    return m;
}

// The two minimums keep a comparison from passing on a font where hardly any code is mapped or
// hardly any glyph is composite.
struct OracleFont {
    const char* label;
    std::string path;
    int minMapped;
    int minComposites;
};

void PrintTo(const OracleFont& f, std::ostream* os) {
    *os << f.label;
}

class OracleFonts : public testing::TestWithParam<OracleFont> {};

TEST_P(OracleFonts, CharacterMapMatchesFreeType) {
    const auto file = ReadFile(GetParam().path);
    TtFont font;
    ASSERT_TRUE(OpenTrueTypeFont(file, 0, &font).ok());
    FreeTypeFace ft(GetParam().path);
    ASSERT_TRUE(ft.get());
    ASSERT_TRUE(ft.SelectWindowsCmap(1));
    int mapped = 0;
    // The counter is 32 bits wide, because a 16-bit one would wrap after 0xFFFF and the loop would
    // not end.
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        uint16_t glyph = 0;
        const bool found = CmapLookup(static_cast<uint16_t>(c), font.cmap, &glyph);
        const FT_UInt want = FT_Get_Char_Index(ft.get(), c);
        if (want != 0) ++mapped;
        // FreeType reports an unmapped code as glyph 0, so a failed lookup is compared as 0.
        ASSERT_EQ(found ? glyph : 0u, want) << "code U+" << std::hex << c;
    }
    EXPECT_GE(mapped, GetParam().minMapped);
    EXPECT_EQ(MaxSymbolGlyph(font.cmap), 0);
}

TEST_P(OracleFonts, MetricsMatchFreeTypeAndFontTools) {
    const auto file = ReadFile(GetParam().path);
    TtFont font;
    ASSERT_TRUE(OpenTrueTypeFont(file, 0, &font).ok());
    FreeTypeFace ft(GetParam().path);
    ASSERT_TRUE(ft.get());
    const auto hmtx = FontToolsHmtx(GetParam().path);
    ASSERT_EQ(hmtx.size(), static_cast<size_t>(ft.get()->num_glyphs));
    for (size_t g = 0; g < hmtx.size(); ++g) {
        SCOPED_TRACE("glyph " + std::to_string(g));
        FT_Fixed advance = 0;
        // FT_LOAD_NO_SCALE gives the advance in font units, the unit of the raw 'hmtx' values.
        ASSERT_EQ(FT_Get_Advance(ft.get(), static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE, &advance), 0);
        const TtHMetrics m = GetHMetrics(font, static_cast<uint16_t>(g));
        EXPECT_EQ(m.advanceWidth, advance);
        EXPECT_EQ(m.leftSideBearing, hmtx[g].leftSideBearing);
        EXPECT_EQ(m.advanceWidth, hmtx[g].advanceWidth);
    }
}

TEST_P(OracleFonts, GlyphsMatchFreeTypeOutlinesAndComponents) {
    const auto file = ReadFile(GetParam().path);
    TtFont font;
    ASSERT_TRUE(OpenTrueTypeFont(file, 0, &font).ok());
    FreeTypeFace ft(GetParam().path);
    ASSERT_TRUE(ft.get());
    int composites = 0;
    for (FT_Long g = 0; g < ft.get()->num_glyphs; ++g) {
        SCOPED_TRACE("glyph " + std::to_string(g));
        const uint16_t index = static_cast<uint16_t>(g);
        TtGlyph glyph;
        ASSERT_TRUE(LocateGlyph(font, index, &glyph).ok());
        // FT_LOAD_NO_RECURSE keeps a composite as its list of components instead of merging them
        // into one outline, so they can be compared one by one.
        ASSERT_EQ(
            FT_Load_Glyph(ft.get(), static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE),
            0);
        FT_GlyphSlot slot = ft.get()->glyph;
        TtOutlineChar ch;
        ASSERT_TRUE(BuildOutlineChar(font, index, true, &ch).ok());
        EXPECT_EQ(ch.readCharSize, glyph.data.size() + 10);
        if (glyph.composite) {
            ++composites;
            ASSERT_EQ(slot->format, FT_GLYPH_FORMAT_COMPOSITE);
            // Component records follow the ten-byte glyph header. ReadComponent hands back the
            // position of the next one, or 0 after the last, so pos also shows whether both
            // readers stop at the same component.
            size_t pos = 10;
            for (FT_UInt i = 0; i < slot->num_subglyphs; ++i) {
                FT_Int want, arg1, arg2;
                FT_UInt flags;
                FT_Matrix m;
                ASSERT_EQ(FT_Get_SubGlyph_Info(slot, i, &want, &flags, &arg1, &arg2, &m), 0);
                ASSERT_NE(pos, 0u) << "fewer components than FreeType reads";
                TtComponent c;
                size_t next = 0;
                ASSERT_TRUE(ReadComponent(font, glyph, pos, &c, &next).ok());
                EXPECT_EQ(c.glyphIndex, want);
                EXPECT_EQ(c.flags, flags);
                EXPECT_EQ(c.arg1, arg1);
                EXPECT_EQ(c.arg2, arg2);
                pos = next;
            }
            EXPECT_EQ(pos, 0u) << "more components than FreeType reads";
            std::vector<uint16_t> order;
            auto visit = [](void* ctx, uint16_t gl, int) {
                static_cast<std::vector<uint16_t>*>(ctx)->push_back(gl);
                return true;
            };
            ASSERT_TRUE(WalkGlyphTree(font, index, visit, &order).ok());
            // The walk must visit the glyph itself first and then at least one component.
            EXPECT_GT(order.size(), 1u);
            EXPECT_EQ(order.front(), index);
        } else {
            ASSERT_EQ(slot->format, FT_GLYPH_FORMAT_OUTLINE);
            SimpleOutline o;
            ASSERT_TRUE(DecodeSimpleGlyph(glyph.data, &o));
            const FT_Outline& fo = slot->outline;
            ASSERT_EQ(static_cast<size_t>(fo.n_contours), o.contourEnds.size());
            ASSERT_EQ(static_cast<size_t>(fo.n_points), o.x.size());
            for (int k = 0; k < fo.n_contours; ++k) EXPECT_EQ(fo.contours[k], o.contourEnds[k]);
            // FreeType moves an outline whose xMin differs from its left side
            // bearing onto the bearing; the shape stays the same.
            const long dx = o.x.empty() ? 0 : fo.points[0].x - o.x[0];
            // With an xMin of 50 and a bearing of 60, the only shifts accepted are 0 and 10. An
            // empty outline has no first point to measure from.
            if (!o.x.empty()) {
                const long xMin = static_cast<int16_t>((glyph.data[2] << 8) | glyph.data[3]);
                EXPECT_TRUE(dx == 0 || dx == GetHMetrics(font, index).leftSideBearing - xMin)
                    << "shift " << dx;
            }
            for (int k = 0; k < fo.n_points; ++k) {
                ASSERT_EQ(fo.points[k].x, o.x[k] + dx) << "point " << k;
                ASSERT_EQ(fo.points[k].y, o.y[k]) << "point " << k;
            }
        }
    }
    EXPECT_GE(composites, GetParam().minComposites);
}

TEST_P(OracleFonts, GtSegmentCarriesTheFontsOwnTables) {
    const auto file = ReadFile(GetParam().path);
    TtFont font;
    ASSERT_TRUE(OpenTrueTypeFont(file, 0, &font).ok());
    // The text is the script's whole expected output. The tag "cvt " ends in a blank of its own,
    // hence the two spaces; the second set goes without hhea and hmtx.
    const struct {
        GtTableSet set;
        const char* tags;
    } cases[] = {
        {GtTableSet::kNormal, "cvt  fpgm gdir head hhea hmtx maxp prep\n"},
        {GtTableSet::kMetricsInChars, "cvt  fpgm gdir head maxp prep\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tags);
        GtSegment seg;
        ASSERT_TRUE(BuildGtSegment(font, c.set, &seg).ok());
        const auto bytes = WriteGt(seg, false);
        // dataLength does not count the first six bytes of the written segment, and the file for
        // the script starts after them.
        ASSERT_EQ(bytes.size(), seg.dataLength + 6u);
        const std::string path = testing::TempDir() + "gt-" + std::to_string(getpid()) + ".bin";
        WriteFile(path, std::vector<uint8_t>(bytes.begin() + 6, bytes.end()));
        std::string out;
        // The -1 stands where the collection test passes its member number.
        EXPECT_EQ(RunCommand(OracleCommand("gt " + GetParam().path + " -1 " + path), &out), 0)
            << out;
        EXPECT_EQ(out, c.tags);
        std::remove(path.c_str());
    }
}

// The label becomes part of the test name, so it must keep to characters gtest accepts there:
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Fonts, OracleFonts,
    testing::Values(OracleFont{"DejaVuSans", kDejaVuSans, 5000, 2000},
                    OracleFont{"LiberationSans", kLiberationSans, 600, 200},
                    OracleFont{"SubsetShortLoca", kFixtures + "subset-short-loca.ttf", 10, 3}),
    [](const testing::TestParamInfo<OracleFont>& info) { return std::string(info.param.label); });

TEST(TrueTypeOracle, SymbolFontMapsThroughF0xx) {
    const std::string path = kFixtures + "symbol-f020.ttf";
    const auto file = ReadFile(path);
    TtFont font;
    ASSERT_TRUE(OpenTrueTypeFont(file, 0, &font).ok());
    FreeTypeFace ft(path);
    ASSERT_TRUE(ft.get());
    ASSERT_TRUE(ft.SelectWindowsCmap(0));
    FT_UInt highest = 0;
    int mapped = 0;
    // Each code is looked up both as a low byte and in the 0xF000 range, and both must give
    // FreeType's glyph: 0x41 and 0xF041 lead to the same one.
    for (uint32_t c = 0; c < 256; ++c) {
        SCOPED_TRACE("code " + std::to_string(c));
        const FT_UInt want = FT_Get_Char_Index(ft.get(), 0xF000 + c);
        highest = std::max(highest, want);
        uint16_t low = 0, high = 0;
        const bool lowFound = CmapLookup(static_cast<uint16_t>(c), font.cmap, &low);
        const bool highFound = CmapLookup(static_cast<uint16_t>(0xF000 + c), font.cmap, &high);
        EXPECT_EQ(lowFound ? low : 0u, want);
        EXPECT_EQ(highFound ? high : 0u, want);
        if (want) ++mapped;
    }
    EXPECT_GT(mapped, 5);
    uint16_t a = 0;
    ASSERT_TRUE(CmapLookup('A', font.cmap, &a));
    EXPECT_EQ(a, FT_Get_Char_Index(ft.get(), 0xF041));
    EXPECT_NE(a, 0);
    EXPECT_EQ(MaxSymbolGlyph(font.cmap), highest);
}

TEST(TrueTypeOracle, CollectionMemberGtSegmentCarriesItsTables) {
    const std::string path = kFixtures + "collection-3.ttc";
    const auto file = ReadFile(path);
    TtFontIdentity id;
    id.panose = {2, 2, 6, 3, 5, 4, 5, 2, 3, 4};
    id.uniqueName = u"Fixture Sans Two";
    // The 99 must be overwritten by the search, since the test expects member 2.
    uint32_t offsetTable = 0, member = 99;
    ASSERT_TRUE(FindCollectionFont(file, id, nullptr, &offsetTable, &member).ok());
    ASSERT_EQ(member, 2u);
    TtFont font;
    // A member is opened at its own offset table; offset 0 of a collection holds the collection
    // header.
    ASSERT_TRUE(OpenTrueTypeFont(file, offsetTable, &font).ok());
    GtSegment seg;
    ASSERT_TRUE(BuildGtSegment(font, GtTableSet::kNormal, &seg).ok());
    const auto bytes = WriteGt(seg, false);
    const std::string out_path = testing::TempDir() + "gt-ttc-" + std::to_string(getpid()) + ".bin";
    WriteFile(out_path, std::vector<uint8_t>(bytes.begin() + 6, bytes.end()));
    std::string out;
    EXPECT_EQ(RunCommand(OracleCommand("gt " + path + " 2 " + out_path), &out), 0) << out;
    EXPECT_EQ(out, "cvt  fpgm gdir head hhea hmtx maxp prep\n");
    std::remove(out_path.c_str());
}

}  // namespace
}  // namespace pclscript
