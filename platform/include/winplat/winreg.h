// The registry: HKEY_LOCAL_MACHINE and one HKEY_CURRENT_USER per user, kept in
// files of the sandbox. Functions return Windows error numbers.
#pragma once

#include "winplat/windef.h"

// Declares the handle-based interface to stored settings. A caller starts from a predefined root,
// opens or creates a subkey with the access it needs, works on values through the handle returned
// in result, and ends with RegCloseKey. The W forms take UTF-16 text and the A forms ANSI text;
// key deletion and enumeration come only as W.
typedef DWORD REGSAM;
// The cast through LONG sign-extends the value where ULONG_PTR has 64 bits, so HKEY_LOCAL_MACHINE
// becomes 0xFFFFFFFF80000002 there; without it the upper half would be zero and the handle a
// different one.
#define HKEY_CLASSES_ROOT \
    (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000000))))
#define HKEY_CURRENT_USER \
    (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000001))))
#define HKEY_LOCAL_MACHINE \
    (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000002))))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000003))))
#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

WINPLAT_API LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                                 DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES sa,
                                 PHKEY result, LPDWORD disposition);
WINPLAT_API LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass,
                                 DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES sa,
                                 PHKEY result, LPDWORD disposition);
WINPLAT_API LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access,
                               PHKEY result);
WINPLAT_API LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
WINPLAT_API LONG RegCloseKey(HKEY key);
// dataSize goes in as the buffer's size and comes back as the data's, in bytes even for text: "AB"
// with its terminator is 6 in UTF-16.
WINPLAT_API LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                                  LPBYTE data, LPDWORD dataSize);
WINPLAT_API LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type,
                                  LPBYTE data, LPDWORD dataSize);
WINPLAT_API LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                                const BYTE* data, DWORD dataSize);
WINPLAT_API LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type,
                                const BYTE* data, DWORD dataSize);
WINPLAT_API LONG RegDeleteValueW(HKEY key, LPCWSTR valueName);
WINPLAT_API LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
WINPLAT_API LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// nameChars holds the buffer's size in characters on entry and the name's length on return, so set
// it again before each call.
WINPLAT_API LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars,
                               LPDWORD reserved, LPWSTR keyClass, LPDWORD classChars,
                               LPFILETIME lastWriteTime);
WINPLAT_API LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars,
                               LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
