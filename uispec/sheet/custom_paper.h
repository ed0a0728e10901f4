// The custom paper dialogs: the list of the model's user papers with New,
// Edit and Delete (each change written to the store's file at once), and the
// editor of one paper's name, size, unit and long-paper choice.
#pragma once

#include <string>

#include "local_dlg.h"
#include "number_edits.h"
#include "rule_edits.h"
#include "session_context.h"
#include "uispec/src/mm_inch.h"
#include "uispec/src/user_paper.h"

// Limits in this order: width min, width max, length min, length max in
// millimetres, then the same four in inches.
struct CustomPaperLimits {
    double v[8] = {};
};
// The limits of a model record (custom size or long paper, selector 1);
// all 0 when the model has none.
CustomPaperLimits ReadCustomPaperLimits(const uispec::ModelBinding* model, WORD infoId);

class CCustomPaperEdit : public CLocalDlg {
    DECLARE_MESSAGE_MAP()
  public:
    CCustomPaperEdit(uispec::UiSessionContext* context, CWnd* parent);

    std::u16string name;
    uispec::CMMInch width, length;
    CDoubleEdit widthEdit, lengthEdit;
    CMultiByteLimitEdit nameEdit;
    BOOL millimeters = FALSE;
    uispec::CUserPaper* userPapers = nullptr;
    CustomPaperLimits activeLimits, normalLimits, longLimits;
    BOOL inUpdate = FALSE, widthDirty = FALSE, lengthDirty = FALSE;
    double lastWidth = 0, lastLength = 0;
    BOOL newEntry = FALSE, longPaper = FALSE;
    uispec::UiSessionContext* context;

    // Sets both sizes in the displayed unit (the other unit follows) within
    // the active limits, and shows them.
    void SetSize(double w, double l);

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT kind);
    afx_msg void OnInches();
    afx_msg void OnMillimeters();
    afx_msg void OnLongPaper();
    afx_msg void OnWidthKillFocus();
    afx_msg void OnLengthKillFocus();
    afx_msg void OnWidthChange();
    afx_msg void OnLengthChange();
    afx_msg BOOL OnHelpInfo(HELPINFO* info);
    afx_msg void OnContextMenu(CWnd* window, CPoint point);

  private:
    void UpdateLongPaperLabel();
    void SelectLimits();
    void ClampWidth();
    void ClampLength();
    void ShowValues(BOOL readBack);
    double BoxNumber(int id) const;
    std::u16string Text(UINT id);
    int Warn(const std::u16string& text, UINT buttons);
    std::u16string separator_;
};

class CCustomPaperlist : public CLocalDlg {
    DECLARE_MESSAGE_MAP()
  public:
    CCustomPaperlist(uispec::UiSessionContext* context, CWnd* parent);

    BOOL changed = FALSE;
    uispec::UiSessionContext* context;
    WORD selectedPaperId = 0;
    int maxEntries = 10;

  protected:
    BOOL OnInitDialog() override;
    afx_msg void OnNew() { EditEntry(TRUE); }
    afx_msg void OnEdit() { EditEntry(FALSE); }
    afx_msg void OnDelete() { DeleteEntry(); }
    afx_msg void OnSelChange() { UpdateButtons(); }
    afx_msg void OnHelpButton();
    afx_msg BOOL OnHelpInfo(HELPINFO* info);
    afx_msg void OnContextMenu(CWnd* window, CPoint point);

  public:
    void FillList();
    void SelectByName(const char* name);
    void UpdateButtons();
    void DeleteEntry();
    void EditEntry(BOOL create);

  private:
    std::u16string Text(UINT id);
    void Enable(int id, BOOL on);
    // Saves the store; when that fails, reads it back from the file, so
    // the list and the page show what the file holds.
    void SaveStore();
    std::u16string separator_;
};
