// The standard controls: button, static and edit. Each keeps its state beside
// the window, found by handle, and tells its parent what a user did through
// WM_COMMAND in Windows' order. A change made by the program (BM_SETCHECK,
// SetWindowText) behaves as on Windows: buttons stay silent, an edit control
// reports EN_UPDATE and EN_CHANGE either way.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "internal.h"
#include "internal/text.h"

namespace winplat::user {
namespace {

// Three window procedures carry the controls' behaviour, and EnsureSystemClasses registers them,
// so it has to run before such a control can be created. A finished press of a button, by mouse,
// Space or BM_CLICK, ends in Clicked, which updates the check and tells the parent. Typing,
// deleting, pasting, cutting and EM_REPLACESEL in an edit control go through Replace, while
// WM_SETTEXT and EM_UNDO write the text directly. The state maps share one mutex, which is let go
// before a message is sent, because a handler may call straight back into a control. The dialog
// functions at the end find controls by id.
struct ButtonState {
    UINT check = BST_UNCHECKED;
    bool pushed = false;
    bool focused = false;
    HANDLE image[2] = {nullptr, nullptr};  // bitmap, icon
};

// selStart is the fixed end of the selection and selEnd the caret, so selStart may be the larger;
// readers take the minimum and maximum. Both are offsets in UTF-16 units, and equal values mean
// that nothing is selected.
struct EditState {
    int selStart = 0, selEnd = 0;
    int limit = 30000;
    WCHAR password = 0;
    bool modified = false;
    // The whole text as it was before the last edit, so there is one level of undo. It counts only
    // while canUndo is set.
    std::u16string undo;
    bool canUndo = false;
    int tabStop = 32;  // dialog units between tab stops of a multi-line edit
};

struct StaticState {
    HANDLE image = nullptr;
};

// Guards all three maps. It is not recursive: taking it twice on one thread, for instance through
// a message sent while it is held, would hang.
std::mutex g_mu;
std::map<HWND, ButtonState> g_buttons;
std::map<HWND, EditState> g_edits;
std::map<HWND, StaticState> g_statics;

// Runs f on the window's state under the lock and returns its result by value. A window without an
// entry gets a default one. f must not send messages or call With again, since the lock is still
// held.
template <class T, class F>
auto With(std::map<HWND, T>& m, HWND h, F f) {
    std::lock_guard lock(g_mu);
    return f(m[h]);
}

// Called on WM_NCDESTROY. Window handles can be reused, so an entry left behind would hand its old
// check, selection or limit to a later window.
template <class T>
void Forget(std::map<HWND, T>& m, HWND h) {
    std::lock_guard lock(g_mu);
    m.erase(h);
}

LONG Style(HWND h) {
    return GetWindowLongW(h, GWL_STYLE);
}

// Sends and waits: the parent's handler has run by the time this returns, and it may have changed
// or destroyed the control. Call it without g_mu held. A control without a parent reports to
// nobody.
void Notify(HWND h, WORD code) {
    HWND parent = GetParent(h);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), code),
                     reinterpret_cast<LPARAM>(h));
}

bool Inside(HWND h, LPARAM pt) {
    RECT r;
    GetClientRect(h, &r);
    // The coordinates are signed, because under capture the mouse can be left of or above the
    // control. The right and bottom edges lie outside: a client area 80 wide takes x from 0 to 79.
    int x = GET_X_LPARAM(pt), y = GET_Y_LPARAM(pt);
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// --- Button -----------------------------------------------------------------------

LONG ButtonType(HWND h) {
    return Style(h) & BS_TYPEMASK;
}

bool IsRadio(LONG type) {
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// A click of an automatic radio button checks it and clears the others of
// its group.
void CheckInGroup(HWND h) {
    HWND parent = GetParent(h);
    SendMessageW(h, BM_SETCHECK, BST_CHECKED, 0);
    if (!parent) return;
    // The walk wraps round the group and stops on its return to h. A lone button is handed back
    // itself, so the loop body does not run.
    for (HWND c = GetNextDlgGroupItem(parent, h, FALSE); c && c != h;
         c = GetNextDlgGroupItem(parent, c, FALSE)) {
        if (ButtonType(c) == BS_AUTORADIOBUTTON) SendMessageW(c, BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

// Brings the check up to date first and notifies last, so a parent that asks for BM_GETCHECK while
// handling BN_CLICKED reads the new value. Kinds that are not automatic only notify, and leave it
// to the program to set the check.
void Clicked(HWND h) {
    switch (ButtonType(h)) {
        case BS_AUTOCHECKBOX: {
            UINT c = static_cast<UINT>(SendMessageW(h, BM_GETCHECK, 0, 0));
            SendMessageW(h, BM_SETCHECK, c == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
            break;
        }
        case BS_AUTO3STATE: {
            UINT c = static_cast<UINT>(SendMessageW(h, BM_GETCHECK, 0, 0));
            // Steps through unchecked 0, checked 1, indeterminate 2 and back to 0: (2 + 1) % 3 =
            // 0.
            SendMessageW(h, BM_SETCHECK, (c + 1) % 3, 0);
            break;
        }
        case BS_AUTORADIOBUTTON:
            CheckInGroup(h);
            break;
    }
    Notify(h, BN_CLICKED);
}

LRESULT CALLBACK ButtonProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    LONG type = ButtonType(h);
    switch (m) {
        case WM_NCDESTROY:
            Forget(g_buttons, h);
            break;
        case WM_GETDLGCODE:
            switch (type) {
                case BS_DEFPUSHBUTTON:
                    return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
                case BS_PUSHBUTTON:
                case BS_USERBUTTON:
                case BS_PUSHBOX:
                    return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
                case BS_OWNERDRAW:
                    // Its owner draws it: the dialog manager must never
                    // restyle it into a default push button, and Enter with
                    // it focused presses the dialog's default.
                    return DLGC_BUTTON;
                case BS_RADIOBUTTON:
                case BS_AUTORADIOBUTTON:
                    return DLGC_BUTTON | DLGC_RADIOBUTTON;
                // A group box answers as a static, so the dialog's mnemonic handling passes the
                // keyboard on to the control after it.
                case BS_GROUPBOX:
                    return DLGC_STATIC;
            }
            return DLGC_BUTTON;
        case BM_GETCHECK:
            return With(g_buttons, h, [](ButtonState& s) { return LRESULT(s.check); });
        case BM_SETCHECK: {
            // Only the kinds that show a check keep one; a three-state value
            // needs a three-state button.
            if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_GROUPBOX ||
                type == BS_OWNERDRAW || type == BS_USERBUTTON || type == BS_PUSHBOX)
                return 0;
            // Only the low two bits count. A plain check box sent 2 ends up checked, a three-state
            // one keeps 2, and the value 3, which names no state, becomes checked for every kind.
            UINT v = static_cast<UINT>(w) & 3;
            if (v == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE)
                v = BST_CHECKED;
            if (v == 3) v = BST_CHECKED;
            // The new value is stored and compared in one step under the lock; the style change
            // below waits until the lock is free.
            bool changed = With(g_buttons, h, [&](ButtonState& s) {
                bool c = s.check != v;
                s.check = v;
                return c;
            });
            // A checked radio button joins the tab order; others leave it.
            if (IsRadio(type) && changed) {
                LONG st = Style(h);
                // Tab stops only at controls with WS_TABSTOP, so moving the style along with the
                // check makes Tab land on the chosen button of a group. Setting the same value
                // again leaves the style alone.
                SetWindowLongW(h, GWL_STYLE, v ? (st | WS_TABSTOP) : (st & ~WS_TABSTOP));
            }
            return 0;
        }
        case BM_GETSTATE:
            return With(g_buttons, h, [](ButtonState& s) {
                // The three parts use separate bits: a checked button that is pushed and has the
                // focus answers 1 | 4 | 8 = 13.
                return LRESULT(s.check | (s.pushed ? BST_PUSHED : 0) | (s.focused ? BST_FOCUS : 0));
            });
        case BM_SETSTATE:
            With(g_buttons, h, [&](ButtonState& s) { return s.pushed = w != 0; });
            return 0;
        case BM_SETSTYLE: {
            // The low word holds the button's own styles and is replaced whole; the high word,
            // with WS_VISIBLE, WS_TABSTOP and the like, is kept. ShowDefault in dialog.cc uses
            // this to move the default look between push buttons.
            LONG st = (Style(h) & ~0xFFFF) | static_cast<LONG>(w & 0xFFFF);
            SetWindowLongW(h, GWL_STYLE, st);
            return 0;
        }
        case BM_CLICK:
            // Only a button a user could press: enabled and shown.
            if (!IsWindowEnabled(h) || !IsWindowVisible(h)) return 0;
            // Takes the same path as the mouse, with capture, focus and push state. The point (0,
            // 0) passes the test in Inside as long as the client area is not empty.
            SendMessageW(h, WM_LBUTTONDOWN, 1, 0);
            SendMessageW(h, WM_LBUTTONUP, 0, 0);
            return 0;
        case BM_GETIMAGE:
            return With(g_buttons, h, [&](ButtonState& s) {
                // IMAGE_BITMAP is 0 and IMAGE_ICON is 1, so w is the index itself; the test keeps
                // other values from reading past the array.
                return reinterpret_cast<LRESULT>(w <= IMAGE_ICON ? s.image[w] : nullptr);
            });
        case BM_SETIMAGE:
            if (w > IMAGE_ICON) return 0;
            // The previous handle goes back to the caller. Nothing here deletes an image, so its
            // owner must.
            return With(g_buttons, h, [&](ButtonState& s) {
                return reinterpret_cast<LRESULT>(
                    std::exchange(s.image[w], reinterpret_cast<HANDLE>(l)));
            });
        // The class has CS_DBLCLKS, so the second of two quick presses arrives as a double click.
        // Treating it as a press makes both of them count.
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (type == BS_GROUPBOX) return 0;
            // Capture brings the release here even when the mouse has left the button, which is
            // how WM_LBUTTONUP can tell a click from a press dragged away.
            SetCapture(h);
            if (GetFocus() != h) SetFocus(h);
            SendMessageW(h, BM_SETSTATE, TRUE, 0);
            return 0;
        case WM_LBUTTONUP: {
            // Without the capture the press did not begin here, or losing the focus has called it
            // off, so the release is no click.
            if (GetCapture() != h) return 0;
            bool inside = Inside(h, l);
            ReleaseCapture();
            SendMessageW(h, BM_SETSTATE, FALSE, 0);
            // Capture and push state are cleared before this, because the parent may open a dialog
            // or destroy the button while it handles BN_CLICKED. Nothing may touch h afterwards.
            if (inside) Clicked(h);
            return 0;
        }
        case WM_KEYDOWN:
            if (w == VK_SPACE && type != BS_GROUPBOX) SendMessageW(h, BM_SETSTATE, TRUE, 0);
            return 0;
        case WM_KEYUP:
            // Space clicks on release, and only if it went down here: when the focus arrives with
            // Space already held, pushed is still false.
            if (w == VK_SPACE && type != BS_GROUPBOX &&
                With(g_buttons, h, [](ButtonState& s) { return s.pushed; })) {
                SendMessageW(h, BM_SETSTATE, FALSE, 0);
                Clicked(h);
            }
            return 0;
        case WM_SETFOCUS:
            With(g_buttons, h, [](ButtonState& s) { return s.focused = true; });
            if (Style(h) & BS_NOTIFY) Notify(h, BN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            With(g_buttons, h, [](ButtonState& s) {
                // Losing the focus calls off a press that has begun. With pushed cleared and the
                // capture released below, neither the key's nor the mouse button's release will
                // click.
                s.pushed = false;
                return s.focused = false;
            });
            if (GetCapture() == h) ReleaseCapture();
            if (Style(h) & BS_NOTIFY) Notify(h, BN_KILLFOCUS);
            return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

// --- Static -----------------------------------------------------------------------

LRESULT CALLBACK StaticProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_NCDESTROY:
            Forget(g_statics, h);
            break;
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        case STM_SETICON:
            // STM_SETICON and STM_SETIMAGE share one slot, so either replaces what the other set
            // and gets the old handle back. The icon comes in w here, the image of STM_SETIMAGE in
            // l.
            return With(g_statics, h, [&](StaticState& s) {
                return reinterpret_cast<LRESULT>(
                    std::exchange(s.image, reinterpret_cast<HANDLE>(w)));
            });
        case STM_GETICON:
            return With(g_statics, h,
                        [](StaticState& s) { return reinterpret_cast<LRESULT>(s.image); });
        case STM_SETIMAGE:
            return With(g_statics, h, [&](StaticState& s) {
                return reinterpret_cast<LRESULT>(
                    std::exchange(s.image, reinterpret_cast<HANDLE>(l)));
            });
        case STM_GETIMAGE:
            return With(g_statics, h,
                        [](StaticState& s) { return reinterpret_cast<LRESULT>(s.image); });
        case WM_LBUTTONDOWN:
            // A static tells of clicks only when asked to.
            if (Style(h) & SS_NOTIFY) Notify(h, STN_CLICKED);
            return 0;
        case WM_LBUTTONDBLCLK:
            if (Style(h) & SS_NOTIFY) Notify(h, STN_DBLCLK);
            return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

// --- Edit -------------------------------------------------------------------------

// Puts `text` in place of the selection as a user's typing or the program's
// EM_REPLACESEL would, within the limit; tells the parent when the limit
// cut it short and when the text changed.
bool Replace(HWND h, std::u16string text, bool notify) {
    std::u16string cur = GetText(h);
    LONG style = Style(h);
    if (!(style & ES_MULTILINE)) {
        // One line: a pasted or replaced text stops at its first line break.
        size_t nl = text.find_first_of(u"\r\n");
        if (nl != std::u16string::npos) text.resize(nl);
    }
    if (style & ES_UPPERCASE)
        for (auto& c : text) c = (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
    if (style & ES_LOWERCASE)
        for (auto& c : text) c = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    int a, b, limit;
    {
        std::lock_guard lock(g_mu);
        EditState& s = g_edits[h];
        // The stored offsets are fitted to the text as it is now, since substr throws when it is
        // given a start past the end.
        a = std::clamp(std::min(s.selStart, s.selEnd), 0, static_cast<int>(cur.size()));
        b = std::clamp(std::max(s.selStart, s.selEnd), 0, static_cast<int>(cur.size()));
        limit = s.limit;
    }
    // The selection makes room for what replaces it: with a limit of 10, 8 characters and 3 of
    // them selected, 10 - 8 + 3 = 5 fit. Text set by the program may be longer than the limit; the
    // difference is then negative and counts as no room.
    size_t room = static_cast<size_t>(std::max(0, limit - static_cast<int>(cur.size()) + (b - a)));
    bool cut = text.size() > room;
    if (cut) text.resize(room);
    // Nothing fits and nothing is selected, so the text, the undo copy and the modified flag stay
    // as they are. With a selection the edit goes on, because deleting it is still a change.
    if (cut && text.empty() && a == b) {
        Notify(h, EN_MAXTEXT);
        return false;
    }
    std::u16string next =
        cur.substr(0, static_cast<size_t>(a)) + text + cur.substr(static_cast<size_t>(b));
    {
        std::lock_guard lock(g_mu);
        EditState& s = g_edits[h];
        s.undo = cur;
        s.canUndo = true;
        // The caret goes behind the inserted text, with nothing selected.
        s.selStart = s.selEnd = a + static_cast<int>(text.size());
        s.modified = true;
    }
    bool changed = next != cur;
    if (changed) SetText(h, next.c_str());
    // All reports come after SetText and outside the lock, so a parent that reads the control in
    // its handler gets the new text. EN_MAXTEXT is sent even when the caller asked for no change
    // reports.
    if (cut) Notify(h, EN_MAXTEXT);
    if (changed && notify) {
        Notify(h, EN_UPDATE);
        Notify(h, EN_CHANGE);
    }
    return changed;
}

LRESULT CALLBACK EditProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    LONG style = Style(h);
    switch (m) {
        case WM_NCCREATE:
            With(g_edits, h, [&](EditState& s) {
                if (style & ES_PASSWORD) s.password = u'*';
                return 0;
            });
            break;
        case WM_NCDESTROY:
            Forget(g_edits, h);
            break;
        case WM_GETDLGCODE: {
            LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
            if (style & ES_MULTILINE) code |= DLGC_WANTALLKEYS;
            // A single-line edit control leaves Enter and Escape to the dialog.
            auto* msg = reinterpret_cast<const MSG*>(l);
            // A multi-line edit asks for all keys, except Escape, and Enter without ES_WANTRETURN,
            // which go to the dialog. A query without a message gets the general answer.
            if (msg && (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) &&
                (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE) &&
                !((style & ES_MULTILINE) && (style & ES_WANTRETURN) && msg->wParam == VK_RETURN))
                code &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS);
            return code;
        }
        case WM_SETTEXT: {
            // Text set by the program replaces all, selects nothing and is
            // announced like typing. The typing limit does not apply to it.
            auto* text = reinterpret_cast<LPCWSTR>(l);
            // A null pointer empties the control.
            std::u16string t = text ? WStr(text) : u"";
            SetText(h, t.c_str());
            With(g_edits, h, [](EditState& s) {
                s.selStart = s.selEnd = 0;
                s.modified = false;
                s.canUndo = false;
                return 0;
            });
            Notify(h, EN_UPDATE);
            Notify(h, EN_CHANGE);
            return TRUE;
        }
        case EM_GETSEL: {
            auto [a, b] = With(g_edits, h, [](EditState& s) {
                return std::pair{std::min(s.selStart, s.selEnd), std::max(s.selStart, s.selEnd)};
            });
            if (w) *reinterpret_cast<DWORD*>(w) = static_cast<DWORD>(a);
            if (l) *reinterpret_cast<DWORD*>(l) = static_cast<DWORD>(b);
            return MAKELRESULT(std::min(a, 0xFFFF), std::min(b, 0xFFFF));
        }
        case EM_SETSEL: {
            // -1 as the start removes the selection; a negative end means
            // the end of the text.
            int len = static_cast<int>(GetText(h).size());
            // The cast to LONG lets -1 be recognised even when it arrives as 0xFFFFFFFF in a wider
            // WPARAM. For a text of 5 characters, 0 and -1 select 0 to 5, and 3 and 99 select 3 to
            // 5.
            int a = static_cast<int>(static_cast<LONG>(w)), b = static_cast<int>(l);
            With(g_edits, h, [&](EditState& s) {
                if (a == -1) {
                    s.selStart = s.selEnd;
                } else {
                    s.selStart = std::clamp(a, 0, len);
                    s.selEnd = b < 0 ? len : std::clamp(b, 0, len);
                }
                return 0;
            });
            return 0;
        }
        case EM_SCROLLCARET:
            // An edit here always shows its text from the start and keeps
            // no scroll position, so there is nothing to move; an edit
            // control answers TRUE.
            return TRUE;
        case EM_REPLACESEL: {
            auto* text = reinterpret_cast<LPCWSTR>(l);
            Replace(h, text ? WStr(text) : u"", true);
            // A zero w says that the replacement cannot be undone. Replace has just set canUndo,
            // so it is cleared afterwards.
            if (!w) With(g_edits, h, [](EditState& s) { return s.canUndo = false; });
            return 0;
        }
        case EM_LIMITTEXT:
            With(g_edits, h, [&](EditState& s) {
                // Zero asks for the largest limit. The cap keeps the value within an int for the
                // sum in Replace. Text already in the control is not shortened.
                s.limit = w ? static_cast<int>(std::min<WPARAM>(w, 0x7FFFFFFE)) : 0x7FFFFFFE;
                return 0;
            });
            return 0;
        case EM_GETLIMITTEXT:
            return With(g_edits, h, [](EditState& s) { return LRESULT(s.limit); });
        case EM_GETMODIFY:
            return With(g_edits, h, [](EditState& s) { return LRESULT(s.modified); });
        case EM_SETMODIFY:
            With(g_edits, h, [&](EditState& s) { return s.modified = w != 0; });
            return 0;
        case EM_SETPASSWORDCHAR:
            With(g_edits, h, [&](EditState& s) { return s.password = static_cast<WCHAR>(w); });
            // The character and the style are set together because ShownText needs both to hide
            // the text, while WM_COPY looks at the style alone.
            SetWindowLongW(h, GWL_STYLE, w ? (style | ES_PASSWORD) : (style & ~ES_PASSWORD));
            return 0;
        case EM_GETPASSWORDCHAR:
            return With(g_edits, h, [](EditState& s) { return LRESULT(s.password); });
        case EM_SETTABSTOPS: {
            // None: the default stops every 32 dialog units; one: stops that
            // far apart. Stops at given places are not drawn here: refused.
            int stop = 32;
            if (w == 1) {
                const auto* stops = reinterpret_cast<const INT*>(l);
                if (!stops || stops[0] <= 0) return FALSE;
                stop = stops[0];
            } else if (w != 0) {
                return FALSE;
            }
            With(g_edits, h, [&](EditState& s) { return s.tabStop = stop; });
            return TRUE;
        }
        case EM_SETREADONLY:
            // The style stops typing, Delete, cut, paste and WM_CLEAR. EM_REPLACESEL and
            // WM_SETTEXT do not look at it, so the program can still change the text.
            SetWindowLongW(h, GWL_STYLE, w ? (style | ES_READONLY) : (style & ~ES_READONLY));
            return TRUE;
        case EM_CANUNDO:
            return With(g_edits, h, [](EditState& s) { return LRESULT(s.canUndo); });
        case EM_EMPTYUNDOBUFFER:
            With(g_edits, h, [](EditState& s) { return s.canUndo = false; });
            return 0;
        case EM_UNDO: {
            std::pair<bool, std::u16string> saved = With(g_edits, h, [](EditState& s) {
                return std::pair{s.canUndo, s.undo};
            });
            if (!saved.first) return FALSE;
            const std::u16string& text = saved.second;
            std::u16string now = GetText(h);
            With(g_edits, h, [&](EditState& s) {
                // The text being replaced becomes the next undo, so a second EM_UNDO brings it
                // back: after "abc" became "abcd", undo shows "abc" and keeps "abcd".
                s.undo = now;
                s.selStart = s.selEnd = static_cast<int>(text.size());
                return 0;
            });
            SetText(h, text.c_str());
            Notify(h, EN_UPDATE);
            Notify(h, EN_CHANGE);
            return TRUE;
        }
        case EM_GETLINECOUNT: {
            std::u16string t = GetText(h);
            // Counts line breaks, not wrapped lines: an empty text has 1 line, "a\r\nb" has 2.
            return 1 + std::count(t.begin(), t.end(), u'\n');
        }
        case WM_CHAR: {
            char16_t c = static_cast<char16_t>(w);
            // Ctrl+C, Ctrl+V and Ctrl+X come as messages of their own, so a
            // subclass sees WM_PASTE as it would from a menu.
            if (c == 0x03 || c == 0x16 || c == 0x18) {
                SendMessageW(h, c == 0x03 ? WM_COPY : c == 0x16 ? WM_PASTE : WM_CUT, 0, 0);
                return 0;
            }
            if (style & ES_READONLY) return 0;
            if (c == u'\b') {
                // Backspace: the selection, else the character before the caret.
                With(g_edits, h, [](EditState& s) {
                    // Selects the character before the caret, so that replacing the selection with
                    // nothing deletes it. At the start of the text there is nothing to select and
                    // the text stays the same.
                    if (s.selStart == s.selEnd && s.selStart > 0) --s.selStart;
                    return 0;
                });
                Replace(h, u"", true);
                return 0;
            }
            if (c == u'\r') {
                if ((style & ES_MULTILINE) && (style & ES_WANTRETURN)) Replace(h, u"\r\n", true);
                return 0;
            }
            // Other control characters, Escape among them, are dropped. Tab is text in a
            // multi-line edit only.
            if (c < 0x20 && c != u'\t') return 0;
            if (c == u'\t' && !(style & ES_MULTILINE)) return 0;
            // Digits only, checked against the style as it is now: a program
            // may switch ES_NUMBER at run time.
            if ((style & ES_NUMBER) && !(c >= u'0' && c <= u'9')) return 0;
            Replace(h, std::u16string(1, c), true);
            return 0;
        }
        case WM_KEYDOWN: {
            int len = static_cast<int>(GetText(h).size());
            bool shift = GetKeyState(VK_SHIFT) < 0;
            // Moves the caret, held within the text. With Shift the other end stays put and the
            // selection grows or shrinks: from 2 to 5, Shift+Left gives 2 to 4, while Left alone
            // puts the caret at 4 with nothing selected.
            auto move = [&](int to) {
                With(g_edits, h, [&](EditState& s) {
                    s.selEnd = std::clamp(to, 0, len);
                    if (!shift) s.selStart = s.selEnd;
                    return 0;
                });
            };
            int caret = With(g_edits, h, [](EditState& s) { return s.selEnd; });
            switch (w) {
                case VK_LEFT:
                    move(caret - 1);
                    break;
                case VK_RIGHT:
                    move(caret + 1);
                    break;
                case VK_HOME:
                    move(0);
                    break;
                case VK_END:
                    move(len);
                    break;
                case VK_DELETE:
                    if (style & ES_READONLY) break;
                    With(g_edits, h, [&](EditState& s) {
                        // The counterpart of Backspace: selects the character after the caret,
                        // unless something is selected or the caret is at the end.
                        if (s.selStart == s.selEnd && s.selEnd < len) ++s.selEnd;
                        return 0;
                    });
                    Replace(h, u"", true);
                    break;
            }
            return 0;
        }
        case WM_CLEAR:
            if (!(style & ES_READONLY)) Replace(h, u"", true);
            return 0;
        case WM_PASTE: {
            if (style & ES_READONLY) return 0;
            std::u16string text;
            if (!ReadClipboardText(h, text) || text.empty()) return 0;
            // A digits-only control takes a paste only when it is all digits,
            // as it takes typing.
            if ((style & ES_NUMBER) &&
                text.find_first_not_of(u"0123456789") != std::u16string::npos)
                return 0;
            Replace(h, text, true);
            return 0;
        }
        case WM_COPY:
        case WM_CUT: {
            // A password never leaves its control.
            if (style & ES_PASSWORD) return 0;
            auto [a, b] = With(g_edits, h, [](EditState& s) {
                return std::pair{std::min(s.selStart, s.selEnd), std::max(s.selStart, s.selEnd)};
            });
            std::u16string t = GetText(h);
            a = std::clamp(a, 0, static_cast<int>(t.size()));
            b = std::clamp(b, a, static_cast<int>(t.size()));
            if (a == b) return 0;
            if (!WriteClipboardText(h,
                                    t.substr(static_cast<size_t>(a), static_cast<size_t>(b - a))))
                return 0;
            // Reached only once the clipboard has the text, so a failed write loses nothing. In a
            // read-only control WM_CUT works as a copy.
            if (m == WM_CUT && !(style & ES_READONLY)) Replace(h, u"", true);
            return 0;
        }
        case WM_SETFOCUS:
            Notify(h, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            Notify(h, EN_KILLFOCUS);
            return 0;
        case WM_LBUTTONDOWN:
            if (GetFocus() != h) SetFocus(h);
            return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

}  // namespace

void EnsureSystemClasses() {
    // The initialiser of a local static runs once, even when several threads arrive together. The
    // functions called in it must not call EnsureSystemClasses, since entering the initialiser
    // again is undefined.
    static bool done = [] {
        struct {
            const char16_t* name;
            WNDPROC proc;
            UINT style;
        } kinds[] = {
            {u"Button", ButtonProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW},
            {u"Static", StaticProc, 0},
            {u"Edit", EditProc, CS_DBLCLKS},
        };
        for (auto& k : kinds) {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            // CS_GLOBALCLASS lets every module in the process create these controls, whichever
            // instance it passes.
            wc.style = k.style | CS_GLOBALCLASS;
            wc.lpfnWndProc = k.proc;
            wc.lpszClassName = k.name;
            RegisterClassExW(&wc);
        }
        RegisterListClasses();
        RegisterCommonClasses();
        RegisterTooltipClass();
        RegisterTabClass();
        return true;
    }();
    (void)done;
}

// The text a control shows: an edit control's password characters instead
// of its text.
int EditTabStop(HWND h) {
    std::lock_guard lock(g_mu);
    // Looks the window up with find, because With would add an edit state for a window that is no
    // edit control. Such a window gets the default of 32.
    auto it = g_edits.find(h);
    return it == g_edits.end() ? 32 : it->second.tabStop;
}

std::u16string ShownText(HWND h) {
    std::u16string t = GetText(h);
    WCHAR pw = 0;
    {
        std::lock_guard lock(g_mu);
        auto it = g_edits.find(h);
        if (it != g_edits.end()) pw = it->second.password;
    }
    // Keeps the length and hides the rest: "abc" is shown as "***". Clearing ES_PASSWORD shows the
    // text again even while a character is still set.
    if (pw && (Style(h) & ES_PASSWORD)) t.assign(t.size(), pw);
    return t;
}

}  // namespace winplat::user

using namespace winplat;
using namespace winplat::user;

WINPLAT_API BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND b = GetDlgItem(dialog, id);
    if (!b) return FALSE;
    SendMessageW(b, BM_SETCHECK, check, 0);
    return TRUE;
}

WINPLAT_API UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND b = GetDlgItem(dialog, id);
    return b ? static_cast<UINT>(SendMessageW(b, BM_GETCHECK, 0, 0)) : 0;
}

// Checks one button and clears the others with ids from first to last, both included. Ids without
// a control are skipped, and a check outside the range clears them all. No BN_CLICKED is sent.
WINPLAT_API BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    if (!IsWindow(dialog)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    for (int id = first; id <= last; ++id)
        if (HWND b = GetDlgItem(dialog, id))
            SendMessageW(b, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

WINPLAT_API BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // The same bits read two ways: 0xFFFFFFFF is written as "-1" when signed and as "4294967295"
    // when not.
    std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    std::u16string w(s.begin(), s.end());
    return SetDlgItemTextW(dialog, id, w.c_str());
}

// A result of 0 may be a real zero or a failure; only translated tells them apart. It is set to
// FALSE first, so each early return reports failure.
WINPLAT_API UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated) *translated = FALSE;
    WCHAR buf[64];
    // No text is a failure here only when the control is missing. GetDlgItemTextW ends the buffer
    // before it looks for the control, so buf can be read even when nothing was copied.
    if (!GetDlgItemTextW(dialog, id, buf, 64) && !GetDlgItem(dialog, id)) return 0;
    std::u16string t = buf;
    size_t i = t.find_first_not_of(u' ');
    if (i == std::u16string::npos) return 0;
    bool neg = false;
    // With isSigned false the minus sign is left in place and fails the digit test below.
    if (t[i] == u'-' && isSigned) neg = true, ++i;
    if (i >= t.size()) return 0;
    uint64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9') {
            // Spaces may follow the number but not split it: "42  " gives 42, "4 2" fails.
            if (t.find_first_not_of(u' ', i) == std::u16string::npos) break;
            return 0;
        }
        // The range is tested after each digit, so v is at most 0xFFFFFFFF before it is multiplied
        // and cannot overflow 64 bits. The negative side reaches one further: "-2147483648" is
        // taken, "2147483648" as a signed number is not.
        v = v * 10 + static_cast<uint64_t>(t[i] - u'0');
        // Out of range: not translated.
        if (v > (isSigned ? (neg ? 0x80000000ull : 0x7FFFFFFFull) : 0xFFFFFFFFull)) return 0;
    }
    if (translated) *translated = TRUE;
    // A negative number comes back as its 32-bit pattern, -5 as 0xFFFFFFFB, and the caller casts
    // it to int.
    return neg ? static_cast<UINT>(-static_cast<int64_t>(v)) : static_cast<UINT>(v);
}
