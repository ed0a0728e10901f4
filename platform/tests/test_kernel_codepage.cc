/*
 * Checks the conversions between byte strings and UTF-16 for code pages 1252 (one byte per
 * character) and 932 (one or two). The first tests convert with explicit lengths and with -1, then
 * with buffers that are too small and characters a page cannot hold. Later ones switch the ANSI
 * code page inside a sandbox, so that CP_ACP and the Rtl functions, which take no code page, can
 * be seen following it. MultiByteToWideChar and WideCharToMultiByte fail on a short buffer, while
 * the Rtl pair cuts the text and reports success.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

TEST(KernelCodePage, RoundTrips) {
    struct Case {
        const char* label;
        UINT cp;
        std::string ansi;
        std::u16string wide;
    } cases[] = {
        {"1252 ASCII", 1252, "Printer 1", u"Printer 1"},
        {"1252 upper half", 1252, "\x80\x9F\xE9\xFF", u"\u20AC\u0178\u00E9\u00FF"},
        {"1252 undefined byte", 1252, "\x81", u"\u0081"},
        {"932 kana and kanji", 932, "\x83\x76\x83\x8A\x83\x93\x83\x5E\x88\xF3\x8D\xFC",
         u"プリンタ印刷"},
        {"932 half-width katakana", 932, "\xB1\xB2", u"\uFF71\uFF72"},
        {"932 mixed", 932,
         "A\x82\xA0"
         "B",
         u"A\u3042B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A null buffer of size 0 asks for the length needed. With an explicit source length no
        // terminator is counted: the 12 bytes of the kana and kanji case give 6.
        int n = MultiByteToWideChar(c.cp, 0, c.ansi.data(), static_cast<int>(c.ansi.size()),
                                    nullptr, 0);
        ASSERT_EQ(n, static_cast<int>(c.wide.size()));
        std::u16string w(static_cast<size_t>(n), u'\0');
        ASSERT_EQ(MultiByteToWideChar(c.cp, 0, c.ansi.data(), static_cast<int>(c.ansi.size()),
                                      w.data(), n),
                  n);
        EXPECT_EQ(w, c.wide);
        int m = WideCharToMultiByte(c.cp, 0, c.wide.data(), static_cast<int>(c.wide.size()),
                                    nullptr, 0, nullptr, nullptr);
        ASSERT_EQ(m, static_cast<int>(c.ansi.size()));
        std::string a(static_cast<size_t>(m), '\0');
        // Starts as TRUE so that the check below passes only if the call writes FALSE itself.
        BOOL usedDefault = TRUE;
        ASSERT_EQ(WideCharToMultiByte(c.cp, 0, c.wide.data(), static_cast<int>(c.wide.size()),
                                      a.data(), m, nullptr, &usedDefault),
                  m);
        EXPECT_EQ(a, c.ansi);
        EXPECT_FALSE(usedDefault);
    }
}

TEST(KernelCodePage, TerminatorCountsWithMinusOne) {
    WCHAR w[8];
    // With -1 the source runs to its terminator, which is converted and counted too: three letters
    // give 4.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, w, 8), 4);
    EXPECT_EQ(w[3], 0);
    char a[8];
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"abc", -1, a, 8, nullptr, nullptr), 4);
    EXPECT_STREQ(a, "abc");
}

TEST(KernelCodePage, ShortBuffersNeverSplitACharacter) {
    // "a" + two double-byte characters: 5 bytes.
    const std::u16string text = u"a\u3042\u3044";
    struct Case {
        int size;
        std::string written;
    } cases[] = {{4, "a\x82\xA0"}, {2, "a"}, {1, "a"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        char buf[8];
        memset(buf, '#', sizeof buf);
        SetLastError(0);
        // The text needs 1 + 2 + 2 bytes. With size 4 the first three are written and the fourth
        // stays free, since half of the second pair would be no character; with size 2 just the
        // letter fits.
        EXPECT_EQ(WideCharToMultiByte(932, 0, text.data(), 3, buf, c.size, nullptr, nullptr), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(std::string(buf, c.written.size()), c.written);
        EXPECT_EQ(buf[c.written.size()], '#');  // no half character after the whole ones
    }
    WCHAR w[2];
    EXPECT_EQ(MultiByteToWideChar(932, 0, "a\x82\xA0\x82\xA2", 5, w, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(KernelCodePage, CharactersOutsideTheCodePage) {
    char buf[8];
    BOOL used = FALSE;
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a\u3042b", 3, buf, 8, nullptr, &used), 3);
    EXPECT_EQ(std::string(buf, 3), "a?b");
    EXPECT_TRUE(used);
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"\U0001F600", 2, buf, 8, "*", &used),
              1);  // a pair is one character
    EXPECT_EQ(buf[0], '*');
    EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u00E9", 1, buf, 8, nullptr, &used), 1);
    EXPECT_EQ(buf[0], '?');
    // A lead byte without its trail byte.
    WCHAR w[4];
    EXPECT_EQ(MultiByteToWideChar(932, 0, "a\x82", 2, w, 4), 2);
    EXPECT_EQ(w[1], u'\u30FB');
    // The same input is replaced without this flag but refused with it; 0 is the failure result.
    EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "a\x82", 2, w, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(KernelCodePage, ArgumentErrorsAndAnsiCodePage) {
    WCHAR w[4];
    EXPECT_EQ(MultiByteToWideChar(1252, 0, nullptr, 3, w, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", 0, w, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", 1, w, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MultiByteToWideChar(1252, 0x100, "a", 1, w, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));

    winplat::test::ScopedSandbox sandbox;
    EXPECT_EQ(GetACP(), 1252u);
    winplat::test::SetAnsiCodePage(932);
    EXPECT_EQ(GetACP(), 932u);
    // 0x82 opens a double-byte character in 932 but is a whole character in 1252, so the answer
    // shows that CP_ACP follows the switch.
    EXPECT_TRUE(IsDBCSLeadByteEx(CP_ACP, 0x82));
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x82\xA0", 2, w, 4), 1);
    EXPECT_EQ(w[0], u'\u3042');
    winplat::test::ResetEnvironment();
}

}  // namespace

namespace {
// The truncating conversions: whole characters that fit, no error.
TEST(KernelCodePage, SystemConversionsCutWholeCharacters) {
    winplat::test::ScopedSandbox sandbox;
    winplat::test::SetAnsiCodePage(932);
    char a[4];
    ULONG n = 0;
    const WCHAR text[] = u"a\u3042\u3044";
    // Both sizes count bytes: the 6 stands for three UTF-16 units, and the result 0 is success
    // although the last character is left out.
    EXPECT_EQ(RtlUnicodeToMultiByteN(a, 4, &n, text, 6), 0);
    EXPECT_EQ(n, 3u);  // "a" and one double-byte character; the next would not fit
    EXPECT_EQ(std::string(a, 3), "a\x82\xA0");
    WCHAR w[2];
    // Four bytes hold two WCHARs, and n comes back in bytes as well, so 4 means two characters out
    // of three.
    EXPECT_EQ(RtlMultiByteToUnicodeN(w, 4, &n, "a\x82\xA0\x82\xA2", 5), 0);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(w[1], u'\u3042');
    winplat::test::SetAnsiCodePage(1252);
    EXPECT_EQ(RtlUnicodeToMultiByteN(a, 4, &n, u"\u00E9\u20AC", 4), 0);
    EXPECT_EQ(std::string(a, n), "\xE9\x80");
}
}  // namespace
