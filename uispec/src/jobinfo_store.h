// The per-user, per-printer job information: the job type with its IDs and
// password, the job-information flags, user and job name and the department
// code. A model keeps it either in the user's registry hive or in the user's
// own default DEVMODE that the spooler keeps per printer (level 9). The IDs,
// the password and the department code open jobs and counters at the printer,
// so in both forms they live only as values protected for the current Windows
// user under the printer's key; the level-9 DEVMODE, which the spooler hands to
// every application as the user's defaults, carries them empty.
#pragma once

#include "core/drv_target.h"
#include "mdlspec/devmode.h"
#include "uispec/shared/model_binding.h"
#include "winplat/windows.h"

namespace uispec {

// JobInfoFieldMask: the fields an operation touches.
inline constexpr DWORD JOBFIELD_JOB_TYPE = 0x1;
inline constexpr DWORD JOBFIELD_USER_ID = 0x2;
inline constexpr DWORD JOBFIELD_SECURE_BOX_ID = 0x4;
inline constexpr DWORD JOBFIELD_PASSWORD = 0x8;
inline constexpr DWORD JOBFIELD_JOB_INFO_FLAGS = 0x10;
inline constexpr DWORD JOBFIELD_USER_NAME = 0x20;
inline constexpr DWORD JOBFIELD_JOB_NAME = 0x40;
inline constexpr DWORD JOBFIELD_DEPT_CODE = 0x80;
inline constexpr DWORD JOBFIELD_ALL = 0xFF;
inline constexpr DWORD JOBFIELD_ASK_DEPT_DEFAULT = 0x10000;
inline constexpr DWORD JOBFIELD_IN_REGISTRY = 0x80000000;
// The fields kept only as protected values.
inline constexpr DWORD JOBFIELD_SECRETS =
    JOBFIELD_USER_ID | JOBFIELD_SECURE_BOX_ID | JOBFIELD_PASSWORD | JOBFIELD_DEPT_CODE;

// Bit of the model's platform flag word: the registry form of the store.
inline constexpr DWORD kPlatformFlagJobInfoInRegistry = 0x20;
// The keys of the platform flag pairs: the one a build for `target` reads
// first, and the other build's.
struct PlatformKeys {
    DWORD own;
    DWORD other;
};
constexpr PlatformKeys PlatformKeysFor(drv::Target target) {
    return target == drv::Target::kX86 ? PlatformKeys{3, 16} : PlatformKeys{16, 3};
}

// The earlier password form, still read: each byte XORed with one of these.
inline constexpr BYTE kLegacyPasswordScramble[4] = {0x5A, 0xC3, 0x3C, 0xA5};

inline constexpr DWORD kDeptCounterAskBit = 0x4;
inline constexpr DWORD kJobInfoFlagsCleared = 0x30000;

// The model's platform flag word: the last pair of this build's key, else the
// last pair of the other build's key. FALSE when neither is there.
BOOL GetModelOptionFlags(HMODULE library, ModelSpecFile* image, DWORD* flags);
// The same as a build for `target` reads it.
BOOL GetModelOptionFlagsFor(drv::Target target, HMODULE library, ModelSpecFile* image,
                            DWORD* flags);

// `what` bit 1 clears the owner name, bit 2 the computer name, bit 4 the
// job fields of `mask`. The DEVMODE must be a whole DriverDevmode.
BOOL ClearJobInfoFields(DEVMODEW* dm, int what, DWORD mask);

// The driver's own whole DEVMODE: its sizes and signature, within `bytes`.
bool IsDriverDevmode(const void* dm, size_t bytes);

}  // namespace uispec
