// Fixed model information blocks: a section is a run of u32 values, and each
// (id, selector) copies some of them, whole or as their low 16 bits, to fixed
// offsets of the caller's record.
#include <cstddef>
#include <cstring>
#include <span>
#include <type_traits>

#include "mdlspec/modelspec.h"
#include "mdlspec/src/query.h"

namespace mdlspec {
namespace {

// Copies fixed-layout sections of a model image into caller records, driven by tables instead of
// code per id. FieldMap arrays pair section offsets with record offsets, and kLayouts ties each
// array to an id, a selector, a record size and format ranges. ReadFixedInfoBlock checks the
// header, picks the row for the image's format, finds the section, bounds-checks it, and then
// either reports the record size or copies field by field. Field widths come from the record types
// at compile time, and a static_assert checks the table against the record sizes. A new block
// normally needs just a field array and a row.
enum class Kind : uint8_t {
    kU32,     // the stored u32 whole
    kU16,     // its low 16 bits
    kText32,  // a char[32] text
};

// Both offsets are one byte wide. The largest section offset in use is 120, and since entries are
// brace-initialized from constants, an offset above 255 fails to compile as a narrowing conversion
// instead of wrapping.
struct FieldMap {
    uint8_t src;  // offset in the section
    uint8_t dst;  // offset in the record
    Kind kind;
};

// The stored width of a record field decides how much of the section's u32 it
// takes.
template <typename Field>
constexpr Kind KindOf() {
    if constexpr (std::is_same_v<Field, char[32]>) {
        return Kind::kText32;
    } else {
        // Rejects other field types at compile time, so the size test below has just two cases to
        // tell apart: 4 bytes for DWORD and 2 for WORD. A record field of a new type needs its own
        // Kind and a matching case in the copy loop.
        static_assert(std::is_same_v<Field, DWORD> || std::is_same_v<Field, WORD>,
                      "fixed blocks hold u32, u16 and char[32] fields");
        return sizeof(Field) == 4 ? Kind::kU32 : Kind::kU16;
    }
}

}  // namespace
}  // namespace mdlspec

// The section's u32 at `src` into Record::field, or into Record::field[i].
#define FIELD(src, Record, field)                                                  \
    ::mdlspec::FieldMap {                                                          \
        src, offsetof(Record, field), ::mdlspec::KindOf<decltype(Record::field)>() \
    }
// The source offset is given by hand because section values are 4 bytes apart whatever the
// record's element width. For a WORD array, index 3 lands 6 bytes into the field, while its source
// is typically 12 bytes past that of index 0.
#define ELEMENT(src, Record, field, i)                                                             \
    ::mdlspec::FieldMap {                                                                          \
        src,                                                                                       \
            offsetof(Record, field) + sizeof(std::remove_extent_t<decltype(Record::field)>) * (i), \
            ::mdlspec::KindOf<std::remove_extent_t<decltype(Record::field)>>()                     \
    }

namespace mdlspec {
namespace {

// Two separate format tests live here: minFormat decides whether the selector exists at all, and
// fromFormat to toFormat, both inclusive, decides which layout reads it. The span does not own its
// entries, so it must point at arrays with static lifetime like the ones below.
struct BlockLayout {
    WORD id;
    DWORD selector;
    // Serves both as the smallest buffer accepted and as the size reported back to the caller.
    DWORD size;
    uint16_t minFormat;   // first format that offers the selector
    uint16_t fromFormat;  // this layout applies from ...
    uint16_t toFormat;    // ... to this format
    std::span<const FieldMap> fields;
};

// Upper bound for layouts that have not changed since. A format above it would match no layout and
// be answered with kNotSupported, so the constant has to grow along with the supported formats.
constexpr uint16_t kAny = kModelSpecMaxFormat;

constexpr FieldMap kFlagsWord[] = {FIELD(0, FlagsWordRecord, flags)};
constexpr FieldMap kMaxCopies[] = {FIELD(0, MaxCopiesRecord, maxCopies)};
// Shared by rows of many unrelated ids, as are the other plain word layouts. Changing an offset
// here changes the result for each of those ids; a block that departs from the pattern needs its
// own array.
constexpr FieldMap kTwoWords[] = {FIELD(0, TwoWordsRecord, word0), FIELD(4, TwoWordsRecord, word4)};
constexpr FieldMap kThreeWords[] = {FIELD(0, ThreeWordsRecord, word0),
                                    FIELD(4, ThreeWordsRecord, word4),
                                    FIELD(8, ThreeWordsRecord, word8)};
constexpr FieldMap kFourWords[] = {
    ELEMENT(0, FourWordsRecord, words, 0), ELEMENT(4, FourWordsRecord, words, 1),
    ELEMENT(8, FourWordsRecord, words, 2), ELEMENT(12, FourWordsRecord, words, 3)};
constexpr FieldMap kCoverPages[] = {
    ELEMENT(0, CoverPagesRecord, words, 0), ELEMENT(4, CoverPagesRecord, words, 1),
    ELEMENT(8, CoverPagesRecord, words, 2), ELEMENT(12, CoverPagesRecord, words, 3),
    ELEMENT(16, CoverPagesRecord, words, 4)};
constexpr FieldMap kBookletWords[] = {
    ELEMENT(0, BookletWordsRecord, words, 0),  ELEMENT(4, BookletWordsRecord, words, 1),
    ELEMENT(8, BookletWordsRecord, words, 2),  ELEMENT(12, BookletWordsRecord, words, 3),
    ELEMENT(16, BookletWordsRecord, words, 4), ELEMENT(20, BookletWordsRecord, words, 5),
    ELEMENT(24, BookletWordsRecord, words, 6)};

// A flags word and one 16-bit value, taken from section +4 unless named.
constexpr FieldMap kFlagsValue[] = {FIELD(0, FlagsValueRecord, flags),
                                    FIELD(4, FlagsValueRecord, value)};
// Reads three consecutive u32 values, but how much of each is kept follows from the record's field
// types, so the section must hold 12 bytes even where the record is smaller.
constexpr FieldMap kFlagsTwoValues[] = {FIELD(0, FlagsTwoValuesRecord, flags),
                                        FIELD(4, FlagsTwoValuesRecord, value4),
                                        FIELD(8, FlagsTwoValuesRecord, value8)};

// Extends the layout used by selector 2 of the same id: flags, +4 and +8 are the same, and six
// more values follow from +12 to +32. The section must therefore hold 36 bytes.
constexpr FieldMap kNup3[] = {FIELD(0, NupRecord, flags),        FIELD(4, NupRecord, value4),
                              FIELD(8, NupRecord, value8),       ELEMENT(12, NupRecord, values, 0),
                              ELEMENT(16, NupRecord, values, 1), ELEMENT(20, NupRecord, values, 2),
                              ELEMENT(24, NupRecord, values, 3), ELEMENT(28, NupRecord, values, 4),
                              ELEMENT(32, NupRecord, values, 5)};

// Selectors 1 to 3 of this id read the same section, so a change in its layout moves them
// together. Here the words sit at +8 and +12; in the newer layout they are 12 bytes further on,
// and so are the values of selectors 2 and 3.
constexpr FieldMap kBooklet1Old[] = {
    FIELD(0, BookletRecord, flags), FIELD(4, BookletRecord, value4),
    ELEMENT(8, BookletRecord, words, 0), ELEMENT(12, BookletRecord, words, 1)};
// The u32 values at +8, +12 and +16 are not copied by this layout. The last word starts at +24, so
// the section must hold 28 bytes, against 16 for the older layout.
constexpr FieldMap kBooklet1New[] = {
    FIELD(0, BookletRecord, flags), FIELD(4, BookletRecord, value4),
    ELEMENT(20, BookletRecord, words, 0), ELEMENT(24, BookletRecord, words, 1)};
constexpr FieldMap kBooklet2Old[] = {FIELD(0, FlagsValueRecord, flags),
                                     FIELD(16, FlagsValueRecord, value)};
// The u32 at +28 is also the first gutter value of selector 3 in the same formats, just as +16
// serves both in the older layout. The two selectors must be moved together.
constexpr FieldMap kBooklet2New[] = {FIELD(0, FlagsValueRecord, flags),
                                     FIELD(28, FlagsValueRecord, value)};
// The gutter values start at section +16 in format 282 and at +28 from 283.
#define BOOKLET_GUTTER(base)                                                                \
    FIELD(0, BookletGutterRecord, flags), FIELD(base, BookletGutterRecord, defaultInch100), \
        FIELD(base + 4, BookletGutterRecord, maxInch100),                                   \
        FIELD(base + 8, BookletGutterRecord, defaultMm10),                                  \
        FIELD(base + 12, BookletGutterRecord, maxMm10),                                     \
        ELEMENT(base + 16, BookletGutterRecord, words, 0),                                  \
        ELEMENT(base + 20, BookletGutterRecord, words, 1),                                  \
        ELEMENT(base + 24, BookletGutterRecord, words, 2),                                  \
        ELEMENT(base + 28, BookletGutterRecord, words, 3)
// With base 16 the last word is read from +44, so 48 section bytes are needed; with base 28 it is
// read from +60 minus 4, that is +56, so 60 are needed. The record side is the same for both, and
// callers see no difference between formats.
constexpr FieldMap kBooklet3Old[] = {BOOKLET_GUTTER(16)};
constexpr FieldMap kBooklet3New[] = {BOOKLET_GUTTER(28)};
#undef BOOKLET_GUTTER

// Selector 1 of this id already takes +4 and +8; this one repeats the flags and adds the next
// value, at +12.
constexpr FieldMap kZoom2[] = {FIELD(0, FlagsValueRecord, flags),
                               FIELD(12, FlagsValueRecord, value)};

constexpr FieldMap kGrayWeights[] = {ELEMENT(0, GrayWeightsRecord, weights, 0),
                                     ELEMENT(4, GrayWeightsRecord, weights, 1),
                                     ELEMENT(8, GrayWeightsRecord, weights, 2)};
// Starts at +4 because the flags at +0 are what selector 1 of the same id returns.
constexpr FieldMap kDensity2[] = {
    FIELD(4, DensityRecord, minimum), FIELD(8, DensityRecord, maximum),
    FIELD(12, DensityRecord, value12), FIELD(16, DensityRecord, defaultValue)};

// Ten consecutive u32 values, 40 bytes of section. Used at 20 it covers +20 to +59 and at 64 it
// covers +64 to +103, which leaves room for the single values at +60 and +104.
#define CM_VALUES(base, field)                               \
    ELEMENT(base, ColorManagementRecord, field, 0),          \
        ELEMENT(base + 4, ColorManagementRecord, field, 1),  \
        ELEMENT(base + 8, ColorManagementRecord, field, 2),  \
        ELEMENT(base + 12, ColorManagementRecord, field, 3), \
        ELEMENT(base + 16, ColorManagementRecord, field, 4), \
        ELEMENT(base + 20, ColorManagementRecord, field, 5), \
        ELEMENT(base + 24, ColorManagementRecord, field, 6), \
        ELEMENT(base + 28, ColorManagementRecord, field, 7), \
        ELEMENT(base + 32, ColorManagementRecord, field, 8), \
        ELEMENT(base + 36, ColorManagementRecord, field, 9)
constexpr FieldMap kColorManagement[] = {
    FIELD(0, ColorManagementRecord, flags),      FIELD(4, ColorManagementRecord, value4),
    FIELD(8, ColorManagementRecord, value8),     FIELD(12, ColorManagementRecord, value12),
    FIELD(16, ColorManagementRecord, value16),   CM_VALUES(20, values1),
    FIELD(60, ColorManagementRecord, value60),   CM_VALUES(64, values2),
    FIELD(104, ColorManagementRecord, value104), FIELD(108, ColorManagementRecord, value108),
    FIELD(112, ColorManagementRecord, value112), FIELD(116, ColorManagementRecord, value116),
    FIELD(120, ColorManagementRecord, value120)};
#undef CM_VALUES

// The input rules come from section +16 up to format 301, from +48 later.
#define JOB_RULES(base)                                                                        \
    FIELD(0, JobTypeRulesRecord, flags), ELEMENT(4, JobTypeRulesRecord, values, 0),            \
        ELEMENT(8, JobTypeRulesRecord, values, 1), ELEMENT(12, JobTypeRulesRecord, values, 2), \
        ELEMENT(base, JobTypeRulesRecord, rules, 0),                                           \
        ELEMENT(base + 4, JobTypeRulesRecord, rules, 1)
// Needs 24 section bytes, while the newer layout needs 56. The 32-byte shift matches the char[32]
// text that selector 3 reads at +16 in the later formats.
constexpr FieldMap kJob2Old[] = {JOB_RULES(16)};
constexpr FieldMap kJob2New[] = {JOB_RULES(48)};
#undef JOB_RULES
// Two 32-byte texts are mixed in with the u32 values: +16 to +47 and +56 to +87, so the section
// must hold 88 bytes. The values at +48 and +52 are the same ones that selector 2 returns as its
// rules in these formats.
constexpr FieldMap kJob3[] = {
    FIELD(0, JobTypeTextsRecord, flags),       ELEMENT(4, JobTypeTextsRecord, values, 0),
    ELEMENT(8, JobTypeTextsRecord, values, 1), ELEMENT(12, JobTypeTextsRecord, values, 2),
    FIELD(16, JobTypeTextsRecord, text16),     FIELD(48, JobTypeTextsRecord, value48),
    FIELD(52, JobTypeTextsRecord, value52),    FIELD(56, JobTypeTextsRecord, text56)};
constexpr FieldMap kDept2[] = {FIELD(0, DeptCodeRecord, flags), FIELD(4, DeptCodeRecord, value4),
                               FIELD(8, DeptCodeRecord, inputRules),
                               FIELD(12, DeptCodeRecord, maxLength),
                               FIELD(16, DeptCodeRecord, inputFormat)};

constexpr FieldMap kPoster3[] = {
    FIELD(0, PosterRecord, flags), FIELD(4, PosterRecord, defaultInch100),
    FIELD(8, PosterRecord, maxInch100), FIELD(12, PosterRecord, defaultMm10),
    FIELD(16, PosterRecord, maxMm10)};
constexpr FieldMap kContrast[] = {
    FIELD(0, ContrastRecord, flags),    FIELD(4, ContrastRecord, minimum),
    FIELD(8, ContrastRecord, maximum),  FIELD(12, ContrastRecord, value12),
    FIELD(16, ContrastRecord, value16), FIELD(20, ContrastRecord, defaultValue)};

#undef FIELD
#undef ELEMENT

// One row per (id, selector) and, where the layout changes with the format,
// one row per layout.
// A row's record size is its record type's.
#define ROW(id, selector, minFormat, fromFormat, toFormat, Record, fields)    \
    BlockLayout {                                                             \
        id, selector, sizeof(Record), minFormat, fromFormat, toFormat, fields \
    }

// Rows that split one (id, selector) must carry the same minFormat and cover the formats without a
// gap or an overlap. A gap makes an offered selector come back as kNotSupported; in an overlap the
// later row wins. The older row ends at the changing format minus 1, so for id 29 format 282 takes
// the old layout and 283 the new one. Row order otherwise has no effect.
constexpr BlockLayout kLayouts[] = {
    ROW(12, 1, kFmtOldest, kFmtOldest, kAny, FlagsWordRecord, kFlagsWord),
    ROW(13, 1, kFmtOldest, kFmtOldest, kAny, FlagsWordRecord, kFlagsWord),
    ROW(19, 1, kFmtPdlVersion, kFmtOldest, kAny, FlagsWordRecord, kFlagsWord),
    ROW(19, 2, kFmtReverseOrderDefault, kFmtOldest, kAny, TwoWordsRecord, kTwoWords),
    ROW(19, 3, kFmtContrast, kFmtOldest, kAny, ThreeWordsRecord, kThreeWords),
    ROW(23, 1, kFmtOldest, kFmtOldest, kAny, MaxCopiesRecord, kMaxCopies),
    ROW(23, 2, kFmtTrayNames, kFmtOldest, kAny, TwoWordsRecord, kTwoWords),
    ROW(28, 1, kFmtOldest, kFmtOldest, kAny, FlagsWordRecord, kFlagsWord),
    ROW(28, 2, kFmtMediaName2, kFmtOldest, kAny, FlagsTwoValuesRecord, kFlagsTwoValues),
    ROW(28, 3, kFmtModesNotAllowed, kFmtOldest, kAny, NupRecord, kNup3),
    ROW(29, 1, kFmtOldest, kFmtOldest, kFmtFinisherItemLists - 1, BookletRecord, kBooklet1Old),
    ROW(29, 1, kFmtOldest, kFmtFinisherItemLists, kAny, BookletRecord, kBooklet1New),
    ROW(29, 2, kFmtMediaName2, kFmtOldest, kFmtFinisherItemLists - 1, FlagsValueRecord,
        kBooklet2Old),
    ROW(29, 2, kFmtMediaName2, kFmtFinisherItemLists, kAny, FlagsValueRecord, kBooklet2New),
    ROW(29, 3, kFmtModesNotAllowed, kFmtOldest, kFmtFinisherItemLists - 1, BookletGutterRecord,
        kBooklet3Old),
    ROW(29, 3, kFmtModesNotAllowed, kFmtFinisherItemLists, kAny, BookletGutterRecord, kBooklet3New),
    ROW(29, 4, kFmtFinisherItemLists, kFmtOldest, kAny, BookletWordsRecord, kBookletWords),
    ROW(30, 1, kFmtOldest, kFmtOldest, kAny, FlagsWordRecord, kFlagsWord),
    ROW(31, 1, kFmtOldest, kFmtOldest, kAny, FlagsTwoValuesRecord, kFlagsTwoValues),
    ROW(31, 2, kFmtMediaName2, kFmtOldest, kAny, FlagsValueRecord, kZoom2),
    ROW(38, 1, kFmtOldest, kFmtOldest, kAny, TwoWordsRecord, kTwoWords),
    ROW(40, 1, kFmtOldest, kFmtOldest, kAny, FlagsWordRecord, kFlagsWord),
    ROW(40, 2, kFmtModesNotAllowed, kFmtOldest, kAny, ThreeWordsRecord, kThreeWords),
    ROW(44, 1, kFmtOldest, kFmtOldest, kAny, GrayWeightsRecord, kGrayWeights),
    ROW(45, 1, kFmtOldest, kFmtOldest, kAny, FlagsWordRecord, kFlagsWord),
    ROW(45, 2, kFmtOldest, kFmtOldest, kAny, DensityRecord, kDensity2),
    ROW(48, 1, kFmtOldest, kFmtOldest, kAny, FlagsValueRecord, kFlagsValue),
    ROW(49, 1, kFmtOldest, kFmtOldest, kAny, TwoWordsRecord, kTwoWords),
    ROW(50, 1, kFmtOldest, kFmtOldest, kAny, FlagsWordRecord, kFlagsWord),
    ROW(50, 2, kFmtReverseOrderDefault, kFmtOldest, kAny, TwoWordsRecord, kTwoWords),
    ROW(51, 1, kFmtOldest, kFmtOldest, kAny, FlagsWordRecord, kFlagsWord),
    ROW(51, 2, kFmtOldest, kFmtOldest, kAny, TwoWordsRecord, kTwoWords),
    ROW(52, 1, kFmtOldest, kFmtOldest, kAny, FourWordsRecord, kFourWords),
    ROW(53, 1, kFmtOldest, kFmtOldest, kAny, FlagsValueRecord, kFlagsValue),
    ROW(54, 1, kFmtOldest, kFmtOldest, kAny, FlagsValueRecord, kFlagsValue),
    ROW(55, 1, kFmtOldest, kFmtOldest, kAny, ColorManagementRecord, kColorManagement),
    ROW(56, 1, kFmtOldest, kFmtOldest, kAny, FlagsValueRecord, kFlagsValue),
    ROW(57, 1, kFmtOldest, kFmtOldest, kAny, FlagsWordRecord, kFlagsWord),
    ROW(57, 2, kFmtModesNotAllowed, kFmtOldest, kAny, CoverPagesRecord, kCoverPages),
    ROW(58, 1, kFmtOldest, kFmtOldest, kAny, FlagsWordRecord, kFlagsWord),
    ROW(59, 1, kFmtOldest, kFmtOldest, kAny, FlagsWordRecord, kFlagsWord),
    ROW(60, 1, kFmtOldest, kFmtOldest, kAny, TwoWordsRecord, kTwoWords),
    ROW(60, 2, kFmtModesNotAllowed, kFmtOldest, kFmtJobExtraChars - 1, JobTypeRulesRecord,
        kJob2Old),
    ROW(60, 2, kFmtModesNotAllowed, kFmtJobExtraChars, kAny, JobTypeRulesRecord, kJob2New),
    ROW(60, 3, kFmtJobExtraChars, kFmtOldest, kAny, JobTypeTextsRecord, kJob3),
    ROW(61, 1, kFmtOldest, kFmtOldest, kAny, TwoWordsRecord, kTwoWords),
    ROW(61, 2, kFmtModesNotAllowed, kFmtOldest, kFmtJobExtraChars - 1, JobTypeRulesRecord,
        kJob2Old),
    ROW(61, 2, kFmtModesNotAllowed, kFmtJobExtraChars, kAny, JobTypeRulesRecord, kJob2New),
    ROW(61, 3, kFmtJobExtraChars, kFmtOldest, kAny, JobTypeTextsRecord, kJob3),
    ROW(62, 1, kFmtOldest, kFmtOldest, kAny, TwoWordsRecord, kTwoWords),
    ROW(62, 2, kFmtModesNotAllowed, kFmtOldest, kFmtJobExtraChars - 1, JobTypeRulesRecord,
        kJob2Old),
    ROW(62, 2, kFmtModesNotAllowed, kFmtJobExtraChars, kAny, JobTypeRulesRecord, kJob2New),
    ROW(62, 3, kFmtJobExtraChars, kFmtOldest, kAny, JobTypeTextsRecord, kJob3),
    ROW(63, 1, kFmtOldest, kFmtOldest, kAny, TwoWordsRecord, kTwoWords),
    ROW(63, 2, kFmtTrayNames, kFmtOldest, kAny, DeptCodeRecord, kDept2),
    ROW(64, 1, kFmtOldest, kFmtOldest, kAny, FlagsWordRecord, kFlagsWord),
    ROW(64, 2, kFmtOldest, kFmtOldest, kAny, TwoWordsRecord, kTwoWords),
    ROW(65, 1, kFmtOldest, kFmtOldest, kAny, FlagsWordRecord, kFlagsWord),
    ROW(65, 2, kFmtPjlCapabilities, kFmtOldest, kAny, TwoWordsRecord, kTwoWords),
    ROW(66, 1, kFmtOldest, kFmtOldest, kAny, FlagsWordRecord, kFlagsWord),
    ROW(67, 1, kFmtOldest, kFmtOldest, kAny, FlagsWordRecord, kFlagsWord),
    ROW(67, 2, kFmtMediaName2, kFmtOldest, kAny, FlagsValueRecord, kFlagsValue),
    ROW(67, 3, kFmtModesNotAllowed, kFmtOldest, kAny, PosterRecord, kPoster3),
    ROW(68, 1, kFmtOldest, kFmtOldest, kAny, FlagsWordRecord, kFlagsWord),
    ROW(72, 1, kFmtModesNotAllowed, kFmtOldest, kAny, FlagsWordRecord, kFlagsWord),
    ROW(73, 1, kFmtModesNotAllowed, kFmtOldest, kAny, TwoWordsRecord, kTwoWords),
    ROW(73, 2, kFmtModesNotAllowed, kFmtOldest, kFmtJobExtraChars - 1, JobTypeRulesRecord,
        kJob2Old),
    ROW(73, 2, kFmtModesNotAllowed, kFmtJobExtraChars, kAny, JobTypeRulesRecord, kJob2New),
    ROW(73, 3, kFmtJobExtraChars, kFmtOldest, kAny, JobTypeTextsRecord, kJob3),
    ROW(74, 1, kFmtModesNotAllowed, kFmtOldest, kAny, TwoWordsRecord, kTwoWords),
    ROW(74, 2, kFmtModesNotAllowed, kFmtOldest, kFmtJobExtraChars - 1, JobTypeRulesRecord,
        kJob2Old),
    ROW(74, 2, kFmtModesNotAllowed, kFmtJobExtraChars, kAny, JobTypeRulesRecord, kJob2New),
    ROW(74, 3, kFmtJobExtraChars, kFmtOldest, kAny, JobTypeTextsRecord, kJob3),
    ROW(77, 1, kFmtPdlVersion, kFmtOldest, kAny, ThreeWordsRecord, kThreeWords),
    ROW(77, 2, kFmtGraphicsModeV12, kFmtOldest, kAny, FourWordsRecord, kFourWords),
    ROW(78, 1, kFmtContrast, kFmtOldest, kAny, ContrastRecord, kContrast),
    ROW(79, 1, kFmtTrayNames, kFmtOldest, kAny, FourWordsRecord, kFourWords),
    ROW(96, 1, kFmtStatusPortKinds, kFmtOldest, kAny, TwoWordsRecord, kTwoWords),
};
#undef ROW

// Every row lies inside its record.
constexpr bool LayoutsFit() {
    // Covers the record side only, since section lengths are known just at run time and are
    // checked during the read. A 2-byte field at record offset 4 needs a record of at least 6
    // bytes. An index past its array but still inside the record is not noticed here.
    for (const BlockLayout& l : kLayouts) {
        for (const FieldMap& f : l.fields) {
            uint32_t width = f.kind == Kind::kU32 ? 4 : f.kind == Kind::kU16 ? 2 : 32;
            if (f.dst + width > l.size) return false;
        }
    }
    return true;
}
// Makes a bad row a build error, which is why the copy loop can write to the record after
// comparing nothing but the total size.
static_assert(LayoutsFit());

// The count is optional for callers, unlike the size, which is dereferenced without a null test.
void SetCount(DWORD* count, DWORD n) {
    if (count) *count = n;
}

}  // namespace

// Returns one record at most. With a null buffer it stores the needed size and returns kOk with a
// count of 0; with too small a buffer it stores the size and returns kTooSmall. On success the
// count is 1 and *size keeps the caller's value, even if larger than the record. Record bytes that
// no field maps to, such as padding, are left as they were.
DWORD ReadFixedInfoBlock(const ModelSpecFile* image, WORD infoId, DWORD selector, void* buffer,
                         DWORD* size, DWORD* count) {
    // A damaged header is reported before anything else; only the null image
    // takes the selector check first (it counts as the oldest format).
    if (image) {
        // A nonzero result is an error and is passed on as it is, before the count has been
        // touched.
        if (DWORD r = CheckHeader(image)) return r;
    }
    const uint16_t fv = FormatOf(image);

    // Together these separate three outcomes: no row for the pair, a row that needs a later
    // format, and a row that is offered. The difference between the first two matters only for a
    // null image.
    bool offered = false;
    bool laterFormat = false;
    const BlockLayout* layout = nullptr;
    for (const BlockLayout& l : kLayouts) {
        if (l.id != infoId || l.selector != selector) continue;
        // Must come before the layout test: many rows start their layout range at kFmtOldest
        // although the selector appeared later, so the range alone would accept formats that are
        // too old.
        if (fv < l.minFormat) {
            laterFormat = true;
            continue;
        }
        offered = true;
        // The scan goes on after a match. With well-formed rows at most one range fits: in format
        // 283 the first row of (29, 1) ends at 282, so the second one sets the layout.
        if (fv >= l.fromFormat && fv <= l.toFormat) layout = &l;
    }
    if (!offered || !layout) {
        // Without an image, an unknown pair is kBadData and leaves the count alone, while a pair
        // known from a later format falls through to kNotSupported. With an image both are
        // kNotSupported.
        if (!image && !laterFormat) return kBadData;
        SetCount(count, 0);
        return kNotSupported;
    }

    uint32_t section;
    // The lookup takes no selector: all selectors of an id share one section and differ just in
    // what they pick from it. The offset is used only after a zero result.
    if (DWORD r = FindInfoSection(image, infoId, &section)) {
        SetCount(count, 0);
        return r;
    }
    // The stored values the record takes must lie inside the image.
    uint32_t end = 0;
    // Takes the maximum over all fields, so their order in the array is free. A 16-bit field still
    // counts 4 bytes because its whole u32 is read. For (60, 3) the last text gives 56 + 32 = 88.
    for (const FieldMap& f : layout->fields) {
        uint32_t e = f.src + (f.kind == Kind::kText32 ? 32u : 4u);
        if (e > end) end = e;
    }
    const SpecView view = ViewOf(image);
    // Runs before the buffer is looked at, so a size query on a truncated image fails as well
    // instead of promising a record that cannot be read. It must also stay ahead of the copy loop,
    // which reads without further checks.
    if (!view.Has(section, end)) return kBadData;

    if (!buffer) {
        *size = layout->size;
        SetCount(count, 0);
        return kOk;
    }
    // Nothing is written to a buffer that is too small, so the caller never gets a partial record
    // and can retry with the size stored here.
    if (*size < layout->size) {
        *size = layout->size;
        SetCount(count, 0);
        return kTooSmall;
    }
    uint8_t* rec = static_cast<uint8_t*>(buffer);
    const uint8_t* s = view.base() + section;
    for (const FieldMap& f : layout->fields) {
        switch (f.kind) {
            case Kind::kU32:
                PutU32(rec, f.dst, SpecView::Le32(s + f.src));
                break;
            case Kind::kU16:
                // The upper half of the stored value is dropped without an error: 0x00012345
                // arrives as 0x2345.
                PutU16(rec, f.dst, SpecView::Le32(s + f.src));
                break;
            case Kind::kText32:
                // Callers read these as C strings: a stored text that fills all 32
                // bytes is cut to 31 characters and its NUL.
                std::memcpy(rec + f.dst, s + f.src, 32);
                // Looks at the stored text, not the record, and changes just the last byte. A
                // shorter text keeps all 32 stored bytes, including whatever follows its NUL.
                if (!std::memchr(s + f.src, 0, 32)) rec[f.dst + 31] = 0;
                break;
        }
    }
    SetCount(count, 1);
    return kOk;
}

}  // namespace mdlspec
