// A print on a sandbox's printer (--root) against an administrator's change
// of that printer: a replace or a removal that comes at any step of the
// print's reading its printer waits until the print is whole, and the print
// prints on the printer as it found it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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

// Looks until process `pid` is seen waiting for the flock of inode `inode`
// (true), or has ended (false, its status in `*status`). One neither seen
// waiting nor ended within a bound only a process that never waits reaches
// is ended (false).
bool SeenWaitingFor(pid_t pid, ino_t inode, int* status) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        if (WaitsForTheLockOf(pid, inode)) return true;
        if (::waitpid(pid, status, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, status, 0);
    return false;
}

// Prints one after another never keep an administrator's change waiting:
// a replace asked while a print holds the turn (here the test, holding it
// shared as a print does) waits for that print alone, and a print that
// starts while the replace waits waits behind it, then prints on the
// printer as the replace left it (another model's).
TEST(DrvPrintTurn, APrintThatStartsWhileAChangeWaitsGoesAfterIt) {
    if (!tooltest::DriverFolderHolds({"LX4535.SPC", "LXC4530.SPC", "R4KTGC36.so", "R4KTUC36.so"}))
        GTEST_SKIP() << "sample models or driver libraries not built";
    tooltest::Scratch scratch("drvprint-turn-order");
    const std::string page =
        (fs::path(DRV_SOURCE_DIR) / "samples" / "inkscape_shapes.emf").string();
    const fs::path root = scratch.dir / "box";
    auto registration = [&](const char* model) {
        return std::vector<std::string>{
            kRegprinter,    "--root",       root.string(),   "--name",      "Office",
            "--driver-dir", DRV_DRIVER_DIR, "--copy-driver", "--data-file", model};
    };
    auto print = [&](const fs::path& out) {
        return std::vector<std::string>{DRVPRINT_EXE, "--root", root.string(), "--mode",
                                        "vector",     "-o",     out.string(),  page};
    };
    auto printAlone = [&](const fs::path& out) {
        const std::vector<std::string> args = print(out);
        return tooltest::RunTool(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
    };
    const std::vector<std::string> first = registration("LX4535.SPC");
    const tooltest::Run made =
        tooltest::RunTool(first[0], std::vector<std::string>(first.begin() + 1, first.end()));
    ASSERT_EQ(made.code, 0) << made.err;
    // What each model's print says it is, from a print of each on its own.
    const tooltest::Run before = printAlone(scratch.dir / "before.prn");
    ASSERT_EQ(before.code, 0) << before.err;
    const std::string asMade = tooltest::ReadText(scratch.dir / "before.prn");
    ASSERT_FALSE(asMade.empty());
    struct stat turn {
    }, gate{};
    ASSERT_EQ(::stat(root.c_str(), &turn), 0);
    ASSERT_EQ(::stat((root / "spooler").c_str(), &gate), 0);
    // A print under way: the turn held shared.
    int held = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_SH), 0);
    std::vector<std::string> replace = registration("LXC4530.SPC");
    replace.push_back("--replace");
    const fs::path changeErr = scratch.dir / "change.err", printErr = scratch.dir / "print.err";
    const pid_t change = tooltest::StartTool(replace, changeErr);
    ASSERT_GT(change, 0);
    int changeStatus = 0, printStatus = 0;
    const bool changeWaits = SeenWaitingFor(change, turn.st_ino, &changeStatus);
    EXPECT_TRUE(changeWaits) << "the replace did not wait for the print under way: "
                             << tooltest::ReadText(changeErr);
    // A print that starts now waits behind the replace.
    const fs::path out = scratch.dir / "after.prn";
    const pid_t next = tooltest::StartTool(print(out), printErr);
    ASSERT_GT(next, 0);
    const bool printWaits = SeenWaitingFor(next, gate.st_ino, &printStatus);
    EXPECT_TRUE(printWaits) << "the print went before the replace waiting: "
                            << tooltest::ReadText(printErr);
    // The print under way ends: the replace goes, then the print.
    ::close(held);
    if (changeWaits) ASSERT_EQ(::waitpid(change, &changeStatus, 0), change);
    if (printWaits) ASSERT_EQ(::waitpid(next, &printStatus, 0), next);
    EXPECT_TRUE(WIFEXITED(changeStatus) && WEXITSTATUS(changeStatus) == 0)
        << changeStatus << ": " << tooltest::ReadText(changeErr);
    EXPECT_TRUE(WIFEXITED(printStatus) && WEXITSTATUS(printStatus) == 0)
        << printStatus << ": " << tooltest::ReadText(printErr);
    // The print read the printer as the replace left it: it says so.
    const tooltest::Run again = printAlone(scratch.dir / "again.prn");
    ASSERT_EQ(again.code, 0) << again.err;
    // (The model a job names.)
    auto model = [](const std::string& stream) {
        const size_t at = stream.find("@MDL=");
        return at == std::string::npos ? std::string()
                                       : stream.substr(at, stream.find('"', at) - at);
    };
    const std::string asReplaced = model(tooltest::ReadText(scratch.dir / "again.prn"));
    ASSERT_NE(asReplaced, "");
    ASSERT_NE(asReplaced, model(asMade)) << "the two models print alike";
    EXPECT_EQ(model(tooltest::ReadText(out)), asReplaced);
    EXPECT_NE(tooltest::ReadText(printErr).find("is under way"), std::string::npos)
        << tooltest::ReadText(printErr);
}

}  // namespace
