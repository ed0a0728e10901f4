
/*
 * Maps Windows paths onto a host folder tree and keeps the process's files inside it. A Windows
 * path is parsed into a drive and names, matched against the mounts, then walked name by name on
 * the host without regard to case; links that lead out of the drive or mount are refused. The
 * tree's root is chosen on first use, from the environment or as a new temporary folder, and a
 * lock file in a temporary root tells other processes that it is in use. Root, mounts, driver
 * folder and current folder are shared state behind one mutex. Setting the root clears the other
 * three, so mounts and the driver folder have to be set after it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/exports.h"
#include "internal/faults.h"
#include "internal/handles.h"
#include "internal/sandbox.h"
#include "internal/settings.h"
#include "internal/text.h"
#include "winplat/windows.h"
#include "winplat/testing.h"

namespace winplat::sandbox {
namespace {

// Guards g_root, g_driver_host, g_driver_from_env, g_mounts and g_cwd. It is not recursive and
// CurrentFolder takes it, so Parse must not be called while it is held. Where g_held_mu is needed
// too, g_mu is taken first.
std::mutex g_mu;
// Real path of the sandbox, empty until InitRootLocked or SetSandboxRoot fills it. It has links
// resolved because Inside compares it with other real paths as plain text.
std::string g_root;
std::string g_driver_host;  // host folder mounted at the driver folder
// True once the driver folder is settled, by reading WINPLAT_DRIVER_DIR or by a call; from then on
// the variable is not read again.
bool g_driver_from_env = false;
// Further host folders shown at fixed Windows folders; the driver folder's
// mount follows the OS version's folder, so it is kept apart.
struct Mount {
    std::u16string windows;  // normalized Windows folder
    std::string host;        // realpath
};
std::vector<Mount> g_mounts;
// Empty means not yet chosen: CurrentFolder fills it at its next call.
std::u16string g_cwd;

// Gives an empty string when the path cannot be resolved, which includes a path that is not there;
// callers test for that.
std::string RealPath(const std::string& p) {
    char buf[PATH_MAX];
    if (!realpath(p.c_str(), buf)) return {};
    return buf;
}

// Makes missing parents first, with mode 0755; `mode` goes to the last folder alone. A path that
// is there but is no folder gives false without a system error.
bool MakeDirs(const std::string& p, mode_t mode) {
    if (p.empty()) return false;
    struct stat st;
    if (stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = p.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirs(p.substr(0, slash), 0755))
        return false;
    // EEXIST counts as success because another process may make the folder between the stat and
    // the mkdir.
    return mkdir(p.c_str(), mode) == 0 || errno == EEXIST;
}

}  // namespace

// Whether `p` is a folder or can be made one: the first part of it that is
// there must be a folder. A sandbox root that names a file (a mistyped
// --root) is refused before anything is made in it or removed from it.
DWORD CheckRootFolder(const std::string& p) {
    if (p.empty()) return ERROR_PATH_NOT_FOUND;
    std::string at = p;
    while (true) {
        struct stat st;
        if (stat(at.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return 0;
            // The named path being a file itself is told apart from a file standing where one of
            // its parents should be.
            return at == p ? ERROR_DIRECTORY : ERROR_PATH_NOT_FOUND;
        }
        if (errno == ENOTDIR) return ERROR_PATH_NOT_FOUND;
        if (errno != ENOENT) return ErrnoToWin(errno);
        while (at.size() > 1 && at.back() == '/') at.pop_back();
        // With trailing slashes gone, each cut drops one whole name: "/tmp/a/b" with only /tmp
        // present goes to "/tmp/a", then to "/tmp", which is a folder, so the answer is 0.
        const size_t slash = at.find_last_of('/');
        if (slash == std::string::npos) return 0;  // relative: the current folder is one
        at = slash == 0 ? "/" : at.substr(0, slash);
    }
}

std::string TempParent() {
    const char* tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return tmp && *tmp ? tmp : "/tmp";
}

// Tries out what a temporary sandbox needs and removes its traces again. An empty answer means
// that both a folder and a file could be made; otherwise the words say what failed.
std::string WhyNoTempSandbox() {
    const std::string parent = TempParent();
    struct stat st;
    if (stat(parent.c_str(), &st) != 0) return "TMPDIR " + parent + ": " + strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "TMPDIR " + parent + ": " + strerror(ENOTDIR);
    std::string made = parent + "/winplat-check-XXXXXX";
    if (!mkdtemp(made.data()))
        return "TMPDIR " + parent + ": cannot make a folder in it: " + strerror(errno);
    // A folder can be made where no file fits (a full disk keeps room for
    // folders' entries): a sandbox needs both, so a block is written too.
    const std::string file = made + "/probe";
    int err = 0;
    const int fd = open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        err = errno;
    } else {
        static const char block[4096] = {};
        for (size_t done = 0; done < sizeof block && !err;) {
            const ssize_t n = write(fd, block + done, sizeof block - done);
            if (n < 0 && errno == EINTR) continue;
            // A write that takes nothing without an error is counted as a full disk, otherwise the
            // loop would not end.
            if (n <= 0) err = n < 0 ? errno : ENOSPC;
            if (n > 0) done += static_cast<size_t>(n);
        }
        // Some file systems report a failed write only at close, so its error counts as well,
        // unless an earlier one is already known.
        if (close(fd) != 0 && !err) err = errno;
        unlink(file.c_str());
    }
    rmdir(made.c_str());
    return err ? "TMPDIR " + parent + ": cannot write a file in it: " + strerror(err)
               : std::string();
}

namespace {

// The folders this process holds (MakeHeldFolder, HoldFolderWhileRunning):
// the open lock file of each, its lock the kernel drops with the process.
std::mutex g_held_mu;
// Allocated once and not freed, so the map can still be used by handlers that run while the
// process exits.
std::map<std::string, int>& HeldFolders() {
    static auto* held = new std::map<std::string, int>;
    return *held;
}

constexpr const char* kLockFile = ".lock";

// A shared hold of the open lock file `fd`, after a removal of the folder
// in progress has ended. Where no lock can be taken (a file system without
// them), no removal can take one either.
void LockShared(int fd) {
    // Only an interrupted wait is tried again; any other error ends the loop without a lock and
    // without telling the caller.
    while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
}

// Whether `name` in the open folder `dir` still names the open file `fd`
// (a link not followed).
bool StillNamed(int dir, const char* name, int fd) {
    struct stat held {
    }, named{};
    // Device and inode together identify a file, so a new file made under the same name is not
    // mistaken for the open one. The shared lock alone proves nothing about the name: the file may
    // have been unlinked while the lock was waited for.
    return fstat(fd, &held) == 0 && fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// mkdtemp's folder "<parent>/<prefix>XXXXXX" with its lock file, held. A
// folder taken for a dead process's between its making and its lock (the
// lock was free for that moment) is gone: another one is made.
std::string MakeHeld(const std::string& parent, const std::string& prefix) {
    // The number of rounds is bounded so that repeated losses against other processes' removals
    // end in an empty result.
    for (int round = 0; round < 8; ++round) {
        std::string made = parent + "/" + prefix + "XXXXXX";
        if (!mkdtemp(made.data())) return {};
        const int dir = open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The new folder could not be opened, which happens when a removal took it first, so the
        // next round makes another.
        if (dir < 0) continue;
        const int fd =
            openat(dir, kLockFile, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            close(dir);
            rmdir(made.c_str());
            return {};
        }
        // The order matters: the lock is taken first and the name checked after. Once the shared
        // lock is held, RemoveDeadFolders cannot get its exclusive one, so a name found unchanged
        // now is not removed by it later.
        LockShared(fd);
        const bool held = StillNamed(dir, kLockFile, fd);
        close(dir);
        if (!held) {
            close(fd);
            continue;
        }
        std::lock_guard<std::mutex> lock(g_held_mu);
        // The descriptor stays open in the map, since closing it would drop the lock.
        // ReleaseHeldFolder finds it by this exact string.
        HeldFolders()[made] = fd;
        return made;
    }
    return {};
}

// Whether `name` is one mkdtemp made from "<prefix>XXXXXX".
bool MadeFrom(const char* name, const std::string& prefix) {
    // The length must fit exactly: with the prefix "winplat-" (8 characters) a name has 14, so
    // "winplat-a1B2c3" matches and "winplat-check-a1B2c3" does not.
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0 ||
        std::strlen(name) != prefix.size() + 6)
        return false;
    for (const char* c = name + prefix.size(); *c; ++c)
        if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z')))
            return false;
    return true;
}

std::vector<std::string> EntriesOf(int dir) {
    std::vector<std::string> names;
    // closedir closes the descriptor it was given, so a copy is handed over and the caller's `dir`
    // stays open. The copy shares its read position with `dir`, so listing the same descriptor a
    // second time would begin where the first ended.
    const int listed = dup(dir);
    if (listed < 0) return names;
    DIR* d = fdopendir(listed);
    if (!d) {
        close(listed);
        return names;
    }
    // The names are gathered before the caller acts on them, so entries are not removed while the
    // folder is being read.
    while (const struct dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    closedir(d);
    return names;
}

// Removes everything in the open folder `dir`: a link as a link, nothing
// outside it.
void RemoveContents(int dir, int depth) {
    for (const std::string& name : EntriesOf(dir)) {
        // Without AT_REMOVEDIR this removes files and links but fails on a folder, so the steps
        // below deal with folders. An entry that is already gone needs nothing more.
        if (unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT) continue;
        // O_NOFOLLOW keeps the walk from entering a link that was put in the folder's place since
        // the unlinkat.
        const int sub = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        // A folder closed to its owner (a copy of read-only files) is
        // still the dead process's to empty.
        fchmod(sub, 0700);
        // Each level keeps a descriptor open, so the depth is limited. A folder nested deeper is
        // not emptied, and if it holds anything it stays, together with the folders around it.
        if (depth < 64) RemoveContents(sub, depth + 1);
        close(sub);
        unlinkat(dir, name.c_str(), AT_REMOVEDIR);
    }
}

// The folders of TempParent() made by MakeHeld with one of `prefixes`
// whose lock no process holds: their makers and the programs given them as
// their root have ended.
void RemoveDeadFolders(const std::vector<std::string>& prefixes) {
    // From here on everything is opened relative to descriptors, so a path renamed in between
    // cannot redirect the removal.
    const int parent = open(TempParent().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return;
    for (const std::string& name : EntriesOf(parent)) {
        bool candidate = false;
        for (const std::string& prefix : prefixes)
            candidate = candidate || MadeFrom(name.c_str(), prefix);
        if (!candidate) continue;
        const int dir =
            openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0) continue;
        struct stat st {};
        // Only folders of this user are considered, and one without a lock file is left alone.
        // O_NONBLOCK keeps the open from hanging if the name turns out to be a pipe.
        const int fd = fstat(dir, &st) == 0 && st.st_uid == geteuid()
                           ? openat(dir, kLockFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                           : -1;
        struct stat lockSt {};
        // The exclusive lock fails at once while any process, this one included, holds the shared
        // one. After it is won, both names are checked again, since the lock file or the folder
        // may have been replaced since they were opened.
        if (fd >= 0 && fstat(fd, &lockSt) == 0 && S_ISREG(lockSt.st_mode) &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(dir, kLockFile, fd) &&
            StillNamed(parent, name.c_str(), dir)) {
            RemoveContents(dir, 0);
            // Emptying takes time, so the name is checked once more before the folder itself is
            // removed by name.
            if (StillNamed(parent, name.c_str(), dir)) unlinkat(parent, name.c_str(), AT_REMOVEDIR);
        }
        if (fd >= 0) close(fd);
        close(dir);
    }
    close(parent);
}

}  // namespace

// Adds this process's own shared lock to a folder made by MakeHeld. The lock file is opened
// close-on-exec, so a started program does not inherit its parent's hold and has to take one here.
// A folder without a lock file is left unheld, and a second call for the same folder does nothing.
void HoldFolderWhileRunning(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_held_mu);
    if (HeldFolders().count(folder)) return;
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    const int fd = openat(dir, kLockFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) LockShared(fd);
    // If the name no longer leads to the locked file, a removal won the race and the lock protects
    // nothing, so it is dropped.
    if (fd >= 0 && StillNamed(dir, kLockFile, fd))
        HeldFolders()[folder] = fd;
    else if (fd >= 0)
        close(fd);
    close(dir);
}

namespace {

// The caller holds g_mu. Returns at once when a root is set; otherwise it sets one or ends the
// process, so g_root is not empty afterwards.
void InitRootLocked() {
    if (!g_root.empty()) return;
    std::string r;
    // A WINPLAT_ROOT that is not a folder is not used: the process gets a
    // root of its own, and a tool that takes the variable's root checks it
    // with SetSandboxRoot and says why.
    if (const char* env = getenv("WINPLAT_ROOT"); env && *env && CheckRootFolder(env) == 0) {
        // The folder has to be there before RealPath can resolve it. If making it fails, `r` stays
        // empty and a temporary root is used.
        MakeDirs(env, 0700);
        r = RealPath(env);
        // A program started by a process of a temporary root keeps that
        // root from being taken for a dead process's while it runs.
        if (!r.empty()) HoldFolderWhileRunning(r);
    }
    if (r.empty()) {
        // A root of the process's own, gone when the process ends, and held
        // while it runs: one left by a killed process is told from it.
        if (const std::string made = MakeHeld(TempParent(), "winplat-"); !made.empty()) {
            // The parent may be reached through a link, so the made path is resolved like any
            // other root.
            r = RealPath(made);
            // Kept on the heap and not freed, because the exit handler below, which captures
            // nothing, still reads it.
            static std::string* owned = new std::string(r);
            atexit([] {
                // FTW_DEPTH visits a folder's contents before the folder, as remove needs it
                // empty; FTW_PHYS removes links themselves and does not follow them.
                nftw(
                    owned->c_str(),
                    [](const char* path, const struct stat*, int, struct FTW*) {
                        return remove(path);
                    },
                    16, FTW_DEPTH | FTW_PHYS);
            });
        }
    }
    if (r.empty()) {
        // No sandbox can be had: nothing may run unconfined. Tools check
        // WhyNoTempSandbox first and refuse with its words; this names the
        // cause for any other caller.
        const std::string why = WhyNoTempSandbox();
        // The check can succeed now although the making failed before; then only the temporary
        // folder is named.
        fprintf(stderr, "winplat: no sandbox can be made: %s\n",
                why.empty() ? ("TMPDIR " + TempParent()).c_str() : why.c_str());
        abort();
    }
    g_root = r;
    // Drive C exists from the start. Another drive exists only if the root has a folder with its
    // lower-case letter.
    MakeDirs(g_root + "/c", 0755);
    if (!g_driver_from_env) {
        g_driver_from_env = true;
        if (const char* d = getenv("WINPLAT_DRIVER_DIR"); d && *d) g_driver_host = RealPath(d);
    }
}

bool IsSep(char16_t c) {
    return c == u'\\' || c == u'/';
}

bool ValidNameChar(char16_t c) {
    if (c < 0x20) return false;
    switch (c) {
        case u'<':
        case u'>':
        case u':':
        case u'"':
        case u'|':
        case u'?':
        case u'*':
            return false;
    }
    return true;
}

// A path after Parse: an upper-case drive letter and plain names, with ".", ".." and separators
// already worked out. No names at all means the drive's root.
struct Parsed {
    char16_t drive = u'C';
    std::vector<std::u16string> comps;
};

// Splits a Windows path without touching the disk and returns 0 or a Windows error. For example
// "c:/Temp\..\Foo. \x" gives drive C and the names "Foo" and "x". It may call CurrentFolder, which
// locks g_mu.
DWORD Parse(std::u16string_view path, Parsed& out, int depth = 0) {
    std::u16string p(path);
    if (p.empty()) return ERROR_PATH_NOT_FOUND;
    if (p.size() >= 4 && p.compare(0, 4, u"\\\\?\\") == 0) p.erase(0, 4);
    // Two separators that remain once the "\\?\" prefix is removed start a network path, which has
    // no place in the sandbox.
    if (p.size() >= 2 && IsSep(p[0]) && IsSep(p[1])) return ERROR_BAD_NETPATH;
    std::u16string rest;
    if (p.size() >= 2 && p[1] == u':') {
        char16_t d = FoldChar(p[0]);
        if (d < u'A' || d > u'Z') return ERROR_INVALID_NAME;
        out.drive = d;
        rest = p.substr(2);
    } else if (IsSep(p[0])) {
        std::u16string cwd = CurrentFolder();
        // A path with a leading separator but no drive belongs to the drive of the current folder.
        out.drive = cwd.empty() ? u'C' : FoldChar(cwd[0]);
        rest = p;
    } else {
        // A relative path is put behind the current folder and parsed once more. The depth check
        // stops a second round, should the joined path still have no drive.
        if (depth > 0) return ERROR_INVALID_NAME;
        std::u16string cwd = CurrentFolder();
        return Parse(cwd + u"\\" + p, out, depth + 1);
    }
    std::u16string comp;
    // Ends the name gathered in `comp`, either adding it to out.comps, dropping it or going up one
    // folder. It runs at each separator and once after the last character.
    auto flush = [&]() -> DWORD {
        if (comp.empty() || comp == u".") {
            comp.clear();
            return 0;
        }
        if (comp == u"..") {
            comp.clear();
            if (out.comps.empty()) return ERROR_ACCESS_DENIED;  // above the drive's root
            out.comps.pop_back();
            return 0;
        }
        // Windows drops trailing dots and blanks from a name.
        while (!comp.empty() && (comp.back() == u'.' || comp.back() == u' ')) comp.pop_back();
        // A name of nothing but dots and blanks, such as "...", is empty by now and is dropped
        // like ".".
        if (comp.empty()) return 0;
        for (char16_t c : comp)
            if (!ValidNameChar(c)) return ERROR_INVALID_NAME;
        if (comp.size() > 255) return ERROR_INVALID_NAME;
        out.comps.push_back(comp);
        comp.clear();
        return 0;
    };
    for (char16_t c : rest) {
        if (IsSep(c)) {
            if (DWORD e = flush()) return e;
        } else {
            comp += c;
        }
    }
    return flush();
}

// Builds the path of the first `n` names: for drive C with "a" and "b", n = 0 gives "C:\", 1 gives
// "C:\a" and 2 gives "C:\a\b".
std::u16string Join(char16_t drive, const std::vector<std::u16string>& comps, size_t n) {
    std::u16string w;
    w += drive;
    w += u":\\";
    for (size_t i = 0; i < n; ++i) {
        if (i) w += u'\\';
        w += comps[i];
    }
    return w;
}

bool Inside(const std::string& real, const std::string& base) {
    // The character after the base must be a slash, so "/r/c2" does not count as inside "/r/c".
    // Both paths must be real paths, or links and ".." would defeat the comparison.
    return real == base || (real.size() > base.size() && real.compare(0, base.size(), base) == 0 &&
                            real[base.size()] == '/');
}

// The host file that stands for a library or program name: NAME.so for
// "NAME.DLL", the program file NAME for "NAME.EXE".
std::string FindModuleAlias(const std::string& dir, std::u16string_view name) {
    if (name.size() <= 4) return {};
    std::u16string ext = Fold(name.substr(name.size() - 4));
    std::u16string base(name.substr(0, name.size() - 4));
    std::string entry;
    if (ext == u".DLL")
        entry = FindEntryNoCase(dir, base + u".so");
    else if (ext == u".EXE")
        entry = FindEntryNoCase(dir, base);
    if (entry.empty()) return {};
    // stat follows a link here; whether its target stays inside is checked by Resolve, which gets
    // the entry's name back.
    struct stat st;
    if (stat((dir + "/" + entry).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return entry;
}

}  // namespace

const std::string& Root() {
    std::lock_guard<std::mutex> lock(g_mu);
    InitRootLocked();
    return g_root;
}

std::string PrivateDir(std::string_view name) {
    // No drive letter maps to a name longer than one letter, so such a folder lies beside the
    // drives and not on one of them.
    std::string dir = Root() + "/" + std::string(name);
    MakeDirs(dir, 0700);
    return dir;
}

// An empty answer means no objection to the owner or the mode; it is also the answer when the path
// cannot be looked at.
std::string WhyCodeNotTrusted(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    // The sandbox's owner, once there is a sandbox (none is made here).
    std::string rootPath;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        rootPath = g_root;
    }
    struct stat root {};
    const bool rootThere = !rootPath.empty() && ::stat(rootPath.c_str(), &root) == 0;
    // Root, this process's effective user and the owner of an existing sandbox root are accepted
    // as owners; anyone else is named in the message.
    if (st.st_uid != 0 && st.st_uid != ::geteuid() && !(rootThere && st.st_uid == root.st_uid)) {
        const struct passwd* owner = ::getpwuid(st.st_uid);
        return path + " belongs to another account (" +
               (owner ? std::string(owner->pw_name) + ", " : std::string()) + "uid " +
               std::to_string(st.st_uid) +
               ") than root, this account or the sandbox's owner, and that account may have put "
               "its own code there: use a driver folder whose folder and files are root's, this "
               "account's or the sandbox owner's";
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        char mode[8];
        // The mask removes the file type: a regular file with st_mode 0100664 is shown as "0664".
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return path + " may be written by others than its owner (mode " + mode +
               "), who may have put their own code there: once it holds what its owner put there, "
               "make it writable by its owner alone (chmod go-w " +
               path + ")";
    }
    return {};
}

// The exact spelling wins over others. Failing that, the first entry that differs only in case is
// taken, in whatever order the folder lists them. Returns the entry's own spelling, or an empty
// string.
std::string FindEntryNoCase(const std::string& dir, std::u16string_view name) {
    std::string exact = ToUtf8(name);
    struct stat st;
    // lstat, so that a link whose target is missing still counts as an entry; Resolve decides what
    // becomes of it.
    if (lstat((dir + "/" + exact).c_str(), &st) == 0) return exact;
    DIR* d = opendir(dir.c_str());
    if (!d) return {};
    std::string found;
    while (struct dirent* e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        std::u16string w;
        // A host name that is not valid UTF-8 cannot be compared and is skipped.
        if (FromUtf8(e->d_name, w) && EqualNoCase(w, name)) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

// Finds the host path for a Windows path. A missing last name is no error: the result is 0 with
// `exists` false and `host` naming where it would be, which EnsureFolder uses to make it. A
// missing folder before the last name is ERROR_PATH_NOT_FOUND.
DWORD Resolve(std::u16string_view windowsPath, HostPath& out) {
    out = HostPath{};
    Parsed parsed;
    if (DWORD e = Parse(windowsPath, parsed)) return e;
    const auto& comps = parsed.comps;
    out.windows = Join(parsed.drive, comps, comps.size());

    std::string base;
    size_t start = 0;
    std::string driverHost;
    std::vector<Mount> mounts;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        InitRootLocked();
        // Drives are lower-case folders of the root: 'D' - 'A' + 'a' is 'd', so D: is g_root +
        // "/d".
        base = g_root + "/" + static_cast<char>(parsed.drive - u'A' + 'a');
        // The shared state is copied so that the lock is not held during the disk walk, nor while
        // Parse and DriverFolder run below.
        mounts = g_mounts;
        driverHost = g_driver_host;
    }
    if (!driverHost.empty()) mounts.push_back({DriverFolder(), driverHost});
    // The deepest mount that holds the path wins, so that a folder mounted
    // inside another mount is reached.
    for (const Mount& m : mounts) {
        Parsed mount;
        // `start` is the number of names covered by the best mount so far, 0 for none. With mounts
        // at C:\A and C:\A\B, the path C:\A\B\f sets it to 1, then 2, and only "f" is left to
        // walk. Of two mounts at the same depth the earlier one stays.
        if (Parse(m.windows, mount) != 0 || mount.drive != parsed.drive ||
            mount.comps.size() > comps.size() || (start && mount.comps.size() <= start))
            continue;
        bool match = true;
        for (size_t i = 0; i < mount.comps.size() && match; ++i)
            match = EqualNoCase(mount.comps[i], comps[i]);
        if (match) {
            base = m.host;
            start = mount.comps.size();
        }
    }
    struct stat st;
    if (stat(base.c_str(), &st) != 0) {
        // Drive C is made again if it has vanished; a missing folder of another drive or of a
        // mount is reported.
        if (start == 0 && parsed.drive == u'C') MakeDirs(base, 0755);
        if (stat(base.c_str(), &st) != 0) return ERROR_PATH_NOT_FOUND;
    }
    // Links are measured against the drive or mount the path started in, not against the whole
    // sandbox, so a link from one drive to another is refused.
    std::string realBase = RealPath(base);
    std::string cur = base;
    for (size_t i = start; i < comps.size(); ++i) {
        std::string entry = FindEntryNoCase(cur, comps[i]);
        // The alias is tried for the last name alone and after the real entry, so an existing
        // NAME.DLL is preferred to NAME.so.
        if (entry.empty() && i + 1 == comps.size()) entry = FindModuleAlias(cur, comps[i]);
        if (entry.empty()) {
            if (i + 1 < comps.size()) return ERROR_PATH_NOT_FOUND;
            out.host = cur + "/" + ToUtf8(comps[i]);
            return 0;
        }
        cur += "/" + entry;
        if (lstat(cur.c_str(), &st) != 0) return ERROR_PATH_NOT_FOUND;
        if (S_ISLNK(st.st_mode)) {
            std::string real = RealPath(cur);
            if (real.empty()) {
                // A dangling link counts as missing, but only when it stays inside.
                return ERROR_ACCESS_DENIED;
            }
            if (!Inside(real, realBase)) return ERROR_ACCESS_DENIED;
            // lstat described the link; this describes its target, which the folder test below and
            // isDir need.
            if (stat(cur.c_str(), &st) != 0) return ERROR_PATH_NOT_FOUND;
        }
        if (i + 1 < comps.size() && !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    }
    out.host = cur;
    out.exists = true;
    out.isDir = S_ISDIR(st.st_mode);
    // No names were left to walk, so the path is a drive's root or the top of a mount.
    out.isRoot = comps.size() == start;
    return 0;
}

// Two spellings of one path share a key: "c:\Foo\..\bar" and "C:/BAR" both start it with "C:\BAR".
// The root, driver folder and mounts are part of it, so the key changes when the same path may
// lead elsewhere. A path that does not parse gives an empty key.
std::string PathKey(std::u16string_view windowsPath) {
    Parsed parsed;
    if (Parse(windowsPath, parsed) != 0) return {};
    std::string key = ToUtf8(Fold(Join(parsed.drive, parsed.comps, parsed.comps.size())));
    // The driver folder's mount point follows the OS version's folders.
    key += '\0' + ToUtf8(DriverFolder());
    std::lock_guard<std::mutex> lock(g_mu);
    InitRootLocked();
    key += '\0' + g_root + '\0' + g_driver_host;
    for (const Mount& m : g_mounts) key += '\0' + ToUtf8(m.windows) + '\0' + m.host;
    return key;
}

// The reverse of Resolve, for host paths that exist. A path outside the root's drives and the
// mounts gives an empty string.
std::u16string ToWindows(const std::string& hostPath) {
    std::string real = RealPath(hostPath);
    if (real.empty()) return {};
    std::string root, driverHost;
    std::vector<Mount> mounts;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        InitRootLocked();
        root = g_root;
        mounts = g_mounts;
        driverHost = g_driver_host;
    }
    if (!driverHost.empty()) mounts.push_back({DriverFolder(), driverHost});
    auto tail = [&](const std::string& base, std::u16string prefix) -> std::u16string {
        std::string rest = real.substr(base.size());
        for (char& c : rest)
            if (c == '/') c = '\\';
        std::u16string w;
        if (!FromUtf8(rest, w)) return {};
        // A drive's prefix already ends in a backslash and the rest begins with one, so one is
        // dropped: "C:\" and "\a" make "C:\a". A mount's prefix has none at its end and keeps the
        // one of the rest.
        if (!prefix.empty() && prefix.back() == u'\\' && !w.empty() && w[0] == u'\\') w.erase(0, 1);
        return prefix + w;
    };
    // The innermost mount holding the host path names it.
    const Mount* best = nullptr;
    for (const Mount& m : mounts)
        if (Inside(real, m.host) && (!best || m.host.size() > best->host.size())) best = &m;
    if (best) return tail(best->host, best->windows);
    // At least a slash and a drive letter must follow the root. With root "/r", "/r/c/Temp" has
    // 'c' followed by a slash and becomes "C:\Temp", while "/r/cache" is on no drive.
    if (Inside(real, root) && real.size() >= root.size() + 2) {
        char d = real[root.size() + 1];
        if (d >= 'a' && d <= 'z' &&
            (real.size() == root.size() + 2 || real[root.size() + 2] == '/')) {
            std::u16string prefix;
            prefix += static_cast<char16_t>(d - 'a' + 'A');
            prefix += u":\\";
            return tail(root + "/" + d, prefix);
        }
    }
    return {};
}

// ---- Well-known folders ----

std::u16string WindowsFolder() {
    // The platform is tested with the version because Windows 95 to Me also have major version 4,
    // and their folder is WINDOWS.
    const OsNumbers os = CurrentOsNumbers();
    if (os.platform == VER_PLATFORM_WIN32_NT && os.major == 4) return u"C:\\WINNT";
    if (os.platform == VER_PLATFORM_WIN32_NT && os.major == 5 && os.minor == 0) return u"C:\\WINNT";
    return u"C:\\WINDOWS";
}

std::u16string SystemFolder() {
    if (CurrentOsNumbers().platform != VER_PLATFORM_WIN32_NT) return WindowsFolder() + u"\\SYSTEM";
    return WindowsFolder() + u"\\system32";
}

std::u16string DriverFolder() {
#if UINTPTR_MAX > 0xFFFFFFFFu
    // The last part follows the pointer size of this build, the rest the OS version in effect at
    // the call. A 32-bit build set to NT 4 gets C:\WINNT\system32\spool\drivers\w32x86\3.
    return SystemFolder() + u"\\spool\\drivers\\x64\\3";
#else
    return SystemFolder() + u"\\spool\\drivers\\w32x86\\3";
#endif
}

namespace {
// The four ways user folders are laid out. On NT, major versions below 5 count as Nt4, 5 as Xp,
// and 6 and up as Vista.
enum class Layout { Win9x, Nt4, Xp, Vista };
// Takes the layout and the user name from a single copy of the settings, so that the two belong
// together.
Layout CurrentLayout(std::u16string& user) {
    Settings s = CurrentSettings();
    user = s.user;
    if (s.os.platform != VER_PLATFORM_WIN32_NT) return Layout::Win9x;
    if (s.os.major < 5) return Layout::Nt4;
    if (s.os.major == 5) return Layout::Xp;
    return Layout::Vista;
}
std::u16string ProfileFolder(Layout l, const std::u16string& user) {
    switch (l) {
        case Layout::Win9x:
            // This layout has no folder per user, so the user name is not used.
            return WindowsFolder();
        case Layout::Nt4:
            return WindowsFolder() + u"\\Profiles\\" + user;
        case Layout::Xp:
            return u"C:\\Documents and Settings\\" + user;
        case Layout::Vista:
            return u"C:\\Users\\" + user;
    }
    return {};
}
}  // namespace

std::u16string AppDataFolder() {
    std::u16string user;
    Layout l = CurrentLayout(user);
    std::u16string p = ProfileFolder(l, user);
    return l == Layout::Vista ? p + u"\\AppData\\Roaming" : p + u"\\Application Data";
}

std::u16string LocalAppDataFolder() {
    std::u16string user;
    Layout l = CurrentLayout(user);
    std::u16string p = ProfileFolder(l, user);
    switch (l) {
        case Layout::Vista:
            return p + u"\\AppData\\Local";
        case Layout::Xp:
            return p + u"\\Local Settings\\Application Data";
        default:
            // The older layouts have no separate local folder and share the one of AppDataFolder.
            return AppDataFolder();
    }
}

std::u16string LocalLowFolder() {
    std::u16string user;
    Layout l = CurrentLayout(user);
    // Only the Vista layout has this folder; an empty string tells callers there is none.
    return l == Layout::Vista ? ProfileFolder(l, user) + u"\\AppData\\LocalLow" : std::u16string();
}

std::u16string DocumentsFolder() {
    std::u16string user;
    Layout l = CurrentLayout(user);
    switch (l) {
        case Layout::Vista:
            return ProfileFolder(l, user) + u"\\Documents";
        case Layout::Xp:
            return ProfileFolder(l, user) + u"\\My Documents";
        case Layout::Nt4:
            return ProfileFolder(l, user) + u"\\Personal";
        case Layout::Win9x:
            return u"C:\\My Documents";
    }
    return {};
}

std::u16string TempFolder() {
    std::u16string user;
    Layout l = CurrentLayout(user);
    switch (l) {
        case Layout::Vista:
            return LocalAppDataFolder() + u"\\Temp";
        case Layout::Xp:
            return ProfileFolder(l, user) + u"\\Local Settings\\Temp";
        case Layout::Nt4:
            return u"C:\\TEMP";
        case Layout::Win9x:
            return WindowsFolder() + u"\\TEMP";
    }
    return {};
}

// Makes each missing folder from the drive down. Every step goes through Resolve, so mounts and
// the link checks apply to each level. Folders already made stay if a later one fails, and a bare
// drive root gives true without a look at the disk.
bool EnsureFolder(std::u16string_view windowsPath) {
    Parsed parsed;
    if (Parse(windowsPath, parsed)) return false;
    for (size_t n = 1; n <= parsed.comps.size(); ++n) {
        HostPath hp;
        if (Resolve(Join(parsed.drive, parsed.comps, n), hp)) return false;
        if (hp.exists) {
            if (!hp.isDir) return false;
            continue;
        }
        if (mkdir(hp.host.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// ---- Whole files ----

DWORD ErrnoToWin(int err) {
    // Errors not listed here become ERROR_WRITE_FAULT, whatever call they came from.
    switch (err) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return ERROR_DISK_FULL;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case ENAMETOOLONG:
            return ERROR_INVALID_NAME;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case EMFILE:
        case ENFILE:
            return 4;  // ERROR_TOO_MANY_OPEN_FILES
        case EXDEV:
            return 17;  // ERROR_NOT_SAME_DEVICE
    }
    return ERROR_WRITE_FAULT;
}

// On false, `data` is unchanged if the file could not be opened, but holds the part already read
// if reading failed.
bool ReadWholeFile(const std::string& hostPath, std::string& data) {
    int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    data.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

namespace {
std::mutex g_commitMu;
uint64_t g_failedCommits = 0;
// Keeps the last failure even after later commits succeed; g_failedCommits likewise only grows.
// Both are guarded by g_commitMu.
DWORD g_lastCommitError = 0;

// Writes a temporary file beside the target and renames it over the target, so that a reader finds
// either the old contents or the new, not a mixture. Being in the same folder keeps both names on
// one file system, which rename requires.
DWORD WriteWholeFile(const std::string& hostPath, std::string_view data,
                     std::u16string_view faultPath, bool registryCommit, bool ownerOnly) {
    // Together with the process id this keeps threads and processes that write the same file at
    // once from sharing a temporary name.
    static std::atomic<unsigned> counter{0};
    mode_t mode = registryCommit || ownerOnly ? 0600 : 0644;
    struct stat st;
    if (stat(hostPath.c_str(), &st) == 0) {
        // rename asks for rights on the folder, not on the file it replaces, so a read-only target
        // has to be refused here.
        if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) return ERROR_ACCESS_DENIED;
        // The new file takes over the old one's permissions, unless the caller asked for
        // owner-only access.
        if (!ownerOnly) mode = st.st_mode & 07777;
    }
    std::string tmp =
        hostPath + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    int fd = open(tmp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return ErrnoToWin(errno);
    // `allowed` limits how many bytes are written, so a simulated fault can leave a partial
    // temporary file before its error is reported.
    uint64_t allowed = data.size();
    DWORD fault = faultPath.empty() ? 0 : WriteBudget(faultPath, data.size(), allowed);
    size_t done = 0;
    DWORD err = 0;
    while (done < allowed) {
        ssize_t n = write(fd, data.data() + done, allowed - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = ErrnoToWin(errno);
            break;
        }
        done += static_cast<size_t>(n);
    }
    // A real write error is kept in preference to the simulated one.
    if (!err) err = fault;
    // Hives are flushed to the disk before they replace the old one; other
    // files are atomic against a crash of the process, not of the machine.
    if (!err && registryCommit && fsync(fd) != 0) err = ErrnoToWin(errno);
    // Set last, so the file is open to its owner alone while it is being filled; unlike the mode
    // given to open, this one is not cut by the umask.
    if (!err) fchmod(fd, mode);
    close(fd);
    if (err) {
        unlink(tmp.c_str());
        return err;
    }
    // The temporary file is left in place and the old target is untouched.
    if (registryCommit && RegistryCommitFails())
        return ERROR_WRITE_FAULT;  // as if the process died here
    if (rename(tmp.c_str(), hostPath.c_str()) != 0) {
        err = ErrnoToWin(errno);
        unlink(tmp.c_str());
        return err;
    }
    return 0;
}
}  // namespace

DWORD WriteFileAtomic(const std::string& hostPath, std::string_view data,
                      std::u16string_view faultPath, bool registryCommit, bool ownerOnly) {
    const DWORD err = WriteWholeFile(hostPath, data, faultPath, registryCommit, ownerOnly);
    if (err && registryCommit) {
        std::lock_guard<std::mutex> lock(g_commitMu);
        ++g_failedCommits;
        g_lastCommitError = err;
    }
    return err;
}

// The count covers failed writes made with `registryCommit`. `lastError` may be null; before the
// first failure it receives 0.
uint64_t FailedRegistryCommits(DWORD* lastError) {
    std::lock_guard<std::mutex> lock(g_commitMu);
    if (lastError) *lastError = g_lastCommitError;
    return g_failedCommits;
}

DWORD MountFolder(std::u16string_view windowsPath, const std::string& hostDir) {
    Parsed parsed;
    // Parsed before the lock is taken, since a relative path makes Parse call CurrentFolder.
    if (DWORD e = Parse(windowsPath, parsed)) return e;
    if (parsed.comps.empty()) return ERROR_INVALID_NAME;  // a drive root stays the sandbox's
    std::string real = RealPath(hostDir);
    struct stat st;
    if (real.empty() || stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return ERROR_PATH_NOT_FOUND;
    std::u16string windows = Join(parsed.drive, parsed.comps, parsed.comps.size());
    std::lock_guard<std::mutex> lock(g_mu);
    InitRootLocked();
    for (Mount& m : g_mounts) {
        // Mounting the same Windows folder again, in any case, replaces its host folder, so
        // g_mounts holds no folder twice.
        if (EqualNoCase(m.windows, windows)) {
            m.host = real;
            return 0;
        }
    }
    g_mounts.push_back({windows, real});
    return 0;
}

void ResetCaches() {
    ResetRegistryCache();
    ReloadSettings();
}

}  // namespace winplat::sandbox

namespace winplat {
std::u16string CurrentFolder() {
    std::lock_guard<std::mutex> lock(sandbox::g_mu);
    if (sandbox::g_cwd.empty()) {
        const char* env = getenv("WINPLAT_CWD");
        std::u16string w;
        if (env && FromUtf8(env, w) && w.size() >= 3 && w[1] == u':')
            sandbox::g_cwd = w;
        else
            sandbox::g_cwd = u"C:\\";
    }
    return sandbox::g_cwd;
}
}  // namespace winplat

namespace winplat::host {

std::string TempFolderOfSandboxes() {
    return sandbox::TempParent();
}

std::string WhyNoTemporarySandbox() {
    return sandbox::WhyNoTempSandbox();
}

std::string MakeHeldFolder(const std::string& parent, const std::string& prefix) {
    return sandbox::MakeHeld(parent, prefix);
}

// Gives up the lock but leaves the folder on disk, where a later RemoveDeadFolders may take it.
// `folder` must be spelled as it was when held; an unknown one is ignored.
void ReleaseHeldFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(sandbox::g_held_mu);
    const auto it = sandbox::HeldFolders().find(folder);
    if (it == sandbox::HeldFolders().end()) return;
    close(it->second);
    sandbox::HeldFolders().erase(it);
}

void RemoveWhatKilledProcessesLeft(const std::vector<std::string>& prefixes) {
    std::vector<std::string> all = prefixes;
    // The prefix InitRootLocked uses for temporary roots; the two must stay the same, or roots
    // left by killed processes would not be found.
    all.push_back("winplat-");
    sandbox::RemoveDeadFolders(all);
    sandbox::RemoveNamedMemoryNoOneHolds();
}

DWORD CheckSandboxRoot(const std::string& hostDir) {
    return sandbox::CheckRootFolder(hostDir);
}

// Moves the process to another sandbox. If the folder is refused or cannot be made, the old root
// and its mounts stay in force.
DWORD SetSandboxRoot(const std::string& hostDir) {
    {
        std::lock_guard<std::mutex> lock(sandbox::g_mu);
        if (DWORD err = sandbox::CheckRootFolder(hostDir)) return err;
        // MakeDirs can fail without a system error, so errno is cleared first to keep an old value
        // from being reported.
        errno = 0;
        if (!sandbox::MakeDirs(hostDir, 0700))
            return errno ? sandbox::ErrnoToWin(errno) : ERROR_PATH_NOT_FOUND;
        std::string r = sandbox::RealPath(hostDir);
        if (r.empty()) return ERROR_PATH_NOT_FOUND;
        sandbox::g_root = r;
        sandbox::MakeDirs(r + "/c", 0755);
        // Keeps WINPLAT_DRIVER_DIR from filling in a driver folder under the new root;
        // SetDriverFolder must be called after this for there to be one.
        sandbox::g_driver_from_env = true;
        sandbox::g_driver_host.clear();
        sandbox::g_mounts.clear();
        sandbox::g_cwd.clear();
    }
    // Runs after g_mu is released, so that code reached from here can ask for the root or resolve
    // a path, which takes g_mu again.
    sandbox::ResetCaches();
    return 0;
}

std::string SandboxRoot() {
    return sandbox::Root();
}

void SetDriverFolder(const std::string& hostDir) {
    // A folder that cannot be resolved gives an empty string, which removes the driver mount.
    std::string r = sandbox::RealPath(hostDir);
    std::lock_guard<std::mutex> lock(sandbox::g_mu);
    sandbox::g_driver_from_env = true;
    sandbox::g_driver_host = r;
}

std::u16string DriverFolderPath() {
    return sandbox::DriverFolder();
}

// Also gives a path when only the last name is missing; an empty string means the path was refused
// or a folder on the way is not there.
std::string HostPathOf(const std::u16string& windowsPath) {
    sandbox::HostPath hp;
    if (sandbox::Resolve(windowsPath, hp)) return {};
    return hp.host;
}

}  // namespace winplat::host
