// The finished page bitmap of a raster page leaves the driver through the
// image output, which turns a page-sized 1-bit image into a JBIG2 page.
#pragma once

#include "pclscript/ddi/pdev.h"

namespace pclscript {

// Sends `source` of `bitmap` into `target` of the page (device pixels).
BOOL SendPageSurfaceImage(SURFOBJ* bitmap, RECTL* target, RECTL* source);

}  // namespace pclscript
