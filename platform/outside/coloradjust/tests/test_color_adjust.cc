// The colour-adjust stand-in refuses a record it cannot trust before it
// shows anything: a wrong signature or size, a mode outside 1-3, a name or
// the help path without its terminator, another module's handle.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "uispec/shared/color_adjust_block.h"
#include "winplat/testing.h"
#include "winplat/ui_testing.h"

namespace {

using uispec::ColorAdjustBlock;

// Loads the library, builds one well-formed record and spoils it in a single way per case, so a
// refusal can be put down to that one defect. Each call must return 0 and leave the record byte
// for byte as it was; the dialog history is checked once, after all the calls.
TEST(ColorAdjustStandIn, RefusesUntrustedRecordsWithoutShowingItsDialog) {
    winplat::test::ScopedSandbox sandbox{DRV_DRIVER_DIR};
    HMODULE library = LoadLibraryW(u"J5XECAA6.DLL");
    ASSERT_NE(library, nullptr);
    auto adjust =
        reinterpret_cast<uispec::PFN_caColorAdjust>(GetProcAddress(library, "caColorAdjust"));
    ASSERT_NE(adjust, nullptr);
    auto good = [&] {
        ColorAdjustBlock b;
        // Zeroing first leaves the help path empty and ends every name with a NUL, so only a
        // case's own edit can remove a terminator.
        std::memset(&b, 0, sizeof b);
        std::memcpy(b.signature, "ZUQO", 4);
        b.size = sizeof b;
        std::strcpy(b.resourceModule, "J5XECRA6.DLL");
        std::strcpy(b.colorPicture, "J5XECAC.BMP");
        std::strcpy(b.grayPicture, "J5XECAG.BMP");
        b.module = library;
        return b;
    };
    struct Case {
        const char* label;
        std::function<void(ColorAdjustBlock&)> edit;
        // Passed beside the record, not in it. Cases that spoil the record use 1 to 3, so the mode
        // is never a second reason to refuse.
        WORD mode;
    } cases[] = {
        {"signature", [](ColorAdjustBlock& b) { b.signature[3] = 'X'; }, 1},
        {"size", [](ColorAdjustBlock& b) { b.size = 516; }, 1},
        {"mode 0", [](ColorAdjustBlock&) {}, 0},
        {"mode 4", [](ColorAdjustBlock&) {}, 4},
        {"resource name without NUL",
         [](ColorAdjustBlock& b) { std::memset(b.resourceModule, 'A', 32); }, 1},
        {"picture name without NUL",
         [](ColorAdjustBlock& b) { std::memset(b.grayPicture, 'A', 32); }, 2},
        {"help path without NUL", [](ColorAdjustBlock& b) { std::memset(b.helpFile, 'A', 260); },
         3},
        {"another module", [](ColorAdjustBlock& b) { b.module = nullptr; }, 3},
        {"a resource module with a folder",
         [](ColorAdjustBlock& b) { std::strcpy(b.resourceModule, "..\\\\X.DLL"); }, 3},
        {"a missing resource module",
         [](ColorAdjustBlock& b) { std::strcpy(b.resourceModule, "NONE.DLL"); }, 3},
    };
    winplat::test::ui::Script script;  // any dialog would fail the test
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ColorAdjustBlock b = good();
        c.edit(b);
        // Taken after the edit, so the comparison shows only what the call itself wrote.
        const ColorAdjustBlock before = b;
        EXPECT_EQ(adjust(nullptr, &b, c.mode), 0);
        EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0);
    }
    EXPECT_EQ(adjust(nullptr, nullptr, 1), 0);
    EXPECT_TRUE(script.History().empty());
    // Comes last because `adjust` points into the library.
    FreeLibrary(library);
}

}  // namespace
