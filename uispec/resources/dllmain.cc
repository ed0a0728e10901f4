// The resource library: dialogs, strings, pictures and the version record
// of the user interface, linked in by drv_resources(). No code but the entry
// point, which accepts every call.
#include "winplat/windows.h"

DRV_EXPORT BOOL DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
