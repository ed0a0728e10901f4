// The common controls: the up-down control with its buddy and the trackbar.
// A user's spin tells the parent UDN_DELTAPOS (which may refuse it), then
// writes the buddy's text, then sends WM_VSCROLL (WM_HSCROLL when
// horizontal); the program's UDM_SETPOS only writes the buddy. A trackbar
// moved by a user sends its scroll codes, ending with TB_ENDTRACK; TBM_SETPOS
// is silent.
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "internal.h"
#include "internal/text.h"

namespace winplat::user {
namespace {

// State of one up-down, found by its window handle. `lower` may exceed `upper`; code that limits a
// position sorts the two first, and their order decides which way the up arrow counts.
struct UpDown {
    int lower = 100, upper = 0;  // as Windows makes them: the up arrow counts down
    int pos = 0;
    int base = 10;
    HWND buddy = nullptr;
    WNDPROC buddyProc = nullptr;  // the buddy's procedure before UDS_ARROWKEYS
};

// `max` may lie below `min` after separate range messages. The thumb then rests at `min`, because
// the limits are taken as min and max(min, max).
struct Trackbar {
    int min = 0, max = 100, pos = 0;
    int page = 20, line = 1;
    // A drag holds the thumb where the mouse took it; a click beside the
    // thumb pages instead.
    bool dragging = false;
    // Where the mouse and the position stood at the button press. Each move is worked out from
    // these and not from the previous move, so rounding errors do not add up over a drag.
    int grabPixel = 0, grabPos = 0;
};

// Guards the maps of control state, g_scrollbars further down included. It is not recursive: code
// holding it must not call With again, nor send a message, because the receiving procedure may
// need the same lock.
std::mutex g_mu;
std::map<HWND, UpDown> g_updowns;
std::map<HWND, HWND> g_buddyOf;  // buddy -> up-down, for the arrow keys
std::map<HWND, Trackbar> g_trackbars;

// Runs `f` on the control's state under the lock and returns the result by value, so callers work
// on a copy once the lock is gone. The lookup creates a default entry when there is none, which is
// how a new control gets its initial state without a creation step.
template <class T, class F>
auto With(std::map<HWND, T>& m, HWND h, F f) {
    std::lock_guard lock(g_mu);
    return f(m[h]);
}

LONG Style(HWND h) {
    return GetWindowLongW(h, GWL_STYLE);
}

// Text for the buddy. Grouping counts from the right: 1234567 has 7 digits, so commas go in before
// indexes 1 and 4, giving "1,234,567". In base 16 the value is shown unsigned with at least four
// digits, 255 as "0x00FF", and `thousands` has no effect.
std::u16string Format(int v, int base, bool thousands) {
    if (base == 16) {
        char buf[16];
        snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(v));
        return std::u16string(buf, buf + strlen(buf));
    }
    // Widened before the sign is turned, because the smallest int has no positive counterpart. The
    // minus is added after grouping; as part of the digits it would make -123 come out as "-,123".
    std::string digits = std::to_string(v < 0 ? -static_cast<int64_t>(v) : v);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (thousands && i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    if (v < 0) out = "-" + out;
    return std::u16string(out.begin(), out.end());
}

// The buddy's number, separators allowed; false when its text is none.
bool Parse(const std::u16string& t, int base, int& v) {
    // A character outside ASCII becomes '?', which no number contains, so the text is rejected
    // below instead of being cut down to some other character.
    std::string s;
    for (char16_t c : t)
        if (c != u',' && c != u' ') s += static_cast<char>(c < 0x80 ? c : '?');
    if (s.empty()) return false;
    try {
        size_t used = 0;
        long long n = std::stoll(s, &used, base == 16 ? 16 : 10);
        // The whole text must be used up: "12ab" stops after 2 of 4 characters and is refused. `v`
        // is left untouched on failure. With base 16, stoll accepts the "0x" prefix that Format
        // writes.
        if (used != s.size() || n < INT32_MIN || n > INT32_MAX) return false;
        v = static_cast<int>(n);
        return true;
    } catch (...) {
        // stoll throws both for text without digits and for a number too large for long long;
        // either way the buddy holds no usable number.
        return false;
    }
}

void WriteBuddy(HWND h) {
    // Works on a copy with the lock released. SetWindowTextW sends a message to the buddy, and a
    // buddy under BuddyProc takes the same lock, so holding it here would deadlock.
    UpDown u = With(g_updowns, h, [](UpDown& s) { return s; });
    if (!u.buddy || !IsWindow(u.buddy) || !(Style(h) & UDS_SETBUDDYINT)) return;
    std::u16string text = Format(u.pos, u.base, !(Style(h) & UDS_NOTHOUSANDS));
    SetWindowTextW(u.buddy, text.c_str());
}

// The position as the buddy shows it, when it shows one.
void ReadBuddy(HWND h) {
    UpDown u = With(g_updowns, h, [](UpDown& s) { return s; });
    if (!u.buddy || !IsWindow(u.buddy) || !(Style(h) & UDS_SETBUDDYINT)) return;
    int v;
    // Brings typed text into the stored position. A number outside the range is pulled in, so
    // "250" in a range of 0 to 100 is stored as 100. Unreadable text leaves the position as it
    // was.
    if (Parse(GetText(u.buddy), u.base, v)) {
        int lo = std::min(u.lower, u.upper), hi = std::max(u.lower, u.upper);
        With(g_updowns, h, [&](UpDown& s) { return s.pos = std::clamp(v, lo, hi); });
    }
}

// One step toward the upper end (up) or the lower end, as a user's click
// or arrow key makes it.
void Spin(HWND h, bool up) {
    // Comes first so that the step starts from what the user typed, not from the last position
    // stored.
    ReadBuddy(h);
    UpDown u = With(g_updowns, h, [](UpDown& s) { return s; });
    // With the default range, lower 100 and upper 0, up gives -1; with lower 0 and upper 100 it
    // gives +1.
    int dir = (u.upper >= u.lower) == up ? 1 : -1;
    NMUPDOWN nm{};
    nm.hdr.hwndFrom = h;
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(h));
    nm.hdr.code = UDN_DELTAPOS;
    nm.iPos = u.pos;
    // The parent receives a pointer to this structure and may change iDelta, which is why the new
    // position is computed from nm.iDelta after the message and not from `dir`.
    nm.iDelta = dir;
    HWND parent = GetParent(h);
    if (parent &&
        SendMessageW(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm)) != 0)
        return;  // the parent refused the change
    int lo = std::min(u.lower, u.upper), hi = std::max(u.lower, u.upper);
    // In 64 bits, because a position near the int limits plus the parent's delta could overflow.
    int64_t next = static_cast<int64_t>(u.pos) + nm.iDelta;
    // At 100 in a range of 0 to 100, one more step gives 101: it stays at 100 without UDS_WRAP and
    // goes to 0 with it.
    if (next < lo || next > hi) {
        if (!(Style(h) & UDS_WRAP))
            next = std::clamp<int64_t>(next, lo, hi);
        else
            next = next < lo ? hi : lo;
    }
    // At the end of the range the buddy's text is not rewritten, but the scroll messages below are
    // still sent.
    bool moved = next != u.pos;
    With(g_updowns, h, [&](UpDown& s) { return s.pos = static_cast<int>(next); });
    if (moved) WriteBuddy(h);
    UINT msg = (Style(h) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
    if (parent) {
        // The position travels in a 16-bit half of the parameter, so 70000 arrives as 4464. A
        // parent with a larger range has to ask with UDM_GETPOS32.
        SendMessageW(parent, msg, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(next)),
                     reinterpret_cast<LPARAM>(h));
        SendMessageW(parent, msg, MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(next)),
                     reinterpret_cast<LPARAM>(h));
    }
}

// Stands in for the buddy's own procedure while an up-down with UDS_ARROWKEYS holds it. Up and
// down become spins, and other messages pass to the earlier procedure.
LRESULT CALLBACK BuddyProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    HWND ud = nullptr;
    WNDPROC old = nullptr;
    {
        // The lock covers only the lookup. Spin and the earlier procedure both run after it is
        // released, since either can lead back to this mutex.
        std::lock_guard lock(g_mu);
        auto it = g_buddyOf.find(h);
        if (it != g_buddyOf.end()) {
            ud = it->second;
            old = g_updowns[ud].buddyProc;
        }
    }
    // The key is swallowed, so an edit buddy does not move its caret as well. With the up-down
    // disabled, the key goes to the buddy as usual.
    if (ud && m == WM_KEYDOWN && (w == VK_UP || w == VK_DOWN) && IsWindowEnabled(ud)) {
        Spin(ud, w == VK_UP);
        return 0;
    }
    // In a dialog the arrow keys would otherwise move the focus between controls and would not
    // arrive here as key messages.
    if (ud && m == WM_GETDLGCODE) return CallWindowProcW(old, h, m, w, l) | DLGC_WANTARROWS;
    return old ? CallWindowProcW(old, h, m, w, l) : DefWindowProcW(h, m, w, l);
}

// Takes a buddy: lines the up-down up beside it and, with UDS_ARROWKEYS,
// listens to its arrow keys.
HWND SetBuddy(HWND h, HWND buddy) {
    // The former buddy is released before the new one is recorded, because its saved procedure
    // lives in the same entry and would be overwritten. The former buddy is also the return value.
    // A null `buddy` just detaches.
    HWND old = With(g_updowns, h, [](UpDown& s) { return s.buddy; });
    if (old && IsWindow(old)) {
        WNDPROC proc = With(g_updowns, h, [](UpDown& s) { return s.buddyProc; });
        if (proc) SetWindowLongPtrW(old, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
        // Held to the end of this block and no further, as the With that follows takes the lock
        // again.
        std::lock_guard lock(g_mu);
        g_buddyOf.erase(old);
    }
    With(g_updowns, h, [&](UpDown& s) {
        s.buddy = buddy;
        s.buddyProc = nullptr;
        return 0;
    });
    if (!buddy || !IsWindow(buddy)) return old;
    LONG style = Style(h);
    // The up-down takes its width out of the buddy, so together they fill the buddy's old
    // rectangle. A buddy 100 wide with an up-down 16 wide shrinks to 84, and with UDS_ALIGNRIGHT
    // the up-down starts 84 from the buddy's left edge.
    if (style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
        RECT b, me;
        GetWindowRect(buddy, &b);
        GetWindowRect(h, &me);
        HWND parent = GetParent(h);
        // GetWindowRect gives screen coordinates while MoveWindow wants the parent's for a child.
        // `me` is not converted because only its width is used.
        MapWindowPoints(nullptr, parent, reinterpret_cast<LPPOINT>(&b), 2);
        int w = me.right - me.left;
        int bw = std::max(0, static_cast<int>(b.right - b.left) - w);
        if (style & UDS_ALIGNRIGHT) {
            MoveWindow(buddy, b.left, b.top, bw, b.bottom - b.top, FALSE);
            MoveWindow(h, b.left + bw, b.top, w, b.bottom - b.top, FALSE);
        } else {
            MoveWindow(h, b.left, b.top, w, b.bottom - b.top, FALSE);
            MoveWindow(buddy, b.left + w, b.top, bw, b.bottom - b.top, FALSE);
        }
    }
    if (style & UDS_ARROWKEYS) {
        auto proc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BuddyProc)));
        std::lock_guard lock(g_mu);
        // The saved procedure and the buddy entry are set under one lock, so BuddyProc cannot see
        // one without the other.
        g_updowns[h].buddyProc = proc;
        g_buddyOf[buddy] = h;
    }
    // Shows the current position at once, without waiting for the next change.
    WriteBuddy(h);
    return old;
}

LRESULT CALLBACK UpDownProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_CREATE:
            // GW_HWNDPREV is the sibling just before this control in the Z order, normally the one
            // created right before it. A program relying on UDS_AUTOBUDDY must therefore create
            // the buddy first.
            if (Style(h) & UDS_AUTOBUDDY) SetBuddy(h, GetWindow(h, GW_HWNDPREV));
            return 0;
        case WM_DESTROY:
            // Gives the buddy its own procedure back while the state is still there. A buddy
            // outliving the up-down would otherwise keep running BuddyProc after the saved
            // procedure was gone.
            SetBuddy(h, nullptr);
            return 0;
        case WM_NCDESTROY: {
            // The entry goes with the last message a window gets. Erased earlier, it would be
            // created again by the next With, for example the ones SetBuddy makes during
            // WM_DESTROY.
            std::lock_guard lock(g_mu);
            g_updowns.erase(h);
            break;
        }
        case UDM_SETRANGE:
            // The low word is the upper end and the high word the lower. The casts to short keep
            // negative limits: 0xFFFF is read as -1. The stored position is not moved here; it is
            // limited the next time it is set or spun.
            With(g_updowns, h, [&](UpDown& s) {
                s.upper = static_cast<short>(LOWORD(l));
                s.lower = static_cast<short>(HIWORD(l));
                return 0;
            });
            return 0;
        case UDM_SETRANGE32:
            With(g_updowns, h, [&](UpDown& s) {
                s.lower = static_cast<int>(w);
                s.upper = static_cast<int>(l);
                return 0;
            });
            return 0;
        case UDM_GETRANGE:
            return With(g_updowns, h, [](UpDown& s) {
                return LRESULT(MAKELONG(static_cast<WORD>(s.upper), static_cast<WORD>(s.lower)));
            });
        case UDM_GETRANGE32:
            // Either pointer may be null when the caller wants just one end.
            With(g_updowns, h, [&](UpDown& s) {
                if (w) *reinterpret_cast<int*>(w) = s.lower;
                if (l) *reinterpret_cast<int*>(l) = s.upper;
                return 0;
            });
            return 0;
        case UDM_SETPOS:
        case UDM_SETPOS32: {
            // The older message carries 16 signed bits, the newer one a whole int.
            int v = m == UDM_SETPOS ? static_cast<short>(LOWORD(l)) : static_cast<int>(l);
            int old = With(g_updowns, h, [&](UpDown& s) {
                int lo = std::min(s.lower, s.upper), hi = std::max(s.lower, s.upper);
                // Stores the limited position and returns the one before it, which becomes the
                // result of the message.
                return std::exchange(s.pos, std::clamp(v, lo, hi));
            });
            WriteBuddy(h);
            return old;
        }
        case UDM_GETPOS:
        case UDM_GETPOS32: {
            // Read from the buddy; an unreadable buddy is an error.
            UpDown u = With(g_updowns, h, [](UpDown& s) { return s; });
            // On failure `u.pos` still holds the stored position, so the caller gets a number
            // along with the error. A value read from the buddy is returned as it stands; it is
            // neither limited to the range nor stored.
            bool error = false;
            if (u.buddy && IsWindow(u.buddy) && (Style(h) & UDS_SETBUDDYINT)) {
                int v;
                if (Parse(GetText(u.buddy), u.base, v))
                    u.pos = v;
                else
                    error = true;
            }
            if (m == UDM_GETPOS32) {
                if (l) *reinterpret_cast<BOOL*>(l) = error;
                return u.pos;
            }
            // The low word holds the position and the high word is 1 on error, so positions beyond
            // 16 bits need UDM_GETPOS32.
            return MAKELONG(static_cast<WORD>(u.pos), error ? 1 : 0);
        }
        case UDM_SETBUDDY:
            return reinterpret_cast<LRESULT>(SetBuddy(h, reinterpret_cast<HWND>(w)));
        case UDM_GETBUDDY:
            return reinterpret_cast<LRESULT>(With(g_updowns, h, [](UpDown& s) { return s.buddy; }));
        case UDM_SETBASE: {
            // Other bases change nothing, and the 0 returned cannot be mistaken for an earlier
            // base.
            if (w != 10 && w != 16) return 0;
            int old = With(g_updowns, h,
                           [&](UpDown& s) { return std::exchange(s.base, static_cast<int>(w)); });
            // The same position is written again in the new base, so 255 turns from "255" into
            // "0x00FF".
            WriteBuddy(h);
            return old;
        }
        case UDM_GETBASE:
            return With(g_updowns, h, [](UpDown& s) { return LRESULT(s.base); });
        case WM_LBUTTONDOWN: {
            // The upper half (left half when horizontal) is the up arrow.
            RECT r;
            GetClientRect(h, &r);
            bool up = (Style(h) & UDS_HORZ) ? GET_X_LPARAM(l) >= r.right / 2
                                            : GET_Y_LPARAM(l) < r.bottom / 2;
            Spin(h, up);
            return 0;
        }
        case WM_KEYDOWN:
            // For an up-down that has the focus itself; keys typed in the buddy come through
            // BuddyProc.
            if (w == VK_UP || w == VK_DOWN) Spin(h, w == VK_UP);
            return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

// --- Trackbar --------------------------------------------------------------------

void Scroll(HWND h, WORD code, int pos) {
    // The orientation picks the message, and the control's handle goes along so that a parent with
    // several trackbars can tell them apart. Without a parent nothing is sent.
    if (HWND parent = GetParent(h))
        SendMessageW(parent, (Style(h) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL,
                     MAKEWPARAM(code, static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(h));
}

// Moves the thumb as a user would; the parent learns the code and, after
// the move, TB_ENDTRACK.
void Track(HWND h, WORD code, int to) {
    // `to` may lie outside the range; callers just add or subtract a step and leave the limits to
    // this clamp. The new position is stored before the parent hears of it, so a parent asking
    // with TBM_GETPOS in its handler gets the new value.
    int pos = With(g_trackbars, h, [&](Trackbar& t) {
        return t.pos = std::clamp(to, t.min, std::max(t.min, t.max));
    });
    Scroll(h, code, pos);
}

LRESULT CALLBACK TrackbarProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_NCDESTROY: {
            // As for the up-down, the state is dropped only with the window's last message.
            std::lock_guard lock(g_mu);
            g_trackbars.erase(h);
            break;
        }
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
        case TBM_GETPOS:
            return With(g_trackbars, h, [](Trackbar& t) { return LRESULT(t.pos); });
        case TBM_GETRANGEMIN:
            return With(g_trackbars, h, [](Trackbar& t) { return LRESULT(t.min); });
        case TBM_GETRANGEMAX:
            return With(g_trackbars, h, [](Trackbar& t) { return LRESULT(t.max); });
        case TBM_SETPOS:
            With(g_trackbars, h, [&](Trackbar& t) {
                return t.pos = std::clamp(static_cast<int>(l), t.min, std::max(t.min, t.max));
            });
            return 0;
        case TBM_SETRANGE:
        case TBM_SETRANGEMIN:
        case TBM_SETRANGEMAX:
            With(g_trackbars, h, [&](Trackbar& t) {
                // Here the low word is the minimum and the high word the maximum, the reverse of
                // UDM_SETRANGE, where the low word is the upper end.
                if (m == TBM_SETRANGE) {
                    t.min = static_cast<short>(LOWORD(l));
                    t.max = static_cast<short>(HIWORD(l));
                } else if (m == TBM_SETRANGEMIN) {
                    t.min = static_cast<int>(l);
                } else {
                    t.max = static_cast<int>(l);
                }
                // The thumb stays inside the range.
                t.pos = std::clamp(t.pos, t.min, std::max(t.min, t.max));
                return 0;
            });
            return 0;
        case TBM_SETPAGESIZE:
            // The exchange stores the new size and returns the old one, which is the message's
            // result.
            return With(g_trackbars, h,
                        [&](Trackbar& t) { return LRESULT(std::exchange(t.page, int(l))); });
        case TBM_GETPAGESIZE:
            return With(g_trackbars, h, [](Trackbar& t) { return LRESULT(t.page); });
        case TBM_SETLINESIZE:
            return With(g_trackbars, h,
                        [&](Trackbar& t) { return LRESULT(std::exchange(t.line, int(l))); });
        case TBM_GETLINESIZE:
            return With(g_trackbars, h, [](Trackbar& t) { return LRESULT(t.line); });
        case TBM_SETTICFREQ:
            // Accepted without effect, since the state holds no tick marks.
            return 0;
        case WM_KEYDOWN: {
            // A copy, because Track takes the lock itself. A key held down repeats this message
            // and so sends its code again and again; TB_ENDTRACK waits for WM_KEYUP. At position 5
            // with a page of 20, page up asks for -15 and Track makes it 0.
            Trackbar t = With(g_trackbars, h, [](Trackbar& s) { return s; });
            switch (w) {
                case VK_LEFT:
                case VK_UP:
                    Track(h, TB_LINEUP, t.pos - t.line);
                    break;
                case VK_RIGHT:
                case VK_DOWN:
                    Track(h, TB_LINEDOWN, t.pos + t.line);
                    break;
                case VK_PRIOR:
                    Track(h, TB_PAGEUP, t.pos - t.page);
                    break;
                case VK_NEXT:
                    Track(h, TB_PAGEDOWN, t.pos + t.page);
                    break;
                case VK_HOME:
                    Track(h, TB_TOP, t.min);
                    break;
                case VK_END:
                    Track(h, TB_BOTTOM, t.max);
                    break;
            }
            return 0;
        }
        case WM_KEYUP:
            // The same keys as in WM_KEYDOWN. A key added there must be added here too, or its
            // move would not be closed with TB_ENDTRACK.
            if (w == VK_LEFT || w == VK_UP || w == VK_RIGHT || w == VK_DOWN || w == VK_PRIOR ||
                w == VK_NEXT || w == VK_HOME || w == VK_END)
                Scroll(h, TB_ENDTRACK, With(g_trackbars, h, [](Trackbar& t) { return t.pos; }));
            return 0;
        case WM_LBUTTONDOWN: {
            if (GetFocus() != h) SetFocus(h);
            // With the capture, moves and the release arrive here even when the mouse leaves the
            // control.
            SetCapture(h);
            bool vert = (Style(h) & TBS_VERT) != 0;
            int at = vert ? GET_Y_LPARAM(l) : GET_X_LPARAM(l);
            // Measured before the With below, because TrackbarThumbMiddle takes the lock itself.
            int middle = TrackbarThumbMiddle(h);
            Trackbar t = With(g_trackbars, h, [&](Trackbar& s) {
                // A press within half a thumb of its middle starts a drag. The result is stored
                // even when false, which clears what an earlier drag may have left.
                s.dragging = std::abs(at - middle) <= kTrackbarThumb / 2;
                s.grabPixel = at;
                s.grabPos = s.pos;
                return s;
            });
            if (!t.dragging) {
                // The thumb goes one page toward the click, not to the click itself.
                if (at < middle)
                    Track(h, TB_PAGEUP, t.pos - t.page);
                else
                    Track(h, TB_PAGEDOWN, t.pos + t.page);
            }
            return 0;
        }
        case WM_MOUSEMOVE: {
            // Without the capture the mouse is merely passing over.
            if (GetCapture() != h) return 0;
            Trackbar t = With(g_trackbars, h, [](Trackbar& s) { return s; });
            if (!t.dragging) return 0;
            // The thumb follows the mouse along the channel, from where it was taken.
            RECT r;
            GetClientRect(h, &r);
            bool vert = (Style(h) & TBS_VERT) != 0;
            // The pixels the thumb's middle can travel, at least 1 because it is the divisor
            // below.
            int channel = std::max(1, (vert ? r.bottom : r.right) - 2 * kTrackbarMargin);
            int at = vert ? GET_Y_LPARAM(l) : GET_X_LPARAM(l);
            // Pixels times range can exceed 32 bits when the range is large.
            int64_t moved = static_cast<int64_t>(at - t.grabPixel) * (t.max - t.min);
            // Division cuts toward zero, so half a channel is added with the sign of the move to
            // round to the nearest. With a range of 0 to 100 over 200 pixels, 5 pixels give (500 +
            // 100) / 200 = 3, and -5 pixels give -3.
            int delta =
                static_cast<int>((moved + (moved < 0 ? -channel / 2 : channel / 2)) / channel);
            Track(h, TB_THUMBTRACK, t.grabPos + delta);
            return 0;
        }
        case WM_LBUTTONUP: {
            if (GetCapture() != h) return 0;
            ReleaseCapture();
            // Reads the position and ends the drag in one locked step. After a drag the parent
            // gets TB_THUMBPOSITION and then TB_ENDTRACK; after a page click, just TB_ENDTRACK.
            auto [pos, dragged] = With(g_trackbars, h, [](Trackbar& t) {
                return std::pair{t.pos, std::exchange(t.dragging, false)};
            });
            if (dragged) Scroll(h, TB_THUMBPOSITION, pos);
            Scroll(h, TB_ENDTRACK, pos);
            return 0;
        }
    }
    return DefWindowProcW(h, m, w, l);
}

// --- Scroll bar ------------------------------------------------------------------

// A scroll bar control tells its parent what the user asked for; moving
// the thumb is the parent's business (SetScrollPos), as on Windows.
struct ScrollBar {
    // Starts with a range of 0 to 100, no page and position 0. nTrackPos follows the mouse during
    // a drag while nPos keeps the position the program set.
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 100, 0, 0, 0};
    bool dragging = false;
    // The mouse pixel and the thumb's pixel at the start of a drag; their distance keeps the thumb
    // from jumping under the mouse.
    int grabPixel = 0, grabThumbAt = 0;
};
std::map<HWND, ScrollBar> g_scrollbars;

// The position SetScrollInfo keeps: inside the range less the page.
int ClampPos(const SCROLLINFO& si, int pos) {
    // With a range of 0 to 100 and a page of 10, the last position is 100 - 9 = 91, where the page
    // just reaches the end. Without a page it is nMax. When the page fills the range, the top
    // falls back to nMin, which also keeps the clamp's limits in order.
    int64_t top =
        static_cast<int64_t>(si.nMax) - (si.nPage ? static_cast<int64_t>(si.nPage) - 1 : 0);
    return static_cast<int>(std::clamp<int64_t>(pos, si.nMin, std::max<int64_t>(si.nMin, top)));
}

LRESULT CALLBACK ScrollBarProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    bool vert = (Style(h) & SBS_VERT) != 0;
    // Sends with no lock held, since a parent usually answers with SetScrollPos, which comes back
    // to this procedure and takes the lock.
    auto tell = [&](WORD code, int pos) {
        if (HWND parent = GetParent(h))
            SendMessageW(parent, vert ? WM_VSCROLL : WM_HSCROLL,
                         MAKEWPARAM(code, static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(h));
    };
    switch (m) {
        case WM_NCDESTROY: {
            std::lock_guard lock(g_mu);
            g_scrollbars.erase(h);
            break;
        }
        case SBM_SETSCROLLINFO: {
            auto* in = reinterpret_cast<const SCROLLINFO*>(l);
            // A structure of another size is refused unread, and the state stays as it was.
            if (!in || in->cbSize != sizeof(SCROLLINFO)) return 0;
            return With(g_scrollbars, h, [&](ScrollBar& b) {
                SCROLLINFO& si = b.si;
                // The order matters: the page is limited by the new range, and the position by
                // both. A missing part keeps its old value.
                if (in->fMask & SIF_RANGE) {
                    si.nMin = in->nMin;
                    si.nMax = std::max(in->nMin, in->nMax);
                }
                // The page cannot exceed the number of positions, which is 101 for a range of 0 to
                // 100.
                if (in->fMask & SIF_PAGE)
                    si.nPage = std::min<UINT>(in->nPage, static_cast<UINT>(si.nMax - si.nMin + 1));
                if (in->fMask & SIF_POS) si.nPos = in->nPos;
                // Done even when no position was given, because a new range or page may have moved
                // the limit: position 95 in 0 to 100 drops to 91 once the page becomes 10.
                si.nPos = ClampPos(si, si.nPos);
                return LRESULT(si.nPos);
            });
        }
        case SBM_GETSCROLLINFO: {
            auto* out = reinterpret_cast<SCROLLINFO*>(l);
            if (!out || out->cbSize != sizeof(SCROLLINFO)) return FALSE;
            With(g_scrollbars, h, [&](ScrollBar& b) {
                // Only the members asked for in fMask are written; the others keep the caller's
                // values.
                UINT mask = out->fMask;
                if (mask & SIF_RANGE) out->nMin = b.si.nMin, out->nMax = b.si.nMax;
                if (mask & SIF_PAGE) out->nPage = b.si.nPage;
                if (mask & SIF_POS) out->nPos = b.si.nPos;
                if (mask & SIF_TRACKPOS) out->nTrackPos = b.si.nTrackPos;
                return 0;
            });
            return TRUE;
        }
        case SBM_SETPOS: {
            SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, static_cast<int>(w), 0};
            // Read before the change because the message returns the former position. The change
            // itself goes through SBM_SETSCROLLINFO so that the same limits apply.
            int old = With(g_scrollbars, h, [](ScrollBar& b) { return b.si.nPos; });
            SendMessageW(h, SBM_SETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&si));
            return old;
        }
        case SBM_GETPOS:
            return With(g_scrollbars, h, [](ScrollBar& b) { return LRESULT(b.si.nPos); });
        case SBM_SETRANGE: {
            SCROLLINFO si{sizeof si, SIF_RANGE, static_cast<int>(w), static_cast<int>(l), 0, 0, 0};
            SendMessageW(h, SBM_SETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&si));
            // The position after the new range has been applied, which may differ from the one
            // before.
            return With(g_scrollbars, h, [](ScrollBar& b) { return LRESULT(b.si.nPos); });
        }
        case SBM_GETRANGE:
            With(g_scrollbars, h, [&](ScrollBar& b) {
                if (w) *reinterpret_cast<int*>(w) = b.si.nMin;
                if (l) *reinterpret_cast<int*>(l) = b.si.nMax;
                return 0;
            });
            return 0;
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
        case WM_KEYDOWN: {
            // The position sent along is the current one. The control does not move itself; the
            // parent works out the new position from the code and sets it.
            int pos = With(g_scrollbars, h, [](ScrollBar& b) { return b.si.nPos; });
            switch (w) {
                case VK_UP:
                case VK_LEFT:
                    tell(SB_LINEUP, pos);
                    break;
                case VK_DOWN:
                case VK_RIGHT:
                    tell(SB_LINEDOWN, pos);
                    break;
                case VK_PRIOR:
                    tell(SB_PAGEUP, pos);
                    break;
                case VK_NEXT:
                    tell(SB_PAGEDOWN, pos);
                    break;
                case VK_HOME:
                    tell(SB_TOP, pos);
                    break;
                case VK_END:
                    tell(SB_BOTTOM, pos);
                    break;
                default:
                    // Leaves before SB_ENDSCROLL, so other keys tell the parent nothing.
                    return 0;
            }
            tell(SB_ENDSCROLL, pos);
            return 0;
        }
        case WM_LBUTTONDOWN: {
            // The arrows at the ends move a line; the track pages toward the
            // click; the thumb is dragged.
            ScrollBarLayout b = LayOutScrollBar(h);
            int at = vert ? GET_Y_LPARAM(l) : GET_X_LPARAM(l);
            int pos = With(g_scrollbars, h, [](ScrollBar& s) { return s.si.nPos; });
            // The thumb is tested first, and only between the arrows.
            if (at >= b.thumbAt && at < b.thumbAt + b.thumbLen && at >= b.arrow &&
                at < b.length - b.arrow) {
                With(g_scrollbars, h, [&](ScrollBar& s) {
                    s.dragging = true;
                    s.grabPixel = at;
                    s.grabThumbAt = b.thumbAt;
                    // Starting from the current position makes a release without a move report the
                    // place where the thumb already was.
                    s.si.nTrackPos = s.si.nPos;
                    return 0;
                });
                SetCapture(h);
                return 0;
            }
            // Tested from the ends inward. With length 200, arrows of 16 and the thumb at 50 to
            // 70, a click at 10 is a line up, 190 a line down, 30 a page up and 120 a page down.
            WORD code = at < b.arrow               ? SB_LINEUP
                        : at >= b.length - b.arrow ? SB_LINEDOWN
                        : at < b.thumbAt           ? SB_PAGEUP
                                                   : SB_PAGEDOWN;
            tell(code, pos);
            tell(SB_ENDSCROLL, pos);
            return 0;
        }
        case WM_MOUSEMOVE: {
            if (GetCapture() != h) return 0;
            ScrollBar s = With(g_scrollbars, h, [](ScrollBar& x) { return x; });
            if (!s.dragging) return 0;
            ScrollBarLayout b = LayOutScrollBar(h);
            // The pixels the thumb can travel. With none left there is nothing to drag, and the
            // division below would fail.
            int free = b.length - 2 * b.arrow - b.thumbLen;
            if (free <= 0) return 0;
            int at = vert ? GET_Y_LPARAM(l) : GET_X_LPARAM(l);
            int thumb = std::clamp(s.grabThumbAt + at - s.grabPixel, b.arrow, b.arrow + free);
            // The reverse of the thumb placement in LayOutScrollBar, rounded to the nearest. With
            // 100 free pixels, a room of 91 and the thumb 50 past the arrow, (4550 + 50) / 100 =
            // 46.
            int track =
                b.minPos + static_cast<int>(
                               (static_cast<int64_t>(thumb - b.arrow) * b.room + free / 2) / free);
            // nPos is left alone, so a parent that ignores the drag keeps its old position.
            With(g_scrollbars, h, [&](ScrollBar& x) { return x.si.nTrackPos = track; });
            tell(SB_THUMBTRACK, track);
            return 0;
        }
        case WM_LBUTTONUP: {
            if (GetCapture() != h) return 0;
            ReleaseCapture();
            auto [dragged, track] = With(g_scrollbars, h, [](ScrollBar& x) {
                return std::pair{std::exchange(x.dragging, false), x.si.nTrackPos};
            });
            if (!dragged) return 0;
            tell(SB_THUMBPOSITION, track);
            // Read again after SB_THUMBPOSITION, so it includes a position the parent set while
            // handling that message.
            tell(SB_ENDSCROLL, With(g_scrollbars, h, [](ScrollBar& x) { return x.si.nPos; }));
            return 0;
        }
    }
    return DefWindowProcW(h, m, w, l);
}

}  // namespace

// Works out the pixel layout along the bar's long side from its current size and state. The mouse
// handling above relies on it for both hit testing and dragging, so a change here shifts both.
ScrollBarLayout LayOutScrollBar(HWND h) {
    RECT r;
    GetClientRect(h, &r);
    bool vert = (Style(h) & SBS_VERT) != 0;
    SCROLLINFO si = With(g_scrollbars, h, [](ScrollBar& b) { return b.si; });
    ScrollBarLayout b;
    b.length = vert ? r.bottom : r.right;
    int breadth = vert ? r.right : r.bottom;
    // The arrows are square unless the bar is too short, in which case they share its length.
    b.arrow = std::min(breadth, b.length / 2);
    int span = std::max(1, si.nMax - si.nMin + 1);
    int track = std::max(0, b.length - 2 * b.arrow);
    // The thumb is to the track as the page is to the range, but at least 8 pixels so it can be
    // grabbed. A track of 200, a range of 0 to 99 and a page of 10 give a thumb of 20. Without a
    // page it is square.
    int len = si.nPage
                  ? std::max(8, static_cast<int>(track * static_cast<int64_t>(si.nPage) / span))
                  : breadth;
    b.thumbLen = std::min(len, track);
    b.minPos = si.nMin;
    // The number of steps from the first to the last position, in line with ClampPos: a span of
    // 100 with a page of 10 leaves 90. At least 1, as it is a divisor.
    b.room = std::max(1, span - static_cast<int>(si.nPage ? si.nPage : 1));
    // With the arrow at 16, 180 free pixels and position 45 of 90, the thumb starts at 16 + 90 =
    // 106.
    b.thumbAt = b.arrow + static_cast<int>(static_cast<int64_t>(track - b.thumbLen) *
                                           std::clamp(si.nPos - si.nMin, 0, b.room) / b.room);
    return b;
}

// Pixel of the thumb's middle along the channel, the counterpart of the drag arithmetic in
// WM_MOUSEMOVE. With a channel of 200 pixels and a range of 0 to 100, position 25 lies 50 pixels
// past the margin. It takes the lock, so it must be called without it.
int TrackbarThumbMiddle(HWND h) {
    RECT r;
    GetClientRect(h, &r);
    bool vert = (Style(h) & TBS_VERT) != 0;
    Trackbar t = With(g_trackbars, h, [](Trackbar& s) { return s; });
    int len = vert ? r.bottom : r.right;
    // At least 1, because an empty or reversed range would otherwise divide by zero or turn the
    // direction.
    int span = std::max(1, t.max - t.min);
    int pos = std::clamp(t.pos, t.min, std::max(t.min, t.max));
    return kTrackbarMargin + static_cast<int>(static_cast<int64_t>(pos - t.min) *
                                              std::max(0, len - 2 * kTrackbarMargin) / span);
}

void RegisterCommonClasses() {
    struct Kind {
        const char16_t* name;
        WNDPROC proc;
    };
    for (const Kind& k : {Kind{UPDOWN_CLASSW, UpDownProc}, Kind{TRACKBAR_CLASSW, TrackbarProc},
                          Kind{WC_SCROLLBARW, ScrollBarProc}}) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        // CS_GLOBALCLASS makes the classes usable from other modules of the process, not just the
        // one that registers them.
        wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
        wc.lpfnWndProc = k.proc;
        wc.lpszClassName = k.name;
        RegisterClassExW(&wc);
    }
}

}  // namespace winplat::user

// Nothing to do, as RegisterCommonClasses registers the control classes.
WINPLAT_API void InitCommonControls(void) {}

WINPLAT_API BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
    // Only the structure's size is checked; which classes the caller names makes no difference to
    // the result.
    if (!icc || icc->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

// The scroll functions reach the control itself; a window's own bars are
// not kept.
namespace {
// Shared entry check of the scroll functions. It sets the last error itself, so callers simply
// return their failure value.
bool ControlBar(HWND hwnd, int bar) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (bar != SB_CTL) {
        SetLastError(ERROR_NO_SCROLLBARS);
        return false;
    }
    return true;
}
}  // namespace

WINPLAT_API int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL) {
    if (!ControlBar(hwnd, bar)) return 0;
    // The result is the position after limiting, which may differ from the one passed in. The
    // redraw argument is not used.
    return static_cast<int>(
        SendMessageW(hwnd, SBM_SETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
}

WINPLAT_API BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    if (!ControlBar(hwnd, bar)) return FALSE;
    // The caller must have set cbSize and fMask: a wrong size gives FALSE, and the mask decides
    // which members are filled.
    return static_cast<BOOL>(
        SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
}

WINPLAT_API int SetScrollPos(HWND hwnd, int bar, int pos, BOOL) {
    if (!ControlBar(hwnd, bar)) return 0;
    // Returns the former position. A negative position survives the trip through WPARAM, because
    // the control casts it back to int.
    return static_cast<int>(SendMessageW(hwnd, SBM_SETPOS, static_cast<WPARAM>(pos), TRUE));
}

WINPLAT_API int GetScrollPos(HWND hwnd, int bar) {
    // 0 is also a valid position, so a caller who must tell the two apart has to clear the last
    // error beforehand and look at it afterwards.
    if (!ControlBar(hwnd, bar)) return 0;
    return static_cast<int>(SendMessageW(hwnd, SBM_GETPOS, 0, 0));
}

WINPLAT_API BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL) {
    if (!ControlBar(hwnd, bar)) return FALSE;
    // The position may move with the range, since the control limits it again; the message's
    // result, that new position, is dropped here.
    SendMessageW(hwnd, SBM_SETRANGE, static_cast<WPARAM>(min), max);
    return TRUE;
}
