/*
 * Lets the user create, change and delete named custom paper sizes through a list dialog and an
 * edit dialog that it opens. Each list row carries the index of its record in the store shared
 * through the context, so the list is refilled whenever the records change. For an edit, the list
 * dialog hands the other dialog copies of the sizes in both units together with the model's
 * limits, and after OK turns the results back into whole numbers, writes the record and saves the
 * store. Sizes are clamped to the limits before they are shown, and texts pass through the
 * locale's decimal separator in both directions.
 */
#include "custom_paper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dialog_helpers.h"
#include "text.h"
#include "help.h"
#include "input_rules.h"
#include "mdlspec/modelspec.h"
#include "pclscript/common/driverfiles.h"
#include "text_format.h"
#include "uispec/src/form_tray.h"
#include "uispec/src/locale_decimal.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/paper_queries.h"
#include "winplat/htmlhelp.h"
#include "winplat/winspool.h"

using uispec::ModelAnswer;
using uispec::UiSessionContext;
using uispec::UserPaperRecord;

namespace {

constexpr int kHelpButton = 23;
// The edit dialog.
constexpr int kName = 1012, kWidth = 1015, kWidthRange = 1016, kLength = 1018, kLengthRange = 1019,
              kLongPaper = 1020, kInches = 1022, kMillimeters = 1023;
// The list dialog.
constexpr int kList = 1062, kNew = 1063, kEdit = 1064, kDelete = 1065;
// Absorbs binary rounding error in size comparisons and conversions. It is far below the smallest
// displayed step of 0.01, so it cannot turn one displayed size into another.
constexpr double kEpsilon = 0.00001;

// Copies the 32 name bytes into a 33-byte buffer whose last byte stays zero, so a record name that
// fills its field without a terminator still ends properly.
std::u16string WideName(const char* ansi) {
    char16_t buffer[40] = {};
    char name[33] = {};
    std::memcpy(name, ansi, 32);
    pclscript::ToWide(buffer, name, 40);
    return buffer;
}

// The upper bound is applied last, so with crossed bounds the result is `high`, whereas std::clamp
// has no defined result in that case.
double Clamp(double v, double low, double high) {
    return std::min(std::max(low, v), high);
}

}  // namespace

// Fills the limits in the order width minimum, width maximum, length minimum, length maximum,
// first in millimetres (0 to 3) and then in inches (4 to 7). The clamps and the range labels index
// the array by this order. An answer too short for all eight values leaves the limits as
// constructed.
CustomPaperLimits ReadCustomPaperLimits(const uispec::ModelBinding* model, WORD infoId) {
    CustomPaperLimits l;
    ModelAnswer r(model, infoId, 0, 1);
    if (!r.Has(4, 16)) return l;
    auto mm = [&](int off) { return r.U16(off) / 10.0; };
    // The raw value counts 600 to the inch. The integer division comes first and cuts to whole
    // hundredths: 5100 / 6 = 850 gives 8.5 inches, and 5103 also gives 8.5.
    auto in = [&](int off) { return (r.U16(off) / 6) / 100.0; };
    l.v[0] = mm(12);
    l.v[1] = mm(4);
    l.v[2] = mm(14);
    l.v[3] = mm(6);
    l.v[4] = in(16);
    l.v[5] = in(8);
    l.v[6] = in(18);
    l.v[7] = in(10);
    return l;
}

// --- CCustomPaperEdit ---------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCustomPaperEdit, CLocalDlg)
ON_BN_CLICKED(kInches, OnInches)
ON_BN_CLICKED(kMillimeters, OnMillimeters)
ON_BN_CLICKED(kLongPaper, OnLongPaper)
ON_EN_KILLFOCUS(kLength, OnLengthKillFocus)
ON_EN_KILLFOCUS(kWidth, OnWidthKillFocus)
ON_EN_CHANGE(kWidth, OnWidthChange)
ON_EN_CHANGE(kLength, OnLengthChange)
ON_WM_HELPINFO()
ON_WM_CONTEXTMENU()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

HBRUSH CCustomPaperEdit::OnCtlColor(CDC* dc, CWnd* window, UINT kind) {
    // A null brush means the shared handler did not take this control, and the base class then
    // chooses the colours.
    if (HBRUSH grey = HandleCtlColor(m_hWnd, dc ? dc->m_hDC : nullptr,
                                     window ? window->m_hWnd : nullptr, kind))
        return grey;
    return CLocalDlg::OnCtlColor(dc, window, kind);
}

CCustomPaperEdit::CCustomPaperEdit(UiSessionContext* c, CWnd* parent)
    : CLocalDlg(1000, parent), context(c) {
    uispec::GetDecimalSeparator(separator_);
}

void CCustomPaperEdit::DoDataExchange(CDataExchange* dx) {
    CLocalDlg::DoDataExchange(dx);
    DDX_Control(dx, kWidth, widthEdit);
    DDX_Control(dx, kLength, lengthEdit);
    DDX_Control(dx, kName, nameEdit);
}

std::u16string CCustomPaperEdit::Text(UINT id) {
    LString s;
    if (localize_) localize_->LoadString(id, s);
    return s;
}

// Shows a warning under the common title, string 6300, and returns the button pressed, so that it
// serves both plain notices and yes/no questions.
int CCustomPaperEdit::Warn(const std::u16string& text, UINT buttons) {
    return ::MessageBoxW(m_hWnd, text.c_str(), Text(6300).c_str(), buttons | MB_ICONWARNING);
}

// Expects the caller to have set the name, unit, sizes and limits before DoModal. An empty name is
// what marks a new entry; the name of an existing one is shown read-only.
BOOL CCustomPaperEdit::OnInitDialog() {
    CLocalDlg::OnInitDialog();
    nameEdit.LimitText(31);
    widthEdit.decimalSeparator = lengthEdit.decimalSeparator = separator_;
    // Room for four digits and the separator, as in 297.0 or 11.00.
    widthEdit.LimitText(static_cast<int>(separator_.size()) + 4);
    lengthEdit.LimitText(static_cast<int>(separator_.size()) + 4);
    HWND longBox = ::GetDlgItem(m_hWnd, kLongPaper);
    if (context && context->longPaperSupported) {
        // The box starts ticked according to the size itself, since the record written by the list
        // dialog gets no long paper flag from this dialog.
        longPaper = uispec::IsLongPaperSize(
            &context->modelBinding, (millimeters ? width.millimeters : width.inches) + kEpsilon,
            (millimeters ? length.millimeters : length.inches) + kEpsilon, millimeters);
    } else {
        ::ShowWindow(longBox, SW_HIDE);
        ::EnableWindow(longBox, FALSE);
        // With the box hidden, the flag must be off, or SelectLimits would take the long limits,
        // which the caller reads only for models that support long paper.
        longPaper = FALSE;
    }
    ::SendMessageW(longBox, BM_SETCHECK, longPaper ? BST_CHECKED : BST_UNCHECKED, 0);
    UpdateLongPaperLabel();
    // Has to follow the decision on longPaper, which picks the limits, and come before ShowValues,
    // so that the first numbers shown are already within range.
    SelectLimits();
    ::CheckRadioButton(m_hWnd, kInches, kMillimeters, millimeters ? kMillimeters : kInches);
    ::SetDlgItemTextW(m_hWnd, kName, name.c_str());
    HWND focus;
    if (name.empty()) {
        newEntry = TRUE;
        focus = nameEdit.m_hWnd;
    } else {
        newEntry = FALSE;
        nameEdit.SetReadOnly(TRUE);
        focus = widthEdit.m_hWnd;
    }
    ShowValues(FALSE);
    ::SetFocus(focus);
    // FALSE tells the dialog manager to keep the focus set here instead of moving it to the first
    // control.
    return FALSE;
}

// Names the longest normal length in the current unit, so it must run again after each change of
// unit. It uses the normal limits even while the long ones are active.
void CCustomPaperEdit::UpdateLongPaperLabel() {
    std::u16string number = millimeters ? FormatNumber("%.1f", normalLimits.v[3])
                                        : FormatNumber("%.2f", normalLimits.v[7]);
    while (!number.empty() && number.back() == u'0') number.pop_back();
    // The zeros are stripped while the point is still a dot, and the point stops the loop, so
    // zeros of the whole part survive: 420.0 becomes "420." and then "420", while 355.6 stays as
    // it is.
    if (!number.empty() && number.back() == u'.') number.pop_back();
    uispec::ToLocaleDecimal(number, separator_);
    const std::u16string label = FillConversions(Text(millimeters ? 6310 : 6309), {number});
    ::SetDlgItemTextW(m_hWnd, kLongPaper, label.c_str());
}

// Changing the limits can change the size. If the normal maximum is 355.6 mm, a length of 900 mm
// drops to 355.6 when long paper is unticked, and ticking the box again does not bring 900 back.
// Callers refresh the boxes afterwards through ShowValues.
void CCustomPaperEdit::SelectLimits() {
    activeLimits = longPaper ? longLimits : normalLimits;
    ClampLength();
    ClampWidth();
}

// Clamps millimetres and inches separately, each against its own limits. The epsilon serves only
// the test: a value within range is left exactly as it was, and one short of the minimum by less
// than 0.00001 counts as within range. A value outside is replaced by the limit itself.
void CCustomPaperEdit::ClampWidth() {
    const double m = width.millimeters + kEpsilon;
    const double rm = Clamp(m, activeLimits.v[0], activeLimits.v[1]);
    if (rm != m) width.millimeters = std::min(rm, uispec::CMMInch::kMaxMillimeters);
    const double i = width.inches + kEpsilon;
    const double ri = Clamp(i, activeLimits.v[4], activeLimits.v[5]);
    if (ri != i) width.inches = ri;
}

void CCustomPaperEdit::ClampLength() {
    const double m = length.millimeters + kEpsilon;
    const double rm = Clamp(m, activeLimits.v[2], activeLimits.v[3]);
    if (rm != m) length.millimeters = std::min(rm, uispec::CMMInch::kMaxMillimeters);
    const double i = length.inches + kEpsilon;
    const double ri = Clamp(i, activeLimits.v[6], activeLimits.v[7]);
    if (ri != i) length.inches = ri;
}

// Returns the number at the start of a box's text in the current locale. Text with no readable
// number, or a number that is not finite, yields 0.
double CCustomPaperEdit::BoxNumber(int id) const {
    std::u16string text = WindowText(::GetDlgItem(m_hWnd, id));
    uispec::ToDotDecimal(text, separator_);
    size_t used = 0;
    const double v = uispec::ReadLeadingDouble(text, &used);
    return used && std::isfinite(v) ? v : 0;
}

void CCustomPaperEdit::ShowValues(BOOL readBack) {
    const char* format = millimeters ? "%.1f" : "%.2f";
    // Setting a box's text raises the same change notification as typing. The flag keeps the
    // dialog's own writes from marking the boxes as edited.
    inUpdate = TRUE;
    for (auto [id, value] :
         {std::pair<int, double>{kWidth, millimeters ? width.millimeters : width.inches},
          std::pair<int, double>{kLength, millimeters ? length.millimeters : length.inches}}) {
        std::u16string text = FormatNumber(format, value);
        uispec::ToLocaleDecimal(text, separator_);
        HWND box = ::GetDlgItem(m_hWnd, id);
        if (WindowText(box) != text) ::SetWindowTextW(box, text.c_str());
    }
    inUpdate = FALSE;
    // The numbers are read back from the text, not taken from the members, so that the focus
    // handlers compare like with like and rounding in the display does not look like an edit.
    lastWidth = BoxNumber(kWidth);
    lastLength = BoxNumber(kLength);
    if (readBack) {
        double& w = millimeters ? width.millimeters : width.inches;
        double& l = millimeters ? length.millimeters : length.inches;
        if (lastWidth != w + kEpsilon)
            w = millimeters ? std::min(lastWidth, uispec::CMMInch::kMaxMillimeters) : lastWidth;
        if (lastLength != l + kEpsilon)
            l = millimeters ? std::min(lastLength, uispec::CMMInch::kMaxMillimeters) : lastLength;
    }
    const CustomPaperLimits& a = activeLimits;
    // The inch limits start four places after the millimetre ones, in the same order.
    const int base = millimeters ? 0 : 4;
    const char* rangeFormat = millimeters ? "%.1f" : "%.2f";
    const std::u16string pattern = Text(millimeters ? 6307 : 6308);
    auto range = [&](double low, double high) {
        std::u16string lo = FormatNumber(rangeFormat, low), hi = FormatNumber(rangeFormat, high);
        uispec::ToLocaleDecimal(lo, separator_);
        uispec::ToLocaleDecimal(hi, separator_);
        return FillConversions(pattern, {lo, hi});
    };
    ::SetDlgItemTextW(m_hWnd, kLengthRange, range(a.v[base + 2], a.v[base + 3]).c_str());
    ::SetDlgItemTextW(m_hWnd, kWidthRange, range(a.v[base + 0], a.v[base + 1]).c_str());
}

// Takes both dimensions in the current unit, clamps them in both units and shows the result. A
// number outside the limits is thus replaced silently, without a message.
void CCustomPaperEdit::SetSize(double w, double l) {
    if (millimeters) {
        width.SetMillimeters(w, TRUE);
        length.SetMillimeters(l, TRUE);
    } else {
        width.SetInches(w, TRUE);
        length.SetInches(l, TRUE);
    }
    ClampWidth();
    ClampLength();
    ShowValues(FALSE);
}

// The new unit must be set first, because the label and the boxes both format by it.
void CCustomPaperEdit::OnInches() {
    millimeters = FALSE;
    UpdateLongPaperLabel();
    ShowValues(TRUE);
}

void CCustomPaperEdit::OnMillimeters() {
    millimeters = TRUE;
    UpdateLongPaperLabel();
    ShowValues(TRUE);
}

void CCustomPaperEdit::OnLongPaper() {
    longPaper = ::SendMessageW(::GetDlgItem(m_hWnd, kLongPaper), BM_GETCHECK, 0, 0) == BST_CHECKED;
    SelectLimits();
    ShowValues(FALSE);
}

void CCustomPaperEdit::OnWidthChange() {
    if (!inUpdate) widthDirty = TRUE;
}
void CCustomPaperEdit::OnLengthChange() {
    if (!inUpdate) lengthDirty = TRUE;
}

void CCustomPaperEdit::OnWidthKillFocus() {
    if (!widthDirty) return;
    widthDirty = FALSE;
    const double v = BoxNumber(kWidth);
    if (v != lastWidth) SetSize(v, lastLength);
}

void CCustomPaperEdit::OnLengthKillFocus() {
    if (!lengthDirty) return;
    lengthDirty = FALSE;
    const double v = BoxNumber(kLength);
    if (v != lastLength) SetSize(lastWidth, v);
}

// Runs the checks in order and, at the first failure, warns, puts the focus on the box concerned
// and stays open. The name member is set before the checks, so it is final only when the dialog
// ends with IDOK.
void CCustomPaperEdit::OnOK() {
    // A size typed and confirmed by Enter is taken within the limits first,
    // as a change of focus would take it.
    if (widthDirty || lengthDirty) {
        widthDirty = lengthDirty = FALSE;
        // A box left empty reads as 0 here and is raised to the minimum width or length by the
        // clamps.
        SetSize(BoxNumber(kWidth), BoxNumber(kLength));
    }
    auto refuse = [&](const std::u16string& text, int focus, bool select) {
        Warn(text, MB_OK);
        HWND box = ::GetDlgItem(m_hWnd, focus);
        ::SetFocus(box);
        if (select) ::SendMessageW(box, EM_SETSEL, 0, -1);
    };
    name = WindowText(nameEdit.m_hWnd);
    if (name.empty()) return refuse(Text(6302), kName, true);
    if (context) {
        ModelAnswer papers(&context->modelBinding, MI_PAPER_SIZES, 0, 3);
        // Walks the model's paper list in entries of four bytes, with the string id in the second
        // half. Entries without a positive id have no name to compare. A custom paper may not
        // share a standard paper's name, whatever the letter case.
        for (uint64_t off = 0; papers.Has(off, 4); off += 4) {
            const SHORT stringId = papers.I16(off + 2);
            if (stringId <= 0) continue;
            LString standard;
            if (localize_) localize_->LoadString(static_cast<UINT>(stringId), standard);
            if (!standard.empty() && EqualsIgnoringCase(standard, name))
                return refuse(Text(6311), kName, true);
        }
    }
    if (BoxNumber(kWidth) <= 0) return refuse(Text(6303), kWidth, false);
    if (BoxNumber(kLength) <= 0) return refuse(Text(6304), kLength, false);
    // Reusing the name of another custom paper is allowed after a question whose default answer is
    // No. On Yes, the list dialog finds that record by name and overwrites it instead of adding a
    // second one.
    if (newEntry && userPapers && userPapers->FindByName(name.c_str())) {
        if (Warn(FillConversions(Text(6306), {name}), MB_YESNO | MB_DEFBUTTON2) != IDYES) {
            ::SetFocus(nameEdit.m_hWnd);
            nameEdit.SendMessage(EM_SETSEL, 0, -1);
            return;
        }
    }
    if (HasInvalidNameChars(name.c_str()))
        return refuse(FillConversions(Text(6305), {Text(4000)}), kName, true);
    EndDialog(IDOK);
}

BOOL CCustomPaperEdit::OnHelpInfo(HELPINFO* info) {
    if (context && info && info->iContextType == HELPINFO_WINDOW)
        ShowContextHelp(static_cast<HWND>(info->hItemHandle), context->helpFile, HELP_WM_HELP);
    return TRUE;
}
void CCustomPaperEdit::OnContextMenu(CWnd* window, CPoint) {
    if (context && window) ShowContextHelp(window->m_hWnd, context->helpFile, HELP_CONTEXTMENU);
}

// --- CCustomPaperlist ---------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCustomPaperlist, CLocalDlg)
ON_BN_CLICKED(kNew, OnNew)
ON_BN_CLICKED(kEdit, OnEdit)
ON_BN_CLICKED(kDelete, OnDelete)
ON_LBN_SELCHANGE(kList, OnSelChange)
ON_WM_HELPINFO()
ON_WM_CONTEXTMENU()
ON_BN_CLICKED(kHelpButton, OnHelpButton)
END_MESSAGE_MAP()

CCustomPaperlist::CCustomPaperlist(UiSessionContext* c, CWnd* parent)
    : CLocalDlg(1050, parent), context(c) {}

std::u16string CCustomPaperlist::Text(UINT id) {
    LString s;
    if (localize_) localize_->LoadString(id, s);
    return s;
}

BOOL CCustomPaperlist::OnInitDialog() {
    CLocalDlg::OnInitDialog();
    changed = FALSE;
    uispec::GetDecimalSeparator(separator_);
    FillList();
    // The caller's paper id must be looked up before UpdateButtons runs, because that method
    // resets selectedPaperId and derives it from the list selection.
    uispec::CUserPaper* store = context ? context->userPapers : nullptr;
    if (store)
        if (UserPaperRecord* r = store->FindById(static_cast<SHORT>(selectedPaperId)))
            SelectByName(r->name);
    ::SetFocus(::GetDlgItem(m_hWnd, kList));
    UpdateButtons();
    ModelAnswer limits(context ? &context->modelBinding : nullptr, MI_CUSTOM_SIZE_LIMITS, 0, 5);
    // Ten entries are allowed when the model states no number of its own.
    maxEntries = limits.Has(4, 2) ? limits.I16(4) : 10;
    Enable(kNew, store && store->count < maxEntries);
    return FALSE;
}

void CCustomPaperlist::Enable(int id, BOOL on) {
    ::EnableWindow(::GetDlgItem(m_hWnd, id), on);
}

// Rebuilds the rows from the store, each in the unit its record was entered in. This drops the
// selection, so callers that want one restore it with SelectByName.
void CCustomPaperlist::FillList() {
    HWND list = ::GetDlgItem(m_hWnd, kList);
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    uispec::CUserPaper* store = context ? context->userPapers : nullptr;
    if (!store || !store->records) return;
    const std::u16string pattern = Text(6312);
    for (WORD i = 0; i < store->count; ++i) {
        const UserPaperRecord& r = store->records[i];
        std::u16string w, l;
        if (r.metric) {
            w = FormatNumber("%.1f", r.widthMm10 / 10.0);
            l = FormatNumber("%.1f", r.lengthMm10 / 10.0);
        } else {
            w = FormatNumber("%.2f", r.widthIn100 / 100.0);
            l = FormatNumber("%.2f", r.lengthIn100 / 100.0);
        }
        uispec::ToLocaleDecimal(w, separator_);
        uispec::ToLocaleDecimal(l, separator_);
        const std::u16string text =
            WideName(r.name) + FillConversions(pattern, {w, l, Text(r.metric ? 4004 : 4003)});
        const LRESULT at =
            ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        // The store index is attached to the row because a row's position need not match it, for
        // example in a sorted list box. The index is valid only until records move.
        if (at >= 0) ::SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), i);
    }
}

// Compares through the attached store index, not the row text, which also holds the size. With no
// match the selection stays as it was, which after a refill means none.
void CCustomPaperlist::SelectByName(const char* name) {
    uispec::CUserPaper* store = context ? context->userPapers : nullptr;
    if (!store || !name) return;
    HWND list = ::GetDlgItem(m_hWnd, kList);
    const LRESULT n = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        const LRESULT data = ::SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0);
        if (data < 0 || data >= store->count) continue;
        if (std::strncmp(store->records[data].name, name, 32) == 0) {
            ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return;
        }
    }
}

// Also keeps selectedPaperId in step with the list: the id of the selected record, or 0 when
// nothing valid is selected. It has to be called after every refill or change of selection.
void CCustomPaperlist::UpdateButtons() {
    selectedPaperId = 0;
    uispec::CUserPaper* store = context ? context->userPapers : nullptr;
    const LONG_PTR data = GetListSelData(::GetDlgItem(m_hWnd, kList));
    const bool selected = store && data != LB_ERR && data >= 0 && data < store->count;
    Enable(kEdit, selected);
    Enable(kDelete, selected);
    if (selected) selectedPaperId = store->records[data].paperId;
}

// If saving fails, the store is loaded again, so the in-memory change is not simply kept. Callers
// must have checked that the context and its store exist, and should refill the list afterwards.
void CCustomPaperlist::SaveStore() {
    uispec::CUserPaper* store = context->userPapers;
    if (!store->Save()) store->Load();
}

void CCustomPaperlist::DeleteEntry() {
    uispec::CUserPaper* store = context ? context->userPapers : nullptr;
    HWND list = ::GetDlgItem(m_hWnd, kList);
    const LRESULT sel = ::SendMessageW(list, LB_GETCURSEL, 0, 0);
    const LONG_PTR data = GetListSelData(list);
    if (store && sel >= 0 && data >= 0 && data < store->count) {
        const LRESULT len = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(sel), 0);
        // One extra character holds the terminator that LB_GETTEXT writes; the resize below
        // removes it again.
        std::u16string entry(static_cast<size_t>(std::max<LRESULT>(len, 0)) + 1, u'\0');
        ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(sel),
                       reinterpret_cast<LPARAM>(entry.data()));
        entry.resize(static_cast<size_t>(std::max<LRESULT>(len, 0)));
        const std::u16string question = FillConversions(Text(6301), {entry});
        if (::MessageBoxW(m_hWnd, question.c_str(), Text(6300).c_str(),
                          MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES) {
            // Chooses the row to select afterwards: the first one, or the second if the first is
            // being deleted. When the only entry goes, row 1 does not exist, the name stays empty
            // and nothing is selected.
            const LRESULT keep = sel == 0 ? 1 : 0;
            char keepName[33] = {};
            const LRESULT keepData =
                ::SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(keep), 0);
            // The name is copied because the move below shifts the records, after which the old
            // index may point to a different paper.
            if (keepData >= 0 && keepData < store->count)
                std::memcpy(keepName, store->records[keepData].name, 32);
            // Closes the gap: with 5 records and index 1, the 3 records behind it move down by
            // one. For the last record the length is 0 and only the count changes.
            std::memmove(&store->records[data], &store->records[data + 1],
                         (store->count - data - 1) * sizeof(UserPaperRecord));
            --store->count;
            SaveStore();
            // Runs after the record has left the store, so the form and tray table is checked
            // against the papers that remain. Only if it changed is it saved and the printer's
            // directory entry updated.
            if (context->formTrayTable && context->formTrayTable->ClearMissingCustomPapers()) {
                context->formTrayTable->Save();
                PRINTER_INFO_7W info{};
                info.dwAction = DSPRINT_UPDATE;
                SetPrinterW(context->printer, 7, reinterpret_cast<LPBYTE>(&info), 0);
            }
            FillList();
            SelectByName(keepName);
            UpdateButtons();
            changed = TRUE;
        }
    }
    Enable(kNew, store && store->count < maxEntries);
    // A disabled button that still has the focus would leave the dialog without keyboard input, so
    // the focus moves to OK.
    if (!::IsWindowEnabled(::GetDlgItem(m_hWnd, kDelete)))
        SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(m_hWnd, IDOK)), TRUE);
}

// Serves both New and Edit. It works on a copy of the record, so cancelling the dialog leaves the
// store untouched.
void CCustomPaperlist::EditEntry(BOOL create) {
    uispec::CUserPaper* store = context ? context->userPapers : nullptr;
    if (!store) return;
    UserPaperRecord record{};
    if (create) {
        const BOOL metric = (context->devmode.priv.unitFlags & 2) != 0;
        record.metric = metric ? 1 : 0;
        const SHORT paper = uispec::GetDefaultPaperSize(&context->modelBinding, metric);
        ModelAnswer r(&context->modelBinding, MI_PAPER_SIZES, static_cast<WORD>(paper), 4);
        // A new entry starts with the size of the model's default paper. Without an answer the
        // sizes stay 0, and the edit dialog's clamps raise them to the minimum.
        if (r.Has(8, 8)) {
            record.widthMm10 = static_cast<WORD>(r.I16(8));
            record.lengthMm10 = static_cast<WORD>(r.I16(10));
            // From 600 to the inch down to hundredths: 5100 / 6 = 850, or 8.50 inches.
            record.widthIn100 = static_cast<WORD>(r.I16(12) / 6);
            record.lengthIn100 = static_cast<WORD>(r.I16(14) / 6);
        }
    } else {
        const LONG_PTR data = GetListSelData(::GetDlgItem(m_hWnd, kList));
        if (data == LB_ERR || data < 0 || data >= store->count) {
            if (!::IsWindowEnabled(::GetDlgItem(m_hWnd, kEdit)))
                SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(m_hWnd, IDOK)),
                            TRUE);
            return;
        }
        record = store->records[data];
    }
    CCustomPaperEdit edit(context, this);
    edit.userPapers = store;
    edit.name = create ? std::u16string() : WideName(record.name);
    edit.millimeters = record.metric != 0;
    edit.length.millimeters = std::min(record.lengthMm10 / 10.0, uispec::CMMInch::kMaxMillimeters);
    edit.length.inches = record.lengthIn100 / 100.0;
    edit.width.millimeters = std::min(record.widthMm10 / 10.0, uispec::CMMInch::kMaxMillimeters);
    edit.width.inches = record.widthIn100 / 100.0;
    edit.normalLimits = ReadCustomPaperLimits(&context->modelBinding, MI_CUSTOM_SIZE_LIMITS);
    if (context->longPaperSupported)
        edit.longLimits = ReadCustomPaperLimits(&context->modelBinding, MI_LONG_PAPER_LIMITS);
    if (edit.DoModal() == IDOK) {
        UserPaperRecord* target = nullptr;
        if (create) {
            // Finds a record only if the user agreed to replace one of the same name; otherwise
            // the null result leads to Add below.
            target = store->FindByName(edit.name.c_str());
        } else {
            target = store->FindById(static_cast<SHORT>(record.paperId));
        }
        // Starting from the existing record keeps its paper id and the other fields not set here,
        // so what refers to the paper by id still finds it.
        UserPaperRecord filled = target ? *target : record;
        std::memset(filled.name, 0, sizeof filled.name);
        pclscript::ToAnsi(filled.name, edit.name.c_str(), 32);
        filled.metric = edit.millimeters ? 1 : 0;
        // For the unit the user worked in: cuts to whole steps after adding the epsilon. 4.35 *
        // 100 comes out as 434.99999999999994 and would be cut to 434; with the epsilon it gives
        // 435. The clamp keeps the result within a WORD.
        auto cut = [](double v, double scale) {
            return static_cast<WORD>(std::clamp((v + kEpsilon) * scale, 0.0, 65535.0));
        };
        // For the other unit, which is seldom a whole number of steps, the nearest step is taken:
        // 8.2677 inches becomes 827, where cutting would give 826.
        auto round = [](double v, double scale) {
            return static_cast<WORD>(std::clamp((v + kEpsilon) * scale + 0.5, 0.0, 65535.0));
        };
        if (edit.millimeters) {
            filled.lengthMm10 = cut(edit.length.millimeters, 10);
            filled.widthMm10 = cut(edit.width.millimeters, 10);
            filled.lengthIn100 = round(edit.length.inches, 100);
            filled.widthIn100 = round(edit.width.inches, 100);
        } else {
            filled.lengthIn100 = cut(edit.length.inches, 100);
            filled.widthIn100 = cut(edit.width.inches, 100);
            filled.lengthMm10 = round(edit.length.millimeters, 10);
            filled.widthMm10 = round(edit.width.millimeters, 10);
        }
        if (target)
            *target = filled;
        else
            store->Add(&filled);
        SaveStore();
        FillList();
        // Selects by the name in the local copy, which stays valid even if SaveStore had to load
        // the store again.
        SelectByName(filled.name);
        UpdateButtons();
        changed = TRUE;
    }
    if (create) {
        // The new entry may have reached the maximum. New is then disabled and the focus moves to
        // OK, as after a deletion.
        Enable(kNew, store->count < maxEntries);
        if (!::IsWindowEnabled(::GetDlgItem(m_hWnd, kNew)))
            SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(m_hWnd, IDOK)), TRUE);
    } else if (!::IsWindowEnabled(::GetDlgItem(m_hWnd, kEdit))) {
        SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(m_hWnd, IDOK)), TRUE);
    }
}

void CCustomPaperlist::OnHelpButton() {
    // The topic is looked up by this dialog's own id, 1050; a result of 0 opens no help.
    const int topic = GetHelpTopic(1050);
    if (context && topic) ShowHelpTopic(m_hWnd, context->helpFile, HH_HELP_CONTEXT, topic);
}
BOOL CCustomPaperlist::OnHelpInfo(HELPINFO* info) {
    if (context && info && info->iContextType == HELPINFO_WINDOW)
        ShowContextHelp(static_cast<HWND>(info->hItemHandle), context->helpFile, HELP_WM_HELP);
    return TRUE;
}
void CCustomPaperlist::OnContextMenu(CWnd* window, CPoint) {
    if (context && window) ShowContextHelp(window->m_hWnd, context->helpFile, HELP_CONTEXTMENU);
}
