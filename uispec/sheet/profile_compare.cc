/*
 * Compares two DEVMODEs field by field, either as an equality test or to fill a list box with
 * lines about the settings that differ. CompareSettings copies both sides through Normalized and
 * runs Compare, which hands its findings to Comparison::Check. Without a list, Check ends the run
 * at the first difference; with one, it asks LineWriter for the text. The lines end in
 * AddDifferenceItem, which stores the DifferenceKey as item data and refuses a second line with
 * the same key, so several places may ask for the same line and the first one stands.
 */
#include "profile_compare.h"

#include <cstring>
#include <string>

#include "input_rules.h"
#include "session_context.h"
#include "text.h"
#include "text_format.h"
#include "localize.h"
#include "uispec/src/capabilities.h"
#include "uispec/src/kinsoku.h"
#include "uispec/src/mm_inch.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/paper_queries.h"
#include "uispec/src/printer_info.h"
#include "watermark_dlg.h"

namespace uispec {
namespace {

constexpr UINT kOn = 4001, kOff = 4002;
// Replaces a finisherIndex of 0, because Finisher uses index 0 for its second search, the one over
// the records of every finisher.
constexpr WORD kNoFinisherIndex = 99;
constexpr DWORD kPrintWatermarkFlag = 0x2;

// The DEVMODE as the page's fields see it: the private part taken at the
// DEVMODE's own dmSize, kept inside the whole block (a dmSize past the
// 220-byte public part is read as 220), the rest zero.
DriverDevmode Normalized(const DriverDevmode* in) {
    // Zeroed first because a short public part leaves fields unfilled that are compared later.
    // With dmSize 200, the first 200 bytes are copied, the last 20 of the public part stay 0 and
    // the private part is read from offset 200.
    DriverDevmode out;
    std::memset(&out, 0, sizeof out);
    if (!in) return out;
    size_t publicSize = in->dm.dmSize;
    if (publicSize > sizeof(DEVMODEW)) publicSize = sizeof(DEVMODEW);
    std::memcpy(&out.dm, &in->dm, publicSize);
    std::memcpy(&out.priv, reinterpret_cast<const BYTE*>(in) + publicSize, sizeof(PrivateDevmode));
    out.dm.dmSize = sizeof(DEVMODEW);
    return out;
}

// Any value but 0 and 1 gives text id 0, which AddDifferenceText takes as no line.
UINT OnOff(int value) {
    if (value == 1) return kOn;
    if (value == 0) return kOff;
    return 0;
}

// Methods 1, 3 and 5 count as 0, 2 and 4, so 2 and 3 compare equal. Other values pass through
// unchanged.
WORD FoldSort(WORD method) {
    return (method == 1 || method == 3 || method == 5) ? static_cast<WORD>(method - 1) : method;
}

// Field comparisons over raw bytes (names, codes, the colour block).
template <typename T>
bool Differs(const T& a, const T& b) {
    // For an array, T is the whole array. Bytes behind a terminating zero count as well, so two
    // names that read the same can still differ.
    return std::memcmp(&a, &b, sizeof(T)) != 0;
}
// `from` and `to` are the byte offsets of the first and the last 16-bit word, both included: 0 and
// 4 cover 6 bytes, 38 and 38 a single word.
bool WordsDiffer(const ColorAdjustmentBlock& a, const ColorAdjustmentBlock& b, size_t from,
                 size_t to) {
    const BYTE* pa = reinterpret_cast<const BYTE*>(&a);
    const BYTE* pb = reinterpret_cast<const BYTE*>(&b);
    return std::memcmp(pa + from, pb + from, to + 2 - from) != 0;
}

// What builds the lines: the texts, the model and the session.
class LineWriter {
  public:
    // Keeps references to both DEVMODEs, so they must outlive the writer. Without `strings` the
    // texts come from PageText; without `context` Model() and Caps() return null, and users of
    // Caps() have to test for that.
    LineWriter(HWND list, UiSessionContext* context, CLocalize* strings,
               const DriverDevmode& described, const DriverDevmode& defaults)
        : list_(list), c_(context), strings_(strings), d_(described), f_(defaults) {}

    void Line(DifferenceKey key);

  private:
    std::u16string Text(UINT id) const {
        if (id == 0) return {};
        if (strings_) {
            LString s;
            strings_->LoadString(id, s);
            return std::u16string(s.begin(), s.end());
        }
        return PageText(c_, id);
    }
    void Item(UINT label, const std::u16string& value, DifferenceKey key) {
        AddDifferenceItem(list_, c_, label, value, key, strings_);
    }
    void TextItem(UINT label, UINT value, DifferenceKey key) {
        AddDifferenceText(list_, c_, label, value, key, strings_);
    }
    const ModelBinding* Model() const { return c_ ? &c_->modelBinding : nullptr; }
    CapabilityChecker* Caps() const { return c_ ? c_->capabilities : nullptr; }
    // GetPaperName takes the string source itself, so it is chosen here: the caller's `strings`
    // first, then the session's localizer, else null.
    std::u16string Paper(SHORT id) const {
        std::u16string name;
        GetPaperName(&name, Model(), id, c_ ? c_->userPapers : nullptr,
                     strings_ ? strings_ : (c_ ? c_->localizer : nullptr));
        return name;
    }
    // Gives whole millimetres, or inches with one decimal, without the unit. Callers append
    // Unit(), which asks the same Metric() and so fits the number.
    std::u16string Length(WORD dots) const {
        CMMInch m;
        m.dots = dots;
        m.UpdateFromDots();
        std::u16string t;
        if (Metric()) {
            m.millimeterFormat = u"%d";
            m.FormatMillimeters(t);
        } else {
            m.inchFormat = u"%.1f";
            m.FormatInches(t);
        }
        return t;
    }
    // The unit is read from the described settings, not from the session or the defaults.
    bool Metric() const { return (d_.priv.unitFlags & 0x2) != 0; }
    std::u16string Unit() const { return Text(Metric() ? 4004 : 4003); }
    std::u16string Number(long v) const {
        // The digits and the sign are ASCII, so widening them one by one is exact.
        const std::string s = std::to_string(v);
        return std::u16string(s.begin(), s.end());
    }
    std::u16string AnsiField(const char* field, size_t room) const {
        return AnsiFieldText(field, room);
    }

    void Orientation();
    void Covers();
    void Layout();
    void Watermark();
    void ColorManagement();
    void PrintQuality();
    void Duplex();
    void DuplexType();
    void Collate();
    void Finisher(UINT label, DWORD selector, DWORD stride, DWORD typeAt, DWORD stringAt,
                  WORD (*map)(WORD), WORD code, DifferenceKey key);
    void JobType();

    HWND list_;
    UiSessionContext* c_;
    CLocalize* strings_;
    const DriverDevmode& d_;
    const DriverDevmode& f_;
};

// An orientation other than 1 or 2 leaves id at 0 and adds no line.
void LineWriter::Orientation() {
    UINT id = 0;
    const bool turned = d_.priv.rotate180 != 0;
    if (d_.dm.dmOrientation == 1) id = turned ? 4052 : 4050;
    if (d_.dm.dmOrientation == 2) id = turned ? 4053 : 4051;
    TextItem(3200, id, kDiffOrientation);
}

// Adds up to three lines for each cover that the described settings use. A cover that only the
// defaults use gets no line, although the flags differ.
void LineWriter::Covers() {
    const PrivateDevmode& p = d_.priv;
    bool frontMedia = false, backMedia = false;
    // The media line of a side needs an answer about media types and bit 0x2 in the model's cover
    // record for that side. If the first question fails, the second is not asked and both flags
    // stay false.
    if (ModelAnswer(Model(), MI_MEDIA_TYPES, 0, 1).ok()) {
        ModelAnswer covers(Model(), MI_COVER_PAGES, 0, 2);
        frontMedia = (covers.U32(8) & 0x2) != 0;
        backMedia = (covers.U32(16) & 0x2) != 0;
    }
    struct Side {
        WORD bit, printed, source;
        DWORD media;
        bool mediaOffered;
        UINT pageLabel, mediaLabel, sourceLabel;
        DifferenceKey pageKey, mediaKey, sourceKey;
    };
    const Side sides[] = {
        {0x1, p.frontCoverPrinted, p.frontCoverSource, p.frontCoverMedia, frontMedia, 3250, 3251,
         3252, kDiffFrontCoverPage, kDiffFrontCoverMedia, kDiffFrontCoverSource},
        {0x2, p.backCoverPrinted, p.backCoverSource, p.backCoverMedia, backMedia, 3253, 3254, 3255,
         kDiffBackCoverPage, kDiffBackCoverMedia, kDiffBackCoverSource},
    };
    for (const Side& s : sides) {
        if (!(p.coverFlags & s.bit)) continue;
        TextItem(s.pageLabel, s.printed ? 3257 : 3256, s.pageKey);
        // The step through WORD keeps ids above 32767 intact: 40000 held in a SHORT is -25536, and
        // widening that straight to UINT would give 4294941760.
        if (s.printed && s.mediaOffered)
            TextItem(s.mediaLabel,
                     static_cast<UINT>(static_cast<WORD>(
                         GetMediaTypeNameId(Model(), static_cast<SHORT>(s.media)))),
                     s.mediaKey);
        TextItem(s.sourceLabel,
                 static_cast<UINT>(
                     static_cast<WORD>(GetTrayNameId(Model(), static_cast<SHORT>(s.source)))),
                 s.sourceKey);
    }
}

// Puts the mode and its main detail into one line. A binding, grid, count or order without a text
// drops the whole line instead of printing half of it, and mode 0 has no line.
void LineWriter::Layout() {
    const PrivateDevmode& p = d_.priv;
    switch (p.layoutMode) {
        case 1: {
            static constexpr struct {
                WORD count;
                UINT text;
            } kCounts[] = {{1, 4601}, {2, 4602}, {4, 4603}, {6, 4604},
                           {8, 4605}, {9, 4606}, {16, 4607}};
            UINT countText = 0;
            for (const auto& row : kCounts)
                if (row.count == p.pagesPerSheet) countText = row.text;
            const UINT order =
                GetPageOrderTextId(d_.dm.dmOrientation, p.pagesPerSheet, p.pageOrder);
            if (!countText || !order) return;
            Item(4600, Text(countText) + u" ( " + Text(order) + u" )", kDiffLayout);
            return;
        }
        case 2: {
            const UINT binding = p.bookletBinding == 1 ? 4553 : p.bookletBinding == 2 ? 4554 : 0;
            if (!binding) return;
            Item(4550, Text(binding) + u" (" + Length(p.bookletGutter) + u" " + Unit() + u")",
                 kDiffLayout);
            return;
        }
        case 4: {
            static constexpr struct {
                WORD columns, rows;
                UINT text;
            } kGrids[] = {{1, 2, 4651}, {2, 1, 4652}, {2, 2, 4653}, {3, 3, 4654}, {4, 4, 4655}};
            UINT grid = 0;
            for (const auto& row : kGrids)
                if (row.columns == p.posterColumns && row.rows == p.posterRows) grid = row.text;
            if (!grid) return;
            Item(4650, Text(grid) + u" (" + Length(p.posterOverlap) + u" " + Unit() + u")",
                 kDiffLayout);
            return;
        }
        case 8:
            TextItem(4500, kOn, kDiffLayout);
            return;
        case 16: {
            // Anchors 0..8 sit in the low four bits and index consecutive texts: anchor 4 reads
            // text 4456.
            const WORD position = p.zoomPosition & 0xF;
            if (position > 8) return;
            Item(4450, Number(p.zoomPercent) + Text(3240) + u"(" + Text(4452 + position) + u")",
                 kDiffLayout);
            return;
        }
        default:
            return;
    }
}

void LineWriter::Watermark() {
    // A copy, so that both strings can be closed with a zero without touching the settings. The
    // search further down still gets the original record.
    WatermarkRecord w = d_.priv.watermark;
    w.name[sizeof w.name - 1] = w.text[sizeof w.text - 1] = 0;
    // A watermark without a name goes by its text; with neither there is no line.
    std::u16string name =
        w.name[0] ? AnsiField(w.name, sizeof w.name) : AnsiField(w.text, sizeof w.text);
    if (name.empty()) return;
    bool stored = false;
    if (c_) {
        // The dialog object serves here as a reader of the watermark file, which is loaded before
        // the search. Without a context the watermark counts as not stored, and its name is set
        // into text 5502.
        CWaterMarkDlg editor(c_, nullptr);
        editor.LoadWatermarkFile();
        stored = editor.FindSameWatermark(&d_.priv.watermark) != nullptr;
    }
    if (!stored) name = PlaceArgument(Text(5502), name);
    Item(3330, name, kDiffWatermark);
}

void LineWriter::ColorManagement() {
    const PrivateDevmode& p = d_.priv;
    UINT value = 0;
    // Colour mode 1 has a text of its own and ignores colorManagement. Otherwise a management
    // value of 4 or more leaves 0, hence no line.
    if (p.colorMode == 1) {
        value = 5110;
    } else {
        static constexpr UINT kByManagement[] = {5112, 3293, 3294, 5111};
        if (p.colorManagement < 4) value = kByManagement[p.colorManagement];
    }
    TextItem(3292, value, kDiffColorManagement);
}

void LineWriter::PrintQuality() {
    // The model may name its own label; an answer of 0 falls back to 10056.
    UINT label = ModelAnswer(Model(), MI_RESOURCE_IDS, 8, 1).U16(2);
    if (!label) label = 10056;
    static constexpr UINT kModes[] = {0, 5010, 5011, 5012, 5003};
    const WORD mode = d_.priv.printQualityMode;
    TextItem(label, mode < 5 ? kModes[mode] : 0, kDiffPrintQuality);
    // Follows the quality line even when image reduction equals the default. If it differs too,
    // Compare asks for this line again later, and the repeat is dropped by its key.
    if (d_.priv.modelFeatures1 & MF1_IMAGE_REDUCTION)
        TextItem(3266, OnOff(d_.priv.imageReduction), kDiffImageReduction);
}

void LineWriter::DuplexType() {
    const WORD type = d_.priv.duplexType;
    TextItem(3233, type == 0 ? 3231 : type == 1 ? 3232 : 0, kDiffDuplexType);
}

void LineWriter::Duplex() {
    const PrivateDevmode& p = d_.priv;
    CapabilityChecker* caps = Caps();
    // In booklet mode the duplex line is left out, but the type line at the end may still be
    // added.
    if (p.layoutMode != 2) {
        const SHORT duplex = d_.dm.dmDuplex;
        if (duplex == 1) {
            TextItem(3230, 4102, kDiffDuplex);
        } else if (duplex == 2 || duplex == 3) {
            const bool longEdge = duplex == 2;
            if (caps && caps->HasDuplexMargin()) {
                if (p.duplexMargin)
                    TextItem(3230, longEdge ? 4401 : 4402, kDiffDuplex);
                else
                    TextItem(3230, longEdge ? 4103 : 4104, kDiffDuplex);
            } else {
                Item(3230,
                     FillConversions(Text(3234), {Text(longEdge ? 4103 : 4104),
                                                  Length(p.duplexMargin), Unit()}),
                     kDiffDuplex);
            }
        }
    }
    // The type joins in when dmDuplex itself changed. A change of the type alone is found by its
    // own check in Compare.
    if (caps && caps->CanManualDuplex() && d_.dm.dmDuplex != f_.dm.dmDuplex) DuplexType();
}

// Called for the copies and for the collate key. Both use kDiffCollate for the line, so it appears
// once.
void LineWriter::Collate() {
    CapabilityChecker* caps = Caps();
    if ((c_ && c_->ignoreInstalledOptions) || (caps && caps->CanPrinterControlCopies()))
        TextItem(3211, OnOff(d_.dm.dmCollate), kDiffCollate);
}

// Looks for the model's record whose mapped code equals `code` and shows that record's text.
// `stride` is the record size, `typeAt` and `stringAt` are offsets within a record: for staples
// (24, 2, 4) the third record starts at 48, with its code at 50 and its text id at 52. `stride`
// must not be 0, or the loop would not advance. The first match ends both searches; without a
// match there is no line.
void LineWriter::Finisher(UINT label, DWORD selector, DWORD stride, DWORD typeAt, DWORD stringAt,
                          WORD (*map)(WORD), WORD code, DifferenceKey key) {
    const WORD own = d_.priv.finisherIndex ? d_.priv.finisherIndex : kNoFinisherIndex;
    // The finisher's own records first, then every finisher's.
    for (WORD index : {own, WORD{0}}) {
        ModelAnswer records(Model(), MI_FINISHERS, index, selector);
        for (uint64_t off = 0; records.Has(off, stride); off += stride) {
            if (map(records.U16(off + typeAt)) != code) continue;
            TextItem(label, records.U16(off + stringAt), key);
            return;
        }
    }
}

void LineWriter::JobType() {
    const PrivateDevmode& p = d_.priv;
    // Types 1 to 5 take texts 6200 to 6204; any other type skips this line.
    if (p.jobType >= 1 && p.jobType <= 5) {
        std::u16string value = Text(6200 + p.jobType - 1);
        InputRules rules{};
        const char* id = p.jobType == 3 ? p.secureBoxId : p.jobUserId;
        const size_t room = sizeof p.jobUserId;
        // The id joins the type, through text 3343, only if the model has input rules for this
        // type, they set userIdFullLength and the field is not empty.
        if (GetInputRules(Model(), p.jobType, rules) && rules.userIdFullLength &&
            strnlen(id, room) > 0)
            value = FillConversions(Text(3343), {value, AnsiField(id, room)});
        Item(3340, value, kDiffJobType);
    }
    // Needs bit 0 set here and clear in the defaults; clearing it adds nothing. The label is the
    // one used above, but the key is another, so the duplicate check lets both lines stand.
    if (p.jobTypeFlags != f_.priv.jobTypeFlags && (p.jobTypeFlags & 1) &&
        !(f_.priv.jobTypeFlags & 1))
        TextItem(3340, 3344, kDiffJobTypeInput);
}

// Writes what belongs to one key and leaves it to the caller to know that the field differs.
// kDiffSilent, kDiffLayoutDetail and kDiffOverlayDetail have no case and write nothing, so such
// differences count in an equality test but stay out of the list.
void LineWriter::Line(DifferenceKey key) {
    const PrivateDevmode& p = d_.priv;
    const DEVMODEW& m = d_.dm;
    switch (key) {
        case kDiffPaperSize:
            Item(3201, Paper(m.dmPaperSize), key);
            break;
        case kDiffOutputPaper:
            // A size of 0 is not looked up as a paper; text 7998 stands for it.
            if (p.outputPaperSize == 0)
                TextItem(3204, 7998, key);
            else
                Item(3204, Paper(static_cast<SHORT>(p.outputPaperSize)), key);
            break;
        case kDiffOrientation:
            Orientation();
            break;
        case kDiffMediaType:
            TextItem(3202, static_cast<WORD>(GetMediaTypeNameId(Model(), m.dmMediaType)), key);
            break;
        case kDiffPaperSource:
            TextItem(3203, static_cast<WORD>(GetTrayNameId(Model(), m.dmDefaultSource)), key);
            break;
        case kDiffCovers:
            Covers();
            break;
        case kDiffLayout:
            Layout();
            break;
        case kDiffMirror:
            // Values 1 and 2 both read as on; higher ones give no line.
            TextItem(3265, p.mirrorImage == 0 ? kOff : p.mirrorImage <= 2 ? kOn : 0, key);
            break;
        case kDiffOverlay: {
            // The changed flag picks the name, and bit 0x1 goes first if both changed. With equal
            // flags there is no line, so this key depends on the defaults too. The name is copied
            // so that its last byte can be set to zero.
            const DWORD changed = p.overlayFlags ^ f_.priv.overlayFlags;
            char name[64];
            if (changed & 0x1) {
                std::memcpy(name, p.overlayMakeName, sizeof name);
                name[63] = 0;
                Item(3320, PlaceArgument(Text(3321), AnsiField(name, sizeof name)), key);
            } else if (changed & 0x2) {
                std::memcpy(name, p.overlayPrintName, sizeof name);
                name[63] = 0;
                Item(3320, PlaceArgument(Text(3322), AnsiField(name, sizeof name)), key);
            }
            break;
        }
        case kDiffWatermark:
            Watermark();
            break;
        case kDiffColorMode: {
            static constexpr UINT kModes[] = {0, 5102, 5100, 5101};
            TextItem(3291, p.colorMode < 4 ? kModes[p.colorMode] : 0, key);
            break;
        }
        case kDiffColorManagement:
            ColorManagement();
            break;
        case kDiffGraphicsMode:
            TextItem(3284, p.graphicsMode == 1 ? 3286 : 3285, key);
            break;
        case kDiffHalftone:
            TextItem(3283, static_cast<WORD>(GetHalftoneNameId(Model(), p.halftone)), key);
            break;
        case kDiffPrintQuality:
            PrintQuality();
            break;
        case kDiffImageReduction:
            TextItem(3266, OnOff(p.imageReduction), key);
            break;
        // Setting 2 gives -50, 29 gives 0 (50.5 cut to 50, less 50), 30 gives 2 and 56 gives 50.
        case kDiffContrast:
            // The slider's 2..56 shown as -50..50; the conversion truncates.
            Item(3300, Number(static_cast<int>((p.contrast - 2) * 1.8518518518518519 + 0.5) - 50),
                 key);
            break;
        // Shown relative to 3: a stored 1 reads -2.
        case kDiffDensity:
            Item(3301, Number(static_cast<long>(p.density) - 3), key);
            break;
        case kDiffTonerSave:
            TextItem(3261, OnOff(p.tonerSave), key);
            break;
        case kDiffFineMode:
            TextItem(3267, OnOff(p.fineMode), key);
            break;
        case kDiffTextAsBlack:
            TextItem(3263, p.textAsBlack == 1 ? kOn : kOff, key);
            break;
        case kDiffDuplex:
            Duplex();
            break;
        case kDiffDuplexType:
            DuplexType();
            break;
        case kDiffCopies:
            Item(3210, Number(m.dmCopies), key);
            // Collate says nothing about a single copy, so it joins from two copies up.
            if (m.dmCopies > 1) Collate();
            break;
        case kDiffCollate:
            Collate();
            break;
        case kDiffCopyControl:
            if (ModelAnswer(Model(), MI_COPY_CONTROL, 0, 1).U8(0) & 0x4)
                TextItem(3280, p.driverCopies == 0 ? 6001 : p.driverCopies == 1 ? 6002 : 0, key);
            break;
        case kDiffSortMethod: {
            // Folded as in Compare, so an odd method shows the text of its even partner.
            const WORD folded = FoldSort(p.sortMethod);
            TextItem(3220, folded == 0 ? 4700 : folded == 2 ? 4704 : folded == 4 ? 4702 : 0, key);
            break;
        }
        case kDiffOutputTray:
            Finisher(3360, 2, 16, 0, 2, MapOutputBinCode, p.outputTray, key);
            break;
        case kDiffReverseOrder:
            TextItem(3262, OnOff(p.reverseOrder), key);
            break;
        case kDiffStaple:
            Finisher(3370, 5, 24, 2, 4, MapStapleCode, p.staple, key);
            break;
        case kDiffPunch:
            Finisher(4750, 10, 32, 2, 4, MapPunchCode, p.punch, key);
            break;
        case kDiffJobType:
            JobType();
            break;
        case kDiffJobInfo:
            if (p.jobInfoFlags & 0x30000) TextItem(3345, 3344, key);
            break;
        case kDiffUserName:
            Item(3341, AnsiField(p.userName, sizeof p.userName), key);
            break;
        case kDiffJobName:
            Item(3342, AnsiField(p.jobName, sizeof p.jobName), key);
            break;
        case kDiffDeptCounter:
            if (p.deptCounterFlags & 0x4) TextItem(3346, 3344, key);
            break;
        case kDiffDeptCode:
            Item(3347, AnsiField(p.deptCode, sizeof p.deptCode), key);
            break;
        case kDiffBlankPages:
            // The value runs against its text: 0 reads as on, anything else as off.
            TextItem(3264, p.skipBlankPages == 0 ? kOn : kOff, key);
            break;
        case kDiffTrueTypeFonts:
            // Bit 0x2 wins when 0x4 is set as well; with neither the text is 3313.
            TextItem(3310,
                     (p.trueTypeMode & 0x2)   ? 3311
                     : (p.trueTypeMode & 0x4) ? 3312
                                              : 3313,
                     key);
            break;
        case kDiffDeviceFonts:
            TextItem(3314, (p.trueTypeMode & 0x8) ? 3315 : 3316, key);
            break;
        case kDiffStatusCheck:
            TextItem(3270, p.printerStatusCheck ? kOn : kOff, key);
            break;
        case kDiffDuplexNotice:
            TextItem(3235, p.duplexNotice ? kOn : kOff, key);
            break;
        default:
            break;
    }
}

// One comparison run: each differing field either ends an equality test or
// adds its line.
class Comparison {
  public:
    // writer_ is built from the members d and f, so these must stay declared before it, as members
    // are initialised in the order of declaration. Both DEVMODEs must outlive the object.
    Comparison(const DriverDevmode& described, const DriverDevmode& defaults, HWND list,
               UiSessionContext* context, CLocalize* strings)
        : d(described), f(defaults), list_(list), writer_(list, context, strings, d, f) {}

    // True when the run is over (an equality test met a difference).
    bool Check(bool differs, DifferenceKey key) {
        if (!differs) return false;
        if (!list_) return true;
        writer_.Line(key);
        return false;
    }

    const DriverDevmode& d;
    const DriverDevmode& f;

  private:
    HWND list_;
    LineWriter writer_;
};

// Without a context or its constraints, nothing counts as forbidden.
bool Forbidden(UiSessionContext* c, SHORT feature, int value) {
    return c && c->constraints && c->constraints->IsValueForbidden(feature, value);
}

// The rows in the order of the list. True when an equality test ended.
bool Compare(Comparison& r, UiSessionContext* c) {
    // a and p are the described side, b and q the defaults. Feature bits, and switches such as
    // coverFlags and watermarkFlags, are read from p to decide what is compared, so swapping the
    // two sides can change the result. Checks that ask caps are skipped when it is null.
    const DEVMODEW& a = r.d.dm;
    const DEVMODEW& b = r.f.dm;
    const PrivateDevmode& p = r.d.priv;
    const PrivateDevmode& q = r.f.priv;
    CapabilityChecker* caps = c ? c->capabilities : nullptr;

    if (r.Check(a.dmPaperSize != b.dmPaperSize, kDiffPaperSize)) return true;
    // A form name decides only where both carry one: the revision of a
    // program's DEVMODE never keeps it, while a stored profile may, and the
    // paper size above already tells the papers apart.
    const bool bothNamed = (a.dmFields & b.dmFields & DM_FORMNAME) != 0;
    if (r.Check(a.dmPaperLength != b.dmPaperLength || a.dmPaperWidth != b.dmPaperWidth ||
                    (bothNamed && Differs(a.dmFormName, b.dmFormName)),
                kDiffSilent))
        return true;
    // The output paper counts only while a layout mode is set. Above 455 equal numbers are not
    // enough: the width and length must match too.
    if (p.layoutMode) {
        bool out = p.outputPaperSize != q.outputPaperSize;
        if (p.outputPaperSize > 455)
            out = out || p.outputPaperWidth != q.outputPaperWidth ||
                  p.outputPaperLength != q.outputPaperLength;
        if (r.Check(out, kDiffOutputPaper)) return true;
    }
    if (r.Check(a.dmOrientation != b.dmOrientation || p.rotate180 != q.rotate180, kDiffOrientation))
        return true;
    if (caps && caps->IsMediaTypeSelectable() &&
        r.Check(a.dmMediaType != b.dmMediaType, kDiffMediaType))
        return true;
    if (r.Check(a.dmDefaultSource != b.dmDefaultSource, kDiffPaperSource)) return true;
    if (r.Check(p.coverFlags != q.coverFlags, kDiffCovers)) return true;
    // Compares just the items the model has for this cover. The key is silent, so a changed source
    // or media ends an equality test but brings no line of its own.
    if (p.coverFlags & 0x1) {
        bool differs = false;
        if (caps && caps->HasFrontCoverItem(1))
            differs |= p.frontCoverPrinted != q.frontCoverPrinted;
        if (caps && caps->HasFrontCoverItem(4)) differs |= p.frontCoverSource != q.frontCoverSource;
        if (caps && caps->HasFrontCoverItem(2)) differs |= p.frontCoverMedia != q.frontCoverMedia;
        if (r.Check(differs, kDiffSilent)) return true;
    }
    if (p.coverFlags & 0x2) {
        bool differs = false;
        if (caps && caps->HasBackCoverItem(1)) differs |= p.backCoverPrinted != q.backCoverPrinted;
        if (caps && caps->HasBackCoverItem(4)) differs |= p.backCoverSource != q.backCoverSource;
        if (caps && caps->HasBackCoverItem(2)) differs |= p.backCoverMedia != q.backCoverMedia;
        if (r.Check(differs, kDiffSilent)) return true;
    }
    if (r.Check(p.layoutMode != q.layoutMode, kDiffLayout)) return true;
    if (r.Check(p.lengthResolution != q.lengthResolution, kDiffSilent)) return true;
    // Fields of the other modes are passed over, so values left from an earlier layout do not make
    // two settings differ.
    bool layout = false;
    switch (p.layoutMode) {
        case 1:
            layout = p.pagesPerSheet != q.pagesPerSheet || p.pageOrder != q.pageOrder ||
                     p.borderStyle != q.borderStyle || p.borderWidth != q.borderWidth ||
                     p.nupMixedOrientation != q.nupMixedOrientation;
            break;
        case 2:
            layout = p.bookletBinding != q.bookletBinding || p.bookletUnit != q.bookletUnit ||
                     p.bookletGutter != q.bookletGutter ||
                     p.bookletMixedOrientation != q.bookletMixedOrientation;
            break;
        case 16:
            layout = p.zoomPercent != q.zoomPercent || p.zoomPosition != q.zoomPosition;
            break;
        case 8:
            layout = p.fitKeepAspect != q.fitKeepAspect;
            break;
        case 4:
            layout = p.posterColumns != q.posterColumns || p.posterRows != q.posterRows ||
                     p.posterOverlap != q.posterOverlap;
            break;
        default:
            break;
    }
    if (r.Check(layout, kDiffLayoutDetail)) return true;
    if (r.Check(p.mirrorImage != q.mirrorImage, kDiffMirror)) return true;
    if (r.Check(p.overlayFlags != q.overlayFlags, kDiffOverlay)) return true;
    // Each overlay name is compared only while its bit is set; a name left behind by an unused
    // overlay does not count.
    if ((p.overlayFlags & 0x2) &&
        r.Check(p.overlayPages != q.overlayPages || p.overlayLayer != q.overlayLayer ||
                    Differs(p.overlayPrintName, q.overlayPrintName),
                kDiffOverlayDetail))
        return true;
    if ((p.overlayFlags & 0x1) &&
        r.Check(Differs(p.overlayMakeName, q.overlayMakeName), kDiffOverlayDetail))
        return true;
    // With the print bit clear in the described settings the record is ignored, even if the
    // defaults print a watermark.
    if ((p.watermarkFlags & kPrintWatermarkFlag) &&
        r.Check(p.watermarkFlags != q.watermarkFlags || Differs(p.watermark, q.watermark),
                kDiffWatermark))
        return true;

    const DWORD mf1 = p.modelFeatures1, mf2 = p.modelFeatures2;
    if ((mf2 & MF2_COLOR) && r.Check(p.colorMode != q.colorMode, kDiffColorMode)) return true;
    if (mf2 & MF2_COLOR_MANAGEMENT) {
        const ColorAdjustmentBlock& x = p.colorAdjustment;
        const ColorAdjustmentBlock& y = q.colorAdjustment;
        bool differs;
        // In colour mode 1 the single word at 38 decides, and colorManagement is left out.
        if (p.colorMode == 1) {
            differs = WordsDiffer(x, y, 38, 38);
        } else {
            differs = p.colorManagement != q.colorManagement;
            if (p.colorManagement == 3) differs = differs || WordsDiffer(x, y, 36, 36);
            // The words at 0 to 4 and at 22 count at every level. Level 1 adds the word at 6,
            // level 2 those at 8 to 12, level 3 those at 14 to 20, and colour mode 2 adds 24 to
            // 34. Changes in the ranges of other levels go unreported.
            if (p.colorManagement == 0) {
                differs = differs || WordsDiffer(x, y, 0, 4);
                if (x.level == 1) differs = differs || WordsDiffer(x, y, 6, 6);
                if (x.level == 2) differs = differs || WordsDiffer(x, y, 8, 12);
                if (x.level == 3) differs = differs || WordsDiffer(x, y, 14, 20);
                differs = differs || WordsDiffer(x, y, 22, 22);
                if (p.colorMode == 2) differs = differs || WordsDiffer(x, y, 24, 34);
            }
        }
        if (r.Check(differs, kDiffColorManagement)) return true;
    }
    // Shares the key of the block above where the model has colour management, so a second hit
    // does not double the line. Other models get the silent key.
    if (p.colorMode == 2 && p.colorManagement == 3 &&
        r.Check(a.dmICMMethod != b.dmICMMethod || a.dmICMIntent != b.dmICMIntent,
                (mf2 & MF2_COLOR_MANAGEMENT) ? kDiffColorManagement : kDiffSilent))
        return true;
    if ((mf2 & MF2_GRAPHICS_MODE) && r.Check(p.graphicsMode != q.graphicsMode, kDiffGraphicsMode))
        return true;
    if ((mf2 & MF2_HALFTONE) && r.Check(p.halftone != q.halftone, kDiffHalftone)) return true;
    if (r.Check(a.dmPrintQuality != b.dmPrintQuality || a.dmYResolution != b.dmYResolution ||
                    p.printQualityMode != q.printQualityMode,
                kDiffPrintQuality))
        return true;
    if ((mf2 & MF2_CONTRAST) && !Forbidden(c, 42, 1) &&
        r.Check(p.contrast != q.contrast, kDiffContrast))
        return true;
    if ((mf2 & MF2_DENSITY) && r.Check(p.density != q.density, kDiffDensity)) return true;
    if ((mf2 & MF2_TONER_SAVE) && r.Check(p.tonerSave != q.tonerSave, kDiffTonerSave)) return true;
    if (r.Check(p.fineMode != q.fineMode, kDiffFineMode)) return true;
    // If either value is forbidden there is no choice left to the user, and a difference is passed
    // over.
    if ((mf2 & MF2_TEXT_AS_BLACK) && !Forbidden(c, 41, 0) && !Forbidden(c, 41, 1) &&
        r.Check(p.textAsBlack != q.textAsBlack, kDiffTextAsBlack))
        return true;
    if ((mf1 & MF1_IMAGE_REDUCTION) &&
        r.Check(p.imageReduction != q.imageReduction, kDiffImageReduction))
        return true;
    // Without an automatic or manual duplex mode the whole block is skipped, so a leftover
    // dmDuplex does not count.
    if (caps && (caps->HasAutoDuplexMode() || caps->HasManualDuplexMode())) {
        if (r.Check(a.dmDuplex != b.dmDuplex, kDiffDuplex)) return true;
        if (a.dmDuplex != 1 && caps->CanManualDuplex()) {
            if (r.Check(p.duplexType != q.duplexType, kDiffDuplexType)) return true;
            if (((p.duplexMarginOn ^ q.duplexMarginOn) & 1) &&
                r.Check(p.duplexMargin != q.duplexMargin, kDiffDuplex))
                return true;
        }
    }
    // The copies line may bring the collate line with it; the collate check that follows then adds
    // nothing new.
    if (r.Check(a.dmCopies != b.dmCopies, kDiffCopies)) return true;
    if (r.Check(a.dmCollate != b.dmCollate, kDiffCollate)) return true;
    if (r.Check(p.driverCopies != q.driverCopies, kDiffCopyControl)) return true;
    if (r.Check(FoldSort(p.sortMethod) != FoldSort(q.sortMethod), kDiffSortMethod)) return true;
    if (r.Check(p.outputTray != q.outputTray, kDiffOutputTray)) return true;
    if (r.Check(p.reverseOrder != q.reverseOrder, kDiffReverseOrder)) return true;
    if (r.Check(p.staple != q.staple, kDiffStaple)) return true;
    if (r.Check(p.punch != q.punch, kDiffPunch)) return true;
    if (r.Check(p.jobType != q.jobType, kDiffJobType)) return true;
    // The IDs and flags of a job type show through the job type's lines.
    if ((p.jobType == 1 || p.jobType == 2) &&
        r.Check(Differs(p.jobUserId, q.jobUserId) || p.jobTypeFlags != q.jobTypeFlags,
                kDiffJobType))
        return true;
    // A changed password ends an equality test, but the line shows the job type and at most the
    // box id, not the password.
    if (p.jobType == 3 &&
        r.Check(Differs(p.secureBoxId, q.secureBoxId) || Differs(p.jobPassword, q.jobPassword) ||
                    p.jobTypeFlags != q.jobTypeFlags,
                kDiffJobType))
        return true;
    if (p.jobType == 5 &&
        r.Check(Differs(p.jobPassword, q.jobPassword) || p.jobTypeFlags != q.jobTypeFlags,
                kDiffJobType))
        return true;
    if (caps && caps->HasJobInformation()) {
        if (r.Check(p.jobInfoFlags != q.jobInfoFlags, kDiffJobInfo)) return true;
        // The names count only while their bits are set in the described settings.
        if ((p.jobInfoFlags & 0x1) && r.Check(Differs(p.userName, q.userName), kDiffUserName))
            return true;
        if ((p.jobInfoFlags & 0x2) && r.Check(Differs(p.jobName, q.jobName), kDiffJobName))
            return true;
    }
    if (p.deptCounterFlags & 0x1) {
        // Of these flags only a change of bit 0x4 is reported. The code itself is compared either
        // way.
        if (((p.deptCounterFlags ^ q.deptCounterFlags) & 0x4) &&
            r.Check(p.deptCounterFlags != q.deptCounterFlags, kDiffDeptCounter))
            return true;
        if (r.Check(Differs(p.deptCode, q.deptCode), kDiffDeptCode)) return true;
    }
    if (r.Check(p.skipBlankPages != q.skipBlankPages, kDiffBlankPages)) return true;
    if (r.Check(a.dmTTOption != b.dmTTOption, kDiffSilent)) return true;
    if (mf2 & MF2_TRUETYPE) {
        // One word feeds two lines: bit 0x8 is for device fonts, the rest for TrueType fonts.
        // Going from 0x2 to 0xA flips 0x8 alone, so only the device font line appears.
        const WORD changed = p.trueTypeMode ^ q.trueTypeMode;
        if (r.Check((changed & ~0x8) != 0, kDiffTrueTypeFonts)) return true;
        if (r.Check((changed & 0x8) != 0, kDiffDeviceFonts)) return true;
    }
    if (r.Check(p.printerStatusCheck != q.printerStatusCheck, kDiffStatusCheck)) return true;
    if (r.Check(a.dmScale != b.dmScale, kDiffSilent)) return true;
    if ((mf2 & MF2_COLOR) && r.Check(a.dmColor != b.dmColor, kDiffSilent)) return true;
    if (r.Check(a.dmLogPixels != b.dmLogPixels || p.baseResolution != q.baseResolution ||
                    p.duplexReserved != q.duplexReserved || p.optionListIndex != q.optionListIndex,
                kDiffSilent))
        return true;
    if (caps && caps->HasDuplexNotice() && !Forbidden(c, 40, 1) &&
        r.Check(p.duplexNotice != q.duplexNotice, kDiffDuplexNotice))
        return true;
    // Reached when an equality test met no difference, and at the end of a list run whatever was
    // written.
    return false;
}

}  // namespace

// Without a list it returns 1 for equal settings and 0 for different ones; with a list it returns
// 1 however many lines were added. If a DEVMODE is missing, the equality test answers 0 and a list
// run adds nothing.
int CompareSettings(const DriverDevmode* described, const DriverDevmode* defaults, HWND list,
                    UiSessionContext* context, CLocalize* strings) {
    if (!described || !defaults) return list ? 1 : 0;
    const DriverDevmode d = Normalized(described);
    const DriverDevmode f = Normalized(defaults);
    Comparison run(d, f, list, context, strings);
    const bool ended = Compare(run, context);
    return ended ? 0 : 1;
}

// Writes the line of one key without running the comparison. Both DEVMODEs are still required,
// because some lines look at the defaults.
void AddDifferenceLine(HWND list, UiSessionContext* context, const DriverDevmode* described,
                       const DriverDevmode* defaults, DifferenceKey key, CLocalize* strings) {
    if (!list || !described || !defaults) return;
    const DriverDevmode d = Normalized(described);
    const DriverDevmode f = Normalized(defaults);
    LineWriter(list, context, strings, d, f).Line(key);
}

void AddDifferenceText(HWND list, UiSessionContext* context, UINT labelId, UINT valueId,
                       DifferenceKey key, CLocalize* strings) {
    // Id 0 is how the callers say that a value has no text.
    if (valueId == 0) return;
    LString s;
    std::u16string value;
    if (strings) {
        strings->LoadString(valueId, s);
        value.assign(s.begin(), s.end());
    } else {
        value = PageText(context, valueId);
    }
    AddDifferenceItem(list, context, labelId, value, key, strings);
}

void AddDifferenceItem(HWND list, UiSessionContext* context, UINT labelId,
                       const std::u16string& value, DifferenceKey key, CLocalize* strings) {
    if (!list || value.empty()) return;
    // The first line of a key stays and later ones are dropped. If the count fails, LB_ERR is -1
    // and the loop does not run.
    const LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
        if (static_cast<DWORD>(::SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)) ==
            key)
            return;
    std::u16string label;
    if (labelId) {
        if (strings) {
            LString s;
            strings->LoadString(labelId, s);
            label.assign(s.begin(), s.end());
        } else {
            label = PageText(context, labelId);
        }
    }
    // A label id of 0 leaves the part before the tab empty.
    const std::u16string text = label + u"\t:" + value;
    const LRESULT at =
        ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // LB_ADDSTRING returns the index the line got, which in a sorted list box need not be the last
    // one, or a negative value on failure. Without the key stored here the scan above would not
    // recognise the line next time.
    if (at >= 0) ::SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), key);
}

}  // namespace uispec
