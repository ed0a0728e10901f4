/*
 * Passes a page bitmap to the general image output, with the clip written first and colours
 * translated through the device palette.
 */
#include "pclscript/render/page_image.h"

#include "pclscript/ddi/devinfo.h"
#include "pclscript/pclxl/gstate.h"
#include "pclscript/pclxl/image.h"

namespace pclscript {

BOOL SendPageSurfaceImage(SURFOBJ* bitmap, RECTL* target, RECTL* source) {
    PdevContext* pdev = CheckedPdev(bitmap);
    if (!pdev) return FALSE;
    // A surface without usable pixels, or a missing rectangle, sends nothing yet counts as
    // success; only a missing device context returns FALSE.
    if (!bitmap->pvBits || bitmap->lDelta == 0 || bitmap->iType != STYPE_BITMAP || !target ||
        !source)
        return TRUE;
    WriteClipRectangle(pdev, nullptr);
    XLATEOBJ table;
    // 0xCC copies the source alone, whatever the page held.
    WriteImage(pdev, bitmap, DevicePaletteXlate(pdev, bitmap->iBitmapFormat, &table), target,
               source, nullptr, 0xCC, 1, nullptr);
    return TRUE;
}

}  // namespace pclscript
