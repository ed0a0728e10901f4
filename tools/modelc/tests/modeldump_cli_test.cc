// modeldump run as a user runs it: the output is named with -o, a second
// file argument is a usage error, and an existing file is never replaced
// without --force.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "testing/run_tool.h"

namespace fs = std::filesystem;
using tooltest::RunTool;

namespace {

// Compiles a sample description into a data file with the modelc program, then runs modeldump on
// it as a separate process and checks exit code, both output streams and the files left behind.
// The fixture gives a test its own temporary folder holding the description and the compiled file.
// Slurp reads files in binary so that comparisons are exact byte for byte. The dump taken from
// standard output first is the reference for what -o writes later.
std::string Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The process id in the folder name keeps test processes running at the same time apart. Working
// on a copy of the description lets a test overwrite it without touching the source tree.
struct DumpFolder : ::testing::Test {
    fs::path dir;
    fs::path spc, json;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("modeldump-cli-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left; copy_file would fail on
        // an existing target.
        fs::remove_all(dir);
        fs::create_directories(dir);
        spc = dir / "good.SPC";
        json = dir / "lx4535.json";
        fs::copy_file(fs::path(DRV_SOURCE_DIR) / "models/lx4535.json", json);
        // A fatal failure here makes gtest skip the test body, while TearDown still removes the
        // folder.
        ASSERT_EQ(RunTool(MODELC_EXE, {json.string(), spc.string()}).code, 0);
    }
    void TearDown() override { fs::remove_all(dir); }
};

// The order matters: the refused calls compare the description with its original text, so the
// forced overwrite that destroys it has to come last.
TEST_F(DumpFolder, OutputIsExplicitAndSourcesAreKept) {
    const std::string source = Slurp(json);
    tooltest::Run toStdout = RunTool(MODELDUMP_EXE, {spc.string()});
    ASSERT_EQ(toStdout.code, 0) << toStdout.err;
    EXPECT_NE(toStdout.out.find("\"format\""), std::string::npos);

    struct Case {
        const char* label;
        std::vector<std::string> args;
        // 2 for a wrong command line, 1 for a file that cannot be read or written as asked.
        int code;
        const char* err;  // part of the message on standard error
    } cases[] = {
        {"second positional argument", {spc.string(), json.string()}, 2, "one input file only"},
        {"-o onto an existing file",
         {"-o", json.string(), spc.string()},
         1,
         "exists; give --force"},
        {"unknown option", {"--bogus", spc.string()}, 2, "unknown option: --bogus"},
        {"-o without a name", {spc.string(), "-o"}, 2, "-o needs a file name"},
        {"no input", {}, 2, "no input file"},
        {"--force without -o", {"--force", spc.string()}, 2, "--force goes with -o"},
        {"missing input", {(dir / "none.SPC").string()}, 1, "cannot open"},
        {"not a data file", {json.string()}, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        tooltest::Run r = RunTool(MODELDUMP_EXE, c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // A refused run leaves standard output empty, so a redirected dump holds no error text.
        EXPECT_EQ(r.out, "");
        if (c.code == 2) {
            EXPECT_NE(r.err.find("usage: modeldump"), std::string::npos);
            // Not the whole help, which would scroll the error away.
            EXPECT_NE(r.err.find("modeldump --help"), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
        }
        EXPECT_EQ(Slurp(json), source);  // the description is untouched
    }

    fs::path fresh = dir / "dumped.json";
    // A file that does not exist yet needs no --force.
    ASSERT_EQ(RunTool(MODELDUMP_EXE, {"-o", fresh.string(), spc.string()}).code, 0);
    EXPECT_EQ(Slurp(fresh), toStdout.out);
    tooltest::Run forced = RunTool(MODELDUMP_EXE, {"-o", json.string(), "--force", spc.string()});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(Slurp(json), toStdout.out);
}

// Help that was asked for is a success and goes to standard output, whereas the usage line after
// an error goes to standard error with code 2.
TEST(ModeldumpCli, HelpPrintsUsage) {
    tooltest::Run r = RunTool(MODELDUMP_EXE, {"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("usage: modeldump [-o FILE [--force]] INPUT.SPC"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

}  // namespace
