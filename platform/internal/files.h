// File internals shared by the kernel's file sources.
#pragma once

#include <string>

#include "winplat/windef.h"

namespace winplat {

// The host descriptor of a file handle and whether it was opened for writing;
// -1 with ERROR_INVALID_HANDLE for anything else.
int FileDescriptorOf(HANDLE file, bool* writable);
// Syncs a file and the folder that names it (a Windows error, or 0).
DWORD SyncMovedFile(const std::string& host);

}  // namespace winplat
