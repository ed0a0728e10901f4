// The Profile page (dialog 550): DEFAULT, the user's stored profiles and the
// unsaved settings in hand (UNTITLED), the comment and the settings that
// differ from the defaults; saving, deleting, exporting and importing
// profiles. And the naming dialog (600) that asks a profile's name, comment
// and whether paper size and orientation are left out.
#pragma once

#include <memory>
#include <string>

#include "list_controls.h"
#include "local_dlg.h"
#include "prop_page.h"
#include "uispec/src/profile_file.h"

namespace uispec {

// Item data of the profile list, and what a DEVMODE's settings are.
enum ProfileItemKind : DWORD {
    kProfileItemUntitled = 1,
    kProfileItemDefault = 2,
    kProfileItemStored = 3,
};

// The user's profile data file: the model's per-user folder and the module
// list's file name, "T3CBPR.DAT" without one or for a name that is not a
// bare file name. Empty without a per-user folder.
std::u16string ProfileDataFilePath(UiSessionContext* context);

// The first visit of a user: the driver folder's file of the same name is
// copied to `path` whole (through a temporary beside it), never over an
// existing file. TRUE when `path` exists afterwards.
BOOL CopyShippedProfileFile(UiSessionContext* context, const std::u16string& path);

// The message of a failed profile operation under `titleId`: the system's
// text of the Windows error for open, create, read and write failures that
// have one, else 3125 ("not a profile data for your printer").
void ShowProfileError(HWND owner, UiSessionContext* context, DWORD code, DWORD systemError,
                      UINT titleId);

}  // namespace uispec

class CProfileSave : public CLocalDlg {
    DECLARE_MESSAGE_MAP()
  public:
    CProfileSave(uispec::UiSessionContext* context, CWnd* parent);

    std::u16string name;
    std::u16string comment;
    BOOL noPaper = TRUE;
    BOOL noPaperEnabled = TRUE;

  protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void UpdateOkButton();

  private:
    void RefuseName(UINT messageId, const std::u16string& argument);
    uispec::UiSessionContext* context_;
};

class CProfileMain : public CProfilePropPage {
    DECLARE_MESSAGE_MAP()
  public:
    explicit CProfileMain(uispec::UiSessionContext* context);
    ~CProfileMain() override;

    BOOL OnSetActive() override;
    BOOL OnKillActive() override;

    uispec::ProfileItemKind ClassifyDevmode(const DriverDevmode& dm);
    void RefreshPage();

    // State the tests read.
    uispec::ProfileFile* profileFile() const { return profileFile_.get(); }
    const DriverDevmode& pageDevmode() const { return pageDevmode_; }
    BOOL hasUntitled() const { return hasUntitled_; }
    const std::u16string& lastFolder() const { return lastFolder_; }

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    afx_msg void OnDeleteProfile();
    afx_msg void OnImport();
    afx_msg void OnExport();
    afx_msg void OnSaveAs();
    afx_msg void OnProfileSelChange();
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT kind);

  private:
    void FillProfileList();
    void SelectCurrentProfile();
    int SelectedItem(uispec::ProfileItemKind* kind, std::u16string* text);
    void RevisePageCopy(const DriverDevmode& in, DriverDevmode* out);
    int Ask(UINT textId, const std::u16string& argument, UINT titleId);
    void Tell(UINT textId, UINT titleId, UINT icon);
    // A common file dialog; TRUE with `path` when the user chose a file.
    BOOL ChooseFile(bool save, UINT titleId, std::u16string* path);
    std::u16string Text(UINT id) const;

    CStatic label562_;
    CListBox profileList_;
    CMultiColumnListBox differenceList_;
    CButton saveAsButton_, deleteButton_, importButton_, exportButton_;
    CEdit commentEdit_;
    std::unique_ptr<uispec::ProfileFile> profileFile_;
    DriverDevmode pageDevmode_{};
    DriverDevmode untitledDevmode_{};
    BOOL hasUntitled_ = FALSE;
    std::u16string path_;
    std::u16string lastFolder_;
    std::u16string fileNameBuffer_;
};
