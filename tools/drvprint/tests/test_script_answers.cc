// What a script file makes of a prompted or checked job through drvprint:
// a step that fails on a password field never shows what was typed there,
// and a question asked again whenever it is answered ends.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/run_tool.h"
#include "testing/scratch.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using tooltest::ReadText;

const std::string kPage = (fs::path(DRV_SOURCE_DIR) / "samples" / "inkscape_shapes.emf").string();

struct Scratch : tooltest::Scratch {
    Scratch() : tooltest::Scratch("drvprint-script") {}
};

// drvprint with the scratch folder's tmp/ as its TMPDIR, so that whatever it
// leaves there is looked at too.
tooltest::Run Drvprint(const Scratch& s, std::vector<std::string> args) {
    fs::create_directories(s.dir / "tmp");
    args.insert(args.begin(), {"TMPDIR=" + (s.dir / "tmp").string(), DRVPRINT_EXE});
    // A run that does not end is a failure of its own, not a test that hangs.
    args.insert(args.begin(), {"120", "/usr/bin/env"});
    return tooltest::RunTool("/usr/bin/timeout", args);
}

// The files under `dir` that hold `secret`, other than those in `allowed`.
std::vector<std::string> FilesHolding(const fs::path& dir, const std::string& secret,
                                      const std::vector<fs::path>& allowed) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        bool ok = false;
        for (const fs::path& a : allowed) ok = ok || fs::equivalent(a, e.path());
        if (!ok && ReadText(e.path()).find(secret) != std::string::npos)
            found.push_back(e.path().string());
    }
    return found;
}

// A step that fails on an edit the user types a code into (a PIN, a box
// ID, a user ID, a department code): the failure names the edit by its
// length, in stderr and in the history, the history is its owner's alone as
// the sandbox's own copy is, and only the stream and the script hold the
// code.
TEST(DrvprintScriptAnswers, AFailedStepOnAnEditGivesItsLengthOnly) {
    if (!tooltest::DriverFolderHolds(
            {"LX4535.SPC", "LXC4530.SPC", "R4KTGC36.so", "R4KTUI36.so", "R4KTRCA6.so", "YIWQIWA6"}))
        GTEST_SKIP() << "sample models, the driver or the prompt program not built";
    Scratch s;
    struct Case {
        const char* label;
        std::vector<std::string> options;
        int prompt;                                      // the dialog's template
        std::vector<std::pair<int, std::string>> typed;  // (edit, code) in the order typed
        std::string step;                                // the step that fails
        std::string failure;                             // what stderr and the history say of it
        std::string inStream;                            // the stream carries what was typed
    } cases[] = {
        {"the PIN, an item chosen by its place",
         {"--model", "LXC4530", "--job-type", "secure", "--ask", "ids,dept"},
         1370,
         {{1374, "31415"}, {1375, "87654321"}, {1383, "4711"}},
         R"({"select": 1375, "index": 0})",
         "Select: Edit #1375 <password, 8 characters> has no item 0",
         "HOLDKEY=\"87654321\""},
        {"the PIN, an item chosen by its text",
         {"--model", "LXC4530", "--job-type", "secure", "--ask", "ids,dept"},
         1370,
         {{1374, "31415"}, {1375, "87654321"}, {1383, "4711"}},
         R"({"select": 1375, "text": "87654321"})",
         "Select: Edit #1375 <password, 8 characters> has no item 0",
         "HOLDKEY=\"87654321\""},
        {"the combined prompt's user ID",
         {"--model", "LXC4530", "--job-type", "secure", "--ask", "ids,dept"},
         1370,
         {{1374, "31415"}, {1375, "87654321"}, {1383, "4711"}},
         R"({"select": 1374, "index": 0})",
         "Select: Edit #1374 <5 characters> has no item 0",
         "USERID=\"31415\""},
        {"the combined prompt's department code",
         {"--model", "LXC4530", "--job-type", "secure", "--ask", "ids,dept"},
         1370,
         {{1374, "31415"}, {1375, "87654321"}, {1383, "4711"}},
         R"({"select": 1383, "text": "4711"})",
         "Select: Edit #1383 <4 characters> has no item 0",
         "4711"},
        {"the secure mailbox's box ID",
         {"--model", "LX4535", "--job-type", "secure", "--ask", "ids"},
         1350,
         {{1352, "B-_12"}, {1354, "73190542"}},
         R"({"select": 1352, "index": 0})",
         "Select: Edit #1352 <5 characters> has no item 0",
         "USERID=\"B-_12\""},
        {"the department prompt's code",
         {"--model", "LX4535", "--ask", "dept"},
         1360,
         {{1362, "4711"}},
         R"({"select": 1362, "index": 0})",
         "Select: Edit #1362 <4 characters> has no item 0",
         "4711"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string actions;
        for (const auto& [id, text] : c.typed)
            actions += R"({"type": )" + std::to_string(id) + R"(, "text": ")" + text + "\"}, ";
        const std::string script = s.Write(
            "answers.json", R"({"dialogs": [{"template": )" + std::to_string(c.prompt) +
                                R"(, "actions": [)" + actions + c.step + R"(, {"click": 1}]}]})");
        const std::string out = (s.dir / "job.prn").string();
        const fs::path historyFile = s.dir / "answers.history.json";
        fs::remove(out);
        fs::remove(historyFile);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--ui-script", script, "--mode", "vector", "-o", out, kPage});
        const tooltest::Run r = Drvprint(s, args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(ReadText(out).find(c.inStream), std::string::npos) << c.inStream;
        EXPECT_NE(r.err.find(c.failure), std::string::npos) << r.err;
        const std::string history = ReadText(historyFile);
        EXPECT_NE(history.find(c.failure), std::string::npos) << history;
        std::error_code ec;
        EXPECT_EQ(fs::status(historyFile, ec).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
        for (const auto& [id, code] : c.typed) {
            EXPECT_EQ(r.err.find(code), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find(code), std::string::npos) << r.out;
            EXPECT_EQ(FilesHolding(s.dir, code, {script, out}), std::vector<std::string>{});
        }
    }
}

// A printer that refuses the department check, and a script that answers
// Yes to every question: each Yes asks the device again, and the script's
// answers end where its rule's count does; the next question gets the
// unattended No, which stops the job, saying why.
TEST(DrvprintScriptAnswers, AScriptedRetryEnds) {
    if (!tooltest::DriverFolderHolds({"LX4535.SPC", "R4KTGC36.so", "R4KTUI36.so", "R4KTRCA6.so",
                                      "OVSTPIA6.so", "OVSTPCA6.so", "OVSTDCA6.so", "YIWQIWA6"}))
        GTEST_SKIP() << "sample models or the driver's libraries not built";
    Scratch s;
    const std::string printer = s.Write("printer.json",
                                        R"({"ports": {"LPT1:": {"kind": 3, "address": "10.0.0.7",
            "department": {"counting": 1, "return": 1}}}})");
    struct Case {
        const char* label;
        std::string times;  // the rule's "times", or "" for none
        int answered;
    } cases[] = {
        {"as often as the rule says", ", \"times\": 3", 3},
        {"ten times without a count", "", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string script =
            s.Write("yes.json",
                    R"({"dialogs": [{"template": 1360, "actions": [{"type": 1362, "text": "4711"},
                {"click": 1}]}],
                "messageBoxes": [{"match": "continue printing", "answer": "IDYES")" +
                        c.times + "}]}");
        const std::string out = (s.dir / "job.prn").string();
        fs::remove(out);
        fs::remove(s.dir / "yes.history.json");
        fs::remove(s.dir / "printer.calls.json");
        const tooltest::Run r =
            Drvprint(s, {"--model", "LX4535", "--ask", "dept", "--status-check", "--printer-sim",
                         printer, "--ui-script", script, "--mode", "vector", "-o", out, kPage});
        ASSERT_EQ(r.code, 1) << "124: it did not end\n" << r.err;
        EXPECT_EQ(ReadText(out), "");
        const std::string spent = "the script's messageBoxes[0] has answered the " +
                                  std::to_string(c.answered) + " windows it may in this process";
        EXPECT_NE(r.err.find(spent), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("a check declined the job"), std::string::npos) << r.err;
        Json h = Json::parse(ReadText(s.dir / "yes.history.json"), nullptr, false);
        ASSERT_TRUE(h.is_array());
        std::vector<std::string> boxes;  // how each question was answered
        for (const Json& e : h)
            if (e["kind"] == "messageBox") boxes.push_back(e["answeredBy"].get<std::string>());
        std::vector<std::string> want(static_cast<size_t>(c.answered), "script");
        want.push_back("unattended");
        EXPECT_EQ(boxes, want) << h.dump(2);
        ASSERT_FALSE(h.back()["failures"].empty());
        EXPECT_NE(h.back()["failures"][0].get<std::string>().find(spent), std::string::npos);
        EXPECT_EQ(h.back()["result"], 7);  // IDNO
    }
}

// A script and a printer file as the user gives them, and the logs written
// beside them: either file may come through a pipe, read once and used as
// read; a log's place that holds a link is never written through, nor one
// that holds a pipe written to (the job prints, with a warning), and a history file there that is
// no history is moved aside whole before the new history is written.
TEST(DrvprintScriptAnswers, ScriptsPrinterFilesAndTheirLogsAsTheUserGivesThem) {
    if (!tooltest::DriverFolderHolds({"LX4535.SPC", "R4KTGC36.so", "R4KTUI36.so", "R4KTRCA6.so",
                                      "OVSTPIA6.so", "OVSTPCA6.so", "OVSTDCA6.so", "YIWQIWA6"}))
        GTEST_SKIP() << "sample models or the driver's libraries not built";
    Scratch s;
    using tooltest::Q;
    const std::string script =
        s.Write("answers.json",
                R"({"dialogs": [{"template": 1360, "actions": [{"type": 1362, "text": "4711"},
            {"click": 1}]}]})");
    const std::string ready = s.Write("printer.json", R"({"ports": {"LPT1:": {"kind": 3,
        "address": "10.0.0.7", "department": {"counting": 0},
        "preCheck": {"return": 0, "state": 0, "code": 0}}}})");
    // No paper: the question the check asks is answered No.
    const std::string empty = s.Write("empty.json", R"({"ports": {"LPT1:": {"kind": 3,
        "address": "10.0.0.7", "department": {"counting": 0},
        "preCheck": {"code": 1, "loadedPaper": 4}}}})");
    const fs::path history = s.dir / "answers.history.json", calls = s.dir / "printer.calls.json";
    const fs::path notes = s.dir / "notes.txt";
    const std::string notesText = "my notes\n";
    struct Case {
        const char* label;
        std::string scriptWord;   // the --ui-script argument, as the shell reads it
        std::string printerWord;  // the --printer-sim argument, as the shell reads it
        fs::path linked;          // a log's place, holding a link to the user's notes
        std::string before;       // what the history's place held before ("" nothing)
        int code;
        std::string said;   // in stderr
        bool printed;       // with the department code the script typed
        bool pipe = false;  // `linked` is a pipe nobody reads, not a link
        // What an earlier move kept aside: it stays, the new one beside it.
        std::string keptBefore = "";
    } cases[] = {
        {"a script through a pipe", "<(cat " + Q(script) + ")", Q(ready), "", "", 0, "", true},
        {"a printer file through a pipe", Q(script), "<(cat " + Q(empty) + ")", "", "", 1,
         "a check declined the job", false},
        {"a link in the history's place", Q(script), Q(ready), history, "", 0,
         "drvprint: warning: the prompts' history was not kept: cannot write " + history.string() +
             ": it is a symbolic link",
         true},
        {"a link in the calls' place", Q(script), Q(ready), calls, "", 0,
         "drvprint: warning: the status libraries' calls were not kept: cannot write " +
             calls.string() + ": it is a symbolic link",
         true},
        {"a pipe in the calls' place", Q(script), Q(ready), calls, "", 0,
         "drvprint: warning: the status libraries' calls were not kept: cannot write " +
             calls.string() + ": it is no file",
         true, true},
        {"a history file that is no history", Q(script), Q(ready), "", "my notes, {not JSON}\n", 0,
         "", true},
        {"a second one, the first kept aside before", Q(script), Q(ready), "", "my next notes\n", 0,
         "", true, false, "my notes, {not JSON}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string out = (s.dir / "job.prn").string();
        for (const fs::path& p :
             {fs::path(out), history, calls, notes, fs::path(history.string() + ".unreadable"),
              fs::path(history.string() + ".unreadable.2")})
            fs::remove(p);
        s.Write("notes.txt", notesText);
        fs::permissions(notes, static_cast<fs::perms>(0644));
        if (c.pipe) {
            ASSERT_EQ(::mkfifo(c.linked.c_str(), 0600), 0);
        } else if (!c.linked.empty()) {
            fs::create_symlink(notes.filename(), c.linked);
        }
        if (!c.keptBefore.empty())
            s.Write(history.filename().string() + ".unreadable", c.keptBefore);
        if (!c.before.empty()) s.Write(history.filename().string(), c.before);
        fs::create_directories(s.dir / "tmp");
        const std::string line =
            "TMPDIR=" + Q((s.dir / "tmp").string()) + " timeout 120 " + Q(DRVPRINT_EXE) +
            " --model LX4535 --ask dept --status-check --ui-script " + c.scriptWord +
            " --printer-sim " + c.printerWord + " --mode vector -o " + Q(out) + " " + Q(kPage);
        const tooltest::Run r = tooltest::RunTool("/bin/bash", {"-c", line});
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        const std::string stream = ReadText(out);
        EXPECT_EQ(stream.find("4711") != std::string::npos, c.printed) << r.err;
        std::error_code ec;
        EXPECT_EQ(ReadText(notes), notesText);
        EXPECT_EQ(fs::status(notes, ec).permissions(), static_cast<fs::perms>(0644));
        if (!c.linked.empty()) {
            EXPECT_TRUE(c.pipe ? fs::is_fifo(c.linked, ec) : fs::is_symlink(c.linked, ec));
        }
        if (!c.keptBefore.empty()) {
            EXPECT_EQ(ReadText(history.string() + ".unreadable"), c.keptBefore);
        }
        if (!c.before.empty()) {
            EXPECT_EQ(ReadText(history.string() +
                               (c.keptBefore.empty() ? ".unreadable" : ".unreadable.2")),
                      c.before);
            const Json h = Json::parse(ReadText(history), nullptr, false);
            ASSERT_TRUE(h.is_array());
            EXPECT_NE(h.dump().find("\"template\":1360"), std::string::npos) << h.dump(2);
        }
    }
}

}  // namespace
