// The dialog manager's keyboard: Tab, arrows in radio groups, Enter and
// Escape, mnemonics, F1, the default button's look, WM_NEXTDLGCTL; and the
// modal loop passing its messages through the message filter and
// IsDialogMessage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_util.h"

using namespace usertest;

namespace {

// These numbers return in the expected texts, such as "COMMAND 21" for kLetter. The three radio
// buttons need consecutive ids, because CheckRadioButton takes the first and last id of a range.
enum : int {
    kLabel = 10,
    kName = 11,
    kBox = 12,
    kA4 = 20,
    kLetter = 21,
    kLegal = 22,
    kDuplex = 30,
    kHelp = 9
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The order of the items is the order in which Tab and the arrows visit them. WS_GROUP starts a
// group that lasts until the next item with WS_GROUP, so the radio buttons form one, kDuplex
// stands alone, and OK, Cancel and Help share the last. The label is followed directly by the edit
// control its mnemonic leads to.
TemplateBuilder PrintDialog() {
    TemplateBuilder t(true, WS_POPUP | WS_CAPTION | DS_SETFONT, u"Print", 200, 120);
    t.item(u"Static", kLabel, kChild, 5, 5, 40, 8, u"&Name:");
    t.item(u"Edit", kName, kChild | WS_TABSTOP | WS_GROUP | WS_BORDER, 50, 5, 100, 12, u"");
    t.item(u"Button", kBox, kChild | BS_GROUPBOX | WS_GROUP, 5, 20, 150, 50, u"Paper");
    t.item(u"Button", kA4, kChild | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 10, 30, 60, 10,
           u"&A4");
    // Without WS_TABSTOP, unlike kA4: Tab enters the radio group at one button, and the arrows
    // move within it.
    t.item(u"Button", kLetter, kChild | BS_AUTORADIOBUTTON, 10, 42, 60, 10, u"&Letter");
    t.item(u"Button", kLegal, kChild | BS_AUTORADIOBUTTON, 10, 54, 60, 10, u"Le&gal");
    t.item(u"Button", kDuplex, kChild | BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 5, 75, 60, 10,
           u"&Duplex");
    t.item(u"Button", IDOK, kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 20, 95, 40, 14,
           u"OK");
    t.item(u"Button", IDCANCEL, kChild | BS_PUSHBUTTON | WS_TABSTOP, 70, 95, 40, 14, u"Cancel");
    t.item(u"Button", kHelp, kChild | BS_PUSHBUTTON | WS_TABSTOP, 120, 95, 40, 14, u"&Help");
    return t;
}

// Posts to the window with the keyboard and runs the queue through the
// dialog manager of `dlg`, as a modal loop would.
void PostThroughDialog(HWND dlg, UINT message, WPARAM w) {
    // The focus is looked up for each message, so the release of a key goes to the control that
    // its press moved the keyboard to.
    PostMessageW(GetFocus(), message, w, 0);
    MSG m;
    // Runs until the queue is empty, which takes in the messages that handling the first one
    // posts, such as the WM_CHAR from TranslateMessage. A message IsDialogMessageW has taken must
    // not be dispatched as well, or the control would get it twice.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        if (!IsDialogMessageW(dlg, &m)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
}

// A key pressed and released, Shift held round it when asked.
void PressKey(HWND dlg, WPARAM vk, bool shift) {
    // Each message is posted and handled completely before the next, so Shift is already down when
    // the key arrives and still down when it is released.
    if (shift) PostThroughDialog(dlg, WM_KEYDOWN, VK_SHIFT);
    PostThroughDialog(dlg, WM_KEYDOWN, vk);
    PostThroughDialog(dlg, WM_KEYUP, vk);
    if (shift) PostThroughDialog(dlg, WM_KEYUP, VK_SHIFT);
}

// Opens a new Print dialog for each test and records what its procedure hears: button commands in
// clicks, help requests in help. Rows of a table may call TearDown and SetUp again to get another
// new dialog.
struct KeyTest : DialogTest {
    HWND dlg = nullptr;
    static inline std::vector<std::string> help;
    static inline std::vector<std::string> clicks;
    void SetUp() override {
        DialogTest::SetUp();
        help.clear();
        clicks.clear();
        DlgLog::on = [](HWND, UINT m, WPARAM w, LPARAM l) -> INT_PTR {
            // BN_CLICKED is 0, which keeps out the notices of the edit control. Enter and Escape
            // also send their WM_COMMAND with a high word of 0, so they are recorded just like a
            // click.
            if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED)
                clicks.push_back("COMMAND " + std::to_string(LOWORD(w)));
            if (m == WM_HELP) {
                auto* hi = reinterpret_cast<HELPINFO*>(l);
                help.push_back(std::to_string(hi->iCtrlId) + " " + std::to_string(hi->dwContextId));
                // Returning TRUE marks the request as answered, so it goes no further up from the
                // dialog.
                return TRUE;
            }
            // TRUE for WM_INITDIALOG lets the dialog manager place the first focus itself. For
            // other messages FALSE asks for the default handling, which the keyboard tests depend
            // on.
            return m == WM_INITDIALOG;
        };
        TemplateBuilder t = PrintDialog();
        dlg = CreateDialogIndirectParamW(nullptr, t.get(), nullptr, DlgLog::Proc, 0);
        ASSERT_TRUE(dlg);
        ShowWindow(dlg, SW_SHOW);
        made.push_back(dlg);
        // Emptied a second time, since creating and showing the dialog may already have sent
        // commands.
        clicks.clear();
    }
    HWND Item(int id) { return GetDlgItem(dlg, id); }
    void Post(UINT message, WPARAM w) { PostThroughDialog(dlg, message, w); }
    void Key(WPARAM vk, bool shift = false) { PressKey(dlg, vk, shift); }
    // Joins the commands with spaces in the order they came. An empty string means that none was
    // sent.
    std::string Commands() {
        std::string out;
        for (auto& s : clicks) out += (out.empty() ? "" : " ") + s;
        return out;
    }
};

// The label comes first in the template but has no WS_TABSTOP, so the keyboard starts on the edit
// control after it. That is not a push button, so OK keeps the default look.
TEST_F(KeyTest, StartsOnTheFirstTabStop) {
    EXPECT_EQ(GetFocus(), Item(kName));
    EXPECT_EQ(GetWindowLongW(Item(IDOK), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
}

// Each row puts the keyboard on one control, sends one key or character, and then checks focus,
// commands, check marks and the text of the edit control together, so that an unwanted side effect
// shows as well.
TEST_F(KeyTest, KeysMoveTheFocusAndPressButtons) {
    struct Case {
        const char* label;
        int start;                              // the control with the keyboard
        std::function<void(KeyTest&)> prepare;  // before the keys
        std::function<void(KeyTest&)> keys;
        int focus;  // afterwards
        std::string commands;
        // The ids expected to be checked; the loop below requires the others of its four to be
        // unchecked.
        std::vector<int> checked;
        // The default lets a row leave the text out, which means that nothing may have been typed
        // into the edit control.
        const char16_t* nameText = u"";
    };
    // Captures by copy, since vk and shift are gone when the table runs the inner lambda.
    auto key = [](WPARAM vk, bool shift = false) { return [=](KeyTest& t) { t.Key(vk, shift); }; };
    // Posts the character message alone, with no key press before it. WM_SYSCHAR is what a letter
    // held with Alt arrives as.
    auto chr = [](UINT msg, char16_t c) { return [=](KeyTest& t) { t.Post(msg, c); }; };
    auto checkA4 = [](KeyTest& t) { CheckRadioButton(t.dlg, kA4, kLegal, kA4); };
    // Arrow keys both move to a radio button and click it, hence COMMAND 21 for kLetter, while Tab
    // only moves. Mnemonics differ by control: a label passes the focus to the next control, and a
    // button takes the focus and is clicked.
    const Case cases[] = {
        {"Tab to the next tab stop", kName, nullptr, key(VK_TAB), kA4, "", {}},
        {"Shift+Tab wraps to the last", kName, nullptr, key(VK_TAB, true), kHelp, "", {}},
        {"Tab skips a disabled stop",
         kDuplex,
         [](KeyTest& t) { EnableWindow(t.Item(IDOK), FALSE); },
         key(VK_TAB),
         IDCANCEL,
         "",
         {}},
        {"Down chooses the next radio button",
         kA4,
         checkA4,
         key(VK_DOWN),
         kLetter,
         "COMMAND 21",
         {kLetter}},
        {"Up wraps within the group, past a disabled one",
         kA4,
         [](KeyTest& t) {
             // From kA4, Up wraps to the end of the group, which is kLegal. That one is disabled,
             // so the search goes on backwards to kLetter.
             CheckRadioButton(t.dlg, kA4, kLegal, kA4);
             EnableWindow(t.Item(kLegal), FALSE);
         },
         key(VK_UP),
         kLetter,
         "COMMAND 21",
         {kLetter}},
        {"Right on a check box stays in its one-item group",
         kDuplex,
         nullptr,
         key(VK_RIGHT),
         kDuplex,
         "",
         {}},
        {"arrows belong to an edit control", kName, nullptr, key(VK_DOWN), kName, "", {}},
        {"Enter presses the default button",
         kName,
         nullptr,
         key(VK_RETURN),
         kName,
         "COMMAND 1",
         {}},
        {"Enter on a push button presses that one",
         kHelp,
         nullptr,
         key(VK_RETURN),
         kHelp,
         "COMMAND 9",
         {}},
        {"Enter with the default button disabled does nothing",
         kName,
         [](KeyTest& t) { EnableWindow(t.Item(IDOK), FALSE); },
         key(VK_RETURN),
         kName,
         "",
         {}},
        {"Escape is Cancel", kDuplex, nullptr, key(VK_ESCAPE), kDuplex, "COMMAND 2", {}},
        {"Escape with Cancel disabled does nothing",
         kDuplex,
         [](KeyTest& t) { EnableWindow(t.Item(IDCANCEL), FALSE); },
         key(VK_ESCAPE),
         kDuplex,
         "",
         {}},
        {"Space clicks the focused check box",
         kDuplex,
         nullptr,
         key(VK_SPACE),
         kDuplex,
         "COMMAND 30",
         {kDuplex}},
        {"a label's mnemonic reaches the control after it",
         kDuplex,
         nullptr,
         chr(WM_CHAR, u'n'),
         kName,
         "",
         {}},
        {"a check box's mnemonic focuses and clicks it",
         kHelp,
         nullptr,
         chr(WM_CHAR, u'D'),
         kDuplex,
         "COMMAND 30",
         {kDuplex}},
        {"a radio button's mnemonic, mid-word",
         kHelp,
         nullptr,
         chr(WM_CHAR, u'g'),
         kLegal,
         "COMMAND 22",
         {kLegal}},
        {"a push button's mnemonic presses it",
         kDuplex,
         nullptr,
         chr(WM_CHAR, u'h'),
         kHelp,
         "COMMAND 9",
         {}},
        {"a letter no control uses does nothing",
         kDuplex,
         nullptr,
         chr(WM_CHAR, u'z'),
         kDuplex,
         "",
         {}},
        {"letters typed into an edit control are text",
         kName,
         nullptr,
         chr(WM_CHAR, u'd'),
         kName,
         "",
         {},
         u"d"},
        {"Alt+letter reaches a mnemonic from an edit control",
         kName,
         nullptr,
         chr(WM_SYSCHAR, u'd'),
         kDuplex,
         "COMMAND 30",
         {kDuplex}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The test framework has already run SetUp once and will run TearDown once at the end, so
        // the pair here goes in the opposite order. Each row gets a new dialog, free of the
        // checks, disabled controls and text of the row before.
        TearDown();
        SetUp();
        if (c.prepare) c.prepare(*this);
        // With TRUE as the last argument the first one is a window, not a direction. Unlike a bare
        // SetFocus, this also lets the dialog manager bring the default button up to date.
        SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(c.start)), TRUE);
        ASSERT_EQ(GetFocus(), Item(c.start));
        // Getting to the starting control may itself send a command; only those the keys cause are
        // to count.
        clicks.clear();
        c.keys(*this);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), c.focus);
        EXPECT_EQ(Commands(), c.commands);
        for (int id : {kA4, kLetter, kLegal, kDuplex}) {
            bool want = std::find(c.checked.begin(), c.checked.end(), id) != c.checked.end();
            EXPECT_EQ(IsDlgButtonChecked(dlg, id) == BST_CHECKED, want) << id;
        }
        // Checked in every row. A letter meant as a mnemonic, as with Alt+d from the edit control,
        // must not end up as text too.
        WCHAR text[16];
        GetDlgItemTextW(dlg, kName, text, 16);
        EXPECT_EQ(std::u16string(text), c.nameText);
    }
}

TEST_F(KeyTest, TheDefaultButtonFollowsTheFocus) {
    // The button type is a number in the low bits of the style, not a set of flags, so it has to
    // be masked out and compared whole.
    auto type = [&](int id) { return GetWindowLongW(Item(id), GWL_STYLE) & BS_TYPEMASK; };
    struct Case {
        const char* label;
        int focus;
        LONG ok, cancel;
    };
    // The rows build on each other: the second starts with Cancel as the default, left so by the
    // first, and checks that OK gets the look back.
    const Case cases[] = {
        {"a push button with the keyboard is the default", IDCANCEL, BS_PUSHBUTTON,
         BS_DEFPUSHBUTTON},
        {"elsewhere, the dialog's default again", kDuplex, BS_DEFPUSHBUTTON, BS_PUSHBUTTON},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(c.focus)), TRUE);
        EXPECT_EQ(type(IDOK), c.ok);
        EXPECT_EQ(type(IDCANCEL), c.cancel);
    }
    // DM_SETDEFID moves the default.
    SendMessageW(dlg, DM_SETDEFID, kHelp, 0);
    // The keyboard is still on the check box, which is no push button, so the look and the Enter
    // key below both go to the new default, Help.
    EXPECT_EQ(type(kHelp), BS_DEFPUSHBUTTON);
    EXPECT_EQ(type(IDOK), BS_PUSHBUTTON);
    Key(VK_RETURN);
    EXPECT_EQ(Commands(), "COMMAND 9");
}

TEST_F(KeyTest, TabSelectsAnEditControlsText) {
    SetWindowTextW(Item(kName), u"hello");
    // Takes the keyboard away from the edit control, where the dialog opened, so that the
    // selection comes from entering it with Tab.
    SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(kDuplex)), TRUE);
    Key(VK_TAB, true);  // to the radio group's stop
    Key(VK_TAB, true);  // back to the edit control
    ASSERT_EQ(GetFocus(), Item(kName));
    // Neither 0 nor 5, so both values must really be written to match the whole of "hello".
    DWORD a = 9, b = 9;
    SendMessageW(Item(kName), EM_GETSEL, reinterpret_cast<WPARAM>(&a),
                 reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 5u);
}

TEST_F(KeyTest, F1AsksForHelpFromTheFocusedControl) {
    // The id is set on the check box, not on the dialog, and must arrive in the dwContextId of the
    // HELPINFO. The record joins control id and context id, hence "30 4711".
    SetWindowContextHelpId(Item(kDuplex), 4711);
    SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(kDuplex)), TRUE);
    Key(VK_F1);
    // The control's default procedure passes WM_HELP up to the dialog.
    EXPECT_EQ(help, (std::vector<std::string>{"30 4711"}));
}

TEST_F(KeyTest, TheDialogRemembersItsFocusAcrossActivation) {
    SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(kDuplex)), TRUE);
    // Showing another top-level window activates it and takes the keyboard away, so the dialog has
    // to remember the check box at this point.
    HWND other = Top(u"other", WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(GetFocus(), other);
    SetActiveWindow(dlg);
    EXPECT_EQ(GetFocus(), Item(kDuplex));
    // Focus given to the dialog itself goes on to the remembered control.
    SetFocus(dlg);
    EXPECT_EQ(GetFocus(), Item(kDuplex));
}

TEST_F(DialogTest, ModalLoopRunsKeysThroughFilterAndDialogManager) {
    TemplateBuilder t = PrintDialog();
    // Static because neither the hook procedure nor the dialog procedure can capture: Windows
    // calls the hook through a plain function pointer.
    static bool eatEscape;
    static HHOOK hook;
    struct Case {
        const char* label;
        bool filter;
        INT_PTR result;
    };
    const Case cases[] = {
        {"Escape ends the dialog with Cancel", false, IDCANCEL},
        {"a filter that takes Escape leaves it unanswered", true, -1},
    };
    hook = SetWindowsHookExW(
        WH_MSGFILTER,
        [](int code, WPARAM w, LPARAM l) -> LRESULT {
            auto* m = reinterpret_cast<MSG*>(l);
            // A nonzero answer from a WH_MSGFILTER hook says the message is dealt with, so the
            // modal loop does not pass it to the dialog manager and no Cancel comes of it.
            if (code == MSGF_DIALOGBOX && eatEscape && m->message == WM_KEYDOWN &&
                m->wParam == VK_ESCAPE)
                return TRUE;
            return CallNextHookEx(hook, code, w, l);
        },
        nullptr, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Set before the dialog opens, since the hook reads it while DialogBoxIndirectParamW is
        // still running.
        eatEscape = c.filter;
        DlgLog::on = [](HWND h, UINT m, WPARAM w, LPARAM) -> INT_PTR {
            if (m == WM_INITDIALOG) {
                // The modal loop has not started yet during WM_INITDIALOG. Posting leaves the key
                // in the queue until the loop gets to it and offers it to the filter first.
                PostMessageW(h, WM_KEYDOWN, VK_ESCAPE, 0);
                return TRUE;
            }
            // The procedure ends the dialog with IDCANCEL or not at all, so the -1 of the second
            // row cannot come from here.
            if (m == WM_COMMAND && LOWORD(w) == IDCANCEL) EndDialog(h, IDCANCEL);
            return FALSE;
        };
        EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.get(), nullptr, DlgLog::Proc, 0), c.result);
    }
    // Without this the filter would stay in place for the tests that follow. The loop uses EXPECT,
    // which carries on after a failure, so this line is still reached.
    UnhookWindowsHookEx(hook);
}

// An owner-drawn button is no push button to the dialog manager: with the
// keyboard on it, however it got there, it keeps its style (so its owner
// still draws it), the dialog's default keeps the look, and Enter presses
// the default.
TEST_F(DialogTest, AnOwnerDrawnButtonStaysOwnerDrawnWithTheKeyboard) {
    constexpr int kLogo = 60;
    TemplateBuilder t(true, WS_POPUP | WS_CAPTION | DS_SETFONT, u"Support", 160, 80);
    // First in the template and a tab stop, so it has the keyboard as soon as the dialog opens.
    // BS_OWNERDRAW is a button type, like BS_DEFPUSHBUTTON: writing the default type over it would
    // end the owner drawing.
    t.item(u"Button", kLogo, kChild | BS_OWNERDRAW | WS_TABSTOP | WS_GROUP, 5, 5, 100, 40, u"");
    t.item(u"Button", IDOK, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 20, 60, 40, 14,
           u"OK");
    t.item(u"Button", IDCANCEL, kChild | BS_PUSHBUTTON | WS_TABSTOP, 70, 60, 40, 14, u"Cancel");
    static std::vector<std::string> heard;
    // The record is static for the sake of the procedure below, so a repeated run of the test
    // would find the old entries.
    heard.clear();
    DlgLog::on = [](HWND, UINT m, WPARAM w, LPARAM l) -> INT_PTR {
        if (m == WM_DRAWITEM)
            heard.push_back("DRAWITEM " +
                            std::to_string(reinterpret_cast<DRAWITEMSTRUCT*>(l)->CtlID));
        if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED)
            heard.push_back("COMMAND " + std::to_string(LOWORD(w)));
        return m == WM_INITDIALOG || m == WM_DRAWITEM;
    };
    HWND dlg = CreateDialogIndirectParamW(nullptr, t.get(), nullptr, DlgLog::Proc, 0);
    ASSERT_TRUE(dlg);
    made.push_back(dlg);
    ShowWindow(dlg, SW_SHOW);
    HWND logo = GetDlgItem(dlg, kLogo);
    auto type = [&](int id) {
        return GetWindowLongW(GetDlgItem(dlg, id), GWL_STYLE) & BS_TYPEMASK;
    };
    // A push button would add DLGC_DEFPUSHBUTTON or DLGC_UNDEFPUSHBUTTON. Their absence is what
    // tells the dialog manager not to treat this one as a candidate for the default look.
    EXPECT_EQ(SendMessageW(logo, WM_GETDLGCODE, 0, 0), static_cast<LRESULT>(DLGC_BUTTON));
    // The ways to reach the button run on one dialog, in this order. The first does nothing and
    // checks the state left by opening, so it has to stay in front.
    struct Case {
        const char* label;
        std::function<void()> reach;
    } cases[] = {
        {"the first tab stop as the dialog opens", [] {}},
        {"Tab from Cancel",
         [&] {
             // Cancel takes the default look while it has the keyboard, and it is the last tab
             // stop, so Tab wraps to the owner-drawn button. OK must then have the look back,
             // although the new focus is also a button.
             SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg, IDCANCEL)),
                          TRUE);
             PressKey(dlg, VK_TAB, false);
         }},
        {"WM_NEXTDLGCTL",
         [&] { SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(logo), TRUE); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.reach();
        ASSERT_EQ(GetFocus(), logo);
        EXPECT_EQ(type(kLogo), BS_OWNERDRAW);
        EXPECT_EQ(type(IDOK), BS_DEFPUSHBUTTON);
        // Reaching the button may have drawn it already; the record has to start with the redraw
        // below.
        heard.clear();
        // RDW_UPDATENOW paints before the call returns, so DRAWITEM is recorded ahead of the
        // command from Enter.
        RedrawWindow(logo, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        PressKey(dlg, VK_RETURN, false);
        // An exact match: one drawing request for the button and one command from OK (1), none
        // from the button with the keyboard (60).
        EXPECT_EQ(heard, (std::vector<std::string>{"DRAWITEM 60", "COMMAND 1"}));
    }
}

TEST_F(KeyTest, IsDialogMessageLeavesOtherWindowsAlone) {
    HWND other = Top(u"other", WS_POPUP);
    // Escape is chosen because the dialog manager would turn it into a Cancel command. The message
    // belongs to a window outside the dialog, so the answer is FALSE and no command is recorded.
    MSG m{other, WM_KEYDOWN, VK_ESCAPE, 0, 0, {0, 0}};
    EXPECT_FALSE(IsDialogMessageW(dlg, &m));
    // Without a dialog or without a message the answer is FALSE as well, not a crash.
    EXPECT_FALSE(IsDialogMessageW(nullptr, &m));
    EXPECT_FALSE(IsDialogMessageW(dlg, nullptr));
    EXPECT_EQ(Commands(), "");
}

}  // namespace

namespace {

// A dialog holding a child dialog as a property sheet holds its page: the
// page (DS_CONTROL, hence WS_EX_CONTROLPARENT) sits after the sheet's first
// control, and the keyboard moves through its controls as through the
// sheet's own.
enum : int {
    // The sheet has kTop, OK and Cancel, the page has the ids from 50 on. No id occurs in both,
    // which lets Item look in one after the other.
    kTop = 40,
    kCopiesLabel = 50,
    kCopies = 51,
    kDetails = 52,
    kOne = 53,
    kTwo = 54,
    kNoStop = 55
};

// Builds the sheet and its page anew for each test. Both procedures write into one record with
// their name in front, so a test sees which of the two dialogs got a command as well as the order.
struct ContainerKeyTest : DialogTest {
    HWND outer = nullptr, page = nullptr;
    static inline std::vector<std::string> heard;  // "outer COMMAND 1", "page HELP 51"
    void SetUp() override {
        DialogTest::SetUp();
        heard.clear();
        TemplateBuilder o(true, WS_POPUP | WS_CAPTION | DS_SETFONT, u"Sheet", 220, 140);
        o.item(u"Edit", kTop, kChild | WS_TABSTOP | WS_GROUP | WS_BORDER, 5, 5, 100, 12, u"");
        o.item(u"Button", IDOK, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 60, 120, 40, 14, u"OK");
        o.item(u"Button", IDCANCEL, kChild | BS_PUSHBUTTON | WS_TABSTOP, 110, 120, 40, 14,
               u"Cancel");
        // The page's last group ends the page: OK after it starts no group
        // of its own, yet arrows do not leave the page.
        TemplateBuilder p(true, WS_CHILD | WS_VISIBLE | WS_CAPTION | DS_CONTROL | DS_SETFONT,
                          u"Page", 200, 90);
        p.item(u"Static", kCopiesLabel, kChild, 5, 5, 40, 8, u"&Copies:");
        p.item(u"Edit", kCopies, kChild | WS_TABSTOP | WS_GROUP | WS_BORDER, 50, 5, 40, 12, u"");
        p.item(u"Button", kDetails, kChild | BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 5, 25, 60, 14,
               u"&Details");
        // No WS_TABSTOP, so Tab goes past it from kDetails to kOne. Its mnemonic still has to
        // reach it.
        p.item(u"Button", kNoStop, kChild | BS_AUTOCHECKBOX | WS_GROUP, 5, 45, 60, 10, u"&Quiet");
        p.item(u"Button", kOne, kChild | BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 5, 60, 60, 10,
               u"One");
        p.item(u"Button", kTwo, kChild | BS_AUTORADIOBUTTON, 5, 72, 60, 10, u"Two");
        // Makes a procedure that signs its entries with the given name. The inner lambda keeps
        // just the pointer, which is enough because the names are string literals.
        auto proc = [](const char* who) {
            return [who](HWND, UINT m, WPARAM w, LPARAM l) -> INT_PTR {
                if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED)
                    heard.push_back(std::string(who) + " COMMAND " + std::to_string(LOWORD(w)));
                if (m == WM_HELP) {
                    heard.push_back(std::string(who) + " HELP " +
                                    std::to_string(reinterpret_cast<HELPINFO*>(l)->iCtrlId));
                    return TRUE;
                }
                return m == WM_INITDIALOG;
            };
        };
        // CreateDialogIndirectParamW takes a plain function pointer, which cannot carry the name.
        // The lambdas passed to it capture nothing and forward to these static objects.
        static std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> outerProc, pageProc;
        // Both must be filled before the dialogs are created: WM_INITDIALOG arrives during
        // creation, and calling an empty std::function throws.
        outerProc = proc("outer");
        pageProc = proc("page");
        outer = CreateDialogIndirectParamW(
            nullptr, o.get(), nullptr,
            [](HWND h, UINT m, WPARAM w, LPARAM l) -> INT_PTR { return outerProc(h, m, w, l); }, 0);
        ASSERT_TRUE(outer);
        made.push_back(outer);
        page = CreateDialogIndirectParamW(
            nullptr, p.get(), outer,
            [](HWND h, UINT m, WPARAM w, LPARAM l) -> INT_PTR { return pageProc(h, m, w, l); }, 0);
        ASSERT_TRUE(page);
        // Moves the page directly behind kTop among the sheet's children. Tab follows that order,
        // so the way is kTop, the page's controls, OK, Cancel. The size of 0 by 0 is ignored
        // because of SWP_NOSIZE; adding SWP_NOZORDER would undo the purpose of the call.
        SetWindowPos(page, GetDlgItem(outer, kTop), 10, 25, 0, 0,
                     SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        ShowWindow(outer, SW_SHOW);
        heard.clear();
    }
    HWND Item(int id) {
        // GetDlgItem looks at direct children only, so the page's controls are not found through
        // the sheet and need the second search.
        HWND h = GetDlgItem(outer, id);
        return h ? h : GetDlgItem(page, id);
    }
    // The messages run through the sheet's dialog manager even when the keyboard is on a control
    // of the page, as they would in a loop that knows just the outer dialog.
    void Post(UINT message, WPARAM w) { PostThroughDialog(outer, message, w); }
    void Key(WPARAM vk, bool shift = false) { PressKey(outer, vk, shift); }
    std::string Heard() {
        std::string out;
        for (auto& s : heard) out += (out.empty() ? "" : "; ") + s;
        return out;
    }
};

TEST_F(ContainerKeyTest, AControlDialogHasNoFrameAndIsAControlParent) {
    EXPECT_TRUE(GetWindowLongW(page, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
    // The template asks for WS_CAPTION, but DS_CONTROL takes it away again.
    EXPECT_FALSE(GetWindowLongW(page, GWL_STYLE) & WS_CAPTION);
    EXPECT_FALSE(GetWindowLongW(outer, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
    EXPECT_EQ(GetNextDlgTabItem(outer, Item(kTop), FALSE), Item(kCopies));
    // Backwards from OK comes the last tab stop of the page. kTwo lies nearer but has no
    // WS_TABSTOP, so the answer is kOne.
    EXPECT_EQ(GetNextDlgTabItem(outer, Item(IDOK), TRUE), Item(kOne));
    EXPECT_EQ(GetNextDlgTabItem(page, nullptr, FALSE), Item(kCopies)) << "the page on its own";
    // kTwo is the last control of the page, and its group has to wrap to kOne there instead of
    // running on to OK.
    EXPECT_EQ(GetNextDlgGroupItem(outer, Item(kTwo), FALSE), Item(kOne));
}

// A command from a button goes to that button's own parent, so page buttons report to the page.
// Enter in the edit control and Escape are answered by the dialog manager with the sheet's OK and
// Cancel, and so reach the sheet.
TEST_F(ContainerKeyTest, KeysReachThePagesControls) {
    struct Case {
        const char* label;
        int start;
        std::function<void(ContainerKeyTest&)> prepare;
        std::function<void(ContainerKeyTest&)> keys;
        int focus;
        std::string heard;
        std::vector<int> checked;
    };
    auto key = [](WPARAM vk, bool shift = false) {
        return [=](ContainerKeyTest& t) { t.Key(vk, shift); };
    };
    auto chr = [](char16_t c) { return [=](ContainerKeyTest& t) { t.Post(WM_CHAR, c); }; };
    // Hides the page window alone. Its controls keep their own WS_VISIBLE, so the search must
    // notice the hidden parent.
    auto hidePage = [](ContainerKeyTest& t) { ShowWindow(t.page, SW_HIDE); };
    const Case cases[] = {
        {"Tab from the sheet's control into the page", kTop, nullptr, key(VK_TAB), kCopies, "", {}},
        {"Shift+Tab out of the page", kCopies, nullptr, key(VK_TAB, true), kTop, "", {}},
        {"Tab from the page's last stop to the sheet's buttons",
         kOne,
         nullptr,
         key(VK_TAB),
         IDOK,
         "",
         {}},
        {"Shift+Tab from the sheet's button into the page",
         IDOK,
         nullptr,
         key(VK_TAB, true),
         kOne,
         "",
         {}},
        {"a hidden page's controls are skipped", kTop, hidePage, key(VK_TAB), IDOK, "", {}},
        {"a disabled page's controls are skipped",
         kTop,
         [](ContainerKeyTest& t) { EnableWindow(t.page, FALSE); },
         key(VK_TAB),
         IDOK,
         "",
         {}},
        {"a child dialog without WS_EX_CONTROLPARENT is not entered",
         kTop,
         [](ContainerKeyTest& t) { SetWindowLongW(t.page, GWL_EXSTYLE, 0); },
         key(VK_TAB),
         IDOK,
         "",
         {}},
        {"Down in the page's radio group",
         kOne,
         nullptr,
         key(VK_DOWN),
         kTwo,
         "page COMMAND 54",
         {kTwo}},
        {"Down wraps within the page's last group, not onto the sheet's button",
         kTwo,
         nullptr,
         key(VK_DOWN),
         kOne,
         "page COMMAND 53",
         {kOne}},
        {"a label's mnemonic in the page", IDOK, nullptr, chr(u'c'), kCopies, "", {}},
        {"a push button's mnemonic in the page tells the page",
         IDOK,
         nullptr,
         chr(u'd'),
         kDetails,
         "page COMMAND 52",
         {}},
        {"a check box's mnemonic in the page",
         IDOK,
         nullptr,
         chr(u'q'),
         kNoStop,
         "page COMMAND 55",
         {kNoStop}},
        {"a hidden page's mnemonics are not reached", IDOK, hidePage, chr(u'd'), IDOK, "", {}},
        {"Enter on the page's push button tells the page",
         kDetails,
         nullptr,
         key(VK_RETURN),
         kDetails,
         "page COMMAND 52",
         {}},
        {"Enter in the page's edit control is the sheet's OK",
         kCopies,
         nullptr,
         key(VK_RETURN),
         kCopies,
         "outer COMMAND 1",
         {}},
        {"Escape in the page is the sheet's Cancel",
         kCopies,
         nullptr,
         key(VK_ESCAPE),
         kCopies,
         "outer COMMAND 2",
         {}},
        {"F1 on the page's control asks the page",
         kCopies,
         nullptr,
         key(VK_F1),
         kCopies,
         "page HELP 51",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        // Runs before the keyboard is placed, so a page that is hidden or disabled is already out
        // of reach when the key arrives.
        if (c.prepare) c.prepare(*this);
        // Sent to the sheet even when the starting control belongs to the page; the window handle
        // makes the target plain.
        SendMessageW(outer, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(c.start)), TRUE);
        ASSERT_EQ(GetFocus(), Item(c.start));
        heard.clear();
        c.keys(*this);
        // Compares windows, with Item finding the expected one in the sheet or in the page.
        EXPECT_EQ(GetFocus(), Item(c.focus));
        EXPECT_EQ(Heard(), c.heard);
        for (int id : {kOne, kTwo, kNoStop}) {
            bool want = std::find(c.checked.begin(), c.checked.end(), id) != c.checked.end();
            // Asks the page, since the three controls that can be checked are its children and not
            // the sheet's.
            EXPECT_EQ(IsDlgButtonChecked(page, id) == BST_CHECKED, want) << id;
        }
    }
}

}  // namespace
