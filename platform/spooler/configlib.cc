// Calls the spooler and GDI pass to a printer's configuration library (the
// driver information's pConfigFile): device capabilities and document events.
// The library is loaded for each call and freed after it.
#include <string>
#include <vector>

#include "winplat/windows.h"
#include "winplat/winddiui.h"
#include "internal/modules.h"

namespace winplat {

// Finds the driver's configuration library through a size probe and a second GetPrinterDriverW
// call, loads it and looks up the export `name`. On success the caller owns the returned module
// and must free it, but only after its last call through *entry; on null there is nothing to free.
HMODULE LoadConfigEntry(HANDLE printer, const char* name, FARPROC* entry) {
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    if (!needed) return nullptr;
    // Eight-byte elements align the block for the structure's pointers, and the extra one covers
    // the remainder: 100 bytes needed give 13 elements, 104 bytes.
    std::vector<uint64_t> buf(needed / 8 + 1);
    if (!GetPrinterDriverW(printer, nullptr, 2, reinterpret_cast<LPBYTE>(buf.data()), needed,
                           &needed))
        return nullptr;
    const auto* di = reinterpret_cast<const DRIVER_INFO_2W*>(buf.data());
    if (!di->pConfigFile || !di->pConfigFile[0]) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    HMODULE m = LoadLibraryW(di->pConfigFile);
    if (!m) return nullptr;
    *entry = GetProcAddress(m, name);
    if (!*entry) {
        FreeLibrary(m);
        // Set after FreeLibrary, so that freeing cannot overwrite the error the caller reads.
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return m;
}

}  // namespace winplat

WINPLAT_API DWORD DeviceCapabilitiesW(LPCWSTR device, LPCWSTR, WORD capability, LPWSTR output,
                                      const DEVMODEW* devmode) {
    std::u16string name = device ? device : u"";
    HANDLE printer = nullptr;
    // A null device has become an empty name, so both are refused here before any handle exists.
    if (name.empty() || !OpenPrinterW(name.data(), &printer, nullptr)) return DWORD(-1);
    FARPROC entry = nullptr;
    DWORD answer = DWORD(-1);
    if (HMODULE m = winplat::LoadConfigEntry(printer, "DrvDeviceCapabilities", &entry)) {
        answer = reinterpret_cast<PFN_DrvDeviceCapabilities>(entry)(
            printer, name.data(), capability, output, const_cast<DEVMODEW*>(devmode));
        FreeLibrary(m);
    }
    // Closed only now, because the driver's entry is handed this handle.
    ClosePrinter(printer);
    return answer;
}

WINPLAT_API INT DocumentEvent(HANDLE printer, HDC hdc, INT escape, ULONG cbIn, PVOID pvIn,
                              ULONG cbOut, PVOID pvOut) {
    FARPROC entry = nullptr;
    HMODULE m = winplat::LoadConfigEntry(printer, "DrvDocumentEvent", &entry);
    // Every load failure gives this answer, not only a missing entry; the printer handle stays the
    // caller's to close.
    if (!m) return DOCUMENTEVENT_UNSUPPORTED;
    const INT answer = reinterpret_cast<PFN_DrvDocumentEvent>(entry)(printer, hdc, escape, cbIn,
                                                                     pvIn, cbOut, pvOut);
    FreeLibrary(m);
    return answer;
}
