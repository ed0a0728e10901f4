// Version information of a module file (<winver.h>).
#pragma once

#include "winplat/windef.h"

#define VS_FFI_SIGNATURE 0xFEEF04BDL
#define VS_FFI_STRUCVERSION 0x00010000L
#define VS_FF_DEBUG 0x1L
#define VS_FF_PRERELEASE 0x2L
#define VS_FF_PATCHED 0x4L
#define VS_FF_PRIVATEBUILD 0x8L
#define VS_FF_INFOINFERRED 0x10L
#define VS_FF_SPECIALBUILD 0x20L
#define VOS_NT 0x00040000L
#define VOS__WINDOWS32 0x00000004L
#define VOS_NT_WINDOWS32 0x00040004L
#define VFT_UNKNOWN 0L
#define VFT_APP 1L
#define VFT_DLL 2L
#define VFT_DRV 3L
#define VFT2_DRV_PRINTER 1L

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// The file is read, never loaded: no code of it runs.
WINPLAT_API DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
WINPLAT_API DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
WINPLAT_API BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data);
WINPLAT_API BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data);
// "\" gives the VS_FIXEDFILEINFO, "\VarFileInfo\Translation" the language and
// code-page pairs, "\StringFileInfo\llllcccc\Name" a text (length in
// characters with the terminator; the A form gives it in the ANSI code page).
WINPLAT_API BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);
WINPLAT_API BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);
