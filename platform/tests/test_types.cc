/*
 * Pins down the widths of the Windows types, the byte order of COLORREF and the rounding and
 * failure value of MulDiv. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "winplat/windows.h"

TEST(Types, WindowsWidthsInThisBuild) {
    EXPECT_EQ(sizeof(WCHAR), 2u);
    EXPECT_EQ(sizeof(DWORD), 4u);
    EXPECT_EQ(sizeof(LONG), 4u);
    EXPECT_EQ(sizeof(ULONG_PTR), sizeof(void*));
    // The wide form is 64 bytes larger because its two 32-character name fields take 2 bytes a
    // character instead of 1.
    EXPECT_EQ(sizeof(DEVMODEW), 220u);
    EXPECT_EQ(sizeof(DEVMODEA), 156u);
}

TEST(Types, ColorMacros) {
    // Red sits in the lowest byte: 1 + (2 << 8) + (3 << 16) gives 0x030201.
    COLORREF c = RGB(1, 2, 3);
    EXPECT_EQ(c, 0x030201u);
    EXPECT_EQ(GetRValue(c), 1);
    EXPECT_EQ(GetGValue(c), 2);
    EXPECT_EQ(GetBValue(c), 3);
}

TEST(Arithmetic, MulDivRoundsHalfAwayFromZeroAndReportsFailure) {
    struct Case {
        int number, numerator, denominator, expected;
    } cases[] = {
        {10, 3, 4, 8},             // 7.5 up
        {-10, 3, 4, -8},           // -7.5 away from zero
        {10, 3, -4, -8},           // a negative denominator turns the sign
        {-10, -3, -4, -8},         //
        {7, 1, 3, 2},              // 2.33 down
        {1 << 30, 4, 2, -1},       // 2^31 does not fit
        {1 << 30, 4, 4, 1 << 30},  // a wide product still divides back
        {5, 5, 0, -1},             // no denominator
        {-2147483647, 1, 1, -2147483647},
    };
    // EXPECT_EQ does not stop the loop, so the trace is what tells which row failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.number << " * " << c.numerator << " / " << c.denominator);
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected);
    }
}
