// Watermarks and cover sheets: a line of text drawn behind or over chosen
// pages, and the first and last sheets of a job taken from a cover source,
// printed on or blank, repeated around every copy the library makes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "emfspec/replay.h"
#include "winplat/winddi.h"  // the binary raster operations

namespace emfspec {

namespace {

// What a watermark asks for, from either record form.
struct WatermarkStyle {
    std::string text;
    LOGFONTA font{};
    LONG size = 0;
    COLORREF color = 0;
    // Offset of the text's centre from the middle of the target area: percent of that area, or
    // 254ths of an inch when flag 0x40 is set.
    LONG x = 0, y = 0;
    // 1 draws a circle around the text, 2 a box turned with it; other values draw no frame.
    WORD frame = 0;
    bool outline = false, transparent = false;
    WORD pages = 0;
    bool foreground = false;
};

WatermarkStyle StyleOf(const WatermarkRecord& r) {
    WatermarkStyle s;
    // strnlen stops at the end of the array, so a text that fills its field without a closing null
    // is still read within bounds.
    s.text.assign(r.text, strnlen(r.text, sizeof r.text));
    s.font = r.font;
    s.size = r.pointSize;
    s.color = r.color;
    s.x = r.offsetX, s.y = r.offsetY;
    s.frame = r.border;
    s.outline = (r.flags & 1) != 0;
    s.transparent = (r.flags & 2) != 0;
    s.pages = r.pages;
    s.foreground = r.layer == 1;
    return s;
}

// Outline, transparency and page choice come from the flag word the caller passes, not from the
// record; the frame stays 0 and the layer is fixed to the foreground.
WatermarkStyle LegacyStyleOf(const LegacyWatermarkRecord& r, DWORD flags) {
    WatermarkStyle s;
    s.text.assign(r.text, strnlen(r.text, sizeof r.text));
    s.font = r.font;
    s.size = r.pointSize;
    s.color = r.color;
    s.x = r.offsetX, s.y = r.offsetY;
    s.outline = (flags & 0x10) != 0;
    // The bit has the opposite sense to the newer record's: 0x8 set means opaque, clear means
    // transparent.
    s.transparent = (flags & 0x8) == 0;
    s.pages = (flags & 0x4) ? 2 : 0;
    s.foreground = true;
    return s;
}

// The flag word of the model's halftone record, else of its quality record.
bool RasterFlags(const ModelQuery& model, const PrivateDevmode& p, DWORD* word) {
    uint8_t buffer[256] = {};
    if (model.Query(MI_HALFTONE, p.halftone, 4, buffer, sizeof buffer) == 0) {
        std::memcpy(word, buffer + 4, 4);
        return true;
    }
    std::memset(buffer, 0, sizeof buffer);
    if (model.Query(MI_PRINT_MODES, p.printQualityMode, 1, buffer, sizeof buffer) == 0) {
        std::memcpy(word, buffer + 16, 4);
        return true;
    }
    return false;
}

LONG Clamp(int64_t v) {
    return static_cast<LONG>(std::clamp<int64_t>(v, -0x7FFFFFFF, 0x7FFFFFFF));
}

}  // namespace

namespace {

WatermarkStyle StyleOfPage(const PageDevmode& d) {
    const PrivateDevmode& p = d.Private();
    return d.IsCurrentLayout()
               ? StyleOf(p.watermark)
               : LegacyStyleOf(reinterpret_cast<const LegacyPrivateDevmode&>(p).watermark,
                               p.watermarkFlags);
}

}  // namespace

void LimitWatermarkStyle(const ModelQuery& model, const PrivateDevmode& page, bool* outline,
                         bool* transparent, WORD* frame) {
    // A raster page of a model whose halftone cannot carry them loses
    // outline and frame, and transparency where the model says so.
    if (!(*outline || *transparent || *frame == 1 || *frame == 2) ||
        !(page.modelFeatures2 & MF2_GRAPHICS_MODE) || page.graphicsMode != 1)
        return;
    DWORD word = 0;
    const bool known = RasterFlags(model, page, &word);
    // Bit 0x8000000 leaves the style untouched. Without a record at all, outline and frame go but
    // transparency stays; a word of 0x40000 takes all three.
    if (known && (word & 0x8000000)) return;
    *outline = false;
    *frame = 0;
    if (known && (word & 0x40000)) *transparent = false;
}

// Text, size, colour, offsets and font decide. Outline, transparency, frame, page choice and layer
// are not compared, so two pages may differ in those and still count as equal.
BOOL WatermarkSettingsEqual(const PageDevmode& a, const PageDevmode& b) {
    const WatermarkStyle x = StyleOfPage(a), y = StyleOfPage(b);
    LOGFONTA fx = x.font;
    // Widths are made equal first because DrawWatermark sets lfWidth to 0 anyway. memcmp then
    // covers the other font fields, including the bytes of the face name after its null.
    fx.lfWidth = y.font.lfWidth;
    return x.text == y.text && x.size == y.size && x.color == y.color && x.x == y.x && x.y == y.y &&
           std::memcmp(&fx, &y.font, sizeof fx) == 0;
}

// Settles the style, draws the text, and last the frame, which needs the extent measured with the
// text. Every way out returns TRUE, so a watermark that cannot be drawn is not reported as an
// error.
BOOL CPageCollection::DrawWatermark(HDC dc, const RECT* play, WORD pass) {
    if (!pageDevmode || !play) return TRUE;
    const PrivateDevmode& page = pageDevmode->Private();
    // The newer layout keeps its flags in the collection, the older one in the page. Bit 0x2
    // switches the watermark on, and 0x40 further down picks how offsets are measured.
    const DWORD flags = currentLayout ? watermarkFlags : page.watermarkFlags;
    if (!(flags & 0x2)) return TRUE;
    WatermarkStyle s =
        currentLayout
            ? StyleOf(watermark)
            : LegacyStyleOf(reinterpret_cast<const LegacyPrivateDevmode&>(page).watermark, flags);
    if (s.text.empty()) return TRUE;
    if (!currentLayout) s.frame = 0;
    LimitWatermarkStyle(reader_->model(), page, &s.outline, &s.transparent, &s.frame);
    if (!PageChosen(s.pages, currentPage)) return TRUE;
    // Pass bit 0x8 marks the foreground pass: a foreground watermark is drawn only with it, a
    // background one only without it, so the text does not appear in both.
    if (s.foreground != ((pass & 0x8) != 0)) return TRUE;
    const bool wholeSheet =
        layoutMode == LAYOUT_ZOOM && sheetAreaValid && (reader_->watermarkCaps() & 0x800);
    const RECT target = wholeSheet ? sheetArea : *play;
    LOGFONTA lf = s.font;
    lf.lfHeight = WatermarkFontHeight(watermarkScale, s.size, GetDeviceCaps(dc, LOGPIXELSY));
    lf.lfWidth = 0;
    if (lf.lfHeight == 0) return TRUE;  // a size that gives no font draws nothing
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    HFONT font = CreateFontIndirectA(&lf);
    if (!font) return TRUE;
    // A null region lifts the clipping so that the text may cover the sheet; otherwise it stays
    // within the page's cell. clipRegion is selected again at the end.
    SelectClipRgn(dc, wholeSheet ? nullptr : cellRegion);
    HGDIOBJ oldFont = SelectObject(dc, font);
    const COLORREF oldColor = SetTextColor(dc, s.color);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    int64_t dx, dy;
    if (flags & 0x40) {
        // 254 units make an inch, scaled by the watermark's percentage: x = 254 at scale 50 on a
        // 600 dpi device gives 127, then 127 * 600 / 254 = 300 pixels.
        dx = int64_t{watermarkScale} * s.x / 100 * GetDeviceCaps(dc, LOGPIXELSX) / 254;
        dy = int64_t{watermarkScale} * s.y / 100 * GetDeviceCaps(dc, LOGPIXELSY) / 254;
    } else {
        // Percent of the target's size: x = 25 on a target 4000 wide moves the centre 1000 to the
        // right, a negative value moves it left.
        dx = int64_t{s.x} * (int64_t{target.right} - target.left) / 100;
        dy = int64_t{s.y} * (int64_t{target.bottom} - target.top) / 100;
    }
    const POINT centre{Clamp((int64_t{target.left} + target.right) / 2 + dx),
                       Clamp((int64_t{target.top} + target.bottom) / 2 + dy)};
    const double angle = lf.lfEscapement * 3.141592654 / 1800;
    // GDI's raster operation applies to pens and brushes, not to text output, so transparent text
    // is drawn as a filled path; an outline needs the path for its stroke.
    const bool inPath = s.outline || s.transparent;
    const int64_t penWidth = std::max<int64_t>(int64_t{watermarkScale} * s.size / 1200, 1);
    const int pen = static_cast<int>(std::min<int64_t>(penWidth, 0x7FFF));
    if (inPath) BeginPath(dc);
    SIZE extent{};
    DrawWatermarkText(dc, &target, s.text.c_str(), centre, angle, &extent);
    if (inPath) {
        EndPath(dc);
        // R2_MASKPEN ANDs the colour with what is already there, so dark page content shows
        // through; R2_COPYPEN replaces it.
        const int oldRop = SetROP2(dc, s.transparent ? R2_MASKPEN : R2_COPYPEN);
        if (s.outline) {
            HPEN p = CreatePen(PS_SOLID, pen, s.color);
            HGDIOBJ old = SelectObject(dc, p);
            StrokePath(dc);
            SelectObject(dc, old);
            DeleteObject(p);
        } else {
            HPEN p = CreatePen(PS_SOLID, 1, s.color);
            HBRUSH b = CreateSolidBrush(s.color);
            HGDIOBJ oldPen = SelectObject(dc, p), oldBrush = SelectObject(dc, b);
            FillPath(dc);
            SelectObject(dc, oldBrush);
            SelectObject(dc, oldPen);
            DeleteObject(b);
            DeleteObject(p);
        }
        SetROP2(dc, oldRop);
    }
    if (currentLayout && (s.frame == 1 || s.frame == 2)) {
        double w = extent.cx;
        if (lf.lfItalic) w += std::trunc(extent.cy * 0.309017);
        const double h = extent.cy;
        const int oldRop = SetROP2(dc, s.transparent ? R2_MASKPEN : R2_COPYPEN);
        HPEN p = CreatePen(PS_SOLID, pen, s.color);
        HGDIOBJ oldPen = SelectObject(dc, p);
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        if (s.frame == 1) {
            // Half the diagonal encloses the text box at any angle: 300 by 400 gives a radius of
            // 250.
            const LONG r = static_cast<LONG>(std::trunc(std::sqrt(w * w + h * h) * 0.5));
            if (!Ellipse(dc, centre.x - r, centre.y - r, centre.x + r, centre.y + r)) {
                // Reached when Ellipse fails. Control points about 0.552 of the radius away from
                // the ends of a quarter arc make a cubic curve follow the circle closely.
                const LONG k = static_cast<LONG>(std::trunc(r * 0.55238));
                const LONG k1 = static_cast<LONG>(std::trunc((r - 1) * 0.55238));
                const LONG x = centre.x, y = centre.y;
                const POINT pts[13] = {{x + r, y}, {x + r, y + k1}, {x + k1, y + r},
                                       {x, y + r}, {x - k, y + r},  {x - r, y + k1},
                                       {x - r, y}, {x - r, y - k},  {x - k, y - r},
                                       {x, y - r}, {x + k1, y - r}, {x + r, y - k},
                                       {x + r, y}};
                PolyBezier(dc, pts, 13);
            }
        } else {
            const double c = std::cos(angle), sn = std::sin(angle);
            const LONG hc = static_cast<LONG>(std::trunc(h / 2 * c));
            const LONG hs = static_cast<LONG>(std::trunc(h / 2 * sn));
            const LONG wc = static_cast<LONG>(std::trunc(w / 2 * c));
            const LONG ws = static_cast<LONG>(std::trunc(w / 2 * sn));
            const LONG x = centre.x, y = centre.y;
            // Corners of the w by h box turned about the centre; y grows downwards, hence the
            // signs of the sines. At angle 0, a box of 200 by 100 runs from (x-100, y-50) to
            // (x+100, y+50).
            const POINT pts[4] = {{x - wc - hs, y + ws - hc},
                                  {x + wc - hs, y - ws - hc},
                                  {x + wc + hs, y - ws + hc},
                                  {x - wc + hs, y + ws + hc}};
            Polygon(dc, pts, 4);
        }
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(p);
        SetROP2(dc, oldRop);
    }
    SelectClipRgn(dc, clipRegion);
    SetBkMode(dc, oldMode);
    SetTextColor(dc, oldColor);
    SelectObject(dc, oldFont);
    DeleteObject(font);
    return TRUE;
}

void CPageCollection::DrawWatermarkText(HDC dc, const RECT* area, const char* text, POINT centre,
                                        double angle, SIZE* extent) {
    DrawWatermarkString(dc, area, text, centre, angle, reader_ && reader_->osKind() == kOsWin9x,
                        extent);
}

namespace {

// A double outside int's range has no defined conversion, so it is clamped before the cast.
int ToInt(double v) {
    return static_cast<int>(std::clamp(std::trunc(v), -2147483647.0, 2147483647.0));
}

// 9x draws text of at most 32767 units in one call: a longer line goes
// character by character, each one measured and placed along the turned
// baseline, and those far from the area are left out.
void DrawCharacters(HDC dc, const RECT* area, const char* text, int bytes, POINT centre,
                    double angle, SIZE* extent) {
    // DrawWatermarkString passes at most 64 bytes, which is what these fixed arrays are sized for;
    // a caller with longer text would need larger ones.
    WCHAR wide[64];
    const int n = MultiByteToWideChar(CP_ACP, 0, text, bytes, wide, 64);
    struct Character {
        char bytes[4];
        int size = 0;
        SIZE extent{};
    };
    Character chars[64];
    int count = 0;
    int64_t total = 0;
    LONG height = 0;
    for (int i = 0; i < n; ++i) {
        Character c;
        // A surrogate pair is one character.
        const int units = (i + 1 < n && wide[i] >= 0xD800 && wide[i] < 0xDC00 &&
                           wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000)
                              ? 2
                              : 1;
        c.size = WideCharToMultiByte(CP_ACP, 0, wide + i, units, c.bytes, sizeof c.bytes, nullptr,
                                     nullptr);
        i += units - 1;
        if (c.size <= 0) continue;
        GetTextExtentPoint32A(dc, c.bytes, c.size, &c.extent);
        total += c.extent.cx;
        height = std::max(height, c.extent.cy);
        chars[count++] = c;
    }
    if (extent) *extent = SIZE{static_cast<LONG>(std::min<int64_t>(total, 0x7FFFFFFF)), height};
    const double cs = std::cos(angle), sn = std::sin(angle);
    // The line starts half its width left of the centre and half its height below it. Width 600,
    // height 40, angle 0 and centre (1000, 500) put the first character at (700, 520).
    const double y = -static_cast<double>(height / 2);
    double x = -static_cast<double>(total / 2);
    const UINT oldAlign = SetTextAlign(dc, TA_BOTTOM);
    for (int i = 0; i < count; ++i) {
        const Character& c = chars[i];
        const double px = centre.x + std::trunc(x * cs - y * sn);
        const double py = centre.y - std::trunc(y * cs + x * sn);
        // Width plus height reaches past the character's box at whatever angle, so nothing partly
        // inside is dropped; a null area drops nothing.
        const double reach = static_cast<double>(c.extent.cx) + c.extent.cy;
        if (!area || (px >= area->left - reach && px <= area->right + reach &&
                      py >= area->top - reach && py <= area->bottom + reach))
            TextOutA(dc, ToInt(px), ToInt(py), c.bytes, c.size);
        // Advanced for characters left out too, or those after them would slide towards the start.
        x += c.extent.cx;
    }
    SetTextAlign(dc, oldAlign);
}

}  // namespace

void DrawWatermarkString(HDC dc, const RECT* area, const char* text, POINT centre, double angle,
                         bool nineX, SIZE* extent) {
    const int n = static_cast<int>(strnlen(text, 64));
    if (nineX && n > 0) {
        SIZE w{};
        GetTextExtentPoint32A(dc, "W", 1, &w);
        // W stands in for a wide letter, and 30000 leaves room below the limit: 20 characters at
        // 1600 make 32000 and go one by one.
        if (int64_t{n} * w.cx > 30000)
            return DrawCharacters(dc, area, text, n, centre, angle, extent);
    }
    SIZE e{};
    GetTextExtentPoint32A(dc, text, n, &e);
    if (extent) *extent = e;
    const UINT oldAlign = SetTextAlign(dc, TA_BOTTOM | TA_CENTER);
    // TA_BOTTOM puts the point on the text's lower edge, so it moves half the height along the
    // turned downward direction: text 40 high moves 20 down at 0 degrees, 20 right at 90.
    TextOutA(dc, centre.x + static_cast<int>(std::trunc(e.cy * std::sin(angle) * 0.5)),
             centre.y + static_cast<int>(std::trunc(e.cy * std::cos(angle) * 0.5)), text, n);
    SetTextAlign(dc, oldAlign);
}

// --- Covers ---------------------------------------------------------------------------

void CPageCollection::PrepareCovers(BOOL front) {
    if (!pageDevmode || !pageDevmode->IsCurrentLayout()) return;
    const DEVMODEA& dm = pageDevmode->Public();
    const PrivateDevmode& p = pageDevmode->Private();
    const DWORD m = p.modelFeatures1;
    if (!(m & MF1_COVERS)) return;
    // A blank cover is repeated around copies only the driver makes; the
    // printer adds it to its own copies when its PJL header can ask for it.
    // A printer that cannot be asked gets the blank sheet from here, once.
    const bool copies = (m & MF1_COPY_CONTROL) && p.driverCopies == 1 &&
                        (dm.dmFields & DM_COPIES) && dm.dmCopies >= 2;
    constexpr DWORD kFrontBlankItem = 82, kBackBlankItem = 85;
    if (front) {
        // Bit 1 of coverFlags asks for a front cover, bit 2 for a back one. A printed cover takes
        // sides of the job itself; a blank one adds the sides counted by BlankCoverSides.
        if (!(m & MF1_FRONT_COVER) || !(p.coverFlags & 1)) return;
        if (p.frontCoverPrinted)
            frontCoverPrinted = true;
        else
            blankFrontCover = copies || !reader_->model().HasPjlHeaderItem(kFrontBlankItem);
    } else {
        if (!(m & MF1_BACK_COVER) || !(p.coverFlags & 2)) return;
        if (p.backCoverPrinted)
            backCoverPrinted = true;
        else
            blankBackCover = copies || !reader_->model().HasPjlHeaderItem(kBackBlankItem);
    }
}

uint32_t CPageCollection::BlankCoverSides(BOOL front) {
    if (!currentLayout) return 0;
    // With duplex on, a blank front cover takes two sides, so that the first printed page does not
    // land on its back.
    if (front) return blankFrontCover ? (duplex == DMDUP_SIMPLEX ? 1 : 2) : 0;
    if (!blankBackCover) return 0;
    if (layoutMode == LAYOUT_NUP || layoutMode == LAYOUT_BOOKLET)
        return duplex != DMDUP_SIMPLEX ? 2 : 1;
    const PageDevmode* last = reader_->GetPageDevmode(firstPage + pageCount);
    return last && last->Public().dmDuplex != DMDUP_SIMPLEX ? 2 : 1;
}

BOOL CPageCollection::PlayBlankCovers(HDC* dcp, BOOL front) {
    const uint32_t n = BlankCoverSides(front);
    if (n == 0) return TRUE;
    HDC dc = *dcp ? ResetSheetDC(*dcp) : nullptr;
    if (!dc) {
        ShowReplayError(kErrorPrint);
        return FALSE;
    }
    *dcp = dc;
    for (uint32_t i = 0; i < n; ++i) {
        // A page started and ended with nothing drawn comes out blank; sideCounter then moves on,
        // so that later sides are counted after it.
        if (StartPage(dc) <= 0 || EndPage(dc) <= 0) {
            ShowReplayError(kErrorPrint);
            return FALSE;
        }
        ++sideCounter;
    }
    return TRUE;
}

void CPageCollection::ApplyCoverRules(DEVMODEA* dm, const PrivateDevmode*) {
    const PrivateDevmode* cover = nullptr;
    // The size is checked before the bytes are read as a devmode with its private part. A shorter
    // block falls back to the page's own settings, and with neither, *dm stays as it is.
    if (firstSheetDevmode.size() >= sizeof(DEVMODEA) + sizeof(PrivateDevmode))
        cover =
            reinterpret_cast<const PrivateDevmode*>(firstSheetDevmode.data() + sizeof(DEVMODEA));
    else if (pageDevmode)
        cover = &pageDevmode->Private();
    if (!cover) return;
    const uint32_t s = sideCounter, n = sideCount;
    auto use = [&](WORD source, DWORD media) {
        dm->dmDefaultSource = static_cast<short>(source);
        dm->dmMediaType = media;
    };
    // Sides of the job count from 0 to n - 1; a counter of n means the blank front cover, and n +
    // 1 the blank back one.
    if (blankFrontCover && s == n) return use(cover->frontCoverSource, 1);
    if (blankBackCover && s == n + 1) return use(cover->backCoverSource, 1);
    const bool twoSided = duplex != DMDUP_SIMPLEX;
    const bool sheetLayout = layoutMode == LAYOUT_NUP || layoutMode == LAYOUT_BOOKLET;
    if (frontCoverPrinted) {
        bool applies = s == 0;
        if (!applies && s == 1 && twoSided) {
            if (sheetLayout) {
                applies = true;
            } else if (orderTable.size() >= 2) {
                // The second slot's page goes on the back of the cover sheet
                // only when it may share that sheet.
                applies = SamePaper(reader_->GetPageDevmode(orderTable[0]),
                                    reader_->GetPageDevmode(orderTable[1]));
            }
        }
        if (applies) return use(cover->frontCoverSource, cover->frontCoverMedia);
    }
    // Testing n first also keeps the unsigned n - 1 from wrapping.
    if (backCoverPrinted && n >= 1) {
        bool applies = s == n - 1;
        if (!applies && n >= 2 && s == n - 2 && twoSided) {
            if (sheetLayout) {
                // The side before the last shares the cover sheet only if it is a front, which has
                // an even number: with 4 sides side 2 qualifies, with 5 sides side 3 does not.
                applies = (s & 1) == 0;
            } else {
                // The page played last (the first of a job in reverse order)
                // decides whether the cover sheet's front is printed on.
                const PageDevmode* last = pageCount && pageCount <= orderTable.size()
                                              ? reader_->GetPageDevmode(orderTable[pageCount - 1])
                                              : nullptr;
                applies =
                    last && last->Public().dmDuplex != DMDUP_SIMPLEX && (CountSides() & 1) == 0;
            }
        }
        if (applies) return use(cover->backCoverSource, cover->backCoverMedia);
    }
}

}  // namespace emfspec
