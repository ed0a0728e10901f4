// The property pages of the UI library. A page is a localised dialog that
// fills its own PROPSHEETPAGEW for the common property sheet (there is no
// property-page class in the class library), turns the sheet's
// notifications into a few virtual operations, applies the working DEVMODE
// back to the caller, keeps the sheet's changed state, follows the printer's
// port and keeps read-only sheets read-only. The document pages
// (CProfilePropPage) add the preview pane and the "Printer Status..." button.
#pragma once

#include "afxcmn.h"
#include "left_base.h"
#include "local_dlg.h"
#include "session_context.h"

namespace uispec {
// The pfnCallback of every page: at PSPCB_CREATE the next window the thread
// makes (the page's dialog) is tied to the page object; at PSPCB_RELEASE the
// object goes. Always 1.
UINT CALLBACK PageCallback(HWND window, UINT message, PROPSHEETPAGEW* page);
}  // namespace uispec

class CPropPage : public CLocalDlg {
    DECLARE_MESSAGE_MAP()
  public:
    CPropPage(UINT dialogId, uispec::UiSessionContext* context);
    ~CPropPage() override;

    PROPSHEETPAGEW psp{};
    // What CPSFUNC_ADD_HPROPSHEETPAGE answered for this page.
    HANDLE sheetPageHandle = nullptr;

    uispec::UiSessionContext* context() const { return context_; }

    // The user changed a setting: the dependent settings follow, and the
    // sheet is told whether there is anything to apply.
    void NotifySettingsChanged(BOOL changed, BOOL clearProfileName);
    // Follows the printer's port (its kind and the status check it allows).
    void RefreshPortInfo();
    void ApplyReadOnlyMode();
    // The support-link library's dialog: mode 2 from the Support page, 1 from
    // the Device page.
    INT_PTR OpenSupportLinkDialog(DWORD mode);

    virtual BOOL OnHelpInfo(HELPINFO* info);
    virtual BOOL OnContextHelp(CWnd* window, CPoint point);
    virtual BOOL OnApply();
    virtual void OnReset();
    virtual BOOL OnSetActive();
    virtual BOOL OnKillActive();
    virtual BOOL OnQueryCancel();

  protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    // Escape inside a page does not end it; pages reset themselves here.
    void OnCancel() override {}
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    afx_msg void OnContextMenu(CWnd* window, CPoint point) { OnContextHelp(window, point); }
    afx_msg void OnWinIniChange(LPCWSTR section);

    BOOL firstActivation_ = TRUE;
    uispec::UiSessionContext* context_ = nullptr;
    CToolTipCtrl toolTip_;
    // Set while a page fills its own controls: their change notifications
    // are not the user's.
    BOOL updating_ = FALSE;

  public:
    // Test access to the state the sheet relies on.
    BOOL updating() const { return updating_; }
    void SetUpdating(BOOL on) { updating_ = on; }
    BOOL firstActivation() const { return firstActivation_; }
};

class CProfilePropPage : public CPropPage {
    DECLARE_MESSAGE_MAP()
  public:
    CProfilePropPage(UINT dialogId, uispec::UiSessionContext* context)
        : CPropPage(dialogId, context) {}
    ~CProfilePropPage() override = default;

    CLeftBase preview;
    CButton statusButton;

    // Every document page ends its set-active here.
    BOOL OnSetActiveBase();
    BOOL OnSetActive() override = 0;
    virtual void SettingsChanged(BOOL changed) { NotifySettingsChanged(changed, TRUE); }
    // A sub-dialog was closed: the settings changed only where the working
    // DEVMODE differs from `before`, so that a dialog looked at and closed
    // keeps the profile chosen.
    void SettingsChangedSince(const DriverDevmode& before);

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    afx_msg void OnPrinterStatus();
    afx_msg void OnContextMenu(CWnd* window, CPoint point) { OnContextMenuMessage(window, point); }
    void OnContextMenuMessage(CWnd* window, CPoint point);
};

// The pages whose own behaviour has not landed yet: the base page over its
// template, so that every tab of the sheet shows.
class CBareProfilePage : public CProfilePropPage {
  public:
    using CProfilePropPage::CProfilePropPage;
    BOOL OnSetActive() override { return OnSetActiveBase(); }
};
class CBarePropPage : public CPropPage {
  public:
    using CPropPage::CPropPage;
};
