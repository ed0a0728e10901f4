// A window class whose procedure records every message it gets, for the
// window-system tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "winplat/windows.h"

namespace usertest {

// Gives window tests a window class that writes down the messages its windows receive. Messages
// reach Recorder::Proc, which logs the ones Name knows, offers the message to the test's hook and
// falls back on DefWindowProcW when the hook declines. Log and hook are static, so the windows of
// a test share one record in order of arrival, which Trace turns into a string to compare.
// UserTest registers the class and resets both before a test, and afterwards destroys the windows
// made through Top.
struct Logged {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Messages of interest get a name in the log; the rest are ignored.
inline const char* Name(UINT m) {
    switch (m) {
        case WM_NCCREATE:
            return "NCCREATE";
        case WM_CREATE:
            return "CREATE";
        case WM_SIZE:
            return "SIZE";
        case WM_MOVE:
            return "MOVE";
        case WM_SHOWWINDOW:
            return "SHOWWINDOW";
        case WM_PARENTNOTIFY:
            return "PARENTNOTIFY";
        case WM_DESTROY:
            return "DESTROY";
        case WM_NCDESTROY:
            return "NCDESTROY";
        case WM_SETTEXT:
            return "SETTEXT";
        case WM_ENABLE:
            return "ENABLE";
        case WM_STYLECHANGING:
            return "STYLECHANGING";
        case WM_STYLECHANGED:
            return "STYLECHANGED";
        case WM_WINDOWPOSCHANGING:
            return "POSCHANGING";
        case WM_WINDOWPOSCHANGED:
            return "POSCHANGED";
        case WM_USER:
            return "USER";
        case WM_CLOSE:
            return "CLOSE";
        case WM_HELP:
            return "HELP";
        case WM_SETFOCUS:
            return "SETFOCUS";
        case WM_KILLFOCUS:
            return "KILLFOCUS";
        case WM_CAPTURECHANGED:
            return "CAPTURECHANGED";
        case WM_ACTIVATE:
            return "ACTIVATE";
    }
    return nullptr;
}

struct Recorder {
    static inline std::vector<std::pair<std::string, HWND>> log;
    // Per-test behaviour on top of DefWindowProc; returns true when handled.
    static inline std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT&)> hook;
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        // Logged before the hook and DefWindowProcW run, so messages that their handling sends in
        // turn appear after this one.
        if (const char* n = Name(m)) log.emplace_back(n, h);
        LRESULT r = 0;
        if (hook && hook(h, m, w, l, r)) return r;
        return DefWindowProcW(h, m, w, l);
    }
    // Names of the logged messages, "NAME@tag" where tags name the windows.
    static std::string Trace(const std::vector<std::pair<HWND, std::string>>& tags) {
        // With a window tagged "p", a CREATE from it and then a SIZE from an untagged window give
        // "CREATE@p SIZE@?".
        std::string out;
        for (auto& [n, h] : log) {
            std::string tag = "?";
            for (auto& [th, t] : tags)
                if (th == h) tag = t;
            if (!out.empty()) out += ' ';
            out += n + ("@" + tag);
        }
        return out;
    }
};

inline const WCHAR* kClass = u"RecorderWindow";

// Registers the recording class once per process, with 3 pointer-sized extra
// bytes for the window.
inline void RegisterRecorder() {
    static bool done = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Recorder::Proc;
        // On a 64-bit target this is 24 bytes, so offsets 0, 8 and 16 each hold a pointer.
        wc.cbWndExtra = 3 * sizeof(LONG_PTR);
        wc.lpszClassName = kClass;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)done;
}

struct UserTest : ::testing::Test {
    void SetUp() override {
        RegisterRecorder();
        Recorder::log.clear();
        Recorder::hook = nullptr;
    }
    void TearDown() override {
        // A test may have destroyed some of these itself, hence the IsWindow check. The hook is
        // still set here and sees the destruction messages.
        for (HWND h : made)
            if (IsWindow(h)) DestroyWindow(h);
        Recorder::hook = nullptr;
        MSG m;
        // Drops what is still queued, a WM_QUIT included, so that it does not reach the next test
        // on this thread.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    HWND Top(const char16_t* text = u"top", DWORD style = WS_OVERLAPPEDWINDOW,
             RECT r = {10, 20, 310, 220}) {
        // The rectangle holds edges and CreateWindowExW wants a size: the default 10, 20, 310, 220
        // makes a window of 300 by 200.
        HWND h = CreateWindowExW(0, kClass, text, style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        made.push_back(h);
        return h;
    }
    // For a child window the menu argument carries the control ID. The child is not put in made,
    // since it goes when its parent is destroyed.
    HWND Child(HWND parent, int id, DWORD style = WS_CHILD | WS_VISIBLE, RECT r = {5, 5, 55, 25}) {
        return CreateWindowExW(
            0, kClass, u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
            reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    }
    std::vector<HWND> made;
};

}  // namespace usertest
