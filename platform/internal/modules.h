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
// The configuration library a printer's driver names (pConfigFile), loaded
// with one export bound: what the spooler, GDI and the sheet host call into.
// Null, with the last error, when the library or the export is missing.
HMODULE LoadConfigEntry(HANDLE printer, const char* name, FARPROC* entry);

}  // namespace winplat
