// Landscape pages turned through the rotation codec in the driver folder,
// against a plain quarter turn clockwise.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pclscript/render/rotate.h"

namespace pclscript {
namespace {

// Turns random 1-bit pages through RAW2ROTATE, which the PageRotation fixture loads from
// QTZCODEC.so, and compares the result pixel by pixel with a clockwise quarter turn worked out
// here. Bitmap owns the bits and hands RotatePageBits a `rows` view into them, so a copied Bitmap
// would still point at the first one's bits. The second test checks that sizes that do not fit are
// refused.
struct Bitmap {
    std::vector<uint8_t> bits;
    BitRows rows{};
    Bitmap(uint32_t w, uint32_t h) : bits(((w + 31) / 32) * 4 * h) {
        rows = BitRows{bits.data(), ((w + 31) / 32) * 4, w, h};
    }
    bool Get(uint32_t x, uint32_t y) const {
        return (bits[y * rows.delta + x / 8] >> (7 - x % 8)) & 1;
    }
};

class PageRotation : public ::testing::Test {
  protected:
    void SetUp() override {
        lib_ =
            dlopen((std::string(DRV_DRIVER_DIR) + "/QTZCODEC.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        codec_ = reinterpret_cast<RotateCodecFn>(dlsym(lib_, "RAW2ROTATE"));
        ASSERT_NE(codec_, nullptr);
    }
    void TearDown() override {
        // A failed ASSERT in SetUp skips the test body but not TearDown, so the handle may be null
        // here.
        if (lib_) dlclose(lib_);
    }
    void* lib_ = nullptr;
    RotateCodecFn codec_ = nullptr;
};

TEST_F(PageRotation, MatchesAPlainQuarterTurn) {
    struct Case {
        const char* label;
        uint32_t width, height;
    };
    const Case cases[] = {
        {"small", 40, 64},
        {"odd width", 45, 96},
        // A3 landscape at 1200 dpi: the output strip outgrows 65,500 bytes.
        {"A3 landscape width at 1200 dpi", 19843, 64},
        // A4 height at 600 dpi: the last 8 rows make no whole strip.
        {"height not a multiple of 32", 64, 7016},
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bitmap page(c.width, c.height);
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                if (rng() & 1)
                    page.bits[y * page.rows.delta + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        // Page height becomes width, and page width becomes height rounded up to 16: 45 columns
        // give 48 rows.
        Bitmap turned(c.height, (c.width + 15) / 16 * 16);
        ASSERT_TRUE(RotatePageBits(codec_, page.rows, turned.rows));
        const uint32_t whole = c.height / 32 * 32;
        size_t wrong = 0;
        for (uint32_t y = 0; y < turned.rows.height; ++y)
            for (uint32_t x = 0; x < c.height; ++x) {
                // Rows past the last whole strip stay white; so do target rows
                // past the page width.
                const uint32_t srcRow = c.height - 1 - x;
                // The bottom page row becomes the left column: with 7016 rows, x 0 to 7 come from
                // rows 7015 to 7008, which stay white. The test of y has to precede Get, which
                // does not check its range.
                const bool want = srcRow < whole && y < c.width && page.Get(y, srcRow);
                wrong += turned.Get(x, y) != want;
            }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(PageRotation, RefusesTargetsThatCannotHoldThePage) {
    Bitmap page(64, 64);
    struct Case {
        const char* label;
        uint32_t width, height;
        size_t delta;
    };
    const Case cases[] = {
        {"narrower than the page is high", 32, 64, 4},
        {"more rows than the page has columns", 64, 96, 8},
        {"rows too short", 64, 64, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> bits(c.delta * c.height, 0);
        EXPECT_FALSE(
            RotatePageBits(codec_, page.rows, BitRows{bits.data(), c.delta, c.width, c.height}));
    }
    // The row claims 8196 bytes while the buffer holds 512, so the refusal has to come before
    // source bits are read.
    std::vector<uint8_t> wide(8 * 64);
    EXPECT_FALSE(RotatePageBits(codec_, BitRows{wide.data(), 8192 + 4, 65600, 1}, page.rows));
}

}  // namespace
}  // namespace pclscript
