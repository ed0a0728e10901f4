/*
 * Fills and reads combo and list boxes through window messages, rearranges dialog controls and
 * paints bitmaps with a transparent colour. Each item carries its value as item data, so selecting
 * and reading go by value and do not depend on where the box placed the text. The layout functions
 * work in the parent's client coordinates, which ClientRectOf supplies, and the growth measured by
 * EnsureControlMinSize can be passed on to GrowControlByMargins so that a second control grows
 * alike.
 */
#include "dialog_helpers.h"

#include "afxwin.h"
#include "localize.h"

namespace {

std::u16string Text(CLocalize& loc, UINT id, size_t maximum) {
    LString s;
    loc.LoadString(id, s);
    if (s.size() > maximum) s.resize(maximum);
    return s;
}

// The data goes to the index that CB_ADDSTRING returns, because a sorted combo may insert the text
// anywhere. A negative result means nothing was added, so no item is touched.
void AddItem(HWND combo, const std::u16string& text, LONG_PTR data) {
    LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), data);
}

// Takes the message numbers as parameters so that one loop serves combos and list boxes. An empty
// box, or an error of -1 as the count, skips the loop. Without a match the old selection stays as
// it was.
BOOL SelectByData(HWND box, LONG_PTR value, UINT getCount, UINT getData, UINT setSel) {
    LRESULT n = SendMessageW(box, getCount, 0, 0);
    for (LRESULT i = 0; i < n; ++i)
        if (SendMessageW(box, getData, static_cast<WPARAM>(i), 0) == value) {
            SendMessageW(box, setSel, static_cast<WPARAM>(i), 0);
            return TRUE;
        }
    return FALSE;
}

// A negative selection index is turned into the caller's error value before any item data is asked
// for.
LONG_PTR SelData(HWND box, UINT getSel, UINT getData, LONG_PTR none) {
    LRESULT sel = SendMessageW(box, getSel, 0, 0);
    if (sel < 0) return none;
    return SendMessageW(box, getData, static_cast<WPARAM>(sel), 0);
}

// The control's rectangle in its parent's client coordinates.
RECT ClientRectOf(HWND parent, HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    // The two corners are mapped together as one rectangle, which also keeps left and right in
    // order when the parent is mirrored.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Only the first non-zero id counts: if the dialog has no control with that id the result is null,
// and later ids are not tried.
HWND FirstControl(HWND parent, const ControlRow& row) {
    for (int id : row.ids)
        if (id) return GetDlgItem(parent, id);
    return nullptr;
}

}  // namespace

BOOL FillComboFromFeatureList(HMODULE resources, HWND combo,
                              const uispec::FeatureValueNode* first) {
    if (!combo) return FALSE;
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    CLocalize loc(resources);
    for (const uispec::FeatureValueNode* n = first; n; n = n->next)
        if (!n->forbidden) AddItem(combo, Text(loc, static_cast<UINT>(n->stringId), 255), n->value);
    return TRUE;
}

BOOL FillComboFromTable(HMODULE resources, HWND combo, const ComboTableRow* rows, int count) {
    if (!combo) return FALSE;
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    CLocalize loc(resources);
    for (int i = 0; rows && i < count; ++i)
        AddItem(combo, Text(loc, rows[i].stringId, 255), static_cast<LONG_PTR>(rows[i].value));
    return TRUE;
}

BOOL SelectComboByData(HWND combo, LONG_PTR value) {
    return SelectByData(combo, value, CB_GETCOUNT, CB_GETITEMDATA, CB_SETCURSEL);
}

LONG_PTR GetComboSelData(HWND combo) {
    return SelData(combo, CB_GETCURSEL, CB_GETITEMDATA, CB_ERR);
}

BOOL SelectListByData(HWND list, LONG_PTR value) {
    return SelectByData(list, value, LB_GETCOUNT, LB_GETITEMDATA, LB_SETCURSEL);
}

LONG_PTR GetListSelData(HWND list) {
    return SelData(list, LB_GETCURSEL, LB_GETITEMDATA, LB_ERR);
}

void MoveControlBy(HWND parent, HWND control, int dx, int dy) {
    if (!control) return;
    RECT r = ClientRectOf(parent, control);
    SetWindowPos(control, nullptr, r.left + dx, r.top + dy, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// With rows at tops 10, 30, 50 and 70 and the second disabled, gathered becomes 50 - 30 = 20, so
// the third row moves to 30 and the fourth to 50. Row i + 1 has not moved yet when row i is
// measured, so several disabled rows add up correctly. Earlier positions are not stored, so a
// later call that enables a hidden row does not make room for it again.
void ShowControlRows(HWND parent, const ControlRow* rows, int count, BOOL vertical) {
    int gathered = 0;
    for (int i = 0; i < count; ++i) {
        const ControlRow& row = rows[i];
        if (!row.enabled && i + 1 < count) {
            // Measured before anything of this row moves.
            HWND a = FirstControl(parent, row), b = FirstControl(parent, rows[i + 1]);
            // If either row lacks its first control no distance can be measured, and the row is
            // hidden without closing its gap.
            if (a && b) {
                RECT ra = ClientRectOf(parent, a), rb = ClientRectOf(parent, b);
                gathered += vertical ? rb.top - ra.top : rb.left - ra.left;
            }
        }
        for (int id : row.ids) {
            HWND c = id ? GetDlgItem(parent, id) : nullptr;
            if (!c) continue;
            if (row.enabled) {
                ShowWindow(c, SW_SHOW);
                EnableWindow(c, TRUE);
                if (gathered)
                    MoveControlBy(parent, c, vertical ? 0 : -gathered, vertical ? -gathered : 0);
            } else {
                ShowWindow(c, SW_HIDE);
                EnableWindow(c, FALSE);
            }
        }
    }
}

// For a width of 50, a minimum of 55 and anchor 0, extra is 5, so the left side grows by 2 and the
// right by 3. The margins are left untouched when nothing grows, so a caller has to check the
// result or set them beforehand.
BOOL EnsureControlMinSize(HWND parent, HWND control, SIZE minimum, RECT* margins, int anchor) {
    if (!control) return FALSE;
    RECT r = ClientRectOf(parent, control);
    RECT grow{0, 0, 0, 0};
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w < minimum.cx) {
        int extra = minimum.cx - w;
        if (anchor == 1 || anchor == 3)
            grow.right = extra;
        else if (anchor == 2 || anchor == 4)
            grow.left = extra;
        else
            grow.left = extra / 2, grow.right = extra - extra / 2;
    }
    if (h < minimum.cy) {
        int extra = minimum.cy - h;
        if (anchor == 1 || anchor == 2)
            grow.bottom = extra;
        else if (anchor != 0)
            grow.top = extra;
        else
            grow.top = extra / 2, grow.bottom = extra - extra / 2;
    }
    if (!grow.left && !grow.top && !grow.right && !grow.bottom) return FALSE;
    // The position moves back by the left and top growth while the size takes both sides, so the
    // opposite edge stays in place when only one side grows.
    MoveWindow(control, r.left - grow.left, r.top - grow.top, w + grow.left + grow.right,
               h + grow.top + grow.bottom, TRUE);
    if (margins) *margins = grow;
    return TRUE;
}

BOOL GrowControlByMargins(HWND parent, HWND control, const RECT& margins, UINT flags) {
    if (!control) return FALSE;
    RECT r = ClientRectOf(parent, control);
    bool moved = false;
    if ((flags & 1) && (margins.left || margins.right)) {
        r.left -= margins.left;
        r.right += margins.right;
        moved = true;
    }
    if ((flags & 2) && (margins.top || margins.bottom)) {
        r.top -= margins.top;
        r.bottom += margins.bottom;
        moved = true;
    }
    if (!moved) return FALSE;
    MoveWindow(control, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    return TRUE;
}

BOOL DrawCenteredTransparent(HDC dc, int cx, int cy, int width, int height, HDC source,
                             COLORREF transparent) {
    return TransparentBlt(dc, cx - width / 2, cy - height / 2, width, height, source, 0, 0, width,
                          height, transparent);
}

BOOL DrawBitmapCentered(HDC dc, int x, int y, HBITMAP bitmap, COLORREF transparent) {
    BITMAP bm{};
    // This fetches the bitmap's size and also rejects a handle that is not a bitmap.
    if (!bitmap || !GetObjectW(bitmap, sizeof bm, &bm)) return FALSE;
    HDC mem = CreateCompatibleDC(dc);
    if (!mem) return FALSE;
    HGDIOBJ old = SelectObject(mem, bitmap);
    BOOL ok = DrawCenteredTransparent(dc, x, y, bm.bmWidth, bm.bmHeight, mem, transparent);
    // The bitmap is taken out of the memory DC before the DC goes, since a bitmap still selected
    // cannot be deleted by its owner. The caller keeps ownership of it.
    SelectObject(mem, old);
    DeleteDC(mem);
    return ok;
}

HBRUSH HandleCtlColor(HWND dialog, HDC dc, HWND control, UINT kind) {
    // The edit asks as an edit or, read-only or disabled, as a static.
    if (!dialog || !dc || !control || (kind != CTLCOLOR_EDIT && kind != CTLCOLOR_STATIC))
        return nullptr;
    // Eight characters are enough: a longer class name is cut to seven and fails the length test.
    // Setting bit 0x20 folds ASCII capitals, so "Edit" and "EDIT" both match.
    WCHAR cls[8] = {};
    const int n = GetClassNameW(control, cls, 8);
    const char16_t edit[] = u"edit";
    if (n != 4) return nullptr;
    for (int i = 0; i < 4; ++i)
        if ((cls[i] | 0x20) != edit[i]) return nullptr;
    // The edit's own visibility: a dialog drawn while hidden still shows it.
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    if (!(style & WS_VISIBLE)) return nullptr;
    const bool readOnly = (style & ES_READONLY) != 0;
    if (IsWindowEnabled(control) && !readOnly) return nullptr;
    // The text background has to match the brush, or the characters would stand in boxes of
    // another colour. The returned brush belongs to the system and must not be deleted.
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return GetSysColorBrush(COLOR_BTNFACE);
}
