#include "icon_combo.h"

#include <cstring>

#include "localize.h"
#include "winplat/uxtheme.h"

namespace {

constexpr int kItemHeight = 36;
constexpr int kTextMax = 60;

// Asked once per process: the theme library by name, FALSE without it.
int g_themes = -1;

bool ThemesActive() {
    if (g_themes < 0) {
        g_themes = 0;
        if (HMODULE lib = LoadLibraryW(u"UXTHEME.DLL")) {
            using IsThemeActiveFn = BOOL (*)();
            if (auto fn = reinterpret_cast<IsThemeActiveFn>(GetProcAddress(lib, "IsThemeActive")))
                g_themes = fn() ? 1 : 0;
            FreeLibrary(lib);
        }
    }
    return g_themes == 1;
}

std::u16string ItemText(int stringId, size_t maximum) {
    LString s;
    CLocalize loc(AfxGetResourceHandle());
    loc.LoadString(static_cast<UINT>(stringId), s);
    if (maximum && s.size() > maximum) s.resize(maximum);
    return s;
}

COLORREF Lightened(COLORREF c) {
    auto ch = [](BYTE v) { return static_cast<BYTE>((v >> 1) | 0x80); };
    return RGB(ch(GetRValue(c)), ch(GetGValue(c)), ch(GetBValue(c)));
}

}  // namespace

void ForgetIconComboThemeForTesting() {
    g_themes = -1;
}

void CPMIconCombo::MeasureItem(LPMEASUREITEMSTRUCT mis) {
    if (mis) mis->itemHeight = kItemHeight;
}

void CPMIconCombo::DrawItem(LPDRAWITEMSTRUCT dis) {
    if (!dis) return;
    if (dis->itemAction & (ODA_DRAWENTIRE | ODA_SELECT))
        DrawIconItem(dis);
    else if (dis->itemAction & ODA_FOCUS)
        DrawItemFrame(dis);
}

int CPMIconCombo::IconOf(const IconComboItem& item) const {
    return iconCallback ? iconCallback(item.value, callbackData, items_.data()) : item.iconId;
}

void CPMIconCombo::DrawIconItem(LPDRAWITEMSTRUCT dis) {
    HDC dc = dis->hDC;
    const bool selected = dis->itemState & ODS_SELECTED;
    const bool disabled = dis->itemState & ODS_DISABLED;
    RECT fill = dis->rcItem;
    InflateRect(&fill, -1, -1);
    const int background = disabled ? COLOR_MENU : selected ? COLOR_HIGHLIGHT : COLOR_WINDOW;
    FillRect(dc, &fill, GetSysColorBrush(background));

    const int index = static_cast<int>(dis->itemID);
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return;
    const IconComboItem& item = items_[static_cast<size_t>(index)];
    const std::u16string text = ItemText(item.stringId, kTextMax);
    const int iconId = IconOf(item);
    HICON icon = LoadIconW(AfxGetResourceHandle(),
                           MAKEINTRESOURCEW(static_cast<WORD>(static_cast<unsigned>(iconId))));

    RECT iconRect = dis->rcItem;
    InflateRect(&iconRect, -2, -2);
    const int w = iconRect.right - iconRect.left, h = iconRect.bottom - iconRect.top;
    if (!disabled) {
        if (icon) DrawIcon(dc, iconRect.left, iconRect.top + 1, icon);
    } else {
        RECT box = iconRect;
        InflateRect(&box, 1, 1);
        HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(COLOR_BTNFACE));
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
        Rectangle(dc, box.left, box.top, box.right, box.bottom);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        if (w > 0 && h > 0) {
            HDC mem = CreateCompatibleDC(dc);
            HBITMAP bm = CreateCompatibleBitmap(dc, w, h);
            if (mem && bm) {
                HGDIOBJ oldBm = SelectObject(mem, bm);
                COLORREF face = GetSysColor(COLOR_BTNFACE);
                if (ThemesActive()) face = Lightened(face);
                HBRUSH brush = CreateSolidBrush(face);
                RECT all{0, 0, w, h};
                FillRect(mem, &all, brush);
                DeleteObject(brush);
                if (icon) DrawIcon(mem, 0, 2, icon);
                BLENDFUNCTION blend{AC_SRC_OVER, 0, 128, 0};
                AlphaBlend(dc, iconRect.left, iconRect.top, w, h, mem, 0, 0, w, h, blend);
                SelectObject(mem, oldBm);
            }
            if (bm) DeleteObject(bm);
            if (mem) DeleteDC(mem);
        }
    }

    const COLORREF oldColor = SetTextColor(dc, GetSysColor(selected   ? COLOR_HIGHLIGHTTEXT
                                                           : disabled ? COLOR_GRAYTEXT
                                                                      : COLOR_WINDOWTEXT));
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, iconRect.left + 40, iconRect.top + 10, text.c_str(),
             static_cast<int>(text.size()));
    DrawItemFrame(dis);
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
}

void CPMIconCombo::DrawItemFrame(LPDRAWITEMSTRUCT dis) {
    if (dis->itemState & ODS_DISABLED) return;
    FrameRect(dis->hDC, &dis->rcItem, GetSysColorBrush(COLOR_WINDOW));
    if (dis->itemState & ODS_FOCUS) DrawFocusRect(dis->hDC, &dis->rcItem);
}

BOOL CPMIconCombo::AddItem(const IconComboItem* item) {
    if (!item) return FALSE;
    items_.push_back(*item);
    const std::u16string text = ItemText(item->stringId, 0);
    const int at = AddString(text.c_str());
    if (at >= 0) SetItemData(at, static_cast<DWORD_PTR>(static_cast<LONG_PTR>(item->value)));
    return TRUE;
}

BOOL CPMIconCombo::SetItemsFromNodes(const uispec::FeatureValueNode* first) {
    if (GetDroppedState()) return FALSE;
    if (!first) return SetItems(nullptr, 0);
    std::vector<IconComboItem> made;
    for (const uispec::FeatureValueNode* n = first; n; n = n->next)
        if (!n->forbidden) made.push_back({n->stringId, n->iconId, n->value, 0});
    if (made.empty()) return FALSE;
    return SetItems(made.data(), static_cast<uint32_t>(made.size()));
}

BOOL CPMIconCombo::SetItems(const IconComboItem* items, uint32_t count) {
    if (GetDroppedState()) return FALSE;
    if (items && count && count == items_.size() &&
        std::memcmp(items, items_.data(), count * sizeof(IconComboItem)) == 0)
        return TRUE;
    SetItemHeight(-1, kItemHeight);
    ResetContent();
    items_.clear();
    if (!items || !count) return FALSE;
    // Copied first: the caller's array may be our own.
    const std::vector<IconComboItem> copy(items, items + count);
    for (const IconComboItem& item : copy) AddItem(&item);
    return TRUE;
}

BOOL CPMIconCombo::SelectValue(int32_t value) {
    const int sel = GetCurSel();
    if (sel >= 0 && static_cast<int32_t>(GetItemData(sel)) == value) {
        if (iconCallback) Invalidate();
        return TRUE;
    }
    const int n = GetCount();
    for (int i = 0; i < n; ++i)
        if (static_cast<int32_t>(GetItemData(i)) == value) {
            SetCurSel(i);
            return TRUE;
        }
    return FALSE;
}

int32_t CPMIconCombo::GetSelectedValue() const {
    const int sel = GetCurSel();
    return sel < 0 ? CB_ERR : static_cast<int32_t>(GetItemData(sel));
}

const IconComboItem* CPMIconCombo::GetSelectedItem() const {
    const int sel = GetCurSel();
    if (sel < 0 || static_cast<size_t>(sel) >= items_.size()) return nullptr;
    return &items_[static_cast<size_t>(sel)];
}
