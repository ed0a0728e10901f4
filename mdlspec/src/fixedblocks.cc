// Fixed model information blocks: a section is a run of u32 values, and each
// (id, selector) copies some of them, whole or as their low 16 bits, to fixed
// offsets of the caller's record.
#include <cstring>
#include <span>

#include "mdlspec/src/query.h"

namespace mdlspec {
namespace {

enum class Kind : uint8_t {
    kU32,     // the stored u32 whole
    kU16,     // its low 16 bits
    kText32,  // a char[32] text
};

struct FieldMap {
    uint8_t src;  // offset in the section
    uint8_t dst;  // offset in the record
    Kind kind;
};

struct BlockLayout {
    WORD id;
    DWORD selector;
    DWORD size;
    uint16_t minFormat;   // first format that offers the selector
    uint16_t fromFormat;  // this layout applies from ...
    uint16_t toFormat;    // ... to this format
    std::span<const FieldMap> fields;
};

constexpr Kind U32 = Kind::kU32;
constexpr Kind U16 = Kind::kU16;
constexpr Kind TXT = Kind::kText32;
constexpr uint16_t kAny = kModelSpecMaxFormat;

constexpr FieldMap kU32x1[] = {{0, 0, U32}};
constexpr FieldMap kU32x2[] = {{0, 0, U32}, {4, 4, U32}};
constexpr FieldMap kU32x3[] = {{0, 0, U32}, {4, 4, U32}, {8, 8, U32}};
constexpr FieldMap kU32x4[] = {{0, 0, U32}, {4, 4, U32}, {8, 8, U32}, {12, 12, U32}};
constexpr FieldMap kU32x5[] = {{0, 0, U32}, {4, 4, U32}, {8, 8, U32}, {12, 12, U32}, {16, 16, U32}};
constexpr FieldMap kU32x7[] = {{0, 0, U32},   {4, 4, U32},   {8, 8, U32},  {12, 12, U32},
                               {16, 16, U32}, {20, 20, U32}, {24, 24, U32}};
// u32 flags and a 16-bit value at 4.
constexpr FieldMap kFlagsValue[] = {{0, 0, U32}, {4, 4, U16}};

constexpr FieldMap kNup2[] = {{0, 0, U32}, {4, 4, U16}, {8, 6, U16}};
constexpr FieldMap kNup3[] = {{0, 0, U32},   {4, 4, U16},   {8, 6, U16},
                              {12, 8, U32},  {16, 12, U32}, {20, 16, U32},
                              {24, 20, U32}, {28, 24, U32}, {32, 28, U32}};

constexpr FieldMap kBooklet1Old[] = {{0, 0, U32}, {4, 4, U32}, {8, 8, U32}, {12, 12, U32}};
constexpr FieldMap kBooklet1New[] = {{0, 0, U32}, {4, 4, U32}, {20, 8, U32}, {24, 12, U32}};
constexpr FieldMap kBooklet2Old[] = {{0, 0, U32}, {16, 4, U16}};
constexpr FieldMap kBooklet2New[] = {{0, 0, U32}, {28, 4, U16}};
constexpr FieldMap kBooklet3Old[] = {{0, 0, U32},   {16, 8, U16},  {20, 10, U16},
                                     {24, 12, U16}, {28, 14, U16}, {32, 16, U32},
                                     {36, 20, U32}, {40, 24, U32}, {44, 28, U32}};
constexpr FieldMap kBooklet3New[] = {{0, 0, U32},   {28, 8, U16},  {32, 10, U16},
                                     {36, 12, U16}, {40, 14, U16}, {44, 16, U32},
                                     {48, 20, U32}, {52, 24, U32}, {56, 28, U32}};

constexpr FieldMap kZoom1[] = {{0, 0, U32}, {4, 4, U16}, {8, 6, U16}};
constexpr FieldMap kZoom2[] = {{0, 0, U32}, {12, 4, U16}};

constexpr FieldMap kGrayWeights[] = {{0, 0, U16}, {4, 2, U16}, {8, 4, U16}};
constexpr FieldMap kDensity2[] = {{4, 0, U16}, {8, 2, U16}, {12, 4, U16}, {16, 6, U16}};

constexpr FieldMap kColorManagement[] = {
    {0, 0, U32},   {4, 4, U16},    {8, 8, U32},    {12, 12, U16},  {16, 16, U32},  {20, 20, U16},
    {24, 22, U16}, {28, 24, U16},  {32, 26, U16},  {36, 28, U16},  {40, 30, U16},  {44, 32, U16},
    {48, 34, U16}, {52, 36, U16},  {56, 38, U16},  {60, 40, U32},  {64, 44, U16},  {68, 46, U16},
    {72, 48, U16}, {76, 50, U16},  {80, 52, U16},  {84, 54, U16},  {88, 56, U16},  {92, 58, U16},
    {96, 60, U16}, {100, 62, U16}, {104, 64, U32}, {108, 68, U16}, {112, 72, U32}, {116, 76, U16},
    {120, 78, U16}};

constexpr FieldMap kJob2Old[] = {{0, 0, U32},   {4, 4, U32},   {8, 8, U32},
                                 {12, 12, U32}, {16, 16, U32}, {20, 20, U32}};
constexpr FieldMap kJob2New[] = {{0, 0, U32},   {4, 4, U32},   {8, 8, U32},
                                 {12, 12, U32}, {48, 16, U32}, {52, 20, U32}};
constexpr FieldMap kJob3[] = {{0, 0, U32},   {4, 4, U32},   {8, 8, U32},   {12, 12, U32},
                              {16, 16, TXT}, {48, 48, U32}, {52, 52, U32}, {56, 56, TXT}};
constexpr FieldMap kDept2[] = {{0, 0, U32}, {4, 4, U32}, {8, 8, U32}, {12, 12, U32}, {16, 16, TXT}};

constexpr FieldMap kPoster3[] = {
    {0, 0, U32}, {4, 4, U16}, {8, 6, U16}, {12, 8, U16}, {16, 10, U16}};
constexpr FieldMap kContrast[] = {{0, 0, U32},  {4, 4, U16},   {8, 6, U16},
                                  {12, 8, U16}, {16, 10, U16}, {20, 12, U16}};

// One row per (id, selector) and, where the layout changes with the format,
// one row per layout.
constexpr BlockLayout kLayouts[] = {
    {12, 1, 4, kFmtOldest, kFmtOldest, kAny, kU32x1},
    {13, 1, 4, kFmtOldest, kFmtOldest, kAny, kU32x1},
    {19, 1, 4, kFmtPdlVersion, kFmtOldest, kAny, kU32x1},
    {19, 2, 8, kFmtReverseOrderDefault, kFmtOldest, kAny, kU32x2},
    {19, 3, 12, kFmtContrast, kFmtOldest, kAny, kU32x3},
    {23, 1, 4, kFmtOldest, kFmtOldest, kAny, kU32x1},
    {23, 2, 8, kFmtTrayNames, kFmtOldest, kAny, kU32x2},
    {28, 1, 4, kFmtOldest, kFmtOldest, kAny, kU32x1},
    {28, 2, 8, kFmtMediaName2, kFmtOldest, kAny, kNup2},
    {28, 3, 32, kFmtModesNotAllowed, kFmtOldest, kAny, kNup3},
    {29, 1, 16, kFmtOldest, kFmtOldest, kFmtFinisherItemLists - 1, kBooklet1Old},
    {29, 1, 16, kFmtOldest, kFmtFinisherItemLists, kAny, kBooklet1New},
    {29, 2, 8, kFmtMediaName2, kFmtOldest, kFmtFinisherItemLists - 1, kBooklet2Old},
    {29, 2, 8, kFmtMediaName2, kFmtFinisherItemLists, kAny, kBooklet2New},
    {29, 3, 32, kFmtModesNotAllowed, kFmtOldest, kFmtFinisherItemLists - 1, kBooklet3Old},
    {29, 3, 32, kFmtModesNotAllowed, kFmtFinisherItemLists, kAny, kBooklet3New},
    {29, 4, 28, kFmtFinisherItemLists, kFmtOldest, kAny, kU32x7},
    {30, 1, 4, kFmtOldest, kFmtOldest, kAny, kU32x1},
    {31, 1, 8, kFmtOldest, kFmtOldest, kAny, kZoom1},
    {31, 2, 8, kFmtMediaName2, kFmtOldest, kAny, kZoom2},
    {38, 1, 8, kFmtOldest, kFmtOldest, kAny, kU32x2},
    {40, 1, 4, kFmtOldest, kFmtOldest, kAny, kU32x1},
    {40, 2, 12, kFmtModesNotAllowed, kFmtOldest, kAny, kU32x3},
    {44, 1, 8, kFmtOldest, kFmtOldest, kAny, kGrayWeights},
    {45, 1, 4, kFmtOldest, kFmtOldest, kAny, kU32x1},
    {45, 2, 8, kFmtOldest, kFmtOldest, kAny, kDensity2},
    {48, 1, 8, kFmtOldest, kFmtOldest, kAny, kFlagsValue},
    {49, 1, 8, kFmtOldest, kFmtOldest, kAny, kU32x2},
    {50, 1, 4, kFmtOldest, kFmtOldest, kAny, kU32x1},
    {50, 2, 8, kFmtReverseOrderDefault, kFmtOldest, kAny, kU32x2},
    {51, 1, 4, kFmtOldest, kFmtOldest, kAny, kU32x1},
    {51, 2, 8, kFmtOldest, kFmtOldest, kAny, kU32x2},
    {52, 1, 16, kFmtOldest, kFmtOldest, kAny, kU32x4},
    {53, 1, 8, kFmtOldest, kFmtOldest, kAny, kFlagsValue},
    {54, 1, 8, kFmtOldest, kFmtOldest, kAny, kFlagsValue},
    {55, 1, 80, kFmtOldest, kFmtOldest, kAny, kColorManagement},
    {56, 1, 8, kFmtOldest, kFmtOldest, kAny, kFlagsValue},
    {57, 1, 4, kFmtOldest, kFmtOldest, kAny, kU32x1},
    {57, 2, 20, kFmtModesNotAllowed, kFmtOldest, kAny, kU32x5},
    {58, 1, 4, kFmtOldest, kFmtOldest, kAny, kU32x1},
    {59, 1, 4, kFmtOldest, kFmtOldest, kAny, kU32x1},
    {60, 1, 8, kFmtOldest, kFmtOldest, kAny, kU32x2},
    {60, 2, 24, kFmtModesNotAllowed, kFmtOldest, kFmtJobExtraChars - 1, kJob2Old},
    {60, 2, 24, kFmtModesNotAllowed, kFmtJobExtraChars, kAny, kJob2New},
    {60, 3, 88, kFmtJobExtraChars, kFmtOldest, kAny, kJob3},
    {61, 1, 8, kFmtOldest, kFmtOldest, kAny, kU32x2},
    {61, 2, 24, kFmtModesNotAllowed, kFmtOldest, kFmtJobExtraChars - 1, kJob2Old},
    {61, 2, 24, kFmtModesNotAllowed, kFmtJobExtraChars, kAny, kJob2New},
    {61, 3, 88, kFmtJobExtraChars, kFmtOldest, kAny, kJob3},
    {62, 1, 8, kFmtOldest, kFmtOldest, kAny, kU32x2},
    {62, 2, 24, kFmtModesNotAllowed, kFmtOldest, kFmtJobExtraChars - 1, kJob2Old},
    {62, 2, 24, kFmtModesNotAllowed, kFmtJobExtraChars, kAny, kJob2New},
    {62, 3, 88, kFmtJobExtraChars, kFmtOldest, kAny, kJob3},
    {63, 1, 8, kFmtOldest, kFmtOldest, kAny, kU32x2},
    {63, 2, 48, kFmtTrayNames, kFmtOldest, kAny, kDept2},
    {64, 1, 4, kFmtOldest, kFmtOldest, kAny, kU32x1},
    {64, 2, 8, kFmtOldest, kFmtOldest, kAny, kU32x2},
    {65, 1, 4, kFmtOldest, kFmtOldest, kAny, kU32x1},
    {65, 2, 8, kFmtPjlCapabilities, kFmtOldest, kAny, kU32x2},
    {66, 1, 4, kFmtOldest, kFmtOldest, kAny, kU32x1},
    {67, 1, 4, kFmtOldest, kFmtOldest, kAny, kU32x1},
    {67, 2, 8, kFmtMediaName2, kFmtOldest, kAny, kFlagsValue},
    {67, 3, 12, kFmtModesNotAllowed, kFmtOldest, kAny, kPoster3},
    {68, 1, 4, kFmtOldest, kFmtOldest, kAny, kU32x1},
    {72, 1, 4, kFmtModesNotAllowed, kFmtOldest, kAny, kU32x1},
    {73, 1, 8, kFmtModesNotAllowed, kFmtOldest, kAny, kU32x2},
    {73, 2, 24, kFmtModesNotAllowed, kFmtOldest, kFmtJobExtraChars - 1, kJob2Old},
    {73, 2, 24, kFmtModesNotAllowed, kFmtJobExtraChars, kAny, kJob2New},
    {73, 3, 88, kFmtJobExtraChars, kFmtOldest, kAny, kJob3},
    {74, 1, 8, kFmtModesNotAllowed, kFmtOldest, kAny, kU32x2},
    {74, 2, 24, kFmtModesNotAllowed, kFmtOldest, kFmtJobExtraChars - 1, kJob2Old},
    {74, 2, 24, kFmtModesNotAllowed, kFmtJobExtraChars, kAny, kJob2New},
    {74, 3, 88, kFmtJobExtraChars, kFmtOldest, kAny, kJob3},
    {77, 1, 12, kFmtPdlVersion, kFmtOldest, kAny, kU32x3},
    {77, 2, 16, kFmtGraphicsModeV12, kFmtOldest, kAny, kU32x4},
    {78, 1, 16, kFmtContrast, kFmtOldest, kAny, kContrast},
    {79, 1, 16, kFmtTrayNames, kFmtOldest, kAny, kU32x4},
    {96, 1, 8, kFmtStatusPortKinds, kFmtOldest, kAny, kU32x2},
};

// Every row lies inside its record.
constexpr bool LayoutsFit() {
    for (const BlockLayout& l : kLayouts) {
        for (const FieldMap& f : l.fields) {
            uint32_t width = f.kind == U32 ? 4 : f.kind == U16 ? 2 : 32;
            if (f.dst + width > l.size) return false;
        }
    }
    return true;
}
static_assert(LayoutsFit());

void SetCount(DWORD* count, DWORD n) {
    if (count) *count = n;
}

}  // namespace

DWORD ReadFixedInfoBlock(const ModelSpecFile* image, WORD infoId, DWORD selector, void* buffer,
                         DWORD* size, DWORD* count) {
    // A damaged header is reported before anything else; only the null image
    // takes the selector check first (it counts as the oldest format).
    if (image) {
        if (DWORD r = CheckHeader(image)) return r;
    }
    const uint16_t fv = FormatOf(image);

    bool offered = false;
    bool laterFormat = false;
    const BlockLayout* layout = nullptr;
    for (const BlockLayout& l : kLayouts) {
        if (l.id != infoId || l.selector != selector) continue;
        if (fv < l.minFormat) {
            laterFormat = true;
            continue;
        }
        offered = true;
        if (fv >= l.fromFormat && fv <= l.toFormat) layout = &l;
    }
    if (!offered || !layout) {
        if (!image && !laterFormat) return kBadData;
        SetCount(count, 0);
        return kNotSupported;
    }

    uint32_t section;
    if (DWORD r = FindInfoSection(image, infoId, &section)) {
        SetCount(count, 0);
        return r;
    }
    // The stored values the record takes must lie inside the image.
    uint32_t end = 0;
    for (const FieldMap& f : layout->fields) {
        uint32_t e = f.src + (f.kind == TXT ? 32u : 4u);
        if (e > end) end = e;
    }
    const SpecView view = ViewOf(image);
    if (!view.Has(section, end)) return kBadData;

    if (!buffer) {
        *size = layout->size;
        SetCount(count, 0);
        return kOk;
    }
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
                PutU16(rec, f.dst, SpecView::Le32(s + f.src));
                break;
            case Kind::kText32:
                // Callers read these as C strings: a stored text that fills all 32
                // bytes is cut to 31 characters and its NUL.
                std::memcpy(rec + f.dst, s + f.src, 32);
                if (!std::memchr(s + f.src, 0, 32)) rec[f.dst + 31] = 0;
                break;
        }
    }
    SetCount(count, 1);
    return kOk;
}

}  // namespace mdlspec
