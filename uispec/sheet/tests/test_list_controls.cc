// The column list box and the flicker-free text, drawn by the window system
// and read back: columns cut 2 pixels before their edges, the focus
// rectangle, the text's colours, tab stops and scrolling by sibling bars.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "list_controls.h"
#include "winplat/testing.h"
#include "winplat/ui_testing.h"

namespace {

namespace ui = winplat::test::ui;
namespace wt = winplat::test;

class DrawnControlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::ClearFailures();
        ui::SetFailureHandler([](const std::string& f) { ADD_FAILURE() << f; });
        HWND h = CreateWindowExW(0, u"STATIC", u"page", WS_POPUP | WS_VISIBLE, 0, 0, 260, 200,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(h);
        ASSERT_TRUE(parent.SubclassWindow(h));
    }
    void TearDown() override {
        ui::SetFailureHandler(nullptr);
        if (parent.m_hWnd) DestroyWindow(parent.UnsubclassWindow());
    }
    HWND Child(const char16_t* cls, int id, RECT r, DWORD style, const char16_t* text = u"") {
        return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                               r.right - r.left, r.bottom - r.top, parent.m_hWnd,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr,
                               nullptr);
    }
    std::string Golden(const ui::Image& img, const std::string& name) {
        return ui::CompareWithGolden(
            img, std::string(DRV_SOURCE_DIR) + "/uispec/sheet/tests/golden/" + name,
            ::testing::TempDir() + "/" + name);
    }
    wt::ScopedSandbox sandbox;
    CWnd parent;
};

// Ink (anything but the item's background) in columns [x0, x1) of a row.
int InkBetween(HDC dc, int x0, int x1, int y0, int y1, COLORREF background) {
    int ink = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) ink += GetPixel(dc, x, y) != background;
    return ink;
}

TEST_F(DrawnControlTest, ColumnsEndBeforeTheirEdges) {
    CMultiColumnListBox list;
    HWND h = Child(u"LISTBOX", 300, {10, 10, 250, 120},
                   WS_BORDER | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY);
    ASSERT_TRUE(list.SubclassWindow(h));
    list.SetColumns({60, 120}, FALSE);
    for (const char16_t* row :
         {u"Default\tLetter\tPortrait", u"Booklet settings of the office\tA4\tLandscape",
          u"Draft\t\tLast column &runs on", u"One"})
        list.AddString(row);
    list.SetCurSel(1);

    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bm = CreateBitmap(240, 16, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(mem, bm);
    SelectObject(mem, GetStockObject(DEFAULT_GUI_FONT));
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    const struct {
        const char* label;
        int item;
        BOOL toEdge;
        UINT state;
        int quietFrom, quietTo;  // no ink there
        bool focusFrame;
    } cases[] = {
        {"a long first column ends 2 before its edge", 1, FALSE, 0, 58, 60, false},
        {"the last edge's column runs to the end with lastColumnToEdge", 1, TRUE, 0, 0, 0, false},
        {"focus", 0, FALSE, ODS_FOCUS, 0, 0, true},
        {"no focus rectangle asked", 0, FALSE, ODS_FOCUS | ODS_NOFOCUSRECT, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        list.lastColumnToEdge = c.toEdge;
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_LISTBOX;
        dis.itemID = static_cast<UINT>(c.item);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = c.state;
        dis.hDC = mem;
        dis.rcItem = {0, 0, 240, 16};
        list.DrawItem(&dis);
        if (c.quietTo) {
            EXPECT_EQ(InkBetween(mem, c.quietFrom, c.quietTo, 1, 15, window), 0);
        }
        EXPECT_EQ(GetPixel(mem, 0, 0) != window, c.focusFrame);
        // Nothing left of the first column's 2-pixel inset but a frame.
        EXPECT_EQ(InkBetween(mem, 1, 2, 1, 15, window), 0);
    }
    // An item id below 0 (an empty list's focus) draws nothing.
    RECT all{0, 0, 240, 16};
    FillRect(mem, &all, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    DRAWITEMSTRUCT none{};
    none.itemID = static_cast<UINT>(-1);
    none.itemAction = ODA_DRAWENTIRE;
    none.hDC = mem;
    none.rcItem = all;
    list.DrawItem(&none);
    EXPECT_EQ(GetPixel(mem, 100, 8), RGB(0, 0, 0));
    SelectObject(mem, old);
    DeleteObject(bm);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);

    // Measured once, from the parent's dialog units.
    MEASUREITEMSTRUCT mis{};
    list.MeasureItem(&mis);
    EXPECT_GT(mis.itemHeight, 0u);
    EXPECT_EQ(list.itemHeight, static_cast<int>(mis.itemHeight));
    list.itemHeight = 99;
    list.MeasureItem(&mis);
    EXPECT_EQ(mis.itemHeight, 99u);

    list.lastColumnToEdge = FALSE;
    list.SetItemHeight(0, 16);
    EXPECT_EQ(Golden(ui::Render(parent.m_hWnd), "column-list.png"), "");
    list.UnsubclassWindow();
}

TEST_F(DrawnControlTest, FlickerFreeText) {
    HWND bar = Child(u"SCROLLBAR", 401, {230, 10, 246, 110}, SBS_VERT);
    SetScrollRange(bar, SB_CTL, 0, 40, FALSE);
    SetScrollPos(bar, SB_CTL, 12, FALSE);
    struct Case {
        const char* name;
        int tabWidth;
        BOOL scrolled;
        const char16_t* text;
    } cases[] = {
        {"static-text-plain.png", 0, FALSE, u""},
        {"static-text-tabs-scrolled.png", 60, TRUE, u"Name:\tOffice\nCopies:\t2\nTab\tstops"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBKStatic text;
        HWND h = Child(u"STATIC", 400, {10, 10, 220, 110}, SS_LEFT, u"Window text\tafter a tab");
        ASSERT_TRUE(text.SubclassWindow(h));
        text.backColor = RGB(255, 255, 200);
        text.textColor = RGB(0, 0, 160);
        text.tabWidth = c.tabWidth;
        text.text = c.text;
        text.textRect = {5, 20, 200, 100};
        text.vScrollId = 401;
        text.vScrollOn = c.scrolled;
        ui::Image img = ui::Render(parent.m_hWnd);
        EXPECT_EQ(Golden(img, c.name), "");
        // The whole control in its own background, the text in its colour.
        EXPECT_EQ(img.At(12, 108 - 0), 0xFFFFC8u);
        int blue = 0;
        for (uint32_t px : img.pixels) blue += px == 0x0000A0;
        EXPECT_GT(blue, 10);
        if (!*c.text) {
            EXPECT_EQ(text.text, u"Window text\tafter a tab");
        }
        DestroyWindow(text.UnsubclassWindow());
    }
}

}  // namespace
