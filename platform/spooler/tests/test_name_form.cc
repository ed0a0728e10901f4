// Printer names in Unicode's composed form: a name whose accented letters
// are letters with combining marks (where one character stands for both)
// would list as the composed name, another printer's, so a registration
// refuses it and says the composed form; a name already composed, or one
// whose marks compose with nothing, is registered.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "winplat/spooler_testing.h"
#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

namespace sp = winplat::spooler;
namespace wt = winplat::test;

const std::string kComposedWords = "its characters in composed form, NFC, as \"";

TEST(NameForm, NamesNotComposedAreRefusedWithTheirComposedForm) {
    struct Case {
        const char* label;
        const char* name;      // UTF-8
        const char* composed;  // nullptr: the name is in composed form
    } cases[] = {
        {"composed u with diaeresis", "B\xC3\xBCro", nullptr},
        {"u and a combining diaeresis", "Bu\xCC\x88ro", "B\xC3\xBCro"},
        {"e and a combining acute",
         "Caf"
         "e\xCC\x81",
         "Caf\xC3\xA9"},
        // Marks of two classes out of their canonical order compose too.
        {"a, circumflex, dot below", "a\xCC\x82\xCC\xA3", "\xE1\xBA\xAD"},
        {"a with circumflex and dot below", "\xE1\xBA\xAD", nullptr},
        // A singleton: the Angstrom sign is the letter A with ring.
        {"Angstrom sign", "10 \xE2\x84\xAB", "10 \xC3\x85"},
        // Conjoining jamo compose into a syllable, by arithmetic.
        {"Hangul jamo L V", "\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80"},
        {"Hangul jamo L V T", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", "\xEA\xB0\x81"},
        {"Hangul syllable", "\xEA\xB0\x80", nullptr},
        // No character stands for n with diaeresis: the mark stays.
        {"n and a combining diaeresis",
         "Spi\xC3\xB1"
         "al n\xCC\x88",
         nullptr},
        // Excluded from composition: KA with nukta stays two characters.
        {"Devanagari KA with nukta, one character", "\xE0\xA5\x98", "\xE0\xA4\x95\xE0\xA4\xBC"},
        {"Devanagari KA and nukta", "\xE0\xA4\x95\xE0\xA4\xBC", nullptr},
        {"Devanagari word",
         "\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string why = sp::WhyPrinterNameRefused(c.name);
        if (!c.composed) {
            EXPECT_EQ(why, "");
            continue;
        }
        EXPECT_NE(why.find(kComposedWords + c.composed + "\""), std::string::npos) << why;
    }
}

// A surrogate spelt in UTF-8 (three bytes, alone or as one half of a pair)
// is no character: the name is refused as no UTF-8, never given a form.
TEST(NameForm, SurrogatesInANameAreRefusedAsNoUtf8) {
    struct Case {
        const char* label;
        const char* name;
    } cases[] = {
        {"high surrogate alone", "A\xED\xA0\x80z"},
        {"low surrogate alone", "A\xED\xB0\x80z"},
        {"a pair, each half spelt on its own", "A\xED\xA0\xBD\xED\xB8\x80z"},
        {"low surrogate between u and a diaeresis", "u\xED\xB0\x80\xCC\x88"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string why = sp::WhyPrinterNameRefused(c.name);
        EXPECT_NE(why.find("it is not valid UTF-8 from byte 1:"), std::string::npos) << why;
        EXPECT_EQ(why.find(kComposedWords), std::string::npos) << why;
        sp::PrinterSetup setup;
        setup.name = c.name;
        EXPECT_EQ(sp::CheckPrinterSetup(setup), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    }
}

// The two spellings of one name: the second registration is refused, and
// the sandbox holds one printer.
TEST(NameForm, TheSecondSpellingOfANameIsNotASecondPrinter) {
    wt::ScopedSandbox box;
    sp::PrinterSetup composed;
    composed.name = "B\xC3\xBCro";
    ASSERT_EQ(sp::RegisterPrinter(composed), 0u);
    sp::PrinterSetup decomposed;
    decomposed.name = "Bu\xCC\x88ro";
    EXPECT_EQ(sp::RegisterPrinter(decomposed), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    HANDLE h = nullptr;
    std::u16string second = u"Bu\u0308ro";
    EXPECT_FALSE(OpenPrinterW(second.data(), &h, nullptr)) << "no second printer";
    std::u16string first = u"B\u00FCro";
    ASSERT_TRUE(OpenPrinterW(first.data(), &h, nullptr));
    ClosePrinter(h);
}

// Against Python's own tables: each character beyond ASCII between two
// letters, refused for its form exactly where NFC changes the name.
TEST(NameForm, AgreesWithPythonsNormalForm) {
    const std::string python = "/usr/bin/python3";
    std::FILE* pipe = ::popen(
        (python +
         " -c \"import unicodedata as u,sys\n"
         "for c in range(0xA0, 0x30000):\n"
         "  if 0xD800 <= c <= 0xDFFF or u.category(chr(c)) in ('Cn', 'Co', 'Cc', 'Cf', 'Zs', "
         "'Zl', 'Zp'): continue\n"
         "  s = 'A' + chr(c) + 'z'\n"
         "  sys.stdout.write('%X %d\\\\n' % (c, u.normalize('NFC', s) != s))\" 2>/dev/null")
            .c_str(),
        "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::pair<unsigned, bool>> expected;
    unsigned cp = 0;
    int changes = 0;
    while (std::fscanf(pipe, "%X %d", &cp, &changes) == 2) expected.emplace_back(cp, changes != 0);
    ::pclose(pipe);
    if (expected.empty()) GTEST_SKIP() << "no " << python << " with unicodedata";
    ASSERT_GT(expected.size(), 100000u);
    std::vector<unsigned> wrong;
    int refused = 0;
    for (const auto& [c, changed] : expected) {
        std::string name = "A";
        if (c < 0x800) {
            name += static_cast<char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            name += static_cast<char>(0xE0 | (c >> 12));
            name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        } else {
            name += static_cast<char>(0xF0 | (c >> 18));
            name += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        if (c >= 0x80) name += static_cast<char>(0x80 | (c & 0x3F));
        name += "z";
        const bool saysForm =
            sp::WhyPrinterNameRefused(name).find(kComposedWords) != std::string::npos;
        refused += saysForm;
        if (saysForm != changed && wrong.size() < 20) wrong.push_back(c);
    }
    EXPECT_TRUE(wrong.empty()) << "first: U+" << std::hex << (wrong.empty() ? 0 : wrong[0]);
    EXPECT_GT(refused, 1000);
}

}  // namespace
