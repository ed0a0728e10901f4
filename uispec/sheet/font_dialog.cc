/*
 * Edits a copy of the caller's TrueType mode word and hands it back only when the user presses OK.
 * The click handlers change bits in trueTypeMode and then call UpdateControls, which sets the
 * controls from the word, so the word is the state and the controls only show it. What the model
 * allows is read once, when the dialog opens. The substitution table runs as a dialog of its own,
 * and its edits don't pass through the mode.
 */
#include "font_dialog.h"

#include "font_sub_dialog.h"
#include "help.h"
#include "uispec/src/kinsoku.h"
#include "uispec/src/model_answer.h"
#include "winplat/htmlhelp.h"

namespace {

constexpr int kBitmap = 362, kOutline = 363, kDeviceFonts = 364, kTable = 365;
constexpr WORD kOutlineBit = 0x1, kBitmapBit = 0x2, kGraphicsBit = 0x4, kNoDeviceFonts = 0x8;
constexpr SHORT kFeatureTrueType = 36;

}  // namespace

BEGIN_MESSAGE_MAP(CFontDlg, CLocalDlg)
ON_BN_CLICKED(kBitmap, OnBitmapFont)
ON_BN_CLICKED(kOutline, OnOutlineFont)
ON_BN_CLICKED(kDeviceFonts, OnUseDeviceFonts)
ON_BN_CLICKED(kTable, OnSubstitutionTable)
ON_BN_CLICKED(23, OnHelp)
ON_WM_HELPINFO()
ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

CFontDlg::CFontDlg(CWnd* parent, uispec::UiSessionContext* context, WORD mode)
    : CLocalDlg(350, parent), trueTypeMode(mode), context_(context) {}

BOOL CFontDlg::OnInitDialog() {
    CLocalDlg::OnInitDialog();
    if (context_) {
        uispec::ModelAnswer fonts(&context_->modelBinding, MI_TRUETYPE_FONTS, 0, 1);
        // An answer shorter than 4 bytes leaves both flags at their TRUE defaults. An answer of 2,
        // for example, allows bitmap and rules out outline.
        if (fonts.Has(0, 4)) {
            outlineAllowed = (fonts.U32(0) & 0x1) != 0;
            bitmapAllowed = (fonts.U32(0) & 0x2) != 0;
        }
        // The table is the user's own: offered only for the user's defaults.
        tableShown = (context_->modeFlags & uispec::kDocUserDefault) != 0;
    }
    ::ShowWindow(::GetDlgItem(m_hWnd, kTable), tableShown ? SW_SHOW : SW_HIDE);
    UpdateControls();
    // Runs after UpdateControls, whose EnableWindow calls could otherwise turn controls back on.
    uispec::DisableForNoPermission(context_, m_hWnd);
    return TRUE;
}

// Only reads the mode. Bitmap wins if both bits are set, and outline is shown if neither is.
void CFontDlg::UpdateControls() {
    if (!m_hWnd) return;
    const bool bitmap = trueTypeMode & kBitmapBit;
    ::CheckDlgButton(m_hWnd, kBitmap, bitmap ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(m_hWnd, kOutline, bitmap ? BST_UNCHECKED : BST_CHECKED);
    const BOOL allowed = !(context_ && context_->constraints &&
                           context_->constraints->IsValueForbidden(kFeatureTrueType, 1));
    // The bit is inverted: set means the box is unchecked, and the table button is then disabled
    // too.
    const bool deviceFonts = !(trueTypeMode & kNoDeviceFonts);
    ::EnableWindow(::GetDlgItem(m_hWnd, kOutline), allowed && outlineAllowed);
    ::EnableWindow(::GetDlgItem(m_hWnd, kBitmap), allowed && bitmapAllowed);
    ::CheckDlgButton(m_hWnd, kDeviceFonts, deviceFonts ? BST_CHECKED : BST_UNCHECKED);
    ::EnableWindow(::GetDlgItem(m_hWnd, kDeviceFonts), allowed);
    ::EnableWindow(::GetDlgItem(m_hWnd, kTable), tableShown && allowed && deviceFonts);
}

// Keeps exactly one of the two bits, drops the graphics bit and leaves the others: 0xD (outline,
// graphics, no device fonts) becomes 0xA.
void CFontDlg::OnBitmapFont() {
    if (::IsDlgButtonChecked(m_hWnd, kBitmap) == BST_CHECKED)
        trueTypeMode =
            static_cast<WORD>((trueTypeMode & ~(kOutlineBit | kGraphicsBit)) | kBitmapBit);
    else
        trueTypeMode =
            static_cast<WORD>((trueTypeMode & ~(kBitmapBit | kGraphicsBit)) | kOutlineBit);
    UpdateControls();
}

// The mirror of OnBitmapFont: 0xA becomes 0x9.
void CFontDlg::OnOutlineFont() {
    if (::IsDlgButtonChecked(m_hWnd, kOutline) == BST_CHECKED)
        trueTypeMode =
            static_cast<WORD>((trueTypeMode & ~(kBitmapBit | kGraphicsBit)) | kOutlineBit);
    else
        trueTypeMode =
            static_cast<WORD>((trueTypeMode & ~(kOutlineBit | kGraphicsBit)) | kBitmapBit);
    UpdateControls();
}

void CFontDlg::OnUseDeviceFonts() {
    if (::IsDlgButtonChecked(m_hWnd, kDeviceFonts) == BST_CHECKED)
        trueTypeMode = static_cast<WORD>(trueTypeMode & ~kNoDeviceFonts);
    else
        trueTypeMode = static_cast<WORD>(trueTypeMode | kNoDeviceFonts);
    UpdateControls();
}

void CFontDlg::OnSubstitutionTable() {
    // The table edits the user's file only, never the DEVMODE.
    RunFontSubstitutionDialog(this, context_);
}

void CFontDlg::OnHelp() {
    // A topic of 0 opens nothing.
    const int topic = GetHelpTopic(350);
    if (topic && context_) ShowHelpTopic(m_hWnd, context_->helpFile, HH_HELP_CONTEXT, topic);
}

BOOL CFontDlg::OnHelpInfo(HELPINFO* info) {
    if (info && info->iContextType == HELPINFO_WINDOW && context_)
        ShowContextHelp(static_cast<HWND>(info->hItemHandle), context_->helpFile, HELP_WM_HELP);
    return TRUE;
}

void CFontDlg::OnContextMenu(CWnd* window, CPoint) {
    if (window && context_) ShowContextHelp(window->m_hWnd, context_->helpFile, HELP_CONTEXTMENU);
}

// On Cancel, or with a null pointer, the caller's word is left untouched.
BOOL RunFontDialog(CWnd* parent, uispec::UiSessionContext* context, WORD* trueTypeMode) {
    if (!trueTypeMode) return FALSE;
    CFontDlg dialog(parent, context, *trueTypeMode);
    if (dialog.DoModal() != IDOK) return FALSE;
    *trueTypeMode = dialog.trueTypeMode;
    return TRUE;
}
