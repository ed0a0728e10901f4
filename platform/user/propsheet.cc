// Property sheets: pages from dialog templates under a tab control, with the
// sheet's OK, Cancel, Apply and Help buttons. A page's dialog is made the
// first time it is shown; pages never shown hear nothing of Apply or Cancel.
// Pages answer the sheet's notifications through DWLP_MSGRESULT.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "internal.h"
#include "resources/readers.h"
#include "sheet_internal.h"

// Turns a caller's page records and header into a dialog of tabs. CreatePropertySheetPageW copies
// each record into a page and lists it in g_pages; PropertySheetW gathers pages in a Sheet and
// passes it to SheetProc with WM_INITDIALOG. SheetInit then fills the tabs, calls Layout and lets
// Select make and show the first page through Create. Later tab, button and PSM_ messages go
// through SheetMessage, and Notify puts the sheet's questions to the pages. WM_NCDESTROY releases
// the pages, and since a notification can bring that about, code that has sent one must look at
// `gone` before it touches the pages again.
struct PSP__ {
    std::vector<uint8_t> record;  // the caller's PROPSHEETPAGEW and what follows it
    std::u16string title;         // the tab's label
    std::u16string templateName;  // a template named by a string
    HWND hwnd = nullptr;          // the page's dialog once shown
    // Set by PropertySheetW. From then on DestroyPropertySheetPage refuses the page, and
    // SheetDestroyed is what releases it.
    bool inSheet = false;
    // The pointer stays good for the page's life because `record` is not resized once
    // CreatePropertySheetPageW has filled it.
    PROPSHEETPAGEW* psp() { return reinterpret_cast<PROPSHEETPAGEW*>(record.data()); }
};

namespace winplat::user {
namespace {

using Page = PSP__;

// Guards the set of live pages, not the pages' contents. It is not recursive, so it must not be
// held while a caller's callback runs: the callback could come back in through Live and lock it
// again.
std::mutex g_mu;
std::set<Page*> g_pages;

// Compares the address only and does not read through it, so a handle already released can be
// asked about. A new page that lands on an old address counts as live.
bool Live(Page* p) {
    std::lock_guard lock(g_mu);
    return g_pages.count(p) != 0;
}

std::u16string ResourceString(HINSTANCE instance, LPCWSTR s) {
    if (!s) return u"";
    if (!IS_INTRESOURCE(s)) return s;
    const WCHAR* text = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself instead of
    // copying it. That text need not end in a zero, so the string is built from the returned
    // length.
    int n = LoadStringW(instance, static_cast<UINT>(reinterpret_cast<uintptr_t>(s)),
                        reinterpret_cast<LPWSTR>(&text), 0);
    return n > 0 && text ? std::u16string(text, static_cast<size_t>(n)) : u"";
}

// Ends a page's life: off the live list first, then the release callback, then the caller's
// counter, then the memory. Because the page is already off the list, a callback that tries to
// destroy the same handle is refused instead of freeing it twice.
void Release(Page* p) {
    {
        std::lock_guard lock(g_mu);
        g_pages.erase(p);
    }
    // Points into the page's own record, so the page can be deleted only after the callback and
    // the counter are done with it.
    PROPSHEETPAGEW* psp = p->psp();
    if ((psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback)
        psp->pfnCallback(nullptr, PSPCB_RELEASE, psp);
    if ((psp->dwFlags & PSP_USEREFPARENT) && psp->pcRefParent) --*psp->pcRefParent;
    delete p;
}

// A template handed over in memory has no size (see dialog.cc).
constexpr size_t kUnsizedTemplate = 1u << 20;

// Reads the page's template to learn its caption and size without making a window. False means no
// template was found or it could not be read.
bool PageTemplate(Page* p, res::DialogTemplateView& view) {
    PROPSHEETPAGEW* psp = p->psp();
    if (psp->dwFlags & PSP_DLGINDIRECT)
        return psp->pResource &&
               res::ReadDialogTemplate(reinterpret_cast<const uint8_t*>(psp->pResource),
                                       kUnsizedTemplate, view);
    HRSRC r = FindResourceW(psp->hInstance, psp->pszTemplate, RT_DIALOG);
    if (!r) return false;
    auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(psp->hInstance, r)));
    return data && res::ReadDialogTemplate(data, SizeofResource(psp->hInstance, r), view);
}

// --- The sheet ----------------------------------------------------------------------

struct Sheet {
    HWND hwnd = nullptr;
    HWND tab = nullptr;
    DWORD flags = 0;
    // Decides whether the Help button is visible: set when the header or at least one page asks
    // for help. Select enables the button page by page.
    bool hasHelp = false;
    std::u16string caption;
    std::vector<Page*> pages;
    // One flag for each entry of `pages`. It has to be sized before the dialog is made, because a
    // page can send PSM_CHANGED while SheetInit is still running.
    std::vector<bool> changed;
    int start = 0;
    // Index of the page in front, or -1 before the first one is selected and after the window is
    // destroyed.
    int current = -1;
    short pageCx = 0, pageCy = 0;  // dialog units of the largest page
    // The tab control's display area in the sheet's client pixels. Layout sets it and Create
    // places each page in it.
    RECT pageRect{};
    bool finished = false;
    // Set by the first successful OK or Apply and not cleared again, so Apply followed by Cancel
    // still gives the result 1.
    bool applied = false;
    int creating = -1;  // the page whose dialog is being made
    // A page may destroy the sheet from a notification: the record then
    // outlives the window until the handler that sent it returns.
    int busy = 0;
    // Set at WM_NCDESTROY, when `pages` has already been emptied. An index into `pages` taken
    // before then is no longer valid.
    bool gone = false;
    bool* attached = nullptr;  // told once the window holds the record
};

Sheet* Of(HWND h) {
    return reinterpret_cast<Sheet*>(GetWindowLongPtrW(h, DWLP_USER));
}

// Guards the set of open sheet windows. The set shows that a window's DWLP_USER really holds a
// Sheet before outside callers read it. SheetDestroyed takes the lock too, so it must be let go
// before a message is sent that could destroy the sheet.
std::mutex g_sheetMu;
std::set<HWND> g_sheets;

LRESULT Notify(Sheet& s, int i, UINT code, LPARAM lParam) {
    HWND page = s.pages[static_cast<size_t>(i)]->hwnd;
    // A page without a window answers 0, which CanLeave and CancelSheet take as consent.
    if (!page || !IsWindow(page)) return 0;
    PSHNOTIFY n{};
    n.hdr.hwndFrom = s.hwnd;
    n.hdr.idFrom = 0;
    n.hdr.code = code;
    n.lParam = lParam;
    return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// The current page may refuse to be left (its data is not valid).
bool CanLeave(Sheet& s) {
    return s.current < 0 || Notify(s, s.current, PSN_KILLACTIVE, 0) == 0;
}

// Makes the page's dialog unless it already has one. The page's callback can refuse by returning 0
// to PSPCB_CREATE. An in-memory template is read again here, so the caller's memory must last
// until the page is first shown.
bool Create(Sheet& s, int i) {
    Page* p = s.pages[static_cast<size_t>(i)];
    if (p->hwnd) return true;
    PROPSHEETPAGEW* psp = p->psp();
    if ((psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback &&
        !psp->pfnCallback(nullptr, PSPCB_CREATE, psp))
        return false;
    // Lets IndexOfPage recognise the page while its WM_INITDIALOG runs, since p->hwnd is filled in
    // only at the end.
    s.creating = i;
    HWND h = (psp->dwFlags & PSP_DLGINDIRECT)
                 ? CreateDialogIndirectParamW(psp->hInstance, psp->pResource, s.hwnd,
                                              psp->pfnDlgProc, reinterpret_cast<LPARAM>(psp))
                 : CreateDialogParamW(psp->hInstance, psp->pszTemplate, s.hwnd, psp->pfnDlgProc,
                                      reinterpret_cast<LPARAM>(psp));
    s.creating = -1;
    // The page's WM_INITDIALOG may have destroyed the sheet. The page record was then released
    // with it, so `p` must not be touched from here on.
    if (s.gone) return false;
    if (!h) return false;
    // A page is a plain child of the sheet whatever its template says: page
    // templates carry a caption (the tab's label) and are often disabled.
    // The dialog manager moves the keyboard through its controls as through
    // the sheet's own (WS_EX_CONTROLPARENT), right after the tab control.
    LONG style = GetWindowLongW(h, GWL_STYLE);
    SetWindowLongW(h, GWL_EXSTYLE, GetWindowLongW(h, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
    const LONG strip =
        static_cast<LONG>(WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_DISABLED);
    if ((style & strip) || !(style & WS_CHILD)) {
        bool wasChild = (style & WS_CHILD) != 0;
        SetWindowLongW(h, GWL_STYLE, (style & ~strip) | static_cast<LONG>(WS_CHILD));
        // A page created without WS_CHILD has the sheet as its owner, not its parent. The new
        // style alone does not change that, so SetParent makes the link.
        if (!wasChild) SetParent(h, s.hwnd);
    }
    const RECT& r = s.pageRect;
    // SWP_FRAMECHANGED makes the window work out its frame again after the style changes above;
    // without it the old caption's space could remain.
    SetWindowPos(h, s.tab, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOACTIVATE | SWP_FRAMECHANGED);
    p->hwnd = h;
    return true;
}

// Brings page `i` to the front, making its dialog if need be. `askLeave` is false where the
// current page has already been asked or there is none yet. False means that the page in front did
// not change or that the sheet is gone.
bool Select(Sheet& s, int i, bool askLeave) {
    if (i < 0 || i >= static_cast<int>(s.pages.size())) return false;
    if (i == s.current) return true;
    if (askLeave && !CanLeave(s)) return false;
    if (s.gone) return false;
    if (!Create(s, i)) {
        if (s.gone) return false;
        // After a click the tab control already shows the new label, so it is put back to match
        // the page still in front.
        if (s.current >= 0) SendMessageW(s.tab, TCM_SETCURSEL, static_cast<WPARAM>(s.current), 0);
        return false;
    }
    int old = s.current;
    // Set before PSN_SETACTIVE goes out, so a page that sends PSM_GETCURRENTPAGEHWND from its
    // handler gets its own window.
    s.current = i;
    SendMessageW(s.tab, TCM_SETCURSEL, static_cast<WPARAM>(i), 0);
    Notify(s, i, PSN_SETACTIVE, 0);
    if (s.gone) return false;
    HWND page = s.pages[static_cast<size_t>(i)]->hwnd;
    if (page && IsWindow(page)) ShowWindow(page, SW_SHOW);
    if (old >= 0) {
        HWND prev = s.pages[static_cast<size_t>(old)]->hwnd;
        if (prev && IsWindow(prev)) ShowWindow(prev, SW_HIDE);
    }
    EnableWindow(GetDlgItem(s.hwnd, IDHELP),
                 (s.pages[static_cast<size_t>(i)]->psp()->dwFlags & PSP_HASHELP) != 0);
    return true;
}

void ShowChanged(Sheet& s) {
    bool any = std::find(s.changed.begin(), s.changed.end(), true) != s.changed.end();
    EnableWindow(GetDlgItem(s.hwnd, ID_APPLY_NOW), any);
}

// Marks the sheet as done. A modal sheet ends here with 1 if anything was applied, else 0; a
// modeless one stays until its owner sees PSM_GETCURRENTPAGEHWND return 0 and destroys it.
void Finish(Sheet& s) {
    s.finished = true;
    if (!(s.flags & PSH_MODELESS)) EndDialog(s.hwnd, s.applied ? 1 : 0);
}

// OK and Apply: every page shown so far applies, in order; one that
// refuses keeps the sheet open (PSNRET_INVALID on itself).
bool ApplyAll(Sheet& s, bool ok) {
    // PSN_KILLACTIVE comes first, so the page in front can check its data before a single page is
    // told to apply.
    if (!CanLeave(s) || s.gone) return false;
    for (size_t i = 0; i < s.pages.size(); ++i) {
        if (!s.pages[i]->hwnd) continue;
        LRESULT r = Notify(s, static_cast<int>(i), PSN_APPLY, ok);
        if (s.gone) return false;
        if (r == PSNRET_INVALID) {
            // The current page already agreed to be left at the top of this function, so it is not
            // asked a second time.
            Select(s, static_cast<int>(i), false);
            return false;
        }
        // Pages earlier in the order have applied by now, but the changed marks stay as they were.
        // If pages 0 and 1 accept and page 2 refuses, Apply remains enabled and a later try asks
        // all three again.
        if (r == PSNRET_INVALID_NOCHANGEPAGE) return false;
    }
    s.applied = true;
    std::fill(s.changed.begin(), s.changed.end(), false);
    ShowChanged(s);
    return true;
}

// Only the page in front can veto, by a nonzero answer to PSN_QUERYCANCEL. After that each page
// with a window gets PSN_RESET, whose lParam is TRUE when the sheet was closed by WM_CLOSE rather
// than by Cancel.
void CancelSheet(Sheet& s, bool closeBox) {
    if (s.current >= 0 && Notify(s, s.current, PSN_QUERYCANCEL, 0) != 0) return;
    for (size_t i = 0; i < s.pages.size() && !s.gone; ++i)
        if (s.pages[i]->hwnd) Notify(s, static_cast<int>(i), PSN_RESET, closeBox);
    if (!s.gone) Finish(s);
}

int IndexOfPage(Sheet& s, HWND page) {
    for (size_t i = 0; i < s.pages.size(); ++i)
        if (page && s.pages[i]->hwnd == page) return static_cast<int>(i);
    // A page may report changes from its WM_INITDIALOG, before the sheet
    // has its window.
    if (s.creating >= 0 && page && GetParent(page) == s.hwnd) return s.creating;
    return -1;
}

// Lays the sheet out in pixels around its largest page: the tab control,
// then the buttons (OK, Cancel, Apply, Help) in a row at the bottom right.
void Layout(Sheet& s) {
    // Two measures share one rectangle so that one call converts both: left and top are the
    // margins, right and bottom the width and height of a button.
    RECT unit{7, 7, 50, 14};
    MapDialogRect(s.hwnd, &unit);
    RECT gap{4, 4, 0, 0};
    MapDialogRect(s.hwnd, &gap);
    RECT page{0, 0, s.pageCx, s.pageCy};
    MapDialogRect(s.hwnd, &page);
    RECT tab = page;
    // TRUE turns a display area into the tab control's outer rectangle. That usually starts at
    // negative coordinates, so the next step moves it to the margins: a left edge of -4 with a
    // margin of 10 shifts by 14.
    SendMessageW(s.tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&tab));
    OffsetRect(&tab, unit.left - tab.left, unit.top - tab.top);
    SetWindowPos(s.tab, nullptr, tab.left, tab.top, tab.right - tab.left, tab.bottom - tab.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    s.pageRect = tab;
    // FALSE goes the other way, from the placed tab control back to the area inside it where pages
    // go.
    SendMessageW(s.tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&s.pageRect));
    int bw = unit.right, bh = unit.bottom;
    int y = tab.bottom + unit.top;
    int x = tab.right;
    // Placed from right to left, so the row reads OK, Cancel, Apply, Help. With tab.right 400,
    // buttons 75 wide and a gap of 6, Help starts at 325, Apply at 244, Cancel at 163 and OK at
    // 82. A hidden button takes no room: without Help, Apply starts at 325.
    for (int id : {IDHELP, ID_APPLY_NOW, IDCANCEL, IDOK}) {
        HWND b = GetDlgItem(s.hwnd, id);
        if (!b || !(GetWindowLongW(b, GWL_STYLE) & WS_VISIBLE)) continue;
        x -= bw;
        SetWindowPos(b, nullptr, x, y, bw, bh, SWP_NOZORDER | SWP_NOACTIVATE);
        x -= gap.left;
    }
    RECT frame{0, 0, tab.right + unit.left, y + bh + unit.top};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(s.hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(s.hwnd, GWL_EXSTYLE)));
    int w = frame.right - frame.left, h = frame.bottom - frame.top;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Centres the sheet in the work area: a sheet 400 wide in a work area 1920 wide starts 760
    // from its left edge.
    SetWindowPos(s.hwnd, nullptr, work.left + (work.right - work.left - w) / 2,
                 work.top + (work.bottom - work.top - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetResult(HWND h, LRESULT v) {
    SetWindowLongPtrW(h, DWLP_MSGRESULT, v);
}

void SheetInit(HWND h, Sheet* s) {
    s->hwnd = h;
    // Tells PropertySheetW that the window now owns the record, so a later failure must not free
    // it there as well.
    if (s->attached) *s->attached = true;
    s->tab = GetDlgItem(h, ID_PSTABCONTROL);
    // Has to be set before pages are made. SheetProc finds the record here, and a page may send
    // PSM_ messages from its WM_INITDIALOG.
    SetWindowLongPtrW(h, DWLP_USER, reinterpret_cast<LONG_PTR>(s));
    {
        std::lock_guard lock(g_sheetMu);
        g_sheets.insert(h);
    }
    SetWindowTextW(h, s->caption.c_str());
    for (size_t i = 0; i < s->pages.size(); ++i) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = s->pages[i]->title.data();
        SendMessageW(s->tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
    // Comes after the tabs are inserted, so the tab control can allow for its labels, and before
    // the first Select, because Create needs pageRect.
    Layout(*s);
    // The first page that can be made, from the start page on.
    size_t n = s->pages.size();
    // Goes round the list once: with 4 pages and start page 2 it tries 2, 3, 0 and 1. If none can
    // be made, `current` stays -1 and PropertySheetW destroys the window.
    for (size_t k = 0; k < n && !s->gone; ++k)
        if (Select(*s, static_cast<int>((static_cast<size_t>(s->start) + k) % n), false)) break;
}

// The pages' windows went first, as children; now their records.
void SheetDestroyed(HWND h, Sheet* s) {
    {
        std::lock_guard lock(g_sheetMu);
        g_sheets.erase(h);
    }
    SetWindowLongPtrW(h, DWLP_USER, 0);
    std::vector<Page*> pages;
    // The list is emptied before the release callbacks run, so loops over the sheet's pages
    // further up the stack end by themselves.
    pages.swap(s->pages);
    s->changed.clear();
    s->current = -1;
    s->gone = true;
    for (Page* p : pages) Release(p);
    // If a handler is still at work on the record, the outermost one deletes it when `busy` falls
    // back to 0.
    if (!s->busy) delete s;
}

INT_PTR SheetMessage(HWND h, Sheet* s, UINT m, WPARAM w, LPARAM l);

INT_PTR CALLBACK SheetProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // WM_INITDIALOG brings the record in lParam, as DWLP_USER is not set yet. Messages before it
    // and after WM_NCDESTROY find no record and get the default handling.
    Sheet* s = m == WM_INITDIALOG ? reinterpret_cast<Sheet*>(l) : Of(h);
    if (!s) return FALSE;
    // Handled before `busy` is raised, because SheetDestroyed may delete the record at once and it
    // could not be counted down afterwards.
    if (m == WM_NCDESTROY) {
        SheetDestroyed(h, s);
        return FALSE;
    }
    ++s->busy;
    INT_PTR handled = TRUE;
    if (m == WM_INITDIALOG)
        SheetInit(h, s);
    else
        handled = SheetMessage(h, s, m, w, l);
    if (--s->busy == 0 && s->gone) delete s;
    return handled;
}

INT_PTR SheetMessage(HWND h, Sheet* s, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_NOTIFY: {
            auto* n = reinterpret_cast<NMHDR*>(l);
            if (!n || n->hwndFrom != s->tab) return FALSE;
            if (n->code == TCN_SELCHANGING) {
                // A nonzero result stops the tab change. The page has then given its answer, which
                // is why TCN_SELCHANGE below selects without asking again.
                SetResult(h, !CanLeave(*s));
                return TRUE;
            }
            if (n->code == TCN_SELCHANGE) {
                Select(*s, static_cast<int>(SendMessageW(s->tab, TCM_GETCURSEL, 0, 0)), false);
                return TRUE;
            }
            return FALSE;
        }
        case WM_COMMAND:
            // BN_CLICKED is 0, so the IDOK and IDCANCEL that the dialog manager sends for Enter
            // and Esc pass this test too.
            if (HIWORD(w) != BN_CLICKED || s->finished) return FALSE;
            switch (LOWORD(w)) {
                case IDOK:
                    if (ApplyAll(*s, true)) Finish(*s);
                    return TRUE;
                case IDCANCEL:
                    CancelSheet(*s, false);
                    return TRUE;
                case ID_APPLY_NOW:
                    ApplyAll(*s, false);
                    return TRUE;
                case IDHELP:
                    if (s->current >= 0) Notify(*s, s->current, PSN_HELP, 0);
                    return TRUE;
            }
            return FALSE;
        case WM_CLOSE: {
            HWND cancel = GetDlgItem(h, IDCANCEL);
            // Closing counts as Cancel, so a disabled Cancel button also keeps the sheet from
            // being closed this way.
            if (!s->finished && (!cancel || IsWindowEnabled(cancel))) CancelSheet(*s, true);
            return TRUE;
        }
        case WM_WININICHANGE:
            for (Page* p : s->pages)
                if (p->hwnd) SendMessageW(p->hwnd, m, w, l);
            return FALSE;
        case PSM_CHANGED:
        case PSM_UNCHANGED: {
            int i = IndexOfPage(*s, reinterpret_cast<HWND>(w));
            if (i >= 0) {
                s->changed[static_cast<size_t>(i)] = m == PSM_CHANGED;
                ShowChanged(*s);
            }
            SetResult(h, 0);
            return TRUE;
        }
        case PSM_GETTABCONTROL:
            SetResult(h, reinterpret_cast<LRESULT>(s->tab));
            return TRUE;
        case PSM_GETCURRENTPAGEHWND:
            // NULL once OK or Cancel ended the sheet: the owner of a
            // modeless sheet destroys it then.
            SetResult(h, s->finished || s->current < 0
                             ? 0
                             : reinterpret_cast<LRESULT>(
                                   s->pages[static_cast<size_t>(s->current)]->hwnd));
            return TRUE;
        case PSM_SETCURSEL: {
            int i = static_cast<int>(w);
            // A page handle in lParam takes precedence over the index in wParam. A handle that is
            // not in this sheet gives -1, which Select refuses.
            if (l) {
                i = -1;
                for (size_t k = 0; k < s->pages.size(); ++k)
                    if (s->pages[k] == reinterpret_cast<Page*>(l)) i = static_cast<int>(k);
            }
            SetResult(h, !s->finished && Select(*s, i, true));
            return TRUE;
        }
    }
    return FALSE;
}

// The sheet's own template: its frame and font, the tab control and the
// four buttons; Layout places them.
std::vector<uint8_t> SheetTemplate(bool apply, bool help) {
    std::vector<uint8_t> b;
    // Writes the low byte first, as the template format requires: 0x1234 becomes 34 12.
    auto u16 = [&](uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto u32 = [&](uint32_t v) { u16(uint16_t(v)), u16(uint16_t(v >> 16)); };
    auto sz = [&](const std::u16string& s) {
        for (char16_t c : s) u16(c);
        u16(0);
    };
    // Without WS_VISIBLE the sheet stays hidden while its pages and layout are prepared.
    // DS_SETFONT requires the point size and face name that follow the title.
    u32(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK);
    u32(0);
    // The number of controls; it must match the length of `items` below.
    u16(5);
    u16(0), u16(0), u16(200), u16(150);
    u16(0), u16(0);
    sz(u"");
    u16(8);
    sz(u"MS Shell Dlg");
    struct Item {
        const char16_t* cls;
        uint16_t id;
        uint32_t style;
        const char16_t* text;
    };
    const DWORD button = WS_CHILD | WS_TABSTOP;
    // All four buttons exist in every sheet, and unwanted ones only lack WS_VISIBLE. Apply starts
    // disabled because nothing has changed yet.
    const Item items[] = {
        {WC_TABCONTROLW, ID_PSTABCONTROL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS,
         u""},
        {u"Button", IDOK, button | WS_VISIBLE | BS_DEFPUSHBUTTON, u"OK"},
        {u"Button", IDCANCEL, button | WS_VISIBLE | BS_PUSHBUTTON, u"Cancel"},
        {u"Button", ID_APPLY_NOW,
         static_cast<uint32_t>(button | WS_DISABLED | BS_PUSHBUTTON | (apply ? WS_VISIBLE : 0)),
         u"&Apply"},
        {u"Button", IDHELP, static_cast<uint32_t>(button | BS_PUSHBUTTON | (help ? WS_VISIBLE : 0)),
         u"Help"},
    };
    // Each control must start on a 4-byte boundary. The header comes to 52 bytes, so the first
    // needs no padding; the OK button's entry takes 40.
    for (const Item& it : items) {
        while (b.size() % 4) b.push_back(0);
        u32(it.style), u32(0);
        u16(0), u16(0), u16(50), u16(14);
        u16(it.id);
        sz(it.cls);
        sz(it.text);
        u16(0);
    }
    return b;
}

}  // namespace

bool IsLivePage(HPROPSHEETPAGE page) {
    return page && Live(page);
}

bool GetSheetState(HWND sheet, SheetState* out) {
    {
        std::lock_guard lock(g_sheetMu);
        // Other windows may keep anything in DWLP_USER, so the handle must be a known sheet before
        // that value is used as a record.
        if (!g_sheets.count(sheet)) return false;
    }
    Sheet* s = Of(sheet);
    if (!s || !out) return false;
    out->finished = s->finished;
    out->result = s->applied ? 1 : 0;
    out->changed = std::find(s->changed.begin(), s->changed.end(), true) != s->changed.end();
    out->current = s->current;
    out->titles.clear();
    out->pages.clear();
    for (Page* p : s->pages) {
        out->titles.push_back(p->title);
        out->pages.push_back(p->hwnd);
    }
    return true;
}

bool SheetKeyDown(HWND sheet, const MSG* msg) {
    // GetKeyState is negative while a key is down, so this lets only key presses with Ctrl held go
    // on.
    if (msg->message != WM_KEYDOWN || GetKeyState(VK_CONTROL) >= 0) return false;
    bool back;
    if (msg->wParam == VK_TAB)
        back = GetKeyState(VK_SHIFT) < 0;
    else if (msg->wParam == VK_NEXT || msg->wParam == VK_PRIOR)
        back = msg->wParam == VK_PRIOR;
    else
        return false;
    {
        std::lock_guard lock(g_sheetMu);
        if (!g_sheets.count(sheet)) return false;
    }
    Sheet* s = Of(sheet);
    if (!s) return false;
    // The key is still swallowed when the sheet has finished, so it does not reach a control.
    if (s->finished || s->current < 0 || s->pages.empty()) return true;
    // The keyboard follows into the new page when it was on the old one
    // (that page is hidden now); on the tab or a button it stays.
    HWND old = s->pages[static_cast<size_t>(s->current)]->hwnd;
    HWND focus = GetFocus();
    bool onPage = old && focus && IsChild(old, focus);
    int n = static_cast<int>(s->pages.size());
    // This runs outside SheetProc, so it holds the record itself while Select sends notifications
    // that may destroy the sheet.
    ++s->busy;
    // Adding n - 1 steps back without going negative: with 3 pages, back from 0 gives 2 and
    // forward from 2 gives 0.
    if (Select(*s, (s->current + (back ? n - 1 : 1)) % n, true) && !s->gone && onPage) {
        HWND page = s->pages[static_cast<size_t>(s->current)]->hwnd;
        HWND first = page ? GetNextDlgTabItem(page, nullptr, FALSE) : nullptr;
        SendMessageW(sheet, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first ? first : s->tab), TRUE);
    }
    if (--s->busy == 0 && s->gone) delete s;
    return true;
}

}  // namespace winplat::user

using namespace winplat;
using namespace winplat::user;

WINPLAT_API HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW page) {
    if (!page || page->dwSize < PROPSHEETPAGEW_V1_SIZE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto p = std::make_unique<PSP__>();
    // The page keeps its own copy, with whatever the caller put after the
    // record; callbacks and WM_INITDIALOG see that copy.
    p->record.assign(std::max<size_t>(page->dwSize, sizeof(PROPSHEETPAGEW)), 0);
    // dwSize may exceed the structure: 16 bytes put after it are copied along with it. A shorter
    // record leaves the rest zero, so its missing fields read as absent.
    std::memcpy(p->record.data(), page, page->dwSize);
    PROPSHEETPAGEW* psp = p->psp();
    if (psp->dwSize < sizeof(PROPSHEETPAGEW)) {
        psp->pszHeaderTitle = nullptr;
        psp->pszHeaderSubTitle = nullptr;
    }
    if (!(psp->dwFlags & PSP_DLGINDIRECT) && psp->pszTemplate &&
        !IS_INTRESOURCE(psp->pszTemplate)) {
        // The name is needed again when the page is first shown, by which time the caller's string
        // may be gone.
        p->templateName = psp->pszTemplate;
        psp->pszTemplate = p->templateName.c_str();
    }
    res::DialogTemplateView view;
    // Checked before the counter and the callback are touched, so a page that fails here needs no
    // matching release.
    if (!PageTemplate(p.get(), view)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    p->title = (psp->dwFlags & PSP_USETITLE) ? ResourceString(psp->hInstance, psp->pszTitle)
                                             : view.caption;
    if (psp->dwFlags & PSP_USETITLE) psp->pszTitle = p->title.c_str();
    if ((psp->dwFlags & PSP_USEREFPARENT) && psp->pcRefParent) ++*psp->pcRefParent;
    if ((psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback &&
        psp->dwSize > PROPSHEETPAGEW_V1_SIZE)
        psp->pfnCallback(nullptr, PSPCB_ADDREF, psp);
    std::lock_guard lock(winplat::user::g_mu);
    winplat::user::g_pages.insert(p.get());
    return p.release();
}

WINPLAT_API BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
    // A page handed to a sheet belongs to it.
    if (!IsLivePage(page) || page->inSheet) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Release(page);
    return TRUE;
}

WINPLAT_API INT_PTR PropertySheetW(LPCPROPSHEETHEADERW header) {
    if (!header || header->dwSize < sizeof(PROPSHEETHEADERW) || (header->dwFlags & PSH_WIZARD)) {
        SetLastError(header && (header->dwFlags & PSH_WIZARD) ? ERROR_NOT_SUPPORTED
                                                              : ERROR_INVALID_PARAMETER);
        return -1;
    }
    auto s = std::make_unique<Sheet>();
    s->flags = header->dwFlags;
    // The sheet owns every page it is given, also when it cannot be shown.
    if (header->dwFlags & PSH_PROPSHEETPAGE) {
        auto* at = reinterpret_cast<const uint8_t*>(header->ppsp);
        for (UINT i = 0; at && i < header->nPages; ++i) {
            auto* psp = reinterpret_cast<LPCPROPSHEETPAGEW>(at);
            // The step to the next record is this record's own dwSize, so records may differ in
            // length. A size too small cannot be stepped by, and zero would stay on the same
            // record.
            if (psp->dwSize < PROPSHEETPAGEW_V1_SIZE) break;
            if (HPROPSHEETPAGE p = CreatePropertySheetPageW(psp)) s->pages.push_back(p);
            at += psp->dwSize;
        }
    } else {
        for (UINT i = 0; header->phpage && i < header->nPages; ++i) {
            HPROPSHEETPAGE p = header->phpage[i];
            if (IsLivePage(p) && !p->inSheet) s->pages.push_back(p);
        }
    }
    for (Page* p : s->pages) {
        p->inSheet = true;
        res::DialogTemplateView view;
        if (PageTemplate(p, view)) {
            // Width and height are taken separately: pages of 200 by 100 and 150 by 180 make an
            // area of 200 by 180.
            s->pageCx = std::max(s->pageCx, view.cx);
            s->pageCy = std::max(s->pageCy, view.cy);
        }
        if (p->psp()->dwFlags & PSP_HASHELP) s->hasHelp = true;
    }
    if (s->pages.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    s->changed.assign(s->pages.size(), false);
    if (header->dwFlags & PSH_HASHELP) s->hasHelp = true;
    s->caption = ResourceString(header->hInstance, header->pszCaption);
    if (header->dwFlags & PSH_PROPTITLE) s->caption += u" Properties";
    if (header->dwFlags & PSH_USEPSTARTPAGE) {
        std::u16string want = ResourceString(header->hInstance, header->pStartPage);
        for (size_t i = 0; i < s->pages.size(); ++i)
            if (s->pages[i]->title == want) s->start = static_cast<int>(i);
    } else if (header->nStartPage < s->pages.size()) {
        s->start = static_cast<int>(header->nStartPage);
    }

    std::vector<uint8_t> tmpl = SheetTemplate(!(header->dwFlags & PSH_NOAPPLYNOW), s->hasHelp);
    Sheet* raw = s.release();
    bool attached = false;
    raw->attached = &attached;
    HWND sheet =
        CreateDialogIndirectParamW(header->hInstance, reinterpret_cast<LPCDLGTEMPLATE>(tmpl.data()),
                                   header->hwndParent, SheetProc, reinterpret_cast<LPARAM>(raw));
    if (!sheet) {
        // Failed before the window took the record over: the pages go here.
        // (Otherwise they went with the window.)
        if (!attached) {
            // The release callbacks may change the last error, so the one from the failed creation
            // is kept and put back.
            DWORD err = GetLastError();
            for (Page* p : raw->pages) Release(p);
            delete raw;
            SetLastError(err);
        }
        return -1;
    }
    // It points to a local of this function, which a modeless sheet outlives.
    raw->attached = nullptr;
    if (raw->current < 0) {  // no page could be made
        // WM_NCDESTROY releases the pages and the record, so `raw` must not be used after this.
        DestroyWindow(sheet);
        SetLastError(ERROR_INVALID_DATA);
        return -1;
    }
    if (header->dwFlags & PSH_MODELESS) {
        ShowWindow(sheet, SW_SHOW);
        return reinterpret_cast<INT_PTR>(sheet);
    }
    ModalStart start;
    return RunModal(sheet, header->hwndParent, start);
}
