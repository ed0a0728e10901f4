// The shared helper module: formatter, numeric helpers, text conversion, the
// module list and the driver data file, and the per-user folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pclscript/common/console_user.h"
#include "pclscript/common/format.h"
#include "pclscript/common/numeric.h"
#include "pclscript/common/userfolder.h"
#include "pclscript/tests/driver_test_util.h"

namespace pclscript {
namespace {

using test::W;

// The arguments go to the formatter as a pointer and a count, so a case may supply fewer of them
// than its format asks for. Expected is also the source of the expected length.
struct FormatCase {
    const char* label;
    const char* format;
    std::vector<FormatArg> args;
    const char* expected;
};

TEST(Formatter, ConversionsAndWidths) {
    // The rows fix these rules. Numbers are padded only with the 0 flag or with l, and a width
    // smaller than the number keeps its last digits: 123 with width 2 gives 23. %c takes the low
    // byte, so 0x141 gives 0x41, which is A. %f divides by 256 and rounds to three decimals: 0x101
    // is 257/256 = 1.0039, printed as 1.004, and trailing zeros are dropped. At most four width
    // digits count, not including leading zeros. An argument of the wrong type writes nothing but
    // still uses up its slot, while an unknown letter is copied and uses none.
    const FormatCase cases[] = {
        {"zero-padded width", "%04d", {7}, "0007"},
        {"width without zero flag adds nothing", "%4d", {7}, "7"},
        {"width keeps the last digits", "%2d", {123}, "23"},
        {"l always pads", "%3l", {5}, "005"},
        {"negative", "%d", {-42}, "-42"},
        {"unsigned ignores width", "%2u", {4000000000u}, "4000000000"},
        {"hex of zero has two digits", "%x", {0}, "00"},
        {"hex upper case without padding", "%X", {0x1F3}, "1F3"},
        {"one character", "%c", {0x141}, "A"},
        {"text", "[%s]", {"PJL"}, "[PJL]"},
        {"true", "%b", {1}, "true"},
        {"false", "%b", {0}, "false"},
        {"fixed half", "%f", {0x180}, "1.5"},
        {"fixed whole", "%f", {0x100}, "1"},
        {"fixed negative", "%f", {-0x180}, "-1.5"},
        {"fixed three decimals", "%f", {0x101}, "1.004"},
        {"fixed two decimals", "%f", {0x10D}, "1.051"},
        {"unknown letter takes no slot", "%q%d", {9}, "q9"},
        {"percent at the end writes nothing", "ab%04", {1}, "ab"},
        {"leading zeros of the width", "%00005d", {7}, "00007"},
        {"a fifth width digit is skipped", "%12345d|", {7}, "7|"},
        {"missing argument writes nothing", "%d-%d", {1}, "1-"},
        {"text slot for a number writes nothing", "%s|%d", {5, 6}, "|6"},
        {"number slot for a text writes nothing", "%d|%s", {"x", "y"}, "|y"},
        {"%n is not a conversion", "%n%s", {"t"}, "nt"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.label);
        char out[64];
        // The filler leaves no stray zeros in the buffer, so a terminator the formatter forgot to
        // write can't go unnoticed in the string comparison.
        std::memset(out, 'Z', sizeof(out));
        const int n = FormatStringArgs(out, sizeof(out), c.format, c.args.data(), c.args.size());
        EXPECT_STREQ(out, c.expected);
        // The return value is the number of characters written, without the terminating NUL.
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected)));
    }
}

TEST(Formatter, CapacityIsNeverExceeded) {
    char out[8];
    std::memset(out, 'Z', sizeof(out));
    // The capacity includes the NUL: with 6, five of the eight characters fit, then the NUL lands
    // in out[5] and out[6] keeps its filler. Output that was cut short is reported as -1, yet it
    // is still terminated.
    EXPECT_EQ(FormatString(out, 6, "%s%s", {"abcd", "efgh"}), -1);
    EXPECT_STREQ(out, "abcde");
    EXPECT_EQ(out[6], 'Z');
    // With capacity 0 there is no room even for the NUL, so the buffer must stay untouched. The
    // 'a' checked next is left over from the call before.
    EXPECT_EQ(FormatString(out, 0, "abc", {}), -1);
    EXPECT_EQ(out[0], 'a');
    // An exact fit is not a truncation: three characters plus the NUL fill a capacity of 4.
    EXPECT_EQ(FormatString(out, 4, "abc", {}), 3);
}

// The expected value for 30.5 degrees is the midpoint of 0.5 and 0.515, the sines of 30 and 31
// degrees to three decimals. The true sine, about 0.50754, lies outside the tolerance of 1e-5, so
// replacing the table with an exact sine would fail here. Angles outside one turn are reduced
// first: 750 is two turns plus 30. The huge angle is compared with the function's own result for
// the reduced angle, which also proves that the reduction finishes, and NaN must give 0.
TEST(Numeric, SineAndCosineFromTheTable) {
    struct Case {
        const char* label;
        // A function pointer lets the same loop run the sine and the cosine cases.
        float (*f)(float);
        float angle;
        float expected;
    } cases[] = {
        {"interpolated", SineDegrees, 30.5f, 0.5075f},
        {"whole degree", SineDegrees, 30.0f, 0.5f},
        {"negative quarter", SineDegrees, -90.0f, -1.0f},
        {"second quadrant", SineDegrees, 150.0f, 0.5f},
        {"third quadrant", SineDegrees, 210.0f, -0.5f},
        {"beyond a turn", SineDegrees, 750.0f, 0.5f},
        {"huge angle ends", SineDegrees, 1e30f, SineDegrees(std::fmod(1e30f, 360.0f))},
        {"not a number", SineDegrees, NAN, 0.0f},
        {"cosine half turn", CosineDegrees, 180.0f, -1.0f},
        {"cosine full turn", CosineDegrees, 360.0f, 1.0f},
        {"cosine 60", CosineDegrees, 60.0f, 0.5f},
        {"cosine 120", CosineDegrees, 120.0f, -0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_NEAR(c.f(c.angle), c.expected, 1e-5f);
    }
}

TEST(Numeric, CopyWideBoundedFillsWithZeros) {
    WCHAR out[6];
    for (auto& c : out) c = u'Z';
    // The count covers the terminator, so 4 leaves room for three characters of the source.
    CopyWideBounded(out, u"abcdef", 4);
    // Both strings are built with an explicit length of 4, because a comparison that stopped at
    // the first NUL would not see what lies behind it.
    EXPECT_EQ(std::u16string(out, 4), std::u16string(u"abc\0", 4));
    EXPECT_EQ(out[4], u'Z');
    CopyWideBounded(out, u"a", 4);
    // The rest of the bounded range is cleared after a short source. Without that, the b and c of
    // the first copy would remain in out[1] and out[2].
    EXPECT_EQ(std::u16string(out, 4), std::u16string(u"a\0\0\0", 4));
    // A count of 0 writes nothing, not even a terminator.
    CopyWideBounded(out, u"q", 0);
    EXPECT_EQ(out[0], u'a');
}

TEST(Text, ConversionsAlwaysEndTheTarget) {
    winplat::test::ScopedSandbox box;
    WCHAR wide[4];
    // As with CopyWideBounded, a count of 4 means three characters and the NUL.
    ToWide(wide, "abcdef", 4);
    EXPECT_EQ(std::u16string(wide), u"abc");
    // Here a count of 0 does not mean an empty result: the character and its terminator are both
    // written. This differs from CopyWideBounded, so the two can't be exchanged without looking at
    // the count.
    ToWide(wide, "\xE9", 0);  // the ANSI code page: e acute
    EXPECT_EQ(wide[0], u'\u00E9');
    EXPECT_EQ(wide[1], 0);
    char ansi[4];
    ToAnsi(ansi, u"wxyz", 4);
    EXPECT_STREQ(ansi, "wxy");
    // The reverse direction follows the same rule for 0 and turns the character back into the
    // single byte 0xE9.
    ToAnsi(ansi, u"\u00E9", 0);
    EXPECT_STREQ(ansi, "\xE9");
}

// A data file image with only a header, a directory and the module list.
std::vector<uint8_t> ModuleListImage(
    const std::vector<std::pair<uint32_t, std::pair<uint32_t, std::string>>>& entries,
    uint32_t countOverride = 0) {
    // The 64 zero bytes hold the header, the directory of seven 4-byte slots at 24 to 51, and a
    // gap. The module list starts at 64 with its count, and its entries follow from 68. Slots that
    // are not set stay 0, which stands for an absent section.
    std::vector<uint8_t> img(64, 0);
    // Writes little-endian and grows the image on demand. Since resize fills with zeros, bytes
    // that are skipped over read as 0.
    auto put32 = [&](size_t off, uint32_t v) {
        if (img.size() < off + 4) img.resize(off + 4);
        for (int i = 0; i < 4; ++i) img[off + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::memcpy(img.data(), "QJSF", 4);
    put32(12, 24);          // directory offset
    put32(24 + 4 * 6, 64);  // slot of the module list
    put32(8, 24 + 4 * 7);   // directory end
    // The override lets a test store a count that disagrees with the entries really present. An
    // override of 0 means the true count is used.
    put32(64, countOverride ? countOverride : static_cast<uint32_t>(entries.size()));
    size_t off = 68;
    for (const auto& e : entries) {
        put32(off, e.first);
        put32(off + 4, e.second.first);
        // An entry takes 24 bytes: kind, suffix code and 16 bytes of name. Growing to the full
        // entry first pads a short name with zeros, while a name of 16 characters fills the field
        // and has no NUL.
        img.resize(off + 24, 0);
        std::memcpy(img.data() + off + 8, e.second.second.data(),
                    std::min<size_t>(16, e.second.second.size()));
        off += 24;
    }
    // The size field comes last because the image has been growing until here.
    put32(4, static_cast<uint32_t>(img.size()));
    return img;
}

// Suffix code 6 stands for the text A6 and code 7 for 36. The text replaces the first %s only, by
// plain substitution and not through a formatter, so %n, %x or a second %s in a stored name come
// out unchanged. A name containing a backslash, slash or colon, a bare dot-dot and an empty name
// all give null.
TEST(ModuleNames, SuffixIsTextAndOnlyBareNamesCount) {
    struct Case {
        const char* label;
        uint32_t suffix;
        std::string stored;
        const char16_t* expected;  // null: names nothing
    } cases[] = {
        {"suffix A6", 6, "R4KTSP%s.DLL", u"R4KTSPA6.DLL"},
        {"suffix 36", 7, "R4KTUI%s.DLL", u"R4KTUI36.DLL"},
        {"other code keeps the text", 0, "R4KTSP%s.DLL", u"R4KTSP%s.DLL"},
        {"only the first %s", 6, "A%s%s.DLL", u"AA6%s.DLL"},
        {"%n stays text", 6, "%n%s.DLL", u"%nA6.DLL"},
        {"%x stays text", 7, "%x%d%s", u"%x%d36"},
        {"a folder is refused", 0, "..\\EVIL.DLL", nullptr},
        {"a forward slash is refused", 6, "/tmp/%s.DLL", nullptr},
        {"a drive is refused", 0, "C:EVIL.DLL", nullptr},
        {"dot-dot is refused", 0, "..", nullptr},
        {"empty is refused", 0, "", nullptr},
        {"sixteen characters without a NUL", 0, "ABCDEFGHIJKL.DLL", u"ABCDEFGHIJKL.DLL"},
    };
    winplat::test::ScopedSandbox box;
    // The names handed out are not freed one by one. Destroying the heap releases whatever was
    // allocated from it, so a name must be read before that.
    HANDLE heap = HeapCreate(0, 8192, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The entry under test comes second, so the lookup has to match the kind and can't simply
        // take the first entry.
        auto img = ModuleListImage({{MODULE_RESOURCE_LIBRARY, {0, "X.DLL"}},
                                    {MODULE_MODEL_LIBRARY, {c.suffix, c.stored}}});
        WCHAR* name = GetModuleNameFromSpecFile(reinterpret_cast<ModelSpecFile*>(img.data()), heap,
                                                kModelLibrary);
        if (c.expected) {
            // This must stop the test on null, because building a string from a null pointer is
            // undefined.
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(std::u16string(name), c.expected);
        } else {
            EXPECT_EQ(name, nullptr);
        }
    }
    HeapDestroy(heap);
}

TEST(ModuleNames, SelectorsAndDamagedLists) {
    winplat::test::ScopedSandbox box;
    HANDLE heap = HeapCreate(0, 8192, 0);
    auto img = ModuleListImage({{MODULE_MODEL_LIBRARY, {6, "M%s.DLL"}},
                                {MODULE_UI_LIBRARY, {7, "U%s.DLL"}},
                                {MODULE_RESOURCE_LIBRARY, {6, "R%s.DLL"}}});
    auto* image = reinterpret_cast<ModelSpecFile*>(img.data());
    // Selector 1 is the UI library, while 2 and 3 both lead to the resource library. Values on
    // either side of 0 to 3 give null.
    EXPECT_EQ(std::u16string(GetModuleNameFromSpecFile(image, heap, 1)), u"U36.DLL");
    EXPECT_EQ(std::u16string(GetModuleNameFromSpecFile(image, heap, 2)), u"RA6.DLL");
    EXPECT_EQ(std::u16string(GetModuleNameFromSpecFile(image, heap, 3)), u"RA6.DLL");
    EXPECT_EQ(GetModuleNameFromSpecFile(image, heap, 4), nullptr);
    EXPECT_EQ(GetModuleNameFromSpecFile(image, heap, -1), nullptr);

    // A count that runs past the file names nothing, and nothing is read there.
    auto past = ModuleListImage({{MODULE_UI_LIBRARY, {7, "U%s.DLL"}}}, 0x0AAAAAAB);
    // The count is chosen for its product: 0x0AAAAAAB entries of 24 bytes make 2^32 + 8 bytes,
    // which wraps to 8 in 32-bit arithmetic and would then seem to fit. The image is only 92 bytes
    // long. The lookup must give null even though the first entry is present and matches.
    EXPECT_EQ(GetModuleNameFromSpecFile(reinterpret_cast<ModelSpecFile*>(past.data()), heap, 1),
              nullptr);
    // A section offset past the end.
    auto bad = ModuleListImage({{MODULE_UI_LIBRARY, {7, "U%s.DLL"}}});
    // Byte 48 is the low byte of the module list's slot, 24 + 4 * 6. The offset changes from 64 to
    // 240, beyond the 92 bytes of the image.
    bad[48] = 0xF0;
    EXPECT_EQ(GetModuleNameFromSpecFile(reinterpret_cast<ModelSpecFile*>(bad.data()), heap, 1),
              nullptr);
    HeapDestroy(heap);
}

// Puts a plain text (ids 1 to 6) at the end of an image and points its
// directory slot at it; `terminated` false leaves the NUL out, at the file's end.
void AddPlainText(std::vector<uint8_t>& img, int id, const std::string& text,
                  bool terminated = true) {
    // The offset has to be taken before the text is appended, since it is the old end of the
    // image.
    const uint32_t at = static_cast<uint32_t>(img.size());
    img.insert(img.end(), text.begin(), text.end());
    if (terminated) img.push_back(0);
    // Unlike the helper in ModuleListImage this one doesn't grow the image; it is only used for
    // header and directory fields, which already exist.
    auto put32 = [&](size_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i) img[off + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // Ids count from 1 and slots from 0, so id 1 is at byte 24 and id 6 at byte 44, just before
    // the module list's slot at 48.
    put32(24 + 4 * (id - 1), at);
    // The size field must follow the append, or the new text would lie outside the size that the
    // image declares.
    put32(4, static_cast<uint32_t>(img.size()));
}

TEST(ModuleNames, EachBuildNamesItsOwnFiles) {
    winplat::test::ScopedSandbox box;
    HANDLE heap = HeapCreate(0, 8192, 0);
    // The same image serves both builds. For the selectors, x64 reads this module list and x86
    // reads the plain texts added below, where selector 0 uses text 1 and so on up to selector 3
    // with text 4. The stored names differ between the two sources, so reading the wrong one shows
    // up.
    auto img = ModuleListImage({{MODULE_MODEL_LIBRARY, {6, "R4KTSP%s.DLL"}},
                                {MODULE_UI_LIBRARY, {7, "R4KTUI%s.DLL"}},
                                {MODULE_RESOURCE_LIBRARY, {6, "R4KTRC%s.DLL"}},
                                {MODULE_PORT_INFO_LIBRARY, {2, "OVSTPI"}},
                                {MODULE_PRECHECK_LIBRARY, {0, "OVSTPC32.DLL"}},
                                {MODULE_DEPT_CODE_LIBRARY, {2, "OVSTDC"}},
                                {MODULE_PORT_INFO_LIBRARY_64, {6, "OVSTPI%s.DLL"}},
                                {MODULE_RUNONCE_PROGRAM, {2, "CLN.EXE"}}});
    AddPlainText(img, 1, "R4KTSP.DLL");
    AddPlainText(img, 2, "R4KTUI");
    AddPlainText(img, 3, "R4KTRC32.DLL");
    AddPlainText(img, 4, "R4KTRC32.DLL");
    const auto* image = reinterpret_cast<const ModelSpecFile*>(img.data());
    // Turns a null result into a visible word, so that refused selectors can sit in the same table
    // as the others.
    auto text = [&](WCHAR* name) { return name ? std::u16string(name) : u"(none)"; };

    // The two names differ when the stored text is not yet a file name: for the x86 UI library
    // R4KTUI is stored, and R4KTUI2k.Dll is what gets loaded.
    struct Case {
        const char* label;
        DriverBuild build;
        int selector;
        const char16_t* name;
        const char16_t* loaded;
    } selectors[] = {
        {"x64 model library", DriverBuild::kX64, 0, u"R4KTSPA6.DLL", u"R4KTSPA6.DLL"},
        {"x64 UI library", DriverBuild::kX64, 1, u"R4KTUI36.DLL", u"R4KTUI36.DLL"},
        {"x64 resources", DriverBuild::kX64, 2, u"R4KTRCA6.DLL", u"R4KTRCA6.DLL"},
        {"x64 resources, selector 3", DriverBuild::kX64, 3, u"R4KTRCA6.DLL", u"R4KTRCA6.DLL"},
        {"x86 model library", DriverBuild::kX86, 0, u"R4KTSP.DLL", u"R4KTSP.DLL"},
        {"x86 UI library", DriverBuild::kX86, 1, u"R4KTUI", u"R4KTUI2k.Dll"},
        {"x86 resources", DriverBuild::kX86, 2, u"R4KTRC32.DLL", u"R4KTRC32.DLL"},
        {"x86 resources, selector 3", DriverBuild::kX86, 3, u"R4KTRC32.DLL", u"R4KTRC32.DLL"},
        {"x86 selector 4", DriverBuild::kX86, 4, u"(none)", u"(none)"},
    };
    for (const Case& c : selectors) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(text(GetModuleNameFromSpecFile(image, heap, c.selector, c.build)), c.name);
        EXPECT_EQ(text(GetDriverModuleFileName(image, heap, c.selector, c.build)), c.loaded);
    }

    // Lookup by kind reads the module list for both builds, but treats suffix code 2 differently.
    // On x86 it appends 2k.Dll for kinds 1 to 3, so OVSTPI becomes OVSTPI2k.Dll; for another kind,
    // such as the run-once program, the name stays as stored. On x64 code 2 changes nothing.
    struct KindCase {
        const char* label;
        DriverBuild build;
        DWORD kind;
        const char16_t* name;
    } kinds[] = {
        {"x86 code 2 takes the suffix", DriverBuild::kX86, MODULE_PORT_INFO_LIBRARY,
         u"OVSTPI2k.Dll"},
        {"x86 other code as stored", DriverBuild::kX86, MODULE_PRECHECK_LIBRARY, u"OVSTPC32.DLL"},
        {"x86 third status library", DriverBuild::kX86, MODULE_DEPT_CODE_LIBRARY, u"OVSTDC2k.Dll"},
        {"x86 code 2 outside kinds 1-3", DriverBuild::kX86, MODULE_RUNONCE_PROGRAM, u"CLN.EXE"},
        {"x64 code 2 as stored", DriverBuild::kX64, MODULE_PORT_INFO_LIBRARY, u"OVSTPI"},
        {"x64 status library", DriverBuild::kX64, MODULE_PORT_INFO_LIBRARY_64, u"OVSTPIA6.DLL"},
    };
    for (const KindCase& c : kinds) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(text(GetModuleNameOfKind(image, heap, c.kind, c.build)), c.name);
    }

    // These names and numbers depend on the build alone; no image is passed in.
    const BuildFileNames& x64 = FileNamesOf(DriverBuild::kX64);
    const BuildFileNames& x86 = FileNamesOf(DriverBuild::kX86);
    EXPECT_EQ(std::u16string(x64.graphicsDriver), u"R4KTGC36.DLL");
    EXPECT_EQ(std::u16string(x86.graphicsDriver), u"R4KTGC2K.DLL");
    EXPECT_EQ(std::u16string(x64.printerInterface), u"R4KTUC36.DLL");
    EXPECT_EQ(std::u16string(x86.printerInterface), u"R4KTUC2K.DLL");
    EXPECT_EQ(std::u16string(x64.replayLibrary), u"R4KTEMA6.DLL");
    EXPECT_EQ(std::u16string(x86.replayLibrary), u"R4KTEM.DLL");
    EXPECT_EQ(std::u16string(x64.replayProgram), u"R4KTEMA6.EXE");
    EXPECT_EQ(std::u16string(x86.replayProgram), u"R4KTEM.EXE");
    EXPECT_EQ(x64.platformKey, 16u);
    EXPECT_EQ(x86.platformKey, 3u);
    EXPECT_EQ(x64.statusKinds[0], 27u);
    EXPECT_EQ(x86.statusKinds[2], 3u);
    HeapDestroy(heap);
}

TEST(ModuleNames, SampleModelsNameTheX86Files) {
    winplat::test::ScopedSandbox box;
    HANDLE heap = HeapCreate(0, 8192, 0);
    for (const char* model : {"LX4535.SPC", "LXC4530.SPC", "LX3020.SPC"}) {
        SCOPED_TRACE(model);
        const std::vector<uint8_t> bytes =
            test::ReadHostFile(std::filesystem::path(DRV_DRIVER_DIR) / model);
        ASSERT_FALSE(bytes.empty());
        // The bytes are copied into 64-bit words so that the structure laid over them is suitably
        // aligned. Dividing by 8 and adding 1 always leaves enough room: 17 bytes get 3 words,
        // which is 24 bytes.
        std::vector<uint64_t> aligned(bytes.size() / 8 + 1);
        std::memcpy(aligned.data(), bytes.data(), bytes.size());
        const auto* image = reinterpret_cast<const ModelSpecFile*>(aligned.data());
        auto text = [](WCHAR* name) { return name ? std::u16string(name) : u"(none)"; };
        const char16_t* loaded[] = {u"R4KTSP.DLL", u"R4KTUI2k.Dll", u"R4KTRC32.DLL",
                                    u"R4KTRC32.DLL"};
        for (int selector = 0; selector < 4; ++selector) {
            SCOPED_TRACE(selector);
            EXPECT_EQ(text(GetDriverModuleFileName(image, heap, selector, DriverBuild::kX86)),
                      loaded[selector]);
        }
        // The text stored in the sample has no extension; the 2k.Dll seen in the loop is added by
        // GetDriverModuleFileName.
        EXPECT_EQ(text(GetModuleNameFromSpecFile(image, heap, 1, DriverBuild::kX86)), u"R4KTUI");
    }
    HeapDestroy(heap);
}

TEST(ModuleNames, X86TextsAreBoundedByTheImage) {
    winplat::test::ScopedSandbox box;
    HANDLE heap = HeapCreate(0, 8192, 0);
    struct Case {
        const char* label;
        std::string text;
        bool terminated;
        const char16_t* expected;
    } cases[] = {
        {"plain", "M.DLL", true, u"M.DLL"},
        {"no NUL before the file's end", "M.DLL", false, nullptr},
        {"empty", "", true, nullptr},
        {"a folder", "..\\M.DLL", true, nullptr},
        {"longer than a path", std::string(300, 'A'), true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // With no entries the image is 68 bytes long, so the text starts at 68. Unterminated,
        // M.DLL ends exactly at byte 73, the file size, and the search for its NUL has to give up
        // there instead of reading on.
        auto img = ModuleListImage({});
        AddPlainText(img, 1, c.text, c.terminated);
        WCHAR* name = GetModuleNameFromSpecFile(reinterpret_cast<const ModelSpecFile*>(img.data()),
                                                heap, kModelLibrary, DriverBuild::kX86);
        if (c.expected) {
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(std::u16string(name), c.expected);
        } else {
            EXPECT_EQ(name, nullptr);
        }
    }
    // No slot for the text (slot 0 points nowhere) and a slot past the end.
    auto img = ModuleListImage({});
    EXPECT_EQ(GetModuleNameFromSpecFile(reinterpret_cast<const ModelSpecFile*>(img.data()), heap, 1,
                                        DriverBuild::kX86),
              nullptr);
    // Byte 28 is the low byte of slot 1, which x86 reads for selector 1. The offset becomes 240 in
    // an image of 68 bytes.
    img[28] = 0xF0;
    EXPECT_EQ(GetModuleNameFromSpecFile(reinterpret_cast<const ModelSpecFile*>(img.data()), heap, 1,
                                        DriverBuild::kX86),
              nullptr);
    HeapDestroy(heap);
}

TEST(DriverDataFile, AcceptedOnlyWhenItsSizeFieldIsTheFileSize) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    auto good = test::ReadHostFile(std::filesystem::path(DRV_DRIVER_DIR) / "LX4535.SPC");
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        bool accepted;
    };
    // Each damaged variant starts from a fresh copy of the accepted file and changes one thing, so
    // a refusal can be traced to that change.
    std::vector<Case> cases = {{"as compiled", good, true}};
    {
        auto longer = good;
        longer.push_back(0);
        cases.push_back({"one byte longer than its size field", longer, false});
        auto shorter = good;
        shorter.pop_back();
        cases.push_back({"one byte shorter", shorter, false});
        auto magic = good;
        magic[0] = 'X';
        cases.push_back({"wrong magic", magic, false});
        auto dirEnd = good;
        // Copies the size field at offset 4 over the directory end at offset 8. A directory that
        // reaches the very end of the file leaves no room for sections and is refused, so the end
        // must lie below the size.
        std::memcpy(dirEnd.data() + 8, dirEnd.data() + 4, 4);
        cases.push_back({"directory ends at the file's end", dirEnd, false});
        cases.push_back({"too short for a header",
                         std::vector<uint8_t>(good.begin(), good.begin() + 20), false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The sandbox receives the bytes directly instead of the name of a sample model, and a new
        // one is made for every case.
        test::PrinterSandbox sandbox("", &c.bytes);
        ModelSpecFile* image = ReadDriverDataFile(sandbox.printer());
        EXPECT_EQ(image != nullptr, c.accepted);
        if (image) {
            EXPECT_EQ(std::memcmp(image, c.bytes.data(), c.bytes.size()), 0);
            // The caller owns the image and releases it with GlobalFree.
            GlobalFree(image);
        }
    }
}

TEST(DriverModules, LoadedFromTheDriverFolder) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    test::PrinterSandbox sandbox("LX4535.SPC");
    WCHAR folder[kMaxPath];
    ASSERT_TRUE(GetPrinterDriverFolder(sandbox.printer(), folder, kMaxPath));
    // The trailing backslash is part of the contract: a file name can be appended directly.
    EXPECT_EQ(std::u16string(folder).back(), u'\\');
    // A buffer too small for the folder makes the call fail; it doesn't deliver a shortened path.
    EXPECT_FALSE(GetPrinterDriverFolder(sandbox.printer(), folder, 3));
    ModelSpecFile* image = ReadDriverDataFile(sandbox.printer());
    ASSERT_NE(image, nullptr);
    for (int selector : {0, 1}) {
        SCOPED_TRACE(selector);
        HMODULE m = LoadDriverModule(sandbox.printer(), image, selector);
        ASSERT_NE(m, nullptr);
        if (selector == 0) {
            // Checks that selector 0 really loaded the model library, by looking for a function it
            // has to export.
            EXPECT_NE(GetProcAddress(m, "mdGetMyPrinterInfo"), nullptr);
        }
        FreeLibrary(m);
    }
    // A missing printer or a missing image gives null, just like a module that can't be loaded.
    EXPECT_EQ(LoadDriverModule(nullptr, image, 0), nullptr);
    EXPECT_EQ(LoadDriverModule(sandbox.printer(), nullptr, 0), nullptr);
    GlobalFree(image);
}

// A query function that answers the three names from a table.
const char* g_names[3];
// Follows the two-step protocol that BuildUserDataFolder relies on: a call with a null buffer
// reports the size needed, and a second call copies the text. The size includes the NUL, so Family
// needs 7 bytes. Any id other than maker and family is answered with the model name.
DWORD FakeQuery(const ModelSpecFile*, WORD id, WORD, DWORD, void* buffer, DWORD* size,
                DWORD* count) {
    const char* text = id == MI_MAKER_NAME    ? g_names[0]
                       : id == MI_FAMILY_NAME ? g_names[1]
                                              : g_names[2];
    // A null table entry plays a name the driver doesn't know. The non-zero result comes back with
    // size and count left unset.
    if (!text) return 50;
    const DWORD need = static_cast<DWORD>(std::strlen(text) + 1);
    *count = 1;
    if (!buffer) {
        *size = need;
        return 0;
    }
    // A buffer that is too small is refused before anything is copied, so no partial name is
    // delivered.
    if (*size < need) return 122;
    std::memcpy(buffer, text, need);
    return 0;
}

TEST(UserFolder, AppDataByOperatingSystem) {
    winplat::test::ScopedSandbox box;
    WCHAR folder[kMaxPath];
    winplat::test::SetOs(winplat::test::Os::Win98);
    ASSERT_TRUE(GetAppDataFolder(folder));
    WCHAR windows[kMaxPath];
    GetWindowsDirectoryW(windows, kMaxPath);
    std::u16string expected(windows);
    // A Windows directory that is a drive root ends in a backslash already; removing it avoids a
    // doubled separator in the expected path.
    if (expected.back() == u'\\') expected.pop_back();
    EXPECT_EQ(std::u16string(folder), expected + u"\\Application Data\\");

    winplat::test::SetOs(winplat::test::Os::Vista);
    ASSERT_TRUE(GetAppDataFolder(folder));
    PWSTR low = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppDataLow, 0, nullptr, &low)));
    std::u16string lowFolder(low);
    // The shell allocates this string and the caller has to free it, which is possible only after
    // the copy above.
    CoTaskMemFree(low);
    if (lowFolder.back() != u'\\') lowFolder += u'\\';
    EXPECT_EQ(std::u16string(folder), lowFolder);

    // Without the known folder, CSIDL_LOCAL_APPDATA's last part becomes LocalLow.
    winplat::test::HideExport("shell32.dll", "SHGetKnownFolderPath");
    ASSERT_TRUE(GetAppDataFolder(folder));
    WCHAR local[kMaxPath];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, local)));
    std::u16string l(local);
    // A trailing backslash has to go first, or the search below would find it and append LocalLow
    // to the folder instead of replacing its last part. For example, a path ending in
    // AppData\Local must become AppData\LocalLow.
    if (l.back() == u'\\') l.pop_back();
    EXPECT_EQ(std::u16string(folder), l.substr(0, l.rfind(u'\\') + 1) + u"LocalLow\\");
}

TEST(UserFolder, ModelNamesAppendedAndPathsRefused) {
    winplat::test::ScopedSandbox box;
    WCHAR base[kMaxPath];
    // The expected paths are built on this result, so the cases test only the part that the three
    // names add.
    ASSERT_TRUE(GetAppDataFolder(base));
    struct Case {
        const char* label;
        const char* maker;
        const char* family;
        const char* model;
        const char16_t* tail;  // null: refused
    } cases[] = {
        {"all three", "Maker", "Family", "Model", u"Maker\\Family\\Model\\"},
        {"an empty family adds nothing", "Maker", "", "Model", u"Maker\\Model\\"},
        {"a missing name adds nothing", "Maker", nullptr, "Model", u"Maker\\Model\\"},
        {"a name with a folder is refused", "Maker", "..\\..", "Model", nullptr},
        {"dot-dot is refused", "..", "Family", "Model", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        g_names[0] = c.maker;
        g_names[1] = c.family;
        g_names[2] = c.model;
        WCHAR out[kMaxPath];
        // The image may be null because FakeQuery ignores it; the names come from g_names, which
        // must be set before this call.
        const BOOL ok = BuildUserDataFolder(FakeQuery, nullptr, out);
        if (c.tail) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(std::u16string(out), std::u16string(base) + c.tail);
        } else {
            EXPECT_FALSE(ok);
            // A refusal also empties the output, so a caller that overlooks the result doesn't go
            // on with half a path.
            EXPECT_EQ(out[0], 0);
        }
    }
    // Three names of 250 characters, each with a separator, add 753 characters to the base folder.
    // The result must be a failure, not a shortened path. The string has to outlive the call,
    // since g_names holds only pointers to it.
    std::string longName(250, 'n');
    g_names[0] = g_names[1] = g_names[2] = longName.c_str();
    WCHAR out[kMaxPath];
    EXPECT_FALSE(BuildUserDataFolder(FakeQuery, nullptr, out));
}

TEST(ConsoleUser, TokenOnlyWhereTheSystemHasAConsoleSession) {
    winplat::test::ScopedSandbox box;
    winplat::test::SetOs(winplat::test::Os::Vista);
    HANDLE token = GetConsoleUserToken();
    ASSERT_NE(token, nullptr);
    // The token is a real handle that belongs to the caller, who has to close it.
    EXPECT_TRUE(CloseHandle(token));
    // Windows 2000 has no console session function: no token, no failure.
    winplat::test::SetOs(winplat::test::Os::Win2000);
    EXPECT_EQ(GetConsoleUserToken(), nullptr);
}

}  // namespace
}  // namespace pclscript
