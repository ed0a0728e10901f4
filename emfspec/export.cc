// The exports of the replay library's module.
#include "emfspec/replay.h"

// Keeps the module handle when the library loads, and passes a recorded job on to
// PrintRecordedJob, returning its result unchanged.
DRV_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) emfspec::SetReplayModule(module);
    return TRUE;
}

DRV_EXPORT BOOL VQRPrintEMF(pclscript::ReplayJobRecord* job,
                            pclscript::ReplayModelBinding* binding) {
    return emfspec::PrintRecordedJob(job, binding);
}
