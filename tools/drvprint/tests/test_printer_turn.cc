// A print on a sandbox's printer (--root) against an administrator's change
// of that printer: a replace or a removal that comes at any step of the
// print's reading its printer waits until the print is whole, and the print
// prints on the printer as it found it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/run_tool.h"
#include "testing/scratch.h"
#include "tools/drvprint/drvprint.h"
#include "winplat/host.h"
#include "winplat/spooler_testing.h"

namespace {

namespace fs = std::filesystem;

const std::string kRegprinter = std::string(DRV_BINARY_DIR) + "/tools/regprinter/regprinter";

// Whether /proc/locks shows process `pid` waiting for an flock on the file
// of inode `inode`.
bool WaitsForTheLockOf(pid_t pid, ino_t inode) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        const size_t at = line.find("-> FLOCK");
        if (at == std::string::npos) continue;
        std::istringstream fields(line.substr(at + 8));
        std::string kind, mode, device;
        long waiter = 0;
        if (!(fields >> kind >> mode >> waiter >> device) || waiter != pid) continue;
        const size_t colon = device.rfind(':');
        if (colon != std::string::npos &&
            std::stoull(device.substr(colon + 1)) == static_cast<unsigned long long>(inode))
            return true;
    }
    return false;
}

// What the step hook does at the step a case names: starts the
// administrator's command and sees it wait for the sandbox's turn (or end
// without waiting).
struct AtStep {
    std::string step;
    std::vector<std::string> command;
    fs::path err;
    ino_t turn = 0;
    int occurrence = 1;               // the step's read to start it at
    std::map<std::string, int> seen;  // each step's reads so far
    pid_t pid = -1;
    bool waited = false;
    int status = 0;
};

void OnStep(const char* step, void* context) {
    auto* at = static_cast<AtStep*>(context);
    const int read = ++at->seen[step];
    if (at->pid >= 0 || at->step != step || read != at->occurrence) return;
    at->pid = tooltest::StartTool(at->command, at->err);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        if (WaitsForTheLockOf(at->pid, at->turn)) {
            at->waited = true;
            return;
        }
        if (::waitpid(at->pid, &at->status, WNOHANG) == at->pid) {
            at->pid = 0;  // it ended without waiting
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(DrvPrintTurn, AChangeAtAnyStepOfAPrintWaitsUntilThePrintIsWhole) {
    if (!tooltest::DriverFolderHolds({"LX4535.SPC", "R4KTGC36.so", "R4KTUC36.so"}))
        GTEST_SKIP() << "sample models or driver libraries not built";
    tooltest::Scratch scratch("drvprint-turn");
    const std::string page =
        (fs::path(DRV_SOURCE_DIR) / "samples" / "inkscape_shapes.emf").string();
    const std::string rootBefore = winplat::host::SandboxRoot();
    struct Case {
        const char* step;
        bool removal;         // else a replace
        bool midway = false;  // at the print's middle read of the step, among its pages
    } const cases[] = {
        {"printer", false},         {"driver folder", false}, {"user DEVMODE", false},
        {"printer DEVMODE", false}, {"printer data", false},  {"user DEVMODE", true},
        {"printer data", true},     {"printer", true, true},  {"printer", false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + (c.removal ? ", a removal" : ", a replace") +
                     (c.midway ? ", midway" : ""));
        const fs::path root = scratch.dir / ("box" + std::to_string(++n));
        const std::vector<std::string> registration = {
            kRegprinter,    "--root",       root.string(),   "--name",      "Office",
            "--driver-dir", DRV_DRIVER_DIR, "--copy-driver", "--data-file", "LX4535.SPC"};
        const tooltest::Run made = tooltest::RunTool(
            registration[0],
            std::vector<std::string>(registration.begin() + 1, registration.end()));
        ASSERT_EQ(made.code, 0) << made.err;
        AtStep at;
        at.step = c.step;
        at.err = scratch.dir / ("admin" + std::to_string(n) + ".err");
        if (c.removal) {
            at.command = {kRegprinter, "--root", root.string(), "--remove", "Office"};
        } else {
            at.command = registration;
            at.command.insert(at.command.end(), {"--replace", "--comment", "replaced"});
        }
        struct stat st {};
        ASSERT_EQ(::stat(root.c_str(), &st), 0);
        at.turn = st.st_ino;
        const fs::path out = scratch.dir / ("out" + std::to_string(n) + ".prn");
        // Three pages: a print that runs a while.
        std::vector<const char*> args = {"drvprint",  "--root",     root.c_str(), "-o",
                                         out.c_str(), page.c_str(), page.c_str(), page.c_str()};
        drvprint::Options o;
        std::string why;
        ASSERT_EQ(drvprint::ParseArgs(static_cast<int>(args.size()), args.data(), &o, &why), 0)
            << why;
        if (c.midway) {
            // How often a print reads the step, counted on a print of its
            // own: the change comes at the middle read.
            AtStep count;
            winplat::spooler::SetPrinterStepHook(OnStep, &count);
            const int counted = drvprint::Print(o, DRV_DRIVER_DIR, &why);
            winplat::spooler::SetPrinterStepHook(nullptr, nullptr);
            ASSERT_EQ(counted, drvprint::kExitOk) << why;
            at.occurrence = count.seen[c.step] / 2;
            ASSERT_GT(at.occurrence, 1);
        }
        winplat::spooler::SetPrinterStepHook(OnStep, &at);
        const int printed = drvprint::Print(o, DRV_DRIVER_DIR, &why);
        winplat::spooler::SetPrinterStepHook(nullptr, nullptr);
        EXPECT_EQ(printed, drvprint::kExitOk) << why;
        EXPECT_GT(tooltest::ReadText(out).size(), 0u);
        EXPECT_TRUE(at.seen.count(c.step)) << "the print never read that step";
        EXPECT_TRUE(at.waited) << "the change did not wait for the print: "
                               << tooltest::ReadText(at.err);
        if (at.pid > 0) ASSERT_EQ(::waitpid(at.pid, &at.status, 0), at.pid);
        // The administrator learns what the change waited for.
        EXPECT_NE(tooltest::ReadText(at.err).find("a print (or modelinfo) is reading its printers"),
                  std::string::npos)
            << tooltest::ReadText(at.err);
        // Once the print let go, the change was made.
        EXPECT_TRUE(WIFEXITED(at.status) && WEXITSTATUS(at.status) == 0)
            << at.status << ": " << tooltest::ReadText(at.err);
        const tooltest::Run listed =
            tooltest::RunTool(kRegprinter, {"--root", root.string(), "--list"});
        EXPECT_EQ(listed.out, c.removal ? "" : "Office\n") << listed.err;
    }
    winplat::host::SetSandboxRoot(rootBefore);
}

}  // namespace
