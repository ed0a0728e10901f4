// The Font dialog: how TrueType fonts go to the printer (outline or bitmap)
// and whether the printer's own fonts are used.
#pragma once

#include "local_dlg.h"
#include "session_context.h"

class CFontDlg : public CLocalDlg {
    DECLARE_MESSAGE_MAP()
  public:
    CFontDlg(CWnd* parent, uispec::UiSessionContext* context, WORD trueTypeMode);
    ~CFontDlg() override = default;

    void UpdateControls();
    // The dialog's copy of the TrueType mode, taken back by the caller on OK.
    WORD trueTypeMode;
    BOOL bitmapAllowed = TRUE, outlineAllowed = TRUE, tableShown = FALSE;

  protected:
    BOOL OnInitDialog() override;
    afx_msg void OnBitmapFont();
    afx_msg void OnOutlineFont();
    afx_msg void OnUseDeviceFonts();
    afx_msg void OnSubstitutionTable();
    afx_msg void OnHelp();
    afx_msg BOOL OnHelpInfo(HELPINFO* info);
    afx_msg void OnContextMenu(CWnd* window, CPoint point);

  private:
    uispec::UiSessionContext* context_;
};

// Runs the Font dialog over `*trueTypeMode`; TRUE (and the new mode) on OK.
BOOL RunFontDialog(CWnd* parent, uispec::UiSessionContext* context, WORD* trueTypeMode);
