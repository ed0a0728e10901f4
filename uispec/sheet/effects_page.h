// The Effects page (dialog 950): the job's watermark and overlay switched on
// and off, their detail dialogs; and the overlay dialog (400), which lists
// the user's overlay files, deletes them and shows a thumbnail of one.
#pragma once

#include <string>
#include <vector>

#include "prop_page.h"
#include "rule_edits.h"
#include "uispec/shared/overlay_file.h"

namespace uispec {

// Whether an overlay file's first bytes make it one the dialog lists: the
// whole header, its signature and format version 2.
BOOL IsListedOverlayHeader(const uint8_t* data, size_t size);

// The names (without ".POL") of the overlay files of a folder (ending in a
// backslash) that the dialog lists: the extension in any case, a name
// shorter than 64 characters, a header that is listed. A search that fails
// before its end keeps what it found.
std::vector<std::u16string> ListOverlayFiles(const std::u16string& folder);

// The thumbnail of an overlay file's bytes into `square` of a DC: the paper
// at its scale within the model's largest paper, the overlay's metafile
// played into it. FALSE (nothing drawn but the background) when the header
// or the metafile cannot be read. The metafile's byte count is capped by the
// bytes after the header before anything is allocated.
BOOL DrawOverlayThumbnail(HDC dc, const RECT& square, const uint8_t* data, size_t size,
                          const ModelBinding* model, CUserPaper* userPapers);

}  // namespace uispec

class COverlay : public CLocalDlg {
    DECLARE_MESSAGE_MAP()
  public:
    COverlay(uispec::UiSessionContext* context, CWnd* parent);

    DWORD mode = 0;
    WORD pages = 0;
    WORD layer = 0;
    char makeName[64] = {};
    char printName[64] = {};
    BOOL keyHeld = FALSE;
    BOOL reportUnreadable = TRUE;

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL PreTranslateMessage(MSG* msg) override;

    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT kind);
    afx_msg void OnPrintMode();
    afx_msg void OnMakeMode();
    afx_msg void OnDelete();
    afx_msg void OnListSelChange();
    afx_msg void OnNameChange();
    afx_msg void OnNameKillFocus();
    afx_msg void OnPagesChange();
    afx_msg void OnLayerChange();
    afx_msg void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
    afx_msg void OnHelpButton();
    afx_msg BOOL OnHelpInfo(HELPINFO* info);
    afx_msg void OnContextMenu(CWnd* window, CPoint point);

  private:
    void ListFiles();
    void SyncListSelection();
    void UpdateControls();
    std::u16string Folder() const;
    void DrawThumbnail(const DRAWITEMSTRUCT& dis);

    uispec::UiSessionContext* context_;
    CListBox list_;
    CMultiByteLimitEdit nameEdit_;
};

class CStationary : public CProfilePropPage {
    DECLARE_MESSAGE_MAP()
  public:
    explicit CStationary(uispec::UiSessionContext* context);

    BOOL OnSetActive() override;
    DWORD lastOverlayMode = 2;
    BOOL watermarkUnsaved = FALSE;

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    afx_msg void OnWatermarkCheck();
    afx_msg void OnWatermarkDetail();
    afx_msg void OnOverlayCheck();
    afx_msg void OnOverlayDetail();

  private:
    void UpdateControls();
    void RecomputeUnsaved();
};

namespace uispec {
// The Effects and Support pages for their dialog ids; null for another id.
CPropPage* CreateEffectsPage(UINT dialogId, UiSessionContext* context);
}  // namespace uispec
