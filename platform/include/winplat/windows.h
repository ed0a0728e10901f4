// The application-side view of the platform: what a Windows module gets from
// <windows.h>. The driver interface (winddi.h) and the spooler (winspool.h)
// are included by the modules that use them.
#pragma once

#include "winplat/types.h"
#include "winplat/kernel.h"
#include "winplat/winspool.h"
#include "winplat/wingdi_app.h"
