// The colour-adjust stand-in's resource module: its dialog, linked in by
// drv_resources(). No code but the entry point, which accepts every call.
#include "winplat/windows.h"

DRV_EXPORT BOOL DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
