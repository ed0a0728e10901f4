// What the kernel's module loader tells the other areas about loaded modules.
#pragma once

#include <cstdint>
#include <string>

#include "winplat/windef.h"

namespace winplat {

// The host file of a loaded module (the program for null) and the offset at
// which it is mapped; false for Windows' own libraries and unknown handles.
bool ModuleImage(HMODULE module, std::string& host, uintptr_t& bias);
// Drops what the resource calls remember of a module file that was unloaded.
void ForgetModuleResources(const std::string& host);

}  // namespace winplat
