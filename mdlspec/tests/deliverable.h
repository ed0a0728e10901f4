// A deliverable of the build loaded as the driver loads it: by its DLL name
// through the platform kernel, from the driver folder of a sandbox, and bound
// by export name. The sandbox lives as long as the module.
#pragma once

#include <gtest/gtest.h>

#include "winplat/testing.h"
#include "winplat/windows.h"

namespace mdlspec::test {

class Deliverable {
  public:
    explicit Deliverable(const WCHAR* dllName)
        : sandbox_(DRV_DRIVER_DIR),
          module_(LoadLibraryW(dllName)),
          loadError_(module_ ? 0 : GetLastError()) {}
    ~Deliverable() {
        if (module_) FreeLibrary(module_);
    }
    Deliverable(const Deliverable&) = delete;
    Deliverable& operator=(const Deliverable&) = delete;

    HMODULE module() const { return module_; }
    DWORD loadError() const { return loadError_; }

    // The export of that name as a function pointer, or null.
    template <typename Fn>
    Fn Bind(const char* name) const {
        return module_ ? reinterpret_cast<Fn>(GetProcAddress(module_, name)) : nullptr;
    }

  private:
    winplat::test::ScopedSandbox sandbox_;
    HMODULE module_;
    DWORD loadError_;
};

// The model library of the build.
inline constexpr WCHAR kModelLibraryDll[] = u"R4KTSPA6.DLL";

}  // namespace mdlspec::test
