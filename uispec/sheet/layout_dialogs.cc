/*
 * Runs the modal dialogs for booklet, fit-to-paper, poster and zoom layouts. The shared base
 * copies the session's DEVMODE, handlers edit that copy, and OK assigns it back to the session, so
 * Cancel simply drops the copy. Initialisation has a fixed order: base initialisation, layout
 * mode, resolving, paper list and preview, then the first UpdateControls. After that, handlers
 * mostly store one value and call UpdateControls, which redraws the controls and preview from the
 * copy. The booklet gutter and poster overlap live in a LengthEditor instead and join the
 * session's DEVMODE only on OK.
 */
#include "layout_dialogs.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "dialog_helpers.h"
#include "help.h"
#include "localize.h"
#include "paper_combo.h"
#include "text_format.h"
#include "uispec/src/devmode_tracker.h"
#include "uispec/src/kinsoku.h"
#include "uispec/src/locale_decimal.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/paper_queries.h"
#include "uispec/src/printer_info.h"
#include "uispec/src/user_paper.h"
#include "winplat/htmlhelp.h"

using uispec::UiSessionContext;

namespace {

constexpr int kPreview = 424, kOutputPaper = 673, kSourcePaper = 675;
// Output paper values from here up are looked up among the user papers for their dimensions; lower
// values carry no dimensions of their own.
constexpr SHORT kFirstUserPaper = 456;
// Set together with a width and length in outputPaperWidth and outputPaperLength, and cleared when
// TakeOutputPaper zeroes them.
constexpr DWORD kOwnOutputPaperSize = 0x40;  // modelFeatures1
// Key into the constraint data; when an item exists under it, its list replaces the built-in
// booklet unit rows.
constexpr SHORT kFeatureBookletUnit = 39;

// Booklet
constexpr int kBindingGroup = 661, kLeftBinding = 662, kRightBinding = 663, kUnit = 665;
constexpr int kGutter = 667, kGutterSpin = 668, kGutterRange = 669, kMixed = 671;
// Fit
constexpr int kKeepAspect = 711, kAspectPicture = 712;
// Poster
constexpr int kStyleGroup = 811, kStyle1 = 812, kStyle4 = 815, kOverlap = 817;
constexpr int kOverlapSpin = 818, kOverlapRange = 819;
// Zoom
constexpr int kZoom = 862, kZoomSpin = 863, kPositionGroup = 864, kFirstPosition = 865;
// The position IDs must stay consecutive: 865 to 873 give the nine values 0 to 8 by subtraction,
// and the message map routes the whole range to one handler.
constexpr int kLastPosition = 873, kZoomRange = 874;

std::u16string LoadText(HMODULE module, UINT id) {
    LString s;
    CLocalize loc(module);
    loc.LoadString(id, s);
    return s;
}

// Gives a control's rectangle in the parent's client coordinates, so two controls of one dialog
// can be compared. Both corners are mapped in one call, which keeps left below right even when the
// parent is mirrored.
RECT ClientRect(HWND parent, HWND control) {
    RECT r{};
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

}  // namespace

// --- LengthEditor -------------------------------------------------------------------

void LengthEditor::Init(HWND dialog, int rangeId, WORD dots, WORD resolution, BOOL metricUnit,
                        int mmTenths, int inchHundredths, HMODULE resources) {
    // These defaults stand when the model reports no limit at all: 0 to 50 mm, or 0 to 2 inches.
    metric = metricUnit;
    minimum = 0;
    maximum = metric ? 50 : 2;
    // The model's limit, whole millimetres or inches (2.5 inches offer 2).
    if (mmTenths > 0 || inchHundredths > 0)
        maximum =
            metric ? static_cast<double>(mmTenths / 10) : static_cast<double>(inchHundredths / 100);
    // The spin control counts in whole numbers, so inches are scaled to tenths: a maximum of 2
    // inches becomes a spin range of 0 to 20, while millimetres map one to one.
    spinScale = metric ? 1 : 10;
    spin.SetRange(static_cast<short>(spinScale * minimum), static_cast<short>(spinScale * maximum));
    // The same separator serves the range text, the edit's input filter and the text limit below,
    // so it must be settled first; an empty answer falls back to a point.
    std::u16string separator;
    uispec::GetDecimalSeparator(separator);
    if (separator.empty()) separator = u".";
    const std::u16string range =
        metric ? FormatIntPair(LoadText(resources, 4551), static_cast<int>(minimum),
                               static_cast<int>(maximum))
               : FormatDecimalPair(LoadText(resources, 4552), minimum, maximum, separator);
    ::SetDlgItemTextW(dialog, rangeId, range.c_str());
    // Resolution and dots go in before UpdateFromDots, which derives the displayed length from
    // them.
    length.resolution = static_cast<SHORT>(resolution);
    length.dots = dots;
    length.UpdateFromDots();
    length.millimeterFormat = u"%d";
    length.inchFormat = u"%.1f";
    edit.integerOnly = metric;
    edit.decimalSeparator = separator;
    // Room for two digits in millimetres, such as 50, or two digits and the separator in inches,
    // such as 1.5.
    edit.SendMessage(EM_LIMITTEXT, metric ? 2 : 2 + separator.size());
    spin.SetBuddy(&edit);
}

// Turns the typed text into a length and moves the spin to match. It does not limit the value, so
// half-typed input is left alone until Clamp runs on focus loss or OK.
void LengthEditor::ReadTyped() {
    // Only the user's typing is read back: the text the dialog shows is
    // rounded, and reading it would move the stored dots on every refresh.
    if (!edit.m_hWnd || showing) return;
    length.ReadFromWindow(edit.m_hWnd, metric);
    const double value = metric ? length.millimeters : length.inches;
    // The small additions stop truncation from losing a step: 0.3 inches held as 0.2999999 gives
    // about 3.0001 after scaling and lands on 3, not 2.
    spin.SetPos(static_cast<WORD>(std::trunc(spinScale * (value + 0.00001) + 0.000001)));
}

// Converts a spin position back to a length: position 15 is 1.5 inches, or 15 mm in metric. The
// dialog must call UpdateControls afterwards to show it.
void LengthEditor::TakeSpin(int position) {
    // A zero scale would make the division below meaningless, so the position is ignored.
    if (!spinScale) return;
    const double value = static_cast<double>(position) / spinScale;
    if (metric)
        length.SetMillimeters(value, TRUE);
    else
        length.SetInches(value, TRUE);
}

void LengthEditor::Clamp() {
    // The nudge counters values held slightly low. At the upper limit it is cut off again: 50 mm
    // becomes 50.00001 and then exactly 50.
    double value = (metric ? length.millimeters : length.inches) + 0.00001;
    if (value > maximum) value = maximum;
    if (value < minimum) value = minimum;
    if (metric)
        length.SetMillimeters(value, TRUE);
    else
        length.SetInches(value, TRUE);
}

// Writing the text makes the edit send its change notification at once, inside this call. The flag
// makes ReadTyped ignore it, so the rounded text never replaces the stored dots.
void LengthEditor::Show() {
    if (!edit.m_hWnd) return;
    showing = TRUE;
    length.ShowInWindow(edit.m_hWnd, metric);
    showing = FALSE;
}

// --- The shared base ----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CLayoutDlgBase, CLocalDlg)
ON_WM_HELPINFO()
ON_WM_CONTEXTMENU()
ON_BN_CLICKED(23, OnHelp)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

HBRUSH CLayoutDlgBase::OnCtlColor(CDC* dc, CWnd* window, UINT kind) {
    // A brush from the helper wins; a null result hands the control to the default colouring.
    if (HBRUSH grey = HandleCtlColor(m_hWnd, dc ? dc->m_hDC : nullptr,
                                     window ? window->m_hWnd : nullptr, kind))
        return grey;
    return CLocalDlg::OnCtlColor(dc, window, kind);
}

CLayoutDlgBase::CLayoutDlgBase(UINT templateId, CWnd* parent, UiSessionContext* context)
    : CLocalDlg(templateId, parent), context_(context) {
    // Without a context the copy stays all zero, and the derived OnInitDialog methods return
    // before using the context.
    std::memset(&devmode_, 0, sizeof devmode_);
    if (context_) devmode_ = context_->devmode;
}

CLayoutDlgBase::~CLayoutDlgBase() {
    for (HICON icon : icons_) DestroyIcon(icon);
    if (toolTip.m_hWnd) toolTip.DestroyWindow();
}

// The combo and preview get their windows here, during the base OnInitDialog. Derived dialogs
// therefore call that first, before SetupPaperAndPreview uses either.
void CLayoutDlgBase::DoDataExchange(CDataExchange* dx) {
    CLocalDlg::DoDataExchange(dx);
    DDX_Control(dx, kOutputPaper, outputPaperCombo);
    DDX_Control(dx, kPreview, preview);
}

// Call this after the layout mode is set and the DEVMODE resolved, because the paper name and the
// list are built from the copy at that moment. The preview gets a pointer into the copy, so later
// edits need only an InvalidatePreview.
void CLayoutDlgBase::SetupPaperAndPreview(BOOL withChecker, BOOL sameAsPaperItem) {
    if (!context_) return;
    std::u16string name;
    uispec::GetPaperName(&name, &context_->modelBinding, devmode_.dm.dmPaperSize,
                         context_->userPapers, context_->localizer);
    ::SetDlgItemTextW(m_hWnd, kSourcePaper, name.c_str());
    ::EnableWindow(::GetDlgItem(m_hWnd, kSourcePaper), FALSE);
    FillOutputPaperCombo(outputPaperCombo.m_hWnd, &context_->modelBinding, &devmode_,
                         context_->paperSizeValues, context_->userPapers, sameAsPaperItem,
                         withChecker ? context_->capabilities : nullptr);
    preview.Setup(context_, CLeftBase::kDialog, &devmode_.dm);
    // The tooltip window has to exist before AddTip is called; without it AddTip sets captions but
    // registers no tips.
    toolTip.Create(this);
    toolTip.Activate(TRUE);
}

// Stores the selected output paper and keeps its size fields and flag in step. With no selection
// nothing changes. Callers refresh the controls themselves.
void CLayoutDlgBase::TakeOutputPaper() {
    const LONG_PTR v = GetComboSelData(outputPaperCombo.m_hWnd);
    if (v == CB_ERR) return;
    PrivateDevmode& p = devmode_.priv;
    p.outputPaperSize = static_cast<WORD>(v);
    SHORT width = 0, length = 0;
    if (v >= kFirstUserPaper && context_ && context_->userPapers &&
        context_->userPapers->GetPaperSize(static_cast<SHORT>(v), &width, &length)) {
        p.outputPaperWidth = static_cast<WORD>(width);
        p.outputPaperLength = static_cast<WORD>(length);
        p.modelFeatures1 |= kOwnOutputPaperSize;
    } else {
        // A listed paper, or a user paper whose size cannot be found, must not keep the dimensions
        // of the paper chosen before it.
        p.outputPaperWidth = p.outputPaperLength = 0;
        p.modelFeatures1 &= ~kOwnOutputPaperSize;
    }
}

// Overwrites the session's whole DEVMODE, not just the layout fields. Values kept outside the copy
// must be written after this call or they are lost.
void CLayoutDlgBase::CopyBack() {
    if (context_) context_->devmode = devmode_;
}

BOOL CLayoutDlgBase::OnHelpInfo(HELPINFO* info) {
    if (info && info->iContextType == HELPINFO_WINDOW && context_)
        ShowContextHelp(static_cast<HWND>(info->hItemHandle), context_->helpFile, HELP_WM_HELP);
    // The request counts as handled even when no help was shown.
    return TRUE;
}

void CLayoutDlgBase::OnContextMenu(CWnd* window, CPoint) {
    if (window && context_) ShowContextHelp(window->m_hWnd, context_->helpFile, HELP_CONTEXTMENU);
}

void CLayoutDlgBase::OnHelp() {
    // A topic of 0 means there is no help page, and the button then does nothing.
    const int topic = GetHelpTopic(static_cast<int>(m_nIDHelp));
    if (topic && context_) ShowHelpTopic(m_hWnd, context_->helpFile, HH_HELP_CONTEXT, topic);
}

// Registers the string as the control's tip and, with asText, makes it the window text too. A null
// control or context is skipped.
void CLayoutDlgBase::AddTip(HWND control, UINT stringId, BOOL asText) {
    if (!control || !context_) return;
    const std::u16string text = LoadText(context_->resourceModule, stringId);
    if (asText) ::SetWindowTextW(control, text.c_str());
    if (toolTip.m_hWnd) toolTip.AddTool(CWnd::FromHandle(control), text.c_str());
}

HICON CLayoutDlgBase::LoadIconOf(UINT id) {
    HICON icon = context_ ? LoadIconW(context_->resourceModule, MAKEINTRESOURCEW(id)) : nullptr;
    if (icon) icons_.push_back(icon);
    return icon;
}

// --- Booklet ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CBookletDlg, CLayoutDlgBase)
ON_BN_CLICKED(kLeftBinding, OnLeftBinding)
ON_BN_CLICKED(kRightBinding, OnRightBinding)
ON_CBN_SELCHANGE(kUnit, OnUnitChange)
ON_CBN_SELCHANGE(kOutputPaper, OnOutputPaperChange)
ON_CBN_SELCHANGE(kMixed, OnMixedOrientationChange)
ON_EN_CHANGE(kGutter, OnGutterChange)
ON_EN_KILLFOCUS(kGutter, OnGutterKillFocus)
ON_WM_VSCROLL()
END_MESSAGE_MAP()

CBookletDlg::CBookletDlg(UiSessionContext* context, CWnd* parent)
    : CLayoutDlgBase(650, parent, context) {}

// Fills the controls from the copy, with the model deciding what is offered: the right binding may
// be hidden, the unit list replaced and the gutter limited.
BOOL CBookletDlg::OnInitDialog() {
    CLayoutDlgBase::OnInitDialog();
    if (!context_) return TRUE;
    gutter.edit.SubclassDlgItem(kGutter, this);
    gutter.spin.SubclassDlgItem(kGutterSpin, this);
    // The mode must be set before resolving, so that the settings are resolved as a booklet and
    // the paper list below sees the result.
    devmode_.priv.layoutMode = LAYOUT_BOOKLET;
    uispec::ResolveAndRefresh(context_, &devmode_.dm, FALSE);
    const BOOL metric = (devmode_.priv.unitFlags & 0x2) != 0;
    SetupPaperAndPreview(TRUE, TRUE);

    uispec::ModelAnswer booklet(&context_->modelBinding, MI_BOOKLET, 0, 1);
    HWND left = ::GetDlgItem(m_hWnd, kLeftBinding), right = ::GetDlgItem(m_hWnd, kRightBinding);
    ::SendMessageW(left, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(LoadIconOf(2230)));
    // Bit 0x10 of the model's answer says whether right binding is offered; without it the button
    // is hidden and gets no icon.
    const bool rightOffered = (booklet.U8(0) & 0x10) != 0;
    if (rightOffered)
        ::SendMessageW(right, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(LoadIconOf(2231)));
    else
        ::ShowWindow(right, SW_HIDE);
    EnsureControlMinSize(m_hWnd, left, SIZE{36, 44}, nullptr, 0);
    RECT margins{};
    if (EnsureControlMinSize(m_hWnd, right, SIZE{36, 44}, &margins, 0))
        GrowControlByMargins(m_hWnd, ::GetDlgItem(m_hWnd, kBindingGroup), margins, 2);

    // A constraint item for the unit supplies its own choices; otherwise the five fixed rows with
    // the values 0, 1, 2, 4 and 8 are used.
    if (context_->constraints && context_->constraints->FindItem(kFeatureBookletUnit)) {
        uispec::CKinsokuItem* item = context_->constraints->FindItem(kFeatureBookletUnit);
        FillComboFromFeatureList(context_->resourceModule, ::GetDlgItem(m_hWnd, kUnit),
                                 uispec::GetFeatureNodeList(item));
    } else {
        static constexpr ComboTableRow kUnits[] = {
            {4555, 0}, {4556, 1}, {4557, 2}, {4558, 4}, {4559, 8}};
        FillComboFromTable(context_->resourceModule, ::GetDlgItem(m_hWnd, kUnit), kUnits, 5);
    }
    static constexpr ComboTableRow kMixedRows[] = {{4571, 0}, {4572, 1}, {4570, 2}};
    FillComboFromTable(context_->resourceModule, ::GetDlgItem(m_hWnd, kMixed), kMixedRows, 3);

    // If the model gives no answer, both limits are passed as 0 and the editor keeps its 50 mm or
    // 2 inch default.
    uispec::ModelAnswer limits(&context_->modelBinding, MI_BOOKLET, 0, 3);
    gutter.Init(m_hWnd, kGutterRange, devmode_.priv.bookletGutter, devmode_.priv.lengthResolution,
                metric, limits.ok() ? limits.I16(14) : 0, limits.ok() ? limits.I16(10) : 0,
                context_->resourceModule);
    AddTip(left, 4553, TRUE);
    AddTip(right, 4554, TRUE);
    UpdateControls();
    return TRUE;
}

// Redraws every control from the copy, except the gutter, which comes from its editor. A binding
// other than 1 or 2 leaves both buttons unchecked.
void CBookletDlg::UpdateControls() {
    const PrivateDevmode& p = devmode_.priv;
    SelectComboByData(outputPaperCombo.m_hWnd, p.outputPaperSize);
    ::CheckDlgButton(m_hWnd, kLeftBinding, p.bookletBinding == 1 ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(m_hWnd, kRightBinding, p.bookletBinding == 2 ? BST_CHECKED : BST_UNCHECKED);
    SelectComboByData(::GetDlgItem(m_hWnd, kUnit), p.bookletUnit);
    gutter.Show();
    SelectComboByData(::GetDlgItem(m_hWnd, kMixed), p.bookletMixedOrientation);
    preview.InvalidatePreview();
}

void CBookletDlg::OnLeftBinding() {
    devmode_.priv.bookletBinding = 1;
    UpdateControls();
}
void CBookletDlg::OnRightBinding() {
    devmode_.priv.bookletBinding = 2;
    UpdateControls();
}
void CBookletDlg::OnUnitChange() {
    const LONG_PTR v = GetComboSelData(::GetDlgItem(m_hWnd, kUnit));
    // CB_ERR means nothing is selected; the old value stays and the refresh selects it again.
    if (v != CB_ERR) devmode_.priv.bookletUnit = static_cast<WORD>(v);
    UpdateControls();
}
void CBookletDlg::OnMixedOrientationChange() {
    const LONG_PTR v = GetComboSelData(::GetDlgItem(m_hWnd, kMixed));
    if (v != CB_ERR) devmode_.priv.bookletMixedOrientation = static_cast<WORD>(v);
    UpdateControls();
}
void CBookletDlg::OnOutputPaperChange() {
    TakeOutputPaper();
    UpdateControls();
}
void CBookletDlg::OnGutterChange() {
    gutter.ReadTyped();
}
// Limits are applied only on leaving the field. With a maximum of 50, a typed 70 stays visible
// until then and is shown as 50 afterwards.
void CBookletDlg::OnGutterKillFocus() {
    gutter.Clamp();
    UpdateControls();
}
void CBookletDlg::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
    // Scroll messages from other controls go on to the base class; only the gutter's spin changes
    // the gutter.
    if (bar && bar->m_hWnd == gutter.spin.m_hWnd) {
        gutter.TakeSpin(gutter.spin.GetPos32());
        UpdateControls();
        return;
    }
    CLayoutDlgBase::OnVScroll(code, pos, bar);
}
void CBookletDlg::OnOK() {
    // Pressing Enter can trigger OK without the edit losing focus, so the limits are applied here
    // once more.
    gutter.Clamp();
    CopyBack();
    // The gutter was never put into the copy, which still holds the value from opening. Writing it
    // before CopyBack would let that old value overwrite it.
    if (context_) context_->devmode.priv.bookletGutter = gutter.Dots();
    CLayoutDlgBase::OnOK();
}

// --- Fit to output paper ------------------------------------------------------------

BEGIN_MESSAGE_MAP(CFitOutputPaperDlg, CLayoutDlgBase)
ON_BN_CLICKED(kKeepAspect, OnKeepAspect)
ON_CBN_SELCHANGE(kOutputPaper, OnOutputPaperChange)
END_MESSAGE_MAP()

CFitOutputPaperDlg::CFitOutputPaperDlg(UiSessionContext* context, CWnd* parent)
    : CLayoutDlgBase(700, parent, context) {}

// The picture control does not take over bitmaps made by LoadBitmapW, so the dialog deletes them
// itself.
CFitOutputPaperDlg::~CFitOutputPaperDlg() {
    for (HBITMAP& b : pictures_)
        if (b) DeleteObject(b);
}

BOOL CFitOutputPaperDlg::OnInitDialog() {
    CLayoutDlgBase::OnInitDialog();
    if (!context_) return TRUE;
    PrivateDevmode& p = devmode_.priv;
    p.layoutMode = LAYOUT_FIT_TO_PAPER;
    // An output paper of 0 names no paper to fit to, so the source paper is taken with its size.
    // The own-size flag is set only if the DEVMODE marks its length or width as valid.
    if (p.outputPaperSize == 0) {
        p.outputPaperSize = static_cast<WORD>(devmode_.dm.dmPaperSize);
        p.outputPaperLength = static_cast<WORD>(devmode_.dm.dmPaperLength);
        p.outputPaperWidth = static_cast<WORD>(devmode_.dm.dmPaperWidth);
        if (devmode_.dm.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH))
            p.modelFeatures1 |= kOwnOutputPaperSize;
        else
            p.modelFeatures1 &= ~kOwnOutputPaperSize;
    }
    // Replacing an oversize paper comes before the dependent changes and the resolving, so both
    // work with the paper that will be kept.
    uispec::ReplaceOversizeOutputPaper(context_->printer, &context_->modelBinding,
                                       context_->userPapers, &devmode_);
    if (context_->devmodeTracker) context_->devmodeTracker->ApplyDependentChanges(&devmode_.dm);
    uispec::ResolveAndRefresh(context_, &devmode_.dm, FALSE);
    // Fitting needs a paper to fit to: the list offers papers only, and an
    // output paper it does not offer gives way to its first (the size fields
    // stay as they are).
    SetupPaperAndPreview(FALSE, FALSE);
    // The list has to be filled before this test. An empty list leaves the paper unchanged.
    if (!SelectComboByData(outputPaperCombo.m_hWnd, p.outputPaperSize) &&
        ::SendMessageW(outputPaperCombo.m_hWnd, CB_GETCOUNT, 0, 0) > 0)
        p.outputPaperSize =
            static_cast<WORD>(::SendMessageW(outputPaperCombo.m_hWnd, CB_GETITEMDATA, 0, 0));
    pictures_[0] = LoadBitmapW(context_->resourceModule, MAKEINTRESOURCEW(2620));
    pictures_[1] = LoadBitmapW(context_->resourceModule, MAKEINTRESOURCEW(2621));
    UpdateControls();
    return TRUE;
}

void CFitOutputPaperDlg::UpdateControls() {
    // The stored field is inverted: 0 keeps the aspect ratio, 1 does not. OnKeepAspect makes the
    // same inversion when it stores the check box.
    const bool keep = devmode_.priv.fitKeepAspect == 0;
    SelectComboByData(outputPaperCombo.m_hWnd, devmode_.priv.outputPaperSize);
    ::CheckDlgButton(m_hWnd, kKeepAspect, keep ? BST_CHECKED : BST_UNCHECKED);
    ::SendDlgItemMessageW(m_hWnd, kAspectPicture, STM_SETIMAGE, IMAGE_BITMAP,
                          reinterpret_cast<LPARAM>(pictures_[keep ? 1 : 0]));
    preview.InvalidatePreview();
}

void CFitOutputPaperDlg::OnKeepAspect() {
    devmode_.priv.fitKeepAspect = ::IsDlgButtonChecked(m_hWnd, kKeepAspect) == BST_CHECKED ? 0 : 1;
    UpdateControls();
}

void CFitOutputPaperDlg::OnOutputPaperChange() {
    TakeOutputPaper();
    UpdateControls();
}

void CFitOutputPaperDlg::OnOK() {
    CopyBack();
    CLayoutDlgBase::OnOK();
}

// --- Poster -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPosterDlg, CLayoutDlgBase)
ON_BN_CLICKED(812, OnStyle1x2)
ON_BN_CLICKED(813, OnStyle2x2)
ON_BN_CLICKED(814, OnStyle3x3)
ON_BN_CLICKED(815, OnStyle4x4)
ON_CBN_SELCHANGE(kOutputPaper, OnOutputPaperChange)
ON_EN_CHANGE(kOverlap, OnOverlapChange)
ON_EN_KILLFOCUS(kOverlap, OnOverlapKillFocus)
ON_WM_VSCROLL()
END_MESSAGE_MAP()

CPosterDlg::CPosterDlg(UiSessionContext* context, CWnd* parent)
    : CLayoutDlgBase(800, parent, context) {}

BOOL CPosterDlg::OnInitDialog() {
    CLayoutDlgBase::OnInitDialog();
    if (!context_) return TRUE;
    overlap.edit.SubclassDlgItem(kOverlap, this);
    overlap.spin.SubclassDlgItem(kOverlapSpin, this);
    PrivateDevmode& p = devmode_.priv;
    p.layoutMode = LAYOUT_POSTER;
    // A grid that fails the check starts as 2 by 2, before dependent settings are worked out from
    // it.
    if (!uispec::IsValidPosterGrid(&devmode_)) p.posterColumns = p.posterRows = 2;
    if (context_->devmodeTracker) context_->devmodeTracker->ApplyDependentChanges(&devmode_.dm);
    uispec::ResolveAndRefresh(context_, &devmode_.dm, FALSE);
    const BOOL metric = (p.unitFlags & 0x2) != 0;
    SetupPaperAndPreview(FALSE, TRUE);

    uispec::ModelAnswer limits(&context_->modelBinding, MI_POSTER, 0, 3);
    overlap.Init(m_hWnd, kOverlapRange, p.posterOverlap, p.lengthResolution, metric,
                 limits.ok() ? limits.I16(10) : 0, limits.ok() ? limits.I16(6) : 0,
                 context_->resourceModule);

    // Only the first style depends on orientation: one column by two rows in portrait, two columns
    // by one row in landscape. Its icon and tip are chosen to match.
    const UINT iconIds[4] = {static_cast<UINT>(Portrait() ? 2261 : 2262), 2263, 2264, 2265};
    RECT margins{};
    BOOL lastGrew = FALSE;
    for (int i = 0; i < 4; ++i) {
        HWND radio = ::GetDlgItem(m_hWnd, kStyle1 + i);
        ::SendMessageW(radio, BM_SETIMAGE, IMAGE_ICON,
                       reinterpret_cast<LPARAM>(LoadIconOf(iconIds[i])));
        // Each pass overwrites lastGrew, and margins are requested only for the fourth button, so
        // the layout step below follows the last button alone.
        lastGrew =
            EnsureControlMinSize(m_hWnd, radio, SIZE{43, 45}, i == 3 ? &margins : nullptr, 0);
    }
    if (lastGrew) {
        GrowControlByMargins(m_hWnd, ::GetDlgItem(m_hWnd, kStyleGroup), margins, 2);
        // Works from left to right, because each button is placed 5 pixels after its already moved
        // neighbour. If that one ends at 60 and this one starts at 50, it moves by 15.
        for (int id = kStyle1 + 1; id <= kStyle4; ++id) {
            const RECT before = ClientRect(m_hWnd, ::GetDlgItem(m_hWnd, id - 1));
            const RECT self = ClientRect(m_hWnd, ::GetDlgItem(m_hWnd, id));
            MoveControlBy(m_hWnd, ::GetDlgItem(m_hWnd, id), before.right + 5 - self.left, 0);
        }
    }
    AddTip(::GetDlgItem(m_hWnd, kStyle1), Portrait() ? 4651 : 4652, TRUE);
    for (int i = 1; i < 4; ++i) AddTip(::GetDlgItem(m_hWnd, kStyle1 + i), 4652 + i, TRUE);
    UpdateControls();
    return TRUE;
}

void CPosterDlg::UpdateControls() {
    const PrivateDevmode& p = devmode_.priv;
    SelectComboByData(outputPaperCombo.m_hWnd, p.outputPaperSize);
    const WORD c = p.posterColumns, r = p.posterRows;
    // The two-sheet style matches only in the direction of the current orientation; a grid that
    // fits none of the four leaves all buttons unchecked.
    const bool first = Portrait() ? (c == 1 && r == 2) : (c == 2 && r == 1);
    const bool checks[4] = {first, c == 2 && r == 2, c == 3 && r == 3, c == 4 && r == 4};
    for (int i = 0; i < 4; ++i)
        ::CheckDlgButton(m_hWnd, kStyle1 + i, checks[i] ? BST_CHECKED : BST_UNCHECKED);
    SHORT across = 0, down = 0;
    // The largest grid is asked for again on each refresh, since a new output paper can change it.
    // A limit of 3 across and 3 down, for example, disables only the 4 by 4 button and leaves OK
    // enabled.
    const BOOL limited = context_ && context_->constraints &&
                         context_->constraints->GetMaxPosterGrid(&devmode_.dm, &across, &down);
    if (limited) {
        ::EnableWindow(::GetDlgItem(m_hWnd, 812), across >= 1 && down >= 2);
        ::EnableWindow(::GetDlgItem(m_hWnd, 813), across >= 2 && down >= 2);
        ::EnableWindow(::GetDlgItem(m_hWnd, 814), across >= 3 && down >= 3);
        ::EnableWindow(::GetDlgItem(m_hWnd, 815), across >= 4 && down >= 4);
    }
    overlap.Show();
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), !limited || (across > 1 && down > 1));
    preview.InvalidatePreview();
}

void CPosterDlg::SetGrid(WORD columns, WORD rows) {
    devmode_.priv.posterColumns = columns;
    devmode_.priv.posterRows = rows;
    UpdateControls();
}
void CPosterDlg::OnStyle1x2() {
    if (Portrait())
        SetGrid(1, 2);
    else
        SetGrid(2, 1);
}
void CPosterDlg::OnStyle2x2() {
    SetGrid(2, 2);
}
void CPosterDlg::OnStyle3x3() {
    SetGrid(3, 3);
}
void CPosterDlg::OnStyle4x4() {
    SetGrid(4, 4);
}
void CPosterDlg::OnOutputPaperChange() {
    TakeOutputPaper();
    // Resolving again comes before the refresh, so the grid limits are read from settings that
    // already include the new paper.
    uispec::ResolveAndRefresh(context_, &devmode_.dm, FALSE);
    UpdateControls();
}
void CPosterDlg::OnOverlapChange() {
    overlap.ReadTyped();
}
void CPosterDlg::OnOverlapKillFocus() {
    overlap.Clamp();
    UpdateControls();
}
void CPosterDlg::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
    if (bar && bar->m_hWnd == overlap.spin.m_hWnd) {
        overlap.TakeSpin(overlap.spin.GetPos32());
        UpdateControls();
        return;
    }
    CLayoutDlgBase::OnVScroll(code, pos, bar);
}
void CPosterDlg::OnOK() {
    // As with the gutter, the overlap is limited first and written after CopyBack, since the copy
    // still holds the value from opening.
    overlap.Clamp();
    CopyBack();
    if (context_) context_->devmode.priv.posterOverlap = overlap.Dots();
    CLayoutDlgBase::OnOK();
}

// --- Zoom ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CScaleDlg, CLayoutDlgBase)
ON_CONTROL_RANGE(BN_CLICKED, kFirstPosition, kLastPosition, OnPosition)
ON_CBN_SELCHANGE(kOutputPaper, OnOutputPaperChange)
ON_EN_CHANGE(kZoom, OnZoomChange)
ON_EN_KILLFOCUS(kZoom, OnZoomKillFocus)
END_MESSAGE_MAP()

CScaleDlg::CScaleDlg(UiSessionContext* context, CWnd* parent)
    : CLayoutDlgBase(850, parent, context) {}

BOOL CScaleDlg::OnInitDialog() {
    CLayoutDlgBase::OnInitDialog();
    if (!context_) return TRUE;
    zoomEdit.SubclassDlgItem(kZoom, this);
    zoomSpin.SubclassDlgItem(kZoomSpin, this);
    devmode_.priv.layoutMode = LAYOUT_ZOOM;
    if (context_->devmodeTracker) context_->devmodeTracker->ApplyDependentChanges(&devmode_.dm);
    uispec::ResolveAndRefresh(context_, &devmode_.dm, FALSE);
    SetupPaperAndPreview(FALSE, TRUE);
    // Three digits are enough for the default maximum of 400.
    zoomEdit.SendMessage(EM_LIMITTEXT, 3);
    zoomSpin.SetBuddy(&zoomEdit);
    RECT margins{};
    BOOL lastGrew = FALSE;
    for (int i = 0; i < 9; ++i) {
        HWND radio = ::GetDlgItem(m_hWnd, kFirstPosition + i);
        ::SendMessageW(radio, BM_SETIMAGE, IMAGE_ICON,
                       reinterpret_cast<LPARAM>(LoadIconOf(2240 + static_cast<UINT>(i))));
        lastGrew =
            EnsureControlMinSize(m_hWnd, radio, SIZE{36, 39}, i == 8 ? &margins : nullptr, 0);
        AddTip(radio, 4452 + static_cast<UINT>(i), TRUE);
    }
    if (lastGrew) {
        GrowControlByMargins(m_hWnd, ::GetDlgItem(m_hWnd, kPositionGroup), margins, 2);
        // Rows are corrected from top to bottom, so the third row is measured against the second
        // one's new place. A row starting at 97 under one ending at 100 has a gap of -3 and moves
        // down 5, leaving 2 pixels.
        for (int row = 1; row < 3; ++row) {
            const RECT above =
                ClientRect(m_hWnd, ::GetDlgItem(m_hWnd, kFirstPosition + 3 * (row - 1)));
            const RECT self = ClientRect(m_hWnd, ::GetDlgItem(m_hWnd, kFirstPosition + 3 * row));
            const int gap = self.top - above.bottom;
            if (gap < 2)
                for (int k = 0; k < 3; ++k)
                    MoveControlBy(m_hWnd, ::GetDlgItem(m_hWnd, kFirstPosition + 3 * row + k), 0,
                                  2 - gap);
        }
    }
    UpdateControls(FALSE);
    return TRUE;
}

// Reads the zoom limits again and redraws from the copy. With fromEdit the zoom text is left
// alone, so the user can finish typing a number that is still below the minimum.
void CScaleDlg::UpdateControls(BOOL fromEdit) {
    if (!context_) return;
    int lo = 25, hi = 400;
    uispec::GetZoomLimits(&context_->modelBinding, context_->userPapers, &devmode_,
                          devmode_.dm.dmPrintQuality, &lo, &hi);
    // The limits must be stored before the text is written below: that write triggers
    // OnZoomChange, which clamps against them. It calls back with TRUE and writes no text, which
    // ends the recursion.
    zoomMin = static_cast<SHORT>(lo);
    zoomMax = static_cast<SHORT>(hi);
    zoomSpin.SetRange(zoomMin, zoomMax);
    ::SetDlgItemTextW(
        m_hWnd, kZoomRange,
        FormatIntPair(LoadText(context_->resourceModule, 4451), zoomMin, zoomMax).c_str());
    SelectComboByData(outputPaperCombo.m_hWnd, devmode_.priv.outputPaperSize);
    for (int i = 0; i < 9; ++i)
        ::CheckDlgButton(m_hWnd, kFirstPosition + i,
                         devmode_.priv.zoomPosition == i ? BST_CHECKED : BST_UNCHECKED);
    if (!fromEdit) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d", devmode_.priv.zoomPercent);
        std::u16string text(buf, buf + std::strlen(buf));
        zoomEdit.SetWindowText(text.c_str());
    }
    preview.InvalidatePreview();
}

void CScaleDlg::OnPosition(UINT id) {
    devmode_.priv.zoomPosition = static_cast<WORD>(id - kFirstPosition);
    UpdateControls(FALSE);
}

void CScaleDlg::OnOutputPaperChange() {
    TakeOutputPaper();
    // A new paper can narrow the zoom range, so the percentage is pulled inside it: 400 becomes
    // 200 if the new maximum is 200. If no limits are obtained, the stored value stays.
    int lo = 0, hi = 0;
    if (context_ && uispec::GetZoomLimits(&context_->modelBinding, context_->userPapers, &devmode_,
                                          devmode_.dm.dmPrintQuality, &lo, &hi)) {
        SHORT& z = devmode_.priv.zoomPercent;
        if (z < lo) z = static_cast<SHORT>(lo);
        if (z > hi) z = static_cast<SHORT>(hi);
    }
    UpdateControls(FALSE);
}

// Stores the typed zoom at once, already clamped, while the text stays as typed. With a minimum of
// 25, typing 5 stores 25 and still shows 5; an empty field counts as 0 and also stores the
// minimum.
void CScaleDlg::OnZoomChange() {
    if (!zoomEdit.m_hWnd) return;
    WCHAR text[16] = {};
    ::GetWindowTextW(zoomEdit.m_hWnd, text, 16);
    int v = 0;
    // Reading stops at the first character that is not a digit, and the bound on v keeps a long
    // number from overflowing.
    for (int i = 0; text[i] >= u'0' && text[i] <= u'9' && v < 100000; ++i)
        v = v * 10 + (text[i] - u'0');
    if (v < zoomMin) v = zoomMin;
    if (v > zoomMax) v = zoomMax;
    devmode_.priv.zoomPercent = static_cast<SHORT>(v);
    UpdateControls(TRUE);
}

// Rewrites the field only if its text differs from the stored percentage, as when 5 was typed and
// 25 stored.
void CScaleDlg::OnZoomKillFocus() {
    WCHAR text[16] = {};
    ::GetWindowTextW(zoomEdit.m_hWnd, text, 16);
    int v = 0;
    for (int i = 0; text[i] >= u'0' && text[i] <= u'9' && v < 100000; ++i)
        v = v * 10 + (text[i] - u'0');
    if (v != devmode_.priv.zoomPercent) UpdateControls(FALSE);
}

void CScaleDlg::OnOK() {
    // No clamping is needed here, because OnZoomChange has already stored each typed value within
    // the limits.
    CopyBack();
    CLayoutDlgBase::OnOK();
}

// Picks the dialog by layout mode and returns its DoModal result; the session takes the edits only
// if that dialog was closed with OK. A mode without a dialog returns -1 and changes nothing.
INT_PTR RunLayoutDialog(WORD layoutMode, CWnd* parent, UiSessionContext* context) {
    switch (layoutMode) {
        case LAYOUT_BOOKLET: {
            CBookletDlg d(context, parent);
            return d.DoModal();
        }
        case LAYOUT_POSTER: {
            CPosterDlg d(context, parent);
            return d.DoModal();
        }
        case LAYOUT_FIT_TO_PAPER: {
            CFitOutputPaperDlg d(context, parent);
            return d.DoModal();
        }
        case LAYOUT_ZOOM: {
            CScaleDlg d(context, parent);
            return d.DoModal();
        }
        default:
            return -1;
    }
}
