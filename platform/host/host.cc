// The words a tool refuses a sandbox or its settings with (winplat/host.h).
#include "winplat/host.h"

#include <string>

namespace winplat::host {

// Call it with a failure only: 0 has no case of its own and would come out as "(error 0)".
std::string WhyNotASandboxRoot(const std::string& hostDir, DWORD error) {
    if (error == ERROR_DIRECTORY)
        return "the sandbox " + hostDir + " is not a folder (nothing was changed)";
    if (error == ERROR_PATH_NOT_FOUND)
        return "the sandbox " + hostDir + " cannot be made: a part of its path is not a folder";
    return "the sandbox " + hostDir + " cannot be made (error " + std::to_string(error) + ")";
}

std::string WhyHiveDamaged(const DamagedHive& hive) {
    return std::string(hive.machine ? "the machine's" : "the user's") + " settings file " +
           hive.file + " cannot be read whole (" + hive.cause + ")";
}

}  // namespace winplat::host
