/*
 * Turns paper ids into display text and fills a combo with the papers that the current layout,
 * rotation and device allow. For each listed id the fill first reads two flag bytes, from the
 * model's paper record or the limits record that fits a user paper, and tests them against the
 * DEVMODE. Papers that pass get a name and size text, whose decimal point is then localized before
 * the text is added. Two separate queries at the end read a flag word of the selected halftone or
 * print mode to answer questions about raster graphics.
 */
#include "paper_combo.h"

#include <cstdio>
#include <cstring>

#include "afxwin.h"
#include "localize.h"
#include "text.h"
#include "uispec/src/locale_decimal.h"
#include "uispec/src/model_query.h"
#include "uispec/src/paper_queries.h"

namespace {

// Ids from 1 to 455 are looked up in the model's paper records, higher ones in the user's paper
// list.
constexpr SHORT kLastStandardPaper = 455;
constexpr WORD kLayoutBooklet = 2;
constexpr WORD kLayoutPagesPerSheet = 1;
constexpr DWORD kRasterDepthChoice = 0x10000;
constexpr DWORD kFlagNoDepth = 1u << 27;
constexpr DWORD kFlagMode = 0x40000;

std::u16string Text(CLocalize& loc, UINT id) {
    LString s;
    loc.LoadString(id, s);
    return s;
}

std::u16string Number(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    const std::string s(buf);
    return std::u16string(s.begin(), s.end());
}

// The size line from its template: the first two "%s" take the numbers, the
// third the unit, "%%" is a percent sign. The template is a text of the
// resource module and may be translated, so it is never given to printf.
std::u16string FillSizeTemplate(const std::u16string& tmpl, const std::u16string (&parts)[3]) {
    // With "%s x %s %s" and the parts 8.50, 11.00 and "in." the result is "8.50 x 11.00 in.". A
    // fourth "%s" is dropped, any other "%" is copied as it stands, and inserted parts are not
    // scanned again.
    std::u16string out;
    size_t used = 0;
    for (size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] == u'%' && i + 1 < tmpl.size()) {
            if (tmpl[i + 1] == u's') {
                if (used < 3) out += parts[used++];
                ++i;
                continue;
            }
            if (tmpl[i + 1] == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += tmpl[i];
    }
    return out;
}

struct PaperFlags {
    BYTE layout = 0;
    BYTE duplex = 0;
};

// The flag bytes of a paper: its own record, or for a user paper the limits
// record its size falls under. False when there is none.
bool GetPaperFlags(const uispec::ModelBinding* model, uispec::CUserPaper* userPapers, SHORT paper,
                   PaperFlags& out) {
    if (paper <= 0) return false;  // index 0 would ask for every record
    if (paper <= kLastStandardPaper) {
        uispec::ModelSpecQuery q(model, MI_PAPER_SIZES, static_cast<WORD>(paper), 4);
        drv::LeReader r = q.Reader();
        if (q.lastError() != 0 || !r.Has(76, 1)) return false;
        out.duplex = r.U8(56);
        out.layout = r.U8(76);
        return true;
    }
    const uispec::UserPaperRecord* user = userPapers ? userPapers->FindById(paper) : nullptr;
    if (!user) return false;
    // The millimetre fields decide here even for a user paper kept in inches; a stored 2100 is
    // passed as 210.0.
    const bool isLong =
        uispec::IsLongPaperSize(model, user->widthMm10 / 10.0, user->lengthMm10 / 10.0, TRUE);
    // Both limits records hold the flag bytes at 36 and 56, not at 56 and 76 as in a paper record,
    // so the offsets must not be shared.
    uispec::ModelSpecQuery q(model, isLong ? MI_LONG_PAPER_LIMITS : MI_CUSTOM_SIZE_LIMITS, 0, 1);
    drv::LeReader r = q.Reader();
    if (q.lastError() != 0 || !r.Has(56, 1)) return false;
    out.duplex = r.U8(36);
    out.layout = r.U8(56);
    return true;
}

// The flag word of the selected halftone mode, else of the print mode.
bool GetModeFlags(const uispec::ModelBinding* model, const DriverDevmode* dm, DWORD& flags) {
    // Halftone 0 is none (index 0 would ask for every record).
    if (dm->priv.halftone != 0) {
        // A halftone without a usable record is no failure: control falls through to the print
        // mode's record.
        uispec::ModelSpecQuery q(model, MI_HALFTONE, dm->priv.halftone, 4);
        drv::LeReader r = q.Reader();
        if (q.lastError() == 0 && r.Has(4, 4)) {
            flags = r.U32(4);
            return true;
        }
    }
    BYTE record[32];
    const SHORT key = uispec::MapResolutionModeCode(static_cast<SHORT>(dm->priv.printQualityMode));
    if (!uispec::FindResolutionRecord(model, key, record)) return false;
    // Builds the word from its lowest byte up: bytes 0, 0, 4, 0 give 0x40000. The casts come
    // before the shifts so that a high top byte is not shifted into the sign bit of an int.
    flags = static_cast<DWORD>(record[16]) | static_cast<DWORD>(record[17]) << 8 |
            static_cast<DWORD>(record[18]) << 16 | static_cast<DWORD>(record[19]) << 24;
    return true;
}

// A null DEVMODE gives false here, which lets both public raster queries accept one.
bool IsRasterOnDepthModel(const DriverDevmode* dm) {
    return dm && (dm->priv.modelFeatures2 & kRasterDepthChoice) && dm->priv.graphicsMode == 1;
}

}  // namespace

void FormatPaperText(std::u16string& text, const uispec::ModelBinding* model,
                     uispec::CUserPaper* userPapers, SHORT paper) {
    // Cleared before any lookup, so the early return for an unknown user paper leaves "" and not
    // the caller's old text.
    text.clear();
    CLocalize loc(AfxGetResourceHandle());
    const std::u16string mm = Text(loc, 4004), inch = Text(loc, 4003), tmpl = Text(loc, 6312);
    std::u16string name;
    double width = 0, length = 0;
    bool metric = false;
    if (paper > kLastStandardPaper) {
        const uispec::UserPaperRecord* user = userPapers ? userPapers->FindById(paper) : nullptr;
        if (!user) return;
        // One byte longer than the name field and zeroed, so a name that fills the whole field
        // still ends in a null.
        char ansi[sizeof user->name + 1] = {};
        std::memcpy(ansi, user->name, sizeof user->name);
        CString wide;
        AnsiToCString(wide, ansi);
        name = static_cast<LPCWSTR>(wide);
        metric = user->metric != 0;
        width = metric ? user->widthMm10 / 10.0 : user->widthIn100 / 100.0;
        length = metric ? user->lengthMm10 / 10.0 : user->lengthIn100 / 100.0;
    } else if (paper > 0) {
        uispec::ModelSpecQuery q(model, MI_PAPER_SIZES, static_cast<WORD>(paper), 4);
        drv::LeReader r = q.Reader();
        if (q.lastError() == 0 && r.Has(0, 16)) {
            name = Text(loc, r.U16(2));
            // A unit of 2 selects the fields in tenths of a millimetre; otherwise the size comes
            // from fields in 1/600 inch, where 5100 gives 8.50.
            metric = r.I16(4) == 2;
            width = metric ? r.I16(8) / 10.0 : r.I16(12) / 600.0;
            length = metric ? r.I16(10) / 10.0 : r.I16(14) / 600.0;
        }
    }
    text = name;
    // Without a positive width and length the text is the bare name, which is empty for a standard
    // paper that has no record.
    if (width > 0 && length > 0) {
        const int decimals = metric ? 1 : 2;
        const std::u16string parts[3] = {Number(width, decimals), Number(length, decimals),
                                         metric ? mm : inch};
        text += FillSizeTemplate(tmpl, parts);
    }
}

BOOL FillOutputPaperCombo(HWND combo, const uispec::ModelBinding* model, const DriverDevmode* dm,
                          const uispec::FeatureValueNode* papers, uispec::CUserPaper* userPapers,
                          BOOL sameAsPaperItem, const uispec::CapabilityChecker* checker) {
    const bool autoDuplex = !checker || checker->CanAutoDuplex();
    const bool manualDuplex = !checker || checker->CanManualDuplex();
    if (!combo) return FALSE;
    // Emptied before the model and DEVMODE are checked, so a FALSE return for either leaves no
    // stale papers in the list.
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    if (!model || !dm) return FALSE;
    auto add = [combo](const std::u16string& text, LONG_PTR data) {
        const LRESULT at =
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        // The item data goes to the index the combo returned, which stays right if the combo sorts
        // its items; a negative result means nothing was added.
        if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), data);
    };
    // Data 0 cannot clash with a listed paper, because GetPaperFlags rejects ids of 0 and below.
    if (sameAsPaperItem && !uispec::IsPaperTooLarge(model, dm->dm.dmPaperSize)) {
        CLocalize loc(AfxGetResourceHandle());
        add(Text(loc, 7998), 0);
    }
    std::u16string separator;
    uispec::GetDecimalSeparator(separator);
    for (const uispec::FeatureValueNode* n = papers; n; n = n->next) {
        const SHORT paper = n->value;
        PaperFlags flags;
        if (!GetPaperFlags(model, userPapers, paper, flags)) continue;
        bool offered = true;
        // A booklet needs layout bit 0x2 and a duplex kind that both paper and device support:
        // duplex flags of 0x2 alone pass only if manual duplex is possible.
        if (dm->priv.layoutMode == kLayoutBooklet)
            offered = (flags.layout & 0x2) && (((flags.duplex & 0x1) && autoDuplex) ||
                                               ((flags.duplex & 0x2) && manualDuplex));
        else if (dm->priv.layoutMode == kLayoutPagesPerSheet)
            offered = !(flags.layout & 0x8);
        if (dm->priv.rotate180 == 1 && !(flags.layout & 0x1)) offered = false;
        if (!offered || uispec::IsPaperTooLarge(model, paper)) continue;
        std::u16string text;
        FormatPaperText(text, model, userPapers, paper);
        if (text.empty()) continue;
        uispec::ToLocaleDecimal(text, separator);
        add(text, paper);
    }
    // TRUE means the fill ran, not that the combo has items; every paper may have been filtered
    // out.
    return TRUE;
}

BOOL IsRasterWithoutDepthFlag(const uispec::ModelBinding* model, const DriverDevmode* dm) {
    if (!IsRasterOnDepthModel(dm)) return FALSE;
    DWORD flags = 0;
    // The two queries differ when no flag word is found: this one answers TRUE,
    // IsRasterWithModeFlag FALSE.
    if (!GetModeFlags(model, dm, flags)) return TRUE;
    return !(flags & kFlagNoDepth);
}

BOOL IsRasterWithModeFlag(const uispec::ModelBinding* model, const DriverDevmode* dm) {
    if (!IsRasterOnDepthModel(dm)) return FALSE;
    DWORD flags = 0;
    if (!GetModeFlags(model, dm, flags)) return FALSE;
    // Bit 27 overrides the mode flag: 0x40000 alone gives TRUE, 0x8040000 gives FALSE.
    return !(flags & kFlagNoDepth) && (flags & kFlagMode);
}
