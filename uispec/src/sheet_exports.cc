// The library's application object and the two exports of the property-sheet
// framework: MFCPropPage, which the printer interface library calls to build
// the pages of a sheet, and PropPageCallback, the callback of every page.
#include "afxwin.h"
#include "library_activation.h"
#include "page_factory.h"
#include "ui_target.h"
#include "winplat/commctrl.h"

namespace {

class CRulkUi16 : public CWinApp {
  public:
    CRulkUi16() : CWinApp(uispec::UiLibraryAppNameFor(drv::kBuildTarget)) {}
    BOOL InitInstance() override { return TRUE; }
};
CRulkUi16 theApp;

}  // namespace

DRV_EXPORT BOOL MFCPropPage(PropPageParams* params) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    uispec::LibraryActivation activation;
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    return uispec::BuildPropertyPages(params);
}

DRV_EXPORT UINT PropPageCallback(HWND window, UINT message, PROPSHEETPAGEW* page) {
    return uispec::PageCallback(window, message, page);
}
