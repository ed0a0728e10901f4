// Drawing-hook fixtures: a vector device surface over a capturing context,
// and engine bitmaps that stand for raster bands.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pclscript/tests/pclxl_test_util.h"
#include "winplat/engine_device.h"

namespace pclscript::test {

// The device surface of a vector page (A4 at 600 dpi) with the page open.
class VectorPage {
  public:
    VectorPage() {
        ctx->jobFlags = kJobPageOpen;
        surface.dhpdev = reinterpret_cast<DHPDEV>(ctx.get());
        surface.iType = STYPE_DEVICE;
        surface.sizlBitmap = SIZEL{4960, 7016};
    }
    CaptureContext ctx;
    SURFOBJ surface{};
};

// A locked engine bitmap owned by the test.
class Bitmap {
  public:
    Bitmap(LONG w, LONG h, ULONG format, BYTE fill = 0xFF) {
        HBITMAP bm = EngCreateBitmap(SIZEL{w, h}, 0, format, BMF_TOPDOWN, nullptr);
        so_ = EngLockSurface(reinterpret_cast<HSURF>(bm));
        if (so_ && so_->pvBits) std::memset(so_->pvBits, fill, so_->cjBits);
    }
    ~Bitmap() {
        if (!so_) return;
        HSURF h = so_->hsurf;
        EngUnlockSurface(so_);
        EngDeleteSurface(h);
    }
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    SURFOBJ* so() const { return so_; }
    BYTE* Row(LONG y) const { return static_cast<BYTE*>(so_->pvScan0) + y * so_->lDelta; }
    // Red, green, blue of a 24-bit pixel.
    const BYTE* Rgb(LONG x, LONG y) const { return Row(y) + 3 * x; }

  private:
    SURFOBJ* so_ = nullptr;
};

// The device coordinates of a path as the engine takes them.
inline POINTFIX Fix(LONG x, LONG y) {
    return POINTFIX{x * 16, y * 16};
}

// A path of one figure: a start point, then line points (or Bézier points).
class Path {
  public:
    Path() : po_(EngCreatePath()) {}
    ~Path() { EngDeletePath(po_); }
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;
    Path& Move(LONG x, LONG y) {
        PATHOBJ_bMoveTo(po_, Fix(x, y));
        return *this;
    }
    Path& Lines(const std::vector<POINTL>& pts) {
        std::vector<POINTFIX> f;
        for (const POINTL& p : pts) f.push_back(Fix(p.x, p.y));
        PATHOBJ_bPolyLineTo(po_, f.data(), ULONG(f.size()));
        return *this;
    }
    Path& Beziers(const std::vector<POINTL>& pts) {
        std::vector<POINTFIX> f;
        for (const POINTL& p : pts) f.push_back(Fix(p.x, p.y));
        EXPECT_TRUE(PATHOBJ_bPolyBezierTo(po_, f.data(), ULONG(f.size())));
        return *this;
    }
    Path& Close() {
        PATHOBJ_bCloseFigure(po_);
        return *this;
    }
    PATHOBJ* get() const { return po_; }

  private:
    PATHOBJ* po_;
};

// The operations of a valid body with the given operator code.
inline std::vector<pclxl::Operation> OpsOf(const pclxl::Result& r, uint8_t code) {
    std::vector<pclxl::Operation> out;
    for (const auto& op : r.operations)
        if (op.code == code) out.push_back(op);
    return out;
}

inline const pclxl::Attribute* AttrOf(const pclxl::Operation& op, uint8_t id) {
    for (const auto& a : op.attributes)
        if (a.id == id) return &a;
    return nullptr;
}

}  // namespace pclscript::test
