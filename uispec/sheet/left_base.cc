/*
 * Paints the preview pane: a background bitmap, the paper names, a strip of status icons and a
 * picture of the sheet built from layered bitmaps. Setup must run first, since painting needs the
 * context, DEVMODE pointer and background it stores. After the DEVMODE changes, InvalidatePreview
 * marks the three drawing areas and OnPaint rebuilds the pane in memory from the values it then
 * finds. The picture layers share one key colour, which marks their transparent pixels and is
 * carried from bitmap to bitmap and from paint to paint.
 */
#include "left_base.h"

#include <string>
#include <vector>

#include "dialog_helpers.h"
#include "preview_layers.h"
#include "uispec/src/capabilities.h"
#include "uispec/src/kinsoku.h"
#include "uispec/src/paper_queries.h"
#include "uispec/src/printer_info.h"

BEGIN_MESSAGE_MAP(CLeftBase, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {
constexpr UINT kPageBackground = 2510;
constexpr UINT kDialogBackground = 2511;
// Pixel (0, 0) of this bitmap is the background colour of every preview
// bitmap.
constexpr UINT kKeyColorSample = 2530;
constexpr int kTextAsBlackFeature = 41;

// Callback handed to ChoosePreviewLayers, which passes back the untyped pointer it was given.
// DrawPaperPicture gives context_, so the cast here must stay in step with that call.
int CountPunchHoles(const void* data, const DriverDevmode& dm, int position) {
    auto* c = static_cast<const uispec::UiSessionContext*>(data);
    return uispec::GetPunchHoleCount(&c->modelBinding, c->installedOptions, &dm, position);
}

// A null or unreadable bitmap gives 0 by 0, which callers take as nothing to draw.
SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP bm{};
    if (!bitmap || !GetObjectW(bitmap, sizeof bm, &bm)) return {0, 0};
    return {bm.bmWidth, bm.bmHeight};
}

// Turns the picture held by `dc` (its bitmap `bitmap`) over: horizontally,
// vertically or both.
void FlipBitmap(HDC dc, HBITMAP bitmap, int width, int height, bool horizontal, bool vertical) {
    if (width <= 0 || height <= 0 || (!horizontal && !vertical)) return;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    // With a negative height, row 0 of the buffer is the top row, so y in the loop below counts
    // downwards like the screen.
    bi.bmiHeader.biHeight = -height;  // top-down rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
    // A partial read leaves the picture unturned rather than writing back incomplete pixels.
    if (GetDIBits(dc, bitmap, 0, height, pixels.data(), &bi, DIB_RGB_COLORS) != height) return;
    std::vector<DWORD> turned(pixels.size());
    // Each pixel goes to its mirrored place in a second buffer, so none is overwritten before it
    // is read. In a picture 4 wide, a horizontal flip sends x = 0 to 3 and x = 1 to 2; flipping
    // both ways amounts to a half turn.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            turned[static_cast<size_t>(vertical ? height - 1 - y : y) * width +
                   (horizontal ? width - 1 - x : x)] = pixels[static_cast<size_t>(y) * width + x];
    SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, turned.data(), &bi, DIB_RGB_COLORS);
}

// The part of a stretched content of `size` pixels that a window of
// `window` pixels shows at an anchor (0 start, 1 middle, 2 end): where it
// starts in the content and in the window, and how long it is. Content
// smaller than the window lands at the anchor instead of being read from
// outside itself.
struct Span {
    int source, target, length;
};
Span PlaceSpan(int size, int window, int anchor) {
    if (size >= window) {
        // Content at least as large as the window fills it and is cropped. With size 300 and
        // window 200, the middle anchor starts at 150 - 100 = 50 in the content, and the end
        // anchor at 100.
        const int source = anchor == 0 ? 0 : anchor == 1 ? size / 2 - window / 2 : size - window;
        return {source, 0, window};
    }
    // Smaller content is shown whole and moved inside the window. With size 100 and window 200,
    // the middle anchor lands at 50 and the end anchor at 100.
    const int target = anchor == 0 ? 0 : anchor == 1 ? (window - size) / 2 : window - size;
    return {0, target, size};
}
}  // namespace

CLeftBase::~CLeftBase() {
    if (background_) DeleteObject(background_);
}

// Keeps pointers rather than copies, so the context and the DEVMODE must outlive their use by the
// pane. The DEVMODE must be the head of a DriverDevmode, because the drawing methods cast it back
// to read the private fields. Passing null falls back to the context's working DEVMODE.
void CLeftBase::Setup(uispec::UiSessionContext* context, int kind, DEVMODEW* devmode) {
    context_ = context;
    devmode_ = devmode ? devmode : (context ? &context->devmode.dm : nullptr);
    kind_ = kind;
    penColor_ = 0;
    contentInset_ = 20;
    // Zero doubles as "not read yet", which makes the next paint take the colour from the sample
    // bitmap.
    keyColor_ = 0;  // read from the first preview bitmap
    textRect_ = {16, 11, 238, 37};
    iconRect_ = {7, 250, 250, 325};
    pictureRect_ = {19, 54, 235, 225};
    statusButtonTop_ = 335;
    // Setup may run again on the same pane, so the earlier background is released before another
    // is loaded. If none loads, the pointer stays null and OnPaint draws nothing.
    if (background_) DeleteObject(background_);
    background_ = nullptr;
    HINSTANCE resources = context ? context->resourceModule : nullptr;
    if (resources)
        background_ = LoadBitmapW(
            resources, MAKEINTRESOURCEW(kind == kPage ? kPageBackground : kDialogBackground));
    // The control takes the bitmap's size in pixels, because the rectangles above are fixed pixel
    // positions on that background and do not scale with the dialog.
    if (background_ && m_hWnd) {
        BITMAP bm{};
        GetObjectW(background_, sizeof bm, &bm);
        SetWindowPos(nullptr, 0, 0, bm.bmWidth, bm.bmHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// The areas are invalidated without erasing, since OnPaint copies a complete picture over them and
// an erase first would flicker.
void CLeftBase::InvalidatePreview() {
    if (!m_hWnd) return;
    InvalidateRect(&textRect_, FALSE);
    InvalidateRect(&iconRect_, FALSE);
    InvalidateRect(&pictureRect_, FALSE);
}

void CLeftBase::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    // BeginPaint and EndPaint run even when there is nothing to draw, because the update region
    // must be validated or Windows would keep sending WM_PAINT.
    if (dc && context_ && devmode_ && background_) {
        BITMAP bm{};
        GetObjectW(background_, sizeof bm, &bm);
        // Drawn off screen, then copied whole, so the pane never shows half
        // a picture.
        HDC memory = CreateCompatibleDC(dc);
        // Made from the window's DC, not the memory DC, whose initial one-pixel monochrome bitmap
        // would give a monochrome canvas.
        HBITMAP canvas = CreateCompatibleBitmap(dc, bm.bmWidth, bm.bmHeight);
        HGDIOBJ oldCanvas = SelectObject(memory, canvas);
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ oldSource = SelectObject(source, background_);
        BitBlt(memory, 0, 0, bm.bmWidth, bm.bmHeight, source, 0, 0, SRCCOPY);
        SelectObject(source, oldSource);
        DeleteDC(source);
        DrawSizeText(memory);
        DrawStatusIcons(memory);
        DrawPaperPicture(memory);
        BitBlt(dc, 0, 0, bm.bmWidth, bm.bmHeight, memory, 0, 0, SRCCOPY);
        // The canvas must be deselected before it is deleted, as GDI does not delete a bitmap
        // still selected into a DC.
        SelectObject(memory, oldCanvas);
        DeleteObject(canvas);
        DeleteDC(memory);
    }
    EndPaint(m_hWnd, &ps);
}

// An id of 0 stands for an absent layer and gives null, as does a failed load. The caller owns the
// bitmap returned and must delete it.
HBITMAP CLeftBase::LoadPreviewBitmap(UINT id) {
    if (!id || !context_ || !context_->resourceModule) return nullptr;
    return LoadBitmapW(context_->resourceModule, MAKEINTRESOURCEW(id));
}

void CLeftBase::DrawSizeText(HDC dc) {
    auto* dm = reinterpret_cast<DriverDevmode*>(devmode_);
    std::u16string first, second;
    uispec::GetPaperName(&first, &context_->modelBinding, dm->dm.dmPaperSize, context_->userPapers,
                         context_->localizer);
    // An output size of 0 means the same as the source paper, so the text then names that paper on
    // both sides of the arrow.
    const SHORT output = dm->priv.outputPaperSize ? static_cast<SHORT>(dm->priv.outputPaperSize)
                                                  : dm->dm.dmPaperSize;
    uispec::GetPaperName(&second, &context_->modelBinding, output, context_->userPapers,
                         context_->localizer);
    HFONT font = nullptr;
    HGDIOBJ oldFont = nullptr;
    // Draws with a copy of the control's font, so the copy can be deleted afterwards without
    // touching the font the control still uses. It is selected before measuring, since the width
    // depends on it.
    if (auto shown = reinterpret_cast<HFONT>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0))) {
        LOGFONTW lf{};
        if (GetObjectW(shown, sizeof lf, &lf)) font = CreateFontIndirectW(&lf);
    }
    if (font) oldFont = SelectObject(dc, font);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const UINT format = DT_SINGLELINE | DT_CENTER | DT_VCENTER;
    const std::u16string whole = first + u" -> " + second;
    SIZE extent{};
    GetTextExtentPoint32W(dc, whole.c_str(), static_cast<int>(whole.size()), &extent);
    RECT r = textRect_;
    // Text wider than the rectangle is split at the arrow into two lines. With the rectangle from
    // Setup, 222 pixels wide, the upper line takes 11 to 24 and the lower 25 to 37.
    if (extent.cx > r.right - r.left) {
        const int middle = (r.top + r.bottom) / 2;
        RECT upper{r.left, r.top, r.right, middle}, lower{r.left, middle + 1, r.right, r.bottom};
        const std::u16string rest = u"-> " + second;
        DrawTextW(dc, first.c_str(), static_cast<int>(first.size()), &upper, format);
        DrawTextW(dc, rest.c_str(), static_cast<int>(rest.size()), &lower, format);
    } else {
        DrawTextW(dc, whole.c_str(), static_cast<int>(whole.size()), &r, format);
    }
    SetBkMode(dc, oldMode);
    if (font) {
        SelectObject(dc, oldFont);
        DeleteObject(font);
    }
}

void CLeftBase::DrawStatusIcons(HDC dc) {
    auto* dm = reinterpret_cast<const DriverDevmode*>(devmode_);
    const bool margin = context_->capabilities && context_->capabilities->HasDuplexMargin();
    bool textAsBlack = false;
    // Text as black counts as available only when neither value 0 nor value 1 of the feature is
    // forbidden; without a constraints object it counts as unavailable.
    if (context_->constraints)
        textAsBlack = !context_->constraints->IsValueForbidden(kTextAsBlackFeature, 0) &&
                      !context_->constraints->IsValueForbidden(kTextAsBlackFeature, 1);
    const std::vector<UINT> icons =
        uispec::CollectStatusIcons(*dm, context_->defaultDevmode, margin, textAsBlack);
    // The position in the list is the slot on screen, so an entry with id 0 leaves a gap instead
    // of moving later icons up.
    for (size_t slot = 0; slot < icons.size(); ++slot)
        DrawStatusIcon(dc, static_cast<int>(slot), icons[slot]);
}

void CLeftBase::DrawStatusIcon(HDC dc, int slot, UINT id) {
    if (id == 0 || slot >= uispec::kStatusIconSlots || !context_->resourceModule) return;
    HICON icon = LoadIconW(context_->resourceModule, MAKEINTRESOURCEW(id));
    if (!icon) return;
    // Two rows of seven.
    const int x = iconRect_.left + (slot % 7) * (GetSystemMetrics(SM_CXICON) + 3) + 1;
    // The second row starts half the area's height down. With 32-pixel icons and the area from
    // Setup, slot 8 is row 1, column 1: x = 7 + 35 + 1 = 43 and y = 250 + 37 + 3 = 290.
    const int y = iconRect_.top + (slot / 7) * (iconRect_.bottom - iconRect_.top) / 2 + 3;
    DrawIcon(dc, x, y, icon);
    DestroyIcon(icon);
}

// Updates the shared key colour from the bitmap's four corner pixels and the present key. Call it
// before drawing the bitmap, and while the bitmap is not selected into another DC, since it must
// be selected here to be read.
void CLeftBase::AdaptKeyColorTo(HBITMAP bitmap) {
    const SIZE size = BitmapSize(bitmap);
    if (size.cx <= 0 || size.cy <= 0) return;
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, bitmap);
    const COLORREF corners[4] = {GetPixel(mem, 0, 0), GetPixel(mem, size.cx - 1, 0),
                                 GetPixel(mem, 0, size.cy - 1),
                                 GetPixel(mem, size.cx - 1, size.cy - 1)};
    SelectObject(mem, old);
    DeleteDC(mem);
    keyColor_ = uispec::AdaptKeyColor(keyColor_, corners);
}

// Draws the page borders for several pages per sheet on a canvas of `width` by `height`, with the
// grid of `w` by `h` centred on it. Page counts not listed here draw nothing, not even the outer
// frame.
void CLeftBase::DrawNupGrid(HDC dc, int width, int height, int w, int h) {
    auto* dm = reinterpret_cast<const DriverDevmode*>(devmode_);
    const bool landscape = uispec::IsEffectiveLandscape(*dm);
    int across = 0, down = 0;  // vertical and horizontal lines
    switch (dm->priv.pagesPerSheet) {
        // One line makes two pages: a vertical one puts them side by side on a landscape sheet, a
        // horizontal one stacks them on a portrait sheet.
        case 2:
            (landscape ? across : down) = 1;
            break;
        case 4:
            across = down = 1;
            break;
        case 6:
            // Lines are one fewer than the cells they part: 6 pages on a landscape sheet need 2
            // vertical and 1 horizontal line, giving 3 columns by 2 rows.
            across = landscape ? 2 : 1, down = landscape ? 1 : 2;
            break;
        case 8:
            across = landscape ? 3 : 1, down = landscape ? 1 : 3;
            break;
        case 9:
            across = down = 2;
            break;
        case 16:
            across = down = 3;
            break;
        default:
            return;
    }
    int style = PS_SOLID;
    switch (dm->priv.borderStyle) {
        case 2:
            style = PS_DASH;
            break;
        case 3:
            style = PS_DOT;
            break;
        case 4:
            style = PS_DASHDOT;
            break;
        case 5:
            style = PS_DASHDOTDOT;
            break;
        default:
            break;
    }
    HPEN pen = CreatePen(style, dm->priv.borderWidth > 0 ? dm->priv.borderWidth : 1, penColor_);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // The hollow brush keeps Rectangle from filling over the page content already on the canvas.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    const int left = (width - w) / 2, top = (height - h) / 2;
    Rectangle(dc, left, top, left + w, top + h);
    // The cell width is rounded down before multiplying, so the last cell takes the remainder. For
    // w = 100 and 2 lines, they stand 33 and 66 from the left edge, leaving 34 for the last cell.
    for (int k = 1; k <= across; ++k) {
        const int x = left + k * (w / (across + 1));
        MoveToEx(dc, x, top, nullptr);
        LineTo(dc, x, top + h);
    }
    for (int k = 1; k <= down; ++k) {
        const int y = top + k * (h / (down + 1));
        MoveToEx(dc, left, y, nullptr);
        LineTo(dc, left + w, y);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

// Draws from back to front: frame, then content, grid and page order composed on a separate
// canvas, then punch and staple marks, and last the duplex mark. The frame's size sets the canvas
// size, so without a frame the composed part is skipped.
void CLeftBase::DrawPaperPicture(HDC dc) {
    auto* dm = reinterpret_cast<const DriverDevmode*>(devmode_);
    const uispec::PreviewLayers layers =
        uispec::ChoosePreviewLayers(*dm, CountPunchHoles, context_);
    // Runs at the first paint after Setup, and again later for as long as the key is still 0. It
    // must precede the layers, which are drawn with this colour as transparent.
    if (keyColor_ == 0) {
        if (HBITMAP sample = LoadPreviewBitmap(kKeyColorSample)) {
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, sample);
            keyColor_ = GetPixel(mem, 0, 0);
            SelectObject(mem, old);
            DeleteDC(mem);
            DeleteObject(sample);
        }
    }
    const int cx = (pictureRect_.left + pictureRect_.right) / 2;
    const int cy = (pictureRect_.top + pictureRect_.bottom) / 2;
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, pictureRect_.left, pictureRect_.top, pictureRect_.right,
                      pictureRect_.bottom);

    int width = 0, height = 0;
    if (HBITMAP frame = LoadPreviewBitmap(layers.frame)) {
        AdaptKeyColorTo(frame);
        DrawBitmapCentered(dc, cx, cy, frame, keyColor_);
        const SIZE size = BitmapSize(frame);
        width = size.cx, height = size.cy;
        DeleteObject(frame);
        // Narrows the clip to 2 pixels inside the frame, so the layers drawn before RestoreDC
        // cannot paint over its outline.
        if (width > 0 && height > 0) {
            const int left = cx - width / 2, top = cy - height / 2;
            IntersectClipRect(dc, left + 2, top + 2, left + width - 2, top + height - 2);
        }
    }

    if (width > 0 && height > 0) {
        HDC composite = CreateCompatibleDC(dc);
        HBITMAP canvas = CreateCompatibleBitmap(dc, width, height);
        HGDIOBJ oldCanvas = SelectObject(composite, canvas);
        // The canvas starts filled with the key colour, so places no layer covers stay transparent
        // and the frame shows through them.
        HBRUSH key = CreateSolidBrush(keyColor_);
        RECT all{0, 0, width, height};
        FillRect(composite, &all, key);
        DeleteObject(key);
        // The inset is split between both sides: with 20, a frame 120 wide leaves a content window
        // of 100 that starts at 10.
        const int cw = width - contentInset_, ch = height - contentInset_;
        if (HBITMAP content = LoadPreviewBitmap(layers.content)) {
            AdaptKeyColorTo(content);
            const SIZE size = BitmapSize(content);
            const double scale = layers.scale;
            const int sw = static_cast<int>(size.cx * scale),
                      sh = static_cast<int>(size.cy * scale);
            if (scale > 0 && sw > 0 && sh > 0 && cw > 0 && ch > 0) {
                // Anchors outside the nine known ones show the centre.
                const int position =
                    layers.position >= 0 && layers.position <= 8 ? layers.position : 4;
                // Positions number a 3 by 3 grid row by row. Position 5 gives column 2 and row 1,
                // so the content sits at the right edge, halfway down.
                const Span x = PlaceSpan(sw, cw, position % 3);
                const Span y = PlaceSpan(sh, ch, position / 3);
                HDC source = CreateCompatibleDC(dc);
                HGDIOBJ oldSource = SelectObject(source, content);
                // COLORONCOLOR drops surplus pixels instead of combining them, so key-coloured
                // pixels keep their exact value and can still be matched as transparent.
                const int oldStretch = SetStretchBltMode(composite, COLORONCOLOR);
                // The stretched window read back in the content's own pixels.
                StretchBlt(composite, contentInset_ / 2 + x.target, contentInset_ / 2 + y.target,
                           x.length, y.length, source, static_cast<int>(x.source / scale),
                           static_cast<int>(y.source / scale),
                           static_cast<int>(x.length / scale + 0.5),
                           static_cast<int>(y.length / scale + 0.5), SRCCOPY);
                SetStretchBltMode(composite, oldStretch);
                SelectObject(source, oldSource);
                DeleteDC(source);
            }
            DeleteObject(content);
        }
        if (dm->priv.layoutMode == LAYOUT_NUP && dm->priv.borderStyle != 0)
            DrawNupGrid(composite, width, height, cw, ch);
        if (HBITMAP order = LoadPreviewBitmap(layers.orderOverlay)) {
            DrawBitmapCentered(composite, width / 2, height / 2, order, keyColor_);
            DeleteObject(order);
        }
        const bool mirror = (dm->priv.modelFeatures5 & MF5_MIRROR_IMAGE) && dm->priv.mirrorImage;
        if (dm->priv.rotate180 == 1 || mirror) {
            // A half turn equals both flips, and a mirror toggles one of them. With rotate180 at 1
            // and mirrorImage at 1, horizontal is switched off again and just the vertical flip
            // remains.
            bool horizontal = dm->priv.rotate180 == 1, vertical = horizontal;
            if (mirror && dm->priv.mirrorImage == 1) horizontal = !horizontal;
            if (mirror && dm->priv.mirrorImage == 2) vertical = !vertical;
            // Runs after the content, grid and page order are on the canvas, so they turn
            // together. The frame, punch, staple and duplex layers go straight to the pane and are
            // not turned.
            FlipBitmap(composite, canvas, width, height, horizontal, vertical);
        }
        DrawCenteredTransparent(dc, cx, cy, width, height, composite, keyColor_);
        SelectObject(composite, oldCanvas);
        DeleteObject(canvas);
        DeleteDC(composite);
    }

    for (UINT id : {layers.punch, layers.staple}) {
        if (HBITMAP mark = LoadPreviewBitmap(id)) {
            DrawBitmapCentered(dc, cx, cy, mark, keyColor_);
            DeleteObject(mark);
        }
    }
    // Lifts the clip to the frame's inside, so the duplex mark may reach over the outline; it is
    // clipped to the picture area alone.
    RestoreDC(dc, saved);
    if (HBITMAP duplex = LoadPreviewBitmap(layers.duplex)) {
        const int again = SaveDC(dc);
        IntersectClipRect(dc, pictureRect_.left, pictureRect_.top, pictureRect_.right,
                          pictureRect_.bottom);
        DrawBitmapCentered(dc, cx, cy, duplex, keyColor_);
        RestoreDC(dc, again);
        DeleteObject(duplex);
    }
}
