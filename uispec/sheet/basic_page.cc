/*
 * Runs the sheet's Basic page. A handler reads one control, writes the choice into the working
 * DEVMODE, marks the sheet changed, calls ResolveAndRefresh and then has UpdateControls redraw the
 * page from whatever the DEVMODE holds by then. OnInitDialog asks the model once what it offers
 * and fills the lists; OnSetActive refreshes the rest, so selections are set there and not at
 * creation. The updating_ flag keeps text that the page writes itself from being taken for an
 * edit. The layout buttons, custom papers, cover pages and duplex options go through modal
 * dialogs, each with a copy of the earlier DEVMODE to compare against.
 */
#include "basic_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "basic_dialogs.h"
#include "custom_paper.h"
#include "dialog_helpers.h"
#include "help.h"
#include "layout_dialogs.h"
#include "mdlspec/modelspec.h"
#include "paper_combo.h"
#include "text_format.h"
#include "uispec/src/capabilities.h"
#include "winplat/htmlhelp.h"
#include "uispec/src/devmode_reviser.h"
#include "uispec/src/devmode_tracker.h"
#include "uispec/src/kinsoku.h"
#include "uispec/src/locale_decimal.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/paper_queries.h"
#include "uispec/src/user_paper.h"

using uispec::ModelAnswer;
using uispec::UiSessionContext;

namespace {

// The six layout button ids, 133 to 138, must stay consecutive with none first and poster last:
// the message map sends the whole range to OnLayoutButton.
constexpr int kPaperSource = 122, kMediaType = 120, kMediaLabel = 119, kOutputPaper = 118,
              kPaperSize = 112, kCustomPaper = 113, kOrientation = 115, kCoverPage = 123,
              kDuplexLabel = 124, kDuplex = 125, kMarginLabel = 126, kMarginEdit = 127,
              kMarginSpin = 128, kMarginRange = 129, kDuplexOptions = 130, kLayoutName = 132,
              kLayoutNoneButton = 133, kLayoutNupButton = 134, kLayoutBookletButton = 135,
              kLayoutFitButton = 136, kLayoutZoomButton = 137, kLayoutPosterButton = 138,
              kArrow = 139, kRestore = 142;
constexpr UINT kIdHelp = 57670;
constexpr int kSheetHelpButton = 9, kSheetApplyButton = 12321;

// Private feature bits of the model that the page reads.
constexpr DWORD kRotate180 = 0x2;           // modelFeatures1
constexpr DWORD kDuplexTypeChoice = 0x200;  // modelFeatures1
constexpr DWORD kFitFeature = 0x1, kZoomFeature = 0x2, kBookletFeature = 0x4, kNupFeature = 0x8,
                kPosterFeature = 0x10;        // modelFeatures2
constexpr DWORD kDuplexNoticeFeature = 0x10;  // modelFeatures3
// The one blocking trigger that UpdateDuplexList tolerates when it decides whether the list gets
// its "with margin" items.
constexpr SHORT kTriggerDuplex = 225;

// Ties a button to the layoutMode value it stands for. The string nameId serves three times: as
// the button's text, as its tooltip and as the layout name shown on the page.
struct LayoutButton {
    int id;
    WORD layout;
    UINT nameId;
};
// In the order of the page's buttons and their icons 2200-2205.
constexpr LayoutButton kLayoutButtons[6] = {
    {kLayoutNoneButton, uispec::kLayoutNone, 4400},
    {kLayoutNupButton, uispec::kLayoutNup, 4600},
    {kLayoutBookletButton, uispec::kLayoutBooklet, 4550},
    {kLayoutFitButton, uispec::kLayoutFit, 4500},
    {kLayoutZoomButton, uispec::kLayoutZoom, 4450},
    {kLayoutPosterButton, uispec::kLayoutPoster, 4650},
};

// The high word is dmOrientation, the low word rotate180: 0x20001 is landscape turned by 180
// degrees. The two unturned rows must come first, because UpdateControls drops the turned ones by
// passing a row count of 2.
constexpr ComboTableRow kOrientationChoices[4] = {
    {4050, 0x10000}, {4051, 0x20000}, {4052, 0x10001}, {4053, 0x20001}};

// Splits a list value as UpdateDuplexList builds it: 0x10002 gives duplex 2 with margin, plain 2
// the same without. The data pointer is the working DEVMODE given to SetIconCallback, so the cast
// holds only for a DriverDevmode.
int DuplexIcon(int value, void* data, const IconComboItem*) {
    return uispec::GetDuplexIconId(static_cast<const DriverDevmode*>(data),
                                   static_cast<SHORT>(value & 0xFFFF), (value >> 16) != 0);
}

// Gives the child's rectangle in the parent's client coordinates; the two corners are mapped as
// two points. For a missing child GetWindowRect fills in nothing, so the height comes out as 0 but
// the position means nothing, and callers must check the handle before they move anything.
RECT ChildRect(HWND parent, HWND child) {
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

}  // namespace

// --- CPaperArraw -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPaperArraw, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

void CPaperArraw::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    HINSTANCE resources = AfxGetResourceHandle();
    // The key colour is read once per control, from the top left pixel of bitmap 2530. The flag is
    // set before the load, so a failed load is not tried again and keyColor keeps the value it
    // had.
    if (!keyRead_) {
        keyRead_ = TRUE;
        if (HBITMAP key = LoadBitmapW(resources, MAKEINTRESOURCEW(2530))) {
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, key);
            keyColor = GetPixel(mem, 0, 0);
            // The bitmap must be out of the memory DC before DeleteObject, which fails on a bitmap
            // that is still selected.
            SelectObject(mem, old);
            DeleteDC(mem);
            DeleteObject(key);
        }
    }
    RECT r{};
    ::GetClientRect(m_hWnd, &r);
    // The page's own background behind the transparent part.
    HBRUSH background = reinterpret_cast<HBRUSH>(
        ::SendMessageW(::GetParent(m_hWnd), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                       reinterpret_cast<LPARAM>(m_hWnd)));
    ::FillRect(dc, &r, background ? background : ::GetSysColorBrush(COLOR_BTNFACE));
    // The arrow is loaded for each paint and deleted at once, so the control holds no GDI object
    // between paints.
    if (HBITMAP arrow = LoadBitmapW(resources, MAKEINTRESOURCEW(2500))) {
        DrawBitmapCentered(dc, (r.left + r.right) / 2, (r.top + r.bottom) / 2, arrow, keyColor);
        DeleteObject(arrow);
    }
    ::EndPaint(m_hWnd, &ps);
}

// --- Helpers -----------------------------------------------------------------------

namespace uispec {

// Callback for EnumChildWindows, which also walks into deeper windows. It sets foreign at the
// first direct child of the sheet that is neither a known button nor the tab; returning FALSE then
// ends the walk.
BOOL CALLBACK FindForeignSheetChild(HWND child, LPARAM search) {
    auto* s = reinterpret_cast<SheetChildSearch*>(search);
    if (!s) return FALSE;
    // Only the sheet's own children count; deeper windows are the pages'.
    if (::GetParent(child) != s->sheet) return TRUE;
    const int id = ::GetDlgCtrlID(child);
    // Children with id 0 are passed over as well, so a window without an id does not keep the
    // sheet from growing.
    if (id == 0 || id == IDOK || id == IDCANCEL || id == kSheetHelpButton ||
        id == kSheetApplyButton || (s->tab && id == ::GetDlgCtrlID(s->tab)))
        return TRUE;
    s->foreign = TRUE;
    return FALSE;
}

// Moves a rectangle up when it reaches below the usable screen, keeping its height and its left
// and right edges. It returns TRUE only if it changed the rectangle. With a screen of 0 to 1080
// and a taskbar from 1040, a rectangle from 300 to 1100 becomes 238 to 1038: 1040 - 800 - 2 is the
// new top.
BOOL KeepRectOnWorkArea(RECT* rect) {
    if (!rect) return FALSE;
    RECT desktop{};
    ::GetWindowRect(::GetDesktopWindow(), &desktop);
    LONG top = desktop.top, bottom = desktop.bottom;
    if (HWND tray = ::FindWindowW(u"Shell_traywnd", nullptr)) {
        RECT bar{};
        ::GetWindowRect(tray, &bar);
        // Only a taskbar that spans the full width along the bottom edge shortens the area; one at
        // the top or at a side leaves the desktop's bottom as the limit.
        if (bar.left <= desktop.left && bar.right >= desktop.right && bar.top > desktop.top &&
            bar.bottom >= desktop.bottom)
            bottom = bar.top;
    }
    // A rectangle that starts at or above the top of the screen cannot go higher and is left
    // alone, even if it is too tall.
    if (rect->top <= top || rect->bottom <= bottom) return FALSE;
    const LONG height = rect->bottom - rect->top;
    rect->top = std::max(top, bottom - height - 2);
    rect->bottom = rect->top + height;
    return TRUE;
}

// Tells OnLayoutButton that the selection is being moved by keyboard, so that stepping across the
// buttons does not open a dialog at each one. The high bit of GetKeyState means the key is down.
BOOL IsArrowKeyDown() {
    for (int vk : {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN})
        if (::GetKeyState(vk) & 0x8000) return TRUE;
    return FALSE;
}

}  // namespace uispec

// --- CPaperSet ---------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPaperSet, CProfilePropPage)
ON_CBN_SELCHANGE(kPaperSource, OnSourceChanged)
ON_CBN_SELCHANGE(kOutputPaper, OnOutputPaperChanged)
ON_CBN_SELCHANGE(kPaperSize, OnPaperChanged)
ON_CBN_SELCHANGE(kMediaType, OnMediaChanged)
ON_CBN_SELCHANGE(kDuplex, OnDuplexChanged)
ON_CBN_SELCHANGE(kOrientation, OnOrientationChanged)
ON_BN_CLICKED(kCustomPaper, OnCustomPaper)
ON_BN_CLICKED(kCoverPage, OnCoverPage)
ON_CONTROL_RANGE(BN_CLICKED, kLayoutNoneButton, kLayoutPosterButton, OnLayoutButton)
ON_BN_CLICKED(kDuplexOptions, OnDuplexOptions)
ON_BN_CLICKED(kRestore, OnRestoreDefaults)
ON_COMMAND(kIdHelp, OnHelpButton)
ON_WM_MEASUREITEM()
ON_EN_KILLFOCUS(kMarginEdit, OnMarginKillFocus)
ON_WM_VSCROLL()
ON_EN_CHANGE(kMarginEdit, OnMarginChanged)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

HBRUSH CPaperSet::OnCtlColor(CDC* dc, CWnd* window, UINT kind) {
    if (HBRUSH grey = HandleCtlColor(m_hWnd, dc ? dc->m_hDC : nullptr,
                                     window ? window->m_hWnd : nullptr, kind))
        return grey;
    return CProfilePropPage::OnCtlColor(dc, window, kind);
}

CPaperSet::CPaperSet(UiSessionContext* context) : CProfilePropPage(100, context) {}

CPaperSet::~CPaperSet() {
    // The icons were loaded without LR_SHARED, so the page owns them; BM_SETIMAGE does not hand
    // them over to the buttons.
    for (HICON& icon : layoutIcons)
        if (icon) {
            DestroyIcon(icon);
            icon = nullptr;
        }
}

void CPaperSet::DoDataExchange(CDataExchange* dx) {
    CProfilePropPage::DoDataExchange(dx);
    // DDX_Control attaches each member to its control. Code that uses a member's m_hWnd depends on
    // this having run.
    DDX_Control(dx, kPaperSource, sourceCombo);
    DDX_Control(dx, kMediaType, mediaCombo);
    DDX_Control(dx, kOutputPaper, outputPaperCombo);
    DDX_Control(dx, kPaperSize, paperCombo);
    DDX_Control(dx, kDuplex, duplexCombo);
    DDX_Control(dx, kOrientation, orientationCombo);
    DDX_Control(dx, kArrow, arrow);
    DDX_Control(dx, kMarginSpin, marginSpin);
    DDX_Control(dx, kMarginEdit, marginEdit);
}

// Asks the constraint list whether a feature may take a value under the current settings. Without
// a constraint list everything is allowed.
BOOL CPaperSet::Allowed(SHORT feature, int value) {
    return !context_->constraints || !context_->constraints->IsValueForbidden(feature, value);
}

// Sets up what stays fixed while the page lives: the unit, what the model offers, the margin
// range, the icons and the captions. It selects nothing in the lists; UpdateControls does that on
// activation.
BOOL CPaperSet::OnInitDialog() {
    CProfilePropPage::OnInitDialog();
    if (!context_) return TRUE;
    UiSessionContext* c = context_;
    PrivateDevmode& priv = Working().priv;
    uispec::ModelBinding* model = &c->modelBinding;
    const uispec::CapabilityChecker* caps = c->capabilities;

    // Bit 2 of unitFlags chooses millimetres. The margin code below and in the handlers follows
    // this member and does not read the flag again.
    metric = (priv.unitFlags & 2) != 0;
    marginInList = caps && caps->HasDuplexMargin();

    // The margin a "with margin" item writes: the model's upper limit in
    // dots. Millimetres are whole as the model writes them; inches keep their
    // hundredths (an integer quotient would make 0.5 in. nothing).
    ModelAnswer limits(model, MI_DUPLEX_UNIT, 0, 4);
    {
        uispec::CMMInch length;
        if (metric) {
            // The answer holds tenths of a millimetre at offset 6 and hundredths of an inch at
            // offset 2. The fallbacks 500 and 200 thus mean 50 mm and 2 in. A limit of 255 tenths
            // becomes 25 mm, since the integer division drops the rest.
            const int max = limits.ok() ? limits.U16(6) : 500;
            length.SetMillimeters(max / 10, TRUE);
        } else {
            const int max = limits.ok() ? limits.U16(2) : 200;
            length.SetInches(max / 100.0, TRUE);
        }
        // The member is a SHORT, so the dots are held within its positive range before the cast.
        listMarginDots = static_cast<SHORT>(std::clamp<LONG>(length.dots, 0, 0x7FFF));
    }

    duplexOffered = caps && (caps->HasAutoDuplexMode() || caps->HasManualDuplexMode());
    rotateOffered = (priv.modelFeatures1 & kRotate180) != 0;

    if (preview.m_hWnd) {
        HWND restore = ::GetDlgItem(m_hWnd, kRestore);
        RECT pane = ChildRect(m_hWnd, preview.m_hWnd);
        RECT button = ChildRect(m_hWnd, restore);
        // Puts the restore button 3 pixels below the preview pane, but only if it would overlap
        // it. With the pane ending at 200 and the button at 180 the move is 23, to 203.
        if (restore && button.top < pane.bottom)
            MoveControlBy(m_hWnd, restore, 0, pane.bottom + 3 - button.top);
    }

    fitOffered = (priv.modelFeatures2 & kFitFeature) != 0;
    zoomOffered = (priv.modelFeatures2 & kZoomFeature) != 0;
    nupOffered = (priv.modelFeatures2 & kNupFeature) != 0;
    posterOffered = (priv.modelFeatures2 & kPosterFeature) != 0;
    noticeOffered = (priv.modelFeatures3 & kDuplexNoticeFeature) != 0;
    duplexTypeOffered = (priv.modelFeatures1 & kDuplexTypeChoice) != 0;
    coverOffered = ModelAnswer(model, MI_COVER_PAGES, 0, 2).ok();
    customPaperOffered = ModelAnswer(model, MI_CUSTOM_SIZE_LIMITS, 0, 1).U32(0) != 0;
    mediaSelectable = caps && caps->IsMediaTypeSelectable();

    FillPaperSizeCombo();
    FillComboFromFeatureList(c->resourceModule, mediaCombo.m_hWnd, c->mediaTypeValues);
    FillComboFromFeatureList(c->resourceModule, sourceCombo.m_hWnd, c->paperSourceValues);

    // Hides and disables together: a control that is only hidden could still be reached by its
    // mnemonic.
    auto show = [&](int id, BOOL on) {
        if (HWND w = ::GetDlgItem(m_hWnd, id)) {
            ::ShowWindow(w, on ? SW_SHOW : SW_HIDE);
            ::EnableWindow(w, on);
        }
    };
    show(kCoverPage, coverOffered);
    // The callback gets the address of the working DEVMODE, not a copy, so the icons follow the
    // settings. That address must stay valid while the combo is in use.
    duplexCombo.SetIconCallback(DuplexIcon, &Working());

    // The margin: its range, the spin's steps and what the box takes.
    marginSpin.SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(marginEdit.m_hWnd));
    marginMin = 0;
    if (metric)
        marginMax = limits.ok() ? static_cast<double>(limits.U16(6) / 10) : 50;
    else
        marginMax = limits.ok() ? limits.U16(2) / 100.0 : 2;
    std::u16string separator;
    uispec::GetDecimalSeparator(separator);
    {
        std::u16string pattern = LoadText(metric ? 4551 : 4552);
        std::u16string low, high;
        if (metric) {
            // The spin control counts whole steps, so this is the number of steps per unit: one
            // per millimetre, ten per inch. A spin position of 15 in inches is 1.5.
            spinScale = 1;
            low = FormatNumber("%d", marginMin);
            high = FormatNumber("%d", marginMax);
        } else {
            spinScale = 10;
            low = FormatNumber("%.1f", marginMin);
            high = FormatNumber("%.1f", marginMax);
            uispec::ToLocaleDecimal(low, separator);
            uispec::ToLocaleDecimal(high, separator);
        }
        ::SetDlgItemTextW(m_hWnd, kMarginRange, FillConversions(pattern, {low, high}).c_str());
    }
    // The small addend keeps a product that falls a hair below a whole number from being cut to
    // one step less. 2 in. gives 20.00001 and so 20.
    marginSpin.SetRange32(static_cast<int>(marginMin * spinScale),
                          static_cast<int>(marginMax * spinScale + 0.00001));
    marginLength.resolution = static_cast<SHORT>(priv.lengthResolution);
    marginEdit.decimalSeparator = separator;
    if (metric) {
        marginLength.millimeterFormat = u"%d";
        // Millimetres take no separator and at most two digits.
        marginEdit.integerOnly = TRUE;
        marginEdit.LimitText(2);
    } else {
        marginLength.inchFormat = u"%.1f";
        // Room for one digit, the locale's separator and one decimal, such as "1.5". The
        // separator's own length counts, as it need not be one character.
        marginEdit.LimitText(static_cast<int>(separator.size()) + 2);
    }

    show(kCustomPaper, customPaperOffered);
    show(kMediaLabel, mediaSelectable);
    show(kMediaType, mediaSelectable);

    // The margin has its own box only when the duplex list does not carry "with margin" items;
    // otherwise the page would offer the setting in two places.
    const BOOL marginBox = duplexOffered && !marginInList;
    for (int id : {kMarginLabel, kMarginEdit, kMarginRange, kMarginSpin})
        ::ShowWindow(::GetDlgItem(m_hWnd, id), marginBox ? SW_SHOW : SW_HIDE);
    if (!duplexOffered) {
        for (int id : {kDuplex, kDuplexLabel, kLayoutBookletButton})
            ::ShowWindow(::GetDlgItem(m_hWnd, id), SW_HIDE);
    }

    HINSTANCE resources = c->resourceModule ? c->resourceModule : AfxGetResourceHandle();
    // The index ties icon 2200 + i to row i of kLayoutButtons, so the table and the icon resources
    // must change together.
    for (int i = 0; i < 6; ++i) {
        layoutIcons[i] = static_cast<HICON>(
            LoadImageW(resources, MAKEINTRESOURCEW(2200 + i), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
        if (HWND b = ::GetDlgItem(m_hWnd, kLayoutButtons[i].id))
            ::SendMessageW(b, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(layoutIcons[i]));
    }
    ControlRow rows[6];
    for (int i = 0; i < 6; ++i) {
        rows[i] = ControlRow{{kLayoutButtons[i].id, 0, 0, 0}, TRUE};
        // Only the booklet button can drop out here, when there is no duplex. Layouts the model
        // lacks keep their buttons, which UpdateControls then disables.
        if (kLayoutButtons[i].id == kLayoutBookletButton) rows[i].enabled = duplexOffered;
    }
    // The buttons in their order on the page: none, pages, booklet, zoom,
    // fit, poster.
    const ControlRow ordered[6] = {rows[0], rows[1], rows[2], rows[4], rows[3], rows[5]};
    ShowControlRows(m_hWnd, ordered, 6, FALSE);
    if (!toolTip_.m_hWnd) {
        toolTip_.Create(this);
        toolTip_.Activate(TRUE);
    }
    for (const LayoutButton& b : kLayoutButtons) {
        const std::u16string name = LoadText(b.nameId);
        ::SetDlgItemTextW(m_hWnd, b.id, name.c_str());
        if (CWnd* w = GetDlgItem(b.id)) toolTip_.AddTool(w, name.c_str());
    }
    return TRUE;
}

// Returns an empty text when the page has no localizer.
std::u16string CPaperSet::LoadText(UINT id) {
    LString s;
    if (localize_) localize_->LoadString(id, s);
    return s;
}

BOOL CPaperSet::OnSetActive() {
    if (context_) {
        const PrivateDevmode& priv = Working().priv;
        // Worked out on each activation and not in OnInitDialog, so a change made while another
        // page was in front is picked up here.
        bookletOffered = (priv.modelFeatures2 & kBookletFeature) && context_->capabilities &&
                         context_->capabilities->CanPrintBooklet();
        const BOOL options = (priv.modelFeatures1 & kDuplexTypeChoice) ||
                             (priv.modelFeatures3 & kDuplexNoticeFeature);
        ::ShowWindow(::GetDlgItem(m_hWnd, kDuplexOptions), options ? SW_SHOW : SW_HIDE);
        // UpdateControls writes into the margin box, which reports the change like typing. With
        // the flag set the handlers return before they touch the DEVMODE.
        updating_ = TRUE;
        UpdateControls(nullptr, FALSE);
        updating_ = FALSE;
        GrowSheetToFitPage();
    }
    return OnSetActiveBase();
}

// Rebuilds the list from the context's paper values, leaving out forbidden papers and those
// without a text. The selection is lost with the old items, so callers must select again
// afterwards.
void CPaperSet::FillPaperSizeCombo() {
    paperCombo.ResetContent();
    if (!context_) return;
    std::u16string separator;
    uispec::GetDecimalSeparator(separator);
    for (const uispec::FeatureValueNode* n = context_->paperSizeValues; n; n = n->next) {
        if (n->forbidden) continue;
        std::u16string text;
        FormatPaperText(text, &context_->modelBinding, context_->userPapers, n->value);
        if (text.empty()) continue;
        uispec::ToLocaleDecimal(text, separator);
        const int at = paperCombo.AddString(text.c_str());
        // The id is stored as an unsigned word. Paper ids sit in SHORT fields, and one above
        // 0x7FFF would be negative there and never match; the lookups by dmPaperSize cast the same
        // way.
        if (at >= 0)
            paperCombo.SetItemData(at, static_cast<DWORD_PTR>(static_cast<WORD>(n->value)));
    }
}

// Fills the duplex list and selects the current setting. An item's low word is dmDuplex and its
// high word says "with margin", which is how OnDuplexChanged and DuplexIcon take it apart. When
// the user's choice in this very list caused the update, the list is left alone.
void CPaperSet::UpdateDuplexList(HWND changed) {
    if (changed == duplexCombo.m_hWnd) return;
    UiSessionContext* c = context_;
    DriverDevmode& dm = Working();
    BOOL marginItems = FALSE;
    if (marginInList && c->constraints) {
        WORD blockers[8];
        const int n = c->constraints->GetBlockingTriggers(43, 1, blockers, 8);
        // Margin items appear if nothing blocks the margin, or if kTriggerDuplex is the only
        // blocker. That one does not count, because such an item sets dmDuplex together with the
        // margin.
        marginItems = n == 0 || (n == 1 && blockers[0] == kTriggerDuplex);
    }
    const BOOL open = duplexCombo.SendMessage(CB_GETDROPPEDSTATE) != 0;
    // While the list is dropped down its items stay as they are, so they do not change under the
    // user's pointer. Only the selection is set again.
    if (!open) {
        std::vector<IconComboItem> items;
        for (const uispec::FeatureValueNode* n = c->duplexValues; n; n = n->next)
            if (!n->forbidden) items.push_back({n->stringId, n->iconId, n->value, 0});
        if (marginItems) {
            // The count is fixed before the loop, since the loop appends to the same vector and
            // would otherwise copy its own copies. From 1, 2 and 3 it adds 0x10002 and 0x10003;
            // simplex has no second side and gets no margin item.
            const size_t plain = items.size();
            for (size_t i = 0; i < plain; ++i) {
                if (items[i].value == DMDUP_SIMPLEX) continue;
                IconComboItem copy = items[i];
                copy.value += 0x10000;
                ModelAnswer names(&c->modelBinding, MI_DUPLEX_UNIT,
                                  static_cast<WORD>(items[i].value), 5);
                // The margin item takes its own name if the answer reaches that far; otherwise it
                // keeps the plain item's name.
                if (names.Has(4, 2)) copy.stringId = names.I16(4);
                items.push_back(copy);
            }
        }
        if (!items.empty()) duplexCombo.SetItems(items.data(), static_cast<uint32_t>(items.size()));
    }
    int32_t value = dm.dm.dmDuplex;
    // Duplex 2 with any margin but zero selects 0x10002. If the list has no margin items the plain
    // value is used, as the marked one would match nothing.
    if (marginItems && dm.dm.dmDuplex != DMDUP_SIMPLEX)
        value = (dm.priv.duplexMargin ? 0x10000 : 0) | dm.dm.dmDuplex;
    duplexCombo.SelectValue(value);
}

void CPaperSet::ShowMarginText() {
    marginLength.dots = Working().priv.duplexMargin;
    marginLength.UpdateFromDots();
    // The text shown is the setting already: its change is no edit.
    const BOOL was = updating_;
    // The old value is put back afterwards, not FALSE, because OnSetActive calls this with the
    // flag already set and still needs it.
    updating_ = TRUE;
    marginLength.ShowInWindow(marginEdit.m_hWnd, metric);
    updating_ = was;
}

// Brings the whole page in line with the working DEVMODE. The window in changed is the combo the
// user just used, or null, and matters only to UpdateDuplexList. With force the margin text is
// rewritten even while the user is in the box.
void CPaperSet::UpdateControls(HWND changed, BOOL force) {
    if (!context_ || !m_hWnd) return;
    UiSessionContext* c = context_;
    DriverDevmode& dm = Working();
    uispec::CKinsokuList* k = c->constraints;
    preview.InvalidatePreview();

    // Only lists whose entries depend on other settings are filled again; the rest keep the items
    // from OnInitDialog. This holds for media type and paper source below as well.
    if (k && k->IsDependentFeature(1)) FillPaperSizeCombo();
    SelectComboByData(paperCombo.m_hWnd, static_cast<WORD>(dm.dm.dmPaperSize));

    FillOutputPaperCombo(outputPaperCombo.m_hWnd, &c->modelBinding, &dm, c->paperSizeValues,
                         c->userPapers, TRUE, c->capabilities);
    SelectComboByData(outputPaperCombo.m_hWnd, dm.priv.outputPaperSize);

    if (k && k->IsDependentFeature(2))
        FillComboFromFeatureList(c->resourceModule, mediaCombo.m_hWnd, c->mediaTypeValues);
    SelectComboByData(mediaCombo.m_hWnd, static_cast<LONG_PTR>(dm.dm.dmMediaType));
    if (k && k->IsDependentFeature(3))
        FillComboFromFeatureList(c->resourceModule, sourceCombo.m_hWnd, c->paperSourceValues);
    SelectComboByData(sourceCombo.m_hWnd, static_cast<WORD>(dm.dm.dmDefaultSource));

    // The turned orientations need both the model's feature bit and the constraints' consent;
    // otherwise only the first two rows of the table are used.
    const int rows = rotateOffered && Allowed(7, 1) ? 4 : 2;
    FillComboFromTable(c->resourceModule, orientationCombo.m_hWnd, kOrientationChoices, rows);
    SelectComboByData(
        orientationCombo.m_hWnd,
        (static_cast<LONG_PTR>(static_cast<WORD>(dm.dm.dmOrientation)) << 16) | dm.priv.rotate180);

    UINT label = 4101;
    if (c->capabilities && c->capabilities->HasManualDuplexMode())
        label = dm.priv.duplexType == 1 ? 4108 : 4107;
    ::SetDlgItemTextW(m_hWnd, kDuplexLabel, LoadText(label).c_str());

    UpdateDuplexList(changed);

    // Rewriting the box while the user types would replace a half-typed number, so a box that has
    // the focus is left alone unless force is set.
    if (force || ::GetFocus() != marginEdit.m_hWnd) ShowMarginText();
    const BOOL marginOn = Allowed(43, 1);
    for (int id : {kMarginLabel, kMarginEdit, kMarginRange, kMarginSpin})
        ::EnableWindow(::GetDlgItem(m_hWnd, id), marginOn);

    const WORD layout = dm.priv.layoutMode;
    // Must follow the order of kLayoutButtons, since the loop uses one index for both. A paper
    // that is too large closes the way back to no layout; the other buttons need the model's
    // feature and the constraints' consent.
    const BOOL enabled[6] = {
        !uispec::IsPaperTooLarge(&c->modelBinding, dm.dm.dmPaperSize),
        nupOffered && Allowed(11, 1),
        bookletOffered && Allowed(10, 2),
        fitOffered && Allowed(12, 8),
        zoomOffered && Allowed(13, 16),
        posterOffered && Allowed(14, 4),
    };
    // Starts as the name of the "none" button, which is thus shown if layoutMode matches none of
    // the six.
    UINT nameId = 4400;
    for (int i = 0; i < 6; ++i) {
        HWND b = ::GetDlgItem(m_hWnd, kLayoutButtons[i].id);
        ::EnableWindow(b, enabled[i]);
        const bool current = kLayoutButtons[i].layout == layout;
        ::SendMessageW(b, BM_SETCHECK, current ? BST_CHECKED : BST_UNCHECKED, 0);
        if (current) nameId = kLayoutButtons[i].nameId;
    }
    ::SetDlgItemTextW(m_hWnd, kLayoutName, LoadText(nameId).c_str());

    // The options button is live if either half of its dialog can be used. The duplex type counts
    // only when the model's answer for the current dmDuplex has bit 0x100 set, so changing the
    // duplex choice can switch the button.
    BOOL options = noticeOffered && Allowed(40, 1);
    if (!options && duplexTypeOffered && (Allowed(21, 0) || Allowed(21, 1))) {
        ModelAnswer unit(&c->modelBinding, MI_DUPLEX_UNIT, static_cast<WORD>(dm.dm.dmDuplex), 3);
        options = (unit.U16(4) & 0x100) != 0;
    }
    ::EnableWindow(::GetDlgItem(m_hWnd, kDuplexOptions), options);

    // Disabling the control that had the focus can leave the thread with none, and the keyboard
    // would go dead. The dialog then moves the focus on to the next control.
    if (!::GetFocus()) SendMessage(WM_NEXTDLGCTL, 0, FALSE);
}

// The common end of a change. The order matters: ResolveAndRefresh takes the DEVMODE for further
// work, so the controls are drawn after it and show the result, not the raw choice.
void CPaperSet::Commit(BOOL restart) {
    SettingsChanged(TRUE);
    uispec::ResolveAndRefresh(context_, &Working().dm, restart);
    UpdateControls(nullptr, FALSE);
}

// Brings the zoom into the range for the current papers and resolution, so it belongs after any
// change of paper. If no limits can be found the zoom stays as it is.
void CPaperSet::ClampZoom() {
    DriverDevmode& dm = Working();
    int low = 0, high = 0;
    if (uispec::GetZoomLimits(&context_->modelBinding, context_->userPapers, &dm,
                              dm.dm.dmPrintQuality, &low, &high))
        dm.priv.zoomPercent = static_cast<SHORT>(std::clamp<int>(dm.priv.zoomPercent, low, high));
}

void CPaperSet::OnSourceChanged() {
    if (!context_ || updating_) return;
    const LONG_PTR v = GetComboSelData(sourceCombo.m_hWnd);
    // CB_ERR means no item is selected; the DEVMODE then keeps its value. The other list handlers
    // do the same.
    if (v == CB_ERR) return;
    Working().dm.dmDefaultSource = static_cast<SHORT>(v);
    Commit(FALSE);
}

void CPaperSet::OnMediaChanged() {
    if (!context_ || updating_) return;
    const LONG_PTR v = GetComboSelData(mediaCombo.m_hWnd);
    if (v == CB_ERR) return;
    Working().dm.dmMediaType = static_cast<DWORD>(v);
    Commit(FALSE);
}

void CPaperSet::OnPaperChanged() {
    if (!context_ || updating_) return;
    const LONG_PTR v = GetComboSelData(paperCombo.m_hWnd);
    if (v == CB_ERR) return;
    DriverDevmode& dm = Working();
    dm.dm.dmPaperSize = static_cast<SHORT>(v);
    // For a standard paper the id alone gives the size. Set length and width bits would override
    // dmPaperSize, so they are cleared here and set only for user papers, whose size comes from
    // the user's list.
    if (static_cast<WORD>(dm.dm.dmPaperSize) < uispec::kFirstUserPaperId) {
        dm.dm.dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
    } else {
        dm.dm.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
        SHORT w = 0, l = 0;
        if (context_->userPapers && context_->userPapers->GetPaperSize(dm.dm.dmPaperSize, &w, &l)) {
            dm.dm.dmPaperWidth = w;
            dm.dm.dmPaperLength = l;
        }
    }
    // A new paper starts without an output size of its own. The next calls may then put one in for
    // an oversize paper and adjust the layout to it. The zoom comes last because its limits are
    // worked out from the DEVMODE they leave.
    dm.priv.outputPaperSize = 0;
    uispec::ReplaceOversizeOutputPaper(context_->printer, &context_->modelBinding,
                                       context_->userPapers, &dm);
    uispec::SyncFitToPaperLayout(&dm);
    ClampZoom();
    Commit(FALSE);
}

void CPaperSet::OnOutputPaperChanged() {
    if (!context_ || updating_) return;
    const LONG_PTR v = GetComboSelData(outputPaperCombo.m_hWnd);
    if (v == CB_ERR) return;
    DriverDevmode& dm = Working();
    dm.priv.outputPaperSize = static_cast<WORD>(v);
    // An output size and the fit layout go together: choosing a size with no layout turns fit on,
    // and choosing 0 turns fit off again. Other layouts, such as several pages per sheet, keep
    // their mode either way.
    if (dm.priv.outputPaperSize && dm.priv.layoutMode == uispec::kLayoutNone)
        dm.priv.layoutMode = uispec::kLayoutFit;
    else if (!dm.priv.outputPaperSize && dm.priv.layoutMode == uispec::kLayoutFit)
        dm.priv.layoutMode = uispec::kLayoutNone;
    // This also covers 0, no output size. Explicit dimensions and their flag belong to user papers
    // alone, so leftovers from an earlier user paper are cleared.
    if (dm.priv.outputPaperSize < uispec::kFirstUserPaperId) {
        dm.priv.outputPaperWidth = dm.priv.outputPaperLength = 0;
        dm.priv.modelFeatures1 &= ~uispec::kOutputPaperCustomSize;
    } else {
        SHORT w = 0, l = 0;
        if (context_->userPapers)
            context_->userPapers->GetPaperSize(static_cast<SHORT>(dm.priv.outputPaperSize), &w, &l);
        dm.priv.outputPaperWidth = static_cast<WORD>(w);
        dm.priv.outputPaperLength = static_cast<WORD>(l);
        dm.priv.modelFeatures1 |= uispec::kOutputPaperCustomSize;
    }
    ClampZoom();
    Commit(FALSE);
}

void CPaperSet::OnOrientationChanged() {
    if (!context_ || updating_) return;
    const LONG_PTR v = GetComboSelData(orientationCombo.m_hWnd);
    if (v == CB_ERR) return;
    DriverDevmode& dm = Working();
    // Undoes the packing of kOrientationChoices: 0x20001 gives orientation 2 and rotate180 1.
    const SHORT orientation = static_cast<SHORT>((v >> 16) & 0xFFFF);
    const bool turned = orientation != dm.dm.dmOrientation;
    dm.dm.dmOrientation = orientation;
    dm.priv.rotate180 = static_cast<WORD>(v & 0xFFFF);
    // The page order for two pages goes back to 0 only when portrait and landscape change places.
    // Turning the same orientation by 180 degrees, 0x10000 to 0x10001, keeps it.
    if (turned && dm.priv.pagesPerSheet == 2) dm.priv.pageOrder = 0;
    uispec::NormalizePosterGrid(&dm);
    SettingsChanged(TRUE);
    uispec::ResolveAndRefresh(context_, &dm.dm, FALSE);
    UpdateControls(orientationCombo.m_hWnd, FALSE);
}

void CPaperSet::OnDuplexChanged() {
    if (!context_ || updating_) return;
    const int32_t v = duplexCombo.GetSelectedValue();
    if (v == CB_ERR) return;
    DriverDevmode& dm = Working();
    dm.dm.dmDuplex = static_cast<SHORT>(v & 0xFFFF);
    // 0x10002 stores duplex 2 and the list's margin; plain 2 sets the margin to 0. When the margin
    // has its own box the list says nothing about it and the value stays.
    if (marginInList) dm.priv.duplexMargin = (v >> 16) ? static_cast<WORD>(listMarginDots) : 0;
    SettingsChanged(TRUE);
    uispec::ResolveAndRefresh(context_, &dm.dm, FALSE);
    // Passing the combo makes UpdateDuplexList return at once, so the list is not rebuilt inside
    // its own notification.
    UpdateControls(duplexCombo.m_hWnd, FALSE);
}

// Runs on each change of the box's text, whether typed or written by OnVScroll. The value goes
// into the DEVMODE at once but is not held to the margin's range yet; OnMarginKillFocus does that
// when the user leaves the box.
void CPaperSet::OnMarginChanged() {
    if (!context_ || updating_) return;
    marginLength.ReadFromWindow(marginEdit.m_hWnd, metric);
    const double value = metric ? marginLength.millimeters : marginLength.inches;
    // Keeps the spin in step with the text. 1.5 in. gives 10 * 1.50001 + 0.000001, a little over
    // 15, and the cast cuts it to 15; without the addends a value just under 15 would end as 14.
    marginSpin.SendMessage(
        UDM_SETPOS32, 0,
        static_cast<LPARAM>(static_cast<WORD>(spinScale * (value + 0.00001) + 0.000001)));
    Working().priv.duplexMargin = static_cast<WORD>(std::clamp<LONG>(marginLength.dots, 0, 0xFFFF));
    Commit(FALSE);
}

void CPaperSet::OnMarginKillFocus() {
    if (!context_) return;
    const double v = metric ? marginLength.millimeters : marginLength.inches;
    // Holds the last value read to the range and shows it in the standard format. With a maximum
    // of 2 in., a typed 3.5 becomes 2.0.
    const double limited = std::max(marginMin, std::min(marginMax, v + 0.00001));
    if (metric)
        marginLength.SetMillimeters(limited, TRUE);
    else
        marginLength.SetInches(limited, TRUE);
    marginLength.ShowInWindow(marginEdit.m_hWnd, metric);
    // The DEVMODE still holds the number as typed, so a value outside the range has to be stored
    // again in its limited form.
    if (v + 0.00001 > marginMax || v < marginMin) {
        Working().priv.duplexMargin =
            static_cast<WORD>(std::clamp<LONG>(marginLength.dots, 0, 0xFFFF));
        Commit(FALSE);
    }
}

void CPaperSet::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
    if (bar && bar->m_hWnd == marginSpin.m_hWnd) {
        // The scale is a divisor below, and a zero would mean the page has not set up its unit
        // yet.
        if (spinScale) {
            const int position = static_cast<int>(marginSpin.SendMessage(UDM_GETPOS32));
            const double value = static_cast<double>(position) / spinScale;
            if (metric)
                marginLength.SetMillimeters(value, TRUE);
            else
                marginLength.SetInches(value, TRUE);
            // The text is written without setting updating_, on purpose for this path: the box's
            // change notice leads to OnMarginChanged, which stores the new margin. Nothing here
            // writes the DEVMODE.
            marginLength.ShowInWindow(marginEdit.m_hWnd, metric);
        }
        return;
    }
    CProfilePropPage::OnVScroll(code, pos, bar);
}

// Puts the focus on the button of the layout still in force. After a cancelled dialog it would
// otherwise stay on the button the user clicked.
void CPaperSet::FocusLayoutButton() {
    int id = kLayoutNoneButton;
    switch (Working().priv.layoutMode) {
        case uispec::kLayoutNup:
            id = kLayoutNupButton;
            break;
        case uispec::kLayoutBooklet:
            id = kLayoutBookletButton;
            break;
        case uispec::kLayoutPoster:
            id = kLayoutPosterButton;
            break;
        case uispec::kLayoutFit:
            id = kLayoutFitButton;
            break;
        case uispec::kLayoutZoom:
            id = kLayoutZoomButton;
            break;
    }
    if (HWND b = ::GetDlgItem(m_hWnd, id))
        SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(b), TRUE);
}

// Takes one of three ways: no layout is set at once, another layout opens its dialog, and the
// arrow keys set the layout directly. Each way ends with resolving and redrawing, so that after
// Cancel the checked button is again that of the layout in force.
void CPaperSet::OnLayoutButton(UINT id) {
    if (!context_ || updating_) return;
    HWND button = ::GetDlgItem(m_hWnd, static_cast<int>(id));
    // Acts only for a button that is now checked, so a notice from one that is not the choice has
    // no effect.
    if (!button || ::SendMessageW(button, BM_GETCHECK, 0, 0) != BST_CHECKED) return;
    DriverDevmode& dm = Working();
    const DriverDevmode before = dm;
    WORD layout = uispec::kLayoutNone;
    for (const LayoutButton& b : kLayoutButtons)
        if (b.id == static_cast<int>(id)) layout = b.layout;
    if (layout == uispec::kLayoutNone) {
        dm.priv.layoutMode = uispec::kLayoutNone;
        // The output size goes with the layout, the same pairing OnOutputPaperChanged keeps.
        dm.priv.outputPaperSize = 0;
        Commit(FALSE);
        return;
    }
    // -1 means no dialog was shown. DoModal returns it too when the dialog cannot be created, and
    // the layout is then set directly as with the arrow keys.
    INT_PTR result = -1;
    if (!uispec::IsArrowKeyDown()) {
        if (layout == uispec::kLayoutNup) {
            CPagesperSheetDlg dialog(context_, this);
            result = dialog.DoModal();
        } else {
            result = RunLayoutDialog(layout, this, context_);
        }
    }
    if (result == IDOK) {
        SettingsChangedSince(before);
    } else if (result != -1) {
        FocusLayoutButton();
    } else {
        // The arrow keys' road: the layout without its dialog.
        dm.priv.layoutMode = layout;
        // Fit needs an output size, so it starts with the paper's own: paper 9 gives output 9. The
        // custom size flag follows the DEVMODE's length and width bits, since the dimensions
        // copied here count only with it.
        if (layout == uispec::kLayoutFit && dm.priv.outputPaperSize == 0) {
            dm.priv.outputPaperSize = static_cast<WORD>(dm.dm.dmPaperSize);
            dm.priv.outputPaperWidth = static_cast<WORD>(dm.dm.dmPaperWidth);
            dm.priv.outputPaperLength = static_cast<WORD>(dm.dm.dmPaperLength);
            if (dm.dm.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH))
                dm.priv.modelFeatures1 |= uispec::kOutputPaperCustomSize;
            else
                dm.priv.modelFeatures1 &= ~uispec::kOutputPaperCustomSize;
            uispec::ReplaceOversizeOutputPaper(context_->printer, &context_->modelBinding,
                                               context_->userPapers, &dm);
        }
        // The dialog would have asked for a grid; without it an unusable one becomes 2 by 2.
        if (layout == uispec::kLayoutPoster && !uispec::IsValidPosterGrid(&dm))
            dm.priv.posterColumns = dm.priv.posterRows = 2;
        SettingsChanged(TRUE);
    }
    uispec::ResolveAndRefresh(context_, &dm.dm, TRUE);
    UpdateControls(nullptr, FALSE);
}

void CPaperSet::OnCustomPaper() {
    if (!context_) return;
    UiSessionContext* c = context_;
    DriverDevmode& dm = Working();
    const DriverDevmode before = dm;
    CCustomPaperlist dialog(c, this);
    dialog.selectedPaperId = static_cast<WORD>(dm.dm.dmPaperSize);
    const INT_PTR result = dialog.DoModal();
    // Tested apart from the result, because the user's paper list may have changed even if the
    // dialog was cancelled. FillPaperSizeCombo comes last, as it reads the lists refreshed before
    // it.
    if (dialog.changed) {
        uispec::RefreshCustomPaperOptions(&c->modelBinding, c->constraints, c->userPapers);
        uispec::RefreshFeatureLists(c);
        FillPaperSizeCombo();
    }
    // A standard paper the user kept stays when no entry was chosen.
    if (result == IDOK && dialog.selectedPaperId)
        dm.dm.dmPaperSize = static_cast<SHORT>(dialog.selectedPaperId);
    // Also entered after Cancel if the current paper is a user paper: its entry may have been
    // resized or removed in the dialog.
    if (result == IDOK || static_cast<WORD>(dm.dm.dmPaperSize) >= uispec::kFirstUserPaperId) {
        SHORT w = 0, l = 0;
        if (static_cast<WORD>(dm.dm.dmPaperSize) >= uispec::kFirstUserPaperId && c->userPapers &&
            c->userPapers->GetPaperSize(dm.dm.dmPaperSize, &w, &l)) {
            dm.dm.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
            dm.dm.dmPaperWidth = w;
            dm.dm.dmPaperLength = l;
        } else if (static_cast<WORD>(dm.dm.dmPaperSize) >= uispec::kFirstUserPaperId) {
            dm.dm.dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
            dm.dm.dmPaperSize =
                uispec::GetDefaultPaperSize(&c->modelBinding, (dm.priv.unitFlags & 2) != 0);
        }
        dm.priv.outputPaperSize = 0;
        uispec::ReplaceOversizeOutputPaper(c->printer, &c->modelBinding, c->userPapers, &dm);
        uispec::SyncFitToPaperLayout(&dm);
        ClampZoom();
    }
    SelectComboByData(paperCombo.m_hWnd, static_cast<WORD>(dm.dm.dmPaperSize));
    SettingsChangedSince(before);
    uispec::ResolveAndRefresh(context_, &dm.dm, FALSE);
    UpdateControls(nullptr, FALSE);
}

void CPaperSet::OnCoverPage() {
    if (!context_) return;
    const DriverDevmode before = Working();
    CCoverPageDlg dialog(context_, this);
    if (dialog.DoModal() == IDOK) {
        // Copied into place as a whole, so the DEVMODE's address, which the duplex combo's
        // callback holds, stays the same.
        std::memcpy(&Working(), &dialog.devmode, sizeof(DriverDevmode));
        // The tracker gets the new media type and source before ResolveAndRefresh runs, so for
        // these two it already agrees with the DEVMODE.
        if (uispec::CTrackDM* tracker = context_->devmodeTracker) {
            tracker->mediaType = Working().dm.dmMediaType;
            tracker->defaultSource = Working().dm.dmDefaultSource;
        }
        SettingsChangedSince(before);
        uispec::ResolveAndRefresh(context_, &Working().dm, TRUE);
        UpdateControls(nullptr, FALSE);
    } else {
        // After Cancel as well, since the dialog worked with the same context; it is resolved
        // again for the page's own, unchanged DEVMODE.
        uispec::ResolveAndRefresh(context_, &Working().dm, TRUE);
    }
    // Must come after UpdateControls, which enables controls by offer and constraint alone and
    // would undo the read-only state.
    ApplyReadOnlyMode();
}

void CPaperSet::OnDuplexOptions() {
    if (!context_) return;
    const DriverDevmode before = Working();
    CDupOpt dialog(context_, this);
    if (dialog.DoModal() == IDOK) {
        Working().priv.duplexType = static_cast<WORD>(dialog.duplexType);
        Working().priv.duplexNotice = static_cast<WORD>(dialog.duplexNotice);
        SettingsChangedSince(before);
        uispec::ResolveAndRefresh(context_, &Working().dm, TRUE);
    }
    // Runs after Cancel too, and before ApplyReadOnlyMode for the same reason as in OnCoverPage.
    UpdateControls(nullptr, FALSE);
    ApplyReadOnlyMode();
}

void CPaperSet::OnRestoreDefaults() {
    if (!context_) return;
    UiSessionContext* c = context_;
    DriverDevmode& dm = Working();
    // Which job fields are saved is the user's, not a setting of the sheet.
    const DWORD jobFieldsToSave = dm.priv.reserved9;
    uispec::DevmodeReviser reviser{};
    reviser.printer = c->printer;
    reviser.model = &c->modelBinding;
    reviser.checker = c->capabilities;
    reviser.constraints = c->constraints;
    reviser.userPapers = nullptr;
    // Copies at most 63 characters. The reviser was zeroed above, so whatever follows the last one
    // is already 0.
    for (int i = 0; i < 63 && c->portName[i]; ++i) reviser.portName[i] = c->portName[i];
    reviser.flags = 0;
    reviser.Revise(&c->defaultDevmode.dm, &dm.dm, 2);
    dm.priv.reserved9 = jobFieldsToSave;
    // The defaults are a new start, not an edit the tracker's rules follow
    // (it would turn duplex back to automatic after the jump, for one).
    if (c->devmodeTracker) c->devmodeTracker->Snapshot(&dm.dm);
    SettingsChanged(TRUE);
    uispec::ResolveAndRefresh(c, &dm.dm, TRUE);
    c->appliedSinceEdit = FALSE;
    // Forced, so the margin box shows the default even if the user is in it.
    UpdateControls(nullptr, TRUE);
}

void CPaperSet::OnHelpButton() {
    // The page's own topic, as the sheet's Help button shows it.
    const int topic = GetHelpTopic(100);
    if (context_ && topic) ShowHelpTopic(m_hWnd, context_->helpFile, HH_HELP_CONTEXT, topic);
}

// Makes the sheet, the tab and this page taller when the restore button does not fit below the
// preview pane. The full work is done once, while resizePending is set; later activations only
// give the page its height back.
void CPaperSet::GrowSheetToFitPage() {
    HWND sheet = ::GetParent(m_hWnd);
    if (!sheet || !preview.m_hWnd) return;
    HWND tab = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    if (!resizePending) {
        // The page has been set to a smaller height since it was grown. grownHeight is 0 if the
        // sheet was never enlarged, and then nothing is done.
        if (grownHeight && client.bottom < grownHeight) {
            RECT page = ChildRect(sheet, m_hWnd);
            ::SetWindowPos(m_hWnd, nullptr, 0, 0, page.right - page.left, grownHeight,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return;
    }
    // Cleared before measuring, so a page that fits already is not measured again on later
    // activations.
    resizePending = FALSE;
    uispec::SheetChildSearch search{sheet, tab, FALSE};
    if (tab)
        ::EnumChildWindows(sheet, uispec::FindForeignSheetChild, reinterpret_cast<LPARAM>(&search));
    const BOOL foreign = search.foreign;
    HWND restore = ::GetDlgItem(m_hWnd, kRestore);
    const RECT pane = ChildRect(m_hWnd, preview.m_hWnd);
    const RECT button = ChildRect(m_hWnd, restore);
    // With the pane ending at 300 and a button 23 high, 335 is needed; a page of 310 grows by 25.
    // The button goes to 303 and ends at 326, which leaves 9 pixels below it.
    const int needed = pane.bottom + (button.bottom - button.top) + 12;
    if (client.bottom >= needed) return;
    const int grow = needed - client.bottom;
    // A sheet with controls of its own is not resized, because only the known buttons would be
    // moved along. The restore button is still placed below the pane.
    const bool resize = tab && !foreign;
    if (resize) {
        auto taller = [&](HWND w, HWND parent) {
            RECT r{};
            ::GetWindowRect(w, &r);
            if (parent) ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
            ::SetWindowPos(w, nullptr, 0, 0, r.right - r.left, r.bottom - r.top + grow,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        };
        taller(sheet, nullptr);
        taller(tab, sheet);
        taller(m_hWnd, sheet);
        RECT now{};
        ::GetClientRect(m_hWnd, &now);
        grownHeight = now.bottom;
        // The sheet's own buttons sit below the tab and must go down by the same amount, or the
        // taller tab would cover them.
        for (int id : {IDOK, IDCANCEL, kSheetApplyButton, kSheetHelpButton})
            if (HWND b = ::GetDlgItem(sheet, id)) MoveControlBy(sheet, b, 0, grow);
    }
    if (restore) MoveControlBy(m_hWnd, restore, 0, pane.bottom + 3 - button.top);
    if (resize) {
        RECT r{};
        ::GetWindowRect(sheet, &r);
        // The sheet grew downwards and may now reach below the screen or under the taskbar. Only
        // its position is changed here, not its new size.
        if (uispec::KeepRectOnWorkArea(&r))
            ::SetWindowPos(sheet, nullptr, r.left, r.top, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}
