// The message-box style of the status checks' owner-less questions before
// printing. The x64 build always shows them as service notifications; the
// x86 build chooses by the version of the installed web browser.
#pragma once

#include "core/drv_target.h"
#include "winplat/windows.h"

// MB_SYSTEMMODAL | MB_SETFOREGROUND when HKLM "SOFTWARE\Microsoft\Internet
// Explorer\" "Version" starts with a decimal number of 7 or more, else
// MB_SERVICE_NOTIFICATION (no key, no value, an empty or unreadable text).
DWORD GetPromptMessageBoxStyle();

// The style an owner-less box of the status checks takes in a build for
// `target`: the x86 build asks GetPromptMessageBoxStyle.
inline DWORD OwnerlessPromptStyle(drv::Target target) {
    return target == drv::Target::kX86 ? GetPromptMessageBoxStyle() : MB_SERVICE_NOTIFICATION;
}
