/*
 * Checks a PCL XL stream token by token and returns its operations, its images and, on failure,
 * the first error with its offset. Run walks the bytes: a typed value is parsed and held until its
 * attribute id arrives, attributes collect until an operator byte arrives, and Execute then checks
 * the finished operation. Static tables say which types an attribute takes and which attribute
 * sets an operator takes. Execute also tracks the state that later operators depend on: colour
 * space, palette, saved graphics states, data source and the open image or pattern. Raster blocks
 * are decoded row by row through the two row decoders, which are also usable on their own. The
 * first failure ends the walk, so state left half changed by a failing operator is not used again.
 */
#include "pclxl_validate.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace pclxl {
namespace {

// Element sizes of the data types, by tag (0: not a data type).
struct TypeInfo {
    uint8_t tag;
    uint8_t elemSize;
    uint8_t shape;  // 0 single, 1 array, 2 xy, 4 box
    bool real;
    bool isSigned;
};
constexpr TypeInfo kTypes[] = {
    {0xC0, 1, 0, false, false}, {0xC1, 2, 0, false, false}, {0xC2, 4, 0, false, false},
    {0xC3, 2, 0, false, true},  {0xC4, 4, 0, false, true},  {0xC5, 4, 0, true, true},
    {0xC8, 1, 1, false, false}, {0xC9, 2, 1, false, false}, {0xCA, 4, 1, false, false},
    {0xCB, 2, 1, false, true},  {0xCC, 4, 1, false, true},  {0xCD, 4, 1, true, true},
    {0xD0, 1, 2, false, false}, {0xD1, 2, 2, false, false}, {0xD2, 4, 2, false, false},
    {0xD3, 2, 2, false, true},  {0xD4, 4, 2, false, true},  {0xD5, 4, 2, true, true},
    {0xE0, 1, 4, false, false}, {0xE1, 2, 4, false, false}, {0xE2, 4, 4, false, false},
    {0xE3, 2, 4, false, true},  {0xE4, 4, 4, false, true},  {0xE5, 4, 4, true, true},
};
// Besides the lookup, Run uses a non-null result as the test for whether a byte starts a value. A
// tag missing from the table is therefore treated as an attribute marker, embedded data or an
// operator.
const TypeInfo* TypeOf(uint8_t tag) {
    for (const TypeInfo& t : kTypes)
        if (t.tag == tag) return &t;
    return nullptr;
}

// Allowed data types as groups.
enum : uint32_t {
    // One bit per type, so that an attribute's allowed types are a mask and the check in Run is a
    // single AND.
    kT_UByte = 1u << 0,
    kT_UInt16 = 1u << 1,
    kT_UInt32 = 1u << 2,
    kT_SInt16 = 1u << 3,
    kT_SInt32 = 1u << 4,
    kT_Real32 = 1u << 5,
    kT_UByteArr = 1u << 6,
    kT_UInt16Arr = 1u << 7,
    kT_SInt16Arr = 1u << 8,
    kT_Real32Arr = 1u << 9,
    kT_Xy = 1u << 10,   // any xy
    kT_Box = 1u << 11,  // any box
    // Narrower than kT_Xy. A uint16 pair carries both bits, so it satisfies an attribute that
    // takes any pair as well as one that insists on uint16 pairs.
    kT_UInt16Xy = 1u << 12,
    kT_Real32Xy = 1u << 13,
    kT_Scalars = kT_UByte | kT_UInt16 | kT_UInt32 | kT_SInt16 | kT_SInt32 | kT_Real32,
    kT_IntArrays = kT_UByteArr | kT_UInt16Arr | kT_SInt16Arr,
};
// Maps a tag to its mask bits. The 32-bit integer arrays 0xCA and 0xCC are in kTypes but have no
// bit here, so they parse as values and are then refused by every attribute as a wrong type.
uint32_t TypeBit(uint8_t tag) {
    switch (tag) {
        case 0xC0:
            return kT_UByte;
        case 0xC1:
            return kT_UInt16;
        case 0xC2:
            return kT_UInt32;
        case 0xC3:
            return kT_SInt16;
        case 0xC4:
            return kT_SInt32;
        case 0xC5:
            return kT_Real32;
        case 0xC8:
            return kT_UByteArr;
        case 0xC9:
            return kT_UInt16Arr;
        case 0xCB:
            return kT_SInt16Arr;
        case 0xCD:
            return kT_Real32Arr;
        case 0xD1:
            return kT_Xy | kT_UInt16Xy;
        case 0xD5:
            return kT_Xy | kT_Real32Xy;
        case 0xD0:
        case 0xD2:
        case 0xD3:
        case 0xD4:
            return kT_Xy;
        case 0xE0:
        case 0xE1:
        case 0xE2:
        case 0xE3:
        case 0xE4:
        case 0xE5:
            return kT_Box;
        default:
            return 0;
    }
}

// One known attribute: its id, its name for messages, and the limits Run applies before the
// attribute joins an operation.
struct AttrInfo {
    uint8_t id;
    const char* name;
    uint32_t types;
    // The bound is inclusive: 3 allows 0 to 3, and 0 allows nothing but 0. Execute and ReadBlock
    // may narrow it further, as with ColorSpace, where the table lets 0 to 6 through but only gray
    // and RGB are accepted.
    int maxEnum;  // for ubyte enumerations, -1 otherwise
};
constexpr AttrInfo kAttrs[] = {
    {0x02, "PaletteDepth", kT_UByte, 0},
    {0x03, "ColorSpace", kT_UByte, 6},
    {0x04, "NullBrush", kT_UByte, 0},
    {0x05, "NullPen", kT_UByte, 0},
    {0x06, "PaletteData", kT_UByteArr, -1},
    {0x08, "PatternSelectID", kT_SInt16, -1},
    {0x09, "GrayLevel", kT_UByte | kT_Real32, -1},
    {0x0B, "RGBColor", kT_UByteArr | kT_Real32Arr, -1},
    {0x0C, "PatternOrigin", kT_Xy, -1},
    {0x0D, "NewDestinationSize", kT_UInt16Xy, -1},
    {0x25, "MediaSize", kT_UByte | kT_UByteArr, -1},
    {0x26, "MediaSource", kT_UByte, -1},
    {0x27, "MediaType", kT_UByteArr, -1},
    {0x28, "Orientation", kT_UByte, 3},
    {0x2C, "ROP3", kT_UByte, -1},
    {0x2D, "TxMode", kT_UByte, 1},
    {0x2F, "CustomMediaSize", kT_UInt16Xy | kT_Real32Xy, -1},
    {0x30, "CustomMediaSizeUnits", kT_UByte, 2},
    {0x31, "PageCopies", kT_UInt16, -1},
    {0x34, "SimplexPageMode", kT_UByte, 0},
    {0x35, "DuplexPageMode", kT_UByte, 1},
    {0x36, "DuplexPageSide", kT_UByte, 1},
    {0x42, "BoundingBox", kT_Box, -1},
    {0x43, "DashOffset", kT_UInt16 | kT_SInt16, -1},
    {0x45, "EndPoint", kT_Xy, -1},
    {0x46, "FillMode", kT_UByte, 1},
    {0x47, "LineCapStyle", kT_UByte, 3},
    {0x48, "LineJoinStyle", kT_UByte, 3},
    {0x49, "MiterLength", kT_UInt16 | kT_SInt16, -1},
    {0x4A, "LineDashStyle", kT_IntArrays, -1},
    {0x4B, "PenWidth", kT_UByte | kT_UInt16, -1},
    {0x4C, "Point", kT_Xy, -1},
    {0x4D, "NumberOfPoints", kT_UByte | kT_UInt16, -1},
    {0x4E, "SolidLine", kT_UByte, 0},
    {0x50, "PointType", kT_UByte, 3},
    {0x51, "ControlPoint1", kT_Xy, -1},
    {0x52, "ControlPoint2", kT_Xy, -1},
    {0x53, "ClipRegion", kT_UByte, 1},
    {0x54, "ClipMode", kT_UByte, 1},
    {0x62, "ColorDepth", kT_UByte, 2},
    {0x63, "BlockHeight", kT_UInt16, -1},
    {0x64, "ColorMapping", kT_UByte, 1},
    {0x65, "CompressMode", kT_UByte, 3},
    {0x67, "DestinationSize", kT_UInt16Xy, -1},
    {0x68, "PatternPersistence", kT_UByte, 2},
    {0x69, "PatternDefineID", kT_SInt16, -1},
    {0x6B, "SourceHeight", kT_UInt16, -1},
    {0x6C, "SourceWidth", kT_UInt16, -1},
    {0x6D, "StartLine", kT_UInt16, -1},
    {0x6E, "PadBytesMultiple", kT_UByte, 4},
    {0x6F, "BlockByteLength", kT_UInt32, -1},
    {0x82, "DataOrg", kT_UByte, 1},
    {0x86, "Measure", kT_UByte, 2},
    {0x88, "SourceType", kT_UByte, 0},
    {0x89, "UnitsPerMeasure", kT_UInt16Xy | kT_Real32Xy, -1},
    {0x8F, "ErrorReport", kT_UByte, 3},
    {0xA1, "CharAngle", kT_Real32 | kT_SInt16, -1},
    {0xA2, "CharCode", kT_UInt16, -1},
    {0xA3, "CharDataSize", kT_UInt16 | kT_UInt32, -1},
    {0xA4, "CharScale", kT_Real32Xy, -1},
    {0xA5, "CharShear", kT_Real32Xy, -1},
    {0xA6, "CharSize", kT_Real32 | kT_UInt16, -1},
    {0xA7, "FontHeaderLength", kT_UInt16 | kT_UInt32, -1},
    {0xA8, "FontName", kT_UByteArr, -1},
    {0xA9, "FontFormat", kT_UByte, 0},
    {0xAA, "SymbolSet", kT_UInt16, -1},
    {0xAB, "TextData", kT_UByteArr | kT_UInt16Arr, -1},
    {0xAF, "XSpacingData", kT_IntArrays, -1},
    {0xB0, "YSpacingData", kT_IntArrays, -1},
    {0xB1, "CharBoldValue", kT_Real32, -1},
};
const AttrInfo* AttrOf(uint8_t id) {
    for (const AttrInfo& a : kAttrs)
        if (a.id == id) return &a;
    return nullptr;
}

// kDataWithPoints means that embedded data follows only if the operation carries NumberOfPoints
// (0x4D). With the single-point form the coordinates are in the attributes and no data may follow.
enum DataRule : uint8_t { kNoData, kData, kDataWithPoints };

// Describes what one operator accepts. Execute wants one alternative to be fully present and every
// other attribute to be in the optional list; anything beyond that is an error.
struct OpInfo {
    uint8_t code;
    const char* name;
    // Each alternative is a set of attributes that must all be present.
    std::initializer_list<std::initializer_list<uint8_t>> alternatives;
    // Shared by all alternatives, so BeginPage takes MediaSource with either way of giving the
    // media size.
    std::initializer_list<uint8_t> optional;
    DataRule data;
};

// One alternative that is an empty set, not an empty list of alternatives. With no alternatives at
// all, the loop in Execute would never match and the operator would always be refused.
const std::initializer_list<std::initializer_list<uint8_t>> kNone = {{}};
// Either a lone EndPoint or the pair NumberOfPoints and PointType. Giving all three fails, because
// each alternative then sees the other's attributes as extra.
const std::initializer_list<std::initializer_list<uint8_t>> kPoints = {{0x45}, {0x4D, 0x50}};
const std::initializer_list<std::initializer_list<uint8_t>> kBezier = {{0x51, 0x52, 0x45},
                                                                       {0x4D, 0x50}};

// Copying an initializer_list does not copy its elements, so the entries built from kNone, kPoints
// and kBezier refer to those objects' arrays. Keep them as namespace-scope constants defined above
// this table.
const OpInfo kOps[] = {
    {0x41, "BeginSession", {{0x86, 0x89}}, {0x8F}, kNoData},
    {0x42, "EndSession", kNone, {}, kNoData},
    {0x43,
     "BeginPage",
     {{0x28, 0x25}, {0x28, 0x2F, 0x30}},
     {0x26, 0x27, 0x34, 0x35, 0x36},
     kNoData},
    {0x44, "EndPage", kNone, {0x31}, kNoData},
    {0x48, "OpenDataSource", {{0x88, 0x82}}, {}, kNoData},
    {0x49, "CloseDataSource", kNone, {}, kNoData},
    {0x4F, "BeginFontHeader", {{0xA8, 0xA9}}, {}, kNoData},
    {0x50, "ReadFontHeader", {{0xA7}}, {}, kData},
    {0x51, "EndFontHeader", kNone, {}, kNoData},
    {0x52, "BeginChar", {{0xA8}}, {}, kNoData},
    {0x53, "ReadChar", {{0xA2, 0xA3}}, {}, kData},
    {0x54, "EndChar", kNone, {}, kNoData},
    {0x55, "RemoveFont", {{0xA8}}, {}, kNoData},
    {0x60, "PopGS", kNone, {}, kNoData},
    {0x61, "PushGS", kNone, {}, kNoData},
    {0x62, "SetClipReplace", {{0x53}}, {}, kNoData},
    {0x63, "SetBrushSource", {{0x0B}, {0x09}, {0x04}, {0x08}}, {0x0C, 0x0D}, kNoData},
    {0x64, "SetCharAngle", {{0xA1}}, {}, kNoData},
    {0x65, "SetCharScale", {{0xA4}}, {}, kNoData},
    {0x66, "SetCharShear", {{0xA5}}, {}, kNoData},
    {0x67, "SetClipIntersect", {{0x53}}, {}, kNoData},
    {0x68, "SetClipRectangle", {{0x53, 0x42}}, {}, kNoData},
    {0x69, "SetClipToPage", kNone, {}, kNoData},
    {0x6A, "SetColorSpace", {{0x03}}, {0x02, 0x06}, kNoData},
    {0x6B, "SetCursor", {{0x4C}}, {}, kNoData},
    {0x6C, "SetCursorRel", {{0x4C}}, {}, kNoData},
    {0x6E, "SetFillMode", {{0x46}}, {}, kNoData},
    {0x6F, "SetFont", {{0xA8, 0xA6, 0xAA}}, {}, kNoData},
    {0x70, "SetLineDash", {{0x4A}, {0x4E}}, {0x43}, kNoData},
    {0x71, "SetLineCap", {{0x47}}, {}, kNoData},
    {0x72, "SetLineJoin", {{0x48}}, {}, kNoData},
    {0x73, "SetMiterLimit", {{0x49}}, {}, kNoData},
    {0x78, "SetPatternTxMode", {{0x2D}}, {}, kNoData},
    {0x79, "SetPenSource", {{0x0B}, {0x09}, {0x05}, {0x08}}, {0x0C, 0x0D}, kNoData},
    {0x7A, "SetPenWidth", {{0x4B}}, {}, kNoData},
    {0x7B, "SetROP", {{0x2C}}, {}, kNoData},
    {0x7C, "SetSourceTxMode", {{0x2D}}, {}, kNoData},
    {0x7D, "SetCharBoldValue", {{0xB1}}, {}, kNoData},
    {0x7F, "SetClipMode", {{0x54}}, {}, kNoData},
    {0x84, "CloseSubPath", kNone, {}, kNoData},
    {0x85, "NewPath", kNone, {}, kNoData},
    {0x86, "PaintPath", kNone, {}, kNoData},
    {0x93, "BezierPath", kBezier, {}, kDataWithPoints},
    {0x95, "BezierRelPath", kBezier, {}, kDataWithPoints},
    {0x9B, "LinePath", kPoints, {}, kDataWithPoints},
    {0x9D, "LineRelPath", kPoints, {}, kDataWithPoints},
    {0xA0, "Rectangle", {{0x42}}, {}, kNoData},
    {0xA1, "RectanglePath", {{0x42}}, {}, kNoData},
    {0xA8, "Text", {{0xAB}}, {0xAF, 0xB0}, kNoData},
    {0xB0, "BeginImage", {{0x64, 0x62, 0x6C, 0x6B, 0x67}}, {}, kNoData},
    {0xB1, "ReadImage", {{0x6D, 0x63, 0x65}}, {0x6E, 0x6F}, kData},
    {0xB2, "EndImage", kNone, {}, kNoData},
    {0xB3, "BeginRastPattern", {{0x64, 0x62, 0x6C, 0x6B, 0x67, 0x69, 0x68}}, {}, kNoData},
    {0xB4, "ReadRastPattern", {{0x6D, 0x63, 0x65}}, {0x6E, 0x6F}, kData},
    {0xB5, "EndRastPattern", kNone, {}, kNoData},
};
const OpInfo* OpOf(uint8_t code) {
    for (const OpInfo& o : kOps)
        if (o.code == code) return &o;
    return nullptr;
}

bool Contains(std::initializer_list<uint8_t> set, uint8_t id) {
    return std::find(set.begin(), set.end(), id) != set.end();
}

// Holds the state of one pass over one buffer. Run moves pos_ and fills res_ without resetting
// them first, so an object serves for a single Run.
class Validator {
  public:
    // Starting values come from the options, so a stream that begins in the middle of a page,
    // without BeginSession or BeginPage, is judged against the state the caller describes.
    Validator(const uint8_t* d, size_t n, const Options& o) : d_(d), n_(n), opt_(o) {
        space_ = o.pageColorSpace;
        sourceOpen_ = o.dataSourceOpen;
    }
    Result Run();

  private:
    // Records only the first error and returns false, so checks can end with "return Fail(...)".
    // Run does not set ok after a failure.
    bool Fail(size_t at, const std::string& what) {
        if (res_.error.empty()) {
            res_.error = what + " at offset " + std::to_string(at);
            res_.errorOffset = at;
        }
        return false;
    }
    // Parses the value whose tag is at the given offset and moves pos_ past it. The caller must
    // already know that the tag is in kTypes, as the TypeOf result is used unchecked.
    bool ReadValue(size_t at, Attribute* a);
    bool Execute(Operation& op, const OpInfo& info);
    // Returns the first match, which is the only one, since Run refuses an attribute given twice.
    // The pointer refers into op.attributes and lasts only as long as that vector is left alone.
    const Attribute* Find(const Operation& op, uint8_t id) const {
        for (const Attribute& a : op.attributes)
            if (a.id == id) return &a;
        return nullptr;
    }
    // An absent attribute or element reads as 0, the same as a real 0. Where the difference
    // matters, call Find first. The index picks the element: for a pair, 0 is x and 1 is y.
    int64_t Int(const Operation& op, uint8_t id, int i = 0) const {
        const Attribute* a = Find(op, id);
        return a && size_t(i) < a->ints.size() ? a->ints[size_t(i)] : 0;
    }
    bool ReadBlock(Operation& op, size_t dataAt, bool pattern);

    // Borrowed, not copied: the buffer must outlive the validator.
    const uint8_t* d_;
    size_t n_;
    size_t pos_ = 0;
    Options opt_;
    Result res_;
    int space_;
    std::vector<uint8_t> palette_;
    // The colour space and palette belong to the graphics state: PushGS
    // saves them, PopGS brings them back, a new page starts without either.
    struct SavedSpace {
        int space;
        std::vector<uint8_t> palette;
    };
    // Holds full copies of the palette, so a SetColorSpace after PushGS cannot alter what PopGS
    // restores.
    std::vector<SavedSpace> saved_;
    bool sourceOpen_ = true;
    // At most one of imageOpen_ and patternOpen_ is true, as either begin operator is refused
    // while one is set. cur_, rowsRead_ and seed_ describe whichever is open.
    bool imageOpen_ = false;
    bool patternOpen_ = false;
    Image cur_;
    // Rows decoded so far in the open image, and so also the one StartLine the next block may
    // have.
    uint32_t rowsRead_ = 0;
    // The row that delta decoding starts from, rowBytes long. It is cleared when an image or
    // pattern begins and updated in place by each delta row.
    std::vector<uint8_t> seed_;
    int64_t cursorX_ = 0, cursorY_ = 0;
};

bool Validator::ReadValue(size_t at, Attribute* a) {
    const TypeInfo* t = TypeOf(d_[at]);
    a->type = d_[at];
    size_t p = at + 1;
    // The shape code doubles as the element count: 2 for a pair, 4 for a box. For arrays the count
    // of 1 set here is replaced by the length read below.
    uint64_t count = t->shape == 0 ? 1 : t->shape;
    // An array's length is itself a tagged value. In C8 C0 03 0A 14 1E the C0 announces a one-byte
    // length of 3, the elements start at the fourth byte, and pos_ ends six bytes after the tag.
    if (t->shape == 1) {
        if (p >= n_) return Fail(at, "array without its length");
        const uint8_t lt = d_[p];
        if (lt == 0xC0) {
            if (p + 2 > n_) return Fail(at, "array length cut short");
            count = d_[p + 1];
            p += 2;
        } else if (lt == 0xC1) {
            if (p + 3 > n_) return Fail(at, "array length cut short");
            count = uint64_t(d_[p + 1]) | uint64_t(d_[p + 2]) << 8;
            p += 3;
        } else {
            return Fail(at, "array length is not a ubyte or uint16");
        }
    }
    const uint64_t bytes = count * t->elemSize;
    // p is at most n_ here, so the subtraction cannot wrap. The product is small too: at most
    // 65535 elements of 4 bytes.
    if (bytes > n_ - p) return Fail(at, "value runs past the end of the data");
    a->count = uint32_t(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* e = d_ + p + i * t->elemSize;
        uint32_t u = 0;
        // Values are low byte first, so the loop starts at the last byte: 2C 01 gives 0x01 and
        // then 0x012C, which is 300.
        for (int k = t->elemSize - 1; k >= 0; --k) u = u << 8 | e[k];
        if (t->real) {
            float f;
            std::memcpy(&f, &u, 4);
            a->reals.push_back(f);
            // Integer view of a real: truncated, and bounded (NaN as 0).
            const double d = f != f ? 0.0 : double(f);
            // Converting an out-of-range double to int64_t is undefined, hence the clamp before
            // the cast. Int reads this view, so a coordinate of 10.7 is seen as 10.
            a->ints.push_back(d >= 9e18 ? int64_t(9e18) : d <= -9e18 ? int64_t(-9e18) : int64_t(d));
        } else if (t->isSigned) {
            // The cast to the element's own width brings back the sign: the two bytes FE FF are
            // 0xFFFE in u and become -2.
            a->ints.push_back(t->elemSize == 2 ? int64_t(int16_t(u)) : int64_t(int32_t(u)));
        } else {
            a->ints.push_back(int64_t(u));
        }
        // Only ubyte arrays fill bytes; the palette code in Execute relies on this raw copy.
        if (t->tag == 0xC8) a->bytes.push_back(e[0]);
    }
    pos_ = p + bytes;
    return true;
}

// Decodes one ReadImage or ReadRastPattern block into cur_. Run calls it after Execute has
// accepted the attributes and after it has checked that dataLength bytes from dataAt lie inside
// the buffer.
bool Validator::ReadBlock(Operation& op, size_t dataAt, bool pattern) {
    if (pattern ? !patternOpen_ : !imageOpen_)
        return Fail(op.offset,
                    pattern ? "ReadRastPattern outside a pattern" : "ReadImage outside an image");
    const uint32_t start = uint32_t(Int(op, 0x6D));
    const uint32_t height = uint32_t(Int(op, 0x63));
    const uint32_t mode = uint32_t(Int(op, 0x65));
    if (Find(op, 0x6E) && Int(op, 0x6E) != 4)
        return Fail(op.offset, "PadBytesMultiple other than 4");
    // Blocks must follow one another without gap, overlap or reordering. After a block with
    // StartLine 0 and BlockHeight 16 the next must have StartLine 16.
    if (start != rowsRead_)
        return Fail(op.offset, "StartLine " + std::to_string(start) + " where " +
                                   std::to_string(rowsRead_) + " rows were read");
    // The sum is made in 64 bits so it cannot wrap before the comparison. An empty block is
    // refused as well.
    if (height == 0 || uint64_t(start) + height > cur_.height)
        return Fail(op.offset, "BlockHeight outside the image");
    if (mode == 2) return Fail(op.offset, "JPEG blocks are not checked");
    const uint8_t* data = d_ + dataAt;
    const size_t size = op.dataLength;
    size_t p = 0;
    std::vector<uint8_t> row(cur_.rowBytes);
    for (uint32_t r = 0; r < height; ++r) {
        // Each mode must set used to the bytes its row took, since the next row starts right after
        // them.
        size_t used = 0;
        if (mode == 0) {
            if (size - p < cur_.rowBytes) return Fail(dataAt + p, "uncompressed rows cut short");
            std::memcpy(row.data(), data + p, cur_.rowBytes);
            used = cur_.rowBytes;
        } else if (mode == 1) {
            if (!DecodeRunLengthRow(data + p, size - p, &used, row.data(), cur_.rowBytes))
                return Fail(dataAt + p, "bad run-length row " + std::to_string(start + r));
        } else {
            // The decoder edits seed_ in place: it goes in as the previous delta row and comes out
            // as the new one, which is then copied to row.
            if (!DecodeDeltaRow(data + p, size - p, &used, seed_.data(), cur_.rowBytes))
                return Fail(dataAt + p, "bad delta row " + std::to_string(start + r));
            row = seed_;
        }
        p += used;
        // Rows are decoded whether or not they are kept, so the option affects memory and the
        // result's pixels but not which streams pass.
        if (opt_.keepImages) cur_.rows.insert(cur_.rows.end(), row.begin(), row.end());
    }
    // The rows must use up the block exactly; a wrong BlockHeight or width often shows up here as
    // bytes left over.
    if (p != size)
        return Fail(dataAt + p, std::to_string(size - p) + " bytes left over in the block");
    rowsRead_ += height;
    cur_.blocks.push_back(Image::Block{start, height, mode, op.dataLength});
    return true;
}

// Checks the attribute list, then applies the operator's effect on the tracked state. It runs
// before any embedded data is looked at, so dataLength is not set yet. Operators without a case
// below need nothing beyond the attribute check.
bool Validator::Execute(Operation& op, const OpInfo& info) {
    // Attribute set: one alternative, plus optional ones, nothing else.
    bool matched = false;
    for (const auto& alt : info.alternatives) {
        bool all = true;
        for (uint8_t id : alt)
            if (!Find(op, id)) all = false;
        if (!all) continue;
        // A complete alternative can still fail on an attribute it does not know, so the search
        // goes on to the next one instead of stopping at the first complete set.
        bool extra = false;
        for (const Attribute& a : op.attributes)
            if (!Contains(alt, a.id) && !Contains(info.optional, a.id)) extra = true;
        if (!extra) {
            matched = true;
            break;
        }
    }
    if (!matched) return Fail(op.offset, std::string(info.name) + " with a wrong attribute list");
    // Between BeginImage and EndImage only the image's rows may come (and
    // likewise for a raster pattern); the image operators check their own.
    if ((imageOpen_ || patternOpen_) && (op.code < 0xB0 || op.code > 0xB5))
        return Fail(op.offset, std::string(info.name) + " inside an image");

    switch (op.code) {
        case 0x6A: {  // SetColorSpace
            space_ = int(Int(op, 0x03));
            if (space_ != kGray && space_ != kRgb)
                return Fail(op.offset, "colour space not gray or RGB");
            const Attribute* pd = Find(op, 0x06);
            if (bool(pd) != bool(Find(op, 0x02)))
                return Fail(op.offset, "PaletteData and PaletteDepth go together");
            // A SetColorSpace without a palette removes the one set before, so later indexed
            // images fail until a new palette is given.
            palette_.clear();
            if (pd) {
                const size_t comps = space_ == kRgb ? 3 : 1;
                const size_t entries = pd->bytes.size() / comps;
                // The byte count must divide into whole colours, and the number of colours must be
                // a power of two up to 256. In RGB, 48 bytes make 16 entries and pass; 50 bytes do
                // not divide by 3, and 36 bytes make 12 entries, so both fail.
                if (pd->bytes.size() % comps || entries == 0 || (entries & (entries - 1)) ||
                    entries > 256)
                    return Fail(op.offset, "palette length does not fit the colour space");
                palette_ = pd->bytes;
            }
            return true;
        }
        case 0x63:
        case 0x79: {
            if (Find(op, 0x09) && space_ != kGray)
                return Fail(op.offset, "GrayLevel in an RGB page");
            if (const Attribute* c = Find(op, 0x0B)) {
                if (space_ != kRgb) return Fail(op.offset, "RGBColor in a gray page");
                if (c->count != 3) return Fail(op.offset, "RGBColor without three components");
            }
            return true;
        }
        case 0x41:  // BeginSession: a session opens its own data source
            sourceOpen_ = false;
            return true;
        case 0x42:
            sourceOpen_ = false;
            return true;
        case 0x43:  // BeginPage: the page's default graphics state
            space_ = kGray;
            palette_.clear();
            // Drops states that an earlier page pushed and did not pop, so a PopGS cannot reach
            // back across BeginPage.
            saved_.clear();
            return true;
        case 0x48:  // OpenDataSource
            if (sourceOpen_) return Fail(op.offset, "OpenDataSource with a data source open");
            if (Int(op, 0x82) != 1)
                return Fail(op.offset, "only data of low byte first (DataOrg 1) is read");
            sourceOpen_ = true;
            return true;
        case 0x49:
            if (!sourceOpen_) return Fail(op.offset, "CloseDataSource without an open one");
            sourceOpen_ = false;
            return true;
        case 0x61:  // PushGS
            // Tested before the push, so exactly kMaxGraphicsStates saved states are allowed. Each
            // may hold a palette copy, so the limit also bounds memory.
            if (saved_.size() >= kMaxGraphicsStates)
                return Fail(op.offset, "PushGS nested deeper than " +
                                           std::to_string(kMaxGraphicsStates) + " graphics states");
            saved_.push_back({space_, palette_});
            return true;
        case 0x60:  // PopGS
            if (saved_.empty()) return Fail(op.offset, "PopGS without PushGS");
            space_ = saved_.back().space;
            // The palette is moved out while the saved entry still exists; pop_back has to come
            // last.
            palette_ = std::move(saved_.back().palette);
            saved_.pop_back();
            return true;
        case 0x6B:
            cursorX_ = Int(op, 0x4C, 0);
            cursorY_ = Int(op, 0x4C, 1);
            return true;
        case 0xB0:
        case 0xB3: {
            const bool pattern = op.code == 0xB3;
            if (imageOpen_ || patternOpen_) return Fail(op.offset, "image or pattern already open");
            Image im;
            im.pattern = pattern;
            im.mapping = uint8_t(Int(op, 0x64));
            // The codes 0, 1 and 2 stand for 1, 4 and 8 bits; the attribute table has already
            // refused anything higher.
            im.depthBits = Int(op, 0x62) == 0 ? 1 : Int(op, 0x62) == 1 ? 4 : 8;
            im.width = uint32_t(Int(op, 0x6C));
            im.height = uint32_t(Int(op, 0x6B));
            im.destWidth = uint32_t(Int(op, 0x67, 0));
            im.destHeight = uint32_t(Int(op, 0x67, 1));
            // The image records the cursor as it stands now; later cursor moves do not affect it.
            im.cursorX = cursorX_;
            im.cursorY = cursorY_;
            if (!im.width || !im.height || !im.destWidth || !im.destHeight)
                return Fail(op.offset, "image of no size");
            const int comps = space_ == kRgb ? 3 : 1;
            uint64_t bits;
            // Mapping 0 means that pixels hold the colour components themselves, one byte each.
            // Otherwise a pixel is one palette index, and components counts the parts of a palette
            // entry, not of a pixel.
            if (im.mapping == 0) {
                if (im.depthBits != 8) return Fail(op.offset, "direct pixels of fewer than 8 bits");
                im.components = comps;
                bits = uint64_t(im.width) * 8 * comps;
            } else {
                im.components = comps;
                // A printer looks every index up: a 1-bit image has no
                // palette of its own either.
                if (palette_.empty())
                    return Fail(op.offset, "indexed pixels without a palette (MissingPalette)");
                // The palette must have one entry for each possible index: 4-bit pixels in RGB
                // need 16 * 3 = 48 bytes. This check also refuses a one-entry palette, which
                // SetColorSpace lets through.
                if (palette_.size() != (size_t(1) << im.depthBits) * comps)
                    return Fail(op.offset, "palette size does not match the colour depth: " +
                                               std::to_string(palette_.size() / comps) +
                                               " entries for " + std::to_string(im.depthBits) +
                                               "-bit pixels");
                im.palette = palette_;
                bits = uint64_t(im.width) * im.depthBits;
            }
            // Rounds up to whole bytes and then to a multiple of four. Ten 1-bit pixels take 2
            // bytes and are padded to 4; five RGB pixels take 15 bytes and are padded to 16. The
            // row decoders must fill the padded length.
            im.rowBytes = uint32_t(((bits + 7) / 8 + 3) / 4 * 4);
            cur_ = im;
            rowsRead_ = 0;
            // Delta rows change only some bytes of the row before, so the first one needs a
            // defined start: a row of zeros.
            seed_.assign(im.rowBytes, 0);
            (pattern ? patternOpen_ : imageOpen_) = true;
            return true;
        }
        case 0xB2:
        case 0xB5: {
            const bool pattern = op.code == 0xB5;
            if (pattern ? !patternOpen_ : !imageOpen_)
                return Fail(op.offset, "nothing open to end");
            // ReadBlock keeps rowsRead_ from passing the height, so a difference here means rows
            // are missing.
            if (rowsRead_ != cur_.height)
                return Fail(op.offset, std::to_string(rowsRead_) + " of " +
                                           std::to_string(cur_.height) + " rows sent");
            (pattern ? patternOpen_ : imageOpen_) = false;
            res_.images.push_back(std::move(cur_));
            // cur_ has just been moved from; a fresh Image gives it a known state again.
            cur_ = Image{};
            return true;
        }
        default:
            return true;
    }
}

// Drives the whole check. ok is set at the very end, so every early return hands back a failed
// result that still holds the operations and images accepted before the error.
Result Validator::Run() {
    // An optional stream header: binding, "HP-PCL XL;..." and a line feed.
    if (n_ > 0 && (d_[0] == ')' || d_[0] == '(' || d_[0] == '\'')) {
        if (d_[0] != ')') {
            Fail(0, "only the little-endian binding is read");
            return res_;
        }
        const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(d_, '\n', n_));
        if (!lf) {
            Fail(0, "stream header without its line end");
            return res_;
        }
        // Tokens start right after the line feed; the header text itself is not examined.
        pos_ = size_t(lf - d_) + 1;
    }
    // Collects the attributes of the operator still to come, since in this format operands stand
    // before their operator.
    Operation op;
    bool haveValue = false;
    Attribute value;
    size_t valueAt = 0;
    while (pos_ < n_) {
        const size_t at = pos_;
        const uint8_t b = d_[at];
        // White space is skipped between tokens only. The same byte values inside a value or
        // embedded data are not seen here, as pos_ jumps over those as a whole.
        if (b == 0x00 || b == 0x09 || b == 0x0A || b == 0x0B || b == 0x0C || b == 0x0D ||
            b == 0x20) {
            ++pos_;
            continue;
        }
        if (TypeOf(b)) {
            if (haveValue) {
                Fail(valueAt, "value without an attribute");
                return res_;
            }
            value = Attribute{};
            if (!ReadValue(at, &value)) return res_;
            haveValue = true;
            valueAt = at;
            continue;
        }
        // 0xF8 announces a one-byte attribute id, which names the value just read. The value is
        // complete by now, so its type and range can be checked at once.
        if (b == 0xF8) {
            if (at + 2 > n_) {
                Fail(at, "attribute id cut short");
                return res_;
            }
            if (!haveValue) {
                Fail(at, "attribute without a value");
                return res_;
            }
            const AttrInfo* info = AttrOf(d_[at + 1]);
            if (!info) {
                Fail(at, "unknown attribute " + std::to_string(d_[at + 1]));
                return res_;
            }
            if (!(TypeBit(value.type) & info->types)) {
                Fail(valueAt, std::string(info->name) + " of a wrong data type");
                return res_;
            }
            if (info->maxEnum >= 0 && (value.ints.empty() || value.ints[0] > info->maxEnum)) {
                Fail(valueAt, std::string(info->name) + " out of range");
                return res_;
            }
            // Uniqueness is what lets Find stop at the first match.
            for (const Attribute& a : op.attributes) {
                if (a.id == info->id) {
                    Fail(at, std::string(info->name) + " given twice");
                    return res_;
                }
            }
            value.id = info->id;
            op.attributes.push_back(std::move(value));
            haveValue = false;
            pos_ = at + 2;
            continue;
        }
        if (b == 0xF9) {
            Fail(at, "two-byte attribute ids are not PCL XL 2.1");
            return res_;
        }
        // Data that belongs to an operator is consumed further down, together with that operator.
        // Meeting it here means that the last operator takes none.
        if (b == 0xFA || b == 0xFB) {
            Fail(at, "embedded data without an operator that reads it");
            return res_;
        }
        const OpInfo* info = OpOf(b);
        if (!info) {
            Fail(at, "unknown operator " + std::to_string(b));
            return res_;
        }
        if (haveValue) {
            Fail(valueAt, "value without an attribute");
            return res_;
        }
        op.code = b;
        op.offset = at;
        pos_ = at + 1;
        bool wantsData = info->data == kData;
        // The largest value means that no particular length is expected.
        uint64_t expected = UINT64_MAX;
        if (info->data == kDataWithPoints && Find(op, 0x4D)) {
            wantsData = true;
            const int64_t type = Int(op, 0x50);
            // Two coordinates per point, each one byte for types 0 and 1 and two bytes for types 2
            // and 3. Three points of type 2 need 3 * 2 * 2 = 12 bytes. If PointType is missing Int
            // gives 0, but Execute then refuses the operation before this number is used.
            expected = uint64_t(Int(op, 0x4D)) * 2 * (type >= 2 ? 2 : 1);
        }
        if (!Execute(op, *info)) return res_;
        if (wantsData) {
            if (pos_ >= n_ || (d_[pos_] != 0xFA && d_[pos_] != 0xFB)) {
                Fail(pos_, std::string(info->name) + " without its embedded data");
                return res_;
            }
            if (!sourceOpen_) {
                Fail(pos_, std::string(info->name) +
                               "'s embedded data without an open data source (DataSourceNotOpen)");
                return res_;
            }
            uint64_t len;
            size_t head;
            // 0xFA is followed by a four-byte length, low byte first, and 0xFB by a one-byte
            // length. FA 0C 00 00 00 and FB 0C both announce 12 bytes, with the data 5 or 2 bytes
            // after the tag.
            if (d_[pos_] == 0xFA) {
                if (n_ - pos_ < 5) {
                    Fail(pos_, "embedded data length cut short");
                    return res_;
                }
                len = uint64_t(d_[pos_ + 1]) | uint64_t(d_[pos_ + 2]) << 8 |
                      uint64_t(d_[pos_ + 3]) << 16 | uint64_t(d_[pos_ + 4]) << 24;
                head = 5;
            } else {
                if (n_ - pos_ < 2) {
                    Fail(pos_, "embedded data length cut short");
                    return res_;
                }
                len = d_[pos_ + 1];
                head = 2;
            }
            // The checks above ensure that the whole length field is present, so the subtraction
            // cannot go below zero.
            if (len > n_ - pos_ - head) {
                Fail(pos_, "embedded data runs past the end");
                return res_;
            }
            if (expected != UINT64_MAX && len != expected) {
                Fail(pos_, "point data of " + std::to_string(len) + " bytes, expected " +
                               std::to_string(expected));
                return res_;
            }
            op.dataLength = uint32_t(len);
            const size_t dataAt = pos_ + head;
            // Only raster data is decoded. Font and character data is checked for length alone and
            // skipped; point data must also match the expected size.
            if (b == 0xB1 || b == 0xB4) {
                if (!ReadBlock(op, dataAt, b == 0xB4)) return res_;
            }
            pos_ = dataAt + size_t(len);
        }
        // Stored after its data has passed, so an operator that fails does not appear in the
        // result. The move leaves op unspecified, hence the fresh one on the next line.
        res_.operations.push_back(std::move(op));
        op = Operation{};
    }
    if (haveValue) {
        Fail(valueAt, "value without an attribute at the end");
        return res_;
    }
    if (!op.attributes.empty()) {
        Fail(n_, "attributes without an operator at the end");
        return res_;
    }
    if (imageOpen_ || patternOpen_) {
        Fail(n_, "image or pattern not ended");
        return res_;
    }
    res_.ok = true;
    return res_;
}

}  // namespace

// Expands one row of PackBits-style runs. It stops as soon as the row is full and reports the
// bytes taken, so the caller finds the next row there. On false, used is not set and row may be
// partly written.
bool DecodeRunLengthRow(const uint8_t* in, size_t size, size_t* used, uint8_t* row,
                        size_t rowBytes) {
    size_t p = 0, o = 0;
    while (o < rowBytes) {
        if (p >= size) return false;
        // The control byte is signed. 02 0A 0B 0C copies three literal bytes; FE 07 is -2, so 07
        // is written 1 + 2 = 3 times. -128 writes nothing and takes just its own byte.
        const int8_t c = int8_t(in[p++]);
        if (c >= 0) {
            const size_t n = size_t(c) + 1;
            // A run may not cross the end of the row, so one that would overfill it is an error
            // and is not cut short.
            if (size - p < n || rowBytes - o < n) return false;
            std::memcpy(row + o, in + p, n);
            p += n;
            o += n;
        } else if (c != -128) {
            const size_t n = size_t(1 - c);
            if (p >= size || rowBytes - o < n) return false;
            std::memset(row + o, in[p++], n);
            o += n;
        }
    }
    *used = p;
    return true;
}

// Applies one delta row to seed, which must hold the previous row and rowBytes bytes. A two-byte
// length, low byte first, precedes the commands. A length of 0 leaves the row as it was and takes
// 2 bytes. On false, seed may already be partly changed.
bool DecodeDeltaRow(const uint8_t* in, size_t size, size_t* used, uint8_t* seed, size_t rowBytes) {
    if (size < 2) return false;
    const size_t count = size_t(in[0]) | size_t(in[1]) << 8;
    if (size - 2 < count) return false;
    const uint8_t* c = in + 2;
    size_t p = 0, o = 0;
    while (p < count) {
        const uint8_t cmd = c[p++];
        // The top three bits give the number of new bytes less one, the low five how many old
        // bytes to keep first. 0x45 is 010 00101: keep 5, then replace 3.
        const size_t n = size_t(cmd >> 5) + 1;
        size_t offset = cmd & 0x1F;
        // An offset of 31 is continued in further bytes, each added on, until one is not 255. 31,
        // 255, 3 gives 289; an offset of exactly 31 needs a following 0.
        if (offset == 31) {
            uint8_t more;
            do {
                if (p >= count) return false;
                more = c[p++];
                offset += more;
            } while (more == 255);
        }
        o += offset;
        // o is compared with rowBytes first, because rowBytes - o would wrap if the offset had
        // passed the end of the row.
        if (o > rowBytes || rowBytes - o < n || count - p < n) return false;
        std::memcpy(seed + o, c + p, n);
        p += n;
        o += n;
    }
    *used = 2 + count;
    return true;
}

// Returns null for a code that is not in kOps. The names are string literals, so the pointer stays
// valid for the whole program.
const char* OperatorName(uint8_t code) {
    const OpInfo* o = OpOf(code);
    return o ? o->name : nullptr;
}

const char* AttributeName(uint8_t id) {
    const AttrInfo* a = AttrOf(id);
    return a ? a->name : nullptr;
}

// Null data counts as empty input. An empty stream passes with no operations, since the loop in
// Run does not start and nothing is pending at the end.
Result Validate(const uint8_t* data, size_t size, const Options& options) {
    if (!data) size = 0;
    // Gives d_ a valid address when data is null, so that pointer arithmetic has a real object
    // behind it. With size 0 the byte is not read.
    static const uint8_t kEmpty = 0;
    Validator v(data ? data : &kEmpty, size, options);
    return v.Run();
}

}  // namespace pclxl
