// The wide string: Windows printf conversions against a table (numbers also
// against the C library's printf), edits at the edges, ANSI conversion.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "afx.h"

namespace {

std::string Utf8(const CString& s) {
    std::string out;
    for (char16_t c : s.str()) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Passes its arguments on through FormatV, so that a table row can build its string in place.
// Nothing checks the arguments against the format: each must have the type its conversion reads,
// which is why the rows cast to LONG, int64_t or size_t.
CString F(LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    CString s;
    s.FormatV(format, args);
    va_end(args);
    return s;
}

TEST(CStringFormat, WindowsConversions) {
    const char16_t wide[] = u"wide\u00e9";
    // Some rows need a word. A second conversion after %ld, %lu and %lld shows that the argument
    // list is still in step. %hd keeps the low 16 bits: 70000 - 65536 = 4464. 12.25 is an exact
    // tie and goes to the even digit, 12.2. %n takes its pointer argument but stores nothing, so
    // null is fine there. A lone % at the end vanishes, while the unknown %y is shown as written.
    struct Case {
        const char* label;
        // Formatted while the array is being built, so every conversion has already run before the
        // loop checks the first row.
        CString got;
        const char16_t* want;
    } cases[] = {
        {"%d", F(u"%d", -42), u"-42"},
        {"%i width", F(u"[%5i]", 42), u"[   42]"},
        {"%-5d", F(u"[%-5d]", 42), u"[42   ]"},
        {"%05d", F(u"[%05d]", -42), u"[-0042]"},
        {"%+d", F(u"%+d", 7), u"+7"},
        {"% d", F(u"% d", 7), u" 7"},
        {"%u of a negative", F(u"%u", -1), u"4294967295"},
        {"%ld is 32 bits", F(u"%ld|%d", static_cast<LONG>(-5), 9), u"-5|9"},
        {"%lu is 32 bits", F(u"%lu|%d", static_cast<ULONG>(0xFFFFFFFFu), 1), u"4294967295|1"},
        {"%x", F(u"%x", 0xBEEF), u"beef"},
        {"%X with #", F(u"%#X", 0xBEEF), u"0XBEEF"},
        {"%08X", F(u"%08X", 0xABCu), u"00000ABC"},
        {"%I64d", F(u"%I64d", static_cast<int64_t>(-1234567890123LL)), u"-1234567890123"},
        {"%I64u", F(u"%I64u", static_cast<uint64_t>(18446744073709551615ULL)),
         u"18446744073709551615"},
        {"%I64X", F(u"%I64X", static_cast<uint64_t>(0x123456789ABCULL)), u"123456789ABC"},
        {"%lld", F(u"%lld|%d", static_cast<long long>(1) << 40, 3), u"1099511627776|3"},
        {"%hd truncates", F(u"%hd", 70000), u"4464"},
        {"%Iu is pointer-sized", F(u"%Iu", static_cast<size_t>(77)), u"77"},
        {"%s is wide", F(u"[%s]", wide), u"[wide\u00e9]"},
        {"%ls is wide", F(u"[%ls]", u"ls"), u"[ls]"},
        {"%hs is narrow", F(u"[%hs]", "narrow"), u"[narrow]"},
        {"%S is narrow", F(u"[%S]", "cap"), u"[cap]"},
        {"%.2s cuts", F(u"[%.2s]", u"abcdef"), u"[ab]"},
        {"%-6s pads", F(u"[%-6s]", u"ab"), u"[ab    ]"},
        {"%6.3hs", F(u"[%6.3hs]", "abcdef"), u"[   abc]"},
        {"%s of null", F(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
        {"%c is wide", F(u"%c%c", u'\u00e9', u'x'), u"\u00e9x"},
        {"%lc", F(u"%lc", u'z'), u"z"},
        {"%hc is narrow", F(u"%hc", 'q'), u"q"},
        {"%3c", F(u"[%3c]", u'k'), u"[  k]"},
        {"%f", F(u"%f", 3.5), u"3.500000"},
        {"%.1f", F(u"%.1f", 12.25), u"12.2"},
        {"%8.3f", F(u"[%8.3f]", -1.5), u"[  -1.500]"},
        {"%g", F(u"%g", 0.0001), u"0.0001"},
        {"%e", F(u"%e", 12345.678), u"1.234568e+04"},
        {"%E", F(u"%.2E", 0.5), u"5.00E-01"},
        {"%%", F(u"100%%"), u"100%"},
        {"* width", F(u"[%*d]", 4, 7), u"[   7]"},
        {"* negative width is left", F(u"[%*d]", -4, 7), u"[7   ]"},
        {".* precision", F(u"[%.*f]", 2, 2.0), u"[2.00]"},
        {"unknown conversion shown", F(u"%y"), u"%y"},
        {"%n writes nothing", F(u"a%nb", static_cast<int*>(nullptr)), u"ab"},
        {"trailing %", F(u"50%"), u"50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The comparison is on the UTF-16 text; the Utf8 form is only there to make a failure
        // readable.
        EXPECT_EQ(c.got.str(), std::u16string(c.want)) << Utf8(c.got);
    }
}

// Each row pairs a Windows format with the C format that prints the same value. The narrow integer
// formats carry ll because snprintf is always handed a long long, whatever width the wide one
// reads.
TEST(CStringFormat, NumbersReadAsTheCLibraryPrintsThem) {
    // Same flags, width and precision; the C library's long long and double
    // conversions are the reference.
    struct Case {
        const char16_t* wide;
        const char* narrow;
        // Rows without I64 are cast to int further down, so their values must fit one. The
        // smallest int is written as -2147483647 - 1 because 2147483648 is itself too large for an
        // int literal.
        long long i;
        double d;
        bool isDouble;
    } cases[] = {
        {u"%d", "%lld", -2147483647 - 1, 0, false},
        {u"%+08d", "%+08lld", 1234, 0, false},
        {u"%-+6d|", "%-+6lld|", -9, 0, false},
        {u"%I64d", "%lld", INT64_MIN, 0, false},
        {u"%#o", "%#llo", 8, 0, false},
        {u"%.3d", "%.3lld", 5, 0, false},
        {u"%f", "%f", 0, 1e10, true},
        {u"%.0f", "%.0f", 0, 2.5, true},
        {u"%#.0e", "%#.0e", 0, 3.0, true},
        {u"%G", "%G", 0, 1e-10, true},
        {u"%10.4g", "%10.4g", 0, 3.14159265, true},
        {u"%a", "%a", 0, 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.narrow);
        // Ample for these rows: the longest result is INT64_MIN with 20 characters.
        char want[128];
        CString got;
        if (c.isDouble) {
            std::snprintf(want, sizeof want, c.narrow, c.d);
            got.Format(c.wide, c.d);
        } else {
            std::snprintf(want, sizeof want, c.narrow, c.i);
            // The type passed must match what the wide format reads from the argument list:
            // int64_t for I64 and int for the rest.
            if (std::u16string(c.wide).find(u"I64") != std::u16string::npos)
                got.Format(c.wide, static_cast<int64_t>(c.i));
            else
                got.Format(c.wide, static_cast<int>(c.i));
        }
        EXPECT_EQ(Utf8(got), want);
    }
}

// AppendFormat adds to "n=", whereas Format afterwards replaces the whole text and leaves just
// "1".
TEST(CStringFormat, AppendKeepsWhatIsThere) {
    CString s(u"n=");
    s.AppendFormat(u"%d,%s", 3, u"x");
    EXPECT_EQ(s, u"n=3,x");
    s.Format(u"%d", 1);
    EXPECT_EQ(s, u"1");
}

TEST(CString, EditsAtTheEdges) {
    // Twelve characters, with o at 4 and 8, the comma at 5 and W at 7; the expected positions
    // below follow from that.
    CString s(u"Hello, World");
    // Counts and positions outside the string are cut to fit and are no error: Mid(10, 10) finds
    // only two characters left and gives "ld", and Left(-1) gives an empty string.
    struct Case {
        const char* label;
        CString got;
        const char16_t* want;
    } cases[] = {
        {"Left beyond", s.Left(99), u"Hello, World"},
        {"Left negative", s.Left(-1), u""},
        {"Right", s.Right(5), u"World"},
        {"Right beyond", s.Right(99), u"Hello, World"},
        {"Mid", s.Mid(7, 3), u"Wor"},
        {"Mid past end", s.Mid(20), u""},
        {"Mid count past end", s.Mid(10, 10), u"ld"},
        {"SpanIncluding", CString(u"123abc").SpanIncluding(u"0123456789"), u"123"},
        {"SpanExcluding", CString(u"key=value").SpanExcluding(u"="), u"key"},
        {"Trim", CString(u"  x y \t").Trim(), u"x y"},
        {"TrimRight set", CString(u"1.500").TrimRight(u'0'), u"1.5"},
        {"MakeUpper: ASCII letters, as the C locale", CString(u"ab\u00e9").MakeUpper(),
         u"AB\u00e9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.got.str(), std::u16string(c.want)) << Utf8(c.got);
    }
    EXPECT_EQ(s.Find(u'o'), 4);
    // The search starts at index 5, past the first o, and still reports the position from the
    // start of the string.
    EXPECT_EQ(s.Find(u'o', 5), 8);
    EXPECT_EQ(s.Find(u'o', 99), -1);
    EXPECT_EQ(s.Find(u"World"), 7);
    EXPECT_EQ(s.ReverseFind(u'o'), 8);
    EXPECT_EQ(s.FindOneOf(u",!"), 5);
    EXPECT_EQ(s.CompareNoCase(u"hello, world"), 0);
    EXPECT_LT(CString(u"a").Compare(u"b"), 0);
    EXPECT_EQ(s.GetAt(99), 0) << "an index outside reads nothing";

    CString r(u"a.b.c");
    // Replace and Remove return how many they changed, Insert and Delete the new length. Two dots
    // become four, Remove takes out all four and leaves "abc", Insert makes "a-bc" of length 4,
    // and Delete cuts its count of 99 down and leaves nothing.
    EXPECT_EQ(r.Replace(u".", u".."), 2);
    EXPECT_EQ(r, u"a..b..c") << "replacement text is not searched again";
    EXPECT_EQ(r.Remove(u'.'), 4);
    EXPECT_EQ(r.Insert(1, u"-"), 4);
    EXPECT_EQ(r.Delete(0, 99), 0);

    int at = 0;
    CString list(u";a;;bc;");
    std::u16string toks;
    // Tokenize moves at forward through the reference and makes it negative once no token is left,
    // which ends the loop. Runs of separators and those at either end yield no empty tokens.
    for (CString t = list.Tokenize(u";", at); at >= 0; t = list.Tokenize(u";", at))
        toks += t.str() + u"|";
    EXPECT_EQ(toks, u"a|bc|");
}

TEST(CString, BuffersAndSelfAssignment) {
    CString s;
    LPWSTR buf = s.GetBuffer(10);
    buf[0] = u'h', buf[1] = u'i', buf[2] = 0;
    // Writing through the buffer does not update the length. Without an argument ReleaseBuffer
    // takes it from the terminating zero, here 2.
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 2);
    buf = s.GetBufferSetLength(4);
    buf[2] = u'!', buf[3] = u'?';
    // Four characters, "hi!?", were in the buffer; the explicit length keeps three, without
    // looking for a terminator.
    s.ReleaseBuffer(3);
    EXPECT_EQ(s, u"hi!");
    // The source lies in the string's own storage, so an assignment that released or overwrote it
    // before copying would lose the text.
    s = s.GetString() + 1;  // from inside itself
    EXPECT_EQ(s, u"i!");
    // A character with a count repeats it; a string with a count, as in the next line, takes that
    // many from the front.
    EXPECT_EQ(CString(u'x', 3), u"xxx");
    EXPECT_EQ(CString(u"abc", 2), u"ab");
}

// In code page 1252 the byte 0xE9 is U+00E9, so the word survives the trip to wide and back. A
// null narrow pointer gives an empty string.
TEST(CString, AnsiBothWays) {
    CString w("caf\xe9");  // the ANSI code page (1252 unless set otherwise)
    EXPECT_EQ(w.str(), u"caf\u00e9");
    CStringA a(w);
    EXPECT_STREQ(static_cast<LPCSTR>(a), "caf\xe9");
    EXPECT_EQ(CString(static_cast<LPCSTR>(nullptr)).GetLength(), 0);
}

}  // namespace
