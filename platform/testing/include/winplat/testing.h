// The platform's C++ control surface for tests: the process environment the
// kernel reports (OS version, names, locale, code page, clock, host address)
// and fault injection, beside the host's calls (winplat/host.h: the sandbox
// root, host paths, configuration) that tests name here too. Not part of
// the Windows seam: deliverables never call these.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "winplat/host.h"
#include "winplat/windows.h"

#define WINPLAT_CXX __attribute__((visibility("default")))

namespace winplat::test {

// --- The host's calls (winplat/host.h), as tests name them too -------------
using host::ApplySettings;
using host::CheckSandboxRoot;
using host::DamagedHive;
using host::DamagedHives;
using host::DataProtectionKeyFile;
using host::DriverFolderPath;
using host::HostPathOf;
using host::MakeHeldFolder;
using host::MoveAsideToFreeName;
using host::ReleaseHeldFolder;
using host::RemoveWhatKilledProcessesLeft;
using host::ReplaceExport;
using host::ResetEnvironment;
using host::SandboxRoot;
using host::SetDriverFolder;
using host::SetSandboxRoot;
using host::TempFolderOfSandboxes;
using host::UnlinkNamedMemoryMadeHere;
using host::UserHiveFile;
using host::WhyDataProtectionKeyLoose;
using host::WhyHiveDamaged;
using host::WhyNotASandboxRoot;
using host::WhyNoTemporarySandbox;
using host::WhyUserHiveNotOwn;

// --- Named memory -------------------------------------------------------------
// The names under /dev/shm of the named shared memory of the sandbox `root`
// (as SandboxRoot() gives it, a real path) there are now.
WINPLAT_CXX std::vector<std::string> NamedMemoryOf(const std::string& root);

// --- Environment -------------------------------------------------------------
enum class Os { Win95, Win98, WinMe, Nt4, Win2000, WinXP, Win2003, Vista };
struct OsVersion {
    DWORD major = 6, minor = 0, build = 6001, platform = VER_PLATFORM_WIN32_NT;
    std::string csd = "Service Pack 1";
    WORD servicePackMajor = 1, servicePackMinor = 0;
    BYTE productType = VER_NT_WORKSTATION;
};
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
