/*
 * Works out which optional units a printer has. The model library lists the possible options with
 * their default state; the printer's stored value then overrides the configurable ones, or, where
 * none can be found, further model defaults apply. LoadInstalledOptions does this into a caller's
 * block, and InstalledOptionTable owns such a block and offers lookups and edits on it. Edits stay
 * in memory until SaveInstalledOptions is called with the entries.
 */
#include "uispec/src/installed_options.h"

#include <cstring>

#include "uispec/src/model_query.h"

namespace uispec {

namespace {

// The stride of the model's option records and of the stored value as well as the size of an entry
// in memory, so changing the struct changes how both are read.
constexpr DWORD kEntrySize = sizeof(InstalledOptionEntry);
// A tray unit record (id 26 selector 2) and its slots of option ids.
constexpr DWORD kTrayUnitSize = 32;
constexpr DWORD kTrayUnitIdSlots = 4;
constexpr DWORD kMemoryRecordSize = 16;

// For these types the model's flag bit decides whether the user may change the option; entries of
// other types are always configurable.
bool IsUnitFamily(SHORT type) {
    return type == kOptionDuplex || type == kOptionTrayUnit || type == kOptionFinisher ||
           type == kOptionHdd || type == kOptionMemory;
}

// The record of one memory module (id 36 selector 2, keyed by its first word),
// found within the bytes the model library gave.
bool FindMemoryRecord(const ModelBinding* model, SHORT optionId, DWORD* size, DWORD* flags) {
    ModelSpecQuery q(model, MI_MEMORY, 0, 2);
    drv::LeReader r = q.Reader();
    // A trailing partial record ends the search. When the id is not found the outputs are left
    // alone, so callers set them to 0 first.
    for (uint64_t off = 0; r.Has(off, kMemoryRecordSize); off += kMemoryRecordSize) {
        if (r.I16(off) != optionId) continue;
        if (size) *size = r.U32(off + 4);
        if (flags) *flags = r.U32(off + 8);
        return true;
    }
    return false;
}

// Copies the stored "installed" words of configurable entries; the value's
// other fields and records of options the model does not list are ignored.
void MergeStoredValues(const uint8_t* stored, DWORD bytes, InstalledOptionEntry* entries,
                       DWORD count) {
    drv::LeReader r(stored, bytes);
    for (uint64_t off = 0; r.Has(off, kEntrySize); off += kEntrySize) {
        const SHORT type = r.I16(off);
        const SHORT id = r.I16(off + 2);
        for (DWORD i = 0; i < count; ++i) {
            if (entries[i].optionType != type || entries[i].optionId != id) continue;
            // A fixed option keeps the state the model gave it, whatever was stored. Configurable
            // options without a stored record keep theirs too.
            if (entries[i].configurable) entries[i].installed = r.U32(off + 8);
            break;
        }
    }
}

// "InstallOption" of the printer: ERROR_FILE_NOT_FOUND when there is none.
DWORD ReadStoredValue(HANDLE printer, InstalledOptionEntry* entries, DWORD count) {
    WCHAR name[] = u"InstallOption";
    DWORD type = 0, needed = 0;
    DWORD rc = GetPrinterDataW(printer, name, &type, nullptr, 0, &needed);
    // Returning 0 tells the caller that a value exists, so the model defaults are not applied over
    // it.
    if (rc == 0) return 0;  // present and empty
    if (rc != ERROR_MORE_DATA) return rc;
    auto* block = static_cast<uint8_t*>(GlobalAlloc(GPTR, needed));
    if (!block) return ERROR_INSUFFICIENT_BUFFER;
    DWORD got = 0;
    rc = GetPrinterDataW(printer, name, &type, block, needed, &got);
    if (rc == 0) MergeStoredValues(block, got < needed ? got : needed, entries, count);
    GlobalFree(block);
    // A value that exists but cannot be read gets this one code, which LoadInstalledOptions treats
    // as a failure instead of falling back to defaults.
    return rc == 0 ? 0 : ERROR_INSUFFICIENT_BUFFER;
}

void ApplyModelDefaults(InstalledOptionEntry* entries, DWORD count, const ModelBinding* model) {
    for (DWORD i = 0; i < count; ++i) {
        InstalledOptionEntry& e = entries[i];
        // Tray units keep their installed-by-default bit: the unit records are
        // keyed by unit number, not by the source ids the entries carry.
        if (e.optionType == kOptionMemory) {
            DWORD flags = 0;
            if (FindMemoryRecord(model, e.optionId, nullptr, &flags) && (flags & 0x02)) {
                e.installed = 1;
                // The module just marked is passed as the one to keep, so modules marked earlier
                // give way when the total is too high.
                LimitInstalledMemory(entries, count, &e, model);
            }
        } else if (e.optionType == kOptionDeptCounter) {
            e.installed = 0;
            ModelSpecQuery q(model, MI_DEPT_CODE, 0, 1);
            drv::LeReader r = q.Reader();
            if (r.Has(0, 1) && (r.U8(0) & 0x04)) e.installed = 1;
        }
    }
}

// The unit number of each tray unit's entries. A unit record holds four id
// slots whatever its count says.
void FillTraySources(InstalledOptionEntry* entries, DWORD count, const ModelBinding* model) {
    ModelSpecQuery q(model, MI_OPTIONAL_TRAYS, 0, 2);
    drv::LeReader r = q.Reader();
    for (uint64_t off = 0; r.Has(off, kTrayUnitSize); off += kTrayUnitSize) {
        const SHORT unit = r.I16(off);
        DWORD ids = r.U16(off + 14);
        // Slots start at offset 24 and take two bytes, so the fourth ends at 32, the end of the
        // record. A claimed count of 6 is cut to 4 and does not run into the next unit.
        if (ids > kTrayUnitIdSlots) ids = kTrayUnitIdSlots;
        for (DWORD k = 0; k < ids; ++k) {
            const SHORT id = r.I16(off + 24 + 2 * k);
            for (DWORD i = 0; i < count; ++i)
                if (entries[i].optionType == kOptionTrayUnit && entries[i].optionId == id)
                    entries[i].sourceId = unit;
        }
    }
}

}  // namespace

// Meant to be called twice. Without entries it sets *bytes to the size needed and leaves *count
// alone; with entries, *bytes is the capacity of the block and *count receives the number filled
// in. Returns 0 on success, otherwise an error code.
DWORD LoadInstalledOptions(HANDLE printer, InstalledOptionEntry* entries, DWORD* bytes,
                           DWORD* count, const ModelBinding* model) {
    if (!model || !bytes || !count) return ERROR_INVALID_DATA;
    ModelInfoFunction bound{};
    BindModelInfoFunction(&bound, model);
    if (!bound.proc) return ERROR_PROC_NOT_FOUND;
    // Clears the output of the current mode so that an error further down leaves 0 there. In the
    // filling call *bytes is an input and must survive.
    if (entries)
        *count = 0;
    else
        *bytes = 0;
    ModelSpecQuery q(model, MI_INSTALLABLE_OPTIONS, 0, 2);
    drv::LeReader r = q.Reader();
    if (q.lastError()) return q.lastError();
    const DWORD available = static_cast<DWORD>(r.size() / kEntrySize);
    if (!entries) {
        *bytes = available * kEntrySize;
        return 0;
    }
    // Never more entries than the caller's block holds.
    DWORD n = *bytes / kEntrySize;
    if (n > available) n = available;
    for (DWORD i = 0; i < n; ++i) {
        const uint64_t off = uint64_t{i} * kEntrySize;
        InstalledOptionEntry& e = entries[i];
        std::memset(&e, 0, sizeof e);
        e.optionType = r.I16(off);
        e.optionId = r.I16(off + 2);
        e.modelFlags = r.I16(off + 4);
        const DWORD flags = r.U32(off + 8);
        // Bit 1 is installed by default, bit 0 is configurable. Flags of 2 on a finisher give an
        // installed unit that cannot be changed; flags of 3 give one that can.
        e.installed = (flags >> 1) & 1;
        e.configurable = IsUnitFamily(e.optionType) ? (flags & 1) : 1;
    }
    *count = n;
    // Preset so that a call without a printer takes the same path as a printer with no stored
    // value.
    DWORD stored = ERROR_FILE_NOT_FOUND;
    if (printer) stored = ReadStoredValue(printer, entries, n);
    // *count is already set here, and the entries hold the model's state with the tray sources not
    // yet filled in.
    if (stored == ERROR_INSUFFICIENT_BUFFER) return stored;
    if (stored != 0) ApplyModelDefaults(entries, n, model);
    FillTraySources(entries, n, model);
    return 0;
}

// The result is that of the second write, 0 on success; the outcome of writing the size is not
// reported.
DWORD SaveInstalledOptions(HANDLE printer, const InstalledOptionEntry* entries, DWORD count) {
    if (!entries) return ERROR_INVALID_DATA;
    WCHAR sizeName[] = u"InstallOptionSize";
    WCHAR valueName[] = u"InstallOption";
    DWORD bytes = count * kEntrySize;
    SetPrinterDataW(printer, sizeName, REG_DWORD, reinterpret_cast<LPBYTE>(&bytes), sizeof bytes);
    return SetPrinterDataW(printer, valueName, REG_BINARY,
                           reinterpret_cast<LPBYTE>(const_cast<InstalledOptionEntry*>(entries)),
                           bytes);
}

// Makes room for a module by uninstalling others in list order until the total fits. With a base
// of 64, a maximum of 256 and three installed modules of 128, the last one added, the sum is 448;
// dropping the first gives 320, dropping the second 192, and the loop stops. The added module is
// never removed, so the total can stay above the maximum if it is too large by itself.
BOOL LimitInstalledMemory(InstalledOptionEntry* entries, DWORD count, InstalledOptionEntry* added,
                          const ModelBinding* model) {
    if (!entries || !added || !model || added->optionType != kOptionMemory) return TRUE;
    ModelSpecQuery limits(model, MI_MEMORY, 0, 1);
    drv::LeReader r = limits.Reader();
    if (!r.Has(0, 16)) return TRUE;
    const uint64_t base = r.U32(4);
    const uint64_t maximum = r.U32(12);
    // A maximum of 0 is a model without a limit.
    if (maximum == 0) return TRUE;
    auto sizeOf = [&](const InstalledOptionEntry& e) {
        DWORD size = 0;
        FindMemoryRecord(model, e.optionId, &size, nullptr);
        return uint64_t{size};
    };
    // Every installed module counts, so that stopping early cannot leave the
    // total above the limit.
    uint64_t sum = base;
    // The added module is counted through its own entry, so the caller must mark it installed
    // beforehand.
    for (DWORD i = 0; i < count; ++i)
        if (entries[i].optionType == kOptionMemory && entries[i].installed)
            sum += sizeOf(entries[i]);
    for (DWORD i = 0; i < count && sum > maximum; ++i) {
        InstalledOptionEntry& e = entries[i];
        // Compares addresses: the added pointer has to point into this array, not at a copy, to be
        // spared.
        if (&e == added || e.optionType != kOptionMemory || !e.installed) continue;
        e.installed = 0;
        const uint64_t size = sizeOf(e);
        sum = size < sum ? sum - size : 0;
    }
    return TRUE;
}

InstalledOptionTable::InstalledOptionTable(HANDLE printer_, const ModelBinding* model_)
    : printer(printer_), model(model_ ? *model_ : ModelBinding{}) {
    {
        ModelSpecQuery q(&model, MI_MODEL_FLAGS, 0, 1);
        drv::LeReader r = q.Reader();
        // An answer shorter than two bytes counts as not supported.
        changePaperTraySupported = r.Has(0, 2) && (r.U16(0) & 0x20) ? 1 : 0;
    }
    LoadEntries(printer);
    if (changePaperTraySupported) {
        // Set before the printer is asked, so a missing or empty value leaves the default.
        changePaperTray = changePaperTrayDefault;
        if (printer) {
            WCHAR name[] = u"ChangePaperTray";
            BYTE value = 0;
            DWORD type = 0, needed = 0;
            if (GetPrinterDataW(printer, name, &type, &value, 1, &needed) == 0 && needed >= 1)
                changePaperTray = value;
        }
    }
}

InstalledOptionTable::~InstalledOptionTable() {
    FreeEntries();
}

void InstalledOptionTable::FreeEntries() {
    if (entries) GlobalFree(entries);
    entries = nullptr;
    count = 0;
}

// Asks for the size, allocates, then fills. If the filling call fails, the block and the count it
// reported are kept although the result is FALSE.
BOOL InstalledOptionTable::LoadEntries(HANDLE from) {
    FreeEntries();
    DWORD bytes = 0, n = 0;
    if (LoadInstalledOptions(from, nullptr, &bytes, &n, &model) != 0 || bytes == 0) return FALSE;
    entries = static_cast<InstalledOptionEntry*>(GlobalAlloc(GPTR, bytes));
    if (!entries) return FALSE;
    const DWORD rc = LoadInstalledOptions(from, entries, &bytes, &n, &model);
    count = n;
    return rc == 0;
}

// A sourceId of -1 matches any source. Entries count whether installed or not.
int InstalledOptionTable::CountEntries(SHORT optionType, SHORT sourceId) const {
    int n = 0;
    for (DWORD i = 0; i < count; ++i)
        if (entries[i].optionType == optionType &&
            (sourceId == -1 || entries[i].sourceId == sourceId))
            ++n;
    return n;
}

// Counts from 1 in list order: n of 2 drops to 1 at the first match and to 0 at the second, which
// is returned. An n of 0 finds nothing.
InstalledOptionEntry* InstalledOptionTable::GetNthEntry(SHORT optionType, int n) const {
    for (DWORD i = 0; i < count; ++i)
        if (entries[i].optionType == optionType && --n == 0) return &entries[i];
    return nullptr;
}

void InstalledOptionTable::UninstallAll(SHORT optionType) {
    for (DWORD i = 0; i < count; ++i)
        if (entries[i].optionType == optionType) entries[i].installed = 0;
}

InstalledOptionEntry* InstalledOptionTable::FindEntry(SHORT optionType, SHORT optionId) const {
    for (DWORD i = 0; i < count; ++i)
        if (entries[i].optionType == optionType && entries[i].optionId == optionId)
            return &entries[i];
    return nullptr;
}

// Steps through the entries of the type by position; the null that GetNthEntry gives past the last
// one ends the loop and becomes the result.
InstalledOptionEntry* InstalledOptionTable::LookupEntry(SHORT optionType, SHORT optionId) const {
    for (int n = 1;; ++n) {
        InstalledOptionEntry* e = GetNthEntry(optionType, n);
        if (!e || e->optionId == optionId) return e;
    }
}

// Relies on the unit numbers FillTraySources wrote; 5 is the large-capacity unit that
// SetOptionalTrayCount leaves out.
InstalledOptionEntry* InstalledOptionTable::FindTrayOptionBySource() const {
    for (DWORD i = 0; i < count; ++i)
        if (entries[i].optionType == kOptionTrayUnit && entries[i].sourceId == 5)
            return &entries[i];
    return nullptr;
}

InstalledOptionEntry* InstalledOptionTable::FindInstalledFinisher(int, WORD start) const {
    // Positions count from 1, so a start of 0 and a start of 1 both begin at the first finisher.
    for (int n = start ? start : 1;; ++n) {
        InstalledOptionEntry* e = GetNthEntry(kOptionFinisher, n);
        if (!e || e->installed) return e;
    }
}

// For three counted trays with states 1, 0, 1 and n of 2: kTraysInstallFirst gives 1, 1, 1;
// kTraysUninstallAfter gives 1, 0, 0; kTraysExactly gives 1, 1, 0.
void InstalledOptionTable::SetOptionalTrayCount(int mode, int n) {
    if (mode != kTraysInstallFirst && mode != kTraysUninstallAfter && mode != kTraysExactly) return;
    int number = 0;
    for (DWORD i = 0; i < count; ++i) {
        InstalledOptionEntry& e = entries[i];
        // The large-capacity unit is reported on its own, not in the count:
        // the count neither installs nor removes it.
        if (e.optionType != kOptionTrayUnit || e.sourceId == 5) continue;
        const bool within = ++number <= n;
        if (mode == kTraysInstallFirst) {
            // This mode leaves the trays after the first n as they are, so nothing remains to be
            // done.
            if (!within) return;
            e.installed = 1;
        } else if (mode == kTraysUninstallAfter) {
            if (!within) e.installed = 0;
        } else {
            e.installed = within ? 1 : 0;
        }
    }
}

BOOL InstalledOptionTable::ResetToModelDefaults() {
    // The null handle skips the stored value, so the model defaults apply. The table's own printer
    // handle is unchanged and nothing is written to the printer.
    const BOOL ok = LoadEntries(nullptr);
    changePaperTray = changePaperTrayDefault;
    return ok;
}

}  // namespace uispec
