// The Device page's printer picture (control 337): drawn by the model's
// device picture library, loaded at the first paint. Without the library,
// its entry or its export the control stays blank, without a message.
#pragma once

#include "afxwin.h"
#include "uispec/shared/device_image_params.h"
#include "uispec/shared/model_binding.h"

namespace uispec {

// The bitmap id of key `key` of the model's id-70 list (the u16 at offset 2
// of its record); 0 when the model has no such key.
int GetModelResourceId(const ModelBinding* model, WORD key);

// The controls of the Device page the picture reads at each paint.
inline constexpr int kDeviceTrayCountEdit = 312;
inline constexpr int kDevicePictureControl = 337;

class CDeviceBmp : public CStatic {
    DECLARE_MESSAGE_MAP()
  public:
    explicit CDeviceBmp(const ModelBinding* model = nullptr) : model_(model) {}
    ~CDeviceBmp() override;
    CDeviceBmp(const CDeviceBmp&) = delete;
    CDeviceBmp& operator=(const CDeviceBmp&) = delete;

    // Loads the model's device picture library beside the model library and
    // looks up DrawDeviceImage; FALSE (nothing bound) when the entry, the
    // file or the export is missing.
    BOOL BindLibrary();
    // The fields that do not follow the page: trays of the model, picture ids.
    void SetFixedParams();
    // The fields that follow the page's controls (tray count, combo boxes).
    void ReadPageControls(HWND page);

    DeviceImageParams params{};
    HMODULE library = nullptr;
    DrawDeviceImageFn drawFunction = nullptr;

  protected:
    afx_msg void OnPaint();

  private:
    const ModelBinding* model_;
    bool bindTried_ = false;
};

}  // namespace uispec
