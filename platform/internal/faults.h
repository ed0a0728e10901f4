// Faults a test asked for (winplat/testing.h), as the platform's areas check
// them at the point where the real failure would arise.
#pragma once

#include <cstdint>
#include <string_view>

#include "winplat/windef.h"

namespace winplat {

// How many of `want` bytes a write to `windowsPath` may still do, and the
// error once the budget is spent (0: no fault).
DWORD WriteBudget(std::u16string_view windowsPath, uint64_t want, uint64_t& allowed);
bool RegistryCommitFails();
bool ModuleHidden(std::u16string_view name);
bool ExportHidden(std::u16string_view module, std::string_view exportName);
// The function a caller put in place of a module's export, or null.
void* ReplacedExport(std::u16string_view module, std::string_view exportName);
bool AllocationFails();
DWORD ProcessStartFault();
// The error a recorded service of the window system is to fail with (0: none).
DWORD ServiceFault(std::string_view function);
// The error OpenClipboard fails with (0: none).
DWORD ClipboardOpenFault();

}  // namespace winplat
