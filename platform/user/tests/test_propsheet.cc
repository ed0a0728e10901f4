// Property sheets on their own: when pages are made, what each page hears
// and how its answers steer the sheet, the buttons, and the page records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_util.h"
#include "winplat/ui_testing.h"

using namespace usertest;
namespace ui = winplat::test::ui;

namespace {

// Page procedures and page callbacks of a test append here, in the order they are called. Tests
// clear it just before a step, so a comparison sees that step alone.
std::vector<std::string> g_log;

// What a test page answers.
struct PageSetup {
    // Zero-based position, set by Pages(). It also gives the template its letter and width, and
    // each log entry its number.
    int index = 0;
    // Becomes the answer to PSN_KILLACTIVE, where TRUE keeps the page and FALSE lets the sheet
    // leave it.
    bool refuseLeave = false;
    LONG_PTR applyAnswer = PSNRET_NOERROR;
    bool refuseCancel = false;
    bool help = true;
    const char16_t* title = nullptr;  // PSP_USETITLE
    int extra = 0;                    // a value stored after the record
    bool destroySheetOnApply = false;
    bool changedAtInit = false;
};

// The sheet's record with a value of our own behind it. psp must stay the first member, because
// Callback and PageProc cast the record pointer they receive back to PageRecord.
struct PageRecord {
    PROPSHEETPAGEW psp;
    int extra;
};

// Inside SheetTest the member Log() hides this one, so test bodies read the log with Log() and
// only the free functions here write to it.
void Log(const std::string& s) {
    g_log.push_back(s);
}

// Null until WM_INITDIALOG has stored the pointer in DWLP_USER.
PageSetup* SetupOf(HWND page) {
    return reinterpret_cast<PageSetup*>(GetWindowLongPtrW(page, DWLP_USER));
}

INT_PTR CALLBACK PageProc(HWND page, UINT m, WPARAM, LPARAM l) {
    if (m == WM_INITDIALOG) {
        // A property page gets its page record as the lParam of WM_INITDIALOG, not the bare lParam
        // a plain dialog would get. The setup is one step further, in psp.lParam.
        auto* rec = reinterpret_cast<PageRecord*>(l);
        auto* setup = reinterpret_cast<PageSetup*>(rec->psp.lParam);
        SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(setup));
        Log("init " + std::to_string(setup->index) + " extra " + std::to_string(rec->extra));
        // Sent while the page is still being made, before the sheet has its window back from the
        // creation call.
        if (setup->changedAtInit) PropSheet_Changed(GetParent(page), page);
        return TRUE;
    }
    PageSetup* setup = SetupOf(page);
    // Messages such as WM_SETFONT come before WM_INITDIALOG, when there is no setup to answer
    // from.
    if (!setup) return FALSE;
    std::string n = std::to_string(setup->index);
    // A dialog procedure's own return value only says that the message was handled. The value
    // meant for the sheet goes through DWLP_MSGRESULT, set last so that no nested message
    // overwrites it before the return.
    auto answer = [&](LONG_PTR v) {
        SetWindowLongPtrW(page, DWLP_MSGRESULT, v);
        return TRUE;
    };
    if (m == WM_WININICHANGE) {
        Log("wininichange " + n);
        return TRUE;
    }
    if (m != WM_NOTIFY) return FALSE;
    auto* nm = reinterpret_cast<PSHNOTIFY*>(l);
    switch (nm->hdr.code) {
        case PSN_SETACTIVE:
            Log("setactive " + n);
            return answer(0);
        case PSN_KILLACTIVE:
            Log("killactive " + n);
            return answer(setup->refuseLeave);
        case PSN_APPLY:
            // PSHNOTIFY's lParam is nonzero when the sheet closes by OK and zero for Apply, which
            // gives "apply 0 ok" or "apply 0 now".
            Log("apply " + n + (nm->lParam ? " ok" : " now"));
            // Takes the sheet and this page away in the middle of the notification. setup can
            // still be read afterwards because it points into the test's own vector, not into
            // window memory.
            if (setup->destroySheetOnApply) DestroyWindow(GetParent(page));
            return answer(setup->applyAnswer);
        case PSN_RESET:
            Log("reset " + n);
            return answer(0);
        case PSN_HELP:
            Log("help " + n);
            return answer(0);
        case PSN_QUERYCANCEL:
            Log("querycancel " + n);
            return answer(setup->refuseCancel);
    }
    return FALSE;
}

// Gets the sheet's copy of the record rather than the one Make() filled, so logging extra shows
// whether the bytes behind PROPSHEETPAGEW were carried along.
UINT CALLBACK Callback(HWND, UINT message, PROPSHEETPAGEW* psp) {
    auto* setup = reinterpret_cast<PageSetup*>(psp->lParam);
    const char* what = message == PSPCB_CREATE    ? "create "
                       : message == PSPCB_RELEASE ? "release "
                                                  : "addref ";
    Log(what + std::to_string(setup->index) + " extra " +
        std::to_string(reinterpret_cast<PageRecord*>(psp)->extra));
    // For PSPCB_CREATE a zero would stop the page from being made. The other two messages ignore
    // the result.
    return 1;
}

struct SheetTest : DialogTest {
    // Each page's lParam points at an element here, so the vector must not grow while pages made
    // from it are alive.
    std::vector<PageSetup> setups;
    // The page records point into these templates, so they are cleared only after the sheet is
    // destroyed.
    std::vector<TemplateBuilder> templates;
    std::vector<HPROPSHEETPAGE> handles;

    void SetUp() override {
        DialogTest::SetUp();
        g_log.clear();
        ui::ClearFailures();
        // Failures noted by the UI test surface, such as a click on a disabled button, fail the
        // running test at once. A test that expects one has to take the handler off first.
        ui::SetFailureHandler([](const std::string& f) { ADD_FAILURE() << f; });
    }
    void TearDown() override {
        ui::SetFailureHandler(nullptr);
        DialogTest::TearDown();
    }

    // resize() keeps elements that are already there, so a loop calling this again with the same
    // count keeps the flags of the case before. Each case must set anew the fields it varies.
    void Pages(int n) {
        setups.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) setups[static_cast<size_t>(i)].index = i;
    }
    // Builds one page from its setup: index 1 gives the caption "Page B" and a width of 160 dialog
    // units. The log gains an "addref" entry here, before any sheet exists.
    HPROPSHEETPAGE Make(PageSetup& setup) {
        templates.emplace_back(false, WS_CHILD | WS_DISABLED | WS_CAPTION | DS_SETFONT,
                               u"Page " + std::u16string(1, char16_t(u'A' + setup.index)),
                               short(150 + 10 * setup.index), short(80));
        templates.back().item(u"Button", 100, WS_VISIBLE | BS_AUTOCHECKBOX | WS_TABSTOP, 7, 7, 80,
                              10, u"&Option");
        PageRecord rec{};
        // The size covers the whole PageRecord, not just PROPSHEETPAGEW, and that is what makes
        // extra part of the record. rec itself ends with this call, so later callbacks can only
        // see a copy.
        rec.psp.dwSize = sizeof rec;
        // The title is used only with PSP_USETITLE; without it the tab takes the caption of the
        // template.
        rec.psp.dwFlags = PSP_DLGINDIRECT | PSP_USECALLBACK | (setup.help ? PSP_HASHELP : 0) |
                          (setup.title ? PSP_USETITLE : 0);
        rec.psp.pResource = templates.back().get();
        rec.psp.pszTitle = setup.title;
        rec.psp.pfnDlgProc = PageProc;
        rec.psp.lParam = reinterpret_cast<LPARAM>(&setup);
        rec.psp.pfnCallback = Callback;
        rec.extra = setup.extra;
        return CreatePropertySheetPageW(&rec.psp);
    }
    // Makes a page for each setup and shows them in a modeless sheet, so the test keeps control
    // while it is open. Pages() and changes to the setups come first, since Make() reads them
    // here.
    HWND Open(DWORD flags = 0, UINT start = 0) {
        // Room for all templates up front, so that adding a later one does not move those the
        // earlier pages point to.
        templates.reserve(setups.size());
        handles.clear();
        for (PageSetup& s : setups) handles.push_back(Make(s));
        PROPSHEETHEADERW h{};
        h.dwSize = sizeof h;
        h.dwFlags = PSH_MODELESS | flags;
        h.pszCaption = u"Sheet";
        h.nPages = static_cast<UINT>(handles.size());
        h.nStartPage = start;
        h.phpage = handles.data();
        // With PSH_MODELESS the result is the window handle of the sheet, not the outcome a modal
        // sheet returns.
        auto sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
        made.push_back(sheet);
        return sheet;
    }
    // Ends each entry with "; ", the last one too, so two entries read "a; b; " and an empty log
    // reads "".
    std::string Log() const {
        std::string out;
        for (const std::string& s : g_log) out += s + "; ";
        return out;
    }
    // Clicks three pixels inside the tab's corner, through posted messages that Pump() then
    // delivers. A failed assertion leaves only this helper; the calling test goes on.
    void ClickTab(HWND sheet, int index) {
        HWND tab = PropSheet_GetTabControl(sheet);
        RECT r{};
        ASSERT_TRUE(SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index),
                                 reinterpret_cast<LPARAM>(&r)));
        PostMessageW(tab, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 3, r.top + 3));
        PostMessageW(tab, WM_LBUTTONUP, 0, MAKELPARAM(r.left + 3, r.top + 3));
        ui::Pump();
    }
    int Current(HWND sheet) {
        return static_cast<int>(SendMessageW(PropSheet_GetTabControl(sheet), TCM_GETCURSEL, 0, 0));
    }
};

TEST_F(SheetTest, PagesAreMadeOnFirstActivationAndUnshownPagesHearNothing) {
    Pages(3);
    // Set before Open(), because the value is copied into the record when the page is made.
    setups[1].extra = 77;
    HWND sheet = Open();
    ASSERT_NE(sheet, nullptr);
    // The callback's ADDREF comes with each record; only the start page is made.
    EXPECT_EQ(Log(),
              "addref 0 extra 0; addref 1 extra 77; addref 2 extra 0; create 0 extra 0; "
              "init 0 extra 0; setactive 0; ");
    g_log.clear();
    ClickTab(sheet, 1);
    EXPECT_EQ(Current(sheet), 1);
    EXPECT_EQ(Log(), "killactive 0; create 1 extra 77; init 1 extra 77; setactive 1; ");
    g_log.clear();
    ClickTab(sheet, 0);  // made already: only the notifications
    EXPECT_EQ(Log(), "killactive 1; setactive 0; ");
    g_log.clear();
    ASSERT_TRUE(ui::Click(GetDlgItem(sheet, IDOK)));
    // Page 2 was never shown, so it hears nothing of OK. Page 1 was visited earlier and is told
    // although it is hidden now.
    EXPECT_EQ(Log(), "killactive 0; apply 0 ok; apply 1 ok; ");
    EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), nullptr) << "ended: its owner destroys it";
    g_log.clear();
    DestroyWindow(sheet);
    // The release matches the addref of each record, not its window: page 2 had no window and is
    // released all the same.
    EXPECT_EQ(Log(), "release 0 extra 0; release 1 extra 77; release 2 extra 0; ");
}

TEST_F(SheetTest, ArrowKeysOnTheTabsChangePages) {
    Pages(3);
    HWND sheet = Open();
    HWND tab = PropSheet_GetTabControl(sheet);
    // The steps build on each other, from page 0: left stays at 0, right goes to 1 and 2, another
    // right stays at 2, left goes back to 1. The keys do not wrap around.
    struct Step {
        UINT key;
        int current;
    } steps[] = {{VK_LEFT, 0}, {VK_RIGHT, 1}, {VK_RIGHT, 2}, {VK_RIGHT, 2}, {VK_LEFT, 1}};
    for (const Step& s : steps) {
        ASSERT_TRUE(ui::Key(tab, s.key));
        EXPECT_EQ(Current(sheet), s.current);
        EXPECT_TRUE(IsWindowVisible(PropSheet_GetCurrentPageHwnd(sheet)));
    }
}

TEST_F(SheetTest, RefusedKillActiveKeepsThePage) {
    struct Case {
        const char* label;
        // Five ways to leave a page; each must ask it once and stop at its refusal, with no apply
        // and no setactive after it.
        int action;  // 0 tab click, 1 PSM_SETCURSEL, 2 OK, 3 Apply, 4 arrow key on the tab
        std::string log;
    } cases[] = {
        {"tab", 0, "killactive 0; "},        {"arrow key", 4, "killactive 0; "},
        {"set cursel", 1, "killactive 0; "}, {"ok", 2, "killactive 0; "},
        {"apply", 3, "killactive 0; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Pages(2);
        setups[0].refuseLeave = true;
        HWND sheet = Open();
        HWND page0 = PropSheet_GetCurrentPageHwnd(sheet);
        // Enables the Apply button, which starts disabled. Without this the Apply case would click
        // a disabled button and page 0 would not be asked.
        PropSheet_Changed(sheet, page0);
        g_log.clear();
        switch (c.action) {
            case 0:
                ClickTab(sheet, 1);
                break;
            case 1:
                EXPECT_FALSE(PropSheet_SetCurSel(sheet, nullptr, 1));
                break;
            case 2:
                ui::Click(GetDlgItem(sheet, IDOK));
                break;
            case 3:
                ui::Click(GetDlgItem(sheet, ID_APPLY_NOW));
                break;
            case 4:
                ui::Key(PropSheet_GetTabControl(sheet), VK_RIGHT);
                break;
        }
        EXPECT_EQ(Log(), c.log);
        EXPECT_EQ(Current(sheet), 0);
        // The same window must still be the current one, not a page made again at the same index.
        EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), page0);
        EXPECT_TRUE(IsWindowVisible(page0));
        DestroyWindow(sheet);
        templates.clear();
    }
}

TEST_F(SheetTest, ApplyAnswersSteerTheSheet) {
    struct Case {
        const char* label;
        LONG_PTR answer;
        bool ok;  // OK rather than Apply
        std::string log;
        // Not looked at when the sheet has ended, hence the -1 in the first case.
        int current;
        bool ended;
        bool applyEnabled;
    } cases[] = {
        {"ok, no error", PSNRET_NOERROR, true, "killactive 0; apply 0 ok; apply 1 ok; ", -1, true,
         false},
        {"ok, invalid: that page", PSNRET_INVALID, true,
         "killactive 0; apply 0 ok; apply 1 ok; setactive 1; ", 1, false, true},
        {"ok, invalid, no page change", PSNRET_INVALID_NOCHANGEPAGE, true,
         "killactive 0; apply 0 ok; apply 1 ok; ", 0, false, true},
        {"apply now, no error", PSNRET_NOERROR, false, "killactive 0; apply 0 now; apply 1 now; ",
         0, false, false},
        {"apply now, no page change", PSNRET_INVALID_NOCHANGEPAGE, false,
         "killactive 0; apply 0 now; apply 1 now; ", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Pages(3);
        // Only page 1 varies its answer. For PSNRET_INVALID the sheet goes there, and the log
        // shows "setactive 1" without a second killactive, as page 0 had already agreed to leave.
        setups[1].applyAnswer = c.answer;
        HWND sheet = Open();
        // Going to page 1 and back makes it, so that it takes part in the apply, and leaves page 0
        // current. Page 2 stays unmade and must not appear in the log.
        PropSheet_SetCurSel(sheet, nullptr, 1);
        PropSheet_SetCurSel(sheet, nullptr, 0);
        PropSheet_Changed(sheet, PropSheet_GetCurrentPageHwnd(sheet));
        g_log.clear();
        ASSERT_TRUE(ui::Click(GetDlgItem(sheet, c.ok ? IDOK : ID_APPLY_NOW)));
        EXPECT_EQ(Log(), c.log);
        if (c.ended) {
            EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), nullptr);
        } else {
            EXPECT_EQ(Current(sheet), c.current);
            EXPECT_NE(PropSheet_GetCurrentPageHwnd(sheet), nullptr);
            // Apply goes grey only when all pages accepted; after a refusal the changes are still
            // pending and the button stays enabled.
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(sheet, ID_APPLY_NOW)) != 0, c.applyEnabled);
        }
        DestroyWindow(sheet);
        templates.clear();
    }
}

TEST_F(SheetTest, APageMayDestroyTheSheetFromANotification) {
    Pages(3);
    setups[0].destroySheetOnApply = true;
    HWND sheet = Open();
    // Page 1 is made so that it would be next to hear PSN_APPLY. The missing "apply 1" then shows
    // that the sheet stops notifying once page 0 has destroyed it, while all three records are
    // still released.
    PropSheet_SetCurSel(sheet, nullptr, 1);
    PropSheet_SetCurSel(sheet, nullptr, 0);
    g_log.clear();
    ASSERT_TRUE(ui::Click(GetDlgItem(sheet, IDOK)));
    EXPECT_FALSE(IsWindow(sheet));
    EXPECT_EQ(Log(),
              "killactive 0; apply 0 ok; release 0 extra 0; release 1 extra 0; "
              "release 2 extra 0; ");
}

TEST_F(SheetTest, ChangesReportedWhileAPageIsMadeCount) {
    Pages(2);
    setups[1].changedAtInit = true;
    HWND sheet = Open();
    HWND apply = GetDlgItem(sheet, ID_APPLY_NOW);
    EXPECT_FALSE(IsWindowEnabled(apply));
    PropSheet_SetCurSel(sheet, nullptr, 1);
    EXPECT_TRUE(IsWindowEnabled(apply));
    // Taking the change back by the page's window turns the button off again, so the report made
    // during WM_INITDIALOG was booked on that same window.
    PropSheet_UnChanged(sheet, PropSheet_GetCurrentPageHwnd(sheet));
    EXPECT_FALSE(IsWindowEnabled(apply));
}

TEST_F(SheetTest, ApplyButtonFollowsChangedPages) {
    Pages(2);
    HWND sheet = Open();
    HWND pages[2];
    pages[0] = PropSheet_GetCurrentPageHwnd(sheet);
    PropSheet_SetCurSel(sheet, nullptr, 1);
    pages[1] = PropSheet_GetCurrentPageHwnd(sheet);
    ASSERT_NE(pages[0], pages[1]);
    HWND apply = GetDlgItem(sheet, ID_APPLY_NOW);
    // The button is on while at least one page is marked. After both are marked, unmarking page 0
    // leaves it on, and only unmarking page 1 turns it off.
    struct Step {
        UINT message;
        int page;
        bool enabled;
    } steps[] = {
        {PSM_CHANGED, 0, true},    {PSM_CHANGED, 1, true}, {PSM_UNCHANGED, 0, true},
        {PSM_UNCHANGED, 1, false}, {PSM_CHANGED, 1, true}, {PSM_UNCHANGED, 1, false},
    };
    EXPECT_FALSE(IsWindowEnabled(apply));
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        SendMessageW(sheet, s.message, reinterpret_cast<WPARAM>(pages[s.page]), 0);
        EXPECT_EQ(IsWindowEnabled(apply) != 0, s.enabled);
    }
}

TEST_F(SheetTest, CancelAsksTheCurrentPageThenResetsTheShownOnes) {
    struct Case {
        const char* label;
        bool refuse;
        bool closeBox;
        std::string log;
        bool ended;
    } cases[] = {
        {"cancel", false, false, "querycancel 1; reset 0; reset 1; ", true},
        {"close box", false, true, "querycancel 1; reset 0; reset 1; ", true},
        {"refused", true, false, "querycancel 1; ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Pages(3);
        // Only the current page, number 1, is asked. Once it agrees, the pages already made are
        // reset in index order, so page 0 comes before page 1 and page 2 is left out.
        setups[1].refuseCancel = c.refuse;
        HWND sheet = Open();
        PropSheet_SetCurSel(sheet, nullptr, 1);
        g_log.clear();
        if (c.closeBox)
            SendMessageW(sheet, WM_CLOSE, 0, 0);
        else
            ui::Click(GetDlgItem(sheet, IDCANCEL));
        EXPECT_EQ(Log(), c.log);
        // A modeless sheet shows that it has ended by having no current page; its window stays
        // until the DestroyWindow below.
        EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet) == nullptr, c.ended);
        DestroyWindow(sheet);
        templates.clear();
    }
}

TEST_F(SheetTest, ButtonsAreChildrenOfTheSheet) {
    struct Case {
        const char* label;
        DWORD flags;
        bool pageHelp;
        bool applyShown, helpShown;
    } cases[] = {
        {"plain", 0, false, true, false},
        {"pages with help", 0, true, true, true},
        {"sheet with help", PSH_HASHELP, false, true, true},
        {"no apply now", PSH_NOAPPLYNOW, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Pages(2);
        for (PageSetup& s : setups) s.help = c.pageHelp;
        HWND sheet = Open(c.flags);
        // All four buttons exist whatever the flags say. An unwanted one is hidden, so a page can
        // look any of them up by id.
        for (int id : {IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP}) {
            HWND b = GetDlgItem(sheet, id);
            ASSERT_NE(b, nullptr) << id;
            EXPECT_EQ(GetParent(b), sheet);
        }
        EXPECT_EQ(IsWindowVisible(GetDlgItem(sheet, ID_APPLY_NOW)) != 0, c.applyShown);
        EXPECT_EQ(IsWindowVisible(GetDlgItem(sheet, IDHELP)) != 0, c.helpShown);
        HWND tab = PropSheet_GetTabControl(sheet);
        EXPECT_EQ(GetDlgCtrlID(tab), ID_PSTABCONTROL);
        EXPECT_EQ(GetParent(PropSheet_GetCurrentPageHwnd(sheet)), sheet);
        // A page may move the sheet's buttons: they stay where it put them.
        SetWindowPos(GetDlgItem(sheet, IDOK), nullptr, 3, 4, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        RECT r;
        // GetWindowRect gives screen coordinates, while the position was set relative to the
        // sheet, so the corner is converted before comparing.
        GetWindowRect(GetDlgItem(sheet, IDOK), &r);
        POINT p{r.left, r.top};
        ScreenToClient(sheet, &p);
        EXPECT_EQ(p.x, 3);
        EXPECT_EQ(p.y, 4);
        DestroyWindow(sheet);
        templates.clear();
    }
}

TEST_F(SheetTest, HelpGoesToTheCurrentPageWhenItHasHelp) {
    Pages(2);
    setups[1].help = false;
    HWND sheet = Open(PSH_HASHELP);
    HWND help = GetDlgItem(sheet, IDHELP);
    g_log.clear();
    ASSERT_TRUE(ui::Click(help));
    EXPECT_EQ(Log(), "help 0; ");
    PropSheet_SetCurSel(sheet, nullptr, 1);
    // PSH_HASHELP keeps the button visible, but the current page has no help, so it is disabled.
    EXPECT_FALSE(IsWindowEnabled(help));
    // The click below is meant to be refused, and with the handler still on that refusal would
    // fail the test.
    ui::SetFailureHandler(nullptr);
    EXPECT_FALSE(ui::Click(help));
    ui::ClearFailures();
}

TEST_F(SheetTest, SettingChangesReachTheMadePages) {
    Pages(3);
    HWND sheet = Open();
    PropSheet_SetCurSel(sheet, nullptr, 2);
    g_log.clear();
    SendMessageW(sheet, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>(u"Devices"));
    // Hidden page 0 hears it as well as current page 2; page 1 has no window yet.
    EXPECT_EQ(Log(), "wininichange 0; wininichange 2; ");
}

TEST_F(SheetTest, TitlesComeFromTheRecordOrTheTemplate) {
    Pages(2);
    setups[1].title = u"Own title";
    // Starts at page 1, so the tab of page 0 must get its title from the template without that
    // page being made. PSH_PROPTITLE turns "Sheet" into "Sheet Properties".
    HWND sheet = Open(PSH_PROPTITLE, 1);
    WCHAR text[64] = {};
    GetWindowTextW(sheet, text, 64);
    EXPECT_EQ(std::u16string(text), u"Sheet Properties");
    HWND tab = PropSheet_GetTabControl(sheet);
    ASSERT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 2);
    const char16_t* want[] = {u"Page A", u"Own title"};
    for (int i = 0; i < 2; ++i) {
        WCHAR t[32] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = t;
        item.cchTextMax = 32;
        ASSERT_TRUE(SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(i),
                                 reinterpret_cast<LPARAM>(&item)));
        EXPECT_EQ(std::u16string(t), want[i]);
    }
    EXPECT_EQ(Current(sheet), 1) << "the start page";
}

TEST_F(SheetTest, ModalSheetReportsWhetherChangesWereApplied) {
    struct Case {
        const char* label;
        int button;
        INT_PTR result;
    } cases[] = {{"ok", IDOK, 1}, {"cancel", IDCANCEL, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Pages(2);
        // The pages are made here because Open() would build a modeless sheet. A sheet uses its
        // pages up, so handles is emptied at the end of each pass.
        for (PageSetup& s : setups) handles.push_back(Make(s));
        PROPSHEETHEADERW h{};
        h.dwSize = sizeof h;
        h.pszCaption = u"Modal sheet";
        h.nPages = 2;
        h.phpage = handles.data();
        ui::Script script;
        // Registered before PropertySheetW, which does not return until something has closed the
        // sheet.
        script.OnCaption(u"Modal sheet", [&](HWND sheet, const ui::Modal&) {
            ui::Click(GetDlgItem(sheet, c.button));
        });
        g_log.clear();
        EXPECT_EQ(PropertySheetW(&h), c.result);
        // The pages are released in order and before the modal call returns, so the last page's
        // release is the last entry.
        EXPECT_EQ(g_log.back(), "release 1 extra 0");
        handles.clear();
        templates.clear();
    }
}

TEST_F(SheetTest, PageRecordsAndHandles) {
    Pages(1);
    HPROPSHEETPAGE p = Make(setups[0]);
    ASSERT_NE(p, nullptr);
    g_log.clear();
    EXPECT_TRUE(DestroyPropertySheetPage(p));
    EXPECT_EQ(Log(), "release 0 extra 0; ");
    EXPECT_FALSE(DestroyPropertySheetPage(p)) << "a released page is no page";
    EXPECT_FALSE(DestroyPropertySheetPage(nullptr));

    // A page given to a sheet belongs to it.
    HWND sheet = Open();
    // Refused while the sheet holds the page; otherwise the sheet would be left with a dead handle
    // and release it a second time.
    EXPECT_FALSE(DestroyPropertySheetPage(handles[0]));
    DestroyWindow(sheet);

    struct Case {
        const char* label;
        DWORD size;
        bool indirect;
    } bad[] = {
        {"record too small", static_cast<DWORD>(PROPSHEETPAGEW_V1_SIZE - 1), true},
        {"no template", sizeof(PROPSHEETPAGEW), false},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.label);
        PROPSHEETPAGEW psp{};
        psp.dwSize = c.size;
        psp.dwFlags = c.indirect ? PSP_DLGINDIRECT : 0;
        psp.pResource = templates.back().get();
        // pszTemplate and pResource share a union, so this replaces the template pointer set above
        // with a resource id that names no template.
        if (!c.indirect) psp.pszTemplate = MAKEINTRESOURCEW(999);
        psp.pfnDlgProc = PageProc;
        EXPECT_EQ(CreatePropertySheetPageW(&psp), nullptr);
    }
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.nPages = 0;
    EXPECT_EQ(PropertySheetW(&h), -1) << "a sheet needs a page";
}

}  // namespace
