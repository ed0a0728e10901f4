// The printable area a test's page is printed on, as drvprint measures it.
#pragma once

#include <string>

#include "tools/drvprint/drvprint.h"
#include "winplat/testing.h"

namespace tooltest {

// The printable area of a model's paper at a resolution and orientation,
// measured on the build's driver folder in a sandbox of its own; false with
// the reason.
inline bool MeasureInSandbox(const std::string& model, int dpi, const std::string& paper,
                             short orientation, drvprint::PrintableArea* area, std::string* why) {
    drvprint::Options o;
    o.model = model;
    o.resolution = static_cast<short>(dpi);
    o.paper = paper;
    o.orientation = orientation;
    winplat::test::ScopedSandbox box;
    return drvprint::MeasurePrintableArea(o, DRV_DRIVER_DIR, area, why);
}

}  // namespace tooltest
