/*
 * Runs four modal dialogs that ask for a user ID and password, a department ID, the job and user
 * names, or all of these at once. The functions at the end copy the caller's block into a dialog
 * object, run it with the caller's resource module in force and copy back just the typed fields.
 * Inside a dialog, OnInitDialog sets up the controls from the block's rules and OnOK checks the
 * input against the same rules. Input that fails brings a message and puts the focus back in its
 * edit, with the dialog still open. Typed texts are zeroed once they are no longer needed, so a
 * new path through this code has to do the same.
 */
#include "uispec/x86/prompt_dialogs_x86.h"

#include <cstring>
#include <string>

#include "pclscript/common/driverfiles.h"
#include "uispec/src/model_query.h"
#include "uispec/src/prompt_dialogs.h"

using jobinfo::JobInfoRecord;
using namespace uispec::prompt;

namespace uispec::x86 {

namespace {

// An ANSI form of a dialog text, zeroed when it goes.
struct NarrowText {
    // Leaves room for two ANSI bytes per character, as double-byte code pages need, and for the
    // terminator.
    char text[2 * kTextChars + 2] = {};
    explicit NarrowText(const CString& wide) {
        uispec::ToNarrow(text, wide.GetString(), static_cast<int>(sizeof text));
    }
    // SecureZeroMemory is used because a plain memset on a buffer about to go out of scope may be
    // optimized away.
    ~NarrowText() { SecureZeroMemory(text, sizeof text); }
    NarrowText(const NarrowText&) = delete;
    NarrowText& operator=(const NarrowText&) = delete;
};

// Zeroes the characters in place and then sets the length to 0, so the string can still be used
// afterwards and is empty. An empty string is left untouched.
void Wipe(CString& s) {
    if (const int n = s.GetLength()) {
        SecureZeroMemory(s.GetBuffer(n), static_cast<size_t>(n) * sizeof(WCHAR));
        s.ReleaseBuffer(0);
    }
}

// A fixed ANSI field as a text, read no further than the field.
template <size_t N>
CString FieldText(const char (&field)[N]) {
    // A full field may have no terminator, so strnlen stops at N. The std::string in between
    // supplies the NUL that the conversion to CString relies on.
    return CString(std::string(field, strnlen(field, N)).c_str());
}

// A text into a fixed ANSI field, cut to fit with its terminator.
template <size_t N>
void PutField(char (&field)[N], const CString& text) {
    // Clears the whole field first, so a shorter text leaves nothing of a longer one: "123" over
    // "98765" gives "123" followed by zeros, with no "65" behind it.
    std::memset(field, 0, N);
    uispec::ToNarrow(field, text.GetString(), static_cast<int>(N));
    field[N - 1] = '\0';
}

// Without a localizer the result is an empty string, so callers can go on to build labels and
// messages from it without a test of their own.
std::u16string Text(CLocalize* localize, UINT id) {
    LString text;
    if (localize) localize->LoadString(id, text);
    return text;
}

// Centred, topmost without moving or sizing, and in front where asked.
void Present(CDialog& dialog, bool foreground) {
    dialog.CenterWindow();
    dialog.SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (foreground) dialog.SetForegroundWindow();
}

// A hidden control is disabled as well, because a label's mnemonic can still move the focus to a
// control that is merely hidden. An ID that the template lacks is ignored.
void ShowControl(CDialog& dialog, int id, bool on) {
    if (CWnd* w = dialog.GetDlgItem(id)) {
        w->ShowWindow(on ? SW_SHOW : SW_HIDE);
        w->EnableWindow(on);
    }
}

void EnableControl(CDialog& dialog, int id, bool on) {
    if (CWnd* w = dialog.GetDlgItem(id)) w->EnableWindow(on);
}

// The whole text selected, scrolled into view and focused.
void Attention(CEdit& edit) {
    // With everything selected, the next key typed replaces the rejected text.
    edit.SetSel(0, -1);
    edit.SendMessage(EM_SCROLLCARET);
    edit.SetFocus();
}

// Checks against the rules that ConfigureRuleEdit stored in this edit, so that call has to come
// first, in OnInitDialog. The ANSI copy is zeroed on return.
bool Passes(CMultiCapEdit& edit, const CString& text) {
    const NarrowText narrow(text);
    return CheckInputText(edit.m_hWnd, narrow.text, edit.rules) == kInputValid;
}

// Whether the dialog shows (asks for) an edit's field.
bool Shown(const CWnd& edit) {
    // Reads the control's own style bit. IsWindowVisible would also give false whenever a parent
    // window is hidden.
    return (::GetWindowLongW(edit.m_hWnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

// False, after string `message` listing them, when the text holds one of
// string 4000's characters.
bool FreeOfForbidden(CDialog& dialog, CLocalize* localize, const CString& text, UINT message) {
    // The set comes from the string resources and is cut to kTextChars - 1 characters. If it is
    // empty, nothing is forbidden and each text passes.
    std::u16string set = Text(localize, kStrForbiddenChars);
    if (set.size() > kTextChars - 1) set.resize(kTextChars - 1);
    const std::u16string t(text.GetString());
    if (set.empty() || t.find_first_of(set) == std::u16string::npos) return true;
    dialog.MessageBox(WithText(Text(localize, message), set).c_str(),
                      Text(localize, kStrJobInfoCaption).c_str(), MB_ICONWARNING);
    return false;
}

// The department ID's tests: an empty ID asked about unless the model
// accepts it, a non-empty one checked against the edit's rules. True with
// the ID in the block.
bool TakeDept(CDialog& dialog, CLocalize* localize, CMultiCapEdit& edit, DeptPromptBlock& block) {
    // The ID is read from the edit itself, so the result does not depend on a data exchange done
    // before.
    CString typed;
    edit.GetWindowText(typed);
    const std::u16string caption = Text(localize, kStrDeptCaption);
    bool ok = true;
    if (typed.IsEmpty()) {
        // The question is skipped when the block accepts an empty ID. Otherwise No is the default
        // button, so pressing Enter by habit goes back to the edit instead of leaving the ID out.
        ok = (block.flags & kDeptEmptyAccepted) ||
             dialog.MessageBox(Text(localize, kStrDeptMissing).c_str(), caption.c_str(),
                               MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
    } else if (!Passes(edit, typed)) {
        dialog.MessageBox(Text(localize, kStrDeptMissing).c_str(), caption.c_str(), MB_ICONWARNING);
        ok = false;
    }
    if (ok) {
        // An accepted empty ID is stored as well, which clears an ID the caller had put in the
        // block.
        PutField(block.deptCode, typed);
    } else {
        Attention(edit);
    }
    // Reached on both outcomes, so the typed ID is zeroed whether it was taken or refused.
    Wipe(typed);
    return ok;
}

// Fills a block that JobTypeValid accepts, with both fields asked for at length 8, so a dialog
// whose block is not replaced still works.
void JobTypeDefaults(JobTypePromptBlock& b) {
    std::memset(&b, 0, sizeof b);
    b.size = sizeof b;
    b.jobType = 3;
    b.rules.userIdFullLength = b.rules.passwordFullLength = 1;
    b.rules.userIdLength = b.rules.passwordLength = 8;
    b.rules.userIdClasses = b.rules.passwordClasses = 0x1001;
}

void DeptDefaults(DeptPromptBlock& b) {
    std::memset(&b, 0, sizeof b);
    b.size = sizeof b;
    b.flags = 7;
    b.ruleFlags = 0x1001;
    b.length = 8;
}

// The size field guards the layout: a block made for another version of the struct fails here, and
// its rules are not used to set up the group. Job type 0 means there is nothing to ask.
bool JobTypeValid(const JobTypePromptBlock& b) {
    return b.size == sizeof b && b.jobType != 0;
}

bool DeptValid(const DeptPromptBlock& b) {
    return b.size == sizeof b && (b.flags & kDeptAsk);
}

}  // namespace

// ---- 1250 ----

BEGIN_MESSAGE_MAP(CInputJobInfoDlg, CLocalDlg)
END_MESSAGE_MAP()

CInputJobInfoDlg::CInputJobInfoDlg() : CLocalDlg(1250) {}

CInputJobInfoDlg::~CInputJobInfoDlg() {
    Wipe(jobName);
    Wipe(userName);
}

// Attaches the edit objects first, then moves the names: into the edits while the dialog starts,
// and back into the members on UpdateData(TRUE). OnInitDialog needs the attached edits as soon as
// its base call returns.
void CInputJobInfoDlg::DoDataExchange(CDataExchange* dx) {
    CLocalDlg::DoDataExchange(dx);
    DDX_Control(dx, kInfoJobEdit, jobEdit_);
    DDX_Control(dx, kInfoUserEdit, userEdit_);
    DDX_Text(dx, kInfoJobEdit, jobName);
    DDX_Text(dx, kInfoUserEdit, userName);
}

BOOL CInputJobInfoDlg::OnInitDialog() {
    CLocalDlg::OnInitDialog();
    // The limits hold for typing only. A longer name from the caller is already in the edit by now
    // and is not shortened.
    jobEdit_.LimitText(80);
    userEdit_.LimitText(20);
    const bool job = flags & jobinfo::kAskJobName, user = flags & jobinfo::kAskUserName;
    ShowControl(*this, kInfoJobLabel, job);
    ShowControl(*this, kInfoJobEdit, job);
    ShowControl(*this, kInfoUserLabel, user);
    ShowControl(*this, kInfoUserEdit, user);
    Present(*this, false);
    return TRUE;
}

void CInputJobInfoDlg::OnOK() {
    if (!UpdateData(TRUE)) return;
    // A name the dialog does not ask for is the caller's and is not checked:
    // the user could not mend it, and this dialog cannot be cancelled.
    if (Shown(userEdit_) &&
        !FreeOfForbidden(*this, localize_.get(), userName, kStrForbiddenFound)) {
        Attention(userEdit_);
        return;
    }
    if (Shown(jobEdit_) &&
        !FreeOfForbidden(*this, localize_.get(), jobName, kStrForbiddenInJobName)) {
        Attention(jobEdit_);
        return;
    }
    // UpdateData has already put the names into the members, where ShowJobInfoPrompt picks them
    // up.
    EndDialog(IDOK);
}

// ---- 1350 ----

BEGIN_MESSAGE_MAP(CInputUserPwdDlg, CLocalDlg)
END_MESSAGE_MAP()

CInputUserPwdDlg::CInputUserPwdDlg() : CLocalDlg(1350) {
    JobTypeDefaults(block);
}

CInputUserPwdDlg::~CInputUserPwdDlg() {
    SecureZeroMemory(&block, sizeof block);
}

bool CInputUserPwdDlg::Valid() const {
    return JobTypeValid(block);
}

// Only the controls are attached here. The ID and password travel through local strings in
// OnInitDialog and OnOK, which wipe them right after use.
void CInputUserPwdDlg::DoDataExchange(CDataExchange* dx) {
    CLocalDlg::DoDataExchange(dx);
    DDX_Control(dx, kTypeUserEdit, userEdit_);
    DDX_Control(dx, kTypePasswordEdit, passwordEdit_);
}

BOOL CInputUserPwdDlg::OnInitDialog() {
    CLocalDlg::OnInitDialog();
    // With an invalid block the controls stay as the template has them, and OnOK closes the dialog
    // without a check.
    if (Valid()) {
        CLocalize* loc = localize_.get();
        SetWindowText(Text(loc, JobTypeNameId(block.jobType)).c_str());
        // A nonzero full-length field means that the value is asked for. OnOK repeats this test,
        // so the two must stay alike.
        const bool user = block.rules.userIdFullLength != 0;
        ShowControl(*this, kTypeUserLabel, user);
        ShowControl(*this, kTypeUserEdit, user);
        if (user) {
            SetDlgItemTextW(
                m_hWnd, kTypeUserLabel,
                WithNumber(Text(loc, kStrUserIdLabel), block.rules.userIdLength).c_str());
            CString id = FieldText(block.userId);
            userEdit_.SetWindowText(id);
            Wipe(id);
            // Besides setting up the control, this fills the rules that Passes reads when OK is
            // pressed.
            ConfigureRuleEdit(userEdit_.m_hWnd, block.rules.userIdClasses,
                              static_cast<DWORD>(block.rules.userIdLength), block.rules.userIdExtra,
                              0, userEdit_.rules);
        }
        const bool password = block.rules.passwordFullLength != 0;
        ShowControl(*this, kTypePasswordLabel, password);
        ShowControl(*this, kTypePasswordEdit, password);
        if (password) {
            CString pw = FieldText(block.password);
            passwordEdit_.SetWindowText(pw);
            Wipe(pw);
            ConfigureRuleEdit(passwordEdit_.m_hWnd, block.rules.passwordClasses,
                              static_cast<DWORD>(block.rules.passwordLength),
                              block.rules.passwordExtra, 0, passwordEdit_.rules);
        }
    }
    Present(*this, true);
    return TRUE;
}

void CInputUserPwdDlg::OnOK() {
    if (!Valid()) {
        EndDialog(IDOK);
        return;
    }
    CLocalize* loc = localize_.get();
    CString caption, user, password;
    GetWindowText(caption);
    const bool askUser = block.rules.userIdFullLength != 0;
    const bool askPassword = block.rules.passwordFullLength != 0;
    // An edit that is not asked gives an empty text.
    if (askUser) userEdit_.GetWindowText(user);
    if (askPassword) passwordEdit_.GetWindowText(password);
    bool ok = true;
    // One message at a time: the password is looked at once the user ID has passed.
    if (askUser && !Passes(userEdit_, user)) {
        MessageBox(WithNumber(Text(loc, kStrUserIdDigits), block.rules.userIdLength).c_str(),
                   caption, MB_ICONWARNING);
        Attention(userEdit_);
        ok = false;
    } else if (askPassword && !Passes(passwordEdit_, password)) {
        MessageBox(WithNumber(Text(loc, kStrPasswordDigits), block.rules.passwordLength).c_str(),
                   caption, MB_ICONWARNING);
        Attention(passwordEdit_);
        ok = false;
    }
    if (ok) {
        // A field that was not asked for has an empty text here, so storing it clears whatever the
        // caller's block held for it.
        PutField(block.userId, user);
        PutField(block.password, password);
    }
    // Wiped on success and on failure alike. The block keeps its own copy until the destructor
    // zeroes it.
    Wipe(user);
    Wipe(password);
    if (ok) EndDialog(IDOK);
}

// ---- 1360 ----

BEGIN_MESSAGE_MAP(CInputDeptCodeDlg, CLocalDlg)
END_MESSAGE_MAP()

CInputDeptCodeDlg::CInputDeptCodeDlg() : CLocalDlg(1360) {
    DeptDefaults(block);
}

CInputDeptCodeDlg::~CInputDeptCodeDlg() {
    SecureZeroMemory(&block, sizeof block);
}

bool CInputDeptCodeDlg::Valid() const {
    return DeptValid(block);
}

void CInputDeptCodeDlg::DoDataExchange(CDataExchange* dx) {
    CLocalDlg::DoDataExchange(dx);
    DDX_Control(dx, kDeptEdit, deptEdit_);
}

BOOL CInputDeptCodeDlg::OnInitDialog() {
    CLocalDlg::OnInitDialog();
    if (Valid()) {
        CString id = FieldText(block.deptCode);
        deptEdit_.SetWindowText(id);
        Wipe(id);
        ConfigureRuleEdit(deptEdit_.m_hWnd, block.ruleFlags, block.length, block.extraChars, 0,
                          deptEdit_.rules);
    }
    Present(*this, true);
    return TRUE;
}

void CInputDeptCodeDlg::OnOK() {
    // An invalid block skips the checks and closes with IDOK, leaving the ID in the block as it
    // came.
    if (Valid() && !TakeDept(*this, localize_.get(), deptEdit_, block)) return;
    EndDialog(IDOK);
}

// ---- 1370 ----

BEGIN_MESSAGE_MAP(CInputJobSpoolExtDlg, CLocalDlg)
END_MESSAGE_MAP()

CInputJobSpoolExtDlg::CInputJobSpoolExtDlg() : CLocalDlg(1370) {
    JobTypeDefaults(types);
    DeptDefaults(dept);
}

CInputJobSpoolExtDlg::~CInputJobSpoolExtDlg() {
    SecureZeroMemory(&types, sizeof types);
    SecureZeroMemory(&dept, sizeof dept);
    // These members hold plain copies of the typed texts, because this dialog uses DDX_Text for
    // them, so they need wiping besides the two blocks.
    for (CString* s : {&userId, &password, &userName, &jobName, &deptId}) Wipe(*s);
}

void CInputJobSpoolExtDlg::DoDataExchange(CDataExchange* dx) {
    CLocalDlg::DoDataExchange(dx);
    DDX_Control(dx, kExtUserEdit, userEdit_);
    DDX_Control(dx, kExtPasswordEdit, passwordEdit_);
    DDX_Control(dx, kExtInfoUserEdit, infoUserEdit_);
    DDX_Control(dx, kExtInfoJobEdit, infoJobEdit_);
    DDX_Control(dx, kExtDeptEdit, deptEdit_);
    DDX_Text(dx, kExtUserEdit, userId);
    DDX_Text(dx, kExtPasswordEdit, password);
    DDX_Text(dx, kExtInfoUserEdit, userName);
    DDX_Text(dx, kExtInfoJobEdit, jobName);
    // deptId serves to show the caller's ID. On OK, TakeDept reads the edit again and stores the
    // result in the block.
    DDX_Text(dx, kExtDeptEdit, deptId);
}

// Fields that are not asked for are disabled but stay visible, unlike in the separate user ID
// dialog, which hides them.
void CInputJobSpoolExtDlg::InitJobTypeGroup() {
    CLocalize* loc = localize_.get();
    jobTypeActive = 0;
    if (JobTypeValid(types)) {
        SetDlgItemTextW(
            m_hWnd, kExtTypeGroup,
            WithText(Text(loc, kStrJobTypeGroup), Text(loc, JobTypeNameId(types.jobType))).c_str());
        const bool user = types.rules.userIdFullLength != 0;
        const bool pw = types.rules.passwordFullLength != 0;
        EnableControl(*this, kExtUserLabel, user);
        EnableControl(*this, kExtUserEdit, user);
        EnableControl(*this, kExtPasswordLabel, pw);
        EnableControl(*this, kExtPasswordEdit, pw);
        if (user)
            ConfigureRuleEdit(userEdit_.m_hWnd, types.rules.userIdClasses,
                              static_cast<DWORD>(types.rules.userIdLength), types.rules.userIdExtra,
                              0, userEdit_.rules);
        if (pw)
            ConfigureRuleEdit(passwordEdit_.m_hWnd, types.rules.passwordClasses,
                              static_cast<DWORD>(types.rules.passwordLength),
                              types.rules.passwordExtra, 0, passwordEdit_.rules);
        // The group counts as active when at least one of its two fields is asked for. OnOK checks
        // it only then, and ShowCombinedPrompt reports the value to the caller.
        jobTypeActive = user || pw;
        EnableControl(*this, kExtTypeGroup, jobTypeActive);
    } else {
        for (int id :
             {kExtTypeGroup, kExtUserLabel, kExtPasswordLabel, kExtUserEdit, kExtPasswordEdit})
            EnableControl(*this, id, false);
    }
    if (types.rules.modelFlags & kJobTypePinLabel) {
        // TakeJobTypeGroup picks its caption and messages by this flag, and the caller gets it
        // back as well.
        pinLabel = 1;
        SetDlgItemTextW(m_hWnd, kExtUserLabel,
                        WithNumber(Text(loc, kStrPinLabel), types.rules.userIdLength).c_str());
        // Half as tall again, growing upwards.
        if (CWnd* label = GetDlgItem(kExtUserLabel)) {
            // GetWindowRect gives screen coordinates, while MoveWindow places a child in its
            // parent's client area, so the two corners are mapped in between.
            RECT r{};
            ::GetWindowRect(label->m_hWnd, &r);
            ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
            // A label 16 high becomes 24 high. Its bottom edge stays where it is and the top moves
            // up by 8.
            const int height = r.bottom - r.top, grown = height * 3 / 2;
            ::MoveWindow(label->m_hWnd, r.left, r.bottom - grown, r.right - r.left, grown, TRUE);
        }
    }
}

void CInputJobSpoolExtDlg::InitJobInfoGroup() {
    infoJobEdit_.LimitText(80);
    infoUserEdit_.LimitText(20);
    jobInfoActive = (flags & (jobinfo::kAskUserName | jobinfo::kAskJobName)) != 0;
    // The group stays as the template has it: only enabled or disabled here.
    const bool job = flags & jobinfo::kAskJobName, user = flags & jobinfo::kAskUserName;
    EnableControl(*this, kExtInfoJobLabel, job);
    EnableControl(*this, kExtInfoJobEdit, job);
    EnableControl(*this, kExtInfoUserLabel, user);
    EnableControl(*this, kExtInfoUserEdit, user);
    EnableControl(*this, kExtInfoGroup, jobInfoActive);
}

void CInputJobSpoolExtDlg::InitDeptGroup() {
    // The result is kept for OnOK and for the caller. The ID itself is already in the edit through
    // the data exchange.
    deptActive = DeptValid(dept);
    if (deptActive) {
        ConfigureRuleEdit(deptEdit_.m_hWnd, dept.ruleFlags, dept.length, dept.extraChars, 0,
                          deptEdit_.rules);
    } else {
        for (int id : {kExtDeptGroup, kExtDeptLabel, kExtDeptEdit}) EnableControl(*this, id, false);
    }
}

BOOL CInputJobSpoolExtDlg::OnInitDialog() {
    CLocalDlg::OnInitDialog();
    // Has to come before InitJobTypeGroup, which sets the flag but does not clear it.
    pinLabel = 0;
    InitJobTypeGroup();
    InitJobInfoGroup();
    InitDeptGroup();
    Present(*this, true);
    return TRUE;
}

// Works on the members, so UpdateData(TRUE) must have run just before. Nothing is stored in the
// block until both fields have passed.
bool CInputJobSpoolExtDlg::TakeJobTypeGroup() {
    CLocalize* loc = localize_.get();
    const std::u16string caption = Text(loc, pinLabel ? JobTypeNameId(types.jobType) : kStrJobType);
    if (types.rules.userIdFullLength && !Passes(userEdit_, userId)) {
        MessageBox(pinLabel
                       ? WithNumber(Text(loc, kStrUserIdDigits), types.rules.userIdLength).c_str()
                       : Text(loc, kStrInputUserId).c_str(),
                   caption.c_str(), MB_ICONWARNING);
        Attention(userEdit_);
        return false;
    }
    if (types.rules.passwordFullLength && !Passes(passwordEdit_, password)) {
        MessageBox(WithNumber(Text(loc, pinLabel ? kStrPasswordDigits : kStrInputPassword),
                              types.rules.passwordLength)
                       .c_str(),
                   caption.c_str(), MB_ICONWARNING);
        Attention(passwordEdit_);
        return false;
    }
    // A field that is not asked for keeps the caller's text here, because its disabled edit was
    // filled with that text and read back unchanged.
    PutField(types.userId, userId);
    PutField(types.password, password);
    return true;
}

void CInputJobSpoolExtDlg::OnOK() {
    if (!UpdateData(TRUE)) return;
    CLocalize* loc = localize_.get();
    // The groups are taken in turn and the first failure keeps the dialog open. Values that an
    // earlier group has already stored sit in the dialog's own blocks, and the caller sees them
    // only after IDOK.
    if (jobTypeActive && !TakeJobTypeGroup()) return;
    if (jobInfoActive) {
        if (!FreeOfForbidden(*this, loc, userName, kStrForbiddenFound)) {
            Attention(infoUserEdit_);
            return;
        }
        if (!FreeOfForbidden(*this, loc, jobName, kStrForbiddenInJobName)) {
            Attention(infoJobEdit_);
            return;
        }
    }
    if (deptActive && DeptValid(dept) && !TakeDept(*this, loc, deptEdit_, dept)) return;
    EndDialog(IDOK);
}

}  // namespace uispec::x86

// ---- The dialogs as the exports run them ----

namespace {

// The class library's resource module for as long as a dialog runs; the
// previous one afterwards.
class ResourceModuleScope {
  public:
    // The old handle is saved by the initializer, before the body replaces it.
    explicit ResourceModuleScope(HMODULE resources) : old_(AfxGetResourceHandle()) {
        AfxSetResourceHandle(resources);
    }
    ~ResourceModuleScope() { AfxSetResourceHandle(old_); }
    ResourceModuleScope(const ResourceModuleScope&) = delete;
    ResourceModuleScope& operator=(const ResourceModuleScope&) = delete;

  private:
    HINSTANCE old_;
};

// Both arrays must have the same N, so fields of different sizes do not compile. The whole field
// is copied, including the bytes after the terminator.
template <size_t N>
void CopyBack(char (&to)[N], const char (&from)[N]) {
    std::memcpy(to, from, N);
}

}  // namespace

namespace uispec::prompt {

INT_PTR ShowJobTypePrompt(JobTypePromptBlock* block) {
    // Makes this DLL's class library state current. It has to precede the resource scope, which
    // reads and sets the handle in the current state, and since destructors run in reverse order
    // the handle is put back before the state is.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    ResourceModuleScope scope(block->resources);
    x86::CInputUserPwdDlg dialog;
    // The dialog works on a copy, which its destructor zeroes, so the caller's block does not
    // change while the dialog is open.
    dialog.block = *block;
    const INT_PTR end = dialog.DoModal();
    // Cancelling, or a dialog that could not be created, leaves the caller's ID and password as
    // they were.
    if (end == IDOK) {
        CopyBack(block->userId, dialog.block.userId);
        CopyBack(block->password, dialog.block.password);
    }
    return end;
}

INT_PTR ShowDeptPrompt(DeptPromptBlock* block) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    ResourceModuleScope scope(block->resources);
    x86::CInputDeptCodeDlg dialog;
    dialog.block = *block;
    const INT_PTR end = dialog.DoModal();
    if (end == IDOK) CopyBack(block->deptCode, dialog.block.deptCode);
    return end;
}

INT_PTR ShowJobInfoPrompt(JobInfoPromptBlock* block) {
    JobInfoRecord* record = block->record;
    // The same value that DoModal returns when the dialog cannot be created, so a caller has one
    // failure value to test for.
    if (!record) return -1;
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    ResourceModuleScope scope(block->resources);
    x86::CInputJobInfoDlg dialog;
    dialog.flags = record->flags;
    dialog.jobName = x86::FieldText(record->jobName);
    dialog.userName = x86::FieldText(record->userName);
    const INT_PTR end = dialog.DoModal();
    // However it ended, the names come back; the ask bits stay.
    if (end != -1) {
        x86::PutField(record->jobName, dialog.jobName);
        x86::PutField(record->userName, dialog.userName);
    }
    return end;
}

INT_PTR ShowCombinedPrompt(CombinedPromptBlock* block) {
    JobTypePromptBlock* types = block->jobType;
    DeptPromptBlock* dept = block->dept;
    JobInfoRecord* record = block->jobInfo ? block->jobInfo->record : nullptr;
    // All three parts must be present, even when a group will turn out inactive. The check comes
    // before any of them is read.
    if (!types || !dept || !record) return -1;
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // The job type block's module supplies the resources for the whole dialog. The handles in the
    // other blocks are not used here.
    ResourceModuleScope scope(types->resources);
    x86::CInputJobSpoolExtDlg dialog;
    dialog.types = *types;
    dialog.dept = *dept;
    if (types->jobType != 0) {
        dialog.userId = x86::FieldText(types->userId);
        dialog.password = x86::FieldText(types->password);
    }
    dialog.userName = x86::FieldText(record->userName);
    dialog.jobName = x86::FieldText(record->jobName);
    dialog.deptId = x86::FieldText(dept->deptCode);
    dialog.flags = record->flags;
    const INT_PTR end = dialog.DoModal();
    // Copied back however the dialog ended, so after a cancel the caller can still tell which
    // groups were active.
    block->jobTypeActive = dialog.jobTypeActive;
    block->jobInfoActive = dialog.jobInfoActive;
    block->deptActive = dialog.deptActive;
    block->pinLabel = dialog.pinLabel;
    if (end == IDOK) {
        CopyBack(types->userId, dialog.types.userId);
        CopyBack(types->password, dialog.types.password);
        CopyBack(dept->deptCode, dialog.dept.deptCode);
        // Here the names come back only after OK, unlike in ShowJobInfoPrompt, which returns them
        // after any end but -1.
        x86::PutField(record->jobName, dialog.jobName);
        x86::PutField(record->userName, dialog.userName);
    }
    return end;
}

}  // namespace uispec::prompt
