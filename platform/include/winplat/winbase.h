// Kernel services: last error, memory, modules, files and folders, file
// mapping and shared memory, private-profile files, processes, clock, version
// and names. Code pages live in winnls.h, the registry in winreg.h.
#pragma once

#include "winplat/windef.h"

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_TIMEOUT 0x00000102L
#define WAIT_FAILED 0xFFFFFFFFUL
#define INFINITE 0xFFFFFFFFUL
#define STILL_ACTIVE 259L

// Global and local memory.
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

// Module loading.
#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008

// Files.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_FLAG_WRITE_THROUGH 0x80000000UL
#define FILE_FLAG_RANDOM_ACCESS 0x10000000UL
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000UL
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000UL
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000UL
#define FILE_TYPE_UNKNOWN 0x0000
#define FILE_TYPE_DISK 0x0001
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_FILE_SIZE 0xFFFFFFFFUL
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFUL
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_WRITE_THROUGH 0x00000008

// File mapping and shared memory.
#define FILE_MAP_COPY 0x0001
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F

// Processes.
#define STARTF_USESHOWWINDOW 0x00000001
#define CREATE_NEW_CONSOLE 0x00000010
#define CREATE_NO_WINDOW 0x08000000

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
typedef SYSTEMTIME* LPSYSTEMTIME;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
typedef OVERLAPPED* LPOVERLAPPED;

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
struct OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
typedef OSVERSIONINFOW* LPOSVERSIONINFOW;
typedef OSVERSIONINFOA* LPOSVERSIONINFOA;

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
typedef STARTUPINFOW* LPSTARTUPINFOW;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
typedef PROCESS_INFORMATION* LPPROCESS_INFORMATION;

static_assert(sizeof(WIN32_FIND_DATAW) == 592);
static_assert(offsetof(WIN32_FIND_DATAW, cFileName) == 44);
static_assert(sizeof(OSVERSIONINFOW) == 276);
static_assert(sizeof(OSVERSIONINFOEXW) == 284);
static_assert(sizeof(OSVERSIONINFOA) == 148);
static_assert(sizeof(OSVERSIONINFOEXA) == 156);
static_assert(sizeof(PROCESS_INFORMATION) == 2 * sizeof(void*) + 8);
static_assert(sizeof(STARTUPINFOW) == (sizeof(void*) == 8 ? 104 : 68));
static_assert(sizeof(SYSTEMTIME) == 16);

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
WINPLAT_API HMODULE GetModuleHandleA(LPCSTR moduleName);

// ---------------------------------------------------------------------------
// Files and folders.
WINPLAT_API HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode,
                               LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                               DWORD flagsAndAttributes, HANDLE templateFile);
WINPLAT_API HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode,
                               LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                               DWORD flagsAndAttributes, HANDLE templateFile);
WINPLAT_API DWORD GetFileType(HANDLE file);
WINPLAT_API BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                          LPOVERLAPPED overlapped);
WINPLAT_API BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                           LPOVERLAPPED overlapped);
WINPLAT_API DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
WINPLAT_API BOOL SetEndOfFile(HANDLE file);
WINPLAT_API DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
WINPLAT_API BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess,
                             LPFILETIME lastWrite);
WINPLAT_API BOOL CloseHandle(HANDLE object);
WINPLAT_API BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists);
WINPLAT_API BOOL DeleteFileW(LPCWSTR fileName);
WINPLAT_API BOOL DeleteFileA(LPCSTR fileName);
// MOVEFILE_WRITE_THROUGH returns only once the moved file and its folder entry
// are on disk.
WINPLAT_API BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags);
WINPLAT_API BOOL FlushFileBuffers(HANDLE file);
WINPLAT_API BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES sa);
WINPLAT_API BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES sa);
WINPLAT_API BOOL RemoveDirectoryW(LPCWSTR path);
WINPLAT_API BOOL RemoveDirectoryA(LPCSTR path);
WINPLAT_API DWORD GetFileAttributesW(LPCWSTR fileName);
WINPLAT_API BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes);
WINPLAT_API HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
WINPLAT_API BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
WINPLAT_API BOOL FindClose(HANDLE find);
WINPLAT_API DWORD GetTempPathW(DWORD size, LPWSTR buffer);
WINPLAT_API UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName);
// Looks for a file in the folders of `path` (separated by ';'), or else in
// the program's folder, the current folder, the system and the Windows folder.
WINPLAT_API DWORD SearchPathW(LPCWSTR path, LPCWSTR fileName, LPCWSTR extension, DWORD size,
                              LPWSTR buffer, LPWSTR* filePart);
WINPLAT_API UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
// The ANSI form: the size probe counts bytes of the ANSI text.
WINPLAT_API UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
WINPLAT_API UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);

// File mapping (read-only views of files) and named shared memory.
WINPLAT_API HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect,
                                      DWORD maxSizeHigh, DWORD maxSizeLow, LPCWSTR name);
WINPLAT_API HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect,
                                      DWORD maxSizeHigh, DWORD maxSizeLow, LPCSTR name);
WINPLAT_API HANDLE OpenFileMappingW(DWORD access, BOOL inherit, LPCWSTR name);
WINPLAT_API LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                                 SIZE_T bytes);
WINPLAT_API BOOL UnmapViewOfFile(LPCVOID base);

// Security descriptors for named objects (advapi32). A DACL's access-allowed
// entries name the users who may open the object; a mapping created without
// one, or with a null DACL, opens for its creator only.
WINPLAT_API BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR sd, DWORD revision);
WINPLAT_API BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, BOOL present, PACL dacl,
                                           BOOL defaulted);
WINPLAT_API BOOL InitializeAcl(PACL acl, DWORD size, DWORD revision);
WINPLAT_API BOOL AddAccessAllowedAce(PACL acl, DWORD revision, DWORD mask, PSID sid);
WINPLAT_API BOOL IsValidSid(PSID sid);
WINPLAT_API DWORD GetLengthSid(PSID sid);
// Every user name is an account of this computer: its SID is derived from the
// folded name, the same in every process. A "DOMAIN\" prefix is ignored.
WINPLAT_API BOOL LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid,
                                    LPDWORD sidSize, LPWSTR domain, LPDWORD domainSize,
                                    PSID_NAME_USE use);

// Zeroes memory in a way the compiler may not leave out (for secrets).
WINPLAT_API PVOID SecureZeroMemory(PVOID ptr, SIZE_T count);

// ---------------------------------------------------------------------------
// Private-profile (INI) files. A name without a folder is looked for in the
// Windows folder.
WINPLAT_API DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue,
                                           LPWSTR buffer, DWORD size, LPCWSTR fileName);
WINPLAT_API DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue,
                                           LPSTR buffer, DWORD size, LPCSTR fileName);
WINPLAT_API DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR fileName);
WINPLAT_API DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size,
                                            LPCWSTR fileName);
WINPLAT_API UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue,
                                       LPCWSTR fileName);
WINPLAT_API BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value,
                                            LPCWSTR fileName);
WINPLAT_API BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value,
                                            LPCSTR fileName);

// ---------------------------------------------------------------------------
// Strings.
WINPLAT_API int lstrlenW(LPCWSTR text);
WINPLAT_API int lstrlenA(LPCSTR text);
WINPLAT_API LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int maxChars);
WINPLAT_API LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int maxChars);
// Case-insensitive in the ANSI code page.
WINPLAT_API int lstrcmpiA(LPCSTR text1, LPCSTR text2);

// ---------------------------------------------------------------------------
// Arithmetic.
// number * numerator / denominator in 64 bits, rounded half away from zero;
// -1 when the denominator is 0 or the result does not fit in an int.
WINPLAT_API int MulDiv(int number, int numerator, int denominator);

// ---------------------------------------------------------------------------
// Process environment.
WINPLAT_API BOOL GetVersionExW(LPOSVERSIONINFOW info);
WINPLAT_API BOOL GetVersionExA(LPOSVERSIONINFOA info);
WINPLAT_API DWORD GetTickCount();
WINPLAT_API void GetLocalTime(LPSYSTEMTIME time);
WINPLAT_API void GetSystemTime(LPSYSTEMTIME time);
WINPLAT_API BOOL FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local);
WINPLAT_API BOOL FileTimeToSystemTime(const FILETIME* time, LPSYSTEMTIME out);
WINPLAT_API void Sleep(DWORD milliseconds);
WINPLAT_API BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);
WINPLAT_API BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);
WINPLAT_API BOOL IsWow64Process(HANDLE process, BOOL* wow64);
// A 32-bit process on a 64-bit system turns the system folder's redirection
// off around work that needs the 64-bit one, and back on after.
WINPLAT_API BOOL Wow64DisableWow64FsRedirection(PVOID* oldValue);
WINPLAT_API BOOL Wow64RevertWow64FsRedirection(PVOID oldValue);
WINPLAT_API HANDLE GetCurrentProcess();
WINPLAT_API DWORD GetCurrentProcessId();

// ---------------------------------------------------------------------------
// Processes. The command line's first word names the program (a Windows path;
// "NAME.EXE" is the program file NAME).
WINPLAT_API BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                                LPSECURITY_ATTRIBUTES processAttributes,
                                LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                                DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                                LPSTARTUPINFOW startupInfo,
                                LPPROCESS_INFORMATION processInformation);
// Starts the program as the user of a token from WTSQueryUserToken (bound at
// run time from "wtsapi32.dll"; the console session comes from
// WTSGetActiveConsoleSessionId of "kernel32.dll").
WINPLAT_API BOOL CreateProcessAsUserW(HANDLE token, LPCWSTR applicationName, LPWSTR commandLine,
                                      LPSECURITY_ATTRIBUTES processAttributes,
                                      LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                                      DWORD creationFlags, LPVOID environment,
                                      LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                                      LPPROCESS_INFORMATION processInformation);
WINPLAT_API DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
WINPLAT_API BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
WINPLAT_API void GetStartupInfoW(LPSTARTUPINFOW info);

#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)

DECLARE_HANDLE(HRSRC);

// ---------------------------------------------------------------------------
// Resources of a module and the thread locale.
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

// ---------------------------------------------------------------------------
// Activation contexts (platform/user/services.cc). A context names its
// source; manifests are not read, since the platform has one version of each
// library. Activations nest per thread and end in reverse order.

#define ERROR_SXS_EARLY_DEACTIVATION 14084L
#define ERROR_SXS_INVALID_DEACTIVATION 14085L

#define ACTCTX_FLAG_PROCESSOR_ARCHITECTURE_VALID 0x00000001
#define ACTCTX_FLAG_LANGID_VALID 0x00000002
#define ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID 0x00000004
#define ACTCTX_FLAG_RESOURCE_NAME_VALID 0x00000008
#define ACTCTX_FLAG_SET_PROCESS_DEFAULT 0x00000010
#define ACTCTX_FLAG_APPLICATION_NAME_VALID 0x00000020
#define ACTCTX_FLAG_HMODULE_VALID 0x00000080
#define DEACTIVATE_ACTCTX_FLAG_FORCE_EARLY_DEACTIVATION 0x00000001

struct ACTCTXW {
    ULONG cbSize;
    DWORD dwFlags;
    LPCWSTR lpSource;
    USHORT wProcessorArchitecture;
    LANGID wLangId;
    LPCWSTR lpAssemblyDirectory;
    LPCWSTR lpResourceName;
    LPCWSTR lpApplicationName;
    HMODULE hModule;
};
typedef const ACTCTXW* PCACTCTXW;
static_assert(sizeof(ACTCTXW) == (sizeof(void*) == 8 ? 56 : 32));

WINPLAT_API HANDLE CreateActCtxW(PCACTCTXW actCtx);
WINPLAT_API BOOL ActivateActCtx(HANDLE actCtx, ULONG_PTR* cookie);
WINPLAT_API BOOL DeactivateActCtx(DWORD flags, ULONG_PTR cookie);
WINPLAT_API void ReleaseActCtx(HANDLE actCtx);
