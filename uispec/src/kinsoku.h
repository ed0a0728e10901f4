// The constraint engine: the selectable values of the 43 settings (features),
// the 39 pieces of derived DEVMODE state (triggers), the rules that say which
// values stay allowed while a trigger has a value, and the option lists built
// from the model data.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "mdlspec/devmode.h"
#include "uispec/src/capabilities.h"
#include "uispec/src/installed_options.h"
#include "uispec/shared/model_binding.h"
#include "uispec/src/user_paper.h"
#include "winplat/windows.h"

namespace uispec {

inline constexpr SHORT kFirstFeatureId = 1;
inline constexpr SHORT kLastFeatureId = 43;
inline constexpr SHORT kFirstTriggerId = 204;
inline constexpr SHORT kLastTriggerId = 242;
inline constexpr int kEnableSlots = 83;
// Trigger t keeps its enable flag at t - 160.
inline constexpr int kTriggerSlotBase = 160;
// The finisher id that stands for "no finisher".
inline constexpr SHORT kNoFinisher = 99;
// Corrections that undo each other would never settle; the resolver stops
// after this many passes and keeps the last pass's DEVMODE.
inline constexpr int kMaxResolvePasses = 64;

struct FeatureValueNode {
    SHORT value;
    int stringId;
    int iconId;
    int forbidden;
    FeatureValueNode* next;
};

struct CKinsokuAtom {
    SHORT featureId = 0;
    int value = 0;
    int stringId = 0;
    int iconId = 0;
    // The value the rules judge: the value itself, but for a user paper the
    // custom-size class of its size (456 normal, 457 long), as the rules know
    // user papers only by that class.
    int judgedValue = 0;
    std::vector<WORD> blockers;  // triggers that currently forbid the value
};

struct CValidRule {
    SHORT triggerId = 0;
    int triggerValue = 0;
    int preferredValue = 0;
    std::vector<DWORD> allowedValues;
    int allowAll = 0;
    DWORD flags = 0;  // bit 0: preferredValue is set
};

class CKinsokuItem {
  public:
    explicit CKinsokuItem(SHORT feature) : featureId(feature) {}
    CKinsokuItem(const CKinsokuItem&) = delete;
    CKinsokuItem& operator=(const CKinsokuItem&) = delete;

    // An existing value gets the new texts and the answer is the atom count;
    // a new value is appended and the answer is its index.
    int AddValue(int value, int stringId, int iconId);
    CValidRule* GetTriggerRule(SHORT triggerId);
    CValidRule* GetValueRule(SHORT triggerId, int triggerValue);
    BOOL AddAllowedValues(SHORT triggerId, int triggerValue, const WORD* values, DWORD count);
    int RemoveTrigger(SHORT triggerId);
    void Clear();

    // The atoms' blockers under the trigger's value; TRUE when any changed.
    BOOL ApplyTrigger(SHORT triggerId, int value);
    BOOL IsValueForbidden(int value) const;
    BOOL IsForbiddenWhen(int value, SHORT triggerId, int triggerValue) const;
    int ChooseAllowedValue(SHORT triggerId, int triggerValue) const;
    int GetBlockingTriggers(int value, WORD* out, int max) const;
    BOOL IsBlockedByDeviceOptions(int value) const;
    void SetDefault(int value) {
        defaultValue = value;
        flags |= 1;
    }
    bool HasDefault() const { return flags & 1; }
    // Values of the list in list order.
    std::vector<int> Values() const;
    CKinsokuAtom* FindAtom(int value);

    SHORT featureId;
    int defaultValue = 0;
    std::vector<std::unique_ptr<CKinsokuAtom>> values;
    std::vector<std::unique_ptr<CValidRule>> valueRules;
    std::vector<std::unique_ptr<CValidRule>> triggerRules;
    std::vector<FeatureValueNode> nodes;
    int nodesDirty = 1;
    DWORD flags = 0;
};

class CKinsokuList {
  public:
    // The DEVMODE must be a whole DriverDevmode or null. The enable flags are
    // taken from it once; a list is built anew when the capability words change.
    CKinsokuList(ModelBinding* model, CUserPaper* userPapers, const DEVMODEW* devmode);
    virtual ~CKinsokuList();
    CKinsokuList(const CKinsokuList&) = delete;
    CKinsokuList& operator=(const CKinsokuList&) = delete;

    void InitIdOrder();
    BOOL IsIdEnabled(SHORT id) const;
    static bool IsFeatureId(SHORT id) { return id >= kFirstFeatureId && id <= kLastFeatureId; }
    static bool IsTriggerId(SHORT id) { return id >= kFirstTriggerId && id <= kLastTriggerId; }

    CKinsokuItem* GetOrCreateItem(SHORT featureId);
    CKinsokuItem* FindItem(SHORT featureId);
    CKinsokuItem* FindDependentItem(SHORT featureId, SHORT triggerId);
    void DeleteItem(SHORT featureId);

    BOOL AddDependency(SHORT triggerId, SHORT featureId);
    BOOL HasDependency(SHORT triggerId, SHORT featureId) const;
    BOOL IsDependentFeature(SHORT featureId) const;
    void RemoveDependency(SHORT triggerId, SHORT featureId);

    // Corrects a whole DriverDevmode in place until no setting is forbidden,
    // in at most kMaxResolvePasses passes. Always 0.
    int ResolveConstraints(DEVMODEW* devmode, BOOL restart);
    void ApplyTrigger(SHORT triggerId, int value);
    SHORT ChooseAllowedPaper(CKinsokuItem* item, const DEVMODEW* devmode);
    int ChooseAllowedMedia(CKinsokuItem* item, const DEVMODEW* devmode);
    SHORT ChooseAllowedSource(CKinsokuItem* item, const DEVMODEW* devmode);
    void MarkFeatureChanged(SHORT featureId);
    BOOL IsFeatureChanged(SHORT featureId) const;
    BOOL IsTriggerChanged(SHORT triggerId) const;
    // The trigger's value computed from a whole DriverDevmode.
    int GetTriggerValue(SHORT triggerId, const DriverDevmode* dm);

    SHORT GetEffectivePaperId(const DEVMODEW* devmode);
    BOOL GetPaperRecord(const DEVMODEW* devmode, void* record160);
    BOOL GetMediaRecord(int mediaType, void* record208);
    BOOL GetSourceRecord(int source, void* record200);

    BOOL IsValueForbidden(SHORT featureId, int value);
    BOOL IsForbiddenWhen(SHORT featureId, int value, SHORT triggerId, int triggerValue);
    int GetBlockingTriggers(SHORT featureId, int value, WORD* out, int max);
    BOOL GetMaxPosterGrid(const DEVMODEW* devmode, SHORT* columns, SHORT* rows);
    // With the source Auto Select and a paper only that source forbids,
    // whose record names a source that takes it: that source is chosen (and
    // applied) in place of the paper's replacement. FALSE, changing nothing,
    // otherwise.
    BOOL MoveOffAutoSelect(DriverDevmode* dm);
    // TRUE when a layout prints the pages on an output paper other than the
    // document's and only the source rules the document's paper out: the
    // tray feeds the sheet, never that paper, so neither is to be changed
    // for it (the source is judged against the sheet's paper).
    BOOL OnlyTheSheetIsFed(const DriverDevmode* dm);

    SHORT firstFeatureId = kFirstFeatureId;
    SHORT lastFeatureId = kLastFeatureId;
    SHORT firstTriggerId = kFirstTriggerId;
    SHORT lastTriggerId = kLastTriggerId;
    DriverDevmode devmode{};
    std::map<WORD, std::unique_ptr<CKinsokuItem>> items;
    int resolved = 0;
    std::map<WORD, std::vector<WORD>> dependencies;
    int metric = 0;
    std::vector<WORD> changedFeatures;
    std::vector<WORD> enabled;
    ModelBinding* model;
    CUserPaper* userPapers;
    std::vector<WORD> changedTriggers;
    std::vector<WORD> featureOrder;
    std::vector<WORD> triggerOrder;

    // Passes run by the last resolution.
    int lastPassCount = 0;

  private:
    void FillEnableFlags();
    void CorrectFeature(SHORT featureId, DriverDevmode* dm);
    void CorrectPosterGrid(DriverDevmode* dm);
};

// The node array handed to the combo and list boxes; null without values.
// Rebuilt only when the item's values changed.
FeatureValueNode* GetFeatureNodeList(CKinsokuItem*& item);

struct FinisherDependencyRow {
    DWORD mask;
    SHORT triggerId;
    SHORT featureId;
    WORD conditions;
    WORD reserved;
};
extern const FinisherDependencyRow kFinisherDependencyTable[30];

struct OptionTableRow {
    DWORD stringId;
    DWORD iconId;
    DWORD code;
    DWORD reserved;
};
extern const OptionTableRow kOutputBinOptionTable[9];
extern const OptionTableRow kPunchOptionTable[4];
// The row of a code, or null.
const OptionTableRow* FindOptionRow(const OptionTableRow* table, int rows, DWORD code);

// Model type codes to DEVMODE option codes; 0 for any type not listed.
WORD MapOutputBinCode(WORD type);
WORD MapStapleCode(WORD type);
WORD MapPunchCode(WORD type);
BOOL MapSortModeBit(DWORD bit, WORD* out);

void BuildFeatureOptionLists(ModelBinding* model, CKinsokuList* list, BOOL fullLists);
int CompareSourceRecords(const void* a, const void* b);
BOOL RefreshCustomPaperOptions(ModelBinding* model, CKinsokuList* list, CUserPaper* papers);
void BuildOutputBinOptions(CapabilityChecker* checker, CKinsokuList* list,
                           InstalledOptionEntry* finisher);
// The staple (feature 6) and punch (feature 5) lists of the finisher's
// installed units.
void BuildStapleAndPunchOptions(CapabilityChecker* checker, CKinsokuList* list,
                                InstalledOptionEntry* finisher);
// The finisher-dependent lists and rules afresh: entry 99 is installed when
// no finisher is, then the output-bin, staple and punch lists of the
// installed one and its rules.
void BuildFinisherOptions(CapabilityChecker* checker, CKinsokuList* list);
BOOL GetProfileFileName(ModelBinding* model, int reserved, std::u16string* out);

// Rule builders. The adders return FALSE for a null item.
BOOL AddValueUnderSortModes(CKinsokuItem* item, int value, DWORD sortMask);
BOOL AddSortModesToRule(CKinsokuItem* item, SHORT triggerId, int triggerValue, DWORD sortMask);
BOOL AddValueUnderPunchCodes(CKinsokuItem* item, int value, DWORD punchBits);
BOOL AddPunchCodesToRules(CKinsokuItem* item, SHORT triggerId, int first, int second,
                          DWORD punchBits);
BOOL AddValueUnderStapleCodes(CKinsokuItem* item, int value, DWORD stapleBits);
BOOL AddStapleCodesToRules(CKinsokuItem* item, SHORT triggerId, int first, int second,
                           DWORD stapleBits);
BOOL AddValueUnderBookletModes(CKinsokuItem* item, int value, DWORD flags);
BOOL AddValueUnderOrientedFinishing(CKinsokuItem* item, SHORT triggerId, int paper, DWORD bits,
                                    int value);
BOOL AddValuesNotInModeList(CKinsokuItem* item, SHORT triggerId, int triggerValue,
                            const WORD* codes, SHORT count);

// The option lists and the rules of the model's paper, media, source and
// layout tables, for the registered pairs only. FALSE for a null list.
BOOL BuildFeatureRules(ModelBinding* model, CKinsokuList* list, BOOL fullLists);
// The model's (trigger, feature) pairs; a pair registers only with a trigger
// id and a feature id that are both enabled.
void LoadConstraintDependencies(ModelBinding* model, CKinsokuList* list);
void AddFinisherBinRules(CKinsokuList* list, DWORD mask, BYTE capabilityFlags, int bin, int paper,
                         DWORD sortMask, DWORD punchBits, DWORD stapleBits);
void BuildFinisherRules(CapabilityChecker* checker, CKinsokuList* list,
                        InstalledOptionEntry* finisher);
void BuildSourceDeviceRules(CapabilityChecker* checker, CKinsokuList* list);
void BuildDuplexDeviceRules(CapabilityChecker* checker, CKinsokuList* list);
void BuildQualityDeviceRules(CapabilityChecker* checker, CKinsokuList* list);
void BuildCopyControlDeviceRules(CapabilityChecker* checker, CKinsokuList* list);
// Everything that depends on the installed options, rebuilt from scratch:
// the trigger-204 rules and the finisher lists, dependencies and rules.
BOOL BuildDeviceOptionRules(CapabilityChecker* checker, CKinsokuList* list);

}  // namespace uispec
