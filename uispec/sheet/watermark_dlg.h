// The watermark editor (dialog 450): the stored watermarks of the user's
// watermark file, the watermark being edited and its preview on the paper.
// The Effects page runs it, and builds one only to load the file and find a
// stored watermark equal to the DEVMODE's.
#pragma once

#include <vector>

#include "afxcmn.h"
#include "list_controls.h"
#include "local_dlg.h"
#include "number_edits.h"
#include "rule_edits.h"
#include "session_context.h"

class CWaterMarkDlg;

// The preview: the paper at its scale within the largest paper, the
// watermark on it, dragged with the mouse.
class CWMBmp : public CStatic {
    DECLARE_MESSAGE_MAP()
  public:
    COLORREF penColor = RGB(0, 65, 132);
    int penWidth = 2;
    RECT paperRect{};
    BOOL dragging = FALSE;
    SHORT maxWidth = 2970, maxLength = 4318;      // 0.1 mm
    SHORT paperWidth = 2100, paperLength = 2970;  // 0.1 mm
    SHORT orientation = DMORIENT_PORTRAIT;
    HCURSOR dragCursor = nullptr;
    CWaterMarkDlg* owner = nullptr;

    void SetPaper(const uispec::ModelBinding* binding, const DriverDevmode* dm);
    // The watermark's centre to a point of the control (offsets clamped).
    void MoveWatermarkTo(POINT p);

    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnMouseMove(UINT flags, CPoint p);
    afx_msg void OnLButtonDown(UINT flags, CPoint p);
    afx_msg void OnLButtonUp(UINT flags, CPoint p);
    afx_msg BOOL OnSetCursor(CWnd* window, UINT hit, UINT message);

  private:
    void DrawPreview(HDC dc, const DriverDevmode& dm);
};

class CWaterMarkDlg : public CLocalDlg {
    DECLARE_MESSAGE_MAP()
  public:
    CWaterMarkDlg(uispec::UiSessionContext* context, CWnd* parent);
    ~CWaterMarkDlg() override;

    // Fills the stored list from the user's watermark file, copying the
    // shipped file of the driver folder first when the user has none.
    // Always TRUE (a missing or refused file gives an empty list).
    BOOL LoadWatermarkFile();
    // The stored watermark of `record`'s name equal to it under what this
    // printer can draw (the flags and border it cannot draw are left out on
    // both sides); null when none.
    const WatermarkRecord* FindSameWatermark(const WatermarkRecord* record) const;
    // The flags and the watermark into a DEVMODE (version and size set).
    void CopyToDevmode(DriverDevmode* dm) const;

    // The per-user watermark file's path ("" when there is no folder).
    std::u16string WatermarkFilePath() const;

    // State the tests and the Effects page read.
    const std::vector<WatermarkRecord>& records() const { return records_; }
    const WatermarkRecord& current() const { return current_; }
    DWORD watermarkFlags() const { return watermarkFlags_; }
    BOOL edited() const { return edited_; }

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    afx_msg void OnListSelChange();
    afx_msg void OnDelete();
    afx_msg void OnNameChange();
    afx_msg void OnSave();
    afx_msg void OnTextChange();
    afx_msg void OnSelectFont();
    afx_msg void OnSizeChange();
    afx_msg void OnSizeKillFocus();
    afx_msg void OnAngleChange();
    afx_msg void OnAngleKillFocus();
    afx_msg void OnSelectColor();
    afx_msg void OnTransparentCheck();
    afx_msg void OnOutlineCheck();
    afx_msg void OnBorder(UINT id);
    afx_msg void OnPagesChange();
    afx_msg void OnLayerChange();
    afx_msg void OnMoveToCenter();
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnHelpButton();
    afx_msg BOOL OnHelpInfo(HELPINFO* info);
    afx_msg void OnContextMenu(CWnd* window, CPoint point);
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT kind);

  public:
    void UpdateControls();

  private:
    friend class CWMBmp;
    void SetDefaults(WatermarkRecord* r) const;
    // Clears the flags and the border this printer cannot draw.
    void KeepDrawable(WatermarkRecord* r) const;
    BOOL SaveWatermarkFile();
    void AfterListChange(BOOL saved);
    void AddWatermark(const WatermarkRecord& r);
    void ReplaceWatermark(size_t index, const WatermarkRecord& r);
    void DeleteWatermark(size_t index);
    void FillList();
    void SelectMatchingItem();
    int FindByName(const char* name) const;
    BOOL HasText() const;
    void Changed();
    int Message(UINT textId, const std::u16string& arg, UINT captionId, UINT style);
    void ScrollTo(int id, UINT code, UINT pos);

    uispec::UiSessionContext* context_;
    DWORD watermarkFlags_;
    WatermarkRecord current_;
    BOOL outlineOffered_ = FALSE, pagesOffered_ = FALSE, layerOffered_ = FALSE;
    WORD defaultFlags_ = 0, defaultLayer_ = 0;
    BOOL noBorder_ = FALSE, noOutline_ = FALSE, noTransparent_ = FALSE;
    std::vector<WatermarkRecord> records_;
    BOOL edited_ = FALSE;
    // Until the first UpdateControls the edits' notifications come from
    // making the dialog, not from the user.
    BOOL updating_ = TRUE;
    int lastChosen_ = -1;
    HICON centerIcon_ = nullptr;

    CListBox list_;
    CMultiByteLimitEdit nameEdit_, textEdit_;
    CIntEdit sizeEdit_, angleEdit_;
    CSpinButtonCtrl sizeSpin_, angleSpin_;
    CBKStatic swatch_;
    CScrollBar hBar_, vBar_;
    CWMBmp preview_;
    CToolTipCtrl toolTip_;
};
