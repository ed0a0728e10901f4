// Shared pieces of the drawing tests: engine bitmaps with pixel access, and
// a device context that draws, either into a raster band or on the vector
// surface with its output captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pclscript/ddi/pdev.h"
#include "pclscript/render/brush.h"
#include "pclscript/tests/pclxl_test_util.h"
#include "winplat/engine_device.h"
#include "winplat/winddi.h"

namespace pclscript::test {

inline ULONG BitmapFormat(int bits) {
    return bits == 1 ? BMF_1BPP : bits == 8 ? BMF_8BPP : bits == 4 ? BMF_4BPP : BMF_24BPP;
}

// The ternary ROP on whole pixel values, bit by bit.
inline ULONG Ternary(BYTE rop, ULONG p, ULONG s, ULONG d) {
    ULONG v = 0;
    for (int i = 0; i < 8; ++i)
        if ((rop >> i) & 1) v |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return v;
}

// A locked top-down engine bitmap.
class EngBitmap {
  public:
    EngBitmap(LONG w, LONG h, int bits) {
        hsurf_ = reinterpret_cast<HSURF>(
            EngCreateBitmap(SIZEL{w, h}, 0, BitmapFormat(bits), BMF_TOPDOWN, nullptr));
        so_ = hsurf_ ? EngLockSurface(hsurf_) : nullptr;
    }
    ~EngBitmap() {
        if (so_) EngUnlockSurface(so_);
        if (hsurf_) EngDeleteSurface(hsurf_);
    }
    EngBitmap(const EngBitmap&) = delete;
    EngBitmap& operator=(const EngBitmap&) = delete;
    SURFOBJ* so() const { return so_; }
    HSURF hsurf() const { return hsurf_; }
    LONG width() const { return so_->sizlBitmap.cx; }
    LONG height() const { return so_->sizlBitmap.cy; }
    ULONG Get(LONG x, LONG y) const { return PixelAt(so_, x, y); }
    void Set(LONG x, LONG y, ULONG v) {
        BYTE* r = static_cast<BYTE*>(so_->pvScan0) + ptrdiff_t(y) * so_->lDelta;
        switch (so_->iBitmapFormat) {
            case BMF_1BPP:
                r[x >> 3] = BYTE((r[x >> 3] & ~(0x80 >> (x & 7))) | ((v & 1) << (7 - (x & 7))));
                break;
            case BMF_4BPP:
                r[x >> 1] = BYTE((x & 1) ? (r[x >> 1] & 0xF0) | (v & 0xF)
                                         : (r[x >> 1] & 0x0F) | (v & 0xF) << 4);
                break;
            case BMF_8BPP:
                r[x] = BYTE(v);
                break;
            default:
                r[3 * x] = BYTE(v);
                r[3 * x + 1] = BYTE(v >> 8);
                r[3 * x + 2] = BYTE(v >> 16);
                break;
        }
    }
    static ULONG PixelAt(const SURFOBJ* so, LONG x, LONG y) {
        const BYTE* r = static_cast<const BYTE*>(so->pvScan0) + ptrdiff_t(y) * so->lDelta;
        switch (so->iBitmapFormat) {
            case BMF_1BPP:
                return (r[x >> 3] >> (7 - (x & 7))) & 1;
            case BMF_4BPP:
                return (x & 1) ? r[x >> 1] & 0xF : r[x >> 1] >> 4;
            case BMF_8BPP:
                return r[x];
            default:
                return ULONG(r[3 * x] | r[3 * x + 1] << 8 | r[3 * x + 2] << 16);
        }
    }

  private:
    HSURF hsurf_ = nullptr;
    SURFOBJ* so_ = nullptr;
};

// A captured context with a page open, at the given print quality.
class DrawContext : public CaptureContext {
  public:
    explicit DrawContext(SHORT quality = 600, bool raster = false) {
        get()->devmode.dm.dmPrintQuality = quality;
        get()->rasterMode = raster ? 1 : 0;
        get()->jobFlags = kJobPageOpen;
        device_.iType = STYPE_DEVICE;
        device_.dhpdev = reinterpret_cast<DHPDEV>(get());
        device_.sizlBitmap = SIZEL{4960, 7014};
    }
    // The vector device surface.
    SURFOBJ* device() { return &device_; }
    // Makes an engine bitmap this context's band.
    SURFOBJ* Band(EngBitmap& bm) {
        bm.so()->dhpdev = reinterpret_cast<DHPDEV>(get());
        return bm.so();
    }

  private:
    SURFOBJ device_{};
};

}  // namespace pclscript::test
