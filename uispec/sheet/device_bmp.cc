/*
 * Paints the printer picture by handing a parameter block to a drawing function in the model's own
 * library. The first paint tries to bind that library and, on success, fills the parameters that
 * depend on the model alone. Each later paint with a bound function rereads the page's controls,
 * so a repaint request is all the page needs to send after a change.
 */
#include "device_bmp.h"

#include "dialog_helpers.h"
#include "uispec/src/device_config.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/paper_queries.h"
#include "uispec/src/printer_access.h"

namespace uispec {

namespace {
// The Device page's combo boxes, in the order of the record's fields 5 to 14.
constexpr int kComboFields[] = {316, 318, 320, 322, 324, 326, 328, 341, 330, 347};
// The five picture ids sit under consecutive keys, 14 to 18.
constexpr WORD kFirstPictureKey = 14;
}  // namespace

int GetModelResourceId(const ModelBinding* model, WORD key) {
    if (!model) return 0;
    ModelAnswer answer(model, MI_RESOURCE_IDS, key, 1);
    return answer.Has(2, 2) ? answer.U16(2) : 0;
}

BEGIN_MESSAGE_MAP(CDeviceBmp, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

CDeviceBmp::~CDeviceBmp() {
    // drawFunction points into this module, so the module has to stay loaded as long as the
    // control can paint.
    if (library) FreeLibrary(library);
}

BOOL CDeviceBmp::BindLibrary() {
    if (drawFunction) return TRUE;
    if (!model_ || !model_->library) return FALSE;
    WCHAR name[MAX_PATH];
    if (!GetModelModuleName(name, model_, MODULE_DEVICE_IMAGE_LIBRARY)) return FALSE;
    HMODULE module = LoadLibraryBesideModule(model_->library, name);
    if (!module) return FALSE;
    auto fn = reinterpret_cast<DrawDeviceImageFn>(GetProcAddress(module, "DrawDeviceImage"));
    if (!fn) {
        FreeLibrary(module);
        return FALSE;
    }
    // Both members are set only once the export is found, so a non-null drawFunction implies a
    // loaded library.
    library = module;
    drawFunction = fn;
    return TRUE;
}

void CDeviceBmp::SetFixedParams() {
    params.reserved0 = 0;
    params.reserved1 = 96;
    params.standardTrays = CountStandardTrays(model_);
    params.maxTrays = params.standardTrays + CountOptionalFeederTrays(model_);
    for (int i = 0; i < 5; ++i)
        params.pictureIds[i] = GetModelResourceId(model_, static_cast<WORD>(kFirstPictureKey + i));
}

void CDeviceBmp::ReadPageControls(HWND page) {
    BOOL ok = FALSE;
    const UINT typed = ::GetDlgItemInt(page, kDeviceTrayCountEdit, &ok, FALSE);
    // An unsigned read: anything above the model's trays is its most.
    const UINT most = params.maxTrays > 0 ? static_cast<UINT>(params.maxTrays) : 0;
    params.trayCount = static_cast<int32_t>(typed > most ? most : typed);
    // The ten combo values are written as an array that starts at largeCapacityTray. The fields
    // from there on must stay adjacent int32_t members in the order of kComboFields.
    int32_t* fields = &params.largeCapacityTray;
    for (size_t i = 0; i < sizeof kComboFields / sizeof kComboFields[0]; ++i) {
        // A combo box the page lacks reads as one without a selection.
        HWND combo = ::GetDlgItem(page, kComboFields[i]);
        fields[i] = static_cast<int32_t>(combo ? GetComboSelData(combo) : CB_ERR);
    }
}

void CDeviceBmp::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    HWND page = ::GetParent(m_hWnd);
    if (page) {
        if (!bindTried_) {
            // Set before the attempt, so a failed load is not repeated at every paint.
            bindTried_ = true;
            if (BindLibrary()) SetFixedParams();
        }
        if (drawFunction) {
            RECT client{};
            ::GetClientRect(m_hWnd, &client);
            ReadPageControls(page);
            drawFunction(dc, &client, &params);
        }
    }
    ::EndPaint(m_hWnd, &ps);
}

}  // namespace uispec
