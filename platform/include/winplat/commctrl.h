// The common controls the window system provides: the up-down control with
// its buddy, the trackbar and tooltips, and the notification header they
// share.
#pragma once

#include "winplat/winuser.h"

// Defines the messages, style bits, notification codes and record layouts through which a program
// drives up-down, trackbar, tooltip and tab controls. Requests go to a control as window messages,
// some with a record in lParam. Up-down, tooltip and tab events come back to the parent through
// WM_NOTIFY; the extended records start with an NMHDR, so a handler can read code first and cast
// afterwards. Static assertions pin the record sizes, so a changed field stops the build.
struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
typedef INITCOMMONCONTROLSEX* LPINITCOMMONCONTROLSEX;
#define ICC_UPDOWN_CLASS 0x00000010
#define ICC_BAR_CLASSES 0x00000004
// Covers the low eight class bits, so it includes ICC_UPDOWN_CLASS (0x10) and ICC_BAR_CLASSES
// (0x04) but not ICC_STANDARD_CLASSES (0x4000).
#define ICC_WIN95_CLASSES 0x000000FF
#define ICC_STANDARD_CLASSES 0x00004000

// The classes are there from the start; these only say so.
WINPLAT_API void InitCommonControls(void);
WINPLAT_API BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc);

// WM_NOTIFY's header
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
typedef NMHDR* LPNMHDR;

// --- Up-down -------------------------------------------------------------------
#define UPDOWN_CLASSW u"msctls_updown32"

#define UDS_WRAP 0x0001
#define UDS_SETBUDDYINT 0x0002
#define UDS_ALIGNRIGHT 0x0004
#define UDS_ALIGNLEFT 0x0008
#define UDS_AUTOBUDDY 0x0010
#define UDS_ARROWKEYS 0x0020
#define UDS_HORZ 0x0040
#define UDS_NOTHOUSANDS 0x0080

// The range and position messages without 32 pack 16-bit values into lParam; a range beyond 16
// bits needs the 32 forms below.
#define UDM_SETRANGE (WM_USER + 101)
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
#define UDM_SETBASE (WM_USER + 109)
#define UDM_GETBASE (WM_USER + 110)
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32 (WM_USER + 113)
#define UDM_GETPOS32 (WM_USER + 114)

// Notification codes count down from zero in unsigned arithmetic, which wraps: UDN_DELTAPOS is
// 0xFFFFFD2E, or -722 read as signed. Compare them as UINT, the type of NMHDR::code.
#define UDN_FIRST (0U - 721U)
#define UDN_DELTAPOS (UDN_FIRST - 1)

struct NMUPDOWN {
    NMHDR hdr;
    int iPos;
    int iDelta;
};
typedef NMUPDOWN* LPNMUPDOWN;

// --- Trackbar -------------------------------------------------------------------
#define TRACKBAR_CLASSW u"msctls_trackbar32"

#define TBS_AUTOTICKS 0x0001
#define TBS_VERT 0x0002
// Zero, so it cannot be tested with a mask; a trackbar is horizontal when TBS_VERT is absent.
#define TBS_HORZ 0x0000
#define TBS_NOTICKS 0x0010

// Numbers from WM_USER up have a meaning only within one window class: TBM_GETRANGEMIN and
// TTM_ACTIVATE are both WM_USER + 1, so a message must reach the right kind of control.
#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_SETPOS (WM_USER + 5)
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETRANGEMIN (WM_USER + 7)
#define TBM_SETRANGEMAX (WM_USER + 8)
#define TBM_SETTICFREQ (WM_USER + 20)
#define TBM_SETPAGESIZE (WM_USER + 21)
#define TBM_GETPAGESIZE (WM_USER + 22)
#define TBM_SETLINESIZE (WM_USER + 23)
#define TBM_GETLINESIZE (WM_USER + 24)

// These arrive in the low word of wParam of WM_HSCROLL or WM_VSCROLL, not through WM_NOTIFY.
#define TB_LINEUP 0
#define TB_LINEDOWN 1
#define TB_PAGEUP 2
#define TB_PAGEDOWN 3
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK 5
#define TB_TOP 6
#define TB_BOTTOM 7
#define TB_ENDTRACK 8

// --- Tooltips -------------------------------------------------------------------
#define TOOLTIPS_CLASSW u"tooltips_class32"

#define TTS_ALWAYSTIP 0x01
#define TTS_NOPREFIX 0x02

#define TTF_IDISHWND 0x0001
#define TTF_CENTERTIP 0x0002
#define TTF_SUBCLASS 0x0010
#define TTF_TRACK 0x0020
#define TTF_ABSOLUTE 0x0080
#define TTF_TRANSPARENT 0x0100

// A marker, not an address: compare it before reading lpszText. It makes the tooltip ask for its
// text with TTN_GETDISPINFOW. The cast through LONG_PTR sets every bit at either pointer width.
#define LPSTR_TEXTCALLBACKW (reinterpret_cast<LPWSTR>(static_cast<LONG_PTR>(-1)))

#define TTM_ACTIVATE (WM_USER + 1)
#define TTM_RELAYEVENT (WM_USER + 7)
#define TTM_GETTOOLCOUNT (WM_USER + 13)
#define TTM_SETMAXTIPWIDTH (WM_USER + 24)
#define TTM_POP (WM_USER + 28)
#define TTM_ADDTOOLW (WM_USER + 50)
#define TTM_DELTOOLW (WM_USER + 51)
#define TTM_GETTEXTW (WM_USER + 56)
#define TTM_UPDATETIPTEXTW (WM_USER + 57)

#define TTN_FIRST (0U - 520U)
#define TTN_SHOW (TTN_FIRST - 1)
#define TTN_POP (TTN_FIRST - 2)
#define TTN_GETDISPINFOW (TTN_FIRST - 10)

struct TOOLINFOW {
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;
    // Holds a window handle instead of a number when uFlags has TTF_IDISHWND.
    UINT_PTR uId;
    RECT rect;
    HINSTANCE hinst;
    LPWSTR lpszText;
    LPARAM lParam;
    void* lpReserved;
};
typedef TOOLINFOW* LPTOOLINFOW;
struct NMTTDISPINFOW {
    NMHDR hdr;
    LPWSTR lpszText;
    // Room for 79 characters and the terminating zero; longer text has to be supplied through
    // lpszText.
    WCHAR szText[80];
    HINSTANCE hinst;
    UINT uFlags;
    LPARAM lParam;
};
typedef NMTTDISPINFOW* LPNMTTDISPINFOW;

#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(NMHDR) == 24 && offsetof(NMHDR, code) == 16);
static_assert(sizeof(NMUPDOWN) == 32 && offsetof(NMUPDOWN, iDelta) == 28);
// On 64-bit, two UINTs (8), two pointer-sized fields (16), the RECT (16) and hinst (8) put
// lpszText at 48.
static_assert(sizeof(TOOLINFOW) == 72 && offsetof(TOOLINFOW, lpszText) == 48);
static_assert(sizeof(NMTTDISPINFOW) == 216 && offsetof(NMTTDISPINFOW, hinst) == 192);
#else
static_assert(sizeof(NMHDR) == 12 && offsetof(NMHDR, code) == 8);
static_assert(sizeof(NMUPDOWN) == 20 && offsetof(NMUPDOWN, iDelta) == 16);
static_assert(sizeof(TOOLINFOW) == 48 && offsetof(TOOLINFOW, lpszText) == 36);
static_assert(sizeof(NMTTDISPINFOW) == 188 && offsetof(NMTTDISPINFOW, hinst) == 176);
#endif
static_assert(sizeof(INITCOMMONCONTROLSEX) == 8);

// --- Tab control ------------------------------------------------------------------
// The property sheet's: a row of labelled tabs. A click on a tab asks the
// parent (TCN_SELCHANGING, which may refuse it with TRUE), then selects it
// and tells TCN_SELCHANGE. TCM_SETCURSEL is silent.
#define WC_TABCONTROLW u"SysTabControl32"

#define TCIF_TEXT 0x0001
#define TCIF_PARAM 0x0008

// Tab messages have a base of their own, above the WM_USER numbers used by the other controls
// here.
#define TCM_FIRST 0x1300
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_DELETEALLITEMS (TCM_FIRST + 9)
#define TCM_GETITEMRECT (TCM_FIRST + 10)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCM_SETCURSEL (TCM_FIRST + 12)
#define TCM_ADJUSTRECT (TCM_FIRST + 40)
#define TCM_GETITEMW (TCM_FIRST + 60)
#define TCM_INSERTITEMW (TCM_FIRST + 62)

#define TCN_FIRST (0U - 550U)
#define TCN_SELCHANGE (TCN_FIRST - 1)
#define TCN_SELCHANGING (TCN_FIRST - 2)

struct TCITEMW {
    // The TCIF_ bits say which of the fields below are valid.
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPWSTR pszText;
    // Capacity of pszText in characters when an item's text is read back.
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
typedef TCITEMW* LPTCITEMW;
static_assert(sizeof(TCITEMW) == (sizeof(void*) == 8 ? 40 : 28));
