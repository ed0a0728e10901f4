// The face a LOGFONT draws with, over the pinned test fonts (Debian's DejaVu
// and Liberation files and the URW symbol face, the build's test-fonts
// folder): names as applications and PDF imports write them, aliases, pitch
// and symbol fallbacks, styles of a family that FreeType names alike
// (ExtraLight, Condensed), memory fonts, and the fonts.folder setting itself.
// Then the families and faces that enumeration lists, over a pinned catalogue
// of renamed cuts (fixtures/fonts/, made by make_font_fixtures.py) and over
// the test fonts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <iterator>
#include <string>
#include <vector>

#include "gdi_util.h"
#include "winplat/testing.h"
#include "winplat/winddi.h"

namespace fs = std::filesystem;

namespace {

const std::string kTestFonts = std::string(DRV_BINARY_DIR) + "/test-fonts";

LOGFONTW Font(const std::u16string& face, LONG weight = FW_NORMAL, BYTE italic = 0,
              BYTE pitchAndFamily = 0, BYTE charset = ANSI_CHARSET) {
    LOGFONTW lf{};
    lf.lfHeight = -20;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfCharSet = charset;
    lf.lfPitchAndFamily = pitchAndFamily;
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    return lf;
}

struct Chosen {
    bool ok = false;
    std::string file;  // name only
    std::string path;
    ULONG sims = 0;
};

Chosen Choose(const LOGFONTW& lf) {
    Chosen c;
    long index = -1;
    c.ok = winplat::gdi::test::ChosenFace(lf, &c.path, &index, &c.sims);
    c.file = fs::path(c.path).filename().string();
    return c;
}

std::vector<char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
}

class GdiFonts : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kTestFonts + "/DejaVuSans.ttf")) << kTestFonts;
        ASSERT_TRUE(winplat::test::ApplySettings("fonts.folder = " + kTestFonts));
    }
    void TearDown() override { winplat::test::ApplySettings("fonts.folder = " + kTestFonts); }
};

TEST_F(GdiFonts, LogFontsChooseTheirFiles) {
    const BYTE roman = FF_ROMAN, mono = FIXED_PITCH | FF_MODERN;
    struct Case {
        const char* label;
        LOGFONTW lf;
        const char* file;
        ULONG sims;
    };
    const Case cases[] = {
        // A family whose ExtraLight and Condensed files FreeType names alike.
        {"regular", Font(u"DejaVu Sans"), "DejaVuSans.ttf", 0},
        {"weight left to the font", Font(u"DejaVu Sans", FW_DONTCARE), "DejaVuSans.ttf", 0},
        {"bold", Font(u"DejaVu Sans", FW_BOLD), "DejaVuSans-Bold.ttf", 0},
        {"semibold is bold", Font(u"DejaVu Sans", FW_SEMIBOLD), "DejaVuSans-Bold.ttf", 0},
        {"italic is the oblique", Font(u"DejaVu Sans", FW_NORMAL, 1), "DejaVuSans-Oblique.ttf", 0},
        {"bold italic", Font(u"DejaVu Sans", FW_BOLD, 1), "DejaVuSans-BoldOblique.ttf", 0},
        {"light asks for the light face", Font(u"DejaVu Sans", FW_THIN),
         "DejaVuSans-ExtraLight.ttf", 0},
        {"serif regular", Font(u"DejaVu Serif"), "DejaVuSerif.ttf", 0},
        {"serif italic", Font(u"DejaVu Serif", FW_NORMAL, 1), "DejaVuSerif-Italic.ttf", 0},
        {"condensed by name", Font(u"DejaVu Sans Condensed"), "DejaVuSansCondensed.ttf", 0},
        {"mono by name", Font(u"DejaVu Sans Mono"), "DejaVuSansMono.ttf", 0},
        // Names compare without spaces and case, as PDF imports write them.
        {"no spaces", Font(u"DejaVuSans"), "DejaVuSans.ttf", 0},
        {"lower case", Font(u"dejavu sans"), "DejaVuSans.ttf", 0},
        {"upper case, no spaces, bold", Font(u"DEJAVUSANS", FW_BOLD), "DejaVuSans-Bold.ttf", 0},
        {"LiberationSerif", Font(u"LiberationSerif"), "LiberationSerif-Regular.ttf", 0},
        {"LiberationSans bold", Font(u"LiberationSans", FW_BOLD), "LiberationSans-Bold.ttf", 0},
        {"LiberationMono, variable pitch", Font(u"LiberationMono", FW_NORMAL, 0, VARIABLE_PITCH),
         "LiberationMono-Regular.ttf", 0},
        {"DejaVuSerif", Font(u"DejaVuSerif"), "DejaVuSerif.ttf", 0},
        // The common Windows faces and their metric-compatible stand-ins.
        {"Arial", Font(u"Arial"), "LiberationSans-Regular.ttf", 0},
        {"Arial bold italic", Font(u"Arial", FW_BOLD, 1), "LiberationSans-BoldItalic.ttf", 0},
        {"Helvetica", Font(u"Helvetica"), "LiberationSans-Regular.ttf", 0},
        {"Times New Roman", Font(u"Times New Roman"), "LiberationSerif-Regular.ttf", 0},
        {"TimesNewRoman", Font(u"timesnewroman", FW_BOLD), "LiberationSerif-Bold.ttf", 0},
        {"Courier New", Font(u"Courier New", FW_NORMAL, 0, mono), "LiberationMono-Regular.ttf", 0},
        {"Arial Narrow", Font(u"Arial Narrow"), "LiberationSansNarrow-Regular.ttf", 0},
        // A face nobody has goes by its pitch and family.
        {"unknown roman", Font(u"Nonesuch Garamond", FW_NORMAL, 0, roman), "DejaVuSerif.ttf", 0},
        {"unknown modern fixed", Font(u"Nonesuch Typewriter", FW_NORMAL, 0, mono),
         "DejaVuSansMono.ttf", 0},
        {"unknown fixed pitch only", Font(u"Nonesuch", FW_BOLD, 0, FIXED_PITCH),
         "DejaVuSansMono-Bold.ttf", 0},
        {"unknown swiss", Font(u"Nonesuch", FW_NORMAL, 0, VARIABLE_PITCH | FF_SWISS),
         "DejaVuSans.ttf", 0},
        {"unknown, no bits", Font(u"Nonesuch"), "DejaVuSans.ttf", 0},
        {"unknown roman italic", Font(u"Nonesuch", FW_NORMAL, 1, roman), "DejaVuSerif-Italic.ttf",
         0},
        {"no name", Font(u""), "DejaVuSans.ttf", 0},
        {"stock dialog face", Font(u"MS Sans Serif"), "LiberationSans-Regular.ttf", 0},
        // Symbol's codes are its own characters, not Latin text: the face
        // that has them at those codes, asked for by name or by the symbol
        // character set, before any pitch or family fallback.
        {"Symbol", Font(u"Symbol"), "StandardSymbolsPS.otf", 0},
        {"Symbol, symbol charset", Font(u"Symbol", FW_NORMAL, 0, 0, SYMBOL_CHARSET),
         "StandardSymbolsPS.otf", 0},
        {"Symbol, default charset, no spaces, lower case",
         Font(u"symbol", FW_NORMAL, 0, VARIABLE_PITCH | FF_ROMAN, DEFAULT_CHARSET),
         "StandardSymbolsPS.otf", 0},
        {"Symbol bold italic", Font(u"Symbol", FW_BOLD, 1), "StandardSymbolsPS.otf",
         FO_SIM_BOLD | FO_SIM_ITALIC},
        {"unknown, symbol charset (after the same font in ANSI)",
         Font(u"Nonesuch", FW_NORMAL, 0, 0, SYMBOL_CHARSET), "StandardSymbolsPS.otf", 0},
        {"unknown fixed roman, symbol charset",
         Font(u"Nonesuch", FW_NORMAL, 0, FIXED_PITCH | FF_ROMAN, SYMBOL_CHARSET),
         "StandardSymbolsPS.otf", 0},
        {"no name, symbol charset", Font(u"", FW_NORMAL, 0, 0, SYMBOL_CHARSET),
         "StandardSymbolsPS.otf", 0},
        {"a face we have keeps its name under the symbol charset",
         Font(u"DejaVu Serif", FW_NORMAL, 0, 0, SYMBOL_CHARSET), "DejaVuSerif.ttf", 0},
        {"an alias keeps its face under the symbol charset",
         Font(u"Arial", FW_NORMAL, 0, 0, SYMBOL_CHARSET), "LiberationSans-Regular.ttf", 0},
        // A family without bold or italic faces is drawn with simulations.
        {"simulated bold", Font(u"DejaVu Math TeX Gyre", FW_BOLD), "DejaVuMathTeXGyre.ttf",
         FO_SIM_BOLD},
        {"simulated bold italic", Font(u"DejaVu Math TeX Gyre", FW_HEAVY, 1),
         "DejaVuMathTeXGyre.ttf", FO_SIM_BOLD | FO_SIM_ITALIC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Chosen got = Choose(c.lf);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.file, c.file);
        EXPECT_EQ(got.sims, c.sims);
        EXPECT_EQ(fs::path(got.path).parent_path(), fs::path(kTestFonts));
    }
}

TEST_F(GdiFonts, MemoryFontWinsOverItsInstalledNamesake) {
    std::vector<char> data = ReadFile(kTestFonts + "/DejaVuSans.ttf");
    ASSERT_FALSE(data.empty());
    DWORD n = 0;
    HANDLE h = AddFontMemResourceEx(data.data(), static_cast<DWORD>(data.size()), nullptr, &n);
    ASSERT_NE(h, nullptr);
    // The memory copy is a regular face: it draws the bold too, simulated,
    // and answers to the name without spaces.
    struct Case {
        const char* label;
        LOGFONTW lf;
        ULONG sims;
    };
    const Case cases[] = {
        {"regular", Font(u"DejaVu Sans"), 0},
        {"bold", Font(u"DejaVu Sans", FW_BOLD), FO_SIM_BOLD},
        {"no spaces", Font(u"dejavusans"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Chosen got = Choose(c.lf);
        ASSERT_TRUE(got.ok);
        EXPECT_NE(fs::path(got.path).parent_path(), fs::path(kTestFonts)) << got.path;
        EXPECT_EQ(got.sims, c.sims);
    }
    // Other families are untouched.
    EXPECT_EQ(Choose(Font(u"DejaVu Serif")).file, "DejaVuSerif.ttf");
    ASSERT_TRUE(RemoveFontMemResourceEx(h));
    Chosen after = Choose(Font(u"DejaVu Sans", FW_BOLD));
    EXPECT_EQ(after.file, "DejaVuSans-Bold.ttf");
    EXPECT_EQ(after.sims, 0u);
}

// The mappings of the process that name a file.
int MappingsOf(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    int n = 0;
    for (std::string line; std::getline(maps, line);) n += line.find(path) != std::string::npos;
    return n;
}

// A memory font measured and drawn, on the screen (hinted widths) and at a
// printer's resolution, leaves nothing of its file once it is removed: no
// face keeps it mapped, and its file is gone.
TEST_F(GdiFonts, ARemovedMemoryFontLeavesNothingOfItsFile) {
    std::vector<char> data = ReadFile(kTestFonts + "/DejaVuSans.ttf");
    ASSERT_FALSE(data.empty());
    for (int dpi : {96, 600}) {
        SCOPED_TRACE(dpi);
        DWORD n = 0;
        HANDLE h = AddFontMemResourceEx(data.data(), static_cast<DWORD>(data.size()), nullptr, &n);
        ASSERT_NE(h, nullptr);
        const std::string path = Choose(Font(u"DejaVu Sans")).path;
        ASSERT_NE(fs::path(path).parent_path(), fs::path(kTestFonts)) << path;
        {
            gditest::Canvas c(200, 40, dpi);
            const LOGFONTW lf = Font(u"DejaVu Sans");
            HFONT font = CreateFontIndirectW(&lf);
            HGDIOBJ old = SelectObject(c.dc, font);
            SIZE size{};
            EXPECT_TRUE(GetTextExtentPoint32W(c.dc, u"Wag", 3, &size));
            EXPECT_GT(size.cx, 0);
            INT widths[3] = {};
            EXPECT_TRUE(GetCharWidth32W(c.dc, 'a', 'c', widths));
            EXPECT_TRUE(TextOutW(c.dc, 2, 2, u"Wag", 3));
            SelectObject(c.dc, old);
            DeleteObject(font);
        }
        ASSERT_TRUE(RemoveFontMemResourceEx(h));
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(MappingsOf(path), 0);
    }
}

TEST_F(GdiFonts, TheFolderSettingIsTheCatalogue) {
    const fs::path dir = fs::temp_directory_path() / ("gdi-fonts-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "empty");
    fs::create_directories(dir / "one");
    fs::create_symlink(kTestFonts + "/LiberationMono-Regular.ttf",
                       dir / "one" / "LiberationMono-Regular.ttf");
    // The only face draws everything.
    ASSERT_TRUE(winplat::test::ApplySettings("fonts.folder = " + (dir / "one").string()));
    EXPECT_EQ(Choose(Font(u"DejaVu Sans")).file, "LiberationMono-Regular.ttf");
    // Without a face, text has nothing to draw with and says so.
    ASSERT_TRUE(winplat::test::ApplySettings("fonts.folder = " + (dir / "empty").string()));
    EXPECT_FALSE(Choose(Font(u"DejaVu Sans")).ok);
    {
        gditest::Canvas c(40, 20);
        SIZE s{};
        EXPECT_FALSE(GetTextExtentPoint32W(c.dc, u"a", 1, &s));
    }
    // A relative folder is refused and the setting stays.
    EXPECT_FALSE(winplat::test::ApplySettings("fonts.folder = relative/fonts"));
    EXPECT_FALSE(Choose(Font(u"DejaVu Sans")).ok);
    ASSERT_TRUE(winplat::test::ApplySettings("fonts.folder = " + kTestFonts));
    EXPECT_EQ(Choose(Font(u"DejaVu Sans")).file, "DejaVuSans.ttf");
    fs::remove_all(dir);
}

// A symbol face's characters measure and draw alike in both forms documents
// write them in, 0x20-0xFF and U+F020-U+F0FF: the face that stands in for
// Symbol (a Unicode map at 0x20-0xFF) and a face with a (3,0) symbol map at
// U+F020, on the screen (hinted widths) and at a printer's resolution.
TEST_F(GdiFonts, SymbolFacesMeasureAndDrawBothFormsOfTheirCodesAlike) {
    struct Case {
        const char* label;
        std::string folder;
        LOGFONTW lf;
        std::u16string plain;
        int dpi;
    };
    const std::string fixtures = std::string(DRV_SOURCE_DIR) + "/platform/gdi/tests/fixtures/fonts";
    const Case cases[] = {
        {"Symbol, screen", kTestFonts, Font(u"Symbol", FW_NORMAL, 0, 0, SYMBOL_CHARSET),
         u"\u00B7aW\u00E5", 96},
        {"Symbol, printer", kTestFonts, Font(u"Symbol"), u"\u00B7aW\u00E5", 600},
        {"(3,0) map, screen", fixtures, Font(u"Fixture Symbol"), u"AaB b", 96},
        {"(3,0) map, printer", fixtures, Font(u"Fixture Symbol"), u"AaB b", 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(winplat::test::ApplySettings("fonts.folder = " + c.folder));
        std::u16string pua;
        for (char16_t ch : c.plain) pua.push_back(static_cast<char16_t>(0xF000 + ch));
        const int n = static_cast<int>(c.plain.size());
        gditest::Canvas canvas(240, 100, c.dpi);
        LOGFONTW lf = c.lf;
        lf.lfHeight = -24;
        HFONT font = CreateFontIndirectW(&lf);
        HGDIOBJ old = SelectObject(canvas.dc, font);
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(testing::Message() << "U+" << std::hex << int(c.plain[i]));
            INT a = -1, b = -2;
            ASSERT_TRUE(GetCharWidth32W(canvas.dc, c.plain[i], c.plain[i], &a));
            ASSERT_TRUE(GetCharWidth32W(canvas.dc, pua[i], pua[i], &b));
            EXPECT_EQ(a, b);
            EXPECT_GT(a, 0);
        }
        SIZE a{}, b{};
        ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc, c.plain.c_str(), n, &a));
        ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc, pua.c_str(), n, &b));
        EXPECT_EQ(a.cx, b.cx);
        EXPECT_EQ(a.cy, b.cy);
        // Drawn in each form on one half of the canvas: the same pixels.
        SetBkMode(canvas.dc, TRANSPARENT);
        ASSERT_TRUE(TextOutW(canvas.dc, 4, 4, c.plain.c_str(), n));
        ASSERT_TRUE(TextOutW(canvas.dc, 4, 54, pua.c_str(), n));
        long ink = 0, differ = 0;
        for (LONG y = 0; y < 50; ++y)
            for (LONG x = 0; x < canvas.w; ++x) {
                ink += canvas.At(x, y) != 0xFFFFFF;
                differ += canvas.At(x, y) != canvas.At(x, y + 50);
            }
        EXPECT_GT(ink, 40);
        EXPECT_EQ(differ, 0);
        SelectObject(canvas.dc, old);
        DeleteObject(font);
    }
}

// What one enumeration handed its callback.
struct Listed {
    std::string face, full, style;
    LONG weight;
    BYTE italic, charset;
    DWORD type, ntmFlags;
};

std::string Narrow(const WCHAR* s) {
    std::string out;
    for (; *s; ++s) out.push_back(*s < 0x80 ? static_cast<char>(*s) : '?');
    return out;
}

struct Enumeration {
    std::vector<Listed> seen;
    int stopAfter = -1;  // the callback answers 0 at this call
    int result = -1;
};

int CALLBACK Record(const LOGFONTW* lf, const TEXTMETRICW* tm, DWORD type, LPARAM lp) {
    auto* e = reinterpret_cast<Enumeration*>(lp);
    const auto* elf = reinterpret_cast<const ENUMLOGFONTW*>(lf);
    const auto* ntm = reinterpret_cast<const NEWTEXTMETRICW*>(tm);
    e->seen.push_back({Narrow(lf->lfFaceName), Narrow(elf->elfFullName), Narrow(elf->elfStyle),
                       lf->lfWeight, lf->lfItalic, tm->tmCharSet, type, ntm->ntmFlags});
    EXPECT_EQ(lf->lfCharSet, tm->tmCharSet);
    return static_cast<int>(e->seen.size()) == e->stopAfter ? 0 : 7;
}

Enumeration Enumerate(const char16_t* family, int stopAfter = -1) {
    Enumeration e;
    e.stopAfter = stopAfter;
    gditest::Canvas c(4, 4);
    e.result = EnumFontFamiliesW(c.dc, family, Record, reinterpret_cast<LPARAM>(&e));
    return e;
}

const std::string kFixtureFonts =
    std::string(DRV_SOURCE_DIR) + "/platform/gdi/tests/fixtures/fonts";

// Over the pinned catalogue: a family once without a name; by name every
// style and every character set its code-page bits claim; a full name when
// no family has the name; nothing for a stranger. The symbol face claims
// SYMBOL_CHARSET, the Cyrillic-only face RUSSIAN_CHARSET alone.
TEST_F(GdiFonts, EnumerationListsStylesAndCharacterSets) {
    ASSERT_TRUE(winplat::test::ApplySettings("fonts.folder = " + kFixtureFonts));
    {
        Enumeration all = Enumerate(nullptr);
        std::multiset<std::string> families;
        for (const Listed& l : all.seen) {
            families.insert(l.face);
            EXPECT_EQ(l.type, static_cast<DWORD>(TRUETYPE_FONTTYPE));
        }
        EXPECT_EQ(families,
                  (std::multiset<std::string>{"Arial", "Fixture Cyrillic", "Fixture Symbol"}));
        EXPECT_EQ(all.result, 7);
        EXPECT_EQ(Enumerate(u"").seen.size(), 3u) << "an empty name asks for every family";
    }
    // Character sets 0 ANSI, 238 Latin 2, 2 symbol, 204 Cyrillic; flags 64
    // regular, 32 bold.
    struct Case {
        const char* label;
        const char16_t* name;
        std::multiset<std::string> entries;  // "full/style/weight/italic/charset/flags"
        const char* family;                  // the face name of each entry
    } cases[] = {
        {"a family: its styles by character set",
         u"Arial",
         {"Arial/Regular/400/0/0/64", "Arial/Regular/400/0/238/64", "Arial Bold/Bold/700/0/0/32",
          "Arial Bold/Bold/700/0/238/32"},
         "Arial"},
        {"family names ignore case",
         u"aRIAL",
         {"Arial/Regular/400/0/0/64", "Arial/Regular/400/0/238/64", "Arial Bold/Bold/700/0/0/32",
          "Arial Bold/Bold/700/0/238/32"},
         "Arial"},
        {"a full name no family has",
         u"Arial Bold",
         {"Arial Bold/Bold/700/0/0/32", "Arial Bold/Bold/700/0/238/32"},
         "Arial"},
        {"the symbol face",
         u"Fixture Symbol",
         {"Fixture Symbol/Regular/400/0/2/64"},
         "Fixture Symbol"},
        {"the Cyrillic-only face",
         u"fixture cyrillic",
         {"Fixture Cyrillic/Regular/400/0/204/64"},
         "Fixture Cyrillic"},
        {"a stranger", u"Nothing Like It", {}, ""},
        {"a family name is not a prefix", u"Aria", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Enumeration e = Enumerate(c.name);
        std::multiset<std::string> got;
        for (const Listed& l : e.seen)
            got.insert(l.full + "/" + l.style + "/" + std::to_string(l.weight) + "/" +
                       std::to_string(l.italic) + "/" + std::to_string(l.charset) + "/" +
                       std::to_string(l.ntmFlags));
        EXPECT_EQ(got, c.entries);
        for (const Listed& l : e.seen) EXPECT_EQ(l.face, c.family);
        EXPECT_EQ(e.result, c.entries.empty() ? 1 : 7) << "the callback's last answer, else 1";
    }
    // A callback answering 0 ends the enumeration with 0.
    Enumeration stopped = Enumerate(u"Arial", 2);
    EXPECT_EQ(stopped.seen.size(), 2u);
    EXPECT_EQ(stopped.result, 0);
    // Without a DC or a callback nothing is told.
    Enumeration none;
    EXPECT_EQ(EnumFontFamiliesW(nullptr, nullptr, Record, reinterpret_cast<LPARAM>(&none)), 0);
    {
        gditest::Canvas c(4, 4);
        EXPECT_EQ(EnumFontFamiliesW(c.dc, nullptr, nullptr, 0), 0);
    }
    EXPECT_TRUE(none.seen.empty());
}

// A font a program added from memory is its own: enumeration lists the
// installed faces only. The test fonts' families carry their name table's
// full names and styles.
TEST_F(GdiFonts, EnumerationOverTheTestFontsLeavesMemoryFontsOut) {
    ASSERT_TRUE(winplat::test::ApplySettings("fonts.folder = " + kFixtureFonts));
    std::vector<char> data = ReadFile(kTestFonts + "/DejaVuSans.ttf");
    ASSERT_FALSE(data.empty());
    DWORD n = 0;
    HANDLE h = AddFontMemResourceEx(data.data(), static_cast<DWORD>(data.size()), nullptr, &n);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Enumerate(nullptr).seen.size(), 3u);
    EXPECT_TRUE(Enumerate(u"DejaVu Sans").seen.empty());
    ASSERT_TRUE(RemoveFontMemResourceEx(h));

    ASSERT_TRUE(winplat::test::ApplySettings("fonts.folder = " + kTestFonts));
    std::set<std::string> styles;
    for (const Listed& l : Enumerate(u"Liberation Sans").seen) {
        EXPECT_EQ(l.face, "Liberation Sans");
        styles.insert(l.full + "/" + std::to_string(l.weight) + "/" + std::to_string(l.italic));
    }
    EXPECT_EQ(styles, (std::set<std::string>{"Liberation Sans/400/0", "Liberation Sans Bold/700/0",
                                             "Liberation Sans Italic/400/1",
                                             "Liberation Sans Bold Italic/700/1"}));
}

// The face that stands in for Symbol claims the Latin 1 code page, but its
// codes are symbols (its PANOSE class says so): a program that lists it is
// told the symbol character set alone, as Symbol itself is listed.
TEST_F(GdiFonts, EnumerationListsTheSymbolFaceForTheSymbolCharacterSetAlone) {
    std::vector<std::string> listed;
    for (const Listed& l : Enumerate(u"Standard Symbols PS").seen)
        listed.push_back(l.face + "/" + l.style + "/" + std::to_string(l.charset));
    EXPECT_EQ(listed, std::vector<std::string>{"Standard Symbols PS/Regular/2"});
}

}  // namespace
