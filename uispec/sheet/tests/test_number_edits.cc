// Numbers as the user writes them: the locale's separator both ways, a
// length's text forms in a window, and the edits that take numbers only.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "number_edits.h"
#include "uispec/src/locale_decimal.h"
#include "uispec/src/mm_inch.h"
#include "winplat/ui_testing.h"

namespace {

namespace ui = winplat::test::ui;
namespace wt = winplat::test;
using uispec::CMMInch;

std::string Narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

TEST(LocaleDecimal, BothWays) {
    const struct {
        const char16_t *separator, *text, *toLocale, *toDot;
    } cases[] = {
        {u",", u"12.5", u"12,5", u"12.5"},
        {u",", u"1.a 2.", u"1.a 2.", u"1.a 2."},
        {u",", u"1,5 and 2.25", u"1,5 and 2,25", u"1.5 and 2.25"},
        {u".", u"1,5", u"1,5", u"1,5"},
        {u"::", u"3.14", u"3::14", u"3.14"},
        {u"::", u"3::14::1", u"3::14::1", u"3.14.1"},
        {u",", u"", u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.separator) + " " + Narrow(c.text));
        std::u16string a = c.text, b = c.text;
        uispec::ToLocaleDecimal(a, c.separator);
        EXPECT_EQ(a, c.toLocale);
        uispec::ToDotDecimal(b, c.separator);
        EXPECT_EQ(b, c.toDot);
    }
    wt::ScopedSandbox sandbox;
    std::u16string sep;
    EXPECT_TRUE(wt::ApplySettings("decimal = ,"));
    EXPECT_TRUE(uispec::GetDecimalSeparator(sep));
    EXPECT_EQ(sep, u",");
    EXPECT_TRUE(wt::ApplySettings("decimal ="));
    EXPECT_FALSE(uispec::GetDecimalSeparator(sep));
    EXPECT_EQ(sep, u".");
}

TEST(LocaleDecimal, LeadingNumbers) {
    const struct {
        const char16_t* text;
        double value;
        size_t usedDouble;
        LONG integer;
        size_t usedLong;
    } cases[] = {
        {u"12abc", 12, 2, 12, 2},
        {u"abc", 0, 0, 0, 0},
        {u"  -3.5x", -3.5, 6, -3, 4},
        {u"+7", 7, 2, 7, 2},
        {u"1e3", 1000, 3, 1, 1},
        {u"-", 0, 0, 0, 0},
        {u"99999999999", 99999999999.0, 11, 2147483647, 11},
        {u"-99999999999", -99999999999.0, 12, -2147483647 - 1, 12},
        {u"4\u3042", 4, 1, 4, 1},
        {u"", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        size_t used = 99;
        EXPECT_DOUBLE_EQ(uispec::ReadLeadingDouble(c.text, &used), c.value);
        EXPECT_EQ(used, c.usedDouble);
        EXPECT_EQ(uispec::ReadLeadingLong(c.text, &used), c.integer);
        EXPECT_EQ(used, c.usedLong);
    }
}

TEST(LengthText, FormatsWithTheUsersSeparator) {
    wt::ScopedSandbox sandbox;
    ASSERT_TRUE(wt::ApplySettings("decimal = ,"));
    const struct {
        const char* label;
        const char16_t* format;
        double mm;
        const char16_t* text;
    } cases[] = {
        {"twelve and a half", u"%.1f", 12.5, u"12,5"},
        {"an integer format rounds", u"%d", 12.5, u"13"},
        {"rounding below a half", u"%d", 12.49, u"12"},
        {"16 bits without l", u"%d", 70000, u"4464"},
        {"32 bits with l", u"%ld", 70000, u"70000"},
        {"text around the number", u"%.2f mm.", 3, u"3,00 mm."},
        {"hexadecimal", u"%X", 255, u"FF"},
        {"no conversion", u"mm", 3, u""},
        {"two conversions", u"%d %d", 3, u""},
        {"a text conversion", u"%s", 3, u""},
        {"a star width", u"%*d", 3, u""},
        {"a percent sign", u"%d%%", 3, u"3%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CMMInch length;
        EXPECT_EQ(length.decimalSeparator, u",");
        length.millimeterFormat = c.format;
        length.SetMillimeters(c.mm, TRUE);
        std::u16string text = u"sentinel";
        length.FormatMillimeters(text);
        EXPECT_EQ(text, c.text) << Narrow(text);
    }
    CMMInch inch;
    inch.SetInches(1.0, TRUE);
    std::u16string text;
    inch.FormatInches(text);
    EXPECT_EQ(text, u"1,00");
}

TEST(LengthText, InAWindow) {
    wt::ScopedSandbox sandbox;
    ASSERT_TRUE(wt::ApplySettings("decimal = ,"));
    HWND edit = CreateWindowExW(0, u"EDIT", u"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr,
                                nullptr);
    ASSERT_TRUE(edit);
    CMMInch length;
    length.SetMillimeters(25.4, TRUE);
    EXPECT_TRUE(length.ShowInWindow(edit, TRUE));
    EXPECT_EQ(ui::Text(edit), u"25,4");
    EXPECT_FALSE(length.ShowInWindow(edit, TRUE));  // unchanged
    EXPECT_TRUE(length.ShowInWindow(edit, FALSE));
    EXPECT_EQ(ui::Text(edit), u"1,00");
    EXPECT_FALSE(length.ShowInWindow(nullptr, TRUE));

    const struct {
        const char16_t* text;
        BOOL mm;
        double millimeters;
        LONG dots;
    } reads[] = {
        {u"12,7 mm", TRUE, 12.7, 300},
        {u"12.7", TRUE, 12.7, 300},
        {u"2,5in", FALSE, 63.5, 1500},
        {u"x", TRUE, 0, 0},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(Narrow(r.text));
        SetWindowTextW(edit, r.text);
        EXPECT_TRUE(length.ReadFromWindow(edit, r.mm));
        EXPECT_NEAR(length.millimeters, r.millimeters, 1e-9);
        EXPECT_EQ(length.dots, r.dots);
    }
    EXPECT_FALSE(length.ReadFromWindow(nullptr, TRUE));
    DestroyWindow(edit);
}

class NumberEditTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(wt::ApplySettings("decimal = ,"));
        ui::ClearFailures();
        ui::SetFailureHandler([](const std::string& f) { ADD_FAILURE() << f; });
        parent = CreateWindowExW(0, u"STATIC", u"parent", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(parent);
    }
    void TearDown() override {
        ui::SetFailureHandler(nullptr);
        DestroyWindow(parent);
    }
    HWND Edit(int id) {
        return CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 200, 20,
                               parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr,
                               nullptr);
    }
    void Clipboard(const std::u16string& text) {
        ASSERT_TRUE(OpenClipboard(parent));
        EmptyClipboard();
        HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
        std::memcpy(GlobalLock(mem), text.c_str(), (text.size() + 1) * sizeof(char16_t));
        GlobalUnlock(mem);
        SetClipboardData(CF_UNICODETEXT, mem);
        CloseClipboard();
    }
    wt::ScopedSandbox sandbox;
    HWND parent = nullptr;
};

TEST_F(NumberEditTest, DoubleEdit) {
    struct Case {
        const char* label;
        BOOL integerOnly;
        const char16_t *start, *typed, *clip;
        int selStart, selEnd, limit;
        const char16_t* after;
        BOOL pasted;
    } cases[] = {
        {"typing keeps digits and the separator", FALSE, u"", u"1a2,5.x", nullptr, 0, 0, 0, u"12,5",
         FALSE},
        {"integers only", TRUE, u"", u"1,5", nullptr, 0, 0, 0, u"15", FALSE},
        {"12abc pastes 12", FALSE, u"", u"", u"12abc", 0, 0, 0, u"12", TRUE},
        {"a letter first pastes nothing", FALSE, u"7", u"", u"abc12", 1, 1, 0, u"7", FALSE},
        {"a pasted number takes the user's separator", FALSE, u"", u"", u"2.75cm", 0, 0, 0, u"2,75",
         TRUE},
        {"a paste replaces the selection", FALSE, u"1234", u"", u"9", 1, 3, 0, u"194", TRUE},
        {"cut to the limit", FALSE, u"12", u"", u"3456", 2, 2, 4, u"1234", TRUE},
        {"no room: nothing", FALSE, u"1234", u"", u"5", 4, 4, 4, u"1234", FALSE},
    };
    int id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CDoubleEdit edit;
        edit.integerOnly = c.integerOnly;
        HWND h = Edit(id++);
        ASSERT_TRUE(edit.SubclassWindow(h));
        if (c.limit) edit.SetLimitText(static_cast<UINT>(c.limit));
        SetWindowTextW(h, c.start);
        if (*c.typed) ui::Type(h, c.typed);
        if (c.clip) {
            Clipboard(c.clip);
            SendMessageW(h, EM_SETSEL, static_cast<WPARAM>(c.selStart), c.selEnd);
            EXPECT_EQ(SendMessageW(h, WM_PASTE, 0, 0), c.pasted);
        }
        EXPECT_EQ(ui::Text(h), c.after) << Narrow(ui::Text(h));
        edit.UnsubclassWindow();
        DestroyWindow(h);
    }
    CDoubleEdit edit;
    HWND h = Edit(200);
    ASSERT_TRUE(edit.SubclassWindow(h));
    SetWindowTextW(h, u"12,5");
    EXPECT_DOUBLE_EQ(edit.GetValue(), 12.5);
    // Caret after the pasted part.
    SetWindowTextW(h, u"15");
    Clipboard(u"3.0");
    SendMessageW(h, EM_SETSEL, 1, 1);
    SendMessageW(h, WM_PASTE, 0, 0);
    EXPECT_EQ(ui::Text(h), u"13,05");
    DWORD s = 0, e = 0;
    SendMessageW(h, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    EXPECT_EQ(s, 4u);
    EXPECT_EQ(e, 4u);
    edit.UnsubclassWindow();
}

TEST_F(NumberEditTest, IntEditAndItsSign) {
    struct Case {
        const char* label;
        BOOL allowNegative;
        const char16_t* start;
        int selStart, selEnd;
        const char16_t* typed;
        const char16_t* after;
        DWORD wantStart, wantEnd;
    } cases[] = {
        {"digits only", FALSE, u"", 0, 0, u"1-2.3", u"123", 3, 3},
        {"minus puts the sign in front", TRUE, u"42", 2, 2, u"-", u"-42", 3, 3},
        {"minus again takes it away", TRUE, u"-42", 3, 3, u"-", u"42", 2, 2},
        {"at the start the selection stays", TRUE, u"-42", 0, 2, u"-", u"42", 0, 1},
        {"a selection moves with the sign", TRUE, u"42", 0, 1, u"-", u"-42", 1, 2},
    };
    int id = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CIntEdit edit;
        edit.allowNegative = c.allowNegative;
        HWND h = Edit(id++);
        ASSERT_TRUE(edit.SubclassWindow(h));
        SetWindowTextW(h, c.start);
        SendMessageW(h, EM_SETSEL, static_cast<WPARAM>(c.selStart), c.selEnd);
        for (const char16_t* p = c.typed; *p; ++p) SendMessageW(h, WM_CHAR, *p, 1);
        EXPECT_EQ(ui::Text(h), c.after) << Narrow(ui::Text(h));
        DWORD s = 0, e = 0;
        SendMessageW(h, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
        EXPECT_EQ(s, c.wantStart);
        EXPECT_EQ(e, c.wantEnd);
        edit.UnsubclassWindow();
        DestroyWindow(h);
    }
    CIntEdit edit;
    HWND h = Edit(400);
    ASSERT_TRUE(edit.SubclassWindow(h));
    Clipboard(u" -17x");
    EXPECT_TRUE(SendMessageW(h, WM_PASTE, 0, 0));
    EXPECT_EQ(ui::Text(h), u" -17");
    Clipboard(u"x1");
    EXPECT_FALSE(SendMessageW(h, WM_PASTE, 0, 0));
    edit.UnsubclassWindow();
}

}  // namespace
