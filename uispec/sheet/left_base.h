// The preview pane at the left of every document page and of the layout
// dialogs: a picture control drawn from one DEVMODE over a background bitmap
// of the resource library.
#pragma once

#include "afxwin.h"
#include "session_context.h"

class CLeftBase : public CStatic {
    DECLARE_MESSAGE_MAP()
  public:
    enum Kind : int { kPage = 1, kDialog = 2 };
    CLeftBase() = default;
    ~CLeftBase() override;

    // Binds the pane (null: the context's working DEVMODE), loads its
    // background and sizes the control to it, its position kept.
    void Setup(uispec::UiSessionContext* context, int kind, DEVMODEW* devmode);
    // The text, icon and picture areas drawn again (without erasing).
    void InvalidatePreview();

    int statusButtonTop() const { return statusButtonTop_; }
    HBITMAP background() const { return background_; }
    DEVMODEW* devmode() const { return devmode_; }
    COLORREF keyColor() const { return keyColor_; }

  protected:
    afx_msg void OnPaint();

  private:
    void DrawSizeText(HDC dc);
    void DrawStatusIcons(HDC dc);
    void DrawStatusIcon(HDC dc, int slot, UINT id);
    void DrawPaperPicture(HDC dc);
    void DrawNupGrid(HDC dc, int width, int height, int w, int h);
    HBITMAP LoadPreviewBitmap(UINT id);
    void AdaptKeyColorTo(HBITMAP bitmap);

  private:
    uispec::UiSessionContext* context_ = nullptr;
    DEVMODEW* devmode_ = nullptr;
    int kind_ = kPage;
    COLORREF penColor_ = 0;
    int contentInset_ = 20;
    RECT textRect_{16, 11, 238, 37};
    RECT iconRect_{7, 250, 250, 325};
    RECT pictureRect_{19, 54, 235, 225};
    int statusButtonTop_ = 335;
    COLORREF keyColor_ = 0;
    HBITMAP background_ = nullptr;
};
