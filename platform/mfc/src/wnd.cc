// Windows of the class library: the handle map, this module's window
// procedure, the creation and message-filter hooks, and message-map dispatch.
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "afxcmn.h"
#include "internal/thread_object.h"

namespace {

// Per thread, as windows are: the objects that own their windows, and
// temporary objects for windows seen through FromHandle.
struct WindowMaps {
    std::unordered_map<HWND, CWnd*> permanent;
    std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
};
WindowMaps& ThreadMaps() {
    return winplat::PerThread<WindowMaps>();
}

// The message being handled, for Default() and reflection.
struct CurrentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};
thread_local CurrentMessage t_current;
thread_local int t_depth = 0;
thread_local CWnd* t_pendingCreate = nullptr;

// Hooks hold pointers into this module: each is removed before it goes.
std::mutex g_hookMu;
HHOOK g_cbtHook = nullptr;
HHOOK g_filterHook = nullptr;

void DropTemporaries() {
    auto& temp = ThreadMaps().temporary;
    for (auto it = temp.begin(); it != temp.end();) {
        if (!IsWindow(it->first)) {
            it->second->m_hWnd = nullptr;
            it = temp.erase(it);
        } else {
            ++it;
        }
    }
}

LRESULT CALLBACK CbtHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && t_pendingCreate) {
        CWnd* wnd = std::exchange(t_pendingCreate, nullptr);
        auto hwnd = reinterpret_cast<HWND>(wParam);
        wnd->Attach(hwnd);
        wnd->PreSubclassWindow();
        auto old = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
        if (old != &AfxWndProc) wnd->m_pfnSuper = old;
    }
    HHOOK self;
    {
        std::lock_guard lock(g_hookMu);
        self = g_cbtHook;
    }
    return CallNextHookEx(self, code, wParam, lParam);
}

// A modal loop offers each message here before the dialog manager sees it:
// the objects from the message's window up to its top-level window may take
// it (PreTranslateMessage).
LRESULT CALLBACK FilterHook(int code, WPARAM wParam, LPARAM lParam) {
    auto* msg = reinterpret_cast<MSG*>(lParam);
    if (code >= 0 && msg && msg->hwnd) {
        for (HWND h = msg->hwnd; h;
             h = (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : nullptr) {
            CWnd* wnd = CWnd::FromHandlePermanent(h);
            if (wnd && wnd->PreTranslateMessage(msg)) return 1;
            if (!IsWindow(h)) break;
        }
    }
    HHOOK self;
    {
        std::lock_guard lock(g_hookMu);
        self = g_filterHook;
    }
    return CallNextHookEx(self, code, wParam, lParam);
}

void EnsureFilterHook() {
    std::lock_guard lock(g_hookMu);
    if (!g_filterHook) g_filterHook = SetWindowsHookExW(WH_MSGFILTER, FilterHook, nullptr, 0);
}

struct HookCleanup {
    ~HookCleanup() {
        std::lock_guard lock(g_hookMu);
        if (g_cbtHook) UnhookWindowsHookEx(g_cbtHook);
        if (g_filterHook) UnhookWindowsHookEx(g_filterHook);
        g_cbtHook = g_filterHook = nullptr;
    }
} g_hookCleanup;

// A temporary object of the class that fits the window's class, so that a
// control reached through GetDlgItem may be used as its control class.
std::unique_ptr<CWnd> MakeTemporary(HWND h) {
    WCHAR name[64] = {};
    GetClassNameW(h, name, 64);
    auto is = [&](const char16_t* cls) {
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        size_t i = 0;
        for (; name[i] && cls[i]; ++i)
            if (lower(name[i]) != lower(cls[i])) return false;
        return name[i] == cls[i];
    };
    if (is(u"Button")) return std::make_unique<CButton>();
    if (is(u"Edit")) return std::make_unique<CEdit>();
    if (is(u"Static")) return std::make_unique<CStatic>();
    if (is(u"ListBox")) return std::make_unique<CListBox>();
    if (is(u"ComboBox")) return std::make_unique<CComboBox>();
    if (is(u"ScrollBar")) return std::make_unique<CScrollBar>();
    if (is(UPDOWN_CLASSW)) return std::make_unique<CSpinButtonCtrl>();
    if (is(TRACKBAR_CLASSW)) return std::make_unique<CSliderCtrl>();
    if (is(TOOLTIPS_CLASSW)) return std::make_unique<CToolTipCtrl>();
    return std::make_unique<CWnd>();
}

const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id,
                                  bool matchCode) {
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->pfn; ++e) {
            if (e->nMessage != message) continue;
            if (matchCode && (e->nCode != code || id < e->nID || id > e->nLastID)) continue;
            return e;
        }
        if (map->pfnGetBaseMap == nullptr) break;
    }
    return nullptr;
}

}  // namespace

// --- The handle map ---------------------------------------------------------------

CWnd* CWnd::FromHandlePermanent(HWND h) {
    auto it = ThreadMaps().permanent.find(h);
    return it == ThreadMaps().permanent.end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND h) {
    if (!h) return nullptr;
    if (CWnd* p = FromHandlePermanent(h)) return p;
    auto& temp = ThreadMaps().temporary;
    auto it = temp.find(h);
    if (it != temp.end()) return it->second.get();
    if (!IsWindow(h)) return nullptr;
    DropTemporaries();
    std::unique_ptr<CWnd> w = MakeTemporary(h);
    w->m_hWnd = h;
    return temp.emplace(h, std::move(w)).first->second.get();
}

BOOL CWnd::Attach(HWND h) {
    if (!h || m_hWnd || FromHandlePermanent(h)) return FALSE;
    m_hWnd = h;
    ThreadMaps().permanent[h] = this;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (h) {
        auto it = ThreadMaps().permanent.find(h);
        if (it != ThreadMaps().permanent.end() && it->second == this)
            ThreadMaps().permanent.erase(it);
    }
    m_hWnd = nullptr;
    return h;
}

CWnd::~CWnd() {
    // The z-order places are no windows (and outlive the thread's maps).
    auto v = reinterpret_cast<uintptr_t>(m_hWnd);
    if (v <= 1 || v >= static_cast<uintptr_t>(-2)) return;
    if (FromHandlePermanent(m_hWnd) == this) {
        if (IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
        Detach();
    }
}

void CWnd::PreSubclassWindow() {}

BOOL CWnd::SubclassWindow(HWND h) {
    if (!IsWindow(h) || !Attach(h)) return FALSE;
    EnsureFilterHook();
    PreSubclassWindow();
    auto old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    if (old != &AfxWndProc) m_pfnSuper = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND h = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
    return h && SubclassWindow(h);
}

HWND CWnd::UnsubclassWindow() {
    if (m_hWnd && m_pfnSuper)
        SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

// --- Creation ----------------------------------------------------------------------

void AfxHookWindowCreate(CWnd* wnd) {
    {
        std::lock_guard lock(g_hookMu);
        if (!g_cbtHook) g_cbtHook = SetWindowsHookExW(WH_CBT, CbtHook, nullptr, 0);
    }
    EnsureFilterHook();
    t_pendingCreate = wnd;
}

BOOL AfxUnhookWindowCreate() {
    bool attached = t_pendingCreate == nullptr;
    t_pendingCreate = nullptr;
    std::lock_guard lock(g_hookMu);
    if (g_cbtHook) UnhookWindowsHookEx(g_cbtHook);
    g_cbtHook = nullptr;
    return attached;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                    int cx, int cy, HWND parent, HMENU idOrMenu, LPVOID param) {
    if (m_hWnd) return FALSE;
    AfxHookWindowCreate(this);
    HWND h = ::CreateWindowExW(exStyle, className, windowName, style, x, y, cx, cy, parent,
                               idOrMenu, AfxGetInstanceHandle(), param);
    AfxUnhookWindowCreate();
    if (!h) {
        // Refused after the hook attached us: nothing of it is left.
        if (m_hWnd) Detach();
        return FALSE;
    }
    return m_hWnd == h;
}

BOOL CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& r, CWnd* parent,
                  UINT id) {
    return CreateEx(0, className, windowName, style | WS_CHILD, r.left, r.top, r.right - r.left,
                    r.bottom - r.top, AfxHwnd(parent),
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    return ::DestroyWindow(m_hWnd);
}

void CWnd::PostNcDestroy() {}

// --- Messages ----------------------------------------------------------------------

LRESULT AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CurrentMessage saved = t_current;
    t_current = {hwnd, message, wParam, lParam};
    ++t_depth;
    LRESULT result;
    if (message == WM_NCDESTROY) {
        // The last message: the old procedure has it, then the object lets
        // the window go (and may delete itself).
        result = wnd->DefWindowProc(message, wParam, lParam);
        if (IsWindow(hwnd) &&
            reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)) == &AfxWndProc &&
            wnd->m_pfnSuper)
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(wnd->m_pfnSuper));
        wnd->m_pfnSuper = nullptr;
        wnd->Detach();
        wnd->PostNcDestroy();
    } else {
        result = wnd->WindowProc(message, wParam, lParam);
    }
    --t_depth;
    t_current = saved;
    if (t_depth == 0) CDC::FromHandle(nullptr);  // trims the temporaries of drawing
    return result;
}

LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    if (!wnd) return DefWindowProcW(hwnd, message, wParam, lParam);
    return AfxCallWndProc(wnd, hwnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper) return CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
    return DefWindowProc(t_current.message, t_current.wParam, t_current.lParam);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam)) return FALSE;
        *result = 1;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        LRESULT r = 0;
        if (!OnNotify(wParam, lParam, &r)) return FALSE;
        *result = r;
        return TRUE;
    }
    // Every WM_CTLCOLOR* message has the one entry.
    UINT key = message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC ? WM_CTLCOLOR : message;
    if (message >= WM_REFLECT_BASE + WM_CTLCOLORMSGBOX &&
        message <= WM_REFLECT_BASE + WM_CTLCOLORSTATIC)
        key = WM_REFLECT_BASE + WM_CTLCOLOR;
    const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), key, 0, 0, false);
    if (!e) return FALSE;
    AFX_MSGARGS args{message >= WM_REFLECT_BASE ? message - WM_REFLECT_BASE : message, wParam,
                     lParam, 0};
    if (!e->pfn(this, args)) return FALSE;
    *result = args.result;
    return TRUE;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, AFX_MSGARGS* args) {
    const AFX_MSGMAP_ENTRY* e =
        FindEntry(GetMessageMap(), args->message, static_cast<UINT>(code), id, true);
    if (!e) return FALSE;
    return e->pfn(static_cast<CWnd*>(this), *args);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    auto control = reinterpret_cast<HWND>(lParam);
    // A control may handle its own notification (ON_CONTROL_REFLECT).
    if (control && ReflectLastMsg(control)) return TRUE;
    AFX_MSGARGS args{WM_COMMAND, wParam, lParam, 0};
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam), &args);
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (!hdr) return FALSE;
    if (hdr->hwndFrom && ReflectLastMsg(hdr->hwndFrom, result)) return TRUE;
    AFX_MSGARGS args{WM_NOTIFY, wParam, lParam, 0};
    if (!OnCmdMsg(static_cast<UINT>(hdr->idFrom), static_cast<int>(hdr->code), &args)) return FALSE;
    *result = args.result;
    return TRUE;
}

BOOL CWnd::ReflectLastMsg(HWND child, LRESULT* result) {
    CWnd* wnd = FromHandlePermanent(child);
    if (!wnd) return FALSE;
    return wnd->OnChildNotify(t_current.message, t_current.wParam, t_current.lParam, result);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    return ReflectChildNotify(message, wParam, lParam, result);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    LRESULT r = 0;
    BOOL handled = FALSE;
    switch (message) {
        case WM_COMMAND: {
            AFX_MSGARGS args{WM_REFLECT_BASE + WM_COMMAND, wParam, lParam, 0};
            const AFX_MSGMAP_ENTRY* e =
                FindEntry(GetMessageMap(), WM_REFLECT_BASE + WM_COMMAND, HIWORD(wParam), 0, true);
            handled = e && e->pfn(this, args);
            break;
        }
        case WM_NOTIFY: {
            auto* hdr = reinterpret_cast<NMHDR*>(lParam);
            AFX_MSGARGS args{WM_REFLECT_BASE + WM_NOTIFY, wParam, lParam, 0};
            const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), WM_REFLECT_BASE + WM_NOTIFY,
                                                  static_cast<UINT>(hdr->code), 0, true);
            handled = e && e->pfn(this, args);
            r = args.result;
            break;
        }
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
        case WM_HSCROLL:
        case WM_VSCROLL:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
            handled = OnWndMsg(WM_REFLECT_BASE + message, wParam, lParam, &r);
            break;
        default:
            break;
    }
    if (handled && result) *result = r;
    return handled;
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}
void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return !dx.m_bFail;
}

// --- Default handlers that reflect ------------------------------------------------------

HBRUSH CWnd::OnCtlColor(CDC*, CWnd* wnd, UINT) {
    LRESULT r = 0;
    if (wnd && ReflectLastMsg(wnd->m_hWnd, &r) && r) return reinterpret_cast<HBRUSH>(r);
    return reinterpret_cast<HBRUSH>(Default());
}

void CWnd::OnHScroll(UINT, UINT, CScrollBar* bar) {
    if (bar && ReflectLastMsg(reinterpret_cast<CWnd*>(bar)->m_hWnd)) return;
    Default();
}

void CWnd::OnVScroll(UINT, UINT, CScrollBar* bar) {
    if (bar && ReflectLastMsg(reinterpret_cast<CWnd*>(bar)->m_hWnd)) return;
    Default();
}

void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT dis) {
    if (dis && ReflectLastMsg(dis->hwndItem)) return;
    Default();
}

void CWnd::OnMeasureItem(int id, LPMEASUREITEMSTRUCT) {
    // The item's control may not be attached yet (a list asks while it is
    // being made); then the old procedure answers.
    if (id && m_hWnd && ReflectLastMsg(::GetDlgItem(m_hWnd, id))) return;
    Default();
}

// --- Wrappers -----------------------------------------------------------------------------

void CWnd::GetWindowText(CString& s) const {
    int n = ::GetWindowTextLengthW(m_hWnd);
    ::GetWindowTextW(m_hWnd, s.GetBufferSetLength(n), n + 1);
    s.ReleaseBuffer();
}

int CWnd::GetDlgItemText(int id, CString& s) const {
    HWND h = ::GetDlgItem(m_hWnd, id);
    s.Empty();
    if (!h) return 0;
    int n = ::GetWindowTextLengthW(h);
    ::GetWindowTextW(h, s.GetBufferSetLength(n), n + 1);
    s.ReleaseBuffer();
    return s.GetLength();
}

int CWnd::GetCheckedRadioButton(int first, int last) const {
    for (int id = first; id <= last; ++id)
        if (::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED) return id;
    return 0;
}

CWnd* CWnd::GetTopLevelParent() const {
    HWND h = m_hWnd;
    while (h && (::GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) h = ::GetParent(h);
    return FromHandle(h);
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags) {
    DWORD style = GetStyle(), next = (style & ~remove) | add;
    if (style == next) return FALSE;
    ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(next));
    if (swpFlags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags) {
    DWORD style = GetExStyle(), next = (style & ~remove) | add;
    if (style == next) return FALSE;
    ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(next));
    if (swpFlags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
    return TRUE;
}

void CWnd::ClientToScreen(LPRECT r) const {
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(r));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(r) + 1);
}

void CWnd::ScreenToClient(LPRECT r) const {
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(r));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(r) + 1);
}

void CWnd::CenterWindow(CWnd* alternate) {
    // On the given window, else the owner (or parent), else the work area.
    HWND on = AfxHwnd(alternate);
    DWORD style = GetStyle();
    if (!on) on = (style & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
    RECT area, mine;
    if (style & WS_CHILD) {
        ::GetClientRect(on, &area);
        ::GetWindowRect(m_hWnd, &mine);
        ::ScreenToClient(on, reinterpret_cast<LPPOINT>(&mine));
        ::ScreenToClient(on, reinterpret_cast<LPPOINT>(&mine) + 1);
    } else {
        if (on && ::IsWindowVisible(on))
            ::GetWindowRect(on, &area);
        else
            ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        ::GetWindowRect(m_hWnd, &mine);
    }
    int w = mine.right - mine.left, h = mine.bottom - mine.top;
    int x = (area.left + area.right) / 2 - w / 2, y = (area.top + area.bottom) / 2 - h / 2;
    if (!(style & WS_CHILD)) {
        RECT work;
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        if (x + w > work.right) x = work.right - w;
        if (x < work.left) x = work.left;
        if (y + h > work.bottom) y = work.bottom - h;
        if (y < work.top) y = work.top;
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
}

CFont* CWnd::GetFont() const {
    auto h = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    return h ? CFont::FromHandle(h) : nullptr;
}

CDC* CWnd::GetDC() {
    return CDC::FromHandle(::GetDC(m_hWnd));
}

int CWnd::ReleaseDC(CDC* dc) {
    if (!dc) return 0;
    HDC h = dc->m_hDC;
    return ::ReleaseDC(m_hWnd, h);
}

const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

// --- Message maps of the base classes -------------------------------------------------------

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
ON_WM_DRAWITEM()
ON_WM_MEASUREITEM()
ON_WM_CTLCOLOR()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
END_MESSAGE_MAP()
