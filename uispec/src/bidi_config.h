// The installed options from the printer's bidirectional configuration, as
// the maker's device-option library reads it item by item through the
// model's schema file: every item at printer initialisation, one changed
// item at a configuration change.
#pragma once

#include "uispec/src/installed_options.h"
#include "uispec/shared/model_binding.h"
#include "winplat/windows.h"

namespace uispec {

// The spooler keeps a bidirectional configuration: an NT system from 6.0 on.
BOOL IsVistaOrLater();

// Reads every item the schema file lists and installs what the device
// reports. 0 when the items were read, -1 when nothing could be asked (no
// library, no schema file, or a device that is not this model); the table is
// then unchanged.
int ReadBidiConfiguration(const ModelBinding* model, const WCHAR* printerName,
                          InstalledOptionTable* table, const WCHAR* portName);

// Applies the one item a configuration change names (`item`, the event's
// argument, handed to the library unchanged). TRUE when the item was read;
// FALSE, and the table unchanged, when it could not be.
BOOL ApplyBidiConfigurationChange(LPARAM item, const ModelBinding* model, const WCHAR* printerName,
                                  InstalledOptionTable* table, const WCHAR* portName);

}  // namespace uispec
