// Windows: creation and destruction order, stale handles, classes, the tree,
// geometry, text and window longs.
#include <gtest/gtest.h>

#include <functional>

#include "user_util.h"
#include "winplat/testing.h"

using namespace usertest;

namespace {

// Creation runs from the outside in: the parent has its size, activation and focus before the
// child exists, and hears of the child after the child's own messages. On destruction the parent
// gets DESTROY first, but NCDESTROY last, once the child is gone. Code that frees its state in
// NCDESTROY relies on that.
TEST_F(UserTest, CreateAndDestroySendMessagesInWindowsOrder) {
    HWND top = Top(u"top", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_TRUE(top);
    HWND child = Child(top, 7);
    ASSERT_TRUE(child);
    // Trace names the windows by this table; a handle that is not in it is printed as "?", which
    // the next test makes use of.
    std::vector<std::pair<HWND, std::string>> tags{{top, "top"}, {child, "child"}};
    EXPECT_EQ(Recorder::Trace(tags),
              "NCCREATE@top CREATE@top SIZE@top MOVE@top SHOWWINDOW@top ACTIVATE@top SETFOCUS@top "
              "NCCREATE@child CREATE@child SIZE@child MOVE@child PARENTNOTIFY@top");
    Recorder::log.clear();
    ASSERT_TRUE(DestroyWindow(top));
    EXPECT_EQ(Recorder::Trace(tags),
              "DESTROY@top PARENTNOTIFY@top DESTROY@child NCDESTROY@child NCDESTROY@top");
}

TEST_F(UserTest, CreateRefusedByTheProcedureLeavesNoWindow) {
    struct Case {
        const char* label;
        // The message that the procedure refuses, followed by the answer that counts as a refusal:
        // FALSE for NCCREATE, -1 for CREATE.
        UINT refuse;
        LRESULT answer;
        const char* trace;
    } cases[] = {
        {"NCCREATE false", WM_NCCREATE, FALSE, "NCCREATE@? DESTROY@? NCDESTROY@?"},
        {"CREATE -1", WM_CREATE, -1, "NCCREATE@? CREATE@? DESTROY@? NCDESTROY@?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Recorder::log.clear();
        HWND seen = nullptr;
        // Returning true makes the answer in r count; returning false leaves the message to its
        // usual handling. The hook also notes the handle, which is the sole way to learn it, since
        // the creating call returns null.
        Recorder::hook = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT& r) {
            seen = h;
            if (m != c.refuse) return false;
            r = c.answer;
            return true;
        };
        // A value that no call here is expected to set, so a last error that was left untouched
        // shows up.
        SetLastError(0xDEAD);
        EXPECT_EQ(Top(), nullptr);
        EXPECT_NE(GetLastError(), 0xDEADu);
        // Even a window refused at NCCREATE gets DESTROY and NCDESTROY, so a procedure has to cope
        // with being torn down before it ever saw CREATE.
        EXPECT_EQ(Recorder::Trace({}), c.trace);
        EXPECT_FALSE(IsWindow(seen));
    }
}

TEST_F(UserTest, StaleHandlesFailWithInvalidWindowHandle) {
    HWND top = Top();
    // The second window is made after the first is gone, when a freed place could be used again.
    // Were the value reused, the calls below would act on the new window instead of failing.
    ASSERT_TRUE(DestroyWindow(top));
    // A new window never takes the old value.
    HWND again = Top();
    EXPECT_NE(again, top);
    RECT r;
    WCHAR buf[8];
    struct Call {
        const char* label;
        // True if the call failed in its own way: a zero length, a null handle or FALSE, depending
        // on the function.
        std::function<bool()> fails;
    } calls[] = {
        {"IsWindow", [&] { return !IsWindow(top); }},
        {"DestroyWindow", [&] { return !DestroyWindow(top); }},
        {"GetWindowRect", [&] { return !GetWindowRect(top, &r); }},
        {"SetWindowText", [&] { return !SetWindowTextW(top, u"x"); }},
        {"GetWindowText", [&] { return GetWindowTextW(top, buf, 8) == 0; }},
        {"GetWindowLongPtr", [&] { return GetWindowLongPtrW(top, GWLP_USERDATA) == 0; }},
        {"PostMessage", [&] { return !PostMessageW(top, WM_USER, 0, 0); }},
        {"SendMessage", [&] { return SendMessageW(top, WM_GETTEXTLENGTH, 0, 0) == 0; }},
        {"GetParent", [&] { return GetParent(top) == nullptr; }},
    };
    for (auto& c : calls) {
        SCOPED_TRACE(c.label);
        SetLastError(0xDEAD);
        EXPECT_TRUE(c.fails());
        // IsWindow merely answers a question, so for it the result is checked but no error code is
        // asked for.
        if (std::string(c.label) != "IsWindow") {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
        }
    }
    EXPECT_TRUE(IsWindow(again));
}

TEST_F(UserTest, ClassRegistrationErrors) {
    // A valid registration that the rows copy and spoil in one respect, so the error can come from
    // that respect alone. The "Other" rows need a name of their own, or the name already
    // registered could be the reason.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Once";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    struct Case {
        const char* label;
        std::function<bool()> call;
        DWORD error;
    } cases[] = {
        {"same name differing in case",
         [&] {
             // Class names are compared without regard to case, so "ONCE" collides with "Once".
             WNDCLASSEXW c = wc;
             c.lpszClassName = u"ONCE";
             return RegisterClassExW(&c) != 0;
         },
         ERROR_CLASS_ALREADY_EXISTS},
        {"bad cbSize",
         [&] {
             WNDCLASSEXW c = wc;
             c.cbSize = 4;
             c.lpszClassName = u"Other";
             return RegisterClassExW(&c) != 0;
         },
         ERROR_INVALID_PARAMETER},
        {"negative extra bytes",
         [&] {
             WNDCLASSEXW c = wc;
             c.cbWndExtra = -1;
             c.lpszClassName = u"Other";
             return RegisterClassExW(&c) != 0;
         },
         ERROR_INVALID_PARAMETER},
        {"unknown class",
         [&] {
             return CreateWindowExW(0, u"Nowhere", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                    nullptr) != nullptr;
         },
         ERROR_CANNOT_FIND_WND_CLASS},
        {"child without parent",
         [&] {
             // Uses the registered class, so that nothing but WS_CHILD without a parent is left to
             // refuse.
             return CreateWindowExW(0, u"Once", u"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr,
                                    nullptr, nullptr) != nullptr;
         },
         ERROR_TLW_WITH_WSCHILD},
        {"unregister unknown", [&] { return UnregisterClassW(u"Nowhere", nullptr) != 0; },
         ERROR_CLASS_DOES_NOT_EXIST},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        SetLastError(0xDEAD);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The lookup ignores case too: "once" finds the class registered as "Once". The window is
    // there to keep the class in use.
    HWND h = CreateWindowExW(0, u"once", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(h);
    SetLastError(0xDEAD);
    // A class cannot go while one of its windows exists. The same call succeeds once the window
    // has been destroyed.
    EXPECT_FALSE(UnregisterClassW(u"Once", nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_HAS_WINDOWS));
    DestroyWindow(h);
    EXPECT_TRUE(UnregisterClassW(u"Once", nullptr));
}

TEST_F(UserTest, TreeKeepsChildrenInCreationOrder) {
    HWND top = Top(u"Tree root");
    // The three children are siblings in this order and a1 sits below a. The ids matter for the
    // GetDlgItem rows: 2 is a direct child of the top window, 11 is a grandchild and must not be
    // found from there.
    HWND a = Child(top, 1), b = Child(top, 2), c = Child(top, 3);
    HWND a1 = Child(a, 11);
    struct Case {
        const char* label;
        HWND got;
        HWND want;
    } cases[] = {
        {"first child", GetWindow(top, GW_CHILD), a},
        {"next", GetWindow(a, GW_HWNDNEXT), b},
        {"prev", GetWindow(c, GW_HWNDPREV), b},
        {"first", GetWindow(c, GW_HWNDFIRST), a},
        {"last", GetWindow(a, GW_HWNDLAST), c},
        {"after last", GetWindow(c, GW_HWNDNEXT), nullptr},
        {"grandchild", GetWindow(a, GW_CHILD), a1},
        {"parent", GetParent(a1), a},
        {"root", GetAncestor(a1, GA_ROOT), top},
        {"dialog item", GetDlgItem(top, 2), b},
        {"dialog item not a grandchild", GetDlgItem(top, 11), nullptr},
        {"find by class and text", FindWindowW(kClass, u"tree ROOT"), top},
        {"find by text only", FindWindowW(nullptr, u"Tree root"), top},
        {"children are not top-level", FindWindowExW(nullptr, nullptr, kClass, u""), nullptr},
        {"find child after", FindWindowExW(top, a, kClass, nullptr), b},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.got, c.want);
    }
    EXPECT_EQ(GetDlgCtrlID(b), 2);
    EXPECT_TRUE(IsChild(top, a1));
    EXPECT_FALSE(IsChild(a, b));

    std::vector<HWND> seen;
    // The walk goes down before it goes on: a, then its child a1, then b and c. The last parameter
    // carries the list, because the callback is a plain function and cannot capture it.
    EnumChildWindows(
        top,
        [](HWND h, LPARAM p) {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen));
    EXPECT_EQ(seen, (std::vector<HWND>{a, a1, b, c}));

    // A callback that destroys a later window: that one is skipped.
    seen.clear();
    // Static for the same reason: the callback has no captures.
    static HWND s_victim;
    s_victim = c;
    EnumChildWindows(
        top,
        [](HWND h, LPARAM p) {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
            // c is destroyed during the first call, made for a, while the walk has yet to reach
            // it. The IsWindow check keeps the later calls from destroying it again.
            if (IsWindow(s_victim)) DestroyWindow(s_victim);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen));
    EXPECT_EQ(seen, (std::vector<HWND>{a, a1, b}));

    // The z-order moves with SetWindowPos.
    ASSERT_TRUE(SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(GetWindow(top, GW_CHILD), b);
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), a);
}

TEST_F(UserTest, GeometryFollowsTheFrameOfEachStyle) {
    struct Case {
        const char* label;
        DWORD style;
        DWORD exStyle;
        // The client area's offset from the window's corner, and its size, for a window of 200 x
        // 100. With a caption: 200 - 3 - 3 = 194 wide and 100 - 22 - 3 = 75 high. The sizable
        // frame is one pixel thicker on each side: 192 and 73.
        LONG clientLeft, clientTop, clientW, clientH;
    } cases[] = {
        {"popup", WS_POPUP, 0, 0, 0, 200, 100},
        {"bordered popup", WS_POPUP | WS_BORDER, 0, 1, 1, 198, 98},
        {"caption", WS_POPUP | WS_CAPTION, 0, 3, 22, 194, 75},
        {"sizable caption", WS_OVERLAPPEDWINDOW, 0, 4, 23, 192, 73},
        {"modal frame", WS_POPUP | WS_CAPTION, WS_EX_DLGMODALFRAME, 3, 22, 194, 75},
        {"client edge", WS_POPUP, WS_EX_CLIENTEDGE, 2, 2, 196, 96},
        {"scroll bars", WS_POPUP | WS_VSCROLL | WS_HSCROLL, 0, 0, 0, 184, 84},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        HWND h = CreateWindowExW(c.exStyle, kClass, u"", c.style, 100, 50, 200, 100, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_TRUE(h);
        RECT wr, cr;
        ASSERT_TRUE(GetWindowRect(h, &wr));
        ASSERT_TRUE(GetClientRect(h, &cr));
        EXPECT_EQ(wr.left, 100);
        EXPECT_EQ(wr.bottom, 150);
        EXPECT_EQ(cr.right, c.clientW);
        EXPECT_EQ(cr.bottom, c.clientH);
        POINT p{0, 0};
        ClientToScreen(h, &p);
        EXPECT_EQ(p.x, 100 + c.clientLeft);
        EXPECT_EQ(p.y, 50 + c.clientTop);
        // AdjustWindowRectEx gives back the window from its client (scroll bars aside).
        if (!(c.style & (WS_VSCROLL | WS_HSCROLL))) {
            // The reverse way: the client rectangle in screen coordinates, widened by the frame,
            // must give the window's rectangle again. Scroll bars are left out because
            // AdjustWindowRectEx does not account for them.
            RECT a{p.x, p.y, p.x + cr.right, p.y + cr.bottom};
            AdjustWindowRectEx(&a, c.style, FALSE, c.exStyle);
            EXPECT_EQ(a.left, wr.left);
            EXPECT_EQ(a.top, wr.top);
            EXPECT_EQ(a.right, wr.right);
            EXPECT_EQ(a.bottom, wr.bottom);
        }
        DestroyWindow(h);
    }
}

TEST_F(UserTest, ChildPositionsAreInTheParentsClientArea) {
    HWND top = Top(u"t", WS_POPUP | WS_CAPTION, {100, 100, 400, 300});
    // The border adds one pixel to the way from a parent's client area to that of this child,
    // which is the +1 in the sums below.
    HWND c = Child(top, 1, WS_CHILD | WS_BORDER, {10, 20, 60, 40});
    HWND g = Child(c, 2, WS_CHILD, {5, 5, 15, 15});
    RECT r;
    GetWindowRect(g, &r);
    // top's client at (103,122); c's client at +10+1, +20+1; g at +5.
    EXPECT_EQ(r.left, 103 + 11 + 5);
    EXPECT_EQ(r.top, 122 + 21 + 5);
    POINT p{0, 0};
    // The same way without the screen: 5 + 11 = 16 and 5 + 21 = 26, from the grandchild's corner
    // to the top window's client area.
    MapWindowPoints(g, top, &p, 1);
    EXPECT_EQ(p.x, 16);
    EXPECT_EQ(p.y, 26);
    // The point 114,143 is the child's own client corner on the screen, 103 + 11 and 122 + 21, and
    // so maps to 0,0.
    ScreenToClient(c, &(p = {114, 143}));
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);

    Recorder::log.clear();
    // SIZE and MOVE come after POSCHANGED. The border takes one pixel on each side, so a window of
    // 100 x 50 has a client area of 98 x 48.
    ASSERT_TRUE(MoveWindow(c, 30, 40, 100, 50, TRUE));
    EXPECT_EQ(Recorder::Trace({{c, "c"}}), "POSCHANGING@c POSCHANGED@c SIZE@c MOVE@c");
    GetClientRect(c, &r);
    EXPECT_EQ(r.right, 98);
    EXPECT_EQ(r.bottom, 48);
}

TEST_F(UserTest, VisibilityAndEnablingFollowTheTree) {
    HWND top = Top(u"t", WS_POPUP);
    HWND c = Child(top, 1);
    EXPECT_FALSE(IsWindowVisible(c));  // its parent is hidden
    Recorder::log.clear();
    // ShowWindow returns whether the window was visible before, not whether it worked: FALSE the
    // first time, TRUE the second. The log is read after both calls, so a message sent by the
    // second would show in it.
    EXPECT_FALSE(ShowWindow(top, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(c));
    EXPECT_TRUE(ShowWindow(top, SW_SHOW));  // already visible: no messages
    // Shown, the window is activated and takes the keyboard.
    EXPECT_EQ(Recorder::Trace({{top, "t"}}),
              "SHOWWINDOW@t POSCHANGING@t POSCHANGED@t ACTIVATE@t SETFOCUS@t");

    Recorder::log.clear();
    // EnableWindow returns whether the window was disabled before. Of the three calls, two change
    // the state, hence two ENABLE messages.
    EXPECT_FALSE(EnableWindow(c, FALSE));  // was enabled
    EXPECT_TRUE(EnableWindow(c, FALSE));   // already disabled: no message
    EXPECT_FALSE(IsWindowEnabled(c));
    EXPECT_TRUE(GetWindowLongW(c, GWL_STYLE) & WS_DISABLED);
    EXPECT_TRUE(EnableWindow(c, TRUE));
    EXPECT_EQ(Recorder::Trace({{c, "c"}}), "ENABLE@c ENABLE@c");
}

TEST_F(UserTest, TextThroughMessagesBothWide) {
    HWND h = Top(u"start");
    WCHAR buf[16];
    EXPECT_EQ(GetWindowTextW(h, buf, 16), 5);
    EXPECT_EQ(std::u16string(buf), u"start");
    struct Case {
        const char* label;
        // The size counts the closing nul, while the result does not: room for 3 gives 2
        // characters, "st", and room for 1 gives an empty string.
        int size;
        int got;
        std::u16string text;
    } cases[] = {
        {"fits", 16, 5, u"start"}, {"truncated", 3, 2, u"st"}, {"room for nul only", 1, 0, u""}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Overwrites what the previous row left in the buffer, so old text cannot pass for a new
        // result.
        std::fill(std::begin(buf), std::end(buf), u'#');
        EXPECT_EQ(GetWindowTextW(h, buf, c.size), c.got);
        EXPECT_EQ(std::u16string(buf), c.text);
    }
    // The byte E9 is é in the Western code page. The text goes in as bytes, is read back as UTF-16
    // and then as bytes again, with length 4 each way.
    ASSERT_TRUE(SetWindowTextA(h, "Caf\xE9"));
    EXPECT_EQ(GetWindowTextLengthW(h), 4);
    GetWindowTextW(h, buf, 16);
    EXPECT_EQ(std::u16string(buf), u"Café");
    char a[16];
    EXPECT_EQ(GetWindowTextA(h, a, 16), 4);
    EXPECT_STREQ(a, "Caf\xE9");
    EXPECT_EQ(SendMessageA(h, WM_GETTEXTLENGTH, 0, 0), 4);
    // A null text is accepted and empties the title.
    ASSERT_TRUE(SetWindowTextW(h, nullptr));
    EXPECT_EQ(GetWindowTextLengthW(h), 0);
}

LRESULT CALLBACK Upper(HWND h, UINT m, WPARAM w, LPARAM l);
// The procedure that Upper passes messages on to. The test fills it with what SetWindowLongPtrW
// returns, before any text is set.
WNDPROC g_before = nullptr;
LRESULT CALLBACK Upper(HWND h, UINT m, WPARAM w, LPARAM l) {
    // A subclass that stores text in upper case and passes the rest on.
    if (m == WM_SETTEXT && l) {
        // Works on a copy, since the caller's text is not ours to change. The copy lives until
        // CallWindowProcW has returned. Just the letters a to z are moved, by the 32 that
        // separates the cases: 'm' (109) becomes 'M' (77).
        std::u16string t(reinterpret_cast<LPCWSTR>(l));
        for (auto& ch : t)
            if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - 32);
        return CallWindowProcW(g_before, h, m, w, reinterpret_cast<LPARAM>(t.c_str()));
    }
    return CallWindowProcW(g_before, h, m, w, l);
}

TEST_F(UserTest, WindowLongsAndSubclassing) {
    HWND h = Top();
    g_before = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Upper)));
    EXPECT_EQ(g_before, &Recorder::Proc);
    // Setting the text sends WM_SETTEXT to the window's current procedure, so it passes through
    // Upper before being stored. Reading it back in capitals proves that the subclass was in the
    // path.
    SetWindowTextW(h, u"mixed Case");
    WCHAR buf[16];
    GetWindowTextW(h, buf, 16);
    EXPECT_EQ(std::u16string(buf), u"MIXED CASE");
    EXPECT_EQ(GetWindowLongPtrW(h, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(Upper));

    // Extra bytes: the dialog slots and the user's own.
    struct Case {
        const char* label;
        int index;
        // The value written to the slot and read back. Each slot must hold 0 beforehand, as the
        // old value returned is compared with 0.
        LONG_PTR value;
    } cases[] = {
        {"DWLP_MSGRESULT", DWLP_MSGRESULT, 1234},
        {"DWLP_DLGPROC", DWLP_DLGPROC, -5},
        {"DWLP_USER", DWLP_USER, static_cast<LONG_PTR>(0x12345678)},
        {"GWLP_USERDATA", GWLP_USERDATA, 77},
        {"GWLP_ID", GWLP_ID, 9},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        // SetWindowLongPtrW returns the old value, here 0, which is also what it returns on
        // failure. The last error is therefore made nonzero first, and a successful call has to
        // bring it to 0.
        SetLastError(0xDEAD);
        EXPECT_EQ(SetWindowLongPtrW(h, c.index, c.value), 0);
        EXPECT_EQ(GetLastError(), 0u);  // "was 0" is told apart from a failure
        EXPECT_EQ(GetWindowLongPtrW(h, c.index), c.value);
    }
    // The class has extra bytes for three LONG_PTR values. With 8-byte values, offsets 0 to 23
    // exist and the last whole slot starts at 16: offset 24 lies outside, and a value at 23 would
    // run over the end.
    struct Bad {
        const char* label;
        int index;
    } bad[] = {{"past the extra bytes", 3 * static_cast<int>(sizeof(LONG_PTR))},
               {"straddling the end", 3 * static_cast<int>(sizeof(LONG_PTR)) - 1},
               {"unknown negative", -2}};
    for (auto& b : bad) {
        SCOPED_TRACE(b.label);
        SetLastError(0xDEAD);
        EXPECT_EQ(GetWindowLongPtrW(h, b.index), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_INDEX));
        EXPECT_EQ(SetWindowLongPtrW(h, b.index, 1), 0);
    }
    // Where pointers are wider than a LONG, the 32-bit getter cannot return a procedure's address
    // and must refuse the index instead of cutting it short. Elsewhere the two sizes are equal and
    // there is nothing to test.
    if (sizeof(LONG_PTR) > sizeof(LONG)) {
        SetLastError(0xDEAD);
        EXPECT_EQ(GetWindowLongW(h, GWLP_WNDPROC), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_INDEX));
    }

    Recorder::log.clear();
    LONG old = GetWindowLongW(h, GWL_STYLE);
    // The old style is returned and the window really becomes disabled, yet the trace has the two
    // style messages and no ENABLE: that one comes from EnableWindow.
    EXPECT_EQ(SetWindowLongW(h, GWL_STYLE, old | WS_DISABLED), old);
    EXPECT_EQ(Recorder::Trace({{h, "h"}}), "STYLECHANGING@h STYLECHANGED@h");
    EXPECT_FALSE(IsWindowEnabled(h));
}

TEST_F(UserTest, ScreenAndWorkAreaComeFromSettings) {
    // The taskbar's height is taken off the bottom of the work area, 600 - 40 = 560, while the
    // desktop window keeps the full screen.
    ASSERT_TRUE(winplat::test::ApplySettings("screen = 800x600\ntaskbar = 40\n"));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
    RECT work;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.right, 800);
    EXPECT_EQ(work.bottom, 560);
    RECT desk;
    GetWindowRect(GetDesktopWindow(), &desk);
    EXPECT_EQ(desk.right, 800);
    // A screen this small is refused, which the return value reports.
    EXPECT_FALSE(winplat::test::ApplySettings("screen = 10x10\n"));
    // Brings back the default screen, 1024 wide, so the sizes set above do not reach the tests
    // that follow. An unknown colour index gives 0.
    winplat::test::ResetEnvironment();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(212, 208, 200));
    EXPECT_EQ(GetSysColor(99), 0u);
}

}  // namespace
