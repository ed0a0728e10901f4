// The checks of the printer before a job or of a typed department ID, through
// the maker's status libraries, with the questions they raise.
#pragma once

#include "core/drv_target.h"
#include "mdlspec/devmode.h"
#include "mdlspec/modelspec.h"
#include "winplat/windows.h"

namespace uispec {

inline constexpr int kPriorCheckTypedId = 0;
inline constexpr int kPriorCheckAtPrintTime = 1;

// TRUE: go on (or the ID is accepted). `currentResources` gives the texts
// when the resource library is not loaded for the call (mode 0, or it cannot
// be loaded). `target` chooses the style of the boxes shown without an owner:
// the build's own unless a test asks for the other's.
BOOL CheckPriorPrint(HANDLE printer, HWND owner, const WCHAR* portName, DEVMODEW* devmode,
                     PrivateDevmode* priv, const ModelSpecFile* image, int mode,
                     HMODULE currentResources, drv::Target target = drv::kBuildTarget);

}  // namespace uispec
