/*
 * Runs a dialog from the localised template its CLocalize holds, and drops edit change notes while
 * WM_INITDIALOG is handled.
 */
#include "local_dlg.h"

CLocalDlg::CLocalDlg(UINT templateId, CWnd* parent)
    : CDialog(templateId, parent), localize_(new CLocalize(AfxGetResourceHandle())) {
    // The block belongs to the CLocalize, which lives as long as the dialog.
    if (const void* tmpl = localize_->LoadDialogTemplate(templateId)) {
        // Without a resource name the class library creates the dialog from the memory template.
        m_lpszTemplateName = nullptr;
        m_hDialogTemplate = const_cast<void*>(tmpl);
    }
}

CLocalDlg::~CLocalDlg() = default;

LRESULT CLocalDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_INITDIALOG) return CDialog::WindowProc(message, wParam, lParam);
    // The earlier value is put back, so a nested message cannot end the guard early.
    const BOOL was = initialising_;
    initialising_ = TRUE;
    const LRESULT result = CDialog::WindowProc(message, wParam, lParam);
    initialising_ = was;
    return result;
}

BOOL CLocalDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const WORD code = HIWORD(wParam);
    // A nonzero lParam marks a note from a control, not a menu or accelerator.
    if (initialising_ && lParam && (code == EN_CHANGE || code == EN_UPDATE)) return TRUE;
    return CDialog::OnCommand(wParam, lParam);
}
