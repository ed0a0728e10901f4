// The copy of a driver folder a kept sandbox registers its printers on
// (SANDBOX/driver): made alike by every tool that registers a printer on a
// copy in a sandbox of the user's (regprinter --copy-driver, sheetshot
// --root), so that each takes the other's copy of the same folder.
#pragma once

#include <string>

#include "winplat/driver_folder.h"

namespace drvfolder {

// The sandbox's copy of driver folder `given` to register on, made when
// missing or incomplete (what was done then is told in `notice`); "" with
// `why` when it cannot be had. For an upgrade onto the copy (`refresh`), a
// copy of a folder changed since it was made is made afresh whether or not
// printers are on it: they are the ones the upgrade is for, each has the
// change, and `notice` names them.
WINPLAT_CXX std::string SandboxDriverCopy(const std::string& root, const std::string& given,
                                          std::string* why, std::string* notice,
                                          bool refresh = false);

}  // namespace drvfolder
