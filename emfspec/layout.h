// The arithmetic of imposition, free of device contexts and files: which
// page goes into which cell of which sheet side (the order table), and where
// a cell lies on the printable area of a sheet. The page collections feed
// these from their DEVMODEs and paper geometry; the tests call them directly.
#pragma once

#include <cstdint>
#include <vector>

#include "winplat/windows.h"

namespace emfspec {

// The user-defined paper code of dmPaperSize; codes above 455 are user papers too.
inline constexpr WORD kPaperUser = 256;

// Order tables larger than this many slots are refused (a hostile poster of
// 65535 x 65535 tiles would otherwise ask for gigabytes).
inline constexpr uint64_t kMaxOrderSlots = 1000000;

struct OrderSettings {
    uint32_t pageCount = 0;
    WORD pagesPerSheet = 0;
    WORD pageOrder = 0;
    WORD orientation = DMORIENT_PORTRAIT;
    WORD bookletBinding = 0;  // 0 none, 1 left, 2 right
    WORD bookletUnit = 0;     // sheets per unit: 1, 2, 4, 8, else all
    WORD posterColumns = 0;
    WORD posterRows = 0;
    bool padToEvenSides = false;
    bool reverseOrder = false;
    // Sheets printed on both sides: reverse order then turns whole sheets,
    // each keeping its front and back.
    bool twoSided = false;
    // One page per side only: for each page (from the first), whether it
    // cannot go on the back of the page before it (the printer would start
    // a new sheet for it). Empty: every page may.
    std::vector<bool> newSheetBefore;
};

struct OrderTable {
    // Page numbers counted from 1 within the collection; a number above
    // pageCount is a blank cell. No terminator.
    std::vector<uint32_t> slots;
    uint32_t sideCount = 0;
    uint32_t slotsPerSide = 1;
    // A poster: the tile each slot prints (from 1); empty otherwise.
    std::vector<uint32_t> tiles;
};

// false when the table would be larger than kMaxOrderSlots or empty.
bool BuildOrderTable(const OrderSettings& s, OrderTable* out);

// Columns x rows of a pages-per-sheet grid; 1 x 1 for counts without a grid.
void GridOf(WORD pagesPerSheet, WORD orientation, int* columns, int* rows);

// A paper in device pixels at one resolution, one orientation.
struct PaperGeometry {
    int width = 0;  // whole sheet
    int length = 0;
    int left = 0;  // margins
    int top = 0;
    int PrintableWidth() const { return width - 2 * left; }
    int PrintableHeight() const { return length - 2 * top; }
};

struct CellResult {
    RECT cell{};
    RECT frame{};
    int contentScale = 100;
    int watermarkScale = 100;
    bool ok = true;  // false: the cell number lies outside the grid
    // The sheet's printable area, for what is drawn over the whole sheet
    // (pages per sheet, fit, no layout and zoom only).
    RECT sheetArea{};
    bool sheetAreaValid = false;
};

// Pages per sheet, fit to paper and no layout. `turned`: the page plays a
// quarter turn in its cell.
struct NupInput {
    PaperGeometry sheet, page;
    WORD pagesPerSheet = 0;
    WORD orientation = DMORIENT_PORTRAIT;  // the collection's
    bool turned = false;
    bool keepAspect = true;  // fitKeepAspect bit 0 clear
    int cell = 1;
};
CellResult NupCellGeometry(const NupInput& in);

struct ZoomInput {
    PaperGeometry sheet, page;
    int zoomPercent = 100;
    WORD zoomPosition = 0;
    bool watermarkUnscaled = false;
};
CellResult ZoomCellGeometry(const ZoomInput& in);

// The sheet is given in the orientation the poster uses: the caller turns
// it and exchanges columns and rows first (PosterSheetTurn).
struct PosterInput {
    PaperGeometry sheet, page;
    int columns = 1, rows = 1;
    int overlap = 0;
    int cell = 1;
};
CellResult PosterCellGeometry(const PosterInput& in);
// Whether the poster's sheet is turned, and whether columns and rows are
// exchanged for it, from the page orientation.
void PosterSheetTurn(WORD pageOrientation, int* columns, int* rows, bool* turnSheet);

struct BookletInput {
    PaperGeometry sheet, page;  // the sheet in the turned orientation
    WORD orientation = DMORIENT_PORTRAIT;
    int gutter = 0;
    bool turned = false;
    bool reduce = true;  // the model's booklet flags allow the 4 % margin
    int cell = 1;
};
CellResult BookletCellGeometry(const BookletInput& in);
// A booklet of one page per side (not printed on the short edge): the page
// scaled into the sheet's printable area less the gutter and moved half the
// gutter towards the binding (1 left or top, 2 right or bottom) on odd
// sides, away from it on even sides. The scale is the watermark's only: the
// page's records keep their own.
CellResult BookletSingleCellGeometry(const BookletInput& in, WORD binding, bool oddSide);

// The thin-object minimum in record units for a reduced page.
int ThinMinimum(int thinBase, int scale);
// Widens a start and length to at least `minimum`, centred on the original.
// false, with both left as they are, when the widened start or end would
// not be a 32-bit coordinate.
bool WidenLength(LONG* start, LONG* length, int minimum);

// The band height of an image sent in bands, and the rows each BitBlt asks
// for: at least one row whatever the width.
int BandRows(int width);

// The height of the 10-point fixed-pitch stand-in for the device default
// font, in logical units.
LONG DefaultFontHeight(int mapMode, int resolution, SIZE window, SIZE viewport);

}  // namespace emfspec
