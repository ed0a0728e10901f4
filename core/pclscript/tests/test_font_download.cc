// TrueType soft-font download: the font header, the characters and the font
// cache with its eviction, ageing and release, as the printer receives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>

#include "font_test_util.h"
#include "pclscript/font/truetype.h"
#include "tt_test_util.h"
#include "winplat/testing.h"

namespace pclscript {
namespace {

using test::Bytes;
using test::EngineFont;
using test::FontContext;

const Bytes kBeginHeader = {0xC0, 0x00, 0xF8, 0xA9, 0x4F};
const Bytes kNullChunkShort = {0xC1, 0x06, 0x00, 0xF8, 0xA7, 0x50, 0xFB, 0x06,
                               0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x51};
const Bytes kGcChunk = {0xC1, 0x0C, 0x00, 0xF8, 0xA7, 0x50, 0xFB, 0x0C, 0x47, 0x43,
                        0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};

size_t HeaderCount(const Bytes& b) {
    return test::Count(b, kBeginHeader);
}

FontDownloadRecord* Record(FONTOBJ* fo) {
    return static_cast<FontDownloadRecord*>(fo->pvConsumer);
}

std::string NameOf(FONTOBJ* fo) {
    const FontDownloadRecord* r = Record(fo);
    return "N" + std::string(r->faceName) + ":" + std::to_string(r->fontId);
}

class FontDownload : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::HaveFonts()) GTEST_SKIP() << "Liberation and DejaVu fonts not installed";
    }
    void TearDown() override { winplat::test::ResetFaults(); }
};

// --- Header ---------------------------------------------------------------

TEST_F(FontDownload, HeaderBytes) {
    struct Case {
        const char* label;
        WORD mode;
        DWORD flags;
    } cases[] = {
        {"outline", kTextModeOutline, 0},
        {"outline, metrics in characters", kTextModeOutline, kFontMetricsInChars},
        {"bitmap", kTextModeBitmap, 0},
        {"bitmap, big cache", kTextModeBitmap, kFontBigCache},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FontContext ctx(c.flags);
        ctx->nextFontId = 7;
        EngineFont font(test::kLiberationSansFile, 40);
        const ULONG n = FONTOBJ_cGetAllGlyphHandles(font.get(), nullptr);
        TextRunState run = test::RunFor(font.get(), c.mode);
        ASSERT_TRUE(DownloadFontHeader(ctx.get(), font.get(), &run, 1));
        const Bytes b = ctx.Take();
        EXPECT_TRUE(test::ValidBody(b, false));

        Bytes want = test::FontNameBytes("NLiberation Sans:7");
        want.insert(want.end(), kBeginHeader.begin(), kBeginHeader.end());
        ASSERT_GE(b.size(), want.size() + 19);
        EXPECT_EQ(Bytes(b.begin(), b.begin() + long(want.size())), want);
        EXPECT_EQ(ctx->nextFontId, 8);

        // The first chunk: C1 len F8 A7 50 FA len(4), then the descriptor.
        const size_t p = want.size();
        EXPECT_EQ(b[p], 0xC1);
        EXPECT_EQ(Bytes(b.begin() + long(p) + 3, b.begin() + long(p) + 6),
                  (Bytes{0xF8, 0xA7, 0x50}));
        EXPECT_EQ(b[p + 6], 0xFA);
        const bool outline = c.mode == kTextModeOutline;
        const DWORD count = (!outline && (c.flags & kFontBigCache)) ? 1024 : n;
        const Bytes descriptor = {
            0, 0, 0, 0, BYTE(outline ? 0x01 : 0xFE), 0, BYTE(count >> 8), BYTE(count)};
        EXPECT_EQ(Bytes(b.begin() + long(p) + 11, b.begin() + long(p) + 19), descriptor);
        if (outline) {
            EXPECT_EQ(b[p + 19], 'G');
            EXPECT_EQ(b[p + 20], 'T');
            Bytes tail = (c.flags & kFontMetricsInChars) ? kGcChunk : Bytes{};
            tail.insert(tail.end(), kNullChunkShort.begin(), kNullChunkShort.end());
            ASSERT_GE(b.size(), tail.size());
            EXPECT_EQ(Bytes(b.end() - long(tail.size()), b.end()), tail);
        } else {
            const Bytes rest = {0x42, 0x52, 0x00, 0x00, 0x00, 0x04, 0x02, 0x58, 0x02,
                                0x58, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x51};
            EXPECT_EQ(Bytes(b.begin() + long(p) + 19, b.end()), rest);
            EXPECT_EQ(b[p + 1], 24) << "descriptor, BR and null segment";
        }
        const FontDownloadRecord* rec = Record(font.get());
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->glyphCount, n);
        EXPECT_EQ(rec->outlineFont, outline ? 1u : 0u);
    }
}

// Liberation Sans with its 'prep' table grown past what one header chunk
// can carry.
Bytes WithLargePrep() {
    const Bytes file = tttest::ReadFile(test::kLiberationSansFile);
    const auto be16 = [&](size_t p) { return uint32_t(file[p] << 8 | file[p + 1]); };
    const auto be32 = [&](size_t p) { return be16(p) << 16 | be16(p + 2); };
    const uint32_t n = be16(4);
    Bytes out(file.begin(), file.begin() + 12 + 16 * n);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = 12 + 16 * i;
        const uint32_t tag = be32(e), off = be32(e + 8);
        uint32_t len = be32(e + 12);
        Bytes data(file.begin() + off, file.begin() + off + len);
        if (tag == TtTag("prep")) data.assign(70000, 0x00);
        len = uint32_t(data.size());
        const uint32_t at = uint32_t(out.size());
        for (int k = 0; k < 4; ++k) {
            out[e + 8 + k] = BYTE(at >> (24 - 8 * k));
            out[e + 12 + k] = BYTE(len >> (24 - 8 * k));
        }
        out.insert(out.end(), data.begin(), data.end());
        while (out.size() % 4) out.push_back(0);
    }
    return out;
}

TEST_F(FontDownload, LargeHeaderGoesInChunks) {
    const std::string path = ::testing::TempDir() + "large-prep.ttf";
    tttest::WriteFile(path, WithLargePrep());
    for (DWORD flags : {0u, DWORD(kFontMetricsInChars)}) {
        SCOPED_TRACE(flags);
        FontContext ctx(flags);
        EngineFont font(path, 40);
        ASSERT_NE(font.get(), nullptr);
        TextRunState run = test::RunFor(font.get(), kTextModeOutline);
        ASSERT_EQ(run.textMode, kTextModeOutline);
        ASSERT_TRUE(DownloadFontHeader(ctx.get(), font.get(), &run, 1));
        const Bytes b = ctx.Take();
        pclxl::Result r;
        ASSERT_TRUE(test::ValidBody(b, false, &r));
        // The descriptor alone first; the null segment announced with FA.
        const Bytes first = {0xC1, 0x08, 0x00, 0xF8, 0xA7, 0x50, 0xFA, 0x08, 0x00, 0x00, 0x00};
        EXPECT_TRUE(test::Contains(b, first));
        const Bytes null = {0xC1, 0x06, 0x00, 0xF8, 0xA7, 0x50, 0xFA, 0x06, 0x00,
                            0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x51};
        EXPECT_EQ(Bytes(b.end() - long(null.size()), b.end()), null);
        EXPECT_FALSE(test::Contains(b, kGcChunk));
        // Every ReadFontHeader chunk carries at most 32,768 bytes.
        size_t chunks = 0;
        for (size_t i = 0; i + 11 <= b.size(); ++i) {
            if (b[i] == 0xF8 && b[i + 1] == 0xA7 && b[i + 2] == 0x50) {
                ++chunks;
                const uint32_t len = b[i - 2] | b[i - 1] << 8;
                EXPECT_LE(len, 32768u);
            }
        }
        EXPECT_GE(chunks, 5u);
    }
}

// --- Characters -------------------------------------------------------------

TEST_F(FontDownload, OutlineCharacterBytes) {
    const Bytes file = tttest::ReadFile(test::kLiberationSansFile);
    TtFont tt;
    ASSERT_TRUE(OpenTrueTypeFont(file, 0, &tt).ok());
    TtGlyph g;
    ASSERT_TRUE(LocateGlyph(tt, 36, &g).ok());
    const uint32_t len = uint32_t(g.data.size());
    const TtHMetrics hm = GetHMetrics(tt, 36);
    struct Case {
        const char* label;
        DWORD flags;
        Bytes header;
    } cases[] = {
        {"class 0", 0, {0x01, 0x00, BYTE((len + 4) >> 8), BYTE(len + 4), 0x00, 0x24}},
        {"class 1",
         kFontMetricsInChars,
         {0x01, 0x01, BYTE((len + 8) >> 8), BYTE(len + 8), BYTE(uint16_t(hm.leftSideBearing) >> 8),
          BYTE(hm.leftSideBearing), BYTE(hm.advanceWidth >> 8), BYTE(hm.advanceWidth), 0x00, 0x24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FontContext ctx(c.flags);
        EngineFont font(test::kLiberationSansFile, 40);
        TextRunState run = test::RunFor(font.get(), kTextModeOutline);
        ASSERT_TRUE(DownloadFontHeader(ctx.get(), font.get(), &run, 1));
        ctx.Take();
        ASSERT_TRUE(test::DownloadGlyphs(ctx.get(), font.get(), kTextModeOutline, {36}));
        const Bytes b = ctx.Take();
        EXPECT_TRUE(test::ValidBody(b, false));
        const DWORD size = len + DWORD(c.header.size());
        Bytes want = test::FontNameBytes(NameOf(font.get()));
        want.push_back(0x52);
        const Bytes cmd = {0xC1,       0x24,
                           0x00,       0xF8,
                           0xA2,       0xC1,
                           BYTE(size), BYTE(size >> 8),
                           0xF8,       0xA3,
                           0x53,       0xFA,
                           BYTE(size), BYTE(size >> 8),
                           0,          0};
        want.insert(want.end(), cmd.begin(), cmd.end());
        want.insert(want.end(), c.header.begin(), c.header.end());
        want.insert(want.end(), g.data.begin(), g.data.end());
        want.push_back(0x54);
        EXPECT_EQ(test::Hex(b), test::Hex(want));
        const FontDownloadRecord* rec = Record(font.get());
        EXPECT_EQ(rec->glyphsDownloaded, 1u);
        EXPECT_EQ(rec->bytesDownloaded, size);
    }
}

// Every ReadChar's CharCode, in order.
std::vector<WORD> CharCodes(const Bytes& b) {
    std::vector<WORD> codes;
    for (size_t i = 0; i + 5 <= b.size(); ++i)
        if (b[i] == 0xC1 && b[i + 3] == 0xF8 && b[i + 4] == 0xA2)
            codes.push_back(WORD(b[i + 1] | b[i + 2] << 8));
    return codes;
}

TEST_F(FontDownload, CompositeSendsItsComponents) {
    const std::string path = test::kFontFixtures + "subset-short-loca.ttf";
    const Bytes file = tttest::ReadFile(path);
    TtFont tt;
    ASSERT_TRUE(OpenTrueTypeFont(file, 0, &tt).ok());
    uint16_t aacute = 0;
    ASSERT_TRUE(CmapLookup(0x00C1, tt.cmap, &aacute));
    std::vector<WORD> order;
    ASSERT_TRUE(WalkGlyphTree(
                    tt, aacute,
                    [](void* ctx, uint16_t glyph, int) {
                        static_cast<std::vector<WORD>*>(ctx)->push_back(glyph);
                        return true;
                    },
                    &order)
                    .ok());
    ASSERT_GE(order.size(), 3u);

    FontContext ctx(0);
    EngineFont font(path, 40);
    ASSERT_TRUE(test::DownloadGlyphs(ctx.get(), font.get(), kTextModeOutline, {aacute}));
    const Bytes b = ctx.Take();
    EXPECT_TRUE(test::ValidBody(b, false));
    EXPECT_EQ(CharCodes(b), order);
    EXPECT_EQ(test::Count(b, {0x52}) >= 1, true);
    EXPECT_EQ(b.back(), 0x54);
}

TEST_F(FontDownload, SelfReferencingCompositeFailsCleanly) {
    const std::string path = test::kFontFixtures + "hostile/self-composite.ttf";
    const Bytes file = tttest::ReadFile(path);
    TtFont tt;
    ASSERT_TRUE(OpenTrueTypeFont(file, 0, &tt).ok());
    uint16_t aacute = 0;
    ASSERT_TRUE(CmapLookup(0x00C1, tt.cmap, &aacute));
    FontContext ctx(0);
    EngineFont font(path, 40);
    ASSERT_NE(font.get(), nullptr);
    EXPECT_FALSE(test::DownloadGlyphs(ctx.get(), font.get(), kTextModeOutline, {aacute}));
    const Bytes b = ctx.Take();
    EXPECT_TRUE(CharCodes(b).empty()) << "no half-sent character";
    EXPECT_EQ(ctx->pdlTextFlags & kPdlCharOpen, 0u);
    const FontDownloadRecord* rec = Record(font.get());
    EXPECT_EQ(rec->glyphsSent[aacute / 8] & (1 << (aacute & 7)), 0) << "tried again next time";
}

// A class-0 font has no character for an empty glyph (the space): it is not
// sent and the run goes on.
TEST_F(FontDownload, EmptyGlyphOnlyGoesAsClassOne) {
    for (DWORD flags : {0u, DWORD(kFontMetricsInChars)}) {
        SCOPED_TRACE(flags);
        FontContext ctx(flags);
        EngineFont font(test::kLiberationSansFile, 40);
        ASSERT_TRUE(test::DownloadGlyphs(ctx.get(), font.get(), kTextModeOutline, {3, 36}));
        const std::vector<WORD> want = flags ? std::vector<WORD>{3, 36} : std::vector<WORD>{36};
        EXPECT_EQ(CharCodes(ctx.Take()), want);
    }
}

// The glyph's pixel (x, y), 0 outside it.
bool Pixel(const GLYPHBITS* gb, LONG x, LONG y) {
    if (x < 0 || x >= gb->sizlBitmap.cx) return false;
    const LONG row = (gb->sizlBitmap.cx + 7) / 8;
    return (gb->aj[y * row + x / 8] >> (7 - x % 8)) & 1;
}

TEST_F(FontDownload, BitmapCharacterRows) {
    struct Case {
        const char* label;
        DWORD flags;
        LONG boldOffset;  // 0: no emboldening
    } cases[] = {
        {"4-byte rows", 0, 0},
        {"byte rows", kFontByteRows, 0},
        {"widened by 3", 0, 3},
        {"widened by 11, shifts stop at 8", kFontByteRows, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FontContext ctx(c.flags);
        EngineFont font(test::kLiberationSansFile, 50);
        TextRunState run = test::RunFor(font.get(), kTextModeBitmap);
        run.boldSimulation = c.boldOffset ? 1 : 0;
        run.boldOffset = c.boldOffset;
        ASSERT_TRUE(DownloadFontHeader(ctx.get(), font.get(), &run, 1));
        ctx.Take();
        HGLYPH hg = 36;
        GLYPHDATA* gd = nullptr;
        ASSERT_EQ(FONTOBJ_cGetGlyphs(font.get(), FO_GLYPHBITS, 1, &hg, (PVOID*)&gd), 1u);
        const GLYPHBITS* gb = gd->gdf.pgb;
        GLYPHPOS gp{36, nullptr, {0, 0}};
        GlyphCodeEntry code{36, 1};
        ASSERT_TRUE(DownloadRunCharacters(ctx.get(), font.get(), &run, 1, &gp, &code));
        const Bytes b = ctx.Take();
        EXPECT_TRUE(test::ValidBody(b, false));
        const LONG width = gb->sizlBitmap.cx + c.boldOffset;
        const LONG rowBytes = (c.flags & kFontByteRows) ? (width + 7) / 8 : (width + 31) / 32 * 4;
        const LONG widthField = (c.flags & kFontByteRows) ? width : rowBytes * 8;
        const LONG cy = gb->sizlBitmap.cy;
        const Bytes header = {0,
                              0,
                              BYTE(gb->ptlOrigin.x >> 8),
                              BYTE(gb->ptlOrigin.x),
                              BYTE(-gb->ptlOrigin.y >> 8),
                              BYTE(-gb->ptlOrigin.y),
                              BYTE(widthField >> 8),
                              BYTE(widthField),
                              BYTE(cy >> 8),
                              BYTE(cy)};
        const size_t rowsAt = b.size() - 1 - size_t(rowBytes * cy);
        ASSERT_GT(rowsAt, 10u);
        EXPECT_EQ(Bytes(b.begin() + long(rowsAt) - 10, b.begin() + long(rowsAt)), header);
        const DWORD size = DWORD(rowBytes * cy + 10);
        EXPECT_TRUE(
            test::Contains(b, {0x53, 0xFA, BYTE(size), BYTE(size >> 8), BYTE(size >> 16), 0x00}));
        // Each pixel is the OR of the glyph shifted right by 0..min(k, 8);
        // everything past the glyph is zero.
        const LONG shifts = std::min<LONG>(c.boldOffset, 8);
        int mismatches = 0;
        for (LONG y = 0; y < cy; ++y) {
            for (LONG x = 0; x < rowBytes * 8; ++x) {
                bool want = false;
                for (LONG s = 0; s <= shifts; ++s) want |= Pixel(gb, x - s, y);
                const bool got = (b[rowsAt + size_t(y * rowBytes + x / 8)] >> (7 - x % 8)) & 1;
                mismatches += want != got;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// Emboldening without a width of its own takes the glyph height over the
// resolution's share; a resolution that makes that share 0 fails the glyph.
TEST_F(FontDownload, BoldWidthFromTheResolution) {
    struct Case {
        short dpi;
        bool ok;
    } cases[] = {{600, true}, {8, true}, {7, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        FontContext ctx(0);
        EngineFont font(test::kLiberationSansFile, 50);
        TextRunState run = test::RunFor(font.get(), kTextModeBitmap);
        run.boldSimulation = 1;
        ASSERT_TRUE(DownloadFontHeader(ctx.get(), font.get(), &run, 1));
        ctx->devmode.dm.dmPrintQuality = c.dpi;
        GLYPHPOS gp{36, nullptr, {0, 0}};
        GlyphCodeEntry code{36, 1};
        EXPECT_EQ(DownloadRunCharacters(ctx.get(), font.get(), &run, 1, &gp, &code) != FALSE, c.ok);
        EXPECT_EQ(ctx->pdlTextFlags & kPdlCharOpen, 0u);
    }
}

// --- Cache ------------------------------------------------------------------

TEST_F(FontDownload, OutlineSizesShareAHeaderUpToThirty) {
    FontContext ctx(kFontBigCache);
    std::vector<std::unique_ptr<EngineFont>> sizes;
    for (int i = 0; i < 31; ++i) {
        sizes.push_back(std::make_unique<EngineFont>(test::kLiberationSansFile, 20 + i));
        // Realisations of one font file share its TrueType identity.
        sizes.back()->get()->iTTUniq = 0x5EED;
        ASSERT_TRUE(test::DownloadGlyphs(ctx.get(), sizes.back()->get(), kTextModeOutline, {36}));
        SCOPED_TRACE(i);
        EXPECT_EQ(HeaderCount(ctx.Body()), i < 30 ? 1u : 2u);
    }
    EXPECT_EQ(test::Count(ctx.Body(), {0x53, 0xFA}), 2u) << "glyph 36 once per printer font";
    EXPECT_EQ(Record(sizes[0]->get()), Record(sizes[29]->get()));
    EXPECT_NE(Record(sizes[0]->get()), Record(sizes[30]->get()));
}

TEST_F(FontDownload, BitmapSizesAreFontsOfTheirOwn) {
    FontContext ctx(0);
    EngineFont a(test::kLiberationSansFile, 30), b(test::kLiberationSansFile, 31);
    ASSERT_TRUE(test::DownloadGlyphs(ctx.get(), a.get(), kTextModeBitmap, {36, 36}));
    ASSERT_TRUE(test::DownloadGlyphs(ctx.get(), a.get(), kTextModeBitmap, {36}));
    ASSERT_TRUE(test::DownloadGlyphs(ctx.get(), b.get(), kTextModeBitmap, {36}));
    const Bytes body = ctx.Body();
    EXPECT_EQ(HeaderCount(body), 2u);
    EXPECT_EQ(test::Count(body, {0x53, 0xFA}), 2u);
    EXPECT_TRUE(test::ValidBody(body, false));
}

TEST_F(FontDownload, EvictionOrder) {
    // Three slots filled on the pages given, with so many glyphs each; the
    // fourth font takes the slot of the one named.
    struct Case {
        const char* label;
        DWORD pages[3];
        int glyphs[3];
        int victim;
    } cases[] = {
        {"earliest page", {2, 1, 2}, {1, 1, 5}, 1},
        {"same page: more glyphs", {1, 1, 1}, {1, 3, 2}, 1},
        {"same page and glyphs: smaller font id", {1, 1, 1}, {2, 2, 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FontContext ctx(0);
        std::vector<std::unique_ptr<EngineFont>> fonts;
        for (int i = 0; i < 4; ++i)
            fonts.push_back(std::make_unique<EngineFont>(test::kLiberationSansFile, 20 + i));
        for (int i = 0; i < 3; ++i) {
            ctx->pageCount = c.pages[i];
            std::vector<WORD> glyphs;
            for (int k = 0; k < c.glyphs[i]; ++k) glyphs.push_back(WORD(36 + k));
            ASSERT_TRUE(test::DownloadGlyphs(ctx.get(), fonts[i]->get(), kTextModeBitmap, glyphs));
        }
        ctx.Take();
        const std::string victim = NameOf(fonts[c.victim]->get());
        ctx->pageCount = 3;
        ASSERT_TRUE(test::DownloadGlyphs(ctx.get(), fonts[3]->get(), kTextModeBitmap, {36}));
        const Bytes b = ctx.Take();
        EXPECT_EQ(test::Count(b, {0x55}), 1u);
        EXPECT_TRUE(test::Contains(b, test::RemoveFontBytes(victim)));
        EXPECT_EQ(Record(fonts[c.victim]->get())->owner, nullptr);
        EXPECT_EQ(ctx.Cached(), 3);
        // The evicted font comes back under a new name with its glyph again.
        ASSERT_TRUE(test::DownloadGlyphs(ctx.get(), fonts[c.victim]->get(), kTextModeBitmap, {36}));
        const Bytes again = ctx.Take();
        EXPECT_EQ(HeaderCount(again), 1u);
        EXPECT_NE(NameOf(fonts[c.victim]->get()), victim);
        EXPECT_EQ(test::Count(again, {0x53, 0xFA}), 1u);
    }
}

TEST_F(FontDownload, PageEndRelease) {
    // One font per row, last used on `used` with so many glyphs or bytes;
    // whether it is still cached after the page end of page `page`.
    struct Case {
        const char* label;
        DWORD flags;
        WORD mode;
        DWORD page, used, glyphs, bytes;
        bool bitmapStep;  // the step before the page-end command
        bool stays;
    } cases[] = {
        {"second page: nothing ages", 0, kTextModeOutline, 2, 0, 0, 0, false, true},
        {"used on the page before", 0, kTextModeOutline, 3, 2, 0, 0, false, true},
        {"used two pages back", 0, kTextModeOutline, 3, 1, 0, 0, false, false},
        {"255 glyphs", 0, kTextModeOutline, 3, 3, 255, 0, false, true},
        {"256 glyphs", 0, kTextModeOutline, 3, 3, 256, 0, false, false},
        {"153,599 bytes", 0, kTextModeOutline, 3, 3, 1, 153599, false, true},
        {"153,600 bytes", 0, kTextModeOutline, 3, 3, 1, 153600, false, false},
        {"bitmap, big cache", kFontBigCache, kTextModeBitmap, 1, 1, 1, 0, true, false},
        {"outline, big cache", kFontBigCache, kTextModeOutline, 1, 1, 1, 0, true, true},
        {"bitmap, small cache", 0, kTextModeBitmap, 1, 1, 1, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FontContext ctx(c.flags);
        EngineFont font(test::kLiberationSansFile, 40);
        ctx->pageCount = c.used;
        ASSERT_TRUE(test::DownloadGlyphs(ctx.get(), font.get(), c.mode, {36}));
        FontDownloadRecord* rec = Record(font.get());
        if (c.glyphs) rec->glyphsDownloaded = c.glyphs;
        if (c.bytes) rec->bytesDownloaded = c.bytes;
        const std::string name = NameOf(font.get());
        ctx.Take();
        ctx->pageCount = c.page;
        if (c.bitmapStep) {
            RemoveBitmapFontDownloads(ctx.get());
        } else {
            RemoveAgedFontDownloads(ctx.get());
        }
        const Bytes b = ctx.Take();
        EXPECT_EQ(ctx.Cached(), c.stays ? 1 : 0);
        EXPECT_EQ(b.empty(), c.stays);
        if (!c.stays) {
            EXPECT_EQ(test::Hex(b), test::Hex(test::RemoveFontBytes(name)));
            EXPECT_EQ(rec->owner, nullptr);
        }
    }
}

TEST_F(FontDownload, BitmapFontRefreshAfter1024Characters) {
    struct Case {
        const char* label;
        DWORD flags;
        size_t run;
        bool refresh;
    } cases[] = {
        {"1,000 + 25", kFontBigCache, 25, true},
        {"1,000 + 24", kFontBigCache, 24, false},
        {"small cache: no refresh", 0, 25, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FontContext ctx(c.flags);
        EngineFont font(test::kLiberationSansFile, 40);
        ASSERT_TRUE(test::DownloadGlyphs(ctx.get(), font.get(), kTextModeBitmap, {36}));
        Record(font.get())->glyphsDownloaded = 1000;
        const std::string name = NameOf(font.get());
        ctx.Take();
        std::vector<WORD> glyphs(c.run, 36);
        ASSERT_TRUE(test::DownloadGlyphs(ctx.get(), font.get(), kTextModeBitmap, glyphs));
        const Bytes b = ctx.Take();
        EXPECT_EQ(test::Contains(b, test::RemoveFontBytes(name)), c.refresh);
        EXPECT_EQ(HeaderCount(b), c.refresh ? 1u : 0u);
        EXPECT_EQ(ctx.Cached(), 1);
    }
}

// The refreshed record is freed; when the new font then cannot be made, the
// font object no longer points at it (AddressSanitizer watches the destroy).
TEST_F(FontDownload, FailureAfterRefreshLeavesNoDanglingConsumer) {
    FontContext ctx(kFontBigCache);
    EngineFont font(test::kLiberationSansFile, 40);
    ASSERT_TRUE(test::DownloadGlyphs(ctx.get(), font.get(), kTextModeBitmap, {36}));
    Record(font.get())->glyphsDownloaded = 1020;
    TextRunState run = test::RunFor(font.get(), kTextModeBitmap);
    winplat::test::FailAllocations(0);
    EXPECT_FALSE(DownloadFontHeader(ctx.get(), font.get(), &run, 10));
    winplat::test::ResetFaults();
    EXPECT_EQ(font.get()->pvConsumer, nullptr);
    EXPECT_EQ(ctx.Cached(), 0);
    font.Destroy();
}

TEST_F(FontDownload, DestroyFont) {
    FontContext ctx(0);
    EngineFont a(test::kLiberationSansFile, 30), b(test::kLiberationSansFile, 40);
    b.get()->iTTUniq = a.get()->iTTUniq;
    ASSERT_TRUE(test::DownloadGlyphs(ctx.get(), a.get(), kTextModeOutline, {36}));
    ASSERT_TRUE(test::DownloadGlyphs(ctx.get(), b.get(), kTextModeOutline, {36}));
    const std::string name = NameOf(a.get());
    ctx.Take();
    a.Destroy();
    EXPECT_TRUE(ctx.Take().empty()) << "another size is alive";
    EXPECT_EQ(ctx.Cached(), 1);
    b.Destroy();
    EXPECT_EQ(test::Hex(ctx.Take()), test::Hex(test::RemoveFontBytes(name)));
    EXPECT_EQ(ctx.Cached(), 0);

    // A consumer pointer that is not a download record is left alone.
    FONTOBJ foreign{};
    int stranger = 42;
    foreign.pvConsumer = &stranger;
    DrvDestroyFont(&foreign);
    EXPECT_EQ(foreign.pvConsumer, &stranger);
    DrvDestroyFont(nullptr);
}

// A context reset hands the fonts in the printer to the new context, slot
// for slot; the old context's release then frees none of them. A slot the
// smaller new table lacks stays behind and forgets the printer.
TEST_F(FontDownload, ResetCarriesTheFontCache) {
    struct Case {
        const char* label;
        DWORD oldFlags, newFlags;
        DWORD secondSlot;  // where the old context keeps the second font
        bool badNew;
    } cases[] = {
        {"same table", 0, 0, 2, false},
        {"a slot past the new table stays behind", kFontBigCache, 0, 7, false},
        {"a bad new context takes nothing", 0, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EngineFont a(test::kLiberationSansFile, 30), b(test::kDejaVuSerifFile, 30);
        auto from = std::make_unique<FontContext>(c.oldFlags);
        FontContext to(c.newFlags);
        ASSERT_TRUE(test::DownloadGlyphs(from->get(), a.get(), kTextModeOutline, {36}));
        ASSERT_TRUE(test::DownloadGlyphs(from->get(), b.get(), kTextModeBitmap, {36}));
        void** old = from->get()->fontCache;
        ASSERT_EQ(old[0], Record(a.get()));
        ASSERT_EQ(old[1], Record(b.get()));
        std::swap(old[1], old[c.secondSlot]);
        from->get()->nextFontId = 17;
        const std::string nameA = NameOf(a.get());
        PdevContext bad{};
        const BOOL moved = DrvResetPDEV(reinterpret_cast<DHPDEV>(from->get()),
                                        reinterpret_cast<DHPDEV>(c.badNew ? &bad : to.get()));
        EXPECT_EQ(moved, c.badNew ? FALSE : TRUE);
        if (c.badNew) {
            EXPECT_EQ(to.Cached(), 0);
            EXPECT_EQ(from->Cached(), 2);
            continue;  // the old context forgets its fonts when it goes
        }
        const bool stays = c.secondSlot >= to->fontCacheSize;
        EXPECT_EQ(to->nextFontId, 17);
        EXPECT_EQ(to->fontCache[0], Record(a.get()));
        EXPECT_EQ(old[0], nullptr);
        EXPECT_EQ(Record(a.get())->owner, to.get());
        if (!stays) {
            EXPECT_EQ(to->fontCache[c.secondSlot], Record(b.get()));
            EXPECT_EQ(old[c.secondSlot], nullptr);
        }
        EXPECT_EQ(to.Cached(), stays ? 1 : 2);
        // The old context goes; the records it handed over live on.
        from.reset();
        ASSERT_NE(Record(a.get()), nullptr);
        EXPECT_EQ(Record(a.get())->owner, to.get());
        EXPECT_EQ(Record(b.get())->owner, stays ? nullptr : to.get());
        to.Take();
        a.Destroy();
        EXPECT_EQ(test::Hex(to.Take()), test::Hex(test::RemoveFontBytes(nameA)));
        b.Destroy();
        EXPECT_EQ(to.Cached(), 0);
    }
}

TEST_F(FontDownload, DocumentEndRemovesEveryFont) {
    FontContext ctx(0);
    EngineFont a(test::kLiberationSansFile, 30), b(test::kDejaVuSerifFile, 30);
    ASSERT_TRUE(test::DownloadGlyphs(ctx.get(), a.get(), kTextModeOutline, {36}));
    ASSERT_TRUE(test::DownloadGlyphs(ctx.get(), b.get(), kTextModeBitmap, {36}));
    Bytes want = test::RemoveFontBytes(NameOf(a.get()));
    const Bytes second = test::RemoveFontBytes(NameOf(b.get()));
    want.insert(want.end(), second.begin(), second.end());
    ctx.Take();
    RemoveAllFontDownloads(ctx.get());
    EXPECT_EQ(test::Hex(ctx.Take()), test::Hex(want));
    EXPECT_EQ(ctx.Cached(), 0);
    EXPECT_EQ(Record(a.get())->owner, nullptr);
    // The fonts go later without a printer to tell.
    a.Destroy();
    b.Destroy();
    EXPECT_TRUE(ctx.Take().empty());
}

// A long job whose fonts leave the printer every page or two: LeakSanitizer
// sees every replaced record freed.
TEST_F(FontDownload, HundredPagesLeaveNothingBehind) {
    for (WORD mode : {kTextModeBitmap, kTextModeOutline}) {
        SCOPED_TRACE(mode);
        FontContext ctx(kFontBigCache);
        EngineFont a(test::kLiberationSansFile, 30), b(test::kLiberationSansFile, 36);
        for (DWORD page = 1; page <= 100; ++page) {
            ctx->pageCount = page;
            ASSERT_TRUE(test::DownloadGlyphs(ctx.get(), a.get(), mode, {36, 37}));
            if (page % 3 == 0) {
                ASSERT_TRUE(test::DownloadGlyphs(ctx.get(), b.get(), mode, {38}));
            }
            RemoveBitmapFontDownloads(ctx.get());
            RemoveAgedFontDownloads(ctx.get());
            ctx.Take();
        }
        EXPECT_LE(ctx.Cached(), 2);
    }
}

// Damaged font files: every download either works or fails, reading nothing
// outside the file (AddressSanitizer watches).
TEST_F(FontDownload, DamagedFontsFailCleanly) {
    size_t opened = 0;
    for (const auto& e : std::filesystem::directory_iterator(test::kFontFixtures + "hostile")) {
        SCOPED_TRACE(e.path().filename().string());
        for (DWORD flags : {0u, DWORD(kFontMetricsInChars | kFontBigCache)}) {
            FontContext ctx(flags);
            EngineFont font(e.path().string(), 30);
            if (!font.get()) continue;
            ++opened;
            const ULONG n = std::min<ULONG>(FONTOBJ_cGetAllGlyphHandles(font.get(), nullptr), 64);
            std::vector<WORD> glyphs;
            for (ULONG g = 0; g < n; ++g) glyphs.push_back(WORD(g));
            for (WORD mode : {kTextModeOutline, kTextModeBitmap}) {
                for (WORD g : glyphs) test::DownloadGlyphs(ctx.get(), font.get(), mode, {g});
                EXPECT_EQ(ctx->pdlTextFlags & kPdlCharOpen, 0u);
            }
            EXPECT_TRUE(test::ValidBody(ctx.Body(), false));
        }
    }
    EXPECT_GT(opened, 0u);
}

}  // namespace
}  // namespace pclscript
