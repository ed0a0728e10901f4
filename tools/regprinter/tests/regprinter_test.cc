// The regprinter command registers a printer that the spooler then opens in
// another process, and reports where a job's output went.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "winplat/host.h"
#include "winplat/spooler_testing.h"
#include "winplat/testing.h"
#include "winplat/driver_folder.h"
#include "testing/printer_names.h"
#include "testing/run_tool.h"
#include "testing/scratch.h"
#include "winplat/windows.h"

namespace {

// Runs the command; returns its exit status and standard output.
int RunTool(const std::string& args, std::string* out = nullptr) {
    std::string cmd = std::string("'") + REGPRINTER_EXE + "' " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int status = pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Q(const std::string& s) {
    return "'" + s + "'";
}

// A model data file as far as its header goes: the magic, the total size
// that is the file's, a known format; `body` after it.
std::string ModelFile(const std::string& body = "") {
    std::string file =
        std::string("QJSF") + std::string(18, '\0') + std::string("\x1b\x01", 2) + body;
    const size_t n = file.size();
    for (int k = 0; k < 4; ++k) file[4 + k] = static_cast<char>((n >> (8 * k)) & 0xff);
    return file;
}

TEST(Regprinter, RegistersListsReportsAndRemoves) {
    winplat::test::ScopedSandbox box;
    std::string drv = box.root() + "/driver";
    std::filesystem::create_directories(drv);
    // A data file is checked for the model file's header.
    const std::string data = ModelFile("body");
    std::ofstream(drv + "/OFFICE.DAT", std::ios::binary) << data;
    std::string root = "--root " + Q(box.root());
    ASSERT_EQ(RunTool(root + " --name 'Office Mono' --driver-dir " + Q(drv) +
                      " --data-file OFFICE.DAT --port USB002"),
              0);
    EXPECT_EQ(RunTool(root + " --name 'Office Mono' --driver-dir " + Q(drv)), 1);  // exists
    EXPECT_EQ(RunTool(root + " --name 'Bad,Name'"), 1);
    EXPECT_EQ(RunTool(root + " --bogus"), 2);
    EXPECT_EQ(RunTool("--name X"), 2);  // no sandbox named
    std::string listed;
    ASSERT_EQ(RunTool(root + " --list", &listed), 0);
    EXPECT_EQ(listed, "Office Mono\n");

    // This process sees the printer the command registered.
    std::u16string name = u"Office Mono";
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
    DWORD needed = 0;
    GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 2, buf.data(), needed, &needed));
    auto* d = reinterpret_cast<DRIVER_INFO_2W*>(buf.data());
    std::ifstream placed(winplat::test::HostPathOf(d->pDataFile), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(placed)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, data);

    DOC_INFO_1W di{nullptr, nullptr, nullptr};
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
    ASSERT_NE(id, 0u);
    char bytes[] = "stream";
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(h, bytes, 6, &written));
    ASSERT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    std::string path;
    ASSERT_EQ(RunTool(root + " --job-output " + std::to_string(id), &path), 0);
    EXPECT_EQ(path, winplat::spooler::JobOutputPath(id) + "\n");
    std::string jobs;
    ASSERT_EQ(RunTool(root + " --jobs 'Office Mono'", &jobs), 0);
    EXPECT_EQ(jobs, std::to_string(id) + "\n");
    EXPECT_EQ(RunTool(root + " --job-output 0"), 2);
    EXPECT_EQ(RunTool(root + " --job-output 99999"), 1);

    ASSERT_EQ(RunTool(root + " --remove 'Office Mono'"), 0);
    EXPECT_EQ(RunTool(root + " --remove 'Office Mono'"), 1);
    SetLastError(0);
    EXPECT_FALSE(OpenPrinterW(name.data(), &h, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

// A printer that holds mismatched jobs, a job's status word and text, and
// a driver upgrade to another folder.
TEST(Regprinter, HoldsMismatchedJobsReportsStatusAndUpgrades) {
    winplat::test::ScopedSandbox box;
    namespace fs = std::filesystem;
    const std::string drv = box.root() + "/driver", next = box.root() + "/next";
    fs::create_directories(drv);
    fs::create_directories(next);
    const std::string model = ModelFile();
    std::ofstream(drv + "/GOOD.SPC", std::ios::binary) << model;
    std::ofstream(next + "/GOOD.SPC", std::ios::binary) << model;  // the new driver's
    const std::string root = Q(box.root());
    ASSERT_EQ(RunTool("--root " + root + " --name Held --driver-dir " + Q(drv) +
                      " --data-file GOOD.SPC --hold-mismatched"),
              0);
    std::u16string name = u"Held";
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
    DWORD needed = 0;
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<uint64_t> info(needed / 8 + 1);
    ASSERT_TRUE(GetPrinterW(h, 2, reinterpret_cast<LPBYTE>(info.data()), needed, &needed));
    EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2W*>(info.data())->Attributes,
              DWORD(PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_ENABLE_DEVQ));

    // The driver has no library to ask: the job prints; its status text is
    // the one a monitor set.
    DOC_INFO_1W di{nullptr, nullptr, nullptr};
    const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(EndDocPrinter(h));
    std::u16string text = u"Paper jam";
    JOB_INFO_1W change{};
    change.pStatus = text.data();
    ASSERT_TRUE(SetJobW(h, id, 1, reinterpret_cast<LPBYTE>(&change), 0));
    ClosePrinter(h);
    std::string status;
    ASSERT_EQ(RunTool("--root " + root + " --job-status " + std::to_string(id), &status), 0);
    EXPECT_EQ(status, "0x00000080 Paper jam\n");

    struct Case {
        const char* label;
        std::string args;
        int code;
    };
    const std::vector<Case> cases = {
        {"unknown job", "--job-status 99999", 1},
        {"job id not a number", "--job-status x", 2},
        {"upgrade of no printer", "--upgrade Nobody --driver-dir " + Q(next), 1},
        {"upgrade without a folder", "--upgrade Held", 2},
        {"upgrade to a missing folder", "--upgrade Held --driver-dir " + Q(next + "/none"), 1},
        {"upgrade", "--upgrade Held --driver-dir " + Q(next), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(RunTool("--root " + root + " " + c.args), c.code);
    }
    ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
    GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed);
    std::vector<uint64_t> driver(needed / 8 + 1);
    ASSERT_TRUE(
        GetPrinterDriverW(h, nullptr, 2, reinterpret_cast<LPBYTE>(driver.data()), needed, &needed));
    const fs::path path =
        winplat::test::HostPathOf(reinterpret_cast<DRIVER_INFO_2W*>(driver.data())->pDriverPath);
    EXPECT_EQ(path.parent_path(), fs::canonical(next));
    ClosePrinter(h);
}

TEST(Regprinter, RefusesWhatCannotBeAPrinterAndPrintsItsUsage) {
    winplat::test::ScopedSandbox box;
    namespace fs = std::filesystem;
    const std::string drv = box.root() + "/driver";
    fs::create_directories(drv);
    const std::string model = ModelFile();
    std::ofstream(drv + "/GOOD.SPC", std::ios::binary) << model;
    std::ofstream(drv + "/TEXT.SPC", std::ios::binary) << "this is not a model data file";
    std::ofstream(drv + "/SHORT.SPC", std::ios::binary) << "QJSF";
    std::ofstream(drv + "/FORMAT.SPC", std::ios::binary)
        << std::string("QJSF") + std::string(20, '\0');
    const std::string root = box.root();
    // Sandboxes their user may not read: one whole, one whose spooler keeps
    // its printers out of reach. The superuser reads any folder: the tool
    // is then run as nobody.
    tooltest::Scratch shared("regprinter-closed");
    fs::permissions(shared.dir, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    const std::string closed = (shared.dir / "closed").string();
    const std::string inner = (shared.dir / "inner").string();
    for (const std::string& kept : {closed, inner}) {
        tooltest::Run made = tooltest::RunTool(
            REGPRINTER_EXE,
            {"--root", kept, "--name", "P", "--driver-dir", drv, "--data-file", "GOOD.SPC"});
        ASSERT_EQ(made.code, 0) << made.err;
    }
    const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(inner, open);
    fs::permissions(inner + "/spooler", open);
    fs::permissions(inner + "/spooler/printers", fs::perms::none);
    fs::permissions(closed, fs::perms::none);
    struct Case {
        const char* label;
        std::vector<std::string> args;
        int code;
        const char* err;
        std::string said = "";  // said too
        bool asAnother = false;
    } cases[] = {
        {"no driver folder",
         {"--root", root, "--name", "P", "--data-file", "GOOD.SPC"},
         1,
         "no driver: give --driver-dir"},
        {"missing driver folder",
         {"--root", root, "--name", "P", "--driver-dir", drv + "/none", "--data-file", "GOOD.SPC"},
         1,
         "driver folder not found"},
        {"no data file", {"--root", root, "--name", "P", "--driver-dir", drv}, 1, "no data file"},
        {"missing data file",
         {"--root", root, "--name", "P", "--driver-dir", drv, "--data-file", "NONE.SPC"},
         1,
         "data file not found"},
        {"text as data file",
         {"--root", root, "--name", "P", "--driver-dir", drv, "--data-file", "TEXT.SPC"},
         1,
         "no model file magic"},
        {"header cut short",
         {"--root", root, "--name", "P", "--driver-dir", drv, "--data-file", "SHORT.SPC"},
         1,
         "too short for its header"},
        {"unknown format",
         {"--root", root, "--name", "P", "--driver-dir", drv, "--data-file", "FORMAT.SPC"},
         1,
         "format 0 is not known"},
        {"list of a missing sandbox", {"--root", root + "/none", "--list"}, 1, "no sandbox at"},
        {"jobs of a missing sandbox",
         {"--root", root + "/none", "--jobs", "P"},
         1,
         "no sandbox at"},
        {"list of a sandbox its user may not read",
         {"--root", closed, "--list"},
         1,
         "cannot read the sandbox",
         closed + ": Permission denied",
         true},
        {"jobs of a sandbox whose printers its user may not read",
         {"--root", inner, "--jobs", "P"},
         1,
         "cannot read the sandbox",
         inner + "/spooler/printers: Permission denied",
         true},
        {"unknown option", {"--root", root, "--bogus"}, 2, "unknown option: --bogus"},
        {"stray argument", {"--root", root, "--list", "extra"}, 2, "unexpected argument: extra"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = c.args;
        std::string tool = REGPRINTER_EXE;
        if (c.asAnother && ::geteuid() == 0) {
            args.insert(args.begin(),
                        {"--reuid=65534", "--regid=65534", "--clear-groups", REGPRINTER_EXE});
            tool = "/usr/bin/setpriv";
        }
        tooltest::Run r = tooltest::RunTool(tool, args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        if (c.code == 2) {
            EXPECT_NE(r.err.find("usage: regprinter"), std::string::npos);
            // Not the whole help, which would scroll the error away.
            EXPECT_NE(r.err.find("regprinter --help"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("Registers a printer in a sandbox"), std::string::npos) << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(root + "/none"));
    EXPECT_TRUE(winplat::spooler::PrinterNames().empty());
    fs::permissions(closed, fs::perms::owner_all);
    fs::permissions(inner + "/spooler/printers", fs::perms::owner_all);

    tooltest::Run help = tooltest::RunTool(REGPRINTER_EXE, {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("usage: regprinter"), std::string::npos);
    EXPECT_EQ(help.err, "");

    tooltest::Run ok = tooltest::RunTool(
        REGPRINTER_EXE,
        {"--root", root, "--name", "P", "--driver-dir", drv, "--data-file", "GOOD.SPC"});
    EXPECT_EQ(ok.code, 0) << ok.err;
}

namespace fs = std::filesystem;

// The copy of a driver folder each run registers its printers on: modules and
// programs linked (the build's own file), everything else copied, folders
// and a missing source left alone.
TEST(DriverFolderCopy, LinksImagesAndCopiesTheRest) {
    winplat::test::ScopedSandbox box;
    const fs::path from = fs::path(box.root()) / "build", to = fs::path(box.root()) / "own";
    fs::create_directories(from / "SUB");
    const std::string elf = std::string(
                                "\x7f"
                                "ELF",
                                4) +
                            "body";
    std::ofstream(from / "MOD.so", std::ios::binary) << elf;
    std::ofstream(from / "PROGRAM", std::ios::binary) << elf;
    std::ofstream(from / "SHIPPED.DAT", std::ios::binary) << "profiles";
    std::ofstream(from / "ELF.TXT", std::ios::binary) << "ELF";  // too short for an image
    std::ofstream(from / "SUB" / "INNER.DAT", std::ios::binary) << "inner";
    ASSERT_EQ(drvfolder::CopyDriverFolder(from.string(), to.string()), to.string());
    struct Case {
        const char* name;
        bool linked;
    } cases[] = {{"MOD.so", true}, {"PROGRAM", true}, {"SHIPPED.DAT", false}, {"ELF.TXT", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fs::exists(to / c.name));
        EXPECT_EQ(fs::equivalent(from / c.name, to / c.name), c.linked);
        EXPECT_EQ(fs::file_size(from / c.name), fs::file_size(to / c.name));
    }
    EXPECT_FALSE(fs::exists(to / "SUB"));
    // A kept copy gets the source's files afresh, never written through.
    std::ofstream(to / "SHIPPED.DAT", std::ios::binary) << "rewritten";
    ASSERT_EQ(drvfolder::CopyDriverFolder(from.string(), to.string()), to.string());
    std::ifstream again(to / "SHIPPED.DAT");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "profiles");
    EXPECT_EQ(drvfolder::CopyDriverFolder((from / "none").string(), to.string()), "");
}

// Registers a printer of the LX4535 model on the sandbox's own copy of the
// driver folder.
tooltest::Run RegisterOnACopy(const std::string& root, const std::string& name) {
    return tooltest::RunTool(REGPRINTER_EXE,
                             {"--root", root, "--name", name, "--driver-dir", DRV_DRIVER_DIR,
                              "--copy-driver", "--data-file", "LX4535.SPC"});
}

// --copy-driver: the printer's initialisation rewrites the shipped profiles
// of the sandbox's own copy, and the build's folder keeps them as shipped; a
// sandbox sheetshot made holds a copy of the same kind.
TEST(Regprinter, CopyDriverRegistersOnTheSandboxsOwnCopy) {
    if (!fs::exists(fs::path(DRV_DRIVER_DIR) / "LX4535.SPC") ||
        !fs::exists(fs::path(DRV_DRIVER_DIR) / "R4KTUC36.so"))
        GTEST_SKIP() << "sample models or driver libraries not built";
    winplat::test::ScopedSandbox box;
    const fs::path shipped = fs::path(DRV_SOURCE_DIR) / "models" / "profiles" / "LX4535P1.DAT";
    tooltest::Run r = RegisterOnACopy(box.root(), "Office");
    ASSERT_EQ(r.code, 0) << r.err;
    const fs::path own = fs::path(box.root()) / "driver";
    // The modules are copies too: a mode the sandbox's module is given (a
    // chmod that hands the sandbox to a user) stays the sandbox's, as does
    // one of a copy an older run made with the modules linked.
    const fs::path module = fs::path(DRV_DRIVER_DIR) / "R4KTUC36.so";
    const fs::perms shippedMode = fs::status(module).permissions();
    const fs::path linked = fs::path(box.root()) / "linked";
    ASSERT_EQ(drvfolder::CopyDriverFolder(DRV_DRIVER_DIR, (linked / "driver").string()),
              (linked / "driver").string());
    std::ofstream(linked / "driver" / ".copied-from")
        << fs::canonical(DRV_DRIVER_DIR).string() << "\n";
    tooltest::Run relinked = RegisterOnACopy(linked.string(), "Office");
    ASSERT_EQ(relinked.code, 0) << relinked.err;
    for (const fs::path& copy : {own, linked / "driver"}) {
        SCOPED_TRACE(copy.string());
        EXPECT_FALSE(fs::equivalent(copy / "R4KTUC36.so", module));
        EXPECT_EQ(fs::file_size(copy / "R4KTUC36.so"), fs::file_size(module));
        fs::permissions(copy / "R4KTUC36.so", fs::perms::all);
        EXPECT_EQ(fs::status(module).permissions(), shippedMode);
        fs::permissions(copy / "R4KTUC36.so", shippedMode);
    }
    ASSERT_TRUE(fs::exists(own / "LX4535P1.DAT"));
    EXPECT_FALSE(fs::equivalent(own / "LX4535P1.DAT", fs::path(DRV_DRIVER_DIR) / "LX4535P1.DAT"));
    auto bytes = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    // The second shipped file was merged into the copy's first.
    EXPECT_GT(bytes(own / "LX4535P1.DAT").size(), bytes(shipped).size());
    EXPECT_EQ(bytes(fs::path(DRV_DRIVER_DIR) / "LX4535P1.DAT"), bytes(shipped));
    // The sandbox's next printer shares the copy as the first left it.
    const std::string merged = bytes(own / "LX4535P1.DAT");
    tooltest::Run second = tooltest::RunTool(
        REGPRINTER_EXE, {"--root", box.root(), "--name", "Colour", "--driver-dir", DRV_DRIVER_DIR,
                         "--copy-driver", "--data-file", "LXC4530.SPC"});
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(bytes(own / "LX4535P1.DAT"), merged);
    // A sandbox whose first printer sheetshot registered holds the copy
    // --copy-driver makes, of the same folder: a printer of another model
    // is registered on it, and the sheet's printer stays.
    const fs::path sheets = fs::path(box.root()) / "sheets";
    const std::string none = (fs::path(box.root()) / "none.json").string();
    std::ofstream(none) << R"({"steps": []})";
    tooltest::Run sheet =
        tooltest::RunTool(SHEETSHOT_EXE, {"--model", "LX4535", "--root", sheets.string(), "--steps",
                                          none, (fs::path(box.root()) / "sheet-out").string()});
    ASSERT_EQ(sheet.code, 0) << sheet.err;
    tooltest::Run onSheets = tooltest::RunTool(
        REGPRINTER_EXE, {"--root", sheets.string(), "--name", "Colour", "--driver-dir",
                         DRV_DRIVER_DIR, "--copy-driver", "--data-file", "LXC4530.SPC"});
    EXPECT_EQ(onSheets.code, 0) << onSheets.err;
    tooltest::Run both = tooltest::RunTool(REGPRINTER_EXE, {"--root", sheets.string(), "--list"});
    EXPECT_EQ(both.out, "Colour\nOffice Printer\n") << both.err;
    tooltest::Run bad =
        tooltest::RunTool(REGPRINTER_EXE, {"--root", box.root(), "--name", "Other", "--driver-dir",
                                           (fs::path(box.root()) / "none").string(),
                                           "--copy-driver", "--data-file", "LX4535.SPC"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("driver folder not found"), std::string::npos) << bad.err;
}

// A first --copy-driver stopped by SIGTERM, SIGINT or SIGHUP at any moment
// leaves the copy
// and the printer whole or absent: SANDBOX/driver holds every file of the
// driver folder and its note, or is not there (nor any folder a copy was
// being made in); a listed printer was initialised (it has the driver's
// default DEVMODE). The next registration then works.
TEST(Regprinter, ACopyStoppedByASignalIsWholeOrAbsent) {
    if (!fs::exists(fs::path(DRV_DRIVER_DIR) / "LX4535.SPC") ||
        !fs::exists(fs::path(DRV_DRIVER_DIR) / "R4KTUC36.so"))
        GTEST_SKIP() << "sample models or driver libraries not built";
    tooltest::Scratch scratch("regprinter-signal");
    std::vector<std::string> shipped;
    for (const auto& e : fs::directory_iterator(DRV_DRIVER_DIR))
        if (e.is_regular_file()) shipped.push_back(e.path().filename().string());
    int n = 0;
    for (int delayMs : {0, 2, 5, 10, 20, 30, 45, 60, 80, 110, 150}) {
        const int sig = std::vector<int>{SIGTERM, SIGINT, SIGHUP}[n % 3];
        SCOPED_TRACE(std::string(strsignal(sig)) + " after " + std::to_string(delayMs) + " ms");
        const std::string root = (scratch.dir / ("box-" + std::to_string(n++))).string();
        const std::vector<std::string> args = {
            REGPRINTER_EXE, "--root",        root,          "--name",    "Office", "--driver-dir",
            DRV_DRIVER_DIR, "--copy-driver", "--data-file", "LX4535.SPC"};
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                    (WIFSIGNALED(status) && WTERMSIG(status) == sig))
            << status;
        std::error_code ec;
        const fs::path own = fs::path(root) / "driver";
        if (fs::exists(own, ec)) {
            EXPECT_TRUE(fs::exists(own / ".copied-from"));
            for (const std::string& f : shipped) EXPECT_TRUE(fs::exists(own / f)) << f;
        }
        for (const auto& e : fs::directory_iterator(root, ec))
            EXPECT_NE(e.path().filename().string().rfind("driver.", 0), 0u) << e.path();
        for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
            if (e.path().filename() != "printer.conf") continue;
            EXPECT_TRUE(fs::exists(e.path().parent_path() / "devmode.bin"))
                << "a printer listed but never initialised";
        }
        tooltest::Run next = RegisterOnACopy(root, "Next");
        EXPECT_EQ(next.code, 0) << next.err;
        EXPECT_TRUE(fs::exists(own / ".copied-from"));
        for (const std::string& f : shipped) EXPECT_TRUE(fs::exists(own / f)) << f;
    }
}

// Registrations of one name started together on a new sandbox, each of
// another model, several times over: one is made, whole, and the others say
// the printer exists, as a second registration after the first does; none
// removes the sandbox or the copy of the driver folder another made.
TEST(Regprinter, RegistrationsOfOneNameAtOnceMakeOnePrinter) {
    if (!fs::exists(fs::path(DRV_DRIVER_DIR) / "LX4535.SPC") ||
        !fs::exists(fs::path(DRV_DRIVER_DIR) / "R4KTUC36.so"))
        GTEST_SKIP() << "sample models or driver libraries not built";
    tooltest::Scratch scratch("regprinter-at-once");
    const std::vector<std::string> models = {"LX4535", "LX3020", "LXC4530"};
    const auto file = [&](int round, const std::string& model, const char* what) {
        return scratch.dir / ("round-" + std::to_string(round) + "-" + model + "." + what);
    };
    // A sandbox of its own each round; every other one below a folder that
    // is not there yet either.
    const auto rootOf = [&](int round) {
        return scratch.dir / ("box-" + std::to_string(round)) / (round % 2 ? "inner" : "");
    };
    const int rounds = 6;
    std::string script;
    for (int round = 0; round < rounds; ++round) {
        for (const std::string& m : models)
            script += "(" + Q(REGPRINTER_EXE) + " --root " + Q(rootOf(round).string()) +
                      " --name P --driver-dir " + Q(DRV_DRIVER_DIR) + " --data-file " + m +
                      ".SPC --copy-driver 2>" + Q(file(round, m, "err").string()) + "; echo $? >" +
                      Q(file(round, m, "code").string()) + ") & ";
        script += "wait; ";
    }
    const tooltest::Run r = tooltest::RunTool("/bin/sh", {"-c", script});
    ASSERT_EQ(r.code, 0) << r.err;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string winner;
        for (const std::string& m : models) {
            const std::string code = tooltest::ReadText(file(round, m, "code"));
            const std::string err = tooltest::ReadText(file(round, m, "err"));
            if (code == "0\n") {
                EXPECT_EQ(winner, "") << "both " << winner << " and " << m << " were registered";
                winner = m;
                continue;
            }
            EXPECT_EQ(code, "1\n") << m << ": " << err;
            EXPECT_EQ(err, "regprinter: a printer \"P\" exists (use --replace)\n") << m;
        }
        EXPECT_NE(winner, "") << "no registration was made";
        const fs::path root = rootOf(round);
        const tooltest::Run list =
            tooltest::RunTool(REGPRINTER_EXE, {"--root", root.string(), "--list"});
        EXPECT_EQ(list.out, "P\n") << list.err;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(root / "spooler" / "printers", ec))
            if (e.path().filename() == "printer.conf")
                EXPECT_NE(tooltest::ReadText(e.path()).find("data_file=" + winner + ".SPC\n"),
                          std::string::npos)
                    << "the printer is not the one registered";
        EXPECT_TRUE(fs::exists(root / "driver" / ".copied-from"));
        for (const auto& e : fs::directory_iterator(root, ec))
            EXPECT_NE(e.path().filename().string().rfind("driver.", 0), 0u) << e.path();
    }
}

// A registration on a file system that fills up part way, at each of a few
// points (how many more files it may hold): whole, or refused (exit 1)
// naming the full disk with no printer left; never a printer listed without
// its DEVMODE or its data, which would print other settings than its model's
// (LX4535 its shipped profile's two-sided sheets). A --replace there is
// whole or keeps the printer it was to replace as it was; so does a
// registration whose driver cannot keep its own settings.
TEST(Regprinter, ARegistrationWhoseWritesFailLeavesNoPrinter) {
    if (!fs::exists(fs::path(DRV_DRIVER_DIR) / "LX4535.SPC") ||
        !fs::exists(fs::path(DRV_DRIVER_DIR) / "R4KTUC36.so"))
        GTEST_SKIP() << "sample models or driver libraries not built";
    tooltest::Scratch scratch("regprinter-full");
    const fs::path drv = scratch.dir / "driver", box = scratch.dir / "box";
    ASSERT_EQ(drvfolder::CopyDriverFolder(DRV_DRIVER_DIR, drv.string()), drv.string());
    fs::create_directories(box);
    const std::string tool = Q(REGPRINTER_EXE) + " --root \"$B\" ";
    const std::string reg =
        tool + "--driver-dir " + Q(drv.string()) + " --data-file LX4535.SPC --name ";
    const auto out = [&](const std::string& what, int extra) {
        return Q((scratch.dir / (what + "-" + std::to_string(extra))).string());
    };
    const std::vector<int> budgets = {2, 3, 4, 5, 6, 7};
    std::string script = "B=" + Q(box.string()) +
                         "; mount -t tmpfs -o size=64m tmpfs \"$B\" || exit 77; " + reg +
                         "First >/dev/null 2>&1 || exit 1; ";
    for (const int extra : budgets)
        script += "mount -o remount,nr_inodes=1000000 \"$B\"; " + tool +
                  "--remove P 2>/dev/null; used=$(df --output=iused \"$B\" | tail -1); "
                  "mount -o remount,nr_inodes=$((used + " +
                  std::to_string(extra) + ")) \"$B\"; " + reg + "P 2>" + out("err", extra) +
                  "; echo $? >" + out("code", extra) +
                  "; mount -o remount,nr_inodes=1000000 \"$B\"; " + tool + "--list >" +
                  out("list", extra) +
                  "; for d in \"$B\"/spooler/printers/*/; do [ -f \"$d/printer.conf\" ] && "
                  "{ [ -f \"$d/devmode.bin\" ] && [ -f \"$d/data.bin\" ] || echo \"$d\"; }; "
                  "done >" +
                  out("lacking", extra) + "; ";
    // A --replace of First by another model at each of a few points: First
    // is replaced whole, or kept as it was (its folder byte for byte).
    const std::vector<int> replaceBudgets = {0, 1, 2, 3, 5, 8, 16};
    const std::string first = Q((scratch.dir / "first-before").string());
    script +=
        "F=$(grep -l '^name=First$' \"$B\"/spooler/printers/*/printer.conf); F=${F%/*}; "
        "cp -a \"$F\" " +
        first + "; ";
    for (const int extra : replaceBudgets)
        script +=
            "used=$(df --output=iused \"$B\" | tail -1); mount -o remount,nr_inodes=$((used + " +
            std::to_string(extra) + ")) \"$B\"; " + tool + "--driver-dir " + Q(drv.string()) +
            " --data-file LX3020.SPC --replace --name First 2>" + out("replace-err", extra) +
            "; echo $? >" + out("replace-code", extra) +
            "; mount -o remount,nr_inodes=1000000 \"$B\"; " + tool + "--list >" +
            out("replace-list", extra) + "; diff -r " + first + " \"$F\" >" +
            out("replace-diff", extra) + " 2>&1; rm -rf " + first + "; cp -a \"$F\" " + first +
            "; ";
    // Registrations whose driver cannot keep its settings (the registry's
    // folder made read-only): refused, no printer made, none replaced.
    struct Locked {
        const char* label;
        std::string args;
        const char* left;
    } const locked[] = {
        {"a new printer", "--data-file LX3020.SPC --name Locked", "no printer was left"},
        {"a replacement", "--data-file LXC4530.SPC --replace --name First",
         "the printer it was to replace is kept as it was"},
    };
    script +=
        "mount --bind \"$B/registry\" \"$B/registry\" && mount -o remount,bind,ro "
        "\"$B/registry\" || exit 1; ";
    for (size_t k = 0; k < std::size(locked); ++k)
        script += tool + "--driver-dir " + Q(drv.string()) + " " + locked[k].args + " 2>" +
                  out("locked-err", static_cast<int>(k)) + "; echo $? >" +
                  out("locked-code", static_cast<int>(k)) + "; ";
    script += "umount \"$B/registry\"; " + tool + "--list >" + out("locked-list", 0) +
              "; diff -r " + first + " \"$F\" >" + out("locked-diff", 0) + " 2>&1; exit 0";
    const tooltest::Run r = tooltest::RunTool(
        "/usr/bin/unshare", {"--mount", "--propagation", "private", "/bin/sh", "-c", script});
    if (r.code == 77 || r.err.find("unshare:") != std::string::npos)
        GTEST_SKIP() << "no file system of the test's own: " << r.err;
    ASSERT_EQ(r.code, 0) << r.err;
    for (size_t k = 0; k < std::size(locked); ++k) {
        SCOPED_TRACE(locked[k].label);
        const auto read = [&](const std::string& what) {
            return tooltest::ReadText(scratch.dir / (what + "-" + std::to_string(k)));
        };
        EXPECT_EQ(read("locked-code"), "1\n") << read("locked-err");
        EXPECT_NE(read("locked-err").find("its driver's settings could not be written"),
                  std::string::npos)
            << read("locked-err");
        EXPECT_NE(read("locked-err").find(locked[k].left), std::string::npos) << read("locked-err");
    }
    const auto lockedList = tooltest::ReadText(scratch.dir / "locked-list-0");
    EXPECT_EQ(lockedList.find("Locked"), std::string::npos) << lockedList;
    EXPECT_NE(lockedList.find("First\n"), std::string::npos) << lockedList;
    EXPECT_EQ(tooltest::ReadText(scratch.dir / "locked-diff-0"), "")
        << "the printer a refused replacement was to replace changed";
    int kept = 0, replaced = 0;
    for (const int extra : replaceBudgets) {
        SCOPED_TRACE("a replacement with room for " + std::to_string(extra) + " more files");
        const auto read = [&](const std::string& what) {
            return tooltest::ReadText(scratch.dir / (what + "-" + std::to_string(extra)));
        };
        EXPECT_NE(read("replace-list").find("First\n"), std::string::npos)
            << "the printer replaced is gone: " << read("replace-err");
        if (read("replace-code") == "0\n") {
            ++replaced;
            continue;
        }
        ++kept;
        EXPECT_EQ(read("replace-code"), "1\n");
        EXPECT_NE(read("replace-err").find("No space left on device"), std::string::npos)
            << read("replace-err");
        EXPECT_NE(read("replace-err").find("the printer it was to replace is kept as it was"),
                  std::string::npos)
            << read("replace-err");
        EXPECT_EQ(read("replace-diff"), "") << "the printer replaced changed";
    }
    EXPECT_GT(kept, 0);
    EXPECT_GT(replaced, 0);
    int refused = 0, made = 0;
    for (const int extra : budgets) {
        SCOPED_TRACE("room for " + std::to_string(extra) + " more files");
        const auto read = [&](const std::string& what) {
            return tooltest::ReadText(scratch.dir / (what + "-" + std::to_string(extra)));
        };
        EXPECT_EQ(read("lacking"), "") << "a printer without its DEVMODE or its data";
        const std::string code = read("code"), err = read("err");
        if (code == "0\n") {
            ++made;
            EXPECT_EQ(read("list"), "First\nP\n");
            continue;
        }
        ++refused;
        EXPECT_EQ(code, "1\n") << err;
        EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
        EXPECT_EQ(read("list"), "First\n");
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(made, 0);
}

// Every file under `root` with its bytes ("" for a folder); a file's own
// bytes as "." when `root` is a file; empty when there is nothing there.
std::map<std::string, std::string> Files(const std::string& root) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    if (fs::is_regular_file(root, ec)) {
        std::ifstream f(root, std::ios::binary);
        files["."] = std::string(std::istreambuf_iterator<char>(f), {});
        return files;
    }
    if (!fs::is_directory(root, ec)) return files;
    files["."] = "";
    for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
        const std::string rel = fs::relative(e.path(), root).string();
        if (e.is_directory()) {
            files[rel] = "";
            continue;
        }
        std::ifstream f(e.path(), std::ios::binary);
        files[rel] = std::string(std::istreambuf_iterator<char>(f), {});
    }
    return files;
}

// A driver folder that changed since the sandbox's copy of it was made (a
// rebuild): a --copy-driver registration would put the new printer on the
// old copy. While printers are on the copy it is refused, naming what
// changed, the printers and how to move them (--upgrade), and the sandbox
// stays as it was; once no printer is on the copy (they moved), the copy is
// made afresh and the printer registered on it. A file touched without a
// change of its bytes is no change.
TEST(Regprinter, ACopyOfADriverFolderChangedSinceIsNotRegisteredOn) {
    tooltest::Scratch scratch("regprinter-changed");
    const std::string model = ModelFile();
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> change;
        const char* what;  // "" : no change
    };
    const auto write = [](const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    };
    const std::vector<Case> cases = {
        {"a module rebuilt, of the same size",
         [&](const fs::path& d) { write(d / "R4KTGC36.DLL", "a driver module, build 2"); },
         "R4KTGC36.DLL changed"},
        {"a module rebuilt, larger",
         [&](const fs::path& d) { write(d / "R4KTGC36.DLL", "a driver module, build 2 and more"); },
         "R4KTGC36.DLL changed"},
        {"a module added", [&](const fs::path& d) { write(d / "R4KTEMA6.DLL", "a replay module"); },
         "R4KTEMA6.DLL was added"},
        {"a module removed", [&](const fs::path& d) { fs::remove(d / "OVJBIGA6.DLL"); },
         "OVJBIGA6.DLL was removed"},
        {"a module touched, its bytes the same",
         [&](const fs::path& d) {
             fs::last_write_time(d / "R4KTGC36.DLL",
                                 fs::last_write_time(d / "R4KTGC36.DLL") + std::chrono::hours(1));
         },
         ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        const fs::path drv = scratch.dir / std::to_string(i) / "driver";
        const std::string box = (scratch.dir / std::to_string(i) / "box").string();
        scratch.Write(std::to_string(i) + "/driver/GOOD.SPC", model);
        scratch.Write(std::to_string(i) + "/driver/R4KTGC36.DLL", "a driver module, build 1");
        scratch.Write(std::to_string(i) + "/driver/OVJBIGA6.DLL", "a compression module");
        const auto reg = [&](const std::string& name) {
            return tooltest::RunTool(REGPRINTER_EXE,
                                     {"--root", box, "--name", name, "--driver-dir", drv.string(),
                                      "--data-file", "GOOD.SPC", "--copy-driver"});
        };
        tooltest::Run first = reg("First");
        ASSERT_EQ(first.code, 0) << first.err;
        c.change(drv);
        const auto before = Files(box);
        tooltest::Run second = reg("Second");
        if (!*c.what) {
            EXPECT_EQ(second.code, 0) << second.err;
            EXPECT_EQ(second.err, "");
            continue;
        }
        EXPECT_EQ(second.code, 1) << second.err;
        for (const std::string& said :
             {std::string("changed since the sandbox's copy of it"), std::string(c.what),
              std::string("its printers there (First)"),
              "--upgrade NAME --driver-dir " + fs::canonical(drv).string()})
            EXPECT_NE(second.err.find(said), std::string::npos) << said << "\n" << second.err;
        EXPECT_EQ(Files(box), before) << "the refusal changed the sandbox";
        // Its printer moved to the changed folder, the next copy is made
        // afresh, of the folder as it is now.
        tooltest::Run moved = tooltest::RunTool(
            REGPRINTER_EXE, {"--root", box, "--upgrade", "First", "--driver-dir", drv.string()});
        ASSERT_EQ(moved.code, 0) << moved.err;
        tooltest::Run again = reg("Second");
        EXPECT_EQ(again.code, 0) << again.err;
        EXPECT_NE(again.err.find("made afresh"), std::string::npos) << again.err;
        const auto copy = Files(box + "/driver");
        for (const auto& [name, bytes] : Files(drv.string())) {
            const auto it = copy.find(name);
            EXPECT_TRUE(it != copy.end() && it->second == bytes) << name << " is not the folder's";
        }
        for (const auto& [name, bytes] : copy)
            EXPECT_TRUE(name[0] == '.' || fs::exists(drv / name)) << name << " was kept";
        tooltest::Run list = tooltest::RunTool(REGPRINTER_EXE, {"--root", box, "--list"});
        EXPECT_EQ(list.out, "First\nSecond\n") << list.err;
    }
}

// One call does one thing, and a refusal says why and leaves the sandbox as
// it was: no sandbox made, no c/, no copy of the driver folder for the next
// --copy-driver to take, the printer on its working driver.
TEST(Regprinter, ARefusalSaysWhyAndLeavesTheSandboxAsItWas) {
    winplat::test::ScopedSandbox box;
    tooltest::Scratch scratch("regprinter");
    const std::string root = box.root(), drv = (scratch.dir / "driver").string();
    const std::string fresh = (scratch.dir / "fresh").string();
    const std::string empty = (scratch.dir / "empty").string();
    fs::create_directories(empty);
    const std::string model = ModelFile();
    scratch.Write("driver/GOOD.SPC", model);
    scratch.Write("driver/TEXT.SPC", "this is not a model data file");
    scratch.Write("driver/R4KTGC36.DLL", "a driver file to copy");
    scratch.Write("driver/text/GOOD.SPC", "not a model's either");
    scratch.Write("driver/next/GOOD.SPC", model);
    fs::create_directories(drv + "/empty");
    const std::string notes = scratch.Write("notes.txt", "no DEVMODE");
    // A DEVMODE of the driver: the 220-byte public part and the 1060-byte
    // private part that starts with the driver's signature.
    std::string devmode(220 + 1060, '\0');
    devmode[68] = static_cast<char>(220);
    devmode[70] = static_cast<char>(1060 & 0xff);
    devmode[71] = static_cast<char>(1060 >> 8);
    devmode.replace(220, 4, "DRQV");
    const std::string good = scratch.Write("dm.bin", devmode);
    // The public part alone, claiming four private bytes it does not have.
    devmode.resize(220);
    devmode[70] = 4;
    devmode[71] = 0;
    const std::string cut = scratch.Write("short.bin", devmode);
    // A data file cut short of the size its header gives, in the folder and
    // in a folder to upgrade to.
    const std::string whole = ModelFile(std::string(4000, 'x'));
    scratch.Write("driver/CUT.SPC", whole.substr(0, 1000));
    scratch.Write("driver/cut/GOOD.SPC", whole.substr(0, 1000));
    // A root that is a file (a mistyped --root).
    const std::string file = scratch.Write("notes-root.txt", "a file, not a sandbox");
    // A sandbox whose copy of the driver folder is of another folder, and a
    // file the driver folder gained after that copy was made.
    const std::string other = (scratch.dir / "other").string();
    const std::string drv2 = (scratch.dir / "driver2").string();
    scratch.Write("driver2/GOOD.SPC", model);
    scratch.Write("driver2/NEW.SPC", model);
    tooltest::Run first =
        tooltest::RunTool(REGPRINTER_EXE, {"--root", other, "--name", "First", "--driver-dir", drv,
                                           "--data-file", "GOOD.SPC", "--copy-driver"});
    ASSERT_EQ(first.code, 0) << first.err;
    scratch.Write("driver/LATE.SPC", model);
    // A copy a stopped run left part way (no note of what it is a copy of,
    // the driver file not copied yet) and the folder a killed one was making.
    const std::string stopped = (scratch.dir / "stopped").string();
    scratch.Write("stopped/driver/GOOD.SPC", model);
    const pid_t killed = fork();
    if (killed == 0) _exit(0);
    ASSERT_GT(killed, 0);
    waitpid(killed, nullptr, 0);
    scratch.Write("stopped/driver.part-" + std::to_string(killed) + "/GOOD.SPC", model);
    // A printer whose registration a killed run left part way: its folder
    // still holds the note of the installation, of a process that is gone.
    const std::string half = (scratch.dir / "half").string();
    tooltest::Run halfMade = tooltest::RunTool(
        REGPRINTER_EXE,
        {"--root", half, "--name", "Half", "--driver-dir", drv, "--data-file", "GOOD.SPC"});
    ASSERT_EQ(halfMade.code, 0) << halfMade.err;
    for (const auto& e : fs::recursive_directory_iterator(half))
        if (e.path().filename() == "printer.conf")
            std::ofstream(e.path().parent_path() / "installing") << killed << "\n";
    // Names the help allows and the sandbox can keep, and one it cannot.
    const std::string longNames = (scratch.dir / "long").string();
    const std::string name127(127, 'n');

    // Printers of a sample model whose driver folder holds every module a
    // printer of it needs (stand-ins of their names), one of them on a
    // folder gone since, and folders to register on or upgrade to: one
    // without the graphics driver, one whose data file of the printer's name
    // is another model's, ones without the replay or the resource library,
    // and one that holds them all.
    const std::string mono = (scratch.dir / "mono").string();
    const bool models = fs::exists(fs::path(DRV_DRIVER_DIR) / "LX3020.SPC") &&
                        fs::exists(fs::path(DRV_DRIVER_DIR) / "LXC4530.SPC");
    if (models) {
        const std::string mono3020 = tooltest::ReadText(fs::path(DRV_DRIVER_DIR) / "LX3020.SPC");
        const std::string colour = tooltest::ReadText(fs::path(DRV_DRIVER_DIR) / "LXC4530.SPC");
        const std::vector<std::string> modules = {"R4KTGC36.DLL", "R4KTUC36.DLL", "R4KTSPA6.DLL",
                                                  "R4KTUI36.DLL", "R4KTRCA6.DLL", "R4KTEMA6.DLL",
                                                  "OVJBIGA6.DLL", "OVSTPIA6.DLL", "OVSTPCA6.DLL",
                                                  "OVSTDCA6.DLL", "YIWQIWA6"};
        // Each folder of the model's data file and the module it lacks.
        const std::vector<std::pair<std::string, std::string>> folders = {
            {"mono", ""},
            {"mono/old", ""},
            {"mono/next", ""},
            {"mono/damaged", ""},
            {"mono/noreplay", "R4KTEMA6.DLL"},
            {"mono/nores", "R4KTRCA6.DLL"},
            {"mono/noprecheck", "OVSTPCA6.DLL"},
            {"mono/noport", "OVSTPIA6.DLL"},
            {"mono/nodept", "OVSTDCA6.DLL"},
            {"mono/noprompt", "YIWQIWA6"}};
        for (const auto& [folder, lacks] : folders) {
            scratch.Write(folder + "/MONO.SPC", mono3020);
            for (const std::string& m : modules)
                if (m != lacks) scratch.Write(folder + "/" + m, "a stand-in of " + m);
        }
        scratch.Write("mono/bare/MONO.SPC", mono3020);
        scratch.Write("mono/colour/MONO.SPC", colour);
        for (const std::string& m : modules) scratch.Write("mono/colour/" + m, "a stand-in");
        for (const auto& [name, folder] :
             {std::pair{"Mono", mono}, {"Gone", mono + "/old"}, {"Damaged", mono + "/damaged"}}) {
            tooltest::Run monoMade =
                tooltest::RunTool(REGPRINTER_EXE, {"--root", root, "--name", name, "--driver-dir",
                                                   folder, "--data-file", "MONO.SPC"});
            ASSERT_EQ(monoMade.code, 0) << monoMade.err;
        }
        fs::remove_all(mono + "/old");
        // A data file overwritten since: it names no model.
        scratch.Write("mono/damaged/MONO.SPC", ModelFile(std::string(64, 'x')));
    }

    // A printer with a job whose stream holds a PIN.
    tooltest::Run made = tooltest::RunTool(
        REGPRINTER_EXE,
        {"--root", root, "--name", "Held", "--driver-dir", drv, "--data-file", "GOOD.SPC"});
    ASSERT_EQ(made.code, 0) << made.err;
    std::u16string name = u"Held";
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
    DOC_INFO_1W di{nullptr, nullptr, nullptr};
    const DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
    ASSERT_NE(job, 0u);
    char pin[] = "@PJL SET HOLDKEY=\"4711\"";
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(h, pin, sizeof pin - 1, &written));
    ASSERT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    const std::string stream = winplat::spooler::JobOutputPath(job);
    ASSERT_TRUE(fs::exists(stream));

    // A registration on the sandbox's own copy of the driver folder.
    auto reg = [&](const std::string& where, std::vector<std::string> more) {
        std::vector<std::string> args{"--root",       where, "--name",       "Office",
                                      "--driver-dir", drv,   "--copy-driver"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    using Tree = std::map<std::string, std::string>;
    struct Case {
        const char* label;
        std::vector<std::string> args;
        int code;
        const char* err;
        // What is looked at (args[1] when empty), and what a call that
        // changes it must have changed (a refusal changes nothing).
        std::string where = "";
        std::function<void(const Tree&, const Tree&)> changed = nullptr;
    };
    // A whole copy of the driver folder, noted, and nothing beside it.
    auto wholeCopy = [&](const Tree&, const Tree& after) {
        for (const auto& [name, bytes] : Files(drv)) {
            if (name == "." || name.find('/') != std::string::npos ||
                fs::is_directory(drv + "/" + name))
                continue;
            auto it = after.find("driver/" + name);
            if (it == after.end())
                ADD_FAILURE() << "driver/" << name << " is missing";
            else
                EXPECT_EQ(it->second, bytes) << "driver/" << name;
        }
        EXPECT_TRUE(after.count("driver/.copied-from"));
        for (const auto& [name, bytes] : after)
            EXPECT_NE(name.rfind("driver.", 0), 0u) << name << " was left beside the copy";
    };
    auto listed = [&](const std::string& where, const std::string& names) {
        return [=](const Tree&, const Tree&) {
            tooltest::Run list = tooltest::RunTool(REGPRINTER_EXE, {"--root", where, "--list"});
            EXPECT_EQ(list.out, names);
        };
    };
    // Labels and refusals made for rows of their own.
    std::deque<std::string> labels, texts;
    std::vector<Case> cases = {
        {"a root that is a file", reg(file, {"--data-file", "GOOD.SPC"}), 2,
         "is not a folder (nothing was changed)"},
        {"a root that is a file, without --copy-driver",
         {"--root", file, "--name", "Office", "--driver-dir", drv, "--data-file", "GOOD.SPC"},
         2,
         "is not a folder (nothing was changed)"},
        {"a root that is a file: a list", {"--root", file, "--list"}, 2, "is not a folder"},
        {"a root that is a file: a removal",
         {"--root", file, "--remove", "Held"},
         2,
         "is not a folder"},
        {"a root below a file",
         {"--root", file + "/box", "--list"},
         2,
         "a part of its path is not a folder",
         file},
        {"WINPLAT_ROOT a file",
         {"WINPLAT_ROOT=" + file, REGPRINTER_EXE, "--name", "Office", "--driver-dir", drv,
          "--data-file", "GOOD.SPC", "--copy-driver"},
         2,
         "is not a folder",
         file},
        {"a data file cut short", reg(root, {"--data-file", "CUT.SPC"}), 1,
         "not a whole model data file (its header says 4024 bytes, the file has 1000)"},
        {"an upgrade to a data file cut short",
         {"--root", root, "--upgrade", "Held", "--driver-dir", drv + "/cut"},
         1,
         "not a whole model data file"},
        {"a configuration module the folder lacks",
         reg(root, {"--data-file", "GOOD.SPC", "--config-file", "NONE.DLL"}), 1,
         "has no module NONE.DLL (--config-file)"},
        {"a copy of another driver folder",
         {"--root", other, "--name", "Second", "--driver-dir", drv2, "--data-file", "NEW.SPC",
          "--copy-driver"},
         1,
         "the sandbox's copy of the driver folder"},
        {"a data file the folder gained since the copy", reg(other, {"--data-file", "LATE.SPC"}), 1,
         "changed since the sandbox's copy of it"},
        {"a copy a stopped run left part way", reg(stopped, {"--data-file", "GOOD.SPC"}), 0,
         "was incomplete (it lacked", "", wholeCopy},
        {"a registration a killed run left part way is no printer, and goes",
         {"--root", half, "--list"},
         0,
         "",
         "",
         [&](const Tree& before, const Tree& after) {
             // Only the half-made printer's folder went.
             for (const auto& [name, bytes] : before)
                 EXPECT_EQ(after.count(name), name.rfind("spooler/printers/", 0) == 0 ? 0u : 1u)
                     << name;
             for (const auto& [name, bytes] : after)
                 EXPECT_TRUE(before.count(name)) << name << " was left behind";
         }},
        {"a registration a killed run left part way is made again",
         {"--root", half, "--name", "Half", "--driver-dir", drv, "--data-file", "GOOD.SPC"},
         0,
         "",
         "",
         [&](const Tree& before, const Tree& after) {
             listed(half, "Half\n")(before, after);
             for (const auto& [name, bytes] : after)
                 EXPECT_NE(fs::path(name).filename(), "installing") << name << " was left";
         }},
        {"a name of 127 bytes",
         {"--root", longNames, "--name", name127, "--driver-dir", drv, "--data-file", "GOOD.SPC"},
         0,
         "",
         "",
         listed(longNames, name127 + "\n")},
        {"remove and list",
         {"--root", root, "--remove", "Held", "--list"},
         2,
         "one command at a time, not --remove and --list"},
        {"upgrade and remove",
         {"--root", root, "--upgrade", "Held", "--driver-dir", drv + "/next", "--remove", "Held"},
         2,
         "one command at a time, not --upgrade and --remove"},
        {"a registration and a list",
         {"--root", root, "--name", "W", "--driver-dir", drv, "--data-file", "GOOD.SPC", "--list"},
         2,
         "one command at a time, not --name (a registration) and --list"},
        {"one command twice",
         {"--root", root, "--remove", "Held", "--remove", "Held"},
         2,
         "one command at a time, not --remove and --remove"},
        {"a missing DEVMODE file",
         reg(root, {"--data-file", "GOOD.SPC", "--devmode", drv + "/none.bin"}), 1, "cannot read"},
        {"a DEVMODE file that is none", reg(root, {"--data-file", "GOOD.SPC", "--devmode", notes}),
         1, "is no DEVMODE of the driver: it is too short for a DEVMODE's header (10 bytes)"},
        {"a DEVMODE whose sizes do not add up",
         reg(fresh, {"--data-file", "GOOD.SPC", "--devmode", cut}), 1,
         "its sizes (dmSize 220, dmDriverExtra 4) do not add up to its 220 bytes"},
        {"a bad name, empty sandbox",
         {"--root", empty, "--name", "Bad,Name", "--driver-dir", drv, "--data-file", "GOOD.SPC",
          "--copy-driver", "--devmode", good},
         1,
         "invalid printer name"},
        {"a data file that is not a model's, new sandbox", reg(fresh, {"--data-file", "TEXT.SPC"}),
         1, "no model file magic"},
        {"a data file that is not a model's", reg(root, {"--data-file", "TEXT.SPC"}), 1,
         "no model file magic"},
        {"a data file in a sandbox that is not there",
         reg(fresh, {"--data-file", "C:\\models\\GOOD.SPC"}), 1, "data file not found"},
        {"a data file the empty sandbox lacks", reg(empty, {"--data-file", "C:\\models\\GOOD.SPC"}),
         1, "data file not found"},
        {"a printer of that name",
         {"--root", root, "--name", "held", "--driver-dir", drv, "--data-file", "GOOD.SPC",
          "--devmode", good, "--copy-driver"},
         1,
         "a printer \"held\" exists (use --replace)"},
        {"an upgrade to a folder without the data file",
         {"--root", root, "--upgrade", "Held", "--driver-dir", drv + "/empty"},
         1,
         "lacks the printer's data file (the printer keeps its driver)"},
        {"an upgrade to a data file that is not a model's",
         {"--root", root, "--upgrade", "Held", "--driver-dir", drv + "/text"},
         1,
         "not a model data file (too short for its header)"},
        {"the jobs of no printer",
         {"--root", root, "--jobs", "Nobody"},
         1,
         "no printer \"Nobody\""},
        {"the jobs of an empty name", {"--root", root, "--jobs", ""}, 1, "no printer \"\""},
        {"the removal of an empty name", {"--root", root, "--remove", ""}, 1, "no printer \"\""},
    };
    // The one name rule of every registration (sheetshot's tests hold it to
    // the same table): a name refused in a sandbox with printers and in one
    // not made yet, either left as it was; a name accepted registered as
    // given, in a sandbox of its own.
    const std::vector<printernames::Row> names = printernames::Rows();
    int accepted = 0;
    for (const printernames::Row& n : names) {
        if (n.said.empty()) {
            const std::string own =
                (scratch.dir / ("named-" + std::to_string(accepted++))).string();
            cases.push_back({labels.emplace_back("the name rule: " + n.label).c_str(),
                             {"--root", own, "--name", n.name, "--driver-dir", drv, "--data-file",
                              "GOOD.SPC", "--copy-driver"},
                             0,
                             "",
                             "",
                             listed(own, n.name + "\n")});
            continue;
        }
        cases.push_back(
            {labels.emplace_back("the name rule: " + n.label).c_str(),
             {"--root", root, "--name", n.name, "--driver-dir", drv, "--data-file", "GOOD.SPC"},
             1,
             n.said.c_str()});
        cases.push_back({labels.emplace_back("the name rule, a new sandbox: " + n.label).c_str(),
                         {"--root", fresh, "--name", n.name, "--driver-dir", drv, "--data-file",
                          "GOOD.SPC", "--copy-driver"},
                         1,
                         n.said.c_str()});
    }
    if (models) {
        cases.push_back({"an upgrade to a folder without the driver's modules",
                         {"--root", root, "--upgrade", "Mono", "--driver-dir", mono + "/bare"},
                         1,
                         "has no module R4KTGC36.DLL (the printer's graphics driver); the "
                         "printer keeps its driver"});
        cases.push_back({"an upgrade to a data file of another model",
                         {"--root", root, "--upgrade", "Mono", "--driver-dir", mono + "/colour"},
                         1,
                         "is of another model (LX-C4530) than the printer \"Mono\" (LX-3020); the "
                         "printer keeps its driver"});
        cases.push_back({"an upgrade to a folder without the replay library",
                         {"--root", root, "--upgrade", "Mono", "--driver-dir", mono + "/noreplay"},
                         1,
                         "has no module R4KTEMA6.DLL (the replay library); the printer keeps "
                         "its driver"});
        cases.push_back({"an upgrade to a folder without the resource library",
                         {"--root", root, "--upgrade", "Mono", "--driver-dir", mono + "/nores"},
                         1,
                         "has no module R4KTRCA6.DLL (the resource library); the printer "
                         "keeps its driver"});
        cases.push_back({"an upgrade from a folder gone to a data file of another model",
                         {"--root", root, "--upgrade", "Gone", "--driver-dir", mono + "/colour"},
                         1,
                         "is of another model (LX-C4530) than the printer \"Gone\" (LX-3020); the "
                         "printer keeps its driver"});
        cases.push_back({"an upgrade from a folder gone to one without the driver's modules",
                         {"--root", root, "--upgrade", "Gone", "--driver-dir", mono + "/bare"},
                         1,
                         "has no module R4KTGC36.DLL (the printer's graphics driver); the "
                         "printer keeps its driver"});
        cases.push_back({"a registration on a folder without the replay library",
                         {"--root", root, "--name", "Third", "--driver-dir", mono + "/noreplay",
                          "--data-file", "MONO.SPC"},
                         1,
                         "has no module R4KTEMA6.DLL (the replay library)"});
        cases.push_back({"a registration on a folder without the graphics driver",
                         {"--root", fresh, "--name", "Third", "--driver-dir", mono + "/bare",
                          "--data-file", "MONO.SPC", "--copy-driver"},
                         1,
                         "has no module R4KTGC36.DLL (the printer's graphics driver)"});
        for (const auto& [folder, module, what] :
             {std::tuple{"noprecheck", "OVSTPCA6.DLL", "the pre-check library"},
              {"noport", "OVSTPIA6.DLL", "the port information library"},
              {"nodept", "OVSTDCA6.DLL", "the department code library"},
              {"noprompt", "YIWQIWA6.EXE", "the prompt program"}}) {
            const std::string lacks = std::string("has no module ") + module + " (" + what + ")";
            cases.push_back(
                {labels.emplace_back(std::string("a registration on a folder without ") + what)
                     .c_str(),
                 {"--root", root, "--name", "Third", "--driver-dir", mono + "/" + folder,
                  "--data-file", "MONO.SPC"},
                 1,
                 texts.emplace_back(lacks).c_str()});
            cases.push_back(
                {labels.emplace_back(std::string("an upgrade to a folder without ") + what).c_str(),
                 {"--root", root, "--upgrade", "Mono", "--driver-dir", mono + "/" + folder},
                 1,
                 texts.emplace_back(lacks + "; the printer keeps its driver").c_str()});
        }
        cases.push_back({"an upgrade from a damaged data file to a data file of another model",
                         {"--root", root, "--upgrade", "Damaged", "--driver-dir", mono + "/colour"},
                         1,
                         "is of another model (LX-C4530) than the printer \"Damaged\" (LX-3020); "
                         "the printer keeps its driver"});
        cases.push_back({"an upgrade from a damaged data file to a whole folder of its model",
                         {"--root", root, "--upgrade", "Damaged", "--driver-dir", mono + "/next"},
                         0,
                         "",
                         "",
                         listed(root, "Damaged\nGone\nHeld\nMono\n")});
        cases.push_back({"an upgrade to a folder of the same model with the driver's modules",
                         {"--root", root, "--upgrade", "Mono", "--driver-dir", mono + "/next"},
                         0,
                         "",
                         "",
                         listed(root, "Damaged\nGone\nHeld\nMono\n")});
        cases.push_back({"an upgrade from a folder gone to a whole folder of its model",
                         {"--root", root, "--upgrade", "Gone", "--driver-dir", mono + "/next"},
                         0,
                         "",
                         "",
                         listed(root, "Damaged\nGone\nHeld\nMono\n")});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string& where = c.where.empty() ? c.args[1] : c.where;
        const auto before = Files(where);
        const bool env = c.args[0].rfind("WINPLAT_ROOT=", 0) == 0;
        tooltest::Run r = tooltest::RunTool(env ? "env" : REGPRINTER_EXE, c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        const auto after = Files(where);
        if (c.changed) {
            c.changed(before, after);
            continue;
        }
        for (const auto& [file, bytes] : before) {
            auto it = after.find(file);
            if (it == after.end())
                ADD_FAILURE() << file << " is gone";
            else
                EXPECT_EQ(it->second, bytes) << file << " changed";
        }
        for (const auto& [file, bytes] : after)
            EXPECT_TRUE(before.count(file)) << file << " was left behind";
    }

    // The printer kept its driver and its job through all of it; removed, it
    // takes the job and its stream with it.
    std::string jobs;
    ASSERT_EQ(RunTool("--root " + Q(root) + " --jobs Held", &jobs), 0);
    EXPECT_EQ(jobs, std::to_string(job) + "\n");
    tooltest::Run removed = tooltest::RunTool(REGPRINTER_EXE, {"--root", root, "--remove", "Held"});
    EXPECT_EQ(removed.code, 0) << removed.err;
    EXPECT_FALSE(fs::exists(stream));
    EXPECT_EQ(winplat::spooler::JobOutputPath(job), "");
    tooltest::Run gone = tooltest::RunTool(REGPRINTER_EXE, {"--root", root, "--jobs", "Held"});
    EXPECT_EQ(gone.code, 1);
    EXPECT_NE(gone.err.find("no printer \"Held\""), std::string::npos) << gone.err;
    for (const auto& [file, bytes] : Files(root))
        EXPECT_EQ(bytes.find("4711"), std::string::npos) << file << " holds the PIN";
}

// Whether /proc/locks shows process `pid` waiting for an flock.
bool WaitsForAnFlock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        const size_t at = line.find("-> FLOCK");
        if (at == std::string::npos) continue;
        std::istringstream fields(line.substr(at + 8));
        std::string kind, mode;
        long waiter = 0;
        if (fields >> kind >> mode >> waiter && waiter == pid) return true;
    }
    return false;
}

// Looks until process `pid` is seen waiting for an flock (true), or has
// ended (false, with its status). One neither seen waiting nor ended within
// a bound that only a process that never waits reaches is ended (false).
bool SeenWaiting(pid_t pid, int* status) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        if (WaitsForAnFlock(pid)) return true;
        if (::waitpid(pid, status, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, status, 0);
    return false;
}

// The status of process `pid` once it ended while the turn is still held;
// false where it has not ended within a bound that only a tool that does
// not stop reaches (it is then let have its turn, and its end awaited).
bool EndsWithoutItsTurn(pid_t pid, int* status, int* turn) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        if (::waitpid(pid, status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(*turn);
    *turn = -1;
    ::waitpid(pid, status, 0);
    return false;
}

// A registration, a replace, an upgrade or a removal waiting for another's
// turn in the sandbox stops on SIGINT, SIGTERM or SIGHUP, there and then;
// one that has its turn but has not made its change yet (held up here by the
// spooler's lock, which it takes first to clear what stopped prints left)
// stops before it makes it. Either says so and ends as the signal ends a
// process (the shell's 130, 143, 129), and the sandbox is as it was, its
// printer as it was.
TEST(Regprinter, AChangeNotMadeYetStopsOnASignal) {
    tooltest::Scratch scratch("regprinter-turn");
    const fs::path root = scratch.dir / "box";
    const std::string model = ModelFile();
    const std::string drv = (scratch.dir / "driver").string();
    const std::string next = (scratch.dir / "next").string();
    scratch.Write("driver/GOOD.SPC", model);
    scratch.Write("next/GOOD.SPC", model);
    tooltest::Run made = tooltest::RunTool(
        REGPRINTER_EXE, {"--root", root.string(), "--name", "Office", "--driver-dir", drv,
                         "--data-file", "GOOD.SPC", "--comment", "as it was"});
    ASSERT_EQ(made.code, 0) << made.err;
    const std::vector<std::string> registration = {"--name", "New",         "--driver-dir",
                                                   drv,      "--data-file", "GOOD.SPC"};
    const std::vector<std::string> replace = {"--name",    "Office",      "--driver-dir",
                                              drv,         "--data-file", "GOOD.SPC",
                                              "--replace", "--comment",   "new"};
    const std::vector<std::string> upgrade = {"--upgrade", "Office", "--driver-dir", next};
    const std::vector<std::string> removal = {"--remove", "Office"};
    const fs::path turnFolder = root, spoolerLock = root / "spooler" / "lock",
                   gate = root / "spooler";
    // What held the turn, as the words of a change stopped while it waited.
    const char* const byAChange =
        "(another registration, upgrade or removal had it): nothing "
        "was changed";
    const char* const byAPrint =
        "(a print (or modelinfo) had it, reading its printers): nothing "
        "was changed";
    struct Case {
        const char* label;
        int sig;
        const std::vector<std::string>& args;
        // the turn (the sandbox's folder), the gate before it (the spooler's
        // folder) or the spooler's lock
        const fs::path& held;
        const char* words;
        int mode = LOCK_EX;  // a change holds the turn alone, a print shared
    } const cases[] = {
        {"a registration waiting", SIGINT, registration, turnFolder, byAChange},
        {"a removal waiting for a print", SIGINT, removal, turnFolder, byAPrint, LOCK_SH},
        {"an upgrade waiting for a print", SIGTERM, upgrade, turnFolder, byAPrint, LOCK_SH},
        {"a replace waiting behind another change", SIGINT, replace, gate,
         "(another registration, upgrade or removal was ahead of it): nothing was changed"},
        {"a replace waiting", SIGTERM, replace, turnFolder, "nothing was changed"},
        {"a replace waiting, hung up", SIGHUP, replace, turnFolder, "nothing was changed"},
        {"an upgrade waiting", SIGINT, upgrade, turnFolder, "nothing was changed"},
        {"an upgrade waiting, terminated", SIGTERM, upgrade, turnFolder, "nothing was changed"},
        {"a removal waiting", SIGINT, removal, turnFolder, "nothing was changed"},
        {"a registration with its turn", SIGTERM, registration, spoolerLock,
         "before the printer \"New\" was registered: nothing was changed"},
        {"a replace with its turn", SIGINT, replace, spoolerLock,
         "before the printer \"Office\" was replaced: it is kept as it was"},
        {"an upgrade with its turn", SIGHUP, upgrade, spoolerLock,
         "before the printer \"Office\" was upgraded: it keeps its driver"},
        {"a removal with its turn", SIGTERM, removal, spoolerLock,
         "before the printer \"Office\" was removed: it stays"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::map<std::string, std::string> before = Files(root.string());
        // Held as another registration holds the turn, or another process
        // the spooler's lock.
        int held = ::open(c.held.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, c.mode), 0);
        std::vector<std::string> args = {REGPRINTER_EXE, "--root", root.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const fs::path err = scratch.dir / ("err-" + std::to_string(n++));
        const pid_t pid = tooltest::StartTool(args, err);
        ASSERT_GT(pid, 0);
        int status = 0;
        const bool waited = SeenWaiting(pid, &status);
        EXPECT_TRUE(waited) << "it did not wait: " << tooltest::ReadText(err);
        if (waited) {
            ::kill(pid, c.sig);
            // Waiting for its turn, it stops there; with its turn, it goes
            // on to where its change would begin.
            if (&c.held != &spoolerLock) {
                EXPECT_TRUE(EndsWithoutItsTurn(pid, &status, &held)) << "it waited on";
            } else {
                ::close(held);
                held = -1;
                ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            }
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
        const std::string said = tooltest::ReadText(err);
        const char* name = c.sig == SIGINT ? "SIGINT" : c.sig == SIGTERM ? "SIGTERM" : "SIGHUP";
        EXPECT_NE(said.find(std::string("stopped by ") + name), std::string::npos) << said;
        EXPECT_NE(said.find(c.words), std::string::npos) << said;
        if (held >= 0) ::close(held);
        EXPECT_EQ(Files(root.string()), before) << "the sandbox as it was";
    }
    tooltest::Run listed = tooltest::RunTool(REGPRINTER_EXE, {"--root", root.string(), "--list"});
    EXPECT_EQ(listed.out, "Office\n") << listed.err;
}

// A registration that a signal reaches while it makes its change (held up
// here in its driver's first write of the printer's settings) makes it
// whole, says the printer stays, and exits 0: a script that retries finds
// the printer as the call left it.
TEST(Regprinter, AChangeASignalReachesWhileItIsMadeStaysMade) {
    if (!fs::exists(fs::path(DRV_DRIVER_DIR) / "LX4535.SPC") ||
        !fs::exists(fs::path(DRV_DRIVER_DIR) / "R4KTUC36.so"))
        GTEST_SKIP() << "sample models or driver libraries not built";
    tooltest::Scratch scratch("regprinter-made");
    const fs::path root = scratch.dir / "box";
    const auto named = [](const char* name) {
        return std::vector<std::string>{
            "--name",        name,          "--driver-dir", DRV_DRIVER_DIR,
            "--copy-driver", "--data-file", "LX4535.SPC"};
    };
    std::vector<std::string> first = {"--root", root.string()};
    const std::vector<std::string> office = named("Office");
    first.insert(first.end(), office.begin(), office.end());
    tooltest::Run made = tooltest::RunTool(REGPRINTER_EXE, first);
    ASSERT_EQ(made.code, 0) << made.err;
    fs::path hiveLock;
    for (const auto& e : fs::directory_iterator(root / "registry"))
        if (e.path().filename().string().rfind("user-", 0) == 0 && e.path().extension() == ".lock")
            hiveLock = e.path();
    ASSERT_FALSE(hiveLock.empty());
    const std::vector<std::string> second = named("Second"), third = named("Third");
    struct Case {
        const char* label;
        int sig;
        const std::vector<std::string>& args;
        const char* words;
    } const cases[] = {
        {"interrupted", SIGINT, second,
         "SIGINT came when the printer \"Second\" was already registered (it stays)"},
        {"hung up", SIGHUP, third,
         "SIGHUP came when the printer \"Third\" was already registered (it stays)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int held = ::open(hiveLock.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        std::vector<std::string> args = {REGPRINTER_EXE, "--root", root.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const fs::path err = scratch.dir / ("err-" + std::to_string(n++));
        const pid_t pid = tooltest::StartTool(args, err);
        ASSERT_GT(pid, 0);
        int status = 0;
        const bool waited = SeenWaiting(pid, &status);
        EXPECT_TRUE(waited) << tooltest::ReadText(err);
        if (waited) ::kill(pid, c.sig);
        ::close(held);
        if (waited) ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string said = tooltest::ReadText(err);
        EXPECT_NE(said.find(c.words), std::string::npos) << said;
    }
    tooltest::Run listed = tooltest::RunTool(REGPRINTER_EXE, {"--root", root.string(), "--list"});
    EXPECT_EQ(listed.out, "Office\nSecond\nThird\n") << listed.err;
    // Whole: each printer has the DEVMODE its driver gave it.
    for (const auto& e : fs::directory_iterator(root / "spooler" / "printers"))
        EXPECT_TRUE(fs::exists(e.path() / "devmode.bin")) << e.path();
}

// A print that meets its printer being replaced (set aside while the
// replacement holds the sandbox's turn) waits for the turn, and prints on
// the printer once it is whole again.
TEST(Regprinter, APrintDuringAReplaceWaitsForItsTurnAndPrints) {
    if (!fs::exists(fs::path(DRV_DRIVER_DIR) / "LX4535.SPC") ||
        !fs::exists(fs::path(DRV_DRIVER_DIR) / "R4KTUC36.so"))
        GTEST_SKIP() << "sample models or driver libraries not built";
    tooltest::Scratch scratch("regprinter-print-turn");
    const fs::path root = scratch.dir / "box";
    tooltest::Run made = RegisterOnACopy(root.string(), "Office");
    ASSERT_EQ(made.code, 0) << made.err;
    fs::path printer;
    for (const auto& e : fs::directory_iterator(root / "spooler" / "printers")) printer = e.path();
    ASSERT_FALSE(printer.empty());
    // The replacement's state while it makes the new printer: the turn
    // held, the old printer set aside by a live process (this one).
    int turn = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(turn, 0);
    ASSERT_EQ(::flock(turn, LOCK_EX), 0);
    const fs::path aside =
        root / "spooler" / "replaced" / std::to_string(::getpid()) / printer.filename();
    fs::create_directories(aside.parent_path());
    // A replacement holds the folder it sets printers aside in while it
    // runs.
    const int asideHeld = ::open(aside.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(asideHeld, 0);
    ASSERT_EQ(::flock(asideHeld, LOCK_EX), 0);
    fs::rename(printer, aside);
    const fs::path out = scratch.dir / "out.prn", err = scratch.dir / "print.err";
    const pid_t pid = tooltest::StartTool(
        {DRVPRINT_EXE, "--root", root.string(), "--printer", "Office", "-o", out.string(),
         (fs::path(DRV_SOURCE_DIR) / "samples" / "inkscape_shapes.emf").string()},
        err);
    ASSERT_GT(pid, 0);
    int status = 0;
    const bool waited = SeenWaiting(pid, &status);
    EXPECT_TRUE(waited) << "the print did not wait: " << tooltest::ReadText(err);
    // The new printer is whole (here: the old one back) and the turn let go.
    fs::rename(aside, printer);
    fs::remove(aside.parent_path());
    ::close(asideHeld);
    ::close(turn);
    if (waited) ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << status << ": " << tooltest::ReadText(err);
    EXPECT_GT(tooltest::ReadText(out).size(), 0u);
}

// A sandbox whose queue or records folder is a link out of it (planted in
// a sandbox handed to users, for root's next command) is refused by the
// sandbox-opening step, naming the link, and what the link leads to stays:
// a killed print's files there are not taken for the sandbox's.
TEST(Regprinter, ASandboxWhoseSpoolerFoldersAreLinksIsRefused) {
    tooltest::Scratch scratch("regprinter-links");
    const fs::path root = scratch.dir / "box";
    scratch.Write("driver/GOOD.SPC", ModelFile());
    tooltest::Run made = tooltest::RunTool(
        REGPRINTER_EXE, {"--root", root.string(), "--name", "Office", "--driver-dir",
                         (scratch.dir / "driver").string(), "--data-file", "GOOD.SPC"});
    ASSERT_EQ(made.code, 0) << made.err;
    for (const char* folder : {"jobs", "folders"}) {
        SCOPED_TRACE(folder);
        const fs::path linked = root / "spooler" / folder;
        const fs::path outside = scratch.dir / (std::string("outside-") + folder);
        fs::create_directories(outside);
        if (fs::exists(linked)) fs::remove_all(linked);
        fs::create_directory_symlink(outside, linked);
        // What a killed print leaves: its files, its lock held by nobody.
        for (const char* ext : {".prn", ".dm", ".conf", ".lock"})
            scratch.Write((fs::path(outside.filename()) / (std::string("7") + ext)).string(),
                          "kept");
        const std::map<std::string, std::string> before = Files(outside.string());
        tooltest::Run listed =
            tooltest::RunTool(REGPRINTER_EXE, {"--root", root.string(), "--list"});
        EXPECT_EQ(listed.code, 1) << listed.err;
        EXPECT_NE(listed.err.find(linked.string() + " is a link"), std::string::npos) << listed.err;
        EXPECT_EQ(Files(outside.string()), before);
        fs::remove(linked);
    }
}

// Prints on a printer that replaces re-register in a loop all print: each
// waits for a replace under way, and a replace for a print under way.
TEST(Regprinter, PrintsAgainstALoopOfReplacesAllPrint) {
    if (!fs::exists(fs::path(DRV_DRIVER_DIR) / "LX4535.SPC") ||
        !fs::exists(fs::path(DRV_DRIVER_DIR) / "R4KTUC36.so"))
        GTEST_SKIP() << "sample models or driver libraries not built";
    tooltest::Scratch scratch("regprinter-replace-loop");
    const std::string root = (scratch.dir / "box").string();
    const std::vector<std::string> registration = {
        "--root",        root,          "--name",    "P1", "--driver-dir", DRV_DRIVER_DIR,
        "--copy-driver", "--data-file", "LX4535.SPC"};
    tooltest::Run made = tooltest::RunTool(REGPRINTER_EXE, registration);
    ASSERT_EQ(made.code, 0) << made.err;
    std::vector<std::string> replace = registration;
    replace.push_back("--replace");
    std::atomic<bool> printing{true};
    std::atomic<int> replaced{0}, refused{0};
    std::thread replacing([&] {
        while (printing.load()) {
            const tooltest::Run r = tooltest::RunTool(REGPRINTER_EXE, replace);
            ++(r.code == 0 ? replaced : refused);
        }
    });
    const std::string page =
        (fs::path(DRV_SOURCE_DIR) / "samples" / "inkscape_shapes.emf").string();
    for (int i = 0; i < 16; ++i) {
        const std::string out = (scratch.dir / ("out" + std::to_string(i) + ".prn")).string();
        const tooltest::Run printed =
            tooltest::RunTool(DRVPRINT_EXE, {"--root", root, "-o", out, page});
        EXPECT_EQ(printed.code, 0) << "print " << i << ": " << printed.err;
    }
    printing = false;
    replacing.join();
    EXPECT_GT(replaced.load(), 0);
    EXPECT_EQ(refused.load(), 0);
}

// modelinfo meeting a removal or a replace of its printer (the change's
// turn held here, as regprinter holds it while it makes the change) waits
// for it, then says there is no printer or answers about the printer as
// the change left it.
TEST(Regprinter, ModelinfoWaitsForAChangeOfItsPrinter) {
    if (!fs::exists(fs::path(DRV_DRIVER_DIR) / "LX4535.SPC") ||
        !fs::exists(fs::path(DRV_DRIVER_DIR) / "R4KTSPA6.so"))
        GTEST_SKIP() << "sample models or driver libraries not built";
    tooltest::Scratch scratch("regprinter-modelinfo-turn");
    struct Case {
        const char* label;
        bool removed;
    } const cases[] = {{"a removal", true}, {"a replace", false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path root = scratch.dir / ("box" + std::to_string(++n));
        tooltest::Run made = RegisterOnACopy(root.string(), "Office");
        ASSERT_EQ(made.code, 0) << made.err;
        int turn = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(turn, 0);
        ASSERT_EQ(::flock(turn, LOCK_EX), 0);
        const fs::path err = scratch.dir / ("modelinfo" + std::to_string(n) + ".err");
        const pid_t pid =
            tooltest::StartTool({MODELINFO_EXE, "--root", root.string(), "Office"}, err);
        ASSERT_GT(pid, 0);
        int status = 0;
        const bool waited = SeenWaiting(pid, &status);
        EXPECT_TRUE(waited) << "modelinfo did not wait: " << tooltest::ReadText(err);
        if (c.removed)
            for (const auto& e : fs::directory_iterator(root / "spooler" / "printers"))
                fs::remove_all(e.path());
        ::close(turn);
        if (waited) ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const std::string said = tooltest::ReadText(err);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.removed ? 1 : 0) << said;
        if (c.removed) EXPECT_NE(said.find("no printer \"Office\""), std::string::npos) << said;
        EXPECT_EQ(said.find("no driver information"), std::string::npos) << said;
    }
}

// The lines of the user's settings file of sandbox `root` that name a key
// ending in `\NAME` (the hive keeps each key as "K " and the hex of its
// path).
int KeysNamed(const fs::path& root, const std::string& name) {
    std::string hex;
    for (unsigned char ch : "\\" + name) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", ch);
        hex += two;
    }
    int found = 0;
    for (const auto& e : fs::directory_iterator(root / "registry")) {
        if (e.path().extension() != ".hive") continue;
        std::ifstream f(e.path());
        for (std::string line; std::getline(f, line);)
            if (line.rfind("K ", 0) == 0 && line.size() >= hex.size() &&
                line.compare(line.size() - hex.size(), hex.size(), hex) == 0)
                ++found;
    }
    return found;
}

fs::path g_killRoot;

// Kills this process once its registration made its key in the user's
// settings: the registration is stopped half-way, as SIGKILL stops it.
void KillOnceTheKeyIsMade(const char*, void*) {
    if (KeysNamed(g_killRoot, "Second") > 0) ::raise(SIGKILL);
}

// Registers "Second" on the driver copy of the sandbox at `root` in a child
// process that is killed once the printer's key is made.
void KillARegistrationHalfWay(const fs::path& root) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        g_killRoot = root;
        if (winplat::host::SetSandboxRoot(root.string()) != 0) ::_exit(3);
        winplat::spooler::SetPrinterStepHook(KillOnceTheKeyIsMade, nullptr);
        winplat::spooler::PrinterSetup setup;
        setup.name = "Second";
        setup.driverDir = (root / "driver").string();
        setup.dataFile = "LX4535.SPC";
        ::_exit(winplat::spooler::RegisterPrinter(setup) == 0 ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the registration was not stopped half-way: " << status;
}

// A registration killed half-way leaves a printer folder marked as being
// installed and the key its driver made in the user's settings; the next
// tool that opens the sandbox removes both, and nothing of the printers
// that are whole.
TEST(Regprinter, AHalfMadePrinterOfAKilledRegistrationGoesWithTheNextTool) {
    if (!fs::exists(fs::path(DRV_DRIVER_DIR) / "LX4535.SPC") ||
        !fs::exists(fs::path(DRV_DRIVER_DIR) / "R4KTUC36.so"))
        GTEST_SKIP() << "sample models or driver libraries not built";
    tooltest::Scratch scratch("regprinter-half-made");
    const fs::path root = scratch.dir / "box";
    tooltest::Run made = RegisterOnACopy(root.string(), "Office");
    ASSERT_EQ(made.code, 0) << made.err;
    ASSERT_EQ(KeysNamed(root, "Office"), 1) << "the driver keeps no key of its printer";
    ASSERT_NO_FATAL_FAILURE(KillARegistrationHalfWay(root));
    int folders = 0, installing = 0;
    for (const auto& e : fs::directory_iterator(root / "spooler" / "printers")) {
        ++folders;
        installing += fs::exists(e.path() / "installing");
    }
    ASSERT_EQ(folders, 2);
    ASSERT_EQ(installing, 1);
    ASSERT_EQ(KeysNamed(root, "Second"), 1);
    const tooltest::Run listed =
        tooltest::RunTool(REGPRINTER_EXE, {"--root", root.string(), "--list"});
    EXPECT_EQ(listed.out, "Office\n") << listed.err;
    folders = 0;
    for (const auto& e : fs::directory_iterator(root / "spooler" / "printers")) {
        ++folders;
        EXPECT_FALSE(fs::exists(e.path() / "installing")) << e.path();
    }
    EXPECT_EQ(folders, 1) << "the half-made printer's folder stayed";
    EXPECT_EQ(KeysNamed(root, "Second"), 0) << "its key in the user's settings stayed";
    EXPECT_EQ(KeysNamed(root, "Office"), 1) << "the whole printer's key went";
}

// A registration killed half-way leaves its note with the number of its
// process, which in time names another process: the next tool tells a
// stopped installation by the lock the kernel let go of, not by that
// number, and removes the half-made printer either way.
TEST(Regprinter, AHalfMadePrinterWhoseNoteNamesALiveProcessGoesWithTheNextTool) {
    if (!fs::exists(fs::path(DRV_DRIVER_DIR) / "LX4535.SPC") ||
        !fs::exists(fs::path(DRV_DRIVER_DIR) / "R4KTUC36.so"))
        GTEST_SKIP() << "sample models or driver libraries not built";
    tooltest::Scratch scratch("regprinter-half-made-live");
    const fs::path root = scratch.dir / "box";
    tooltest::Run made = RegisterOnACopy(root.string(), "Office");
    ASSERT_EQ(made.code, 0) << made.err;
    ASSERT_NO_FATAL_FAILURE(KillARegistrationHalfWay(root));
    // The number comes round: it is now this process's, which lives on and
    // installs nothing.
    fs::path note;
    for (const auto& e : fs::directory_iterator(root / "spooler" / "printers"))
        if (fs::exists(e.path() / "installing")) note = e.path() / "installing";
    ASSERT_FALSE(note.empty());
    std::ofstream(note, std::ios::trunc) << ::getpid() << "\n";
    const tooltest::Run listed =
        tooltest::RunTool(REGPRINTER_EXE, {"--root", root.string(), "--list"});
    EXPECT_EQ(listed.out, "Office\n") << listed.err;
    EXPECT_FALSE(fs::exists(note.parent_path())) << "the half-made printer stayed";
    EXPECT_EQ(KeysNamed(root, "Second"), 0) << "its key in the user's settings stayed";
    const tooltest::Run again = tooltest::RunTool(
        REGPRINTER_EXE, {"--root", root.string(), "--name", "Second", "--driver-dir",
                         (root / "driver").string(), "--data-file", "LX4535.SPC"});
    EXPECT_EQ(again.code, 0) << "its name stayed taken: " << again.err;
}

// The folder of the printer named `name` in the printers folder `printers`.
fs::path PrinterFolderNamed(const fs::path& printers, const std::string& name) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(printers, ec))
        if (const std::string conf = tooltest::ReadText(e.path() / "printer.conf");
            conf.rfind("name=" + name + "\n", 0) == 0 ||
            conf.find("\nname=" + name + "\n") != std::string::npos)
            return e.path();
    return {};
}

// Gives `path` and all it holds to the account `uid`.
void GiveTo(const fs::path& path, uid_t uid, gid_t gid) {
    ::lchown(path.c_str(), uid, gid);
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(path, ec)))
        for (const auto& e : fs::recursive_directory_iterator(path, ec))
            ::lchown(e.path().c_str(), uid, gid);
}

// The README's lines that share a sandbox with other accounts, for `root`.
std::string ShareLines(const fs::path& root) {
    std::ifstream readme(fs::path(DRV_SOURCE_DIR) / "README.md");
    std::string lines;
    bool within = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.find("To share a sandbox with other accounts") != std::string::npos) within = true;
        if (!within) continue;
        if (line.rfind("    ", 0) == 0 && line.find("SANDBOX") != std::string::npos) {
            for (size_t at; (at = line.find("SANDBOX")) != std::string::npos;)
                line.replace(at, 7, "'" + root.string() + "'");
            lines += line + "\n";
        } else if (!lines.empty()) {
            break;
        }
    }
    return lines;
}

// A sandbox shared by the README's lines with another account (here
// nobody, its files made with chown): each account's tools act only on
// what that account made, the machine's part stays its owner's, and no
// tool loads a driver another account may have changed.
TEST(Regprinter, OnASharedSandboxWhatAnotherAccountPutThereIsNotActedOn) {
    if (!fs::exists(fs::path(DRV_DRIVER_DIR) / "LX4535.SPC") ||
        !fs::exists(fs::path(DRV_DRIVER_DIR) / "R4KTUC36.so"))
        GTEST_SKIP() << "sample models or driver libraries not built";
    const struct passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody)
        GTEST_SKIP() << "the second account's files are made with chown, which needs root and "
                        "an account nobody";
    const uid_t other = nobody->pw_uid;
    const gid_t otherGroup = nobody->pw_gid;
    tooltest::Scratch scratch("regprinter-two-accounts");
    const fs::path root = scratch.dir / "box";
    const fs::path spooler = root / "spooler", printers = spooler / "printers";
    // A driver folder of this account's, of the driver's own files.
    const fs::path own = scratch.dir / "own-driver";
    fs::create_directories(own);
    for (const auto& e : fs::directory_iterator(DRV_DRIVER_DIR)) {
        if (!e.is_regular_file()) continue;
        std::error_code ec;
        fs::create_hard_link(e.path(), own / e.path().filename(), ec);
        if (ec) fs::copy_file(e.path(), own / e.path().filename());
    }
    for (const auto& [name, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"Office", {"--driver-dir", DRV_DRIVER_DIR, "--copy-driver"}},
             {"Open", {"--driver-dir", own.string()}},
             {"Evil", {"--driver-dir", own.string()}}}) {
        std::vector<std::string> all = {"--root", root.string(), "--name",
                                        name,     "--data-file", "LX4535.SPC"};
        all.insert(all.end(), args.begin(), args.end());
        const tooltest::Run made = tooltest::RunTool(REGPRINTER_EXE, all);
        ASSERT_EQ(made.code, 0) << name << ": " << made.err;
    }
    const std::string lines = ShareLines(root);
    ASSERT_NE(lines.find("find "), std::string::npos) << lines;
    ASSERT_EQ(std::system(lines.c_str()), 0) << lines;
    // The machine's part stays its owner's: the printers' folder and each
    // printer's.
    std::string opened;
    for (const auto& e : fs::recursive_directory_iterator(printers)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            (st.st_mode & (S_IWGRP | S_IWOTH)))
            opened += e.path().string() + " ";
    }
    struct stat printersSt {};
    if (::stat(printers.c_str(), &printersSt) != 0 || (printersSt.st_mode & (S_IWGRP | S_IWOTH)))
        opened += printers.string();
    // Two finished jobs of this account's, printed by a process of its own.
    const fs::path ids = scratch.dir / "jobs.txt";
    const pid_t printer = ::fork();
    ASSERT_GE(printer, 0);
    if (printer == 0) {
        if (winplat::host::SetSandboxRoot(root.string()) != 0) ::_exit(3);
        std::ofstream written(ids);
        for (int k = 0; k < 2; ++k) {
            std::u16string name = u"Office";
            HANDLE h = nullptr;
            if (!OpenPrinterW(name.data(), &h, nullptr)) ::_exit(4);
            DOC_INFO_1W di{nullptr, nullptr, nullptr};
            const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
            char bytes[] = "stream";
            DWORD count = 0;
            if (!id || !WritePrinter(h, bytes, 6, &count) || !EndDocPrinter(h)) ::_exit(5);
            ClosePrinter(h);
            written << id << "\n";
        }
        written.close();
        ::_exit(0);
    }
    int printed = 0;
    ASSERT_EQ(::waitpid(printer, &printed, 0), printer);
    ASSERT_TRUE(WIFEXITED(printed) && WEXITSTATUS(printed) == 0) << printed;
    std::vector<DWORD> jobs;
    {
        std::ifstream in(ids);
        for (DWORD id = 0; in >> id;) jobs.push_back(id);
    }
    ASSERT_EQ(jobs.size(), 2u);
    // A registration of this account's killed half-way, whose note and
    // record of keys another account then takes for its own set-aside
    // printer.
    ASSERT_NO_FATAL_FAILURE(KillARegistrationHalfWay(root));
    ASSERT_EQ(KeysNamed(root, "Second"), 1);
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const fs::path aside = spooler / "replaced" / std::to_string(gone);
    const fs::path theirDriver = scratch.dir / "their-driver";
    const fs::path drive = root / "c";

    struct Row {
        const char* label;
        std::function<void()> plant;
        std::function<void()> check;
    };
    const fs::path office = PrinterFolderNamed(printers, "Office");
    const fs::path open = PrinterFolderNamed(printers, "Open");
    const fs::path evil = PrinterFolderNamed(printers, "Evil");
    const fs::path second = PrinterFolderNamed(printers, "Second");
    ASSERT_FALSE(office.empty() || open.empty() || evil.empty() || second.empty());
    const fs::path jobsDir = spooler / "jobs";
    const auto jobFile = [&](DWORD id, const char* ext) {
        return jobsDir / (std::to_string(id) + ext);
    };
    std::string listed, jobsListed;
    tooltest::Run openPrint, openInfo, openRegister, evilPrint;
    const Row rows[] = {
        {"the share lines run after a registration", [&] {},
         [&] { EXPECT_EQ(opened, "") << "opened to others"; }},
        {"a lock another account put beside this account's finished job",
         [&] {
             std::ofstream(jobFile(jobs[0], ".lock"));
             GiveTo(jobFile(jobs[0], ".lock"), other, otherGroup);
         },
         [&] {
             EXPECT_TRUE(fs::exists(jobFile(jobs[0], ".conf")));
             EXPECT_NE(jobsListed.find(std::to_string(jobs[0]) + "\n"), std::string::npos)
                 << jobsListed;
         }},
        {"a lock beside another account's job",
         [&] {
             std::ofstream(jobFile(jobs[1], ".lock"));
             for (const char* ext : {".conf", ".dm", ".prn", ".lock"})
                 GiveTo(jobFile(jobs[1], ext), other, otherGroup);
         },
         [&] {
             EXPECT_TRUE(fs::exists(jobFile(jobs[1], ".conf")));
             EXPECT_TRUE(fs::exists(jobFile(jobs[1], ".prn")));
         }},
        {"a set-aside printer another account planted, on its own driver folder",
         [&] {
             fs::create_directories(aside);
             fs::create_directories(theirDriver);
             std::string conf = tooltest::ReadText(evil / "printer.conf");
             const size_t at = conf.find("driver_dir=");
             ASSERT_NE(at, std::string::npos);
             conf.replace(at, conf.find('\n', at) - at, "driver_dir=" + theirDriver.string());
             fs::rename(evil, aside / evil.filename());
             std::ofstream(aside / evil.filename() / "printer.conf", std::ios::trunc) << conf;
             GiveTo(aside, other, otherGroup);
             GiveTo(theirDriver, other, otherGroup);
         },
         [&] {
             EXPECT_EQ(listed.find("Evil"), std::string::npos) << listed;
             EXPECT_FALSE(fs::exists(evil)) << "moved in";
             EXPECT_TRUE(fs::exists(aside / evil.filename() / "printer.conf"))
                 << "another account's record went";
             EXPECT_NE(evilPrint.code, 0) << evilPrint.err;
             EXPECT_NE(evilPrint.err.find("no printer \"Evil\""), std::string::npos)
                 << evilPrint.err;
         }},
        {"a record of keys another account planted, naming this account's key",
         [&] {
             fs::create_directories(aside);
             fs::rename(second, aside / second.filename());
             GiveTo(aside, other, otherGroup);
         },
         [&] {
             EXPECT_EQ(KeysNamed(root, "Second"), 1) << "the key named went";
             EXPECT_EQ(listed.find("Second"), std::string::npos) << listed;
             EXPECT_FALSE(fs::exists(second)) << "moved in";
         }},
        {"a note of installing another account wrote into a whole printer",
         [&] {
             std::ofstream(office / "installing") << gone << "\n";
             GiveTo(office / "installing", other, otherGroup);
         },
         [&] {
             EXPECT_NE(listed.find("Office\n"), std::string::npos) << listed;
             EXPECT_TRUE(fs::exists(office / "printer.conf"));
         }},
        {"a print folder's record of another account's",
         [&] {
             fs::create_directories(drive / "drvprint-Theirs");
             std::ofstream(drive / "drvprint-Theirs" / "ui.script") << "theirs";
             std::ofstream(spooler / "folders" / "drvprint-Theirs")
                 << (drive / "drvprint-Theirs").string();
             GiveTo(drive / "drvprint-Theirs", other, otherGroup);
             GiveTo(spooler / "folders" / "drvprint-Theirs", other, otherGroup);
         },
         [&] {
             EXPECT_EQ(tooltest::ReadText(drive / "drvprint-Theirs" / "ui.script"), "theirs");
             EXPECT_TRUE(fs::exists(spooler / "folders" / "drvprint-Theirs"));
         }},
        {"a driver folder others may write", [&] { fs::permissions(own, fs::perms::all); },
         [&] {
             for (const tooltest::Run* r : {&openPrint, &openInfo, &openRegister}) {
                 EXPECT_EQ(r->code, 1) << r->err;
                 EXPECT_NE(r->err.find(own.string() + " may be written by others than its owner "
                                                      "(mode 0777)"),
                           std::string::npos)
                     << r->err;
                 EXPECT_NE(r->err.find("chmod go-w " + own.string()), std::string::npos) << r->err;
             }
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        row.plant();
    }
    const std::string page =
        (fs::path(DRV_SOURCE_DIR) / "samples" / "inkscape_shapes.emf").string();
    listed = tooltest::RunTool(REGPRINTER_EXE, {"--root", root.string(), "--list"}).out;
    jobsListed =
        tooltest::RunTool(REGPRINTER_EXE, {"--root", root.string(), "--jobs", "Office"}).out;
    const std::string out = (scratch.dir / "out.prn").string();
    openPrint = tooltest::RunTool(DRVPRINT_EXE,
                                  {"--root", root.string(), "--printer", "Open", "-o", out, page});
    openInfo = tooltest::RunTool(MODELINFO_EXE, {"--root", root.string(), "Open"});
    openRegister = tooltest::RunTool(
        REGPRINTER_EXE, {"--root", root.string(), "--name", "Third", "--driver-dir", own.string(),
                         "--data-file", "LX4535.SPC"});
    evilPrint = tooltest::RunTool(DRVPRINT_EXE,
                                  {"--root", root.string(), "--printer", "Evil", "-o", out, page});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        row.check();
    }
    // The other account still prints on the shared sandbox, and changes
    // none of its printers.
    if (fs::exists("/usr/bin/setpriv")) {
        fs::permissions(scratch.dir, fs::perms::others_exec, fs::perm_options::add);
        const fs::path theirs = scratch.dir / "theirs";
        fs::create_directories(theirs);
        GiveTo(theirs, other, otherGroup);
        const std::vector<std::string> as = {
            "--reuid=" + std::to_string(other), "--regid=" + std::to_string(otherGroup),
            "--clear-groups", "env", "WINPLAT_SETTINGS=user=other"};
        std::vector<std::string> print = as;
        print.insert(print.end(), {DRVPRINT_EXE, "--root", root.string(), "--printer", "Office",
                                   "-o", (theirs / "out.prn").string(), page});
        const tooltest::Run printed = tooltest::RunTool("/usr/bin/setpriv", print);
        EXPECT_EQ(printed.code, 0) << printed.err;
        EXPECT_TRUE(fs::exists(theirs / "out.prn"));
        std::vector<std::string> registers = as;
        registers.insert(registers.end(),
                         {REGPRINTER_EXE, "--root", root.string(), "--remove", "Office"});
        const tooltest::Run removed = tooltest::RunTool("/usr/bin/setpriv", registers);
        EXPECT_EQ(removed.code, 1) << removed.err;
        EXPECT_NE(removed.err.find("are changed by the account that owns them alone (root, uid 0)"),
                  std::string::npos)
            << removed.err;
        EXPECT_TRUE(fs::exists(office / "printer.conf"));
    }
    // A driver folder of another account's is refused too, naming that
    // account.
    fs::permissions(own, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    ::lchown(own.c_str(), other, otherGroup);
    const tooltest::Run theirs = tooltest::RunTool(
        DRVPRINT_EXE, {"--root", root.string(), "--printer", "Open", "-o", out, page});
    EXPECT_EQ(theirs.code, 1) << theirs.err;
    EXPECT_NE(theirs.err.find(own.string() + " belongs to another account (" +
                              std::string(nobody->pw_name) + ", uid " + std::to_string(other)),
              std::string::npos)
        << theirs.err;
    EXPECT_FALSE(fs::exists(out)) << "printed on a driver another account may have changed";
    ::lchown(own.c_str(), 0, 0);
}

// The printer's host driver folder as its record keeps it.
std::string RecordedDriverFolder(const fs::path& root, const std::string& name) {
    for (const auto& e : fs::directory_iterator(root / "spooler" / "printers")) {
        const std::string conf = tooltest::ReadText(e.path() / "printer.conf");
        if (conf.find("\nname=" + name + "\n") == std::string::npos &&
            conf.rfind("name=" + name + "\n", 0) != 0)
            continue;
        const size_t at = conf.find("driver_dir=");
        if (at == std::string::npos) return {};
        return conf.substr(at + 11, conf.find('\n', at) - at - 11);
    }
    return {};
}

// A changed driver folder that --copy-driver refuses while printers are on
// the sandbox's copy: its mend, --upgrade with --copy-driver, copies the
// folder afresh and keeps the printer on the copy (never on the folder
// itself, which the copy exists to keep printers off), and the refused
// registration is then made on the fresh copy.
TEST(Regprinter, AnUpgradeWithCopyDriverKeepsThePrinterOnTheCopy) {
    tooltest::Scratch scratch("regprinter-upgrade-copy");
    const fs::path drv = scratch.dir / "driver";
    const fs::path root = scratch.dir / "box";
    scratch.Write("driver/GOOD.SPC", ModelFile());
    scratch.Write("driver/R4KTGC36.DLL", "a driver module, build 1");
    const auto reg = [&](const std::string& name) {
        return tooltest::RunTool(
            REGPRINTER_EXE, {"--root", root.string(), "--name", name, "--driver-dir", drv.string(),
                             "--data-file", "GOOD.SPC", "--copy-driver"});
    };
    ASSERT_EQ(reg("First").code, 0);
    scratch.Write("driver/R4KTGC36.DLL", "a driver module, build 2");
    const tooltest::Run refused = reg("Second");
    EXPECT_EQ(refused.code, 1);
    const std::string mend =
        "--upgrade NAME --driver-dir " + fs::canonical(drv).string() + " --copy-driver";
    EXPECT_NE(refused.err.find(mend), std::string::npos) << refused.err;
    const tooltest::Run moved =
        tooltest::RunTool(REGPRINTER_EXE, {"--root", root.string(), "--upgrade", "First",
                                           "--driver-dir", drv.string(), "--copy-driver"});
    ASSERT_EQ(moved.code, 0) << moved.err;
    EXPECT_NE(moved.err.find("made afresh"), std::string::npos) << moved.err;
    const std::string copy = fs::canonical(root / "driver").string();
    EXPECT_EQ(RecordedDriverFolder(root, "First"), copy);
    EXPECT_EQ(tooltest::ReadText(root / "driver" / "R4KTGC36.DLL"), "a driver module, build 2");
    const tooltest::Run again = reg("Second");
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(RecordedDriverFolder(root, "Second"), copy);
    const tooltest::Run listed =
        tooltest::RunTool(REGPRINTER_EXE, {"--root", root.string(), "--list"});
    EXPECT_EQ(listed.out, "First\nSecond\n") << listed.err;
}

// A printer whose driver folder is gone: the tools that read it name the
// host folder that is gone, and how to mend it, not a data file or a
// Windows path.
TEST(Regprinter, APrinterWhoseDriverFolderIsGoneIsNamedSo) {
    tooltest::Scratch scratch("regprinter-folder-gone");
    const fs::path drv = scratch.dir / "driver";
    const std::string root = (scratch.dir / "box").string();
    scratch.Write("driver/GOOD.SPC", ModelFile());
    ASSERT_EQ(tooltest::RunTool(REGPRINTER_EXE, {"--root", root, "--name", "Office", "--driver-dir",
                                                 drv.string(), "--data-file", "GOOD.SPC"})
                  .code,
              0);
    const std::string gone = "the printer \"Office\" is on the driver folder " +
                             fs::canonical(drv).string() + ", which is gone";
    fs::remove_all(drv);
    const std::string page =
        (fs::path(DRV_SOURCE_DIR) / "samples" / "inkscape_shapes.emf").string();
    struct Case {
        const char* label;
        const char* tool;
        std::vector<std::string> args;
    } const cases[] = {
        {"drvprint",
         DRVPRINT_EXE,
         {"--root", root, "-o", (scratch.dir / "out.prn").string(), page}},
        {"modelinfo", MODELINFO_EXE, {"--root", root, "Office"}},
        {"sheetshot",
         SHEETSHOT_EXE,
         {"--root", root, "--printer", "Office", (scratch.dir / "sheet").string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const tooltest::Run r = tooltest::RunTool(c.tool, c.args);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(gone), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--upgrade \"Office\" --driver-dir DIR"), std::string::npos) << r.err;
    }
}

// A printer name no printer may be registered under (a decomposed "Büro",
// bytes that are no UTF-8 such as a lone surrogate) gets the registration's
// rule and words from every tool that looks a printer up, not "no printer"
// beside a name that looks the same, nor the bytes shown raw.
TEST(Regprinter, ALookupByANameNoPrinterMayHaveSaysWhy) {
    tooltest::Scratch scratch("regprinter-lookup-name");
    const fs::path drv = scratch.dir / "driver";
    const std::string root = (scratch.dir / "box").string();
    scratch.Write("driver/GOOD.SPC", ModelFile());
    const std::string composed = "B\u00FCro";
    ASSERT_EQ(tooltest::RunTool(REGPRINTER_EXE, {"--root", root, "--name", composed, "--driver-dir",
                                                 drv.string(), "--data-file", "GOOD.SPC"})
                  .code,
              0);
    const std::string page =
        (fs::path(DRV_SOURCE_DIR) / "samples" / "inkscape_shapes.emf").string();
    struct Name {
        const char* label;
        std::string name;
        std::string says;  // in the refusal
        std::string raw;   // never in it
    } const names[] = {
        {"decomposed", "Bu\u0308ro",
         "its characters in composed form, NFC, as \"" + composed + "\"", "no printer"},
        {"a lone surrogate", "B\xED\xA0\x80ro", "it is not valid UTF-8 from byte 1",
         "\xED\xA0\x80"},
    };
    for (const Name& n : names) {
        SCOPED_TRACE(n.label);
        struct Case {
            const char* label;
            const char* tool;
            std::vector<std::string> args;
            int code;
        } const cases[] = {
            {"--remove", REGPRINTER_EXE, {"--root", root, "--remove", n.name}, 1},
            {"--jobs", REGPRINTER_EXE, {"--root", root, "--jobs", n.name}, 1},
            {"--upgrade",
             REGPRINTER_EXE,
             {"--root", root, "--upgrade", n.name, "--driver-dir", drv.string()},
             1},
            {"modelinfo", MODELINFO_EXE, {"--root", root, n.name}, 1},
            {"drvprint",
             DRVPRINT_EXE,
             {"--root", root, "--printer", n.name, "-o", (scratch.dir / "out.prn").string(), page},
             2},
            {"sheetshot",
             SHEETSHOT_EXE,
             {"--root", root, "--printer", n.name, (scratch.dir / "sheet").string()},
             1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            const tooltest::Run r = tooltest::RunTool(c.tool, c.args);
            EXPECT_EQ(r.code, c.code) << r.err;
            EXPECT_NE(r.err.find("invalid printer name \""), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(n.says), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find(n.raw), std::string::npos) << r.err;
        }
    }
    // The printer is there still, under its own name.
    const tooltest::Run listed = tooltest::RunTool(REGPRINTER_EXE, {"--root", root, "--list"});
    EXPECT_EQ(listed.out, composed + "\n") << listed.err;
}

}  // namespace
