// The constraint engine's data model: enable flags taken from the DEVMODE,
// items, dependencies and the rules of an item.
#include <gtest/gtest.h>

#include <algorithm>

#include "uispec/src/kinsoku.h"

namespace uispec {
namespace {

// Starts from a zeroed structure and sets only the three words passed in, so a difference between
// two lists can be traced to a single bit.
DriverDevmode Devmode(DWORD fields, DWORD mf1 = 0, DWORD mf2 = 0) {
    DriverDevmode dm{};
    dm.dm.dmFields = fields;
    dm.priv.modelFeatures1 = mf1;
    dm.priv.modelFeatures2 = mf2;
    return dm;
}

// The result points into the argument, so each test keeps its devmode in a named local that
// outlives the list's construction. The list's answers also change with modelFeatures2, which lies
// outside the public part, so the pointer has to lead into a whole DriverDevmode rather than a
// lone DEVMODEW.
const DEVMODEW* Public(const DriverDevmode& dm) {
    return &dm.dm;
}

TEST(Kinsoku, PaperFieldGatesFeatureOneAndThePaperTriggers) {
    const DWORD all = DM_PAPERSIZE | DM_MEDIATYPE | DM_DEFAULTSOURCE;
    // The feature words match those of the second devmode below, which leaves the paper size bit
    // as the only difference between the two lists.
    const DriverDevmode without = Devmode(all & ~DM_PAPERSIZE, 0x20000, 0x20);
    CKinsokuList list(nullptr, nullptr, Public(without));
    for (SHORT id : {1, 205, 206, 207, 240}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(list.IsIdEnabled(id));
    }
    // Asking for a disabled id yields null and must not leave an empty entry behind in items.
    EXPECT_EQ(list.GetOrCreateItem(1), nullptr);
    EXPECT_TRUE(list.items.empty());
    // The gate is limited to the ids in the loop: these three stay enabled although the paper
    // field is missing.
    EXPECT_TRUE(list.IsIdEnabled(2));
    EXPECT_TRUE(list.IsIdEnabled(204));
    EXPECT_TRUE(list.IsIdEnabled(242));

    const DriverDevmode with = Devmode(all, 0x20000, 0x20);
    CKinsokuList full(nullptr, nullptr, Public(with));
    for (SHORT id : {1, 205, 206, 207, 240}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(full.IsIdEnabled(id));
    }
}

// Runs the full truth table for trigger 240: neither the 0x20 bit nor DM_PAPERSIZE is enough
// alone, and only the fourth row has both.
TEST(Kinsoku, ColourTriggerNeedsBothTheColourBitAndThePaperField) {
    struct Case {
        DWORD mf2;
        DWORD fields;
        BOOL want;
    } cases[] = {
        {0, 0, FALSE},
        {0x20, 0, FALSE},
        {0, DM_PAPERSIZE, FALSE},
        {0x20, DM_PAPERSIZE, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mf2 " << c.mf2 << " fields " << c.fields);
        const DriverDevmode dm = Devmode(c.fields, 0, c.mf2);
        CKinsokuList list(nullptr, nullptr, Public(dm));
        EXPECT_EQ(list.IsIdEnabled(240), c.want);
    }
}

// Every devmode bit is set, so a refusal can only come from the id itself. 44 lies just past the
// last feature, 43; 203 and 243 sit on either side of the triggers 204 to 242; -1 covers the
// signed end of SHORT.
TEST(Kinsoku, IdsOutsideTheirRangesAreNeverEnabled) {
    const DriverDevmode dm = Devmode(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    CKinsokuList list(nullptr, nullptr, Public(dm));
    for (SHORT id : {0, 44, 160, 203, 243, -1, 32767}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(list.IsIdEnabled(id));
        EXPECT_EQ(list.GetOrCreateItem(id), nullptr);
    }
}

// A null devmode is a valid argument: 32, 204 and 239 need no flag, while feature 1 depends on the
// paper field and stays off.
TEST(Kinsoku, WithoutDevmodeOnlyTheAlwaysIdsAreEnabled) {
    CKinsokuList list(nullptr, nullptr, nullptr);
    EXPECT_TRUE(list.IsIdEnabled(32));
    EXPECT_TRUE(list.IsIdEnabled(204));
    EXPECT_TRUE(list.IsIdEnabled(239));
    EXPECT_FALSE(list.IsIdEnabled(1));
    EXPECT_EQ(list.metric, 0);
}

// Trigger ids 204 to 242 make 39 entries, in numeric order except that 242 moves up to index 5.
// 209 therefore lands on index 6 instead of 5, and the last entry is 241 rather than 242.
TEST(Kinsoku, TriggerOrderPutsTheOutputBinMediaTriggerAfterTheMediaType) {
    CKinsokuList list(nullptr, nullptr, nullptr);
    ASSERT_EQ(list.triggerOrder.size(), 39u);
    EXPECT_EQ(list.triggerOrder[4], 208);
    EXPECT_EQ(list.triggerOrder[5], 242);
    EXPECT_EQ(list.triggerOrder[6], 209);
    EXPECT_EQ(list.triggerOrder.back(), 241);
    ASSERT_EQ(list.featureOrder.size(), 43u);
    EXPECT_EQ(list.featureOrder.front(), 1);
    EXPECT_EQ(list.featureOrder.back(), 43);
}

TEST(Kinsoku, DependenciesRegisterOnlyEnabledPairsOfTheRightKind) {
    // Features 1-4 and their triggers enabled; duplex (22) not.
    const DriverDevmode dm =
        Devmode(DM_PAPERSIZE | DM_MEDIATYPE | DM_DEFAULTSOURCE | DM_COPIES, 0x20000);
    CKinsokuList list(nullptr, nullptr, Public(dm));
    struct Case {
        const char* label;
        SHORT trigger, feature;
        BOOL want;
    } cases[] = {
        {"enabled pair", 205, 3, TRUE},
        {"disabled feature", 205, 22, FALSE},
        {"disabled trigger", 225, 1, FALSE},
        // Both are enabled ids, but a feature is no trigger and the reverse.
        {"feature as trigger", 2, 1, FALSE},
        {"trigger as feature", 205, 205, FALSE},
        // The sample models' old placeholder pairs.
        {"placeholder 10-11", 10, 11, FALSE},
        {"placeholder 20-21", 20, 21, FALSE},
        {"placeholder 30-31", 30, 31, FALSE},
        {"placeholder 40-41", 40, 41, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A refused pair must also leave no trace, so each row checks both the return value and
        // the later lookup.
        EXPECT_EQ(list.AddDependency(c.trigger, c.feature), c.want);
        EXPECT_EQ(list.HasDependency(c.trigger, c.feature), c.want);
    }
    // Of the nine rows only 205 with 3 was accepted, so a single trigger key exists.
    EXPECT_EQ(list.dependencies.size(), 1u);

    // Registering a known pair again reports success but does not store the feature a second time
    // under 205.
    EXPECT_TRUE(list.AddDependency(205, 3));
    EXPECT_EQ(list.dependencies[205].size(), 1u);
    EXPECT_TRUE(list.IsDependentFeature(3));
    EXPECT_FALSE(list.IsDependentFeature(1));

    // The argument order turns round here: feature first, then trigger, the reverse of
    // AddDependency. A result needs both a registered pair and an existing item, so the same call
    // gives null before GetOrCreateItem and the item after it, while trigger 209 gives null for
    // want of a pair.
    EXPECT_EQ(list.FindDependentItem(3, 205), nullptr);  // no item yet
    CKinsokuItem* item = list.GetOrCreateItem(3);
    EXPECT_EQ(list.FindDependentItem(3, 205), item);
    EXPECT_EQ(list.FindDependentItem(3, 209), nullptr);

    // Feature 3 had 205 as its only trigger, so removing that pair also ends its status as a
    // dependent feature.
    list.RemoveDependency(205, 3);
    EXPECT_FALSE(list.HasDependency(205, 3));
    EXPECT_FALSE(list.IsDependentFeature(3));
}

// The return value is the new value's index when one is appended, 0 and then 1, but the current
// count when the value already exists. A result equal to the size before the call therefore does
// not prove an append.
TEST(Kinsoku, AddValueUpdatesTextsOfAnExistingValue) {
    CKinsokuItem item(2);
    EXPECT_EQ(item.AddValue(7, 1, 2), 0);
    EXPECT_EQ(item.AddValue(4, 3, 4), 1);
    EXPECT_EQ(item.AddValue(7, 10, 20), 2);  // the count, nothing appended
    ASSERT_EQ(item.values.size(), 2u);
    EXPECT_EQ(item.values[0]->stringId, 10);
    EXPECT_EQ(item.values[0]->iconId, 20);
    EXPECT_EQ(item.values[0]->featureId, 2);
}

TEST(Kinsoku, RulesAreKeptOncePerKeyAndRemovedWithTheirTrigger) {
    CKinsokuItem item(3);
    item.AddValue(1, 0, 0);
    item.AddValue(2, 0, 0);
    // The getters create a rule on first use and hand back the same object afterwards. Value rules
    // are keyed by trigger and value together, so these lines leave one trigger rule and two value
    // rules for 205.
    EXPECT_EQ(item.GetTriggerRule(205), item.GetTriggerRule(205));
    EXPECT_EQ(item.GetValueRule(205, 1), item.GetValueRule(205, 1));
    EXPECT_NE(item.GetValueRule(205, 1), item.GetValueRule(205, 2));
    // The repeated 1 is deliberate: the allowed list keeps duplicates, so three entries are
    // stored.
    const WORD allowed[] = {1, 1, 2};
    EXPECT_TRUE(item.AddAllowedValues(205, 1, allowed, 3));
    EXPECT_EQ(item.GetValueRule(205, 1)->allowedValues.size(), 3u);
    // A rule under another trigger, which the removal of 205 has to leave in place.
    item.GetValueRule(209, 0);
    item.values[0]->blockers = {205, 209};
    item.values[1]->blockers = {205};

    // The count covers rules only: (205, 1), (205, 2) and the trigger rule make 3. Dropping 205
    // from the blockers of both values happens in the same call but is not counted.
    EXPECT_EQ(item.RemoveTrigger(205), 3);  // two value rules and the trigger rule
    EXPECT_EQ(item.valueRules.size(), 1u);
    EXPECT_TRUE(item.triggerRules.empty());
    EXPECT_EQ(item.values[0]->blockers, std::vector<WORD>{209});
    EXPECT_TRUE(item.values[1]->blockers.empty());
    EXPECT_EQ(item.RemoveTrigger(205), 0);
}

// The node list is built from the values on request and then kept. An item without values gives
// null instead of an empty list.
TEST(Kinsoku, NodeListIsRebuiltOnlyAfterAValueChange) {
    CKinsokuItem* item = new CKinsokuItem(9);
    std::unique_ptr<CKinsokuItem> owner(item);
    EXPECT_EQ(GetFeatureNodeList(item), nullptr);
    item->AddValue(1, 11, 12);
    item->AddValue(2, 21, 22);
    FeatureValueNode* first = GetFeatureNodeList(item);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->value, 1);
    EXPECT_EQ(first->stringId, 11);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next->value, 2);
    EXPECT_EQ(first->next->next, nullptr);
    EXPECT_EQ(first->next->forbidden, 0);

    // Blockers are not a value change, so the same nodes come back, with forbidden refreshed in
    // place. A pointer held from an earlier call therefore sees the new state after the next call.
    item->values[1]->blockers = {204};
    FeatureValueNode* again = GetFeatureNodeList(item);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->next->forbidden, 1);

    item->Clear();
    EXPECT_EQ(GetFeatureNodeList(item), nullptr);
}

// A second request for id 1 returns the existing item. After DeleteItem the pointer in paper is
// not used again; the check goes through FindItem.
TEST(Kinsoku, DeleteItemLeavesOtherItems) {
    const DriverDevmode dm = Devmode(DM_PAPERSIZE | DM_MEDIATYPE);
    CKinsokuList list(nullptr, nullptr, Public(dm));
    CKinsokuItem* paper = list.GetOrCreateItem(1);
    ASSERT_NE(paper, nullptr);
    EXPECT_EQ(list.GetOrCreateItem(1), paper);
    ASSERT_NE(list.GetOrCreateItem(2), nullptr);
    list.DeleteItem(1);
    EXPECT_EQ(list.FindItem(1), nullptr);
    EXPECT_NE(list.FindItem(2), nullptr);
}

}  // namespace
}  // namespace uispec
