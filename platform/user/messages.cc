// Sending, posting and the default window procedure. Each thread has its own
// queue of posted messages; nothing here ever waits: an empty queue with
// nothing left to come ends a message loop instead of blocking it.
#include <algorithm>
#include <cstring>
#include <deque>

#include "internal.h"
#include "internal/settings.h"
#include "internal/text.h"
#include "internal/thread_object.h"

namespace winplat::user {
namespace {

struct Queue {
    std::deque<MSG> posted;
    bool quit = false;
    int quitCode = 0;
};
Queue& ThreadQueue() {
    return winplat::PerThread<Queue>();
}

bool Matches(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
    if (hwnd && !IsSelfOrDescendant(hwnd, m.hwnd)) return false;
    if (lo == 0 && hi == 0) return true;
    return m.message >= lo && m.message <= hi;
}

// Takes (or copies) the first matching posted message, then WM_QUIT.
bool Take(LPMSG msg, HWND hwnd, UINT lo, UINT hi, bool remove) {
    auto& q = ThreadQueue();
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!Matches(*it, hwnd, lo, hi)) continue;
        *msg = *it;
        if (remove) {
            q.posted.erase(it);
            NoteInput(*msg);
        }
        return true;
    }
    if (q.quit && (lo == 0 && hi == 0 ? true : (WM_QUIT >= lo && WM_QUIT <= hi))) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(q.quitCode);
        if (remove) q.quit = false;
        return true;
    }
    // An invalid window's WM_PAINT comes when nothing else is queued; it is
    // never removed, it goes when the window is validated.
    if ((lo == 0 && hi == 0) || (WM_PAINT >= lo && WM_PAINT <= hi)) {
        if (HWND p = NextPaintWindow(hwnd)) {
            *msg = MSG{};
            msg->hwnd = p;
            msg->message = WM_PAINT;
            return true;
        }
    }
    return false;
}

}  // namespace

void RemovePosted(HWND hwnd) {
    auto& q = ThreadQueue().posted;
    q.erase(std::remove_if(q.begin(), q.end(), [&](const MSG& m) { return m.hwnd == hwnd; }),
            q.end());
}

}  // namespace winplat::user

using namespace winplat;
using namespace winplat::user;

WINPLAT_API LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return Deliver(hwnd, message, wParam, lParam, nullptr);
}

// The ANSI form converts the text messages; every other message passes as is.
WINPLAT_API LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETTEXT: {
            const char* text = reinterpret_cast<const char*>(lParam);
            std::u16string w = text ? AnsiToWide(text) : u"";
            return SendMessageW(hwnd, message, wParam,
                                text ? reinterpret_cast<LPARAM>(w.c_str()) : 0);
        }
        case WM_GETTEXT: {
            char* out = reinterpret_cast<char*>(lParam);
            if (!out || wParam == 0) return 0;
            LRESULT len = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
            if (len < 0) len = 0;
            std::u16string w(static_cast<size_t>(len) + 1, u'\0');
            LRESULT got =
                SendMessageW(hwnd, WM_GETTEXT, w.size(), reinterpret_cast<LPARAM>(w.data()));
            w.resize(static_cast<size_t>(std::clamp<LRESULT>(got, 0, len)));
            std::string a = WideToAnsi(w);
            size_t n = std::min(a.size(), static_cast<size_t>(wParam - 1));
            memcpy(out, a.data(), n);
            out[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: {
            LRESULT len = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
            if (len <= 0) return len;
            std::u16string w(static_cast<size_t>(len) + 1, u'\0');
            LRESULT got =
                SendMessageW(hwnd, WM_GETTEXT, w.size(), reinterpret_cast<LPARAM>(w.data()));
            w.resize(static_cast<size_t>(std::clamp<LRESULT>(got, 0, len)));
            return static_cast<LRESULT>(WideToAnsi(w).size());
        }
    }
    return SendMessageW(hwnd, message, wParam, lParam);
}

WINPLAT_API BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd && !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (hwnd && !OwnedByThisThread(hwnd)) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return FALSE;
    }
    MSG m{hwnd, message, wParam, lParam, GetTickCount(), {0, 0}};
    ThreadQueue().posted.push_back(m);
    return TRUE;
}

WINPLAT_API void PostQuitMessage(int exitCode) {
    ThreadQueue().quit = true;
    ThreadQueue().quitCode = exitCode;
}

WINPLAT_API BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Take(msg, hwnd, filterMin, filterMax, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

WINPLAT_API BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (hwnd && !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    if (Take(msg, hwnd, filterMin, filterMax, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    // No input ever arrives from outside, so an empty queue stays empty:
    // waiting would hang. The loop ends as though it had been told to quit.
    *msg = MSG{};
    msg->message = WM_QUIT;
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
}

WINPLAT_API LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    LRESULT r = SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    // Nothing here waits for a screen, so a procedure that leaves its window
    // invalid would get the same WM_PAINT forever: it is validated instead.
    if (msg->message == WM_PAINT) PaintDispatched(msg->hwnd);
    return r;
}

WINPLAT_API BOOL TranslateMessage(const MSG* msg) {
    // The keys with a character of their own, on a US layout; Alt makes the
    // character a WM_SYSCHAR.
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    WPARAM vk = msg->wParam;
    WPARAM ch = 0;
    bool shift = GetKeyState(VK_SHIFT) < 0;
    if (vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_SPACE ||
        (vk >= '0' && vk <= '9'))
        ch = vk;
    else if (vk >= 'A' && vk <= 'Z' && GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0)
        ch = vk - 'A' + 1;  // Ctrl+letter: the control character (Ctrl+V is 0x16)
    else if (vk >= 'A' && vk <= 'Z')
        ch = shift ? vk : vk - 'A' + 'a';
    if (!ch) return FALSE;
    MSG m = *msg;
    m.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    m.wParam = ch;
    ThreadQueue().posted.push_front(m);
    return TRUE;
}

WINPLAT_API LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam,
                                    LPARAM lParam) {
    if (!proc) return 0;
    return proc(hwnd, message, wParam, lParam);
}

WINPLAT_API LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            if (cs && cs->lpszName) SetText(hwnd, cs->lpszName);
            return TRUE;
        }
        case WM_SETTEXT:
            SetText(hwnd, reinterpret_cast<LPCWSTR>(lParam));
            if (!(GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD))
                RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
            else
                InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        case WM_SETFONT:
            SetWindowFont(hwnd, reinterpret_cast<HFONT>(wParam));
            if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(WindowFont(hwnd));
        case WM_PAINT: {
            PAINTSTRUCT ps;
            if (HDC dc = BeginPaint(hwnd, &ps)) {
                PaintLook(hwnd, dc);
                EndPaint(hwnd, &ps);
            }
            return 0;
        }
        case WM_NCPAINT:
            PaintFrame(hwnd);
            return 0;
        case WM_ERASEBKGND: {
            HBRUSH brush = ClassBackground(hwnd);
            // A class brush may be a system colour's index plus one.
            auto v = reinterpret_cast<uintptr_t>(brush);
            if (v && v <= COLOR_INFOBK + 1) brush = GetSysColorBrush(static_cast<int>(v - 1));
            if (!brush) return 0;
            RECT rc;
            GetClientRect(hwnd, &rc);
            FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
            return 1;
        }
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC: {
            // Window text on the window colour for what a user types into or
            // chooses from; button text on the face for the rest.
            auto dc = reinterpret_cast<HDC>(wParam);
            bool field = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
            if (message == WM_CTLCOLORSCROLLBAR) {
                SetBkColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
                SetTextColor(dc, GetSysColor(COLOR_BTNFACE));
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_SCROLLBAR));
            }
            SetTextColor(dc, GetSysColor(field ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
            SetBkColor(dc, GetSysColor(field ? COLOR_WINDOW : COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(field ? COLOR_WINDOW : COLOR_3DFACE));
        }
        case WM_GETTEXT: {
            auto* out = reinterpret_cast<LPWSTR>(lParam);
            if (!out || wParam == 0) return 0;
            std::u16string text = GetText(hwnd);
            size_t n = std::min(text.size(), static_cast<size_t>(wParam - 1));
            std::copy_n(text.data(), n, out);
            out[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(GetText(hwnd).size());
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_WINDOWPOSCHANGED: {
            auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
            if (!pos) return 0;
            if (!(pos->flags & SWP_NOSIZE)) {
                RECT rc;
                GetClientRect(hwnd, &rc);
                SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
            }
            if (!(pos->flags & SWP_NOMOVE)) {
                POINT origin{0, 0};
                HWND parent =
                    (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr;
                MapWindowPoints(hwnd, parent, &origin, 1);
                SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
            }
            return 0;
        }
        case WM_ACTIVATE:
            // An activated window takes the keyboard unless one of its own
            // windows has it already.
            if (LOWORD(wParam) != WA_INACTIVE && !PendingFocus() &&
                !IsSelfOrDescendant(hwnd, GetFocus()))
                SetFocus(hwnd);
            return 0;
        case WM_SETCURSOR: {
            // The parent has the first say; then the class's cursor over the
            // client area.
            if (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) {
                HWND parent = GetParent(hwnd);
                if (parent && SendMessageW(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
            }
            if (static_cast<short>(LOWORD(lParam)) != HTCLIENT) return FALSE;
            if (HCURSOR c = ClassCursor(hwnd)) {
                SetCursor(c);
                return TRUE;
            }
            return FALSE;
        }
        case WM_RBUTTONUP: {
            // Releasing the right button asks for the context menu, at the
            // screen point.
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ClientToScreen(hwnd, &p);
            SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd),
                         MAKELPARAM(p.x, p.y));
            return 0;
        }
        case WM_MOUSEWHEEL:
            // A child that does not scroll passes the wheel to its parent.
            if (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)
                if (HWND parent = GetParent(hwnd))
                    return SendMessageW(parent, message, wParam, lParam);
            return 0;
        case WM_HELP:
        case WM_CONTEXTMENU: {
            // A child passes these up to its parent, a top-level window to its owner.
            HWND up = (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd)
                                                                   : GetWindow(hwnd, GW_OWNER);
            if (up)
                return SendMessageW(up, message, message == WM_CONTEXTMENU ? wParam : 0, lParam);
            return message == WM_HELP ? TRUE : 0;
        }
    }
    return 0;
}
