// Two drawn controls: a list box whose items are columns of tab-separated
// text, and a static text drawn without flicker in its own colours, moved
// by sibling scroll bars (the watermark editor's preview text).
#pragma once

#include <string>
#include <vector>

#include "afxwin.h"

class CMultiColumnListBox : public CListBox {
  public:
    // The right edge of each column from the item's left edge, in pixels.
    void SetColumns(const std::vector<int>& edges, BOOL lastColumnToEdge);
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    // 8 dialog units of the parent dialog, measured once.
    void MeasureItem(LPMEASUREITEMSTRUCT mis) override;

    int columnCount = 0;
    std::vector<int> columnEdges;
    int itemHeight = 0;
    BOOL lastColumnToEdge = FALSE;
};

class CBKStatic : public CStatic {
    DECLARE_MESSAGE_MAP()
  public:
    CBKStatic() = default;
    ~CBKStatic() override;
    afx_msg void OnPaint();
    // Takes the font (deleted with the control, or by the next SetFont).
    void SetOwnedFont(HFONT f);

    COLORREF backColor = RGB(255, 255, 255);
    COLORREF textColor = RGB(0, 0, 0);
    RECT textRect{};
    int tabWidth = 0;  // pixels; 0: plain tab expansion
    HFONT font = nullptr;
    std::u16string text;  // empty: the window text
    int hScrollId = 0;
    BOOL hScrollOn = FALSE;
    int vScrollId = 0;
    BOOL vScrollOn = FALSE;
};
