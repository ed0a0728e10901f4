/*
 * Runs the page that switches a watermark and an overlay on or off, and the dialog that chooses an
 * overlay file to print or a name to make. CStationary reads and writes the session's DEVMODE
 * directly, while COverlay works on copies in its own public members, which CStationary fills
 * before DoModal and stores back only on IDOK. In both classes the handlers change the data first
 * and then call UpdateControls, which derives the controls from it. The overlay list and the
 * preview both read .POL files from the user data folder, checking the header before using the
 * content.
 */
#include "effects_page.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dialog_helpers.h"
#include "help.h"
#include "input_rules.h"
#include "support_page.h"
#include "text.h"
#include "uispec/src/kinsoku.h"
#include "uispec/src/model_query.h"
#include "uispec/src/paper_queries.h"
#include "watermark_dlg.h"
#include "winplat/htmlhelp.h"

using uispec::UiSessionContext;

namespace {

// Ids 961 to 968 are controls of the CStationary page, and ids 412 to 424 are those of the
// COverlay dialog.
enum : int {
    kWatermarkGroup = 961,
    kWatermarkCheck = 962,
    kWatermarkName = 963,
    kWatermarkDetail = 964,
    kOverlayGroup = 965,
    kOverlayCheck = 966,
    kOverlayName = 967,
    kOverlayDetail = 968,

    kPrintMode = 412,
    kMakeMode = 413,
    kListLabel = 414,
    kOverlayList = 415,
    kDeleteOverlay = 416,
    kNameLabel = 417,
    kNameEdit = 418,
    kOptionsGroup = 419,
    kPagesLabel = 420,
    kPagesCombo = 421,
    kLayerLabel = 422,
    kLayerCombo = 423,
    kThumbnail = 424,
};

constexpr DWORD kOverlayOffered = 0x40000;    // PrivateDevmode.modelFeatures2
constexpr DWORD kWatermarkOffered = 0x80000;  // PrivateDevmode.modelFeatures2
constexpr DWORD kPrintWatermark = 0x2;        // PrivateDevmode.watermarkFlags
// These bits are used alike in PrivateDevmode.overlayFlags and in COverlay::mode. The mode
// handlers set one and clear the other, and where both are set UpdateControls lets make win.
constexpr DWORD kMakeOverlay = 0x1, kPrintOverlay = 0x2;
// Feature numbers for the constraint check: the page disables a group when value 1 of its feature
// is forbidden.
constexpr SHORT kWatermarkFeature = 37, kOverlayFeature = 38;

// Folds only the letters a to z, so the result does not depend on the locale; accented letters
// have to match exactly.
bool EqualNoCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

namespace uispec {

BOOL IsListedOverlayHeader(const uint8_t* data, size_t size) {
    if (!data || size < kOverlayHeaderSize) return FALSE;
    // The header is copied out because the bytes may not be aligned for the struct.
    OverlayFileHeader h;
    std::memcpy(&h, data, sizeof h);
    return std::memcmp(h.signature, "VQRD", 4) == 0 && h.formatVersion == kOverlayFormatVersion;
}

// The folder has to end in a backslash, since pattern and file names are appended directly. An
// empty folder gives an empty list and does not search the current directory.
std::vector<std::u16string> ListOverlayFiles(const std::u16string& folder) {
    std::vector<std::u16string> names;
    if (folder.empty()) return names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + u"*.POL").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::u16string name(found.cFileName);
        // The extension is checked again because a Windows wildcard search also looks at short 8.3
        // names, where *.POL can match a longer extension.
        if (name.size() < 4 || !EqualNoCase(name.substr(name.size() - 4), u".POL")) continue;
        name.resize(name.size() - 4);
        // A stem of 64 or more characters cannot fit a 64-byte name field together with its
        // terminator, so such a file is not listed.
        if (name.size() >= 64 || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        HANDLE file = CreateFileW((folder + found.cFileName).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        uint8_t header[kOverlayHeaderSize];
        DWORD read = 0;
        const BOOL ok = ReadFile(file, header, sizeof header, &read, nullptr);
        CloseHandle(file);
        // The count actually read is passed as the size, so a file shorter than the header is
        // rejected and the unfilled part of the buffer is never examined.
        if (ok && IsListedOverlayHeader(header, read)) names.push_back(name);
        // A search that fails before its end keeps what it found.
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// Draws the overlay's paper, in proportion to the largest custom paper, centred in the square with
// the metafile played into it. Everything is composed in a memory bitmap first, so on FALSE the
// target is unchanged and the caller can paint something else.
BOOL DrawOverlayThumbnail(HDC dc, const RECT& square, const uint8_t* data, size_t size,
                          const ModelBinding* model, CUserPaper* userPapers) {
    if (!dc || !data || size < kOverlayHeaderSize) return FALSE;
    OverlayFileHeader h;
    std::memcpy(&h, data, sizeof h);
    long width = h.paperWidth, length = h.paperLength;
    // The header's own width and length stand for paper size 0, and for sizes from 456 up when
    // both are non-zero. Otherwise the paper record is asked, and if there is none the header's
    // values remain.
    if (h.paperSize != 0 && (h.paperSize < 456 || width == 0 || length == 0)) {
        BYTE record[kPaperRecordSize] = {};
        if (GetPaperRecord(model, userPapers, h.paperSize, record)) {
            // Width and length are stored as signed 16-bit values, low byte first, at offsets 8
            // and 10 of the record.
            width = static_cast<int16_t>(record[8] | record[9] << 8);
            length = static_cast<int16_t>(record[10] | record[11] << 8);
        }
    }
    // These limits hold when the model reports no positive custom maximum.
    SHORT mw = 2970, ml = 4318;
    SHORT w = 0, l = 0;
    if (GetCustomPaperMaxSize(model, &w, &l, FALSE) && w > 0 && l > 0) mw = w, ml = l;
    // Paper beyond the first maximum switches to the one queried with TRUE, and what still exceeds
    // that is cut, so the drawing cannot outgrow the square.
    if (width > mw || length > ml) {
        if (GetCustomPaperMaxSize(model, &w, &l, TRUE) && w > 0 && l > 0) mw = w, ml = l;
        width = std::min<long>(width, mw);
        length = std::min<long>(length, ml);
    }
    if (width <= 0 || length <= 0) return FALSE;
    // Any orientation other than 1 swaps the axes, for the paper and for the maximum alike, so
    // that both are compared the same way round.
    const bool portrait = h.orientation == 1;
    const long paperH = portrait ? width : length, paperV = portrait ? length : width;
    const long maxH = portrait ? mw : ml, maxV = portrait ? ml : mw;
    const long sw = square.right - square.left, sh = square.bottom - square.top;
    // The scale makes the largest paper fill at most 80 percent of the square. For a 100 x 100
    // square and the limits 2970 x 4318 in portrait, the quotients are 26 and 18, so s is 18.
    // Paper of 2100 x 2970 then gets half sizes 18 and 26, which is a drawing of 36 x 52 pixels.
    const long s = std::min(sw * 800 / maxH, sh * 800 / maxV);
    const long hw = paperH * s / 2000, hh = paperV * s / 2000;
    // Very small paper can round down to nothing, and a bitmap without area is of no use.
    if (hw <= 0 || hh <= 0) return FALSE;
    const long cx = (square.left + square.right) / 2, cy = (square.top + square.bottom) / 2;
    const RECT paper{static_cast<LONG>(cx - hw), static_cast<LONG>(cy - hh),
                     static_cast<LONG>(cx + hw), static_cast<LONG>(cy + hh)};
    const int pw = paper.right - paper.left, ph = paper.bottom - paper.top;
    // The metafile's count is the file's claim: cut to what follows the header.
    const uint64_t after = size - kOverlayHeaderSize;
    const uint64_t bytes = std::min<uint64_t>(h.metafileBytes, after);
    if (bytes == 0) return FALSE;
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, pw, ph);
    HGDIOBJ old = SelectObject(memory, bitmap);
    RECT inner{0, 0, pw, ph};
    FillRect(memory, &inner, GetSysColorBrush(COLOR_WINDOW));
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 160));
    HGDIOBJ oldPen = SelectObject(memory, pen);
    // The null brush lets Rectangle draw just the frame and keeps the window colour filled in
    // above.
    HGDIOBJ oldBrush = SelectObject(memory, GetStockObject(NULL_BRUSH));
    Rectangle(memory, 0, 0, pw, ph);
    SelectObject(memory, oldBrush);
    // The old pen goes back before the new one is deleted, because a pen still selected into a DC
    // cannot be deleted.
    SelectObject(memory, oldPen);
    DeleteObject(pen);
    BOOL played = FALSE;
    if (HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, static_cast<SIZE_T>(bytes))) {
        if (void* p = GlobalLock(block)) {
            std::memcpy(p, data + kOverlayHeaderSize, static_cast<size_t>(bytes));
            // The metafile handle holds its own copy of the bits, so the block can be unlocked and
            // freed whatever the outcome.
            if (HENHMETAFILE emf =
                    SetEnhMetaFileBits(static_cast<UINT>(bytes), static_cast<const BYTE*>(p))) {
                played = PlayEnhMetaFile(memory, emf, &inner);
                DeleteEnhMetaFile(emf);
            }
            GlobalUnlock(block);
        }
        GlobalFree(block);
    }
    // The result reaches the target only when the metafile played, so a damaged file leaves no
    // half-drawn paper behind.
    if (played) BitBlt(dc, paper.left, paper.top, pw, ph, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return played;
}

}  // namespace uispec

// --- COverlay --------------------------------------------------------------------

BEGIN_MESSAGE_MAP(COverlay, CLocalDlg)
ON_BN_CLICKED(kPrintMode, OnPrintMode)
ON_BN_CLICKED(kMakeMode, OnMakeMode)
ON_BN_CLICKED(kDeleteOverlay, OnDelete)
ON_LBN_SELCHANGE(kOverlayList, OnListSelChange)
ON_EN_CHANGE(kNameEdit, OnNameChange)
ON_EN_KILLFOCUS(kNameEdit, OnNameKillFocus)
ON_CBN_SELCHANGE(kPagesCombo, OnPagesChange)
ON_CBN_SELCHANGE(kLayerCombo, OnLayerChange)
ON_WM_DRAWITEM()
ON_BN_CLICKED(23, OnHelpButton)
ON_WM_HELPINFO()
ON_WM_CONTEXTMENU()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

HBRUSH COverlay::OnCtlColor(CDC* dc, CWnd* window, UINT kind) {
    if (HBRUSH grey = HandleCtlColor(m_hWnd, dc ? dc->m_hDC : nullptr,
                                     window ? window->m_hWnd : nullptr, kind))
        return grey;
    return CLocalDlg::OnCtlColor(dc, window, kind);
}

COverlay::COverlay(UiSessionContext* context, CWnd* parent)
    : CLocalDlg(400, parent), context_(context) {
    m_nIDHelp = 400;
}

// Gives either an empty string or a path ending in a backslash, which is the form ListOverlayFiles
// expects.
std::u16string COverlay::Folder() const {
    if (!context_ || !context_->userDataFolder[0]) return {};
    std::u16string f(context_->userDataFolder);
    if (f.back() != u'\\') f += u'\\';
    return f;
}

// Ties list_ and nameEdit_ to their windows, which has to happen before OnInitDialog limits the
// edit and fills the list.
void COverlay::DoDataExchange(CDataExchange* dx) {
    CLocalDlg::DoDataExchange(dx);
    DDX_Control(dx, kOverlayList, list_);
    DDX_Control(dx, kNameEdit, nameEdit_);
}

BOOL COverlay::OnInitDialog() {
    CLocalDlg::OnInitDialog();
    // The low five bits hold the static control's type. Replacing them with the owner-draw type
    // makes the control send WM_DRAWITEM, which leads to DrawThumbnail.
    if (HWND thumb = ::GetDlgItem(m_hWnd, kThumbnail))
        ::SetWindowLongW(thumb, GWL_STYLE,
                         (::GetWindowLongW(thumb, GWL_STYLE) & ~0x1F) | SS_OWNERDRAW);
    // Leaves one byte of the 64-byte field for the terminator.
    nameEdit_.SetLimitText(63);
    makeName[63] = printName[63] = 0;
    ListFiles();
    HMODULE resources = AfxGetResourceHandle();
    // The values are not in display order: the second row carries 2 and the third 1. Selections
    // therefore have to go through the item data and not the index.
    static constexpr ComboTableRow kPagesRows[] = {
        {5400, 0}, {5401, 2}, {5402, 1}, {5403, 3}, {5404, 4}};
    static constexpr ComboTableRow kLayerRows[] = {{5405, 0}, {5406, 1}};
    FillComboFromTable(resources, ::GetDlgItem(m_hWnd, kPagesCombo), kPagesRows, 5);
    FillComboFromTable(resources, ::GetDlgItem(m_hWnd, kLayerCombo), kLayerRows, 2);
    // The combos have to be filled by now, because UpdateControls selects their items by value.
    // DisableForNoPermission comes last, since UpdateControls enables controls without asking
    // about permission.
    UpdateControls();
    uispec::DisableForNoPermission(context_, m_hWnd);
    return TRUE;
}

// The key state is noted before the message is dispatched, because the list reports a changed
// selection while it handles the key press, and OnListSelChange reads keyHeld then.
BOOL COverlay::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN) keyHeld = TRUE;
    if (msg->message == WM_KEYUP) keyHeld = FALSE;
    return CLocalDlg::PreTranslateMessage(msg);
}

void COverlay::ListFiles() {
    list_.ResetContent();
    for (const std::u16string& name : uispec::ListOverlayFiles(Folder())) {
        const int at = list_.AddString(name.c_str());
        // Item data 1 marks an entry as a listed file; OnListSelChange and OnDelete ignore entries
        // whose data is 0.
        if (at >= 0) list_.SetItemData(at, 1);
    }
}

// Brings the list selection and printName into agreement. A name found in the list selects its
// entry; a name not found is replaced by that of the current entry, or of the first. In print mode
// a list with files always ends up with a selection.
void COverlay::SyncListSelection() {
    const int count = list_.GetCount();
    if (printName[0]) {
        const std::u16string want = AnsiFieldText(printName, sizeof printName);
        int match = -1;
        for (int i = 0; i < count && match < 0; ++i) {
            CString t;
            list_.GetText(i, t);
            if (EqualNoCase(std::u16string(t.GetString()), want)) match = i;
        }
        if (match >= 0) {
            list_.SetCurSel(match);
        } else if (count > 0) {
            int sel = list_.GetCurSel();
            if (sel < 0) sel = 0;
            CString t;
            list_.GetText(sel, t);
            SetAnsiField(printName, sizeof printName, std::u16string(t.GetString()));
        }
    } else if (!(mode & kPrintOverlay)) {
        // In make mode an empty name clears the highlight, which in turn disables the delete
        // button in UpdateControls.
        list_.SetCurSel(-1);
    }
    if ((mode & kPrintOverlay) && list_.GetCurSel() < 0 && count > 0) {
        list_.SetCurSel(0);
        // Setting the selection from code sends no notification, so the handler is called by hand.
        // It calls UpdateControls, which comes back here once more, and that ends because the name
        // now matches a selected entry. With entries A and B and no name, the first pass selects A
        // and the second finds it.
        OnListSelChange();
    }
}

void COverlay::OnListSelChange() {
    const int sel = list_.GetCurSel();
    if (sel >= 0 && list_.GetItemData(sel) != 0) {
        // Each newly chosen overlay may report once that it cannot be shown; DrawThumbnail clears
        // the flag again.
        reportUnreadable = TRUE;
        CString t;
        list_.GetText(sel, t);
        SetAnsiField(printName, sizeof printName, std::u16string(t.GetString()));
        // A click on an existing overlay in make mode prepares to overwrite
        // it; moving through the list with the keyboard does not.
        if (!keyHeld) std::memcpy(makeName, printName, sizeof makeName);
    } else {
        std::memset(printName, 0, sizeof printName);
    }
    UpdateControls();
    Invalidate();
}

// Derives all controls from mode, the names, pages and layer. With neither mode bit set only the
// two mode buttons are brought up to date, and the other controls stay as they are.
void COverlay::UpdateControls() {
    if (!m_hWnd) return;
    // With no files left there is nothing the name could refer to, so it is dropped before the
    // selection is synchronised.
    if (list_.GetCount() == 0 && printName[0]) std::memset(printName, 0, sizeof printName);
    ::EnableWindow(::GetDlgItem(m_hWnd, kPrintMode), TRUE);
    ::EnableWindow(::GetDlgItem(m_hWnd, kMakeMode), TRUE);
    CheckDlgButton(kPrintMode, (mode & kPrintOverlay) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(kMakeMode, (mode & kMakeOverlay) ? BST_CHECKED : BST_UNCHECKED);
    auto show = [&](int id, bool visible, bool enabled) {
        HWND w = ::GetDlgItem(m_hWnd, id);
        ::ShowWindow(w, visible ? SW_SHOW : SW_HIDE);
        ::EnableWindow(w, enabled);
    };
    if (mode & kMakeOverlay) {
        SyncListSelection();
        show(kNameLabel, true, true);
        show(kNameEdit, true, true);
        const std::u16string name = AnsiFieldText(makeName, sizeof makeName);
        // Setting the text raises EN_CHANGE, which runs OnNameChange, and moves the caret, so an
        // edit that already shows the name is left alone.
        if (WindowText(nameEdit_.m_hWnd) != name) nameEdit_.SetWindowText(name.c_str());
        show(kOptionsGroup, false, true);
        show(kPagesLabel, false, false);
        show(kLayerLabel, false, false);
        show(kPagesCombo, false, false);
        show(kLayerCombo, false, false);
        ::EnableWindow(::GetDlgItem(m_hWnd, kDeleteOverlay), list_.GetCurSel() >= 0);
    } else if (mode & kPrintOverlay) {
        SyncListSelection();
        const bool chosen = list_.GetCurSel() >= 0;
        show(kNameLabel, false, false);
        show(kNameEdit, false, false);
        show(kOptionsGroup, true, chosen);
        show(kPagesLabel, true, chosen);
        show(kLayerLabel, true, chosen);
        show(kPagesCombo, true, chosen);
        show(kLayerCombo, true, chosen);
        SelectComboByData(::GetDlgItem(m_hWnd, kPagesCombo), pages);
        SelectComboByData(::GetDlgItem(m_hWnd, kLayerCombo), layer);
        ::EnableWindow(::GetDlgItem(m_hWnd, kDeleteOverlay), chosen);
    }
}

void COverlay::OnMakeMode() {
    // Only the change into make mode starts with empty names; clicking the button again keeps what
    // was typed.
    if (!(mode & kMakeOverlay)) {
        std::memset(makeName, 0, sizeof makeName);
        std::memset(printName, 0, sizeof printName);
    }
    mode = (mode | kMakeOverlay) & ~kPrintOverlay;
    UpdateControls();
    Invalidate();
}

void COverlay::OnPrintMode() {
    // When no name is set, the synchronisation inside UpdateControls picks the first listed file.
    mode = (mode | kPrintOverlay) & ~kMakeOverlay;
    UpdateControls();
    Invalidate();
}

// makeName follows every change of the text, so OnOK can judge the name without reading the edit.
void COverlay::OnNameChange() {
    SetAnsiField(makeName, sizeof makeName, WindowText(nameEdit_.m_hWnd));
    makeName[63] = 0;
}

// If storing the text in the 64-byte field altered it, the edit now shows what was kept. This
// waits until the focus leaves so that the text does not change under the user's typing.
void COverlay::OnNameKillFocus() {
    const std::u16string name = AnsiFieldText(makeName, sizeof makeName);
    if (WindowText(nameEdit_.m_hWnd) != name) nameEdit_.SetWindowText(name.c_str());
}

void COverlay::OnPagesChange() {
    const LONG_PTR v = GetComboSelData(::GetDlgItem(m_hWnd, kPagesCombo));
    // Without a selection the previous value stays.
    if (v != CB_ERR) pages = static_cast<WORD>(v);
}

void COverlay::OnLayerChange() {
    const LONG_PTR v = GetComboSelData(::GetDlgItem(m_hWnd, kLayerCombo));
    if (v != CB_ERR) layer = static_cast<WORD>(v);
}

// Asks first, with No as the default button, and changes nothing when the file cannot be deleted.
// Afterwards the list is read again from disk and the first remaining file becomes the chosen one,
// or none if the list is empty.
void COverlay::OnDelete() {
    const int sel = list_.GetCurSel();
    if (sel < 0 || list_.GetItemData(sel) == 0 || !printName[0]) return;
    const std::u16string name = AnsiFieldText(printName, sizeof printName);
    const std::u16string text = PlaceArgument(PageText(context_, 5412), name);
    const std::u16string caption = PageText(context_, 5411);
    if (::MessageBoxW(m_hWnd, text.c_str(), caption.c_str(),
                      MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) != IDYES)
        return;
    // The name is a listed file's: it reaches the path only as one.
    if (!DeleteFileW((Folder() + name + u".POL").c_str())) return;
    ListFiles();
    std::memset(printName, 0, sizeof printName);
    if (list_.GetCount() > 0) {
        CString t;
        list_.GetText(0, t);
        SetAnsiField(printName, sizeof printName, std::u16string(t.GetString()));
    }
    UpdateControls();
    Invalidate();
}

// Print mode without a file falls back to mode 0, which the page stores as overlay off. In make
// mode an empty name or one with invalid characters keeps the dialog open and returns the focus to
// the edit.
void COverlay::OnOK() {
    if ((mode & kPrintOverlay) && !printName[0]) mode &= ~kPrintOverlay;
    if (mode & kMakeOverlay) {
        const std::u16string name = AnsiFieldText(makeName, sizeof makeName);
        if (name.empty()) {
            ::MessageBoxW(m_hWnd, PageText(context_, 5414).c_str(),
                          PageText(context_, 5415).c_str(), MB_OK | MB_ICONWARNING);
            GotoDlgCtrl(&nameEdit_);
            return;
        }
        if (HasInvalidNameChars(name.c_str())) {
            const std::u16string text =
                PlaceArgument(PageText(context_, 5413), PageText(context_, 4000));
            ::MessageBoxW(m_hWnd, text.c_str(), PageText(context_, 5415).c_str(),
                          MB_OK | MB_ICONWARNING);
            GotoDlgCtrl(&nameEdit_);
            nameEdit_.SetSel(0, -1);
            return;
        }
    }
    EndDialog(IDOK);
}

void COverlay::OnDrawItem(int id, LPDRAWITEMSTRUCT dis) {
    if (id == kThumbnail && dis)
        DrawThumbnail(*dis);
    else
        CLocalDlg::OnDrawItem(id, dis);
}

// The preview uses a square at the item's top left with the shorter side as its edge: an item of
// 120 x 80 gives 80 x 80. When the file cannot be opened, read completely or drawn, a bitmap
// centred in the whole item takes its place.
void COverlay::DrawThumbnail(const DRAWITEMSTRUCT& dis) {
    RECT item = dis.rcItem;
    RECT square = item;
    const long w = square.right - square.left, h = square.bottom - square.top;
    if (w > h)
        square.right = square.left + h;
    else
        square.bottom = square.top + w;
    // The whole item is cleared first, so an earlier preview vanishes even when no name is set.
    FillRect(dis.hDC, &item, GetSysColorBrush(COLOR_BTNFACE));
    if (!printName[0]) return;
    BOOL drawn = FALSE;
    const std::u16string path = Folder() + AnsiFieldText(printName, sizeof printName) + u".POL";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        const DWORD size = GetFileSize(file, nullptr);
        // A failed size query and a file too short for a header are both sorted out before any
        // memory is allocated.
        if (size != INVALID_FILE_SIZE && size >= kOverlayHeaderSize) {
            std::vector<uint8_t> bytes(size);
            DWORD read = 0;
            if (ReadFile(file, bytes.data(), size, &read, nullptr) && read == size)
                drawn = uispec::DrawOverlayThumbnail(dis.hDC, square, bytes.data(), bytes.size(),
                                                     context_ ? &context_->modelBinding : nullptr,
                                                     context_ ? context_->userPapers : nullptr);
        }
        CloseHandle(file);
    }
    if (drawn) return;
    if (HBITMAP cross = static_cast<HBITMAP>(
            LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(2680), IMAGE_BITMAP, 0, 0, 0))) {
        DrawBitmapCentered(dis.hDC, (item.left + item.right) / 2, (item.top + item.bottom) / 2,
                           cross, CLR_INVALID);
        DeleteObject(cross);
    }
    if (reportUnreadable) {
        // The flag is cleared before the message box opens, because the box runs its own message
        // loop and a repaint would come back here and open a second one.
        reportUnreadable = FALSE;
        ::InvalidateRect(::GetDlgItem(m_hWnd, kThumbnail), nullptr, FALSE);
        ::MessageBoxW(m_hWnd, PageText(context_, 5416).c_str(), PageText(context_, 5411).c_str(),
                      MB_OK | MB_ICONERROR);
    }
}

void COverlay::OnHelpButton() {
    // Modes 0 and 1 lead to topic 401, modes 2 and 3 to topic 400, so making an overlay and
    // printing one have separate help.
    const int topic = GetHelpTopic(mode < 2 ? 401 : 400);
    if (topic && context_) ShowHelpTopic(m_hWnd, context_->helpFile, HH_HELP_CONTEXT, topic);
}

BOOL COverlay::OnHelpInfo(HELPINFO* info) {
    // Only requests about a window are answered, but the message counts as handled in every case.
    if (info && info->iContextType == HELPINFO_WINDOW && context_)
        ShowContextHelp(static_cast<HWND>(info->hItemHandle), context_->helpFile, HELP_WM_HELP);
    return TRUE;
}

void COverlay::OnContextMenu(CWnd* window, CPoint) {
    if (window && context_) ShowContextHelp(window->m_hWnd, context_->helpFile, HELP_CONTEXTMENU);
}

// --- CStationary -----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CStationary, CProfilePropPage)
ON_BN_CLICKED(kWatermarkCheck, OnWatermarkCheck)
ON_BN_CLICKED(kWatermarkDetail, OnWatermarkDetail)
ON_BN_CLICKED(kOverlayCheck, OnOverlayCheck)
ON_BN_CLICKED(kOverlayDetail, OnOverlayDetail)
END_MESSAGE_MAP()

CStationary::CStationary(UiSessionContext* context) : CProfilePropPage(950, context) {}

void CStationary::DoDataExchange(CDataExchange* dx) {
    CProfilePropPage::DoDataExchange(dx);
}

// The editor object is never shown here; it only loads the saved watermarks and looks for one
// equal to the DEVMODE's. The file has to be loaded before the search.
void CStationary::RecomputeUnsaved() {
    if (!context_) return;
    CWaterMarkDlg editor(context_, this);
    editor.LoadWatermarkFile();
    watermarkUnsaved = editor.FindSameWatermark(&context_->devmode.priv.watermark) == nullptr;
}

BOOL CStationary::OnInitDialog() {
    CProfilePropPage::OnInitDialog();
    RecomputeUnsaved();
    return TRUE;
}

BOOL CStationary::OnSetActive() {
    // The comparison is repeated on each activation and has to precede UpdateControls, which shows
    // its outcome next to the watermark's name.
    RecomputeUnsaved();
    updating_ = TRUE;
    UpdateControls();
    updating_ = FALSE;
    return OnSetActiveBase();
}

void CStationary::UpdateControls() {
    if (!context_ || !m_hWnd) return;
    preview.InvalidatePreview();
    PrivateDevmode& priv = context_->devmode.priv;
    CheckDlgButton(kWatermarkCheck, (priv.watermarkFlags & kPrintWatermark) ? 1 : 0);
    CheckDlgButton(kOverlayCheck, (priv.overlayFlags & 3) ? 1 : 0);

    // The terminators are forced on a copy, so reading an unterminated name cannot run on and the
    // DEVMODE itself stays unchanged.
    WatermarkRecord w = priv.watermark;
    w.name[63] = w.text[63] = 0;
    std::u16string name;
    // A named watermark shows its name, with text 5503 added when no saved one equals it. One
    // without a name shows its text set into message 5502, and with neither the field is empty.
    if (w.name[0]) {
        name = AnsiFieldText(w.name, sizeof w.name);
        if (watermarkUnsaved) name += PageText(context_, 5503);
    } else if (w.text[0]) {
        name = PlaceArgument(PageText(context_, 5502), AnsiFieldText(w.text, sizeof w.text));
    }
    ::SetDlgItemTextW(m_hWnd, kWatermarkName, name.c_str());

    char make[64], print[64];
    std::memcpy(make, priv.overlayMakeName, 64);
    std::memcpy(print, priv.overlayPrintName, 64);
    make[63] = print[63] = 0;
    // While the overlay is off, the mode it last had decides which name is shown: flags 0 with a
    // last mode of 2 still show the print name.
    const DWORD bits = (priv.overlayFlags & 3) ? priv.overlayFlags : lastOverlayMode;
    std::u16string overlay;
    if (bits & kMakeOverlay)
        overlay = AnsiFieldText(make, 64);
    else if (bits & kPrintOverlay)
        overlay = AnsiFieldText(print, 64);
    ::SetDlgItemTextW(m_hWnd, kOverlayName, overlay.c_str());

    // A group is usable only if the model offers the feature, ignoreInstalledOptions is set and no
    // constraint forbids value 1. Without a constraint object nothing is forbidden.
    auto usable = [&](DWORD offered, SHORT feature) {
        return (priv.modelFeatures2 & offered) && context_->ignoreInstalledOptions &&
               !(context_->constraints && context_->constraints->IsValueForbidden(feature, 1));
    };
    const bool wm = usable(kWatermarkOffered, kWatermarkFeature);
    // Reads the check box that was set from the flags further up, so the check boxes have to be
    // updated before this point.
    const bool wmOn = wm && IsDlgButtonChecked(kWatermarkCheck);
    ::EnableWindow(::GetDlgItem(m_hWnd, kWatermarkGroup), wm);
    ::EnableWindow(::GetDlgItem(m_hWnd, kWatermarkCheck), wm);
    ::EnableWindow(::GetDlgItem(m_hWnd, kWatermarkDetail), wmOn);
    ::EnableWindow(::GetDlgItem(m_hWnd, kWatermarkName), wmOn);
    const bool ov = usable(kOverlayOffered, kOverlayFeature);
    const bool ovOn = ov && IsDlgButtonChecked(kOverlayCheck);
    ::EnableWindow(::GetDlgItem(m_hWnd, kOverlayGroup), ov);
    ::EnableWindow(::GetDlgItem(m_hWnd, kOverlayCheck), ov);
    ::EnableWindow(::GetDlgItem(m_hWnd, kOverlayDetail), ovOn);
    ::EnableWindow(::GetDlgItem(m_hWnd, kOverlayName), ovOn);
}

// Ticking the box opens the editor at once. If that is cancelled the flags are unchanged, and
// UpdateControls sets the tick back to match them.
void CStationary::OnWatermarkCheck() {
    if (IsDlgButtonChecked(kWatermarkCheck)) {
        OnWatermarkDetail();
        return;
    }
    // Only the print bit is cleared; the watermark record stays and its name remains visible.
    context_->devmode.priv.watermarkFlags &= ~kPrintWatermark;
    SettingsChanged(TRUE);
    UpdateControls();
}

void CStationary::OnWatermarkDetail() {
    if (!context_) return;
    // The copy is taken before the editor can write, so that SettingsChangedSince has the earlier
    // state to compare with.
    const DriverDevmode before = context_->devmode;
    CWaterMarkDlg editor(context_, this);
    if (editor.DoModal() == IDOK) {
        editor.CopyToDevmode(&context_->devmode);
        SettingsChangedSince(before);
    }
    // This runs after Cancel as well, and uses the list the editor holds when it closes.
    watermarkUnsaved = editor.FindSameWatermark(&context_->devmode.priv.watermark) == nullptr;
    UpdateControls();
    // UpdateControls enables controls without regard to read-only mode, so ApplyReadOnlyMode has
    // to come after it.
    ApplyReadOnlyMode();
}

void CStationary::OnOverlayCheck() {
    if (IsDlgButtonChecked(kOverlayCheck)) {
        OnOverlayDetail();
        return;
    }
    PrivateDevmode& priv = context_->devmode.priv;
    // The mode is remembered before its bits are cleared, so the page can go on showing the name
    // and the dialog can reopen in the same mode.
    lastOverlayMode = priv.overlayFlags & 3;
    priv.overlayFlags &= ~3u;
    SettingsChanged(TRUE);
    UpdateControls();
}

void CStationary::OnOverlayDetail() {
    if (!context_) return;
    PrivateDevmode& priv = context_->devmode.priv;
    COverlay dialog(context_, this);
    dialog.mode = priv.overlayFlags & 3;
    // With the overlay off the dialog starts in the mode last used; if there was none it opens
    // with neither mode chosen.
    if (!(dialog.mode & 3)) dialog.mode = lastOverlayMode & 3;
    dialog.pages = priv.overlayPages;
    dialog.layer = priv.overlayLayer;
    // The DEVMODE's names are read within their 64 bytes.
    std::memcpy(dialog.makeName, priv.overlayMakeName, 64);
    std::memcpy(dialog.printName, priv.overlayPrintName, 64);
    // A name that fills all 64 bytes would have no terminator, so the last byte of each copy is
    // set to zero.
    dialog.makeName[63] = dialog.printName[63] = 0;
    dialog.keyHeld = FALSE;
    dialog.reportUnreadable = TRUE;
    const DriverDevmode before = context_->devmode;
    if (dialog.DoModal() == IDOK) {
        // Only the two mode bits are replaced; the other overlay flags keep their values.
        priv.overlayFlags = (priv.overlayFlags & ~3u) | (dialog.mode & 3);
        priv.overlayPages = dialog.pages;
        priv.overlayLayer = dialog.layer;
        std::memcpy(priv.overlayMakeName, dialog.makeName, 64);
        std::memcpy(priv.overlayPrintName, dialog.printName, 64);
        SettingsChangedSince(before);
    }
    // Needed after Cancel too: if ticking the box opened the dialog, this takes the tick away
    // again because the flags are still clear.
    UpdateControls();
    ApplyReadOnlyMode();
}

namespace uispec {

// Builds the page for dialog 950 or 900 and returns null for any other id, so the caller has to
// check the result. The object comes from new and passes to the caller.
CPropPage* CreateEffectsPage(UINT dialogId, UiSessionContext* context) {
    if (dialogId == 950) return new CStationary(context);
    if (dialogId == 900) return new CAboutDlg(context);
    return nullptr;
}

}  // namespace uispec
