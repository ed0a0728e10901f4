// Image conversion: gray conversion, ordered dither, gamma tables and blank
// tests. The two conversions run over every band of every raster page, so their
// inner loops have vector versions chosen once at run time by what the
// processor offers; every version gives exactly the bytes of the plain loops.
#include "imageconv/imageconv.h"
#include "imageconv/imageconv_detail.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define IC_HAVE_X86 1
#else
#define IC_HAVE_X86 0
#endif

namespace {

// ---------------------------------------------------------------------------
// Gray weights: 0.30, 0.59 and 0.11 scaled by 128 per level and rounded to the
// nearest integer (no product lies on a half). Built by the compiler, so they
// are never written while the library runs.

struct WeightTables {
    uint32_t red[256];
    uint32_t green[256];
    uint32_t blue[256];
};

constexpr WeightTables MakeWeightTables() {
    WeightTables t{};
    for (uint32_t v = 0; v < 256; ++v) {
        t.red[v] = (384 * v + 5) / 10;       // v * 38.4
        t.green[v] = (7552 * v + 50) / 100;  // v * 75.52
        t.blue[v] = (1408 * v + 50) / 100;   // v * 14.08
    }
    return t;
}

constexpr WeightTables kWeights = MakeWeightTables();
static_assert(kWeights.red[255] == 9792 && kWeights.green[255] == 19258 &&
              kWeights.blue[255] == 3590);

inline uint8_t GrayOf(uint8_t b, uint8_t g, uint8_t r) {
    return static_cast<uint8_t>((kWeights.red[r] + kWeights.green[g] + kWeights.blue[b] + 64) >> 7);
}

// The vector code gets each weight from one multiply-high of a 16-bit lane
// that holds the level in its high byte and a small constant in its low byte
// (x = 256 v + c, which a byte interleave makes for free):
//   red   = mulhi(256 v + 3, 19661) >> 1
//   green = (x >> 2) - 2 + (mulhi(x = 256 v + 11, 23593) >> 3)     (64 v + the rest)
//   blue  = mulhi(256 v + 9, 7209) >> 1
// Proven equal to the tables for every level here.
constexpr uint32_t MulHi(uint32_t x, uint32_t k) {
    return (x * k) >> 16;
}
constexpr bool SplitWeightsMatch() {
    for (uint32_t v = 0; v < 256; ++v) {
        if ((MulHi(256 * v + 3, 19661) >> 1) != kWeights.red[v]) return false;
        if (((256 * v + 11) >> 2) - 2 + (MulHi(256 * v + 11, 23593) >> 3) != kWeights.green[v])
            return false;
        if ((MulHi(256 * v + 9, 7209) >> 1) != kWeights.blue[v]) return false;
    }
    return true;
}
static_assert(SplitWeightsMatch());

void GrayRowScalar(const uint8_t* src, uint8_t* dst, size_t width) {
    for (size_t i = 0; i < width; ++i, src += 3) dst[i] = GrayOf(src[0], src[1], src[2]);
}

// Dither of whole 16-pixel groups with a 16-wide matrix row already rotated to
// the row's phase: two target bytes per group, pixel 0 in bit 7 of the first.
// A group of sixteen zeros is black whatever the thresholds.
void DitherGroupsScalar(const uint8_t* src, uint8_t* dst, size_t groups, const uint8_t thr[16]) {
    for (size_t g = 0; g < groups; ++g, src += 16, dst += 2) {
        unsigned bitsOut = 0;
        unsigned any = 0;
        for (int k = 0; k < 16; ++k) {
            any |= src[k];
            bitsOut = (bitsOut << 1) | (src[k] >= thr[k] ? 1u : 0u);
        }
        if (any == 0) bitsOut = 0;
        dst[0] = static_cast<uint8_t>(bitsOut >> 8);
        dst[1] = static_cast<uint8_t>(bitsOut);
    }
}

bool AllBytesEqualScalar(const uint8_t* p, size_t n, uint8_t value) {
    const uint64_t pattern = value == 0 ? 0 : ~uint64_t{0};
    while (n >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (w != pattern) return false;
        p += 8;
        n -= 8;
    }
    for (; n > 0; --n, ++p)
        if (*p != value) return false;
    return true;
}

#if IC_HAVE_X86

// ---------------------------------------------------------------------------
// SSSE3 and AVX2 versions.

// Byte positions of the blue, green and red samples of 16 pixels within three
// consecutive 16-byte loads (-1 clears the byte, so the three shuffles OR).
#define IC_SPLIT_MASKS                                                                             \
    const __m128i kB0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1); \
    const __m128i kB1 =                                                                            \
        _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);                \
    const __m128i kB2 =                                                                            \
        _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);                \
    const __m128i kG0 =                                                                            \
        _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);                \
    const __m128i kG1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1); \
    const __m128i kG2 =                                                                            \
        _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);                \
    const __m128i kR0 =                                                                            \
        _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);                \
    const __m128i kR1 =                                                                            \
        _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);                \
    const __m128i kR2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15)

// Reverses the pixel order inside each 8-pixel half so that a byte mask puts
// the leftmost pixel into bit 7.
#define IC_REVERSE_MASK _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8)

// Eight gray values in 16-bit lanes from eight levels per channel, each lane
// already holding 256 v + its channel's constant.
__attribute__((target("ssse3"))) inline __m128i Gray8x16(__m128i xb, __m128i xg, __m128i xr) {
    __m128i s = _mm_srli_epi16(_mm_mulhi_epu16(xr, _mm_set1_epi16(19661)), 1);
    s = _mm_add_epi16(s, _mm_srli_epi16(_mm_mulhi_epu16(xb, _mm_set1_epi16(7209)), 1));
    s = _mm_add_epi16(s, _mm_srli_epi16(_mm_mulhi_epu16(xg, _mm_set1_epi16(23593)), 3));
    s = _mm_add_epi16(s, _mm_srli_epi16(xg, 2));
    return _mm_srli_epi16(_mm_add_epi16(s, _mm_set1_epi16(64 - 2)), 7);
}

__attribute__((target("ssse3"))) void GrayRowSsse3(const uint8_t* src, uint8_t* dst, size_t width) {
    IC_SPLIT_MASKS;
    const __m128i cb = _mm_set1_epi8(9), cg = _mm_set1_epi8(11), cr = _mm_set1_epi8(3);
    size_t i = 0;
    for (; i + 16 <= width; i += 16, src += 48) {
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        const __m128i b =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a0, kB0), _mm_shuffle_epi8(a1, kB1)),
                         _mm_shuffle_epi8(a2, kB2));
        const __m128i g =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a0, kG0), _mm_shuffle_epi8(a1, kG1)),
                         _mm_shuffle_epi8(a2, kG2));
        const __m128i r =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a0, kR0), _mm_shuffle_epi8(a1, kR1)),
                         _mm_shuffle_epi8(a2, kR2));
        const __m128i lo =
            Gray8x16(_mm_unpacklo_epi8(cb, b), _mm_unpacklo_epi8(cg, g), _mm_unpacklo_epi8(cr, r));
        const __m128i hi =
            Gray8x16(_mm_unpackhi_epi8(cb, b), _mm_unpackhi_epi8(cg, g), _mm_unpackhi_epi8(cr, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
    }
    GrayRowScalar(src, dst + i, width - i);
}

__attribute__((target("avx2"))) inline __m256i Gray16x32(__m256i xb, __m256i xg, __m256i xr) {
    __m256i s = _mm256_srli_epi16(_mm256_mulhi_epu16(xr, _mm256_set1_epi16(19661)), 1);
    s = _mm256_add_epi16(s, _mm256_srli_epi16(_mm256_mulhi_epu16(xb, _mm256_set1_epi16(7209)), 1));
    s = _mm256_add_epi16(s, _mm256_srli_epi16(_mm256_mulhi_epu16(xg, _mm256_set1_epi16(23593)), 3));
    s = _mm256_add_epi16(s, _mm256_srli_epi16(xg, 2));
    return _mm256_srli_epi16(_mm256_add_epi16(s, _mm256_set1_epi16(64 - 2)), 7);
}

// 32 pixels per step: each 128-bit lane splits its own 16 pixels (the low lane
// pixels 0-15, the high lane 16-31), so the in-lane shuffles and the in-lane
// pack leave the gray bytes in order.
__attribute__((target("avx2"))) void GrayRowAvx2(const uint8_t* src, uint8_t* dst, size_t width) {
    IC_SPLIT_MASKS;
    const __m256i sB0 = _mm256_broadcastsi128_si256(kB0), sB1 = _mm256_broadcastsi128_si256(kB1);
    const __m256i sB2 = _mm256_broadcastsi128_si256(kB2), sG0 = _mm256_broadcastsi128_si256(kG0);
    const __m256i sG1 = _mm256_broadcastsi128_si256(kG1), sG2 = _mm256_broadcastsi128_si256(kG2);
    const __m256i sR0 = _mm256_broadcastsi128_si256(kR0), sR1 = _mm256_broadcastsi128_si256(kR1);
    const __m256i sR2 = _mm256_broadcastsi128_si256(kR2);
    const __m256i cb = _mm256_set1_epi8(9), cg = _mm256_set1_epi8(11), cr = _mm256_set1_epi8(3);
    size_t i = 0;
    for (; i + 32 <= width; i += 32, src += 96) {
        const __m256i a0 = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48)), 1);
        const __m256i a1 = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 64)), 1);
        const __m256i a2 = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 80)), 1);
        const __m256i b = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(a0, sB0), _mm256_shuffle_epi8(a1, sB1)),
            _mm256_shuffle_epi8(a2, sB2));
        const __m256i g = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(a0, sG0), _mm256_shuffle_epi8(a1, sG1)),
            _mm256_shuffle_epi8(a2, sG2));
        const __m256i r = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(a0, sR0), _mm256_shuffle_epi8(a1, sR1)),
            _mm256_shuffle_epi8(a2, sR2));
        const __m256i lo = Gray16x32(_mm256_unpacklo_epi8(cb, b), _mm256_unpacklo_epi8(cg, g),
                                     _mm256_unpacklo_epi8(cr, r));
        const __m256i hi = Gray16x32(_mm256_unpackhi_epi8(cb, b), _mm256_unpackhi_epi8(cg, g),
                                     _mm256_unpackhi_epi8(cr, r));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lo, hi));
    }
    GrayRowSsse3(src, dst + i, width - i);
}

__attribute__((target("ssse3"))) inline unsigned DitherMask16(__m128i px, __m128i thrRev) {
    const __m128i rev = IC_REVERSE_MASK;
    const __m128i p = _mm_shuffle_epi8(px, rev);
    const unsigned white =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(p, thrRev), p)));
    const unsigned zeros =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(px, _mm_setzero_si128())));
    return zeros == 0xFFFF ? 0 : white;
}

__attribute__((target("ssse3"))) void DitherGroupsSsse3(const uint8_t* src, uint8_t* dst,
                                                        size_t groups, const uint8_t thr[16]) {
    const __m128i thrRev =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(thr)), IC_REVERSE_MASK);
    bool zeroThreshold = false;
    for (int k = 0; k < 16; ++k) zeroThreshold = zeroThreshold || thr[k] == 0;
    size_t g = 0;
    if (!zeroThreshold) {
        // Thresholds of at least 1 make zero pixels black by themselves.
        const __m128i rev = IC_REVERSE_MASK;
        for (; g < groups; ++g, src += 16, dst += 2) {
            const __m128i p =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), rev);
            const uint16_t m = static_cast<uint16_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(p, thrRev), p)));
            std::memcpy(dst, &m, 2);
        }
    }
    for (; g < groups; ++g, src += 16, dst += 2) {
        const uint16_t m = static_cast<uint16_t>(
            DitherMask16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), thrRev));
        std::memcpy(dst, &m, 2);  // little-endian: pixels 0-7 in the first byte
    }
}

// Bit k of the result: pixel (k & ~7) + 7 - (k & 7) reaches its threshold
// (thresholds given in that reversed order).
__attribute__((target("avx2"))) inline uint32_t WhiteMask32(const uint8_t* s, __m256i rev,
                                                            __m256i thrRev) {
    const __m256i p =
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), rev);
    return static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(p, thrRev), p)));
}

__attribute__((target("avx2"))) void DitherGroupsAvx2(const uint8_t* src, uint8_t* dst,
                                                      size_t groups, const uint8_t thr[16]) {
    const __m128i thrRev128 =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(thr)), IC_REVERSE_MASK);
    const __m256i thrRev = _mm256_broadcastsi128_si256(thrRev128);
    const __m256i rev = _mm256_broadcastsi128_si256(IC_REVERSE_MASK);
    const __m256i zero = _mm256_setzero_si256();
    bool zeroThreshold = false;
    for (int k = 0; k < 16; ++k) zeroThreshold = zeroThreshold || thr[k] == 0;
    size_t g = 0;
    if (!zeroThreshold) {
        // Every threshold is at least 1, so zero pixels come out black by the
        // comparison itself and groups of zeros need no test of their own.
        for (; g + 8 <= groups; g += 8, src += 128, dst += 16) {
            const uint32_t m0 = WhiteMask32(src, rev, thrRev),
                           m1 = WhiteMask32(src + 32, rev, thrRev);
            const uint32_t m2 = WhiteMask32(src + 64, rev, thrRev),
                           m3 = WhiteMask32(src + 96, rev, thrRev);
            std::memcpy(dst, &m0, 4);
            std::memcpy(dst + 4, &m1, 4);
            std::memcpy(dst + 8, &m2, 4);
            std::memcpy(dst + 12, &m3, 4);
        }
        for (; g + 2 <= groups; g += 2, src += 32, dst += 4) {
            const uint32_t m = WhiteMask32(src, rev, thrRev);
            std::memcpy(dst, &m, 4);
        }
    }
    for (; g + 2 <= groups; g += 2, src += 32, dst += 4) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
        const __m256i p = _mm256_shuffle_epi8(px, rev);
        uint32_t white = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(p, thrRev), p)));
        const uint32_t zeros =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(px, zero)));
        if ((zeros & 0xFFFFu) == 0xFFFFu) white &= 0xFFFF0000u;
        if ((zeros >> 16) == 0xFFFFu) white &= 0x0000FFFFu;
        std::memcpy(dst, &white, 4);
    }
    if (g < groups) {
        const uint16_t m = static_cast<uint16_t>(
            DitherMask16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), thrRev128));
        std::memcpy(dst, &m, 2);
    }
}

__attribute__((target("sse2"))) bool AllBytesEqualSse2(const uint8_t* p, size_t n, uint8_t value) {
    const __m128i v = _mm_set1_epi8(static_cast<char>(value));
    while (n >= 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
        const __m128i eq = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, v), _mm_cmpeq_epi8(b, v)),
                                         _mm_and_si128(_mm_cmpeq_epi8(c, v), _mm_cmpeq_epi8(d, v)));
        if (_mm_movemask_epi8(eq) != 0xFFFF) return false;
        p += 64;
        n -= 64;
    }
    return AllBytesEqualScalar(p, n, value);
}

__attribute__((target("avx2"))) bool AllBytesEqualAvx2(const uint8_t* p, size_t n, uint8_t value) {
    const __m256i v = _mm256_set1_epi8(static_cast<char>(value));
    while (n >= 128) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96));
        const __m256i diff =
            _mm256_or_si256(_mm256_or_si256(_mm256_xor_si256(a, v), _mm256_xor_si256(b, v)),
                            _mm256_or_si256(_mm256_xor_si256(c, v), _mm256_xor_si256(d, v)));
        if (!_mm256_testz_si256(diff, diff)) return false;
        p += 128;
        n -= 128;
    }
    return AllBytesEqualScalar(p, n, value);
}

#endif  // IC_HAVE_X86

// ---------------------------------------------------------------------------
// Run-time choice of the inner loops, made once.

struct Kernels {
    void (*grayRow)(const uint8_t*, uint8_t*, size_t);
    void (*ditherGroups)(const uint8_t*, uint8_t*, size_t, const uint8_t*);
    bool (*allBytesEqual)(const uint8_t*, size_t, uint8_t);
};

Kernels ChooseKernels(int maxLevel) {
    Kernels k{GrayRowScalar, DitherGroupsScalar, AllBytesEqualScalar};
#if IC_HAVE_X86
    __builtin_cpu_init();
    if (maxLevel >= 1 && __builtin_cpu_supports("sse2")) k.allBytesEqual = AllBytesEqualSse2;
    if (maxLevel >= 2 && __builtin_cpu_supports("ssse3")) {
        k.grayRow = GrayRowSsse3;
        k.ditherGroups = DitherGroupsSsse3;
    }
    if (maxLevel >= 3 && __builtin_cpu_supports("avx2")) {
        k.grayRow = GrayRowAvx2;
        k.ditherGroups = DitherGroupsAvx2;
        k.allBytesEqual = AllBytesEqualAvx2;
    }
#else
    (void)maxLevel;
#endif
    return k;
}

Kernels& K() {
    static Kernels kernels = ChooseKernels(3);
    return kernels;
}

// Start of image row r of an area, as its bottomUp field addresses it.
inline uint8_t* RowOf(const IcImageInfo& im, size_t r) {
    const size_t row =
        im.bottomUp ? size_t{im.bufferHeight} - 1 - (size_t{im.y} + r) : size_t{im.y} + r;
    return im.bits + row * im.stride;
}

int AllBytesAre(const IcImageInfo* image, uint8_t value) {
    switch (image->type) {
        case IC_TYPE_1BPP:
        case IC_TYPE_GRAY8:
        case IC_TYPE_BGR24:
        case IC_TYPE_OTHER4:
        case IC_TYPE_OTHER5:
            break;
        default:
            return 0;
    }
    const size_t n = size_t{image->stride} * image->height;
    if (n == 0) return 1;
    return K().allBytesEqual(image->bits, n, value) ? 1 : 0;
}

}  // namespace

namespace imageconv_detail {
void LimitInstructionSets(int maxLevel) {
    K() = ChooseKernels(maxLevel);
}
}  // namespace imageconv_detail

DRV_EXPORT BYTE icImageTypeConvertTo256Gray_speed(void* /*context*/, const IcImageInfo* source,
                                                  IcImageInfo* target) {
    if (source->type != IC_TYPE_BGR24) return IC_OK;
    const auto grayRow = K().grayRow;
    for (size_t j = 0; j < source->height; ++j)
        grayRow(source->bits + j * source->stride, target->bits + j * target->stride,
                source->width);
    return IC_OK;
}

DRV_EXPORT BYTE icImageTypeConvertToBWDitherHalftone_speed(WORD* xPhase, WORD* yPhase,
                                                           const IcThresholdMatrix* matrix,
                                                           const IcImageInfo* source,
                                                           IcImageInfo* target) {
    if (source->type != IC_TYPE_GRAY8 || target->type != IC_TYPE_1BPP) return IC_REFUSED;
    const unsigned mw = matrix->width, mh = matrix->height;
    // Rows are 16 cells long; a matrix claiming more, or nothing, cannot be used.
    if (mw == 0 || mw > 16 || mh == 0 || mh > 16) return IC_REFUSED;

    uint8_t work[16][16] = {};
    for (unsigned r = 0; r < mh; ++r)
        for (unsigned c = 0; c < mw; ++c)
            work[r][c] =
                static_cast<uint8_t>(matrix->cells[r][c] > 255 ? 255 : matrix->cells[r][c]);

    const size_t n = source->width < target->width ? source->width : target->width;
    const size_t rows = source->height < target->height ? source->height : target->height;
    unsigned px = *xPhase % mw;
    unsigned py = *yPhase % mh;
    const unsigned rowStartPhase = target->x % mw;
    // Whole target bytes per 16-pixel group: needs byte-aligned targets, a
    // matrix whose rows repeat every 16 pixels, and rows that run downwards.
    const bool groupsOk = mw == 16 && !source->bottomUp && !target->bottomUp && target->x % 8 == 0;
    const auto ditherGroups = K().ditherGroups;

    for (size_t r = 0; r < rows; ++r) {
        const uint8_t* src = RowOf(*source, r) + source->x;
        uint8_t* dstRow = RowOf(*target, r);
        size_t i = 0;
        if (groupsOk && n >= 16) {
            uint8_t thr[16];
            for (unsigned k = 0; k < 16; ++k) thr[k] = work[py][(px + k) & 15];
            const size_t groups = n / 16;
            ditherGroups(src, dstRow + target->x / 8, groups, thr);
            i = groups * 16;  // the phase is back where it started
        }
        for (; i < n; ++i) {
            const size_t bit = size_t{target->x} + i;
            const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit & 7));
            if (src[i] >= work[py][px])
                dstRow[bit >> 3] |= mask;
            else
                dstRow[bit >> 3] &= static_cast<uint8_t>(~mask);
            if (++px == mw) px = 0;
        }
        px = rowStartPhase;
        if (++py == mh) py = 0;
    }
    *xPhase = static_cast<WORD>(px);
    *yPhase = static_cast<WORD>(py);
    return IC_OK;
}

DRV_EXPORT BYTE icGammaCorrection(const BYTE table[256], IcImageInfo* image) {
    size_t bytesPerPixel;
    if (image->type == IC_TYPE_BGR24)
        bytesPerPixel = 3;
    else if (image->type == IC_TYPE_GRAY8)
        bytesPerPixel = 1;
    else
        return IC_REFUSED;
    const size_t count = bytesPerPixel * image->width;
    for (size_t r = 0; r < image->height; ++r) {
        uint8_t* p = RowOf(*image, r) + bytesPerPixel * image->x;
        for (size_t i = 0; i < count; ++i) p[i] = table[p[i]];
    }
    return IC_OK;
}

DRV_EXPORT int icGammaInv(const BYTE table[256], IcThresholdMatrix* matrix) {
    if (matrix->width != 16 || matrix->height != 16) return 0;
    // inverse[t] = the first level whose output reaches t (256 when none
    // does). The running maximum makes this one pass even for tables that are
    // not monotonic: the first level reaching t is the first where the
    // maximum so far reaches it.
    WORD inverse[256];
    unsigned k = 0;
    unsigned runningMax = table[0];
    for (unsigned t = 0; t < 256; ++t) {
        while (k < 256 && runningMax < t) {
            ++k;
            if (k < 256 && table[k] > runningMax) runningMax = table[k];
        }
        inverse[t] = static_cast<WORD>(k);
    }
    for (auto& row : matrix->cells) {
        for (WORD& t : row) {
            WORD v;
            if (t == 0)
                v = 1;
            else if (t >= 256)
                v = 256;
            else
                v = inverse[t];
            t = v == 0 ? 1 : v;
        }
    }
    return 1;
}

DRV_EXPORT int icAllWhiteCheck(const IcImageInfo* image) {
    return AllBytesAre(image, 0xFF);
}

DRV_EXPORT int icAllWhiteCheck_W0B1(const IcImageInfo* image) {
    return AllBytesAre(image, 0x00);
}
