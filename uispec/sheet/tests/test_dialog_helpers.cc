// The shared dialog helpers on real controls of a parent window: combo and
// list boxes filled and read by item data, rows of controls closed up, and
// controls grown to a minimum size by anchor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_helpers.h"
#include "sandbox_module.h"
#include "winplat/ui_testing.h"

namespace {

namespace ui = winplat::test::ui;
using localize::test::SandboxModule;

// Each test builds real child controls under one hidden popup window, runs a helper from
// dialog_helpers.h on them, and reads the outcome back through plain window messages and calls.
// SetUp makes the popup afresh for each test and TearDown destroys it, which takes any remaining
// children with it. Child creates the controls and At reports where they stand in the parent's
// client coordinates, so expected rectangles can be compared with the coordinates given at
// creation. The sandbox member is constructed before SetUp and outlives TearDown, so it spans
// every window call a test makes.
class HelperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        parent = CreateWindowExW(0, u"STATIC", u"parent", WS_POPUP, 0, 0, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_TRUE(parent);
    }
    void TearDown() override { DestroyWindow(parent); }
    // For a child window the menu argument carries the control id, which is how GetDlgItem finds
    // it later.
    HWND Child(const char16_t* cls, int id, int x, int y, int cx, int cy, DWORD style = 0) {
        return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, parent,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr,
                               nullptr);
    }
    RECT At(HWND c) const {
        RECT r{};
        GetWindowRect(c, &r);
        // GetWindowRect answers in screen coordinates. A RECT is laid out as two POINTs, so
        // mapping two points converts both corners at once.
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    winplat::test::ScopedSandbox sandbox;
    HWND parent = nullptr;
};

// Reads the texts back in item order. An empty combo gives an empty vector.
std::vector<std::u16string> Items(HWND combo) {
    std::vector<std::u16string> out;
    LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        WCHAR buf[64] = {};
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
        out.push_back(buf);
    }
    return out;
}

TEST_F(HelperTest, CombosAndListsByItemData) {
    // The text ids used below come from this module's strings: 1 is "One", 2 "Two", 4 "Tab" and 10
    // "Long text".
    SandboxModule mod{u"C:\\Drv", u"WPTLOC01"};
    ASSERT_TRUE(mod.module());
    HWND combo = Child(u"COMBOBOX", 10, 0, 0, 100, 100, CBS_DROPDOWNLIST);
    ASSERT_TRUE(combo);
    // The chain runs a, b, c but is declared backwards so that each node can take the address of
    // the next. The first field becomes the item data, the second is the text id, and the 1 in b's
    // fourth field marks it forbidden.
    uispec::FeatureValueNode c{30, 10, 0, 0, nullptr}, b{20, 2, 0, 1, &c}, a{10, 1, 0, 0, &b};
    EXPECT_FALSE(FillComboFromFeatureList(mod.module(), nullptr, &a));
    ASSERT_TRUE(FillComboFromFeatureList(mod.module(), combo, &a));
    // The forbidden node is left out.
    EXPECT_EQ(Items(combo), (std::vector<std::u16string>{u"One", u"Long text"}));
    // Filling selects nothing, so there is no item data to report yet.
    EXPECT_EQ(GetComboSelData(combo), CB_ERR);
    EXPECT_TRUE(SelectComboByData(combo, 30));
    EXPECT_EQ(GetComboSelData(combo), 30);
    // 20 belonged to the node left out. A failed search must leave the earlier selection, 30, as
    // it was.
    EXPECT_FALSE(SelectComboByData(combo, 20));
    EXPECT_EQ(GetComboSelData(combo), 30);

    // Each row is a text id and then its item data. Two rows share the value 7 on purpose, to make
    // the search ambiguous.
    const ComboTableRow rows[] = {{2, 7}, {1, 7}, {4, 9}};
    ASSERT_TRUE(FillComboFromTable(mod.module(), combo, rows, 3));
    EXPECT_EQ(Items(combo), (std::vector<std::u16string>{u"Two", u"One", u"Tab"}));
    // The first item with the value is the one selected.
    EXPECT_TRUE(SelectComboByData(combo, 7));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    // A table of no rows still succeeds and empties the combo, so the items of an earlier fill
    // never linger.
    EXPECT_TRUE(FillComboFromTable(mod.module(), combo, nullptr, 0));
    EXPECT_TRUE(Items(combo).empty());

    HWND list = Child(u"LISTBOX", 11, 0, 120, 100, 100);
    ASSERT_TRUE(list);
    EXPECT_EQ(GetListSelData(list), LB_ERR);
    // Both items have the same text, so only the item data can tell them apart.
    for (int v : {5, 6}) {
        LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x"));
        SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), v);
    }
    EXPECT_TRUE(SelectListByData(list, 6));
    EXPECT_EQ(GetListSelData(list), 6);
    EXPECT_FALSE(SelectListByData(list, 7));
}

TEST_F(HelperTest, RowsCloseUp) {
    struct Case {
        const char* label;
        BOOL enabled[3];
        BOOL vertical;
        // Rows start 30 apart, so row 3 begins at 60 and moves back 30 for each hidden row before
        // it. Hiding row 3 itself leaves it at 60.
        int thirdAt;  // top (vertical) or left of row 3's controls afterwards
    } cases[] = {
        {"all shown", {TRUE, TRUE, TRUE}, TRUE, 60},
        {"the middle row hidden", {TRUE, FALSE, TRUE}, TRUE, 30},
        {"the first two hidden", {FALSE, FALSE, TRUE}, TRUE, 0},
        {"the last row hidden gives nothing", {TRUE, TRUE, FALSE}, TRUE, 60},
        {"across", {TRUE, FALSE, TRUE}, FALSE, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<HWND> made;
        for (int row = 0; row < 3; ++row)
            for (int k = 0; k < 2; ++k) {
                // Rows advance by 30 along the closing direction, while the two controls of a row
                // sit 50 apart across it. Swapping x with y and width with height turns the same
                // layout on its side.
                int along = row * 30;
                int id = 100 + row * 10 + k;
                made.push_back(c.vertical ? Child(u"BUTTON", id, k * 50, along, 40, 20)
                                          : Child(u"BUTTON", id, along, k * 50, 20, 40));
            }
        // A row has four id slots. The zeros between and after the two real ids are unused, and
        // the control after the first zero must still be handled.
        ControlRow rows[3];
        for (int row = 0; row < 3; ++row)
            rows[row] = {{100 + row * 10, 0, 100 + row * 10 + 1, 0}, c.enabled[row]};
        ShowControlRows(parent, rows, 3, c.vertical);
        for (int row = 0; row < 3; ++row)
            for (int k = 0; k < 2; ++k) {
                HWND h = made[static_cast<size_t>(row * 2 + k)];
                // The style bit is read because IsWindowVisible would also ask about the parent,
                // which is never shown.
                EXPECT_EQ((GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) != 0, c.enabled[row] != FALSE)
                    << row;
                EXPECT_EQ(IsWindowEnabled(h) != FALSE, c.enabled[row] != FALSE) << row;
                // Controls across a row keep their places.
                RECT r = At(h);
                EXPECT_EQ(c.vertical ? r.left : r.top, k * 50);
            }
        RECT third = At(made[4]);
        EXPECT_EQ(c.vertical ? third.top : third.left, c.thirdAt);
        // The next case creates controls with the same ids, so these must be gone first or a
        // lookup by id could find the old ones.
        for (HWND h : made) DestroyWindow(h);
    }
}

TEST_F(HelperTest, MinimumSizeByAnchor) {
    struct Case {
        const char* label;
        SIZE minimum;
        int anchor;
        BOOL grew;
        RECT after;    // the control starts at {100, 100, 140, 120}
        // How far each edge moved outwards. For anchor 0, growing 40 x 20 to 51 x 23 adds 11 and
        // 3: 5 left and 6 right, 1 up and 2 down.
        RECT margins;  // {left, top, right, bottom}
    } cases[] = {
        {"big enough", {40, 20}, 0, FALSE, {100, 100, 140, 120}, {-1, -1, -1, -1}},
        {"anchor 2, 10 too narrow: the left edge moves",
         {50, 0},
         2,
         TRUE,
         {90, 100, 140, 120},
         {10, 0, 0, 0}},
        {"anchor 1: to the right and down", {50, 25}, 1, TRUE, {100, 100, 150, 125}, {0, 0, 10, 5}},
        {"anchor 3: right, and up", {50, 25}, 3, TRUE, {100, 95, 150, 120}, {0, 5, 10, 0}},
        {"anchor 4: left, and up", {50, 25}, 4, TRUE, {90, 95, 140, 120}, {10, 5, 0, 0}},
        {"anchor 0: both ways, the odd pixel right and down",
         {51, 23},
         0,
         TRUE,
         {95, 99, 146, 122},
         {5, 1, 6, 2}},
        {"an unknown anchor splits the width, grows up",
         {51, 23},
         9,
         TRUE,
         {95, 97, 146, 120},
         {5, 3, 6, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HWND h = Child(u"BUTTON", 200, 100, 100, 40, 20);
        // The -1 values show whether the margins were written: they must survive when the control
        // is big enough, and edges that stay put must become 0 when it grows.
        RECT margins{-1, -1, -1, -1};
        EXPECT_EQ(EnsureControlMinSize(parent, h, c.minimum, &margins, c.anchor), c.grew);
        RECT r = At(h);
        EXPECT_EQ(r.left, c.after.left);
        EXPECT_EQ(r.top, c.after.top);
        EXPECT_EQ(r.right, c.after.right);
        EXPECT_EQ(r.bottom, c.after.bottom);
        EXPECT_EQ(margins.left, c.margins.left);
        EXPECT_EQ(margins.top, c.margins.top);
        EXPECT_EQ(margins.right, c.margins.right);
        EXPECT_EQ(margins.bottom, c.margins.bottom);
        DestroyWindow(h);
    }
}

TEST_F(HelperTest, CompanionsGrowByTheMargins) {
    struct Case {
        const char* label;
        RECT margins;
        // Bit 1 applies the left and right margins, bit 2 the top and bottom ones. With {3, 4, 5,
        // 6} and flag 1, left goes from 10 to 7 and right from 50 to 55.
        UINT flags;
        // FALSE when the chosen direction has no margin, even if the other direction has one.
        BOOL moved;
        RECT after;  // from {10, 10, 50, 30}
    } cases[] = {
        {"sideways", {3, 4, 5, 6}, 1, TRUE, {7, 10, 55, 30}},
        {"up and down", {3, 4, 5, 6}, 2, TRUE, {10, 6, 50, 36}},
        {"both", {3, 4, 5, 6}, 3, TRUE, {7, 6, 55, 36}},
        {"no sideways margins", {0, 4, 0, 6}, 1, FALSE, {10, 10, 50, 30}},
        {"no flags", {3, 4, 5, 6}, 0, FALSE, {10, 10, 50, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HWND h = Child(u"BUTTON", 300, 10, 10, 40, 20);
        EXPECT_EQ(GrowControlByMargins(parent, h, c.margins, c.flags), c.moved);
        RECT r = At(h);
        EXPECT_EQ(r.left, c.after.left);
        EXPECT_EQ(r.top, c.after.top);
        EXPECT_EQ(r.right, c.after.right);
        EXPECT_EQ(r.bottom, c.after.bottom);
        DestroyWindow(h);
    }
}

TEST_F(HelperTest, BitmapCentredWithoutItsTransparentColour) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen DC, because a new memory DC holds a monochrome bitmap and anything
    // compatible with it would have no colours.
    HBITMAP target = CreateCompatibleBitmap(screen, 20, 20);
    HBITMAP image = CreateCompatibleBitmap(screen, 4, 4);
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldTarget = SelectObject(dc, target);
    RECT all{0, 0, 20, 20};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &all, white);
    {
        HDC src = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(src, image);
        RECT img{0, 0, 4, 4};
        HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
        HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
        FillRect(src, &img, magenta);
        // FillRect leaves out the right and bottom edges, so this blackens pixels 1 and 2 each way
        // and keeps a magenta border one pixel wide.
        RECT dot{1, 1, 3, 3};
        FillRect(src, &dot, black);
        // A bitmap can be selected into only one DC at a time, so the image is released here
        // before the helper has to draw from it.
        SelectObject(src, old);
        DeleteDC(src);
        DeleteObject(magenta);
        DeleteObject(black);
    }
    EXPECT_TRUE(DrawBitmapCentered(dc, 10, 10, image, RGB(255, 0, 255)));
    // The 4 x 4 image lies at (8, 8); its black middle at (9, 9)-(10, 10).
    EXPECT_EQ(GetPixel(dc, 9, 9), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(0, 0, 0));
    // Opposite corners of the image are magenta, so the white target must show through there.
    EXPECT_EQ(GetPixel(dc, 8, 8), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 11, 11), RGB(255, 255, 255));
    EXPECT_FALSE(DrawBitmapCentered(dc, 10, 10, nullptr, 0));
    // The target has to leave the DC before it can be deleted.
    SelectObject(dc, oldTarget);
    DeleteDC(dc);
    DeleteObject(target);
    DeleteObject(image);
    DeleteObject(white);
}

// An edit the user cannot type in looks like the dialog behind it, however
// it asks (as an edit, or read-only and disabled as a static); other controls
// and messages keep the default colours.
TEST_F(HelperTest, EditsThatCannotBeTypedInTakeTheButtonFace) {
    HDC dc = GetDC(parent);
    ASSERT_TRUE(dc);
    // The system owns this brush, so it is compared by handle and not deleted.
    const HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    struct Case {
        const char* label;
        const char16_t* cls;
        DWORD style;
        // The visible flag sets the control's own style. As the parent stays hidden, the grey
        // cases hold only if that style is what counts, not IsWindowVisible.
        bool enabled, visible;
        UINT kind;  // CTLCOLOR_EDIT 1, CTLCOLOR_LISTBOX 2, CTLCOLOR_STATIC 6
        bool grey;
    } cases[] = {
        {"disabled edit", u"EDIT", 0, false, true, 1, true},
        {"read-only edit", u"EDIT", ES_READONLY, true, true, 1, true},
        {"read-only edit asking as a static", u"EDIT", ES_READONLY, true, true, 6, true},
        {"edit the user types in", u"EDIT", 0, true, true, 1, false},
        {"hidden disabled edit", u"EDIT", 0, false, false, 1, false},
        {"disabled static", u"STATIC", 0, false, true, 6, false},
        {"disabled list", u"LISTBOX", 0, false, true, 2, false},
        {"disabled edit, list colours asked", u"EDIT", 0, false, true, 2, false},
    };
    // The controls stay alive until TearDown, each under its own id, since the first one is looked
    // up again after the loop.
    int id = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HWND w = Child(c.cls, id++, 0, 0, 50, 12, c.style);
        ASSERT_TRUE(w);
        EnableWindow(w, c.enabled);
        ShowWindow(w, c.visible ? SW_SHOW : SW_HIDE);
        // All cases share one DC, so an unlikely colour is set each time. It shows that the
        // default cases leave the background alone and hides what an earlier grey case set.
        SetBkColor(dc, RGB(1, 2, 3));
        const HBRUSH got = HandleCtlColor(parent, dc, w, c.kind);
        EXPECT_EQ(got, c.grey ? face : nullptr);
        EXPECT_EQ(GetBkColor(dc), c.grey ? GetSysColor(COLOR_BTNFACE) : RGB(1, 2, 3));
    }
    // Control 50 is the disabled edit of the first case, which gets the grey brush when a DC is
    // given, so the null DC alone accounts for the null result.
    EXPECT_EQ(HandleCtlColor(parent, nullptr, GetDlgItem(parent, 50), 1), nullptr);
    EXPECT_EQ(HandleCtlColor(parent, dc, nullptr, 1), nullptr);
    ReleaseDC(parent, dc);
}

}  // namespace
