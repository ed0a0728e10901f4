// Files and folders of the sandbox with Windows' creation dispositions,
// sharing modes and error numbers; read-only file mapping and named shared
// memory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/exports.h"
#include "internal/faults.h"
#include "internal/files.h"
#include "internal/handles.h"
#include "internal/sandbox.h"
#include "internal/security.h"
#include "internal/settings.h"
#include "internal/text.h"
#include "winplat/windows.h"
#include "winplat/testing.h"

namespace winplat {
namespace {

using sandbox::ErrnoToWin;
using sandbox::HostPath;

// Returns the error it sets, so a caller can fail in one expression, as in "return Fail(e),
// FALSE".
DWORD Fail(DWORD err) {
    SetLastError(err);
    return err;
}

// ---- Sharing ----
struct OpenEntry {
    // The access this handle uses: reading, writing, and deleting or renaming. `share` is what it
    // lets other handles do at the same time.
    bool read, write, del;
    DWORD share;
};
// Guards the table of open files. A conflict check and the registration that follows it must
// happen under one hold of it.
std::mutex g_share_mu;
// Keyed by device and inode, so that two paths leading to one file meet in one entry range. The
// pointers refer to the entry inside a FileObject, which takes its own out before it dies. The map
// is never freed, so handles destroyed while the process exits still find it.
std::multimap<std::pair<dev_t, ino_t>, OpenEntry*>& OpenFiles() {
    static auto* m = new std::multimap<std::pair<dev_t, ino_t>, OpenEntry*>;
    return *m;
}

// Sharing is checked in both directions, and the caller holds g_share_mu. If an open handle reads
// with FILE_SHARE_READ, a newcomer that wants to write fails the first test. If the open handle
// writes and the newcomer shares only reading, the second test refuses it although its own access
// would be allowed.
bool ConflictsLocked(const std::pair<dev_t, ino_t>& id, const OpenEntry& want) {
    auto range = OpenFiles().equal_range(id);
    for (auto it = range.first; it != range.second; ++it) {
        const OpenEntry& e = *it->second;
        if ((want.read && !(e.share & FILE_SHARE_READ)) ||
            (want.write && !(e.share & FILE_SHARE_WRITE)) ||
            (want.del && !(e.share & FILE_SHARE_DELETE)))
            return true;
        if ((e.read && !(want.share & FILE_SHARE_READ)) ||
            (e.write && !(want.share & FILE_SHARE_WRITE)) ||
            (e.del && !(want.share & FILE_SHARE_DELETE)))
            return true;
    }
    return false;
}

// Deleting or renaming a file is a delete access of its own.
bool DeleteBlocked(const std::string& host) {
    struct stat st;
    // A path that cannot be examined has no identity to look up, so it counts as not blocked and
    // the caller's own unlink or rename reports the error.
    if (stat(host.c_str(), &st) != 0) return false;
    // The probe shares everything, so the only thing that can block it is an open handle that did
    // not grant FILE_SHARE_DELETE. It is never registered, as it lives just for this check.
    OpenEntry del{false, false, true, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
    std::lock_guard<std::mutex> lock(g_share_mu);
    return ConflictsLocked({st.st_dev, st.st_ino}, del);
}

// An open file or folder behind a handle. Its destructor is the real close, so the sharing entry
// and the descriptor last as long as any shared_ptr to the object, not merely as long as the
// handle.
struct FileObject : KObject {
    int fd = -1;
    std::string host;
    // The sandbox's Windows path; write faults are matched against it, while `host` is what the
    // system calls get.
    std::u16string windows;
    bool read = false, write = false, isDir = false, deleteOnClose = false;
    std::pair<dev_t, ino_t> id{};
    OpenEntry entry{};
    // True once `entry` is in OpenFiles(). An object that failed before that point has nothing to
    // remove there.
    bool registered = false;
    ObjKind kind() const override { return ObjKind::File; }
    ~FileObject() override {
        // The entry is found by its address: several handles on one file share the same id and may
        // have equal access and sharing values, so comparing contents could remove another
        // handle's entry.
        if (registered) {
            std::lock_guard<std::mutex> lock(g_share_mu);
            auto range = OpenFiles().equal_range(id);
            for (auto it = range.first; it != range.second; ++it)
                if (it->second == &entry) {
                    // Erasing invalidates the iterator, so the loop must stop here.
                    OpenFiles().erase(it);
                    break;
                }
        }
        if (fd >= 0) close(fd);
        if (deleteOnClose) unlink(host.c_str());
    }
};

// ---- Attributes ----
// Read-only is the owner's write permission; hidden, system, archive and
// temporary are kept in an extended attribute where the host supports it
// (a file without one is an archive file, as Windows marks new files).
constexpr const char* kAttrName = "user.winplat.attributes";
// Applied both when the stored value is read and when it is written, so read-only and directory
// can come only from the file's mode.
constexpr DWORD kStoredAttrs = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY;

// Combines the stored attributes with what the mode says. A writable file without the extended
// attribute yields ARCHIVE; the same file with mode 0444 yields ARCHIVE and READONLY. The
// read-only bit is not reported for folders.
DWORD AttributesOf(const std::string& host, const struct stat& st) {
    DWORD a = 0;
    DWORD stored = S_ISDIR(st.st_mode) ? 0 : FILE_ATTRIBUTE_ARCHIVE;
    char buf[16];
    // One byte is held back for the terminator, because the attribute's value is not terminated. A
    // longer value makes getxattr fail, and the defaults above then stand.
    ssize_t n = getxattr(host.c_str(), kAttrName, buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = 0;
        stored = static_cast<DWORD>(strtoul(buf, nullptr, 16)) & kStoredAttrs;
    }
    a |= stored;
    if (S_ISDIR(st.st_mode))
        a |= FILE_ATTRIBUTE_DIRECTORY;
    else if (!(st.st_mode & S_IWUSR))
        a |= FILE_ATTRIBUTE_READONLY;
    // NORMAL stands alone: it is returned only when no other bit is set, as for a writable file
    // whose stored value is 0.
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// Replaces the whole set of attributes and returns 0 or an error number without touching the last
// error. `st` must be the file's current state, since the new mode is worked out from it.
DWORD StoreAttributes(const std::string& host, const struct stat& st, DWORD attrs) {
    DWORD stored = attrs & kStoredAttrs;
    DWORD current = S_ISDIR(st.st_mode) ? 0 : FILE_ATTRIBUTE_ARCHIVE;
    char buf[16];
    ssize_t n = getxattr(host.c_str(), kAttrName, buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = 0;
        current = static_cast<DWORD>(strtoul(buf, nullptr, 16)) & kStoredAttrs;
    }
    // The extended attribute is written only when it changes. A plain archive file therefore needs
    // no support for such attributes from the host file system.
    if (stored != current) {
        snprintf(buf, sizeof buf, "%x", stored);
        if (setxattr(host.c_str(), kAttrName, buf, strlen(buf), 0) != 0) return ERROR_NOT_SUPPORTED;
    }
    if (!S_ISDIR(st.st_mode)) {
        mode_t mode = st.st_mode & 07777;
        // Read-only takes the write permission from everyone, but lifting it gives it back to the
        // owner alone: 0664 becomes 0444 and then 0644.
        mode = (attrs & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
        if (chmod(host.c_str(), mode) != 0) return ErrnoToWin(errno);
    }
    return 0;
}

FILETIME ToFileTime(const struct timespec& ts) {
    // A FILETIME counts units of 100 nanoseconds from the start of 1601, so the seconds between
    // 1601 and 1970 are added first. A tv_sec of 0 gives 116444736000000000. The sum is 64 bits
    // wide and is split into two halves below.
    int64_t t = (static_cast<int64_t>(ts.tv_sec) + 11644473600LL) * 10000000 + ts.tv_nsec / 100;
    return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(static_cast<uint64_t>(t) >> 32)};
}

std::u16string WPath(LPCWSTR p) {
    return WStr(p);
}

// A path for an operation on an existing file or folder: 0 or the error
// (ERROR_FILE_NOT_FOUND when only the last part is missing).
DWORD ResolveExisting(LPCWSTR path, HostPath& hp) {
    // A missing last part is not an error for sandbox::Resolve, which reports it through
    // hp.exists. Functions that need an existing object come through here to turn that into an
    // error.
    if (!path) return ERROR_INVALID_PARAMETER;
    if (DWORD e = sandbox::Resolve(WPath(path), hp)) return e;
    return hp.exists ? 0 : ERROR_FILE_NOT_FOUND;
}

// The one way files are opened, used by CreateFileW, CopyFileW and GetTempFileNameW. It resolves
// the path, checks disposition, attributes and sharing, and then opens the host file. Failures
// return INVALID_HANDLE_VALUE with the last error set, and the FileObject's destructor takes back
// a registration or descriptor already made.
HANDLE OpenFile(LPCWSTR fileName, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    if (!fileName || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        Fail(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    HostPath hp;
    if (DWORD e = sandbox::Resolve(WPath(fileName), hp)) {
        Fail(e);
        return INVALID_HANDLE_VALUE;
    }
    auto f = std::make_shared<FileObject>();
    // Access bits that match neither this mask nor the next one leave both flags false. Such a
    // handle still opens, for times and attributes, but ReadFile and WriteFile refuse it.
    f->read = (access & (GENERIC_READ | GENERIC_ALL | 0x0001)) != 0;
    f->write = (access & (GENERIC_WRITE | GENERIC_ALL | 0x0002 | 0x0004)) != 0;
    f->entry = OpenEntry{f->read, f->write,
                         (access & 0x00010000) != 0 || (flags & FILE_FLAG_DELETE_ON_CLOSE), share};
    f->host = hp.host;
    f->windows = hp.windows;
    f->deleteOnClose = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    bool existed = hp.exists;
    struct stat st;
    if (existed) {
        if (disposition == CREATE_NEW) {
            Fail(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        if (stat(hp.host.c_str(), &st) != 0) {
            Fail(ErrnoToWin(errno));
            return INVALID_HANDLE_VALUE;
        }
        if (S_ISDIR(st.st_mode)) {
            // Folders open only for their times and attributes.
            if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || f->write || disposition != OPEN_EXISTING) {
                Fail(ERROR_ACCESS_DENIED);
                return INVALID_HANDLE_VALUE;
            }
            f->isDir = true;
        } else if ((f->write || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) &&
                   !(st.st_mode & S_IWUSR)) {
            Fail(ERROR_ACCESS_DENIED);  // read-only file
            return INVALID_HANDLE_VALUE;
        }
        // Truncating needs write access on the handle itself. CREATE_ALWAYS is not held to this
        // and may replace a file through a handle that cannot write.
        if (disposition == TRUNCATE_EXISTING && !f->write) {
            Fail(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        f->id = {st.st_dev, st.st_ino};
        {
            // Check and registration share one hold of the lock, or two threads could both pass
            // the check with openings that exclude each other.
            std::lock_guard<std::mutex> lock(g_share_mu);
            if (ConflictsLocked(f->id, f->entry)) {
                Fail(ERROR_SHARING_VIOLATION);
                return INVALID_HANDLE_VALUE;
            }
            // Registered before open() on purpose: with O_TRUNC the open itself destroys contents,
            // so sharing has to be settled first. If the open then fails, the destructor removes
            // the entry.
            OpenFiles().emplace(f->id, &f->entry);
            f->registered = true;
        }
        // The first try refuses a symbolic link as the last path part; only when the host reports
        // ELOOP is the open repeated with links followed.
        int oflags = O_CLOEXEC | O_NOFOLLOW;
        if (f->isDir)
            oflags |= O_RDONLY | O_DIRECTORY;
        else if (f->write)
            oflags |= O_RDWR;
        else
            oflags |= O_RDONLY;
        if (!f->isDir && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING))
            oflags |= O_TRUNC;
        f->fd = open(hp.host.c_str(), oflags);
        if (f->fd < 0 && errno == ELOOP)
            f->fd = open(hp.host.c_str(), oflags & ~O_NOFOLLOW);  // checked link
        if (f->fd < 0) {
            Fail(ErrnoToWin(errno));
            return INVALID_HANDLE_VALUE;
        }
        // The low 16 bits of flags carry attributes. Overwriting a file replaces its old
        // attributes with these plus ARCHIVE; a failure to store them does not fail the open.
        if (disposition == CREATE_ALWAYS)
            StoreAttributes(hp.host, st, (flags & 0xFFFF) | FILE_ATTRIBUTE_ARCHIVE);
        HANDLE h = AddHandle(f);
        // The call has succeeded, yet the last error is nonzero: that is how a caller learns that
        // CREATE_ALWAYS or OPEN_ALWAYS met an existing file.
        SetLastError((disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                         ? ERROR_ALREADY_EXISTS
                         : 0);
        return h;
    }
    if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
        Fail(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // O_EXCL makes the host decide who creates the file. If another process made it after the path
    // was resolved, the open fails with ERROR_FILE_EXISTS. GetTempFileNameW relies on this to
    // claim a name.
    f->fd = open(hp.host.c_str(),
                 O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | (f->write ? O_RDWR : O_RDONLY), 0644);
    if (f->fd < 0) {
        Fail(errno == EEXIST ? ERROR_FILE_EXISTS : ErrnoToWin(errno));
        return INVALID_HANDLE_VALUE;
    }
    // The identity exists only once the file does, so a new file is registered after its creation.
    // Later opens are then checked against this handle.
    if (fstat(f->fd, &st) == 0) {
        f->id = {st.st_dev, st.st_ino};
        std::lock_guard<std::mutex> lock(g_share_mu);
        OpenFiles().emplace(f->id, &f->entry);
        f->registered = true;
    }
    DWORD attrs = flags & 0xFFFF & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
    // ARCHIVE alone is not stored, because AttributesOf already assumes it for a file without the
    // extended attribute. NORMAL was masked out above since it means no attributes at all.
    if (attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE))
        StoreAttributes(hp.host, st, attrs | FILE_ATTRIBUTE_ARCHIVE);
    HANDLE h = AddHandle(f);
    SetLastError(0);
    return h;
}

// The returned shared_ptr keeps the file open for the length of the caller's operation, even if
// another thread closes the handle meanwhile. Null comes with the last error already set.
std::shared_ptr<FileObject> FileOf(HANDLE h) {
    auto f = LookupAs<FileObject>(h, ObjKind::File);
    if (!f) SetLastError(ERROR_INVALID_HANDLE);
    return f;
}

}  // namespace

// The descriptor is lent, not given: the FileObject closes it, so the caller must not, and must
// keep the handle open while using it. Folders are refused like invalid handles.
int FileDescriptorOf(HANDLE file, bool* writable) {
    auto f = FileOf(file);
    if (!f || f->isDir) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (writable) *writable = f->write;
    return f->fd;
}

namespace {

// Copies a file's bytes; write faults apply to the target's Windows path.
DWORD CopyBytes(int in, int out, std::u16string_view targetWindows) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        // A read or write interrupted by a signal has moved no data and is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ErrnoToWin(errno);
        if (n == 0) return 0;
        uint64_t allowed;
        // The fault budget is charged per chunk. With 100000 bytes allowed and a large source, the
        // first chunk of 65536 passes, the second gets 34464, and the copy then ends with the
        // injected error after exactly 100000 bytes.
        DWORD fault = WriteBudget(targetWindows, static_cast<uint64_t>(n), allowed);
        size_t done = 0;
        // write() may take fewer bytes than offered, so the rest is offered again from where it
        // stopped.
        while (done < allowed) {
            ssize_t w = write(out, buf + done, allowed - done);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return errno == ENOSPC ? ERROR_DISK_FULL : ErrnoToWin(errno);
            done += static_cast<size_t>(w);
        }
        // Returned only after the allowed part has been written, so the target looks like one on a
        // disk that filled up midway.
        if (fault) return fault;
    }
}

}  // namespace
}  // namespace winplat

using namespace winplat;
using winplat::sandbox::ErrnoToWin;
using winplat::sandbox::HostPath;

WINPLAT_API HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode,
                               LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                               DWORD flagsAndAttributes, HANDLE templateFile) {
    (void)sa;
    // Taking attributes from a template file is not supported, and the call fails rather than
    // ignore the handle.
    if (templateFile) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    return OpenFile(fileName, access, shareMode, disposition, flagsAndAttributes);
}

WINPLAT_API HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode,
                               LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                               DWORD flagsAndAttributes, HANDLE templateFile) {
    // Checked here because the text is converted before CreateFileW can see a null name.
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string w = AnsiToWide(fileName);
    return CreateFileW(w.c_str(), access, shareMode, sa, disposition, flagsAndAttributes,
                       templateFile);
}

WINPLAT_API DWORD GetFileType(HANDLE file) {
    auto f = FileOf(file);
    if (!f) return FILE_TYPE_UNKNOWN;
    // FILE_TYPE_UNKNOWN is also what a failure returns, so callers look at the last error to tell
    // the cases apart; success clears it.
    SetLastError(0);
    return FILE_TYPE_DISK;
}

// Reads until the request is filled or the file ends, so a short count means end of file. `read`
// is zeroed first and set only on success. A null buffer is accepted when toRead is 0.
WINPLAT_API BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                          LPOVERLAPPED overlapped) {
    if (read) *read = 0;
    auto f = FileOf(file);
    if (!f) return FALSE;
    if (overlapped || (!buffer && toRead)) return Fail(ERROR_INVALID_PARAMETER), FALSE;
    if (!f->read || f->isDir) return Fail(ERROR_ACCESS_DENIED), FALSE;
    size_t done = 0;
    while (done < toRead) {
        ssize_t n = ::read(f->fd, static_cast<char*>(buffer) + done, toRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(ErrnoToWin(errno)), FALSE;
        if (n == 0) break;  // end of file: success with fewer bytes
        done += static_cast<size_t>(n);
    }
    if (read) *read = static_cast<DWORD>(done);
    return TRUE;
}

// Writes at the file's current position until everything allowed is stored. Unlike ReadFile, it
// reports the bytes already stored when it fails: with a fault budget of 10, a write of 16 stores
// 10, sets `written` to 10 and returns FALSE with the injected error.
WINPLAT_API BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                           LPOVERLAPPED overlapped) {
    if (written) *written = 0;
    auto f = FileOf(file);
    if (!f) return FALSE;
    if (overlapped || (!buffer && toWrite)) return Fail(ERROR_INVALID_PARAMETER), FALSE;
    if (!f->write) return Fail(ERROR_ACCESS_DENIED), FALSE;
    uint64_t allowed;
    DWORD fault = WriteBudget(f->windows, toWrite, allowed);
    size_t done = 0;
    while (done < allowed) {
        ssize_t n = ::write(f->fd, static_cast<const char*>(buffer) + done, allowed - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (written) *written = static_cast<DWORD>(done);
            return Fail(errno == ENOSPC ? ERROR_DISK_FULL : ErrnoToWin(errno)), FALSE;
        }
        done += static_cast<size_t>(n);
    }
    if (written) *written = static_cast<DWORD>(done);
    if (fault) return Fail(fault), FALSE;
    return TRUE;
}

WINPLAT_API DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    auto f = FileOf(file);
    if (!f) return INVALID_SET_FILE_POINTER;
    // With a high half, the two form one signed 64-bit distance. The low half is made unsigned
    // first, or its sign would spread over the high half. High -1 and low -10 give -10; high 1 and
    // low 0 give 4294967296. Without a high half, the 32-bit distance keeps its own sign.
    int64_t d = distanceHigh
                    ? (static_cast<int64_t>(*distanceHigh) << 32) | static_cast<uint32_t>(distance)
                    : distance;
    int whence = method == FILE_BEGIN     ? SEEK_SET
                 : method == FILE_CURRENT ? SEEK_CUR
                 : method == FILE_END     ? SEEK_END
                                          : -1;
    if (whence < 0) return Fail(ERROR_INVALID_PARAMETER), INVALID_SET_FILE_POINTER;
    off_t base = whence == SEEK_SET ? 0 : lseek(f->fd, 0, whence);
    // The sum is tested before seeking, so that a target before the start gets its own error: base
    // 5 and distance -8 would give -3 and are refused.
    if (base < 0 || (d < 0 && static_cast<int64_t>(base) + d < 0))
        return Fail(ERROR_NEGATIVE_SEEK), INVALID_SET_FILE_POINTER;
    off_t pos = lseek(f->fd, static_cast<off_t>(base + d), SEEK_SET);
    if (pos < 0) return Fail(ErrnoToWin(errno)), INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(pos) >> 32);
    // Position 4294967295 has the same low half as INVALID_SET_FILE_POINTER. Only a last error of
    // 0 tells the caller that it is a real position.
    SetLastError(0);
    return static_cast<DWORD>(pos);
}

// Makes the current position the file's end. Beyond the old end the file grows, and the new part
// reads as zeros.
WINPLAT_API BOOL SetEndOfFile(HANDLE file) {
    auto f = FileOf(file);
    if (!f) return FALSE;
    if (!f->write) return Fail(ERROR_ACCESS_DENIED), FALSE;
    off_t pos = lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0 || ftruncate(f->fd, pos) != 0) return Fail(ErrnoToWin(errno)), FALSE;
    return TRUE;
}

WINPLAT_API DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    auto f = FileOf(file);
    if (!f) return INVALID_FILE_SIZE;
    struct stat st;
    if (fstat(f->fd, &st) != 0) return Fail(ErrnoToWin(errno)), INVALID_FILE_SIZE;
    // A folder's host size means nothing to Windows callers and is given as 0.
    uint64_t size = f->isDir ? 0 : static_cast<uint64_t>(st.st_size);
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
    // As in SetFilePointer, a low half equal to INVALID_FILE_SIZE can be a real size, and the
    // cleared last error says so. A size of 0x100000005 returns 5 with a high half of 1.
    SetLastError(0);
    return static_cast<DWORD>(size);
}

// Each of the three results may be null and is then skipped.
WINPLAT_API BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess,
                             LPFILETIME lastWrite) {
    auto f = FileOf(file);
    if (!f) return FALSE;
    struct stat st;
    if (fstat(f->fd, &st) != 0) return Fail(ErrnoToWin(errno)), FALSE;
    // The host keeps no reliable birth time; the change time stands for it.
    if (creation) *creation = ToFileTime(st.st_ctim);
    if (lastAccess) *lastAccess = ToFileTime(st.st_atim);
    if (lastWrite) *lastWrite = ToFileTime(st.st_mtim);
    return TRUE;
}

// Both paths are resolved first, just for the checks; the files are then opened through OpenFile,
// so that sharing and read-only rules hold as for any other opening. Contents go first, then
// times, and attributes last, after both files are closed.
WINPLAT_API BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists) {
    HostPath src, dst;
    if (DWORD e = ResolveExisting(existing, src)) return Fail(e), FALSE;
    if (src.isDir) return Fail(ERROR_ACCESS_DENIED), FALSE;
    if (!target) return Fail(ERROR_INVALID_PARAMETER), FALSE;
    if (DWORD e = sandbox::Resolve(WPath(target), dst)) return Fail(e), FALSE;
    if (dst.exists && failIfExists) return Fail(ERROR_FILE_EXISTS), FALSE;
    // Two spellings of one path resolve to the same host file, and copying a file onto itself is
    // refused before anything is opened for writing.
    if (dst.exists && dst.host == src.host) return Fail(ERROR_SHARING_VIOLATION), FALSE;
    // While the copy runs, others may read or delete the source but not write to it. The target,
    // opened below with no sharing, is closed to everyone else.
    HANDLE in =
        OpenFile(existing, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING, 0);
    if (in == INVALID_HANDLE_VALUE) return FALSE;
    HANDLE out = OpenFile(target, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (out == INVALID_HANDLE_VALUE) {
        // Saved before the source is closed, so that CloseHandle cannot replace the reason the
        // target failed to open.
        DWORD e = GetLastError();
        CloseHandle(in);
        return Fail(e), FALSE;
    }
    auto fi = FileOf(in);
    auto fo = FileOf(out);
    DWORD err = CopyBytes(fi->fd, fo->fd, fo->windows);
    struct stat st;
    if (!err && fstat(fi->fd, &st) == 0) {
        // Set after the last write, which would otherwise move the modification time to now. A
        // failure here is not reported.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(fo->fd, times);
    }
    // Copied out because the object is let go of below, while the path is still needed for the
    // attributes.
    std::string dstHost = fo->host;
    // These references would keep both FileObjects alive past CloseHandle, and with them the
    // descriptors and the sharing entries.
    fi.reset();
    fo.reset();
    CloseHandle(in);
    CloseHandle(out);
    if (err) return Fail(err), FALSE;
    // The source's attributes, read-only included, take the place of those the target was created
    // with. The result is ignored, so a host without extended attributes can still copy files.
    if (stat(src.host.c_str(), &st) == 0) {
        struct stat dt;
        if (stat(dstHost.c_str(), &dt) == 0)
            StoreAttributes(dstHost, dt, AttributesOf(src.host, st));
    }
    SetLastError(0);
    return TRUE;
}

WINPLAT_API BOOL DeleteFileW(LPCWSTR fileName) {
    HostPath hp;
    if (DWORD e = ResolveExisting(fileName, hp)) return Fail(e), FALSE;
    struct stat st;
    // lstat looks at the last path part itself, because unlink below removes a link and not what
    // it leads to.
    if (hp.isDir || lstat(hp.host.c_str(), &st) != 0) return Fail(ERROR_ACCESS_DENIED), FALSE;
    // A link's own mode says nothing about read-only, so the test applies to real files alone.
    if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) return Fail(ERROR_ACCESS_DENIED), FALSE;
    if (DeleteBlocked(hp.host)) return Fail(ERROR_SHARING_VIOLATION), FALSE;
    if (unlink(hp.host.c_str()) != 0) return Fail(ErrnoToWin(errno)), FALSE;
    return TRUE;
}

// Moves by rename on the host. Across file systems, where rename cannot work, it copies and
// deletes instead, if the caller allows that and the source is a file.
WINPLAT_API BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags) {
    // Any other flag fails the call instead of being passed over, so a caller cannot believe that
    // it took effect.
    if (flags & ~static_cast<DWORD>(MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED |
                                    MOVEFILE_WRITE_THROUGH))
        return Fail(ERROR_INVALID_PARAMETER), FALSE;
    HostPath src, dst;
    if (DWORD e = ResolveExisting(existing, src)) return Fail(e), FALSE;
    if (!target) return Fail(ERROR_INVALID_PARAMETER), FALSE;  // deleting at reboot is not offered
    if (DWORD e = sandbox::Resolve(WPath(target), dst)) return Fail(e), FALSE;
    if (src.isRoot) return Fail(ERROR_ACCESS_DENIED), FALSE;
    // A target that resolves to the source itself is no replacement and skips these checks.
    if (dst.exists && dst.host != src.host) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS), FALSE;
        struct stat st;
        // Folders neither replace nor get replaced, and a read-only target is kept, even with
        // MOVEFILE_REPLACE_EXISTING.
        if (dst.isDir || src.isDir || (stat(dst.host.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)))
            return Fail(ERROR_ACCESS_DENIED), FALSE;
        if (DeleteBlocked(dst.host)) return Fail(ERROR_SHARING_VIOLATION), FALSE;
    }
    // Renaming the source counts as deleting it, so an open handle without FILE_SHARE_DELETE
    // blocks the move. Folders are not tested.
    if (!src.isDir && DeleteBlocked(src.host)) return Fail(ERROR_SHARING_VIOLATION), FALSE;
    if (rename(src.host.c_str(), dst.host.c_str()) == 0) {
        if ((flags & MOVEFILE_WRITE_THROUGH) && !src.isDir)
            if (DWORD e = SyncMovedFile(dst.host)) return Fail(e), FALSE;
        return TRUE;
    }
    if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && !src.isDir) {
        if (!CopyFileW(existing, target, FALSE)) return FALSE;
        // The copy is synced before the source is deleted. If the sync fails, the call returns
        // with the source still in place.
        if ((flags & MOVEFILE_WRITE_THROUGH))
            if (DWORD e = SyncMovedFile(dst.host)) return Fail(e), FALSE;
        // If the source cannot be deleted, the call fails with that error and both files remain.
        return DeleteFileW(existing);
    }
    return Fail(ErrnoToWin(errno)), FALSE;
}

WINPLAT_API BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES sa) {
    (void)sa;
    if (!path) return Fail(ERROR_INVALID_PARAMETER), FALSE;
    HostPath hp;
    if (DWORD e = sandbox::Resolve(WPath(path), hp)) return Fail(e), FALSE;
    if (hp.exists) return Fail(ERROR_ALREADY_EXISTS), FALSE;
    // The folder may have appeared since the path was resolved; mkdir then reports EEXIST, which
    // gives the same error as the check above.
    if (mkdir(hp.host.c_str(), 0755) != 0)
        return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrnoToWin(errno)), FALSE;
    return TRUE;
}

WINPLAT_API BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES sa) {
    if (!path) return Fail(ERROR_INVALID_PARAMETER), FALSE;
    std::u16string w = AnsiToWide(path);
    return CreateDirectoryW(w.c_str(), sa);
}

WINPLAT_API BOOL DeleteFileA(LPCSTR fileName) {
    if (!fileName) return Fail(ERROR_INVALID_PARAMETER), FALSE;
    std::u16string w = AnsiToWide(fileName);
    return DeleteFileW(w.c_str());
}

WINPLAT_API BOOL RemoveDirectoryA(LPCSTR path) {
    if (!path) return Fail(ERROR_INVALID_PARAMETER), FALSE;
    std::u16string w = AnsiToWide(path);
    return RemoveDirectoryW(w.c_str());
}

WINPLAT_API BOOL RemoveDirectoryW(LPCWSTR path) {
    HostPath hp;
    if (DWORD e = ResolveExisting(path, hp)) return Fail(e), FALSE;
    if (!hp.isDir) return Fail(ERROR_DIRECTORY), FALSE;
    if (hp.isRoot) return Fail(ERROR_ACCESS_DENIED), FALSE;
    // POSIX lets rmdir report a folder with contents by either of these two numbers.
    if (rmdir(hp.host.c_str()) != 0)
        return Fail(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY
                                                          : ErrnoToWin(errno)),
               FALSE;
    return TRUE;
}

WINPLAT_API DWORD GetFileAttributesW(LPCWSTR fileName) {
    HostPath hp;
    if (DWORD e = ResolveExisting(fileName, hp)) return Fail(e), INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (stat(hp.host.c_str(), &st) != 0) return Fail(ErrnoToWin(errno)), INVALID_FILE_ATTRIBUTES;
    return AttributesOf(hp.host, st);
}

// The given set replaces the old one, it is not added to it. A caller that wants to set one
// attribute must read the others first and pass them along.
WINPLAT_API BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes) {
    HostPath hp;
    if (DWORD e = ResolveExisting(fileName, hp)) return Fail(e), FALSE;
    struct stat st;
    if (stat(hp.host.c_str(), &st) != 0) return Fail(ErrnoToWin(errno)), FALSE;
    if (DWORD e = StoreAttributes(hp.host, st, attributes)) return Fail(e), FALSE;
    return TRUE;
}

// ---- Searching ----
namespace {
// The results of one search, collected in full by FindFirstFileW. Files made or deleted afterwards
// do not change what FindNextFileW returns.
struct FindObject : KObject {
    std::vector<WIN32_FIND_DATAW> entries;
    // Index of the entry to hand out next; equal to entries.size() when the search is over.
    size_t next = 0;
    ObjKind kind() const override { return ObjKind::Find; }
};

// '*' any run, '?' one character; a pattern ending in ".*" also matches a
// name without an extension, so "*.*" matches everything.
bool Match(std::u16string_view pat, std::u16string_view name) {
    // starP and starN remember the last '*' and where the run it covers ends. On a mismatch the
    // run grows by one character and matching resumes after the star. For "a*c" and "abcc" the
    // star first covers nothing, then "b", then "bc", and the last "c" matches. Earlier stars need
    // no second try.
    size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pat.size() && (pat[p] == u'?' || FoldChar(pat[p]) == FoldChar(name[n]))) {
            ++p;
            ++n;
        } else if (p < pat.size() && pat[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == u'*') ++p;
    // The name is used up here. For "readme.*" and "readme" exactly ".*" is left of the pattern,
    // which counts as a match.
    if (p + 2 == pat.size() && pat[p] == u'.' && pat[p + 1] == u'*') return true;
    return p == pat.size();
}

bool FillFind(const std::string& host, const std::u16string& name, WIN32_FIND_DATAW& d) {
    struct stat st;
    // False leaves the entry out of the results: a link that leads nowhere fails stat, and a name
    // of MAX_PATH characters or more would not fit cFileName with its terminator.
    if (stat(host.c_str(), &st) != 0 || name.size() >= MAX_PATH) return false;
    // Also supplies the terminator of cFileName, as the copy below adds none.
    memset(&d, 0, sizeof d);
    d.dwFileAttributes = AttributesOf(host, st);
    d.ftCreationTime = ToFileTime(st.st_ctim);
    d.ftLastAccessTime = ToFileTime(st.st_atim);
    d.ftLastWriteTime = ToFileTime(st.st_mtim);
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    d.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    d.nFileSizeLow = static_cast<DWORD>(size);
    std::copy(name.begin(), name.end(), d.cFileName);
    return true;
}
}  // namespace

// Splits the pattern at its last separator, lists the folder and keeps the entries that match.
// "C:\data\*.txt" gives the folder "C:\data\" and the pattern "*.txt"; wildcards work in the last
// part only. An empty result is an error and makes no handle.
WINPLAT_API HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    if (!pattern || !data) return Fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
    std::u16string p = WPath(pattern);
    size_t sep = p.find_last_of(u"\\/");
    std::u16string folder = sep == std::u16string::npos ? CurrentFolder() : p.substr(0, sep + 1);
    std::u16string pat = sep == std::u16string::npos ? p : p.substr(sep + 1);
    // A path ending in a separator names no entry to look for.
    if (pat.empty()) return Fail(ERROR_FILE_NOT_FOUND), INVALID_HANDLE_VALUE;
    HostPath dir;
    if (DWORD e = sandbox::Resolve(folder, dir)) return Fail(e), INVALID_HANDLE_VALUE;
    if (!dir.exists || !dir.isDir) return Fail(ERROR_PATH_NOT_FOUND), INVALID_HANDLE_VALUE;
    auto find = std::make_shared<FindObject>();
    std::vector<std::pair<std::u16string, std::string>> names;
    // The sandbox's root has no parent to show, so "." and ".." are offered only below it.
    if (!dir.isRoot) {
        names.push_back({u".", dir.host});
        names.push_back({u"..", dir.host + "/.."});
    }
    if (DIR* d = opendir(dir.host.c_str())) {
        std::vector<std::pair<std::u16string, std::string>> found;
        while (struct dirent* e = readdir(d)) {
            if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
            std::u16string w;
            if (!FromUtf8(e->d_name, w)) continue;  // no Windows name for it
            found.push_back({w, dir.host + "/" + e->d_name});
        }
        closedir(d);
        // readdir returns names in no set order; sorting makes the results repeatable. "." and
        // ".." were added before and stay in front.
        std::sort(found.begin(), found.end(),
                  [](const auto& a, const auto& b) { return CompareNoCase(a.first, b.first) < 0; });
        names.insert(names.end(), found.begin(), found.end());
    }
    for (const auto& [name, host] : names) {
        if (!Match(pat, name)) continue;
        WIN32_FIND_DATAW fd;
        if (FillFind(host, name, fd)) find->entries.push_back(fd);
    }
    if (find->entries.empty()) return Fail(ERROR_FILE_NOT_FOUND), INVALID_HANDLE_VALUE;
    *data = find->entries[0];
    // Entry 0 has just been given out through `data`, so FindNextFileW goes on with the second.
    find->next = 1;
    SetLastError(0);
    return AddHandle(find);
}

WINPLAT_API BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
    auto f = LookupAs<FindObject>(find, ObjKind::Find);
    if (!f) return Fail(ERROR_INVALID_HANDLE), FALSE;
    if (!data) return Fail(ERROR_INVALID_PARAMETER), FALSE;
    // This error is the normal end of a search, not a fault of the call.
    if (f->next >= f->entries.size()) return Fail(ERROR_NO_MORE_FILES), FALSE;
    *data = f->entries[f->next++];
    return TRUE;
}

WINPLAT_API BOOL FindClose(HANDLE find) {
    // The kind is checked before removal, so a file or mapping handle passed by mistake stays
    // open.
    if (!LookupAs<FindObject>(find, ObjKind::Find)) return Fail(ERROR_INVALID_HANDLE), FALSE;
    RemoveHandle(find);
    return TRUE;
}

// ---- Folders ----

// The length without the terminator when it fits, else the size needed.
WINPLAT_API DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
    std::u16string t = sandbox::TempFolder();
    // Created on request, so that a caller can use the path at once without making the folder
    // itself. The result ends in a backslash, unlike those of the other folder functions.
    sandbox::EnsureFolder(t);
    t += u'\\';
    return CopyOutProbe(t, buffer, size);
}

WINPLAT_API UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
    std::u16string w = sandbox::WindowsFolder();
    sandbox::EnsureFolder(w);
    return CopyOutProbe(w, buffer, size);
}

WINPLAT_API UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    std::u16string w = sandbox::WindowsFolder();
    sandbox::EnsureFolder(w);
    const std::string a = WideToAnsi(w);
    // The terminator has to fit too. For a path of 10 characters, a size of 10 copies nothing and
    // returns 11, while a size of 11 copies the path and returns 10.
    if (!buffer || size <= a.size()) return static_cast<UINT>(a.size() + 1);
    std::memcpy(buffer, a.c_str(), a.size() + 1);
    return static_cast<UINT>(a.size());
}

WINPLAT_API UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
    std::u16string w = sandbox::SystemFolder();
    sandbox::EnsureFolder(w);
    return CopyOutProbe(w, buffer, size);
}

// "<path>\<first three characters of prefix><hex number>.tmp"; with unique 0
// a free number is chosen and the empty file created.
WINPLAT_API UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
    if (!path || !tempFileName) return Fail(ERROR_INVALID_PARAMETER), 0;
    HostPath dir;
    // A missing folder on the way is reported as ERROR_DIRECTORY, like a last part that is missing
    // or no folder.
    if (DWORD e = sandbox::Resolve(WPath(path), dir))
        return Fail(e == ERROR_PATH_NOT_FOUND ? ERROR_DIRECTORY : e), 0;
    if (!dir.exists || !dir.isDir) return Fail(ERROR_DIRECTORY), 0;
    std::u16string base = WPath(path);
    if (!base.empty() && base.back() != u'\\' && base.back() != u'/') base += u'\\';
    base += WStr(prefix).substr(0, 3);
    // Only the low 16 bits go into the name: 0x12345 gives "2345.tmp" after the prefix.
    auto make = [&](UINT n) {
        char hex[16];
        snprintf(hex, sizeof hex, "%X", n & 0xFFFF);
        std::u16string name = base;
        for (const char* c = hex; *c; ++c) name += static_cast<char16_t>(*c);
        return name + u".tmp";
    };
    // Leaves the caller's buffer untouched when name and terminator do not fit into MAX_PATH
    // characters.
    auto emit = [&](const std::u16string& name) -> bool {
        if (name.size() >= MAX_PATH) return false;
        std::copy(name.begin(), name.end(), tempFileName);
        tempFileName[name.size()] = 0;
        return true;
    };
    // With a number of the caller's own, the name is only put together. No file is created, and an
    // existing one is not noticed.
    if (unique) {
        if (!emit(make(unique))) return Fail(ERROR_BUFFER_OVERFLOW), 0;
        return unique & 0xFFFF;
    }
    // Tick count and process id spread the starting points, so that processes asking at once
    // seldom try the same names.
    UINT start = (GetTickCount() ^ static_cast<UINT>(getpid())) & 0xFFFF;
    for (UINT i = 0; i < 0x10000; ++i) {
        UINT n = (start + i) & 0xFFFF;
        // Zero is skipped because a return value of 0 means failure. The mask above wraps the
        // count, so all other 65535 numbers are tried once.
        if (n == 0) continue;
        std::u16string name = make(n);
        // Checked before the file is created, or a file would be left behind whose name the caller
        // never gets.
        if (name.size() >= MAX_PATH) return Fail(ERROR_BUFFER_OVERFLOW), 0;
        // CREATE_NEW both tests and claims the name in one step. A taken name leads to the next
        // number; any other error ends the search, with the last error as OpenFile set it.
        HANDLE h = OpenFile(name.c_str(), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return 0;
        }
        CloseHandle(h);
        emit(name);
        return n;
    }
    return Fail(ERROR_FILE_EXISTS), 0;
}

// ---- File mapping and named shared memory ----
namespace {

// Where shm_open keeps a name "/NAME": the host file /dev/shm/NAME.
constexpr const char* kShmFolder = "/dev/shm";

// The named memory this process made, for a process that ends by a signal:
// a table of fixed slots that a signal's watcher reads without allocating
// or locking. A slot is 0 free, 1 being changed, 2 naming a block (its
// host file and its companion's).
struct MadeSlot {
    std::atomic<int> state{0};
    // Paths made from NameObject's names are 66 characters long: 8 for the folder, 9 for
    // "/winplat.", 16 digits, a dot and 32 digits. The companion's has 4 more.
    char path[128];
    char acl[136];
};
// Static storage, so that it can be read from a signal's watcher at any moment of the process's
// life.
MadeSlot g_made[64];
// Between the table's writers; the watcher reads only slots in state 2.
std::mutex g_made_mu;

void NoteMade(const std::string& shm) {
    const std::string path = kShmFolder + shm, acl = path + ".acl";
    if (acl.size() >= sizeof MadeSlot::acl) return;
    std::lock_guard<std::mutex> lock(g_made_mu);
    for (MadeSlot& slot : g_made) {
        if (slot.state.load() != 0) continue;
        // State 1 goes in before the strings change and state 2 after they are complete, so a
        // reader that sees 2 finds two whole paths.
        slot.state.store(1);
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        std::memcpy(slot.acl, acl.c_str(), acl.size() + 1);
        slot.state.store(2);
        return;
    }
    // A full table: a stop by a signal leaves this one to the next process's
    // clearing of what dead ones left.
}

void NoteGone(const std::string& shm) {
    const std::string path = kShmFolder + shm;
    std::lock_guard<std::mutex> lock(g_made_mu);
    for (MadeSlot& slot : g_made) {
        if (slot.state.load() != 2 || std::strcmp(slot.path, path.c_str()) != 0) continue;
        // Taken out of state 2 first, so that the watcher passes over the slot while its paths are
        // being cleared.
        slot.state.store(1);
        slot.path[0] = slot.acl[0] = '\0';
        slot.state.store(0);
        return;
    }
}

// A shared hold of named memory: its maker's and each opener's, dropped by
// the kernel with the process. Memory nobody holds is a dead process's. A
// clearing in progress is waited out; false when it took the name meanwhile
// (`shm` no longer names the open memory). Where no lock can be taken, no
// clearing can take one either.
bool HoldNamed(int fd, const std::string& shm) {
    // Blocks while RemoveNamedMemoryNoOneHolds has its exclusive lock on this memory. The lock
    // belongs to the open descriptor and lasts until that is closed.
    while (flock(fd, LOCK_SH) != 0)
        if (errno != EINTR) return true;
    // Where shared memory is not kept there, its names cannot be looked at
    // (nor cleared).
    static const bool shmFolder = [] {
        struct stat st {};
        return stat(kShmFolder, &st) == 0 && S_ISDIR(st.st_mode);
    }();
    if (!shmFolder) return true;
    // The wait may have ended because the memory was cleared. Comparing the descriptor's device
    // and inode with those now found under the name shows whether the name is gone or belongs to
    // newer memory.
    struct stat held {
    }, named{};
    return fstat(fd, &held) == 0 && lstat((kShmFolder + shm).c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// A mapping behind a handle, backed by a file's descriptor, anonymous memory or named memory.
// Views hold a reference as well, so the descriptor, and with it the hold on named memory, stays
// until the handle and all views are gone.
struct MappingObject : KObject {
    int fd = -1;
    uint64_t size = 0;
    bool writable = false;
    std::string unlinkOnClose;  // the shared memory names this handle created
    ObjKind kind() const override { return ObjKind::Mapping; }
    ~MappingObject() override {
        if (!unlinkOnClose.empty()) {
            // Taken off the table before the name is freed. Once it is free another process may
            // reuse it, and this process's signal cleanup must not unlink that one's memory.
            NoteGone(unlinkOnClose);
            shm_unlink(unlinkOnClose.c_str());
            shm_unlink((unlinkOnClose + ".acl").c_str());
        }
        // For named memory this also gives up the shared lock taken in HoldNamed.
        if (fd >= 0) close(fd);
    }
};

struct View {
    // Kept because munmap needs the length, while UnmapViewOfFile gets nothing but the address.
    size_t length;
    std::shared_ptr<MappingObject> mapping;  // keeps the object while viewed
};
std::mutex g_views_mu;
// Keyed by the address that MapViewOfFile returned. Like the table of open files, it is never
// freed, so that it outlasts static objects.
std::map<const void*, View>& Views() {
    static auto* m = new std::map<const void*, View>;
    return *m;
}

// The 64-bit FNV-1a hash with a selectable start value, so the same text can give two different
// hashes. Bytes are taken unsigned; signed ones would spread their top bit over the whole word.
uint64_t Fnv1a(std::string_view bytes, uint64_t basis) {
    uint64_t h = basis;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

// Sixteen digits at all times, with leading zeros, so the parts of a shared memory name have fixed
// lengths.
std::string Hex64(uint64_t v) {
    char text[17];
    snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// Named memory is POSIX shared memory (mode 0600), never a file on a disk:
// it holds secrets. Its name is made of the sandbox's root and the folded
// object name, so that sandboxes do not meet; a companion object ".acl"
// keeps the folded name and the SIDs that may open it.
struct ObjectName {
    std::string shm;     // "/winplat.<root>.<name>"
    std::string folded;  // UTF-8 of the folded name, to tell hash collisions apart
};

// Turns a Windows object name into its shared memory name, or returns an error. Case and one
// leading "Global\" or "Local\" make no difference: "Global\Foo", "Local\foo" and "FOO" name the
// same memory.
DWORD NameObject(LPCWSTR name, ObjectName& out) {
    std::u16string n = WStr(name);
    for (std::u16string_view prefix : {u"Global\\", u"Local\\"})
        if (n.size() > prefix.size() &&
            EqualNoCase(std::u16string_view(n).substr(0, prefix.size()), prefix)) {
            // One prefix is removed at most. "Global\Local\x" keeps a backslash and is refused
            // below, and so is "Global\" with nothing after it.
            n.erase(0, prefix.size());
            break;
        }
    if (n.empty() || n.size() > MAX_PATH || n.find(u'\\') != std::u16string::npos)
        return ERROR_INVALID_NAME;
    out.folded = ToUtf8(Fold(n));
    // The root's hash comes first and on its own, which lets NamedMemoryOf find one sandbox's
    // memory by prefix. The object name is hashed from two start values into 32 digits; `folded`
    // settles what a collision leaves open.
    out.shm = "/winplat." + Hex64(Fnv1a(sandbox::Root(), 0xCBF29CE484222325ull)) + "." +
              Hex64(Fnv1a(out.folded, 0xCBF29CE484222325ull)) +
              Hex64(Fnv1a(out.folded, 0x84222325CBF29CE4ull));
    return 0;
}

// The companion's text: "name HEX", then "allow HEX" per SID admitted, then
// "held": the memory's maker and openers hold it while they run.
constexpr std::string_view kHeldLine = "held\n";
std::string AclText(const ObjectName& name, const std::vector<std::string>& sids) {
    // Names and SIDs are written in hex, so that no character in them can be taken for a line's
    // end.
    std::string text = "name " + Hex(name.folded) + "\n";
    for (const auto& sid : sids) text += "allow " + Hex(sid) + "\n";
    return text + std::string(kHeldLine);
}

bool WriteAcl(const ObjectName& name, const std::vector<std::string>& sids) {
    const std::string acl = name.shm + ".acl";
    int fd = shm_open(acl.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        // Left by a creator that ended without closing: its memory is gone,
        // since the memory's own name was free.
        shm_unlink(acl.c_str());
        fd = shm_open(acl.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    }
    if (fd < 0) return false;
    const std::string text = AclText(name, sids);
    // The process's umask may have cut the mode given to shm_open; fchmod sets it exactly. A short
    // write counts as failure, and the incomplete companion is removed.
    bool ok = fchmod(fd, 0600) == 0 &&
              write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!ok) shm_unlink(acl.c_str());
    return ok;
}

// Whether the current user may open the named memory.
bool Admitted(const ObjectName& name) {
    int fd = shm_open((name.shm + ".acl").c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    std::string text;
    char chunk[512];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0 && text.size() < 65536) text.append(chunk, n);
    close(fd);
    // The closing newline belongs to the search text: without it, a SID whose hex begins another's
    // would match that longer line.
    const std::string me = "allow " + Hex(security::UserSid(CurrentUser())) + "\n";
    // The first line must carry this very name, or two names with the same hash would share
    // memory. For the folded name "AB" the length is 5 + 4 + 1 = 10: "name ", two digits per byte
    // and the newline.
    if (text.compare(0, 5 + 2 * name.folded.size() + 1, "name " + Hex(name.folded) + "\n") != 0)
        return false;
    return text.find(me) != std::string::npos;
}

}  // namespace

namespace winplat::sandbox {

// Named memory of the platform's, the current user's, whose companion says
// it is held, and which no process holds: its maker and every process that
// opened it have ended without closing it (killed outright).
void RemoveNamedMemoryNoOneHolds() {
    DIR* d = opendir(kShmFolder);
    if (!d) return;
    // Names are gathered before anything is unlinked, so the folder does not change while it is
    // being read. Companions are left out here and handled along with their memory.
    std::vector<std::string> names;
    while (const struct dirent* e = readdir(d)) {
        const std::string_view name = e->d_name;
        if (name.rfind("winplat.", 0) == 0 &&
            !(name.size() > 4 && name.compare(name.size() - 4, 4, ".acl") == 0))
            names.emplace_back(name);
    }
    closedir(d);
    const uid_t me = geteuid();
    for (const std::string& name : names) {
        const std::string path = std::string(kShmFolder) + "/" + name, acl = path + ".acl";
        // Anyone may place things in this folder. O_NOFOLLOW refuses links, O_NONBLOCK keeps the
        // open from hanging on a pipe, and the checks below admit only regular files of this user.
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        bool dead = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me;
        if (dead) {
            // Memory of an earlier build, whose makers hold nothing, is
            // never taken for a dead process's.
            const int aclFd = open(acl.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            std::string text;
            struct stat aclSt {};
            if (aclFd >= 0 && fstat(aclFd, &aclSt) == 0 && S_ISREG(aclSt.st_mode) &&
                aclSt.st_uid == me) {
                char chunk[512];
                ssize_t n;
                while ((n = read(aclFd, chunk, sizeof chunk)) > 0 && text.size() < 65536)
                    text.append(chunk, static_cast<size_t>(n));
            }
            if (aclFd >= 0) close(aclFd);
            // The last line of the companion must be "held". A missing, foreign or unfinished
            // companion gives no such ending, and the memory is then left alone.
            dead = text.size() >= kHeldLine.size() &&
                   text.compare(text.size() - kHeldLine.size(), kHeldLine.size(), kHeldLine) == 0;
        }
        struct stat named {};
        // The exclusive lock is granted only if no process has a shared hold, and LOCK_NB moves on
        // instead of waiting for one. The name is then looked up again, because it may have passed
        // to newer memory between the open and the lock.
        if (dead && flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 &&
            named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
            // The companion goes first. While the memory's name still exists nobody can create it
            // anew, so the companion removed here cannot be a new creator's.
            unlink(acl.c_str());
            unlink(path.c_str());
        }
        // Releases the lock. A process waiting in HoldNamed goes on, finds that the name no longer
        // leads to its memory, and tries again or gives up.
        close(fd);
    }
}

}  // namespace winplat::sandbox

namespace winplat::host {

// Takes no lock and allocates nothing, as it may run while a signal ends the process and another
// thread holds g_made_mu. The slots are left as they are, so it is meant for a process about to
// end.
void UnlinkNamedMemoryMadeHere() {
    for (MadeSlot& slot : g_made) {
        if (slot.state.load() != 2) continue;
        unlink(slot.path);
        unlink(slot.acl);
    }
}

}  // namespace winplat::host

namespace winplat::test {

std::vector<std::string> NamedMemoryOf(const std::string& root) {
    // Must be built like the start of the name in NameObject. Companions begin the same way and
    // are listed as well.
    const std::string prefix = "winplat." + Hex64(Fnv1a(root, 0xCBF29CE484222325ull)) + ".";
    std::vector<std::string> found;
    if (DIR* d = opendir(kShmFolder)) {
        while (const struct dirent* e = readdir(d))
            if (std::string_view(e->d_name).rfind(prefix, 0) == 0)
                found.push_back(std::string(kShmFolder) + "/" + e->d_name);
        closedir(d);
    }
    return found;
}

}  // namespace winplat::test

// Three kinds come from here: a read-only mapping of a file, anonymous memory when neither file
// nor name is given, and named memory shared between processes.
WINPLAT_API HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect,
                                      DWORD maxSizeHigh, DWORD maxSizeLow, LPCWSTR name) {
    uint64_t size = (static_cast<uint64_t>(maxSizeHigh) << 32) | maxSizeLow;
    // Only the low byte of `protect` selects the page protection; higher bits are ignored.
    DWORD page = protect & 0xFF;
    if (page != PAGE_READONLY && page != PAGE_READWRITE)
        return Fail(ERROR_INVALID_PARAMETER), nullptr;
    auto m = std::make_shared<MappingObject>();
    if (file != INVALID_HANDLE_VALUE) {
        // A view of a file: read-only.
        auto f = FileOf(file);
        if (!f) return nullptr;
        if (name) return Fail(ERROR_NOT_SUPPORTED), nullptr;
        if (page != PAGE_READONLY) return Fail(ERROR_NOT_SUPPORTED), nullptr;
        if (!f->read || f->isDir) return Fail(ERROR_ACCESS_DENIED), nullptr;
        struct stat st;
        if (fstat(f->fd, &st) != 0) return Fail(ErrnoToWin(errno)), nullptr;
        uint64_t fileSize = static_cast<uint64_t>(st.st_size);
        // A size of 0 means the whole file. An empty file leaves it at 0 and is refused, and a
        // mapping cannot be larger than the file.
        if (size == 0) size = fileSize;
        if (size == 0) return Fail(ERROR_FILE_INVALID), nullptr;
        if (size > fileSize) return Fail(ERROR_NOT_ENOUGH_MEMORY), nullptr;
        // The mapping gets a descriptor of its own, so it goes on working after the file handle is
        // closed.
        m->fd = dup(f->fd);
        if (m->fd < 0) return Fail(ErrnoToWin(errno)), nullptr;
        m->size = size;
        SetLastError(0);
        return AddHandle(m);
    }
    // Memory without a file has no size to fall back on, so the caller must give one.
    if (size == 0) return Fail(ERROR_INVALID_PARAMETER), nullptr;
    m->writable = page == PAGE_READWRITE;
    if (!name) {
        // Anonymous memory: nameless from the start.
        m->fd = memfd_create("winplat-anonymous", MFD_CLOEXEC);
        if (m->fd < 0) return Fail(ErrnoToWin(errno)), nullptr;
        if (ftruncate(m->fd, static_cast<off_t>(size)) != 0)
            return Fail(ERROR_NOT_ENOUGH_MEMORY), nullptr;
        m->size = size;
        SetLastError(0);
        return AddHandle(m);
    }
    ObjectName object;
    if (DWORD e = NameObject(name, object)) return Fail(e), nullptr;
    // Who may open it: the users the DACL admits, else the creator alone.
    bool badDescriptor = false;
    // A descriptor that cannot be understood fails the call rather than fall back to the creator
    // alone. An empty result without that flag means that no list was given.
    auto allowed = security::AllowedSids(sa ? sa->lpSecurityDescriptor : nullptr, &badDescriptor);
    if (badDescriptor) return Fail(1338), nullptr;  // ERROR_INVALID_SECURITY_DESCR
    const std::vector<std::string> sids =
        allowed ? *allowed : std::vector<std::string>{security::UserSid(CurrentUser())};
    // A name that a clearing of dead processes' memory took between its
    // making (or opening) and its hold is free again: another round.
    for (int round = 0; round < 8; ++round) {
        // O_EXCL decides between creator and opener: exactly one process makes the name, and the
        // others get EEXIST and go on below as openers.
        int fd = shm_open(object.shm.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // The hold is taken before the companion says "held", so a clearing that reads that
            // line finds the lock in place.
            if (!HoldNamed(fd, object.shm)) {
                close(fd);
                continue;
            }
            // From here the object owns the descriptor, so later failures just return and leave
            // closing and unlinking to its destructor.
            m->fd = fd;
            m->unlinkOnClose = object.shm;  // from here on the object's destruction unlinks both
            NoteMade(object.shm);
            if (fchmod(fd, 0600) != 0 || !WriteAcl(object, sids) ||
                ftruncate(fd, static_cast<off_t>(size)) != 0)
                return Fail(ERROR_NOT_ENOUGH_MEMORY), nullptr;
            m->size = size;
            SetLastError(0);
            return AddHandle(m);
        }
        if (errno != EEXIST) return Fail(ErrnoToWin(errno)), nullptr;
        // The name is taken: the existing memory, reported with
        // ERROR_ALREADY_EXISTS, and only to a user it admits.
        if (!Admitted(object)) return Fail(ERROR_ACCESS_DENIED), nullptr;
        fd = shm_open(object.shm.c_str(), O_RDWR | O_CLOEXEC, 0);
        // The creator closed it after the name was found taken, so the name is free and the next
        // round may create it.
        if (fd < 0 && errno == ENOENT) continue;
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) {
            if (fd >= 0) close(fd);
            return Fail(ERROR_ACCESS_DENIED), nullptr;
        }
        if (!HoldNamed(fd, object.shm)) {
            close(fd);
            continue;
        }
        m->fd = fd;
        // The existing memory keeps its size, and the one asked for is ignored. unlinkOnClose
        // stays empty: the names are removed by their creator's object, not by an opener's.
        m->size = static_cast<uint64_t>(st.st_size);
        HANDLE h = AddHandle(m);
        SetLastError(ERROR_ALREADY_EXISTS);
        return h;
    }
    // Eight rounds in a row lost the name to others; giving up keeps the call from looping without
    // end.
    return Fail(ERROR_ACCESS_DENIED), nullptr;
}

WINPLAT_API HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect,
                                      DWORD maxSizeHigh, DWORD maxSizeLow, LPCSTR name) {
    // A null name is valid here and stands for unnamed memory, so it is passed on as null and not
    // converted.
    if (!name) return CreateFileMappingW(file, sa, protect, maxSizeHigh, maxSizeLow, nullptr);
    std::u16string w = AnsiToWide(name);
    return CreateFileMappingW(file, sa, protect, maxSizeHigh, maxSizeLow, w.c_str());
}

WINPLAT_API HANDLE OpenFileMappingW(DWORD access, BOOL inherit, LPCWSTR name) {
    (void)inherit;
    if (!name) return Fail(ERROR_INVALID_PARAMETER), nullptr;
    ObjectName object;
    if (DWORD e = NameObject(name, object)) return Fail(e), nullptr;
    auto m = std::make_shared<MappingObject>();
    m->writable = (access & FILE_MAP_WRITE) != 0;
    // Stored in the object at once, so that each return below closes the descriptor. Without write
    // access it is opened read-only, and MapViewOfFile refuses writable views of it.
    m->fd = shm_open(object.shm.c_str(), (m->writable ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
    if (m->fd < 0)
        return Fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED), nullptr;
    // Cleared as a dead process's before it was held: it is gone.
    if (!HoldNamed(m->fd, object.shm)) return Fail(ERROR_FILE_NOT_FOUND), nullptr;
    struct stat st;
    // Asked after the hold is taken, since from then on no clearing can remove the companion while
    // it is read.
    if (!Admitted(object) || fstat(m->fd, &st) != 0) return Fail(ERROR_ACCESS_DENIED), nullptr;
    m->size = static_cast<uint64_t>(st.st_size);
    SetLastError(0);
    return AddHandle(m);
}

WINPLAT_API LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                                 SIZE_T bytes) {
    auto m = LookupAs<MappingObject>(mapping, ObjKind::Mapping);
    if (!m) return Fail(ERROR_INVALID_HANDLE), nullptr;
    uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    if (offset % 65536) return Fail(1132), nullptr;  // ERROR_MAPPED_ALIGNMENT
    // Guarantees that size minus offset below is above 0 and cannot wrap.
    if (offset >= m->size) return Fail(ERROR_ACCESS_DENIED), nullptr;
    // A length of 0 maps from the offset to the end: size 200000 and offset 65536 give 134464
    // bytes.
    uint64_t length = bytes ? bytes : m->size - offset;
    // Compared with the room left, because offset plus length could overflow for a huge request.
    if (length > m->size - offset) return Fail(ERROR_ACCESS_DENIED), nullptr;
    // A copy view may be written even if the mapping is read-only. MAP_PRIVATE keeps the changes
    // in this view, and neither the file nor other views see them.
    bool copy = (access & FILE_MAP_COPY) && !(access & FILE_MAP_WRITE);
    bool write = (access & FILE_MAP_WRITE) != 0;
    if (write && !m->writable) return Fail(ERROR_ACCESS_DENIED), nullptr;
    int prot = PROT_READ | ((write || copy) ? PROT_WRITE : 0);
    void* p = mmap(nullptr, static_cast<size_t>(length), prot, copy ? MAP_PRIVATE : MAP_SHARED,
                   m->fd, static_cast<off_t>(offset));
    if (p == MAP_FAILED) return Fail(ERROR_NOT_ENOUGH_MEMORY), nullptr;
    std::lock_guard<std::mutex> lock(g_views_mu);
    // The stored reference lets the view outlive the mapping's handle, as Windows allows.
    Views()[p] = View{static_cast<size_t>(length), m};
    return p;
}

WINPLAT_API BOOL UnmapViewOfFile(LPCVOID base) {
    // Declared outside the locked block, so that a last reference to the mapping is dropped, with
    // its unlinking and closing, after g_views_mu is released.
    View v;
    {
        std::lock_guard<std::mutex> lock(g_views_mu);
        // Only the exact address that MapViewOfFile returned is found; an address inside a view is
        // refused.
        auto it = Views().find(base);
        if (it == Views().end()) return Fail(487), FALSE;  // ERROR_INVALID_ADDRESS
        v = std::move(it->second);
        // Erased before munmap. Once the range is unmapped, another thread may be given the same
        // address, and its new entry must not be the one removed.
        Views().erase(it);
    }
    munmap(const_cast<void*>(base), v.length);
    return TRUE;
}

WINPLAT_API DWORD SearchPathW(LPCWSTR path, LPCWSTR fileName, LPCWSTR extension, DWORD size,
                              LPWSTR buffer, LPWSTR* filePart) {
    if (!fileName || !*fileName) return Fail(ERROR_INVALID_PARAMETER), 0;
    std::u16string name = WStr(fileName);
    size_t sep = name.find_last_of(u"\\/");
    // The dot is looked for after the last separator only: "C:\a.b\tool" with ".exe" becomes
    // "C:\a.b\tool.exe", while "tool.txt" keeps its name.
    if (extension && name.find(u'.', sep == std::u16string::npos ? 0 : sep) == std::u16string::npos)
        name += WStr(extension);
    std::vector<std::u16string> candidates;
    // A name with a separator or a drive is tried just as it stands, and neither `path` nor the
    // standard folders are searched.
    if (name.find_first_of(u"\\/:") != std::u16string::npos) {
        candidates.push_back(name);
    } else {
        std::vector<std::u16string> folders;
        if (path) {
            std::u16string list = WStr(path), cur;
            // The added ';' closes the last folder like all others. Empty parts are dropped, which
            // also makes the look at f.back() below valid for them.
            for (char16_t c : list + u";") {
                if (c == u';') {
                    if (!cur.empty()) folders.push_back(cur);
                    cur.clear();
                } else {
                    cur += c;
                }
            }
        } else {
            WCHAR prog[MAX_PATH * 2];
            DWORD n = GetModuleFileNameW(nullptr, prog, MAX_PATH * 2);
            // A length that reaches the buffer's size means the program's path was cut off. It is
            // then treated as empty, and the program's folder is left out of the search.
            std::u16string p(prog, n < MAX_PATH * 2 ? n : 0);
            size_t slash = p.find_last_of(u'\\');
            if (slash != std::u16string::npos) folders.push_back(p.substr(0, slash));
            // The order of the list is the order of the search: the program's folder, the current
            // one, the system folder and the Windows folder. The first match wins.
            folders.push_back(CurrentFolder());
            folders.push_back(sandbox::SystemFolder());
            folders.push_back(sandbox::WindowsFolder());
        }
        for (auto& f : folders) {
            if (f.back() != u'\\' && f.back() != u'/') f += u'\\';
            candidates.push_back(f + name);
        }
    }
    for (const auto& c : candidates) {
        HostPath hp;
        // A candidate that cannot be resolved, is missing or is a folder does not end the search.
        if (sandbox::Resolve(c, hp) || !hp.exists || hp.isDir) continue;
        const std::u16string& full = hp.windows;
        // A buffer that is too small gets nothing: the return value is the size needed with the
        // terminator, and filePart is not set. On success the length comes back without it.
        if (!buffer || size <= full.size()) return static_cast<DWORD>(full.size() + 1);
        std::copy(full.begin(), full.end(), buffer);
        buffer[full.size()] = 0;
        // Points into the caller's buffer, just behind the last backslash: "tool.exe" in
        // "C:\bin\tool.exe".
        if (filePart) *filePart = buffer + full.find_last_of(u'\\') + 1;
        return static_cast<DWORD>(full.size());
    }
    return Fail(ERROR_FILE_NOT_FOUND), 0;
}
