// Page collections: grouping, order tables, copies, sheet DEVMODEs, and the
// playing of one copy of a collection side by side, each page into its cell.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "emfspec/replay.h"

namespace emfspec {

namespace {

// The flags are compared first, so testing a's bits afterwards speaks for both sides. A name
// counts only when a bit that uses it is set: with flags 0, two pages with different leftover
// names are still equal. strncmp stops at the array size, so a name that fills its array without a
// terminator is not read past its end.
bool OverlaySettingsEqual(const PrivateDevmode& a, const PrivateDevmode& b) {
    if (a.overlayFlags != b.overlayFlags) return false;
    if ((a.overlayFlags & 1) &&
        strncmp(a.overlayMakeName, b.overlayMakeName, sizeof a.overlayMakeName) != 0)
        return false;
    if ((a.overlayFlags & 0xE) &&
        strncmp(a.overlayPrintName, b.overlayPrintName, sizeof a.overlayPrintName) != 0)
        return false;
    return true;
}

// An output paper of 0 means none was chosen, and the page's own paper size stands in for it.
WORD EffectiveOutputPaper(const PageDevmode& d) {
    const WORD out = d.Private().outputPaperSize;
    return out ? out : static_cast<WORD>(d.Public().dmPaperSize);
}

WORD Turned(WORD orientation) {
    return orientation == DMORIENT_PORTRAIT ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
}

// Whether a side may go on the back of the side before it: the printer
// starts a new sheet for a side whose orientation, source, output tray,
// media or paper differ.
bool SameSheetSettings(const PageDevmode* a, const PageDevmode* b) {
    // A page without a DEVMODE gives no ground for a new sheet, so it counts as the same.
    if (!a || !b) return true;
    // SamePaper already compares media, source, duplex and paper, which leaves orientation and
    // tray to be checked here.
    return SamePaper(a, b) && a->Public().dmOrientation == b->Public().dmOrientation &&
           a->Private().outputTray == b->Private().outputTray;
}

}  // namespace

// Tells whether page cannot share a collection with previous. A missing page on either side is a
// break. The settings common to all modes are compared first, then those of the active mode, and
// for most modes the output paper decides last.
BOOL IsLayoutBreak(const PageDevmode* page, const PageDevmode* previous) {
    if (!page || !previous) return TRUE;
    if (page == previous) return FALSE;
    // Two pages that both use the current layout stay together whatever their other settings are.
    if (page->IsCurrentLayout() && previous->IsCurrentLayout()) return FALSE;
    const PrivateDevmode& a = page->Private();
    const PrivateDevmode& b = previous->Private();
    // Different modes end here, so the switch below can go by a's mode alone.
    if (!OverlaySettingsEqual(a, b) || !WatermarkSettingsEqual(*page, *previous) ||
        a.reverseOrder != b.reverseOrder || a.layoutMode != b.layoutMode)
        return TRUE;
    switch (a.layoutMode) {
        case LAYOUT_NONE:
            // Without a layout each page keeps its own paper, so a change of paper size is no
            // break.
            return FALSE;
        case LAYOUT_NUP:
            if (a.pagesPerSheet != b.pagesPerSheet || a.pageOrder != b.pageOrder ||
                a.borderStyle != b.borderStyle)
                return TRUE;
            // With no output paper on either page, differing page sizes do not break the group. If
            // just one has it, the effective sizes are compared: output paper 9 against a page of
            // size 9 with none chosen is no break.
            if (!a.outputPaperSize && !b.outputPaperSize) return FALSE;
            break;
        case LAYOUT_BOOKLET:
            if (a.bookletBinding != b.bookletBinding || a.bookletUnit != b.bookletUnit ||
                a.bookletGutter != b.bookletGutter)
                return TRUE;
            break;
        case LAYOUT_FIT_TO_PAPER:
            if (a.fitKeepAspect != b.fitKeepAspect) return TRUE;
            break;
        case LAYOUT_ZOOM:
            if (a.zoomPercent != b.zoomPercent || a.zoomPosition != b.zoomPosition) return TRUE;
            break;
        case LAYOUT_POSTER:
            if (a.posterColumns != b.posterColumns || a.posterRows != b.posterRows ||
                a.posterOverlap != b.posterOverlap)
                return TRUE;
            break;
        default:
            break;
    }
    return EffectiveOutputPaper(*page) != EffectiveOutputPaper(*previous);
}

// first is the number of the page before the collection, as pages count from 1. With first 4 and a
// pageCount of 3, the collection holds pages 5, 6 and 7.
CPageCollection::CPageCollection(CVqrEmfFile* reader, uint32_t first)
    : firstPage(first), reader_(reader) {}

CPageCollection::~CPageCollection() = default;

// If the reader refuses the page, the earlier selection stays. If the page has no DEVMODE, the
// result is also FALSE, but currentPage has moved and pageDevmode is null.
BOOL CPageCollection::SelectPage(uint32_t page) {
    if (!reader_->SelectPage(page)) return FALSE;
    pageDevmode = reader_->GetPageDevmode(page);
    currentPage = page;
    return pageDevmode != nullptr;
}

// Turns one page's DEVMODE into the collection's working settings. BuildPageOrder calls it for the
// first page, so that page's layout governs the whole order table.
BOOL CPageCollection::ReadPageSettings(const PageDevmode& d) {
    const DEVMODEA& dm = d.Public();
    const PrivateDevmode& p = d.Private();
    currentLayout = d.IsCurrentLayout();
    // Copies: the library plays collated copies itself only when the driver
    // makes them and the model does not sort in the printer.
    driverCollate = 0;
    if (dm.dmCopies > 1) {
        const DWORD m = p.modelFeatures1;
        if (!(m & 0x8000))
            driverCollate = dm.dmCollate;
        else if (p.driverCopies == 1 && !(m & 0x100000))
            driverCollate = dm.dmCollate;
        else if (p.driverCopies == 1)
            driverCollate =
                (!currentLayout && (p.sortMethod == 1 || p.sortMethod == 3 || p.sortMethod == 5))
                    ? 1
                    : 0;
    }
    // Three copies with driverCollate 1 give 3; with any other driverCollate the count is 1.
    copyCount = driverCollate == 1 ? static_cast<WORD>(std::max<short>(dm.dmCopies, 1)) : 1;
    // Negative print qualities are the DMRES_ constants and not dots per inch, so they and 0
    // become 600.
    resolution = dm.dmPrintQuality > 0 ? static_cast<WORD>(dm.dmPrintQuality) : 600;
    if (currentLayout) {
        struct Mode {
            WORD mode, pad, resolution;
            BYTE rest[26];
        };
        // The query fills the array as raw bytes, so the record must stay 32 bytes: three WORDs
        // and 26 more.
        static_assert(sizeof(Mode) == 32);
        Mode modes[8] = {};
        WORD defaultMode = 0;
        if (reader_->model().Query(MI_PRINT_MODES, 0, 1, modes, sizeof modes) == 0) {
            bool known = false, found = false;
            // A resolution the model lists is kept as it is. Entries with resolution 0 are treated
            // as empty.
            for (const Mode& m : modes)
                known = known || (m.resolution == resolution && m.resolution);
            // An unlisted resolution is replaced by that of the model's default mode. For example,
            // 1200 on a model listing 600 and 300, whose default mode has 300, becomes 300.
            if (!known && reader_->model().Query(MI_PRINT_MODES, 0, 2, &defaultMode, 2) == 0)
                for (const Mode& m : modes)
                    if (!found && m.mode == defaultMode && m.resolution)
                        resolution = m.resolution, found = true;
            // The last resort, when the default mode can't be read or matches no usable entry, is
            // the first mode listed.
            if (!known && !found && modes[0].resolution) resolution = modes[0].resolution;
        }
    }
    orientation = dm.dmOrientation == DMORIENT_LANDSCAPE ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    paperSize = static_cast<WORD>(dm.dmPaperSize);
    paperSource = static_cast<WORD>(dm.dmDefaultSource);
    mediaType = dm.dmMediaType;
    duplex = static_cast<WORD>(dm.dmDuplex);
    layoutMode = p.layoutMode;
    // These are cleared before the branches below because each branch fills just its own fields,
    // and the order table would otherwise see counts from an earlier read.
    pagesPerSheet = bookletBinding = posterColumns = posterRows = fitKeepAspect = 0;
    zoomPercent = 100;
    zoomPosition = 0;
    outputPaperSize = paperSize;
    outputPaperWidth = static_cast<WORD>(dm.dmPaperWidth);
    outputPaperLength = static_cast<WORD>(dm.dmPaperLength);
    reverseOrder = p.reverseOrder;
    // This value is a divisor below, so 0 is replaced by 600.
    const int lengthResolution = p.lengthResolution ? p.lengthResolution : 600;
    if (layoutMode & LAYOUT_NUP) {
        pagesPerSheet = p.pagesPerSheet;
        borderStyle = p.borderStyle;
        pageOrder = p.pageOrder;
    } else if (layoutMode & LAYOUT_BOOKLET) {
        bookletBinding = p.bookletBinding > 2 ? 1 : p.bookletBinding;
        bookletUnit = p.bookletUnit;
        // Scales the gutter from its own resolution to the printing one: 300 units at 600 become
        // 600 at 1200. The product is taken in 64 bits so that it can't overflow before the
        // division.
        bookletGutter = static_cast<int>(int64_t{p.bookletGutter} * resolution / lengthResolution);
        // A booklet puts two pages on a side only with horizontal duplex; otherwise pagesPerSheet
        // stays 0 and PlayCollectionCopy uses one cell.
        if (dm.dmDuplex == DMDUP_HORIZONTAL) pagesPerSheet = 2;
    } else if (layoutMode & LAYOUT_POSTER) {
        posterColumns = p.posterColumns;
        // No row count means a square poster: 3 columns alone give 3 by 3.
        posterRows = p.posterRows ? p.posterRows : p.posterColumns;
        posterOverlap = static_cast<int>(int64_t{p.posterOverlap} * resolution / lengthResolution);
    } else if (layoutMode & LAYOUT_FIT_TO_PAPER) {
        fitKeepAspect = p.fitKeepAspect;
    } else if (layoutMode & LAYOUT_ZOOM) {
        zoomPercent = p.zoomPercent;
        zoomPosition = p.zoomPosition;
    }
    // The output paper counts only while a layout is active; without one the page's own paper, set
    // above, stays.
    if (layoutMode != 0 && p.outputPaperSize != 0) {
        outputPaperSize = p.outputPaperSize;
        outputPaperWidth = p.outputPaperWidth;
        outputPaperLength = p.outputPaperLength;
    }
    overlayFlags = p.overlayFlags;
    ReadEffectSettings(d);
    return TRUE;
}

// Fills orderTable, posterTiles, slotsPerSide and sideCount, which the counting and playing
// methods rely on, so it has to succeed before them. pageCount must already be set.
BOOL CPageCollection::BuildPageOrder() {
    if (!SelectPage(firstPage + 1) || !ReadPageSettings(*pageDevmode)) return FALSE;
    const PageDevmode& first = *pageDevmode;
    const PrivateDevmode& p = first.Private();
    padToEvenSides =
        !reader_->noBlankBackPages() && first.Public().dmDuplex != DMDUP_SIMPLEX &&
        (!first.IsCurrentLayout() || ((p.modelFeatures1 & 0x8000) && p.driverCopies == 1));
    // Where each page keeps its own settings, the last page decides about padding: if it is
    // simplex, it has no back to fill.
    if (layoutMode != LAYOUT_NUP && layoutMode != LAYOUT_BOOKLET) {
        const PageDevmode* last = reader_->GetPageDevmode(firstPage + pageCount);
        if (last && last->Public().dmDuplex == DMDUP_SIMPLEX) padToEvenSides = false;
    }
    OrderSettings s;
    s.pageCount = pageCount;
    s.pagesPerSheet = pagesPerSheet;
    s.pageOrder = pageOrder;
    s.orientation = orientation;
    s.bookletBinding = bookletBinding;
    s.bookletUnit = bookletUnit;
    s.posterColumns = posterColumns;
    s.posterRows = posterRows;
    s.padToEvenSides = padToEvenSides;
    s.reverseOrder = reverseOrder != 0;
    s.twoSided = duplex == DMDUP_VERTICAL || duplex == DMDUP_HORIZONTAL;
    if (s.reverseOrder && s.twoSided && layoutMode != LAYOUT_NUP && layoutMode != LAYOUT_BOOKLET &&
        !IsPoster()) {
        // One page a side, each with its own settings: the printer starts a
        // new sheet for a page whose sheet settings differ from the page's
        // before it, so such a page never shares that page's sheet.
        s.newSheetBefore.assign(pageCount, false);
        // Entry i stands for page firstPage + i + 1 and is compared with the page before it. With
        // firstPage 4, i = 1 compares pages 5 and 6. The first page has no predecessor and stays
        // false.
        for (uint32_t i = 1; i < pageCount; ++i)
            s.newSheetBefore[i] = !SameSheetSettings(reader_->GetPageDevmode(firstPage + i),
                                                     reader_->GetPageDevmode(firstPage + i + 1));
    }
    // The table is built in a local, so a failure leaves the members that hold the old order
    // untouched.
    OrderTable t;
    if (!BuildOrderTable(s, &t)) return FALSE;
    orderTable = std::move(t.slots);
    posterTiles = std::move(t.tiles);
    // Slots are numbered within the collection and become document page numbers here. Slots past
    // the last page stay past it: with firstPage 4 and 3 pages, slot 4 becomes 8, above 7, and is
    // played as blank.
    for (uint32_t& e : orderTable) e += firstPage;
    slotsPerSide = t.slotsPerSide;
    sideCount = t.sideCount;
    return TRUE;
}

// Starts from a copy of the page's DEVMODE and rewrites it for the sheet that is printed. The
// result is empty when no page is selected and may be too short when the page's own bytes are, so
// callers check the size.
std::vector<uint8_t> CPageCollection::MakeSheetDevmode() {
    if (!pageDevmode) return {};
    std::vector<uint8_t> out = pageDevmode->Bytes();
    // Later sheets of these layouts start from the first sheet's DEVMODE, so settings of the page
    // now selected do not change the sheet midway.
    if (currentLayout && (layoutMode == LAYOUT_NUP || layoutMode == LAYOUT_BOOKLET) &&
        !firstSheetDevmode.empty())
        out = firstSheetDevmode;
    if (out.size() < sizeof(DEVMODEA)) return out;
    auto* dm = reinterpret_cast<DEVMODEA*>(out.data());
    // A private part of the shorter legacy size is accepted too, hence the difference between the
    // two sizes is taken off.
    const bool priv =
        pageDevmode->HasPrivate() &&
        out.size() >= sizeof(DriverDevmodeA) - (sizeof(PrivateDevmode) - kLegacyPrivateDevmodeSize);
    PrivateDevmode* p =
        priv ? reinterpret_cast<PrivateDevmode*>(out.data() + sizeof(DEVMODEA)) : nullptr;
    if (p) {
        p->processingFlags = kProcessingComposed;
        p->noMetafileSpooling = 1;
    }
    if (layoutMode != 0 && outputPaperSize != 0) {
        dm->dmPaperSize = static_cast<short>(outputPaperSize);
        dm->dmPaperWidth = static_cast<short>(outputPaperWidth);
        dm->dmPaperLength = static_cast<short>(outputPaperLength);
        // Custom papers need their width and length flagged as valid. For a standard size the
        // flags are cleared, so that the size code decides and leftover measurements do not.
        if (outputPaperSize == kPaperUser || outputPaperSize >= 456)
            dm->dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
        else
            dm->dmFields &= ~static_cast<DWORD>(DM_PAPERWIDTH | DM_PAPERLENGTH);
        dm->dmDefaultSource = static_cast<short>(paperSource);
        dm->dmMediaType = mediaType;
    }
    const DEVMODEA& page = pageDevmode->Public();
    const PrivateDevmode& pp = pageDevmode->Private();
    // Read from the copy, which may be the first sheet's DEVMODE, and 0 when there is no private
    // part.
    const WORD copyPages = p ? p->pagesPerSheet : 0;
    switch (layoutMode) {
        case LAYOUT_NUP:
            // 2, 6 and 8 pages do not fill a square grid, so the sheet is turned; 4, 9 and 16 keep
            // the page's orientation. It turns the stored page orientation, not the copy's, so a
            // reused first sheet is not turned back.
            if (copyPages == 2 || copyPages == 6 || copyPages == 8)
                dm->dmOrientation = static_cast<short>(Turned(orientation));
            break;
        case LAYOUT_BOOKLET:
            if (copyPages == 2 || dm->dmDuplex == DMDUP_HORIZONTAL)
                dm->dmOrientation = static_cast<short>(Turned(orientation));
            break;
        case LAYOUT_POSTER:
        case LAYOUT_FIT_TO_PAPER:
        case LAYOUT_ZOOM:
            // These modes take paper, media and source from the page's own DEVMODE again,
            // overriding what the common block above wrote.
            if (pp.outputPaperSize) {
                dm->dmPaperSize = static_cast<short>(pp.outputPaperSize);
                dm->dmPaperWidth = static_cast<short>(pp.outputPaperWidth);
                dm->dmPaperLength = static_cast<short>(pp.outputPaperLength);
            } else {
                dm->dmPaperSize = page.dmPaperSize;
                dm->dmPaperWidth = page.dmPaperWidth;
                dm->dmPaperLength = page.dmPaperLength;
            }
            dm->dmMediaType = page.dmMediaType;
            dm->dmDefaultSource = page.dmDefaultSource;
            // A 2 by 1 poster turns the sheet, a 2 by 2 one does not. The copy is fresh from the
            // page in this mode, so turning its own orientation happens once for each sheet.
            if (layoutMode == LAYOUT_POSTER && posterColumns != posterRows)
                dm->dmOrientation =
                    static_cast<short>(Turned(static_cast<WORD>(dm->dmOrientation)));
            break;
        default:
            break;
    }
    if (p) {
        // The order table already carries the reversal, so the sheet's DEVMODE must not ask for it
        // again.
        p->watermarkFlags = 0;
        p->overlayFlags = 0;
        p->reverseOrder = 0;
        DWORD total = static_cast<DWORD>(reader_->total());
        // N-up and booklet sides are known from the order table. Other layouts need CountSides, as
        // a change of paper between pages can add a blank back.
        const uint32_t sides =
            (layoutMode == LAYOUT_NUP || layoutMode == LAYOUT_BOOKLET) ? sideCount : CountSides();
        // The blank side that evens out the last sheet is printed too, so it is counted: 5 sides
        // add one to the total.
        if (padToEvenSides && (sides & 1)) total += 1;
        p->replayPageCount = total;
        // A printer told to skip blank pages would drop the blank sides the
        // replay prints on purpose, and every side after one would move to
        // the other face of its sheet: such a job prints its blank pages.
        if (reader_->addsBlankSides()) p->skipBlankPages = 0;
        if (currentLayout) ApplyCoverRules(dm, p);
    }
    return out;
}

// Remembers the DEVMODE used, so that ResetSheetDC can tell whether the next sheet differs.
// firstSheetDevmode is set once and kept as the base for later sheets. The caller gets null if the
// DEVMODE is too short or the DC can't be created.
HDC CPageCollection::CreateSheetDC() {
    std::vector<uint8_t> dm = MakeSheetDevmode();
    if (dm.size() < sizeof(DEVMODEA)) {
        ShowReplayError(kErrorMemory);
        return nullptr;
    }
    HDC dc = CreateDCA(nullptr, reader_->GetPrinterName().c_str(), nullptr,
                       reinterpret_cast<const DEVMODEA*>(dm.data()));
    sheetDevmode = dm;
    if (firstSheetDevmode.empty()) firstSheetDevmode = dm;
    return dc;
}

// Prepares the DC for the next side and must run between pages, since ResetDC is not allowed after
// StartPage until EndPage. The DC is reset only when the DEVMODE bytes differ from those last
// used.
HDC CPageCollection::ResetSheetDC(HDC dc) {
    std::vector<uint8_t> dm = MakeSheetDevmode();
    if (dm.size() < sizeof(DEVMODEA)) {
        ShowReplayError(kErrorMemory);
        return nullptr;
    }
    // The size test comes before memcmp, which reads sheetDevmode.size() bytes from both buffers,
    // and so keeps it inside the new one.
    if (sheetDevmode.empty() || sheetDevmode.size() > dm.size() ||
        std::memcmp(sheetDevmode.data(), dm.data(), sheetDevmode.size()) != 0)
        dc = ResetDCA(dc, reinterpret_cast<const DEVMODEA*>(dm.data()));
    sheetDevmode = std::move(dm);
    // Set whether or not the DC was reset, as world transforms work only in the advanced mode.
    if (dc) SetGraphicsMode(dc, GM_ADVANCED);
    return dc;
}

// Compares media, source and duplex, then the paper that is really printed on. A missing page
// counts as the same paper.
BOOL SamePaper(const PageDevmode* a, const PageDevmode* b) {
    if (!a || !b) return TRUE;
    const DEVMODEA &x = a->Public(), &y = b->Public();
    if (x.dmMediaType != y.dmMediaType || x.dmDefaultSource != y.dmDefaultSource ||
        x.dmDuplex != y.dmDuplex)
        return FALSE;
    const WORD px = EffectiveOutputPaper(*a), py = EffectiveOutputPaper(*b);
    const bool customX = px == kPaperUser || px > 455, customY = py == kPaperUser || py > 455;
    // Two custom papers are compared by measurements, not codes: codes 460 and 470 with equal
    // width and length are the same paper. A custom and a standard paper fall through to the code
    // comparison and differ.
    if (customX && customY) {
        // The measurements must come from the same place as the size code: the output paper if one
        // is set, the page's own if not.
        const bool ox = a->Private().outputPaperSize != 0, oy = b->Private().outputPaperSize != 0;
        const int wx = ox ? a->Private().outputPaperWidth : x.dmPaperWidth;
        const int lx = ox ? a->Private().outputPaperLength : x.dmPaperLength;
        const int wy = oy ? b->Private().outputPaperWidth : y.dmPaperWidth;
        const int ly = oy ? b->Private().outputPaperLength : y.dmPaperLength;
        return wx == wy && lx == ly;
    }
    return px == py;
}

// Counts the sides of one copy with one table entry to a side, including the blank backs that
// arise when the paper changes between pages.
uint32_t CPageCollection::CountSides() {
    if (orderTable.empty()) return 0;
    // Every tile is a side, and so is a blank back that keeps a reversed
    // two-sided poster's sheets whole.
    if (layoutMode & LAYOUT_POSTER) return static_cast<uint32_t>(orderTable.size());
    uint32_t count = 0;
    const PageDevmode* last = nullptr;
    for (size_t i = 0; i < orderTable.size(); ++i) {
        const uint32_t e = orderTable[i];
        const PageDevmode* d = e <= firstPage + pageCount ? reader_->GetPageDevmode(e) : nullptr;
        // New paper starts a new sheet, so an odd count is rounded up first: after 3 sides the
        // count becomes 4, and this page makes it 5. Two simplex pages need no rounding, as their
        // sheets have no printed back.
        if (i > 0 && d && last && !SamePaper(d, last) &&
            !(d->Public().dmDuplex == DMDUP_SIMPLEX && last->Public().dmDuplex == DMDUP_SIMPLEX))
            count += count & 1;
        // Blank entries have no DEVMODE and are passed over, so the next page is compared with the
        // last real one.
        if (d) last = d;
        count += 1;
    }
    return count;
}

// Looks for a side without any page on it, first in the order table and then in the padding that
// PlayCollectionCopy adds at the end.
bool CPageCollection::HasBlankSide() {
    if (overlayFlags & 1) return false;  // an overlay is made, not printed
    const uint32_t blankFrom = firstPage + pageCount;
    // At least 1, since the loop below advances by this amount and would not end with 0.
    const size_t a = IsPoster() ? 1 : std::max<uint32_t>(slotsPerSide, 1);
    for (size_t side = 0; side + a <= orderTable.size(); side += a) {
        bool blank = true;
        // One page is enough to make a side not blank. With 5 pages from firstPage 0 and 4 slots a
        // side, the second side holds 5, 6, 7, 8 and counts as printed.
        for (size_t i = side; i < side + a && blank; ++i) blank = orderTable[i] > blankFrom;
        if (blank) return true;
    }
    if (!padToEvenSides) return false;
    const uint32_t sides =
        (layoutMode == LAYOUT_NUP || layoutMode == LAYOUT_BOOKLET) ? sideCount : CountSides();
    return (sides & 1) != 0;
}

// Walks the order table, opening a page at the first cell of a side and closing it at the last.
// Resetting may change the DC, so each new handle is written back through dcp for the caller to
// use and release. When a reset fails, dcp keeps the earlier handle.
BOOL CPageCollection::PlayCollectionCopy(HDC* dcp) {
    HDC dc = *dcp;
    // The number of cells on a side. A poster plays one tile a side, and a page count without a
    // known grid, such as 3, falls back to one cell.
    const uint32_t cells = IsPoster()                               ? 1
                           : (bookletBinding && pagesPerSheet == 2) ? 2
                           : (pagesPerSheet == 2 || pagesPerSheet == 4 || pagesPerSheet == 6 ||
                              pagesPerSheet == 8 || pagesPerSheet == 9 || pagesPerSheet == 16)
                               ? pagesPerSheet
                               : 1;
    const uint32_t blankFrom = firstPage + pageCount;
    // A page has to be selected before the covers, since sheet DEVMODEs are built from
    // pageDevmode. In reverse order the last page comes first.
    SelectPage(reverseOrder ? firstPage + pageCount : firstPage + 1);
    // Every copy begins with its blank front cover sides.
    sideCounter = sideCount;
    if (!PlayBlankCovers(&dc, TRUE)) return FALSE;
    *dcp = dc;
    // From here on the counter covers the sides of the body alone, which the padding test at the
    // end depends on.
    sideCounter = 0;
    if (reader_->overlayDeclined()) return FALSE;
    auto fail = [&] {
        ShowReplayError(kErrorPrint);
        return FALSE;
    };
    uint32_t d = 1;
    // The loop has no bound of its own: one step past the table e becomes 0, and that branch ends
    // the copy.
    for (size_t i = 0;; ++i) {
        const uint32_t e = i < orderTable.size() ? orderTable[i] : 0;
        if (e > blankFrom) {
            // A blank slot selects no page, so the sheet keeps the settings of the page selected
            // last. Later cells of the same side need no StartPage, as the side is already open.
            if (d == 1) {
                dc = ResetSheetDC(dc);
                if (!dc) return fail();
                *dcp = dc;
                if (StartPage(dc) <= 0) return fail();
            } else if (IsPoster()) {
                if (StartPage(dc) <= 0) return fail();
            }
        } else if (e == 0 || !SelectPage(e)) {
            // d above 1 means the last side was begun but not filled, so its page is still open
            // and must be closed before padding or covers.
            if (d > 1) {
                if (EndPage(dc) <= 0) return fail();
                ++sideCounter;
            }
            const uint32_t sides = (layoutMode == LAYOUT_NUP || layoutMode == LAYOUT_BOOKLET)
                                       ? sideCounter
                                       : CountSides();
            // After 3 sides an empty page becomes the fourth, so that what follows starts on a new
            // sheet.
            if (padToEvenSides && (sides & 1)) {
                if (StartPage(dc) <= 0 || EndPage(dc) <= 0) return fail();
                ++sideCounter;
            }
            sideCounter = sideCount + 1;
            const BOOL covered = PlayBlankCovers(&dc, FALSE);
            *dcp = dc;
            return covered;
        } else if (d == 1) {
            // The reset uses the page just selected and has to come before StartPage.
            dc = ResetSheetDC(dc);
            if (!dc) return fail();
            *dcp = dc;
            if (StartPage(dc) <= 0) return fail();
        } else if (IsPoster()) {
            if (StartPage(dc) <= 0) return fail();
        }
        // Missing rows or columns count as 1, so the remainder below never divides by 0; 64 bits
        // hold the product of any two WORDs.
        const uint64_t tiles =
            uint64_t{std::max<WORD>(posterColumns, 1)} * std::max<WORD>(posterRows, 1);
        // Cells count from 1. A poster takes its tile from the table; past the table's end tiles
        // repeat in order: with 2 by 2 tiles, entry 5 gives 5 % 4 + 1 = 2.
        const int cell = static_cast<int>(!IsPoster()              ? d
                                          : i < posterTiles.size() ? posterTiles[i]
                                                                   : i % tiles + 1);
        // A failure here returns without the print error that fail() shows.
        if (!PlayPageInCell(dc, e, cell)) return FALSE;
        if (d == cells || IsPoster()) {
            if (EndPage(dc) <= 0) return fail();
            ++sideCounter;
        }
        if (reader_->overlayDeclined()) return FALSE;
        // Moves to the next cell and wraps: with 4 cells d runs 1, 2, 3, 4, 1. For a poster it
        // stays 1.
        d = d == cells ? 1 : d + 1;
    }
}

}  // namespace emfspec
