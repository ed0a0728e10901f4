#include "form_tray_page.h"

#include "dialog_helpers.h"
#include "uispec/src/paper_queries.h"
#include "uispec/src/printer_info.h"

namespace uispec {

namespace {
constexpr SHORT kPaperFeature = 1;
constexpr SHORT kMediaFeature = 2;
constexpr SHORT kSourceFeature = 3;
constexpr SHORT kAutoSource = 7;
constexpr SHORT kTriggerPaper = 205;
constexpr SHORT kTriggerSource = 208;
constexpr SHORT kFirstUserPaper = 456;
constexpr UINT kUnspecifiedText = 6400;
const WCHAR kMetricCountryValue[] = u"MetricCountry";

void PublishPrinter(HANDLE printer) {
    PRINTER_INFO_7W info{};
    info.dwAction = DSPRINT_UPDATE;
    SetPrinterW(printer, 7, reinterpret_cast<LPBYTE>(&info), 0);
}
}  // namespace

BOOL SyncMetricCountry(HANDLE printer, DWORD metric) {
    if (!printer) return FALSE;
    DWORD type = 0, stored = 0, needed = 0;
    const DWORD read = GetPrinterDataW(printer, const_cast<LPWSTR>(kMetricCountryValue), &type,
                                       reinterpret_cast<LPBYTE>(&stored), sizeof stored, &needed);
    if (read == ERROR_SUCCESS && type == REG_DWORD && needed == sizeof stored && stored == metric)
        return FALSE;
    PublishPrinter(printer);
    SetPrinterDataW(printer, const_cast<LPWSTR>(kMetricCountryValue), REG_DWORD,
                    reinterpret_cast<LPBYTE>(&metric), sizeof metric);
    return TRUE;
}

std::vector<SHORT> UsableTrays(CKinsokuList* constraints) {
    std::vector<SHORT> trays;
    CKinsokuItem* sources = constraints ? constraints->FindItem(kSourceFeature) : nullptr;
    if (!sources) return trays;
    for (int value : sources->Values()) {
        if (value == kAutoSource || sources->IsBlockedByDeviceOptions(value)) continue;
        trays.push_back(static_cast<SHORT>(value));
    }
    return trays;
}

int PixelsToDialogUnits(int pixels, int fourUnitsInPixels) {
    return pixels * 4 / (fourUnitsInPixels ? fourUnitsInPixels : 4);
}

}  // namespace uispec

using uispec::FormTrayEntry;

BEGIN_MESSAGE_MAP(CFormTray, CPropPage)
ON_CBN_SELCHANGE(uispec::kFormTrayMediaCombo, OnMediaTypeChange)
ON_CBN_SELCHANGE(uispec::kFormTrayPaperCombo, OnPaperSizeChange)
ON_LBN_SELCHANGE(uispec::kFormTrayList, OnTraySelChange)
END_MESSAGE_MAP()

CFormTray::CFormTray(uispec::UiSessionContext* context) : CPropPage(1200, context) {
    currentTray = 0;
    if (context) uispec::SyncMetricCountry(context->printer, uispec::IsMetricCountry() ? 1 : 0);
}

void CFormTray::DoDataExchange(CDataExchange* dx) {
    CPropPage::DoDataExchange(dx);
    DDX_Control(dx, uispec::kFormTrayList, trayList);
    DDX_Control(dx, uispec::kFormTrayPaperCombo, paperCombo);
    DDX_Control(dx, uispec::kFormTrayMediaCombo, mediaCombo);
    DDX_Control(dx, uispec::kFormTrayMediaLabel, mediaLabel);
    DDX_Control(dx, uispec::kFormTrayMediaHeader, mediaHeader);
}

BOOL CFormTray::OnInitDialog() {
    CPropPage::OnInitDialog();
    // The list's columns start where the headers do.
    auto leftOf = [&](int id) {
        RECT r{};
        if (HWND w = ::GetDlgItem(m_hWnd, id)) {
            ::GetWindowRect(w, &r);
            ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        }
        return static_cast<int>(r.left);
    };
    RECT four{0, 0, 4, 0};
    ::MapDialogRect(m_hWnd, &four);
    const int origin = leftOf(uispec::kFormTrayTrayHeader);
    const int stops[2] = {
        uispec::PixelsToDialogUnits(leftOf(uispec::kFormTrayPaperHeader) - origin, four.right),
        uispec::PixelsToDialogUnits(leftOf(uispec::kFormTrayMediaHeader) - origin, four.right)};
    ::SetWindowLongW(trayList.m_hWnd, GWL_STYLE,
                     ::GetWindowLongW(trayList.m_hWnd, GWL_STYLE) | LBS_USETABSTOPS);
    trayList.SendMessage(LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops));

    const std::vector<SHORT> trays =
        uispec::UsableTrays(context_ ? context_->constraints : nullptr);
    currentTray = trays.empty() ? 0 : trays.front();
    showMedia =
        context_ && context_->capabilities && context_->capabilities->IsMediaTypeSelectable();
    if (!showMedia) {
        mediaCombo.ShowWindow(SW_HIDE);
        mediaLabel.ShowWindow(SW_HIDE);
        mediaHeader.ShowWindow(SW_HIDE);
    }
    return TRUE;
}

std::u16string CFormTray::LoadText(UINT id) {
    LString s;
    if (localize_) localize_->LoadString(id, s);
    return s;
}

std::u16string CFormTray::PaperText(SHORT paper) {
    if (paper == 0) return LoadText(uispec::kUnspecifiedText);
    std::u16string text;
    uispec::GetPaperName(&text, &context_->modelBinding, paper, context_->userPapers,
                         localize_.get());
    return text;
}

std::u16string CFormTray::MediaText(SHORT media) {
    if (media == 0) return LoadText(uispec::kUnspecifiedText);
    const SHORT id = uispec::GetMediaTypeNameId(&context_->modelBinding, media);
    return id ? LoadText(static_cast<UINT>(id)) : std::u16string();
}

void CFormTray::BuildTrayList() {
    trayList.ResetContent();
    if (!context_ || !context_->formTrayTable) return;
    uispec::FormTrayTable* table = context_->formTrayTable;
    uispec::CKinsokuItem* sources =
        context_->constraints ? context_->constraints->FindItem(uispec::kSourceFeature) : nullptr;
    for (SHORT tray : uispec::UsableTrays(context_->constraints)) {
        if (!table->FindEntry(tray)) {
            FormTrayEntry entry{};
            entry.flags = uispec::kFormTrayEntryFlags;
            entry.trayId = tray;
            table->SetEntry(&entry);
        }
        const FormTrayEntry* entry = table->FindEntry(tray);
        const uispec::CKinsokuAtom* atom = sources ? sources->FindAtom(tray) : nullptr;
        std::u16string row = atom ? LoadText(static_cast<UINT>(atom->stringId)) : std::u16string();
        row += u'\t';
        row += PaperText(entry ? entry->paperId : 0);
        if (showMedia) {
            row += u'\t';
            row += MediaText(entry ? entry->mediaType : 0);
        }
        const int at = trayList.AddString(row.c_str());
        if (at >= 0) trayList.SetItemData(at, static_cast<DWORD_PTR>(static_cast<WORD>(tray)));
    }
}

void CFormTray::FillPaperCombo(const FormTrayEntry& entry) {
    paperCombo.ResetContent();
    const int none = paperCombo.AddString(LoadText(uispec::kUnspecifiedText).c_str());
    if (none >= 0) paperCombo.SetItemData(none, 0);
    uispec::CKinsokuList* rules = context_->constraints;
    uispec::CKinsokuItem* papers = rules ? rules->FindItem(uispec::kPaperFeature) : nullptr;
    if (papers) {
        for (const auto& atom : papers->values) {
            const SHORT paper = static_cast<SHORT>(atom->value);
            if (paper <= 0) continue;
            // The rules know a user paper only by the class of its size.
            const int judged = paper >= uispec::kFirstUserPaper ? atom->judgedValue : paper;
            if (rules->IsForbiddenWhen(uispec::kSourceFeature, entry.trayId, uispec::kTriggerPaper,
                                       judged) ||
                uispec::IsPaperTooLarge(&context_->modelBinding, paper))
                continue;
            const std::u16string text = PaperText(paper);
            if (text.empty()) continue;
            const int at = paperCombo.AddString(text.c_str());
            if (at >= 0)
                paperCombo.SetItemData(at, static_cast<DWORD_PTR>(static_cast<WORD>(paper)));
        }
    }
    ::SelectComboByData(paperCombo.m_hWnd, static_cast<WORD>(entry.paperId));
}

void CFormTray::FillMediaCombo(const FormTrayEntry& entry) {
    mediaCombo.ResetContent();
    const int none = mediaCombo.AddString(LoadText(uispec::kUnspecifiedText).c_str());
    if (none >= 0) mediaCombo.SetItemData(none, 0);
    uispec::CKinsokuList* rules = context_->constraints;
    uispec::CKinsokuItem* media = rules ? rules->FindItem(uispec::kMediaFeature) : nullptr;
    if (media) {
        for (const auto& atom : media->values) {
            const SHORT value = static_cast<SHORT>(atom->value);
            if (value <= 0) continue;
            if (rules->IsForbiddenWhen(uispec::kSourceFeature, entry.trayId, uispec::kTriggerSource,
                                       value))
                continue;
            if (entry.paperId && rules->IsForbiddenWhen(uispec::kMediaFeature, value,
                                                        uispec::kTriggerPaper, entry.paperId))
                continue;
            const std::u16string text = LoadText(static_cast<UINT>(atom->stringId));
            const int at = mediaCombo.AddString(text.c_str());
            if (at >= 0)
                mediaCombo.SetItemData(at, static_cast<DWORD_PTR>(static_cast<WORD>(value)));
        }
    }
    ::SelectComboByData(mediaCombo.m_hWnd, static_cast<WORD>(entry.mediaType));
}

void CFormTray::Refresh() {
    if (!context_) return;
    const BOOL wasUpdating = updating_;
    updating_ = TRUE;
    BuildTrayList();
    ::SelectListByData(trayList.m_hWnd, static_cast<WORD>(currentTray));
    const FormTrayEntry* found =
        context_->formTrayTable ? context_->formTrayTable->FindEntry(currentTray) : nullptr;
    paperCombo.EnableWindow(found != nullptr);
    mediaCombo.EnableWindow(found != nullptr);
    if (found) {
        const FormTrayEntry entry = *found;  // the fills may grow the table
        FillPaperCombo(entry);
        FillMediaCombo(entry);
    }
    updating_ = wasUpdating;
}

void CFormTray::OnTraySelChange() {
    const int sel = trayList.GetCurSel();
    if (sel >= 0) currentTray = static_cast<SHORT>(trayList.GetItemData(sel));
    Refresh();
}

void CFormTray::OnPaperSizeChange() {
    if (updating_ || !context_ || !context_->formTrayTable) return;
    FormTrayEntry* entry = context_->formTrayTable->FindEntry(currentTray);
    if (!entry) return;
    const LONG_PTR data = ::GetComboSelData(paperCombo.m_hWnd);
    if (data == CB_ERR) return;
    entry->paperId = static_cast<SHORT>(data);
    if (entry->mediaType && entry->paperId && context_->constraints &&
        context_->constraints->IsForbiddenWhen(uispec::kMediaFeature, entry->mediaType,
                                               uispec::kTriggerPaper, entry->paperId))
        entry->mediaType = 0;
    NotifySettingsChanged(TRUE, FALSE);
    Refresh();
}

void CFormTray::OnMediaTypeChange() {
    if (updating_ || !context_ || !context_->formTrayTable) return;
    FormTrayEntry* entry = context_->formTrayTable->FindEntry(currentTray);
    if (!entry) return;
    const LONG_PTR data = ::GetComboSelData(mediaCombo.m_hWnd);
    if (data == CB_ERR) return;
    entry->mediaType = static_cast<SHORT>(data);
    NotifySettingsChanged(TRUE, FALSE);
    Refresh();
}

BOOL CFormTray::OnSetActive() {
    if (context_ && context_->formTrayTable)
        context_->formTrayTable->RemoveUninstalledTrays(context_->installedOptions);
    Refresh();
    return CPropPage::OnSetActive();
}

BOOL CFormTray::OnApply() {
    if (context_ && context_->formTrayTable) {
        context_->formTrayTable->RemoveUninstalledTrays(context_->installedOptions);
        context_->formTrayTable->Save();
        uispec::PublishPrinter(context_->printer);
    }
    return CPropPage::OnApply();
}
