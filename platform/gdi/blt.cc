// Bit-block transfers between DCs and from DIBs, transparent and alpha
// blits, and gradient fills.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "../engine/rows.h"
#include "internal.h"

namespace winplat::gdi {
namespace {

// Public blit calls check their handles, write a metafile record when the DC has a recorder, stop
// there for a pure metafile DC, and otherwise draw. Most drawing meets in Transfer, which maps the
// logical rectangle to device pixels, resamples the source when the transform turns it, and calls
// the printer device or the engine on a memory surface; alpha blends and gradients have routines
// of their own. Translations, clips and brushes made on the way are registered with a guard that
// frees them on return, or passes them to the printer's page, because the page is drawn into its
// bands later.
struct Cleanup {
    // Release steps in the order the objects were made. A step with an empty body still has a use:
    // the shared pointers it captures keep their bitmaps alive.
    std::vector<std::function<void()>> fns;
    // Not owned. It must point to a DC that outlives this object, because the destructor writes to
    // its list.
    DCObj* printer = nullptr;
    // With a printer set, the steps move to its page cleanup list and run later; otherwise they
    // run at once, newest first, so that an object goes before the ones it was built from.
    ~Cleanup() {
        if (printer)
            for (auto& f : fns) printer->pageCleanup.push_back(std::move(f));
        else
            for (auto it = fns.rbegin(); it != fns.rend(); ++it) (*it)();
    }
};

HPALETTE BgrPalette() {
    // Created at first use and then shared by all callers, so nobody may delete it.
    static HPALETTE p = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
    return p;
}

// Gives the palette used as the target side of a translation. The fallback palettes are static and
// shared, so the result must not be deleted by the caller.
HPALETTE DestPalette(const DCObj& dc) {
    HPALETTE p = TargetPalette(dc);
    if (p) return p;
    // Without a palette of its own a target takes its format's usual pixels.
    ULONG f = TargetFormat(dc);
    if (f == BMF_24BPP || f == BMF_32BPP) return BgrPalette();
    static HPALETTE gray = [] {
        std::vector<ULONG> c(256);
        // Index i stands for grey level i: 128 becomes 0x808080.
        for (ULONG i = 0; i < 256; ++i) c[i] = i * 0x010101;
        return EngCreatePalette(PAL_INDEXED, 256, c.data(), 0, 0, 0);
    }();
    static HPALETTE mono = [] {
        ULONG c[2] = {0, 0xFFFFFF};
        return EngCreatePalette(PAL_INDEXED, 2, c, 0, 0, 0);
    }();
    return f == BMF_1BPP ? mono : gray;
}

// Whether the DC's pixels are 24- or 32-bit with blue in the low byte, as the
// engine's own direct-colour bitmaps are: blits of those need no translation.
// A printer whose palette puts red in the low byte (or indexes its colours)
// needs one even at 24 bits.
bool TakesBgr(const DCObj& dc) {
    ULONG f = TargetFormat(dc);
    if (f != BMF_24BPP && f != BMF_32BPP) return false;
    const engine::Palette* p = engine::LookupPalette(TargetPalette(dc));
    // A target without a palette counts as blue-low, in line with DestPalette, which gives such a
    // target the same order.
    return !p || p->mode == PAL_BGR;
}

// A printer takes drawing only while a page is open, and a memory DC only with a surface. The
// drawing routines treat a false result as nothing to do, not as an error.
bool Drawable(const DCObj& dc) {
    if (dc.type == DCObj::Type::Memory) return TargetSurface(dc) != nullptr;
    return dc.type == DCObj::Type::Printer && dc.device && dc.inPage;
}

// The device rectangle of a logical one, corners in the given order (a
// reversed rectangle mirrors the picture); false when the transform turns it.
// Without a picture to turn, a turn by quarters leaves a rectangle too.
bool DestRect(const DCObj& dc, double x, double y, double cx, double cy, RECTL& out,
              bool quarterTurns = false) {
    // Two opposite corners are enough as long as the sides stay parallel to the axes, which is why
    // other turns are refused before the corners are mapped.
    Mat m = FullMat(dc);
    if (!m.Upright() && !(quarterTurns && m.SwapsAxes())) return false;
    double x0, y0, x1, y1;
    m.Apply(x, y, x0, y0);
    m.Apply(x + cx, y + cy, x1, y1);
    // The corners are not sorted. With an identity transform, x = 10 and cx = -4 give left 10 and
    // right 6, which the stretching calls read as a mirrored picture.
    out = RECTL{DeviceLong(x0), DeviceLong(y0), DeviceLong(x1), DeviceLong(y1)};
    return true;
}

// ROP3 from a raster-operation code.
BYTE Rop3(DWORD rop) {
    // SRCCOPY is 0x00CC0020, so its ROP3 is 0xCC.
    return static_cast<BYTE>((rop >> 16) & 0xFF);
}
// The ROP3 byte is a truth table in which source 0 and source 1 entries lie two bits apart. If any
// such pair differs, the source matters: 0xCC leaves 0x33, while PATCOPY's 0xF0 leaves 0.
bool UsesSource(BYTE r) {
    return ((r >> 2) ^ r) & 0x33;
}
// Pattern 0 and pattern 1 entries lie four bits apart: 0xF0 leaves 0x0F, so the brush is needed,
// while 0xCC leaves 0.
bool UsesPattern(BYTE r) {
    return ((r >> 4) ^ r) & 0x0F;
}

// Draws a 32-bit image (0x00RRGGBB, top-down) or an engine surface onto the
// DC: the source rectangle onto the logical destination rectangle.
struct Source {
    // Null for a fill that uses only the brush; Transfer then ignores the source rectangle.
    // Neither pointer is owned here.
    SURFOBJ* so = nullptr;
    // Null means that the source pixels already have the target's layout and are used as they are.
    XLATEOBJ* xlate = nullptr;
};

// A picture resampled for a turned destination: each pixel of a device box
// shows the source pixel under its centre, and a mask marks the pixels the
// picture covers (inside the logical rectangle, the source and its mask).
struct Warp {
    double x, y, cx, cy;  // the logical destination
    SURFOBJ* src;
    RECTL srcRect;
    SURFOBJ* mask;
    // The mask pixel that belongs to the top left corner of srcRect; the rest of the mask follows
    // from there.
    POINTL maskPt;

    // The source column under logical x (u across the destination), or -1.
    LONG Column(double lx) const {
        // Dividing by the signed extent handles mirrored destinations: with x = 10 and cx = -4,
        // logical 8 gives u = 0.5.
        const double u = (lx - x) / cx;
        // Written as a negated test so that the NaN from an extent of 0 is rejected as well.
        if (!(u >= 0 && u < 1)) return -1;
        // A source rectangle from 4 to 12 with u = 0.5 gives column 8. Columns outside the bitmap
        // are reported as -1, so they count as not covered.
        const LONG sx = srcRect.left + static_cast<LONG>(u * (srcRect.right - srcRect.left));
        return sx >= 0 && sx < src->sizlBitmap.cx ? sx : -1;
    }
    LONG Row(double ly) const {
        const double v = (ly - y) / cy;
        if (!(v >= 0 && v < 1)) return -1;
        const LONG sy = srcRect.top + static_cast<LONG>(v * (srcRect.bottom - srcRect.top));
        return sy >= 0 && sy < src->sizlBitmap.cy ? sy : -1;
    }
    bool Masked(LONG sx, LONG sy) const {
        if (!mask) return true;
        // With maskPt.x = 3 and srcRect.left = 8, source column 10 is looked up in mask column 5.
        // A position outside the mask counts as not covered.
        const LONG mx = maskPt.x + sx - srcRect.left, my = maskPt.y + sy - srcRect.top;
        return mx >= 0 && my >= 0 && mx < mask->sizlBitmap.cx && my < mask->sizlBitmap.cy &&
               engine::ReadPixel(mask, mx, my);
    }

    // Any turn: each pixel's centre taken back through the inverse transform.
    void Turned(const Mat& inv, const RECTL& bb, SURFOBJ* out, SURFOBJ* outMask) const {
        const LONG w = bb.right - bb.left, h = bb.bottom - bb.top;
        for (LONG j = 0; j < h; ++j)
            for (LONG i = 0; i < w; ++i) {
                double lx, ly;
                // The half steps to the pixel's centre. Sampling at the corner would shift the
                // picture by half a pixel and pick up columns just outside its edge.
                inv.Apply(bb.left + i + 0.5, bb.top + j + 0.5, lx, ly);
                const LONG sx = Column(lx), sy = Row(ly);
                // Skipped pixels keep the zero of a fresh mask, and this is what later leaves the
                // destination untouched there. The mask must therefore be clear on entry.
                if (sx < 0 || sy < 0 || !Masked(sx, sy)) continue;
                engine::WritePixel(out, i, j, engine::ReadPixel(src, sx, sy));
                engine::WritePixel(outMask, i, j, 1);
            }
    }

    // A turn by quarters: the inverse swaps the axes too, so logical x
    // follows the device row alone and logical y the device column, and each
    // device row shows one source column; the columns and rows found are
    // those Turned finds pixel by pixel. The source's part is swapped row
    // against column first, so that a device row is read from one row, and a
    // row that shows the column of the row drawn before it (a picture
    // stretched) is a copy of that row.
    bool QuarterTurned(const Mat& inv, const RECTL& bb, SURFOBJ* out, SURFOBJ* outMask) const {
        const LONG w = bb.right - bb.left, h = bb.bottom - bb.top;
        std::vector<LONG> columnOf(static_cast<size_t>(h)), rowOf(static_cast<size_t>(w));
        // The ranges start out inverted, the low ends past the bitmap and the high ends at -1, so
        // that the first hit sets both and a high end still at -1 means no hit.
        LONG c0 = src->sizlBitmap.cx, c1 = -1, r0 = src->sizlBitmap.cy, r1 = -1;
        for (LONG j = 0; j < h; ++j) {
            double lx, ly;
            // With the axes swapped, logical x does not depend on the device column, so one sample
            // per row will do. The next loop does the same for the columns.
            inv.Apply(bb.left + 0.5, bb.top + j + 0.5, lx, ly);
            const LONG sx = columnOf[static_cast<size_t>(j)] = Column(lx);
            if (sx >= 0) c0 = std::min(c0, sx), c1 = std::max(c1, sx);
        }
        for (LONG i = 0; i < w; ++i) {
            double lx, ly;
            inv.Apply(bb.left + i + 0.5, bb.top + 0.5, lx, ly);
            const LONG sy = rowOf[static_cast<size_t>(i)] = Row(ly);
            if (sy >= 0) r0 = std::min(r0, sy), r1 = std::max(r1, sy);
        }
        // Nothing of the source is visible. This is success with an empty mask, and it also keeps
        // the temporary bitmap from getting a negative size.
        if (c1 < 0 || r1 < 0) return true;
        // Row k of `swapped` is source column c0 + k from source row r0 on.
        engine::TempBitmap swapped(r1 - r0 + 1, c1 - c0 + 1, src->iBitmapFormat);
        if (!swapped) return false;
        // The rectangle's right and bottom are exclusive, while c1 and r1 are the last ones used,
        // hence the added 1.
        engine::TransposeBits(src, RECTL{c0, r0, c1 + 1, r1 + 1}, swapped.so);
        const int bpp = winplat::BitmapFormatBits(src->iBitmapFormat);
        auto rowAt = [](SURFOBJ* so, LONG y) {
            return static_cast<BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta;
        };
        // Rounded up to whole bytes: 10 pixels take 30 bytes at 24 bits and 2 bytes at 1 bit. The
        // product is formed in 64 bits so that a wide row cannot overflow it.
        const size_t outBytes = static_cast<size_t>((static_cast<int64_t>(w) * bpp + 7) / 8);
        const size_t maskBytes = static_cast<size_t>((w + 7) / 8);
        LONG last = -1;  // the device row drawn last
        for (LONG j = 0; j < h; ++j) {
            const LONG sx = columnOf[static_cast<size_t>(j)];
            // A row outside the picture is passed over without touching last, so the row copied
            // from is always one that was really drawn.
            if (sx < 0) continue;
            BYTE* o = rowAt(out, j);
            BYTE* om = rowAt(outMask, j);
            // Two rows with the same source column have the same pixels and the same coverage, so
            // both the picture and the mask row can be copied.
            if (last >= 0 && columnOf[static_cast<size_t>(last)] == sx) {
                std::memcpy(o, rowAt(out, last), outBytes);
                std::memcpy(om, rowAt(outMask, last), maskBytes);
                last = j;
                continue;
            }
            last = j;
            const BYTE* in = rowAt(swapped.so, sx - c0);
            for (LONG i = 0; i < w; ++i) {
                const LONG sy = rowOf[static_cast<size_t>(i)];
                if (sy < 0 || !Masked(sx, sy)) continue;
                // The transposed row begins at source row r0, so the index is relative to it, just
                // as the row itself was chosen relative to c0.
                engine::rows::PutPixel(o, bpp, i, engine::rows::GetPixel(in, bpp, sy - r0));
                // Mask bits run from the highest down: pixel 10 is bit 0x20 of byte 1.
                om[i >> 3] |= static_cast<BYTE>(0x80 >> (i & 7));
            }
        }
        return true;
    }
};

// The low byte of rop4 applies where the mask is set or absent, the next byte where it is clear.
// TRUE also covers the cases with nothing to draw, such as an empty clip.
BOOL Transfer(DCObj& dc, double x, double y, double cx, double cy, const Source& src, RECTL srcRect,
              SURFOBJ* mask, POINTL maskPt, ROP4 rop4, bool transparent, ULONG transColor) {
    if (!Drawable(dc)) return TRUE;
    Cleanup cu;
    if (dc.type == DCObj::Type::Printer) cu.printer = &dc;
    auto clip = EffectiveClip(dc);
    // No clip object means drawing is not limited, while one without rectangles means nothing is
    // visible.
    if (clip && clip->rects.empty()) return TRUE;
    BYTE fg = static_cast<BYTE>(rop4 & 0xFF), bg = static_cast<BYTE>((rop4 >> 8) & 0xFF);
    BRUSHOBJ* bo = nullptr;
    // The brush is realized only if one of the two operations reads it, so a plain copy works even
    // when a null brush is selected.
    if (UsesPattern(fg) || UsesPattern(bg)) {
        auto b = LookupAs<BrushObj>(dc.st.brush, Kind::Brush);
        bo = RealizeBrush(dc, b.get(), cu.fns);
        if (!bo) {
            // A null brush paints nothing where the pattern matters.
            return TRUE;
        }
    }
    RECTL dr;
    std::shared_ptr<BitmapObj> warped, warpedMask;
    // A fill has no picture to turn, so it may also take quarter turns as an ordinary rectangle;
    // with a source, only an upright transform passes.
    if (!DestRect(dc, x, y, cx, cy, dr, !src.so)) {
        // A turned destination: the source is resampled into the bounding box
        // with a mask of the pixels it covers.
        if (!src.so) return TRUE;
        // After a turn any of the four corners may be the outermost, so all of them go into the
        // bounds.
        DPath p;
        p.MoveTo(ToDevice(dc, x, y));
        p.LineTo(ToDevice(dc, x + cx, y));
        p.LineTo(ToDevice(dc, x + cx, y + cy));
        p.LineTo(ToDevice(dc, x, y + cy));
        RECTL bb = p.DeviceBounds();
        // A printer's surface may be one band of the page; the device draws
        // the page's blits into every band in turn, so the page is the area.
        if (dc.type == DCObj::Type::Printer)
            bb = engine::Intersect(bb, RECTL{0, 0, dc.width, dc.height});
        else if (SURFOBJ* t = TargetSurface(dc))
            bb = engine::Intersect(bb, RECTL{0, 0, t->sizlBitmap.cx, t->sizlBitmap.cy});
        if (engine::IsEmpty(bb)) return TRUE;
        LONG w = bb.right - bb.left, h = bb.bottom - bb.top;
        // The temporary picture is limited to 2 to the power 26 pixels, for example 8192 by 8192.
        // The product is taken in 64 bits so that the test itself cannot overflow.
        if (static_cast<int64_t>(w) * h > (int64_t{1} << 26)) return FALSE;
        // The copy has the source's depth and holds untranslated pixels, so the source's
        // translation still fits it below.
        warped =
            NewBitmap(w, -h, winplat::BitmapFormatBits(src.so->iBitmapFormat), nullptr, 0, true);
        warpedMask = NewBitmap(w, -h, 1, nullptr, 0, false);
        if (!warped || !warpedMask) return FALSE;
        const Warp warp{x, y, cx, cy, src.so, srcRect, mask, maskPt};
        const Mat full = FullMat(dc);
        Mat inv;
        // A transform that cannot be inverted flattens the picture to a line or a point, so there
        // is no area to paint.
        if (!full.Invert(inv)) return TRUE;
        if (full.SwapsAxes()) {
            if (!warp.QuarterTurned(inv, bb, warped->so, warpedMask->so)) return FALSE;
        } else {
            warp.Turned(inv, bb, warped->so, warpedMask->so);
        }
        Source s2{warped->so, src.xlate};
        RECTL sr{0, 0, w, h};
        // 0xAA is the operation that keeps the destination, so pixels of the bounding box outside
        // the turned picture stay as they are. A source copy becomes 0xAACC.
        ROP4 r4 = static_cast<ROP4>(fg | (0xAA << 8));
        POINTL mp{0, 0};
        if (dc.type == DCObj::Type::Printer)
            return dc.device->StretchBltROP(s2.so->hsurf, warpedMask->so->hsurf, clip, s2.xlate, bb,
                                            sr, mp, COLORONCOLOR, bo, r4);
        CLIPOBJ* co = engine::CreateClip(clip, POINTL{0, 0}, RECTL{0, 0, dc.width, dc.height});
        cu.fns.push_back([co] { engine::DeleteClip(co); });
        return EngStretchBltROP(TargetSurface(dc), s2.so, warpedMask->so, co, s2.xlate, nullptr,
                                nullptr, &bb, &sr, &mp, COLORONCOLOR, bo, r4);
    }
    ULONG mode = static_cast<ULONG>(dc.st.stretchMode);
    // A stretch mode outside the four known values falls back to COLORONCOLOR instead of reaching
    // the engine.
    if (mode < BLACKONWHITE || mode > HALFTONE) mode = COLORONCOLOR;
    if (dc.type == DCObj::Type::Printer) {
        const engine::ClipArg rc = clip;
        if (!src.so) {
            // A fill has no direction, so its corners are sorted: left 10 and right 6 become 6 and
            // 10.
            RECTL o{std::min(dr.left, dr.right), std::min(dr.top, dr.bottom),
                    std::max(dr.left, dr.right), std::max(dr.top, dr.bottom)};
            return dc.device->BitBlt(nullptr, nullptr, rc, nullptr, o, POINTL{0, 0}, POINTL{0, 0},
                                     bo, POINTL{dc.st.brushOrg.x, dc.st.brushOrg.y}, rop4);
        }
        // The transparent call has no place for a mask, a brush or a raster operation; its caller
        // passes none that would be lost.
        if (transparent)
            return dc.device->TransparentBlt(src.so->hsurf, rc, src.xlate, dr, srcRect, transColor);
        return dc.device->StretchBltROP(src.so->hsurf, mask ? mask->hsurf : nullptr, rc, src.xlate,
                                        dr, srcRect, maskPt, mode, bo, rop4);
    }
    SURFOBJ* t = TargetSurface(dc);
    // The clip object is limited to the DC's size even when no region is selected. It is
    // registered at once, so that each return below frees it.
    CLIPOBJ* co = engine::CreateClip(clip, POINTL{0, 0}, RECTL{0, 0, dc.width, dc.height});
    cu.fns.push_back([co] { engine::DeleteClip(co); });
    if (!src.so) {
        RECTL o{std::min(dr.left, dr.right), std::min(dr.top, dr.bottom),
                std::max(dr.left, dr.right), std::max(dr.top, dr.bottom)};
        // The pattern is aligned to the DC's brush origin, so neighbouring fills join without a
        // seam.
        POINTL org{dc.st.brushOrg.x, dc.st.brushOrg.y};
        return EngBitBlt(t, nullptr, nullptr, co, nullptr, &o, nullptr, nullptr, bo, &org, rop4);
    }
    if (transparent)
        return EngTransparentBlt(t, src.so, co, src.xlate, &dr, &srcRect, transColor, 0);
    // The mask point is passed only along with a mask.
    return EngStretchBltROP(t, src.so, mask, co, src.xlate, nullptr, nullptr, &dr, &srcRect,
                            mask ? &maskPt : nullptr, mode, bo, rop4);
}

// The translation from a source bitmap to the DC's pixels.
XLATEOBJ* XlateFrom(DCObj& dc, const BitmapObj& src, const DCObj* srcDc, Cleanup& cu) {
    // The caller's guard takes over the object made here, so the caller must not delete the
    // result. Null is a valid answer and means no translation.
    XLATEOBJ* xo = nullptr;
    if (src.bpp == 1 && !src.dib) {
        // A monochrome device bitmap: 0 takes the text colour, 1 the background.
        ULONG table[2] = {ColorToPixel(dc, dc.st.text), ColorToPixel(dc, dc.st.bk)};
        // A printer that dithers colours is told the two colours too, so that
        // it screens them as it screens solid brushes of them.
        if (dc.type == DCObj::Type::Printer && dc.device &&
            engine::DeviceScreensColours(dc.device.get())) {
            ULONG rgb[2] = {dc.st.text & 0xFFFFFF, dc.st.bk & 0xFFFFFF};
            xo = engine::CreateXlateOfColours(table, rgb, 2, DestPalette(dc));
        }
        // Reached for targets that do not screen colours, and also when the version with colours
        // could not be made.
        if (!xo) xo = engine::CreateXlateTable(table, 2);
    } else {
        // Only a memory DC has a bitmap to examine; for other targets dst stays null and the test
        // for a monochrome destination is skipped.
        auto dst =
            dc.type == DCObj::Type::Memory ? LookupAs<BitmapObj>(dc.bitmap, Kind::Bitmap) : nullptr;
        if (dst && dst->bpp == 1 && !dst->dib && src.bpp > 1) {
            // To a monochrome device bitmap: the source background colour becomes 1.
            COLORREF bk = srcDc ? srcDc->st.bk : 0xFFFFFF;
            if (src.bpp <= 8) {
                std::vector<ULONG> table(src.colors.size());
                // Each palette entry becomes 1 or 0. With a white background, white entries map to
                // 1 and all others to 0, which reverses the mapping used for monochrome sources.
                for (size_t i = 0; i < table.size(); ++i)
                    table[i] = RGB(src.colors[i].rgbRed, src.colors[i].rgbGreen,
                                   src.colors[i].rgbBlue) == bk;
                xo = engine::CreateXlateTable(table.data(), static_cast<ULONG>(table.size()));
            } else {
                xo = engine::CreateXlateToMono(src.pal, DestPalette(dc), bk);
            }
        } else if (src.bpp > 8 && src.bpp == winplat::BitmapFormatBits(TargetFormat(dc)) &&
                   src.bpp != 16 && TakesBgr(dc)) {
            // Source and target have the same depth and byte order, so the pixels can be copied
            // unchanged. A 24-bit source on a 32-bit target does not pass this test and gets a
            // translation.
            return nullptr;
        } else {
            xo = engine::CreateXlate(src.pal, DestPalette(dc));
        }
    }
    if (xo) cu.fns.push_back([xo] { engine::DeleteXlate(xo); });
    return xo;
}

// A 32-bit bitmap of a decoded DIB.
std::shared_ptr<BitmapObj> DibBitmap(const Dib& d) {
    auto b = NewBitmap(d.w, -d.h, 32, nullptr, 0, true);
    if (!b) return nullptr;
    // Rows are copied one by one because the bitmap has its own row pitch, while the decoded
    // pixels are packed without gaps.
    for (LONG y = 0; y < d.h; ++y)
        std::memcpy(static_cast<BYTE*>(b->so->pvScan0) + static_cast<ptrdiff_t>(y) * b->so->lDelta,
                    &d.px[static_cast<size_t>(y) * d.w], static_cast<size_t>(d.w) * 4);
    return b;
}

// A 1-bit mask of the pixels a run-length DIB set, for DIBs that skip some:
// what lies outside it keeps the destination's pixels.
std::shared_ptr<BitmapObj> DrawnMask(const Dib& d) {
    // The mask has the size of the whole DIB, so a mask position equals the source position.
    auto mask = NewBitmap(d.w, -d.h, 1, nullptr, 0, false);
    if (!mask) return nullptr;
    for (LONG j = 0; j < d.h; ++j)
        for (LONG i = 0; i < d.w; ++i)
            if (d.drawn[static_cast<size_t>(j) * d.w + i]) engine::WritePixel(mask->so, i, j, 1);
    return mask;
}

// The source rectangle of a DC in its device pixels.
RECTL SourceRect(const DCObj& src, int xs, int ys, int cxs, int cys) {
    // The far corner is added up in double, because xs + cxs could overflow an int.
    Pt a = ToDevice(src, xs, ys),
       b = ToDevice(src, static_cast<double>(xs) + cxs, static_cast<double>(ys) + cys);
    return RECTL{DeviceLong(a.x), DeviceLong(a.y), DeviceLong(b.x), DeviceLong(b.y)};
}

// The pixels of part of a bitmap as a bottom-up 32-bit DIB, for recording.
void RecordDibOf(DCObj& dc, DWORD type, const BitmapObj& bm, RECTL sr, int x, int y, int cx, int cy,
                 DWORD rop) {
    // The source corners are sorted and limited to the pixels the bitmap has. If nothing is left,
    // no record is written.
    RECTL o{std::max<LONG>(0, std::min(sr.left, sr.right)),
            std::max<LONG>(0, std::min(sr.top, sr.bottom)),
            std::min<LONG>(bm.so->sizlBitmap.cx, std::max(sr.left, sr.right)),
            std::min<LONG>(bm.so->sizlBitmap.cy, std::max(sr.top, sr.bottom))};
    LONG w = std::max<LONG>(0, o.right - o.left), h = std::max<LONG>(0, o.bottom - o.top);
    if (w == 0 || h == 0) return;
    EMRSTRETCHDIBITS r{};
    r.xDest = x;
    r.yDest = y;
    r.cxDest = cx;
    r.cyDest = cy;
    r.xSrc = 0;
    r.ySrc = 0;
    r.cxSrc = w;
    r.cySrc = h;
    r.iUsageSrc = DIB_RGB_COLORS;
    r.dwRop = rop;
    r.offBmiSrc = sizeof(EMRSTRETCHDIBITS);
    r.cbBmiSrc = sizeof(BITMAPINFOHEADER);
    // Offsets in a metafile record count from its start, including the 8-byte header of type and
    // size. The body leaves that header out, which explains the 8 subtracted at each position
    // below.
    r.offBitsSrc = r.offBmiSrc + r.cbBmiSrc;
    r.cbBitsSrc = static_cast<DWORD>(w * h * 4);
    std::vector<BYTE> body(sizeof(EMRSTRETCHDIBITS) - 8 + r.cbBmiSrc + r.cbBitsSrc);
    BITMAPINFOHEADER bih{sizeof(BITMAPINFOHEADER), w, h, 1, 32, BI_RGB, r.cbBitsSrc, 0, 0, 0, 0};
    std::memcpy(body.data() + sizeof(EMRSTRETCHDIBITS) - 8, &bih, sizeof bih);
    BYTE* bits = body.data() + r.offBitsSrc - 8;
    for (LONG j = 0; j < h; ++j)
        for (LONG i = 0; i < w; ++i) {
            ULONG v = engine::ReadPixel(bm.so, o.left + i, o.top + j);
            ULONG rgb;
            if (bm.bpp <= 8) {
                // An index past the end of the colour table is recorded as black instead of
                // reading beyond it.
                RGBQUAD q = v < bm.colors.size() ? bm.colors[v] : RGBQUAD{0, 0, 0, 0};
                rgb = q.rgbRed | (q.rgbGreen << 8) | (q.rgbBlue << 16);
            } else {
                rgb = engine::PixelToRgb(v, bm.so->iBitmapFormat, nullptr, true);
            }
            // Only a 32-bit source has an alpha byte to keep; an alpha blend played back from the
            // record needs it.
            BYTE a = bm.bpp == 32 ? static_cast<BYTE>(v >> 24) : 0;
            // The colour value has red in its low byte, but a DIB stores blue first, so the bytes
            // are written in reverse.
            BYTE px[4] = {static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8),
                          static_cast<BYTE>(rgb), a};
            // The DIB is bottom-up: of 3 rows, the top one goes to row 2 of the record.
            std::memcpy(bits + (static_cast<size_t>(h - 1 - j) * w + i) * 4, px, 4);
        }
    Pt a = ToDevice(dc, x, y), b = ToDevice(dc, x + cx, y + cy);
    // Low edges round down and high edges up, so the bounds take in every pixel the picture
    // touches.
    r.rclBounds = RECTL{DeviceLong(std::min(a.x, b.x), Rounding::Down),
                        DeviceLong(std::min(a.y, b.y), Rounding::Down),
                        DeviceLong(std::max(a.x, b.x), Rounding::Up),
                        DeviceLong(std::max(a.y, b.y), Rounding::Up)};
    if (type == EMR_STRETCHDIBITS) {
        // The fixed part is copied only now because the bounds were filled in last.
        std::memcpy(body.data(), reinterpret_cast<BYTE*>(&r) + 8, sizeof(EMRSTRETCHDIBITS) - 8);
        dc.rec->Record(type, body.data(), body.size());
    } else {
        // Blending and transparent records share the stretch-blit layout.
        EMRSTRETCHBLT s{};
        s.b.rclBounds = r.rclBounds;
        s.b.xDest = x;
        s.b.yDest = y;
        s.b.cxDest = cx;
        s.b.cyDest = cy;
        s.b.dwRop = rop;
        s.b.xformSrc = XFORM{1, 0, 0, 1, 0, 0};
        s.b.iUsageSrc = DIB_RGB_COLORS;
        s.b.offBmiSrc = sizeof(EMRSTRETCHBLT);
        s.b.cbBmiSrc = sizeof(BITMAPINFOHEADER);
        s.b.offBitsSrc = s.b.offBmiSrc + s.b.cbBmiSrc;
        s.b.cbBitsSrc = r.cbBitsSrc;
        s.cxSrc = w;
        s.cySrc = h;
        std::vector<BYTE> b2(sizeof(EMRSTRETCHBLT) - 8 + s.b.cbBmiSrc + s.b.cbBitsSrc);
        std::memcpy(b2.data(), reinterpret_cast<BYTE*>(&s) + 8, sizeof(EMRSTRETCHBLT) - 8);
        // The bitmap header and the pixels lie next to each other in the first body, so one copy
        // moves both behind the larger fixed part.
        std::memcpy(b2.data() + sizeof(EMRSTRETCHBLT) - 8,
                    body.data() + sizeof(EMRSTRETCHDIBITS) - 8, s.b.cbBmiSrc + s.b.cbBitsSrc);
        dc.rec->Record(type, b2.data(), b2.size());
    }
    // Recording alone does not widen the picture's overall bounds; this adds the record's
    // rectangle to them.
    dc.rec->Bound(r.rclBounds);
}

// A part of a 1-bit mask as a bottom-up 1-bit DIB: header, two colours, bits.
std::vector<BYTE> MaskDib(const BitmapObj& m, RECTL o) {
    LONG w = o.right - o.left, h = o.bottom - o.top;
    // DIB rows are padded to 4 bytes: a width of 40 needs 8 bytes a row.
    LONG stride = ((w + 31) / 32) * 4;
    std::vector<BYTE> out(sizeof(BITMAPINFOHEADER) + 8 + static_cast<size_t>(stride) * h, 0);
    BITMAPINFOHEADER bih{sizeof(BITMAPINFOHEADER),       w, h, 1, 1, BI_RGB,
                         static_cast<DWORD>(stride * h), 0, 0, 2, 0};
    std::memcpy(out.data(), &bih, sizeof bih);
    RGBQUAD white{255, 255, 255, 0};
    // The zeroed buffer already makes colour 0 black; only colour 1 has to be written.
    std::memcpy(out.data() + sizeof bih + 4, &white, 4);
    BYTE* bits = out.data() + sizeof bih + 8;
    for (LONG j = 0; j < h; ++j)
        for (LONG i = 0; i < w; ++i) {
            LONG x = o.left + i, y = o.top + j;
            // The requested part may reach past the mask. What lies outside counts as clear, as it
            // does in Warp::Masked.
            bool on = x >= 0 && y >= 0 && x < m.so->sizlBitmap.cx && y < m.so->sizlBitmap.cy &&
                      engine::ReadPixel(m.so, x, y);
            if (on)
                bits[static_cast<size_t>(h - 1 - j) * stride + (i >> 3)] |=
                    static_cast<BYTE>(0x80 >> (i & 7));
        }
    return out;
}

// MaskBlt as its own record: the source part as a 32-bit DIB, then the mask.
void RecordMaskBlt(DCObj& dc, const BitmapObj& src, RECTL sr, const BitmapObj& mask, POINTL mp,
                   int x, int y, int cx, int cy, DWORD rop4) {
    RECTL o{std::min(sr.left, sr.right), std::min(sr.top, sr.bottom), std::max(sr.left, sr.right),
            std::max(sr.top, sr.bottom)};
    LONG sw = o.right - o.left, sh = o.bottom - o.top;
    if (sw <= 0 || sh <= 0) return;
    // The mask part is cut to the size of the source part, so both recorded bitmaps start at 0, 0.
    std::vector<BYTE> mdib = MaskDib(mask, RECTL{mp.x, mp.y, mp.x + sw, mp.y + sh});
    DWORD cbBits = static_cast<DWORD>(sw * sh * 4);
    // The size of the record's fixed fields, header included. The source DIB starts right behind
    // them.
    const DWORD fixed = 128;
    std::vector<BYTE> rec(fixed - 8 + sizeof(BITMAPINFOHEADER) + cbBits + mdib.size(), 0);
    // Positions are given as offsets in the full record: field 24 lands at byte 16 of the buffer,
    // directly after the 16 bytes of bounds.
    auto put = [&](size_t off, DWORD v) { std::memcpy(rec.data() + off - 8, &v, 4); };
    Pt a = ToDevice(dc, x, y), b = ToDevice(dc, x + cx, y + cy);
    RECTL bounds{DeviceLong(std::min(a.x, b.x), Rounding::Down),
                 DeviceLong(std::min(a.y, b.y), Rounding::Down),
                 DeviceLong(std::max(a.x, b.x), Rounding::Up),
                 DeviceLong(std::max(a.y, b.y), Rounding::Up)};
    std::memcpy(rec.data(), &bounds, 16);
    put(24, static_cast<DWORD>(x));
    put(28, static_cast<DWORD>(y));
    put(32, static_cast<DWORD>(cx));
    put(36, static_cast<DWORD>(cy));
    put(40, rop4);
    // The recorded bitmap starts at the source rectangle's corner.
    put(44, 0);
    put(48, 0);
    XFORM id{1, 0, 0, 1, 0, 0};
    std::memcpy(rec.data() + 52 - 8, &id, sizeof id);
    put(80, DIB_RGB_COLORS);
    put(84, fixed);
    put(88, sizeof(BITMAPINFOHEADER));
    put(92, fixed + sizeof(BITMAPINFOHEADER));
    put(96, cbBits);
    put(100, 0);
    put(104, 0);
    put(108, DIB_RGB_COLORS);
    // The mask's header follows the source pixels, and the two fields after this one give the
    // header's size with its two colours and the start of its bits.
    put(112, static_cast<DWORD>(fixed + sizeof(BITMAPINFOHEADER) + cbBits));
    put(116, sizeof(BITMAPINFOHEADER) + 8);
    put(120, static_cast<DWORD>(fixed + sizeof(BITMAPINFOHEADER) + cbBits +
                                sizeof(BITMAPINFOHEADER) + 8));
    put(124, static_cast<DWORD>(mdib.size() - sizeof(BITMAPINFOHEADER) - 8));
    // The negative height marks a top-down DIB, so the loop below stores the rows in reading order
    // without flipping them.
    BITMAPINFOHEADER bih{sizeof(BITMAPINFOHEADER), sw, -sh, 1, 32, BI_RGB, cbBits, 0, 0, 0, 0};
    std::memcpy(rec.data() + fixed - 8, &bih, sizeof bih);
    BYTE* bits = rec.data() + fixed - 8 + sizeof bih;
    for (LONG j = 0; j < sh; ++j)
        for (LONG i = 0; i < sw; ++i) {
            LONG px = o.left + i, py = o.top + j;
            ULONG rgb = 0;
            if (px >= 0 && py >= 0 && px < src.so->sizlBitmap.cx && py < src.so->sizlBitmap.cy) {
                ULONG v = engine::ReadPixel(src.so, px, py);
                if (src.bpp <= 8) {
                    RGBQUAD q = v < src.colors.size() ? src.colors[v] : RGBQUAD{0, 0, 0, 0};
                    rgb = q.rgbRed | (q.rgbGreen << 8) | (q.rgbBlue << 16);
                } else {
                    rgb = engine::PixelToRgb(v, src.so->iBitmapFormat, nullptr, true);
                }
            }
            BYTE q[4] = {static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8),
                         static_cast<BYTE>(rgb), 0};
            std::memcpy(bits + (static_cast<size_t>(j) * sw + i) * 4, q, 4);
        }
    // The mask goes last, at the offset written in field 112.
    std::memcpy(rec.data() + fixed - 8 + sizeof bih + cbBits, mdib.data(), mdib.size());
    dc.rec->Record(EMR_MASKBLT, rec.data(), rec.size());
    dc.rec->Bound(bounds);
}

}  // namespace

// Shared by StretchDIBits, SetDIBitsToDevice and metafile playback.
int DrawDib(DCObj& dc, int x, int y, int cx, int cy, int xs, int ys, int cxs, int cys, const Dib& d,
            DWORD rop, bool flipSourceY) {
    // With no page or surface to draw on, the lines are reported as handled, since nothing has
    // failed.
    if (!Drawable(dc)) return cys;
    auto bm = DibBitmap(d);
    if (!bm) return 0;
    Cleanup cu;
    if (dc.type == DCObj::Type::Printer) cu.printer = &dc;
    Source s{bm->so, nullptr};
    // The bitmap made from the DIB has blue in the low byte, so a target with the same order needs
    // no translation.
    if (!TakesBgr(dc)) {
        s.xlate = engine::CreateXlate(bm->pal, DestPalette(dc));
        XLATEOBJ* xo = s.xlate;
        if (xo) cu.fns.push_back([xo] { engine::DeleteXlate(xo); });
    }
    std::shared_ptr<BitmapObj> mask;
    // The mask exists only for a DIB that skipped pixels. If it cannot be made, nothing is drawn,
    // because the skipped pixels would otherwise cover the destination.
    if (!d.drawn.empty() && !(mask = DrawnMask(d))) return 0;
    // The empty function holds the bitmap and its mask until the page cleanup, because the device
    // may still read them for later bands.
    if (dc.type == DCObj::Type::Printer) cu.fns.push_back([bm, mask] {});
    // Source y counts from the bottom of a bottom-up DIB. A source rectangle
    // past 32-bit coordinates (a metafile's sizes) is nothing to draw.
    const int64_t top64 = flipSourceY ? int64_t{d.h} - ys - cys : int64_t{ys};
    auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    // Checked in 64 bits before anything is narrowed: metafile sizes can add up to more than an
    // int holds.
    if (!fits(top64) || !fits(top64 + cys) || !fits(int64_t{xs} + cxs)) return 0;
    // For a bottom-up DIB of 100 rows, ys = 10 and cys = 30 give 100 - 10 - 30 = 60, so rows 60 to
    // 89 from the top are used.
    const LONG top = static_cast<LONG>(top64);
    RECTL sr{xs, top, xs + cxs, top + cys};
    BYTE r3 = Rop3(rop);
    // The mask is laid over the whole source, so its point is the source rectangle's corner.
    POINTL mp{std::min(sr.left, sr.right), std::min(sr.top, sr.bottom)};
    // With a mask the second operation is 0xAA, which keeps the destination where the DIB set no
    // pixel. A source copy is therefore 0xAACC with a mask and 0xCCCC without.
    Transfer(dc, x, y, cx, cy, s, sr, mask ? mask->so : nullptr, mp,
             static_cast<ROP4>(r3 | ((mask ? 0xAA : r3) << 8)), false, 0);
    return cys;
}

// A printer passes the blend on to its device, while a memory DC is blended here pixel by pixel
// through the inverse transform, so turned and mirrored pictures work there.
BOOL DrawAlpha(DCObj& dc, int x, int y, int cx, int cy, const Dib& d, RECTL sr, BLENDFUNCTION bf) {
    if (!Drawable(dc)) return TRUE;
    if (dc.type == DCObj::Type::Printer) {
        // The engine blends over what the driver's surface holds.
        RECTL dr;
        if (!DestRect(dc, x, y, cx, cy, dr)) return FALSE;
        if (dr.left > dr.right) std::swap(dr.left, dr.right);
        if (dr.top > dr.bottom) std::swap(dr.top, dr.bottom);
        // An empty destination or source rectangle is a success with nothing drawn.
        if (dr.left == dr.right || dr.top == dr.bottom || sr.left >= sr.right ||
            sr.top >= sr.bottom)
            return TRUE;
        auto clip = EffectiveClip(dc);
        if (clip && clip->rects.empty()) return TRUE;
        auto bm = DibBitmap(d);
        if (!bm) return FALSE;
        Cleanup cu;
        cu.printer = &dc;
        XLATEOBJ* xo = nullptr;
        if (!TakesBgr(dc)) {
            xo = engine::CreateXlate(bm->pal, DestPalette(dc));
            if (xo) cu.fns.push_back([xo] { engine::DeleteXlate(xo); });
        }
        return dc.device->AlphaBlend(bm->so->hsurf, clip, xo, dr, sr, bf);
    }
    if (dc.type != DCObj::Type::Memory) return TRUE;
    SURFOBJ* t = TargetSurface(dc);
    auto bm = LookupAs<BitmapObj>(dc.bitmap, Kind::Bitmap);
    Mat m = FullMat(dc), inv;
    // The zero extents are sorted out here because the loop divides by both.
    if (!m.Invert(inv) || cx == 0 || cy == 0) return TRUE;
    // A picture's extents may reach past LONG from its corner.
    const double right = static_cast<double>(x) + cx, bottom = static_cast<double>(y) + cy;
    // Only the bounds of the four corners are used, so the order in which they are added does not
    // matter.
    DPath p;
    p.MoveTo(ToDevice(dc, x, y));
    p.LineTo(ToDevice(dc, right, bottom));
    p.LineTo(ToDevice(dc, x, bottom));
    p.LineTo(ToDevice(dc, right, y));
    RECTL bb = engine::Intersect(p.DeviceBounds(), RECTL{0, 0, t->sizlBitmap.cx, t->sizlBitmap.cy});
    auto clip = EffectiveClip(dc);
    double sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    for (LONG j = bb.top; j < bb.bottom; ++j)
        for (LONG i = bb.left; i < bb.right; ++i) {
            if (clip) {
                bool in = false;
                // Clip rectangles include their left and top edges but not the right and bottom
                // ones, so adjoining rectangles do not share pixels.
                for (const RECTL& r : clip->rects)
                    in = in || (i >= r.left && i < r.right && j >= r.top && j < r.bottom);
                if (!in) continue;
            }
            double lx, ly;
            inv.Apply(i + 0.5, j + 0.5, lx, ly);
            double u = (lx - x) / cx, v = (ly - y) / cy;
            // The bounding box of a turned picture has corners the picture does not cover; their
            // centres fall outside 0 to 1 and are skipped.
            if (!(u >= 0 && u < 1 && v >= 0 && v < 1)) continue;
            LONG sx = sr.left + static_cast<LONG>(u * sw), sy = sr.top + static_cast<LONG>(v * sh);
            if (sx < 0 || sy < 0 || sx >= d.w || sy >= d.h) continue;
            uint32_t s = d.px[static_cast<size_t>(sy) * d.w + sx];
            double ca = bf.SourceConstantAlpha / 255.0;
            // Without per-pixel alpha the constant alone decides how much of the destination is
            // covered; with it, the two are multiplied.
            double sa = (bf.AlphaFormat & AC_SRC_ALPHA) ? ((s >> 24) & 0xFF) / 255.0 * ca : ca;
            double pre = (bf.AlphaFormat & AC_SRC_ALPHA) ? ca : ca;
            ULONG dv = engine::ReadPixel(t, i, j);
            ULONG drgb;
            if (bm->bpp <= 8) {
                RGBQUAD q = dv < bm->colors.size() ? bm->colors[dv] : RGBQUAD{0, 0, 0, 0};
                drgb = q.rgbRed | (q.rgbGreen << 8) | (q.rgbBlue << 16);
            } else {
                drgb = engine::PixelToRgb(dv, t->iBitmapFormat, nullptr, true);
            }
            auto ch = [&](int shiftS, int shiftD) {
                // Colours with per-pixel alpha are already multiplied by it, so only the constant
                // is applied to them. Colour 100 with alpha 128 and constant 255 over 200 gives
                // 100 + 200 * (1 - 128 / 255), rounded to 200.
                double sc = ((s >> shiftS) & 0xFF) * ((bf.AlphaFormat & AC_SRC_ALPHA) ? pre : ca);
                double dcv = (drgb >> shiftD) & 0xFF;
                // A source colour larger than its own alpha could push the sum past 255; the clamp
                // keeps it from running into the next channel.
                return static_cast<ULONG>(std::clamp(std::lround(sc + dcv * (1 - sa)), 0L, 255L));
            };
            // The shifts differ because the decoded source has red at bit 16, while the
            // destination colour and the result have it at bit 0.
            COLORREF out = ch(16, 0) | (ch(8, 8) << 8) | (ch(0, 16) << 16);
            engine::WritePixel(t, i, j, ColorToPixel(dc, out));
        }
    return TRUE;
}

BOOL DrawGradient(DCObj& dc, const TRIVERTEX* v, ULONG nv, const void* mesh, ULONG nm, ULONG mode) {
    if (!Drawable(dc) || nv == 0 || nm == 0) return TRUE;
    Mat m = FullMat(dc);
    // Vertices are transformed in a copy, so the caller's array stays in logical coordinates.
    std::vector<TRIVERTEX> dv(v, v + nv);
    for (TRIVERTEX& t : dv) {
        double x, y;
        m.Apply(t.x, t.y, x, y);
        t.x = DeviceLong(x);
        t.y = DeviceLong(y);
    }
    std::vector<ULONG> idx;
    // Quarter turns count as turned too. The small tolerance keeps rounding left over in the
    // matrix from sending an upright rectangle down the triangle path.
    bool turned = std::fabs(m.m12) > 1e-9 || std::fabs(m.m21) > 1e-9;
    if (mode == GRADIENT_FILL_TRIANGLE) {
        const ULONG* p = static_cast<const ULONG*>(mesh);
        for (ULONG i = 0; i < nm * 3; ++i) {
            // Each index is checked before it is stored, because the drawing code reads vertices
            // through it. One bad index rejects the whole call before anything is drawn.
            if (p[i] >= nv) return FALSE;
            idx.push_back(p[i]);
        }
    } else if (turned) {
        // A turned rectangle is two triangles with the colours of its edges.
        const ULONG* p = static_cast<const ULONG*>(mesh);
        std::vector<TRIVERTEX> tv;
        for (ULONG i = 0; i < nm; ++i) {
            if (p[2 * i] >= nv || p[2 * i + 1] >= nv) return FALSE;
            // The corners are built from the logical vertices, not from dv: the missing two can
            // only be derived while the sides are still parallel to the axes.
            const TRIVERTEX &a = v[p[2 * i]], &b = v[p[2 * i + 1]];
            TRIVERTEX c[4] = {a, a, b, b};
            c[1].x = b.x;
            c[3].x = a.x;
            if (mode == GRADIENT_FILL_RECT_V) {
                // The corners run around the rectangle. In a vertical gradient each horizontal
                // edge has one colour, so corner 1 takes the first vertex's colour and corner 3
                // the second's.
                c[1] = a;
                c[1].x = b.x;
                c[3] = b;
                c[3].x = a.x;
            } else {
                // In a horizontal gradient the vertical edges have one colour each, so the two
                // derived corners swap their colours compared with the vertical case.
                c[1] = b;
                c[1].y = a.y;
                c[3] = a;
                c[3].y = b.y;
            }
            for (TRIVERTEX& t : c) {
                double x, y;
                m.Apply(t.x, t.y, x, y);
                t.x = DeviceLong(x);
                t.y = DeviceLong(y);
            }
            ULONG base = static_cast<ULONG>(tv.size());
            tv.insert(tv.end(), c, c + 4);
            // The two triangles share the diagonal from corner 0 to corner 2. The base is added
            // because the corners of all rectangles go into one list.
            idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
        // The new indices refer to the derived corners, so the vertex list and the mode have to
        // change together with them.
        dv = tv;
        mode = GRADIENT_FILL_TRIANGLE;
    } else {
        const ULONG* p = static_cast<const ULONG*>(mesh);
        for (ULONG i = 0; i < nm * 2; ++i) {
            if (p[i] >= nv) return FALSE;
            idx.push_back(p[i]);
        }
    }
    // A triangle uses three indices and a rectangle two. The count comes from the list, so it also
    // fits rectangles split above: 2 of them give 12 indices and 4 triangles.
    ULONG count = mode == GRADIENT_FILL_TRIANGLE ? static_cast<ULONG>(idx.size() / 3)
                                                 : static_cast<ULONG>(idx.size() / 2);
    auto clip = EffectiveClip(dc);
    if (clip && clip->rects.empty()) return TRUE;
    Cleanup cu;
    XLATEOBJ* xo = nullptr;
    if (!TakesBgr(dc)) {
        // The colours to be translated are described as red-low values. The palette is made once
        // and kept, so only the translation is released.
        static HPALETTE rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
        xo = engine::CreateXlate(rgb, DestPalette(dc));
        if (xo) {
            if (dc.type == DCObj::Type::Printer) cu.printer = &dc;
            cu.fns.push_back([xo] { engine::DeleteXlate(xo); });
        }
    }
    if (dc.type == DCObj::Type::Printer) return dc.device->GradientFill(clip, xo, dv, idx, mode);
    CLIPOBJ* co = engine::CreateClip(clip, POINTL{0, 0}, RECTL{0, 0, dc.width, dc.height});
    cu.fns.push_back([co] { engine::DeleteClip(co); });
    // The extent is the whole DC; the clip object does the actual limiting.
    RECTL ext{0, 0, dc.width, dc.height};
    POINTL org{0, 0};
    return EngGradientFill(TargetSurface(dc), co, xo, dv.data(), static_cast<ULONG>(dv.size()),
                           idx.data(), count, &ext, &org, mode);
}

}  // namespace winplat::gdi

using namespace winplat::gdi;

namespace {
// Shared path of the stretch, pattern and mask blits. The raw code in rop goes into the metafile
// record, while the bytes of rop4 decide what is read and drawn.
BOOL StretchCommon(HDC hdst, int x, int y, int cx, int cy, HDC hsrc, int xs, int ys, int cxs,
                   int cys, DWORD rop, HBITMAP hmask, int xm, int ym, ROP4 rop4, DWORD recType) {
    auto dc = DCOf(hdst);
    if (!dc) return FALSE;
    // Declared after dc, so it is destroyed first and the DC still exists when the steps are
    // handed to its page list.
    Cleanup cu;
    if (dc->type == DCObj::Type::Printer) cu.printer = dc.get();
    BYTE fg = static_cast<BYTE>(rop4 & 0xFF), bg = static_cast<BYTE>((rop4 >> 8) & 0xFF);
    Source s;
    std::shared_ptr<DCObj> sdc;
    std::shared_ptr<BitmapObj> sbm;
    RECTL sr{0, 0, 0, 0};
    // The source DC is looked up only if an operation reads it, so a pattern fill may pass a null
    // or unrelated handle.
    if (UsesSource(fg) || UsesSource(bg)) {
        sdc = DCOf(hsrc);
        if (!sdc || sdc->type != DCObj::Type::Memory) return FALSE;
        sbm = LookupAs<BitmapObj>(sdc->bitmap, Kind::Bitmap);
        if (!sbm) return FALSE;
        s.so = sbm->so;
        s.xlate = XlateFrom(*dc, *sbm, sdc.get(), cu);
        sr = SourceRect(*sdc, xs, ys, cxs, cys);
    }
    if (dc->rec) {
        auto mrec = hmask ? LookupAs<BitmapObj>(hmask, Kind::Bitmap) : nullptr;
        // A usable mask gets the masked record; other blits with a source are stored as plain DIB
        // records.
        if (sbm && mrec && mrec->bpp == 1) {
            RecordMaskBlt(*dc, *sbm, sr, *mrec, POINTL{xm, ym}, x, y, cx, cy, rop);
        } else if (sbm) {
            RecordDibOf(*dc, recType, *sbm, sr, x, y, cx, cy, rop);
        } else {
            // Without a source, the record is a bit blit whose bitmap fields stay zero, so only
            // the rectangle and the operation are stored.
            EMRBITBLT r{};
            r.xDest = x;
            r.yDest = y;
            r.cxDest = cx;
            r.cyDest = cy;
            r.dwRop = rop;
            r.xformSrc = XFORM{1, 0, 0, 1, 0, 0};
            Pt a = ToDevice(*dc, x, y), b = ToDevice(*dc, x + cx, y + cy);
            r.rclBounds = RECTL{DeviceLong(std::min(a.x, b.x), Rounding::Truncate),
                                DeviceLong(std::min(a.y, b.y), Rounding::Truncate),
                                DeviceLong(std::max(a.x, b.x), Rounding::Truncate),
                                DeviceLong(std::max(a.y, b.y), Rounding::Truncate)};
            dc->rec->Record(EMR_BITBLT, reinterpret_cast<BYTE*>(&r) + 8, sizeof r - 8);
            dc->rec->Bound(r.rclBounds);
        }
    }
    // A metafile DC has nothing to draw on, so it is finished once the record is written.
    if (dc->type == DCObj::Type::Meta) return TRUE;
    std::shared_ptr<BitmapObj> mbm;
    if (hmask) {
        mbm = LookupAs<BitmapObj>(hmask, Kind::Bitmap);
        if (!mbm || mbm->bpp != 1) return FALSE;
    }
    // The printer may read these bitmaps after this call has returned, so they are held until the
    // page cleanup even if the application deletes its handles.
    if (dc->type == DCObj::Type::Printer && sbm) cu.fns.push_back([sbm, mbm] {});
    return Transfer(*dc, x, y, cx, cy, s, sr, mbm ? mbm->so : nullptr, POINTL{xm, ym}, rop4, false,
                    0);
}
}  // namespace

WINPLAT_API BOOL StretchBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int xs, int ys, int cxs,
                            int cys, DWORD rop) {
    BYTE r = Rop3(rop);
    // The same operation goes into both bytes, so the result does not depend on a mask: SRCCOPY
    // becomes 0xCCCC.
    return StretchCommon(dst, x, y, cx, cy, src, xs, ys, cxs, cys, rop, nullptr, 0, 0,
                         static_cast<ROP4>(r | (r << 8)), EMR_STRETCHDIBITS);
}

WINPLAT_API BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int xs, int ys, DWORD rop) {
    return StretchBlt(dst, x, y, cx, cy, src, xs, ys, cx, cy, rop);
}

WINPLAT_API BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    BYTE r = Rop3(rop);
    // There is no source DC here, so an operation that would read one is refused.
    if (UsesSource(r)) return FALSE;
    return StretchCommon(hdc, x, y, w, h, nullptr, 0, 0, 0, 0, rop, nullptr, 0, 0,
                         static_cast<ROP4>(r | (r << 8)), EMR_BITBLT);
}

WINPLAT_API BOOL MaskBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int xs, int ys,
                         HBITMAP mask, int xm, int ym, DWORD rop4) {
    // The foreground operation is in bits 16 to 23 and the background one in the top byte.
    // 0xAACC0020 copies where the mask is set and keeps the destination elsewhere; it reaches
    // Transfer as 0xAACC.
    BYTE fg = static_cast<BYTE>((rop4 >> 16) & 0xFF), bg = static_cast<BYTE>((rop4 >> 24) & 0xFF);
    // Without a mask the whole rectangle is foreground, and the code recorded below drops the
    // background byte to match.
    if (!mask) bg = fg;
    return StretchCommon(dst, x, y, cx, cy, src, xs, ys, cx, cy,
                         mask ? rop4 : static_cast<DWORD>(fg) << 16, mask, xm, ym,
                         static_cast<ROP4>(fg | (bg << 8)), EMR_STRETCHDIBITS);
}

namespace {
void RecordDib(DCObj& dc, int x, int y, int cx, int cy, int xs, int ys, int cxs, int cys,
               const BITMAPINFO* bmi, size_t hdr, const void* bits, size_t bitsSize, UINT usage,
               DWORD rop) {
    EMRSTRETCHDIBITS r{};
    r.xDest = x;
    r.yDest = y;
    r.cxDest = cx;
    r.cyDest = cy;
    r.xSrc = xs;
    r.ySrc = ys;
    r.cxSrc = cxs;
    r.cySrc = cys;
    r.iUsageSrc = usage;
    r.dwRop = rop;
    r.offBmiSrc = sizeof r;
    // The header is padded to a multiple of 4, so that the bits behind it are aligned: 42 bytes
    // take up 44. The body starts zeroed, so the padding is zero.
    r.cbBmiSrc = static_cast<DWORD>((hdr + 3) & ~size_t{3});
    r.offBitsSrc = r.offBmiSrc + r.cbBmiSrc;
    r.cbBitsSrc = static_cast<DWORD>(bitsSize);
    Pt a = ToDevice(dc, x, y), b = ToDevice(dc, x + cx, y + cy);
    r.rclBounds = RECTL{DeviceLong(std::min(a.x, b.x), Rounding::Down),
                        DeviceLong(std::min(a.y, b.y), Rounding::Down),
                        DeviceLong(std::max(a.x, b.x), Rounding::Up),
                        DeviceLong(std::max(a.y, b.y), Rounding::Up)};
    std::vector<BYTE> body(sizeof r - 8 + r.cbBmiSrc + bitsSize);
    std::memcpy(body.data(), reinterpret_cast<BYTE*>(&r) + 8, sizeof r - 8);
    std::memcpy(body.data() + sizeof r - 8, bmi, hdr);
    // A call without bits has a size of 0, and its null pointer must not reach memcpy.
    if (bitsSize) std::memcpy(body.data() + r.offBitsSrc - 8, bits, bitsSize);
    dc.rec->Record(EMR_STRETCHDIBITS, body.data(), body.size());
    dc.rec->Bound(r.rclBounds);
}
}  // namespace

WINPLAT_API int StretchDIBits(HDC hdc, int x, int y, int cx, int cy, int xs, int ys, int cxs,
                              int cys, const void* bits, const BITMAPINFO* bmi, UINT usage,
                              DWORD rop) {
    auto dc = DCOf(hdc);
    if (!dc || !bmi) return 0;
    // The API gives no length for the header, so the limit is just a very large number. A result
    // of 0 means that the header is not usable.
    size_t hdr = DibHeaderSize(&bmi->bmiHeader, SIZE_MAX / 2, usage);
    if (!hdr) return 0;
    size_t bitsSize = bits ? DibBitsSize(bmi->bmiHeader, 0) : 0;
    // Recorded before decoding, with the caller's own header and bits, so a metafile keeps the
    // original format.
    if (dc->rec)
        RecordDib(*dc, x, y, cx, cy, xs, ys, cxs, cys, bmi, hdr, bits, bitsSize, usage, rop);
    if (dc->type == DCObj::Type::Meta) return cys;
    if (!bits) {
        BYTE r = Rop3(rop);
        // Without bits only operations that ignore the source make sense; these are drawn as a
        // pattern fill.
        if (UsesSource(r)) return 0;
        PatBlt(hdc, x, y, cx, cy, rop);
        return cys;
    }
    Dib d;
    if (!DecodeDib(bmi, hdr, bits, bitsSize, usage, d)) return 0;
    // A positive height marks a bottom-up DIB, whose source y DrawDib has to flip.
    return DrawDib(*dc, x, y, cx, cy, xs, ys, cxs, cys, d, rop, bmi->bmiHeader.biHeight > 0);
}

WINPLAT_API int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD cx, DWORD cy, int xs, int ys,
                                  UINT start, UINT lines, const void* bits, const BITMAPINFO* bmi,
                                  UINT usage) {
    auto dc = DCOf(hdc);
    // The unsigned extents are cast to int below, so values above 0x7FFFFFFF are refused instead
    // of turning negative.
    if (!dc || !bmi || !bits || cx > 0x7FFFFFFF || cy > 0x7FFFFFFF) return 0;
    size_t hdr = DibHeaderSize(&bmi->bmiHeader, SIZE_MAX / 2, usage);
    if (!hdr) return 0;
    // The buffer holds only the given scan lines, not the whole image, so its size is computed
    // from that count.
    size_t bitsSize = DibBitsSize(bmi->bmiHeader, lines);
    if (dc->rec)
        RecordDib(*dc, x, y, static_cast<int>(cx), static_cast<int>(cy), xs, ys,
                  static_cast<int>(cx), static_cast<int>(cy), bmi, hdr, bits, bitsSize, usage,
                  SRCCOPY);
    if (dc->type == DCObj::Type::Meta) return static_cast<int>(lines);
    Dib d;
    // The decoder is told which scan lines the buffer holds, so that they can be placed within the
    // full image.
    if (!DecodeDib(bmi, hdr, bits, bitsSize, usage, d, start, lines)) return 0;
    // Device pixels: one logical unit per source pixel.
    DrawDib(*dc, x, y, static_cast<int>(cx), static_cast<int>(cy), xs, ys, static_cast<int>(cx),
            static_cast<int>(cy), d, SRCCOPY, bmi->bmiHeader.biHeight > 0);
    return static_cast<int>(lines);
}

WINPLAT_API HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init,
                                   const void* bits, const BITMAPINFO* bmi, UINT usage) {
    // INT32_MIN is excluded because its absolute value does not fit, and the height is made
    // positive right below.
    if (!header || header->biSize < sizeof(BITMAPINFOHEADER) || header->biWidth <= 0 ||
        header->biHeight == 0 || header->biHeight == INT32_MIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    LONG w = header->biWidth, h = std::abs(header->biHeight);
    Dib d;
    if ((init & CBM_INIT) && bits) {
        size_t hdr = bmi ? DibHeaderSize(&bmi->bmiHeader, SIZE_MAX / 2, usage) : 0;
        // The bits are decoded before any bitmap is made, so bad input leaves nothing to undo.
        if (!hdr || !DecodeDib(bmi, hdr, bits, DibBitsSize(bmi->bmiHeader, 0), usage, d)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    // Without a DC the bitmap has the display's format.
    HBITMAP hbm = nullptr;
    if (hdc) {
        hbm = CreateCompatibleBitmap(hdc, w, h);
    } else if (auto b = NewBitmap(w, -h, 32, nullptr, 0, false)) {
        hbm = reinterpret_cast<HBITMAP>(Insert(b));
    }
    // Without initial bits the new bitmap is returned as created. A failed creation returns null
    // by the same way.
    if (!hbm || d.px.empty()) return hbm;
    auto dst = LookupAs<BitmapObj>(hbm, Kind::Bitmap);
    auto src = DibBitmap(d);
    // What a run-length DIB skips keeps the new bitmap's pixels.
    auto mask = d.drawn.empty() ? nullptr : DrawnMask(d);
    // The bitmap is already in the handle table, so each failure from here on must delete it.
    if (!dst || !src || (!d.drawn.empty() && !mask)) {
        DeleteObject(hbm);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Scan line 0 is the bottom row of a bottom-up DIB and the top row of a
    // top-down one, in the DIB and in the bitmap alike.
    bool bottomUp = bmi->bmiHeader.biHeight > 0;
    // A bottom-up DIB of 4 rows in a bitmap of 10 starts at row 6, so its bottom rows line up.
    LONG top = bottomUp ? h - d.h : 0;
    RECTL r{0, top, std::min(w, d.w), top + d.h};
    POINTL sp{0, 0};
    // A taller DIB starts above the bitmap: 14 rows into 10 give top -4, so the first 4 source
    // rows are skipped and the target begins at 0.
    if (r.top < 0) {
        sp.y = -r.top;
        r.top = 0;
    }
    r.bottom = std::min(r.bottom, h);
    XLATEOBJ* xo = engine::CreateXlate(src->pal, dst->pal);
    // One point serves source and mask because they have the same size. With a mask, 0xAACC leaves
    // the skipped pixels as they were.
    BOOL ok = EngBitBlt(dst->so, src->so, mask ? mask->so : nullptr, nullptr, xo, &r, &sp, &sp,
                        nullptr, nullptr, mask ? 0xAACC : 0xCCCC);
    if (xo) engine::DeleteXlate(xo);
    if (!ok) {
        DeleteObject(hbm);
        return nullptr;
    }
    return hbm;
}

WINPLAT_API BOOL TransparentBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int xs, int ys,
                                int cxs, int cys, UINT transparent) {
    auto dc = DCOf(dst);
    auto sdc = DCOf(src);
    // Extents have to be positive, so this call cannot mirror a picture as StretchBlt can.
    if (!dc || !sdc || sdc->type != DCObj::Type::Memory || cx <= 0 || cy <= 0 || cxs <= 0 ||
        cys <= 0)
        return FALSE;
    auto sbm = LookupAs<BitmapObj>(sdc->bitmap, Kind::Bitmap);
    if (!sbm) return FALSE;
    RECTL sr = SourceRect(*sdc, xs, ys, cxs, cys);
    // This record keeps the transparent colour in the field that other blits use for the raster
    // operation.
    if (dc->rec) RecordDibOf(*dc, EMR_TRANSPARENTBLT, *sbm, sr, x, y, cx, cy, transparent);
    if (dc->type == DCObj::Type::Meta) return TRUE;
    Cleanup cu;
    if (dc->type == DCObj::Type::Printer) {
        cu.printer = dc.get();
        // Holds the source bitmap for the printer until its page is finished.
        cu.fns.push_back([sbm] {});
    }
    Source s{sbm->so, XlateFrom(*dc, *sbm, sdc.get(), cu)};
    // The engine compares untranslated source pixels with the key, so the colour is converted with
    // the source DC, not the destination.
    return Transfer(*dc, x, y, cx, cy, s, sr, nullptr, POINTL{0, 0}, 0xCCCC, true,
                    ColorToPixel(*sdc, transparent));
}

WINPLAT_API BOOL AlphaBlend(HDC dst, int x, int y, int cx, int cy, HDC src, int xs, int ys, int cxs,
                            int cys, BLENDFUNCTION bf) {
    auto dc = DCOf(dst);
    auto sdc = DCOf(src);
    // Unlike TransparentBlt, extents of 0 are let through; they end later as a success without
    // drawing.
    if (!dc || !sdc || sdc->type != DCObj::Type::Memory || cx < 0 || cy < 0 || cxs < 0 || cys < 0 ||
        bf.BlendOp != AC_SRC_OVER)
        return FALSE;
    auto sbm = LookupAs<BitmapObj>(sdc->bitmap, Kind::Bitmap);
    if (!sbm) return FALSE;
    RECTL sr = SourceRect(*sdc, xs, ys, cxs, cys);
    // The source must lie wholly inside its bitmap. A part outside is an error here, not clipped.
    if (sr.left < 0 || sr.top < 0 || sr.right > sbm->so->sizlBitmap.cx ||
        sr.bottom > sbm->so->sizlBitmap.cy)
        return FALSE;
    if (dc->rec) {
        DWORD b;
        // The four bytes of the blend function travel in the record's raster operation field.
        std::memcpy(&b, &bf, 4);
        RecordDibOf(*dc, EMR_ALPHABLEND, *sbm, sr, x, y, cx, cy, b);
    }
    if (dc->type == DCObj::Type::Meta) return TRUE;
    Dib d;
    d.w = sbm->so->sizlBitmap.cx;
    d.h = sbm->so->sizlBitmap.cy;
    // The whole bitmap is decoded, not just the part used, so the source rectangle needs no
    // adjusting for DrawAlpha.
    d.px.resize(static_cast<size_t>(d.w) * d.h);
    for (LONG j = 0; j < d.h; ++j)
        for (LONG i = 0; i < d.w; ++i) {
            ULONG v = engine::ReadPixel(sbm->so, i, j);
            ULONG rgb;
            if (sbm->bpp <= 8) {
                RGBQUAD q = v < sbm->colors.size() ? sbm->colors[v] : RGBQUAD{0, 0, 0, 0};
                rgb = q.rgbRed | (q.rgbGreen << 8) | (q.rgbBlue << 16);
            } else {
                rgb = engine::PixelToRgb(v, sbm->so->iBitmapFormat, nullptr, true);
            }
            // Red moves from the low byte to bit 16. Sources other than 32-bit get alpha 255, so
            // they stay opaque under per-pixel alpha: pure red 0x0000FF becomes 0xFFFF0000.
            d.px[static_cast<size_t>(j) * d.w + i] =
                ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF) |
                (sbm->bpp == 32 ? (v & 0xFF000000) : 0xFF000000);
        }
    return DrawAlpha(*dc, x, y, cx, cy, d, sr, bf);
}

WINPLAT_API BOOL GradientFill(HDC hdc, TRIVERTEX* v, ULONG nv, PVOID mesh, ULONG nm, ULONG mode) {
    auto dc = DCOf(hdc);
    // The limits on both counts keep the index arithmetic in DrawGradient and the record size far
    // below overflow.
    if (!dc || !v || !mesh || mode > GRADIENT_FILL_TRIANGLE || nv > (1u << 20) || nm > (1u << 20))
        return FALSE;
    if (dc->rec) {
        // A triangle is three 4-byte indices and a rectangle two.
        size_t meshBytes = static_cast<size_t>(nm) * (mode == GRADIENT_FILL_TRIANGLE ? 12 : 8);
        std::vector<BYTE> body(16 + 12 + sizeof(TRIVERTEX) * nv + meshBytes);
        std::vector<Pt> dev;
        for (ULONG i = 0; i < nv; ++i) dev.push_back(ToDevice(*dc, v[i].x, v[i].y));
        // Without vertices there is no first point to start the figure with, so the bounds are
        // left empty.
        RECTL bounds =
            nv ? DPath{{DPath::Fig{dev[0], {{false, dev}}, false}}}.DeviceBounds() : RECTL{};
        std::memcpy(body.data(), &bounds, 16);
        std::memcpy(body.data() + 16, &nv, 4);
        std::memcpy(body.data() + 20, &nm, 4);
        std::memcpy(body.data() + 24, &mode, 4);
        // The fixed part takes 28 bytes, 16 of bounds and three 4-byte numbers; the vertices
        // follow in logical coordinates and the index list comes last.
        std::memcpy(body.data() + 28, v, sizeof(TRIVERTEX) * nv);
        std::memcpy(body.data() + 28 + sizeof(TRIVERTEX) * nv, mesh, meshBytes);
        dc->rec->Record(EMR_GRADIENTFILL, body.data(), body.size());
        dc->rec->Bound(bounds);
    }
    if (dc->type == DCObj::Type::Meta) return TRUE;
    return DrawGradient(*dc, v, nv, mesh, nm, mode);
}
