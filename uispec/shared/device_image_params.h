// The record the UI library's device picture control hands to the device
// picture library's DrawDeviceImage: twenty 32-bit integers, one layout in
// both builds. This model family's library reads only the tray fields and
// the first two picture ids; the others are part of the interface for the
// libraries of other models.
#pragma once

#include <cstddef>
#include <cstdint>

#include "winplat/windows.h"

namespace uispec {

struct DeviceImageParams {
    int32_t reserved0;          // 0
    int32_t reserved1;          // 96
    int32_t standardTrays;      // trays every printer of the model has
    int32_t maxTrays;           // standard plus optional feeder trays
    int32_t trayCount;          // the tray count the Device page shows
    int32_t largeCapacityTray;  // item data of the Device page's combo boxes,
    int32_t duplexUnit;         // -1 without a selection
    int32_t hddUnit;
    int32_t memorySize;  // MB
    int32_t finisherId;  // 99 none
    int32_t punchUnit;
    int32_t stapleUnit;
    int32_t innerTray;
    int32_t deptCounter;
    int32_t changePaperTray;
    int32_t pictureIds[5];  // bitmap ids in the library, 0 for none
};
static_assert(sizeof(DeviceImageParams) == 80);
static_assert(offsetof(DeviceImageParams, trayCount) == 16);
static_assert(offsetof(DeviceImageParams, pictureIds) == 60);

// DrawDeviceImage: FALSE with nothing drawn for a null dc, rectangle or
// record and for an empty rectangle.
using DrawDeviceImageFn = BOOL (*)(HDC dc, const RECT* rect, const DeviceImageParams* params);

}  // namespace uispec
