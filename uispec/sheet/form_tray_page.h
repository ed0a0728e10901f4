// The Form / Tray page of the printer-properties sheet: which paper and
// media each usable tray holds ("Unspecified" for any), kept in the
// printer's form-to-tray table; and the printer's "MetricCountry" value,
// kept in step with the system's locale.
#pragma once

#include <string>
#include <vector>

#include "prop_page.h"
#include "uispec/src/form_tray.h"
#include "uispec/src/kinsoku.h"

namespace uispec {

// The page's controls.
inline constexpr int kFormTrayGroup = 1211;
inline constexpr int kFormTrayTrayHeader = 1212;
inline constexpr int kFormTrayPaperHeader = 1213;
inline constexpr int kFormTrayMediaHeader = 1214;
inline constexpr int kFormTrayList = 1215;
inline constexpr int kFormTrayPaperLabel = 1216;
inline constexpr int kFormTrayPaperCombo = 1217;
inline constexpr int kFormTrayMediaLabel = 1218;
inline constexpr int kFormTrayMediaCombo = 1219;

// Writes "MetricCountry" (and publishes the printer) when the stored value
// is missing, not a DWORD or differs from `metric`. TRUE when it wrote.
BOOL SyncMetricCountry(HANDLE printer, DWORD metric);

// The sources the page lists: the paper-source values in list order,
// without those the installed options block and without automatic (7).
std::vector<SHORT> UsableTrays(CKinsokuList* constraints);

// A tab stop in dialog units from a distance in pixels and the pixel width
// of four horizontal dialog units (4 stands in for a width of 0).
int PixelsToDialogUnits(int pixels, int fourUnitsInPixels);

}  // namespace uispec

class CFormTray : public CPropPage {
    DECLARE_MESSAGE_MAP()
  public:
    explicit CFormTray(uispec::UiSessionContext* context);
    ~CFormTray() override = default;

    BOOL OnSetActive() override;
    BOOL OnApply() override;

    void BuildTrayList();
    void Refresh();

    CListBox trayList;
    CComboBox paperCombo, mediaCombo;
    CStatic mediaLabel, mediaHeader;
    SHORT currentTray = 0;
    BOOL showMedia = FALSE;

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    afx_msg void OnTraySelChange();
    afx_msg void OnPaperSizeChange();
    afx_msg void OnMediaTypeChange();

  private:
    std::u16string LoadText(UINT id);
    std::u16string PaperText(SHORT paper);
    std::u16string MediaText(SHORT media);
    void FillPaperCombo(const uispec::FormTrayEntry& entry);
    void FillMediaCombo(const uispec::FormTrayEntry& entry);
    void Publish();
};
