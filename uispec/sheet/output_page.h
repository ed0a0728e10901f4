// The Output page (copies, collation, sort, output tray, staple, punch,
// mirror and reverse order) and its Output Options dialog (who makes the
// copies, the printer status check, blank pages, metafile spooling).
#pragma once

#include <vector>

#include "afxcmn.h"
#include "icon_combo.h"
#include "number_edits.h"
#include "prop_page.h"

class COutput : public CProfilePropPage {
    DECLARE_MESSAGE_MAP()
  public:
    explicit COutput(uispec::UiSessionContext* context);
    ~COutput() override = default;

    BOOL OnSetActive() override;
    void UpdateControls();

    CIntEdit copiesEdit;
    CSpinButtonCtrl copiesSpin;
    CButton collateBox;
    CPMIconCombo sortCombo, outputTrayCombo, stapleCombo, punchCombo;
    CButton reverseBox, mirrorBox;
    BOOL sortShown = FALSE, outputTrayShown = FALSE, stapleShown = FALSE, punchShown = FALSE;
    BOOL collateSupported = FALSE, mirrorShown = FALSE, reverseShown = FALSE;
    SHORT mirrorOnValue = 1;

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT kind);
    afx_msg void OnOutputOptions();
    afx_msg void OnCollate();
    afx_msg void OnCopiesChange();
    afx_msg void OnCopiesKillFocus();
    afx_msg void OnSortChange();
    afx_msg void OnOutputTrayChange();
    afx_msg void OnStapleChange();
    afx_msg void OnPunchChange();
    afx_msg void OnReverseOrder();
    afx_msg void OnMirrorImage();
    afx_msg void OnHelp();

  private:
    void ComboChanged(CPMIconCombo& combo, WORD& field);
};

class CAdvancedDlg : public CLocalDlg {
    DECLARE_MESSAGE_MAP()
  public:
    CAdvancedDlg(CWnd* parent, uispec::UiSessionContext* context, const DriverDevmode& devmode);
    ~CAdvancedDlg() override = default;

    void UpdateControls();
    // The dialog's own copy, which reaches the working DEVMODE only on OK.
    const DriverDevmode& devmode() const { return devmode_; }

    CComboBox copyControlCombo;
    CButton blankPagesBox, metafileBox, statusCheckBox;
    BOOL blankPagesSupported = FALSE, copyControlShown = FALSE;

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    afx_msg BOOL OnHelpInfo(HELPINFO* info);
    afx_msg void OnContextMenu(CWnd* window, CPoint point);
    afx_msg void OnHelp();
    afx_msg void OnCopyControlChange();
    afx_msg void OnBlankPages();
    afx_msg void OnStatusCheck();
    afx_msg void OnMetafileSpooling();
    afx_msg void OnWinIniChange(LPCWSTR section);

  private:
    BOOL StatusCheckAllowed();

    uispec::UiSessionContext* context_;
    DriverDevmode devmode_;
};

// The sort items of a value list: every allowed value folded to 0, 2 or 4,
// each once, in list order. Empty for an empty list or one without an
// allowed value.
std::vector<IconComboItem> BuildSortMethodItems(const uispec::FeatureValueNode* first);

// The icon callbacks of the page's boxes (data: the DriverDevmode, or for
// punch the UiSessionContext).
int GetSortIconId(int value, void* devmode, const IconComboItem* items);
int GetStapleIconId(int value, void* devmode, const IconComboItem* items);
int GetPunchIconId(int value, void* context, const IconComboItem* items);
