/*
 * Works out where a user's files for a printer model lie. GetAppDataFolder reads the profile root
 * from the registry on NT before version 5 and otherwise goes on to GetAppDataFolderShell, which
 * asks ShellFolder and falls back to a path made from the Windows folder and the user name.
 * BuildUserDataFolder appends the model's names to that result. The paths are built as strings and
 * reach the caller through Store, which refuses a path that is too long instead of cutting it.
 */
#include "pclscript/common/userfolder.h"

#include <cstring>
#include <string>

#include "pclscript/common/driverfiles.h"

namespace pclscript {
namespace {

using WString = std::u16string;

// Folds the case of A to Z only, so the result does not depend on the locale. Both texts must end
// at the same index, so a mere prefix is not equal.
bool IEquals(const WString& a, const char16_t* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
        if (x != y) return false;
    }
    return i == a.size() && !b[i];
}

void WithBackslash(WString& s) {
    if (s.empty() || s.back() != u'\\') s.push_back(u'\\');
}

// The buffer must hold kMaxPath characters. A length equal to kMaxPath is already refused, because
// the terminator needs a place.
bool Store(const WString& s, WCHAR* buffer) {
    if (s.size() >= static_cast<size_t>(kMaxPath)) {
        buffer[0] = 0;
        return false;
    }
    std::memcpy(buffer, s.c_str(), sizeof(WCHAR) * (s.size() + 1));
    return true;
}

using PFN_SHGetFolderPathW = HRESULT (*)(HWND, int, HANDLE, DWORD, LPWSTR);
using PFN_SHGetKnownFolderPath = HRESULT (*)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);
using PFN_CoTaskMemFree = void (*)(LPVOID);

// The shell's answer, or an empty text.
WString ShellFolder(DWORD major) {
    WString result;
    // The shell functions are looked up at run time, so a system without one of them moves on to
    // the next source instead of failing to load this module.
    HMODULE shfolder = LoadLibraryW(u"shfolder.dll");
    auto getFolder =
        shfolder
            ? reinterpret_cast<PFN_SHGetFolderPathW>(GetProcAddress(shfolder, "SHGetFolderPathW"))
            : nullptr;
    if (getFolder) {
        // From version 6 on, LocalLow is wanted: first by its known-folder id, then derived from
        // the local folder. The roaming folder below is the last resort here and the first choice
        // on version 5.
        if (major >= 6) {
            HMODULE shell = LoadLibraryW(u"shell32.dll");
            HMODULE ole = LoadLibraryW(u"ole32.dll");
            auto known = shell ? reinterpret_cast<PFN_SHGetKnownFolderPath>(
                                     GetProcAddress(shell, "SHGetKnownFolderPath"))
                               : nullptr;
            auto taskFree =
                ole ? reinterpret_cast<PFN_CoTaskMemFree>(GetProcAddress(ole, "CoTaskMemFree"))
                    : nullptr;
            PWSTR path = nullptr;
            // The shell allocates the path, so the call is not made unless the function that frees
            // it was found.
            if (known && taskFree &&
                SUCCEEDED(known(FOLDERID_LocalAppDataLow, 0, nullptr, &path)) && path) {
                result = path;
            }
            // Must come before ole32 is released, since taskFree points into that library.
            if (path && taskFree) taskFree(path);
            if (ole) FreeLibrary(ole);
            if (shell) FreeLibrary(shell);
            if (result.empty()) {
                WCHAR local[kMaxPath] = {};
                if (SUCCEEDED(getFolder(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT,
                                        local)) &&
                    local[0]) {
                    WString s(local);
                    if (!s.empty() && s.back() == u'\\') s.pop_back();
                    size_t cut = s.rfind(u'\\');
                    WString last = cut == WString::npos ? s : s.substr(cut + 1);
                    if (!IEquals(last, u"LocalLow"))
                        s = (cut == WString::npos ? WString() : s.substr(0, cut + 1)) + u"LocalLow";
                    result = s;
                }
            }
        }
        if (result.empty()) {
            WCHAR roaming[kMaxPath] = {};
            if (SUCCEEDED(getFolder(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, roaming)))
                result = roaming;
        }
    }
    // getFolder points into this library, so it is released after the last call.
    if (shfolder) FreeLibrary(shfolder);
    return result;
}

// Gives an empty text when the name cannot be read; GetAppDataFolderShell then leaves out the
// profile part.
WString UserName() {
    WCHAR name[257] = {};
    DWORD size = 257;
    if (!GetUserNameW(name, &size)) return WString();
    name[256] = 0;
    return name;
}

}  // namespace

BOOL GetAppDataFolderShell(WCHAR* buffer) {
    if (!buffer) return FALSE;
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExW(&version);
    const bool nt = version.dwPlatformId == VER_PLATFORM_WIN32_NT;
    WString folder;
    if (nt && version.dwMajorVersion >= 5) folder = ShellFolder(version.dwMajorVersion);
    if (folder.empty()) {
        WCHAR windows[kMaxPath] = {};
        if (GetWindowsDirectoryW(windows, kMaxPath)) {
            folder = windows;
            // A Windows folder in the root of a drive ends in a backslash; it is dropped because
            // the parts added below begin with one.
            if (!folder.empty() && folder.back() == u'\\') folder.pop_back();
        } else {
            folder = u"C:";
        }
        if (nt) {
            WString user = UserName();
            if (!user.empty()) {
                // Version 5 keeps just the drive: "C:\WINNT" gives "C:\Documents and Settings\",
                // then the user name. Older NT keeps the whole folder and gives
                // "C:\WINNT\Profiles\".
                if (version.dwMajorVersion >= 5)
                    folder = folder.substr(0, 2) + u"\\Documents and Settings\\";
                else
                    folder += u"\\Profiles\\";
                folder += user;
            }
        }
        folder += u"\\Application Data\\";
    }
    WithBackslash(folder);
    return Store(folder, buffer) ? TRUE : FALSE;
}

BOOL GetAppDataFolder(WCHAR* buffer) {
    if (!buffer) return FALSE;
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExW(&version);
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion < 5) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                          KEY_READ, &key) == ERROR_SUCCESS) {
            WCHAR root[261] = {};
            // 520 bytes are 260 characters, one less than root holds, because a registry string
            // may come without a terminator.
            DWORD bytes = 520;
            DWORD type = 0;
            LONG rc = RegQueryValueExW(key, u"SystemRoot", nullptr, &type,
                                       reinterpret_cast<LPBYTE>(root), &bytes);
            RegCloseKey(key);
            if (rc == ERROR_SUCCESS) {
                root[260] = 0;
                WString folder(root);
                if (!folder.empty() && folder.back() == u'\\') folder.pop_back();
                folder += u"\\Profiles\\" + UserName() + u"\\Application Data\\";
                return Store(folder, buffer) ? TRUE : FALSE;
            }
        }
    }
    // Also reached when the registry gives no answer; the shell variant then builds the path from
    // the Windows folder.
    return GetAppDataFolderShell(buffer);
}

BOOL BuildUserDataFolder(PFN_mdGetMyPrinterInfo query, const ModelSpecFile* image, WCHAR* buffer) {
    if (!buffer) return FALSE;
    // Emptied first, so that each later failure leaves an empty buffer behind.
    buffer[0] = 0;
    WCHAR base[kMaxPath] = {};
    if (!GetAppDataFolder(base)) return FALSE;
    WString folder(base);
    WithBackslash(folder);
    for (WORD id : {WORD(MI_MAKER_NAME), WORD(MI_FAMILY_NAME), WORD(MI_MODEL_NAME)}) {
        // Without a query function the result is the plain application-data folder.
        if (!query) break;
        DWORD size = 0, count = 0;
        // The first call passes no buffer and gets the size, the second fetches the text. A name
        // that is missing or empty is skipped, so the path gets shorter but is still built.
        if (query(image, id, 0, 1, nullptr, &size, &count) != 0 || size == 0) continue;
        auto* text = static_cast<char*>(GlobalAlloc(GPTR, size + 1));
        if (!text) continue;
        if (query(image, id, 0, 1, text, &size, &count) == 0) {
            text[size] = 0;  // the block has one byte more than the answer
            WCHAR wide[kMaxPath] = {};
            ToWide(wide, text, kMaxPath);
            WString part(wide);
            // A name from the model data is one folder name; anything that would
            // leave the user's folder is refused.
            if (!part.empty()) {
                if (part == u"." || part == u".." || part.find_first_of(u"\\/:") != WString::npos) {
                    GlobalFree(text);
                    return FALSE;
                }
                folder += part;
                folder += u'\\';
            }
        }
        GlobalFree(text);
    }
    return Store(folder, buffer) ? TRUE : FALSE;
}

}  // namespace pclscript
