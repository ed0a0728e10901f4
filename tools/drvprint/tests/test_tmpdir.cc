// Every tool that makes a sandbox of its own makes it in TMPDIR: one that
// cannot hold a sandbox is named (its path and the cause) and the tool exits
// 2 before it starts; a disk that fills up during a job exits 1 naming the
// full disk; an empty TMPDIR is /tmp, as for mktemp.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "testing/run_tool.h"
#include "testing/scratch.h"

namespace {

namespace fs = std::filesystem;
using tooltest::RunTool;

const fs::path kSamples = fs::path(DRV_SOURCE_DIR) / "samples";

struct Tool {
    const char* name;
    std::vector<std::string> command;  // the program and its arguments
    int worksCode;                     // its exit code with a usable TMPDIR
    std::string worksSaid;             // and what it says then ("": anything)
};

enum class How {
    kPlain,     // TMPDIR as given
    kAsNobody,  // run by a user who may not write the folder
    kFullDisk,  // a small file system of the run's own, filled up
    kSmallDisk  // a small file system of the run's own, too small for a job
};

struct Env {
    const char* label;
    std::string tmpdir;
    How how;
    int code;  // -1: the tool works as with a usable TMPDIR
    std::string said;
    std::vector<std::string> tools = {};  // the tools the row is for (empty: all)
};

// Runs a tool with TMPDIR set as the row asks; false (the run skipped)
// where the run's own file system cannot be mounted.
bool RunWith(const Env& e, const Tool& t, tooltest::Run* r) {
    std::vector<std::string> env = {"/usr/bin/env", "TMPDIR=" + e.tmpdir};
    env.insert(env.end(), t.command.begin(), t.command.end());
    switch (e.how) {
        case How::kPlain:
            *r = RunTool(env[0], {env.begin() + 1, env.end()});
            return true;
        case How::kAsNobody: {
            // The superuser writes any folder: the tool is run as nobody.
            std::vector<std::string> args;
            if (::geteuid() == 0)
                args = {"--reuid=65534", "--regid=65534", "--clear-groups", env[0]};
            args.insert(args.end(), env.begin() + 1, env.end());
            *r = RunTool(::geteuid() == 0 ? "/usr/bin/setpriv" : env[0], args);
            return true;
        }
        case How::kFullDisk:
        case How::kSmallDisk: {
            const std::string fill = e.how == How::kFullDisk
                                         ? "head -c 1048576 /dev/zero >\"$T/fill\" 2>/dev/null; "
                                         : "";
            std::vector<std::string> args = {
                "--mount",
                "--propagation",
                "private",
                "/bin/sh",
                "-c",
                "T=\"$1\"; shift; mount -t tmpfs -o size=" +
                    std::string(e.how == How::kFullDisk ? "16k" : "64k") +
                    " tmpfs \"$T\" || { echo 'no file system of its own' >&2; exit 77; }; " + fill +
                    "exec \"$@\"",
                "sh",
                e.tmpdir};
            args.insert(args.end(), env.begin(), env.end());
            *r = RunTool("/usr/bin/unshare", args);
            return !(r->code == 77 || r->err.find("unshare:") != std::string::npos);
        }
    }
    return false;
}

TEST(ToolTmpdir, AFolderThatCannotHoldASandboxIsNamed) {
    if (!tooltest::DriverFolderHolds({"LX3020.SPC", "R4KTRCA6.so"}))
        GTEST_SKIP() << "sample models or the driver not built";
    tooltest::Scratch s("tmpdir-test");
    // The folder a user may not write, reached through folders they may.
    fs::permissions(s.dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    const std::string readOnly = (s.dir / "read-only").string();
    fs::create_directories(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    const std::string small = (s.dir / "small").string();
    fs::create_directories(small);
    const std::string file = s.Write("a-file", "x");
    const std::string page = (kSamples / "inkscape_text.emf").string();

    const Tool tools[] = {
        {"drvprint",
         {DRVPRINT_EXE, "--model", "LX3020", "-o", (s.dir / "out.pcl").string(), page},
         0,
         ""},
        {"sheetshot", {SHEETSHOT_EXE, "--model", "LX3020", (s.dir / "sheets").string()}, 0, ""},
        // Nobody answers its dialog: that it is shown is enough here.
        {"usbconnect", {USBCONNECT_EXE}, 1, "left unanswered"},
        {"uishot",
         {UISHOT_EXE, (fs::path(DRV_DRIVER_DIR) / "R4KTRCA6.so").string(),
          (s.dir / "dialogs").string()},
         0,
         ""},
        {"emfrender", {EMFRENDER_EXE, page, (s.dir / "page.png").string()}, 0, ""},
    };
    const Env envs[] = {
        {"a folder that is not there", (s.dir / "missing").string(), How::kPlain, 2,
         ": No such file or directory"},
        {"a file", file, How::kPlain, 2, ": Not a directory"},
        {"/proc", "/proc", How::kPlain, 2, ": cannot make a folder in it"},
        {"a folder the user cannot write", readOnly, How::kAsNobody, 2,
         ": cannot make a folder in it: Permission denied"},
        {"a full disk", small, How::kFullDisk, 2, "No space left on device"},
        {"a disk that fills up during the job",
         small,
         How::kSmallDisk,
         1,
         "No space left on device",
         {"drvprint", "sheetshot"}},
        {"an empty TMPDIR, which is /tmp", "", How::kPlain, -1, ""},
    };
    for (const Env& e : envs) {
        for (const Tool& t : tools) {
            if (!e.tools.empty() &&
                std::find(e.tools.begin(), e.tools.end(), t.name) == e.tools.end())
                continue;
            SCOPED_TRACE(std::string(t.name) + ", " + e.label);
            tooltest::Run r;
            if (!RunWith(e, t, &r)) {
                std::cout << "skipped (" << t.name << ", " << e.label << "): " << r.err;
                continue;
            }
            const int code = e.code < 0 ? t.worksCode : e.code;
            const std::string said = e.code < 0 ? t.worksSaid : e.said;
            EXPECT_EQ(r.code, code) << r.err;
            EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
            // Refused up front: the tool's own words, the folder named first.
            if (e.code == 2) {
                EXPECT_EQ(r.err.rfind(std::string(t.name) + ": TMPDIR " + e.tmpdir + ": ", 0), 0u)
                    << r.err;
            } else if (e.code == 1) {
                EXPECT_EQ(r.err.rfind(std::string(t.name) + ": ", 0), 0u) << r.err;
            } else {
                EXPECT_EQ(r.err.find("TMPDIR"), std::string::npos) << r.err;
            }
        }
    }
}

}  // namespace
