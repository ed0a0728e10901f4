// The setup API's copy of a driver's INF file into the Windows INF folder.
#pragma once

#include "winplat/windef.h"

#define SPOST_NONE 0
#define SPOST_PATH 1
#define SPOST_URL 2

// Copies the INF to <Windows>\inf\oem<N>.inf (the first free N), or finds
// the copy already there with the same bytes. Copy styles are not offered
// (ERROR_INVALID_PARAMETER unless 0). The destination's full name goes to
// `destination` (its size, terminator included, to `requiredSize`).
WINPLAT_API BOOL SetupCopyOEMInfA(LPCSTR sourceInf, LPCSTR mediaLocation, DWORD mediaType,
                                  DWORD copyStyle, LPSTR destination, DWORD destinationSize,
                                  DWORD* requiredSize, LPSTR* destinationComponent);
