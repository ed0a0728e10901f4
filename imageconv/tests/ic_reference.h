// Plain per-pixel versions of the image conversions, written from the rules
// rather than from the library: the oracle for the tests and the yardstick for
// the benchmarks. Speed is no concern here.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "imageconv/imageconv.h"

namespace icref {

// Weights are scaled by 128 and rounded per channel, so Gray can add them as integers. For v = 255
// the three give 9792, 19258 and 3590.
inline uint32_t WeightRed(unsigned v) {
    return static_cast<uint32_t>(std::lround(v * 0.30 * 128));
}
inline uint32_t WeightGreen(unsigned v) {
    return static_cast<uint32_t>(std::lround(v * 0.59 * 128));
}
inline uint32_t WeightBlue(unsigned v) {
    return static_cast<uint32_t>(std::lround(v * 0.11 * 128));
}

struct Weights {
    uint32_t r[256], g[256], b[256];
    Weights() {
        for (unsigned v = 0; v < 256; ++v) {
            r[v] = WeightRed(v);
            g[v] = WeightGreen(v);
            b[v] = WeightBlue(v);
        }
    }
};

// Built on the first call and shared from then on, so later pixels cost three lookups.
inline const Weights& W() {
    static const Weights w;
    return w;
}

// Adding 64, half of 128, before the shift rounds to nearest. White sums to 32640, and (32640 +
// 64) >> 7 is 255, so the result always fits a byte.
inline uint8_t Gray(uint8_t b, uint8_t g, uint8_t r) {
    return static_cast<uint8_t>((W().r[r] + W().g[g] + W().b[b] + 64) >> 7);
}

// Applies y but not x, since the caller must add x as bytes, pixels or bits to suit the format.
// With bufferHeight 9, y 1 and bottomUp set, r = 0 gives buffer row 7.
inline uint8_t* Row(const IcImageInfo& im, size_t r) {
    const size_t row =
        im.bottomUp ? size_t{im.bufferHeight} - 1 - (size_t{im.y} + r) : size_t{im.y} + r;
    return im.bits + row * im.stride;
}

// The source alone sets the size, and both images are read from bits onwards. A source of another
// type also returns 0, with the target left as it was.
inline BYTE ConvertToGray(const IcImageInfo* s, IcImageInfo* t) {
    if (s->type != 3) return 0;
    for (size_t j = 0; j < s->height; ++j) {
        const uint8_t* src = s->bits + j * s->stride;
        uint8_t* dst = t->bits + j * t->stride;
        for (size_t i = 0; i < s->width; ++i)
            dst[i] = Gray(src[3 * i], src[3 * i + 1], src[3 * i + 2]);
    }
    return 0;
}

// One pixel at a time. Where whole 16-pixel groups are written (16-wide
// matrix, rows running downwards, byte-aligned target), a group of sixteen
// zero pixels is black whatever its thresholds.
inline BYTE Dither(WORD* xPhase, WORD* yPhase, const IcThresholdMatrix* m, const IcImageInfo* s,
                   IcImageInfo* t) {
    if (s->type != 1 || t->type != 0) return 0xFF;
    const unsigned mw = m->width, mh = m->height;
    if (mw == 0 || mw > 16 || mh == 0 || mh > 16) return 0xFF;
    const size_t n = s->width < t->width ? s->width : t->width;
    const size_t rows = s->height < t->height ? s->height : t->height;
    // Phases beyond the matrix wrap: 40 becomes 8 for a width of 16. The size check above must
    // come first, as a zero width or height would divide by zero.
    unsigned px = *xPhase % mw, py = *yPhase % mh;
    const bool groups = mw == 16 && !s->bottomUp && !t->bottomUp && t->x % 8 == 0;
    const size_t grouped = groups ? n / 16 * 16 : 0;
    for (size_t r = 0; r < rows; ++r) {
        const uint8_t* src = Row(*s, r) + s->x;
        uint8_t* dst = Row(*t, r);
        bool groupOfZeros = false;
        for (size_t i = 0; i < n; ++i) {
            if (i % 16 == 0) {
                groupOfZeros = i < grouped;
                for (size_t k = 0; groupOfZeros && k < 16; ++k) groupOfZeros = src[i + k] == 0;
            }
            // Capping at 255 keeps a pixel of 255 white even under a threshold of 256.
            const unsigned threshold = m->cells[py][px] > 255 ? 255 : m->cells[py][px];
            bool white = src[i] >= threshold;
            if (i < grouped && groupOfZeros) white = false;
            const size_t bit = size_t{t->x} + i;
            if (white)
                dst[bit / 8] = static_cast<uint8_t>(dst[bit / 8] | (0x80 >> (bit % 8)));
            else
                dst[bit / 8] = static_cast<uint8_t>(dst[bit / 8] & ~(0x80 >> (bit % 8)));
            px = (px + 1) % mw;
        }
        // Each later row starts from the target column, not from the phase passed in. With no rows
        // at all, the phases come back merely reduced.
        px = t->x % mw;
        py = (py + 1) % mh;
    }
    *xPhase = static_cast<WORD>(px);
    *yPhase = static_cast<WORD>(py);
    return 0;
}

inline BYTE GammaCorrection(const BYTE table[256], IcImageInfo* im) {
    size_t bpp = im->type == 3 ? 3 : im->type == 1 ? 1 : 0;
    if (bpp == 0) return 0xFF;
    for (size_t r = 0; r < im->height; ++r) {
        uint8_t* p = Row(*im, r);
        for (size_t i = bpp * im->x; i < bpp * (size_t{im->x} + im->width); ++i) p[i] = table[p[i]];
    }
    return 0;
}

// Replaces each threshold by the lowest level whose table entry reaches it, so that for a rising
// table comparing the raw pixel gives the same answer as comparing the corrected one. Results stay
// within 1 to 256, where 256 means that no entry reaches the threshold.
inline int GammaInv(const BYTE table[256], IcThresholdMatrix* m) {
    if (m->width != 16 || m->height != 16) return 0;
    for (auto& row : m->cells) {
        for (WORD& t : row) {
            unsigned v;
            if (t == 0) {
                v = 1;
            } else if (t >= 256) {
                v = 256;
            } else {
                v = 256;
                for (unsigned k = 0; k < 256; ++k) {
                    if (table[k] >= t) {
                        v = k;
                        break;
                    }
                }
                if (v == 0) v = 1;
            }
            t = static_cast<WORD>(v);
        }
    }
    return 1;
}

// Compares stride * height bytes from bits, row padding included; x, y and width play no part.
// Zero rows count as uniform.
inline int AllBytes(const IcImageInfo* im, uint8_t value) {
    if (im->type != 0 && im->type != 1 && im->type != 3 && im->type != 4 && im->type != 5) return 0;
    const size_t n = size_t{im->stride} * im->height;
    for (size_t i = 0; i < n; ++i)
        if (im->bits[i] != value) return 0;
    return 1;
}

}  // namespace icref
