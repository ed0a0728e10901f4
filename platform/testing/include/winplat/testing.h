// The platform's C++ control surface for tests and tools: the sandbox root,
// the process environment the kernel reports (OS version, names, locale, code
// page, clock, host address) and fault injection. Not part of the Windows
// seam: deliverables never call these.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "winplat/windows.h"

#define WINPLAT_CXX __attribute__((visibility("default")))

namespace winplat::test {

// --- Sandbox ---------------------------------------------------------------
// Every Windows path maps into this host folder (C:\ is <root>/c/). Setting the
// root drops cached state (registry hives, loaded settings) and reads
// <root>/winplat.conf when present. The folder is made when missing. Returns
// 0, or an error and the root in use stays: ERROR_DIRECTORY when `hostDir` is
// there and is not a folder (a file is never made a sandbox, nor removed as one),
// ERROR_PATH_NOT_FOUND when a part above it is not a folder, or the error of
// making it. A WINPLAT_ROOT that is not a folder is not used either: the
// process then has a temporary root of its own.
WINPLAT_CXX DWORD SetSandboxRoot(const std::string& hostDir);
// What SetSandboxRoot would refuse `hostDir` with, without making anything:
// for a tool that checks its root before it touches anything.
WINPLAT_CXX DWORD CheckSandboxRoot(const std::string& hostDir);
// The words a tool refuses such a root with.
inline std::string WhyNotASandboxRoot(const std::string& hostDir, DWORD error) {
    if (error == ERROR_DIRECTORY)
        return "the sandbox " + hostDir + " is not a folder (nothing was changed)";
    if (error == ERROR_PATH_NOT_FOUND)
        return "the sandbox " + hostDir + " cannot be made: a part of its path is not a folder";
    return "the sandbox " + hostDir + " cannot be made (error " + std::to_string(error) + ")";
}
WINPLAT_CXX std::string SandboxRoot();
// The host folder a temporary sandbox is made in (the process's own root
// when WINPLAT_ROOT names none, a tool's or a test's): TMPDIR, or /tmp when
// TMPDIR is unset or empty, as mktemp takes it.
WINPLAT_CXX std::string TempFolderOfSandboxes();
// What keeps a temporary sandbox from being made there, as a tool refuses to
// start with it: "TMPDIR <folder>: <cause>" (a folder that is not there, a
// file, one that cannot be written, "No space left on device"); "" when a
// folder can be made there and a file written in it. Leaves nothing behind.
WINPLAT_CXX std::string WhyNoTemporarySandbox();
// The host folder that appears as the printer driver folder
// (<system folder>\spool\drivers\x64\3, w32x86 in the x86 build) and is
// searched for bare library names.
WINPLAT_CXX void SetDriverFolder(const std::string& hostDir);
// Windows path of the driver folder, without a trailing backslash.
WINPLAT_CXX std::u16string DriverFolderPath();
// Host path that a Windows path maps to ("" when it cannot be mapped).
WINPLAT_CXX std::string HostPathOf(const std::u16string& windowsPath);

// --- What processes killed outright leave --------------------------------------
// A process ended by SIGKILL cleans up nothing. What it made is marked with
// a lock that the kernel drops with the process (an flock), so that a later
// process can tell what a dead one left from what a live one uses.
//
// A folder "<parent>/<prefix>XXXXXX", made as mkdtemp makes one, held by
// this process (its file ".lock", locked) until ReleaseHeldFolder or the
// process's end. "" when none could be made.
WINPLAT_CXX std::string MakeHeldFolder(const std::string& parent, const std::string& prefix);
// Lets go of a folder MakeHeldFolder made (after removing it).
WINPLAT_CXX void ReleaseHeldFolder(const std::string& folder);
// Removes what processes of the current user that ended without cleaning up
// left: in TempFolderOfSandboxes(), the folders MakeHeldFolder made with one
// of `prefixes` and the processes' own temporary sandboxes, and the named
// shared memory (with its ".acl" companion) that the platform made, each
// only when no live process holds it (its maker, or a process that opened
// it: a started program given the root). What is another user's, or is not
// marked as held, stays.
WINPLAT_CXX void RemoveWhatKilledProcessesLeft(const std::vector<std::string>& prefixes);
// For a process about to end by a signal: removes the names of the named
// shared memory this process made (and their companions), so that no other
// process opens them again; the memory itself goes with the process.
// Async-signal-safe: it allocates nothing and takes no lock.
WINPLAT_CXX void UnlinkNamedMemoryMadeHere();
// The names under /dev/shm of the named shared memory of the sandbox `root`
// (as SandboxRoot() gives it, a real path) there are now.
WINPLAT_CXX std::vector<std::string> NamedMemoryOf(const std::string& root);

// --- Host files --------------------------------------------------------------
// Moves the host file `path` aside, whole, to `path` + `suffix` or, where that
// name is taken, to the first free one of `path` + `suffix` + ".2", ".3", ...
// (up to ".999"): what an earlier move kept there stays. Nothing is ever
// replaced, not even by a file that appears meanwhile. The name it now has,
// or "" with errno set (EEXIST when every name is taken).
WINPLAT_CXX std::string MoveAsideToFreeName(const std::string& path, const std::string& suffix);

// --- Environment -------------------------------------------------------------
enum class Os { Win95, Win98, WinMe, Nt4, Win2000, WinXP, Win2003, Vista };
struct OsVersion {
    DWORD major = 6, minor = 0, build = 6001, platform = VER_PLATFORM_WIN32_NT;
    std::string csd = "Service Pack 1";
    WORD servicePackMajor = 1, servicePackMinor = 0;
    BYTE productType = VER_NT_WORKSTATION;
};
// Back to the defaults (Vista SP1, user "user", computer "WINPLAT-PC", code
// page 1252, locale 0x0409 country 1, host address 192.168.1.10, host clock),
// then the sandbox's configuration file.
WINPLAT_CXX void ResetEnvironment();
WINPLAT_CXX void SetOs(Os os);
WINPLAT_CXX void SetOsVersion(const OsVersion& version);
WINPLAT_CXX void SetUserName(
    const std::string& utf8);  // also the identity of HKCU and data protection
WINPLAT_CXX void SetComputerName(const std::string& utf8);
WINPLAT_CXX void SetAnsiCodePage(UINT codePage);
WINPLAT_CXX void SetLocale(LCID lcid, const std::string& country, const std::string& measure,
                           const std::string& decimal);
WINPLAT_CXX void SetHostAddress(const std::string& dottedIPv4);
// Freezes the clock at this UTC time; local time is UTC plus the offset.
// Sleep then advances the frozen clock instead of waiting.
WINPLAT_CXX void SetClock(const SYSTEMTIME& utc, int localOffsetMinutes);
WINPLAT_CXX void SetTickCount(DWORD ticks);  // freezes the tick count
WINPLAT_CXX void AdvanceClock(DWORD milliseconds);
WINPLAT_CXX void UseHostClock();
// Applies configuration lines ("key = value", see platform/kernel/settings.cc).
WINPLAT_CXX bool ApplySettings(const std::string& text);

// --- Registry ----------------------------------------------------------------
// A hive file that holds what the registry cannot read: a line not of its
// format, bytes that are not its text, a last line cut short, or a file that
// cannot be read at all. The registry reads what it can; before a change
// rewrites the file it keeps it whole beside itself (<hive>.damaged, or
// <hive>.damaged-2, ... when that name is taken), and refuses the change when
// it cannot.
struct DamagedHive {
    bool machine = false;  // HKEY_LOCAL_MACHINE's; else the current user's
    std::string file;      // its host path
    std::string cause;     // "the file ends inside line 7"
};
// The current user's hive and the machine's, as far as they are damaged
// (empty when both read whole): for a tool to refuse to work from settings
// that were partly lost before it changes or uses any.
WINPLAT_CXX std::vector<DamagedHive> DamagedHives();
// The words a tool names such a hive with.
inline std::string WhyHiveDamaged(const DamagedHive& hive) {
    return std::string(hive.machine ? "the machine's" : "the user's") + " settings file " +
           hive.file + " cannot be read whole (" + hive.cause + ")";
}
// The host path of the current user's hive file (there or not).
WINPLAT_CXX std::string UserHiveFile();

// --- Data protection ---------------------------------------------------------
// The host path of the current user's data protection key (there or not):
// what CryptProtectData seals under and CryptUnprotectData opens with. A
// process that cannot open it (another account's, owner-only) reads no
// protected value of the user's.
WINPLAT_CXX std::string DataProtectionKeyFile();
// Why that key, though there, seals and opens nothing: its file is open to
// others than its owner (a chmod -R, a backup restored with wider modes),
// and a key others may have read protects nothing. Words naming the file,
// its mode and the mend ("make it owner-only (chmod 600 FILE)"); "" when
// the key is owner-only or not there. What it sealed opens again once it
// is owner-only: the settings that hold it are whole.
WINPLAT_CXX std::string WhyDataProtectionKeyLoose();

// --- Faults ------------------------------------------------------------------
// Writes to files whose Windows path contains `pathContains` (without regard to
// case; "" for every file) succeed for `afterBytes` more bytes, then fail with
// `error` (ERROR_HANDLE_DISK_FULL, ERROR_DISK_FULL, ...).
WINPLAT_CXX void FailWrites(const std::string& pathContains, DWORD error, uint64_t afterBytes = 0);
// The next registry commits stop after the new hive file is written and before
// it replaces the old one, as a crash there would.
WINPLAT_CXX void FailRegistryCommit(bool fail);
// A library (by file name, e.g. "wsock32.dll" or "R4KTSPA6.DLL") that cannot
// be loaded (126), or an export that cannot be bound (127). A hidden program
// ("YIWQIWA6.EXE") does not start (ERROR_FILE_NOT_FOUND).
WINPLAT_CXX void HideModule(const std::string& name);
WINPLAT_CXX void HideExport(const std::string& module, const std::string& exportName);
// An export of a library (by file name) bound to `function` instead: the
// library loads as it is, and GetProcAddress gives `function` for the name,
// which must have the export's type. A tool stands in for what one export
// does this way. Null binds the library's own again.
WINPLAT_CXX void ReplaceExport(const std::string& module, const std::string& exportName,
                               void* function);
// After `after` more successful allocations (GlobalAlloc, HeapAlloc, ...),
// the next `count` fail.
WINPLAT_CXX void FailAllocations(uint64_t after, uint64_t count = 1);
// CreateProcessW fails with this error (0: starts normally).
WINPLAT_CXX void FailProcessStart(DWORD error);
// A recorded service of the window system (winplat/services_testing.h) fails
// with `error` (0: works again): "HtmlHelpW", "WinHelpW", "ShellExecuteW"
// (its result is then the error), "IsThemeActive" (FALSE), "CreateActCtxW",
// "ActivateActCtx", "RegisterDeviceNotification", "SetupCopyOEMInfA",
// "Wow64DisableWow64FsRedirection", "Wow64RevertWow64FsRedirection".
WINPLAT_CXX void FailService(const std::string& function, DWORD error);
// OpenClipboard fails with this error (ERROR_ACCESS_DENIED, as while another
// program holds the clipboard; 0: opens normally).
WINPLAT_CXX void FailClipboard(DWORD error);
WINPLAT_CXX void ResetFaults();

// A fresh temporary sandbox for one test, removed afterwards. Environment and
// faults are reset on entry and exit.
class ScopedSandbox {
  public:
    explicit ScopedSandbox(const std::string& driverFolder = "") {
        std::string tmpl = TempFolderOfSandboxes() + "/winplat-test-XXXXXX";
        if (char* made = ::mkdtemp(tmpl.data())) root_ = made;
        ResetFaults();
        SetSandboxRoot(root_);
        ResetEnvironment();
        if (!driverFolder.empty()) SetDriverFolder(driverFolder);
    }
    ~ScopedSandbox() {
        ResetFaults();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    ScopedSandbox(const ScopedSandbox&) = delete;
    ScopedSandbox& operator=(const ScopedSandbox&) = delete;
    const std::string& root() const { return root_; }

  private:
    std::string root_;
};

}  // namespace winplat::test
