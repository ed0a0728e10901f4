/*
 * Keeps a printer's tray assignments in one heap block that mirrors the stored value byte for
 * byte. Load fills the block and resets papers that no longer exist, the edit methods change it in
 * memory, and Save writes it back; until then the printer data stays as it was. Growing the table
 * replaces the block, so entry pointers obtained earlier do not survive a SetEntry that adds a
 * tray.
 */
#include "uispec/src/form_tray.h"

#include <cstring>
#include <iterator>

#include "pclscript/common/driverfiles.h"
#include "uispec/src/user_paper.h"

namespace uispec {

namespace {

constexpr DWORD kEntrySize = sizeof(FormTrayEntry);
constexpr char16_t kValueName[] = u"FormTrayEx";

}  // namespace

void FormTrayTable::FreeEntries() {
    if (entries) GlobalFree(entries);
    entries = nullptr;
    count = 0;
}

BOOL FormTrayTable::Load() {
    FreeEntries();
    if (!printer) return FALSE;
    // The printer data calls take a non-const name, hence the writable copy.
    WCHAR name[std::size(kValueName)];
    std::memcpy(name, kValueName, sizeof name);
    DWORD type = 0, needed = 0;
    // The call without a buffer asks for the size. A value that is present but empty returns 0
    // here and also counts as unreadable.
    if (GetPrinterDataW(printer, name, &type, nullptr, 0, &needed) != ERROR_MORE_DATA ||
        needed < kEntrySize)
        return FALSE;
    auto* block = static_cast<FormTrayEntry*>(GlobalAlloc(GPTR, needed));
    if (!block) return FALSE;
    DWORD got = 0;
    if (GetPrinterDataW(printer, name, &type, reinterpret_cast<LPBYTE>(block), needed, &got) != 0 ||
        got < kEntrySize) {
        GlobalFree(block);
        return FALSE;
    }
    entries = block;
    // Bytes after the last whole entry are ignored.
    count = (got < needed ? got : needed) / kEntrySize;
    ClearMissingCustomPapers();
    return TRUE;
}

BOOL FormTrayTable::Save() {
    if (!entries || count == 0 || !printer) return FALSE;
    WCHAR name[std::size(kValueName)];
    std::memcpy(name, kValueName, sizeof name);
    return SetPrinterDataW(printer, name, REG_BINARY, reinterpret_cast<LPBYTE>(entries),
                           count * kEntrySize) == 0;
}

BOOL FormTrayTable::ClearMissingCustomPapers() {
    if (!entries || count == 0 || !printer) return FALSE;
    bool anyUserPaper = false;
    for (DWORD i = 0; i < count; ++i) anyUserPaper |= entries[i].paperId >= kFirstUserPaperId;
    // Avoids loading the driver module when no entry needs the check.
    if (!anyUserPaper) return FALSE;
    ModelBinding model{};
    model.image = pclscript::ReadDriverDataFile(printer);
    if (model.image) model.library = pclscript::LoadDriverModule(printer, model.image, 0);
    BOOL changed = FALSE;
    // Without the library the user papers cannot be looked up, so the ids stay untouched rather
    // than being cleared.
    if (model.library) {
        CUserPaper papers;
        papers.SetFolderFromModel(&model);
        papers.Load();
        for (DWORD i = 0; i < count; ++i) {
            if (entries[i].paperId >= kFirstUserPaperId && !papers.FindById(entries[i].paperId)) {
                entries[i].paperId = 0;
                changed = TRUE;
            }
        }
    }
    // The paper list has gone out of scope by now, before the library it was set up from is
    // unloaded.
    if (model.library) FreeLibrary(model.library);
    if (model.image) GlobalFree(model.image);
    return changed;
}

BOOL FormTrayTable::SetEntry(const FormTrayEntry* entry) {
    if (!entry) return FALSE;
    FormTrayEntry* target = FindEntry(entry->trayId);
    if (!target) {
        auto* grown =
            static_cast<FormTrayEntry*>(GlobalAlloc(GPTR, (size_t{count} + 1) * kEntrySize));
        // The old block is still in place here, so a failed allocation loses nothing.
        if (!grown) return FALSE;
        if (count) std::memcpy(grown, entries, size_t{count} * kEntrySize);
        if (entries) GlobalFree(entries);
        entries = grown;
        target = &entries[count++];
    }
    *target = *entry;
    target->flags = kFormTrayEntryFlags;
    return TRUE;
}

FormTrayEntry* FormTrayTable::FindEntry(SHORT trayId) const {
    for (DWORD i = 0; i < count; ++i)
        if (entries[i].trayId == trayId) return &entries[i];
    return nullptr;
}

BOOL FormTrayTable::RemoveUninstalledTrays(const InstalledOptionTable* options) {
    if (!options) return FALSE;
    // Runs backwards so that closing a gap moves entries already examined. With four entries and i
    // at 1, the two behind it move down and the loop goes on at 0.
    for (DWORD i = count; i-- > 0;) {
        const InstalledOptionEntry* tray = options->FindEntry(kOptionTrayUnit, entries[i].trayId);
        // A tray the option table does not list is not optional, so its entry stays.
        if (!tray || tray->installed) continue;
        std::memmove(&entries[i], &entries[i + 1], (count - i - 1) * kEntrySize);
        --count;
    }
    return TRUE;
}

}  // namespace uispec
