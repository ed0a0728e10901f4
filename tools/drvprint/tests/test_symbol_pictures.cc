// Text in the Symbol font as the printer prints it: a page of our own whose
// runs are set in "Symbol" (Greek letters, mathematical signs and the bullet
// 0xB7 that word processors put before list items) is printed by drvprint on
// LX4535 in raster and in vector mode and read back (drvinspect --png,
// pxlrender). Each character is written in both forms documents write it
// in: at its code 0x20-0xFF, and at the private-use code U+F020-U+F0FF that
// word processors give a symbol font's characters. Each run spaces its glyphs
// into cells of their own; each cell's ink is compared with the character
// drawn by FreeType straight from the symbol face of the test fonts, found by
// its glyph name rather than through a character map: the two inks' boxes of
// the same size within 2 pixels and, corners aligned, recall and precision of
// ink within 2 pixels each at least 0.97. The Latin letters of a text face at
// the same codes score far below. A run at the font's own advances prints
// the same in both forms. With the printer's own fonts, a run in the
// private-use codes reaches the printer's symbol font as the plain codes do.
// Not built under the sanitizers, as the other picture tests are not.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "drvinspect/stream_parser.h"
#include "testing/ink_compare.h"
#include "testing/recording.h"
#include "testing/printable_area.h"
#include "testing/run_tool.h"
#include "testing/scratch.h"
#include "tools/drvprint/drvprint.h"
#include "winplat/testing.h"

namespace {

namespace fs = std::filesystem;
using tooltest::Image;
using tooltest::Mask;
using tooltest::RunTool;

const std::string kSymbolFace = std::string(DRV_BINARY_DIR) + "/test-fonts/StandardSymbolsPS.otf";

// The page in its own units of 1/300 inch: a run a row, a glyph every kPitch
// units from kLeft, each an em of kEm units.
constexpr int kDpi = 300;
constexpr int kEm = 150;
constexpr int kPitch = 225;
constexpr int kLeft = 60;
constexpr int kPageW = 1800, kPageH = 2000;

struct Glyph {
    char16_t code;
    const char* name;  // its glyph name in the symbol face
};

struct Row {
    const char* label;
    BYTE charset;  // the run's LOGFONT character set
    int baseline;
    std::vector<Glyph> glyphs;
    // Written at U+F000 + code, as word processors write symbol text.
    bool privateUse = false;
    // At the font's own advances, not in cells.
    bool ownAdvances = false;
    // A row at its own advances that this one must print as, glyph for glyph
    // and place for place.
    const char* sameAs = nullptr;
};

const std::vector<Glyph> kGreek = {
    {u'W', "Omega"}, {u'a', "alpha"}, {u'b', "beta"}, {u'g', "gamma"}, {u'd', "delta"}};
const std::vector<Glyph> kSigns = {{0xB7, "bullet"},    {0xA5, "infinity"},    {0xB1, "plusminus"},
                                   {0xE5, "summation"}, {0xB6, "partialdiff"}, {0xB9, "notequal"},
                                   {0xF2, "integral"}};
const std::vector<Glyph> kList = {{0xB7, "bullet"}, {u'a', "alpha"},   {0xB3, "greaterequal"},
                                  {u'W', "Omega"},  {0xD6, "radical"}, {0xA5, "infinity"}};

// As word processors write them (the symbol character set), and by the
// face name alone; in both forms of the codes.
const Row kRows[] = {
    {"Greek, symbol charset", SYMBOL_CHARSET, 230, kGreek},
    {"signs and the bullet, default charset", DEFAULT_CHARSET, 560, kSigns},
    {"Greek in private-use codes, symbol charset", SYMBOL_CHARSET, 890, kGreek, true},
    {"signs and the bullet in private-use codes, default charset", DEFAULT_CHARSET, 1220, kSigns,
     true},
    {"symbols at their own advances", SYMBOL_CHARSET, 1550, kList, false, true},
    {"symbols at their own advances, private-use codes", SYMBOL_CHARSET, 1880, kList, true, true,
     "symbols at their own advances"},
};

std::u16string RowText(const Row& row) {
    std::u16string text;
    for (const Glyph& g : row.glyphs)
        text.push_back(row.privateUse ? char16_t(0xF000 + g.code) : g.code);
    return text;
}

// The page as a metafile written by our GDI: each row one ExtTextOutW run in
// "Symbol", its advances the cell pitch, or the font's own.
std::vector<uint8_t> SymbolPage() {
    const RECT frame{0, 0, kPageW * 2540 / kDpi, kPageH * 2540 / kDpi};
    HDC rec = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    EXPECT_NE(rec, nullptr);
    if (!rec) return {};
    SetMapMode(rec, MM_ANISOTROPIC);
    SetWindowExtEx(rec, kPageW, kPageH, nullptr);
    SetViewportExtEx(
        rec, MulDiv(frame.right, GetDeviceCaps(rec, HORZRES), GetDeviceCaps(rec, HORZSIZE) * 100),
        MulDiv(frame.bottom, GetDeviceCaps(rec, VERTRES), GetDeviceCaps(rec, VERTSIZE) * 100),
        nullptr);
    SetBkMode(rec, TRANSPARENT);
    SetTextAlign(rec, TA_BASELINE | TA_LEFT);
    for (const Row& row : kRows) {
        LOGFONTW lf{};
        lf.lfHeight = -kEm;
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = row.charset;
        lf.lfPitchAndFamily = VARIABLE_PITCH | FF_ROMAN;
        const std::u16string face = u"Symbol";
        std::copy(face.begin(), face.end(), lf.lfFaceName);
        HFONT font = CreateFontIndirectW(&lf);
        HGDIOBJ old = SelectObject(rec, font);
        const std::u16string text = RowText(row);
        const std::vector<INT> dx(text.size(), kPitch);
        EXPECT_TRUE(ExtTextOutW(
            rec, kLeft, row.baseline, 0, nullptr, reinterpret_cast<LPCWSTR>(text.c_str()),
            static_cast<UINT>(text.size()), row.ownAdvances ? nullptr : dx.data()));
        SelectObject(rec, old);
        DeleteObject(font);
    }
    return tooltest::EndRecording(rec);
}

// The mask cut to its ink's box; empty without ink.
Mask Cropped(const Mask& m) {
    int l = m.w, t = m.h, r = -1, b = -1;
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            if (m.at(x, y)) {
                l = std::min(l, x);
                t = std::min(t, y);
                r = std::max(r, x);
                b = std::max(b, y);
            }
    Mask out{std::max(0, r - l + 1), std::max(0, b - t + 1), {}};
    out.ink.resize(size_t(out.w) * out.h);
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) out.ink[size_t(y) * out.w + x] = m.at(l + x, t + y);
    return out;
}

// The mask on a blank of w x h, its corner at (2, 2).
Mask Padded(const Mask& m, int w, int h) {
    Mask out{w, h, std::vector<unsigned char>(size_t(w) * h)};
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) out.ink[size_t(y + 2) * w + x + 2] = m.at(x, y);
    return out;
}

// A glyph of the symbol face by name, drawn as the engine draws glyphs
// (hinted for a monochrome target) at an em of `emPx` pixels, cut to its ink.
Mask FaceGlyph(FT_Face face, const char* name, int emPx) {
    const FT_UInt gi = FT_Get_Name_Index(face, const_cast<FT_String*>(name));
    EXPECT_NE(gi, 0u) << name;
    if (!gi || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(emPx)) ||
        FT_Load_Glyph(face, gi, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO))
        return {};
    const FT_Bitmap& b = face->glyph->bitmap;
    Mask m{static_cast<int>(b.width), static_cast<int>(b.rows), {}};
    m.ink.resize(size_t(m.w) * m.h);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            m.ink[size_t(y) * m.w + x] = (b.buffer[y * b.pitch + x / 8] >> (7 - x % 8)) & 1;
    return Cropped(m);
}

struct Printed {
    Image side;
    RECT place{};  // the page's frame on the side, in pixels
};

Printed PrintPage(const fs::path& dir, const fs::path& page, const char* mode) {
    drvprint::PrintableArea area;
    std::string why;
    EXPECT_TRUE(tooltest::MeasureInSandbox("LX4535", kDpi, "A4", DMORIENT_PORTRAIT, &area, &why))
        << why;
    const fs::path stream = dir / (std::string(mode) + ".prn"), sides = dir / mode;
    fs::create_directories(sides);
    const tooltest::Run printed = RunTool(
        DRVPRINT_EXE, {"--model", "LX4535", "--mode", mode, "--resolution", std::to_string(kDpi),
                       "--paper", "A4", "-o", stream.string(), page.string()});
    EXPECT_EQ(printed.code, 0) << printed.err;
    const tooltest::Run read =
        std::string(mode) == "raster"
            ? RunTool(DRVINSPECT_EXE, {"--png", sides.string(), stream.string()})
            : RunTool(PXLRENDER_EXE,
                      {"--page", std::to_string(area.width) + "x" + std::to_string(area.height),
                       stream.string(), sides.string()});
    EXPECT_EQ(read.code, 0) << read.out << read.err;
    Printed p;
    EXPECT_TRUE(tooltest::ReadPng((sides / "page-001.png").string(), &p.side));
    const RECTL frame{0, 0, kPageW * 2540 / kDpi, kPageH * 2540 / kDpi};
    p.place = drvprint::PagePlace(frame, area.dpiX, area.dpiY, area.offsetX, area.offsetY);
    return p;
}

TEST(DrvPrintSymbol, SymbolRunsPrintTheSymbolFacesGlyphsInBothModes) {
    if (!tooltest::DriverFolderHolds({"LX4535.SPC", "R4KTGC36.so", "QTZJBIG2.so"}))
        GTEST_SKIP() << "sample models or the driver not built";
    ASSERT_TRUE(fs::exists(kSymbolFace)) << kSymbolFace << " (scripts/install-deps installs it)";
    tooltest::Scratch s("drvprint-symbol");
    const fs::path page = s.dir / "symbol.emf";
    {
        const std::vector<uint8_t> bytes = SymbolPage();
        ASSERT_FALSE(bytes.empty());
        std::ofstream(page, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    ASSERT_EQ(FT_New_Face(lib, kSymbolFace.c_str(), 0, &face), 0);
    for (const char* mode : {"raster", "vector"}) {
        SCOPED_TRACE(mode);
        const Printed p = PrintPage(s.dir, page, mode);
        ASSERT_GT(p.side.w, 0);
        // Page units to side pixels.
        const double k = double(p.place.right - p.place.left) / kPageW;
        const int emPx = static_cast<int>(std::lround(kEm * k));
        // A row's band: from a quarter of the pitch before its origin to the
        // page's right edge, from 1.1 em above its baseline to 0.4 em below.
        auto band = [&](const Row& row) {
            const double x = kLeft - kPitch * 0.25, y = row.baseline - 1.1 * kEm;
            return tooltest::InkOf(p.side, p.place.left + static_cast<int>(std::lround(x * k)),
                                   p.place.top + static_cast<int>(std::lround(y * k)),
                                   static_cast<int>(std::lround((kPageW - x) * k)),
                                   static_cast<int>(std::lround(1.5 * kEm * k)));
        };
        for (const Row& row : kRows) {
            if (row.ownAdvances) {
                SCOPED_TRACE(row.label);
                const Mask printed = band(row);
                EXPECT_GT(std::count(printed.ink.begin(), printed.ink.end(), 1), 50 * 50);
                if (!row.sameAs) continue;
                const Row* as = std::find_if(std::begin(kRows), std::end(kRows), [&](const Row& r) {
                    return std::string(r.label) == row.sameAs;
                });
                ASSERT_NE(as, std::end(kRows));
                const tooltest::InkScore score = tooltest::InkWithin(printed, band(*as));
                std::printf("%s %s: recall %.3f precision %.3f\n", mode, row.label, score.recall,
                            score.precision);
                EXPECT_GE(score.recall, 0.97);
                EXPECT_GE(score.precision, 0.97);
                continue;
            }
            for (size_t i = 0; i < row.glyphs.size(); ++i) {
                const Glyph& g = row.glyphs[i];
                SCOPED_TRACE(std::string(row.label) + ": " + g.name);
                // The glyph's cell: from a quarter of the pitch before its
                // origin, from 1.1 em above its baseline to 0.4 em below.
                const double x = kLeft + kPitch * (double(i) - 0.25);
                const double y = row.baseline - 1.1 * kEm;
                const Mask printed = Cropped(
                    tooltest::InkOf(p.side, p.place.left + static_cast<int>(std::lround(x * k)),
                                    p.place.top + static_cast<int>(std::lround(y * k)),
                                    static_cast<int>(std::lround(kPitch * k)),
                                    static_cast<int>(std::lround(1.5 * kEm * k))));
                const Mask expected = FaceGlyph(face, g.name, emPx);
                ASSERT_GT(expected.w, 0);
                EXPECT_NEAR(printed.w, expected.w, 2);
                EXPECT_NEAR(printed.h, expected.h, 2);
                const int w = std::max(printed.w, expected.w) + 4;
                const int h = std::max(printed.h, expected.h) + 4;
                const tooltest::InkScore score =
                    tooltest::InkWithin(Padded(printed, w, h), Padded(expected, w, h));
                std::printf("%s %s%s: %dx%d against %dx%d, recall %.3f precision %.3f\n", mode,
                            g.name, row.privateUse ? " (private-use code)" : "", printed.w,
                            printed.h, expected.w, expected.h, score.recall, score.precision);
                EXPECT_GE(score.recall, 0.97);
                EXPECT_GE(score.precision, 0.97);
            }
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

// A page of two runs in "Symbol" at the symbol character set, the same
// letters at their codes and at their private-use codes.
std::vector<uint8_t> TwoFormsPage(const std::u16string& plain) {
    const RECT frame{0, 0, kPageW * 2540 / kDpi, 1000 * 2540 / kDpi};
    HDC rec = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    EXPECT_NE(rec, nullptr);
    if (!rec) return {};
    SetMapMode(rec, MM_ANISOTROPIC);
    SetWindowExtEx(rec, kPageW, 1000, nullptr);
    SetViewportExtEx(
        rec, MulDiv(frame.right, GetDeviceCaps(rec, HORZRES), GetDeviceCaps(rec, HORZSIZE) * 100),
        MulDiv(frame.bottom, GetDeviceCaps(rec, VERTRES), GetDeviceCaps(rec, VERTSIZE) * 100),
        nullptr);
    SetBkMode(rec, TRANSPARENT);
    LOGFONTW lf{};
    lf.lfHeight = -kEm;
    lf.lfCharSet = SYMBOL_CHARSET;
    const std::u16string face = u"Symbol";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(rec, font);
    std::u16string pua;
    for (char16_t c : plain) pua.push_back(char16_t(0xF000 + c));
    int y = 300;
    for (const std::u16string& text : {plain, pua}) {
        EXPECT_TRUE(TextOutW(rec, kLeft, y, reinterpret_cast<LPCWSTR>(text.c_str()),
                             static_cast<int>(text.size())));
        y += 400;
    }
    SelectObject(rec, old);
    DeleteObject(font);
    return tooltest::EndRecording(rec);
}

// A font-map file as the driver reads it: a 20-byte header, then one
// 192-byte record per entry, the face name and the printer font it stands
// for in the first two 64-byte fields.
std::string FontMap(const std::string& face, const std::string& printerFont) {
    std::string bytes(20 + 192, '\0');
    const uint32_t header[5] = {0x4D46, 0, 1, 1, 0};
    std::memcpy(bytes.data(), header, sizeof(header));
    std::memcpy(bytes.data() + 20, face.data(), std::min<size_t>(63, face.size()));
    std::memcpy(bytes.data() + 20 + 64, printerFont.data(),
                std::min<size_t>(63, printerFont.size()));
    return bytes;
}

// Each text operator of a stream with the codes of its TextData and the
// printer font selected last before it.
struct SentText {
    std::string font;
    std::vector<unsigned> codes;
};

std::vector<SentText> SentTexts(const drvinspect::ParseResult& parsed) {
    std::vector<SentText> out;
    std::string font;
    for (const drvinspect::Item& it : parsed.items) {
        if (it.kind != drvinspect::ItemKind::kPclXl) continue;
        if (it.name == "SetFont") {
            if (const drvinspect::Field* f = it.Find("FontName")) font = f->text;
            continue;
        }
        if (it.name != "Text") continue;
        SentText t{font, {}};
        if (const drvinspect::Field* f = it.Find("TextData")) {
            if (f->isText) {
                for (unsigned char c : f->text) t.codes.push_back(c);
            } else {
                // "(a,b,...)"
                unsigned v = 0;
                bool digits = false;
                for (char c : f->text) {
                    if (c >= '0' && c <= '9') {
                        v = v * 10 + unsigned(c - '0');
                        digits = true;
                    } else if (digits) {
                        t.codes.push_back(v);
                        v = 0;
                        digits = false;
                    }
                }
            }
        }
        out.push_back(t);
    }
    return out;
}

// With the printer's own fonts, the symbol face's text is printed with the
// printer's Symbol font the job's font map names for it, and a run written
// in the private-use codes reaches that font as the same codes as the run
// written at the plain codes: U+F041 goes as 0x41.
TEST(DrvPrintSymbol, PrivateUseRunsReachThePrintersSymbolFontAsThePlainCodes) {
    if (!tooltest::DriverFolderHolds({"LX4535.SPC", "R4KTGC36.so"}))
        GTEST_SKIP() << "sample models or the driver not built";
    tooltest::Scratch s("drvprint-symbol-resident");
    const fs::path page = s.dir / "forms.emf", map = s.dir / "map.dat", out = s.dir / "out.prn";
    const std::u16string plain = u"ABab\u00B7";
    {
        const std::vector<uint8_t> bytes = TwoFormsPage(plain);
        ASSERT_FALSE(bytes.empty());
        std::ofstream(page, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        const std::string m = FontMap("Standard Symbols PS", "Symbol");
        std::ofstream(map, std::ios::binary)
            .write(m.data(), static_cast<std::streamsize>(m.size()));
    }
    const tooltest::Run printed =
        RunTool(DRVPRINT_EXE, {"--model", "LX4535", "--mode", "vector", "--device-fonts", "on",
                               "--font-map", map.string(), "-o", out.string(), page.string()});
    ASSERT_EQ(printed.code, 0) << printed.err;
    std::ifstream in(out, std::ios::binary);
    const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
    const drvinspect::ParseResult parsed =
        drvinspect::ParseStream(drv::ByteSpan(stream.data(), stream.size()));
    ASSERT_TRUE(parsed.ok) << "offset " << parsed.errorOffset << ": " << parsed.error;
    const std::vector<SentText> texts = SentTexts(parsed);
    ASSERT_EQ(texts.size(), 2u);
    const std::vector<unsigned> codes(plain.begin(), plain.end());
    for (const SentText& t : texts) {
        SCOPED_TRACE(&t == &texts[0] ? "plain codes" : "private-use codes");
        EXPECT_EQ(t.font.rfind("Symbol", 0), 0u) << t.font;
        EXPECT_EQ(t.codes, codes);
    }
}

}  // namespace
