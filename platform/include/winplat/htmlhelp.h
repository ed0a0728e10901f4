// HTML Help: topics of a compiled help file and the help window types. The
// platform shows nothing: each call is recorded for tests
// (winplat/services_testing.h).
#pragma once

#include <cstddef>

#include "winplat/windef.h"
#include "winplat/winuser.h"

#define HH_DISPLAY_TOPIC 0x0000
#define HH_SET_WIN_TYPE 0x0004
#define HH_GET_WIN_TYPE 0x0005
#define HH_HELP_CONTEXT 0x000F
#define HH_CLOSE_ALL 0x0012

#define HH_MAX_TABS 19

#define HHWIN_PROP_CHANGE_TITLE 0x00002000

#define HHWIN_PARAM_PROPERTIES 0x00000002
#define HHWIN_PARAM_STYLES 0x00000004
#define HHWIN_PARAM_EXSTYLES 0x00000008
#define HHWIN_PARAM_RECT 0x00000010
#define HHWIN_PARAM_SHOWSTATE 0x00000020
#define HHWIN_PARAM_TB_FLAGS 0x00000100
#define HHWIN_PARAM_TABPOS 0x00000400
#define HHWIN_PARAM_TABORDER 0x00000800

// A help window type. The strings are ANSI or UTF-16 as fUniCodeStrings says.
struct HH_WINTYPE {
    int cbStruct;
    BOOL fUniCodeStrings;
    const void* pszType;
    DWORD fsValidMembers;
    DWORD fsWinProperties;
    const void* pszCaption;
    DWORD dwStyles;
    DWORD dwExStyles;
    RECT rcWindowPos;
    int nShowState;
    HWND hwndHelp;
    HWND hwndCaller;
    void* paInfoTypes;
    HWND hwndToolBar;
    HWND hwndNavigation;
    HWND hwndHTML;
    int iNavWidth;
    RECT rcHTML;
    const void* pszToc;
    const void* pszIndex;
    const void* pszFile;
    const void* pszHome;
    DWORD fsToolBarFlags;
    BOOL fNotExpanded;
    int curNavType;
    int tabpos;
    int idNotify;
    BYTE tabOrder[HH_MAX_TABS + 1];
    int cHistory;
    const void* pszJump1;
    const void* pszJump2;
    const void* pszUrlJump1;
    const void* pszUrlJump2;
    RECT rcMinSize;
    int cbInfoTypes;
    const void* pszCustomTabs;
};
typedef HH_WINTYPE* PHH_WINTYPE;
static_assert(sizeof(HH_WINTYPE) == (sizeof(void*) == 8 ? 280 : 196));
static_assert(offsetof(HH_WINTYPE, rcWindowPos) == (sizeof(void*) == 8 ? 40 : 32));
static_assert(offsetof(HH_WINTYPE, hwndCaller) == (sizeof(void*) == 8 ? 72 : 56));
static_assert(offsetof(HH_WINTYPE, tabOrder) == (sizeof(void*) == 8 ? 188 : 132));

// HH_HELP_CONTEXT: the help window (null when the file cannot be opened).
// HH_GET_WIN_TYPE: *(HH_WINTYPE**)data gets the stored type and the result
// is its help window (often null); (HWND)-1 when no such type is defined.
WINPLAT_API HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data);
