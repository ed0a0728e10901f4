// The rules of the installed options and of the finisher over the sample
// model, and the model's dependency list.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "uispec/src/kinsoku.h"
#include "uispec/tests/ui_test_util.h"

namespace uispec {
namespace {

using test::BoundPrinter;
using test::DefaultsOf;

// Turns the sample models' data into rules and checks what those rules forbid. A test binds a
// printer, copies its binding and default DEVMODE, and fills a CKinsokuList:
// LoadConstraintDependencies registers the model's trigger and feature pairs, which
// BuildFeatureRules needs beforehand, while BuildDeviceOptionRules registers its own pairs under
// trigger 204 from the installed options. The list is then asked about single values, or the
// default settings are resolved and must keep their paper and media. RuleCount adds up the rules
// of all items to show whether a rebuild leaves duplicates.
size_t RuleCount(CKinsokuList& list) {
    size_t n = 0;
    for (auto& [id, item] : list.items) n += item->valueRules.size() + item->triggerRules.size();
    return n;
}

TEST(RuleBuilders, PlaceholderDependenciesRegisterNothing) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    // Pairs in neither id range, as the sample models once carried them.
    BoundPrinter p("lx4535.json", [](modelc::Json& m) {
        m["constraintDependencies"] = modelc::Json::array({{{"key", 10}, {"values", {11, 12}}},
                                                           {{"key", 20}, {"values", {21}}},
                                                           {{"key", 30}, {"values", {31, 32, 33}}},
                                                           {{"key", 40}, {"values", {41}}}});
    });
    ModelBinding binding = *p.binding();
    DriverDevmode dm = DefaultsOf(p);
    CKinsokuList list(&binding, nullptr, &dm.dm);
    LoadConstraintDependencies(&binding, &list);
    EXPECT_TRUE(list.dependencies.empty());
}

TEST(RuleBuilders, ModelPairsRegisterOnlyTriggerAndFeatureIds) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("lx4535.json", [](modelc::Json& m) {
        // From 205 only 2 and 3 stay: 205 is a trigger, and 0 and 44 lie outside the feature ids.
        // Key 3 is a feature and 65535 no trigger, so both go, and the repeated 1 under 209 is
        // kept once.
        m["constraintDependencies"] =
            modelc::Json::array({{{"key", 205}, {"values", {2, 3, 205, 0, 44}}},
                                 {{"key", 3}, {"values", {1}}},
                                 {{"key", 65535}, {"values", {1}}},
                                 {{"key", 209}, {"values", {1, 1}}}});
    });
    ModelBinding binding = *p.binding();
    DriverDevmode dm = DefaultsOf(p);
    CKinsokuList list(&binding, nullptr, &dm.dm);
    LoadConstraintDependencies(&binding, &list);
    EXPECT_EQ(list.dependencies.size(), 2u);
    EXPECT_EQ(list.dependencies[205], (std::vector<WORD>{2, 3}));
    EXPECT_EQ(list.dependencies[209], (std::vector<WORD>{1}));
}

TEST(RuleBuilders, DeviceOptionsOfTheSampleModel) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    ModelBinding binding = *p.binding();
    InstalledOptionTable table(p.printer(), p.binding());
    // Starts without extra memory or tray units, so that the blocks below come from missing
    // options and not from the state the table began with.
    for (SHORT type : {kOptionMemory, kOptionTrayUnit}) table.UninstallAll(type);
    CapabilityChecker checker(p.binding(), &table);
    DriverDevmode dm = DefaultsOf(p);
    CKinsokuList list(&binding, nullptr, &dm.dm);
    BuildFeatureOptionLists(&binding, &list, TRUE);
    ASSERT_TRUE(BuildDeviceOptionRules(&checker, &list));

    // No trigger was applied by hand: the builder's rules are in force as soon as it returns.
    EXPECT_TRUE(list.IsValueForbidden(34, 3));
    WORD blockers[4] = {};
    ASSERT_EQ(list.GetBlockingTriggers(34, 3, blockers, 4), 1);
    EXPECT_EQ(blockers[0], 204);
    EXPECT_FALSE(list.IsValueForbidden(34, 2));
    EXPECT_TRUE(list.IsValueForbidden(3, 258));
    EXPECT_FALSE(list.IsValueForbidden(3, 7));

    // A DEVMODE in the 1200 dpi mode falls back to the default mode.
    DriverDevmode work = dm;
    // Mode 3 is the one just found forbidden. The correction to 2 must also carry the public
    // dmPrintQuality to 600, so that the two fields agree.
    work.priv.printQualityMode = 3;
    list.ResolveConstraints(&work.dm, TRUE);
    EXPECT_EQ(work.priv.printQualityMode, 2);
    EXPECT_EQ(work.dm.dmPrintQuality, 600);

    const size_t rules = RuleCount(list);
    // Building again replaces the earlier rules instead of adding to them; otherwise the count
    // would grow, and the blocks could not lift once the options are installed.
    ASSERT_TRUE(BuildDeviceOptionRules(&checker, &list));
    EXPECT_EQ(RuleCount(list), rules);

    InstalledOptionEntry* memory = table.GetNthEntry(kOptionMemory, 1);
    InstalledOptionEntry* tray = table.GetNthEntry(kOptionTrayUnit, 1);
    ASSERT_NE(memory, nullptr);
    ASSERT_NE(tray, nullptr);
    memory->installed = 1;
    tray->installed = 1;
    ASSERT_TRUE(BuildDeviceOptionRules(&checker, &list));
    EXPECT_FALSE(list.IsValueForbidden(34, 3));
    EXPECT_FALSE(list.IsValueForbidden(3, 258));
}

TEST(RuleBuilders, StapleTypeNeedingADuplexUnitWaitsForOne) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    // The sample finisher's saddle stitch (6) needs a duplex unit.
    BoundPrinter p("LX4535.SPC");
    ModelBinding binding = *p.binding();
    DriverDevmode dm = DefaultsOf(p);
    struct Case {
        const char* label;
        bool duplexUnit;
        BOOL forbidden;
    } cases[] = {{"without a duplex unit", false, TRUE}, {"with a duplex unit", true, FALSE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        InstalledOptionTable table(p.printer(), p.binding());
        table.UninstallAll(kOptionDuplex);
        if (c.duplexUnit) {
            InstalledOptionEntry* duplex = table.GetNthEntry(kOptionDuplex, 1);
            ASSERT_NE(duplex, nullptr);
            duplex->installed = 1;
        }
        CapabilityChecker checker(p.binding(), &table);
        // The finisher must be in place before the build, since the staple rules come from the
        // installed options. It goes in through the checker, the duplex unit directly through the
        // table.
        ASSERT_TRUE(checker.InstallFinisher(1, TRUE, TRUE));
        CKinsokuList list(&binding, nullptr, &dm.dm);
        BuildFeatureOptionLists(&binding, &list, TRUE);
        ASSERT_TRUE(BuildDeviceOptionRules(&checker, &list));
        EXPECT_TRUE(list.HasDependency(204, 6));
        EXPECT_EQ(list.IsValueForbidden(6, 6), c.forbidden);
        EXPECT_FALSE(list.IsValueForbidden(6, 1));
    }
}

TEST(RuleBuilders, AddersNameTheCodesOfTheirBits) {
    CKinsokuItem item(4);
    EXPECT_FALSE(AddValueUnderPunchCodes(nullptr, 1, 0));
    // Portrait left and top, no "none" (0x8); landscape right with none.
    ASSERT_TRUE(AddPunchCodesToRules(&item, 221, 1, 2, 0x2D));
    EXPECT_EQ(item.GetValueRule(221, 1)->allowedValues, (std::vector<DWORD>{2, 1}));
    EXPECT_EQ(item.GetValueRule(221, 2)->allowedValues, (std::vector<DWORD>{3, 0}));
    // Here each group has eight bits. The lower, 0x21, gives codes 1 and 6 and, its top bit being
    // clear, 0; the upper, 0x80, has only the top bit, so value 20 is left with nothing allowed.
    ASSERT_TRUE(AddStapleCodesToRules(&item, 206, 10, 20, 0x8021));
    EXPECT_EQ(item.GetValueRule(206, 10)->allowedValues, (std::vector<DWORD>{1, 6, 0}));
    EXPECT_EQ(item.GetValueRule(206, 20)->allowedValues, (std::vector<DWORD>{}));
    // Now the finishing code is part of the trigger value, and 513 is what it allows. 0x11 sets
    // the lowest bit of both groups, code 2 for orientations 1 and 2, so paper 9 gives the keys
    // 0x1020009 and 0x2020009: paper in the low 16 bits, code above it, orientation from bit 24.
    ASSERT_TRUE(AddValueUnderOrientedFinishing(&item, 237, 9, 0x11, 513));
    EXPECT_EQ(item.GetValueRule(237, 9 + 2 * 0x10000 + 0x1000000)->allowedValues,
              (std::vector<DWORD>{513}));
    EXPECT_EQ(item.GetValueRule(237, 9 + 2 * 0x10000 + 0x2000000)->allowedValues,
              (std::vector<DWORD>{513}));

    CKinsokuItem quality(34);
    for (int v : {1, 2, 3, 4}) quality.AddValue(v, 0, 0);
    // The list names what is taken away: 3 and 2 go from the values 1 to 4, leaving 1 and 4. With
    // a count of 0 no rule is added, so nothing gets restricted, and the call still succeeds.
    const WORD codes[] = {3, 7};  // 7 maps to 2
    const size_t before = quality.valueRules.size();
    EXPECT_TRUE(AddValuesNotInModeList(&quality, 205, 1, codes, 0));
    EXPECT_EQ(quality.valueRules.size(), before);
    EXPECT_TRUE(AddValuesNotInModeList(&quality, 205, 1, codes, 2));
    EXPECT_EQ(quality.GetValueRule(205, 1)->allowedValues, (std::vector<DWORD>{1, 4}));
}

}  // namespace
}  // namespace uispec

namespace uispec {
namespace {

// LX4535 with a dependency list in real trigger and feature ids.
void WithDependencies(modelc::Json& m) {
    // Replaces the model's own list, so the test depends on these pairs alone. There is no (205,
    // 22), which the test uses to check that an unregistered pair gets no rule.
    m["constraintDependencies"] = modelc::Json::array({
        {{"key", 205}, {"values", {2, 3, 9, 10, 11, 21, 34}}},
        {{"key", 208}, {"values", {1, 3, 9}}},
        {{"key", 209}, {"values", {1, 2, 7, 34}}},
        {{"key", 213}, {"values", {8, 15, 22}}},
        {{"key", 225}, {"values", {8, 15, 43}}},
        {{"key", 239}, {"values", {41}}},
        {{"key", 241}, {"values", {23, 8}}},
    });
}

TEST(FeatureRules, ModelTablesRestrictTheRegisteredFeatures) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("lx4535.json", WithDependencies);
    ModelBinding binding = *p.binding();
    DriverDevmode dm = DefaultsOf(p);
    CKinsokuList list(&binding, nullptr, &dm.dm);
    LoadConstraintDependencies(&binding, &list);
    ASSERT_TRUE(BuildFeatureRules(&binding, &list, TRUE));
    EXPECT_FALSE(BuildFeatureRules(&binding, nullptr, TRUE));

    // (205, 22) is not in the list: no paper-based duplex rule.
    ASSERT_NE(list.FindItem(22), nullptr);
    for (const auto& rule : list.FindItem(22)->valueRules) EXPECT_NE(rule->triggerId, 205);

    struct Case {
        const char* label;
        SHORT trigger;
        int triggerValue;
        SHORT feature;
        int value;
        BOOL forbidden;
    } cases[] = {
        {"letter takes plain media", 205, 1, 2, 257, FALSE},
        {"letter does not take media 262", 205, 1, 2, 262, TRUE},
        {"tray 2 takes letter", 209, 258, 1, 1, FALSE},
        {"tray 2 does not take paper 20", 209, 258, 1, 20, TRUE},
        // The custom size classes, by the media and sources their limits name.
        {"the Multi-Purpose Tray takes custom sizes", 209, 4, 1, 456, FALSE},
        {"tray 1 takes custom sizes", 209, 257, 1, 456, FALSE},
        {"Auto Select takes no custom size", 209, 7, 1, 456, TRUE},
        {"long paper from the Multi-Purpose Tray only", 209, 4, 1, 457, FALSE},
        {"no long paper from tray 1", 209, 257, 1, 457, TRUE},
        {"plain media takes custom sizes", 208, 257, 1, 456, FALSE},
        {"envelope media takes no custom size", 208, 262, 1, 456, TRUE},
        {"booklet forbids collation off", 213, 2, 8, 0, TRUE},
        {"no booklet keeps collation off", 213, 0, 8, 0, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Asks about a trigger value without applying it, so the cases do not affect one another.
        // The feature comes first here, unlike in the case table.
        EXPECT_EQ(list.IsForbiddenWhen(c.feature, c.value, c.trigger, c.triggerValue), c.forbidden);
    }

    // The model's own default settings are consistent under its rules.
    DriverDevmode work = dm;
    list.ResolveConstraints(&work.dm, TRUE);
    EXPECT_LT(list.lastPassCount, kMaxResolvePasses);
    EXPECT_EQ(work.dm.dmPaperSize, dm.dm.dmPaperSize);
    EXPECT_EQ(work.dm.dmMediaType, dm.dm.dmMediaType);
}

}  // namespace
}  // namespace uispec

namespace uispec {
namespace {

// The sample models' own dependency lists reach the rule builders: the pairs
// register, the punch positions of the finisher bins are allowed, and the
// models' default settings are consistent under all their rules. Each model
// keeps every rule the other two both keep, but for those whose trigger or
// feature it does not offer.
TEST(FeatureRules, SampleModelsRegisterRealPairs) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    using Pair = std::pair<SHORT, SHORT>;
    struct Case {
        const char* file;
        bool colour;
        bool finisher;  // a finisher to install, whose bins punch by orientation
        // Pairs of the other models' lists the model leaves out, an id of
        // each being one it does not offer.
        std::set<Pair> leftOut;
    } cases[] = {
        // LX3020 sorts nothing (feature 9, trigger 212), has no graphics
        // mode (trigger 226), contrast (42) or job types (trigger 241).
        {"LX3020.SPC",
         false,
         false,
         {{205, 9},
          {208, 9},
          {209, 9},
          {213, 9},
          {212, 18},
          {212, 20},
          {226, 35},
          {226, 36},
          {239, 42},
          {241, 8},
          {241, 23}}},
        {"LX4535.SPC", false, true, {}},
        {"LXC4530.SPC", true, true, {}},
    };
    // Collected for each model in the first loop and compared in the second, which needs the
    // entries of all three models.
    struct Kept {
        std::set<Pair> pairs;  // registered from the model's own list
        std::set<SHORT> ids;   // the feature and trigger ids it enables
    };
    std::map<std::string, Kept> kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        BoundPrinter p(c.file);
        ModelBinding binding = *p.binding();
        InstalledOptionTable table(p.printer(), p.binding());
        table.UninstallAll(kOptionFinisher);
        CapabilityChecker checker(p.binding(), &table);
        if (c.finisher) {
            ASSERT_TRUE(checker.InstallFinisher(1, TRUE, TRUE));
        }
        DriverDevmode dm = DefaultsOf(p);
        CKinsokuList list(&binding, nullptr, &dm.dm);
        LoadConstraintDependencies(&binding, &list);
        Kept& k = kept[c.file];
        // Taken before the builders run, because BuildDeviceOptionRules registers pairs of its
        // own, such as (204, 6), that do not come from the model's list.
        for (const auto& [t, features] : list.dependencies)
            for (WORD f : features) k.pairs.emplace(static_cast<SHORT>(t), static_cast<SHORT>(f));
        for (SHORT id = kFirstFeatureId; id <= kLastTriggerId; ++id)
            if (list.IsIdEnabled(id)) k.ids.insert(id);
        ASSERT_TRUE(BuildFeatureRules(&binding, &list, TRUE));
        ASSERT_TRUE(BuildDeviceOptionRules(&checker, &list));

        const std::pair<SHORT, SHORT> pairs[] = {{205, 2}, {205, 3},  {208, 1},  {209, 1},
                                                 {213, 8}, {225, 15}, {239, 42}, {241, 23}};
        for (const auto& [t, f] : pairs) {
            SCOPED_TRACE(testing::Message() << t << "-" << f);
            // A pair is registered exactly when the model offers both its ends. That alone would
            // also hold for a model with every id disabled, so the check below requires the
            // feature unless the pair is listed as left out.
            EXPECT_EQ(list.HasDependency(t, f), list.IsIdEnabled(t) && list.IsIdEnabled(f));
            if (!c.leftOut.count({t, f})) {
                EXPECT_TRUE(list.IsIdEnabled(f));
            }
        }
        EXPECT_EQ(list.IsIdEnabled(240), c.colour);
        EXPECT_EQ(list.HasDependency(240, 41), c.colour);

        // Letter, portrait and landscape: every punch position of the bins.
        EXPECT_EQ(list.HasDependency(206, 5), c.finisher);
        if (c.finisher)
            for (int orientation : {1, 2})
                for (int punch : {0, 1, 2, 3}) {
                    SCOPED_TRACE(testing::Message()
                                 << "orientation " << orientation << " punch " << punch);
                    // This trigger value holds the paper in its low 16 bits and the orientation
                    // above them: Letter in landscape is 2 * 0x10000 + 1 = 131073.
                    EXPECT_FALSE(list.IsForbiddenWhen(5, punch, 206, orientation * 0x10000 + 1));
                }

        DriverDevmode work = dm;
        list.ResolveConstraints(&work.dm, TRUE);
        EXPECT_LT(list.lastPassCount, kMaxResolvePasses);
        EXPECT_EQ(work.dm.dmPaperSize, dm.dm.dmPaperSize);
        EXPECT_EQ(work.dm.dmMediaType, dm.dm.dmMediaType);
        EXPECT_EQ(work.dm.dmDefaultSource, dm.dm.dmDefaultSource);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " keeps the rules the others keep");
        const Kept& own = kept[c.file];
        std::set<Pair> shared;
        bool first = true;
        for (const Case& other : cases) {
            if (&other == &c) continue;
            const std::set<Pair>& theirs = kept[other.file].pairs;
            // The first of the other two models seeds the set and the second cuts it down; an
            // intersection begun with an empty set would stay empty.
            if (first) {
                shared = theirs;
                first = false;
                continue;
            }
            std::erase_if(shared, [&](const Pair& p) { return !theirs.count(p); });
        }
        // An empty set would let the loop below pass without checking a single pair.
        EXPECT_FALSE(shared.empty());
        for (const Pair& p : shared) {
            SCOPED_TRACE(testing::Message() << p.first << "-" << p.second);
            // A pair both others keep must be either in this model's own list or in leftOut, never
            // in both and never missing from both.
            EXPECT_EQ(own.pairs.count(p), !c.leftOut.count(p));
        }
        for (const Pair& p : c.leftOut) {
            SCOPED_TRACE(testing::Message() << "left out " << p.first << "-" << p.second);
            // Keeps leftOut exact: an entry must be a pair the other two really share, and this
            // model must lack its trigger or its feature, as LX3020 lacks feature 9 of (205, 9).
            EXPECT_TRUE(shared.count(p));
            EXPECT_FALSE(own.ids.count(p.first) && own.ids.count(p.second))
                << "left out though the model offers both";
        }
    }
}

}  // namespace
}  // namespace uispec
