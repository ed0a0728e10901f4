// The document-time exports that the graphics driver calls and that answer at
// once.
#include "uispec/src/model_binding.h"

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
