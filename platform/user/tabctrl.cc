// The tab control of property sheets: a row of labelled tabs above a
// display area that the sheet fills with the current page.
#include <algorithm>
#include <string>
#include <vector>

#include "internal.h"

namespace winplat::user {
namespace {

// Keeps a list of labelled tabs for each window and turns window messages into changes of that
// list, painting and notifications to the parent. TabProc reaches the window's Tab through State,
// whose pointer is stored at WM_NCCREATE and freed at WM_NCDESTROY. Clicks and arrow keys pass
// through Choose, which asks the parent before it moves the selection, while the TCM_ messages
// change the state without notifying. Painting, hit testing and TCM_GETITEMRECT share ItemRects,
// so that they agree on where a tab is.
struct Tab {
    struct Item {
        std::u16string text;
        LPARAM param = 0;
    };
    std::vector<Item> items;
    // Index into items, or -1 while there are none: the first insertion selects tab 0, and
    // deleting all items goes back to -1.
    int current = -1;
};

constexpr int kPadX = 6;  // text to the tab's edge, each side

// Null before WM_NCCREATE has stored the pointer and again after WM_NCDESTROY has cleared it.
Tab* State(HWND h) {
    return reinterpret_cast<Tab*>(GetWindowLongPtrW(h, 0));
}

// Measured from the window's font on each call, so nothing goes stale when the font changes. A
// font 13 pixels high gives a row of 21.
int RowHeight(HWND h) {
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // The old font goes back in before the DC is released, since the window's font is only
    // borrowed here.
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return static_cast<int>(tm.tmHeight) + 8;
}

// Each tab as wide as its text, side by side from the left; the current one
// stands 2 pixels higher and wider.
std::vector<RECT> ItemRects(HWND h, const Tab& t) {
    std::vector<RECT> out;
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)));
    int row = RowHeight(h);
    int x = 2;
    for (const Tab::Item& item : t.items) {
        RECT r{0, 0, 0, 0};
        DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &r,
                  DT_CALCRECT | DT_SINGLELINE);
        // Text 50 pixels wide gives 62 with the padding; text 20 wide would give 32 and is raised
        // to 40. Those two tabs span 2 to 64 and 64 to 104. The current tab's extra size is not
        // included: Paint adds it to its own copy.
        int w = std::max<int>(r.right - r.left + 2 * kPadX, 40);
        out.push_back({x, 2, x + w, row});
        x += w;
    }
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return out;
}

// LineTo leaves out the end point, so callers pass an end one pixel past the last one drawn.
void Line(HDC dc, int x1, int y1, int x2, int y2, int colour) {
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(colour));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
    SelectObject(dc, old);
    DeleteObject(pen);
}

void Paint(HWND h, Tab& t) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    // The pages lie over the display area: the tab control leaves them be,
    // whichever is painted first.
    RECT mine;
    GetWindowRect(h, &mine);
    // GW_HWNDNEXT walks the siblings below this window in the Z order. Their screen rectangles are
    // shifted to this window's corner and cut out of the clip region before anything is drawn.
    for (HWND s = GetWindow(h, GW_HWNDNEXT); s; s = GetWindow(s, GW_HWNDNEXT)) {
        if (!IsWindowVisible(s)) continue;
        RECT r;
        GetWindowRect(s, &r);
        OffsetRect(&r, -mine.left, -mine.top);
        ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
    }
    RECT client;
    GetClientRect(h, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_3DFACE));
    int row = RowHeight(h);
    std::vector<RECT> rects = ItemRects(h, t);
    // The display area's frame, open under the current tab.
    int w = client.right, bottom = client.bottom;
    Line(dc, 0, row, 0, bottom - 1, COLOR_3DHILIGHT);
    // This line runs the whole width; the current tab's gap is filled over it further down, so the
    // frame must be drawn before the tabs.
    Line(dc, 0, row, w - 1, row, COLOR_3DHILIGHT);
    Line(dc, w - 2, row + 1, w - 2, bottom - 2, COLOR_3DSHADOW);
    Line(dc, w - 1, row, w - 1, bottom, COLOR_3DDKSHADOW);
    Line(dc, 1, bottom - 2, w - 2, bottom - 2, COLOR_3DSHADOW);
    Line(dc, 0, bottom - 1, w - 1, bottom - 1, COLOR_3DDKSHADOW);
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    for (size_t i = 0; i < rects.size(); ++i) {
        RECT r = rects[i];
        bool cur = static_cast<int>(i) == t.current;
        if (cur) {
            // For a first tab at 2 to 64 this gives 0 to 66, with the top at 0 and the bottom one
            // pixel below the row, so that its side lines meet the frame.
            InflateRect(&r, 2, 0);
            r.top -= 2;
            r.bottom += 1;
            RECT gap{r.left + 1, row, r.right - 1, row + 1};
            FillRect(dc, &gap, GetSysColorBrush(COLOR_3DFACE));
        }
        Line(dc, r.left, r.bottom - 1, r.left, r.top + 2, COLOR_3DHILIGHT);
        Line(dc, r.left, r.top + 2, r.left + 2, r.top, COLOR_3DHILIGHT);
        Line(dc, r.left + 2, r.top, r.right - 2, r.top, COLOR_3DHILIGHT);
        Line(dc, r.right - 2, r.top + 1, r.right - 2, r.bottom - 1, COLOR_3DSHADOW);
        Line(dc, r.right - 1, r.top + 2, r.right - 1, r.bottom - 1, COLOR_3DDKSHADOW);
        RECT text = r;
        // The labels of the other tabs sit slightly lower than that of the current one.
        if (!cur) text.top += 1;
        DrawTextW(dc, t.items[i].text.c_str(), static_cast<int>(t.items[i].text.size()), &text,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SelectObject(dc, oldFont);
    EndPaint(h, &ps);
}

// The header lives on the stack, which is enough because SendMessageW returns only after the
// parent has handled it. The parent's answer is passed back; Choose uses it for TCN_SELCHANGING
// only.
LRESULT Notify(HWND h, UINT code) {
    NMHDR n{};
    n.hwndFrom = h;
    n.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(h));
    n.code = code;
    return SendMessageW(GetParent(h), WM_NOTIFY, n.idFrom, reinterpret_cast<LPARAM>(&n));
}

// A user's choice: the parent may keep the current tab (a page that cannot
// be left).
void Choose(HWND h, Tab& t, int i) {
    if (i == t.current) return;
    // Nonzero from the parent keeps the current tab. The parent may also destroy this window while
    // handling the message, which frees t, so IsWindow is asked before t is touched again.
    if (Notify(h, TCN_SELCHANGING) || !IsWindow(h)) return;
    t.current = i;
    InvalidateRect(h, nullptr, TRUE);
    // Sent after current has changed, so that a parent asking TCM_GETCURSEL gets the new tab.
    // Nothing here touches t afterwards, as this handler too may destroy the window.
    Notify(h, TCN_SELCHANGE);
}

LRESULT CALLBACK TabProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    Tab* t = State(h);
    switch (m) {
        case WM_NCCREATE:
            // Stored before DefWindowProcW runs, so that messages sent from here on find their
            // state.
            SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(new Tab));
            return DefWindowProcW(h, m, w, l);
        case WM_NCDESTROY:
            delete t;
            // Cleared so that a later message takes the null path below instead of using freed
            // memory.
            SetWindowLongPtrW(h, 0, 0);
            return DefWindowProcW(h, m, w, l);
    }
    if (!t) return DefWindowProcW(h, m, w, l);
    int count = static_cast<int>(t->items.size());
    switch (m) {
        case WM_ERASEBKGND:
            return 1;  // painted whole in WM_PAINT
        case WM_PAINT:
            Paint(h, *t);
            return 0;
        case WM_GETDLGCODE:
            // Without this the dialog manager would use the arrow keys to move the focus, and
            // WM_KEYDOWN would not get them.
            return DLGC_WANTARROWS;
        case WM_LBUTTONDOWN: {
            // The casts through short keep negative coordinates negative.
            POINT p{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
            std::vector<RECT> rects = ItemRects(h, *t);
            for (int i = 0; i < count; ++i)
                if (PtInRect(&rects[static_cast<size_t>(i)], p)) {
                    // PtInRect leaves out the right edge, so x = 64 belongs to the second of two
                    // tabs that meet there. The loop ends at once because Choose may have freed
                    // the state.
                    Choose(h, *t, i);
                    break;
                }
            return 0;
        }
        case WM_KEYDOWN:
            // The arrows choose the tab beside the current one.
            if (w == VK_LEFT && t->current > 0) Choose(h, *t, t->current - 1);
            // After a VK_LEFT choice the test of w fails first, so t is not read again if the
            // window has gone.
            if (w == VK_RIGHT && t->current + 1 < count) Choose(h, *t, t->current + 1);
            return 0;
        case TCM_GETITEMCOUNT:
            return count;
        case TCM_GETCURSEL:
            return t->current;
        case TCM_SETCURSEL: {
            int i = static_cast<int>(w);
            if (i < 0 || i >= count) return -1;
            // Returns the tab that was current before. An index out of range changes nothing and
            // gives -1.
            int prev = t->current;
            t->current = i;
            InvalidateRect(h, nullptr, TRUE);
            return prev;
        }
        case TCM_DELETEALLITEMS:
            t->items.clear();
            t->current = -1;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        case TCM_INSERTITEMW: {
            auto* item = reinterpret_cast<const TCITEMW*>(l);
            if (!item) return -1;
            Tab::Item it;
            if ((item->mask & TCIF_TEXT) && item->pszText) it.text = item->pszText;
            if (item->mask & TCIF_PARAM) it.param = item->lParam;
            // With two tabs, an index of 99 inserts at 2 and a negative one at 0.
            int at = std::clamp(static_cast<int>(w), 0, count);
            t->items.insert(t->items.begin() + at, it);
            // The selection stays on the same tab: with current at 1, inserting at 0 moves it to
            // 2.
            if (t->current >= at) ++t->current;
            if (t->current < 0) t->current = 0;
            InvalidateRect(h, nullptr, TRUE);
            return at;
        }
        case TCM_GETITEMW: {
            auto* item = reinterpret_cast<TCITEMW*>(l);
            int i = static_cast<int>(w);
            if (!item || i < 0 || i >= count) return FALSE;
            const Tab::Item& it = t->items[static_cast<size_t>(i)];
            if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
                // One place is kept for the terminator: a buffer of 4 gets "Gen" from "General".
                // The check for cchTextMax above zero keeps the subtraction from going negative
                // and becoming a huge size.
                size_t n = std::min(it.text.size(), static_cast<size_t>(item->cchTextMax - 1));
                std::copy_n(it.text.begin(), n, item->pszText);
                item->pszText[n] = 0;
            }
            if (item->mask & TCIF_PARAM) item->lParam = it.param;
            return TRUE;
        }
        case TCM_GETITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(l);
            int i = static_cast<int>(w);
            if (!r || i < 0 || i >= count) return FALSE;
            *r = ItemRects(h, *t)[static_cast<size_t>(i)];
            return TRUE;
        }
        case TCM_ADJUSTRECT: {
            // FALSE: the display area of a window rectangle; TRUE: the window
            // rectangle around a display area.
            auto* r = reinterpret_cast<RECT*>(l);
            if (!r) return 0;
            int row = RowHeight(h);
            // The sign turns the same arithmetic round. With a row of 21, the window {0, 0, 200,
            // 100} gives the display area {4, 25, 196, 96}, and TRUE leads back from there.
            int s = w ? -1 : 1;
            r->left += s * 4;
            r->top += s * (row + 4);
            r->right -= s * 4;
            r->bottom -= s * 4;
            return 0;
        }
    }
    return DefWindowProcW(h, m, w, l);
}

}  // namespace

void RegisterTabClass() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = TabProc;
    // The slot at offset 0 that State reads; it must hold a pointer.
    wc.cbWndExtra = sizeof(void*);
    wc.lpszClassName = WC_TABCONTROLW;
    RegisterClassExW(&wc);
}

}  // namespace winplat::user
