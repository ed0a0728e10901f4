// The printer-event entry the printer interface library forwards to.
#include "uispec/src/printer_event.h"

DRV_EXPORT BOOL uiDrvPrinterEvent(LPWSTR printerName, INT event, DWORD flags, LPARAM lParam) {
    (void)flags;
    return uispec::HandlePrinterEvent(printerName, event, lParam,
                                      uispec::DefaultPrinterEventHooks());
}
