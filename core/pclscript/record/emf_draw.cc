// Recording of lines and paths, and what every recorder shares: clips,
// pens and brushes, the mode setters, and the layout snapshot whose scale
// tells how much the replay will reduce the page.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "pclscript/model/modelinfo.h"
#include "pclscript/model/readers.h"
#include "pclscript/pclxl/gstate.h"
#include "pclscript/record/emf_record.h"
#include "pclscript/record/emf_page_file.h"

namespace pclscript {

namespace {

constexpr EmfSlot kSlotPen = EmfSlot::kPen;
constexpr EmfSlot kSlotBrush = EmfSlot::kBrush;

constexpr DWORD kPathStroke = 1;
constexpr DWORD kPathFill = 2;

// MS-EMF brush and pen styles.
constexpr DWORD kBsSolid = 0;
constexpr DWORD kBsNull = 1;
constexpr DWORD kBsHatched = 2;
constexpr DWORD kPsSolid = 0;
constexpr DWORD kPsUserStyle = 7;
constexpr DWORD kPsGeometric = 0x10000;
constexpr DWORD kPsEndcapSquare = 0x100;
constexpr DWORD kPsEndcapFlat = 0x200;
constexpr DWORD kPsJoinBevel = 0x1000;
constexpr DWORD kPsJoinMiter = 0x2000;

constexpr DWORD kOpaque = 2;
constexpr DWORD kTransparent = 1;
constexpr DWORD kAlternate = 1;
constexpr DWORD kWinding = 2;
// The rule a clip's path is selected by: the clip's own. A clip made from a
// path may be a winding star or an even-odd frame; any other clip's path is
// an outline both rules fill alike.
DWORD ClipPolyFillMode(CLIPOBJ* clip) {
    // The result goes into a poly fill mode record, and that mode has to be in force when
    // SelectClipPath is played, because playback turns the path into a region by the current mode.
    // Callers therefore set it before RecordEmfClipPath.
    return CLIPOBJ_iFillMode(clip) == FP_WINDINGMODE ? kWinding : kAlternate;
}

// R2_XORPEN. RecordEmfPathAs adds no thin-fill outline when this is the requested ROP2.
constexpr DWORD kR2Xor = 7;

// A MIX's ROP2 from its low four bits (0 standing for R2_WHITE); `shift`
// 8 for the background.
DWORD MixRop2(MIX mix, int shift) {
    // R2_WHITE is 16, whose low four bits are zero, so a zero nibble is read back as 16. A mix of
    // 0x0D0D gives 13, R2_COPYPEN, for both shifts. The result stays in 1 to 16, which keeps the
    // index into kRop2ToRop3 in range.
    const DWORD r = (mix >> shift) & 0xF;
    return r ? r : 16;
}

// Pattern ROP3 of each ROP2 (index ROP2 - 1).
constexpr BYTE kRop2ToRop3[16] = {0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                                  0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};

bool BackgroundTransparent(MIX mix) {
    // 0xAA leaves the destination as it is, and it sits at index 10, so this is true exactly when
    // the background ROP2 is 11, R2_NOP.
    return kRop2ToRop3[MixRop2(mix, 8) - 1] == 0xAA;
}

RECTL OrderedRect(const RECTL& r) {
    return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom)};
}

POINTL FromFix(const POINTFIX& f) {
    // The shift rounds toward minus infinity, not toward zero: 31 (1 15/16) becomes 1 and -1
    // (-1/16) becomes -1.
    return POINTL{f.x >> 4, f.y >> 4};
}

// A clip's figures keep the sixteenths of their device path: the replay
// makes its region by pixel centres, which the nearest whole pixel keeps
// and a cut toward the top left would move by up to a row.
POINTL NearestOfFix(const POINTFIX& f) {
    // Adding 8, half a pixel, before the shift rounds to the nearest pixel: 24 (1.5) becomes 2,
    // where FromFix gives 1. The sum is made in 64 bits so that a coordinate near the top of LONG
    // does not overflow.
    return POINTL{LONG((int64_t(f.x) + 8) >> 4), LONG((int64_t(f.y) + 8) >> 4)};
}

// Declared ahead because RecordEmfClipPath needs its own rounding. fillMode may be null, which
// says that the path is not going to be filled and needs no outline decision.
BOOL RecordEmfPathAs(PdevContext* pdev, PATHOBJ* path, DWORD* fillMode,
                     POINTL (*fromFix)(const POINTFIX&));

bool Same(const POINTL& a, const POINTL& b) {
    return a.x == b.x && a.y == b.y;
}

// Four corners that make an axis-parallel rectangle, in either direction.
bool IsAxisRect(const POINTL* c) {
    // The first line takes figures whose first side is vertical, the second those whose first side
    // is horizontal. For (0,0) (10,0) (10,5) (0,5) the second line matches. A rectangle without
    // width or height passes too, so a filled hairline counts as a rectangle.
    return (c[0].x == c[1].x && c[1].y == c[2].y && c[2].x == c[3].x && c[3].y == c[0].y) ||
           (c[0].x == c[3].x && c[3].y == c[2].y && c[2].x == c[1].x && c[1].y == c[0].y);
}

// Corner tracking of RecordEmfPath: n is the corner count, -1 once a curve
// made the figure no rectangle.
struct CornerTrack {
    int n = 0;
    POINTL c[5]{};
    bool rectNoted = false;

    void Add(const POINTL& p) {
        // Below 1 there is either no figure being tracked (0) or a curve has been seen (-1), and
        // neither may collect corners.
        if (n < 1) return;
        // Points past the fifth are counted but not stored. This keeps the array in bounds, and
        // the count alone then rules the rectangle out.
        if (n <= 4) c[n] = p;
        ++n;
    }
    // Five corners are a figure that returned to its start. Four are a figure left open at the end
    // of the path, which a fill closes by itself.
    bool IsRectangle() const { return (n == 4 || (n == 5 && Same(c[4], c[0]))) && IsAxisRect(c); }
};

// The drawing record of a path mode.
BOOL EmitPathDraw(PdevContext* pdev, DWORD mode) {
    // The mode is the sum of kPathStroke and kPathFill, so 3 asks for both. Without either bit
    // nothing is drawn and the call reports failure.
    switch (mode) {
        case 1:
            return EmfStrokePath(pdev);
        case 2:
            return EmfFillPath(pdev);
        case 3:
            return EmfStrokeAndFillPath(pdev);
        default:
            return FALSE;
    }
}

BOOL RecordEmfPathDraw(PdevContext* pdev, PATHOBJ* path, DWORD mode) {
    // The mode goes in by address because recording the path may add the stroke bit: a fill of 2
    // can come back as 3 and is then drawn as stroke and fill.
    if (!RecordEmfPath(pdev, path, &mode)) return FALSE;
    return EmitPathDraw(pdev, mode);
}

// The extremes of a path's points in whole pixels (toward zero), or its
// bounds when it has none.
RECTL PathPixelBounds(PATHOBJ* path) {
    // The first point sets all four extremes. Starting from the zeros alone would pull the origin
    // into the box of a path that lies far from it.
    bool any = false;
    LONG l = 0, t = 0, r = 0, b = 0;
    PATHOBJ_vEnumStart(path);
    PATHDATA pd{};
    BOOL more = TRUE;
    while (more) {
        more = PATHOBJ_bEnum(path, &pd);
        // For curves the control points count as well, so the box may be larger than the curve but
        // does not cut it short.
        for (ULONG i = 0; i < pd.count && pd.pptfx; ++i) {
            const POINTFIX& p = pd.pptfx[i];
            if (!any) {
                l = r = p.x;
                t = b = p.y;
                any = true;
            }
            l = std::min(l, p.x);
            r = std::max(r, p.x);
            t = std::min(t, p.y);
            b = std::max(b, p.y);
        }
    }
    if (!any) {
        RECTFX fx{};
        PATHOBJ_vGetBounds(path, &fx);
        l = fx.xLeft;
        t = fx.yTop;
        r = fx.xRight;
        b = fx.yBottom;
    }
    return RECTL{l / 16, t / 16, r / 16, b / 16};
}

LONG Clamp(LONG v, LONG lo, LONG hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// The clip of a rectangle-clipped path: nothing when the path lies inside
// the clip, else the page with the clip's sides that the path crosses.
void RecordRectClipForPath(PdevContext* pdev, PATHOBJ* path, const RECTL& clipBounds) {
    const RECTL clip = OrderedRect(clipBounds);
    const LONG pw = pdev->paperGeometry.printableWidth;
    const LONG pl = pdev->paperGeometry.printableLength;
    RECTL b = PathPixelBounds(path);
    // The part of the path beyond the printable area is ignored. Otherwise a path running off the
    // page would seem to cross a clip side that lies on the page edge.
    b = RECTL{Clamp(b.left, 0, pw), Clamp(b.top, 0, pl), Clamp(b.right, 0, pw),
              Clamp(b.bottom, 0, pl)};
    // The page clip goes first, so that a path inside the clip can return at once with the whole
    // page open.
    RecordEmfClipRect(pdev, nullptr);
    if (b.left >= clip.left && b.top >= clip.top && b.right <= clip.right &&
        b.bottom <= clip.bottom)
        return;
    const DEVMODEW& dm = pdev->devmode.dm;
    PaperGeometry g = pdev->paperGeometry;
    GetDevicePaperGeometry(pdev, WORD(dm.dmPaperSize), WORD(dm.dmOrientation),
                           WORD(dm.dmPrintQuality), &g, nullptr, nullptr);
    RECTL r{0, 0, g.printableWidth, g.printableLength};
    bool taken = false;
    // Sides that the path does not cross stay at the page edge. On a 4800 by 6800 page with clip
    // (100,100)-(2000,3000) and a path over (50,200)-(1500,2500), the left side alone is taken and
    // the rectangle becomes (100,0)-(4800,6800).
    if (b.left < clip.left && clip.left != r.left) r.left = clip.left, taken = true;
    if (b.top < clip.top && clip.top != r.top) r.top = clip.top, taken = true;
    if (b.right > clip.right && clip.right != r.right) r.right = clip.right, taken = true;
    if (b.bottom > clip.bottom && clip.bottom != r.bottom) r.bottom = clip.bottom, taken = true;
    if (taken) RecordEmfClipRect(pdev, &r);
}

// A pen or brush made for the pen and brush slots of a path recorder.
DWORD CreateNullBrush(PdevContext* pdev) {
    return EmfCreateBrushIndirect(pdev, kBsNull, 0, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Layout snapshot and scale

void CaptureLayoutSnapshot(PdevContext* pdev) {
    // Has to run before ComputeLayoutScale, which works from this snapshot. The orientation stored
    // here is also what MixedOrientation later holds against the current devmode, so a page turned
    // after the snapshot is recognised as mixed.
    const PrivateDevmode& p = Priv(pdev);
    const DEVMODEW& dm = pdev->devmode.dm;
    LayoutSnapshot& s = pdev->layout;
    s.layoutMode = p.layoutMode;
    s.pagesPerSheet = p.pagesPerSheet;
    s.bookletGutter = p.bookletGutter;
    s.zoomPercent = p.zoomPercent;
    s.posterColumns = p.posterColumns;
    s.posterRows = p.posterRows;
    s.posterOverlap = p.posterOverlap;
    // Size 0 means that no separate output paper was chosen, and the sheet is then the page's own
    // paper.
    if (p.outputPaperSize != 0) {
        s.outputPaperSize = p.outputPaperSize;
        s.outputPaperWidth = p.outputPaperWidth;
        s.outputPaperLength = p.outputPaperLength;
    } else {
        s.outputPaperSize = WORD(dm.dmPaperSize);
        s.outputPaperWidth = WORD(dm.dmPaperWidth);
        s.outputPaperLength = WORD(dm.dmPaperLength);
    }
    s.orientation = WORD(dm.dmOrientation);
    // Cleared first, so that a model without an answer, or with one shorter than four bytes,
    // leaves no flag set. The answer block belongs to this function and is freed whether or not it
    // was used.
    s.bookletFlags = 0;
    DWORD count = 0;
    void* answer =
        GetModelInfo(pdev->modelSpecFile, pdev->printer, nullptr, MI_BOOKLET, 0, 1, &count);
    if (answer) {
        if (count && GlobalSize(answer) >= 4) std::memcpy(&s.bookletFlags, answer, 4);
        GlobalFree(answer);
    }
}

namespace {

// The printable sizes at 600 dpi of the page and of the sheet the replay
// puts it on; FALSE for layouts that do not reduce.
bool GetLayoutPapers(PdevContext* pdev, PaperGeometry* page, PaperGeometry* sheet) {
    // Both papers are looked up in portrait at 600 dpi whatever the job uses, so their sizes can
    // be divided by each other. Turning the sheet is left to the formulas in ComputeLayoutScale.
    DEVMODEW& dm = pdev->devmode.dm;
    const LayoutSnapshot& s = pdev->layout;
    if (!GetDevicePaperGeometry(pdev, WORD(dm.dmPaperSize), DMORIENT_PORTRAIT, 600, page, nullptr,
                                nullptr))
        return false;
    WORD paper, width, length;
    switch (s.layoutMode) {
        case 1:
        case 2:
            paper = s.outputPaperSize;
            width = s.outputPaperWidth;
            length = s.outputPaperLength;
            break;
        case 4:
        case 8: {
            // These two layouts read the current private devmode and not the snapshot, with the
            // same fallback to the page's paper when the size is 0.
            const PrivateDevmode& p = Priv(pdev);
            paper = p.outputPaperSize;
            width = p.outputPaperWidth;
            length = p.outputPaperLength;
            if (paper == 0) {
                paper = WORD(dm.dmPaperSize);
                width = WORD(dm.dmPaperWidth);
                length = WORD(dm.dmPaperLength);
            }
            break;
        }
        default:
            return false;
    }
    // The sheet's width and length stand in the devmode during the second lookup and are put back
    // afterwards, before the result is looked at, so a failed lookup does not leave the page with
    // the sheet's size.
    const short oldWidth = dm.dmPaperWidth, oldLength = dm.dmPaperLength;
    dm.dmPaperWidth = short(width);
    dm.dmPaperLength = short(length);
    const BOOL ok =
        GetDevicePaperGeometry(pdev, paper, DMORIENT_PORTRAIT, 600, sheet, nullptr, nullptr);
    dm.dmPaperWidth = oldWidth;
    dm.dmPaperLength = oldLength;
    return ok != FALSE;
}

bool MixedOrientation(const PdevContext* pdev) {
    return pdev->devmode.dm.dmOrientation != pdev->layout.orientation;
}

}  // namespace

void ComputeLayoutScale(PdevContext* pdev) {
    LayoutSnapshot& s = pdev->layout;
    // 100 means no reduction and is what remains on each early return: an unknown layout, a paper
    // that cannot be looked up, or a page count without a grid. RecordEmfPathAs adds its outlines
    // below 100.
    s.scalePercent = 100;
    // Zoom needs no paper: its scale is the setting.
    if (s.layoutMode == 16) {
        s.scalePercent = SHORT(s.zoomPercent);
        return;
    }
    PaperGeometry page{}, sheet{};
    if (!GetLayoutPapers(pdev, &page, &sheet)) return;
    const double pw = page.printableWidth, ph = page.printableLength;
    const double sw = sheet.printableWidth, sh = sheet.printableLength;
    if (pw <= 0 || ph <= 0) return;
    const PrivateDevmode& p = Priv(pdev);
    switch (s.layoutMode) {
        case 1: {
            // c pages lie across and r down. For 2, 6 and 8 pages the sheet is turned, so the
            // columns run along its long side.
            int c, r;
            bool rotated;
            switch (s.pagesPerSheet) {
                case 2:
                    c = 2, r = 1, rotated = true;
                    break;
                case 4:
                    c = 2, r = 2, rotated = false;
                    break;
                case 6:
                    c = 3, r = 2, rotated = true;
                    break;
                case 8:
                    c = 4, r = 2, rotated = true;
                    break;
                case 9:
                    c = 3, r = 3, rotated = false;
                    break;
                case 16:
                    c = 4, r = 4, rotated = false;
                    break;
                default:
                    return;
            }
            // With page and sheet both 4800 by 6800 and two pages, a is 6800 and b is 4800. Then x
            // is 6800*100/2/4800 = 70.8 and y is 4800*100/1/6800 = 70.6. The smaller one less 4 is
            // 66.6, stored as 66.
            const double a = rotated ? sh : sw, b = rotated ? sw : sh;
            double x, y;
            // When the page's orientation differs from the snapshot's and the setting is 2, the
            // page lies turned in its cell, so its width and height change places in the
            // divisions.
            if (MixedOrientation(pdev) && p.nupMixedOrientation == 2) {
                x = a * 100 / c / ph;
                y = b * 100 / r / pw;
            } else {
                x = a * 100 / c / pw;
                y = b * 100 / r / ph;
            }
            double v = std::min(x, y);
            // Four points come off any scale but 100. The comparison has a tolerance because the
            // value comes from floating-point divisions and may miss 100 by a hair.
            if (!(v > 100 - 0.001 && v < 100 + 0.001)) v -= 4;
            s.scalePercent = SHORT(v);
            break;
        }
        case 2: {
            // The gutter counts twice, once for each of the two pages that share the sheet's
            // length. On 4800 by 6800 paper with a gutter of 100, u is (6800-200)*100/2/4800 = 68
            // and v is 4800*100/6800 = 70. The scale is then 68, or 64 after the deduction below.
            const uint32_t g = 2u * s.bookletGutter;
            const uint32_t upw = uint32_t(page.printableWidth),
                           uph = uint32_t(page.printableLength);
            const uint32_t usw = uint32_t(sheet.printableWidth),
                           ush = uint32_t(sheet.printableLength);
            uint32_t u, v;
            if (MixedOrientation(pdev) && p.bookletMixedOrientation == 2) {
                u = (ush - g) * 100 / 2 / uph;
                v = usw * 100 / upw;
            } else {
                u = (ush - g) * 100 / 2 / upw;
                v = usw * 100 / uph;
            }
            uint32_t m = std::min(u, v);
            // Bit 0x80 of the model's booklet flags keeps the scale as computed. Without it four
            // points come off, except at exactly 100, which integer arithmetic can hit without a
            // tolerance.
            if (!(s.bookletFlags & 0x80) && m != 100) m -= 4;
            s.scalePercent = SHORT(m);
            break;
        }
        case 4: {
            // The cast to SHORT turns counts of 0x8000 and above negative, and the test below then
            // leaves the scale at 100 for them as for zero.
            const LONG c = SHORT(s.posterColumns), r = SHORT(s.posterRows);
            const LONG o = s.posterOverlap;
            if (c <= 0 || r <= 0) return;
            const LONG ipw = page.printableWidth, iph = page.printableLength;
            const LONG isw = sheet.printableWidth, ish = sheet.printableLength;
            int64_t x, y;
            if (c == r) {
                // Neighbouring sheets share one overlap, so c sheets lose c-1 of them. Two by two
                // sheets of 4800 by 6800 with an overlap of 100 give x = (9600-100)*100/4800 = 197
                // and y = (13600-100)*100/6800 = 198, and the scale is 197.
                x = (int64_t(isw) * c - int64_t(o) * (c - 1)) * 100 / ipw;
                y = (int64_t(ish) * r - int64_t(o) * (r - 1)) * 100 / iph;
            } else {
                // With unequal counts the sheets lie turned: the smaller count runs along the
                // page's width with the sheet's length, the larger along the page's length. One by
                // two sheets of the page's own size without overlap give 6800*100/4800 = 141 and
                // 9600*100/6800 = 141.
                const LONG m = std::min(c, r), M = std::max(c, r);
                x = (int64_t(ish) * m - int64_t(o) * (m - 1)) * 100 / ipw;
                y = (int64_t(isw) * M - int64_t(o) * (M - 1)) * 100 / iph;
            }
            s.scalePercent = SHORT(std::min(x, y));
            break;
        }
        case 8:
            // The whole page goes on one sheet, so the tighter direction decides, without a
            // deduction. A sheet of 2400 by 3400 for a page of 4800 by 6800 gives 50.
            s.scalePercent = SHORT(std::min(sw * 100 / pw, sh * 100 / ph));
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// Shared pieces

DWORD SetEmfBkMode(PdevContext* pdev, DWORD mode) {
    return EmfSetBkMode(pdev, mode);
}

DWORD SetEmfRop2(PdevContext* pdev, DWORD rop2) {
    return EmfSetRop2(pdev, rop2);
}

DWORD SetEmfStretchMode(PdevContext* pdev, DWORD mode) {
    // Modes outside 1 to 4 become 3, COLORONCOLOR.
    return EmfSetStretchBltMode(pdev, mode < 1 || mode > 4 ? 3 : mode);
}

EmfColorPair::EmfColorPair(PdevContext* pdev, COLORREF fore, COLORREF back,
                           bool whiteWhenTransparent, bool transparent)
    : pdev_(pdev) {
    // Solid brushes and failed pattern brushes report kEmfNoColor. Nothing is written for them,
    // and Restore then has nothing to undo.
    if (fore == kEmfNoColor || back == kEmfNoColor) return;
    // Playback paints 0 bits in the text colour and 1 bits in the background.
    oldBk_ = EmfSetBkColor(pdev, whiteWhenTransparent && transparent ? 0xFFFFFF : fore);
    oldText_ = EmfSetTextColor(pdev, back);
    written_ = true;
}

void EmfColorPair::Restore() {
    if (!written_) return;
    // Cleared before the writes, so a second call does not put the old colours back again over
    // newer ones.
    written_ = false;
    // A colour whose write failed left the player's colour as it was.
    if (oldBk_ != CLR_INVALID) EmfSetBkColor(pdev_, oldBk_);
    if (oldText_ != CLR_INVALID) EmfSetTextColor(pdev_, oldText_);
}

EmfObject::EmfObject(PdevContext* pdev, DWORD index, EmfSlot slot)
    : pdev_(pdev), index_(index), slot_(slot) {
    // Index 0 is an object that could not be made. It is not selected, so drawing goes on with
    // whatever the slot already holds, and Unselect and Delete do nothing.
    if (!index_) return;
    previous_ = EmfSelectObject(pdev, slot, index);
    selected_ = true;
}

void EmfObject::Unselect() {
    // Puts the earlier object back in the slot, once. This has to come before Delete, which does
    // not unselect and would remove an object still in use.
    if (!selected_) return;
    selected_ = false;
    EmfSelectObject(pdev_, slot_, previous_);
}

void EmfObject::Delete() {
    if (!index_) return;
    EmfDeleteObject(pdev_, index_);
    index_ = 0;
}

// ---------------------------------------------------------------------------
// Clips

BOOL RecordEmfClipRect(PdevContext* pdev, const RECTL* rect) {
    // Each clip starts from a reset, because the rectangle below is intersected with what is there
    // and would otherwise shrink the previous clip further. The clip id is dropped too, since the
    // path clip it named is no longer in force.
    EmfResetClip(pdev);
    pdev->pdlClipId = 0;
    if (!rect) {
        pdev->pdlStateFlags |= kPdlPageClip;
        return TRUE;
    }
    pdev->pdlStateFlags &= ~kPdlPageClip;
    // Right and bottom are recorded one further: (10,10)-(20,20) goes out as (10,10)-(21,21). At
    // the largest LONG the side stays as it is, since the sum would wrap to a negative value.
    const RECTL r{rect->left, rect->top,
                  LONG(int64_t(rect->right) + 1 > 0x7FFFFFFF ? rect->right : rect->right + 1),
                  LONG(int64_t(rect->bottom) + 1 > 0x7FFFFFFF ? rect->bottom : rect->bottom + 1)};
    return EmfIntersectClipRect(pdev, r);
}

BOOL RecordEmfClipPath(PdevContext* pdev, CLIPOBJ* clip) {
    // On FALSE the clip is not in force and the caller has to find another way. The path object
    // obtained from the clip is owned here and deleted on both ways out after it was obtained.
    if (IsClipAlreadySent(pdev, clip)) return TRUE;
    if (!clip || clip->iDComplexity != DC_COMPLEX) return FALSE;
    PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
    if (!path) return FALSE;
    // A path that could not be recorded is no clip: the caller then clips
    // rectangle by rectangle rather than drawing unclipped.
    if (!RecordEmfPathAs(pdev, path, nullptr, NearestOfFix)) {
        EngDeletePath(path);
        return FALSE;
    }
    // Comes after the path is recorded and before it is selected, so the old clip does not limit
    // the new one. It also sets the page-clip flag and zeroes the clip id, which is why both are
    // written again below; moving those lines up would lose them.
    RecordEmfClipRect(pdev, nullptr);
    EmfSelectClipPath(pdev);
    RECTFX b{};
    PATHOBJ_vGetBounds(path, &b);
    // Sixteenths become whole pixels, with right and bottom one past the last pixel touched: xLeft
    // 33 gives 2 and xRight 170 gives 10+1 = 11.
    pdev->pdlClipBounds =
        RECTL{b.xLeft >> 4, b.yTop >> 4, (b.xRight >> 4) + 1, (b.yBottom >> 4) + 1};
    pdev->pdlStateFlags &= ~kPdlPageClip;
    pdev->pdlClipId = clip->iUniq;
    EngDeletePath(path);
    return TRUE;
}

BOOL RecordEmfClip(PdevContext* pdev, CLIPOBJ* clip) {
    if (!clip || clip->iDComplexity == DC_TRIVIAL) {
        if (!IsClipAlreadySent(pdev, clip)) RecordEmfClipRect(pdev, nullptr);
        return TRUE;
    }
    if (clip->iDComplexity == DC_RECT) {
        if (!IsClipAlreadySent(pdev, clip)) RecordEmfClipRect(pdev, &clip->rclBounds);
        return TRUE;
    }
    if (clip->iDComplexity == DC_COMPLEX) {
        // Unlike RecordEmfClippedPath, this leaves the clip's fill mode in force afterwards, so a
        // caller that fills a path has to set its own mode after this call.
        EmfSetPolyFillMode(pdev, ClipPolyFillMode(clip));
        return RecordEmfClipPath(pdev, clip);
    }
    return TRUE;
}

// ---------------------------------------------------------------------------
// Paths

BOOL RecordEmfPath(PdevContext* pdev, PATHOBJ* path, DWORD* fillMode) {
    // Drawn paths are cut toward the top left by FromFix, while clip paths go through
    // NearestOfFix.
    return RecordEmfPathAs(pdev, path, fillMode, FromFix);
}

namespace {
BOOL RecordEmfPathAs(PdevContext* pdev, PATHOBJ* path, DWORD* fillMode,
                     POINTL (*fromFix)(const POINTFIX&)) {
    PATHOBJ_vEnumStart(path);
    EmfBeginPath(pdev);
    CornerTrack t;
    POINTL start{}, current{};
    bool haveStart = false;
    PATHDATA pd{};
    BOOL more = TRUE;
    while (more) {
        more = PATHOBJ_bEnum(path, &pd);
        const POINTFIX* p = pd.pptfx;
        ULONG n = p ? pd.count : 0;
        // The first point of a new figure becomes the move and is taken off the batch. A batch
        // without this flag continues the figure from the previous one, so all its points are
        // drawn.
        if ((pd.flags & PD_BEGINSUBPATH) && n >= 1) {
            start = current = fromFix(p[0]);
            haveStart = true;
            EmfMoveTo(pdev, start.x, start.y);
            // Tracking starts with the first figure and again after each closed rectangle. Once a
            // curve has set the count to -1 it stays there for the rest of the path.
            if (t.n == 0) {
                t.c[0] = start;
                t.n = 1;
            }
            ++p;
            --n;
        }
        const bool bezier = (pd.flags & PD_BEZIERS) != 0;
        // Each Bezier segment takes two control points and an end point from the current position,
        // so the count left after the start point has to be a multiple of three.
        if (bezier && n % 3 != 0) return FALSE;
        if (n > 1) {
            std::unique_ptr<POINTL[]> pts(new (std::nothrow) POINTL[n]);
            if (!pts) return FALSE;
            for (ULONG i = 0; i < n; ++i) {
                pts[i] = fromFix(p[i]);
                t.Add(pts[i]);
            }
            if (bezier)
                EmfPolyBezierTo(pdev, pts.get(), n);
            else
                EmfPolylineTo(pdev, pts.get(), n);
            current = pts[n - 1];
            if (bezier) t.n = -1;
        } else if (n == 1) {
            current = fromFix(p[0]);
            EmfLineTo(pdev, current.x, current.y);
            t.Add(current);
        }
        if (pd.flags & PD_CLOSEFIGURE) {
            // A figure that does not end on its start gets the closing side as a real line, which
            // also gives the tracker its fifth corner: a start and three points count 4, the
            // closing line makes 5, and c[4] equals c[0].
            if (haveStart && !Same(current, start)) {
                EmfLineTo(pdev, start.x, start.y);
                t.Add(start);
                current = start;
            }
            EmfCloseFigure(pdev);
            if (t.IsRectangle()) {
                // The count goes back to 0 so that the next figure is tracked afresh. A count
                // still at 0 at the end, with this flag set, means that the last figure tracked
                // was a closed rectangle.
                t.rectNoted = true;
                t.n = 0;
            }
        }
    }
    EmfEndPath(pdev);
    // A filled rectangle on a page the replay reduces gets an outline in the
    // current pen, so that thin filled bars do not disappear.
    if (fillMode && pdev->layout.scalePercent < 100 && (*fillMode & kPathFill) &&
        pdev->emf.rop2Requested != kR2Xor && (t.IsRectangle() || (t.n == 0 && t.rectNoted)))
        *fillMode |= kPathStroke;
    return TRUE;
}
}  // namespace

// Returns 1 when the path was drawn, -1 when it was not, and 0 for a clip complexity it does not
// know, in which case nothing is recorded.
int RecordEmfClippedPath(PdevContext* pdev, PATHOBJ* path, CLIPOBJ* clip, DWORD mode) {
    if (!clip || clip->iDComplexity == DC_TRIVIAL) {
        if (!IsClipAlreadySent(pdev, clip)) RecordEmfClipRect(pdev, nullptr);
        return RecordEmfPathDraw(pdev, path, mode) ? 1 : -1;
    }
    if (clip->iDComplexity == DC_RECT) {
        if (!IsClipAlreadySent(pdev, clip)) RecordRectClipForPath(pdev, path, clip->rclBounds);
        return RecordEmfPathDraw(pdev, path, mode) ? 1 : -1;
    }
    if (clip->iDComplexity != DC_COMPLEX) return 0;
    // The path's own fill mode was set by the caller before this call. The clip needs its own for
    // a moment, and the earlier one must be back before the path is filled, or a winding path
    // would be filled by the clip's rule.
    const DWORD previous = EmfSetPolyFillMode(pdev, ClipPolyFillMode(clip));
    const BOOL clipped = RecordEmfClipPath(pdev, clip);
    if (previous) EmfSetPolyFillMode(pdev, previous);
    if (clipped) return RecordEmfPathDraw(pdev, path, mode) ? 1 : -1;
    // No clip path: the path once under each run of clip rectangles.
    int result = -1;
    bool failed = false;
    // Records the path again for each rectangle, since drawing a path uses it up. The first
    // failure ends the enumeration below.
    auto draw = [&](const RECTL& r) {
        if (!IsClipAlreadySent(pdev, clip)) RecordEmfClipRect(pdev, &r);
        const bool ok = RecordEmfPathDraw(pdev, path, mode) != FALSE;
        if (!ok) failed = true;
        result = ok ? 1 : -1;
    };
    // Room for one rectangle, so each enumeration call delivers at most one and the loop can
    // compare it with the run so far.
    struct {
        ULONG c;
        RECTL r[1];
    } e{};
    bool have = false;
    RECTL joined{};
    CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
    BOOL more = TRUE;
    while (more && !failed) {
        e.c = 0;
        more = CLIPOBJ_bEnum(clip, sizeof(e), reinterpret_cast<ULONG*>(&e));
        if (e.c == 0) continue;
        const RECTL& r = e.r[0];
        // A rectangle of the same width that starts where the run ends extends it: (0,0)-(100,10)
        // and (0,10)-(100,20) become (0,0)-(100,20), and the path is recorded once instead of
        // twice. Rectangles that do not follow each other in the enumeration are not joined.
        if (have && r.left == joined.left && r.right == joined.right && r.top == joined.bottom) {
            joined.bottom = r.bottom;
            continue;
        }
        if (have) draw(joined);
        joined = r;
        have = true;
    }
    // The last run is still waiting when the loop ends. A clip without rectangles draws nothing
    // and returns -1.
    if (have && !failed) draw(joined);
    return failed ? -1 : result;
}

// ---------------------------------------------------------------------------
// Pens and brushes

DWORD CreateEmfPen(PdevContext* pdev, XFORMOBJ* xform, const LINEATTRS* la, COLORREF color) {
    // A dash pattern needs both the array and a count; with either missing the line is solid.
    const bool styled = la->pstyle && la->cstyle;
    if (la->fl & LA_GEOMETRIC) {
        // Round joins and round caps are the zero values of their style bits, so they need no case
        // here.
        DWORD style = kPsGeometric;
        if (la->iJoin == JOIN_BEVEL) style |= kPsJoinBevel;
        if (la->iJoin == JOIN_MITER) style |= kPsJoinMiter;
        if (la->iEndCap == ENDCAP_SQUARE) style |= kPsEndcapSquare;
        if (la->iEndCap == ENDCAP_BUTT) style |= kPsEndcapFlat;
        if (la->iJoin == JOIN_MITER) EmfSetMiterLimit(pdev, la->eMiterLimit);
        LONG width = TransformedLength(xform, la->elWidth.e);
        if (width < 1) width = 1;
        if (!styled)
            return EmfExtCreatePen(pdev, style, DWORD(width), kBsSolid, color, 0, 0, nullptr);
        style |= kPsUserStyle;
        std::unique_ptr<DWORD[]> entries(new (std::nothrow) DWORD[la->cstyle]);
        if (!entries)
            return EmfExtCreatePen(pdev, style, DWORD(width), kBsSolid, color, 0, 0, nullptr);
        for (ULONG i = 0; i < la->cstyle; ++i) {
            const float e = la->pstyle[i].e;
            // A float beyond the range of LONG, or NaN, which differs from itself, cannot be
            // converted and counts as 1. The next line turns 0 into 1 as well, so no dash or gap
            // has zero length.
            LONG v = (e >= 2147483647.0f || e <= -2147483648.0f || e != e) ? 1 : LONG(e);
            entries[i] = DWORD(v ? v : 1);
        }
        return EmfExtCreatePen(pdev, style, DWORD(width), kBsSolid, color, 0, la->cstyle,
                               entries.get());
    }
    LONG width = la->elWidth.l;
    if (width < 1) width = 1;
    if (!styled) return EmfCreatePen(pdev, kPsSolid, width, color);
    // A dashed cosmetic line is recorded as a geometric pen, whose dash entries are lengths in the
    // units of the drawing rather than style steps.
    const DWORD style = kPsGeometric | kPsUserStyle;
    std::unique_ptr<DWORD[]> entries(new (std::nothrow) DWORD[la->cstyle]);
    if (!entries) return EmfExtCreatePen(pdev, style, DWORD(width), kBsSolid, color, 0, 0, nullptr);
    // One style step is a twenty-fifth of an inch in device pixels: 24 at 600 dpi, so an entry of
    // 3 becomes 72. A resolution below 25, such as the negative quality codes near zero, gives 0,
    // and each entry then becomes 1.
    const int64_t unit = pdev->devmode.dm.dmPrintQuality / 25;
    for (ULONG i = 0; i < la->cstyle; ++i) {
        const int64_t v = unit * la->pstyle[i].l;
        entries[i] = DWORD(v ? v : 1);
    }
    return EmfExtCreatePen(pdev, style, DWORD(width), kBsSolid, color, 0, la->cstyle,
                           entries.get());
}

DWORD CreateEmfBrush(PdevContext* pdev, BRUSHOBJ* brush, const POINTL*, COLORREF* fore,
                     COLORREF* back) {
    *fore = *back = kEmfNoColor;
    if (!brush) return 0;
    // 0xFFFFFFFF marks a brush that is not solid. A solid brush carries its colour itself, so both
    // colours stay at kEmfNoColor.
    if (brush->iSolidColor != 0xFFFFFFFF)
        return EmfCreateBrushIndirect(pdev, kBsSolid, brush->iSolidColor, 0);
    // A brush that has been realized already is used as it is; otherwise the engine is asked to
    // realize it now. Without a realization, or with more than 256 palette entries, the result is
    // 0 and no brush is selected.
    auto* rb = static_cast<RealizedBrush*>(brush->pvRbrush ? brush->pvRbrush
                                                           : BRUSHOBJ_pvGetRbrush(brush));
    if (!rb || rb->paletteCount > 256) return 0;
    return CreateEmfPatternBrush(pdev, rb, fore, back);
}

DWORD CreateEmfPatternBrush(PdevContext* pdev, RealizedBrush* rb, COLORREF* fore, COLORREF* back) {
    *fore = *back = kEmfNoColor;
    const DWORD w = rb->width, h = rb->height;
    if (!w || !h || w > 0x10000 || h > 0x10000) return 0;
    const DWORD stride = BrushRowStride(rb->format, w);
    // The product is made in 64 bits, so large sizes cannot wrap and slip under dataBytes. It
    // guards the row copy below, which reads h rows of stride bytes.
    if (!stride || uint64_t(stride) * h > rb->dataBytes) return 0;
    const DWORD palette = rb->paletteCount;
    if (rb->format == kBrush1Bit && rb->hatchStyle < kHatchStyles) {
        if (palette < 2) return 0;
        *fore = rb->PaletteEntry(0);
        *back = rb->PaletteEntry(1);
        // The hatch lines take entry 1. EmfColorPair writes fore as the background colour, so the
        // gaps between them take entry 0.
        return EmfCreateBrushIndirect(pdev, kBsHatched, rb->PaletteEntry(1), rb->hatchStyle);
    }
    int bits;
    switch (rb->format) {
        case kBrush1Bit:
            bits = 1;
            break;
        case kBrush4Bit:
            bits = 4;
            break;
        case kBrush8Bit:
            bits = 8;
            break;
        case kBrush24Bit:
            bits = 24;
            break;
        default:
            return 0;
    }
    // DIB rows are padded to four bytes: 9 pixels at 1 bit take 4 bytes, and 5 pixels at 24 bits
    // take 16.
    const DWORD row = ((w * DWORD(bits) + 31) / 32) * 4;
    const DWORD colors = bits <= 8 ? palette : 0;
    const size_t header = sizeof(BITMAPINFOHEADER) + 4 * size_t(colors);
    const size_t total = header + size_t(row) * h;
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[total]());
    if (!block) return 0;
    BITMAPINFOHEADER bih{};
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = LONG(w);
    bih.biHeight = LONG(h);
    bih.biPlanes = 1;
    bih.biBitCount = WORD(bits);
    bih.biCompression = BI_RGB;
    bih.biSizeImage = row * h;
    bih.biClrUsed = palette;
    BYTE* bitsOut = block.get() + header;
    const BYTE* rows = rb->rows();
    for (DWORD y = 0; y < h; ++y) {
        const BYTE* src = rows + size_t(y) * stride;
        // A positive biHeight means that the DIB is stored bottom row first, so the top source row
        // goes into the last place.
        BYTE* dst = bitsOut + size_t(h - 1 - y) * row;
        // The source rows may be padded differently, so the shorter length is copied. The block
        // was allocated zeroed, which leaves any remaining padding at zero.
        std::memcpy(dst, src, std::min(stride, row));
        if (bits == 24)
            for (DWORD x = 0; x < w; ++x) std::swap(dst[3 * x], dst[3 * x + 2]);
    }
    if (bits == 1) {
        // 23,622 pixels a metre: 600 dpi.
        bih.biXPelsPerMeter = bih.biYPelsPerMeter = 23622;
        std::memcpy(block.get(), &bih, sizeof(bih));
        // The order is the reverse of the hatch case: EmfColorPair makes back the text colour,
        // which paints the 0 bits, so they get entry 0 and the 1 bits entry 1.
        if (palette >= 2) {
            *fore = rb->PaletteEntry(1);
            *back = rb->PaletteEntry(0);
        }
        return EmfCreateMonoBrush(pdev, bih, bitsOut);
    }
    std::memcpy(block.get(), &bih, sizeof(bih));
    for (DWORD i = 0; i < colors; ++i) {
        const DWORD c = rb->PaletteEntry(i);
        // A COLORREF has red in the low byte, a DIB colour entry has blue there. Pure red 0x0000FF
        // becomes 0xFF0000, and green stays in the middle.
        const DWORD q = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
        std::memcpy(block.get() + sizeof(BITMAPINFOHEADER) + 4 * size_t(i), &q, 4);
    }
    if (palette == 2) {
        *fore = rb->PaletteEntry(0);
        *back = rb->PaletteEntry(1);
    }
    return EmfCreateDibPatternBrushPt(pdev, reinterpret_cast<BITMAPINFO*>(block.get()), bitsOut);
}

// ---------------------------------------------------------------------------
// Lines and paths

BOOL RecordEmfLineTo(PdevContext* pdev, CLIPOBJ* clip, BRUSHOBJ* brush, LONG x1, LONG y1, LONG x2,
                     LONG y2, RECTL*, MIX mix) {
    if (!pdev->emfPageOpen) return TRUE;
    // The thread's last error is kept and put back at the end, so that recording does not change
    // what the caller sees there.
    const DWORD lastError = GetLastError();
    SetEmfBkMode(pdev, kOpaque);
    const DWORD rop2 = MixRop2(mix, 0);
    if (!IsClipAlreadySent(pdev, clip)) {
        if (!clip) {
            RecordEmfClipRect(pdev, nullptr);
        } else {
            bool done = false;
            if (clip->iDComplexity == DC_COMPLEX) {
                EmfSetPolyFillMode(pdev, ClipPolyFillMode(clip));
                done = RecordEmfClipPath(pdev, clip) != FALSE;
            }
            if (!done) {
                const RECTL b = OrderedRect(clip->rclBounds);
                auto outside = [&](LONG x, LONG y) {
                    return x < b.left || x > b.right || y < b.top || y > b.bottom;
                };
                // A rectangle holds every point between two points inside it, so a line with both
                // ends inside needs no rectangle of its own and the page clip does.
                if (outside(x1, y1) || outside(x2, y2))
                    RecordEmfClipRect(pdev, &b);
                else
                    RecordEmfClipRect(pdev, nullptr);
            }
        }
    }
    // Lines are drawn with a solid pen, so a brush without a solid colour is refused. The clip has
    // already been recorded by then.
    if (!brush || brush->iSolidColor == 0xFFFFFFFF) return FALSE;
    EmfObject nullBrush(pdev, CreateNullBrush(pdev), kSlotBrush);
    EmfObject pen(pdev, EmfCreatePen(pdev, kPsSolid, 1, brush->iSolidColor), kSlotPen);
    SetEmfRop2(pdev, rop2);
    EmfMoveTo(pdev, x1, y1);
    EmfLineTo(pdev, x2, y2);
    pen.Close();
    nullBrush.Close();
    SetLastError(lastError);
    return TRUE;
}

BOOL RecordEmfStrokePath(PdevContext* pdev, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                         BRUSHOBJ* pen, POINTL*, LINEATTRS* la, MIX mix) {
    // A missing argument or a closed page counts as done, and so does a path that could not be
    // recorded: the result of RecordEmfClippedPath is not passed on.
    if (!pdev->emfPageOpen || !path || !la || !pen) return TRUE;
    const DWORD lastError = GetLastError();
    SetEmfBkMode(pdev, kOpaque);
    EmfObject nullBrush(pdev, CreateNullBrush(pdev), kSlotBrush);
    EmfObject emfPen(pdev, CreateEmfPen(pdev, xform, la, pen->iSolidColor), kSlotPen);
    SetEmfRop2(pdev, MixRop2(mix, 0));
    RecordEmfClippedPath(pdev, path, clip, kPathStroke);
    emfPen.Close();
    nullBrush.Close();
    SetLastError(lastError);
    return TRUE;
}

namespace {

// The fill recorders: the fill brush with its colours, the pen (the
// thin-fill outline's without line attributes, else the stroke's), the fill
// mode, the ROP2, the path.
void RecordFill(PdevContext* pdev, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* fill, POINTL* origin,
                MIX mix, FLONG options, XFORMOBJ* xform, LINEATTRS* la, COLORREF penColor,
                DWORD mode) {
    // A transparent background mode goes with a white background colour in EmfColorPair, so both
    // are derived from this one value.
    const bool transparent = BackgroundTransparent(mix);
    SetEmfBkMode(pdev, transparent ? kTransparent : kOpaque);
    const DWORD rop2 = MixRop2(mix, 0);
    COLORREF fore, back;
    EmfObject brush(pdev, CreateEmfBrush(pdev, fill, origin, &fore, &back), kSlotBrush);
    EmfColorPair colors(pdev, fore, back, true, transparent);
    EmfObject pen(
        pdev,
        la ? CreateEmfPen(pdev, xform, la, penColor) : EmfCreatePen(pdev, kPsSolid, 1, penColor),
        kSlotPen);
    // Set before RecordEmfClippedPath, which saves this mode, uses the clip's own for a complex
    // clip and puts this one back for the path.
    EmfSetPolyFillMode(pdev, options == FP_WINDINGMODE ? kWinding : kAlternate);
    SetEmfRop2(pdev, rop2);
    RecordEmfClippedPath(pdev, path, clip, mode);
    // The objects are taken down in reverse: colours first, then both slots get their earlier
    // objects back, and after that the two objects are deleted.
    colors.Restore();
    pen.Unselect();
    brush.Unselect();
    pen.Delete();
    brush.Delete();
}

}  // namespace

BOOL RecordEmfFillPath(PdevContext* pdev, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush,
                       POINTL* origin, MIX mix, FLONG options) {
    if (!pdev->emfPageOpen || !path || !brush) return TRUE;
    const DWORD lastError = GetLastError();
    // Without line attributes the pen is solid and one unit wide. A plain fill does not use it
    // unless RecordEmfPathAs adds the outline for a reduced rectangle.
    RecordFill(pdev, path, clip, brush, origin, mix, options, nullptr, nullptr, brush->iSolidColor,
               kPathFill);
    SetLastError(lastError);
    return TRUE;
}

BOOL RecordEmfStrokeAndFillPath(PdevContext* pdev, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                                BRUSHOBJ* pen, LINEATTRS* la, BRUSHOBJ* fill, POINTL* origin,
                                MIX mix, FLONG options) {
    if (!pdev->emfPageOpen || !path || !fill || !pen || !la) return TRUE;
    const DWORD lastError = GetLastError();
    RecordFill(pdev, path, clip, fill, origin, mix, options, xform, la, pen->iSolidColor,
               kPathStroke | kPathFill);
    SetLastError(lastError);
    return TRUE;
}

}  // namespace pclscript
