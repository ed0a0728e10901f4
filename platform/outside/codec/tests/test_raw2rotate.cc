// The codec called as the driver calls it, against a plain quarter turn.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "raw2rotate_protocol.h"

namespace {

// Loads the codec at run time and finds its entry by name, so the exported name and the parameter
// layout are tested along with the result.
class RotationCodec : public ::testing::Test {
  protected:
    void SetUp() override {
        // RTLD_NOW resolves the library's symbols at once, so a missing one fails here with a
        // dlerror text and not in the middle of a call.
        lib_ =
            dlopen((std::string(DRV_DRIVER_DIR) + "/QTZCODEC.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        rotate_ = reinterpret_cast<Raw2RotateFn>(dlsym(lib_, "RAW2ROTATE"));
        ASSERT_NE(rotate_, nullptr);
    }
    void TearDown() override {
        if (lib_) dlclose(lib_);
    }
    void* lib_ = nullptr;
    Raw2RotateFn rotate_ = nullptr;
};

// The leftmost pixel is the top bit of its byte: x = 10 is in byte 1, shifted down by 5.
bool Pixel(const std::vector<uint8_t>& rows, size_t rowBytes, uint32_t x, uint32_t y) {
    return (rows[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
}

TEST_F(RotationCodec, EightRowsTurnClockwiseIntoOneBytePerColumn) {
    struct Case {
        const char* label;
        uint16_t width, rows, pitch;
    };
    const Case cases[] = {
        {"narrow", 16, 8, 32},  {"odd width", 45, 8, 32},        {"fewer rows", 40, 5, 32},
        {"wide", 19872, 8, 32}, {"pitch of one byte", 64, 8, 8},
    };
    // The fixed seed gives the same source bits on every run.
    std::mt19937 rng(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Rounded up to whole bytes: 45 pixels take 6.
        const size_t rowBytes = (c.width + 7u) / 8;
        std::vector<uint8_t> in(rowBytes * c.rows);
        for (auto& b : in) b = static_cast<uint8_t>(rng());
        const uint32_t outRows = c.width + 3u;  // past the width: white
        const size_t pitch = c.pitch / 8u;
        // The spare byte in front and the 0x5A filling show writes outside the target bytes, both
        // before the start and in the gaps between rows.
        std::vector<uint8_t> out(outRows * pitch + 1, 0x5A);
        Raw2RotateParams p{};
        p.degrees = 90;
        p.input = in.data();
        p.inputWidth = c.width;
        p.inputRows = c.rows;
        p.output = out.data() + 1;
        p.outputPitch = c.pitch;
        p.outputRows = static_cast<uint16_t>(outRows);
        ASSERT_EQ(rotate_(&p), kRaw2RotateOk);
        EXPECT_EQ(out[0], 0x5A) << "wrote before the address";
        size_t wrong = 0;
        for (uint32_t y = 0; y < outRows; ++y) {
            // Target pixel (x, y) is source pixel (column y, row rows - 1 - x)
            // of the byte's 8 pixels, right-aligned.
            const uint8_t got = out[1 + y * pitch];
            for (uint32_t x = 0; x < 8; ++x) {
                // With 5 rows, x from 0 to 2 gives a negative src and must be white; x = 3 reads
                // source row 4 and x = 7 reads row 0.
                const int src = static_cast<int>(x) - (8 - c.rows);
                const bool want = src >= 0 && y < c.width &&
                                  Pixel(in, rowBytes, y, c.rows - 1 - static_cast<uint32_t>(src));
                wrong += (((got >> (7 - x)) & 1) != 0) != want;
            }
            // At a pitch of 32 pixels three bytes follow each output byte and must still hold
            // 0x5A. A pitch of one byte has no gap.
            if (pitch > 1 && y + 1 < outRows)
                for (size_t g = 1; g < pitch; ++g) wrong += out[1 + y * pitch + g] != 0x5A;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(RotationCodec, RefusesBlocksItCannotServe) {
    std::vector<uint8_t> in(64), out(64 * 4);
    struct Case {
        const char* label;
        // Each one breaks a single field of a block that is otherwise good, so the refusal can
        // only come from that field.
        void (*spoil)(Raw2RotateParams&);
    };
    const Case cases[] = {
        {"other angle", [](Raw2RotateParams& p) { p.degrees = 180; }},
        {"no input", [](Raw2RotateParams& p) { p.input = nullptr; }},
        {"no output", [](Raw2RotateParams& p) { p.output = nullptr; }},
        {"no rows", [](Raw2RotateParams& p) { p.inputRows = 0; }},
        {"more rows than a byte holds", [](Raw2RotateParams& p) { p.inputRows = 9; }},
        {"pitch not whole bytes", [](Raw2RotateParams& p) { p.outputPitch = 12; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Raw2RotateParams p{};
        p.degrees = 90;
        p.input = in.data();
        p.inputWidth = 64;
        p.inputRows = 8;
        p.output = out.data();
        p.outputPitch = 32;
        p.outputRows = 64;
        // Runs after all fields are filled, since a later assignment would undo the damage.
        c.spoil(p);
        EXPECT_EQ(rotate_(&p), kRaw2RotateBadParams);
    }
}

}  // namespace
