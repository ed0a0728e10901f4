// Tooltips: tools registered with TTM_ADDTOOL, shown when the mouse rests
// on one (the tool's mouse messages reach the tooltip through
// TTM_RELAYEVENT, or by themselves with TTF_SUBCLASS), their text given,
// from a string resource or asked for (TTN_GETDISPINFOW). The tooltip is a
// top-level window whose text is the tip while it shows.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"
#include "internal/text.h"

namespace winplat::user {
namespace {

// Keeps a list of tools for each tooltip window and decides from relayed mouse messages which
// tool's tip is on screen. The messages come in through TTM_RELAYEVENT, sent by the application or
// by RelayProc, which TTM_ADDTOOLW puts in front of a tool window's own procedure. Relayed finds
// the tool under the mouse, takes down the old tip, gets the new text from TextOf and shows the
// window. One mutex guards both maps; it is released before messages are sent, because a handler
// may call back into the tooltip and the mutex is not recursive.
struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    HINSTANCE hinst = nullptr;
    std::u16string text;
    bool callback = false;
    uint16_t stringId = 0;  // text from the string table
    LPARAM lParam = 0;
};

struct Tip {
    std::vector<Tool> tools;
    bool active = true;
    int shown = -1;  // index of the tool whose tip shows
};

std::mutex g_mu;
std::map<HWND, Tip> g_tips;
// A subclassed tool window: its old procedure and the tooltip it feeds.
struct Relay {
    WNDPROC proc;
    HWND tip;
};
std::map<HWND, Relay> g_relays;

// With TTF_IDISHWND the ID is itself the handle of the tool's window; otherwise the tool is a
// rectangle inside hwnd.
HWND ToolWindow(const Tool& t) {
    return (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd;
}

void Notify(HWND tip, const Tool& t, UINT code) {
    // The header can live on the stack because SendMessageW returns only after the owner has
    // handled it.
    NMHDR nm{tip, t.id, code};
    if (t.hwnd) SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&nm));
}

std::u16string FromStrings(HINSTANCE module, uint16_t id) {
    LPCWSTR p = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource itself and returns its
    // length. That text need not end in a null, so the string is built from the length.
    int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&p), 0);
    return n > 0 && p ? std::u16string(p, static_cast<size_t>(n)) : std::u16string();
}

// The text of a tool as it would show now.
std::u16string TextOf(HWND tip, const Tool& t) {
    // A tool has one source of text: a string ID, stored text, or the owner, who is asked anew at
    // each call.
    if (t.stringId) return FromStrings(t.hinst, t.stringId);
    if (!t.callback) return t.text;
    NMTTDISPINFOW di{};
    di.hdr = {tip, t.id, TTN_GETDISPINFOW};
    di.uFlags = t.flags;
    di.lParam = t.lParam;
    if (t.hwnd) SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&di));
    // A pointer value below 0x10000 is a string ID in di.hinst, not an address, so it must be
    // sorted out before anything reads through it.
    if (di.lpszText && reinterpret_cast<uintptr_t>(di.lpszText) < 0x10000)
        return FromStrings(di.hinst,
                           static_cast<uint16_t>(reinterpret_cast<uintptr_t>(di.lpszText)));
    if (di.lpszText && di.lpszText != di.szText && di.lpszText != LPSTR_TEXTCALLBACKW)
        return WStr(di.lpszText);
    // The owner wrote into szText, or gave nothing. The bound matters when all 80 characters are
    // used and no null follows.
    size_t n = 0;
    while (n < 80 && di.szText[n]) ++n;
    return std::u16string(di.szText, n);
}

// Takes down the tip that shows, if one does. The index is reset under the lock before the window
// is hidden, so a second call returns early and TTN_POP goes out once for a shown tip.
void Pop(HWND tip) {
    Tool t;
    {
        std::lock_guard lock(g_mu);
        Tip& s = g_tips[tip];
        if (s.shown < 0) return;
        t = s.tools[static_cast<size_t>(s.shown)];
        s.shown = -1;
    }
    ShowWindow(tip, SW_HIDE);
    Notify(tip, t, TTN_POP);
}

void Relayed(HWND tip, const MSG& m) {
    if (m.message != WM_MOUSEMOVE) {
        if (m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN) Pop(tip);
        return;
    }
    POINT p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    int found = -1;
    Tool t;
    bool active;
    int shown;
    {
        std::lock_guard lock(g_mu);
        Tip& s = g_tips[tip];
        active = s.active;
        shown = s.shown;
        // The first match in the order of adding wins. A rectangle's right and bottom edges lie
        // outside it: with left 0 and right 10, x = 9 hits and x = 10 misses. Tools with
        // TTF_IDISHWND skip the rectangle test.
        for (size_t i = 0; i < s.tools.size() && found < 0; ++i) {
            const Tool& c = s.tools[i];
            if (ToolWindow(c) != m.hwnd) continue;
            if (!(c.flags & TTF_IDISHWND) && !(p.x >= c.rect.left && p.x < c.rect.right &&
                                               p.y >= c.rect.top && p.y < c.rect.bottom))
                continue;
            found = static_cast<int>(i);
            t = c;
        }
    }
    // Still on the same tool, or still on none. Without this each mouse move would hide the tip
    // and show it again.
    if (found == shown) return;
    Pop(tip);
    if (found < 0 || !active) return;
    std::u16string text = TextOf(tip, t);
    if (text.empty()) return;  // nothing to show
    {
        std::lock_guard lock(g_mu);
        g_tips[tip].shown = found;
    }
    SetText(tip, text.c_str());
    Notify(tip, t, TTN_SHOW);
    // Beside the mouse, below the cursor.
    POINT at = p;
    ClientToScreen(m.hwnd, &at);
    // The width is estimated at 6 pixels a character plus 8, so a tip of 4 characters is 32 wide.
    // The no-activate flags here and below leave the active window as it is.
    SetWindowPos(tip, HWND_TOP, at.x, at.y + 20, static_cast<int>(text.size()) * 6 + 8, 19,
                 SWP_NOACTIVATE);
    ShowWindow(tip, SW_SHOWNOACTIVATE);
}

LRESULT CALLBACK RelayProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // The entry is copied so that the tooltip and the old procedure are called without the lock.
    Relay r{};
    {
        std::lock_guard lock(g_mu);
        auto it = g_relays.find(h);
        if (it != g_relays.end()) r = it->second;
    }
    // Once the tooltip is destroyed r.tip is null, IsWindow fails and the procedure merely passes
    // messages on.
    if ((m == WM_MOUSEMOVE || m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN) && IsWindow(r.tip)) {
        MSG msg{h, m, w, l, 0, {0, 0}};
        SendMessageW(r.tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
    }
    // This is the last message a window gets. The copy in r still lets the old procedure handle it
    // after the entry is gone.
    if (m == WM_NCDESTROY) {
        std::lock_guard lock(g_mu);
        g_relays.erase(h);
    }
    return r.proc ? CallWindowProcW(r.proc, h, m, w, l) : DefWindowProcW(h, m, w, l);
}

bool Same(const Tool& t, const TOOLINFOW* ti) {
    return t.hwnd == ti->hwnd && t.id == ti->uId;
}

LRESULT CALLBACK TooltipProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_NCDESTROY: {
            std::lock_guard lock(g_mu);
            g_tips.erase(h);
            // The tool windows stay subclassed after the tooltip has gone; a null tip tells
            // RelayProc to stop feeding it.
            for (auto& [tool, relay] : g_relays)
                if (relay.tip == h) relay.tip = nullptr;
            break;
        }
        case TTM_ADDTOOLW: {
            auto* ti = reinterpret_cast<const TOOLINFOW*>(l);
            // Callers may pass a shorter structure that ends before lParam, so that field is read
            // below only when cbSize covers it.
            if (!ti || ti->cbSize < offsetof(TOOLINFOW, lParam)) return FALSE;
            Tool t;
            t.flags = ti->uFlags;
            t.hwnd = ti->hwnd;
            t.id = ti->uId;
            t.rect = ti->rect;
            t.hinst = ti->hinst;
            if (ti->cbSize >= offsetof(TOOLINFOW, lpReserved)) t.lParam = ti->lParam;
            // The callback marker is tested first because it is a special pointer value, not text;
            // next come string IDs below 0x10000, and what remains is copied.
            if (ti->lpszText == LPSTR_TEXTCALLBACKW)
                t.callback = true;
            else if (ti->lpszText && reinterpret_cast<uintptr_t>(ti->lpszText) < 0x10000)
                t.stringId = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(ti->lpszText));
            else if (ti->lpszText)
                t.text = WStr(ti->lpszText);
            HWND window = ToolWindow(t);
            if (!IsWindow(window)) return FALSE;
            {
                std::lock_guard lock(g_mu);
                Tip& s = g_tips[h];
                for (const Tool& o : s.tools)
                    if (Same(o, ti)) return FALSE;
                s.tools.push_back(t);
            }
            if (t.flags & TTF_SUBCLASS) {
                bool already;
                {
                    std::lock_guard lock(g_mu);
                    already = g_relays.count(window) != 0;
                }
                // Several tools can share a window, which is subclassed once. A second time would
                // save RelayProc as its own old procedure, and it would call itself without end.
                if (!already) {
                    auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
                        window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RelayProc)));
                    std::lock_guard lock(g_mu);
                    g_relays[window] = {old, h};
                }
            }
            return TRUE;
        }
        case TTM_DELTOOLW: {
            auto* ti = reinterpret_cast<const TOOLINFOW*>(l);
            if (!ti) return 0;
            // Tip::shown is an index into the list, so the tip comes down before an erase can
            // shift the entries. Pop takes the mutex itself and must run before the lock below.
            Pop(h);
            std::lock_guard lock(g_mu);
            auto& tools = g_tips[h].tools;
            tools.erase(std::remove_if(tools.begin(), tools.end(),
                                       [&](const Tool& t) { return Same(t, ti); }),
                        tools.end());
            return 0;
        }
        case TTM_UPDATETIPTEXTW: {
            auto* ti = reinterpret_cast<const TOOLINFOW*>(l);
            if (!ti) return 0;
            std::lock_guard lock(g_mu);
            for (Tool& t : g_tips[h].tools)
                if (Same(t, ti)) {
                    // The old source is cleared in full, since TextOf would prefer a leftover
                    // string ID to the new text.
                    t.callback = ti->lpszText == LPSTR_TEXTCALLBACKW;
                    t.stringId = 0;
                    t.text.clear();
                    if (!t.callback && ti->lpszText) {
                        if (reinterpret_cast<uintptr_t>(ti->lpszText) < 0x10000) {
                            t.stringId =
                                static_cast<uint16_t>(reinterpret_cast<uintptr_t>(ti->lpszText));
                            t.hinst = ti->hinst;
                        } else {
                            t.text = WStr(ti->lpszText);
                        }
                    }
                }
            return 0;
        }
        case TTM_GETTEXTW: {
            // The text a tool shows, into the caller's buffer (80 characters
            // as Windows' own callers size it).
            auto* ti = reinterpret_cast<TOOLINFOW*>(l);
            if (!ti || !ti->lpszText) return 0;
            Tool found;
            bool ok = false;
            {
                std::lock_guard lock(g_mu);
                for (const Tool& t : g_tips[h].tools)
                    if (Same(t, ti)) found = t, ok = true;
            }
            std::u16string text = ok ? TextOf(h, found) : u"";
            // A zero wParam means room for 80. One place is kept for the null, so a text of 100
            // characters is then cut to 79, and the return value is 79.
            size_t cap = w ? static_cast<size_t>(w) : 80;
            size_t n = std::min(text.size(), cap - 1);
            std::copy_n(text.data(), n, ti->lpszText);
            ti->lpszText[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case TTM_GETTOOLCOUNT: {
            std::lock_guard lock(g_mu);
            return static_cast<LRESULT>(g_tips[h].tools.size());
        }
        case TTM_ACTIVATE:
            if (!w) Pop(h);
            {
                std::lock_guard lock(g_mu);
                g_tips[h].active = w != 0;
            }
            return 0;
        case TTM_RELAYEVENT:
            if (auto* msg = reinterpret_cast<const MSG*>(l)) Relayed(h, *msg);
            return 0;
        case TTM_POP:
            Pop(h);
            return 0;
        case TTM_SETMAXTIPWIDTH:
            return -1;
    }
    return DefWindowProcW(h, m, w, l);
}

}  // namespace

void RegisterTooltipClass() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // A global class can be used by other modules of the process without naming the module that
    // registered it.
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = TooltipProc;
    wc.lpszClassName = TOOLTIPS_CLASSW;
    RegisterClassExW(&wc);
}

}  // namespace winplat::user
