// Modal UI where no Script of the test surface watches: the script file of
// the setting ui.script answers it (also in a child process) and the history
// beside it tells the parent what was shown; the configured unattended
// answers end what nobody answers, and nothing ever waits.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "dialog_util.h"
#include "winplat/testing.h"
#include "winplat/ui_testing.h"

using namespace usertest;
namespace ui = winplat::test::ui;
using Json = nlohmann::json;

namespace {

struct ScriptFileTest : UserTest {
    winplat::test::ScopedSandbox sandbox{USER_FIXTURE_DIR};
    std::string script, history;
    void SetUp() override {
        UserTest::SetUp();
        ui::ClearFailures();
        // Comes first: the script is written through the host path later, and an ofstream does not
        // create folders.
        ASSERT_TRUE(CreateDirectoryW(u"C:\\ui", nullptr));
        script = winplat::test::HostPathOf(u"C:\\ui\\script.json");
        history = winplat::test::HostPathOf(u"C:\\ui\\script.history.json");
        ASSERT_FALSE(script.empty());
        ASSERT_TRUE(winplat::test::ApplySettings("ui.script = C:\\ui\\script.json"));
    }
    void TearDown() override {
        ui::ClearFailures();
        UserTest::TearDown();
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next window is shown. A second call replaces the file.
    void WriteScript(const std::string& text) { std::ofstream(script) << text; }
    // Parses without exceptions. A missing or broken history gives a null value of size 0, so the
    // caller's size check fails with a message instead of the test being thrown out.
    Json History() {
        std::ifstream in(history);
        std::stringstream all;
        all << in.rdbuf();
        Json h = Json::parse(all.str(), nullptr, false);
        return h.is_discarded() ? Json() : h;
    }
};

// The prompt program's way: the UI library's dialogs shown in a process of
// its own, answered by the script file its parent wrote.
TEST_F(ScriptFileTest, AChildProcessObeysTheScriptFile) {
    // Written before the child starts, as the file is the only way the test steers it. The dialog
    // rule fills field 10, picks an entry in list 11 and then clicks button 1, which is IDOK.
    WriteScript(R"({
      "dialogs": [{"caption": "Overlay Name", "actions": [
        {"type": 10, "text": "Logo"}, {"select": 11, "text": "Letter"}, {"click": 1}]}],
      "messageBoxes": [{"match": "Save", "answer": "IDYES"}]})");
    // Quoted in case the folder has a space in it. The string is not const because CreateProcessW
    // may write into its command line buffer.
    std::u16string cmd = u"\"" + winplat::test::DriverFolderPath() + u"\\WPTUI01.EXE\" form";
    STARTUPINFOW si;
    GetStartupInfoW(&si);
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi));
    // The limit of 60 seconds turns a child stuck in a modal window into a failed test instead of
    // a hanging run.
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    // OK on the dialog, Yes on the first box, nothing on the unscripted one.
    EXPECT_EQ(code, 160u);

    Json h = History();
    ASSERT_TRUE(h.is_array());
    ASSERT_EQ(h.size(), 3u) << h.dump(2);
    // One row for each window in the order shown. The last box matches no rule, so it ends with
    // result 0 and "nobody", which by itself does not count as a failure.
    struct Want {
        const char* kind;
        const char* caption;
        const char* text;
        long long result;
        const char* answeredBy;
    } want[] = {
        {"dialog", "Overlay Name", "&Name:", IDOK, "script"},
        {"messageBox", "Overlay", "Save \"Logo\" on Letter?", IDYES, "script"},
        {"messageBox", "Surprise", "Nobody expects this.", 0, "nobody"},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(h[i]["kind"], want[i].kind);
        EXPECT_EQ(h[i]["caption"], want[i].caption);
        EXPECT_EQ(h[i]["text"], want[i].text);
        EXPECT_EQ(h[i]["result"], want[i].result);
        EXPECT_EQ(h[i]["answeredBy"], want[i].answeredBy);
        EXPECT_TRUE(h[i]["failures"].empty()) << h[i]["failures"].dump();
    }
    EXPECT_EQ(h[1]["flags"], MB_YESNO | MB_ICONQUESTION);
    // A template built in memory has no resource id and is recorded as 0.
    EXPECT_EQ(h[0]["template"], 0);
}

// Ends on OK and Cancel, as dialogs do.
INT_PTR CALLBACK Plain(HWND dlg, UINT m, WPARAM w, LPARAM) {
    if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
        EndDialog(dlg, LOWORD(w));
        return TRUE;
    }
    // TRUE for WM_INITDIALOG leaves the first focus to the dialog manager; other messages fall
    // through to default handling.
    return m == WM_INITDIALOG;
}

// In this process too, when no Script watches: matching, failures and the
// history per case.
TEST_F(ScriptFileTest, RulesMatchAndFailuresAreRecorded) {
    // One dialog serves all dialog cases: an edit field 10, OK, Cancel, and a disabled button 7
    // for the case in which a click must be refused.
    TemplateBuilder t(false, WS_POPUP | WS_CAPTION | DS_SETFONT, u"Numbers", 120, 60);
    t.item(u"Edit", 10, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 5, 60, 12, u"");
    t.item(u"Button", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 5, 30, 40, 14,
           u"OK");
    t.item(u"Button", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 50, 30, 40, 14, u"Cancel");
    t.item(u"Button", 7, WS_CHILD | WS_VISIBLE | WS_DISABLED, 95, 30, 20, 14, u"Off");
    auto dialog = [&] { return DialogBoxIndirectParamW(nullptr, t.get(), nullptr, Plain, 0); };
    // The cast gives the box the same result type as the dialog, so that both fit the show member
    // below.
    auto box = [] { return INT_PTR(MessageBoxW(nullptr, u"Replace it?", u"Files", MB_YESNO)); };
    struct Case {
        const char* label;
        const char* script;
        std::function<INT_PTR()> show;
        INT_PTR result;
        const char* answeredBy;
        const char* failure;  // part of the first failure recorded, or nullptr
        // What the history file held before, not a history: kept aside whole.
        const char* before = nullptr;
        // What an earlier move kept aside: it stays, the new one beside it.
        const char* keptBefore = nullptr;
    };
    // Unanswered windows differ by kind: a dialog returns -1 and a box 0. Where a rule matched but
    // its actions did not end the window, the result is IDCANCEL, still counted as answered by the
    // script, with a failure that gives the reason.
    const Case cases[] = {
        {"by caption", R"({"dialogs": [{"caption": "Numbers", "actions": [{"click": 1}]}]})",
         dialog, IDOK, "script", nullptr},
        {"the first rule that matches",
         R"({"dialogs": [{"caption": "Numbers", "actions": [{"click": 2}]},
                         {"caption": "Numbers", "actions": [{"click": 1}]}]})",
         dialog, IDCANCEL, "script", nullptr},
        {"a template id does not match a template in memory",
         R"({"dialogs": [{"template": 300, "caption": "Numbers", "actions": [{"click": 1}]}]})",
         dialog, -1, "nobody", nullptr},
        {"left open",
         R"({"dialogs": [{"caption": "Numbers", "actions": [{"type": 10, "text": "5"}]}]})", dialog,
         IDCANCEL, "script", "left open by its script"},
        {"a disabled button refuses",
         R"({"dialogs": [{"caption": "Numbers", "actions": [{"click": 7}]}]})", dialog, IDCANCEL,
         "script", "is disabled"},
        {"a message box by its text",
         R"({"messageBoxes": [{"match": "Replace", "answer": "IDNO"}]})", box, IDNO, "script",
         nullptr},
        {"by its caption, as a number", R"({"messageBoxes": [{"match": "Files", "answer": 6}]})",
         box, IDYES, "script", nullptr},
        {"a button the box lacks", R"({"messageBoxes": [{"match": "Files", "answer": "IDOK"}]})",
         box, IDCANCEL, "script", "no such control"},
        {"unscripted", R"({})", box, 0, "nobody", nullptr},
        {"an unreadable script answers nothing", R"({"dialog": []})", box, 0, "nobody",
         "unreadable script: script.dialog: unknown field"},
        {"a history file that is no history", R"({})", box, 0, "nobody", nullptr,
         "my notes, {not JSON}\n"},
        {"a second one, the first kept aside before", R"({})", box, 0, "nobody", nullptr,
         "my next notes\n", "my notes, {not JSON}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The history grows with each window, so it is removed to leave exactly one entry per
        // case. The files kept aside go too, or the next one would get a different name.
        std::remove(history.c_str());
        std::remove((history + ".unreadable").c_str());
        std::remove((history + ".unreadable.2").c_str());
        // Laid down before anything is shown, since the history file is looked at when the window
        // is recorded.
        if (c.keptBefore) std::ofstream(history + ".unreadable") << c.keptBefore;
        if (c.before) std::ofstream(history) << c.before;
        WriteScript(c.script);
        EXPECT_EQ(c.show(), c.result);
        Json h = History();
        ASSERT_EQ(h.size(), 1u) << h.dump(2);
        EXPECT_EQ(h[0]["result"], c.result);
        EXPECT_EQ(h[0]["answeredBy"], c.answeredBy);
        if (c.failure) {
            ASSERT_FALSE(h[0]["failures"].empty()) << h[0].dump(2);
            // Only a part of the first failure is compared, so the wording around it may change.
            EXPECT_NE(h[0]["failures"][0].get<std::string>().find(c.failure), std::string::npos)
                << h[0]["failures"][0];
        } else {
            EXPECT_TRUE(h[0]["failures"].empty()) << h[0]["failures"].dump();
        }
        // A missing file reads as an empty string, which differs from the expected text and so
        // fails the comparison.
        auto kept = [](const std::string& name) {
            std::ifstream in(name);
            std::stringstream aside;
            aside << in.rdbuf();
            return aside.str();
        };
        if (c.before) {
            // The first free name is taken: ".unreadable" normally, ".unreadable.2" when an
            // earlier file already has that name.
            EXPECT_EQ(kept(history + (c.keptBefore ? ".unreadable.2" : ".unreadable")), c.before);
        }
        if (c.keptBefore) {
            EXPECT_EQ(kept(history + ".unreadable"), c.keptBefore);
        }
        // The failures were provoked on purpose and must not reach the next case.
        ui::ClearFailures();
    }
}

// Nested modal windows are recorded in the order shown.
TEST_F(ScriptFileTest, NestedWindowsInTheOrderShown) {
    // Static because the dialog procedure is a lambda turned into a plain function pointer, which
    // cannot capture a local variable.
    static INT_PTR inner;
    TemplateBuilder t(false, WS_POPUP | WS_CAPTION | DS_SETFONT, u"Outer", 120, 60);
    t.item(u"Button", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 30, 40, 14, u"OK");
    WriteScript(R"({"dialogs": [{"caption": "Outer", "actions": [{"click": 1}]}],
                    "messageBoxes": [{"match": "Sure", "answer": "IDOK"}]})");
    INT_PTR r = DialogBoxIndirectParamW(
        nullptr, t.get(), nullptr,
        [](HWND dlg, UINT m, WPARAM w, LPARAM) -> INT_PTR {
            // The script's click on OK arrives here and opens the box while the dialog is still
            // up. The box rule answers it, and only then does the dialog end, with 42 to tell its
            // result from a button id.
            if (m == WM_COMMAND && LOWORD(w) == IDOK) {
                inner = MessageBoxW(dlg, u"Sure?", u"Check", MB_OKCANCEL);
                EndDialog(dlg, 42);
                return TRUE;
            }
            return m == WM_INITDIALOG;
        },
        0);
    EXPECT_EQ(r, 42);
    EXPECT_EQ(inner, IDOK);
    Json h = History();
    ASSERT_EQ(h.size(), 2u);
    // The dialog comes first although the box ended before it, so an entry's place is fixed when
    // its window is shown, and its result is filled in later.
    EXPECT_EQ(h[0]["caption"], "Outer");
    EXPECT_EQ(h[0]["result"], 42);
    EXPECT_EQ(h[1]["caption"], "Check");
    EXPECT_EQ(h[1]["result"], IDOK);
}

// A pre-filled field (the focus on it, its text selected, as a prompt
// opens) set as a user sets it: "replace" gives the same text however often
// it runs, an empty text empties it; "type" adds to what the first left.
TEST_F(ScriptFileTest, ReplaceSetsAPrefilledField) {
    // Static so that the captureless procedure below can hand the text out.
    static std::u16string atOk;
    TemplateBuilder t(false, WS_POPUP | WS_CAPTION | DS_SETFONT, u"Prompt", 120, 60);
    // The field starts with "1", so a result of "13" or "31" would show that the old text had not
    // been replaced.
    t.item(u"Edit", 10, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 5, 60, 12, u"1");
    t.item(u"Button", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 30, 40, 14, u"OK");
    auto proc = [](HWND dlg, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m == WM_COMMAND && LOWORD(w) == IDOK) {
            WCHAR text[32] = {};
            // Read before EndDialog, while the edit field still exists.
            GetDlgItemTextW(dlg, 10, text, 32);
            atOk = text;
            EndDialog(dlg, IDOK);
            return TRUE;
        }
        return m == WM_INITDIALOG;
    };
    struct Case {
        const char* label;
        const char* actions;
        std::u16string text;
    };
    // In the last case the first "type" overwrites the selected "1" and leaves "3"; the second
    // finds nothing selected and adds to it, giving "33". "replace" run twice stays at "3".
    const Case cases[] = {
        {"replace", R"({"replace": 10, "text": "3"})", u"3"},
        {"replace twice", R"({"replace": 10, "text": "3"}, {"replace": 10, "text": "3"})", u"3"},
        {"replace with nothing", R"({"replace": 10, "text": ""})", u""},
        {"type twice", R"({"type": 10, "text": "3"}, {"type": 10, "text": "3"})", u"33"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::remove(history.c_str());
        // A mark no case expects. Without it the case that empties the field would also pass if
        // the procedure had never seen OK.
        atOk = u"?";
        // OK ends it after the case's actions.
        WriteScript(std::string(R"({"dialogs": [{"caption": "Prompt", "actions": [)") + c.actions +
                    R"(, {"click": 1}]}]})");
        EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.get(), nullptr, proc, 0), IDOK);
        EXPECT_EQ(atOk, c.text);
        Json h = History();
        ASSERT_EQ(h.size(), 1u) << h.dump(2);
        EXPECT_TRUE(h[0]["failures"].empty()) << h[0]["failures"].dump();
    }
}

// Outside tests, what nobody answers gets the configured answer, and is
// recorded as such; without one it ends unanswered. Nothing waits.
TEST_F(ScriptFileTest, UnattendedAnswersPerSetting) {
    // Filled by the stubborn procedure, which cannot capture; it shows which command reached the
    // procedure.
    static std::string seen;
    TemplateBuilder t(false, WS_POPUP | WS_CAPTION | DS_SETFONT, u"Plain", 120, 60);
    t.item(u"Button", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 30, 40, 14, u"OK");
    auto dialog = [&](DLGPROC proc) {
        // proc is copied because it is a parameter and gone when the lambda runs. t may be held by
        // reference, as it outlives the cases.
        return [&t, proc] { return DialogBoxIndirectParamW(nullptr, t.get(), nullptr, proc, 0); };
    };
    // A procedure that notes the command and stays open.
    DLGPROC stubborn = [](HWND, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m == WM_COMMAND) seen += "command " + std::to_string(LOWORD(w));
        // Claims WM_COMMAND as handled without calling EndDialog, so the dialog has to be ended
        // from outside.
        return m == WM_INITDIALOG || m == WM_COMMAND;
    };
    auto box = [](UINT flags) {
        return [flags] { return INT_PTR(MessageBoxW(nullptr, u"Go on?", u"Question", flags)); };
    };
    struct Case {
        const char* label;
        const char* setting;
        std::function<INT_PTR()> show;
        INT_PTR result;
        const char* answeredBy;
        const char* seen;
    };
    // A configured button that the box lacks falls back to the box's default: IDCANCEL on a Yes/No
    // box with MB_DEFBUTTON2 gives IDNO. Box and dialog settings are separate, and neither answers
    // for the other kind.
    const Case cases[] = {
        {"no setting: a box ends unanswered", "", box(MB_OKCANCEL), 0, "nobody", ""},
        {"no setting: a dialog too", "", dialog(Plain), -1, "nobody", ""},
        {"a box's Cancel", "ui.unattended.msgbox = IDCANCEL", box(MB_OKCANCEL), IDCANCEL,
         "unattended", ""},
        {"a button the box lacks: its default", "ui.unattended.msgbox = IDCANCEL",
         box(MB_YESNO | MB_DEFBUTTON2), IDNO, "unattended", ""},
        {"the first button", "ui.unattended.msgbox = first", box(MB_YESNOCANCEL | MB_DEFBUTTON2),
         IDYES, "unattended", ""},
        {"the default button", "ui.unattended.msgbox = default",
         box(MB_YESNOCANCEL | MB_DEFBUTTON2), IDNO, "unattended", ""},
        {"a button by number", "ui.unattended.msgbox = 7", box(MB_YESNO), IDNO, "unattended", ""},
        {"the box's answer is not a dialog's", "ui.unattended.msgbox = IDOK", dialog(Plain), -1,
         "nobody", ""},
        {"a dialog's Cancel, as its procedure does it", "ui.unattended.dialog = IDCANCEL",
         dialog(Plain), IDCANCEL, "unattended", ""},
        {"a procedure that stays open is ended", "ui.unattended.dialog = IDOK", dialog(stubborn),
         IDOK, "unattended", "command 1"},
        {"the dialog's answer is not a box's", "ui.unattended.dialog = IDOK", box(MB_OKCANCEL), 0,
         "nobody", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from a fresh environment, which is why ui.script is set again together
        // with the case's own setting.
        winplat::test::ResetEnvironment();
        // This test writes no script file. The setting is still needed, because the history is
        // kept beside the path it names.
        ASSERT_TRUE(winplat::test::ApplySettings(std::string("ui.script = C:\\ui\\script.json\n") +
                                                 c.setting));
        std::remove(history.c_str());
        seen.clear();
        // Cleared so that an ERROR_TIMEOUT left by the case before cannot satisfy the check below.
        SetLastError(0);
        EXPECT_EQ(c.show(), c.result);
        if (std::string(c.answeredBy) == "nobody") {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
        }
        // For the stubborn procedure this is "command 1": it got the OK command once and had its
        // chance before the dialog was ended with IDOK.
        EXPECT_EQ(seen, c.seen);
        Json h = History();
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0]["result"], c.result);
        EXPECT_EQ(h[0]["answeredBy"], c.answeredBy);
    }
    // Settings that cannot be read are refused.
    for (const char* bad : {"ui.unattended.msgbox = maybe", "ui.unattended.dialog = first",
                            "ui.unattended.dialog = -1"}) {
        SCOPED_TRACE(bad);
        // "first" is accepted for message boxes but not for dialogs, so the two settings have
        // different sets of values.
        EXPECT_FALSE(winplat::test::ApplySettings(bad));
    }
}

// A rule answers a bounded number of windows in a process: a question asked
// again whenever it is answered (a retry) ends where a person would stop,
// saying why, with the configured unattended answer or none.
TEST_F(ScriptFileTest, ARuleAnswersAtMostItsTimes) {
    // Asks the same question n times whatever the answer is, and collects the results in order.
    auto boxes = [](int n) {
        std::vector<INT_PTR> got;
        for (int i = 0; i < n; ++i)
            got.push_back(MessageBoxW(nullptr, u"Try again?", u"Printing Error", MB_YESNO));
        return got;
    };
    TemplateBuilder t(false, WS_POPUP | WS_CAPTION | DS_SETFONT, u"Again", 120, 60);
    t.item(u"Button", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 30, 40, 14, u"OK");
    auto dialogs = [&t](int n) {
        std::vector<INT_PTR> got;
        for (int i = 0; i < n; ++i)
            got.push_back(DialogBoxIndirectParamW(nullptr, t.get(), nullptr, Plain, 0));
        return got;
    };
    // The windows split at answered: those before it get answer from the script, those from it on
    // get rest. With five boxes and "times" 3, that is Yes, Yes, Yes, No, No.
    struct Case {
        const char* label;
        const char* script;
        const char* setting;
        std::function<std::vector<INT_PTR>()> show;
        size_t answered;  // windows the script answered with `answer`; the rest got `rest`
        INT_PTR answer, rest;
        const char* failure;
    };
    // Without "times" a rule stops after ten, so of twelve boxes the last two end unanswered with
    // 0. The failure names the rule by its list and index, as in messageBoxes[0].
    const Case cases[] = {
        {"a box rule's times", R"({"messageBoxes": [{"match": "again", "answer": "IDYES",
                                   "times": 3}]})",
         "ui.unattended.msgbox = IDNO", [&] { return boxes(5); }, 3, IDYES, IDNO,
         "the script's messageBoxes[0] has answered the 3 windows it may in this process"},
        {"ten without times", R"({"messageBoxes": [{"match": "again", "answer": "IDYES"}]})", "",
         [&] { return boxes(12); }, 10, IDYES, 0, "messageBoxes[0] has answered the 10 windows"},
        {"a dialog rule's times",
         R"({"dialogs": [{"caption": "Again", "actions": [{"click": 1}], "times": 2}]})",
         "ui.unattended.dialog = IDCANCEL", [&] { return dialogs(3); }, 2, IDOK, IDCANCEL,
         "the script's dialogs[0] has answered the 2 windows it may in this process (its "
         "\"times\"): dialog \"Again\" is not answered by the script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        winplat::test::ResetEnvironment();
        ASSERT_TRUE(winplat::test::ApplySettings(std::string("ui.script = C:\\ui\\script.json\n") +
                                                 c.setting));
        std::remove(history.c_str());
        WriteScript(c.script);
        const std::vector<INT_PTR> got = c.show();
        Json h = History();
        // Windows past the limit are recorded too, so the history has as many entries as windows
        // were shown.
        ASSERT_EQ(h.size(), got.size()) << h.dump(2);
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            const bool byScript = i < c.answered;
            EXPECT_EQ(got[i], byScript ? c.answer : c.rest);
            // A nonzero rest can only come from the configured unattended answer; 0 means that
            // none was set and the box ended unanswered.
            EXPECT_EQ(h[i]["answeredBy"], byScript ? "script" : c.rest ? "unattended" : "nobody");
            if (byScript) {
                EXPECT_TRUE(h[i]["failures"].empty()) << h[i].dump(2);
            } else {
                // Each window past the limit carries the reason, not just the first one, and it
                // does so even when the unattended setting answered it.
                ASSERT_FALSE(h[i]["failures"].empty()) << h[i].dump(2);
                EXPECT_NE(h[i]["failures"][0].get<std::string>().find(c.failure), std::string::npos)
                    << h[i]["failures"][0];
            }
        }
        ui::ClearFailures();
    }
    // A script rewritten is a new script, its rules counted afresh.
    winplat::test::ResetEnvironment();
    ASSERT_TRUE(winplat::test::ApplySettings("ui.script = C:\\ui\\script.json"));
    // With one answer allowed, the second box gets 0. Writing the file again starts the count
    // over, so the next pair is IDYES and 0 instead of two zeros.
    WriteScript(R"({"messageBoxes": [{"match": "again", "answer": "IDNO", "times": 1}]})");
    EXPECT_EQ(boxes(2), (std::vector<INT_PTR>{IDNO, 0}));
    WriteScript(R"({"messageBoxes": [{"match": "again", "answer": "IDYES", "times": 1}]})");
    EXPECT_EQ(boxes(2), (std::vector<INT_PTR>{IDYES, 0}));
    ui::ClearFailures();
}

// The script file the setting names, checked before anything is shown.
TEST_F(ScriptFileTest, TheNamedScriptFileIsChecked) {
    struct Case {
        const char* label;
        const char* setting;
        const char* script;  // nullptr: no file
        const char* error;   // nullptr: accepted
    };
    // Naming no script is accepted, but a named one must be readable, lie within the sandbox and
    // parse. The messages for the file and its content name the setting, so a user knows where to
    // look.
    const Case cases[] = {
        {"none named", "", nullptr, nullptr},
        {"a script", "ui.script = C:\\ui\\script.json", "{}", nullptr},
        {"missing", "ui.script = C:\\ui\\none.json", nullptr,
         "the script file C:\\ui\\none.json (setting ui.script) cannot be read"},
        {"a folder", "ui.script = C:\\ui", nullptr, "cannot be read"},
        {"no script", "ui.script = C:\\ui\\script.json", "{\"dialog\": []}",
         "(setting ui.script) is no script: script.dialog: unknown field"},
        {"outside the sandbox", "ui.script = \\\\server\\share\\x.json", nullptr,
         "cannot be mapped into the sandbox"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        winplat::test::ResetEnvironment();
        ASSERT_TRUE(winplat::test::ApplySettings(c.setting));
        // Removes what an earlier case wrote, so that a case only finds a script it brought
        // itself.
        std::remove(script.c_str());
        if (c.script) WriteScript(c.script);
        // Acceptance must leave the caller's string alone, which an empty start value could not
        // show.
        std::string error = "sentinel";
        EXPECT_EQ(ui::CheckScriptFile(&error), c.error == nullptr);
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "sentinel");
        }
    }
}

// A plain TEST without the fixture: only text is parsed, so it needs no sandbox, setting or
// window.
TEST(ScriptFileText, RefusedScriptsNameTheirField) {
    struct Case {
        const char* label;
        const char* json;
        const char* error;  // nullptr: accepted
    };
    // The refusals give the path to the field, such as dialogs[0].actions[0].index. Some limits
    // sit next to accepted values: "times" may be 1 or 1000 but not 0 or 1001, and -1 is refused
    // as an index but accepted as data. The lone byte C3 begins a two-byte UTF-8 sequence that is
    // not completed, so the whole text counts as no JSON.
    const Case cases[] = {
        {"everything", R"({"dialogs": [{"template": 300, "caption": "A", "comment": "x",
           "actions": [{"click": 1}, {"type": 2, "text": "t"}, {"replace": 2, "text": ""},
                       {"select": 3, "text": "A4"},
                       {"select": 3, "index": 0}, {"select": 3, "data": -1}]}],
           "messageBoxes": [{"match": "m", "answer": "IDRETRY"}]})",
         nullptr},
        {"empty", "{}", nullptr},
        {"not JSON", "{", "script: not JSON"},
        {"not an object", "[]", "script: must be an object"},
        {"unknown key", R"({"boxes": []})", "script.boxes: unknown field"},
        {"dialogs not a list", R"({"dialogs": {}})", "dialogs: must be a list"},
        {"neither template nor caption", R"({"dialogs": [{"actions": []}]})",
         "dialogs[0]: needs a template or caption"},
        {"template out of range", R"({"dialogs": [{"template": 70000}]})",
         "dialogs[0].template: out of range"},
        {"caption not text", R"({"dialogs": [{"caption": 5}]})",
         "dialogs[0].caption: must be a UTF-8 text"},
        {"two verbs", R"({"dialogs": [{"caption": "A", "actions": [{"click": 1, "type": 2}]}]})",
         "dialogs[0].actions[0]: needs one of click, type, replace, select or device"},
        {"type and replace",
         R"({"dialogs": [{"caption": "A", "actions": [{"type": 1, "replace": 1, "text": ""}]}]})",
         "dialogs[0].actions[0]: needs one of click, type, replace, select or device"},
        {"device events",
         R"({"dialogs": [{"template": 101, "actions": [{"device": "arrival"},
             {"device": "removal"}, {"device": "nodes"}, {"device": "devmode"}]}]})",
         nullptr},
        {"unknown device event",
         R"({"dialogs": [{"template": 101, "actions": [{"device": "plugged"}]}]})",
         "dialogs[0].actions[0].device: must be arrival, removal, nodes or devmode"},
        {"device event with more",
         R"({"dialogs": [{"template": 101, "actions": [{"device": "nodes", "text": "x"}]}]})",
         "dialogs[0].actions[0]: a device action takes nothing more"},
        {"type without text", R"({"dialogs": [{"caption": "A", "actions": [{"type": 2}]}]})",
         "dialogs[0].actions[0]: type takes a text"},
        {"replace without text", R"({"dialogs": [{"caption": "A", "actions": [{"replace": 2}]}]})",
         "dialogs[0].actions[0]: replace takes a text"},
        {"select without what", R"({"dialogs": [{"caption": "A", "actions": [{"select": 2}]}]})",
         "dialogs[0].actions[0]: select takes one of text, index or data"},
        {"click with more",
         R"({"dialogs": [{"caption": "A", "actions": [{"click": 2, "text": "x"}]}]})",
         "dialogs[0].actions[0]: a click takes nothing more"},
        {"negative index",
         R"({"dialogs": [{"caption": "A", "actions": [{"select": 2, "index": -1}]}]})",
         "dialogs[0].actions[0].index: out of range"},
        {"box without answer", R"({"messageBoxes": [{"match": "m"}]})",
         "messageBoxes[0]: needs match and answer"},
        {"unknown answer", R"({"messageBoxes": [{"match": "m", "answer": "IDMAYBE"}]})",
         "messageBoxes[0].answer: must be a button id"},
        {"bad UTF-8", "{\"messageBoxes\": [{\"match\": \"\xC3\", \"answer\": 1}]}",
         "script: not JSON"},
        {"times", R"({"dialogs": [{"caption": "A", "times": 1000}],
                      "messageBoxes": [{"match": "m", "answer": 1, "times": 1}]})",
         nullptr},
        {"no times at all", R"({"messageBoxes": [{"match": "m", "answer": 1, "times": 0}]})",
         "messageBoxes[0].times: out of range"},
        {"times past the most", R"({"dialogs": [{"caption": "A", "times": 1001}]})",
         "dialogs[0].times: out of range"},
        {"times as text", R"({"messageBoxes": [{"match": "m", "answer": 1, "times": "3"}]})",
         "messageBoxes[0].times: must be an integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        // Called for accepted scripts too, where the error text is only printed if the check
        // unexpectedly fails.
        bool ok = ui::CheckScriptText(c.json, &error);
        if (!c.error) {
            EXPECT_TRUE(ok) << error;
        } else {
            EXPECT_FALSE(ok);
            // A part of the message is enough, as some expected texts leave out the "script."
            // prefix.
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

}  // namespace
