/*
 * Writes the ESC commands that open and close the job and each page, with values taken from the
 * DEVMODE and from the model's answers. Job start commands go out only while pageCount is 0; page
 * start and page end then alternate, and job end closes the stream. Two sets of state link the
 * pages. pageState keeps the last paper, source, media and duplex setting, so that page start can
 * tell what changed. sheetSideCount and previousPageDevmode, which page end saves for the next
 * page start, decide where a blank back page goes in.
 */
#include "pclscript/job/commands.h"

#include <cstring>

#include "pclscript/common/numeric.h"
#include "pclscript/ddi/devinfo.h"
#include "pclscript/font/download.h"
#include "pclscript/job/output.h"
#include "pclscript/job/pjl.h"
#include "pclscript/model/readers.h"
#include "pclscript/pclxl/gstate.h"

namespace pclscript {
namespace {

constexpr BYTE kSectionStart[3] = {0x1B, 0x27, 0x31};
// Shaped like a command frame whose size field is 0. A frame with a letter has a size of at least
// 1, because the letter is counted.
constexpr BYTE kSectionEnd[3] = {0x1B, 0x00, 0x00};
// The PJL Universal Exit Language sequence, which hands the printer back to PJL.
constexpr BYTE kExitLanguage[9] = {0x1B, '%', '-', '1', '2', '3', '4', '5', 'X'};

// Does not fit the single data byte of the 'k' command: its low byte is 0, so a custom paper goes
// out as 0.
constexpr WORD kCustomPaperCode = 256;
constexpr DWORD kFinisherItemSize = sizeof(FinisherItemRecord);
constexpr DWORD kFinisherItemName2Size = sizeof(FinisherItemName2Record);

DEVMODEW& Dm(PdevContext* pdev) {
    return pdev->devmode.dm;
}

bool Has(DWORD value, DWORD bits) {
    return (value & bits) != 0;
}

BOOL WriteByteCommand(PdevContext* pdev, BYTE letter, BYTE value) {
    return WriteEscCommand(pdev, letter, &value, 1);
}

BOOL WriteWordCommand(PdevContext* pdev, BYTE letter, WORD value) {
    // Low byte first whatever the host's byte order: 600 (0x0258) goes out as 58 02.
    const BYTE data[2] = {static_cast<BYTE>(value & 0xFF), static_cast<BYTE>(value >> 8)};
    return WriteEscCommand(pdev, letter, data, sizeof data);
}

// A text field of the private DEVMODE as the printer takes it: the first
// `n` bytes of the text, zero-padded, never past the field.
void FixedText(const char (&field)[32], BYTE* out, size_t n) {
    // `n` must not exceed 32, the size of this buffer. With n = 8, "abc" gives three letters and
    // five zeros, while a text of 8 or more letters fills the output and leaves no terminator.
    BYTE text[32] = {};
    size_t len = 0;
    while (len < sizeof field && field[len]) ++len;
    std::memcpy(text, field, len);
    std::memcpy(out, text, n);
}

// The replay pass makes the copies itself and writes the pages of one copy
// set per replayPageCount pages.
bool DriverCollation(PdevContext* pdev) {
    // All three conditions are needed. When this is false, the 'C' and 'D' commands enclose the
    // whole job instead of each copy set.
    return pdev->jobModeFlags != 0 && Dm(pdev).dmCopies > 1 && Priv(pdev).driverCopies == 1;
}

// printedPageCount must already include the current page. With 3 pages per set, pages 1, 4 and 7
// start a set and pages 3, 6 and 9 end one. A replayPageCount of 0 gives no sets and avoids a
// division by zero.
bool StartsDriverCopySet(PdevContext* pdev) {
    const DWORD perSet = Priv(pdev).replayPageCount;
    return DriverCollation(pdev) && perSet != 0 && (pdev->printedPageCount - 1) % perSet == 0;
}

bool EndsDriverCopySet(PdevContext* pdev) {
    const DWORD perSet = Priv(pdev).replayPageCount;
    return DriverCollation(pdev) && perSet != 0 && pdev->printedPageCount % perSet == 0;
}

bool StartsCopySet(PdevContext* pdev) {
    return DriverCollation(pdev) ? StartsDriverCopySet(pdev) : pdev->printedPageCount == 1;
}

// An empty page: the same 'p' and 'q' that enclose a real page, with nothing between them.
BOOL WriteBlankBackPage(PdevContext* pdev) {
    WriteEscCommand(pdev, 'p', nullptr, 0);
    return WriteEscCommand(pdev, 'q', nullptr, 0);
}

WORD PagePaper(const DriverDevmode& dm) {
    return dm.priv.outputPaperSize ? dm.priv.outputPaperSize : dm.dm.dmPaperSize;
}

// Whether the page may go on the back of the previous page's sheet.
bool SameSheetSettings(PdevContext* pdev) {
    // The saved devmode is copied into a typed object before its fields are read. It is the one
    // that the last page end stored, or that a reset carried over.
    DriverDevmode previous;
    std::memcpy(&previous, pdev->previousPageDevmode, sizeof previous);
    const DriverDevmode& now = pdev->devmode;
    return now.dm.dmOrientation == previous.dm.dmOrientation &&
           now.dm.dmDefaultSource == previous.dm.dmDefaultSource &&
           now.priv.outputTray == previous.priv.outputTray &&
           now.dm.dmMediaType == previous.dm.dmMediaType && PagePaper(now) == PagePaper(previous);
}

// The duplex setting of the page, taken when it changes: the binding margin
// and what decides its side.
void LatchDuplexSetting(PdevContext* pdev) {
    PageState& s = pdev->pageState;
    const DEVMODEW& dm = Dm(pdev);
    const PrivateDevmode& p = Priv(pdev);
    s.lastDuplex = static_cast<WORD>(dm.dmDuplex);
    s.duplexShiftMargin = dm.dmDuplex != DMDUP_SIMPLEX && Has(p.modelFeatures1, MF1_ALWAYS_400) &&
                                  p.duplexMargin != 0 && (p.duplexMarginOn & 1)
                              ? p.duplexMargin
                              : 0;
    s.latchedOrientation = static_cast<WORD>(dm.dmOrientation);
    s.rotate180Latched = Has(p.modelFeatures1, MF1_ROTATE_180) &&
                                 Has(p.modelFeatures5, MF5_ROTATE_180) && p.rotate180 == 1
                             ? 1
                             : 0;
}

// Moves the clip edge on the binding side of the sheet inwards by the
// duplex margin: front and back sides bind on opposite edges.
void ApplyDuplexMarginShift(PdevContext* pdev, RECTL* clip) {
    const PageState& s = pdev->pageState;
    const DEVMODEW& dm = Dm(pdev);
    const PrivateDevmode& p = Priv(pdev);
    const LONG quality = dm.dmPrintQuality;
    if (s.duplexShiftMargin <= 0 || p.lengthResolution == 0 || quality <= 0) return;
    // Converts the margin to device pixels, rounding down: a margin of 100 at 600 dpi with a
    // lengthResolution of 254 gives 60000 / 254 = 236.
    const LONG shift = s.duplexShiftMargin * quality / p.lengthResolution;
    if (shift <= 0) return;

    const DWORD n = pdev->pageCount;
    // The page on which the duplex setting began never sets `negative`, so its right or bottom
    // edge moves, whatever the rotation.
    const bool front = n == s.duplexStartPage;
    const bool even = n % 2 == 0;
    const bool rotated = s.rotate180Latched != 0;
    const bool byOrientation = Has(dm.dmFields, DM_ORIENTATION);
    const bool byDuplex = Has(dm.dmFields, DM_DUPLEX);
    bool negative = false;
    // Long-edge binding without rotation, starting at page 1: page 2 is even and moves its left
    // edge in, page 3 moves its right edge again.
    if (byDuplex && dm.dmDuplex == DMDUP_VERTICAL) {
        if (!front) negative = even ? !rotated : rotated;
    } else if (byDuplex && dm.dmDuplex == DMDUP_HORIZONTAL) {
        if (!front) {
            const bool landscape = byOrientation && dm.dmOrientation == DMORIENT_LANDSCAPE;
            const bool portraitLatched = s.latchedOrientation == DMORIENT_PORTRAIT;
            // The two rules are opposites, and which one applies depends on the orientation now as
            // well as the latched one. Portrait throughout, without rotation: an even page takes
            // ruleB, which is true, and moves its top edge; a later odd page takes ruleA and moves
            // its bottom edge.
            const bool ruleA = portraitLatched ? rotated : !rotated;
            const bool ruleB = portraitLatched ? !rotated : rotated;
            negative = even == landscape ? ruleA : ruleB;
        }
    } else {
        return;
    }
    // This tests the rotation of the current page, while `rotated` is the latched one. When both
    // are set the two reversals cancel, so the side changes only if the rotation setting was
    // altered since the latch.
    if (!front && Has(p.modelFeatures1, MF1_ROTATE_180) && Has(p.modelFeatures5, MF5_ROTATE_180) &&
        p.rotate180 == 1)
        negative = !negative;

    const bool shortEdge = byDuplex && dm.dmDuplex == DMDUP_HORIZONTAL;
    // The margin lies on the left or right for portrait bound on the long edge and for landscape
    // bound on the short edge. Without DM_ORIENTATION it falls on the top or bottom.
    const bool horizontal =
        byOrientation && ((dm.dmOrientation == DMORIENT_PORTRAIT && !shortEdge) ||
                          (dm.dmOrientation == DMORIENT_LANDSCAPE && shortEdge));
    if (horizontal) {
        if (negative)
            clip->left += shift;
        else
            clip->right -= shift;
    } else {
        if (negative)
            clip->top += shift;
        else
            clip->bottom -= shift;
    }
}

}  // namespace

// The frame is 0x1B, a 16-bit size with the low byte first, the letter, then the data. The size
// counts the letter: 'R' with the one data byte 1 goes out as 1B 02 00 52 01. `length` must stay
// below 65535, or the size wraps to 0.
BOOL WriteEscCommand(PdevContext* pdev, BYTE letter, const void* data, WORD length) {
    const WORD size = static_cast<WORD>(length + 1);
    if (!EmitBytes(pdev, 4, 0x1B, size & 0xFF, size >> 8, letter)) return FALSE;
    return length ? WriteSpoolBytes(pdev, data, length) : TRUE;
}

BOOL WriteDuplexNoticeCommand(PdevContext* pdev) {
    const DEVMODEW& dm = Dm(pdev);
    const PrivateDevmode& p = Priv(pdev);
    const bool booklet = Has(p.modelFeatures2, MF2_BOOKLET) && p.layoutMode == LAYOUT_BOOKLET;
    const bool notice = Has(p.modelFeatures3, MF3_DUPLEX_NOTICE) && Has(dm.dmFields, DM_DUPLEX) &&
                        dm.dmDuplex != DMDUP_SIMPLEX && !booklet && p.duplexNotice != 0;
    // Written with 0 as well as 1, so a model that gets this command is told explicitly when the
    // notice is off.
    return WriteByteCommand(pdev, 'R', notice ? 1 : 0);
}

BOOL WriteOutputBinCommand(PdevContext* pdev) {
    const PrivateDevmode& p = Priv(pdev);
    if (p.finisherIndex != 0) {
        ModelAnswer bins = Ask(pdev, MI_FINISHERS, p.finisherIndex, 14);
        // The first record that maps to the chosen tray and has bit 0x4 set supplies the bin code.
        // Each record is checked against the answer's real size, since count() alone does not
        // bound the reads; without a match no command is written and the result is still TRUE.
        for (DWORD i = 0; i < bins.count(); ++i) {
            const uint64_t at = uint64_t(i) * kFinisherItemSize;
            if (!bins.Has(at, kFinisherItemSize)) break;
            if (OutputTrayFromPjlTray(bins.U16(at + 4)) == p.outputTray && (bins.U8(at + 12) & 0x4))
                return WriteByteCommand(pdev, 'x', bins.U8(at + 14));
        }
        return TRUE;
    }
    // Without a finisher the answer is read as one record for the tray itself, so there is nothing
    // to search.
    ModelAnswer tray = Ask(pdev, MI_OUTPUT_TRAYS, PjlTrayFromOutputTray(p.outputTray), 7);
    if (!tray.Has(0, kFinisherItemSize)) return TRUE;
    return WriteByteCommand(pdev, 'x', tray.U8(14));
}

BOOL WriteStapleCommand(PdevContext* pdev) {
    const PrivateDevmode& p = Priv(pdev);
    if (!Has(p.modelFeatures1, MF1_STAPLE)) return TRUE;
    ModelAnswer items = Ask(pdev, MI_FINISHERS, p.finisherIndex, 15);
    for (DWORD i = 0; i < items.count(); ++i) {
        // These records are of the Name2 kind and have their own stride; stepping by
        // kFinisherItemSize would misread every record after the first if the sizes differ.
        const uint64_t at = uint64_t(i) * kFinisherItemName2Size;
        if (!items.Has(at, kFinisherItemName2Size)) break;
        if (StapleCodeFromRecord(items.U16(at + 2)) == p.staple)
            return WriteByteCommand(pdev, 'L', items.U8(at + 14));
    }
    return TRUE;
}

BOOL WritePunchCommand(PdevContext* pdev) {
    const PrivateDevmode& p = Priv(pdev);
    if (!Has(p.modelFeatures1, MF1_PUNCH)) return TRUE;
    // With no finisher selected the question is asked for index 99, unlike the staple question,
    // which passes 0 through.
    ModelAnswer items = Ask(pdev, MI_FINISHERS, p.finisherIndex ? p.finisherIndex : 99, 12);
    for (DWORD i = 0; i < items.count(); ++i) {
        const uint64_t at = uint64_t(i) * kFinisherItemSize;
        if (!items.Has(at, kFinisherItemSize)) break;
        if (PunchCodeFromRecord(items.U16(at + 2)) == p.punch && (items.U8(at + 12) & 0x4))
            return WriteByteCommand(pdev, 'G', items.U8(at + 14));
    }
    return TRUE;
}

BOOL WriteDeptCodeCommand(PdevContext* pdev) {
    const PrivateDevmode& p = Priv(pdev);
    // The code is sent here only when PJL item 123 is absent, so that it is not given twice.
    if (!Has(p.modelFeatures1, MF1_DEPT_COUNTER) || !(p.deptCounterFlags & 1) || !p.deptCode[0] ||
        HasPjlItem(pdev, 123))
        return TRUE;
    BYTE data[8];
    FixedText(p.deptCode, data, 8);
    return WriteEscCommand(pdev, 'H', data, sizeof data);
}

BOOL WriteMailboxCommand(PdevContext* pdev) {
    const PrivateDevmode& p = Priv(pdev);
    if (!Has(p.modelFeatures1, MF1_JOB_MAILBOX) || p.jobType != JOB_TYPE_MAILBOX ||
        HasPjlItem(pdev, 17))
        return TRUE;
    BYTE data[8];
    FixedText(p.jobUserId, data, 8);
    return WriteEscCommand(pdev, 'I', data, sizeof data);
}

BOOL WriteSecurePrintCommand(PdevContext* pdev) {
    const PrivateDevmode& p = Priv(pdev);
    // The command carries both the box and the password, so it is dropped only when both PJL items
    // exist. If either is missing, both values are sent.
    if (!Has(p.modelFeatures1, MF1_JOB_SECURE_MAILBOX) || p.jobType != JOB_TYPE_SECURE_MAILBOX ||
        (HasPjlItem(pdev, 17) && HasPjlItem(pdev, 18)))
        return TRUE;
    BYTE data[12];
    FixedText(p.secureBoxId, data, 8);
    FixedText(p.jobPassword, data + 8, 4);
    return WriteEscCommand(pdev, 'N', data, sizeof data);
}

BOOL WriteJobStartCommands(PdevContext* pdev) {
    // Must run before the first page is counted; on later calls it writes nothing.
    if (pdev->pageCount != 0) return TRUE;
    const DEVMODEW& dm = Dm(pdev);
    const PrivateDevmode& p = Priv(pdev);
    const bool copies = dm.dmCopies > 1;
    WriteSpoolBytes(pdev, kSectionStart, sizeof kSectionStart);
    WriteByteCommand(pdev, 'c', 0x01);
    WriteByteCommand(pdev, 'j', 0x10);
    WriteByteCommand(pdev, 'd', 0x04);
    if (copies) {
        // When the driver repeats the pages itself, the printer must be told 1, or the copies
        // would multiply. For dmCopies 5, driverCopies 1 sends 1 here and 0 in the second collate
        // byte; any other value sends 5 and 1.
        WriteWordCommand(pdev, 'O', p.driverCopies == 1 ? 1 : static_cast<WORD>(dm.dmCopies));
        const BYTE collate[2] = {static_cast<BYTE>(dm.dmCollate == DMCOLLATE_TRUE ? 1 : 0),
                                 static_cast<BYTE>(p.driverCopies != 1 ? 1 : 0)};
        WriteEscCommand(pdev, 's', collate, sizeof collate);
    }
    WriteByteCommand(pdev, 'F', p.skipBlankPages != 0 ? 1 : 0);
    const bool duplex = dm.dmDuplex == DMDUP_VERTICAL || dm.dmDuplex == DMDUP_HORIZONTAL;
    WriteByteCommand(pdev, 'u',
                     dm.dmDuplex == DMDUP_VERTICAL     ? 1
                     : dm.dmDuplex == DMDUP_HORIZONTAL ? 2
                                                       : 0);
    WriteByteCommand(pdev, 'v', duplex && p.duplexMargin > 0 && (p.duplexMarginOn & 1) ? 1 : 0);
    if (Has(p.modelFeatures1, MF1_DUPLEX_TYPE) || Has(p.modelFeatures3, MF3_DUPLEX_NOTICE))
        WriteDuplexNoticeCommand(pdev);
    WriteOutputBinCommand(pdev);
    WriteStapleCommand(pdev);
    WritePunchCommand(pdev);
    if (copies) WriteByteCommand(pdev, 'K', p.sortMethod == 2 ? 2 : p.sortMethod == 4 ? 1 : 0);
    WriteDeptCodeCommand(pdev);
    WriteMailboxCommand(pdev);
    WriteSecurePrintCommand(pdev);
    return TRUE;
}

void SelectPagePaper(PdevContext* pdev, BOOL firstPage, WORD* paper, WORD* source, DWORD* media) {
    const DEVMODEW& dm = Dm(pdev);
    const PrivateDevmode& p = Priv(pdev);
    *paper = p.outputPaperSize ? p.outputPaperSize : static_cast<WORD>(dm.dmPaperSize);
    // Only the source and media give way to the first-page settings; the paper size stays that of
    // the job.
    if (firstPage && Has(p.modelFeatures1, MF1_FIRST_PAGE_SOURCE) &&
        Has(p.modelFeatures5, MF5_FIRST_PAGE_PAPER) && p.firstPagePaperOn != 0) {
        *media = p.firstPageMediaType;
        *source = p.firstPageSource;
    } else {
        *media = dm.dmMediaType;
        *source = static_cast<WORD>(dm.dmDefaultSource);
    }
}

BOOL WritePageStartCommands(PdevContext* pdev, BOOL firstPage) {
    const DEVMODEW& dm = Dm(pdev);
    PageState& s = pdev->pageState;
    pdev->pdlRop = 0xFC;
    // Comes before this page's commands, so that a blank back page completes the previous sheet
    // first.
    InsertBlankDuplexPage(pdev, kBlankAtPageStart, nullptr);

    WORD paper = 0, source = 0;
    DWORD media = 0;
    SelectPagePaper(pdev, firstPage, &paper, &source, &media);
    // The first page has nothing to compare with, so its source and media count as changed.
    bool sourceChanged = firstPage != FALSE;
    bool mediaChanged = firstPage != FALSE;
    if (firstPage) {
        s.lastPaper = paper;
        s.lastSource = source;
        s.lastMedia = static_cast<WORD>(media);
        LatchDuplexSetting(pdev);
        s.duplexStartPage = pdev->pageCount;
    } else {
        // A page whose sheet settings changed starts on a front side, as far
        // as the binding margin is concerned.
        bool changed = false;
        if (paper != s.lastPaper) {
            s.lastPaper = paper;
            changed = true;
        }
        const bool duplexChanged = dm.dmDuplex != s.lastDuplex;
        if (duplexChanged) {
            LatchDuplexSetting(pdev);
            // Duplex starts on an odd page number: if it is turned on at page 4, the page becomes
            // 5 and duplexStartPage is 5, so page 6 is its back.
            if (dm.dmDuplex != DMDUP_SIMPLEX && pdev->pageCount % 2 == 0) ++pdev->pageCount;
            s.duplexStartPage = pdev->pageCount;
        }
        if (source != s.lastSource) {
            s.lastSource = source;
            changed = sourceChanged = true;
        }
        if (static_cast<WORD>(media) != s.lastMedia) {
            s.lastMedia = static_cast<WORD>(media);
            changed = mediaChanged = true;
        }
        // Same step to an odd number for a change of paper, source or media, but duplexStartPage
        // stays where it was. A change of duplex has already made its own step above.
        if (s.lastDuplex != DMDUP_SIMPLEX && changed && !duplexChanged && pdev->pageCount % 2 == 0)
            ++pdev->pageCount;
    }

    // The page's own source and media, which differ from the DEVMODE's on a
    // first page taken from its own tray: the command carries what changed.
    if (sourceChanged) {
        InfoNameRecord record{};
        if (GetSourceRecord(pdev, source, &record) && (record.flags & 1))
            WriteByteCommand(pdev, 'l', static_cast<BYTE>(record.code & 0xFF));
    }
    const WORD quality = static_cast<WORD>(dm.dmPrintQuality);
    WriteWordCommand(pdev, 'a', quality);
    WriteWordCommand(pdev, 'b', quality);
    const SIZEL& extent = pdev->paperExtent;
    // The result is 2 when the extent disagrees with the orientation: a portrait page of 2100 by
    // 2970 gives 1, and one of 2970 by 2100 gives 2.
    const bool feedLong =
        dm.dmOrientation == DMORIENT_PORTRAIT ? extent.cx > extent.cy : extent.cx < extent.cy;
    WriteByteCommand(pdev, 'm', feedLong ? 2 : 1);
    WriteByteCommand(pdev, 'M', dm.dmOrientation == DMORIENT_LANDSCAPE ? 1 : 0);

    PaperGeometry geometry{};
    WORD paperCode = 0;
    // Asked in portrait whatever the page's orientation, since only the paper code is used from
    // the answer.
    const bool answered = GetDevicePaperGeometry(pdev, paper, DMORIENT_PORTRAIT, quality, &geometry,
                                                 &paperCode, nullptr) != FALSE;
    if (answered && paperCode == kCustomPaperCode) {
        // Two custom papers share one code, so a change between them passes the paper comparison
        // above and has to be found by width and length.
        const bool sizeChanged =
            dm.dmPaperWidth != s.customPaperWidth || dm.dmPaperLength != s.customPaperLength;
        if (!firstPage && s.lastDuplex != DMDUP_SIMPLEX) {
            if (sizeChanged) {
                s.customPaperWidth = dm.dmPaperWidth;
                s.customPaperLength = dm.dmPaperLength;
                if (pdev->pageCount % 2 == 0) ++pdev->pageCount;
            }
        } else {
            s.customPaperWidth = dm.dmPaperWidth;
            s.customPaperLength = dm.dmPaperLength;
        }
    } else {
        // Forgets the custom size, so that a later custom page with nonzero dimensions counts as
        // changed.
        s.customPaperWidth = 0;
        s.customPaperLength = 0;
    }
    WriteByteCommand(pdev, 'k', answered ? static_cast<BYTE>(paperCode & 0xFF) : 0);
    if (mediaChanged) {
        ModelAnswer record = Ask(pdev, MI_MEDIA_TYPES, static_cast<WORD>(media), 5);
        if (record.Has(0, sizeof(InfoNameRecordEx))) WriteByteCommand(pdev, 'E', record.U8(2));
    }
    // Precedes the page's own 'p', so that the page lies inside the copy set; the matching 'D'
    // comes from page end or job end.
    if (StartsCopySet(pdev)) WriteEscCommand(pdev, 'C', nullptr, 0);
    WriteEscCommand(pdev, 'p', nullptr, 0);

    // The page that the test of pictures and glyph images keeps them on: the
    // drawing hooks' own coordinates, which start at the printable area's
    // corner in the page's orientation, so that only what lies wholly off
    // the page is left out. The binding margin takes its edge off the same
    // rectangle.
    RECTL clip = PrintableDeviceRect(pdev);
    // Has to follow every adjustment of pageCount above, because the binding side is decided by
    // whether that count is even.
    ApplyDuplexMarginShift(pdev, &clip);
    pdev->pageClipRect = clip;
    ResetPdlPageState(pdev);
    return TRUE;
}

BOOL WritePageEndCommands(PdevContext* pdev) {
    if (pdev->fontFlags & 0x20) RemoveBitmapFontDownloads(pdev);
    // Closes the real page before a blank back page opens one of its own.
    WriteEscCommand(pdev, 'q', nullptr, 0);
    InsertBlankDuplexPage(pdev, kBlankAtPageEnd, nullptr);
    // After the blank page, so that the blank belongs to the copy set it completes.
    if (EndsDriverCopySet(pdev)) WriteEscCommand(pdev, 'D', nullptr, 0);
    if (pdev->pageCount >= 3) RemoveAgedFontDownloads(pdev);
    FlushSpoolBuffer(pdev);
    return TRUE;
}

BOOL WriteJobEndCommands(PdevContext* pdev) {
    InsertBlankDuplexPage(pdev, kBlankAtJobEnd, nullptr);
    // With driver collation, page end has already closed each set on its last page, and another
    // 'D' here would have no 'C' to match.
    if (!DriverCollation(pdev)) WriteEscCommand(pdev, 'D', nullptr, 0);
    WriteSpoolBytes(pdev, kSectionEnd, sizeof kSectionEnd);
    if (!WriteSpoolBytes(pdev, kExitLanguage, sizeof kExitLanguage)) return FALSE;
    if (pdev->jobFlags & kJobFlushBeforeTrailer) {
        FlushSpoolBuffer(pdev);
        // The request is good for one flush, so the flag is cleared once it has been met.
        pdev->jobFlags &= ~kJobFlushBeforeTrailer;
    }
    // A model without a trailer line is not a failure of the job end.
    WriteJobTrailer(pdev, 0);
    return TRUE;
}

// sheetSideCount is odd while the current page is on a front side and even while it is on a back.
// `oldPdev` is used only at a reset.
BOOL InsertBlankDuplexPage(PdevContext* pdev, int mode, PdevContext* oldPdev) {
    const DEVMODEW& dm = Dm(pdev);
    // A page without duplex leaves the side count and the saved devmode untouched, and FALSE tells
    // that nothing was done.
    if (!Has(dm.dmFields, DM_DUPLEX) || dm.dmDuplex == DMDUP_SIMPLEX) return FALSE;
    switch (mode) {
        case kBlankAtReset:
            if (oldPdev) {
                // The new context goes on with the sheet that the old one left open; without this
                // the next page could not tell which side it is on.
                pdev->sheetSideCount = oldPdev->sheetSideCount;
                std::memcpy(pdev->previousPageDevmode, oldPdev->previousPageDevmode,
                            sizeof pdev->previousPageDevmode);
            }
            break;
        case kBlankAtPageStart:
            // The first page of the job or of a copy set is a front side, so there is no previous
            // sheet to complete.
            if (pdev->printedPageCount == 1 || StartsDriverCopySet(pdev)) {
                pdev->sheetSideCount = 1;
                break;
            }
            ++pdev->sheetSideCount;
            // A page with other sheet settings cannot go on the back of the
            // previous page: it starts a new sheet.
            if (!SameSheetSettings(pdev) && pdev->sheetSideCount % 2 == 0) {
                // If page 1 was a front and page 2 asks for another tray, the count reaches 2: the
                // blank takes that back side and page 2 becomes side 1 of a new sheet.
                WriteBlankBackPage(pdev);
                pdev->sheetSideCount = 1;
            }
            break;
        case kBlankAtPageEnd:
            // Saved on every duplex page end, not only when a blank is written, because the next
            // page start compares against it.
            std::memcpy(pdev->previousPageDevmode, &pdev->devmode,
                        sizeof pdev->previousPageDevmode);
            // A set of 3 pages ends on side 3, a front; the blank keeps the next set from starting
            // on its back.
            if (EndsDriverCopySet(pdev) && pdev->sheetSideCount % 2 == 1) {
                WriteBlankBackPage(pdev);
                pdev->sheetSideCount = 1;
            }
            break;
        case kBlankAtJobEnd:
            // With driver collation the last set was already completed at its page end, where the
            // count was put back to 1; testing that odd count here would add a second blank.
            if (!DriverCollation(pdev) && pdev->sheetSideCount % 2 == 1) WriteBlankBackPage(pdev);
            break;
        default:
            break;
    }
    return TRUE;
}

}  // namespace pclscript
