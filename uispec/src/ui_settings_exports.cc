// uiReviseDevmodeEx and uiEnumMyPrinterInfo: the revision of a DEVMODE and the
// prepared model views, for the printer interface library and the graphics
// driver.
#include "mdlspec/devmode.h"
#include "uispec/src/devmode_reviser.h"
#include "uispec/src/printer_info.h"

DRV_EXPORT DWORD uiReviseDevmodeEx(HANDLE printer, ModelSpecFile* image, const DEVMODEW* pdmIn,
                                   DEVMODEW* pdm, int level) {
    // Checked before anything is written: the revision writes the private
    // part behind the public one whatever sizes the caller's DEVMODE claims.
    if (!pdm) return ERROR_INVALID_PARAMETER;
    if (level != 1 && level != 2) return ERROR_NOT_SUPPORTED;
    if (pdm->dmSize != sizeof(DEVMODEW) || pdm->dmDriverExtra != sizeof(PrivateDevmode))
        return ERROR_INVALID_PARAMETER;
    return uispec::ReviseDevmodeForPrinter(printer, image, pdmIn, pdm, level);
}

DRV_EXPORT DWORD uiEnumMyPrinterInfo(HANDLE printer, ModelSpecFile* image, WORD level, void* buffer,
                                     DWORD* cbBuffer, DWORD* count) {
    return uispec::EnumPrinterInfo(printer, image, level, buffer, cbBuffer, count);
}
