// Property sheets: pages made from dialog templates, shown one at a time
// under a tab control with the sheet's OK, Cancel, Apply and Help buttons.
// A page learns of its activation, of leaving, of Apply, Cancel and Help
// through WM_NOTIFY (PSN_) and answers through DWLP_MSGRESULT.
#pragma once

#include "winplat/commctrl.h"

struct PSP__;
typedef struct PSP__* HPROPSHEETPAGE;

struct PROPSHEETPAGEW;
typedef UINT(CALLBACK* LPFNPSPCALLBACKW)(HWND hwnd, UINT message, PROPSHEETPAGEW* page);

struct PROPSHEETPAGEW {
    DWORD dwSize;
    DWORD dwFlags;
    HINSTANCE hInstance;
    union {
        LPCWSTR pszTemplate;
        LPCDLGTEMPLATE pResource;
    };
    union {
        HICON hIcon;
        LPCWSTR pszIcon;
    };
    LPCWSTR pszTitle;
    DLGPROC pfnDlgProc;
    LPARAM lParam;
    LPFNPSPCALLBACKW pfnCallback;
    UINT* pcRefParent;
    LPCWSTR pszHeaderTitle;
    LPCWSTR pszHeaderSubTitle;
#if UINTPTR_MAX > 0xFFFFFFFFu
    // The x86 build's record is the older one, without the activation
    // context: 48 bytes there, 96 here.
    HANDLE hActCtx;
#endif
};
typedef PROPSHEETPAGEW* LPPROPSHEETPAGEW;
typedef const PROPSHEETPAGEW* LPCPROPSHEETPAGEW;
// The first record's size: a page is accepted from this size on.
#define PROPSHEETPAGEW_V1_SIZE (offsetof(PROPSHEETPAGEW, pcRefParent) + sizeof(UINT*))

#define PSP_DEFAULT 0x00000000
#define PSP_DLGINDIRECT 0x00000001
#define PSP_USEHICON 0x00000002
#define PSP_USEICONID 0x00000004
#define PSP_USETITLE 0x00000008
#define PSP_RTLREADING 0x00000010
#define PSP_HASHELP 0x00000020
#define PSP_USEREFPARENT 0x00000040
#define PSP_USECALLBACK 0x00000080
#define PSP_PREMATURE 0x00000400

#define PSPCB_ADDREF 0
#define PSPCB_RELEASE 1
#define PSPCB_CREATE 2

typedef int(CALLBACK* PFNPROPSHEETCALLBACK)(HWND hwnd, UINT message, LPARAM lParam);

struct PROPSHEETHEADERW {
    DWORD dwSize;
    DWORD dwFlags;
    HWND hwndParent;
    HINSTANCE hInstance;
    union {
        HICON hIcon;
        LPCWSTR pszIcon;
    };
    LPCWSTR pszCaption;
    UINT nPages;
    union {
        UINT nStartPage;
        LPCWSTR pStartPage;
    };
    union {
        LPCPROPSHEETPAGEW ppsp;
        HPROPSHEETPAGE* phpage;
    };
    PFNPROPSHEETCALLBACK pfnCallback;
};
typedef PROPSHEETHEADERW* LPPROPSHEETHEADERW;
typedef const PROPSHEETHEADERW* LPCPROPSHEETHEADERW;

#define PSH_DEFAULT 0x00000000
#define PSH_PROPTITLE 0x00000001
#define PSH_USEHICON 0x00000002
#define PSH_USEICONID 0x00000004
#define PSH_PROPSHEETPAGE 0x00000008
#define PSH_WIZARD 0x00000020
#define PSH_USEPSTARTPAGE 0x00000040
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_USECALLBACK 0x00000100
#define PSH_HASHELP 0x00000200
#define PSH_MODELESS 0x00000400

#define PSCB_INITIALIZED 1
#define PSCB_PRECREATE 2

// Notifications to the pages (WM_NOTIFY, from the sheet).
#define PSN_FIRST (0U - 200U)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)

#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2

// lParam: for PSN_APPLY TRUE when OK pressed (FALSE for Apply); for
// PSN_RESET TRUE when the close box ended the sheet.
struct PSHNOTIFY {
    NMHDR hdr;
    LPARAM lParam;
};
typedef PSHNOTIFY* LPPSHNOTIFY;

// Messages to the sheet.
#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)

#define PropSheet_Changed(sheet, page) \
    SendMessageW(sheet, PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0)
#define PropSheet_UnChanged(sheet, page) \
    SendMessageW(sheet, PSM_UNCHANGED, reinterpret_cast<WPARAM>(page), 0)
#define PropSheet_GetTabControl(sheet) \
    reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0))
#define PropSheet_GetCurrentPageHwnd(sheet) \
    reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0))
#define PropSheet_SetCurSel(sheet, page, index) \
    SendMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(page))

// The sheet's own controls.
#define ID_APPLY_NOW 0x3021
#define ID_PSTABCONTROL 0x3020

WINPLAT_API HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW page);
WINPLAT_API BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);
// Modal: >= 1 when a page's changes were applied, 0 when none were, -1 on
// failure. PSH_MODELESS: the sheet's window, which the caller destroys
// once PSM_GETCURRENTPAGEHWND answers NULL.
WINPLAT_API INT_PTR PropertySheetW(LPCPROPSHEETHEADERW header);

#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(PROPSHEETPAGEW) == 96 && offsetof(PROPSHEETPAGEW, lParam) == 48);
static_assert(PROPSHEETPAGEW_V1_SIZE == 72);
static_assert(sizeof(PROPSHEETHEADERW) == 72 && offsetof(PROPSHEETHEADERW, nStartPage) == 48);
static_assert(sizeof(PSHNOTIFY) == 32);
#else
static_assert(sizeof(PROPSHEETPAGEW) == 48 && offsetof(PROPSHEETPAGEW, lParam) == 28);
static_assert(PROPSHEETPAGEW_V1_SIZE == 40);
static_assert(sizeof(PROPSHEETHEADERW) == 40 && offsetof(PROPSHEETHEADERW, nStartPage) == 28);
static_assert(sizeof(PSHNOTIFY) == 16);
#endif
