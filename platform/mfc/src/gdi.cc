// Drawing wrappers.
#include <memory>
#include <unordered_map>
#include <utility>

#include "afxwin.h"

IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CDC, CObject)

namespace {
// Temporary objects for handles this module did not wrap. They never delete
// the handle they stand for.
struct LetGo {
    void operator()(CGdiObject* o) const {
        o->m_hObject = nullptr;
        delete o;
    }
};
thread_local std::unordered_map<HGDIOBJ, std::unique_ptr<CGdiObject, LetGo>> t_tempObjects;

// A temporary of the wrapper class asked for, so that it may be used as one.
template <typename T>
T* Temporary(HGDIOBJ h) {
    if (!h) return nullptr;
    auto& slot = t_tempObjects[h];
    if (auto* have = dynamic_cast<T*>(slot.get())) return have;
    std::unique_ptr<CGdiObject, LetGo> made(new T);
    made->m_hObject = h;
    slot = std::move(made);
    return static_cast<T*>(slot.get());
}
thread_local std::unordered_map<HDC, std::unique_ptr<CDC>> t_tempDCs;
constexpr size_t kTemporaryLimit = 256;
}  // namespace

void CRect::NormalizeRect() {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
}

BOOL CGdiObject::Attach(HGDIOBJ h) {
    if (!h || m_hObject) return FALSE;
    m_hObject = h;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) return FALSE;
    return ::DeleteObject(Detach());
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ h) {
    return Temporary<CGdiObject>(h);
}
CPen* CPen::FromHandle(HPEN h) {
    return Temporary<CPen>(h);
}
CBrush* CBrush::FromHandle(HBRUSH h) {
    return Temporary<CBrush>(h);
}
CFont* CFont::FromHandle(HFONT h) {
    return Temporary<CFont>(h);
}
CBitmap* CBitmap::FromHandle(HBITMAP h) {
    return Temporary<CBitmap>(h);
}

BOOL CFont::CreatePointFont(int tenths, LPCWSTR face, CDC* dc) {
    HDC h = dc ? dc->m_hDC : ::GetDC(nullptr);
    LOGFONTW lf{};
    lf.lfHeight = -((tenths * ::GetDeviceCaps(h, LOGPIXELSY) + 360) / 720);
    lf.lfCharSet = DEFAULT_CHARSET;
    for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
    if (!dc) ::ReleaseDC(nullptr, h);
    return CreateFontIndirect(&lf);
}

BOOL CBitmap::LoadBitmap(UINT id) {
    return LoadBitmap(MAKEINTRESOURCEW(id));
}
BOOL CBitmap::LoadBitmap(LPCWSTR name) {
    return Attach(::LoadBitmapW(AfxGetResourceHandle(), name));
}
BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int cx, int cy) {
    return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, cx, cy));
}

CDC::~CDC() {
    // A DC this object made is deleted; one it was handed is left alone.
    if (m_hDC && owned_) ::DeleteDC(m_hDC);
}

BOOL CDC::Attach(HDC h) {
    if (!h || m_hDC) return FALSE;
    m_hDC = h;
    return TRUE;
}

HDC CDC::Detach() {
    HDC h = m_hDC;
    m_hDC = nullptr;
    owned_ = false;
    return h;
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
    if (!Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr))) return FALSE;
    owned_ = true;
    return TRUE;
}

BOOL CDC::DeleteDC() {
    if (!m_hDC) return FALSE;
    owned_ = false;
    return ::DeleteDC(Detach());
}

CDC* CDC::FromHandle(HDC h) {
    if (!h) {
        // Called with no handle when the thread's outermost message ends:
        // handles are not reused, so the maps are emptied once they grow,
        // never while a handler may still hold one of theirs.
        if (t_tempDCs.size() > kTemporaryLimit) t_tempDCs.clear();
        if (t_tempObjects.size() > kTemporaryLimit) t_tempObjects.clear();
        return nullptr;
    }
    auto& slot = t_tempDCs[h];
    if (!slot) {
        slot = std::make_unique<CDC>();
        slot->m_hDC = h;
    }
    return slot.get();
}

namespace {
template <typename T>
T* Select(HDC dc, HGDIOBJ obj) {
    return Temporary<T>(::SelectObject(dc, obj));
}
}  // namespace

CPen* CDC::SelectObject(CPen* pen) {
    return Select<CPen>(m_hDC, pen ? pen->m_hObject : nullptr);
}
CBrush* CDC::SelectObject(CBrush* brush) {
    return Select<CBrush>(m_hDC, brush ? brush->m_hObject : nullptr);
}
CFont* CDC::SelectObject(CFont* font) {
    return Select<CFont>(m_hDC, font ? font->m_hObject : nullptr);
}
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
    return Select<CBitmap>(m_hDC, bitmap ? bitmap->m_hObject : nullptr);
}
CGdiObject* CDC::SelectStockObject(int index) {
    return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index)));
}

CSize CDC::GetTextExtent(LPCWSTR s, int n) const {
    SIZE size{0, 0};
    ::GetTextExtentPoint32W(m_hDC, s, n, &size);
    return size;
}

void CDC::FillSolidRect(LPCRECT r, COLORREF c) {
    COLORREF old = ::SetBkColor(m_hDC, c);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, r, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, old);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF c) {
    RECT r{x, y, x + cx, y + cy};
    FillSolidRect(&r, c);
}

CPoint CDC::MoveTo(int x, int y) {
    POINT old{0, 0};
    ::MoveToEx(m_hDC, x, y, &old);
    return old;
}

CPaintDC::CPaintDC(CWnd* wnd) : hwnd_(wnd->m_hWnd) {
    Attach(::BeginPaint(hwnd_, &m_ps));
}
CPaintDC::~CPaintDC() {
    ::EndPaint(hwnd_, &m_ps);
    Detach();
}

CClientDC::CClientDC(CWnd* wnd) : hwnd_(AfxHwnd(wnd)) {
    Attach(::GetDC(hwnd_));
}
CClientDC::~CClientDC() {
    ::ReleaseDC(hwnd_, Detach());
}
