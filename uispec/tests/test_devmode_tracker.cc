// The DEVMODE change tracker over the sample model's engine: what a new
// paper, media type, layout or halftone brings along.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "uispec/src/devmode_tracker.h"
#include "uispec/tests/engine_test_util.h"

namespace uispec {
namespace {

using test::BoundPrinter;
using test::BuildEngine;
using test::DefaultsOf;

// Returns a reference into the list, so that changes made through it land in the model itself. For
// an unknown id it records a failure and hands back the first entry, because ADD_FAILURE does not
// end the function and a reference must still be returned.
modelc::Json& Entry(modelc::Json& list, int id) {
    for (auto& e : list)
        if (e["id"] == id) return e;
    ADD_FAILURE() << "no entry " << id;
    return list[0];
}

// The colour sample model, with two links the tracker must tell apart: paper
// 27 asks for labels but sits in the envelopes' media group (as paper 20
// does), and recycled paper asks for tray 1 from a source group of its own.
void WithLinks(modelc::Json& m) {
    modelc::Json& dl = Entry(m["paperSizes"]["papers"], 27);
    dl["mediaAsked"] = 261;
    modelc::Json& recycled = Entry(m["mediaTypes"]["media"], 260);
    recycled["sourceAsked"] = 257;
    recycled["sourceGroup"] = 5;
    recycled["linkFlags"] = 4;
}

// One table row in the order it runs: before, resolve, snapshot, edit, then the tracker and check.
// With changed FALSE the tracker must also leave the DEVMODE byte for byte as the edit left it.
struct Case {
    const char* label;
    std::function<void(DriverDevmode&)> before;  // then resolved and recorded
    std::function<void(DriverDevmode&)> edit;
    BOOL changed;
    std::function<void(const DriverDevmode&, CKinsokuList&)> check;
};

TEST(DevmodeTracker, AppliesWhatTheModelTiesToAChange) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("lxc4530.json", WithLinks);
    ModelBinding binding = *p.binding();
    const Case cases[] = {
        // Manual feed takes every paper and media type, so the resolver keeps
        // what the tracker sets.
        {"a paper linked to another media group brings its media",
         [](DriverDevmode& dm) {
             dm.dm.dmPaperSize = 1;
             dm.dm.dmDefaultSource = 4;
         },
         [](DriverDevmode& dm) { dm.dm.dmPaperSize = 20; }, TRUE,
         [](const DriverDevmode& dm, CKinsokuList& list) {
             // Paper 20 brings media 262 with it, while the source stays at manual feed. The
             // option list has to follow, so 262 must not be forbidden there.
             EXPECT_EQ(dm.dm.dmPaperSize, 20);
             EXPECT_EQ(dm.dm.dmMediaType, 262u);
             EXPECT_EQ(dm.dm.dmDefaultSource, 4);
             EXPECT_FALSE(list.IsValueForbidden(2, 262));
         }},
        {"a paper linked within the same media group changes nothing",
         [](DriverDevmode& dm) {
             // Starts with the envelope media already chosen. Paper 27 asks for 261, yet it shares
             // the media group of paper 20, so 262 remains.
             dm.dm.dmPaperSize = 20;
             dm.dm.dmMediaType = 262;
             dm.dm.dmDefaultSource = 4;
         },
         [](DriverDevmode& dm) { dm.dm.dmPaperSize = 27; }, FALSE,
         [](const DriverDevmode& dm, CKinsokuList&) {
             EXPECT_EQ(dm.dm.dmMediaType, 262u);
             EXPECT_EQ(dm.dm.dmPaperSize, 27);
         }},
        {"a media type linked to a source of another group brings the source",
         [](DriverDevmode& dm) { dm.dm.dmDefaultSource = 7; },
         [](DriverDevmode& dm) { dm.dm.dmMediaType = 260; }, TRUE,
         [](const DriverDevmode& dm, CKinsokuList&) { EXPECT_EQ(dm.dm.dmDefaultSource, 257); }},
        {"leaving the booklet layout prints simplex without the duplex margin",
         [](DriverDevmode& dm) {
             dm.priv.layoutMode = LAYOUT_BOOKLET;
             dm.priv.skipBlankPages = 0;  // skipping blank pages rules out a booklet
             dm.dm.dmDuplex = DMDUP_VERTICAL;
             dm.priv.duplexMargin = 10;
         },
         [](DriverDevmode& dm) {
             // Confirms that the resolver let the booklet stand. Had it dropped the layout before
             // the snapshot, the next line would be no change for the tracker to notice.
             ASSERT_EQ(dm.priv.layoutMode, LAYOUT_BOOKLET);
             dm.priv.layoutMode = LAYOUT_NONE;
             // The bit is set after the snapshot, so it is still on when the tracker runs and its
             // absence afterwards is the tracker's work.
             dm.priv.duplexMarginOn |= 0x1;
         },
         TRUE,
         [](const DriverDevmode& dm, CKinsokuList&) {
             EXPECT_EQ(dm.dm.dmDuplex, DMDUP_SIMPLEX);
             EXPECT_EQ(dm.priv.duplexMarginOn & 0x1, 0u);
         }},
        {"a halftone that no longer needs text as black lets it go",
         [](DriverDevmode& dm) { dm.priv.halftone = 2; },
         [](DriverDevmode& dm) {
             ASSERT_EQ(dm.priv.textAsBlack, 1);  // the resolver set it for halftone 2
             dm.priv.halftone = 1;
         },
         TRUE, [](const DriverDevmode& dm, CKinsokuList&) { EXPECT_EQ(dm.priv.textAsBlack, 0); }},
        {"an edit the model ties nothing to", [](DriverDevmode&) {},
         [](DriverDevmode& dm) { dm.priv.mirrorImage = 1; }, FALSE,
         [](const DriverDevmode& dm, CKinsokuList&) { EXPECT_EQ(dm.priv.mirrorImage, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        InstalledOptionTable table(p.printer(), p.binding());
        CapabilityChecker checker(p.binding(), &table);
        DriverDevmode dm = DefaultsOf(p);
        auto list = BuildEngine(&binding, &checker, nullptr, dm);
        c.before(dm);
        // Resolving comes before the snapshot, so that the recorded state already obeys the model
        // and the only difference seen later is the edit.
        list->ResolveConstraints(&dm.dm, TRUE);
        CTrackDM tracker(list.get(), &checker, &binding);
        tracker.Snapshot(&dm.dm);
        c.edit(dm);
        // Kept after the edit and before the tracker, as the reference for the cases in which
        // nothing may change.
        const DriverDevmode edited = dm;
        EXPECT_EQ(tracker.ApplyDependentChanges(&dm.dm), c.changed);
        if (!c.changed) {
            EXPECT_EQ(std::memcmp(&edited, &dm, sizeof dm), 0);
        }
        c.check(dm, *list);
    }
}

// Paper and layout are edited as in the cases above, but with no recorded state there is nothing
// to compare with. Each call must then report FALSE and leave the DEVMODE alone; a null DEVMODE is
// refused in the same way.
TEST(DevmodeTracker, WithoutASnapshotNothingChanges) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    ModelBinding binding = *p.binding();
    InstalledOptionTable table(p.printer(), p.binding());
    CapabilityChecker checker(p.binding(), &table);
    DriverDevmode dm = DefaultsOf(p);
    auto list = BuildEngine(&binding, &checker, nullptr, dm);
    list->ResolveConstraints(&dm.dm, TRUE);
    CTrackDM tracker(list.get(), &checker, &binding);
    dm.dm.dmPaperSize = 20;
    dm.priv.layoutMode = LAYOUT_NONE;
    const DriverDevmode edited = dm;
    EXPECT_FALSE(tracker.ApplyDependentChanges(&dm.dm));
    EXPECT_EQ(std::memcmp(&edited, &dm, sizeof dm), 0);
    EXPECT_FALSE(tracker.ApplyCoverMediaChange(&dm.dm, list->FindItem(28), TRUE));
    EXPECT_FALSE(tracker.ApplyDependentChanges(nullptr));
}

// WithLinks ties media 260 to source 257. The tracker may move the cover to that source only if
// the item passed to it lists the source.
TEST(DevmodeTracker, CoverMediaBringsItsSourceOnlyWhenTheListAllowsIt) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("lxc4530.json", WithLinks);
    ModelBinding binding = *p.binding();
    InstalledOptionTable table(p.printer(), p.binding());
    CapabilityChecker checker(p.binding(), &table);
    DriverDevmode dm = DefaultsOf(p);
    ASSERT_TRUE(dm.priv.modelFeatures1 & 0x400000);
    auto list = BuildEngine(&binding, &checker, nullptr, dm);
    // The recorded state is cover media 257 from source 4, so the later step to 260 is the one
    // change the tracker can find.
    dm.priv.frontCoverMedia = 257;
    dm.priv.frontCoverSource = 4;
    list->ResolveConstraints(&dm.dm, TRUE);
    CTrackDM tracker(list.get(), &checker, &binding);
    tracker.Snapshot(&dm.dm);
    dm.priv.frontCoverMedia = 260;

    ASSERT_EQ(dm.priv.frontCoverSource, 4);
    // A list without tray 1 keeps the source.
    CKinsokuItem without(28);
    // Source 4 is the only value in this item, so the linked source 257 is not on offer and the
    // call must report FALSE.
    without.AddValue(4, 0, 0);
    EXPECT_FALSE(tracker.ApplyCoverMediaChange(&dm.dm, &without, TRUE));
    EXPECT_EQ(dm.priv.frontCoverSource, 4);
    // The back cover did not change.
    EXPECT_FALSE(tracker.ApplyCoverMediaChange(&dm.dm, list->FindItem(28), FALSE));

    ASSERT_NE(list->FindItem(28), nullptr);
    // The same change is tried again, now with the engine's own item. It succeeds because the
    // refused call neither altered the DEVMODE nor used up the snapshot.
    EXPECT_TRUE(tracker.ApplyCoverMediaChange(&dm.dm, list->FindItem(28), TRUE));
    EXPECT_EQ(dm.priv.frontCoverSource, 257);
}

}  // namespace
}  // namespace uispec
