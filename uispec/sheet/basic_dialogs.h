// The Basic page's own dialogs: duplex options, cover pages and pages per
// sheet. The last two work on a copy of the working DEVMODE that the page
// takes back on OK; Cancel leaves the sheet as it was.
#pragma once

#include <map>

#include "afxcmn.h"
#include "left_base.h"
#include "local_dlg.h"
#include "mdlspec/devmode.h"
#include "session_context.h"

class CDupOpt : public CLocalDlg {
    DECLARE_MESSAGE_MAP()
  public:
    CDupOpt(uispec::UiSessionContext* context, CWnd* parent);
    BOOL noticeShown = FALSE, typeShown = FALSE;
    uispec::UiSessionContext* context;
    SHORT duplexType = 0, duplexNotice = 0;

  protected:
    BOOL OnInitDialog() override;
    afx_msg void OnTypeChanged();
    afx_msg void OnNoticeClicked();
    afx_msg void OnHelpButton();
    afx_msg BOOL OnHelpInfo(HELPINFO* info);
    afx_msg void OnContextMenu(CWnd* window, CPoint point);
};

class CCoverPageDlg : public CLocalDlg {
    DECLARE_MESSAGE_MAP()
  public:
    CCoverPageDlg(uispec::UiSessionContext* context, CWnd* parent);
    ~CCoverPageDlg() override;
    uispec::UiSessionContext* context;
    DriverDevmode devmode{};
    uispec::CTrackDM* tracker = nullptr;
    BOOL frontOffered = FALSE, backOffered = FALSE, frontCoverMediaShown = FALSE,
         backCoverMediaShown = FALSE, mediaSelectable = FALSE;

  protected:
    BOOL OnInitDialog() override;
    afx_msg void OnCoverChanged(UINT id);
    afx_msg void OnHelpButton();
    afx_msg BOOL OnHelpInfo(HELPINFO* info);
    afx_msg void OnContextMenu(CWnd* window, CPoint point);

  public:
    void UpdateControls();
};

class CPagesperSheetDlg : public CLocalDlg {
    DECLARE_MESSAGE_MAP()
  public:
    CPagesperSheetDlg(uispec::UiSessionContext* context, CWnd* parent);
    ~CPagesperSheetDlg() override;
    uispec::UiSessionContext* context;
    DriverDevmode devmode{};
    CLeftBase preview;
    int orderButtonStep = 0;
    std::map<int, HICON> icons;  // by icon id, destroyed with the dialog

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnCountButton(UINT id);
    afx_msg void OnOrderButton(UINT id);
    afx_msg void OnListChanged(UINT id);
    afx_msg void OnHelpButton();
    afx_msg BOOL OnHelpInfo(HELPINFO* info);
    afx_msg void OnContextMenu(CWnd* window, CPoint point);

  public:
    void UpdateControls();

  private:
    HICON Icon(int id);
    CToolTipCtrl toolTip_;
    SHORT startOrientation_ = DMORIENT_PORTRAIT;
};
