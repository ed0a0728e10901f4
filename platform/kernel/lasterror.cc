#include "winplat/windows.h"

namespace {
// Windows keeps the last error per thread; so do we.
thread_local DWORD t_last_error = 0;
}  // namespace

WINPLAT_API DWORD GetLastError() {
    return t_last_error;
}

WINPLAT_API void SetLastError(DWORD err) {
    t_last_error = err;
}
