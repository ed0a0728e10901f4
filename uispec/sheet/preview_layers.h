// What the preview pane draws for one DEVMODE, decided apart from the
// drawing: the bitmaps of the paper picture, their grayscale and landscape
// variants, the zoom step and the icon row. Pure functions, so that the rules
// can be checked without a window.
#pragma once

#include <vector>

#include "mdlspec/devmode.h"

namespace uispec {

// One paper picture. A 0 id means the layer is absent.
struct PreviewLayers {
    UINT frame = 0;         // the paper outline
    UINT content = 0;       // the page content
    UINT orderOverlay = 0;  // page order arrows
    UINT punch = 0;
    UINT staple = 0;
    UINT duplex = 0;   // the duplex mark
    int position = 4;  // anchor 0..8, left-top to right-bottom by rows
    double scale = 1.0;
};

// The orientation the picture shows: 2, 6 and 8 pages per sheet and the
// booklet turn the sheet.
bool IsEffectiveLandscape(const DriverDevmode& dm);
// The bitmap's grayscale and landscape variant for the DEVMODE, or the id
// itself when it has none.
UINT PickBitmapVariant(const DriverDevmode& dm, UINT id);
// The content bitmap's own zoom (25..350) nearest a zoom percentage.
int ZoomPreviewStep(int percent);
// The holes a punch position makes; the pane asks the model (0: no layer).
using PunchHoleCounter = int (*)(const void* data, const DriverDevmode& dm, int position);
PreviewLayers ChoosePreviewLayers(const DriverDevmode& dm, PunchHoleCounter holes,
                                  const void* holesData);

// The icon row, in slot order (an id 0 is an empty slot). `defaults` is the
// model's default DEVMODE; `hasDuplexMargin` whether the margin counts;
// `textAsBlackChoosable` whether both text-as-black values are allowed now.
std::vector<UINT> CollectStatusIcons(const DriverDevmode& dm, const DriverDevmode& defaults,
                                     bool hasDuplexMargin, bool textAsBlackChoosable);
// Slots the row draws; further icons are left out.
inline constexpr int kStatusIconSlots = 14;

// The transparent colour for a bitmap whose corners are given (top-left,
// top-right, bottom-left, bottom-right): the key itself when a corner equals
// it, else the nearest corner's colour when every channel is within 15 of
// the key (a background a display of fewer colours shifted), else the key.
COLORREF AdaptKeyColor(COLORREF key, const COLORREF corners[4]);

}  // namespace uispec
