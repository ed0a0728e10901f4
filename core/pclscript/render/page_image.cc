#include "pclscript/render/page_image.h"

#include "pclscript/pclxl/gstate.h"
#include "pclscript/pclxl/image.h"

namespace pclscript {

BOOL SendPageSurfaceImage(SURFOBJ* bitmap, RECTL* target, RECTL* source) {
    PdevContext* pdev = CheckedPdev(bitmap);
    if (!pdev) return FALSE;
    if (!bitmap->pvBits || bitmap->lDelta == 0 || bitmap->iType != STYPE_BITMAP || !target ||
        !source)
        return TRUE;
    WriteClipRectangle(pdev, nullptr);
    // The device palette of the bitmap's format; deeper formats are direct.
    XLATEOBJ xlate{};
    xlate.flXlate = XO_TABLE;
    switch (bitmap->iBitmapFormat) {
        case BMF_1BPP:
            xlate.cEntries = 2;
            xlate.pulXlate = pdev->palette2;
            break;
        case BMF_4BPP:
            xlate.cEntries = 16;
            xlate.pulXlate = pdev->palette16;
            break;
        case BMF_8BPP:
            xlate.cEntries = 256;
            xlate.pulXlate = pdev->palette256;
            break;
        default:
            break;
    }
    WriteImage(pdev, bitmap, xlate.pulXlate ? &xlate : nullptr, target, source, nullptr, 0xCC, 1,
               nullptr);
    return TRUE;
}

}  // namespace pclscript
