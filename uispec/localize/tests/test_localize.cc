// The localisation engine (wide build) over a copy of a small resource
// module in each test's own sandbox.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "localize.h"
#include "sandbox_module.h"

namespace localize::test {
namespace {

using winplat::test::ScopedSandbox;

// Texts for the module's strings and dialogs. What is left out matters as much as what is there:
// ids 5, 6, 7 and 10 have no string, items 1004 and 2002 have no text, and dialogs 102 and 103
// have no section, so those lookups must end at the module's own data. Item 1003 has a text
// although its template title is an ordinal. In string 4 the doubled backslash puts a backslash
// and a "t" into the file, not a tab.
const char kRct[] =
    "[Main]\r\nVersion=3\r\nLanguageID=9\r\nSubLanguageID=1\r\n"
    "[String]\r\n1=Eins\r\n2=\"Zwei, quoted\"\r\n3=Wert %d von %s\r\n4=Tab\\there\r\n8=%5s "
    "Dateien\r\n"
    "9=Prozent 100%%\r\n"
    "[Dlg100]\r\nDialogInfo=Grundlegend\r\nDialogFont=Arial\r\n1001=\"Beschriftung, mit "
    "Komma\"\r\n1002=Gut\r\n"
    "1003=ignored\r\n"
    "[Dlg101]\r\nDialogInfo=Erweitert\r\n2001=Erweitert Text\r\n";
// The numbers that go with the texts, in the order x, y, cx, cy. DialogFont holds the point size
// here, while the text file's key of the same name holds the face. The entry for 1004 has no text
// beside it, which tests a change of size alone.
const char kRcp[] =
    "[Dlg100]\r\nDialogInfo=0,0,220,110\r\nDialogFont=9\r\n1001=5,5,60,8\r\n1002=5,20,70,"
    "14\r\n1003=60,5,20,20\r\n"
    "1004=5,40,90,12\r\n"
    "[Dlg101]\r\nDialogInfo=0,0,160,70\r\n2001=5,5,60,8\r\n2002=1,2,3,4\r\n";

// A dialog template read back: caption, size, font and items.
struct Item {
    int x, y, cx, cy;
    std::u16string title;  // "#n" for an ordinal
};
struct Dialog {
    bool ex = false;
    int cx = 0, cy = 0, pointSize = 0;
    std::u16string caption, face;
    // Looking up an id the template lacks creates an item of zeros with an empty title. An empty
    // title therefore does not prove that the item exists; a size other than zero does.
    std::map<int, Item> items;
};
// Reads a NUL-terminated string of little-endian 16-bit units and leaves `p` just behind the NUL,
// so that calls can follow one another through the template. An empty string still moves `p` by
// two bytes.
std::u16string Sz(const uint8_t*& p) {
    std::u16string s;
    for (char16_t c; (c = static_cast<char16_t>(p[0] | p[1] << 8)) != 0; p += 2) s += c;
    p += 2;
    return s;
}
// Menu, class and title fields share this form: a first word of 0xFFFF announces an ordinal in the
// next word, anything else starts a string. FF FF 07 00 becomes "#7" and moves `p` by four bytes.
std::u16string SzOrOrd(const uint8_t*& p) {
    if (p[0] == 0xFF && p[1] == 0xFF) {
        int n = p[2] | p[3] << 8;
        p += 4;
        std::string s = "#" + std::to_string(n);
        return std::u16string(s.begin(), s.end());
    }
    return Sz(p);
}
int16_t I16(const uint8_t* p) {
    return static_cast<int16_t>(p[0] | p[1] << 8);
}
// Walks a template from front to back, since its strings give the later fields no fixed place.
// Everything is copied into the result, so the Dialog does not depend on the template's memory
// afterwards. There are no bounds checks: the caller must pass a complete template, not null.
Dialog Parse(const void* t) {
    Dialog d;
    const auto* base = static_cast<const uint8_t*>(t);
    const uint8_t* p = base;
    // An extended template starts with the words 1 and 0xFFFF, the latter read as -1 by I16. A
    // plain one has its 32-bit style in those four bytes.
    d.ex = I16(p) == 1 && I16(p + 2) == -1;
    uint32_t style;
    memcpy(&style, p + (d.ex ? 12 : 0), 4);
    int count = I16(p + (d.ex ? 16 : 8));
    d.cx = I16(p + (d.ex ? 22 : 14));
    d.cy = I16(p + (d.ex ? 24 : 16));
    // The fixed part is 26 bytes in the extended form and 18 in the plain one. The menu and the
    // window class follow; their values are dropped, but they must be read to reach the caption.
    p += d.ex ? 26 : 18;
    SzOrOrd(p);
    SzOrOrd(p);
    d.caption = Sz(p);
    // The font fields exist only under this style bit; reading them without it would take the
    // first item's bytes for a font. The extended form has weight, italic and character set after
    // the point size, hence six bytes instead of two.
    if (style & DS_SETFONT) {
        d.pointSize = I16(p);
        p += d.ex ? 6 : 2;
        d.face = Sz(p);
    }
    for (int i = 0; i < count; ++i) {
        // Items start on a multiple of four bytes counted from the template's start, not from the
        // address. After a string that ends at offset 46, (46 + 3) & ~3 gives 48.
        p = base + ((p - base + 3) & ~3);
        const uint8_t* h = p + (d.ex ? 12 : 8);
        int id = I16(p + (d.ex ? 20 : 16));
        p += d.ex ? 24 : 18;
        // The control class is skipped; its length decides where the title starts.
        SzOrOrd(p);
        // Braced initialisers are evaluated from left to right, and `h` was taken before `p` moved
        // on. Reading the title last leaves `p` at the item's creation data.
        Item item{I16(h), I16(h + 2), I16(h + 4), I16(h + 6), SzOrOrd(p)};
        p += 2 + (p[0] | p[1] << 8);
        // Items sharing an id overwrite one another, so a template under test needs distinct ids
        // for the controls it wants to check.
        d.items[id] = item;
    }
    return d;
}

class Localize : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so the bodies use module() without
    // checking it. Both texts are written but no cache, which leaves the first build to the test.
    void SetUp() override {
        ASSERT_NE(mod.module(), nullptr) << GetLastError();
        mod.Write("WPTLOC.RCT", kRct);
        mod.Write("WPTLOC.RCP", kRcp);
    }
    // The result of LoadString is dropped: a string found nowhere comes back as an empty text.
    std::u16string Text(CLocalize& loc, UINT id) {
        LString s;
        loc.LoadString(id, s);
        return s;
    }
    // A missing or short cache gives a header of zeros instead of a read past the end, so the
    // comparisons in the tests fail cleanly.
    RcbHeader Header() {
        std::string bytes = mod.Read("WPTLOC01.RCB");
        RcbHeader h{};
        if (bytes.size() >= sizeof h) memcpy(&h, bytes.data(), sizeof h);
        return h;
    }
    // Members are built in this order and destroyed in reverse, so the module's files are made
    // inside the sandbox and are gone before it is.
    ScopedSandbox sandbox;
    SandboxModule mod{u"C:\\Drv", u"WPTLOC01"};
};

TEST_F(Localize, PathsBesideTheModule) {
    CLocalize loc(mod.module());
    EXPECT_EQ(loc.RctPath(), u"C:\\Drv\\WPTLOC.RCT");
    EXPECT_EQ(loc.RcpPath(), u"C:\\Drv\\WPTLOC.RCP");
    EXPECT_EQ(loc.RcbPath(), u"C:\\Drv\\WPTLOC01.RCB");
    // The language is 0 until a text file has been read; the constructor alone does not load one.
    EXPECT_EQ(loc.LangId(), 0u);
    // A name of three characters is kept whole for both files, where WPTLOC01 shares the shorter
    // WPTLOC for its texts.
    SandboxModule shortName(u"C:\\Other", u"ABC");
    CLocalize small(shortName.module());
    EXPECT_EQ(small.RctPath(), u"C:\\Other\\ABC.RCT");
    EXPECT_EQ(small.RcbPath(), u"C:\\Other\\ABC.RCB");
    // A path just below the system's limit is used whole, never cut.
    std::u16string deep = u"C:\\D";
    while (deep.size() < 246) deep += u"\\f";
    // The loop stops at 246 characters: 4 for the start and 2 for each step. The separator and
    // "WPTLOC01.RCB" add 13, which makes 259, the most that fits in MAX_PATH (260) with the NUL.
    SandboxModule far(deep, u"WPTLOC01");
    ASSERT_NE(far.module(), nullptr);
    CLocalize whole(far.module());
    EXPECT_EQ(whole.RcbPath(), deep + u"\\WPTLOC01.RCB");
    EXPECT_EQ(whole.RcbPath().size(), 259u);
}

TEST_F(Localize, GoldenHeaderAndIndex) {
    CLocalize loc(mod.module());
    EXPECT_FALSE(loc.IsCacheValid());  // no cache yet, the texts there: one is built
    ASSERT_TRUE(loc.BuildCache());
    // The primary language takes the low 10 bits and the sublanguage the bits above: 1 << 10 | 9
    // is 0x409.
    EXPECT_EQ(loc.LangId(), 0x409u);
    std::string bytes = mod.Read("WPTLOC01.RCB");
    // The header takes 72 bytes and the 14 index entries 12 bytes each, together 240. This check
    // must be fatal, because the loops below read the entries straight from the bytes.
    ASSERT_GE(bytes.size(), 240u);
    RcbHeader h = Header();
    EXPECT_EQ(std::string(h.magic, 4), "LCBN");
    EXPECT_EQ(h.formatVersion, 1u);
    EXPECT_EQ(h.rctVersion, 3u);
    EXPECT_EQ(h.moduleVersionMS, 0x00010002u);
    EXPECT_EQ(h.moduleVersionLS, 0x00030005u);
    EXPECT_EQ(h.langId, 0x409u);
    EXPECT_EQ(h.dialogIndexOffset, 72u);
    EXPECT_EQ(h.dialogCount, 4u);
    // The four dialog entries take 48 bytes, so the string index starts at 120. Its ten entries
    // take another 120, which puts the dialog data at 240.
    EXPECT_EQ(h.stringIndexOffset, 72u + 12 * 4);
    EXPECT_EQ(h.stringCount, 10u);
    EXPECT_EQ(h.dialogDataOffset, 72u + 12 * 14);
    EXPECT_NE(h.moduleTime.dwHighDateTime | h.moduleTime.dwLowDateTime, 0u);
    EXPECT_NE(h.rctTime.dwHighDateTime | h.rctTime.dwLowDateTime, 0u);
    EXPECT_NE(h.rcpTime.dwHighDateTime | h.rcpTime.dwLowDateTime, 0u);

    const auto* index = reinterpret_cast<const RcbIndexEntry*>(bytes.data() + 72);
    HRSRC plain = FindResourceW(mod.module(), MAKEINTRESOURCEW(102), RT_DIALOG);
    // The second number is an exact size where one is known, else 0. Dialog 102 has no section in
    // the texts, so its entry must be as large as the resource itself.
    uint32_t expectDialogs[4][2] = {
        {100, 0}, {101, 0}, {102, SizeofResource(mod.module(), plain)}, {103, 0}};
    uint32_t running = 0;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(index[i].id);
        EXPECT_EQ(index[i].id, expectDialogs[i][0]);
        if (expectDialogs[i][1]) {
            EXPECT_EQ(index[i].size, expectDialogs[i][1]);
        }
        if (index[i].id == 103) {
            EXPECT_EQ(index[i].size, 0u);  // larger than the buffer: from the module
            // An entry without data leaves `running` alone: the next dialog's data would follow
            // directly on the previous one's.
            continue;
        }
        EXPECT_GT(index[i].size, 0u);
        // Offsets count from the start of the dialog data, and the templates lie one behind the
        // other without gaps.
        EXPECT_EQ(index[i].offset, running);
        running += index[i].size;
    }
    EXPECT_EQ(h.stringDataOffset, h.dialogDataOffset + running);
    // Strings: the size with the NUL, 0 for ids the text file lacks.
    uint32_t expectStrings[10][3] = {{1, 0, 10},   {2, 10, 26}, {3, 36, 30}, {4, 66, 18},
                                     {5, 0, 0},    {6, 0, 0},   {7, 0, 0},   {8, 84, 24},
                                     {9, 108, 28}, {10, 0, 0}};
    for (int i = 0; i < 10; ++i) {
        // The dialog and string indexes adjoin, so string entries follow the four dialog entries
        // in the same array. Sizes are in bytes: "Eins" has 4 characters and a NUL, so (4 + 1) * 2
        // = 10, and the next string starts at offset 10.
        const RcbIndexEntry& e = index[4 + i];
        SCOPED_TRACE(e.id);
        EXPECT_EQ(e.id, expectStrings[i][0]);
        EXPECT_EQ(e.offset, expectStrings[i][1]);
        EXPECT_EQ(e.size, expectStrings[i][2]);
    }
    // The six strings present add up to 10 + 26 + 30 + 18 + 24 + 28 = 136 bytes, and nothing
    // follows them.
    EXPECT_EQ(bytes.size(), h.stringDataOffset + 136u);
    EXPECT_TRUE(CheckRcb(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(loc.IsCacheValid());
}

TEST_F(Localize, EdgeCasesOfStringsAndDialogs) {
    // One object builds the cache and is gone before another reads it, so the answers below come
    // through the file and not from what the builder still held.
    ASSERT_TRUE(CLocalize(mod.module()).BuildCache());
    CLocalize loc(mod.module());
    struct StringCase {
        const char* label;
        UINT id;
        std::u16string want;
    } strings[] = {
        {"localised", 1, u"Eins"},
        {"quotes removed, comma kept", 2, u"Zwei, quoted"},
        {"same conversions", 3, u"Wert %d von %s"},
        {"tab escape", 4, u"Tab\there"},
        {"flags may differ", 8, u"%5s Dateien"},
        {"not in the text file: the module's", 7, u"untranslated"},
        {"missing everywhere", 999, u""},
    };
    for (const StringCase& c : strings) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Text(loc, c.id), c.want);
    }
    WCHAR buf[8];
    // The filler shows whether the call wrote anything, which an empty or zeroed buffer could not.
    std::fill(buf, buf + 8, u'#');
    EXPECT_EQ(loc.LoadStringToBuffer(999, buf, 8), 0);
    EXPECT_EQ(buf[0], u'#');  // untouched
    loc.LoadStringToBuffer(3, buf, 8);
    // Eight characters of room hold seven and the NUL, so "Wert %d von %s" is cut after "Wert %d".
    EXPECT_EQ(std::u16string(buf), u"Wert %d");

    Dialog basic = Parse(loc.LoadDialogTemplate(100));
    EXPECT_EQ(basic.caption, u"Grundlegend");
    EXPECT_EQ(basic.cx, 220);
    EXPECT_EQ(basic.cy, 110);
    EXPECT_EQ(basic.pointSize, 9);
    EXPECT_EQ(basic.face, u"Arial");
    // The comma belongs to the caption: the quotes around the value keep it from being taken for a
    // separator.
    EXPECT_EQ(basic.items[1001].title, u"Beschriftung, mit Komma");
    EXPECT_EQ(basic.items[1001].cx, 60);
    EXPECT_EQ(basic.items[1002].title, u"Gut");
    EXPECT_EQ(basic.items[1002].cx, 70);
    EXPECT_EQ(basic.items[1003].title, u"#7");  // an ordinal keeps its picture
    EXPECT_EQ(basic.items[1004].title, u"");
    EXPECT_EQ(basic.items[1004].cx, 90);  // four numbers and no text: only the size
    Dialog ex = Parse(loc.LoadDialogTemplate(101));
    EXPECT_TRUE(ex.ex);
    EXPECT_EQ(ex.caption, u"Erweitert");
    EXPECT_EQ(ex.cx, 160);
    EXPECT_EQ(ex.items[2001].title, u"Erweitert Text");
    // Item 2002 has numbers in the companion but no text, so it moves to 1, 2, 3, 4 and keeps the
    // module's title.
    EXPECT_EQ(ex.items[2002].title, u"Go");
    EXPECT_EQ((std::vector<int>{ex.items[2002].x, ex.items[2002].y, ex.items[2002].cx,
                                ex.items[2002].cy}),
              (std::vector<int>{1, 2, 3, 4}));
    // Without a section: held unchanged.
    HRSRC r = FindResourceW(mod.module(), MAKEINTRESOURCEW(102), RT_DIALOG);
    const void* plain = loc.LoadDialogTemplate(102);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(
        memcmp(plain, LockResource(LoadResource(mod.module(), r)), SizeofResource(mod.module(), r)),
        0);
    EXPECT_EQ(Parse(plain).caption, u"Plain");
    // Over 61,440 bytes: the module's own template.
    HRSRC large = FindResourceW(mod.module(), MAKEINTRESOURCEW(103), RT_DIALOG);
    EXPECT_GT(SizeofResource(mod.module(), large), 61440u);
    // Equal addresses, not just equal bytes: the large template is handed out from the module
    // without a copy.
    EXPECT_EQ(loc.LoadDialogTemplate(103), LockResource(LoadResource(mod.module(), large)));
    EXPECT_EQ(loc.LoadDialogTemplate(104), nullptr);
}

// Each step uses a new CLocalize, so validity is judged from the files as they are at that moment.
// A case runs from a fresh build to valid, changed, invalid, rebuilt and valid again; the build at
// its start keeps it independent of what the case before left behind.
TEST_F(Localize, RebuiltOnEachTimeAndVersion) {
    struct Case {
        const char* label;
        std::function<void()> change;
    } cases[] = {
        {"module time", [&] { mod.Touch("WPTLOC01.so", 10); }},
        {"text file time", [&] { mod.Touch("WPTLOC.RCT", 10); }},
        {"companion time", [&] { mod.Touch("WPTLOC.RCP", 10); }},
        {"text version",
         [&] {
             std::string t = kRct;
             t.replace(t.find("Version=3"), 9, "Version=4");
             mod.Write("WPTLOC.RCT", t);
         }},
        {"module version",
         [&] {
             std::string b = mod.Read("WPTLOC01.RCB");
             b[16] ^= 1;  // the cache names another product version
             mod.Write("WPTLOC01.RCB", b);
         }},
        {"magic",
         [&] {
             std::string b = mod.Read("WPTLOC01.RCB");
             b[0] = 'X';
             mod.Write("WPTLOC01.RCB", b);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(CLocalize(mod.module()).BuildCache());
        EXPECT_TRUE(CLocalize(mod.module()).IsCacheValid());
        c.change();
        EXPECT_FALSE(CLocalize(mod.module()).IsCacheValid());
        ASSERT_TRUE(CLocalize(mod.module()).BuildCache());
        EXPECT_TRUE(CLocalize(mod.module()).IsCacheValid());
    }
    // No cache file: one is to be built while the texts are there (asking
    // builds nothing); without the text file there is nothing to build.
    std::filesystem::remove(mod.Host("WPTLOC01.RCB"));
    EXPECT_FALSE(CLocalize(mod.module()).IsCacheValid());
    EXPECT_FALSE(std::filesystem::exists(mod.Host("WPTLOC01.RCB")));
    std::filesystem::remove(mod.Host("WPTLOC.RCT"));
    EXPECT_TRUE(CLocalize(mod.module()).IsCacheValid());
}

TEST_F(Localize, TextFileRemovedKeepsOnlyTheCacheOfThisModule) {
    ASSERT_TRUE(CLocalize(mod.module()).BuildCache());
    std::filesystem::remove(mod.Host("WPTLOC.RCT"));
    {
        // This object lives in a block of its own, so it is gone before the module changes below.
        CLocalize loc(mod.module());
        EXPECT_TRUE(loc.IsCacheValid());
        EXPECT_EQ(Text(loc, 1), u"Eins");  // the existing cache stays in use
    }
    // The module changed since: the stale cache is not used; the rebuild
    // takes the module alone.
    mod.Touch("WPTLOC01.so", 20);
    CLocalize loc(mod.module());
    EXPECT_FALSE(loc.IsCacheValid());
    ASSERT_TRUE(loc.BuildCache());
    EXPECT_EQ(Text(loc, 1), u"One");
    EXPECT_EQ(Parse(loc.LoadDialogTemplate(100)).caption, u"Basic");
    // A cache made without the text file counts as valid while that file stays away; otherwise it
    // would be rebuilt at each check.
    EXPECT_TRUE(CLocalize(mod.module()).IsCacheValid());
}

TEST_F(Localize, DoubleByteTextsUnderASingleByteSystem) {
    // Code page 932 texts whose trail bytes are 0x5C: with the text file's
    // language the thread converts them whole before any escape is read.
    mod.Write("WPTLOC.RCT",
              "[Main]\r\nVersion=1\r\nLanguageID=17\r\nSubLanguageID=1\r\n[String]\r\n1="
              "\x95\x5C\x8E\xA6\r\n"
              "2=\"\x83\x5C\\t\x83\x74\x83\x67\"\r\n");
    // Converting the texts changes the thread's locale for a while. The caller must find its own
    // locale again after the build.
    LCID before = GetThreadLocale();
    CLocalize loc(mod.module());
    ASSERT_TRUE(loc.BuildCache());
    EXPECT_EQ(loc.LangId(), 0x411u);
    EXPECT_EQ(GetThreadLocale(), before);
    EXPECT_EQ(Text(loc, 1), u"\u8868\u793a");
    // The file holds 83 5C 5C 74 here: a character whose second byte is 5C, then the escape for a
    // tab. Read byte by byte, 5C 5C would pass for an escaped backslash and the tab would be lost.
    EXPECT_EQ(Text(loc, 2), u"\u30bd\t\u30d5\u30c8");

    struct Case {
        const char* label;
        const char* main;
        // A language id has 10 bits for the language and 6 for the sublanguage, so 1023 and 63 are
        // the highest values. One more in either gives no language at all rather than a cut one; a
        // missing sublanguage counts as 0.
        DWORD want;
    } langs[] = {{"language too large", "LanguageID=1024\r\nSubLanguageID=1\r\n", 0},
                 {"sublanguage too large", "LanguageID=9\r\nSubLanguageID=64\r\n", 0},
                 {"language alone", "LanguageID=9\r\n", 9}};
    for (const Case& c : langs) {
        SCOPED_TRACE(c.label);
        mod.Write("WPTLOC.RCT", std::string("[Main]\r\n") + c.main + "[String]\r\n1=x\r\n");
        CLocalize l(mod.module());
        ASSERT_TRUE(l.BuildCache());
        EXPECT_EQ(l.LangId(), c.want);
        EXPECT_EQ(Header().langId, c.want);
    }
}

// A caller passes its arguments to match the module's format. A text that takes them in another
// order, number or size would make the formatting read an integer as a pointer, for instance, so
// the module's own string is used instead. Flags and widths do not change what is taken and may
// differ.
TEST_F(Localize, FormatsWithOtherConversionsGiveWay) {
    struct Case {
        const char* label;
        const char* text;
        std::u16string want;
    } cases[] = {
        {"swapped", "Wert %s von %d", u"Value %d of %s"},
        {"missing one", "Wert %d", u"Value %d of %s"},
        {"size differs", "Wert %ld von %s", u"Value %d of %s"},
        {"star", "Wert %*d von %s", u"Value %d of %s"},
        {"writes through %n", "Wert %d von %s%n", u"Value %d of %s"},
        {"same with other flags", "Wert %-3d von %10s", u"Wert %-3d von %10s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        mod.Write("WPTLOC.RCT", std::string("[String]\r\n3=") + c.text + "\r\n");
        CLocalize loc(mod.module());
        ASSERT_TRUE(loc.BuildCache());
        EXPECT_EQ(Text(loc, 3), c.want);
    }
    // A doubled percent sign takes no argument, so it counts for nothing in the comparison. A
    // percent sign with nothing after it is no conversion and makes the text unusable.
    EXPECT_TRUE(SameConversions(u"100%% sure", u"sure"));
    EXPECT_FALSE(SameConversions(u"%", u"x"));
}

// The new cache is written under a name ending in "~" first. A write that fails must leave neither
// that file nor a change in the old cache.
TEST_F(Localize, FailedWriteKeepsTheOldCache) {
    ASSERT_TRUE(CLocalize(mod.module()).BuildCache());
    std::string before = mod.Read("WPTLOC01.RCB");
    // The header records the text file's time, so a rebuild that went through would differ from
    // `before`.
    mod.Touch("WPTLOC.RCT", 10);
    for (uint64_t after : {0ull, 100ull, 300ull}) {
        SCOPED_TRACE(after);
        winplat::test::FailWrites("WPTLOC01.RCB~", ERROR_DISK_FULL, after);
        EXPECT_FALSE(CLocalize(mod.module()).BuildCache());
        // Faults are cleared before the files are looked at, so the checks themselves run
        // undisturbed.
        winplat::test::ResetFaults();
        EXPECT_EQ(mod.Read("WPTLOC01.RCB"), before);
        EXPECT_FALSE(std::filesystem::exists(mod.Host("WPTLOC01.RCB~")));
    }
    EXPECT_TRUE(CLocalize(mod.module()).BuildCache());
}

TEST_F(Localize, DamagedCachesSendLookupsToTheModule) {
    ASSERT_TRUE(CLocalize(mod.module()).BuildCache());
    const std::string good = mod.Read("WPTLOC01.RCB");
    RcbHeader h = Header();
    // Overwrites four bytes in place. In an index entry the id is at 0, the offset at 4 and the
    // size at 8, which is what the additions to `firstString` and `firstDialog` below select.
    auto put32 = [](std::string& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); };
    size_t firstString = h.stringIndexOffset;  // entry of id 1
    size_t firstDialog = h.dialogIndexOffset;  // entry of id 100
    // Damage to the header or an index sends every lookup to the module;
    // damage to one entry's data only that lookup.
    struct Case {
        const char* label;
        bool stringFromModule, dialogFromModule;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"short", true, true, [](std::string& b) { b.resize(71); }},
        {"format version", true, true, [&](std::string& b) { put32(b, 4, 2); }},
        {"string index offset", true, true,
         [&](std::string& b) { put32(b, 56, h.stringIndexOffset + 12); }},
        {"dialog data offset", true, true,
         [&](std::string& b) { put32(b, 64, h.dialogDataOffset + 4); }},
        {"counts beyond the file", true, true, [&](std::string& b) { put32(b, 60, 0x20000000); }},
        {"string data beyond the file", true, true,
         [&](std::string& b) { put32(b, 68, static_cast<uint32_t>(b.size() + 1)); }},
        {"string outside its area", true, true,
         [&](std::string& b) { put32(b, firstString + 4, 0xFFFFFFF0); }},
        {"odd string size", true, true, [&](std::string& b) { put32(b, firstString + 8, 9); }},
        {"dialog outside its area", true, true,
         [&](std::string& b) { put32(b, firstDialog + 8, 0x7FFFFFFF); }},
        {"string without its NUL", true, false,
         [&](std::string& b) { b[h.stringDataOffset + 8] = 'x'; }},
        {"dialog cut short", false, true, [&](std::string& b) { put32(b, firstDialog + 8, 30); }},
        {"dialog item count too large", false, true,
         [&](std::string& b) { b[h.dialogDataOffset + 8] = 60; }},
    };
    HRSRC r = FindResourceW(mod.module(), MAKEINTRESOURCEW(100), RT_DIALOG);
    const void* own = LockResource(LoadResource(mod.module(), r));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case damages its own copy of the good cache, so the damages do not add up.
        std::string bad = good;
        c.damage(bad);
        mod.Write("WPTLOC01.RCB", bad);
        CLocalize loc(mod.module());
        EXPECT_EQ(Text(loc, 1), c.stringFromModule ? u"One" : u"Eins");
        const void* t = loc.LoadDialogTemplate(100);
        // Comparing addresses tells the module's template from a cached one even where the
        // contents agree.
        EXPECT_EQ(t == own, c.dialogFromModule);
        EXPECT_EQ(Parse(t).caption, c.dialogFromModule ? u"Basic" : u"Grundlegend");
    }
    // While another reader holds the cache, the module answers.
    mod.Write("WPTLOC01.RCB", good);
    HANDLE held =
        CreateFileW(u"C:\\Drv\\WPTLOC01.RCB", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    CLocalize loc(mod.module());
    EXPECT_EQ(Text(loc, 1), u"One");
    CloseHandle(held);
    // The same object finds the cache once the handle is closed, so a failed open must not be
    // remembered.
    EXPECT_EQ(Text(loc, 1), u"Eins");
}

// The outer quotes go only as a pair, and before the escapes are read, so an escaped quote at the
// end survives. A lone quote, an unknown escape and a backslash at the very end stay as they are.
TEST(LocalizeText, UnescapeAndSplit) {
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"\"quoted\"", u"quoted"},     {u"\"", u"\""},         {u"a\\tb", u"a\tb"},
        {u"\\\"\\'\\?\\\\", u"\"'?\\"}, {u"\\n\\r", u"\n\r"},   {u"\\x", u"\\x"},
        {u"end\\", u"end\\"},           {u"\"a\\\"\"", u"a\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in.begin(), c.in.end()));
        EXPECT_EQ(UnescapeLocalizedText(c.in), c.out);
    }
    EXPECT_EQ(SplitAtCommas(u"1,2,,x"), (std::vector<std::u16string>{u"1", u"2", u"", u"x"}));
    // An empty text gives one empty field, not an empty list.
    EXPECT_EQ(SplitAtCommas(u""), (std::vector<std::u16string>{u""}));
}

// Each number is judged alone. 40000 is above 32767, "x7" is no number and -32769 is below -32768,
// so these keep the template's 200, 100 and 50, while the 14 beside the bad width is still taken.
TEST_F(Localize, CompanionNumbersThatAreNoI16KeepTheTemplatesValues) {
    mod.Write("WPTLOC.RCP", "[Dlg100]\r\nDialogInfo=0,0,40000,x7\r\n1002=5,20,-32769,14\r\n");
    CLocalize loc(mod.module());
    ASSERT_TRUE(loc.BuildCache());
    Dialog d = Parse(loc.LoadDialogTemplate(100));
    EXPECT_EQ(d.cx, 200);
    EXPECT_EQ(d.cy, 100);
    EXPECT_EQ(d.caption, u"Grundlegend");
    EXPECT_EQ(d.items[1002].cx, 50);
    EXPECT_EQ(d.items[1002].cy, 14);
    EXPECT_EQ(d.items[1002].title, u"Gut");
}

}  // namespace
}  // namespace localize::test
