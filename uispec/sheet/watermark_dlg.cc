#include "watermark_dlg.h"

#include <cmath>
#include <cstring>
#include <string>

#include "dialog_helpers.h"
#include "help.h"
#include "input_rules.h"
#include "paper_combo.h"
#include "text.h"
#include "uispec/src/kinsoku.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/model_query.h"
#include "uispec/src/paper_queries.h"
#include "uispec/src/watermark_file.h"
#include "winplat/commdlg.h"
#include "winplat/htmlhelp.h"

using uispec::UiSessionContext;

namespace {

enum : int {
    kList = 461,
    kDelete = 462,
    kName = 464,
    kSave = 465,
    kText = 467,
    kFace = 469,
    kFont = 470,
    kSize = 472,
    kSizeSpin = 473,
    kAngle = 476,
    kAngleSpin = 477,
    kSwatch = 480,
    kColor = 481,
    kTransparent = 482,
    kOutline = 483,
    kNone = 485,
    kCircle = 486,
    kSquare = 487,
    kPages = 490,
    kLayer = 492,
    kPreview = 493,
    kVBar = 494,
    kHBar = 495,
    kCenter = 496,
};

constexpr WORD kFlagOutline = 0x1;
constexpr WORD kFlagTransparent = 0x2;
constexpr DWORD kPrintWatermark = 0x2;  // PrivateDevmode.watermarkFlags
constexpr DWORD kOffsetsInMillimetres = 0x40;

// The edit's number (0 when it holds none); `plain` says whether the text is
// exactly the decimal form of it.
long EditNumber(HWND edit, bool* plain) {
    const std::u16string s = WindowText(edit);
    long v = 0;
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && s[i] == u'-') negative = true, ++i;
    const size_t digits = i;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9' && v < 100000; ++i)
        v = v * 10 + (s[i] - u'0');
    if (negative) v = -v;
    if (plain) {
        std::string back = std::to_string(v);
        *plain = i == s.size() && i > digits && std::u16string(back.begin(), back.end()) == s;
    }
    return v;
}

void SetNumber(HWND edit, long v) {
    const std::string s = std::to_string(v);
    const std::u16string w(s.begin(), s.end());
    ::SetWindowTextW(edit, w.c_str());
}

}  // namespace

// --- CWMBmp -----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CWMBmp, CStatic)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

void CWMBmp::SetPaper(const uispec::ModelBinding* binding, const DriverDevmode* dm) {
    paperWidth = 2100;
    paperLength = 2970;
    maxWidth = 2970;
    maxLength = 4318;
    std::memset(&paperRect, 0, sizeof paperRect);
    if (!binding || !dm) return;
    orientation = dm->dm.dmOrientation;
    SHORT w = 0, l = 0;
    if (uispec::GetOutputPaperSize(binding, dm, &w, &l) && w > 0 && l > 0) {
        paperWidth = w;
        paperLength = l;
    }
    const BOOL longPaper =
        uispec::IsLongPaperSize(binding, paperWidth / 10.0, paperLength / 10.0, TRUE);
    SHORT mw = 0, ml = 0;
    if (uispec::GetCustomPaperMaxSize(binding, &mw, &ml, longPaper) && mw > 0 && ml > 0) {
        maxWidth = mw;
        maxLength = ml;
    }
    const bool landscape = orientation == DMORIENT_LANDSCAPE;
    const long largestH = landscape ? maxLength : maxWidth;
    const long largestV = landscape ? maxWidth : maxLength;
    const long paperH = landscape ? paperLength : paperWidth;
    const long paperV = landscape ? paperWidth : paperLength;
    if (largestH <= 0 || largestV <= 0 || !m_hWnd) return;
    RECT client;
    GetClientRect(&client);
    const long cw = client.right - client.left, ch = client.bottom - client.top;
    const long e = std::min(cw * 1000 / largestH, ch * 1000 / largestV);
    const long hw = paperH * e / 2000, hh = paperV * e / 2000;
    const long cx = (client.left + client.right) / 2, cy = (client.top + client.bottom) / 2;
    paperRect = RECT{static_cast<LONG>(cx - hw), static_cast<LONG>(cy - hh),
                     static_cast<LONG>(cx + hw), static_cast<LONG>(cy + hh)};
}

void CWMBmp::MoveWatermarkTo(POINT p) {
    const long width = paperRect.right - paperRect.left, height = paperRect.bottom - paperRect.top;
    if (width <= 0 || height <= 0 || !owner) return;
    auto clamp = [](long v) {
        v = static_cast<int16_t>(v);
        return v < -50 ? -50L : v > 50 ? 50L : v;
    };
    const long x = clamp((p.x - (paperRect.left + paperRect.right) / 2) * 100 / width);
    const long y = clamp((p.y - (paperRect.top + paperRect.bottom) / 2) * 100 / height);
    owner->current_.offsetX = x;
    owner->current_.offsetY = y;
    owner->hBar_.SetScrollPos(static_cast<int>(x));
    owner->vBar_.SetScrollPos(static_cast<int>(y));
    owner->edited_ = TRUE;
    owner->UpdateControls();
}

void CWMBmp::OnPaint() {
    CPaintDC paint(this);
    if (!owner || !owner->context_) return;
    DriverDevmode copy = owner->context_->devmode;
    owner->CopyToDevmode(&copy);
    DrawPreview(paint.m_hDC, copy);
}

void CWMBmp::DrawPreview(HDC target, const DriverDevmode& dm) {
    RECT client;
    GetClientRect(&client);
    const int cw = client.right - client.left, ch = client.bottom - client.top;
    if (cw <= 0 || ch <= 0) return;
    HDC dc = CreateCompatibleDC(target);
    HBITMAP bitmap = CreateCompatibleBitmap(target, cw, ch);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    const long a = orientation == DMORIENT_PORTRAIT ? paperWidth : paperLength;
    const long b = orientation == DMORIENT_PORTRAIT ? paperLength : paperWidth;
    const RECT& r = paperRect;
    if (r.right > r.left && r.bottom > r.top && a > 0 && b > 0) {
        HPEN pen = CreatePen(PS_SOLID, penWidth, penColor);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, r.left + 3, r.top + 3, r.right + 2, r.bottom + 2);
        SelectObject(dc, GetStockObject(WHITE_BRUSH));
        Rectangle(dc, r.left, r.top, r.right, r.bottom);
        const WatermarkRecord& w = dm.priv.watermark;
        if (dm.priv.watermarkFlags & kPrintWatermark) {
            const int pw = r.right - r.left, ph = r.bottom - r.top;
            LOGFONTW lf{};
            lf.lfHeight = -static_cast<LONG>(std::max<long>(1, w.pointSize * 254L / 72 * pw / a));
            lf.lfWeight = w.font.lfWeight;
            lf.lfEscapement = lf.lfOrientation = w.font.lfEscapement;
            lf.lfItalic = w.font.lfItalic;
            lf.lfCharSet = w.font.lfCharSet;
            lf.lfOutPrecision = w.font.lfOutPrecision;
            lf.lfClipPrecision = w.font.lfClipPrecision;
            lf.lfQuality = w.font.lfQuality;
            lf.lfPitchAndFamily = w.font.lfPitchAndFamily;
            const std::u16string face = AnsiFieldText(w.font.lfFaceName, sizeof w.font.lfFaceName);
            std::memcpy(lf.lfFaceName, face.c_str(),
                        std::min<size_t>(face.size(), 31) * sizeof(WCHAR));
            HFONT font = CreateFontIndirectW(&lf);
            HGDIOBJ oldFont = SelectObject(dc, font);
            const std::u16string text = AnsiFieldText(w.text, sizeof w.text);
            SIZE extent{};
            if (GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent)) {
                const long cx = static_cast<long>(pw) * w.offsetX / 100 + (r.left + r.right) / 2;
                const long cy = static_cast<long>(ph) * w.offsetY / 100 + (r.top + r.bottom) / 2;
                const double angle = (w.font.lfEscapement / 10) * 3.1415926 / 180;
                HRGN clip = CreateRectRgn(r.left, r.top, r.right, r.bottom);
                SelectClipRgn(dc, clip);
                SetTextAlign(dc, TA_BOTTOM | TA_CENTER);
                SetBkMode(dc, TRANSPARENT);
                SetTextColor(dc, w.color);
                const int x = static_cast<int>(cx + std::trunc(std::sin(angle) * extent.cy / 2));
                const int y = static_cast<int>(cy + std::trunc(std::cos(angle) * extent.cy / 2));
                const BOOL plain = ::IsRasterWithoutDepthFlag(&owner->context_->modelBinding, &dm);
                HPEN textPen = CreatePen(PS_SOLID, 1, w.color);
                SelectObject(dc, textPen);
                SelectObject(dc, GetStockObject(NULL_BRUSH));
                if ((w.flags & kFlagOutline) && !plain) {
                    BeginPath(dc);
                    TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
                    EndPath(dc);
                    StrokePath(dc);
                } else {
                    TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
                }
                if (!plain && w.border == 1) {
                    const long rr = static_cast<long>(std::max(extent.cx, extent.cy) / 2 * 1.15);
                    Ellipse(dc, static_cast<int>(cx - rr), static_cast<int>(cy - rr),
                            static_cast<int>(cx + rr), static_cast<int>(cy + rr));
                } else if (!plain && w.border == 2) {
                    const double W = 1.1 * extent.cx, h = extent.cy;
                    const int degrees = w.font.lfEscapement / 10;
                    const double across = angle + 3.1415926 / 2;
                    long ux = static_cast<long>(std::trunc(W / 2 * std::cos(angle) + 0.5));
                    long uy = -static_cast<long>(std::trunc(W / 2 * std::sin(angle) + 0.5));
                    long nx = static_cast<long>(std::trunc(h / 2 * std::cos(across) + 0.5));
                    long ny = -static_cast<long>(std::trunc(h / 2 * std::sin(across) + 0.5));
                    if (nx == 0 && degrees % 180 == 0)
                        ny = -static_cast<long>(std::trunc(1.2 * h / 2 * std::sin(across) + 0.5));
                    if (ny == 0 && degrees % 90 == 0)
                        nx = static_cast<long>(std::trunc(1.2 * h / 2 * std::cos(across) + 0.5));
                    const POINT corners[5] = {
                        {static_cast<LONG>(cx - ux + nx), static_cast<LONG>(cy - uy + ny)},
                        {static_cast<LONG>(cx + ux + nx), static_cast<LONG>(cy + uy + ny)},
                        {static_cast<LONG>(cx + ux - nx), static_cast<LONG>(cy + uy - ny)},
                        {static_cast<LONG>(cx - ux - nx), static_cast<LONG>(cy - uy - ny)},
                        {static_cast<LONG>(cx - ux + nx), static_cast<LONG>(cy - uy + ny)}};
                    Polyline(dc, corners, 5);
                }
                SelectClipRgn(dc, nullptr);
                DeleteObject(clip);
                SelectObject(dc, pen);
                DeleteObject(textPen);
            }
            SelectObject(dc, oldFont);
            DeleteObject(font);
        }
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(pen);
    }
    BitBlt(target, 0, 0, cw, ch, dc, 0, 0, SRCCOPY);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

void CWMBmp::OnLButtonDown(UINT, CPoint p) {
    if (!::PtInRect(&paperRect, p)) return;
    dragging = TRUE;
    MoveWatermarkTo(p);
    Invalidate();
    ::SetCapture(m_hWnd);
}

void CWMBmp::OnMouseMove(UINT, CPoint p) {
    if (!dragging) return;
    MoveWatermarkTo(p);
    Invalidate();
}

void CWMBmp::OnLButtonUp(UINT, CPoint p) {
    if (!dragging) return;
    MoveWatermarkTo(p);
    Invalidate();
    dragging = FALSE;
    ::ReleaseCapture();
}

BOOL CWMBmp::OnSetCursor(CWnd* window, UINT hit, UINT message) {
    POINT p;
    if (dragCursor && ::GetCursorPos(&p)) {
        ScreenToClient(&p);
        if (::PtInRect(&paperRect, p)) {
            ::SetCursor(dragCursor);
            return TRUE;
        }
    }
    return CStatic::OnSetCursor(window, hit, message);
}

// --- CWaterMarkDlg -----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CWaterMarkDlg, CLocalDlg)
ON_LBN_SELCHANGE(kList, OnListSelChange)
ON_BN_CLICKED(kDelete, OnDelete)
ON_EN_CHANGE(kName, OnNameChange)
ON_BN_CLICKED(kSave, OnSave)
ON_EN_CHANGE(kText, OnTextChange)
ON_BN_CLICKED(kFont, OnSelectFont)
ON_EN_CHANGE(kSize, OnSizeChange)
ON_EN_KILLFOCUS(kSize, OnSizeKillFocus)
ON_EN_CHANGE(kAngle, OnAngleChange)
ON_EN_KILLFOCUS(kAngle, OnAngleKillFocus)
ON_BN_CLICKED(kColor, OnSelectColor)
ON_BN_CLICKED(kTransparent, OnTransparentCheck)
ON_BN_CLICKED(kOutline, OnOutlineCheck)
ON_CONTROL_RANGE(BN_CLICKED, kNone, kSquare, OnBorder)
ON_CBN_SELCHANGE(kPages, OnPagesChange)
ON_CBN_SELCHANGE(kLayer, OnLayerChange)
ON_BN_CLICKED(kCenter, OnMoveToCenter)
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_BN_CLICKED(23, OnHelpButton)
ON_WM_HELPINFO()
ON_WM_CONTEXTMENU()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CWaterMarkDlg::CWaterMarkDlg(UiSessionContext* context, CWnd* parent)
    : CLocalDlg(450, parent), context_(context) {
    m_nIDHelp = 450;
    std::memset(&current_, 0, sizeof current_);
    watermarkFlags_ = kPrintWatermark;
    if (context_) {
        const DriverDevmode& dm = context_->devmode;
        // The editor works in percent of the page: a DEVMODE whose offsets
        // were in millimetres gets percent back from its OK.
        watermarkFlags_ = (dm.priv.watermarkFlags | kPrintWatermark) & ~kOffsetsInMillimetres;
        current_ = dm.priv.watermark;
        noBorder_ = noOutline_ = ::IsRasterWithoutDepthFlag(&context_->modelBinding, &dm);
        noTransparent_ = noBorder_ && ::IsRasterWithModeFlag(&context_->modelBinding, &dm);
    }
    // The DEVMODE is outside input: the copy the editor shows is made safe.
    uispec::SanitizeWatermark(&current_);
    preview_.owner = this;
}

CWaterMarkDlg::~CWaterMarkDlg() {
    if (centerIcon_) DestroyIcon(centerIcon_);
}

void CWaterMarkDlg::SetDefaults(WatermarkRecord* r) const {
    std::string face(32, '\0'), text(64, '\0');
    uispec::ToNarrow(face.data(), PageText(context_, 5519).c_str(), 32);
    uispec::ToNarrow(text.data(), PageText(context_, 3330).c_str(), 64);
    uispec::SetWatermarkDefaults(r, face.c_str(), text.c_str(), defaultFlags_, defaultLayer_);
}

std::u16string CWaterMarkDlg::WatermarkFilePath() const {
    if (!context_ || !context_->userDataFolder[0]) return {};
    uispec::ModelAnswer answer(&context_->modelBinding, MI_WATERMARK_FILE_NAME, 0, 0);
    const std::string model = answer.Text();
    WCHAR name[MAX_PATH];
    uispec::ChooseWatermarkFileName(model.c_str(), name);
    std::u16string path(context_->userDataFolder);
    if (!path.empty() && path.back() != u'\\') path += u'\\';
    return path + name;
}

BOOL CWaterMarkDlg::LoadWatermarkFile() {
    records_.clear();
    const std::u16string path = WatermarkFilePath();
    if (path.empty()) return TRUE;
    WatermarkRecord defaults;
    SetDefaults(&defaults);
    if (uispec::ReadWatermarkFile(path.c_str(), defaults, &records_)) return TRUE;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return TRUE;
    // The user has no file yet: the driver folder's copy is the start.
    if (!uispec::CreateDirectoryTree(context_->userDataFolder)) return TRUE;
    WCHAR folder[MAX_PATH] = {};
    if (!context_->modelBinding.GetLibraryFolder(folder)) return TRUE;
    const std::u16string shipped =
        std::u16string(folder) + path.substr(path.find_last_of(u'\\') + 1);
    if (CopyFileW(shipped.c_str(), path.c_str(), TRUE))
        uispec::ReadWatermarkFile(path.c_str(), defaults, &records_);
    return TRUE;
}

const WatermarkRecord* CWaterMarkDlg::FindSameWatermark(const WatermarkRecord* record) const {
    if (!record) return nullptr;
    WatermarkRecord probe = *record;
    uispec::SanitizeWatermark(&probe);
    KeepDrawable(&probe);
    // Both sides lose what this printer cannot draw: a shipped watermark
    // with a frame, chosen unchanged, is the stored one although the printer
    // draws it without its frame.
    for (const WatermarkRecord& r : records_) {
        if (strncasecmp(r.name, probe.name, sizeof r.name) != 0) continue;
        WatermarkRecord stored = r;
        KeepDrawable(&stored);
        if (uispec::WatermarksEqual(stored, probe)) return &r;
    }
    return nullptr;
}

void CWaterMarkDlg::KeepDrawable(WatermarkRecord* r) const {
    if (noTransparent_) r->flags &= ~kFlagTransparent;
    if (noOutline_) r->flags &= ~kFlagOutline;
    if (noBorder_) r->border = 0;
}

void CWaterMarkDlg::CopyToDevmode(DriverDevmode* dm) const {
    if (!dm) return;
    dm->priv.watermarkFlags = watermarkFlags_;
    dm->priv.watermark = current_;
    dm->priv.watermark.version = uispec::kWatermarkRecordVersion;
    dm->priv.watermark.size = uispec::kWatermarkRecordSize;
}

BOOL CWaterMarkDlg::SaveWatermarkFile() {
    const std::u16string path = WatermarkFilePath();
    return !path.empty() && uispec::WriteWatermarkFile(path.c_str(), records_);
}

void CWaterMarkDlg::AfterListChange(BOOL saved) {
    if (saved) return;
    Message(5518, u"", 5512, MB_ICONERROR | MB_OK);
    LoadWatermarkFile();
}

void CWaterMarkDlg::AddWatermark(const WatermarkRecord& r) {
    records_.push_back(r);
    AfterListChange(SaveWatermarkFile());
}

void CWaterMarkDlg::ReplaceWatermark(size_t index, const WatermarkRecord& r) {
    if (index >= records_.size()) return;
    records_[index] = r;
    AfterListChange(SaveWatermarkFile());
}

void CWaterMarkDlg::DeleteWatermark(size_t index) {
    if (index >= records_.size()) return;
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(index));
    AfterListChange(SaveWatermarkFile());
}

void CWaterMarkDlg::DoDataExchange(CDataExchange* dx) {
    CLocalDlg::DoDataExchange(dx);
    DDX_Control(dx, kList, list_);
    DDX_Control(dx, kName, nameEdit_);
    DDX_Control(dx, kText, textEdit_);
    DDX_Control(dx, kSize, sizeEdit_);
    DDX_Control(dx, kAngle, angleEdit_);
    DDX_Control(dx, kSizeSpin, sizeSpin_);
    DDX_Control(dx, kAngleSpin, angleSpin_);
    DDX_Control(dx, kSwatch, swatch_);
    DDX_Control(dx, kHBar, hBar_);
    DDX_Control(dx, kVBar, vBar_);
    DDX_Control(dx, kPreview, preview_);
}

BOOL CWaterMarkDlg::OnInitDialog() {
    CLocalDlg::OnInitDialog();
    HMODULE resources = AfxGetResourceHandle();
    outlineOffered_ = pagesOffered_ = layerOffered_ = TRUE;
    defaultFlags_ = defaultLayer_ = 0;
    if (context_) {
        uispec::ModelAnswer caps(&context_->modelBinding, MI_WATERMARK, 0, 1);
        if (caps.ok()) {
            const DWORD word = caps.U32(0);
            outlineOffered_ = (word & 0x10) != 0;
            pagesOffered_ = (word & 0x4) != 0;
            layerOffered_ = (word & 0x8) != 0;
            defaultFlags_ = (word & 0x100) ? 0 : kFlagTransparent;
            defaultLayer_ = (word & 0x400) ? 1 : 0;
        }
    }
    static constexpr ComboTableRow kPagesRows[] = {
        {5521, 0}, {5522, 2}, {5523, 1}, {5524, 3}, {5525, 4}};
    static constexpr ComboTableRow kLayerRows[] = {{5526, 0}, {5527, 1}};
    FillComboFromTable(resources, ::GetDlgItem(m_hWnd, kPages), kPagesRows, 5);
    FillComboFromTable(resources, ::GetDlgItem(m_hWnd, kLayer), kLayerRows, 2);

    if (HWND center = ::GetDlgItem(m_hWnd, kCenter)) {
        centerIcon_ = static_cast<HICON>(
            LoadImageW(resources, MAKEINTRESOURCEW(2180), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
        ::SendMessageW(center, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(centerIcon_));
        RECT margins{};
        if (EnsureControlMinSize(m_hWnd, center, SIZE{36, 40}, &margins, 4)) {
            const int dx = margins.left + margins.right, dy = margins.top + margins.bottom;
            auto shrink = [&](int id, int w, int h) {
                HWND c = ::GetDlgItem(m_hWnd, id);
                if (!c) return;
                RECT r;
                ::GetWindowRect(c, &r);
                ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
                ::SetWindowPos(c, nullptr, 0, 0, std::max<LONG>(0, r.right - r.left - w),
                               std::max<LONG>(0, r.bottom - r.top - h),
                               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            };
            shrink(kHBar, dx, 0);
            shrink(kVBar, 0, dy);
            shrink(kPreview, 0, dy);
        }
    }
    sizeSpin_.SetRange32(uispec::kWatermarkMinPoints, uispec::kWatermarkMaxPoints);
    angleSpin_.SetRange32(0, 360);
    nameEdit_.SetLimitText(31);
    textEdit_.SetLimitText(63);
    sizeEdit_.SetLimitText(3);
    angleEdit_.SetLimitText(3);
    for (int id : {kFace, kSwatch})
        if (HWND w = ::GetDlgItem(m_hWnd, id))
            ::SetWindowLongW(w, GWL_EXSTYLE, ::GetWindowLongW(w, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
    preview_.ModifyStyle(0, SS_NOTIFY);
    if (context_) {
        preview_.SetPaper(&context_->modelBinding, &context_->devmode);
        preview_.dragCursor = ::LoadCursorW(resources, MAKEINTRESOURCEW(2000));
    }
    hBar_.SetScrollRange(-uispec::kWatermarkMaxOffset, uispec::kWatermarkMaxOffset);
    vBar_.SetScrollRange(-uispec::kWatermarkMaxOffset, uispec::kWatermarkMaxOffset);

    LoadWatermarkFile();
    FillList();
    if (!current_.text[0]) SetDefaults(&current_);
    SelectMatchingItem();

    toolTip_.Create(this);
    toolTip_.Activate(TRUE);
    const std::u16string tip = PageText(context_, 5501);
    if (CWnd* center = GetDlgItem(kCenter)) toolTip_.AddTool(center, tip.c_str());
    UpdateControls();
    uispec::DisableForNoPermission(context_, m_hWnd);
    return TRUE;
}

void CWaterMarkDlg::FillList() {
    list_.ResetContent();
    for (size_t i = 0; i < records_.size(); ++i) {
        const int at =
            list_.AddString(AnsiFieldText(records_[i].name, sizeof records_[i].name).c_str());
        if (at >= 0) list_.SetItemData(at, i);
    }
}

void CWaterMarkDlg::SelectMatchingItem() {
    list_.SetCurSel(-1);
    for (int i = 0; i < list_.GetCount(); ++i) {
        const size_t index = list_.GetItemData(i);
        if (index < records_.size() && uispec::WatermarksEqual(records_[index], current_)) {
            list_.SetCurSel(i);
            return;
        }
    }
}

int CWaterMarkDlg::FindByName(const char* name) const {
    for (size_t i = 0; i < records_.size(); ++i)
        if (strncasecmp(records_[i].name, name, sizeof records_[i].name) == 0)
            return static_cast<int>(i);
    return -1;
}

BOOL CWaterMarkDlg::HasText() const {
    const std::u16string text = AnsiFieldText(current_.text, sizeof current_.text);
    return !text.empty() && !IsBlankText(text.c_str());
}

void CWaterMarkDlg::Changed() {
    edited_ = TRUE;
    UpdateControls();
}

int CWaterMarkDlg::Message(UINT textId, const std::u16string& arg, UINT captionId, UINT style) {
    const std::u16string text = PlaceArgument(PageText(context_, textId), arg);
    const std::u16string caption = PageText(context_, captionId);
    return ::MessageBoxW(m_hWnd, text.c_str(), caption.c_str(), style);
}

void CWaterMarkDlg::UpdateControls() {
    if (!m_hWnd) return;
    updating_ = TRUE;
    if (edited_) list_.SetCurSel(-1);
    const std::u16string name = AnsiFieldText(current_.name, sizeof current_.name);
    const std::u16string text = AnsiFieldText(current_.text, sizeof current_.text);
    if (WindowText(nameEdit_.m_hWnd) != name) nameEdit_.SetWindowText(name.c_str());
    if (WindowText(textEdit_.m_hWnd) != text) textEdit_.SetWindowText(text.c_str());
    ::SetDlgItemTextW(
        m_hWnd, kFace,
        AnsiFieldText(current_.font.lfFaceName, sizeof current_.font.lfFaceName).c_str());
    bool plain = false;
    if (EditNumber(sizeEdit_.m_hWnd, &plain) != current_.pointSize)
        SetNumber(sizeEdit_.m_hWnd, current_.pointSize);
    if (::GetFocus() != angleEdit_.m_hWnd) {
        const long degrees = current_.font.lfEscapement / 10;
        if (EditNumber(angleEdit_.m_hWnd, &plain) != degrees || !plain)
            SetNumber(angleEdit_.m_hWnd, degrees);
    }
    vBar_.SetScrollPos(static_cast<int>(current_.offsetY));
    hBar_.SetScrollPos(static_cast<int>(current_.offsetX));
    CheckDlgButton(kOutline, (current_.flags & kFlagOutline) && !noOutline_);
    ::EnableWindow(::GetDlgItem(m_hWnd, kOutline), outlineOffered_ && !noOutline_);
    CheckDlgButton(kTransparent, (current_.flags & kFlagTransparent) && !noTransparent_);
    ::EnableWindow(::GetDlgItem(m_hWnd, kTransparent), !noTransparent_);
    SelectComboByData(::GetDlgItem(m_hWnd, kLayer), current_.layer);
    ::EnableWindow(::GetDlgItem(m_hWnd, kLayer), layerOffered_);
    SelectComboByData(::GetDlgItem(m_hWnd, kPages), current_.pages);
    ::EnableWindow(::GetDlgItem(m_hWnd, kPages), pagesOffered_);
    CheckDlgButton(kNone, current_.border == 0 || noBorder_);
    CheckDlgButton(kCircle, current_.border == 1 && !noBorder_);
    CheckDlgButton(kSquare, current_.border == 2 && !noBorder_);
    for (int id : {kNone, kCircle, kSquare}) ::EnableWindow(::GetDlgItem(m_hWnd, id), !noBorder_);
    const bool named = !name.empty() && !IsBlankText(name.c_str());
    ::EnableWindow(::GetDlgItem(m_hWnd, kSave),
                   named && HasText() && (edited_ || list_.GetCurSel() < 0));
    ::EnableWindow(::GetDlgItem(m_hWnd, kDelete), list_.GetCurSel() >= 0);
    preview_.Invalidate();
    swatch_.backColor = current_.color;
    swatch_.Invalidate();
    updating_ = FALSE;
}

void CWaterMarkDlg::OnListSelChange() {
    const int chosen = list_.GetCurSel();
    if (chosen < 0) return;
    const size_t index = list_.GetItemData(chosen);
    if (index >= records_.size()) return;
    const int top = list_.GetTopIndex();
    FillList();
    list_.SetTopIndex(top);
    current_ = records_[index];
    lastChosen_ = static_cast<int>(index);
    SelectMatchingItem();
    edited_ = FALSE;
    UpdateControls();
}

void CWaterMarkDlg::OnNameChange() {
    if (updating_) return;
    SetAnsiField(current_.name, sizeof current_.name, WindowText(nameEdit_.m_hWnd));
    current_.name[63] = 0;
    int start = 0, end = 0;
    nameEdit_.GetSel(start, end);
    Changed();
    nameEdit_.SetSel(start, end);
}

void CWaterMarkDlg::OnTextChange() {
    if (updating_) return;
    SetAnsiField(current_.text, sizeof current_.text, WindowText(textEdit_.m_hWnd));
    current_.text[63] = 0;
    int start = 0, end = 0;
    textEdit_.GetSel(start, end);
    Changed();
    textEdit_.SetSel(start, end);
}

void CWaterMarkDlg::OnSizeChange() {
    if (updating_) return;
    current_.pointSize = EditNumber(sizeEdit_.m_hWnd, nullptr);
    edited_ = TRUE;
    preview_.Invalidate();
}

void CWaterMarkDlg::OnSizeKillFocus() {
    if (WindowText(sizeEdit_.m_hWnd).empty()) {
        current_.pointSize = std::max(current_.pointSize, uispec::kWatermarkMinPoints);
        UpdateControls();
        return;
    }
    const LONG before = current_.pointSize;
    current_.pointSize =
        std::min(std::max(before, uispec::kWatermarkMinPoints), uispec::kWatermarkMaxPoints);
    if (current_.pointSize != before) Changed();
}

void CWaterMarkDlg::OnAngleChange() {
    if (updating_) return;
    const long degrees = EditNumber(angleEdit_.m_hWnd, nullptr);
    current_.font.lfEscapement = current_.font.lfOrientation = degrees * 10;
    edited_ = TRUE;
    preview_.Invalidate();
}

void CWaterMarkDlg::OnAngleKillFocus() {
    const LONG before = current_.font.lfEscapement;
    const LONG angle = std::min<LONG>(std::max<LONG>(before, 0), uispec::kWatermarkMaxAngle);
    current_.font.lfEscapement = current_.font.lfOrientation = angle;
    bool plain = false;
    EditNumber(angleEdit_.m_hWnd, &plain);
    if (angle != before)
        Changed();
    else if (!plain)
        UpdateControls();
}

void CWaterMarkDlg::OnSelectFont() {
    if (!context_) return;
    HDC ic = nullptr;
    DWORD needed = 0;
    GetPrinterW(context_->printer, 2, nullptr, 0, &needed);
    if (needed) {
        std::vector<BYTE> info(needed);
        if (GetPrinterW(context_->printer, 2, info.data(), needed, &needed)) {
            const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
            ic = CreateICW(p2->pDriverName, p2->pPrinterName, nullptr, nullptr);
        }
    }
    if (!ic && context_->printerName)
        ic = CreateICW(u"WINSPOOL", context_->printerName, nullptr, nullptr);
    LOGFONTA font = current_.font;
    HDC screen = ::GetDC(nullptr);
    font.lfHeight = -MulDiv(current_.pointSize, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ::ReleaseDC(nullptr, screen);
    CHOOSEFONTA cf{};
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = m_hWnd;
    cf.hDC = ic;
    cf.lpLogFont = &font;
    cf.Flags =
        CF_PRINTERFONTS | CF_INITTOLOGFONTSTRUCT | CF_NOVECTORFONTS | CF_TTONLY | CF_NOVERTFONTS;
    if (ChooseFontA(&cf)) {
        const LONG angle = current_.font.lfEscapement;
        current_.font = font;
        std::memset(current_.font.lfFaceName, 0, sizeof current_.font.lfFaceName);
        std::memcpy(current_.font.lfFaceName, font.lfFaceName, strnlen(font.lfFaceName, 31));
        current_.font.lfEscapement = current_.font.lfOrientation = angle;
        current_.pointSize =
            std::min(std::max<LONG>(cf.iPointSize / 10, uispec::kWatermarkMinPoints),
                     uispec::kWatermarkMaxPoints);
        Changed();
    }
    if (ic) DeleteDC(ic);
}

void CWaterMarkDlg::OnSelectColor() {
    static COLORREF custom[16];
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = m_hWnd;
    cc.rgbResult = current_.color;
    cc.lpCustColors = custom;
    cc.Flags = CC_FULLOPEN | CC_RGBINIT;
    if (ChooseColorW(&cc)) {
        current_.color = cc.rgbResult;
        Changed();
    }
}

void CWaterMarkDlg::OnTransparentCheck() {
    current_.flags =
        static_cast<WORD>(IsDlgButtonChecked(kTransparent) ? current_.flags | kFlagTransparent
                                                           : current_.flags & ~kFlagTransparent);
    Changed();
}

void CWaterMarkDlg::OnOutlineCheck() {
    current_.flags =
        static_cast<WORD>(IsDlgButtonChecked(kOutline) ? current_.flags | kFlagOutline
                                                       : current_.flags & ~kFlagOutline);
    Changed();
}

void CWaterMarkDlg::OnBorder(UINT id) {
    current_.border = static_cast<WORD>(id - kNone);
    Changed();
}

void CWaterMarkDlg::OnPagesChange() {
    const LONG_PTR v = GetComboSelData(::GetDlgItem(m_hWnd, kPages));
    if (v == CB_ERR) return;
    current_.pages = static_cast<WORD>(v);
    Changed();
}

void CWaterMarkDlg::OnLayerChange() {
    const LONG_PTR v = GetComboSelData(::GetDlgItem(m_hWnd, kLayer));
    if (v == CB_ERR) return;
    current_.layer = static_cast<WORD>(v);
    Changed();
}

void CWaterMarkDlg::OnMoveToCenter() {
    current_.offsetX = current_.offsetY = 0;
    Changed();
}

void CWaterMarkDlg::ScrollTo(int id, UINT code, UINT pos) {
    CScrollBar& bar = id == kHBar ? hBar_ : vBar_;
    const int lo = -uispec::kWatermarkMaxOffset, hi = uispec::kWatermarkMaxOffset;
    int v = bar.GetScrollPos();
    switch (code) {
        case SB_LINEUP:
            v -= 1;
            break;
        case SB_LINEDOWN:
            v += 1;
            break;
        case SB_PAGEUP:
            v -= 10;
            break;
        case SB_PAGEDOWN:
            v += 10;
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            v = static_cast<int16_t>(pos);
            break;
        case SB_TOP:
            v = lo;
            break;
        case SB_BOTTOM:
            v = hi;
            break;
        default:
            return;
    }
    v = std::min(std::max(v, lo), hi);
    bar.SetScrollPos(v);
    (id == kHBar ? current_.offsetX : current_.offsetY) = v;
    Changed();
}

void CWaterMarkDlg::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
    if (bar && bar->m_hWnd == hBar_.m_hWnd) ScrollTo(kHBar, code, pos);
    Default();
}

void CWaterMarkDlg::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
    if (bar && bar->m_hWnd == vBar_.m_hWnd) ScrollTo(kVBar, code, pos);
    Default();
}

void CWaterMarkDlg::OnSave() {
    const std::u16string name = AnsiFieldText(current_.name, sizeof current_.name);
    if (HasInvalidNameChars(name.c_str())) {
        Message(6305, PageText(context_, 4000), 5512, MB_ICONWARNING | MB_OK);
        GotoDlgCtrl(&nameEdit_);
        nameEdit_.SetSel(0, -1);
        return;
    }
    const int same = FindByName(current_.name);
    const size_t before = records_.size();
    if (same >= 0) {
        if (Message(5515, name, 5512, MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) != IDYES) {
            GotoDlgCtrl(&nameEdit_);
            nameEdit_.SetSel(0, -1);
            return;
        }
        ReplaceWatermark(static_cast<size_t>(same), current_);
    } else {
        AddWatermark(current_);
    }
    const bool saved =
        same >= 0 ? FindSameWatermark(&current_) != nullptr : records_.size() == before + 1;
    if (saved) edited_ = FALSE;
    FillList();
    SelectMatchingItem();
    UpdateControls();
    GotoDlgCtrl(&list_);
}

void CWaterMarkDlg::OnDelete() {
    const int chosen = list_.GetCurSel();
    const size_t index = chosen >= 0 ? list_.GetItemData(chosen) : records_.size();
    if (index < records_.size()) {
        CString text;
        list_.GetText(chosen, text);
        if (Message(5511, std::u16string(text.GetString()), 5510,
                    MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) == IDYES) {
            DeleteWatermark(index);
            if (!records_.empty())
                current_ = records_.front();
            else
                SetDefaults(&current_);
            edited_ = FALSE;
            FillList();
            SelectMatchingItem();
            UpdateControls();
        }
    }
    GotoDlgCtrl(&list_);
}

void CWaterMarkDlg::OnOK() {
    if (!current_.name[0]) {
        std::memset(current_.name, 0, sizeof current_.name);
        std::memcpy(current_.name, current_.text, 31);
        // A multi-byte character cut in two is not kept.
        const std::u16string whole = AnsiFieldText(current_.name, 32);
        SetAnsiField(current_.name, 32, whole);
        updating_ = TRUE;
        nameEdit_.SetWindowText(AnsiFieldText(current_.name, sizeof current_.name).c_str());
        updating_ = FALSE;
    }
    const std::u16string name = AnsiFieldText(current_.name, sizeof current_.name);
    if (HasInvalidNameChars(name.c_str())) {
        Message(6305, PageText(context_, 4000), 5500, MB_ICONWARNING | MB_OK);
        GotoDlgCtrl(&nameEdit_);
        nameEdit_.SetSel(0, -1);
        return;
    }
    if (!HasText()) {
        Message(5516, u"", 5500, MB_ICONWARNING | MB_OK);
        GotoDlgCtrl(&textEdit_);
        return;
    }
    EndDialog(IDOK);
}

void CWaterMarkDlg::OnHelpButton() {
    if (const int topic = GetHelpTopic(450); topic && context_)
        ShowHelpTopic(m_hWnd, context_->helpFile, HH_HELP_CONTEXT, topic);
}

BOOL CWaterMarkDlg::OnHelpInfo(HELPINFO* info) {
    if (info && info->iContextType == HELPINFO_WINDOW && context_)
        ShowContextHelp(static_cast<HWND>(info->hItemHandle), context_->helpFile, HELP_WM_HELP);
    return TRUE;
}

void CWaterMarkDlg::OnContextMenu(CWnd* window, CPoint) {
    if (window && context_) ShowContextHelp(window->m_hWnd, context_->helpFile, HELP_CONTEXTMENU);
}

HBRUSH CWaterMarkDlg::OnCtlColor(CDC* dc, CWnd* window, UINT kind) {
    if (window && window->m_hWnd == swatch_.m_hWnd)
        return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    if (HBRUSH grey = HandleCtlColor(m_hWnd, dc ? dc->m_hDC : nullptr,
                                     window ? window->m_hWnd : nullptr, kind))
        return grey;
    return CLocalDlg::OnCtlColor(dc, window, kind);
}
