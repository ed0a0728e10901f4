// usbconnect run as an installer's stand-in, in sandboxes whose script file
// plays the user and the system's device events.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/run_tool.h"
#include "winplat/testing.h"

namespace fs = std::filesystem;
using tooltest::RunTool;

namespace {

// A sandbox with this configuration and a script answering dialog 101 with
// these actions (JSON objects).
void Prepare(const std::string& root, const std::string& os,
             const std::vector<std::string>& actions) {
    std::string list;
    for (const std::string& a : actions) list += (list.empty() ? "" : ", ") + a;
    fs::create_directories(fs::path(root) / "c");
    std::ofstream(fs::path(root) / "c" / "script.json")
        << "{\"dialogs\": [{\"template\": 101, \"actions\": [" << list << "]}]}";
    std::ofstream(fs::path(root) / "winplat.conf")
        << "os = " << os << "\nui.script = C:\\script.json\n";
}

TEST(UsbconnectCli, DialogResults) {
    const std::string nodes = R"({"device": "nodes"})", arrival = R"({"device": "arrival"})";
    const std::string removal = R"({"device": "removal"})", cancel = R"({"click": 2})";
    struct Case {
        const char* label;
        std::string os;
        std::vector<std::string> actions;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"xp: six node changes", "xp", std::vector<std::string>(6, nodes), {}, "result 10000\n"},
        {"98: two arrivals", "win98", {arrival, arrival}, {}, "result 10000\n"},
        {"2000: removal", "win2000", {removal}, {}, "result 10001\n"},
        {"xp: Next", "xp", {R"({"click": 1001})"}, {"--next"}, "result 1001\n"},
        {"vista: devmode", "vista", {R"({"device": "devmode"})"}, {}, "result 10000\n"},
        {"Cancel", "xp", {nodes, cancel}, {"--model-code", "65"}, "result 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        winplat::test::ScopedSandbox box;
        Prepare(box.root(), c.os, c.actions);
        std::vector<std::string> args{"--root", box.root()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        tooltest::Run r = RunTool(USBCONNECT_EXE, args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(UsbconnectCli, InfCopyAndFailures) {
    winplat::test::ScopedSandbox box;
    Prepare(box.root(), "xp", {R"({"click": 2})"});
    fs::create_directories(fs::path(box.root()) / "c" / "setup");
    std::ofstream(fs::path(box.root()) / "c" / "setup" / "printer.inf") << "[Version]\r\n";

    tooltest::Run r =
        RunTool(USBCONNECT_EXE, {"--root", box.root(), "--inf", "C:\\setup\\printer.inf"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "result 2\n");
    bool copied = false;
    std::string infFolder = winplat::test::HostPathOf(u"C:\\WINDOWS\\inf");
    ASSERT_FALSE(infFolder.empty());
    for (const auto& e : fs::directory_iterator(infFolder))
        copied = copied || e.path().filename().string().rfind("oem", 0) == 0;
    EXPECT_TRUE(copied);

    // An INF that is not there: nothing is shown.
    r = RunTool(USBCONNECT_EXE, {"--root", box.root(), "--inf", "C:\\setup\\missing.inf"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("INF"), std::string::npos) << r.err;

    // No script: the dialog is shown and nobody answers it, which the
    // message says as it is.
    r = RunTool(USBCONNECT_EXE, {});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "result -1\n");
    EXPECT_NE(r.err.find("the dialog was shown and left unanswered (no script answered it)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("not shown"), std::string::npos) << r.err;

    // The help names every option and the settings the sandbox gives.
    r = RunTool(USBCONNECT_EXE, {"--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* says : {"--root SANDBOX", "--inf FILE", "--model-code N", "--next",
                             "winplat.conf", "ui.script", "result N"})
        EXPECT_NE(r.out.find(says), std::string::npos) << says << "\n" << r.out;

    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--model-code", "x"}, {"--root"}, {"--bogus"}}) {
        r = RunTool(USBCONNECT_EXE, bad);
        EXPECT_EQ(r.code, 2) << bad[0];
    }
}

// A model code is a whole number from 0 to INT_MAX: one past either end is
// refused as out of range, and one that is no number as such, before the
// sandbox is looked at (a sandbox that is not there is not what is said).
TEST(UsbconnectCli, AModelCodeOutOfRangeIsAUsageError) {
    const std::string missing = "/nonexistent-usbconnect-sandbox";
    struct Case {
        const char* code;
        const char* says;
    } cases[] = {
        {"-5",
         "--model-code -5 is out of range: a model code is a whole number from 0 to "
         "2147483647"},
        {"-1", "--model-code -1 is out of range"},
        {"2147483648", "--model-code 2147483648 is out of range"},
        {"99999999999", "--model-code 99999999999 is out of range"},
        {"99999999999999999999999", "--model-code 99999999999999999999999 is out of range"},
        {"x",
         "--model-code needs a whole number (a model code is a whole number from 0 to "
         "2147483647), not x"},
        {"5x", "--model-code needs a whole number"},
        {"", "--model-code needs a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const tooltest::Run r =
            RunTool(USBCONNECT_EXE, {"--root", missing, "--model-code", c.code});
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(missing), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// A script that cannot answer the dialog, or a sandbox that is not there, is
// the caller's mistake (exit 2, saying which), not a dialog left unanswered:
// nothing is shown and no INF file is copied.
TEST(UsbconnectCli, AnUnreadableScriptOrAMissingSandboxIsAUsageError) {
    struct Case {
        const char* label;
        const char* script;  // the file C:\\script.json, nullptr for none
        const char* setting;
        std::string err;
    } cases[] = {
        {"a missing script", nullptr, "ui.script = C:\\script.json",
         "the script file C:\\script.json (setting ui.script) cannot be read"},
        {"a script that is no JSON", "{\"dialogs\": [", "ui.script = C:\\script.json",
         "(setting ui.script) is no script: script: not JSON"},
        {"a script of unknown fields", R"({"dialog": []})", "ui.script = C:\\script.json",
         "is no script: script.dialog: unknown field"},
        {"a folder as the script", nullptr, "ui.script = C:\\setup",
         "the script file C:\\setup (setting ui.script) cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        winplat::test::ScopedSandbox box;
        const fs::path root = box.root();
        fs::create_directories(root / "c" / "setup");
        std::ofstream(root / "c" / "setup" / "printer.inf") << "[Version]\r\n";
        if (c.script) std::ofstream(root / "c" / "script.json") << c.script;
        std::ofstream(root / "winplat.conf") << "os = xp\n" << c.setting << "\n";
        tooltest::Run r =
            RunTool(USBCONNECT_EXE, {"--root", box.root(), "--inf", "C:\\setup\\printer.inf"});
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("unanswered"), std::string::npos) << r.err;
        for (const auto& e : fs::recursive_directory_iterator(root / "c"))
            EXPECT_NE(e.path().filename().string().rfind("oem", 0), 0u)
                << "the INF file was copied: " << e.path();
        EXPECT_FALSE(fs::exists(root / "c" / "script.history.json")) << "the dialog was shown";
    }
    winplat::test::ScopedSandbox box;
    const std::string missing = box.root() + "/none";
    tooltest::Run r = RunTool(USBCONNECT_EXE, {"--root", missing});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no sandbox folder " + missing), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: usbconnect"), std::string::npos) << r.err;
    // Not the whole help, which would scroll the error away.
    EXPECT_NE(r.err.find("usbconnect --help"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Runs the USB connection setup library"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
