// The shell's ShellExecute. Nothing is started here: the call is recorded
// for tests (winplat/services_testing.h).
#pragma once

#include "winplat/windef.h"
#include "winplat/winuser.h"

#define SE_ERR_FNF 2
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

// Above 32 on success; an SE_ERR_ number otherwise.
WINPLAT_API HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                                    LPCWSTR directory, INT show);
