// Message boxes as real modal dialogs: a template built from the MB_ flags
// (icon, buttons, default button), run by the modal loop with its owner
// disabled. Escape and the close box answer Cancel where there is a Cancel
// button, OK in a box with OK alone, and nothing otherwise. Nothing waits:
// a box nobody answers ends with 0 and ERROR_TIMEOUT.
#include <algorithm>
#include <string>
#include <vector>

#include "internal.h"
#include "internal/text.h"

namespace winplat::user {
namespace {

constexpr int kIconId = 20;
constexpr int kTextId = 0xFFFF;

struct Button {
    int id;
    const char16_t* text;
};

// The buttons of each MB_ type, left to right.
std::vector<Button> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OK:
            return {{IDOK, u"OK"}};
        case MB_OKCANCEL:
            return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
        case MB_ABORTRETRYIGNORE:
            return {{IDABORT, u"&Abort"}, {IDRETRY, u"&Retry"}, {IDIGNORE, u"&Ignore"}};
        case MB_YESNOCANCEL:
            return {{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}};
        case MB_YESNO:
            return {{IDYES, u"&Yes"}, {IDNO, u"&No"}};
        case MB_RETRYCANCEL:
            return {{IDRETRY, u"&Retry"}, {IDCANCEL, u"Cancel"}};
        case MB_CANCELTRYCONTINUE:
            return {{IDCANCEL, u"Cancel"}, {IDTRYAGAIN, u"&Try Again"}, {IDCONTINUE, u"&Continue"}};
    }
    return {};
}

struct Box {
    UINT type;
    HWND owner;
    bool hasCancel;
};

// Builds a DLGTEMPLATE in memory, laid out in dialog units.
struct Template {
    std::vector<uint8_t> bytes;
    void u16(uint16_t v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    void u32(uint32_t v) { u16(uint16_t(v)), u16(uint16_t(v >> 16)); }
    void sz(std::u16string_view s) {
        for (char16_t c : s) u16(c);
        u16(0);
    }
    void align() {
        while (bytes.size() % 4) bytes.push_back(0);
    }
    // A title of text, or (ordinal != 0) a resource ordinal.
    void item(uint32_t style, int x, int y, int cx, int cy, int id, uint16_t atom,
              std::u16string_view text, uint16_t ordinal = 0) {
        align();
        u32(style | WS_CHILD | WS_VISIBLE), u32(0);
        u16(uint16_t(x)), u16(uint16_t(y)), u16(uint16_t(cx)), u16(uint16_t(cy)), u16(uint16_t(id));
        u16(0xFFFF), u16(atom);
        if (ordinal) {
            u16(0xFFFF), u16(ordinal);
        } else {
            sz(text);
        }
        u16(0);
    }
};

INT_PTR CALLBACK BoxProc(HWND dlg, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dlg, DWLP_USER, l);
            return TRUE;
        case WM_COMMAND: {
            if (HIWORD(w) != BN_CLICKED) return FALSE;
            auto* box = reinterpret_cast<Box*>(GetWindowLongPtrW(dlg, DWLP_USER));
            int id = LOWORD(w);
            if (id == IDHELP) {
                // Help goes to the owner, as F1 would.
                HELPINFO hi{};
                hi.cbSize = sizeof hi;
                hi.iContextType = HELPINFO_WINDOW;
                hi.hItemHandle = dlg;
                GetCursorPos(&hi.MousePos);
                if (box && box->owner)
                    SendMessageW(box->owner, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
                return TRUE;
            }
            if (id == IDCANCEL && box && !box->hasCancel) {
                // Escape or the close box: OK alone answers OK; otherwise a
                // box without Cancel must be answered with a button.
                if ((box->type & MB_TYPEMASK) == MB_OK) EndDialog(dlg, IDOK);
                return TRUE;
            }
            EndDialog(dlg, id);
            return TRUE;
        }
    }
    return FALSE;
}

}  // namespace
}  // namespace winplat::user

using namespace winplat;
using namespace winplat::user;

WINPLAT_API int MessageBoxExW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, WORD) {
    std::vector<Button> buttons = ButtonsOf(type);
    if (buttons.empty() || (type & MB_ICONMASK) > MB_ICONASTERISK ||
        (type & MB_DEFMASK) > MB_DEFBUTTON4 || (owner && !IsWindow(owner))) {
        SetLastError(owner && !IsWindow(owner) ? ERROR_INVALID_WINDOW_HANDLE
                                               : ERROR_INVALID_MSGBOX_STYLE);
        return 0;
    }
    if (type & MB_HELP) buttons.push_back({IDHELP, u"Help"});
    // System-modal boxes and service notifications stand alone, without an
    // owner.
    if (type & (MB_SYSTEMMODAL | MB_SERVICE_NOTIFICATION)) owner = nullptr;
    std::u16string message = text ? WStr(text) : u"";
    std::u16string title = caption ? WStr(caption) : u"Error";

    // Layout in dialog units: the text's longest line sets the width.
    size_t longest = 0, lines = 1, run = 0;
    for (char16_t c : message) {
        if (c == u'\n') {
            ++lines;
            run = 0;
        } else {
            longest = std::max(longest, ++run);
        }
    }
    bool icon = (type & MB_ICONMASK) != 0;
    int textX = icon ? 40 : 10;
    int textW = static_cast<int>(std::clamp<size_t>(longest * 4 + 8, 60, 400));
    int textH = static_cast<int>(std::min<size_t>(lines, 40) * 8 + 2);
    int buttonsW = static_cast<int>(buttons.size()) * 54 - 4;
    int width = std::max(textX + textW + 10, buttonsW + 20);
    int top = std::max(textH, icon ? 21 : 0) + 14;
    int height = top + 14 + 8;

    Template t;
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER |
                  WS_VISIBLE | ((type & MB_SYSTEMMODAL) ? DS_SYSMODAL : 0);
    t.u32(style), t.u32((type & MB_TOPMOST) ? WS_EX_TOPMOST : 0);
    size_t countAt = t.bytes.size();
    t.u16(0), t.u16(0), t.u16(0), t.u16(uint16_t(width)), t.u16(uint16_t(height));
    t.u16(0), t.u16(0);
    t.sz(title);
    t.u16(8);
    t.sz(u"MS Shell Dlg");
    uint16_t count = 0;
    if (icon) {
        // The stock icon's ordinal (IDI_HAND and the three after it).
        t.item(SS_ICON, 10, 10, 21, 20, kIconId, 0x82, u"",
               static_cast<uint16_t>(32512 + ((type & MB_ICONMASK) >> 4)));
        ++count;
    }
    t.item(SS_LEFT | SS_NOPREFIX, textX, 10, textW, textH, kTextId, 0x82, message);
    ++count;
    size_t def = (type & MB_DEFMASK) >> 8;
    if (def >= buttons.size()) def = 0;
    int x = (width - buttonsW) / 2;
    for (size_t i = 0; i < buttons.size(); ++i, ++count, x += 54) {
        uint32_t bs =
            (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP | (i == 0 ? WS_GROUP : 0);
        t.item(bs, x, top, 50, 14, buttons[i].id, 0x80, buttons[i].text);
    }
    t.bytes[countAt] = uint8_t(count);

    Box box{type, owner, false};
    for (auto& b : buttons) box.hasCancel |= b.id == IDCANCEL;
    // A task-modal box without an owner holds back every window of the thread.
    std::vector<HWND> held;
    if ((type & MB_TASKMODAL) && !owner) {
        for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
            if (OwnedByThisThread(w) && IsWindowEnabled(w)) held.push_back(w);
        for (HWND w : held) EnableWindow(w, FALSE);
    }
    HWND dlg = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATE>(t.bytes.data()),
                                          owner, BoxProc, reinterpret_cast<LPARAM>(&box));
    int result = 0;
    if (dlg) {
        HWND focus = GetDlgItem(dlg, buttons[def].id);
        SendMessageW(dlg, DM_SETDEFID, static_cast<WPARAM>(buttons[def].id), 0);
        SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
        if (!box.hasCancel && (type & MB_TYPEMASK) != MB_OK)
            SetWindowLongW(dlg, GWL_STYLE, GetWindowLongW(dlg, GWL_STYLE) & ~WS_SYSMENU);
        ModalStart start;
        start.messageBox = true;
        start.flags = type;
        start.text = message;
        INT_PTR r = RunModal(dlg, owner, start);
        result = r < 0 ? 0 : static_cast<int>(r);
    }
    DWORD err = GetLastError();
    for (HWND w : held)
        if (IsWindow(w)) EnableWindow(w, TRUE);
    SetLastError(err);
    return result;
}

WINPLAT_API int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    return MessageBoxExW(owner, text, caption, type, 0);
}

WINPLAT_API int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    std::u16string t = text ? AnsiToWide(text) : u"";
    std::u16string c = caption ? AnsiToWide(caption) : u"";
    return MessageBoxExW(owner, text ? t.c_str() : nullptr, caption ? c.c_str() : nullptr, type, 0);
}

WINPLAT_API BOOL MessageBeep(UINT) {
    return TRUE;
}
