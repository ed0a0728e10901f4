// Message boxes: the buttons, default and icon of each flag set, the answers
// a script gives, Escape, the owner held disabled, the forms without an
// owner, and what is recorded of each box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "user_util.h"
#include "winplat/testing.h"
#include "winplat/ui_testing.h"

using namespace usertest;
namespace ui = winplat::test::ui;

namespace {

struct MsgBoxTest : UserTest {
    void SetUp() override {
        UserTest::SetUp();
        ui::ClearFailures();
        ui::SetFailureHandler([](const std::string&) {});
    }
    void TearDown() override {
        ui::SetFailureHandler(nullptr);
        UserTest::TearDown();
    }
};

// The buttons of a box as "id:text", the default marked with '*'.
std::string Buttons(HWND box) {
    std::string out;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        LRESULT code = SendMessageW(c, WM_GETDLGCODE, 0, 0);
        if (!(code & DLGC_BUTTON)) continue;
        std::u16string t = ui::Text(c);
        out += (out.empty() ? "" : " ") + std::to_string(GetDlgCtrlID(c)) + ":" +
               std::string(t.begin(), t.end()) + ((code & DLGC_DEFPUSHBUTTON) ? "*" : "");
    }
    return out;
}

TEST_F(MsgBoxTest, ButtonsAndDefaultOfEachFlagSet) {
    struct Case {
        UINT flags;
        std::string buttons;
        bool icon;
    };
    const Case cases[] = {
        {MB_OK, "1:OK*", false},
        {MB_OKCANCEL | MB_DEFBUTTON2, "1:OK 2:Cancel*", false},
        {MB_ABORTRETRYIGNORE | MB_ICONHAND, "3:&Abort* 4:&Retry 5:&Ignore", true},
        {MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_ICONQUESTION, "6:&Yes 7:&No 2:Cancel*", true},
        {MB_YESNO | MB_ICONEXCLAMATION, "6:&Yes* 7:&No", true},
        {MB_RETRYCANCEL | MB_ICONASTERISK, "4:&Retry* 2:Cancel", true},
        {MB_CANCELTRYCONTINUE, "2:Cancel* 10:&Try Again 11:&Continue", false},
        {MB_OK | MB_HELP, "1:OK* 9:Help", false},
        {MB_YESNO | MB_DEFBUTTON4, "6:&Yes* 7:&No", false},  // past the last: the first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        ui::Script script;
        std::string seen;
        bool icon = false;
        script.OnCaption(u"Box", [&](HWND box, const ui::Modal& m) {
            seen = Buttons(box);
            icon = GetDlgItem(box, 20) != nullptr;
            EXPECT_TRUE(m.messageBox);
            EXPECT_EQ(m.flags, c.flags);
            EXPECT_EQ(m.text, u"Print the\ndocument?");
            // The default button has the keyboard.
            EXPECT_EQ(SendMessageW(GetFocus(), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON,
                      DLGC_DEFPUSHBUTTON);
            ui::Key(nullptr, VK_RETURN);
        });
        int r = MessageBoxW(nullptr, u"Print the\ndocument?", u"Box", c.flags);
        EXPECT_EQ(seen, c.buttons);
        EXPECT_EQ(icon, c.icon);
        // Enter answers with the default button.
        std::string def = c.buttons.substr(0, c.buttons.find('*'));
        def = def.substr(def.rfind(' ') == std::string::npos ? 0 : def.rfind(' ') + 1);
        EXPECT_EQ(r, std::stoi(def.substr(0, def.find(':'))));
        EXPECT_TRUE(ui::Failures().empty());
    }
}

TEST_F(MsgBoxTest, AnswersEscapeAndTheOwner) {
    HWND owner = Top(u"owner", WS_POPUP | WS_VISIBLE);
    struct Case {
        const char* label;
        UINT flags;
        std::function<void(HWND)> respond;
        int result;
        bool failed;
    };
    auto press = [](int id) { return [id](HWND box) { ui::Click(ui::Find(box, id)); }; };
    auto escape = [](HWND) { ui::Key(nullptr, VK_ESCAPE); };
    const Case cases[] = {
        {"Yes", MB_YESNO, press(IDYES), IDYES, false},
        {"No", MB_YESNOCANCEL, press(IDNO), IDNO, false},
        {"Escape is Cancel", MB_YESNOCANCEL, escape, IDCANCEL, false},
        {"Escape in a box with OK alone is OK", MB_OK, escape, IDOK, false},
        {"Escape in a Yes/No box does nothing: left open", MB_YESNO, escape, IDCANCEL, true},
        {"Help goes to the owner and leaves the box open", MB_OK | MB_HELP,
         [](HWND box) {
             ui::Click(ui::Find(box, IDHELP));
             EXPECT_TRUE(IsWindow(box));
             ui::Click(ui::Find(box, IDOK));
         },
         IDOK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ui::ClearFailures();
        Recorder::log.clear();
        ui::Script script;
        script.OnCaption(u"Q", [&](HWND box, const ui::Modal&) {
            EXPECT_FALSE(IsWindowEnabled(owner));
            EXPECT_EQ(GetWindow(box, GW_OWNER), owner);
            c.respond(box);
        });
        EXPECT_EQ(MessageBoxW(owner, u"?", u"Q", c.flags), c.result);
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_EQ(!ui::Failures().empty(), c.failed);
        bool help = Recorder::Trace({{owner, "o"}}).find("HELP@o") != std::string::npos;
        EXPECT_EQ(help, (c.flags & MB_HELP) != 0);
    }
}

TEST_F(MsgBoxTest, FormsWithoutAnOwnerAndRecordedHistory) {
    HWND owner = Top(u"owner", WS_POPUP | WS_VISIBLE);
    HWND other = Top(u"other", WS_POPUP | WS_VISIBLE);
    struct Case {
        const char* label;
        UINT flags;
        bool owned;
        bool othersEnabled;
    };
    const Case cases[] = {
        {"application-modal: owned", MB_OK, true, true},
        {"system-modal: no owner", MB_OK | MB_SYSTEMMODAL, false, true},
        {"service notification: no owner", MB_OK | MB_SERVICE_NOTIFICATION, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ui::Script script;
        script.OnMessageBox(u"disk", IDOK);
        script.OnCaption(u"never", [](HWND, const ui::Modal&) {});
        bool owned = false, othersEnabled = false;
        script.OnCaption(u"Job", [&](HWND box, const ui::Modal&) {
            owned = GetWindow(box, GW_OWNER) == owner;
            othersEnabled = IsWindowEnabled(other) != FALSE;
            ui::Click(ui::Find(box, IDOK));
        });
        EXPECT_EQ(MessageBoxW(owner, u"Out of disk space", u"Job", c.flags), IDOK);
        EXPECT_EQ(owned, c.owned);
        EXPECT_EQ(othersEnabled, c.othersEnabled);
        ASSERT_EQ(script.History().size(), 1u);
        EXPECT_EQ(script.History()[0].caption, u"Job");
        EXPECT_EQ(script.History()[0].result, IDOK);
    }
    // A task-modal box without an owner holds back the thread's windows.
    ui::Script script;
    bool held = false;
    script.OnMessageBox(u"task", IDOK);
    script.OnCaption(u"T", [&](HWND box, const ui::Modal&) {
        held = !IsWindowEnabled(owner) && !IsWindowEnabled(other);
        ui::Click(ui::Find(box, IDOK));
    });
    EXPECT_EQ(MessageBoxA(nullptr, "task", "T", MB_OK | MB_TASKMODAL), IDOK);
    EXPECT_TRUE(held);
    EXPECT_TRUE(IsWindowEnabled(owner) && IsWindowEnabled(other));
    // Matching by text, and the answers of a rule without a responder.
    ui::Script byText;
    byText.OnMessageBox(u"overwrite", IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"Do you want to overwrite it?", u"Save", MB_YESNO), IDNO);
    EXPECT_EQ(byText.History().at(0).text, u"Do you want to overwrite it?");
    EXPECT_EQ(byText.History().at(0).flags, static_cast<UINT>(MB_YESNO));
}

TEST_F(MsgBoxTest, RefusedAndUnansweredBoxes) {
    struct Case {
        const char* label;
        HWND owner;
        UINT flags;
        DWORD error;
    };
    const Case cases[] = {
        {"no such type", nullptr, 7, ERROR_INVALID_MSGBOX_STYLE},
        {"no such icon", nullptr, 0x50, ERROR_INVALID_MSGBOX_STYLE},
        {"stale owner", reinterpret_cast<HWND>(0x7FFF0001), MB_OK, ERROR_INVALID_WINDOW_HANDLE},
        {"nobody answers: nothing waits", nullptr, MB_OK, ERROR_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetLastError(0);
        EXPECT_EQ(MessageBoxW(c.owner, u"x", u"y", c.flags), 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Unscripted under a script: a failure of the test, answered Cancel.
    ui::Script script;
    EXPECT_EQ(MessageBoxW(nullptr, u"x", u"unknown", MB_OKCANCEL), IDCANCEL);
    ASSERT_EQ(ui::Failures().size(), 1u);
    EXPECT_NE(ui::Failures()[0].find("unscripted modal message box \"unknown\""),
              std::string::npos);
}

}  // namespace

// The C++ runtime frees the main thread's thread_local objects before the
// exit handlers run. A program that ends its print job from an exit handler
// still draws there, pumps messages and shows a box (nobody answers here),
// as it could on Windows, where a thread's storage lasts until the thread is
// gone. Under the sanitizers a use of freed state ends the child at once.
namespace {

bool DrawPumpAndShow() {
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 64, -8, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bm);
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    RECT r{3, 1, 61, 7};
    FillRect(dc, &r, brush);
    const bool drawn = GetPixel(dc, 30, 4) == RGB(0, 0, 255) && GetPixel(dc, 1, 0) == 0;
    DeleteObject(brush);
    DeleteDC(dc);
    DeleteObject(bm);
    PostMessageW(nullptr, WM_USER + 7, 0, 0);
    MSG m{};
    const bool pumped = PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) && m.message == WM_USER + 7;
    // Nobody answers here: the box is made, shown and painted, then given up.
    const int answer = MessageBoxW(nullptr, u"Failed to print a document.", u"Error",
                                   MB_OK | MB_ICONHAND | MB_SYSTEMMODAL);
    return drawn && pumped && answer == 0;
}

}  // namespace

TEST(MsgBoxAtExit, DrawingMessagesAndBoxesInAnExitHandler) {
    EXPECT_EXIT(
        {
            static winplat::test::ScopedSandbox* box = new winplat::test::ScopedSandbox();
            // The thread's state is made before the exit, as a job would.
            if (!DrawPumpAndShow()) _exit(2);
            std::atexit([] {
                const bool ok = DrawPumpAndShow();
                std::error_code ec;
                std::filesystem::remove_all(box->root(), ec);
                _exit(ok ? 0 : 3);
            });
            std::exit(1);
        },
        testing::ExitedWithCode(0), "");
}
