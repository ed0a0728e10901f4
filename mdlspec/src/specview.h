// Bounded access to a driver data file image.
//
// The query is given no length: the loaders accept an image only when its
// totalSize field equals the file's length, so totalSize bounds every read.
// Offsets are 32-bit file offsets; every range check is done in 64 bits so it
// cannot wrap.
#pragma once

#include <cstdint>
#include <cstring>

#include "mdlspec/modelspec.h"
#include "core/byte_reader.h"

namespace mdlspec {

class SpecView {
  public:
    SpecView() = default;
    SpecView(const ModelSpecFile* image, uint32_t size)
        : base_(reinterpret_cast<const uint8_t*>(image)), size_(size) {}

    const uint8_t* base() const { return base_; }
    uint32_t size() const { return size_; }

    // True when n bytes at off lie inside the image.
    bool Has(uint64_t off, uint64_t n) const { return drv::InBounds(size_, off, n); }

    bool U32(uint64_t off, uint32_t* out) const {
        if (!Has(off, 4)) return false;
        *out = Le32(base_ + off);
        return true;
    }
    bool I32(uint64_t off, int32_t* out) const {
        uint32_t v;
        if (!U32(off, &v)) return false;
        *out = static_cast<int32_t>(v);
        return true;
    }

    static uint32_t Le32(const uint8_t* p) { return drv::LoadLe32(p); }

  private:
    const uint8_t* base_ = nullptr;
    uint32_t size_ = 0;
};

// Reads fields of one entry or block inside [start, start + length) of the image.
// A read outside it yields 0 and clears ok(): builders read freely and the
// caller checks once, so a record is never taken from bytes outside its entry.
class FieldReader {
  public:
    FieldReader(const SpecView& view, uint32_t start, uint64_t length)
        : fields_(drv::LeReader(view.base(), view.size()).Sub(start, length)),
          start_(start),
          length_(length) {}

    bool ok() const { return fields_.ok(); }
    uint32_t start() const { return start_; }
    uint64_t length() const { return length_; }

    uint32_t U32(uint64_t off) { return fields_.U32(off); }
    // The data file keeps 16-bit values in 32-bit slots.
    uint16_t U16(uint64_t off) { return static_cast<uint16_t>(U32(off)); }
    int32_t I32(uint64_t off) { return fields_.I32(off); }

    // Copies the text at off (stored in at most storedLen bytes) into dst,
    // stopping at its NUL, at storedLen or at maxChars characters; dst[copied] is
    // not written (callers pass zeroed records). Returns the characters copied.
    uint32_t Text(uint64_t off, uint64_t storedLen, char* dst, uint32_t maxChars) {
        const drv::ByteSpan src = fields_.Span(off, storedLen < maxChars ? storedLen : maxChars);
        uint32_t i = 0;
        for (; i < src.size() && src[i] != 0; ++i) dst[i] = static_cast<char>(src[i]);
        return i;
    }

    // Raw bytes [off, off + n) or null (and not ok) when they lie outside.
    const uint8_t* Bytes(uint64_t off, uint64_t n) {
        const drv::ByteSpan bytes = fields_.Span(off, n);
        return fields_.ok() ? bytes.data() : nullptr;
    }

  private:
    drv::LeReader fields_;
    uint32_t start_;
    uint64_t length_;
};

inline void PutU16(uint8_t* rec, uint32_t off, uint32_t v) {
    rec[off] = static_cast<uint8_t>(v);
    rec[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* rec, uint32_t off, uint32_t v) {
    rec[off] = static_cast<uint8_t>(v);
    rec[off + 1] = static_cast<uint8_t>(v >> 8);
    rec[off + 2] = static_cast<uint8_t>(v >> 16);
    rec[off + 3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace mdlspec
