// The spooler's own library, "spoolss.dll", as far as a driver's
// configuration library calls it: stepping out of the client's identity and
// back. There is one identity here; the calls are recorded so that a test
// sees the order and the token handed back.
#include <mutex>
#include <string>
#include <vector>

#include "internal/exports.h"
#include "winplat/spooler_testing.h"
#include "winplat/windows.h"

namespace {

std::mutex g_mu;
std::vector<std::string> g_calls;
uintptr_t g_nextToken = 0x5100;

}  // namespace

WINPLAT_API HANDLE RevertToPrinterSelf() {
    std::lock_guard lock(g_mu);
    const uintptr_t token = ++g_nextToken;
    g_calls.push_back("RevertToPrinterSelf -> " + std::to_string(token));
    return reinterpret_cast<HANDLE>(token);
}

WINPLAT_API BOOL ImpersonatePrinterClient(HANDLE token) {
    std::lock_guard lock(g_mu);
    g_calls.push_back("ImpersonatePrinterClient " +
                      std::to_string(reinterpret_cast<uintptr_t>(token)));
    if (!token) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

namespace winplat::spooler {

std::vector<std::string> IdentityCalls() {
    std::lock_guard lock(g_mu);
    return g_calls;
}

void ResetIdentityCalls() {
    std::lock_guard lock(g_mu);
    g_calls.clear();
}

}  // namespace winplat::spooler

namespace {
// Loaded by name ("spoolss.dll"); HideModule makes it missing.
struct RegisterSpoolssExports {
    RegisterSpoolssExports() {
        winplat::RegisterSystemExport("spoolss", "RevertToPrinterSelf",
                                      reinterpret_cast<void*>(&::RevertToPrinterSelf));
        winplat::RegisterSystemExport("spoolss", "ImpersonatePrinterClient",
                                      reinterpret_cast<void*>(&::ImpersonatePrinterClient));
    }
} g_registerSpoolss;
}  // namespace
