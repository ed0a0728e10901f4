/*
 * Keeps no state of its own: the code from InstallerOsCode steers both event functions, and
 * DeviceEventResult counts in the caller's variable, which must therefore persist between events
 * of one wait.
 */
#include "usbsetup/usb_connect.h"

#include "winplat/dbt.h"

namespace plugwren {

int InstallerOsCode(DWORD platformId, DWORD major, DWORD minor, DWORD build) {
    // Each part is compared separately, so 5.2 and 6.2 pass but 6.0 and 10.0 do not.
    const bool fiveTwoOrLater = major >= 5 && minor >= 2;
    if (platformId == VER_PLATFORM_WIN32_WINDOWS) {
        if (major < 4 || (major == 4 && minor == 0)) return kOsWin95;
        return fiveTwoOrLater ? kOsXp : kOsWin98Me;
    }
    if (platformId == VER_PLATFORM_WIN32_NT) {
        if (major == 4) return kOsNt4;
        if (major == 5 && minor == 0) return kOsWin2000;
        if (major == 5 || fiveTwoOrLater) return kOsXp;
        if (major == 6 && minor == 0 && build == 6000) return kOsVista;
        if (major == 6 && minor == 0 && build == 6001) return kOsVistaSp1;
        return kOsOther;
    }
    return fiveTwoOrLater ? kOsXp : kOsWin95;
}

PrinterPicture PictureForModel(int modelCode) {
    struct Range {
        int first, last;
        PrinterPicture picture;
    };
    static constexpr Range kRanges[] = {
        {20, 29, {106, 107}}, {30, 39, {110, 111}}, {40, 49, {114, 115}}, {50, 59, {116, 117}},
        {60, 62, {118, 119}}, {63, 69, {122, 123}}, {70, 79, {120, 121}},
    };
    for (const Range& r : kRanges)
        if (modelCode >= r.first && modelCode <= r.last) return r.picture;
    // Codes below 20 or above 79 end up here.
    return {112, 113};
}

int DeviceEventResult(int osCode, WPARAM event, int& eventCount) {
    switch (event) {
        case DBT_DEVNODES_CHANGED: {
            if (osCode < kOsWin2000) return 0;
            // The system reports several node changes for one plugged-in
            // printer; the count past them says the printer is there.
            const int limit = osCode == kOsOther ? 4 : 6;
            // Tested by equality: with limit 6 the sixth change gives kConnected, a seventh gives
            // 0 again.
            return ++eventCount == limit ? kConnected : 0;
        }
        case DBT_DEVICEARRIVAL:
            // Node changes return before counting on this system, so the counter holds arrivals
            // alone.
            if (osCode == kOsWin98Me) return ++eventCount == 2 ? kConnected : 0;
            // An arrival restarts the count, so node changes seen before it no longer add up.
            eventCount = 0;
            return 0;
        case DBT_DEVICEREMOVECOMPLETE:
            return kRemoved;
        default:
            return 0;
    }
}

int DevmodeChangeResult(int osCode) {
    // Relies on the numeric order of the codes; kOsOther (999) passes too.
    return osCode >= kOsWin2000 ? kConnected : 0;
}

}  // namespace plugwren
