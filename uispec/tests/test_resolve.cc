// The resolver over small hand-built rule sets, and the paper and poster
// questions over the sample model.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "uispec/src/kinsoku.h"
#include "uispec/tests/ui_test_util.h"

namespace uispec {
namespace {

using test::BoundPrinter;
using test::DefaultsOf;
using test::Paper;

// Drives the resolver over rules small enough to trace by hand. HandDevmode gives the starting
// settings, Item lists a feature's values and Allow states which of them a trigger value permits;
// ResolveConstraints then moves forbidden settings to permitted ones in the DEVMODE, pass by pass,
// until nothing changes or kMaxResolvePasses is reached. Item has to come before Allow, which
// looks the feature's item up. The other tests apply single triggers and ask what is blocked, or
// use the sample model for user papers and poster grids.
DriverDevmode HandDevmode() {
    DriverDevmode dm{};
    dm.dm.dmFields = DM_PAPERSIZE | DM_MEDIATYPE | DM_DEFAULTSOURCE | DM_COLLATE | DM_DUPLEX |
                     DM_COPIES | DM_ORIENTATION;
    dm.priv.modelFeatures1 = 0x20000 | 0x10000 | 0x100000 | 0x1000;  // bins, staple, sort, reverse
    dm.priv.modelFeatures5 = 0x2;                                    // rotate
    dm.dm.dmPaperSize = 1;
    dm.dm.dmMediaType = 257;
    dm.dm.dmDefaultSource = 7;
    dm.dm.dmDuplex = 1;
    dm.dm.dmCopies = 1;
    dm.dm.dmOrientation = 1;
    return dm;
}

// The default comes as a pointer because 0 is a valid value; null leaves the item without a
// default from here. EXPECT_NE serves since ASSERT_NE cannot be used in a function that returns a
// value.
CKinsokuItem* Item(CKinsokuList& list, SHORT feature, std::vector<int> values,
                   const int* def = nullptr) {
    CKinsokuItem* item = list.GetOrCreateItem(feature);
    EXPECT_NE(item, nullptr) << "feature " << feature;
    if (!item) return nullptr;
    for (int v : values) item->AddValue(v, 0, 0);
    if (def) item->SetDefault(*def);
    return item;
}

// Registers the pair, then adds the permitted values for one trigger value. An empty list is
// accepted and makes a rule that permits nothing.
void Allow(CKinsokuList& list, SHORT trigger, SHORT feature, int triggerValue,
           std::vector<WORD> values) {
    ASSERT_TRUE(list.AddDependency(trigger, feature));
    CKinsokuItem* item = list.FindDependentItem(feature, trigger);
    ASSERT_NE(item, nullptr);
    item->AddAllowedValues(trigger, triggerValue, values.data(), static_cast<DWORD>(values.size()));
}

TEST(Resolve, EdgeCases) {
    const int zero = 0, one = 1;
    struct Case {
        const char* label;
        std::function<void(CKinsokuList&, DriverDevmode&)> setup;
        std::function<void(CKinsokuList&, const DriverDevmode&)> check;
    } cases[] = {
        {"a restart applies every trigger once, 204 with 0 and 242 with the media type",
         [&](CKinsokuList& l, DriverDevmode&) {
             Item(l, 7, {0, 1});
             // The two rules for 204 pull in opposite directions, so a final rotate180 of 1 shows
             // that the trigger was applied as 0 and not as 1.
             Allow(l, 204, 7, 0, {1});
             Allow(l, 204, 7, 1, {0});
             Item(l, 4, {0, 513});
             Allow(l, 242, 4, 257, {513});
         },
         [](CKinsokuList& l, const DriverDevmode& dm) {
             EXPECT_EQ(l.changedTriggers, l.triggerOrder);
             EXPECT_EQ(l.changedTriggers.size(), 39u);
             EXPECT_EQ(dm.priv.rotate180, 1);     // (204, 0) allows only 1
             EXPECT_EQ(dm.priv.outputTray, 513);  // (242, 257) allows only 513
         }},
        {"a paper given by its size is never replaced",
         [](CKinsokuList& l, DriverDevmode& dm) {
             dm.dm.dmFields |= DM_PAPERWIDTH;
             Item(l, 1, {1, 9});
             Allow(l, 209, 1, 7, {9});
         },
         [](CKinsokuList&, const DriverDevmode& dm) { EXPECT_EQ(dm.dm.dmPaperSize, 1); }},
        {"a forbidden paper named by its id is replaced",
         [](CKinsokuList& l, DriverDevmode&) {
             Item(l, 1, {1, 9});
             Allow(l, 209, 1, 7, {9});
         },
         [](CKinsokuList& l, const DriverDevmode& dm) {
             EXPECT_EQ(dm.dm.dmPaperSize, 9);
             EXPECT_TRUE(l.IsFeatureChanged(1));
         }},
        {"shift sort falls back to sort",
         [&](CKinsokuList& l, DriverDevmode& dm) {
             dm.priv.sortMethod = 3;
             // Both 0 and 1 are permitted and 0 is the default, yet 1 is expected: the fallback
             // from 3 outranks the default.
             Item(l, 9, {0, 1, 4, 5, 2, 3}, &zero);
             Allow(l, 221, 9, 0, {0, 1});
         },
         [](CKinsokuList&, const DriverDevmode& dm) { EXPECT_EQ(dm.priv.sortMethod, 1); }},
        {"duplex blocked by the staple alone takes the staple rule's preference",
         [&](CKinsokuList& l, DriverDevmode& dm) {
             dm.priv.staple = 1;
             Item(l, 22, {1, 2, 3}, &one);
             Allow(l, 220, 22, 1, {2, 3});
             CValidRule* rule = l.FindItem(22)->GetValueRule(220, 1);
             // Duplex starts at 1, which the staple rule forbids. Of the permitted 2 and 3 the
             // preferred 3 is taken, though 2 comes first in the list.
             rule->preferredValue = 3;
             rule->flags |= 1;
         },
         [](CKinsokuList&, const DriverDevmode& dm) { EXPECT_EQ(dm.dm.dmDuplex, 3); }},
        {"duplex with a second blocker takes the generic choice",
         [&](CKinsokuList& l, DriverDevmode& dm) {
             dm.priv.staple = 1;
             Item(l, 22, {1, 2, 3}, &one);
             Allow(l, 220, 22, 1, {2, 3});
             CValidRule* rule = l.FindItem(22)->GetValueRule(220, 1);
             rule->preferredValue = 3;
             rule->flags |= 1;
             // Permits the same 2 and 3 as the staple rule, so only the number of blockers
             // changes, and with it the result from 3 to 2.
             Allow(l, 210, 22, 1, {2, 3});
         },
         [](CKinsokuList&, const DriverDevmode& dm) { EXPECT_EQ(dm.dm.dmDuplex, 2); }},
        {"a corrected media type reaches the source in the same pass",
         [](CKinsokuList& l, DriverDevmode&) {
             Item(l, 2, {257, 258});
             // Source 7 permits only media 258, so 257 gives way; media 258 then permits only
             // source 4, and source 4 accepts 258, which ends the chain.
             Allow(l, 209, 2, 7, {258});
             Allow(l, 209, 2, 4, {257, 258});
             Item(l, 3, {7, 4});
             Allow(l, 208, 3, 258, {4});
             Allow(l, 208, 3, 257, {7, 4});
         },
         [](CKinsokuList& l, const DriverDevmode& dm) {
             EXPECT_EQ(dm.dm.dmMediaType, 258u);
             EXPECT_EQ(dm.dm.dmDefaultSource, 4);
             // One correcting pass and one that re-applies what it changed.
             EXPECT_EQ(l.lastPassCount, 2);
         }},
        {"every value forbidden still ends, keeping the default",
         [&](CKinsokuList& l, DriverDevmode& dm) {
             dm.priv.rotate180 = 1;
             Item(l, 7, {0, 1}, &zero);
             // With 0 and 1 both forbidden no correction can satisfy the rule. The setting goes
             // from 1 to the default 0 and must stay there, or the passes would run to the bound.
             Allow(l, 204, 7, 0, {});
         },
         [](CKinsokuList& l, const DriverDevmode& dm) {
             EXPECT_EQ(dm.priv.rotate180, 0);
             EXPECT_LT(l.lastPassCount, kMaxResolvePasses);
         }},
        {"corrections that undo each other stop at the bound",
         [](CKinsokuList& l, DriverDevmode&) {
             Item(l, 8, {1, 0});
             // Feature 8 has to be the opposite of trigger 229, and feature 15 the same as trigger
             // 211. Each correction feeds the other trigger, so no pair of values satisfies all
             // four rules and only the pass limit ends the run.
             Allow(l, 229, 8, 0, {1});
             Allow(l, 229, 8, 1, {0});
             Item(l, 15, {1, 0});
             Allow(l, 211, 15, 1, {1});
             Allow(l, 211, 15, 0, {0});
         },
         [](CKinsokuList& l, const DriverDevmode&) {
             EXPECT_EQ(l.lastPassCount, kMaxResolvePasses);
         }},
        {"a trigger value without a rule restricts nothing",
         [](CKinsokuList& l, DriverDevmode& dm) {
             dm.priv.reverseOrder = 5;
             Item(l, 8, {1, 0});
             Allow(l, 229, 8, 0, {1});
             // The rule for 1 loses its allow-all mark, so neither the rule for 0 nor the one for
             // 1 is a general permit; 5 matches neither and must still leave value 0 free.
             l.FindItem(8)->GetValueRule(229, 1)->allowAll = 0;
         },
         [](CKinsokuList& l, const DriverDevmode& dm) {
             EXPECT_EQ(dm.dm.dmCollate, 0);
             EXPECT_FALSE(l.IsValueForbidden(8, 0));
             EXPECT_FALSE(l.IsForbiddenWhen(8, 0, 229, 5));
             EXPECT_TRUE(l.IsForbiddenWhen(8, 0, 229, 0));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DriverDevmode dm = HandDevmode();
        CKinsokuList list(nullptr, nullptr, &dm.dm);
        c.setup(list, dm);
        // TRUE starts over with every trigger; the FALSE call below takes up only what is still
        // pending, which after a settled run is nothing.
        list.ResolveConstraints(&dm.dm, TRUE);
        c.check(list, dm);
        if (list.lastPassCount == kMaxResolvePasses) continue;
        // A second call finds nothing to do.
        const DriverDevmode before = dm;
        list.ResolveConstraints(&dm.dm, FALSE);
        EXPECT_EQ(std::memcmp(&before, &dm, sizeof dm), 0);
        EXPECT_EQ(list.lastPassCount, 0);
        EXPECT_TRUE(list.changedTriggers.empty());
    }
}

TEST(Resolve, LaterTriggerValueWithoutRuleLiftsAnEarlierBlock) {
    DriverDevmode dm = HandDevmode();
    CKinsokuList list(nullptr, nullptr, &dm.dm);
    Item(list, 8, {1, 0});
    Allow(list, 229, 8, 0, {1});
    list.ApplyTrigger(229, 0);
    EXPECT_TRUE(list.IsValueForbidden(8, 0));
    // 7 has no rule. Applying it must drop the block that the earlier value 0 left under the same
    // trigger, not just add none.
    list.ApplyTrigger(229, 7);
    EXPECT_FALSE(list.IsValueForbidden(8, 0));
}

TEST(Resolve, QuestionsAboutBlockers) {
    DriverDevmode dm = HandDevmode();
    CKinsokuList list(nullptr, nullptr, &dm.dm);
    Item(list, 7, {0, 1});
    Allow(list, 204, 7, 0, {0});
    Allow(list, 211, 7, 0, {0});
    list.ApplyTrigger(204, 0);
    list.ApplyTrigger(211, 0);
    WORD out[4] = {};
    // Without a buffer the full number of blockers is returned; with room for one, the return
    // value is the number written.
    EXPECT_EQ(list.GetBlockingTriggers(7, 1, nullptr, 0), 2);
    EXPECT_EQ(list.GetBlockingTriggers(7, 1, out, 1), 1);
    EXPECT_EQ(out[0], 204);
    EXPECT_EQ(list.GetBlockingTriggers(7, 0, out, 4), 0);
    // 9 is not among the item's values and has no blockers, although IsValueForbidden treats such
    // a value as forbidden, as 5 below shows.
    EXPECT_EQ(list.GetBlockingTriggers(7, 9, out, 4), 0);
    EXPECT_EQ(list.GetBlockingTriggers(44, 1, out, 4), 0);
    EXPECT_TRUE(list.FindItem(7)->IsBlockedByDeviceOptions(1));
    EXPECT_FALSE(list.FindItem(7)->IsBlockedByDeviceOptions(0));
    EXPECT_TRUE(list.IsValueForbidden(7, 5));    // not in the list
    EXPECT_FALSE(list.IsValueForbidden(16, 1));  // no item
}

TEST(Resolve, UserPapersAreJudgedByTheClassOfTheirSize) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    ModelBinding binding = *p.binding();
    CUserPaper papers;
    // The ids run on from 456, so the second paper gets 457, which in the source and media rules
    // is the code for long paper. Judged by its id it would be refused; judged by its size it is
    // as normal as the other two.
    for (const char* name : {"A", "B", "C"}) {
        const UserPaperRecord r = Paper(name, 2100, 2970);
        ASSERT_TRUE(papers.Add(&r));
    }
    const UserPaperRecord banner = Paper("Banner", 2100, 9000);
    ASSERT_TRUE(papers.Add(&banner));
    ASSERT_EQ(papers.records[0].paperId, 456);
    ASSERT_EQ(papers.records[2].paperId, 458);
    DriverDevmode dm = DefaultsOf(p);
    CKinsokuList list(&binding, &papers, &dm.dm);
    BuildFeatureOptionLists(&binding, &list, TRUE);
    ASSERT_TRUE(RefreshCustomPaperOptions(&binding, &list, &papers));
    // A source that takes normal custom sizes and no long paper.
    Allow(list, 209, 1, 258, {1, 9, 456});
    list.ApplyTrigger(209, 258);
    for (int id : {456, 457, 458}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(list.IsValueForbidden(1, id));
        EXPECT_FALSE(list.IsForbiddenWhen(1, id, 209, 258));
    }
    EXPECT_TRUE(list.IsValueForbidden(1, papers.records[3].paperId));
    EXPECT_TRUE(list.IsForbiddenWhen(1, papers.records[3].paperId, 209, 258));
}

TEST(Resolve, PosterGridOfTheSampleModel) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    ModelBinding binding = *p.binding();
    struct Case {
        const char* label;
        WORD columns, rows, overlap;
        bool limited;
        WORD wantColumns, wantRows;
    } cases[] = {
        {"1 x 1 becomes 2 x 2", 1, 1, 0, true, 2, 2},
        {"an overlap wider than the page divides nothing", 1, 1, 30000, false, 1, 1},
        {"a grid beyond the limit shrinks to n x n", 30, 2, 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DriverDevmode dm = DefaultsOf(p);
        dm.priv.posterColumns = c.columns;
        dm.priv.posterRows = c.rows;
        dm.priv.posterOverlap = c.overlap;
        dm.priv.lengthResolution = 600;
        CKinsokuList list(&binding, nullptr, &dm.dm);
        SHORT columns = 0, rows = 0;
        EXPECT_EQ(list.GetMaxPosterGrid(&dm.dm, &columns, &rows), c.limited ? TRUE : FALSE);
        list.ResolveConstraints(&dm.dm, TRUE);
        // A wanted size of 0 means that the result depends on the model's limit and is worked out
        // from GetMaxPosterGrid.
        if (c.wantColumns) {
            EXPECT_EQ(dm.priv.posterColumns, c.wantColumns);
            EXPECT_EQ(dm.priv.posterRows, c.wantRows);
        } else {
            // Both sides take the smaller limit, the 2 rows as well as the 30 columns; an n of 0
            // would mean that the limits were not filled in.
            const WORD n = static_cast<WORD>(std::min(columns, rows));
            EXPECT_GE(n, 1);
            EXPECT_EQ(dm.priv.posterColumns, n);
            EXPECT_EQ(dm.priv.posterRows, n);
        }
    }
}

}  // namespace
}  // namespace uispec
