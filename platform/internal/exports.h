// Functions of Windows' own libraries ("kernel32", "advapi32", ...) that
// GetProcAddress binds: LoadLibrary of such a name resolves to the platform
// itself. The kernel's own tables live in platform/kernel/exports/.
#pragma once

namespace winplat {

// Adds a function to a system library. `minVersion` is major << 8 | minor of
// the first Windows NT version that has it (0: every version).
void RegisterSystemExport(const char* module, const char* name, void* fn, unsigned minVersion = 0);

}  // namespace winplat
