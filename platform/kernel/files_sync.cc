// Making file contents durable: FlushFileBuffers, and the write-through of a
// move, which syncs the moved file and the folder that now names it so that a
// replaced file is either the old or the new one after a crash. Also the
// move of a file kept aside, which never replaces anything.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "internal/files.h"
#include "internal/handles.h"
#include "internal/sandbox.h"
#include "winplat/testing.h"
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

namespace host {

std::string MoveAsideToFreeName(const std::string& path, const std::string& suffix) {
    constexpr int kMostNames = 999;
    for (int n = 1; n <= kMostNames; ++n) {
        const std::string to = path + suffix + (n == 1 ? "" : "." + std::to_string(n));
        // The name is taken by the move itself: a check before it would
        // leave a moment in which a file made there is replaced.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return to;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return "";
        // A file system without that move: a second name where none is,
        // then the first one goes.
        if (::link(path.c_str(), to.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return "";
        }
        if (::unlink(path.c_str()) != 0) {
            const int cause = errno;
            ::unlink(to.c_str());
            errno = cause;
            return "";
        }
        return to;
    }
    errno = EEXIST;
    return "";
}

}  // namespace host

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
