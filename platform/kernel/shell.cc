// The shell's folder functions: the per-user folders of the sandbox for the
// current OS version and user. The folders are created on first request, as a
// user profile would already hold them.
#include <cstdlib>
#include <cstring>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/exports.h"
#include "internal/faults.h"
#include "internal/handles.h"
#include "internal/sandbox.h"
#include "internal/settings.h"
#include "internal/text.h"
#include "winplat/windows.h"
#include "winplat/testing.h"

using namespace winplat;

namespace {
HRESULT FolderPath(int folder, std::u16string& out) {
    switch (folder & 0xFF) {
        case CSIDL_APPDATA:
            out = sandbox::AppDataFolder();
            break;
        case CSIDL_LOCAL_APPDATA:
            out = sandbox::LocalAppDataFolder();
            break;
        case CSIDL_PERSONAL:
            out = sandbox::DocumentsFolder();
            break;
        case CSIDL_WINDOWS:
            out = sandbox::WindowsFolder();
            break;
        case CSIDL_SYSTEM:
            out = sandbox::SystemFolder();
            break;
        default:
            return E_INVALIDARG;
    }
    if (!sandbox::EnsureFolder(out)) return E_FAIL;
    return S_OK;
}
}  // namespace

// The path has no trailing backslash and fits MAX_PATH characters.
WINPLAT_API HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags,
                                     LPWSTR path) {
    (void)owner;
    (void)flags;
    if (!path || token) return E_INVALIDARG;
    path[0] = 0;
    std::u16string p;
    HRESULT hr = FolderPath(folder, p);
    if (FAILED(hr)) return hr;
    if (p.size() >= MAX_PATH) return E_FAIL;
    std::copy(p.begin(), p.end(), path);
    path[p.size()] = 0;
    return S_OK;
}

WINPLAT_API HRESULT SHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags,
                                     LPSTR path) {
    (void)owner;
    (void)flags;
    if (!path || token) return E_INVALIDARG;
    path[0] = 0;
    std::u16string p;
    HRESULT hr = FolderPath(folder, p);
    if (FAILED(hr)) return hr;
    std::string a = WideToAnsi(p);
    if (a.size() >= MAX_PATH) return E_FAIL;
    memcpy(path, a.c_str(), a.size() + 1);
    return S_OK;
}

// Only the low-integrity local application-data folder is known; it exists
// from Vista on. The string is freed with CoTaskMemFree.
WINPLAT_API HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token,
                                         PWSTR* path) {
    (void)flags;
    if (!path || token) return E_INVALIDARG;
    *path = nullptr;
    if (memcmp(&id, &FOLDERID_LocalAppDataLow, sizeof(GUID)) != 0)
        return static_cast<HRESULT>(0x80070002L);
    std::u16string p = sandbox::LocalLowFolder();
    if (p.empty()) return E_FAIL;
    if (!sandbox::EnsureFolder(p)) return E_FAIL;
    auto* out = static_cast<PWSTR>(CoTaskMemAlloc((p.size() + 1) * sizeof(WCHAR)));
    if (!out) return E_OUTOFMEMORY;
    std::copy(p.begin(), p.end(), out);
    out[p.size()] = 0;
    *path = out;
    return S_OK;
}

WINPLAT_API LPVOID CoTaskMemAlloc(SIZE_T bytes) {
    return LocalAllocFixed(bytes, false);
}

WINPLAT_API void CoTaskMemFree(LPVOID mem) {
    if (mem) LocalFree(mem);
}
