// The DEVMODE hand-over when an application creates or resets a printer DC:
// the caller's DEVMODE becomes a whole driver DEVMODE revised for the
// printer.
#pragma once

#include "winplat/windows.h"
#include "winplat/winddiui.h"

namespace uispec {

INT HandleDocumentEvent(HANDLE printer, HDC hdc, INT event, ULONG cbIn, PVOID pvIn, ULONG cbOut,
                        PVOID pvOut);

}  // namespace uispec
