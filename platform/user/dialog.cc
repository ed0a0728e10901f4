// Dialogs built from templates, their font and units, the default dialog
// procedure and the modal loop. A modal loop never waits: when its queue is
// empty it tells the owner (WM_ENTERIDLE), and when that brings nothing the
// dialog would wait for a person, so it ends with -1 and ERROR_TIMEOUT.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "internal.h"
#include "internal/dialog_origin.h"
#include "internal/text.h"
#include "resources/readers.h"

namespace winplat::user {
namespace {

struct DialogState {
    HFONT font = nullptr;
    int cxChar = 0, cyChar = 0;
    bool ended = false;
    INT_PTR result = 0;
    WORD defId = IDOK;
    HWND savedFocus = nullptr;  // the control that had the keyboard when the dialog lost it
    HWND heldOwner = nullptr;   // a modal dialog's owner, disabled while it runs
};

std::mutex g_mu;
std::map<HWND, DialogState> g_dialogs;

bool Dialog(HWND h, DialogState& out) {
    std::lock_guard lock(g_mu);
    auto it = g_dialogs.find(h);
    if (it == g_dialogs.end()) return false;
    out = it->second;
    return true;
}

template <class F>
void Update(HWND h, F f) {
    std::lock_guard lock(g_mu);
    auto it = g_dialogs.find(h);
    if (it != g_dialogs.end()) f(it->second);
}

void EnsureDialogClass() {
    static bool done = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
        wc.lpfnWndProc = DefDlgProcW;
        wc.cbWndExtra = DLGWINDOWEXTRA;
        wc.lpszClassName = u"#32770";
        return RegisterClassExW(&wc) != 0;
    }();
    (void)done;
}

// The faces dialog templates name for the shell's dialog font, drawn with
// the metric-compatible face that is installed.
std::u16string DialogFace(const std::u16string& face) {
    static const char16_t* kShell[] = {u"MS Shell Dlg",         u"MS Shell Dlg 2", u"MS Sans Serif",
                                       u"Microsoft Sans Serif", u"Tahoma",         u"System"};
    for (const char16_t* f : kShell)
        if (EqualNoCase(face, f)) return u"Liberation Sans";
    return face;
}

// The font of a template and its base units: the average width of the
// letters (rounded as dialogs round it) and the font's height.
void MakeFont(const res::DialogTemplateView& t, DialogState& st) {
    if (!(t.style & DS_SETFONT)) {
        LONG units = GetDialogBaseUnits();
        st.cxChar = LOWORD(units);
        st.cyChar = HIWORD(units);
        return;
    }
    LOGFONTW lf{};
    lf.lfHeight = -((t.pointSize * 96 + 36) / 72);
    lf.lfWeight = t.extended && t.weight ? t.weight : FW_NORMAL;
    lf.lfItalic = t.extended ? t.italic : 0;
    lf.lfCharSet = t.extended ? t.charset : DEFAULT_CHARSET;
    std::u16string face = DialogFace(t.face).substr(0, LF_FACESIZE - 1);
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    st.font = CreateFontIndirectW(&lf);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, st.font);
    TEXTMETRICW tm{};
    SIZE size{};
    static const char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    if (GetTextMetricsW(dc, &tm) && GetTextExtentPoint32W(dc, kLetters, 52, &size)) {
        st.cxChar = static_cast<int>((size.cx / 26 + 1) / 2);
        st.cyChar = static_cast<int>(tm.tmHeight);
    } else {
        LONG units = GetDialogBaseUnits();
        st.cxChar = LOWORD(units);
        st.cyChar = HIWORD(units);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
}

RECT Map(const DialogState& st, int x, int y, int cx, int cy) {
    auto mx = [&](int v) { return static_cast<LONG>((static_cast<int64_t>(v) * st.cxChar) / 4); };
    auto my = [&](int v) { return static_cast<LONG>((static_cast<int64_t>(v) * st.cyChar) / 8); };
    return {mx(x), my(y), mx(x + cx), my(y + cy)};
}

LRESULT Code(HWND h, const MSG* msg = nullptr) {
    return h ? SendMessageW(h, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg))
             : 0;
}

bool Usable(HWND h) {
    LONG style = GetWindowLongW(h, GWL_STYLE);
    return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// A child dialog with WS_EX_CONTROLPARENT (a property page, any DS_CONTROL
// dialog) is no control of its own: the keyboard moves through its controls
// as through its parent's, in their place among them. A hidden or disabled
// one hides its controls too.
void Collect(HWND parent, std::vector<HWND>& out) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if ((GetWindowLongW(c, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) &&
            (GetWindowLongW(c, GWL_STYLE) & WS_CHILD)) {
            if (Usable(c)) Collect(c, out);
        } else {
            out.push_back(c);
        }
    }
}

std::vector<HWND> Controls(HWND dlg) {
    std::vector<HWND> out;
    Collect(dlg, out);
    return out;
}

// The push buttons show which one Enter presses: the focused push button,
// else the dialog's default.
void ShowDefault(HWND dlg, HWND focus) {
    LRESULT code = Code(focus);
    HWND def = nullptr;
    if (focus && IsChild(dlg, focus) && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
        def = focus;
    } else {
        LRESULT id = SendMessageW(dlg, DM_GETDEFID, 0, 0);
        if (HIWORD(id) == DC_HASDEFID) def = GetDlgItem(dlg, LOWORD(id));
    }
    for (HWND c : Controls(dlg)) {
        LRESULT cc = Code(c);
        if ((cc & DLGC_DEFPUSHBUTTON) && c != def)
            SendMessageW(c, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        else if ((cc & DLGC_UNDEFPUSHBUTTON) && c == def)
            SendMessageW(c, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    }
}

// Moves the keyboard to a control as the dialog manager does: an edit
// control's text is selected whole.
void DlgSetFocus(HWND dlg, HWND ctl) {
    if (!ctl) return;
    if (Code(ctl) & DLGC_HASSETSEL) SendMessageW(ctl, EM_SETSEL, 0, -1);
    SetFocus(ctl);
    if (GetFocus() == ctl) Update(dlg, [&](DialogState& s) { s.savedFocus = ctl; });
    ShowDefault(dlg, GetFocus());
}

// The control a mnemonic names: a button or label whose text has "&c".
HWND FindMnemonic(HWND dlg, HWND from, char16_t ch) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    std::vector<HWND> all = Controls(dlg);
    size_t start = 0;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == from) start = i + 1;
    for (size_t n = 0; n < all.size(); ++n) {
        HWND c = all[(start + n) % all.size()];
        if (!Usable(c)) continue;
        LRESULT code = Code(c);
        if (!(code & (DLGC_BUTTON | DLGC_STATIC))) continue;
        if ((code & DLGC_STATIC) && (GetWindowLongW(c, GWL_STYLE) & SS_NOPREFIX) &&
            !(code & DLGC_BUTTON))
            continue;
        std::u16string t = GetText(c);
        for (size_t i = 0; i + 1 < t.size(); ++i) {
            if (t[i] != u'&') continue;
            if (t[i + 1] == u'&') {
                ++i;
                continue;
            }
            if (lower(t[i + 1]) == lower(ch)) return c;
            break;
        }
    }
    return nullptr;
}

bool PressMnemonic(HWND dlg, HWND from, char16_t ch) {
    HWND c = FindMnemonic(dlg, from, ch);
    if (!c) return false;
    LRESULT code = Code(c);
    if (code & DLGC_STATIC) {
        // A label (or group box) hands over to the control after it.
        std::vector<HWND> all = Controls(dlg);
        auto it = std::find(all.begin(), all.end(), c);
        for (++it; it != all.end(); ++it)
            if (Usable(*it) && !(Code(*it) & DLGC_STATIC)) break;
        if (it == all.end()) return true;
        c = *it;
        code = Code(c);
    }
    if (code & DLGC_BUTTON) {
        if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) DlgSetFocus(dlg, c);
        SendMessageW(c, BM_CLICK, 0, 0);
    } else {
        DlgSetFocus(dlg, c);
    }
    return true;
}

// Enter: the focused push button, else the default one. A disabled button
// cannot be pressed.
// A focused push button inside a page tells the page, its parent.
void PressDefault(HWND dlg, HWND focus) {
    int id = IDOK;
    HWND b = nullptr, to = dlg;
    if (focus && (Code(focus) & DLGC_DEFPUSHBUTTON) && IsChild(dlg, focus)) {
        id = GetDlgCtrlID(focus);
        b = focus;
        to = GetParent(focus);
    } else {
        LRESULT def = SendMessageW(dlg, DM_GETDEFID, 0, 0);
        if (HIWORD(def) == DC_HASDEFID) id = LOWORD(def);
        b = GetDlgItem(dlg, id);
    }
    if (b && !IsWindowEnabled(b)) return;
    SendMessageW(to, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(b));
}

void PressCancel(HWND dlg) {
    HWND b = GetDlgItem(dlg, IDCANCEL);
    if (b && !IsWindowEnabled(b)) return;
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(b));
}

void AskHelp(HWND dlg, HWND focus) {
    HWND target = focus && IsChild(dlg, focus) ? focus : dlg;
    HELPINFO hi{};
    hi.cbSize = sizeof hi;
    hi.iContextType = HELPINFO_WINDOW;
    hi.iCtrlId = target == dlg ? 0 : GetDlgCtrlID(target);
    hi.hItemHandle = target;
    hi.dwContextId = GetWindowContextHelpId(target);
    GetCursorPos(&hi.MousePos);
    SendMessageW(target, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
}

const char16_t* AtomClass(uint16_t atom) {
    switch (atom) {
        case 0x80:
            return u"Button";
        case 0x81:
            return u"Edit";
        case 0x82:
            return u"Static";
        case 0x83:
            return u"ListBox";
        case 0x84:
            return u"ScrollBar";
        case 0x85:
            return u"ComboBox";
    }
    return nullptr;
}

HWND CreateFromTemplate(HINSTANCE instance, const uint8_t* data, size_t size, HWND owner,
                        DLGPROC proc, LPARAM param) {
    res::DialogTemplateView t;
    if (!res::ReadDialogTemplate(data, size, t)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    EnsureDialogClass();
    DialogState st;
    MakeFont(t, st);
    const WCHAR* cls = u"#32770";
    std::u16string className = t.className;
    if (!className.empty()) cls = className.c_str();
    if (t.classOrdinal) cls = reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(t.classOrdinal));

    RECT client = Map(st, t.x, t.y, t.cx, t.cy);
    DWORD style = t.style & ~static_cast<DWORD>(WS_VISIBLE);
    DWORD exStyle = t.exStyle;
    if (t.style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
    if (t.style & DS_CONTEXTHELP) exStyle |= WS_EX_CONTEXTHELP;
    // A dialog made to sit inside another has no frame of its own, and the
    // keyboard moves through its controls as through its parent's.
    if (t.style & DS_CONTROL) {
        style &= ~static_cast<DWORD>(WS_CAPTION | WS_SYSMENU);
        exStyle |= WS_EX_CONTROLPARENT;
    }
    RECT frame = {0, 0, client.right - client.left, client.bottom - client.top};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    int w = frame.right - frame.left, h = frame.bottom - frame.top;
    int x = client.left + frame.left, y = client.top + frame.top;
    if (!(style & WS_CHILD)) {
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        if (t.style & DS_CENTER) {
            x = work.left + (work.right - work.left - w) / 2;
            y = work.top + (work.bottom - work.top - h) / 2;
        } else if (owner && !(t.style & DS_ABSALIGN)) {
            POINT o{0, 0};
            ClientToScreen(owner, &o);
            x += o.x;
            y += o.y;
        }
    }
    HWND dlg = CreateWindowExW(exStyle, cls, t.caption.c_str(), style, x, y, w, h, owner, nullptr,
                               instance, reinterpret_cast<LPVOID>(param));
    if (!dlg) {
        if (st.font) DeleteObject(st.font);
        return nullptr;
    }
    {
        std::lock_guard lock(g_mu);
        g_dialogs[dlg] = st;
    }
    SetWindowLongPtrW(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    if (st.font) SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(st.font), FALSE);

    HWND firstTab = nullptr;
    for (const res::DialogItemView& item : t.items) {
        const WCHAR* itemClass =
            item.classAtom ? AtomClass(item.classAtom) : item.className.c_str();
        if (!itemClass) {
            DestroyWindow(dlg);
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        RECT r = Map(st, item.x, item.y, item.cx, item.cy);
        std::u16string title = item.titleIsOrdinal ? u"" : item.title;
        HWND c = CreateWindowExW(
            item.exStyle | WS_EX_NOPARENTNOTIFY, itemClass, title.c_str(), item.style | WS_CHILD,
            r.left, r.top, r.right - r.left, r.bottom - r.top, dlg,
            reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id)), instance,
            item.creationSize ? const_cast<uint8_t*>(item.creationData) : nullptr);
        if (!c) {
            // A control that cannot be made fails the dialog, unless the
            // template asks to carry on.
            if (t.style & DS_NOFAILCREATE) continue;
            DWORD err = GetLastError();
            DestroyWindow(dlg);
            SetLastError(err);
            return nullptr;
        }
        if (st.font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(st.font), FALSE);
        if (item.helpId) SetWindowContextHelpId(c, item.helpId);
        if (item.titleIsOrdinal && item.classAtom == 0x82) {
            // A picture static names its picture by resource id; the system's
            // own icons when the module has none of that id.
            LPCWSTR pic = MAKEINTRESOURCEW(item.titleOrdinal);
            UINT kind = item.style & SS_TYPEMASK;
            if (kind == SS_ICON) {
                HICON icon = instance ? LoadIconW(instance, pic) : nullptr;
                if (!icon && item.titleOrdinal >= 32512) icon = LoadIconW(nullptr, pic);
                if (icon) SendMessageW(c, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
            } else if (kind == SS_BITMAP && instance) {
                if (HBITMAP bm = LoadBitmapW(instance, pic))
                    SendMessageW(c, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bm));
            }
        }
        if (!firstTab && (item.style & WS_TABSTOP) && !(item.style & WS_DISABLED)) firstTab = c;
    }
    if (t.helpId) SetWindowContextHelpId(dlg, t.helpId);
    // TRUE from WM_INITDIALOG asks for the keyboard on the first tab stop;
    // FALSE means the procedure placed it itself.
    if (SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTab), param) &&
        IsWindow(dlg)) {
        HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
        if (first) DlgSetFocus(dlg, first);
    }
    if (IsWindow(dlg) && (t.style & WS_VISIBLE)) ShowWindow(dlg, SW_SHOWNORMAL);
    return IsWindow(dlg) ? dlg : nullptr;
}

bool TemplateResource(HINSTANCE instance, LPCWSTR name, const uint8_t*& data, size_t& size) {
    HRSRC r = FindResourceW(instance, name, RT_DIALOG);
    if (!r) return false;
    data = static_cast<const uint8_t*>(LockResource(LoadResource(instance, r)));
    size = SizeofResource(instance, r);
    if (!data) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    return true;
}

// A template handed over in memory has no size: the caller vouches for it as
// far as its item count reaches, as with any structure passed by pointer.
constexpr size_t kUnsizedTemplate = 1u << 20;

ModalWatcher g_watcher;

}  // namespace

void SetModalWatcher(ModalWatcher watcher) {
    std::lock_guard lock(g_mu);
    g_watcher = watcher;
}

bool DialogEnded(HWND dlg) {
    DialogState st;
    return !Dialog(dlg, st) || st.ended;
}

INT_PTR RunModal(HWND dlg, HWND owner, const ModalStart& start) {
    // A dialog ended while it was made never holds its owner back.
    bool ownerWasEnabled = owner && IsWindowEnabled(owner) && !DialogEnded(dlg);
    if (ownerWasEnabled) {
        EnableWindow(owner, FALSE);
        Update(dlg, [&](DialogState& s) { s.heldOwner = owner; });
    }
    DialogState st;
    if (Dialog(dlg, st) && !st.ended) ShowWindow(dlg, SW_SHOWNORMAL);
    ModalWatcher watcher;
    {
        std::lock_guard lock(g_mu);
        watcher = g_watcher;
    }
    // A Script of the test surface answers in a test; elsewhere the script
    // file, the unattended answer, or nobody.
    bool watched = watcher.started != nullptr;
    bool scripted = false, unattended = false;
    if (IsWindow(dlg)) {
        ModalStart s = start;
        s.dlg = dlg;
        if (watched)
            watcher.started(s);
        else
            scripted = ScriptFileStarted(s);
    }
    INT_PTR result = -1;
    bool idleSent = false;
    bool timedOut = false;
    for (;;) {
        if (!Dialog(dlg, st)) break;  // destroyed under the loop
        if (st.ended) {
            result = st.result;
            break;
        }
        MSG m;
        if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            idleSent = false;
            if (m.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(m.wParam));
                break;
            }
            if (!CallMsgFilterW(&m, MSGF_DIALOGBOX) && !IsDialogMessageW(dlg, &m)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
            continue;
        }
        if (!idleSent && owner && !(GetWindowLongW(dlg, GWL_STYLE) & DS_NOIDLEMSG)) {
            idleSent = true;
            SendMessageW(owner, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(dlg));
            continue;
        }
        // Nothing more can come: the dialog would wait for a person.
        if (!watched && !unattended && AnswerUnattended(dlg, start)) {
            unattended = true;
            continue;
        }
        timedOut = true;
        break;
    }
    if (ownerWasEnabled) EnableWindow(owner, TRUE);
    if (IsWindow(dlg)) DestroyWindow(dlg);
    // Whatever way the dialog went, its owner is the active window again.
    if (owner && !GetActiveWindow() && IsWindow(owner) && IsWindowVisible(owner) &&
        IsWindowEnabled(owner))
        SetActiveWindow(owner);
    if (watcher.ended) watcher.ended(dlg, result);
    if (!watched)
        // What the caller gets: a message box nobody answered gives 0.
        ScriptFileEnded(dlg, start.messageBox && result < 0 ? 0 : result,
                        scripted     ? "script"
                        : unattended ? "unattended"
                                     : "nobody");
    if (timedOut) SetLastError(ERROR_TIMEOUT);  // set last: the teardown's calls reset it
    return result;
}

}  // namespace winplat::user

using namespace winplat;
using namespace winplat::user;

WINPLAT_API LONG GetDialogBaseUnits(void) {
    // The system font's units, for templates without a font of their own.
    return MAKELONG(8, 16);
}

namespace {
thread_local int t_notedTemplateId = 0;
}  // namespace

WINPLAT_API void WinplatNoteDialogTemplateId(int templateId) {
    t_notedTemplateId = templateId;
}

WINPLAT_API HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATE tmpl, HWND owner,
                                            DLGPROC proc, LPARAM param) {
    t_notedTemplateId = 0;
    return CreateFromTemplate(instance, reinterpret_cast<const uint8_t*>(tmpl), kUnsizedTemplate,
                              owner, proc, param);
}

WINPLAT_API HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc,
                                    LPARAM param) {
    t_notedTemplateId = 0;
    const uint8_t* data;
    size_t size;
    if (!TemplateResource(instance, name, data, size)) return nullptr;
    return CreateFromTemplate(instance, data, size, owner, proc, param);
}

WINPLAT_API INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATE tmpl, HWND owner,
                                            DLGPROC proc, LPARAM param) {
    // Taken before the dialog is made, so that one its WM_INITDIALOG runs
    // never inherits the note.
    ModalStart start;
    start.templateId = std::exchange(t_notedTemplateId, 0);
    HWND dlg = CreateFromTemplate(instance, reinterpret_cast<const uint8_t*>(tmpl),
                                  kUnsizedTemplate, owner, proc, param);
    return dlg ? RunModal(dlg, owner, start) : -1;
}

namespace {

// The ANSI procedures of dialogs made by DialogBoxIndirectParamA. The thunk
// stands in the dialog as its procedure and turns the text messages into
// ANSI; the first message a new dialog gets binds it to the procedure.
std::mutex g_ansiMu;
std::map<HWND, DLGPROC> g_ansiProcs;
thread_local DLGPROC t_pendingAnsiProc = nullptr;

INT_PTR CALLBACK AnsiDialogThunk(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DLGPROC proc = nullptr;
    {
        std::lock_guard lock(g_ansiMu);
        auto it = g_ansiProcs.find(dialog);
        if (it != g_ansiProcs.end()) {
            proc = it->second;
        } else if (t_pendingAnsiProc) {
            proc = std::exchange(t_pendingAnsiProc, nullptr);
            g_ansiProcs[dialog] = proc;
        }
    }
    if (!proc) return FALSE;
    INT_PTR result = FALSE;
    switch (message) {
        case WM_SETTEXT: {
            const auto* wide = reinterpret_cast<const char16_t*>(lParam);
            std::string a = wide ? WideToAnsi(wide) : std::string();
            result = proc(dialog, message, wParam, wide ? reinterpret_cast<LPARAM>(a.c_str()) : 0);
            break;
        }
        case WM_GETTEXT: {
            auto* out = reinterpret_cast<char16_t*>(lParam);
            if (!out || wParam == 0) {
                result = proc(dialog, message, wParam, lParam);
                break;
            }
            // Room for two bytes a character: the ANSI text of wParam
            // characters never needs more.
            std::string a(wParam * 2 + 1, '\0');
            result = proc(dialog, message, a.size(), reinterpret_cast<LPARAM>(a.data()));
            a.resize(strnlen(a.data(), a.size()));
            std::u16string w = AnsiToWide(a.c_str());
            const size_t n = std::min(w.size(), static_cast<size_t>(wParam - 1));
            std::copy(w.begin(), w.begin() + static_cast<ptrdiff_t>(n), out);
            out[n] = 0;
            break;
        }
        default:
            result = proc(dialog, message, wParam, lParam);
            break;
    }
    if (message == WM_NCDESTROY) {
        std::lock_guard lock(g_ansiMu);
        g_ansiProcs.erase(dialog);
    }
    return result;
}

}  // namespace

WINPLAT_API INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATE tmpl, HWND owner,
                                            DLGPROC proc, LPARAM param) {
    if (!proc) return DialogBoxIndirectParamW(instance, tmpl, owner, proc, param);
    t_pendingAnsiProc = proc;
    const INT_PTR result = DialogBoxIndirectParamW(instance, tmpl, owner, AnsiDialogThunk, param);
    t_pendingAnsiProc = nullptr;  // a dialog that was never made leaves it unused
    return result;
}

WINPLAT_API INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc,
                                    LPARAM param) {
    t_notedTemplateId = 0;
    const uint8_t* data;
    size_t size;
    if (!TemplateResource(instance, name, data, size)) return -1;
    HWND dlg = CreateFromTemplate(instance, data, size, owner, proc, param);
    ModalStart start;
    if (reinterpret_cast<uintptr_t>(name) < 0x10000)
        start.templateId = static_cast<int>(reinterpret_cast<uintptr_t>(name));
    return dlg ? RunModal(dlg, owner, start) : -1;
}

WINPLAT_API INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc,
                                    LPARAM param) {
    if (reinterpret_cast<uintptr_t>(name) < 0x10000)
        return DialogBoxParamW(instance, reinterpret_cast<LPCWSTR>(name), owner, proc, param);
    std::u16string wide = AnsiToWide(name);
    return DialogBoxParamW(instance, wide.c_str(), owner, proc, param);
}

WINPLAT_API BOOL EndDialog(HWND dialog, INT_PTR result) {
    DialogState st;
    if (!IsWindow(dialog) || !Dialog(dialog, st)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    HWND owner = nullptr;
    Update(dialog, [&](DialogState& s) {
        s.ended = true;
        s.result = result;
        owner = std::exchange(s.heldOwner, nullptr);
    });
    // The owner comes back first, so that hiding the dialog hands the
    // activation (and the keyboard) back to it.
    if (owner && IsWindow(owner)) EnableWindow(owner, TRUE);
    ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

WINPLAT_API LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
    if (proc) {
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        INT_PTR handled = proc(dialog, message, wParam, lParam);
        if (handled) {
            // These answer through the procedure's return value; the rest
            // through DWLP_MSGRESULT.
            switch (message) {
                case WM_INITDIALOG:
                case WM_CTLCOLOREDIT:
                case WM_CTLCOLORLISTBOX:
                case WM_CTLCOLORBTN:
                case WM_CTLCOLORDLG:
                case WM_CTLCOLORSTATIC:
                    return handled;
            }
            return IsWindow(dialog) ? GetWindowLongPtrW(dialog, DWLP_MSGRESULT) : 0;
        }
        if (message == WM_INITDIALOG) return 0;
    }
    switch (message) {
        case WM_ERASEBKGND: {
            // The dialog's own procedure chooses the background through
            // WM_CTLCOLORDLG.
            auto dc = reinterpret_cast<HDC>(wParam);
            auto brush = reinterpret_cast<HBRUSH>(
                SendMessageW(dialog, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(dialog)));
            if (!brush) brush = GetSysColorBrush(COLOR_3DFACE);
            RECT rc;
            GetClientRect(dialog, &rc);
            FillRect(dc, &rc, brush);
            return 1;
        }
        case WM_CLOSE:
            // The close box is Cancel, and does nothing while Cancel is disabled.
            PressCancel(dialog);
            return 0;
        case WM_NEXTDLGCTL: {
            HWND to = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                     : GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
            if (to && IsChild(dialog, to)) DlgSetFocus(dialog, to);
            return 0;
        }
        case WM_ACTIVATE: {
            DialogState st;
            if (!Dialog(dialog, st)) return 0;
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND f = GetFocus();
                if (f && IsChild(dialog, f))
                    Update(dialog, [&](DialogState& s) { s.savedFocus = f; });
                return 0;
            }
            if (PendingFocus()) return 0;
            [[fallthrough]];
        }
        case WM_SETFOCUS: {
            // The dialog passes the keyboard on to the control that had it.
            DialogState st;
            if (!Dialog(dialog, st) || PendingFocus()) return 0;
            HWND f = GetFocus();
            if (f && IsChild(dialog, f)) return 0;
            HWND to = st.savedFocus && IsWindow(st.savedFocus) && IsChild(dialog, st.savedFocus) &&
                              Usable(st.savedFocus)
                          ? st.savedFocus
                          : GetNextDlgTabItem(dialog, nullptr, FALSE);
            if (to) DlgSetFocus(dialog, to);
            return 0;
        }
        case DM_GETDEFID: {
            DialogState st;
            if (!Dialog(dialog, st)) return 0;
            return MAKELRESULT(st.defId, DC_HASDEFID);
        }
        case DM_SETDEFID:
            Update(dialog, [&](DialogState& s) { s.defId = static_cast<WORD>(wParam); });
            ShowDefault(dialog, GetFocus());
            return TRUE;
        case WM_GETFONT: {
            DialogState st;
            return Dialog(dialog, st) ? reinterpret_cast<LRESULT>(st.font) : 0;
        }
        case WM_NCDESTROY: {
            HFONT font = nullptr;
            {
                std::lock_guard lock(g_mu);
                auto it = g_dialogs.find(dialog);
                if (it != g_dialogs.end()) {
                    font = it->second.font;
                    g_dialogs.erase(it);
                }
            }
            if (font) DeleteObject(font);
            return DefWindowProcW(dialog, message, wParam, lParam);
        }
        case WM_SETFONT:
        case WM_INITDIALOG:
            return 0;
    }
    return DefWindowProcW(dialog, message, wParam, lParam);
}

WINPLAT_API BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    DialogState st;
    if (!rect || !IsWindow(dialog) || !Dialog(dialog, st)) {
        SetLastError(rect ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT r = Map(st, rect->left, rect->top, 0, 0);
    RECT s = Map(st, rect->right, rect->bottom, 0, 0);
    *rect = {r.left, r.top, s.left, s.top};
    return TRUE;
}

WINPLAT_API LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam,
                                        LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SendMessageW(item, message, wParam, lParam) : 0;
}

WINPLAT_API BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextW(item, text) : FALSE;
}

WINPLAT_API BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return FALSE;
    std::u16string wide = text ? AnsiToWide(text) : std::u16string();
    return SetWindowTextW(item, text ? wide.c_str() : nullptr);
}

WINPLAT_API UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size) {
    if (buffer && size > 0) buffer[0] = 0;
    HWND item = GetDlgItem(dialog, id);
    return item ? static_cast<UINT>(GetWindowTextW(item, buffer, size)) : 0;
}

WINPLAT_API UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    HWND item = GetDlgItem(dialog, id);
    if (!item) return 0;
    const int length = GetWindowTextLengthW(item);
    if (length <= 0) return 0;
    std::u16string w(static_cast<size_t>(length) + 1, u'\0');
    w.resize(static_cast<size_t>(std::max(0, GetWindowTextW(item, w.data(), length + 1))));
    const std::string a = WideToAnsi(w);
    // Whole characters only: a lead byte that would lose its trail byte
    // stays out.
    const UINT cp = GetACP();
    size_t n = 0;
    while (n < a.size()) {
        const size_t step =
            IsDBCSLeadByteEx(cp, static_cast<BYTE>(a[n])) && n + 1 < a.size() ? 2 : 1;
        if (n + step > static_cast<size_t>(size - 1)) break;
        n += step;
    }
    std::memcpy(buffer, a.data(), n);
    buffer[n] = 0;
    return static_cast<UINT>(n);
}

WINPLAT_API LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam,
                                        LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SendMessageA(item, message, wParam, lParam) : 0;
}

// --- The dialog manager's keyboard ------------------------------------------------

WINPLAT_API HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    if (!IsWindow(dialog)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::vector<HWND> all = Controls(dialog);
    if (all.empty()) return nullptr;
    if (previous) std::reverse(all.begin(), all.end());
    auto stop = [](HWND c) { return Usable(c) && (GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP); };
    auto at = std::find(all.begin(), all.end(), control);
    size_t start = at == all.end() ? all.size() - 1 : static_cast<size_t>(at - all.begin());
    for (size_t n = 1; n <= all.size(); ++n) {
        HWND c = all[(start + n) % all.size()];
        if (stop(c)) return c;
    }
    return control;
}

WINPLAT_API HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    if (!IsWindow(dialog)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::vector<HWND> all = Controls(dialog);
    auto at = std::find(all.begin(), all.end(), control);
    if (at == all.end()) return all.empty() ? nullptr : all.front();
    // The group: from the last WS_GROUP at or before the control to the next
    // one, among the controls of the same parent.
    size_t i = static_cast<size_t>(at - all.begin());
    HWND parent = GetParent(control);
    size_t first = i;
    while (first > 0 && !(GetWindowLongW(all[first], GWL_STYLE) & WS_GROUP) &&
           GetParent(all[first - 1]) == parent)
        --first;
    size_t end = i + 1;
    while (end < all.size() && !(GetWindowLongW(all[end], GWL_STYLE) & WS_GROUP) &&
           GetParent(all[end]) == parent)
        ++end;
    size_t n = end - first;
    for (size_t k = 1; k < n; ++k) {
        size_t j = previous ? first + (i - first + n - k) % n : first + (i - first + k) % n;
        if (Usable(all[j])) return all[j];
    }
    return control;
}

WINPLAT_API BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
    if (!msg || !IsWindow(dialog)) return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
    if (SheetKeyDown(dialog, msg)) return TRUE;
    HWND focus = msg->hwnd;
    LRESULT code = Code(focus, msg);
    bool wantsAll = (code & DLGC_WANTMESSAGE) != 0;
    switch (msg->message) {
        case WM_KEYDOWN:
            if (wantsAll) break;
            switch (msg->wParam) {
                case VK_TAB:
                    if (code & DLGC_WANTTAB) break;
                    SendMessageW(dialog, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) < 0, 0);
                    return TRUE;
                case VK_LEFT:
                case VK_UP:
                case VK_RIGHT:
                case VK_DOWN: {
                    if (code & DLGC_WANTARROWS) break;
                    bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
                    HWND next = GetNextDlgGroupItem(dialog, focus, back);
                    if (next && next != focus) {
                        DlgSetFocus(dialog, next);
                        // Moving onto an automatic radio button chooses it.
                        if ((Code(next) & DLGC_RADIOBUTTON) &&
                            (GetWindowLongW(next, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                            SendMessageW(next, BM_CLICK, 0, 0);
                    }
                    return TRUE;
                }
                case VK_RETURN:
                    PressDefault(dialog, GetFocus());
                    return TRUE;
                case VK_ESCAPE:
                case VK_CANCEL:
                    PressCancel(dialog);
                    return TRUE;
                case VK_F1:
                    AskHelp(dialog, GetFocus());
                    return TRUE;
            }
            break;
        case WM_CHAR:
            if (wantsAll || (code & DLGC_WANTCHARS)) break;
            if (msg->wParam == u'\t' || msg->wParam == u'\r' || msg->wParam == 0x1B) return TRUE;
            if (PressMnemonic(dialog, focus, static_cast<char16_t>(msg->wParam))) return TRUE;
            break;
        case WM_SYSCHAR:
            // Alt with a letter reaches a mnemonic whatever has the keyboard.
            if (PressMnemonic(dialog, focus, static_cast<char16_t>(msg->wParam))) return TRUE;
            break;
    }
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}
