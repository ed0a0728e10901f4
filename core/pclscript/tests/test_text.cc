// Vector text runs: codes, cursor, TextData and spacing as the printer
// receives them, and the text hook end to end with engine fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "font_test_util.h"
#include "winplat/winplat_api.h"

// The Charsets fixture calls this pair directly, enabling before each of its tests and disabling
// after it. They are declared outside the namespace so that they name the global entry points.
DRV_EXPORT BOOL DrvEnableDriver(ULONG engineVersion, ULONG size, DRVENABLEDATA* data);
DRV_EXPORT void DrvDisableDriver();

namespace pclscript {
namespace {

using test::Bytes;
using test::EngineFont;
using test::FontContext;

// The table mixes characters that move into 0x80-0x9F, such as 0x20AC to 0x80, with values that
// must pass through untouched. 0x0080 and 0x0082 are already in that range and stay as they are,
// and 0x4E00 has no place in the code page and comes back unchanged.
TEST(TextCodes, Cp1252) {
    struct Case {
        WORD in, out;
    } cases[] = {
        {0x20AC, 0x80}, {0x0080, 0x80}, {0x00E9, 0xE9}, {0x4E00, 0x4E00}, {0x0082, 0x82},
        {0x2122, 0x99}, {0x0178, 0x9F}, {0x0041, 0x41}, {0x009F, 0x9F},   {0xFFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(MapUnicodeToCp1252(c.in), c.out);
    }
    // Every value comes back, the search never leaves its table.
    for (uint32_t u = 0; u <= 0xFFFF; ++u) {
        // The counter is wider than WORD on purpose: a 16-bit counter would wrap from 0xFFFF to 0
        // and the loop would not end. The cast narrows it for the call.
        const WORD m = MapUnicodeToCp1252(WORD(u));
        if (m != u) {
            // A value that changes may land only in the 0x80-0x9F block. The assertion is fatal,
            // so a broken mapping reports its first bad input instead of thousands.
            ASSERT_TRUE(m >= 0x80 && m <= 0x9F) << u;
        }
    }
}

// The strip from 0xF041 to 0x41 needs the whole charset byte to equal SYMBOL_CHARSET, which is 2.
// Charsets 238 (0xEE) and 130 (0x82) contain that bit too, so a mask test would wrongly strip
// their codes. The 238 case with 0x20AC shows that other charsets still go through the code page
// mapping.
TEST(TextCodes, ResidentSymbolOnlyForTheSymbolCharset) {
    struct Case {
        BYTE charset;
        WORD in, out;
    } cases[] = {
        {SYMBOL_CHARSET, 0xF041, 0x0041},
        {SYMBOL_CHARSET, 0x0041, 0x0041},
        {0, 0xF041, 0xF041},
        {238, 0xF041, 0xF041},  // Eastern European: bit 1 set, not symbol
        {238, 0x20AC, 0x80},
        {130, 0xF041, 0xF041},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.charset));
        IFIMETRICS ifi{};
        ifi.jWinCharSet = c.charset;
        TextRunState run{};
        run.textMode = kTextModeResident;
        run.ifiMetrics = &ifi;
        // No glyph position is passed, so in resident mode the code has to come from the character
        // and the charset alone.
        EXPECT_EQ(MapGlyphToCode(&run, nullptr, c.in), c.out);
    }
}

// In outline mode the code is the glyph handle, here 36, and the character 'A' is ignored. When
// the string itself consists of glyph indexes, the value passed in is already the index, so 77
// wins over the handle.
TEST(TextCodes, DownloadedFontsUseTheGlyphIndex) {
    TextRunState run{};
    run.textMode = kTextModeOutline;
    GLYPHPOS gp{36, nullptr, {0, 0}};
    EXPECT_EQ(MapGlyphToCode(&run, &gp, 'A'), 36);
    run.accel = SO_GLYPHINDEX_TEXTOUT;
    EXPECT_EQ(MapGlyphToCode(&run, &gp, 77), 77);
}

// The result is rounded up: the root of 13 is about 3.6 and gives 4. 46340 twice has a sum of
// squares above the signed 32-bit range and still gives 65535, from about 65534.7. Lengths beyond
// LONG stop at 0x7FFFFFFF, including the magnitude of INT32_MIN, which has no positive LONG.
TEST(TextCodes, CeilHypot) {
    struct Case {
        LONG x, y, r;
    } cases[] = {
        {3, 4, 5},
        {1, 1, 2},
        {0, -7, 7},
        {30000, 40000, 50000},
        {-5, 0, 5},
        {0, 0, 0},
        {2, 3, 4},
        {INT32_MIN, 0, 0x7FFFFFFF},
        {46340, 46340, 65535},
        {INT32_MAX, INT32_MAX, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(CeilHypot(c.x, c.y), c.r);
    }
}

// Angles are in degrees, start at the positive x axis and run from 0 up to 360, so (0, -10) is 270
// and not -90. 17321 over 10000 approximates the tangent of 60, and the tolerance of 0.05 covers
// that rounding.
TEST(TextCodes, VectorAngle) {
    struct Case {
        LONG x, y;
        float deg;
    } cases[] = {
        {10, 0, 0},         {0, 10, 90},          {-10, 0, 180},
        {0, -10, 270},      {10000, 10000, 45},   {-10000, -10000, 225},
        {10000, 17321, 60}, {-10000, 17321, 120}, {10000, -17321, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // Starting from -1 keeps the 0 degree case honest: a call that succeeded without storing
        // an angle would otherwise pass.
        float d = -1;
        ASSERT_TRUE(VectorAngle(c.x, c.y, &d));
        EXPECT_NEAR(d, c.deg, 0.05);
    }
    float d = 0;
    // A zero vector has no direction, so the call must report failure and callers cannot rely on
    // the angle.
    EXPECT_FALSE(VectorAngle(0, 0, &d));
}

// A run of glyphs at x positions (y 100) with codes; visibility 2 = outside.
struct Glyph {
    LONG x, y;
    WORD code;
    WORD visibility;
};

// Builds the two parallel arrays that WriteTextRun takes, one entry per glyph in the same order,
// and returns the bytes it produced. The code doubles as the glyph handle. Without a STROBJ the
// spacing comes from the positions; with one, its fixed increment can take over.
Bytes WriteRun(const std::vector<Glyph>& glyphs, STROBJ* str = nullptr) {
    test::CaptureContext ctx;
    std::vector<GLYPHPOS> gp;
    std::vector<GlyphCodeEntry> codes;
    for (const Glyph& g : glyphs) {
        gp.push_back(GLYPHPOS{g.code, nullptr, {g.x, g.y}});
        codes.push_back(GlyphCodeEntry{g.code, g.visibility});
    }
    // Success is expected even when nothing is written, as in the case where the glyphs all lie
    // outside.
    EXPECT_TRUE(WriteTextRun(ctx.get(), str, ULONG(gp.size()), gp.data(), codes.data()));
    const Bytes b = ctx.Take();
    EXPECT_TRUE(test::ValidBody(b, false)) << test::Hex(b);
    return b;
}

// Numbers are little-endian, so 2C 01 C8 00 is the cursor at 300, 200. A spacing array has as many
// entries as the text has codes: each step to the next glyph, then a closing 0. Positions 300 and
// 320 thus give 14 00. The element type follows the values: bytes while they fit, uint16 for a
// step of 300 (2C 01), and sint16 once one step is negative, where -10 becomes F6 FF.
TEST(TextRun, Bytes) {
    struct Case {
        const char* label;
        std::vector<Glyph> glyphs;
        const char* want;
    } cases[] = {
        {"one glyph: no spacing",
         {{300, 200, 65, 1}},
         "D3 2C 01 C8 00 F8 4C 6B C8 C1 01 00 41 F8 AB A8"},
        {"byte codes, byte spacing",
         {{300, 200, 65, 1}, {320, 200, 66, 1}},
         "D3 2C 01 C8 00 F8 4C 6B C8 C1 02 00 41 42 F8 AB C8 C1 02 00 14 00 F8 AF A8"},
        {"a code of 256 makes TextData 16-bit",
         {{0, 0, 256, 1}, {20, 0, 66, 1}},
         "D3 00 00 00 00 F8 4C 6B C9 C1 02 00 00 01 42 00 F8 AB C8 C1 02 00 14 00 F8 AF A8"},
        {"one negative step: sint16",
         {{100, 0, 1, 1}, {90, 0, 2, 1}, {110, 0, 3, 1}},
         "D3 64 00 00 00 F8 4C 6B C8 C1 03 00 01 02 03 F8 AB CB C1 03 00 F6 FF 14 00 00 00 F8 AF "
         "A8"},
        {"a step above 255: uint16",
         {{0, 0, 1, 1}, {300, 0, 2, 1}},
         "D3 00 00 00 00 F8 4C 6B C8 C1 02 00 01 02 F8 AB C9 C1 02 00 2C 01 00 00 F8 AF A8"},
        {"vertical: YSpacingData only",
         {{10, 10, 1, 1}, {10, 40, 2, 1}},
         "D3 0A 00 0A 00 F8 4C 6B C8 C1 02 00 01 02 F8 AB C8 C1 02 00 1E 00 F8 B0 A8"},
        {"first glyph left of the page: cursor home first",
         {{-5, 10, 1, 1}, {15, 10, 2, 1}},
         "D3 00 00 00 00 F8 4C 6B D3 FB FF 0A 00 F8 4C 6B C8 C1 02 00 01 02 F8 AB C8 C1 02 00 14 "
         "00 F8 AF A8"},
        {"leading and trailing outside glyphs are dropped",
         {{0, 5, 1, 2}, {10, 5, 2, 1}, {20, 5, 3, 1}, {30, 5, 4, 2}},
         "D3 0A 00 05 00 F8 4C 6B C8 C1 02 00 02 03 F8 AB C8 C1 02 00 0A 0A F8 AF A8"},
        {"all glyphs outside: nothing", {{0, 5, 1, 2}, {10, 5, 2, 2}}, ""},
        {"a step beyond 16 bits starts a new run",
         {{0, 0, 1, 1}, {40000, 0, 2, 1}, {40010, 0, 3, 1}},
         "D3 00 00 00 00 F8 4C 6B C8 C1 01 00 01 F8 AB A8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Comparing hex strings rather than byte vectors makes a failure readable next to the
        // expected text.
        EXPECT_EQ(test::Hex(WriteRun(c.glyphs)), c.want);
    }
}

TEST(TextRun, FixedIncrement) {
    STROBJ str{};
    // The reversed flag turns the increment of 12 into a step of -12, written as F4 FF, so the
    // array has to be signed. The second glyph's position of 0, 0 would have given -100 and a
    // vertical step as well.
    str.ulCharInc = 12;
    str.flAccel = SO_HORIZONTAL | SO_REVERSED;
    // Positions after the first are ignored: the increment places them.
    EXPECT_EQ(test::Hex(WriteRun({{100, 50, 1, 1}, {0, 0, 2, 1}}, &str)),
              "D3 64 00 32 00 F8 4C 6B C8 C1 02 00 01 02 F8 AB CB C1 02 00 F4 FF 00 00 F8 AF A8");
}

// --- The hook ---------------------------------------------------------------

class TextHook : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping here also keeps the test body from running, so the tests of this fixture can
        // assume that the font files exist.
        if (!test::HaveFonts()) GTEST_SKIP() << "Liberation and DejaVu fonts not installed";
        // The hook finds its context through the surface's dhpdev, so this must point at a live
        // context before Text is called.
        so_.dhpdev = reinterpret_cast<DHPDEV>(ctx_.get());
        so_.iType = STYPE_DEVICE;
        ctx_->printableArea = RECTL{0, 0, 200000, 280000};  // micrometres
    }
    // Runs the real hook with a solid brush of colour 0 and a plain copy, so the tests differ only
    // in font, string, clip and context. The result is handed back because some tests expect it to
    // be FALSE.
    BOOL Text(FONTOBJ* fo, STROBJ* str, CLIPOBJ* clip = nullptr) {
        BRUSHOBJ fore{};
        fore.iSolidColor = 0;
        return DrvTextOut(&so_, str, fo, clip, nullptr, nullptr, &fore, nullptr, nullptr,
                          R2_COPYPEN);
    }
    FontContext ctx_{0};
    SURFOBJ so_{};
};

TEST_F(TextHook, OutlineAndBitmapRuns) {
    struct Case {
        const char* label;
        WORD trueTypeMode;
        FLONG sim;
        BYTE scaling;
    } cases[] = {
        {"outline", 0, 0, 0x01},
        {"bitmap", 0x2, 0, 0xFE},
        {"simulated bold goes as bitmaps", 0, FO_SIM_BOLD, 0xFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh context per case means that no font counts as downloaded yet, so the header and
        // characters must appear in the first output.
        FontContext ctx(0);
        ctx->printableArea = RECTL{0, 0, 200000, 280000};
        // The fixture's surface is repointed at this iteration's context, which is destroyed at
        // the end of the loop body. Each pass has to set it again before drawing.
        so_.dhpdev = reinterpret_cast<DHPDEV>(ctx.get());
        ctx->devmode.priv.trueTypeMode = c.trueTypeMode;
        EngineFont font(test::kLiberationSansFile, 50, c.sim);
        STROBJ* str = winplat::engine::CreateString(font.get(), u"Hello", {100, 200}, nullptr);
        ASSERT_NE(str, nullptr);
        EXPECT_TRUE(Text(font.get(), str));
        const Bytes first = ctx.Take();
        EXPECT_TRUE(test::ValidBody(first, false)) << test::Hex(first);
        // The fifth byte of this sequence tells the two download forms apart: 0x01 for the
        // outline, 0xFE for bitmaps. Simulated bold takes the bitmap form although its
        // trueTypeMode is 0.
        const Bytes desc = {0, 0, 0, 0, c.scaling, 0};
        EXPECT_TRUE(test::Contains(first, desc));
        // Hello has five letters but four different glyphs, and the repeated l must be sent once.
        EXPECT_EQ(test::Count(first, {0x53, 0xFA}), 4u) << "H e l o";
        EXPECT_TRUE(test::Contains(first, {0x6F})) << "SetFont";
        EXPECT_TRUE(test::Contains(first, {0xF8, 0xAB}));
        // The same string again: no header, no characters, no SetFont.
        EXPECT_TRUE(Text(font.get(), str));
        // Take hands over the output and starts afresh. If the first string's bytes were still
        // there, the checks for absent sequences below would find them.
        const Bytes again = ctx.Take();
        EXPECT_TRUE(test::ValidBody(again, false));
        EXPECT_FALSE(test::Contains(again, {0xF8, 0xA9, 0x4F}));
        EXPECT_FALSE(test::Contains(again, {0x53, 0xFA}));
        EXPECT_FALSE(test::Contains(again, {0xF8, 0xAA, 0x6F}));
        winplat::engine::DeleteString(str);
    }
}

TEST_F(TextHook, AllGlyphsOutsideStillSelectsTheFont) {
    EngineFont font(test::kLiberationSansFile, 50);
    STROBJ* str = winplat::engine::CreateString(font.get(), u"Hi", {100, 200}, nullptr);
    CLIPOBJ clip{};
    clip.iDComplexity = DC_RECT;
    // The clip lies far from the text at 100, 200, so each glyph is outside it. The font is still
    // selected, but no TextData may follow.
    clip.rclBounds = RECTL{2000, 2000, 2100, 2100};
    EXPECT_TRUE(Text(font.get(), str, &clip));
    const Bytes b = ctx_.Take();
    EXPECT_TRUE(test::Contains(b, {0xF8, 0xAA, 0x6F})) << "SetFont";
    EXPECT_FALSE(test::Contains(b, {0xF8, 0xAB})) << "TextData";
    winplat::engine::DeleteString(str);
}

// Success and output are separate here. With no page open, or on a suppressed page, the hook
// returns TRUE and sends nothing; after an abort it returns FALSE. On page 2 a firstPageOnly value
// of 1 or 3 suppresses the text, while 2 lets it through.
TEST_F(TextHook, StateAndArguments) {
    EngineFont font(test::kLiberationSansFile, 50);
    STROBJ* str = winplat::engine::CreateString(font.get(), u"Hi", {100, 200}, nullptr);
    struct Case {
        const char* label;
        DWORD jobFlags;
        DWORD pageCount, firstPageOnly;
        BOOL result;
        bool sends;
    } cases[] = {
        {"page open", kJobPageOpen, 1, 0, TRUE, true},
        {"no page", 0, 1, 0, TRUE, false},
        {"aborted", kJobPageOpen | kJobAborted, 1, 0, FALSE, false},
        {"first page only, page 2", kJobPageOpen, 2, 1, TRUE, false},
        {"printed with an overlay, page 2", kJobPageOpen, 2, 2, TRUE, true},
        {"making an overlay and printed with one, page 2", kJobPageOpen, 2, 3, TRUE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ctx_->jobFlags = c.jobFlags;
        ctx_->pageCount = c.pageCount;
        ctx_->firstPageOnly = c.firstPageOnly;
        EXPECT_EQ(Text(font.get(), str), c.result);
        EXPECT_EQ(!ctx_.Take().empty(), c.sends);
        // Undoes what the case left behind, so the next one starts without downloaded fonts or
        // remembered page state. The Take that follows discards whatever this cleanup wrote, which
        // would otherwise count as output of the next case.
        RemoveAllFontDownloads(ctx_.get());
        ResetPdlPageState(ctx_.get());
        ctx_.Take();
    }
    // pageCount and firstPageOnly still hold 2 and 3 from the last case, where a valid call
    // returns TRUE without output. Getting FALSE below therefore shows that a missing string or
    // font is rejected before the page is considered.
    ctx_->jobFlags = kJobPageOpen;
    BRUSHOBJ fore{};
    EXPECT_FALSE(DrvTextOut(&so_, nullptr, font.get(), nullptr, nullptr, nullptr, &fore, nullptr,
                            nullptr, R2_COPYPEN));
    EXPECT_FALSE(DrvTextOut(&so_, str, nullptr, nullptr, nullptr, nullptr, &fore, nullptr, nullptr,
                            R2_COPYPEN));
    EXPECT_EQ(DrvGetGlyphMode(reinterpret_cast<DHPDEV>(ctx_.get()), font.get()),
              ULONG(FO_GLYPHBITS));
    winplat::engine::DeleteString(str);
}

// --- Resident fonts ---------------------------------------------------------

// The model's fonts (the sample models' ids are 1-5, class 0) and a font-map
// file's entries, on a context of their own.
class Resident {
  public:
    // Lays out the font map as fixed-size records: the requested face at offset 0 and the device
    // font at offset 64, both in 64-byte fields. The buffer starts zeroed, so shorter names end in
    // zeros, but a name of 64 characters has no terminator.
    Resident(std::vector<DeviceFontEntry> fonts,
             std::vector<std::pair<std::string, std::string>> map)
        : fonts_(std::move(fonts)), map_(map.size() * kFontSubstitutionSize, 0) {
        for (size_t i = 0; i < map.size(); ++i) {
            BYTE* e = map_.data() + i * kFontSubstitutionSize;
            std::memcpy(e, map[i].first.data(), std::min<size_t>(64, map[i].first.size()));
            std::memcpy(e + 64, map[i].second.data(), std::min<size_t>(64, map[i].second.size()));
        }
        // The context receives plain pointers into this object's vectors. They stay valid only
        // while the object lives and the vectors are not resized, so ctx must not be used beyond
        // it.
        ctx->deviceFonts = fonts_.data();
        ctx->deviceFontCount = DWORD(fonts_.size());
        // An empty map is presented as a null table with count 0, which is how the tests express
        // that there is no font-map file.
        ctx->fontSubstitutions = map_.empty() ? nullptr : map_.data();
        ctx->fontSubstitutionCount = DWORD(map.size());
    }
    FontContext ctx{0};

  private:
    std::vector<DeviceFontEntry> fonts_;
    std::vector<BYTE> map_;
};

DeviceFontEntry Device(const char* name, const char* alias, WORD id) {
    DeviceFontEntry e{};
    // snprintf cuts a long name to its field and still terminates it, unlike the map records
    // above.
    std::snprintf(e.name, sizeof e.name, "%s", name);
    std::snprintf(e.alias, sizeof e.alias, "%s", alias);
    e.id = id;
    return e;
}

// Two entries share the name Arial, so the class bits have to choose between them: 2 finds
// ArialCyr, while 1 finds nothing because Helvetica's id is in class 0. A map entry lifts that
// restriction, though bits of 0 still match nothing. In the 64-letter case the target name starts
// right after the face field, so reading past the field would append Courier New to the face and
// lose the match.
TEST(ResidentFonts, Match) {
    const std::vector<DeviceFontEntry> fonts = {
        Device("Arial", "Helvetica", 1),
        Device("Courier New", "Courier", 14),
        Device("Arial", "ArialCyr", 114),
    };
    const std::vector<std::pair<std::string, std::string>> map = {
        {"Liberation Sans", "Arial"},
        {"DejaVu Sans", ""},
        {std::string(64, 'Z'), "Courier New"},  // a name that fills its field
    };
    struct Case {
        const char* label;
        std::u16string face;
        WORD bits;
        bool map;
        const char* alias;  // null: no match
    } cases[] = {
        {"mapped: the filter is lifted", u"Liberation Sans", 1, true, "Helvetica"},
        {"mapped, but no class bits", u"Liberation Sans", 0, true, nullptr},
        {"no file: class 0 fonts never match", u"Arial", 1, false, nullptr},
        {"Cyrillic text finds its font", u"Arial", 2, false, "ArialCyr"},
        {"Latin font of a Latin set", u"Courier New", 1, false, "Courier"},
        {"Latin font, Cyrillic text", u"Courier New", 2, false, nullptr},
        {"mapped to nothing", u"DejaVu Sans", 1, true, nullptr},
        {"a name filling its field is read within it", std::u16string(64, u'Z'), 1, true,
         "Courier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Resident r(fonts, c.map ? map : std::vector<std::pair<std::string, std::string>>{});
        DeviceFontEntry out{};
        const BOOL hit = MatchResidentFont(
            r.ctx.get(), reinterpret_cast<const WCHAR*>(c.face.c_str()), c.bits, &out);
        EXPECT_EQ(hit != FALSE, c.alias != nullptr);
        if (c.alias) {
            // The alias is compared because the name Arial would not show which of the two entries
            // was returned.
            EXPECT_STREQ(out.alias, c.alias);
        }
    }
}

class Charsets : public ::testing::Test {
  protected:
    void SetUp() override {
        // Should enabling fail, the fatal assertion skips the test body, but TearDown still runs
        // and disables the driver.
        DRVENABLEDATA data{};
        ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof data, &data));
    }
    void TearDown() override { DrvDisableDriver(); }
};

// The classes are single bits: 1 for Latin, 2 for Cyrillic, 4 for symbol, and 0 when no set holds
// the whole string. One bad character is enough for 0: the A before U+0085 does not save that
// string. The 238 cases show that the text decides and not the charset: U+00E9 gives 1, U+0141
// gives 0.
TEST_F(Charsets, Classify) {
    struct Case {
        const char* label;
        BYTE charset;
        std::u16string text;
        WORD bits;
    } cases[] = {
        {"symbol", SYMBOL_CHARSET, u"\uF041", 4},
        {"Eastern European is not symbol", 238, u"\u00E9", 1},
        {"U+0141 fits neither set", 238, u"\u0141", 0},
        {"Cyrillic", 204, u"\u041F\u0440", 2},
        {"a C1 control", 0, u"A\u0085", 0},
        {"Latin 1", 0, u"caf\u00E9", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        IFIMETRICS ifi{};
        ifi.jWinCharSet = c.charset;
        TextRunState run{};
        run.ifiMetrics = &ifi;
        STROBJ str{};
        // pwszOrg is a writable pointer, so the constant case text is copied. The copy has to
        // outlive the call, and the glyph count is the number of UTF-16 units.
        std::u16string text = c.text;
        str.cGlyphs = ULONG(text.size());
        str.pwszOrg = reinterpret_cast<LPWSTR>(text.data());
        EXPECT_EQ(ClassifyTextCharset(nullptr, &str, &run), c.bits);
    }
}

// A resident font is used when the map leads to one, the string holds characters and those fit a
// class. Failing one of these, the same text must still print, through a downloaded font.
TEST_F(Charsets, HookPrintsWithTheMappedFontOrDownloads) {
    if (!test::HaveFonts()) GTEST_SKIP() << "Liberation fonts not installed";
    struct Case {
        const char* label;
        bool map;
        bool glyphIndexes;
        BYTE charset;  // 0: the font's own
        std::u16string text;
        bool resident;
    } cases[] = {
        {"mapped", true, false, 0, u"Hi", true},
        {"no font-map file", false, false, 0, u"Hi", false},
        {"glyph indexes", true, true, 0, u"Hi", false},
        {"charset 238 with U+0141", true, false, 238, u"\u0141", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Resident r(
            {Device("Arial", "Helvetica", 1)},
            c.map ? std::vector<std::pair<std::string, std::string>>{{"Liberation Sans", "Arial"}}
                  : std::vector<std::pair<std::string, std::string>>{});
        r.ctx->printableArea = RECTL{0, 0, 200000, 280000};
        SURFOBJ so{};
        so.dhpdev = reinterpret_cast<DHPDEV>(r.ctx.get());
        so.iType = STYPE_DEVICE;
        EngineFont font(test::kLiberationSansFile, 50);
        // This writes into the font's own metrics, so the change lasts as long as the font. Each
        // case creates its own EngineFont, which keeps it from leaking into the next.
        if (c.charset) FONTOBJ_pifi(font.get())->jWinCharSet = c.charset;
        STROBJ* str =
            c.glyphIndexes
                ? winplat::engine::CreateGlyphString(font.get(), {43, 76}, {100, 200}, nullptr)
                : winplat::engine::CreateString(font.get(), c.text, {100, 200}, nullptr);
        ASSERT_NE(str, nullptr);
        BRUSHOBJ fore{};
        EXPECT_TRUE(DrvTextOut(&so, str, font.get(), nullptr, nullptr, nullptr, &fore, nullptr,
                               nullptr, R2_COPYPEN));
        const Bytes b = r.ctx.Take();
        EXPECT_TRUE(test::ValidBody(b, false));
        // The name alone is not enough: the byte that must follow it is appended, so the search
        // matches the name in its place in the selection sequence.
        Bytes select = test::FontNameBytes("Helvetica");
        select.insert(select.end(), {0xC5});
        EXPECT_EQ(test::Contains(b, select), c.resident);
        EXPECT_EQ(test::Contains(b, {0xC1, 0x01, 0x00, 0xF8, 0xAA, 0x6F}), c.resident);
        // Downloading and selecting a resident font exclude each other: the font header must
        // appear exactly when the resident name does not.
        EXPECT_EQ(test::Contains(b, {0xF8, 0xA9, 0x4F}), !c.resident);
        if (c.resident) {
            // The resident font receives the character codes H and i themselves as TextData, where
            // a downloaded font would receive glyph indexes.
            EXPECT_TRUE(test::Contains(b, {0xC8, 0xC1, 0x02, 0x00, 'H', 'i', 0xF8, 0xAB}));
        }
        winplat::engine::DeleteString(str);
    }
}

// --- Fonts as graphics --------------------------------------------------------

// PackBits rows of `rowBytes` each.
std::vector<Bytes> UnpackRows(const Bytes& data, size_t rowBytes) {
    // The whole stream is expanded first and cut into rows afterwards, so a run that crosses a row
    // boundary is handled as well.
    Bytes all;
    for (size_t i = 0; i < data.size();) {
        // The control byte is signed. A value c from 0 up copies the next c + 1 bytes, and a
        // negative one repeats the next byte 1 - c times, so 0xFE (-2) gives three copies. -128
        // does nothing.
        const int8_t c = int8_t(data[i++]);
        if (c >= 0) {
            for (int k = 0; k <= c && i < data.size(); ++k) all.push_back(data[i++]);
        } else if (c != -128 && i < data.size()) {
            all.insert(all.end(), size_t(1 - c), data[i++]);
        }
    }
    std::vector<Bytes> rows;
    // A trailing partial row is left out of the result, so a truncated image shows up as a wrong
    // row count in the caller.
    for (size_t p = 0; p + rowBytes <= all.size(); p += rowBytes)
        rows.emplace_back(all.begin() + long(p), all.begin() + long(p + rowBytes));
    return rows;
}

// Draws one glyph as an image and compares it, bit by bit, with the bitmap the font supplies. The
// left clip edge moves through eight positions, so the copy has to start at each possible bit
// offset within a byte.
TEST_F(TextHook, GlyphImages) {
    EngineFont font(test::kLiberationSansFile, 40);
    ctx_->devmode.priv.trueTypeMode = 0x4;
    STROBJ* str = winplat::engine::CreateString(font.get(), u"W", {100, 200}, nullptr);
    const GLYPHPOS& gp = str->pgp[0];
    HGLYPH hg = gp.hg;
    GLYPHDATA* gd = nullptr;
    ASSERT_EQ(FONTOBJ_cGetGlyphs(font.get(), FO_GLYPHBITS, 1, &hg, (PVOID*)&gd), 1u);
    const GLYPHBITS* gb = gd->gdf.pgb;
    // The bitmap's top left pixel is the glyph position plus the bitmap's own origin offset.
    const LONG x0 = gp.ptl.x + gb->ptlOrigin.x, y0 = gp.ptl.y + gb->ptlOrigin.y;
    const LONG cx = gb->sizlBitmap.cx, cy = gb->sizlBitmap.cy;
    for (DWORD version : {0x20000u, 0x20001u}) {
        for (LONG shift = 0; shift < 8; ++shift) {
            SCOPED_TRACE(std::to_string(version) + " shift " + std::to_string(shift));
            ctx_->pdlVersion = version;
            CLIPOBJ clip{};
            clip.iDComplexity = DC_RECT;
            // The clip also cuts off the top row, so the image must begin with the bitmap's second
            // row and have cy - 1 rows.
            clip.rclBounds = RECTL{x0 + shift, y0 + 1, x0 + cx, y0 + cy};
            ASSERT_TRUE(Text(font.get(), str, &clip));
            const Bytes b = ctx_.Take();
            EXPECT_TRUE(test::ValidBody(b, false));
            const BYTE mode = version == 0x20001 ? 3 : 1;
            ASSERT_TRUE(test::Contains(b, {0xC0, mode, 0xF8, 0x65, 0xB1, 0xFA}));
            // Only mode 1 data is unpacked here. For the other version the check ends with the
            // mode byte and the valid body.
            if (mode != 1) continue;
            const Bytes readImage = {0xB1, 0xFA};
            const auto at = std::search(b.begin(), b.end(), readImage.begin(), readImage.end());
            const size_t p = size_t(at - b.begin()) + 2;
            // The length is four little-endian bytes. The top one is widened to unsigned first, so
            // that shifting it cannot run into the sign bit of an int.
            const uint32_t len = b[p] | b[p + 1] << 8 | b[p + 2] << 16 | uint32_t(b[p + 3]) << 24;
            // Ensures that the byte just behind the data exists before the next line reads it.
            ASSERT_LE(p + 4 + len + 1, b.size());
            EXPECT_EQ(b[p + 4 + len], 0xB2) << "the announced length is what was sent";
            const LONG w = cx - shift, h = cy - 1;
            // Rows are padded to a multiple of four bytes: a width of 32 gives 63 / 8 = 7, masked
            // to 4, and a width of 33 gives 8.
            const size_t rowBytes = size_t((w + 31) / 8) & ~size_t{3};
            const auto rows =
                UnpackRows(Bytes(b.begin() + long(p) + 4, b.begin() + long(p + 4 + len)), rowBytes);
            ASSERT_EQ(rows.size(), size_t(h));
            int wrong = 0;
            for (LONG y = 0; y < h; ++y) {
                for (LONG x = 0; x < LONG(rowBytes * 8); ++x) {
                    const LONG sx = x + shift;
                    // The source rows are padded to whole bytes only, unlike the sent rows. With a
                    // shift of 3, x = 5 reads source pixel 8, the top bit of the second byte.
                    // Beyond the clipped width the expected bit is 0, so the padding is checked
                    // too.
                    const bool want =
                        x < w && ((gb->aj[(y + 1) * ((cx + 7) / 8) + sx / 8] >> (7 - sx % 8)) & 1);
                    wrong += want != bool((rows[y][x / 8] >> (7 - x % 8)) & 1);
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
    winplat::engine::DeleteString(str);
}

// --- Raster pages -----------------------------------------------------------

TEST(RasterText, TextAsBlack) {
    if (!test::HaveFonts()) GTEST_SKIP() << "Liberation fonts not installed";
    struct Case {
        const char* label;
        WORD textAsBlack;
        ULONG colour;
        bool black;  // the ink is black
    } cases[] = {
        {"red turns black", 1, 0x0000FF, true},
        {"option off: red stays", 0, 0x0000FF, false},
        {"white stays white", 1, 0xFFFFFF, false},
        // The engine's halftone brush of a colour on a dithering device.
        {"a dithered colour turns black", 1, 0xFFFFFFFF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FontContext ctx(0);
        ctx->rasterMode = 1;
        ctx->bandDepth = 24;
        // The model supports the option in all four cases, so the outcome depends on the user's
        // setting and the colour alone.
        ctx->devmode.priv.modelFeatures2 = MF2_TEXT_AS_BLACK;
        ctx->devmode.priv.textAsBlack = c.textAsBlack;
        HSURF bitmap = reinterpret_cast<HSURF>(
            EngCreateBitmap(SIZEL{120, 80}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr));
        SURFOBJ* so = EngLockSurface(bitmap);
        ASSERT_NE(so, nullptr);
        so->dhpdev = reinterpret_cast<DHPDEV>(ctx.get());
        // The background is mid grey, so both black and white ink stand out from it. 360 is 120
        // pixels of three bytes.
        for (LONG y = 0; y < 80; ++y)
            std::memset(static_cast<BYTE*>(so->pvScan0) + y * so->lDelta, 0x80, 360);
        EngineFont font(test::kLiberationSansFile, 50);
        STROBJ* str = winplat::engine::CreateString(font.get(), u"H", {10, 60}, nullptr);
        BRUSHOBJ fore{};
        fore.iSolidColor = c.colour;
        EXPECT_TRUE(DrvTextOut(so, str, font.get(), nullptr, nullptr, nullptr, &fore, nullptr,
                               nullptr, R2_COPYPEN));
        int black = 0, other = 0;
        for (LONG y = 0; y < 80; ++y) {
            for (LONG x = 0; x < 120; ++x) {
                const BYTE* px = static_cast<BYTE*>(so->pvScan0) + y * so->lDelta + 3 * x;
                // A pixel that still has the background grey was not drawn and is not counted.
                if (px[0] == 0x80 && px[1] == 0x80 && px[2] == 0x80) continue;
                (px[0] == 0 && px[1] == 0 && px[2] == 0 ? black : other)++;
            }
        }
        // Without this, the two cases that expect no black would pass even if no glyph had been
        // drawn.
        EXPECT_GT(black + other, 50) << "the glyph was drawn";
        EXPECT_EQ(black > 0, c.black);
        winplat::engine::DeleteString(str);
        EngUnlockSurface(so);
        EngDeleteSurface(bitmap);
    }
}

// A 1-bit band bitmap the text is drawn into.
class Band {
  public:
    Band(PdevContext* pdev, LONG w, LONG h) : w_(w), h_(h) {
        bitmap_ = reinterpret_cast<HSURF>(
            EngCreateBitmap(SIZEL{w, h}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr));
        // The surface stays locked for the life of the object, so the pixels can be read between
        // drawing calls. The destructor unlocks it before deleting the bitmap.
        so_ = EngLockSurface(bitmap_);
        so_->dhpdev = reinterpret_cast<DHPDEV>(pdev);
    }
    ~Band() {
        EngUnlockSurface(so_);
        EngDeleteSurface(bitmap_);
    }
    SURFOBJ* get() const { return so_; }
    bool Ink(LONG x, LONG y) const {
        // Columns outside the band read as blank, but y is not checked, so callers must keep it
        // from 0 to h_ - 1.
        if (x < 0 || x >= w_) return false;
        const BYTE* row = static_cast<const BYTE*>(so_->pvScan0) + y * so_->lDelta;
        return ((row[x / 8] >> (7 - x % 8)) & 1) == 0;  // drawn in index 0 on a white band
    }
    void Clear() {
        for (LONG y = 0; y < h_; ++y)
            std::memset(static_cast<BYTE*>(so_->pvScan0) + y * so_->lDelta, 0xFF,
                        size_t((w_ + 7) / 8));
    }
    LONG w_, h_;

  private:
    HSURF bitmap_;
    SURFOBJ* so_;
};

// Draws the same letter plain and bold and derives the expected bold image from the plain one. At
// 50 the emboldening rounds away to nothing, at 800 it is two pixels, and hook flag 1 turns it
// off.
TEST(RasterText, DoubleByteBold) {
    if (!test::HaveFonts()) GTEST_SKIP() << "Liberation fonts not installed";
    struct Case {
        const char* label;
        LONG em;
        DWORD hookFlags;
        LONG shift;  // pixels of emboldening expected
    } cases[] = {
        {"small: dx and dy 0 draw plain", 50, 0, 0},
        {"large: emboldened by 2", 800, 0, 2},
        {"the model's own emboldening: plain", 800, 0x1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FontContext ctx(0);
        ctx->rasterMode = 1;
        ctx->bandDepth = 1;
        ctx->bandHeight = 1000;
        ctx->rasterHookFlags = c.hookFlags;
        Band band(ctx.get(), 700, 1000);
        EngineFont plainFont(test::kLiberationSansFile, c.em);
        EngineFont boldFont(test::kLiberationSansFile, c.em);
        // The flags are set on the finished font object, and plainFont is a separate object so
        // that the reference drawing is not affected.
        boldFont.get()->flFontType |= FO_SIM_BOLD | FO_DBCS_FONT;
        BRUSHOBJ fore{};
        fore.iSolidColor = 0;
        auto draw = [&](FONTOBJ* fo) {
            band.Clear();
            STROBJ* str = winplat::engine::CreateString(fo, u"l", {100, 700}, nullptr);
            EXPECT_TRUE(DrvTextOut(band.get(), str, fo, nullptr, nullptr, nullptr, &fore, nullptr,
                                   nullptr, R2_COPYPEN));
            // The ink is copied out because the next draw clears and reuses the same band.
            std::vector<bool> ink(size_t(band.w_ * band.h_));
            for (LONG y = 0; y < band.h_; ++y)
                for (LONG x = 0; x < band.w_; ++x) ink[size_t(y * band.w_ + x)] = band.Ink(x, y);
            winplat::engine::DeleteString(str);
            return ink;
        };
        const auto plain = draw(plainFont.get());
        const auto bold = draw(boldFont.get());
        int wrong = 0, inked = 0;
        for (LONG y = 0; y < band.h_; ++y) {
            for (LONG x = 0; x < band.w_; ++x) {
                bool want = false;
                // A pixel is expected when the plain image has ink there or up to shift pixels to
                // its left. With a shift of 2, ink at x = 10 covers 10, 11 and 12.
                for (LONG k = 0; k <= c.shift; ++k)
                    want = want || (x - k >= 0 && plain[size_t(y * band.w_ + x - k)]);
                // Counts differences both ways, so missing ink and extra ink are both errors.
                wrong += want != bold[size_t(y * band.w_ + x)];
                inked += want;
            }
        }
        EXPECT_GT(inked, 0);
        EXPECT_EQ(wrong, 0);
    }
}

// The overhang is 16 lines where the band allows it and 0 where it does not: a band of 32 keeps
// it, while a band of 16 would be wholly taken up by it.
TEST(RasterText, BoldOverhangStaysBelowTheBand) {
    if (!test::HaveFonts()) GTEST_SKIP() << "Liberation fonts not installed";
    struct Case {
        LONG bandHeight;
        LONG overhang;  // the larger of the two after the call
    } cases[] = {{1168, 16}, {32, 16}, {16, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bandHeight);
        FontContext ctx(0);
        ctx->rasterMode = 1;
        ctx->bandDepth = 1;
        ctx->bandHeight = c.bandHeight;
        // The bitmap keeps its full height in the three cases; only the band height stored in the
        // context changes.
        Band band(ctx.get(), 400, 1168);
        // A quarter turn, so that the emboldening of the letter runs along the band's height
        // instead of its width.
        const XFORML turn{0, 1, -1, 0, 0, 0};
        FONTOBJ* fo = winplat::engine::CreateFont(test::kLiberationSansFile, 0, 800, 0, &turn);
        ASSERT_NE(fo, nullptr);
        fo->flFontType |= FO_SIM_BOLD | FO_DBCS_FONT;
        STROBJ* str = winplat::engine::CreateString(fo, u"l", {200, 1100}, nullptr);
        BRUSHOBJ fore{};
        EXPECT_TRUE(DrvTextOut(band.get(), str, fo, nullptr, nullptr, nullptr, &fore, nullptr,
                               nullptr, R2_COPYPEN));
        EXPECT_EQ(std::max(ctx->bandTextOverhang[0], ctx->bandTextOverhang[1]), c.overhang);
        // The sum must stay strictly below the band height, so that each band still advances by at
        // least one line.
        EXPECT_LT(ctx->bandTextOverhang[0] + ctx->bandTextOverhang[1], c.bandHeight);
        winplat::engine::DeleteString(str);
        // This font was created by hand to pass the transform, so the test releases it too. The
        // driver's hook needs the font object and therefore runs before the engine deletes it.
        DrvDestroyFont(fo);
        winplat::engine::DeleteFont(fo);
    }
}

}  // namespace
}  // namespace pclscript
