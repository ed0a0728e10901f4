// The control classes: what is not inline, and owner drawing reflected to them.
#include "afxcmn.h"

// Turns owner-draw messages reflected by the parent into virtual calls on the control itself, and
// wraps control messages whose results need unpacking or buffer handling. Messages other than
// owner drawing fall through to CWnd. The tooltip methods all describe a tool through FillTool, so
// adding, updating and deleting agree on its identity as long as the caller passes the same window
// and tool id each time.
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)
IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)

BOOL CStatic::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        if (result) *result = TRUE;
        return TRUE;
    }
    return CWnd::OnChildNotify(message, wParam, lParam, result);
}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        if (result) *result = TRUE;
        return TRUE;
    }
    return CWnd::OnChildNotify(message, wParam, lParam, result);
}

namespace {

// Owner drawing of a list's items comes back to the control as its own
// virtual calls.
template <class List>
bool ReflectItemDrawing(List& list, UINT message, LPARAM lParam, LRESULT* result) {
    // lParam is read as a struct pointer only once the message is known. Any other message returns
    // false with *result untouched, which lets the caller hand it to CWnd.
    if (message == WM_DRAWITEM)
        list.DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    else if (message == WM_MEASUREITEM)
        list.MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
    else
        return false;
    if (result) *result = TRUE;
    return true;
}

}  // namespace

BOOL CListBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (ReflectItemDrawing(*this, message, lParam, result)) return TRUE;
    return CWnd::OnChildNotify(message, wParam, lParam, result);
}

BOOL CComboBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (ReflectItemDrawing(*this, message, lParam, result)) return TRUE;
    return CWnd::OnChildNotify(message, wParam, lParam, result);
}

void CListBox::GetText(int i, CString& s) const {
    // The length is negative for a bad index, and s then comes back empty. It excludes the
    // terminator: for "abc" n is 3, while the control writes four characters, the last into the
    // extra slot CString keeps. ReleaseBuffer then sets the length from that terminator, which
    // matters because the reported length may exceed the real one.
    int n = GetTextLen(i);
    s.Empty();
    if (n < 0) return;
    SendMessage(LB_GETTEXT, static_cast<WPARAM>(i),
                reinterpret_cast<LPARAM>(s.GetBufferSetLength(n)));
    s.ReleaseBuffer();
}

void CComboBox::GetLBText(int i, CString& s) const {
    int n = GetLBTextLen(i);
    s.Empty();
    if (n < 0) return;
    SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(i),
                reinterpret_cast<LPARAM>(s.GetBufferSetLength(n)));
    s.ReleaseBuffer();
}

void CEdit::SetSel(int start, int end, BOOL) {
    // The edit control gives negative values a meaning: 0 and -1 select all the text, and a start
    // of -1 removes the selection. The last parameter is ignored.
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
}

void CEdit::GetSel(int& start, int& end) const {
    // Positions come back through these 32-bit variables because the message's return value has
    // only 16 bits for each.
    DWORD s = 0, e = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s);
    end = static_cast<int>(e);
}

void CSpinButtonCtrl::GetRange(int& lower, int& upper) const {
    // The upper limit is in the low word, the lower in the high word. The casts to short restore
    // the sign: 0xFFFB0064 gives lower -5 and upper 100.
    auto r = static_cast<DWORD>(SendMessage(UDM_GETRANGE));
    lower = static_cast<short>(HIWORD(r));
    upper = static_cast<short>(LOWORD(r));
}

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    HWND owner = parent ? parent->m_hWnd : nullptr;
    return CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, CW_USEDEFAULT,
                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr);
}

void CToolTipCtrl::FillTool(TOOLINFOW& ti, CWnd* wnd, UINT_PTR toolId, LPCRECT rect) const {
    // Clearing everything leaves the text and rectangle null or empty unless a caller sets them.
    ti = {};
    ti.cbSize = sizeof ti;
    HWND tool = AfxHwnd(wnd);
    if (!toolId && tool) {
        // The control is its own tool, its parent hears of it. The tool sees
        // the mouse through RelayEvent (from PreTranslateMessage).
        ti.uFlags = TTF_IDISHWND;
        // A top-level window without an owner has no parent to notify, so it stands in itself.
        ti.hwnd = ::GetParent(tool) ? ::GetParent(tool) : tool;
        ti.uId = reinterpret_cast<UINT_PTR>(tool);
    } else {
        // A null window also lands here, even with a zero id. Only this branch uses rect.
        ti.uFlags = 0;
        ti.hwnd = tool;
        ti.uId = toolId;
        if (rect) ti.rect = *rect;
    }
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCWSTR text, LPCRECT rect, UINT_PTR toolId) {
    TOOLINFOW ti;
    FillTool(ti, wnd, toolId, rect);
    ti.lpszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, UINT textId, LPCRECT rect, UINT_PTR toolId) {
    TOOLINFOW ti;
    FillTool(ti, wnd, toolId, rect);
    // With a module handle in hinst, the tooltip treats lpszText as a string resource id and loads
    // the text itself.
    ti.hinst = AfxGetResourceHandle();
    ti.lpszText = MAKEINTRESOURCEW(textId);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
}

void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR toolId) {
    TOOLINFOW ti;
    // The window and id pair finds the tool. One added with id 5 is not found with id 0, which
    // would look for the window handle instead.
    FillTool(ti, wnd, toolId, nullptr);
    SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::UpdateTipText(LPCWSTR text, CWnd* wnd, UINT_PTR toolId) {
    TOOLINFOW ti;
    FillTool(ti, wnd, toolId, nullptr);
    ti.lpszText = const_cast<LPWSTR>(text);
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::UpdateTipText(UINT textId, CWnd* wnd, UINT_PTR toolId) {
    TOOLINFOW ti;
    FillTool(ti, wnd, toolId, nullptr);
    ti.hinst = AfxGetResourceHandle();
    ti.lpszText = MAKEINTRESOURCEW(textId);
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}
