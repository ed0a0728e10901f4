// The model's default DEVMODE: every public field and every field of the
// private part, derived from the driver data file through the model query. A
// model record that is missing or unreadable leaves the built-in default; only
// a damaged image that hides the default paper or source ends the build.
#include <cstdlib>

#include "mdlspec/src/devmode_internal.h"

namespace mdlspec {
namespace {

// dmDefaultSource when the model names no default source: automatic selection.
constexpr SHORT kAutoSource = 7;
// dmPaperSize when the model names no default paper: letter.
constexpr SHORT kLetterPaper = 1;

// The inputs that stay fixed for one build. FillDevmodeDefaults derives legacy from the caller's
// dmDriverExtra and metric from the system locale.
struct Build {
    const ModelSpecFile* image;
    bool legacy;  // 908-byte private layout
    bool metric;
};

// A missing id or record falls back to the built-in default; any other answer
// (a damaged image) is an error the caller must see.
bool IsAbsent(DWORD result) {
    return result == kNotSupported || result == kNotFound;
}

// Windows 95 reports version 4.0 on this platform id and Windows 98 reports 4.10, hence the test
// on the minor version. A failed call counts as not Windows 95.
bool IsWindows95() {
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (!GetVersionExA(&v)) return false;
    return v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && v.dwMajorVersion == 4 &&
           v.dwMinorVersion == 0;
}

// A resolution the 16-bit DEVMODE fields can hold.
bool UsableDpi(uint32_t x, uint32_t y) {
    // The upper limit is the largest SHORT. Zero is refused, and a larger value would turn
    // negative in dmPrintQuality, where negative numbers stand for the DMRES quality levels.
    return x >= 1 && x <= 32767 && y >= 1 && y <= 32767;
}

// dmPrintQuality, dmYResolution and the print-mode index.
void ResolutionDefaults(const Build& b, DEVMODEA* dm, WORD* printQualityMode) {
    // Tries three sources in turn: the model's default print mode, the default of its resolution
    // list, then 600 by 600 with mode 2. A record with an unusable resolution is passed over just
    // like an absent one, so this step cannot fail the build.
    uint32_t x = 0, y = 0;
    int16_t mode = 0;
    bool found = false;
    ModelAnswer<DefaultModeRecord, 4> def;
    if (def.Ask(b.image, MI_PRINT_MODES, 0, 2)) {
        WORD n = def->id;
        // A default id of 0 is taken as mode 1, because index 0 does not select a single mode in
        // the query that follows.
        if (n == 0) n = 1;
        ModelAnswer<PrintModeRecord> rec;
        if (rec.Ask(b.image, MI_PRINT_MODES, n, 1) && UsableDpi(rec->xDpi, rec->yDpi)) {
            mode = static_cast<int16_t>(rec->id);
            x = rec->xDpi;
            y = rec->yDpi;
            found = true;
        }
    }
    // Set before the sources are tried, because every path below fills dmPrintQuality.
    dm->dmFields |= DM_PRINTQUALITY;
    if (!found) {
        ModelAnswer<ResolutionDefaultRecord> rec;
        if (rec.Ask(b.image, MI_RESOLUTIONS, 0, 1) && UsableDpi(rec->xDpi, rec->yDpi)) {
            mode = static_cast<int16_t>(rec->defaultId);
            x = rec->xDpi;
            y = rec->yDpi;
            found = true;
        }
    }
    if (!found) {
        // This path writes dmYResolution too but leaves DM_YRESOLUTION off in both layouts.
        dm->dmPrintQuality = 600;
        dm->dmYResolution = 600;
        *printQualityMode = 2;
        return;
    }
    dm->dmPrintQuality = static_cast<SHORT>(x);
    dm->dmYResolution = static_cast<SHORT>(y);
    // In the legacy layout an equal pair such as 600 by 600 is announced by DM_PRINTQUALITY alone,
    // while 1200 by 600 sets both bits. The current layout sets both in either case. Of the mode
    // ids, 1, 3 and 4 are kept below and any other becomes 2.
    if (!(b.legacy && x == y)) dm->dmFields |= DM_YRESOLUTION;
    *printQualityMode = (mode == 1 || mode == 3 || mode == 4) ? static_cast<WORD>(mode) : 2;
}

// Returns an error only when the paper or source query fails for a reason other than absence; the
// fields set up to then stay in dm. The caller must have zeroed the public fields, because some of
// them, such as dmMediaType, are written only when the model answers.
DWORD BuildPublicDevmodeDefaults(const Build& b, DEVMODEA* dm, WORD* printQualityMode) {
    dm->dmFields = 0;
    dm->dmOrientation = DMORIENT_PORTRAIT;
    dm->dmFields |= DM_ORIENTATION;

    ModelAnswer<DefaultPapersRecord> paper;
    if (paper.Ask(b.image, MI_PAPER_SIZES, 0, 1)) {
        // The record carries two default papers, and the locale decides between them.
        dm->dmPaperSize = static_cast<SHORT>(b.metric ? paper->defaultMetric : paper->defaultOther);
    } else if (IsAbsent(paper.result)) {
        dm->dmPaperSize = kLetterPaper;
    } else {
        return paper.result;
    }
    dm->dmFields |= DM_PAPERSIZE;
    // Length, width and scale get values but no dmFields bits, so the paper is defined by
    // dmPaperSize alone.
    dm->dmPaperLength = 0;
    dm->dmPaperWidth = 0;
    dm->dmScale = 100;
    dm->dmCopies = 1;
    dm->dmFields |= DM_COPIES;

    ModelAnswer<DefaultIdRecord, 4> source;
    if (source.Ask(b.image, MI_PAPER_SOURCES, 0, 2)) {
        dm->dmDefaultSource = static_cast<int16_t>(source->id);
    } else if (IsAbsent(source.result)) {
        dm->dmDefaultSource = kAutoSource;
    } else {
        return source.result;
    }
    dm->dmFields |= DM_DEFAULTSOURCE;

    // Must come before dmLogPixels, which copies dmPrintQuality, and before the private part,
    // whose lengths are computed at this resolution.
    ResolutionDefaults(b, dm, printQualityMode);

    ModelAnswer<FlagsWordRecord> color;
    dm->dmColor = (color.Ask(b.image, MI_COLOR, 0, 1) && color->flags != 0) ? DMCOLOR_COLOR
                                                                            : DMCOLOR_MONOCHROME;
    dm->dmFields |= DM_COLOR;
    dm->dmDuplex = DMDUP_SIMPLEX;
    dm->dmFields |= DM_DUPLEX;
    dm->dmTTOption = DMTT_DOWNLOAD;
    dm->dmFields |= DM_TTOPTION;
    // The value is always collate, but DM_COLLATE is set only when the copy control record has a
    // nonzero first word. UpdatePageProcessingRule tests that bit before it treats a job as
    // collated.
    dm->dmCollate = DMCOLLATE_TRUE;
    ModelAnswer<TwoWordsRecord> copyControl;
    if (copyControl.Ask(b.image, MI_COPY_CONTROL, 0, 1) && copyControl->word0 != 0) {
        dm->dmFields |= DM_COLLATE;
    }
    dm->dmLogPixels = static_cast<WORD>(dm->dmPrintQuality);
    dm->dmBitsPerPel = 0;
    dm->dmPelsWidth = 0;
    dm->dmPelsHeight = 0;
    dm->dmDisplayFlags = 0;
    dm->dmDisplayFrequency = 0;

    ModelAnswer<ColorManagementRecord> cm;
    const bool haveCm = cm.Ask(b.image, MI_COLOR_MANAGEMENT, 0, 1);
    dm->dmICMMethod = DMICMMETHOD_NONE;
    // System colour matching needs both the 0x8 bit of value8 and a value12 of 3; either alone
    // leaves the method at none.
    if (haveCm && (cm->value8 & 0x8) && static_cast<int16_t>(cm->value12) == 3)
        dm->dmICMMethod = DMICMMETHOD_SYSTEM;
    dm->dmFields |= DM_ICMMETHOD;
    dm->dmICMIntent = DMICM_CONTRAST;
    if (haveCm) {
        int16_t intent = static_cast<int16_t>(cm->value108);
        // Values 1 to 3 are taken as they are. Value 4, absolute colorimetric, is not used on
        // Windows 95, where the intent stays at contrast, as it does for any value outside 1 to 4.
        if (intent >= 1 && intent <= 3) {
            dm->dmICMIntent = static_cast<DWORD>(intent);
        } else if (intent == 4 && !IsWindows95()) {
            dm->dmICMIntent = 4;
        }
    }
    dm->dmFields |= DM_ICMINTENT;

    ModelAnswer<DefaultIdRecord, 4> media;
    // Unlike paper and source, a failed query here is not an error: dmMediaType stays 0 and
    // DM_MEDIATYPE stays off.
    if (media.Ask(b.image, MI_MEDIA_TYPES, 0, 2)) {
        dm->dmMediaType = static_cast<DWORD>(static_cast<int16_t>(media->id));
        dm->dmFields |= DM_MEDIATYPE;
        ModelAnswer<TrailingFlagsRecord> noChoice;
        if (noChoice.Ask(b.image, MI_MEDIA_TYPES, 0, 8) && (noChoice->flags & 1)) {
            // Only the bit is taken back. The media id stays in dmMediaType, and PaperDefaults
            // still copies it to the first-page media type.
            dm->dmFields &= ~static_cast<DWORD>(DM_MEDIATYPE);
        }
    }
    dm->dmDitherType = DMDITHER_NONE;
    return kOk;
}

// The installed or built-in units: 0x1 hard disk, 0x2 memory, 0x4 duplex
// unit, 0x8 finisher.
DWORD UnitSet(const ModelSpecFile* image) {
    // Collects units from two places: the list of installable options, then the model's own blocks
    // for units that list did not name. JobTypeOffered compares the result with the unit mask of
    // each job type.
    DWORD units = 0;
    ModelList options;
    if (options.Fetch(image, MI_INSTALLABLE_OPTIONS, 1)) {
        for (size_t i = 0; i < options.Entries<ListedTypeRecord>(); ++i) {
            switch (static_cast<int16_t>(options.At<ListedTypeRecord>(i).type)) {
                case 35:
                    units |= 0x1;
                    break;
                case 36:
                    units |= 0x2;
                    break;
                case 25:
                    units |= 0x4;
                    break;
                case 27:
                    units |= 0x8;
                    break;
                default:
                    break;
            }
        }
    }
    const struct {
        WORD id;
        DWORD bit;
    } own[] = {{MI_HDD_UNIT, 0x1}, {MI_MEMORY, 0x2}, {MI_DUPLEX_UNIT, 0x4}, {MI_FINISHERS, 0x8}};
    for (const auto& u : own) {
        if (units & u.bit) continue;
        DWORD size = 0, count = 0;
        // A null buffer asks for the size alone. The unit counts as present only when the call
        // succeeds and reports a size above zero.
        if (GetMyPrinterInfo({image, u.id, 0, 1, nullptr, &size, &count}) == 0 && size != 0) {
            units |= u.bit;
        }
    }
    return units;
}

// A list that cannot be fetched counts as empty, so the feature is simply not offered.
bool ListNonEmpty(const ModelSpecFile* image, WORD id, DWORD selector) {
    ModelList list;
    return list.Fetch(image, id, selector) && list.NonEmpty();
}

// A job type record that is offered (bit 0) and whose unit mask is empty or
// shares a unit with the model's.
bool JobTypeOffered(const ModelSpecFile* image, WORD id, DWORD units) {
    ModelAnswer<TwoWordsRecord> rec;
    if (!rec.Ask(image, id, 0, 1) || !(rec->word0 & 1)) return false;
    const uint32_t mask = rec->word4;
    // A mask names alternatives, so one shared unit is enough: mask 0x3 matches units 0x2 but not
    // units 0x4. A mask of 0 means the job type needs no unit.
    return mask == 0 || (mask & units) != 0;
}

// A length in dots at `res` from a value in 0.01 inch or 0.1 mm.
WORD DotsFromInch100(int32_t v, int32_t res) {
    // A value of 25 (a quarter inch) at 600 dpi gives 15000 / 100 = 150 dots. The product is taken
    // in 64 bits and the fraction is dropped.
    return static_cast<WORD>(int64_t(v) * res / 100);
}
WORD DotsFromMm10(int32_t v, int32_t res) {
    // There are 567 twips to a centimetre and 1440 to an inch. A value of 100 (10 mm) at 600 dpi
    // gives 60000 * 567 / 1440 = 23625, then 236 dots. Multiplying before dividing keeps the
    // precision.
    return static_cast<WORD>((int64_t(v) * res * 567 / 1440) / 100);
}

// Maps 1 to 0 and 2 to 1; everything else, 0 included, becomes 2.
WORD MixedOrientationFrom(uint32_t v) {
    return v == 1 ? 0 : v == 2 ? 1 : 2;
}

// What every feature's defaults are decided from.
struct DefaultsContext {
    // These are references to the arguments of BuildPrivateDevmodeDefaults, so a context must not
    // outlive that call.
    const Build& b;
    const DEVMODEA& dm;
    WORD printQualityMode;
    DWORD units;      // UnitSet of the model
    uint32_t mflags;  // the model flags word (0 without the block)
};

// The model feature words gathered while the features are visited.
struct FeatureBits {
    // The feature functions only add bits here, and the words reach the private part together at
    // the end of the build. There is no fourth word because modelFeatures4 is written as 0.
    DWORD mf1 = 0, mf2 = 0, mf3 = 0, mf5 = 0;
};

// First-page paper, rotation, units and resolution.
template <class P>
void PaperDefaults(const DefaultsContext& c, P* p, FeatureBits& bits) {
    // The same code fills both private layouts, which are told apart by size at compile time. A
    // plain if on this constant still compiles both branches for both types, so fields used under
    // it must exist in each layout.
    constexpr bool kCurrent = sizeof(P) == kPrivateDevmodeSize;
    const ModelSpecFile* image = c.b.image;
    // The first page starts out with the same paper type and source as the rest of the job, so the
    // public part has to be complete by now.
    p->firstPageMediaType = c.dm.dmMediaType;
    p->firstPageSource = static_cast<WORD>(c.dm.dmDefaultSource);
    {
        ModelAnswer<FlagsWordRecord> r;
        if (r.Ask(image, MI_FLAGS_68, 0, 1) && (r->flags & 1)) {
            bits.mf5 |= MF5_FIRST_PAGE_PAPER;
            // The media and source bits count only when bit 0 of the same word offers the feature
            // at all.
            if (r->flags & 0x4) bits.mf1 |= MF1_FIRST_PAGE_MEDIA;
            if (r->flags & 0x8) bits.mf1 |= MF1_FIRST_PAGE_SOURCE;
        }
    }
    {
        ModelAnswer<FlagsWordRecord> r;
        ModelAnswer<PaperFlagsRecord> legacy;
        // The two layouts take the rotation flag from different records and different bits: bit
        // 0x2 of the paper flags block for the current one, bit 0x1 of a paper size record for the
        // legacy one.
        bool rotate = kCurrent ? (r.Ask(image, MI_PAPER_FLAGS, 0, 1) && (r->flags & 0x2))
                               : (legacy.Ask(image, MI_PAPER_SIZES, 0, 5) && (legacy->flags & 0x1));
        if (rotate) {
            bits.mf5 |= MF5_ROTATE_180;
            bits.mf1 |= MF1_ROTATE_180;
        }
    }
    p->unitFlags = c.b.metric ? 3 : 0;
    p->baseResolution = static_cast<WORD>(c.dm.dmPrintQuality);
    p->printQualityMode = c.printQualityMode;
}

// Duplex, page order, mirror image and blank pages.
template <class P>
void OutputDefaults(const DefaultsContext& c, P* p, FeatureBits& bits) {
    const ModelSpecFile* image = c.b.image;
    p->duplexType = 1;
    {
        ModelAnswer<DuplexHeaderRecord> r;
        if (r.Ask(image, MI_DUPLEX_UNIT, 0, 1)) {
            const uint32_t f = r->header[0];
            // The choice of duplex type is offered only if each pair of bits has at least one set:
            // 0x5 qualifies, 0x3 does not.
            if ((f & 0x3) && (f & 0xC)) bits.mf1 |= MF1_DUPLEX_TYPE;
            // Either bit 0x2 or bit 0x40 selects type 0 and marks the unit as present; otherwise
            // the preset type 1 is kept and duplexUnit stays 0.
            if (f & 0x42) {
                p->duplexType = 0;
                p->duplexUnit = 1;
            } else {
                p->duplexType = 1;
            }
            if (f & 0x10) bits.mf3 |= MF3_DUPLEX_NOTICE;
        }
    }
    bits.mf1 |= MF1_ALWAYS_400 | MF1_ALWAYS_800;
    p->duplexReserved = 1;
    {
        ModelAnswer<FlagsWordRecord> r;
        if (r.Ask(image, MI_REVERSE_ORDER, 0, 1) && (r->flags & 1)) {
            bits.mf1 |= MF1_REVERSE_ORDER;
            ModelAnswer<TwoWordsRecord> d;
            // The default order is looked up only after the feature is known to be offered, so
            // reverseOrder stays 0 on models without it.
            if (d.Ask(image, MI_REVERSE_ORDER, 0, 2) && d->word4 == 1) p->reverseOrder = 1;
        }
    }
    {
        ModelAnswer<TwoWordsRecord> r;
        if (r.Ask(image, MI_MIRROR_IMAGE, 0, 1) && (r->word0 & 1)) {
            bits.mf1 |= MF1_MIRROR_IMAGE;
            bits.mf5 |= MF5_MIRROR_IMAGE;
        }
    }
    bits.mf1 |= MF1_ALWAYS_2000;
    {
        // The record's default word 2 means "print blank pages", the value
        // every model's data holds; the data defines no word that skips them,
        // so the choice is offered printing them and no page of the user's
        // is dropped on a guess.
        ModelAnswer<FlagsValueRecord> r;
        if (r.Ask(image, MI_BLANK_PAGES, 0, 1) && (r->flags & 1)) {
            bits.mf1 |= MF1_BLANK_PAGES;
            p->skipBlankPages = 0;
        }
    }
}

// Staple, punch, output trays, finishers, sorting and covers.
template <class P>
void FinishingDefaults(const DefaultsContext& c, P* p, FeatureBits& bits) {
    const ModelSpecFile* image = c.b.image;
    // Set for every model. With this bit UpdatePageProcessingRule asks for the replay of a
    // collated job only when driverCopies is 1, and this build leaves driverCopies at 0.
    bits.mf1 |= MF1_COPY_CONTROL;
    if (ListNonEmpty(image, MI_OPTION_LIST_33, 1)) bits.mf1 |= MF1_STAPLE;
    if (ListNonEmpty(image, MI_OUTPUT_TRAYS, 1)) bits.mf1 |= MF1_OUTPUT_TRAY;
    if (ListNonEmpty(image, MI_FINISHERS, 1)) bits.mf2 |= MF2_FINISHER;
    if (ListNonEmpty(image, MI_OPTION_LIST_32, 1)) {
        bits.mf1 |= MF1_PUNCH;
        bits.mf2 |= MF2_PUNCH;
    }
    if (bits.mf1 & MF1_PUNCH) bits.mf1 |= MF1_PUNCH_2;
    {
        ModelAnswer<TwoWordsRecord> r;
        // The sort method is taken over only when sorting is offered; otherwise it keeps the 0
        // from the initial clearing.
        if (r.Ask(image, MI_SORT, 0, 2) && r->word0 != 0) {
            bits.mf1 |= MF1_SORT;
            p->sortMethod = static_cast<WORD>(r->word4);
        }
    }
    {
        ModelAnswer<FlagsWordRecord> r;
        if (r.Ask(image, MI_COVER_PAGES, 0, 1)) {
            // The existence of the record is enough for this bit, while the front and back bits
            // depend on its flags. UpdatePageProcessingRule needs both this bit and the one for
            // the side in use.
            bits.mf1 |= MF1_COVERS;
            if (r->flags & 1) bits.mf1 |= MF1_FRONT_COVER;
            if (r->flags & 2) bits.mf1 |= MF1_BACK_COVER;
        }
    }
}

// The job types the model offers and the department counter.
template <class P>
void JobDefaults(const DefaultsContext& c, P* p, FeatureBits& bits) {
    constexpr bool kCurrent = sizeof(P) == kPrivateDevmodeSize;
    const ModelSpecFile* image = c.b.image;
    {
        ModelAnswer<TwoWordsRecord> r;
        if (r.Ask(image, MI_JOB_CHECK_THEN_PRINT, 0, 1) && (r->word0 & 1)) {
            bits.mf1 |= MF1_JOB_CHECK_THEN_PRINT;
        }
    }
    if (JobTypeOffered(image, MI_JOB_MEMORY_PRINT, c.units)) {
        // The legacy layout announces memory print through the mailbox bit, and confidential print
        // below through the secure mailbox bit. There those bits can come from either of two
        // records.
        bits.mf1 |= kCurrent ? MF1_JOB_MEMORY_PRINT : MF1_JOB_MAILBOX;
    }
    {
        ModelAnswer<TwoWordsRecord> r;
        if (r.Ask(image, MI_DEPT_CODE, 0, 1)) {
            if (r->word0 & 1) bits.mf1 |= MF1_DEPT_COUNTER;
            // Independent of the bit above: the counter flag can be set even when the department
            // counter itself is not offered.
            if (r->word0 & 4) p->deptCounterFlags |= 1;
        }
    }
    if (JobTypeOffered(image, MI_JOB_CONFIDENTIAL_PRINT, c.units)) {
        bits.mf1 |= kCurrent ? MF1_JOB_CONFIDENTIAL_PRINT : MF1_JOB_SECURE_MAILBOX;
    }
    if (JobTypeOffered(image, MI_JOB_MAILBOX, c.units)) bits.mf1 |= MF1_JOB_MAILBOX;
    if (JobTypeOffered(image, MI_JOB_SECURE_MAILBOX, c.units)) bits.mf1 |= MF1_JOB_SECURE_MAILBOX;
}

// N-up, booklet, zoom, fit to paper and poster.
template <class P>
void LayoutDefaults(const DefaultsContext& c, P* p, FeatureBits& bits) {
    constexpr bool kCurrent = sizeof(P) == kPrivateDevmodeSize;
    const ModelSpecFile* image = c.b.image;
    // The lengths in this function are in dots at this resolution, which is also stored as
    // lengthResolution so that they can be interpreted later.
    const int32_t res = c.dm.dmPrintQuality;
    p->layoutMode = LAYOUT_NONE;
    p->lengthResolution = static_cast<WORD>(res);
    p->pagesPerSheet = 2;
    p->pageOrder = 0;
    p->borderStyle = 1;
    p->borderWidth = 1;
    {
        ModelAnswer<FlagsWordRecord> r1;
        if (r1.Ask(image, MI_NUP, 0, 1) && (r1->flags & 1)) bits.mf2 |= MF2_NUP;
        ModelAnswer<FlagsTwoValuesRecord> r2;
        if (r2.Ask(image, MI_NUP, 0, 2) && (r2->flags & 1)) {
            // A style above 5 or a width below 1 is ignored and the preset of 1 stays, each judged
            // on its own.
            if (r2->value4 <= 5) p->borderStyle = r2->value4;
            if (static_cast<int16_t>(r2->value8) >= 1) p->borderWidth = r2->value8;
        }
        ModelAnswer<NupRecord> r3;
        // The constant comes first, so the legacy build skips this query and keeps the field at 0.
        if (kCurrent && r3.Ask(image, MI_NUP, 0, 3) && (r3->flags & 1)) {
            p->nupMixedOrientation = MixedOrientationFrom(r3->values[3]);
        }
    }
    p->bookletBinding = 1;
    {
        ModelAnswer<BookletRecord> r1;
        if (r1.Ask(image, MI_BOOKLET, 0, 1) && (r1->flags & 1)) {
            bits.mf2 |= MF2_BOOKLET;
            // The gutter is settled in three steps in which a later record replaces an earlier
            // one. It starts at half an inch, 300 dots at 600 dpi; the second record may give
            // hundredths of an inch, and the third a default in the unit of the locale.
            p->bookletGutter = static_cast<WORD>(int64_t(res) * 5 / 10);
        }
        ModelAnswer<FlagsValueRecord> r2;
        // The value is read as signed 16-bit, and a negative one leaves the gutter from the step
        // before.
        if (r2.Ask(image, MI_BOOKLET, 0, 2) && (r2->flags & 1) &&
            static_cast<int16_t>(r2->value) >= 0) {
            p->bookletGutter = DotsFromInch100(static_cast<int16_t>(r2->value), res);
        }
        ModelAnswer<BookletGutterRecord> r3;
        if (r3.Ask(image, MI_BOOKLET, 0, 3) && (r3->flags & 1)) {
            p->bookletGutter = c.b.metric
                                   ? DotsFromMm10(static_cast<int16_t>(r3->defaultMm10), res)
                                   : DotsFromInch100(static_cast<int16_t>(r3->defaultInch100), res);
            if (kCurrent) p->bookletMixedOrientation = MixedOrientationFrom(r3->words[1]);
        }
    }
    p->zoomPercent = 100;
    p->zoomPosition = 4;
    {
        ModelAnswer<FlagsTwoValuesRecord> r1;
        // The percentage limits in this same record are read separately by ModelZoomLimits; here
        // only the offer bit matters.
        if (r1.Ask(image, MI_ZOOM, 0, 1) && (r1->flags & 1)) bits.mf2 |= MF2_ZOOM;
        ModelAnswer<FlagsValueRecord> r2;
        // A position above 8 is ignored and the preset 4 stays.
        if (r2.Ask(image, MI_ZOOM, 0, 2) && (r2->flags & 1) && r2->value <= 8) {
            p->zoomPosition = r2->value;
        }
    }
    {
        ModelAnswer<FlagsWordRecord> r;
        if (r.Ask(image, MI_FIT_TO_PAPER, 0, 1) && (r->flags & 1)) bits.mf2 |= MF2_FIT_TO_PAPER;
    }
    p->posterColumns = 2;
    p->posterRows = 2;
    {
        ModelAnswer<FlagsWordRecord> r1;
        if (r1.Ask(image, MI_POSTER, 0, 1) && (r1->flags & 1)) {
            bits.mf2 |= MF2_POSTER;
            // The overlap follows the same three steps as the booklet gutter, the last usable
            // record winning.
            p->posterOverlap = static_cast<WORD>(int64_t(res) * 5 / 10);
        }
        ModelAnswer<FlagsValueRecord> r2;
        if (r2.Ask(image, MI_POSTER, 0, 2) && (r2->flags & 1) &&
            static_cast<int16_t>(r2->value) >= 0) {
            p->posterOverlap = DotsFromInch100(static_cast<int16_t>(r2->value), res);
        }
        ModelAnswer<PosterRecord> r3;
        if (r3.Ask(image, MI_POSTER, 0, 3) && (r3->flags & 1)) {
            p->posterOverlap = c.b.metric
                                   ? DotsFromMm10(static_cast<int16_t>(r3->defaultMm10), res)
                                   : DotsFromInch100(static_cast<int16_t>(r3->defaultInch100), res);
        }
    }
}

// Colour management, density, text as black and contrast.
template <class P>
void ColorDefaults(const DefaultsContext& c, P* p, FeatureBits& bits) {
    constexpr bool kCurrent = sizeof(P) == kPrivateDevmodeSize;
    const ModelSpecFile* image = c.b.image;
    {
        ModelAnswer<ColorManagementRecord> cm;
        if (cm.Ask(image, MI_COLOR_MANAGEMENT, 0, 1)) {
            if (cm->flags & 0x6) bits.mf2 |= MF2_COLOR;
            const int16_t mode = static_cast<int16_t>(cm->value4);
            // Out-of-range settings fall back one by one instead of discarding the record: the
            // mode to 2, the management value to 0, the gray flag to 1 and the adjustment level to
            // 1.
            p->colorMode = (mode >= 1 && mode <= 3) ? static_cast<WORD>(mode) : 2;
            bits.mf2 |= MF2_COLOR_SETTINGS;
            p->colorReserved = 0;
            // Any nonzero value8 offers colour management, whereas dmICMMethod in the public part
            // depends on its 0x8 bit alone.
            if (cm->value8 != 0) bits.mf2 |= MF2_COLOR_MANAGEMENT;
            const int16_t management = static_cast<int16_t>(cm->value12);
            p->colorManagement =
                (management >= 0 && management <= 3) ? static_cast<WORD>(management) : 0;
            bits.mf2 |= MF2_COLOR_SETTINGS_2;
            const int16_t gray = static_cast<int16_t>(cm->value116);
            p->colorGrayFlag = (gray == 0 || gray == 1) ? static_cast<WORD>(gray) : 1;
            ColorAdjustmentBlock& a = p->colorAdjustment;
            const int16_t level = static_cast<int16_t>(cm->values1[0]);
            a.level = (level >= 1 && level <= 3) ? level : 1;
            a.value = cm->values1[1];
            // values1 holds the level at 0, the single value at 1 and these eight values at 2 to
            // 9.
            for (int i = 0; i < 8; ++i) a.values1[i] = cm->values1[2 + i];
            // The second adjustment set is filled for the legacy layout only; in the current one
            // those fields keep the zeros of the initial clearing.
            if (!kCurrent) {
                const int16_t level2 = static_cast<int16_t>(cm->values2[0]);
                a.level2 = (level2 >= 1 && level2 <= 3) ? level2 : 1;
                a.value26 = cm->values2[1];
                for (int i = 0; i < 8; ++i) a.values2[i] = cm->values2[2 + i];
                a.value46 = cm->value120;
            }
        }
    }
    {
        ModelAnswer<FlagsWordRecord> r1;
        if (r1.Ask(image, MI_DENSITY, 0, 1) && (r1->flags & 1)) bits.mf2 |= MF2_DENSITY;
        ModelAnswer<DensityRecord> r2;
        // The default is stored even when the flag above does not offer density, so the field can
        // be nonzero while MF2_DENSITY is off.
        if (r2.Ask(image, MI_DENSITY, 0, 2)) p->density = r2->defaultValue;
    }
    {
        ModelAnswer<FlagsWordRecord> r;
        if (r.Ask(image, MI_TEXT_AS_BLACK, 0, 1) && (r->flags & 1)) bits.mf2 |= MF2_TEXT_AS_BLACK;
    }
    {
        ModelAnswer<ContrastRecord> r;
        if (r.Ask(image, MI_CONTRAST, 0, 1) && (r->flags & 1)) {
            bits.mf2 |= MF2_CONTRAST;
            // The legacy layout gets the feature bit but not the default value.
            if (kCurrent) p->contrast = r->defaultValue;
        }
    }
}

// Fonts, toner saving and the rendering options.
template <class P>
void QualityDefaults(const DefaultsContext& c, P* p, FeatureBits& bits) {
    const ModelSpecFile* image = c.b.image;
    // The preset 10 is mode 2 plus the 0x8 bit, and it stays when the model has no font table.
    p->trueTypeMode = 10;
    bits.mf2 |= MF2_ALWAYS_800;
    {
        ModelAnswer<FontTableHeaderRecord> r;
        if (r.Ask(image, MI_TRUETYPE_FONTS, 0, 1)) {
            bits.mf2 |= MF2_TRUETYPE;
            const uint32_t f = r->flags;
            // Bit 0x2 wins over 0x1, and 0x1 over 0x4. With none of them the preset stays, so a
            // table with fonts and no 0x100 flag ends at 10 without 0x8, which is 2.
            if (f & 0x2) {
                p->trueTypeMode = 2;
            } else if (f & 0x1) {
                p->trueTypeMode = 1;
            } else if (f & 0x4) {
                p->trueTypeMode = 4;
            }
            // Bits 0x80 and 0x1 together override the choice above: flags 0x83 give mode 1,
            // although 0x3 alone gives 2.
            if ((f & 0x81) == 0x81) p->trueTypeMode = 1;
            // The 0x8 bit is decided last and separately, because the modes above overwrite the
            // whole word. It is set when the font count is not positive or the 0x100 flag is
            // there.
            if (static_cast<int16_t>(r->count) <= 0 || (f & 0x100)) {
                p->trueTypeMode |= 0x8;
            } else {
                p->trueTypeMode &= static_cast<WORD>(~0x8);
            }
        }
    }
    p->reserved3 = -1;
    {
        ModelAnswer<TonerSaveFlagsRecord> r;
        if (r.Ask(image, MI_TONER_SAVE, 0, 1) && r->flags != 0) bits.mf2 |= MF2_TONER_SAVE;
    }
    if (c.mflags & 0x100) bits.mf2 |= MF2_FINE_MODE;
    {
        ModelAnswer<FourWordsRecord> r;
        if (r.Ask(image, MI_FLAGS_52, 0, 1) && (r->words[0] & 1))
            bits.mf2 |= MF2_EXTRA_PRINT_OPTION;
    }
    {
        ModelAnswer<FlagsValueRecord> r;
        if (r.Ask(image, MI_IMAGE_REDUCTION, 0, 1) && (r->flags & 1)) {
            bits.mf1 |= MF1_IMAGE_REDUCTION;
            // Image reduction is announced in two feature words, as mirror image and rotation are,
            // so a change to one must be made to the other.
            bits.mf5 |= MF5_IMAGE_REDUCTION;
            p->imageReduction = r->value;
        }
    }
    {
        ModelAnswer<ThreeWordsRecord> r;
        if (r.Ask(image, MI_GRAPHICS_MODE, 0, 1)) {
            bits.mf2 |= MF2_GRAPHICS_MODE;
            if (r->word0 & 0x4) p->graphicsMode = 1;
        }
    }
    {
        ModelAnswer<DefaultModeRecord, 4> r;
        if (r.Ask(image, MI_HALFTONE, 0, 1)) {
            bits.mf2 |= MF2_HALFTONE;
            p->halftone = r->id;
        }
    }
}

// Overlays and watermarks.
template <class P>
void OverlayDefaults(const DefaultsContext& c, P*, FeatureBits& bits) {
    // Overlay and watermark only set feature bits here. Their settings stay zero in the private
    // part, so UpdatePageProcessingRule does not ask for replay on their account until a job turns
    // one on.
    const ModelSpecFile* image = c.b.image;
    {
        ModelAnswer<FlagsWordRecord> r;
        if (r.Ask(image, MI_OVERLAY, 0, 1) && r->flags != 0) bits.mf2 |= MF2_OVERLAY;
    }
    {
        ModelAnswer<FlagsWordRecord> r;
        if (r.Ask(image, MI_WATERMARK, 0, 1) && r->flags != 0) bits.mf2 |= MF2_WATERMARK;
    }
    bits.mf2 |= MF2_ALWAYS_100000;
}

// Storage, memory, trays and the model's own options.
template <class P>
void DeviceDefaults(const DefaultsContext& c, P* p, FeatureBits& bits) {
    constexpr bool kCurrent = sizeof(P) == kPrivateDevmodeSize;
    const ModelSpecFile* image = c.b.image;
    {
        ModelAnswer<HddValueRecord> r;
        if (r.Ask(image, MI_HDD_UNIT, 0, 1) && r->value > 0) {
            bits.mf2 |= MF2_HARD_DISK;
            p->hddCapacity = r->value;
        }
    }
    {
        ModelAnswer<MemoryValuesRecord> r;
        if (r.Ask(image, MI_MEMORY, 0, 1) && r->baseMb > 0) {
            bits.mf2 |= MF2_MEMORY;
            p->memoryCapacity = r->baseMb;
        }
    }
    {
        ModelList trays;
        if (trays.Fetch(image, MI_OPTIONAL_TRAYS, 1)) {
            for (size_t i = 0; i < trays.Entries<IdValueRecord>(); ++i) {
                // One tray with id 5 settles the question, so the loop stops there.
                if (static_cast<int16_t>(trays.At<IdValueRecord>(i).id) == 5) {
                    bits.mf2 |= MF2_LARGE_CAPACITY_TRAY;
                    break;
                }
            }
        }
    }
    bits.mf2 |= MF2_ALWAYS_4000000;
    if (c.mflags & 0x20) {
        bits.mf2 |= MF2_CHANGE_PAPER_TRAY;
        // The option is switched on by default wherever the model flags offer it.
        p->changePaperTray = 1;
    }
    bits.mf3 |= MF3_ALWAYS_1 | MF3_AUX_OPTION;
    p->optionListIndex = 1;
    {
        ModelAnswer<NamedSettingHeaderRecord> r;
        if (r.Ask(image, MI_NAMED_SETTING_53, 0, 1) && (r->value & 1)) {
            bits.mf3 |= MF3_OPTION_LIST;
            // Replaces the preset index 1 with the model's own default when the list is offered.
            p->optionListIndex = r->defaultId;
        }
    }
    {
        ModelAnswer<TwoWordsRecord> r;
        if (r.Ask(image, MI_PRIOR_CHECK, 0, 1) && (r->word0 & 1)) bits.mf3 |= MF3_PRIOR_CHECK;
    }
    // With if constexpr this branch is not instantiated for the legacy type. The two flags change
    // places: model flag 0x1 sets 0x2 and model flag 0x2 sets 0x1.
    if constexpr (kCurrent) {
        if (c.mflags & 0x1) p->jobInfoFlags |= 0x2;
        if (c.mflags & 0x2) p->jobInfoFlags |= 0x1;
    }
}

// Fills the private part from the finished public part and the model records. The feature
// functions share one context and one set of feature bits; FinishingDefaults tests a bit it has
// just set, and the words are stored only after the last function has run.
template <class P>
void BuildPrivateDevmodeDefaults(const Build& b, const DEVMODEA& dm, WORD printQualityMode, P* p) {
    // Fields that no function below touches rely on this zero. It also clears padding, which
    // matters because the caller copies the structure out as raw bytes.
    std::memset(p, 0, sizeof *p);
    std::memcpy(p->signature, kPrivateDevmodeSignature, 4);
    p->devmodeSize = kDevmodeSizeStamp;

    ModelAnswer<FourWordsRecord> modelFlags;
    const bool haveModelFlags = modelFlags.Ask(b.image, MI_MODEL_FLAGS, 0, 1);
    // The unit set is built once here, since it costs several model queries and is used for four
    // job types. Without the flags block the model flags count as 0, which switches off everything
    // that depends on them.
    const DefaultsContext c{b, dm, printQualityMode, UnitSet(b.image),
                            haveModelFlags ? modelFlags->words[0] : 0};
    FeatureBits bits;
    PaperDefaults(c, p, bits);
    if (c.mflags & 0x10) bits.mf1 |= MF1_MODEL_TOGGLE;
    OutputDefaults(c, p, bits);
    FinishingDefaults(c, p, bits);
    JobDefaults(c, p, bits);
    LayoutDefaults(c, p, bits);
    ColorDefaults(c, p, bits);
    QualityDefaults(c, p, bits);
    OverlayDefaults(c, p, bits);
    DeviceDefaults(c, p, bits);

    p->modelFeatures1 = bits.mf1;
    p->modelFeatures2 = bits.mf2;
    p->modelFeatures3 = bits.mf3;
    p->modelFeatures4 = 0;
    p->modelFeatures5 = bits.mf5;
}

}  // namespace

// Decides by the telephone-style country code of the system locale. Codes 1, 2, 50 to 59 and 500
// to 599 mean inches: 52 gives 0 and 49 gives 1. Any failure also gives 0, the inch setting.
int IsMetricLocale() {
    int length = GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_ICOUNTRY, nullptr, 0);
    if (length <= 0) return 0;
    // The size call reports the length with its terminator; the extra byte leaves room for the
    // terminator written at text[length] below.
    HGLOBAL h = GlobalAlloc(GPTR, static_cast<SIZE_T>(length) + 1);
    if (!h) return 0;
    int metric = 0;
    if (char* text = static_cast<char*>(GlobalLock(h))) {
        if (GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_ICOUNTRY, text, length) > 0) {
            text[length] = 0;
            const long country = std::strtol(text, nullptr, 10);
            const bool inch = country == 1 || country == 2 || (country >= 50 && country <= 59) ||
                              (country >= 500 && country <= 599);
            metric = inch ? 0 : 1;
        }
        GlobalUnlock(h);
    }
    GlobalFree(h);
    return metric;
}

// The caller must have set dmSize and dmDriverExtra, as they define the buffer and choose the
// private layout. If the model query fails, out keeps the public fields filled so far and a zeroed
// private part.
DWORD FillDevmodeDefaults(const ModelSpecFile* image, DEVMODEA* out) {
    if (!out) return kBadParameter;
    if (!IsPrivateLayoutSize(out->dmDriverExtra) || out->dmSize < kMinPublicSize) {
        return kBadParameter;
    }
    const Build b{image, out->dmDriverExtra == kLegacyPrivateDevmodeSize, IsMetricLocale() != 0};

    // Everything from dmFields to the end of the private part starts zero; the
    // header the caller set stays.
    DEVMODEA pub;
    // The public fields are built in a full-size copy, because the caller's dmSize may be smaller
    // than DEVMODEA and writing directly could run into the private part.
    LoadPublic(out, &pub);
    std::memset(reinterpret_cast<BYTE*>(&pub) + offsetof(DEVMODEA, dmFields), 0,
                sizeof pub - offsetof(DEVMODEA, dmFields));
    // The private part follows dmSize bytes of public part, so one call clears both. With dmSize
    // 156, a private part of 908 and dmFields at offset 40 that is 156 + 908 - 40 = 1024 bytes.
    std::memset(reinterpret_cast<BYTE*>(out) + offsetof(DEVMODEA, dmFields), 0,
                size_t(out->dmSize) + out->dmDriverExtra - offsetof(DEVMODEA, dmFields));

    WORD printQualityMode = 2;
    const DWORD r = BuildPublicDevmodeDefaults(b, &pub, &printQualityMode);
    // Runs before the result is checked, so the fields are written back even when the build ends
    // in an error.
    StorePublic(&pub, out);
    if (r != kOk) return r;

    BYTE* priv = PrivatePart(out);
    if (b.legacy) {
        // Built in a local and copied as bytes, because the private part starts wherever the
        // caller's dmSize puts it and need not be aligned for the structure.
        LegacyPrivateDevmode p;
        BuildPrivateDevmodeDefaults(b, pub, printQualityMode, &p);
        std::memcpy(priv, &p, sizeof p);
    } else {
        PrivateDevmode p;
        BuildPrivateDevmodeDefaults(b, pub, printQualityMode, &p);
        std::memcpy(priv, &p, sizeof p);
    }
    return kOk;
}

// Both limits come from the model or neither does: 25 and 200 are taken, while 100 and 100 are
// refused and leave the built-in limits of ZoomLimits.
ZoomLimits ModelZoomLimits(const ModelSpecFile* image) {
    ZoomLimits z;
    ModelAnswer<FlagsTwoValuesRecord> r;
    if (r.Ask(image, MI_ZOOM, 0, 1) && (r->flags & 1)) {
        const int16_t min = static_cast<int16_t>(r->value4);
        const int16_t max = static_cast<int16_t>(r->value8);
        if (min > 0 && max > min) {
            z.min = min;
            z.max = max;
        }
    }
    return z;
}

// Selects the operation by type. Building defaults ignores in and needs an image, so a null image
// is refused here; merging passes all its arguments on unchecked. Any other type is answered with
// kNotSupported and out stays untouched.
DWORD ReviseDevmodeEntry(const ModelSpecFile* image, const DEVMODEA* in, DEVMODEA* out, int type) {
    switch (type) {
        case kReviseDefaults:
            if (!image) return kBadData;
            return FillDevmodeDefaults(image, out);
        case kReviseMerge:
            return ReviseDevmode(image, in, out);
        default:
            return kNotSupported;
    }
}

}  // namespace mdlspec
