// Paper sizes (id 20), custom and long paper limits (ids 21 and 75), media
// types (id 22), paper sources (id 24) and the optional tray units with the
// sources they add (id 26).
#include "mdlspec/src/read_common.h"

namespace mdlspec {
namespace {

// ---------------------------------------------------------------------------
// Entry tails by id

constexpr TailShape kPaperTail{88, kFmtNameBlocks, kFmtPaperName2, kFmtPaperPairs,
                               kFmtModesNotAllowed};
// The last of the fixed media fields is the u32 at 32, so the tail begins at 36. The zero stands
// where the paper shape names its pairs format: media entries have no pairs.
constexpr TailShape kMediaTail{36, kFmtNameBlocks, kFmtMediaName2, 0, kFmtModesNotAllowed};
// The last fixed field is value92, so the tail begins at 92 + 4 = 96. This holds for the layout
// with margins.
constexpr TailShape kLimitsTail{96, kFmtNameBlocks, kFmtPaperName2, 0, kFmtModesNotAllowed};
// The layout without margins lacks their 16 bytes and value92, so its tail begins at 96 - 20 = 76.
constexpr TailShape kOldLimitsTail{76, 0, 0, 0, 0xFFFF, false};

// The fixed size is a parameter because the same source entry takes 36 bytes in id 24 and may take
// 40 inside a tray unit.
TailShape SourceTail(uint64_t fixedFields) {
    return {fixedFields, kFmtNameBlocks, 0, 0, kFmtModesNotAllowed};
}

// ---------------------------------------------------------------------------
// Paper sizes, id 20

// A length in dots at the table's base resolution as 0.1 mm. The dots are a
// signed 16-bit value; a base resolution of 0 gives 0.
uint16_t DotsToTenthMm(uint32_t dots, int32_t base) {
    // The base comes from the section header and is the divisor below, so 0 has to be caught
    // first.
    if (base == 0) return 0;
    // Just the low 16 bits count: 0xFFFFFFEC becomes -20.
    int32_t d = static_cast<int16_t>(dots);
    // An inch is 254 tenths of a millimetre. With 4760 dots at base 600 this is 1209040 / 600 =
    // 2015, or 201.5 mm; the division drops the fraction.
    return static_cast<uint16_t>(int64_t(d) * 254 / base);
}

// The entry reader covers one entry, so the header is read again from the section start through a
// reader of its own. Its 20 bytes end just after the u32 at 16, the same word that
// BuildBaseResolution returns. With a base of 0 the print sizes in 0.1 mm come out as 0, while the
// sizes in dots are still filled.
int32_t PaperBaseResolution(const BuildContext& ctx) {
    FieldReader header(ViewOf(ctx.image), ctx.cursor.section, 20);
    return static_cast<int32_t>(header.U32(16));  // 0 when the header is short
}

// Fills the record from the 88 fixed bytes of the entry and then from its tail. The paper sides
// are stored both in 0.1 mm and in dots, but the print areas are not stored: they are worked out
// here from the sides and margins in dots and then converted.
bool BuildPaperRecord(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
    using R = PaperSizeRecord;
    const int32_t base = PaperBaseResolution(ctx);
    SET_FIELD(rec, R, paperId, e.U32(0));
    SET_FIELD(rec, R, value4, e.U32(4));
    SET_FIELD(rec, R, value8, e.U32(8));
    SET_FIELD(rec, R, width, e.U32(12));
    SET_FIELD(rec, R, length, e.U32(16));
    const uint32_t w = e.U32(20), l = e.U32(24);
    SET_FIELD(rec, R, widthDots, w);
    SET_FIELD(rec, R, lengthDots, l);
    // The margin applies to both edges: 4960 dots with a margin of 100 leave 4760. The arithmetic
    // is unsigned, so margins wider than the sheet wrap around, and DotsToTenthMm reads the result
    // as a negative number: 100 - 2 * 60 gives -20.
    const uint32_t pw = w - 2 * e.U32(28), pl = l - 2 * e.U32(32);
    SET_FIELD(rec, R, printWidth, DotsToTenthMm(pw, base));
    SET_FIELD(rec, R, printLength, DotsToTenthMm(pl, base));
    SET_FIELD(rec, R, printWidthDots, pw);
    SET_FIELD(rec, R, printLengthDots, pl);
    SET_FIELD(rec, R, marginX, e.U32(28));
    SET_FIELD(rec, R, marginY, e.U32(32));
    SET_ELEMENT(rec, R, portrait2, 0, e.U32(36));
    SET_ELEMENT(rec, R, portrait2, 1, e.U32(40));
    // Landscape swaps the sides.
    SET_FIELD(rec, R, landWidth, e.U32(16));
    SET_FIELD(rec, R, landLength, e.U32(12));
    SET_FIELD(rec, R, landWidthDots, l);
    SET_FIELD(rec, R, landLengthDots, w);
    // Landscape has margins of its own at 44 and 48; they are not the portrait ones swapped. The
    // width starts from the portrait length: 7016 dots with a margin of 120 leave 6776.
    const uint32_t lw = l - 2 * e.U32(44), ll = w - 2 * e.U32(48);
    SET_FIELD(rec, R, landPrintWidth, DotsToTenthMm(lw, base));
    SET_FIELD(rec, R, landPrintLength, DotsToTenthMm(ll, base));
    SET_FIELD(rec, R, landPrintWidthDots, lw);
    SET_FIELD(rec, R, landPrintLengthDots, ll);
    SET_FIELD(rec, R, landMarginX, e.U32(44));
    SET_FIELD(rec, R, landMarginY, e.U32(48));
    SET_ELEMENT(rec, R, landscape2, 0, e.U32(52));
    SET_ELEMENT(rec, R, landscape2, 1, e.U32(56));
    // The offsets do not simply rise: element 3 comes from 76 and element 4 from 72. Replacing the
    // table by a stride of 4 would exchange these two.
    static constexpr uint32_t kValuesAt[6] = {60, 64, 68, 76, 72, 80};
    for (uint32_t i = 0; i < 6; ++i) SET_ELEMENT(rec, R, values, i, e.U32(kValuesAt[i]));
    SET_FIELD(rec, R, value84, e.U32(84));
    // The parts after the fixed fields vary in size and depend on the format, so their offsets
    // have to be worked out anew for the entry. Offsets in t are relative to the start of e.
    EntryTail t = ParseTail(e, ctx.formatVersion, kPaperTail);
    // The 16 here and the 20 for list B limit how many values are copied, so they must not exceed
    // the arrays in PaperSizeRecord.
    CopyCountedList(e, t.listA, 16, rec, offsetof(R, listACount), offsetof(R, listA));
    SET_FIELD(rec, R, x, e.U32(t.x));
    CopyCountedList(e, t.listB, 20, rec, offsetof(R, listBCount), offsetof(R, listB));
    return true;
}

// Gives the first two words of the entry, the same ones as paperId and value4 in the full record.
// It needs no tail and so does not depend on the format.
bool BuildPaperIdValue(const BuildContext&, FieldReader& e, uint8_t* rec) {
    SET_FIELD(rec, IdValueRecord, id, e.U32(0));
    SET_FIELD(rec, IdValueRecord, value, e.U32(4));
    return true;
}

// The false passed to PutNameRecord leaves out the second name, for which the plain InfoNameRecord
// is not meant; BuildPaperNameEx passes true.
bool BuildPaperName(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
    EntryTail t = ParseTail(e, ctx.formatVersion, kPaperTail);
    PutNameRecord(e, t.name, rec, 0, false);
    return true;
}

// The second name is requested without a format test because the table lists this selector from
// kFmtPaperName2. The media counterpart is listed from an earlier stage and has to test the format
// itself.
bool BuildPaperNameEx(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
    EntryTail t = ParseTail(e, ctx.formatVersion, kPaperTail);
    PutNameRecord(e, t.name, rec, 0, true);
    return true;
}

// The pairs are stored as a u32 count followed by 8 bytes per pair. Pair 2, for example, has its
// first value at pairs + 20 and its second at pairs + 24.
bool BuildPaperPairs(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
    EntryTail t = ParseTail(e, ctx.formatVersion, kPaperTail);
    using R = PaperPairsRecord;
    SET_FIELD(rec, R, paperId, e.U32(0));
    uint32_t n = e.U32(t.pairs);
    // The record is filled with at most 64 pairs, and count reports the pairs copied, not the
    // stored number: 70 stored pairs give a count of 64.
    uint32_t c = n < 64 ? n : 64;
    SET_FIELD(rec, R, count, c);
    for (uint32_t i = 0; i < c; ++i) {
        SET_ELEMENT(rec, R, first, i, e.U32(t.pairs + 4 + 8 * uint64_t(i)));
        SET_ELEMENT(rec, R, second, i, e.U32(t.pairs + 8 + 8 * uint64_t(i)));
    }
    return true;
}

// ModeListRecord of papers, media and sources.
void PutModeList(FieldReader& e, const EntryTail& t, uint8_t* rec) {
    // The id is the first word of the entry for papers, media and sources alike, which is why one
    // function serves them. At most 4 values of list D are copied.
    SET_FIELD(rec, ModeListRecord, id, e.U32(0));
    CopyCountedList(e, t.listD, 4, rec, offsetof(ModeListRecord, count),
                    offsetof(ModeListRecord, values));
}

// A selector table holds a plain function pointer with no room for a shape, so the shape is bound
// at compile time. This suits papers and media, whose shapes are constants; the shape of a source
// depends on the format and goes through BuildSource instead.
template <const TailShape& kShape>
bool BuildListD(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
    PutModeList(e, ParseTail(e, ctx.formatVersion, kShape), rec);
    return true;
}

// The value is the last fixed word of the paper entry, at 84, where media and sources take theirs
// from 32. The three further values begin directly at t.after, so they lie at +0, +4 and +8 from
// there.
bool BuildPaperLink(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
    EntryTail t = ParseTail(e, ctx.formatVersion, kPaperTail);
    using R = LinkRecord;
    SET_FIELD(rec, R, id, e.U32(0));
    SET_FIELD(rec, R, value, e.U32(84));
    SET_FIELD(rec, R, x, e.U32(t.x));
    for (uint32_t i = 0; i < 3; ++i) SET_ELEMENT(rec, R, values, i, e.U32(t.after + 4 * i));
    return true;
}

// Block selectors read the section header.
bool BuildDefaultPapers(const BuildContext&, FieldReader& s, uint8_t* rec) {
    // The reader s begins at the section header, so these offsets count from there and not from an
    // entry. The metric default is stored first, at 8, and the other one after it.
    SET_FIELD(rec, DefaultPapersRecord, defaultOther, s.U32(12));
    SET_FIELD(rec, DefaultPapersRecord, defaultMetric, s.U32(8));
    return true;
}
// Callers need this value to interpret the dots fields of the paper records; it is the base that
// BuildPaperRecord uses for its own conversions.
bool BuildBaseResolution(const BuildContext&, FieldReader& s, uint8_t* rec) {
    SET_FIELD(rec, BaseResolutionRecord, baseResolution, s.U32(16));
    return true;
}
bool BuildPaperFlags(const BuildContext&, FieldReader& s, uint8_t* rec) {
    SET_FIELD(rec, PaperFlagsRecord, flags, s.U32(4));
    return true;
}

// Paper ids compare with the index as 32-bit values.
bool PaperIdMatch(FieldReader& e, uint32_t, WORD index) {
    // The index is widened, not the id cut down: id 0x10005 does not match index 5.
    // ReadTraySources differs and compares the low 16 bits.
    return e.U32(0) == index;
}

// A row gives the selector, the record size, the first format that has the data, the form and the
// builder. The builders write through the offsets of their record type, so the size in a row must
// belong to the type its builder fills.
constexpr ListSelector kPaperSelectors[] = {
    {1, sizeof(DefaultPapersRecord), kFmtOldest, SelectorForm::kBlock, BuildDefaultPapers},
    {2, sizeof(BaseResolutionRecord), kFmtOldest, SelectorForm::kBlock, BuildBaseResolution},
    {3, sizeof(IdValueRecord), kFmtOldest, SelectorForm::kPerEntry, BuildPaperIdValue},
    {4, sizeof(PaperSizeRecord), kFmtOldest, SelectorForm::kPerEntry, BuildPaperRecord},
    {5, sizeof(PaperFlagsRecord), kFmtOldest, SelectorForm::kBlock, BuildPaperFlags},
    {6, sizeof(InfoNameRecord), kFmtNameBlocks, SelectorForm::kPerEntry, BuildPaperName},
    {7, sizeof(PaperPairsRecord), kFmtPaperPairs, SelectorForm::kPerEntry, BuildPaperPairs},
    {8, sizeof(InfoNameRecordEx), kFmtPaperName2, SelectorForm::kPerEntry, BuildPaperNameEx},
    {9, sizeof(ModeListRecord), kFmtModesNotAllowed, SelectorForm::kPerEntry,
     BuildListD<kPaperTail>},
    {10, sizeof(LinkRecord), kFmtLinkValues, SelectorForm::kPerEntry, BuildPaperLink},
};

// ---------------------------------------------------------------------------
// Custom and long paper limits, ids 21 and 75: one block shaped like a paper
// entry. The first bounds are in 0.1 mm, the second ones in 1/600 inch.

bool BuildLimitsRecord(const BuildContext& ctx, FieldReader& s, uint8_t* rec) {
    using R = SizeLimitsRecord;
    // The fields at 0 to 35 lie at the same place in both layouts; what follows depends on this
    // flag.
    const bool old = ctx.formatVersion < kFmtSizeLimitMargins;
    SET_FIELD(rec, R, flags, s.U32(0));
    SET_FIELD(rec, R, maxWidth, s.U32(4));
    SET_FIELD(rec, R, maxLength, s.U32(8));
    SET_FIELD(rec, R, maxWidth600, s.U32(12));
    SET_FIELD(rec, R, maxLength600, s.U32(16));
    SET_FIELD(rec, R, minWidth, s.U32(20));
    SET_FIELD(rec, R, minLength, s.U32(24));
    SET_FIELD(rec, R, minWidth600, s.U32(28));
    SET_FIELD(rec, R, minLength600, s.U32(32));
    // In the old layout the words at 36 and 40 are the further portrait values, so reading margins
    // there would return the wrong data. The four margin fields are then not written by this
    // function.
    if (!old) {
        SET_FIELD(rec, R, marginX, s.U32(36));
        SET_FIELD(rec, R, marginY, s.U32(40));
        SET_FIELD(rec, R, landMarginX, s.U32(52));
        SET_FIELD(rec, R, landMarginY, s.U32(56));
    }
    // Before format 264 there are no margins: the further portrait values sit 8
    // bytes earlier and every later field 16 bytes earlier.
    const uint32_t shift = old ? 16 : 0;
    // In the old layout this reads 44 - 8 = 36 and then 40. The landscape pair follows at 60 - 16
    // = 44 and 48, which leaves no gap between them.
    SET_ELEMENT(rec, R, portrait2, 0, s.U32(44 - shift / 2));
    SET_ELEMENT(rec, R, portrait2, 1, s.U32(48 - shift / 2));
    SET_ELEMENT(rec, R, landscape2, 0, s.U32(60 - shift));
    SET_ELEMENT(rec, R, landscape2, 1, s.U32(64 - shift));
    // These are the paper entry's offsets moved up by 8, with the same exchange of elements 3 and
    // 4. In the old layout they become 52, 56, 60, 68, 64 and 72, and the last one ends at 76,
    // where kOldLimitsTail begins.
    static constexpr uint32_t kValuesAt[6] = {68, 72, 76, 84, 80, 88};
    for (uint32_t i = 0; i < 6; ++i) SET_ELEMENT(rec, R, values, i, s.U32(kValuesAt[i] - shift));
    // The shape has to agree with the shift used above, or the lists would be read from the wrong
    // place.
    EntryTail t = ParseTail(s, ctx.formatVersion, old ? kOldLimitsTail : kLimitsTail);
    CopyCountedList(s, t.listA, 16, rec, offsetof(R, listACount), offsetof(R, listA));
    CopyCountedList(s, t.listB, 20, rec, offsetof(R, listBCount), offsetof(R, listB));
    // In the old layout offset 92 already lies beyond the fixed fields, so value92 and x are read
    // just for the newer one.
    if (!old) {
        SET_FIELD(rec, R, value92, s.U32(92));
        SET_FIELD(rec, R, x, s.U32(t.x));
    }
    return true;
}

// The section is a single block, so s plays the part that an entry reader has for papers, and
// ParseTail works on it in the same way.
bool BuildLimitsName(const BuildContext& ctx, FieldReader& s, uint8_t* rec) {
    EntryTail t = ParseTail(s, ctx.formatVersion, kLimitsTail);
    PutNameRecord(s, t.name, rec, 0, false);
    return true;
}
bool BuildLimitsNameEx(const BuildContext& ctx, FieldReader& s, uint8_t* rec) {
    EntryTail t = ParseTail(s, ctx.formatVersion, kLimitsTail);
    PutNameRecord(s, t.name, rec, 0, true);
    return true;
}
bool BuildLimitsModes(const BuildContext& ctx, FieldReader& s, uint8_t* rec) {
    EntryTail t = ParseTail(s, ctx.formatVersion, kLimitsTail);
    // PutModeList does not fit here: the first word of this block holds flags, not an id, and the
    // record type is a different one.
    CopyCountedList(s, t.listD, 4, rec, offsetof(SizeLimitsModeListRecord, count),
                    offsetof(SizeLimitsModeListRecord, values));
    return true;
}
bool BuildLimitsCount(const BuildContext& ctx, FieldReader& s, uint8_t* rec) {
    EntryTail t = ParseTail(s, ctx.formatVersion, kLimitsTail);
    SET_FIELD(rec, SizeLimitsUserPapersRecord, flags, s.U32(0));
    // This is the u32 directly after list D. Paper entries have their link values at that place;
    // here it moves them back by 4, as BuildLimitsLink takes into account.
    SET_FIELD(rec, SizeLimitsUserPapersRecord, maxUserPapers, s.U32(t.after));
    return true;
}
bool BuildLimitsLink(const BuildContext& ctx, FieldReader& s, uint8_t* rec) {
    EntryTail t = ParseTail(s, ctx.formatVersion, kLimitsTail);
    using R = SizeLimitsLinkRecord;
    SET_FIELD(rec, R, value92, s.U32(92));
    SET_FIELD(rec, R, x, s.U32(t.x));
    // The three values follow the u32 after list D.
    for (uint32_t i = 0; i < 3; ++i) SET_ELEMENT(rec, R, values, i, s.U32(t.after + 4 + 4 * i));
    return true;
}

// The selectors are all of the block form, since the section holds one set of limits and no list
// of entries.
constexpr ListSelector kLimitsSelectors[] = {
    {1, sizeof(SizeLimitsRecord), kFmtOldest, SelectorForm::kBlock, BuildLimitsRecord,
     kSelectorNoClear},
    {2, sizeof(InfoNameRecord), kFmtNameBlocks, SelectorForm::kBlock, BuildLimitsName},
    {3, sizeof(InfoNameRecordEx), kFmtPaperName2, SelectorForm::kBlock, BuildLimitsNameEx},
    {4, sizeof(SizeLimitsModeListRecord), kFmtModesNotAllowed, SelectorForm::kBlock,
     BuildLimitsModes},
    {5, sizeof(SizeLimitsUserPapersRecord), kFmtUserPapers, SelectorForm::kBlock, BuildLimitsCount},
    {6, sizeof(SizeLimitsLinkRecord), kFmtLinkValues, SelectorForm::kBlock, BuildLimitsLink},
};

// ---------------------------------------------------------------------------
// Media types (id 22) and paper sources (id 24, and the sources of id 26)

// The u32 at a source or media entry's offset off (4 to 32) where the fields
// from offset 8 on may have moved up by shift bytes.
uint32_t Field(FieldReader& e, uint64_t off, uint32_t shift) {
    // With a shift of 4, offset 12 is read at 16, while offset 4 stays where it is.
    return e.U32(off >= 8 ? off + shift : off);
}

// A MediaTypeRecord, or a PaperSourceRecord through the same layout with at
// most maxB entries of list B.
void PutMediaSourceRecord(FieldReader& e, uint16_t fv, const TailShape& shape, uint32_t shift,
                          uint32_t maxB, uint8_t* rec) {
    using R = MediaTypeRecord;
    // The id and the string id come before the point where fields may move, so they are read
    // without the shift.
    SET_FIELD(rec, R, id, e.U32(0));
    SET_FIELD(rec, R, stringId, e.U32(4));
    SET_FIELD(rec, R, duplexFlags, Field(e, 8, shift));
    SET_FIELD(rec, R, sortMask, Field(e, 12, shift));
    SET_FIELD(rec, R, value16, Field(e, 16, shift));
    SET_FIELD(rec, R, value20, Field(e, 20, shift));
    SET_FIELD(rec, R, value28, Field(e, 28, shift));
    SET_FIELD(rec, R, flags, Field(e, 24, shift));
    SET_FIELD(rec, R, paperAsked, Field(e, 32, shift));
    // The shape's fixed size must already include the shift. For a tray unit's source that is 36 +
    // 4 = 40; with 36 the lists would be read 4 bytes too early.
    EntryTail t = ParseTail(e, fv, shape);
    CopyCountedList(e, t.listA, 64, rec, offsetof(R, paperCount), offsetof(R, paperIds));
    SET_FIELD(rec, R, sourceAsked, e.U32(t.x));
    // The limit comes from the caller because the list may end up in the array of either record
    // type. The offsets are those of MediaTypeRecord, so PaperSourceRecord has to keep its fields
    // at the same places.
    CopyCountedList(e, t.listB, maxB, rec, offsetof(R, sourceCount), offsetof(R, sourceIds));
}

bool BuildMediaRecord(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
    // The temporary record serves to take the array's length, so the limit follows the struct if
    // the array is resized.
    PutMediaSourceRecord(e, ctx.formatVersion, kMediaTail, 0,
                         std::size(MediaTypeRecord{}.sourceIds), rec);
    return true;
}
bool BuildMediaName(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
    EntryTail t = ParseTail(e, ctx.formatVersion, kMediaTail);
    PutNameRecord(e, t.name, rec, 0, false);
    return true;
}
bool BuildMediaNameEx(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
    EntryTail t = ParseTail(e, ctx.formatVersion, kMediaTail);
    // name2 is stored only from format 268; before it the field stays zero.
    PutNameRecord(e, t.name, rec, 0, ctx.formatVersion >= kFmtMediaName2);
    return true;
}

// LinkRecord of media and sources: the value is the entry's +32.
void PutLinkRecord(FieldReader& e, const EntryTail& t, uint32_t shift, uint8_t* rec) {
    using R = LinkRecord;
    SET_FIELD(rec, R, id, e.U32(0));
    // The shift is needed for this fixed field alone. The offsets in t already include it through
    // the fixed size of the shape.
    SET_FIELD(rec, R, value, Field(e, 32, shift));
    SET_FIELD(rec, R, x, e.U32(t.x));
    for (uint32_t i = 0; i < 3; ++i) SET_ELEMENT(rec, R, values, i, e.U32(t.after + 4 * i));
}

bool BuildMediaLink(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
    PutLinkRecord(e, ParseTail(e, ctx.formatVersion, kMediaTail), 0, rec);
    return true;
}

// Media and source tables share this builder: both sections keep the default id in the second word
// of their header.
bool BuildSectionWord4(const BuildContext&, FieldReader& s, uint8_t* rec) {
    SET_FIELD(rec, DefaultIdRecord, id, s.U32(4));
    return true;
}

// Trailing flags of the media list: after the last entry's whole tail.
bool BuildMediaTrailingFlags(const BuildContext& ctx, FieldReader& s, uint8_t* rec) {
    // The walk moves a copy, as the context is constant and its cursor still describes the
    // request.
    InfoCursor c = ctx.cursor;
    // The loop stops on the last entry and not behind it, because that entry's position and length
    // are still needed below.
    while (c.hasCurrent && c.remaining > 0) {
        if (NextInfoEntry(ctx.image, &c) != Step::kEntry) return false;
    }
    uint64_t length;
    // With an empty list there is no last entry to measure from, so the builder fails instead of
    // reading flags from some other place.
    if (!c.hasCurrent || EntryLength(ctx.image, c, &length) != Step::kEntry) return false;
    // The cursor holds a position in the image, while s expects an offset from its own start. With
    // the last entry at 1000, a length of 60 and s starting at 800, the flags are read at 260.
    SET_FIELD(rec, TrailingFlagsRecord, flags, s.U32(uint64_t(c.current) + length - s.start()));
    return true;
}

// Shared by the media, source and tray unit tables, whose entries all begin with an id and one
// further word.
bool BuildIdValue(const BuildContext&, FieldReader& e, uint8_t* rec) {
    SET_FIELD(rec, IdValueRecord, id, e.U32(0));
    SET_FIELD(rec, IdValueRecord, value, e.U32(4));
    return true;
}

// Selector 5 is offered from kFmtNameBlocks although the second name came later, so
// BuildMediaNameEx must cope with formats that lack it. Selectors 2 and 8 return one value for the
// whole section.
constexpr ListSelector kMediaSelectors[] = {
    {1, sizeof(IdValueRecord), kFmtOldest, SelectorForm::kPerEntry, BuildIdValue},
    {2, sizeof(DefaultIdRecord), kFmtOldest, SelectorForm::kBlock, BuildSectionWord4},
    {3, sizeof(MediaTypeRecord), kFmtOldest, SelectorForm::kPerEntry, BuildMediaRecord},
    {4, sizeof(InfoNameRecord), kFmtNameBlocks, SelectorForm::kPerEntry, BuildMediaName},
    {5, sizeof(InfoNameRecordEx), kFmtNameBlocks, SelectorForm::kPerEntry, BuildMediaNameEx},
    {6, sizeof(ModeListRecord), kFmtModesNotAllowed, SelectorForm::kPerEntry,
     BuildListD<kMediaTail>},
    {7, sizeof(LinkRecord), kFmtLinkValues, SelectorForm::kPerEntry, BuildMediaLink},
    {8, sizeof(TrailingFlagsRecord), kFmtTrailingFlags, SelectorForm::kBlock,
     BuildMediaTrailingFlags},
};

// A paper source entry of id 24 (fixed fields 36 bytes) or of a tray unit of
// id 26 (40 bytes from format 293: the per-unit source flags at 8 move the
// fields from 8 on up by 4). The builders give the same records for both.
struct SourceEntryShape {
    // Either 0 or 4. It is counted in the tail's fixed size too, so the two members have to be
    // changed together.
    uint32_t shift;
    TailShape tail;
};

SourceEntryShape SourceShape(uint16_t fv, bool trayUnit) {
    // A tray unit's source in format 293 gets a shift of 4 and 40 fixed bytes; the same source in
    // id 24 keeps 0 and 36.
    uint32_t shift = trayUnit && fv >= kFmtUnitNameBlocks ? 4 : 0;
    return {shift, SourceTail(36 + shift)};
}

// This and the following Put functions take the format and shape instead of a BuildContext, so
// that BuildSource can use them for id 24 and ReadTraySources for the sources nested in a unit.
void PutSourceRecord(FieldReader& e, uint16_t fv, const SourceEntryShape& s, uint8_t* rec) {
    PutMediaSourceRecord(e, fv, s.tail, s.shift, std::size(PaperSourceRecord{}.mediaIds), rec);
}
void PutSourceName(FieldReader& e, uint16_t fv, const SourceEntryShape& s, uint8_t* rec) {
    PutNameRecord(e, ParseTail(e, fv, s.tail).name, rec, 0, false);
}
void PutSourceModes(FieldReader& e, uint16_t fv, const SourceEntryShape& s, uint8_t* rec) {
    PutModeList(e, ParseTail(e, fv, s.tail), rec);
}
void PutSourceLink(FieldReader& e, uint16_t fv, const SourceEntryShape& s, uint8_t* rec) {
    PutLinkRecord(e, ParseTail(e, fv, s.tail), s.shift, rec);
}
// The two cover texts follow the three values after list D.
void PutSourceCoverTexts(FieldReader& e, uint16_t fv, const SourceEntryShape& s, uint8_t* rec) {
    // The three link values take 12 bytes, so the front text lies at after + 12 and the back text
    // at after + 44. The second ends at after + 76, which agrees with the 12 + 64 bytes added when
    // tray sources are measured.
    EntryTail t = ParseTail(e, fv, s.tail);
    using R = SourceCoverTextsRecord;
    SET_FIELD(rec, R, id, e.U32(0));
    e.Text(t.after + 12, 32, TEXT_FIELD(rec, R, frontCover), TEXT_CAPACITY(R, frontCover));
    e.Text(t.after + 44, 32, TEXT_FIELD(rec, R, backCover), TEXT_CAPACITY(R, backCover));
}

using SourcePut = void (*)(FieldReader&, uint16_t, const SourceEntryShape&, uint8_t*);

// Turns a Put function into a builder for the selector table. The false selects the id 24 layout,
// without the per-unit flags.
template <SourcePut kPut>
bool BuildSource(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
    kPut(e, ctx.formatVersion, SourceShape(ctx.formatVersion, false), rec);
    return true;
}

// Selectors 3 to 7 have the same numbers and records as in kTraySourceSelectors, so a change to
// one table usually concerns the other.
constexpr ListSelector kSourceSelectors[] = {
    {1, sizeof(IdValueRecord), kFmtOldest, SelectorForm::kPerEntry, BuildIdValue},
    {2, sizeof(DefaultIdRecord), kFmtOldest, SelectorForm::kBlock, BuildSectionWord4},
    {3, sizeof(PaperSourceRecord), kFmtOldest, SelectorForm::kPerEntry,
     BuildSource<PutSourceRecord>},
    {4, sizeof(InfoNameRecord), kFmtNameBlocks, SelectorForm::kPerEntry,
     BuildSource<PutSourceName>},
    {5, sizeof(ModeListRecord), kFmtModesNotAllowed, SelectorForm::kPerEntry,
     BuildSource<PutSourceModes>},
    {6, sizeof(LinkRecord), kFmtLinkValues, SelectorForm::kPerEntry, BuildSource<PutSourceLink>},
    {7, sizeof(SourceCoverTextsRecord), kFmtCoverTexts, SelectorForm::kPerEntry,
     BuildSource<PutSourceCoverTexts>},
};

// ---------------------------------------------------------------------------
// Optional tray units, id 26

uint64_t UnitFixedFields(uint16_t fv) {
    // The newer layout adds the 16-byte name that BuildUnitName reads at offset 16, after the four
    // words, which moves list E from 16 to 32.
    return fv >= kFmtTrayNames ? 32 : 16;
}

// An entry holds four words, an optional name, list E, a source count and then the sources
// themselves. The sources vary in length, so the id of one is found by measuring those before it.
bool BuildUnitRecord(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
    using R = OptionalTrayRecord;
    const uint16_t fv = ctx.formatVersion;
    SET_FIELD(rec, R, unitId, e.U32(0));
    SET_FIELD(rec, R, value4, e.U32(4));
    SET_FIELD(rec, R, flags, e.U32(8));
    SET_FIELD(rec, R, value12, e.U32(12));
    // The returned offset is taken as the end of list E, where the source count stands.
    uint64_t p = CopyCountedList(e, UnitFixedFields(fv), 4, rec, offsetof(R, listECount),
                                 offsetof(R, listE));
    uint32_t k = e.U32(p);
    // The record reports at most 4 sources, and sourceCount is the reduced number: a unit with 6
    // gives 4. ReadTraySources walks the full number.
    uint32_t shown = k < 4 ? k : 4;
    SET_FIELD(rec, R, sourceCount, shown);
    p += 4;
    const SourceEntryShape shape = SourceShape(fv, true);
    for (uint32_t i = 0; i < shown && e.ok(); ++i) {
        SET_ELEMENT(rec, R, sourceIds, i, e.U32(p));
        // Tail offsets count from the start of a source, so it gets its own reader. Its length is
        // not known yet, so the reader spans the rest of the unit.
        FieldReader src(ViewOf(ctx.image), e.start() + static_cast<uint32_t>(p), e.length() - p);
        EntryTail t = ParseTail(src, fv, shape.tail);
        // No length is stored for a source; it follows from the tail plus the parts this format
        // adds. With t.after at 60 and both parts there, the next source begins 60 + 12 + 64 = 136
        // bytes further on.
        uint64_t end = t.after + (fv >= kFmtLinkValues ? 12 : 0) + (fv >= kFmtCoverTexts ? 64 : 0);
        if (!src.ok() || end > src.length()) return false;
        p += end;
    }
    return true;
}

bool BuildUnitName(const BuildContext&, FieldReader& e, uint8_t* rec) {
    using R = OptionalTrayNameRecord;
    SET_FIELD(rec, R, unitId, e.U32(0));
    SET_FIELD(rec, R, value4, e.U32(4));
    SET_FIELD(rec, R, flags, e.U32(8));
    e.Text(16, 16, TEXT_FIELD(rec, R, name), TEXT_CAPACITY(R, name));
    return true;
}

// Selectors 3 to 8 do not appear here because ReadOptionalTrays looks them up in
// kTraySourceSelectors first.
constexpr ListSelector kUnitSelectors[] = {
    {1, sizeof(IdValueRecord), kFmtOldest, SelectorForm::kPerEntry, BuildIdValue},
    {2, sizeof(OptionalTrayRecord), kFmtOldest, SelectorForm::kPerEntry, BuildUnitRecord},
    {9, sizeof(OptionalTrayNameRecord), kFmtTrayNames, SelectorForm::kPerEntry, BuildUnitName},
};

// Describes a selector whose records come from the sources inside the units. The size is what the
// frame is told for a record, so it must match the type that put writes.
struct TraySourceSelector {
    DWORD selector;
    DWORD recordSize;
    uint16_t minFormat;
    SourcePut put;  // null: selector 8
};

constexpr TraySourceSelector kTraySourceSelectors[] = {
    {3, sizeof(PaperSourceRecord), kFmtOldest, PutSourceRecord},
    {4, sizeof(InfoNameRecord), kFmtNameBlocks, PutSourceName},
    {5, sizeof(ModeListRecord), kFmtModesNotAllowed, PutSourceModes},
    {6, sizeof(LinkRecord), kFmtLinkValues, PutSourceLink},
    {7, sizeof(SourceCoverTextsRecord), kFmtCoverTexts, PutSourceCoverTexts},
    {8, sizeof(TraySourceUnitRecord), kFmtUnitNameBlocks, nullptr},
};

// Source selectors: one record per source of every unit, counted over all
// units; with an index the walk ends at the first source with that id.
DWORD ReadTraySources(const QueryArgs& q, const TraySourceSelector& sel) {
    InfoCursor opened;
    opened.selector = static_cast<uint16_t>(q.selector);
    if (DWORD r = BeginInfoList(q.image, q.infoId, &opened)) return r;
    const uint16_t fv = q.image->formatVersion;
    // The list is opened before the format is tested, so an error from opening it is reported
    // ahead of a selector that the format does not offer.
    if (fv < sel.minFormat) return NotOffered(q);
    if (DWORD r = ValidateListWalk(q.image, opened)) return r;
    const SpecView view = ViewOf(q.image);
    const SourceEntryShape shape = SourceShape(fv, true);

    auto produce = [&](RecordSink& sink) -> DWORD {
        // Starting from a copy leaves opened untouched, so the function begins at the first unit
        // however often it is run.
        InfoCursor c = opened;
        while (c.hasCurrent) {
            uint64_t length;
            if (EntryLength(q.image, c, &length) != Step::kEntry) return kBadData;
            FieldReader unit(view, c.current, length);
            const uint32_t unitId = unit.U32(0);
            uint64_t p = SkipCountedList(unit, UnitFixedFields(fv), 4);
            const uint32_t k = unit.U32(p);
            p += 4;
            for (uint32_t i = 0; i < k; ++i) {
                // This has to come before the subtraction below: the lengths are unsigned, and an
                // offset past the end would turn into a huge length.
                if (!unit.ok() || p > unit.length()) return kBadData;
                FieldReader src(view, unit.start() + static_cast<uint32_t>(p), unit.length() - p);
                EntryTail t = ParseTail(src, fv, shape.tail);
                const uint64_t end =
                    t.after + (fv >= kFmtLinkValues ? 12 : 0) + (fv >= kFmtCoverTexts ? 64 : 0);
                if (!src.ok() || end > src.length()) return kBadData;
                // Now that the length is known, the source gets a reader that ends with it, so the
                // Put functions work on this source's bytes and not on those of its neighbour.
                FieldReader entry(view, src.start(), end);
                const uint32_t sourceId = entry.U32(0);
                // Index 0 asks for the sources of all units. Otherwise the low 16 bits of the id
                // decide, so id 0x10005 matches index 5.
                if (q.index == 0 || static_cast<uint16_t>(sourceId) == q.index) {
                    // A record is taken from the sink after the match, so skipped sources leave no
                    // gaps in the result.
                    uint8_t* rec = sink.Next();
                    if (sel.put) {
                        sel.put(entry, fv, shape, rec);
                    } else {
                        SET_FIELD(rec, TraySourceUnitRecord, sourceId, sourceId);
                        SET_FIELD(rec, TraySourceUnitRecord, unitId, unitId);
                        // The word at 8 holds the per-unit flags just in the 40-byte layout. The
                        // table offers this selector from kFmtUnitNameBlocks, the same format from
                        // which SourceShape sets the shift.
                        SET_FIELD(rec, TraySourceUnitRecord, unitSourceFlags, entry.U32(8));
                    }
                    if (!entry.ok()) return kBadData;
                    if (q.index != 0) return kOk;
                }
                // Sources that did not match must be stepped over as well, since the next one is
                // found by its distance from this one.
                p += end;
            }
            // If reading the count failed, the loop above may not have run at all, so the failure
            // has to be caught here.
            if (!unit.ok()) return kBadData;
            // Reaching the end of the list is not an error; the loop condition then ends the walk.
            if (NextInfoEntry(q.image, &c) == Step::kBadData) return kBadData;
        }
        return kOk;
    };
    // The walk returns kOk even if no source matched, so the frame is told separately how to
    // report an empty result.
    return RunNestedFrame(q, sel.recordSize, sel.selector == 3, NoRecords::kNotFound, produce);
}

}  // namespace

// The one table here that brings its own match function, so that paper ids are compared in full.
DWORD ReadPaperSizes(const QueryArgs& q) {
    return RunCheckedListFrame(q, {kPaperSelectors, PaperIdMatch});
}

// Serves both the custom and the long paper limits; the query's id selects the section.
DWORD ReadPaperSizeLimits(const QueryArgs& q) {
    return RunCheckedListFrame(q, {kLimitsSelectors});
}

DWORD ReadMediaTypes(const QueryArgs& q) {
    return RunCheckedListFrame(q, {kMediaSelectors});
}

DWORD ReadPaperSources(const QueryArgs& q) {
    return RunCheckedListFrame(q, {kSourceSelectors});
}

// Selectors that concern sources are looked up first, as they need the nested walk. The rest,
// including unknown numbers, go to the ordinary list of units.
DWORD ReadOptionalTrays(const QueryArgs& q) {
    for (const TraySourceSelector& s : kTraySourceSelectors) {
        if (s.selector == q.selector) return ReadTraySources(q, s);
    }
    return RunCheckedListFrame(q, {kUnitSelectors});
}

}  // namespace mdlspec
