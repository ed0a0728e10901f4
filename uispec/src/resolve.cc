// The constraint engine at work: triggers mark forbidden values, the resolver
// corrects a DEVMODE until nothing it holds is forbidden, and the questions
// the pages ask about forbidden values.
#include <algorithm>
#include <cstring>

#include "uispec/src/kinsoku.h"
#include "uispec/src/model_query.h"
#include "uispec/src/paper_queries.h"

namespace uispec {

namespace {

// Two 16-bit settings in one trigger value: the high word first. Packed
// without sign, since a high word of 0x8000 or more does not fit an int.
int Packed(DWORD high, DWORD low) {
    // Packed(2, 1) gives 0x20001. Packed(0x8000, 1) comes out negative, which does no harm because
    // trigger values are only compared for equality here.
    return static_cast<int>((high & 0xFFFF) << 16 | (low & 0xFFFF));
}

constexpr DWORD kMediaRecordSize = 208;
constexpr DWORD kSourceRecordSize = 200;
constexpr WORD kNormalCustomPaper = 456;
constexpr WORD kLongCustomPaper = 457;
// The triggers whose values come from the paper.
constexpr SHORT kPaperTriggers[] = {205, 206, 207, 236, 237};

// The caller must pass a block that holds the private part too, since the cast checks neither
// dmSize nor dmDriverExtra.
DriverDevmode* Whole(DEVMODEW* dm) {
    return reinterpret_cast<DriverDevmode*>(dm);
}
const DriverDevmode* Whole(const DEVMODEW* dm) {
    return reinterpret_cast<const DriverDevmode*>(dm);
}

// The comparison is on the 32-bit pattern, so -1 matches a stored 0xFFFFFFFF.
bool Contains(const std::vector<DWORD>& values, int value) {
    return std::find(values.begin(), values.end(), static_cast<DWORD>(value)) != values.end();
}

// Copied byte by byte because a record is a plain byte buffer with no promised alignment.
SHORT Get16(const BYTE* record, int off) {
    SHORT v;
    std::memcpy(&v, record + off, 2);
    return v;
}

// Stores the low 16 bits of v.
void Put16(BYTE* record, int off, int v) {
    const SHORT s = static_cast<SHORT>(v);
    std::memcpy(record + off, &s, 2);
}

// Copies one record of an answer when the answer holds it whole.
BOOL CopyRecord(const ModelBinding* model, WORD infoId, WORD index, DWORD selector, DWORD size,
                void* out) {
    ModelSpecQuery query(model, infoId, index, selector);
    drv::LeReader r = query.Reader();
    // On failure the output is left untouched, so a caller's uninitialised buffer may be read only
    // after a TRUE result.
    if (query.lastError() != 0 || !r.Has(0, size)) return FALSE;
    std::memcpy(out, r.Span(0, size).data(), size);
    return TRUE;
}

}  // namespace

// ---------------------------------------------------------------------------
// Items

// The rule that decides under (t, v): the value rule, else the trigger rule.
// Null when the item has neither: the trigger's value then restricts nothing.
static const CValidRule* FindRule(const CKinsokuItem& item, SHORT t, int v, bool* concerned) {
    *concerned = false;
    // Kept as the fallback while the lists are searched; the first rule for the trigger wins if
    // there are several.
    const CValidRule* triggerRule = nullptr;
    for (const auto& rule : item.valueRules) {
        if (rule->triggerId != t) continue;
        *concerned = true;
        // An exact value rule ends the search. If the item has a value rule for (208, 5) only and
        // v is 3, the result is null but concerned is true, which tells ApplyTrigger to lift an
        // earlier block by 208.
        if (rule->triggerValue == v) return rule.get();
    }
    for (const auto& rule : item.triggerRules) {
        if (rule->triggerId != t) continue;
        *concerned = true;
        if (!triggerRule) triggerRule = rule.get();
    }
    return triggerRule;
}

// Each value carries the list of triggers that forbid it at present, and it is allowed while that
// list is empty. A trigger adds or removes only its own id, so the verdicts of several triggers
// stand side by side and can be withdrawn one at a time.
BOOL CKinsokuItem::ApplyTrigger(SHORT t, int v) {
    bool concerned;
    const CValidRule* rule = FindRule(*this, t, v, &concerned);
    // No rule mentions this trigger, so its id is not looked for in the blocker lists.
    if (!concerned) return FALSE;
    BOOL changed = FALSE;
    for (auto& atom : values) {
        // Rules are tested against judgedValue, which may differ from the value stored in the
        // DEVMODE.
        const bool allowed =
            !rule || rule->allowAll || Contains(rule->allowedValues, atom->judgedValue);
        auto& b = atom->blockers;
        auto at = std::find(b.begin(), b.end(), static_cast<WORD>(t));
        // The id is added only when absent, so applying a trigger twice changes nothing and the
        // blocker count stays the number of distinct triggers. With allowed values {1, 3}, value 2
        // gains the id; a later rule allowing 2 takes it off again.
        if (allowed && at != b.end()) {
            b.erase(at);
            changed = TRUE;
        } else if (!allowed && at == b.end()) {
            b.push_back(static_cast<WORD>(t));
            changed = TRUE;
        }
    }
    return changed;
}

// A value the item does not list counts as forbidden. If a value is listed twice, one entry
// without blockers is enough to allow it.
BOOL CKinsokuItem::IsValueForbidden(int value) const {
    for (const auto& atom : values)
        if (atom->value == value && atom->blockers.empty()) return FALSE;
    return TRUE;
}

// Asks what the trigger would do at v, without touching the blocker lists, so it can test a change
// before it is made. Other triggers' blocks are not considered.
BOOL CKinsokuItem::IsForbiddenWhen(int value, SHORT t, int v) const {
    bool concerned;
    const CValidRule* rule = FindRule(*this, t, v, &concerned);
    if (!rule) return FALSE;
    // A value the item does not list is judged as itself.
    int judged = value;
    for (const auto& atom : values)
        if (atom->value == value) {
            judged = atom->judgedValue;
            break;
        }
    if (Contains(rule->allowedValues, judged)) return FALSE;
    return rule->allowAll ? FALSE : TRUE;
}

// Tries, in order, the preferred value of the matching value rule, the item's default, and the
// first listed value without blockers. Passing t as 0 skips the rule, which is what callers do
// when no single trigger is to blame.
int CKinsokuItem::ChooseAllowedValue(SHORT t, int v) const {
    bool haveCandidate = false;
    int candidate = 0;
    if (t) {
        for (const auto& rule : valueRules)
            if (rule->triggerId == t && rule->triggerValue == v) {
                if (rule->flags & 1) {
                    haveCandidate = true;
                    candidate = rule->preferredValue;
                }
                // Only the first matching rule is asked; if its flag bit 0 is clear, the default
                // takes over.
                break;
            }
    }
    if (!haveCandidate && HasDefault()) {
        haveCandidate = true;
        candidate = defaultValue;
    }
    // A forbidden preferred value leads straight to the list, not back to the default. With
    // preferred value 2 blocked, default 1 and list order 3, 1, both unblocked, the answer is 3.
    if (haveCandidate && !IsValueForbidden(candidate)) return candidate;
    for (const auto& atom : values)
        if (atom->blockers.empty()) return atom->value;
    // With every listed value blocked, the candidate is returned although it is forbidden, or 0 if
    // there is none. A caller that must not store a forbidden value has to test the result, as
    // feature 23 does in CorrectFeature.
    return haveCandidate ? candidate : 0;
}

int CKinsokuItem::GetBlockingTriggers(int value, WORD* out, int max) const {
    for (const auto& atom : values) {
        if (atom->value != value) continue;
        const int count = static_cast<int>(atom->blockers.size());
        // A null buffer or a max of 0 or less asks for the full count. Otherwise the result is the
        // number copied, so a caller that wants to know whether there is exactly one blocker must
        // leave room for two.
        if (!out || max <= 0) return count;
        const int n = std::min(count, max);
        std::copy_n(atom->blockers.begin(), n, out);
        return n;
    }
    return 0;
}

// Looks for trigger 204, one of the two that ResolveConstraints does not read from the DEVMODE. An
// unlisted value answers FALSE here, though IsValueForbidden calls it forbidden.
BOOL CKinsokuItem::IsBlockedByDeviceOptions(int value) const {
    for (const auto& atom : values)
        if (atom->value == value)
            return std::find(atom->blockers.begin(), atom->blockers.end(), 204) !=
                   atom->blockers.end();
    return FALSE;
}

// ---------------------------------------------------------------------------
// Questions of the pages

BOOL CKinsokuList::IsValueForbidden(SHORT featureId, int value) {
    CKinsokuItem* item = FindItem(featureId);
    // A feature without an item has no constraints, so any value passes. This differs from an item
    // that exists but does not list the value.
    return item ? item->IsValueForbidden(value) : FALSE;
}

BOOL CKinsokuList::IsForbiddenWhen(SHORT featureId, int value, SHORT triggerId, int triggerValue) {
    CKinsokuItem* item = FindItem(featureId);
    return item ? item->IsForbiddenWhen(value, triggerId, triggerValue) : FALSE;
}

int CKinsokuList::GetBlockingTriggers(SHORT featureId, int value, WORD* out, int max) {
    CKinsokuItem* item = FindItem(featureId);
    return item ? item->GetBlockingTriggers(value, out, max) : 0;
}

void CKinsokuList::ApplyTrigger(SHORT triggerId, int value) {
    // Only features registered under this trigger are visited; a trigger with no entry has no
    // effect.
    auto it = dependencies.find(static_cast<WORD>(triggerId));
    if (it == dependencies.end()) return;
    // Works on a copy of the list, so the loop does not depend on the map entry while items are
    // updated.
    const std::vector<WORD> features = it->second;
    for (WORD f : features)
        if (CKinsokuItem* item = FindItem(static_cast<SHORT>(f)))
            item->ApplyTrigger(triggerId, value);
}

// Each feature is noted once. The ChooseAllowed methods read this list in their second sweep to
// see which settings have already been corrected in this run.
void CKinsokuList::MarkFeatureChanged(SHORT featureId) {
    if (!IsFeatureChanged(featureId)) changedFeatures.push_back(static_cast<WORD>(featureId));
}

BOOL CKinsokuList::IsFeatureChanged(SHORT featureId) const {
    return std::find(changedFeatures.begin(), changedFeatures.end(), featureId) !=
           changedFeatures.end();
}

// The list holds what the first pass of ResolveConstraints applied: the triggers the caller moved,
// or all of them after a restart. Corrections made later do not add to it.
BOOL CKinsokuList::IsTriggerChanged(SHORT triggerId) const {
    return std::find(changedTriggers.begin(), changedTriggers.end(), triggerId) !=
           changedTriggers.end();
}

// ---------------------------------------------------------------------------
// Model lookups

SHORT CKinsokuList::GetEffectivePaperId(const DEVMODEW* devmode) {
    if (!devmode) return 0;
    const DriverDevmode* dm = Whole(devmode);
    SHORT id, width, length;
    // The output paper counts only while some layout bit is set; otherwise the sheet is the
    // document's own paper.
    if (dm->priv.layoutMode && dm->priv.outputPaperSize) {
        id = static_cast<SHORT>(dm->priv.outputPaperSize);
        width = static_cast<SHORT>(dm->priv.outputPaperWidth);
        length = static_cast<SHORT>(dm->priv.outputPaperLength);
    } else {
        id = dm->dm.dmPaperSize;
        width = dm->dm.dmPaperWidth;
        length = dm->dm.dmPaperLength;
    }
    // An id the model has a record for is returned as it is. Zero, negative and unknown ids fall
    // through to the custom papers.
    if (id > 0) {
        ModelSpecQuery paper(model, MI_PAPER_SIZES, static_cast<WORD>(id), 3);
        if (paper.lastError() == 0 && paper.Reader().size() >= 2 && paper.GetCount() > 0) return id;
    }
    // Sizes are in tenths of a millimetre, so 2970 is passed as 297.0. The result is one of two
    // ids standing for all custom papers, which lets the rules treat them as two kinds.
    return IsLongPaperSize(model, width / 10.0, length / 10.0, TRUE) ? kLongCustomPaper
                                                                     : kNormalCustomPaper;
}

// A paper the model knows gives its own record. For a custom paper a record of the same layout is
// put together from the model's limits and the actual size, so readers of the record need not tell
// the two apart.
BOOL CKinsokuList::GetPaperRecord(const DEVMODEW* devmode, void* out) {
    if (!model || !out || !devmode) return FALSE;
    const DriverDevmode* dm = Whole(devmode);
    const SHORT id = GetEffectivePaperId(devmode);
    BYTE* record = static_cast<BYTE*>(out);
    if (id != kNormalCustomPaper && id != kLongCustomPaper)
        return CopyRecord(model, MI_PAPER_SIZES, static_cast<WORD>(id), 4, kPaperRecordSize, out);
    // The copies below use this buffer up to its last byte: 40 bytes from offset 100 end at 140.
    BYTE limits[140];
    if (!CopyRecord(model, id == kNormalCustomPaper ? MI_CUSTOM_SIZE_LIMITS : MI_LONG_PAPER_LIMITS,
                    0, 1, sizeof limits, limits))
        return FALSE;
    std::memset(record, 0, kPaperRecordSize);
    // Stores the id from the DEVMODE, not 456 or 457, because the user paper is looked up by this
    // field a few steps later.
    Put16(record, 0, dm->priv.outputPaperSize ? dm->priv.outputPaperSize : dm->dm.dmPaperSize);
    std::memcpy(record + 24, limits + 20, 8);
    std::memcpy(record + 48, limits + 28, 8);
    std::memcpy(record + 56, limits + 36, 24);
    // These 8 bytes cover offsets 80 and 84, from which ChooseAllowedMedia and ChooseAllowedSource
    // take the media and source that go with a paper.
    std::memcpy(record + 80, limits + 60, 8);
    std::memcpy(record + 88, limits + 68, 32);
    std::memcpy(record + 120, limits + 100, 40);
    const UserPaperRecord* user = userPapers ? userPapers->FindById(Get16(record, 0)) : nullptr;
    if (user) {
        Put16(record, 4, user->metric ? 2 : 1);
        Put16(record, 8, user->widthMm10);
        Put16(record, 10, user->lengthMm10);
        // Offsets 12 and 14 count 600 units to the inch, so hundredths of an inch are multiplied
        // by 6: 850 becomes 5100.
        Put16(record, 12, user->widthIn100 * 6);
        Put16(record, 14, user->lengthIn100 * 6);
        // Offsets 32 to 38 repeat the size with width and length exchanged; GetMaxPosterGrid reads
        // them for any orientation but portrait.
        Put16(record, 32, user->lengthMm10);
        Put16(record, 34, user->widthMm10);
        Put16(record, 36, user->lengthIn100 * 6);
        Put16(record, 38, user->widthIn100 * 6);
        return TRUE;
    }
    SHORT width = 0, length = 0;
    // The record is already partly filled when this fails, so only the return value tells whether
    // it can be used.
    if (!GetOutputPaperSize(model, dm, &width, &length) || width <= 0 || length <= 0) return FALSE;
    Put16(record, 4, 2);
    Put16(record, 8, width);
    Put16(record, 10, length);
    // Tenths of a millimetre to 600 units per inch, rounded down: 2100 * 600 / 254 gives 4960.
    Put16(record, 12, width * 600 / 254);
    Put16(record, 14, length * 600 / 254);
    Put16(record, 32, length);
    Put16(record, 34, width);
    Put16(record, 36, length * 600 / 254);
    Put16(record, 38, width * 600 / 254);
    return TRUE;
}

BOOL CKinsokuList::GetMediaRecord(int mediaType, void* out) {
    // The model is asked by a 16-bit index, so a larger number would be cut to some other type's
    // index. Zero names no particular type.
    if (!model || !out || mediaType <= 0 || mediaType > 0xFFFF) return FALSE;
    return CopyRecord(model, MI_MEDIA_TYPES, static_cast<WORD>(mediaType), 3, kMediaRecordSize,
                      out);
}

BOOL CKinsokuList::GetSourceRecord(int source, void* out) {
    if (!model || !out || source <= 0 || source > 0xFFFF) return FALSE;
    // Standard sources are asked first; an optional tray is tried only when the number is not
    // found among them.
    return CopyRecord(model, MI_PAPER_SOURCES, static_cast<WORD>(source), 3, kSourceRecordSize,
                      out) ||
           CopyRecord(model, MI_OPTIONAL_TRAYS, static_cast<WORD>(source), 3, kSourceRecordSize,
                      out);
}

// ---------------------------------------------------------------------------
// Replacement choices

SHORT CKinsokuList::ChooseAllowedPaper(CKinsokuItem* item, const DEVMODEW* devmode) {
    // Looks for a paper that suits what the user has just set: the one named by the record of the
    // current media, then of the current source. The item's general choice is the last resort.
    if (!item) return 1;
    const DriverDevmode* dm = Whole(devmode);
    BYTE media[kMediaRecordSize], source[kSourceRecordSize];
    const bool haveMedia = GetMediaRecord(static_cast<int>(dm->dm.dmMediaType), media);
    const bool haveSource = GetSourceRecord(dm->dm.dmDefaultSource, source);
    // The first sweep follows settings whose triggers were applied in the first pass, the second
    // those the resolver itself corrected. A setting the caller moved therefore outweighs one that
    // was only adjusted. Within a sweep, media comes before source.
    for (int sweep = 1; sweep <= 2; ++sweep) {
        const bool mediaMoved = sweep == 1 ? IsTriggerChanged(208) : IsFeatureChanged(2);
        // The named paper is taken only if the media trigger bears on this item, the record was
        // read and the paper is not itself forbidden; otherwise the search goes on.
        if (mediaMoved && HasDependency(208, item->featureId) && haveMedia &&
            !item->IsValueForbidden(Get16(media, 32)))
            return Get16(media, 32);
        const bool sourceMoved = sweep == 1 ? IsTriggerChanged(209) : IsFeatureChanged(3);
        if (sourceMoved && HasDependency(209, item->featureId) && haveSource &&
            !item->IsValueForbidden(Get16(source, 32)))
            return Get16(source, 32);
    }
    return static_cast<SHORT>(item->ChooseAllowedValue(0, 0));
}

// Works like ChooseAllowedPaper, with paper and source as the settings to follow. Features 2 and
// 25 each have their own source; other media features go straight to the general choice.
int CKinsokuList::ChooseAllowedMedia(CKinsokuItem* item, const DEVMODEW* devmode) {
    if (!item) return 1;
    const DriverDevmode* dm = Whole(devmode);
    SHORT sourceTrigger, sourceFeature, sourceValue;
    if (item->featureId == 2) {
        sourceTrigger = 209, sourceFeature = 3, sourceValue = dm->dm.dmDefaultSource;
    } else if (item->featureId == 25) {
        // The first page is matched with its own source, but with the same paper as the rest of
        // the job.
        sourceTrigger = 228, sourceFeature = 26;
        sourceValue = static_cast<SHORT>(dm->priv.firstPageSource);
    } else {
        return item->ChooseAllowedValue(0, 0);
    }
    BYTE paper[kPaperRecordSize], source[kSourceRecordSize];
    const bool havePaper = GetPaperRecord(devmode, paper);
    const bool haveSource = GetSourceRecord(sourceValue, source);
    // Paper comes before source in both sweeps. If both triggers were applied in the first pass
    // and the paper names an allowed media, the source is not asked.
    for (int sweep = 1; sweep <= 2; ++sweep) {
        const bool paperMoved = sweep == 1 ? IsTriggerChanged(205) : IsFeatureChanged(1);
        if (paperMoved && HasDependency(205, item->featureId) && havePaper &&
            !item->IsValueForbidden(Get16(paper, 80)))
            return Get16(paper, 80);
        const bool sourceMoved =
            sweep == 1 ? IsTriggerChanged(sourceTrigger) : IsFeatureChanged(sourceFeature);
        if (sourceMoved && HasDependency(sourceTrigger, item->featureId) && haveSource &&
            !item->IsValueForbidden(Get16(source, 36)))
            return Get16(source, 36);
    }
    return item->ChooseAllowedValue(0, 0);
}

// The counterpart of ChooseAllowedMedia: follows the paper, then the media belonging to the same
// part of the job. Without an item the answer is 7, the automatic source.
SHORT CKinsokuList::ChooseAllowedSource(CKinsokuItem* item, const DEVMODEW* devmode) {
    if (!item) return 7;
    const DriverDevmode* dm = Whole(devmode);
    SHORT mediaTrigger, mediaFeature;
    DWORD mediaValue;
    // Pairs each source feature with the trigger, feature and field of its media: 3 with 2, 26
    // with 25, 28 with 27 and 30 with 29. A new source feature needs a case here, or only the
    // general choice applies to it.
    switch (item->featureId) {
        case 3:
            mediaTrigger = 208, mediaFeature = 2, mediaValue = dm->dm.dmMediaType;
            break;
        case 26:
            mediaTrigger = 227, mediaFeature = 25, mediaValue = dm->priv.firstPageMediaType;
            break;
        case 28:
            mediaTrigger = 230, mediaFeature = 27, mediaValue = dm->priv.frontCoverMedia;
            break;
        case 30:
            mediaTrigger = 231, mediaFeature = 29, mediaValue = dm->priv.backCoverMedia;
            break;
        default:
            return static_cast<SHORT>(item->ChooseAllowedValue(0, 0));
    }
    BYTE paper[kPaperRecordSize], media[kMediaRecordSize];
    const bool havePaper = GetPaperRecord(devmode, paper);
    const bool haveMedia = GetMediaRecord(static_cast<int>(mediaValue), media);
    // The same two sweeps as for paper and media. The paper's source is at offset 84 of its
    // record, the media's at offset 36.
    for (int sweep = 1; sweep <= 2; ++sweep) {
        const bool paperMoved = sweep == 1 ? IsTriggerChanged(205) : IsFeatureChanged(1);
        if (paperMoved && HasDependency(205, item->featureId) && havePaper &&
            !item->IsValueForbidden(Get16(paper, 84)))
            return Get16(paper, 84);
        const bool mediaMoved =
            sweep == 1 ? IsTriggerChanged(mediaTrigger) : IsFeatureChanged(mediaFeature);
        if (mediaMoved && HasDependency(mediaTrigger, item->featureId) && haveMedia &&
            !item->IsValueForbidden(Get16(media, 36)))
            return Get16(media, 36);
    }
    return static_cast<SHORT>(item->ChooseAllowedValue(0, 0));
}

// Auto Select is no tray the user chose: a program asking for a paper the
// automatic choice cannot feed (an envelope, as a page setup asks) gets the
// source that paper names for itself, as it would asking with that source.
BOOL CKinsokuList::MoveOffAutoSelect(DriverDevmode* dm) {
    constexpr SHORT kAutoSelect = 7;
    if (!dm) return FALSE;
    DEVMODEW& m = dm->dm;
    CKinsokuItem* paperItem = FindItem(1);
    if (!paperItem || m.dmDefaultSource != kAutoSelect) return FALSE;
    WORD blockers[2];
    // Room for two ids makes a result of 1 mean exactly one blocker. If anything besides trigger
    // 209 forbids the paper, a new source would not free it.
    if (paperItem->GetBlockingTriggers(m.dmPaperSize, blockers, 2) != 1 || blockers[0] != 209)
        return FALSE;
    BYTE record[kPaperRecordSize];
    // Looks up dmPaperSize itself, not the effective paper, because the paper being rescued is the
    // document's.
    if (m.dmPaperSize <= 0 || !CopyRecord(model, MI_PAPER_SIZES, static_cast<WORD>(m.dmPaperSize),
                                          4, kPaperRecordSize, record))
        return FALSE;
    const SHORT source = Get16(record, 84);
    CKinsokuItem* sourceItem = FindItem(3);
    // All tests come before the first change: the source must be a real one, allowed at present,
    // and must itself accept the paper. A FALSE result thus leaves the DEVMODE as it was.
    if (source <= 0 || source == kAutoSelect || !sourceItem ||
        sourceItem->IsValueForbidden(source) ||
        paperItem->IsForbiddenWhen(m.dmPaperSize, 209, source))
        return FALSE;
    MarkFeatureChanged(3);
    m.dmDefaultSource = source;
    // Applied at once, which takes 209 off the paper's blockers; otherwise the paper would count
    // as forbidden until the next pass.
    ApplyTrigger(209, source);
    return TRUE;
}

// A fitted, zoomed, posterised or imposed page prints on the output paper:
// that sheet is what a tray feeds, and the source's rules follow it (the
// paper triggers take the sheet's paper). Moving the source to the tray of
// the document's paper (an envelope's, say) would feed the sheet from there.
BOOL CKinsokuList::OnlyTheSheetIsFed(const DriverDevmode* dm) {
    constexpr WORD kSourceTrigger = 209;
    // Without a layout bit, or with the same paper on both sides, the document's paper is the
    // sheet and gets no exemption.
    if (!dm || !dm->priv.layoutMode || !dm->priv.outputPaperSize ||
        dm->priv.outputPaperSize == static_cast<WORD>(dm->dm.dmPaperSize))
        return FALSE;
    WORD blockers[8];
    // Asks for the count first, then for exactly that many ids. No blockers, or more than the
    // buffer holds, answers FALSE.
    const int n = GetBlockingTriggers(1, dm->dm.dmPaperSize, nullptr, 0);
    if (n <= 0 || n > 8 || GetBlockingTriggers(1, dm->dm.dmPaperSize, blockers, n) != n)
        return FALSE;
    return std::all_of(blockers, blockers + n, [](WORD t) { return t == kSourceTrigger; });
}

// ---------------------------------------------------------------------------
// Poster limit

BOOL CKinsokuList::GetMaxPosterGrid(const DEVMODEW* devmode, SHORT* columns, SHORT* rows) {
    if (!devmode || !columns || !rows) return FALSE;
    BYTE record[kPaperRecordSize];
    if (!GetPaperRecord(devmode, record)) return FALSE;
    const DriverDevmode* dm = Whole(devmode);
    const bool portrait = dm->dm.dmOrientation == 1;
    SHORT width = Get16(record, portrait ? 8 : 32), length = Get16(record, portrait ? 10 : 34);
    const int marginAcross = Get16(record, portrait ? 24 : 48);
    const int marginDown = Get16(record, portrait ? 26 : 50);
    SHORT outWidth = 0, outLength = 0;
    // The output paper's size, where there is one, replaces the size from the record; the margins
    // still come from the record.
    if (GetOutputPaperSize(model, dm, &outWidth, &outLength)) width = outWidth, length = outLength;
    // 32 bits: a long paper at 1200 dpi is wider than 16 bits hold.
    const int64_t dpi = dm->dm.dmPrintQuality;
    // Tenths of a millimetre times dpi over 254 gives dots, less the margin on both sides. A width
    // of 2100 at 600 dpi with a margin of 100 leaves 4760.
    const int64_t w = static_cast<int64_t>(width * dpi / 254.0 - 2 * marginAcross);
    const int64_t l = static_cast<int64_t>(length * dpi / 254.0 - 2 * marginDown);
    if (w <= 0 || l <= 0) return FALSE;
    // Rescales the overlap from its own resolution to the job's: 60 at 600 becomes 120 at 1200
    // dpi. A zero resolution would divide by zero and counts as no overlap.
    const int64_t h =
        dm->priv.lengthResolution ? dpi * dm->priv.posterOverlap / dm->priv.lengthResolution : 0;
    // An overlap as wide as the printable area leaves no room for a tile:
    // there is no limit to report.
    if (h < 0 || h >= w || h >= l || h >= 32767) return FALSE;
    // Tiles share their overlap, so n of them span n * (w - h) + h. With w 4760 and h 100, 32667 /
    // 4660 gives 7 columns, spanning 32720 dots. The result is raised to at least 1 when not even
    // one tile fits.
    const int64_t c = (32767 - h) / (w - h), r = (32767 - h) / (l - h);
    *columns = static_cast<SHORT>(std::clamp<int64_t>(c, 1, 32767));
    *rows = static_cast<SHORT>(std::clamp<int64_t>(r, 1, 32767));
    return TRUE;
}

void CKinsokuList::CorrectPosterGrid(DriverDevmode* dm) {
    SHORT maxColumns, maxRows;
    if (!GetMaxPosterGrid(&dm->dm, &maxColumns, &maxRows)) return;
    // A poster of one tile is no poster, so 1 by 1 becomes 2 by 2 where both directions have room.
    if (maxColumns > 1 && maxRows > 1 && dm->priv.posterColumns == 1 && dm->priv.posterRows == 1)
        dm->priv.posterColumns = dm->priv.posterRows = 2;
    // One direction over its limit resets both, to the smaller limit: a 5 by 5 grid under limits
    // of 7 and 4 becomes 4 by 4.
    if (maxColumns < dm->priv.posterColumns || maxRows < dm->priv.posterRows)
        dm->priv.posterColumns = dm->priv.posterRows =
            static_cast<WORD>(std::min(maxColumns, maxRows));
}

// ---------------------------------------------------------------------------
// Trigger values

int CKinsokuList::GetTriggerValue(SHORT t, const DriverDevmode* d) {
    const PrivateDevmode& p = d->priv;
    const DEVMODEW& m = d->dm;
    auto paper = [&] { return static_cast<int>(GetEffectivePaperId(&m)); };
    auto orientation = [&] { return static_cast<int>(GetEffectiveOrientation(d)); };
    switch (t) {
        case 205:
            return paper();
        case 206:
            // Orientation in the high word, paper in the low: orientation 2 with paper 9 gives
            // 0x20009.
            return orientation() * 0x10000 + paper();
        case 207:
            return paper();
        case 208:
            return static_cast<int>(m.dmMediaType);
        case 209:
            return m.dmDefaultSource;
        case 210:
            return m.dmCopies;
        case 211:
            return m.dmCollate;
        case 212: {
            int sort = p.sortMethod;
            // Collating turns an even sort method into the odd one above it, so 2 with collation
            // is judged as 3. The DEVMODE itself is not altered.
            if (m.dmCollate == 1 && (sort == 0 || sort == 2 || sort == 4)) ++sort;
            return sort;
        }
        case 213:
            // The masked bit is returned in place, 0 or 2 and not 0 or 1, and the rules have to
            // use the same numbers. The other layout and cover bits follow suit.
            return p.layoutMode & 0x2;
        case 214:
            return (p.layoutMode & 0x2) * 0x10000 | p.duplexType;
        case 215:
            return p.layoutMode & 0x4;
        case 216:
            return p.layoutMode & 0x1;
        case 217:
            return p.layoutMode & 0x8;
        case 218:
            return p.layoutMode & 0x10;
        case 219:
            return p.punch;
        case 220:
            return p.staple;
        case 221:
            return p.outputTray;
        case 222:
            return Packed(p.staple, p.layoutMode & 0x2);
        case 223:
            return p.coverFlags & 0x1;
        case 224:
            return p.coverFlags & 0x2;
        case 225:
            return m.dmDuplex;
        case 226:
            return p.graphicsMode;
        case 227:
            return static_cast<int>(p.firstPageMediaType);
        case 228:
            return p.firstPageSource;
        case 229:
            return p.reverseOrder;
        case 230:
            return Packed(p.frontCoverPrinted, p.frontCoverMedia & 0xFFFF);
        case 231:
            return Packed(p.backCoverPrinted, p.backCoverMedia & 0xFFFF);
        case 232:
            return p.frontCoverSource;
        case 233:
            return p.backCoverSource;
        case 234:
            return (p.coverFlags & 0x3) * 0x10000 | p.duplexType;
        case 235:
            return m.dmDuplex * 0x10000 | p.duplexType;
        case 236:
            // Three settings in one number: paper in the low word, staple from bit 16, orientation
            // from bit 24. Paper 9, staple 2 and orientation 1 give 0x01020009. The sum is
            // unsigned so that large values wrap instead of overflowing an int.
            return static_cast<int>(static_cast<unsigned>(paper()) + p.staple * 0x10000u +
                                    static_cast<unsigned>(orientation()) * 0x1000000u);
        case 237:
            return static_cast<int>(static_cast<unsigned>(paper()) + p.punch * 0x10000u +
                                    static_cast<unsigned>(orientation()) * 0x1000000u);
        case 238:
            return p.skipBlankPages;
        case 239:
            return p.halftone;
        case 240:
            return p.colorMode;
        case 241:
            return p.jobType;
        default:
            // An unknown trigger reads the same in any DEVMODE and so never counts as changed.
            return 0;
    }
}

// ---------------------------------------------------------------------------
// Resolution

int CKinsokuList::ResolveConstraints(DEVMODEW* target, BOOL restart) {
    // Applies the triggers that moved, corrects the features, and repeats until a pass changes
    // nothing or the pass limit is reached. The return value is 0 on every path; lastPassCount
    // tells how many passes ran.
    lastPassCount = 0;
    if (!target) return 0;
    DriverDevmode* dm = Whole(target);
    changedFeatures.clear();
    changedTriggers.clear();
    // With resolved at 0 the comparison with the snapshot is bypassed and the first pass applies
    // every trigger, as is needed when there is no earlier result to build on.
    if (restart) resolved = 0;
    int last = 0;
    for (int pass = 1; pass <= kMaxResolvePasses; ++pass) {
        // The snapshot dates from before the last corrections, so equality means they changed
        // nothing. A DEVMODE unchanged since the previous call returns here at once, with
        // lastPassCount 0.
        if (resolved && std::memcmp(dm, &this->devmode, sizeof this->devmode) == 0) return 0;
        lastPassCount = pass;
        for (WORD t : triggerOrder) {
            const SHORT trigger = static_cast<SHORT>(t);
            bool changed = false;
            int value = last;
            // Triggers 204 and 242 have no value in the DEVMODE. They never count as changed, so
            // they are applied only while resolved is 0.
            if (trigger != 204 && trigger != 242) {
                value = GetTriggerValue(trigger, dm);
                changed = value != GetTriggerValue(trigger, &this->devmode);
                last = value;
            }
            // The blocker lists persist between passes and calls, so a trigger with an unchanged
            // value has already left its mark.
            if (resolved && !changed) continue;
            // Recorded in the first pass only, to keep the caller's changes apart from the
            // resolver's own corrections when a replacement is chosen.
            if (pass == 1) changedTriggers.push_back(t);
            ApplyTrigger(trigger, value);
        }
        // Taken before the corrections, so that the next pass sees each of them as a difference
        // and applies its triggers. Taken afterwards, the loop would end without following them
        // up.
        std::memcpy(&this->devmode, dm, sizeof this->devmode);
        // The order matters: a corrected paper, media or source applies its triggers at once, and
        // features later in the list are judged by the result.
        for (WORD f : featureOrder) CorrectFeature(static_cast<SHORT>(f), dm);
        resolved = 1;
    }
    // Also reached when the passes run out; the corrections of the last pass have then not been
    // checked by another.
    return 0;
}

// Replaces one setting if it is forbidden and notes the feature as changed, which steers later
// replacements. A feature without an item is left alone.
void CKinsokuList::CorrectFeature(SHORT f, DriverDevmode* dm) {
    PrivateDevmode& p = dm->priv;
    DEVMODEW& m = dm->dm;
    // Comes before the item lookup, so the grid is kept within its limit even for a model that has
    // no item for feature 14.
    if (f == 14) CorrectPosterGrid(dm);
    CKinsokuItem* item = FindItem(f);
    if (!item) return;
    auto forbidden = [&](int v) { return item->IsValueForbidden(v); };
    auto choice = [&] { return item->ChooseAllowedValue(0, 0); };
    // For a setting that is one bit of a shared word. The item's values are 0 or the bit itself,
    // so the choice can be or-ed in: layoutMode 0x6 with bit 0x2 and choice 0 becomes 0x4, and the
    // other modes survive.
    auto bitFeature = [&](WORD& field, WORD bit, bool sync) {
        if (!forbidden(field & bit)) return;
        MarkFeatureChanged(f);
        field = static_cast<WORD>((field & ~bit) | choice());
        if (sync) SyncFitToPaperLayout(dm);
    };
    auto plain = [&](WORD& field) {
        if (!forbidden(field)) return;
        MarkFeatureChanged(f);
        field = static_cast<WORD>(choice());
    };
    switch (f) {
        case 1:
            // A paper given by its measurements is the caller's own and is not exchanged for a
            // listed one.
            if (m.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH)) return;
            if (!forbidden(m.dmPaperSize)) return;
            // Two ways to keep the document's paper: it is not the sheet being fed, or another
            // source can feed it. The order matters, since the second test moves the source when
            // it succeeds.
            if (OnlyTheSheetIsFed(dm) || MoveOffAutoSelect(dm)) return;
            MarkFeatureChanged(f);
            m.dmPaperSize = ChooseAllowedPaper(item, &m);
            // The measurements belonged to the replaced paper and would mislead a size taken from
            // them later.
            m.dmPaperWidth = m.dmPaperLength = 0;
            // The source and media are corrected against the paper as it is
            // now, not the one it replaced.
            for (SHORT t : kPaperTriggers) ApplyTrigger(t, GetTriggerValue(t, dm));
            return;
        case 2:
            if (!forbidden(static_cast<int>(m.dmMediaType))) return;
            MarkFeatureChanged(f);
            m.dmMediaType = static_cast<DWORD>(ChooseAllowedMedia(item, &m));
            // Applied here and not left to the next pass, so that a source corrected after this is
            // matched to the new media.
            ApplyTrigger(208, static_cast<int>(m.dmMediaType));
            return;
        case 3:
            if (!forbidden(m.dmDefaultSource)) return;
            MarkFeatureChanged(f);
            m.dmDefaultSource = ChooseAllowedSource(item, &m);
            ApplyTrigger(209, m.dmDefaultSource);
            return;
        case 4:
            return plain(p.outputTray);
        case 5:
            return plain(p.punch);
        case 6:
            return plain(p.staple);
        case 7:
            return plain(p.rotate180);
        case 8:
            if (!forbidden(m.dmCollate)) return;
            MarkFeatureChanged(f);
            m.dmCollate = static_cast<SHORT>(choice());
            return;
        case 9: {
            if (!forbidden(p.sortMethod)) return;
            MarkFeatureChanged(f);
            const int s = p.sortMethod;
            const int base = (s == 0 || s == 2 || s == 4)   ? 0
                             : (s == 1 || s == 3 || s == 5) ? 1
                                                            : -1;
            // Keeps the collated or uncollated half of the method and drops the rest: a forbidden
            // 4 becomes 0 and a forbidden 5 becomes 1. If that is forbidden too, the general
            // choice decides.
            p.sortMethod = static_cast<WORD>(base >= 0 && !forbidden(base) ? base : choice());
            return;
        }
        case 10:
            return bitFeature(p.layoutMode, 0x2, true);
        case 11:
            return bitFeature(p.layoutMode, 0x1, true);
        case 12:
            return bitFeature(p.layoutMode, 0x8, false);
        case 13:
            return bitFeature(p.layoutMode, 0x10, true);
        case 14:
            return bitFeature(p.layoutMode, 0x4, true);
        case 15:
            return plain(p.reverseOrder);
        case 16:
            return plain(p.mirrorImage);
        case 17:
            return plain(p.frontCoverPrinted);
        case 18:
            return bitFeature(p.coverFlags, 0x1, false);
        case 19:
            return plain(p.backCoverPrinted);
        case 20:
            return bitFeature(p.coverFlags, 0x2, false);
        case 21:
            return plain(p.duplexType);
        case 22: {
            if (!forbidden(m.dmDuplex)) return;
            MarkFeatureChanged(f);
            WORD blockers[2];
            const int n = item->GetBlockingTriggers(m.dmDuplex, blockers, 2);
            // When stapling (trigger 220) is the only blocker, the rule for that staple position
            // may name a preferred duplex setting. With two or more blockers no single rule can
            // speak for all of them.
            const int value =
                n == 1 && blockers[0] == 220 ? item->ChooseAllowedValue(220, p.staple) : choice();
            m.dmDuplex = static_cast<SHORT>(value);
            // Value 1 is one-sided printing, where a duplex margin has no use.
            if (value == 1) p.duplexMarginOn &= ~DWORD{0x1};
            return;
        }
        case 23: {
            if (!forbidden(p.driverCopies)) return;
            const int value = choice();
            // The general choice may itself be forbidden when every value is blocked; the old
            // count is then kept and the feature is not noted as changed.
            if (forbidden(value)) return;
            MarkFeatureChanged(f);
            p.driverCopies = static_cast<WORD>(value);
            return;
        }
        case 24:
            return plain(p.firstPagePaperOn);
        case 25:
        case 27:
        case 29: {
            // The first page and both covers share the correction and differ only in the field.
            // The reference writes straight into the private part.
            DWORD& field = f == 25   ? p.firstPageMediaType
                           : f == 27 ? p.frontCoverMedia
                                     : p.backCoverMedia;
            if (!forbidden(static_cast<int>(field))) return;
            MarkFeatureChanged(f);
            field = static_cast<DWORD>(ChooseAllowedMedia(item, &m));
            if (f == 27) ApplyTrigger(230, static_cast<int>(field));
            if (f == 29) ApplyTrigger(231, static_cast<int>(field));
            return;
        }
        case 26:
        case 28:
        case 30: {
            // Laid out like the media case above; ChooseAllowedSource finds the matching media
            // from the item's feature id.
            WORD& field = f == 26   ? p.firstPageSource
                          : f == 28 ? p.frontCoverSource
                                    : p.backCoverSource;
            if (!forbidden(field)) return;
            MarkFeatureChanged(f);
            field = static_cast<WORD>(ChooseAllowedSource(item, &m));
            return;
        }
        case 31:
            return plain(p.skipBlankPages);
        case 32:
            return plain(p.halftone);
        case 33:
            return plain(p.graphicsMode);
        case 34: {
            if (!forbidden(p.printQualityMode)) return;
            MarkFeatureChanged(f);
            p.printQualityMode = static_cast<WORD>(choice());
            const WORD mode = p.printQualityMode;
            BYTE record[32];
            // The resolution fields have to follow the quality mode. A mode outside 1 to 4 uses
            // the record of mode 2, and if no record is found the old resolution stays.
            if (FindResolutionRecord(model, mode >= 1 && mode <= 4 ? mode : 2, record)) {
                m.dmPrintQuality = Get16(record, 4);
                m.dmYResolution = Get16(record, 8);
            }
            return;
        }
        case 35:
            return plain(p.tonerSave);
        case 37: {
            // The item knows only off and on, 0 and 1, so bit 0x2 is translated on the way in and
            // back again on the way out.
            const int on = (p.watermarkFlags & 0x2) ? 1 : 0;
            if (!forbidden(on)) return;
            MarkFeatureChanged(f);
            p.watermarkFlags = (p.watermarkFlags & ~DWORD{0x2}) | (choice() ? 0x2 : 0);
            return;
        }
        case 38: {
            // Either of the two low bits counts as on. Both are cleared before the choice goes in,
            // so a choice of 1 leaves just bit 0x1.
            const int on = (p.overlayFlags & 0x3) ? 1 : 0;
            if (!forbidden(on)) return;
            MarkFeatureChanged(f);
            p.overlayFlags = (p.overlayFlags & ~DWORD{0x3}) | static_cast<DWORD>(choice());
            return;
        }
        case 39:
            return plain(p.bookletUnit);
        case 41:
            return plain(p.textAsBlack);
        case 43:
            // Asks whether a margin may be on at all, not whether the present setting is allowed.
            // Where it may, the bit simply follows duplexMargin, on for any nonzero width, and
            // this is not noted as a change.
            if (forbidden(1)) {
                MarkFeatureChanged(f);
                p.duplexMarginOn = (p.duplexMarginOn & ~DWORD{0x1}) | (choice() & 0x1);
            } else if (p.duplexMargin) {
                p.duplexMarginOn |= 0x1;
            } else {
                p.duplexMarginOn &= ~DWORD{0x1};
            }
            return;
        default:
            return;
    }
}

}  // namespace uispec
