// Making file contents durable: FlushFileBuffers, and the write-through of a
// move, which syncs the moved file and the folder that now names it so that a
// replaced file is either the old or the new one after a crash.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "internal/files.h"
#include "internal/handles.h"
#include "internal/sandbox.h"
#include "winplat/windows.h"

namespace winplat {

DWORD SyncMovedFile(const std::string& host) {
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return sandbox::ErrnoToWin(errno);
    int rc = fsync(fd);
    close(fd);
    if (rc != 0) return sandbox::ErrnoToWin(errno);
    const size_t slash = host.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : host.substr(0, slash);
    fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return sandbox::ErrnoToWin(errno);
    rc = fsync(fd);
    close(fd);
    return rc == 0 ? 0 : sandbox::ErrnoToWin(errno);
}

}  // namespace winplat

using namespace winplat;

WINPLAT_API BOOL FlushFileBuffers(HANDLE file) {
    bool writable = false;
    const int fd = FileDescriptorOf(file, &writable);
    if (fd < 0) return FALSE;  // the last error is set
    if (!writable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    while (fsync(fd) != 0) {
        if (errno == EINTR) continue;
        SetLastError(sandbox::ErrnoToWin(errno));
        return FALSE;
    }
    return TRUE;
}
