// Pieces of the Output and Quality pages that need no sheet: the sort items
// of a value list, the icons that follow other settings, the range texts,
// and the stacking of the Quality page's rows on real controls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mdlspec/devmode.h"
#include "output_page.h"
#include "quality_page.h"
#include "text_format.h"
#include "winplat/testing.h"

namespace {

// Builds a linked value list inside one vector: each node's next points at the following element
// and the last one's is null. The links point into the vector's own buffer, so they survive the
// return by move but would point at the old buffer after a copy. An empty input gives an empty
// vector, which has no first node to pass on.
std::vector<uispec::FeatureValueNode> Nodes(std::vector<std::pair<int, int>> values) {
    // The full size is set before any link is taken; growing the vector node by node could move
    // the buffer and leave earlier next pointers dangling.
    std::vector<uispec::FeatureValueNode> nodes(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        nodes[i].value = static_cast<SHORT>(values[i].first);
        nodes[i].forbidden = values[i].second;
        nodes[i].next = i + 1 < values.size() ? &nodes[i + 1] : nullptr;
    }
    return nodes;
}

// The fold drops the odd half of each pair: 0 and 1 give 0, 2 and 3 give 2, 4 and 5 give 4, and a
// value outside 0 to 5 gives 0. An item sits where its first allowed value stood, so 5, 0, 3
// becomes 4, 0, 2, and later duplicates add nothing. A node with a nonzero forbidden field adds no
// item.
TEST(SortItems, ValuesFoldToNoneShiftRotateOnceEachInListOrder) {
    struct Case {
        const char* label;
        std::vector<std::pair<int, int>> nodes;  // value, forbidden
        std::vector<int> values;                 // of the items
    } cases[] = {
        {"all six", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}, {0, 2, 4}},
        {"list order kept", {{5, 0}, {0, 0}, {3, 0}}, {4, 0, 2}},
        {"forbidden skipped", {{0, 1}, {2, 0}, {4, 1}}, {2}},
        {"negative and 6 or more are none", {{-1, 0}, {6, 0}, {99, 0}}, {0}},
        {"nothing allowed", {{0, 1}, {2, 1}}, {}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uispec::FeatureValueNode> nodes = Nodes(c.nodes);
        const std::vector<IconComboItem> items =
            BuildSortMethodItems(nodes.empty() ? nullptr : nodes.data());
        std::vector<int> values;
        for (const IconComboItem& i : items) {
            values.push_back(i.value);
            // The text ids do not rise with the value: 2 takes 4704 and 4 takes 4702, while the
            // icon ids are simply 2100 plus the value. Deriving the text from the value by an
            // offset would swap the two.
            const int expected = i.value == 0 ? 4700 : i.value == 2 ? 4704 : 4702;
            EXPECT_EQ(i.stringId, expected);
            EXPECT_EQ(i.iconId, 2100 + i.value);
        }
        EXPECT_EQ(values, c.values);
    }
}

// The sort icon is 2100 plus the folded value plus 1 when collated, so value 2 collated gives
// 2103. An odd value such as 3 is not a folded one and gives 0, no icon. The staple icon is 2300
// plus the value, except that 6 becomes 2307 in landscape; 7 therefore must not reach 2307 by the
// same sum and gives 0.
TEST(OutputIcons, SortFollowsCollationStapleTheOrientationPunchTheHoles) {
    DriverDevmode dm{};
    dm.dm.dmOrientation = DMORIENT_PORTRAIT;
    struct Case {
        const char* label;
        int (*callback)(int, void*, const IconComboItem*);
        int value;
        SHORT collate, orientation;
        int icon;
    } cases[] = {
        {"sort none", GetSortIconId, 0, 0, 1, 2100},
        {"sort none collated", GetSortIconId, 0, 1, 1, 2101},
        {"sort shift collated", GetSortIconId, 2, 1, 1, 2103},
        {"sort rotate", GetSortIconId, 4, 0, 1, 2104},
        {"sort rotate collated", GetSortIconId, 4, 1, 1, 2105},
        {"sort 3 has no icon", GetSortIconId, 3, 1, 1, 0},
        {"staple none", GetStapleIconId, 0, 0, 1, 2300},
        {"staple 5", GetStapleIconId, 5, 0, 1, 2305},
        {"saddle stitch portrait", GetStapleIconId, 6, 0, 1, 2306},
        {"saddle stitch landscape", GetStapleIconId, 6, 0, 2, 2307},
        {"staple 7", GetStapleIconId, 7, 0, 1, 0},
        {"staple -1", GetStapleIconId, -1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        dm.dm.dmCollate = c.collate;
        dm.dm.dmOrientation = c.orientation;
        // The DEVMODE travels as the callback's untyped pointer. The item is null, so the icon has
        // to come from the value and the DEVMODE alone.
        EXPECT_EQ(c.callback(c.value, &dm, nullptr), c.icon);
    }
    // Without a session (no finisher to ask) every punch is the plain icon.
    for (int v : {0, 1, 2, 3, 4}) EXPECT_EQ(GetPunchIconId(v, nullptr, nullptr), 2320) << v;
}

// Whole numbers and decimals share one table, so the operands are doubles and the whole ones are
// cast back before formatting. The separator matters to the decimal rows alone: 0 and 1 with a
// comma give 0,0 - 1,0, while the full stop in the unit text "in." stays.
TEST(RangeTexts, TwoNumbersIntoTheTranslatedText) {
    struct Case {
        const char* label;
        std::u16string format;
        bool decimal;
        double a, b;
        std::u16string separator, expected;
    } cases[] = {
        {"copies", u"(%d - %d)", false, 1, 999, u".", u"(1 - 999)"},
        {"zoom with a percent", u"(%d - %d %%)", false, 25, 400, u".", u"(25 - 400 %)"},
        {"millimetres", u"(%d - %d mm)", false, 0, 50, u".", u"(0 - 50 mm)"},
        {"inches", u"(%.1f - %.1f in.)", true, 0, 2, u".", u"(0.0 - 2.0 in.)"},
        {"inches with a comma", u"(%.1f - %.1f in.)", true, 0, 1, u",", u"(0,0 - 1,0 in.)"},
        // A translation's stray conversions are not numbers' to fill.
        {"a third conversion stays", u"%d %d %d %s", false, 1, 2, u".", u"1 2 %d %s"},
        {"a lone percent at the end", u"%d - %d %", false, 3, 4, u".", u"3 - 4 %"},
        {"no conversion", u"none", false, 1, 2, u".", u"none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::u16string got =
            c.decimal ? FormatDecimalPair(c.format, c.a, c.b, c.separator)
                      : FormatIntPair(c.format, static_cast<int>(c.a), static_cast<int>(c.b));
        // The strings are compared in full, but the failure text cuts each UTF-16 unit to a char,
        // so just its ASCII part is readable.
        EXPECT_TRUE(got == c.expected) << std::string(got.begin(), got.end());
    }
}

// Texts of the translations and of the model are data: what is not a
// conversion with a value left shows as written, and a value is never read
// as a format again.
TEST(RangeTexts, OnlyConversionsWithAValueAreReplaced) {
    // The values are finished texts, so flags, width, precision and length are consumed with the
    // conversion but not applied: %-5.2f with "1" gives 1, not 1.00. A doubled percent folds to
    // one even when no value is left, as in %d%% giving %d%. An unknown letter uses up no value:
    // in the row with the non-ASCII letter, x still goes to the %s after it. An inserted "%s%%"
    // keeps both its percent signs, since the output is not scanned again.
    struct Case {
        const char* label;
        std::u16string pattern;
        std::vector<std::u16string> args;
        std::u16string expected;
    } cases[] = {
        {"names in order", u"%s (%s %s)", {u"a", u"b", u"c"}, u"a (b c)"},
        {"flags, width, precision and length",
         u"%-5.2f|%ld|%I64u|%+05d",
         {u"1", u"2", u"3", u"4"},
         u"1|2|3|4"},
        {"%n, unknown letters and conversions past the values stay",
         u"%s %n %x %q",
         {u"2026"},
         u"2026 %n %x %q"},
        {"values run out", u"%s and %s", {u"one"}, u"one and %s"},
        {"no values at all", u"%d%%", {}, u"%d%"},
        {"a value left over", u"%s", {u"a", u"b"}, u"a"},
        {"a value is not a format", u"%s %s", {u"%s%%", u"b"}, u"%s%% b"},
        {"percent before a non-ASCII letter",
         u"5 %\u00e9t\u00e9 %s",
         {u"x"},
         u"5 %\u00e9t\u00e9 x"},
        {"flags without a letter at the end", u"%s %-0", {u"x"}, u"x %-0"},
        {"a lone percent at the end", u"%", {u"x"}, u"%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::u16string got = FillConversions(c.pattern, c.args);
        EXPECT_TRUE(got == c.expected) << std::string(got.begin(), got.end());
    }
}

class StackTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so the tests can use parent without
    // checking it.
    void SetUp() override {
        parent = CreateWindowExW(0, u"STATIC", u"page", WS_POPUP, 0, 0, 400, 600, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_TRUE(parent);
    }
    // Destroying the parent destroys its children too, so the tests leave their controls to it.
    void TearDown() override { DestroyWindow(parent); }
    HWND Child(int x, int y, int cx, int cy) {
        return CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, x, y, cx, cy, parent,
                               nullptr, nullptr, nullptr);
    }
    // Gives a control's rectangle in the parent's client coordinates, the same ones Child takes,
    // so positions before and after stacking compare directly.
    RECT At(HWND c) const {
        RECT r{};
        GetWindowRect(c, &r);
        // A null source window means screen coordinates, which is what GetWindowRect returns. The
        // RECT is passed as two points, its top left and bottom right corners.
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    // The window's own visibility (the parent is never shown).
    static bool Visible(HWND c) { return (GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE) != 0; }
    // As a member it exists before SetUp creates the parent and lasts until after TearDown has
    // destroyed it.
    winplat::test::ScopedSandbox sandbox;
    HWND parent = nullptr;
};

TEST_F(StackTest, HiddenRowsTakeNoRoomAndShownRowsFollowTenPixelsApart) {
    // A combo row of fixed height, a hidden row, a group whose label sits
    // inside it, and a check box.
    HWND label = Child(10, 104, 60, 12), combo = Child(80, 100, 150, 24);
    HWND hiddenA = Child(10, 150, 60, 12), hiddenB = Child(80, 150, 60, 12);
    HWND group = Child(10, 200, 300, 50), slider = Child(20, 215, 280, 20);
    HWND check = Child(10, 300, 100, 12);
    // The control starts enabled, so finding it disabled later shows that the stacking did it and
    // not the way it was made.
    EnableWindow(hiddenA, TRUE);
    // Each row holds its controls, whether it is shown, and its height. A height of 0 asks for the
    // height to be measured from the controls; 36 is taken as given.
    const StackedRow rows[] = {
        {{label, combo}, TRUE, 36}, {{hiddenA, hiddenB}, FALSE, 36},
        {{group, slider}, TRUE, 0}, {{check}, TRUE, 0},
        {{nullptr}, TRUE, 0},  // a row without controls takes no room
    };
    // The 5 is the number of rows and the 20 the top of the first one.
    StackControlRows(parent, rows, 5, 20);
    // In the row of fixed height both controls go to the row's top: they started at 104 and 100,
    // and the difference of 4 is dropped.
    EXPECT_EQ(At(label).top, 20);
    EXPECT_EQ(At(combo).top, 20);
    EXPECT_EQ(At(combo).left, 80);
    EXPECT_FALSE(Visible(hiddenA));
    EXPECT_FALSE(IsWindowEnabled(hiddenA));
    EXPECT_FALSE(Visible(hiddenB));
    // Own height: the group moves as a whole, the slider keeps its offset.
    EXPECT_EQ(At(group).top, 20 + 36 + 10);
    // The slider started 15 below the group's top (215 against 200) and keeps that distance, so it
    // lands at 81 under a group at 66.
    EXPECT_EQ(At(slider).top, 20 + 36 + 10 + 15);
    EXPECT_EQ(At(slider).left, 20);
    // This gives 126. The measured height is the group's 50, since the slider ends 35 below the
    // group's top and adds nothing. The hidden row between the first and the group has left
    // neither its 36 nor a second gap.
    EXPECT_EQ(At(check).top, 20 + 36 + 10 + 50 + 10);
    EXPECT_TRUE(Visible(check));
}

TEST_F(StackTest, AClosedComboBoxTakesTheHeightOfItsField) {
    // For a drop-down combo box the height passed at creation includes the list, so the 200 here
    // must not be taken for the room the closed control needs.
    HWND combo = CreateWindowExW(0, u"COMBOBOX", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 80,
                                 40, 150, 200, parent, nullptr, nullptr, nullptr);
    HWND next = Child(10, 300, 100, 12);
    // With -1 the message returns the height of the selection field rather than of a list item.
    const int field = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, -1, 0));
    // An error answer is negative and would fail here too, before it could distort the position
    // expected below.
    ASSERT_GT(field, 0);
    const StackedRow rows[] = {{{combo}, TRUE, 0}, {{next}, TRUE, 0}};
    StackControlRows(parent, rows, 2, 20);
    EXPECT_EQ(At(combo).top, 20);
    // The closed box counts as its field plus 6, and the usual gap of 10 follows. A field of 16
    // would put the next row at 52.
    EXPECT_EQ(At(next).top, 20 + field + 6 + 10);
}

}  // namespace
