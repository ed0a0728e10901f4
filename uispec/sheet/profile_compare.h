// The settings in hand against the model's defaults: one pass over the
// DEVMODE fields that either says whether two DEVMODEs are equal for a
// profile, or lists every differing setting as "label\t:value" in a list
// box, one line per kind of setting (the Profile page's difference list).
#pragma once

#include <string>

#include "mdlspec/devmode.h"
#include "winplat/windows.h"

class CLocalize;

namespace uispec {

struct UiSessionContext;

// One key per kind of line: a line is listed once even when several of its
// fields differ. The list box's item data holds the key.
enum DifferenceKey : DWORD {
    kDiffPaperSize = 1,
    kDiffOutputPaper,
    kDiffOrientation,
    kDiffMediaType,
    kDiffPaperSource,
    kDiffCovers,
    kDiffFrontCoverPage,
    kDiffFrontCoverMedia,
    kDiffFrontCoverSource,
    kDiffBackCoverPage,
    kDiffBackCoverMedia,
    kDiffBackCoverSource,
    kDiffLayout,
    kDiffLayoutDetail,  // compared, never listed
    kDiffMirror,
    kDiffOverlay,
    kDiffOverlayDetail,  // compared, never listed
    kDiffWatermark,
    kDiffColorMode,
    kDiffColorManagement,
    kDiffGraphicsMode,
    kDiffHalftone,
    kDiffPrintQuality,
    kDiffImageReduction,
    kDiffContrast,
    kDiffDensity,
    kDiffTonerSave,
    kDiffFineMode,
    kDiffTextAsBlack,
    kDiffDuplex,
    kDiffDuplexType,
    kDiffCopies,
    kDiffCollate,
    kDiffCopyControl,
    kDiffSortMethod,
    kDiffOutputTray,
    kDiffReverseOrder,
    kDiffStaple,
    kDiffPunch,
    kDiffJobType,
    kDiffJobTypeInput,
    kDiffJobInfo,
    kDiffUserName,
    kDiffJobName,
    kDiffDeptCounter,
    kDiffDeptCode,
    kDiffBlankPages,
    kDiffTrueTypeFonts,
    kDiffDeviceFonts,
    kDiffStatusCheck,
    kDiffDuplexNotice,
    kDiffSilent,  // fields compared without a line of their own
};

// Without a list box (null): 1 when every compared field is equal, 0 at the
// first difference. With one: adds a line per differing setting and returns
// 1. Which fields count follows the described DEVMODE's own capability
// words, layout, covers, overlay, watermark and job settings, and the
// session's capability checker and constraints. Texts come from `strings`
// (the profile file's localisation engine), else from the session's.
int CompareSettings(const DriverDevmode* described, const DriverDevmode* defaults, HWND list,
                    UiSessionContext* context, CLocalize* strings = nullptr);

// The line of one differing field kind (nothing for kinds without a line).
void AddDifferenceLine(HWND list, UiSessionContext* context, const DriverDevmode* described,
                       const DriverDevmode* defaults, DifferenceKey key,
                       CLocalize* strings = nullptr);
// Label and value by string id; nothing when the value id is 0.
void AddDifferenceText(HWND list, UiSessionContext* context, UINT labelId, UINT valueId,
                       DifferenceKey key, CLocalize* strings = nullptr);
// "label\t:value" with the key as item data; nothing for an empty value or
// when a line of that key is listed already.
void AddDifferenceItem(HWND list, UiSessionContext* context, UINT labelId,
                       const std::u16string& value, DifferenceKey key,
                       CLocalize* strings = nullptr);

}  // namespace uispec
