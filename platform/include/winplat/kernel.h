// Kernel services of the platform: last error, memory, modules, files, profile
// files, registry, code pages, process environment, shared memory, processes
// and data protection.
#pragma once

#include "winplat/types.h"

WINPLAT_API DWORD GetLastError();
WINPLAT_API void SetLastError(DWORD err);
