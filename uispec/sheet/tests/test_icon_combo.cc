// The icon combo box over the resource library's icons and strings: which
// item sets it takes, what it refuses while its list is open, its item
// height, and how it looks enabled, focused and disabled, with and without
// visual themes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "icon_combo.h"
#include "winplat/testing.h"
#include "winplat/ui_testing.h"

namespace {

namespace ui = winplat::test::ui;
namespace wt = winplat::test;

const IconComboItem kSort[] = {{4700, 2100, 0, 0}, {4704, 2102, 2, 0}, {4702, 2104, 4, 0}};

class IconComboTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resources = LoadLibraryW(u"R4KTRCA6.DLL");
        ASSERT_TRUE(resources) << GetLastError();
        before = AfxGetResourceHandle();
        AfxSetResourceHandle(resources);
        ui::ClearFailures();
        ui::SetFailureHandler([](const std::string& f) { ADD_FAILURE() << f; });
        HWND h = CreateWindowExW(0, u"STATIC", u"page", WS_POPUP | WS_VISIBLE, 0, 0, 240, 150,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(h);
        // A class-library parent passes the owner drawing back to the box.
        ASSERT_TRUE(parent.SubclassWindow(h));
    }
    void TearDown() override {
        ui::SetFailureHandler(nullptr);
        for (auto& c : combos) c->UnsubclassWindow();
        if (parent.m_hWnd) DestroyWindow(parent.UnsubclassWindow());
        AfxSetResourceHandle(before);
        if (resources) FreeLibrary(resources);
        ForgetIconComboThemeForTesting();
    }
    CPMIconCombo& Combo(int id, int y) {
        HWND h =
            CreateWindowExW(0, u"COMBOBOX", u"",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST |
                                CBS_OWNERDRAWFIXED | CBS_HASSTRINGS,
                            10, y, 200, 200, parent.m_hWnd,
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
        combos.push_back(std::make_unique<CPMIconCombo>());
        EXPECT_TRUE(combos.back()->SubclassWindow(h));
        return *combos.back();
    }
    wt::ScopedSandbox sandbox{DRV_DRIVER_DIR};
    HMODULE resources = nullptr;
    HINSTANCE before = nullptr;
    CWnd parent;
    std::vector<std::unique_ptr<CPMIconCombo>> combos;
};

TEST_F(IconComboTest, ItemSets) {
    CPMIconCombo& box = Combo(167, 10);
    EXPECT_TRUE(box.SetItems(kSort, 3));
    EXPECT_EQ(ui::Items(box.m_hWnd), (std::vector<std::u16string>{u"None", u"Shift", u"Rotate"}));
    EXPECT_EQ(box.GetItemHeight(-1), 36);
    MEASUREITEMSTRUCT mis{};
    box.MeasureItem(&mis);
    EXPECT_EQ(mis.itemHeight, 36u);
    EXPECT_TRUE(box.SelectValue(2));
    EXPECT_EQ(box.GetSelectedValue(), 2);
    ASSERT_NE(box.GetSelectedItem(), nullptr);
    EXPECT_EQ(box.GetSelectedItem()->iconId, 2102);

    // The same items, even from another array: nothing is rebuilt, so the
    // selection stays.
    const std::vector<IconComboItem> same(std::begin(kSort), std::end(kSort));
    EXPECT_TRUE(box.SetItems(same.data(), 3));
    EXPECT_EQ(box.GetSelectedValue(), 2);
    // An item that differs in any byte rebuilds the box.
    std::vector<IconComboItem> other = same;
    other[2].reserved = 1;
    EXPECT_TRUE(box.SetItems(other.data(), 3));
    EXPECT_EQ(box.GetSelectedValue(), CB_ERR);
    EXPECT_EQ(box.GetSelectedItem(), nullptr);
    EXPECT_FALSE(box.SelectValue(3));
    // Selecting the value already selected repaints only.
    EXPECT_TRUE(box.SelectValue(4));
    EXPECT_TRUE(box.SelectValue(4));
    EXPECT_EQ(box.GetCurSel(), 2);

    // While the list is open every set is refused and the items stay.
    box.ShowDropDown(TRUE);
    ASSERT_TRUE(box.GetDroppedState());
    EXPECT_FALSE(box.SetItems(kSort, 2));
    uispec::FeatureValueNode c{6, 4805, 2307, 0, nullptr}, b{5, 4804, 2306, 1, &c},
        a{1, 4801, 2301, 0, &b};
    EXPECT_FALSE(box.SetItemsFromNodes(&a));
    EXPECT_EQ(box.GetCount(), 3);
    box.ShowDropDown(FALSE);

    // Allowed nodes in order; a list with none allowed changes nothing.
    EXPECT_TRUE(box.SetItemsFromNodes(&a));
    ASSERT_EQ(box.items().size(), 2u);
    EXPECT_EQ(box.items()[1].value, 6);
    EXPECT_EQ(box.items()[1].iconId, 2307);
    EXPECT_EQ(box.GetItemData(1), 6u);
    a.forbidden = c.forbidden = 1;
    EXPECT_FALSE(box.SetItemsFromNodes(&a));
    EXPECT_EQ(box.GetCount(), 2);
    // Null or no items leave the box empty.
    EXPECT_FALSE(box.SetItemsFromNodes(nullptr));
    EXPECT_EQ(box.GetCount(), 0);
    EXPECT_TRUE(box.SetItems(kSort, 3));
    EXPECT_FALSE(box.SetItems(kSort, 0));
    EXPECT_EQ(box.GetCount(), 0);
    EXPECT_TRUE(box.items().empty());

    EXPECT_FALSE(box.AddItem(nullptr));
    EXPECT_TRUE(box.AddItem(&kSort[1]));
    EXPECT_EQ(ui::Items(box.m_hWnd), (std::vector<std::u16string>{u"Shift"}));
    EXPECT_EQ(box.GetItemData(0), 2u);
}

// Icons drawn through the page's callback, with the page's data: the
// collated sort icons.
int g_pageData = 0;
int CollatedIcon(int value, void* data, const IconComboItem* items) {
    EXPECT_EQ(data, &g_pageData);
    EXPECT_EQ(items[0].stringId, 4700);
    return 2101 + value;
}

TEST_F(IconComboTest, TheLook) {
    for (int themes : {0, 1}) {
        SCOPED_TRACE("themes " + std::to_string(themes));
        ASSERT_TRUE(wt::ApplySettings("themes = " + std::to_string(themes)));
        ForgetIconComboThemeForTesting();
        CPMIconCombo& plain = Combo(167, 10);
        CPMIconCombo& focused = Combo(169, 55);
        CPMIconCombo& disabled = Combo(171, 100);
        for (CPMIconCombo* box : {&plain, &focused, &disabled})
            ASSERT_TRUE(box->SetItems(kSort, 3));
        focused.SetIconCallback(&CollatedIcon, &g_pageData);
        plain.SelectValue(2);
        focused.SelectValue(0);
        disabled.SelectValue(4);
        disabled.EnableWindow(FALSE);
        SetFocus(focused.m_hWnd);
        ui::Image img = ui::Render(parent.m_hWnd);
        ASSERT_GT(img.width, 0);
        const std::string name = "icon-combo-themes" + std::to_string(themes) + ".png";
        EXPECT_EQ(ui::CompareWithGolden(
                      img, std::string(DRV_SOURCE_DIR) + "/uispec/sheet/tests/golden/" + name,
                      ::testing::TempDir() + "/" + name),
                  "");
        for (auto& c : combos) DestroyWindow(c->UnsubclassWindow());
        combos.clear();
    }
}

TEST_F(IconComboTest, DisabledFaceFollowsTheTheme) {
    // The faded picture's ground is the button face, lightened under themes.
    CPMIconCombo& box = Combo(171, 10);
    ASSERT_TRUE(box.SetItems(kSort, 3));
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bm = CreateBitmap(200, 36, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(mem, bm);
    uint32_t ground[2] = {};
    for (int themes : {0, 1}) {
        ASSERT_TRUE(wt::ApplySettings("themes = " + std::to_string(themes)));
        ForgetIconComboThemeForTesting();
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_COMBOBOX;
        dis.itemID = 0;
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = ODS_DISABLED;
        dis.hDC = mem;
        dis.rcItem = {0, 0, 200, 36};
        box.DrawItem(&dis);
        // Right of the icon, left of the text: only the ground shows.
        ground[themes] = GetPixel(mem, 36, 30);
    }
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    auto channel = [](COLORREF c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
    for (int shift : {0, 8, 16}) {
        SCOPED_TRACE(shift);
        const int f = channel(face, shift), light = (f >> 1) | 0x80;
        EXPECT_NEAR(channel(ground[0], shift), f, 1);
        EXPECT_NEAR(channel(ground[1], shift), (f + light) / 2, 1);
    }
    // Without the theme library, no themes.
    ASSERT_TRUE(wt::ApplySettings("themes = 1"));
    wt::HideModule("UXTHEME.DLL");
    ForgetIconComboThemeForTesting();
    DRAWITEMSTRUCT dis{};
    dis.itemID = 0;
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = ODS_DISABLED;
    dis.hDC = mem;
    dis.rcItem = {0, 0, 200, 36};
    box.DrawItem(&dis);
    EXPECT_EQ(static_cast<uint32_t>(GetPixel(mem, 36, 30)), ground[0]);
    SelectObject(mem, old);
    DeleteObject(bm);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

}  // namespace
