#include "jbig2_encoder.h"

#include <cstring>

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

// Binary arithmetic (MQ) encoder. The byte before the first output byte is a
// placeholder that carries no data; it is dropped when the coder finishes.
class MqEncoder {
  public:
    explicit MqEncoder(std::vector<uint8_t>& out) : out_(out) {
        start_ = out_.size();
        out_.push_back(0);
    }

    // ctx: one byte per context, index in the low 7 bits and the MPS in bit 7.
    inline void Encode(uint8_t& ctx, int bit) {
        const QeEntry& e = kQe[ctx & 0x7F];
        const int mps = ctx >> 7;
        a_ -= e.qe;
        if (bit == mps) {
            if (a_ & 0x8000) {
                c_ += e.qe;
                return;
            }
            if (a_ < e.qe)
                a_ = e.qe;
            else
                c_ += e.qe;
            ctx = static_cast<uint8_t>((mps << 7) | e.nmps);
        } else {
            if (a_ < e.qe)
                c_ += e.qe;
            else
                a_ = e.qe;
            ctx = static_cast<uint8_t>(((mps ^ e.swap) << 7) | e.nlps);
        }
        do {
            a_ <<= 1;
            c_ <<= 1;
            if (--ct_ == 0) ByteOut();
        } while ((a_ & 0x8000) == 0);
    }

    void Finish() {
        // Sets as many trailing bits of C to 1 as the interval allows, so the
        // decoder's padding with 1-bits reads the same value.
        const uint32_t tempc = c_ + a_;
        c_ |= 0xFFFF;
        if (c_ >= tempc) c_ -= 0x8000;
        c_ <<= ct_;
        ByteOut();
        c_ <<= ct_;
        ByteOut();
        if (out_.back() != 0xFF) out_.push_back(0xFF);
        out_.push_back(0xAC);
        out_.erase(out_.begin() + static_cast<std::ptrdiff_t>(start_));
    }

  private:
    void ByteOut() {
        uint8_t& b = out_.back();
        if (b == 0xFF) {
            out_.push_back(static_cast<uint8_t>(c_ >> 20));
            c_ &= 0xFFFFF;
            ct_ = 7;
        } else if (c_ < 0x8000000) {
            out_.push_back(static_cast<uint8_t>(c_ >> 19));
            c_ &= 0x7FFFF;
            ct_ = 8;
        } else {
            ++b;  // carry into the byte not yet final
            if (b == 0xFF) {
                c_ &= 0x7FFFFFF;
                out_.push_back(static_cast<uint8_t>(c_ >> 20));
                c_ &= 0xFFFFF;
                ct_ = 7;
            } else {
                out_.push_back(static_cast<uint8_t>(c_ >> 19));
                c_ &= 0x7FFFF;
                ct_ = 8;
            }
        }
    }

    std::vector<uint8_t>& out_;
    size_t start_ = 0;
    uint32_t a_ = 0x8000;
    uint32_t c_ = 0;
    int ct_ = 12;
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

// Template 0 with its nominal adaptive pixels (3,-1), (-3,-1), (2,-2),
// (-2,-2): the context is three contiguous windows, x-2..x+2 of row y-2,
// x-3..x+3 of row y-1 and x-4..x-1 of row y.
void EncodeGenericRegion(std::vector<uint8_t>& out, const uint8_t* bits, size_t stride,
                         uint32_t width, uint32_t height) {
    std::vector<uint8_t> ctx(65536, 0);
    MqEncoder mq(out);
    // Rows are copied with the pixels past the width cleared and two white
    // bytes after them, so the windows read beyond the right edge as white; a
    // white row stands above the top row.
    const size_t used = (width + 7) / 8;
    const size_t padded = used + 2;
    const uint8_t tailMask = static_cast<uint8_t>(0xFF00 >> ((width & 7) ? (width & 7) : 8));
    std::vector<uint8_t> rows(3 * padded, 0);
    uint8_t* up2 = rows.data();
    uint8_t* up1 = up2 + padded;
    uint8_t* cur = up1 + padded;

    int ltp = 0;
    for (uint32_t y = 0; y < height; ++y) {
        std::memcpy(cur, bits + y * stride, used);
        cur[used - 1] &= tailMask;
        const int typical = std::memcmp(cur, up1, used) == 0 ? 1 : 0;
        mq.Encode(ctx[kSltpContext], typical ^ ltp);
        ltp = typical;
        if (!typical) {
            // Windows hold the pixels left of x already; each step shifts in
            // the rightmost pixel of each window for the new x.
            uint32_t w2 = up2[0] >> 5;  // x-2..x+2
            uint32_t w1 = up1[0] >> 4;  // x-3..x+3
            uint32_t w0 = 0;            // x-4..x-1
            for (uint32_t x = 0; x < width; x += 8) {
                const size_t k = x >> 3;
                const uint32_t r2 = (static_cast<uint32_t>(up2[k]) << 8) | up2[k + 1];
                const uint32_t r1 = (static_cast<uint32_t>(up1[k]) << 8) | up1[k + 1];
                const uint32_t cb = cur[k];
                const uint32_t n = width - x < 8 ? width - x : 8;
                for (uint32_t j = 0; j < n; ++j) {
                    const uint32_t cx = ((w2 & 0x1F) << 11) | ((w1 & 0x7F) << 4) | (w0 & 0xF);
                    const uint32_t bit = (cb >> (7 - j)) & 1;
                    mq.Encode(ctx[cx], static_cast<int>(bit));
                    w2 = (w2 << 1) | ((r2 >> (12 - j)) & 1);
                    w1 = (w1 << 1) | ((r1 >> (11 - j)) & 1);
                    w0 = (w0 << 1) | bit;
                }
            }
        }
        uint8_t* oldest = up2;
        up2 = up1;
        up1 = cur;
        cur = oldest;
    }
    mq.Finish();
}

}  // namespace

std::vector<uint8_t> EncodePage(const uint8_t* bits, size_t stride, uint32_t width,
                                uint32_t height) {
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
    const int8_t at[8] = {3, -1, -3, -1, 2, -2, -2, -2};
    for (int8_t v : at) region.push_back(static_cast<uint8_t>(v));
    EncodeGenericRegion(region, bits, stride, width, height);

    SegmentHeader(out, 1, kImmediateLosslessGeneric, static_cast<uint32_t>(region.size()));
    out.insert(out.end(), region.begin(), region.end());
    SegmentHeader(out, 2, kEndOfPage, 0);
    return out;
}

}  // namespace jbig2
