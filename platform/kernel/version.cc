// The Windows version, the user and computer names and the process's own
// identity, as the environment settings give them.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "internal/settings.h"
#include "internal/text.h"
#include "winplat/windows.h"
#include "winplat/testing.h"

using namespace winplat;

namespace {
// Serves both the wide and the ANSI structure. The caller must set dwOSVersionInfoSize beforehand:
// it selects the basic or the extended layout, and any other size is refused.
template <class Info, class Char>
BOOL FillVersion(Info* info, DWORD baseSize, DWORD exSize, bool wide) {
    if (!info || (info->dwOSVersionInfoSize != baseSize && info->dwOSVersionInfoSize != exSize)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    Settings s = CurrentSettings();
    DWORD size = info->dwOSVersionInfoSize;
    // Clears only as many bytes as the caller declared, sparing the size field itself, so a basic
    // structure is not written past its end. The zeros also terminate the service pack text copied
    // below.
    memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0, size - sizeof(DWORD));
    info->dwMajorVersion = s.os.major;
    info->dwMinorVersion = s.os.minor;
    // On the Windows 9x platform the high word of the build number repeats the version: 4.10 build
    // 2222 becomes 0x040A08AE.
    info->dwBuildNumber = s.os.platform == VER_PLATFORM_WIN32_WINDOWS
                              ? (s.os.major << 24 | s.os.minor << 16 | s.os.build)
                              : s.os.build;
    info->dwPlatformId = s.os.platform;
    Char* csd = info->szCSDVersion;
    if (wide) {
        std::u16string w = FromUtf8OrEmpty(s.os.csd);
        // Stopping at 127 keeps the last of the 128 elements zero as the terminator.
        for (size_t i = 0; i < w.size() && i < 127; ++i) csd[i] = static_cast<Char>(w[i]);
    } else {
        for (size_t i = 0; i < s.os.csd.size() && i < 127; ++i)
            csd[i] = static_cast<Char>(s.os.csd[i]);
    }
    if (size == exSize) {
        // The extended fields follow the CSD text in both layouts.
        WORD* ext = reinterpret_cast<WORD*>(csd + 128);
        ext[0] = s.os.servicePackMajor;
        ext[1] = s.os.servicePackMinor;
        ext[2] = 0;
        // The product type is a single byte after the three words; the rest of the tail stays zero
        // from the memset.
        reinterpret_cast<BYTE*>(ext + 3)[0] = s.os.productType;
    }
    return TRUE;
}
}  // namespace

WINPLAT_API BOOL GetVersionExW(LPOSVERSIONINFOW info) {
    return FillVersion<OSVERSIONINFOW, WCHAR>(info, sizeof(OSVERSIONINFOW),
                                              sizeof(OSVERSIONINFOEXW), true);
}

WINPLAT_API BOOL GetVersionExA(LPOSVERSIONINFOA info) {
    return FillVersion<OSVERSIONINFOA, CHAR>(info, sizeof(OSVERSIONINFOA), sizeof(OSVERSIONINFOEXA),
                                             false);
}

WINPLAT_API BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string user = CurrentUser();
    // A null or short buffer reports the size needed, terminator included: the user "bob" gives 4.
    // Callers can probe with a null buffer and then allocate.
    if (!buffer || *size < user.size() + 1) {
        *size = static_cast<DWORD>(user.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(user.begin(), user.end(), buffer);
    buffer[user.size()] = 0;
    *size = static_cast<DWORD>(user.size() + 1);
    // Unlike GetComputerNameW, the size handed back on success still counts the terminator.
    return TRUE;
}

// The size counts the terminator in; out, it does not on success.
WINPLAT_API BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string name = CurrentSettings().computer;
    if (!buffer || *size < name.size() + 1) {
        *size = static_cast<DWORD>(name.size() + 1);
        // The error for a short buffer differs from the one GetUserNameW sets, so a caller that
        // probes for the size must test for the right code.
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    *size = static_cast<DWORD>(name.size());
    return TRUE;
}

WINPLAT_API HANDLE GetCurrentProcess() {
    // The pseudo handle is a constant, not an opened object, so it needs no closing.
    // IsWow64Process compares against this same value.
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}
WINPLAT_API DWORD GetCurrentProcessId() {
    // This is the host's own process id, not one taken from the settings.
    return static_cast<DWORD>(getpid());
}

// A process runs under the emulation layer only when the setting wow64 says so.
WINPLAT_API BOOL IsWow64Process(HANDLE process, BOOL* wow64) {
    // Only the pseudo handle is accepted; any other handle is refused, and *wow64 is then left
    // unchanged.
    if (!wow64 || process != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *wow64 = CurrentSettings().wow64 ? TRUE : FALSE;
    return TRUE;
}
