// Pictures compared with committed ones.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "winplat/ui_testing.h"

namespace mfctest {

// Compares `picture` with platform/mfc/tests/golden/`name`.png, which
// DRV_UPDATE_GOLDEN=1 writes first; a differing picture is kept in the
// build folder as `name`-actual.png.
inline void ExpectGolden(const winplat::test::ui::Image& picture, const std::string& name) {
    ASSERT_GT(picture.width, 0);
    EXPECT_EQ(
        winplat::test::ui::CompareWithGolden(
            picture, std::string(DRV_SOURCE_DIR) + "/platform/mfc/tests/golden/" + name + ".png",
            std::string(DRV_BINARY_DIR) + "/" + name + "-actual.png"),
        "");
}

}  // namespace mfctest
