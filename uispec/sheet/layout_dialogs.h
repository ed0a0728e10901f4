// The dialogs of the Basic page's layouts: booklet, fit to output paper,
// poster and zoom. Each edits a private copy of the working DEVMODE with its
// layout set, shows it in a preview pane, and gives the whole copy back on
// OK; Cancel gives nothing back.
#pragma once

#include <memory>

#include "afxcmn.h"
#include "left_base.h"
#include "local_dlg.h"
#include "number_edits.h"
#include "session_context.h"
#include "uispec/src/mm_inch.h"

// A length in dots at the DEVMODE's length resolution (booklet gutter,
// poster overlap), shown in millimetres or inches with a spin control.
struct LengthEditor {
    CDoubleEdit edit;
    CSpinButtonCtrl spin;
    uispec::CMMInch length;
    BOOL metric = FALSE;
    double minimum = 0, maximum = 0;
    WORD spinScale = 1;
    BOOL showing = FALSE;  // set while the dialog writes the text itself

    // `mmTenths` and `inchHundredths` are the model's limits (0 or less:
    // none, 50 mm or 2 inches then).
    void Init(HWND dialog, int rangeId, WORD dots, WORD resolution, BOOL metricUnit, int mmTenths,
              int inchHundredths, HMODULE resources);
    void ReadTyped();             // EN_CHANGE: the spin follows the text
    void TakeSpin(int position);  // WM_VSCROLL of the spin
    void Clamp();                 // leaving the box and OK
    void Show();                  // the text rewritten only when it differs
    WORD Dots() const { return static_cast<WORD>(length.dots); }
};

class CLayoutDlgBase : public CLocalDlg {
    DECLARE_MESSAGE_MAP()
  public:
    CLayoutDlgBase(UINT templateId, CWnd* parent, uispec::UiSessionContext* context);
    ~CLayoutDlgBase() override;
    const DriverDevmode& devmode() const { return devmode_; }

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    // Source paper text, output paper list (with "Same as Paper Size" first
    // when asked) and preview pane.
    void SetupPaperAndPreview(BOOL withChecker, BOOL sameAsPaperItem);
    // The output paper chosen: its size follows for a user paper.
    void TakeOutputPaper();
    void CopyBack();
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT kind);
    afx_msg BOOL OnHelpInfo(HELPINFO* info);
    afx_msg void OnContextMenu(CWnd* window, CPoint point);
    afx_msg void OnHelp();
    void AddTip(HWND control, UINT stringId, BOOL asText);
    HICON LoadIconOf(UINT id);

    uispec::UiSessionContext* context_;
    DriverDevmode devmode_;
    CComboBox outputPaperCombo;
    CLeftBase preview;
    CToolTipCtrl toolTip;
    std::vector<HICON> icons_;
};

class CBookletDlg : public CLayoutDlgBase {
    DECLARE_MESSAGE_MAP()
  public:
    CBookletDlg(uispec::UiSessionContext* context, CWnd* parent);
    void UpdateControls();
    LengthEditor gutter;

  protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnLeftBinding();
    afx_msg void OnRightBinding();
    afx_msg void OnUnitChange();
    afx_msg void OnOutputPaperChange();
    afx_msg void OnMixedOrientationChange();
    afx_msg void OnGutterChange();
    afx_msg void OnGutterKillFocus();
    afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
};

class CFitOutputPaperDlg : public CLayoutDlgBase {
    DECLARE_MESSAGE_MAP()
  public:
    CFitOutputPaperDlg(uispec::UiSessionContext* context, CWnd* parent);
    ~CFitOutputPaperDlg() override;
    void UpdateControls();

  protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnKeepAspect();
    afx_msg void OnOutputPaperChange();

  private:
    HBITMAP pictures_[2] = {nullptr, nullptr};  // 2620 unchecked, 2621 checked
};

class CPosterDlg : public CLayoutDlgBase {
    DECLARE_MESSAGE_MAP()
  public:
    CPosterDlg(uispec::UiSessionContext* context, CWnd* parent);
    void UpdateControls();
    LengthEditor overlap;

  protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnStyle1x2();
    afx_msg void OnStyle2x2();
    afx_msg void OnStyle3x3();
    afx_msg void OnStyle4x4();
    afx_msg void OnOutputPaperChange();
    afx_msg void OnOverlapChange();
    afx_msg void OnOverlapKillFocus();
    afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);

  private:
    void SetGrid(WORD columns, WORD rows);
    bool Portrait() const { return devmode_.dm.dmOrientation == DMORIENT_PORTRAIT; }
};

class CScaleDlg : public CLayoutDlgBase {
    DECLARE_MESSAGE_MAP()
  public:
    CScaleDlg(uispec::UiSessionContext* context, CWnd* parent);
    void UpdateControls(BOOL fromEdit = FALSE);
    CIntEdit zoomEdit;
    CSpinButtonCtrl zoomSpin;
    SHORT zoomMin = 25, zoomMax = 400;

  protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnPosition(UINT id);
    afx_msg void OnOutputPaperChange();
    afx_msg void OnZoomChange();
    afx_msg void OnZoomKillFocus();
};

// The dialog of a layout (2 booklet, 4 poster, 8 fit to output paper, 16
// zoom) run modally over the sheet's working DEVMODE, which it changes only
// on OK. IDOK, IDCANCEL, or -1 for a layout without a dialog. The caller
// reports the change and resolves the constraints anew.
INT_PTR RunLayoutDialog(WORD layoutMode, CWnd* parent, uispec::UiSessionContext* context);
