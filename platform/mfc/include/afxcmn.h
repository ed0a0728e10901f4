// The common controls of the class library: up-down, trackbar, tooltip.
#pragma once

#include "afxwin.h"
#include "winplat/commctrl.h"

// Up-down control as message wrappers: each inline method sends one UDM_ message to m_hWnd, so the
// control itself holds the range, position and buddy.
class CSpinButtonCtrl : public CWnd {
    DECLARE_DYNAMIC(CSpinButtonCtrl)
  public:
    // The message wants the upper bound in the low word and the lower in the high word, so 0 to
    // 100 travels as 0x00000064. Bounds beyond 16 bits need SetRange32.
    void SetRange(short lower, short upper) {
        SendMessage(UDM_SETRANGE, 0, MAKELPARAM(upper, lower));
    }
    void SetRange32(int lower, int upper) {
        SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(lower), static_cast<LPARAM>(upper));
    }
    void GetRange(int& lower, int& upper) const;
    void GetRange32(int& lower, int& upper) const {
        SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower),
                    reinterpret_cast<LPARAM>(&upper));
    }
    // The position as UDM_GETPOS gives it: an error in the high word.
    int GetPos() const { return static_cast<int>(SendMessage(UDM_GETPOS)); }
    // Only the low 16 bits of the position are sent. The cast to short gives the previous position
    // its sign back: 0xFFFB returns as -5.
    int SetPos(int pos) {
        return static_cast<short>(SendMessage(UDM_SETPOS, 0, MAKELPARAM(pos, 0)));
    }
    // A position of 0 is also a legal value, so pass `error` to tell a failed read from a real
    // zero.
    int GetPos32(BOOL* error = nullptr) const {
        return static_cast<int>(SendMessage(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(error)));
    }
    int SetPos32(int pos) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, pos)); }
    // Returns the buddy that was replaced; AfxHwnd turns a null `buddy` into a null handle.
    CWnd* SetBuddy(CWnd* buddy) {
        return CWnd::FromHandle(reinterpret_cast<HWND>(
            SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(AfxHwnd(buddy)))));
    }
    CWnd* GetBuddy() const {
        return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY)));
    }
    int SetBase(int base) {
        return static_cast<int>(SendMessage(UDM_SETBASE, static_cast<WPARAM>(base)));
    }
};

class CSliderCtrl : public CWnd {
    DECLARE_DYNAMIC(CSliderCtrl)
  public:
    // The minimum goes in the low word here, the reverse of the up-down control's order.
    // SetRangeMin and SetRangeMax send a whole LPARAM each, so they suit bounds that 16 bits
    // cannot hold.
    void SetRange(int mn, int mx, BOOL redraw = FALSE) {
        SendMessage(TBM_SETRANGE, redraw, MAKELPARAM(mn, mx));
    }
    void SetRangeMin(int mn, BOOL redraw = FALSE) { SendMessage(TBM_SETRANGEMIN, redraw, mn); }
    void SetRangeMax(int mx, BOOL redraw = FALSE) { SendMessage(TBM_SETRANGEMAX, redraw, mx); }
    int GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
    int GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
    int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
    void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
    void SetTicFreq(int freq) { SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(freq)); }
    // Returns the page size that was in force before, not a success flag.
    int SetPageSize(int size) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, size)); }
    int SetLineSize(int size) { return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, size)); }
    int GetPageSize() const { return static_cast<int>(SendMessage(TBM_GETPAGESIZE)); }
    int GetLineSize() const { return static_cast<int>(SendMessage(TBM_GETLINESIZE)); }
};

class CToolTipCtrl : public CWnd {
    DECLARE_DYNAMIC(CToolTipCtrl)
  public:
    // A tooltip window owned by `parent`'s top-level window.
    using CWnd::Create;
    // Declaring this overload hides every Create of CWnd; the using line above brings them back.
    BOOL Create(CWnd* parent, DWORD style = 0);
    // A tool for a control (its window is the tool's id): text given, or a
    // string id of the current resource module, or LPSTR_TEXTCALLBACKW.
    BOOL AddTool(CWnd* wnd, LPCWSTR text = LPSTR_TEXTCALLBACKW, LPCRECT rect = nullptr,
                 UINT_PTR toolId = 0);
    BOOL AddTool(CWnd* wnd, UINT textId, LPCRECT rect = nullptr, UINT_PTR toolId = 0);
    void DelTool(CWnd* wnd, UINT_PTR toolId = 0);
    void UpdateTipText(LPCWSTR text, CWnd* wnd, UINT_PTR toolId = 0);
    void UpdateTipText(UINT textId, CWnd* wnd, UINT_PTR toolId = 0);
    void Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, activate); }
    void RelayEvent(LPMSG msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
    // Setting a width also lets the tip break into several lines; -1 removes the limit. The
    // previous width is returned.
    int SetMaxTipWidth(int width) {
        return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width));
    }
    int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
    void Pop() { SendMessage(TTM_POP); }

  private:
    void FillTool(TOOLINFOW& ti, CWnd* wnd, UINT_PTR toolId, LPCRECT rect) const;
};
