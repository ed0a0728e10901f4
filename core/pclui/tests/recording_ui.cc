// A UI library for the printer interface library's tests: the settings
// services of the real one, and the page factory and document-time hooks
// that record what they are given. Built as R4KTUI36 in a folder of its own,
// which the tests put in a printer's driver folder in place of the real one.
#include <cstring>
#include <vector>

#include "mdlspec/devmode.h"
#include "pclui/tests/recording_ui.h"
#include "winplat/windows.h"
#include "winplat/winddiui.h"

namespace {

RecordedUi& Rec() {
    static RecordedUi r;
    return r;
}

}  // namespace

DRV_EXPORT BOOL MFCPropPage(PropPageParams* params) {
    RecordedUi& r = Rec();
    ++r.pageCalls;
    if (params) std::memcpy(&r.params, params, sizeof r.params);
    return r.pageAnswer;
}

DRV_EXPORT BOOL uiDrvPrinterEvent(LPWSTR, INT event, DWORD, LPARAM) {
    Rec().printerEvents.push_back(event);
    return TRUE;
}

DRV_EXPORT INT uiDrvDocumentEvent(HANDLE, HDC, INT event, ULONG, PVOID, ULONG, PVOID) {
    Rec().documentEvents.push_back(event);
    return 0;
}

DRV_EXPORT BOOL uiDevQueryPrintEx(DEVQUERYPRINT_INFO* info) {
    RecordedUi& r = Rec();
    ++r.queryCalls;
    if (info && info->pDevMode) {
        const auto* b = reinterpret_cast<const uint8_t*>(info->pDevMode);
        r.queryDevmode.assign(b, b + info->pDevMode->dmSize + info->pDevMode->dmDriverExtra);
    }
    return TRUE;
}

// The test's view of what was recorded.
DRV_EXPORT void* RecordingUiState() {
    return &Rec();
}
