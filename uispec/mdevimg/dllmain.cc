// The device picture library: its application object and its one export.
#include "afxwin.h"
#include "core/drv_target.h"
#include "device_image.h"

namespace {

constexpr const WCHAR* AppNameFor(drv::Target target) {
    return target == drv::Target::kX86 ? u"B7WNDI32.DLL" : u"B7WNDIA6.DLL";
}

// Records the module handle while the library starts up, so the bitmaps can be found before an
// export is called.
class CDevImgApp : public CWinApp {
  public:
    CDevImgApp() : CWinApp(AppNameFor(drv::kBuildTarget)) {}
    BOOL InitInstance() override {
        devimg::SetPictureModule(m_hInstance);
        return CWinApp::InitInstance();
    }
    int ExitInstance() override { return CWinApp::ExitInstance(); }
};
CDevImgApp theApp;

}  // namespace

DRV_EXPORT BOOL DrawDeviceImage(HDC dc, const RECT* rect, const uispec::DeviceImageParams* params) {
    // Makes this library's MFC module state current until the function returns, so it has to come
    // before other work in the export.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return devimg::DrawDeviceImage(dc, rect, params);
}
