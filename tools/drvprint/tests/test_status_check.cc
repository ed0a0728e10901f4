// The check of the printer before a job, through drvprint: a simulated
// printer answers for the maker's status libraries; the question it raises
// is answered No (nothing printed, exit 1) or, by a script, Yes (printed).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/run_tool.h"
#include "testing/scratch.h"

namespace {

namespace fs = std::filesystem;
using tooltest::RunTool;

bool ModelsBuilt() {
    return tooltest::DriverFolderHolds({"LX4535.SPC", "LX3020.SPC", "R4KTGC36.so", "R4KTUI36.so",
                                        "R4KTRCA6.so", "OVSTPIA6.so", "OVSTPCA6.so",
                                        "OVSTDCA6.so"});
}

// The one sample page handed to drvprint, put last on the command line after the options.
const std::string kPage = (fs::path(DRV_SOURCE_DIR) / "samples" / "inkscape_shapes.emf").string();

using tooltest::ReadText;

struct Scratch : tooltest::Scratch {
    Scratch() : tooltest::Scratch("drvprint-status") {}
};

// Port LPT1: kind 3, a device that does not count departments, A4 loaded in
// tray 1 and no paper.
const char kNoPaper[] =
    R"({"ports": {"LPT1:": {"kind": 3, "address": "10.0.0.7", "department": {"counting": 0},
        "preCheck": {"code": 1, "loadedPaper": 4}}}})";
// The match is a part of the box's text: "no paper" picks the box whose text, as the history shows
// it below, holds "There is no paper".
const char kYes[] = R"({"messageBoxes": [{"match": "no paper", "answer": "IDYES"}]})";

TEST(DrvprintStatusCheck, TheQuestionDecidesTheJob) {
    if (!ModelsBuilt()) GTEST_SKIP() << "sample models or the driver's libraries not built";
    Scratch s;
    // Written once and shared by both cases, so the answer to the question is the only thing that
    // differs between them. The record of calls read below lies beside it, under the same stem:
    // printer.json gives printer.calls.json.
    const std::string printer = s.Write("printer.json", kNoPaper);
    struct Case {
        const char* label;
        std::string script;  // "" no script: every box answered No
        int exit;
        bool printed;
    } cases[] = {
        {"No", "", 1, false},
        {"Yes", kYes, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string out = (s.dir / "job.prn").string();
        // Both cases print to the same path, so a stream left by one must not count as printed in
        // the next.
        fs::remove(out);
        // Without this, the calls recorded in the No run could satisfy the checks of the Yes run.
        fs::remove(s.dir / "printer.calls.json");
        std::vector<std::string> args = {"--model", "LX4535",        "--status-check", "--paper",
                                         "A4",      "--printer-sim", printer};
        // The No case leaves the option out altogether rather than passing an empty script.
        if (!c.script.empty())
            args.insert(args.end(), {"--ui-script", s.Write("yes.json", c.script)});
        args.insert(args.end(), {"--mode", "vector", "-o", out, kPage});
        const tooltest::Run run = RunTool(DRVPRINT_EXE, args);
        EXPECT_EQ(run.code, c.exit) << run.err;
        // Asks only whether any bytes came out, not what they are.
        EXPECT_EQ(!ReadText(out).empty(), c.printed);
        // The device was asked for A4 (4) from tray 1.
        const std::string calls = ReadText(s.dir / "printer.calls.json");
        EXPECT_NE(calls.find("\"MPPreCheck\""), std::string::npos) << calls;
        // The search is on the raw text, so the single space after the colon is part of what must
        // match.
        EXPECT_NE(calls.find("\"paperCode\": 4"), std::string::npos) << calls;
        // Only the scripted run has a history to read, named after its script: yes.json gives
        // yes.history.json.
        if (!c.script.empty()) {
            EXPECT_NE(ReadText(s.dir / "yes.history.json").find("There is no paper"),
                      std::string::npos);
        }
    }
}

// Each case is a command line that must end with exit 2, name its reason exactly once and leave no
// output file.
TEST(DrvprintStatusCheck, UsageErrors) {
    if (!ModelsBuilt()) GTEST_SKIP() << "sample models or the driver's libraries not built";
    // Declared before the table, whose entries already write files and build paths in this folder.
    Scratch s;
    // A printer file the status libraries could not read as a printer is
    // refused once, saying what is wrong, before any job: they would let the
    // job go unchecked.
    auto printer = [&s](const std::string& name, const std::string& text) {
        // The file is written while the table is being built, so all of them exist before the
        // first run. Each case needs a file name of its own, or a later text would replace an
        // earlier one.
        return std::vector<std::string>{"--model", "LX4535", "--status-check", "--printer-sim",
                                        s.Write(name, text)};
    };
    struct Case {
        const char* label;
        // Without the output and the page, which the loop adds.
        std::vector<std::string> args;
        // A part of the error text. Places in lists count from 0: in the department case the first
        // answer, {"known": ["12"]}, is well formed, so the number 12 in the second is reported at
        // [1]["known"][0].
        std::string reason;
    } cases[] = {
        {"a model without the check", {"--model", "LX3020", "--status-check"}, "--status-check"},
        {"an unreadable printer file",
         {"--model", "LX4535", "--printer-sim", (s.dir / "none.json").string()},
         "cannot read the printer file"},
        {"a folder as the printer file",
         {"--model", "LX4535", "--printer-sim", s.dir.string()},
         "cannot read the printer file"},
        {"no printer file", {"--model", "LX4535", "--printer-sim"}, "--printer-sim needs a file"},
        {"garbage", printer("garbage.json", "kind=3\n"), "no JSON text (at byte 1)"},
        {"an empty file", printer("empty.json", ""), "the file is empty"},
        {"a number past a double", printer("huge.json", R"({"ports": {"LPT1:": {"kind": 1e999}}})"),
         "the file is no JSON text (a number out of range)"},
        {"a JSON array", printer("array.json", "[{\"ports\": {}}]"),
         "the file is a list, not an object"},
        {"an object describing no printer", printer("nothing.json", "{}"),
         "the file has neither \"ports\" nor \"printers\""},
        {"a port that is a text", printer("port.json", R"({"ports": {"LPT1:": "LPT1:"}})"),
         "ports[\"LPT1:\"] is a text, not an object"},
        {"a port kind that is a text",
         printer("kind.json", R"({"ports": {"LPT1:": {"kind": "3"}}})"),
         "ports[\"LPT1:\"][\"kind\"] is a text, not a whole number"},
        {"a loaded paper with a fraction",
         printer("paper.json", R"({"ports": {"LPT1:": {"preCheck": {"loadedPaper": 4.5}}}})"),
         "ports[\"LPT1:\"][\"preCheck\"][\"loadedPaper\"] is a number with a fraction, not a "
         "whole number"},
        {"a known department ID that is a number",
         printer("known.json",
                 R"({"ports": {"LPT1:": {"department": [{"known": ["12"]}, {"known": [12]}]}}})"),
         "ports[\"LPT1:\"][\"department\"][1][\"known\"][0] is a whole number, not a text"},
        {"a misspelt field",
         printer("misspelt.json", R"({"ports": {"LPT1:": {"precheck": {"code": 1}}}})"),
         "ports[\"LPT1:\"][\"precheck\"] is no field of ports[\"LPT1:\"]"},
        {"an empty list of answers",
         printer("answers.json", R"({"ports": {"LPT1:": {"kind": []}}})"),
         "ports[\"LPT1:\"][\"kind\"] is an empty list of answers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", (s.dir / "x.prn").string(), kPage});
        // This case must end in a bare --printer-sim; with the common arguments added, "-o" would
        // follow it where the file name belongs. It is found by its label, so the two texts must
        // change together.
        if (std::string(c.label) == "no printer file") args = c.args;
        fs::remove(s.dir / "x.prn");
        const tooltest::Run r = RunTool(DRVPRINT_EXE, args);
        // Distinct from the exit 1 of a job given up at the question.
        EXPECT_EQ(r.code, 2) << r.err;
        const size_t at = r.err.find(c.reason);
        EXPECT_NE(at, std::string::npos) << r.err;
        // When the reason is missing altogether, at is npos and at + 1 wraps to 0; this search
        // then finds nothing either, and only the check above fails.
        EXPECT_EQ(r.err.find(c.reason, at + 1), std::string::npos) << "said once: " << r.err;
        EXPECT_EQ(r.err.find("no JSON object"), std::string::npos) << r.err;
        // Stricter than the check of the No answer: not even an empty file may exist, as the
        // refusal comes before any job.
        EXPECT_FALSE(fs::exists(s.dir / "x.prn"));
    }
}

}  // namespace
