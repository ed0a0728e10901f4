// The device picture library's drawing: a layout of pictures for the model
// family and their drawing with a key colour left transparent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "uispec/shared/device_image_params.h"
#include "winplat/windows.h"

namespace devimg {

using uispec::DeviceImageParams;

// One picture to draw: a bitmap of the library, centred on its box at its
// own size, the colour of one of its pixels transparent.
struct DeviceImageItem {
    uint32_t bitmapId;
    uint32_t reserved4;
    uint32_t reserved8;
    RECT box;
    int32_t keyX;
    int32_t keyY;
};
static_assert(sizeof(DeviceImageItem) == 36);
static_assert(offsetof(DeviceImageItem, box) == 12);

// The library's bitmaps.
inline constexpr uint32_t kPanelBitmap = 118;
inline constexpr uint32_t kOneTrayBitmap = 119;
inline constexpr uint32_t kTwoTrayBitmap = 120;

// The module the bitmaps are loaded from (set by the application object).
void SetPictureModule(HINSTANCE module);
HINSTANCE PictureModule();

class CDevBmp {
  public:
    explicit CDevBmp(const DeviceImageParams* params_) : params(params_) {}
    virtual ~CDevBmp() = default;
    CDevBmp(const CDevBmp&) = delete;
    CDevBmp& operator=(const CDevBmp&) = delete;

    // Draws `count` items into `dc` within `rect` through a back buffer of
    // the rectangle's size; the caller's clipping is left as it was.
    virtual BOOL Draw(HDC dc, const RECT* rect, const DeviceImageItem* items, int count);
    // The number of items of the picture; they are written only when `items`
    // holds at least that many.
    virtual int Layout(const RECT* rect, DeviceImageItem* items, int capacity) = 0;

  protected:
    const DeviceImageParams* params;
};

class CDevBmpMdlSpec : public CDevBmp {
  public:
    using CDevBmp::CDevBmp;
    int Layout(const RECT* rect, DeviceImageItem* items, int capacity) override;
};

// The bitmap `source` (width x height) drawn onto `destination` centred on
// (centreX, centreY), its pixels of colour `key` left out.
void DrawTransparentBitmap(HDC destination, int centreX, int centreY, int width, int height,
                           HDC source, COLORREF key);

// The body of the export DrawDeviceImage.
BOOL DrawDeviceImage(HDC dc, const RECT* rect, const DeviceImageParams* params);

}  // namespace devimg
