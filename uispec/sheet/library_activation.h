// The UI library's own activation context for the common controls (resource 2
// of the current module state's instance). The exports that show windows make
// their module state current first.
#pragma once

#include "afxwin.h"
#include "winplat/module_activation.h"

namespace uispec {

class LibraryActivation : public winplat::ModuleActivation {
  public:
    LibraryActivation() : ModuleActivation(AfxGetInstanceHandle()) {}
};

}  // namespace uispec
