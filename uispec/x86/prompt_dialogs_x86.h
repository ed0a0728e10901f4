// The print-time prompt dialogs of the x86 build: four localised dialog
// classes over the resource library's templates 1250, 1350, 1360 and 1370.
// Each holds its own copy of the export's block; the Show functions of
// uispec/src/prompt_dialogs.h run them and copy the answers back.
//
// The copies hold IDs and passwords: every dialog zeroes its block and its
// texts when it goes.
#pragma once

#include "local_dlg.h"
#include "rule_edits.h"
#include "uispec/src/prompt_blocks.h"

namespace uispec::x86 {

// Dialog 1250: the user name and the job name. Escape and the close box
// leave it open.
class CInputJobInfoDlg : public CLocalDlg {
    DECLARE_MESSAGE_MAP()
  public:
    CInputJobInfoDlg();
    ~CInputJobInfoDlg() override;

    CString jobName;   // 279
    CString userName;  // 277
    DWORD flags = 0;   // the record's: 0x10000 asks the user name, 0x20000 the job name

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override {}

  private:
    CMultiByteLimitEdit jobEdit_, userEdit_;
};

// Dialog 1350: the job type's user ID and password.
class CInputUserPwdDlg : public CLocalDlg {
    DECLARE_MESSAGE_MAP()
  public:
    CInputUserPwdDlg();
    ~CInputUserPwdDlg() override;

    JobTypePromptBlock block;

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

  private:
    bool Valid() const;
    CMultiCapEdit userEdit_, passwordEdit_;
};

// Dialog 1360: the department ID. Escape and the close box leave it open.
class CInputDeptCodeDlg : public CLocalDlg {
    DECLARE_MESSAGE_MAP()
  public:
    CInputDeptCodeDlg();
    ~CInputDeptCodeDlg() override;

    DeptPromptBlock block;

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override {}

  private:
    bool Valid() const;
    CMultiCapEdit deptEdit_;
};

// Dialog 1370: job type IDs, names and department in one.
class CInputJobSpoolExtDlg : public CLocalDlg {
    DECLARE_MESSAGE_MAP()
  public:
    CInputJobSpoolExtDlg();
    ~CInputJobSpoolExtDlg() override;

    JobTypePromptBlock types;
    DeptPromptBlock dept;
    CString userId, password, userName, jobName, deptId;  // 1374 1375 1379 1380 1383
    DWORD flags = 0;                                      // the job-information record's
    DWORD jobTypeActive = 1, jobInfoActive = 0, deptActive = 0, pinLabel = 0;

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

  private:
    void InitJobTypeGroup();
    void InitJobInfoGroup();
    void InitDeptGroup();
    bool TakeJobTypeGroup();
    CMultiCapEdit userEdit_, passwordEdit_, deptEdit_;
    CMultiByteLimitEdit infoUserEdit_, infoJobEdit_;
};

}  // namespace uispec::x86
