// Resources of a module and the thread locale (the part of <winbase.h> that
// the resource calls need).
#pragma once

#include "winplat/types.h"

DECLARE_HANDLE(HRSRC);

#ifndef ERROR_BAD_FORMAT
#define ERROR_BAD_FORMAT 11L
#endif
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_RESOURCE_LANG_NOT_FOUND 1815L
#define ERROR_RESOURCE_ENUM_USER_STOP 15106L

#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)

#define MAKELANGID(p, s) ((static_cast<WORD>(s) << 10) | static_cast<WORD>(p))
#define PRIMARYLANGID(l) (static_cast<WORD>(l) & 0x3FF)
#define SUBLANGID(l) (static_cast<WORD>(l) >> 10)
#define LANGIDFROMLCID(l) (static_cast<WORD>(l))
#define MAKELCID(l, sort) \
    (static_cast<DWORD>((static_cast<DWORD>(static_cast<WORD>(sort)) << 16) | static_cast<WORD>(l)))
#define SORT_DEFAULT 0

typedef BOOL(CALLBACK* ENUMRESNAMEPROCW)(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param);

// A null module is the program. Types and names are integer ids
// (MAKEINTRESOURCE); a text name is never found.
WINPLAT_API HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
WINPLAT_API HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
// The resource's bytes as mapped with the module: valid until FreeLibrary.
WINPLAT_API HGLOBAL LoadResource(HMODULE module, HRSRC resource);
WINPLAT_API LPVOID LockResource(HGLOBAL data);
WINPLAT_API DWORD SizeofResource(HMODULE module, HRSRC resource);
WINPLAT_API BOOL EnumResourceNamesW(HMODULE module, LPCWSTR type, ENUMRESNAMEPROCW proc,
                                    LONG_PTR param);

WINPLAT_API BOOL SetThreadLocale(LCID locale);
WINPLAT_API LCID GetThreadLocale();

// The lines of a profile section as the file holds them (no code-page
// conversion), each terminated, with one more terminator at the end.
WINPLAT_API DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size,
                                            LPCSTR fileName);
