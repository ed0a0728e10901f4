// The Job Type page of the printing preferences: the job type that holds a
// job in the printer with the IDs it needs, the user and job names sent with
// the job, the department ID, which of these are asked at print time, and
// whether they are kept for the next jobs. Every edit goes straight into the
// working DEVMODE; the password is only ever shown masked.
#pragma once

#include <string>

#include "prop_page.h"
#include "rule_edits.h"
#include "uispec/src/devmode_reviser.h"

class CSecurity : public CProfilePropPage {
    DECLARE_MESSAGE_MAP()
  public:
    explicit CSecurity(uispec::UiSessionContext* context);
    ~CSecurity() override;

    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    void UpdateIdFields();
    void Refresh(BOOL reloadTexts);

    CMultiCapEdit userIdEdit, passwordEdit, passwordAloneEdit, deptEdit;
    CMultiByteLimitEdit userNameEdit, jobNameEdit;

    // Job types 1..5 (check then print, mailbox, secure mailbox, memory
    // print, confidential print); index 0 unused.
    BOOL offered[6] = {}, available[6] = {};
    BOOL deptOffered = FALSE, deptAvailable = FALSE, jobInfoOffered = FALSE;
    BOOL deptInstalled = FALSE, deptAskPermitted = FALSE, saveShown = TRUE;
    BOOL userIdAsked = FALSE, passwordAsked = FALSE, printTimeInput = FALSE;
    uispec::JobTypePolicy policy{};
    WORD rememberedType = 1;

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    afx_msg void OnJobTypeCheck();
    afx_msg void OnJobTypeButton(UINT id);
    afx_msg void OnUserIdChange();
    afx_msg void OnPasswordChange();
    afx_msg void OnPasswordAloneChange();
    afx_msg void OnUserNameChange();
    afx_msg void OnJobNameChange();
    afx_msg void OnInputJobInfoCheck();
    afx_msg void OnInputDeptCheck();
    afx_msg void OnInputJobTypeCheck();
    afx_msg void OnDeptCodeChange();
    afx_msg void OnSaveDeptCodeCheck();
    afx_msg void OnSavePersonalInfoCheck();
    afx_msg void OnHelp();

  private:
    void LayoutJobTypeButtons();
    void ArrangeDepartmentGroup();
    DWORD PermissionOf(int type) const;
    // The flag word of the type's own record (0 for none).
    DWORD RecordFlagsOf(int type) const;
    // Whether the driver asks the type's IDs at print time, the box ticked
    // or not, and whether it is the box that decides.
    BOOL AskedAtPrint(int type, BOOL ticked) const;
    BOOL TickHonoured(int type) const;
    BOOL Warn(UINT textId, UINT captionId, UINT style, const std::u16string& arg = {});
    void FocusEdit(int id, BOOL select);
    void ReadPassword(HWND edit);
    std::u16string Text(UINT id);

    HICON icons_[6] = {};
};
