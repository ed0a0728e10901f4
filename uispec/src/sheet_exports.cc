// The library's application object and the two exports of the property-sheet
// framework: MFCPropPage, which the printer interface library calls to build
// the pages of a sheet, and PropPageCallback, the callback of every page.
#include "afxwin.h"
#include "page_factory.h"
#include "winplat/commctrl.h"

namespace {

class CRulkUi16 : public CWinApp {
  public:
    CRulkUi16() : CWinApp(sizeof(void*) == 8 ? u"R4KTUI36.DLL" : u"R4KTUI2K.DLL") {}
    BOOL InitInstance() override { return TRUE; }
};
CRulkUi16 theApp;

// The library's own activation context for the common controls, for as long
// as a call runs; without one the call goes on in the caller's.
class LibraryActivation {
  public:
    LibraryActivation() {
        ACTCTXW act{};
        act.cbSize = sizeof act;
        act.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
        act.hModule = AfxGetInstanceHandle();
        act.lpResourceName = MAKEINTRESOURCEW(2);
        context_ = CreateActCtxW(&act);
        if (context_ == INVALID_HANDLE_VALUE) context_ = nullptr;
        if (context_ && !ActivateActCtx(context_, &cookie_)) cookie_ = 0;
    }
    ~LibraryActivation() {
        if (cookie_) DeactivateActCtx(0, cookie_);
        if (context_) ReleaseActCtx(context_);
    }
    LibraryActivation(const LibraryActivation&) = delete;
    LibraryActivation& operator=(const LibraryActivation&) = delete;

  private:
    HANDLE context_ = nullptr;
    ULONG_PTR cookie_ = 0;
};

}  // namespace

DRV_EXPORT BOOL MFCPropPage(PropPageParams* params) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    LibraryActivation activation;
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    return uispec::BuildPropertyPages(params);
}

DRV_EXPORT UINT PropPageCallback(HWND window, UINT message, PROPSHEETPAGEW* page) {
    return uispec::PageCallback(window, message, page);
}
