#include "pclscript/render/rop.h"

namespace pclscript {

BOOL RopUsesPattern(DWORD rop3) {
    const BYTE r = BYTE(rop3);
    return (r >> 4) != (r & 0xF) ? TRUE : FALSE;
}

bool RopUsesSource(BYTE rop3) {
    return ((rop3 >> 2) ^ rop3) & 0x33;
}

int MaskedSourcePasses(BYTE rop3, MaskedPass passes[2]) {
    constexpr DWORD kWhite = 0xFFFFFF, kBlack = 0;
    // Where the mask is 1 the page is first made white (D OR NOT M) for the
    // codes that ignore it, or inverted (D XNOR M) for those that take its
    // inverse; the source then goes on with an operation that leaves the
    // page as it is under the fill colour given to the uncovered pixels.
    constexpr MaskedPass kWhiten{true, 0xBB, 0}, kInvert{true, 0x99, 0};
    struct Entry {
        BYTE rop3;
        bool pre;
        MaskedPass first;
        MaskedPass image;
    };
    static const Entry kTable[] = {
        {0x88, false, {}, {false, 0x88, kWhite}},     {0x99, false, {}, {false, 0x99, kWhite}},
        {0xBB, false, {}, {false, 0xBB, kWhite}},     {0x22, false, {}, {false, 0x22, kBlack}},
        {0x66, false, {}, {false, 0x66, kBlack}},     {0xEE, false, {}, {false, 0xEE, kBlack}},
        {0xCC, true, kWhiten, {false, 0x88, kWhite}}, {0x33, true, kWhiten, {false, 0x22, kBlack}},
        {0x44, true, kInvert, {false, 0x88, kWhite}}, {0x11, true, kInvert, {false, 0x22, kBlack}},
        {0x77, true, kInvert, {false, 0xBB, kWhite}}, {0xDD, true, kInvert, {false, 0xEE, kBlack}},
    };
    for (const Entry& e : kTable) {
        if (e.rop3 != rop3) continue;
        int n = 0;
        if (e.pre) passes[n++] = e.first;
        passes[n++] = e.image;
        return n;
    }
    return 0;
}

BYTE MaskedFillRop(BYTE foreground, BYTE background) {
    // The mask's image is white (source 1) where the mask is 0.
    BYTE out = 0;
    for (int i = 0; i < 8; ++i) {
        const int p = (i >> 2) & 1, s = (i >> 1) & 1, d = i & 1;
        const BYTE rop = s ? background : foreground;
        if ((rop >> (p * 4 + d)) & 1) out = BYTE(out | (1 << i));
    }
    return out;
}

}  // namespace pclscript
