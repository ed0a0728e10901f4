// Kernel services of the platform: last error, memory, modules, files, profile
// files, registry, code pages, process environment, shared memory, processes
// and data protection. The registry lives in winreg.h, the shell's folder
// functions in shlobj.h and the sockets subset in winsock.h.
#pragma once

#include "winplat/types.h"

WINPLAT_API DWORD GetLastError();
WINPLAT_API void SetLastError(DWORD err);

// ---------------------------------------------------------------------------
// Memory. Handles are checked: a pointer the platform did not hand out is
// refused with ERROR_INVALID_HANDLE instead of corrupting memory.
WINPLAT_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
WINPLAT_API LPVOID GlobalLock(HGLOBAL mem);
WINPLAT_API BOOL GlobalUnlock(HGLOBAL mem);
WINPLAT_API HGLOBAL GlobalFree(HGLOBAL mem);
WINPLAT_API SIZE_T GlobalSize(HGLOBAL mem);
WINPLAT_API HLOCAL LocalFree(HLOCAL mem);

WINPLAT_API HANDLE HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize);
WINPLAT_API BOOL HeapDestroy(HANDLE heap);
WINPLAT_API LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
WINPLAT_API LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID mem, SIZE_T bytes);
WINPLAT_API BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID mem);
WINPLAT_API SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID mem);
WINPLAT_API HANDLE GetProcessHeap();

// ---------------------------------------------------------------------------
// Modules. "NAME.DLL" is the shared library NAME.so (looked up without regard
// to case), "NAME.EXE" the program file NAME. Windows' own libraries by name
// resolve to the platform itself.
WINPLAT_API HMODULE LoadLibraryW(LPCWSTR fileName);
WINPLAT_API HMODULE LoadLibraryA(LPCSTR fileName);
WINPLAT_API HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE reserved, DWORD flags);
WINPLAT_API FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
WINPLAT_API BOOL FreeLibrary(HMODULE module);
WINPLAT_API DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
WINPLAT_API DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
WINPLAT_API HMODULE GetModuleHandleW(LPCWSTR moduleName);

// ---------------------------------------------------------------------------
// Files and folders.
WINPLAT_API HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES sa,
                               DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
WINPLAT_API HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES sa,
                               DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
WINPLAT_API DWORD GetFileType(HANDLE file);
WINPLAT_API BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
WINPLAT_API BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
WINPLAT_API DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
WINPLAT_API BOOL SetEndOfFile(HANDLE file);
WINPLAT_API DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
WINPLAT_API BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);
WINPLAT_API BOOL CloseHandle(HANDLE object);
WINPLAT_API BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists);
WINPLAT_API BOOL DeleteFileW(LPCWSTR fileName);
// MOVEFILE_WRITE_THROUGH returns only once the moved file and its folder entry
// are on disk.
WINPLAT_API BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags);
WINPLAT_API BOOL FlushFileBuffers(HANDLE file);
WINPLAT_API BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES sa);
WINPLAT_API BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES sa);
WINPLAT_API BOOL RemoveDirectoryW(LPCWSTR path);
WINPLAT_API DWORD GetFileAttributesW(LPCWSTR fileName);
WINPLAT_API BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes);
WINPLAT_API HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
WINPLAT_API BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
WINPLAT_API BOOL FindClose(HANDLE find);
WINPLAT_API DWORD GetTempPathW(DWORD size, LPWSTR buffer);
WINPLAT_API UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName);
// Looks for a file in the folders of `path` (separated by ';'), or else in
// the program's folder, the current folder, the system and the Windows folder.
WINPLAT_API DWORD SearchPathW(LPCWSTR path, LPCWSTR fileName, LPCWSTR extension, DWORD size, LPWSTR buffer,
                              LPWSTR* filePart);
WINPLAT_API UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
WINPLAT_API UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);

// File mapping (read-only views of files) and named shared memory.
WINPLAT_API HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD maxSizeHigh,
                                      DWORD maxSizeLow, LPCWSTR name);
WINPLAT_API HANDLE OpenFileMappingW(DWORD access, BOOL inherit, LPCWSTR name);
WINPLAT_API LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
WINPLAT_API BOOL UnmapViewOfFile(LPCVOID base);

// ---------------------------------------------------------------------------
// Private-profile (INI) files. A name without a folder is looked for in the
// Windows folder.
WINPLAT_API DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer,
                                           DWORD size, LPCWSTR fileName);
WINPLAT_API DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                                           DWORD size, LPCSTR fileName);
WINPLAT_API DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR fileName);
WINPLAT_API DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR fileName);
WINPLAT_API UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName);
WINPLAT_API BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);
WINPLAT_API BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);

// ---------------------------------------------------------------------------
// Code pages and strings.
WINPLAT_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcBytes, LPWSTR dst, int dstChars);
WINPLAT_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcChars, LPSTR dst, int dstBytes,
                                    LPCSTR defaultChar, LPBOOL usedDefaultChar);
// The system's own conversions in the ANSI code page: as much of the text as
// fits (whole characters only), never an error for a short target. Sizes are
// in bytes; the result is STATUS_SUCCESS (0).
typedef LONG NTSTATUS;
WINPLAT_API NTSTATUS RtlMultiByteToUnicodeN(WCHAR* unicode, ULONG unicodeBytes, ULONG* resultBytes,
                                            const CHAR* multiByte, ULONG multiByteBytes);
WINPLAT_API NTSTATUS RtlUnicodeToMultiByteN(CHAR* multiByte, ULONG multiByteBytes, ULONG* resultBytes,
                                            const WCHAR* unicode, ULONG unicodeBytes);
WINPLAT_API UINT GetACP();
WINPLAT_API BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar);
WINPLAT_API int lstrlenW(LPCWSTR text);
WINPLAT_API int lstrlenA(LPCSTR text);
WINPLAT_API LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int maxChars);
WINPLAT_API LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int maxChars);
// ANSI texts in the ANSI code page; NORM_IGNORECASE is the only flag taken.
#ifndef NORM_IGNORECASE
#define NORM_IGNORECASE 0x00000001
#endif
#ifndef CSTR_LESS_THAN
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3
#endif
WINPLAT_API int CompareStringA(LCID locale, DWORD flags, LPCSTR text1, int count1, LPCSTR text2,
                               int count2);
WINPLAT_API int lstrcmpiA(LPCSTR text1, LPCSTR text2);

// ---------------------------------------------------------------------------
// Process environment.
WINPLAT_API BOOL GetVersionExW(LPOSVERSIONINFOW info);
WINPLAT_API BOOL GetVersionExA(LPOSVERSIONINFOA info);
WINPLAT_API DWORD GetTickCount();
WINPLAT_API void GetLocalTime(LPSYSTEMTIME time);
WINPLAT_API void GetSystemTime(LPSYSTEMTIME time);
WINPLAT_API void Sleep(DWORD milliseconds);
WINPLAT_API BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);
WINPLAT_API BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);
WINPLAT_API int GetLocaleInfoW(LCID locale, DWORD type, LPWSTR data, int size);
WINPLAT_API int GetLocaleInfoA(LCID locale, DWORD type, LPSTR data, int size);
WINPLAT_API LCID GetUserDefaultLCID();
WINPLAT_API LCID GetSystemDefaultLCID();
WINPLAT_API BOOL IsWow64Process(HANDLE process, BOOL* wow64);
WINPLAT_API HANDLE GetCurrentProcess();
WINPLAT_API DWORD GetCurrentProcessId();

// ---------------------------------------------------------------------------
// Processes. The command line's first word names the program (a Windows path;
// "NAME.EXE" is the program file NAME).
WINPLAT_API BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                                LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                                LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                                LPPROCESS_INFORMATION processInformation);
// Starts the program as the user of a token from WTSQueryUserToken (bound at
// run time from "wtsapi32.dll"; the console session comes from
// WTSGetActiveConsoleSessionId of "kernel32.dll").
WINPLAT_API BOOL CreateProcessAsUserW(HANDLE token, LPCWSTR applicationName, LPWSTR commandLine,
                                      LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                                      BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                                      LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                                      LPPROCESS_INFORMATION processInformation);
WINPLAT_API DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
WINPLAT_API BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
WINPLAT_API void GetStartupInfoW(LPSTARTUPINFOW info);

// ---------------------------------------------------------------------------
// Data protection: the blob is readable only by the same user.
WINPLAT_API BOOL CryptProtectData(DATA_BLOB* dataIn, LPCWSTR description, DATA_BLOB* entropy, PVOID reserved,
                                  PVOID prompt, DWORD flags, DATA_BLOB* dataOut);
WINPLAT_API BOOL CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* description, DATA_BLOB* entropy, PVOID reserved,
                                    PVOID prompt, DWORD flags, DATA_BLOB* dataOut);

#include "winplat/winreg.h"
#include "winplat/shlobj.h"
