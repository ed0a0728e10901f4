// The constraint engine's rules: the model's dependency list, the rules of
// the installed options (trigger 204) and those of the installed finisher.
#include <algorithm>
#include <cstring>
#include <vector>

#include "uispec/src/kinsoku.h"
#include "uispec/src/model_query.h"
#include "uispec/src/model_records.h"
#include "uispec/src/paper_queries.h"

namespace uispec {

namespace {

// A null item is ignored, so a lookup result can be passed straight in. The rule is fetched before
// the loop, so an empty value list still makes the GetValueRule call.
void Allow(CKinsokuItem* item, SHORT t, int v, std::initializer_list<WORD> values) {
    if (!item) return;
    CValidRule* rule = item->GetValueRule(t, v);
    for (WORD value : values) rule->allowedValues.push_back(value);
}

// The value is stored as a DWORD, so a negative one becomes a large unsigned number. Nothing here
// filters duplicates: adding a value twice lists it twice.
void AllowOne(CKinsokuItem* item, SHORT t, int v, int value) {
    if (item) item->GetValueRule(t, v)->allowedValues.push_back(static_cast<DWORD>(value));
}

// Walks the mask from bit 0 upwards, so the result is in bit order. Bits that MapSortModeBit
// rejects are dropped, and s is read only after the call has succeeded.
std::vector<WORD> SortMethods(DWORD mask) {
    std::vector<WORD> out;
    for (int bit = 0; bit < 32; ++bit) {
        WORD s;
        if ((mask >> bit) & 1 && MapSortModeBit(DWORD(1) << bit, &s)) out.push_back(s);
    }
    return out;
}

// Punch codes of one nibble: left, right, top, and none unless 0x8.
std::vector<WORD> PunchCodes(DWORD nibble) {
    // Codes do not follow bit order: nibble 0x5 gives {2, 1, 0} and 0xB gives {2, 3}. The 0x8 bit
    // works in reverse, so an empty nibble still yields code 0.
    std::vector<WORD> out;
    if (nibble & 0x1) out.push_back(2);
    if (nibble & 0x2) out.push_back(3);
    if (nibble & 0x4) out.push_back(1);
    if (!(nibble & 0x8)) out.push_back(0);
    return out;
}

// Staple codes 1-6 of one byte, and none unless 0x80.
std::vector<WORD> StapleCodes(DWORD byte) {
    // Bit c-1 stands for code c: 0x05 gives {1, 3, 0}, while 0x85 gives {1, 3}. Bit 0x40 is not
    // looked at.
    std::vector<WORD> out;
    for (WORD c = 1; c <= 6; ++c)
        if (byte & (1u << (c - 1))) out.push_back(c);
    if (!(byte & 0x80)) out.push_back(0);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Adders

BOOL AddValueUnderSortModes(CKinsokuItem* item, int value, DWORD sortMask) {
    if (!item) return FALSE;
    // Here the sort modes are the trigger values and the given value is what each of them allows.
    // AddSortModesToRule goes the other way and lists the modes as allowed values of a single
    // rule.
    for (WORD s : SortMethods(sortMask)) AllowOne(item, 212, s, value);
    return TRUE;
}

BOOL AddSortModesToRule(CKinsokuItem* item, SHORT t, int v, DWORD sortMask) {
    if (!item) return FALSE;
    const std::vector<WORD> s = SortMethods(sortMask);
    item->AddAllowedValues(t, v, s.data(), static_cast<DWORD>(s.size()));
    return TRUE;
}

BOOL AddValueUnderPunchCodes(CKinsokuItem* item, int value, DWORD punchBits) {
    if (!item) return FALSE;
    // The low nibble is portrait and the high one landscape, as in AddValueUnderOrientedFinishing,
    // but trigger 219 does not tell them apart. A code found in both is added twice: 0x11 puts the
    // value under codes 2 and 0 two times.
    for (DWORD nibble : {punchBits & 0xF, (punchBits >> 4) & 0xF})
        for (WORD c : PunchCodes(nibble)) AllowOne(item, 219, c, value);
    return TRUE;
}

BOOL AddPunchCodesToRules(CKinsokuItem* item, SHORT t, int first, int second, DWORD punchBits) {
    if (!item) return FALSE;
    // The low nibble goes under first and the high nibble under second. A caller with no
    // orientation in its key passes the same value for both, and both lists then land in one rule.
    const std::vector<WORD> low = PunchCodes(punchBits & 0xF),
                            high = PunchCodes((punchBits >> 4) & 0xF);
    item->AddAllowedValues(t, first, low.data(), static_cast<DWORD>(low.size()));
    item->AddAllowedValues(t, second, high.data(), static_cast<DWORD>(high.size()));
    return TRUE;
}

BOOL AddValueUnderStapleCodes(CKinsokuItem* item, int value, DWORD stapleBits) {
    if (!item) return FALSE;
    // Same scheme as the punch codes, but with a whole byte for each orientation: bits 0-7, then
    // bits 8-15.
    for (DWORD byte : {stapleBits & 0xFF, (stapleBits >> 8) & 0xFF})
        for (WORD c : StapleCodes(byte)) AllowOne(item, 220, c, value);
    return TRUE;
}

BOOL AddStapleCodesToRules(CKinsokuItem* item, SHORT t, int first, int second, DWORD stapleBits) {
    if (!item) return FALSE;
    const std::vector<WORD> low = StapleCodes(stapleBits & 0xFF),
                            high = StapleCodes((stapleBits >> 8) & 0xFF);
    item->AddAllowedValues(t, first, low.data(), static_cast<DWORD>(low.size()));
    item->AddAllowedValues(t, second, high.data(), static_cast<DWORD>(high.size()));
    return TRUE;
}

BOOL AddValueUnderBookletModes(CKinsokuItem* item, int value, DWORD flags) {
    if (!item) return FALSE;
    // The two bits are independent: both set adds the value under 0 and 2, and neither set adds
    // nothing.
    if (flags & 0x2000) AllowOne(item, 213, 0, value);
    if (flags & 0x4000) AllowOne(item, 213, 2, value);
    return TRUE;
}

BOOL AddValueUnderOrientedFinishing(CKinsokuItem* item, SHORT t, int paper, DWORD bits, int value) {
    if (!item) return FALSE;
    std::vector<WORD> portrait, landscape;
    if (t == 236) {
        portrait = StapleCodes(bits & 0xFF), landscape = StapleCodes((bits >> 8) & 0xFF);
    } else if (t == 237) {
        portrait = PunchCodes(bits & 0xF), landscape = PunchCodes((bits >> 4) & 0xF);
    } else {
        // Triggers other than 236 and 237 have no oriented key, so nothing is added, yet the call
        // still counts as a success.
        return TRUE;
    }
    // The trigger value packs three parts: paper in the low 16 bits, the finishing code above it,
    // then 1 for portrait or 2 for landscape. Paper 9 with code 2 gives 0x1020009 in portrait and
    // 0x2020009 in landscape. The parts stay apart only while paper fits 16 bits without a sign.
    for (WORD c : portrait) AllowOne(item, t, paper + c * 0x10000 + 0x1000000, value);
    for (WORD c : landscape) AllowOne(item, t, paper + c * 0x10000 + 0x2000000, value);
    return TRUE;
}

BOOL AddValuesNotInModeList(CKinsokuItem* item, SHORT t, int v, const WORD* codes, SHORT count) {
    if (!item || !codes) return FALSE;
    // An empty list adds no rule at all; it does not mean that all of the item's values are
    // allowed.
    if (count <= 0) return TRUE;
    CValidRule* rule = item->GetValueRule(t, v);
    for (const auto& atom : item->values) {
        bool listed = false;
        // The list holds model codes and the item's atoms hold mapped values, so each code is
        // mapped before it is compared.
        for (SHORT i = 0; i < count; ++i)
            if (MapResolutionModeCode(static_cast<SHORT>(codes[i])) == atom->value) listed = true;
        if (!listed) rule->allowedValues.push_back(static_cast<DWORD>(atom->value));
    }
    return TRUE;
}

// ---------------------------------------------------------------------------
// The model's dependency list

void LoadConstraintDependencies(ModelBinding* model, CKinsokuList* list) {
    if (!list) return;
    // Each record is a pair of 16-bit ids, the trigger at offset 0 and the feature at offset 2.
    ModelRecords pairs(model, MI_CONSTRAINT_DEPENDENCIES, 0, 1, 4);
    // AddDependency takes a pair only with a trigger id and a feature id,
    // both enabled, so the model's ids index nothing before they are checked.
    for (DWORD i = 0; i < pairs.count(); ++i) list->AddDependency(pairs.I16(i, 0), pairs.I16(i, 2));
}

// ---------------------------------------------------------------------------
// Finisher rules

void AddFinisherBinRules(CKinsokuList* list, DWORD mask, BYTE capabilityFlags, int bin, int paper,
                         DWORD sortMask, DWORD punchBits, DWORD stapleBits) {
    // BuildFinisherRules calls this for one bin and one paper at a time. The rules run in both
    // directions: item 4 receives the bin as an allowed value, while items 9, 5 and 6 receive
    // sort, punch and staple codes under the paper or the bin. The mask bits choose the rules, and
    // an item that is not in the list is skipped.
    CKinsokuItem* item9 = list->FindItem(9);
    CKinsokuItem* item5 = list->FindItem(5);
    CKinsokuItem* item6 = list->FindItem(6);
    CKinsokuItem* item4 = list->FindItem(4);
    if (item4) {
        if (mask & 0x80000) AllowOne(item4, 207, paper, bin);
        if (mask & 0x20) AddValueUnderSortModes(item4, bin, sortMask);
        // Item 5 is only tested here, not changed: without a punch feature in the list, a bin rule
        // that depends on punch codes would have nothing to trigger it.
        if ((mask & 0x4) && item5) {
            // Flag 0x10 selects trigger 237, whose key also holds paper and orientation; otherwise
            // the punch code alone is the key, under 219. Flag 0x20 makes the same choice for
            // staples, between 236 and 220.
            if (capabilityFlags & 0x10)
                AddValueUnderOrientedFinishing(item4, 237, paper, punchBits, bin);
            else
                AddValueUnderPunchCodes(item4, bin, punchBits);
        }
        if ((mask & 0x10) && item6) {
            if (capabilityFlags & 0x20)
                AddValueUnderOrientedFinishing(item4, 236, paper, stapleBits, bin);
            else
                AddValueUnderStapleCodes(item4, bin, stapleBits);
        }
    }
    if (item9) {
        if (mask & 0x40000) AddSortModesToRule(item9, 207, paper, sortMask);
        if (mask & 0x2000) AddSortModesToRule(item9, 221, bin, sortMask);
    }
    if (item5) {
        // Trigger 206 joins orientation and paper: for paper 9, portrait is 0x10009 and landscape
        // 0x20009. Trigger 221 knows only the bin, so bin is passed twice and both orientations
        // share one rule.
        if (mask & 0x10000)
            AddPunchCodesToRules(item5, 206, paper + 0x10000, paper + 0x20000, punchBits);
        if (mask & 0x400) AddPunchCodesToRules(item5, 221, bin, bin, punchBits);
    }
    if (item6) {
        if (mask & 0x20000)
            AddStapleCodesToRules(item6, 206, paper + 0x10000, paper + 0x20000, stapleBits);
        if (mask & 0x1000) AddStapleCodesToRules(item6, 221, bin, bin, stapleBits);
    }
}

// This function only adds. BuildFinisherOptions must first remove the previous finisher's
// dependencies and triggers, or the old rules would stay beside the new ones. The finisher's
// optionId selects its records in the model.
void BuildFinisherRules(CapabilityChecker* checker, CKinsokuList* list,
                        InstalledOptionEntry* finisher) {
    if (!checker || !list || !finisher) return;
    const ModelBinding* model = checker->model();
    const WORD index = static_cast<WORD>(finisher->optionId);
    const bool punch = finisher->installed & kFinisherPunch;
    const bool staple = finisher->installed & kFinisherStaple;
    ModelRecords caps(model, MI_FINISHERS, index, 11, 12);
    const BYTE flags = caps.U8(0, 4);
    const DWORD mask = caps.U32(0, 8);
    if (caps.any()) {
        for (const FinisherDependencyRow& row : kFinisherDependencyTable) {
            // One common bit between the row's mask and the finisher's mask is enough. The
            // conditions must then all hold: 0x1 and 0x2 ask for punch and staple units, 0x4 and
            // 0x10 ask for flag 0x20 set or clear, and 0x8 and 0x20 do so for flag 0x10. A row
            // with 0x12 needs a staple unit and flag 0x20 clear.
            if (!(mask & row.mask)) continue;
            const WORD c = row.conditions;
            if ((c & 0x1) && !punch) continue;
            if ((c & 0x2) && !staple) continue;
            if ((c & 0x4) && !(flags & 0x20)) continue;
            if ((c & 0x8) && !(flags & 0x10)) continue;
            if ((c & 0x10) && (flags & 0x20)) continue;
            if ((c & 0x20) && (flags & 0x10)) continue;
            list->AddDependency(row.triggerId, row.featureId);
        }
    }
    InstalledOptionTable* options = checker->options();
    auto binInstalled = [&](WORD type) {
        const InstalledOptionEntry* unit =
            options ? options->LookupEntry(MI_OUTPUT_TRAYS, static_cast<SHORT>(type)) : nullptr;
        // A bin with no entry of its own in the option table counts as present; only an entry that
        // is marked as not installed hides it.
        return !unit || unit->installed;
    };
    ModelRecords bins(model, MI_FINISHERS, index, 7, 24);
    for (DWORD i = 0; i < bins.count(); ++i) {
        const WORD type = bins.U16(i, 4);
        if (!binInstalled(type)) continue;
        // The arguments run sort, punch, staple, but the record stores them at offsets 16, 8 and
        // 12. Keep the offsets with their arguments when either side changes.
        AddFinisherBinRules(list, mask, flags, MapOutputBinCode(type), bins.I16(i, 6),
                            bins.U32(i, 16), bins.U32(i, 8), bins.U32(i, 12));
    }
    ModelRecords custom(model, MI_FINISHERS, index, 9, 32);
    for (DWORD i = 0; i < custom.count(); ++i) {
        const WORD type = custom.U16(i, 2);
        if (!binInstalled(type)) continue;
        const int bin = MapOutputBinCode(type);
        // A custom record can serve papers 456 and 457, each with its own masks: offsets 16, 8, 12
        // for the first and 28, 20, 24 for the second. A zero field at offset 4 or 6 leaves that
        // paper out.
        if (custom.U16(i, 4))
            AddFinisherBinRules(list, mask, flags, bin, 456, custom.U32(i, 16), custom.U32(i, 8),
                                custom.U32(i, 12));
        if (custom.U16(i, 6))
            AddFinisherBinRules(list, mask, flags, bin, 457, custom.U32(i, 28), custom.U32(i, 20),
                                custom.U32(i, 24));
    }
    if (punch) {
        ModelRecords punches(model, MI_FINISHERS, index, 10, 32);
        for (DWORD i = 0; i < punches.count(); ++i) {
            const int c = MapPunchCode(punches.U16(i, 2));
            // FindDependentItem may give null here; the adders then return FALSE, which is
            // ignored, so that relation is just left out.
            AddValueUnderBookletModes(list->FindDependentItem(5, 213), c, punches.U32(i, 28));
            AddValueUnderSortModes(list->FindDependentItem(5, 212), c, punches.U32(i, 24));
            AddValueUnderStapleCodes(list->FindDependentItem(5, 220), c, punches.U32(i, 12));
            // The mirror of the rules above: item 5 is limited by sort mode and staple code, and
            // now items 9 and 6 are limited by punch code from the same two fields. Change both
            // directions together, or the features will disagree about what may be combined.
            AddSortModesToRule(list->FindDependentItem(9, 219), 219, c, punches.U32(i, 24));
            AddStapleCodesToRules(list->FindDependentItem(6, 219), 219, c, c, punches.U32(i, 12));
        }
        if (CKinsokuItem* item = list->FindDependentItem(5, 215)) {
            // Trigger 215 in general leaves punching open; value 4 has a rule of its own that
            // lists only code 0, no punching.
            item->GetTriggerRule(215)->allowAll = 1;
            Allow(item, 215, 4, {0});
        }
    }
    if (staple) {
        ModelRecords staples(model, MI_FINISHERS, index, 5, 24);
        CKinsokuItem* booklet = list->FindDependentItem(39, 222);
        for (DWORD i = 0; i < staples.count(); ++i) {
            const int c = MapStapleCode(staples.U16(i, 2));
            const DWORD sf = staples.U32(i, 16);
            AddValueUnderBookletModes(list->FindDependentItem(6, 213), c, sf);
            AddValueUnderSortModes(list->FindDependentItem(6, 212), c, staples.U32(i, 12));
            AddSortModesToRule(list->FindDependentItem(9, 220), 220, c, staples.U32(i, 12));
            if (booklet) {
                // The key holds the staple code in its upper half and 2 in the lower: code 3 gives
                // 0x30002. The bits then list the allowed units, so 0x1003 gives 1, 2 and 0.
                CValidRule* rule = booklet->GetValueRule(222, c * 0x10000 + 2);
                const std::pair<DWORD, WORD> units[] = {
                    {0x1, 1}, {0x2, 2}, {0x4, 4}, {0x8, 8}, {0x1000, 0}};
                for (const auto& [bit, unit] : units)
                    if (sf & bit) rule->allowedValues.push_back(unit);
            }
        }
        if (CKinsokuItem* item = list->FindDependentItem(6, 215)) {
            item->GetTriggerRule(215)->allowAll = 1;
            Allow(item, 215, 4, {0});
        }
        if (CKinsokuItem* item = list->FindDependentItem(8, 220)) {
            // Code 0 means no staple, so its rule allows everything. The trigger-wide rule gets
            // just the value 1.
            Allow(item, 220, 0, {});
            item->GetValueRule(220, 0)->allowAll = 1;
            item->GetTriggerRule(220)->allowedValues.push_back(1);
        }
        if (CKinsokuItem* item = list->FindDependentItem(6, 204)) {
            // A staple type that needs a duplex unit waits for one.
            const bool duplex = checker->HasDuplexUnit();
            // Types with bit 0x10000 are left out when there is no duplex unit. The rest gather in
            // the rule for value 0, the value with which BuildDeviceOptionRules applies trigger
            // 204.
            for (DWORD i = 0; i < staples.count(); ++i)
                if (duplex || !(staples.U32(i, 16) & 0x10000))
                    AllowOne(item, 204, 0, MapStapleCode(staples.U16(i, 2)));
        }
        if (CKinsokuItem* item = list->FindDependentItem(22, 220)) {
            for (DWORD i = 0; i < staples.count(); ++i) {
                const int c = MapStapleCode(staples.U16(i, 2));
                const DWORD sf = staples.U32(i, 16);
                CValidRule* rule = item->GetValueRule(220, c);
                // With bit 0x20000 the staple code limits item 22 to 2 and 3, and bit 0x40000
                // picks the preferred one: 0x60000 prefers 2, 0x20000 prefers 3. Without it the
                // code sets no limit.
                if (sf & 0x20000) {
                    rule->allowedValues.push_back(2);
                    rule->allowedValues.push_back(3);
                    rule->preferredValue = (sf & 0x40000) ? 2 : 3;
                    rule->flags |= 1;
                } else {
                    rule->allowAll = 1;
                }
            }
        }
    }
}

void BuildFinisherOptions(CapabilityChecker* checker, CKinsokuList* list) {
    if (!checker || !list) return;
    // Items 4, 5 and 6 depend on the installed finisher, so they are dropped before anything is
    // built. With no option table the function stops after this cleanup and they stay deleted.
    list->DeleteItem(5);
    list->DeleteItem(6);
    list->DeleteItem(4);
    // Goes through the whole table, not just the rows of the current finisher, because the rows
    // applied last time may have belonged to another one.
    for (const FinisherDependencyRow& row : kFinisherDependencyTable) {
        list->RemoveDependency(row.triggerId, row.featureId);
        if (CKinsokuItem* item = list->FindItem(row.featureId)) item->RemoveTrigger(row.triggerId);
    }
    InstalledOptionTable* options = checker->options();
    if (!options) return;
    // An empty finisher slot is filled with kNoFinisher, and the lookup is then repeated so that
    // the builders below get an entry to work from.
    if (!options->FindInstalledFinisher(kOptionFinisher, 0))
        checker->InstallFinisher(kNoFinisher, FALSE, FALSE);
    InstalledOptionEntry* finisher = options->FindInstalledFinisher(kOptionFinisher, 0);
    BuildOutputBinOptions(checker, list, finisher);
    BuildStapleAndPunchOptions(checker, list, finisher);
    BuildFinisherRules(checker, list, finisher);
}

// ---------------------------------------------------------------------------
// Installed-option rules

void BuildSourceDeviceRules(CapabilityChecker* checker, CKinsokuList* list) {
    if (!checker->IsOptionTypeInstallable(kOptionTrayUnit)) return;
    const ModelBinding* model = checker->model();
    std::vector<WORD> sources;
    // Both record lists start with the source id, so one loop reads them. Only sources the checker
    // reports as available are collected.
    for (WORD infoId : {WORD(MI_PAPER_SOURCES), WORD(MI_OPTIONAL_TRAYS)}) {
        ModelRecords r(model, infoId, 0, 3, 200);
        for (DWORD i = 0; i < r.count(); ++i)
            if (checker->IsSourceAvailable(r.I16(i, 0))) sources.push_back(r.U16(i, 0));
    }
    for (SHORT f : {SHORT(3), SHORT(28), SHORT(30), SHORT(26)}) {
        CKinsokuItem* item = list->FindItem(f);
        // The item is tested first, so no dependency is added for a feature that is not in the
        // list. The four features share the same list of sources.
        if (!item || !list->AddDependency(204, f)) continue;
        item->AddAllowedValues(204, 0, sources.data(), static_cast<DWORD>(sources.size()));
    }
}

void BuildDuplexDeviceRules(CapabilityChecker* checker, CKinsokuList* list) {
    if (!checker->IsOptionTypeInstallable(kOptionDuplex)) return;
    const bool autoDuplex = checker->CanAutoDuplex(), manual = checker->CanManualDuplex();
    if (list->AddDependency(204, 22)) {
        if (CKinsokuItem* item = list->FindItem(22)) {
            // Value 1 is allowed in any case; 2 and 3 are added when either automatic or manual
            // duplex is possible.
            Allow(item, 204, 0, {1});
            if (autoDuplex || manual) Allow(item, 204, 0, {2, 3});
        }
    }
    if (list->IsIdEnabled(21) && list->AddDependency(204, 21)) {
        if (CKinsokuItem* item = list->FindItem(21)) {
            // The result is not used. When neither kind of duplex is possible, this is the only
            // call for value 0, and no value is allowed in it.
            item->GetValueRule(204, 0);
            if (autoDuplex) Allow(item, 204, 0, {0});
            if (manual) Allow(item, 204, 0, {1});
        }
    }
}

void BuildQualityDeviceRules(CapabilityChecker* checker, CKinsokuList* list) {
    CKinsokuItem* item = list->FindItem(34);
    ModelRecords modes(checker->model(), MI_PRINT_MODES, 0, 1, 32);
    // AddDependency comes last because it changes the list: a missing item or a model without
    // print modes must leave no dependency behind.
    if (!item || !modes.any() || !list->AddDependency(204, 34)) return;
    const DWORD memory = checker->GetInstalledMemorySize();
    CValidRule* rule = item->GetValueRule(204, 0);
    for (DWORD i = 0; i < modes.count(); ++i)
        if (modes.U32(i, 28) <= memory)
            rule->allowedValues.push_back(
                static_cast<DWORD>(MapResolutionModeCode(modes.I16(i, 0))));
}

void BuildCopyControlDeviceRules(CapabilityChecker* checker, CKinsokuList* list) {
    const bool printerCopies = checker->CanPrinterControlCopies();
    if (CKinsokuItem* item = list->FindItem(23)) {
        if (list->AddDependency(204, 23)) {
            Allow(item, 204, 0, {1});
            if (printerCopies) Allow(item, 204, 0, {0});
        }
    }
    // This rule belongs to trigger 210, which the cleanup for 204 does not touch. It is therefore
    // written both ways, so that a 1 from an earlier run goes back to 0.
    if (CKinsokuItem* item = list->FindItem(17))
        item->GetTriggerRule(210)->allowAll = printerCopies ? 1 : 0;
}

BOOL BuildDeviceOptionRules(CapabilityChecker* checker, CKinsokuList* list) {
    if (!list) return FALSE;
    if (!checker) return TRUE;
    // Trigger 204 is cleared from the dependencies and from the items before any builder runs. The
    // builders append, so a second run without this would pile new values on old ones.
    list->dependencies.erase(204);
    for (auto& [id, item] : list->items) item->RemoveTrigger(204);
    BuildSourceDeviceRules(checker, list);
    if (checker->IsOptionTypeInstallable(kOptionDuplex) && list->AddDependency(204, 10)) {
        if (CKinsokuItem* item = list->FindItem(10)) {
            if (checker->CanAutoDuplex() || checker->CanManualDuplex())
                item->GetValueRule(204, 0)->allowAll = 1;
            else
                Allow(item, 204, 0, {0});
        }
    }
    BuildDuplexDeviceRules(checker, list);
    BuildQualityDeviceRules(checker, list);
    BuildCopyControlDeviceRules(checker, list);
    // Has to follow the cleanup above, since the finisher rules also add to trigger 204, for item
    // 6. The trigger is applied last, when all its rules are in place.
    BuildFinisherOptions(checker, list);
    list->ApplyTrigger(204, 0);
    return TRUE;
}

}  // namespace uispec
