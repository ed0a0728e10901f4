// The Device page of the printer-properties sheet: the options the printer
// has (trays, large-capacity tray, duplex unit, hard disk, memory, finisher
// with punch and stapler, inner tray, department counter, change of paper
// tray), edited in the session's installed-option table and written to the
// printer data on OK, with the per-user DEVMODE following a newly installed
// duplex unit or hard disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device_bmp.h"
#include "afxcmn.h"
#include "number_edits.h"
#include "prop_page.h"

class CDevice : public CPropPage {
    DECLARE_MESSAGE_MAP()
  public:
    explicit CDevice(uispec::UiSessionContext* context);
    ~CDevice() override;

    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    void UpdateControls();
    // A whole driver DEVMODE only (its sizes and signature): a hard disk or a
    // duplex unit installed since the page opened lets the printer make the
    // copies and duplex automatically. TRUE when it changed.
    BOOL AdjustPerUserDevmode(DEVMODEW* devmode);

    CSpinButtonCtrl traySpin;
    CIntEdit trayEdit;
    // The printer picture (control 337), drawn by the device picture library
    // from the page's controls.
    uispec::CDeviceBmp picture;
    BOOL hddOffered = FALSE, largeCapacityOffered = FALSE, innerTrayOffered = FALSE;
    BOOL duplexOffered = FALSE, optionalTraysOffered = FALSE, finisherOffered = FALSE;
    BOOL punchChoice = FALSE, stapleChoice = FALSE, memoryOffered = FALSE;
    BOOL deptCounterOffered = FALSE, changePaperTrayOffered = FALSE, hddRowShown = FALSE;
    BOOL trayCountEditable = FALSE;
    WORD standardTrays = 0, optionalTrays = 0, feederTrays = 0, largeCapacityTrays = 0;
    WORD initialHddCount = 0, initialDuplexCount = 0;

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    afx_msg void OnRestoreDefaults();
    afx_msg void OnAutoConfiguration();
    afx_msg void OnSupportContacts();
    afx_msg void OnHddChange();
    afx_msg void OnLargeCapacityChange();
    afx_msg void OnInnerTrayChange();
    afx_msg void OnFinisherChange();
    afx_msg void OnPunchChange();
    afx_msg void OnStapleChange();
    afx_msg void OnDuplexChange();
    afx_msg void OnMemoryChange();
    afx_msg void OnDeptCounterChange();
    afx_msg void OnChangePaperTrayChange();
    afx_msg void OnTrayCountChange();
    afx_msg void OnTrayCountKillFocus();
    afx_msg void OnHelp();

  private:
    void ArrangeRows();
    void FillMemoryList();
    void RepaintPicture();
    bool SetFinisherUnit(int checkBox, DWORD bit);
    void Changed();
    std::u16string Text(UINT id);
    int CountInstalled(SHORT type) const;
    // The finisher record's punch (offset 48) or staple (offset 50) kind.
    SHORT FinisherKind(SHORT finisherId, int offset) const;

    HBRUSH grayBrush_ = nullptr;
};

namespace uispec {
// The memory sizes the page offers (MB, ascending, each once) for a base, a
// maximum (0: none), the free slots and the sizes of the installable
// modules: the base alone, the base with one module and, with two slots, with
// two different modules. Sums are taken in 64 bits; a size above 32 bits or
// above the maximum is left out.
std::vector<DWORD> MemoryCandidates(uint64_t base, uint64_t maximum, int freeSlots,
                                    const std::vector<uint64_t>& modules);
}  // namespace uispec
