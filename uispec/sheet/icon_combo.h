// The owner-drawn combo box whose items show an icon and a text (sort
// method, output tray, staple, punch, quality choices). Items are 36 pixels
// high; a disabled box shows its icon faded over the button face.
#pragma once

#include <cstdint>
#include <vector>

#include "afxwin.h"
#include "uispec/src/kinsoku.h"

// One item, also the element of the arrays callers pass. Two arrays are the
// same items when their bytes are equal.
struct IconComboItem {
    int32_t stringId;  // resource string, below 0x10000
    int32_t iconId;    // resource icon
    int32_t value;     // also the combo item's data
    int32_t reserved;  // 0
};
static_assert(sizeof(IconComboItem) == 16);

// The icon of an item whose picture depends on other settings: given the
// item's value, the page's data and the item array.
using IconComboCallback = int (*)(int value, void* data, const IconComboItem* items);

class CPMIconCombo : public CComboBox {
  public:
    CPMIconCombo() = default;
    ~CPMIconCombo() override = default;

    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    void MeasureItem(LPMEASUREITEMSTRUCT mis) override;

    // Appends one item (its text from the string id); FALSE for null.
    BOOL AddItem(const IconComboItem* item);
    // The allowed nodes of a value list, in order. FALSE (nothing changed)
    // while the list is open or when no node is allowed; null empties the
    // box and gives FALSE.
    BOOL SetItemsFromNodes(const uispec::FeatureValueNode* first);
    // FALSE while the list is open. TRUE without a change when the items are
    // the same; otherwise the box is refilled. Null or 0 items leave the box
    // empty and give FALSE.
    BOOL SetItems(const IconComboItem* items, uint32_t count);
    // Selects the first item of the value (TRUE); FALSE when none. When it
    // is already selected, only repaints (icons may follow other settings).
    BOOL SelectValue(int32_t value);
    // CB_ERR when nothing is selected.
    int32_t GetSelectedValue() const;
    const IconComboItem* GetSelectedItem() const;

    const std::vector<IconComboItem>& items() const { return items_; }
    void SetIconCallback(IconComboCallback callback, void* data) {
        iconCallback = callback;
        callbackData = data;
    }

    IconComboCallback iconCallback = nullptr;
    void* callbackData = nullptr;

  private:
    void DrawIconItem(LPDRAWITEMSTRUCT dis);
    void DrawItemFrame(LPDRAWITEMSTRUCT dis);
    int IconOf(const IconComboItem& item) const;

    std::vector<IconComboItem> items_;
};

// Tests only: whether themes are active is asked again at the next drawing.
void ForgetIconComboThemeForTesting();
