// The clipboard: its failures as Windows gives them, the memory it takes
// over; the edit control's paste, copy and cut through Ctrl+V, Ctrl+C and
// Ctrl+X; and scrolling and dragging with the mouse through the test surface.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "user_util.h"
#include "winplat/testing.h"
#include "winplat/ui_testing.h"

using namespace usertest;
namespace ui = winplat::test::ui;

namespace {

// Exercises the clipboard calls directly, then through edit controls and, for the mouse, a list
// box. ClipboardText and SetClipboardText read and seed the clipboard, each opening and closing it
// by itself, so a caller must not rely on it staying open. ClipboardTest empties the clipboard
// before each test and gathers the parent's edit notifications and the driver's failures in one
// string, log. Most tests are tables of cases whose label, through SCOPED_TRACE, names the row
// that failed.
std::u16string ClipboardText() {
    // The two marked values tell a clipboard without text from one that could not be opened, so a
    // failed check shows which it was.
    std::u16string out = u"<none>";
    if (!OpenClipboard(nullptr)) return u"<closed>";
    if (HANDLE mem = GetClipboardData(CF_UNICODETEXT)) {
        // The text is copied while the block is locked; the clipboard keeps the block, so it is
        // not freed here.
        out = static_cast<const char16_t*>(GlobalLock(mem));
        GlobalUnlock(mem);
    }
    CloseClipboard();
    return out;
}

bool SetClipboardText(const std::u16string& text) {
    // Two bytes for each character and the terminator: "old" takes 8 bytes. The block is movable,
    // as SetClipboardData requires.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
    std::memcpy(GlobalLock(mem), text.c_str(), (text.size() + 1) * 2);
    GlobalUnlock(mem);
    // The chain stops at the first call that fails. Once SetClipboardData succeeds, the block
    // belongs to the clipboard and must not be freed here.
    bool ok = OpenClipboard(nullptr) && EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, mem);
    CloseClipboard();
    return ok;
}

struct ClipboardTest : UserTest {
    winplat::test::ScopedSandbox sandbox;
    HWND top = nullptr;
    // Static so that the lambdas below, which capture nothing, can reach it.
    static inline std::string log;
    void SetUp() override {
        UserTest::SetUp();
        log.clear();
        ui::ClearFailures();
        // Driver failures go into the log instead of failing the test, because some tests provoke
        // them. An expected log without them also shows that there were none.
        ui::SetFailureHandler([](const std::string& f) { log += "[fail: " + f + "]"; });
        top = Top(u"parent", WS_POPUP | WS_VISIBLE);
        Recorder::hook = [](HWND, UINT m, WPARAM w, LPARAM, LRESULT&) {
            // Puts a space between entries, so two notifications read "UPDATE CHANGE".
            auto add = [](const std::string& s) { log += (log.empty() ? "" : " ") + s; };
            if (m == WM_COMMAND) {
                // The notification code is in the high word; the control's id, in the low word, is
                // ignored.
                switch (HIWORD(w)) {
                    case EN_UPDATE:
                        add("UPDATE");
                        break;
                    case EN_CHANGE:
                        add("CHANGE");
                        break;
                    case EN_MAXTEXT:
                        add("MAXTEXT");
                        break;
                }
            }
            return false;
        };
        // Tests such as the one for "no text to get" count on starting without any text.
        if (OpenClipboard(nullptr)) {
            EmptyClipboard();
            CloseClipboard();
        }
    }
    void TearDown() override {
        ui::SetFailureHandler(nullptr);
        UserTest::TearDown();
    }
    HWND Edit(DWORD style, const std::u16string& text) {
        HWND e = CreateWindowExW(0, u"Edit", text.c_str(), WS_CHILD | WS_VISIBLE | style, 10, 10,
                                 100, 20, top, reinterpret_cast<HMENU>(5), nullptr, nullptr);
        // Notifications sent while the control is created with its text are not part of what a
        // test checks.
        log.clear();
        return e;
    }
};

TEST_F(ClipboardTest, FailuresAsWindowsGivesThem) {
    // A handle that was once valid, for the case that opens the clipboard for a destroyed window.
    HWND gone = Top();
    DestroyWindow(gone);
    // One block serves several cases: each SetClipboardData call with it is meant to fail, so it
    // stays the test's own and is freed after the loop.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 4);
    struct Case {
        const char* label;
        std::function<bool()> call;  // true when the call succeeded
        DWORD error;
    };
    const Case cases[] = {
        {"closing what is not open", [] { return CloseClipboard() != FALSE; },
         ERROR_CLIPBOARD_NOT_OPEN},
        {"emptying what is not open", [] { return EmptyClipboard() != FALSE; },
         ERROR_CLIPBOARD_NOT_OPEN},
        {"setting data when not open",
         [&] { return SetClipboardData(CF_UNICODETEXT, mem) != nullptr; },
         ERROR_CLIPBOARD_NOT_OPEN},
        {"getting data when not open", [] { return GetClipboardData(CF_UNICODETEXT) != nullptr; },
         ERROR_CLIPBOARD_NOT_OPEN},
        {"opening for a window that is gone", [&] { return OpenClipboard(gone) != FALSE; },
         ERROR_INVALID_WINDOW_HANDLE},
        {"another format than Unicode text",
         [&] {
             // The case opens the clipboard itself, so that the refusal is about the format. The
             // close that follows must leave the last error alone, as the loop reads it only
             // afterwards.
             OpenClipboard(nullptr);
             bool ok = SetClipboardData(CF_TEXT, mem) != nullptr;
             CloseClipboard();
             return ok;
         },
         ERROR_NOT_SUPPORTED},
        {"rendering on request",
         [] {
             OpenClipboard(nullptr);
             // A null handle asks for delayed rendering, where the owner supplies the data later.
             bool ok = SetClipboardData(CF_UNICODETEXT, nullptr) != nullptr;
             CloseClipboard();
             return ok;
         },
         ERROR_NOT_SUPPORTED},
        {"a block the memory functions never gave",
         [] {
             // An address from static storage, not a handle from GlobalAlloc.
             static char16_t local[4] = u"abc";
             OpenClipboard(nullptr);
             bool ok = SetClipboardData(CF_UNICODETEXT, local) != nullptr;
             CloseClipboard();
             return ok;
         },
         ERROR_INVALID_HANDLE},
        {"no text to get",
         [] {
             // The clipboard is still empty here: SetUp emptied it and no earlier case succeeds in
             // placing data.
             OpenClipboard(nullptr);
             bool ok = GetClipboardData(CF_UNICODETEXT) != nullptr;
             CloseClipboard();
             return ok;
         },
         ERROR_NOT_FOUND},
        {"another thread holds it",
         [] {
             std::thread([] { OpenClipboard(nullptr); }).join();
             bool ok = OpenClipboard(nullptr) != FALSE;
             DWORD err = GetLastError();
             // Only its opener closes it.
             EXPECT_FALSE(CloseClipboard());
             std::thread([] { EXPECT_TRUE(CloseClipboard()); }).join();
             EXPECT_TRUE(OpenClipboard(nullptr));
             CloseClipboard();
             // The calls since the refused open may have changed the last error, so the saved one
             // is put back for the loop to check.
             SetLastError(err);
             return ok;
         },
         ERROR_ACCESS_DENIED},
        {"a test makes it fail",
         [] {
             winplat::test::FailClipboard(ERROR_ACCESS_DENIED);
             bool ok = OpenClipboard(nullptr) != FALSE;
             // Switched off before returning, so that the opens after the loop work again.
             winplat::test::FailClipboard(0);
             return ok;
         },
         ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this reset, an error left by the previous case could satisfy the check; several
        // neighbours expect the same code.
        SetLastError(0);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(GetLastError(), c.error);
    }
    GlobalFree(mem);
    // The opening thread may open it again, for another window too.
    EXPECT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(OpenClipboard(top));
    EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, TheClipboardTakesTheBlockOver) {
    HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 8);
    // Eight bytes are the three letters and the terminator.
    std::memcpy(GlobalLock(first), u"one", 8);
    GlobalUnlock(first);
    ASSERT_TRUE(OpenClipboard(top));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, first), first);
    // The same handle comes back, not a copy of the block.
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), first);
    EXPECT_TRUE(CloseClipboard());
    // Seen without opening it; no other format is made from the text.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_EQ(ClipboardText(), u"one");

    // New text replaces the old, whose block is freed.
    HGLOBAL second = GlobalAlloc(GMEM_MOVEABLE, 8);
    std::memcpy(GlobalLock(second), u"two", 8);
    GlobalUnlock(second);
    ASSERT_TRUE(OpenClipboard(nullptr));
    // No EmptyClipboard comes before this: setting the format again is enough to replace its data.
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, second), second);
    // A size of 0 with ERROR_INVALID_HANDLE shows that the handle no longer names a block. The
    // error has to be read straight after this call.
    EXPECT_EQ(GlobalSize(first), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Emptying frees it too.
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(GlobalSize(second), 0u);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_TRUE(CloseClipboard());

    // Text without its terminator is read within its block.
    HGLOBAL unended = GlobalAlloc(GMEM_MOVEABLE, 4);
    // Four bytes hold just the two letters, so the reader has to stop at the block's size.
    std::memcpy(GlobalLock(unended), u"ab", 4);
    GlobalUnlock(unended);
    ASSERT_TRUE(OpenClipboard(nullptr));
    SetClipboardData(CF_UNICODETEXT, unended);
    CloseClipboard();
    HWND e = Edit(0, u"");
    SendMessageW(e, WM_PASTE, 0, 0);
    EXPECT_EQ(ui::Text(e), u"ab");
}

// Ctrl+V in an edit control: what it takes, what it tells, in order.
TEST_F(ClipboardTest, PastingIntoAnEditControl) {
    struct Case {
        const char* label;
        DWORD style;
        // Zero leaves the control's own limit in place, as EM_LIMITTEXT is then not sent.
        int limit;  // 0: none
        std::u16string before;
        int selStart, selEnd;  // -1: the caret where Paste leaves it, at the end
        std::u16string clip;
        std::u16string after;
        // Notifications in the order the parent gets them. An empty string means that it was told
        // nothing.
        std::string log;
    };
    // With a limit of 5 and "abc" in place there is room for two characters, so "12345" adds "12",
    // and MAXTEXT comes before the change is reported. Contrast the digits-only control, which
    // refuses "3a" whole instead of keeping the "3".
    const Case cases[] = {
        {"at the end", 0, 0, u"ab", -1, -1, u"cd", u"abcd", "UPDATE CHANGE"},
        {"over the selection", 0, 0, u"abcd", 1, 3, u"XY", u"aXYd", "UPDATE CHANGE"},
        {"one line stops at the line break", 0, 0, u"a", -1, -1, u"b\r\nc", u"ab", "UPDATE CHANGE"},
        {"a multi-line control takes it all", ES_MULTILINE, 0, u"a", -1, -1, u"b\r\nc", u"ab\r\nc",
         "UPDATE CHANGE"},
        {"the limit cuts it short", 0, 5, u"abc", -1, -1, u"12345", u"abc12",
         "MAXTEXT UPDATE CHANGE"},
        {"a full control takes nothing", 0, 3, u"abc", -1, -1, u"x", u"abc", "MAXTEXT"},
        {"digits into a digits-only control", ES_NUMBER, 0, u"12", -1, -1, u"34", u"1234",
         "UPDATE CHANGE"},
        {"a digits-only control refuses letters", ES_NUMBER, 0, u"12", -1, -1, u"3a", u"12", ""},
        {"a read-only control takes nothing", ES_READONLY, 0, u"ab", -1, -1, u"cd", u"ab", ""},
        {"nothing to paste", 0, 0, u"ab", -1, -1, u"", u"ab", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HWND e = Edit(c.style, c.before);
        if (c.limit) SendMessageW(e, EM_LIMITTEXT, static_cast<WPARAM>(c.limit), 0);
        // Cases with a selection take the focus first and then select; the range 1 to 3 of "abcd"
        // is "bc", so pasting "XY" gives "aXYd".
        if (c.selStart >= 0) {
            SetFocus(e);
            SendMessageW(e, EM_SETSEL, static_cast<WPARAM>(c.selStart), c.selEnd);
        }
        // Only the paste itself should be in the log, not the setting up of limit, focus and
        // selection.
        log.clear();
        // True in every row, also where nothing is inserted: it answers for the user's action, not
        // for its effect on the text.
        EXPECT_TRUE(ui::Paste(e, c.clip));
        EXPECT_EQ(ui::Text(e), c.after);
        EXPECT_EQ(log, c.log);
        DestroyWindow(e);
    }
    // A paste is undone like typing.
    HWND e = Edit(0, u"ab");
    ui::Paste(e, u"cd");
    EXPECT_TRUE(SendMessageW(e, EM_UNDO, 0, 0));
    // One undo takes the whole paste back, not just its last character.
    EXPECT_EQ(ui::Text(e), u"ab");
    // The clipboard held by another program: nothing is pasted.
    winplat::test::FailClipboard(ERROR_ACCESS_DENIED);
    ui::Paste(e, u"zz");
    EXPECT_EQ(ui::Text(e), u"ab");
    // Lifted here so that the next refusal can only come from the disabled control.
    winplat::test::FailClipboard(0);
    // A disabled control refuses the user.
    EnableWindow(e, FALSE);
    log.clear();
    EXPECT_FALSE(ui::Paste(e, u"x"));
    // The refusal reaches the log through the failure handler set in SetUp.
    EXPECT_NE(log.find("disabled"), std::string::npos) << log;
    ui::ClearFailures();
}

// A subclass sees the paste as WM_PASTE and may do it its own way.
TEST_F(ClipboardTest, ASubclassTakesThePasteMessage) {
    // Both are static because the window procedure below is a lambda without captures. The count
    // is set to zero separately, as a static keeps its value if the test runs again in the same
    // process.
    static WNDPROC old;
    static int pastes;
    pastes = 0;
    HWND e = Edit(0, u"");
    old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        e, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) {
            if (m == WM_PASTE) {
                ++pastes;
                // Inserts its own text and does not call the old procedure, so "theirs" never
                // reaches the control. TRUE makes the replacement undoable.
                SendMessageW(h, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"<mine>"));
                return LRESULT(0);
            }
            return CallWindowProcW(old, h, m, w, l);
        })));
    EXPECT_TRUE(ui::Paste(e, u"theirs"));
    EXPECT_EQ(pastes, 1);
    EXPECT_EQ(ui::Text(e), u"<mine>");
}

TEST_F(ClipboardTest, CopyingAndCuttingFromAnEditControl) {
    struct Case {
        const char* label;
        DWORD style;
        // Runs with the focus on the control and "bc" selected in "abcd".
        std::function<void(HWND)> act;
        std::u16string clip;  // on the clipboard afterwards ("old": unchanged)
        std::u16string after;
        std::string log;
    };
    // These two build the action from a message or a key, so that each row can test the direct
    // message or its Ctrl shortcut against the same results.
    auto send = [](UINT m) { return [m](HWND e) { SendMessageW(e, m, 0, 0); }; };
    auto ctrl = [](UINT vk) { return [vk](HWND e) { ui::Key(e, vk, ui::kCtrl); }; };
    // A cut of "bc" leaves "ad" and reports UPDATE CHANGE; a copy changes and reports nothing. In
    // the rows that end with "old", the control must neither replace the clipboard's text nor
    // remove its own, even when the cut fails halfway.
    const Case cases[] = {
        {"copy", 0, send(WM_COPY), u"bc", u"abcd", ""},
        {"cut", 0, send(WM_CUT), u"bc", u"ad", "UPDATE CHANGE"},
        {"Ctrl+C", 0, ctrl('C'), u"bc", u"abcd", ""},
        {"Ctrl+X", 0, ctrl('X'), u"bc", u"ad", "UPDATE CHANGE"},
        {"a read-only control copies on a cut", ES_READONLY, send(WM_CUT), u"bc", u"abcd", ""},
        {"a password is not copied", ES_PASSWORD, send(WM_COPY), u"old", u"abcd", ""},
        {"nor cut", ES_PASSWORD, ctrl('X'), u"old", u"abcd", ""},
        {"nothing selected", 0,
         [](HWND e) {
             // Replaces the selection made by the loop with an empty one at 2.
             SendMessageW(e, EM_SETSEL, 2, 2);
             SendMessageW(e, WM_COPY, 0, 0);
         },
         u"old", u"abcd", ""},
        {"the clipboard held elsewhere: the text stays", 0,
         [](HWND e) {
             winplat::test::FailClipboard(ERROR_ACCESS_DENIED);
             SendMessageW(e, WM_CUT, 0, 0);
             // Must be lifted before the loop looks at the clipboard, or ClipboardText would
             // return "<closed>" instead of "old".
             winplat::test::FailClipboard(0);
         },
         u"old", u"abcd", ""},
        {"no memory: the clipboard keeps its text", 0,
         [](HWND e) {
             winplat::test::FailAllocations(0, 1);
             SendMessageW(e, WM_CUT, 0, 0);
             // Switched off at once, so that the checks after the action can allocate.
             winplat::test::FailAllocations(0, 0);
         },
         u"old", u"abcd", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Seeded anew for each row, since an earlier one may have left "bc" there.
        ASSERT_TRUE(SetClipboardText(u"old"));
        HWND e = Edit(c.style, u"abcd");
        SetFocus(e);
        SendMessageW(e, EM_SETSEL, 1, 3);
        // Keeps focus and selection out of the log, so that it holds only what the action caused.
        log.clear();
        c.act(e);
        EXPECT_EQ(ClipboardText(), c.clip);
        EXPECT_EQ(ui::Text(e), c.after);
        EXPECT_EQ(log, c.log);
        DestroyWindow(e);
    }
}

TEST_F(ClipboardTest, TheWheelScrollsAList) {
    HWND list = CreateWindowExW(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 100,
                                80, top, reinterpret_cast<HMENU>(6), nullptr, nullptr);
    // Twenty items, "a" to "t". The list takes its own copy of each string, as the temporary ends
    // with the statement.
    for (int i = 0; i < 20; ++i)
        SendMessageW(list, LB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(std::u16string(1, char16_t(u'a' + i)).c_str()));
    struct Case {
        const char* label;
        int delta;
        int top;
    };
    // Five items show; three go by a notch.
    const Case cases[] = {
        {"down a notch", 1, 3},
        {"down to the last page", 10, 15},
        {"up two notches", -2, 9},
        {"up past the start", -9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Positive counts scroll down and negative ones up; reaching either end still counts as
        // success.
        EXPECT_TRUE(ui::Scroll(list, c.delta));
        EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), c.top);
    }
    // Hidden, it cannot be scrolled.
    ShowWindow(list, SW_HIDE);
    EXPECT_FALSE(ui::Scroll(list, 1));
    EXPECT_FALSE(ui::Drag(list, 1, 1));
    // One failure for the scroll and one for the drag. The exact count also shows that the
    // scrolling above recorded none.
    EXPECT_EQ(ui::Failures().size(), 2u);
    ui::ClearFailures();
}

}  // namespace
