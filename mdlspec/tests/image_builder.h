// Test-only assembly of driver data file images: a header, a directory with
// one slot per id and the sections in id order.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mdlspec/modelspec.h"
#include "mdlspec/src/query.h"

namespace mdlspec::test {

// Little-endian byte assembly.
struct Bytes {
    std::vector<uint8_t> v;

    // Bytes go out lowest first whatever the host's order: 0x04030201 appends 01 02 03 04.
    Bytes& u32(uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
        return *this;
    }
    Bytes& u32s(std::initializer_list<uint32_t> xs) {
        for (uint32_t x : xs) u32(x);
        return *this;
    }
    // A text in a field of exactly n bytes (cut or NUL-padded).
    Bytes& field(const std::string& s, size_t n) {
        // A text of n or more characters fills the field and leaves no NUL in it.
        for (size_t i = 0; i < n; ++i) v.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
        return *this;
    }
    Bytes& raw(const std::string& s) {
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& zeros(size_t n) {
        v.insert(v.end(), n, 0);
        return *this;
    }
    // {u32 length; text with its NUL}
    Bytes& counted(const std::string& s) {
        // The length counts the NUL, so "AB" is stored as 3, 'A', 'B', 0.
        u32(static_cast<uint32_t>(s.size() + 1));
        raw(s);
        v.push_back(0);
        return *this;
    }
    size_t size() const { return v.size(); }
};

// Sections sit in a map keyed by id, so they are laid out in id order however they were added.
// OffsetOf and Build each walk that map and must keep the same arithmetic.
class ImageBuilder {
  public:
    explicit ImageBuilder(uint16_t format = 303, uint32_t slots = 96)
        : format_(format), slots_(slots) {}

    // Keeps a copy of the bytes; a second call with the same id replaces the first.
    ImageBuilder& Section(uint16_t id, const Bytes& b) {
        sections_[id] = b.v;
        return *this;
    }
    ImageBuilder& Format(uint16_t f) {
        format_ = f;
        return *this;
    }

    // Offset at which the section of id lies in Build()'s image.
    uint32_t OffsetOf(uint16_t id) const {
        // Sections start after the 24 header bytes and the directory: with 96 slots, at 24 + 384 =
        // 408. An absent id yields 0, which no section can have.
        uint32_t off = 24 + 4 * slots_;
        for (const auto& [k, bytes] : sections_) {
            if (k == id) return off;
            off += static_cast<uint32_t>(bytes.size());
        }
        return 0;
    }

    std::vector<uint8_t> Build() const {
        Bytes out;
        // The zero at byte 4 holds the place of the total size until SetTotalSize fills it in.
        out.raw("QJSF").u32(0).u32(24 + 4 * slots_).u32(24);
        // The format takes the upper 16 bits: 303 (0x012F) ends the header with the bytes 07 00 2F
        // 01.
        out.u32(0x04030201).u32(uint32_t(7) | uint32_t(format_) << 16);
        std::vector<uint32_t> dir(slots_, 0);
        uint32_t off = 24 + 4 * slots_;
        for (const auto& [id, bytes] : sections_) {
            // An id outside 1 to slots_ still has its bytes written but gets no slot. A slot left
            // at 0 reads as not supported in FindInfoSection.
            if (id >= 1 && id <= slots_) dir[id - 1] = off;
            off += static_cast<uint32_t>(bytes.size());
        }
        for (uint32_t d : dir) out.u32(d);
        for (const auto& [id, bytes] : sections_)
            out.v.insert(out.v.end(), bytes.begin(), bytes.end());
        // Must come last, when the image has its final length.
        SetTotalSize(out.v);
        return out.v;
    }

    // Needs at least 8 bytes in img. Call it again after resizing a built image, or the size field
    // no longer matches.
    static void SetTotalSize(std::vector<uint8_t>& img) {
        uint32_t n = static_cast<uint32_t>(img.size());
        std::memcpy(img.data() + 4, &n, 4);
    }

  private:
    uint16_t format_;
    uint32_t slots_;
    std::map<uint16_t, std::vector<uint8_t>> sections_;
};

// Points into the vector's own storage, so it is valid only until img is resized or destroyed.
inline const ModelSpecFile* AsImage(const std::vector<uint8_t>& img) {
    return reinterpret_cast<const ModelSpecFile*>(img.data());
}

// The query on a test image, as the export answers it.
inline DWORD Query(const std::vector<uint8_t>& img, WORD id, WORD index, DWORD selector,
                   void* buffer, DWORD* size, DWORD* count) {
    // An empty vector is passed as a null image, since its data() need not be null.
    return GetMyPrinterInfo(
        {img.empty() ? nullptr : AsImage(img), id, index, selector, buffer, size, count});
}

// Outcome of a size probe followed by a fetch into exactly that size.
struct Fetched {
    DWORD probeResult = 0xDEAD;
    DWORD result = 0xDEAD;
    DWORD size = 0;
    DWORD count = 0xDEAD;
    std::vector<uint8_t> data;
};

inline Fetched Fetch(const std::vector<uint8_t>& img, WORD id, WORD index, DWORD selector) {
    Fetched f;
    DWORD size = 0, count = 0xDEAD;
    f.probeResult = Query(img, id, index, selector, nullptr, &size, &count);
    f.size = size;
    // A failed probe ends the fetch: its result stands for both calls and data stays empty.
    if (f.probeResult != 0) {
        f.result = f.probeResult;
        f.count = count;
        return f;
    }
    f.data.assign(size, 0);
    // Reset so that a count left unwritten by the second call is not mistaken for the probe's. The
    // size member keeps the probe's answer.
    count = 0xDEAD;
    f.result = Query(img, id, index, selector, f.data.data(), &size, &count);
    f.count = count;
    return f;
}

// Does not check bounds: d must reach past off + 1.
inline uint16_t Get16(const std::vector<uint8_t>& d, size_t off) {
    return static_cast<uint16_t>(d[off] | d[off + 1] << 8);
}
inline uint32_t Get32(const std::vector<uint8_t>& d, size_t off) {
    // Widened before the shift, because a byte promoted to int could run into the sign bit at 24.
    return uint32_t(d[off]) | uint32_t(d[off + 1]) << 8 | uint32_t(d[off + 2]) << 16 |
           uint32_t(d[off + 3]) << 24;
}
inline std::string GetText(const std::vector<uint8_t>& d, size_t off, size_t max) {
    std::string s;
    for (size_t i = off; i < off + max && i < d.size() && d[i]; ++i)
        s.push_back(static_cast<char>(d[i]));
    return s;
}

}  // namespace mdlspec::test
