// A driver folder of a test's own, for tests, tools' tests and fuzz targets
// that register printers (each links winplat_testing, which brings the
// host's winplat/driver_folder.h).
#pragma once

#include <string>

#include "winplat/driver_folder.h"

namespace pclscript::test {

// A driver folder of the test's own under `root` (its "driver-folder"), made
// from `from` by the one copy every test and tool uses.
inline std::string PrivateDriverFolder(const std::string& from, const std::string& root) {
    const std::string to = root + "/driver-folder";
    drvfolder::CopyDriverFolder(from, to);
    return to;
}

}  // namespace pclscript::test
