// The class library's windows: the application object, windows with message
// maps, dialogs with data exchange, the standard controls and thin drawing
// wrappers, over the platform's window system.
#pragma once

#include "afx.h"
#include "winplat/commctrl.h"
#include "winplat/windows.h"

#ifndef WM_WININICHANGE
#define WM_WININICHANGE 0x001A
#endif
#ifndef WM_DEVICECHANGE
#define WM_DEVICECHANGE 0x0219
#endif
#ifndef WM_CTLCOLOR
#define WM_CTLCOLOR 0x0019  // the map's one entry for every WM_CTLCOLOR* message
#endif
#ifndef WM_CTLCOLORMSGBOX
// First of the run of WM_CTLCOLOR* messages. The handlers' macros subtract it to get the CTLCOLOR_
// kind, as in 0x0138 - 0x0132 = 6, CTLCOLOR_STATIC.
#define WM_CTLCOLORMSGBOX 0x0132
#endif
#ifndef CTLCOLOR_MSGBOX
// These numbers must stay equal to each message's distance from WM_CTLCOLORMSGBOX, because the
// kind is computed by subtraction and not looked up.
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6
#endif
// A message sent back to the control it came from is this far up.
#define WM_REFLECT_BASE 0xBC00
#define afx_msg

class CWnd;
class CDC;
class CDataExchange;
class CScrollBar;
class CFont;

// --- Points, sizes, rectangles --------------------------------------------------------

class CSize : public SIZE {
  public:
    CSize() : SIZE{0, 0} {}
    CSize(int x, int y) : SIZE{x, y} {}
    CSize(SIZE s) : SIZE(s) {}
};

class CPoint : public POINT {
  public:
    CPoint() : POINT{0, 0} {}
    CPoint(int x_, int y_) : POINT{x_, y_} {}
    CPoint(POINT p) : POINT(p) {}
    // Unpacks a mouse message's coordinates. The casts to short keep the sign, which matters left
    // of or above the origin: 0x0005FFF6 gives (-10, 5), where plain words would give x = 65526.
    explicit CPoint(LPARAM l)
        : POINT{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))} {}
    void Offset(int dx, int dy) { x += dx, y += dy; }
    bool operator==(POINT p) const { return x == p.x && y == p.y; }
    bool operator!=(POINT p) const { return !(*this == p); }
};

// A RECT with helpers. Right and bottom lie just outside the area, so the width is right - left
// with no 1 added. Nothing keeps the edges in order: Width and Height go negative for a reversed
// rectangle.
class CRect : public RECT {
  public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}
    // Dereferences at once, so the pointer must not be null.
    CRect(const RECT* r) : RECT(*r) {}
    // Corner plus size: (10, 20) with 30 by 40 gives the edges 10, 20, 40, 60.
    CRect(POINT p, SIZE s) : RECT{p.x, p.y, p.x + s.cx, p.y + s.cy} {}
    CRect(POINT tl, POINT br) : RECT{tl.x, tl.y, br.x, br.y} {}
    // Lets a CRect be passed without & to functions that fill in a RECT; they write straight into
    // this object.
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // Integer division drops the half towards zero: edges 0 and 5 give 2, and -5 and 0 give -2.
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    // Empty means no area, so reversed edges count too. IsRectNull below is stricter: {5, 5, 5, 5}
    // is empty but not null.
    BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
    BOOL IsRectNull() const { return !left && !top && !right && !bottom; }
    // The left and top edges count as inside, the right and bottom do not: with edges 0 and 10, 9
    // is in and 10 is out. Adjoining rectangles therefore never both claim a point.
    BOOL PtInRect(POINT p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
    void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
    // Moves every side outwards, so the size grows by twice the amount: 0 to 10 inflated by 2
    // becomes -2 to 12, a width of 14.
    void InflateRect(int dx, int dy) { left -= dx, right += dx, top -= dy, bottom += dy; }
    // Nothing stops at zero: a width of 10 deflated by 6 ends with left 6 and right 4, which
    // IsRectEmpty reports as empty.
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    void NormalizeRect();
    // The :: is needed, because the member's own name hides the platform function. The overlap is
    // written into this rectangle; without an overlap it becomes empty and the result is FALSE.
    BOOL IntersectRect(LPCRECT a, LPCRECT b) { return ::IntersectRect(this, a, b); }
    BOOL UnionRect(LPCRECT a, LPCRECT b) { return ::UnionRect(this, a, b); }
    // Compares the four edges exactly, so two empty rectangles at different places are not equal.
    BOOL EqualRect(LPCRECT r) const {
        return left == r->left && top == r->top && right == r->right && bottom == r->bottom;
    }
    bool operator==(const RECT& r) const { return EqualRect(&r); }
    bool operator!=(const RECT& r) const { return !EqualRect(&r); }
};

// --- Drawing objects ---------------------------------------------------------------------

class CGdiObject : public CObject {
    // Owner of one GDI handle. Copying is deleted because two owners would each delete the same
    // handle; to let a handle outlive its object, take it out with Detach.
    DECLARE_DYNAMIC(CGdiObject)
  public:
    HGDIOBJ m_hObject = nullptr;
    CGdiObject() = default;
    // GDI does not delete a pen, brush or font that is still selected into a device context, so
    // select the previous object back before this one goes out of scope.
    ~CGdiObject() override { DeleteObject(); }
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    operator HGDIOBJ() const { return m_hObject; }
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    BOOL Attach(HGDIOBJ h);
    HGDIOBJ Detach();
    BOOL DeleteObject();
    // Returns the number of bytes written, 0 on failure. `size` must match the structure for the
    // kind of handle, such as LOGFONTW for a font.
    int GetObject(int size, LPVOID out) const { return ::GetObjectW(m_hObject, size, out); }
    // A temporary object for a handle this module did not make; it lives at
    // least until the thread's outermost window message is done.
    static CGdiObject* FromHandle(HGDIOBJ h);
};

// Like the brush, font and bitmap classes below, this has no DECLARE_DYNAMIC, so GetRuntimeClass
// answers CGdiObject and IsKindOf cannot tell these classes apart.
class CPen : public CGdiObject {
  public:
    CPen() = default;
    // The result of CreatePen is dropped here; a caller who needs to know looks for a null
    // GetSafeHandle.
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    // The new handle goes straight into Attach, whose result is the answer. The other inline
    // Create methods of the drawing objects work the same way.
    BOOL CreatePen(int style, int width, COLORREF color) {
        return Attach(::CreatePen(style, width, color));
    }
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
    static CPen* FromHandle(HPEN h);
};

class CBrush : public CGdiObject {
  public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    BOOL CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
    // Reads the system colour once and makes a brush of its own. It can be deleted like any other,
    // but it does not follow a later change of the system colours.
    BOOL CreateSysColorBrush(int index) { return Attach(::CreateSolidBrush(::GetSysColor(index))); }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    static CBrush* FromHandle(HBRUSH h);
};

class CFont : public CGdiObject {
  public:
    BOOL CreateFontIndirect(const LOGFONTW* lf) { return Attach(::CreateFontIndirectW(lf)); }
    // A face at tenths of a point, on the screen (or the given DC).
    BOOL CreatePointFont(int tenths, LPCWSTR face, CDC* dc = nullptr);
    int GetLogFont(LOGFONTW* lf) const { return GetObject(sizeof(LOGFONTW), lf); }
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    static CFont* FromHandle(HFONT h);
};

class CBitmap : public CGdiObject {
  public:
    // From the current resource module.
    BOOL LoadBitmap(UINT id);
    BOOL LoadBitmap(LPCWSTR name);
    // A fresh memory DC holds a one-pixel monochrome bitmap, so a bitmap made compatible with it
    // is monochrome. Pass the window's or screen's DC to get colour.
    BOOL CreateCompatibleBitmap(CDC* dc, int cx, int cy);
    int GetBitmap(BITMAP* bm) const { return GetObject(sizeof(BITMAP), bm); }
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    static CBitmap* FromHandle(HBITMAP h);
};

// Wraps a device context; the drawing methods pass m_hDC to the platform function of the same
// name. Copying is deleted, so one handle does not end up in two objects through a copy.
class CDC : public CObject {
    DECLARE_DYNAMIC(CDC)
  public:
    HDC m_hDC = nullptr;
    CDC() = default;
    ~CDC() override;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return m_hDC; }
    BOOL Attach(HDC h);
    HDC Detach();
    // A temporary object, as CGdiObject::FromHandle.
    static CDC* FromHandle(HDC h);

    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();
    int SaveDC() { return ::SaveDC(m_hDC); }
    // Takes the number SaveDC returned, or -1 for the latest save. Going back to an earlier level
    // also drops the levels saved after it.
    BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    CFont* SelectObject(CFont* font);
    CBitmap* SelectObject(CBitmap* bitmap);
    // Works on raw handles and returns the previous object's handle, which the caller keeps in
    // order to select it back when drawing is done.
    HGDIOBJ SelectObject(HGDIOBJ obj) { return ::SelectObject(m_hDC, obj); }
    CGdiObject* SelectStockObject(int index);

    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }

    BOOL TextOut(int x, int y, LPCWSTR s, int n) { return ::TextOutW(m_hDC, x, y, s, n); }
    BOOL TextOut(int x, int y, const CString& s) {
        return ::TextOutW(m_hDC, x, y, s, s.GetLength());
    }
    // `n` may be -1 for text that ends in a NUL. With DT_CALCRECT in `format` nothing is drawn and
    // `r` is resized to fit the text instead.
    int DrawText(LPCWSTR s, int n, LPRECT r, UINT format) {
        return ::DrawTextW(m_hDC, s, n, r, format);
    }
    int DrawText(const CString& s, LPRECT r, UINT format) {
        return ::DrawTextW(m_hDC, s, s.GetLength(), r, format);
    }
    CSize GetTextExtent(LPCWSTR s, int n) const;
    CSize GetTextExtent(const CString& s) const { return GetTextExtent(s, s.GetLength()); }
    BOOL GetTextMetrics(TEXTMETRICW* tm) const { return ::GetTextMetricsW(m_hDC, tm); }

    // Dereferences `brush` for its handle, so it must not be null. The right column and bottom row
    // of `r` stay unpainted.
    void FillRect(LPCRECT r, CBrush* brush) { ::FillRect(m_hDC, r, *brush); }
    void FillSolidRect(LPCRECT r, COLORREF c);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF c);
    void FrameRect(LPCRECT r, CBrush* brush) { ::FrameRect(m_hDC, r, *brush); }
    void DrawFocusRect(LPCRECT r) { ::DrawFocusRect(m_hDC, r); }
    CPoint MoveTo(int x, int y);
    // Draws from the current position, which MoveTo sets, up to but not including the end point,
    // and leaves the position there.
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
    BOOL Rectangle(LPCRECT r) { return ::Rectangle(m_hDC, r->left, r->top, r->right, r->bottom); }
    // A null `src` is accepted for raster operations that read no source, such as PATCOPY or
    // BLACKNESS.
    BOOL BitBlt(int x, int y, int cx, int cy, CDC* src, int xs, int ys, DWORD rop) {
        return ::BitBlt(m_hDC, x, y, cx, cy, src ? src->m_hDC : nullptr, xs, ys, rop);
    }
    // Unlike BitBlt this needs a source. Pixels of colour `transparent` are skipped, and the sw by
    // sh area is stretched to cx by cy when the sizes differ.
    BOOL TransparentBlt(int x, int y, int cx, int cy, CDC* src, int xs, int ys, int sw, int sh,
                        UINT transparent) {
        return ::TransparentBlt(m_hDC, x, y, cx, cy, src->m_hDC, xs, ys, sw, sh, transparent);
    }
    BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }

  private:
    bool owned_ = false;
};

class CPaintDC : public CDC {
  public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    // Public so that a paint handler can read rcPaint and draw only the part that needs it.
    PAINTSTRUCT m_ps{};

  private:
    HWND hwnd_;
};

class CClientDC : public CDC {
  public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

  private:
    HWND hwnd_;
};

// --- Message maps ---------------------------------------------------------------------

struct AFX_MSGARGS {
    // Handlers that share one map entry still need the real message: the WM_CTLCOLOR entry works
    // out the kind of control from it.
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // The answer for the sender, kept apart from the BOOL an entry returns. That BOOL says whether
    // the message was handled, so a handled message can still answer 0.
    LRESULT result;
};

// One entry: which message (and, for commands and notifications, which code
// and control ids) and the typed call of the handler.
struct AFX_MSGMAP_ENTRY {
    // Reflected messages are stored with WM_REFLECT_BASE added, so a control's own entries never
    // match the plain message of the same name.
    UINT nMessage;
    // The notification code, or 0 where it plays no part. Codes of WM_NOTIFY are often negative
    // and are cast to UINT by the macros.
    UINT nCode;
    // First and last id, both included; an entry for a single control repeats its id. Window
    // messages and reflected ones leave both at 0.
    UINT nID;
    UINT nLastID;
    // A lambda without captures, converted to a plain function pointer. Null marks the end of the
    // table.
    BOOL (*pfn)(CWnd* self, AFX_MSGARGS& args);
};

struct AFX_MSGMAP {
    // A function and not a pointer to the base's table: its address is a constant, so no class
    // depends on another's static data having been set up first.
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Root of the message-map chain. Each class has its own table plus a link to its base's, so a
// search can start at the most derived class and move up.
class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
  protected:
    // Static, to give exactly this class's table for the link from a derived map. The virtual
    // GetMessageMap gives the table of the object's real class.
    static const AFX_MSGMAP* GetThisMessageMap();

  public:
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // Finds the map's handler of a command or control notification.
    virtual BOOL OnCmdMsg(UINT id, int code, AFX_MSGARGS* args);
};

// Leaves the access at protected, so members declared after it need their own access label.
#define DECLARE_MESSAGE_MAP()                     \
  protected:                                      \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

// Opens GetThisMessageMap and its entry array, and END_MESSAGE_MAP must close them. Because the
// entries sit inside a member function, their lambdas can call protected handlers. ThisClass is
// the type those lambdas cast to.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)          \
    const AFX_MSGMAP* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                     \
    }                                                   \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {   \
        using ThisClass [[maybe_unused]] = theClass;    \
        using TheBaseClass = baseClass;                 \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
// The entry of zeros ends the table, which has no stored length. The static locals are built once,
// on the first call.
#define END_MESSAGE_MAP()                                                                     \
    { 0, 0, 0, 0, nullptr }                                                                   \
    }                                                                                         \
    ;                                                                                         \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, _messageEntries}; \
    return &messageMap;                                                                       \
    }

// The cast from CWnd* is not checked at run time. It compiles only for CWnd and classes derived
// from it, so the entry macros cannot be used in a map of CWinApp.
#define AFX_SELF_ static_cast<ThisClass*>(self_)
// `body` is a single macro argument, so a comma in it must stand inside parentheses. Each body has
// to return whether the message was handled.
#define AFX_ENTRY_(msg, code, id, last, body) \
    {msg, code, id, last, [](CWnd* self_, AFX_MSGARGS& a_) -> BOOL { body; }},
// For handlers that return nothing: args.result is left as it was, and the message counts as
// handled.
#define AFX_VOID_(msg, call) AFX_ENTRY_(msg, 0, 0, 0, (void)a_; AFX_SELF_->call; return TRUE)

// Commands and control notifications.
#define ON_COMMAND(id, fn) AFX_ENTRY_(WM_COMMAND, 0, id, id, (void)a_; AFX_SELF_->fn(); return TRUE)
// One handler serves the whole range, so it receives the command id, taken from the low word of
// wParam.
#define ON_COMMAND_RANGE(first, last, fn) \
    AFX_ENTRY_(WM_COMMAND, 0, first, last, AFX_SELF_->fn(LOWORD(a_.wParam)); return TRUE)
#define ON_CONTROL(code, id, fn) \
    AFX_ENTRY_(WM_COMMAND, code, id, id, (void)a_; AFX_SELF_->fn(); return TRUE)
#define ON_CONTROL_RANGE(code, first, last, fn) \
    AFX_ENTRY_(WM_COMMAND, code, first, last, AFX_SELF_->fn(LOWORD(a_.wParam)); return TRUE)
// BN_CLICKED is 0, so this makes the same entry as ON_COMMAND for that id. A map holding both for
// one id has two entries that match the same click.
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
// The button sends this only when it has the BS_NOTIFY style.
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(BN_DOUBLECLICKED, id, fn)
// A single-line edit also sends this when the program sets its text, so a handler that writes to
// the same control needs a guard against re-entry.
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_UPDATE(id, fn) ON_CONTROL(EN_UPDATE, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_EN_SETFOCUS(id, fn) ON_CONTROL(EN_SETFOCUS, id, fn)
// Sent for the user's choice, not after SetCurSel; code that selects an item itself must do the
// follow-up work itself.
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_CBN_SELENDOK(id, fn) ON_CONTROL(CBN_SELENDOK, id, fn)
#define ON_CBN_EDITCHANGE(id, fn) ON_CONTROL(CBN_EDITCHANGE, id, fn)
#define ON_CBN_KILLFOCUS(id, fn) ON_CONTROL(CBN_KILLFOCUS, id, fn)
#define ON_CBN_DROPDOWN(id, fn) ON_CONTROL(CBN_DROPDOWN, id, fn)
// List boxes send their notifications only with the LBS_NOTIFY style.
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(LBN_DBLCLK, id, fn)
// A static control reports clicks only with the SS_NOTIFY style.
#define ON_STN_CLICKED(id, fn) ON_CONTROL(STN_CLICKED, id, fn)
// WM_NOTIFY: handlers take (NMHDR*, LRESULT*); the _EX forms also the id and
// say whether they handled it.
#define ON_NOTIFY(code, id, fn)                                                \
    AFX_ENTRY_(WM_NOTIFY, static_cast<UINT>(code), id, id,                     \
               AFX_SELF_->fn(reinterpret_cast<NMHDR*>(a_.lParam), &a_.result); \
               return TRUE)
// The handler takes the id first, read from the NMHDR, because the entry covers several controls.
#define ON_NOTIFY_RANGE(code, first, last, fn)                  \
    AFX_ENTRY_(WM_NOTIFY, static_cast<UINT>(code), first, last, \
               auto* h_ = reinterpret_cast<NMHDR*>(a_.lParam);  \
               AFX_SELF_->fn(static_cast<UINT>(h_->idFrom), h_, &a_.result); return TRUE)
// Returns the handler's own BOOL where ON_NOTIFY returns TRUE regardless, so a handler can look at
// a notification and still leave it unhandled.
#define ON_NOTIFY_EX(code, id, fn)                             \
    AFX_ENTRY_(WM_NOTIFY, static_cast<UINT>(code), id, id,     \
               auto* h_ = reinterpret_cast<NMHDR*>(a_.lParam); \
               return AFX_SELF_->fn(static_cast<UINT>(h_->idFrom), h_, &a_.result))
#define ON_NOTIFY_EX_RANGE(code, first, last, fn)               \
    AFX_ENTRY_(WM_NOTIFY, static_cast<UINT>(code), first, last, \
               auto* h_ = reinterpret_cast<NMHDR*>(a_.lParam);  \
               return AFX_SELF_->fn(static_cast<UINT>(h_->idFrom), h_, &a_.result))
// The handler gets the raw parameters and its LRESULT becomes the answer. The message counts as
// handled whatever the value, 0 included.
#define ON_MESSAGE(msg, fn) \
    AFX_ENTRY_(msg, 0, 0, 0, a_.result = AFX_SELF_->fn(a_.wParam, a_.lParam); return TRUE)

// Window messages with their typed handlers.
#define ON_WM_PAINT() AFX_VOID_(WM_PAINT, OnPaint())
#define ON_WM_DESTROY() AFX_VOID_(WM_DESTROY, OnDestroy())
#define ON_WM_CLOSE() AFX_VOID_(WM_CLOSE, OnClose())
// The handler's int is the message's answer: 0 lets creation go on and -1 makes the window's
// creation fail.
#define ON_WM_CREATE()                                                                        \
    AFX_ENTRY_(WM_CREATE, 0, 0, 0,                                                            \
               a_.result = AFX_SELF_->OnCreate(reinterpret_cast<LPCREATESTRUCTW>(a_.lParam)); \
               return TRUE)
// The two sizes are the client area's, low word width and high word height; wParam says how the
// window was sized, such as SIZE_MINIMIZED.
#define ON_WM_SIZE()                                                                           \
    AFX_ENTRY_(                                                                                \
        WM_SIZE, 0, 0, 0,                                                                      \
        AFX_SELF_->OnSize(static_cast<UINT>(a_.wParam), static_cast<short>(LOWORD(a_.lParam)), \
                          static_cast<short>(HIWORD(a_.lParam)));                              \
        return TRUE)
#define ON_WM_TIMER() \
    AFX_ENTRY_(WM_TIMER, 0, 0, 0, AFX_SELF_->OnTimer(static_cast<UINT_PTR>(a_.wParam)); return TRUE)
// A nonzero answer tells the system that the background has been painted.
#define ON_WM_ERASEBKGND()                                                                      \
    AFX_ENTRY_(                                                                                 \
        WM_ERASEBKGND, 0, 0, 0,                                                                 \
        a_.result = AFX_SELF_->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(a_.wParam))); \
        return TRUE)
// One entry for all kinds of control. The subtraction needs args.message to be the real message:
// for a list box 0x0134 - 0x0132 = 2, CTLCOLOR_LISTBOX. The returned brush is the answer.
#define ON_WM_CTLCOLOR()                                                                           \
    AFX_ENTRY_(                                                                                    \
        WM_CTLCOLOR, 0, 0, 0,                                                                      \
        a_.result = reinterpret_cast<LRESULT>(AFX_SELF_->OnCtlColor(                               \
            CDC::FromHandle(reinterpret_cast<HDC>(a_.wParam)),                                     \
            CWnd::FromHandle(reinterpret_cast<HWND>(a_.lParam)), a_.message - WM_CTLCOLORMSGBOX)); \
        return TRUE)
#define ON_WM_HELPINFO()                                                                  \
    AFX_ENTRY_(WM_HELP, 0, 0, 0,                                                          \
               a_.result = AFX_SELF_->OnHelpInfo(reinterpret_cast<HELPINFO*>(a_.lParam)); \
               return TRUE)
// The point is in screen coordinates. From the keyboard the lParam is -1, which CPoint unpacks to
// (-1, -1), so the handler must then choose a place itself.
#define ON_WM_CONTEXTMENU()                                                                  \
    AFX_ENTRY_(WM_CONTEXTMENU, 0, 0, 0,                                                      \
               AFX_SELF_->OnContextMenu(CWnd::FromHandle(reinterpret_cast<HWND>(a_.wParam)), \
                                        CPoint(a_.lParam));                                  \
               return TRUE)
// The text names the section that changed and can be null.
#define ON_WM_WININICHANGE()                                                    \
    AFX_ENTRY_(WM_WININICHANGE, 0, 0, 0,                                        \
               AFX_SELF_->OnWinIniChange(reinterpret_cast<LPCWSTR>(a_.lParam)); \
               return TRUE)
#define ON_WM_DEVMODECHANGE()                                                   \
    AFX_ENTRY_(WM_DEVMODECHANGE, 0, 0, 0,                                       \
               AFX_SELF_->OnDevModeChange(reinterpret_cast<LPWSTR>(a_.lParam)); \
               return TRUE)
// The second argument is DWORD_PTR wide because some events carry a pointer to a structure in
// lParam.
#define ON_WM_DEVICECHANGE()                                                             \
    AFX_ENTRY_(WM_DEVICECHANGE, 0, 0, 0,                                                 \
               a_.result = AFX_SELF_->OnDeviceChange(static_cast<UINT>(a_.wParam),       \
                                                     static_cast<DWORD_PTR>(a_.lParam)); \
               return TRUE)
// The position has only 16 bits. A high word of 0xFFFB becomes -5 as a short and 0xFFFFFFFB in a
// UINT parameter, so casting that to int gives -5 again. The lParam handle is null for a window's
// own scroll bars.
#define AFX_SCROLL_(msg, fn)                                                            \
    AFX_ENTRY_(msg, 0, 0, 0,                                                            \
               AFX_SELF_->fn(LOWORD(a_.wParam), static_cast<short>(HIWORD(a_.wParam)),  \
                             reinterpret_cast<CScrollBar*>(                             \
                                 CWnd::FromHandle(reinterpret_cast<HWND>(a_.lParam)))); \
               return TRUE)
#define ON_WM_HSCROLL() AFX_SCROLL_(WM_HSCROLL, OnHScroll)
#define ON_WM_VSCROLL() AFX_SCROLL_(WM_VSCROLL, OnVScroll)
// The low word of lParam is the hit-test code and the high word the mouse message. Answering TRUE
// stops further handling, so the cursor the handler set remains.
#define ON_WM_SETCURSOR()                                                                       \
    AFX_ENTRY_(                                                                                 \
        WM_SETCURSOR, 0, 0, 0,                                                                  \
        a_.result = AFX_SELF_->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(a_.wParam)), \
                                           LOWORD(a_.lParam), HIWORD(a_.lParam));               \
        return TRUE)
// wParam holds the key and button flags. The point is in client coordinates and can be negative
// while the mouse is captured.
#define AFX_MOUSE_(msg, fn)                                                                  \
    AFX_ENTRY_(msg, 0, 0, 0, AFX_SELF_->fn(static_cast<UINT>(a_.wParam), CPoint(a_.lParam)); \
               return TRUE)
#define ON_WM_MOUSEMOVE() AFX_MOUSE_(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() AFX_MOUSE_(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE_(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE_(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE_(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_MOUSE_(WM_RBUTTONUP, OnRButtonUp)
// The handler gets the key or character, then the repeat count from the low word and the key flags
// from the high word.
#define AFX_KEY_(msg, fn)                                                                         \
    AFX_ENTRY_(msg, 0, 0, 0,                                                                      \
               AFX_SELF_->fn(static_cast<UINT>(a_.wParam), LOWORD(a_.lParam), HIWORD(a_.lParam)); \
               return TRUE)
#define ON_WM_KEYDOWN() AFX_KEY_(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_KEY_(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() AFX_KEY_(WM_CHAR, OnChar)
// The argument is the window that lost the focus, while OnKillFocus below gets the one receiving
// it. Either handle can be null.
#define ON_WM_SETFOCUS()                                                                   \
    AFX_ENTRY_(WM_SETFOCUS, 0, 0, 0,                                                       \
               AFX_SELF_->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(a_.wParam))); \
               return TRUE)
#define ON_WM_KILLFOCUS()                                                                   \
    AFX_ENTRY_(WM_KILLFOCUS, 0, 0, 0,                                                       \
               AFX_SELF_->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(a_.wParam))); \
               return TRUE)
// The handler returns nothing, so the entry itself answers TRUE, which tells the sender that the
// item was drawn.
#define ON_WM_DRAWITEM()                                                             \
    AFX_ENTRY_(WM_DRAWITEM, 0, 0, 0,                                                 \
               AFX_SELF_->OnDrawItem(static_cast<int>(a_.wParam),                    \
                                     reinterpret_cast<LPDRAWITEMSTRUCT>(a_.lParam)); \
               a_.result = TRUE; return TRUE)
#define ON_WM_MEASUREITEM()                                                                \
    AFX_ENTRY_(WM_MEASUREITEM, 0, 0, 0,                                                    \
               AFX_SELF_->OnMeasureItem(static_cast<int>(a_.wParam),                       \
                                        reinterpret_cast<LPMEASUREITEMSTRUCT>(a_.lParam)); \
               a_.result = TRUE; return TRUE)

// Messages a control's parent sends back to the control (owner drawing,
// colours, its notifications).
#define ON_WM_DRAWITEM_REFLECT()                                                   \
    AFX_ENTRY_(WM_REFLECT_BASE + WM_DRAWITEM, 0, 0, 0,                             \
               AFX_SELF_->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(a_.lParam)); \
               a_.result = TRUE; return TRUE)
// Matches 0xBC00 + 0x002C = 0xBC2C, the parent's WM_MEASUREITEM sent back. The call goes to
// MeasureItem without an id, as the control is the item's owner.
#define ON_WM_MEASUREITEM_REFLECT()                                                      \
    AFX_ENTRY_(WM_REFLECT_BASE + WM_MEASUREITEM, 0, 0, 0,                                \
               AFX_SELF_->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(a_.lParam)); \
               a_.result = TRUE; return TRUE)
// A null brush makes the entry return FALSE, so the message counts as unhandled and another answer
// remains possible. The kind comes out right only when args.message is the original WM_CTLCOLOR*
// value, without WM_REFLECT_BASE.
#define ON_WM_CTLCOLOR_REFLECT()                                                            \
    AFX_ENTRY_(WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, 0,                                      \
               a_.result = reinterpret_cast<LRESULT>(                                       \
                   AFX_SELF_->CtlColor(CDC::FromHandle(reinterpret_cast<HDC>(a_.wParam)),   \
                                       static_cast<UINT>(a_.message - WM_CTLCOLORMSGBOX))); \
               return a_.result != 0)
// Only the code selects the entry. The ids stay 0, because the control is handling its own
// notification.
#define ON_CONTROL_REFLECT(code, fn) \
    AFX_ENTRY_(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, (void)a_; AFX_SELF_->fn(); return TRUE)
#define ON_NOTIFY_REFLECT(code, fn)                                            \
    AFX_ENTRY_(WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code), 0, 0,     \
               AFX_SELF_->fn(reinterpret_cast<NMHDR*>(a_.lParam), &a_.result); \
               return TRUE)

// --- The application ----------------------------------------------------------------------

// The module's one application object. In a shared library its InitInstance
// runs when the library is loaded and ExitInstance when it is freed.
class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)
  public:
    explicit CWinApp(LPCWSTR appName = nullptr);
    ~CWinApp() override;
    // The module state refers to the application object by plain pointer, so it has to stay one
    // object at one address.
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    virtual BOOL InitInstance();
    virtual int ExitInstance();

    LPCWSTR m_pszAppName = nullptr;
    HINSTANCE m_hInstance = nullptr;
    CWnd* m_pMainWnd = nullptr;

  private:
    CString name_;
};

// A message box owned by the thread's active window, captioned with the
// application's name.
int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT textId, UINT type = MB_OK, UINT helpId = UINT(-1));

// The library's entry point: the class library's start and end of the
// module (a module with its own DllMain calls this from it).
BOOL AfxDllMain(HMODULE module, DWORD reason, LPVOID reserved);
// Binds the module state of a program (no DllMain runs for one).
BOOL AfxWinInit(HINSTANCE instance);

// The window of an object that may be null.
inline HWND AfxHwnd(const CWnd* w);

// --- Windows -------------------------------------------------------------------------------

class CWnd : public CCmdTarget {
    // Wraps one window handle and takes part in message maps. Most methods pass m_hWnd straight to
    // the platform function; the virtual ones are the points where derived classes step into
    // message handling.
    DECLARE_DYNAMIC(CWnd)
    DECLARE_MESSAGE_MAP()
  public:
    // Null until a window is created or attached. The thin wrappers do not check it and leave a
    // null handle to the platform function.
    HWND m_hWnd = nullptr;

    CWnd() = default;
    // For the z-order places of SetWindowPos (wndTop, wndTopMost, ...).
    explicit CWnd(HWND place) : m_hWnd(place) {}
    ~CWnd() override;
    // Not windows: their m_hWnd holds a place value such as HWND_TOPMOST, meant only as the
    // `after` argument of SetWindowPos.
    static const CWnd wndTop, wndBottom, wndTopMost, wndNoTopMost;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The handle map: the object of a window, a temporary one for a window
    // no object of this module owns (kept until that window is gone).
    static CWnd* FromHandle(HWND h);
    static CWnd* FromHandlePermanent(HWND h);
    BOOL Attach(HWND h);
    HWND Detach();
    // Takes over a window's messages: its procedure becomes this module's,
    // the old one is called for what the map leaves.
    BOOL SubclassWindow(HWND h);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();

    // For a child window `idOrMenu` carries the control id cast to HMENU; for other windows it is
    // a menu.
    BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                  int cx, int cy, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
    virtual BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                        CWnd* parent, UINT id);
    virtual BOOL DestroyWindow();

    // Messages.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The BOOL says whether the message was handled and `result` receives the answer, so a handled
    // message can answer 0.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // The control's side of a message its parent received. The static, button, list box and combo
    // box classes override it.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual void PostNcDestroy();
    // One override serves both directions: the same list of DDX calls fills the controls or reads
    // them, depending on dx->m_bSaveAndValidate.
    virtual void DoDataExchange(CDataExchange* dx);
    virtual void PreSubclassWindow();
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Sends the message being handled to the control it concerns.
    static BOOL ReflectLastMsg(HWND child, LRESULT* result = nullptr);
    // The old procedure with the message being handled now.
    LRESULT Default();
    // TRUE reads the controls into the variables and FALSE writes the variables to the controls.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    // Thin wrappers of the window functions.
    LRESULT SendMessage(UINT m, WPARAM w = 0, LPARAM l = 0) const {
        return ::SendMessageW(m_hWnd, m, w, l);
    }
    // Returns before the message is handled, so anything a parameter points to must live until
    // then. With m_hWnd null the message goes to the calling thread's own queue and does not fail.
    BOOL PostMessage(UINT m, WPARAM w = 0, LPARAM l = 0) const {
        return ::PostMessageW(m_hWnd, m, w, l);
    }
    LRESULT SendDlgItemMessage(int id, UINT m, WPARAM w = 0, LPARAM l = 0) const {
        return ::SendDlgItemMessageW(m_hWnd, id, m, w, l);
    }
    CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
    // Gives the bare handle without going through the handle map. It is null when no child has
    // this id.
    void GetDlgItem(int id, HWND* out) const { *out = ::GetDlgItem(m_hWnd, id); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    CWnd* GetTopLevelParent() const;
    CWnd* GetWindow(UINT cmd) const { return FromHandle(::GetWindow(m_hWnd, cmd)); }
    BOOL IsChild(const CWnd* w) const { return ::IsChild(m_hWnd, AfxHwnd(w)); }
    void SetWindowText(LPCWSTR s) { ::SetWindowTextW(m_hWnd, s); }
    // `max` counts the closing NUL, so at most max - 1 characters are copied and longer text is
    // cut.
    int GetWindowText(LPWSTR buf, int max) const { return ::GetWindowTextW(m_hWnd, buf, max); }
    void GetWindowText(CString& s) const;
    int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
    void SetDlgItemText(int id, LPCWSTR s) { ::SetDlgItemTextW(m_hWnd, id, s); }
    int GetDlgItemText(int id, CString& s) const;
    // With isSigned TRUE the UINT is shown as a signed number, so 0xFFFFFFFB appears as -5.
    void SetDlgItemInt(int id, UINT v, BOOL isSigned = TRUE) {
        ::SetDlgItemInt(m_hWnd, id, v, isSigned);
    }
    // Text that is no number also gives 0, and only `ok` tells the two apart. A signed result
    // comes back in a UINT: "-5" reads as 0xFFFFFFFB and has to be cast to int.
    UINT GetDlgItemInt(int id, BOOL* ok = nullptr, BOOL isSigned = TRUE) const {
        return ::GetDlgItemInt(m_hWnd, id, ok, isSigned);
    }
    void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
    UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
    // Checks `check` and clears every other id from `first` to `last`, so the group's ids must be
    // consecutive and hold nothing but its radio buttons.
    void CheckRadioButton(int first, int last, int check) {
        ::CheckRadioButton(m_hWnd, first, last, check);
    }
    int GetCheckedRadioButton(int first, int last) const;
    // The result is the former state, not success: TRUE means the window was disabled before.
    // ShowWindow below likewise tells whether it was visible.
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
    // Screen coordinates, whereas GetClientRect gives client coordinates that start at 0, 0.
    void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
    void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
    void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
    void ClientToScreen(LPRECT r) const;
    void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
    void ScreenToClient(LPRECT r) const;
    // A RECT has the layout of two POINTs, hence the cast and the count of 2. A null `to` maps to
    // screen coordinates.
    void MapWindowPoints(CWnd* to, LPRECT r) const {
        ::MapWindowPoints(m_hWnd, AfxHwnd(to), reinterpret_cast<LPPOINT>(r), 2);
    }
    void MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, x, y, cx, cy, repaint);
    }
    // Turns edges into a size: {10, 20, 110, 70} moves the window to 10, 20 with 100 by 50. A
    // child's place is relative to its parent's client area, so a rectangle from GetWindowRect
    // must be converted first.
    void MoveWindow(LPCRECT r, BOOL repaint = TRUE) {
        MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
    }
    // HWND_TOP is 0, so a null `after` places the window at the top unless `flags` holds
    // SWP_NOZORDER.
    BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
        return ::SetWindowPos(m_hWnd, AfxHwnd(after), x, y, cx, cy, flags);
    }
    void CenterWindow(CWnd* alternate = nullptr);
    // Only marks the whole client area; painting follows with a later WM_PAINT, or at once through
    // UpdateWindow.
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void InvalidateRect(LPCRECT r, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, r, erase); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    // The default flags erase and paint before the call returns. Passing `flags` replaces the
    // whole set, so RDW_INVALIDATE must be named again if it is wanted.
    BOOL RedrawWindow(LPCRECT r = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
        return ::RedrawWindow(m_hWnd, r, nullptr, flags);
    }
    // Switching drawing back on does not repaint what changed meanwhile, so follow SetRedraw(TRUE)
    // with Invalidate.
    void SetRedraw(BOOL redraw = TRUE) { SendMessage(WM_SETREDRAW, redraw); }
    // The window does not take over the font, and the CFont deletes its handle when destroyed, so
    // the CFont must live as long as the window uses it.
    void SetFont(CFont* font, BOOL redraw = TRUE);
    CFont* GetFont() const;
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    CWnd* SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
    CWnd* GetNextDlgTabItem(CWnd* control, BOOL previous = FALSE) const {
        return FromHandle(::GetNextDlgTabItem(m_hWnd, AfxHwnd(control), previous));
    }
    CDC* GetDC();
    // Each GetDC needs this call on the same window, once drawing is finished.
    int ReleaseDC(CDC* dc);
    int SetScrollPos(int bar, int pos, BOOL redraw = TRUE) {
        return ::SetScrollPos(m_hWnd, bar, pos, redraw);
    }
    int GetScrollPos(int bar) const { return ::GetScrollPos(m_hWnd, bar); }
    // Owned by this window. With a null caption the system's own "Error" title appears, unlike
    // AfxMessageBox, which uses the application's name.
    int MessageBox(LPCWSTR text, LPCWSTR caption = nullptr, UINT type = MB_OK) {
        return ::MessageBoxW(m_hWnd, text, caption, type);
    }

  protected:
    // Default handlers: each passes the message on to the old procedure.
    afx_msg void OnPaint() { Default(); }
    afx_msg void OnDestroy() { Default(); }
    afx_msg void OnClose() { Default(); }
    afx_msg int OnCreate(LPCREATESTRUCTW) { return static_cast<int>(Default()); }
    // The parameters are unnamed because Default resends the message being handled, with its
    // original values. An override that calls the base with changed arguments does not change what
    // the old procedure sees.
    afx_msg void OnSize(UINT, int, int) { Default(); }
    afx_msg void OnTimer(UINT_PTR) { Default(); }
    // The old procedure's answer is handed back, so an override that calls the base should return
    // this value.
    afx_msg BOOL OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    afx_msg BOOL OnHelpInfo(HELPINFO*) { return static_cast<BOOL>(Default()); }
    afx_msg void OnContextMenu(CWnd*, CPoint) { Default(); }
    afx_msg void OnWinIniChange(LPCWSTR) { Default(); }
    afx_msg void OnDevModeChange(LPWSTR) { Default(); }
    afx_msg BOOL OnDeviceChange(UINT, DWORD_PTR) { return static_cast<BOOL>(Default()); }
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg BOOL OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
    afx_msg void OnMouseMove(UINT, CPoint) { Default(); }
    afx_msg void OnLButtonDown(UINT, CPoint) { Default(); }
    afx_msg void OnLButtonUp(UINT, CPoint) { Default(); }
    afx_msg void OnLButtonDblClk(UINT, CPoint) { Default(); }
    afx_msg void OnRButtonDown(UINT, CPoint) { Default(); }
    afx_msg void OnRButtonUp(UINT, CPoint) { Default(); }
    afx_msg void OnKeyDown(UINT, UINT, UINT) { Default(); }
    afx_msg void OnKeyUp(UINT, UINT, UINT) { Default(); }
    afx_msg void OnChar(UINT, UINT, UINT) { Default(); }
    afx_msg void OnSetFocus(CWnd*) { Default(); }
    afx_msg void OnKillFocus(CWnd*) { Default(); }
    afx_msg void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
    afx_msg void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis);

  public:
    WNDPROC m_pfnSuper = nullptr;  // the procedure before this module's

    friend LRESULT AfxCallWndProc(CWnd*, HWND, UINT, WPARAM, LPARAM);
};

// This module's window procedure, dialog procedure and creation hook: the
// next window the thread creates is attached to `wnd`.
LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AfxDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Call directly before creating the window: the hook takes the thread's next window, so one
// created in between would be attached to `wnd` instead.
void AfxHookWindowCreate(CWnd* wnd);
// Belongs after every hooked creation, also a failed one; otherwise the hook would still be
// waiting for the next, unrelated window.
BOOL AfxUnhookWindowCreate();

// Declared before CWnd because its inline methods call it, and defined here because it needs the
// complete class.
inline HWND AfxHwnd(const CWnd* w) {
    return w ? w->m_hWnd : nullptr;
}

// --- Dialogs -----------------------------------------------------------------------------

class CDataExchange {
  public:
    // The state of one pass over a dialog's controls, handed to each DDX call in turn: the
    // direction, the dialog, and whether a value was refused.
    CDataExchange(CWnd* dlg, BOOL save) : m_bSaveAndValidate(save), m_pDlgWnd(dlg) {}
    // TRUE moves data from the controls to the variables, FALSE the other way.
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    // Set when a value could not be taken; the rest of the exchange is skipped.
    BOOL m_bFail = FALSE;
    HWND PrepareCtrl(int id);
    // Does nothing beyond PrepareCtrl, so edit controls get no extra treatment at this point.
    HWND PrepareEditCtrl(int id) { return PrepareCtrl(id); }
    // Stops the exchange on this control: tells the user and gives it the keyboard.
    void Fail(HWND control, LPCWSTR message);
};

// Called from DoDataExchange like the functions below. The variable is passed by reference because
// the same call may read it or write it, depending on the direction in `dx`.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& value);
void DDX_LBIndex(CDataExchange* dx, int id, int& value);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
    DECLARE_MESSAGE_MAP()
  public:
    // Sets no template, so a modal dialog made this way needs InitModalIndirect before DoModal.
    CDialog() = default;
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    explicit CDialog(LPCWSTR templateName, CWnd* parent = nullptr);
    ~CDialog() override;

    // Runs the dialog modally: from the template id (in the current resource
    // module) or the template handed over; -1 when it could not be made.
    virtual INT_PTR DoModal();
    // Supplies a template in memory, by pointer here and by global memory handle in the next
    // overload. Call it before DoModal, which runs the dialog.
    BOOL InitModalIndirect(LPCDLGTEMPLATE tmpl, CWnd* parent = nullptr);
    BOOL InitModalIndirect(HGLOBAL tmpl, CWnd* parent = nullptr);
    // Modeless.
    using CWnd::Create;
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    virtual BOOL CreateIndirect(LPCDLGTEMPLATE tmpl, CWnd* parent = nullptr);
    // `result` becomes the value DoModal returns. This is for modal dialogs; a modeless one is
    // closed with DestroyWindow.
    void EndDialog(int result);

    // Return TRUE to let the system focus the first control, or FALSE after setting the focus
    // yourself.
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* msg) override;

    // With lParam 0, wParam is a direction: 0 goes to the next tab stop and 1 to the previous one.
    void NextDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
    void PrevDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 1, 0); }
    // The TRUE in lParam makes wParam a window handle. Unlike a bare SetFocus, this message also
    // keeps the default button's border up to date.
    void GotoDlgCtrl(CWnd* control) {
        ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(AfxHwnd(control)), TRUE);
    }
    void SetDefID(UINT id) { ::SendMessageW(m_hWnd, DM_SETDEFID, id, 0); }
    // The high word is DC_HASDEFID when there is a default button and the low word is its id, so
    // take LOWORD before comparing. The whole value is 0 when there is none.
    DWORD GetDefID() const { return static_cast<DWORD>(::SendMessageW(m_hWnd, DM_GETDEFID, 0, 0)); }

    LPCWSTR m_lpszTemplateName = nullptr;
    UINT m_nIDHelp = 0;
    HGLOBAL m_hDialogTemplate = nullptr;
    LPCDLGTEMPLATE m_lpDialogTemplate = nullptr;
    CWnd* m_pParentWnd = nullptr;

  protected:
    // Has the raw (WPARAM, LPARAM) form that ON_MESSAGE calls, unlike the virtual OnInitDialog
    // that dialogs override.
    afx_msg LRESULT HandleInitDialog(WPARAM, LPARAM);
    HWND ParentHwnd() const;

  private:
    // The resource id the dialog was made for, kept when it runs from a
    // template in memory, so that the window system still knows it by that id.
    UINT m_nTemplateId = 0;
};

// --- Controls -----------------------------------------------------------------------------

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
  public:
    // Returns the icon shown before. The control does not take over the new one, so destroying
    // either stays the caller's job.
    HICON SetIcon(HICON icon) {
        return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon)));
    }
    HICON GetIcon() const { return reinterpret_cast<HICON>(SendMessage(STM_GETICON)); }
    HBITMAP SetBitmap(HBITMAP bm) {
        return reinterpret_cast<HBITMAP>(
            SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bm)));
    }
    // Does nothing by default, so an owner-drawn control stays blank until a derived class
    // overrides this. ON_WM_DRAWITEM_REFLECT calls a method of this name.
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
  public:
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
    // Combines the check state with bits for pushed and focused, so mask the result before
    // comparing it.
    UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
    // The low 16 bits of a window style belong to the control class and the rest are WS_ bits:
    // 0x50000003 gives 3, BS_AUTOCHECKBOX.
    UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
    // The image kind in wParam must match the handle in lParam. The button's previous icon is
    // returned, and the caller still owns both.
    HICON SetIcon(HICON icon) {
        return reinterpret_cast<HICON>(
            SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)));
    }
    HBITMAP SetBitmap(HBITMAP bm) {
        return reinterpret_cast<HBITMAP>(
            SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bm)));
    }
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CEdit : public CWnd {
    DECLARE_DYNAMIC(CEdit)
  public:
    // 0 does not forbid text but selects the control's largest limit. The limit holds for typing
    // and pasting, not for text set by SetWindowText.
    void LimitText(int max = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(max)); }
    void SetLimitText(UINT max) { SendMessage(EM_LIMITTEXT, max); }
    UINT GetLimitText() const { return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT)); }
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    void GetSel(int& start, int& end) const;
    // Packs both ends into 16 bits each: 0x00050002 means from 2 up to 5. For longer texts use the
    // overload with two references.
    DWORD GetSel() const { return static_cast<DWORD>(SendMessage(EM_GETSEL)); }
    // Without a selection the text is inserted at the caret. With canUndo FALSE the user cannot
    // undo the change.
    void ReplaceSel(LPCWSTR text, BOOL canUndo = FALSE) {
        SendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text));
    }
    BOOL SetReadOnly(BOOL readOnly = TRUE) {
        return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly));
    }
    BOOL GetModify() const { return static_cast<BOOL>(SendMessage(EM_GETMODIFY)); }
    void SetModify(BOOL modified = TRUE) { SendMessage(EM_SETMODIFY, modified); }
    BOOL Undo() { return static_cast<BOOL>(SendMessage(EM_UNDO)); }
    void Clear() { SendMessage(WM_CLEAR); }
    void Copy() { SendMessage(WM_COPY); }
    void Cut() { SendMessage(WM_CUT); }
    void Paste() { SendMessage(WM_PASTE); }
};

class CListBox : public CWnd {
    DECLARE_DYNAMIC(CListBox)
  public:
    int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
    // LB_ERR (-1) when nothing is selected. In a multiple-selection list this is the item with the
    // focus, selected or not.
    int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
    // -1 clears the selection, and the control then returns LB_ERR although nothing went wrong.
    int SetCurSel(int i) {
        return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(i)));
    }
    // Returns the index where the text landed, which in a sorted list need not be the last. Use
    // that index for SetItemData. Negative values are errors.
    int AddString(LPCWSTR s) {
        return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s)));
    }
    // Puts the text exactly at `i`, even in a sorted list; -1 appends it.
    int InsertString(int i, LPCWSTR s) {
        return static_cast<int>(
            SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s)));
    }
    // Returns how many items remain. Later items move down by one, so a loop that deletes several
    // should run from the highest index to the lowest.
    int DeleteString(UINT i) { return static_cast<int>(SendMessage(LB_DELETESTRING, i)); }
    // Item data is only a number to the control: if it holds pointers, free what they point to
    // before calling this.
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
    // An invalid index gives LB_ERR, which looks the same as stored data of -1.
    DWORD_PTR GetItemData(int i) const {
        return static_cast<DWORD_PTR>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(i)));
    }
    int SetItemData(int i, DWORD_PTR data) {
        return static_cast<int>(
            SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(data)));
    }
    // The closing NUL is not counted; a buffer for GetText needs one character more.
    int GetTextLen(int i) const {
        return static_cast<int>(SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(i)));
    }
    void GetText(int i, CString& s) const;
    // The control is not told the buffer's size, so `buf` must hold at least GetTextLen(i) + 1
    // characters.
    int GetText(int i, LPWSTR buf) const {
        return static_cast<int>(
            SendMessage(LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf)));
    }
    // Finds an item that begins with `s`, ignoring case. The search starts after index `after` and
    // wraps round; -1 starts at the top.
    int FindString(int after, LPCWSTR s) const {
        return static_cast<int>(
            SendMessage(LB_FINDSTRING, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(s)));
    }
    // As FindString, but the whole item must match and not just its beginning.
    int FindStringExact(int after, LPCWSTR s) const {
        return static_cast<int>(SendMessage(LB_FINDSTRINGEXACT, static_cast<WPARAM>(after),
                                            reinterpret_cast<LPARAM>(s)));
    }
    int SelectString(int after, LPCWSTR s) {
        return static_cast<int>(
            SendMessage(LB_SELECTSTRING, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(s)));
    }
    int GetTopIndex() const { return static_cast<int>(SendMessage(LB_GETTOPINDEX)); }
    int SetTopIndex(int i) {
        return static_cast<int>(SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(i)));
    }
    // Positive when selected, 0 when not and LB_ERR for a bad index. Test for > 0, since -1 also
    // counts as true.
    int GetSel(int i) const {
        return static_cast<int>(SendMessage(LB_GETSEL, static_cast<WPARAM>(i)));
    }
    // The index matters only for lists with LBS_OWNERDRAWVARIABLE; with one common height it must
    // be 0.
    int SetItemHeight(int i, UINT h) {
        return static_cast<int>(
            SendMessage(LB_SETITEMHEIGHT, static_cast<WPARAM>(i), static_cast<LPARAM>(h)));
    }
    int GetItemHeight(int i) const {
        return static_cast<int>(SendMessage(LB_GETITEMHEIGHT, static_cast<WPARAM>(i)));
    }
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    // A list with one fixed item height asks for it while being created, so a dialog control that
    // is subclassed later does not get this call; SetItemHeight can set it then.
    virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CComboBox : public CWnd {
    DECLARE_DYNAMIC(CComboBox)
  public:
    int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    // -1 clears the selection and the edit field's text, and returns CB_ERR although it worked.
    int SetCurSel(int i) {
        return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(i)));
    }
    int AddString(LPCWSTR s) {
        return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s)));
    }
    int InsertString(int i, LPCWSTR s) {
        return static_cast<int>(
            SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s)));
    }
    // Returns the number of items left, and the indices above `i` drop by one.
    int DeleteString(UINT i) { return static_cast<int>(SendMessage(CB_DELETESTRING, i)); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    DWORD_PTR GetItemData(int i) const {
        return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(i)));
    }
    int SetItemData(int i, DWORD_PTR data) {
        return static_cast<int>(
            SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(data)));
    }
    int GetLBTextLen(int i) const {
        return static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(i)));
    }
    void GetLBText(int i, CString& s) const;
    // `buf` must have room for GetLBTextLen(i) + 1 characters, as the control cannot check its
    // size.
    int GetLBText(int i, LPWSTR buf) const {
        return static_cast<int>(
            SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf)));
    }
    int FindString(int after, LPCWSTR s) const {
        return static_cast<int>(
            SendMessage(CB_FINDSTRING, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(s)));
    }
    int FindStringExact(int after, LPCWSTR s) const {
        return static_cast<int>(SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(after),
                                            reinterpret_cast<LPARAM>(s)));
    }
    // Matches the beginning of an item like FindString, and on success also selects it; CB_ERR
    // leaves the selection as it was.
    int SelectString(int after, LPCWSTR s) {
        return static_cast<int>(
            SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(s)));
    }
    // An index of -1 sets the height of the selection field, and 0 or more that of the list's
    // items.
    int SetItemHeight(int i, UINT h) {
        return static_cast<int>(
            SendMessage(CB_SETITEMHEIGHT, static_cast<WPARAM>(i), static_cast<LPARAM>(h)));
    }
    int GetItemHeight(int i) const {
        return static_cast<int>(SendMessage(CB_GETITEMHEIGHT, static_cast<WPARAM>(i)));
    }
    // Limits what the user can type into the edit field, not the length of the items in the list.
    BOOL LimitText(int max) {
        return static_cast<BOOL>(SendMessage(CB_LIMITTEXT, static_cast<WPARAM>(max)));
    }
    void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, show); }
    BOOL GetDroppedState() const { return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE)); }
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CScrollBar : public CWnd {
    DECLARE_DYNAMIC(CScrollBar)
  public:
    // SB_CTL addresses the control itself. These versions hide CWnd's scroll methods of the same
    // names, which take a bar argument for a window's own bars.
    int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
    int SetScrollPos(int pos, BOOL redraw = TRUE) {
        return ::SetScrollPos(m_hWnd, SB_CTL, pos, redraw);
    }
    void SetScrollRange(int mn, int mx, BOOL redraw = TRUE) {
        ::SetScrollRange(m_hWnd, SB_CTL, mn, mx, redraw);
    }
    BOOL SetScrollInfo(LPSCROLLINFO info, BOOL redraw = TRUE) {
        return ::SetScrollInfo(m_hWnd, SB_CTL, info, redraw) != 0;
    }
    BOOL GetScrollInfo(LPSCROLLINFO info, UINT mask = SIF_ALL) {
        // Sets the size and mask itself, so the caller need not prepare `info`, and an fMask
        // already in it is overwritten. SIF_ALL includes nTrackPos, the full 32-bit position
        // during a drag, which scroll messages cut to 16 bits.
        info->cbSize = sizeof(SCROLLINFO);
        info->fMask = mask;
        return ::GetScrollInfo(m_hWnd, SB_CTL, info);
    }
};
