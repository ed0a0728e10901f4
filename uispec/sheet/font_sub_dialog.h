// The font substitution table: which printer-resident font stands for each
// installed TrueType face when the driver prints. It edits the user's font
// substitution file and nothing of the DEVMODE.
#pragma once

#include <string>

#include "local_dlg.h"
#include "session_context.h"
#include "uispec/src/font_map_file.h"

class CFontSubDlg : public CLocalDlg {
    DECLARE_MESSAGE_MAP()
  public:
    CFontSubDlg(CWnd* parent, uispec::UiSessionContext* context);
    ~CFontSubDlg() override = default;

    // Every installed TrueType face, a style and character set an entry,
    // sorted by name; FALSE when nothing could be enumerated.
    BOOL EnumTrueTypeFaces(uispec::FontTable* table);
    // The model's resident fonts, sorted, each substituting itself and
    // numbered from 1.
    BOOL LoadDeviceFonts(uispec::FontTable* table);
    // The user's file in the model's per-user folder; empty when the model
    // names no plain file or the folder cannot be built.
    std::u16string GetSubstitutionFilePath();
    // The file's records into `fileEntries` and their substitutes into the
    // table; FALSE for a file that is missing or not a substitution file.
    BOOL ReadSubstitutionFile(const std::u16string& path, uispec::FontTable* table);
    // Writes the deviations from the defaults; a file that cannot be made is
    // left as it was. Always TRUE.
    BOOL WriteSubstitutionFile(const std::u16string& path);
    // A face the printer holds under its own name is substituted by it.
    void SetDefaultSubstitutions(uispec::FontTable* table) const;
    // One entry of each name stays, the substitutable one first.
    void RemoveDuplicateFaces();
    void FillFontList();
    int UpdateSubstituteCombo();
    // Case-insensitive order of two entries' face names.
    static int CompareFontNames(const uispec::FontSubstitutionEntry& a,
                                const uispec::FontSubstitutionEntry& b);

    const uispec::FontTable& FaceTable() const { return faceTable_; }

  protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnRestoreDefault();
    afx_msg void OnListSelChange();
    afx_msg void OnSubstituteChange();
    afx_msg void OnHelp();
    afx_msg BOOL OnHelpInfo(HELPINFO* info);
    afx_msg void OnContextMenu(CWnd* window, CPoint point);

  private:
    bool IsDeviceFont(const char* name) const;
    void NumberFaces();
    std::string DontSubstitute() const;

    int listSelection_ = -1;
    std::u16string filePath_;
    uispec::UiSessionContext* context_;
    uispec::FontTable faceTable_, deviceFonts_, trueTypeFaces_, fileEntries_;
};

// Runs the table over the user's file; TRUE when it was closed with OK.
BOOL RunFontSubstitutionDialog(CWnd* parent, uispec::UiSessionContext* context);
