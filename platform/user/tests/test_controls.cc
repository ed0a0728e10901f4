// The button, static and edit controls: their messages, their states and the
// notifications their parent gets, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "user_util.h"
#include "winplat/ui_testing.h"

using namespace usertest;

namespace {

// Each test starts with an empty record and a visible parent window. Controls made with Make are
// children of that parent, so the WM_COMMAND messages they send reach the hook and end up as text
// in notes, which the tests compare as a whole string: order and number of notices count, not just
// their presence.
struct ControlTest : UserTest {
    HWND top = nullptr;
    // Static because the hook below captures nothing and could not reach a member of the fixture
    // object. It therefore outlives a test, and SetUp has to empty it.
    static inline std::string notes;
    void SetUp() override {
        UserTest::SetUp();
        notes.clear();
        top = Top(u"parent", WS_POPUP | WS_VISIBLE);
        Recorder::hook = [](HWND, UINT m, WPARAM w, LPARAM, LRESULT&) {
            if (m == WM_COMMAND) {
                // The low word is the control's id, the high word the notice code. A click
                // (BN_CLICKED, 0) on control 5 gives "5:0", and a second one makes it "5:0 5:0",
                // with no space at the front or the end.
                notes += (notes.empty() ? "" : " ") + std::to_string(LOWORD(w)) + ":" +
                         std::to_string(HIWORD(w));
            }
            return false;
        };
    }
    // For a child window the menu argument of CreateWindowExW carries the control id; the cast
    // through uintptr_t widens the int to pointer size first. The default id 5 is where the "5:"
    // in the expected notes comes from. The result is not checked here.
    HWND Make(const char16_t* cls, DWORD style, const char16_t* text = u"", int id = 5) {
        return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, 10, 80, 20, top,
                               reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr,
                               nullptr);
    }
};

TEST_F(ControlTest, ButtonsClickCheckAndNotify) {
    struct Case {
        const char* label;
        DWORD style;
        // Runs on a new button, after its creation and before notes and check are compared.
        std::function<void(HWND)> act;
        std::string notes;  // id:code of each WM_COMMAND
        LRESULT check;
    };
    // The inner lambda copies n, because the parameter is gone by the time the table calls it.
    // BM_CLICK stands for a whole press and release, so n clicks should give n notices at most.
    auto clicks = [](int n) {
        return [n](HWND b) {
            for (int i = 0; i < n; ++i) SendMessageW(b, BM_CLICK, 0, 0);
        };
    };
    // An automatic box steps on by itself: two states go 0, 1, 0, three states go 0, 1, 2, 0, so
    // two clicks end indeterminate and three end unchecked. With BS_NOTIFY the click first brings
    // the focus, hence BN_SETFOCUS (5:6) before BN_CLICKED (5:0). Rows that only send BM_SETCHECK
    // expect no notice.
    const Case cases[] = {
        {"push button", BS_PUSHBUTTON, clicks(1), "5:0", BST_UNCHECKED},
        {"push button keeps no check", BS_PUSHBUTTON,
         [](HWND b) { SendMessageW(b, BM_SETCHECK, BST_CHECKED, 0); }, "", BST_UNCHECKED},
        {"automatic check box", BS_AUTOCHECKBOX, clicks(1), "5:0", BST_CHECKED},
        {"automatic check box, twice", BS_AUTOCHECKBOX, clicks(2), "5:0 5:0", BST_UNCHECKED},
        {"plain check box leaves the check to its parent", BS_CHECKBOX, clicks(1), "5:0",
         BST_UNCHECKED},
        {"automatic three-state, twice", BS_AUTO3STATE, clicks(2), "5:0 5:0", BST_INDETERMINATE},
        {"automatic three-state, thrice", BS_AUTO3STATE, clicks(3), "5:0 5:0 5:0", BST_UNCHECKED},
        {"indeterminate on a two-state box is checked", BS_AUTOCHECKBOX,
         [](HWND b) { SendMessageW(b, BM_SETCHECK, BST_INDETERMINATE, 0); }, "", BST_CHECKED},
        {"the program's BM_SETCHECK is silent", BS_AUTORADIOBUTTON,
         [](HWND b) { SendMessageW(b, BM_SETCHECK, BST_CHECKED, 0); }, "", BST_CHECKED},
        {"disabled: BM_CLICK does nothing", BS_AUTOCHECKBOX | WS_DISABLED, clicks(1), "",
         BST_UNCHECKED},
        {"group box: not a button to press", BS_GROUPBOX, clicks(1), "", BST_UNCHECKED},
        {"BS_NOTIFY adds the focus notices", BS_PUSHBUTTON | BS_NOTIFY, clicks(1), "5:6 5:0",
         BST_UNCHECKED},
        {"released outside: no click", BS_AUTOCHECKBOX,
         [](HWND b) {
             // The point (2, 2) lies inside the 80 by 20 button, so the button must look pushed
             // while the mouse is held.
             SendMessageW(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
             EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
             // With x = 500 the release falls outside the 80 pixel width. The pushed state must
             // still end, but without a notice or a change of the check.
             SendMessageW(b, WM_LBUTTONUP, 0, MAKELPARAM(500, 2));
             EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
         },
         "", BST_UNCHECKED},
        {"space bar", BS_AUTOCHECKBOX,
         [](HWND b) {
             // The key going down presses the button and the key coming up clicks it, so the pair
             // gives one notice, not two.
             SendMessageW(b, WM_KEYDOWN, VK_SPACE, 0);
             SendMessageW(b, WM_KEYUP, VK_SPACE, 0);
         },
         "5:0", BST_CHECKED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HWND b = Make(u"Button", c.style, u"b");
        ASSERT_TRUE(b);
        // Drops whatever was sent while the button was being created, so that notes holds the
        // answer to act alone.
        notes.clear();
        c.act(b);
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), c.check);
        // The next case uses id 5 again and needs a button without the focus or check left by this
        // one.
        DestroyWindow(b);
    }
}

// WS_GROUP on a and on d splits four buttons into the groups a, b, c and d. Checking c may clear
// its own group but must not touch d.
TEST_F(ControlTest, RadioButtonsOfAGroup) {
    HWND a = Make(u"Button", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"a", 1);
    HWND b = Make(u"Button", BS_AUTORADIOBUTTON, u"b", 2);
    HWND c = Make(u"Button", BS_AUTORADIOBUTTON, u"c", 3);
    HWND d = Make(u"Button", BS_AUTORADIOBUTTON | WS_GROUP, u"d", 4);  // the next group
    // BM_SETCHECK sends no notice, so a and d can be prepared without adding to notes; the "3:0"
    // below comes from the click on c alone.
    SendMessageW(a, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(d, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(c, BM_CLICK, 0, 0);
    EXPECT_EQ(notes, "3:0");
    EXPECT_EQ(SendMessageW(a, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(c, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(d, BM_GETCHECK, 0, 0), BST_CHECKED);
    // The checked one is the group's tab stop.
    EXPECT_FALSE(GetWindowLongW(a, GWL_STYLE) & WS_TABSTOP);
    EXPECT_TRUE(GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP);
    // BM_CLICK also moved the keyboard to the button it clicked.
    EXPECT_EQ(GetFocus(), c);
    // Images are kept per kind.
    HANDLE icon = reinterpret_cast<HANDLE>(0x1234);
    // BM_SETIMAGE returns the image it replaces, which is 0 the first time. Asking for the bitmap
    // afterwards must still give 0, since the icon just set belongs to the other kind.
    EXPECT_EQ(SendMessageW(a, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)), 0);
    EXPECT_EQ(SendMessageW(a, BM_GETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(icon));
    EXPECT_EQ(SendMessageW(a, BM_GETIMAGE, IMAGE_BITMAP, 0), 0);
}

// A static control tells its parent of clicks only with SS_NOTIFY. The same press is sent in both
// rows, so the style is the one difference between them.
TEST_F(ControlTest, StaticsNotifyOnlyWhenAsked) {
    struct Case {
        const char* label;
        DWORD style;
        std::string notes;
    };
    const Case cases[] = {
        {"plain", SS_LEFT, ""},
        {"SS_NOTIFY", SS_LEFT | SS_NOTIFY, "5:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HWND s = Make(u"Static", c.style, u"text");
        notes.clear();
        // The press alone brings STN_CLICKED (0); unlike a button, the static does not wait for
        // the release.
        SendMessageW(s, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(SendMessageW(s, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
        DestroyWindow(s);
    }
    HWND icon = Make(u"Static", SS_ICON);
    HANDLE h = reinterpret_cast<HANDLE>(0x77);
    // STM_SETICON returns the icon that was there before, and a new SS_ICON control without a text
    // has none.
    EXPECT_EQ(SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(h), 0), 0);
    EXPECT_EQ(SendMessageW(icon, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(h));
}

// One row: what is done to a new edit control, then the notices, text and selection it must leave.
// Equal selStart and selEnd mean no selection, just the caret at that position.
struct EditCase {
    const char* label;
    DWORD style;
    std::function<void(HWND)> act;
    std::string notes;  // 5:1024 EN_UPDATE, 5:768 EN_CHANGE, 5:1281 EN_MAXTEXT
    std::u16string text;
    DWORD selStart, selEnd;
};

// Sends WM_CHAR straight to the control, one for each UTF-16 unit, so neither the keyboard focus
// nor TranslateMessage is needed.
void Type(HWND e, const std::u16string& s) {
    for (char16_t c : s) SendMessageW(e, WM_CHAR, c, 0);
}

TEST_F(ControlTest, EditTextSelectionAndNotifications) {
    // One change to the text is reported twice, EN_UPDATE and then EN_CHANGE. Rows with two
    // changes join two of these pairs with a space.
    const std::string kChange = "5:1024 5:768";
    const EditCase cases[] = {
        {"SetWindowText reports a change", 0, [](HWND e) { SetWindowTextW(e, u"hello"); }, kChange,
         u"hello", 0, 0},
        {"typed characters, one change each", 0, [](HWND e) { Type(e, u"ab"); },
         kChange + " " + kChange, u"ab", 2, 2},
        {"ES_NUMBER refuses other characters silently", ES_NUMBER, [](HWND e) { Type(e, u"1a2"); },
         kChange + " " + kChange, u"12", 2, 2},
        {"ES_NUMBER switched off at run time", ES_NUMBER,
         [](HWND e) {
             // The style is taken away after creation, so the row fails if the control goes on
             // using the style it was created with.
             SetWindowLongW(e, GWL_STYLE, GetWindowLongW(e, GWL_STYLE) & ~ES_NUMBER);
             Type(e, u"x");
         },
         kChange, u"x", 1, 1},
        {"the limit cuts typing short", 0,
         [](HWND e) {
             // The letters a and b fill the limit of 2 and report a change each. The c is refused,
             // and EN_MAXTEXT takes the place of its change pair.
             SendMessageW(e, EM_LIMITTEXT, 2, 0);
             Type(e, u"abc");
         },
         kChange + " " + kChange + " 5:1281", u"ab", 2, 2},
        {"the limit does not apply to SetWindowText", 0,
         [](HWND e) {
             SendMessageW(e, EM_LIMITTEXT, 2, 0);
             SetWindowTextW(e, u"abcd");
         },
         kChange, u"abcd", 0, 0},
        {"EM_REPLACESEL over a selection", 0,
         [](HWND e) {
             SetWindowTextW(e, u"hello");
             // Positions 1 to 3 hold "el". Replacing them with "EY" gives "hEYlo" and leaves the
             // caret behind the new text, at 1 + 2 = 3. The two change pairs are SetWindowText and
             // the replacement.
             SendMessageW(e, EM_SETSEL, 1, 3);
             SendMessageW(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"EY"));
         },
         kChange + " " + kChange, u"hEYlo", 3, 3},
        {"EM_REPLACESEL keeps one line of a single-line control", 0,
         [](HWND e) { SendMessageW(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"a\r\nb")); },
         kChange, u"a", 1, 1},
        {"EM_SETSEL with -1 as the end selects to the end", 0,
         [](HWND e) {
             SetWindowTextW(e, u"hello");
             SendMessageW(e, EM_SETSEL, 2, -1);
         },
         kChange, u"hello", 2, 5},
        {"EM_SETSEL past the end is clamped", 0,
         [](HWND e) {
             SetWindowTextW(e, u"hi");
             // Both ends lie behind the two characters of "hi", so each is cut to 2 and nothing is
             // selected.
             SendMessageW(e, EM_SETSEL, 7, 9);
         },
         kChange, u"hi", 2, 2},
        {"EM_SCROLLCARET answers and changes nothing", 0,
         [](HWND e) {
             SetWindowTextW(e, u"hello");
             SendMessageW(e, EM_SETSEL, 1, 3);
             EXPECT_EQ(SendMessageW(e, EM_SCROLLCARET, 0, 0), TRUE);
         },
         kChange, u"hello", 1, 3},
        {"backspace at the start changes nothing", 0,
         [](HWND e) {
             SetWindowTextW(e, u"hi");
             // SetWindowText leaves the caret at 0, so there is no character before it to delete.
             // The one change pair expected belongs to SetWindowText.
             SendMessageW(e, WM_CHAR, u'\b', 0);
         },
         kChange, u"hi", 0, 0},
        {"backspace deletes the selection", 0,
         [](HWND e) {
             SetWindowTextW(e, u"hello");
             // Selects "hell". A single backspace removes all four characters, not one, and the
             // caret falls back to 0 before the "o".
             SendMessageW(e, EM_SETSEL, 0, 4);
             SendMessageW(e, WM_CHAR, u'\b', 0);
         },
         kChange + " " + kChange, u"o", 0, 0},
        {"read-only refuses typing", ES_READONLY, [](HWND e) { Type(e, u"x"); }, "", u"", 0, 0},
        {"undo brings the text back", 0,
         [](HWND e) {
             Type(e, u"a");
             EXPECT_TRUE(SendMessageW(e, EM_CANUNDO, 0, 0));
             // Undo is itself a change of the text and reports one, which makes two pairs: one for
             // typing, one for taking it back.
             SendMessageW(e, EM_UNDO, 0, 0);
         },
         kChange + " " + kChange, u"", 0, 0},
        {"upper case", ES_UPPERCASE, [](HWND e) { Type(e, u"aB"); }, kChange + " " + kChange, u"AB",
         2, 2},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.label);
        HWND e = Make(u"Edit", c.style);
        ASSERT_TRUE(e);
        notes.clear();
        c.act(e);
        EXPECT_EQ(notes, c.notes);
        WCHAR text[32];
        GetWindowTextW(e, text, 32);
        EXPECT_EQ(std::u16string(text), c.text);
        // No row expects 99, so an EM_GETSEL that fails to write its results cannot pass by
        // chance.
        DWORD a = 99, b = 99;
        SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        EXPECT_EQ(a, c.selStart);
        EXPECT_EQ(b, c.selEnd);
        DestroyWindow(e);
    }
}

// The style alone must supply the '*'. Hiding concerns what is drawn: GetWindowText still returns
// the characters typed.
TEST_F(ControlTest, PasswordEditShowsItsCharacterNotItsText) {
    HWND e = Make(u"Edit", ES_PASSWORD);
    EXPECT_EQ(SendMessageW(e, EM_GETPASSWORDCHAR, 0, 0), u'*');
    Type(e, u"secret");
    WCHAR text[16];
    GetWindowTextW(e, text, 16);
    EXPECT_EQ(std::u16string(text), u"secret");  // the program reads the text itself
    // A password character of 0 turns the hiding off, and the ES_PASSWORD bit has to go with it.
    SendMessageW(e, EM_SETPASSWORDCHAR, 0, 0);
    EXPECT_FALSE(GetWindowLongW(e, GWL_STYLE) & ES_PASSWORD);
    // Focus notices come from the edit control without being asked for.
    notes.clear();
    SetFocus(e);
    SetFocus(top);
    // 256 is EN_SETFOCUS and 512 is EN_KILLFOCUS. A button needs BS_NOTIFY for such notices, an
    // edit control does not.
    EXPECT_EQ(notes, "5:256 5:512");
}

// A multi-line edit expands its tabs to stops 32 dialog units apart, or as
// far apart as one stop given says (four dialog units to an average
// character); stops at given places, or none that make sense, are refused.
TEST_F(ControlTest, MultiLineEditTabStops) {
    // The text starts with a tab, so the left edge of the X shows where the first tab stop lies.
    // The 400 pixels leave room for the widest stop tried.
    HWND e =
        CreateWindowExW(0, u"Edit", u"\tX", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 400, 30,
                        top, reinterpret_cast<HMENU>(static_cast<uintptr_t>(6)), nullptr, nullptr);
    ASSERT_TRUE(e);
    // The left edge of the X: the first column with ink.
    auto inkAt = [&]() {
        // Marks the whole control for painting, so the image shows the stops now in force.
        InvalidateRect(e, nullptr, TRUE);
        const winplat::test::ui::Image img = winplat::test::ui::Render(e);
        // Columns form the outer loop, so the first dark pixel found is also the leftmost one. An
        // image without ink gives -1.
        for (int x = 0; x < img.width; ++x)
            for (int y = 0; y < img.height; ++y)
                if ((img.At(x, y) & 0xFF) < 0x80) return x;
        return -1;
    };
    const int start = inkAt();
    // At four units to a character, 4 units are 1 character, the default 32 are 8, and 80 are 20.
    const int one[] = {4}, wide[] = {80}, none[] = {0}, two[] = {40, 80};
    ASSERT_TRUE(SendMessageW(e, EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(one)));
    const int near = inkAt();
    ASSERT_TRUE(SendMessageW(e, EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(wide)));
    const int far = inkAt();
    // From one character on: 7 more to the default stop, 19 more to 80 units.
    ASSERT_GT(start, near);
    // Cross multiplying keeps the character width and the left margin out of it. With characters 6
    // pixels wide, start - near is 42 and far - near is 114, and 114 * 7 = 42 * 19 = 798.
    EXPECT_EQ((far - near) * 7, (start - near) * 19)
        << "near " << near << ", default " << start << ", 80 units " << far;
    EXPECT_FALSE(SendMessageW(e, EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(none)));
    // A count of one with no array to read it from.
    EXPECT_FALSE(SendMessageW(e, EM_SETTABSTOPS, 1, 0));
    EXPECT_FALSE(SendMessageW(e, EM_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(two)));
    EXPECT_EQ(inkAt(), far) << "a refused call keeps the stops";
    // A count of 0 is valid, unlike a stop at 0: it brings the default stops back.
    ASSERT_TRUE(SendMessageW(e, EM_SETTABSTOPS, 0, 0));
    EXPECT_EQ(inkAt(), start);
}

// A multi-line edit with a vertical scroll bar keeps no scroll position:
// its bar shows both arrows and the track between them, no thumb.
TEST_F(ControlTest, ScrollingEditShowsABarWithNothingToMove) {
    HWND e = CreateWindowExW(
        0, u"Edit", u"a\r\nb", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | WS_VSCROLL, 0, 0,
        100, 60, top, reinterpret_cast<HMENU>(static_cast<uintptr_t>(7)), nullptr, nullptr);
    ASSERT_TRUE(e);
    const winplat::test::ui::Image img = winplat::test::ui::Render(e);
    RECT c{};
    GetClientRect(e, &c);
    // The image includes the one pixel border, so image coordinates are client coordinates plus 1.
    // The bar starts where the client area ends, and one border column follows it, which the width
    // check below confirms.
    const int cx = GetSystemMetrics(SM_CXVSCROLL), left = 1 + c.right, bottom = 1 + c.bottom;
    // An arrow is as high as the bar is wide, but never more than half the height, so that both
    // fit. Of a client height of 58, half is 29, and a bar 17 wide gets arrows of 17.
    const int arrow = std::min<int>(cx, c.bottom / 2);
    ASSERT_EQ(left + cx + 1, img.width);
    const uint32_t paper = img.At(2, bottom - 2);
    const uint32_t dark = img.At(left + cx - 1, arrow);  // the up arrow's last row
    EXPECT_NE(dark, paper);
    EXPECT_EQ(img.At(left + cx - 1, bottom - 1), dark) << "the down arrow";
    const uint32_t track = img.At(left + cx / 2, 1 + c.bottom / 2);
    EXPECT_NE(track, paper);
    // Counts the pixels that differ from the middle of the bar. The rows run from just under the
    // up arrow to just above the down arrow, so a thumb anywhere between would show up as a second
    // colour.
    int unlike = 0;
    for (int y = 1 + arrow; y < bottom - arrow; ++y)
        for (int x = left; x < left + cx; ++x) unlike += img.At(x, y) != track;
    EXPECT_EQ(unlike, 0) << "a thumb between the arrows";
}

// GetDlgItemInt and SetDlgItemInt work on any parent with a child of that id; top is a plain
// window here, not a dialog.
TEST_F(ControlTest, DialogIntegersThroughText) {
    HWND e = Make(u"Edit", 0, u"", 7);
    struct Case {
        const char16_t* text;
        BOOL isSigned;
        BOOL ok;
        UINT value;
    };
    // The last four rows stand on the edges of 32 bits. 4294967295 is the largest unsigned value
    // and one more fails; signed, 2147483648 is one too many, while -2147483648 just fits and
    // comes back as the bits 0x80000000. Where reading fails, the value is 0.
    const Case cases[] = {
        {u"42", FALSE, TRUE, 42},
        {u" 42 ", FALSE, TRUE, 42},
        {u"-5", TRUE, TRUE, UINT(-5)},
        {u"-5", FALSE, FALSE, 0},
        {u"4x2", FALSE, FALSE, 0},
        {u"", FALSE, FALSE, 0},
        {u"4294967295", FALSE, TRUE, 0xFFFFFFFFu},
        {u"4294967296", FALSE, FALSE, 0},
        {u"2147483648", TRUE, FALSE, 0},
        {u"-2147483648", TRUE, TRUE, 0x80000000u},
    };
    for (const Case& c : cases) {
        // Narrows the text unit by unit for the trace, which loses nothing because the table holds
        // ASCII characters only.
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        SetWindowTextW(e, c.text);
        // 7 is neither TRUE nor FALSE, so the call must store a result on success and on failure
        // alike.
        BOOL ok = 7;
        EXPECT_EQ(GetDlgItemInt(top, 7, &ok, c.isSigned), c.value);
        EXPECT_EQ(ok, c.ok);
    }
    // TRUE makes the bits count as signed. Unsigned, the same argument would read 4294967284.
    SetDlgItemInt(top, 7, UINT(-12), TRUE);
    WCHAR text[16];
    GetWindowTextW(e, text, 16);
    EXPECT_EQ(std::u16string(text), u"-12");
}

}  // namespace
