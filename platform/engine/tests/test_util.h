// Small helpers of the engine tests.
#pragma once

#include "winplat/bitmap_format.h"
#include "winplat/engine_device.h"
#include "winplat/winddi.h"

namespace enginetest {

// An engine bitmap held for a test.
struct Bitmap {
    HSURF h = nullptr;
    SURFOBJ* so = nullptr;
    // With a stride of 0 and no bits passed in, the engine lays out and allocates the pixels
    // itself. The surface stays locked as long as the object lives, which keeps so usable.
    Bitmap(LONG cx, LONG cy, ULONG format, bool topDown = true) {
        h = reinterpret_cast<HSURF>(
            EngCreateBitmap(SIZEL{cx, cy}, 0, format, topDown ? BMF_TOPDOWN : 0, nullptr));
        so = EngLockSurface(h);
    }
    ~Bitmap() {
        // Unlocked before it is deleted, the reverse of the constructor's order.
        EngUnlockSurface(so);
        EngDeleteSurface(h);
    }
    // A copy would unlock and delete the same surface a second time.
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    int Bpp() const { return winplat::BitmapFormatBits(so->iBitmapFormat); }
    // lDelta is negative in a bottom-up bitmap, so the offset is computed signed and row 0 is the
    // top one either way.
    BYTE* Row(LONG y) const {
        return static_cast<BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta;
    }
    // Returns the raw pixel value, low byte first for the wider formats. Coordinates are not
    // checked. At 4 bpp the even pixel is the high half of its byte.
    ULONG Get(LONG x, LONG y) const {
        const BYTE* r = Row(y);
        switch (Bpp()) {
            case 1:
                return (r[x / 8] >> (7 - x % 8)) & 1;
            case 4:
                return x % 2 ? r[x / 2] & 15 : r[x / 2] >> 4;
            case 8:
                return r[x];
            case 16:
                return r[2 * x] | (r[2 * x + 1] << 8);
            case 24:
                return r[3 * x] | (r[3 * x + 1] << 8) | (static_cast<ULONG>(r[3 * x + 2]) << 16);
            default:
                return r[4 * x] | (r[4 * x + 1] << 8) | (r[4 * x + 2] << 16) |
                       (static_cast<ULONG>(r[4 * x + 3]) << 24);
        }
    }
    // The inverse of Get. Below 8 bpp it changes only its own bits of the shared byte; bits of v
    // beyond the pixel's depth are dropped.
    void Set(LONG x, LONG y, ULONG v) {
        BYTE* r = Row(y);
        switch (Bpp()) {
            case 1:
                if (v & 1)
                    r[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
                else
                    r[x / 8] &= static_cast<BYTE>(~(0x80 >> (x % 8)));
                break;
            case 4:
                r[x / 2] = x % 2 ? static_cast<BYTE>((r[x / 2] & 0xF0) | (v & 15))
                                 : static_cast<BYTE>((r[x / 2] & 0x0F) | ((v & 15) << 4));
                break;
            case 8:
                r[x] = static_cast<BYTE>(v);
                break;
            case 16:
                r[2 * x] = static_cast<BYTE>(v);
                r[2 * x + 1] = static_cast<BYTE>(v >> 8);
                break;
            case 24:
                r[3 * x] = static_cast<BYTE>(v);
                r[3 * x + 1] = static_cast<BYTE>(v >> 8);
                r[3 * x + 2] = static_cast<BYTE>(v >> 16);
                break;
            default:
                for (int i = 0; i < 4; ++i) r[4 * x + i] = static_cast<BYTE>(v >> (8 * i));
        }
    }
    // Copies raw values without converting colours, and goes by this bitmap's size, so o must be
    // at least as large.
    void CopyFrom(const Bitmap& o) {
        for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
            for (LONG x = 0; x < so->sizlBitmap.cx; ++x) Set(x, y, o.Get(x, y));
    }
};

// The ROP3 of one pixel, evaluated bit by bit from the operation's truth table.
inline ULONG Formula(BYTE rop, ULONG P, ULONG S, ULONG D, ULONG mask) {
    ULONG out = 0;
    for (int bit = 0; bit < 32; ++bit) {
        int p = (P >> bit) & 1, s = (S >> bit) & 1, d = (D >> bit) & 1;
        // P, S and D form an index from 0 to 7 into the bits of rop. With rop 0xCC and only S set,
        // the index is 2 and bit 2 is set, so the source is copied.
        out |= static_cast<ULONG>((rop >> (p * 4 + s * 2 + d)) & 1) << bit;
    }
    return out & mask;
}

// Draws one number per pixel, row by row, so an equally seeded generator fills an equal bitmap
// alike.
template <typename Rng>
void FillRandom(Bitmap& b, Rng& rng) {
    for (LONG y = 0; y < b.so->sizlBitmap.cy; ++y)
        for (LONG x = 0; x < b.so->sizlBitmap.cx; ++x) b.Set(x, y, rng());
}

}  // namespace enginetest
