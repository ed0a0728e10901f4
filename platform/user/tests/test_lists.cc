// List boxes and combo boxes: items, sorting, item data, owner measuring,
// and notifications for a user's choice only.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "user_util.h"
#include "winplat/ui_testing.h"

using namespace usertest;
namespace ui = winplat::test::ui;

namespace {

// Gives each test a visible parent whose hook notes what the controls report: notification codes
// go into notes in order of arrival, measuring requests into measured. These members are static
// because the hook lambda captures nothing, and SetUp empties them because they outlast a test.
struct ListTest : UserTest {
    HWND top = nullptr;
    static inline std::string notes;
    // The height the parent gives for each item it is asked about. It differs from the 16 expected
    // of a list that does not ask, so a result shows where it came from.
    static inline UINT measuredHeight = 20;
    static inline std::vector<std::string> measured;
    void SetUp() override {
        UserTest::SetUp();
        notes.clear();
        measured.clear();
        ui::ClearFailures();
        top = Top(u"parent", WS_POPUP | WS_VISIBLE);
        // Set after the parent is made, so the messages of the parent's own creation do not pass
        // through it.
        Recorder::hook = [](HWND, UINT m, WPARAM w, LPARAM l, LRESULT& r) {
            // The high word of wParam is the notification code. Codes are joined by single spaces,
            // so taking the focus and then dropping down gives "3 7". The message is not claimed,
            // and normal handling goes on.
            if (m == WM_COMMAND) notes += (notes.empty() ? "" : " ") + std::to_string(HIWORD(w));
            if (m == WM_MEASUREITEM) {
                auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
                // Written as control type, item and item data: "2:1:9" is item 1 of a list box
                // with data 9, and a leading 3 means a combo box.
                measured.push_back(std::to_string(mis->CtlType) + ":" +
                                   std::to_string(mis->itemID) + ":" +
                                   std::to_string(mis->itemData));
                mis->itemHeight = measuredHeight;
                r = TRUE;
                return true;
            }
            return false;
        };
    }
    // For a child window the menu parameter carries the control id, here 5. The size of 100x80
    // matters to the scroll bar test, which checks the width of the picture and works out the rows
    // that fit.
    HWND Make(const char16_t* cls, DWORD style) {
        return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 10, 10, 100,
                               80, top, reinterpret_cast<HMENU>(static_cast<uintptr_t>(5)), nullptr,
                               nullptr);
    }
    // The flag must match the class of h, since list boxes and combo boxes use different message
    // numbers for the same request.
    void Add(HWND h, std::initializer_list<const char16_t*> items, bool combo) {
        for (auto* i : items)
            SendMessageW(h, combo ? CB_ADDSTRING : LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(i));
    }
};

TEST_F(ListTest, ItemsSortAndCarryData) {
    for (bool combo : {false, true}) {
        SCOPED_TRACE(combo ? "combo box" : "list box");
        HWND h = Make(combo ? u"ComboBox" : u"ListBox",
                      combo ? (CBS_DROPDOWNLIST | CBS_SORT) : LBS_SORT);
        Add(h, {u"pear", u"Apple", u"fig", u"apple"}, combo);
        EXPECT_EQ(ui::Items(h), (std::vector<std::u16string>{u"Apple", u"apple", u"fig", u"pear"}));
        // Inserting at a place ignores the sort.
        SendMessageW(h, combo ? CB_INSERTSTRING : LB_INSERTSTRING, 1,
                     reinterpret_cast<LPARAM>(u"zz"));
        // The list is now Apple, zz, apple, fig, pear. The indexes below rest on this order: 2 is
        // apple and 3 is fig.
        EXPECT_EQ(ui::Items(h)[1], u"zz");
        UINT setData = combo ? CB_SETITEMDATA : LB_SETITEMDATA;
        UINT getData = combo ? CB_GETITEMDATA : LB_GETITEMDATA;
        EXPECT_EQ(SendMessageW(h, setData, 2, 0xBEEF), TRUE);
        EXPECT_EQ(SendMessageW(h, getData, 2, 0), 0xBEEF);
        // LB_ERR and CB_ERR are both -1, so one constant serves both kinds of control.
        EXPECT_EQ(SendMessageW(h, getData, 99, 0), LB_ERR);
        EXPECT_EQ(SendMessageW(h, setData, 99, 1), LB_ERR);
        // The search begins behind the item named by after, and -1 begins at the top. From 3 it
        // tries pear, wraps round and finds Apple at 0. The plain search takes a prefix and the
        // exact one the whole text, so "fi" fails while "FIG" finds item 3; case does not count in
        // either.
        struct Find {
            UINT msg;
            int after;
            const char16_t* what;
            LRESULT want;
        };
        const Find finds[] = {
            {combo ? UINT(CB_FINDSTRING) : UINT(LB_FINDSTRING), -1, u"AP", 0},
            {combo ? UINT(CB_FINDSTRING) : UINT(LB_FINDSTRING), 0, u"ap", 2},  // after item 0
            {combo ? UINT(CB_FINDSTRING) : UINT(LB_FINDSTRING), 3, u"ap", 0},  // wraps round
            {combo ? UINT(CB_FINDSTRINGEXACT) : UINT(LB_FINDSTRINGEXACT), -1, u"fi", LB_ERR},
            {combo ? UINT(CB_FINDSTRINGEXACT) : UINT(LB_FINDSTRINGEXACT), -1, u"FIG", 3},
        };
        for (const Find& f : finds)
            EXPECT_EQ(SendMessageW(h, f.msg, static_cast<WPARAM>(f.after),
                                   reinterpret_cast<LPARAM>(f.what)),
                      f.want);
        // Deleting the chosen item leaves no choice.
        SendMessageW(h, combo ? CB_SETCURSEL : LB_SETCURSEL, 2, 0);
        SendMessageW(h, combo ? CB_DELETESTRING : LB_DELETESTRING, 2, 0);
        // The choice must not pass to fig, which moves up into the freed index 2.
        EXPECT_EQ(ui::Selection(h), -1);
        EXPECT_EQ(SendMessageW(h, combo ? CB_DELETESTRING : LB_DELETESTRING, 99, 0), LB_ERR);
        EXPECT_EQ(SendMessageW(h, combo ? CB_SETCURSEL : LB_SETCURSEL, 99, 0), LB_ERR);
        EXPECT_EQ(notes, "");  // the program's changes are all silent
        DestroyWindow(h);
    }
}

TEST_F(ListTest, OnlyAUsersChoiceIsAnnounced) {
    struct Case {
        const char* label;
        const char16_t* cls;
        DWORD style;
        std::function<void(HWND)> act;
        // For a combo box 1 is CBN_SELCHANGE, 5 CBN_EDITCHANGE, 6 CBN_EDITUPDATE, 8 CBN_CLOSEUP, 9
        // CBN_SELENDOK and 10 CBN_SELENDCANCEL. For a list box 1 is LBN_SELCHANGE and 4 is
        // LBN_SETFOCUS, so the same number can mean different things in the two kinds of case.
        std::string notes;  // notification codes in order
        int selection;
        std::u16string text;
    };
    const std::string open = "3 7";  // CBN_SETFOCUS CBN_DROPDOWN
    const Case cases[] = {
        {"CB_SETCURSEL is silent", u"ComboBox", CBS_DROPDOWNLIST,
         [](HWND h) { SendMessageW(h, CB_SETCURSEL, 1, 0); }, "", 1, u"b"},
        {"CB_SELECTSTRING is silent and matches a prefix", u"ComboBox", CBS_DROPDOWNLIST,
         [](HWND h) { SendMessageW(h, CB_SELECTSTRING, -1, reinterpret_cast<LPARAM>(u"C")); }, "",
         2, u"c"},
        {"chosen with the mouse", u"ComboBox", CBS_DROPDOWNLIST,
         [](HWND h) { EXPECT_TRUE(ui::Select(h, u"c")); }, open + " 9 8 1", 2, u"c"},
        {"the same item again: no change", u"ComboBox", CBS_DROPDOWNLIST,
         [](HWND h) {
             // Choosing item 2 beforehand makes the user's pick change nothing: the list still
             // reports 9 and 8, but the 1 for a changed choice is missing.
             SendMessageW(h, CB_SETCURSEL, 2, 0);
             ui::SelectIndex(h, 2);
         },
         open + " 9 8", 2, u"c"},
        {"opened and closed with Escape", u"ComboBox", CBS_DROPDOWNLIST,
         [](HWND h) {
             // Taking the focus gives 3, F4 opens the list and gives 7, and Escape gives 10 and 8.
             // No item was chosen before, so the selection stays -1.
             SetFocus(h);
             SendMessageW(h, WM_KEYDOWN, VK_F4, 0);
             SendMessageW(h, WM_KEYDOWN, VK_ESCAPE, 0);
         },
         open + " 10 8", -1, u""},
        {"arrow key on a closed list", u"ComboBox", CBS_DROPDOWNLIST,
         [](HWND h) {
             // The choice goes from 0 to 1 with Down and to 2 with End, which makes two notices.
             // The second End finds the last item already chosen and adds none.
             SendMessageW(h, CB_SETCURSEL, 0, 0);
             SendMessageW(h, WM_KEYDOWN, VK_DOWN, 0);
             SendMessageW(h, WM_KEYDOWN, VK_END, 0);
             SendMessageW(h, WM_KEYDOWN, VK_END, 0);  // already there
         },
         "1 1", 2, u"c"},
        {"a letter jumps to its item", u"ComboBox", CBS_DROPDOWNLIST,
         [](HWND h) { SendMessageW(h, WM_CHAR, u'B', 0); }, "1", 1, u"b"},
        {"typing into a drop-down's edit part", u"ComboBox", CBS_DROPDOWN,
         [](HWND h) { SendMessageW(h, WM_CHAR, u'x', 0); }, "6 5", -1, u"x"},
        {"text that is no item is refused by a drop-down list", u"ComboBox", CBS_DROPDOWNLIST,
         [](HWND h) { EXPECT_EQ(SendMessageW(h, WM_SETTEXT, 0, LPARAM(u"zz")), CB_ERR); }, "", -1,
         u""},
        {"list box: LB_SETCURSEL is silent", u"ListBox", LBS_NOTIFY,
         [](HWND h) { SendMessageW(h, LB_SETCURSEL, 1, 0); }, "", 1, u""},
        {"list box: a click tells with LBS_NOTIFY", u"ListBox", LBS_NOTIFY,
         [](HWND h) { ui::SelectIndex(h, 2); }, "4 1", 2, u""},
        {"list box: and keeps quiet without it", u"ListBox", 0,
         [](HWND h) { ui::SelectIndex(h, 2); }, "", 2, u""},
        {"list box: arrow keys", u"ListBox", LBS_NOTIFY,
         [](HWND h) {
             // With nothing chosen yet, Down picks item 0, which gives the one notice. Up cannot
             // go above it and is silent.
             SendMessageW(h, WM_KEYDOWN, VK_DOWN, 0);
             SendMessageW(h, WM_KEYDOWN, VK_UP, 0);  // at 0 already
         },
         "1", 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts with the keyboard on the parent, so a control that takes the focus
        // during the action reports it, and one that does not leaves no focus code.
        SetFocus(top);
        HWND h = Make(c.cls, c.style);
        bool combo = std::u16string(c.cls) == u"ComboBox";
        Add(h, {u"a", u"b", u"c"}, combo);
        // Cleared after the control is made and filled, so that the codes compared come from the
        // action alone.
        notes.clear();
        c.act(h);
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(ui::Selection(h), c.selection);
        EXPECT_EQ(ui::Text(h), c.text);
        EXPECT_TRUE(ui::Failures().empty());
        DestroyWindow(h);
    }
}

// A list with LBS_USETABSTOPS expands its items' tabs to stops 32 dialog
// units apart, as far apart as one stop given says, or to the stops given.
TEST_F(ListTest, TabStopsOfAList) {
    HWND l =
        CreateWindowExW(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | LBS_USETABSTOPS, 0, 0, 400, 40,
                        top, reinterpret_cast<HMENU>(static_cast<uintptr_t>(6)), nullptr, nullptr);
    ASSERT_TRUE(l);
    Add(l, {u"\tX"}, false);
    // Finds the leftmost column with a dark pixel, going column by column. The item is a tab and
    // an X, so that column is the left edge of the X and shows where the tab led. It gives -1 when
    // nothing dark is drawn.
    auto inkAt = [&]() {
        InvalidateRect(l, nullptr, TRUE);
        const ui::Image img = ui::Render(l);
        for (int x = 0; x < img.width; ++x)
            for (int y = 0; y < img.height; ++y)
                if ((img.At(x, y) & 0xFF) < 0x80) return x;
        return -1;
    };
    const int start = inkAt();
    const int one[] = {4}, wide[] = {80}, two[] = {40, 80};
    ASSERT_TRUE(SendMessageW(l, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(one)));
    const int near = inkAt();
    ASSERT_TRUE(SendMessageW(l, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(wide)));
    const int far = inkAt();
    ASSERT_GT(start, near);
    // Differences cancel the list's margin and the blank space before the X. From 4 units to 80 is
    // 76, or 4 times 19; from 4 to the default 32 is 28, or 4 times 7. Multiplying crosswise
    // compares the two distances without knowing the font's width or dividing.
    EXPECT_EQ((far - near) * 7, (start - near) * 19)
        << "near " << near << ", default " << start << ", 80 units " << far;
    ASSERT_TRUE(SendMessageW(l, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(two)));
    // The X follows a single tab, so the first stop counts: from 4 units to 40 is 36, or 4 times
    // 9, against the same 28 for the default.
    EXPECT_EQ((inkAt() - near) * 7, (start - near) * 9) << "the first of two stops: 40 units";
    // A count of 0 drops the stops given and brings back the default spacing.
    ASSERT_TRUE(SendMessageW(l, LB_SETTABSTOPS, 0, 0));
    EXPECT_EQ(inkAt(), start);
}

TEST_F(ListTest, OwnerDrawnListsAskTheirParentForHeights) {
    struct Case {
        const char* label;
        const char16_t* cls;
        DWORD style;
        std::vector<std::string> measured;
        LRESULT height0;
    };
    const Case cases[] = {
        {"fixed: asked once when made",
         u"ComboBox",
         CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS,
         {"3:0:0"},
         20},
        {"variable: asked for each item with its data",
         u"ListBox",
         LBS_OWNERDRAWVARIABLE,
         {"2:0:7", "2:1:9"},
         20},
        {"not owner-drawn: never asked", u"ListBox", 0, {}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Must come before Make, because a control with items of fixed height asks its parent
        // while it is being created.
        measured.clear();
        HWND h = Make(c.cls, c.style);
        bool combo = std::u16string(c.cls) == u"ComboBox";
        // Without strings the item's value is its data.
        SendMessageW(h, combo ? CB_ADDSTRING : LB_ADDSTRING, 0,
                     (c.style & (CBS_HASSTRINGS)) || !(c.style & 0x30) ? LPARAM(u"x") : 7);
        // A string is added if the style has CBS_HASSTRINGS or no bit of 0x30. The variable list
        // box has neither, so 7 and 9 themselves become the item data and come back as "2:0:7" and
        // "2:1:9".
        SendMessageW(h, combo ? CB_ADDSTRING : LB_ADDSTRING, 0,
                     (c.style & (CBS_HASSTRINGS)) || !(c.style & 0x30) ? LPARAM(u"y") : 9);
        EXPECT_EQ(measured, c.measured);
        EXPECT_EQ(SendMessageW(h, combo ? CB_GETITEMHEIGHT : LB_GETITEMHEIGHT, 0, 0), c.height0);
        DestroyWindow(h);
    }
    HWND cb = Make(u"ComboBox", CBS_DROPDOWNLIST);
    // Item -1 stands for the box's own selection field and not for a row of the list. Heights of 0
    // and 300 are refused; 24 is taken and read back below.
    EXPECT_EQ(SendMessageW(cb, CB_SETITEMHEIGHT, -1, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(cb, CB_SETITEMHEIGHT, -1, 300), CB_ERR);
    EXPECT_EQ(SendMessageW(cb, CB_SETITEMHEIGHT, -1, 24), 0);
    EXPECT_EQ(SendMessageW(cb, CB_GETITEMHEIGHT, -1, 0), 24);
}

// A list box with LBS_USETABSTOPS draws each column at its stop, in dialog
// units of its font when its parent is not a dialog: the listed stops, the
// multiples of a single stop, every 32 units by default, and past the
// listed stops the next multiple of 32; stops that do not rise are left out.
// The stops are kept without the style too; a count without an array is
// refused.
TEST_F(ListTest, TabStopsPlaceTheColumns) {
    struct Case {
        const char* label;
        std::vector<INT> stops;
        const char16_t* text;
        std::vector<int> columns;  // dialog units where each column after the first starts
    };
    // With stops 10 and 20 the third tab takes the next multiple of 32 after 20, which is 32. With
    // 40 and 20 the 20 is dropped, and the second tab goes from 40 to 64. In the "www" case the
    // text already reaches past 10, so its tab leads to 40.
    const Case cases[] = {
        {"listed stops", {20, 60}, u"a\tb\tc", {20, 60}},
        {"one stop repeats", {24}, u"a\tb\tc", {24, 48}},
        {"default stops", {}, u"a\tb\tc", {32, 64}},
        {"past the listed stops", {10, 20}, u"a\tb\tc\td", {10, 20, 32}},
        {"a column past the first stop goes to the next", {10, 40}, u"www\tb", {40}},
        {"falling stops: the later one is left out", {40, 20}, u"a\tb\tc", {40, 64}},
        {"a stop not above zero is left out", {-5}, u"a\tb", {32}},
        {"a stop past the list: nothing drawn past the first column", {INT_MAX}, u"a\tb", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HWND h = Make(u"ListBox", LBS_USETABSTOPS);
        EXPECT_TRUE(SendMessageW(h, LB_SETTABSTOPS, c.stops.size(),
                                 reinterpret_cast<LPARAM>(c.stops.data())));
        SendMessageW(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.text));
        HDC dc = GetDC(h);
        // The list draws in its own font, else the GUI font.
        HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(h, WM_GETFONT, 0, 0));
        // The average character width belongs to the font selected in the DC, so the list's font
        // has to be in place before the metrics are read. The old font goes back before the DC is
        // released.
        HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(h, dc);
        const ui::Image image = ui::Render(h);
        ASSERT_GT(image.width, 0);
        const int rowHeight = static_cast<int>(SendMessageW(h, LB_GETITEMHEIGHT, 0, 0));
        // A pixel near the top right corner, to the right of the text in these cases, gives the
        // background that ink is compared with.
        const uint32_t paper = image.At(image.width - 1, 1);
        // Looks at the first row of the list, the one that holds the item. The range is cut to the
        // picture, so a caller may pass bounds beyond either edge.
        auto ink = [&](int x0, int x1) {
            for (int y = 0; y < rowHeight; ++y)
                for (int x = std::max(0, x0); x <= x1 && x < image.width; ++x)
                    if (image.At(x, y) != paper) return true;
            return false;
        };
        if (c.columns.empty()) {
            // Column 14 lies to the right of the first column's single letter, so any ink from
            // there on would belong to the second column.
            EXPECT_FALSE(ink(14, image.width));
        }
        for (int units : c.columns) {
            SCOPED_TRACE(units);
            // A dialog unit is a quarter of the average character width, and the text starts 2
            // pixels in. With a width of 6, a stop at 20 units falls at 2 + 120 / 4 = 32: pixels
            // 28 to 30 must be blank, and ink must show between 31 and 36.
            const int x = 2 + units * tm.tmAveCharWidth / 4;
            EXPECT_FALSE(ink(x - 4, x - 2));
            EXPECT_TRUE(ink(x - 1, x + 4));
        }
        DestroyWindow(h);
    }
    HWND plain = Make(u"ListBox", 0);
    const INT stop = 20;
    EXPECT_TRUE(SendMessageW(plain, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop)));
    // The count promises two stops but there is no array to read them from. A count of 0 needs no
    // array, so the next call succeeds.
    EXPECT_FALSE(SendMessageW(plain, LB_SETTABSTOPS, 2, 0));
    EXPECT_TRUE(SendMessageW(plain, LB_SETTABSTOPS, 0, 0));
    DestroyWindow(plain);
}

// A list box with a vertical scroll bar: while its items fit, the strip is
// the list's background; with more items than it shows, a bar whose thumb
// stands for the shown rows and follows the top row (first row: under the
// up arrow; last page: over the down arrow). A golden of a list scrolled
// part of the way.
TEST_F(ListTest, ScrollBarShowsWhereTheShownRowsAre) {
    struct Case {
        const char* label;
        int items;
        int top;
        enum { kNoBar, kThumbFirst, kThumbLast, kGolden } look;
    };
    const Case cases[] = {
        {"items that fit", 3, 0, Case::kNoBar},
        {"more items, first row on top", 20, 0, Case::kThumbFirst},
        {"more items, last page", 20, -1, Case::kThumbLast},  // -1: the last full page
        {"more items, part of the way", 20, 8, Case::kGolden},
    };
    const int cx = GetSystemMetrics(SM_CXVSCROLL);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HWND h = Make(u"ListBox", WS_BORDER | WS_VSCROLL);
        for (int i = 0; i < c.items; ++i) {
            const std::u16string row = u"Row " + std::u16string(1, static_cast<char16_t>(u'A' + i));
            SendMessageW(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
        }
        RECT client{};
        GetClientRect(h, &client);
        // Whole rows that fit: a client height of 78 and rows of 16 give 4. The last full page of
        // 20 items then starts at row 16.
        const int rows = client.bottom / static_cast<int>(SendMessageW(h, LB_GETITEMHEIGHT, 0, 0));
        SendMessageW(h, LB_SETTOPINDEX, static_cast<WPARAM>(c.top < 0 ? c.items - rows : c.top), 0);
        const ui::Image image = ui::Render(h);
        ASSERT_EQ(image.width, 100);
        // The picture includes the window's border, so client positions move by 1. The strip
        // begins where the client area ends, and the check below makes sure that client, strip and
        // both borders fill the whole width.
        const int border = 1, left = border + client.right, bottom = border + client.bottom;
        ASSERT_EQ(left + cx + border, image.width);
        // The list's background: the client's last row, below every item.
        const uint32_t background = image.At(border + 1, bottom - 1);
        // Counts the strip's pixels that differ from the background. None may differ while the
        // items fit; otherwise some must, or no bar was drawn.
        int unlike = 0;
        for (int y = border; y < bottom; ++y)
            for (int x = left; x < left + cx; ++x) unlike += image.At(x, y) != background;
        if (c.look == Case::kNoBar) {
            EXPECT_EQ(unlike, 0);
            DestroyWindow(h);
            continue;
        }
        EXPECT_GT(unlike, 0);
        // The thumb between the two arrows, raised as they are: from its
        // highlight (one row inside its top) to its dark shadow (its last
        // row), in the strip's middle column. The up arrow gives both colours.
        const int arrow = std::min(cx, client.bottom / 2), mid = left + cx / 2;
        const uint32_t highlight = image.At(left + 1, border + 1);
        // The lower right corner of the up arrow has the dark shadow, and the pixel one step in
        // from its upper left corner has the highlight. The two must differ, or the thumb's ends
        // could not be told apart.
        const uint32_t dark = image.At(left + cx - 1, border + arrow - 1);
        ASSERT_NE(highlight, dark);
        int first = -1, last = -1;
        for (int y = border + arrow; y < bottom - arrow; ++y) {
            // The first highlight found lies one row inside the thumb, so its top is y - 1. The
            // dark row is overwritten at each match and ends as the lowest one, the thumb's
            // bottom.
            if (first < 0 && image.At(mid, y) == highlight) first = y - 1;
            if (image.At(mid, y) == dark) last = y;
        }
        ASSERT_GE(first, 0) << "no thumb";
        ASSERT_GT(last, first);
        const int track = client.bottom - 2 * arrow;
        // The thumb takes the same share of the track as the shown rows take of all items. With a
        // track of 44 and 4 of 20 rows that is 8 pixels; 3 either way allow for rounding and
        // edges.
        EXPECT_NEAR(last - first + 1, track * rows / c.items, 3);
        if (c.look == Case::kThumbFirst) {
            EXPECT_LE(first - (border + arrow), 2);
        }
        if (c.look == Case::kThumbLast) {
            EXPECT_LE((bottom - arrow - 1) - last, 2);
        }
        if (c.look == Case::kGolden) {
            // CompareWithGolden returns a text, and an empty one means that the pictures match.
            // The drawing has to stay the same as the stored picture, so a wanted change of look
            // needs a new one.
            EXPECT_EQ(ui::CompareWithGolden(image,
                                            std::string(DRV_SOURCE_DIR) +
                                                "/platform/user/tests/golden/list-scroll-bar.png",
                                            ::testing::TempDir() + "/list-scroll-bar.png"),
                      "");
        }
        DestroyWindow(h);
    }
}

// The top row stops at the last full page, so a list never shows a half-empty
// page under a scroll bar; choosing a shown item clicks its own row and does
// not scroll.
TEST_F(ListTest, TopRowStopsAtTheLastFullPage) {
    HWND h = Make(u"ListBox", WS_BORDER | WS_VSCROLL);
    for (int i = 0; i < 20; ++i) {
        const std::u16string row = u"Row " + std::u16string(1, static_cast<char16_t>(u'A' + i));
        SendMessageW(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
    }
    RECT client{};
    GetClientRect(h, &client);
    const int rows = client.bottom / static_cast<int>(SendMessageW(h, LB_GETITEMHEIGHT, 0, 0));
    // More than one row must fit, so that item 1 is in view when the top row is 0. Fewer than 20
    // must fit, or there would be nothing to scroll.
    ASSERT_GT(rows, 1);
    ASSERT_LT(rows, 20);
    // The cases build on each other, so their order counts. Asking for 19 succeeds but stops at 20
    // - rows, and asking for 20, which is past the last item, fails and must leave that top row in
    // place. The final 0 brings the list back to the start for the selections below.
    struct Case {
        int asked;
        LRESULT result;
        int top;
    } cases[] = {{5, 0, 5},
                 {19, 0, 20 - rows},
                 {20 - rows, 0, 20 - rows},
                 {20, LB_ERR, 20 - rows},
                 {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(c.result, SendMessageW(h, LB_SETTOPINDEX, static_cast<WPARAM>(c.asked), 0));
        EXPECT_EQ(c.top, SendMessageW(h, LB_GETTOPINDEX, 0, 0));
    }
    EXPECT_TRUE(ui::SelectIndex(h, 1));
    EXPECT_EQ(1, SendMessageW(h, LB_GETCURSEL, 0, 0));
    EXPECT_EQ(0, SendMessageW(h, LB_GETTOPINDEX, 0, 0));
    // Item 19 is out of view from the top, so this choice has to scroll. The top row ends at the
    // last full page, the same limit that LB_SETTOPINDEX keeps to.
    EXPECT_TRUE(ui::SelectIndex(h, 19));
    EXPECT_EQ(19, SendMessageW(h, LB_GETCURSEL, 0, 0));
    EXPECT_EQ(20 - rows, SendMessageW(h, LB_GETTOPINDEX, 0, 0));
    DestroyWindow(h);
}

// A combo box's scroll style belongs to its drop-down list: the closed box
// keeps its whole width and paints no strip of its own.
TEST_F(ListTest, ComboBoxScrollStyleLeavesTheClosedBoxWhole) {
    // The two boxes differ in WS_VSCROLL alone and are both empty, with the same place and size.
    // Any difference in client area or pixels would therefore come from the scroll style.
    HWND plain = Make(u"ComboBox", CBS_DROPDOWNLIST);
    HWND scrolled = Make(u"ComboBox", CBS_DROPDOWNLIST | WS_VSCROLL);
    RECT a{}, b{};
    GetClientRect(plain, &a);
    GetClientRect(scrolled, &b);
    EXPECT_EQ(a.right, b.right);
    EXPECT_EQ(a.bottom, b.bottom);
    const ui::Image ia = ui::Render(plain), ib = ui::Render(scrolled);
    // The sizes are checked first because pixel lists can be compared point by point only when
    // both pictures have the same width and height.
    ASSERT_EQ(ia.width, ib.width);
    ASSERT_EQ(ia.height, ib.height);
    EXPECT_EQ(ia.pixels, ib.pixels);
    DestroyWindow(plain);
    DestroyWindow(scrolled);
}

}  // namespace
