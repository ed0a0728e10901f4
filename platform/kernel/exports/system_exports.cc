// Windows' own libraries as the driver binds them at run time: LoadLibrary of
// one of these names resolves to the platform, and GetProcAddress finds the
// functions listed here (some only from a given Windows version on, as the
// driver's version checks expect). Other areas add to them with
// RegisterSystemExport.
#include "system_exports.h"

namespace winplat::exports {
namespace {

template <class Fn>
void* F(Fn* fn) {
    return reinterpret_cast<void*>(fn);
}

constexpr unsigned kXp = 0x501;
constexpr unsigned kVista = 0x600;

}  // namespace

// Built on first use: other areas register their exports while the
// platform's static objects are constructed, in an order the language leaves
// open, and the first registration reads these tables.
std::span<const Library> SystemLibraries() {
    static const Export kKernel32[] = {
        {"GetVersionExW", F(&GetVersionExW)},
        {"GetVersionExA", F(&GetVersionExA)},
        {"GetTickCount", F(&GetTickCount)},
        {"GetLastError", F(&GetLastError)},
        {"SetLastError", F(&SetLastError)},
        {"LoadLibraryW", F(&LoadLibraryW)},
        {"LoadLibraryA", F(&LoadLibraryA)},
        {"GetProcAddress", F(&GetProcAddress)},
        {"FreeLibrary", F(&FreeLibrary)},
        {"GetModuleHandleW", F(&GetModuleHandleW)},
        {"GetModuleHandleA", F(&GetModuleHandleA)},
        {"GlobalAlloc", F(&GlobalAlloc)},
        {"GlobalFree", F(&GlobalFree)},
        {"MultiByteToWideChar", F(&MultiByteToWideChar)},
        {"WideCharToMultiByte", F(&WideCharToMultiByte)},
        {"GetComputerNameW", F(&GetComputerNameW)},
        {"CloseHandle", F(&CloseHandle)},
        {"IsWow64Process", F(&IsWow64Process), kXp},
        {"Wow64DisableWow64FsRedirection", F(&Wow64DisableWow64FsRedirection), kXp},
        {"Wow64RevertWow64FsRedirection", F(&Wow64RevertWow64FsRedirection), kXp},
        {"WTSGetActiveConsoleSessionId", F(&sysfn::WtsGetActiveConsoleSessionId), kXp},
        {"CreateProcessW", F(&CreateProcessW)},
    };

    static const Export kAdvapi32[] = {
        {"GetUserNameW", F(&GetUserNameW)},
        {"RegOpenKeyExW", F(&RegOpenKeyExW)},
        {"RegCreateKeyExW", F(&RegCreateKeyExW)},
        {"RegQueryValueExW", F(&RegQueryValueExW)},
        {"RegSetValueExW", F(&RegSetValueExW)},
        {"RegDeleteValueW", F(&RegDeleteValueW)},
        {"RegCloseKey", F(&RegCloseKey)},
        {"CreateProcessAsUserW", F(&CreateProcessAsUserW)},
    };

    static const Export kShfolder[] = {
        {"SHGetFolderPathW", F(&SHGetFolderPathW)},
        {"SHGetFolderPathA", F(&SHGetFolderPathA)},
    };

    static const Export kShell32[] = {
        {"SHGetFolderPathW", F(&SHGetFolderPathW)},
        {"SHGetFolderPathA", F(&SHGetFolderPathA)},
        {"SHGetKnownFolderPath", F(&SHGetKnownFolderPath), kVista},
    };

    static const Export kOle32[] = {
        {"CoTaskMemAlloc", F(&CoTaskMemAlloc)},
        {"CoTaskMemFree", F(&CoTaskMemFree)},
    };

    static const Export kWsock32[] = {
        {"WSAStartup", F(&sysfn::WsaStartup)},           {"WSACleanup", F(&sysfn::WsaCleanup)},
        {"WSAGetLastError", F(&sysfn::WsaGetLastError)}, {"gethostname", F(&sysfn::GetHostName)},
        {"gethostbyname", F(&sysfn::GetHostByName)},     {"inet_ntoa", F(&sysfn::InetNtoa)},
    };

    static const Export kWtsapi32[] = {
        {"WTSQueryUserToken", F(&sysfn::WtsQueryUserToken), kXp},
    };

    static const Export kCrypt32[] = {
        {"CryptProtectData", F(&CryptProtectData)},
        {"CryptUnprotectData", F(&CryptUnprotectData)},
    };

    static const Library kLibraries[] = {
        {"kernel32", kKernel32}, {"advapi32", kAdvapi32}, {"shfolder", kShfolder},
        {"shell32", kShell32},   {"ole32", kOle32},       {"wsock32", kWsock32},
        {"wtsapi32", kWtsapi32}, {"crypt32", kCrypt32},
    };
    return kLibraries;
}

}  // namespace winplat::exports
