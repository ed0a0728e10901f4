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

// An empty child dialog: style, extended style, no items, place and size,
// then no menu, class or title.
alignas(4) const WORD kPageTemplate[] = {0, 0x4000, 0, 0, 0, 0, 0, 120, 60, 0, 0, 0};

INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_NOTIFY || reinterpret_cast<NMHDR*>(lParam)->code != PSN_APPLY) return FALSE;
    RecordedUi& r = Rec();
    ++r.applied;
    if (r.params.outputDevmode) r.params.outputDevmode->dmCopies = 3;
    if (r.params.comPropSheet)
        r.params.comPropSheet(r.params.comPropSheetHandle, CPSFUNC_SET_RESULT,
                              reinterpret_cast<LPARAM>(r.pageToken), CPSUI_OK);
    SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
    return TRUE;
}

}  // namespace

DRV_EXPORT BOOL MFCPropPage(PropPageParams* params) {
    RecordedUi& r = Rec();
    ++r.pageCalls;
    if (params) std::memcpy(&r.params, params, sizeof r.params);
    if (r.addPage && r.pageAnswer && params && params->comPropSheet) {
        PROPSHEETPAGEW psp{};
        psp.dwSize = sizeof psp;
        psp.dwFlags = PSP_DLGINDIRECT;
        psp.pResource = reinterpret_cast<LPCDLGTEMPLATE>(kPageTemplate);
        psp.pfnDlgProc = PageProc;
        HPROPSHEETPAGE page = CreatePropertySheetPageW(&psp);
        r.pageToken = reinterpret_cast<HANDLE>(
            params->comPropSheet(params->comPropSheetHandle, CPSFUNC_ADD_HPROPSHEETPAGE,
                                 reinterpret_cast<LPARAM>(page), 0));
    }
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
