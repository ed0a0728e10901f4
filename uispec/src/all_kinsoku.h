// A complete constraint list for callers outside the driver: built for the
// printer's installed options and the model's rules, not resolved.
#pragma once

#include "uispec/src/kinsoku.h"
#include "uispec/shared/model_binding.h"
#include "winplat/windows.h"

namespace uispec {

// Null when an argument is null or the DEVMODE is not a whole driver DEVMODE
// (dmSize + dmDriverExtra of 1,280 bytes). A given `reserved` is set to 0.
CKinsokuList* BuildAllKinsoku(HANDLE printer, ModelBinding* model, const DEVMODEW* devmode,
                              int* reserved);
void DeleteAllKinsoku(CKinsokuList* list);

}  // namespace uispec
