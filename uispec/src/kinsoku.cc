/*
 * Keeps, for each feature of a printer's settings, its values and the rules that triggers impose
 * on them. CKinsokuList copies the DEVMODE, derives from its bits which feature and trigger ids
 * are enabled, and then creates items and dependencies only for enabled ids. Each CKinsokuItem
 * owns its values and rules, and GetFeatureNodeList turns the values into a linked list that marks
 * the blocked ones. The constant tables at the top are separate lookup data.
 */
#include "uispec/src/kinsoku.h"

#include <algorithm>
#include <cstring>

namespace uispec {

// The first column holds one bit per row, but 0x4 and 0x10 each occur in two rows, so a search for
// a bit must not stop at the first hit.
const FinisherDependencyRow kFinisherDependencyTable[30] = {
    {0x1, 219, 6, 0x3, 0},        {0x2, 219, 9, 0x1, 0},        {0x4, 219, 4, 0x21, 0},
    {0x10, 220, 4, 0x12, 0},      {0x4, 237, 4, 0x9, 0},        {0x10, 236, 4, 0x6, 0},
    {0x8, 220, 9, 0x2, 0},        {0x20, 212, 4, 0, 0},         {0x100, 220, 5, 0x3, 0},
    {0x200, 212, 5, 0x1, 0},      {0x400, 221, 5, 0x1, 0},      {0x800, 212, 6, 0x2, 0},
    {0x1000, 221, 6, 0x2, 0},     {0x2000, 221, 9, 0, 0},       {0x4000, 220, 8, 0x2, 0},
    {0x10000, 206, 5, 0x1, 0},    {0x20000, 206, 6, 0x2, 0},    {0x40000, 207, 9, 0, 0},
    {0x80000, 207, 4, 0, 0},      {0x100000, 242, 5, 0x1, 0},   {0x200000, 242, 6, 0x2, 0},
    {0x400000, 242, 9, 0, 0},     {0x800000, 242, 4, 0, 0},     {0x1000000, 213, 5, 0x1, 0},
    {0x2000000, 213, 6, 0x2, 0},  {0x8000000, 222, 39, 0x2, 0}, {0x10000000, 215, 5, 0x1, 0},
    {0x20000000, 215, 6, 0x2, 0}, {0x40000000, 204, 6, 0x2, 0}, {0x80000000, 220, 22, 0x2, 0},
};

const OptionTableRow kOutputBinOptionTable[9] = {
    {4850, 2340, 0, 0},   {4851, 2341, 1, 0},   {4854, 2341, 2, 0},
    {4852, 2342, 257, 0}, {4853, 2343, 513, 0}, {4855, 2343, 514, 0},
    {4856, 2344, 769, 0}, {4857, 2345, 770, 0}, {4858, 2343, 771, 0},
};

const OptionTableRow kPunchOptionTable[4] = {
    {4601, 2320, 0, 0},
    {4753, 2326, 1, 0},
    {4751, 2323, 2, 0},
    {4752, 2329, 3, 0},
};

// Returns the first match, or null when the code is not listed. The rows are scanned in order, so
// rows must not exceed the table's real length.
const OptionTableRow* FindOptionRow(const OptionTableRow* table, int rows, DWORD code) {
    for (int i = 0; i < rows; ++i)
        if (table[i].code == code) return &table[i];
    return nullptr;
}

// ---------------------------------------------------------------------------
// Items

int CKinsokuItem::AddValue(int value, int stringId, int iconId) {
    // Marks the node list as out of date, so the next GetFeatureNodeList rebuilds it. An update
    // needs this as well, because the nodes hold copies of the string and icon ids.
    nodesDirty = 1;
    bool found = false;
    // A known value gets new ids in place and keeps its blockers, so adding it again neither
    // duplicates it nor lifts a block.
    for (auto& atom : values) {
        if (atom->value != value) continue;
        atom->stringId = stringId;
        atom->iconId = iconId;
        found = true;
    }
    if (found) return static_cast<int>(values.size());
    auto atom = std::make_unique<CKinsokuAtom>();
    atom->featureId = featureId;
    atom->value = value;
    atom->stringId = stringId;
    atom->iconId = iconId;
    atom->judgedValue = value;
    values.push_back(std::move(atom));
    return static_cast<int>(values.size()) - 1;
}

// Finds the trigger's rule or creates it, so the result is never null. The rules are held by
// pointer, so growth of the vector does not move them; the result stays usable until RemoveTrigger
// or Clear.
CValidRule* CKinsokuItem::GetTriggerRule(SHORT triggerId) {
    for (auto& rule : triggerRules)
        if (rule->triggerId == triggerId) return rule.get();
    auto rule = std::make_unique<CValidRule>();
    rule->triggerId = triggerId;
    triggerRules.push_back(std::move(rule));
    return triggerRules.back().get();
}

CValidRule* CKinsokuItem::GetValueRule(SHORT triggerId, int triggerValue) {
    // Both parts must match: the same trigger with values 1 and 2 has two separate rules.
    for (auto& rule : valueRules)
        if (rule->triggerId == triggerId && rule->triggerValue == triggerValue) return rule.get();
    auto rule = std::make_unique<CValidRule>();
    rule->triggerId = triggerId;
    rule->triggerValue = triggerValue;
    valueRules.push_back(std::move(rule));
    return valueRules.back().get();
}

BOOL CKinsokuItem::AddAllowedValues(SHORT triggerId, int triggerValue, const WORD* list,
                                    DWORD count) {
    // The rule is created even for a null or empty list, which leaves a rule that names no allowed
    // value. Repeated calls append and do not filter duplicates.
    CValidRule* rule = GetValueRule(triggerId, triggerValue);
    for (DWORD i = 0; list && i < count; ++i) rule->allowedValues.push_back(list[i]);
    return TRUE;
}

int CKinsokuItem::RemoveTrigger(SHORT triggerId) {
    const size_t before = valueRules.size();
    std::erase_if(valueRules, [&](const auto& r) { return r->triggerId == triggerId; });
    // Counts the deleted rules only: three value rules and one trigger rule give 4. Blockers
    // removed below are not counted.
    int removed = static_cast<int>(before - valueRules.size());
    auto first = std::find_if(triggerRules.begin(), triggerRules.end(),
                              [&](const auto& r) { return r->triggerId == triggerId; });
    if (first != triggerRules.end()) {
        triggerRules.erase(first);
        ++removed;
    }
    // A blocker left behind would keep its value forbidden although the trigger is gone.
    for (auto& atom : values) std::erase(atom->blockers, static_cast<WORD>(triggerId));
    return removed;
}

void CKinsokuItem::Clear() {
    nodes.clear();
    values.clear();
    valueRules.clear();
    triggerRules.clear();
    nodesDirty = 1;
}

std::vector<int> CKinsokuItem::Values() const {
    std::vector<int> out;
    for (const auto& atom : values) out.push_back(atom->value);
    return out;
}

// The pointer belongs to the item and is dead after Clear. Null means the value was never added.
CKinsokuAtom* CKinsokuItem::FindAtom(int value) {
    for (auto& atom : values)
        if (atom->value == value) return atom.get();
    return nullptr;
}

FeatureValueNode* GetFeatureNodeList(CKinsokuItem*& item) {
    if (!item) return nullptr;
    if (item->nodesDirty) {
        // The vector gets its full size before any address is taken; growing it inside the loop
        // would leave the next pointers dangling.
        item->nodes.assign(item->values.size(), FeatureValueNode{});
        for (size_t i = 0; i < item->values.size(); ++i) {
            FeatureValueNode& n = item->nodes[i];
            n.value = static_cast<SHORT>(item->values[i]->value);
            n.stringId = item->values[i]->stringId;
            n.iconId = item->values[i]->iconId;
            // The last node ends the list with null. The nodes also lie side by side, in the order
            // the values were added.
            n.next = i + 1 < item->values.size() ? &item->nodes[i + 1] : nullptr;
        }
        item->nodesDirty = 0;
    }
    if (item->nodes.empty()) return nullptr;
    // A value is forbidden while some trigger blocks it.
    for (size_t i = 0; i < item->nodes.size() && i < item->values.size(); ++i)
        item->nodes[i].forbidden = item->values[i]->blockers.empty() ? 0 : 1;
    return item->nodes.data();
}

// ---------------------------------------------------------------------------
// The list

CKinsokuList::CKinsokuList(ModelBinding* m, CUserPaper* papers, const DEVMODEW* dm)
    : model(m), userPapers(papers) {
    // Copies the size of the member, private part included, not just the public DEVMODEW, so the
    // caller must pass the driver's whole block.
    if (dm) std::memcpy(&devmode, dm, sizeof devmode);
    metric = (devmode.priv.unitFlags & 0x2) ? 1 : 0;
    // FillEnableFlags writes by index and never grows the vector, so the slots have to exist
    // first.
    enabled.assign(kEnableSlots, 0);
    FillEnableFlags();
    InitIdOrder();
}

CKinsokuList::~CKinsokuList() = default;

void CKinsokuList::FillEnableFlags() {
    const DWORD fields = devmode.dm.dmFields;
    const DWORD mf1 = devmode.priv.modelFeatures1;
    const DWORD mf2 = devmode.priv.modelFeatures2;
    const DWORD mf3 = devmode.priv.modelFeatures3;
    const DWORD mf5 = devmode.priv.modelFeatures5;
    // The bool parameter turns any masked bit into 1, so a test with several bits, such as 0x30
    // for id 24, means "at least one of them".
    auto f = [&](int id, bool on) { enabled[id] = on ? 1 : 0; };
    f(1, fields & DM_PAPERSIZE);
    f(2, fields & DM_MEDIATYPE);
    f(3, fields & DM_DEFAULTSOURCE);
    f(4, mf1 & 0x20000);
    f(5, mf1 & 0x40000);
    f(6, mf1 & 0x10000);
    f(7, mf5 & 0x2);
    f(8, fields & DM_COLLATE);
    f(9, mf1 & 0x100000);
    f(10, mf2 & 0x4);
    f(11, mf2 & 0x8);
    f(12, mf2 & 0x1);
    f(13, mf2 & 0x2);
    f(14, mf2 & 0x10);
    f(15, mf1 & 0x1000);
    f(16, mf1 & 0x1);
    f(17, mf1 & 0x400000);
    f(18, mf1 & 0x400000);
    f(19, mf1 & 0x800000);
    f(20, mf1 & 0x800000);
    f(21, mf1 & 0x200);
    f(22, fields & DM_DUPLEX);
    f(23, mf1 & 0x8000);
    f(24, mf1 & 0x30);
    f(25, mf1 & 0x10);
    f(26, mf1 & 0x20);
    f(27, mf1 & 0x400000);
    f(28, mf1 & 0x400000);
    f(29, mf1 & 0x800000);
    f(30, mf1 & 0x800000);
    f(31, mf1 & 0x4000);
    f(32, true);
    f(33, mf2 & 0x10000);
    f(34, mf2 & 0x800);
    f(35, mf2 & 0x4000);
    f(36, mf2 & 0x10000);
    f(37, mf2 & 0x80000);
    f(38, mf2 & 0x40000);
    // Copies the result for id 10, so it must come after that line.
    f(39, enabled[10]);
    f(40, mf3 & 0x10);
    f(41, mf2 & 0x400);
    f(42, mf2 & 0x10000000);
    f(43, mf1 & 0x400);

    auto en = [&](int id) { return enabled[id] != 0; };
    // Triggers share the vector with the features, at their id less kTriggerSlotBase. They are set
    // last because most of them read feature slots through en: 207, for instance, is on only when
    // 1 and 4 both are.
    auto t = [&](int id, bool on) { enabled[id - kTriggerSlotBase] = on ? 1 : 0; };
    t(204, true);
    t(205, en(1));
    t(206, en(1) && en(4));
    t(207, en(1) && en(4));
    t(208, en(2));
    t(209, en(3));
    t(210, fields & DM_COPIES);
    t(211, en(8));
    t(212, en(9));
    t(213, en(10));
    t(214, en(10) && en(21));
    t(215, en(14));
    t(216, en(11));
    t(217, en(12));
    t(218, en(13));
    t(219, en(5));
    t(220, en(6));
    t(221, en(4));
    t(222, en(6));
    t(223, en(18));
    t(224, en(20));
    t(225, en(22));
    t(226, en(33));
    t(227, en(25));
    t(228, en(26));
    t(229, en(15));
    t(230, en(27));
    t(231, en(29));
    t(232, en(28));
    t(233, en(30));
    // 0xC00000 joins the bits behind ids 17 to 20, so either pair is enough, but id 21 is needed
    // as well.
    t(234, en(21) && (mf1 & 0xC00000));
    t(235, en(21) && en(22));
    t(236, en(6));
    t(237, en(5));
    t(238, mf1 & 0x4000);
    t(239, en(32));
    t(240, (mf2 & 0x20) && en(1));
    t(241, mf1 & 0x37000000);
    t(242, en(2) && en(4));
}

void CKinsokuList::InitIdOrder() {
    featureOrder.clear();
    triggerOrder.clear();
    for (SHORT id = kFirstFeatureId; id <= kLastFeatureId; ++id) featureOrder.push_back(id);
    // 242 (the media type seen by the output bins) follows 208, the media type.
    for (SHORT id = kFirstTriggerId; id < kLastTriggerId; ++id) {
        // The loop ends before the last id, which is added right after 208 instead. The order runs
        // 207, 208, 242, 209, and 242 appears once.
        triggerOrder.push_back(id);
        if (id == 208) triggerOrder.push_back(kLastTriggerId);
    }
}

BOOL CKinsokuList::IsIdEnabled(SHORT id) const {
    // The range checks also guard the index: an id of neither kind gives FALSE without touching
    // the vector.
    if (IsFeatureId(id)) return enabled[id] != 0;
    if (IsTriggerId(id)) return enabled[id - kTriggerSlotBase] != 0;
    return FALSE;
}

CKinsokuItem* CKinsokuList::GetOrCreateItem(SHORT featureId) {
    // A disabled feature never gets an item, so callers must expect null.
    if (!IsFeatureId(featureId) || !IsIdEnabled(featureId)) return nullptr;
    auto& slot = items[static_cast<WORD>(featureId)];
    if (!slot) slot = std::make_unique<CKinsokuItem>(featureId);
    return slot.get();
}

CKinsokuItem* CKinsokuList::FindItem(SHORT featureId) {
    // Uses find, not the index operator, so asking for an item does not leave an empty slot in the
    // map.
    auto it = items.find(static_cast<WORD>(featureId));
    return it == items.end() ? nullptr : it->second.get();
}

CKinsokuItem* CKinsokuList::FindDependentItem(SHORT featureId, SHORT triggerId) {
    // Null has two meanings here: the feature does not depend on the trigger, or it has no item.
    return HasDependency(triggerId, featureId) ? FindItem(featureId) : nullptr;
}

void CKinsokuList::DeleteItem(SHORT featureId) {
    // Destroys the item with its values, rules and nodes, so pointers obtained from it become
    // invalid. Dependencies that name the feature stay.
    items.erase(static_cast<WORD>(featureId));
}

BOOL CKinsokuList::AddDependency(SHORT triggerId, SHORT featureId) {
    // Each id must be of its own kind: the enable table alone would take a
    // feature id in the trigger's place.
    if (!IsTriggerId(triggerId) || !IsFeatureId(featureId)) return FALSE;
    if (!IsIdEnabled(triggerId) || !IsIdEnabled(featureId)) return FALSE;
    auto& list = dependencies[static_cast<WORD>(triggerId)];
    // Each feature is listed once per trigger, in the order added. Adding it again changes nothing
    // and still returns TRUE.
    if (std::find(list.begin(), list.end(), featureId) == list.end()) list.push_back(featureId);
    return TRUE;
}

BOOL CKinsokuList::HasDependency(SHORT triggerId, SHORT featureId) const {
    auto it = dependencies.find(static_cast<WORD>(triggerId));
    if (it == dependencies.end()) return FALSE;
    return std::find(it->second.begin(), it->second.end(), featureId) != it->second.end();
}

BOOL CKinsokuList::IsDependentFeature(SHORT featureId) const {
    // Dependencies are stored by trigger, so this reverse question has to search every trigger's
    // list.
    for (const auto& [trigger, list] : dependencies)
        if (std::find(list.begin(), list.end(), featureId) != list.end()) return TRUE;
    return FALSE;
}

void CKinsokuList::RemoveDependency(SHORT triggerId, SHORT featureId) {
    auto it = dependencies.find(static_cast<WORD>(triggerId));
    // The trigger's list stays in the map even when it becomes empty; HasDependency then finds
    // nothing in it and returns FALSE.
    if (it != dependencies.end()) std::erase(it->second, static_cast<WORD>(featureId));
}

}  // namespace uispec
