// regprinter: registers a printer in a sandbox for a driver folder and a
// driver data file, lists and removes printers, and tells where a job's
// output went.
//
//   regprinter --root <sandbox> --name "Office Mono" --driver-dir <build/driver>
//              --data-file <FILE.DAT> [--driver-name N] [--port P]
//              [--driver-file R4KTGC36.DLL] [--config-file R4KTUC36.DLL]
//              [--help-file F] [--dependent F]... [--devmode <DEVMODEW file>]
//              [--comment T] [--location T] [--admin USER]... [--user USER]...
//              [--network] [--hold-mismatched] [--replace] [--copy-driver]
//   regprinter --root <sandbox> --list
//   regprinter --root <sandbox> --remove "Office Mono"
//   regprinter --root <sandbox> --jobs "Office Mono"
//   regprinter --root <sandbox> --job-output <job id>
//   regprinter --root <sandbox> --job-status <job id>
//   regprinter --root <sandbox> --upgrade "Office Mono" --driver-dir <new driver folder>
//              [--copy-driver]
//
// --hold-mismatched has the spooler ask the driver about each finished job
// and hold a job it refuses, the reason as the job's status text;
// --job-status prints a job's status word and text ("0x00000200 text"); an
// upgrade moves the printer to the new driver folder and tells its driver;
// the folder is checked as a registration's is (the printer's data file, of
// the printer's model, and every module a printer of that model needs,
// whatever the old folder still holds).
// --copy-driver registers the printer on a copy of the --driver-dir folder in
// the sandbox (SANDBOX/driver, every file copied, its modules too;
// made by the sandbox's first such printer, shared by the next): initialising
// a printer rewrites the shipped profile files of its driver folder, which a
// build's folder must not see, and a change of the sandbox's files (a chmod
// that hands it to a user) must not reach the folder it came from. The copy is made beside
// (SANDBOX/driver.part-PID) and renamed into place when whole, with a note of the folder it is of
// (.copied-from) and a list of the folder's files as copied (.copied-files);
// a copy without a note was stopped part way by an older run and is made
// afresh, and a copy of another folder is refused. A folder changed since
// the copy was made (a rebuild) is copied afresh when no printer is on the
// copy, and refused while printers are (they keep it; --upgrade with
// --copy-driver copies it afresh for them, and moves the printer onto it).
//
// Without --root the sandbox is the one WINPLAT_ROOT names; a root that is
// not a folder is refused (exit 2) before anything is touched. A printer
// needs a driver folder that exists and a whole model data file in it; the
// commands that only read a sandbox refuse one that does not exist. One
// command per call; a refused one leaves the sandbox as it was. SIGINT,
// SIGTERM and SIGHUP stop a change that is not made yet, waiting for its turn
// among them, and wait until one being made is whole (SIGQUIT still ends it
// at once, for a library that hangs).
#include <fcntl.h>
#include <pwd.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mdlspec/modelspec.h"
#include "tools/testing/devmode_file.h"
#include "tools/testing/user_devmode.h"
#include "uispec/testing/held_printer.h"
#include "winplat/driver_folder.h"
#include "winplat/host.h"
#include "winplat/open_sandbox.h"
#include "winplat/sandbox_driver_copy.h"
#include "winplat/host_spooler.h"
#include "winplat/windows.h"

namespace {

const char kUsage[] =
    "usage: regprinter [--root DIR] --name NAME --driver-dir DIR --data-file FILE [options]\n"
    "       regprinter [--root DIR] --list | --remove NAME | --jobs NAME | --job-output ID\n"
    "       regprinter [--root DIR] --job-status ID | --upgrade NAME --driver-dir DIR\n"
    "                  [--copy-driver]\n"
    "Registers a printer in a sandbox (DIR, or WINPLAT_ROOT) for a driver folder\n"
    "and a model data file in it, lists and removes printers (with their jobs),\n"
    "tells where a job's output went, and moves a printer to a new driver folder\n"
    "that holds its data file, of its model. A printer of a model needs, in its\n"
    "driver folder, its graphics driver and its configuration, model, UI,\n"
    "resource, status, replay and compression libraries and the prompt program:\n"
    "a registration's folder and an upgrade's are checked for them alike. One\n"
    "command per call (registering, --name, is one); a refused registration or\n"
    "upgrade changes nothing, and one whose writes fail (a full disk, the\n"
    "driver's own settings) leaves no printer, or the one --replace was to\n"
    "replace as it was (exit 1, naming the cause). Registrations, upgrades and\n"
    "removals in one sandbox take turns: of several registrations of one name at\n"
    "once, one is made and the others say the printer exists. A print of the\n"
    "sandbox (drvprint --root) or modelinfo holds its turn too: a change waits\n"
    "until the print is whole, and says it waits. SIGINT (Ctrl-C),\n"
    "SIGTERM or SIGHUP stops one that waits for its turn or has not made its\n"
    "change yet, changing nothing, and ends it as the signal does (130, 143,\n"
    "129); one whose change is made says so and exits 0. A sandbox its user may\n"
    "not read is refused naming the folder.\n"
    "A registration or an upgrade revises the user's settings: a sandbox whose\n"
    "settings file cannot be read whole (cut short, a line lost, overwritten)\n"
    "is refused before anything changes (exit 1, naming the file); the other\n"
    "commands leave such a file as it is and say so on standard error.\n"
    "NAME: 1 to 220 characters and at most 127 bytes of valid UTF-8 (the sandbox\n"
    "keeps a printer in a folder named after its name in hex), not blanks alone\n"
    "(the spaces beyond ASCII, U+00A0 or U+3000, and the invisible ones, U+200B,\n"
    "U+3164, U+2800, U+FE0F or U+E0001, are blanks too), no blank at either end\n"
    "and no character that draws nothing (a zero-width space or joiner, U+2060\n"
    "to U+2064, U+FEFF, a soft hyphen), its characters in Unicode's composed\n"
    "form NFC (not a u and a combining diaeresis where one character is u\n"
    "with diaeresis), so that no two names look alike; no\n"
    "comma, '!', control character or line separator (a newline, a tab, U+0085,\n"
    "U+2028), and no direction override or isolate (U+202A to U+202E, U+2066 to\n"
    "U+2069). sheetshot and drvprint register printers by the same rule.\n"
    "options: --driver-name N  --port P  --driver-file F  --config-file F\n"
    "         --help-file F  --dependent F...  --devmode FILE  --comment T\n"
    "         --location T  --admin USER...  --user USER...  --network  --replace\n"
    "         --hold-mismatched  --copy-driver (the printer is registered on the\n"
    "         sandbox's copy of the driver folder, DIR/driver, made when missing,\n"
    "         its modules copied too; a sandbox has one copy, of one folder,\n"
    "         copied afresh when the folder changed and no printer is on it;\n"
    "         with --upgrade, the printer moves onto the copy, which is copied\n"
    "         afresh when the folder changed, and every printer on it has the\n"
    "         change)\n"
    "         --help\n"
    "--devmode FILE is the printer's DEVMODE with its private part: a file of\n"
    "dmSize + dmDriverExtra bytes; the IDs, password and department code it may\n"
    "hold are not kept. A model that ships profiles takes its first\n"
    "profile at set-up, over the file's settings (the printer's set-up asks so):\n"
    "what the profile sets, the printer prints by.\n";

// The usage lines of kUsage, which a usage error prints: the whole help
// would scroll the error away.
const char kSynopsis[] =
    "usage: regprinter [--root DIR] --name NAME --driver-dir DIR --data-file FILE [options]\n"
    "       regprinter [--root DIR] --list | --remove NAME | --jobs NAME | --job-output ID\n"
    "       regprinter [--root DIR] --job-status ID | --upgrade NAME --driver-dir DIR\n"
    "                  [--copy-driver]\n";

int Usage(const std::string& why) {
    std::fprintf(stderr, "regprinter: %s\n%sRun 'regprinter --help' for every option.\n",
                 why.c_str(), kSynopsis);
    return 2;
}

int Refuse(const std::string& why) {
    std::fprintf(stderr, "regprinter: %s\n", why.c_str());
    return 1;
}

// The data file must be a model data file: its header, not just its name.
std::string CheckDataFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return "data file not found: " + path.string();
    std::ifstream f(path, std::ios::binary);
    ModelSpecFile h{};
    if (!f.read(reinterpret_cast<char*>(&h), sizeof h))
        return "not a model data file (too short for its header): " + path.string();
    if (std::memcmp(h.magic, kModelSpecMagic, sizeof h.magic) != 0)
        return "not a model data file (no model file magic): " + path.string();
    if (h.formatVersion < kModelSpecMinFormat || h.formatVersion > kModelSpecMaxFormat)
        return "not a model data file (format " + std::to_string(h.formatVersion) +
               " is not known): " + path.string();
    // The model library reads every section below the header's total size:
    // a file cut short (or longer than that) would leave the printer with no
    // model, as drvprint refuses it.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return "cannot read the data file " + path.string();
    if (h.totalSize != size)
        return "not a whole model data file (its header says " + std::to_string(h.totalSize) +
               " bytes, the file has " + std::to_string(size) + "): " + path.string();
    return {};
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Whether the host folder holds a module named as the printer names it
// ("R4KTUC36.DLL", "YIWQIWA6.EXE"), as the platform finds it: the file
// itself, the shared library NAME.so a NAME.DLL stands for or the program
// file NAME a NAME.EXE stands for, without regard to case.
bool HasModule(const std::filesystem::path& dir, const std::string& name) {
    const std::string want = Lower(name);
    const auto endsWith = [&](const char* ext) {
        return want.size() > 4 && want.compare(want.size() - 4, 4, ext) == 0;
    };
    const std::string host = endsWith(".dll")   ? want.substr(0, want.size() - 4) + ".so"
                             : endsWith(".exe") ? want.substr(0, want.size() - 4)
                                                : std::string();
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        std::error_code one;
        if (!e.is_regular_file(one)) continue;
        const std::string have = Lower(e.path().filename().string());
        if (have == want || (!host.empty() && have == host)) return true;
    }
    return false;
}

using Modules = std::vector<std::pair<std::string, std::string>>;

// The file name the model data's module list gives a module kind, its
// build's suffix put in; "" when the list names none.
std::string ModuleOfKind(const std::vector<uint8_t>& image, DWORD kind) {
    ModuleListRecord record{};
    DWORD size = sizeof record, count = 0;
    const auto* head = reinterpret_cast<const ModelSpecFile*>(image.data());
    if (image.size() < sizeof(ModelSpecFile) || head->totalSize != image.size() ||
        mdlspec::GetMyPrinterInfo(
            {head, MI_MODULE_LIST, static_cast<WORD>(kind), 1, &record, &size, &count}) != 0 ||
        size < sizeof record)
        return {};
    std::string name(record.name, strnlen(record.name, sizeof record.name));
    const char* suffix = record.suffixCode == kModuleSuffixA6   ? "A6"
                         : record.suffixCode == kModuleSuffix36 ? "36"
                                                                : nullptr;
    if (const size_t at = name.find("%s"); suffix && at != std::string::npos)
        name.replace(at, 2, suffix);
    // A name is looked up in the driver folder and nowhere else.
    if (name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..") return {};
    return name;
}

// The modules a printer of the model of data file `image` needs in its
// driver folder to print, each with what it is to the printer: its graphics
// driver and configuration library (as the printer names them), the model,
// UI and resource libraries and the status libraries (port information,
// pre-check, department code) its model data names, the replay library, the
// compression library and the prompt program the driver starts for a job's
// IDs. Not the model data's whole module list: that names the maker's own
// libraries too, which no driver folder of ours holds. A registration's
// folder and an upgrade's are checked against this one list, whatever the
// printer's old folder holds; with the data file itself (checked on its
// own), it is what a printer needs. A data file that names no model (a bare
// header) prints nothing: only a configuration library its registration
// names is needed.
Modules ModulesAPrinterNeeds(const std::vector<uint8_t>& image, const std::string& driverFile,
                             const std::string& configFile, bool configGiven) {
    const std::string configWhat =
        configGiven ? "--config-file" : "the printer's configuration library";
    if (heldprinter::ModelNameOf(image).empty())
        return configGiven ? Modules{{configFile, configWhat}} : Modules{};
    Modules needed = {{driverFile, "the printer's graphics driver"}, {configFile, configWhat}};
    for (const auto& [kind, what] :
         {std::pair<DWORD, const char*>{MODULE_MODEL_LIBRARY, "the model library"},
          {MODULE_UI_LIBRARY, "the UI library"},
          {MODULE_RESOURCE_LIBRARY, "the resource library"},
          {MODULE_PORT_INFO_LIBRARY_64, "the port information library"},
          {MODULE_PRECHECK_LIBRARY_64, "the pre-check library"},
          {MODULE_DEPT_CODE_LIBRARY_64, "the department code library"}})
        if (const std::string name = ModuleOfKind(image, kind); !name.empty())
            needed.emplace_back(name, what);
    needed.emplace_back("R4KTEMA6.DLL", "the replay library");
    const std::string jbig2 = ModuleOfKind(image, MODULE_JBIG2_LIBRARY);
    needed.emplace_back(jbig2.empty() ? "QTZJBIG2.DLL" : jbig2, "the compression library");
    needed.emplace_back("YIWQIWA6.EXE", "the prompt program");
    return needed;
}

// "" when driver folder `dir` holds every module a printer needs there
// (each with what it is to the printer) and none of them another account
// may have written, else the refusal naming the first it lacks or the one
// it may not load: a registration's folder and an upgrade's are checked
// alike.
std::string WhyFolderLacks(const std::string& dir,
                           const std::vector<std::pair<std::string, std::string>>& modules) {
    for (const auto& [name, what] : modules)
        if (!HasModule(dir, name))
            return "the driver folder " + dir + " has no module " + name + " (" + what + ")";
    // Its code runs as this account, and as every account that prints.
    return winplat::spooler::WhyDriverFolderNotTrusted(dir);
}

// SIGINT, SIGTERM and SIGHUP of a command that changes the sandbox (a
// registration, an upgrade, a removal): while it waits for its turn they stop
// it at once, since nothing was changed yet; from its turn on they are held,
// so that a copy, a registration or an upgrade is whole or absent, and looked
// at where the change is still to be made (it is then not made) and when it
// is made (it stays made, and the command says so). SIGQUIT still ends it at
// once, for a library that hangs.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

const char* SignalName(int sig) {
    return sig == SIGINT    ? "SIGINT"
           : sig == SIGTERM ? "SIGTERM"
           : sig == SIGHUP  ? "SIGHUP"
                            : "a signal";
}

class HoldSignals {
  public:
    explicit HoldSignals(bool hold) : held_(hold) {
        if (!held_) return;
        sigset_t set = Set();
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~HoldSignals() {
        std::fflush(stdout);
        if (held_) sigprocmask(SIG_SETMASK, &old_, nullptr);
    }
    HoldSignals(const HoldSignals&) = delete;
    HoldSignals& operator=(const HoldSignals&) = delete;

    static sigset_t Set() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : kStopSignals) sigaddset(&set, s);
        return set;
    }
    // The signal that came while held (0: none), left to come.
    int Pending() const {
        sigset_t pending;
        if (!held_ || sigpending(&pending) != 0) return 0;
        for (int s : kStopSignals)
            if (sigismember(&pending, s)) return s;
        return 0;
    }
    // The signal that came while held (0: none), taken: the change it came
    // during is made, and stays.
    int Take() const {
        const int sig = Pending();
        if (!sig) return 0;
        const sigset_t set = Set();
        const timespec now{0, 0};
        while (sigtimedwait(&set, nullptr, &now) > 0) {
        }
        return sig;
    }

  private:
    bool held_;
    sigset_t old_;
};

// Ends the process as `sig` would have ended it, once `why` is said.
[[noreturn]] void StopBy(int sig, const std::string& why) {
    std::fflush(stdout);
    std::fprintf(stderr, "regprinter: stopped by %s %s\n", SignalName(sig), why.c_str());
    std::fflush(stderr);
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::kill(::getpid(), sig);
    std::_Exit(128 + sig);
}

// The sandbox's top-level entries before a registration, so that one refused
// after the sandbox was touched leaves it as it was: what the call made there
// (c/ of a new sandbox, the copy of the driver folder) is removed again, and
// the folders of a new sandbox once nothing else came into them.
struct SandboxBefore {
    std::string root;
    std::filesystem::path made;  // the outermost folder a new sandbox makes
    std::vector<std::string> entries;

    // The root's absolute path, without a trailing separator.
    std::filesystem::path Absolute() const {
        std::error_code ec;
        std::filesystem::path p = std::filesystem::absolute(root, ec).lexically_normal();
        if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
        return p;
    }

    explicit SandboxBefore(const std::string& r) : root(r) {
        namespace fs = std::filesystem;
        std::error_code ec;
        if (!fs::is_directory(root, ec)) {
            made = Absolute();
            while (made.has_parent_path() && made.parent_path() != made &&
                   !fs::exists(made.parent_path(), ec))
                made = made.parent_path();
        }
        Note();
    }
    // What the sandbox holds now: taken again once the registration has its
    // turn, so that what another made meanwhile stays.
    void Note() {
        namespace fs = std::filesystem;
        entries.clear();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root, ec))
            entries.push_back(e.path().filename().string());
    }
    void Restore() const {
        namespace fs = std::filesystem;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root, ec)) {
            const std::string name = e.path().filename().string();
            if (std::find(entries.begin(), entries.end(), name) == entries.end()) {
                std::error_code one;
                fs::remove_all(e.path(), one);
            }
        }
        RemoveMadeFolders();
    }
    // The folders of a new sandbox, where nothing came into them.
    void RemoveMadeFolders() const {
        namespace fs = std::filesystem;
        if (made.empty()) return;
        for (fs::path folder = Absolute();
             ::rmdir(folder.c_str()) == 0 && folder != made && folder.has_parent_path();
             folder = folder.parent_path()) {
        }
    }
};

// The wait for the turn, let through the held signals: where one comes, it
// jumps back out of the wait with the signal.
sigjmp_buf g_waitJump;
volatile sig_atomic_t g_waiting = 0;

void StopWaiting(int sig) {
    if (g_waiting) siglongjmp(g_waitJump, sig);
}

// An flock on `fd`, waited for with the held signals let through: 0, the
// lock's errno, or minus the signal that stopped the wait (the lock may then
// be held or not).
int LockUnlessStopped(int fd) {
    struct sigaction stop {};
    stop.sa_handler = StopWaiting;
    stop.sa_mask = HoldSignals::Set();
    struct sigaction before[std::size(kStopSignals)];
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i], &stop, &before[i]);
    const sigset_t set = HoldSignals::Set();
    int result = 0;
    // (The mask is saved with the jump: a jump back holds the signals again.)
    if (const int sig = sigsetjmp(g_waitJump, 1); sig != 0) {
        result = -sig;
    } else {
        g_waiting = 1;
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        int locked;
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        const int cause = errno;
        sigprocmask(SIG_BLOCK, &set, nullptr);
        result = locked == 0 ? 0 : cause;
    }
    g_waiting = 0;
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i], &before[i], nullptr);
    return result;
}

// Registrations, upgrades and removals in one sandbox take turns: each holds
// an flock on the sandbox's folder from before it looks at the sandbox until
// its change is whole or gone, so that of several registrations of one name at
// once one is made and the others find it there, none removes what another
// made, and a replaced printer brought back never undoes a removal or an
// upgrade made meanwhile. A print of the sandbox that meets a printer being
// replaced waits for the turn (the platform's spooler takes it shared). The
// kernel drops the lock of a process that is killed.
class SandboxTurn {
  public:
    SandboxTurn() = default;
    ~SandboxTurn() {
        if (fd_ >= 0) {
            winplat::spooler::NotePrinterTurnHeld(false);
            ::close(fd_);
        }
    }
    SandboxTurn(const SandboxTurn&) = delete;
    SandboxTurn& operator=(const SandboxTurn&) = delete;

    // Makes the sandbox's folder when missing and waits for the turn: ""
    // or why not. A signal that stops the wait is `*stopped`, with what
    // held the turn then in `*heldBy`; whether the turn was free then is
    // `*wasFree`.
    std::string Take(const std::string& root, int* stopped, bool* wasFree, std::string* heldBy) {
        *stopped = 0;
        *wasFree = false;
        heldBy->clear();
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::error_code ec;
            std::filesystem::create_directories(root, ec);
            if (ec) return "cannot make the sandbox " + root + ": " + ec.message();
            const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) return "cannot read the sandbox " + root + ": " + std::strerror(errno);
            // The gate first (winplat::spooler::TurnGateFolder): prints that
            // start while this change waits wait behind it. Taken before the
            // turn is looked at: a print waiting at the turn holds the gate
            // shared, and would wait for this change's turn in turn.
            const int gate = ::open(winplat::spooler::TurnGateFolder(root).c_str(),
                                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (gate >= 0) {
                const int passed = LockUnlessStopped(gate);
                if (passed < 0) {
                    ::close(gate);
                    *stopped = -passed;
                    *heldBy = "another registration, upgrade or removal was ahead of it";
                    *wasFree = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
                    fd_ = fd;
                    return {};
                }
            }
            // A print holds the turn shared to its end, which may be long
            // (a job waiting for its prompt): the wait for it is said.
            // (Another change holds it alone, and briefly.)
            bool prints = false;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK &&
                ::flock(fd, LOCK_SH | LOCK_NB) == 0) {
                ::flock(fd, LOCK_UN);
                prints = true;
                if (attempt == 0)
                    std::fprintf(stderr,
                                 "regprinter: waiting for the sandbox %s: a print (or modelinfo) "
                                 "is reading its printers, and a change waits until it is whole; "
                                 "prints that start meanwhile wait for the change (Ctrl-C stops "
                                 "the wait, changing nothing)\n",
                                 root.c_str());
            }
            const int locked = LockUnlessStopped(fd);
            if (gate >= 0) ::close(gate);
            if (locked < 0) {
                *stopped = -locked;
                // What holds the turn now, else what held it when the wait
                // began.
                *wasFree = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
                if (!*wasFree && ::flock(fd, LOCK_SH | LOCK_NB) == 0) {
                    ::flock(fd, LOCK_UN);
                    prints = true;
                } else if (!*wasFree) {
                    prints = false;
                }
                *heldBy = prints ? "a print (or modelinfo) had it, reading its printers"
                                 : "another registration, upgrade or removal had it";
                fd_ = fd;
                return {};
            }
            if (locked != 0) {
                ::close(fd);
                return "cannot lock the sandbox " + root + ": " + std::strerror(locked);
            }
            // A refused registration that made a new sandbox removes its
            // folder again: the turn is taken on the folder there now.
            struct stat held {};
            struct stat named {};
            if (::fstat(fd, &held) == 0 && ::stat(root.c_str(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                fd_ = fd;
                winplat::spooler::NotePrinterTurnHeld(true);
                return {};
            }
            ::close(fd);
        }
        return "cannot lock the sandbox " + root + " (its folder keeps being removed)";
    }

  private:
    int fd_ = -1;
};

// Whether the sandbox has a printer of that name (names compare as the
// spooler compares them).
// The words for a printer name no printer of the sandbox has: a name no
// printer may be registered under is refused with the registration's rule
// and words (a decomposed name with its composed form, bytes that are no
// UTF-8 shown escaped), so that two names that look alike are never shown
// as two printers.
std::string NoPrinter(const std::string& name) {
    // (An empty name is plainly no printer's.)
    if (std::string refused = winplat::spooler::WhyPrinterNameRefused(name);
        !refused.empty() && !name.empty())
        return refused;
    return "no printer \"" + name + "\"";
}

bool PrinterKnown(const std::string& name) {
    // No name opens the print server, not a printer.
    if (name.empty()) return false;
    std::u16string w = std::filesystem::path(name).u16string();
    HANDLE h = nullptr;
    if (OpenPrinterW(w.data(), &h, nullptr)) {
        ClosePrinter(h);
        return true;
    }
    return GetLastError() != ERROR_INVALID_PRINTER_NAME;
}

// What a registered printer's driver is now: the names of its graphics
// driver and its configuration library, and the host path of its data file
// ("" when it cannot be found).
struct DriverInUse {
    std::string driverFile = "R4KTGC36.DLL", configFile = "R4KTUC36.DLL";
    std::string dataFile;
};

DriverInUse PrinterDriver(const std::string& name) {
    namespace fs = std::filesystem;
    DriverInUse in;
    std::u16string w = fs::path(name).u16string();
    HANDLE h = nullptr;
    if (name.empty() || !OpenPrinterW(w.data(), &h, nullptr)) return in;
    DWORD needed = 0;
    GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed);
    std::vector<uint64_t> buffer(needed / 8 + 1);
    auto* info = reinterpret_cast<DRIVER_INFO_2W*>(buffer.data());
    const bool got =
        needed > 0 &&
        GetPrinterDriverW(h, nullptr, 2, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed);
    ClosePrinter(h);
    if (!got) return in;
    auto host = [](LPCWSTR p) {
        return p ? winplat::host::HostPathOf(std::u16string(reinterpret_cast<const char16_t*>(p)))
                 : std::string();
    };
    // The modules by the Windows names the printer knows them by, whether
    // or not the folder they were in still holds them.
    for (const auto& [path, known] :
         {std::pair<LPCWSTR, std::string*>{info->pDriverPath, &in.driverFile},
          {info->pConfigFile, &in.configFile}}) {
        if (!path) continue;
        const std::u16string windows(reinterpret_cast<const char16_t*>(path));
        const std::string name = fs::path(windows.substr(windows.find_last_of(u'\\') + 1)).string();
        if (!name.empty()) *known = name;
    }
    in.dataFile = host(info->pDataFile);
    return in;
}

// The printer data value that keeps the model a printer was registered for.
const char kModelValue[] = "RegisteredModel";

// The model a printer was registered for; "" when it kept none.
std::string RegisteredModel(const std::string& printer) {
    std::u16string w = std::filesystem::path(printer).u16string();
    HANDLE h = nullptr;
    if (printer.empty() || !OpenPrinterW(w.data(), &h, nullptr)) return {};
    std::u16string value = std::filesystem::path(kModelValue).u16string();
    DWORD type = 0, needed = 0;
    std::vector<char16_t> text(128, u'\0');
    const DWORD err = GetPrinterDataW(h, value.data(), &type, reinterpret_cast<LPBYTE>(text.data()),
                                      static_cast<DWORD>(text.size() * sizeof(char16_t)), &needed);
    ClosePrinter(h);
    if (err != 0 || type != REG_SZ) return {};
    text.back() = u'\0';
    return std::filesystem::path(std::u16string(text.data())).string();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

bool ParseId(const std::string& s, DWORD& out) {
    if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long long v = std::strtoull(s.c_str(), nullptr, 10);
    if (v == 0 || v > 0xFFFFFFFFull) return false;
    out = static_cast<DWORD>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    namespace sp = winplat::spooler;
    sp::PrinterSetup setup;
    std::string root, command, arg, devmodeFile;
    std::vector<std::string> commands;  // as given, to refuse more than one
    std::vector<std::string> admins, users;
    bool holdMismatched = false;
    bool copyDriver = false;
    bool configGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--network") {
            setup.attributes = 0x10;  // PRINTER_ATTRIBUTE_NETWORK
        } else if (a == "--replace") {
            setup.replace = true;
        } else if (a == "--hold-mismatched") {
            holdMismatched = true;
        } else if (a == "--copy-driver") {
            copyDriver = true;
        } else if (a == "--list") {
            command = a;
            commands.push_back(a);
        } else if (a.rfind("--", 0) != 0) {
            return Usage("unexpected argument: " + a);
        } else if (!value(v)) {
            return Usage("missing value or unknown option: " + a);
        } else if (a == "--root") {
            root = v;
        } else if (a == "--name") {
            setup.name = v;
            commands.push_back("--name (a registration)");
        } else if (a == "--driver-dir") {
            setup.driverDir = v;
        } else if (a == "--data-file") {
            setup.dataFile = v;
        } else if (a == "--driver-name") {
            setup.driverName = v;
        } else if (a == "--port") {
            setup.port = v;
        } else if (a == "--driver-file") {
            setup.driverFile = v;
        } else if (a == "--config-file") {
            setup.configFile = v;
            configGiven = true;
        } else if (a == "--help-file") {
            setup.helpFile = v;
        } else if (a == "--dependent") {
            setup.dependentFiles.push_back(v);
        } else if (a == "--devmode") {
            devmodeFile = v;
        } else if (a == "--comment") {
            setup.comment = v;
        } else if (a == "--location") {
            setup.location = v;
        } else if (a == "--admin") {
            admins.push_back(v);
        } else if (a == "--user") {
            users.push_back(v);
        } else if (a == "--remove" || a == "--jobs" || a == "--job-output" || a == "--job-status" ||
                   a == "--upgrade") {
            command = a;
            arg = v;
            commands.push_back(a);
        } else {
            return Usage("unknown option: " + a);
        }
    }
    if (commands.size() > 1) {
        // Each would change or read the sandbox on its own; doing only the
        // last, as a shell user might not notice, is no answer.
        std::string given;
        for (size_t k = 0; k < commands.size(); ++k)
            given += (k ? k + 1 == commands.size() ? " and " : ", " : "") + commands[k];
        return Usage("one command at a time, not " + given);
    }
    if (root.empty()) {
        const char* env = std::getenv("WINPLAT_ROOT");
        if (!env || !*env) return Usage("no sandbox: give --root or set WINPLAT_ROOT");
        root = env;
    }
    // A mistyped root that names a file is no sandbox: nothing may be made in
    // it, nor removed as one a refused registration made.
    if (DWORD err = winplat::host::CheckSandboxRoot(root))
        return Usage(winplat::host::WhyNotASandboxRoot(root, err));
    std::error_code ec;
    const bool registering = command.empty();
    if (!registering && !std::filesystem::is_directory(root, ec)) {
        if (ec == std::errc::permission_denied)
            return Refuse("cannot read the sandbox " + root + ": " + ec.message());
        return Refuse("no sandbox at " + root + " (a printer registered there creates it)");
    }
    if (command == "--upgrade") {
        if (setup.driverDir.empty())
            return Usage("--upgrade needs --driver-dir, the folder of the new driver's files");
        if (!std::filesystem::is_directory(setup.driverDir, ec))
            return Refuse("driver folder not found: " + setup.driverDir);
    }
    // A registration is checked whole before the sandbox is touched, so a
    // refused printer leaves nothing behind (no sandbox, no c/, no copy of
    // the driver folder for the next --copy-driver to reuse).
    const std::string& d = setup.dataFile;
    std::vector<uint8_t> image;  // the data file's, once read
    const bool windowsPath = d.find('\\') != std::string::npos || (d.size() > 1 && d[1] == ':');
    if (registering) {
        if (setup.name.empty()) return Usage("--name is required");
        // The spooler's one rule for every registration, said before any
        // other part of the registration is looked at.
        if (const std::string bad = sp::WhyPrinterNameRefused(setup.name); !bad.empty())
            return Refuse(bad);
        if (setup.driverDir.empty())
            return Refuse("no driver: give --driver-dir, the folder of the driver's files");
        if (!std::filesystem::is_directory(setup.driverDir, ec))
            return Refuse("driver folder not found: " + setup.driverDir);
        if (setup.dataFile.empty())
            return Refuse("no data file: give --data-file, a model data file");
        if (!devmodeFile.empty()) {
            const std::string bad = devmodefile::ReadDevmodeFile(devmodeFile, &setup.devmode);
            if (!bad.empty()) return Refuse(bad);
            // A job's DEVMODE may hold its IDs, password and department
            // code: the printer's own, which every user may read, keeps none
            // of them, as a user's stored one keeps none unasked.
            userdevmode::KeepStoredJobInformation(setup.devmode, {});
        }
        switch (sp::CheckPrinterSetup(setup)) {
            case 0:
                break;
            case ERROR_INVALID_PRINTER_NAME:
                return Refuse(sp::WhyPrinterNameRefused(setup.name));
            case ERROR_INVALID_PARAMETER:
                return Refuse("the DEVMODE's sizes do not add up");
            default:
                return Refuse("driver folder not found: " + setup.driverDir);
        }
        // A bare name lies in the driver folder; a Windows path is looked up in the sandbox.
        if (!windowsPath) {
            std::filesystem::path data = d;
            if (data.is_relative()) data = std::filesystem::path(setup.driverDir) / data;
            const std::string bad = CheckDataFile(data);
            if (!bad.empty()) return Refuse(bad);
            image = ReadBytes(data.string());
        } else if (!std::filesystem::is_directory(root, ec)) {
            return Refuse("data file not found: " + d + " (there is no sandbox at " + root +
                          " yet)");
        }
        // A printer without the modules of its model would be listed but
        // never initialised, or never print. (A data file in the sandbox is
        // read once the sandbox is open.)
        if (const std::string lacks = WhyFolderLacks(
                setup.driverDir,
                ModulesAPrinterNeeds(image, setup.driverFile, setup.configFile, configGiven));
            !lacks.empty())
            return Refuse(lacks);
    }
    // The commands that change the sandbox take turns in it.
    const bool changes = registering || command == "--upgrade" || command == "--remove";
    const HoldSignals held(changes);
    SandboxBefore before(root);
    SandboxTurn turn;
    if (changes) {
        int stopped = 0;
        bool wasFree = false;
        std::string heldBy;
        if (const std::string why = turn.Take(root, &stopped, &wasFree, &heldBy); !why.empty()) {
            if (registering) before.Restore();
            return Refuse(why);
        }
        if (stopped) {
            // Only a sandbox folder this call made, still empty, goes, and
            // only where no other change holds the sandbox.
            if (wasFree && registering) before.RemoveMadeFolders();
            StopBy(stopped, "while it waited for its turn in the sandbox " + root + " (" + heldBy +
                                "): nothing was changed");
        }
        before.Note();
    }
    // Where a signal came before the change is made, it is not made: what
    // the call made so far goes, and the process ends as the signal asked.
    const std::string printerName = registering ? setup.name : arg;
    const auto stopIfAsked = [&] {
        const int sig = held.Pending();
        if (!sig) return;
        const bool replacing = registering && setup.replace && PrinterKnown(setup.name);
        if (registering) before.Restore();
        StopBy(sig, "before the printer \"" + printerName + "\" was " +
                        (command == "--upgrade"  ? "upgraded: it keeps its driver"
                         : command == "--remove" ? "removed: it stays"
                         : replacing             ? "replaced: it is kept as it was"
                                                 : "registered: nothing was changed"));
    };
    // A signal that came while the change was made: the change stays made.
    const auto sayIfAsked = [&](const char* done) {
        if (const int sig = held.Take())
            std::fprintf(stderr, "regprinter: %s came when the printer \"%s\" was already %s\n",
                         SignalName(sig), printerName.c_str(), done);
        return 0;
    };
    // A sandbox this user may not read is not one without printers. A
    // registration or an upgrade writes the user's settings (the printer's
    // set-up revises them): settings that cannot be read whole would be
    // rewritten without what was lost, so they are refused first; the
    // commands that only read say so and leave them.
    const bool writesSettings = registering || command == "--upgrade";
    const opensandbox::Opened opened = opensandbox::Open(
        root, writesSettings ? opensandbox::Use::kChanges : opensandbox::Use::kReports,
        "nothing was changed");
    if (opened.refusal != opensandbox::Refusal::kNone) {
        before.Restore();
        return opened.refusal == opensandbox::Refusal::kNoSandbox ? Usage(opened.why)
                                                                  : Refuse(opened.why);
    }
    if (!opened.warning.empty()) std::fprintf(stderr, "regprinter: %s\n", opened.warning.c_str());
    // The printers are the machine's part of a shared sandbox: only the
    // account that owns them changes them.
    if (changes) {
        const std::string printers = winplat::host::SandboxRoot() + "/spooler/printers";
        struct stat st {};
        if (::stat(printers.c_str(), &st) == 0 && ::access(printers.c_str(), W_OK) != 0) {
            before.Restore();
            const struct passwd* owner = ::getpwuid(st.st_uid);
            return Refuse("the printers of the sandbox " + root + " (" + printers +
                          ") are changed by the account that owns them alone (" +
                          (owner ? std::string(owner->pw_name) + ", " : std::string()) + "uid " +
                          std::to_string(st.st_uid) + "): nothing was changed; that account " +
                          "registers, replaces, upgrades and removes them");
        }
    }
    if (registering && windowsPath) {
        const std::string data = winplat::host::HostPathOf(std::filesystem::path(d).u16string());
        std::string bad = data.empty() ? "data file not found: " + d : CheckDataFile(data);
        if (bad.empty()) {
            image = ReadBytes(data);
            bad = WhyFolderLacks(
                setup.driverDir,
                ModulesAPrinterNeeds(image, setup.driverFile, setup.configFile, configGiven));
        }
        if (!bad.empty()) {
            before.Restore();
            return Refuse(bad);
        }
    }
    if (registering && !setup.replace && PrinterKnown(setup.name)) {
        before.Restore();
        return Refuse("a printer \"" + setup.name + "\" exists (use --replace)");
    }
    if (changes) stopIfAsked();
    if (copyDriver && registering) {
        // Made once per sandbox: its printers share it, as printers of one
        // driver share its installed files, and what an earlier printer's
        // initialisation wrote there stays.
        std::string why;
        std::string notice;
        const std::string own = drvfolder::SandboxDriverCopy(winplat::host::SandboxRoot(),
                                                             setup.driverDir, &why, &notice);
        if (!notice.empty()) std::fprintf(stderr, "regprinter: %s\n", notice.c_str());
        if (own.empty()) {
            before.Restore();
            return Refuse(why);
        }
        // The copy is the printer's folder: what it registers must be there
        // (the named folder may have gained files since the copy was made).
        std::string bad;
        if (!windowsPath && d.find('/') == std::string::npos) {  // a name in the folder
            bad = CheckDataFile(std::filesystem::path(own) / d);
            if (!bad.empty())
                bad += " (the sandbox's copy of " + setup.driverDir +
                       " was made before the folder had that file: use another sandbox)";
        }
        if (bad.empty()) {
            for (const auto& [name, what] :
                 ModulesAPrinterNeeds(image, setup.driverFile, setup.configFile, configGiven))
                if (!HasModule(own, name)) {
                    bad = "the sandbox's copy of the driver folder (" + own + ") has no module " +
                          name + " (" + what + ")";
                    break;
                }
        }
        if (!bad.empty()) {
            before.Restore();
            return Refuse(bad);
        }
        setup.driverDir = own;
    }

    if (command == "--list") {
        for (const auto& n : sp::PrinterNames()) std::printf("%s\n", n.c_str());
        return 0;
    }
    if (command == "--remove") {
        if (!sp::RemovePrinter(arg)) {
            return Refuse(NoPrinter(arg));
        }
        return sayIfAsked("removed (it stays removed)");
    }
    if (command == "--jobs") {
        if (!PrinterKnown(arg)) return Refuse(NoPrinter(arg));
        for (DWORD id : sp::PrinterJobs(arg)) std::printf("%u\n", id);
        return 0;
    }
    if (command == "--job-status") {
        DWORD id = 0, status = 0;
        std::string text;
        if (!ParseId(arg, id)) return Usage("a job id is a number from 1");
        if (!sp::JobStatus(id, &status, &text)) {
            std::fprintf(stderr, "regprinter: no job %u\n", id);
            return 1;
        }
        std::printf("0x%08X %s\n", status, text.c_str());
        return 0;
    }
    if (command == "--upgrade") {
        // The new folder is checked as a registration checks its folder,
        // before anything changes: a refused upgrade leaves the printer on
        // its working driver.
        std::string data;
        DWORD err = sp::DataFileForDriver(arg, setup.driverDir, &data);
        if (err == ERROR_INVALID_PRINTER_NAME) return Refuse(NoPrinter(arg));
        if (err == ERROR_FILE_NOT_FOUND)
            return Refuse("the driver folder " + setup.driverDir +
                          " lacks the printer's data file" + " (the printer keeps its driver)");
        if (err) return Refuse("cannot upgrade (error " + std::to_string(err) + ")");
        if (const std::string bad = CheckDataFile(data); !bad.empty())
            return Refuse(bad + " (the printer keeps its driver)");
        // The new folder holds a data file of the printer's model (another
        // model's would have the printer print as a printer that is not
        // there) and every module a printer of that model needs, whatever
        // the old folder still holds: an old folder gone or damaged is the
        // usual reason to upgrade.
        const DriverInUse now = PrinterDriver(arg);
        const std::vector<uint8_t> next = ReadBytes(data);
        const std::vector<uint8_t> held =
            now.dataFile.empty() ? std::vector<uint8_t>() : ReadBytes(now.dataFile);
        // The model the printer was registered for, when it kept it: its old
        // data file may be damaged or gone; else the model that file names.
        std::string heldModel = RegisteredModel(arg);
        if (heldModel.empty() && !held.empty()) heldModel = heldprinter::ModelNameOf(held);
        const std::string newModel = heldprinter::ModelNameOf(next);
        if ((!held.empty() || !heldModel.empty()) && newModel != heldModel)
            return Refuse("the data file " + data + " is of another model (" +
                          (newModel.empty() ? "it names none" : newModel) +
                          ") than the printer \"" + arg + "\" (" +
                          (heldModel.empty() ? "its file names none" : heldModel) +
                          "); the printer keeps its driver");
        if (const std::string lacks = WhyFolderLacks(
                setup.driverDir, ModulesAPrinterNeeds(next, now.driverFile, now.configFile, false));
            !lacks.empty())
            return Refuse(lacks + "; the printer keeps its driver");
        stopIfAsked();
        if (copyDriver) {
            // Onto the sandbox's copy of the folder, made afresh when the
            // folder changed since, as a printer registered with
            // --copy-driver is: the build's folder stays the build's.
            std::string why, notice;
            const std::string own = drvfolder::SandboxDriverCopy(
                winplat::host::SandboxRoot(), setup.driverDir, &why, &notice, /*refresh=*/true);
            if (!notice.empty()) std::fprintf(stderr, "regprinter: %s\n", notice.c_str());
            if (own.empty()) return Refuse(why + "; the printer keeps its driver");
            std::string copied;
            if (sp::DataFileForDriver(arg, own, &copied) != 0)
                return Refuse("the sandbox's copy of the driver folder (" + own +
                              ") lacks the printer's data file; the printer keeps its driver");
            if (const std::string lacks = WhyFolderLacks(
                    own, ModulesAPrinterNeeds(next, now.driverFile, now.configFile, false));
                !lacks.empty())
                return Refuse(lacks + "; the printer keeps its driver");
            setup.driverDir = own;
        }
        err = sp::UpgradePrinter(arg, setup.driverDir);
        if (err == ERROR_INVALID_PRINTER_NAME) return Refuse(NoPrinter(arg));
        if (err) return Refuse("cannot upgrade (error " + std::to_string(err) + ")");
        return sayIfAsked("upgraded (it stays on the new driver)");
    }
    if (command == "--job-output") {
        DWORD id = 0;
        if (!ParseId(arg, id)) return Usage("a job id is a number from 1");
        std::string path = sp::JobOutputPath(id);
        if (path.empty()) {
            std::fprintf(stderr, "regprinter: no job %u\n", id);
            return 1;
        }
        std::printf("%s\n", path.c_str());
        return 0;
    }

    if (holdMismatched) setup.attributes |= 0x80;  // PRINTER_ATTRIBUTE_ENABLE_DEVQ
    if (!admins.empty()) setup.administrators = admins;
    if (!users.empty()) setup.users = users;
    // The printer keeps the model it was registered for, so that an upgrade
    // refuses another model's data file when the old folder, and the data
    // file in it, are gone.
    if (const std::string model = heldprinter::ModelNameOf(image); !model.empty())
        setup.textData.emplace_back(kModelValue, model);
    // A printer replaced stays as it was when its successor cannot be made.
    const bool replacing = setup.replace && PrinterKnown(setup.name);
    stopIfAsked();
    const DWORD err = sp::RegisterPrinter(setup);
    if (err) {
        before.Restore();
        const char* what = err == 1801   ? "invalid printer name"
                           : err == 1802 ? "a printer of that name exists (use --replace)"
                           : err == 87   ? "the DEVMODE's sizes do not add up"
                           : err == 3    ? "driver folder not found"
                           : err == 2    ? "data file not found"
                                         : nullptr;
        if (what) {
            std::fprintf(stderr, "regprinter: %s (error %u)\n", what, err);
            return 1;
        }
        // A write that failed (a full disk), of the spooler's files or of
        // the settings the driver keeps when it initialises the printer: the
        // printer is not there, and the cause is named in the system's words.
        const char* cause = err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL
                                ? std::strerror(ENOSPC)
                            : err == ERROR_ACCESS_DENIED ? std::strerror(EACCES)
                            : err == ERROR_WRITE_FAULT   ? std::strerror(EIO)
                                                         : nullptr;
        std::fprintf(
            stderr,
            "regprinter: cannot register \"%s\": the printer's files or its driver's "
            "settings could not be written in the sandbox %s (%s%serror %u); %s\n",
            setup.name.c_str(), root.c_str(), cause ? cause : "", cause ? ", " : "", err,
            replacing ? "the printer it was to replace is kept as it was" : "no printer was left");
        return 1;
    }
    return sayIfAsked(replacing ? "replaced (the new one stays)" : "registered (it stays)");
}
