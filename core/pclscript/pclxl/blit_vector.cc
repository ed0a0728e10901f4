// Blits on the vector surface: images and fills in PCL XL, chosen by which
// of pattern, source and destination the ROP3 uses.
#include <algorithm>
#include <cstdint>

#include "pclscript/pclxl/gstate.h"
#include "pclscript/pclxl/image.h"
#include "pclscript/pclxl/path.h"
#include "pclscript/pclxl/pattern.h"
#include "pclscript/render/blit.h"
#include "pclscript/record/emf_record.h"
#include "pclscript/render/draw_gate.h"
#include "pclscript/render/brush.h"

namespace pclscript {
namespace {

bool IsComplex(const CLIPOBJ* clip) {
    return clip && clip->iDComplexity == DC_COMPLEX;
}

// The source rectangle of clip rectangle c of a copy to `target` from `sp`,
// cut to the source.
RECTL SourceOf(const RECTL& c, const RECTL& target, const POINTL& sp, const SURFOBJ* source) {
    const int64_t l = int64_t(sp.x) + (int64_t(c.left) - target.left);
    const int64_t t = int64_t(sp.y) + (int64_t(c.top) - target.top);
    const int64_t r = l + (int64_t(c.right) - c.left);
    const int64_t b = t + (int64_t(c.bottom) - c.top);
    auto cut = [](int64_t v, LONG hi) { return LONG(std::clamp<int64_t>(v, 0, hi)); };
    return RECTL{cut(l, source->sizlBitmap.cx), cut(t, source->sizlBitmap.cy),
                 cut(r, source->sizlBitmap.cx), cut(b, source->sizlBitmap.cy)};
}

RECTL OverlapOf(const RECTL& a, const RECTL& b) {
    return RECTL{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
}

// The part `dst` of `piece` (a part of `target`) whose source, in a copy to
// `target` from `sp`, lies on the source surface, and that source `src`:
// the two of one size, so that the printer scales nothing the drawing did
// not. False when nothing is left.
bool OneToOnePiece(const RECTL& piece, const RECTL& target, const POINTL& sp, const SURFOBJ* source,
                   RECTL* dst, RECTL* src) {
    if (piece.left >= piece.right || piece.top >= piece.bottom) return false;
    const int64_t l = int64_t(sp.x) + (int64_t(piece.left) - target.left);
    const int64_t t = int64_t(sp.y) + (int64_t(piece.top) - target.top);
    const int64_t r = l + (int64_t(piece.right) - piece.left);
    const int64_t b = t + (int64_t(piece.bottom) - piece.top);
    const int64_t cl = std::max<int64_t>(l, 0), ct = std::max<int64_t>(t, 0);
    const int64_t cr = std::min<int64_t>(r, source->sizlBitmap.cx);
    const int64_t cb = std::min<int64_t>(b, source->sizlBitmap.cy);
    if (cl >= cr || ct >= cb) return false;
    *src = RECTL{LONG(cl), LONG(ct), LONG(cr), LONG(cb)};
    *dst = RECTL{LONG(piece.left + (cl - l)), LONG(piece.top + (ct - t)),
                 LONG(piece.right - (r - cr)), LONG(piece.bottom - (b - cb))};
    return true;
}

bool In(BYTE rop, std::initializer_list<BYTE> set) {
    return std::find(set.begin(), set.end(), rop) != set.end();
}

// The pattern-and-destination group: a fill of the rectangle or clip.
int FillWithBrush(PdevContext* pdev, SURFOBJ* target, CLIPOBJ* clip, bool complex,
                  const RECTL& rect, BRUSHOBJ* brush, POINTL* origin, BYTE rop3, BOOL transparent) {
    if (!brush) return 0;
    if (complex)
        return FillClipWithBrush(pdev, target, clip, brush, origin, rop3, transparent) ? 1 : 0;
    if (brush->iSolidColor == 0xFFFFFFFF)
        return FillRectWithPatternBrush(pdev, target, &rect, brush, origin, rop3, transparent) ? 1
                                                                                               : 0;
    return FillRectWithSolidBrush(pdev, &rect, brush->iSolidColor, rop3, transparent) == 1 ? 1 : 0;
}

}  // namespace

BOOL ClipTargetRect(CLIPOBJ* clip, const RECTL* target, RECTL* out) {
    if (clip && clip->iDComplexity == DC_COMPLEX) return FALSE;
    if (clip && clip->iDComplexity == DC_RECT) {
        *out = clip->rclBounds;
        if (target) {
            out->left = std::max(out->left, target->left);
            out->top = std::max(out->top, target->top);
            out->right = std::min(out->right, target->right);
            out->bottom = std::min(out->bottom, target->bottom);
        }
        return TRUE;
    }
    if (!target) return FALSE;
    *out = *target;
    return TRUE;
}

BOOL ClipSourceRect(CLIPOBJ* clip, SURFOBJ* source, const POINTL* sp, const RECTL* target,
                    RECTL* out) {
    if (!source || !sp || !target) return FALSE;
    RECTL c = *target;
    if (clip && clip->iDComplexity != DC_TRIVIAL) ClipTargetRect(clip, target, &c);
    *out = SourceOf(c, *target, *sp, source);
    return out->right > out->left && out->bottom > out->top;
}

BOOL ComplexClipBlit(PdevContext* pdev, CLIPOBJ* clip, SURFOBJ* source, XLATEOBJ* xlate,
                     const RECTL* target, RECTL* sourceRect, const POINTL* sp, DWORD rop3,
                     const TransparencyKey* key) {
    if (!pdev || !clip || !source || !target || !sourceRect || !sp) return FALSE;
    RECTL piece{}, src{};
    // Under the printer's own clip the whole drawing goes as one image.
    if (SendClipPath(pdev, clip, nullptr)) {
        if (!OneToOnePiece(*target, *target, *sp, source, &piece, &src)) return TRUE;
        *sourceRect = src;
        return WriteImage(pdev, source, xlate, &piece, &src, sp, rop3, 0, key) > 0 ? TRUE : FALSE;
    }
    // A clip whose path cannot be had: the drawing piece by piece, each piece
    // the part of one clip rectangle the drawing covers, copied one to one.
    // The pieces bound themselves, so that the printer clips to the page,
    // never to what an earlier drawing left it.
    struct {
        ULONG c;
        RECTL r[20];
    } e{};
    bool first = true;
    CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
    BOOL more = TRUE;
    while (more) {
        e.c = 0;
        more = CLIPOBJ_bEnum(clip, sizeof(e), reinterpret_cast<ULONG*>(&e));
        for (ULONG i = 0; i < e.c && i < 20; ++i) {
            const RECTL cut = OverlapOf(e.r[i], *target);
            if (!OneToOnePiece(cut, *target, *sp, source, &piece, &src)) continue;
            *sourceRect = src;
            if (first) {
                WriteClipRectangle(pdev, nullptr);
                // Nothing is on the page yet: a source the printer cannot take
                // is still the engine's to break down.
                const int sent = WriteImage(pdev, source, xlate, &piece, &src, sp, rop3, 0, key);
                if (sent <= 0) return FALSE;
                first = false;
            } else if (BeginImageOutput(pdev, &piece)) {
                DispatchImageWriter(pdev, source, xlate, &piece, &src, rop3, key);
            }
        }
    }
    return TRUE;
}

namespace {

// A blit through the call's mask, in the passes above. 0 hands it to the
// engine: a model without the two-pass image form, or a ROP3 of pattern and
// source that no pass of an opaque image can keep off the uncovered page.
int MaskedVectorBlt(PdevContext* pdev, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                    XLATEOBJ* xlate, RECTL* r, POINTL* sp, POINTL* maskPoint, BRUSHOBJ* brush,
                    BYTE fg, BYTE bg) {
    if (!(pdev->modelCaps & kCapPlatformBit4) || !maskPoint || !mask->pvScan0 ||
        mask->iBitmapFormat != BMF_1BPP)
        return 0;
    const bool usesSource = RopUsesSource(fg);
    MaskedPass passes[2];
    int count = 0;
    SURFOBJ* image = source;
    POINTL at{};
    XLATEOBJ* imageXlate = xlate;
    if (usesSource) {
        // The mask's pass would be on the page before a source the
        // printer cannot take is found out.
        if (RopUsesPattern(fg) || bg != 0xAA || !source || !sp || !source->pvScan0 ||
            !TakesSourceColours(pdev, source->iBitmapFormat, xlate))
            return 0;
        count = MaskedSourcePasses(fg, passes);
        if (!count) return 0;
        at = *sp;
    } else {
        // The fill's own colour or pattern is the brush; the mask's image is
        // the source that chooses where it applies.
        const bool solid = In(fg, {0x00, 0x55, 0xFF});
        if (solid) {
            if (!SetBrushColor(pdev, fg == 0xFF ? 0xFFFFFF : 0)) return -1;
        } else if (!SelectFillBrush(pdev, brush, FALSE)) {
            return 0;
        }
        passes[0] = MaskedPass{true, MaskedFillRop(fg, bg), 0};
        count = 1;
        image = mask;
        at = *maskPoint;
        imageXlate = nullptr;
    }
    const POINTL offset{LONG(int64_t(maskPoint->x) - at.x), LONG(int64_t(maskPoint->y) - at.y)};
    WriteTransparency(pdev, FALSE);
    if (!IsComplex(clip) && !IsClipAlreadySent(pdev, clip)) WriteClipRectangle(pdev, nullptr);
    RECTL rect{};
    const bool complex = !ClipTargetRect(clip, r, &rect);
    RECTL src{};
    if (!complex && !ClipSourceRect(clip, image, &at, r, &src)) return 0;
    for (int i = 0; i < count; ++i) {
        TransparencyKey key{passes[i].maskImage ? 1u : 0u, 0};
        key.mask = mask;
        key.maskOffset = offset;
        key.fill = passes[i].fill;
        if (complex) {
            if (ComplexClipBlit(pdev, clip, image, imageXlate, r, &src, &at, passes[i].rop3, &key))
                continue;
            // A first pass already on the page cannot be taken back by the engine.
            return i == 0 ? 0 : -1;
        }
        const int sent =
            WriteImage(pdev, image, imageXlate, &rect, &src, &at, passes[i].rop3, 0, &key);
        // A first pass already on the page cannot be taken back by the engine.
        if (sent <= 0) return i == 0 ? sent : -1;
    }
    return 1;
}

}  // namespace

int VectorBitBlt(PdevContext* pdev, SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                 XLATEOBJ* xlate, RECTL* r, POINTL* sp, POINTL* maskPoint, BRUSHOBJ* brush,
                 POINTL* origin, ROP4 rop4) {
    const BYTE fg = BYTE(rop4), bg = BYTE(rop4 >> 8);
    if (fg != bg && bg != 0xAA) return 0;
    switch (OwnEmfDispatch(pdev)) {
        case OwnEmfRoute::kDone:
            return 1;
        case OwnEmfRoute::kRecord:
            return RecordEmfBitBlt(pdev, target, source, mask, clip, xlate, r, sp, maskPoint, brush,
                                   origin, rop4)
                       ? 1
                       : -1;
        case OwnEmfRoute::kDraw:
            break;
    }
    if (RopUsesPattern(fg) && brush && brush->iSolidColor == 0xFFFFFFFF) {
        auto* rb = static_cast<RealizedBrush*>(brush->pvRbrush ? brush->pvRbrush
                                                               : BRUSHOBJ_pvGetRbrush(brush));
        if (!rb) return -1;
        BYTE sourceRop;
        if (!(pdev->modelCaps & kCapModeBit7) &&
            (rb->paletteCount > 256 || rb->width % 8 || rb->height % 8) &&
            !PatternRopToSourceRop(fg, &sourceRop))
            return 0;
    }
    // The destination as it is: not even the clip is sent.
    if (fg == 0xAA) return 1;
    // The mask chooses between the two ROP3s: the page must stay as it is
    // where it is 0, whatever the source holds there.
    if (mask && fg != bg)
        return MaskedVectorBlt(pdev, source, mask, clip, xlate, r, sp, maskPoint, brush, fg, bg);
    const BOOL transparent = bg == 0xAA ? TRUE : FALSE;
    if (!IsComplex(clip) && !IsClipAlreadySent(pdev, clip)) WriteClipRectangle(pdev, nullptr);
    RECTL rect{};
    const bool complex = !ClipTargetRect(clip, r, &rect);
    RECTL src{};

    if (In(fg, {0x00, 0x55, 0xFF})) {
        const COLORREF color = fg == 0xFF ? 0xFFFFFF : 0;
        if (complex) {
            BRUSHOBJ solid{};
            solid.iSolidColor = color;
            return FillClipWithBrush(pdev, target, clip, &solid, origin, fg, transparent) ? 1 : 0;
        }
        return FillRectWithSolidBrush(pdev, &rect, color, fg, transparent) == 1 ? 1 : 0;
    }
    if (In(fg, {0x05, 0x0A, 0x0F, 0x50, 0x5A, 0x5F, 0xA0, 0xA5, 0xAF, 0xF0, 0xF5, 0xFA}))
        return FillWithBrush(pdev, target, clip, complex, rect, brush, origin, fg, transparent);
    if (!source || !sp) return 0;
    if (In(fg, {0x11, 0x22, 0x33, 0x44, 0x66, 0x77, 0x88, 0x99, 0xBB, 0xCC, 0xDD, 0xEE})) {
        WriteTransparency(pdev, transparent);
        if (complex) return ComplexClipBlit(pdev, clip, source, xlate, r, &src, sp, fg) ? 1 : 0;
        if (!ClipSourceRect(clip, source, sp, r, &src)) return 0;
        return WriteImage(pdev, source, xlate, &rect, &src, sp, fg, 0, nullptr);
    }
    static const BYTE kWithSource[] = {0x03, 0x0C, 0x30, 0x3C, 0x3F, 0xC0, 0xC3, 0xCF, 0xF3, 0xFC};
    static const BYTE kOnCopy[] = {0x05, 0x0A, 0x50, 0x5A, 0x5F, 0xA0, 0xA5, 0xAF, 0xF5, 0xFA};
    for (size_t i = 0; i < sizeof(kWithSource); ++i) {
        if (fg != kWithSource[i]) continue;
        if (!complex && !ClipSourceRect(clip, source, sp, r, &src)) return 0;
        WriteTransparency(pdev, transparent);
        const int copied =
            complex ? (ComplexClipBlit(pdev, clip, source, xlate, r, &src, sp, 0xCC) ? 1 : 0)
                    : WriteImage(pdev, source, xlate, &rect, &src, sp, 0xCC, 0, nullptr);
        if (copied <= 0) return copied;
        return FillWithBrush(pdev, target, clip, complex, rect, brush, origin, kOnCopy[i], FALSE);
    }
    if (!complex && !ClipSourceRect(clip, source, sp, r, &src)) return 0;
    if (!SelectFillBrush(pdev, brush, transparent)) return 0;
    WriteTransparency(pdev, transparent);
    if (complex) return ComplexClipBlit(pdev, clip, source, xlate, r, &src, sp, fg) ? 1 : 0;
    return WriteImage(pdev, source, xlate, &rect, &src, sp, fg, 0, nullptr);
}

}  // namespace pclscript
