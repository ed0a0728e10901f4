// The device-option library answers one item at a time: a type, a value, a
// number and, for names, a list of 64-character strings. The library is
// outside this system: every number it gives is checked before it sizes a
// buffer, and its strings are read within the buffer they were given.
#include "uispec/src/bidi_config.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/outside/status/status_protocol.h"
#include "uispec/src/capabilities.h"
#include "uispec/src/device_config.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/paper_queries.h"

namespace uispec {
namespace {

// The four items asked for by a fixed path. The device name gates all changes to the table, and
// the other three complete a finisher change, where one notification doesn't carry everything the
// finisher entry needs.
constexpr char16_t kDeviceNamePath[] = u"\\Printer.WXTDeviceOptions.General.DeviceName001:Name";
constexpr char16_t kFinisherNamePath[] = u"\\Printer.WXTDeviceOptions.OutputBin.Finisher001:Name";
constexpr char16_t kPunchPath[] = u"\\Printer.WXTDeviceOptions.OutputBin.Punch:Installed";
constexpr char16_t kStaplePath[] = u"\\Printer.WXTDeviceOptions.OutputBin.Staple:Installed";

// Answer types of the library.
constexpr DWORD kTypeStrings = 255;
// The types from here on say which option an answer is about. Presence types are read from the
// answer's value, while memory, disk size, tray count and finisher names are read from its number.
constexpr DWORD kTypeMemory = 1;
constexpr DWORD kTypeDuplex = 2;
constexpr DWORD kTypeHdd = 3;
constexpr DWORD kTypeStaple = 4;
constexpr DWORD kTypePunch = 5;
constexpr DWORD kTypeInnerTray = 6;
constexpr DWORD kTypeFinisherNames = 7;
constexpr DWORD kTypeTrayCount = 8;
constexpr DWORD kTypeMemoryToo = 9;
constexpr DWORD kTypeHddToo = 10;
constexpr DWORD kTypeSimpleFinisher = 11;
constexpr DWORD kTypeMemoryAbove = 12;
constexpr DWORD kTypeHddSize = 13;
constexpr DWORD kTypeHddSizeToo = 14;
constexpr DWORD kTypeLargeCapacity = 21;
constexpr DWORD kTypeTray2 = 22;
constexpr DWORD kTypeTray5 = 25;
constexpr DWORD kTypeFinisher1 = 41;
constexpr DWORD kTypeFinisher4 = 44;

// Each string of a list answer: 64 wide characters (128 bytes).
constexpr size_t kStringChars = 64;
// A list longer than this is no answer about one printer's options.
constexpr DWORD kMaxStrings = 1024;
// Section names of a schema file: read in steps of this many characters,
// the whole list at most this many steps.
constexpr DWORD kSectionStep = 65536;
// Sixteen steps of 65,536 characters cap the section list at 1,048,576 characters.
constexpr int kMaxSectionSteps = 16;

// One finisher record of the model's answer. The code below reads the id at offset 0, the name at
// 8, a flag byte at 40, the punch rule at 48 and the staple rule at 50.
constexpr size_t kFinisherRecordSize = 88;
constexpr size_t kFinisherNameChars = 32;
constexpr DWORD kAnsiNameBytes = 255;

// One answer of the library. For list types, number is the count of strings, and the strings are
// fetched by a second call.
struct SchemaOptionValue {
    DWORD type = 0;
    std::vector<std::u16string> strings;  // names; empty for other types
    DWORD value = 0;
    DWORD number = 0;
};

bool IsTrayLevel(DWORD type) {
    return type >= kTypeTray2 && type <= kTypeTray5;
}

// Maps an answer type to the option type of the installed-option table. 0 means the type sets no
// option; the string type 255 ends there too, so a device name met among the sections is dropped.
SHORT SchemaTypeToOptionType(DWORD type) {
    switch (type) {
        case kTypeMemory:
        case kTypeMemoryToo:
        case kTypeMemoryAbove:
            return kOptionMemory;
        case kTypeDuplex:
            return kOptionDuplex;
        case kTypeHdd:
        case kTypeHddToo:
        case kTypeHddSize:
        case kTypeHddSizeToo:
            return kOptionHdd;
        case kTypeInnerTray:
            return kOptionOutputTray;
        case kTypeTrayCount:
        case kTypeLargeCapacity:
            return kOptionTrayUnit;
        case kTypeStaple:
        case kTypePunch:
        case kTypeFinisherNames:
        case kTypeSimpleFinisher:
            return kOptionFinisher;
        default:
            if (IsTrayLevel(type)) return kOptionTrayUnit;
            if (type >= kTypeFinisher1 && type <= kTypeFinisher4) return kOptionFinisher;
            return 0;
    }
}

// The strings of a list answer, each cut at its NUL or its 63rd character.
std::vector<std::u16string> SplitStrings(const std::vector<WCHAR>& buffer, DWORD count) {
    std::vector<std::u16string> out;
    // Both bounds matter: the count may exceed what the buffer holds, and the spare character at
    // the end of the buffer must not start another string.
    for (DWORD i = 0; i < count && (i + 1) * kStringChars <= buffer.size(); ++i) {
        const WCHAR* s = buffer.data() + i * kStringChars;
        size_t n = 0;
        while (n < kStringChars - 1 && s[n]) ++n;
        out.emplace_back(s, n);
    }
    return out;
}

// The device-option library and the schema file beside the model library.
class SchemaLibrary {
  public:
    // A failure on the way leaves module_ or the function pointers null instead of reporting an
    // error, so callers test loaded() and the canAsk methods first. The printer name is kept as a
    // pointer and must outlive this object.
    SchemaLibrary(const ModelBinding* model, const WCHAR* printer) : printer_(printer) {
        WCHAR folder[MAX_PATH], library[MAX_PATH], schema[MAX_PATH];
        if (!model || !printer || !model->GetLibraryFolder(folder) ||
            !GetModelModuleName(library, model, MODULE_SCHEMA_LIBRARY) ||
            !GetModelModuleName(schema, model, MODULE_SCHEMA_FILE))
            return;
        // The two parts are joined as they are, so the folder has to end with its own separator.
        const std::u16string libraryPath = std::u16string(folder) + library;
        schemaPath_ = std::u16string(folder) + schema;
        // A path of MAX_PATH characters or more would have no room for its NUL within the limit.
        if (libraryPath.size() >= MAX_PATH || schemaPath_.size() >= MAX_PATH) return;
        module_ = LoadLibraryW(libraryPath.c_str());
        if (!module_) return;
        // Each entry point is looked up on its own and may be missing: a full read needs the query
        // by path, a change notification starts with the query by item.
        fromSchema_ = reinterpret_cast<outside::PFN_GetOptionInfoFromSchema>(
            GetProcAddress(module_, "GetOptionInfoFromSchema"));
        byItem_ =
            reinterpret_cast<outside::PFN_GetOptionInfo>(GetProcAddress(module_, "GetOptionInfo"));
    }
    ~SchemaLibrary() {
        if (module_) FreeLibrary(module_);
    }
    // A copy would free the same module a second time.
    SchemaLibrary(const SchemaLibrary&) = delete;
    SchemaLibrary& operator=(const SchemaLibrary&) = delete;

    bool loaded() const { return module_ != nullptr; }
    bool canAskByPath() const { return fromSchema_ != nullptr; }
    bool canAskByItem() const { return byItem_ != nullptr; }
    const std::u16string& schemaPath() const { return schemaPath_; }

    // One item by schema path or section name, without its strings.
    bool Ask(const char16_t* query, SchemaOptionValue* a) const {
        *a = {};
        if (!fromSchema_) return false;
        DWORD unused = 0;
        // The library takes number before value. The null last argument asks for the answer
        // without its strings; ReadStrings fetches them later.
        return fromSchema_(printer_, query, schemaPath_.c_str(), &unused, &a->type, &a->number,
                           &a->value, nullptr) != 0;
    }
    bool AskItem(LPARAM item, SchemaOptionValue* a) const {
        *a = {};
        if (!byItem_) return false;
        DWORD unused = 0;
        return byItem_(printer_, item, schemaPath_.c_str(), &unused, &a->type, &a->number,
                       &a->value, nullptr) != 0;
    }
    // The strings of an item whose answer gave `number`: asked again with a
    // buffer of that many strings. A count over the limit is refused.
    bool ReadStrings(const char16_t* query, DWORD number, std::vector<std::u16string>* out) const {
        return fromSchema_ && Fill(number, out, [&](DWORD* t, DWORD* n, DWORD* v, WCHAR* b) {
                   DWORD unused = 0;
                   return fromSchema_(printer_, query, schemaPath_.c_str(), &unused, t, n, v, b);
               });
    }
    bool ReadItemStrings(LPARAM item, DWORD number, std::vector<std::u16string>* out) const {
        return byItem_ && Fill(number, out, [&](DWORD* t, DWORD* n, DWORD* v, WCHAR* b) {
                   DWORD unused = 0;
                   return byItem_(printer_, item, schemaPath_.c_str(), &unused, t, n, v, b);
               });
    }

  private:
    // Shared by both string readers: call runs the query with the buffer. On TRUE the list holds
    // at least one string, so callers may use front() unchecked, though that string can itself be
    // empty.
    template <typename Call>
    static bool Fill(DWORD number, std::vector<std::u16string>* out, Call call) {
        out->clear();
        // The count comes from the library, so it is bounded before it sizes the buffer: 1,024
        // strings make 65,537 characters at most.
        if (number == 0 || number > kMaxStrings) return false;
        // One character more than the library may fill: the last string ends
        // inside the buffer whatever the library wrote.
        std::vector<WCHAR> buffer(static_cast<size_t>(number) * kStringChars + 1, 0);
        DWORD type = 0, again = 0, value = 0;
        // The type of this second answer is not looked at; the caller has judged the type from the
        // first one.
        if (!call(&type, &again, &value, buffer.data())) return false;
        // A second answer may count fewer strings than the first; never more
        // than the buffer holds.
        *out = SplitStrings(buffer, std::min(number, again ? again : number));
        return !out->empty();
    }

    const WCHAR* printer_;
    std::u16string schemaPath_;
    HMODULE module_ = nullptr;
    outside::PFN_GetOptionInfoFromSchema fromSchema_ = nullptr;
    outside::PFN_GetOptionInfo byItem_ = nullptr;
};

// The device's name as the library reports it: the first string.
bool GetSchemaDeviceName(const SchemaLibrary& lib, std::u16string* name) {
    name->clear();
    SchemaOptionValue a;
    // Another type, or a count of 0, means there is no name to read, and the device then counts as
    // unidentified.
    if (!lib.Ask(kDeviceNamePath, &a) || a.type != kTypeStrings || a.number == 0) return false;
    std::vector<std::u16string> strings;
    if (!lib.ReadStrings(kDeviceNamePath, a.number, &strings)) return false;
    *name = strings.front();
    return true;
}

// An empty name never matches, whatever the model would answer for it.
bool IsThisModel(const ModelBinding* model, const std::u16string& name) {
    return !name.empty() && IsModelDeviceName(model, name.c_str());
}

// Asks the library about each section of the schema file, using the section name as the query, and
// keeps the answers that can set an option. The table is not touched here, so the appliers see the
// whole set at once.
std::vector<SchemaOptionValue> CollectSchemaOptions(const SchemaLibrary& lib) {
    std::vector<SchemaOptionValue> answers;
    std::vector<WCHAR> names;
    DWORD got = 0;
    for (int step = 1; step <= kMaxSectionSteps; ++step) {
        names.assign(static_cast<size_t>(step) * kSectionStep, 0);
        const DWORD size = static_cast<DWORD>(names.size());
        got = GetPrivateProfileSectionNamesW(names.data(), size, lib.schemaPath().c_str());
        // A result of size - 2 is how Windows reports a list cut short, so the next step retries
        // with a larger buffer: 65,536 characters, then 131,072 and so on. After the last step the
        // names that did fit are used.
        if (got != size - 2) break;
    }
    // Keeps the terminator written next inside the buffer, and gives the last name an end even
    // when the list was cut.
    got = std::min<DWORD>(got, static_cast<DWORD>(names.size()) - 1);
    names[got] = 0;
    // Names stand one after another, each with its NUL, and an empty name ends the list. With AB
    // and CD, got is 6 and at goes 0, 3, 6.
    for (size_t at = 0; at < got && names[at];) {
        const std::u16string section(names.data() + at);
        at += section.size() + 1;
        SchemaOptionValue a;
        if (!lib.Ask(section.c_str(), &a)) continue;
        const DWORD t = a.type;
        if (t == kTypeFinisherNames) {
            // A count of 0 is kept with no strings, because it tells ApplySchemaOptions that no
            // named finisher is there. A list that was announced but can't be read says nothing
            // and is dropped.
            if (a.number != 0 && !lib.ReadStrings(section.c_str(), a.number, &a.strings)) continue;
        } else if (t == kTypeTrayCount) {
            if (a.number == 0) continue;
        } else if (SchemaTypeToOptionType(t) == 0) {
            continue;
        }
        answers.push_back(std::move(a));
    }
    return answers;
}

// Writes library answers into the installed-option table. Plain options are set one at a time;
// tray levels and finishers depend on several answers together and have their own methods. Model
// and table are borrowed and must outlive the object.
class SchemaApplier {
  public:
    SchemaApplier(const ModelBinding* model, InstalledOptionTable* table)
        : model_(model), table_(table), checker_(model, table) {}

    bool Installable(SHORT type) const { return checker_.IsOptionTypeInstallable(type); }

    void ApplySchemaOption(const SchemaOptionValue& a) {
        const SHORT optionType = SchemaTypeToOptionType(a.type);
        // Types without an option, and options this model can't have installed, leave the table as
        // it is.
        if (optionType == 0 || !Installable(optionType)) return;
        // Reduces the value to 0 or 1, since installed also carries bit flags for finishers and a
        // raw value could set them by accident.
        const DWORD on = a.value ? 1 : 0;
        switch (a.type) {
            case kTypeMemory:
            case kTypeMemoryToo:
                // The device counts in units 1,024 times smaller than the table's memory sizes:
                // 524,288 becomes 512.
                SelectMemoryModulesForSize(model_, table_, a.number / 1024);
                break;
            case kTypeMemoryAbove: {
                const DWORD standard = checker_.GetStandardMemorySize();
                // Above the standard size the device's number serves just as a yes: the size
                // selected comes from the first memory record of the model. Otherwise the standard
                // size is selected.
                if (a.number / 1024 > standard) {
                    ModelAnswer memory(model_, MI_MEMORY, 0, 1);
                    SelectMemoryModulesForSize(model_, table_, memory.U32(12));
                } else {
                    SelectMemoryModulesForSize(model_, table_, standard);
                }
                break;
            }
            case kTypeDuplex:
                SetFirst(kOptionDuplex, on);
                break;
            case kTypeHdd:
            case kTypeHddToo:
                SetFirst(kOptionHdd, on);
                break;
            case kTypeHddSize:
            case kTypeHddSizeToo:
                // These types report a size, so a number other than 0 means a disk is there; the
                // value is not used.
                SetFirst(kOptionHdd, a.number ? 1 : 0);
                break;
            case kTypeInnerTray:
                if (InstalledOptionEntry* e =
                        table_->FindEntry(kOptionOutputTray, GetInnerTrayId(model_)))
                    e->installed = on;
                break;
            case kTypeTrayCount: {
                // CollectSchemaOptions drops a zero count, but a change notification arrives here
                // directly.
                if (a.number == 0) break;
                const int standard = CountStandardTrays(model_);
                // The cap keeps the conversion to int positive. A device count includes the manual
                // feed and the standard trays, while the table wants optional ones: 5 reported,
                // with manual feed and 2 standard trays, gives 5 - 1 - 2 = 2. A result below 0
                // becomes 0.
                int trays = static_cast<int>(std::min<DWORD>(a.number, 0x7FFF));
                if (checker_.HasManualFeedSource()) --trays;
                table_->SetOptionalTrayCount(kTraysExactly, std::max(trays - standard, 0));
                break;
            }
            case kTypeLargeCapacity:
                if (InstalledOptionEntry* e = table_->FindTrayOptionBySource()) e->installed = on;
                break;
            default:
                if (a.type >= kTypeFinisher1 && a.type <= kTypeFinisher4)
                    ApplyNumberedFinisherOption(a);
                break;  // tray levels and finisher parts: by the callers
        }
    }

    // Trays 2 to 5 by their level among all trays.
    void ApplyTrayLevelOptions(const std::vector<const SchemaOptionValue*>& answers) {
        int mode = kTraysExactly, top = 0;
        // A lone answer tells about one tray, not the whole stack, so it moves the limit instead
        // of setting an exact count. Type 24 is tray 4; with 2 standard trays, present passes 4 -
        // 2 = 2 and absent passes 3 - 2 = 1.
        if (answers.size() == 1) {
            const SchemaOptionValue& a = *answers.front();
            if (!IsTrayLevel(a.type)) return;
            const int level = static_cast<int>(a.type - kTypeTray2) + 2;
            mode = a.value ? kTraysInstallFirst : kTraysUninstallAfter;
            top = a.value ? level : level - 1;
        } else {
            // With several answers the highest present level decides, and gaps below it count as
            // filled: trays 2 and 4 present give top 4. No level present gives 0 optional trays.
            for (const SchemaOptionValue* a : answers)
                if (IsTrayLevel(a->type) && a->value)
                    top = std::max(top, static_cast<int>(a->type - kTypeTray2) + 2);
        }
        table_->SetOptionalTrayCount(mode, std::max(top - CountStandardTrays(model_), 0));
    }

    // Applies a full set of answers. Finisher parts and tray levels are held back until the loop
    // ends, because they can't be judged alone. If a finisher type occurs twice, the later answer
    // is used. The pointers refer into answers, which must stay unchanged meanwhile.
    void ApplySchemaOptions(const std::vector<SchemaOptionValue>& answers) {
        const SchemaOptionValue *staple = nullptr, *punch = nullptr, *names = nullptr,
                                *simple = nullptr;
        bool finisherSeen = false, trays = false;
        for (const SchemaOptionValue& a : answers) {
            if (a.type == kTypeStaple) {
                staple = &a;
            } else if (a.type == kTypePunch) {
                punch = &a;
            } else if (a.type == kTypeFinisherNames) {
                if (!a.strings.empty()) names = &a;
                finisherSeen = true;
            } else if (a.type == kTypeSimpleFinisher) {
                simple = &a;
                finisherSeen = true;
            } else if (IsTrayLevel(a.type)) {
                trays = true;
            } else {
                ApplySchemaOption(a);
            }
        }
        if (trays && Installable(kOptionTrayUnit)) {
            std::vector<const SchemaOptionValue*> all;
            // The whole set is passed, not just the tray levels, so that one tray level among
            // other answers still counts as a full report and sets an exact count.
            for (const SchemaOptionValue& a : answers) all.push_back(&a);
            ApplyTrayLevelOptions(all);
        }
        // Without an answer about the finisher itself its entries stay as they are; staple or
        // punch answers alone change nothing here.
        if (!finisherSeen || !Installable(kOptionFinisher)) return;
        // A named finisher outranks the plain one. When the device reported on finishers but
        // neither is present, all are taken out.
        if (names)
            ApplyFinisherNameOption(*names, staple, punch);
        else if (simple && simple->value)
            ApplySimpleFinisherOption(*simple);
        else
            table_->UninstallAll(kOptionFinisher);
        // Goes last, because it is worked out from the other finisher entries.
        UpdateNoFinisherEntry();
    }

    // Brings the finisher entries up to date after one changed finisher item. The notification
    // covers a single part, so the device is asked for the rest; when a needed query fails, the
    // installed finisher is left alone.
    void ApplyFinisherChange(const SchemaLibrary& lib, const SchemaOptionValue& changed) {
        if (changed.type == kTypeSimpleFinisher) {
            SchemaOptionValue simple = changed;
            SchemaOptionValue named;
            // A named finisher outranks the plain one.
            if (simple.value && lib.Ask(kFinisherNamePath, &named) && named.number != 0)
                simple.value = 0;
            if (Installable(kOptionFinisher)) ApplySimpleFinisherOption(simple);
            UpdateNoFinisherEntry();
            return;
        }
        InstalledOptionEntry* simpleEntry = FindSimpleFinisherEntry();
        // UninstallAll clears the plain finisher too, but a name count of 0 speaks of named
        // finishers only, so its state is saved here and put back below.
        const DWORD remembered = simpleEntry ? simpleEntry->installed : 0;
        DWORD count = changed.number;
        // A staple or punch change doesn't say whether a named finisher is present, so the name
        // count has to be asked for.
        if (changed.type != kTypeFinisherNames) {
            SchemaOptionValue named;
            if (!lib.Ask(kFinisherNamePath, &named)) {
                UpdateNoFinisherEntry();
                return;
            }
            count = named.number;
        }
        if (count == 0) {
            table_->UninstallAll(kOptionFinisher);
            if (simpleEntry) simpleEntry->installed = remembered;
            UpdateNoFinisherEntry();
            return;
        }
        // The names are read with the count their own query gives now: the
        // buffer is sized by the answer that fills it.
        SchemaOptionValue names;
        if (!lib.Ask(kFinisherNamePath, &names) ||
            !lib.ReadStrings(kFinisherNamePath, names.number, &names.strings)) {
            UpdateNoFinisherEntry();
            return;
        }
        SHORT punchRule = 0, stapleRule = 0;
        // A name the model doesn't list gives no rules to go by, so the table stays untouched.
        if (!FindFinisherRulesByName(names.strings.front(), &punchRule, &stapleRule)) return;
        SchemaOptionValue stapleAnswer, punchAnswer;
        const SchemaOptionValue* staple = nullptr;
        const SchemaOptionValue* punch = nullptr;
        // The part that changed is taken from the notification; asking again is needed just for
        // the other part.
        if (changed.type == kTypeStaple) staple = &changed;
        if (changed.type == kTypePunch) punch = &changed;
        bool asked = true;
        // The device is asked only where the model's rule is 0. Any other rule settles the matter
        // in ApplyFinisherNameOption, whatever the device says.
        if (punchRule == 0 && !punch) {
            asked = lib.Ask(kPunchPath, &punchAnswer);
            if (asked) punch = &punchAnswer;
        }
        if (asked && stapleRule == 0 && !staple) {
            asked = lib.Ask(kStaplePath, &stapleAnswer);
            if (asked) staple = &stapleAnswer;
        }
        // If a query failed, the finisher entry keeps its old state rather than being rebuilt from
        // half an answer.
        if (asked && Installable(kOptionFinisher)) ApplyFinisherNameOption(names, staple, punch);
        UpdateNoFinisherEntry();
    }

  private:
    void SetFirst(SHORT type, DWORD installed) {
        // Entries are numbered from 1. A table without an entry of this type is left alone.
        if (InstalledOptionEntry* e = table_->GetNthEntry(type, 1)) e->installed = installed;
    }

    static std::string Ansi(const std::u16string& wide) {
        // The model's finisher names are byte strings, so the wide name is converted before
        // comparing. A name has at most 63 characters, which even at four bytes each make 252 and
        // fit; the zeroed extra byte ends the string.
        char narrow[kAnsiNameBytes + 1] = {};
        WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), narrow,
                            kAnsiNameBytes, nullptr, nullptr);
        return std::string(narrow, strnlen(narrow, kAnsiNameBytes));
    }

    static std::string RecordName(ModelAnswer& a, uint64_t off) {
        std::string s;
        // A name that fills all 32 bytes has no NUL, so the length bounds the loop as well. A
        // device name longer than 32 bytes therefore matches no record.
        for (uint64_t i = 0; i < kFinisherNameChars && a.U8(off + 8 + i); ++i)
            s += static_cast<char>(a.U8(off + 8 + i));
        return s;
    }

    bool FindFinisherRulesByName(const std::u16string& name, SHORT* punchRule,
                                 SHORT* stapleRule) const {
        const std::string ansi = Ansi(name);
        ModelAnswer a(model_, MI_FINISHERS, 0, 3);
        // Stops at the first offset where a whole record no longer fits, so a partial record at
        // the end is not read.
        for (uint64_t off = 0; a.Has(off, kFinisherRecordSize); off += kFinisherRecordSize) {
            if (RecordName(a, off) != ansi) continue;
            *punchRule = a.I16(off + 48);
            *stapleRule = a.I16(off + 50);
            return true;
        }
        return false;
    }

    void ApplyFinisherNameOption(const SchemaOptionValue& names, const SchemaOptionValue* staple,
                                 const SchemaOptionValue* punch) {
        if (names.strings.empty()) return;
        const std::string ansi = Ansi(names.strings.front());
        ModelAnswer a(model_, MI_FINISHERS, 0, 3);
        if (!a.Has(0, kFinisherRecordSize)) return;
        // Must be read before UninstallAll, which wipes the state that the same-finisher test
        // below falls back on.
        const FinisherBefore before = InstalledFinisherBefore(table_, punch != nullptr);
        // From here a name found in no record leaves the model without an installed finisher.
        table_->UninstallAll(kOptionFinisher);
        for (uint64_t off = 0; a.Has(off, kFinisherRecordSize); off += kFinisherRecordSize) {
            if (RecordName(a, off) != ansi) continue;
            InstalledOptionEntry* e = table_->FindEntry(kOptionFinisher, a.I16(off));
            if (!e) return;
            // Rule 1 or more: always there; 0: as the device says; below 0:
            // never. A unit the device did not answer for (its query failed)
            // keeps what the table said when the finisher is the same.
            const bool same = before.id == e->optionId;
            auto present = [&](SHORT rule, const SchemaOptionValue* answer, DWORD bit) {
                // Example: punch rule 1 is present and -1 is absent even if the device answers
                // otherwise. With rule 0 and no answer, a stapler noted before stays if the
                // finisher id is unchanged.
                if (rule != 0) return rule >= 1;
                return answer ? answer->value != 0 : same && (before.installed & bit) != 0;
            };
            // The base value marks the finisher as present; punch and stapler are added as bits on
            // top of it.
            e->installed = 1;
            if (present(a.I16(off + 48), punch, kFinisherPunch)) e->installed |= kFinisherPunch;
            if (present(a.I16(off + 50), staple, kFinisherStaple)) e->installed |= kFinisherStaple;
            return;
        }
    }

    // The plain finisher: no punch, no stapler, and not the model's
    // no-finisher entry, which is marked the same way.
    InstalledOptionEntry* FindSimpleFinisherEntry() const {
        ModelAnswer a(model_, MI_FINISHERS, 0, 3);
        for (uint64_t off = 0; a.Has(off, kFinisherRecordSize); off += kFinisherRecordSize) {
            const SHORT id = a.I16(off);
            if (id == kNoFinisherId) continue;
            if ((a.U8(off + 40) & 0x2) && a.I16(off + 48) == -1 && a.I16(off + 50) == -1)
                return table_->FindEntry(kOptionFinisher, id);
        }
        return nullptr;
    }

    void ApplySimpleFinisherOption(const SchemaOptionValue& answer) {
        InstalledOptionEntry* e = FindSimpleFinisherEntry();
        if (!e) return;
        // One finisher is installed at a time, so a present one clears the others first. An absent
        // one clears just its own entry and leaves another finisher in place.
        if (answer.value) table_->UninstallAll(kOptionFinisher);
        e->installed = answer.value ? 1 : 0;
    }

    void ApplyNumberedFinisherOption(const SchemaOptionValue& answer) {
        // Types 41 to 44 become positions 1 to 4.
        const DWORD wanted = answer.type - (kTypeFinisher1 - 1);
        DWORD n = 0;
        ModelAnswer a(model_, MI_FINISHERS, 0, 3);
        for (uint64_t off = 0; a.Has(off, kFinisherRecordSize); off += kFinisherRecordSize) {
            const SHORT id = a.I16(off);
            if (id == kNoFinisherId) continue;
            InstalledOptionEntry* e = table_->FindEntry(kOptionFinisher, id);
            // The order of the test matters: n advances only for records that have a table entry,
            // so the position counts the finishers the table knows, in model order and without the
            // no-finisher record.
            if (!e || ++n != wanted) continue;
            if (answer.value) table_->UninstallAll(kOptionFinisher);
            e->installed = answer.value ? 1 : 0;
            if (!answer.value) UpdateNoFinisherEntry();
            return;
        }
    }

    // Keeps the no-finisher entry the opposite of all the others: installed exactly when no other
    // finisher is. Call it after the finisher entries have changed. Models without such an entry
    // need nothing.
    void UpdateNoFinisherEntry() {
        InstalledOptionEntry* none = table_->FindEntry(kOptionFinisher, kNoFinisherId);
        if (!none) return;
        bool any = false;
        for (int n = 1; InstalledOptionEntry* e = table_->GetNthEntry(kOptionFinisher, n); ++n)
            if (e != none && e->installed) any = true;
        none->installed = any ? 0 : 1;
    }

    const ModelBinding* model_;
    InstalledOptionTable* table_;
    CapabilityChecker checker_;
};

}  // namespace

BOOL IsVistaOrLater() {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info))) return FALSE;
    // Vista is version 6.0, so a major version above 5 is enough. A failed query counts as an
    // older system.
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion > 5;
}

// Returns 0 once the answers have been applied and -1 when the library can't be used or the device
// is not this model; with -1 the table is unchanged. A null printer name also ends in -1, since
// the library is then not loaded.
int ReadBidiConfiguration(const ModelBinding* model, const WCHAR* printerName,
                          InstalledOptionTable* table, const WCHAR* portName) {
    (void)portName;  // the library finds the printer by its name
    if (!model || !table) return -1;
    SchemaLibrary lib(model, printerName);
    if (!lib.loaded() || !lib.canAskByPath()) return -1;
    std::u16string device;
    // Another model's options would be written under this model's ids, so the device has to
    // identify itself first.
    if (!GetSchemaDeviceName(lib, &device) || !IsThisModel(model, device)) return -1;
    SchemaApplier(model, table).ApplySchemaOptions(CollectSchemaOptions(lib));
    return 0;
}

// TRUE means the item was answered, not that the table changed: a device of another model also
// gives TRUE. FALSE means a missing argument, an unusable library or a failed query.
BOOL ApplyBidiConfigurationChange(LPARAM item, const ModelBinding* model, const WCHAR* printerName,
                                  InstalledOptionTable* table, const WCHAR* portName) {
    if (!model || !printerName || !table || !portName) return FALSE;
    SchemaLibrary lib(model, printerName);
    if (!lib.loaded() || !lib.canAskByItem()) return FALSE;
    SchemaOptionValue changed;
    if (!lib.AskItem(item, &changed)) return FALSE;
    SchemaApplier applier(model, table);
    // A string answer is taken as the device name. If it names this model, one item is not enough
    // to go by and the whole configuration is read again.
    if (changed.type == kTypeStrings) {
        std::vector<std::u16string> strings;
        if (lib.ReadItemStrings(item, changed.number, &strings) &&
            IsThisModel(model, strings.front()))
            applier.ApplySchemaOptions(CollectSchemaOptions(lib));
        return TRUE;
    }
    std::u16string device;
    if (!GetSchemaDeviceName(lib, &device) || !IsThisModel(model, device)) return TRUE;
    SchemaOptionValue answer;
    answer.type = changed.type;
    answer.value = changed.value;
    // The number is passed on just for the types that are judged by it; for the rest it stays 0.
    switch (changed.type) {
        case kTypeMemory:
        case kTypeTrayCount:
        case kTypeMemoryToo:
        case kTypeMemoryAbove:
        case kTypeHddSize:
        case kTypeHddSizeToo:
        case kTypeFinisherNames:
            answer.number = changed.number;
            break;
        default:
            break;
    }
    // Does nothing for tray levels and finisher parts, which the two steps below handle.
    applier.ApplySchemaOption(answer);
    // The list of one answer selects the single-tray branch, so the change moves the limit instead
    // of resetting all trays.
    if (IsTrayLevel(answer.type) && applier.Installable(kOptionTrayUnit))
        applier.ApplyTrayLevelOptions({&answer});
    if (answer.type == kTypeStaple || answer.type == kTypePunch ||
        answer.type == kTypeFinisherNames || answer.type == kTypeSimpleFinisher)
        applier.ApplyFinisherChange(lib, answer);
    return TRUE;
}

}  // namespace uispec
