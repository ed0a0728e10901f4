#include "jbig2_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace jbig2 {
namespace {

// Probability estimation table of the arithmetic coder: Qe, next index after
// an MPS, next index after an LPS, and whether an LPS swaps the MPS sense.
struct QeEntry {
    uint16_t qe;
    uint8_t nmps, nlps, swap;
};
constexpr QeEntry kQe[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

// The table by state (index and MPS together): Qe and the states after an
// MPS and after an LPS.
struct State {
    uint16_t qe, nmps, nlps;
};
struct StateTable {
    State v[2 * 47];
};
constexpr StateTable MakeStates() {
    StateTable t{};
    for (int i = 0; i < 47; ++i)
        for (int mps = 0; mps < 2; ++mps)
            t.v[2 * i + mps] = {kQe[i].qe, static_cast<uint16_t>(2 * kQe[i].nmps + mps),
                                static_cast<uint16_t>(2 * kQe[i].nlps + (mps ^ kQe[i].swap))};
    return t;
}
constexpr StateTable kStates = MakeStates();

// Binary arithmetic (MQ) encoder. The byte before the first output byte is a
// placeholder that carries no data; it is dropped when the coder finishes.
// Bytes go through an index into `out`, grown in large steps. The coding
// registers live in the caller (Registers), so that they stay in machine
// registers through a row's loop: everything that takes them by reference is
// forced inline (an address that escapes puts them back in memory), and the
// byte output, rare, takes and returns C by value out of line.
class MqEncoder {
  public:
    struct Registers {
        uint32_t a = 0x8000;
        uint32_t c = 0;
        int ct = 12;
    };

    explicit MqEncoder(std::vector<uint8_t>& out) : out_(out), start_(out.size()) {
        out_.resize(start_ + kGrowth);
        last_ = start_;
        out_[last_] = 0;
    }

    // ctx: a context's state, twice the table index plus the MPS. The
    // states are not bytes so that storing one does not make the compiler
    // reload the registers.
    __attribute__((always_inline)) void Encode(Registers& r, uint16_t& ctx, int bit) {
        const State& e = kStates.v[ctx];
        r.a -= e.qe;
        if (bit == (ctx & 1)) {
            if (r.a & 0x8000) {
                r.c += e.qe;
                return;
            }
            if (r.a < e.qe)
                r.a = e.qe;
            else
                r.c += e.qe;
            ctx = e.nmps;
        } else {
            if (r.a < e.qe)
                r.c += e.qe;
            else
                r.a = e.qe;
            ctx = e.nlps;
        }
        Renormalise(r);
    }

    // `n` codes of `bit` in one context, the same bits as n calls of Encode.
    // Between codes A is at least 0x8000, and an MPS that leaves it there
    // only moves A and C by Qe: such a stretch is one multiplication.
    Registers EncodeRun(Registers r, uint16_t& ctx, int bit, uint32_t n) {
        while (n) {
            if ((ctx & 1) == bit) {
                const uint32_t qe = kStates.v[ctx].qe;
                const uint32_t easy = std::min(n, (r.a - 0x8000) / qe);
                r.a -= easy * qe;
                r.c += easy * qe;
                n -= easy;
                if (!n) break;
            }
            Encode(r, ctx, bit);
            --n;
        }
        return r;
    }

    void Finish(Registers r) {
        // Sets as many trailing bits of C to 1 as the interval allows, so the
        // decoder's padding with 1-bits reads the same value.
        const uint32_t tempc = r.c + r.a;
        r.c |= 0xFFFF;
        if (r.c >= tempc) r.c -= 0x8000;
        r.c <<= r.ct;
        ByteOut(r);
        r.c <<= r.ct;
        ByteOut(r);
        out_.resize(last_ + 1);
        if (out_.back() != 0xFF) out_.push_back(0xFF);
        out_.push_back(0xAC);
        out_.erase(out_.begin() + static_cast<std::ptrdiff_t>(start_));
    }

  private:
    static constexpr size_t kGrowth = size_t{1} << 16;

    // Doubles A until it is at least 0x8000, and C with it, handing C's top
    // byte out whenever CT counts down to 0: all the doublings at once.
    __attribute__((always_inline)) void Renormalise(Registers& r) {
        int s = __builtin_clz(r.a) - 16;
        r.a <<= s;
        while (s >= r.ct) {
            r.c <<= r.ct;
            s -= r.ct;
            ByteOut(r);
        }
        r.c <<= s;
        r.ct -= s;
    }

    struct CodeRegister {
        uint32_t c;
        int ct;
    };

    __attribute__((always_inline)) void ByteOut(Registers& r) {
        const CodeRegister next = ByteOut(r.c);
        r.c = next.c;
        r.ct = next.ct;
    }

    // Takes C's top byte out (or part of it after a 0xFF, or a carry into
    // the byte before); returns what remains of C and the new count.
    __attribute__((noinline)) CodeRegister ByteOut(uint32_t c) {
        uint8_t& b = out_[last_];
        if (b == 0xFF) {
            Put(static_cast<uint8_t>(c >> 20));
            return {c & 0xFFFFF, 7};
        }
        if (c < 0x8000000) {
            Put(static_cast<uint8_t>(c >> 19));
            return {c & 0x7FFFF, 8};
        }
        ++b;  // carry into the byte not yet final
        if (b == 0xFF) {
            c &= 0x7FFFFFF;
            Put(static_cast<uint8_t>(c >> 20));
            return {c & 0xFFFFF, 7};
        }
        Put(static_cast<uint8_t>(c >> 19));
        return {c & 0x7FFFF, 8};
    }

    void Put(uint8_t b) {
        if (++last_ == out_.size()) out_.resize(out_.size() + std::max(kGrowth, out_.size() / 2));
        out_[last_] = b;
    }

    std::vector<uint8_t>& out_;
    size_t start_;
    size_t last_;  // the byte a carry still reaches
};

void Put32(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x >> 24));
    v.push_back(static_cast<uint8_t>(x >> 16));
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}

// Segment header with a one-byte page association, no referred-to segments.
void SegmentHeader(std::vector<uint8_t>& v, uint32_t number, uint8_t type, uint32_t length) {
    Put32(v, number);
    v.push_back(type);
    v.push_back(0);  // no referred-to segments, no retention bits
    v.push_back(1);  // page 1
    Put32(v, length);
}

constexpr uint8_t kPageInformation = 48;
constexpr uint8_t kImmediateLosslessGeneric = 39;
constexpr uint8_t kEndOfPage = 49;

// Context of the typical-prediction flag for template 0.
constexpr uint32_t kSltpContext = 0x9B25;

int FloorDiv8(int v) {
    return v >= 0 ? v / 8 : -((7 - v) / 8);
}

// The page's rows as the coder sees them: each row copied with the pixels
// past the width cleared and white bytes on both sides, enough for the
// farthest adaptive pixel; rows above the top are white. Only the rows the
// template can still reach are kept, in a ring.
class RowWindow {
  public:
    RowWindow(const uint8_t* bits, size_t stride, uint32_t width, const AtPixels& at)
        : bits_(bits), stride_(stride), used_((width + 7) / 8) {
        int reachX = 4, reachY = 2;
        for (const AtPixel& p : at) {
            reachX = std::max(reachX, std::abs(int{p.x}));
            reachY = std::max(reachY, -int{p.y});
        }
        pad_ = static_cast<size_t>(reachX + 7) / 8 + 2;
        rowBytes_ = used_ + 2 * pad_;
        ring_ = static_cast<size_t>(reachY) + 1;
        rows_.assign((ring_ + 1) * rowBytes_, 0);  // the last row stays white
        tailMask_ = static_cast<uint8_t>(0xFF00 >> ((width & 7) ? (width & 7) : 8));
    }

    // Copies row y in, over the row `ring` rows above it.
    void Load(uint32_t y) {
        uint8_t* r = Row(static_cast<int64_t>(y));
        std::memcpy(r, bits_ + y * stride_, used_);
        r[used_ - 1] &= tailMask_;
    }
    // Byte 0 of row y (y may be above the page); bytes -pad..used+pad-1 exist.
    uint8_t* Row(int64_t y) {
        const size_t slot = y < 0 ? ring_ : static_cast<size_t>(y) % ring_;
        return rows_.data() + slot * rowBytes_ + pad_;
    }
    size_t used() const { return used_; }

  private:
    const uint8_t* bits_;
    size_t stride_, used_, pad_ = 0, rowBytes_ = 0, ring_ = 0;
    uint8_t tailMask_;
    std::vector<uint8_t> rows_;
};

// Byte j of kSpread[b] is bit 7 - j of b: eight pixels, one per byte.
struct SpreadTable {
    uint64_t v[256];
};
constexpr SpreadTable MakeSpread() {
    SpreadTable t{};
    for (int b = 0; b < 256; ++b)
        for (int j = 0; j < 8; ++j)
            if ((b >> (7 - j)) & 1) t.v[b] |= uint64_t{1} << (8 * j);
    return t;
}
constexpr SpreadTable kSpread = MakeSpread();

// Where the six pixels of a spread byte go in the context: the four adaptive
// pixels (bits 4, 10, 11, 15), the pixel two right of x on the row above
// (bit 5) and one right of x two rows above (bit 12).
struct ScatterTable {
    uint16_t v[64];
};
constexpr ScatterTable MakeScatter() {
    ScatterTable t{};
    constexpr int kBit[6] = {4, 10, 11, 15, 5, 12};
    for (int n = 0; n < 64; ++n)
        for (int i = 0; i < 6; ++i)
            if ((n >> i) & 1) t.v[n] = static_cast<uint16_t>(t.v[n] | (1 << kBit[i]));
    return t;
}
constexpr ScatterTable kScatter = MakeScatter();

// The template 0 contexts of one row (T.88 6.2.5.3), eight pixels at a time.
// From one pixel to the next the fixed pixels of each row move one place
// left in the context (Next); what enters on the right of the rows above and
// the four adaptive pixels come spread one byte per pixel, read once for the
// eight.
class RowContexts {
  public:
    template <typename Rows>
    RowContexts(Rows& rows, const AtPixels& at, uint32_t y) {
        cur_ = rows.Row(y);
        up1_ = rows.Row(int64_t{y} - 1);
        up2_ = rows.Row(int64_t{y} - 2);
        for (int i = 0; i < 4; ++i) {
            at_[i] = rows.Row(int64_t{y} + at[i].y) + FloorDiv8(at[i].x);
            shift_[i] = at[i].x & 7;
        }
    }

    // The context before pixel 0, as if pixel -1 had been coded: of its
    // moving pixels only pixels 0 and 1 of the row above and pixel 0 two rows
    // above are inside the page.
    uint32_t Start() const {
        return ((up1_[0] >> 6) & 1u) << 5 | ((up1_[0] >> 7) & 1u) << 6 |
               ((up2_[0] >> 7) & 1u) << 12;
    }

    // True when every pixel of byte k and every pixel its contexts read is
    // white, so that all eight have context 0 and are 0. Otherwise reads the
    // byte's surroundings for Next.
    bool White(size_t k) {
        // Pixel x0 + d sits at bit 15 - d of the three-byte windows of the
        // rows above and at bit 7 - d of the current row's two bytes.
        const uint32_t w2 = Three(up2_, k), w1 = Three(up1_, k);
        const uint32_t wc = static_cast<uint32_t>(Before(cur_, k)) << 8 | cur_[k];
        uint32_t a[4];
        for (int i = 0; i < 4; ++i) {
            const uint32_t two = static_cast<uint32_t>(at_[i][k]) << 8 | at_[i][k + 1];
            a[i] = ((two << shift_[i]) >> 8) & 0xFF;
        }
        if (((wc & 0xFFF) | ((w1 >> 6) & 0xFFF) | ((w2 >> 7) & 0x3FF) | a[0] | a[1] | a[2] |
             a[3]) == 0) {
            spread_ = 0;
            return true;
        }
        spread_ = kSpread.v[(w1 >> 6) & 0xFF] << 4 | kSpread.v[(w2 >> 7) & 0xFF] << 5 |
                  kSpread.v[a[0]] | kSpread.v[a[1]] << 1 | kSpread.v[a[2]] << 2 |
                  kSpread.v[a[3]] << 3;
        return false;
    }

    // What enters the contexts of byte k's pixels, one byte each (after
    // White(k)).
    uint64_t Spread() const { return spread_; }

    // Byte j of the result is 0 exactly when White(k + j) holds: the pixels
    // White tests for eight bytes at once, lane by lane of little-endian
    // words (bytes k - 1 to k + 8 must exist).
    uint64_t Inked8(size_t k) const {
        constexpr uint64_t kEach = 0x0101010101010101u;
        uint64_t v = Word(cur_ + k) | (Word(cur_ + k - 1) & 0x0F * kEach) |
                     (Word(up1_ + k - 1) & 0x03 * kEach) | Word(up1_ + k) |
                     (Word(up1_ + k + 1) & 0xC0 * kEach) | (Word(up2_ + k - 1) & 0x01 * kEach) |
                     Word(up2_ + k) | (Word(up2_ + k + 1) & 0x80 * kEach);
        for (int i = 0; i < 4; ++i) {
            const int s = shift_[i];
            // Each lane's byte moved left by s, with the top s bits of the
            // next byte coming in: the shifts' carries across lanes masked off.
            v |= (Word(at_[i] + k) << s) & ((0xFFu << s) & 0xFFu) * kEach;
            if (s) v |= (Word(at_[i] + k + 1) >> (8 - s)) & (0xFFu >> (8 - s)) * kEach;
        }
        return v;
    }

    // The context of pixel j of a byte from that of the pixel before it and
    // that pixel's value.
    static uint32_t Next(uint32_t prev, uint32_t prevBit, uint64_t spread, int j) {
        return ((prev << 1) & 0x63CE) | prevBit | kScatter.v[(spread >> (8 * j)) & 0x3F];
    }
    uint32_t Byte(size_t k) const { return cur_[k]; }

  private:
    static uint64_t Word(const uint8_t* p) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    // The byte before byte k, in the row's left margin when k is 0: stepping
    // back from r + k, never adding a wrapped-around k - 1 to r.
    static uint8_t Before(const uint8_t* r, size_t k) { return *(r + k - 1); }
    static uint32_t Three(const uint8_t* r, size_t k) {
        return static_cast<uint32_t>(Before(r, k)) << 16 | static_cast<uint32_t>(r[k]) << 8 |
               r[k + 1];
    }

    const uint8_t* cur_;
    const uint8_t* up1_;
    const uint8_t* up2_;
    const uint8_t* at_[4];
    int shift_[4];
    uint64_t spread_ = 0;
};

// Visits every pixel of row y that is not in a white byte (RowContexts::White)
// as f(context, bit), and every run of white bytes as white(pixels).
template <typename Rows, typename Pixel, typename WhiteRun>
void ForEachContext(Rows& rows, const AtPixels& at, uint32_t y, uint32_t width, Pixel&& f,
                    WhiteRun&& white) {
    RowContexts row(rows, at, y);
    uint32_t cx = row.Start(), bit = 0, run = 0;
    const size_t used = rows.used();
    for (size_t k = 0; k < used; ++k) {
        // The last of the pixels of a white byte had context 0 and was 0.
        if (k + 8 < used) {
            // Eight whole bytes: which of them are White, from one test.
            const uint64_t inked = row.Inked8(k);
            if (inked == 0) {
                run += 64;
                cx = bit = 0;
                k += 7;
                continue;
            }
            for (size_t end = k + 8; k < end; ++k) {
                if (((inked >> (8 * (k + 8 - end))) & 0xFF) == 0) {
                    run += 8;
                    cx = bit = 0;
                    continue;
                }
                if (run) white(run);
                run = 0;
                row.White(k);  // works out the byte's Spread
                const uint32_t b = row.Byte(k);
                const uint64_t spread = row.Spread();
                for (uint32_t j = 0; j < 8; ++j) {
                    cx = RowContexts::Next(cx, bit, spread, static_cast<int>(j));
                    bit = (b >> (7 - j)) & 1;
                    f(cx, bit);
                }
            }
            --k;
            continue;
        }
        const uint32_t n = std::min<uint32_t>(8, width - static_cast<uint32_t>(k * 8));
        if (row.White(k) && n == 8) {
            run += 8;
            cx = bit = 0;
            continue;
        }
        if (run) white(run);
        run = 0;
        const uint32_t b = row.Byte(k);
        const uint64_t spread = row.Spread();
        for (uint32_t j = 0; j < n; ++j) {
            cx = RowContexts::Next(cx, bit, spread, static_cast<int>(j));
            bit = (b >> (7 - j)) & 1;
            f(cx, bit);
        }
    }
    if (run) white(run);
}

void EncodeGenericRegion(std::vector<uint8_t>& out, const uint8_t* bits, size_t stride,
                         uint32_t width, uint32_t height, const AtPixels& at) {
    std::vector<uint16_t> ctx(65536, 0);
    MqEncoder mq(out);
    RowWindow rows(bits, stride, width, at);
    const size_t used = rows.used();
    MqEncoder::Registers r;
    int ltp = 0;
    for (uint32_t y = 0; y < height; ++y) {
        rows.Load(y);
        const int typical = std::memcmp(rows.Row(y), rows.Row(int64_t{y} - 1), used) == 0 ? 1 : 0;
        mq.Encode(r, ctx[kSltpContext], typical ^ ltp);
        ltp = typical;
        if (typical) continue;
        ForEachContext(
            rows, at, y, width,
            [&](uint32_t cx, uint32_t bit) { mq.Encode(r, ctx[cx], static_cast<int>(bit)); },
            [&](uint32_t run) { r = mq.EncodeRun(r, ctx[0], 0, run); });
    }
    mq.Finish(r);
}

// n log2 n for the counts that come up most.
struct NLogNTable {
    double v[4096];
};
const NLogNTable& NLogN() {
    static const NLogNTable table = [] {
        NLogNTable t{};
        for (int n = 1; n < 4096; ++n) t.v[n] = n * std::log2(n);
        return t;
    }();
    return table;
}
double NLog2N(uint32_t n) {
    return n < 4096 ? NLogN().v[n] : n * std::log2(static_cast<double>(n));
}

// Bits an adaptive coder spends on a context seen n0 and n1 times: the
// empirical entropy and what learning the probability costs.
double ContextCost(uint32_t n0, uint32_t n1) {
    const uint32_t n = n0 + n1;
    return NLog2N(n) - NLog2N(n0) - NLog2N(n1) + 0.5 * std::log2(static_cast<double>(n)) + 1;
}

// The rows the choice looks at: spread over the page in ever finer steps
// until they hold enough ink, leaving out rows that typical prediction skips
// and white ones.
std::vector<uint32_t> SampleRows(const uint8_t* bits, size_t stride, uint32_t width,
                                 uint32_t height) {
    constexpr size_t kInkBytes = 8000;
    constexpr uint32_t kRowsLooked = 256;
    const size_t used = (width + 7) / 8;
    std::vector<uint8_t> seen(height, 0);
    std::vector<uint32_t> sample;
    size_t ink = 0;
    uint32_t looked = 0;
    for (uint32_t i = 0; i < 65536 && ink < kInkBytes && looked < std::min(kRowsLooked, height);
         ++i) {
        uint32_t rev = 0;
        for (int b = 0; b < 16; ++b) rev |= ((i >> b) & 1u) << (15 - b);
        const uint32_t y = static_cast<uint32_t>(uint64_t{rev} * height >> 16);
        if (seen[y]) continue;
        seen[y] = 1;
        ++looked;
        const uint8_t* r = bits + y * stride;
        if (y > 0 && std::memcmp(r, r - stride, used) == 0) continue;
        const size_t n = used - static_cast<size_t>(std::count(r, r + used, 0));
        if (n == 0) continue;
        sample.push_back(y);
        ink += n;
    }
    std::sort(sample.begin(), sample.end());
    return sample;
}

// Dithers repeat every 8, 16 or 32 pixels: the pixels one period away to the
// left, above and on both diagonals above predict a dithered pixel best.
constexpr AtPixels kDitherCandidates[] = {
    {{{-8, 0}, {0, -8}, {-8, -8}, {8, -8}}},
    {{{-16, 0}, {0, -16}, {-16, -16}, {16, -16}}},
    {{{-32, 0}, {0, -32}, {-32, -32}, {32, -32}}},
};

// For pages that are not dithered, moving one or two of the nominal pixels
// (the far ones, (-2, -2) and (-3, -1)) a few rows up often does better: text
// and lines at high resolution are thicker than the template is tall.
constexpr AtPixel kMoves[] = {{-6, -4}, {-2, -4}, {2, -4},   {6, -4},   {-6, -8}, {-2, -8},
                              {2, -8},  {6, -8},  {-6, -16}, {-2, -16}, {2, -16}, {6, -16}};
constexpr int kMovedSlots[] = {3, 1};

// A change must gain this share of the estimate to be taken: the sample is
// not the page.
constexpr double kMinGain = 0.005;

// A page whose best dither candidate costs less than this share of the
// nominal pixels' cost is dithered.
constexpr double kDithered = 0.7;

// Bits per pixel above which a page is taken for noise.
constexpr double kNoise = 0.9;

// Rows above a sampled row that some candidate's template reaches.
constexpr uint32_t kReachedRows[] = {0, 1, 2, 4, 8, 16, 32};

// Also within the columns SampledRows pads.
constexpr bool Reached(AtPixel p) {
    for (uint32_t d : kReachedRows)
        if (-p.y == static_cast<int>(d)) return p.x >= -32 && p.x <= 32;
    return false;
}
constexpr bool AllReached() {
    for (const AtPixel& p : kNominalAt)
        if (!Reached(p)) return false;
    for (const AtPixels& at : kDitherCandidates)
        for (const AtPixel& p : at)
            if (!Reached(p)) return false;
    for (const AtPixel& p : kMoves)
        if (!Reached(p)) return false;
    return true;
}
static_assert(AllReached(), "a candidate reaches a row the estimate does not copy");

// The sampled rows and the rows above them that the candidates reach,
// copied once with white sides as RowWindow copies them; any other row reads
// as white.
class SampledRows {
  public:
    SampledRows(const uint8_t* bits, size_t stride, uint32_t width,
                const std::vector<uint32_t>& sample)
        : used_((width + 7) / 8), rowBytes_(used_ + 2 * kPad) {
        const uint8_t tailMask = static_cast<uint8_t>(0xFF00 >> ((width & 7) ? (width & 7) : 8));
        for (uint32_t y : sample)
            for (uint32_t d : kReachedRows)
                if (d <= y) slots_.emplace(y - d, slots_.size());
        rows_.assign((slots_.size() + 1) * rowBytes_, 0);  // the last row stays white
        for (const auto& [y, slot] : slots_) {
            uint8_t* r = rows_.data() + slot * rowBytes_ + kPad;
            std::memcpy(r, bits + y * stride, used_);
            r[used_ - 1] &= tailMask;
        }
    }
    uint8_t* Row(int64_t y) {
        const auto it = y < 0 ? slots_.end() : slots_.find(static_cast<uint32_t>(y));
        const size_t slot = it == slots_.end() ? slots_.size() : it->second;
        return rows_.data() + slot * rowBytes_ + kPad;
    }
    size_t used() const { return used_; }

  private:
    static constexpr size_t kPad = (32 + 7) / 8 + 2;
    size_t used_, rowBytes_;
    std::unordered_map<uint32_t, size_t> slots_;
    std::vector<uint8_t> rows_;
};

// Estimated bits of the sampled rows with the given adaptive pixels.
class AtEstimator {
  public:
    AtEstimator(const uint8_t* bits, size_t stride, uint32_t width, uint32_t height)
        : width_(width),
          sample_(SampleRows(bits, stride, width, height)),
          rows_(bits, stride, width, sample_),
          counts_(2 * 65536) {}

    bool empty() const { return sample_.empty(); }

    // Pixels outside white bytes in the sample.
    uint64_t pixels() const { return pixels_; }

    double Cost(const AtPixels& at) {
        pixels_ = 0;
        for (uint32_t y : sample_)
            ForEachContext(
                rows_, at, y, width_,
                [&](uint32_t cx, uint32_t bit) {
                    ++pixels_;
                    if ((counts_[2 * cx] | counts_[2 * cx + 1]) == 0) touched_.push_back(cx);
                    ++counts_[2 * cx + bit];
                },
                [](uint32_t) {});
        double cost = 0;
        for (uint32_t c : touched_) {
            cost += ContextCost(counts_[2 * c], counts_[2 * c + 1]);
            counts_[2 * c] = counts_[2 * c + 1] = 0;
        }
        touched_.clear();
        return cost;
    }

  private:
    uint32_t width_;
    std::vector<uint32_t> sample_;
    SampledRows rows_;
    std::vector<uint32_t> counts_;
    std::vector<uint32_t> touched_;
    uint64_t pixels_ = 0;
};

}  // namespace

bool IsLegalAt(const AtPixels& at) {
    for (const AtPixel& p : at)
        if (p.y > 0 || (p.y == 0 && p.x >= 0)) return false;
    return true;
}

AtPixels ChooseAtPixels(const uint8_t* bits, size_t stride, uint32_t width, uint32_t height) {
    AtEstimator estimate(bits, stride, width, height);
    if (estimate.empty()) return kNominalAt;
    const double nominalCost = estimate.Cost(kNominalAt);
    // Noise: no pixel predicts another.
    if (nominalCost > kNoise * static_cast<double>(estimate.pixels())) return kNominalAt;
    AtPixels dither = kNominalAt;
    double ditherCost = nominalCost;
    for (const AtPixels& at : kDitherCandidates) {
        const double cost = estimate.Cost(at);
        if (cost < ditherCost) {
            dither = at;
            ditherCost = cost;
        }
    }
    // A dithered page: nothing near the nominal pixels comes close.
    if (ditherCost < nominalCost * kDithered) return dither;
    AtPixels best = kNominalAt;
    double bestCost = nominalCost;
    for (int slot : kMovedSlots) {
        AtPixels moved = best;
        for (const AtPixel& p : kMoves) {
            AtPixels at = best;
            at[static_cast<size_t>(slot)] = p;
            const double cost = estimate.Cost(at);
            if (cost < bestCost * (1 - kMinGain)) {
                moved = at;
                bestCost = cost;
            }
        }
        best = moved;
    }
    return ditherCost < bestCost * (1 - kMinGain) ? dither : best;
}

std::vector<uint8_t> EncodePage(const uint8_t* bits, size_t stride, uint32_t width,
                                uint32_t height) {
    return EncodePage(bits, stride, width, height, ChooseAtPixels(bits, stride, width, height));
}

std::vector<uint8_t> EncodePage(const uint8_t* bits, size_t stride, uint32_t width, uint32_t height,
                                const AtPixels& at) {
    if (!IsLegalAt(at)) return {};
    std::vector<uint8_t> out;
    // Page information: size, unknown resolution, lossless, white default,
    // OR combination, not striped.
    SegmentHeader(out, 0, kPageInformation, 19);
    Put32(out, width);
    Put32(out, height);
    Put32(out, 0);
    Put32(out, 0);
    out.push_back(0x01);
    out.push_back(0);
    out.push_back(0);

    std::vector<uint8_t> region;
    Put32(region, width);
    Put32(region, height);
    Put32(region, 0);
    Put32(region, 0);
    region.push_back(0);     // OR with the page
    region.push_back(0x08);  // arithmetic, template 0, typical prediction on
    for (const AtPixel& p : at) {
        region.push_back(static_cast<uint8_t>(p.x));
        region.push_back(static_cast<uint8_t>(p.y));
    }
    EncodeGenericRegion(region, bits, stride, width, height, at);

    SegmentHeader(out, 1, kImmediateLosslessGeneric, static_cast<uint32_t>(region.size()));
    out.insert(out.end(), region.begin(), region.end());
    SegmentHeader(out, 2, kEndOfPage, 0);
    return out;
}

}  // namespace jbig2
