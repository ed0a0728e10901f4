// The constraint engine's option lists built from the sample models, and the
// code maps behind them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "uispec/src/kinsoku.h"
#include "uispec/tests/ui_test_util.h"

namespace uispec {
namespace {

using test::BoundPrinter;
using test::DefaultsOf;
using test::Paper;

// The ids follow the order of the item's values, so a test can compare them position by position
// with what Values() returns.
std::vector<int> Icons(const CKinsokuItem* item) {
    std::vector<int> out;
    for (const auto& atom : item->values) out.push_back(atom->iconId);
    return out;
}

// These mappings are plain functions that need no model data, so this test runs even where the
// sample models are absent. An input without an entry answers 0, and 0 can also be the mapped
// result, as MapStapleCode(0) shows. A caller therefore cannot tell the two apart by the result
// alone.
TEST(OptionLists, CodeMapsAnswerZeroForUnknownTypes) {
    EXPECT_EQ(MapOutputBinCode(1), 0);
    EXPECT_EQ(MapOutputBinCode(4), 513);
    EXPECT_EQ(MapOutputBinCode(10), 0);
    EXPECT_EQ(MapStapleCode(0), 0);
    EXPECT_EQ(MapStapleCode(6), 6);
    EXPECT_EQ(MapStapleCode(7), 0);
    EXPECT_EQ(MapPunchCode(3), 1);
    EXPECT_EQ(MapPunchCode(4), 0);
    // 77 is a marker that no expected result uses. It must survive both refused calls, which shows
    // that the output is written only when the function answers TRUE.
    WORD v = 77;
    EXPECT_FALSE(MapSortModeBit(0x40, &v));
    // 0x3 has two bits set. It is refused, not mapped by one of its bits.
    EXPECT_FALSE(MapSortModeBit(0x3, &v));
    EXPECT_EQ(v, 77);
    EXPECT_TRUE(MapSortModeBit(0x10, &v));
    EXPECT_EQ(v, 2);
}

// The comparator works on raw records, with the 16-bit source code at offset 0 and a 32-bit number
// at offset 28. The test sets the numbers to 0 for manual feed, 1 for the tray and 2 for
// automatic. Sorting by that number alone would put automatic last, yet it has to come first, so
// the source code must take precedence.
TEST(OptionLists, AutomaticSelectionSortsFirstAndManualFeedSecond) {
    BYTE a[200]{}, b[200]{}, c[200]{};
    const SHORT manual = 4, automatic = 7, tray = 257;
    const DWORD pa = 0, pb = 1, pc = 2;
    // The fields are copied in as bytes because a BYTE array carries no alignment promise for a
    // SHORT or DWORD.
    std::memcpy(a, &manual, 2);
    std::memcpy(a + 28, &pa, 4);
    std::memcpy(b, &tray, 2);
    std::memcpy(b + 28, &pb, 4);
    std::memcpy(c, &automatic, 2);
    std::memcpy(c + 28, &pc, 4);
    EXPECT_LT(CompareSourceRecords(c, a), 0);
    EXPECT_LT(CompareSourceRecords(a, b), 0);
    EXPECT_GT(CompareSourceRecords(b, a), 0);
    // Equal records must compare as 0, and swapped arguments must change the sign, or a sort using
    // this comparator would have no defined order.
    EXPECT_EQ(CompareSourceRecords(b, b), 0);
}

// LX3020's data predate the 16-bit halftone entries: its modes come from the
// earlier list, and its default is one of them, so that a revision keeps it.
TEST(OptionLists, HalftoneModesOfOlderData) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX3020.SPC");
    // The copy is declared before the list that gets its address, so it is destroyed after it. The
    // same holds for the paper store and the DEVMODE.
    ModelBinding binding = *p.binding();
    CUserPaper papers;
    DriverDevmode dm = DefaultsOf(p);
    CKinsokuList list(&binding, &papers, &dm.dm);
    BuildFeatureOptionLists(&binding, &list, TRUE);
    const CKinsokuItem* halftone = list.FindItem(32);
    ASSERT_NE(halftone, nullptr);
    EXPECT_EQ(halftone->Values(), (std::vector<int>{1, 2}));
    EXPECT_EQ(dm.priv.halftone, 1);
    // Being in the list is not enough for the default to be kept. It must also not be forbidden by
    // the constraints.
    EXPECT_FALSE(halftone->IsValueForbidden(dm.priv.halftone));
}

TEST(OptionLists, ModelListsOfTheSampleModel) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    ModelBinding binding = *p.binding();
    CUserPaper papers;
    // The sizes are in tenths of a millimetre, so 2100 x 2970 is 210 x 297 mm.
    const UserPaperRecord a4 = Paper("A", 2100, 2970), b = Paper("B", 2000, 2500);
    ASSERT_TRUE(papers.Add(&a4));
    ASSERT_TRUE(papers.Add(&b));
    DriverDevmode dm = DefaultsOf(p);

    // Only the unit flags differ between the cases. Bit 0x2 moves the default paper from 1 to 9,
    // while the values and their order stay the same.
    struct Case {
        const char* label;
        WORD unitFlags;
        int paperDefault;
    } cases[] = {{"inch", 0, 1}, {"metric", 0x2, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        dm.priv.unitFlags = c.unitFlags;
        // Each case starts from a new list, so a default set in the first case cannot show up in
        // the second.
        CKinsokuList list(&binding, &papers, &dm.dm);
        BuildFeatureOptionLists(&binding, &list, TRUE);
        // The refresh comes after the build because it adds the user papers to the paper item that
        // the build creates.
        ASSERT_TRUE(RefreshCustomPaperOptions(&binding, &list, &papers));

        CKinsokuItem* paper = list.FindItem(1);
        ASSERT_NE(paper, nullptr);
        std::vector<int> want = {1, 9, 5, 8, 12, 13, 11, 7, 3, 20, 27, 28, 37};
        // The ids of the user papers are read back from the store, so the expectation does not
        // depend on their actual numbers. They follow the 13 papers of the model, in store order.
        for (WORD i = 0; i < papers.count; ++i) want.push_back(papers.records[i].paperId);
        EXPECT_EQ(paper->Values(), want);
        EXPECT_TRUE(paper->HasDefault());
        EXPECT_EQ(paper->defaultValue, c.paperDefault);
    }

    CKinsokuList list(&binding, &papers, &dm.dm);
    BuildFeatureOptionLists(&binding, &list, TRUE);
    ASSERT_NE(list.FindItem(3), nullptr);
    // This is the order of CompareSourceRecords applied to a real model: automatic 7, manual feed
    // 4, then the trays by rising code.
    EXPECT_EQ(list.FindItem(3)->Values(), (std::vector<int>{7, 4, 257, 258, 259, 260}));
    ASSERT_NE(list.FindItem(9), nullptr);
    // The expected order is not ascending, so a list sorted by value would fail here.
    EXPECT_EQ(list.FindItem(9)->Values(), (std::vector<int>{0, 1, 4, 5, 2, 3}));
    const CKinsokuItem* quality = list.FindItem(34);
    ASSERT_NE(quality, nullptr);
    EXPECT_EQ(quality->Values(), (std::vector<int>{1, 2, 3, 4}));
    // Icons are matched to values by position. Values 1 and 4 share icon 2150, so an icon does not
    // identify a value.
    EXPECT_EQ(Icons(quality), (std::vector<int>{2150, 2151, 2152, 2150}));
    EXPECT_EQ(quality->defaultValue, 2);
    const CKinsokuItem* halftone = list.FindItem(32);
    ASSERT_NE(halftone, nullptr);
    EXPECT_EQ(halftone->Values(), (std::vector<int>{1, 2}));
    EXPECT_EQ(Icons(halftone), (std::vector<int>{2173, 2155}));
    // The finisher lists come with the installed options; 24-26 get none.
    for (SHORT feature : {4, 5, 6, 24, 25, 26}) {
        SCOPED_TRACE(feature);
        EXPECT_EQ(list.FindItem(feature), nullptr);
    }
    // The copy-control list offers the driver only in full lists.
    ASSERT_NE(list.FindItem(23), nullptr);
    EXPECT_EQ(list.FindItem(23)->Values(), (std::vector<int>{0, 1}));
    // The second list gets the same binding, papers and DEVMODE. Only the last argument of the
    // build differs, so the missing value 1 can come from nothing else.
    CKinsokuList reduced(&binding, &papers, &dm.dm);
    BuildFeatureOptionLists(&binding, &reduced, FALSE);
    ASSERT_NE(reduced.FindItem(23), nullptr);
    EXPECT_EQ(reduced.FindItem(23)->Values(), (std::vector<int>{0}));
}

TEST(OptionLists, CustomPaperRefreshKeepsStoreOrderAfterADeletion) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    ModelBinding binding = *p.binding();
    CUserPaper papers;
    // The three papers share one size, so a sort by size could not produce the expected order by
    // itself.
    for (const char* name : {"A", "B", "C"}) {
        const UserPaperRecord r = Paper(name, 2100, 2970);
        ASSERT_TRUE(papers.Add(&r));
    }
    DriverDevmode dm = DefaultsOf(p);
    CKinsokuList list(&binding, &papers, &dm.dm);
    BuildFeatureOptionLists(&binding, &list, TRUE);
    ASSERT_TRUE(RefreshCustomPaperOptions(&binding, &list, &papers));
    // Both ids are taken before the store changes, so the expected values do not depend on how the
    // deletion moves the records.
    const WORD last = papers.records[2].paperId;
    const WORD first = papers.records[0].paperId;
    // Drop the middle paper from the store.
    std::memmove(&papers.records[1], &papers.records[2], sizeof(UserPaperRecord));
    // The count has to drop together with the move. Slot 2 still holds a copy of the last paper,
    // and only the lower count keeps it out of the list.
    papers.count = 2;
    ASSERT_TRUE(RefreshCustomPaperOptions(&binding, &list, &papers));
    const std::vector<int> values = list.FindItem(1)->Values();
    // With fewer than two values, size() - 2 would wrap around to a huge unsigned index, so the
    // test stops here first.
    ASSERT_GE(values.size(), 2u);
    EXPECT_EQ(values[values.size() - 2], first);
    EXPECT_EQ(values.back(), last);
    // 13 model papers plus the 2 that remain make 15. A refresh that appended without removing the
    // old entries would leave 13 + 3 + 2 = 18.
    EXPECT_EQ(values.size(), 15u);

    EXPECT_FALSE(RefreshCustomPaperOptions(&binding, &list, nullptr));
    EXPECT_FALSE(RefreshCustomPaperOptions(&binding, nullptr, &papers));
}

TEST(OptionLists, FinisherListsFollowTheInstalledUnits) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    ModelBinding binding = *p.binding();
    DriverDevmode dm = DefaultsOf(p);
    {
        SCOPED_TRACE("finisher 1 with punch");
        InstalledOptionTable table(p.printer(), p.binding());
        CapabilityChecker checker(p.binding(), &table);
        ASSERT_TRUE(checker.InstallFinisher(1, TRUE, TRUE));
        // No paper store is passed, as only the finisher items 4, 5 and 6 matter here. The general
        // build leaves those three out, and BuildFinisherOptions adds them from what the checker
        // reports as installed.
        CKinsokuList list(&binding, nullptr, &dm.dm);
        BuildFeatureOptionLists(&binding, &list, TRUE);
        BuildFinisherOptions(&checker, &list);
        const CKinsokuItem* bins = list.FindItem(4);
        ASSERT_NE(bins, nullptr);
        EXPECT_EQ(bins->Values(), (std::vector<int>{513, 514}));
        EXPECT_EQ(bins->defaultValue, 513);
        ASSERT_NE(list.FindItem(6), nullptr);
        // None first, from the finisher's own items.
        EXPECT_EQ(list.FindItem(6)->Values(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
        const CKinsokuItem* punch = list.FindItem(5);
        ASSERT_NE(punch, nullptr);
        EXPECT_EQ(punch->Values(), (std::vector<int>{0, 2, 3, 1}));
        // The icons follow the value order 0, 2, 3, 1, so 2326 belongs to value 1. Sorting the
        // values without their icons would break the pairing.
        EXPECT_EQ(Icons(punch), (std::vector<int>{2320, 2323, 2329, 2326}));
        EXPECT_EQ(punch->defaultValue, 0);

        // Rebuilding replaces the lists instead of adding to them.
        BuildFinisherOptions(&checker, &list);
        // Adding would have given 513, 514, 513, 514.
        EXPECT_EQ(list.FindItem(4)->Values(), (std::vector<int>{513, 514}));
    }
    {
        SCOPED_TRACE("no finisher");
        InstalledOptionTable table(p.printer(), p.binding());
        table.UninstallAll(kOptionFinisher);
        CapabilityChecker checker(p.binding(), &table);
        CKinsokuList list(&binding, nullptr, &dm.dm);
        BuildFeatureOptionLists(&binding, &list, TRUE);
        BuildFinisherOptions(&checker, &list);
        // Having no finisher is an entry of its own in the table, and UninstallAll leaves that
        // entry marked as installed. Code that looks for an installed finisher must therefore tell
        // kNoFinisher apart from a real unit.
        const InstalledOptionEntry* none = table.FindEntry(kOptionFinisher, kNoFinisher);
        ASSERT_NE(none, nullptr);
        EXPECT_TRUE(none->installed);
        EXPECT_EQ(list.FindItem(4), nullptr);
        EXPECT_EQ(list.FindItem(5), nullptr);
        EXPECT_EQ(list.FindItem(6), nullptr);
    }
}

TEST(OptionLists, ProfileFileNameComesFromTheModuleList) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    ModelBinding binding = *p.binding();
    // The old text shows that a successful call replaces the string and does not append to it.
    std::u16string name = u"stale";
    EXPECT_TRUE(GetProfileFileName(&binding, 0, &name));
    EXPECT_EQ(name, u"LX4535P1.DAT");
    // A zeroed binding has no model behind it. The call fails and also empties the string, so a
    // caller cannot go on with the name from the earlier call.
    ModelBinding none{};
    EXPECT_FALSE(GetProfileFileName(&none, 0, &name));
    EXPECT_TRUE(name.empty());
}

}  // namespace
}  // namespace uispec
