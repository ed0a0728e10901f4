// The resource library as the user interface loads it: dialogs, strings,
// bitmaps, icons, the cursor and the version record, and every string and
// picture id that the sample models name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

using Json = nlohmann::json;
using winplat::test::ScopedSandbox;

// A missing or malformed file makes the parse throw, and gtest reports that as a failure of the
// calling test.
Json Load(const std::string& path) {
    std::ifstream f(path);
    return Json::parse(f);
}

// Turns the UTF-8 that the JSON parser delivers into UTF-16, so it can be compared with what
// LoadStringW returns. The input must be well formed, because the continuation bytes are read
// without a check on the end of the string.
std::u16string Utf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        // The lead byte alone gives the length of the sequence: below 0x80 one byte, below 0xE0
        // two, below 0xF0 three, otherwise four.
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
        // three. E2 82 AC, for example, starts as 2, becomes 0x82 after the second byte and 0x20AC
        // after the third.
        cp = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(static_cast<char16_t>(cp));
        i += n;
    }
    return out;
}

// Loads the library afresh for each test and frees it afterwards. Pointers from Data() lead into
// the loaded module, so they must not be kept past TearDown(); String() returns a copy.
class ResourceLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        module = LoadLibraryW(u"R4KTRCA6.DLL");
        ASSERT_NE(module, nullptr) << GetLastError();
    }
    void TearDown() override { FreeLibrary(module); }
    // Returns null when the library has no resource of that type and id. In that case *size is
    // left untouched, which is why callers set it to 0 first.
    const uint8_t* Data(LPCWSTR type, int id, DWORD* size = nullptr) {
        HRSRC r = FindResourceW(module, MAKEINTRESOURCEW(id), type);
        if (!r) return nullptr;
        if (size) *size = SizeofResource(module, r);
        return static_cast<const uint8_t*>(LockResource(LoadResource(module, r)));
    }
    std::u16string String(UINT id) {
        const WCHAR* p = nullptr;
        // With a buffer length of 0, LoadStringW stores a pointer to the string inside the module
        // instead of copying it. That text is not null-terminated, so the returned length has to
        // bound the copy. A missing string and an empty one both come out as an empty result.
        int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&p), 0);
        return n > 0 ? std::u16string(p, static_cast<size_t>(n)) : std::u16string();
    }
    // As a member it is built before SetUp() loads the library and destroyed after TearDown() has
    // freed it.
    ScopedSandbox sandbox{DRV_DRIVER_DIR};
    HMODULE module = nullptr;
};

// Compares each template with the table by parsing its raw bytes; no window is created. The layout
// is a DLGTEMPLATE, then menu, class, caption and font as 16-bit words, then the items.
TEST_F(ResourceLibrary, TheTwentyNineDialogsWithCaptionSizeFontAndButtons) {
    struct Case {
        int id;
        std::u16string caption;
        int cx, cy;
        char kind;  // d: document page, p: other page, g: dialog
    } cases[] = {
        {100, u"Basic", 456, 266, 'd'},
        {150, u"Output", 456, 266, 'd'},
        {200, u"Quality", 456, 266, 'd'},
        {250, u"Job Type", 456, 266, 'd'},
        {300, u"Device", 388, 266, 'p'},
        {350, u"Font", 212, 109, 'g'},
        {366, u"Edit Substitution Table", 338, 189, 'g'},
        {400, u"Overlay", 400, 237, 'g'},
        {450, u"Watermark", 392, 270, 'g'},
        {500, u"Output Options", 203, 114, 'g'},
        {550, u"Profile", 456, 266, 'd'},
        {600, u"Input Profile Name", 252, 141, 'g'},
        {650, u"Booklet", 408, 241, 'g'},
        {700, u"Fit to Output Paper Size", 408, 241, 'g'},
        {750, u"Pages per Sheet", 408, 241, 'g'},
        {800, u"Poster", 408, 241, 'g'},
        {850, u"Zoom", 408, 241, 'g'},
        {900, u"Support", 456, 266, 'p'},
        {950, u"Effects", 456, 266, 'd'},
        {1000, u"Custom Paper", 184, 129, 'g'},
        {1050, u"Custom Paper", 199, 152, 'g'},
        {1100, u"Duplex Options", 187, 72, 'g'},
        {1150, u"Cover Page", 252, 218, 'g'},
        {1200, u"Form / Tray", 336, 194, 'p'},
        {1250, u"Input Job Information", 270, 93, 'g'},
        {1300, u"Print", 140, 37, 'g'},
        {1350, u"JobType", 136, 65, 'g'},
        {1360, u"Input Dept. ID", 139, 62, 'g'},
        {1370, u"Input Job Type", 226, 123, 'g'},
    };
    std::vector<int> ids;
    // The callback is a captureless lambda because the API takes a plain function pointer, so the
    // vector travels through the LONG_PTR argument.
    EnumResourceNamesW(
        module, RT_DIALOG,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR p) -> BOOL {
            // For a resource with an integer id, the name pointer is the id itself and not an
            // address.
            reinterpret_cast<std::vector<int>*>(p)->push_back(
                static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
            // Returning FALSE would end the enumeration after the first name.
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&ids));
    // The table has 29 distinct ids and each must be found below, so an equal count also rules out
    // a dialog that the table does not list.
    EXPECT_EQ(ids.size(), 29u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        DWORD size = 0;
        const uint8_t* p = Data(RT_DIALOG, c.id, &size);
        ASSERT_NE(p, nullptr);
        const auto* t = reinterpret_cast<const DLGTEMPLATE*>(p);
        EXPECT_EQ(t->cx, c.cx);
        EXPECT_EQ(t->cy, c.cy);
        // The point size and typeface follow the caption only when this style is set; without it
        // the words read below would belong to the first item.
        ASSERT_TRUE(t->style & DS_SETFONT);
        const char16_t* w = reinterpret_cast<const char16_t*>(p + sizeof(DLGTEMPLATE));
        // Menu and class are variable-length fields. Only when both are a single zero word does
        // the caption start at the third word, as the next lines assume.
        ASSERT_EQ(w[0], 0);  // no menu
        ASSERT_EQ(w[1], 0);  // the default class
        std::u16string caption(w + 2);
        EXPECT_EQ(caption, c.caption);
        // Skips the menu word, the class word, the caption and its terminator, which brings it to
        // the point size.
        const char16_t* f = w + 3 + caption.size();
        EXPECT_EQ(f[0], 8);
        // The item walk starts just past this name: one word of point size, 12 characters and a
        // terminator.
        EXPECT_EQ(std::u16string(f + 1), u"MS Shell Dlg");
        // Walk the items for their ids and texts.
        size_t pos = reinterpret_cast<const uint8_t*>(f + 2 + 12) - p;
        // An id that occurs more than once keeps the text of its last item.
        std::map<int, std::u16string> items;
        for (int i = 0; i < t->cdit; ++i) {
            // Each item header starts on a 4-byte boundary, counted from the start of the
            // template: an item that ends at 70 is followed by one at 72.
            pos = (pos + 3) & ~size_t(3);
            ASSERT_LE(pos + sizeof(DLGITEMTEMPLATE), size);
            const auto* item = reinterpret_cast<const DLGITEMTEMPLATE*>(p + pos);
            const char16_t* q =
                reinterpret_cast<const char16_t*>(p + pos + sizeof(DLGITEMTEMPLATE));
            // The class is either 0xFFFF and an atom, two words in all, or a terminated string.
            q += q[0] == 0xFFFF ? 2 : std::u16string(q).size() + 1;
            // The title has the same two forms. An ordinal, which names a resource instead of
            // giving text, is recorded as "#".
            std::u16string text = q[0] == 0xFFFF ? u"#" : std::u16string(q);
            q += q[0] == 0xFFFF ? 2 : text.size() + 1;
            items[item->id] = text;
            // The word at q counts the bytes of creation data. The position moves past that word
            // and then past the data; with a count of 0 only the word is skipped.
            pos = reinterpret_cast<const uint8_t*>(q + 1) - p + q[0];
        }
        // A misread length anywhere in the walk tends to push the position past the end of the
        // resource, so this also checks the parsing.
        EXPECT_LE(pos, size);
        bool dialog = c.kind == 'g';
        // Both directions are tested: a dialog must have the button with this text, and a page
        // must not. Asking count() first keeps operator[] from inserting an empty entry for a
        // missing id.
        EXPECT_EQ(items.count(1) && items[1] == u"OK", dialog);
        EXPECT_EQ(items.count(2) && items[2] == u"Cancel", dialog);
        EXPECT_EQ(items.count(23) && items[23] == u"Help", dialog);
        EXPECT_EQ(items.count(140) == 1, c.kind == 'd');
        EXPECT_EQ(items.count(141) && items[141] == u"&Printer Status...", c.kind == 'd');
        if (c.id == 1300) {
            // The title of this item must be an ordinal and not a text.
            EXPECT_EQ(items[1310], u"#");
            EXPECT_EQ(items[1311], u"Canceling the printing job.\nPlease wait for a while.");
        }
        if (c.id == 900) {
            EXPECT_EQ(items[919], u"Click to view the Tollevarn Driver Download web page.");
        }
    }
}

TEST_F(ResourceLibrary, EveryShownTextIsHeldExactly) {
    // The eleven characters also pin the return value below: LoadStringW counts without the
    // terminator, and 12 places hold both.
    EXPECT_EQ(String(4000), u"\\/*?:.;\"<>|");
    WCHAR buf[12];
    EXPECT_EQ(LoadStringW(module, 4000, buf, 12), 11);
    Json shown = Load(std::string(DRV_SOURCE_DIR) + "/uispec/resources/tests/shown_texts.json");
    size_t n = 0;
    for (auto it = shown.begin(); it != shown.end(); ++it) {
        // Apart from this entry the keys are decimal string ids; std::stoul would throw on this
        // one.
        if (it.key() == "comment") continue;
        SCOPED_TRACE(it.key());
        EXPECT_EQ(String(static_cast<UINT>(std::stoul(it.key()))),
                  Utf16(it.value().get<std::string>()));
        ++n;
    }
    // Keeps the test from passing on an empty or badly shortened list, where the loop would
    // compare little or nothing.
    EXPECT_GT(n, 300u);
}

// Width, height and depth of a DIB resource, and the colour of its top-left pixel.
struct Dib {
    // The zeros remain when the data cannot be read, so a missing picture fails the callers' size
    // checks instead of crashing them.
    int32_t w = 0, h = 0;
    int bits = 0;
    uint32_t topLeft = 0;
};
// Handles palette pictures of 4 or 8 bits stored bottom-up with a 40-byte header. For icon images
// only the width and height are used by the caller.
Dib ReadDib(const uint8_t* p, DWORD size) {
    Dib d;
    if (!p || size < 40) return d;
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(p);
    d.w = h->biWidth;
    d.h = h->biHeight;
    d.bits = h->biBitCount;
    // A biClrUsed of 0 stands for the full palette: 16 entries at 4 bits, 256 at 8 bits. The
    // pixels start after it, so a wrong count would shift every row.
    size_t colours = h->biClrUsed ? h->biClrUsed : size_t(1) << d.bits;
    // Rows are padded to 4 bytes. A width of 38 at 8 bits is 304 bits, which rounds up to 10 units
    // of 32 bits, or 40 bytes.
    size_t stride = ((size_t(d.w) * d.bits + 31) / 32) * 4;
    // For an 8 x 8 picture of 4 bits with 16 colours the stride is 4, so the top row starts at 40
    // + 64 + 4 * 7 = 132.
    size_t row =
        40 + colours * 4 + stride * size_t(d.h - 1);  // rows bottom-up: the top row is last
    // The dimensions are already filled in here; only the colour stays 0.
    if (row >= size) return d;
    // At 4 bits a byte holds two pixels, the left one in the high half.
    unsigned index = d.bits == 8 ? p[row] : p[row] >> 4;
    const uint8_t* rgb = p + 40 + index * 4;
    // Palette entries are stored blue, green, red, unused; the result is 0xRRGGBB.
    d.topLeft = uint32_t(rgb[2]) << 16 | uint32_t(rgb[1]) << 8 | rgb[0];
    return d;
}

TEST_F(ResourceLibrary, BitmapsWithTheirSizesDepthsAndKeyColour) {
    // Holds the expected width and height by id. The assignments that follow add the families of
    // pictures that share a size.
    std::map<int, std::pair<int, int>> sizes = {
        {2500, {38, 63}},   {2510, {260, 374}}, {2511, {260, 338}},
        {2512, {215, 227}}, {2521, {289, 254}}, {2530, {8, 8}},
        {2620, {36, 48}},   {2621, {36, 48}},   {2680, {48, 48}}};
    const std::pair<int, int> frameP{116, 158}, frameL{162, 108}, contentP{96, 138},
        contentL{142, 88};
    sizes[2551] = frameP, sizes[2550] = frameL, sizes[2541] = frameP, sizes[2540] = frameL;
    // Covers 2560 to 2587 in groups of four: the first two ids of a group are wide, the last two
    // upright.
    for (int g = 0; g < 7; ++g) {
        sizes[2560 + 4 * g] = sizes[2561 + 4 * g] = contentL;
        sizes[2562 + 4 * g] = sizes[2563 + 4 * g] = contentP;
    }
    for (int id : {2600, 2601, 2604, 2605, 2606, 2607}) sizes[id] = contentP;
    for (int id : {2602, 2603, 2608, 2609, 2610, 2611}) sizes[id] = contentL;
    for (int id : {2630, 2631, 2636, 2637, 2640, 2641, 2644, 2645}) sizes[id] = frameP;
    for (int id : {2632, 2633, 2634, 2635, 2638, 2639, 2642, 2643}) sizes[id] = frameL;
    for (int id : {2801, 2803, 2805, 2807, 2809, 2811, 2852, 2854, 2856, 2858, 2860, 2862, 2864,
                   2866, 2868}) {
        // Each listed id is the upright picture of a pair, and the id just below it is the wide
        // one: 2801 is 116 x 158 and 2800 is 162 x 108.
        sizes[id] = frameP;
        sizes[id - 1] = frameL;
    }
    // Page pictures: two of each size, from 33 x 20 and 22 x 32 up to 472 x 283 and 311 x 458.
    const int zoom[6][4] = {{33, 20, 22, 32},     {67, 40, 44, 65},     {101, 60, 66, 98},
                            {202, 121, 133, 196}, {337, 202, 222, 327}, {472, 283, 311, 458}};
    for (int k = 0; k < 6; ++k) {
        // Each step takes four ids, two wide and two upright. For k = 5 these are 2671 and 2672 at
        // 472 x 283, then 2673 and 2674 at 311 x 458.
        sizes[2651 + 4 * k] = sizes[2652 + 4 * k] = {zoom[k][0], zoom[k][1]};
        sizes[2653 + 4 * k] = sizes[2654 + 4 * k] = {zoom[k][2], zoom[k][3]};
    }
    // Checks the table itself: assigning an id twice would silently overwrite its first size and
    // leave fewer than 123 entries.
    ASSERT_EQ(sizes.size(), 123u);
    std::vector<int> ids;
    EnumResourceNamesW(
        module, RT_BITMAP,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR p) -> BOOL {
            reinterpret_cast<std::vector<int>*>(p)->push_back(
                static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&ids));
    EXPECT_EQ(ids.size(), 123u);
    DWORD keySize = 0;
    const uint8_t* keyData = Data(RT_BITMAP, 2530, &keySize);
    // The corner pixel of picture 2530 is the reference colour for the backgrounds below. Were the
    // picture missing, the key would be 0, but 2530 is also in the table and would fail its size
    // check.
    uint32_t key = ReadDib(keyData, keySize).topLeft;
    for (const auto& [id, wh] : sizes) {
        SCOPED_TRACE(id);
        DWORD size = 0;
        const uint8_t* data = Data(RT_BITMAP, id, &size);
        Dib d = ReadDib(data, size);
        EXPECT_EQ(d.w, wh.first);
        EXPECT_EQ(d.h, wh.second);
        EXPECT_TRUE(d.bits == 4 || d.bits == 8);
        // Pictures below 2540 and the two exceptions have no background to compare with the key
        // colour.
        bool preview = id >= 2540 && id != 2620 && id != 2621;
        if (preview) {
            for (int s : {16, 8, 0}) {
                // Both channels become int before the subtraction, since an unsigned difference
                // would wrap when the key is brighter. The three channels are judged separately:
                // 200 against 210 passes, while a distance of 16 fails.
                int diff =
                    static_cast<int>((d.topLeft >> s) & 0xFF) - static_cast<int>((key >> s) & 0xFF);
                EXPECT_LE(std::abs(diff), 15) << "background of the preview picture";
            }
        }
    }
}

TEST_F(ResourceLibrary, IconGroupsAndTheCursor) {
    // Lists the expected icon groups. Being a set, it would swallow an id entered twice, and the
    // count check after the ranges would then fail.
    std::set<int> ids;
    auto range = [&](int a, int b) {
        for (int i = a; i <= b; ++i) ids.insert(i);
    };
    range(2100, 2105), range(2110, 2119), range(2130, 2134), range(2180, 2181), range(2190, 2191);
    range(2200, 2205), range(2210, 2218), range(2230, 2231), range(2240, 2248), range(2250, 2251);
    range(2261, 2265), range(2270, 2271), range(2273, 2296), range(2300, 2307), range(2320, 2329);
    range(2340, 2345);
    for (int i : {2150, 2151, 2152, 2155, 2156, 2157, 2160, 2161, 2162, 2163, 2164, 2165, 2166,
                  2167, 2170, 2171, 2172, 2173, 2174})
        ids.insert(i);
    ASSERT_EQ(ids.size(), 127u);
    for (int id : ids) {
        SCOPED_TRACE(id);
        DWORD size = 0;
        const uint8_t* g = Data(RT_GROUP_ICON, id, &size);
        ASSERT_NE(g, nullptr);
        // A 6-byte header and one 14-byte entry make 20 bytes, which covers the highest offset
        // read below, 19.
        ASSERT_GE(size, 20u);
        // Group fields are little-endian 16-bit values: the type at offset 2 and the number of
        // images at 4. The single entry starts at 6 with one byte each for width and height.
        EXPECT_EQ(g[2] | g[3] << 8, 1);  // icons
        EXPECT_EQ(g[4] | g[5] << 8, 1);  // one image
        int want = id >= 2200 && id <= 2205 ? 48 : 32;
        EXPECT_EQ(g[6], want);
        EXPECT_EQ(g[7], want);
        // The last field of the entry, at 6 + 12, is the id of the RT_ICON resource with the
        // pixels. The group holds no pixels itself, so the image is looked up separately.
        int image = g[18] | g[19] << 8;
        DWORD isize = 0;
        const uint8_t* data = Data(RT_ICON, image, &isize);
        Dib d = ReadDib(data, isize);
        EXPECT_EQ(d.w, want);
        // The height in an icon's header counts the colour picture and the mask beneath it, so a
        // 32-pixel icon states 64.
        EXPECT_EQ(d.h, 2 * want);
    }
    DWORD size = 0;
    const uint8_t* c = Data(RT_GROUP_CURSOR, 2000, &size);
    ASSERT_NE(c, nullptr);
    // Type 2 marks a cursor group; its header and entry have the same size as an icon's, so the
    // image id is again at 18.
    EXPECT_EQ(c[2] | c[3] << 8, 2);
    EXPECT_EQ(c[4] | c[5] << 8, 1);
    EXPECT_NE(Data(RT_CURSOR, c[18] | c[19] << 8), nullptr);
}

TEST_F(ResourceLibrary, VersionRecord) {
    // The version functions read the file by its path and do not use the module that the fixture
    // loaded.
    std::u16string path = winplat::test::DriverFolderPath() + u"\\R4KTRCA6.DLL";
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u) << GetLastError();
    std::vector<uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    // VerQueryValueW returns pointers into the block, so the block must outlive this record and
    // the texts below.
    VS_FIXEDFILEINFO* f = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&f), &len));
    EXPECT_EQ(f->dwFileVersionMS, 0x00050001u);
    EXPECT_EQ(f->dwFileVersionLS, 0x000F0001u);
    EXPECT_EQ(f->dwProductVersionMS, 0x00050001u);
    EXPECT_EQ(f->dwProductVersionLS, 0x000F0001u);
    EXPECT_EQ(f->dwFileType, static_cast<DWORD>(VFT_DRV));
    EXPECT_EQ(f->dwFileSubtype, static_cast<DWORD>(VFT2_DRV_PRINTER));
    EXPECT_EQ(f->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    // Only flag bits that the mask declares valid count, hence the AND before the comparison.
    EXPECT_EQ(f->dwFileFlags & f->dwFileFlagsMask, static_cast<DWORD>(VS_FF_PRIVATEBUILD));
    struct Case {
        std::u16string name, value;
    } cases[] = {{u"FileVersion", u"5.01.015.001"},
                 {u"ProductVersion", u"5.01.015.001"},
                 {u"InternalName", u"R4KTRCA6"},
                 {u"OriginalFilename", u"R4KTRCA6.DLL"}};
    for (const Case& c : cases) {
        // Narrowing character by character is enough here because the names are plain ASCII.
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        WCHAR* text = nullptr;
        // The table name joins language 0409, US English, and code page 04B0, which is 1200,
        // Unicode.
        std::u16string q = u"\\StringFileInfo\\040904B0\\" + c.name;
        ASSERT_TRUE(
            VerQueryValueW(block.data(), q.c_str(), reinterpret_cast<LPVOID*>(&text), &len));
        EXPECT_EQ(std::u16string(text), c.value);
    }
}

TEST_F(ResourceLibrary, EveryIdOfTheSampleModelsResolves) {
    for (const char* file : {"lx4535.json", "lxc4530.json", "lx3020.json"}) {
        SCOPED_TRACE(file);
        Json model = Load(std::string(DRV_SOURCE_DIR) + "/models/" + file);
        std::vector<std::pair<std::string, int>> ids;
        // The lambda calls itself, so it needs a named std::function that it can capture by
        // reference; auto would not allow that. The path records where an id was found, in the
        // form ".a[0].stringId", for the failure message.
        std::function<void(const Json&, const std::string&)> walk = [&](const Json& j,
                                                                        const std::string& path) {
            if (j.is_object()) {
                for (auto it = j.begin(); it != j.end(); ++it) {
                    // Only integer values are collected. Under these two keys a value of another
                    // type is walked like any other member.
                    if ((it.key() == "stringId" || it.key() == "marginStringId") &&
                        it->is_number_integer())
                        ids.push_back({path + "." + it.key(), it->get<int>()});
                    else
                        walk(*it, path + "." + it.key());
                }
            } else if (j.is_array()) {
                for (size_t i = 0; i < j.size(); ++i)
                    walk(j[i], path + "[" + std::to_string(i) + "]");
            }
        };
        walk(model, "");
        // Without a minimum, a model whose keys no longer match would pass with nothing checked.
        EXPECT_GT(ids.size(), 30u);
        for (const auto& [path, id] : ids)
            EXPECT_FALSE(String(static_cast<UINT>(id)).empty()) << path << " " << id;
        // The kind of resource depends on the key: 2 means a bitmap of this library, 14 to 18 are
        // only compared with the two permitted ids, and the rest must be strings that are not
        // empty.
        for (const Json& e : model["resourceIds"]) {
            int key = e["key"].get<int>(), id = e["resourceId"].get<int>();
            SCOPED_TRACE("resource key " + std::to_string(key));
            if (key == 2) {
                EXPECT_NE(Data(RT_BITMAP, id), nullptr);
            } else if (key >= 14 && key <= 18) {
                EXPECT_TRUE(id == 130 || id == 131)
                    << id;  // pictures of the device picture library
            } else {
                EXPECT_FALSE(String(static_cast<UINT>(id)).empty()) << id;
            }
        }
    }
}

}  // namespace

namespace {

// Handles no message, so the controls keep the state that the template gives them, which is what
// the test below examines.
INT_PTR CALLBACK QuietDialog(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

// The Basic page's and its dialogs' controls that their code relies on:
// the class, the style bits and whether the template shows them.
TEST_F(ResourceLibrary, BasicPageControlsByClassAndStyle) {
    // Adds up to 0x1049. The test asks for all of these bits together, so a plain radio button
    // without the icon or push-like bit fails.
    constexpr DWORD kPushLikeIconRadio = 0x1000 | 0x40 | 0x9;  // BS_PUSHLIKE | BS_ICON | auto radio
    constexpr DWORD kOwnerDrawnWithStrings = 0x10 | 0x200;  // CBS_OWNERDRAWFIXED | CBS_HASSTRINGS
    struct Case {
        int dialog, control;
        std::u16string cls;
        // The test masks the real style with this value, so additional bits are allowed and 0
        // demands nothing.
        DWORD style;  // bits that must be set
        bool visible;
    } cases[] = {
        {100, 112, u"ComboBox", CBS_DROPDOWNLIST, true},
        {100, 125, u"ComboBox", kOwnerDrawnWithStrings, true},
        {100, 127, u"Edit", WS_TABSTOP, true},
        {100, 128, u"msctls_updown32", 0, true},
        {100, 133, u"Button", kPushLikeIconRadio | WS_GROUP, true},
        {100, 138, u"Button", kPushLikeIconRadio, true},
        {100, 139, u"Static", 0, true},
        {100, 142, u"Button", WS_TABSTOP, true},
        {750, 762, u"Button", kPushLikeIconRadio | WS_GROUP, true},
        {750, 767, u"Button", kPushLikeIconRadio, true},
        {750, 769, u"Button", kPushLikeIconRadio | WS_GROUP, true},
        {750, 772, u"Button", kPushLikeIconRadio, true},
        {750, 675, u"Edit", WS_DISABLED, false},
        {750, 777, u"Static", 0, false},
        {750, 424, u"Static", 0, true},
        {1000, 1020, u"Button", BS_AUTOCHECKBOX, true},
        {1000, 1022, u"Button", BS_AUTORADIOBUTTON | WS_GROUP, true},
        {1050, 1062, u"ListBox", LBS_NOTIFY, true},
        {1100, 1112, u"ComboBox", CBS_DROPDOWNLIST, true},
        {1100, 516, u"Button", BS_AUTOCHECKBOX, true},
        {1150, 1163, u"Static", SS_ICON, true},
        {1150, 1182, u"ComboBox", CBS_DROPDOWNLIST, true},
    };
    // Serves as the owner or parent of each dialog, since a template with the child style cannot
    // be created without a parent. It is never shown.
    HWND host = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_TRUE(host);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dialog) + "/" + std::to_string(c.control));
        HWND dlg = CreateDialogParamW(module, MAKEINTRESOURCEW(c.dialog), host, QuietDialog, 0);
        ASSERT_TRUE(dlg);
        HWND w = GetDlgItem(dlg, c.control);
        ASSERT_TRUE(w);
        WCHAR cls[64] = {};
        GetClassNameW(w, cls, 64);
        // Window class names are not case-sensitive, so the comparison ignores case. The lengths
        // are compared first because this form of std::equal takes its length from the first range
        // alone.
        EXPECT_TRUE(std::u16string(cls).size() == c.cls.size() &&
                    std::equal(c.cls.begin(), c.cls.end(), cls,
                               [](char16_t a, char16_t b) {
                                   return std::tolower(static_cast<int>(a)) ==
                                          std::tolower(static_cast<int>(b));
                               }))
            << std::string(cls, cls + std::u16string(cls).size());
        const DWORD style = static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE));
        EXPECT_EQ(style & c.style, c.style);
        // Reads the control's own style bit. IsWindowVisible would also depend on the parents, and
        // the host window is hidden.
        EXPECT_EQ((style & WS_VISIBLE) != 0, c.visible);
        // Destroyed in each round, so no dialog made from the library's templates remains when
        // TearDown() frees it.
        DestroyWindow(dlg);
    }
    DestroyWindow(host);
}

}  // namespace
