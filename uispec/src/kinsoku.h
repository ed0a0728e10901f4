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
#include "uispec/src/model_binding.h"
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

  private:
    void FillEnableFlags();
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
// The finisher-dependent lists afresh: entry 99 is installed when no finisher
// is, then the output-bin, staple and punch lists of the installed one.
void BuildFinisherOptions(CapabilityChecker* checker, CKinsokuList* list);
BOOL GetProfileFileName(ModelBinding* model, int reserved, std::u16string* out);

}  // namespace uispec
