// Free functions every page and dialog shares: combo and list boxes filled
// from the model's value lists and from tables, window layout, and drawing of
// transparent bitmaps. They keep no state; texts come through the
// localisation engine of the resource module they are given.
#pragma once

#include "uispec/src/kinsoku.h"
#include "winplat/windows.h"

// --- Combo and list boxes --------------------------------------------------------
// Empties the combo, then adds the text of every allowed node (at most 255
// characters) with the node's value as item data. FALSE for a null combo.
BOOL FillComboFromFeatureList(HMODULE resources, HWND combo, const uispec::FeatureValueNode* first);
struct ComboTableRow {
    UINT stringId;
    DWORD value;
};
// Empties the combo, then adds each row's text with its value as item data;
// TRUE also with no rows, FALSE for a null combo.
BOOL FillComboFromTable(HMODULE resources, HWND combo, const ComboTableRow* rows, int count);
// Selects the first item whose item data is `value`; FALSE when none.
BOOL SelectComboByData(HWND combo, LONG_PTR value);
// The selection's item data; CB_ERR when nothing is selected.
LONG_PTR GetComboSelData(HWND combo);
BOOL SelectListByData(HWND list, LONG_PTR value);
LONG_PTR GetListSelData(HWND list);

// --- Layout -----------------------------------------------------------------------
// Moves a control by an offset in its parent's client coordinates (size and
// z-order kept).
void MoveControlBy(HWND parent, HWND control, int dx, int dy);
// Rows of up to four controls (0: none). Enabled rows are shown, enabled and
// moved up (vertical) or left by the room the disabled rows above them
// left; disabled rows are hidden and disabled, and (unless last) give the
// distance from their first control to the next row's first control.
struct ControlRow {
    int ids[4];
    BOOL enabled;
};
void ShowControlRows(HWND parent, const ControlRow* rows, int count, BOOL vertical);
// Grows a control to at least `minimum`. Width: anchors 1 and 3 grow to the
// right, 2 and 4 to the left, any other half each way (the odd pixel to the
// right). Height: anchors 1 and 2 grow downward, other non-zero anchors
// upward, 0 half each way (the odd pixel downward). When it grew: the
// control is moved and the growth per side {left, top, right, bottom} is put
// in `margins` (when given); TRUE. Otherwise FALSE.
BOOL EnsureControlMinSize(HWND parent, HWND control, SIZE minimum, RECT* margins, int anchor);
// Grows a control by margins that EnsureControlMinSize gave a companion:
// flag 1 left and right, flag 2 top and bottom (each only when one of its
// two margins is non-zero). TRUE when the control was moved.
BOOL GrowControlByMargins(HWND parent, HWND control, const RECT& margins, UINT flags);

// --- Colours ----------------------------------------------------------------------
// WM_CTLCOLOR of the pages and dialogs with edits: a visible edit that is
// disabled or read-only gets the button face as background and its brush;
// null for every other control, which takes the default colours.
HBRUSH HandleCtlColor(HWND dialog, HDC dc, HWND control, UINT kind);

// --- Drawing ----------------------------------------------------------------------
// The width x height image at the source's origin, its transparent colour
// left out, centred on (cx, cy).
BOOL DrawCenteredTransparent(HDC dc, int cx, int cy, int width, int height, HDC source,
                             COLORREF transparent);
// A bitmap at its own size, centred on (x, y).
BOOL DrawBitmapCentered(HDC dc, int x, int y, HBITMAP bitmap, COLORREF transparent);
