// A dialog as a program would write it: a copies field whose edit control is
// subclassed to take digits only, an up-down control with that field as its
// buddy, and an owner-drawn combo box of colours drawn by the dialog itself.
// Driven as a user would, then its picture compared with a committed one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dialog_util.h"
#include "winplat/ui_testing.h"

using namespace usertest;
namespace ui = winplat::test::ui;

namespace {

// Runs a print dialog from an in-memory template through simulated user input and checks both its
// behaviour and its picture. PrintForm lays out the controls, PrintProc fills them at
// WM_INITDIALOG and draws the colour items, and DigitsOnly stands in front of the edit control's
// own procedure. The procedures append to g_log and g_draws, which the test compares as whole
// strings, so the order and number of events count. The fixture clears both before each test.
enum : int { kCopies = 101, kSpin = 102, kColour = 103, kCollate = 104, kLabel = 105 };

struct Colour {
    const char16_t* name;
    COLORREF rgb;
};
const Colour kColours[] = {
    {u"Black", RGB(0, 0, 0)}, {u"Red", RGB(200, 0, 0)}, {u"Blue", RGB(0, 0, 200)}};

// The edit control's own procedure, saved at WM_INITDIALOG; DigitsOnly hands on to it everything
// that it does not refuse.
WNDPROC g_editProc = nullptr;
std::string g_log;
std::string g_draws;

// Digits only: anything else is swallowed before the edit control sees it.
LRESULT CALLBACK DigitsOnly(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Characters below 0x20 pass, or Backspace (0x08) would no longer work in the field.
    if (m == WM_CHAR && w >= 0x20 && (w < '0' || w > '9')) {
        g_log += "refused ";
        return 0;
    }
    return CallWindowProcW(g_editProc, h, m, w, l);
}

INT_PTR CALLBACK PrintProc(HWND dlg, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_INITDIALOG: {
            HWND edit = GetDlgItem(dlg, kCopies);
            g_editProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DigitsOnly)));
            // The low word is the upper end and the high word the lower, so this means 1 to 99.
            // The range is set before the position, so that 1 is checked against it.
            SendDlgItemMessageW(dlg, kSpin, UDM_SETRANGE, 0, MAKELPARAM(99, 1));
            SendDlgItemMessageW(dlg, kSpin, UDM_SETPOS, 0, 1);
            HWND combo = GetDlgItem(dlg, kColour);
            for (size_t i = 0; i < sizeof kColours / sizeof kColours[0]; ++i) {
                // The returned index ties the colour to its own item, wherever the list placed it.
                auto at = SendMessageW(combo, CB_ADDSTRING, 0,
                                       reinterpret_cast<LPARAM>(kColours[i].name));
                SendMessageW(combo, CB_SETITEMDATA, at, static_cast<LPARAM>(kColours[i].rgb));
            }
            SendMessageW(combo, CB_SETCURSEL, 0, 0);
            return TRUE;
        }
        // Sent for a fixed-height combo box while the control is being created, before
        // WM_INITDIALOG, so the answer must not depend on anything set up there.
        case WM_MEASUREITEM:
            reinterpret_cast<MEASUREITEMSTRUCT*>(l)->itemHeight = 14;
            return TRUE;
        case WM_DRAWITEM: {
            // A swatch of the item's colour, then its name.
            auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
            if (dis->CtlID != kColour) return FALSE;
            // Logged before the early return below, so a drawing of the empty field would show as
            // "-1".
            g_draws += std::to_string(static_cast<int>(dis->itemID)) + " ";
            bool sel = dis->itemState & ODS_SELECTED;
            FillRect(dis->hDC, &dis->rcItem,
                     GetSysColorBrush(sel ? COLOR_HIGHLIGHT : COLOR_WINDOW));
            // An item id of -1 stands for a field without a selection: it gets its background and
            // nothing else.
            if (static_cast<int>(dis->itemID) < 0) return TRUE;
            // In an item 14 pixels high the swatch is 20 by 10. The frame drawn over its edge
            // leaves 18 by 8, or 144 pixels, of the plain colour.
            RECT sw{dis->rcItem.left + 2, dis->rcItem.top + 2, dis->rcItem.left + 22,
                    dis->rcItem.bottom - 2};
            HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(dis->itemData));
            FillRect(dis->hDC, &sw, b);
            DeleteObject(b);
            FrameRect(dis->hDC, &sw, GetSysColorBrush(COLOR_WINDOWTEXT));
            WCHAR text[32] = {};
            // CB_GETLBTEXT takes no buffer size, so the buffer must hold the longest name; "Black"
            // needs 6 of its 32 places.
            SendMessageW(dis->hwndItem, CB_GETLBTEXT, dis->itemID, reinterpret_cast<LPARAM>(text));
            RECT tr = dis->rcItem;
            tr.left = sw.right + 4;
            SetBkMode(dis->hDC, TRANSPARENT);
            SetTextColor(dis->hDC, GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            DrawTextW(dis->hDC, text, -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            return TRUE;
        }
        case WM_NOTIFY:
            // One entry for each step of the up-down control. FALSE lets the step go ahead.
            if (reinterpret_cast<NMHDR*>(l)->code == UDN_DELTAPOS) g_log += "delta ";
            return FALSE;
        case WM_COMMAND:
            if (LOWORD(w) == kColour && HIWORD(w) == CBN_SELCHANGE) g_log += "colour ";
            // DestroyWindow rather than EndDialog, as the dialog is modeless: it comes from
            // CreateDialogIndirectParamW.
            if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) DestroyWindow(dlg);
            return TRUE;
    }
    return FALSE;
}

// The order of the items matters. UDS_AUTOBUDDY takes the control just before the up-down, so the
// edit control must come directly ahead of it, and each label precedes the field that it names.
TemplateBuilder PrintForm() {
    TemplateBuilder t(false, DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                      u"Print", 186, 98);
    const DWORD v = WS_CHILD | WS_VISIBLE;
    t.item(u"Button", 0, v | BS_GROUPBOX, 7, 4, 172, 64, u"Output");
    t.item(u"Static", kLabel, v, 14, 18, 40, 8, u"&Copies:");
    t.item(u"Edit", kCopies, v | WS_TABSTOP | WS_BORDER | ES_NUMBER, 60, 16, 40, 12, u"");
    t.item(u"msctls_updown32", kSpin,
           v | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS, 0, 0, 11, 14, u"");
    t.item(u"Static", 0, v, 14, 36, 40, 8, u"C&olour:");
    t.item(u"ComboBox", kColour,
           v | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 60, 34, 80, 60,
           u"");
    t.item(u"Button", kCollate, v | WS_TABSTOP | BS_AUTOCHECKBOX, 14, 52, 80, 10, u"Co&llate");
    t.item(u"Button", IDOK, v | WS_TABSTOP | BS_DEFPUSHBUTTON, 74, 76, 50, 14, u"OK");
    t.item(u"Button", IDCANCEL, v | WS_TABSTOP, 129, 76, 50, 14, u"Cancel");
    return t;
}

struct AcceptanceTest : DialogTest {
    void SetUp() override {
        DialogTest::SetUp();
        g_log.clear();
        g_draws.clear();
        ui::ClearFailures();
        // A step that the driver cannot carry out fails the running test with the driver's own
        // message.
        ui::SetFailureHandler([](const std::string& f) { ADD_FAILURE() << f; });
    }
    void TearDown() override {
        ui::SetFailureHandler(nullptr);
        DialogTest::TearDown();
    }
};

TEST_F(AcceptanceTest, PrintDialogDrivenAndDrawn) {
    TemplateBuilder t = PrintForm();
    HWND dlg = CreateDialogIndirectParamW(nullptr, t.get(), nullptr, PrintProc, 0);
    ASSERT_TRUE(dlg);
    made.push_back(dlg);
    ShowWindow(dlg, SW_SHOW);
    ui::Pump();
    HWND copies = ui::FindByLabel(dlg, u"Copies:");
    ASSERT_EQ(copies, GetDlgItem(dlg, kCopies));
    EXPECT_EQ(ui::Text(copies), u"1") << "the up-down wrote its buddy";

    // Typing goes through the subclass: the letter never arrives.
    ASSERT_TRUE(ui::Key(copies, VK_END));
    ASSERT_TRUE(ui::Key(copies, VK_BACK));
    ASSERT_TRUE(ui::Type(copies, u"1x2"));
    EXPECT_EQ(ui::Text(copies), u"12");
    // The spin starts from what the buddy shows.
    ASSERT_TRUE(ui::Spin(GetDlgItem(dlg, kSpin), 3));
    EXPECT_EQ(ui::Text(copies), u"15");
    ASSERT_TRUE(ui::Select(GetDlgItem(dlg, kColour), u"Blue"));
    EXPECT_EQ(ui::Selection(GetDlgItem(dlg, kColour)), 2);
    ASSERT_TRUE(ui::Click(ui::FindByLabel(dlg, u"Collate")));
    EXPECT_EQ(ui::Check(GetDlgItem(dlg, kCollate)), static_cast<UINT>(BST_CHECKED));
    // One refused letter, three steps and one choice, in the order they were made. An extra or
    // missing notification changes the string.
    EXPECT_EQ(g_log, "refused delta delta delta colour ");

    // The picture: the focus is put on OK, so that no caret or focus
    // rectangle depends on the steps above.
    SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg, IDOK)), TRUE);
    // Drops what was drawn while the dialog was being driven, so that the check below sees only
    // the drawing done by Render: once, for item 2, "Blue".
    g_draws.clear();
    ui::Image img = ui::Render(dlg);
    EXPECT_EQ(g_draws, "2 ") << "the combo box's field is drawn by its owner";
    ASSERT_GT(img.width, 0);

    // An empty string means that the picture matches; otherwise the returned text becomes part of
    // the failure message.
    EXPECT_EQ(ui::CompareWithGolden(
                  img, std::string(DRV_SOURCE_DIR) + "/platform/user/tests/golden/print-dialog.png",
                  ::testing::TempDir() + "/print-dialog.png"),
              "");

    // The swatch of the chosen colour is there, inside the combo box.
    RECT cr, dr;
    GetWindowRect(GetDlgItem(dlg, kColour), &cr);
    GetWindowRect(dlg, &dr);
    int blue = 0;
    // The picture starts at the dialog's window corner, so the combo box's screen position is
    // shifted by it.
    for (int y = cr.top - dr.top; y < cr.bottom - dr.top; ++y)
        for (int x = cr.left - dr.left; x < cr.right - dr.left; ++x) {
            // The picture's value has blue in the low byte, while the COLORREF of RGB(0, 0, 200)
            // is 0xC80000.
            blue += img.At(x, y) == 0x0000C8;
        }
    // The bound sits below the 144 plain pixels of a swatch in a 14-pixel item, yet too high for a
    // few stray ones to reach.
    EXPECT_GT(blue, 100);
}

}  // namespace
