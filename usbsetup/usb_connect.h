// The decisions of the USB connection setup library that need no window:
// the installer's OS code, the printer picture of a model code and what a
// device event does to the waiting dialog. Shared by the library and its
// tests.
#pragma once

#include "winplat/windows.h"

namespace plugwren {

// What CustomDialogForUSB returns.
enum UsbConnectResult : int {
    kNotShown = -1,
    kCancel = 2,  // also the close box
    kBack = 1000,
    kNext = 1001,
    kConnected = 10000,  // a printer was connected, or the system reported a change
    kRemoved = 10001,
};

// OS codes the dialog's behaviour keys on.
constexpr int kOsWin95 = 0;
constexpr int kOsWin98Me = 1;  // no device-interface notifications there
constexpr int kOsNt4 = 2;
constexpr int kOsWin2000 = 3;
constexpr int kOsXp = 4;
constexpr int kOsVista = 5;
constexpr int kOsVistaSp1 = 6;
constexpr int kOsOther = 999;

// The code for a GetVersionExA answer (build: the NT build number).
int InstallerOsCode(DWORD platformId, DWORD major, DWORD minor, DWORD build);

struct PrinterPicture {
    int mask, picture;  // bitmap ids
};
PrinterPicture PictureForModel(int modelCode);

// A WM_DEVICECHANGE event while the dialog waits: the dialog's result when
// it ends it, else 0. `eventCount` is the dialog's counter.
int DeviceEventResult(int osCode, WPARAM event, int& eventCount);
// WM_DEVMODECHANGE while the dialog waits.
int DevmodeChangeResult(int osCode);

}  // namespace plugwren
