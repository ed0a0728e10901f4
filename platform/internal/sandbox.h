// The sandbox: every Windows path of the platform maps into one host folder,
// the sandbox root. This is the API the kernel's file, profile and registry
// code and the spooler build on.
//
//   <root>/c/ ...            drive C: (other drive letters: <root>/<letter>/)
//   <root>/registry/         registry hives (not reachable by Windows paths)
//   <root>/keys/             per-user data-protection keys (owner-only)
//   (named shared memory is POSIX shared memory named after the root; no file)
//   <root>/winplat.conf      environment settings (see env.cc)
//
// A mount makes a host folder appear at a Windows folder: the driver folder,
// and any further folders mounted with MountFolder (several at once; the
// deepest mount holding a path wins).
// Libraries and programs keep their host names: a Windows name "NAME.DLL"
// that is not itself present stands for the shared library NAME.so, and
// "NAME.EXE" for the program file NAME, in the same folder.
// Windows paths are looked up without regard to case, "\" and "/" both
// separate, and nothing resolves outside the root or a mount: ".." above a
// drive's root, UNC and host paths and symbolic links that leave are refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "winplat/windef.h"

namespace winplat::sandbox {

// The host root (realpath), created on first use: WINPLAT_ROOT, or a fresh
// temporary folder in TempParent() when the variable is not set (the
// process aborts, naming the cause, when none can be made there).
const std::string& Root();
// 0 when a host path is a folder or can be made one; ERROR_DIRECTORY when it
// is something else, ERROR_PATH_NOT_FOUND when a part above it is not a folder.
DWORD CheckRootFolder(const std::string& hostPath);
// The host folder temporary sandboxes are made in: TMPDIR, or /tmp when it
// is unset or empty (as mktemp takes it).
std::string TempParent();
// "" when a sandbox can be made in TempParent() (a folder made there and a
// file written in it, both removed again); else "TMPDIR <folder>: <cause>",
// the cause in the system's words ("No space left on device").
std::string WhyNoTempSandbox();
// Takes a shared hold of "<folder>/.lock" where MakeHeldFolder left one (a
// root given to a started program): kept to the process's end, so that the
// folder is not taken for a dead process's while this one uses it.
void HoldFolderWhileRunning(const std::string& folder);
// Removes the named shared memory no live process holds (file.cc).
void RemoveNamedMemoryNoOneHolds();
// Host folder for platform-private state under the root ("registry", ...),
// created owner-only when missing.
std::string PrivateDir(std::string_view name);
// Why the host file or folder `path` holds no code this process may load:
// it belongs to an account other than root, this one or the sandbox's owner,
// or others than its owner may write it, so that another account may have
// put its own code there. The words name the path, its owner or mode, and
// the mend; "" when it may be loaded from (or is not there).
std::string WhyCodeNotTrusted(const std::string& path);

struct HostPath {
    std::string host;        // host path (of the parent + name when missing)
    std::u16string windows;  // normalized Windows path, "C:\a\b"
    bool exists = false;
    bool isDir = false;
    bool isRoot = false;  // a drive root or a mount point
};
// Maps a Windows path. Returns 0 or a Windows error: ERROR_PATH_NOT_FOUND (a
// parent folder is missing), ERROR_INVALID_NAME, ERROR_BAD_NETPATH (UNC),
// ERROR_ACCESS_DENIED (the path would leave the sandbox).
DWORD Resolve(std::u16string_view windowsPath, HostPath& out);
// What names one file for as long as the sandbox maps paths as it does now:
// the Windows path spelt one way (its case, separators, "." and ".." made
// alike) with the root, the mounts and the driver folder's host. Two equal
// keys resolve alike; "" for a path Resolve refuses. No file is looked at.
std::string PathKey(std::u16string_view windowsPath);
// The Windows path of a host path inside the root or a mount ("" otherwise).
std::u16string ToWindows(const std::string& hostPath);
// Shows host folder `hostDir` at Windows folder `windowsPath` (not a drive
// root), replacing what was mounted there; mounts last until the sandbox
// root changes. Returns 0, ERROR_PATH_NOT_FOUND (no such host folder) or
// ERROR_INVALID_NAME.
DWORD MountFolder(std::u16string_view windowsPath, const std::string& hostDir);
// Finds `name` in host folder `dir` without regard to case; "" when absent.
std::string FindEntryNoCase(const std::string& dir, std::u16string_view name);

// Well-known folders for the current OS version and user, without a trailing
// backslash; EnsureFolder creates them (and their parents) in the sandbox.
std::u16string WindowsFolder();
std::u16string SystemFolder();
std::u16string DriverFolder();
std::u16string TempFolder();
std::u16string AppDataFolder();       // roaming application data
std::u16string LocalAppDataFolder();  // local application data
std::u16string LocalLowFolder();      // Vista and later; "" before
std::u16string DocumentsFolder();
bool EnsureFolder(std::u16string_view windowsPath);

// Writes a whole file through a temporary file and a rename, so that readers
// see the old or the new content, never a mix (registry commits are also
// flushed to the disk first). `faultPath` is the Windows path
// checked against injected write faults (empty: none). The file keeps the
// mode it had (a new one is 0644, a hive 0600), but an `ownerOnly` file is
// 0600 whatever it was. Returns 0 or an error.
DWORD WriteFileAtomic(const std::string& hostPath, std::string_view data,
                      std::u16string_view faultPath, bool registryCommit = false,
                      bool ownerOnly = false);
// How many registry commits of this process failed, with the error of the
// last (0 when none did): a printer's installation tells from it whether the
// settings its driver wrote were lost.
uint64_t FailedRegistryCommits(DWORD* lastError);
// Called once a successful RegCreateKeyEx of this process made keys in the
// current user's settings, with the path of each (below the user's hive,
// "SOFTWARE\\A\\B"), outermost first, so that a printer's installation notes
// what its driver made there (null: none).
using UserKeyMadeObserver = void (*)(const std::vector<std::u16string>& paths);
void SetUserKeyMadeObserver(UserKeyMadeObserver observer);
// The value `name` of key `key` (its names below HKEY_CURRENT_USER) in the
// current user's settings, for what the platform keeps there of its own:
// 0, or ERROR_FILE_NOT_FOUND when there is none. WriteUserValue stores
// `data` there as REG_BINARY (the key made as needed, told to no key
// observer: the keys are the platform's, not a driver's), or removes the
// value for null, in one change of the settings file; 0 or the error.
DWORD ReadUserValue(const std::vector<std::u16string>& key, std::u16string_view name,
                    std::string* data);
DWORD WriteUserValue(const std::vector<std::u16string>& key, std::u16string_view name,
                     const std::string* data);
// Why the user's file `file` (`what`: "the user's settings file") may hold
// what another account put there: another account owns it, or others than
// its owner may write it; the words name the file, its owner or mode, and
// the mend (moving it aside starts without `held`). "" when it is this
// account's own, or not there.
std::string WhyFileNotOwn(const std::string& what, const std::string& file,
                          const std::string& held);
// Reads a whole host file; false when it cannot be read.
bool ReadWholeFile(const std::string& hostPath, std::string& data);
DWORD ErrnoToWin(int err);

// Drops cached state when the root changes (called by SetSandboxRoot).
void ResetCaches();

}  // namespace winplat::sandbox

namespace winplat {
// Cached state of the registry, dropped when the sandbox root changes.
void ResetRegistryCache();
// The process's current folder (a Windows path), for relative paths.
std::u16string CurrentFolder();
}  // namespace winplat
