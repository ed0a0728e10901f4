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
const char kYes[] = R"({"messageBoxes": [{"match": "no paper", "answer": "IDYES"}]})";

TEST(DrvprintStatusCheck, TheQuestionDecidesTheJob) {
    if (!ModelsBuilt()) GTEST_SKIP() << "sample models or the driver's libraries not built";
    Scratch s;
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
        fs::remove(out);
        fs::remove(s.dir / "printer.calls.json");
        std::vector<std::string> args = {"--model", "LX4535",        "--status-check", "--paper",
                                         "A4",      "--printer-sim", printer};
        if (!c.script.empty())
            args.insert(args.end(), {"--ui-script", s.Write("yes.json", c.script)});
        args.insert(args.end(), {"--mode", "vector", "-o", out, kPage});
        const tooltest::Run run = RunTool(DRVPRINT_EXE, args);
        EXPECT_EQ(run.code, c.exit) << run.err;
        EXPECT_EQ(!ReadText(out).empty(), c.printed);
        // The device was asked for A4 (4) from tray 1.
        const std::string calls = ReadText(s.dir / "printer.calls.json");
        EXPECT_NE(calls.find("\"MPPreCheck\""), std::string::npos) << calls;
        EXPECT_NE(calls.find("\"paperCode\": 4"), std::string::npos) << calls;
        if (!c.script.empty()) {
            EXPECT_NE(ReadText(s.dir / "yes.history.json").find("There is no paper"),
                      std::string::npos);
        }
    }
}

TEST(DrvprintStatusCheck, UsageErrors) {
    if (!ModelsBuilt()) GTEST_SKIP() << "sample models or the driver's libraries not built";
    Scratch s;
    struct Case {
        const char* label;
        std::vector<std::string> args;
    } cases[] = {
        {"a model without the check", {"--model", "LX3020", "--status-check"}},
        {"an unreadable printer file",
         {"--model", "LX4535", "--printer-sim", (s.dir / "none.json").string()}},
        {"a folder as the printer file", {"--model", "LX4535", "--printer-sim", s.dir.string()}},
        {"no printer file", {"--model", "LX4535", "--printer-sim"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", (s.dir / "x.prn").string(), kPage});
        if (std::string(c.label) == "no printer file") args = c.args;
        EXPECT_EQ(RunTool(DRVPRINT_EXE, args).code, 2);
    }
}

}  // namespace
