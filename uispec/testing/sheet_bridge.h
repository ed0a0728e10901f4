// The factory bridge for tests and tools: the two sheet entries of the
// printer interface library as far as the UI library's page factory needs
// them, until that library lands. INIT loads the UI library the model's
// module list names and calls its MFCPropPage with the parameter block;
// GET_INFO_HEADER, SET_RESULT (the working DEVMODE to pdmOut) and DESTROY
// follow. The host (winplat::test::ui::SheetOptions::entry) calls these in
// place of a configuration library. One sheet at a time per process.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "uispec/shared/prop_page_params.h"
#include "winplat/compstui.h"
#include "winplat/winddiui.h"

namespace uispec::testing {

LONG CALLBACK BridgeDocumentSheets(PROPSHEETUI_INFO* info, LPARAM lParam);
LONG CALLBACK BridgeDeviceSheets(PROPSHEETUI_INFO* info, LPARAM lParam);

// Called at INIT before MFCPropPage, with the block it will get: a test may
// add a page of its own first. Empty: none.
void SetBeforePages(std::function<void(const PropPageParams&)> hook);
// The working DEVMODE of the last sheet (1,280 bytes), as its pages last
// applied it; also for the device sheet, which has no output DEVMODE.
const std::vector<uint8_t>& LastWorkingDevmode();
// The UI libraries that sheets whose INIT failed still need for the release
// of their pages; freed here, once the host has let the pages go.
void FreeDeferredLibraries();

}  // namespace uispec::testing
