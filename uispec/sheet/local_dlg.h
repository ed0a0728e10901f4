// The base of every dialog of the UI library: a class-library dialog whose
// template and texts come through the localisation engine from the current
// resource module (the resource library, set by the page factory).
#pragma once

#include <memory>

#include "afxwin.h"
#include "localize.h"

class CLocalDlg : public CDialog {
  public:
    // The localised template when the cache or the module has one; the
    // dialog then runs from it (still known by `templateId`).
    explicit CLocalDlg(UINT templateId, CWnd* parent = nullptr);
    ~CLocalDlg() override;

  protected:
    // While WM_INITDIALOG runs the dialog fills its own controls, and the
    // text it gives an edit (or that an up-down control gives its buddy when
    // bound, its position before the range and value are known) is not the
    // user's typing: the edits' change notes are dropped then, so that no
    // handler stores what a control showed before the dialog set it.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL initialising_ = FALSE;

    std::unique_ptr<CLocalize> localize_;
};
