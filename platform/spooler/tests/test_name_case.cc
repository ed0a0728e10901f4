// Names that differ only in case are one name everywhere in the platform: in
// the file system, in registry keys and values, and in the spooler's printer
// and user names. Each row is one pair of spellings beyond ASCII.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winplat/spooler_testing.h"
#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

namespace sp = winplat::spooler;
namespace wt = winplat::test;

// Each spelling is held in both encodings because the wide API calls take UTF-16 while the printer
// setup and the user name take UTF-8. The two forms of a spelling must agree, since the printer
// tests register with one and open with the other.
struct NamePair {
    const char* label;
    const char *upperUtf8, *lowerUtf8;
    std::u16string upper, lower;
};

// Built on the first call and shared by the tests, so a new row extends them all. Rows must stay
// distinct names even with case ignored: a test runs its rows in one fixture, and a repeated name
// would make CREATE_NEW or RegisterPrinter fail on the later row.
const std::vector<NamePair>& Pairs() {
    static const std::vector<NamePair> pairs = {
        {"Greek", "ΑΒΓ", "αβγ", u"ΑΒΓ", u"αβγ"},
        {"Cyrillic", "ДРУК", "друк", u"ДРУК", u"друк"},
        {"Cyrillic U+0400 block", "ЁЇЎ", "ёїў", u"ЁЇЎ", u"ёїў"},
        {"Latin-1", "ÉCOLE", "école", u"ÉCOLE", u"école"},
        {"Latin Extended-A", "ŁÓDŹ", "łódź", u"ŁÓDŹ", u"łódź"},
        {"Latin Extended-A, even pairs", "ĀČĘŠ", "āčęš", u"ĀČĘŠ", u"āčęš"},
    };
    return pairs;
}

class NameCaseTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so this lives through all the rows of one
    // test, not just one row.
    wt::ScopedSandbox box_;
};

TEST_F(NameCaseTest, FilesMatchInEitherCase) {
    for (const auto& p : Pairs()) {
        SCOPED_TRACE(p.label);
        std::u16string written = u"C:\\" + p.upper + u".txt";
        std::u16string asked = u"C:\\" + p.lower + u".txt";
        HANDLE f = CreateFileW(written.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE) << GetLastError();
        // The file was opened with share mode 0, so the handle is closed first to keep a sharing
        // conflict out of the checks below.
        CloseHandle(f);
        EXPECT_NE(GetFileAttributesW(asked.c_str()), INVALID_FILE_ATTRIBUTES);
        // Creating the other spelling anew is the same file, so it exists already.
        HANDLE again = CreateFileW(asked.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(again, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    }
}

TEST_F(NameCaseTest, RegistryKeysAndValuesMatchInEitherCase) {
    for (const auto& p : Pairs()) {
        SCOPED_TRACE(p.label);
        std::u16string key = u"Software\\Test\\" + p.upper;
        HKEY k = nullptr;
        // Creates missing parent keys too, so Software\Test needs no setup of its own.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        DWORD v = 7;
        // The value has the same name as its key, so one row covers both kinds of name.
        ASSERT_EQ(RegSetValueExW(k, p.upper.c_str(), 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&v), sizeof v),
                  ERROR_SUCCESS);
        RegCloseKey(k);

        std::u16string other = u"Software\\Test\\" + p.lower;
        HKEY k2 = nullptr;
        // Opening, unlike RegCreateKeyExW, never creates a key, so a failed match can't be hidden
        // by a new empty key.
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, other.c_str(), 0, KEY_READ, &k2), ERROR_SUCCESS);
        DWORD got = 0, size = sizeof got, type = 0;
        EXPECT_EQ(RegQueryValueExW(k2, p.lower.c_str(), nullptr, &type,
                                   reinterpret_cast<BYTE*>(&got), &size),
                  ERROR_SUCCESS);
        // got starts at 0, so 7 has to come from the value written under the upper-case name.
        EXPECT_EQ(got, 7u);
        RegCloseKey(k2);
    }
}

TEST_F(NameCaseTest, PrinterOpensByEitherCase) {
    for (const auto& p : Pairs()) {
        SCOPED_TRACE(p.label);
        sp::PrinterSetup s;
        s.name = std::string("Printer ") + p.upperUtf8;
        ASSERT_EQ(sp::RegisterPrinter(s), 0u);
        // Not const, because OpenPrinterW takes a pointer to mutable characters.
        std::u16string asked = u"Printer " + p.lower;
        HANDLE h = nullptr;
        ASSERT_TRUE(OpenPrinterW(asked.data(), &h, nullptr)) << GetLastError();
        ClosePrinter(h);
        // A second registration under the other spelling is the same printer.
        sp::PrinterSetup again = s;
        again.name = std::string("Printer ") + p.lowerUtf8;
        EXPECT_EQ(sp::RegisterPrinter(again), static_cast<DWORD>(ERROR_PRINTER_ALREADY_EXISTS));
    }
}

// The rule a tool picks a sandbox's printer by is the store's: each pair is
// one name, and nothing else is.
TEST_F(NameCaseTest, PrinterNamesCompareAsTheStoreFoldsThem) {
    for (const auto& p : Pairs()) {
        SCOPED_TRACE(p.label);
        EXPECT_TRUE(sp::SamePrinterName(p.upperUtf8, p.lowerUtf8));
        // A name that merely begins with the other must not match: "ΑΒΓ" and "αβγ 2" are two
        // printers.
        EXPECT_FALSE(sp::SamePrinterName(p.upperUtf8, std::string(p.lowerUtf8) + " 2"));
    }
    struct Case {
        const char* label;
        std::string a, b;
        // Expected answer. Ignoring case doesn't drop accents, so "Büro" and "Buro" differ. A lone
        // 0xFC byte isn't valid UTF-8, and such a name is expected to match nothing, not even an
        // identical copy of itself.
        bool same;
    } cases[] = {
        {"ASCII in another case", "Office Printer", "OFFICE printer", true},
        {"a letter and its plain form", "Büro", "Buro", false},
        {"no UTF-8", "B\xFCro", "B\xFCro", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(sp::SamePrinterName(c.a, c.b), c.same);
    }
}

TEST_F(NameCaseTest, PrinterUserListMatchesEitherCase) {
    for (const auto& p : Pairs()) {
        SCOPED_TRACE(p.label);
        sp::PrinterSetup s;
        s.name = std::string("Users ") + p.upperUtf8;
        s.users = {p.upperUtf8};
        ASSERT_EQ(sp::RegisterPrinter(s), 0u);
        wt::SetUserName(p.lowerUtf8);
        // Same spelling as registered, so only the user name differs in case here.
        std::u16string name = u"Users " + p.upper;
        HANDLE h = nullptr;
        EXPECT_TRUE(OpenPrinterW(name.data(), &h, nullptr)) << GetLastError();
        // The EXPECT above lets the loop go on after a failed open, which can leave h null.
        if (h) ClosePrinter(h);
    }
}

}  // namespace
