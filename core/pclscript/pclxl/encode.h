// PCL XL binary encoding (little-endian protocol): data-type tags, attribute
// identifiers and operator codes of the PCL XL 2.1 reference, and a writer
// that gathers one command and sends it through the output channel at once.
#pragma once

#include <cstdint>

#include "pclscript/ddi/pdev.h"

namespace pclscript::pxl {

// Data-type tags.
inline constexpr BYTE kUByte = 0xC0;
inline constexpr BYTE kUInt16 = 0xC1;
inline constexpr BYTE kUInt32 = 0xC2;
inline constexpr BYTE kSInt16 = 0xC3;
inline constexpr BYTE kUByteArray = 0xC8;
inline constexpr BYTE kUInt16Array = 0xC9;
inline constexpr BYTE kUByteXy = 0xD0;
inline constexpr BYTE kUInt16Xy = 0xD1;
inline constexpr BYTE kSInt16Xy = 0xD3;
inline constexpr BYTE kUInt16Box = 0xE1;
inline constexpr BYTE kSInt16Box = 0xE3;
inline constexpr BYTE kAttrUByte = 0xF8;
inline constexpr BYTE kEmbedded = 0xFA;

// Attribute identifiers.
namespace attr {
inline constexpr BYTE kPaletteDepth = 0x02;
inline constexpr BYTE kColorSpace = 0x03;
inline constexpr BYTE kNullBrush = 0x04;
inline constexpr BYTE kNullPen = 0x05;
inline constexpr BYTE kPaletteData = 0x06;
inline constexpr BYTE kPatternSelectId = 0x08;
inline constexpr BYTE kGrayLevel = 0x09;
inline constexpr BYTE kRgbColor = 0x0B;
inline constexpr BYTE kRop3 = 0x2C;
inline constexpr BYTE kTxMode = 0x2D;
inline constexpr BYTE kBoundingBox = 0x42;
inline constexpr BYTE kFillMode = 0x46;
inline constexpr BYTE kLineCapStyle = 0x47;
inline constexpr BYTE kLineJoinStyle = 0x48;
inline constexpr BYTE kMiterLength = 0x49;
inline constexpr BYTE kLineDashStyle = 0x4A;
inline constexpr BYTE kPenWidth = 0x4B;
inline constexpr BYTE kPoint = 0x4C;
inline constexpr BYTE kSolidLine = 0x4E;
inline constexpr BYTE kClipRegion = 0x53;
inline constexpr BYTE kClipMode = 0x54;
inline constexpr BYTE kColorDepth = 0x62;
inline constexpr BYTE kBlockHeight = 0x63;
inline constexpr BYTE kColorMapping = 0x64;
inline constexpr BYTE kCompressMode = 0x65;
inline constexpr BYTE kDestinationSize = 0x67;
inline constexpr BYTE kPatternPersistence = 0x68;
inline constexpr BYTE kPatternDefineId = 0x69;
inline constexpr BYTE kSourceHeight = 0x6B;
inline constexpr BYTE kSourceWidth = 0x6C;
inline constexpr BYTE kStartLine = 0x6D;
}  // namespace attr

// Operators.
namespace op {
inline constexpr BYTE kSetClipReplace = 0x62;
inline constexpr BYTE kSetBrushSource = 0x63;
inline constexpr BYTE kSetClipRectangle = 0x68;
inline constexpr BYTE kSetClipToPage = 0x69;
inline constexpr BYTE kSetColorSpace = 0x6A;
inline constexpr BYTE kSetCursor = 0x6B;
inline constexpr BYTE kSetFillMode = 0x6E;
inline constexpr BYTE kSetLineDash = 0x70;
inline constexpr BYTE kSetLineCap = 0x71;
inline constexpr BYTE kSetLineJoin = 0x72;
inline constexpr BYTE kSetMiterLimit = 0x73;
inline constexpr BYTE kSetPatternTxMode = 0x78;
inline constexpr BYTE kSetPenSource = 0x79;
inline constexpr BYTE kSetPenWidth = 0x7A;
inline constexpr BYTE kSetRop = 0x7B;
inline constexpr BYTE kSetSourceTxMode = 0x7C;
inline constexpr BYTE kNewPath = 0x85;
inline constexpr BYTE kPaintPath = 0x86;
inline constexpr BYTE kRectangle = 0xA0;
inline constexpr BYTE kRectanglePath = 0xA1;
inline constexpr BYTE kBeginImage = 0xB0;
inline constexpr BYTE kReadImage = 0xB1;
inline constexpr BYTE kEndImage = 0xB2;
inline constexpr BYTE kBeginRastPattern = 0xB3;
inline constexpr BYTE kReadRastPattern = 0xB4;
inline constexpr BYTE kEndRastPattern = 0xB5;
inline constexpr BYTE kSetClipMode = 0x7F;
}  // namespace op

// Enumerations.
inline constexpr BYTE kColorSpaceGray = 1;
inline constexpr BYTE kColorSpaceRgb = 2;
inline constexpr BYTE kPaletteDepth8 = 0;
inline constexpr BYTE kDepth1 = 0;
inline constexpr BYTE kDepth4 = 1;
inline constexpr BYTE kDepth8 = 2;
inline constexpr BYTE kMappingDirect = 0;
inline constexpr BYTE kMappingIndexed = 1;
inline constexpr BYTE kCompressNone = 0;
inline constexpr BYTE kCompressRunLength = 1;
inline constexpr BYTE kCompressDeltaRow = 3;

// Gathers the bytes of one command (attributes and operator) and sends them
// with one write. A value outside its data type's range, or more bytes than
// the command buffer holds, makes Send fail without writing anything.
class Writer {
  public:
    explicit Writer(PdevContext* pdev) : pdev_(pdev) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    Writer& Byte(uint32_t b) {
        if (b > 0xFF) bad_ = true;
        Put(static_cast<BYTE>(b));
        return *this;
    }
    Writer& Le16(int64_t v) {
        if (v < -32768 || v > 65535) bad_ = true;
        Put(static_cast<BYTE>(v));
        Put(static_cast<BYTE>(v >> 8));
        return *this;
    }
    Writer& Le32(uint32_t v) {
        for (int i = 0; i < 4; ++i) Put(static_cast<BYTE>(v >> (8 * i)));
        return *this;
    }
    Writer& UByte(int64_t v) {
        if (v < 0 || v > 0xFF) bad_ = true;
        return Byte(kUByte).Byte(static_cast<BYTE>(v));
    }
    Writer& UInt16(int64_t v) {
        if (v < 0 || v > 0xFFFF) bad_ = true;
        return Byte(kUInt16).Le16(v & 0xFFFF);
    }
    Writer& SInt16(int64_t v) {
        if (v < -32768 || v > 32767) bad_ = true;
        return Byte(kSInt16).Le16(static_cast<int16_t>(v));
    }
    Writer& UInt16Xy(int64_t x, int64_t y) {
        if (x < 0 || x > 0xFFFF || y < 0 || y > 0xFFFF) bad_ = true;
        return Byte(kUInt16Xy).Le16(x & 0xFFFF).Le16(y & 0xFFFF);
    }
    // A point in the given xy type (D0 ubyte, D1 uint16, D3 sint16).
    Writer& Xy(BYTE tag, LONG x, LONG y);
    Writer& UInt16Box(int64_t l, int64_t t, int64_t r, int64_t b);
    // The low 16 bits of each coordinate, as the clip writer sends them.
    Writer& SInt16BoxLow(LONG l, LONG t, LONG r, LONG b) {
        return Byte(kSInt16Box).Le16(int16_t(l)).Le16(int16_t(t)).Le16(int16_t(r)).Le16(int16_t(b));
    }
    Writer& UByteArray(const BYTE* bytes, DWORD n);
    Writer& Attr(BYTE id) { return Byte(kAttrUByte).Byte(id); }
    Writer& Op(BYTE code) { return Byte(code); }
    Writer& EmbeddedLength(uint32_t n) { return Byte(kEmbedded).Le32(n); }

    DWORD size() const { return n_; }
    const BYTE* data() const { return buf_; }
    // Writes the gathered bytes; FALSE for a bad value or a refused write.
    BOOL Send();

  private:
    void Put(BYTE b) {
        if (n_ < sizeof(buf_)) {
            buf_[n_++] = b;
        } else {
            bad_ = true;
        }
    }
    PdevContext* pdev_;
    BYTE buf_[1024];
    DWORD n_ = 0;
    bool bad_ = false;
};

}  // namespace pclscript::pxl
