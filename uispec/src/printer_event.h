// The UI library's half of the spooler's printer events: at printer
// initialisation the installed options, the printer data other components
// read, the shipped profiles and the printer's DEVMODE are set up; at a
// configuration change the installed options follow the device.
#pragma once

#include <vector>

#include "core/drv_target.h"
#include "uispec/src/bidi_config.h"
#include "uispec/src/installed_options.h"
#include "uispec/shared/model_binding.h"
#include "winplat/windows.h"
#include "winplat/winddiui.h"

namespace uispec {

// The bidirectional configuration the events read, as function pointers so
// that tests can stand in for it.
struct PrinterEventHooks {
    BOOL (*isVistaOrLater)();
    int (*readBidiConfiguration)(const ModelBinding* model, const WCHAR* printerName,
                                 InstalledOptionTable* table, const WCHAR* portName);
    BOOL(*applyBidiConfigurationChange)
    (LPARAM lParam, const ModelBinding* model, const WCHAR* printerName,
     InstalledOptionTable* table, const WCHAR* portName);
};

// The library's own: those of bidi_config.h.
PrinterEventHooks DefaultPrinterEventHooks();

// Always TRUE: nothing inside is reported to the spooler.
BOOL HandlePrinterEvent(const WCHAR* printerName, INT event, LPARAM lParam,
                        const PrinterEventHooks& hooks);

// The printer data values naming the model's interface modules, and the
// module-list index each names, as the build target writes them.
struct ApiModuleValue {
    WORD moduleIndex;
    const char16_t* valueName;
};
std::vector<ApiModuleValue> ApiModuleValues(drv::Target target);

// The shipped profiles of the driver folder: the first file's profiles
// revised for this driver, the second file's merged in front of them, and the
// second file's first profile applied to the printer's global DEVMODE. 0 when
// the driver folder is not known, else 1.
int SetUpShippedProfiles(HANDLE printer, const ModelBinding* binding);

}  // namespace uispec
