// The up-down control with its buddy and the trackbar: what a user's spin
// or slide tells the parent, in order, and what the program's own changes
// leave silent.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "user_util.h"
#include "winplat/ui_testing.h"

using namespace usertest;
namespace ui = winplat::test::ui;

namespace {

// Turns what the controls tell their parent into one line of text that a test compares whole, so a
// missing, extra or misplaced message shows up. A scroll message is written as its direction, code
// and position: "V4:6" is WM_VSCROLL with code 4 (SB_THUMBPOSITION) at 6, and code 8 is the
// closing SB_ENDSCROLL. The log and the refuse switch are static and outlive a test, so SetUp
// resets them.
struct CommonTest : UserTest {
    HWND top = nullptr;
    static inline std::string log;
    static inline bool refuse = false;
    void SetUp() override {
        UserTest::SetUp();
        log.clear();
        refuse = false;
        ui::ClearFailures();
        top = Top(u"parent", WS_POPUP | WS_VISIBLE);
        Recorder::hook = [](HWND, UINT m, WPARAM w, LPARAM l, LRESULT& r) {
            auto add = [](const std::string& s) { log += (log.empty() ? "" : " ") + s; };
            if (m == WM_NOTIFY) {
                auto* nm = reinterpret_cast<NMUPDOWN*>(l);
                if (nm->hdr.code == UDN_DELTAPOS) {
                    // The buddy still shows the old value here.
                    WCHAR text[16] = {};
                    // Item 7 is the window made by Buddy(). Its text goes into the log in
                    // brackets, which proves that the parent is asked before the new value is
                    // written.
                    GetWindowTextW(GetDlgItem(GetParent(nm->hdr.hwndFrom), 7), text, 16);
                    add("DELTAPOS " + std::to_string(nm->iPos) + "+" + std::to_string(nm->iDelta) +
                        " [" + std::string(text, text + std::char_traits<char16_t>::length(text)) +
                        "]");
                    // A nonzero reply to UDN_DELTAPOS stops the change. Returning true makes r the
                    // answer to the message.
                    r = refuse;
                    return true;
                }
            }
            if (m == WM_COMMAND && HIWORD(w) == EN_CHANGE) add("EN_CHANGE");
            // The position travels in 16 bits, and the cast to short lets a negative one print
            // with its sign.
            if (m == WM_VSCROLL || m == WM_HSCROLL)
                add(std::string(m == WM_VSCROLL ? "V" : "H") + std::to_string(LOWORD(w)) + ":" +
                    std::to_string(static_cast<short>(HIWORD(w))));
            return false;
        };
    }
    HWND Buddy() {
        // UDS_AUTOBUDDY takes the window just before the up-down in the z-order, so Buddy() has to
        // be called before UpDown() with no other child created in between.
        return CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 60, 20,
                               top, reinterpret_cast<HMENU>(7), nullptr, nullptr);
    }
    HWND UpDown(DWORD style) {
        return CreateWindowExW(0, UPDOWN_CLASSW, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 16, 20,
                               top, reinterpret_cast<HMENU>(8), nullptr, nullptr);
    }
};

TEST_F(CommonTest, UpDownSpinsTellTheParentInOrder) {
    constexpr DWORD kBuddy = UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT;
    struct Case {
        const char* label;
        DWORD style;
        int lower, upper, start;
        std::function<void(HWND ud, HWND buddy)> act;
        std::string log;
        std::u16string text;
        int pos;
    };
    // Makes a row's action out of a step count. The count is captured by value because the action
    // runs long after this lambda has returned.
    auto spin = [](int n) { return [n](HWND ud, HWND) { ui::Spin(ud, n); }; };
    // A spin is logged as the position and step asked for, then EN_CHANGE when the buddy's text is
    // rewritten, then the two scroll messages. With the range 100 to 0 the lower end is above the
    // upper, so going up from 5 asks for -1 and lands on 4. At the end of the range the text stays
    // 10 and no EN_CHANGE appears, but the scroll messages are still sent.
    const Case cases[] = {
        {"up: asked first, then the buddy, then the scroll", kBuddy, 0, 10, 5, spin(1),
         "DELTAPOS 5+1 [5] EN_CHANGE V4:6 V8:6", u"6", 6},
        {"down", kBuddy, 0, 10, 5, spin(-1), "DELTAPOS 5+-1 [5] EN_CHANGE V4:4 V8:4", u"4", 4},
        {"Windows' own range counts down going up", kBuddy, 100, 0, 5, spin(1),
         "DELTAPOS 5+-1 [5] EN_CHANGE V4:4 V8:4", u"4", 4},
        {"stops at the end", kBuddy, 0, 10, 10, spin(1), "DELTAPOS 10+1 [10] V4:10 V8:10", u"10",
         10},
        {"wraps round with UDS_WRAP", kBuddy | UDS_WRAP, 0, 10, 10, spin(1),
         "DELTAPOS 10+1 [10] EN_CHANGE V4:0 V8:0", u"0", 0},
        {"horizontal sends WM_HSCROLL", kBuddy | UDS_HORZ, 0, 10, 5, spin(1),
         "DELTAPOS 5+1 [5] EN_CHANGE H4:6 H8:6", u"6", 6},
        {"thousands separated", kBuddy, 0, 5000, 1999, spin(1),
         "DELTAPOS 1999+1 [1,999] EN_CHANGE V4:2000 V8:2000", u"2,000", 2000},
        {"without separators", kBuddy | UDS_NOTHOUSANDS, 0, 5000, 1999, spin(1),
         "DELTAPOS 1999+1 [1999] EN_CHANGE V4:2000 V8:2000", u"2000", 2000},
        {"the buddy's typed value is where a spin starts", kBuddy, 0, 100, 5,
         [](HWND ud, HWND buddy) {
             // Typing into the edit raises an EN_CHANGE of its own, hence the clearing before the
             // spin. The control holds 5 at this point, yet the spin starts from the 42 in the
             // buddy.
             SetWindowTextW(buddy, u"42");
             log.clear();
             ui::Spin(ud, 1);
         },
         "DELTAPOS 42+1 [42] EN_CHANGE V4:43 V8:43", u"43", 43},
        {"arrow keys in the buddy spin", kBuddy | UDS_ARROWKEYS, 0, 10, 5,
         [](HWND, HWND buddy) { ui::Key(buddy, VK_UP); }, "DELTAPOS 5+1 [5] EN_CHANGE V4:6 V8:6",
         u"6", 6},
        {"UDM_SETPOS writes the buddy without asking", kBuddy, 0, 10, 5,
         [](HWND ud, HWND) { SendMessageW(ud, UDM_SETPOS32, 0, 9); }, "EN_CHANGE", u"9", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HWND buddy = Buddy();
        HWND ud = UpDown(c.style);
        SendMessageW(ud, UDM_SETRANGE32, static_cast<WPARAM>(c.lower), c.upper);
        SendMessageW(ud, UDM_SETPOS32, 0, c.start);
        // Setting the start position writes the buddy and so logs an EN_CHANGE; clearing here
        // leaves only what the row's action causes.
        log.clear();
        c.act(ud, buddy);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(ui::Text(buddy), c.text);
        // Starts as TRUE so that the later check proves the control cleared it, that is, that the
        // buddy's text was read as a number.
        BOOL error = TRUE;
        EXPECT_EQ(SendMessageW(ud, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)), c.pos);
        EXPECT_FALSE(error);
        EXPECT_TRUE(ui::Failures().empty());
        // Both windows go before the next row, which creates its pair again with the same ids 7
        // and 8.
        DestroyWindow(ud);
        DestroyWindow(buddy);
    }
}

TEST_F(CommonTest, UpDownBuddyPlacementRefusalAndErrors) {
    HWND buddy = Buddy();
    HWND ud = UpDown(UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(ud, UDM_GETBUDDY, 0, 0)), buddy);
    // Beside the buddy, which gave up the room.
    RECT b, u;
    GetWindowRect(buddy, &b);
    GetWindowRect(ud, &u);
    // The buddy was created 60 wide and the up-down 16, so 44 is left and their edges touch.
    EXPECT_EQ(b.right - b.left, 60 - 16);
    EXPECT_EQ(u.left, b.right);
    EXPECT_EQ(u.bottom - u.top, b.bottom - b.top);
    // The parent may refuse a step.
    SendMessageW(ud, UDM_SETRANGE32, 0, 10);
    SendMessageW(ud, UDM_SETPOS32, 0, 3);
    // With the step refused, the question is the only thing logged: no EN_CHANGE, no scroll
    // message, and the text stays 3.
    refuse = true;
    log.clear();
    ui::Spin(ud, 1);
    EXPECT_EQ(log, "DELTAPOS 3+1 [3]");
    EXPECT_EQ(ui::Text(buddy), u"3");
    // A buddy that holds no number is an error for UDM_GETPOS.
    SetWindowTextW(buddy, u"abc");
    // UDM_GETPOS packs the position into the low word and reports an error by a nonzero high word.
    EXPECT_NE(HIWORD(SendMessageW(ud, UDM_GETPOS, 0, 0)), 0);
    // A disabled up-down cannot be spun.
    EnableWindow(ud, FALSE);
    // The refused spin is also recorded as a failure, so it is counted and then cleared to keep it
    // from being taken for a real one.
    EXPECT_FALSE(ui::Spin(ud, 1));
    EXPECT_EQ(ui::Failures().size(), 1u);
    ui::ClearFailures();
}

TEST_F(CommonTest, TrackbarMovesTellTheParent) {
    struct Case {
        const char* label;
        DWORD style;
        std::function<void(HWND)> act;
        std::string log;
        int pos;
    };
    // Every row starts at 10 in a range of 0 to 100, with a line of 1 and a page of 20, hence 11
    // after an arrow key and 30 after a page key. The closing code 8 comes with the key's release,
    // so the row that only presses End and Home has none. Slide goes to the start first and then
    // steps by keyboard, which is why its log begins with H6:0.
    const Case cases[] = {
        {"TBM_SETPOS is silent", 0, [](HWND t) { SendMessageW(t, TBM_SETPOS, TRUE, 30); }, "", 30},
        {"TBM_SETPOS past the end stays inside", 0,
         [](HWND t) { SendMessageW(t, TBM_SETPOS, TRUE, 300); }, "", 100},
        {"a key moves a line, then ends", 0,
         [](HWND t) {
             SendMessageW(t, WM_KEYDOWN, VK_RIGHT, 0);
             SendMessageW(t, WM_KEYUP, VK_RIGHT, 0);
         },
         "H1:11 H8:11", 11},
        {"page keys move a page", TBS_VERT,
         [](HWND t) {
             SendMessageW(t, WM_KEYDOWN, VK_NEXT, 0);
             SendMessageW(t, WM_KEYUP, VK_NEXT, 0);
         },
         "V3:30 V8:30", 30},
        {"home and end", 0,
         [](HWND t) {
             SendMessageW(t, WM_KEYDOWN, VK_END, 0);
             SendMessageW(t, WM_KEYDOWN, VK_HOME, 0);
         },
         "H7:100 H6:0", 0},
        {"a click beside the thumb pages toward it", 0,
         [](HWND t) {
             // The thumb at 10 lies left of x = 50, so the press pages once, from 10 to 30. The
             // move to 100 with the button held must not drag the thumb, as it was never gripped.
             SendMessageW(t, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 5));
             SendMessageW(t, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, 5));
             SendMessageW(t, WM_LBUTTONUP, 0, MAKELPARAM(100, 5));
         },
         "H3:30 H8:30", 30},
        // The channel is 85 pixels for 100 steps; the thumb keeps its grip.
        {"dragging the thumb", 0, [](HWND t) { ui::Drag(t, 17, 0); },
         "H5:15 H5:19 H5:24 H5:30 H4:30 H8:30", 30},
        {"dragging past the end stops there", TBS_VERT, [](HWND t) { ui::Drag(t, 0, -200); },
         "V5:0 V5:0 V5:0 V5:0 V4:0 V8:0", 0},
        {"the test surface slides with the keyboard", 0, [](HWND t) { ui::Slide(t, 2); },
         "H6:0 H8:0 H1:1 H8:1 H1:2 H8:2", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Dragging 17 pixels along the 85-pixel channel is 17 / 85 * 100 = 20 steps, taking the
        // thumb from 10 to 30 by way of 15, 19 and 24. The tracking code 5 is logged for each move
        // and code 4 once on release.
        HWND t = CreateWindowExW(0, TRACKBAR_CLASSW, u"", WS_CHILD | WS_VISIBLE | c.style, 0, 40,
                                 101, 20, top, reinterpret_cast<HMENU>(9), nullptr, nullptr);
        SendMessageW(t, TBM_SETPOS, TRUE, 10);
        log.clear();
        c.act(t);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(SendMessageW(t, TBM_GETPOS, 0, 0), c.pos);
        DestroyWindow(t);
    }
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    EXPECT_TRUE(InitCommonControlsEx(&icc));
    // The structure is two DWORDs, 8 bytes, so a claimed size of 4 must be refused.
    icc.dwSize = 4;
    EXPECT_FALSE(InitCommonControlsEx(&icc));
}

// A scroll bar only reports what the user wants, and moving the thumb is the parent's job. The
// recording parent does not move it, so the arrows, pages and keys report the old position 10 and
// leave it there; only the program's own calls in the last rows change it.
TEST_F(CommonTest, ScrollBarTellsAndTheParentMoves) {
    struct Case {
        const char* label;
        DWORD style;
        std::function<void(HWND)> act;
        std::string log;
        int pos;
    };
    // Only the button press is sent, and the expected logs already include the closing code 8. The
    // coordinates are captured by value because the returned action outlives this call.
    auto click = [](int x, int y) {
        return [=](HWND b) { SendMessageW(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)); };
    };
    // Dragging 20 pixels on 70 pixels of free track is about 28.6 positions, so the reports climb
    // from 10 through 17, 24 and 31 to 39. The closing H8 says 10 again because the parent did not
    // follow.
    const Case cases[] = {
        {"left arrow", SBS_HORZ, click(2, 5), "H0:10 H8:10", 10},
        {"right arrow", SBS_HORZ, click(98, 5), "H1:10 H8:10", 10},
        {"page before the thumb", SBS_HORZ, click(12, 5), "H2:10 H8:10", 10},
        {"page after the thumb", SBS_HORZ, click(30, 5), "H3:10 H8:10", 10},
        // 70 pixels of free track for 100 positions; the parent moves the
        // thumb, this one does not.
        {"dragging the thumb tracks, then tells the end", SBS_HORZ,
         [](HWND b) { ui::Drag(b, 20, 0); }, "H5:17 H5:24 H5:31 H5:39 H4:39 H8:10", 10},
        {"the test surface scrolls with the arrows", SBS_VERT, [](HWND b) { ui::Scroll(b, 2); },
         "V1:10 V8:10 V1:10 V8:10", 10},
        {"and back", SBS_HORZ, [](HWND b) { ui::Scroll(b, -1); }, "H0:10 H8:10", 10},
        {"vertical page down", SBS_VERT, click(5, 70), "V3:10 V8:10", 10},
        {"End key", SBS_HORZ, [](HWND b) { SendMessageW(b, WM_KEYDOWN, VK_END, 0); }, "H7:10 H8:10",
         10},
        {"the program moves it, silently", SBS_HORZ,
         [](HWND b) { SetScrollPos(b, SB_CTL, 40, TRUE); }, "", 40},
        {"not past the last page", SBS_HORZ,
         [](HWND b) {
             // With a page of 30 in the range 0 to 100 the furthest position is 100 - 30 + 1 = 71,
             // so 95 is cut to that. The mask leaves out SIF_RANGE, so the zeros given for the
             // range are ignored.
             SCROLLINFO si{sizeof si, SIF_PAGE | SIF_POS, 0, 0, 30, 95, 0};
             SetScrollInfo(b, SB_CTL, &si, TRUE);
         },
         "", 71},
        {"not before the start", SBS_HORZ, [](HWND b) { SetScrollPos(b, SB_CTL, -5, TRUE); }, "",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A vertical bar swaps the sides to 10 by 100, so click positions count along y instead of
        // x.
        bool vert = c.style & SBS_VERT;
        HWND b = CreateWindowExW(0, WC_SCROLLBARW, u"", WS_CHILD | WS_VISIBLE | c.style, 0, 0,
                                 vert ? 10 : 100, vert ? 100 : 10, top, reinterpret_cast<HMENU>(6),
                                 nullptr, nullptr);
        SetScrollRange(b, SB_CTL, 0, 100, FALSE);
        SetScrollPos(b, SB_CTL, 10, FALSE);
        log.clear();
        c.act(b);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(GetScrollPos(b, SB_CTL), c.pos);
        DestroyWindow(b);
    }
    // A window's own bars are not kept.
    SetLastError(0);
    EXPECT_EQ(SetScrollPos(top, SB_VERT, 3, TRUE), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SCROLLBARS));
}

TEST_F(CommonTest, TooltipsShowTheirToolsTips) {
    // These are static so that the hook, which captures nothing, can reach them; notes is
    // therefore emptied at the start.
    static std::string notes;
    static HWND ok, copies;
    notes.clear();
    ok = CreateWindowExW(0, u"Button", u"OK", WS_CHILD | WS_VISIBLE, 0, 0, 40, 20, top,
                         reinterpret_cast<HMENU>(1), nullptr, nullptr);
    copies = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 50, 0, 40, 20, top,
                             reinterpret_cast<HMENU>(2), nullptr, nullptr);
    HWND off = CreateWindowExW(0, u"Button", u"x", WS_CHILD | WS_VISIBLE, 0, 80, 40, 20, top,
                               reinterpret_cast<HMENU>(4), nullptr, nullptr);
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0,
                               0, 0, 0, top, nullptr, nullptr, nullptr);
    ASSERT_TRUE(tip);
    // Takes the place of the fixture's hook, so this test fills notes and leaves log alone.
    Recorder::hook = [](HWND, UINT m, WPARAM, LPARAM l, LRESULT&) {
        if (m != WM_NOTIFY) return false;
        auto* nm = reinterpret_cast<NMHDR*>(l);
        std::string code = nm->code == TTN_GETDISPINFOW ? "GETDISPINFO"
                           : nm->code == TTN_SHOW       ? "SHOW"
                           : nm->code == TTN_POP        ? "POP"
                                                        : "?";
        // A tool registered with TTF_IDISHWND reports its window handle as the id, which is turned
        // into a name since handles vary; the rectangle tool reports its plain number, 77.
        std::string id = nm->idFrom == reinterpret_cast<UINT_PTR>(ok) ? "ok"
                         : nm->idFrom == reinterpret_cast<UINT_PTR>(copies)
                             ? "copies"
                             : std::to_string(nm->idFrom);
        notes += (notes.empty() ? "" : " ") + code + ":" + id;
        if (nm->code == TTN_GETDISPINFOW) {
            auto* di = reinterpret_cast<NMTTDISPINFOW*>(l);
            // The tool's lParam supplies the count as a single character, so 3 gives "Copies: 3"
            // and only 0 to 9 would read properly.
            std::u16string t = u"Copies: " + std::u16string(1, char16_t(u'0' + di->lParam));
            std::copy(t.begin(), t.end(), di->szText);
            di->szText[t.size()] = 0;
        }
        return true;
    };
    // An id of 0 makes the window itself the tool, as TTF_IDISHWND expects. With any other id the
    // window argument is not used, since the owner is top in both cases.
    auto add = [&](UINT flags, HWND window, UINT_PTR id, RECT r, LPWSTR text, LPARAM param) {
        TOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        ti.uFlags = flags;
        ti.hwnd = top;
        ti.uId = id ? id : reinterpret_cast<UINT_PTR>(window);
        ti.rect = r;
        ti.lpszText = text;
        ti.lParam = param;
        return SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    };
    static char16_t okText[] = u"Accept the settings";
    EXPECT_TRUE(add(TTF_IDISHWND | TTF_SUBCLASS, ok, 0, {}, okText, 0));
    EXPECT_TRUE(add(TTF_IDISHWND | TTF_SUBCLASS, copies, 0, {}, LPSTR_TEXTCALLBACKW, 3));
    // A tool over part of the parent's client area, fed by the program
    // through TTM_RELAYEVENT.
    static char16_t leftText[] = u"Left half";
    // This tool has no TTF_SUBCLASS, so it learns of the mouse only through relayed messages.
    // Relays use y = 40, inside the rectangle's 30 to 70, so x decides: 10 is within 0 to 50 and
    // 60 is not.
    EXPECT_TRUE(add(0, top, 77, {0, 30, 50, 70}, leftText, 0));
    EXPECT_FALSE(add(0, top, 77, {0, 30, 50, 70}, leftText, 0));  // the same tool twice
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 3);
    struct Case {
        const char* label;
        std::function<void()> act;
        std::u16string shown;
        std::string notes;
    };
    HWND parent = top;
    auto relay = [&](int x) {
        // parent is a local copy of the member top so that it can be captured by value together
        // with the tip.
        return [x, parent, tip] {
            // A move in the parent's client area, as the program relays it.
            MSG m{parent, WM_MOUSEMOVE, 0, MAKELPARAM(x, 40), 0, {0, 0}};
            SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
        };
    };
    // The rows form one sequence and cannot be reordered: each starts with the tooltip the row
    // before left open. The second row logs POP:ok first because the tip of the OK button is still
    // showing.
    const Case cases[] = {
        {"plain text", [&] { ui::Hover(ok); }, u"Accept the settings", "SHOW:ok"},
        {"asked for", [&] { ui::Hover(copies); }, u"Copies: 3",
         "POP:ok GETDISPINFO:copies SHOW:copies"},
        {"a click pops it", [&] { ui::Click(copies); }, u"", "POP:copies"},
        {"inside a tool's rectangle", relay(10), u"Left half", "SHOW:77"},
        {"outside it", relay(60), u"", "POP:77"},
        {"a window without a tool", [&] { ui::Hover(off); }, u"", ""},
        {"inactive: nothing shows",
         [&] {
             // The tooltip is switched back on before the row is checked, so the empty result also
             // shows that activating it does not bring up the tip for the earlier hover.
             SendMessageW(tip, TTM_ACTIVATE, FALSE, 0);
             ui::Hover(ok);
             SendMessageW(tip, TTM_ACTIVATE, TRUE, 0);
         },
         u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        notes.clear();
        c.act();
        EXPECT_EQ(ui::ShownTooltip(), c.shown);
        EXPECT_EQ(notes, c.notes);
    }
    // The text of a tool, through TTM_GETTEXTW.
    WCHAR buf[80];
    // The owner and id pick out the tool, and buf receives the text, with its length of 80 passed
    // as the message's wParam. The lParam given here is 0, so a 3 in the result can only come from
    // the tool as it was registered.
    TOOLINFOW ti{sizeof ti, 0, top,    reinterpret_cast<UINT_PTR>(copies), {}, nullptr,
                 buf,       0, nullptr};
    SendMessageW(tip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&ti));
    EXPECT_EQ(std::u16string(buf), u"Copies: 3");  // asked with the tool's own lParam
    DestroyWindow(tip);
    EXPECT_TRUE(ui::Hover(ok));  // the subclass outlives its tooltip harmlessly
}

}  // namespace
