// Raster operations on engine bitmaps: bit-block transfers with every ROP4,
// copies, stretching in each mode, transparent blits and gradient fills.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal.h"

namespace winplat::engine {
namespace {

inline bool RopUsesSource(BYTE rop) {
    return ((rop >> 2) ^ rop) & 0x33;
}
inline bool RopUsesPattern(BYTE rop) {
    return ((rop >> 4) ^ rop) & 0x0F;
}
inline bool RopUsesDest(BYTE rop) {
    return ((rop >> 1) ^ rop) & 0x55;
}

inline ULONG ApplyRop3(BYTE rop, ULONG P, ULONG S, ULONG D) {
    switch (rop) {
        case 0x00:
            return 0;
        case 0xFF:
            return 0xFFFFFFFF;
        case 0xCC:
            return S;
        case 0xF0:
            return P;
        case 0xAA:
            return D;
        case 0x33:
            return ~S;
        case 0x0F:
            return ~P;
        case 0x55:
            return ~D;
        case 0x66:
            return S ^ D;
        case 0x5A:
            return P ^ D;
        case 0x88:
            return S & D;
        case 0xEE:
            return S | D;
        default:
            break;
    }
    ULONG v = 0;
    for (int i = 0; i < 8; ++i)
        if ((rop >> i) & 1) v |= ((i & 4) ? P : ~P) & ((i & 2) ? S : ~S) & ((i & 1) ? D : ~D);
    return v;
}

ULONG FormatMask(ULONG format) {
    int bpp = BitsPerPixel(format);
    return bpp >= 32 ? 0xFFFFFFFF : ((1u << bpp) - 1);
}

RECTL Ordered(const RECTL& r) {
    return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom)};
}

// Device surfaces hold no pixels: the engine draws into a bitmap of the
// area and hands it to the driver's copy hook.
BOOL BltToDevice(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* msk, CLIPOBJ* pco, XLATEOBJ* pxlo,
                 RECTL* prcl, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                 ROP4 rop4) {
    if (rop4 == 0xCCCC && src && HasBits(src) && DriverCopyBits(trg, src, pco, pxlo, prcl, pptlSrc))
        return TRUE;
    RECTL r = Ordered(*prcl);
    RECTL vis = r;
    if (pco && pco->iDComplexity != DC_TRIVIAL) vis = Intersect(vis, pco->rclBounds);
    vis = Intersect(vis, RECTL{0, 0, trg->sizlBitmap.cx, trg->sizlBitmap.cy});
    if (IsEmpty(vis)) return TRUE;
    ULONG format = BitsPerPixel(trg->iBitmapFormat) ? trg->iBitmapFormat : BMF_24BPP;
    TempBitmap t(vis.right - vis.left, vis.bottom - vis.top, format);
    if (!t) return FALSE;
    std::memset(t.so->pvBits, 0xFF, t.so->cjBits);  // the device's pixels are unknown: paper white
    RECTL tr{0, 0, vis.right - vis.left, vis.bottom - vis.top};
    POINTL ps{0, 0}, pm{0, 0}, pb{0, 0};
    if (pptlSrc) ps = POINTL{pptlSrc->x + vis.left - r.left, pptlSrc->y + vis.top - r.top};
    if (pptlMask) pm = POINTL{pptlMask->x + vis.left - r.left, pptlMask->y + vis.top - r.top};
    if (pptlBrush) pb = *pptlBrush;
    pb.x -= vis.left;
    pb.y -= vis.top;
    if (!EngBitBlt(t.so, src, msk, nullptr, pxlo, &tr, pptlSrc ? &ps : nullptr,
                   pptlMask ? &pm : nullptr, pbo, &pb, rop4))
        return FALSE;
    POINTL zero{0, 0};
    return DriverCopyBits(trg, t.so, pco, nullptr, &vis, &zero);
}

}  // namespace

BOOL Compose(SURFOBJ* dst, CLIPOBJ* clip, const RECTL& area, SURFOBJ* mask, SURFOBJ* src,
             BRUSHOBJ* brush, POINTL* brushOrg, ROP4 rop4) {
    RECTL r = area;
    POINTL zero{0, 0}, zm{0, 0};
    if (!HasBits(dst)) {
        if (DriverBitBlt(dst, src, mask, clip, nullptr, &r, src ? &zero : nullptr,
                         mask ? &zm : nullptr, brush, brushOrg, rop4))
            return TRUE;
    }
    return EngBitBlt(dst, src, mask, clip, nullptr, &r, src ? &zero : nullptr, mask ? &zm : nullptr,
                     brush, brushOrg, rop4);
}

}  // namespace winplat::engine

using namespace winplat::engine;

WINPLAT_API BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                           XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask,
                           BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    if (!LookupSurface(psoTrg) || !prclTrg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BYTE fg = static_cast<BYTE>(rop4 & 0xFF), bg = static_cast<BYTE>((rop4 >> 8) & 0xFF);
    bool useS = RopUsesSource(fg) || RopUsesSource(bg);
    bool useP = RopUsesPattern(fg) || RopUsesPattern(bg);
    bool useM = fg != bg;
    Brush* brush = useP ? LookupBrush(pbo) : nullptr;
    SURFOBJ* maskSo = psoMask;
    POINTL maskPt = pptlMask ? *pptlMask : POINTL{0, 0};
    POINTL brushOrg = pptlBrush ? *pptlBrush : POINTL{0, 0};
    bool brushMask = false;
    if (useM && !psoMask) {
        // A pattern brush with its own mask paints through that mask.
        Surface* bm = brush ? LookupSurface(brush->mask) : nullptr;
        if (!bm) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        maskSo = &bm->so;
        brushMask = true;
    }
    if ((useS && (!psoSrc || !pptlSrc || !LookupSurface(psoSrc) || !HasBits(psoSrc))) ||
        (useP && !pbo) ||
        (useM && (!maskSo || maskSo->iBitmapFormat != BMF_1BPP || !HasBits(maskSo)))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!HasBits(psoTrg))
        return BltToDevice(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo,
                           pptlBrush, rop4);
    RECTL r = Ordered(*prclTrg);
    std::vector<RECTL> rects = ClipRects(pco, psoTrg, r);
    if (rects.empty()) return TRUE;
    ULONG fmask = FormatMask(psoTrg->iBitmapFormat);
    // An overlapping copy within one surface reads the source as it was.
    // Offsets from target to source and mask positions, kept wide so that no
    // coordinate a caller passes can overflow.
    int64_t sdx = useS ? static_cast<int64_t>(pptlSrc->x) - r.left : 0;
    int64_t sdy = useS ? static_cast<int64_t>(pptlSrc->y) - r.top : 0;
    auto srcAt = [&](LONG x, LONG y, LONG& sx, LONG& sy) {
        int64_t a = x + sdx, b = y + sdy;
        if (a < 0 || b < 0 || a >= psoSrc->sizlBitmap.cx || b >= psoSrc->sizlBitmap.cy)
            return false;
        sx = static_cast<LONG>(a);
        sy = static_cast<LONG>(b);
        return true;
    };
    // The area drawn lies inside the target, which bounds the snapshot.
    RECTL sb = rects[0];
    for (const RECTL& cr : rects)
        sb = RECTL{std::min(sb.left, cr.left), std::min(sb.top, cr.top),
                   std::max(sb.right, cr.right), std::max(sb.bottom, cr.bottom)};
    std::vector<ULONG> snapshot;
    LONG sw = sb.right - sb.left;
    bool snap = useS && psoSrc->hsurf == psoTrg->hsurf;
    if (snap) {
        snapshot.resize(static_cast<size_t>(sw) * (sb.bottom - sb.top));
        for (LONG y = sb.top; y < sb.bottom; ++y)
            for (LONG x = sb.left; x < sb.right; ++x) {
                LONG sx, sy;
                if (srcAt(x, y, sx, sy))
                    snapshot[static_cast<size_t>(y - sb.top) * sw + (x - sb.left)] =
                        ReadPixel(psoSrc, sx, sy);
            }
    }
    ULONG solid = pbo ? pbo->iSolidColor : 0;
    bool patterned = useP && brush && pbo->iSolidColor == 0xFFFFFFFF;
    Surface* patSurf = patterned ? LookupSurface(brush->pattern) : nullptr;
    if (patterned && !patSurf) patterned = false;
    const SURFOBJ* patSo = patSurf ? &patSurf->so : nullptr;
    Translator srcX(pxlo), patX(patterned ? brush->xlate : nullptr);
    auto patternAt = [&](LONG x, LONG y) {
        LONG w = patSo->sizlBitmap.cx, h = patSo->sizlBitmap.cy;
        LONG px = static_cast<LONG>(((static_cast<int64_t>(x) - brushOrg.x) % w + w) % w);
        LONG py = static_cast<LONG>(((static_cast<int64_t>(y) - brushOrg.y) % h + h) % h);
        return patX(ReadPixel(patSo, px, py));
    };
    int bpp = BitsPerPixel(psoTrg->iBitmapFormat);
    // Whole-byte formats take the common solid fills and plain copies a row at a time.
    if (!useM && bpp >= 8 && fg == 0xF0 && !patterned) {
        size_t bytes = static_cast<size_t>(bpp / 8);
        for (const RECTL& cr : rects)
            for (LONG y = cr.top; y < cr.bottom; ++y) {
                BYTE* row = static_cast<BYTE*>(psoTrg->pvScan0) +
                            static_cast<ptrdiff_t>(y) * psoTrg->lDelta;
                for (LONG x = cr.left; x < cr.right; ++x)
                    for (size_t k = 0; k < bytes; ++k)
                        row[x * bytes + k] = static_cast<BYTE>(solid >> (8 * k));
            }
        return TRUE;
    }
    if (!useM && bpp >= 8 && fg == 0xCC && !snap &&
        psoSrc->iBitmapFormat == psoTrg->iBitmapFormat && srcX.identity &&
        srcX.mask == 0xFFFFFFFF) {
        size_t bytes = static_cast<size_t>(bpp / 8);
        for (const RECTL& cr : rects) {
            // Only the part that the source covers is copied.
            int64_t l = std::max<int64_t>(cr.left, -sdx), t = std::max<int64_t>(cr.top, -sdy);
            int64_t rr = std::min<int64_t>(cr.right, psoSrc->sizlBitmap.cx - sdx);
            int64_t bb = std::min<int64_t>(cr.bottom, psoSrc->sizlBitmap.cy - sdy);
            if (l >= rr || t >= bb) continue;
            for (int64_t y = t; y < bb; ++y) {
                const BYTE* in = static_cast<const BYTE*>(psoSrc->pvScan0) +
                                 static_cast<ptrdiff_t>(y + sdy) * psoSrc->lDelta;
                BYTE* out = static_cast<BYTE*>(psoTrg->pvScan0) +
                            static_cast<ptrdiff_t>(y) * psoTrg->lDelta;
                std::memcpy(out + l * bytes, in + (l + sdx) * bytes,
                            static_cast<size_t>(rr - l) * bytes);
            }
        }
        return TRUE;
    }
    for (const RECTL& cr : rects) {
        for (LONG y = cr.top; y < cr.bottom; ++y) {
            for (LONG x = cr.left; x < cr.right; ++x) {
                BYTE rop = fg;
                if (useM) {
                    LONG mx, my;
                    if (brushMask) {
                        LONG w = maskSo->sizlBitmap.cx, h = maskSo->sizlBitmap.cy;
                        mx =
                            static_cast<LONG>(((static_cast<int64_t>(x) - brushOrg.x) % w + w) % w);
                        my =
                            static_cast<LONG>(((static_cast<int64_t>(y) - brushOrg.y) % h + h) % h);
                    } else {
                        int64_t a = static_cast<int64_t>(maskPt.x) + x - r.left;
                        int64_t b = static_cast<int64_t>(maskPt.y) + y - r.top;
                        bool inside = a >= 0 && b >= 0 && a < maskSo->sizlBitmap.cx &&
                                      b < maskSo->sizlBitmap.cy;
                        mx = inside ? static_cast<LONG>(a) : -1;
                        my = inside ? static_cast<LONG>(b) : -1;
                    }
                    bool on = mx >= 0 && my >= 0 && mx < maskSo->sizlBitmap.cx &&
                              my < maskSo->sizlBitmap.cy && ReadPixel(maskSo, mx, my);
                    rop = on ? fg : bg;
                }
                ULONG S = 0, P = 0, D = 0;
                if (RopUsesSource(rop)) {
                    LONG sx, sy;
                    if (!srcAt(x, y, sx, sy)) continue;
                    ULONG raw = snap
                                    ? snapshot[static_cast<size_t>(y - sb.top) * sw + (x - sb.left)]
                                    : ReadPixel(psoSrc, sx, sy);
                    S = srcX(raw);
                }
                if (RopUsesPattern(rop)) P = patterned ? patternAt(x, y) : solid;
                if (RopUsesDest(rop)) D = ReadPixel(psoTrg, x, y);
                WritePixel(psoTrg, x, y, ApplyRop3(rop, P, S, D) & fmask);
            }
        }
    }
    return TRUE;
}

WINPLAT_API BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                             RECTL* prclDest, POINTL* pptlSrc) {
    if (!LookupSurface(psoDest) || !LookupSurface(psoSrc) || !prclDest || !pptlSrc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!HasBits(psoSrc)) return FALSE;  // the device keeps no pixels to read back
    if (!HasBits(psoDest) && DriverBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc,
                                          nullptr, nullptr, nullptr, 0xCCCC))
        return TRUE;
    return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr,
                     nullptr, 0xCCCC);
}

namespace {

// 8 x 8 ordered-dither thresholds (1..63 over 64 levels).
const BYTE kBayer8[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                            {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                            {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                            {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

BOOL StretchCore(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                 POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode,
                 BRUSHOBJ* pbo, DWORD rop4, bool transparent, ULONG transColor) {
    if (!LookupSurface(psoDest) || !LookupSurface(psoSrc) || !prclDest || !prclSrc ||
        !HasBits(psoSrc)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (psoMask && (!HasBits(psoMask) || psoMask->iBitmapFormat != BMF_1BPP)) return FALSE;
    RECTL d = Ordered(*prclDest), s = Ordered(*prclSrc);
    bool flipX = (prclDest->right < prclDest->left) != (prclSrc->right < prclSrc->left);
    bool flipY = (prclDest->bottom < prclDest->top) != (prclSrc->bottom < prclSrc->top);
    int64_t W64 = static_cast<int64_t>(d.right) - d.left,
            H64 = static_cast<int64_t>(d.bottom) - d.top;
    int64_t SW64 = static_cast<int64_t>(s.right) - s.left,
            SH64 = static_cast<int64_t>(s.bottom) - s.top;
    if (W64 <= 0 || H64 <= 0 || SW64 <= 0 || SH64 <= 0) return TRUE;
    if (std::max({W64, H64, SW64, SH64}) > (1 << 30)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LONG W = static_cast<LONG>(W64), H = static_cast<LONG>(H64), SW = static_cast<LONG>(SW64),
         SH = static_cast<LONG>(SH64);
    RECTL vis = Intersect(d, RECTL{0, 0, psoDest->sizlBitmap.cx, psoDest->sizlBitmap.cy});
    if (pco && pco->iDComplexity != DC_TRIVIAL) vis = Intersect(vis, pco->rclBounds);
    if (IsEmpty(vis)) return TRUE;
    ULONG dfmt = BitsPerPixel(psoDest->iBitmapFormat) ? psoDest->iBitmapFormat : BMF_24BPP;
    LONG VW = vis.right - vis.left, VH = vis.bottom - vis.top;
    TempBitmap t(VW, VH, dfmt);
    bool needMask = psoMask || transparent;
    TempBitmap m(needMask ? VW : 1, needMask ? VH : 1, BMF_1BPP);
    if (!t || !m) return FALSE;
    POINTL ht = pptlHTOrg ? *pptlHTOrg : POINTL{0, 0};
    Translator xl(pxlo);
    Xlate* xr = LookupXlate(pxlo);
    const Palette* srcPal = xr && xr->hasSrc ? &xr->src : nullptr;
    auto toRgb = [&](ULONG pixel) {
        return srcPal ? PaletteRgb(*srcPal, pixel)
                      : PixelToRgb(pixel, psoSrc->iBitmapFormat, nullptr, true);
    };
    ULONG white = RgbToPixel(0xFFFFFF, dfmt, pxlo), black = RgbToPixel(0, dfmt, pxlo);
    auto srcRange = [](LONG i, LONG n, LONG sn, LONG& a, LONG& b) {
        a = static_cast<LONG>(static_cast<int64_t>(i) * sn / n);
        b = static_cast<LONG>((static_cast<int64_t>(i) + 1) * sn / n);
        if (b <= a) b = a + 1;
    };
    auto clampX = [&](LONG x) { return std::clamp<LONG>(x, 0, psoSrc->sizlBitmap.cx - 1); };
    auto clampY = [&](LONG y) { return std::clamp<LONG>(y, 0, psoSrc->sizlBitmap.cy - 1); };
    for (LONG y = vis.top; y < vis.bottom; ++y) {
        LONG j = y - d.top;
        if (flipY) j = H - 1 - j;
        LONG ya, yb;
        srcRange(j, H, SH, ya, yb);
        LONG yc = static_cast<LONG>((2 * static_cast<int64_t>(j) + 1) * SH /
                                    (2 * static_cast<int64_t>(H)));
        for (LONG x = vis.left; x < vis.right; ++x) {
            LONG i = x - d.left;
            if (flipX) i = W - 1 - i;
            LONG xa, xb;
            srcRange(i, W, SW, xa, xb);
            LONG xc = static_cast<LONG>((2 * static_cast<int64_t>(i) + 1) * SW /
                                        (2 * static_cast<int64_t>(W)));
            ULONG out = 0;
            bool keep = true;
            LONG sx = clampX(s.left + xc), sy = clampY(s.top + yc);
            if (transparent) {
                ULONG raw = ReadPixel(psoSrc, sx, sy);
                keep = raw != transColor;
                out = xl(raw);
            } else if (iMode == HALFTONE) {
                uint64_t rs = 0, gs = 0, bs = 0, n = 0;
                for (LONG yy = ya; yy < yb; ++yy)
                    for (LONG xx = xa; xx < xb; ++xx) {
                        ULONG c = toRgb(ReadPixel(psoSrc, clampX(s.left + xx), clampY(s.top + yy)));
                        rs += c & 0xFF;
                        gs += (c >> 8) & 0xFF;
                        bs += (c >> 16) & 0xFF;
                        ++n;
                    }
                ULONG rgb = static_cast<ULONG>((rs / n) | ((gs / n) << 8) | ((bs / n) << 16));
                if (dfmt == BMF_1BPP) {
                    ULONG lum =
                        ((rgb & 0xFF) * 30 + ((rgb >> 8) & 0xFF) * 59 + ((rgb >> 16) & 0xFF) * 11) /
                        100;
                    LONG px = ((x - ht.x) % 8 + 8) % 8, py = ((y - ht.y) % 8 + 8) % 8;
                    ULONG threshold = (kBayer8[py][px] * 255 + 32) / 64 + 2;
                    out = lum >= threshold ? white : black;
                } else {
                    out = RgbToPixel(rgb, dfmt, pxlo);
                }
            } else if ((iMode == BLACKONWHITE || iMode == WHITEONBLACK) &&
                       (xb - xa > 1 || yb - ya > 1)) {
                // Shrinking keeps black (AND) or white (OR) details of the merged pixels.
                bool first = true;
                for (LONG yy = ya; yy < yb; ++yy)
                    for (LONG xx = xa; xx < xb; ++xx) {
                        ULONG v = xl(ReadPixel(psoSrc, clampX(s.left + xx), clampY(s.top + yy)));
                        out = first ? v : (iMode == BLACKONWHITE ? (out & v) : (out | v));
                        first = false;
                    }
            } else {
                out = xl(ReadPixel(psoSrc, sx, sy));
            }
            if (psoMask) {
                LONG mx = (pptlMask ? pptlMask->x : 0) + (sx - s.left);
                LONG my = (pptlMask ? pptlMask->y : 0) + (sy - s.top);
                bool on = mx >= 0 && my >= 0 && mx < psoMask->sizlBitmap.cx &&
                          my < psoMask->sizlBitmap.cy && ReadPixel(psoMask, mx, my);
                keep = keep && on;
            }
            WritePixel(t.so, x - vis.left, y - vis.top, out);
            if (needMask) WritePixel(m.so, x - vis.left, y - vis.top, keep ? 1 : 0);
        }
    }
    ROP4 r4 = rop4;
    if (needMask && ((r4 & 0xFF) == ((r4 >> 8) & 0xFF))) r4 = (r4 & 0xFF) | 0xAA00;
    return Compose(psoDest, pco, vis, needMask ? m.so : nullptr, t.so, pbo, nullptr, r4);
}

}  // namespace

WINPLAT_API BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                               XLATEOBJ* pxlo, COLORADJUSTMENT* /*pca*/, POINTL* pptlHTOrg,
                               RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
    return StretchCore(psoDest, psoSrc, psoMask, pco, pxlo, pptlHTOrg, prclDest, prclSrc, pptlMask,
                       iMode, nullptr, 0xCCCC, false, 0);
}

WINPLAT_API BOOL EngStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                  XLATEOBJ* pxlo, COLORADJUSTMENT* /*pca*/, POINTL* pptlHTOrg,
                                  RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode,
                                  BRUSHOBJ* pbo, DWORD rop4) {
    return StretchCore(psoDest, psoSrc, psoMask, pco, pxlo, pptlHTOrg, prclDest, prclSrc, pptlMask,
                       iMode, pbo, rop4, false, 0);
}

WINPLAT_API BOOL EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                   RECTL* prclDst, RECTL* prclSrc, ULONG iTransColor,
                                   ULONG /*ulReserved*/) {
    return StretchCore(psoDst, psoSrc, nullptr, pco, pxlo, nullptr, prclDst, prclSrc, nullptr,
                       COLORONCOLOR, nullptr, 0xCCCC, true, iTransColor);
}

WINPLAT_API BOOL EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex,
                                 ULONG nVertex, PVOID pMesh, ULONG nMesh, RECTL* prclExtents,
                                 POINTL* /*pptlDitherOrg*/, ULONG ulMode) {
    if (!LookupSurface(psoDest) || !pVertex || !pMesh || nVertex == 0 ||
        ulMode > GRADIENT_FILL_TRIANGLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECTL ext{0, 0, psoDest->sizlBitmap.cx, psoDest->sizlBitmap.cy};
    if (prclExtents) ext = Intersect(ext, Ordered(*prclExtents));
    if (pco && pco->iDComplexity != DC_TRIVIAL) ext = Intersect(ext, pco->rclBounds);
    if (IsEmpty(ext)) return TRUE;
    ULONG dfmt = BitsPerPixel(psoDest->iBitmapFormat) ? psoDest->iBitmapFormat : BMF_24BPP;
    LONG VW = ext.right - ext.left, VH = ext.bottom - ext.top;
    TempBitmap t(VW, VH, dfmt), m(VW, VH, BMF_1BPP);
    if (!t || !m) return FALSE;
    auto put = [&](LONG x, LONG y, double r, double g, double b) {
        if (x < ext.left || y < ext.top || x >= ext.right || y >= ext.bottom) return;
        auto c8 = [](double v) { return static_cast<ULONG>(std::clamp(v / 256.0, 0.0, 255.0)); };
        ULONG rgb = c8(r) | (c8(g) << 8) | (c8(b) << 16);
        WritePixel(t.so, x - ext.left, y - ext.top,
                   pxlo ? Xl(pxlo, rgb) : RgbToPixel(rgb, dfmt, nullptr));
        WritePixel(m.so, x - ext.left, y - ext.top, 1);
    };
    if (ulMode == GRADIENT_FILL_TRIANGLE) {
        auto* tri = static_cast<GRADIENT_TRIANGLE*>(pMesh);
        for (ULONG k = 0; k < nMesh; ++k) {
            if (tri[k].Vertex1 >= nVertex || tri[k].Vertex2 >= nVertex || tri[k].Vertex3 >= nVertex)
                return FALSE;
            const TRIVERTEX& a = pVertex[tri[k].Vertex1];
            const TRIVERTEX& b = pVertex[tri[k].Vertex2];
            const TRIVERTEX& c = pVertex[tri[k].Vertex3];
            const double ax = a.x, ay = a.y, bx = b.x, by = b.y, cx = c.x, cy = c.y;
            double det = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
            if (det == 0) continue;
            LONG x0 = std::max(ext.left, std::min({a.x, b.x, c.x})),
                 x1 = std::min(ext.right, std::max({a.x, b.x, c.x}));
            LONG y0 = std::max(ext.top, std::min({a.y, b.y, c.y})),
                 y1 = std::min(ext.bottom, std::max({a.y, b.y, c.y}));
            for (LONG y = y0; y < y1; ++y)
                for (LONG x = x0; x < x1; ++x) {
                    double px = x + 0.5, py = y + 0.5;
                    double wb = ((px - ax) * (cy - ay) - (cx - ax) * (py - ay)) / det;
                    double wc = ((bx - ax) * (py - ay) - (px - ax) * (by - ay)) / det;
                    double wa = 1 - wb - wc;
                    if (wa < 0 || wb < 0 || wc < 0) continue;
                    put(x, y, wa * a.Red + wb * b.Red + wc * c.Red,
                        wa * a.Green + wb * b.Green + wc * c.Green,
                        wa * a.Blue + wb * b.Blue + wc * c.Blue);
                }
        }
    } else {
        auto* gr = static_cast<GRADIENT_RECT*>(pMesh);
        for (ULONG k = 0; k < nMesh; ++k) {
            if (gr[k].UpperLeft >= nVertex || gr[k].LowerRight >= nVertex) return FALSE;
            const TRIVERTEX& a = pVertex[gr[k].UpperLeft];
            const TRIVERTEX& b = pVertex[gr[k].LowerRight];
            RECTL r = Ordered(RECTL{a.x, a.y, b.x, b.y});
            // Colours run from the upper-left vertex to the lower-right one.
            const TRIVERTEX& c0 =
                (ulMode == GRADIENT_FILL_RECT_H ? a.x <= b.x : a.y <= b.y) ? a : b;
            const TRIVERTEX& c1 = &c0 == &a ? b : a;
            double span = ulMode == GRADIENT_FILL_RECT_H ? static_cast<double>(r.right) - r.left
                                                         : static_cast<double>(r.bottom) - r.top;
            RECTL v = Intersect(r, ext);
            for (LONG y = v.top; y < v.bottom; ++y)
                for (LONG x = v.left; x < v.right; ++x) {
                    double f = span > 0 ? (ulMode == GRADIENT_FILL_RECT_H
                                               ? static_cast<double>(x) - r.left
                                               : static_cast<double>(y) - r.top) /
                                              span
                                        : 0;
                    put(x, y, c0.Red + (c1.Red - static_cast<double>(c0.Red)) * f,
                        c0.Green + (c1.Green - static_cast<double>(c0.Green)) * f,
                        c0.Blue + (c1.Blue - static_cast<double>(c0.Blue)) * f);
                }
        }
    }
    return Compose(psoDest, pco, ext, m.so, t.so, nullptr, nullptr, 0xAACC);
}
