// The common property-sheet host that the spooler gives a printer driver's
// configuration library: the library is called with PROPSHEETUI_INFO and a
// reason (init, the sheet's header, a page's result, destroy), and adds its
// pages and reports their result through pfnComPropSheet.
#pragma once

#include "winplat/prsht.h"

typedef LONG_PTR(CALLBACK* PFNCOMPROPSHEET)(HANDLE hComPropSheet, UINT function, LPARAM lParam1,
                                            LPARAM lParam2);

// pfnComPropSheet's functions. ADD_HPROPSHEETPAGE: lParam1 a page handle;
// answers a handle for the added page (0 on failure), which SET_RESULT
// names in lParam1 with the result (CPSUI_OK, ...) in lParam2.
#define CPSFUNC_ADD_HPROPSHEETPAGE 0
#define CPSFUNC_SET_RESULT 9

#define CPSUI_CANCEL 0
#define CPSUI_OK 1
#define CPSUI_RESTARTWINDOWS 2
#define CPSUI_REBOOTSYSTEM 3

#define ERR_CPSUI_GETLASTERROR (-1)

#define PROPSHEETUI_INFO_VERSION 0x0100

#define PROPSHEETUI_REASON_INIT 0
#define PROPSHEETUI_REASON_GET_INFO_HEADER 1
#define PROPSHEETUI_REASON_DESTROY 2
#define PROPSHEETUI_REASON_SET_RESULT 3

struct PROPSHEETUI_INFO {
    WORD cbSize;
    WORD Version;
    WORD Flags;
    WORD Reason;
    HANDLE hComPropSheet;
    PFNCOMPROPSHEET pfnComPropSheet;
    LPARAM lParamInit;
    ULONG_PTR UserData;
    ULONG_PTR Result;
};
typedef PROPSHEETUI_INFO* PPROPSHEETUI_INFO;

// The provider's entry: lParam is the reason's record (the caller's
// lParamInit for INIT, PROPSHEETUI_INFO_HEADER, SETRESULT_INFO, and for
// DESTROY TRUE when the sheet ended with OK).
typedef LONG(CALLBACK* PFNPROPSHEETUI)(PPROPSHEETUI_INFO info, LPARAM lParam);

#define PSUIHDRF_NOAPPLYNOW 0x0002
#define PSUIHDRF_PROPTITLE 0x0004
#define PSUIHDRF_USEHICON 0x0008

struct PROPSHEETUI_INFO_HEADER {
    WORD cbSize;
    WORD Flags;
    LPWSTR pTitle;
    HWND hWndParent;
    HINSTANCE hInst;
    union {
        HICON hIcon;
        ULONG_PTR IconID;
    };
};
typedef PROPSHEETUI_INFO_HEADER* PPROPSHEETUI_INFO_HEADER;

struct SETRESULT_INFO {
    WORD cbSize;
    WORD wReserved;
    HANDLE hSetResult;
    LRESULT Result;
};
typedef SETRESULT_INFO* PSETRESULT_INFO;

#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(PROPSHEETUI_INFO) == 48 && offsetof(PROPSHEETUI_INFO, lParamInit) == 24);
static_assert(sizeof(PROPSHEETUI_INFO_HEADER) == 40 &&
              offsetof(PROPSHEETUI_INFO_HEADER, pTitle) == 8);
static_assert(sizeof(SETRESULT_INFO) == 24);
#else
static_assert(sizeof(PROPSHEETUI_INFO) == 28 && offsetof(PROPSHEETUI_INFO, lParamInit) == 16);
static_assert(sizeof(PROPSHEETUI_INFO_HEADER) == 20 &&
              offsetof(PROPSHEETUI_INFO_HEADER, pTitle) == 4);
static_assert(sizeof(SETRESULT_INFO) == 12);
#endif
