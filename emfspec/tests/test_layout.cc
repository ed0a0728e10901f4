// Order tables and cell geometry of imposed sheets, without devices: the
// cases that decide where every page lands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emfspec/layout.h"

namespace emfspec {
namespace {

// Joins the numbers with commas, so a failed comparison prints both whole lists instead of one
// differing element.
std::string Show(const std::vector<uint32_t>& v) {
    std::string s;
    for (uint32_t x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
    return s;
}

// Slots run side by side through the job. Within a side the index is the cell, counted row by row,
// and the value is the page it holds, from 1. A value above the page count is a blank: 7 pages
// 4-up fill two sides, and the eighth slot holds 8.
TEST(OrderTable, Cases) {
    struct Case {
        const char* label;
        OrderSettings s;
        std::vector<uint32_t> slots;
        uint32_t sides;
    };
    // The order says how pages run over the cells. With order 2, page 1 lies top right, 2 below
    // it, 3 top left and 4 below that, which read by cell is 3, 1, 4, 2. Six pages portrait down
    // the columns give 1, 3, 5 over 2, 4, 6, so that side has three columns of two.
    auto nup = [](uint32_t pages, WORD per, WORD order, WORD orientation, bool reverse = false,
                  bool pad = false) {
        OrderSettings s;
        s.pageCount = pages, s.pagesPerSheet = per, s.pageOrder = order;
        s.orientation = orientation, s.reverseOrder = reverse, s.padToEvenSides = pad;
        return s;
    };
    // The unit is the number of sheets folded together, 0 taking the whole job as one. Eight pages
    // bound left give 8|1 with 2|7 on its back, then 6|3 with 4|5, each pair adding up to 9. In
    // units of 2, twelve pages make one section of eight pages and a last one of four: 12|9 with
    // 10|11.
    auto booklet = [](uint32_t pages, WORD binding, WORD unit, bool pad = false) {
        OrderSettings s;
        s.pageCount = pages, s.pagesPerSheet = 2, s.bookletBinding = binding;
        s.bookletUnit = unit, s.padToEvenSides = pad;
        return s;
    };
    // Each tile of a poster is a side of its own: 3 pages of 2 x 2 tiles make 12 sides, and a
    // page's number is repeated for its four tiles.
    OrderSettings poster;
    poster.pageCount = 3, poster.posterColumns = 2, poster.posterRows = 2;
    OrderSettings plain;
    plain.pageCount = 3, plain.reverseOrder = true;
    const Case cases[] = {
        {"7 pages 4-up across", nup(7, 4, 0, 1), {1, 2, 3, 4, 5, 6, 7, 8}, 2},
        {"7 pages 4-up reversed: the second side first",
         nup(7, 4, 0, 1, true),
         {5, 6, 7, 8, 1, 2, 3, 4},
         2},
        {"4-up down the columns", nup(4, 4, 1, 1), {1, 3, 2, 4}, 1},
        {"4-up down, right column first", nup(4, 4, 2, 1), {3, 1, 4, 2}, 1},
        {"4-up across from the right", nup(4, 4, 3, 1), {2, 1, 4, 3}, 1},
        {"4-up, an order the settings never make, goes across", nup(4, 4, 9, 1), {1, 2, 3, 4}, 1},
        {"2-up landscape, order 1: the lower cell first", nup(2, 2, 1, 2), {2, 1}, 1},
        {"2-up landscape, order 0", nup(2, 2, 0, 2), {1, 2}, 1},
        {"6-up portrait down the columns", nup(6, 6, 1, 1), {1, 3, 5, 2, 4, 6}, 1},
        {"3 pages 2-up padded to a full sheet", nup(3, 2, 0, 1, false, true), {1, 2, 3, 4}, 2},
        {"5 pages 2-up padded to two sheets",
         nup(5, 2, 0, 1, false, true),
         {1, 2, 3, 4, 5, 6, 7, 8},
         4},
        {"booklet of 8, left", booklet(8, 1, 0), {8, 1, 2, 7, 6, 3, 4, 5}, 4},
        {"booklet of 8, right", booklet(8, 2, 0), {1, 8, 7, 2, 3, 6, 5, 4}, 4},
        {"booklet of 5, unit 1: the blank back dropped", booklet(5, 1, 1), {4, 1, 2, 3, 8, 5}, 3},
        {"booklet of 5, unit 1, padded: the blank back kept",
         booklet(5, 1, 1, true),
         {4, 1, 2, 3, 8, 5, 6, 7},
         4},
        {"booklet of 12 in units of 2",
         booklet(12, 1, 2),
         {8, 1, 2, 7, 6, 3, 4, 5, 12, 9, 10, 11},
         6},
        {"poster 2x2 of 3 pages", poster, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}, 12},
        {"1-up reversed", plain, {3, 2, 1}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OrderTable t;
        ASSERT_TRUE(BuildOrderTable(c.s, &t));
        EXPECT_EQ(Show(t.slots), Show(c.slots));
        EXPECT_EQ(t.sideCount, c.sides);
    }
}

// Reverse order on two-sided sheets turns whole sheets, each keeping its
// front and back, a sheet without a back getting a blank one; a poster's
// tiles come from the last too. Blank slots are the page count plus one.
TEST(OrderTable, ReversedSheetsKeepTheirFrontAndBack) {
    // Here 0 pages per sheet means one page on each side, so 3 two-sided pages make two sheets,
    // and turning them gives 3, blank, 1, 2.
    auto reversed = [](uint32_t pages, WORD per, bool twoSided) {
        OrderSettings s;
        s.pageCount = pages, s.pagesPerSheet = per, s.reverseOrder = true;
        s.twoSided = twoSided;
        return s;
    };
    OrderSettings breaks = reversed(4, 0, true);
    // Index 0 stands for page 1. The break leaves page 1 alone on its sheet, 2 and 3 share one and
    // 4 is alone again, so the turned order is 4, blank, 2, 3, 1, blank.
    breaks.newSheetBefore = {false, true, false, false};  // page 2 starts a sheet
    // Unturned, this booklet is 8, 1, 2, 7 and then 6, 3, 4, 5. Only the two groups of four change
    // places, and the blanks keep their folding numbers 6, 7 and 8 instead of all becoming 6.
    OrderSettings booklet = reversed(5, 2, true);
    booklet.bookletBinding = 1;
    OrderSettings poster = reversed(2, 0, false);
    poster.posterColumns = poster.posterRows = 2;
    // A copy of the reversed poster, so the reverse order carries over. Tiles 1 and 2 share a
    // sheet and tile 3 has a blank back, whose slot is 2, the page count plus one, with tile 1
    // beside it.
    OrderSettings twoSidedPoster = poster;
    twoSidedPoster.twoSided = true, twoSidedPoster.pageCount = 1;
    twoSidedPoster.posterColumns = 3, twoSidedPoster.posterRows = 1;
    struct Case {
        const char* label;
        OrderSettings s;
        // Tiles run parallel to the slots and name the part of the page each side shows; for jobs
        // that are no poster the list stays empty.
        std::vector<uint32_t> slots, tiles;
        uint32_t sides;
    } cases[] = {
        {"3 pages: page 3 and a blank back, then 1 and 2",
         reversed(3, 0, true),
         {3, 4, 1, 2},
         {},
         4},
        {"4 pages", reversed(4, 0, true), {3, 4, 1, 2}, {}, 4},
        {"3 pages one-sided", reversed(3, 0, false), {3, 2, 1}, {}, 3},
        {"a page that starts a sheet", breaks, {4, 5, 2, 3, 1, 5}, {}, 6},
        {"6 pages 2-up", reversed(6, 2, true), {5, 6, 7, 7, 1, 2, 3, 4}, {}, 4},
        {"booklet of 5: the second sheet first", booklet, {6, 3, 4, 5, 8, 1, 2, 7}, {}, 4},
        {"poster 2x2 of 2 pages: the tiles from the last",
         poster,
         {2, 2, 2, 2, 1, 1, 1, 1},
         {4, 3, 2, 1, 4, 3, 2, 1},
         8},
        {"two-sided poster 3x1 of 1 page: tile 3 and a blank back, then 1 and 2",
         twoSidedPoster,
         {1, 2, 1, 1},
         {3, 1, 1, 2},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OrderTable t;
        ASSERT_TRUE(BuildOrderTable(c.s, &t));
        EXPECT_EQ(Show(t.slots), Show(c.slots));
        EXPECT_EQ(Show(t.tiles), Show(c.tiles));
        EXPECT_EQ(t.sideCount, c.sides);
    }
}

// These counts overflow careless arithmetic. 65535 * 65535 is 4294836225, which fits 32 bits only
// unsigned, and two pages of it do not fit at all. Rounding 0xFFFFFFFF pages up to sheets of 16 by
// adding 15 would wrap to 14 in 32 bits and look like a tiny job.
TEST(OrderTable, RefusesWhatCannotBeMade) {
    OrderTable t;
    OrderSettings none;
    EXPECT_FALSE(BuildOrderTable(none, &t)) << "no pages";
    OrderSettings huge;
    huge.pageCount = 2, huge.posterColumns = 65535, huge.posterRows = 65535;
    EXPECT_FALSE(BuildOrderTable(huge, &t)) << "65535 x 65535 tiles";
    OrderSettings many;
    many.pageCount = 0xFFFFFFFF, many.pagesPerSheet = 16;
    EXPECT_FALSE(BuildOrderTable(many, &t)) << "more slots than the limit";
    // The same table went through all three refusals, so none of them may leave a partly built
    // list behind.
    EXPECT_TRUE(t.slots.empty());
}

// LX4535's A4 at 600 dpi: 4961 x 7016 dots, margins 100, printable 4761 x 6816.
constexpr PaperGeometry kA4{4961, 7016, 100, 100};
// The sides change places and the margins stay, so the printable area is 6816 x 4761.
constexpr PaperGeometry kA4Landscape{7016, 4961, 100, 100};
constexpr PaperGeometry kA3{7016, 9921, 100, 100};

// With the default tolerance of 0 the edges must match to the pixel; a tolerance of 1 is for edges
// that come from halving an odd remainder.
void ExpectRect(const RECT& r, LONG l, LONG t, LONG rr, LONG b, int tolerance = 0) {
    EXPECT_NEAR(r.left, l, tolerance);
    EXPECT_NEAR(r.top, t, tolerance);
    EXPECT_NEAR(r.right, rr, tolerance);
    EXPECT_NEAR(r.bottom, b, tolerance);
}

// The printable width of 4761 is odd, so the left frames are 2380 wide and the right ones 2381,
// and together they leave no gap. The page is played at 46 %, not at the 50 % that would fill the
// frame: 4761 * 46 / 100 is 2190, which leaves 95 on each side.
TEST(CellGeometry, FourUpOnA4) {
    NupInput in;
    in.sheet = in.page = kA4;
    in.pagesPerSheet = 4;
    const struct {
        int cell;
        RECT frame;
    } cells[] = {{1, {0, 0, 2380, 3408}},
                 {2, {2380, 0, 4761, 3408}},
                 {3, {0, 3408, 2380, 6816}},
                 {4, {2380, 3408, 4761, 6816}}};
    for (const auto& c : cells) {
        SCOPED_TRACE(c.cell);
        in.cell = c.cell;
        const CellResult r = NupCellGeometry(in);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.contentScale, 46);
        ExpectRect(r.frame, c.frame.left, c.frame.top, c.frame.right, c.frame.bottom);
        if (c.cell == 1) ExpectRect(r.cell, 95, 137, 2285, 3272, 1);
        EXPECT_EQ(r.cell.right - r.cell.left, 2190);
    }
    // A cell number beyond the pages per sheet is reported through ok, yet the rectangle is still
    // set, to the whole printable area.
    in.cell = 5;
    const CellResult outside = NupCellGeometry(in);
    EXPECT_FALSE(outside.ok);
    ExpectRect(outside.cell, 0, 0, 4761, 6816);
}

// A page played on its own paper, one to a sheet (as a watermark or an
// overlay alone has it), lies exactly on the sheet's printable area: not a
// pixel to either side, whether its sizes are odd or even.
TEST(CellGeometry, PageOnItsOwnPaperCoversThePrintableArea) {
    // Letter leaves 4900 x 6400 printable, both even, where A4's 4761 is odd. Centring by halves
    // could lose a pixel there, as 2 * 2380 is only 4760, so the edges are compared without
    // tolerance.
    constexpr PaperGeometry kLetter{5100, 6600, 100, 100};
    constexpr PaperGeometry kLetterLandscape{6600, 5100, 100, 100};
    struct Case {
        const char* label;
        PaperGeometry paper;
        bool keepAspect;
    } cases[] = {
        {"A4: an odd width", kA4, true},
        {"A4 landscape: an odd height", kA4Landscape, true},
        {"Letter: even sizes", kLetter, true},
        {"Letter landscape", kLetterLandscape, true},
        {"A4 stretched to its own paper", kA4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NupInput in;
        in.sheet = in.page = c.paper;
        in.keepAspect = c.keepAspect;
        const CellResult r = NupCellGeometry(in);
        EXPECT_EQ(r.contentScale, 100);
        const LONG w = c.paper.PrintableWidth(), h = c.paper.PrintableHeight();
        ExpectRect(r.cell, 0, 0, w, h);
        ExpectRect(r.frame, 0, 0, w, h);
    }
}

// The smaller ratio decides: 6816 / 4761 allows 143 % across, but 9721 / 6816 only 142 % down.
// With 0 pages per sheet the frame is the whole printable sheet.
TEST(CellGeometry, FitA4ToA3) {
    NupInput in;
    in.sheet = kA3;
    in.page = kA4;
    in.pagesPerSheet = 0;
    const CellResult r = NupCellGeometry(in);
    EXPECT_EQ(r.contentScale, 142);
    ExpectRect(r.frame, 0, 0, 6816, 9721);
}

// Position 0 is the top left corner, 4 the middle and 8 the bottom right; 9 is out of range and
// falls back to the corner. At 50 % the page is 2380 wide, so centring starts at (4761 - 2380) / 2
// = 1190 and the right edge position at 2381.
TEST(CellGeometry, ZoomPositions) {
    const struct {
        WORD position;
        RECT cell;
    } cases[] = {{0, {0, 0, 2380, 3408}},
                 {4, {1190, 1704, 3570, 5112}},
                 {8, {2381, 3408, 4761, 6816}},
                 {9, {0, 0, 2380, 3408}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        ZoomInput in;
        in.sheet = in.page = kA4;
        in.zoomPercent = 50;
        in.zoomPosition = c.position;
        const CellResult r = ZoomCellGeometry(in);
        EXPECT_EQ(r.contentScale, 50);
        ExpectRect(r.cell, c.cell.left, c.cell.top, c.cell.right, c.cell.bottom);
    }
    ZoomInput zero;
    zero.sheet = zero.page = kA4;
    zero.zoomPercent = 0;
    const CellResult r = ZoomCellGeometry(zero);
    EXPECT_EQ(r.contentScale, 100) << "zoom 0 plays at 100 %";
    ExpectRect(r.cell, 0, 0, 4761, 6816);
}

// Each half of the landscape sheet is 3408 x 4761. Height is the tighter side, 4761 / 6816 or 69
// %, and the expected 65 % stays below that bare fit. The centres lie at 1704 and 3408 + 1704 =
// 5112.
TEST(CellGeometry, BookletOfA4OnA4) {
    BookletInput in;
    in.sheet = kA4Landscape;
    in.page = kA4;
    for (int cell = 1; cell <= 2; ++cell) {
        SCOPED_TRACE(cell);
        in.cell = cell;
        const CellResult r = BookletCellGeometry(in);
        EXPECT_EQ(r.contentScale, 65);
        // Both halves of the sheet, each centred in its own half.
        const LONG centre = (r.cell.left + r.cell.right) / 2;
        EXPECT_NEAR(centre, cell == 1 ? 1704 : 5112, 1);
    }
}

// The scale is (4761 - 200) / 4761, cut down to 95 %. The shift is half the gutter, and its
// direction flips with the binding and again with the side, so changing both gives the same place.
TEST(CellGeometry, BookletOfOnePagePerSide) {
    // A4 on A4 with a 200-pixel gutter across: the page fits the printable
    // width less the gutter (95 %) and moves 100 pixels off the centre.
    struct Case {
        const char* label;
        WORD binding;
        bool odd;
        LONG centre;
    } cases[] = {
        {"left binding, odd side", 1, true, 2380 - 100},
        {"left binding, even side", 1, false, 2380 + 100},
        {"right binding, odd side", 2, true, 2380 + 100},
        {"right binding, even side", 2, false, 2380 - 100},
    };
    BookletInput in;
    in.sheet = kA4;
    in.page = kA4;
    in.gutter = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const CellResult r = BookletSingleCellGeometry(in, c.binding, c.odd);
        EXPECT_TRUE(r.ok);
        // The shrinking shows in the cell and in watermarkScale only; code that reads contentScale
        // for it would see 100.
        EXPECT_EQ(r.watermarkScale, 95);
        EXPECT_EQ(r.contentScale, 100) << "the page's records keep their scale";
        EXPECT_EQ((r.cell.left + r.cell.right) / 2, c.centre);
        EXPECT_EQ((r.cell.top + r.cell.bottom) / 2, 3408);
        EXPECT_NEAR(r.cell.right - r.cell.left, 4761 * 95 / 100, 1);
        EXPECT_LT(r.cell.right - r.cell.left, 4761) << "not the whole printable area";
    }
    // Sheet, page and orientation are turned together. The gutter then comes off the height, so it
    // is the vertical centre, 4761 / 2 = 2380, that moves by 100.
    in.orientation = DMORIENT_LANDSCAPE;
    in.sheet = kA4Landscape;
    in.page = kA4Landscape;
    const CellResult down = BookletSingleCellGeometry(in, 1, true);
    EXPECT_EQ((down.cell.top + down.cell.bottom) / 2, 2380 - 100) << "the gutter runs down";
    in.gutter = 100000;
    EXPECT_FALSE(BookletSingleCellGeometry(in, 1, true).ok) << "a gutter wider than the sheet";
}

// The cell is the whole enlarged page, not one tile: 2 x 2 tiles make it 9522 x 13632, and each
// tile moves it so that its own part falls on the sheet. Tile 4 starts it one printable sheet to
// the left and up, at -4761, -6816.
TEST(CellGeometry, PosterTilesCoverThePage) {
    PosterInput in;
    in.sheet = kA4;
    in.page = kA4;
    in.columns = in.rows = 2;
    in.cell = 1;
    const CellResult first = PosterCellGeometry(in);
    EXPECT_EQ(first.contentScale, 200);
    ExpectRect(first.cell, 0, 0, 9522, 13632);
    in.cell = 4;
    const CellResult last = PosterCellGeometry(in);
    ExpectRect(last.cell, -4761, -6816, 4761, 6816);
    in.columns = in.rows = 0;
    in.page = PaperGeometry{};
    EXPECT_FALSE(PosterCellGeometry(in).ok) << "a page without size";
}

// An uneven grid comes back with its larger count along the page's long side: more rows in
// portrait, more columns in landscape. The turn is reported for every uneven grid here, even where
// the counts come back as given, so it cannot be read off a swap.
TEST(CellGeometry, PosterSheetTurn) {
    const struct {
        WORD orientation;
        int columns, rows;
        int wantColumns, wantRows;
        bool turn;
    } cases[] = {{1, 2, 2, 2, 2, false},
                 {1, 1, 2, 1, 2, true},
                 {1, 2, 1, 1, 2, true},
                 {2, 2, 1, 2, 1, true},
                 {2, 1, 2, 2, 1, true}};
    for (const auto& c : cases) {
        int columns = c.columns, rows = c.rows;
        bool turn = false;
        PosterSheetTurn(c.orientation, &columns, &rows, &turn);
        EXPECT_EQ(columns, c.wantColumns);
        EXPECT_EQ(rows, c.wantRows);
        EXPECT_EQ(turn, c.turn);
    }
}

TEST(RecordFilter, ThinObjectsAndFonts) {
    // Halving the scale from 50 to 25 doubles the minimum from 4 to 8, so that a line still shows
    // after the page is shrunk; a scale of 0 must not be divided by.
    EXPECT_EQ(ThinMinimum(200, 50), 4);
    EXPECT_EQ(ThinMinimum(200, 25), 8);
    EXPECT_EQ(ThinMinimum(200, 0), 2) << "no scale: nothing widened";
    LONG x = 10, cx = 1;
    // Three units are added and half of them, rounded down to 1, goes before the start: 10 becomes
    // 9. A negative length mirrors this, so 10 becomes 11 and runs down 4. A length already at the
    // minimum, like the 100 below, is kept.
    WidenLength(&x, &cx, 4);
    EXPECT_EQ(x, 9) << "centred on the recorded line";
    EXPECT_EQ(cx, 4);
    LONG y = 10, cy = -1;
    WidenLength(&y, &cy, 4);
    EXPECT_EQ(y, 11);
    EXPECT_EQ(cy, -4);
    LONG z = 0, cz = 100;
    WidenLength(&z, &cz, 4);
    EXPECT_EQ(cz, 100);
    // A widened start or end that is no 32-bit coordinate leaves both alone.
    struct Widen {
        const char* label;
        LONG start, length;
        // The limits are met exactly. From INT32_MAX - 3 the start moves back one and the end
        // lands on INT32_MAX, which fits; from INT32_MAX - 1 it would end two past it. INT32_MIN
        // as a length has no positive counterpart in 32 bits, so its size cannot be had by plain
        // negation.
        bool fits;
    } widens[] = {
        {"ends at the highest", INT32_MAX - 1, 1, false},
        {"starts at the lowest", INT32_MIN, 1, false},
        {"downwards from the lowest", INT32_MIN + 1, -1, false},
        {"downwards from the highest", INT32_MAX, -1, false},
        {"the lowest length", 0, INT32_MIN, true},
        {"just inside the highest", INT32_MAX - 3, 1, true},
    };
    for (const Widen& w : widens) {
        SCOPED_TRACE(w.label);
        LONG start = w.start, length = w.length;
        EXPECT_EQ(WidenLength(&start, &length, 4), w.fits);
        if (!w.fits) {
            EXPECT_EQ(start, w.start);
            EXPECT_EQ(length, w.length);
        }
    }
    EXPECT_EQ(ThinMinimum(INT32_MAX, 1), 1000002) << "no overflow, at most a million";
    // The heights are those of ten points: 35 tenths of a millimetre, or 600 * 10 / 72 = 83
    // pixels, negative as GDI has it for a character height. A window twice the viewport doubles
    // the unrounded 83.3 to 167, where doubling the rounded 83 would give 166. A viewport of zero
    // height falls back to the plain pixel height.
    EXPECT_EQ(DefaultFontHeight(MM_LOMETRIC, 600, {1, 1}, {1, 1}), -35);
    EXPECT_EQ(DefaultFontHeight(MM_TEXT, 600, {1, 1}, {1, 1}), -83);
    EXPECT_EQ(DefaultFontHeight(MM_ANISOTROPIC, 600, {1000, 2000}, {500, 1000}), -167);
    EXPECT_EQ(DefaultFontHeight(MM_ANISOTROPIC, 600, {1, 1}, {1, 0}), -83) << "no viewport";
    // Both a huge argument and zero must give at least one row, since code stepping down a page by
    // this count would never reach the bottom with 0.
    EXPECT_GE(BandRows(100000000), 1) << "a band moves at least one row";
    EXPECT_EQ(BandRows(0), 1);
    EXPECT_EQ(BandRows(4761), 770);
}

}  // namespace
}  // namespace emfspec
