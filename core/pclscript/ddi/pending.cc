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

BOOL APIENTRY DrvStretchBlt(SURFOBJ* t, SURFOBJ* s, SURFOBJ* m, CLIPOBJ* c, XLATEOBJ* x,
                            COLORADJUSTMENT* ca, POINTL* org, RECTL* rd, RECTL* rs, POINTL* pm,
                            ULONG mode) {
    bool band = false;
    if (!Drawing(t, &band)) return FALSE;
    return band ? EngStretchBlt(t, s, m, c, x, ca, org, rd, rs, pm, mode) : FALSE;
}

BOOL APIENTRY DrvTextOut(SURFOBJ* so, STROBJ* str, FONTOBJ* fo, CLIPOBJ* c, RECTL* extra,
                         RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* org, MIX mix) {
    bool band = false;
    if (!Drawing(so, &band)) return FALSE;
    return band ? EngTextOut(so, str, fo, c, extra, opaque, fore, back, org, mix) : FALSE;
}

BOOL APIENTRY DrvStrokePath(SURFOBJ* so, PATHOBJ* po, CLIPOBJ* c, XFORMOBJ* xo, BRUSHOBJ* b,
                            POINTL* org, LINEATTRS* la, MIX mix) {
    bool band = false;
    if (!Drawing(so, &band)) return FALSE;
    return band ? EngStrokePath(so, po, c, xo, b, org, la, mix) : FALSE;
}

BOOL APIENTRY DrvFillPath(SURFOBJ* so, PATHOBJ* po, CLIPOBJ* c, BRUSHOBJ* b, POINTL* org, MIX mix,
                          FLONG opts) {
    bool band = false;
    if (!Drawing(so, &band)) return FALSE;
    return band ? EngFillPath(so, po, c, b, org, mix, opts) : FALSE;
}

BOOL APIENTRY DrvStrokeAndFillPath(SURFOBJ* so, PATHOBJ* po, CLIPOBJ* c, XFORMOBJ* xo,
                                   BRUSHOBJ* pen, LINEATTRS* la, BRUSHOBJ* fill, POINTL* org,
                                   MIX mix, FLONG opts) {
    bool band = false;
    if (!Drawing(so, &band)) return FALSE;
    return band ? EngStrokeAndFillPath(so, po, c, xo, pen, la, fill, org, mix, opts) : FALSE;
}

BOOL APIENTRY DrvLineTo(SURFOBJ* so, CLIPOBJ* c, BRUSHOBJ* b, LONG x1, LONG y1, LONG x2, LONG y2,
                        RECTL* bounds, MIX mix) {
    bool band = false;
    if (!Drawing(so, &band)) return FALSE;
    return band ? EngLineTo(so, c, b, x1, y1, x2, y2, bounds, mix) : FALSE;
}

BOOL APIENTRY DrvGradientFill(SURFOBJ* so, CLIPOBJ* c, XLATEOBJ* x, TRIVERTEX* v, ULONG nv,
                              PVOID mesh, ULONG nm, RECTL* extents, POINTL* org, ULONG mode) {
    bool band = false;
    if (!Drawing(so, &band)) return FALSE;
    return band ? EngGradientFill(so, c, x, v, nv, mesh, nm, extents, org, mode) : FALSE;
}

BOOL APIENTRY DrvStretchBltROP(SURFOBJ* t, SURFOBJ* s, SURFOBJ* m, CLIPOBJ* c, XLATEOBJ* x,
                               COLORADJUSTMENT* ca, POINTL* org, RECTL* rd, RECTL* rs, POINTL* pm,
                               ULONG mode, BRUSHOBJ* b, DWORD rop) {
    bool band = false;
    if (!Drawing(t, &band)) return FALSE;
    return band ? EngStretchBltROP(t, s, m, c, x, ca, org, rd, rs, pm, mode, b, rop) : FALSE;
}

BOOL APIENTRY DrvTransparentBlt(SURFOBJ* t, SURFOBJ* s, CLIPOBJ* c, XLATEOBJ* x, RECTL* rd,
                                RECTL* rs, ULONG color, ULONG reserved) {
    bool band = false;
    if (!Drawing(t, &band)) return FALSE;
    return band ? EngTransparentBlt(t, s, c, x, rd, rs, color, reserved) : FALSE;
}

ULONG APIENTRY DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ*) {
    return CheckedPdev(dhpdev) ? FO_GLYPHBITS : 0;
}

void APIENTRY DrvDestroyFont(FONTOBJ* fo) {
    if (fo) fo->pvConsumer = nullptr;
}

}  // namespace pclscript
