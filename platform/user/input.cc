// Hooks, focus, activation, capture, key state, the cursor and hit testing.
// Focus, activation, capture and key state belong to a thread, as its queue
// does; the cursor is one for the whole pretend screen.
#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "internal.h"

namespace winplat::user {
namespace {

// Keeps the input state behind the window functions and answers from it. A hook list, shared by
// the threads under one mutex, lets CallHooks and CallNextHookEx run callbacks from newest to
// oldest, outside the lock. Focus, activation, capture and keys sit in thread-local state without
// a lock; SetFocus and SetActiveWindow call one another and store the new value before they send
// messages, since a handler may come back in and change it. NoteInput must be given the keyboard
// and button messages for GetKeyState to follow them. Hit testing keeps no state and walks the
// window tree.
struct Hook {
    HHOOK handle;
    int id;
    HOOKPROC proc;
    DWORD thread;  // 0: every thread
};

std::mutex g_hookMu;
std::vector<Hook> g_hooks;  // newest first: the chain's order
// Counts up with each hook installed, so the handle of a removed hook is not given out again and
// matches nothing.
uintptr_t g_nextHook = 0x10;

struct ThreadInput {
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    // Read through PendingFocus by handlers that run during the activation; null at other times.
    HWND pendingFocus = nullptr;      // while SetFocus activates the window's root
    std::array<uint8_t, 256> keys{};  // bit 7 down, bit 0 toggled
};
thread_local ThreadInput t_input;

std::mutex g_cursorMu;
HCURSOR g_cursor = nullptr;
POINT g_cursorPos{0, 0};
int g_cursorShown = 0;

// The hooks of a kind that apply to the calling thread, after `after` (or
// from the start).
HOOKPROC NextHook(int id, HHOOK after, HHOOK& which) {
    // The procedure is returned rather than called here: it may install, remove or chain hooks,
    // and each of those takes this non-recursive mutex again.
    std::lock_guard lock(g_hookMu);
    DWORD me = CurrentThreadId();
    // With hooks C, B, A in the list and `after` = B, C and B are skipped and the search starts at
    // A. A handle that is not in the list never sets `past`, so the answer is null.
    bool past = after == nullptr;
    for (const Hook& h : g_hooks) {
        if (!past) {
            past = h.handle == after;
            continue;
        }
        if (h.id == id && (h.thread == 0 || h.thread == me)) {
            which = h.handle;
            return h.proc;
        }
    }
    return nullptr;
}

// Climbs from child to parent and stops at the first window without WS_CHILD. GetParent of a popup
// would give its owner, and a disabled owner must not keep its popup from the keyboard. A
// minimized window on the way counts like a disabled one.
bool DisabledOnTheWayUp(HWND h) {
    for (; h; h = (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : nullptr)
        if (GetWindowLongW(h, GWL_STYLE) & (WS_DISABLED | WS_MINIMIZE)) return true;
    return false;
}

// Right and bottom edges lie outside, so a point on the border of two adjoining rectangles belongs
// to one of them: with left 0 and right 10, x = 9 is in and x = 10 is not.
bool Contains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

DWORD CurrentThreadId() {
    // The low bit is forced on so that the id is never 0, which in a Hook means every thread. A
    // hash ending in ...4 gives an id ending in ...5.
    return static_cast<DWORD>(std::hash<std::thread::id>{}(std::this_thread::get_id()) &
                              0x7FFFFFFF) |
           1;
}

// Runs the newest matching hook alone; older ones get their turn when that hook calls
// CallNextHookEx. For WH_CBT a nonzero result forbids the action.
LRESULT CallHooks(int id, int code, WPARAM wParam, LPARAM lParam) {
    HHOOK which = nullptr;
    HOOKPROC proc = NextHook(id, nullptr, which);
    return proc ? proc(code, wParam, lParam) : 0;
}

void NoteInput(const MSG& m) {
    auto& keys = t_input.keys;
    auto press = [&](size_t vk, bool down) {
        if (down) {
            // The toggle bit flips on the change from up to down, not on the repeats of a held
            // key. From 0, a press gives 0x81, a repeat leaves 0x81, the release gives 0x01 and
            // the next press 0x80.
            if (!(keys[vk] & 0x80)) keys[vk] ^= 1;
            keys[vk] |= 0x80;
        } else {
            keys[vk] &= static_cast<uint8_t>(~0x80);
        }
    };
    switch (m.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP:
            // The mask keeps the index inside the 256 entries of the key table.
            press(m.wParam & 0xFF, m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN);
            break;
        case WM_LBUTTONDOWN:
        // The second press of a double click comes as this message in place of WM_LBUTTONDOWN, so
        // it must count as a press too.
        case WM_LBUTTONDBLCLK:
            press(VK_LBUTTON, true);
            break;
        case WM_LBUTTONUP:
            press(VK_LBUTTON, false);
            break;
        case WM_RBUTTONDOWN:
            press(VK_RBUTTON, true);
            break;
        case WM_RBUTTONUP:
            press(VK_RBUTTON, false);
            break;
    }
}

HWND PendingFocus() {
    return t_input.pendingFocus;
}

void ForgetInput(HWND h, HWND focusHeir) {
    auto& in = t_input;
    // The focus may sit on a descendant that goes away with `h`. Handing it on through SetFocus
    // sends the usual focus messages; without a live heir it is cleared with no message.
    if (in.focus && IsSelfOrDescendant(h, in.focus)) {
        if (focusHeir && IsWindow(focusHeir))
            SetFocus(focusHeir);
        else
            in.focus = nullptr;
    }
    if (in.capture && IsSelfOrDescendant(h, in.capture)) ReleaseCapture();
    // A plain comparison is enough, as SetActiveWindow stores root windows and not their children.
    if (in.active == h) in.active = nullptr;
}

}  // namespace winplat::user

using namespace winplat;
using namespace winplat::user;

// --- Hooks ----------------------------------------------------------------------

WINPLAT_API HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId) {
    // Two kinds of hook are taken. When both arguments are bad, the missing procedure decides the
    // error code.
    if (!proc || (idHook != WH_CBT && idHook != WH_MSGFILTER)) {
        SetLastError(proc ? ERROR_INVALID_HOOK_FILTER : ERROR_INVALID_FILTER_PROC);
        return nullptr;
    }
    std::lock_guard lock(g_hookMu);
    HHOOK h = reinterpret_cast<HHOOK>(g_nextHook++);
    // Inserted at the front, so the latest hook is called first and can decide whether the older
    // ones run.
    g_hooks.insert(g_hooks.begin(), Hook{h, idHook, proc, threadId});
    return h;
}

WINPLAT_API BOOL UnhookWindowsHookEx(HHOOK hook) {
    std::lock_guard lock(g_hookMu);
    auto it = std::find_if(g_hooks.begin(), g_hooks.end(),
                           [&](const Hook& h) { return h.handle == hook; });
    if (it == g_hooks.end()) {
        SetLastError(ERROR_INVALID_HOOK_HANDLE);
        return FALSE;
    }
    g_hooks.erase(it);
    return TRUE;
}

WINPLAT_API LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    int id;
    {
        // The kind of hook is read from the list entry, so `hook` must still be installed;
        // otherwise the chain ends with 0. The block ends the lock before NextHook takes the same
        // mutex.
        std::lock_guard lock(g_hookMu);
        auto it = std::find_if(g_hooks.begin(), g_hooks.end(),
                               [&](const Hook& h) { return h.handle == hook; });
        if (it == g_hooks.end()) return 0;
        id = it->id;
    }
    HHOOK which = nullptr;
    HOOKPROC proc = NextHook(id, hook, which);
    return proc ? proc(code, wParam, lParam) : 0;
}

WINPLAT_API BOOL CallMsgFilterW(LPMSG msg, int code) {
    if (!msg) return FALSE;
    // The message travels in lParam; a nonzero answer means that a hook has dealt with it.
    return CallHooks(WH_MSGFILTER, code, 0, reinterpret_cast<LPARAM>(msg)) ? TRUE : FALSE;
}

// --- Focus and activation ----------------------------------------------------------

WINPLAT_API HWND GetFocus(void) {
    // A handle whose window has since gone is dropped on the next read, so callers get a live
    // window or null.
    if (t_input.focus && !IsWindow(t_input.focus)) t_input.focus = nullptr;
    return t_input.focus;
}

// Returns the window that had the focus before. Null stands for a refusal as well as for no
// earlier focus, so a caller that must know asks GetFocus afterwards. The checks and the hook come
// before any change, and a refusal there leaves the state as it was.
WINPLAT_API HWND SetFocus(HWND hwnd) {
    auto& in = t_input;
    HWND old = GetFocus();
    if (!hwnd) {
        if (!old) return nullptr;
        // The hook is asked with the window gaining the focus in wParam, here none, and the one
        // losing it in lParam.
        if (CallHooks(WH_CBT, HCBT_SETFOCUS, 0, reinterpret_cast<LPARAM>(old))) return nullptr;
        in.focus = nullptr;
        SendMessageW(old, WM_KILLFOCUS, 0, 0);
        return old;
    }
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (!OwnedByThisThread(hwnd)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // A window under a disabled one cannot take the keyboard.
    if (DisabledOnTheWayUp(hwnd)) return nullptr;
    if (hwnd == old) return old;
    if (CallHooks(WH_CBT, HCBT_SETFOCUS, reinterpret_cast<WPARAM>(hwnd),
                  reinterpret_cast<LPARAM>(old)))
        return nullptr;
    HWND top = GetAncestor(hwnd, GA_ROOT);
    if (top && top != in.active) {
        // The activated window does not take the keyboard for itself: it is
        // on its way to `hwnd`.
        HWND outer = std::exchange(in.pendingFocus, hwnd);
        SetActiveWindow(top);
        in.pendingFocus = outer;
        // Handlers ran during the activation. They may have destroyed `hwnd`, given it the focus
        // already, or moved the focus elsewhere; in the last case WM_KILLFOCUS must go to the
        // present holder, so `old` is read again.
        if (!IsWindow(hwnd)) return nullptr;
        if (GetFocus() == hwnd) return old;
        old = GetFocus();
    }
    // Stored before the messages, so GetFocus inside the WM_KILLFOCUS handler already names the
    // new window.
    in.focus = hwnd;
    if (old) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // The WM_KILLFOCUS handler may have moved the focus or destroyed `hwnd`; WM_SETFOCUS would
    // then be false news.
    if (in.focus == hwnd && IsWindow(hwnd))
        SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

WINPLAT_API HWND GetActiveWindow(void) {
    if (t_input.active && !IsWindow(t_input.active)) t_input.active = nullptr;
    return t_input.active;
}

WINPLAT_API HWND SetActiveWindow(HWND hwnd) {
    auto& in = t_input;
    HWND old = GetActiveWindow();
    if (hwnd) {
        if (!IsWindow(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (!OwnedByThisThread(hwnd)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        // A child stands for its root: activating a button activates the window that holds it.
        hwnd = GetAncestor(hwnd, GA_ROOT);
    }
    if (hwnd == old) return old;
    // Set before the messages go out. A SetFocus made in a handler then finds its root already
    // active and does not activate it a second time.
    in.active = hwnd;
    if (old) SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
    // Skipped when the WM_ACTIVATE handler of the old window has activated something else.
    if (hwnd && in.active == hwnd)
        SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    // With no active window the keyboard goes too. SetFocus(nullptr) leaves the activation alone,
    // so the two do not call each other in a loop.
    if (!hwnd && in.focus) SetFocus(nullptr);
    return old;
}

WINPLAT_API BOOL SetForegroundWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    SetActiveWindow(hwnd);
    // SetActiveWindow returns the previous window, which tells nothing about success, so the state
    // is compared instead.
    return GetActiveWindow() == GetAncestor(hwnd, GA_ROOT);
}

WINPLAT_API HWND GetForegroundWindow(void) {
    return GetActiveWindow();
}

// --- Capture ------------------------------------------------------------------------

WINPLAT_API HWND GetCapture(void) {
    if (t_input.capture && !IsWindow(t_input.capture)) t_input.capture = nullptr;
    return t_input.capture;
}

WINPLAT_API HWND SetCapture(HWND hwnd) {
    HWND old = GetCapture();
    // A null window passes this test and gives the capture up, telling the old holder.
    if (hwnd && (!IsWindow(hwnd) || !OwnedByThisThread(hwnd))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Stored first, so the old holder sees the new capture from its WM_CAPTURECHANGED handler.
    // Capturing the same window again sends nothing.
    t_input.capture = hwnd;
    if (old && old != hwnd) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

WINPLAT_API BOOL ReleaseCapture(void) {
    HWND old = GetCapture();
    // Cleared before the message, so a handler that calls ReleaseCapture again finds nothing to
    // release.
    t_input.capture = nullptr;
    if (old) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

// --- Keys -------------------------------------------------------------------------

WINPLAT_API SHORT GetKeyState(int vk) {
    if (vk < 0 || vk > 255) return 0;
    uint8_t k = t_input.keys[static_cast<size_t>(vk)];
    // Bit 7 moves to the sign bit, so a key that is down reads as negative: 0x81 becomes 0x8001,
    // down and toggled.
    return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

WINPLAT_API SHORT GetAsyncKeyState(int vk) {
    // No keyboard exists beside the queue: its state is the queue's.
    return static_cast<SHORT>(GetKeyState(vk) & 0x8000);
}

// --- The cursor ---------------------------------------------------------------------

WINPLAT_API HCURSOR SetCursor(HCURSOR cursor) {
    std::lock_guard lock(g_cursorMu);
    return std::exchange(g_cursor, cursor);
}

WINPLAT_API HCURSOR GetCursor(void) {
    std::lock_guard lock(g_cursorMu);
    return g_cursor;
}

WINPLAT_API BOOL GetCursorPos(LPPOINT point) {
    if (!point) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(g_cursorMu);
    *point = g_cursorPos;
    return TRUE;
}

WINPLAT_API BOOL SetCursorPos(int x, int y) {
    // The cursor stays on the screen.
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    std::lock_guard lock(g_cursorMu);
    // With a width of 1024, x = 5000 becomes 1023. The inner max keeps the upper bound from
    // falling below 0, which std::clamp does not allow.
    g_cursorPos = {std::clamp(x, 0, std::max(cx - 1, 0)), std::clamp(y, 0, std::max(cy - 1, 0))};
    return TRUE;
}

WINPLAT_API int ShowCursor(BOOL show) {
    std::lock_guard lock(g_cursorMu);
    // Returns the new count, not a success flag: the first hide gives -1, and a show after it 0.
    return show ? ++g_cursorShown : --g_cursorShown;
}

// --- Hit testing -------------------------------------------------------------------

WINPLAT_API HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags) {
    RECT client;
    if (!GetClientRect(parent, &client)) return nullptr;
    if (!Contains(client, point)) return nullptr;
    // The walk goes from the top of the order down, so of two overlapping children the upper one
    // is found.
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        LONG style = GetWindowLongW(c, GWL_STYLE);
        if ((flags & CWP_SKIPINVISIBLE) && !(style & WS_VISIBLE)) continue;
        if ((flags & CWP_SKIPDISABLED) && (style & WS_DISABLED)) continue;
        if ((flags & CWP_SKIPTRANSPARENT) && (GetWindowLongW(c, GWL_EXSTYLE) & WS_EX_TRANSPARENT))
            continue;
        RECT r;
        GetWindowRect(c, &r);
        // GetWindowRect answers in screen coordinates; the rectangle is mapped as two points so
        // that it can be compared with `point`.
        MapWindowPoints(nullptr, parent, reinterpret_cast<LPPOINT>(&r), 2);
        if (Contains(r, point)) return c;
    }
    return parent;
}

WINPLAT_API HWND ChildWindowFromPoint(HWND parent, POINT point) {
    return ChildWindowFromPointEx(parent, point, CWP_ALL);
}

WINPLAT_API HWND WindowFromPoint(POINT point) {
    HWND desktop = GetDesktopWindow();
    HWND hit = nullptr;
    // Top-level windows are tried from the front and need only be visible: a disabled one is still
    // hit.
    for (HWND t = GetWindow(desktop, GW_CHILD); t && !hit; t = GetWindow(t, GW_HWNDNEXT)) {
        RECT r;
        if (IsWindowVisible(t) && GetWindowRect(t, &r) && Contains(r, point)) hit = t;
    }
    if (!hit) return desktop;
    // Down through visible, enabled children; hidden and disabled ones are
    // passed over as though they were not there.
    for (;;) {
        // Converted afresh from the screen point at each level, as each window has its own client
        // origin.
        POINT p = point;
        ScreenToClient(hit, &p);
        HWND c = ChildWindowFromPointEx(hit, p, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED);
        // Null means that the point is on the frame of `hit`, outside its client area; `hit`
        // itself means that no child is there. Otherwise the search goes one level deeper, so it
        // ends at a leaf at the latest.
        if (!c || c == hit) return hit;
        hit = c;
    }
}
