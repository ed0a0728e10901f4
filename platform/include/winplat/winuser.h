// The window system. For now only the show commands that starting a process
// passes; windows, dialogs and messages join here.
#pragma once

#include "winplat/windef.h"

#define SW_HIDE 0
#define SW_SHOW 5
