// The path and line hooks' raster helpers.
#pragma once

#include "pclscript/ddi/pdev.h"
#include "winplat/winddi.h"

namespace pclscript {

// The path's pixels widened by a pixel each way and cut to the clip bounds
// and the surface. FALSE without a path or surface; the result may be empty.
BOOL GetPathDeviceBounds(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, RECTL* out);
// A locked top-down 1-bit engine bitmap, or null.
SURFOBJ* CreateMonoBitmap(LONG width, LONG height);

}  // namespace pclscript
