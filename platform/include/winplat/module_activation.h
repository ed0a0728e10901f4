// A module's own activation context (its manifest, resource 2), entered for
// as long as the object lives, so that the windows a library shows take the
// common controls its manifest names. Without a module or a manifest the
// caller's context stays: the windows still show, in the caller's controls.
#pragma once

#include "winplat/windows.h"

namespace winplat {

class ModuleActivation {
  public:
    explicit ModuleActivation(HMODULE module) {
        if (!module) return;
        ACTCTXW act{};
        act.cbSize = sizeof act;
        act.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
        act.hModule = module;
        act.lpResourceName = MAKEINTRESOURCEW(2);
        context_ = CreateActCtxW(&act);
        if (context_ == INVALID_HANDLE_VALUE) context_ = nullptr;
        if (context_ && !ActivateActCtx(context_, &cookie_)) cookie_ = 0;
    }
    ~ModuleActivation() {
        if (cookie_) DeactivateActCtx(0, cookie_);
        if (context_) ReleaseActCtx(context_);
    }
    ModuleActivation(const ModuleActivation&) = delete;
    ModuleActivation& operator=(const ModuleActivation&) = delete;

  private:
    HANDLE context_ = nullptr;
    ULONG_PTR cookie_ = 0;
};

}  // namespace winplat
