/*
 * Draws two controls by hand. The list box paints a row from the item's own text, cut at its tab
 * characters and placed at the column edges given beforehand, while the static composes background
 * and text in a memory bitmap and copies the result to the screen in one step. Both read their
 * public fields at paint time, so a changed field shows only after the next repaint. The static
 * also asks its sibling scroll bars for their positions while painting, so whoever handles the
 * scrolling has to invalidate it.
 */
#include "list_controls.h"

#include <algorithm>

namespace {

// The first column starts this many pixels inside the item and a column's text ends this many
// before its right edge; later columns start exactly on the edge.
constexpr int kColumnGap = 2;

std::u16string ItemText(HWND list, int index) {
    const LRESULT n = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    // A failed query gives LB_ERR, which is negative, so a bad index ends here as an empty text.
    if (n <= 0) return {};
    // LB_GETTEXT writes a terminating null as well, hence the extra character; the resize below
    // drops it again.
    std::u16string s(static_cast<size_t>(n) + 1, u'\0');
    const LRESULT got = SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index),
                                     reinterpret_cast<LPARAM>(s.data()));
    s.resize(got > 0 ? std::min<size_t>(static_cast<size_t>(got), static_cast<size_t>(n)) : 0);
    return s;
}

}  // namespace

void CMultiColumnListBox::SetColumns(const std::vector<int>& edges, BOOL toEdge) {
    columnEdges = edges;
    columnCount = static_cast<int>(edges.size());
    lastColumnToEdge = toEdge;
}

void CMultiColumnListBox::MeasureItem(LPMEASUREITEMSTRUCT mis) {
    if (!mis) return;
    // A height set beforehand is kept. Eight vertical dialog units make one character height of
    // the dialog's font, and the high word of the base units is the same measure for the system
    // font.
    if (itemHeight == 0) {
        RECT r{0, 0, 0, 8};
        HWND parent = ::GetParent(m_hWnd);
        if (parent && MapDialogRect(parent, &r))
            itemHeight = r.bottom;
        else
            itemHeight = HIWORD(GetDialogBaseUnits());
    }
    mis->itemHeight = static_cast<UINT>(itemHeight);
}

void CMultiColumnListBox::DrawItem(LPDRAWITEMSTRUCT dis) {
    // An empty list box that takes the focus sends item -1, which has no text to draw.
    if (!dis || static_cast<int>(dis->itemID) < 0) return;
    HDC dc = dis->hDC;
    const bool selected = dis->itemState & ODS_SELECTED;
    const bool disabled = dis->itemState & ODS_DISABLED;
    const COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    const COLORREF fore = GetSysColor(selected   ? COLOR_HIGHLIGHTTEXT
                                      : disabled ? COLOR_GRAYTEXT
                                                 : COLOR_WINDOWTEXT);
    const COLORREF oldBack = SetBkColor(dc, back), oldFore = SetTextColor(dc, fore);
    HBRUSH brush = CreateSolidBrush(back);
    FillRect(dc, &dis->rcItem, brush);
    DeleteObject(brush);

    const RECT& item = dis->rcItem;
    const std::u16string text = ItemText(m_hWnd, static_cast<int>(dis->itemID));
    // Both fields are public and can be set apart from each other, so the smaller count keeps the
    // index inside the vector.
    const int edges = std::min<int>(columnCount, static_cast<int>(columnEdges.size()));
    int left = item.left + kColumnGap;
    size_t start = 0;
    for (int column = 0;; ++column) {
        const size_t tab = text.find(u'\t', start);
        const bool lastPiece = tab == std::u16string::npos;
        const std::u16string piece =
            text.substr(start, lastPiece ? std::u16string::npos : tab - start);
        int right = item.right - kColumnGap;
        // With edges 50 and 120 and an item at 0, the text "a, tab, b, tab, c" gives pieces at 2
        // to 48, at 50 to 118, and from 120 to the item's right side less the gap.
        if (!lastPiece && column < edges && !(lastColumnToEdge && column == edges - 1))
            right = item.left + columnEdges[static_cast<size_t>(column)] - kColumnGap;
        RECT r{left, item.top, right, item.bottom};
        DrawTextW(dc, piece.c_str(), static_cast<int>(piece.size()), &r,
                  DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS | DT_VCENTER);
        if (lastPiece) break;
        if (column < edges) left = item.left + columnEdges[static_cast<size_t>(column)];
        start = tab + 1;
    }
    if ((dis->itemState & ODS_FOCUS) && !(dis->itemState & ODS_NOFOCUSRECT))
        DrawFocusRect(dc, &dis->rcItem);
    SetBkColor(dc, oldBack);
    SetTextColor(dc, oldFore);
}

BEGIN_MESSAGE_MAP(CBKStatic, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

CBKStatic::~CBKStatic() {
    if (font) DeleteObject(font);
}

void CBKStatic::SetOwnedFont(HFONT f) {
    // Handing over the font already held keeps it alive instead of deleting the handle that is
    // about to be stored.
    if (font && font != f) DeleteObject(font);
    font = f;
}

void CBKStatic::OnPaint() {
    PAINTSTRUCT ps{};
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    if (!dc) return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const int w = client.right - client.left, h = client.bottom - client.top;
    HDC mem = CreateCompatibleDC(dc);
    // An empty client area or a failed memory DC skips the drawing, but EndPaint still runs, so
    // the window does not keep asking for a repaint.
    HBITMAP bm = mem && w > 0 && h > 0 ? CreateCompatibleBitmap(dc, w, h) : nullptr;
    if (bm) {
        HGDIOBJ oldBm = SelectObject(mem, bm);
        HBRUSH brush = CreateSolidBrush(backColor);
        FillRect(mem, &client, brush);
        DeleteObject(brush);
        HFONT f = font ? font : reinterpret_cast<HFONT>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
        HGDIOBJ oldFont = f ? SelectObject(mem, f) : nullptr;
        SetBkMode(mem, TRANSPARENT);
        SetTextColor(mem, textColor);

        RECT r = client;
        HWND parent = ::GetParent(m_hWnd);
        if (vScrollOn || hScrollOn) {
            // A scroll position moves the text the other way: position 30 puts the top of the
            // rectangle 30 pixels higher.
            r = textRect;
            if (vScrollOn)
                OffsetRect(&r, 0, -::GetScrollPos(::GetDlgItem(parent, vScrollId), SB_CTL));
            if (hScrollOn)
                OffsetRect(&r, -::GetScrollPos(::GetDlgItem(parent, hScrollId), SB_CTL), 0);
        }
        if (text.empty()) {
            const int n = ::GetWindowTextLengthW(m_hWnd);
            text.assign(static_cast<size_t>(std::max(n, 0)) + 1, u'\0');
            const int got = ::GetWindowTextW(m_hWnd, text.data(), n + 1);
            text.resize(static_cast<size_t>(std::max(got, 0)));
            r = client;
        }
        std::u16string draw = text;
        if (tabWidth) {
            TEXTMETRICW tm{};
            GetTextMetricsW(mem, &tm);
            // A face that reports no average width still gives tab stops.
            const int average = std::max<int>(tm.tmAveCharWidth, 1);
            // Tab stops are counted in average character widths, so the pixel width is divided: 48
            // pixels at an average of 6 give a stop every 8 characters.
            DRAWTEXTPARAMS params{sizeof params, tabWidth / average, average, average, 0};
            DrawTextExW(mem, draw.data(), static_cast<int>(draw.size()), &r,
                        DT_EXPANDTABS | DT_TABSTOP, &params);
        } else {
            DrawTextW(mem, draw.c_str(), static_cast<int>(draw.size()), &r, DT_EXPANDTABS);
        }
        BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
        // The font and the bitmap leave the DC before the bitmap is deleted, since GDI does not
        // delete a bitmap that is still selected.
        if (oldFont) SelectObject(mem, oldFont);
        SelectObject(mem, oldBm);
        DeleteObject(bm);
    }
    if (mem) DeleteDC(mem);
    ::EndPaint(m_hWnd, &ps);
}
