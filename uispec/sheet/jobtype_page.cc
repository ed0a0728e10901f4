#include "jobtype_page.h"

#include <algorithm>
#include <cstring>

#include "dialog_helpers.h"
#include "help.h"
#include "input_rules.h"
#include "localize.h"
#include "text.h"
#include "text_format.h"
#include "uispec/src/capabilities.h"
#include "uispec/src/installed_options.h"
#include "uispec/src/jobinfo_store.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/prior_check.h"
#include "winplat/htmlhelp.h"

using uispec::ModelAnswer;
using uispec::UiSessionContext;

namespace {

constexpr int kGroup = 261, kJobTypeBox = 262, kCurrent = 263, kFirstButton = 264,
              kLastButton = 268;
constexpr int kUserIdLabel = 269, kUserId = 270, kPasswordLabel = 271, kPassword = 272;
constexpr int kPasswordAloneLabel = 273, kPasswordAlone = 274, kInfoGroup = 275, kUserName = 277;
constexpr int kJobName = 279, kInputJobInfo = 280, kDeptGroup = 281, kDeptLabel = 282, kDept = 283;
constexpr int kSaveDept = 284, kSavePersonal = 285, kInputDept = 286, kInputJobType = 287;
constexpr UINT kHelpCommand = 0xE146;  // the class library's ID_HELP

// PrivateDevmode.modelFeatures1, by job type 1..5.
constexpr DWORD kOfferedBits[6] = {0, 0x1000000, 0x2000000, 0x4000000, 0x10000000, 0x20000000};
constexpr DWORD kDeptFeature = 0x8000000;
constexpr DWORD kSaveHidden = 0x4;  // the model's platform flags
constexpr DWORD kJobInfoAsked = 0x30000;
constexpr SHORT kOptionDept = 63;
// Icons and names of the job types, in the order the page sets them up.
struct TypeLook {
    int type;
    UINT icon, name;
};
constexpr TypeLook kLooks[] = {
    {2, 2130, 6201}, {3, 2131, 6202}, {1, 2132, 6200}, {4, 2133, 6203}, {5, 2134, 6204}};
// The order in which ticking the job-type box picks an available type.
constexpr int kPickOrder[] = {2, 3, 1, 4, 5};
// The bits of a job type's record's flag word (JobTypeInfoIndex) that
// decide whether the driver asks the type's IDs at print time: it asks a
// type with IDs (0x2 the ID, 0x4 the password) whose record sets 0x80, every
// time, or only where the user ticked the box when 0x100 is set too.
constexpr DWORD kRecordIds = 0x6, kRecordAskedAtPrint = 0x80, kRecordAskedWhenTicked = 0x100;

int ButtonOf(int type) {
    return kFirstButton + type - 1;
}

RECT PlaceOf(HWND page, int id) {
    RECT r{};
    ::GetWindowRect(::GetDlgItem(page, id), &r);
    ::MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void Show(HWND page, int id, BOOL shown) {
    ::ShowWindow(::GetDlgItem(page, id), shown ? SW_SHOW : SW_HIDE);
}
void Enable(HWND page, int id, BOOL enabled) {
    ::EnableWindow(::GetDlgItem(page, id), enabled);
}
void Check(HWND page, int id, BOOL ticked) {
    ::CheckDlgButton(page, id, ticked ? BST_CHECKED : BST_UNCHECKED);
}
BOOL Ticked(HWND page, int id) {
    return ::IsDlgButtonChecked(page, id) == BST_CHECKED;
}

// An edit's text into an ANSI field; the wide copy does not outlive the call.
void ReadField(HWND edit, char* field, size_t room) {
    std::u16string text = WindowText(edit);
    SetAnsiField(field, room, text);
    std::fill(text.begin(), text.end(), u'\0');
}

}  // namespace

BEGIN_MESSAGE_MAP(CSecurity, CProfilePropPage)
ON_BN_CLICKED(kJobTypeBox, OnJobTypeCheck)
ON_CONTROL_RANGE(BN_CLICKED, kFirstButton, kLastButton, OnJobTypeButton)
ON_EN_CHANGE(kUserId, OnUserIdChange)
ON_EN_CHANGE(kPassword, OnPasswordChange)
ON_EN_CHANGE(kPasswordAlone, OnPasswordAloneChange)
ON_EN_CHANGE(kUserName, OnUserNameChange)
ON_EN_CHANGE(kJobName, OnJobNameChange)
ON_BN_CLICKED(kInputJobInfo, OnInputJobInfoCheck)
ON_BN_CLICKED(kInputDept, OnInputDeptCheck)
ON_BN_CLICKED(kInputJobType, OnInputJobTypeCheck)
ON_EN_CHANGE(kDept, OnDeptCodeChange)
ON_BN_CLICKED(kSaveDept, OnSaveDeptCodeCheck)
ON_BN_CLICKED(kSavePersonal, OnSavePersonalInfoCheck)
ON_COMMAND(kHelpCommand, OnHelp)
END_MESSAGE_MAP()

CSecurity::CSecurity(UiSessionContext* context) : CProfilePropPage(250, context) {}

CSecurity::~CSecurity() {
    for (HICON i : icons_)
        if (i) DestroyIcon(i);
}

void CSecurity::DoDataExchange(CDataExchange* dx) {
    CProfilePropPage::DoDataExchange(dx);
    DDX_Control(dx, kUserId, userIdEdit);
    DDX_Control(dx, kPassword, passwordEdit);
    DDX_Control(dx, kPasswordAlone, passwordAloneEdit);
    DDX_Control(dx, kDept, deptEdit);
    DDX_Control(dx, kUserName, userNameEdit);
    DDX_Control(dx, kJobName, jobNameEdit);
}

std::u16string CSecurity::Text(UINT id) {
    LString s;
    if (localize_) localize_->LoadString(id, s);
    return s;
}

DWORD CSecurity::RecordFlagsOf(int type) const {
    if (!context_ || type < 1 || type > 5) return 0;
    ModelAnswer record(&context_->modelBinding, JobTypeInfoIndex(type), 0, 1);
    return record.Has(0, 4) ? record.U32(0) : 0;
}

BOOL CSecurity::AskedAtPrint(int type, BOOL ticked) const {
    const DWORD f = RecordFlagsOf(type);
    if (!(f & kRecordIds) || !(f & kRecordAskedAtPrint)) return FALSE;
    return !(f & kRecordAskedWhenTicked) || ticked;
}

BOOL CSecurity::TickHonoured(int type) const {
    const DWORD f = RecordFlagsOf(type);
    return (f & kRecordIds) && (f & kRecordAskedAtPrint) && (f & kRecordAskedWhenTicked);
}

DWORD CSecurity::PermissionOf(int type) const {
    switch (type) {
        case 1:
            return policy.type1Flag;
        case 2:
            return policy.type2Flag;
        case 3:
            return policy.type3Flag;
        case 4:
            return policy.type4Flag;
        case 5:
            return policy.type5Flag;
        default:
            return 0;
    }
}

BOOL CSecurity::OnInitDialog() {
    CProfilePropPage::OnInitDialog();
    UiSessionContext* c = context_;
    if (!c) return TRUE;
    HWND page = m_hWnd;
    PrivateDevmode& priv = c->devmode.priv;
    for (int t = 1; t <= 5; ++t) offered[t] = (priv.modelFeatures1 & kOfferedBits[t]) != 0;
    deptOffered = (priv.modelFeatures1 & kDeptFeature) != 0;
    jobInfoOffered = c->capabilities && c->capabilities->HasJobInformation();

    policy = uispec::JobTypePolicy{};
    policy.keepMask = 255;
    policy.type1Flag = policy.type2Flag = policy.type3Flag = policy.type4Flag = policy.type5Flag =
        1;
    {
        uispec::DevmodeReviser reviser{};
        reviser.printer = c->printer;
        reviser.model = &c->modelBinding;
        reviser.checker = c->capabilities;
        reviser.constraints = c->constraints;
        for (int i = 0; i < 63 && c->portName[i]; ++i) reviser.portName[i] = c->portName[i];
        // Asked as the reviser asks, for no type of the user's: only a model
        // that forces a default type takes the choice away, never a type
        // the user chose before.
        uispec::JobTypePolicy asked = policy;
        asked.defaultJobType = 0;
        const BOOL got = reviser.GetJobTypePolicy(&c->devmode.dm, &asked);
        if (got && asked.defaultJobType) policy = asked;
        printTimeInput = (asked.askFlags & 1) != 0;
    }

    LayoutJobTypeButtons();

    HINSTANCE resources = c->resourceModule ? c->resourceModule : AfxGetResourceHandle();
    if (!toolTip_.m_hWnd) {
        toolTip_.Create(this);
        toolTip_.Activate(TRUE);
    }
    for (const TypeLook& look : kLooks) {
        const int id = ButtonOf(look.type);
        if (!offered[look.type]) {
            Show(page, id, FALSE);
            continue;
        }
        icons_[look.type] = static_cast<HICON>(
            LoadImageW(resources, MAKEINTRESOURCEW(look.icon), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
        ::SendDlgItemMessageW(page, id, BM_SETIMAGE, IMAGE_ICON,
                              reinterpret_cast<LPARAM>(icons_[look.type]));
        const std::u16string name = Text(look.name);
        if (CWnd* w = GetDlgItem(id)) toolTip_.AddTool(w, name.c_str());
        ::SetDlgItemTextW(page, id, name.c_str());
        InputRules rules{};
        if (GetInputRules(&c->modelBinding, look.type, rules)) {
            if (rules.userIdFullLength) userIdAsked = TRUE;
            passwordAsked = userIdAsked || rules.passwordFullLength;
        }
    }
    for (int t = 1; t <= 5; ++t) {
        RECT margins{};
        EnsureControlMinSize(page, ::GetDlgItem(page, ButtonOf(t)), SIZE{48, 48}, &margins, 0);
    }

    Show(page, kUserIdLabel, userIdAsked);
    Show(page, kUserId, userIdAsked);
    const BOOL pair = passwordAsked && userIdAsked, alone = passwordAsked && !userIdAsked;
    Show(page, kPasswordLabel, pair);
    Show(page, kPassword, pair);
    Show(page, kPasswordAloneLabel, alone);
    Show(page, kPasswordAlone, alone);

    if (printTimeInput) {
        const int dy = PlaceOf(page, kInputJobType).bottom - PlaceOf(page, kPassword).bottom;
        RECT g = PlaceOf(page, kGroup);
        ::SetWindowPos(::GetDlgItem(page, kGroup), nullptr, 0, 0, g.right - g.left,
                       g.bottom - g.top + dy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        for (int id = 275; id <= 286; ++id) MoveControlBy(page, ::GetDlgItem(page, id), 0, dy);
        Show(page, kInputJobType, TRUE);
    } else {
        Show(page, kInputJobType, FALSE);
    }

    if (deptOffered) {
        ModelAnswer rules(&c->modelBinding, MI_DEPT_CODE, 0, 2);
        DWORD flags = rules.U32(8), length = rules.U32(12);
        char extra[32] = {};
        for (size_t i = 0; i + 1 < sizeof extra && rules.Has(16 + i, 1) && rules.U8(16 + i); ++i)
            extra[i] = static_cast<char>(rules.U8(16 + i));
        if (!flags) flags = 0x1001;
        if (!length) length = 8;
        ConfigureRuleEdit(deptEdit.m_hWnd, flags, length, extra, 0, deptEdit.rules);
    }

    if (jobInfoOffered) {
        userNameEdit.SendMessage(EM_LIMITTEXT, 20);
        jobNameEdit.SendMessage(EM_LIMITTEXT, 80);
    } else {
        for (int id = 275; id <= 280; ++id) Show(page, id, FALSE);
    }

    // The sheet always opens with nothing marked to be kept.
    priv.reserved9 = 0;

    deptInstalled = c->installedOptions && [&] {
        for (DWORD i = 0; i < c->installedOptions->count; ++i) {
            const uispec::InstalledOptionEntry& e = c->installedOptions->entries[i];
            if (e.optionType == kOptionDept && e.installed) return true;
        }
        return false;
    }();
    {
        ModelAnswer dept(&c->modelBinding, MI_DEPT_CODE, 0, 1);
        deptAskPermitted = dept.ok() && (dept.U32(0) & 0x10) && !(dept.U32(0) & 0x20);
    }
    if (deptAskPermitted && deptOffered) ArrangeDepartmentGroup();

    DWORD platformFlags = 0;
    saveShown = !(uispec::GetModelOptionFlags(c->modelBinding.library, c->modelBinding.image,
                                              &platformFlags) &&
                  (platformFlags & kSaveHidden));
    rememberedType = 1;
    return TRUE;
}

void CSecurity::LayoutJobTypeButtons() {
    HWND page = m_hWnd;
    const RECT first = PlaceOf(page, kFirstButton), last = PlaceOf(page, kLastButton);
    const int width = first.right - first.left, height = first.bottom - first.top;
    int shown[5], n = 0;
    for (int t : {1, 2, 3, 4, 5})
        if (offered[t]) shown[n++] = t;
    for (int i = 0; i < n; ++i) {
        const int x =
            n < 2 ? first.left : first.left + (last.right - width - first.left) * i / (n - 1);
        ::SetWindowPos(::GetDlgItem(page, ButtonOf(shown[i])), nullptr, x, first.top, width, height,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CSecurity::ArrangeDepartmentGroup() {
    HWND page = m_hWnd;
    const RECT job = PlaceOf(page, kGroup), info = PlaceOf(page, kInfoGroup);
    const RECT dept = PlaceOf(page, kDeptGroup), ask = PlaceOf(page, kInputDept);
    const int gap = info.top - job.bottom;
    const int above = jobInfoOffered ? info.bottom : job.bottom;
    const int dy = above + gap - dept.top;
    for (int id : {kDeptGroup, kDeptLabel, kDept, kSaveDept, kInputDept})
        MoveControlBy(page, ::GetDlgItem(page, id), 0, dy);
    const int bottom = ask.bottom + dy + (ask.top - dept.top > 0 ? 4 : 0);
    const int height = std::max<int>(dept.bottom - dept.top, bottom - (dept.top + dy));
    ::SetWindowPos(::GetDlgItem(page, kDeptGroup), nullptr, 0, 0, dept.right - dept.left, height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const RECT save = PlaceOf(page, kSavePersonal);
    const int groupBottom = dept.top + dy + height;
    if (save.top < groupBottom)
        MoveControlBy(page, ::GetDlgItem(page, kSavePersonal), 0, groupBottom + 2 - save.top);
}

BOOL CSecurity::OnSetActive() {
    UiSessionContext* c = context_;
    if (c) {
        const uispec::CapabilityChecker* k = c->capabilities;
        available[1] = offered[1] && k && k->CanCheckThenPrint() && PermissionOf(1);
        available[2] = offered[2] && k && k->CanMailbox() && PermissionOf(2);
        available[3] = offered[3] && k && k->CanSecureMailbox() && PermissionOf(3);
        available[4] = offered[4] && k && k->CanMemoryPrint() && PermissionOf(4);
        available[5] = offered[5] && k && k->CanConfidentialPrint() && PermissionOf(5);
        deptAvailable = deptOffered;
    }
    updating_ = TRUE;
    UpdateIdFields();
    Refresh(TRUE);
    updating_ = FALSE;
    return OnSetActiveBase();
}

void CSecurity::UpdateIdFields() {
    UiSessionContext* c = context_;
    if (!c || !m_hWnd) return;
    HWND page = m_hWnd;
    const int type = c->devmode.priv.jobType;
    InputRules rules{};
    BOOL askId = FALSE, askPassword = FALSE;
    if (type >= 1 && type <= 5 && GetInputRules(&c->modelBinding, type, rules)) {
        askId = rules.userIdFullLength && PermissionOf(type);
        askPassword = rules.passwordFullLength && PermissionOf(type);
    }
    Enable(page, kUserIdLabel, askId);
    Enable(page, kUserId, askId);
    // The box is the type's own: one type of the model asking at print time
    // lets no other type's IDs be left empty.
    Enable(page, kInputJobType, printTimeInput && (askId || askPassword) && TickHonoured(type));
    ConfigureRuleEdit(userIdEdit.m_hWnd, rules.userIdClasses,
                      static_cast<DWORD>(rules.userIdLength), rules.userIdExtra, 0,
                      userIdEdit.rules);
    CMultiCapEdit& edit = userIdAsked ? passwordEdit : passwordAloneEdit;
    const int label = userIdAsked ? kPasswordLabel : kPasswordAloneLabel;
    Enable(page, label, askPassword);
    edit.EnableWindow(askPassword);
    ConfigureRuleEdit(edit.m_hWnd, rules.passwordClasses, static_cast<DWORD>(rules.passwordLength),
                      rules.passwordExtra, 0, edit.rules);
}

void CSecurity::Refresh(BOOL reloadTexts) {
    UiSessionContext* c = context_;
    if (!c || !m_hWnd) return;
    HWND page = m_hWnd;
    PrivateDevmode& p = c->devmode.priv;
    const BOOL was = updating_;
    updating_ = TRUE;
    preview.InvalidatePreview();

    const BOOL ticked = p.jobType != 0;
    BOOL any = FALSE;
    for (int t = 1; t <= 5; ++t) any = any || available[t];
    Check(page, kJobTypeBox, ticked);
    Enable(page, kJobTypeBox, any);
    for (int t = 1; t <= 5; ++t) Enable(page, ButtonOf(t), available[t] && ticked);

    const UINT name = p.jobType >= 1 && p.jobType <= 5 ? 6199 + p.jobType : 6205;
    ::SetDlgItemTextW(page, kCurrent, (Text(6206) + Text(name)).c_str());
    Enable(page, kCurrent, (policy.keepMask & 1) && ticked);

    for (int t = 1; t <= 5; ++t) Check(page, ButtonOf(t), p.jobType == t);

    if (reloadTexts) {
        const char* id = p.jobType == 3 ? p.secureBoxId : p.jobUserId;
        const size_t room = p.jobType == 3 ? sizeof p.secureBoxId : sizeof p.jobUserId;
        ::SetDlgItemTextW(page, kUserId, AnsiFieldText(id, room).c_str());
        std::u16string secret = AnsiFieldText(p.jobPassword, sizeof p.jobPassword);
        ::SetDlgItemTextW(page, kPassword, secret.c_str());
        ::SetDlgItemTextW(page, kPasswordAlone, secret.c_str());
        std::fill(secret.begin(), secret.end(), u'\0');
    }

    // What the driver will do for this type: a type it always asks shows the
    // box ticked, one it never asks unticked, whatever the flag holds for
    // the types that leave it to the user.
    const int type = p.jobType;
    Check(page, kInputJobType, AskedAtPrint(type, (p.jobTypeFlags & 1) != 0));
    for (int id = 275; id <= 280; ++id) Enable(page, id, TRUE);
    if (reloadTexts) {
        ::SetDlgItemTextW(page, kUserName, AnsiFieldText(p.userName, sizeof p.userName).c_str());
        ::SetDlgItemTextW(page, kJobName, AnsiFieldText(p.jobName, sizeof p.jobName).c_str());
    }
    Check(page, kInputJobInfo, (p.jobInfoFlags & kJobInfoAsked) != 0);

    const BOOL deptOn = (p.deptCounterFlags & 1) && deptAvailable;
    for (int id : {kDeptGroup, kDeptLabel, kDept, kSaveDept}) Enable(page, id, deptOn);
    for (int id : {kDeptGroup, kDeptLabel, kDept}) Show(page, id, deptAvailable);
    Enable(page, kInputDept, deptOn && deptAskPermitted);
    Show(page, kInputDept, deptAvailable && deptAskPermitted);
    Check(page, kInputDept, (p.deptCounterFlags & 4) != 0);
    Show(page, kSaveDept, FALSE);
    if (reloadTexts)
        ::SetDlgItemTextW(page, kDept, AnsiFieldText(p.deptCode, sizeof p.deptCode).c_str());
    Check(page, kSaveDept, (p.deptCounterFlags & 2) != 0);

    Show(page, kSavePersonal, saveShown);
    Check(page, kSavePersonal, p.reserved9 != 0);
    updating_ = was;
}

void CSecurity::OnJobTypeCheck() {
    UiSessionContext* c = context_;
    if (!c) return;
    PrivateDevmode& p = c->devmode.priv;
    if (Ticked(m_hWnd, kJobTypeBox)) {
        if (!(rememberedType >= 1 && rememberedType <= 5 && available[rememberedType])) {
            for (int t : kPickOrder) {
                if (available[t]) {
                    rememberedType = static_cast<WORD>(t);
                    break;
                }
            }
        }
        p.jobType = rememberedType;
    } else {
        p.jobType = 0;
    }
    SettingsChanged(TRUE);
    UpdateIdFields();
    uispec::ResolveAndRefresh(c, nullptr, FALSE);
    Refresh(TRUE);
}

void CSecurity::OnJobTypeButton(UINT id) {
    UiSessionContext* c = context_;
    if (!c || updating_ || id < static_cast<UINT>(kFirstButton) ||
        id > static_cast<UINT>(kLastButton))
        return;
    const WORD type = static_cast<WORD>(id - kFirstButton + 1);
    c->devmode.priv.jobType = type;
    rememberedType = type;
    SettingsChanged(TRUE);
    UpdateIdFields();
    Refresh(TRUE);
}

void CSecurity::OnUserIdChange() {
    UiSessionContext* c = context_;
    // The page's own refresh shows one of the two IDs: it must not copy it
    // over the other.
    if (!c || updating_) return;
    PrivateDevmode& p = c->devmode.priv;
    ReadField(userIdEdit.m_hWnd, p.jobUserId, sizeof p.jobUserId);
    std::memcpy(p.secureBoxId, p.jobUserId, sizeof p.secureBoxId);
    SettingsChanged(TRUE);
    Refresh(FALSE);
}

void CSecurity::ReadPassword(HWND edit) {
    UiSessionContext* c = context_;
    if (!c || updating_) return;
    ReadField(edit, c->devmode.priv.jobPassword, sizeof c->devmode.priv.jobPassword);
    SettingsChanged(TRUE);
    Refresh(FALSE);
}

void CSecurity::OnPasswordChange() {
    ReadPassword(passwordEdit.m_hWnd);
}
void CSecurity::OnPasswordAloneChange() {
    ReadPassword(passwordAloneEdit.m_hWnd);
}

void CSecurity::OnUserNameChange() {
    UiSessionContext* c = context_;
    if (!c || updating_) return;
    ReadField(userNameEdit.m_hWnd, c->devmode.priv.userName, sizeof c->devmode.priv.userName);
    SettingsChanged(TRUE);
    Refresh(FALSE);
}

void CSecurity::OnJobNameChange() {
    UiSessionContext* c = context_;
    if (!c || updating_) return;
    ReadField(jobNameEdit.m_hWnd, c->devmode.priv.jobName, sizeof c->devmode.priv.jobName);
    SettingsChanged(TRUE);
    Refresh(FALSE);
}

void CSecurity::OnInputJobInfoCheck() {
    UiSessionContext* c = context_;
    if (!c) return;
    DWORD& f = c->devmode.priv.jobInfoFlags;
    f = Ticked(m_hWnd, kInputJobInfo) ? (f | kJobInfoAsked) : (f & ~kJobInfoAsked);
    SettingsChanged(TRUE);
    Refresh(FALSE);
}

void CSecurity::OnInputDeptCheck() {
    UiSessionContext* c = context_;
    if (!c) return;
    WORD& f = c->devmode.priv.deptCounterFlags;
    f = static_cast<WORD>(Ticked(m_hWnd, kInputDept) ? (f | 4) : (f & ~4));
    SettingsChanged(TRUE);
    Refresh(FALSE);
}

void CSecurity::OnInputJobTypeCheck() {
    UiSessionContext* c = context_;
    if (!c) return;
    WORD& f = c->devmode.priv.jobTypeFlags;
    f = static_cast<WORD>(Ticked(m_hWnd, kInputJobType) ? (f | 1) : (f & ~1));
    SettingsChanged(TRUE);
    Refresh(FALSE);
}

void CSecurity::OnDeptCodeChange() {
    UiSessionContext* c = context_;
    if (!c || updating_) return;
    ReadField(deptEdit.m_hWnd, c->devmode.priv.deptCode, sizeof c->devmode.priv.deptCode);
    c->appliedSinceEdit = FALSE;
    SettingsChanged(TRUE);
    Refresh(FALSE);
}

void CSecurity::OnSaveDeptCodeCheck() {
    UiSessionContext* c = context_;
    if (!c) return;
    WORD& f = c->devmode.priv.deptCounterFlags;
    f = static_cast<WORD>(Ticked(m_hWnd, kSaveDept) ? (f | 2) : (f & ~2));
    c->appliedSinceEdit = FALSE;
    SettingsChanged(TRUE);
    Refresh(TRUE);
}

void CSecurity::OnSavePersonalInfoCheck() {
    UiSessionContext* c = context_;
    if (!c) return;
    c->devmode.priv.reserved9 = Ticked(m_hWnd, kSavePersonal) ? 255 : 0;
    NotifySettingsChanged(TRUE, FALSE);
    Refresh(FALSE);
}

void CSecurity::OnHelp() {
    const int topic = GetHelpTopic(250);
    if (topic && context_) ShowHelpTopic(nullptr, context_->helpFile, HH_HELP_CONTEXT, topic);
}

BOOL CSecurity::Warn(UINT textId, UINT captionId, UINT style, const std::u16string& arg) {
    std::u16string text = Text(textId);
    if (!arg.empty()) text = PlaceArgument(text, arg);
    return ::MessageBoxW(m_hWnd, text.c_str(), Text(captionId).c_str(), style);
}

void CSecurity::FocusEdit(int id, BOOL select) {
    HWND edit = ::GetDlgItem(m_hWnd, id);
    if (select) ::SendMessageW(edit, EM_SETSEL, 0, -1);
    ::SetFocus(edit);
}

BOOL CSecurity::OnKillActive() {
    if (!CProfilePropPage::OnKillActive()) return FALSE;
    UiSessionContext* c = context_;
    if (!c || uispec::IsReadOnlySheet(c)) return TRUE;
    PrivateDevmode& p = c->devmode.priv;
    const int type = p.jobType;
    InputRules rules{};
    if (type >= 1 && type <= 5 && GetInputRules(&c->modelBinding, type, rules) &&
        PermissionOf(type)) {
        // Left empty only where the driver asks it at print time.
        const BOOL emptyPasses = AskedAtPrint(type, (p.jobTypeFlags & 1) != 0);
        if (rules.userIdFullLength) {
            const char* id = type == 3 ? p.secureBoxId : p.jobUserId;
            char text[33] = {};
            std::memcpy(text, id, 32);
            const int r = CheckInputText(userIdEdit.m_hWnd, text, userIdEdit.rules);
            if (r != kInputValid && !(r == kInputEmpty && emptyPasses)) {
                Warn(6232, 3340, MB_OK | MB_ICONWARNING);
                FocusEdit(kUserId, TRUE);
                return FALSE;
            }
        }
        if (rules.passwordFullLength) {
            CMultiCapEdit& edit = userIdAsked ? passwordEdit : passwordAloneEdit;
            char text[33] = {};
            std::memcpy(text, p.jobPassword, 32);
            const int r = CheckInputText(edit.m_hWnd, text, edit.rules);
            std::memset(text, 0, sizeof text);
            if (r != kInputValid && !(r == kInputEmpty && emptyPasses)) {
                std::u16string message =
                    FillConversions(Text(6233), {FormatNumber("%d", rules.passwordLength)});
                ::MessageBoxW(m_hWnd, message.c_str(), Text(3340).c_str(), MB_OK | MB_ICONWARNING);
                FocusEdit(userIdAsked ? kPassword : kPasswordAlone, FALSE);
                return FALSE;
            }
        }
    }
    if (p.deptCounterFlags & 1) {
        char dept[33] = {};
        std::memcpy(dept, p.deptCode, 32);
        if (!dept[0]) {
            if (deptInstalled &&
                Warn(6234, 6211, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDNO) {
                FocusEdit(kDept, FALSE);
                return FALSE;
            }
        } else {
            if (CheckInputText(deptEdit.m_hWnd, dept, deptEdit.rules) != kInputValid) {
                Warn(6234, 6211, MB_OK | MB_ICONWARNING);
                FocusEdit(kDept, TRUE);
                return FALSE;
            }
            if (!uispec::CheckPriorPrint(c->printer, m_hWnd, c->portName, &c->devmode.dm, &p,
                                         c->modelBinding.image, uispec::kPriorCheckTypedId,
                                         c->resourceModule)) {
                FocusEdit(kDept, FALSE);
                return FALSE;
            }
        }
    }
    const std::u16string forbidden = Text(4000);
    const struct {
        const char* field;
        size_t room;
        UINT message;
        int edit;
    } names[] = {{p.userName, sizeof p.userName, 6244, kUserName},
                 {p.jobName, sizeof p.jobName, 6245, kJobName}};
    for (const auto& n : names) {
        const std::u16string text = AnsiFieldText(n.field, n.room);
        if (!HasInvalidNameChars(text.c_str())) continue;
        Warn(n.message, 6231, MB_OK | MB_ICONWARNING, forbidden);
        FocusEdit(n.edit, TRUE);
        return FALSE;
    }
    return TRUE;
}

void CSecurity::OnOK() {
    CProfilePropPage::OnOK();
    updating_ = TRUE;
    Refresh(TRUE);
    updating_ = FALSE;
}
