// The preview pane's choices for a DEVMODE: bitmap variants, zoom steps,
// the layers of the paper picture, the icon row and the key colour.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mdlspec/devmode.h"
#include "preview_layers.h"

namespace {

using uispec::PreviewLayers;

// Starting point for the cases below, which change only what they are about. In the icon test it
// also stands for the defaults, so a setting left alone there equals its default.
DriverDevmode Plain() {
    DriverDevmode d;
    // Clears the private part too, so feature bits, layout and marks start at zero. It has to come
    // before the assignments, which it would otherwise wipe out.
    std::memset(&d, 0, sizeof d);
    d.dm.dmOrientation = DMORIENT_PORTRAIT;
    d.dm.dmDuplex = DMDUP_SIMPLEX;
    d.dm.dmCopies = 1;
    // The value 1 asks for the grayscale bitmaps, so 2 keeps the plain case on 2562 instead of
    // 2563.
    d.priv.colorMode = 2;
    return d;
}

// Page bitmaps come in groups of four: landscape, landscape gray, portrait, portrait gray. Callers
// pass the portrait colour id, so 2562 becomes 2560 for landscape, 2561 for landscape gray and
// 2563 for portrait gray. Marks come in pairs, such as 2540 and 2541, and an id in no group is
// returned unchanged.
TEST(PreviewVariants, OrientationAndGrayscaleChooseTheColumn) {
    struct Case {
        const char* label;
        WORD orientation, layout, pages, color;
        UINT id, expected;
    } cases[] = {
        {"plain", DMORIENT_PORTRAIT, 0, 0, 2, 2562, 2562},
        {"gray", DMORIENT_PORTRAIT, 0, 0, 1, 2562, 2563},
        {"landscape", DMORIENT_LANDSCAPE, 0, 0, 2, 2562, 2560},
        {"landscape gray", DMORIENT_LANDSCAPE, 0, 0, 1, 2562, 2561},
        {"2-up turns portrait", DMORIENT_PORTRAIT, LAYOUT_NUP, 2, 2, 2566, 2564},
        {"2-up turns landscape back", DMORIENT_LANDSCAPE, LAYOUT_NUP, 2, 2, 2566, 2566},
        {"4-up keeps portrait", DMORIENT_PORTRAIT, LAYOUT_NUP, 4, 2, 2570, 2570},
        {"6-up", DMORIENT_PORTRAIT, LAYOUT_NUP, 6, 1, 2574, 2573},
        {"8-up", DMORIENT_PORTRAIT, LAYOUT_NUP, 8, 2, 2578, 2576},
        {"booklet", DMORIENT_PORTRAIT, LAYOUT_BOOKLET, 0, 2, 2566, 2564},
        // Marks have no grayscale form: landscape gray falls back to landscape.
        {"duplex mark gray", DMORIENT_PORTRAIT, 0, 0, 1, 2541, 2541},
        {"duplex mark landscape gray", DMORIENT_LANDSCAPE, 0, 0, 1, 2541, 2540},
        {"order listed twice", DMORIENT_LANDSCAPE, 0, 0, 2, 2607, 2611},
        {"punch", DMORIENT_LANDSCAPE, 0, 0, 2, 2868, 2867},
        {"staple", DMORIENT_LANDSCAPE, 0, 0, 2, 2801, 2800},
        {"zoom 350", DMORIENT_LANDSCAPE, 0, 0, 1, 2673, 2672},
        {"unknown id", DMORIENT_LANDSCAPE, 0, 0, 1, 1234, 1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DriverDevmode d = Plain();
        d.dm.dmOrientation = c.orientation;
        d.priv.layoutMode = c.layout;
        // 2, 6 and 8 pages turn the sheet, 4 does not. On a landscape job the turn leads back to
        // portrait, so 2566 stays 2566. The booklet case leaves the count at 0, so its turn comes
        // from the layout alone.
        d.priv.pagesPerSheet = c.pages;
        d.priv.colorMode = c.color;
        EXPECT_EQ(uispec::PickBitmapVariant(d, c.id), c.expected);
    }
}

// Each boundary is tested from both sides: 40 and 41, 60 and 61, 85 and 86, 124 and 125, 190 and
// 191, 300 and 301. The step is not always the nearest one: 191 gives 250 although 150 is closer.
// Zero and negative percentages end at the lowest step, and 32767 at the highest.
TEST(PreviewVariants, ZoomStepsAtTheirEdges) {
    const std::pair<int, int> cases[] = {{-5, 25},   {0, 25},    {40, 25},    {41, 50},
                                         {60, 50},   {61, 75},   {85, 75},    {86, 100},
                                         {124, 100}, {125, 150}, {190, 150},  {191, 250},
                                         {300, 250}, {301, 350}, {32767, 350}};
    for (const auto& [percent, step] : cases) {
        SCOPED_TRACE(percent);
        EXPECT_EQ(uispec::ZoomPreviewStep(percent), step);
    }
}

// Stands in for the callback that counts punch holes. It ignores its arguments, which is why the
// test can pass a null context.
int ThreeHoles(const void*, const DriverDevmode&, int) {
    return 3;
}

TEST(PreviewLayersChoice, ByLayout) {
    // The expected values are positional: frame, content, order overlay, punch, staple, duplex,
    // position, scale. A bitmap id of 0 means that the layer is absent.
    struct Case {
        const char* label;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*edit)(DriverDevmode&);
        PreviewLayers expected;
    } cases[] = {
        {"plain", [](DriverDevmode&) {}, {2551, 2562, 0, 0, 0, 0, 4, 1.0}},
        {"fit",
         [](DriverDevmode& d) { d.priv.layoutMode = LAYOUT_FIT_TO_PAPER; },
         {2551, 2562, 0, 0, 0, 0, 4, 1.0}},
        {"2-up order 0",
         [](DriverDevmode& d) {
             d.priv.layoutMode = LAYOUT_NUP;
             // Two pages turn the sheet, so both layers change to landscape: frame 2550 instead of
             // 2551, and content 2564 instead of 2566.
             d.priv.pagesPerSheet = 2;
         },
         {2550, 2564, 2602, 0, 0, 0, 4, 1.0}},
        {"2-up order 1 has no arrows",
         [](DriverDevmode& d) {
             d.priv.layoutMode = LAYOUT_NUP;
             d.priv.pagesPerSheet = 2;
             d.priv.pageOrder = 1;
         },
         {2550, 2564, 0, 0, 0, 0, 4, 1.0}},
        {"4-up order 2",
         [](DriverDevmode& d) {
             d.priv.layoutMode = LAYOUT_NUP;
             d.priv.pagesPerSheet = 4;
             d.priv.pageOrder = 2;
         },
         {2551, 2570, 2607, 0, 0, 0, 4, 1.0}},
        {"5-up shows one page",
         [](DriverDevmode& d) {
             d.priv.layoutMode = LAYOUT_NUP;
             d.priv.pagesPerSheet = 5;
             // Neither the count 5 nor the order 7 has a picture, so the result is the same as for
             // a plain page.
             d.priv.pageOrder = 7;
         },
         {2551, 2562, 0, 0, 0, 0, 4, 1.0}},
        {"booklet",
         [](DriverDevmode& d) { d.priv.layoutMode = LAYOUT_BOOKLET; },
         {2550, 2564, 0, 0, 0, 0, 4, 1.0}},
        {"poster 2 x 1",
         [](DriverDevmode& d) {
             d.priv.layoutMode = LAYOUT_POSTER;
             d.priv.posterColumns = 2;
             // A poster bitmap holds the whole picture: it takes the frame's place and the content
             // is 0.
             d.priv.posterRows = 1;
         },
         {2630, 0, 0, 0, 0, 0, 4, 1.0}},
        {"poster 2 x 2",
         [](DriverDevmode& d) {
             d.priv.layoutMode = LAYOUT_POSTER;
             d.priv.posterColumns = d.priv.posterRows = 2;
         },
         {2636, 0, 0, 0, 0, 0, 4, 1.0}},
        {"poster 3 x 2 keeps the plain page without variant",
         [](DriverDevmode& d) {
             d.priv.layoutMode = LAYOUT_POSTER;
             d.priv.posterColumns = 3;
             d.priv.posterRows = 2;
             // Grayscale would normally turn 2562 into 2563. The fallback for a poster size
             // without a picture skips that choice, so the content stays 2562.
             d.priv.colorMode = 1;
         },
         {2551, 2562, 0, 0, 0, 0, 4, 1.0}},
        {"zoom 120 at 8",
         [](DriverDevmode& d) {
             d.priv.layoutMode = LAYOUT_ZOOM;
             // The scale is the percentage divided by its zoom step: 120 falls on step 100 and
             // gives 1.2.
             d.priv.zoomPercent = 120;
             d.priv.zoomPosition = 8;
         },
         {2551, 2562, 0, 0, 0, 0, 8, 1.2}},
        {"zoom 30",
         [](DriverDevmode& d) {
             d.priv.layoutMode = LAYOUT_ZOOM;
             // 30 falls on step 25, which has its own content bitmap, 2653, and 30 / 25 is again
             // 1.2. The position is 0 because the zoom layout takes it from the zeroed field,
             // where other layouts use 4.
             d.priv.zoomPercent = 30;
         },
         {2551, 2653, 0, 0, 0, 0, 0, 1.2}},
        {"long edge duplex",
         [](DriverDevmode& d) { d.dm.dmDuplex = DMDUP_VERTICAL; },
         {2551, 2562, 0, 0, 0, 2541, 4, 1.0}},
        {"staple without the feature",
         [](DriverDevmode& d) { d.priv.staple = 2; },
         {2551, 2562, 0, 0, 0, 0, 4, 1.0}},
        {"staple 2 and punch left, three holes",
         [](DriverDevmode& d) {
             // 0x10000 offers stapling and 0x40000 punching. Without the first bit, the same
             // staple value in the case above draws nothing.
             d.priv.modelFeatures1 = 0x10000 | 0x40000;
             d.priv.staple = 2;
             d.priv.punch = 2;
         },
         {2551, 2562, 0, 2854, 2805, 0, 4, 1.0}},
        {"staple 7 and punch 4 draw nothing",
         [](DriverDevmode& d) {
             // Both features are on, so the zeros expected here come from the values 7 and 4
             // themselves.
             d.priv.modelFeatures1 = 0x10000 | 0x40000;
             d.priv.staple = 7;
             d.priv.punch = 4;
         },
         {2551, 2562, 0, 0, 0, 0, 4, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DriverDevmode d = Plain();
        c.edit(d);
        const PreviewLayers l = uispec::ChoosePreviewLayers(d, ThreeHoles, nullptr);
        EXPECT_EQ(l.frame, c.expected.frame);
        EXPECT_EQ(l.content, c.expected.content);
        EXPECT_EQ(l.orderOverlay, c.expected.orderOverlay);
        EXPECT_EQ(l.punch, c.expected.punch);
        EXPECT_EQ(l.staple, c.expected.staple);
        EXPECT_EQ(l.duplex, c.expected.duplex);
        EXPECT_EQ(l.position, c.expected.position);
        // The scale is the result of a division, so it is compared with a tolerance of a few
        // rounding steps.
        EXPECT_DOUBLE_EQ(l.scale, c.expected.scale);
    }
}

TEST(PreviewIcons, EntriesInSlotOrder) {
    struct Case {
        const char* label;
        void (*edit)(DriverDevmode&);
        // Two facts about the model that are passed as arguments and not read from the DEVMODE:
        // whether it uses the duplex margin, and whether text as black can be chosen.
        bool margin, textAsBlack;
        // One entry per slot, in drawing order. A 0 is a slot that is taken but stays empty.
        std::vector<UINT> expected;
    } cases[] = {
        {"equal to the defaults", [](DriverDevmode&) {}, true, true, {}},
        {"long edge",
         [](DriverDevmode& d) { d.dm.dmDuplex = DMDUP_VERTICAL; },
         false,
         true,
         {2111}},
        {"long edge with margin",
         [](DriverDevmode& d) {
             d.dm.dmDuplex = DMDUP_VERTICAL;
             d.priv.duplexMargin = 283;
         },
         true,
         true,
         {2116}},
        {"a margin the model does not use",
         [](DriverDevmode& d) {
             d.dm.dmDuplex = DMDUP_VERTICAL;
             // The same settings as in the case above. Only the margin argument differs, and it
             // brings the icon back from 2116 to 2111.
             d.priv.duplexMargin = 283;
         },
         false,
         true,
         {2111}},
        {"booklet binding 2 hides the duplex",
         [](DriverDevmode& d) {
             d.dm.dmDuplex = DMDUP_VERTICAL;
             d.priv.layoutMode = LAYOUT_BOOKLET;
             d.priv.bookletBinding = 2;
         },
         false,
         true,
         {2231}},
        {"fit keeping the aspect",
         [](DriverDevmode& d) {
             d.priv.layoutMode = LAYOUT_FIT_TO_PAPER;
             d.priv.fitKeepAspect = 1;
         },
         false,
         true,
         {2250}},
        {"zoom position 9 has no icon",
         [](DriverDevmode& d) {
             d.priv.layoutMode = LAYOUT_ZOOM;
             // Positions 0 to 8 have icons. 9 adds no entry at all, not even an empty slot.
             d.priv.zoomPosition = 9;
         },
         false,
         true,
         {}},
        {"copies collated without sort methods",
         [](DriverDevmode& d) {
             d.dm.dmCopies = 2;
             d.dm.dmCollate = 1;
         },
         false,
         true,
         {2101}},
        {"copies collated with sort method 4",
         [](DriverDevmode& d) {
             d.priv.modelFeatures1 = 0x100000;
             d.dm.dmCopies = 3;
             d.dm.dmCollate = 1;
             d.priv.sortMethod = 4;
         },
         false,
         true,
         {2105}},
        {"graphics mode 2 keeps an empty slot",
         [](DriverDevmode& d) {
             d.priv.modelFeatures2 = MF2_GRAPHICS_MODE;
             d.priv.graphicsMode = 2;
             // The watermark is here to show that the empty entry counts: 2181 has to land in the
             // second slot, not the first.
             d.priv.watermarkFlags = 0x2;
         },
         false,
         true,
         {0, 2181}},
        {"colour with toner save",
         [](DriverDevmode& d) {
             d.priv.modelFeatures2 = MF2_COLOR | MF2_TONER_SAVE;
             // The colour mode still equals the default, so the toner save change alone accounts
             // for the single entry.
             d.priv.tonerSave = 1;
         },
         false,
         true,
         {2163}},
        {"colour ignored without the feature",
         [](DriverDevmode& d) { d.priv.colorMode = 1; },
         false,
         true,
         {}},
        {"text as black not choosable",
         [](DriverDevmode& d) {
             d.priv.modelFeatures2 = MF2_TEXT_AS_BLACK;
             // The feature bit is set and the value differs from the default, yet the false
             // argument alone suppresses the icon.
             d.priv.textAsBlack = 1;
         },
         false,
         false,
         {}},
        {"job type without its feature bit",
         [](DriverDevmode& d) { d.priv.jobType = 2; },
         false,
         true,
         {}},
        {"overlay 3 draws the first form",
         [](DriverDevmode& d) { d.priv.overlayFlags = 3; },
         false,
         true,
         {2170}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DriverDevmode d = Plain();
        const DriverDevmode defaults = Plain();
        // Only the job is edited. The defaults keep every feature bit at zero, so features have to
        // be found in the job's own DEVMODE.
        c.edit(d);
        EXPECT_EQ(uispec::CollectStatusIcons(d, defaults, c.margin, c.textAsBlack), c.expected);
    }
}

TEST(PreviewKeyColor, NearestCornerWithinFifteen) {
    // Also the expected result whenever no corner is close enough.
    const COLORREF key = RGB(0, 128, 128);
    struct Case {
        const char* label;
        // The order matters, since the earlier of two equally close corners wins. A bare 0 is
        // black, 128 away from the key in two channels and so never a match.
        COLORREF corners[4];
        COLORREF expected;
    } cases[] = {
        {"a corner equals the key",
         {RGB(1, 128, 128), RGB(0, 128, 128), RGB(9, 9, 9), RGB(9, 9, 9)},
         key},
        {"shifted background",
         {RGB(255, 255, 255), RGB(8, 136, 136), RGB(0, 0, 0), 0},
         RGB(8, 136, 136)},
        {"first of two equal corners wins",
         {RGB(4, 132, 132), RGB(4, 132, 132), RGB(200, 0, 0), 0},
         RGB(4, 132, 132)},
        {"sixteen away is too far", {RGB(16, 128, 128), RGB(255, 0, 0), RGB(255, 0, 0), 0}, key},
        // 15 up and 1 down: mixed signs add one to each, 16 is too far.
        {"mixed signs count one more", {RGB(15, 127, 128), RGB(255, 0, 0), RGB(255, 0, 0), 0}, key},
        {"mixed signs lose to a plain shift",
         {RGB(3, 127, 128), RGB(4, 132, 128), RGB(255, 0, 0), 0},
         RGB(3, 127, 128)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(uispec::AdaptKeyColor(key, c.corners), c.expected);
    }
}

}  // namespace
