// The driver folder, the model's outside module names, and the automatic
// configuration of the installed options from the device and the installer.
#include "uispec/src/device_config.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/outside/status/status_protocol.h"
#include "uispec/src/capabilities.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/paper_queries.h"
#include "uispec/src/printer_access.h"

namespace uispec {

// `out` must hold MAX_PATH characters. It is emptied first, so a failure leaves an empty string.
// The result ends in a backslash, ready for a file name: C:\drv\a.dll gives C:\drv\.
int ModelBinding::GetLibraryFolder(WCHAR* out) const {
    if (!out) return 0;
    out[0] = 0;
    if (!library) return 0;
    WCHAR path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(library, path, MAX_PATH);
    // A name that filled the buffer may have been cut: not a folder to trust.
    if (length == 0 || length >= MAX_PATH) return 0;
    std::u16string folder(path, length);
    const size_t cut = folder.find_last_of(u"\\/");
    if (cut == std::u16string::npos) return 0;
    folder.resize(cut);
    folder += u'\\';
    if (folder.size() >= MAX_PATH) return 0;
    folder.copy(out, folder.size());
    out[folder.size()] = 0;
    return 1;
}

// Returns the first listed name that can be formatted, is not empty and fits MAX_PATH with its
// terminator; records that fail this are passed over. `out` is an empty string on failure.
int GetModelModuleName(WCHAR* out, const ModelBinding* model, WORD index) {
    if (!out) return 0;
    out[0] = 0;
    if (!model || index == 0) return 0;
    ModelSpecQuery q(model, MI_MODULE_LIST, index, 1);
    drv::LeReader r = q.Reader();
    for (uint64_t off = 0; r.Has(off, sizeof(ModuleListRecord)); off += sizeof(ModuleListRecord)) {
        ModuleListRecord record;
        // Copied out rather than cast, since the answer's bytes need not be aligned for the
        // record.
        std::memcpy(&record, r.Span(off, sizeof record).data(), sizeof record);
        std::u16string name;
        if (!FormatSpecModuleName(&name, &record) || name.empty() || name.size() >= MAX_PATH)
            continue;
        name.copy(out, name.size());
        out[name.size()] = 0;
        return 1;
    }
    return 0;
}

namespace {

using outside::DeviceTrayInfo;

constexpr size_t kFinisherRecordSize = 88;
constexpr size_t kOutputTrayRecordSize = 40;
constexpr size_t kMemoryRecordSize = 16;
// The tray unit with this source id is detected by its name, so the steps that work from a tray
// count leave it alone.
constexpr WORD kTrayUnitByName = 5;
constexpr DWORD kHddBySpoolerType = 0x200;

// A name of a fixed-size field: up to its NUL or the field's end.
std::string FieldText(const char* p, size_t size) {
    return std::string(p, strnlen(p, size));
}

std::string AnswerText(ModelAnswer& a, uint64_t off, uint64_t size) {
    std::string s;
    for (uint64_t i = 0; i < size && a.Has(off + i, 1) && a.U8(off + i); ++i)
        s += static_cast<char>(a.U8(off + i));
    return s;
}

// Gives null when the library lacks the function. Callers test for that and leave the setting
// concerned as it was.
template <typename Fn>
Fn Bind(HMODULE library, const char* name) {
    return reinterpret_cast<Fn>(GetProcAddress(library, name));
}

// A tray list of the device: at most the records that fit both the buffer and
// the bytes the library said it returned; names end at their field.
bool ReadTrayNames(void* port, WORD count, outside::PFN_MPGetTrayInfo get,
                   std::vector<std::string>* names) {
    names->clear();
    if (!get || count == 0) return false;
    const size_t bytes = static_cast<size_t>(count) * sizeof(DeviceTrayInfo);
    if (bytes > 0xFFFF) return false;  // the size travels in 16 bits
    std::vector<DeviceTrayInfo> trays(count);
    std::memset(trays.data(), 0, bytes);
    WORD returned = 0;
    if (!get(port, static_cast<WORD>(bytes), trays.data(), &returned)) return false;
    // The reported size is limited to the buffer, and the division drops a partial last record.
    const size_t n = std::min<size_t>(returned, bytes) / sizeof(DeviceTrayInfo);
    for (size_t i = 0; i < n; ++i) names->push_back(FieldText(trays[i].name, sizeof trays[i].name));
    return true;
}

// Ignores case, unlike the finisher names, which MatchFinisherByName compares exactly.
bool ContainsName(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (strcasecmp(n.c_str(), name.c_str()) == 0) return true;
    return false;
}

// A text answer of the device: the length first, then the text into length
// + extra bytes. Empty on failure.
bool ReadDeviceText(void* port, outside::PFN_MPGetText get, WORD extra, std::string* text) {
    text->clear();
    if (!get) return false;
    // The first call passes no buffer and only fetches the length. Its return value is not looked
    // at, because a length of 0 already means failure.
    WORD length = 0;
    get(port, 0, nullptr, &length);
    // 0xFFFF is refused so that length plus an `extra` of 1 still fits the 16-bit size argument.
    if (length == 0 || length > 0xFFFF - 1) return false;
    // Zero-filled with one byte more than the length, so the text ends inside the buffer even when
    // the library writes no NUL.
    std::vector<char> buffer(static_cast<size_t>(length) + 1, 0);
    WORD ignored = 0;
    if (!get(port, static_cast<WORD>(length + extra), buffer.data(), &ignored)) return false;
    *text = FieldText(buffer.data(), buffer.size());
    return true;
}

// Entries are counted from 1. Without an entry of this type nothing is written.
bool FirstEntrySet(InstalledOptionTable* table, SHORT type, DWORD installed) {
    InstalledOptionEntry* e = table->GetNthEntry(type, 1);
    if (!e) return false;
    e->installed = installed;
    return true;
}

// Marks the optional tray entries present, the large-capacity unit keeping
// its place in the count but not its state.
void InstallFirstTrays(InstalledOptionTable* table, int optional, int present) {
    for (int j = 1; j <= optional; ++j) {
        InstalledOptionEntry* e = table->GetNthEntry(kOptionTrayUnit, j);
        if (!e) break;
        // The skipped unit still uses up its number. With 3 optional entries, 2 present and this
        // unit as entry 2, only entry 1 is installed and entry 3 is cleared.
        if (e->sourceId == kTrayUnitByName) continue;
        e->installed = j <= present ? 1 : 0;
    }
}

}  // namespace

// Picks the modules that explain a memory size: the base memory and built-in modules first, then
// up to two optional ones, largest fitting first. With a base of 64, options of 32, 64 and 128 and
// a total of 256, 192 remain and the 128 and 64 modules fill them. Returns 1 when nothing remains,
// else 0. A null argument or a total of 0 returns before the table is touched.
int SelectMemoryModulesForSize(const ModelBinding* model, InstalledOptionTable* table,
                               DWORD totalMb) {
    if (!model || !table || totalMb == 0) return 0;
    table->UninstallAll(kOptionMemory);
    ModelAnswer baseAnswer(model, MI_MEMORY, 0, 1);
    uint64_t base = baseAnswer.U32(0);
    ModelAnswer records(model, MI_MEMORY, 0, 2);
    struct Module {
        WORD id;
        DWORD size;
        DWORD flags;
    };
    std::vector<Module> modules;
    for (uint64_t off = 0; records.Has(off, kMemoryRecordSize); off += kMemoryRecordSize)
        modules.push_back({records.U16(off), records.U32(off + 4), records.U32(off + 8)});
    bool reduced = false;
    for (const Module& m : modules) {
        // Built-in modules only: their size joins the base and their entry is marked, so the
        // rounds below skip them.
        if ((m.flags & 3) != 2) continue;
        base += m.size;
        reduced = true;
        if (InstalledOptionEntry* e = table->FindEntry(kOptionMemory, static_cast<SHORT>(m.id)))
            e->installed = 1;
    }
    if (base > 0) reduced = true;
    // The comparison keeps the unsigned subtraction from wrapping. A total of 64 against a base of
    // 128 leaves 0, which counts as a full match.
    uint64_t remaining = totalMb > base ? totalMb - base : 0;
    auto moduleOf = [&](const InstalledOptionEntry* e) -> const Module* {
        for (const Module& m : modules)
            if (static_cast<SHORT>(m.id) == e->optionId) return &m;
        return nullptr;
    };
    for (int round = 0; round < 2 && remaining > 0; ++round) {
        InstalledOptionEntry* best = nullptr;
        DWORD bestSize = 0;
        for (int n = 1; InstalledOptionEntry* e = table->GetNthEntry(kOptionMemory, n); ++n) {
            if (e->installed) continue;
            const Module* m = moduleOf(e);
            // An entry is passed over when the model has no record for it, when it is not
            // optional, or when it is larger than what is left.
            if (!m || !(m->flags & 1) || m->size > remaining) continue;
            if (!best || m->size > bestSize) best = e, bestSize = m->size;
        }
        if (!best) break;
        best->installed = 1;
        remaining -= bestSize;
        reduced = true;
    }
    if (reduced) return remaining == 0 ? 1 : 0;
    // Nothing accounts for any of the memory: the smallest module stands in.
    InstalledOptionEntry* smallest = nullptr;
    InstalledOptionEntry* last = nullptr;
    DWORD smallestSize = 0;
    for (int n = 1; InstalledOptionEntry* e = table->GetNthEntry(kOptionMemory, n); ++n) {
        if (e->installed) continue;
        last = e;
        const Module* m = moduleOf(e);
        if (!m || m->size == 0) continue;
        if (!smallest || m->size < smallestSize) smallest = e, smallestSize = m->size;
    }
    // With options of 32 and 64 and a total of 16, the 32 module is installed. When no entry has a
    // known size, the last uninstalled one is taken. The result is 0 because the size was not
    // matched.
    if (!smallest) smallest = last;
    if (smallest) smallest->installed = 1;
    return 0;
}

// Takes down the first installed finisher other than the "none" entry, with its punch and staple
// bits. It must run before UninstallAll clears them. A null table gives the default state.
FinisherBefore InstalledFinisherBefore(const InstalledOptionTable* table, bool punchAnswered) {
    FinisherBefore before;
    before.punchAnswered = punchAnswered;
    for (int n = 1; table; ++n) {
        const InstalledOptionEntry* e = table->GetNthEntry(kOptionFinisher, n);
        if (!e) break;
        if (!e->installed || e->optionId == kNoFinisherId) continue;
        before.id = e->optionId;
        before.installed = e->installed;
        break;
    }
    return before;
}

// Clears the finishers, then installs each table entry whose model record carries exactly this
// name, so records sharing a name are all installed. Without a match the "none" entry is
// installed, if there is one, and 0 is returned. An empty or null name returns before anything is
// cleared.
int MatchFinisherByName(const ModelBinding* model, InstalledOptionTable* table, const char* name,
                        BOOL punch, const FinisherBefore* before) {
    if (!model || !table || !name || !name[0]) return 0;
    table->UninstallAll(kOptionFinisher);
    ModelAnswer a(model, MI_FINISHERS, 0, 3);
    bool matched = false;
    for (uint64_t off = 0; a.Has(off, kFinisherRecordSize); off += kFinisherRecordSize) {
        if (AnswerText(a, off + 8, 32) != name) continue;
        InstalledOptionEntry* e = table->FindEntry(kOptionFinisher, a.I16(off));
        if (!e) continue;
        const SHORT punchRule = a.I16(off + 48);
        const SHORT stapleRule = a.I16(off + 50);
        // A unit left to the device that this source cannot answer for (the
        // stapler always; the punch when the source has no punch question):
        // the same finisher keeps what the table said, as another source or
        // the administrator set it; another finisher starts without it.
        const bool same = before && before->id == e->optionId;
        // A rule of 1 or more means always present, a negative one never, and 0 leaves the unit to
        // the cases below.
        bool punchPresent = punchRule >= 1, staplePresent = stapleRule >= 1;
        // Suppose finisher 7 had a punch and the source cannot answer for it: 7 matched again
        // keeps the punch, while 8 starts without one. When the source can answer, or there is no
        // earlier state, `punch` decides.
        if (punchRule == 0)
            punchPresent = before && !before->punchAnswered
                               ? same && (before->installed & kFinisherPunch)
                               : punch != 0;
        if (stapleRule == 0) staplePresent = same && (before->installed & kFinisherStaple);
        e->installed = 1;
        if (punchPresent) e->installed |= kFinisherPunch;
        if (staplePresent) e->installed |= kFinisherStaple;
        matched = true;
    }
    if (matched) return 1;
    if (table->FindEntry(kOptionFinisher, kNoFinisherId)) {
        CapabilityChecker checker(model, table);
        checker.InstallFinisher(kNoFinisherId, punch, FALSE);
    }
    return 0;
}

// Asks the device through the model's port library and writes the replies to the table. The port
// kind must be supported and the device's description must name this model before any entry
// changes. Each reply is optional: a missing function or an unusable answer leaves its entries as
// they were, except that finishers fall back to "none". The department counter has its own
// library, and if that cannot be loaded the result is kDeviceConfigNoLibrary although the other
// entries are already updated.
int QueryDeviceConfiguration(const ModelBinding* model, InstalledOptionTable* table,
                             const WCHAR* portName) {
    if (!model || !table || !portName) return kDeviceConfigBadArgument;
    WCHAR libraryName[MAX_PATH];
    if (!GetModelModuleName(libraryName, model, MODULE_PORT_INFO_LIBRARY))
        return kDeviceConfigNoLibrary;
    // From here on each way out goes through ClearPortInfo.
    PortInfo port{};
    GetPortInfo(model, portName, &port);
    {
        ModelAnswer kinds(model, MI_DEVICE_QUERY, 0, 1);
        DWORD word = kinds.U32(0);
        if (kinds.Has(0, 4)) ApplyDefaultPortKinds(model, &word);
        if (!kinds.Has(0, 4) || !IsPortKindSupported(&port, word)) {
            ClearPortInfo(&port);
            return kDeviceConfigPortNotAsked;
        }
    }
    HMODULE library = LoadLibraryBesideModule(model->library, libraryName);
    if (!library) {
        ClearPortInfo(&port);
        return kDeviceConfigNoLibrary;
    }
    // The library calls, including the one to the department library, work on this block, so the
    // port may be cleared only after the last of them.
    void* block = port.block;
    CapabilityChecker checker(model, table);
    int result = kDeviceConfigDone;
    std::string description;
    if (!ReadDeviceText(block, Bind<outside::PFN_MPGetText>(library, "MPGetSysDescr"), 0,
                        &description)) {
        result = kDeviceConfigNoDescription;
    } else {
        std::u16string wide;
        // Through unsigned char, so that a byte such as 0xE9 becomes 0x00E9 and is not
        // sign-extended to 0xFFE9.
        for (char c : description) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
        if (!IsModelDeviceName(model, wide.c_str())) result = kDeviceConfigOtherModel;
    }
    if (result == kDeviceConfigDone) {
        auto maxTray = Bind<outside::PFN_MPGetCount>(library, "MPGetMaxTray");
        auto trayInfo = Bind<outside::PFN_MPGetTrayInfo>(library, "MPGetTrayInfo");
        InstalledOptionEntry* byName = table->FindTrayOptionBySource();
        bool byNameFound = false;
        if (byName && maxTray) {
            std::vector<std::string> names;
            ModelAnswer unit(model, MI_OPTIONAL_TRAYS, kTrayUnitByName, 9);
            // The name runs from offset 8 to the end of the answer; the size test keeps the
            // subtraction from wrapping on a shorter one.
            const std::string unitName = AnswerText(unit, 8, unit.size() > 8 ? unit.size() - 8 : 0);
            // If the list cannot be read or the model gives no name, the unit keeps its state and
            // is not taken off the count below.
            if (ReadTrayNames(block, maxTray(block), trayInfo, &names) && !unitName.empty()) {
                byNameFound = ContainsName(names, unitName);
                byName->installed = byNameFound ? 1 : 0;
            }
        }
        if (checker.IsOptionTypeInstallable(kOptionTrayUnit) && maxTray) {
            // Turns the device's tray total into a number of optional trays. With a total of 5, a
            // manual feed source and the named unit found, 3 remain; with 2 standard and 3
            // optional trays, one optional entry is installed and the rest are cleared.
            int n = maxTray(block);
            if (n > 0) {
                if (checker.HasManualFeedSource()) --n;
                if (byName && byNameFound) --n;
                if (n < 0) n = 0;
                const int standard = CountStandardTrays(model);
                const int optional = CountOptionalTrays(model);
                // At least the standard trays and at most all the model can have, so the
                // difference passed on is never negative.
                const int m = std::min(std::max(n, standard), standard + optional);
                InstallFirstTrays(table, optional, m - standard);
            }
        }
        if (checker.IsOptionTypeInstallable(kOptionHdd)) {
            // A model flag selects which function answers for the hard disk; either way only zero
            // or nonzero matters.
            ModelAnswer flags(model, MI_MODEL_FLAGS, 0, 1);
            const char* name =
                (flags.U32(0) & kHddBySpoolerType) ? "MPGetSpoolerType" : "MPGetHddUnit";
            if (auto get = Bind<outside::PFN_MPGetFlag>(library, name))
                FirstEntrySet(table, kOptionHdd, get(block) ? 1 : 0);
        }
        if (checker.IsOptionTypeInstallable(kOptionDuplex)) {
            if (auto get = Bind<outside::PFN_MPGetFlag>(library, "MPGetDupUnit"))
                FirstEntrySet(table, kOptionDuplex, get(block) ? 1 : 0);
        }
        if (checker.IsOptionTypeInstallable(kOptionMemory)) {
            if (auto get = Bind<outside::PFN_MPGetMemSize>(library, "MPGetMemSize")) {
                // Brings the reply to the megabytes the selection expects: 131072 becomes 128. A
                // reply below 1024 becomes 0 and leaves the memory entries alone.
                const DWORD mb = get(block) / 1024;
                if (mb > 0) SelectMemoryModulesForSize(model, table, mb);
            }
        }
        auto maxOut = Bind<outside::PFN_MPGetCount>(library, "MPGetMaxOutputTray");
        auto outInfo = Bind<outside::PFN_MPGetTrayInfo>(library, "MPGetOutputTrayInfo");
        if (table->CountEntries(kOptionOutputTray, -1) > 0 && maxOut && outInfo) {
            std::vector<std::string> names;
            const WORD n = maxOut(block);
            if (n > 0 && ReadTrayNames(block, n, outInfo, &names)) {
                ModelAnswer records(model, MI_OUTPUT_TRAYS, 0, 8);
                for (uint64_t off = 0; records.Has(off, kOutputTrayRecordSize);
                     off += kOutputTrayRecordSize) {
                    InstalledOptionEntry* e = table->FindEntry(kOptionOutputTray, records.I16(off));
                    // Once the list was read, a tray missing from it is cleared, not just left as
                    // it was.
                    if (e) e->installed = ContainsName(names, AnswerText(records, off + 8, 32));
                }
            }
        }
        if (checker.IsOptionTypeInstallable(kOptionFinisher)) {
            auto punchCap = Bind<outside::PFN_MPGetPunchCap>(library, "MPGetPunchCap");
            DWORD cap = punchCap ? punchCap(block) : 0;
            // Both 0 and 2 mean no punch. A missing function gives FALSE too, but then the state
            // taken below records that the punch was not answered, and the same finisher keeps its
            // own.
            const BOOL punch = punchCap && cap != 0 && cap != 2;
            if (auto unit = Bind<outside::PFN_MPGetText>(library, "MPGetFinisherUnit")) {
                // This library has no question for the stapler, and for the
                // punch only with MPGetPunchCap.
                const FinisherBefore before = InstalledFinisherBefore(table, punchCap != nullptr);
                // "None" goes in first and stays if the device returns no finisher name. A name
                // that is read makes MatchFinisherByName clear the list again and decide anew.
                table->UninstallAll(kOptionFinisher);
                if (table->FindEntry(kOptionFinisher, kNoFinisherId))
                    checker.InstallFinisher(kNoFinisherId, punch, FALSE);
                std::string name;
                if (ReadDeviceText(block, unit, 1, &name))
                    MatchFinisherByName(model, table, name.c_str(), punch, &before);
            }
        }
    }
    FreeLibrary(library);
    if (result == kDeviceConfigDone && table->CountEntries(kOptionDeptCounter, -1) > 0) {
        WCHAR deptName[MAX_PATH];
        if (GetModelModuleName(deptName, model, MODULE_DEPT_CODE_LIBRARY)) {
            HMODULE dept = LoadLibraryBesideModule(model->library, deptName);
            if (!dept) {
                result = kDeviceConfigNoLibrary;
            } else {
                if (auto ask = Bind<outside::PFN_MPDeptcode>(dept, "MPDeptcode")) {
                    outside::DeptCheckRequest area{};
                    WORD counts = 0;
                    // Here 0 means success, the reverse of the text and tray calls above.
                    if (ask(block, &area, &counts) == 0)
                        FirstEntrySet(table, kOptionDeptCounter, counts ? 1 : 0);
                }
                FreeLibrary(dept);
            }
        }
    }
    ClearPortInfo(&port);
    return result;
}

// Builds SOFTWARE\maker\family from the model's own texts, with Wow6432Node after SOFTWARE for
// every target but kX86. Fails when either text is empty, so a shortened path is never used.
BOOL GetInstallerKeyName(const ModelBinding* model, std::u16string* key, drv::Target target) {
    ModelAnswer maker(model, MI_MAKER_NAME, 0, 1);
    ModelAnswer family(model, MI_FAMILY_NAME, 0, 1);
    const std::string m = maker.Text(), f = family.Text();
    if (m.empty() || f.empty() || !key) return FALSE;
    const std::string root = target == drv::Target::kX86 ? "SOFTWARE\\" : "SOFTWARE\\Wow6432Node\\";
    std::string k = root + m + "\\" + f;
    std::vector<WCHAR> wide(k.size() + 1);
    MultiByteToWideChar(CP_ACP, 0, k.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    *key = wide.data();
    return TRUE;
}

namespace {

// Success needs exactly four bytes: a longer value fails in the call itself and a shorter one
// fails the size test.
bool ReadDword(HKEY key, const char16_t* name, DWORD* value) {
    DWORD type = 0, size = 4;
    *value = 0;
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
               ERROR_SUCCESS &&
           size == 4;
}

// "Finisher Option" longer than this is no finisher name of the model.
constexpr DWORD kMaxFinisherOptionChars = 260;

bool ReadFinisherOption(HKEY key, std::string* name) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, u"Finisher Option", nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    if (size > (kMaxFinisherOptionChars + 1) * sizeof(WCHAR)) return false;
    // The two extra characters cover an odd byte count and a terminator, since a registry string
    // may be stored without one.
    std::vector<WCHAR> text(size / sizeof(WCHAR) + 2, 0);
    // The size from the first call limits the second, so a value that grew in between fails
    // instead of running past the buffer.
    DWORD got = size;
    if (RegQueryValueExW(key, u"Finisher Option", nullptr, &type,
                         reinterpret_cast<BYTE*>(text.data()), &got) != ERROR_SUCCESS)
        return false;
    text.back() = 0;
    // Two bytes for each character leave room for double-byte code pages, and the byte held back
    // from the conversion keeps the text terminated.
    std::vector<char> narrow(text.size() * 2 + 1, 0);
    WideCharToMultiByte(CP_ACP, 0, text.data(), -1, narrow.data(),
                        static_cast<int>(narrow.size()) - 1, nullptr, nullptr);
    *name = narrow.data();
    return true;
}

}  // namespace

// Applies the values the installer left in the registry; a missing value leaves its options alone.
// "Installed Option" holds bit 0 duplex, bit 1 hard disk, bit 2 punch, bit 3 the tray unit found
// by source and bit 4 the output trays, so 0x0B turns on duplex, hard disk and that tray unit and
// turns the output trays off. The codes 87, 6 and 7 are returned before the table changes.
DWORD ReadInstallerValues(const ModelBinding* model, InstalledOptionTable* table) {
    if (!table) return 87;
    std::u16string keyName;
    if (!GetInstallerKeyName(model, &keyName)) return 6;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 7;
    CapabilityChecker checker(model, table);
    DWORD options = 0, value = 0;
    const bool haveOptions = ReadDword(key, u"Installed Option", &options);
    if (haveOptions) {
        if (checker.IsOptionTypeInstallable(kOptionDuplex))
            FirstEntrySet(table, kOptionDuplex, options & 1);
        if (checker.IsOptionTypeInstallable(kOptionHdd))
            FirstEntrySet(table, kOptionHdd, (options >> 1) & 1);
    }
    const BOOL punch = haveOptions && (options & 4);
    if (checker.IsOptionTypeInstallable(kOptionTrayUnit) &&
        ReadDword(key, u"Number of Tray", &value)) {
        // This clears the tray unit found by source as well, so its bit has to be applied after
        // this step, as is done further down.
        table->UninstallAll(kOptionTrayUnit);
        const int standard = CountStandardTrays(model);
        // The limit keeps the conversion to int positive. A value of 4 with 2 standard trays
        // installs the first two entries; a value below the standard count installs none.
        const int count = static_cast<int>(std::min<DWORD>(value, 0x7FFF)) - standard;
        for (int j = 1; j <= count; ++j) {
            InstalledOptionEntry* e = table->GetNthEntry(kOptionTrayUnit, j);
            if (!e) break;
            if (e->sourceId != kTrayUnitByName) e->installed = 1;
        }
    }
    if (checker.IsOptionTypeInstallable(kOptionMemory) && ReadDword(key, u"Installed RAM", &value))
        SelectMemoryModulesForSize(model, table, value / 1024);
    if (haveOptions) {
        if (InstalledOptionEntry* e = table->FindTrayOptionBySource())
            e->installed = (options >> 3) & 1;
        // One bit speaks for all output trays, so they are switched together.
        for (int n = 1; InstalledOptionEntry* e = table->GetNthEntry(kOptionOutputTray, n); ++n)
            e->installed = (options >> 4) & 1;
    }
    std::string finisher;
    if (checker.IsOptionTypeInstallable(kOptionFinisher) && ReadFinisherOption(key, &finisher)) {
        // The values name no stapler, and a punch only with "Installed Option".
        const FinisherBefore before = InstalledFinisherBefore(table, haveOptions);
        // Needed although MatchFinisherByName clears too: that function returns early on an empty
        // name, and an empty value is to leave no finisher installed.
        table->UninstallAll(kOptionFinisher);
        MatchFinisherByName(model, table, finisher.c_str(), punch, &before);
    }
    if (table->CountEntries(kOptionDeptCounter, -1) > 0 && ReadDword(key, u"Capabilities", &value))
        FirstEntrySet(table, kOptionDeptCounter, value & 1);
    RegCloseKey(key);
    return 0;
}

// Removes the values ReadInstallerValues uses but keeps the key. A value that is not there is no
// error, as the delete results are not checked. A key that cannot be opened returns the registry's
// own error code, where reading returns 7.
DWORD DeleteInstallerValues(const ModelBinding* model) {
    std::u16string keyName;
    if (!GetInstallerKeyName(model, &keyName)) return 6;
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (opened != ERROR_SUCCESS) return static_cast<DWORD>(opened);
    for (const char16_t* name : {u"Installed Option", u"Number of Tray", u"Finisher Option",
                                 u"Installed RAM", u"Capabilities"})
        RegDeleteValueW(key, name);
    RegCloseKey(key);
    return 0;
}

}  // namespace uispec
