// Which paper and media are loaded in each tray: the printer data "FormTrayEx".
#pragma once

#include <cstddef>

#include "uispec/src/installed_options.h"
#include "winplat/windows.h"

namespace uispec {

// The in-memory record and, unchanged, the record of "FormTrayEx".
struct FormTrayEntry {
    DWORD flags;      // 7 for every entry written
    SHORT trayId;     // paper source id
    SHORT paperId;    // 0 any paper; above 455 a user paper
    SHORT mediaType;  // 0 any media
    BYTE reserved[6];
};
static_assert(sizeof(FormTrayEntry) == 16);
static_assert(offsetof(FormTrayEntry, mediaType) == 8);

inline constexpr DWORD kFormTrayEntryFlags = 7;

class FormTrayTable {
  public:
    explicit FormTrayTable(HANDLE printer_ = nullptr) : printer(printer_) {}
    ~FormTrayTable() { FreeEntries(); }
    FormTrayTable(const FormTrayTable&) = delete;
    FormTrayTable& operator=(const FormTrayTable&) = delete;

    // An unreadable or missing value is an empty table (FALSE).
    BOOL Load();
    // An empty table is not written, so that a failed load never wipes the
    // stored table (FALSE).
    BOOL Save();
    // Entries of user papers that no longer exist get paper 0; TRUE when one
    // changed.
    BOOL ClearMissingCustomPapers();
    BOOL SetEntry(const FormTrayEntry* entry);
    FormTrayEntry* FindEntry(SHORT trayId) const;
    // Drops the entries of optional trays that are not installed; FALSE only
    // without a table.
    BOOL RemoveUninstalledTrays(const InstalledOptionTable* options);
    void FreeEntries();

    HANDLE printer;
    FormTrayEntry* entries = nullptr;  // global block, owned
    DWORD count = 0;
};

}  // namespace uispec
