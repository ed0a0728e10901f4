// Host files drvprint's option groups read and write around a job: the
// scripts and printer files they copy into the sandbox, and the logs the
// sandbox's programs leave, copied back beside them.
#pragma once

#include <string>

namespace drvprint {

// The whole file; false for a folder or an unreadable file.
bool ReadWhole(const std::string& path, std::string* text);
// `text` as the whole file; false when it could not be written whole.
bool WriteWhole(const std::string& path, const std::string& text);
// The JSON log at `from` (an empty list when the job left none) written to
// `to`. False, with the reason naming `what`, when either side fails.
bool CopyLogBack(const std::string& from, const std::string& to, const std::string& what,
                 std::string* why);

}  // namespace drvprint
