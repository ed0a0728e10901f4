#include "pclscript/common/console_user.h"

namespace pclscript {

HANDLE GetConsoleUserToken() {
    // Both functions are looked up at run time: the driver also loads on
    // systems that lack them.
    HANDLE token = nullptr;
    HMODULE kernel = LoadLibraryW(u"kernel32.dll");
    if (!kernel) return nullptr;
    auto activeSession =
        reinterpret_cast<DWORD(WINAPI*)()>(GetProcAddress(kernel, "WTSGetActiveConsoleSessionId"));
    DWORD session = activeSession ? activeSession() : 0;
    if (session != 0) {
        HMODULE wts = LoadLibraryW(u"wtsapi32.dll");
        if (wts) {
            auto query = reinterpret_cast<BOOL(WINAPI*)(ULONG, PHANDLE)>(
                GetProcAddress(wts, "WTSQueryUserToken"));
            if (query && !query(session, &token)) token = nullptr;
            FreeLibrary(wts);
        }
    }
    FreeLibrary(kernel);
    return token;
}

}  // namespace pclscript
