// Hooks whose work comes with the rendering and reset code.
// Until then each one checks its context as every hook must, draws through
// the engine where the surface is the engine's own band bitmap, and otherwise
// declines, so that nothing is sent that the driver cannot yet write.
#include "pclscript/ddi/hooks.h"
#include "pclscript/ddi/pdev.h"

namespace pclscript {
namespace {

// The context of a drawing call and whether its target is the band bitmap.
PdevContext* Drawing(SURFOBJ* so, bool* band) {
    PdevContext* pdev = CheckedPdev(so);
    *band = pdev && pdev->rasterMode && so->iType == STYPE_BITMAP;
    return pdev;
}

}  // namespace

BOOL APIENTRY DrvResetPDEV(DHPDEV oldPdev, DHPDEV newPdev) {
    return CheckedPdev(oldPdev) && CheckedPdev(newPdev) ? TRUE : FALSE;
}

BOOL APIENTRY DrvBitBlt(SURFOBJ* t, SURFOBJ* s, SURFOBJ* m, CLIPOBJ* c, XLATEOBJ* x, RECTL* r,
                        POINTL* ps, POINTL* pm, BRUSHOBJ* b, POINTL* pb, ROP4 rop) {
    bool band = false;
    if (!Drawing(t, &band)) return FALSE;
    return band ? EngBitBlt(t, s, m, c, x, r, ps, pm, b, pb, rop) : FALSE;
}

BOOL APIENTRY DrvCopyBits(SURFOBJ* t, SURFOBJ* s, CLIPOBJ* c, XLATEOBJ* x, RECTL* r, POINTL* ps) {
    bool band = false;
    if (!Drawing(t, &band)) return FALSE;
    return band ? EngCopyBits(t, s, c, x, r, ps) : FALSE;
}

BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ*, SURFOBJ* target, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG) {
    CheckedPdev(target);
    return FALSE;
}

}  // namespace pclscript
