// The bidirectional configuration the printer events call, until its own
// sources are part of the library: no configuration is read.
#include "uispec/src/printer_event.h"

namespace uispec {

BOOL IsVistaOrLater() {
    OSVERSIONINFOEXW v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&v))) return FALSE;
    return v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion > 5;
}

int ReadBidiConfiguration(const ModelBinding*, const WCHAR*, InstalledOptionTable*, const WCHAR*) {
    return -1;
}

BOOL ApplyBidiConfigurationChange(LPARAM, const ModelBinding*, const WCHAR*, InstalledOptionTable*,
                                  const WCHAR*) {
    return FALSE;
}

}  // namespace uispec
