// The shell's folder functions (shfolder.dll, shell32.dll) and the COM task
// allocator (ole32.dll): per-user folders of the sandbox.
#pragma once

#include "winplat/windef.h"
#include "winplat/winerror.h"

// types.h declares this same alias. C++ accepts the repetition only while both name the same type,
// so change the two together.
typedef const GUID& REFKNOWNFOLDERID;

#define CSIDL_PERSONAL 0x0005
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
// A flag to OR into a folder number, not a folder itself: CSIDL_LOCAL_APPDATA with it is 0x801c,
// which asks for the folder to be made if absent.
#define CSIDL_FLAG_CREATE 0x8000
#define SHGFP_TYPE_CURRENT 0

// {A520A1A4-1780-4FF6-BD18-167343C5AF16}
inline constexpr GUID FOLDERID_LocalAppDataLow = {
    0xA520A1A4, 0x1780, 0x4FF6, {0xBD, 0x18, 0x16, 0x73, 0x43, 0xC5, 0xAF, 0x16}};

// No buffer size is passed, so `path` must have room for MAX_PATH characters.
WINPLAT_API HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags,
                                     LPWSTR path);
WINPLAT_API HRESULT SHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path);
// On success `*path` is a task allocation that the caller owns and releases with CoTaskMemFree.
WINPLAT_API HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token,
                                         PWSTR* path);
WINPLAT_API LPVOID CoTaskMemAlloc(SIZE_T bytes);
WINPLAT_API void CoTaskMemFree(LPVOID mem);
