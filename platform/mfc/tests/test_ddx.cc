// Data exchange both ways: text, integers, check boxes, radio groups and
// combo box indexes; values a user cannot mean are refused with a message
// and the keyboard on the field, and nothing after it is taken.
#include <gtest/gtest.h>

#include <string>

#include "../../user/tests/dialog_util.h"
#include "afxwin.h"
#include "winplat/ui_testing.h"

namespace ui = winplat::test::ui;
using usertest::TemplateBuilder;

namespace {

// Moves values between a dialog's members and its controls and checks both directions. CDdxDlg
// lists the pairs once in DoDataExchange; UpdateData(FALSE) runs that list to fill the controls
// and UpdateData(TRUE) runs it to read them back. The fixture builds the form from a template in
// memory and shows it modeless, so each test can act on the controls and call UpdateData itself.
// The refusal test relies on the order of the list, since a bad field ends the exchange there.
enum : int {
    kName = 101,
    kCopies = 102,
    kCount = 103,
    kCollate = 104,
    kR1 = 105,
    kR2 = 106,
    kR3 = 107,
    kCombo = 108
};

class CDdxDlg : public CDialog {
  public:
    CString name = u"first";
    int copies = 3;
    UINT count = 7;
    int collate = BST_CHECKED;
    int radio = 1;
    int colour = 2;
    // The order matters to the tests: both numbers come before the name, so a refusal in either
    // one must leave name as it was. Moving the name to the front would break that check.
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Text(dx, kCopies, copies);
        DDX_Text(dx, kCount, count);
        DDX_Text(dx, kName, name);
        DDX_Check(dx, kCollate, collate);
        // The value is a position in the group and not a control id: 0 is kR1, 1 is kR2, 2 is kR3,
        // and -1 means that no button is checked.
        DDX_Radio(dx, kR1, radio);
        DDX_CBIndex(dx, kCombo, colour);
    }
    BOOL OnInitDialog() override {
        for (const char16_t* s : {u"Black", u"Red", u"Blue"})
            ::SendDlgItemMessageW(m_hWnd, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        // The base call copies the members into the controls, so the three strings must be in the
        // combo box by now. With an empty list, colour 2 would have no entry to select.
        return CDialog::OnInitDialog();
    }
};

TemplateBuilder Form() {
    TemplateBuilder t(false, DS_SETFONT | WS_POPUP | WS_CAPTION, u"Exchange", 200, 100);
    const DWORD v = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    t.item(u"Edit", kName, v | WS_BORDER | ES_AUTOHSCROLL, 5, 5, 80, 12, u"");
    t.item(u"Edit", kCopies, v | WS_BORDER, 5, 20, 40, 12, u"");
    t.item(u"Edit", kCount, v | WS_BORDER, 50, 20, 40, 12, u"");
    t.item(u"Button", kCollate, v | BS_AUTOCHECKBOX, 5, 35, 60, 10, u"Collate");
    // WS_GROUP here opens the radio group and WS_GROUP on the combo box closes it. DDX_Radio
    // starts at kR1 and walks that group, so it finds three buttons.
    t.item(u"Button", kR1, v | BS_AUTORADIOBUTTON | WS_GROUP, 5, 50, 40, 10, u"R1");
    t.item(u"Button", kR2, v | BS_AUTORADIOBUTTON, 50, 50, 40, 10, u"R2");
    t.item(u"Button", kR3, v | BS_AUTORADIOBUTTON, 95, 50, 40, 10, u"R3");
    t.item(u"ComboBox", kCombo, v | CBS_DROPDOWNLIST | WS_GROUP, 5, 65, 60, 50, u"");
    return t;
}

struct DdxTest : ::testing::Test {
    TemplateBuilder form = Form();
    CDdxDlg dlg;
    HWND h = nullptr;
    void SetUp() override {
        ui::ClearFailures();
        // Problems found by the UI helpers are turned into failures of the running test. TearDown
        // takes the handler away after the window is gone.
        ui::SetFailureHandler([](const std::string& f) { ADD_FAILURE() << f; });
        ASSERT_TRUE(dlg.CreateIndirect(form.get()));
        dlg.ShowWindow(SW_SHOW);
        ui::Pump();
        h = dlg.m_hWnd;
    }
    void TearDown() override {
        dlg.DestroyWindow();
        ui::SetFailureHandler(nullptr);
    }
    void SetText(int id, const char16_t* text) { ::SetDlgItemTextW(h, id, text); }
};

TEST_F(DdxTest, IntoTheControlsAtInitAndOnRequest) {
    EXPECT_EQ(ui::Text(ui::Find(h, kName)), u"first");
    EXPECT_EQ(ui::Text(ui::Find(h, kCopies)), u"3");
    EXPECT_EQ(ui::Text(ui::Find(h, kCount)), u"7");
    EXPECT_EQ(ui::Check(ui::Find(h, kCollate)), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(ui::Check(ui::Find(h, kR2)), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(ui::Selection(ui::Find(h, kCombo)), 2);

    dlg.name = u"second";
    dlg.copies = -12;
    // This lies above the largest signed 32-bit value, 2147483647, so a signed conversion would
    // show a negative number.
    dlg.count = 4000000000u;
    dlg.collate = BST_UNCHECKED;
    dlg.radio = -1;
    dlg.colour = 0;
    ASSERT_TRUE(dlg.UpdateData(FALSE));
    EXPECT_EQ(ui::Text(ui::Find(h, kName)), u"second");
    EXPECT_EQ(ui::Text(ui::Find(h, kCopies)), u"-12");
    EXPECT_EQ(ui::Text(ui::Find(h, kCount)), u"4000000000");
    EXPECT_EQ(ui::Check(ui::Find(h, kCollate)), static_cast<UINT>(BST_UNCHECKED));
    for (int id : {kR1, kR2, kR3})
        EXPECT_EQ(ui::Check(ui::Find(h, id)), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(ui::Selection(ui::Find(h, kCombo)), 0);
}

TEST_F(DdxTest, OutOfTheControlsAsAUserLeftThem) {
    ui::Click(ui::Find(h, kCollate));
    ui::Click(ui::Find(h, kR3));
    ui::Select(ui::Find(h, kCombo), u"Red");
    SetText(kName, u"Typed name");
    // The blanks on both sides check that spaces around a number are accepted.
    SetText(kCopies, u" 42 ");
    SetText(kCount, u"0");
    ASSERT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.name, u"Typed name");
    EXPECT_EQ(dlg.copies, 42);
    EXPECT_EQ(dlg.count, 0u);
    EXPECT_EQ(dlg.collate, BST_UNCHECKED);
    EXPECT_EQ(dlg.radio, 2);
    EXPECT_EQ(dlg.colour, 1);
}

TEST_F(DdxTest, ValuesNoUserMeansAreRefused) {
    // A null message marks input that must be accepted; field is then 0 and is not looked at.
    struct Case {
        const char* label;
        int field;
        const char16_t* copies;
        const char16_t* count;
        const char16_t* message;
    } cases[] = {
        {"letters after the number", kCopies, u"12a", u"1", u"Please enter an integer."},
        {"empty", kCopies, u"", u"1", u"Please enter an integer."},
        {"beyond 32 bits", kCopies, u"2147483648", u"1", u"Please enter an integer."},
        {"the smallest fits", 0, u"-2147483648", u"1", nullptr},
        {"a sign where none may be", kCount, u"1", u"-3", u"Please enter a positive integer."},
        {"beyond unsigned 32 bits", kCount, u"1", u"4294967296",
         u"Please enter a positive integer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one dialog, so the member is reset each time. Whether it still says
        // untouched afterwards tells if the exchange got as far as the name.
        dlg.name = u"untouched";
        SetText(kCopies, c.copies);
        SetText(kCount, c.count);
        SetText(kName, u"typed");
        ui::Script script;
        // Both refusal texts contain this word, so one answer serves every refused case.
        script.OnMessageBox(u"integer", IDOK);
        BOOL ok = dlg.UpdateData(TRUE);
        EXPECT_EQ(ok != FALSE, c.message == nullptr);
        if (c.message) {
            ASSERT_EQ(script.History().size(), 1u);
            EXPECT_EQ(script.History()[0].text, c.message);
            EXPECT_TRUE(ui::HasFocus(ui::Find(h, c.field))) << "the keyboard goes to the field";
            EXPECT_EQ(dlg.name, u"untouched") << "nothing after the field is taken";
        } else {
            EXPECT_TRUE(script.History().empty());
            EXPECT_EQ(dlg.copies, INT32_MIN);
            EXPECT_EQ(dlg.name, u"typed");
        }
    }
}

}  // namespace
