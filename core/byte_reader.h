// Bounded reading of bytes that came from outside: font files, driver data
// files, spool and EMF files, DEVMODEs.
//
// A reader is a view of a byte range with a cursor. Every read is checked
// against the range; one that does not fit returns 0 (or an empty span), moves
// nothing and fails the reader. The failure is sticky and its offset is kept,
// so a parser reads a whole record and checks ok() once; later reads return 0
// too, so nothing is ever taken from after the first bad field.
//
// Offsets and counts are 64-bit, and every range check is written so that it
// cannot wrap: `pos <= size && size - pos >= count`, never `pos + count <= size`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace drv {

using ByteSpan = std::span<const uint8_t>;

// True when `count` bytes starting at `pos` lie inside `size` bytes (an empty
// range right at the end does).
constexpr bool InBounds(uint64_t size, uint64_t pos, uint64_t count) {
    return pos <= size && size - pos >= count;
}

// True when `count` elements of `elementSize` bytes fit in `available` bytes.
// No product is formed, so a huge count from input cannot wrap it; cap counts
// with it before anything is allocated or walked.
constexpr bool CountFits(uint64_t count, uint64_t elementSize, uint64_t available) {
    return elementSize == 0 || count <= available / elementSize;
}

// `count * elementSize` into *product; false, and *product untouched, when the
// product does not fit in 64 bits.
constexpr bool CheckedMul(uint64_t count, uint64_t elementSize, uint64_t* product) {
    if (elementSize != 0 && count > UINT64_MAX / elementSize) return false;
    *product = count * elementSize;
    return true;
}

// Loads from bytes the caller has already checked.
constexpr uint16_t LoadBe16(const uint8_t* p) {
    return static_cast<uint16_t>(uint32_t{p[0]} << 8 | p[1]);
}
constexpr uint32_t LoadBe32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
constexpr uint16_t LoadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | uint32_t{p[1]} << 8);
}
constexpr uint32_t LoadLe32(const uint8_t* p) {
    return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

enum class Endian { kBig, kLittle };

// A format stores its numbers in one byte order, so the reader is typed by it:
// BeReader for font files, LeReader for the driver data file and Windows
// records.
template <Endian E>
class ByteReader {
  public:
    constexpr ByteReader() = default;
    constexpr explicit ByteReader(ByteSpan bytes) : data_(bytes.data()), size_(bytes.size()) {}
    constexpr ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    constexpr bool ok() const { return ok_; }
    // Offset of the first read that failed (from the start of this reader's
    // range); 0 while ok().
    constexpr uint64_t failedAt() const { return failedAt_; }

    constexpr size_t size() const { return size_; }
    constexpr ByteSpan bytes() const { return ByteSpan(data_, size_); }
    constexpr uint64_t pos() const { return pos_; }
    constexpr uint64_t remaining() const { return size_ - pos_; }

    // True when `n` bytes at `off` lie inside; asks only, never fails the reader.
    constexpr bool Has(uint64_t off, uint64_t n) const { return InBounds(size_, off, n); }

    // Reads at an offset from the start of the range; the cursor stays.
    constexpr uint8_t U8(uint64_t off) { return Check(off, 1) ? data_[off] : 0; }
    constexpr uint16_t U16(uint64_t off) { return Check(off, 2) ? Load16(data_ + off) : 0; }
    constexpr uint32_t U32(uint64_t off) { return Check(off, 4) ? Load32(data_ + off) : 0; }
    constexpr int16_t I16(uint64_t off) { return static_cast<int16_t>(U16(off)); }
    constexpr int32_t I32(uint64_t off) { return static_cast<int32_t>(U32(off)); }
    constexpr ByteSpan Span(uint64_t off, uint64_t n) {
        return Check(off, n) ? ByteSpan(data_ + off, static_cast<size_t>(n)) : ByteSpan();
    }
    // A reader of its own over [off, off + n). When that range does not lie
    // inside, both readers fail.
    constexpr ByteReader Sub(uint64_t off, uint64_t n) {
        ByteReader sub;
        if (Check(off, n))
            sub = ByteReader(data_ + off, static_cast<size_t>(n));
        else
            sub.Fail(0);
        return sub;
    }

    // Reads at the cursor, which moves past what was read.
    constexpr uint8_t ReadU8() { return Advance(1, U8(pos_)); }
    constexpr uint16_t ReadU16() { return Advance(2, U16(pos_)); }
    constexpr uint32_t ReadU32() { return Advance(4, U32(pos_)); }
    constexpr int16_t ReadI16() { return static_cast<int16_t>(ReadU16()); }
    constexpr int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }
    constexpr ByteSpan Take(uint64_t n) { return Advance(n, Span(pos_, n)); }
    constexpr bool Skip(uint64_t n) { return Check(pos_, n) && Advance(n, true); }
    // Moves the cursor to `off`; the end of the range is a valid position.
    constexpr bool Seek(uint64_t off) {
        if (!Check(off, 0)) return false;
        pos_ = off;
        return true;
    }
    // The bytes from the cursor to the end; asks only, never fails the reader.
    constexpr ByteSpan Rest() const {
        return ByteSpan(data_ + pos_, static_cast<size_t>(remaining()));
    }

  private:
    static constexpr uint16_t Load16(const uint8_t* p) {
        return E == Endian::kBig ? LoadBe16(p) : LoadLe16(p);
    }
    static constexpr uint32_t Load32(const uint8_t* p) {
        return E == Endian::kBig ? LoadBe32(p) : LoadLe32(p);
    }

    constexpr bool Check(uint64_t off, uint64_t n) {
        if (ok_ && InBounds(size_, off, n)) return true;
        Fail(off);
        return false;
    }
    constexpr void Fail(uint64_t off) {
        if (!ok_) return;
        ok_ = false;
        failedAt_ = off;
    }
    // The cursor moves only when the read it follows succeeded.
    template <class T>
    constexpr T Advance(uint64_t n, T value) {
        if (ok_) pos_ += n;
        return value;
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    uint64_t pos_ = 0;
    uint64_t failedAt_ = 0;
    bool ok_ = true;
};

using BeReader = ByteReader<Endian::kBig>;
using LeReader = ByteReader<Endian::kLittle>;

}  // namespace drv
