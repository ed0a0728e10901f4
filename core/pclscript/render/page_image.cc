// Placeholder until the raster page image is written: a raster page is sent
// with an empty body.
#include "pclscript/render/page_image.h"

namespace pclscript {

BOOL SendPageSurfaceImage(SURFOBJ* bitmap, RECTL*, RECTL*) {
    return CheckedPdev(bitmap) ? TRUE : FALSE;
}

}  // namespace pclscript
