// The "Printer Status..." button: the maker's status monitor for the sheet's
// printer.
#pragma once

#include "session_context.h"
#include "winplat/windows.h"

namespace uispec {

// Calls the status monitor library of the model for the printer and the port,
// and reports a failure in a message box owned by `owner`. Nothing for a null
// context.
void LaunchStatusMonitor(HWND owner, UiSessionContext* context, const WCHAR* portName);

}  // namespace uispec
