// Pictures compared with committed ones.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "winplat/ui_testing.h"

namespace mfctest {

// Pixels of `a` with no pixel of `b` within one pixel and 24 per channel:
// glyph hinting and rasterizer rounding do not fail a test while a
// misplaced, missing or wrongly coloured control does.
inline int Unmatched(const winplat::test::ui::Image& a, const winplat::test::ui::Image& b) {
    auto near = [](uint32_t p, uint32_t q) {
        for (int s = 0; s < 24; s += 8) {
            int d = static_cast<int>((p >> s) & 0xFF) - static_cast<int>((q >> s) & 0xFF);
            if (d > 24 || d < -24) return false;
        }
        return true;
    };
    int bad = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    int bx = x + dx, by = y + dy;
                    if (bx >= 0 && by >= 0 && bx < b.width && by < b.height)
                        found = near(a.At(x, y), b.At(bx, by));
                }
            bad += !found;
        }
    return bad;
}

// Compares `picture` with platform/mfc/tests/golden/`name`.png, which
// DRV_UPDATE_GOLDEN=1 writes first; a differing picture is kept in the
// build folder as `name`-actual.png.
inline void ExpectGolden(const winplat::test::ui::Image& picture, const std::string& name) {
    namespace ui = winplat::test::ui;
    ASSERT_GT(picture.width, 0);
    std::string golden =
        std::string(DRV_SOURCE_DIR) + "/platform/mfc/tests/golden/" + name + ".png";
    if (std::getenv("DRV_UPDATE_GOLDEN")) {
        ASSERT_TRUE(ui::SavePng(picture, golden));
    }
    ui::Image want;
    ASSERT_TRUE(ui::LoadPng(golden, want)) << golden;
    ASSERT_EQ(picture.width, want.width);
    ASSERT_EQ(picture.height, want.height);
    int a = Unmatched(picture, want), b = Unmatched(want, picture);
    if (a || b) {
        std::string actual = std::string(DRV_BINARY_DIR) + "/" + name + "-actual.png";
        ui::SavePng(picture, actual);
        ADD_FAILURE() << a << " and " << b << " pixels differ; see " << actual;
    }
}

}  // namespace mfctest
