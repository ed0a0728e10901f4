// The functions of Windows' own libraries that GetProcAddress binds, one table
// per library (system_exports.cc), and the kernel functions that exist only
// as such exports (their Windows names would clash with the host's, or no
// deliverable links them by name).
#pragma once

#include <span>

#include "winplat/winsock.h"
#include "winplat/windows.h"

namespace winplat::exports {

struct Export {
    const char* name;
    void* fn;
    // major << 8 | minor of the first Windows NT version that has it (0: all).
    unsigned minVersion = 0;
};
struct Library {
    const char* name;  // "kernel32", without ".dll"
    std::span<const Export> exports;
};
std::span<const Library> SystemLibraries();

}  // namespace winplat::exports

namespace winplat::sysfn {

// kernel32 / wtsapi32: the console session and its user's token.
DWORD WtsGetActiveConsoleSessionId();
BOOL WtsQueryUserToken(ULONG session, PHANDLE token);

// wsock32: the host's IPv4 address, from the environment settings.
int WsaStartup(WORD version, LPWSADATA data);
int WsaCleanup();
int WsaGetLastError();
int GetHostName(char* name, int length);
WSAHOSTENT* GetHostByName(const char* name);
char* InetNtoa(WSA_IN_ADDR in);

}  // namespace winplat::sysfn
