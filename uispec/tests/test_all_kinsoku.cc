// The complete constraint list for outside callers: refused for anything but
// a whole driver DEVMODE, built with the printer's installed options.
#include <gtest/gtest.h>

#include <vector>

#include "uispec/src/all_kinsoku.h"
#include "uispec/tests/engine_test_util.h"

namespace uispec::test {
namespace {

TEST(BuildAllKinsoku, RefusedArgumentsAndSizes) {
    BoundPrinter p("LX4535.SPC");
    ModelBinding binding = *p.binding();
    DriverDevmode dm = DefaultsOf(p);
    struct Case {
        const char* label;
        WORD size, extra;
        bool built;
    } cases[] = {
        {"whole", 220, 1060, true},
        {"1279 bytes", 220, 1059, false},
        {"public only", 220, 0, false},
        {"1280 split otherwise", 200, 1080, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // An exact buffer of the sizes it claims, so a read past it is seen.
        std::vector<uint8_t> bytes(static_cast<size_t>(c.size) + c.extra);
        std::memcpy(bytes.data(), &dm, std::min(bytes.size(), sizeof dm));
        auto* d = reinterpret_cast<DEVMODEW*>(bytes.data());
        d->dmSize = c.size;
        d->dmDriverExtra = c.extra;
        int reserved = 77;
        CKinsokuList* list = BuildAllKinsoku(p.printer(), &binding, d, &reserved);
        EXPECT_EQ(list != nullptr, c.built);
        EXPECT_EQ(reserved, 0);
        DeleteAllKinsoku(list);
    }
    int reserved = 77;
    EXPECT_EQ(BuildAllKinsoku(nullptr, &binding, &dm.dm, &reserved), nullptr);
    EXPECT_EQ(reserved, 0);
    EXPECT_EQ(BuildAllKinsoku(p.printer(), nullptr, &dm.dm, nullptr), nullptr);
    EXPECT_EQ(BuildAllKinsoku(p.printer(), &binding, nullptr, nullptr), nullptr);
    DeleteAllKinsoku(nullptr);
}

TEST(BuildAllKinsoku, InstalledOptionsDecide) {
    BoundPrinter p("LX4535.SPC");
    ModelBinding binding = *p.binding();
    DriverDevmode dm = DefaultsOf(p);
    // The printer's own table: no memory module, 256 MB; the 1200 dpi print
    // mode needs more.
    CKinsokuList* list = BuildAllKinsoku(p.printer(), &binding, &dm.dm, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->IsValueForbidden(34, 3));
    EXPECT_FALSE(list->IsValueForbidden(34, 2));
    DeleteAllKinsoku(list);
}

}  // namespace
}  // namespace uispec::test
