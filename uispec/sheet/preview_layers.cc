/*
 * Turns one DEVMODE into the bitmap ids of a preview, without drawing or keeping state.
 * ChoosePreviewLayers picks base ids from the layout, duplex, staple and punch settings, and
 * PickBitmapVariant swaps in the landscape or grayscale form that IsEffectiveLandscape and the
 * colour mode call for. CollectStatusIcons builds the icon row, partly by comparing with the
 * default DEVMODE. AdaptKeyColor stands apart and settles a bitmap's transparent colour from its
 * corners. A bitmap without a row in kVariants shows its base form whatever the orientation and
 * colour.
 */
#include "preview_layers.h"

#include <cstdlib>

#include "uispec/src/paper_queries.h"

namespace uispec {
namespace {

// A 0 says that the bitmap has no such form; PickBitmapVariant then falls back to another column
// or to the base id.
struct BitmapVariant {
    UINT base, gray, landscape, landscapeGray;
};

// Bitmaps of the resource library with their variants; the first row of a
// base id wins. Marks (duplex, order, punch, staple) have no grayscale form.
constexpr BitmapVariant kVariants[] = {
    {2541, 0, 2540, 0},                            // duplex mark
    {2562, 2563, 2560, 2561},                      // one page
    {2566, 2567, 2564, 2565},                      // 2 pages per sheet, booklet
    {2570, 2571, 2568, 2569},                      // 4
    {2574, 2575, 2572, 2573},                      // 6
    {2578, 2579, 2576, 2577},                      // 8
    {2582, 2583, 2580, 2581},                      // 9
    {2586, 2587, 2584, 2585},                      // 16
    {2600, 0, 2602, 0},       {2601, 0, 2603, 0},  // order of 2 pages per sheet
    {2604, 0, 2608, 0},       {2605, 0, 2609, 0},  // order of other counts
    {2606, 0, 2610, 0},       {2607, 0, 2611, 0},  //
    {2604, 0, 2608, 0},       {2605, 0, 2609, 0},  // (listed twice)
    {2606, 0, 2610, 0},       {2607, 0, 2611, 0},  //
    {2551, 0, 2550, 0},                            // paper outline
    {2630, 2631, 2632, 2633},                      // poster 1 x 2, 2 x 1
    {2636, 2637, 2634, 2635},                      // poster 2 x 2
    {2640, 2641, 2638, 2639},                      // poster 3 x 3
    {2644, 2645, 2642, 2643},                      // poster 4 x 4
    {2852, 0, 2851, 0},       {2858, 0, 2857, 0},  // punch holes
    {2864, 0, 2863, 0},       {2854, 0, 2853, 0},  //
    {2860, 0, 2859, 0},       {2866, 0, 2865, 0},  //
    {2856, 0, 2855, 0},       {2862, 0, 2861, 0},  //
    {2868, 0, 2867, 0},                            //
    {2805, 0, 2804, 0},       {2807, 0, 2806, 0},  // staples
    {2809, 0, 2808, 0},       {2801, 0, 2800, 0},  //
    {2803, 0, 2802, 0},       {2811, 0, 2810, 0},  //
    {2653, 2654, 2651, 2652},                      // zoom step 25
    {2657, 2658, 2655, 2656},                      // 50
    {2661, 2662, 2659, 2660},                      // 75
    {2665, 2666, 2663, 2664},                      // 150
    {2669, 2670, 2667, 2668},                      // 250
    {2673, 2674, 2671, 2672},                      // 350
};
// The four rows listed twice are counted too. Adding or removing a row means changing this number
// as well.
static_assert(sizeof kVariants / sizeof kVariants[0] == 44);

// A COLORREF holds red in the low byte, green from bit 8 and blue from bit 16. The signed result
// lets two channels be subtracted without wrapping.
int Channel(COLORREF c, int shift) {
    return static_cast<int>((c >> shift) & 0xFF);
}

}  // namespace

// The turn is relative to the paper: a portrait sheet with 2 pages shows as landscape, a landscape
// one as portrait. Counts 4, 9 and 16 keep the paper's orientation.
bool IsEffectiveLandscape(const DriverDevmode& dm) {
    bool landscape = dm.dm.dmOrientation == DMORIENT_LANDSCAPE;
    const WORD pages = dm.priv.pagesPerSheet;
    if (dm.priv.layoutMode == LAYOUT_NUP && (pages == 2 || pages == 6 || pages == 8))
        landscape = !landscape;
    if (dm.priv.layoutMode == LAYOUT_BOOKLET) landscape = !landscape;
    return landscape;
}

UINT PickBitmapVariant(const DriverDevmode& dm, UINT id) {
    // Bit 1 of c stands for landscape, bit 0 for grayscale (colorMode 1). For id 2562, c = 1 gives
    // 2563, c = 2 gives 2560 and c = 3 gives 2561.
    const int c = (IsEffectiveLandscape(dm) ? 2 : 0) + (dm.priv.colorMode == 1 ? 1 : 0);
    if (c == 0) return id;
    for (const BitmapVariant& v : kVariants) {
        if (v.base != id) continue;
        switch (c) {
            case 1:
                return v.gray ? v.gray : id;
            case 2:
                return v.landscape ? v.landscape : id;
            default:
                // With no combined form, landscape wins over gray, because the layers of one
                // picture have to share an orientation: order mark 2600 becomes 2602.
                if (v.landscapeGray) return v.landscapeGray;
                return v.landscape ? v.landscape : id;
        }
    }
    return id;
}

// Upper bounds are inclusive: 60 gives 50, 61 gives 75. The result is never 0, which matters
// because ChoosePreviewLayers divides by it, and each step needs a row in kZoom there or the
// content stays empty.
int ZoomPreviewStep(int percent) {
    if (percent < 41) return 25;
    if (percent <= 60) return 50;
    if (percent <= 85) return 75;
    if (percent <= 124) return 100;
    if (percent <= 190) return 150;
    if (percent <= 300) return 250;
    return 350;
}

// A layer that no rule sets keeps its 0. `holes` may be null, which drops the punch layer.
PreviewLayers ChoosePreviewLayers(const DriverDevmode& dm, PunchHoleCounter holes,
                                  const void* holesData) {
    const PrivateDevmode& p = dm.priv;
    auto pick = [&](UINT id) { return PickBitmapVariant(dm, id); };
    PreviewLayers l;
    l.frame = pick(2551);
    switch (p.layoutMode) {
        case LAYOUT_NONE:
        case LAYOUT_FIT_TO_PAPER:
            l.content = pick(2562);
            break;
        case LAYOUT_NUP: {
            static constexpr struct {
                WORD pages;
                UINT content;
            } kNup[] = {{2, 2566}, {4, 2570}, {6, 2574}, {8, 2578}, {9, 2582}, {16, 2586}};
            // Stays in place when pagesPerSheet has no row in kNup.
            l.content = pick(2562);
            for (const auto& n : kNup)
                if (n.pages == p.pagesPerSheet) l.content = pick(n.content);
            // Two pages per sheet have marks for orders 0 and 3 alone; orders 1 and 2 leave the
            // overlay absent.
            if (p.pagesPerSheet == 2) {
                if (p.pageOrder == 0) l.orderOverlay = pick(2600);
                if (p.pageOrder == 3) l.orderOverlay = pick(2601);
            } else {
                // Indexed by pageOrder but not in id order: 2 maps to 2607 and 3 to 2606.
                static constexpr UINT kOrder[] = {2604, 2605, 2607, 2606};
                if (p.pageOrder < 4) l.orderOverlay = pick(kOrder[p.pageOrder]);
            }
            break;
        }
        case LAYOUT_BOOKLET:
            l.content = pick(2566);
            break;
        case LAYOUT_POSTER: {
            // A known grid replaces the paper outline and leaves the content at 0.
            const WORD c = p.posterColumns, r = p.posterRows;
            if ((c == 1 && r == 2) || (c == 2 && r == 1))
                l.frame = pick(2630);
            else if (c == 2 && r == 2)
                l.frame = pick(2636);
            else if (c == 3 && r == 3)
                l.frame = pick(2640);
            else if (c == 4 && r == 4)
                l.frame = pick(2644);
            else
                l.content = 2562;  // an odd grid shows the plain page, as it is
            break;
        }
        case LAYOUT_ZOOM: {
            static constexpr struct {
                int step;
                UINT content;
            } kZoom[] = {{25, 2653},  {50, 2657},  {75, 2661}, {100, 2562},
                         {150, 2665}, {250, 2669}, {350, 2673}};
            const int step = ZoomPreviewStep(p.zoomPercent);
            for (const auto& z : kZoom)
                if (z.step == step) l.content = pick(z.content);
            // Makes up the gap between the wanted zoom and the bitmap's own: 120 percent uses step
            // 100 at scale 1.2, 200 percent uses step 250 at 0.8.
            l.scale = static_cast<double>(p.zoomPercent) / step;
            l.position = p.zoomPosition;
            break;
        }
        default:
            break;
    }
    if (dm.dm.dmDuplex != DMDUP_SIMPLEX) l.duplex = pick(2541);
    if (p.modelFeatures1 & 0x10000) {
        static constexpr UINT kStaple[] = {2801, 2805, 2803, 2807, 2809, 2811};
        if (p.staple >= 1 && p.staple <= 6) l.staple = pick(kStaple[p.staple - 1]);
    }
    if ((p.modelFeatures1 & 0x40000) && p.punch != 0 && holes) {
        // [holes - 2][edge - 1]: top, left, right.
        static constexpr UINT kPunch[3][3] = {
            {2858, 2852, 2864}, {2860, 2854, 2866}, {2862, 2856, 2868}};
        // The counter is called before the range check on punch, so it must cope with positions
        // outside 1..3. Position 2 with 3 holes reads kPunch[1][1], which is 2854.
        const int n = holes(holesData, dm, p.punch);
        if (n >= 2 && n <= 4 && p.punch >= 1 && p.punch <= 3)
            l.punch = pick(kPunch[n - 2][p.punch - 1]);
    }
    return l;
}

// The order of the blocks is the order of the slots, so moving a block moves its icon. The result
// is not cut to kStatusIconSlots here.
std::vector<UINT> CollectStatusIcons(const DriverDevmode& dm, const DriverDevmode& defaults,
                                     bool hasDuplexMargin, bool textAsBlackChoosable) {
    const PrivateDevmode& p = dm.priv;
    const PrivateDevmode& d = defaults.priv;
    const DWORD f1 = p.modelFeatures1, f2 = p.modelFeatures2;
    std::vector<UINT> icons;
    if (p.layoutMode == LAYOUT_BOOKLET) {
        if (p.bookletBinding == 1) icons.push_back(2230);
        if (p.bookletBinding == 2) icons.push_back(2231);
    } else {
        // A margin that does not count is passed as 0. Answers 2110 and 2113 take no slot.
        const SHORT id = GetDuplexIconId(&dm, dm.dm.dmDuplex, hasDuplexMargin ? p.duplexMargin : 0);
        if (id != 0 && id != 2110 && id != 2113) icons.push_back(static_cast<UINT>(id));
    }
    if (p.layoutMode == LAYOUT_FIT_TO_PAPER) icons.push_back(p.fitKeepAspect == 1 ? 2250 : 2251);
    if (p.layoutMode == LAYOUT_ZOOM && p.zoomPosition <= 8) icons.push_back(2240 + p.zoomPosition);
    if ((f1 & 0x400000) && (p.coverFlags & 0x1)) icons.push_back(2190);
    if ((f1 & 0x800000) && (p.coverFlags & 0x2)) icons.push_back(2191);
    if (dm.dm.dmCopies > 1) {
        int s;
        if (f1 & 0x100000) {
            s = p.sortMethod;
            // Even and odd methods form pairs, and collate moves an even one up: 2 becomes 3 and
            // gives icon 2103. An odd value stays, or it would slip into the next pair.
            if (dm.dm.dmCollate == 1 && (s == 0 || s == 2 || s == 4)) ++s;
        } else {
            s = dm.dm.dmCollate == 1 ? 1 : 0;
        }
        if (s >= 0 && s <= 5) icons.push_back(2100 + s);
    }
    if ((f1 & 0x1000) && p.reverseOrder == 1) icons.push_back(2270);
    // A job type needs both a difference from the default and its feature bit; without the bit it
    // takes no slot, not even an empty one.
    if (p.jobType != d.jobType) {
        static constexpr struct {
            WORD type;
            DWORD bit;
            UINT icon;
        } kJob[] = {{2, 0x2000000, 2130},
                    {3, 0x4000000, 2131},
                    {1, 0x1000000, 2132},
                    {4, 0x10000000, 2133},
                    {5, 0x20000000, 2134}};
        for (const auto& j : kJob)
            if (p.jobType == j.type && (f1 & j.bit)) icons.push_back(j.icon);
    }
    if ((f2 & MF2_GRAPHICS_MODE) && p.graphicsMode != d.graphicsMode)
        icons.push_back(p.graphicsMode == 0 ? 2166 : p.graphicsMode == 1 ? 2167 : 0);
    if ((f2 & MF2_HALFTONE) && p.halftone != d.halftone) {
        UINT id = 2157;
        switch (p.halftone) {
            case 1:
                id = 2173;
                break;
            case 2:
                id = 2155;
                break;
            case 3:
                id = 2156;
                break;
            case 6:
                id = 2174;
                break;
            case 8:
                id = 2172;
                break;
            default:
                break;
        }
        icons.push_back(id);
    }
    if (p.printQualityMode != d.printQualityMode)
        icons.push_back(p.printQualityMode == 2 ? 2151 : p.printQualityMode == 3 ? 2152 : 2150);
    {
        // Without the feature bit both sides get the same fixed value, so a leftover setting
        // cannot count as a change. Toner saving selects the kToner row: colorMode 2 then gives
        // 2163 instead of 2160.
        const int colour = (f2 & MF2_COLOR) ? p.colorMode : 1;
        const int defaultColour = (f2 & MF2_COLOR) ? d.colorMode : 1;
        const int toner = (f2 & MF2_TONER_SAVE) ? p.tonerSave : 0;
        const int defaultToner = (f2 & MF2_TONER_SAVE) ? d.tonerSave : 0;
        if (colour != defaultColour || toner != defaultToner) {
            static constexpr UINT kToner[] = {2165, 2163, 2164}, kPlain[] = {2162, 2160, 2161};
            const UINT* row = toner == 1 ? kToner : kPlain;
            icons.push_back(p.colorMode >= 1 && p.colorMode <= 3 ? row[p.colorMode - 1] : 0);
        }
    }
    if ((f2 & MF2_TEXT_AS_BLACK) && p.textAsBlack != d.textAsBlack && textAsBlackChoosable)
        icons.push_back(p.textAsBlack == 1 ? 2271 : 0);
    if (p.watermarkFlags & 0x2) icons.push_back(2181);
    if (p.overlayFlags & 0x1)
        icons.push_back(2170);
    else if (p.overlayFlags & 0x2)
        icons.push_back(2171);
    return icons;
}

COLORREF AdaptKeyColor(COLORREF key, const COLORREF corners[4]) {
    for (int i = 0; i < 4; ++i)
        if (corners[i] == key) return key;
    int best = -1, bestSum = 0, bestMax = 0;
    for (int i = 0; i < 4; ++i) {
        int d[3];
        bool negative = false, positive = false;
        for (int k = 0; k < 3; ++k) {
            // A difference of 0 counts as positive, so (-5, 0, 0) is already mixed and sums to 6 +
            // 1 + 1 = 8.
            d[k] = Channel(corners[i], 8 * k) - Channel(key, 8 * k);
            (d[k] < 0 ? negative : positive) = true;
        }
        int sum = 0, most = 0;
        for (int k = 0; k < 3; ++k) {
            // Mixed signs are a change of hue, not of brightness: a step
            // further away.
            const int a = std::abs(d[k]) + (negative && positive ? 1 : 0);
            sum += a;
            if (a > most) most = a;
        }
        // The earlier corner wins a tie. bestMax belongs to the corner with the smallest sum, even
        // if another corner has a smaller peak.
        if (best < 0 || sum < bestSum) best = i, bestSum = sum, bestMax = most;
    }
    // With equal signs a channel may be off by 15. With mixed signs the extra step turns 15 into
    // 16, so the limit there is 14.
    return bestMax < 16 ? corners[best] : key;
}

}  // namespace uispec
