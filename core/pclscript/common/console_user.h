// The token of the user at the machine's console, for starting a program the
// user must see (the job prompts, the replay's outside program) from a driver
// that may run as a service.
#pragma once

#include "winplat/windows.h"

namespace pclscript {

// The console session's user token, or null: before XP there is no console
// session function, and session 0 (services only) has no user. The caller
// closes the token.
HANDLE GetConsoleUserToken();

}  // namespace pclscript
