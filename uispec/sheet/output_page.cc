/*
 * Runs the output page and the options dialog opened from it. On the page a user's change goes
 * straight into the context's DEVMODE, is reported through SettingsChanged and ends in
 * UpdateControls, which fills the controls again from the DEVMODE; most changes pass through
 * ResolveAndRefresh in between. OnInitDialog decides which rows are shown, and later updates rely
 * on the flags it leaves. The dialog edits its own copy of the DEVMODE and writes it to the
 * context only on OK.
 */
#include "output_page.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "dialog_helpers.h"
#include "text.h"
#include "text_format.h"
#include "help.h"
#include "localize.h"
#include "uispec/src/devmode_reviser.h"
#include "uispec/src/installed_options.h"
#include "uispec/src/jobinfo_store.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/paper_queries.h"
#include "winplat/htmlhelp.h"

using uispec::UiSessionContext;

namespace {

constexpr int kCopiesEdit = 162, kCopiesSpin = 163, kCopiesRange = 164, kCollate = 165;
constexpr int kSortLabel = 166, kSort = 167, kTrayLabel = 168, kTray = 169;
constexpr int kStapleLabel = 170, kStaple = 171, kPunchLabel = 172, kPunch = 173;
constexpr int kMirror = 174, kReverse = 175, kOptionsButton = 176;
constexpr UINT kHelpCommand = 0xE146;  // the class library's ID_HELP

constexpr SHORT kFeatureOutputTray = 4, kFeaturePunch = 5, kFeatureStaple = 6;
constexpr SHORT kFeatureCollate = 8, kFeatureReverse = 15, kFeatureMirror = 16;
constexpr SHORT kFeatureDriverCopies = 23, kFeatureBlankPages = 31;
constexpr SHORT kOptionOutputTray = 34;

constexpr DWORD kSortFeature = 0x100000;      // modelFeatures1
constexpr DWORD kMirrorFeature = 0x1;         // modelFeatures1
constexpr DWORD kReverseFeature = 0x1000;     // modelFeatures1
constexpr DWORD kBlankPagesFeature = 0x4000;  // modelFeatures1
constexpr DWORD kMetafileOption = 0x2;        // the platform flags of the model

constexpr int kCopyControl = 512, kCopyControlLabel = 511, kStatusCheck = 513;
constexpr int kBlankPages = 514, kMetafile = 515;

std::u16string FormatNumber(int value) {
    // The longest int, "-2147483648", needs 12 characters with its null, so it fits.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", value);
    return std::u16string(buf, buf + std::strlen(buf));
}

// Reads leading blanks, one sign and the digits up to the first other character: "12a" gives 12
// and an empty box gives 0. The test against 100000 ends the loop after six significant digits, so
// the value cannot overflow.
int EditInteger(HWND edit) {
    WCHAR text[32] = {};
    ::GetWindowTextW(edit, text, 32);
    int v = 0, sign = 1, i = 0;
    while (text[i] == u' ') ++i;
    if (text[i] == u'-') sign = -1, ++i;
    for (; text[i] >= u'0' && text[i] <= u'9' && v < 100000; ++i) v = v * 10 + (text[i] - u'0');
    return sign * v;
}

bool SameTextIgnoringCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
        if (x != y) return false;
    }
    return true;
}

BOOL FeatureForbidden(UiSessionContext* c, SHORT feature, int value) {
    // Without a constraint table nothing counts as forbidden, so the controls stay usable.
    return c && c->constraints && c->constraints->IsValueForbidden(feature, value);
}

const uispec::FeatureValueNode* FeatureList(UiSessionContext* c, SHORT feature) {
    if (!c || !c->constraints) return nullptr;
    uispec::CKinsokuItem* item = c->constraints->FindItem(feature);
    return item ? uispec::GetFeatureNodeList(item) : nullptr;
}

// Counts all values listed for the feature, forbidden ones included, so a row's visibility does
// not depend on what the current settings forbid.
size_t ValueCount(UiSessionContext* c, SHORT feature) {
    if (!c || !c->constraints) return 0;
    uispec::CKinsokuItem* item = c->constraints->FindItem(feature);
    return item ? item->values.size() : 0;
}

void ShowContextHelpFor(UiSessionContext* c, HWND window, UINT command) {
    if (c && window) ShowContextHelp(window, c->helpFile, command);
}

// A value the list lacks leaves the box without a selection (nothing is
// written until the user chooses).
void ShowValue(CPMIconCombo& combo, int value) {
    if (!combo.SelectValue(value)) combo.SetCurSel(-1);
}
void ShowValue(HWND combo, LONG_PTR value) {
    if (!SelectComboByData(combo, value))
        ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

}  // namespace

// --- Icons and sort items -----------------------------------------------------------

std::vector<IconComboItem> BuildSortMethodItems(const uispec::FeatureValueNode* first) {
    std::vector<IconComboItem> items;
    bool taken[3] = {false, false, false};
    for (const uispec::FeatureValueNode* n = first; n; n = n->next) {
        // The test comes before the group is marked as taken, so a forbidden 2 does not hide an
        // allowed 3 of the same group.
        if (n->forbidden) continue;
        const int v = n->value;
        // Values 2 and 3 share one item, as do 4 and 5, and the rest fall to 0. A list of 0, 2, 3,
        // 5 gives the items 0, 2 and 4, in the order the list first reaches them.
        const int folded = (v == 2 || v == 3) ? 2 : (v == 4 || v == 5) ? 4 : 0;
        if (taken[folded / 2]) continue;
        taken[folded / 2] = true;
        // The table is indexed by half the folded value. The second number of each entry is the
        // icon GetSortIconId returns for that value without collation.
        static constexpr IconComboItem kItems[3] = {
            {4700, 2100, 0, 0}, {4704, 2102, 2, 0}, {4702, 2104, 4, 0}};
        items.push_back(kItems[folded / 2]);
    }
    return items;
}

// The data pointer is the context's live DEVMODE, so the icon follows the collate setting at the
// time of the call: value 2 gives 2102, or 2103 when collated. A null pointer counts as not
// collated.
int GetSortIconId(int value, void* data, const IconComboItem*) {
    const auto* dm = static_cast<const DriverDevmode*>(data);
    const int collated = dm && dm->dm.dmCollate == 1 ? 1 : 0;
    switch (value) {
        case 0:
            return 2100 + collated;
        case 2:
            return 2102 + collated;
        case 4:
            return 2104 + collated;
        default:
            return 0;
    }
}

int GetStapleIconId(int value, void* data, const IconComboItem*) {
    const auto* dm = static_cast<const DriverDevmode*>(data);
    if (value >= 0 && value <= 5) return 2300 + value;
    // Only value 6 depends on the orientation; without a DEVMODE it takes 2306.
    if (value == 6) return dm && uispec::GetEffectiveOrientation(dm) == 2 ? 2307 : 2306;
    return 0;
}

// Takes the whole context as its data, unlike the sort and staple callbacks, because the hole
// count depends on the model and the installed options as well as on the DEVMODE. Each row holds
// three icons, for 2, 3 and 4 holes: value 2 with 4 holes gives 2321 + 4 - 2 = 2323.
int GetPunchIconId(int value, void* data, const IconComboItem*) {
    auto* c = static_cast<UiSessionContext*>(data);
    int row = 0;
    switch (value) {
        case 1:
            row = 2324;
            break;
        case 2:
            row = 2321;
            break;
        case 3:
            row = 2327;
            break;
        default:
            return 2320;
    }
    if (!c) return 2320;
    const int holes =
        uispec::GetPunchHoleCount(&c->modelBinding, c->installedOptions, &c->devmode, value);
    // A count outside 2 to 4 would land on an icon of a neighbouring row, so it takes the icon
    // used for no punching value.
    if (holes < 2 || holes > 4) return 2320;
    return row + holes - 2;
}

// --- COutput ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(COutput, CProfilePropPage)
ON_BN_CLICKED(kOptionsButton, OnOutputOptions)
ON_BN_CLICKED(kCollate, OnCollate)
ON_EN_CHANGE(kCopiesEdit, OnCopiesChange)
ON_EN_KILLFOCUS(kCopiesEdit, OnCopiesKillFocus)
ON_CBN_SELCHANGE(kSort, OnSortChange)
ON_CBN_SELCHANGE(kTray, OnOutputTrayChange)
ON_CBN_SELCHANGE(kStaple, OnStapleChange)
ON_CBN_SELCHANGE(kPunch, OnPunchChange)
ON_BN_CLICKED(kReverse, OnReverseOrder)
ON_BN_CLICKED(kMirror, OnMirrorImage)
ON_COMMAND(kHelpCommand, OnHelp)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

HBRUSH COutput::OnCtlColor(CDC* dc, CWnd* window, UINT kind) {
    if (HBRUSH grey = HandleCtlColor(m_hWnd, dc ? dc->m_hDC : nullptr,
                                     window ? window->m_hWnd : nullptr, kind))
        return grey;
    return CProfilePropPage::OnCtlColor(dc, window, kind);
}

COutput::COutput(UiSessionContext* context) : CProfilePropPage(150, context) {}

void COutput::DoDataExchange(CDataExchange* dx) {
    CProfilePropPage::DoDataExchange(dx);
    DDX_Control(dx, kCopiesEdit, copiesEdit);
    DDX_Control(dx, kCopiesSpin, copiesSpin);
    DDX_Control(dx, kCollate, collateBox);
    DDX_Control(dx, kSort, sortCombo);
    DDX_Control(dx, kTray, outputTrayCombo);
    DDX_Control(dx, kStaple, stapleCombo);
    DDX_Control(dx, kPunch, punchCombo);
    DDX_Control(dx, kReverse, reverseBox);
    DDX_Control(dx, kMirror, mirrorBox);
}

BOOL COutput::OnInitDialog() {
    CProfilePropPage::OnInitDialog();
    UiSessionContext* c = context_;
    if (!c) return TRUE;
    const DWORD m1 = c->devmode.priv.modelFeatures1;

    sortShown = (m1 & kSortFeature) != 0;
    if (sortShown) {
        uispec::ModelAnswer sort(&c->modelBinding, MI_SORT, 0, 1);
        if (sort.ok()) {
            const BYTE b = sort.U8(0);
            // Each pair of bits counts once, whichever of its bits is set, and the row needs two
            // pairs: 0x07 touches two and shows it, 0x03 touches one and hides it. If the model
            // gives no answer, the feature bit alone decides.
            const int pairs = ((b & 0x03) != 0) + ((b & 0x0C) != 0) + ((b & 0x30) != 0);
            sortShown = pairs >= 2;
        }
    }
    collateSupported = (c->devmode.dm.dmFields & DM_COLLATE) != 0;
    mirrorShown = (m1 & kMirrorFeature) != 0;
    reverseShown = (m1 & kReverseFeature) != 0;
    // One listed tray is enough for its row, while staple and punch need at least two values, as a
    // single one leaves nothing to choose.
    outputTrayShown = ValueCount(c, kFeatureOutputTray) >= 1;
    stapleShown = ValueCount(c, kFeatureStaple) > 1;
    punchShown = ValueCount(c, kFeaturePunch) > 1;

    copiesEdit.SendMessage(EM_LIMITTEXT, 3);
    uispec::ModelAnswer copies(&c->modelBinding, MI_MAX_COPIES, 0, 1);
    // A model without an answer gets 999, the largest number the three characters allowed above
    // can hold.
    int maximum = copies.ok() ? copies.U16(0) : 999;
    if (maximum < 1) maximum = 1;  // a record of 0 still leaves one copy to print
    copiesSpin.SetBuddy(&copiesEdit);
    // The range is passed as shorts, so a maximum of 40000 would turn negative without the cut to
    // 32767. OnCopiesKillFocus later reads its limits back from this range.
    copiesSpin.SetRange(1, static_cast<short>(maximum > 0x7FFF ? 0x7FFF : maximum));
    // The count is in the box before the page first takes the keyboard,
    // which selects it whole for typing over; the binding above left the
    // spin's position there.
    copiesEdit.SetWindowText(FormatNumber(c->devmode.dm.dmCopies).c_str());
    {
        LString format;
        localize_->LoadString(6000, format);
        SetDlgItemTextW(m_hWnd, kCopiesRange, FormatIntPair(format, 1, maximum).c_str());
    }

    // The callbacks keep pointers into the context, not copies, so they see later changes; the
    // context has to outlive the combos' use of them.
    sortCombo.SetIconCallback(GetSortIconId, &c->devmode);
    stapleCombo.SetIconCallback(GetStapleIconId, &c->devmode);
    punchCombo.SetIconCallback(GetPunchIconId, c);

    // A 0 fills an unused id place. The count given to ShowControlRows has to match the number of
    // rows here.
    const ControlRow rows[] = {
        {{kCopiesEdit, kCopiesSpin, kCopiesRange, kCollate}, TRUE},
        {{kSort, kSortLabel, 0, 0}, sortShown},
        {{kTray, kTrayLabel, 0, 0}, outputTrayShown},
        {{kStaple, kStapleLabel, 0, 0}, stapleShown},
        {{kPunch, kPunchLabel, 0, 0}, punchShown},
        {{kMirror, 0, 0, 0}, mirrorShown},
        {{kReverse, 0, 0, 0}, reverseShown},
    };
    ShowControlRows(m_hWnd, rows, 7, TRUE);
    // This is the value a checked mirror box stores, and the one UpdateControls tests against the
    // constraints.
    mirrorOnValue = 1;
    return TRUE;
}

// Brings the controls in line with the DEVMODE. The change handlers call it last, because
// resolving one setting may have altered others.
void COutput::UpdateControls() {
    UiSessionContext* c = context_;
    if (!c || !m_hWnd) return;
    DriverDevmode& d = c->devmode;
    preview.InvalidatePreview();

    if (copiesEdit.m_hWnd) {
        // While the user types, only the number is compared. Clearing the box stores 0 through
        // OnCopiesChange, and since empty text also reads as 0 the box stays empty instead of
        // being filled under the caret. Without the focus the text itself has to match, so "007"
        // is rewritten as "7".
        const bool differs =
            ::GetFocus() == copiesEdit.m_hWnd
                ? EditInteger(copiesEdit.m_hWnd) != d.dm.dmCopies
                : !SameTextIgnoringCase(WindowText(copiesEdit.m_hWnd), FormatNumber(d.dm.dmCopies));
        // New text sends EN_CHANGE, whose handler can come back here. Writing only on a difference
        // ends that chain as soon as the box and the DEVMODE agree.
        if (differs) copiesEdit.SetWindowText(FormatNumber(d.dm.dmCopies).c_str());
    }

    collateBox.SetCheck(d.dm.dmCollate == 1 ? BST_CHECKED : BST_UNCHECKED);
    // The value tested is the one a click would switch to: 0 when the box is checked, 1 when it is
    // not.
    collateBox.EnableWindow(collateSupported &&
                            !FeatureForbidden(c, kFeatureCollate, d.dm.dmCollate == 1 ? 0 : 1));

    if (sortShown) {
        // Built again on each update, since the forbidden marks may have changed. An empty result
        // keeps the items already in the combo.
        const std::vector<IconComboItem> items = BuildSortMethodItems(c->sortMethodValues);
        if (!items.empty()) sortCombo.SetItems(items.data(), static_cast<uint32_t>(items.size()));
        const int s = d.priv.sortMethod;
        // The stored method is folded the same way as the items, so a stored 3 selects the item
        // with value 2; the DEVMODE itself is left as it is.
        ShowValue(sortCombo, (s == 2 || s == 3) ? 2 : (s == 4 || s == 5) ? 4 : 0);
        sortCombo.EnableWindow(TRUE);
    } else {
        sortCombo.EnableWindow(FALSE);
    }

    if (c->constraints) {
        uispec::CKinsokuItem* trayItem = c->constraints->FindItem(kFeatureOutputTray);
        uispec::FeatureValueNode* trays = trayItem ? uispec::GetFeatureNodeList(trayItem) : nullptr;
        // Trays whose option is known but not installed are marked in the constraint table's own
        // nodes, before the combo takes the list. A tray without an entry keeps its mark as it
        // was.
        for (uispec::FeatureValueNode* n = trays; n; n = n->next) {
            const uispec::InstalledOptionEntry* e =
                c->installedOptions
                    ? c->installedOptions->FindEntry(
                          kOptionOutputTray, uispec::MapOutputTrayCode(static_cast<WORD>(n->value)))
                    : nullptr;
            if (e && !e->installed) n->forbidden = 1;
        }
        outputTrayCombo.SetItemsFromNodes(trays);
        ShowValue(outputTrayCombo.m_hWnd, d.priv.outputTray);
        stapleCombo.SetItemsFromNodes(FeatureList(c, kFeatureStaple));
        ShowValue(stapleCombo, d.priv.staple);
        punchCombo.SetItemsFromNodes(FeatureList(c, kFeaturePunch));
        ShowValue(punchCombo, d.priv.punch);
    }

    reverseBox.SetCheck(d.priv.reverseOrder == 1 ? BST_CHECKED : BST_UNCHECKED);
    reverseBox.EnableWindow(!FeatureForbidden(c, kFeatureReverse, 1));

    mirrorBox.SetCheck(d.priv.mirrorImage ? BST_CHECKED : BST_UNCHECKED);
    if (mirrorShown) mirrorBox.EnableWindow(!FeatureForbidden(c, kFeatureMirror, mirrorOnValue));
}

BOOL COutput::OnSetActive() {
    // Filling the controls can send the same notes as a user's change; while the flag is set,
    // ComboChanged and OnCopiesChange ignore them, so showing the page does not alter the
    // settings.
    updating_ = TRUE;
    UpdateControls();
    updating_ = FALSE;
    return OnSetActiveBase();
}

void COutput::OnCollate() {
    if (!context_) return;
    context_->devmode.dm.dmCollate = collateBox.GetCheck() == BST_CHECKED ? 1 : 0;
    SettingsChanged(TRUE);
    // The sort icons depend on dmCollate, so the combo is redrawn even though its selection did
    // not change.
    sortCombo.Invalidate();
    uispec::ResolveAndRefresh(context_, nullptr, FALSE);
    UpdateControls();
}

// Shared path of the four combos. The field is a reference into the context's DEVMODE and is
// written before the rules run, so that they judge the new choice; they may change it again, and
// UpdateControls then shows the final value.
void COutput::ComboChanged(CPMIconCombo& combo, WORD& field) {
    if (!context_ || updating_) return;
    const int32_t v = combo.GetSelectedValue();
    // No selection means no choice was made, so the field keeps its value.
    if (v == CB_ERR) return;
    field = static_cast<WORD>(v);
    SettingsChanged(TRUE);
    uispec::ResolveAndRefresh(context_, nullptr, FALSE);
    UpdateControls();
}

void COutput::OnSortChange() {
    // The context is tested here because forming the reference already goes through it, before the
    // test inside ComboChanged can run.
    if (context_) ComboChanged(sortCombo, context_->devmode.priv.sortMethod);
}
void COutput::OnOutputTrayChange() {
    if (context_) ComboChanged(outputTrayCombo, context_->devmode.priv.outputTray);
}
void COutput::OnStapleChange() {
    if (context_) ComboChanged(stapleCombo, context_->devmode.priv.staple);
}
void COutput::OnPunchChange() {
    if (context_) ComboChanged(punchCombo, context_->devmode.priv.punch);
}

void COutput::OnCopiesChange() {
    if (!context_ || !copiesEdit.m_hWnd || updating_) return;
    // Whatever is in the box is stored while typing, even 0 from an empty box. The range is
    // enforced only when the focus leaves, so that a number can be typed digit by digit.
    context_->devmode.dm.dmCopies = static_cast<SHORT>(EditInteger(copiesEdit.m_hWnd));
    SettingsChanged(TRUE);
    uispec::ResolveAndRefresh(context_, nullptr, FALSE);
    UpdateControls();
}

void COutput::OnCopiesKillFocus() {
    if (!context_) return;
    int lower = 1, upper = 999;
    copiesSpin.GetRange(lower, upper);
    SHORT& copies = context_->devmode.dm.dmCopies;
    // With a range of 1 to 99, a stored 250 becomes 99 and 0 becomes 1.
    if (copies < lower || copies > upper) {
        copies = static_cast<SHORT>(copies < lower ? lower : upper);
        SettingsChanged(TRUE);
        UpdateControls();
    } else if (WindowText(copiesEdit.m_hWnd) != FormatNumber(copies)) {
        UpdateControls();
    }
}

void COutput::OnReverseOrder() {
    if (!context_) return;
    context_->devmode.priv.reverseOrder = reverseBox.GetCheck() == BST_CHECKED ? 1 : 0;
    SettingsChanged(TRUE);
    uispec::ResolveAndRefresh(context_, nullptr, FALSE);
    UpdateControls();
}

void COutput::OnMirrorImage() {
    if (!context_) return;
    context_->devmode.priv.mirrorImage =
        mirrorBox.GetCheck() == BST_CHECKED ? static_cast<WORD>(mirrorOnValue) : 0;
    SettingsChanged(TRUE);
    UpdateControls();
}

void COutput::OnHelp() {
    // The page's own topic, as the sheet's Help button gives it.
    const int topic = GetHelpTopic(150);
    if (topic && context_) ShowHelpTopic(m_hWnd, context_->helpFile, HH_HELP_CONTEXT, topic);
}

void COutput::OnOutputOptions() {
    if (!context_) return;
    // The dialog replaces the whole DEVMODE on OK, so a copy from before is needed to find out
    // whether anything changed.
    const DriverDevmode before = context_->devmode;
    CAdvancedDlg dialog(this, context_, context_->devmode);
    if (dialog.DoModal() == IDOK) SettingsChangedSince(before);
    // This also runs after Cancel, as the dialog may by then have replaced the context's port data
    // or resolved the rules against its own copy.
    uispec::ResolveAndRefresh(context_, nullptr, TRUE);
    UpdateControls();
    // Comes after UpdateControls, which enables controls by the constraints alone and would undo a
    // read-only state set earlier.
    ApplyReadOnlyMode();
}

// --- CAdvancedDlg -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CAdvancedDlg, CLocalDlg)
ON_WM_HELPINFO()
ON_WM_CONTEXTMENU()
ON_BN_CLICKED(23, OnHelp)
ON_CBN_SELCHANGE(kCopyControl, OnCopyControlChange)
ON_BN_CLICKED(kBlankPages, OnBlankPages)
ON_BN_CLICKED(kStatusCheck, OnStatusCheck)
ON_BN_CLICKED(kMetafile, OnMetafileSpooling)
ON_WM_WININICHANGE()
END_MESSAGE_MAP()

CAdvancedDlg::CAdvancedDlg(CWnd* parent, UiSessionContext* context, const DriverDevmode& devmode)
    : CLocalDlg(500, parent), context_(context), devmode_(devmode) {}

void CAdvancedDlg::DoDataExchange(CDataExchange* dx) {
    CLocalDlg::DoDataExchange(dx);
    DDX_Control(dx, kCopyControl, copyControlCombo);
    DDX_Control(dx, kBlankPages, blankPagesBox);
    DDX_Control(dx, kMetafile, metafileBox);
    DDX_Control(dx, kStatusCheck, statusCheckBox);
}

// Tells whether the model's status check works on the current kind of port. It uses the context
// without a test, so callers check for null first. A model without an answer does not allow the
// check.
BOOL CAdvancedDlg::StatusCheckAllowed() {
    uispec::ModelAnswer prior(&context_->modelBinding, MI_PRIOR_CHECK, 0, 1);
    if (!prior.ok()) return FALSE;
    DWORD word = prior.U32(0);
    uispec::ApplyDefaultPortKinds(&context_->modelBinding, &word);
    return uispec::IsPortKindSupported(&context_->portInfo, word);
}

BOOL CAdvancedDlg::OnInitDialog() {
    // The base call runs DoDataExchange, which attaches the control members used below.
    CLocalDlg::OnInitDialog();
    if (!context_) return TRUE;
    uispec::ModelAnswer copyControl(&context_->modelBinding, MI_COPY_CONTROL, 0, 1);
    copyControlShown = copyControl.ok() && (copyControl.U8(0) & 0x4);
    blankPagesSupported = (devmode_.priv.modelFeatures1 & kBlankPagesFeature) != 0;

    auto top = [&](int id) {
        RECT r{};
        ::GetWindowRect(::GetDlgItem(m_hWnd, id), &r);
        // These are screen coordinates, which is enough because only differences between them are
        // used.
        return r.top;
    };
    if (!copyControlShown) {
        // The boxes below the hidden combo move by half the gap: with the combo at 100 and the
        // status box at 140, dy is -20 and all three go up by 20.
        const int dy =
            static_cast<SHORT>(static_cast<SHORT>(top(kCopyControl) - top(kStatusCheck)) / 2);
        copyControlCombo.ShowWindow(SW_HIDE);
        ::ShowWindow(::GetDlgItem(m_hWnd, kCopyControlLabel), SW_HIDE);
        ::EnableWindow(::GetDlgItem(m_hWnd, kCopyControlLabel), FALSE);
        for (int id : {kStatusCheck, kBlankPages, kMetafile})
            MoveControlBy(m_hWnd, ::GetDlgItem(m_hWnd, id), 0, dy);
    }
    if (!blankPagesSupported) {
        // The positions are read after the possible shift above, so the metafile box takes the
        // place where the blank pages box now stands.
        RECT blank{}, meta{};
        ::GetWindowRect(blankPagesBox.m_hWnd, &blank);
        ::GetWindowRect(metafileBox.m_hWnd, &meta);
        blankPagesBox.ShowWindow(SW_HIDE);
        blankPagesBox.EnableWindow(FALSE);
        MoveControlBy(m_hWnd, metafileBox.m_hWnd, blank.left - meta.left, blank.top - meta.top);
    }
    statusCheckBox.EnableWindow(StatusCheckAllowed());
    DWORD flags = 0;
    if (!uispec::GetModelOptionFlags(context_->modelBinding.library, context_->modelBinding.image,
                                     &flags) ||
        !(flags & kMetafileOption))
        metafileBox.ShowWindow(SW_HIDE);
    UpdateControls();
    // Has to follow UpdateControls, which would otherwise enable controls again for a user without
    // permission.
    uispec::DisableForNoPermission(context_, m_hWnd);
    return TRUE;
}

// Works on the dialog's copy, not the context's DEVMODE, so what it writes is lost on Cancel.
void CAdvancedDlg::UpdateControls() {
    if (!context_ || !m_hWnd) return;
    PrivateDevmode& p = devmode_.priv;
    FillComboFromFeatureList(context_->resourceModule, copyControlCombo.m_hWnd,
                             FeatureList(context_, kFeatureDriverCopies));
    ShowValue(copyControlCombo.m_hWnd, p.driverCopies);
    copyControlCombo.EnableWindow(context_->ignoreInstalledOptions != 0);

    uispec::UpdatePageProcessingFlag(&devmode_.dm, &p);
    // Spooling always goes through the driver's own journal.
    p.noMetafileSpooling = 1;
    metafileBox.SetCheck(p.noMetafileSpooling == 0 ? BST_CHECKED : BST_UNCHECKED);
    metafileBox.EnableWindow(FALSE);

    // The box has the opposite sense of its field: checked means blank pages are printed, with
    // skipBlankPages at 0. It can be used only if neither value is forbidden, so that a click is
    // valid in both directions.
    blankPagesBox.SetCheck(p.skipBlankPages == 0 ? BST_CHECKED : BST_UNCHECKED);
    blankPagesBox.EnableWindow(!FeatureForbidden(context_, kFeatureBlankPages, 0) &&
                               !FeatureForbidden(context_, kFeatureBlankPages, 1) &&
                               blankPagesSupported);
    statusCheckBox.SetCheck(p.printerStatusCheck ? BST_CHECKED : BST_UNCHECKED);
}

void CAdvancedDlg::OnCopyControlChange() {
    const LONG_PTR v = GetComboSelData(copyControlCombo.m_hWnd);
    // Without a selection the stored value stays.
    if (v != CB_ERR) devmode_.priv.driverCopies = static_cast<WORD>(v);
    UpdateControls();
}

void CAdvancedDlg::OnBlankPages() {
    devmode_.priv.skipBlankPages = blankPagesBox.GetCheck() == BST_CHECKED ? 0 : 1;
    // The rules run on the dialog's copy, passed explicitly here where the page's handlers pass
    // null.
    uispec::ResolveAndRefresh(context_, &devmode_.dm, FALSE);
    UpdateControls();
}

void CAdvancedDlg::OnStatusCheck() {
    devmode_.priv.printerStatusCheck = statusCheckBox.GetCheck() == BST_CHECKED ? 1 : 0;
    UpdateControls();
}

void CAdvancedDlg::OnMetafileSpooling() {
    devmode_.priv.noMetafileSpooling = metafileBox.GetCheck() == BST_CHECKED ? 0 : 1;
    UpdateControls();
}

void CAdvancedDlg::OnWinIniChange(LPCWSTR) {
    Default();
    if (!context_) return;
    WCHAR port[256] = {};
    // A failed query counts as an empty port name, so it is handled as a change unless the stored
    // name is empty too.
    if (!uispec::GetPrinterPortName(context_->printer, port, 256)) port[0] = 0;
    // The message is broadcast for many system settings, so the port is queried again only if its
    // name really differs.
    if (std::u16string(port) == std::u16string(context_->portName)) return;
    // Copies all 256 characters, so portName must be at least that large. This goes to the context
    // at once and is not undone by Cancel.
    std::memcpy(context_->portName, port, sizeof port);
    // Cleared first, so that nothing of the previous port remains if the query below does not fill
    // everything.
    uispec::ClearPortInfo(&context_->portInfo);
    uispec::GetPortInfo(&context_->modelBinding, context_->portName, &context_->portInfo);
    if (StatusCheckAllowed()) {
        statusCheckBox.EnableWindow(TRUE);
    } else {
        // A check the new port cannot carry out is also switched off in the copy; disabling the
        // box alone would let OK store the old choice.
        devmode_.priv.printerStatusCheck = 0;
        statusCheckBox.SetCheck(BST_UNCHECKED);
        statusCheckBox.EnableWindow(FALSE);
    }
}

BOOL CAdvancedDlg::OnHelpInfo(HELPINFO* info) {
    // For a menu item hItemHandle is a menu, not a window, so only window help is passed on.
    if (info && info->iContextType == HELPINFO_WINDOW)
        ShowContextHelpFor(context_, static_cast<HWND>(info->hItemHandle), HELP_WM_HELP);
    return TRUE;
}

void CAdvancedDlg::OnContextMenu(CWnd* window, CPoint) {
    if (window) ShowContextHelpFor(context_, window->m_hWnd, HELP_CONTEXTMENU);
}

void CAdvancedDlg::OnHelp() {
    const int topic = GetHelpTopic(500);
    if (topic && context_) ShowHelpTopic(m_hWnd, context_->helpFile, HH_HELP_CONTEXT, topic);
}

void CAdvancedDlg::OnOK() {
    // The whole copy goes over the context's DEVMODE, replacing anything changed there since the
    // dialog was opened. The page's OnOutputOptions then compares the result with the state it
    // saved before.
    if (context_) std::memcpy(&context_->devmode, &devmode_, sizeof devmode_);
    CLocalDlg::OnOK();
}
