/*
 * Draws a printer picture as bitmaps laid over one another. DrawDeviceImage checks its arguments,
 * asks CDevBmpMdlSpec::Layout for the number of items, allocates them and has Layout fill them in.
 * CDevBmp::Draw then composes the items in a back buffer and copies it to the caller's DC in one
 * step, with DrawTransparentBitmap leaving out each bitmap's key colour. The bitmaps come from the
 * module given to SetPictureModule, which has to be called before the first drawing.
 */
#include "device_image.h"

#include <memory>
#include <new>

namespace devimg {

namespace {
// Shared by all drawing in the process; set without a lock and not released here.
HINSTANCE g_module = nullptr;

// Offset of the printer's box in the rectangle: 194 x 130 pixels.
constexpr RECT kPrinterBox{10, 41, 204, 171};
}  // namespace

void SetPictureModule(HINSTANCE module) {
    g_module = module;
}

HINSTANCE PictureModule() {
    return g_module;
}

int CDevBmpMdlSpec::Layout(const RECT* rect, DeviceImageItem* items, int capacity) {
    constexpr int kItems = 2;
    // Too little room still returns the count needed and writes nothing, which lets a caller ask
    // first with a null array.
    if (!items || capacity < kItems || !rect) return kItems;
    items[0].bitmapId = kPanelBitmap;
    items[0].box = *rect;
    items[0].keyX = 5;
    items[0].keyY = 5;

    // A count other than 1 or 2 falls back to the standard trays: 3 trays on a model with 1
    // standard tray show the one-tray picture.
    const int trays = (params->trayCount == 1 || params->trayCount == 2) ? params->trayCount
                                                                         : params->standardTrays;
    const bool two = trays == 2;
    const int32_t* ids = params->pictureIds;
    // The model's own pictures count as a pair. With ids 130 and 0 the built-in bitmaps are used
    // even for one tray. A negative id turns into a number above 0xFFFF, which Draw passes over.
    if (ids[0] != 0 && ids[1] != 0)
        items[1].bitmapId = static_cast<uint32_t>(two ? ids[1] : ids[0]);
    else
        items[1].bitmapId = two ? kTwoTrayBitmap : kOneTrayBitmap;
    items[1].box = RECT{rect->left + kPrinterBox.left, rect->top + kPrinterBox.top,
                        rect->left + kPrinterBox.right, rect->top + kPrinterBox.bottom};
    items[1].keyX = 0;
    items[1].keyY = 0;
    return kItems;
}

void DrawTransparentBitmap(HDC destination, int centreX, int centreY, int width, int height,
                           HDC source, COLORREF key) {
    const int x = centreX - width / 2;
    const int y = centreY - height / 2;
    HDC maskDc = CreateCompatibleDC(destination);
    HDC colourDc = CreateCompatibleDC(destination);
    HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
    HBITMAP colour = CreateCompatibleBitmap(destination, width, height);
    if (maskDc && colourDc && mask && colour) {
        HGDIOBJ oldMask = SelectObject(maskDc, mask);
        HGDIOBJ oldColour = SelectObject(colourDc, colour);
        // Key-coloured pixels become 1 in the mask, all others 0.
        COLORREF oldBack = SetBkColor(source, key);
        BitBlt(maskDc, 0, 0, width, height, source, 0, 0, SRCCOPY);
        // The background colour decides which pixels become 1 in the mask. The DC belongs to the
        // caller, so its colour is put back.
        SetBkColor(source, oldBack);
        // The picture's area turns white on the destination.
        BitBlt(colourDc, 0, 0, width, height, maskDc, 0, 0, SRCCOPY);
        // MERGEPAINT ORs in the inverted source. Under the picture, black inverts to white and the
        // destination turns FFFFFF; under the key colour, white inverts to 0 and the destination
        // stays. The AND at the end then yields the picture's pixel in the first case and the old
        // pixel in the second.
        BitBlt(destination, x, y, width, height, colourDc, 0, 0, MERGEPAINT);
        // The picture with its key-coloured pixels white ...
        BitBlt(maskDc, 0, 0, width, height, maskDc, 0, 0, NOTSRCCOPY);
        BitBlt(colourDc, 0, 0, width, height, source, 0, 0, SRCCOPY);
        BitBlt(colourDc, 0, 0, width, height, maskDc, 0, 0, MERGEPAINT);
        // ... ANDed in: white keeps what was there.
        BitBlt(destination, x, y, width, height, colourDc, 0, 0, SRCAND);
        // A bitmap cannot be deleted while it is selected into a DC, so the old ones go back
        // first.
        SelectObject(maskDc, oldMask);
        SelectObject(colourDc, oldColour);
    }
    if (colour) DeleteObject(colour);
    if (mask) DeleteObject(mask);
    if (colourDc) DeleteDC(colourDc);
    if (maskDc) DeleteDC(maskDc);
}

// Later items cover earlier ones. The result is that of the final copy: a bitmap left out still
// gives TRUE, while a failed back buffer gives FALSE with `dc` untouched.
BOOL CDevBmp::Draw(HDC dc, const RECT* rect, const DeviceImageItem* items, int count) {
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;
    HDC bitmapDc = CreateCompatibleDC(dc);
    HDC backDc = CreateCompatibleDC(dc);
    HBITMAP back = CreateCompatibleBitmap(dc, width, height);
    BOOL ok = FALSE;
    if (bitmapDc && backDc && back) {
        HGDIOBJ oldBack = SelectObject(backDc, back);
        SetStretchBltMode(backDc, COLORONCOLOR);
        RECT whole{0, 0, width, height};
        // A new bitmap's contents are undefined, and this colour is what shows through the
        // key-coloured pixels.
        FillRect(backDc, &whole, GetSysColorBrush(COLOR_BTNFACE));
        for (int i = 0; i < count; ++i) {
            const DeviceImageItem& item = items[i];
            // Resource ids are 16 bits: a larger id names no bitmap here.
            if (item.bitmapId == 0 || item.bitmapId > 0xFFFF) continue;
            HBITMAP bitmap = LoadBitmapW(g_module, MAKEINTRESOURCEW(item.bitmapId));
            if (!bitmap) continue;  // a picture that does not load is left out
            BITMAP info{};
            GetObjectW(bitmap, sizeof info, &info);
            HGDIOBJ oldBitmap = SelectObject(bitmapDc, bitmap);
            const COLORREF key = GetPixel(bitmapDc, item.keyX, item.keyY);
            // The back buffer starts at the rectangle's corner.
            const int centreX = (item.box.left + item.box.right) / 2 - rect->left;
            const int centreY = (item.box.top + item.box.bottom) / 2 - rect->top;
            DrawTransparentBitmap(backDc, centreX, centreY, info.bmWidth, info.bmHeight, bitmapDc,
                                  key);
            SelectObject(bitmapDc, oldBitmap);
            DeleteObject(bitmap);
        }
        // The caller's own clipping is kept: it is narrowed for the copy
        // and given back afterwards.
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, rect->left, rect->top, rect->right, rect->bottom);
        ok = BitBlt(dc, rect->left, rect->top, width, height, backDc, 0, 0, SRCCOPY);
        if (saved) RestoreDC(dc, saved);
        SelectObject(backDc, oldBack);
    }
    if (back) DeleteObject(back);
    if (backDc) DeleteDC(backDc);
    if (bitmapDc) DeleteDC(bitmapDc);
    return ok;
}

BOOL DrawDeviceImage(HDC dc, const RECT* rect, const DeviceImageParams* params) {
    if (!params || !dc || !rect) return FALSE;
    // Widths in 64 bits: a rectangle from far corners must not wrap into a
    // small positive size.
    const int64_t width = int64_t{rect->right} - rect->left;
    const int64_t height = int64_t{rect->bottom} - rect->top;
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return FALSE;
    CDevBmpMdlSpec picture(params);
    const int n = picture.Layout(rect, nullptr, 0);
    if (n <= 0) return FALSE;
    // The parentheses zero the items, so the reserved fields that Layout does not set hold 0.
    std::unique_ptr<DeviceImageItem[]> items(new (std::nothrow) DeviceImageItem[n]());
    if (!items) return FALSE;
    const int laid = picture.Layout(rect, items.get(), n);
    return picture.Draw(dc, rect, items.get(), laid < n ? laid : n);
}

}  // namespace devimg
