// Dialogs from templates: both template forms, the font's units, refused and
// broken templates, the default dialog procedure and modal loops that end.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dialog_util.h"
#include "winplat/testing.h"

using namespace usertest;

namespace {

TEST_F(DialogTest, BothTemplateFormsMakeTheSameDialog) {
    for (bool ext : {false, true}) {
        SCOPED_TRACE(ext ? "DLGTEMPLATEEX" : "DLGTEMPLATE");
        TemplateBuilder t(ext, WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME, u"Options", 200,
                          100);
        t.item(kClass, 100, WS_VISIBLE, 7, 7, 50, 14, u"first");
        t.item(kClass, 101, WS_VISIBLE | WS_TABSTOP, 7, 30, 100, 20, u"second");
        DlgLog::log.clear();
        HWND dlg = CreateDialogIndirectParamW(nullptr, t.get(), nullptr, DlgLog::Proc, 77);
        ASSERT_TRUE(dlg);
        EXPECT_EQ(DlgLog::log, (std::vector<std::string>{"INITDIALOG 77"}));
        WCHAR cls[16];
        GetClassNameW(dlg, cls, 16);
        EXPECT_EQ(std::u16string(cls), u"#32770");
        WCHAR text[32];
        GetWindowTextW(dlg, text, 32);
        EXPECT_EQ(std::u16string(text), u"Options");
        HWND a = GetWindow(dlg, GW_CHILD);
        HWND b = GetWindow(a, GW_HWNDNEXT);
        EXPECT_EQ(GetDlgCtrlID(a), 100);
        EXPECT_EQ(GetDlgCtrlID(b), 101);
        EXPECT_EQ(GetDlgItem(dlg, 101), b);
        GetDlgItemTextW(dlg, 101, text, 32);
        EXPECT_EQ(std::u16string(text), u"second");
        // Controls sit where MapDialogRect puts their template rectangles.
        RECT want{7, 30, 107, 50};
        ASSERT_TRUE(MapDialogRect(dlg, &want));
        RECT got;
        GetWindowRect(b, &got);
        POINT o{0, 0};
        ClientToScreen(dlg, &o);
        EXPECT_EQ(got.left - o.x, want.left);
        EXPECT_EQ(got.top - o.y, want.top);
        EXPECT_EQ(got.right - o.x, want.right);
        EXPECT_EQ(got.bottom - o.y, want.bottom);
        RECT client;
        GetClientRect(dlg, &client);
        RECT whole{0, 0, 200, 100};
        MapDialogRect(dlg, &whole);
        EXPECT_EQ(client.right, whole.right);
        EXPECT_EQ(client.bottom, whole.bottom);
        EXPECT_FALSE(IsWindowVisible(dlg));  // the template did not ask for WS_VISIBLE
        DestroyWindow(dlg);
    }
}

TEST_F(DialogTest, DialogUnitsOfTheShellFont) {
    struct Case {
        const char* label;
        uint32_t style;
        const char16_t* face;
        uint16_t points;
    } cases[] = {
        {"MS Shell Dlg 8", DS_SETFONT, u"MS Shell Dlg", 8},
        {"MS Shell Dlg 2 8", DS_SHELLFONT, u"MS Shell Dlg 2", 8},
        {"no font: system units", 0, u"", 0},
    };
    std::vector<RECT> got;
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        TemplateBuilder t(false, WS_POPUP | c.style, u"", 100, 100, c.face, c.points);
        HWND dlg = CreateDialogIndirectParamW(nullptr, t.get(), nullptr, nullptr, 0);
        ASSERT_TRUE(dlg);
        RECT r{0, 0, 4, 8};
        ASSERT_TRUE(MapDialogRect(dlg, &r));
        got.push_back(r);
        DestroyWindow(dlg);
    }
    // 4 x 8 dialog units are one average character: the Liberation face
    // at 8 points (11 pixels) measures 6 wide and 12 high (ascent plus
    // descent; the face it stands in for is a pixel taller).
    EXPECT_EQ(got[0].right, 6);
    EXPECT_EQ(got[0].bottom, 12);
    EXPECT_EQ(got[1].right, got[0].right);
    EXPECT_EQ(got[1].bottom, got[0].bottom);
    EXPECT_EQ(got[2].right, 8);
    EXPECT_EQ(got[2].bottom, 16);
}

TEST_F(DialogTest, BrokenTemplatesFailCleanly) {
    TemplateBuilder t(true, WS_POPUP | DS_SETFONT, u"Caption", 100, 50);
    t.item(kClass, 1, 0, 0, 0, 10, 10, u"item text");
    // A count of more items than the template holds: the missing ones read
    // from the zeroed tail as controls of no class, which fails the dialog.
    std::vector<uint8_t> bytes = t.bytes;
    bytes[t.countAt] = 3;
    bytes.resize(bytes.size() + 256, 0);
    SetLastError(0xDEAD);
    EXPECT_EQ(CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATE>(bytes.data()),
                                         nullptr, nullptr, 0),
              nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANNOT_FIND_WND_CLASS));
    EXPECT_EQ(FindWindowW(nullptr, u"Caption"), nullptr);

    // An unknown control class fails the whole dialog and leaves no window.
    TemplateBuilder u(false, WS_POPUP, u"Bad", 100, 50);
    u.item(u"NoSuchControl", 1, 0, 0, 0, 10, 10, u"");
    SetLastError(0xDEAD);
    EXPECT_EQ(CreateDialogIndirectParamW(nullptr, u.get(), nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANNOT_FIND_WND_CLASS));
    EXPECT_EQ(FindWindowW(nullptr, u"Bad"), nullptr);
}

TEST_F(DialogTest, DefaultDialogProcedure) {
    TemplateBuilder t(false, WS_POPUP, u"d", 100, 50);
    HWND dlg = CreateDialogIndirectParamW(nullptr, t.get(), nullptr, DlgLog::Proc, 0);
    ASSERT_TRUE(dlg);
    // The close box asks for Cancel.
    SendMessageW(dlg, WM_CLOSE, 0, 0);
    EXPECT_EQ(DlgLog::log.back(), "COMMAND 2");
    EXPECT_TRUE(IsWindow(dlg));
    // A handled message answers through DWLP_MSGRESULT.
    DlgLog::on = [](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m != WM_USER + 7) return FALSE;
        SetWindowLongPtrW(h, DWLP_MSGRESULT, 4321);
        return TRUE;
    };
    EXPECT_EQ(SendMessageW(dlg, WM_USER + 7, 0, 0), 4321);
    EXPECT_EQ(SendMessageW(dlg, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID));
    SendMessageW(dlg, DM_SETDEFID, 105, 0);
    EXPECT_EQ(LOWORD(SendMessageW(dlg, DM_GETDEFID, 0, 0)), 105);
    // The user's slot survives beside the dialog's own.
    SetWindowLongPtrW(dlg, DWLP_USER, 99);
    EXPECT_EQ(GetWindowLongPtrW(dlg, DWLP_USER), 99);
    EXPECT_NE(GetWindowLongPtrW(dlg, DWLP_DLGPROC), 0);
    DestroyWindow(dlg);
}

TEST_F(DialogTest, ModalLoopsEndAndNeverWait) {
    HWND owner = Top(u"owner", WS_POPUP | WS_VISIBLE);
    TemplateBuilder t(false, WS_POPUP | WS_CAPTION, u"modal", 100, 50);
    struct Case {
        const char* label;
        std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> dlg;
        std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT&)> owner;
        INT_PTR result;
    } cases[] = {
        {"ended while starting",
         [](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
             if (m == WM_INITDIALOG) EndDialog(h, 11);
             return FALSE;
         },
         nullptr, 11},
        {"answered from the owner's idle message",
         [](HWND h, UINT m, WPARAM w, LPARAM) -> INT_PTR {
             if (m == WM_COMMAND && LOWORD(w) == IDOK) EndDialog(h, IDOK);
             return FALSE;
         },
         [](HWND, UINT m, WPARAM, LPARAM l, LRESULT&) {
             if (m == WM_ENTERIDLE) {
                 // The owner is disabled while the dialog runs.
                 EXPECT_FALSE(IsWindowEnabled(GetWindow(reinterpret_cast<HWND>(l), GW_OWNER)));
                 PostMessageW(reinterpret_cast<HWND>(l), WM_COMMAND, IDOK, 0);
             }
             return false;
         },
         IDOK},
        {"nobody answers", nullptr, nullptr, -1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        DlgLog::on = c.dlg;
        Recorder::hook = c.owner;
        SetLastError(0);
        INT_PTR r = DialogBoxIndirectParamW(nullptr, t.get(), owner, DlgLog::Proc, 0);
        EXPECT_EQ(r, c.result);
        if (r == -1) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
        }
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_EQ(FindWindowW(nullptr, u"modal"), nullptr);
        // However the dialog ended, its owner is active again with the keyboard.
        EXPECT_EQ(GetActiveWindow(), owner);
        EXPECT_EQ(GetFocus(), owner);
    }

    // A modal dialog inside a modal dialog: each loop ends its own.
    static HWND s_owner;
    s_owner = owner;
    DlgLog::on = [&](HWND h, UINT m, WPARAM, LPARAM l) -> INT_PTR {
        if (m == WM_INITDIALOG && l == 1) {
            PostMessageW(h, WM_USER + 1, 0, 0);  // runs inside the outer loop
            return TRUE;
        }
        if (m == WM_USER + 1) {
            INT_PTR inner = DialogBoxIndirectParamW(nullptr, t.get(), h, DlgLog::Proc, 2);
            EXPECT_FALSE(IsWindowEnabled(s_owner));
            EndDialog(h, 100 + inner);
        } else if (m == WM_INITDIALOG) {
            EndDialog(h, 5);
        }
        return TRUE;
    };
    Recorder::hook = nullptr;
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.get(), owner, DlgLog::Proc, 1), 105);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

namespace ansi {

// What the ANSI procedure saw, and the item texts read back through the
// ANSI calls.
struct Seen {
    std::string setText, itemText, shortText;
    UINT copied = 0, shortCopied = 0;
    LRESULT limit = 0;
};
Seen g_seen;

INT_PTR CALLBACK Proc(HWND h, UINT m, WPARAM, LPARAM l) {
    switch (m) {
        case WM_INITDIALOG: {
            // Two yen-sign-free double-byte characters between ASCII ones.
            SetDlgItemTextA(h, 1000, reinterpret_cast<const char*>(l));
            char buf[64] = {};
            g_seen.copied = GetDlgItemTextA(h, 1000, buf, sizeof buf);
            g_seen.itemText = buf;
            char small[4] = {'x', 'x', 'x', 'x'};
            g_seen.shortCopied = GetDlgItemTextA(h, 1000, small, sizeof small);
            g_seen.shortText = small;
            SendDlgItemMessageA(h, 1000, EM_LIMITTEXT, 63, 0);
            g_seen.limit = SendDlgItemMessageA(h, 1000, EM_GETLIMITTEXT, 0, 0);
            SetWindowTextW(h, u"caf\u00e9");  // reaches the procedure as ANSI
            EndDialog(h, 7);
            return TRUE;
        }
        case WM_SETTEXT:
            g_seen.setText = reinterpret_cast<const char*>(l);
            return FALSE;
    }
    return FALSE;
}

}  // namespace ansi

TEST_F(DialogTest, AnsiDialogGetsAnsiTextAndWholeCharacters) {
    struct Case {
        const char* label;
        UINT codePage;
        std::string text;       // ANSI bytes put into the edit
        std::string shortText;  // what a 4-byte buffer receives
        std::string caption;    // WM_SETTEXT's text as the procedure sees it
    } cases[] = {
        {"single-byte code page", 1252, "Logo\xe9", "Log", "caf\xe9"},
        // A double-byte character is never cut after its lead byte.
        {"double-byte code page", 932, "A\x82\xa0\x82\xa2", "A\x82\xa0", "caf?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        winplat::test::SetAnsiCodePage(c.codePage);
        TemplateBuilder t(false, WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME, u"Name", 187,
                          66);
        t.item(u"EDIT", 1000, WS_VISIBLE | WS_TABSTOP, 7, 23, 173, 14, u"");
        ansi::g_seen = {};
        EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.get(), nullptr, ansi::Proc,
                                          reinterpret_cast<LPARAM>(c.text.c_str())),
                  7);
        EXPECT_EQ(ansi::g_seen.itemText, c.text);
        EXPECT_EQ(ansi::g_seen.copied, c.text.size());
        EXPECT_EQ(ansi::g_seen.shortText, c.shortText);
        EXPECT_EQ(ansi::g_seen.shortCopied, c.shortText.size());
        EXPECT_EQ(ansi::g_seen.limit, 63);
        EXPECT_EQ(ansi::g_seen.setText, c.caption);
    }
    winplat::test::SetAnsiCodePage(1252);
    // A dialog of the wide call afterwards keeps its wide procedure.
    TemplateBuilder t(false, WS_POPUP | DS_SETFONT, u"w", 50, 20);
    DlgLog::on = [](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) EndDialog(h, 3);
        return TRUE;
    };
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.get(), nullptr, DlgLog::Proc, 0), 3);
}

}  // namespace
