// Code pages and locales: conversions between the ANSI code pages and UTF-16,
// and the locale information the driver asks.
#pragma once

#include "winplat/windef.h"

// Code pages and text.
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400

// Locale.
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_NOUSEROVERRIDE 0x80000000UL
#define LOCALE_ICOUNTRY 0x00000005
#define LOCALE_IMEASURE 0x0000000D
#define LOCALE_SDECIMAL 0x0000000E
#define LOCALE_IDEFAULTANSICODEPAGE 0x00001004

WINPLAT_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcBytes,
                                    LPWSTR dst, int dstChars);
WINPLAT_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcChars,
                                    LPSTR dst, int dstBytes, LPCSTR defaultChar,
                                    LPBOOL usedDefaultChar);
// The system's own conversions in the ANSI code page: as much of the text as
// fits (whole characters only), never an error for a short target. Sizes are
// in bytes; the result is STATUS_SUCCESS (0).
WINPLAT_API NTSTATUS RtlMultiByteToUnicodeN(WCHAR* unicode, ULONG unicodeBytes, ULONG* resultBytes,
                                            const CHAR* multiByte, ULONG multiByteBytes);
WINPLAT_API NTSTATUS RtlUnicodeToMultiByteN(CHAR* multiByte, ULONG multiByteBytes,
                                            ULONG* resultBytes, const WCHAR* unicode,
                                            ULONG unicodeBytes);
WINPLAT_API UINT GetACP();
WINPLAT_API BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar);

WINPLAT_API int GetLocaleInfoW(LCID locale, DWORD type, LPWSTR data, int size);
WINPLAT_API int GetLocaleInfoA(LCID locale, DWORD type, LPSTR data, int size);
WINPLAT_API LCID GetUserDefaultLCID();
WINPLAT_API LCID GetSystemDefaultLCID();

// Comparison of ANSI texts in the ANSI code page; NORM_IGNORECASE is the only
// flag taken.
#define NORM_IGNORECASE 0x00000001
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3
WINPLAT_API int CompareStringA(LCID locale, DWORD flags, LPCSTR text1, int count1, LPCSTR text2,
                               int count2);
