// Compiled resources compared with bytes assembled by hand from the public
// Win32 layouts.
#include <gtest/gtest.h>

#include <cstdio>

#include "test_util.h"

namespace rescomp::test {
namespace {

// Compiles small JSON descriptions and compares the result byte by byte with data assembled
// through Bytes. Picture tests first write PNGs into a Scratch folder and pass that folder as the
// base directory. Only picks one resource by type and id, EXPECT_BYTES compares its data, and
// HexDiff reports the sizes and the first differing offset. The last two tests go through the
// whole blob instead, using Compile, ReadBlob and Dump.
std::string HexDiff(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    char buf[160];
    snprintf(buf, sizeof buf, "sizes %zu/%zu, first difference at %zu: got %02X want %02X",
             got.size(), want.size(), i, i < got.size() ? got[i] : 0,
             i < want.size() ? want[i] : 0);
    return buf;
}

// The result refers into `all`, so a caller that passes a temporary may use it only within the
// same full expression. When nothing matches, the failure is recorded and an empty resource
// returned, which lets the test go on.
const Resource& Only(const std::vector<Resource>& all, uint32_t type, uint32_t id) {
    for (const Resource& r : all)
        if (r.type == type && r.id == id) return r;
    static Resource none;
    ADD_FAILURE() << "no resource of type " << type << " id " << id;
    return none;
}

// `got` is expanded twice: a call passed here runs again when the comparison fails, to build the
// message.
#define EXPECT_BYTES(got, want) EXPECT_TRUE((got) == (want)) << HexDiff(got, want)

TEST(RescompGolden, DialogTemplatesInBothForms) {
    Json plain =
        Json::parse(R"({"dialogs": [{"id": 7, "caption": "Hi", "x": 1, "y": -2, "cx": 100, "cy": 50,
        "style": ["WS_POPUP", "WS_CAPTION"], "exStyle": "0x400", "font": {"size": 8, "face": "MS Shell Dlg"},
        "controls": [
          {"id": 1, "class": "BUTTON", "text": "OK", "x": 3, "y": 4, "cx": 30, "cy": 12,
           "style": ["WS_TABSTOP", "BS_DEFPUSHBUTTON"]},
          {"id": -1, "class": "static", "text": {"ordinal": 1310}, "cx": 20, "cy": 20, "style": "SS_ICON"},
          {"id": 140, "class": "my_class", "text": "a,b", "cx": 5, "cy": 6, "data": [9, 8]}]}]})");
    Bytes want;
    // 0x80C00040 is WS_POPUP, WS_CAPTION and DS_SETFONT (0x40), the last added because a font is
    // given. Then come the control count 3 and y = -2 as 0xFFFE.
    want.u32(0x80C00040).u32(0x400).u16(3).u16(1).u16(0xFFFE).u16(100).u16(50);
    // The two zero words are an empty menu and an empty window class.
    want.u16(0).u16(0).w(u"Hi").u16(8).w(u"MS Shell Dlg").pad4();
    // 0x50010001 joins the default WS_CHILD and WS_VISIBLE (0x50000000) with WS_TABSTOP (0x10000)
    // and BS_DEFPUSHBUTTON (1). BUTTON is stored as 0xFFFF and the atom 0x80, and the last word
    // says there is no creation data.
    want.u32(0x50010001)
        .u32(0)
        .u16(3)
        .u16(4)
        .u16(30)
        .u16(12)
        .u16(1)
        .u16(0xFFFF)
        .u16(0x80)
        .w(u"OK")
        .u16(0);
    want.pad4();
    // The first 0xFFFF is the id -1, the second introduces the class atom. Lower-case "static"
    // still gives the atom 0x82.
    want.u32(0x50000003).u32(0).u16(0).u16(0).u16(20).u16(20).u16(0xFFFF).u16(0xFFFF).u16(0x82);
    want.u16(0xFFFF).u16(1310).u16(0).pad4();
    // A class without an atom is written out as text. The last control gets no padding after its
    // data.
    want.u32(0x50000000)
        .u32(0)
        .u16(0)
        .u16(0)
        .u16(5)
        .u16(6)
        .u16(140)
        .w(u"my_class")
        .w(u"a,b")
        .u16(4)  // the size word counts itself
        .u8(9)
        .u8(8);
    EXPECT_BYTES(Only(CompileResources(plain, ""), kDialog, 7).data, want.b);

    Json ex =
        Json::parse(R"({"dialogs": [{"id": 8, "form": "ex", "helpId": 77, "caption": "Ex", "cx": 10,
        "cy": 20, "style": "WS_POPUP", "font": {"size": 9, "face": "F", "weight": 700, "italic": 1, "charset": 0},
        "controls": [{"id": 70000, "class": "EDIT", "text": "", "cx": 1, "cy": 2, "helpId": 5,
                      "exStyle": "WS_EX_CLIENTEDGE"}]}]})");
    Bytes wex;
    // The extended form opens with version 1 and the marker 0xFFFF, and puts the help id and
    // extended style ahead of the style. DS_SETFONT again comes from the font alone.
    wex.u16(1).u16(0xFFFF).u32(77).u32(0).u32(0x80000040).u16(1).u16(0).u16(0).u16(10).u16(20);
    wex.u16(0).u16(0).w(u"Ex").u16(9).u16(700).u8(1).u8(0).w(u"F").pad4();
    // Here the style comes after the help id and the extended style, and the id takes 32 bits, so
    // 70000 fits where a plain template would refuse it.
    wex.u32(5)
        .u32(0x200)
        .u32(0x50000000)
        .u16(0)
        .u16(0)
        .u16(1)
        .u16(2)
        .u32(70000)
        .u16(0xFFFF)
        .u16(0x81)
        .w(u"");
    wex.u16(0);
    EXPECT_BYTES(Only(CompileResources(ex, ""), kDialog, 8).data, wex.b);
}

// A control's style word: WS_CHILD and WS_VISIBLE by default, what the
// description adds, less what it takes away with NOT.
TEST(RescompGolden, ControlStyleDefaultsAndTakenAway) {
    // Each `want` starts from 0x50000000. Taking away WS_VISIBLE (0x10000000) leaves 0x40000000;
    // the list case then adds 0x10000 and 3 to reach 0x40010003. Naming WS_VISIBLE again changes
    // nothing, so only WS_DISABLED (0x08000000) shows up.
    struct Case {
        const char* label;
        const char* style;  // JSON, or nullptr for none
        uint32_t want;
    } cases[] = {
        {"no style", nullptr, 0x50000000},
        {"flag name", R"("WS_TABSTOP")", 0x50010000},
        {"number", R"("0x3")", 0x50000003},
        {"hidden", R"("NOT WS_VISIBLE")", 0x40000000},
        {"hidden in a list", R"(["WS_TABSTOP", "NOT WS_VISIBLE", "BS_AUTOCHECKBOX"])", 0x40010003},
        {"hidden by number", R"("NOT 0x10000000")", 0x40000000},
        {"visible said again", R"(["WS_VISIBLE", "WS_DISABLED"])", 0x58000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string style = c.style ? std::string(", \"style\": ") + c.style : "";
        Json d = Json::parse(R"({"dialogs": [{"id": 1, "cx": 1, "cy": 1, "controls": [
            {"id": 2, "class": "BUTTON", "cx": 1, "cy": 1)" +
                             style + "}]}]}");
        std::vector<Resource> all = CompileResources(d, "");
        const std::vector<uint8_t>& t = Only(all, kDialog, 1).data;
        // The plain header with an empty menu, class and caption is 24 bytes.
        ASSERT_GE(t.size(), 28u);
        // A plain control begins with its style, low byte first. The top byte is widened to
        // unsigned before the shift, because a value of 0x80 or more would not fit a signed int.
        uint32_t got = t[24] | t[25] << 8 | t[26] << 16 | static_cast<uint32_t>(t[27]) << 24;
        EXPECT_EQ(got, c.want) << std::hex << got;
    }
}

// A block holds 16 consecutive ids and is numbered id / 16 + 1: 4000 falls in slot 0 of block 251,
// 4017 in slot 1 of block 252. Each text is a length word followed by its UTF-16 units, without a
// terminator.
TEST(RescompGolden, StringBlockOfSixteenCountedTexts) {
    Json d = Json::parse(
        R"({"strings": {"4000": "\\/*?:.;\"<>|", "4001": "On", "4002": "Off", "4003": "in.",
        "4004": "mm", "4017": "x\u00e9"}})");
    auto all = CompileResources(d, "");
    Bytes want;
    want.u16(11);
    for (char16_t c : std::u16string(u"\\/*?:.;\"<>|")) want.u16(c);
    want.u16(2).u16('O').u16('n').u16(3).u16('O').u16('f').u16('f');
    want.u16(3).u16('i').u16('n').u16('.').u16(2).u16('m').u16('m');
    // Ids 4005 to 4015 are not given, yet each still takes a zero length word, since a text is
    // found by counting past the ones before it.
    for (int i = 5; i < 16; ++i) want.u16(0);
    EXPECT_BYTES(Only(all, kString, 251).data, want.b);
    Bytes next;
    next.u16(0).u16(2).u16('x').u16(0xE9);
    for (int i = 2; i < 16; ++i) next.u16(0);
    EXPECT_BYTES(Only(all, kString, 252).data, next.b);
    EXPECT_EQ(all.size(), 2u);
}

TEST(RescompGolden, VersionRecord) {
    Json d = Json::parse(R"({"version": {"fileVersion": "5.1.15.1", "productVersion": "5.1.15.2",
        "fileFlags": ["VS_FF_PRIVATEBUILD"], "fileOS": "VOS_NT_WINDOWS32", "fileType": "VFT_DRV",
        "fileSubtype": "VFT2_DRV_PRINTER", "strings": {"FileVersion": "5.01", "X": "ab"}}})");
    Bytes w;
    // VS_VERSION_INFO: header (6) + key (32) + pad (2) = 40, fixed info 52.
    w.u16(0).u16(52).u16(0).w(u"VS_VERSION_INFO").pad4();
    w.u32(0xFEEF04BD)
        .u32(0x10000)
        .u32(0x50001)
        .u32(0xF0001)
        .u32(0x50001)
        .u32(0xF0002)
        .u32(0x3F)
        .u32(8);
    w.u32(0x40004).u32(3).u32(1).u32(0).u32(0);
    // Block lengths are unknown until the contents are written, so each block starts with a zero
    // length and its position is kept for `put` to fill in.
    size_t sfi = w.b.size();
    w.u16(0).u16(0).u16(1).w(u"StringFileInfo").pad4();
    size_t table = w.b.size();
    w.u16(0).u16(0).u16(1).w(u"040904B0").pad4();
    size_t s1 = w.b.size();
    // The value length of a text counts UTF-16 units with the terminator: "5.01" gives 5.
    w.u16(0).u16(5).u16(1).w(u"FileVersion").pad4().w(u"5.01");
    // The end is taken before padding, because a block's length leaves out the bytes that align
    // the next one.
    size_t s1end = w.b.size();
    w.pad4();
    size_t s2 = w.b.size();
    w.u16(0).u16(3).u16(1).w(u"X").pad4().w(u"ab");
    size_t s2end = w.b.size();
    w.pad4();
    size_t vfi = w.b.size();
    w.u16(0).u16(0).u16(1).w(u"VarFileInfo").pad4();
    size_t var = w.b.size();
    // This value is binary, so its length is 4 bytes. 1033 and 1200 are 0x0409 and 0x04B0, the
    // same pair as in the table key "040904B0".
    w.u16(0).u16(4).u16(0).w(u"Translation").pad4().u16(1033).u16(1200);
    auto put = [&](size_t at, size_t len) {
        w.b[at] = static_cast<uint8_t>(len);
        w.b[at + 1] = static_cast<uint8_t>(len >> 8);
    };
    size_t end = w.b.size();
    put(0, end);
    // StringFileInfo and its table both end with the last string, before the padding that precedes
    // VarFileInfo.
    put(sfi, s2end - sfi);
    put(table, s2end - table);
    put(s1, s1end - s1);
    put(s2, s2end - s2);
    put(vfi, end - vfi);
    put(var, end - var);
    EXPECT_BYTES(Only(CompileResources(d, ""), kVersion, 1).data, w.b);
}

TEST(RescompGolden, BitmapsAtFourAndEightBits) {
    Scratch s;
    // 3 x 2: top row red, green, red; bottom row blue, red, green.
    s.Png("p.png", 3, 2, {0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFF0000FF, 0xFFFF0000, 0xFF00FF00});
    // The second bitmap gives no "bits" and is expected at 8.
    Json d = Json::parse(
        R"({"bitmaps": [{"id": 10, "file": "p.png", "bits": 4}, {"id": 11, "file": "p.png"}]})");
    auto all = CompileResources(d, s.dir());
    auto header = [](Bytes& b, uint32_t bits, uint32_t imageBytes) {
        b.u32(40).u32(3).u32(2).u16(1).u16(bits).u32(0).u32(imageBytes).u32(0).u32(0).u32(0).u32(0);
    };
    auto palette = [](Bytes& b, size_t n) {
        // Palette entries are stored blue, green, red, zero.
        b.raw({0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0});  // red, green, blue: first seen first
        for (size_t i = 3; i < n; ++i) b.u32(0);
    };
    Bytes four;
    // Three 4-bit pixels need 2 bytes, padded to a 4-byte row; two rows make 8. At 8 bits the 3
    // bytes also pad to 4, so the size is the same.
    header(four, 4, 8);
    palette(four, 16);
    // The bottom row blue, red, green has indexes 2, 0, 1, packed high nibble first as 0x20 0x10.
    four.raw({0x20, 0x10, 0, 0}).raw({0x01, 0x00, 0, 0});  // bottom row first
    EXPECT_BYTES(Only(all, kBitmap, 10).data, four.b);
    Bytes eight;
    header(eight, 8, 8);
    palette(eight, 256);
    eight.raw({2, 0, 1, 0}).raw({0, 1, 0, 0});
    EXPECT_BYTES(Only(all, kBitmap, 11).data, eight.b);
}

TEST(RescompGolden, IconGroupAndImage) {
    Scratch s;
    // 2 x 2: white, transparent / transparent, red.
    s.Png("i.png", 2, 2, {0xFFFFFFFF, 0x00000000, 0x00123456, 0xFFFF0000});
    Json d = Json::parse(R"({"icons": [{"id": 2100, "file": "i.png", "bits": 4}]})");
    auto all = CompileResources(d, s.dir());
    Bytes img;
    // The height is doubled to 4 because the mask follows the colour rows. Two colour and two mask
    // rows of 4 bytes make the 16 image bytes.
    img.u32(40).u32(2).u32(4).u16(1).u16(4).u32(0).u32(16).u32(0).u32(0).u32(0).u32(0);
    img.raw(
        {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0});  // black kept for the mask, white, red
    for (int i = 3; i < 16; ++i) img.u32(0);
    img.raw({0x02, 0, 0, 0}).raw({0x10, 0, 0, 0});  // colour rows, bottom first
    img.raw({0x80, 0, 0, 0}).raw({0x40, 0, 0, 0});  // mask rows: transparent pixels set
    EXPECT_BYTES(Only(all, kIcon, 1).data, img.b);
    Bytes group;
    // The entry holds width, height, 16 colours, a zero byte, planes, bits and the image's size.
    // The id 1 that follows links the group to the icon image checked above.
    group.u16(0).u16(1).u16(1).u8(2).u8(2).u8(16).u8(0).u16(1).u16(4).u32(
        static_cast<uint32_t>(img.b.size()));
    group.u16(1);
    EXPECT_BYTES(Only(all, kGroupIcon, 2100).data, group.b);
}

TEST(RescompGolden, CursorGroupAndImage) {
    Scratch s;
    // The second pixel is not pure white, yet is expected as the white entry of the two-colour
    // palette.
    s.Png("c.png", 2, 1, {0xFF000000, 0xFFF0F0F0});
    Json d = Json::parse(R"({"cursors": [{"id": 2000, "file": "c.png", "hotspot": [1, 0]}]})");
    auto all = CompileResources(d, s.dir());
    Bytes img;
    // The hotspot x, y comes ahead of the bitmap header.
    img.u16(1).u16(0);
    img.u32(40).u32(2).u32(2).u16(1).u16(1).u32(0).u32(8).u32(0).u32(0).u32(0).u32(0);
    img.raw({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0});
    // Black, white gives the bits 01, hence 0x40; the mask row is zero because both pixels are
    // opaque.
    img.raw({0x40, 0, 0, 0}).raw({0, 0, 0, 0});
    EXPECT_BYTES(Only(all, kCursor, 1).data, img.b);
    Bytes group;
    // Cursor groups use type 2 and word-sized dimensions, with the height doubled here too. The
    // size includes the 4 hotspot bytes.
    group.u16(0)
        .u16(2)
        .u16(1)
        .u16(2)
        .u16(2)
        .u16(1)
        .u16(1)
        .u32(static_cast<uint32_t>(img.b.size()))
        .u16(1);
    EXPECT_BYTES(Only(all, kGroupCursor, 2000).data, group.b);
}

TEST(RescompGolden, BlobDirectorySortedAndAligned) {
    // Strings come before dialogs and dialog 9 before 3, so the expected order can come only from
    // sorting.
    Json d = Json::parse(R"({"language": 1033, "strings": {"1": "a"},
        "dialogs": [{"id": 9, "cx": 1, "cy": 1}, {"id": 3, "cx": 1, "cy": 1}]})");
    std::vector<uint8_t> blob = Compile(d, "");
    Bytes head;
    head.raw({'D', 'R', 'E', 'S'}).u32(1).u32(3).u32(0);
    // Stops the test before the reads below could run past a short blob: a 16-byte header and
    // three 20-byte entries.
    ASSERT_GE(blob.size(), 16u + 60u);
    EXPECT_TRUE(std::equal(head.b.begin(), head.b.end(), blob.begin()));
    auto all = ReadBlob(blob);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].type, kDialog);
    EXPECT_EQ(all[0].id, 3u);
    EXPECT_EQ(all[1].id, 9u);
    EXPECT_EQ(all[2].type, kString);
    EXPECT_EQ(all[2].language, 1033u);
    for (size_t i = 0; i < 3; ++i) {
        // The offset sits 12 bytes into an entry; its low two bytes are enough to test
        // divisibility by 4.
        uint32_t off = blob[16 + i * 20 + 12] | blob[16 + i * 20 + 13] << 8;
        EXPECT_EQ(off % 4, 0u) << "entry " << i;
    }
    std::string text = Dump(blob);
    EXPECT_NE(text.find("RT_DIALOG (5) id 3 language 1033"), std::string::npos) << text;
    EXPECT_NE(text.find("  1 \"a\""), std::string::npos) << text;
}

TEST(RescompGolden, DumpReadsEveryKindBack) {
    Scratch s;
    s.Png("i.png", 2, 2, {0xFFFFFFFF, 0, 0, 0xFFFF0000});
    Json d = Json::parse(R"({"dialogs": [{"id": 5, "form": "ex", "caption": "Cap", "cx": 4, "cy": 5,
        "font": {"size": 8, "face": "MS Shell Dlg"}, "controls": [{"id": 1, "class": "BUTTON", "text": "OK",
        "cx": 1, "cy": 1}]}], "icons": [{"id": 2100, "file": "i.png"}], "bitmaps": [{"id": 2, "file": "i.png",
        "bits": 4}], "version": {"fileVersion": "1.2.3.4", "strings": {"InternalName": "R"}}})");
    std::string text = Dump(Compile(d, s.dir()));
    // Some of these are defaults: charset 1, 8 bits for the icon, and a product version equal to
    // the file version. An 8-bit image shows 0 colours because 256 does not fit the byte.
    for (const char* want :
         {"caption \"Cap\"", "font 8 weight 0 italic 0 charset 1 \"MS Shell Dlg\"",
          "control 1 class #128 text \"OK\"", "image 1: 2x2 colours 0 planes 1 bits 8",
          "DIB header 40 2x2 planes 1 bits 4", "file 1.2.3.4 product 1.2.3.4",
          "InternalName = \"R\"", "Translation 1033/1200"}) {
        SCOPED_TRACE(want);
        EXPECT_NE(text.find(want), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace rescomp::test
