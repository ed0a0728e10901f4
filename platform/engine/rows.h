// Row helpers of the engine's raster operations. A row of any format is a
// string of bits, most significant bit of each byte first, pixel x at bit
// x * bpp; whole rows are moved and combined a byte or a machine word at a
// time instead of one pixel per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "winplat/windows.h"

namespace winplat::engine::rows {

// Bits [bit, bit + 8 * n) of a row of `srcBits` valid bits into n bytes;
// bits before the row or past its end read as 0.
inline void CopyBits(const BYTE* src, int64_t srcBits, int64_t bit, BYTE* out, size_t n) {
    const int64_t srcBytes = (srcBits + 7) >> 3;
    const int tail = static_cast<int>(srcBits & 7);
    auto at = [&](int64_t q) -> unsigned {
        if (q < 0 || q >= srcBytes) return 0;
        unsigned b = src[q];
        if (q == srcBytes - 1 && tail) b &= 0xFF00u >> tail;
        return b;
    };
    const int64_t q0 = bit >> 3;  // arithmetic shift: floor for bits before the row
    const int r = static_cast<int>(bit & 7);
    const int64_t count = static_cast<int64_t>(n);
    // The bytes whose source lies wholly inside the row, the last byte aside,
    // go without checks.
    int64_t lo = q0 < 0 ? -q0 : 0;
    int64_t hi = srcBytes - 1 - q0 - (r ? 1 : 0);
    if (hi > count) hi = count;
    if (lo > hi) lo = hi = 0;
    for (int64_t k = 0; k < lo; ++k)
        out[k] =
            static_cast<BYTE>(r ? (at(q0 + k) << r) | (at(q0 + k + 1) >> (8 - r)) : at(q0 + k));
    if (r == 0) {
        if (hi > lo) std::memcpy(out + lo, src + q0 + lo, static_cast<size_t>(hi - lo));
    } else {
        const BYTE* s = src + q0;
        for (int64_t k = lo; k < hi; ++k)
            out[k] = static_cast<BYTE>((s[k] << r) | (s[k + 1] >> (8 - r)));
    }
    for (int64_t k = hi > lo ? hi : lo; k < count; ++k)
        out[k] =
            static_cast<BYTE>(r ? (at(q0 + k) << r) | (at(q0 + k + 1) >> (8 - r)) : at(q0 + k));
}

// Sets (or clears) bits [from, to) of a row.
inline void FillBits(BYTE* row, int64_t from, int64_t to, bool on) {
    if (from >= to) return;
    int64_t a = from >> 3, b = (to - 1) >> 3;
    BYTE first = static_cast<BYTE>(0xFFu >> (from & 7));
    BYTE last = static_cast<BYTE>(0xFF00u >> (((to - 1) & 7) + 1));
    if (a == b) {
        BYTE m = first & last;
        row[a] = on ? (row[a] | m) : (row[a] & static_cast<BYTE>(~m));
        return;
    }
    row[a] = on ? (row[a] | first) : (row[a] & static_cast<BYTE>(~first));
    if (b > a + 1) std::memset(row + a + 1, on ? 0xFF : 0, static_cast<size_t>(b - a - 1));
    row[b] = on ? (row[b] | last) : (row[b] & static_cast<BYTE>(~last));
}

// Each bit of `words` 64-bit words of a row becomes the exclusive or of
// itself and every bit before it: a row of flips at span ends becomes the
// spans.
inline void PrefixXor(BYTE* row, size_t words) {
    uint64_t carry = 0;
    for (size_t i = 0; i < words; ++i) {
        uint64_t v;
        std::memcpy(&v, row + 8 * i, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        v = __builtin_bswap64(v);  // the row's first bit at the top
#endif
        v ^= v >> 1;
        v ^= v >> 2;
        v ^= v >> 4;
        v ^= v >> 8;
        v ^= v >> 16;
        v ^= v >> 32;
        v ^= carry;
        carry = (v & 1) ? ~uint64_t{0} : 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        v = __builtin_bswap64(v);
#endif
        std::memcpy(row + 8 * i, &v, 8);
    }
}

// ORs `count` bits of `src` starting at bit `bit` into `dst` starting at bit `at`.
inline void OrBits(const BYTE* src, int64_t bit, int64_t count, BYTE* dst, int64_t at) {
    if (count <= 0) return;
    BYTE tmp[64];
    while (count > 0) {
        int64_t chunk = count < 8 * 56 ? count : 8 * 56;
        // Source bits aligned to the target's bit phase, then ORed bytewise.
        int phase = static_cast<int>(at & 7);
        size_t bytes = static_cast<size_t>((phase + chunk + 7) >> 3);
        CopyBits(src, bit + chunk, bit - phase, tmp, bytes);
        // Bits before `bit` read as 0 only when they are outside the source;
        // clear the phase bits explicitly.
        tmp[0] &= static_cast<BYTE>(0xFFu >> phase);
        int endBits = static_cast<int>((phase + chunk) & 7);
        if (endBits) tmp[bytes - 1] &= static_cast<BYTE>(0xFF00u >> endBits);
        BYTE* d = dst + (at >> 3);
        for (size_t k = 0; k < bytes; ++k) d[k] |= tmp[k];
        bit += chunk;
        at += chunk;
        count -= chunk;
    }
}

inline ULONG GetPixel(const BYTE* row, int bpp, int64_t x) {
    switch (bpp) {
        case 1:
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 4:
            return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
        case 8:
            return row[x];
        case 16:
            return row[2 * x] | (row[2 * x + 1] << 8);
        case 24:
            return row[3 * x] | (row[3 * x + 1] << 8) | (static_cast<ULONG>(row[3 * x + 2]) << 16);
        case 32: {
            ULONG v;
            std::memcpy(&v, row + 4 * x, 4);
            return v;
        }
        default:
            return 0;
    }
}

inline void PutPixel(BYTE* row, int bpp, int64_t x, ULONG v) {
    switch (bpp) {
        case 1: {
            BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
            row[x >> 3] = (v & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & static_cast<BYTE>(~bit));
            break;
        }
        case 4:
            row[x >> 1] = (x & 1) ? static_cast<BYTE>((row[x >> 1] & 0xF0) | (v & 0x0F))
                                  : static_cast<BYTE>((row[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
            break;
        case 8:
            row[x] = static_cast<BYTE>(v);
            break;
        case 16:
            row[2 * x] = static_cast<BYTE>(v);
            row[2 * x + 1] = static_cast<BYTE>(v >> 8);
            break;
        case 24:
            row[3 * x] = static_cast<BYTE>(v);
            row[3 * x + 1] = static_cast<BYTE>(v >> 8);
            row[3 * x + 2] = static_cast<BYTE>(v >> 16);
            break;
        case 32:
            std::memcpy(row + 4 * x, &v, 4);
            break;
        default:
            break;
    }
}

// The first bit at or after `bit` and before `end` of a row that is set (or,
// with `set` false, clear); `end` when there is none. Whole bytes that hold
// no such bit are passed over eight bits at a time.
inline int64_t NextBit(const BYTE* row, int64_t bit, int64_t end, bool set) {
    const BYTE none = set ? 0 : 0xFF;
    while (bit < end) {
        BYTE v = static_cast<BYTE>((set ? row[bit >> 3] : ~row[bit >> 3]) & (0xFFu >> (bit & 7)));
        if (v) {
            const int64_t at = (bit & ~int64_t{7}) + (__builtin_clz(v) - 24);
            return at < end ? at : end;
        }
        bit = (bit | 7) + 1;
        while (bit + 8 <= end && row[bit >> 3] == none) bit += 8;
    }
    return end;
}

// 64 pixels of `bytes` bytes each (at most 4) of one value, the source of
// FillThroughMask.
struct SolidRun {
    BYTE bytes[64 * 4];
    SolidRun(size_t pixelBytes, ULONG pixel) {
        for (size_t i = 0; i < pixelBytes; ++i) bytes[i] = static_cast<BYTE>(pixel >> (8 * i));
        for (size_t i = pixelBytes; i < 64 * pixelBytes; ++i) bytes[i] = bytes[i - pixelBytes];
    }
};

// Pixels [x0, x1) of a row of whole-byte pixels (`bytes` each) set to the
// run's value.
inline void FillRun(BYTE* row, size_t bytes, const SolidRun& run, int64_t x0, int64_t x1) {
    BYTE* out = row + static_cast<size_t>(x0) * bytes;
    for (int64_t n = x1 - x0; n > 0; n -= 64) {
        const size_t take = static_cast<size_t>(n < 64 ? n : 64) * bytes;
        std::memcpy(out, run.bytes, take);
        out += take;
    }
}

// Pixels [x0, x1) of a row of whole-byte pixels (`bytes` each) set to the
// run's value wherever bit x + maskOffset of the mask row is set; the others
// keep their value. The mask bits read lie in the mask row.
inline void FillThroughMask(BYTE* row, size_t bytes, const SolidRun& run, const BYTE* mask,
                            int64_t maskOffset, int64_t x0, int64_t x1) {
    const int64_t end = x1 + maskOffset;
    for (int64_t b = NextBit(mask, x0 + maskOffset, end, true); b < end;) {
        const int64_t stop = NextBit(mask, b, end, false);
        FillRun(row, bytes, run, b - maskOffset, stop - maskOffset);
        b = NextBit(mask, stop, end, true);
    }
}

// Reverses the bit order of each byte (a row whose leftmost pixel is the
// lowest bit into this layout).
inline void ReverseBits(BYTE* p, size_t n) {
    static const struct Table {
        BYTE t[256];
        Table() {
            for (int v = 0; v < 256; ++v) {
                int r = 0;
                for (int k = 0; k < 8; ++k) r |= ((v >> k) & 1) << (7 - k);
                t[v] = static_cast<BYTE>(r);
            }
        }
    } table;
    for (size_t i = 0; i < n; ++i) p[i] = table.t[p[i]];
}

}  // namespace winplat::engine::rows
