// The print-time prompt exports, loaded from the driver folder and driven in
// this process as a user would drive their dialogs (the test surface's
// Script): what each shows, what it checks and what comes back in the
// records. Every case runs on both forms of the dialogs: the UI library's
// dialog procedures, and the x86 build's dialog classes behind the same
// exports in a test library of this build.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pclscript/common/driverfiles.h"
#include "pclscript/tests/driver_test_util.h"
#include "pclscript/tests/model_variants.h"
#include "jobprompt/prompt.h"
#include "uispec/shared/jobinfo_block.h"
#include "winplat/services_testing.h"
#include "winplat/testing.h"
#include "winplat/ui_testing.h"

namespace {

namespace ui = winplat::test::ui;
using jobinfo::DeptPromptRecord;
using jobinfo::JobInfoRecord;
using jobinfo::JobTypeRecord;
using pclscript::test::PrinterSandbox;

// GetProcAddress hands back an untyped pointer, so nothing checks these four signatures against
// the exports; a changed parameter list or calling convention has to be changed here by hand. The
// records are read as the question and written back as the answer.
typedef BOOL(WINAPI* PFN_JobType)(HANDLE, const ModelSpecFile*, JobTypeRecord*);
typedef BOOL(WINAPI* PFN_Dept)(HANDLE, const ModelSpecFile*, DeptPromptRecord*);
typedef BOOL(WINAPI* PFN_Ext)(HANDLE, const ModelSpecFile*, JobTypeRecord*, JobInfoRecord*,
                              DeptPromptRecord*);
typedef BOOL(WINAPI* PFN_Info)(HANDLE, const ModelSpecFile*, JobInfoRecord*);

// Which dialogs answer: the UI library's own, or the x86 dialog classes.
enum class Form { kX64, kX86 };

// Where the prompts' tests put the x86 test library in their sandbox.
constexpr char16_t kX86LibraryPath[] = u"C:\\x86prompt\\X86PROMPT.DLL";

// The prompt exports of a printer over a sample model or a variant of one.
class Prompts {
  public:
    // With bytes null, dataFile names a sample model; a compiled variant comes with an empty name
    // and its bytes instead. The sandbox has to exist before the body runs, since both the model
    // image and the driver module are obtained through its printer.
    Prompts(Form form, const std::string& dataFile, const std::vector<uint8_t>* bytes = nullptr)
        : sandbox_(dataFile, bytes) {
        image_ = pclscript::ReadDriverDataFile(sandbox_.printer());
        if (form == Form::kX64) {
            ui_ = pclscript::LoadDriverModule(sandbox_.printer(), image_, pclscript::kUiLibrary);
            path_ = winplat::test::DriverFolderPath() + u"\\R4KTUI36.DLL";
        } else {
            const std::filesystem::path dir = winplat::test::HostPathOf(u"C:\\x86prompt");
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            // The error code of the folder creation is overwritten here, but a missing folder
            // makes the copy fail too, so the one check after it covers both steps. The host file
            // is a .so while the load asks for X86PROMPT.DLL in the same folder, so the two base
            // names have to stay equal.
            std::filesystem::copy_file(X86_PROMPT_LIBRARY, dir / "X86PROMPT.so",
                                       std::filesystem::copy_options::overwrite_existing, ec);
            EXPECT_FALSE(ec) << ec.message();
            ui_ = LoadLibraryW(kX86LibraryPath);
            path_ = kX86LibraryPath;
        }
        // A constructor cannot use ASSERT_NE, which returns from the function. After a failed load
        // the object therefore lives on with a null ui_, Get answers null, and a test has to check
        // the pointer before calling it.
        EXPECT_NE(ui_, nullptr);
    }
    // Runs before the members are destroyed, so the library is unloaded and the image freed while
    // the sandbox is still there. Function pointers from Get and the pointer from image() are dead
    // after this.
    ~Prompts() {
        if (ui_) FreeLibrary(ui_);
        if (image_) GlobalFree(image_);
    }
    // The caller picks F, one of the PFN_ types, to match the name; a wrong pairing compiles and
    // fails only in the call. Null means that the library did not load or has no such export.
    template <class F>
    F Get(const char* name) const {
        return ui_ ? reinterpret_cast<F>(GetProcAddress(ui_, name)) : nullptr;
    }
    HANDLE printer() const { return sandbox_.printer(); }
    const ModelSpecFile* image() const { return image_; }
    // The library's Windows path.
    const std::u16string& path() const { return path_; }

  private:
    // Declared first so that it is built before the other members and destroyed after them.
    PrinterSandbox sandbox_;
    // Owned here and released with GlobalFree; the exports merely borrow it.
    ModelSpecFile* image_ = nullptr;
    HMODULE ui_ = nullptr;
    std::u16string path_;
};

// Holds no state: each test builds its own Prompts from GetParam(), so one test body serves both
// forms.
class PrintTimePrompts : public ::testing::TestWithParam<Form> {};

// A job-type record with its ask field set to 1, so that a prompt has something to ask. Both
// strings start zeroed and take 31 bytes at most, so a longer value is cut and still ends in a
// zero.
JobTypeRecord JobType(WORD type, const char* user = "", const char* password = "") {
    JobTypeRecord r{72, type, 1, {}, {}};
    std::strncpy(r.userId, user, 31);
    std::strncpy(r.password, password, 31);
    return r;
}

// Compiles a sample model after f has edited its JSON. Prompts takes the result by address, so the
// tests keep it in a local declared before the Prompts.
std::vector<uint8_t> Variant(const char* model,
                             const std::function<void(pclscript::test::Json&)>& f) {
    return pclscript::test::CompileVariant(model, f);
}

TEST_P(PrintTimePrompts, JobTypeIds) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    Prompts p(GetParam(), "LX4535.SPC");
    auto ask = p.Get<PFN_JobType>("uiInputJobSpoolUserPwdInfo");
    ASSERT_NE(ask, nullptr);
    {
        SCOPED_TRACE("secure mailbox: the box, then the PIN, digits only, 8 at most");
        // The export runs its dialog modally and does not return until the dialog ends, so the
        // handler has to be registered before the call; it then runs from inside that call.
        ui::Script script;
        // Kept outside the handler because the control is gone once the call returns: the style
        // must be read while the dialog is up and is compared afterwards.
        HWND pin = nullptr;
        LONG_PTR style = 0;
        script.OnDialog(1350, [&](HWND d, const ui::Modal& m) {
            EXPECT_EQ(m.caption, u"Secure Mailbox");
            pin = ui::Find(d, 1354);
            style = GetWindowLongPtrW(pin, GWL_STYLE);
            EXPECT_TRUE(IsWindowVisible(ui::Find(d, 1352)));
            EXPECT_FALSE(IsWindowVisible(ui::Find(d, 23)));
            // The record brings BOX and old along, so each field is cleared before typing;
            // otherwise the typed text could be added to what the dialog filled in.
            SetWindowTextW(ui::Find(d, 1352), u"");
            ui::Type(ui::Find(d, 1352), u"B-_12");
            SetWindowTextW(pin, u"");
            // Traced: 7319 goes in, the letter is dropped, 0542 brings the field to 8 digits, and
            // the last three 9s no longer fit, which leaves 73190542.
            ui::Type(pin, u"7319a0542999");
            EXPECT_EQ(ui::Text(pin), u"73190542");
            ui::Click(ui::Find(d, IDOK));
        });
        JobTypeRecord r = JobType(3, "BOX", "old");
        EXPECT_TRUE(ask(p.printer(), p.image(), &r));
        EXPECT_NE(style & ES_NUMBER, 0);
        EXPECT_STREQ(r.password, "73190542");
        EXPECT_STREQ(r.userId, "B-_12");
    }
    {
        SCOPED_TRACE("Cancel keeps the record");
        ui::Script script;
        script.OnDialog(1350, [](HWND d, const ui::Modal&) {
            // Typed text must be in the field before Cancel, or an unchanged record would prove
            // nothing.
            ui::Type(ui::Find(d, 1354), u"1111");
            ui::Click(ui::Find(d, IDCANCEL));
        });
        JobTypeRecord r = JobType(3, "BOX", "old");
        EXPECT_FALSE(ask(p.printer(), p.image(), &r));
        EXPECT_STREQ(r.password, "old");
        EXPECT_STREQ(r.userId, "BOX");
    }
    {
        SCOPED_TRACE("mailbox: a short ID is refused with 6237, then taken");
        ui::Script script;
        // The answer has to be waiting before the handler clicks OK, because the warning opens
        // inside that click and the handler goes on only after it has been closed.
        script.OnMessageBox(u"Please enter a 8 digit User ID.", IDOK);
        script.OnDialog(1350, [&](HWND d, const ui::Modal&) {
            HWND id = ui::Find(d, 1352);
            ui::Type(id, u"ab12");
            ui::Click(ui::Find(d, IDOK));
            // After the refusal the focus has to be back in the field at fault, in both forms.
            EXPECT_EQ(GetFocus(), id);
            if (GetParam() == Form::kX86) {
                // The x86 dialog selects the refused text.
                DWORD from = 9, to = 9;
                // Both variables start at 9, a value that neither end of the selection can have in
                // a four-character text, so a message that wrote nothing would show up as a
                // failure.
                SendMessageW(id, EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                             reinterpret_cast<LPARAM>(&to));
                EXPECT_EQ(from, 0u);
                EXPECT_EQ(to, 4u);
            }
            // Moves the caret behind ab12 and drops any selection. Without it, typing in the x86
            // form would replace the selected text and leave cd34, again too short; with it the
            // field becomes ab12cd34, which is 8 characters.
            SendMessageW(id, EM_SETSEL, 4, 4);
            ui::Type(id, u"cd34");
            ui::Click(ui::Find(d, IDOK));
        });
        JobTypeRecord r = JobType(2);
        EXPECT_TRUE(ask(p.printer(), p.image(), &r));
        EXPECT_STREQ(r.userId, "ab12cd34");
        // The returned ID alone would not show that the short one was refused, so the history is
        // searched for the warning itself.
        bool warned = false;
        for (const ui::Modal& m : script.History())
            if (m.messageBox && m.text == u"Please enter a 8 digit User ID.") warned = true;
        EXPECT_TRUE(warned);
    }
    {
        SCOPED_TRACE("the ask bit clear: nothing at all");
        ui::Script script;
        JobTypeRecord r = JobType(2, "U1");
        // With ask at 0 the call succeeds at once and leaves U1 in place, in contrast to the next
        // case, where the record asks but the model does not and the IDs are emptied.
        r.ask = 0;
        EXPECT_TRUE(ask(p.printer(), p.image(), &r));
        EXPECT_STREQ(r.userId, "U1");
    }
    {
        SCOPED_TRACE("nothing asked: no dialog, IDs emptied with 0x40");
        const auto v = Variant("lx4535.json", [](pclscript::test::Json& j) {
            j["jobMailbox"]["flags"] = "0x1d1";  // asks neither, 0x40
        });
        Prompts q(GetParam(), "", &v);
        ui::Script script;  // any dialog would fail the test
        JobTypeRecord r = JobType(2, "U1", "P1");
        EXPECT_TRUE(q.Get<PFN_JobType>("uiInputJobSpoolUserPwdInfo")(q.printer(), q.image(), &r));
        EXPECT_STREQ(r.userId, "");
        EXPECT_STREQ(r.password, "");
        EXPECT_TRUE(script.History().empty());
    }
}

TEST_P(PrintTimePrompts, DepartmentId) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    // One row per way through the department dialog. With clicks at 2, the first OK is expected to
    // be refused and the handler makes a second try.
    struct Case {
        const char* label;
        const char* deptFlags;  // id 63's flag word
        std::u16string typed;
        std::vector<std::pair<std::u16string, int>> boxes;  // message box text piece, answer
        int clicks;                                         // OK clicks
        const char* result;
        UINT boxFlags;  // of the first message box
    } cases[] = {
        {"typed and taken", "0x51", u"4711", {}, 1, "4711", 0},
        {"empty, accepted silently with 0x02", "0x53", u"", {}, 1, "", 0},
        {"empty: No keeps the dialog, Yes stores it empty",
         "0x51",
         u"",
         {{u"Dept. ID", IDNO}},
         2,
         "",
         MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2},
        {"a rule failure: 6234 with OK only",
         "0x51",
         u"47a",
         {{u"Dept. ID", IDOK}},
         2,
         "",
         MB_ICONWARNING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Under these rules 4711 passes, while 47a fails twice over: it holds a letter and has
        // three characters instead of four. The flag word varies by row; 0x53 is 0x51 plus the
        // 0x02 bit that lets an empty ID through without a question.
        const auto v = Variant("lx4535.json", [&](pclscript::test::Json& j) {
            j["deptCode"]["flags"] = c.deptFlags;
            j["deptCode"]["ruleFlags"] = "0x1005";  // digits, the whole length
            j["deptCode"]["maxLength"] = 4;
        });
        Prompts p(GetParam(), "", &v);
        auto ask = p.Get<PFN_Dept>("uiInputDeptCodeInfo");
        ASSERT_NE(ask, nullptr);
        ui::Script script;
        int boxes = 0;
        for (const auto& [text, answer] : c.boxes) script.OnMessageBox(text, answer);
        script.OnDialog(1360, [&](HWND d, const ui::Modal&) {
            HWND edit = ui::Find(d, 1362);
            // Cancel is disabled in this dialog, so the handler can leave it only through an
            // accepted OK.
            EXPECT_FALSE(IsWindowEnabled(ui::Find(d, IDCANCEL)));
            // Escape does nothing here.
            ui::Key(edit, VK_ESCAPE);
            EXPECT_TRUE(IsWindow(d));
            SetWindowTextW(edit, u"");
            ui::Type(edit, c.typed);
            ui::Click(ui::Find(d, IDOK));
            if (c.clicks > 1) {
                EXPECT_TRUE(IsWindow(d));
                // The second try: Yes for an empty ID, a valid one otherwise.
                if (c.typed.empty()) {
                    // Registered only now, after the first box has been answered with No, so that
                    // two boxes with the same text get different answers.
                    script.OnMessageBox(u"Dept. ID", IDYES);
                } else {
                    SetWindowTextW(edit, u"");
                    ui::Type(edit, u"4712");
                }
                ui::Click(ui::Find(d, IDOK));
            }
        });
        // OLD is there so that an empty result proves the empty ID was really written, not that
        // the record was left alone.
        DeptPromptRecord r{40, 5, "OLD"};
        EXPECT_TRUE(ask(p.printer(), p.image(), &r));
        // A refused text is replaced by 4712 on the second try, so the row's own result does not
        // count there; for the 47a row it is never compared.
        const std::string want = c.clicks > 1 && !c.typed.empty() ? "4712" : c.result;
        EXPECT_EQ(std::string(r.deptCode), want);
        // The history holds dialogs as well as message boxes. The short-circuit makes the counter
        // move on message boxes alone, and the flags are compared for the first of them.
        for (const ui::Modal& m : script.History())
            if (m.messageBox && boxes++ == 0) {
                // The mask keeps the button, icon and default-button groups and drops the modality
                // and placement bits above them. The Yes/No question, for example, is 0x4 + 0x30 +
                // 0x100 = 0x134.
                EXPECT_EQ(m.flags & 0xFFF, c.boxFlags);
            }
        EXPECT_EQ(boxes > 0, !c.boxes.empty());
    }
}

TEST_P(PrintTimePrompts, JobInformation) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    Prompts p(GetParam(), "LX4535.SPC");
    auto ask = p.Get<PFN_Info>("uiInputUserJobInformation");
    ASSERT_NE(ask, nullptr);
    {
        SCOPED_TRACE("a paste over 80 bytes keeps the start that fits");
        ui::Script script;
        script.OnDialog(1250, [](HWND d, const ui::Modal&) {
            HWND job = ui::Find(d, 279);
            SetWindowTextW(job, u"");
            std::u16string wide(39, u'x');
            wide += u"\u00e9\u4e00\u4e00";     // 39 + 1 + 2 x 2 = 44 bytes
            wide += std::u16string(40, u'y');  // 84: the last four do not fit
            ui::Paste(job, wide);
            const std::u16string kept = ui::Text(job);
            // The limit counts bytes, not characters: 39 + 1 + 4 = 44 bytes leave room for 36 of
            // the 40 y's. That is 80 bytes but 78 characters, since the two wide ones take two
            // bytes each.
            EXPECT_EQ(kept.size(), 39u + 3u + 36u);
            ui::Click(ui::Find(d, IDOK));
        });
        // The two bits in 0x30000 ask for both names; 0x10000 alone, used further down, asks for
        // the user name and not the job name.
        JobInfoRecord r{124, 0x30000, "Report", "alice"};
        EXPECT_TRUE(ask(p.printer(), p.image(), &r));
        // The x86 dialogs leave the ask bits as they were.
        EXPECT_EQ(r.flags & 0x30000, GetParam() == Form::kX86 ? 0x30000u : 0u);
    }
    {
        SCOPED_TRACE("a user name with '?': 6244 before the job name is looked at");
        ui::Script script;
        script.OnMessageBox(u"cannot be used", IDOK);
        script.OnDialog(1250, [](HWND d, const ui::Modal&) {
            HWND user = ui::Find(d, 277);
            // Both names are bad at the first OK, yet one warning is expected: the check stops at
            // the user name. Both are mended before the second OK, so the job name never gets a
            // warning of its own.
            SetWindowTextW(user, u"a?b");
            SetWindowTextW(ui::Find(d, 279), u"x|y");
            ui::Click(ui::Find(d, IDOK));
            SetWindowTextW(user, u"ab");
            SetWindowTextW(ui::Find(d, 279), u"xy");
            ui::Click(ui::Find(d, IDOK));
        });
        JobInfoRecord r{124, 0x30000, "Report", "alice"};
        EXPECT_TRUE(ask(p.printer(), p.image(), &r));
        EXPECT_STREQ(r.userName, "ab");
        EXPECT_STREQ(r.jobName, "xy");
        int warnings = 0;
        for (const ui::Modal& m : script.History())
            if (m.messageBox) {
                ++warnings;
                EXPECT_EQ(m.caption, u"Job Information");
                // The warning lists the characters it refuses. The dot is among them, which is
                // what the next case relies on.
                EXPECT_NE(m.text.find(u"\\/*?:.;\"<>|"), std::u16string::npos);
            }
        EXPECT_EQ(warnings, 1);
    }
    {
        // An application's stored job name with '.' would otherwise keep a
        // dialog without Cancel open for good.
        SCOPED_TRACE("a name the dialog does not ask for is not checked");
        ui::Script script;
        // No warning is expected. The answer stands ready so that one that does appear is closed
        // and then reported by the loop over the history.
        script.OnMessageBox(u"cannot be used", IDOK);
        script.OnDialog(1250, [](HWND d, const ui::Modal&) {
            SetWindowTextW(ui::Find(d, 277), u"bob");
            ui::Click(ui::Find(d, IDOK));
        });
        // The job name holds a refused character but is not asked for, so it has to come back
        // untouched while the user name changes.
        JobInfoRecord r{124, 0x10000, "a.b", "alice"};
        EXPECT_TRUE(ask(p.printer(), p.image(), &r));
        EXPECT_STREQ(r.userName, "bob");
        EXPECT_STREQ(r.jobName, "a.b");
        for (const ui::Modal& m : script.History()) EXPECT_FALSE(m.messageBox) << "no warning";
    }
}

TEST_P(PrintTimePrompts, Combined) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    Prompts p(GetParam(), "LXC4530.SPC");
    auto ask = p.Get<PFN_Ext>("uiInputJobSpoolExt");
    ASSERT_NE(ask, nullptr);
    {
        SCOPED_TRACE("mailbox IDs and the department in one dialog");
        ui::Script script;
        // Here 1374 takes the user ID, 1375 the password and 1383 the department ID. The fields
        // are read back after both have been typed, so that typing in one is seen not to disturb
        // the other.
        script.OnDialog(1370, [](HWND d, const ui::Modal&) {
            EXPECT_EQ(ui::Text(ui::Find(d, 1371)), u"Job Type ( Mailbox )");
            EXPECT_EQ(ui::Text(ui::Find(d, 1372)), u"User&ID :\r\n   ( 8 digits PIN )");
            EXPECT_FALSE(IsWindowVisible(ui::Find(d, 1376)));
            ui::Type(ui::Find(d, 1374), u"ab12cd34");
            ui::Type(ui::Find(d, 1383), u"4711");
            EXPECT_EQ(ui::Text(ui::Find(d, 1383)), u"4711");
            EXPECT_TRUE(IsWindowEnabled(ui::Find(d, 1383)));
            EXPECT_EQ(ui::Text(ui::Find(d, 1374)), u"ab12cd34");
            ui::Click(ui::Find(d, IDOK));
        });
        JobTypeRecord jt = JobType(2);
        // With flags 0 this record asks for no names, so the dialog has just the IDs and the
        // department to collect.
        JobInfoRecord ji{124, 0, "Report", "alice"};
        DeptPromptRecord dc{40, 5, ""};
        EXPECT_TRUE(ask(p.printer(), p.image(), &jt, &ji, &dc));
        EXPECT_STREQ(jt.userId, "ab12cd34");
        EXPECT_STREQ(dc.deptCode, "4711");
        // One entry means that a single dialog gathered everything, with no second prompt and no
        // warning.
        EXPECT_EQ(script.History().size(), 1u);
    }
    {
        SCOPED_TRACE("only the password asked keeps the record's user ID");
        const auto v = Variant("lxc4530.json", [](pclscript::test::Json& j) {
            j["jobMailbox"]["flags"] = "0x185";  // password only
        });
        Prompts q(GetParam(), "", &v);
        ui::Script script;
        script.OnDialog(1370, [](HWND d, const ui::Modal&) {
            // The user ID field is disabled, and its content must not reach the record. The 0x40
            // bit that empties IDs in JobTypeIds is also clear in 0x185, so KEEPME has to survive.
            EXPECT_FALSE(IsWindowEnabled(ui::Find(d, 1374)));
            ui::Type(ui::Find(d, 1375), u"1234");
            ui::Click(ui::Find(d, IDOK));
        });
        JobTypeRecord jt = JobType(2, "KEEPME");
        JobInfoRecord ji{124, 0, "Report", "alice"};
        DeptPromptRecord dc{40, 0, ""};
        EXPECT_TRUE(q.Get<PFN_Ext>("uiInputJobSpoolExt")(q.printer(), q.image(), &jt, &ji, &dc));
        EXPECT_STREQ(jt.userId, "KEEPME");
        EXPECT_STREQ(jt.password, "1234");
    }
    {
        SCOPED_TRACE("bits 0 and 2 ask the department without 0x10 in id 63");
        // 0x41 is the 0x51 of the department tests without 0x10. The record's value 5, which is
        // bits 0 and 2, has to bring the question up by itself.
        const auto v = Variant("lxc4530.json",
                               [](pclscript::test::Json& j) { j["deptCode"]["flags"] = "0x41"; });
        Prompts q(GetParam(), "", &v);
        ui::Script script;
        script.OnDialog(1370, [](HWND d, const ui::Modal&) {
            EXPECT_TRUE(IsWindowEnabled(ui::Find(d, 1383)));
            ui::Type(ui::Find(d, 1383), u"77");
            ui::Click(ui::Find(d, IDOK));
        });
        JobTypeRecord jt = JobType(0);
        // Takes the job type out of the question, so the department is the one thing left that can
        // open the dialog.
        jt.ask = 0;
        JobInfoRecord ji{124, 0, "Report", "alice"};
        DeptPromptRecord dc{40, 5, ""};
        EXPECT_TRUE(q.Get<PFN_Ext>("uiInputJobSpoolExt")(q.printer(), q.image(), &jt, &ji, &dc));
        EXPECT_STREQ(dc.deptCode, "77");
    }
    {
        // A printer of its own: each printer above had a sandbox of its own.
        SCOPED_TRACE("Cancel answers FALSE");
        Prompts r(GetParam(), "LXC4530.SPC");
        ui::Script script;
        script.OnDialog(1370, [](HWND d, const ui::Modal&) { ui::Click(ui::Find(d, IDCANCEL)); });
        JobTypeRecord jt = JobType(2, "U1");
        JobInfoRecord ji{124, 0, "Report", "alice"};
        DeptPromptRecord dc{40, 0, ""};
        EXPECT_FALSE(r.Get<PFN_Ext>("uiInputJobSpoolExt")(r.printer(), r.image(), &jt, &ji, &dc));
        EXPECT_STREQ(jt.userId, "U1");
        ASSERT_EQ(script.History().size(), 1u);
        EXPECT_EQ(script.History()[0].result, IDCANCEL);
    }
}

// A Secure Mailbox job on each model asks for its box with the PIN, in the
// job-type dialog and in the combined one: the box field is labelled as the
// model's flags say (a PIN of the box's length), a short box is refused by
// that length under the job type's name, and the typed box comes back as
// the record's user ID.
TEST_P(PrintTimePrompts, SecureMailboxAsksForTheBox) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    // One row per dialog that can ask for the box, with the control IDs of its label, box field
    // and PIN field. The label texts differ in spacing and in the place of the access key, so they
    // are compared exactly.
    struct Dialog {
        int id, label, box, pin;
        const char16_t* labelText;
    } dialogs[] = {
        {1350, 1351, 1352, 1354, u"&UserID :\r\n (5 digits PIN)"},
        {1370, 1372, 1374, 1375, u"User&ID :\r\n   ( 5 digits PIN )"},
    };
    for (const char* model : {"LX4535.SPC", "LXC4530.SPC"}) {
        for (const Dialog& dialog : dialogs) {
            SCOPED_TRACE(std::string(model) + ", dialog " + std::to_string(dialog.id));
            Prompts p(GetParam(), model);
            ui::Script script;
            script.OnMessageBox(u"Please enter a 5 digit User ID.", IDOK);
            script.OnDialog(dialog.id, [&](HWND d, const ui::Modal&) {
                HWND box = ui::Find(d, dialog.box);
                EXPECT_TRUE(IsWindowEnabled(box));
                EXPECT_EQ(ui::Text(ui::Find(d, dialog.label)), dialog.labelText);
                // The PIN goes in before the box is refused, so the password check at the end also
                // shows that a refusal does not lose what was typed in the other field.
                ui::Type(ui::Find(d, dialog.pin), u"73190542");
                SetWindowTextW(box, u"");
                // Three characters against the five required. B-_12 then passes: the rule is about
                // the length, and letters, hyphen and underscore are accepted in spite of the word
                // digit in the message.
                ui::Type(box, u"B-1");
                ui::Click(ui::Find(d, IDOK));
                EXPECT_TRUE(IsWindow(d));
                SetWindowTextW(box, u"");
                ui::Type(box, u"B-_12");
                ui::Click(ui::Find(d, IDOK));
            });
            JobTypeRecord jt = JobType(3);
            // Each dialog has its own export. The combined one also needs a name and a department
            // record, both with their ask bits at 0, so that the box and PIN are all it asks for.
            if (dialog.id == 1350) {
                EXPECT_TRUE(
                    p.Get<PFN_JobType>("uiInputJobSpoolUserPwdInfo")(p.printer(), p.image(), &jt));
            } else {
                JobInfoRecord ji{124, 0, "Report", "alice"};
                DeptPromptRecord dc{40, 0, ""};
                EXPECT_TRUE(
                    p.Get<PFN_Ext>("uiInputJobSpoolExt")(p.printer(), p.image(), &jt, &ji, &dc));
            }
            EXPECT_STREQ(jt.userId, "B-_12");
            EXPECT_STREQ(jt.password, "73190542");
            std::vector<ui::Modal> boxes;
            for (const ui::Modal& m : script.History())
                if (m.messageBox) boxes.push_back(m);
            // Stops here unless there is exactly one warning, since the next line indexes the
            // list.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, u"Secure Mailbox");
        }
    }
}

// Escape ends the job-type and the combined dialogs with Cancel; the name
// and department dialogs stay open (they have no Cancel to give).
TEST_P(PrintTimePrompts, EscapeEndsOnlyTheJobTypeDialogs) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    // Built once and shared: the row with an empty dataFile gets its address, the other rows load
    // a sample by name.
    const auto dept = Variant("lx4535.json", [](pclscript::test::Json& j) {
        j["deptCode"]["flags"] = "0x51";
        j["deptCode"]["ruleFlags"] = "0x1005";
        j["deptCode"]["maxLength"] = 4;
    });
    // Each row's call builds its own records, runs the export and checks what came back, so the
    // loop below needs to know only the dialog, a field to send Escape to, and whether Escape ends
    // it.
    struct Case {
        const char* label;
        const char* dataFile;  // "" for the department variant
        int dialog;
        int edit;
        bool ends;
        std::function<BOOL(const Prompts&)> call;
    } cases[] = {
        {"job type", "LX4535.SPC", 1350, 1354, true,
         [](const Prompts& p) {
             JobTypeRecord r = JobType(3, "BOX", "old");
             const BOOL answer =
                 p.Get<PFN_JobType>("uiInputJobSpoolUserPwdInfo")(p.printer(), p.image(), &r);
             EXPECT_STREQ(r.password, "old");
             return answer;
         }},
        {"combined", "LXC4530.SPC", 1370, 1374, true,
         [](const Prompts& p) {
             JobTypeRecord jt = JobType(2, "U1");
             JobInfoRecord ji{124, 0, "Report", "alice"};
             DeptPromptRecord dc{40, 0, ""};
             return p.Get<PFN_Ext>("uiInputJobSpoolExt")(p.printer(), p.image(), &jt, &ji, &dc);
         }},
        {"department", "", 1360, 1362, false,
         [](const Prompts& p) {
             DeptPromptRecord r{40, 5, "OLD"};
             const BOOL answer = p.Get<PFN_Dept>("uiInputDeptCodeInfo")(p.printer(), p.image(), &r);
             EXPECT_STREQ(r.deptCode, "4711");
             return answer;
         }},
        {"names", "LX4535.SPC", 1250, 279, false,
         [](const Prompts& p) {
             JobInfoRecord r{124, 0x30000, "Report", "alice"};
             const BOOL answer =
                 p.Get<PFN_Info>("uiInputUserJobInformation")(p.printer(), p.image(), &r);
             EXPECT_STREQ(r.jobName, "4711");
             return answer;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Prompts p(GetParam(), c.dataFile, *c.dataFile ? nullptr : &dept);
        ui::Script script;
        // Declared outside the handler because it is judged after the call. It starts false, so a
        // handler that never ran fails the rows whose dialog should stay open.
        bool open = false;
        script.OnDialog(c.dialog, [&](HWND d, const ui::Modal&) {
            HWND edit = ui::Find(d, c.edit);
            ui::Key(edit, VK_ESCAPE);
            // An ended dialog is hidden until its loop lets it go.
            open = IsWindowVisible(d);
            // A dialog ended by Escape already has its result; clicking OK as well could cover it
            // up.
            if (!open) return;
            SetWindowTextW(edit, u"");
            // The same text serves both dialogs that stay open: it meets the department's rule of
            // four digits and is also acceptable as a job name.
            ui::Type(edit, u"4711");
            ui::Click(ui::Find(d, IDOK));
        });
        const BOOL answer = c.call(p);
        EXPECT_EQ(open, !c.ends);
        EXPECT_EQ(answer, c.ends ? FALSE : TRUE);
        ASSERT_EQ(script.History().size(), 1u);
        EXPECT_EQ(script.History()[0].result, c.ends ? IDCANCEL : IDOK);
    }
}

// The UI library's dialogs run inside its activation context.
TEST(PrintTimePromptsX64, DialogsRunInTheLibrarysActivationContext) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    Prompts p(Form::kX64, "LX4535.SPC");
    ui::Script script;
    script.OnDialog(1250, [](HWND d, const ui::Modal&) { ui::Click(ui::Find(d, IDOK)); });
    // Comes after Prompts has loaded the library, so that activations made during loading are not
    // taken for those of the dialog.
    winplat::test::ClearServiceCalls();
    JobInfoRecord r{124, 0x30000, "Report", "alice"};
    EXPECT_TRUE(p.Get<PFN_Info>("uiInputUserJobInformation")(p.printer(), p.image(), &r));
    bool activated = false, deactivated = false;
    for (const auto& call : winplat::test::ServiceCalls()) {
        // An activation counts only if it succeeded. The loop notes that both calls happened and
        // does not compare their order.
        activated = activated || (call.function == "ActivateActCtx" && !call.failed);
        deactivated = deactivated || call.function == "DeactivateActCtx";
    }
    EXPECT_TRUE(activated);
    EXPECT_TRUE(deactivated);
}

// The prompt program answers a block naming the library, as the driver
// writes one: the dialog shows, the answer comes back in the block.
TEST_P(PrintTimePrompts, ThroughTheProgramsBlock) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    Prompts p(GetParam(), "LX4535.SPC");
    const char printer[] = "Office Printer";
    // Laid out as header, record area, then the printer name, whose 15 bytes include the closing
    // zero. The size needs to cover all three, as it is also written into the header.
    std::vector<uint8_t> block(jobinfo::RecordsEnd(jobinfo::kRequestJobType) + sizeof printer, 0);
    jobinfo::JobInfoSharedBlock head{};
    head.magic = jobinfo::kBlockMagic;
    head.blockSize = static_cast<uint32_t>(block.size());
    const std::u16string data = winplat::test::DriverFolderPath() + u"\\LX4535.SPC";
    // The path is copied without its terminator; the zeroed header supplies it. The same holds for
    // the data file path on the next line.
    std::memcpy(head.uiLibraryPath, p.path().c_str(), p.path().size() * 2);
    std::memcpy(head.dataFilePath, data.c_str(), data.size() * 2);
    head.requestKind = jobinfo::kRequestJobType;
    head.printerNameOffset = jobinfo::RecordsEnd(jobinfo::kRequestJobType);
    // The header, record and name are copied in by memcpy because the block is a plain byte
    // buffer. The header must be complete by now: later changes to head would not reach the block.
    std::memcpy(block.data(), &head, sizeof head);
    const JobTypeRecord record = JobType(3, "BOX", "old");
    std::memcpy(block.data() + jobinfo::kRecordsOffset, &record, sizeof record);
    std::memcpy(block.data() + head.printerNameOffset, printer, sizeof printer);
    ui::Script script;
    script.OnDialog(1350, [](HWND d, const ui::Modal& m) {
        EXPECT_EQ(m.caption, u"Secure Mailbox");
        SetWindowTextW(ui::Find(d, 1352), u"");
        ui::Type(ui::Find(d, 1352), u"BOX12");
        SetWindowTextW(ui::Find(d, 1354), u"");
        ui::Type(ui::Find(d, 1354), u"73190542");
        ui::Click(ui::Find(d, IDOK));
    });
    // Runs in this process, which is why the script can drive a dialog that normally belongs to
    // another program. The answer overwrites the record in place, so it is read back from the
    // offset it was written to.
    jobprompt::AnswerBlock(block.data(), block.size());
    uint32_t answered = 0;
    std::memcpy(&answered, block.data() + offsetof(jobinfo::JobInfoSharedBlock, answered), 4);
    EXPECT_EQ(answered, 1u);
    JobTypeRecord back{};
    std::memcpy(&back, block.data() + jobinfo::kRecordsOffset, sizeof back);
    EXPECT_STREQ(back.password, "73190542");
    EXPECT_STREQ(back.userId, "BOX12");
    EXPECT_EQ(script.History().size(), 1u);
}

// The returned text becomes the end of each test's name, so it has to be unique for each form and
// may hold letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Forms, PrintTimePrompts, ::testing::Values(Form::kX64, Form::kX86),
                         [](const ::testing::TestParamInfo<Form>& info) {
                             return std::string(info.param == Form::kX64 ? "x64" : "x86");
                         });

}  // namespace
