// The UI library's own activation context for the common controls (its
// manifest, resource 2 of the current module state's instance), entered for
// as long as the object lives; without one the call goes on in the caller's.
// The exports that show windows make their module state current first.
#pragma once

#include "afxwin.h"
#include "winplat/windows.h"

namespace uispec {

class LibraryActivation {
  public:
    LibraryActivation() {
        ACTCTXW act{};
        act.cbSize = sizeof act;
        act.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
        act.hModule = AfxGetInstanceHandle();
        act.lpResourceName = MAKEINTRESOURCEW(2);
        context_ = CreateActCtxW(&act);
        if (context_ == INVALID_HANDLE_VALUE) context_ = nullptr;
        if (context_ && !ActivateActCtx(context_, &cookie_)) cookie_ = 0;
    }
    ~LibraryActivation() {
        if (cookie_) DeactivateActCtx(0, cookie_);
        if (context_) ReleaseActCtx(context_);
    }
    LibraryActivation(const LibraryActivation&) = delete;
    LibraryActivation& operator=(const LibraryActivation&) = delete;

  private:
    HANDLE context_ = nullptr;
    ULONG_PTR cookie_ = 0;
};

}  // namespace uispec
