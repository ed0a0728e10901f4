// The model's rendering data: TrueType font table (id 39), resolutions (41),
// print modes (42), threshold matrices (43), toner save modes (46), halftone
// modes (47), 256-byte tables (69) and keyed resource ids (70).
#include <cstring>
#include <iterator>

#include "mdlspec/src/query.h"

namespace mdlspec {
namespace {

// A 1-based position instead of a key (ids 39 selectors 2 and 4).
bool ByPosition(FieldReader&, uint32_t position, WORD index) {
    // The comparison runs at 32 bits, so a position beyond 65535 simply cannot match a WORD index
    // instead of wrapping round to an early entry.
    return position == index;
}

// {u32 n; u32 value[n]} at off of the entry: a u16 count clamped to max and
// the low 16 bits of up to max values. Returns the offset past the stored list.
uint64_t CopyCountedShorts(FieldReader& entry, uint64_t off, uint8_t* countOut, uint8_t* valuesOut,
                           uint32_t max) {
    const uint32_t n = entry.U32(off);
    // The count written out is the clamped one, so a reader of the record can use it directly as
    // the number of filled values. With max 8 and a stored n of 10, count becomes 8 and the last
    // two values are dropped.
    const uint32_t copied = n < max ? n : max;
    PutU16(countOut, 0, copied);
    for (uint32_t i = 0; i < copied && entry.ok(); ++i)
        PutU16(valuesOut, 2 * i, entry.U32(off + 4 + 4 * uint64_t(i)));
    // This uses the stored n, not the clamped one, because a following list starts after the
    // dropped values too. The product is 64-bit: n = 0x40000000 would otherwise wrap to 0 and
    // point back into this list.
    return off + 4 + 4 * uint64_t(n);
}

// ---- id 39 ------------------------------------------------------------------

uint64_t FontEntryLength(uint16_t fv) {
    // An entry is a 64-byte name, two words and a 32-byte device name, together 104 bytes. From
    // kFmtUserPapers on a second 64-byte name follows, which gives 168.
    return fv >= kFmtUserPapers ? 168 : 104;
}

// Block selectors read from the start of the section, where these three words stand in front of
// the entries.
bool BuildFontHeader(const BuildContext&, FieldReader& s, uint8_t* rec) {
    using R = FontTableHeaderRecord;
    SET_FIELD(rec, R, flags, s.U32(0));
    SET_FIELD(rec, R, value4, s.U32(4));
    SET_FIELD(rec, R, count, s.U32(8));
    return true;
}

// The u32 stored after the last entry (format 282 on).
bool BuildFontTrailer(const BuildContext& ctx, FieldReader& s, uint8_t* rec) {
    using R = FontTableTrailerRecord;
    SET_FIELD(rec, R, flags, s.U32(0));
    SET_FIELD(rec, R, value4, s.U32(4));
    const int32_t count = s.I32(8);
    if (count <= 0) return false;  // the opened list holds at least one entry
    // The entries start at 12, so two entries of 104 bytes put the trailer at 12 + 208 = 220, and
    // two of 168 bytes at 348. The check above also keeps a negative count from turning into a
    // huge unsigned offset.
    SET_FIELD(rec, R, trailer, s.U32(12 + uint64_t(count) * FontEntryLength(ctx.formatVersion)));
    return true;
}

// Shared by selectors 2 and 4, which differ just in where the name is read: 0 for the first name,
// 104 for the second. The value, the font id and the device name sit between the two names at the
// same offsets in both entry lengths.
void BuildFont(FieldReader& e, uint64_t nameAt, uint8_t* rec) {
    using R = TrueTypeFontRecord;
    e.Text(nameAt, 64, TEXT_FIELD(rec, R, name), TEXT_CAPACITY(R, name));
    e.Text(72, 32, TEXT_FIELD(rec, R, deviceName), TEXT_CAPACITY(R, deviceName));
    SET_FIELD(rec, R, value, e.U32(64));
    SET_FIELD(rec, R, fontId, e.U32(68));
}
bool BuildFontFirstName(const BuildContext&, FieldReader& e, uint8_t* rec) {
    BuildFont(e, 0, rec);
    return true;
}
// Offset 104 lies inside the entry only in its 168-byte form. The minimum format of selector 4
// must therefore stay in step with the threshold in FontEntryLength.
bool BuildFontSecondName(const BuildContext&, FieldReader& e, uint8_t* rec) {
    BuildFont(e, 104, rec);
    return true;
}

// Each row gives the selector, its record size, the oldest format that has it, the form and the
// builder. The form decides what the builder's offsets mean: from the section start for kBlock,
// from the entry start for kPerEntry.
constexpr ListSelector kFontSelectors[] = {
    {1, sizeof(FontTableHeaderRecord), kFmtOldest, SelectorForm::kBlock, BuildFontHeader},
    {2, sizeof(TrueTypeFontRecord), kFmtOldest, SelectorForm::kPerEntry, BuildFontFirstName},
    {3, sizeof(FontTableTrailerRecord), kFmtModesNotAllowed, SelectorForm::kBlock,
     BuildFontTrailer},
    {4, sizeof(TrueTypeFontRecord), kFmtUserPapers, SelectorForm::kPerEntry, BuildFontSecondName},
};

// ---- id 41 ------------------------------------------------------------------

// The x and y resolution of resolution id `id`, as selector 2 with that index
// gives them. false only for bad data; an absent entry leaves both 0.
bool ResolutionOf(const ModelSpecFile* image, WORD id, uint32_t* x, uint32_t* y) {
    // Room for exactly one record, which is enough because the query below asks for a single id.
    uint8_t rec[sizeof(ResolutionRecord)] = {};
    DWORD size = sizeof(rec);
    DWORD count = 0;
    *x = 0;
    *y = 0;
    const DWORD r = ReadResolutions({image, MI_RESOLUTIONS, id, 2, rec, &size, &count});
    if (r == kBadData) return false;
    // Any other failure counts as "no such entry": the caller gets 0 by 0 and still delivers its
    // record. Bad data was separated out above because it must fail the whole query.
    if (r != kOk || count == 0) return true;
    *x = SpecView::Le32(FIELD_AT(rec, ResolutionRecord, xDpi));
    *y = SpecView::Le32(FIELD_AT(rec, ResolutionRecord, yDpi));
    return true;
}

// Selector 1 is completed with a nested selector 2 query for the default id. BuildResolution reads
// nothing but its own entry, so the nesting ends there.
bool BuildResolutionDefault(const BuildContext& ctx, FieldReader& s, uint8_t* rec) {
    using R = ResolutionDefaultRecord;
    const uint32_t def = s.U32(8);
    SET_FIELD(rec, R, defaultId, def);
    SET_FIELD(rec, R, value, s.U32(4));
    // Both may start uninitialised because ResolutionOf zeroes them before any of its returns.
    uint32_t x, y;
    if (!ResolutionOf(ctx.image, static_cast<WORD>(def), &x, &y)) return false;
    SET_FIELD(rec, R, xDpi, x);
    SET_FIELD(rec, R, yDpi, y);
    return true;
}

bool BuildResolution(const BuildContext&, FieldReader& e, uint8_t* rec) {
    using R = ResolutionRecord;
    SET_FIELD(rec, R, id, e.U32(0));
    SET_FIELD(rec, R, xDpi, e.U32(4));
    SET_FIELD(rec, R, yDpi, e.U32(8));
    return true;
}

constexpr ListSelector kResolutionSelectors[] = {
    {1, sizeof(ResolutionDefaultRecord), kFmtOldest, SelectorForm::kBlock, BuildResolutionDefault},
    {2, sizeof(ResolutionRecord), kFmtOldest, SelectorForm::kPerEntry, BuildResolution},
};

// ---- id 42 ------------------------------------------------------------------

bool BuildPrintMode(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
    using R = PrintModeRecord;
    const uint32_t id = e.U32(0);
    SET_FIELD(rec, R, id, id);
    SET_FIELD(rec, R, stringId, e.U32(4));
    SET_FIELD(rec, R, value12, e.U32(12));
    SET_FIELD(rec, R, flags, e.U32(16));
    SET_FIELD(rec, R, value20, e.U32(20));
    SET_FIELD(rec, R, value8, e.U32(8));
    SET_FIELD(rec, R, minMemoryMb, e.U32(24));
    // A mode may carry its own resolution (format 262 on); it counts only when
    // both values are set, otherwise the resolution entry of the same id gives it.
    uint32_t x = 0, y = 0;
    // Older entries have no such words, so x and y stay 0 here and the lookup below is forced.
    if (ctx.formatVersion >= kFmtPrintModeDpi) {
        x = e.U32(28);
        y = e.U32(32);
    }
    // The pair is replaced as a whole: a stored 600 by 0 does not keep its 600, since ResolutionOf
    // overwrites both. If no resolution entry has this id, the record is still given, with 0 by 0.
    if (x == 0 || y == 0) {
        if (!ResolutionOf(ctx.image, static_cast<WORD>(id), &x, &y)) return false;
    }
    SET_FIELD(rec, R, xDpi, x);
    SET_FIELD(rec, R, yDpi, y);
    return true;
}

// The default id is the second word of the section, ahead of the entries, hence the block form.
bool BuildDefaultMode(const BuildContext&, FieldReader& s, uint8_t* rec) {
    SET_FIELD(rec, DefaultModeRecord, id, s.U32(4));
    return true;
}

// Offset 36 is part of an entry only from kFmtPrintModeV36 on. The builder does not test this
// itself; it relies on the minimum format in its table row, as do the other late print mode
// builders.
bool BuildModeValue36(const BuildContext&, FieldReader& e, uint8_t* rec) {
    SET_FIELD(rec, PrintModeValueRecord, id, e.U32(0));
    SET_FIELD(rec, PrintModeValueRecord, value, e.U32(36));
    return true;
}

bool BuildModeValue40(const BuildContext&, FieldReader& e, uint8_t* rec) {
    SET_FIELD(rec, PrintModeValueRecord, id, e.U32(0));
    SET_FIELD(rec, PrintModeValueRecord, value, e.U32(40));
    return true;
}

bool BuildModeValues44(const BuildContext&, FieldReader& e, uint8_t* rec) {
    using R = PrintModeValues44Record;
    SET_FIELD(rec, R, id, e.U32(0));
    SET_FIELD(rec, R, value44, e.U32(44));
    SET_FIELD(rec, R, value48, e.U32(48));
    return true;
}

// The three lists lie back to back from offset 52, so the start of each depends on the stored
// length of the one before. With two values in the first list the second starts at 52 + 4 + 8 =
// 64, and if that one is empty the third starts at 68. The lists must be read in this order.
bool BuildModeLists(const BuildContext&, FieldReader& e, uint8_t* rec) {
    using R = PrintModeListsRecord;
    SET_FIELD(rec, R, id, e.U32(0));
    uint64_t off = CopyCountedShorts(e, 52, FIELD_AT(rec, R, count1), FIELD_AT(rec, R, list1),
                                     std::size(R{}.list1));
    off = CopyCountedShorts(e, off, FIELD_AT(rec, R, count2), FIELD_AT(rec, R, list2),
                            std::size(R{}.list2));
    CopyCountedShorts(e, off, FIELD_AT(rec, R, count3), FIELD_AT(rec, R, list3),
                      std::size(R{}.list3));
    return true;
}

// ReadPrintModes scans this table itself for selectors 3 to 6, so a changed minimum format takes
// effect there as well as in the common frame.
constexpr ListSelector kPrintModeSelectors[] = {
    {1, sizeof(PrintModeRecord), kFmtOldest, SelectorForm::kPerEntry, BuildPrintMode},
    {2, sizeof(DefaultModeRecord), kFmtOldest, SelectorForm::kBlock, BuildDefaultMode},
    {3, sizeof(PrintModeValueRecord), kFmtPrintModeV36, SelectorForm::kPerEntry, BuildModeValue36},
    {4, sizeof(PrintModeValueRecord), kFmtPrintModeV40, SelectorForm::kPerEntry, BuildModeValue40},
    {5, sizeof(PrintModeValues44Record), kFmtPrintModeV44, SelectorForm::kPerEntry,
     BuildModeValues44},
    {6, sizeof(PrintModeListsRecord), kFmtModesNotAllowed, SelectorForm::kPerEntry, BuildModeLists},
};

// ---- id 43 ------------------------------------------------------------------

bool BuildMatrixHeader(const BuildContext&, FieldReader& e, uint8_t* rec) {
    SET_FIELD(rec, DitherMatrixHeaderRecord, id, e.U32(0));
    SET_FIELD(rec, DitherMatrixHeaderRecord, value, e.U32(12));
    return true;
}

bool BuildMatrix(const BuildContext&, FieldReader& e, uint8_t* rec) {
    const uint32_t width = e.U32(4);
    const uint32_t height = e.U32(8);
    using R = DitherMatrixRecord;
    SET_FIELD(rec, R, id, e.U32(0));
    SET_FIELD(rec, R, value, e.U32(12));
    SET_FIELD(rec, R, width, width);
    SET_FIELD(rec, R, height, height);
    // The record holds at most 4096 cells; a larger matrix gives its first ones.
    const uint64_t cells = uint64_t(width) * height;
    // For 128 by 64 the product is 8192 and 4096 cells are copied, while width and height still
    // report the stored size. The product is formed in 64 bits because 65536 by 65536 would wrap
    // to 0 in 32.
    const uint64_t n = cells < sizeof(R::cells) ? cells : sizeof(R::cells);
    // A matrix with no width or no height is a valid record without cells, not an error.
    if (n == 0) return true;
    // All n cells must be there: a null result fails the record rather than delivering part of a
    // matrix.
    const uint8_t* src = e.Bytes(16, n);
    if (!src) return false;
    std::memcpy(FIELD_AT(rec, R, cells), src, static_cast<size_t>(n));
    return true;
}

constexpr ListSelector kMatrixSelectors[] = {
    {1, sizeof(DitherMatrixHeaderRecord), kFmtOldest, SelectorForm::kPerEntry, BuildMatrixHeader},
    {2, sizeof(DitherMatrixRecord), kFmtOldest, SelectorForm::kPerEntry, BuildMatrix},
};

// ---- id 46 ------------------------------------------------------------------

bool BuildTonerFlags(const BuildContext&, FieldReader& s, uint8_t* rec) {
    SET_FIELD(rec, TonerSaveFlagsRecord, flags, s.U32(0));
    return true;
}

bool BuildTonerMode(const BuildContext&, FieldReader& e, uint8_t* rec) {
    SET_FIELD(rec, TonerSaveModeRecord, mode, e.U32(0));
    return true;
}

// The value and the two texts stored after the entries (format 299 on).
bool BuildTonerTexts(const BuildContext&, FieldReader& s, uint8_t* rec) {
    using R = TonerSaveTextsRecord;
    SET_FIELD(rec, R, flags, s.U32(0));
    const int32_t count = s.I32(4);
    // Two words precede the 4-byte entries, so three entries put the value at 8 + 12 = 20, the
    // first text at 24 and the second at 56. A zero or negative count is taken as no entries, with
    // the value at 8.
    const uint64_t after = 8 + 4 * uint64_t(count > 0 ? count : 0);
    SET_FIELD(rec, R, value, s.U32(after));
    s.Text(after + 4, 32, TEXT_FIELD(rec, R, text1), TEXT_CAPACITY(R, text1));
    s.Text(after + 36, 32, TEXT_FIELD(rec, R, text2), TEXT_CAPACITY(R, text2));
    return true;
}

constexpr ListSelector kTonerSelectors[] = {
    {1, sizeof(TonerSaveFlagsRecord), kFmtOldest, SelectorForm::kBlock, BuildTonerFlags},
    {2, sizeof(TonerSaveModeRecord), kFmtOldest, SelectorForm::kPerEntry, BuildTonerMode},
    {3, sizeof(TonerSaveTextsRecord), kFmtTrayNames, SelectorForm::kBlock, BuildTonerTexts},
};

// ---- id 47 ------------------------------------------------------------------

bool BuildDefaultHalftone(const BuildContext&, FieldReader& s, uint8_t* rec) {
    SET_FIELD(rec, DefaultModeRecord, id, s.U32(4));
    return true;
}

// Before format 269 an entry is only its id; later the threshold matrix id.
bool BuildHalftoneMatrixId(const BuildContext& ctx, FieldReader& e, uint8_t* rec) {
    SET_FIELD(rec, HalftoneMatrixRecord, matrixId,
              ctx.formatVersion >= kFmtHalftoneMatrix ? e.U32(8) : e.U32(0));
    return true;
}

// Shares its record type with selector 5 but leaves value16 unset, since this selector is offered
// from an earlier point in the entry's growth.
bool BuildHalftoneValues(const BuildContext&, FieldReader& e, uint8_t* rec) {
    using R = HalftoneValuesRecord;
    SET_FIELD(rec, R, id, e.U32(0));
    SET_FIELD(rec, R, value, e.U32(4));
    SET_FIELD(rec, R, matrixId, e.U32(8));
    return true;
}

bool BuildHalftoneFlags(const BuildContext&, FieldReader& e, uint8_t* rec) {
    SET_FIELD(rec, HalftoneFlagsRecord, id, e.U32(0));
    SET_FIELD(rec, HalftoneFlagsRecord, modeFlags, e.U32(12));
    return true;
}

bool BuildHalftoneValues16(const BuildContext&, FieldReader& e, uint8_t* rec) {
    using R = HalftoneValuesRecord;
    SET_FIELD(rec, R, id, e.U32(0));
    SET_FIELD(rec, R, value, e.U32(4));
    SET_FIELD(rec, R, matrixId, e.U32(8));
    SET_FIELD(rec, R, value16, e.U32(16));
    return true;
}

// Reads the section words at 4 and 8. The first is the same default id that selector 1 returns
// alone.
bool BuildHalftoneDefaults(const BuildContext&, FieldReader& s, uint8_t* rec) {
    SET_FIELD(rec, HalftoneDefaultsRecord, defaultId, s.U32(4));
    SET_FIELD(rec, HalftoneDefaultsRecord, value, s.U32(8));
    return true;
}

constexpr ListSelector kHalftoneSelectors[] = {
    {1, sizeof(DefaultModeRecord), kFmtOldest, SelectorForm::kBlock, BuildDefaultHalftone},
    {2, sizeof(HalftoneMatrixRecord), kFmtOldest, SelectorForm::kPerEntry, BuildHalftoneMatrixId},
    {3, sizeof(HalftoneValuesRecord), kFmtHalftoneMatrix, SelectorForm::kPerEntry,
     BuildHalftoneValues},
    {4, sizeof(HalftoneFlagsRecord), kFmtHalftoneModeFlags, SelectorForm::kPerEntry,
     BuildHalftoneFlags},
    {5, sizeof(HalftoneValuesRecord), kFmtHalftoneV16, SelectorForm::kPerEntry,
     BuildHalftoneValues16},
    {6, sizeof(HalftoneDefaultsRecord), kFmtContrast, SelectorForm::kBlock, BuildHalftoneDefaults},
};

// ---- ids 69 and 70 ----------------------------------------------------------

bool BuildByteTable(const BuildContext&, FieldReader& e, uint8_t* rec) {
    using R = ByteTableRecord;
    SET_FIELD(rec, R, id, e.U32(0));
    SET_FIELD(rec, R, value, e.U32(4));
    // The table is fetched in one piece, so an entry too short for it fails and no partly filled
    // table is returned.
    const uint8_t* table = e.Bytes(8, sizeof(R::table));
    if (!table) return false;
    std::memcpy(FIELD_AT(rec, R, table), table, sizeof(R::table));
    return true;
}

constexpr ListSelector kByteTableSelectors[] = {
    {1, sizeof(ByteTableRecord), kFmtOldest, SelectorForm::kPerEntry, BuildByteTable},
};

bool BuildResourceId(const BuildContext&, FieldReader& e, uint8_t* rec) {
    SET_FIELD(rec, ResourceIdRecord, key, e.U32(0));
    SET_FIELD(rec, ResourceIdRecord, resourceId, e.U32(4));
    return true;
}

constexpr ListSelector kResourceIdSelectors[] = {
    {1, sizeof(ResourceIdRecord), kFmtOldest, SelectorForm::kPerEntry, BuildResourceId},
};

}  // namespace

// A font entry opens with its name text, so its first word cannot serve as a key. ByPosition
// replaces the key match for that reason.
DWORD ReadTrueTypeFontTable(const QueryArgs& q) {
    return RunListFrame(q, {kFontSelectors, ByPosition});
}

// ResolutionOf also calls this with selector 2, so a change to that selector's answer reaches the
// default resolution and the print modes too.
DWORD ReadResolutions(const QueryArgs& q) {
    return RunListFrame(q, {kResolutionSelectors});
}

DWORD ReadPrintModes(const QueryArgs& q) {
    // The later selectors refuse an older format without touching the count.
    if (q.selector >= 3 && q.selector <= 6) {
        InfoCursor cursor;
        cursor.selector = static_cast<uint16_t>(q.selector);
        // Opening the list first lets its own errors win over kNotSupported, and the format below
        // is read only once this has succeeded.
        if (DWORD r = BeginInfoList(q.image, q.infoId, &cursor)) return r;
        for (const ListSelector& s : kPrintModeSelectors) {
            if (s.selector == q.selector && q.image->formatVersion < s.minFormat)
                return kNotSupported;
        }
    }
    // Selectors 1 and 2, unknown selectors, and later ones whose format is new enough all end up
    // here.
    return RunListFrame(q, {kPrintModeSelectors});
}

DWORD ReadDitherMatrices(const QueryArgs& q) {
    return RunListFrame(q, {kMatrixSelectors});
}

DWORD ReadTonerSaveModes(const QueryArgs& q) {
    // The texts came with format 299; an older or missing image is refused
    // before its section is looked up (a damaged header still answers 13).
    if (q.selector == 3) {
        if (q.image) {
            // An error in the header takes precedence over the format answer below.
            if (DWORD r = CheckHeader(q.image)) return r;
        }
        if (FormatOf(q.image) < kFmtTrayNames) {
            // Unlike the format refusal in ReadPrintModes, this one resets the count to 0.
            if (q.count) *q.count = 0;
            return kNotSupported;
        }
    }
    return RunListFrame(q, {kTonerSelectors});
}

DWORD ReadHalftoneModes(const QueryArgs& q) {
    return RunListFrame(q, {kHalftoneSelectors});
}

DWORD ReadByteTables(const QueryArgs& q) {
    return RunListFrame(q, {kByteTableSelectors});
}

DWORD ReadResourceIds(const QueryArgs& q) {
    return RunListFrame(q, {kResourceIdSelectors});
}

}  // namespace mdlspec
