// Compiled in the x64 and the x86 build: the layouts are pinned by the
// static_asserts in the headers themselves.
#include "winplat/windows.h"
// Help, device notifications, setup and themes: not part of windows.h.
#include "winplat/dbt.h"
#include "winplat/htmlhelp.h"
#include "winplat/setupapi.h"
#include "winplat/uxtheme.h"

#include "winplat/winddiui.h"

static_assert(sizeof(void*) == 4 || sizeof(void*) == 8);
