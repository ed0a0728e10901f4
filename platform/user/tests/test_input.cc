// Hooks, focus, activation, capture, key state, the cursor and hit testing.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "user_util.h"

using namespace usertest;

namespace {

// The hook procedures are plain function pointers with no context argument, so what they record
// and how they answer is kept in static members. The test installs Older and then First; the
// newest hook runs first, and Older hears of an event when First passes it on with CallNextHookEx.
// The statics outlive a case, so each case clears seen and sets answer and subclass before it
// creates a window.
struct CbtLog {
    static inline std::vector<std::string> seen;
    // Any value but 0 makes First return at once on HCBT_CREATEWND. That refuses the window, and
    // as CallNextHookEx is then skipped, Older records nothing for it.
    static inline LRESULT answer = 0;
    static inline HHOOK self = nullptr;
    static inline WNDPROC subclass = nullptr;
    static LRESULT CALLBACK First(int code, WPARAM w, LPARAM l) {
        if (code == HCBT_CREATEWND) {
            auto* cbt = reinterpret_cast<CBT_CREATEWNDW*>(l);
            HWND h = reinterpret_cast<HWND>(w);
            // The window exists, has not had a message yet and can be subclassed.
            seen.push_back("create " + std::to_string(IsWindow(h)) + " " +
                           std::to_string(cbt->lpcs->cx) + "x" + std::to_string(cbt->lpcs->cy));
            // The procedure has to be swapped here, ahead of WM_NCCREATE, for Subclass to see that
            // message. After CreateWindowExW returns it would be too late.
            if (subclass) SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclass));
            if (answer) return answer;
        }
        if (code == HCBT_DESTROYWND) seen.push_back("destroy");
        // The next hook's answer is handed back as it is, so an older hook could still refuse the
        // window.
        return CallNextHookEx(self, code, w, l);
    }
    // Writes the bare code: creation shows as "older 3" and destruction as "older 4", the values
    // of HCBT_CREATEWND and HCBT_DESTROYWND. The 0 it returns lets both go ahead.
    static LRESULT CALLBACK Older(int code, WPARAM, LPARAM) {
        seen.push_back("older " + std::to_string(code));
        return 0;
    }
    static LRESULT CALLBACK Subclass(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == WM_NCCREATE) seen.push_back("subclass saw NCCREATE");
        // Forwarding straight to Recorder::Proc keeps the message trace equal to that of a window
        // without a subclass, so the first two cases expect the same trace.
        return Recorder::Proc(h, m, w, l);
    }
};

// Each case compares two logs: CbtLog::seen holds the hook calls in order, Recorder::log the
// window messages. In "create 1 40x30" the 1 is the answer of IsWindow inside the hook, and 40x30
// comes from the rectangle {0, 0, 40, 30}.
TEST_F(UserTest, CbtHookSeesCreationFirstAndMayRefuseIt) {
    struct Case {
        const char* label;
        LRESULT answer;
        bool subclass;
        bool created;
        std::vector<std::string> seen;
        std::string trace;
    };
    const Case cases[] = {
        {"passes on down the chain",
         0,
         false,
         true,
         {"create 1 40x30", "older 3"},
         "NCCREATE@w CREATE@w SIZE@w MOVE@w"},
        {"subclasses before the first message",
         0,
         true,
         true,
         {"create 1 40x30", "older 3", "subclass saw NCCREATE"},
         "NCCREATE@w CREATE@w SIZE@w MOVE@w"},
        {"refuses: no window and no message", 1, false, false, {"create 1 40x30"}, ""},
    };
    CbtLog::self = nullptr;
    HHOOK older = SetWindowsHookExW(WH_CBT, CbtLog::Older, nullptr, 0);
    CbtLog::self = SetWindowsHookExW(WH_CBT, CbtLog::First, nullptr, 0);
    ASSERT_TRUE(older && CbtLog::self);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CbtLog::seen.clear();
        CbtLog::answer = c.answer;
        CbtLog::subclass = c.subclass ? CbtLog::Subclass : nullptr;
        Recorder::log.clear();
        HWND h = Top(u"w", WS_POPUP, {0, 0, 40, 30});
        EXPECT_EQ(h != nullptr, c.created);
        if (!h) {
            // Read before the logs are compared, so that no later call can replace the thread's
            // last error.
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANCELLED));
        }
        EXPECT_EQ(CbtLog::seen, c.seen);
        EXPECT_EQ(Recorder::Trace({{h, "w"}}), c.trace);
    }
    // HCBT_DESTROYWND may keep a window alive.
    CbtLog::answer = 0;
    CbtLog::subclass = nullptr;
    HWND h = Top(u"w", WS_POPUP);
    // Drops the entries made by the creation above. What remains is caused by DestroyWindow alone:
    // First writes its entry, passes the event on, and Older writes its code.
    CbtLog::seen.clear();
    EXPECT_TRUE(DestroyWindow(h));
    EXPECT_EQ(CbtLog::seen, (std::vector<std::string>{"destroy", "older 4"}));
    EXPECT_TRUE(UnhookWindowsHookEx(CbtLog::self));
    EXPECT_TRUE(UnhookWindowsHookEx(older));
    EXPECT_FALSE(UnhookWindowsHookEx(older));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HOOK_HANDLE));
    CbtLog::seen.clear();
    // A hook still in the chain would write at least one entry for this creation, so an empty log
    // shows that both are gone.
    Top(u"after", WS_POPUP);
    EXPECT_TRUE(CbtLog::seen.empty());
}

TEST_F(UserTest, HooksForAnotherThreadAndMessageFilters) {
    // Static, so that the lambda needs no capture and can convert to a hook procedure pointer. The
    // count is reset by hand because it would survive a repeated run in the same process.
    static int calls;
    calls = 0;
    auto filter = [](int code, WPARAM, LPARAM l) -> LRESULT {
        ++calls;
        // CallMsgFilterW passes this answer back to its caller: WM_USER gives TRUE and WM_USER + 1
        // gives FALSE. The filter runs both times, hence the count of 2.
        return code == MSGF_DIALOGBOX && reinterpret_cast<MSG*>(l)->message == WM_USER;
    };
    HHOOK mine = SetWindowsHookExW(WH_MSGFILTER, filter, nullptr, 0);
    MSG m{};
    m.message = WM_USER;
    EXPECT_TRUE(CallMsgFilterW(&m, MSGF_DIALOGBOX));
    m.message = WM_USER + 1;
    EXPECT_FALSE(CallMsgFilterW(&m, MSGF_DIALOGBOX));
    EXPECT_EQ(calls, 2);
    UnhookWindowsHookEx(mine);

    // A hook for one thread is not called on another.
    DWORD other = 0;
    std::thread([&] {
        // The window serves to learn the id of its thread through GetWindowThreadProcessId. The
        // join makes sure that the id is stored before the main thread reads it.
        HWND h = CreateWindowExW(0, kClass, u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                 nullptr);
        other = GetWindowThreadProcessId(h, nullptr);
        DestroyWindow(h);
    }).join();
    HHOOK theirs = SetWindowsHookExW(WH_MSGFILTER, filter, nullptr, other);
    EXPECT_FALSE(CallMsgFilterW(&m, MSGF_DIALOGBOX));
    // m still holds WM_USER + 1, which the filter turns down anyway, so the FALSE above proves
    // little by itself. The unchanged count shows that the filter was not called.
    EXPECT_EQ(calls, 2);
    UnhookWindowsHookEx(theirs);
    EXPECT_FALSE(SetWindowsHookExW(WH_CBT, nullptr, nullptr, 0));
    EXPECT_FALSE(SetWindowsHookExW(99, filter, nullptr, 0));
}

// A dialog-like tree: top > a, b, box > inner.
struct FocusTree : UserTest {
    HWND top, a, b, box, inner;
    void SetUp() override {
        UserTest::SetUp();
        top = Top(u"top", WS_POPUP | WS_VISIBLE);
        a = Child(top, 1);
        b = Child(top, 2, WS_CHILD | WS_VISIBLE, {60, 5, 110, 25});
        box = Child(top, 3, WS_CHILD | WS_VISIBLE, {5, 40, 105, 90});
        inner = Child(box, 4);
        // The keyboard starts on a in every test of this fixture. Clearing the log afterwards
        // keeps the messages of building the tree out of the traces.
        SetFocus(a);
        Recorder::log.clear();
    }
    // Handles differ from run to run, so the expected strings use these short names, as in
    // "KILLFOCUS@a".
    std::string Trace() {
        return Recorder::Trace({{top, "top"}, {a, "a"}, {b, "b"}, {box, "box"}, {inner, "inner"}});
    }
};

// SetFocus returns the window that had the keyboard, here a, even when the target is a itself or
// null. A refusal returns null and leaves the keyboard on a.
TEST_F(FocusTree, SetFocusMovesTheKeyboardOrRefuses) {
    struct Case {
        const char* label;
        // The functions take the fixture as an argument because SetUp makes new windows for each
        // case. A handle stored while the table is built would be stale by the time the case runs.
        std::function<void(FocusTree&)> before;
        std::function<HWND(FocusTree&)> target;
        bool returnsOld;  // else returns null
        std::function<HWND(FocusTree&)> focusAfter;
        std::string trace;
    };
    auto A = [](FocusTree& t) { return t.a; };
    const Case cases[] = {
        {"to a sibling", nullptr, [](FocusTree& t) { return t.b; }, true,
         [](FocusTree& t) { return t.b; }, "KILLFOCUS@a SETFOCUS@b"},
        {"to itself: nothing is sent", nullptr, A, true, A, ""},
        {"to nothing", nullptr, [](FocusTree&) { return HWND(nullptr); }, true,
         [](FocusTree&) { return HWND(nullptr); }, "KILLFOCUS@a"},
        {"to a disabled window", [](FocusTree& t) { EnableWindow(t.b, FALSE); },
         [](FocusTree& t) { return t.b; }, false, A, "ENABLE@b"},
        {"under a disabled parent", [](FocusTree& t) { EnableWindow(t.box, FALSE); },
         [](FocusTree& t) { return t.inner; }, false, A, "ENABLE@box"},
        {"to a stale handle",
         [](FocusTree& t) {
             DestroyWindow(t.b);
             // Without this the trace would hold the messages of the destruction. The empty trace
             // expected is about SetFocus on the dead handle.
             Recorder::log.clear();
         },
         [](FocusTree& t) { return t.b; }, false, A, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The framework has already run SetUp once, so that tree goes first. The last SetUp of the
        // loop leaves one tree for the framework's own TearDown.
        TearDown();
        SetUp();
        if (c.before) c.before(*this);
        HWND got = SetFocus(c.target(*this));
        EXPECT_EQ(got, c.returnsOld ? a : nullptr);
        EXPECT_EQ(GetFocus(), c.focusAfter(*this));
        EXPECT_EQ(Trace(), c.trace);
    }
}

// The traces fix when the keyboard moves: before DESTROY when a window is destroyed, after
// POSCHANGED when it is hidden, and before ENABLE when an ancestor is disabled. It goes to the
// nearest ancestor that stays, so losing inner leads to box and losing box leads to top. Disabling
// box leaves no window with the keyboard.
TEST_F(FocusTree, KeyboardLeavesWindowsThatGoAway) {
    struct Case {
        const char* label;
        std::function<HWND(FocusTree&)> focused;
        std::function<void(FocusTree&)> act;
        std::function<HWND(FocusTree&)> focusAfter;
        std::string trace;
    };
    auto Inner = [](FocusTree& t) { return t.inner; };
    const Case cases[] = {
        {"destroyed child: to its parent", Inner, [](FocusTree& t) { DestroyWindow(t.inner); },
         [](FocusTree& t) { return t.box; },
         "KILLFOCUS@inner SETFOCUS@box PARENTNOTIFY@box DESTROY@inner NCDESTROY@inner"},
        {"destroyed parent: to the grandparent", Inner, [](FocusTree& t) { DestroyWindow(t.box); },
         [](FocusTree& t) { return t.top; },
         "KILLFOCUS@inner SETFOCUS@top PARENTNOTIFY@top DESTROY@box PARENTNOTIFY@box DESTROY@inner "
         "NCDESTROY@inner NCDESTROY@box"},
        {"hidden child: to its parent", Inner, [](FocusTree& t) { ShowWindow(t.inner, SW_HIDE); },
         [](FocusTree& t) { return t.box; },
         "SHOWWINDOW@inner POSCHANGING@inner POSCHANGED@inner KILLFOCUS@inner SETFOCUS@box"},
        {"disabled ancestor: to nothing", Inner, [](FocusTree& t) { EnableWindow(t.box, FALSE); },
         [](FocusTree&) { return HWND(nullptr); }, "KILLFOCUS@inner ENABLE@box"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        SetFocus(c.focused(*this));
        Recorder::log.clear();
        c.act(*this);
        EXPECT_EQ(GetFocus(), c.focusAfter(*this));
        EXPECT_EQ(Trace(), c.trace);
    }
}

TEST_F(FocusTree, ActivationFollowsTheFocusAcrossTopLevelWindows) {
    HWND other = Top(u"other", WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(GetActiveWindow(), other);
    EXPECT_EQ(GetFocus(), other);  // an activated window takes the keyboard
    Recorder::log.clear();
    // b lies in top, so top has to become active before b can get the keyboard. The other window
    // is deactivated first, then top is activated, and the two focus messages follow.
    EXPECT_EQ(SetFocus(b), other);
    EXPECT_EQ(GetActiveWindow(), top);
    EXPECT_EQ(Recorder::Trace({{top, "top"}, {other, "other"}, {b, "b"}}),
              "ACTIVATE@other ACTIVATE@top KILLFOCUS@other SETFOCUS@b");
}

TEST_F(FocusTree, CaptureIsHandedOverWithNotice) {
    EXPECT_EQ(SetCapture(a), nullptr);
    EXPECT_EQ(GetCapture(), a);
    // SetCapture returns the previous holder, and that holder gets the notice. Three calls and one
    // release give two notices: a loses the capture to b, and b loses it to the release.
    EXPECT_EQ(SetCapture(b), a);
    EXPECT_EQ(SetCapture(b), b);  // again: no notice
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(Trace(), "CAPTURECHANGED@a CAPTURECHANGED@b");
    SetCapture(inner);
    // inner holds the capture and is destroyed along with its parent box, so the capture must not
    // keep a dead handle.
    DestroyWindow(box);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(UserTest, KeyStateFollowsTheMessagesTaken) {
    HWND h = Top(u"k", WS_POPUP);
    MSG m;
    // Empties the queue without dispatching. Removing a message is what changes the key state; the
    // window procedure has no part in it.
    auto take = [&] {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    };
    struct Step {
        UINT message;
        WPARAM key;
        int vk;
        // Bit 0x8000 means down and bit 1 is the toggle, which flips on each fresh press. For
        // Shift: press 0x8001, repeat 0x8001, release 1, next press 0x8000.
        SHORT state;
    };
    const Step steps[] = {
        {WM_KEYDOWN, VK_SHIFT, VK_SHIFT, SHORT(0x8001)},  // down, toggled
        {WM_KEYDOWN, VK_SHIFT, VK_SHIFT, SHORT(0x8001)},  // repeat: no second toggle
        {WM_KEYUP, VK_SHIFT, VK_SHIFT, 1},
        {WM_KEYDOWN, VK_SHIFT, VK_SHIFT, SHORT(0x8000)},
        {WM_SYSKEYDOWN, VK_MENU, VK_MENU, SHORT(0x8001)},
        {WM_LBUTTONDOWN, 0, VK_LBUTTON, SHORT(0x8001)},
        {WM_LBUTTONUP, 0, VK_LBUTTON, 1},
    };
    // Earlier presses on this thread may have left a key toggled: the
    // toggle bit is compared relative to where it started.
    SHORT base[256] = {};
    for (int vk : {VK_SHIFT, VK_MENU, VK_LBUTTON}) base[vk] = GetKeyState(vk) & 1;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.message);
        // lParam is 0 in every step, so a repeat looks exactly like a first press. What tells them
        // apart is that the key is already down.
        PostMessageW(h, s.message, s.key, 0);
        // Not yet taken from the queue: not yet pressed.
        SHORT before = GetKeyState(s.vk);
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
        EXPECT_EQ(GetKeyState(s.vk), before);
        take();
        // The base is 0 or 1, so the exclusive or can flip the toggle bit but not the down bit.
        // With a base of 1, an expected 0x8001 becomes 0x8000.
        EXPECT_EQ(GetKeyState(s.vk), SHORT(s.state ^ base[s.vk]));
    }
    // A SHORT with its top bit set is negative, so below zero means down. The table's fourth step
    // pressed Shift and no later step releases it.
    EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
    EXPECT_EQ(GetKeyState(-1), 0);
    EXPECT_EQ(GetKeyState(256), 0);
    // Each thread has its own keyboard.
    SHORT there = -1;
    // Shift is still down on the main thread here, yet the new thread must read 0. Starting from
    // -1 shows that the 0 came from the call.
    std::thread([&] { there = GetKeyState(VK_SHIFT); }).join();
    EXPECT_EQ(there, 0);
    // Keys left down would hold for the tests after this one.
    PostMessageW(h, WM_KEYUP, VK_SHIFT, 0);
    PostMessageW(h, WM_SYSKEYUP, VK_MENU, 0);
    take();
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
}

TEST_F(UserTest, SetCursorAsksTheParentFirstThenTheClass) {
    static HCURSOR kArrow = reinterpret_cast<HCURSOR>(0x7F00);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Recorder::Proc;
    wc.hCursor = kArrow;
    wc.lpszClassName = u"CursorClass";
    // Static, so the class is registered once in the process. A second registration under the same
    // name would fail if the test were repeated.
    static ATOM atom = RegisterClassExW(&wc);
    ASSERT_TRUE(atom);
    HWND top = Top(u"t", WS_POPUP);
    HWND c = CreateWindowExW(0, u"CursorClass", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top,
                             nullptr, nullptr, nullptr);
    struct Case {
        const char* label;
        bool parentClaims;
        WORD hit;
        LRESULT result;
        HCURSOR cursor;
    };
    const Case cases[] = {
        {"client area: the class's cursor", false, HTCLIENT, TRUE, kArrow},
        {"elsewhere: left alone", false, HTNOWHERE, FALSE, nullptr},
        {"the parent claims it", true, HTCLIENT, TRUE, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        // Starting from no cursor makes "left alone" visible: if nothing sets one, GetCursor still
        // returns null.
        SetCursor(nullptr);
        // Returning true answers the message with r; returning false lets normal handling go on.
        // The hook picks out top, so the message sent to c goes on to default handling, which asks
        // the parent before it uses the class's cursor.
        Recorder::hook = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT& r) {
            if (h != top || m != WM_SETCURSOR || !k.parentClaims) return false;
            r = TRUE;
            return true;
        };
        EXPECT_EQ(SendMessageW(c, WM_SETCURSOR, reinterpret_cast<WPARAM>(c),
                               MAKELPARAM(k.hit, WM_MOUSEMOVE)),
                  k.result);
        EXPECT_EQ(GetCursor(), k.cursor);
    }
    Recorder::hook = nullptr;  // it holds the loop's case
    POINT p;
    // Both values lie off the screen and are pulled to its edge: x from -5 to 0, y from 100000 to
    // the last row, one less than the height.
    SetCursorPos(-5, 100000);
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, GetSystemMetrics(SM_CYSCREEN) - 1);
    DestroyWindow(c);
}

TEST_F(UserTest, ChildWindowFromPointSkipsWhatItIsTold) {
    // The window covers 200x200 pixels from {100, 100}. Its children overlap at its corner, each
    // larger than the one before, and the first created is asked first. At {5, 5} each added skip
    // flag therefore uncovers the next one: hidden, disabled, clear, plain.
    HWND top = Top(u"t", WS_POPUP | WS_VISIBLE, {100, 100, 300, 300});
    HWND hidden = Child(top, 1, WS_CHILD, {0, 0, 50, 50});
    HWND disabled = Child(top, 2, WS_CHILD | WS_VISIBLE | WS_DISABLED, {0, 0, 60, 60});
    HWND clear = CreateWindowExW(WS_EX_TRANSPARENT, kClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, 70,
                                 70, top, nullptr, nullptr, nullptr);
    HWND plain = Child(top, 4, WS_CHILD | WS_VISIBLE, {0, 0, 80, 80});
    // Starts at 72, beyond the 70 pixels of clear, so nothing else covers it inside plain. At {79,
    // 79} ChildWindowFromPointEx still answers plain, because it looks at direct children and not
    // at theirs.
    HWND deep = Child(plain, 5, WS_CHILD | WS_VISIBLE, {72, 72, 80, 80});
    struct Case {
        const char* label;
        POINT p;
        UINT flags;
        HWND want;
    };
    const Case cases[] = {
        {"first in order, hidden or not", {5, 5}, CWP_ALL, hidden},
        {"past the hidden one", {5, 5}, CWP_SKIPINVISIBLE, disabled},
        {"past hidden and disabled", {5, 5}, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED, clear},
        {"past all three",
         {5, 5},
         CWP_SKIPINVISIBLE | CWP_SKIPDISABLED | CWP_SKIPTRANSPARENT,
         plain},
        {"only the parent there", {150, 150}, CWP_ALL, top},
        {"right edge is outside", {200, 10}, CWP_ALL, nullptr},
        {"left of the client area", {-1, 10}, CWP_ALL, nullptr},
        {"last pixel of a child",
         {79, 79},
         CWP_SKIPINVISIBLE | CWP_SKIPDISABLED | CWP_SKIPTRANSPARENT,
         plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ChildWindowFromPointEx(top, c.p, c.flags), c.want);
    }
    EXPECT_EQ(ChildWindowFromPoint(top, POINT{5, 5}), hidden);
    // On the screen: the deepest visible, enabled window; transparent ones
    // are hit like any other.
    EXPECT_EQ(WindowFromPoint(POINT{175, 175}), deep);
    // Screen points lose 100 on each axis on the way into top: 105 becomes 5, where clear is the
    // first visible and enabled child, 175 becomes 75, inside deep, and 250 becomes 150, where no
    // child lies.
    EXPECT_EQ(WindowFromPoint(POINT{105, 105}), clear);
    EXPECT_EQ(WindowFromPoint(POINT{250, 250}), top);
    EXPECT_EQ(WindowFromPoint(POINT{5, 5}), GetDesktopWindow());
}

}  // namespace
