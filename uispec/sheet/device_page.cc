/*
 * Shows the printer's installable options and edits them in the session's installed-option table.
 * OnInitDialog asks the model which options exist, lays out their rows and fills the lists;
 * UpdateControls then copies the table into the controls. The change handlers go the other way,
 * writing a control's choice into the table, and updating_ keeps them quiet while the page fills
 * its own controls. Leaving the page brings the session's settings in line with the table, and
 * OnOK stores the table and the settings that depend on it at the printer.
 */
#include "device_page.h"

#include <algorithm>
#include <cstring>

#include "dialog_helpers.h"
#include "help.h"
#include "localize.h"
#include "text.h"
#include "text_format.h"
#include "uispec/src/capabilities.h"
#include "uispec/src/device_config.h"
#include "uispec/src/devmode_reviser.h"
#include "uispec/src/form_tray.h"
#include "uispec/src/installed_options.h"
#include "uispec/src/jobinfo_store.h"
#include "uispec/src/kinsoku.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/paper_queries.h"
#include "winplat/htmlhelp.h"

using uispec::InstalledOptionEntry;
using uispec::InstalledOptionTable;
using uispec::ModelAnswer;
using uispec::UiSessionContext;

namespace {

constexpr int kTrayLabel = 311, kTrayEdit = 312, kTraySpin = 313, kTrayRange = 314;
constexpr int kLargeCapacityLabel = 315, kLargeCapacity = 316, kDuplexLabel = 317, kDuplex = 318;
constexpr int kHddLabel = 319, kHdd = 320, kMemoryLabel = 321, kMemory = 322;
constexpr int kFinisherLabel = 323, kFinisher = 324, kPunchLabel = 325, kPunch = 326;
constexpr int kStapleLabel = 327, kStaple = 328, kDeptLabel = 329, kDept = 330;
constexpr int kAutoConfiguration = 331, kRestoreDefaults = 332, kSpoolFolder = 334;
constexpr int kSupportContacts = 335, kPictureSpot = 336, kPicture = 337, kPictureNote = 339;
constexpr int kInnerTrayLabel = 340, kInnerTray = 341, kChangeTrayLabel = 346, kChangeTray = 347;
constexpr UINT kHelpCommand = 0xE146;  // the class library's ID_HELP

constexpr SHORT kOptionDuplex = 25, kOptionTray = 26, kOptionFinisher = 27;
constexpr SHORT kOptionInnerTray = 34, kOptionHdd = 35, kOptionMemory = 36, kOptionDept = 63;
constexpr SHORT kLargeCapacityUnit = 5;
// Flags kept in a finisher entry's installed field, above its low word, so one field tells both
// that the finisher is there and which of its units are.
constexpr DWORD kPunchBit = 0x10000, kStapleBit = 0x20000;
constexpr DWORD kDuplexFollowsUnit = 0x200;  // modelFeatures1 of the default DEVMODE
// Strides of the model's record lists. The loops below advance by them and read fields at fixed
// offsets, so they must match the record layouts.
constexpr int kTrayUnitSize = 32, kFinisherRecordSize = 88, kModuleRecordSize = 16;
constexpr int kPictureWidth = 215, kPictureHeight = 227;  // bitmap 2512

// A finisher's punch or stapler kind: 1 always there, -1 never, any other
// the administrator's choice (as installing the finisher applies it).
bool IsUnitChoice(SHORT kind) {
    return kind != 1 && kind != -1;
}

// Reads the leading digits only; empty text or a leading non-digit gives 0. The bound on v stops
// the loop before int can overflow: 99999 may still take one more digit, so the result never
// passes 999999.
int EditNumber(HWND edit) {
    WCHAR text[16] = {};
    ::GetWindowTextW(edit, text, 16);
    int v = 0;
    for (int i = 0; text[i] >= u'0' && text[i] <= u'9' && v < 100000; ++i)
        v = v * 10 + (text[i] - u'0');
    return v;
}

std::u16string Decimal(long long value) {
    return FormatNumber("%d", static_cast<double>(value));
}

void Show(HWND page, int id, BOOL shown) {
    ::ShowWindow(::GetDlgItem(page, id), shown ? SW_SHOW : SW_HIDE);
}
void Enable(HWND page, int id, BOOL enabled) {
    ::EnableWindow(::GetDlgItem(page, id), enabled);
}
// When no item carries the data, the selection is cleared, so the combo shows blank and not a
// stale choice. Chosen then reads that state as 0.
void Select(HWND page, int id, LONG_PTR data) {
    if (!SelectComboByData(::GetDlgItem(page, id), data))
        ::SendDlgItemMessageW(page, id, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}
// A combo without a selection reads as 0 (not installed), never as CB_ERR.
LONG_PTR Chosen(HWND page, int id) {
    const LONG_PTR v = GetComboSelData(::GetDlgItem(page, id));
    return v == CB_ERR ? 0 : v;
}

}  // namespace

namespace uispec {

// Lists the memory sizes the printer can have: the base alone, the base with one module, and the
// base with two different modules, as far as the free slots allow. With base 64, modules 64 and
// 128 and two free slots the sums are 64, 128, 192 and 256; a maximum of 192 drops the last.
std::vector<DWORD> MemoryCandidates(uint64_t base, uint64_t maximum, int freeSlots,
                                    const std::vector<uint64_t>& modules) {
    std::vector<uint64_t> sums;
    if (base > 0) sums.push_back(base);
    if (freeSlots >= 1)
        for (uint64_t m : modules) sums.push_back(base + m);
    // l starts after k, so a module is never paired with itself and each pair is summed once. Two
    // modules of equal size need two entries in the list.
    if (freeSlots >= 2)
        for (size_t k = 0; k < modules.size(); ++k)
            for (size_t l = k + 1; l < modules.size(); ++l)
                sums.push_back(base + modules[k] + modules[l]);
    std::vector<DWORD> out;
    for (uint64_t s : sums) {
        // The sums are 64-bit so that they cannot wrap before this test; what does not fit a DWORD
        // is dropped. A maximum of 0 means no limit.
        if (s > 0xFFFFFFFFu || (maximum != 0 && s > maximum)) continue;
        out.push_back(static_cast<DWORD>(s));
    }
    // unique removes only neighbouring duplicates, so the sort has to come first. Equal sums arise
    // when different modules add up to the same size, and the list shows one row for them.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace uispec

BEGIN_MESSAGE_MAP(CDevice, CPropPage)
ON_BN_CLICKED(kRestoreDefaults, OnRestoreDefaults)
ON_BN_CLICKED(kAutoConfiguration, OnAutoConfiguration)
ON_BN_CLICKED(kSupportContacts, OnSupportContacts)
ON_CBN_SELCHANGE(kHdd, OnHddChange)
ON_CBN_SELCHANGE(kLargeCapacity, OnLargeCapacityChange)
ON_CBN_SELCHANGE(kInnerTray, OnInnerTrayChange)
ON_CBN_SELCHANGE(kFinisher, OnFinisherChange)
ON_CBN_SELCHANGE(kPunch, OnPunchChange)
ON_CBN_SELCHANGE(kStaple, OnStapleChange)
ON_CBN_SELCHANGE(kDuplex, OnDuplexChange)
ON_CBN_SELCHANGE(kMemory, OnMemoryChange)
ON_CBN_SELCHANGE(kDept, OnDeptCounterChange)
ON_CBN_SELCHANGE(kChangeTray, OnChangePaperTrayChange)
ON_EN_CHANGE(kTrayEdit, OnTrayCountChange)
ON_EN_KILLFOCUS(kTrayEdit, OnTrayCountKillFocus)
ON_COMMAND(kHelpCommand, OnHelp)
END_MESSAGE_MAP()

CDevice::CDevice(UiSessionContext* context)
    : CPropPage(300, context), picture(context ? &context->modelBinding : nullptr) {
    grayBrush_ = CreateSolidBrush(RGB(128, 128, 128));
    // The counts the per-user DEVMODE follows are those of the opening.
    initialHddCount = static_cast<WORD>(CountInstalled(kOptionHdd));
    // AdjustPerUserDevmode compares against these two counts later, so they have to be taken
    // before the page can edit the table.
    initialDuplexCount = static_cast<WORD>(CountInstalled(kOptionDuplex));
}

CDevice::~CDevice() {
    if (grayBrush_) DeleteObject(grayBrush_);
}

// Attaches the member objects to the template's controls. Until this has run trayEdit.m_hWnd is
// null, which is why the code that uses the edit tests it first.
void CDevice::DoDataExchange(CDataExchange* dx) {
    CPropPage::DoDataExchange(dx);
    DDX_Control(dx, kTraySpin, traySpin);
    DDX_Control(dx, kTrayEdit, trayEdit);
    DDX_Control(dx, kPicture, picture);
}

std::u16string CDevice::Text(UINT id) {
    LString s;
    if (localize_) localize_->LoadString(id, s);
    return s;
}

// Counts entries, not units: any nonzero installed value counts once, so a finisher with its punch
// bit set still adds one. Without a context or table the result is 0.
int CDevice::CountInstalled(SHORT type) const {
    InstalledOptionTable* t = context_ ? context_->installedOptions : nullptr;
    int n = 0;
    for (DWORD i = 0; t && i < t->count; ++i)
        if (t->entries[i].optionType == type && t->entries[i].installed) ++n;
    return n;
}

// Reads the 16-bit kind at the given offset of one finisher's record, 48 for the punch and 50 for
// the stapler. No finisher or a missing record gives -1, which IsUnitChoice takes as a unit that
// is never there, so its combo is disabled.
SHORT CDevice::FinisherKind(SHORT finisherId, int offset) const {
    if (!context_ || finisherId <= 0) return -1;
    ModelAnswer a(&context_->modelBinding, MI_FINISHERS, static_cast<WORD>(finisherId), 3);
    return a.Has(offset, 2) ? a.I16(offset) : -1;
}

BOOL CDevice::OnInitDialog() {
    CPropPage::OnInitDialog();
    HWND page = m_hWnd;
    Show(page, kSpoolFolder, FALSE);
    UiSessionContext* c = context_;
    // Without a context the dialog still opens, but its rows are not arranged and its lists not
    // filled; the handlers test the context for the same reason.
    if (!c) return TRUE;
    const uispec::ModelBinding* model = &c->modelBinding;
    InstalledOptionTable* table = c->installedOptions;
    uispec::CapabilityChecker* checker = c->capabilities;

    hddOffered = checker && checker->IsOptionTypeInstallable(kOptionHdd);
    duplexOffered = checker && checker->IsOptionTypeInstallable(kOptionDuplex);
    optionalTraysOffered = checker && checker->IsOptionTypeInstallable(kOptionTray);
    finisherOffered = checker && checker->IsOptionTypeInstallable(kOptionFinisher);
    memoryOffered = checker && checker->IsOptionTypeInstallable(kOptionMemory);
    {
        ModelAnswer units(model, MI_OPTIONAL_TRAYS, 0, 2);
        // The record lists are walked until a whole record no longer fits the answer. A model
        // without the list therefore skips the loop and leaves the flags as they were.
        for (uint64_t off = 0; units.Has(off, kTrayUnitSize); off += kTrayUnitSize) {
            if (units.I16(off) != kLargeCapacityUnit) continue;
            largeCapacityOffered = TRUE;
            // The field at offset 14 is the number of trays the unit adds. The sum is taken off
            // the spin's upper end below, because these trays have a combo box of their own.
            largeCapacityTrays = static_cast<WORD>(largeCapacityTrays + units.I16(off + 14));
        }
    }
    {
        ModelAnswer trays(model, MI_OUTPUT_TRAYS, 0, 3);
        for (uint64_t off = 0; trays.Has(off, 192); off += 192)
            if ((trays.U8(off + 8) & 0x1) && (trays.U8(off + 20) & 0x6)) innerTrayOffered = TRUE;
    }
    {
        ModelAnswer finishers(model, MI_FINISHERS, 0, 3);
        for (uint64_t off = 0; finishers.Has(off, kFinisherRecordSize);
             off += kFinisherRecordSize) {
            const SHORT punch = finishers.I16(off + 48), staple = finishers.I16(off + 50);
            // One finisher with a choice is enough to show the row for the whole model.
            // UpdateControls then enables the combo box only while the installed finisher leaves
            // that choice open.
            if (IsUnitChoice(punch)) punchChoice = TRUE;
            if (IsUnitChoice(staple)) stapleChoice = TRUE;
        }
    }
    deptCounterOffered = table && table->CountEntries(kOptionDept, 0) > 0;
    changePaperTrayOffered = table && table->changePaperTraySupported;
    {
        // Showing the hard disk row and letting the user change it are separate questions:
        // hddRowShown comes from the model's record flags, while hddOffered decides whether the
        // combo box is enabled.
        ModelAnswer hdd(model, MI_INSTALLABLE_OPTIONS, kOptionHdd, 2);
        for (uint64_t off = 0; hdd.Has(off, 16); off += 16)
            if (hdd.U8(off + 8) & 0x3) hddRowShown = TRUE;
    }
    standardTrays = static_cast<WORD>(uispec::CountStandardTrays(model));
    optionalTrays = static_cast<WORD>(uispec::CountOptionalTrays(model));
    feederTrays = static_cast<WORD>(uispec::CountOptionalFeederTrays(model));
    // Feeder trays are what the count can add or remove; without them the number could not change,
    // so the row is not shown.
    trayCountEditable = optionalTraysOffered && feederTrays > 0;

    ::SetDlgItemTextW(
        page, kTrayRange,
        FormatIntPair(Text(6501), standardTrays, standardTrays + feederTrays).c_str());

    // The picture takes the place of its spot, at its bitmap's size.
    Show(page, kPictureSpot, FALSE);
    Show(page, kPictureNote, FALSE);
    if (HWND spot = ::GetDlgItem(page, kPictureSpot)) {
        RECT r{};
        ::GetWindowRect(spot, &r);
        ::MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
        ::SetWindowPos(::GetDlgItem(page, kPicture), nullptr, r.left, r.top, kPictureWidth,
                       kPictureHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // Has to follow all the queries above, since the rows are chosen by the flags they set.
    ArrangeRows();

    // Binding the spin writes its position into the edit before the range
    // and the count are known: that text is the page's own, not a count
    // the user typed, and must not install or remove a tray.
    const int upper = standardTrays + optionalTrays - largeCapacityTrays;
    // The earlier value is put back afterwards, not FALSE, so an enclosing update keeps its guard.
    const BOOL was = updating_;
    updating_ = TRUE;
    traySpin.SetBuddy(&trayEdit);
    // The spin stops short of the large capacity trays. With 2 standard and 4 optional trays, 1 of
    // them large capacity, it runs from 2 to 5. The max keeps the range from turning upside down
    // when the difference falls below the standard count.
    traySpin.SetRange(static_cast<short>(standardTrays),
                      static_cast<short>(std::max<int>(upper, standardTrays)));
    // The user can type a single digit only. Text set by the program is not bound by this limit.
    trayEdit.SendMessage(EM_LIMITTEXT, 1);
    updating_ = was;

    HMODULE resources = c->resourceModule;
    // The second number of each row is the item data that Select looks for and Chosen returns, so
    // 1 must stay the installed or on state and 0 the other, whatever the order of the rows.
    static constexpr ComboTableRow kChangeTrayRows[] = {{20027, 1}, {20028, 0}};
    static constexpr ComboTableRow kInstalledRows[] = {{6503, 0}, {6502, 1}};
    static constexpr ComboTableRow kOnOffRows[] = {{4001, 1}, {4002, 0}};
    FillComboFromTable(resources, ::GetDlgItem(page, kChangeTray), kChangeTrayRows, 2);
    for (int id : {kLargeCapacity, kInnerTray, kHdd, kPunch, kStaple, kDuplex})
        FillComboFromTable(resources, ::GetDlgItem(page, id), kInstalledRows, 2);
    FillComboFromTable(resources, ::GetDlgItem(page, kDept), kOnOffRows, 2);

    // The labels the model names; a two-line label grows upwards.
    for (const auto& [key, label] : {std::pair<WORD, int>{6, kHddLabel}, {7, kFinisherLabel}}) {
        ModelAnswer id(model, MI_RESOURCE_IDS, key, 1);
        // Without a label id from the model the template's own text stays; the same goes for an id
        // whose string is empty.
        if (!id.Has(0, 4) || id.I16(2) == 0) continue;
        const std::u16string text = Text(static_cast<UINT>(id.U16(2)));
        if (text.empty()) continue;
        HWND w = ::GetDlgItem(page, label);
        ::SetWindowTextW(w, text.c_str());
        if (text.find(u'\n') != std::u16string::npos) {
            RECT r{};
            ::GetWindowRect(w, &r);
            ::MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
            // Doubling the height while moving the top up by half of it keeps the label centred on
            // its row: a label 16 high at 100 becomes 32 high at 92, and its middle stays at 108.
            const int h = r.bottom - r.top;
            ::SetWindowPos(w, nullptr, r.left, r.top - h / 2, r.right - r.left, 2 * h,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }

    HWND finisher = ::GetDlgItem(page, kFinisher);
    ::SendMessageW(finisher, CB_RESETCONTENT, 0, 0);
    auto addFinisher = [&](const std::u16string& text, LONG_PTR data) {
        const LRESULT i =
            ::SendMessageW(finisher, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        // A failed insertion returns a negative code, which must not be used as an item index.
        if (i >= 0) ::SendMessageW(finisher, CB_SETITEMDATA, static_cast<WPARAM>(i), data);
    };
    // The row for no finisher is added by hand only when the table has no such entry; otherwise
    // the loop below adds it, and it would appear twice.
    if (table && !table->FindEntry(kOptionFinisher, uispec::kNoFinisherId))
        addFinisher(Text(4601), uispec::kNoFinisherId);
    for (DWORD i = 0; table && i < table->count; ++i) {
        const InstalledOptionEntry& e = table->entries[i];
        // The low word of modelFlags is the string id of the finisher's name, and the item data is
        // the option id by which OnFinisherChange installs it.
        if (e.optionType == kOptionFinisher)
            addFinisher(Text(static_cast<UINT>(static_cast<WORD>(e.modelFlags))), e.optionId);
    }

    // The lists must be filled before UpdateControls runs, because it selects by item data and
    // finds nothing in an empty list.
    FillMemoryList();
    UpdateControls();

    Show(page, kAutoConfiguration, TRUE);
    Show(page, kSupportContacts, c->supportContactsEnabled != 0);
    Enable(page, kSupportContacts, c->supportContactsEnabled != 0);
    for (int id : {kTrayEdit, kTrayRange, kTrayLabel}) {
        Show(page, id, trayCountEditable);
        Enable(page, id, trayCountEditable);
    }
    return TRUE;
}

// Each row names up to four controls that belong together, with 0 for an unused place, and the
// flag that decides whether the row is shown.
void CDevice::ArrangeRows() {
    const ControlRow rows[] = {
        {{kTrayEdit, kTrayLabel, kTraySpin, kTrayRange}, trayCountEditable},
        {{kLargeCapacity, kLargeCapacityLabel, 0, 0}, largeCapacityOffered},
        {{kDuplex, kDuplexLabel, 0, 0}, duplexOffered},
        {{kHdd, kHddLabel, 0, 0}, hddRowShown},
        {{kMemory, kMemoryLabel, 0, 0}, memoryOffered},
        {{kFinisher, kFinisherLabel, 0, 0}, finisherOffered},
        {{kPunch, kPunchLabel, 0, 0}, punchChoice},
        {{kStaple, kStapleLabel, 0, 0}, stapleChoice},
        {{kInnerTray, kInnerTrayLabel, 0, 0}, innerTrayOffered},
        {{kDept, kDeptLabel, 0, 0}, deptCounterOffered},
        {{kChangeTray, kChangeTrayLabel, 0, 0}, changePaperTrayOffered},
    };
    // The 11 is the number of rows in the array and has to change with it.
    ShowControlRows(m_hWnd, rows, 11, TRUE);
}

// Builds the size list from the model's memory values and module records. The item data is the
// total in the unit shown, which OnMemoryChange passes on to pick the matching modules.
void CDevice::FillMemoryList() {
    HWND combo = ::GetDlgItem(m_hWnd, kMemory);
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    if (!context_) return;
    ModelAnswer values(&context_->modelBinding, MI_MEMORY, 0, 1);
    uint64_t base = values.U32(0);
    const uint64_t maximum = values.U32(12);
    int freeSlots = 2;
    std::vector<uint64_t> modules;
    ModelAnswer records(&context_->modelBinding, MI_MEMORY, 0, 2);
    for (uint64_t off = 0; records.Has(off, kModuleRecordSize); off += kModuleRecordSize) {
        const DWORD flags = records.U32(off + 8);
        const uint64_t size = records.U32(off + 4);
        // A built-in module replaces the base size and takes one of the two slots, so the list
        // then offers the base alone or with one more module. Two such records leave no free slot,
        // and only the base remains.
        if ((flags & 0x3) == 2) {  // built in
            base = size;
            --freeSlots;
        } else if (flags & 0x1) {
            modules.push_back(size);
        }
    }
    const std::u16string format = Text(6518);
    for (DWORD mb : uispec::MemoryCandidates(base, maximum, freeSlots, modules)) {
        const std::u16string text = FillConversions(format, {Decimal(mb)});
        const LRESULT i =
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        if (i >= 0)
            ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(mb));
    }
}

// Copies the table into the controls and changes nothing in the table, so it can run after any
// edit. It needs the lists filled and leaves them as they are.
void CDevice::UpdateControls() {
    UiSessionContext* c = context_;
    HWND page = m_hWnd;
    if (!c || !page || !c->installedOptions) return;
    InstalledOptionTable* t = c->installedOptions;
    const BOOL was = updating_;
    // Setting a combo selection by message raises no change notification, but setting the edit's
    // text does. Without the guard OnTrayCountChange would answer the page's own text by rewriting
    // the tray entries.
    updating_ = TRUE;

    Select(page, kDuplex, CountInstalled(kOptionDuplex) > 0 ? 1 : 0);
    Enable(page, kDuplex, duplexOffered);
    Select(page, kHdd, CountInstalled(kOptionHdd) > 0 ? 1 : 0);
    Enable(page, kHdd, hddOffered);
    Enable(page, kHddLabel, hddOffered);

    const InstalledOptionEntry* finisher = t->FindInstalledFinisher(0, 0);
    BOOL punchFree = FALSE, stapleFree = FALSE;
    if (finisher) {
        Select(page, kFinisher, finisher->optionId);
        Select(page, kPunch, (finisher->installed & kPunchBit) ? 1 : 0);
        Select(page, kStaple, (finisher->installed & kStapleBit) ? 1 : 0);
        // The fixed kinds of the installed finisher lock its combo box: with kind 1 or -1 the
        // value is shown but cannot be changed.
        punchFree = IsUnitChoice(FinisherKind(finisher->optionId, 48));
        stapleFree = IsUnitChoice(FinisherKind(finisher->optionId, 50));
    } else {
        Select(page, kFinisher, uispec::kNoFinisherId);
        Select(page, kPunch, 0);
        Select(page, kStaple, 0);
    }
    Enable(page, kFinisher, finisherOffered);
    Enable(page, kPunch, punchChoice && punchFree);
    Enable(page, kPunchLabel, punchChoice && punchFree);
    Enable(page, kStaple, stapleChoice && stapleFree);
    Enable(page, kStapleLabel, stapleChoice && stapleFree);

    if (c->capabilities) Select(page, kMemory, c->capabilities->GetInstalledMemorySize());
    Enable(page, kMemory, memoryOffered);

    // The shown number is the standard trays plus the installed feeder trays: 2 standard trays and
    // 2 of 3 feeders installed give 4. Tray numbers passed to GetOptionalTrayId start at 1.
    int trays = standardTrays;
    for (int n = 1; n <= feederTrays; ++n) {
        const InstalledOptionEntry* e =
            t->FindEntry(kOptionTray, uispec::GetOptionalTrayId(&c->modelBinding, n));
        if (e && e->installed) ++trays;
    }
    if (trayEdit.m_hWnd) {
        // The text is replaced only when it differs, so an equal number leaves the caret where the
        // user has it. Empty text reads as 0 and needs its own test, or a count of 0 would leave
        // the box blank.
        if (EditNumber(trayEdit.m_hWnd) != trays || WindowText(trayEdit.m_hWnd).empty())
            trayEdit.SetWindowText(Decimal(trays).c_str());
        trayEdit.EnableWindow(optionalTraysOffered);
    }

    const InstalledOptionEntry* large =
        t->FindEntry(kOptionTray, uispec::GetLargeCapacityTrayId(&c->modelBinding));
    Select(page, kLargeCapacity, large && large->installed ? 1 : 0);
    Enable(page, kLargeCapacity, largeCapacityOffered);
    const InstalledOptionEntry* inner =
        t->FindEntry(kOptionInnerTray, uispec::GetInnerTrayId(&c->modelBinding));
    Select(page, kInnerTray, inner && inner->installed ? 1 : 0);
    Enable(page, kInnerTray, innerTrayOffered);

    Select(page, kChangeTray, t->changePaperTray);
    Select(page, kDept, CountInstalled(kOptionDept) > 0 ? 1 : 0);
    updating_ = was;
}

void CDevice::Changed() {
    NotifySettingsChanged(TRUE, FALSE);
}

// Only marks the picture for painting. It is drawn from the page's controls and not from the
// table, so a handler that changes the table by other means has to run UpdateControls as well.
void CDevice::RepaintPicture() {
    if (HWND picture = ::GetDlgItem(m_hWnd, kPicture)) ::InvalidateRect(picture, nullptr, FALSE);
}

BOOL CDevice::OnSetActive() {
    if (context_) {
        ModelAnswer kinds(&context_->modelBinding, MI_DEVICE_QUERY, 0, 1);
        BOOL supported = FALSE;
        if (kinds.Has(0, 4)) {
            // The word is a local copy because ApplyDefaultPortKinds may change it. When the model
            // gives no answer, supported stays FALSE and the button is disabled.
            DWORD word = kinds.U32(0);
            uispec::ApplyDefaultPortKinds(&context_->modelBinding, &word);
            supported = uispec::IsPortKindSupported(&context_->portInfo, word);
        }
        Enable(m_hWnd, kAutoConfiguration, supported);
    }
    return CPropPage::OnSetActive();
}

// Resets two settings when a unit has been added since the page was created: with no hard disk at
// the opening and one now, a nonzero driverCopies becomes 0, and a duplex unit does the same for
// duplexType. Removing a unit changes nothing here. The result tells OnOK whether the DEVMODE
// needs writing back.
BOOL CDevice::AdjustPerUserDevmode(DEVMODEW* devmode) {
    // The block is about to be read as a DriverDevmode, so its declared sizes must add up to
    // exactly that structure and it must pass the driver's own check.
    if (!devmode || devmode->dmSize + devmode->dmDriverExtra != sizeof(DriverDevmode) ||
        !uispec::IsDriverDevmode(devmode, sizeof(DriverDevmode)))
        return FALSE;
    PrivateDevmode& priv = reinterpret_cast<DriverDevmode*>(devmode)->priv;
    BOOL changed = FALSE;
    const int hdd = CountInstalled(kOptionHdd), duplex = CountInstalled(kOptionDuplex);
    if (hdd != initialHddCount && hdd > 0 && priv.driverCopies != 0) {
        priv.driverCopies = 0;
        changed = TRUE;
    }
    if (duplex != initialDuplexCount && duplex > 0 && priv.duplexType != 0) {
        priv.duplexType = 0;
        changed = TRUE;
    }
    return changed;
}

// Carries the new options into the session when the user leaves the page. The option rules are
// rebuilt from the capabilities before ResolveAndRefresh runs, so that it works with rules for the
// present options and not those from before the edit.
BOOL CDevice::OnKillActive() {
    if (UiSessionContext* c = context_) {
        AdjustPerUserDevmode(&c->devmode.dm);
        if (c->capabilities && c->constraints)
            uispec::BuildDeviceOptionRules(c->capabilities, c->constraints);
        if (c->capabilities && c->capabilities->options())
            c->capabilities->ValidateOptionSettings(nullptr, &c->devmode.dm);
        if (c->capabilities) c->capabilities->ApplyOptionDefaults(&c->defaultDevmode.dm);
        uispec::ResolveAndRefresh(c, nullptr, FALSE);
    }
    return CPropPage::OnKillActive();
}

void CDevice::OnOK() {
    UiSessionContext* c = context_;
    if (!c || !c->installedOptions) return;
    InstalledOptionTable* t = c->installedOptions;
    HANDLE printer = c->printer;
    uispec::SaveInstalledOptions(printer, t->entries, t->count);
    if (t->changePaperTraySupported) {
        DWORD one = 1;
        // Only the low byte is stored. The page's combo box supplies 0 or 1, so its choice fits.
        BYTE value = static_cast<BYTE>(t->changePaperTray & 0xFF);
        // The names are local arrays because the printer API takes them as non-const pointers.
        WCHAR sizeName[] = u"ChangePaperTraySize";
        WCHAR valueName[] = u"ChangePaperTray";
        SetPrinterDataW(printer, sizeName, REG_DWORD, reinterpret_cast<LPBYTE>(&one), sizeof one);
        SetPrinterDataW(printer, valueName, REG_BINARY, &value, 1);
    }
    {
        DWORD needed = 0;
        // The first call only asks for the size. Level 9 is the per-user default DEVMODE, which is
        // stored apart from the session's copy and so has to be adjusted separately.
        GetPrinterW(printer, 9, nullptr, 0, &needed);
        if (needed >= sizeof(PRINTER_INFO_9W)) {
            std::vector<BYTE> block(needed, 0);
            if (GetPrinterW(printer, 9, block.data(), needed, &needed)) {
                auto* info = reinterpret_cast<PRINTER_INFO_9W*>(block.data());
                BYTE* dm = reinterpret_cast<BYTE*>(info->pDevMode);
                // Only a DEVMODE that lies whole within the answer is touched.
                if (dm && dm >= block.data() &&
                    static_cast<size_t>(block.data() + block.size() - dm) >=
                        sizeof(DriverDevmode) &&
                    AdjustPerUserDevmode(info->pDevMode))
                    SetPrinterW(printer, 9, block.data(), 0);
            }
        }
    }
    if (c->formTrayTable) {
        // The trays are removed before saving, so the stored form table does not keep assignments
        // to trays that are no longer installed.
        c->formTrayTable->RemoveUninstalledTrays(t);
        c->formTrayTable->Save();
    }
    // DSPRINT_UPDATE refreshes the printer's published entry in the directory service. It comes
    // last, after the new options are stored.
    PRINTER_INFO_7W publish{nullptr, DSPRINT_UPDATE};
    SetPrinterW(printer, 7, reinterpret_cast<LPBYTE>(&publish), 0);
}

void CDevice::OnRestoreDefaults() {
    if (!context_ || !context_->installedOptions) return;
    // The table is reset first and the controls refreshed from it; the picture then reads the
    // refreshed controls.
    context_->installedOptions->ResetToModelDefaults();
    UpdateControls();
    RepaintPicture();
    Changed();
}

void CDevice::OnAutoConfiguration() {
    UiSessionContext* c = context_;
    if (!c || !c->installedOptions) return;
    InstalledOptionTable* t = c->installedOptions;
    HWND sheet = ::GetParent(m_hWnd);
    // The sheet is disabled during the query, so no other control can edit the table while the
    // answer is being written into it.
    if (sheet) ::EnableWindow(sheet, FALSE);
    HCURSOR previous = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    // A copy of the entries, not a pointer, since the query works on the same table. Comparing
    // size and bytes afterwards tells a changed configuration from an identical one, and only a
    // change is reported to the sheet.
    const std::vector<BYTE> before(
        reinterpret_cast<const BYTE*>(t->entries),
        reinterpret_cast<const BYTE*>(t->entries) + sizeof(InstalledOptionEntry) * t->count);
    const int r = uispec::QueryDeviceConfiguration(&c->modelBinding, t, c->portName);
    const std::u16string caption = Text(6500);
    HWND owner = sheet ? sheet : m_hWnd;
    if (r != 0) {
        ::MessageBoxW(owner, Text(6506).c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
    } else if (before.size() != sizeof(InstalledOptionEntry) * t->count ||
               (t->count && std::memcmp(before.data(), t->entries, before.size()) != 0)) {
        ::MessageBoxW(owner, Text(6505).c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION);
        Changed();
    } else {
        ::MessageBoxW(owner, Text(6504).c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION);
    }
    // Enabled before the focus is set, because a window inside a disabled parent cannot take the
    // focus.
    if (sheet) ::EnableWindow(sheet, TRUE);
    ::SetFocus(m_hWnd);
    ::SetCursor(previous);
    // Runs after a failed query too, so the controls show whatever the table now holds.
    UpdateControls();
    RepaintPicture();
}

void CDevice::OnSupportContacts() {
    OpenSupportLinkDialog(1);
}

void CDevice::OnHddChange() {
    if (updating_ || !context_ || !context_->installedOptions) return;
    if (InstalledOptionEntry* e = context_->installedOptions->GetNthEntry(kOptionHdd, 1))
        e->installed = Chosen(m_hWnd, kHdd) != 0;
    Changed();
}

void CDevice::OnFinisherChange() {
    UiSessionContext* c = context_;
    if (updating_ || !c || !c->installedOptions) return;
    const LONG_PTR chosen = GetComboSelData(::GetDlgItem(m_hWnd, kFinisher));
    if (chosen == CB_ERR) return;
    // All finishers are cleared first, so at most the chosen one is installed afterwards. The
    // punch and stapler choices are read from the combo boxes before UpdateControls resets those
    // to what the table then holds.
    c->installedOptions->UninstallAll(kOptionFinisher);
    if (c->capabilities)
        c->capabilities->InstallFinisher(static_cast<SHORT>(chosen), Chosen(m_hWnd, kPunch) != 0,
                                         Chosen(m_hWnd, kStaple) != 0);
    UpdateControls();
    RepaintPicture();
    Changed();
}

// The chosen finisher's punch or stapler bit follows its check box; false
// when the page is filling its controls or no finisher is chosen.
bool CDevice::SetFinisherUnit(int checkBox, DWORD bit) {
    UiSessionContext* c = context_;
    if (updating_ || !c || !c->installedOptions) return false;
    const LONG_PTR finisher = GetComboSelData(::GetDlgItem(m_hWnd, kFinisher));
    if (InstalledOptionEntry* e =
            finisher == CB_ERR
                ? nullptr
                : c->installedOptions->FindEntry(kOptionFinisher, static_cast<SHORT>(finisher))) {
        // Only the one bit is changed. Assigning 0 or 1, as the other handlers do, would wipe the
        // finisher's installed mark or its other unit.
        if (Chosen(m_hWnd, checkBox))
            e->installed |= bit;
        else
            e->installed &= ~bit;
    }
    return true;
}

void CDevice::OnPunchChange() {
    if (!SetFinisherUnit(kPunch, kPunchBit)) return;
    RepaintPicture();
    Changed();
}

void CDevice::OnStapleChange() {
    // No repaint here, unlike the punch handler.
    if (SetFinisherUnit(kStaple, kStapleBit)) Changed();
}

void CDevice::OnDuplexChange() {
    UiSessionContext* c = context_;
    if (updating_ || !c || !c->installedOptions) return;
    const BOOL installed = Chosen(m_hWnd, kDuplex) != 0;
    if (InstalledOptionEntry* e = c->installedOptions->GetNthEntry(kOptionDuplex, 1))
        e->installed = installed;
    // For models with this flag the default DEVMODE follows the unit at once: duplexType becomes 0
    // with the unit and 1 without it. The user's own settings wait for AdjustPerUserDevmode.
    if (c->defaultDevmode.priv.modelFeatures1 & kDuplexFollowsUnit)
        c->defaultDevmode.priv.duplexType = installed ? 0 : 1;
    Changed();
}

void CDevice::OnDeptCounterChange() {
    if (updating_ || !context_ || !context_->installedOptions) return;
    if (InstalledOptionEntry* e = context_->installedOptions->GetNthEntry(kOptionDept, 1))
        e->installed = Chosen(m_hWnd, kDept) != 0;
    Changed();
}

void CDevice::OnMemoryChange() {
    UiSessionContext* c = context_;
    if (updating_ || !c || !c->installedOptions) return;
    const LONG_PTR mb = GetComboSelData(::GetDlgItem(m_hWnd, kMemory));
    // With nothing selected the installed modules stay as they are. Going through Chosen would
    // turn that state into a request for size 0.
    if (mb == CB_ERR) return;
    uispec::SelectMemoryModulesForSize(&c->modelBinding, c->installedOptions,
                                       static_cast<DWORD>(mb));
    Changed();
}

void CDevice::OnLargeCapacityChange() {
    UiSessionContext* c = context_;
    if (updating_ || !c || !c->installedOptions) return;
    // The large capacity tray has the same option type as the feeder trays and is told apart by
    // its id alone.
    if (InstalledOptionEntry* e = c->installedOptions->FindEntry(
            kOptionTray, uispec::GetLargeCapacityTrayId(&c->modelBinding)))
        e->installed = Chosen(m_hWnd, kLargeCapacity) != 0;
    RepaintPicture();
    Changed();
}

void CDevice::OnInnerTrayChange() {
    UiSessionContext* c = context_;
    if (updating_ || !c || !c->installedOptions) return;
    if (InstalledOptionEntry* e = c->installedOptions->FindEntry(
            kOptionInnerTray, uispec::GetInnerTrayId(&c->modelBinding)))
        e->installed = Chosen(m_hWnd, kInnerTray) != 0;
    RepaintPicture();
    Changed();
}

void CDevice::OnChangePaperTrayChange() {
    UiSessionContext* c = context_;
    if (updating_ || !c || !c->installedOptions || !changePaperTrayOffered) return;
    const LONG_PTR v = GetComboSelData(::GetDlgItem(m_hWnd, kChangeTray));
    if (v == CB_ERR) return;
    c->installedOptions->changePaperTray = static_cast<DWORD>(v);
    UpdateControls();
    Changed();
}

// Turns the number in the edit into installed feeder trays, while typing as well as from the spin.
// The text itself is left alone here, so the user can finish typing; OnTrayCountKillFocus corrects
// it.
void CDevice::OnTrayCountChange() {
    UiSessionContext* c = context_;
    if (updating_ || !c || !c->installedOptions || !trayEdit.m_hWnd) return;
    int lower = 0, upper = 0;
    traySpin.GetRange(lower, upper);
    // The edit may hold a number the spin's range refuses until it loses
    // the focus: the trays follow the nearest allowed count.
    const int count = std::clamp(EditNumber(trayEdit.m_hWnd), lower, std::max(lower, upper));
    // Trays are installed from the first one up, without gaps. With 2 standard trays and a count
    // of 4, n is 2: feeders 1 and 2 are set and any later one is cleared. At the standard count n
    // is 0 and all are cleared.
    const int n = count - standardTrays;
    for (int i = 0; i < feederTrays; ++i) {
        if (InstalledOptionEntry* e = c->installedOptions->FindEntry(
                kOptionTray, uispec::GetOptionalTrayId(&c->modelBinding, i + 1)))
            e->installed = i < n ? 1 : 0;
    }
    RepaintPicture();
    Changed();
}

void CDevice::OnTrayCountKillFocus() {
    if (!trayEdit.m_hWnd) return;
    const int v = EditNumber(trayEdit.m_hWnd);
    const int lower = standardTrays, upper = standardTrays + feederTrays;
    // A number outside the range becomes the nearer limit: with 1 standard and 3 feeder trays, 0
    // turns into 1 and 9 into 4. Setting the text raises the change notification, so
    // OnTrayCountChange brings the table in line with it.
    if (v < lower || v > upper || WindowText(trayEdit.m_hWnd).empty())
        trayEdit.SetWindowText(Decimal(v < lower ? lower : upper).c_str());
}

void CDevice::OnHelp() {
    const int topic = GetHelpTopic(300);
    // A topic of 0 means the page has no help entry, and nothing is opened.
    if (topic && context_) ShowHelpTopic(nullptr, context_->helpFile, HH_HELP_CONTEXT, topic);
}
