// Filling the installed-option table from the device (through the maker's
// status library) or from the values the maker's installer left behind, and
// the file names of the model's outside modules.
#pragma once

#include <string>

#include "core/drv_target.h"
#include "uispec/src/installed_options.h"
#include "uispec/shared/model_binding.h"
#include "winplat/windows.h"

namespace uispec {

// Results of QueryDeviceConfiguration.
inline constexpr int kDeviceConfigDone = 0;
inline constexpr int kDeviceConfigPortNotAsked = 1;
inline constexpr int kDeviceConfigNoLibrary = 3;
inline constexpr int kDeviceConfigOtherModel = 4;
inline constexpr int kDeviceConfigNoDescription = 5;
inline constexpr int kDeviceConfigBadArgument = 87;

inline constexpr SHORT kNoFinisherId = 99;
inline constexpr SHORT kOptionOutputTray = 34;

// The file name of the first module-list record at `index` that names a bare
// file; 1 and the name into `out` (MAX_PATH characters), else 0 and "".
int GetModelModuleName(WCHAR* out, const ModelBinding* model, WORD index);

int QueryDeviceConfiguration(const ModelBinding* model, InstalledOptionTable* table,
                             const WCHAR* portName);
// 1 when base memory and modules add up to exactly totalMb (or the base alone
// reaches it), else 0.
int SelectMemoryModulesForSize(const ModelBinding* model, InstalledOptionTable* table,
                               DWORD totalMb);
// The finisher the table held before a source names the device's finisher
// again, and whether that source answers for the punch (no such source
// answers for the stapler).
struct FinisherBefore {
    SHORT id = 0;  // 0: none was installed
    DWORD installed = 0;
    bool punchAnswered = true;
};
// The first installed finisher of the table other than the no-finisher entry.
FinisherBefore InstalledFinisherBefore(const InstalledOptionTable* table, bool punchAnswered);
// With `before`, a unit whose rule leaves it to the device and that the
// source did not answer for keeps its state when the same finisher is
// matched again.
int MatchFinisherByName(const ModelBinding* model, InstalledOptionTable* table, const char* name,
                        BOOL punch, const FinisherBefore* before = nullptr);
// 0 done; 6 maker or family missing; 7 no key; 87 no table.
DWORD ReadInstallerValues(const ModelBinding* model, InstalledOptionTable* table);
DWORD DeleteInstallerValues(const ModelBinding* model);

// The installer's key under HKEY_LOCAL_MACHINE; FALSE when the model lacks its
// maker or family name. The x64 build reads the 32-bit installer's view.
BOOL GetInstallerKeyName(const ModelBinding* model, std::u16string* key,
                         drv::Target target = drv::kBuildTarget);

}  // namespace uispec
