// The printer's installed options: the printer data "InstallOption" merged
// with the model's list of installable options (model information id 37),
// and the printer's change-paper-tray setting.
#pragma once

#include <cstddef>

#include "uispec/shared/model_binding.h"
#include "winplat/windows.h"

namespace uispec {

// Option families (the model information id of the family).
inline constexpr SHORT kOptionDuplex = 25;
inline constexpr SHORT kOptionTrayUnit = 26;
inline constexpr SHORT kOptionFinisher = 27;
inline constexpr SHORT kOptionHdd = 35;
inline constexpr SHORT kOptionMemory = 36;
inline constexpr SHORT kOptionDeptCounter = 63;

// Finisher bits beside the installed 1.
inline constexpr DWORD kFinisherPunch = 0x10000;
inline constexpr DWORD kFinisherStaple = 0x20000;

// Modes of InstalledOptionTable::SetOptionalTrayCount.
inline constexpr int kTraysInstallFirst = 1;
inline constexpr int kTraysUninstallAfter = 2;
inline constexpr int kTraysExactly = 3;

// The in-memory record and, unchanged, the record of "InstallOption".
struct InstalledOptionEntry {
    SHORT optionType;
    SHORT optionId;
    SHORT sourceId;  // tray units: the unit number (5 = large-capacity unit)
    SHORT modelFlags;
    DWORD installed;
    DWORD configurable;
};
static_assert(sizeof(InstalledOptionEntry) == 16);
static_assert(offsetof(InstalledOptionEntry, installed) == 8);
static_assert(offsetof(InstalledOptionEntry, configurable) == 12);

class InstalledOptionTable {
  public:
    // Reads the model's options and, with a printer, its stored values.
    InstalledOptionTable(HANDLE printer, const ModelBinding* model);
    ~InstalledOptionTable();
    InstalledOptionTable(const InstalledOptionTable&) = delete;
    InstalledOptionTable& operator=(const InstalledOptionTable&) = delete;

    void FreeEntries();
    int CountEntries(SHORT optionType, SHORT sourceId) const;
    InstalledOptionEntry* GetNthEntry(SHORT optionType, int n) const;
    void UninstallAll(SHORT optionType);
    InstalledOptionEntry* FindEntry(SHORT optionType, SHORT optionId) const;
    InstalledOptionEntry* LookupEntry(SHORT optionType, SHORT optionId) const;
    InstalledOptionEntry* FindTrayOptionBySource() const;
    InstalledOptionEntry* FindInstalledFinisher(int ignored, WORD start) const;
    BOOL ResetToModelDefaults();
    // The optional tray units as the device reports them, by count: the units
    // are numbered in table order; the large-capacity unit (`sourceId` 5)
    // has no number and is left as it is. kTraysInstallFirst installs units 1..n and stops at
    // the first numbered unit beyond; kTraysUninstallAfter uninstalls those
    // beyond n only; kTraysExactly installs 1..n and uninstalls the rest.
    void SetOptionalTrayCount(int mode, int n);

    HANDLE printer;
    ModelBinding model;
    InstalledOptionEntry* entries = nullptr;  // global block, owned
    DWORD count = 0;
    DWORD changePaperTray = 1;
    DWORD changePaperTrayDefault = 1;
    DWORD changePaperTraySupported = 0;

  private:
    BOOL LoadEntries(HANDLE from);
};

// Fills entries from the model and, with a printer, its "InstallOption". A
// call without entries reports the bytes needed in *bytes. 13 for a null model
// or pointer, the model library's code when id 37 is missing, 127 without the
// query export, 122 when a block cannot be allocated, else 0.
DWORD LoadInstalledOptions(HANDLE printer, InstalledOptionEntry* entries, DWORD* bytes,
                           DWORD* count, const ModelBinding* model);
// Writes "InstallOptionSize" and "InstallOption"; the second write's result.
DWORD SaveInstalledOptions(HANDLE printer, const InstalledOptionEntry* entries, DWORD count);
// Uninstalls other memory modules, from the first, until the installed memory
// fits the model's maximum again. `added` stays installed. Always TRUE.
BOOL LimitInstalledMemory(InstalledOptionEntry* entries, DWORD count, InstalledOptionEntry* added,
                          const ModelBinding* model);

}  // namespace uispec
