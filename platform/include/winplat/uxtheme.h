// Visual themes. Whether they are on is a setting (themes = 0|1, off by
// default, as the plain look the window system draws).
#pragma once

#include "winplat/windef.h"

WINPLAT_API BOOL IsThemeActive(void);
