#include "basic_dialogs.h"

#include <cstring>

#include "dialog_helpers.h"
#include "help.h"
#include "mdlspec/modelspec.h"
#include "paper_combo.h"
#include "text_format.h"
#include "uispec/src/capabilities.h"
#include "winplat/htmlhelp.h"
#include "uispec/src/devmode_tracker.h"
#include "uispec/src/kinsoku.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/paper_queries.h"
#include "uispec/src/printer_info.h"
#include "uispec/src/user_paper.h"

using uispec::UiSessionContext;

namespace {

constexpr int kHelpButton = 23;

void ContextHelp(const UiSessionContext* c, HWND window, UINT command) {
    if (c && window) ShowContextHelp(window, c->helpFile, command);
}

void TopicHelp(const UiSessionContext* c, HWND owner, int dialogId) {
    const int topic = GetHelpTopic(dialogId);
    if (c && topic) ShowHelpTopic(owner, c->helpFile, HH_HELP_CONTEXT, topic);
}

BOOL Allowed(UiSessionContext* c, SHORT feature, int value) {
    return !c->constraints || !c->constraints->IsValueForbidden(feature, value);
}

const uispec::FeatureValueNode* Nodes(UiSessionContext* c, SHORT feature) {
    if (!c->constraints) return nullptr;
    uispec::CKinsokuItem* item = c->constraints->FindItem(feature);
    return item ? uispec::GetFeatureNodeList(item) : nullptr;
}

void Show(HWND dialog, int id, BOOL on) {
    ::ShowWindow(::GetDlgItem(dialog, id), on ? SW_SHOW : SW_HIDE);
}
void Enable(HWND dialog, int id, BOOL on) {
    ::EnableWindow(::GetDlgItem(dialog, id), on);
}

}  // namespace

// --- CDupOpt -----------------------------------------------------------------------

namespace {
constexpr int kTypeLabel = 1111, kTypeCombo = 1112, kNoticeBox = 516;
}

BEGIN_MESSAGE_MAP(CDupOpt, CLocalDlg)
ON_CBN_SELCHANGE(kTypeCombo, OnTypeChanged)
ON_BN_CLICKED(kNoticeBox, OnNoticeClicked)
ON_WM_HELPINFO()
ON_WM_CONTEXTMENU()
ON_BN_CLICKED(kHelpButton, OnHelpButton)
END_MESSAGE_MAP()

CDupOpt::CDupOpt(UiSessionContext* c, CWnd* parent) : CLocalDlg(1100, parent), context(c) {}

BOOL CDupOpt::OnInitDialog() {
    CLocalDlg::OnInitDialog();
    if (!context) return TRUE;
    const PrivateDevmode& priv = context->devmode.priv;
    HWND type = ::GetDlgItem(m_hWnd, kTypeCombo);
    duplexType = static_cast<SHORT>(priv.duplexType);
    FillComboFromFeatureList(context->resourceModule, type, Nodes(context, 21));
    SelectComboByData(type, duplexType);

    const uispec::CapabilityChecker* caps = context->capabilities;
    noticeShown = caps && caps->HasDuplexNotice();
    Show(m_hWnd, kNoticeBox, noticeShown);
    duplexNotice = static_cast<SHORT>(priv.duplexNotice);
    ::SendMessageW(::GetDlgItem(m_hWnd, kNoticeBox), BM_SETCHECK,
                   duplexNotice ? BST_CHECKED : BST_UNCHECKED, 0);
    Enable(m_hWnd, kNoticeBox, Allowed(context, 40, 1));

    typeShown = caps && caps->HasManualDuplexMode();
    Show(m_hWnd, kTypeCombo, typeShown);
    Show(m_hWnd, kTypeLabel, typeShown);
    uispec::DisableForNoPermission(context, m_hWnd);

    if (!typeShown && noticeShown) {
        // The box alone takes the place of the hidden label.
        RECT label{}, box{};
        ::GetWindowRect(::GetDlgItem(m_hWnd, kTypeLabel), &label);
        ::GetWindowRect(::GetDlgItem(m_hWnd, kNoticeBox), &box);
        MoveControlBy(m_hWnd, ::GetDlgItem(m_hWnd, kNoticeBox), label.left - box.left,
                      label.top - box.top);
    }
    return TRUE;
}

void CDupOpt::OnTypeChanged() {
    const LONG_PTR v = GetComboSelData(::GetDlgItem(m_hWnd, kTypeCombo));
    if (v != CB_ERR) duplexType = static_cast<SHORT>(v);
}

void CDupOpt::OnNoticeClicked() {
    duplexNotice =
        ::SendMessageW(::GetDlgItem(m_hWnd, kNoticeBox), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}

void CDupOpt::OnHelpButton() {
    TopicHelp(context, m_hWnd, 1100);
}
BOOL CDupOpt::OnHelpInfo(HELPINFO* info) {
    if (info && info->iContextType == HELPINFO_WINDOW)
        ContextHelp(context, static_cast<HWND>(info->hItemHandle), HELP_WM_HELP);
    return TRUE;
}
void CDupOpt::OnContextMenu(CWnd* window, CPoint) {
    if (window) ContextHelp(context, window->m_hWnd, HELP_CONTEXTMENU);
}

// --- CCoverPageDlg -----------------------------------------------------------------

namespace {
constexpr int kFrontBox = 1162, kFrontIcon = 1163, kFrontTypeLabel = 1164, kFrontType = 1165,
              kFrontMediaLabel = 1166, kFrontMedia = 1167, kFrontSourceLabel = 1168,
              kFrontSource = 1169, kOtherMediaLabel = 1171, kOtherMedia = 1172, kOtherSource = 1174,
              kBackBox = 1176, kBackTypeLabel = 1177, kBackType = 1178, kBackMediaLabel = 1179,
              kBackMedia = 1180, kBackSourceLabel = 1181, kBackSource = 1182, kBackIcon = 1183;
constexpr DWORD kFrontCoverFeature = 0x400000, kBackCoverFeature = 0x800000;  // modelFeatures1
constexpr DWORD kCoverMediaItem = 0x2;
}  // namespace

BEGIN_MESSAGE_MAP(CCoverPageDlg, CLocalDlg)
ON_CONTROL_RANGE(BN_CLICKED, kFrontBox, kFrontBox, OnCoverChanged)
ON_CONTROL_RANGE(BN_CLICKED, kBackBox, kBackBox, OnCoverChanged)
ON_CONTROL_RANGE(CBN_SELCHANGE, kFrontType, kBackSource, OnCoverChanged)
ON_WM_HELPINFO()
ON_WM_CONTEXTMENU()
ON_BN_CLICKED(kHelpButton, OnHelpButton)
END_MESSAGE_MAP()

CCoverPageDlg::CCoverPageDlg(UiSessionContext* c, CWnd* parent)
    : CLocalDlg(1150, parent), context(c) {
    if (!c) return;
    std::memcpy(&devmode, &c->devmode, sizeof devmode);
    tracker = new uispec::CTrackDM(c->constraints, c->capabilities, &c->modelBinding);
    tracker->Snapshot(&devmode.dm);
}

CCoverPageDlg::~CCoverPageDlg() {
    delete tracker;
}

BOOL CCoverPageDlg::OnInitDialog() {
    CLocalDlg::OnInitDialog();
    if (!context) return TRUE;
    frontOffered = (devmode.priv.modelFeatures1 & kFrontCoverFeature) != 0;
    backOffered = (devmode.priv.modelFeatures1 & kBackCoverFeature) != 0;
    mediaSelectable = context->capabilities && context->capabilities->IsMediaTypeSelectable();
    if (mediaSelectable && uispec::ModelAnswer(&context->modelBinding, MI_MEDIA_TYPES, 0, 1).ok()) {
        uispec::ModelAnswer covers(&context->modelBinding, MI_COVER_PAGES, 0, 2);
        if (covers.ok()) {
            frontCoverMediaShown = (covers.U32(8) & kCoverMediaItem) != 0;
            backCoverMediaShown = (covers.U32(16) & kCoverMediaItem) != 0;
        }
    }
    FillComboFromFeatureList(context->resourceModule, ::GetDlgItem(m_hWnd, kOtherMedia),
                             context->mediaTypeValues);
    FillComboFromFeatureList(context->resourceModule, ::GetDlgItem(m_hWnd, kOtherSource),
                             context->paperSourceValues);
    UpdateControls();
    uispec::DisableForNoPermission(context, m_hWnd);
    return TRUE;
}

void CCoverPageDlg::OnCoverChanged(UINT id) {
    if (!context) return;
    PrivateDevmode& p = devmode.priv;
    HWND control = ::GetDlgItem(m_hWnd, static_cast<int>(id));
    if (id == kFrontBox || id == kBackBox) {
        const WORD bit = id == kFrontBox ? 1 : 2;
        if (::SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED)
            p.coverFlags |= bit;
        else
            p.coverFlags &= static_cast<WORD>(~bit);
    } else {
        const LONG_PTR v = GetComboSelData(control);
        if (v == CB_ERR) return;
        switch (id) {
            case kFrontType:
                p.frontCoverPrinted = static_cast<WORD>(v);
                break;
            case kFrontMedia:
                p.frontCoverMedia = static_cast<DWORD>(v);
                break;
            case kFrontSource:
                p.frontCoverSource = static_cast<WORD>(v);
                break;
            case kBackType:
                p.backCoverPrinted = static_cast<WORD>(v);
                break;
            case kBackMedia:
                p.backCoverMedia = static_cast<DWORD>(v);
                break;
            case kBackSource:
                p.backCoverSource = static_cast<WORD>(v);
                break;
            case kOtherMedia:
                devmode.dm.dmMediaType = static_cast<DWORD>(v);
                break;
            case kOtherSource:
                devmode.dm.dmDefaultSource = static_cast<SHORT>(v);
                break;
            default:
                return;
        }
    }
    uispec::ResolveAndRefresh(context, &devmode.dm, FALSE);
    UpdateControls();
}

void CCoverPageDlg::UpdateControls() {
    if (!context || !m_hWnd) return;
    UiSessionContext* c = context;
    PrivateDevmode& p = devmode.priv;
    uispec::CKinsokuList* k = c->constraints;
    if (tracker && k) {
        tracker->ApplyDependentChanges(&devmode.dm);
        tracker->ApplyCoverMediaChange(&devmode.dm, k->FindItem(28), TRUE);
        tracker->ApplyCoverMediaChange(&devmode.dm, k->FindItem(30), FALSE);
    }
    Show(m_hWnd, kOtherMedia, mediaSelectable);
    Show(m_hWnd, kOtherMediaLabel, mediaSelectable);
    if (k && k->IsDependentFeature(2))
        FillComboFromFeatureList(c->resourceModule, ::GetDlgItem(m_hWnd, kOtherMedia),
                                 c->mediaTypeValues);
    SelectComboByData(::GetDlgItem(m_hWnd, kOtherMedia),
                      static_cast<LONG_PTR>(devmode.dm.dmMediaType));
    if (k && k->IsDependentFeature(3))
        FillComboFromFeatureList(c->resourceModule, ::GetDlgItem(m_hWnd, kOtherSource),
                                 c->paperSourceValues);
    SelectComboByData(::GetDlgItem(m_hWnd, kOtherSource), devmode.dm.dmDefaultSource);

    struct Side {
        int box, icon, typeLabel, type, mediaLabel, media, sourceLabel, source;
        WORD bit;
        BOOL offered;
        SHORT onFeature;
        int onValue;
        SHORT typeFeature, mediaFeature, sourceFeature;
        WORD printed;
        DWORD mediaValue;
        WORD sourceValue;
        BOOL mediaShown;
    };
    const Side sides[2] = {
        {kFrontBox, kFrontIcon, kFrontTypeLabel, kFrontType, kFrontMediaLabel, kFrontMedia,
         kFrontSourceLabel, kFrontSource, 1, frontOffered, 18, 1, 17, 27, 28, p.frontCoverPrinted,
         p.frontCoverMedia, p.frontCoverSource, frontCoverMediaShown},
        {kBackBox, kBackIcon, kBackTypeLabel, kBackType, kBackMediaLabel, kBackMedia,
         kBackSourceLabel, kBackSource, 2, backOffered, 20, 2, 19, 29, 30, p.backCoverPrinted,
         p.backCoverMedia, p.backCoverSource, backCoverMediaShown},
    };
    for (const Side& s : sides) {
        ::SendMessageW(::GetDlgItem(m_hWnd, s.box), BM_SETCHECK,
                       (p.coverFlags & s.bit) ? BST_CHECKED : BST_UNCHECKED, 0);
        Enable(m_hWnd, s.box, s.offered && Allowed(c, s.onFeature, s.onValue));
        const BOOL on = s.offered && (p.coverFlags & s.bit);
        for (int id : {s.typeLabel, s.type, s.sourceLabel, s.source, s.icon})
            Enable(m_hWnd, id, on);
        Enable(m_hWnd, s.mediaLabel, on && s.printed);
        Enable(m_hWnd, s.media, on && s.printed);
        Show(m_hWnd, s.mediaLabel, s.mediaShown);
        Show(m_hWnd, s.media, s.mediaShown);
        FillComboFromFeatureList(c->resourceModule, ::GetDlgItem(m_hWnd, s.type),
                                 Nodes(c, s.typeFeature));
        FillComboFromFeatureList(c->resourceModule, ::GetDlgItem(m_hWnd, s.media),
                                 Nodes(c, s.mediaFeature));
        FillComboFromFeatureList(c->resourceModule, ::GetDlgItem(m_hWnd, s.source),
                                 Nodes(c, s.sourceFeature));
        SelectComboByData(::GetDlgItem(m_hWnd, s.type), s.printed);
        SelectComboByData(::GetDlgItem(m_hWnd, s.media), static_cast<LONG_PTR>(s.mediaValue));
        SelectComboByData(::GetDlgItem(m_hWnd, s.source), s.sourceValue);
    }
    if (tracker) tracker->Snapshot(&devmode.dm);
}

void CCoverPageDlg::OnHelpButton() {
    TopicHelp(context, m_hWnd, 1150);
}
BOOL CCoverPageDlg::OnHelpInfo(HELPINFO* info) {
    if (info && info->iContextType == HELPINFO_WINDOW)
        ContextHelp(context, static_cast<HWND>(info->hItemHandle), HELP_WM_HELP);
    return TRUE;
}
void CCoverPageDlg::OnContextMenu(CWnd* window, CPoint) {
    if (window) ContextHelp(context, window->m_hWnd, HELP_CONTEXTMENU);
}

// --- CPagesperSheetDlg -------------------------------------------------------------

namespace {
constexpr int kSourcePaper = 675, kOutputPaper = 673, kCountGroup = 761, kFirstCount = 762,
              kLastCount = 767, kOrderGroup = 768, kFirstOrder = 769, kLastOrder = 772,
              kBorder = 774, kMixed = 776, kPane = 424;
constexpr WORD kCounts[6] = {2, 4, 6, 8, 9, 16};
// Buttons 769-772 in order are the page orders 0, 1, 3, 2.
constexpr WORD kOrders[4] = {0, 1, 3, 2};
constexpr ComboTableRow kBorderStyleChoices[2] = {{4616, 0}, {4617, 1}};
constexpr ComboTableRow kMixedOrientationChoices[3] = {{4571, 0}, {4572, 1}, {4570, 2}};
// Icons of buttons 769 / 770 / 771 / 772 by pages per sheet (2-up: portrait,
// then the other orientation; 0 for a hidden button).
struct OrderIcons {
    WORD pages;
    int icons[4];
};
constexpr OrderIcons kOrderIcons[] = {
    {4, {2278, 2280, 2277, 2279}}, {6, {2282, 2284, 2281, 2283}},  {8, {2286, 2288, 2285, 2287}},
    {9, {2290, 2292, 2289, 2291}}, {16, {2294, 2296, 2293, 2295}},
};

int CountIcon(int button, bool portrait) {
    switch (button) {
        case 762:
            return portrait ? 2210 : 2211;
        case 763:
            return 2212;
        case 764:
            return portrait ? 2213 : 2214;
        case 765:
            return portrait ? 2216 : 2217;
        case 766:
            return 2215;
        default:
            return 2218;
    }
}
}  // namespace

BEGIN_MESSAGE_MAP(CPagesperSheetDlg, CLocalDlg)
ON_WM_HELPINFO()
ON_WM_CONTEXTMENU()
ON_CONTROL_RANGE(CBN_SELCHANGE, kOutputPaper, kOutputPaper, OnListChanged)
ON_BN_CLICKED(kHelpButton, OnHelpButton)
ON_CONTROL_RANGE(BN_CLICKED, kFirstCount, kLastCount, OnCountButton)
ON_CONTROL_RANGE(BN_CLICKED, kFirstOrder, kLastOrder, OnOrderButton)
ON_CONTROL_RANGE(CBN_SELCHANGE, kBorder, kBorder, OnListChanged)
ON_CONTROL_RANGE(CBN_SELCHANGE, kMixed, kMixed, OnListChanged)
END_MESSAGE_MAP()

CPagesperSheetDlg::CPagesperSheetDlg(UiSessionContext* c, CWnd* parent)
    : CLocalDlg(750, parent), context(c) {
    if (c) std::memcpy(&devmode, &c->devmode, sizeof devmode);
}

CPagesperSheetDlg::~CPagesperSheetDlg() {
    for (auto& [id, icon] : icons)
        if (icon) DestroyIcon(icon);
}

HICON CPagesperSheetDlg::Icon(int id) {
    HICON& icon = icons[id];
    if (!icon) {
        HINSTANCE resources =
            context && context->resourceModule ? context->resourceModule : AfxGetResourceHandle();
        icon = LoadIconW(resources, MAKEINTRESOURCEW(id));
    }
    return icon;
}

void CPagesperSheetDlg::DoDataExchange(CDataExchange* dx) {
    CLocalDlg::DoDataExchange(dx);
    DDX_Control(dx, kPane, preview);
}

BOOL CPagesperSheetDlg::OnInitDialog() {
    CLocalDlg::OnInitDialog();
    if (!context) return TRUE;
    UiSessionContext* c = context;
    devmode.priv.layoutMode = 1;
    if (c->devmodeTracker) c->devmodeTracker->ApplyDependentChanges(&devmode.dm);
    uispec::ResolveAndRefresh(c, &devmode.dm, FALSE);
    startOrientation_ = devmode.dm.dmOrientation;

    std::u16string name;
    uispec::GetPaperName(&name, &c->modelBinding, devmode.dm.dmPaperSize, c->userPapers,
                         localize_.get());
    ::SetDlgItemTextW(m_hWnd, kSourcePaper, name.c_str());
    Enable(m_hWnd, kSourcePaper, FALSE);
    FillOutputPaperCombo(::GetDlgItem(m_hWnd, kOutputPaper), &c->modelBinding, &devmode,
                         c->paperSizeValues, c->userPapers, TRUE, nullptr);
    preview.Setup(c, CLeftBase::kDialog, &devmode.dm);

    const bool portrait = devmode.dm.dmOrientation == DMORIENT_PORTRAIT;
    for (int id = kFirstCount; id <= kLastCount; ++id)
        ::SendMessageW(::GetDlgItem(m_hWnd, id), BM_SETIMAGE, IMAGE_ICON,
                       reinterpret_cast<LPARAM>(Icon(CountIcon(id, portrait))));

    // Buttons big enough for their icons; their groups grow with them.
    const SIZE minimum{36, 39};
    RECT margins{};
    BOOL lastGrew = FALSE;
    for (int id = kFirstCount; id <= kLastCount; ++id)
        lastGrew = EnsureControlMinSize(m_hWnd, ::GetDlgItem(m_hWnd, id), minimum, &margins, 0);
    if (lastGrew) {
        GrowControlByMargins(m_hWnd, ::GetDlgItem(m_hWnd, kCountGroup), margins, 2);
        RECT first{}, second{};
        ::GetWindowRect(::GetDlgItem(m_hWnd, kFirstCount), &first);
        ::GetWindowRect(::GetDlgItem(m_hWnd, 765), &second);
        if (second.top - first.bottom < 2)
            for (int id : {765, 766, 767})
                MoveControlBy(m_hWnd, ::GetDlgItem(m_hWnd, id), 0, 2 - (second.top - first.bottom));
    }
    lastGrew = FALSE;
    for (int id = kFirstOrder; id <= kLastOrder; ++id)
        lastGrew = EnsureControlMinSize(m_hWnd, ::GetDlgItem(m_hWnd, id), minimum, &margins, 0);
    if (lastGrew) GrowControlByMargins(m_hWnd, ::GetDlgItem(m_hWnd, kOrderGroup), margins, 2);

    FillComboFromTable(c->resourceModule, ::GetDlgItem(m_hWnd, kBorder), kBorderStyleChoices, 2);
    FillComboFromTable(c->resourceModule, ::GetDlgItem(m_hWnd, kMixed), kMixedOrientationChoices,
                       3);

    toolTip_.Create(this);
    toolTip_.Activate(TRUE);
    for (int i = 0; i < 6; ++i) {
        LString text;
        if (localize_) localize_->LoadString(4602 + i, text);
        ::SetDlgItemTextW(m_hWnd, kFirstCount + i, text.c_str());
        if (CWnd* w = GetDlgItem(kFirstCount + i)) toolTip_.AddTool(w, text.c_str());
    }
    for (int id = kFirstOrder; id <= kLastOrder; ++id)
        if (CWnd* w = GetDlgItem(id)) toolTip_.AddTool(w, u"");

    RECT a{}, b{};
    ::GetWindowRect(::GetDlgItem(m_hWnd, kFirstOrder), &a);
    ::GetWindowRect(::GetDlgItem(m_hWnd, kFirstOrder + 1), &b);
    orderButtonStep = b.left - a.left;
    UpdateControls();
    return TRUE;
}

void CPagesperSheetDlg::OnCountButton(UINT id) {
    PrivateDevmode& p = devmode.priv;
    const WORD count = kCounts[id - kFirstCount];
    if (count == 2) {
        if (p.pagesPerSheet != 2) p.pageOrder = 0;
        p.pagesPerSheet = 2;
        // Two pages know only two orders.
        p.pageOrder = (p.pageOrder == 0 || p.pageOrder == 1) ? 0 : 3;
    } else {
        if (p.pagesPerSheet == 2) p.pageOrder = 0;
        p.pagesPerSheet = count;
    }
    UpdateControls();
}

void CPagesperSheetDlg::OnOrderButton(UINT id) {
    devmode.priv.pageOrder = kOrders[id - kFirstOrder];
    UpdateControls();
}

void CPagesperSheetDlg::OnListChanged(UINT id) {
    const LONG_PTR v = GetComboSelData(::GetDlgItem(m_hWnd, static_cast<int>(id)));
    if (v == CB_ERR) return;
    PrivateDevmode& p = devmode.priv;
    if (id == kBorder) {
        p.borderStyle = static_cast<WORD>(v);
    } else if (id == kMixed) {
        p.nupMixedOrientation = static_cast<WORD>(v);
    } else {
        p.outputPaperSize = static_cast<WORD>(v);
        if (p.outputPaperSize < uispec::kFirstUserPaperId) {
            p.outputPaperWidth = p.outputPaperLength = 0;
            p.modelFeatures1 &= ~uispec::kOutputPaperCustomSize;
        } else {
            SHORT w = 0, l = 0;
            if (context && context->userPapers)
                context->userPapers->GetPaperSize(static_cast<SHORT>(p.outputPaperSize), &w, &l);
            p.outputPaperWidth = static_cast<WORD>(w);
            p.outputPaperLength = static_cast<WORD>(l);
            p.modelFeatures1 |= uispec::kOutputPaperCustomSize;
        }
    }
    UpdateControls();
}

void CPagesperSheetDlg::UpdateControls() {
    if (!m_hWnd) return;
    const PrivateDevmode& p = devmode.priv;
    SelectComboByData(::GetDlgItem(m_hWnd, kOutputPaper), p.outputPaperSize);
    for (int i = 0; i < 6; ++i)
        ::SendMessageW(::GetDlgItem(m_hWnd, kFirstCount + i), BM_SETCHECK,
                       kCounts[i] == p.pagesPerSheet ? BST_CHECKED : BST_UNCHECKED, 0);

    HWND first = ::GetDlgItem(m_hWnd, kFirstOrder);
    HWND third = ::GetDlgItem(m_hWnd, kFirstOrder + 2);
    RECT r1 = {}, r3 = {};
    ::GetWindowRect(first, &r1);
    ::GetWindowRect(third, &r3);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r1), 2);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r3), 2);
    int orderIcons[4] = {0, 0, 0, 0};
    int thirdLeft = r1.left + 2 * orderButtonStep;
    if (p.pagesPerSheet == 2) {
        const bool portrait = startOrientation_ == DMORIENT_PORTRAIT;
        orderIcons[0] = portrait ? 2273 : 2275;
        orderIcons[2] = portrait ? 2274 : 2276;
        thirdLeft = r1.left + orderButtonStep;
    } else {
        const OrderIcons* row = &kOrderIcons[4];
        for (const OrderIcons& o : kOrderIcons)
            if (o.pages == p.pagesPerSheet) row = &o;
        for (int i = 0; i < 4; ++i) orderIcons[i] = row->icons[i];
    }
    for (int i = 0; i < 4; ++i) {
        HWND b = ::GetDlgItem(m_hWnd, kFirstOrder + i);
        ::ShowWindow(b, orderIcons[i] ? SW_SHOW : SW_HIDE);
        if (orderIcons[i])
            ::SendMessageW(b, BM_SETIMAGE, IMAGE_ICON,
                           reinterpret_cast<LPARAM>(Icon(orderIcons[i])));
        ::SendMessageW(b, BM_SETCHECK, kOrders[i] == p.pageOrder ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    ::SetWindowPos(third, nullptr, thirdLeft, r3.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    for (int i = 0; i < 4; ++i) {
        const UINT id =
            uispec::GetPageOrderTextId(devmode.dm.dmOrientation, p.pagesPerSheet, kOrders[i]);
        LString text;
        if (id && localize_) localize_->LoadString(id, text);
        HWND b = ::GetDlgItem(m_hWnd, kFirstOrder + i);
        WCHAR now[128] = {};
        ::GetWindowTextW(b, now, 128);
        if (!EqualsIgnoringCase(now, text)) ::SetWindowTextW(b, text.c_str());
        if (CWnd* w = GetDlgItem(kFirstOrder + i)) toolTip_.UpdateTipText(text.c_str(), w);
    }
    SelectComboByData(::GetDlgItem(m_hWnd, kBorder), p.borderStyle);
    SelectComboByData(::GetDlgItem(m_hWnd, kMixed), p.nupMixedOrientation);
    preview.InvalidatePreview();
}

void CPagesperSheetDlg::OnOK() {
    if (context) std::memcpy(&context->devmode, &devmode, sizeof devmode);
    EndDialog(IDOK);
}

void CPagesperSheetDlg::OnHelpButton() {
    TopicHelp(context, m_hWnd, 750);
}
BOOL CPagesperSheetDlg::OnHelpInfo(HELPINFO* info) {
    if (info && info->iContextType == HELPINFO_WINDOW)
        ContextHelp(context, static_cast<HWND>(info->hItemHandle), HELP_WM_HELP);
    return TRUE;
}
void CPagesperSheetDlg::OnContextMenu(CWnd* window, CPoint) {
    if (window) ContextHelp(context, window->m_hWnd, HELP_CONTEXTMENU);
}
