/*
 * Lets the user edit the print-quality part of the session's working DEVMODE. Model feature bits
 * and model answers settle at initialisation which rows exist, and those rows are then stacked, or
 * packed in pairs when they overrun the page. On activation the lists are refilled from the
 * constraints and the controls are loaded from the DEVMODE. A change handler goes the other way:
 * it writes one setting with the fields that hang on it, reports the change, and reloads the
 * controls. The DEVMODE in the context is thus the single state, and the controls are a view of
 * it.
 */
#include "quality_page.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "dialog_helpers.h"
#include "font_dialog.h"
#include "help.h"
#include "pclscript/common/driverfiles.h"
#include "uispec/shared/color_adjust_block.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/paper_queries.h"
#include "uispec/src/printer_access.h"
#include "winplat/htmlhelp.h"

using uispec::UiSessionContext;

namespace {

// The ids run without a gap from kColorModeLabel to kFineMode, and RowsFitThePage walks them as
// one range. A new control with an id outside that range would not be measured there.
constexpr int kColorModeLabel = 211, kColorMode = 212, kColorManagementLabel = 213;
constexpr int kColorManagement = 214, kDetail = 215, kResolutionLabel = 216, kResolution = 217;
constexpr int kTonerSave = 218, kTextAsBlack = 219, kImageReduction = 220, kFont = 221;
constexpr int kGraphicsModeLabel = 222, kGraphicsMode = 223, kHalftoneLabel = 224;
constexpr int kHalftone = 225, kDensityGroup = 226, kDensity = 227, kDensityLighter = 228;
constexpr int kDensityDarker = 229, kContrastGroup = 230, kContrast = 231;
constexpr int kContrastLighter = 232, kContrastDarker = 233, kSeparator = 234;
constexpr int kQualityLabel = 235, kQuality = 236, kFineMode = 237;
constexpr UINT kHelpCommand = 0xE146;  // the class library's ID_HELP

// Keys into the session's constraints: Forbidden asks about one value of a feature, FeatureList
// fetches the list of values a combo box is filled from.
constexpr SHORT kFeatureHalftone = 32, kFeatureGraphicsMode = 33, kFeaturePrintMode = 34;
constexpr SHORT kFeatureTonerSave = 35, kFeatureTrueType = 36, kFeatureTextAsBlack = 41;
constexpr SHORT kFeatureContrast = 42;

// Values as stored in the private colorMode. They are also the item values of the colour mode box,
// so a selection is written back without translation.
constexpr WORD kGrayscale = 1, kColor = 2, kPhotoColor = 3;
// The value of the private colorManagement that goes with dmICMMethod 2; the handlers keep the two
// in step.
constexpr WORD kIcm = 3;

// Without a context or constraints nothing counts as forbidden, so the controls stay enabled.
BOOL Forbidden(UiSessionContext* c, SHORT feature, int value) {
    return c && c->constraints && c->constraints->IsValueForbidden(feature, value);
}

// Null means there is no list: no context, no constraints, or no item for the feature. The list
// belongs to the constraints item and is only borrowed here.
const uispec::FeatureValueNode* FeatureList(UiSessionContext* c, SHORT feature) {
    if (!c || !c->constraints) return nullptr;
    uispec::CKinsokuItem* item = c->constraints->FindItem(feature);
    return item ? uispec::GetFeatureNodeList(item) : nullptr;
}

// The window rectangle is in screen coordinates. A null source window and a count of 2 make
// MapWindowPoints convert both corners of the RECT at once.
RECT ClientRect(HWND parent, HWND control) {
    RECT r{};
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// What a control shows of itself: a closed drop-down combo box only its
// selection field (whatever room its window keeps for the list).
RECT ShownRect(HWND parent, HWND control) {
    RECT r = ClientRect(parent, control);
    WCHAR cls[16] = {};
    ::GetClassNameW(control, cls, 16);
    // The low two style bits hold the combo kind. A simple combo box has its list permanently
    // open, so its full rectangle counts.
    if (std::u16string(cls) == u"ComboBox" &&
        (::GetWindowLongW(control, GWL_STYLE) & 3) != CBS_SIMPLE) {
        // Index -1 asks for the height of the selection field instead of a list item. An error
        // answer is negative and leaves the rectangle as it was.
        const LRESULT field = ::SendMessageW(control, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
        // Six pixels are allowed for the frame around the field. With top 100, bottom 220 and a
        // field of 16, the bottom becomes 122, so the closed list takes no room in the layout.
        if (field > 0 && r.top + field + 6 < r.bottom)
            r.bottom = r.top + static_cast<LONG>(field) + 6;
    }
    return r;
}

// Access 0 asks for neither reading nor writing, so a file that another program holds open is
// still found. A folder of that name does not count, because CreateFileW opens folders only with a
// special flag.
bool FileExists(const std::u16string& path) {
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

// `out` must be zeroed beforehand and have room for the name with its terminator; no length is
// passed to check against.
void CopyName(char* out, const char* name) {
    // Only the name and its terminator are written; the rest stays zero.
    std::memcpy(out, name, std::strlen(name) + 1);
}

// A value the list lacks leaves the box without a selection (nothing is
// written until the user chooses).
void ShowValue(CPMIconCombo& combo, int value) {
    if (!combo.SelectValue(value)) combo.SetCurSel(-1);
}
void ShowValue(HWND combo, LONG_PTR value) {
    if (!SelectComboByData(combo, value))
        ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

}  // namespace

// Works in two passes per row: the first shows the controls and measures their common top and
// bottom, the second moves them. Only the vertical position changes. Shown controls are enabled
// here, so anything a constraint forbids has to be disabled afterwards, which UpdateControls does.
void StackControlRows(HWND parent, const StackedRow* rows, int count, int startY) {
    int y = startY;
    for (int i = 0; rows && i < count; ++i) {
        const StackedRow& row = rows[i];
        if (!row.shown) {
            for (HWND c : row.controls)
                if (c) {
                    ::ShowWindow(c, SW_HIDE);
                    ::EnableWindow(c, FALSE);
                }
            continue;
        }
        bool any = false;
        RECT u{0, 0, 0, 0};
        for (HWND c : row.controls) {
            if (!c) continue;
            ::ShowWindow(c, SW_SHOW);
            ::EnableWindow(c, TRUE);
            // The shown part is measured, not the window: a combo box's hidden list room would
            // otherwise push the following rows far down.
            const RECT r = ShownRect(parent, c);
            if (!any) {
                u = r;
                any = true;
            } else {
                u.top = r.top < u.top ? r.top : u.top;
                u.bottom = r.bottom > u.bottom ? r.bottom : u.bottom;
            }
        }
        // A row whose controls are all missing from the template takes no room, not even the gap.
        if (!any) continue;
        for (HWND c : row.controls) {
            if (!c) continue;
            const RECT r = ClientRect(parent, c);
            // Without a fixed height the controls keep their offsets within the row. With tops at
            // 50 and 58 and the next place at 100, they go to 100 and 108; with a fixed height
            // both would go to 100.
            const int top = row.rowHeight ? y : r.top + (y - u.top);
            ::SetWindowPos(c, nullptr, r.left, top, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        // A fixed row of 36 placed at 20 puts the next row at 66.
        y += (row.rowHeight ? row.rowHeight : u.bottom - u.top) + 10;
    }
}

BEGIN_MESSAGE_MAP(CQuality, CProfilePropPage)
ON_CBN_SELCHANGE(kResolution, OnResolutionChange)
ON_CBN_SELCHANGE(kQuality, OnQualityChange)
ON_CBN_SELCHANGE(kColorMode, OnColorModeChange)
ON_CBN_SELCHANGE(kColorManagement, OnColorManagementChange)
ON_CBN_SELCHANGE(kGraphicsMode, OnGraphicsModeChange)
ON_CBN_SELCHANGE(kHalftone, OnHalftoneChange)
ON_BN_CLICKED(kTonerSave, OnTonerSave)
ON_BN_CLICKED(kTextAsBlack, OnTextAsBlack)
ON_BN_CLICKED(kImageReduction, OnImageReduction)
ON_BN_CLICKED(kFineMode, OnFineMode)
ON_BN_CLICKED(kFont, OnFont)
ON_BN_CLICKED(kDetail, OnDetail)
ON_WM_HSCROLL()
ON_COMMAND(kHelpCommand, OnHelp)
END_MESSAGE_MAP()

CQuality::CQuality(UiSessionContext* context) : CProfilePropPage(200, context) {
    // Remembered from the start so that the first change of colour mode can already tell whether
    // it leaves grayscale.
    if (context) previousColorMode = static_cast<SHORT>(context->devmode.priv.colorMode);
}

void CQuality::DoDataExchange(CDataExchange* dx) {
    // Ties the members to the template's controls. Until this has run they have no window, so
    // nothing may be sent through them.
    CProfilePropPage::DoDataExchange(dx);
    DDX_Control(dx, kColorMode, colorModeCombo);
    DDX_Control(dx, kColorManagement, colorManagementCombo);
    DDX_Control(dx, kDetail, detailButton);
    DDX_Control(dx, kResolution, resolutionCombo);
    DDX_Control(dx, kQuality, qualityCombo);
    DDX_Control(dx, kTonerSave, tonerSaveBox);
    DDX_Control(dx, kTextAsBlack, textAsBlackBox);
    DDX_Control(dx, kImageReduction, imageReductionBox);
    DDX_Control(dx, kFineMode, fineModeBox);
    DDX_Control(dx, kFont, fontButton);
    DDX_Control(dx, kGraphicsMode, graphicsModeCombo);
    DDX_Control(dx, kHalftone, halftoneCombo);
    DDX_Control(dx, kContrast, contrastSlider);
    DDX_Control(dx, kDensity, densitySlider);
}

BOOL CQuality::OnInitDialog() {
    // Must come first: the class library's dialog initialisation runs DoDataExchange, and the
    // slider and button members used below need their windows.
    CProfilePropPage::OnInitDialog();
    UiSessionContext* c = context_;
    if (!c) return TRUE;
    const DWORD m1 = c->devmode.priv.modelFeatures1, m2 = c->devmode.priv.modelFeatures2;
    uispec::ModelBinding* model = &c->modelBinding;

    uispec::ModelAnswer graphics(model, MI_GRAPHICS_MODE, 0, 1);
    // Both low bits of the answer are required besides the feature bit: 3 shows the row, 1 or 2
    // alone does not.
    graphicsModeShown = (m2 & 0x10000) && (graphics.U8(0) & 0x3) == 0x3;
    halftoneShown = (m2 & 0x20000) != 0;
    uispec::ModelAnswer modes(model, MI_PRINT_MODES, 0, 1);
    // Resolution and quality are two faces of the same setting, printQualityMode, so at most one
    // is shown. With flags 0xC0 the resolution row wins; with 0x80 alone the quality row appears.
    // Without a print mode record of 32 bytes neither does.
    if (modes.Has(0, 32)) {
        uispec::ModelAnswer flags(model, MI_MODEL_FLAGS, 0, 1);
        resolutionShown = (flags.U8(0) & 0x40) != 0;
        qualityShown = (flags.U8(0) & 0x80) != 0 && !resolutionShown;
    }
    tonerSaveShown = (m2 & 0x4000) != 0;
    textAsBlackShown = (m2 & 0x400) != 0;
    imageReductionShown = (m1 & 0x8) != 0;
    fineModeShown = (m2 & 0x20000000) != 0;
    colorModeShown = (m2 & 0x20) != 0;
    colorManagementShown = detailShown = (m2 & 0x80) != 0;
    contrastShown = (m2 & 0x10000000) != 0;
    densityShown = (m2 & 0x200) != 0;
    fontShown = (m2 & 0x1000) != 0;
    separatorShown =
        (colorModeShown || colorManagementShown) &&
        (graphicsModeShown || halftoneShown || tonerSaveShown || textAsBlackShown ||
         imageReductionShown || resolutionShown || contrastShown || densityShown || fineModeShown);
    // The Font button is not among the stacked rows, so its visibility has to be set here.
    fontButton.ShowWindow(fontShown ? SW_SHOW : SW_HIDE);

    // A slider without its model record has no range to offer: it stays hidden.
    if (contrastShown) {
        uispec::ModelAnswer r(model, MI_CONTRAST, 0, 1);
        // The last value read is the 16-bit position at offset 12, hence 14 bytes.
        if (r.Has(0, 14)) {
            const int lo = r.I16(4), hi = r.I16(6);
            contrastSlider.SetRange(lo, hi);
            contrastSlider.SetPageSize(r.I16(10));
            contrastSlider.SetPos(r.I16(12));
            // Half the range between ticks marks both ends and the middle: a range of 0 to 10 gets
            // ticks at 0, 5 and 10.
            contrastSlider.SetTicFreq((hi - lo) / 2);
        } else {
            contrastShown = FALSE;
        }
    }
    if (densityShown) {
        uispec::ModelAnswer r(model, MI_DENSITY, 0, 2);
        if (r.Has(0, 8)) {
            const int lo = r.I16(0), hi = r.I16(2);
            densitySlider.SetRange(lo, hi);
            densitySlider.SetPos(r.I16(6));
            densitySlider.SetTicFreq((hi - lo) / 2);
        } else {
            densityShown = FALSE;
        }
    }
    if (colorModeShown) {
        // The order here is the order in the list, not that of the values; the box is read and set
        // by value, so rows can be reordered without touching the handlers.
        static constexpr IconComboItem kModes[3] = {
            {5100, 2160, kColor, 0}, {5101, 2161, kPhotoColor, 0}, {5102, 2162, kGrayscale, 0}};
        colorModeCombo.SetItems(kModes, 3);
    }
    // Comes last because the slider checks above may still clear their shown flags, and the layout
    // reads those flags.
    LayoutRows();
    return TRUE;
}

void CQuality::LayoutRows() {
    auto h = [&](int id) { return ::GetDlgItem(m_hWnd, id); };
    // The table's order is the order on the page from top to bottom. Unused places in a row are
    // null and are skipped, as are ids the template lacks.
    const StackedRow rows[14] = {
        {{h(kColorModeLabel), h(kColorMode)}, colorModeShown, 36},
        {{h(kColorManagementLabel), h(kColorManagement)}, colorManagementShown, 0},
        {{h(kDetail)}, detailShown, 0},
        {{h(kSeparator)}, separatorShown, 0},
        {{h(kResolutionLabel), h(kResolution)}, resolutionShown, 36},
        {{h(kQualityLabel), h(kQuality)}, qualityShown, 36},
        {{h(kGraphicsModeLabel), h(kGraphicsMode)}, graphicsModeShown, 36},
        {{h(kHalftoneLabel), h(kHalftone)}, halftoneShown, 36},
        {{h(kContrastGroup), h(kContrast), h(kContrastLighter), h(kContrastDarker)},
         contrastShown,
         0},
        {{h(kDensityGroup), h(kDensity), h(kDensityLighter), h(kDensityDarker)}, densityShown, 0},
        {{h(kTonerSave)}, tonerSaveShown, 0},
        {{h(kTextAsBlack)}, textAsBlackShown, 0},
        {{h(kImageReduction)}, imageReductionShown, 0},
        {{h(kFineMode)}, fineModeShown, 0},
    };
    // The stack starts where the colour mode box stands. That place holds whether the row is shown
    // or hidden, since a hidden row is not moved and the first shown row starts at this very top.
    StackControlRows(m_hWnd, rows, 14, ClientRect(m_hWnd, h(kColorMode)).top);
    if (!RowsFitThePage()) PackLowerRowsInPairs();
}

// The room the stacked rows may take: the page above its bottom margin,
// beside the "&Font..." button where that is shown.
BOOL CQuality::RowsFitThePage() {
    // The margin is 7 vertical dialog units; MapDialogRect turns it into pixels for the page's
    // font.
    RECT page{}, margin{0, 0, 0, 7};
    ::GetClientRect(m_hWnd, &page);
    ::MapDialogRect(m_hWnd, &margin);
    const RECT font = ClientRect(m_hWnd, fontButton.m_hWnd);
    for (int id = kColorModeLabel; id <= kFineMode; ++id) {
        HWND c = ::GetDlgItem(m_hWnd, id);
        // The page itself may not be shown yet: the control's own style counts.
        if (!c || id == kFont || !(::GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE)) continue;
        const RECT r = ShownRect(m_hWnd, c);
        RECT overlap{};
        if (r.bottom > page.bottom - margin.bottom) return FALSE;
        // The Font button blocks only the area it covers: rows beside it may run lower. Rectangles
        // that merely touch do not intersect.
        if (fontShown && ::IntersectRect(&overlap, &r, &font)) return FALSE;
    }
    return TRUE;
}

// A model that offers more rows than the page holds: the sliders and the
// check boxes, whose texts need less than half the column, go two to a line
// in the column the sliders span (left cell, then right, in row order),
// each line 10 pixels below the one before. What spans a row shrinks to its
// cell; a label keeps to its side. The "&Font..." button keeps its place
// unless a line reaches it, and then goes below the lines.
void CQuality::PackLowerRowsInPairs() {
    // The controls that move together into one half of the column, such as a slider with its group
    // frame and its two end labels.
    struct Cell {
        std::vector<HWND> controls;
    };
    std::vector<Cell> cells;
    auto add = [&](BOOL shown, std::initializer_list<int> ids) {
        if (!shown) return;
        Cell cell;
        for (int id : ids)
            if (HWND c = ::GetDlgItem(m_hWnd, id)) cell.controls.push_back(c);
        // A cell is kept only with at least one control, which `bounds` relies on when it starts
        // from the first.
        if (!cell.controls.empty()) cells.push_back(cell);
    };
    add(contrastShown, {kContrastGroup, kContrast, kContrastLighter, kContrastDarker});
    add(densityShown, {kDensityGroup, kDensity, kDensityLighter, kDensityDarker});
    add(tonerSaveShown, {kTonerSave});
    add(textAsBlackShown, {kTextAsBlack});
    add(imageReductionShown, {kImageReduction});
    add(fineModeShown, {kFineMode});
    if (cells.empty()) return;

    // Reads the windows' present positions, so the answer changes once the cell's controls have
    // been moved.
    auto bounds = [&](const Cell& cell) {
        RECT u = ClientRect(m_hWnd, cell.controls[0]);
        for (HWND c : cell.controls) {
            const RECT r = ClientRect(m_hWnd, c);
            u.left = r.left < u.left ? r.left : u.left;
            u.top = r.top < u.top ? r.top : u.top;
            u.right = r.right > u.right ? r.right : u.right;
            u.bottom = r.bottom > u.bottom ? r.bottom : u.bottom;
        }
        return u;
    };
    // The column: the slider groups' span as the template places them.
    const RECT column = ClientRect(m_hWnd, ::GetDlgItem(m_hWnd, kContrastGroup));
    const int gap = 10;
    // A column 210 wide gives two cells of 100, the right one starting 110 from the column's left
    // edge.
    const int half = (column.right - column.left - gap) / 2;
    // The lines begin where the stacked layout put the first of these rows, so the combo box rows
    // above stay as they are.
    int y = bounds(cells[0]).top, lineBottom = y;
    for (size_t i = 0; i < cells.size(); ++i) {
        // Taken before any control of the cell moves; the insets and vertical offsets below are
        // all relative to this old frame.
        const RECT u = bounds(cells[i]);
        const int cellLeft = column.left + (i % 2 ? half + gap : 0);
        for (HWND c : cells[i].controls) {
            const RECT r = ClientRect(m_hWnd, c);
            const int width = r.right - r.left, before = r.left - u.left, after = u.right - r.right;
            int left, right;
            // A control wider than half its old cell spans the new one with its old insets. In a
            // cell going from 210 to 100 wide, a slider inset 10 on both sides runs from 10 to 90.
            if (2 * width > u.right - u.left) {
                left = cellLeft + before;
                right = cellLeft + half - after;
            } else if (before <= after) {
                left = cellLeft + before;
                right = left + std::min(width, half / 2 - before);
            } else {
                right = cellLeft + half - after;
                left = right - std::min(width, half / 2 - after);
            }
            ::SetWindowPos(c, nullptr, left, y + (r.top - u.top), right > left ? right - left : 1,
                           r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        const int bottom = y + (u.bottom - u.top);
        lineBottom = bottom > lineBottom ? bottom : lineBottom;
        // A line ends after its right cell, or after the last cell when the count is odd. The
        // taller cell decides: heights of 40 and 15 at 100 put the next line at 150.
        if (i % 2 || i + 1 == cells.size()) {
            y = lineBottom + gap;
            lineBottom = y;
        }
    }
    if (!fontShown) return;
    const RECT font = ClientRect(m_hWnd, fontButton.m_hWnd);
    bool reached = false;
    int below = font.top;
    // Measured again after the moves. Only cells that share horizontal space with the button push
    // it down, and the lowest of them counts: a cell ending at 215 sends it to 225. It moves only
    // if some cell really overlaps it.
    for (const Cell& cell : cells) {
        const RECT u = bounds(cell);
        RECT overlap{};
        if (::IntersectRect(&overlap, &u, &font)) reached = true;
        if (u.left < font.right && font.left < u.right && u.bottom + gap > below)
            below = u.bottom + gap;
    }
    if (reached)
        ::SetWindowPos(fontButton.m_hWnd, nullptr, font.left, below, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CQuality::OnSetActive() {
    UiSessionContext* c = context_;
    if (c) {
        // The resolution and quality boxes draw on the same print mode list, matching the one
        // setting they share.
        if (resolutionShown) resolutionCombo.SetItemsFromNodes(FeatureList(c, kFeaturePrintMode));
        if (qualityShown) qualityCombo.SetItemsFromNodes(FeatureList(c, kFeaturePrintMode));
        graphicsModeCombo.SetItemsFromNodes(FeatureList(c, kFeatureGraphicsMode));
        halftoneCombo.SetItemsFromNodes(FeatureList(c, kFeatureHalftone));
    }
    // While this is set, the combo box handlers return at once, so loading the controls cannot be
    // mistaken for a choice by the user and written back.
    updating_ = TRUE;
    UpdateControls();
    updating_ = FALSE;
    return OnSetActiveBase();
}

// Reloads the whole page, not just the control that changed, because one setting can alter or
// forbid others. The handlers call it last, once the DEVMODE is settled.
void CQuality::UpdateControls() {
    UiSessionContext* c = context_;
    if (!c || !m_hWnd) return;
    PrivateDevmode& p = c->devmode.priv;
    preview.InvalidatePreview();
    if (graphicsModeShown) ShowValue(graphicsModeCombo, p.graphicsMode);
    if (halftoneShown) ShowValue(halftoneCombo, p.halftone);
    ShowValue(colorModeCombo, p.colorMode);

    // The colour management box has two meanings. In grayscale it offers a single row and shows
    // colorGrayFlag; otherwise it shows colorManagement. OnColorManagementChange makes the same
    // distinction when it writes.
    if (p.colorMode == kGrayscale) {
        static constexpr ComboTableRow kGray[] = {{5110, 1}};
        FillComboFromTable(c->resourceModule, colorManagementCombo.m_hWnd, kGray, 1);
        ShowValue(colorManagementCombo.m_hWnd, p.colorGrayFlag);
    } else {
        // The order matters: photo colour takes only the first row, so the ICM choice must stay
        // second.
        static constexpr ComboTableRow kColorRows[] = {{5112, 0}, {5111, kIcm}};
        FillComboFromTable(c->resourceModule, colorManagementCombo.m_hWnd, kColorRows,
                           p.colorMode == kPhotoColor ? 1 : 2);
        ShowValue(colorManagementCombo.m_hWnd, p.colorManagement);
    }

    if (densityShown) densitySlider.SetPos(p.density);
    if (contrastShown) {
        contrastSlider.SetPos(p.contrast);
        // The frame and the end labels are disabled together with the slider, so that the group
        // greys out as one.
        const BOOL on = !Forbidden(c, kFeatureContrast, 1);
        for (int id : {kContrast, kContrastGroup, kContrastLighter, kContrastDarker})
            ::EnableWindow(::GetDlgItem(m_hWnd, id), on);
    }
    if (resolutionShown) ShowValue(resolutionCombo, p.printQualityMode);
    if (qualityShown) ShowValue(qualityCombo, p.printQualityMode);
    if (tonerSaveShown) {
        tonerSaveBox.SetCheck(p.tonerSave == 1 ? BST_CHECKED : BST_UNCHECKED);
        tonerSaveBox.EnableWindow(!Forbidden(c, kFeatureTonerSave, 1));
    }
    if (textAsBlackShown) {
        textAsBlackBox.SetCheck(p.textAsBlack == 1 ? BST_CHECKED : BST_UNCHECKED);
        // A check box needs both of its values to be allowed; if either is forbidden there is
        // nothing to choose. Toner save above tests only the value 1.
        textAsBlackBox.EnableWindow(!Forbidden(c, kFeatureTextAsBlack, 1) &&
                                    !Forbidden(c, kFeatureTextAsBlack, 0));
    }
    if (imageReductionShown)
        imageReductionBox.SetCheck(p.imageReduction == 1 ? BST_CHECKED : BST_UNCHECKED);
    fineModeBox.SetCheck(p.fineMode == 1 ? BST_CHECKED : BST_UNCHECKED);
    fontButton.EnableWindow(fontShown && !Forbidden(c, kFeatureTrueType, 1));
}

// Serves both the resolution and the quality box. The order is fixed: write the DEVMODE, report
// the change, resolve the dependent settings, then reload the controls from the result.
void CQuality::PrintModeChanged(CPMIconCombo& combo) {
    UiSessionContext* c = context_;
    if (!c || updating_) return;
    const int32_t v = combo.GetSelectedValue();
    if (v == CB_ERR) return;
    c->devmode.priv.printQualityMode = static_cast<WORD>(v);
    BYTE record[32];
    // Carries the chosen mode over into the public resolution fields, which programs read. If the
    // model has no record for the mode, those fields keep their former values.
    if (uispec::FindResolutionRecord(
            &c->modelBinding, uispec::MapResolutionModeCode(static_cast<SHORT>(v)), record)) {
        DWORD x = 0, y = 0;
        // The horizontal and vertical resolutions are 32-bit values at offsets 4 and 8 of a byte
        // buffer; memcpy reads them without any demand on alignment.
        std::memcpy(&x, record + 4, 4);
        std::memcpy(&y, record + 8, 4);
        c->devmode.dm.dmPrintQuality = static_cast<SHORT>(x & 0xFFFF);
        c->devmode.dm.dmYResolution = static_cast<SHORT>(y & 0xFFFF);
    }
    SettingsChanged(TRUE);
    uispec::ResolveAndRefresh(c, nullptr, FALSE);
    UpdateControls();
}

void CQuality::OnResolutionChange() {
    PrintModeChanged(resolutionCombo);
}
void CQuality::OnQualityChange() {
    PrintModeChanged(qualityCombo);
}

void CQuality::OnColorModeChange() {
    UiSessionContext* c = context_;
    if (!c || updating_) return;
    const int32_t v = colorModeCombo.GetSelectedValue();
    if (v == CB_ERR) return;
    PrivateDevmode& p = c->devmode.priv;
    p.colorMode = static_cast<WORD>(v);
    // Programs decide by dmColor whether to draw in colour at all: it says
    // what the user chose here, as a profile and the defaults do.
    c->devmode.dm.dmColor = p.colorMode == kGrayscale ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR;
    c->devmode.dm.dmFields |= DM_COLOR;
    // In dmICMMethod, 1 means no colour matching and 2 matching by Windows. Grayscale never uses
    // matching, so it is 1 here.
    if (p.colorMode == kGrayscale) {
        p.colorGrayFlag = 1;
        c->devmode.dm.dmICMMethod = 1;
    } else {
        p.colorGrayFlag = 0;
        // Coming from grayscale, or going to photo colour, drops an earlier ICM choice, as photo
        // colour does not offer it. From colour with ICM (3) to photo colour, colorManagement
        // becomes 0 and dmICMMethod 1. This has to precede the next line, which derives the method
        // from it.
        if (previousColorMode == kGrayscale || p.colorMode == kPhotoColor) p.colorManagement = 0;
        c->devmode.dm.dmICMMethod = p.colorManagement == kIcm ? 2 : 1;
    }
    // Updated only after the test above, which needs the mode being left.
    previousColorMode = static_cast<SHORT>(p.colorMode);
    SettingsChanged(TRUE);
    uispec::ResolveAndRefresh(c, nullptr, FALSE);
    UpdateControls();
}

void CQuality::OnColorManagementChange() {
    UiSessionContext* c = context_;
    if (!c || updating_) return;
    // The value belongs to whichever list UpdateControls last filled, so the colour mode decides
    // which field takes it.
    const LONG_PTR v = GetComboSelData(colorManagementCombo.m_hWnd);
    if (v == CB_ERR) return;
    PrivateDevmode& p = c->devmode.priv;
    if (p.colorMode == kGrayscale)
        p.colorGrayFlag = static_cast<WORD>(v);
    else
        p.colorManagement = static_cast<WORD>(v);
    // Matching by Windows needs both a colour mode and the ICM choice; any other combination gives
    // 1.
    c->devmode.dm.dmICMMethod = p.colorMode != kGrayscale && p.colorManagement == kIcm ? 2 : 1;
    SettingsChanged(TRUE);
    uispec::ResolveAndRefresh(c, nullptr, FALSE);
    UpdateControls();
}

void CQuality::OnGraphicsModeChange() {
    if (!context_ || updating_) return;
    const int32_t v = graphicsModeCombo.GetSelectedValue();
    if (v == CB_ERR) return;
    context_->devmode.priv.graphicsMode = static_cast<WORD>(v);
    SettingsChanged(TRUE);
    uispec::ResolveAndRefresh(context_, nullptr, FALSE);
    UpdateControls();
}

void CQuality::OnHalftoneChange() {
    if (!context_ || updating_) return;
    const int32_t v = halftoneCombo.GetSelectedValue();
    if (v == CB_ERR) return;
    context_->devmode.priv.halftone = static_cast<WORD>(v);
    SettingsChanged(TRUE);
    uispec::ResolveAndRefresh(context_, nullptr, FALSE);
    UpdateControls();
}

// `field` refers straight into the working DEVMODE, so it is written before the change is
// reported. No test of updating_ is needed: setting a check mark from code sends no click
// notification.
void CQuality::CheckChanged(CButton& box, WORD& field) {
    field = box.GetCheck() == BST_CHECKED ? 1 : 0;
    SettingsChanged(TRUE);
    UpdateControls();
}

void CQuality::OnTonerSave() {
    if (context_) CheckChanged(tonerSaveBox, context_->devmode.priv.tonerSave);
}
void CQuality::OnTextAsBlack() {
    if (context_) CheckChanged(textAsBlackBox, context_->devmode.priv.textAsBlack);
}
void CQuality::OnImageReduction() {
    if (context_) CheckChanged(imageReductionBox, context_->devmode.priv.imageReduction);
}
void CQuality::OnFineMode() {
    if (context_) CheckChanged(fineModeBox, context_->devmode.priv.fineMode);
}

void CQuality::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
    // Both sliders send the same message, so the sender's window tells them apart.
    HWND from = bar ? bar->m_hWnd : nullptr;
    if (context_ && from) {
        if (from == contrastSlider.m_hWnd) {
            // The slider is asked for its position because `pos` carries one only while the thumb
            // is dragged, not for arrow or page steps.
            context_->devmode.priv.contrast = static_cast<WORD>(contrastSlider.GetPos());
            SettingsChanged(TRUE);
            UpdateControls();
        } else if (from == densitySlider.m_hWnd) {
            context_->devmode.priv.density = static_cast<WORD>(densitySlider.GetPos());
            SettingsChanged(TRUE);
            UpdateControls();
        }
    }
    CProfilePropPage::OnHScroll(code, pos, bar);
}

void CQuality::OnFont() {
    if (!context_) return;
    WORD mode = context_->devmode.priv.trueTypeMode;
    // Copied before the new mode is written, as SettingsChangedSince compares against it. The
    // dialog works on the local `mode`, so a cancelled dialog leaves the DEVMODE alone.
    const DriverDevmode before = context_->devmode;
    if (RunFontDialog(this, context_, &mode)) {
        context_->devmode.priv.trueTypeMode = mode;
        SettingsChangedSince(before);
    }
    ApplyReadOnlyMode();
}

// 200 is the dialog id this page gives its base class. A topic of 0 opens nothing.
void CQuality::OnHelp() {
    // The page's own topic, as the sheet's Help button gives it.
    const int topic = GetHelpTopic(200);
    if (topic && context_) ShowHelpTopic(m_hWnd, context_->helpFile, HH_HELP_CONTEXT, topic);
}

void CQuality::OpenColorAdjustDialog() {
    UiSessionContext* c = context_;
    if (!c) return;
    // The pointer size picks the 32-bit or 64-bit pair of library names, since a process can load
    // only libraries of its own kind.
    const bool x86 = sizeof(void*) == 4;
    const WCHAR* libraryName = x86 ? u"J5XECA.DLL" : u"J5XECAA6.DLL";
    const WCHAR* resourceName = x86 ? u"J5XECARC.DLL" : u"J5XECRA6.DLL";
    WCHAR folder[MAX_PATH] = {};
    c->modelBinding.GetLibraryFolder(folder);
    std::u16string base(folder);
    if (!base.empty() && base.back() != u'\\') base += u'\\';
    // The files are looked for before anything is loaded, so a partial installation ends in a
    // message to the user and not in a half-working dialog.
    for (const WCHAR* name : {libraryName, resourceName, static_cast<const WCHAR*>(u"J5XECAC.BMP"),
                              static_cast<const WCHAR*>(u"J5XECAG.BMP")}) {
        if (!FileExists(base + name)) {
            uispec::ReportMissingFile(m_hWnd, libraryName);
            return;
        }
    }
    HMODULE library = uispec::LoadLibraryBesideModule(c->modelBinding.library, libraryName);
    if (!library) return;
    auto adjust =
        reinterpret_cast<uispec::PFN_caColorAdjust>(GetProcAddress(library, "caColorAdjust"));
    // From here on the library is loaded, and every way out must free it.
    if (!adjust) {
        FreeLibrary(library);
        return;
    }
    PrivateDevmode& p = c->devmode.priv;
    uispec::ColorAdjustBlock block;
    // Zeroed first because only some fields are filled below, and CopyName relies on the rest of
    // the name fields being zero.
    std::memset(&block, 0, sizeof block);
    std::memcpy(block.signature, uispec::kColorAdjustSignature, 4);
    block.size = sizeof block;
    if (p.colorReserved == 1) block.flags |= uispec::kColorAdjustReservedColor;
    if (uispec::IsReadOnlySheet(c)) block.flags |= uispec::kColorAdjustReadOnly;
    // The library edits a copy. The DEVMODE takes it over only when the call answers 1; any other
    // answer changes nothing.
    block.adjustment = p.colorAdjustment;
    block.defaults = c->defaultDevmode.priv.colorAdjustment;
    block.icmMethod = c->devmode.dm.dmICMMethod;
    block.icmIntent = c->devmode.dm.dmICMIntent;
    block.defaultIcmMethod = c->defaultDevmode.dm.dmICMMethod;
    block.defaultIcmIntent = c->defaultDevmode.dm.dmICMIntent;
    // The block holds 8-bit names, so the names are spelt out a second time; they must agree with
    // the wide ones checked above.
    CopyName(block.resourceModule, x86 ? "J5XECARC.DLL" : "J5XECRA6.DLL");
    CopyName(block.colorPicture, "J5XECAC.BMP");
    CopyName(block.grayPicture, "J5XECAG.BMP");
    pclscript::ToAnsi(block.helpFile, c->helpFile, 260);
#if !defined(__i386__)
    block.module = library;
#endif
    // The colour mode selects the kind of adjustment; a value outside the three known modes opens
    // no dialog.
    if (p.colorMode == kGrayscale) {
        if (adjust(m_hWnd, &block, uispec::kColorAdjustGrayscale) == 1) {
            p.colorAdjustment = block.adjustment;
            SettingsChanged(TRUE);
        }
    } else if (p.colorMode == kColor || p.colorMode == kPhotoColor) {
        const WORD mode =
            p.colorManagement == kIcm ? uispec::kColorAdjustIcm : uispec::kColorAdjustDevice;
        if (p.colorMode == kPhotoColor) block.flags |= uispec::kColorAdjustPhotoColor;
        if (adjust(m_hWnd, &block, mode) == 1) {
            // Method and intent are taken back only in ICM mode; in device mode just the
            // adjustment itself is kept.
            if (mode == uispec::kColorAdjustIcm) {
                c->devmode.dm.dmICMMethod = block.icmMethod;
                c->devmode.dm.dmICMIntent = block.icmIntent;
            }
            p.colorAdjustment = block.adjustment;
            SettingsChanged(TRUE);
        }
    }
    // Only after the dialog has returned and its results have been copied out, as the code of
    // `adjust` lives in this library.
    FreeLibrary(library);
    ApplyReadOnlyMode();
}
