// The test surface of the window system (winplat/ui_testing.h): actions
// through real messages, read-back, the tree dump and the modal script.
#include "winplat/ui_testing.h"

#include <algorithm>
#include <cstdlib>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <mutex>
#include <sstream>

#include "internal.h"
#include "scripted.h"
#include "ui_internal.h"
#include "internal/text.h"
#include "resources/res.h"

namespace winplat::test::ui {

// Lets tests work windows as a user would, and read back what came of it. An action checks its
// target with Usable, posts mouse or key messages and runs Pump, so the handlers have run when it
// returns. Modal windows go to Started, which answers them from the innermost Script, and Ended
// files the result in that script's history; common dialogs and menus take the Ask functions and
// FinishCommon instead. Whatever cannot be done ends up in Fail. The mutex guards the failures and
// the stack of scripts, and is released before responders or the failure handler run.
struct Rule {
    enum Kind { kTemplate, kCaption, kMessageBox } kind;
    int id = 0;
    std::u16string text;
    Responder responder;
    int answer = 0;
};

// Responders of the common dialogs and pop-up menus, newest last.
struct CommonRules {
    std::vector<FileResponder> open, save;
    std::vector<FontResponder> font;
    std::vector<ColorResponder> color;
    std::vector<MenuResponder> menu;
};

// Rules are searched from the back, so a later one overrides an earlier one. History only grows,
// which keeps the index in a CommonTicket pointing at its record.
struct Script::Impl {
    std::vector<Rule> rules;
    std::vector<Modal> history;
    CommonRules common;
};

namespace {

// Not recursive, and Fail takes it, so Fail must not be called with it held.
std::mutex g_mu;
std::function<void(const std::string&)> g_handler;
std::vector<std::string> g_failures;
// Borrowed pointers: a Script owns its Impl and takes it off this list before deleting it.
std::vector<Script::Impl*> g_scripts;  // innermost last

void Fail(const std::string& what) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(g_mu);
        g_failures.push_back(what);
        // A copy is called after the lock is released, so the handler may itself call Failures or
        // SetFailureHandler.
        handler = g_handler;
    }
    if (handler)
        handler(what);
    else
        fprintf(stderr, "ui: %s\n", what.c_str());
}

std::string Utf8(const std::u16string& s) {
    return ToUtf8(s);
}

// An edit's text is what its script typed: an ID, a box ID, a department
// code or a PIN as often as not, whether the edit hides it or not. Only its
// length is ever shown.
bool IsEdit(HWND h) {
    WCHAR cls[64] = {};
    GetClassNameW(h, cls, 64);
    return EqualNoCase(cls, u"Edit");
}

bool IsPasswordEdit(HWND h) {
    return IsEdit(h) && (GetWindowLongW(h, GWL_STYLE) & ES_PASSWORD);
}

// Describes a control for failure messages, as in Button #1 "OK" or Edit #7 <5 characters>. The
// password test comes first because a password edit passes IsEdit as well.
std::string Name(HWND h) {
    WCHAR cls[64] = {};
    GetClassNameW(h, cls, 64);
    std::ostringstream os;
    os << Utf8(cls) << " #" << GetDlgCtrlID(h);
    if (IsPasswordEdit(h))
        os << " <password, " << user::GetText(h).size() << " characters>";
    else if (IsEdit(h))
        os << " <" << user::GetText(h).size() << " characters>";
    else
        os << " \"" << Utf8(user::GetText(h)) << "\"";
    return os.str();
}

// Whether a user could act on the control: it exists, shows and is enabled
// with everything above it.
bool Usable(HWND h, const char* action) {
    if (!h || !IsWindow(h)) {
        Fail(std::string(action) + ": no such control");
        return false;
    }
    if (!IsWindowVisible(h)) {
        Fail(std::string(action) + ": " + Name(h) + " is hidden");
        return false;
    }
    // The climb stops at the first window without WS_CHILD. For such a window GetParent gives the
    // owner, and the owner of a modal dialog is normally disabled, which would make each control
    // in the dialog look unusable.
    for (HWND w = h; w; w = (GetWindowLongW(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : nullptr) {
        if (!IsWindowEnabled(w)) {
            Fail(std::string(action) + ": " + Name(h) + " is disabled");
            return false;
        }
    }
    return true;
}

bool IsDialog(HWND h) {
    WCHAR cls[16] = {};
    GetClassNameW(h, cls, 16);
    // This is the class name the system gives to dialog boxes, message boxes among them.
    return std::u16string(cls) == u"#32770";
}

std::u16string WithoutMnemonic(const std::u16string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Skips the ampersand and keeps what follows it: "&Save" becomes "Save" and "A && B"
        // becomes "A & B". One at the very end has nothing to mark and stays.
        if (s[i] == u'&' && i + 1 < s.size()) ++i;
        out.push_back(s[i]);
    }
    return out;
}

void Walk(HWND root, const std::function<bool(HWND)>& visit) {
    // A window is visited before its own children, and siblings follow the window order. The root
    // itself is not visited.
    for (HWND c = GetWindow(root, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (visit(c)) return;
        Walk(c, visit);
    }
}

void GiveKeyboard(HWND control) {
    if (GetFocus() == control) return;
    SetFocus(control);
}

void PostKey(HWND h, UINT vk, bool down, bool alt) {
    UINT msg = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    // A key going down carries a repeat count of 1. Going up, bits 30 and 31 are set too: the key
    // was down before, and is now being released.
    PostMessageW(h, msg, vk, down ? 1 : static_cast<LPARAM>(0xC0000001u));
}

// The watcher the dialog code calls for each modal window.
void Started(const user::ModalStart& s) {
    Script::Impl* script;
    {
        std::lock_guard lock(g_mu);
        script = g_scripts.empty() ? nullptr : g_scripts.back();
    }
    if (!script) return;
    Modal m = DescribeModal(s);
    script->history.push_back(m);
    const Rule* rule = nullptr;
    // Newest rule first, so a test can add an exception after a general rule.
    for (auto it = script->rules.rbegin(); it != script->rules.rend() && !rule; ++it) {
        switch (it->kind) {
            case Rule::kTemplate:
                // A dialog without a template ID can be matched by caption only, so an ID of 0 is
                // kept from matching here.
                if (!m.messageBox && m.templateId && it->id == m.templateId) rule = &*it;
                break;
            case Rule::kCaption:
                // The whole caption must agree. This kind of rule applies to message boxes as well
                // as dialogs.
                if (it->text == m.caption) rule = &*it;
                break;
            case Rule::kMessageBox:
                // Part of the caption or of the message is enough here, unlike the exact match
                // above.
                if (m.messageBox && (m.caption.find(it->text) != std::u16string::npos ||
                                     m.text.find(it->text) != std::u16string::npos))
                    rule = &*it;
                break;
        }
    }
    std::string what = std::string(m.messageBox ? "message box" : "dialog") + " \"" +
                       Utf8(m.caption) + "\"" +
                       (m.templateId ? " (template " + std::to_string(m.templateId) + ")" : "");
    if (!rule) {
        Fail("unscripted modal " + what + ": " + Utf8(m.text));
        // Nobody would answer the window, and its modal loop would keep the test waiting;
        // cancelling turns that into a recorded failure.
        EndDialog(s.dlg, IDCANCEL);
        return;
    }
    if (rule->responder) {
        Responder r = rule->responder;  // the rules may grow meanwhile
        r(s.dlg, m);
    } else if (!Click(Find(s.dlg, rule->answer))) {
        Fail(what + " has no button " + std::to_string(rule->answer));
    }
    // A responder must end the dialog before it returns. One whose end is already under way may
    // still exist as a window, hence the second test.
    if (IsWindow(s.dlg) && !user::DialogEnded(s.dlg)) {
        Fail(what + " was left open by its responder");
        EndDialog(s.dlg, IDCANCEL);
    }
}

void Ended(HWND dlg, INT_PTR result) {
    std::lock_guard lock(g_mu);
    // Handles can be used again, so the newest record with this one is the right one. Outer
    // scripts are searched too, because an inner script may have begun after the dialog opened.
    for (auto sit = g_scripts.rbegin(); sit != g_scripts.rend(); ++sit)
        for (auto it = (*sit)->history.rbegin(); it != (*sit)->history.rend(); ++it)
            if (it->hwnd == dlg) {
                it->result = result;
                return;
            }
}

}  // namespace

Modal DescribeModal(const user::ModalStart& s) {
    Modal m;
    m.messageBox = s.messageBox;
    m.templateId = s.templateId;
    m.caption = user::GetText(s.dlg);
    // One field with two meanings: the flags a message box was called with, or the window style of
    // a dialog.
    m.flags = s.messageBox ? s.flags : static_cast<UINT>(GetWindowLongW(s.dlg, GWL_STYLE));
    m.hwnd = s.dlg;
    if (s.messageBox) {
        m.text = s.text;
    } else {
        Walk(s.dlg, [&](HWND c) {
            // A dialog has no message of its own, so the texts of its static controls are joined,
            // one to a line: "Name" and "Code" give "Name\nCode". Empty ones add no line.
            if (SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_STATIC) {
                std::u16string t = user::GetText(c);
                if (!t.empty()) m.text += (m.text.empty() ? u"" : u"\n") + t;
            }
            return false;
        });
    }
    return m;
}

void ReportFailure(const std::string& what) {
    Fail(what);
}

// --- Failures ---------------------------------------------------------------------

void SetFailureHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(g_mu);
    // An empty function sends later failures back to stderr; they are recorded in either case.
    g_handler = std::move(handler);
}

std::vector<std::string> Failures() {
    std::lock_guard lock(g_mu);
    return g_failures;
}

void ClearFailures() {
    std::lock_guard lock(g_mu);
    g_failures.clear();
}

// --- Finding ------------------------------------------------------------------------

HWND Find(HWND root, int id) {
    HWND found = nullptr;
    Walk(root, [&](HWND c) {
        if (GetDlgCtrlID(c) == id) found = c;
        return found != nullptr;
    });
    return found;
}

// The label is given without its ampersand: for a static "&Name:" followed by an edit, "Name:"
// yields the edit. The comparison is otherwise exact, with case and colon counted.
HWND FindByLabel(HWND root, const std::u16string& label) {
    HWND found = nullptr;
    Walk(root, [&](HWND c) {
        if (WithoutMnemonic(user::GetText(c)) != label) return false;
        found = c;
        // A label names the control after it.
        if (SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_STATIC) {
            HWND next = GetWindow(c, GW_HWNDNEXT);
            // A static followed by another static, or by nothing, is returned itself.
            if (next && !(SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_STATIC)) found = next;
        }
        return true;
    });
    return found;
}

// --- Acting -------------------------------------------------------------------------

void Pump() {
    MSG m;
    // Never waits; the bound only stops a window that keeps posting to itself.
    for (int n = 0; n < 100000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++n) {
        if (m.message == WM_QUIT) {
            // The quit message is put back for the message loop further out, which would otherwise
            // not learn that it has to end.
            PostQuitMessage(static_cast<int>(m.wParam));
            return;
        }
        // An earlier message in this run may have destroyed the window.
        if (m.hwnd && !IsWindow(m.hwnd)) continue;
        // A message posted to the thread has no window, and so goes past the dialog manager.
        HWND root = m.hwnd ? GetAncestor(m.hwnd, GA_ROOT) : nullptr;
        // A dialog's messages take the modal loop's road: the message filter
        // (where a class library's objects see keys first), then the dialog
        // manager.
        if (root && IsDialog(root) &&
            (CallMsgFilterW(&m, MSGF_DIALOGBOX) || IsDialogMessageW(root, &m)))
            continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

namespace {

// The control's middle in its client coordinates, the cursor put there.
POINT MouseToMiddle(HWND control) {
    RECT r;
    GetClientRect(control, &r);
    // A client rectangle starts at 0, 0, so half its right and bottom edges is the middle: 50 by
    // 20 gives 25, 10.
    POINT p{r.right / 2, r.bottom / 2};
    POINT screen = p;
    ClientToScreen(control, &screen);
    // The real cursor moves along, so that a handler asking for the cursor position gets the same
    // point as the message carries.
    SetCursorPos(screen.x, screen.y);
    return p;
}

// A button pressed and released at the control's middle.
bool PressAndRelease(HWND control, const char* action, UINT down, UINT up, WPARAM held) {
    if (!Usable(control, action)) return false;
    POINT p = MouseToMiddle(control);
    // Both messages are queued before Pump runs. A control that starts a message loop of its own
    // on the press then finds the release waiting.
    PostMessageW(control, down, held, MAKELPARAM(p.x, p.y));
    PostMessageW(control, up, 0, MAKELPARAM(p.x, p.y));
    Pump();
    return true;
}

// As a user clicking into a text: the keyboard, and the caret at its end.
void KeyboardInto(HWND control) {
    // A control that already has the keyboard keeps its caret, so a second Type goes on where the
    // first one stopped.
    if (GetFocus() == control) return;
    GiveKeyboard(control);
    // Controls that report DLGC_HASSETSEL hold text with a selection; to others the End key could
    // mean something else, such as a jump to the last item.
    if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) {
        PostKey(control, VK_END, true, false);
        PostKey(control, VK_END, false, false);
    }
}

bool IsClass(HWND h, const char16_t* name) {
    WCHAR cls[32] = {};
    GetClassNameW(h, cls, 32);
    return EqualNoCase(cls, name);
}

}  // namespace

bool Click(HWND control) {
    return PressAndRelease(control, "Click", WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON);
}

bool RightClick(HWND control) {
    return PressAndRelease(control, "RightClick", WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON);
}

bool Type(HWND control, const std::u16string& text) {
    if (!Usable(control, "Type")) return false;
    KeyboardInto(control);
    // Characters are posted ready made, without key presses, so the keyboard layout plays no part.
    // One outside the 16-bit range goes as its two halves, in order.
    for (char16_t c : text) PostMessageW(control, WM_CHAR, c, 1);
    Pump();
    return true;
}

bool Replace(HWND control, const std::u16string& text) {
    if (!Usable(control, "Replace")) return false;
    if (!(SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)) {
        Fail("Replace: " + Name(control) + " holds no text to select");
        return false;
    }
    // Where the caret was, and what was selected, no longer matters.
    GiveKeyboard(control);
    // Ctrl+Home and then Ctrl+Shift+End select the text across lines, where plain Home and End
    // would stay within one.
    if (!Key(control, VK_HOME, kCtrl) || !Key(control, VK_END, kCtrl | kShift)) return false;
    // Typing replaces the selection by itself, but with nothing to type it has to be deleted.
    if (text.empty()) return Key(control, VK_DELETE);
    for (char16_t c : text) PostMessageW(control, WM_CHAR, c, 1);
    Pump();
    return true;
}

bool Paste(HWND control, const std::u16string& text) {
    if (!Usable(control, "Paste")) return false;
    // Overwrites what the clipboard held, and the text stays there afterwards.
    user::PutClipboardText(text);
    KeyboardInto(control);
    return Key(control, 'V', kCtrl);
}

bool Scroll(HWND target, int delta) {
    if (!Usable(target, "Scroll")) return false;
    if (IsClass(target, u"ScrollBar")) {
        RECT r;
        GetClientRect(target, &r);
        user::ScrollBarLayout b = user::LayOutScrollBar(target);
        // Aims at the middle of an arrow button. With a length of 100 and arrows of 16, a positive
        // delta clicks at 100 - 1 - 8 = 91 and a negative one at 8.
        int along = delta > 0 ? b.length - 1 - b.arrow / 2 : b.arrow / 2;
        POINT p = (GetWindowLongW(target, GWL_STYLE) & SBS_VERT) ? POINT{r.right / 2, along}
                                                                 : POINT{along, r.bottom / 2};
        for (int i = 0; i < std::abs(delta); ++i) {
            PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
            PostMessageW(target, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
            Pump();
        }
        return true;
    }
    POINT p = MouseToMiddle(target);
    // Unlike the other mouse messages used here, WM_MOUSEWHEEL carries screen coordinates.
    ClientToScreen(target, &p);
    // A notch a message; turned toward the user, the wheel scrolls down.
    WORD notch = static_cast<WORD>(delta > 0 ? -WHEEL_DELTA : WHEEL_DELTA);
    for (int i = 0; i < std::abs(delta); ++i) {
        PostMessageW(target, WM_MOUSEWHEEL, MAKEWPARAM(0, notch), MAKELPARAM(p.x, p.y));
        Pump();
    }
    return true;
}

bool Drag(HWND control, int dx, int dy) {
    if (!Usable(control, "Drag")) return false;
    POINT from = MouseToMiddle(control);
    LONG style = GetWindowLongW(control, GWL_STYLE);
    // Trackbars and scroll bars are gripped at the thumb, since a press in the middle of the
    // control could land beside it and page instead.
    if (IsClass(control, TRACKBAR_CLASSW)) {
        (style & TBS_VERT ? from.y : from.x) = user::TrackbarThumbMiddle(control);
    } else if (IsClass(control, u"ScrollBar")) {
        user::ScrollBarLayout b = user::LayOutScrollBar(control);
        (style & SBS_VERT ? from.y : from.x) = b.thumbAt + b.thumbLen / 2;
    }
    PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
    constexpr int kSteps = 4;
    POINT at = from;
    for (int i = 1; i <= kSteps; ++i) {
        // Multiplying before dividing makes the last step land exactly on the target: for dx = 10
        // the moves are 2, 5, 7 and 10.
        at = {from.x + dx * i / kSteps, from.y + dy * i / kSteps};
        PostMessageW(control, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    }
    PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    POINT screen = at;
    ClientToScreen(control, &screen);
    SetCursorPos(screen.x, screen.y);
    Pump();
    return true;
}

bool Key(HWND control, UINT vk, unsigned modifiers) {
    // A null control means whichever window has the keyboard, and the focus is then left alone.
    HWND target = control ? control : GetFocus();
    if (!Usable(target, "Key")) return false;
    if (control) GiveKeyboard(control);
    bool alt = (modifiers & kAlt) != 0;
    // Modifiers go down before the key and come up after it, in reverse order, as fingers would do
    // it.
    if (modifiers & kShift) PostKey(target, VK_SHIFT, true, alt);
    if (modifiers & kCtrl) PostKey(target, VK_CONTROL, true, alt);
    if (alt) PostKey(target, VK_MENU, true, true);
    PostKey(target, vk, true, alt);
    // The press is handled in full before the release is aimed, because it may move the focus or
    // close the window.
    Pump();
    // Keys go up on whatever has the keyboard now.
    HWND now = GetFocus() ? GetFocus() : target;
    // If the key closed its window and nothing took the focus, there is nobody to send the release
    // to.
    if (IsWindow(now)) {
        PostKey(now, vk, false, alt);
        if (alt) PostKey(now, VK_MENU, false, false);
        if (modifiers & kCtrl) PostKey(now, VK_CONTROL, false, false);
        if (modifiers & kShift) PostKey(now, VK_SHIFT, false, false);
        Pump();
    }
    return true;
}

bool Help(HWND control) {
    return Key(control, VK_F1);
}

namespace {
bool IsCombo(HWND h) {
    return IsClass(h, u"ComboBox");
}
}  // namespace

bool SelectIndex(HWND control, int index) {
    if (!Usable(control, "Select")) return false;
    bool combo = IsCombo(control);
    LRESULT count = SendMessageW(control, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    if (index < 0 || index >= count) {
        Fail("Select: " + Name(control) + " has no item " + std::to_string(index));
        return false;
    }
    LRESULT height = SendMessageW(control, combo ? CB_GETITEMHEIGHT : LB_GETITEMHEIGHT, 0, 0);
    // Keeps the division below away from zero, and also covers the negative value of a failed
    // query.
    if (height <= 0) height = 1;
    RECT r;
    GetClientRect(control, &r);
    if (combo) {
        // The rows can be clicked only while the list is open; a click on one already open would
        // close it.
        if (!SendMessageW(control, CB_GETDROPPEDSTATE, 0, 0)) {
            PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
            PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
            Pump();
        }
        // The open list hangs below the control, so its rows lie past the client area. With a
        // bottom edge of 24 and rows of 16, item 2 is clicked at 24 + 32 + 8 = 64.
        int y = r.bottom + static_cast<int>(index * height + height / 2);
        PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, y));
        PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(1, y));
    } else {
        // An item out of view is scrolled into it first, as a user would;
        // then its own row is clicked.
        int top = static_cast<int>(SendMessageW(control, LB_GETTOPINDEX, 0, 0));
        // Counts whole rows, and at least one: a height of 100 with rows of 16 shows 6, so from
        // top 0 item 6 has to be scrolled to.
        int shown = std::max(1, static_cast<int>(r.bottom / height));
        if (index < top || index >= top + shown) {
            SendMessageW(control, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
            // Asked again, because near the end of the list the box may stop at a smaller top
            // index than requested. With top 4 and rows of 16, item 9 is then clicked at 5 * 16 +
            // 8 = 88.
            top = static_cast<int>(SendMessageW(control, LB_GETTOPINDEX, 0, 0));
        }
        int y = static_cast<int>((index - top) * height + height / 2);
        PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, y));
        PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(1, y));
    }
    Pump();
    return true;
}

bool Select(HWND control, const std::u16string& text) {
    const bool combo = IsCombo(control);
    const UINT exact = combo ? CB_FINDSTRINGEXACT : LB_FINDSTRINGEXACT;
    const UINT begins = combo ? CB_FINDSTRING : LB_FINDSTRING;
    // The search begins after the given item, so -1 starts it at the first one.
    const auto find = [&](UINT message, LRESULT after) {
        return SendMessageW(control, message, static_cast<WPARAM>(after),
                            reinterpret_cast<LPARAM>(text.c_str()));
    };
    if (!IsWindow(control)) {
        Fail("Select: no item \"" + Utf8(text) + "\" in nothing");
        return false;
    }
    // The item whose whole text it is; else the one item it begins, as a
    // user picks "A4" from "A4   210.0 x 297.0 mm" (the search wraps round:
    // a second search from the first one found finds it again when it is
    // the only one).
    LRESULT i = find(exact, -1);
    const LRESULT first = i < 0 ? find(begins, -1) : i;
    // With "A4 plain" and "A4 glossy", "A4" finds item 0 and then item 1, so it is ambiguous. With
    // only one of them the second search comes back to item 0, which is then taken.
    const bool several = i < 0 && first >= 0 && find(begins, first) != first;
    if (i < 0 && !several) i = first;
    if (i >= 0) return SelectIndex(control, static_cast<int>(i));
    // Text meant for an edit is as secret as the edit's own.
    if (IsEdit(control)) {
        Fail("Select: no item <" + std::to_string(text.size()) + " characters> in " +
             Name(control));
        return false;
    }
    // The items it could have named, so that the next try names one.
    std::string items;
    for (const std::u16string& item : Items(control))
        items += (items.empty() ? "\"" : ", \"") + Utf8(item) + "\"";
    if (several)
        Fail("Select: \"" + Utf8(text) + "\" begins more than one item of " + Name(control) +
             " (its items: " + items + "); give more of the item's text");
    else
        Fail("Select: no item \"" + Utf8(text) + "\" in " + Name(control) +
             (items.empty() ? std::string(", which has none") : " (its items: " + items + ")"));
    return false;
}

bool SelectData(HWND control, ULONG_PTR data) {
    bool combo = IsCombo(control);
    LRESULT n = SendMessageW(control, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    // When several items carry the same data, the first is selected.
    for (LRESULT i = 0; i < n; ++i)
        if (static_cast<ULONG_PTR>(SendMessageW(control, combo ? CB_GETITEMDATA : LB_GETITEMDATA,
                                                static_cast<WPARAM>(i), 0)) == data)
            return SelectIndex(control, static_cast<int>(i));
    Fail("Select: no item with data " + std::to_string(data));
    return false;
}

int Selection(HWND control) {
    // The answer is -1 when nothing is selected.
    return static_cast<int>(
        SendMessageW(control, IsCombo(control) ? CB_GETCURSEL : LB_GETCURSEL, 0, 0));
}

std::vector<std::u16string> Items(HWND control) {
    bool combo = IsCombo(control);
    std::vector<std::u16string> out;
    LRESULT n = SendMessageW(control, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        LRESULT len = SendMessageW(control, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN,
                                   static_cast<WPARAM>(i), 0);
        // One more than the length, for the null that the list writes after the text.
        std::u16string t(static_cast<size_t>(std::max<LRESULT>(len, 0)) + 1, u'\0');
        LRESULT got = SendMessageW(control, combo ? CB_GETLBTEXT : LB_GETTEXT,
                                   static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
        t.resize(static_cast<size_t>(std::clamp<LRESULT>(got, 0, len)));
        out.push_back(t);
    }
    return out;
}

bool Hover(HWND control) {
    if (!Usable(control, "Hover")) return false;
    POINT p = MouseToMiddle(control);
    // For a tool added with TTF_SUBCLASS this move is what brings up its tip, so ShownTooltip can
    // be read as soon as Pump is done.
    PostMessageW(control, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
    Pump();
    return true;
}

std::u16string ShownTooltip() {
    HWND tip = nullptr;
    // Passing the previous window back in continues the search behind it. Tooltips that exist but
    // are hidden are passed over.
    while ((tip = FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr)))
        if (IsWindowVisible(tip)) return user::GetText(tip);
    return u"";
}

bool Spin(HWND updown, int steps) {
    if (!Usable(updown, "Spin")) return false;
    RECT r;
    GetClientRect(updown, &r);
    bool horz = (GetWindowLongW(updown, GWL_STYLE) & UDS_HORZ) != 0;
    // The up arrow: the upper half, or the right half when horizontal.
    POINT up = horz ? POINT{r.right * 3 / 4, r.bottom / 2} : POINT{r.right / 2, r.bottom / 4};
    // Quarter points fall in the middle of each half. A vertical control 20 high is clicked at y =
    // 5 for up and 15 for down; a horizontal one 40 wide at x = 30 and 10.
    POINT down = horz ? POINT{r.right / 4, r.bottom / 2} : POINT{r.right / 2, r.bottom * 3 / 4};
    POINT p = steps >= 0 ? up : down;
    for (int i = 0; i < (steps < 0 ? -steps : steps); ++i) {
        PostMessageW(updown, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        PostMessageW(updown, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
        Pump();
    }
    return true;
}

bool Slide(HWND trackbar, int pos) {
    if (!Usable(trackbar, "Slide")) return false;
    LRESULT min = SendMessageW(trackbar, TBM_GETRANGEMIN, 0, 0);
    LRESULT max = SendMessageW(trackbar, TBM_GETRANGEMAX, 0, 0);
    // At least 1, because it divides below.
    LRESULT line = std::max<LRESULT>(1, SendMessageW(trackbar, TBM_GETLINESIZE, 0, 0));
    // The thumb gets there by whole line steps from the minimum. From 0 with a line of 5, position
    // 15 is Home and three presses of Right, while 12 cannot be reached and is refused.
    if (pos < min || pos > max || (pos - min) % line) {
        Fail("Slide: " + Name(trackbar) + " cannot be moved to " + std::to_string(pos));
        return false;
    }
    GiveKeyboard(trackbar);
    PostKey(trackbar, VK_HOME, true, false);
    PostKey(trackbar, VK_HOME, false, false);
    for (LRESULT i = 0; i < (pos - min) / line; ++i) {
        PostKey(trackbar, VK_RIGHT, true, false);
        PostKey(trackbar, VK_RIGHT, false, false);
    }
    Pump();
    return true;
}

// --- Reading back -------------------------------------------------------------------

std::u16string Text(HWND control) {
    int n = GetWindowTextLengthW(control);
    std::u16string s(static_cast<size_t>(n) + 1, u'\0');
    s.resize(static_cast<size_t>(GetWindowTextW(control, s.data(), n + 1)));
    return s;
}

UINT Check(HWND control) {
    return static_cast<UINT>(SendMessageW(control, BM_GETCHECK, 0, 0));
}

bool HasFocus(HWND control) {
    return control && GetFocus() == control;
}

std::string Dump(HWND root) {
    std::ostringstream os;
    std::function<void(HWND, int)> line = [&](HWND h, int depth) {
        WCHAR cls[64] = {};
        GetClassNameW(h, cls, 64);
        RECT r;
        GetWindowRect(h, &r);
        // Only child windows have a parent here, so positions are relative to the parent for
        // children and to the screen for top-level windows.
        HWND parent = (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : nullptr;
        MapWindowPoints(nullptr, parent, reinterpret_cast<LPPOINT>(&r), 2);
        std::string text = Utf8(user::ShownText(h));
        std::string quoted;
        // Quotes, backslashes and line breaks are escaped, which keeps a window on one line and
        // its text between its own quotes.
        for (char c : text) {
            if (c == '"' || c == '\\') quoted += '\\';
            if (c == '\n') {
                quoted += "\\n";
                continue;
            }
            if (c == '\r') {
                quoted += "\\r";
                continue;
            }
            quoted += c;
        }
        LONG style = GetWindowLongW(h, GWL_STYLE);
        os << std::string(static_cast<size_t>(depth) * 2, ' ') << Utf8(cls);
        if (parent) os << " #" << GetDlgCtrlID(h);
        // A button might come out as #1 "OK" 10,20 50x14 default focus, after its class and an
        // indent of two spaces a level.
        os << " \"" << quoted << "\" " << r.left << "," << r.top << " " << (r.right - r.left) << "x"
           << (r.bottom - r.top);
        if (!(style & WS_VISIBLE)) os << " hidden";
        if (style & WS_DISABLED) os << " disabled";
        LRESULT code = SendMessageW(h, WM_GETDLGCODE, 0, 0);
        if (code & DLGC_BUTTON) {
            UINT check = Check(h);
            if (check == BST_CHECKED) os << " checked";
            if (check == BST_INDETERMINATE) os << " indeterminate";
        }
        if (code & DLGC_DEFPUSHBUTTON) os << " default";
        if (GetFocus() == h) os << " focus";
        os << "\n";
        for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) line(c, depth + 1);
    };
    if (IsWindow(root)) line(root, 0);
    return os.str();
}

// --- The script -----------------------------------------------------------------------

Script::Script() : impl_(new Impl) {
    std::lock_guard lock(g_mu);
    // The first script installs the watcher and the last one to go removes it, so without a script
    // modal windows run unwatched.
    if (g_scripts.empty()) user::SetModalWatcher({Started, Ended});
    g_scripts.push_back(impl_);
}

Script::~Script() {
    {
        std::lock_guard lock(g_mu);
        // Removed by value, since scripts need not end in the reverse order of their beginning.
        std::erase(g_scripts, impl_);
        if (g_scripts.empty()) user::SetModalWatcher({});
    }
    // Off the list first, so that Ended and FinishCommon cannot come upon it any more.
    delete impl_;
}

Script& Script::OnDialog(int templateId, Responder responder) {
    impl_->rules.push_back({Rule::kTemplate, templateId, u"", std::move(responder), 0});
    return *this;
}

Script& Script::OnCaption(const std::u16string& caption, Responder responder) {
    impl_->rules.push_back({Rule::kCaption, 0, caption, std::move(responder), 0});
    return *this;
}

Script& Script::OnMessageBox(const std::u16string& match, int answer) {
    // The null responder is what tells Started to press the button with the ID in answer.
    impl_->rules.push_back({Rule::kMessageBox, 0, match, nullptr, answer});
    return *this;
}

const std::vector<Modal>& Script::History() const {
    return impl_->history;
}

}  // namespace winplat::test::ui

// --- Looking at it ----------------------------------------------------------------------

namespace winplat::test::ui {

Image Render(HWND hwnd) {
    Image img;
    if (!user::RenderWindow(hwnd, &img.width, &img.height, &img.pixels)) return Image{};
    return img;
}

bool SavePng(const Image& image, const std::string& path) {
    // The pixel count has to agree with the size, because the loops below read width times height
    // pixels.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height)
        return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back here with a nonzero value, so a failed write takes
    // the same way out as a failed setup.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(image.width) * 3);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            uint32_t c = image.At(x, y);
            // A pixel holds red, green and blue from the high byte down: 0xFF8000 is written as
            // 255, 128, 0.
            row[3 * x] = static_cast<png_byte>(c >> 16);
            row[3 * x + 1] = static_cast<png_byte>(c >> 8);
            row[3 * x + 2] = static_cast<png_byte>(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may reach the disk only on closing, so a full disk can show up here and must
    // count as failure.
    return std::fclose(f) == 0;
}

bool LoadPng(const std::string& path, Image& image) {
    image = Image{};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Kept outside the jump's reach: the row buffer is freed on either path.
    std::vector<png_byte>* row = new std::vector<png_byte>();
    bool ok = false;
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_read_info(png, info);
        png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        int type = png_get_color_type(png, info);
        int depth = png_get_bit_depth(png, info);
        // Only plain RGB and RGBA are read; palette and grey pictures get 0 and are refused.
        int channels = type == PNG_COLOR_TYPE_RGB ? 3 : type == PNG_COLOR_TYPE_RGBA ? 4 : 0;
        // The limit is checked before anything is allocated. At 16384 by 16384 the pixels alone
        // take 1 GiB at 4 bytes each.
        if (channels && depth == 8 && w > 0 && h > 0 && w <= 16384 && h <= 16384) {
            image.width = static_cast<int>(w);
            image.height = static_cast<int>(h);
            image.pixels.assign(static_cast<size_t>(w) * h, 0);
            row->resize(static_cast<size_t>(w) * channels);
            for (png_uint_32 y = 0; y < h; ++y) {
                png_read_row(png, row->data(), nullptr);
                for (png_uint_32 x = 0; x < w; ++x) {
                    // Steps by 3 or 4 bytes; the alpha byte of an RGBA picture is stepped over and
                    // not kept.
                    const png_byte* p = row->data() + static_cast<size_t>(x) * channels;
                    image.pixels[static_cast<size_t>(y) * w + x] =
                        static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
                }
            }
            // Reached only after the last row has been read; an error before that jumps past it.
            ok = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    delete row;
    std::fclose(f);
    // A picture that broke off half way has its size and some rows filled in, and the caller must
    // not get those.
    if (!ok) image = Image{};
    return ok;
}

namespace {

// Pixels of `a` with no pixel of `b` near in colour within one pixel.
int Unmatched(const Image& a, const Image& b) {
    auto near = [](uint32_t p, uint32_t q) {
        for (int s = 0; s < 24; s += 8) {
            int d = static_cast<int>((p >> s) & 0xFF) - static_cast<int>((q >> s) & 0xFF);
            // Each channel may differ by up to 24: 0x10 against 0x28 passes, against 0x29 it does
            // not.
            if (d > 24 || d < -24) return false;
        }
        return true;
    };
    int bad = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            bool found = false;
            // Looks at the pixel and its eight neighbours, so a line drawn one pixel over still
            // matches. Neighbours beyond the other picture's edge are skipped.
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    int bx = x + dx, by = y + dy;
                    if (bx < 0 || by < 0 || bx >= b.width || by >= b.height) continue;
                    found = near(a.At(x, y), b.At(bx, by));
                }
            bad += !found;
        }
    return bad;
}

}  // namespace

std::string CompareWithGolden(const Image& image, const std::string& goldenPath,
                              const std::string& actualPath) {
    if (image.width <= 0 || image.height <= 0) return "the picture is empty";
    // Being set is enough, whatever the value. The fresh golden is then read back and compared
    // like an old one.
    if (std::getenv("DRV_UPDATE_GOLDEN") && !SavePng(image, goldenPath))
        return "cannot write " + goldenPath;
    Image want;
    if (!LoadPng(goldenPath, want)) return "cannot read " + goldenPath;
    std::string why;
    if (image.width != want.width || image.height != want.height) {
        why = std::to_string(image.width) + "x" + std::to_string(image.height) +
              " against the golden's " + std::to_string(want.width) + "x" +
              std::to_string(want.height);
    } else {
        // Both directions are needed. A lone dot missing from the image leaves its other pixels
        // matched, and shows up only when the golden's pixels are looked for.
        const int a = Unmatched(image, want), b = Unmatched(want, image);
        if (a || b) why = std::to_string(a) + " and " + std::to_string(b) + " pixels unmatched";
    }
    if (!why.empty()) {
        // An empty string means the pictures agree; the actual one is written only when they do
        // not.
        SavePng(image, actualPath);
        why += "; this run's picture: " + actualPath;
    }
    return why;
}

}  // namespace winplat::test::ui

namespace winplat::test::ui {

std::vector<int> DialogTemplateIds(HMODULE module) {
    res::Blob blob;
    std::vector<int> out;
    // A module without resources gives an empty list, not a failure.
    if (!res::ModuleBlob(module, blob)) return out;
    for (uint32_t id : blob.ids(5)) out.push_back(static_cast<int>(id));
    return out;
}

}  // namespace winplat::test::ui

// --- Common dialogs and pop-up menus -----------------------------------------------------

namespace winplat::test::ui {

Script& Script::OnOpenFile(FileResponder responder) {
    // Ask takes the newest responder of a kind, so a later one replaces those before it. The same
    // holds for saving, fonts, colours and menus.
    impl_->common.open.push_back(std::move(responder));
    return *this;
}

Script& Script::OnSaveFile(FileResponder responder) {
    impl_->common.save.push_back(std::move(responder));
    return *this;
}

Script& Script::OnChooseFont(FontResponder responder) {
    impl_->common.font.push_back(std::move(responder));
    return *this;
}

Script& Script::OnChooseColor(ColorResponder responder) {
    impl_->common.color.push_back(std::move(responder));
    return *this;
}

Script& Script::OnPopupMenu(MenuResponder responder) {
    impl_->common.menu.push_back(std::move(responder));
    return *this;
}

Script& Script::OnPopupMenu(const std::u16string& itemText) {
    std::u16string want = Fold(WithoutMnemonic(itemText));
    // The wanted text is captured by value because the responder outlives this call.
    return OnPopupMenu([want](const MenuRequest& r) -> UINT {
        for (const MenuItem& item : r.items)
            if (!(item.flags & MF_SEPARATOR) && Fold(WithoutMnemonic(item.text)) == want)
                return item.id;
        // Naming an item the menu lacks counts as a failure of the test, and the menu then gets
        // command 0.
        user::ScriptMistake("pop-up menu has no item \"" + ToUtf8(want) + "\"");
        return 0;
    });
}

Script& Script::OnPopupMenuCommand(UINT command) {
    return OnPopupMenu([command](const MenuRequest& r) -> UINT {
        // The command has to be among the items offered, so a script cannot choose something the
        // menu does not hold.
        for (const MenuItem& item : r.items)
            if (!(item.flags & MF_SEPARATOR) && item.id == command) return command;
        user::ScriptMistake("pop-up menu has no command " + std::to_string(command));
        return 0;
    });
}

}  // namespace winplat::test::ui

namespace winplat::user {

using namespace winplat::test::ui;

namespace {

// Records the request in the innermost script and finds its newest
// responder of the kind; the responder runs without the lock.
template <typename Responder>
Asked Ask(const char* kind, const std::u16string& caption, UINT flags,
          std::vector<Responder> CommonRules::*list, Responder& responder, CommonTicket& ticket) {
    {
        std::lock_guard lock(g_mu);
        // Nothing is recorded and the ticket stays as it was; the caller learns that no script is
        // there.
        if (g_scripts.empty()) return Asked::kNoScript;
        Script::Impl* script = g_scripts.back();
        Modal m;
        m.common = kind;
        m.caption = caption;
        m.flags = flags;
        // No window of its own: the owner is in the request, and a dialog
        // that owns the request keeps its record for its own result.
        script->history.push_back(m);
        ticket.script = script;
        // An index, not a pointer, because a later modal window may make the history grow and move
        // its records.
        ticket.index = script->history.size() - 1;
        const auto& responders = script->common.*list;
        // Copied under the lock; the caller runs the copy, which may itself add responders.
        if (!responders.empty()) responder = responders.back();
    }
    if (!responder) {
        // The record made above stays in the history even when nobody answers.
        Fail(std::string("unscripted ") + kind + " \"" + ToUtf8(caption) + "\"");
        return Asked::kUnscripted;
    }
    return Asked::kAnswered;
}

}  // namespace

Asked AskFile(const FileRequest& request, std::optional<FileChoice>& choice, CommonTicket& ticket) {
    FileResponder responder;
    Asked a = Ask(request.save ? "save file" : "open file", request.title, request.flags,
                  request.save ? &CommonRules::save : &CommonRules::open, responder, ticket);
    // Unless a responder was found, choice keeps what the caller passed in.
    if (a == Asked::kAnswered) choice = responder(request);
    return a;
}

Asked AskFont(const FontRequest& request, std::optional<FontChoice>& choice, CommonTicket& ticket) {
    FontResponder responder;
    Asked a = Ask("font", u"Font", request.flags, &CommonRules::font, responder, ticket);
    if (a == Asked::kAnswered) choice = responder(request);
    return a;
}

Asked AskColor(const ColorRequest& request, std::optional<COLORREF>& choice, CommonTicket& ticket) {
    ColorResponder responder;
    Asked a = Ask("colour", u"Color", request.flags, &CommonRules::color, responder, ticket);
    if (a == Asked::kAnswered) choice = responder(request);
    return a;
}

Asked AskMenu(const MenuRequest& request, UINT& command, CommonTicket& ticket) {
    MenuResponder responder;
    Asked a = Ask("popup menu", u"", request.flags, &CommonRules::menu, responder, ticket);
    // Without an answer the command is 0, whatever it held before.
    command = a == Asked::kAnswered ? responder(request) : 0;
    return a;
}

void FinishCommon(const CommonTicket& ticket, const std::u16string& text, INT_PTR result) {
    std::lock_guard lock(g_mu);
    for (Script::Impl* script : g_scripts) {
        // The script may have ended while the dialog was open, so the ticket's pointer is only
        // compared with the living ones and not followed.
        if (script != ticket.script || ticket.index >= script->history.size()) continue;
        script->history[ticket.index].text = text;
        script->history[ticket.index].result = result;
    }
}

void ScriptMistake(const std::string& what) {
    Fail(what);
}

}  // namespace winplat::user
