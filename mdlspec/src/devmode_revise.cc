// Revision of a DEVMODE from outside (an application, a stored profile, an
// older driver) into the caller's working DEVMODE. Every public field the
// incoming DEVMODE flags and every private field is taken when it is valid for
// the model and replaced by the model's default when it is not.
//
// The incoming DEVMODE is untrusted: its public fields are read only inside its
// own dmSize, its private part only inside its dmDriverExtra, every copied text
// ends in a NUL, and the numbers are checked against what the model offers (its
// capability words as the defaults compute them), never against the words the
// incoming DEVMODE claims. A setting the model does not offer takes the
// model's default.
#include <algorithm>

#include "mdlspec/src/devmode_internal.h"

namespace mdlspec {
namespace {

// The largest copy count when the model names none (what the UI and the
// graphics driver allow).
constexpr int kDefaultMaxCopies = 999;

// Gutter and overlap limits when the model names none: 2 inches, 50 mm.
constexpr int32_t kDefaultLengthLimitInch100 = 200;
constexpr int32_t kDefaultLengthLimitMm10 = 500;

// The upper bound is the largest SHORT, because ResolutionRule stores both values in SHORT fields;
// zero is refused as well.
bool UsableDpi(uint32_t x, uint32_t y) {
    return x >= 1 && x <= 32767 && y >= 1 && y <= 32767;
}

template <size_t N>
void Terminate(char (&text)[N]) {
    // Only a text with no NUL anywhere in its field loses a character, the last one; a shorter
    // text is left as it is.
    if (!std::memchr(text, 0, N)) text[N - 1] = 0;
}

// Limits of a custom or long paper record, in 0.1 mm.
bool WithinSizeLimits(const ModelSpecFile* image, WORD id, int width, int length) {
    ModelAnswer<SizeLimitsRecord> r;
    // A model without this record sets no limits to fit into, so every size is refused here.
    if (!r.Ask(image, id, 0, 1)) return false;
    // The second bound of each limit is held in 600-dpi dots.
    auto conv = [](int16_t b) { return static_cast<int16_t>((b / 6) * 254 / 100); };
    // conv turns 1/600 inch into 0.1 mm by way of 1/100 inch: 4800 / 6 = 800, then 800 * 254 / 100
    // = 2032, that is 203.2 mm. The lower of the two minimums and the higher of the two maximums
    // are used, so a size that either form of the limit allows is accepted.
    const int minW = std::min<int>(r->minWidth, conv(r->minWidth600));
    const int maxW = std::max<int>(r->maxWidth, conv(r->maxWidth600));
    const int minL = std::min<int>(r->minLength, conv(r->minLength600));
    const int maxL = std::max<int>(r->maxLength, conv(r->maxLength600));
    return width >= minW && width <= maxW && length >= minL && length <= maxL;
}

// A length in dots at `res` that a limit in 0.01 inch or in 0.1 mm allows
// (the larger of the two, as the UI offers either unit).
int64_t LengthLimitDots(int32_t inch100, int32_t mm10, int32_t res) {
    // Negative limits count as 0, and the 64-bit products cannot overflow. With the default limits
    // at 600 dpi, 200 gives 200 * 600 / 100 = 1200 dots and 500 gives 118125 / 100 = 1181, so the
    // result is 1200.
    const int64_t a = int64_t(std::max(inch100, 0)) * res / 100;
    const int64_t b = (int64_t(std::max(mm10, 0)) * res * 567 / 1440) / 100;
    return std::max(a, b);
}

// The default's dots, converted from the default's resolution to `res`.
WORD ScaleDefaultLength(WORD dots, WORD fromRes, WORD res) {
    // A source resolution of 0 gives nothing to scale by and would divide by zero, so the dots
    // pass through unchanged. Otherwise 120 dots at 600 become 60 at 300.
    if (fromRes == 0 || fromRes == res) return dots;
    return static_cast<WORD>(int64_t(dots) * res / fromRes);
}

// The accepted values have gaps, so a range test would not do: 258 passes and 259 does not.
bool IsOutputTray(WORD v) {
    switch (v) {
        case 0:
        case 1:
        case 2:
        case 257:
        case 258:
        case 513:
        case 514:
        case 769:
        case 770:
        case 771:
            return true;
        default:
            return false;
    }
}

bool IsPagesPerSheet(WORD v) {
    return v == 1 || v == 2 || v == 4 || v == 6 || v == 8 || v == 9 || v == 16;
}

bool IsBookletUnit(WORD v) {
    return v == 0 || v == 1 || v == 2 || v == 4 || v == 8;
}

// The poster grids the UI offers.
bool IsPosterGrid(WORD columns, WORD rows) {
    // This accepts 1x2, 2x1, 2x2, 3x3 and 4x4. A 1x1 grid and uneven ones such as 2x3 are refused.
    return (columns == 1 && rows == 2) || (columns == 2 && rows == 1) ||
           (columns == rows && columns >= 2 && columns <= 4);
}

// A layout mode the model offers (none is always offered).
bool LayoutOffered(WORD mode, DWORD mf2) {
    switch (mode) {
        case LAYOUT_NONE:
            return true;
        case LAYOUT_NUP:
            return (mf2 & MF2_NUP) != 0;
        case LAYOUT_BOOKLET:
            return (mf2 & MF2_BOOKLET) != 0;
        case LAYOUT_POSTER:
            return (mf2 & MF2_POSTER) != 0;
        case LAYOUT_FIT_TO_PAPER:
            return (mf2 & MF2_FIT_TO_PAPER) != 0;
        case LAYOUT_ZOOM:
            return (mf2 & MF2_ZOOM) != 0;
        // An unknown mode counts as not offered, which makes PrivateRules fall back to the default
        // mode.
        default:
            return false;
    }
}

// The state shared by the rules of one revision. ReviseDevmode fills it, the rules change only
// outPub, and Merge writes that back at the end. The image and the incoming DEVMODE are borrowed
// and must outlive it.
struct Revision {
    const ModelSpecFile* image;
    bool legacy;
    const DEVMODEA* in;  // the caller's incoming DEVMODE (read inside its sizes only)
    DEVMODEA inPub;      // its public part, zero past its dmSize
    DEVMODEA defPub;     // the model's defaults
    DEVMODEA outPub;     // the result
    WORD outSize;        // out's dmSize
    // Set by Merge from the default private part before PublicRules runs, since ResolutionRule
    // falls back to it.
    WORD defPrintQualityMode;

    // A public field the incoming DEVMODE flags and both DEVMODEs hold.
    bool Flagged(DWORD bit, size_t off, size_t n) const {
        // The flag alone is not enough. A field past the incoming dmSize would read as the zero
        // padding of inPub, and one past outSize would get its dmFields bit set in the result
        // although StorePublic never copies the value.
        return (inPub.dmFields & bit) && PublicFieldInside(in->dmSize, off, n) &&
               PublicFieldInside(outSize, off, n);
    }
};

// A macro because offsetof and sizeof need the field's name, which a function cannot take.
#define FLAGGED(rv, bit, field) \
    (rv).Flagged((bit), offsetof(DEVMODEA, field), sizeof(DEVMODEA::field))

// Settles paper id, dimensions and their flags together, so that the result is either a custom
// size with all three flags or a paper id with zero dimensions. PrivateRules later reads
// DM_PAPERLENGTH from the result to tell the two apart.
void PaperRule(const Revision& rv, DEVMODEA& o) {
    const DEVMODEA& i = rv.inPub;
    const bool lengthInside = PublicFieldInside(rv.in->dmSize, offsetof(DEVMODEA, dmPaperWidth), 2);
    // r keeps the codes of IsCustomSizeValid. When neither a paper id nor both dimensions are
    // flagged, as with DM_FORMNAME alone, no question is asked and r stays 0, which selects the
    // default paper.
    int r = 0;
    if ((i.dmFields & DM_PAPERLENGTH) && (i.dmFields & DM_PAPERWIDTH) && lengthInside &&
        i.dmPaperWidth > 0 && i.dmPaperLength > 0) {
        r = IsCustomSizeValid(rv.image, rv.in, i.dmPaperSize, i.dmPaperWidth, i.dmPaperLength);
    } else if (i.dmFields & DM_PAPERSIZE) {
        // Zero dimensions force the lookup by paper id. The dimensions are tried only if the id
        // fails, so an id the model knows wins over unflagged dimensions left in the DEVMODE, and
        // these are then cleared below.
        r = IsCustomSizeValid(rv.image, rv.in, i.dmPaperSize, 0, 0);
        if (r == 0)
            r = IsCustomSizeValid(rv.image, rv.in, i.dmPaperSize, i.dmPaperWidth, i.dmPaperLength);
    }
    if (r == 2) {
        o.dmPaperSize = i.dmPaperSize;
        o.dmPaperLength = i.dmPaperLength;
        o.dmPaperWidth = i.dmPaperWidth;
        o.dmFields |= DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
        // The form name itself is not taken over, so its flag must not stay set beside a paper
        // chosen by size.
        o.dmFields &= ~static_cast<DWORD>(DM_FORMNAME);
        return;
    }
    // A result of 1 keeps the incoming id; 0 takes the default's. Clearing the dimension flags
    // matters even if out had them set, or an earlier custom size would still appear to apply.
    o.dmPaperSize = r == 1 ? i.dmPaperSize : rv.defPub.dmPaperSize;
    o.dmPaperLength = 0;
    o.dmPaperWidth = 0;
    o.dmFields |= DM_PAPERSIZE;
    o.dmFields &= ~static_cast<DWORD>(DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME);
}

int MaxCopies(const ModelSpecFile* image) {
    ModelAnswer<MaxCopiesRecord> r;
    if (!r.Ask(image, MI_MAX_COPIES, 0, 1)) return kDefaultMaxCopies;
    // Going through WORD keeps the limit from turning negative, which would refuse every copy
    // count.
    return static_cast<WORD>(r->maxCopies);
}

// The print mode of the incoming private part, read even when its signature
// is foreign; the caller has checked that dmDriverExtra covers it.
WORD IncomingPrintQualityMode(const DEVMODEA* in) {
    WORD m;
    // Copied bytewise because the private part starts at dmSize, which need not be aligned. The
    // offset comes from PrivateDevmode for both layouts, so the field must stay at the same place
    // in the legacy one.
    std::memcpy(&m, PrivatePart(in) + offsetof(PrivateDevmode, printQualityMode), sizeof m);
    return m;
}

// The incoming private print mode picks the resolution; the incoming dmPrintQuality number is not
// used, only its flag in the caller. The mode is written to outPriv together with the two public
// fields so that they stay in step.
template <class P>
void ResolutionRule(const Revision& rv, DEVMODEA& o, P* outPriv) {
    const WORD m = IncomingPrintQualityMode(rv.in);
    uint32_t x = 0, y = 0;
    bool found = false;
    // Any other mode skips both queries and ends in the default branch.
    if (m >= 1 && m <= 4) {
        ModelAnswer<PrintModeRecord> mode;
        if (mode.Ask(rv.image, MI_PRINT_MODES, m, 1) && UsableDpi(mode->xDpi, mode->yDpi)) {
            x = mode->xDpi;
            y = mode->yDpi;
            found = true;
        } else {
            // Reached when the model has no such print mode and also when its record holds an
            // unusable resolution; the same number is then looked up in the resolution list.
            ModelAnswer<ResolutionRecord> res;
            if (res.Ask(rv.image, MI_RESOLUTIONS, m, 2) && UsableDpi(res->xDpi, res->yDpi)) {
                x = res->xDpi;
                y = res->yDpi;
                found = true;
            }
        }
    }
    if (found) {
        outPriv->printQualityMode = m;
        o.dmPrintQuality = static_cast<SHORT>(x);
        o.dmYResolution = static_cast<SHORT>(y);
        // In the legacy layout 600x600 clears DM_YRESOLUTION, while 1200x600 sets it. The current
        // layout sets it in both cases.
        if (rv.legacy && x == y) {
            o.dmFields &= ~static_cast<DWORD>(DM_YRESOLUTION);
        } else {
            o.dmFields |= DM_YRESOLUTION;
        }
    } else {
        // All three values come from the defaults together; mixing them with incoming ones could
        // pair a mode with a resolution that is not its own. DM_YRESOLUTION stays as out had it.
        o.dmPrintQuality = rv.defPub.dmPrintQuality;
        o.dmYResolution = rv.defPub.dmYResolution;
        outPriv->printQualityMode = rv.defPrintQualityMode;
    }
    o.dmFields |= DM_PRINTQUALITY;
}

// Applies the flagged public fields to o; a field that is not flagged keeps the value out already
// had. An invalid value is replaced by the default, not clamped. The resolution must be settled
// before dmLogPixels, which copies it.
template <class P>
void PublicRules(const Revision& rv, DEVMODEA& o, P* outPriv) {
    const DEVMODEA& i = rv.inPub;
    const DEVMODEA& d = rv.defPub;
    if (FLAGGED(rv, DM_ORIENTATION, dmOrientation)) {
        o.dmOrientation =
            (i.dmOrientation == 1 || i.dmOrientation == 2) ? i.dmOrientation : d.dmOrientation;
        o.dmFields |= DM_ORIENTATION;
    }
    // dmPaperWidth is the last of the paper fields, so when it fits, the paper id and the length
    // before it fit too.
    if ((i.dmFields & (DM_PAPERSIZE | DM_FORMNAME)) &&
        PublicFieldInside(rv.in->dmSize, offsetof(DEVMODEA, dmPaperWidth), 2) &&
        PublicFieldInside(rv.outSize, offsetof(DEVMODEA, dmPaperWidth), 2)) {
        PaperRule(rv, o);
    }
    if (FLAGGED(rv, DM_SCALE, dmScale)) {
        o.dmScale = (i.dmScale >= 1 && i.dmScale <= 1000) ? i.dmScale : d.dmScale;
        o.dmFields |= DM_SCALE;
    }
    if (FLAGGED(rv, DM_COPIES, dmCopies)) {
        const int max = MaxCopies(rv.image);
        // With a model limit of 99, a request for 100 gives the default count, not 99.
        o.dmCopies = (i.dmCopies >= 1 && i.dmCopies <= max) ? i.dmCopies : d.dmCopies;
        o.dmFields |= DM_COPIES;
    }
    if (FLAGGED(rv, DM_DEFAULTSOURCE, dmDefaultSource)) {
        o.dmDefaultSource =
            IsSourceValidForPaper(rv.image, rv.in, static_cast<WORD>(i.dmDefaultSource))
                ? i.dmDefaultSource
                : d.dmDefaultSource;
        o.dmFields |= DM_DEFAULTSOURCE;
    }
    // ResolutionRule writes dmYResolution too, so out must have room for that field as well.
    if (FLAGGED(rv, DM_PRINTQUALITY, dmPrintQuality) &&
        PublicFieldInside(rv.outSize, offsetof(DEVMODEA, dmYResolution), 2)) {
        ResolutionRule(rv, o, outPriv);
    }
    if (FLAGGED(rv, DM_COLOR, dmColor)) {
        o.dmColor = (i.dmColor == 1 || i.dmColor == 2) ? i.dmColor : d.dmColor;
        o.dmFields |= DM_COLOR;
    }
    if (FLAGGED(rv, DM_DUPLEX, dmDuplex)) {
        o.dmDuplex = (i.dmDuplex >= 1 && i.dmDuplex <= 3) ? i.dmDuplex : d.dmDuplex;
        o.dmFields |= DM_DUPLEX;
    }
    if (FLAGGED(rv, DM_TTOPTION, dmTTOption)) {
        // Carried over without a range check, as are the pixel and display fields further down.
        o.dmTTOption = i.dmTTOption;
        o.dmFields |= DM_TTOPTION;
    }
    if (FLAGGED(rv, DM_COLLATE, dmCollate)) {
        o.dmCollate = (i.dmCollate == 0 || i.dmCollate == 1) ? i.dmCollate : d.dmCollate;
        o.dmFields |= DM_COLLATE;
    }
    if (FLAGGED(rv, DM_LOGPIXELS, dmLogPixels)) {
        // The incoming number is ignored. The value follows the print quality in the result, which
        // is the revised one if DM_PRINTQUALITY was flagged and otherwise the one out came with.
        o.dmLogPixels = static_cast<WORD>(o.dmPrintQuality);
        o.dmFields |= DM_LOGPIXELS;
    }
    if (FLAGGED(rv, DM_BITSPERPEL, dmBitsPerPel)) {
        o.dmBitsPerPel = i.dmBitsPerPel;
        o.dmFields |= DM_BITSPERPEL;
    }
    if (FLAGGED(rv, DM_PELSWIDTH, dmPelsWidth)) {
        o.dmPelsWidth = i.dmPelsWidth;
        o.dmFields |= DM_PELSWIDTH;
    }
    if (FLAGGED(rv, DM_PELSHEIGHT, dmPelsHeight)) {
        o.dmPelsHeight = i.dmPelsHeight;
        o.dmFields |= DM_PELSHEIGHT;
    }
    if (FLAGGED(rv, DM_DISPLAYFLAGS, dmDisplayFlags)) {
        o.dmDisplayFlags = i.dmDisplayFlags;
        o.dmFields |= DM_DISPLAYFLAGS;
    }
    if (FLAGGED(rv, DM_DISPLAYFREQUENCY, dmDisplayFrequency)) {
        o.dmDisplayFrequency = i.dmDisplayFrequency;
        o.dmFields |= DM_DISPLAYFREQUENCY;
    }
    if (FLAGGED(rv, DM_ICMMETHOD, dmICMMethod)) {
        // PrivateRules may still change this to DMICMMETHOD_NONE, depending on the colour
        // management setting.
        o.dmICMMethod = (i.dmICMMethod == 1 || i.dmICMMethod == 2) ? i.dmICMMethod : d.dmICMMethod;
        o.dmFields |= DM_ICMMETHOD;
    }
    if (FLAGGED(rv, DM_ICMINTENT, dmICMIntent)) {
        OSVERSIONINFOA v{};
        v.dwOSVersionInfoSize = sizeof v;
        // True only for platform Windows at version 4.0; 4.10 does not match. If the version query
        // fails this is false, and intent 4 is accepted.
        const bool win95 = GetVersionExA(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
                           v.dwMajorVersion == 4 && v.dwMinorVersion == 0;
        const DWORD intent = i.dmICMIntent;
        o.dmICMIntent =
            ((intent >= 1 && intent <= 3) || (intent == 4 && !win95)) ? intent : d.dmICMIntent;
        o.dmFields |= DM_ICMINTENT;
    }
    if (FLAGGED(rv, DM_MEDIATYPE, dmMediaType)) {
        o.dmMediaType =
            IsMediaTypeValid(rv.image, rv.in, i.dmMediaType) ? i.dmMediaType : d.dmMediaType;
        o.dmFields |= DM_MEDIATYPE;
    }
    if (FLAGGED(rv, DM_DITHERTYPE, dmDitherType)) {
        const DWORD t = i.dmDitherType;
        // The values 0, 6 to 9 and 11 to 255 fall back to the default; from 256 up lies the range
        // Windows leaves to drivers.
        o.dmDitherType = ((t >= 1 && t <= 5) || t == 10 || t >= 256) ? t : d.dmDitherType;
        o.dmFields |= DM_DITHERTYPE;
    }
}

// Every text of the private part ends inside its field.
template <class P>
void TerminateTexts(P* p) {
    Terminate(p->deptCode);
    Terminate(p->jobUserId);
    Terminate(p->secureBoxId);
    Terminate(p->jobPassword);
    Terminate(p->overlayMakeName);
    Terminate(p->overlayPrintName);
    Terminate(p->watermark.name);
    Terminate(p->watermark.text);
    Terminate(p->watermark.font.lfFaceName);
    Terminate(p->profileName);
    Terminate(p->ownerUserName);
    Terminate(p->computerName);
    // The branch is discarded at compile time for the legacy layout, so that type need not have
    // these two members.
    if constexpr (sizeof(P) == kPrivateDevmodeSize) {
        Terminate(p->jobName);
        Terminate(p->userName);
    }
}

// A field the model offers keeps a value inside `ok`; any other value, and any
// value of a field the model does not offer, becomes the default.
template <class T, class Ok>
void Check(DWORD words, DWORD gate, T& field, const T& def, Ok ok) {
    // The default is stored without being passed through `ok`. For example, with limits 1 to 5 a
    // density of 9 becomes the default, whatever that is.
    if (!(words & gate) || !ok(field)) field = def;
}

// Revises the private part in place; p holds the incoming values and d the defaults. It must run
// after PublicRules, because the output paper and the resolutions are derived from the revised
// public part. It can also still change dmICMMethod there.
template <class P>
void PrivateRules(Revision& rv, P* p, const P& d) {
    constexpr bool kCurrent = sizeof(P) == kPrivateDevmodeSize;
    const ModelSpecFile* image = rv.image;
    DEVMODEA& o = rv.outPub;

    p->modelFeatures1 = d.modelFeatures1;
    p->modelFeatures2 = d.modelFeatures2;
    p->modelFeatures3 = d.modelFeatures3;
    p->modelFeatures4 = d.modelFeatures4;
    p->modelFeatures5 = d.modelFeatures5;
    // The gates are local copies of the default words, so the changes made below to
    // p->modelFeatures1 cannot affect a later check.
    const DWORD mf1 = d.modelFeatures1, mf2 = d.modelFeatures2, mf3 = d.modelFeatures3;

    if (!(mf1 & MF1_FIRST_PAGE_SOURCE) ||
        !IsSourceValidForPaper(image, rv.in, p->firstPageSource)) {
        p->firstPageSource = d.firstPageSource;
    }
    if (!(mf1 & MF1_FIRST_PAGE_MEDIA) || !IsMediaTypeValid(image, rv.in, p->firstPageMediaType)) {
        p->firstPageMediaType = d.firstPageMediaType;
    }

    // The layout mode first: the output paper depends on it.
    if (!LayoutOffered(p->layoutMode, mf2)) p->layoutMode = d.layoutMode;

    // Zero means no output paper is named, so the custom bit and the dimensions are cleared with
    // it.
    if (p->outputPaperSize == 0) {
        p->modelFeatures1 &= ~MF1_CUSTOM_OUTPUT_PAPER;
        p->outputPaperWidth = 0;
        p->outputPaperLength = 0;
    } else if (p->layoutMode != LAYOUT_NONE) {
        // With a layout active the output paper is a choice of its own and is checked like a page
        // size. 2 keeps the dimensions and sets the custom bit, 1 keeps only the id, and 0 clears
        // the id too.
        const int r = IsCustomSizeValid(image, rv.in, static_cast<SHORT>(p->outputPaperSize),
                                        static_cast<SHORT>(p->outputPaperWidth),
                                        static_cast<SHORT>(p->outputPaperLength));
        if (r == 2) {
            p->modelFeatures1 |= MF1_CUSTOM_OUTPUT_PAPER;
        } else {
            p->modelFeatures1 &= ~MF1_CUSTOM_OUTPUT_PAPER;
            if (r == 0) p->outputPaperSize = 0;
            p->outputPaperWidth = 0;
            p->outputPaperLength = 0;
        }
    } else if (o.dmFields & DM_PAPERLENGTH) {
        // Without a layout the output paper follows the revised page paper, whatever id came in.
        // DM_PAPERLENGTH marks that page as a custom size, so its dimensions are copied as well.
        p->modelFeatures1 |= MF1_CUSTOM_OUTPUT_PAPER;
        p->outputPaperSize = static_cast<WORD>(o.dmPaperSize);
        p->outputPaperWidth = static_cast<WORD>(o.dmPaperWidth);
        p->outputPaperLength = static_cast<WORD>(o.dmPaperLength);
    } else {
        p->modelFeatures1 &= ~MF1_CUSTOM_OUTPUT_PAPER;
        p->outputPaperSize = static_cast<WORD>(o.dmPaperSize);
        p->outputPaperWidth = 0;
        p->outputPaperLength = 0;
    }

    p->unitFlags = d.unitFlags;
    // A resolution of 0 counts as not set and takes the horizontal one of the revised public part.
    if (p->baseResolution == 0) p->baseResolution = static_cast<WORD>(o.dmPrintQuality);

    // The conversion to int lets one test serve signed and unsigned fields: a SHORT of -1 fails
    // the lower bound.
    auto upTo = [](int max) { return [max](auto v) { return int(v) >= 0 && int(v) <= max; }; };

    Check(mf1, MF1_MODEL_TOGGLE, p->modelToggle, d.modelToggle, upTo(1));
    Check(mf1, MF1_DUPLEX_TYPE, p->duplexType, d.duplexType, upTo(1));
    Check(mf1, MF1_REVERSE_ORDER, p->reverseOrder, d.reverseOrder, upTo(1));
    Check(mf1, MF1_MIRROR_IMAGE, p->mirrorImage, d.mirrorImage, upTo(2));
    Check(mf1, MF1_STAPLE, p->staple, d.staple, upTo(6));
    Check(mf1, MF1_OUTPUT_TRAY, p->outputTray, d.outputTray, IsOutputTray);
    Check(mf1, MF1_PUNCH, p->punch, d.punch, upTo(3));
    Check(mf1, MF1_SORT, p->sortMethod, d.sortMethod, upTo(5));

    // Layout numbers.
    if (p->lengthResolution == 0) p->lengthResolution = static_cast<WORD>(o.dmPrintQuality);
    // The gutter and the overlap below are counted in dots at this resolution, so it must be
    // settled before their limits and defaults are computed.
    const WORD lr = p->lengthResolution;

    Check(mf2, MF2_NUP, p->pageOrder, d.pageOrder, upTo(3));
    Check(mf2, MF2_NUP, p->borderStyle, d.borderStyle, upTo(5));
    Check(mf2, MF2_NUP, p->pagesPerSheet, d.pagesPerSheet, IsPagesPerSheet);
    // The UI offers no width of its own: the model's width is the widest.
    const WORD maxBorder = std::max<WORD>(d.borderWidth, 1);
    // A model width of 3 allows 1 to 3. A model width of 0 still allows 1, which keeps the range
    // from being empty.
    Check(mf2, MF2_NUP, p->borderWidth, d.borderWidth,
          [maxBorder](WORD v) { return v >= 1 && v <= maxBorder; });
    if constexpr (kCurrent) {
        Check(mf2, MF2_NUP, p->nupMixedOrientation, d.nupMixedOrientation, upTo(2));
    }

    Check(mf2, MF2_BOOKLET, p->bookletBinding, d.bookletBinding, upTo(2));
    Check(mf2, MF2_BOOKLET, p->bookletUnit, d.bookletUnit, IsBookletUnit);
    {
        ModelAnswer<BookletGutterRecord> r;
        int32_t inch = kDefaultLengthLimitInch100, mm = kDefaultLengthLimitMm10;
        // If the model has no record, both default limits stand. At 600 dpi that allows a gutter
        // of up to 1200 dots.
        if (r.Ask(image, MI_BOOKLET, 0, 3)) {
            inch = static_cast<int16_t>(r->maxInch100);
            mm = static_cast<int16_t>(r->maxMm10);
        }
        const int64_t max = LengthLimitDots(inch, mm, lr);
        // The default is counted at its own resolution and must be converted before it can stand
        // beside lr; unconverted, a 600-dpi default would print twice as long at 300.
        const WORD def = ScaleDefaultLength(d.bookletGutter, d.lengthResolution, lr);
        Check(mf2, MF2_BOOKLET, p->bookletGutter, def, [max](WORD v) { return v <= max; });
    }
    if constexpr (kCurrent) {
        Check(mf2, MF2_BOOKLET, p->bookletMixedOrientation, d.bookletMixedOrientation, upTo(2));
    }

    {
        const ZoomLimits z = ModelZoomLimits(image);
        Check(mf2, MF2_ZOOM, p->zoomPercent, d.zoomPercent,
              [z](SHORT v) { return v >= z.min && v <= z.max; });
        // Only the low four bits are tested, and higher bits are kept: 0x18 passes, 0x09 does not.
        Check(mf2, MF2_ZOOM, p->zoomPosition, d.zoomPosition,
              [](WORD v) { return (v & 0xF) <= 8; });
    }
    Check(mf2, MF2_FIT_TO_PAPER, p->fitKeepAspect, d.fitKeepAspect, upTo(1));

    // Columns and rows are replaced as a pair, since one incoming and one default number could
    // form a grid that is not offered.
    if (!(mf2 & MF2_POSTER) || !IsPosterGrid(p->posterColumns, p->posterRows)) {
        p->posterColumns = d.posterColumns;
        p->posterRows = d.posterRows;
    }
    {
        ModelAnswer<PosterRecord> r;
        int32_t inch = kDefaultLengthLimitInch100, mm = kDefaultLengthLimitMm10;
        if (r.Ask(image, MI_POSTER, 0, 3)) {
            inch = static_cast<int16_t>(r->maxInch100);
            mm = static_cast<int16_t>(r->maxMm10);
        }
        const int64_t max = LengthLimitDots(inch, mm, lr);
        const WORD def = ScaleDefaultLength(d.posterOverlap, d.lengthResolution, lr);
        Check(mf2, MF2_POSTER, p->posterOverlap, def, [max](WORD v) { return v <= max; });
    }

    if (mf2 & MF2_COLOR_MANAGEMENT) {
        if (p->colorManagement > 3) p->colorManagement = d.colorManagement;
        // Any setting but 3 switches the public ICM method off, overriding what PublicRules chose.
        // This still reaches the caller because Merge stores outPub after these rules.
        if (PublicFieldInside(rv.outSize, offsetof(DEVMODEA, dmICMMethod), 4) &&
            (o.dmFields & DM_ICMMETHOD) && p->colorManagement != 3) {
            o.dmICMMethod = DMICMMETHOD_NONE;
        }
    } else {
        p->colorManagement = d.colorManagement;
    }
    {
        int min = 1, max = 5;
        ModelAnswer<FlagsWordRecord> r1;
        ModelAnswer<DensityRecord> r2;
        // The model's range replaces 1 to 5 only if the first record has bit 0 set and the second
        // gives a positive minimum below its maximum. A range of 0 to 8 is ignored for that
        // reason.
        if (r1.Ask(image, MI_DENSITY, 0, 1) && (r1->flags & 1) && r2.Ask(image, MI_DENSITY, 0, 2) &&
            static_cast<int16_t>(r2->minimum) > 0 &&
            static_cast<int16_t>(r2->maximum) > static_cast<int16_t>(r2->minimum)) {
            min = static_cast<int16_t>(r2->minimum);
            max = static_cast<int16_t>(r2->maximum);
        }
        Check(mf2, MF2_DENSITY, p->density, d.density,
              [min, max](WORD v) { return int(v) >= min && int(v) <= max; });
    }
    Check(mf2, MF2_TEXT_AS_BLACK, p->textAsBlack, d.textAsBlack, upTo(1));
    if constexpr (kCurrent) {
        ModelAnswer<ContrastRecord> r;
        // Unlike density there is no built-in range to fall back on, so without a flagged record
        // the incoming contrast is dropped.
        if (r.Ask(image, MI_CONTRAST, 0, 1) && (r->flags & 1)) {
            const int min = r->minimum, max = r->maximum;
            Check(mf2, MF2_CONTRAST, p->contrast, d.contrast,
                  [min, max](WORD v) { return int(v) >= min && int(v) <= max; });
        } else {
            p->contrast = d.contrast;
        }
    }
    Check(mf2, MF2_EXTRA_PRINT_OPTION, p->extraPrintOption, d.extraPrintOption, upTo(2));
    Check(mf2, MF2_GRAPHICS_MODE, p->graphicsMode, d.graphicsMode, upTo(1));
    Check(mf2, MF2_FINE_MODE, p->fineMode, d.fineMode, upTo(1));
    Check(mf3, MF3_AUX_OPTION, p->auxOption, d.auxOption, upTo(3));
    Check(mf3, MF3_OPTION_LIST, p->optionListIndex, d.optionListIndex,
          [](WORD v) { return v >= 1 && v <= 3; });

    // The texts keep their incoming content and are only cut where a NUL is missing.
    TerminateTexts(p);
}

// Works on aligned local copies of the private parts. ReviseDevmode has already matched P to
// dmDriverExtra of both DEVMODEs, so each copy of sizeof(P) bytes stays inside its private part.
template <class P>
void Merge(Revision& rv, DEVMODEA* out, const DEVMODEA* scratch) {
    P outPriv, defPriv;
    std::memcpy(&outPriv, PrivatePart(out), sizeof outPriv);
    std::memcpy(&defPriv, PrivatePart(scratch), sizeof defPriv);
    rv.defPrintQualityMode = defPriv.printQualityMode;

    const BYTE* inPriv = PrivatePart(rv.in);
    const bool own = std::memcmp(inPriv, kPrivateDevmodeSignature, 4) == 0;
    // A matching signature replaces out's private part as a whole, and PrivateRules then revises
    // it. With a foreign signature out keeps its own private part, apart from the print mode that
    // ResolutionRule may set.
    if (own) std::memcpy(&outPriv, inPriv, sizeof outPriv);

    PublicRules(rv, rv.outPub, &outPriv);
    if (own) PrivateRules(rv, &outPriv, defPriv);

    // The caller's out is first written here, after the last read of the incoming DEVMODE. The
    // rules leave dmSize alone, so PrivatePart(out) still finds the same place after the public
    // part is stored.
    StorePublic(&rv.outPub, out);
    std::memcpy(PrivatePart(out), &outPriv, sizeof outPriv);
}

}  // namespace

// Despite the name no paper is considered: a source is valid if the model lists it or if one of
// its optional trays provides it.
int IsSourceValidForPaper(const ModelSpecFile* image, const DEVMODEA*, WORD source) {
    ModelAnswer<IdValueRecord> r;
    // The returned id is compared too, so an answer that describes another source does not count.
    if (r.Ask(image, MI_PAPER_SOURCES, source, 1) && r.count == 1 && r->id == source) {
        return 1;
    }
    ModelList units;
    if (!units.Fetch(image, MI_OPTIONAL_TRAYS, 2)) return 0;
    for (size_t k = 0; k < units.Entries<OptionalTrayRecord>(); ++k) {
        const OptionalTrayRecord unit = units.At<OptionalTrayRecord>(k);
        // A record holds at most four source ids.
        const int n = std::clamp<int>(static_cast<int16_t>(unit.sourceCount), 0, 4);
        for (int j = 0; j < n; ++j) {
            if (unit.sourceIds[j] == source) return 1;
        }
    }
    return 0;
}

int IsMediaTypeValid(const ModelSpecFile* image, const DEVMODEA*, DWORD mediaType) {
    const WORD key = static_cast<WORD>(mediaType);
    // The whole value must name the media type: its upper half is a zero or a
    // sign extension of the key.
    const DWORD upper = mediaType >> 16;
    // Without this check 0x00010001 would be cut to 1 and pass as that media type. 0xFFFF8001 is
    // accepted as the sign extension of 0x8001, but 0xFFFF0001 is not.
    if (upper != 0 && !(upper == 0xFFFF && (key & 0x8000))) return 0;
    ModelAnswer<IdValueRecord> r;
    return r.Ask(image, MI_MEDIA_TYPES, key, 1) && r.count == 1 && r->id == key ? 1 : 0;
}

int IsCustomSizeValid(const ModelSpecFile* image, const DEVMODEA*, SHORT paper, SHORT width,
                      SHORT length) {
    // One dimension of zero or less is enough to select the lookup by id, which accepts only 1 to
    // 455. PaperRule passes 0, 0 to get this branch on purpose.
    if (width <= 0 || length <= 0) {
        if (paper <= 0 || paper >= 456) return 0;
        ModelAnswer<IdValueRecord> r;
        return r.Ask(image, MI_PAPER_SIZES, static_cast<WORD>(paper), 3) && r.count >= 1 &&
                       r->id == static_cast<WORD>(paper)
                   ? 1
                   : 0;
    }
    // With both dimensions positive the paper id plays no part, so even a standard id gives 2
    // here. The long-paper limits are asked only when the custom ones refuse.
    if (WithinSizeLimits(image, MI_CUSTOM_SIZE_LIMITS, width, length)) return 2;
    return WithinSizeLimits(image, MI_LONG_PAPER_LIMITS, width, length) ? 2 : 0;
}

// Checks the sizes, builds the model's defaults in a scratch DEVMODE and merges the valid incoming
// settings into out. On any result other than kOk, out is left unchanged.
DWORD ReviseDevmode(const ModelSpecFile* image, const DEVMODEA* in, DEVMODEA* out) {
    if (!in || !out) return kBadParameter;
    // Both sides must use the same layout, because Merge copies the private part as one block and
    // does not convert between the two sizes.
    if (!IsPrivateLayoutSize(in->dmDriverExtra) || in->dmDriverExtra != out->dmDriverExtra) {
        return kBadParameter;
    }
    // The rules read dmFields of both parts, so a public part that ends before it cannot be
    // revised.
    if (in->dmSize < kMinPublicSize || out->dmSize < kMinPublicSize) return kBadParameter;

    const SIZE_T scratchSize = SIZE_T(out->dmSize) + out->dmDriverExtra;
    HGLOBAL h = GlobalAlloc(GPTR, scratchSize);
    if (!h) return kOutOfMemory;
    auto* scratch = static_cast<DEVMODEA*>(GlobalLock(h));
    if (!scratch) {
        GlobalFree(h);
        return kOutOfMemory;
    }
    // Brings over out's header, including dmSize and dmDriverExtra, so that PrivatePart finds the
    // scratch private part at the same offset as in out. dmFields and all that follows start at
    // zero.
    std::memcpy(scratch, out, offsetof(DEVMODEA, dmFields));
    DWORD result = kOk;
    // A missing image is reported only after the size checks and the allocation, so their errors
    // take precedence.
    if (!image) {
        result = kBadData;
    } else {
        result = FillDevmodeDefaults(image, scratch);
    }
    if (result == kOk) {
        Revision rv{};
        rv.image = image;
        rv.legacy = out->dmDriverExtra == kLegacyPrivateDevmodeSize;
        rv.in = in;
        rv.outSize = out->dmSize;
        LoadPublic(in, &rv.inPub);
        LoadPublic(scratch, &rv.defPub);
        LoadPublic(out, &rv.outPub);
        if (rv.legacy) {
            Merge<LegacyPrivateDevmode>(rv, out, scratch);
        } else {
            Merge<PrivateDevmode>(rv, out, scratch);
        }
    }
    // Every path after a successful lock comes through here; both default parts have been copied
    // out of the block by then.
    GlobalUnlock(h);
    GlobalFree(h);
    return result;
}

}  // namespace mdlspec
