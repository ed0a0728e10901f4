// The recorded services of the window system: help, the shell, themes,
// activation contexts, device notifications and the INF copy. Each call is
// kept here in order; a test makes one fail with winplat::test::FailService
// (winplat/testing.h). Not part of the Windows seam.
#pragma once

#include <string>
#include <vector>

#include "winplat/testing.h"
#include "winplat/windows.h"

namespace winplat::test {

// A help window type as HH_SET_WIN_TYPE stored it (strings as UTF-16).
struct HelpWindowType {
    std::u16string type, caption;
    DWORD validMembers = 0, properties = 0, styles = 0, exStyles = 0;
    RECT rect{};
    int showState = 0;
    HWND caller = nullptr;
};

struct ServiceCall {
    // "HtmlHelpW", "WinHelpW", "ShellExecuteW", "IsThemeActive",
    // "CreateActCtxW", "ActivateActCtx", "DeactivateActCtx", "ReleaseActCtx",
    // "RegisterDeviceNotification", "UnregisterDeviceNotification",
    // "SetupCopyOEMInfA", "Wow64DisableWow64FsRedirection",
    // "Wow64RevertWow64FsRedirection" (data: the value handed over).
    std::string function;
    HWND window = nullptr;  // the caller, owner or recipient
    // HtmlHelpW, WinHelpW: the help file (with ">type"); ShellExecuteW: the
    // file; CreateActCtxW: the source or the module's file; SetupCopyOEMInfA:
    // the source INF.
    std::u16string file;
    // ShellExecuteW: the verb; SetupCopyOEMInfA: the destination; HH_GET_WIN_TYPE:
    // the type's name; RegisterDeviceNotification: the interface class
    // ("{A5DCBF10-...}", "*" for all).
    std::u16string text;
    std::u16string parameters;  // ShellExecuteW
    UINT command = 0;           // HH_ or HELP_ command; ShellExecuteW's show command
    ULONG_PTR data = 0;         // the topic or the context-id table; a handle or cookie
    HelpWindowType windowType;  // HH_SET_WIN_TYPE
    bool failed = false;
    DWORD error = 0;  // why it failed
};

WINPLAT_CXX std::vector<ServiceCall> ServiceCalls();
// Forgets the record and the help window types that were set, and closes
// the calling thread's help window.
WINPLAT_CXX void ClearServiceCalls();

// A device event as the system tells it, sent (WM_DEVICECHANGE) to windows
// of the calling thread. With an interface class: to each window registered
// for that class (or for all classes), with a DEV_BROADCAST_DEVICEINTERFACE
// (the A form for an A registration) naming `deviceName`. Without: to every
// top-level window (dialogs included), with a DEV_BROADCAST_DEVNODE for an
// arrival or removal and nothing for DBT_DEVNODES_CHANGED. Returns how many
// windows it reached.
WINPLAT_CXX int BroadcastDeviceChange(WPARAM event, const GUID* interfaceClass = nullptr,
                                      const std::u16string& deviceName = u"");
// What the system tells the calling thread's windows when a USB printer is
// plugged in or out: "nodes" (DBT_DEVNODES_CHANGED to every top-level
// window), "arrival" and "removal" (DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE
// to the windows registered for USB device interfaces; on the 9x family,
// which has no such registrations, to every top-level window), "devmode"
// (WM_DEVMODECHANGE to every top-level window). The script file's "device"
// action does the same. Returns how many windows it reached, -1 for an
// unknown action.
WINPLAT_CXX int DeviceAction(const std::string& action);

}  // namespace winplat::test
