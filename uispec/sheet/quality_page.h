// The Quality page: colour mode and colour management (with the hand-off of
// the colour adjustment to the maker's colour-adjust library), resolution or
// print quality, graphics mode, halftone, contrast and density, toner save,
// text as black, image reduction, fine patterns, and the Font dialog. Which
// rows exist is decided per model once; the visible rows are stacked from
// the top without gaps, and where they would run past the page the sliders
// and check boxes share lines two by two.
#pragma once

#include "afxcmn.h"
#include "icon_combo.h"
#include "prop_page.h"

// One row of controls stacked by StackControlRows.
struct StackedRow {
    HWND controls[4];  // null for none
    BOOL shown;
    int rowHeight;  // pixels; 0: the height of the row's own controls
};
// From `startY` down: a shown row is shown, enabled and moved to the next
// place (a fixed height: each control's top to it; otherwise the row moved
// as a whole), then the next place is 10 pixels below it. Hidden rows are
// hidden, disabled and take no room.
void StackControlRows(HWND parent, const StackedRow* rows, int count, int startY);

class CQuality : public CProfilePropPage {
    DECLARE_MESSAGE_MAP()
  public:
    explicit CQuality(uispec::UiSessionContext* context);
    ~CQuality() override = default;

    BOOL OnSetActive() override;
    void UpdateControls();
    void LayoutRows();
    // "&Detail...": the colour adjustment through the outside library.
    void OpenColorAdjustDialog();

    CPMIconCombo colorModeCombo;
    CComboBox colorManagementCombo;
    CButton detailButton;
    CPMIconCombo resolutionCombo, qualityCombo;
    CButton tonerSaveBox, textAsBlackBox, imageReductionBox, fineModeBox, fontButton;
    CPMIconCombo graphicsModeCombo, halftoneCombo;
    CSliderCtrl contrastSlider, densitySlider;

    SHORT previousColorMode = 0;
    BOOL graphicsModeShown = FALSE, halftoneShown = FALSE, resolutionShown = FALSE;
    BOOL qualityShown = FALSE, separatorShown = FALSE, contrastShown = FALSE;
    BOOL densityShown = FALSE, detailShown = FALSE, fontShown = FALSE, colorModeShown = FALSE;
    BOOL colorManagementShown = FALSE, tonerSaveShown = FALSE, textAsBlackShown = FALSE;
    BOOL imageReductionShown = FALSE, fineModeShown = FALSE;

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    afx_msg void OnResolutionChange();
    afx_msg void OnQualityChange();
    afx_msg void OnColorModeChange();
    afx_msg void OnColorManagementChange();
    afx_msg void OnGraphicsModeChange();
    afx_msg void OnHalftoneChange();
    afx_msg void OnTonerSave();
    afx_msg void OnTextAsBlack();
    afx_msg void OnImageReduction();
    afx_msg void OnFineMode();
    afx_msg void OnFont();
    afx_msg void OnDetail() { OpenColorAdjustDialog(); }
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnHelp();

  private:
    BOOL RowsFitThePage();
    void PackLowerRowsInPairs();
    void PrintModeChanged(CPMIconCombo& combo);
    void CheckChanged(CButton& box, WORD& field);
};
