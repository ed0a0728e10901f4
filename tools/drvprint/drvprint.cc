#include "tools/drvprint/drvprint.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "mdlspec/devmode.h"
#include "mdlspec/modelspec.h"
#include "mdlspec/src/devmode_internal.h"
#include "mdlspec/src/query.h"
#include "pclscript/common/driverfiles.h"
#include "pclscript/common/replay_request.h"
#include "pclscript/common/userfolder.h"
#include "uispec/src/devmode_reviser.h"
#include "uispec/src/paper_queries.h"
#include "spool_set_reader.h"
#include "tools/drvprint/host_files.h"
#include "tools/drvprint/stop_signals.h"
#include "tools/testing/devmode_file.h"
#include "tools/testing/user_devmode.h"
#include "uispec/testing/held_printer.h"
#include "winplat/driver_folder.h"
#include "winplat/host.h"
#include "winplat/open_sandbox.h"
#include "winplat/host_spooler.h"

namespace drvprint {

namespace fs = std::filesystem;

const char kSynopsis[] =
    "usage: drvprint --model NAME|FILE.SPC | --root SANDBOX [OPTION...] "
    "-o OUTPUT | --spool-set DIR  INPUT.emf...";

const char kUsage[] =
    "usage: drvprint --model NAME|FILE.SPC | --root SANDBOX [--printer NAME]\n"
    "                [--mode raster|vector]\n"
    "                [--paper A4|A3|Letter|Legal|ID] [--orientation portrait|landscape]\n"
    "                [--copies N] [--collate] [--duplex off|long|short]\n"
    "                [--resolution DPI] [--color|--mono] [--name DOCNAME]\n"
    "                [--truetype outline|bitmap|graphics] [--device-fonts on|off]\n"
    "                [--font-map FILE] [--job-type TYPE] [--ask LIST]\n"
    "                [--ui-script FILE] [--nup 2|4|6|8|9|16]\n"
    "                [--page-order across|down|down-rtl|across-rtl] [--border on|off]\n"
    "                [--booklet left|right] [--booklet-unit 1|2|4|8|all]\n"
    "                [--mixed-orientation left|right|none] [--landscape-pages N,...]\n"
    "                [--poster 2x2|3x3|4x4|1x2|2x1] [--zoom PERCENT]\n"
    "                [--zoom-position top-left|top|top-right|left|centre|right|\n"
    "                                 bottom-left|bottom|bottom-right]\n"
    "                [--fit-to A4|A3|Letter|Legal] [--reverse-order]\n"
    "                [--copies-by printer|driver]\n"
    "                [--make-overlay NAME | --overlay FILE.POL]\n"
    "                [--overlay-pages all|all-but-first|first|odd|even]\n"
    "                [--overlay-layer back|front] [--watermark TEXT]\n"
    "                [--watermark-size 8-500] [--watermark-angle 0-360]\n"
    "                [--watermark-color RRGGBB] [--watermark-offset X,Y]\n"
    "                [--watermark-style plain|outline|transparent|outline-transparent]\n"
    "                [--watermark-frame none|circle|rectangle]\n"
    "                [--watermark-pages ...] [--watermark-layer back|front]\n"
    "                [--front-cover blank|printed] [--back-cover blank|printed]\n"
    "                [--cover-source NAME] [--devmode FILE] [--driver-dir DIR]\n"
    "                -o OUTPUT | --spool-set DIR  INPUT.emf...\n"
    "Prints enhanced metafile pages through the graphics driver into a printer\n"
    "stream file. A folder as INPUT prints its .emf files in name order. Each\n"
    "page keeps its frame's physical size and its place from the paper's top-left\n"
    "corner. NAME is a sample model of the driver folder (its data file's name\n"
    "without .SPC); options not given take the model's defaults, and an option\n"
    "the model does not offer is refused. The document name defaults to the first\n"
    "input's file name. The job's printer is registered on a copy of the\n"
    "build's driver folder in the job's own sandbox (registering a printer\n"
    "rewrites its shipped profile files); --driver-dir names a folder of the\n"
    "caller's own to use as it is instead. --font-map gives the job's user that font-map file; "
    "one\n"
    "that cannot be read fails the job; one over 16 MB is refused (exit 2).\n"
    "--root SANDBOX prints on the printer that sandbox holds (regprinter's or\n"
    "sheetshot --root's; --printer NAME names one among several) as its user\n"
    "does: the job starts from the user's DEVMODE of it (or from --devmode\n"
    "FILE), prints with the units installed there and the user's stored\n"
    "settings (the Job Type page's job type, IDs and what is asked at print\n"
    "time, which the driver takes from them: another --job-type, or an --ask\n"
    "they do not ask already, is refused), and its job stays in the\n"
    "sandbox's queue (regprinter --jobs; one that fails, sends nothing (as\n"
    "--make-overlay and --spool-set do) or is stopped by a signal leaves the\n"
    "queue as it was, but for a job the driver refused, which stays there, its\n"
    "status saying why; what a print killed outright left there goes when the\n"
    "next tool opens the sandbox). --model is\n"
    "then optional and refused when it is not the printer's; no unit or\n"
    "department counter is installed for the job, --driver-dir does not go\n"
    "with it, and the sandbox is kept (the job's own copies of a script or a\n"
    "printer file go in a folder of the job's there, removed after; --font-map\n"
    "and --overlay give the sandbox's user their files). A sandbox without\n"
    "printers, a name it does not hold, several printers unnamed, or one its\n"
    "user may not read (\"Permission denied\", naming the folder): exit 2.\n"
    "A sandbox whose user settings file (or the machine's) cannot be read whole\n"
    "(cut short, a line lost, overwritten, a stored password that does not\n"
    "decrypt, its folder closed to its user) fails the job before anything is\n"
    "printed (exit 1), naming the file; it is kept whole beside itself before\n"
    "anything rewrites it. So does one whose IDs and password are sealed with\n"
    "another account's key (exit 1, naming the key's file);\n"
    "WINPLAT_SETTINGS='user=NAME' in the environment gives this account a user\n"
    "of its own there.\n"
    "--devmode FILE prints with the DEVMODE a program hands the job (the wide\n"
    "form with the driver's settings, such as the devmode.bin sheetshot writes)\n"
    "in place of the model's defaults; the options given beside it change it as\n"
    "they change the defaults, so an option wins over the file. A file that is\n"
    "no DEVMODE of the driver is refused (exit 2), as regprinter --devmode\n"
    "refuses it. The job's printer gets the units the settings need: the\n"
    "finisher the file names (with its punch unit and stapler where the file\n"
    "punches or staples), the duplex unit for automatic two-sided sheets (a\n"
    "manual duplex stays manual), the department counter where it is on. A\n"
    "setting of the file the printer does not keep is refused (exit 2) as an\n"
    "option is. The IDs, passwords and department ID\n"
    "a file holds are not sent: the driver takes them from its user's stored\n"
    "settings or from a prompt at print time.\n"
    "--copies N: the printer makes the copies unless --copies-by driver; the\n"
    "driver makes collated copies only, each a copy set its replay plays, and\n"
    "not on a model that sorts collated copies in the printer (LX4535, LXC4530):\n"
    "there it would leave them to the printer, and is refused (exit 2).\n"
    "--resolution DPI asks for one of the model's print modes; one that needs\n"
    "more memory than the printer has installed (1200 dpi: 512 MB) is refused\n"
    "(exit 2), naming what it needs.\n"
    "--nup N asks for N pages per sheet, --booklet a booklet (short-edge\n"
    "duplex, blank pages printed; bound on the right only where the model's\n"
    "Booklet dialog offers it), --poster a poster of tiles, --zoom and\n"
    "--fit-to a scaled page,\n"
    "--reverse-order the sheets from the last: the driver records such a job\n"
    "and its replay prints it imposed. OUTPUT then holds every spooler job of\n"
    "the print in order (the recording one is empty); a print with no bytes in\n"
    "any job fails. Only one layout at a time. --landscape-pages prints the\n"
    "pages named (counted from 1) landscape among the others, resetting the\n"
    "DC before each; --mixed-orientation tells --nup or --booklet how to place\n"
    "a page whose orientation differs from the first page's: turned left,\n"
    "turned right or not turned. --spool-set DIR, in place of -o,\n"
    "records only (a recording option such as --nup is needed): the job's own\n"
    "spool set (ZUQnnnnn.SPL, the page folder ZUQnnnnn, the font list\n"
    "ZUQnnnnn.FON) is copied into DIR with the DEVMODEs' user ID, box ID,\n"
    "password and department code zeroed, checked as spoolinspect does, and\n"
    "the job file's path printed; exit 0 when the set is complete. A DIR that\n"
    "already holds a recorded job is refused (exit 2): each recording is\n"
    "numbered afresh and would replace it.\n"
    "--make-overlay NAME prints nothing: OUTPUT receives the overlay file made\n"
    "from the first page (exit 1 when none was made; a NAME the user's overlay\n"
    "folder holds already, as with --root, is replaced only when the question\n"
    "asking so is answered Yes, and the job names the question declined).\n"
    "--overlay FILE.POL puts the\n"
    "file into the job user's overlay folder and prints every chosen page over\n"
    "or under it. --watermark TEXT (Arial; size 36, angle 45, colour DFDFDF by\n"
    "default; offset in percent, -50 to 50) draws a line of text on every chosen\n"
    "page. --front-cover and --back-cover take the cover sheets from\n"
    "--cover-source. --duplex long or short prints with the model's optional\n"
    "duplex unit installed; a cover, duplex, layout, reverse-order, watermark\n"
    "or overlay setting the printer's rules do not keep together (a printed\n"
    "back cover on two-sided sheets, a back cover with a booklet, reverse\n"
    "order with pages per sheet or covers, a watermark or an overlay on a\n"
    "poster, also one the --root printer's user stored) is refused, naming the\n"
    "setting of the job that rules it out (a stored one as the user's stored\n"
    "setting, with how to print anyway), and so is a\n"
    "watermark outline or frame on raster pages that draw none (LX4535).\n"
    "Raster pages carry their JBIG2 page image, vector pages the PCL XL that the\n"
    "drawing and text hooks write. LXC4530 prints colour in vector mode only:\n"
    "its raster pages are one 1-bit plane by its model's design, so --color\n"
    "there gives a grey page. OUTPUT is opened as the shell's > opens\n"
    "it: the kernel follows its links (a link to a file not there yet makes\n"
    "that file) and refuses what it refuses the shell (a link or a file of\n"
    "another user's in a shared sticky folder, where it protects them; a\n"
    "file the user may not write). It is written whole or not at all: a file\n"
    "there is written beside it and renamed into its place, so that a full\n"
    "disk or a stop midway leaves the OUTPUT that was there (a device or a pipe\n"
    "is written directly; a file with other names, a file of another owner,\n"
    "or one in a folder closed to the user, is written in place, and a\n"
    "failure midway names it cut short); an OUTPUT that cannot be written\n"
    "fails the job before anything is asked. An OUTPUT that is one of the\n"
    "job's own files (a page, the script, the printer file, the DEVMODE file,\n"
    "the font map or the overlay, by any of its names) or one of the logs it\n"
    "writes back (the script's history, the printer file's calls) is refused\n"
    "(exit 2).\n"
    "-o - writes the stream to standard output, which then carries nothing\n"
    "else (a file named - is ./-). A job that makes no bytes leaves OUTPUT\n"
    "as it was, or makes none. An OUTPUT file, new or the user's own there\n"
    "before, is made readable by its owner alone (0600) when the job may carry\n"
    "an ID, a password or a department code (a job type, the department\n"
    "counter on, or such a value in the settings); a device or a pipe keeps\n"
    "its mode. A job stopped by SIGHUP, SIGINT or\n"
    "SIGTERM stops writing, ends the programs it started and removes its\n"
    "sandbox on the way out (with --root only the job's own folder in it)\n"
    "and its named shared memory (the prompt's job information); what a job\n"
    "killed outright (SIGKILL) left, the next drvprint removes.\n"
    "Exit 0 on success, 1 when the job failed, 2 on a usage error or an option\n"
    "the model does not offer.\n";

namespace {

// Paper ids of the named papers.
constexpr short kPaperLetter = 1;
constexpr short kPaperLegal = 5;
constexpr short kPaperA3 = 8;
constexpr short kPaperA4 = 9;
// The driver's private escape that hands out a DC's DEVMODE.
constexpr int kGetDevmodeEscape = 32762;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && Lower(s.substr(s.size() - tail.size())) == Lower(tail);
}

// A whole positive number that fits a DEVMODE short.
bool ParseCount(const std::string& text, short* value) {
    if (text.empty() || text.size() > 5) return false;
    long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 32767) return false;
    *value = static_cast<short>(n);
    return true;
}

// A whole number from `low` to `high`.
bool ParseRange(const std::string& text, long low, long high, long* value) {
    if (text.empty() || text.size() > 6) return false;
    size_t at = 0;
    const bool negative = text[0] == '-';
    if (negative) at = 1;
    if (at == text.size()) return false;
    long n = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') return false;
        n = n * 10 + (text[at] - '0');
    }
    if (negative) n = -n;
    if (n < low || n > high) return false;
    *value = n;
    return true;
}

// RRGGBB in hexadecimal, as a COLORREF.
bool ParseColour(const std::string& text, COLORREF* colour) {
    if (text.size() != 6) return false;
    unsigned v = 0;
    for (char c : text) {
        const int d =
            std::isxdigit(static_cast<unsigned char>(c))
                ? (std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                               : (std::tolower(c) - 'a' + 10))
                : -1;
        if (d < 0) return false;
        v = v << 4 | static_cast<unsigned>(d);
    }
    *colour = RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    return true;
}

// The paper sources a cover may come from, by their printer names.
struct SourceName {
    const char* name;
    WORD id;
};
constexpr SourceName kSourceNames[] = {
    {"AUTOSELECT", 7}, {"MPTRAY", 4}, {"TRAY1", 257}, {"TRAY2", 258}, {"TRAY3", 259}};

struct Choice {
    const char* name;
    short value;
};

bool Pick(const std::string& text, std::initializer_list<Choice> choices, short* value) {
    for (const Choice& c : choices)
        if (text == c.name) {
            *value = c.value;
            return true;
        }
    return false;
}

// The print mode (1 to 4) whose resolution is the one asked, 0 when none.
// The model library keeps the resolution of the print mode, not the number.
WORD PrintModeOf(const ModelSpecFile* image, short dpi) {
    for (WORD m = 1; m <= 4; ++m) {
        DWORD size = 0;
        auto mode = ModelAnswer(image, MI_PRINT_MODES, m, 1, &size);
        if (size >= sizeof(PrintModeRecord)) {
            PrintModeRecord r;
            std::memcpy(&r, mode.data(), sizeof(r));
            if (r.xDpi == static_cast<DWORD>(dpi) && r.yDpi == static_cast<DWORD>(dpi)) return m;
            continue;
        }
        auto res = ModelAnswer(image, MI_RESOLUTIONS, m, 2, &size);
        if (size >= sizeof(ResolutionRecord)) {
            ResolutionRecord r;
            std::memcpy(&r, res.data(), sizeof(r));
            if (r.xDpi == static_cast<DWORD>(dpi) && r.yDpi == static_cast<DWORD>(dpi)) return m;
        }
    }
    return 0;
}

// The paper id of a paper option. The ID card paper has no standard id: it is
// the model's paper whose printer name says so, when the model has one.
bool PaperId(const ModelSpecFile* image, const std::string& paper, short* id) {
    if (Pick(paper,
             {{"A4", kPaperA4}, {"A3", kPaperA3}, {"Letter", kPaperLetter}, {"Legal", kPaperLegal}},
             id))
        return true;
    if (paper != "ID") return false;
    constexpr WORD kLastPaper = 455;
    for (WORD p = 1; p <= kLastPaper; ++p) {
        DWORD size = 0;
        auto block = ModelAnswer(image, 20, p, 6, &size);
        if (size < 5) continue;
        const auto* bytes = reinterpret_cast<const char*>(block.data());
        std::string name(bytes + 4, strnlen(bytes + 4, size - 4));
        if (Lower(name) == "idcard" || Lower(name) == "id") {
            *id = static_cast<short>(p);
            return true;
        }
    }
    *id = 0;
    return true;
}

// The wide form of an ANSI DEVMODE with its private part.
std::vector<uint8_t> Widen(const DriverDevmodeA& a) {
    std::vector<uint8_t> wide(sizeof(DEVMODEW) + sizeof(PrivateDevmode), 0);
    auto* w = reinterpret_cast<DEVMODEW*>(wide.data());
    for (int i = 0; i < 32; ++i)
        w->dmDeviceName[i] = static_cast<unsigned char>(a.dm.dmDeviceName[i]);
    // From dmSpecVersion to dmFormName the two forms agree field by field.
    std::memcpy(&w->dmSpecVersion, &a.dm.dmSpecVersion,
                offsetof(DEVMODEA, dmFormName) - offsetof(DEVMODEA, dmSpecVersion));
    for (int i = 0; i < 32; ++i) w->dmFormName[i] = static_cast<unsigned char>(a.dm.dmFormName[i]);
    std::memcpy(&w->dmLogPixels, &a.dm.dmLogPixels,
                sizeof(DEVMODEA) - offsetof(DEVMODEA, dmLogPixels));
    w->dmSize = sizeof(DEVMODEW);
    w->dmDriverExtra = sizeof(PrivateDevmode);
    std::memcpy(wide.data() + sizeof(DEVMODEW), &a.priv, sizeof(PrivateDevmode));
    return wide;
}

std::string Name(const fs::path& p) {
    return p.filename().string();
}

// The standard output the process was given, for `-o -`: the stream alone
// goes there (the process's own standard output then leads to its standard
// error). -1 when it was not given, or not kept for the stream.
int g_streamOut = -1;
// The caller closed the standard output (it now leads to /dev/null).
bool g_standardOutputClosed = false;
// The job's own files (its pages, script, printer file, DEVMODE, font map,
// overlay) as the job found them, which OUTPUT never writes over whatever
// its name: what it is and which file.
struct JobInput {
    std::string what;
    dev_t device;
    ino_t inode;
};
std::vector<JobInput> g_jobInputs;
// Takes the print's jobs out of the printer's queue as its user deletes a
// job there, so that a print that failed or was cancelled leaves the queue as
// it found it (a job the driver refused is not handed here: its status says
// why). A job already gone (the spooler dropped an aborted one) is no fault.
void DeleteJobs(const std::string& printerName, const std::vector<DWORD>& ids) {
    if (ids.empty()) return;
    std::u16string wide = fs::path(printerName).u16string();
    HANDLE h = nullptr;
    if (!OpenPrinterW(wide.data(), &h, nullptr)) {
        std::fprintf(stderr,
                     "drvprint: warning: the print's jobs stay in the queue of \"%s\": the "
                     "printer did not open (error %lu)\n",
                     printerName.c_str(), static_cast<unsigned long>(GetLastError()));
        return;
    }
    for (DWORD id : ids) {
        if (!SetJobW(h, id, 0, nullptr, JOB_CONTROL_DELETE) &&
            GetLastError() != ERROR_INVALID_PARAMETER)
            std::fprintf(stderr, "drvprint: warning: job %lu stays in the queue (error %lu)\n",
                         static_cast<unsigned long>(id),
                         static_cast<unsigned long>(GetLastError()));
    }
    ClosePrinter(h);
}

// The bytes written whole to an open file; false with errno's cause.
bool WriteAll(int fd, const std::vector<char>& bytes, std::string* cause) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *cause = n < 0 ? std::strerror(errno) : "nothing was written";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const fs::path folder = fs::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// The file OUTPUT names, its links followed as opening it follows them: a
// link to a file not made yet names the file to make. Empty, with the
// cause, when the links go round.
std::string OutputTarget(const std::string& path, std::string* cause) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::error_code ec;
        const fs::path to = fs::read_symlink(at, ec);
        if (ec) {
            *cause = ec.message();
            return {};
        }
        at = to.is_absolute() ? to.string() : (fs::path(FolderOf(at)) / to).string();
    }
    *cause = std::strerror(ELOOP);
    return {};
}

// Whether `name` (no link) names the very file `file`.
bool StillNames(const std::string& name, const struct stat& file) {
    struct stat st {};
    return ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == file.st_dev &&
           st.st_ino == file.st_ino;
}

// The name in its folder that OUTPUT's opened regular file has, found from
// OUTPUT's path; empty when that path does not lead to that very file.
std::string NameOfOpened(const std::string& path, const struct stat& file) {
    std::string cause;
    const std::string target = OutputTarget(path, &cause);
    return !target.empty() && StillNames(target, file) ? target : std::string();
}

// The job's own files as they are now: its pages, its script, its printer
// file, its DEVMODE, its font map and its overlay (regular files only: a
// pipe or a device is no file OUTPUT could write over).
std::vector<JobInput> JobInputs(const Options& o, const std::vector<std::string>& pages) {
    std::vector<std::pair<std::string, std::string>> named;
    for (const std::string& page : pages) named.emplace_back("the page ", page);
    named.emplace_back("the --ui-script file ", o.prompts.uiScript);
    named.emplace_back("the --printer-sim file ", o.status.printerSim);
    named.emplace_back("the --devmode file ", o.devmodeFile);
    named.emplace_back("the --font-map file ", o.fontMap);
    named.emplace_back("the --overlay file ", o.overlayFile);
    std::vector<JobInput> inputs;
    for (const auto& [what, path] : named) {
        struct stat st {};
        if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            inputs.push_back({what + path, st.st_dev, st.st_ino});
    }
    return inputs;
}

// Which of the job's own files `file` is (by device and inode, whatever its
// name), as "the page p1.emf"; empty when none.
std::string InputThatIs(const struct stat& file) {
    if (!S_ISREG(file.st_mode)) return {};
    for (const JobInput& in : g_jobInputs)
        if (in.device == file.st_dev && in.inode == file.st_ino) return in.what;
    return {};
}

// Which of the job's own files OUTPUT names now; empty when none.
std::string InputOutputIs(const std::string& path) {
    struct stat st {};
    const bool found = path == "-" ? g_streamOut >= 0 && ::fstat(g_streamOut, &st) == 0
                                   : ::stat(path.c_str(), &st) == 0;
    return found ? InputThatIs(st) : std::string();
}

// Which of the logs the job writes back beside its files (the script's
// history, the printer file's calls) OUTPUT names, whether that log is there
// yet or not: the job would write its log over the stream, or the stream
// over its log. Empty when none.
std::string LogOutputIs(const Options& o) {
    if (o.output == "-") return {};
    std::vector<std::pair<std::string, std::string>> logs;
    if (!o.prompts.uiScript.empty())
        logs.emplace_back("the --ui-script file's history ", HistoryPathFor(o.prompts.uiScript));
    if (!o.status.printerSim.empty())
        logs.emplace_back("the --printer-sim file's calls log ", CallsPathFor(o.status.printerSim));
    std::string cause;
    const std::string target = OutputTarget(o.output, &cause);
    if (target.empty()) return {};
    std::error_code ec;
    const fs::path output = fs::weakly_canonical(target, ec);
    struct stat outputFile {};
    const bool outputThere = ::stat(o.output.c_str(), &outputFile) == 0;
    for (const auto& [what, path] : logs) {
        struct stat log {};
        if (outputThere && ::stat(path.c_str(), &log) == 0 && log.st_dev == outputFile.st_dev &&
            log.st_ino == outputFile.st_ino)
            return what + path;
        std::error_code logEc;
        const fs::path logPath = fs::weakly_canonical(path, logEc);
        if (!ec && !logEc && output == logPath) return what + path;
    }
    return {};
}

// Keeps the standard output for `-o -`'s stream alone: whatever else the
// process, the driver or a program the job starts would print there goes
// to standard error (or nowhere when there is none).
void KeepStandardOutputForTheStream() {
    if (g_standardOutputClosed) return;
    std::fflush(stdout);
    g_streamOut = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (g_streamOut < 0) return;
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
    }
}

// The bytes to the standard output, a device or a pipe, which keep their
// mode; the descriptor is closed. A reader gone fails the write (Broken
// pipe) instead of ending the process before it removes its sandbox.
bool WriteStream(int fd, const std::vector<char>& bytes, std::string* cause) {
    std::signal(SIGPIPE, SIG_IGN);
    bool ok = WriteAll(fd, bytes, cause);
    if (::close(fd) != 0 && ok) {
        *cause = std::strerror(errno);
        ok = false;
    }
    return ok;
}

// OUTPUT's opened file written in place, as the user's shell writes it: its
// owner, its group, its mode and its other names stay (an owner-only job
// makes a file of the user's own owner-only). The descriptor is closed.
// False with the cause; *cut says whether the file was cut short by then.
bool WriteInPlace(int fd, const std::vector<char>& bytes, bool ownerOnly, std::string* cause,
                  bool* cut) {
    *cut = false;
    bool ok = true;
    struct stat st {};
    if (ownerOnly && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
        ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        *cause = std::strerror(errno);
        ok = false;
    }
    if (ok && ::ftruncate(fd, 0) != 0) {
        *cause = std::strerror(errno);
        ok = false;
    }
    *cut = ok;
    ok = ok && WriteAll(fd, bytes, cause);
    if (ok && ::fsync(fd) != 0 && errno != EINVAL) {
        *cause = std::strerror(errno);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        *cause = std::strerror(errno);
        ok = false;
    }
    return ok;
}

// WriteInPlace, a failure midway naming `shown` cut short.
bool WriteInPlaceNamed(int fd, const std::string& shown, const std::vector<char>& bytes,
                       bool ownerOnly, std::string* cause) {
    bool cut = false;
    const bool ok = WriteInPlace(fd, bytes, ownerOnly, cause, &cut);
    if (!ok && cut) *cause += "; " + shown + " was written in place and is cut short";
    return ok;
}

// OUTPUT written whole, or left as it was. `-` is the standard output; it, a
// device or a pipe is written directly and keeps its mode. OUTPUT is opened
// as the user's shell opens it for >, so that the kernel follows its links
// under its own rules (it follows no link of another user's in a shared
// sticky folder and opens no file of another user's there, where it
// protects them), and what follows works from the file opened: one of the
// job's own files is refused. A file the job makes is written in place and
// removed again when it cannot be written whole. A regular file there is
// written beside it and renamed into its place when its name still names
// that very file: a full disk, an error or a stop midway leaves the old
// OUTPUT whole. The replacement is owner-only when the job may hold a
// secret, else it keeps the mode of the file it replaces; it keeps that
// file's owner and group. Where it cannot (a file with other names, which
// would keep the old bytes; a file of another owner; a folder that takes no
// new file for the user), OUTPUT is written in place as the shell writes
// it. False with the cause when it cannot be written.
bool WriteOutput(const std::string& path, const std::vector<char>& bytes, bool ownerOnly,
                 std::string* cause) {
    if (path == "-") {
        const int out = g_streamOut;
        g_streamOut = -1;
        if (out < 0) {
            *cause = "the standard output is closed";
            return false;
        }
        return WriteStream(out, bytes, cause);
    }
    struct stat file {};
    const bool absent = ::stat(path.c_str(), &file) != 0 && errno == ENOENT;
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    if (fd < 0) {
        *cause = errno == EISDIR ? "it is a folder" : std::strerror(errno);
        return false;
    }
    if (::fstat(fd, &file) != 0) {
        *cause = std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (const std::string input = InputThatIs(file); !input.empty()) {
        *cause = "it is " + input + ", which the job reads";
        ::close(fd);
        return false;
    }
    if (!S_ISREG(file.st_mode)) return WriteStream(fd, bytes, cause);
    // A rename would leave the file's other names with the old bytes.
    if (file.st_nlink > 1) return WriteInPlaceNamed(fd, path, bytes, ownerOnly, cause);
    const std::string name = NameOfOpened(path, file);
    if (absent && file.st_size == 0) {
        // The job's own new file: a stop midway removes it, as does a
        // failure, so that there is none, as there was none.
        if (!name.empty()) {
            std::lock_guard<std::mutex> lock(g_sandboxLock);
            g_outputTemp = name;
        }
        bool cut = false;
        const bool ok = WriteInPlace(fd, bytes, ownerOnly, cause, &cut);
        std::lock_guard<std::mutex> lock(g_sandboxLock);
        if (!ok && cut && !(!name.empty() && StillNames(name, file) && ::unlink(name.c_str()) == 0))
            *cause += "; " + path + " was written in place and is cut short";
        g_outputTemp.clear();
        return ok;
    }
    if (name.empty()) return WriteInPlaceNamed(fd, path, bytes, ownerOnly, cause);
    std::string temp =
        (fs::path(FolderOf(name)) / ("." + fs::path(name).filename().string() + ".XXXXXX"))
            .string();
    int tempFd = -1;
    {
        std::lock_guard<std::mutex> lock(g_sandboxLock);
        tempFd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (tempFd >= 0) g_outputTemp = temp;
    }
    if (tempFd < 0) {
        // A folder closed to the user: the file is written in place, as
        // their shell would write it (a new one cannot be made there).
        if (errno == EACCES || errno == EPERM)
            return WriteInPlaceNamed(fd, name, bytes, ownerOnly, cause);
        *cause = std::strerror(errno);
        ::close(fd);
        return false;
    }
    const auto dropTemp = [&] {
        std::lock_guard<std::mutex> lock(g_sandboxLock);
        ::unlink(temp.c_str());
        g_outputTemp.clear();
    };
    // The replacement is the old file's owner's and group's; where only the
    // superuser could give it to them (a file of another user's), the file
    // is written in place instead, keeping them, as the shell writes it.
    if ((file.st_uid != ::geteuid() || file.st_gid != ::getegid()) &&
        ::fchown(tempFd, file.st_uid, file.st_gid) != 0) {
        ::close(tempFd);
        dropTemp();
        return WriteInPlaceNamed(fd, name, bytes, ownerOnly, cause);
    }
    const mode_t mode = ownerOnly ? S_IRUSR | S_IWUSR : file.st_mode & 07777;
    bool ok = true;
    if (::fchmod(tempFd, mode) != 0) {
        *cause = std::strerror(errno);
        ok = false;
    }
    ok = ok && WriteAll(tempFd, bytes, cause);
    if (ok && ::fsync(tempFd) != 0) {
        *cause = std::strerror(errno);
        ok = false;
    }
    if (::close(tempFd) != 0 && ok) {
        *cause = std::strerror(errno);
        ok = false;
    }
    // Only the very file opened is replaced: where its name has come to
    // name another meanwhile, the opened file is written in place instead.
    if (ok && !StillNames(name, file)) {
        dropTemp();
        return WriteInPlaceNamed(fd, name, bytes, ownerOnly, cause);
    }
    ::close(fd);
    if (ok && ::rename(temp.c_str(), name.c_str()) != 0) {
        *cause = std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        dropTemp();
    } else {
        std::lock_guard<std::mutex> lock(g_sandboxLock);
        g_outputTemp.clear();
    }
    return ok;
}

// Whether OUTPUT can be written, checked before the job asks anything: the
// standard output must be open for writing; a device, a pipe or a file
// there must be writable by the user, as their shell would find it; a new
// file's folder must take it. Empty when it can, else why not.
std::string WhyOutputUnwritable(const std::string& path) {
    if (path == "-") {
        const int flags = g_streamOut < 0 ? -1 : ::fcntl(g_streamOut, F_GETFL);
        if (flags < 0) return "the standard output is closed";
        if ((flags & O_ACCMODE) == O_RDONLY) return "the standard output is open for reading only";
        return {};
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return "it is a folder";
        if (S_ISREG(st.st_mode)) {
            // Opened as the shell's > opens it, but not cut short, so that
            // the kernel's rules on links and on others' files in shared
            // folders answer as they answer the shell.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0600);
            if (fd < 0) return std::strerror(errno);
            ::close(fd);
            return {};
        }
        return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? std::string()
                                                                          : std::strerror(errno);
    }
    // A link the kernel does not follow (another user's in a shared sticky
    // folder) is refused here, as the shell's > is; a link to a file not
    // made yet is followed below.
    if (const int err = errno; err != ENOENT) {
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) return std::strerror(err);
    }
    std::string cause;
    const std::string target = OutputTarget(path, &cause);
    if (target.empty()) return cause;
    const std::string folder = FolderOf(target);
    std::string probe = (fs::path(folder) / ".drvprint-XXXXXX").string();
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return std::strerror(errno) + std::string(" (its folder ") + folder + ")";
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

// Whether a job of this DEVMODE (wide form) may carry an ID, a password or
// a department code in its stream: a hold job, the department counter on
// (asked at print time or not), or such a value in the settings.
bool MayCarrySecrets(const std::vector<uint8_t>& devmode) {
    if (devmode.size() < sizeof(DriverDevmode)) return true;
    const PrivateDevmode& p = reinterpret_cast<const DriverDevmode*>(devmode.data())->priv;
    return p.jobType != 0 || (p.deptCounterFlags & 0x1) || p.jobUserId[0] || p.secureBoxId[0] ||
           p.jobPassword[0] || p.deptCode[0];
}

// The ANSI form of a wide DEVMODE with its private part, as the model
// library revises it.
DriverDevmodeA Narrow(const std::vector<uint8_t>& wide) {
    DriverDevmodeA a{};
    DEVMODEW w;
    std::memcpy(&w, wide.data(), sizeof w);
    auto narrow = [](char16_t c) { return static_cast<char>(c <= 0xFF ? c : '?'); };
    for (int i = 0; i < 32; ++i)
        a.dm.dmDeviceName[i] = static_cast<BYTE>(narrow(w.dmDeviceName[i]));
    std::memcpy(&a.dm.dmSpecVersion, &w.dmSpecVersion,
                offsetof(DEVMODEA, dmFormName) - offsetof(DEVMODEA, dmSpecVersion));
    for (int i = 0; i < 32; ++i) a.dm.dmFormName[i] = static_cast<BYTE>(narrow(w.dmFormName[i]));
    std::memcpy(&a.dm.dmLogPixels, &w.dmLogPixels,
                sizeof(DEVMODEA) - offsetof(DEVMODEA, dmLogPixels));
    a.dm.dmSize = sizeof(DEVMODEA);
    a.dm.dmDriverExtra = sizeof(PrivateDevmode);
    std::memcpy(&a.priv, wide.data() + sizeof(DEVMODEW), sizeof(PrivateDevmode));
    return a;
}

// A data file's image at an 8-byte boundary, as the model library reads it.
class ModelImage {
  public:
    explicit ModelImage(const std::vector<uint8_t>& image) : words_(image.size() / 8 + 1) {
        std::memcpy(words_.data(), image.data(), image.size());
    }
    const ModelSpecFile* spec() const {
        return reinterpret_cast<const ModelSpecFile*>(words_.data());
    }

  private:
    std::vector<uint64_t> words_;
};

// The model library's query, in the form the per-user folder is built with.
DWORD QueryModel(const ModelSpecFile* image, WORD infoId, WORD index, DWORD selector, void* buffer,
                 DWORD* size, DWORD* count) {
    return mdlspec::GetMyPrinterInfo({image, infoId, index, selector, buffer, size, count});
}

// What the model's Watermark dialog greys for a job's settings, and its
// raster pages do not draw: on a raster page of a model that offers the
// graphics mode choice, a halftone (or, without one, a print mode) whose
// record lacks the depth flag takes no outline and no frame, and one whose
// record also has the mode flag no transparency either.
struct WatermarkStylesLeft {
    bool outline = true, frame = true, transparent = true;
};
WatermarkStylesLeft WatermarkStylesOf(const ModelSpecFile* spec, const PrivateDevmode& p) {
    constexpr DWORD kGraphicsModeChoice = 0x10000, kNoDepth = 1u << 27, kModeFlag = 0x40000;
    WatermarkStylesLeft left;
    if (!(p.modelFeatures2 & kGraphicsModeChoice) || p.graphicsMode != 1) return left;
    auto u32 = [](const std::vector<uint64_t>& words, DWORD size, DWORD at, DWORD* value) {
        if (size < at + 4 || words.size() * 8 < at + 4) return false;
        std::memcpy(value, reinterpret_cast<const uint8_t*>(words.data()) + at, 4);
        return true;
    };
    DWORD flags = 0, size = 0;
    bool found = false;
    // Halftone 0 is none (index 0 would ask for every record).
    if (p.halftone != 0)
        found = u32(ModelAnswer(spec, MI_HALFTONE, p.halftone, 4, &size), size, 4, &flags);
    if (!found) {
        constexpr DWORD kModeSize = 32;
        const std::vector<uint64_t> modes = ModelAnswer(spec, MI_PRINT_MODES, 0, 1, &size);
        const SHORT key = uispec::MapResolutionModeCode(static_cast<SHORT>(p.printQualityMode));
        const auto* bytes = reinterpret_cast<const uint8_t*>(modes.data());
        for (DWORD at = 0; !found && at + kModeSize <= size && at + kModeSize <= modes.size() * 8;
             at += kModeSize) {
            SHORT id = 0;
            std::memcpy(&id, bytes + at, 2);
            if (id == key) found = u32(modes, size, at + 16, &flags);
        }
    }
    // A mode the dialog finds no record for takes neither outline nor frame.
    if (found && (flags & kNoDepth)) return left;
    left.outline = left.frame = false;
    left.transparent = !(found && (flags & kModeFlag));
    return left;
}

// Recording only: the replay library's export, standing in for what the
// replay does with a finished set. It takes the set and leaves it where it
// is, so that the job ends as a recorded job whose replay ran (no error, no
// box) and the set stays for the copy. The job number it was handed.
std::optional<DWORD> g_keptJob;
BOOL KeepRecordedJob(pclscript::ReplayJobRecord* job, pclscript::ReplayModelBinding*) {
    if (!job) return FALSE;
    g_keptJob = job->jobNumber;
    return TRUE;
}

// Why a page file is no metafile. A file that begins with a metafile
// header whose size (nBytes) is more than the file holds was cut short.
std::string WhyNoMetafile(const std::string& page, const std::vector<BYTE>& bytes) {
    constexpr size_t kSignatureAt = 40, kSizeAt = 48;
    constexpr uint32_t kHeaderRecord = 1, kSignature = 0x464D4520;  // " EMF"
    uint32_t type = 0, signature = 0, size = 0;
    if (bytes.size() >= kSizeAt + 4) {
        std::memcpy(&type, bytes.data(), 4);
        std::memcpy(&signature, bytes.data() + kSignatureAt, 4);
        std::memcpy(&size, bytes.data() + kSizeAt, 4);
    }
    if (type == kHeaderRecord && signature == kSignature && size > bytes.size())
        return page + " is an enhanced metafile cut short: it ends after " +
               std::to_string(bytes.size()) + " bytes of the " + std::to_string(size) +
               " its header gives";
    return page + " is not an enhanced metafile";
}

struct EmfDeleter {
    void operator()(HENHMETAFILE h) const { DeleteEnhMetaFile(h); }
};
using Emf = std::unique_ptr<std::remove_pointer_t<HENHMETAFILE>, EmfDeleter>;

}  // namespace

int ParseArgs(int argc, const char* const* argv, Options* o, std::string* why) {
    *o = Options{};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string* v) {
            if (i + 1 >= argc) {
                *why = a + " needs a value";
                return false;
            }
            *v = argv[++i];
            return true;
        };
        std::string v;
        short n = 0;
        if (a == "--help" || a == "-h") {
            o->help = true;
            return kExitOk;
        } else if (a == "--model") {
            if (!value(&o->model)) return kExitUsage;
        } else if (a == "--root") {
            std::error_code ec;
            if (!value(&o->root)) return kExitUsage;
            if (!fs::is_directory(o->root, ec)) {
                if (ec == std::errc::permission_denied) {
                    *why = "cannot read the sandbox " + o->root + ": " + ec.message();
                    return kExitUsage;
                }
                *why = "--root needs a sandbox folder, not " + o->root;
                return kExitUsage;
            }
        } else if (a == "--printer") {
            if (!value(&o->printer)) return kExitUsage;
            if (o->printer.empty()) {
                *why = "--printer needs a name";
                return kExitUsage;
            }
        } else if (a == "--driver-dir") {
            std::error_code ec;
            if (!value(&o->driverDir)) return kExitUsage;
            if (!fs::is_directory(o->driverDir, ec)) {
                *why = "--driver-dir needs a folder, not " + o->driverDir;
                return kExitUsage;
            }
        } else if (a == "--mode") {
            if (!value(&v)) return kExitUsage;
            if (!Pick(v, {{"raster", 1}, {"vector", 0}}, &n)) {
                *why = "--mode is raster or vector, not " + v;
                return kExitUsage;
            }
            o->graphicsMode = static_cast<WORD>(n);
        } else if (a == "--truetype") {
            if (!value(&v)) return kExitUsage;
            if (!Pick(v, {{"outline", 0}, {"bitmap", 2}, {"graphics", 4}}, &n)) {
                *why = "--truetype is outline, bitmap or graphics, not " + v;
                return kExitUsage;
            }
            o->trueType = static_cast<WORD>(n);
        } else if (a == "--device-fonts") {
            if (!value(&v)) return kExitUsage;
            if (!Pick(v, {{"on", 1}, {"off", 0}}, &n)) {
                *why = "--device-fonts is on or off, not " + v;
                return kExitUsage;
            }
            o->deviceFonts = n != 0;
        } else if (a == "--font-map") {
            if (!value(&o->fontMap)) return kExitUsage;
            if (o->fontMap.empty()) {
                *why = "--font-map needs a file";
                return kExitUsage;
            }
        } else if (a == "--paper") {
            if (!value(&o->paper)) return kExitUsage;
            // Any case, as --model takes a model's: the paper keeps its own
            // name from here on.
            bool known = false;
            for (const char* name : {"A4", "A3", "Letter", "Legal", "ID"})
                if (Lower(o->paper) == Lower(name)) {
                    o->paper = name;
                    known = true;
                }
            if (!known) {
                *why = "--paper is A4, A3, Letter, Legal or ID, not " + o->paper;
                return kExitUsage;
            }
        } else if (a == "--orientation") {
            if (!value(&v)) return kExitUsage;
            if (!Pick(v, {{"portrait", DMORIENT_PORTRAIT}, {"landscape", DMORIENT_LANDSCAPE}},
                      &n)) {
                *why = "--orientation is portrait or landscape, not " + v;
                return kExitUsage;
            }
            o->orientation = n;
        } else if (a == "--copies") {
            if (!value(&v)) return kExitUsage;
            if (!ParseCount(v, &n)) {
                *why = "--copies needs a whole number from 1 to 32767, not " + v;
                return kExitUsage;
            }
            o->copies = n;
        } else if (a == "--collate") {
            o->collate = true;
        } else if (a == "--duplex") {
            if (!value(&v)) return kExitUsage;
            if (!Pick(
                    v,
                    {{"off", DMDUP_SIMPLEX}, {"long", DMDUP_VERTICAL}, {"short", DMDUP_HORIZONTAL}},
                    &n)) {
                *why = "--duplex is off, long or short, not " + v;
                return kExitUsage;
            }
            o->duplex = n;
        } else if (a == "--resolution") {
            if (!value(&v)) return kExitUsage;
            if (!ParseCount(v, &n)) {
                *why = "--resolution needs dots per inch, not " + v;
                return kExitUsage;
            }
            o->resolution = n;
        } else if (a == "--color" || a == "--mono") {
            const short c = a == "--color" ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;
            if (o->color && *o->color != c) {
                *why = "--color and --mono exclude each other";
                return kExitUsage;
            }
            o->color = c;
        } else if (a == "--name") {
            if (!value(&o->documentName)) return kExitUsage;
        } else if (a == "--nup") {
            if (!value(&v)) return kExitUsage;
            if (!Pick(v, {{"2", 2}, {"4", 4}, {"6", 6}, {"8", 8}, {"9", 9}, {"16", 16}}, &n)) {
                *why = "--nup takes 2, 4, 6, 8, 9 or 16 pages per sheet, not " + v;
                return kExitUsage;
            }
            o->nup = static_cast<WORD>(n);
        } else if (a == "--page-order") {
            if (!value(&v)) return kExitUsage;
            if (!Pick(v, {{"across", 0}, {"down", 1}, {"down-rtl", 2}, {"across-rtl", 3}}, &n)) {
                *why = "--page-order is across, down, down-rtl or across-rtl, not " + v;
                return kExitUsage;
            }
            o->pageOrder = static_cast<WORD>(n);
        } else if (a == "--border") {
            if (!value(&v)) return kExitUsage;
            if (!Pick(v, {{"on", 1}, {"off", 0}}, &n)) {
                *why = "--border is on or off, not " + v;
                return kExitUsage;
            }
            o->border = n != 0;
        } else if (a == "--booklet") {
            if (!value(&v)) return kExitUsage;
            if (!Pick(v, {{"left", 1}, {"right", 2}}, &n)) {
                *why = "--booklet is left or right, not " + v;
                return kExitUsage;
            }
            o->booklet = static_cast<WORD>(n);
        } else if (a == "--booklet-unit") {
            if (!value(&v)) return kExitUsage;
            if (!Pick(v, {{"1", 1}, {"2", 2}, {"4", 4}, {"8", 8}, {"all", 0}}, &n)) {
                *why = "--booklet-unit is 1, 2, 4, 8 or all, not " + v;
                return kExitUsage;
            }
            o->bookletUnit = static_cast<WORD>(n);
        } else if (a == "--mixed-orientation") {
            if (!value(&v)) return kExitUsage;
            if (!Pick(v, {{"left", 0}, {"right", 1}, {"none", 2}}, &n)) {
                *why = "--mixed-orientation is left, right or none, not " + v;
                return kExitUsage;
            }
            o->mixedOrientation = static_cast<WORD>(n);
        } else if (a == "--landscape-pages") {
            if (!value(&v)) return kExitUsage;
            for (size_t at = 0;;) {
                const size_t comma = v.find(',', at);
                const std::string item =
                    v.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
                if (!ParseCount(item, &n)) {
                    *why =
                        "--landscape-pages is a list of page numbers from 1, such as 2,5, not " + v;
                    return kExitUsage;
                }
                o->landscapePages.push_back(n);
                if (comma == std::string::npos) break;
                at = comma + 1;
            }
        } else if (a == "--poster") {
            if (!value(&v)) return kExitUsage;
            if (!Pick(v,
                      {{"2x2", 0x22}, {"3x3", 0x33}, {"4x4", 0x44}, {"1x2", 0x12}, {"2x1", 0x21}},
                      &n)) {
                *why = "--poster is 2x2, 3x3, 4x4, 1x2 or 2x1, not " + v;
                return kExitUsage;
            }
            o->posterColumns = static_cast<WORD>(n >> 4);
            o->posterRows = static_cast<WORD>(n & 0xF);
        } else if (a == "--zoom") {
            if (!value(&v)) return kExitUsage;
            char* end = nullptr;
            const long z = std::strtol(v.c_str(), &end, 10);
            // The model's own limits are checked with the other settings.
            if (v.empty() || *end || z < 1 || z > 32767) {
                *why =
                    "--zoom needs a whole percentage from 1 to 32767 (within the model's zoom "
                    "limits), not " +
                    v;
                return kExitUsage;
            }
            o->zoom = static_cast<short>(z);
        } else if (a == "--zoom-position") {
            if (!value(&v)) return kExitUsage;
            if (!Pick(v,
                      {{"top-left", 0},
                       {"top", 1},
                       {"top-right", 2},
                       {"left", 3},
                       {"centre", 4},
                       {"right", 5},
                       {"bottom-left", 6},
                       {"bottom", 7},
                       {"bottom-right", 8}},
                      &n)) {
                *why = "--zoom-position names a corner, an edge or the centre, not " + v;
                return kExitUsage;
            }
            o->zoomPosition = static_cast<WORD>(n);
        } else if (a == "--fit-to") {
            if (!value(&v)) return kExitUsage;
            if (!Pick(Lower(v),
                      {{"a4", kPaperA4},
                       {"a3", kPaperA3},
                       {"letter", kPaperLetter},
                       {"legal", kPaperLegal}},
                      &n)) {
                *why = "--fit-to is A4, A3, Letter or Legal, not " + v;
                return kExitUsage;
            }
            o->fitTo = n;
        } else if (a == "--reverse-order") {
            o->reverseOrder = true;
        } else if (a == "--copies-by") {
            if (!value(&v)) return kExitUsage;
            if (!Pick(v, {{"printer", 0}, {"driver", 1}}, &n)) {
                *why = "--copies-by is printer or driver, not " + v;
                return kExitUsage;
            }
            o->copiesBy = static_cast<WORD>(n);
        } else if (a == "--make-overlay") {
            if (!value(&o->makeOverlay)) return kExitUsage;
            if (!IsOverlayName(o->makeOverlay)) {
                *why =
                    "--make-overlay needs a name of 1 to 63 bytes without \\ / * ? : . ; \" "
                    "< > |, not " +
                    o->makeOverlay;
                return kExitUsage;
            }
        } else if (a == "--overlay") {
            if (!value(&o->overlayFile)) return kExitUsage;
            const std::string stem = Name(o->overlayFile);
            if (!EndsWithNoCase(stem, ".POL") || !IsOverlayName(stem.substr(0, stem.size() - 4))) {
                *why =
                    "--overlay needs a NAME.POL file whose NAME is 1 to 63 bytes without "
                    "\\ / * ? : . ; \" < > |, not " +
                    o->overlayFile;
                return kExitUsage;
            }
        } else if (a == "--overlay-pages" || a == "--watermark-pages") {
            if (!value(&v)) return kExitUsage;
            if (!Pick(v, {{"all", 0}, {"all-but-first", 1}, {"first", 2}, {"odd", 3}, {"even", 4}},
                      &n)) {
                *why = a + " is all, all-but-first, first, odd or even, not " + v;
                return kExitUsage;
            }
            (a == "--overlay-pages" ? o->overlayPages : o->watermarkPages) = static_cast<WORD>(n);
        } else if (a == "--overlay-layer" || a == "--watermark-layer") {
            if (!value(&v)) return kExitUsage;
            if (!Pick(v, {{"back", 0}, {"front", 1}}, &n)) {
                *why = a + " is back or front, not " + v;
                return kExitUsage;
            }
            (a == "--overlay-layer" ? o->overlayLayer : o->watermarkLayer) = static_cast<WORD>(n);
        } else if (a == "--watermark") {
            if (!value(&o->watermarkText)) return kExitUsage;
            if (o->watermarkText.empty() || o->watermarkText.size() > 63) {
                *why = "--watermark needs a text of 1 to 63 bytes";
                return kExitUsage;
            }
        } else if (a == "--watermark-size" || a == "--watermark-angle") {
            if (!value(&v)) return kExitUsage;
            const bool size = a == "--watermark-size";
            long number = 0;
            if (!ParseRange(v, size ? 8 : 0, size ? 500 : 360, &number)) {
                *why = a + (size ? " is 8 to 500 points, not " : " is 0 to 360 degrees, not ") + v;
                return kExitUsage;
            }
            (size ? o->watermarkSize : o->watermarkAngle) = static_cast<LONG>(number);
        } else if (a == "--watermark-color") {
            if (!value(&v)) return kExitUsage;
            COLORREF colour = 0;
            if (!ParseColour(v, &colour)) {
                *why = "--watermark-color is RRGGBB in hexadecimal, not " + v;
                return kExitUsage;
            }
            o->watermarkColor = colour;
        } else if (a == "--watermark-offset") {
            if (!value(&v)) return kExitUsage;
            const size_t comma = v.find(',');
            long x = 0, y = 0;
            if (comma == std::string::npos || !ParseRange(v.substr(0, comma), -50, 50, &x) ||
                !ParseRange(v.substr(comma + 1), -50, 50, &y)) {
                *why = "--watermark-offset is X,Y in percent from -50 to 50, not " + v;
                return kExitUsage;
            }
            o->watermarkX = static_cast<LONG>(x);
            o->watermarkY = static_cast<LONG>(y);
        } else if (a == "--watermark-style") {
            if (!value(&v)) return kExitUsage;
            if (!Pick(
                    v,
                    {{"plain", 0}, {"outline", 1}, {"transparent", 2}, {"outline-transparent", 3}},
                    &n)) {
                *why =
                    "--watermark-style is plain, outline, transparent or outline-transparent, "
                    "not " +
                    v;
                return kExitUsage;
            }
            o->watermarkStyle = static_cast<WORD>(n);
        } else if (a == "--watermark-frame") {
            if (!value(&v)) return kExitUsage;
            if (!Pick(v, {{"none", 0}, {"circle", 1}, {"rectangle", 2}}, &n)) {
                *why = "--watermark-frame is none, circle or rectangle, not " + v;
                return kExitUsage;
            }
            o->watermarkFrame = static_cast<WORD>(n);
        } else if (a == "--front-cover" || a == "--back-cover") {
            if (!value(&v)) return kExitUsage;
            if (!Pick(v, {{"blank", 0}, {"printed", 1}}, &n)) {
                *why = a + " is blank or printed, not " + v;
                return kExitUsage;
            }
            (a == "--front-cover" ? o->frontCover : o->backCover) = static_cast<WORD>(n);
        } else if (a == "--cover-source") {
            if (!value(&o->coverSource)) return kExitUsage;
        } else if (a == "--devmode") {
            if (!value(&o->devmodeFile)) return kExitUsage;
            if (o->devmodeFile.empty()) {
                *why = "--devmode needs a file";
                return kExitUsage;
            }
        } else if (a == "--spool-set") {
            if (!value(&o->spoolSet)) return kExitUsage;
            if (o->spoolSet.empty()) {
                *why = "--spool-set needs a folder";
                return kExitUsage;
            }
        } else if (a == "-o") {
            if (!value(&o->output)) return kExitUsage;
        } else if (ParsePromptOption(argc, argv, &i, &o->prompts, why)) {
            if (!why->empty()) return kExitUsage;
        } else if (ParseStatusOption(argc, argv, &i, &o->status, why)) {
            if (!why->empty()) return kExitUsage;
        } else if (a.size() > 1 && a[0] == '-') {
            *why = "unknown option " + a;
            return kExitUsage;
        } else {
            o->inputs.push_back(a);
        }
    }
    if (o->model.empty() && o->root.empty()) {
        *why = "--model is required (or --root, a sandbox whose printer prints)";
        return kExitUsage;
    }
    if (!o->printer.empty() && o->root.empty()) {
        *why = "--printer names a printer of the sandbox --root gives";
        return kExitUsage;
    }
    if (!o->root.empty() && !o->driverDir.empty()) {
        *why = "--driver-dir and --root exclude each other: the sandbox's printer has its driver";
        return kExitUsage;
    }
    if (!o->output.empty() && !o->spoolSet.empty()) {
        *why = "-o and --spool-set exclude each other";
        return kExitUsage;
    }
    if (o->output.empty() && o->spoolSet.empty()) {
        *why = "-o OUTPUT or --spool-set DIR is required";
        return kExitUsage;
    }
    const int layouts = (o->nup ? 1 : 0) + (o->booklet ? 1 : 0) + (o->posterColumns ? 1 : 0) +
                        (o->zoom ? 1 : 0) + (o->fitTo ? 1 : 0);
    if (layouts > 1) {
        *why = "--nup, --booklet, --poster, --zoom and --fit-to exclude each other";
        return kExitUsage;
    }
    if ((o->pageOrder || o->border) && !o->nup) {
        *why = "--page-order and --border go with --nup";
        return kExitUsage;
    }
    if (o->bookletUnit && !o->booklet) {
        *why = "--booklet-unit goes with --booklet";
        return kExitUsage;
    }
    if (o->mixedOrientation && !o->nup && !o->booklet) {
        *why = "--mixed-orientation goes with --nup or --booklet";
        return kExitUsage;
    }
    if (o->zoomPosition && !o->zoom) {
        *why = "--zoom-position goes with --zoom";
        return kExitUsage;
    }
    if (o->booklet && o->duplex && *o->duplex != DMDUP_HORIZONTAL) {
        *why = "a booklet prints on both sides along the short edge: not with --duplex off or long";
        return kExitUsage;
    }
    if (o->posterColumns && *o->posterColumns != *o->posterRows) {
        const short wanted =
            *o->posterColumns < *o->posterRows ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
        if (o->orientation.value_or(DMORIENT_PORTRAIT) != wanted) {
            // The job's orientation, not a page's: --landscape-pages turns
            // single pages of a portrait job.
            *why = *o->posterColumns < *o->posterRows
                       ? "--poster 1x2 is for portrait pages: the job must be portrait "
                         "(--orientation portrait)"
                       : "--poster 2x1 is for landscape pages: the job must be landscape "
                         "(--orientation landscape; --landscape-pages turns single pages, not "
                         "the job)";
            return kExitUsage;
        }
    }
    if (!o->makeOverlay.empty() && !o->overlayFile.empty()) {
        *why = "--make-overlay and --overlay exclude each other";
        return kExitUsage;
    }
    if ((o->overlayPages || o->overlayLayer) && o->overlayFile.empty()) {
        *why = "--overlay-pages and --overlay-layer go with --overlay";
        return kExitUsage;
    }
    if ((o->watermarkSize || o->watermarkAngle || o->watermarkColor || o->watermarkX ||
         o->watermarkStyle || o->watermarkFrame || o->watermarkPages || o->watermarkLayer) &&
        o->watermarkText.empty()) {
        *why = "the --watermark- options go with --watermark";
        return kExitUsage;
    }
    if (!o->coverSource.empty() && !o->frontCover && !o->backCover) {
        *why = "--cover-source goes with --front-cover or --back-cover";
        return kExitUsage;
    }
    if (!o->makeOverlay.empty() && !o->spoolSet.empty()) {
        *why = "--make-overlay writes its overlay to -o OUTPUT";
        return kExitUsage;
    }
    // Only a recorded job leaves a spool set.
    if (!o->spoolSet.empty() && !o->nup) {
        *why = "--spool-set needs a recording option (--nup)";
        return kExitUsage;
    }
    if (o->inputs.empty()) {
        *why = "no input page";
        return kExitUsage;
    }
    return kExitOk;
}

std::string FindDataFile(const std::string& model, const std::string& driverDir, std::string* why) {
    if (EndsWithNoCase(model, ".SPC")) {
        std::error_code ec;
        if (fs::is_regular_file(model, ec)) return model;
        *why = "no data file " + model;
        return {};
    }
    std::string known;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(driverDir, ec)) {
        const std::string file = Name(e.path());
        if (!EndsWithNoCase(file, ".SPC")) continue;
        const std::string stem = file.substr(0, file.size() - 4);
        if (Lower(stem) == Lower(model)) return e.path().string();
        known += (known.empty() ? "" : ", ") + stem;
    }
    *why = "no sample model " + model + " in " + driverDir +
           (known.empty() ? std::string(" (it holds none)") : " (it holds " + known + ")");
    return {};
}

std::vector<uint8_t> ReadDataFile(const std::string& path, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in && bytes.empty()) {
        *why = "cannot read " + path;
        return {};
    }
    // The model library trusts the header's total size: it must be the file's.
    const auto* head = reinterpret_cast<const ModelSpecFile*>(bytes.data());
    if (bytes.size() < sizeof(ModelSpecFile) || std::memcmp(head->magic, kModelSpecMagic, 4) != 0 ||
        head->totalSize != bytes.size()) {
        *why = path + " is not a model data file";
        return {};
    }
    return bytes;
}

std::vector<uint8_t> ReadDevmodeFile(const std::string& path, std::string* why) {
    std::vector<uint8_t> bytes;
    if (std::string bad = devmodefile::ReadDevmodeFile(path, &bytes); !bad.empty())
        *why = std::move(bad);
    return bytes;
}

std::vector<uint8_t> BuildDevmode(const std::vector<uint8_t>& image, const Options& o,
                                  std::string* why, const std::vector<uint8_t>& handed) {
    if (!handed.empty() && handed.size() != sizeof(DriverDevmode)) {
        *why = "the DEVMODE handed over is no DEVMODE of the driver";
        return {};
    }
    const ModelImage model(image);
    const ModelSpecFile* spec = model.spec();

    auto defaults = std::make_unique<DriverDevmodeA>();
    defaults->dm.dmSize = sizeof(DEVMODEA);
    defaults->dm.dmDriverExtra = sizeof(PrivateDevmode);
    defaults->dm.dmSpecVersion = kDevmodeSpecVersion;
    if (DWORD e = mdlspec::ReviseDevmodeEntry(spec, nullptr, &defaults->dm, kReviseDefaults)) {
        *why = "the model library gave no default settings (error " + std::to_string(e) + ")";
        return {};
    }
    // A program's DEVMODE takes the defaults' place; the options change it as
    // they change the defaults.
    auto asked = std::make_unique<DriverDevmodeA>(handed.empty() ? *defaults : Narrow(handed));
    DEVMODEA& dm = asked->dm;
    short paper = 0;
    if (!o.paper.empty()) {
        PaperId(spec, o.paper, &paper);
        if (!paper) {
            *why = "the model offers no " + o.paper + " paper";
            return {};
        }
        dm.dmPaperSize = paper;
        dm.dmFields |= DM_PAPERSIZE;
    }
    if (o.orientation) {
        dm.dmOrientation = *o.orientation;
        dm.dmFields |= DM_ORIENTATION;
    }
    if (o.copies) {
        dm.dmCopies = *o.copies;
        dm.dmFields |= DM_COPIES;
    }
    if (o.collate) {
        dm.dmCollate = DMCOLLATE_TRUE;
        dm.dmFields |= DM_COLLATE;
    }
    if (o.duplex) {
        dm.dmDuplex = *o.duplex;
        dm.dmFields |= DM_DUPLEX;
    }
    if (o.resolution) {
        asked->priv.printQualityMode = PrintModeOf(spec, *o.resolution);
        if (!asked->priv.printQualityMode) {
            *why = "the model does not offer --resolution " + std::to_string(*o.resolution);
            return {};
        }
        dm.dmPrintQuality = dm.dmYResolution = *o.resolution;
        dm.dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
    }
    // A colour model prints in colour by default or offers colour settings.
    const bool colourModel =
        defaults->dm.dmColor == DMCOLOR_COLOR || (defaults->priv.modelFeatures2 & MF2_COLOR);
    if (o.color) {
        // The revision keeps any colour value, so the model's own default
        // decides whether colour is offered. Grey on a colour model is its
        // grayscale mode.
        if (*o.color == DMCOLOR_COLOR && !colourModel) {
            *why = "the model does not offer --color";
            return {};
        }
        dm.dmColor = *o.color;
        dm.dmFields |= DM_COLOR;
        if (colourModel) {
            constexpr WORD kGrayscale = 1, kColour = 2;
            if (*o.color == DMCOLOR_MONOCHROME)
                asked->priv.colorMode = kGrayscale;
            else if (asked->priv.colorMode == kGrayscale)
                asked->priv.colorMode = kColour;
        }
    }
    if (o.graphicsMode) {
        if (!(defaults->priv.modelFeatures2 & MF2_GRAPHICS_MODE) &&
            *o.graphicsMode != defaults->priv.graphicsMode) {
            *why = std::string("the model does not offer --mode ") +
                   (*o.graphicsMode ? "raster" : "vector");
            return {};
        }
        asked->priv.graphicsMode = *o.graphicsMode;
    }

    // How TrueType text prints: bits 1 and 2 choose bitmaps or graphics over
    // outlines, bit 3 keeps the printer's own fonts out.
    if (o.trueType)
        asked->priv.trueTypeMode = WORD((asked->priv.trueTypeMode & ~0x6) | *o.trueType);
    if (o.deviceFonts) {
        asked->priv.trueTypeMode = WORD(*o.deviceFonts ? (asked->priv.trueTypeMode & ~0x8)
                                                       : (asked->priv.trueTypeMode | 0x8));
    }

    if (o.nup) {
        asked->priv.layoutMode = LAYOUT_NUP;
        asked->priv.pagesPerSheet = *o.nup;
        if (o.pageOrder) asked->priv.pageOrder = *o.pageOrder;
        if (o.border) asked->priv.borderStyle = *o.border ? 1 : 0;
        if (o.mixedOrientation) asked->priv.nupMixedOrientation = *o.mixedOrientation;
    }
    if (o.booklet) {
        asked->priv.layoutMode = LAYOUT_BOOKLET;
        asked->priv.bookletBinding = *o.booklet;
        if (o.bookletUnit) asked->priv.bookletUnit = *o.bookletUnit;
        if (o.mixedOrientation) asked->priv.bookletMixedOrientation = *o.mixedOrientation;
        // The models allow no booklet that skips blank pages (a booklet's
        // sheets need every page), as the Basic page enables its booklet only
        // once blank pages are printed.
        asked->priv.skipBlankPages = 0;
        dm.dmDuplex = DMDUP_HORIZONTAL;
        dm.dmFields |= DM_DUPLEX;
    }
    if (o.posterColumns) {
        asked->priv.layoutMode = LAYOUT_POSTER;
        asked->priv.posterColumns = *o.posterColumns;
        asked->priv.posterRows = *o.posterRows;
    }
    if (o.zoom) {
        asked->priv.layoutMode = LAYOUT_ZOOM;
        asked->priv.zoomPercent = *o.zoom;
        if (o.zoomPosition) asked->priv.zoomPosition = *o.zoomPosition;
    }
    if (o.fitTo) {
        asked->priv.layoutMode = LAYOUT_FIT_TO_PAPER;
        asked->priv.outputPaperSize = static_cast<WORD>(*o.fitTo);
    }
    if (o.reverseOrder) asked->priv.reverseOrder = 1;
    if (o.copiesBy) asked->priv.driverCopies = *o.copiesBy;

    // Overlays, watermarks and covers.
    if (!o.makeOverlay.empty()) {
        asked->priv.overlayFlags = (asked->priv.overlayFlags & ~0x3u) | 0x1;
        std::memset(asked->priv.overlayMakeName, 0, sizeof asked->priv.overlayMakeName);
        std::memcpy(asked->priv.overlayMakeName, o.makeOverlay.data(),
                    std::min<size_t>(o.makeOverlay.size(), 63));
    }
    if (!o.overlayFile.empty()) {
        const std::string file = Name(o.overlayFile);
        const std::string name = file.substr(0, file.size() - 4);
        asked->priv.overlayFlags = (asked->priv.overlayFlags & ~0x3u) | 0x2;
        std::memset(asked->priv.overlayPrintName, 0, sizeof asked->priv.overlayPrintName);
        std::memcpy(asked->priv.overlayPrintName, name.data(), std::min<size_t>(name.size(), 63));
        asked->priv.overlayPages = o.overlayPages.value_or(0);
        asked->priv.overlayLayer = o.overlayLayer.value_or(0);
    }
    if (!o.watermarkText.empty()) {
        WatermarkRecord& w = asked->priv.watermark;
        w = WatermarkRecord{};
        w.version = 1;
        w.size = sizeof(WatermarkRecord);
        std::memcpy(w.text, o.watermarkText.data(), std::min<size_t>(o.watermarkText.size(), 63));
        w.font.lfEscapement = w.font.lfOrientation = o.watermarkAngle.value_or(45) * 10;
        w.font.lfWeight = FW_NORMAL;
        w.font.lfCharSet = DEFAULT_CHARSET;
        std::memcpy(w.font.lfFaceName, "Arial", 6);
        w.pointSize = o.watermarkSize.value_or(36);
        w.color = o.watermarkColor.value_or(RGB(0xDF, 0xDF, 0xDF));
        w.offsetX = o.watermarkX.value_or(0);
        w.offsetY = o.watermarkY.value_or(0);
        w.border = o.watermarkFrame.value_or(0);
        w.flags = o.watermarkStyle.value_or(0);
        w.pages = o.watermarkPages.value_or(0);
        w.layer = o.watermarkLayer.value_or(0);
        asked->priv.watermarkFlags = (asked->priv.watermarkFlags & ~0x40u) | 0x2;
    }
    WORD coverSource = 4;  // MPTRAY, as the UI library's defaults give
    if (!o.coverSource.empty()) {
        bool known = false;
        for (const SourceName& n : kSourceNames)
            if (Lower(o.coverSource) == Lower(n.name)) coverSource = n.id, known = true;
        // One of the model's own sources, as the UI library lists them.
        DWORD size = 0;
        const std::vector<uint64_t> list = ModelAnswer(spec, MI_PAPER_SOURCES, 0, 1, &size);
        const auto* ids = reinterpret_cast<const uint8_t*>(list.data());
        bool offered = false;
        for (DWORD at = 0; known && at + 4 <= size; at += 4)
            offered = offered || (ids[at] | ids[at + 1] << 8) == coverSource;
        if (!offered) {
            *why = "the model does not offer --cover-source " + o.coverSource;
            return {};
        }
    }
    if (o.frontCover) {
        asked->priv.coverFlags |= 1;
        asked->priv.frontCoverPrinted = *o.frontCover;
        asked->priv.frontCoverSource = coverSource;
        asked->priv.frontCoverMedia = dm.dmMediaType;
    }
    if (o.backCover) {
        asked->priv.coverFlags |= 2;
        asked->priv.backCoverPrinted = *o.backCover;
        asked->priv.backCoverSource = coverSource;
        asked->priv.backCoverMedia = dm.dmMediaType;
    }

    ApplyPromptOptions(o.prompts, asked.get());

    // The model library keeps what the model offers and puts its own choice
    // for the rest: a value it changed is one the model does not offer.
    auto revised = std::make_unique<DriverDevmodeA>(*defaults);
    if (DWORD e = mdlspec::ReviseDevmodeEntry(spec, &asked->dm, &revised->dm, kReviseMerge)) {
        *why = "the model library refused the settings (error " + std::to_string(e) + ")";
        return {};
    }
    if (!CheckPromptOptions(o.prompts, spec, revised.get(), why, !handed.empty())) return {};
    if (!CheckStatusOptions(o.status, revised.get(), why)) return {};
    const DEVMODEA& r = revised->dm;
    auto refuse = [&](const std::string& option) {
        *why = "the model does not offer " + option;
        return std::vector<uint8_t>{};
    };
    if (paper && r.dmPaperSize != paper) return refuse("--paper " + o.paper);
    if (o.orientation && r.dmOrientation != *o.orientation)
        return refuse(std::string("--orientation ") +
                      (*o.orientation == DMORIENT_LANDSCAPE ? "landscape" : "portrait"));
    if (o.copies && r.dmCopies != *o.copies) return refuse("--copies " + std::to_string(*o.copies));
    if (o.collate && r.dmCollate != DMCOLLATE_TRUE) return refuse("--collate");
    if (o.duplex && r.dmDuplex != *o.duplex)
        return refuse(std::string("--duplex ") + (*o.duplex == DMDUP_VERTICAL     ? "long"
                                                  : *o.duplex == DMDUP_HORIZONTAL ? "short"
                                                                                  : "off"));
    if (o.resolution && (r.dmPrintQuality != *o.resolution || r.dmYResolution != *o.resolution))
        return refuse("--resolution " + std::to_string(*o.resolution));
    if (o.color && r.dmColor != *o.color)
        return refuse(*o.color == DMCOLOR_COLOR ? "--color" : "--mono");
    if (o.graphicsMode && revised->priv.graphicsMode != *o.graphicsMode)
        return refuse(std::string("--mode ") + (*o.graphicsMode ? "raster" : "vector"));
    if (o.trueType && (revised->priv.trueTypeMode & 0x6) != *o.trueType)
        return refuse("--truetype");
    if (o.deviceFonts && ((revised->priv.trueTypeMode & 0x8) == 0) != *o.deviceFonts)
        return refuse("--device-fonts");
    const PrivateDevmode& rp = revised->priv;
    const DWORD m2 = rp.modelFeatures2;
    if (o.nup && (rp.layoutMode != LAYOUT_NUP || rp.pagesPerSheet != *o.nup || !(m2 & MF2_NUP)))
        return refuse("--nup " + std::to_string(*o.nup));
    if (o.pageOrder && rp.pageOrder != *o.pageOrder) return refuse("--page-order");
    if (o.booklet && (rp.layoutMode != LAYOUT_BOOKLET || rp.bookletBinding != *o.booklet ||
                      !(m2 & MF2_BOOKLET) || r.dmDuplex != DMDUP_HORIZONTAL))
        return refuse(*o.booklet == 2 ? "--booklet right" : "--booklet left");
    // The revision keeps either binding; the model's booklet record says
    // whether it binds on the right at all, as its Booklet dialog shows the
    // right binding only then.
    if (o.booklet && *o.booklet == 2) {
        DWORD size = 0;
        const std::vector<uint64_t> booklet = ModelAnswer(spec, MI_BOOKLET, 0, 1, &size);
        uint32_t flags = 0;
        if (size >= sizeof flags) std::memcpy(&flags, booklet.data(), sizeof flags);
        if (!(flags & 0x10))
            return refuse(
                "--booklet right (it binds booklets on the left only, as its Booklet "
                "dialog offers)");
    }
    if (o.bookletUnit && rp.bookletUnit != *o.bookletUnit) return refuse("--booklet-unit");
    if (o.mixedOrientation &&
        (o.nup ? rp.nupMixedOrientation : rp.bookletMixedOrientation) != *o.mixedOrientation)
        return refuse("--mixed-orientation");
    if (o.posterColumns && (rp.layoutMode != LAYOUT_POSTER || !(m2 & MF2_POSTER) ||
                            rp.posterColumns != *o.posterColumns || rp.posterRows != *o.posterRows))
        return refuse("--poster");
    if (o.zoom && (rp.layoutMode != LAYOUT_ZOOM || !(m2 & MF2_ZOOM) || rp.zoomPercent != *o.zoom)) {
        const mdlspec::ZoomLimits z = mdlspec::ModelZoomLimits(spec);
        return refuse("--zoom " + std::to_string(*o.zoom) +
                      ((m2 & MF2_ZOOM) ? " (it zooms from " + std::to_string(z.min) + " to " +
                                             std::to_string(z.max) + " percent)"
                                       : std::string()));
    }
    if (o.zoomPosition && rp.zoomPosition != *o.zoomPosition) return refuse("--zoom-position");
    if (o.fitTo && (rp.layoutMode != LAYOUT_FIT_TO_PAPER || !(m2 & MF2_FIT_TO_PAPER) ||
                    rp.outputPaperSize != static_cast<WORD>(*o.fitTo)))
        return refuse(std::string("--fit-to ") + (*o.fitTo == kPaperA4       ? "A4"
                                                  : *o.fitTo == kPaperA3     ? "A3"
                                                  : *o.fitTo == kPaperLetter ? "Letter"
                                                                             : "Legal"));
    if (o.reverseOrder && (!rp.reverseOrder || !(rp.modelFeatures1 & MF1_REVERSE_ORDER)))
        return refuse("--reverse-order");
    if (o.copiesBy && rp.driverCopies != *o.copiesBy) return refuse("--copies-by");
    // Copies the driver makes are copy sets its replay plays, of a collated
    // job only, and only where the printer does not sort them itself (the
    // replay then plays one set and leaves the copies to the printer).
    if ((r.dmFields & DM_COPIES) && r.dmCopies > 1 && (rp.modelFeatures1 & MF1_COPY_CONTROL) &&
        rp.driverCopies == 1) {
        const std::string asked = o.copiesBy ? std::string("--copies-by driver")
                                             : "copies made by the driver (as the DEVMODE file "
                                               "sets them)";
        const bool collated = (r.dmFields & DM_COLLATE) && r.dmCollate == DMCOLLATE_TRUE;
        if (!collated) {
            *why = "the model does not offer " + asked +
                   " with uncollated copies: the driver makes collated copies only (a copy set "
                   "each), so nothing would make these; use --copies-by printer";
            return {};
        }
        if (rp.modelFeatures1 & MF1_SORT) {
            *why = "the model does not offer " + asked + " with " + std::to_string(r.dmCopies) +
                   " collated copies: it sorts collated copies in the printer, so the driver "
                   "would send one copy set and leave the copies to the printer; use "
                   "--copies-by printer";
            return {};
        }
    }
    if ((!o.makeOverlay.empty() || !o.overlayFile.empty()) && !(m2 & MF2_OVERLAY))
        return refuse(o.makeOverlay.empty() ? "--overlay" : "--make-overlay");
    if (!o.watermarkText.empty()) {
        if (!(m2 & MF2_WATERMARK)) return refuse("--watermark");
        DWORD caps = 0, size = sizeof caps, count = 0;
        QueryModel(spec, MI_WATERMARK, 0, 1, &caps, &size, &count);
        if ((o.watermarkStyle.value_or(0) & 1) && !(caps & 0x10))
            return refuse("--watermark-style with an outline");
        if (o.watermarkPages && !(caps & 0x4)) return refuse("--watermark-pages");
        if (o.watermarkLayer && !(caps & 0x8)) return refuse("--watermark-layer");
        // The raster page would draw a solid word without its frame, which
        // its dialog shows by greying them.
        const WatermarkStylesLeft left = WatermarkStylesOf(spec, rp);
        static const char* const kStyles[] = {"plain", "outline", "transparent",
                                              "outline-transparent"};
        static const char* const kFrames[] = {"none", "circle", "rectangle"};
        const WORD style = o.watermarkStyle.value_or(0), frame = o.watermarkFrame.value_or(0);
        std::string greyed;
        if (((style & 0x1) && !left.outline) || ((style & 0x2) && !left.transparent))
            greyed = std::string("--watermark-style ") + kStyles[style & 0x3];
        if (frame != 0 && !left.frame)
            greyed += (greyed.empty() ? "--watermark-frame " : " or --watermark-frame ") +
                      std::string(kFrames[std::min<WORD>(frame, 2)]);
        if (!greyed.empty()) {
            *why = "the model does not offer " + greyed +
                   " in raster mode: its raster pages draw the watermark without " +
                   (greyed.find(" or ") != std::string::npos ? "them" : "it") +
                   " (its Watermark dialog greys " +
                   (greyed.find(" or ") != std::string::npos ? "them" : "it") +
                   " there); print with --mode vector";
            return {};
        }
    }
    if (o.frontCover && (!(rp.modelFeatures1 & MF1_FRONT_COVER) || !(rp.coverFlags & 1) ||
                         rp.frontCoverSource != coverSource))
        return refuse(o.coverSource.empty() ? "--front-cover" : "--cover-source " + o.coverSource);
    if (o.backCover && (!(rp.modelFeatures1 & MF1_BACK_COVER) || !(rp.coverFlags & 2) ||
                        rp.backCoverSource != coverSource))
        return refuse(o.coverSource.empty() ? "--back-cover" : "--cover-source " + o.coverSource);
    // The UI library's own rule decides whether the job needs the replay.
    std::vector<uint8_t> wide = Widen(*revised);
    if (wide.size() >= sizeof(DriverDevmode)) {
        auto* w = reinterpret_cast<DriverDevmode*>(wide.data());
        uispec::UpdatePageProcessingFlag(&w->dm, &w->priv);
    }
    return wide;
}

std::vector<std::string> ListPages(const std::vector<std::string>& inputs, std::string* why) {
    std::vector<std::string> pages;
    for (const std::string& in : inputs) {
        std::error_code ec;
        if (fs::is_directory(in, ec)) {
            std::vector<std::string> found;
            for (const auto& e : fs::directory_iterator(in, ec))
                if (EndsWithNoCase(Name(e.path()), ".emf") && !fs::is_directory(e.path(), ec))
                    found.push_back(e.path().string());
            // Name order: the byte order of the file names, whatever the
            // folder listing gives.
            std::sort(found.begin(), found.end(),
                      [](const std::string& a, const std::string& b) { return Name(a) < Name(b); });
            if (found.empty()) {
                *why = "the folder " + in + " holds no .emf page";
                return {};
            }
            pages.insert(pages.end(), found.begin(), found.end());
        } else if (fs::exists(in, ec)) {
            pages.push_back(in);
        } else {
            *why = "no input " + in;
            return {};
        }
    }
    return pages;
}

bool IsOverlayName(const std::string& name) {
    return !name.empty() && name.size() <= 63 && name.find('\0') == std::string::npos &&
           name.find_first_of("\\/*?:.;\"<>|") == std::string::npos;
}

RECT PagePlace(const RECTL& frame, int dpiX, int dpiY, int offsetX, int offsetY) {
    auto at = [](LONG hundredthsMm, int dpi, int offset) {
        return static_cast<LONG>(std::lround(hundredthsMm * double(dpi) / 2540.0)) - offset;
    };
    return RECT{at(frame.left, dpiX, offsetX), at(frame.top, dpiY, offsetY),
                at(frame.right, dpiX, offsetX), at(frame.bottom, dpiY, offsetY)};
}

bool InstallFontMap(const std::vector<uint8_t>& image, const std::vector<char>& bytes,
                    std::string* why) {
    const ModelImage model(image);
    const ModelSpecFile* spec = model.spec();
    WCHAR folder[pclscript::kMaxPath] = {};
    if (!pclscript::BuildUserDataFolder(QueryModel, spec, folder)) {
        *why = "the model has no per-user data folder for the font map";
        return false;
    }
    // The driver's own default name unless the model's module list names one.
    std::string name = "YIWQFN.DAT";
    DWORD size = 0;
    const std::vector<uint64_t> rec =
        ModelAnswer(spec, MI_MODULE_LIST, MODULE_FONT_MAP_FILE, 1, &size);
    if (size >= sizeof(ModuleListRecord)) {
        const auto* m = reinterpret_cast<const ModuleListRecord*>(rec.data());
        const std::string listed(m->name, strnlen(m->name, sizeof(m->name)));
        if (!listed.empty()) name = listed;
    }
    // The driver follows no name with a folder of its own; neither does the
    // copy, so that a data file cannot send it out of the user's folder.
    if (name == "." || name == ".." || name.find_first_of("\\/:") != std::string::npos) {
        *why = "the model's font-map name " + name + " is not a plain file name";
        return false;
    }
    // Every folder on the way is made; the drive's root already is.
    const std::u16string full = std::u16string(folder) + fs::path(name).u16string();
    for (size_t at = full.find(u'\\', 3); at != std::u16string::npos; at = full.find(u'\\', at + 1))
        CreateDirectoryW(full.substr(0, at).c_str(), nullptr);
    HANDLE f = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        *why = "cannot place the font map in the model's user folder";
        return false;
    }
    DWORD written = 0;
    const BOOL ok =
        bytes.size() <= 0xFFFFFFFFu &&
        WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size();
    CloseHandle(f);
    if (!ok) *why = "cannot write the font map into the model's user folder";
    return ok;
}

bool SetPrinterDevmode(const std::u16string& printer, const std::vector<uint8_t>& devmode) {
    std::u16string name = printer;
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    if (!OpenPrinterW(reinterpret_cast<LPWSTR>(name.data()), &h, &access)) return false;
    std::vector<uint8_t> copy = devmode;
    PRINTER_INFO_8W info{reinterpret_cast<DEVMODEW*>(copy.data())};
    const BOOL ok = SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&info), 0);
    ClosePrinter(h);
    return ok;
}

namespace {

// Marks the units installed in the options the printer's registration
// stored (16-byte records: the option family, the option's id, then at
// byte 8 what of it is installed): the first duplex unit; the finisher
// asked for alone among the finishers, with its punch unit and stapler as
// asked. A model whose duplex is built in lists no such option; a finisher
// the model does not list stays uninstalled, and its settings are dropped.
void InstallUnits(const std::u16string& printer, const PrinterUnits& units) {
    constexpr int16_t kDuplexFamily = 25, kFinisherFamily = 27;
    constexpr DWORD kInstalled = 1, kPunch = 0x10000, kStaple = 0x20000;
    if (!units.duplex && !units.finisher) return;
    std::u16string name = printer;
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    if (!OpenPrinterW(reinterpret_cast<LPWSTR>(name.data()), &h, &access)) return;
    std::u16string key = u"InstallOption";
    DWORD type = 0, needed = 0;
    GetPrinterDataW(h, reinterpret_cast<LPWSTR>(key.data()), &type, nullptr, 0, &needed);
    std::vector<uint8_t> options(needed);
    if (!options.empty() && GetPrinterDataW(h, reinterpret_cast<LPWSTR>(key.data()), &type,
                                            options.data(), needed, &needed) == 0) {
        options.resize(std::min<size_t>(needed, options.size()));
        bool duplexDone = !units.duplex;
        for (size_t at = 0; at + 16 <= options.size(); at += 16) {
            int16_t family = 0, id = 0;
            std::memcpy(&family, options.data() + at, 2);
            std::memcpy(&id, options.data() + at + 2, 2);
            DWORD installed = 0;
            std::memcpy(&installed, options.data() + at + 8, 4);
            if (family == kDuplexFamily && !duplexDone) {
                installed = kInstalled;
                duplexDone = true;
            } else if (family == kFinisherFamily && units.finisher) {
                installed = id != units.finisher ? 0
                                                 : kInstalled | (units.punch ? kPunch : 0) |
                                                       (units.staple ? kStaple : 0);
            } else {
                continue;
            }
            std::memcpy(options.data() + at + 8, &installed, 4);
        }
        SetPrinterDataW(h, reinterpret_cast<LPWSTR>(key.data()), REG_BINARY, options.data(),
                        static_cast<DWORD>(options.size()));
    }
    ClosePrinter(h);
}

}  // namespace

PrinterUnits UnitsTheJobNeeds(const Options& o, const std::vector<uint8_t>& devmode) {
    PrinterUnits units;
    units.duplex = o.duplex && *o.duplex != DMDUP_SIMPLEX;
    if (o.devmodeFile.empty() || devmode.size() < sizeof(DriverDevmode)) return units;
    const auto* d = reinterpret_cast<const DriverDevmode*>(devmode.data());
    constexpr WORD kNoFinisher = 99;
    // Only automatic duplex needs the unit: with it installed the model's
    // rules turn a manual duplex (the printer's own when it has no unit,
    // the shipped Office profile's) into an automatic one.
    const bool manual = (d->priv.modelFeatures1 & MF1_DUPLEX_TYPE) && d->priv.duplexType == 1;
    units.duplex = units.duplex ||
                   ((d->dm.dmFields & DM_DUPLEX) && d->dm.dmDuplex != DMDUP_SIMPLEX && !manual);
    if (d->priv.finisherIndex != 0 && d->priv.finisherIndex != kNoFinisher &&
        d->priv.finisherIndex <= 0x7FFF) {
        units.finisher = static_cast<SHORT>(d->priv.finisherIndex);
        units.punch = d->priv.punch != 0;
        units.staple = d->priv.staple != 0;
    }
    return units;
}

namespace {

// Whether the host folder `dir` holds the file a driver file name maps to,
// as the platform's loader maps it: without regard to case, NAME.DLL (or a
// name without an extension) the shared library NAME.so, NAME.EXE the
// program NAME.
bool FolderHoldsDriverFile(const std::string& dir, const std::string& name) {
    const std::string lower = Lower(name);
    const size_t dot = lower.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : lower.substr(dot);
    const std::string stem = dot == std::string::npos ? lower : lower.substr(0, dot);
    const std::string host = ext == ".dll" || ext.empty() ? stem + ".so"
                             : ext == ".exe"              ? stem
                                                          : lower;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (Lower(Name(e.path())) == host) return true;
    return false;
}

// The driver files of the model that `dir` lacks ("" when none): the
// graphics driver, the replay library, and the model, UI, resource and
// status libraries its module list names. The driver checks them before it
// makes a DC and, short of one, makes none without saying which.
std::string MissingDriverFiles(const std::string& dataFile, const std::string& dir) {
    std::string ignored;
    const std::vector<uint8_t> image = ReadDataFile(dataFile, &ignored);
    if (image.empty()) return {};
    const ModelImage model(image);
    const pclscript::BuildFileNames& fixed = pclscript::FileNamesOf(pclscript::kThisBuild);
    std::vector<std::u16string> names = {fixed.graphicsDriver, fixed.replayLibrary};
    HANDLE heap = HeapCreate(0, 8192, 0);
    if (!heap) return {};
    for (DWORD kind :
         {DWORD{MODULE_MODEL_LIBRARY}, DWORD{MODULE_UI_LIBRARY}, DWORD{MODULE_RESOURCE_LIBRARY},
          fixed.statusKinds[0], fixed.statusKinds[1], fixed.statusKinds[2]})
        if (WCHAR* name = pclscript::GetModuleNameOfKind(model.spec(), heap, kind))
            names.emplace_back(name);
    HeapDestroy(heap);
    std::string missing;
    for (const std::u16string& wide : names) {
        const std::string name = fs::path(wide).string();
        if (!name.empty() && !FolderHoldsDriverFile(dir, name))
            missing += (missing.empty() ? "" : ", ") + name;
    }
    return missing;
}

// A Windows error as a message gives it: a full disk, which the user can
// mend, is named in the system's words beside its number.
std::string ErrorWords(DWORD e) {
    if (e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL)
        return "error " + std::to_string(e) + ", " + std::strerror(ENOSPC);
    return "error " + std::to_string(e);
}

}  // namespace

HDC OpenPrinterDC(const std::string& printerName, const std::string& dataFile,
                  const std::string& driverDir, const std::vector<uint8_t>& devmode,
                  std::string* why, const PrinterUnits& units) {
    winplat::spooler::PrinterSetup setup;
    setup.name = printerName;
    setup.driverDir = driverDir;
    setup.dataFile = fs::absolute(dataFile).string();
    setup.devmode = devmode;
    if (DWORD e = winplat::spooler::RegisterPrinter(setup)) {
        *why = "cannot register a printer for " + dataFile + " (" + ErrorWords(e) + ")";
        if (e == ERROR_INVALID_PRINTER_NAME)
            *why += ": " + winplat::spooler::WhyPrinterNameRefused(printerName);
        return nullptr;
    }
    // The name as registered, UTF-8 decoded: byte by byte, a data file's
    // name beyond ASCII would name another printer.
    const std::u16string wprinter = fs::path(printerName).u16string();
    InstallUnits(wprinter, units);
    // Installing clears the job settings (job type, IDs) of the printer's
    // DEVMODE, and the configuration library gives every DC the job settings
    // of the printer's DEVMODE: the job's own are set again, as its
    // administrator would after installing.
    if (!SetPrinterDevmode(wprinter, devmode)) {
        *why = "cannot set the DEVMODE of the printer for " + dataFile + " (" +
               ErrorWords(GetLastError()) + ")";
        return nullptr;
    }
    HDC dc = CreateDCW(nullptr, wprinter.c_str(), nullptr,
                       reinterpret_cast<const DEVMODEW*>(devmode.data()));
    if (!dc) {
        *why = "the driver made no device context (" + ErrorWords(GetLastError()) + ")";
        if (const std::string missing = MissingDriverFiles(dataFile, driverDir); !missing.empty())
            *why += ": the driver folder lacks " + missing;
    }
    return dc;
}

namespace {

// A setting the job asks of the printer DC: its name in a refusal (its
// option, or whose settings hold it), the unit it needs where a missing one
// drops it, whether a DC's DEVMODE keeps it, how the job's DEVMODE is
// without it (null for one that rules nothing else out), and whether the
// user's stored settings (a sandbox's printer) hold it rather than the job.
struct AskedSetting {
    std::string label;
    std::string needs;
    std::function<bool(const DriverDevmode& kept)> keptBy;
    std::function<void(DriverDevmode* devmode)> without;
    bool stored = false;
};

// The settings the job asks, in the order a refusal names them. The paper
// is among them only as what may rule another out: the DC keeps a paper.
std::vector<AskedSetting> SettingsAsked(const Options& o, const DriverDevmode& asked,
                                        const DriverDevmode& kept, const ModelSpecFile* spec,
                                        DWORD heldLayout) {
    std::vector<AskedSetting> settings;
    auto add = [&](std::string label, std::function<bool(const DriverDevmode&)> keptBy,
                   std::function<void(DriverDevmode*)> without = nullptr, std::string needs = {}) {
        settings.push_back(
            {std::move(label), std::move(needs), std::move(keptBy), std::move(without)});
    };
    // The file's own settings are held to the DC only with a file: the
    // model's defaults may name what no printer of it has installed (an
    // output bin of a finisher), which the DC rightly drops.
    const bool file = !o.devmodeFile.empty();
    // On a sandbox's printer without a file the job starts from what its
    // user stored on the sheets: a cover, layout, order, watermark, overlay,
    // print mode or finishing stored there that the rules drop with an
    // option would print without it, the user not having asked for that on
    // this job.
    const bool stored = !file && !o.root.empty();
    const bool held = file || stored;
    const std::string whose = file ? "the DEVMODE file's" : "the user's stored";
    auto addStored = [&](bool fromOption, auto&&... args) {
        add(std::forward<decltype(args)>(args)...);
        settings.back().stored = stored && !fromOption;
    };
    const PrivateDevmode& a = asked.priv;
    // A booklet's two-sided sheets are its own (--booklet sets them): they
    // are the booklet's, whatever the file said.
    if (o.duplex || (held && (asked.dm.dmFields & DM_DUPLEX) && !o.booklet)) {
        const std::string name = !o.duplex                       ? whose + " duplex"
                                 : *o.duplex == DMDUP_VERTICAL   ? "--duplex long"
                                 : *o.duplex == DMDUP_HORIZONTAL ? "--duplex short"
                                                                 : "--duplex off";
        const short duplex = asked.dm.dmDuplex;
        // The stored two-sided sheets are the user's usual way, which the
        // rules may turn (a poster's tiles are one-sided): they print as
        // turned, and are named only as what rules another setting out.
        const bool turnable = stored && !o.duplex;
        addStored(
            o.duplex.has_value(), name,
            [duplex, turnable](const DriverDevmode& k) {
                return turnable || k.dm.dmDuplex == duplex;
            },
            [](DriverDevmode* d) { d->dm.dmDuplex = DMDUP_SIMPLEX; });
    }
    if (o.frontCover || (held && (a.coverFlags & 1))) {
        const WORD printed = a.frontCoverPrinted;
        addStored(
            o.frontCover.has_value(),
            !o.frontCover        ? whose + " front cover"
            : *o.frontCover != 0 ? "--front-cover printed"
                                 : "--front-cover blank",
            [printed](const DriverDevmode& k) {
                return (k.priv.coverFlags & 1) && k.priv.frontCoverPrinted == printed;
            },
            [](DriverDevmode* d) { d->priv.coverFlags &= ~1u; });
    }
    if (o.backCover || (held && (a.coverFlags & 2))) {
        const WORD printed = a.backCoverPrinted;
        addStored(
            o.backCover.has_value(),
            !o.backCover        ? whose + " back cover"
            : *o.backCover != 0 ? "--back-cover printed"
                                : "--back-cover blank",
            [printed](const DriverDevmode& k) {
                return (k.priv.coverFlags & 2) && k.priv.backCoverPrinted == printed;
            },
            [](DriverDevmode* d) { d->priv.coverFlags &= ~2u; });
    }
    // A watermark or overlay the rules drop (a poster's tiles take neither)
    // would print without it: the page would lose what the user set on it.
    if (!o.watermarkText.empty() || (held && (a.watermarkFlags & 0x2)))
        addStored(
            !o.watermarkText.empty(),
            !o.watermarkText.empty() ? "--watermark" : whose + " watermark",
            [](const DriverDevmode& k) { return (k.priv.watermarkFlags & 0x2) != 0; },
            [](DriverDevmode* d) { d->priv.watermarkFlags &= ~0x2u; });
    if (!o.overlayFile.empty() || (held && (a.overlayFlags & 0x2)))
        addStored(
            !o.overlayFile.empty(), !o.overlayFile.empty() ? "--overlay" : whose + " overlay",
            [](const DriverDevmode& k) { return (k.priv.overlayFlags & 0x2) != 0; },
            [](DriverDevmode* d) { d->priv.overlayFlags &= ~0x2u; });
    // A layout or order the rules drop (LX4535's pages-per-sheet record rules
    // reverse order out) would print without it and still end well.
    const struct {
        bool asked;
        DWORD mode;
        std::string option;
    } layouts[] = {
        {o.nup.has_value(), LAYOUT_NUP, o.nup ? "--nup " + std::to_string(*o.nup) : ""},
        {o.booklet.has_value(), LAYOUT_BOOKLET,
         o.booklet && *o.booklet == 2 ? "--booklet right" : "--booklet left"},
        {o.posterColumns.has_value(), LAYOUT_POSTER,
         o.posterColumns
             ? "--poster " + std::to_string(*o.posterColumns) + "x" + std::to_string(*o.posterRows)
             : ""},
        {o.zoom.has_value(), LAYOUT_ZOOM, o.zoom ? "--zoom " + std::to_string(*o.zoom) : ""},
        {o.fitTo.has_value(), LAYOUT_FIT_TO_PAPER, "--fit-to"},
    };
    auto noLayout = [](DriverDevmode* d) { d->priv.layoutMode = LAYOUT_NONE; };
    // Without the booklet the job is without the two-sided sheets the
    // booklet set for it too (--booklet, or the sheets' booklet): a setting
    // they rule out (a printed back cover) is then named with the booklet
    // that asked for them.
    const bool bookletSides = !o.duplex;
    auto noBooklet = [bookletSides](DriverDevmode* d) {
        d->priv.layoutMode = LAYOUT_NONE;
        if (bookletSides) d->dm.dmDuplex = DMDUP_SIMPLEX;
    };
    bool layoutAsked = false;
    for (const auto& l : layouts) {
        if (!l.asked) continue;
        layoutAsked = true;
        const DWORD mode = l.mode;
        // A file's booklet keeps the two-sided sheets the booklet set in it.
        const bool sameDuplex = file && mode == LAYOUT_BOOKLET;
        const short duplex = asked.dm.dmDuplex;
        // Over a layout of the file's or the user's stored (a booklet), the
        // job without the option is the job with that layout: a setting it
        // brought (the booklet's saddle stitch) is ruled out by the option.
        const bool overHeld = held && heldLayout != LAYOUT_NONE && heldLayout != mode;
        add(
            l.option,
            [mode, sameDuplex, duplex](const DriverDevmode& k) {
                return k.priv.layoutMode == mode && (!sameDuplex || k.dm.dmDuplex == duplex);
            },
            overHeld ? std::function<void(DriverDevmode*)>(
                           [heldLayout](DriverDevmode* d) { d->priv.layoutMode = heldLayout; })
            : mode == LAYOUT_BOOKLET ? std::function<void(DriverDevmode*)>(noBooklet)
                                     : noLayout);
    }
    if (held && !layoutAsked) {
        const DWORD mode = a.layoutMode;
        addStored(
            false, whose + " layout",
            [mode](const DriverDevmode& k) { return k.priv.layoutMode == mode; },
            mode == LAYOUT_BOOKLET ? std::function<void(DriverDevmode*)>(noBooklet)
            : mode != LAYOUT_NONE  ? std::function<void(DriverDevmode*)>(noLayout)
                                   : nullptr);
    }
    if (o.reverseOrder || (held && a.reverseOrder))
        addStored(
            o.reverseOrder, o.reverseOrder ? "--reverse-order" : whose + " reverse order",
            [](const DriverDevmode& k) { return k.priv.reverseOrder != 0; },
            [](DriverDevmode* d) { d->priv.reverseOrder = 0; });
    // Copies the printer was to make would be made by nobody, or the other
    // way round.
    if ((o.copiesBy || file) && asked.dm.dmCopies > 1) {
        const WORD by = a.driverCopies;
        add(std::string(o.copiesBy ? "--copies-by " : "the DEVMODE file's copies by the ") +
                (by ? "driver" : "printer"),
            [by](const DriverDevmode& k) { return k.priv.driverCopies == by; });
    }
    // A job type whose unit the printer lacks (a hard disk not installed)
    // would print as an ordinary job, as the Job Type page does not offer it.
    if (o.prompts.jobType || (file && a.jobType)) {
        const WORD type = a.jobType;
        add((o.prompts.jobType ? std::string("--job-type ")
                               : std::string("the DEVMODE file's job type ")) +
                JobTypeName(type),
            [type](const DriverDevmode& k) { return k.priv.jobType == type; },
            [](DriverDevmode* d) { d->priv.jobType = 0; }, JobTypeUnits(spec, type));
    }
    // A print mode that needs more memory than the printer has would print
    // at another resolution.
    if (o.resolution || held) {
        DWORD size = 0;
        const std::vector<uint64_t> mode =
            ModelAnswer(spec, MI_PRINT_MODES, a.printQualityMode, 1, &size);
        PrintModeRecord r{};
        if (size >= sizeof r) std::memcpy(&r, mode.data(), sizeof r);
        const std::string dpi = std::to_string(asked.dm.dmPrintQuality);
        const short quality = asked.dm.dmPrintQuality;
        const WORD qualityMode = a.printQualityMode;
        addStored(
            o.resolution.has_value(),
            o.resolution ? "--resolution " + dpi : whose + " " + dpi + " dpi",
            [quality, qualityMode](const DriverDevmode& k) {
                return k.dm.dmPrintQuality == quality && k.priv.printQualityMode == qualityMode;
            },
            nullptr, r.minMemoryMb ? std::to_string(r.minMemoryMb) + " MB of printer memory" : "");
    }
    if (held) {
        // Without a finisher the printer has no staple, punch or bin of one.
        constexpr WORD kNoFinisher = 99;
        const std::string finisher =
            kept.priv.finisherIndex == 0 || kept.priv.finisherIndex == kNoFinisher ? "a finisher"
                                                                                   : "";
        if (a.staple) {
            const WORD staple = a.staple;
            addStored(
                false, whose + " staple",
                [staple](const DriverDevmode& k) { return k.priv.staple == staple; },
                [](DriverDevmode* d) { d->priv.staple = 0; }, finisher);
        }
        if (a.punch) {
            const WORD punch = a.punch;
            addStored(
                false, whose + " punch",
                [punch](const DriverDevmode& k) { return k.priv.punch == punch; },
                [](DriverDevmode* d) { d->priv.punch = 0; }, finisher);
        }
        if (a.outputTray) {
            const WORD tray = a.outputTray;
            addStored(
                false, whose + " output bin",
                [tray](const DriverDevmode& k) { return k.priv.outputTray == tray; }, nullptr,
                finisher);
        }
        if (a.deptCounterFlags & 0x1)
            addStored(false, whose + " department counter",
                      [](const DriverDevmode& k) { return (k.priv.deptCounterFlags & 0x1) != 0; });
    }
    // The paper (and the media that came with it, as an envelope's): what a
    // layout or a finish may not go on.
    DriverDevmodeA defaults{};
    defaults.dm.dmSize = sizeof(DEVMODEA);
    defaults.dm.dmDriverExtra = sizeof(PrivateDevmode);
    defaults.dm.dmSpecVersion = kDevmodeSpecVersion;
    if (mdlspec::ReviseDevmodeEntry(spec, nullptr, &defaults.dm, kReviseDefaults) == 0 &&
        (defaults.dm.dmPaperSize != asked.dm.dmPaperSize ||
         defaults.dm.dmMediaType != asked.dm.dmMediaType)) {
        const std::u16string form(
            asked.dm.dmFormName,
            std::find(asked.dm.dmFormName, asked.dm.dmFormName + CCHFORMNAME, u'\0'));
        std::string label = !o.paper.empty() ? "--paper " + o.paper
                            : file           ? "the DEVMODE file's paper"
                            : stored         ? "the user's stored paper"
                                             : "the model's default paper";
        if (o.paper.empty())
            label += " (" +
                     (form.empty() ? "paper code " + std::to_string(asked.dm.dmPaperSize)
                                   : fs::path(form).string()) +
                     ")";
        const short paper = defaults.dm.dmPaperSize;
        const DWORD media = defaults.dm.dmMediaType;
        addStored(
            !o.paper.empty(), label, [](const DriverDevmode&) { return true; },
            [paper, media](DriverDevmode* d) {
                d->dm.dmPaperSize = paper;
                d->dm.dmMediaType = media;
                d->dm.dmFormName[0] = 0;
            });
    }
    return settings;
}

}  // namespace

std::string OptionsTheDcDrops(const DriverDevmode& kept, const Options& o,
                              const std::vector<uint8_t>& devmode, const ModelSpecFile* spec,
                              const DcKeeps& dcKeeps, const std::vector<uint8_t>& held) {
    if (devmode.size() < sizeof(DriverDevmode)) return {};
    DriverDevmode asked;
    std::memcpy(&asked, devmode.data(), sizeof asked);
    DWORD heldLayout = LAYOUT_NONE;
    if (held.size() >= sizeof(DriverDevmode)) {
        DriverDevmode before;
        std::memcpy(&before, held.data(), sizeof before);
        heldLayout = before.priv.layoutMode;
    }
    const std::vector<AskedSetting> settings = SettingsAsked(o, asked, kept, spec, heldLayout);
    // What each setting the DC dropped was dropped with: the first other
    // setting of the job without which a DC keeps it. Refusals by the
    // cause, in the order the job asks them: "A, B with C".
    std::vector<std::pair<std::string, std::string>> ruledOut;
    // Settings that need a unit the printer lacks, by the unit they need.
    std::vector<std::pair<std::string, std::string>> lacking;
    // Whether the user's stored settings are among those refused or the
    // causes: the user then needs to hear where they are changed.
    bool storedNamed = false;
    for (size_t i = 0; i < settings.size(); ++i) {
        const AskedSetting& s = settings[i];
        if (s.keptBy(kept)) continue;
        storedNamed = storedNamed || s.stored;
        if (!s.needs.empty()) {
            auto at = std::find_if(lacking.begin(), lacking.end(),
                                   [&](const auto& l) { return l.first == s.needs; });
            if (at != lacking.end())
                at->second += ", " + s.label;
            else
                lacking.emplace_back(s.needs, s.label);
            continue;
        }
        std::string cause = "the other options";
        for (size_t j = 0; dcKeeps && j < settings.size(); ++j) {
            if (j == i || !settings[j].without) continue;
            std::vector<uint8_t> probe = devmode;
            settings[j].without(reinterpret_cast<DriverDevmode*>(probe.data()));
            if (probe == devmode) continue;
            DriverDevmode keptThen{};
            if (dcKeeps(probe, &keptThen) && s.keptBy(keptThen)) {
                cause = settings[j].label;
                storedNamed = storedNamed || settings[j].stored;
                break;
            }
        }
        auto at = std::find_if(ruledOut.begin(), ruledOut.end(),
                               [&](const auto& r) { return r.first == cause; });
        if (at != ruledOut.end())
            at->second += ", " + s.label;
        else
            ruledOut.emplace_back(cause, s.label);
    }
    std::string dropped;
    for (const auto& [cause, what] : ruledOut)
        dropped += (dropped.empty() ? "" : "; ") + what + " with " + cause;
    for (const auto& [needs, what] : lacking)
        dropped += (dropped.empty() ? "" : "; ") + what + " without " + needs +
                   ", which the printer does not have installed";
    if (storedNamed)
        dropped +=
            ": to print anyway, change the user's stored settings in the printer's printing "
            "preferences (sheetshot --root) or print without --root";
    return dropped;
}

bool MeasurePrintableArea(const Options& options, const std::string& buildDriverDir,
                          PrintableArea* area, std::string* why) {
    const std::string root = winplat::host::SandboxRoot();
    if (options.driverDir.empty() && root.empty()) {
        *why = "no sandbox to register the printer in";
        return false;
    }
    const std::string driverDir =
        options.driverDir.empty() ? drvfolder::CopyDriverFolder(buildDriverDir, root + "/driver")
                                  : options.driverDir;
    if (driverDir.empty()) {
        *why = "cannot copy the driver folder " + buildDriverDir;
        return false;
    }
    const std::string file = FindDataFile(options.model, driverDir, why);
    if (file.empty()) return false;
    const std::vector<uint8_t> image = ReadDataFile(file, why);
    if (image.empty()) return false;
    const std::vector<uint8_t> devmode = BuildDevmode(image, options, why);
    if (devmode.empty()) return false;
    HDC dc = OpenPrinterDC("measure " + Name(file), file, driverDir, devmode, why);
    if (!dc) return false;
    area->dpiX = GetDeviceCaps(dc, LOGPIXELSX);
    area->dpiY = GetDeviceCaps(dc, LOGPIXELSY);
    area->offsetX = GetDeviceCaps(dc, PHYSICALOFFSETX);
    area->offsetY = GetDeviceCaps(dc, PHYSICALOFFSETY);
    area->width = GetDeviceCaps(dc, HORZRES);
    area->height = GetDeviceCaps(dc, VERTRES);
    DeleteDC(dc);
    return true;
}

namespace {

// The job user's model data folder in the current sandbox (with its
// trailing backslash), where overlay files live; empty when the model has
// none.
std::u16string OverlayFolder(const std::vector<uint8_t>& image) {
    const ModelImage model(image);
    const ModelSpecFile* spec = model.spec();
    WCHAR folder[pclscript::kMaxPath] = {};
    if (!pclscript::BuildUserDataFolder(QueryModel, spec, folder)) return {};
    return folder;
}

// Puts an overlay file into the overlay folder under its own name.
bool InstallOverlay(const std::vector<uint8_t>& image, const std::string& file, std::string* why) {
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    if (!in.is_open() || fs::is_directory(file, ec)) {
        *why = "cannot read the overlay " + file;
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    const std::u16string folder = OverlayFolder(image);
    if (folder.empty()) {
        *why = "the model has no per-user data folder for overlays";
        return false;
    }
    const std::u16string full = folder + fs::path(Name(file)).u16string();
    for (size_t at = full.find(u'\\', 3); at != std::u16string::npos; at = full.find(u'\\', at + 1))
        CreateDirectoryW(full.substr(0, at).c_str(), nullptr);
    HANDLE f = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    const bool ok =
        f != INVALID_HANDLE_VALUE && bytes.size() <= 0xFFFFFFFFu &&
        WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size();
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    if (!ok) *why = "cannot put the overlay into the model's user folder";
    return ok;
}

// The overlay files of the job user's overlay folder by name, with their
// times of last write and sizes: a sandbox of the caller's may hold
// overlays before the job makes one.
using OverlayFiles = std::map<std::string, std::pair<fs::file_time_type, std::uintmax_t>>;
OverlayFiles ListOverlays(const std::vector<uint8_t>& image) {
    OverlayFiles files;
    const std::u16string folder = OverlayFolder(image);
    if (folder.empty()) return files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(winplat::host::HostPathOf(folder), ec)) {
        std::error_code one;
        if (!EndsWithNoCase(Name(e.path()), ".POL") || !e.is_regular_file(one)) continue;
        files[Name(e.path())] = {e.last_write_time(one), e.file_size(one)};
    }
    return files;
}

// The bytes of the overlay file the job made: the one not in the folder
// before it (`before`), or written since; false when there is none.
bool MadeOverlay(const std::vector<uint8_t>& image, const OverlayFiles& before,
                 std::vector<char>* bytes) {
    const std::u16string folder = OverlayFolder(image);
    if (folder.empty()) return false;
    for (const auto& [name, stamp] : ListOverlays(image)) {
        const auto was = before.find(name);
        if (was != before.end() && was->second == stamp) continue;
        std::ifstream in(fs::path(winplat::host::HostPathOf(folder)) / name, std::ios::binary);
        bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return in.is_open() && !in.bad() && !bytes->empty();
    }
    return false;
}

// The printer of the current sandbox (the caller's) that options.root and
// options.printer name, and its data file's host path; a model option must
// be the printer's. kExitOk, else the exit code with the reason.
int FindSandboxPrinter(const Options& o, const std::string& buildDriverDir, std::string* name,
                       std::string* dataFile, std::string* why) {
    // (Opening the sandbox refused one its user may not read: it is not one
    // without printers.)
    const std::vector<std::string> held = winplat::spooler::PrinterNames();
    switch (heldprinter::PickPrinter(held, o.printer, name)) {
        case heldprinter::Pick::kFound:
            break;
        case heldprinter::Pick::kNone:
            *why = "the sandbox " + o.root +
                   " holds no printer (regprinter or sheetshot --root "
                   "registers one)";
            return kExitUsage;
        case heldprinter::Pick::kSeveral:
            *why = "the sandbox " + o.root + " holds " + std::to_string(held.size()) +
                   " printers (" + heldprinter::NameList(held) + "): name one with --printer";
            return kExitUsage;
        case heldprinter::Pick::kUnknown:
            *why = heldprinter::WhyNoPrinter("the sandbox " + o.root, o.printer, held);
            return kExitUsage;
    }
    std::u16string wide = fs::path(*name).u16string();
    HANDLE h = nullptr;
    if (!OpenPrinterW(wide.data(), &h, nullptr)) {
        *why = "cannot open the printer \"" + *name + "\" (error " +
               std::to_string(GetLastError()) + ")";
        return kExitFailed;
    }
    DWORD needed = 0;
    GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed);
    std::vector<uint8_t> info(needed);
    const auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
    if (needed >= sizeof(DRIVER_INFO_2W) &&
        GetPrinterDriverW(h, nullptr, 2, info.data(), needed, &needed) && driver->pDataFile)
        *dataFile = winplat::host::HostPathOf(driver->pDataFile);
    ClosePrinter(h);
    // A printer whose driver folder is gone (a build folder cleaned, a copy
    // removed) has no data file and no driver: the folder is what to mend.
    if (std::string gone = winplat::spooler::WhyPrinterDriverFolderGone(o.root, *name);
        !gone.empty()) {
        *why = std::move(gone);
        return kExitFailed;
    }
    // Code another account may have put in the driver folder would run as
    // this one.
    if (std::string untrusted = winplat::spooler::WhyPrinterDriverNotTrusted(o.root, *name);
        !untrusted.empty()) {
        *why = std::move(untrusted);
        return kExitFailed;
    }
    if (dataFile->empty()) {
        *why = "the printer \"" + *name + "\" names no data file";
        return kExitFailed;
    }
    if (o.model.empty()) return kExitOk;
    // A job of another model's settings would describe a printer that is
    // not there.
    const std::string asked = FindDataFile(o.model, buildDriverDir, why);
    if (asked.empty()) return kExitUsage;
    std::string ignored;
    const std::vector<uint8_t> askedImage = ReadDataFile(asked, why);
    if (askedImage.empty()) return kExitUsage;
    const std::string other = heldprinter::WhyAnotherModel(*name, ReadDataFile(*dataFile, &ignored),
                                                           Name(*dataFile), askedImage, o.model);
    if (!other.empty()) {
        *why = other + ": leave --model out";
        return kExitUsage;
    }
    return kExitOk;
}

// Removes a recorded job's spool set (ZUQnnnnn.SPL, its page folder and its
// font list) from the current sandbox's spool folder of the model, as the
// replay takes a set it has played.
void RemoveKeptSet(const std::vector<uint8_t>& image, DWORD job) {
    const ModelImage model(image);
    WCHAR folder[pclscript::kMaxPath] = {};
    if (!pclscript::BuildUserDataFolder(QueryModel, model.spec(), folder)) return;
    const fs::path spool = winplat::host::HostPathOf(std::u16string(folder) + u"spool");
    char stem[16];
    std::snprintf(stem, sizeof stem, "ZUQ%05lu", static_cast<unsigned long>(job));
    std::error_code ec;
    fs::remove(spool / (std::string(stem) + ".SPL"), ec);
    fs::remove(spool / (std::string(stem) + ".FON"), ec);
    fs::remove_all(spool / stem, ec);
}

// The printer's DEVMODE as its user's program gets it: the user's own
// (what the printer's Printing Preferences stored; the printer's until
// there is one), revised by the driver with the units installed and the
// settings the user stored; empty when there is none.
std::vector<uint8_t> UserDevmode(const std::string& printer) {
    std::u16string wide = fs::path(printer).u16string();
    HANDLE h = nullptr;
    if (!OpenPrinterW(wide.data(), &h, nullptr)) return {};
    std::vector<uint8_t> devmode, own = userdevmode::Read(h);
    const LONG size = DocumentPropertiesW(nullptr, h, wide.data(), nullptr, nullptr, 0);
    if (size > 0) {
        devmode.resize(static_cast<size_t>(size));
        if (DocumentPropertiesW(nullptr, h, wide.data(),
                                reinterpret_cast<DEVMODEW*>(devmode.data()),
                                own.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(own.data()),
                                DM_OUT_BUFFER | (own.empty() ? 0u : DM_IN_BUFFER)) != IDOK)
            devmode.clear();
    }
    ClosePrinter(h);
    return devmode;
}

}  // namespace

int Print(const Options& o, const std::string& buildDriverDir, std::string* why) {
    if (o.output == "-") KeepStandardOutputForTheStream();
    // A script or a printer file is read once, here, and what was read is
    // what the job uses: one given through a pipe has nothing left after.
    std::string scriptText, printerText;
    // The script may hold IDs and passwords: what was read is wiped however
    // the job ends.
    struct Wipe {
        std::string* text;
        ~Wipe() { std::fill(text->begin(), text->end(), '\0'); }
    } wipeScript{&scriptText};
    if (!o.prompts.uiScript.empty() && !CheckUiScript(o.prompts.uiScript, &scriptText, why))
        return kExitUsage;
    if (!CheckPrinterSim(o.status, &printerText, why)) return kExitUsage;
    const std::string& sourceDir = o.driverDir.empty() ? buildDriverDir : o.driverDir;
    const bool sandboxPrinter = !o.root.empty();
    std::optional<winplat::spooler::PrinterTurnShared> turn;
    std::string dataFile, printerName;
    if (sandboxPrinter) {
        // The caller's sandbox as its user finds it: its settings, its
        // printer. Settings partly lost (a secure job type, its box) would
        // print the job as an ordinary one: the user learns of it before
        // anything is printed.
        const opensandbox::Opened opened = opensandbox::Open(
            fs::absolute(o.root).string(), opensandbox::Use::kUses, "nothing was printed", {},
            "a user of its own is WINPLAT_SETTINGS='user=NAME' in drvprint's "
            "environment");
        if (opened.refusal != opensandbox::Refusal::kNone) {
            *why = opened.why;
            return opened.refusal == opensandbox::Refusal::kDamaged ||
                           opened.refusal == opensandbox::Refusal::kOtherAccount
                       ? kExitFailed
                       : kExitUsage;
        }
        // The print reads its printer in many steps (its record, its and its
        // user's DEVMODE, its driver's modules, each page): it holds the
        // sandbox's turn shared to its end, so that a replace waits for it
        // and it for a replace, and every step reads one printer; a removal
        // waits until the print is whole.
        if (winplat::spooler::PrinterTurnTakenElsewhere())
            std::fprintf(stderr,
                         "drvprint: waiting for the sandbox %s: a registration, replace, upgrade "
                         "or removal of a printer is under way\n",
                         o.root.c_str());
        turn.emplace();
        if (const int code = FindSandboxPrinter(o, buildDriverDir, &printerName, &dataFile, why))
            return code;
    } else {
        dataFile = FindDataFile(o.model, sourceDir, why);
        if (dataFile.empty()) return kExitUsage;
        printerName = "drvprint " + Name(dataFile);
    }
    const std::vector<uint8_t> image = ReadDataFile(dataFile, why);
    if (image.empty()) return kExitUsage;
    const ModelImage model(image);
    std::vector<uint8_t> handed;
    if (!o.devmodeFile.empty()) {
        handed = ReadDevmodeFile(o.devmodeFile, why);
        if (handed.empty()) return kExitUsage;
    } else if (sandboxPrinter) {
        // The job starts where the user's program would: the user's DEVMODE
        // of the printer, which another account may not have written.
        if (const std::string notOwn = winplat::spooler::WhyUserDevmodeNotOwn(printerName);
            !notOwn.empty()) {
            *why = notOwn + "; nothing was printed";
            return kExitFailed;
        }
        handed = UserDevmode(printerName);
        if (handed.size() != sizeof(DriverDevmode)) {
            *why = "the printer \"" + printerName + "\" gives its user no DEVMODE of the driver";
            return kExitFailed;
        }
    }
    // Every recording is numbered afresh in the job's own sandbox: a set
    // already in the folder would be replaced by the next.
    if (!o.spoolSet.empty()) {
        if (const std::string held = RecordedJobIn(o.spoolSet); !held.empty()) {
            *why = "--spool-set " + o.spoolSet + " already holds a recorded job (" + held +
                   "), which this recording would replace: give a folder without one";
            return kExitUsage;
        }
    }
    std::vector<uint8_t> devmode = BuildDevmode(image, o, why, handed);
    if (devmode.empty()) return kExitUsage;
    const bool counterOn =
        !o.devmodeFile.empty() &&
        (reinterpret_cast<const DriverDevmode*>(devmode.data())->priv.deptCounterFlags & 0x1);
    const std::vector<std::string> pages = ListPages(o.inputs, why);
    if (pages.empty()) return kExitFailed;
    for (int n : o.landscapePages)
        if (static_cast<size_t>(n) > pages.size()) {
            *why = "--landscape-pages names page " + std::to_string(n) + " of a job of " +
                   std::to_string(pages.size()) + " pages";
            return kExitUsage;
        }
    std::vector<char> fontMap;
    if (!o.fontMap.empty()) {
        std::string text, cause;
        bool tooBig = false;
        if (!ReadWhole(o.fontMap, &text, &cause, &tooBig)) {
            *why = "cannot read the font map " + o.fontMap + ": " + cause;
            return tooBig ? kExitUsage : kExitFailed;
        }
        fontMap.assign(text.begin(), text.end());
    }
    // Nobody is asked for an ID for a job whose OUTPUT cannot be written, and
    // no job writes over a file of its own, whatever name OUTPUT gives it.
    if (!o.output.empty()) {
        g_jobInputs = JobInputs(o, pages);
        if (const std::string input = InputOutputIs(o.output); !input.empty()) {
            *why = "cannot write " + o.output + ": it is " + input + ", which the job reads";
            return kExitUsage;
        }
        if (const std::string log = LogOutputIs(o); !log.empty()) {
            *why = "cannot write " + o.output + ": it is " + log + ", which the job writes";
            return kExitUsage;
        }
        if (const std::string cause = WhyOutputUnwritable(o.output); !cause.empty()) {
            *why = "cannot write " + o.output + ": " + cause;
            return kExitFailed;
        }
    }

    // Every page is read before the job starts, so that a bad page leaves no
    // half-printed stream behind.
    std::vector<Emf> emfs;
    for (const std::string& page : pages) {
        std::ifstream in(page, std::ios::binary);
        std::vector<BYTE> bytes;
        if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in && bytes.empty()) {
            *why = "cannot read " + page;
            return kExitFailed;
        }
        Emf emf(SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data()));
        if (bytes.empty() || bytes.size() > 0xFFFFFFFFu || !emf) {
            *why = WhyNoMetafile(page, bytes);
            return kExitFailed;
        }
        emfs.push_back(std::move(emf));
    }

    // In the caller's sandbox the job's own files (the script's copy with
    // its IDs, the printer file) go in a folder of the job's on its C:
    // drive, which goes with the job; the sandbox stays.
    JobSandbox box(sandboxPrinter ? fs::path(winplat::host::HostPathOf(u"C:\\"))
                                  : fs::path(winplat::host::TempFolderOfSandboxes()),
                   sandboxPrinter);
    if (box.root().empty()) {
        *why = sandboxPrinter ? "cannot make a folder for the job in the sandbox " + o.root
                              : std::string("cannot make a sandbox folder");
        return kExitFailed;
    }
    PromptOptions prompts = o.prompts;
    StatusOptions status = o.status;
    std::string driverDir;
    if (sandboxPrinter) {
        prompts.jobFolder = status.jobFolder =
            u"C:\\" + fs::path(Name(box.root())).u16string() + u"\\";
    } else {
        winplat::host::SetSandboxRoot(box.root());
        winplat::host::ResetEnvironment();
        driverDir = o.driverDir.empty()
                        ? drvfolder::CopyDriverFolder(buildDriverDir, box.root() + "/driver")
                        : o.driverDir;
        if (driverDir.empty()) {
            *why = "cannot copy the driver folder " + buildDriverDir;
            return kExitFailed;
        }
    }
    // Recording only: the replay would print the set and delete it.
    if (!o.spoolSet.empty()) {
        const std::u16string library = pclscript::kReplayLibraryName;
        g_keptJob.reset();
        winplat::host::ReplaceExport(std::string(library.begin(), library.end()),
                                     pclscript::kReplayExportName,
                                     reinterpret_cast<void*>(&KeepRecordedJob));
    }
    if (!o.fontMap.empty() && !InstallFontMap(image, fontMap, why)) return kExitFailed;
    if (!o.overlayFile.empty() && !InstallOverlay(image, o.overlayFile, why)) return kExitFailed;
    // What the user's overlay folder held before, to tell the overlay the job
    // makes from those.
    const OverlayFiles overlaysBefore =
        o.makeOverlay.empty() ? OverlayFiles{} : ListOverlays(image);
    if (!InstallUiScript(prompts, &scriptText, why)) return kExitFailed;
    // The sandbox's printer has what its installation gave it.
    if (!sandboxPrinter && !InstallDeptCounter(o.prompts, model.spec(), why, counterOn))
        return kExitFailed;
    if (!InstallPrinterSim(status, printerText, why)) return kExitFailed;
    // A job that asks for both sides is printed by a printer with its duplex
    // unit, and one whose settings name a finisher by a printer with that
    // finisher, as its administrator would have installed them. The
    // sandbox's printer is opened as it is, as its user's program opens it.
    const std::u16string wprinter = fs::path(printerName).u16string();
    HDC dc = sandboxPrinter ? CreateDCW(nullptr, wprinter.c_str(), nullptr,
                                        reinterpret_cast<const DEVMODEW*>(devmode.data()))
                            : OpenPrinterDC(printerName, dataFile, driverDir, devmode, why,
                                            UnitsTheJobNeeds(o, devmode));
    if (!dc) {
        if (sandboxPrinter)
            *why = "the driver made no device context for the printer \"" + printerName +
                   "\" (error " + std::to_string(GetLastError()) + ")";
        return kExitFailed;
    }
    // The job's settings as the printer DC keeps them, which the driver
    // prints by.
    if (DriverDevmode kept{}; ExtEscape(dc, kGetDevmodeEscape, 0, nullptr, sizeof kept,
                                        reinterpret_cast<LPSTR>(&kept)) > 0) {
        // The model's rules that only a printer applies: a setting the DC's
        // DEVMODE lost is one the model does not offer with the others.
        // A printer of the caller's gives every job the job type its user's
        // settings hold (the Job Type page's), whatever a program asks.
        const WORD askedType = reinterpret_cast<const DriverDevmode*>(devmode.data())->priv.jobType;
        std::string refused;
        if (sandboxPrinter && (o.prompts.jobType || !o.devmodeFile.empty()) &&
            kept.priv.jobType != askedType)
            refused = "the printer \"" + printerName +
                      "\" prints the job type its user's settings give it (" +
                      JobTypeName(kept.priv.jobType) + ", as its Job Type page sets it), not " +
                      (o.prompts.jobType ? "--job-type " : "the DEVMODE file's job type ") +
                      JobTypeName(askedType);
        // What it asks at print time is its user's settings' choice too:
        // --ask is taken only where they ask the same already, and they are
        // never changed for a job.
        else if (const std::string beyond =
                     sandboxPrinter
                         ? AskBeyondStoredSettings(o.prompts, model.spec(), kept.priv, printerName)
                         : std::string();
                 !beyond.empty())
            refused = beyond;
        else if (const std::string dropped = OptionsTheDcDrops(
                     kept, o, devmode, model.spec(),
                     [&](const std::vector<uint8_t>& probe, DriverDevmode* keptThen) {
                         // Another DC of the same printer says what it keeps
                         // of the job's settings without one of them.
                         HDC other = CreateDCW(nullptr, wprinter.c_str(), nullptr,
                                               reinterpret_cast<const DEVMODEW*>(probe.data()));
                         if (!other) return false;
                         const bool got =
                             ExtEscape(other, kGetDevmodeEscape, 0, nullptr, sizeof *keptThen,
                                       reinterpret_cast<LPSTR>(keptThen)) > 0;
                         DeleteDC(other);
                         return got;
                     },
                     handed);
                 !dropped.empty())
            refused = "the model does not offer " + dropped;
        // The IDs and the department ID the job would send are the DC's:
        // those its user stored or types at print time, never a DEVMODE's. A
        // hold job whose ID goes out empty could never be released at the
        // printer, or would be released to anyone; a department ID the file
        // gave would be lost.
        if (refused.empty()) {
            const std::string label = (o.prompts.jobType        ? "--job-type "
                                       : !o.devmodeFile.empty() ? "the DEVMODE file's job type "
                                                                : "the printer's job type ") +
                                      std::string(JobTypeName(kept.priv.jobType));
            refused = HoldFieldsSentEmpty(model.spec(), kept.priv, label, sandboxPrinter);
        }
        const bool fileDeptCode =
            !o.devmodeFile.empty() &&
            reinterpret_cast<const DriverDevmode*>(handed.data())->priv.deptCode[0] != 0;
        if (refused.empty() && fileDeptCode) refused = DeptCodeNotSent(model.spec(), kept.priv);
        if (!refused.empty()) {
            *why = refused;
            DeleteDC(dc);
            return kExitUsage;
        }
    }
    const std::string docName = o.documentName.empty() ? Name(o.inputs[0]) : o.documentName;
    const std::u16string wdoc = fs::path(docName).u16string();
    DOCINFOW doc{sizeof(DOCINFOW), wdoc.c_str(), nullptr, nullptr, 0};
    // The print's spooler jobs are the ones this process starts from here on
    // (its own and its replay's), whatever other prints of the same printer
    // start meanwhile.
    const uint64_t printMark = winplat::spooler::JobsStartedMark();
    g_printMark.store(printMark);
    g_printStarted.store(true);
    // The print's jobs stay held until it took their output, so that a
    // print killed before that leaves nothing in the queue for long; a print
    // that fails takes them out itself.
    winplat::spooler::HoldJobsPastTheirEnd(true);
    struct LetGo {
        ~LetGo() { winplat::spooler::HoldJobsPastTheirEnd(false); }
    } letGo;
    // A job the driver refused stays: its status says why nothing came out.
    const auto dropJobs = [&] {
        std::vector<DWORD> ids;
        for (DWORD id : winplat::spooler::JobsStartedSince(printMark)) {
            DWORD status = 0;
            std::string text;
            if (!winplat::spooler::JobStatus(id, &status, &text) || text.rfind("Refused: ", 0) != 0)
                ids.push_back(id);
        }
        DeleteJobs(printerName, ids);
    };
    const int job = StartDocW(dc, &doc);
    if (job <= 0) {
        *why = "the driver refused the job (" + ErrorWords(GetLastError()) + ")";
        DeleteDC(dc);
        dropJobs();
        return kExitFailed;
    }
    int dpiX = GetDeviceCaps(dc, LOGPIXELSX), dpiY = GetDeviceCaps(dc, LOGPIXELSY);
    LONG offX = GetDeviceCaps(dc, PHYSICALOFFSETX), offY = GetDeviceCaps(dc, PHYSICALOFFSETY);
    // A page of the other orientation is printed as an application prints
    // one: its DEVMODE turned and the DC reset to it between pages.
    const short jobOrientation = reinterpret_cast<const DEVMODEW*>(devmode.data())->dmOrientation;
    short dcOrientation = jobOrientation;
    int result = kExitOk;
    for (size_t i = 0; i < emfs.size() && result == kExitOk; ++i) {
        const bool landscape = std::find(o.landscapePages.begin(), o.landscapePages.end(),
                                         static_cast<int>(i + 1)) != o.landscapePages.end();
        const short pageOrientation = landscape ? short{DMORIENT_LANDSCAPE} : jobOrientation;
        if (pageOrientation != dcOrientation) {
            std::vector<uint8_t> turned = devmode;
            auto* dm = reinterpret_cast<DEVMODEW*>(turned.data());
            dm->dmOrientation = pageOrientation;
            dm->dmFields |= DM_ORIENTATION;
            if (!ResetDCW(dc, dm)) {
                *why = "the driver refused to turn the DC for page " + std::to_string(i + 1) +
                       " (" + pages[i] + ")";
                result = kExitFailed;
                break;
            }
            dcOrientation = pageOrientation;
            dpiX = GetDeviceCaps(dc, LOGPIXELSX), dpiY = GetDeviceCaps(dc, LOGPIXELSY);
            offX = GetDeviceCaps(dc, PHYSICALOFFSETX), offY = GetDeviceCaps(dc, PHYSICALOFFSETY);
        }
        ENHMETAHEADER h{};
        GetEnhMetaFileHeader(emfs[i].get(), sizeof(h), &h);
        const RECT place = PagePlace(h.rclFrame, dpiX, dpiY, offX, offY);
        if (StartPage(dc) <= 0) {
            *why = "the driver refused page " + std::to_string(i + 1) + " (" + pages[i] + ")";
            result = kExitFailed;
            break;
        }
        // A record the device cannot draw leaves that drawing out, as it
        // does for an application; only the page itself can fail the job.
        PlayEnhMetaFile(dc, emfs[i].get(), &place);
        if (EndPage(dc) <= 0) {
            *why = "page " + std::to_string(i + 1) + " (" + pages[i] + ") was not sent (" +
                   ErrorWords(GetLastError()) + ")";
            result = kExitFailed;
        }
    }
    if (result == kExitOk && EndDoc(dc) <= 0) {
        const DWORD error = GetLastError();
        // A question the job asked at its end (an overlay's name taken) that
        // nobody answered Yes is named, and how to answer it.
        const std::string declined = error == ERROR_CANCELLED ? DeclinedQuestion(prompts) : "";
        if (!declined.empty())
            *why = "the job did not end: the question " + declined + " was answered No" +
                   (o.prompts.uiScript.empty()
                        ? " (without --ui-script every question is answered No: give its answer "
                          "in a script file with --ui-script FILE)"
                        : "");
        else
            *why = "the job did not end (" + ErrorWords(error) + ")";
        result = kExitFailed;
    }
    if (result != kExitOk) AbortDoc(dc);
    DeleteDC(dc);
    if (result != kExitOk) DeleteJobs(printerName, winplat::spooler::JobsStartedSince(printMark));
    std::string historyWhy;
    const bool historySaved = SaveUiHistory(prompts, &historyWhy);
    std::string callsWhy;
    const bool callsSaved = SavePrinterCalls(status, &callsWhy);
    // A log that cannot be written beside its script or printer file costs
    // the log, not the job.
    if (!historySaved)
        std::fprintf(stderr, "drvprint: warning: the prompts' history was not kept: %s\n",
                     historyWhy.c_str());
    if (!callsSaved)
        std::fprintf(stderr, "drvprint: warning: the status libraries' calls were not kept: %s\n",
                     callsWhy.c_str());
    if (result != kExitOk) return result;
    if (!o.spoolSet.empty()) {
        std::string jobFile;
        result = CopySpoolSet(image, g_keptJob, o.spoolSet, &jobFile, why);
        // The caller's sandbox keeps no set the job recorded (its DEVMODEs
        // hold the IDs the driver took): its replay would have taken it.
        if (sandboxPrinter && g_keptJob) RemoveKeptSet(image, *g_keptJob);
        // Nothing is printed: the recording's job, which no replay follows,
        // leaves the queue with its set.
        dropJobs();
        if (result == kExitOk) std::printf("%s\n", jobFile.c_str());
        return result;
    }

    if (!o.makeOverlay.empty()) {
        // Nothing is printed: the overlay file is the output, and the job
        // that made it leaves the queue.
        dropJobs();
        std::vector<char> overlay;
        if (!MadeOverlay(image, overlaysBefore, &overlay)) {
            *why = "no overlay file was made";
            return kExitFailed;
        }
        if (std::string cause; !WriteOutput(o.output, overlay, false, &cause)) {
            *why = "cannot write " + o.output + ": " + cause;
            return kExitFailed;
        }
        return kExitOk;
    }

    // The spooler keeps each job's bytes in its own folder; a job the driver
    // wrote nothing into has no file there. A recorded job's print is its
    // recording job (empty) and the replay's job after it. Only the print's
    // own jobs count: another print on the same printer (another user's) has
    // jobs of its own there, and its bytes and its refusal are its own.
    const std::vector<DWORD> printJobs = winplat::spooler::JobsStartedSince(printMark);
    std::vector<char> stream;
    bool any = false;
    std::string refusal;  // why the driver refused the job, as its status says
    for (DWORD id : printJobs) {
        DWORD status = 0;
        std::string statusText;
        if (refusal.empty() && winplat::spooler::JobStatus(id, &status, &statusText) &&
            statusText.rfind("Refused: ", 0) == 0)
            refusal = statusText.substr(std::strlen("Refused: "));
        const std::string spooled = winplat::spooler::JobOutputPath(id);
        if (spooled.empty()) continue;
        std::ifstream in(spooled, std::ios::binary);
        if (!in) continue;
        stream.insert(stream.end(), std::istreambuf_iterator<char>(in),
                      std::istreambuf_iterator<char>());
        any = true;
    }
    // A print that sent nothing (its prompt cancelled or failed, a check
    // declined it) leaves no job in the queue. A job the driver refused stays:
    // its status is how the queue says why nothing came out.
    if (stream.empty() && refusal.empty()) DeleteJobs(printerName, printJobs);
    const bool recorded =
        (reinterpret_cast<const DriverDevmode*>(devmode.data())->priv.processingFlags &
         kProcessingReplay) != 0;

    // A job that made no bytes leaves OUTPUT as it was (its bytes and its
    // mode), and makes none where there was none.
    if (!any || stream.empty()) {
        std::string lastMessage;
        const std::string cancelled = CancelledPrompt(prompts, &lastMessage);
        if (!refusal.empty())
            *why = "the driver refused the job: " + refusal + "; " + o.output + " was not written";
        else if (!cancelled.empty())
            // Without a script nobody could answer: the user learns how.
            *why = "no spooler job received bytes: the prompt \"" + cancelled + "\" was cancelled" +
                   (lastMessage.empty() ? std::string()
                                        : " after its last message, \"" + lastMessage + "\"") +
                   (o.prompts.uiScript.empty()
                        ? " (without --ui-script every prompt is cancelled: give its answers in a "
                          "script file with --ui-script FILE)"
                        : "") +
                   "; " + o.output + " was not written";
        else
            *why = recorded ? "no bytes in any spooler job of the print; " + o.output +
                                  " was not written"
                            : "no spooler job received bytes (a prompt was cancelled or failed, "
                              "or a check declined the job); " +
                                  o.output + " was not written";
        return kExitFailed;
    }
    // The stream may carry the job's IDs and codes in its PJL header, as the
    // spooler's own copy does: it is as private as that copy.
    if (std::string cause; !WriteOutput(o.output, stream, MayCarrySecrets(devmode), &cause)) {
        *why = "cannot write " + o.output + ": " + cause;
        dropJobs();
        return kExitFailed;
    }
    return kExitOk;
}

std::string RecordedJobIn(const std::string& dir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = Name(e.path());
        // ZUQnnnnn, ZUQnnnnn.SPL or ZUQnnnnn.FON, in any case.
        const std::string tail = name.size() > 8 ? Lower(name.substr(8)) : "";
        if (name.size() >= 8 && Lower(name.substr(0, 3)) == "zuq" &&
            std::all_of(name.begin() + 3, name.begin() + 8,
                        [](char c) { return c >= '0' && c <= '9'; }) &&
            (tail.empty() || tail == ".spl" || tail == ".fon"))
            return name;
    }
    return {};
}

void OpenClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest number free is this one: those below are open.
        const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
        if (fd == STDOUT_FILENO) g_standardOutputClosed = true;
    }
}

int CopySpoolSet(const std::vector<uint8_t>& image, std::optional<DWORD> keptJob,
                 const std::string& dir, std::string* jobFile, std::string* why) {
    if (!keptJob) {
        *why = "the job was printed, not recorded";
        return kExitFailed;
    }
    const ModelImage model(image);
    WCHAR folder[pclscript::kMaxPath] = {};
    if (!pclscript::BuildUserDataFolder(QueryModel, model.spec(), folder)) {
        *why = "the model has no per-user data folder for its spool set";
        return kExitFailed;
    }
    const fs::path spool = winplat::host::HostPathOf(std::u16string(folder) + u"spool");
    char stemText[16];
    std::snprintf(stemText, sizeof stemText, "ZUQ%05lu", static_cast<unsigned long>(*keptJob));
    const std::string stem = stemText, name = stem + ".SPL";
    std::error_code ec;
    if (!fs::is_regular_file(spool / name, ec)) {
        *why = "the job left no spool set " + name;
        return kExitFailed;
    }
    std::ifstream in(spool / name, std::ios::binary);
    std::vector<uint8_t> job(std::istreambuf_iterator<char>(in), {});
    if (!in.eof() && !in) {
        *why = "cannot read the job file " + name;
        return kExitFailed;
    }
    spoolinspect::ZeroDevmodeSecrets(&job);

    // A set already there stays as it is: this one would replace it.
    const fs::path out(dir);
    if (const std::string held = RecordedJobIn(dir); !held.empty()) {
        *why = dir + " already holds a recorded job (" + held + "); the new set is not copied";
        return kExitFailed;
    }
    fs::create_directories(out, ec);
    std::ofstream copy(out / name, std::ios::binary | std::ios::trunc);
    copy.write(reinterpret_cast<const char*>(job.data()), static_cast<std::streamsize>(job.size()));
    copy.close();
    ec.clear();
    if (copy && fs::exists(spool / stem, ec))
        fs::copy(spool / stem, out / stem, fs::copy_options::recursive, ec);
    if (!ec && fs::exists(spool / (stem + ".FON")))
        fs::copy_file(spool / (stem + ".FON"), out / (stem + ".FON"),
                      fs::copy_options::overwrite_existing, ec);
    if (!copy || ec) {
        *why = "cannot copy the spool set into " + dir + (ec ? ": " + ec.message() : "");
        return kExitFailed;
    }

    const auto read = [&out](const std::string& file, std::vector<uint8_t>* bytes) {
        std::error_code e;
        if (!fs::is_regular_file(out / file, e)) return false;
        std::ifstream f(out / file, std::ios::binary);
        bytes->assign(std::istreambuf_iterator<char>(f), {});
        return !f.bad();
    };
    const spoolinspect::SetReport report = spoolinspect::InspectSet(name, job, read);
    if (!report.ok) {
        *why = "the recorded set is malformed: " + report.errorFile + " at byte " +
               std::to_string(report.errorOffset) + ": expected " + report.error;
        return kExitFailed;
    }
    *jobFile = (out / name).string();
    return kExitOk;
}

}  // namespace drvprint
