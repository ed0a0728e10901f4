// Host files drvprint's option groups read and write around a job: the
// scripts and printer files they copy into the sandbox, and the logs the
// sandbox's programs leave, copied back beside them.
#pragma once

#include <cstddef>
#include <string>

namespace drvprint {

// The most a file that an option names and drvprint reads whole may hold (a
// dialog script, a printer file, a font map): each is a few kilobytes, and
// an endless one (a device, a pipe) would take all memory.
inline constexpr size_t kMostFileBytes = size_t{16} << 20;

// The whole file. False for a folder, an unreadable file or one of more
// than kMostFileBytes (*tooBig then true), with the cause in *cause.
bool ReadWhole(const std::string& path, std::string* text, std::string* cause = nullptr,
               bool* tooBig = nullptr);
// `text` as the whole file, its owner's alone when `ownerOnly` (a file
// already there too), never through a link; false, with the cause, when it could not be written
// whole.
bool WriteWhole(const std::string& path, const std::string& text, bool ownerOnly = false,
                std::string* cause = nullptr);
// The JSON log at `from` (an empty list when the job left none) written to
// `to`, its owner's alone when `ownerOnly`; never through a link at `to`.
// With `keepUnreadableAside`, a file at `to` that is not a JSON list is
// first moved aside, whole, to `to`.unreadable (`.unreadable.2`, ... where
// that name is taken: nothing kept aside is replaced). False, with the reason
// naming `what` or `to` and the cause, when either side fails.
bool CopyLogBack(const std::string& from, const std::string& to, const std::string& what,
                 std::string* why, bool ownerOnly = false, bool keepUnreadableAside = false);

}  // namespace drvprint
