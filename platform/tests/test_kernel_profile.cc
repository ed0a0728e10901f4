/*
 * Runs the private-profile calls against an INI file in a sandbox. The fixture writes a known file
 * before the test body starts, and the tests read or change it through Windows paths, while two
 * helpers reach the same file through its host path to set or compare its exact bytes. Lookups,
 * lists, integers, writes, failed writes and text encodings are covered in turn. Expected counts
 * matter as much as the text, because the return value is how a caller learns that a result was
 * cut.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

using winplat::test::ScopedSandbox;

// The sandbox member is built before SetUp runs, so the folder and file made there lie inside it
// and no test sees another's changes.
class KernelProfile : public ::testing::Test {
  protected:
    void SetUp() override {
        CreateDirectoryW(u"C:\\Cfg", nullptr);
        // The oddities are deliberate: blanks after 5.10, a comment that contains an equals sign,
        // a padded section name, and two sections whose names differ only in case. Changing a line
        // here shifts expectations in several tests.
        Put("[Version]\r\n"
            "DriverVersion = 5.10 \r\n"
            "; a comment = not a key\r\n"
            "Quoted=\"  spaced  \"\r\n"
            "Single='x'\r\n"
            "Empty=\r\n"
            "NoEquals\r\n"
            "\r\n"
            "[ Numbers ]\r\n"
            "Dec=42\r\n"
            "Neg=-7\r\n"
            "Hex=0x1F\r\n"
            "Junk=abc\r\n"
            "Lead=12abc\r\n"
            "[version]\r\n"
            "Second=ignored\r\n");
    }
    // Replaces the whole file. Binary mode keeps the bytes as given, and the temporary stream
    // closes at the end of the statement, so the text is on disk before the next call.
    void Put(const std::string& text) {
        std::ofstream(winplat::test::HostPathOf(u"C:\\Cfg\\test.ini"), std::ios::binary) << text;
    }
    // Returns the bytes on disk, so a test can check line ends, comments and byte order marks that
    // the profile calls do not show.
    std::string Raw() {
        std::ifstream in(winplat::test::HostPathOf(u"C:\\Cfg\\test.ini"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static constexpr const WCHAR* kFile = u"C:\\Cfg\\test.ini";
    ScopedSandbox sandbox;
};

// Makes the terminators inside a list visible as bars. Callers add 1 to the returned length to
// take in the final terminator, which is why a complete list ends in two bars.
std::u16string List(const WCHAR* buf, DWORD n) {
    std::u16string s(buf, n);
    for (auto& c : s)
        if (c == 0) c = u'|';
    return s;
}

TEST_F(KernelProfile, ReadValues) {
    struct Case {
        const char* label;
        const WCHAR* section;
        const WCHAR* key;
        const WCHAR* def;
        DWORD size;
        std::u16string value;
        // Characters copied, without the terminator: with size 3, "5.10" becomes "5." and the
        // result is 2.
        DWORD result;
    } cases[] = {
        {"trimmed value", u"Version", u"DriverVersion", u"", 260, u"5.10", 4},
        {"case-insensitive names", u"VERSION", u"driverversion", u"", 260, u"5.10", 4},
        {"quotes removed", u"Version", u"Quoted", u"", 260, u"  spaced  ", 10},
        {"single quotes removed", u"Version", u"Single", u"", 260, u"x", 1},
        {"empty value", u"Version", u"Empty", u"dflt", 260, u"", 0},
        {"key without equals", u"Version", u"NoEquals", u"dflt", 260, u"", 0},
        {"comment is no key", u"Version", u"; a comment", u"dflt", 260, u"dflt", 4},
        {"missing key: default", u"Version", u"Nope", u"dflt", 260, u"dflt", 4},
        {"default loses trailing blanks", u"Version", u"Nope", u"dflt  ", 260, u"dflt", 4},
        {"null default", u"Version", u"Nope", nullptr, 260, u"", 0},
        {"missing section", u"Nope", u"DriverVersion", u"d", 260, u"d", 1},
        {"blank-padded section name", u"Numbers", u"Dec", u"", 260, u"42", 2},
        {"first of two sections", u"version", u"Second", u"d", 260, u"d", 1},
        {"cut to size - 1", u"Version", u"DriverVersion", u"", 3, u"5.", 2},
        {"default cut too", u"Version", u"Nope", u"abcdef", 4, u"abc", 3},
        {"size 1", u"Version", u"DriverVersion", u"", 1, u"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WCHAR buf[260];
        // The fill is not zero, so the terminator at which the comparison below stops has to come
        // from the call.
        std::fill(std::begin(buf), std::end(buf), u'#');
        DWORD n = GetPrivateProfileStringW(c.section, c.key, c.def, buf, c.size, kFile);
        EXPECT_EQ(n, c.result);
        EXPECT_EQ(std::u16string(buf), c.value);
    }
}

TEST_F(KernelProfile, ListsSectionsAndKeys) {
    WCHAR buf[256];
    // A null section asks for the section names. Both sections called version appear, though a
    // lookup by name reaches only the first.
    DWORD n = GetPrivateProfileStringW(nullptr, nullptr, u"", buf, 256, kFile);
    EXPECT_EQ(List(buf, n + 1), u"Version|Numbers|version||");
    n = GetPrivateProfileSectionNamesW(buf, 256, kFile);
    EXPECT_EQ(List(buf, n + 1), u"Version|Numbers|version||");
    n = GetPrivateProfileStringW(u"Numbers", nullptr, u"", buf, 256, kFile);
    EXPECT_EQ(List(buf, n + 1), u"Dec|Neg|Hex|Junk|Lead||");
    n = GetPrivateProfileSectionW(u"numbers", buf, 256, kFile);
    EXPECT_EQ(List(buf, n + 1), u"Dec=42|Neg=-7|Hex=0x1F|Junk=abc|Lead=12abc||");
    // A list that does not fit: cut, two terminators, size - 2.
    n = GetPrivateProfileSectionNamesW(buf, 12, kFile);
    // Of 12 characters two go to the terminators: "Version", its terminator and "Nu" make 10.
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(List(buf, 12), u"Version|Nu||");
    n = GetPrivateProfileStringW(u"Nope", nullptr, u"", buf, 256, kFile);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(GetPrivateProfileSectionNamesW(buf, 256, u"C:\\Cfg\\absent.ini"), 0u);
}

// The default serves only a missing key. Text without a number gives 0, and "12abc" gives 12
// because reading stops at the first character that is no digit.
TEST_F(KernelProfile, Integers) {
    struct Case {
        const WCHAR* key;
        int def;
        UINT value;
    } cases[] = {
        {u"Dec", 5, 42},  {u"Neg", 5, static_cast<UINT>(-7)},
        {u"Hex", 5, 31},  {u"Junk", 5, 0},
        {u"Lead", 5, 12}, {u"Missing", 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key)));
        EXPECT_EQ(GetPrivateProfileIntW(u"Numbers", c.key, c.def, kFile), c.value);
    }
}

TEST_F(KernelProfile, WritesKeepTheRestOfTheFile) {
    // Both names differ in case from the file's, so this has to change the existing line.
    ASSERT_TRUE(WritePrivateProfileStringW(u"version", u"driverVersion", u"6.0", kFile));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Numbers", u"New", u"1", kFile));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Added", u"K", u"V", kFile));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Numbers", u"Junk", nullptr, kFile));  // delete a key
    WCHAR buf[64];
    GetPrivateProfileStringW(u"Version", u"DriverVersion", u"", buf, 64, kFile);
    EXPECT_EQ(std::u16string(buf), u"6.0");
    std::string raw = Raw();
    EXPECT_NE(raw.find("; a comment = not a key\r\n"), std::string::npos);
    // The new key goes to the end of its own section, after Lead and before the next header.
    EXPECT_NE(raw.find("Lead=12abc\r\nNew=1\r\n[version]"), std::string::npos);
    EXPECT_NE(raw.find("\r\n[Added]\r\nK=V\r\n"), std::string::npos);
    EXPECT_EQ(raw.find("Junk"), std::string::npos);
    ASSERT_TRUE(
        WritePrivateProfileStringW(u"Numbers", nullptr, nullptr, kFile));  // delete a section
    EXPECT_EQ(GetPrivateProfileIntW(u"Numbers", u"Dec", -1, kFile), static_cast<UINT>(-1));
    // Second stands in the later of the two version sections, which lookup does not reach, so the
    // default comes back.
    EXPECT_EQ(GetPrivateProfileIntW(u"version", u"Second", -1, kFile), static_cast<UINT>(-1));

    // A new file; a missing folder; a bare name lies in the Windows folder.
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"V", u"C:\\Cfg\\new.ini"));
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"K", u"V", u"C:\\Nowhere\\new.ini"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // The folder has to exist first, since a write does not create it. The read below spells the
    // path in another case and still finds the file.
    CreateDirectoryW(u"C:\\WINDOWS", nullptr);
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"bare", u"plain.ini"));
    GetPrivateProfileStringW(u"S", u"K", u"", buf, 64, u"C:\\windows\\PLAIN.INI");
    EXPECT_EQ(std::u16string(buf), u"bare");
}

// Compares the bytes before and after, so a write that empties the file and then fails would be
// caught.
TEST_F(KernelProfile, FailedWriteKeepsTheOldFile) {
    std::string before = Raw();
    winplat::test::FailWrites("test.ini", ERROR_DISK_FULL, 10);
    EXPECT_FALSE(WritePrivateProfileStringW(u"Version", u"DriverVersion", u"9.9", kFile));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    winplat::test::ResetFaults();
    EXPECT_EQ(Raw(), before);
}

TEST_F(KernelProfile, AnsiAndUnicodeFiles) {
    // ANSI text in the code page, read through both interfaces.
    Put("[S]\r\nName=Z\xFCrich\r\n");
    WCHAR w[32];
    GetPrivateProfileStringW(u"S", u"Name", u"", w, 32, kFile);
    EXPECT_EQ(std::u16string(w), u"Z\u00FCrich");
    char a[32];
    EXPECT_EQ(GetPrivateProfileStringA("S", "Name", "", a, 32, "C:\\Cfg\\test.ini"), 6u);
    EXPECT_STREQ(a, "Z\xFCrich");
    // Size 4 leaves room for three bytes and the terminator.
    EXPECT_EQ(GetPrivateProfileStringA("S", "Name", "", a, 4, "C:\\Cfg\\test.ini"), 3u);
    EXPECT_STREQ(a, "Z\xFCr");
    // A UTF-16 file stays UTF-16 when written.
    Put(std::string("\xFF\xFE[\0S\0]\0\r\0\n\0K\0=\0\x42\x04\r\0\n\0", 22));
    GetPrivateProfileStringW(u"S", u"K", u"", w, 32, kFile);
    EXPECT_EQ(std::u16string(w), u"\u0442");
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"L", u"\u0443", kFile));
    EXPECT_EQ(Raw().substr(0, 2), "\xFF\xFE");
    GetPrivateProfileStringW(u"S", u"L", u"", w, 32, kFile);
    EXPECT_EQ(std::u16string(w), u"\u0443");
}

TEST_F(KernelProfile, DoubleByteValuesAreNeverSplit) {
    winplat::test::SetAnsiCodePage(932);
    Put("[S]\r\nK=a\x82\xA0\x82\xA2\r\n");  // "a" and two hiragana
    char a[8];
    // The result is size - 1 = 2 although the text left is only "a", so here the count is not the
    // string's length.
    EXPECT_EQ(GetPrivateProfileStringA("S", "K", "", a, 3, "C:\\Cfg\\test.ini"), 2u);
    EXPECT_STREQ(a, "a");  // the second byte of the buffer would split a character
    EXPECT_EQ(GetPrivateProfileStringA("S", "K", "", a, 8, "C:\\Cfg\\test.ini"), 5u);
    EXPECT_STREQ(a, "a\x82\xA0\x82\xA2");
}

}  // namespace

namespace {
// A list that exactly fills the buffer but one and then has more to say.
TEST_F(KernelProfile, ListCutRightAfterAWholeName) {
    Put("[abc]\r\n[de]\r\n");
    WCHAR buf[5];
    DWORD n = GetPrivateProfileSectionNamesW(buf, 5, kFile);
    // Cut and complete lists leave the same five characters, so only the count tells them apart: 3
    // is size - 2, while 4 is "abc" and its own terminator.
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(List(buf, 5), u"abc||");
    Put("[abc]\r\n");
    n = GetPrivateProfileSectionNamesW(buf, 5, kFile);
    EXPECT_EQ(n, 4u);  // it fits: the length without the final terminator
    EXPECT_EQ(List(buf, 5), u"abc||");
}
}  // namespace
