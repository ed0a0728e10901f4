// The common dialogs: opening and saving files, choosing a font and a
// colour. Here no window is shown: the test script answers (winplat/
// ui_testing.h), and outside tests every dialog is cancelled.
#pragma once

#include <cstddef>

#include "winplat/windef.h"
#include "winplat/wingdi.h"
#include "winplat/winuser.h"

// Declares the records, flags and entry points for the file, font and colour dialogs. The caller
// fills a record, including its size in lStructSize, and passes it to one dialog function, which
// writes the user's choice back into the same record or the buffers it points to. A FALSE return
// covers both cancelling and failure, and CommDlgExtendedError tells them apart. The assertions
// hold each layout to its 64-bit and 32-bit size.
typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR(CALLBACK* LPCFHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR(CALLBACK* LPCCHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

// ---------------------------------------------------------------------------
// Files

struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;  // pairs of zero-terminated texts, then one more zero
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // 1-based
    // Caller's buffer, both input and output: it carries the suggested name in and the chosen path
    // out, with nMaxFile as its capacity in characters.
    LPWSTR lpstrFile;
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    // Character offsets into lpstrFile of the file name and of the extension after its dot: for
    // C:\a\b.txt they are 5 and 7.
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
};
typedef OPENFILENAMEW* LPOPENFILENAMEW;
// The size before the reserved members and FlagsEx.
#define OPENFILENAME_SIZE_VERSION_400W (sizeof(void*) == 8 ? 136 : 76)
// The last three members add 16 bytes to the 136 of the older 64-bit size, and 12 to the 76 of the
// 32-bit one.
static_assert(sizeof(OPENFILENAMEW) == (sizeof(void*) == 8 ? 152 : 88));
static_assert(offsetof(OPENFILENAMEW, Flags) == (sizeof(void*) == 8 ? 96 : 52));
static_assert(offsetof(OPENFILENAMEW, lpstrDefExt) == (sizeof(void*) == 8 ? 104 : 60));
static_assert(offsetof(OPENFILENAMEW, FlagsEx) == (sizeof(void*) == 8 ? 148 : 84));

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ENABLETEMPLATE 0x00000040
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_EXPLORER 0x00080000
// Belongs in FlagsEx, not Flags, where the same value means OFN_READONLY.
#define OFN_EX_NOPLACESBAR 0x00000001

WINPLAT_API BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn);
WINPLAT_API BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn);

// ---------------------------------------------------------------------------
// Fonts

struct CHOOSEFONTA {
    DWORD lStructSize;
    HWND hwndOwner;
    HDC hDC;  // the printer's context with CF_PRINTERFONTS
    LOGFONTA* lpLogFont;
    // A 12-point font is 120.
    INT iPointSize;  // 0.1 points
    DWORD Flags;
    COLORREF rgbColors;
    LPARAM lCustData;
    LPCFHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
    HINSTANCE hInstance;
    LPSTR lpszStyle;
    WORD nFontType;
    // Fills the two bytes after nFontType so that nSizeMin starts on a four-byte boundary, at 92
    // on 64-bit.
    WORD ___MISSING_ALIGNMENT__;
    // The size limits count only with CF_LIMITSIZE; a maximum below the minimum has its own error,
    // CFERR_MAXLESSTHANMIN.
    INT nSizeMin;
    INT nSizeMax;
};
typedef CHOOSEFONTA* LPCHOOSEFONTA;
static_assert(sizeof(CHOOSEFONTA) == (sizeof(void*) == 8 ? 104 : 60));
static_assert(offsetof(CHOOSEFONTA, iPointSize) == (sizeof(void*) == 8 ? 32 : 16));
static_assert(offsetof(CHOOSEFONTA, nFontType) == (sizeof(void*) == 8 ? 88 : 48));

#define CF_SCREENFONTS 0x00000001
#define CF_PRINTERFONTS 0x00000002
#define CF_BOTH (CF_SCREENFONTS | CF_PRINTERFONTS)
#define CF_SHOWHELP 0x00000004
#define CF_ENABLEHOOK 0x00000008
// Without this flag the contents of lpLogFont are output only and do not preselect a font.
#define CF_INITTOLOGFONTSTRUCT 0x00000040
#define CF_EFFECTS 0x00000100
#define CF_NOVECTORFONTS 0x00000800
#define CF_LIMITSIZE 0x00002000
#define CF_TTONLY 0x00040000
#define CF_NOVERTFONTS 0x01000000

#define BOLD_FONTTYPE 0x0100
#define ITALIC_FONTTYPE 0x0200
#define REGULAR_FONTTYPE 0x0400
#define SCREEN_FONTTYPE 0x2000
#define PRINTER_FONTTYPE 0x4000

WINPLAT_API BOOL ChooseFontA(LPCHOOSEFONTA cf);

// ---------------------------------------------------------------------------
// Colours

struct CHOOSECOLORW {
    DWORD lStructSize;
    HWND hwndOwner;
    HWND hInstance;
    // Read as the starting colour only with CC_RGBINIT; holds the chosen colour after success.
    COLORREF rgbResult;
    COLORREF* lpCustColors;  // 16 colours, required
    DWORD Flags;
    LPARAM lCustData;
    LPCCHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
};
typedef CHOOSECOLORW* LPCHOOSECOLORW;
// On 64-bit, four bytes of padding follow each of lStructSize, rgbResult and Flags, which gives
// 72.
static_assert(sizeof(CHOOSECOLORW) == (sizeof(void*) == 8 ? 72 : 36));

#define CC_RGBINIT 0x00000001
#define CC_FULLOPEN 0x00000002
#define CC_PREVENTFULLOPEN 0x00000004
#define CC_SHOWHELP 0x00000008
#define CC_SOLIDCOLOR 0x00000080
#define CC_ANYCOLOR 0x00000100

WINPLAT_API BOOL ChooseColorW(LPCHOOSECOLORW cc);

// ---------------------------------------------------------------------------
// Why the last dialog of the thread failed (0: it was cancelled).

#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define CDERR_NOHOOK 0x000B
#define CDERR_DIALOGFAILURE 0xFFFF
// Font errors start at 0x2000 and file errors at 0x3000; the CDERR_ codes are common to the
// dialogs.
#define CFERR_NOFONTS 0x2001
#define CFERR_MAXLESSTHANMIN 0x2002
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL 0x3003

// Ask on the same thread, straight after a dialog returns FALSE, before another dialog replaces
// the answer.
WINPLAT_API DWORD CommDlgExtendedError(void);
