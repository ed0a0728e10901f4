/*
 * Runs the driver's settings pages as MFC dialogs inside a Windows property sheet. The sheet's
 * notifications reach OnNotify, which turns them into calls such as OnSetActive, OnKillActive and
 * OnApply and translates their answers into the codes the sheet expects. The pages work on one
 * devmode in a shared UiSessionContext: leaving a page reads its controls, and applying saves the
 * job information and then copies the devmode to the output buffer. A change made on a page goes
 * through NotifySettingsChanged, which settles dependent settings before the sheet is told.
 * CProfilePropPage adds the preview pane and the printer status button on top of this.
 */
#include "prop_page.h"

#include <cstring>
#include <string>
#include <vector>

#include "help.h"
#include "status_monitor.h"
#include "ui_target.h"
#include "winplat/htmlhelp.h"
#include "pclscript/common/driverfiles.h"
#include "uispec/src/devmode_reviser.h"
#include "uispec/src/devmode_tracker.h"
#include "uispec/src/jobinfo_store.h"
#include "uispec/src/model_answer.h"

using uispec::UiSessionContext;

namespace {

constexpr int kPreviewId = 140;
constexpr int kStatusButtonId = 141;
constexpr DWORD kWindows2000 = 0x100000;  // GetOsVersionKind
// The buttons that open sub-dialogs stay enabled in a read-only sheet: the
// sub-dialogs show their settings and disable their own controls.
constexpr int kSubDialogButtons[] = {123, 130, 176, 215, 221, 964, 968};

}  // namespace

namespace uispec {

// Ties the page object's life to the sheet's page: the constructor put `this` in lParam, and the
// release message deletes it. Page objects must therefore come from `new` and must not be used
// once the sheet has released them.
UINT CALLBACK PageCallback(HWND, UINT message, PROPSHEETPAGEW* page) {
    // The call comes from the system's sheet code, so MFC's module state has to be switched to
    // this DLL before any Afx function runs.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* object = page ? reinterpret_cast<CPropPage*>(page->lParam) : nullptr;
    if (message == PSPCB_CREATE) {
        // The sheet creates the dialog window itself; the hook lets MFC attach that window to this
        // object as it is created.
        if (object) AfxHookWindowCreate(object);
    } else if (message == PSPCB_RELEASE) {
        AfxUnhookWindowCreate();
        delete object;
    }
    // For PSPCB_CREATE a zero here would keep the page from being created.
    return 1;
}

}  // namespace uispec

BEGIN_MESSAGE_MAP(CPropPage, CLocalDlg)
ON_WM_HELPINFO()
ON_WM_CONTEXTMENU()
ON_WM_WININICHANGE()
END_MESSAGE_MAP()

CPropPage::CPropPage(UINT dialogId, UiSessionContext* context)
    : CLocalDlg(dialogId, nullptr), context_(context) {
    // Counts our own pages in the sheet; OnInitDialog compares the number with the sheet's tabs.
    if (context_) ++context_->pageCount;
    std::memset(&psp, 0, sizeof psp);
    psp.dwSize = sizeof psp;
    static_assert(sizeof psp == uispec::PropSheetPageSizeFor(drv::kBuildTarget));
    psp.dwFlags = PSP_USECALLBACK;
    psp.hInstance = context_ && dialogId ? context_->resourceModule : nullptr;
    psp.pszTemplate = MAKEINTRESOURCEW(dialogId);
    psp.pfnDlgProc = AfxDlgProc;
    psp.lParam = reinterpret_cast<LPARAM>(this);
    psp.pfnCallback = uispec::PageCallback;
    m_nIDHelp = dialogId;
    // pResource shares a union with pszTemplate, so this must follow the assignment above;
    // PSP_DLGINDIRECT tells the sheet to read the field as a template in memory.
    if (m_hDialogTemplate) {
        psp.pResource = static_cast<LPCDLGTEMPLATE>(m_hDialogTemplate);
        psp.dwFlags |= PSP_DLGINDIRECT;
    }
    firstActivation_ = TRUE;
}

CPropPage::~CPropPage() {
    uispec::ReleaseUiSessionContext(context_);
    if (toolTip_.m_hWnd) toolTip_.DestroyWindow();
}

BOOL CPropPage::OnInitDialog() {
    toolTip_.Create(this);
    toolTip_.Activate(TRUE);
    RefreshPortInfo();
    HWND sheet = ::GetParent(m_hWnd);
    if (context_ && uispec::GetOsVersionKind() == kWindows2000 &&
        (context_->modeFlags & uispec::kDocUserDefault)) {
        // Pages of other providers in the same sheet: the user-default mode
        // is not ours to keep.
        HWND tab = sheet ? PropSheet_GetTabControl(sheet) : nullptr;
        // More tabs than our own pages means foreign pages are present: with 7 tabs and a
        // pageCount of 5 the flag is dropped, with 5 and 5 it stays. The flag lives in the shared
        // context, so the other pages lose it too.
        const LRESULT pages = tab ? ::SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0) : 0;
        if (pages > context_->pageCount) context_->modeFlags &= ~uispec::kDocUserDefault;
    }
    // Gives the sheet's title bar its question mark button. Windows caches frame data, so the new
    // style needs SWP_FRAMECHANGED to take effect; the test spares later pages the work.
    if (sheet && !(::GetWindowLongW(sheet, GWL_EXSTYLE) & WS_EX_CONTEXTHELP)) {
        ::SetWindowLongW(sheet, GWL_EXSTYLE,
                         ::GetWindowLongW(sheet, GWL_EXSTYLE) | WS_EX_CONTEXTHELP);
        ::SetWindowPos(sheet, nullptr, 0, 0, 0, 0,
                       SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    CLocalDlg::OnInitDialog();
    return TRUE;
}

BOOL CPropPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    // Sheet notifications carry the sheet's window as sender; those of ordinary controls go on to
    // the MFC handlers.
    if (!hdr || (hdr->hwndFrom != m_hWnd && hdr->hwndFrom != ::GetParent(m_hWnd)))
        return CLocalDlg::OnNotify(wParam, lParam, result);
    switch (hdr->code) {
        // The sheet's codes do not all read like the BOOLs of our methods: -1 refuses the
        // activation, while for PSN_KILLACTIVE and PSN_QUERYCANCEL a TRUE result means "stay",
        // hence the inversions.
        case PSN_SETACTIVE:
            *result = OnSetActive() ? 0 : -1;
            return TRUE;
        case PSN_KILLACTIVE:
            *result = OnKillActive() ? FALSE : TRUE;
            return TRUE;
        case PSN_APPLY:
            *result = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
            return TRUE;
        case PSN_RESET:
            OnReset();
            *result = 0;
            return TRUE;
        case PSN_HELP: {
            const int topic = GetHelpTopic(static_cast<int>(m_nIDHelp));
            if (topic && context_)
                ShowHelpTopic(m_hWnd, context_->helpFile, HH_HELP_CONTEXT, topic);
            *result = 0;
            return TRUE;
        }
        case PSN_QUERYCANCEL:
            *result = OnQueryCancel() ? FALSE : TRUE;
            return TRUE;
    }
    return CLocalDlg::OnNotify(wParam, lParam, result);
}

BOOL CPropPage::OnHelpInfo(HELPINFO* info) {
    if (info && info->iContextType == HELPINFO_WINDOW && context_)
        ShowContextHelp(static_cast<HWND>(info->hItemHandle), context_->helpFile, HELP_WM_HELP);
    return TRUE;
}

BOOL CPropPage::OnContextHelp(CWnd* window, CPoint) {
    if (window && context_) ShowContextHelp(window->m_hWnd, context_->helpFile, HELP_CONTEXTMENU);
    return TRUE;
}

// The sheet sends PSN_KILLACTIVE to the active page before PSN_APPLY, so the controls have already
// been read into the settings when OnOK stores them.
BOOL CPropPage::OnApply() {
    OnOK();
    return TRUE;
}

void CPropPage::OnReset() {
    OnCancel();
}

BOOL CPropPage::OnSetActive() {
    ApplyReadOnlyMode();
    if (firstActivation_)
        firstActivation_ = FALSE;  // OnInitDialog filled the controls
    else
        UpdateData(FALSE);
    return TRUE;
}

// The focus goes one control forward and one back, so it ends where it started, with the
// kill-focus handlers run before UpdateData reads the controls. A failed UpdateData keeps the user
// on the page.
BOOL CPropPage::OnKillActive() {
    // An edit being typed in gives up its text when the keyboard leaves it.
    ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, FALSE);
    ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 1, FALSE);
    return UpdateData(TRUE);
}

BOOL CPropPage::OnQueryCancel() {
    return TRUE;
}

void CPropPage::OnOK() {
    if (!context_) return;
    UiSessionContext* c = context_;
    PrivateDevmode& priv = c->devmode.priv;
    DWORD platformFlags = 0;
    const bool registry = uispec::GetModelOptionFlags(c->modelBinding.library,
                                                      c->modelBinding.image, &platformFlags) &&
                          (platformFlags & uispec::kPlatformFlagJobInfoInRegistry);
    // reserved9 serves as the mask of job fields to save. It is cleared below, so the next page
    // applying the same context saves only if the registry flag asks for it.
    if (priv.reserved9 || registry) {
        uispec::DevmodeReviser reviser{};
        reviser.printer = c->printer;
        reviser.model = &c->modelBinding;
        reviser.checker = c->capabilities;
        reviser.constraints = c->constraints;
        reviser.userPapers = c->userPapers;
        for (int i = 0; i < 63 && c->portName[i]; ++i) reviser.portName[i] = c->portName[i];
        DWORD mask = priv.reserved9;
        uispec::JobTypePolicy policy{};
        policy.defaultJobType = priv.jobType;
        // Job field bits survive only if keepMask has them; bits outside JOBFIELD_ALL pass
        // untouched. If JOBFIELD_ALL were 0x0F and keepMask 0x03, a mask of 0x1F would become
        // 0x13.
        if (reviser.GetJobTypePolicy(&c->devmode.dm, &policy) && policy.defaultJobType)
            mask &= policy.keepMask | ~uispec::JOBFIELD_ALL;
        // This and the registry bit come after the narrowing, which could otherwise strip what
        // they add.
        reviser.AddDeptCounterFlag(&mask);
        if (registry) mask |= uispec::JOBFIELD_IN_REGISTRY;
        reviser.SaveJobInfo(&priv, mask);
        priv.reserved9 = 0;
    }
    // Copied after the save, so the output carries reserved9 as zero. The buffer must hold a whole
    // DriverDevmode, private part included.
    if (c->outputDevmode) std::memcpy(c->outputDevmode, &c->devmode, sizeof c->devmode);
    c->appliedSinceEdit = TRUE;
    if (c->comPropSheet)
        c->comPropSheet(c->comPropSheetHandle, CPSFUNC_SET_RESULT,
                        reinterpret_cast<LPARAM>(sheetPageHandle), CPSUI_OK);
}

void CPropPage::NotifySettingsChanged(BOOL changed, BOOL clearProfileName) {
    // updating_ keeps refreshes made by the code itself from counting as the user's edits.
    if (!m_hWnd || updating_ || !context_) return;
    if (clearProfileName) context_->devmode.priv.profileName[0] = 0;
    if (uispec::CTrackDM* tracker = context_->devmodeTracker) {
        // Dependent changes come first, so that the snapshot and the refreshed lists both reflect
        // the settled devmode.
        if (tracker->ApplyDependentChanges(&context_->devmode.dm))
            uispec::RefreshFeatureLists(context_);
        tracker->Snapshot(&context_->devmode.dm);
    }
    ::SendMessageW(::GetParent(m_hWnd), changed ? PSM_CHANGED : PSM_UNCHANGED,
                   reinterpret_cast<WPARAM>(m_hWnd), 0);
}

void CPropPage::RefreshPortInfo() {
    if (!context_) return;
    UiSessionContext* c = context_;
    WCHAR port[256] = {};
    if (!uispec::GetPrinterPortName(c->printer, port, 256)) port[0] = 0;
    // An unchanged port ends here, so the model is asked again only when the port differs from the
    // one in the context.
    if (std::u16string(port) == std::u16string(c->portName)) return;
    // Copies all 256 characters, so portName in the context must be at least that long.
    std::memcpy(c->portName, port, sizeof port);
    uispec::ClearPortInfo(&c->portInfo);
    uispec::GetPortInfo(&c->modelBinding, c->portName, &c->portInfo);
    uispec::ModelAnswer prior(&c->modelBinding, MI_PRIOR_CHECK, 0, 1);
    bool allowed = false;
    if (prior.ok()) {
        DWORD word = prior.U32(0);
        uispec::ApplyDefaultPortKinds(&c->modelBinding, &word);
        allowed = uispec::IsPortKindSupported(&c->portInfo, word);
    }
    // Also reached when the model gives no answer. Current and default settings are cleared
    // together, so the two agree on this field.
    if (!allowed) {
        c->devmode.priv.printerStatusCheck = 0;
        c->defaultDevmode.priv.printerStatusCheck = 0;
    }
}

void CPropPage::OnWinIniChange(LPCWSTR) {
    Default();
    // Must precede OnSetActive, which redraws the page from the context's port information.
    RefreshPortInfo();
    OnSetActive();
}

BOOL CPropPage::PreTranslateMessage(MSG* msg) {
    if (toolTip_.m_hWnd) toolTip_.RelayEvent(msg);
    return CLocalDlg::PreTranslateMessage(msg);
}

void CPropPage::ApplyReadOnlyMode() {
    if (!m_hWnd || !uispec::IsReadOnlySheet(context_)) return;
    // Controls are only disabled here, never enabled again, so code that enables one during
    // activation has to run before this.
    for (HWND w = ::GetWindow(m_hWnd, GW_CHILD); w; w = ::GetWindow(w, GW_HWNDNEXT)) {
        const int id = ::GetDlgCtrlID(w);
        bool keep = false;
        for (int b : kSubDialogButtons) keep = keep || id == b;
        if (!keep) ::EnableWindow(w, FALSE);
    }
}

INT_PTR CPropPage::OpenSupportLinkDialog(DWORD mode) {
    if (!context_) return 0;
    UiSessionContext* c = context_;
    if (c->dataFilePath[0]) {
        const DWORD attributes = GetFileAttributesW(c->dataFilePath);
        // INVALID_FILE_ATTRIBUTES has all bits set, the read-only bit among them, so it must be
        // ruled out first.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            SetFileAttributesW(c->dataFilePath, attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    const WCHAR* name = uispec::SupportLinkLibraryFor(drv::kBuildTarget);
    HMODULE library = uispec::LoadLibraryBesideModule(c->modelBinding.library, name);
    if (!library) {
        uispec::ReportMissingFile(m_hWnd, name);
        return 0;
    }
    INT_PTR result = 0;
    typedef INT_PTR (*PFN_UrlJumpDialog)(HWND, void*);
    if (auto jump = reinterpret_cast<PFN_UrlJumpDialog>(GetProcAddress(library, "UrlJumpDialog"))) {
        struct SupportLinkBlock {
            DWORD size;
            DWORD mode;
            char dataFilePath[260];
#if !defined(DRV_TARGET_X86)
            DWORD reserved;
            HMODULE module;
#endif
        } block;
        // Two DWORDs and 260 characters make 268 bytes; on 64-bit targets the reserved DWORD
        // brings that to 272, aligned for the 8-byte module handle, 280 in all. The library reads
        // this layout, so fields cannot be moved freely.
        static_assert(sizeof(SupportLinkBlock) ==
                      (drv::kBuildTarget == drv::Target::kX86 ? 268 : 280));
        std::memset(&block, 0, sizeof block);
        block.size = sizeof block;
        block.mode = mode;
        pclscript::ToAnsi(block.dataFilePath, c->dataFilePath, 260);
#if !defined(DRV_TARGET_X86)
        block.module = library;
#endif
        result = jump(m_hWnd, &block);
    }
    // Unloaded as soon as the call returns. A result of 0 can also mean that the library or its
    // export was not found.
    FreeLibrary(library);
    return result;
}

// --- CProfilePropPage -------------------------------------------------------------

BEGIN_MESSAGE_MAP(CProfilePropPage, CPropPage)
ON_BN_CLICKED(kStatusButtonId, OnPrinterStatus)
ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

void CProfilePropPage::DoDataExchange(CDataExchange* dx) {
    CPropPage::DoDataExchange(dx);
    DDX_Control(dx, kPreviewId, preview);
    DDX_Control(dx, kStatusButtonId, statusButton);
}

BOOL CProfilePropPage::OnInitDialog() {
    CPropPage::OnInitDialog();
    preview.Setup(context_, CLeftBase::kPage, nullptr);
    if (preview.m_hWnd && statusButton.m_hWnd) {
        // The button sits centred under the pane, at the pane's own offset.
        RECT pane, button;
        preview.GetWindowRect(&pane);
        statusButton.GetWindowRect(&button);
        ScreenToClient(&pane);
        // Only the pane was converted to client coordinates, as the button's width is the same in
        // both. A pane from 10 to 210 and a button 80 wide give x = 110 - 40 = 70.
        const int width = button.right - button.left;
        const int x = (pane.left + pane.right) / 2 - width / 2;
        statusButton.SetWindowPos(nullptr, x, pane.top + preview.statusButtonTop(), 0, 0,
                                  SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The button lies on the pane's lower margin: the pane goes beneath
        // it (a static without a tab stop, so the keyboard's order stays).
        preview.SetWindowPos(&CWnd::wndBottom, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    return TRUE;
}

BOOL CProfilePropPage::OnSetActiveBase() {
    // The button is enabled before CPropPage::OnSetActive runs, so in a read-only sheet
    // ApplyReadOnlyMode has the last word and disables it.
    if (statusButton.m_hWnd && context_) {
        uispec::ModelAnswer kinds(&context_->modelBinding, MI_STATUS_PORT_KINDS, 0, 1);
        const DWORD word = kinds.ok() ? kinds.U32(0) : 0x4000;
        statusButton.EnableWindow(uispec::IsPortKindSupported(&context_->portInfo, word));
    }
    updating_ = TRUE;
    preview.InvalidatePreview();
    updating_ = FALSE;
    CPropPage::OnSetActive();
    return TRUE;
}

// The caller takes `before` as a full copy ahead of the edit. The comparison is bytewise, so an
// edit that ends with the same values reports nothing.
void CProfilePropPage::SettingsChangedSince(const DriverDevmode& before) {
    if (context_ && std::memcmp(&before, &context_->devmode, sizeof before) != 0)
        SettingsChanged(TRUE);
}

void CProfilePropPage::OnPrinterStatus() {
    if (context_) uispec::LaunchStatusMonitor(m_hWnd, context_, context_->portName);
}

void CProfilePropPage::OnContextMenuMessage(CWnd* window, CPoint point) {
    if (window && window->m_hWnd == m_hWnd && preview.m_hWnd) {
        RECT pane;
        preview.GetWindowRect(&pane);
        // A click reported for the page itself may lie over the preview; point and rectangle are
        // both in screen coordinates, and a hit shows the preview's help instead of the page's.
        if (::PtInRect(&pane, point)) {
            OnContextHelp(&preview, point);
            return;
        }
    }
    OnContextHelp(window, point);
}
