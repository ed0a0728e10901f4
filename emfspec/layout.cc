// Order tables and cell geometry of imposed sheets.
#include "emfspec/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace emfspec {

namespace {

// Decides which page goes into which place of a sheet, and where on the sheet that place lies.
// BuildOrderTable writes page numbers into a flat table, side after side, with slotsPerSide
// entries to a side; numbers above the page count stand for blanks. The geometry functions then
// turn a cell number, counted from 1 across and down, into a rectangle and a scale in percent, and
// hold no state between calls. Input they cannot place gives the whole sheet with ok set to false.
// The last functions work out minimum line widths, band heights and a default font height.
uint64_t CeilDiv(uint64_t a, uint64_t b) {
    return b ? (a + b - 1) / b : 0;
}

// Cells of one side in the order pages fill them.
std::vector<int> CellSequence(WORD pagesPerSheet, WORD orientation, WORD pageOrder) {
    int columns = 1, rows = 1;
    GridOf(pagesPerSheet, orientation, &columns, &rows);
    std::vector<int> cells;
    if (columns * rows != pagesPerSheet) {
        // A count without a grid: its cells in their own order.
        for (int c = 1; c <= pagesPerSheet; ++c) cells.push_back(c);
        return cells;
    }
    // Orders the settings cannot produce fall back to across.
    if (pageOrder > 3) pageOrder = 0;
    // The grid here is one column of two rows, so the cells come out as 2, 1.
    if (pagesPerSheet == 2 && orientation != DMORIENT_PORTRAIT && pageOrder != 0) {
        // Landscape pages two to a sheet: the lower cell first.
        for (int row = rows; row >= 1; --row)
            for (int col = 1; col <= columns; ++col) cells.push_back((row - 1) * columns + col);
        return cells;
    }
    // For four pages to a sheet, order 1 gives cells 1, 3, 2, 4 (down, then across), order 2 gives
    // 2, 4, 1, 3 and order 3 gives 2, 1, 4, 3.
    switch (pageOrder) {
        case 1:
            for (int col = 1; col <= columns; ++col)
                for (int row = 1; row <= rows; ++row) cells.push_back((row - 1) * columns + col);
            break;
        case 2:
            for (int col = columns; col >= 1; --col)
                for (int row = 1; row <= rows; ++row) cells.push_back((row - 1) * columns + col);
            break;
        case 3:
            for (int row = 1; row <= rows; ++row)
                for (int col = columns; col >= 1; --col) cells.push_back((row - 1) * columns + col);
            break;
        default:
            for (int c = 1; c <= columns * rows; ++c) cells.push_back(c);
    }
    return cells;
}

// Reverses a table's sheets. One-sided, every side is a sheet. Two-sided,
// sides pair into sheets (front, back) from the first, a page that cannot
// share the sheet before it starting a new one; a sheet without a back gets
// a blank one, so that every sheet keeps its front and back when the sheets
// come out from the last.
bool Reverse(const OrderSettings& s, uint64_t a, OrderTable* out) {
    std::vector<uint32_t>& t = out->slots;
    const size_t sides = t.size() / a;
    std::vector<std::pair<size_t, size_t>> sheets;  // first side, sides
    for (size_t side = 0; side < sides; ++side) {
        const uint32_t page = t[side * a];
        // Forced new sheets matter only where a side holds one whole page. Page 1 starts a sheet
        // anyway, and pages past the end of newSheetBefore force nothing.
        const bool breaks = a == 1 && out->tiles.empty() && page >= 2 &&
                            page <= s.newSheetBefore.size() && s.newSheetBefore[page - 1];
        if (s.twoSided && !sheets.empty() && sheets.back().second == 1 && !breaks)
            sheets.back().second = 2;
        else
            sheets.emplace_back(side, 1);
    }
    // Two-sided, a sheet counts as two sides even if its back is missing, so the limit also covers
    // the blanks added below.
    const uint64_t count = a * (s.twoSided ? 2 * sheets.size() : sheets.size());
    if (count > kMaxOrderSlots) return false;
    // One past the last page, so it cannot be taken for a real page. Three pages two-sided make
    // sheets 1-2 and 3, which reverse to 3, 4, 1, 2 with 4 as the blank back.
    const uint32_t blank = static_cast<uint32_t>(s.pageCount) + 1;
    std::vector<uint32_t> slots, tiles;
    slots.reserve(count);
    for (auto sheet = sheets.rbegin(); sheet != sheets.rend(); ++sheet) {
        const size_t from = sheet->first * a, to = (sheet->first + sheet->second) * a;
        slots.insert(slots.end(), t.begin() + static_cast<ptrdiff_t>(from),
                     t.begin() + static_cast<ptrdiff_t>(to));
        if (!out->tiles.empty())
            tiles.insert(tiles.end(), out->tiles.begin() + static_cast<ptrdiff_t>(from),
                         out->tiles.begin() + static_cast<ptrdiff_t>(to));
        if (s.twoSided && sheet->second == 1) {
            slots.insert(slots.end(), a, blank);
            if (!out->tiles.empty()) tiles.insert(tiles.end(), a, 1);
        }
    }
    // Replaced only now, since the loop above still copies from the old table.
    t = std::move(slots);
    if (!out->tiles.empty()) out->tiles = std::move(tiles);
    out->sideCount = static_cast<uint32_t>(t.size() / a);
    return true;
}

}  // namespace

// The grid turns with the page orientation: six portrait pages stand in 3 columns and 2 rows, six
// landscape ones in 2 and 3. Other counts than those listed give 1 by 1, which CellSequence
// notices by the product not matching.
void GridOf(WORD pagesPerSheet, WORD orientation, int* columns, int* rows) {
    const bool portrait = orientation == DMORIENT_PORTRAIT;
    int c = 1, r = 1;
    switch (pagesPerSheet) {
        case 2:
            c = portrait ? 2 : 1, r = portrait ? 1 : 2;
            break;
        case 4:
            c = 2, r = 2;
            break;
        case 6:
            c = portrait ? 3 : 2, r = portrait ? 2 : 3;
            break;
        case 8:
            c = portrait ? 4 : 2, r = portrait ? 2 : 4;
            break;
        case 9:
            c = 3, r = 3;
            break;
        case 16:
            c = 4, r = 4;
            break;
        default:
            break;
    }
    *columns = c;
    *rows = r;
}

bool BuildOrderTable(const OrderSettings& s, OrderTable* out) {
    *out = OrderTable{};
    const uint64_t n = s.pageCount;
    if (n == 0) return false;
    std::vector<uint32_t>& t = out->slots;
    uint64_t a = 1;
    // Poster settings win over booklet, and booklet over several pages per sheet. A page count of
    // 0 has already been refused.
    if (s.posterColumns > 1 || s.posterRows > 1) {
        const uint64_t tiles =
            uint64_t{std::max<WORD>(s.posterColumns, 1)} * std::max<WORD>(s.posterRows, 1);
        const uint64_t count = n * tiles;
        if (count > kMaxOrderSlots) return false;
        t.reserve(count);
        // A page fills as many slots in a row as it has tiles: two pages on a 2 by 2 poster give
        // 1, 1, 1, 1, 2, 2, 2, 2.
        for (uint64_t p = 1; p <= n; ++p) t.insert(t.end(), tiles, static_cast<uint32_t>(p));
        out->sideCount = static_cast<uint32_t>(count);
    } else if (s.bookletBinding != 0 && s.pagesPerSheet == 2) {
        a = 2;
        const uint64_t sheets = CeilDiv(n, 4);
        const uint64_t count = 4 * sheets;
        if (count > kMaxOrderSlots) return false;
        t.assign(count, 0);
        uint64_t unit = s.bookletUnit;
        // Units are counted in sheets folded together. Any other value folds the whole booklet as
        // one unit.
        if (unit != 1 && unit != 2 && unit != 4 && unit != 8) unit = sheets;
        uint64_t done = 0;  // pages of the earlier units
        while (done < count) {
            uint64_t b = unit;
            const uint64_t remaining = n > done ? n - done : 0;
            // The last unit shrinks to the sheets it needs: 10 pages in units of 2 sheets make one
            // unit of 8 slots and one of 4.
            if (remaining < 4 * b) b = std::max<uint64_t>(CeilDiv(remaining, 4), 1);
            const uint64_t p = 4 * b;
            for (uint64_t j = 1; j <= b; ++j) {
                const uint64_t at = done + 4 * (j - 1);
                uint64_t v[4];
                // Outer pages pair with outer pages, so the sheets read in order once folded. One
                // sheet of four pages gives 4, 1 on the front and 2, 3 on the back for binding 1,
                // and 1, 4 and 3, 2 otherwise.
                if (s.bookletBinding == 1)
                    v[0] = p - 2 * j + 2, v[1] = 2 * j - 1, v[2] = 2 * j, v[3] = p - 2 * j + 1;
                else
                    v[0] = 2 * j - 1, v[1] = p - 2 * j + 2, v[2] = p - 2 * j + 1, v[3] = 2 * j;
                for (int k = 0; k < 4; ++k) t[at + k] = static_cast<uint32_t>(v[k] + done);
            }
            done += p;
        }
        out->sideCount = static_cast<uint32_t>(2 * sheets);
        // A last side without a real page is dropped unless padding is asked for. Five pages in
        // units of one sheet with binding 1 end in 8, 5, 6, 7; the 6 and 7 go, leaving 3 sides.
        if (!s.padToEvenSides && t.size() > 2 && t[t.size() - 1] > n && t[t.size() - 2] > n) {
            t.resize(t.size() - 2);
            out->sideCount -= 1;
        }
    } else if (s.pagesPerSheet >= 2) {
        a = s.pagesPerSheet;
        // Padding rounds up to two full sides: 3 pages at four to a side take 8 slots with it, 4
        // without.
        const uint64_t per = s.padToEvenSides ? 2 * a : a;
        const uint64_t count = per * CeilDiv(n, per);
        if (count > kMaxOrderSlots) return false;
        t.assign(count, 0);
        const std::vector<int> cells = CellSequence(s.pagesPerSheet, s.orientation, s.pageOrder);
        // The slot's place in the table is the cell, its value the page. With cells 1, 3, 2, 4
        // page 2 goes to slot 3, and the side reads 1, 3, 2, 4.
        for (uint64_t side = 0; side < count / a; ++side)
            for (uint64_t m = 0; m < a; ++m)
                t[side * a + static_cast<uint64_t>(cells[m] - 1)] =
                    static_cast<uint32_t>(side * a + m + 1);
        out->sideCount = static_cast<uint32_t>(count / a);
    } else {
        if (n > kMaxOrderSlots) return false;
        for (uint64_t p = 1; p <= n; ++p) t.push_back(static_cast<uint32_t>(p));
        out->sideCount = static_cast<uint32_t>(n);
    }
    out->slotsPerSide = static_cast<uint32_t>(a);
    if (s.posterColumns > 1 || s.posterRows > 1) {
        const uint32_t tiles = static_cast<uint32_t>(t.size() / std::max<uint64_t>(n, 1));
        out->tiles.resize(t.size());
        for (size_t i = 0; i < t.size(); ++i) out->tiles[i] = static_cast<uint32_t>(i % tiles) + 1;
    }
    // Reversing comes last because it moves finished sides, together with their tile numbers.
    if (s.reverseOrder && !Reverse(s, a, out)) return false;
    return !t.empty();
}

namespace {

RECT Rect(int l, int t, int r, int b) {
    return RECT{l, t, r, b};
}

// Fallback for input that gives no usable cell: cell and frame cover the printable area, and ok
// tells the caller that nothing was laid out.
CellResult WholeSheet(const PaperGeometry& sheet) {
    CellResult r;
    r.cell = r.frame = Rect(0, 0, sheet.PrintableWidth(), sheet.PrintableHeight());
    r.ok = false;
    return r;
}

// A scale that is not a finite positive number plays the page at 100 %.
double Sane(double scale) {
    return std::isfinite(scale) && scale > 0 ? scale : 100.0;
}

}  // namespace

CellResult NupCellGeometry(const NupInput& in) {
    int columns = 1, rows = 1;
    GridOf(in.pagesPerSheet, in.orientation, &columns, &rows);
    const int u = in.sheet.PrintableWidth(), v = in.sheet.PrintableHeight();
    if (in.cell < 1 || in.cell > columns * rows || u <= 0 || v <= 0) return WholeSheet(in.sheet);
    // Held as cell size times 100, so dividing by a page length gives percent at once: a sheet
    // 4800 wide in 2 columns gives 240000, and a page 4800 wide fits at 50.
    const double X = u * 100.0 / columns, Y = v * 100.0 / rows;
    const double W = in.page.PrintableWidth(), H = in.page.PrintableHeight();
    double sx = 100, sy = 100;
    if (W > 0 && H > 0) {
        // A turned page lies on its side, so its width is measured against the cell's height.
        sx = in.turned ? Y / W : X / W;
        sy = in.turned ? X / H : Y / H;
    }
    sx = Sane(sx), sy = Sane(sy);
    const bool reduce = in.pagesPerSheet != 0;
    double w, h, scale;
    if (!in.keepAspect) {
        if (reduce && std::fabs(sx - 100) >= 0.001) sx -= 4;
        if (reduce && std::fabs(sy - 100) >= 0.001) sy -= 4;
        w = W * sx / 100, h = H * sy / 100;
        scale = std::min(sx, sy);
    } else {
        // One scale for both directions, the smaller, keeps the page's shape. A page that has to
        // be scaled gives up 4 more points as a margin, so 50 becomes 46; one that fits at 100
        // stays there.
        double s = std::min(sx, sy);
        if (reduce && std::fabs(s - 100) >= 0.001) s -= 4;
        w = W * s / 100, h = H * s / 100;
        scale = s;
    }
    CellResult r;
    r.contentScale = r.watermarkScale = static_cast<int>(scale);
    const int i = (in.cell - 1) / columns + 1, j = (in.cell - 1) % columns + 1;
    int cw = static_cast<int>(w), ch = static_cast<int>(h);
    if (in.turned) std::swap(cw, ch);
    // Multiplying before dividing makes neighbours share an edge, so no pixel is lost: 1001 pixels
    // in 2 columns split into 0 to 500 and 500 to 1001.
    r.frame = Rect((j - 1) * u / columns, (i - 1) * v / rows, u * j / columns, v * i / rows);
    // The page is centred in its own slot: the slot's odd pixel (a centre
    // rounded one way, a half size the other) would move a page that fills
    // the sheet one pixel off it.
    const int left = r.frame.left + (r.frame.right - r.frame.left - cw) / 2;
    const int top = r.frame.top + (r.frame.bottom - r.frame.top - ch) / 2;
    r.cell = Rect(left, top, left + cw, top + ch);
    r.sheetArea = Rect(0, 0, u, v);
    r.sheetAreaValid = true;
    return r;
}

CellResult ZoomCellGeometry(const ZoomInput& in) {
    const int g = in.sheet.PrintableWidth(), h = in.sheet.PrintableHeight();
    // A zoom of 0 or less (never set by the settings) plays the page at
    // its own size.
    const int zoom = in.zoomPercent > 0 ? in.zoomPercent : 100;
    CellResult r;
    r.contentScale = zoom;
    r.watermarkScale = in.watermarkUnscaled ? 100 : zoom;
    const int m = static_cast<int>(int64_t{in.page.PrintableWidth()} * zoom / 100);
    const int t = static_cast<int>(int64_t{in.page.PrintableHeight()} * zoom / 100);
    // Free space around the page, negative when the zoomed page is larger than the sheet; a
    // centred page then overhangs on both sides.
    const int dx = g - m, dy = h - t;
    int x = 0, y = 0;
    // The low four bits run through a 3 by 3 grid from the top left: 0 to 2 along the top, 3 to 5
    // across the middle, 6 to 8 along the bottom. Higher values keep the top left corner.
    switch (in.zoomPosition & 0xF) {
        case 1:
            x = dx / 2;
            break;
        case 2:
            x = dx;
            break;
        case 3:
            y = dy / 2;
            break;
        case 4:
            x = dx / 2, y = dy / 2;
            break;
        case 5:
            x = dx, y = dy / 2;
            break;
        case 6:
            y = dy;
            break;
        case 7:
            x = dx / 2, y = dy;
            break;
        case 8:
            x = dx, y = dy;
            break;
        default:
            break;
    }
    r.cell = Rect(x, y, x + m, y + t);
    r.frame = r.sheetArea = Rect(0, 0, g, h);
    r.sheetAreaValid = true;
    return r;
}

void PosterSheetTurn(WORD pageOrientation, int* columns, int* rows, bool* turnSheet) {
    *turnSheet = *columns != *rows;
    if (!*turnSheet) return;
    // The grid stays when its longer side runs the same way as the page's. Otherwise it is
    // swapped, so a portrait page on 2 columns by 1 row becomes 1 column by 2 rows.
    const bool keep = (pageOrientation == DMORIENT_LANDSCAPE && *columns > *rows) ||
                      (pageOrientation == DMORIENT_PORTRAIT && *columns < *rows);
    if (!keep) std::swap(*columns, *rows);
}

CellResult PosterCellGeometry(const PosterInput& in) {
    const int64_t C = std::max(in.columns, 1), R = std::max(in.rows, 1);
    const int64_t h = in.sheet.PrintableWidth(), o = in.sheet.PrintableHeight();
    const int64_t f = in.overlap, m = in.page.PrintableWidth(), u = in.page.PrintableHeight();
    if (in.cell < 1 || in.cell > C * R || h <= 0 || o <= 0 || m <= 0 || u <= 0)
        return WholeSheet(in.sheet);
    // Neighbouring sheets share the overlap, so it is taken off once per seam: two sheets 1000
    // wide with 100 overlap offer 1900, which puts a page 950 wide at 200 percent.
    int64_t s = std::min((C * h - f * (C - 1)) * 100 / m, (R * o - f * (R - 1)) * 100 / u);
    if (s <= 0) s = 100;
    CellResult r;
    r.contentScale = static_cast<int>(std::min<int64_t>(s, 1000000));
    r.watermarkScale = 100;
    const int64_t w = m * s / 100, u2 = u * s / 100;
    const int64_t i = (in.cell - 1) / C + 1, j = (in.cell - 1) % C + 1;
    // The enlarged page is centred on the joined sheets, then moved back by one sheet less the
    // overlap per column. In that example column 1 starts at 0 and column 2 at -900, repeating the
    // last 100 pixels.
    const int64_t left = (C * h - (C - 1) * f - w) / 2 - (h - f) * (j - 1);
    const int64_t top = (R * o - (R - 1) * f - u2) / 2 - (o - f) * (i - 1);
    // Half the integer range, so that the width of a clamped rectangle still fits in an int.
    auto clamp = [](int64_t v) {
        return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
    };
    r.cell = Rect(clamp(left), clamp(top), clamp(left + w), clamp(top + u2));
    r.frame = Rect(0, 0, static_cast<int>(h), static_cast<int>(o));
    return r;
}

CellResult BookletCellGeometry(const BookletInput& in) {
    const bool portrait = in.orientation == DMORIENT_PORTRAIT;
    const int columns = portrait ? 2 : 1, rows = portrait ? 1 : 2;
    if (in.cell < 1 || in.cell > 2) return WholeSheet(in.sheet);
    const int tx = portrait ? in.gutter : 0, ty = portrait ? 0 : in.gutter;
    const int pw = in.page.PrintableWidth(), ph = in.page.PrintableHeight();
    if (pw <= 0 || ph <= 0) return WholeSheet(in.sheet);
    int64_t sw, sh;
    if (!in.turned) {
        // Works from the full sheet width less the margin and gutter on both sides, shared between
        // the columns; a turned page swaps the directions.
        sw = int64_t{in.sheet.width - (tx + in.sheet.left) * 2} * 100 / columns / pw;
        sh = int64_t{in.sheet.length - (ty + in.sheet.top) * 2} * 100 / rows / ph;
    } else {
        sw = int64_t{in.sheet.length - (ty + in.sheet.top) * 2} * 100 / rows / pw;
        sh = int64_t{in.sheet.width - (tx + in.sheet.left) * 2} * 100 / columns / ph;
    }
    int64_t A = std::min(sw, sh);
    if (in.reduce && A != 100) A -= 4;
    if (A <= 0) A = 100;
    CellResult r;
    r.contentScale = r.watermarkScale = static_cast<int>(A);
    const int C = in.sheet.PrintableWidth(), D = in.sheet.PrintableHeight();
    // Half the gutter moves the first cell towards the start of the sheet and the second away from
    // it, which opens the space at the fold.
    const int E = in.cell == 1 ? -in.gutter / 2 : in.gutter / 2;
    const int i = portrait ? 1 : in.cell, j = portrait ? in.cell : 1;
    int cx = j * (C / columns) - C / 2 / columns;
    int cy = i * (D / rows) - D / 2 / rows;
    if (portrait)
        cx += E;
    else
        cy += E;
    // Dividing by 200 applies the percentage and halves the size in one step, as the cell is laid
    // out from its centre.
    int64_t hw = int64_t{pw} * A / 200, hh = int64_t{ph} * A / 200;
    if (in.turned) std::swap(hw, hh);
    r.cell = Rect(static_cast<int>(cx - hw), static_cast<int>(cy - hh), static_cast<int>(cx + hw),
                  static_cast<int>(cy + hh));
    r.frame = r.cell;
    return r;
}

CellResult BookletSingleCellGeometry(const BookletInput& in, WORD binding, bool oddSide) {
    const bool portrait = in.orientation == DMORIENT_PORTRAIT;
    const int C = in.sheet.PrintableWidth(), D = in.sheet.PrintableHeight();
    const int pw = in.page.PrintableWidth(), ph = in.page.PrintableHeight();
    const int gx = portrait ? in.gutter : 0, gy = portrait ? 0 : in.gutter;
    if (pw <= 0 || ph <= 0 || C - gx <= 0 || D - gy <= 0) return WholeSheet(in.sheet);
    const int64_t A = std::min(int64_t{C - gx} * 100 / pw, int64_t{D - gy} * 100 / ph);
    // A page so large that its scale rounds down to 0 percent cannot be placed.
    if (A <= 0) return WholeSheet(in.sheet);
    CellResult r;
    r.watermarkScale = static_cast<int>(A);
    // Half the gutter towards the binding: left (top) binding moves odd
    // sides to the left (up), even sides the other way; right binding the
    // mirror of that.
    const bool towardsStart = (binding != 2) == oddSide;
    const int shift = (towardsStart ? -1 : 1) * (in.gutter / 2);
    // Portrait sheets shift sideways, others up or down. With left binding, a gutter of 100 and a
    // width of 4000, an odd side is centred at 1950 and an even one at 2050.
    const int cx = C / 2 + (portrait ? shift : 0), cy = D / 2 + (portrait ? 0 : shift);
    const int64_t hw = int64_t{pw} * A / 200, hh = int64_t{ph} * A / 200;
    r.cell = Rect(static_cast<int>(cx - hw), static_cast<int>(cy - hh), static_cast<int>(cx + hw),
                  static_cast<int>(cy + hh));
    r.frame = r.cell;
    return r;
}

int ThinMinimum(int thinBase, int scale) {
    if (scale <= 0) scale = 100;
    // A minimum past a million units widens nothing a page could hold.
    const int64_t half = (int64_t{thinBase} * 99 / scale) / 200;
    // The result is even and grows as the scale shrinks: a base of 600 gives 6 at 100 percent and
    // 12 at 50.
    return static_cast<int>(std::clamp<int64_t>(half, -500000, 500000) * 2 + 2);
}

// Grows a short length about its middle and keeps its sign: start 100, length 2 and minimum 6
// become start 98, length 6. If an end would leave the LONG range, it returns false and changes
// neither value.
bool WidenLength(LONG* start, LONG* length, int minimum) {
    const int64_t len = *length;
    if (std::llabs(len) >= minimum) return true;
    const int64_t shortfall = minimum - std::llabs(len);
    const int64_t from = len >= 0 ? *start - shortfall / 2 : *start + shortfall / 2;
    const int64_t to = len >= 0 ? from + minimum : from - minimum;
    if (from < INT32_MIN || from > INT32_MAX || to < INT32_MIN || to > INT32_MAX) return false;
    *start = static_cast<LONG>(from);
    *length = static_cast<LONG>(len >= 0 ? minimum : -minimum);
    return true;
}

// More width means fewer rows: 4800 gives 764. The result does not fall below 1, so a loop
// stepping by it moves forward.
int BandRows(int width) {
    const int w = std::abs(width);
    if (w == 0) return 1;
    return std::max(3668000 / w, 1);
}

LONG DefaultFontHeight(int mapMode, int resolution, SIZE window, SIZE viewport) {
    int64_t b = resolution;
    switch (mapMode) {
        case MM_LOMETRIC:
            b = 254;
            break;
        case MM_HIMETRIC:
            b = 2540;
            break;
        case MM_LOENGLISH:
            b = 100;
            break;
        case MM_HIENGLISH:
            b = 1000;
            break;
        case MM_TWIPS:
            b = 1440;
            break;
        case MM_ISOTROPIC:
        case MM_ANISOTROPIC:
            // Logical units per inch follow from the window to viewport ratio; a viewport height
            // of 0 would divide by zero, so the resolution stands instead.
            if (viewport.cy != 0) b = std::llabs(int64_t{resolution} * window.cy / viewport.cy);
            break;
        default:
            break;
    }
    b = std::min<int64_t>(b, 1 << 24);
    // Ten points in units of b per inch, rounded: 1440 gives -200 and 600 gives -83. The minus
    // sign asks GDI for character height rather than cell height.
    return static_cast<LONG>(-(b * 10 + 36) / 72);
}

}  // namespace emfspec
