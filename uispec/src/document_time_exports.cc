// The document-time exports that the graphics driver calls and that answer at
// once.
#include "afxwin.h"
#include "uispec/src/all_kinsoku.h"
#include "uispec/src/document_event.h"
#include "uispec/shared/model_binding.h"
#include "uispec/src/prior_check.h"
#include "uispec/src/query_print.h"

DRV_EXPORT BOOL uiGetDeptCode(uispec::ModelBinding*, DEVMODEW*) {
    return TRUE;
}

DRV_EXPORT BOOL uiSetDeptCode(uispec::ModelBinding*, DEVMODEW*) {
    return TRUE;
}

// Non-zero tells the driver to skip the pages of a job whose status check
// refused; the state is left as it is.
DRV_EXPORT BOOL uiPreCheckCancelJob(ModelSpecFile*, void** state, int) {
    return state ? TRUE : FALSE;
}

DRV_EXPORT BOOL uiPostCheckCancelJob(ModelSpecFile*, void**, int) {
    return TRUE;
}

// The graphics driver (mode 1, no owner) and the Job Type page (mode 0).
DRV_EXPORT BOOL uiCheckPriorPrint(HANDLE printer, HWND owner, LPWSTR portName, DEVMODEW* devmode,
                                  PrivateDevmode* priv, ModelSpecFile* image, int mode) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return uispec::CheckPriorPrint(printer, owner, portName, devmode, priv, image, mode,
                                   AfxGetResourceHandle());
}

// The spooler's job check, through the printer interface library.
DRV_EXPORT BOOL uiDevQueryPrintEx(DEVQUERYPRINT_INFO* info) {
    return uispec::QueryPrintJob(info);
}

// For callers outside the driver; no component of the driver calls them.
DRV_EXPORT uispec::CKinsokuList* BuildAllKinsoku(HANDLE printer, uispec::ModelBinding* model,
                                                 const DEVMODEW* devmode, int* reserved) {
    return uispec::BuildAllKinsoku(printer, model, devmode, reserved);
}

DRV_EXPORT void DeleteAllKinsoku(uispec::CKinsokuList* list) {
    uispec::DeleteAllKinsoku(list);
}

// DrvDocumentEvent of the printer interface library hands these on.
DRV_EXPORT INT uiDrvDocumentEvent(HANDLE printer, HDC hdc, INT event, ULONG cbIn, PVOID pvIn,
                                  ULONG cbOut, PVOID pvOut) {
    return uispec::HandleDocumentEvent(printer, hdc, event, cbIn, pvIn, cbOut, pvOut);
}
