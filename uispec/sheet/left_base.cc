#include "left_base.h"

BEGIN_MESSAGE_MAP(CLeftBase, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {
constexpr UINT kPageBackground = 2510;
constexpr UINT kDialogBackground = 2511;
}  // namespace

CLeftBase::~CLeftBase() {
    if (background_) DeleteObject(background_);
}

void CLeftBase::Setup(uispec::UiSessionContext* context, int kind, DEVMODEW* devmode) {
    context_ = context;
    devmode_ = devmode ? devmode : (context ? &context->devmode.dm : nullptr);
    kind_ = kind;
    penColor_ = 0;
    contentInset_ = 20;
    keyColor_ = 0;  // read from the first preview bitmap
    textRect_ = {16, 11, 238, 37};
    iconRect_ = {7, 250, 250, 325};
    pictureRect_ = {19, 54, 235, 225};
    statusButtonTop_ = 335;
    if (background_) DeleteObject(background_);
    background_ = nullptr;
    HINSTANCE resources = context ? context->resourceModule : nullptr;
    if (resources)
        background_ = LoadBitmapW(
            resources, MAKEINTRESOURCEW(kind == kPage ? kPageBackground : kDialogBackground));
    if (background_ && m_hWnd) {
        BITMAP bm{};
        GetObjectW(background_, sizeof bm, &bm);
        SetWindowPos(nullptr, 0, 0, bm.bmWidth, bm.bmHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CLeftBase::InvalidatePreview() {
    if (!m_hWnd) return;
    InvalidateRect(&textRect_, FALSE);
    InvalidateRect(&iconRect_, FALSE);
    InvalidateRect(&pictureRect_, FALSE);
}

void CLeftBase::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (dc && context_ && devmode_ && background_) {
        BITMAP bm{};
        GetObjectW(background_, sizeof bm, &bm);
        // Drawn off screen, then copied whole, so the pane never shows half
        // a picture.
        HDC memory = CreateCompatibleDC(dc);
        HBITMAP canvas = CreateCompatibleBitmap(dc, bm.bmWidth, bm.bmHeight);
        HGDIOBJ oldCanvas = SelectObject(memory, canvas);
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ oldSource = SelectObject(source, background_);
        BitBlt(memory, 0, 0, bm.bmWidth, bm.bmHeight, source, 0, 0, SRCCOPY);
        SelectObject(source, oldSource);
        DeleteDC(source);
        // The size text, the icon row and the paper picture come with the
        // Basic page.
        BitBlt(dc, 0, 0, bm.bmWidth, bm.bmHeight, memory, 0, 0, SRCCOPY);
        SelectObject(memory, oldCanvas);
        DeleteObject(canvas);
        DeleteDC(memory);
    }
    EndPaint(m_hWnd, &ps);
}
