// The test surface: finding controls, acting as a user (refused on disabled
// or hidden controls), reading back, the tree dump, and the script that
// answers modal dialogs: matching, nesting, history, unscripted failure.
#include <gtest/gtest.h>

#include <string>

#include "dialog_util.h"
#include "winplat/ui_testing.h"

using namespace usertest;
namespace ui = winplat::test::ui;

namespace {

// Expected strings print these ids, as in "Button #31", and so do the context menu and help
// records, so a changed value has to be changed in those literals too. The values stay clear of
// IDOK (1) and IDCANCEL (2), which the form also uses as ids.
enum : int { kLabel = 10, kName = 11, kDuplex = 30, kHidden = 31, kOff = 32, kMore = 40 };

// Without DS_SETFONT the dialog units are the system font's 8 x 16, so
// positions do not depend on a face's metrics.
TemplateBuilder Form(const std::u16string& caption = u"Form") {
    // One dialog unit is 8/4 = 2 pixels across and 16/8 = 2 pixels down, so a pixel figure in the
    // dump test is twice the one given here: the 160 x 80 form has a client area of 320 x 160. The
    // order of the items matters as well: it is the tab order, the order of the dump, and what
    // ties a label to the control behind it.
    TemplateBuilder t(false, WS_POPUP | WS_CAPTION, caption, 160, 80);
    // The label has to come directly before the edit. Both FindByLabel with "Name:" and the Alt+N
    // mnemonic go from the static to the control that follows it.
    t.item(u"Static", kLabel, WS_CHILD | WS_VISIBLE, 4, 4, 30, 8, u"&Name:");
    t.item(u"Edit", kName, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 40, 4, 80, 12, u"");
    t.item(u"Button", kDuplex, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 4, 20, 60, 10,
           u"&Duplex");
    // Leaving out WS_VISIBLE is what hides this box, and neither it nor the disabled one below is
    // a tab stop. Tab therefore goes from the Duplex box straight to the More button.
    t.item(u"Button", kHidden, WS_CHILD | BS_AUTOCHECKBOX, 4, 32, 60, 10, u"Hidden");
    t.item(u"Button", kOff, WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_AUTOCHECKBOX, 4, 44, 60, 10,
           u"Off");
    t.item(u"Button", kMore, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 70, 60, 40, 14, u"&More...");
    t.item(u"Button", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 116, 60, 40, 14,
           u"OK");
    // Cancel is the last tab stop, although it sits above OK on the form. Shift+Tab from the name
    // field, the first stop, wraps round to it.
    t.item(u"Button", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 116, 42, 40, 14, u"Cancel");
    return t;
}

struct UiTest : DialogTest {
    HWND dlg = nullptr;
    // A member rather than a local of SetUp, because the script tests run further modal dialogs
    // from this same template.
    TemplateBuilder form = Form();
    // DlgLog::on is set before the dialog is created, since WM_INITDIALOG arrives during that
    // call. Answering TRUE to it leaves the first focus to the dialog manager. The form's style
    // has no WS_VISIBLE, so it is shown explicitly. A failed ASSERT_TRUE leaves SetUp before the
    // push, so a null handle is not put in the list, and gtest then skips the test body.
    void SetUp() override {
        DialogTest::SetUp();
        ui::ClearFailures();
        ui::SetFailureHandler([](const std::string&) {});  // looked at through Failures()
        DlgLog::on = [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_INITDIALOG; };
        dlg = CreateDialogIndirectParamW(nullptr, form.get(), nullptr, DlgLog::Proc, 0);
        ASSERT_TRUE(dlg);
        ShowWindow(dlg, SW_SHOW);
        made.push_back(dlg);
    }
    // Undoes SetUp in reverse. Many tests here provoke failures on purpose, so the list is emptied
    // before the base class runs its own teardown.
    void TearDown() override {
        ui::SetFailureHandler(nullptr);
        ui::ClearFailures();
        DialogTest::TearDown();
    }
};

TEST_F(UiTest, FindsControlsByIdAndByLabel) {
    struct Case {
        const char* label;
        HWND got;
        int id;
    };
    // The lookups run while the table is being built; the loop merely compares. A null result is
    // turned into 0, an id that no control of the form has, so a miss and a wrong control can be
    // told apart.
    const Case cases[] = {
        {"by id", ui::Find(dlg, kDuplex), kDuplex},
        {"a button by its own text, without its mnemonic", ui::FindByLabel(dlg, u"Duplex"),
         kDuplex},
        {"a label names the control after it", ui::FindByLabel(dlg, u"Name:"), kName},
        {"no such label", ui::FindByLabel(dlg, u"Colour"), 0},
        {"no such id", ui::Find(dlg, 999), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.got ? GetDlgCtrlID(c.got) : 0, c.id);
    }
}

TEST_F(UiTest, ActionsAreRefusedWhereAUserCouldNotAct) {
    struct Case {
        const char* label;
        std::function<bool(HWND)> act;
        int id;
        bool done;
        // The first failure expected, in its exact words, or empty if the action must succeed
        // without recording one.
        std::string failure;
    };
    auto click = [](HWND h) { return ui::Click(h); };
    auto type = [](HWND h) { return ui::Type(h, u"x"); };
    auto pick = [](HWND h) { return ui::SelectIndex(h, 0); };
    // The text asked for is the very text the password field holds, while the expected message
    // speaks of item 0. Neither the field's content nor the argument of the call may therefore
    // turn up in a failure.
    auto pickText = [](HWND h) { return ui::Select(h, u"87654321"); };
    // An edit holding what a script typed (an ID, a box ID, a department
    // code, a PIN): a failure names it by its length, never by its text,
    // whether the edit hides its text or not.
    enum : int { kPin = 50, kPinOff = 51 };
    // Adds an edit to the dialog at run time; for a child window the menu argument carries the
    // control id. ASSERT_TRUE needs a function that returns void and leaves just this lambda, so
    // the test itself would go on after a failed creation.
    auto edit = [this](int id, DWORD style, const char16_t* text) {
        HWND h =
            CreateWindowExW(0, u"Edit", text, WS_CHILD | WS_VISIBLE | style, 4, 4, 40, 12, dlg,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        ASSERT_TRUE(h);
    };
    edit(kPin, ES_PASSWORD, u"87654321");
    edit(kPinOff, ES_PASSWORD | WS_DISABLED, u"4711");
    // Gives the plain edit five characters, which is where "<5 characters>" in the expected
    // messages comes from.
    SetWindowTextW(ui::Find(dlg, kName), u"Smith");
    const Case cases[] = {
        {"click an enabled check box", click, kDuplex, true, ""},
        {"click a hidden one", click, kHidden, false, "Click: Button #31 \"Hidden\" is hidden"},
        {"click a disabled one", click, kOff, false, "Click: Button #32 \"Off\" is disabled"},
        {"click nothing", click, 999, false, "Click: no such control"},
        {"type into a disabled one", type, kOff, false, "Type: Button #32 \"Off\" is disabled"},
        {"an item of a plain edit", pick, kName, false,
         "Select: Edit #11 <5 characters> has no item 0"},
        {"an item of a plain edit by its text", pickText, kName, false,
         "Select: Edit #11 <5 characters> has no item 0"},
        {"an item of a password field", pick, kPin, false,
         "Select: Edit #50 <password, 8 characters> has no item 0"},
        {"an item of a password field by its text", pickText, kPin, false,
         "Select: Edit #50 <password, 8 characters> has no item 0"},
        {"type into a disabled password field", type, kPinOff, false,
         "Type: Edit #51 <password, 4 characters> is disabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ui::ClearFailures();
        // The control is looked up anew for each row. Id 999 gives no control, so Click receives a
        // null handle and has to refuse it with a failure of its own.
        EXPECT_EQ(c.act(ui::Find(dlg, c.id)), c.done);
        auto failures = ui::Failures();
        EXPECT_EQ(failures.empty() ? "" : failures.front(), c.failure);
        // The comparison above covers the first failure alone; this loop searches all that were
        // recorded, so a later one cannot carry a secret text unnoticed.
        for (const std::string& f : failures) {
            EXPECT_EQ(f.find("87654321"), std::string::npos) << f;
            EXPECT_EQ(f.find("4711"), std::string::npos) << f;
            EXPECT_EQ(f.find("Smith"), std::string::npos) << f;
        }
    }
    // Looks at the controls themselves, not just at return values. The Duplex box was clicked once
    // in the table and so is checked; a second successful click in another row would turn it back.
    // The disabled box must not have changed.
    EXPECT_EQ(ui::Check(ui::Find(dlg, kDuplex)), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(ui::Check(ui::Find(dlg, kOff)), static_cast<UINT>(BST_UNCHECKED));
}

// A subclass that doubles each 'x' it is given: typing must go through it.
WNDPROC g_editProc;
// Forwards an 'x' one time extra and everything once, so typing "bx" after "a" gives "abxx". If
// the text were put into the edit without WM_CHAR messages, the result would be "abx" and the test
// would notice.
LRESULT CALLBACK Doubler(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_CHAR && w == u'x') CallWindowProcW(g_editProc, h, m, w, l);
    return CallWindowProcW(g_editProc, h, m, w, l);
}

TEST_F(UiTest, TypingGoesThroughTheSubclassAndKeysThroughTheDialog) {
    HWND name = ui::FindByLabel(dlg, u"Name:");
    g_editProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(name, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Doubler)));
    SetWindowTextW(name, u"a");
    // Takes the focus away from the edit first, so that the focus check after Type proves that
    // Type itself brought it back. With a nonzero last argument, WM_NEXTDLGCTL reads the first one
    // as the handle of the control to focus.
    SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(ui::Find(dlg, kDuplex)), TRUE);
    ASSERT_TRUE(ui::Type(name, u"bx"));
    EXPECT_EQ(ui::Text(name), u"abxx");  // after the text there was, through the subclass
    EXPECT_TRUE(ui::HasFocus(name));
    // A null window sends the key to wherever the focus is. The steps build on each other: Tab
    // goes from the name to the Duplex box, Alt+N back to the name, Shift+Tab round to Cancel.
    ASSERT_TRUE(ui::Key(nullptr, VK_TAB));
    EXPECT_TRUE(ui::HasFocus(ui::Find(dlg, kDuplex)));
    ASSERT_TRUE(ui::Key(nullptr, 'N', ui::kAlt));  // Alt+N: the label's mnemonic
    EXPECT_TRUE(ui::HasFocus(name));
    ASSERT_TRUE(ui::Key(nullptr, VK_TAB, ui::kShift));
    EXPECT_TRUE(ui::HasFocus(ui::Find(dlg, IDCANCEL)));
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);  // released again
    // Drops what the earlier steps logged, so the log holds the effect of Enter alone. With the
    // focus on Cancel, Enter presses that button and not the default one: the command is 2
    // (IDCANCEL), not 1 (IDOK).
    DlgLog::log.clear();
    ASSERT_TRUE(ui::Key(nullptr, VK_RETURN));
    EXPECT_EQ(DlgLog::log, (std::vector<std::string>{"COMMAND 2"}));
    EXPECT_TRUE(ui::Failures().empty());
}

// Replace gives a pre-filled field the same text wherever the keyboard and
// the caret were, twice in a row as once, and an empty text empties it;
// Type there depends on both.
TEST_F(UiTest, ReplaceGivesTheSameTextWhereverTheFocusWas) {
    HWND name = ui::Find(dlg, kName);
    HWND duplex = ui::Find(dlg, kDuplex);
    // The keyboard on another control; in the field with all of it
    // selected (as the dialog manager leaves a field it tabs into); in the
    // field with the caret in the middle of its text.
    auto elsewhere = [&] { SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(duplex), 1); };
    auto allSelected = [&] {
        SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(name), 1);
        SendMessageW(name, EM_SETSEL, 0, -1);
    };
    // Puts the caret between "Sm" and "ith". Merely inserting "42" there would give "Sm42ith", so
    // this case fails unless the old text is selected first.
    auto caretInside = [&] {
        SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(name), 1);
        SendMessageW(name, EM_SETSEL, 2, 2);
    };
    struct Case {
        const char* label;
        std::function<void()> before;
        std::u16string text;
        // How often Replace runs in a row. With 2 the field must still hold "42", not "4242".
        int times;
    };
    const Case cases[] = {
        {"focus elsewhere", elsewhere, u"42", 1},
        {"all of it selected", allSelected, u"42", 1},
        {"the caret inside", caretInside, u"42", 1},
        {"twice", caretInside, u"42", 2},
        {"empty, focus elsewhere", elsewhere, u"", 1},
        {"empty, the caret inside", caretInside, u"", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ui::ClearFailures();
        // The text is set before the row's preparation runs, so the selection or caret is placed
        // in the text that Replace will meet.
        SetWindowTextW(name, u"Smith");
        c.before();
        for (int i = 0; i < c.times; ++i) ASSERT_TRUE(ui::Replace(name, c.text));
        EXPECT_EQ(ui::Text(name), c.text);
        EXPECT_TRUE(ui::HasFocus(name));
        // GetKeyState is negative while a key is down. Shift or Ctrl left pressed would change the
        // meaning of the next key a test sends.
        EXPECT_GE(GetKeyState(VK_SHIFT), 0);
        EXPECT_GE(GetKeyState(VK_CONTROL), 0);
        EXPECT_TRUE(ui::Failures().empty());
    }
    // What there is no text to select in is refused, and so is a field a
    // user cannot reach.
    ui::ClearFailures();
    EXPECT_FALSE(ui::Replace(duplex, u"x"));
    // This control is a button too, yet the message expected is that it is disabled: whether a
    // user can reach the control is judged before whether it has text.
    EXPECT_FALSE(ui::Replace(ui::Find(dlg, kOff), u"x"));
    const std::vector<std::string> failures = ui::Failures();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0], "Replace: Button #30 \"&Duplex\" holds no text to select");
    EXPECT_EQ(failures[1], "Replace: Button #32 \"Off\" is disabled");
}

// Keys sent to a dialog pass the message filter first, as in its modal
// loop, so a class library's objects see them (and may keep them) before
// the dialog manager does.
int g_filtered = 0;
// Set, it makes the hook answer 1, which tells the caller that the message has been dealt with and
// must not go on to the dialog manager.
bool g_swallow = false;
// For a message filter hook the last parameter points to the MSG. Counting only the key-down of
// Tab makes one keystroke count once, whatever other messages it produces. Anything not swallowed
// is passed along the hook chain.
LRESULT CALLBACK CountKeys(int code, WPARAM w, LPARAM l) {
    const auto* m = reinterpret_cast<const MSG*>(l);
    if (code == MSGF_DIALOGBOX && m && m->message == WM_KEYDOWN && m->wParam == VK_TAB) {
        ++g_filtered;
        if (g_swallow) return 1;
    }
    return CallNextHookEx(nullptr, code, w, l);
}

TEST_F(UiTest, KeysPassTheMessageFilterBeforeTheDialog) {
    HHOOK hook = SetWindowsHookExW(WH_MSGFILTER, CountKeys, nullptr, 0);
    ASSERT_TRUE(hook);
    HWND name = ui::Find(dlg, kName);
    g_filtered = 0;
    g_swallow = false;
    // The first Tab is counted and let through, so the focus moves from the name to the Duplex
    // box. The second is counted and kept, so the focus stays there; let through, it would have
    // gone on to the More button.
    ASSERT_TRUE(ui::Key(name, VK_TAB));
    EXPECT_EQ(g_filtered, 1);
    EXPECT_TRUE(ui::HasFocus(ui::Find(dlg, kDuplex))) << "the dialog moved on";
    g_swallow = true;
    ASSERT_TRUE(ui::Key(nullptr, VK_TAB));
    EXPECT_EQ(g_filtered, 2);
    EXPECT_TRUE(ui::HasFocus(ui::Find(dlg, kDuplex))) << "the filter kept the key";
    EXPECT_TRUE(UnhookWindowsHookEx(hook));
}

TEST_F(UiTest, DumpIsADeterministicTree) {
    // The click gives the box both marks expected in its line, "checked" and "focus". The quotes
    // in the name's text below show that the dump escapes them.
    ui::Click(ui::Find(dlg, kDuplex));
    SetWindowTextW(ui::Find(dlg, kName), u"say \"hi\"");
    std::string got = ui::Dump(dlg);
    EXPECT_EQ(got, ui::Dump(dlg));
    // The children, each a line, in creation order with what a user sees.
    std::string children = got.substr(got.find('\n') + 1);
    EXPECT_EQ(children,
              "  Static #10 \"&Name:\" 8,8 60x16\n"
              "  Edit #11 \"say \\\"hi\\\"\" 80,8 160x24\n"
              "  Button #30 \"&Duplex\" 8,40 120x20 checked focus\n"
              "  Button #31 \"Hidden\" 8,64 120x20 hidden\n"
              "  Button #32 \"Off\" 8,88 120x20 disabled\n"
              "  Button #40 \"&More...\" 140,120 80x28\n"
              "  Button #1 \"OK\" 232,120 80x28 default\n"
              "  Button #2 \"Cancel\" 232,84 80x28\n");
    // The frame of a captioned window adds 3 pixels at the left, right and bottom and 22 at the
    // top: 320 + 6 = 326 and 160 + 25 = 185. The window's corner at 17,-2 thus puts the client
    // area at 20,20.
    EXPECT_EQ(got.substr(0, got.find('\n')), "#32770 \"Form\" 17,-2 326x185");
}

TEST_F(UiTest, ScriptAnswersModalDialogsAndKeepsTheirHistory) {
    TemplateBuilder inner = Form(u"More");
    static LPCDLGTEMPLATE s_inner;
    // Static, so the procedure below can use it without a capture. It points into a local builder,
    // which must live as long as dialogs are made from it.
    s_inner = inner.get();
    // "More..." opens a modal dialog of its own; OK and Cancel end one.
    DlgLog::on = [](HWND h, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) return TRUE;
        // An edit also reports its changes by WM_COMMAND, so the notification code is checked
        // before the id.
        if (m != WM_COMMAND || HIWORD(w) != BN_CLICKED) return FALSE;
        if (LOWORD(w) == kMore) {
            // The inner dialog runs with the same procedure, so the OK and Cancel handling below
            // ends it as well. The call returns once it has closed, and its result is written into
            // the outer dialog's name field, where the responder reads it.
            INT_PTR r = DialogBoxIndirectParamW(nullptr, s_inner, h, DlgLog::Proc, 0);
            SetDlgItemInt(h, kName, static_cast<UINT>(r), TRUE);
        }
        if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) EndDialog(h, LOWORD(w));
        return TRUE;
    };
    struct Case {
        const char* label;
        std::function<void(ui::Script&)> rules;
        // What the two dialogs return. In rows with one dialog the inner value stays 0 and is not
        // compared.
        INT_PTR outer, inner;
        size_t shown;
        bool failed;
    };
    auto okOn = [](const char16_t* caption) {
        return [caption](ui::Script& s) {
            s.OnCaption(caption, [](HWND d, const ui::Modal&) { ui::Click(ui::Find(d, IDOK)); });
        };
    };
    const Case cases[] = {
        {"answered by caption",
         [](ui::Script& s) {
             s.OnCaption(u"Form", [](HWND d, const ui::Modal& m) {
                 EXPECT_EQ(m.text, u"&Name:");
                 ui::Type(ui::Find(d, kName), u"abc");
                 ui::Click(ui::Find(d, IDOK));
             });
         },
         IDOK, 0, 1, false},
        {"a nested dialog answered inside the outer responder",
         [&](ui::Script& s) {
             okOn(u"More")(s);
             // The click on More does not return until the nested dialog has been answered by the
             // rule for "More", added beforehand. That is why the very next statement can already
             // read the inner result.
             s.OnCaption(u"Form", [](HWND d, const ui::Modal&) {
                 ui::Click(ui::Find(d, kMore));
                 EXPECT_EQ(ui::Text(ui::Find(d, kName)), u"1");  // the inner dialog's IDOK
                 ui::Click(ui::Find(d, IDCANCEL));
             });
         },
         IDCANCEL, IDOK, 2, false},
        {"the newest matching rule wins",
         [&](ui::Script& s) {
             s.OnCaption(u"Form", [](HWND d, const ui::Modal&) { ui::Click(ui::Find(d, IDOK)); });
             s.OnCaption(u"Form",
                         [](HWND d, const ui::Modal&) { ui::Click(ui::Find(d, IDCANCEL)); });
         },
         IDCANCEL, 0, 1, false},
        {"unscripted: fails and ends as cancelled", [](ui::Script&) {}, IDCANCEL, 0, 1, true},
        {"a responder that leaves it open fails",
         [](ui::Script& s) { s.OnCaption(u"Form", [](HWND, const ui::Modal&) {}); }, IDCANCEL, 0, 1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ui::ClearFailures();
        // A new script for each row, so neither rules nor history carry over from the row before.
        ui::Script script;
        c.rules(script);
        INT_PTR r = DialogBoxIndirectParamW(nullptr, form.get(), nullptr, DlgLog::Proc, 0);
        EXPECT_EQ(r, c.outer);
        // Fatal on a mismatch, because the lines below read the first entry. History runs in the
        // order of opening: the outer dialog is entry 0 although the nested one ends first.
        ASSERT_EQ(script.History().size(), c.shown);
        EXPECT_EQ(script.History().front().caption, u"Form");
        EXPECT_EQ(script.History().front().result, c.outer);
        if (c.shown > 1) {
            EXPECT_EQ(script.History()[1].caption, u"More");
            EXPECT_EQ(script.History()[1].result, c.inner);
        }
        EXPECT_EQ(!ui::Failures().empty(), c.failed);
    }
}

TEST_F(UiTest, AnInnerScriptHidesTheOuterUntilItGoes) {
    DlgLog::on = [](HWND h, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL))
            EndDialog(h, LOWORD(w));
        return m == WM_INITDIALOG;
    };
    ui::Script outer;
    outer.OnCaption(u"Form", [](HWND d, const ui::Modal&) { ui::Click(ui::Find(d, IDOK)); });
    {
        // While this script lives it alone answers, so the dialog returns IDCANCEL. After the
        // block the same dialog gets IDOK from the outer script. The outer history then has one
        // entry, not two: the dialog answered by the inner script is not recorded there.
        ui::Script inner;
        inner.OnCaption(u"Form",
                        [](HWND d, const ui::Modal&) { ui::Click(ui::Find(d, IDCANCEL)); });
        EXPECT_EQ(DialogBoxIndirectParamW(nullptr, form.get(), nullptr, DlgLog::Proc, 0), IDCANCEL);
        EXPECT_EQ(inner.History().size(), 1u);
    }
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, form.get(), nullptr, DlgLog::Proc, 0), IDOK);
    EXPECT_EQ(outer.History().size(), 1u);
}

TEST_F(UiTest, RightClickAndHelpReachTheDialog) {
    static std::vector<std::string> got;
    // The list is static so the lambda needs no capture, and it would keep its entries if the test
    // ran again in the same process.
    got.clear();
    // Replaces the handler while the dialog is already open. WM_CONTEXTMENU brings the clicked
    // window in its first parameter and screen coordinates in its second; WM_HELP brings a
    // HELPINFO that holds the control's id.
    DlgLog::on = [](HWND, UINT m, WPARAM w, LPARAM l) -> INT_PTR {
        if (m == WM_CONTEXTMENU)
            got.push_back("CONTEXTMENU " + std::to_string(GetDlgCtrlID(reinterpret_cast<HWND>(w))) +
                          " at " + std::to_string(GET_X_LPARAM(l)) + "," +
                          std::to_string(GET_Y_LPARAM(l)));
        if (m == WM_HELP)
            got.push_back("HELP " + std::to_string(reinterpret_cast<HELPINFO*>(l)->iCtrlId));
        return m == WM_INITDIALOG || m == WM_CONTEXTMENU || m == WM_HELP;
    };
    HWND duplex = ui::Find(dlg, kDuplex);
    ASSERT_TRUE(ui::RightClick(duplex));
    ASSERT_TRUE(ui::Help(duplex));
    RECT r;
    // With the client area at 20,20, the box at 8,40 of size 120 x 20 spans 28 to 148 and 60 to 80
    // on the screen, so the middle is 88,70.
    GetWindowRect(duplex, &r);
    // The middle of the control, on the screen.
    std::string at =
        std::to_string((r.left + r.right) / 2) + "," + std::to_string((r.top + r.bottom) / 2);
    EXPECT_EQ(got, (std::vector<std::string>{"CONTEXTMENU 30 at " + at, "HELP 30"}));
    EXPECT_FALSE(ui::RightClick(ui::Find(dlg, kOff)));
}

}  // namespace
