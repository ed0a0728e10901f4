// The platform's C++ surface for a program that runs it on a host (a tool):
// the sandbox it works in and the host paths Windows paths map to there, the
// configuration it runs by, what processes killed outright left, the state
// of the sandbox's settings and keys, and an export a tool stands in for.
// Not part of the Windows seam: deliverables never call these (they cannot
// include this header: it comes with the CMake target winplat_host). Tests
// name them through winplat::test too (winplat/testing.h).
#pragma once

#include <string>
#include <vector>

#include "winplat/windows.h"

#ifndef WINPLAT_CXX
#define WINPLAT_CXX __attribute__((visibility("default")))
#endif

namespace winplat::host {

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
WINPLAT_CXX std::string WhyNotASandboxRoot(const std::string& hostDir, DWORD error);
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

// --- Host files --------------------------------------------------------------
// Moves the host file `path` aside, whole, to `path` + `suffix` or, where that
// name is taken, to the first free one of `path` + `suffix` + ".2", ".3", ...
// (up to ".999"): what an earlier move kept there stays. Nothing is ever
// replaced, not even by a file that appears meanwhile. The name it now has,
// or "" with errno set (EEXIST when every name is taken).
WINPLAT_CXX std::string MoveAsideToFreeName(const std::string& path, const std::string& suffix);

// --- Configuration -------------------------------------------------------------
// Back to the defaults (Vista SP1, user "user", computer "WINPLAT-PC", code
// page 1252, locale 0x0409 country 1, host address 192.168.1.10, host clock),
// then the sandbox's configuration file.
WINPLAT_CXX void ResetEnvironment();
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
WINPLAT_CXX std::string WhyHiveDamaged(const DamagedHive& hive);
// The host path of the current user's hive file (there or not).
WINPLAT_CXX std::string UserHiveFile();
// Why the current user's hive file, though there, is not this account's to
// print or store by: another account owns it, or others than its owner may
// write it (a chmod -R, a copy with wider modes), so that what it holds,
// the job type a secure job prints by among it, may be another's doing.
// Words naming the file, its owner or mode, and the mend; "" when it is
// this account's and owner-written only, or not there. (The registry
// writes a user's hive owner-only.)
WINPLAT_CXX std::string WhyUserHiveNotOwn();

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

// --- Exports -------------------------------------------------------------------
// An export of a library (by file name) bound to `function` instead: the
// library loads as it is, and GetProcAddress gives `function` for the name,
// which must have the export's type. A tool stands in for what one export
// does this way. Null binds the library's own again.
WINPLAT_CXX void ReplaceExport(const std::string& module, const std::string& exportName,
                               void* function);

}  // namespace winplat::host
