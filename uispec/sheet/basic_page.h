// The Basic page of the printing preferences: paper size, orientation,
// output paper, media, source, duplex with its binding margin and the layout
// buttons, each edit followed by the constraint engine and a refresh of
// every list. It opens the custom paper, cover page, duplex options and
// layout dialogs and restores the whole sheet to the model defaults.
#pragma once

#include "afxcmn.h"
#include "icon_combo.h"
#include "number_edits.h"
#include "prop_page.h"
#include "uispec/src/mm_inch.h"

// The arrow between the paper and the output paper: bitmap 2500 centred,
// the colour of bitmap 2530's first pixel transparent.
class CPaperArraw : public CStatic {
    DECLARE_MESSAGE_MAP()
  public:
    ~CPaperArraw() override = default;
    COLORREF keyColor = 0;

  protected:
    afx_msg void OnPaint();

  private:
    BOOL keyRead_ = FALSE;
};

namespace uispec {
// The layout ids of the Basic page's buttons.
inline constexpr WORD kLayoutNone = 0, kLayoutNup = 1, kLayoutBooklet = 2, kLayoutPoster = 4,
                      kLayoutFit = 8, kLayoutZoom = 16;

// Any direct child of the sheet other than the sheet's own buttons (ids 0,
// 1, 2, 9, 12321) and its tab control marks the sheet as held by another
// window: `foreign` is set and the walk stops.
struct SheetChildSearch {
    HWND sheet;
    HWND tab;
    BOOL foreign;
};
BOOL CALLBACK FindForeignSheetChild(HWND child, LPARAM search /* SheetChildSearch* */);
// Keeps a window rectangle (screen coordinates) above the task bar at the
// bottom of the desktop; TRUE when it moved the rectangle.
BOOL KeepRectOnWorkArea(RECT* rect);
// An arrow key is held down (a radio group moved by the keyboard).
BOOL IsArrowKeyDown();
}  // namespace uispec

class CPaperSet : public CProfilePropPage {
    DECLARE_MESSAGE_MAP()
  public:
    explicit CPaperSet(uispec::UiSessionContext* context);
    ~CPaperSet() override;

    BOOL OnSetActive() override;

    CComboBox sourceCombo, mediaCombo, outputPaperCombo, paperCombo, orientationCombo;
    CPMIconCombo duplexCombo;
    CPaperArraw arrow;
    CDoubleEdit marginEdit;
    CSpinButtonCtrl marginSpin;

    BOOL rotateOffered = FALSE, zoomOffered = FALSE, fitOffered = FALSE, bookletOffered = FALSE,
         nupOffered = FALSE, posterOffered = FALSE, coverOffered = FALSE,
         customPaperOffered = FALSE, mediaSelectable = FALSE, duplexOffered = FALSE,
         marginInList = FALSE, noticeOffered = FALSE, duplexTypeOffered = FALSE;
    SHORT listMarginDots = 0;
    BOOL resizePending = TRUE;
    int grownHeight = 0;
    HICON layoutIcons[6]{};
    double marginMin = 0, marginMax = 0;
    uispec::CMMInch marginLength;
    BOOL metric = FALSE;
    WORD spinScale = 1;

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT kind);
    afx_msg void OnSourceChanged();
    afx_msg void OnOutputPaperChanged();
    afx_msg void OnPaperChanged();
    afx_msg void OnMediaChanged();
    afx_msg void OnDuplexChanged();
    afx_msg void OnOrientationChanged();
    afx_msg void OnCustomPaper();
    afx_msg void OnCoverPage();
    afx_msg void OnLayoutButton(UINT id);
    afx_msg void OnDuplexOptions();
    afx_msg void OnRestoreDefaults();
    afx_msg void OnHelpButton();
    afx_msg void OnMarginKillFocus();
    afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnMarginChanged();

  public:
    void UpdateControls(HWND changed, BOOL force);
    void FillPaperSizeCombo();
    void GrowSheetToFitPage();
    void FocusLayoutButton();

  private:
    std::u16string LoadText(UINT id);
    DriverDevmode& Working() { return context_->devmode; }
    void Commit(BOOL restart);
    BOOL Allowed(SHORT feature, int value);
    void ClampZoom();
    void UpdateDuplexList(HWND changed);
    void ShowMarginText();
};
