// What a Windows module gets from <windows.h>, in Windows' order. The driver
// interface (winddi.h) and sockets (winsock.h) are included by the modules
// that use them.
#pragma once

#include "winplat/windef.h"
#include "winplat/winerror.h"
#include "winplat/winbase.h"
#include "winplat/wingdi.h"
#include "winplat/winuser.h"
// The common controls follow the window system, then property sheets.
#include "winplat/commctrl.h"
#include "winplat/prsht.h"
#include "winplat/winnls.h"
#include "winplat/winreg.h"
#include "winplat/winspool.h"
#include "winplat/winver.h"
// The common dialogs and the shell's ShellExecute, as windows.h brings them.
#include "winplat/commdlg.h"
#include "winplat/shellapi.h"
// Not part of Windows' own windows.h, but every area of the platform's callers
// has used them through it: data protection and the shell's folders.
#include "winplat/dpapi.h"
#include "winplat/shlobj.h"
