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
// (.copied-from); a copy without one was stopped part way by an older run and
// is made afresh, and a copy of another folder is refused.
//
// Without --root the sandbox is the one WINPLAT_ROOT names; a root that is
// not a folder is refused (exit 2) before anything is touched. A printer
// needs a driver folder that exists and a whole model data file in it; the
// commands that only read a sandbox refuse one that does not exist. One
// command per call; a refused one leaves the sandbox as it was, and SIGINT,
// SIGTERM and SIGHUP wait until a change is whole (SIGQUIT still ends it at
// once, for a library that hangs).
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mdlspec/modelspec.h"
#include "tools/testing/devmode_file.h"
#include "tools/testing/driver_folder.h"
#include "tools/testing/held_printer.h"
#include "tools/testing/open_sandbox.h"
#include "tools/testing/user_devmode.h"
#include "winplat/spooler_testing.h"
#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

const char kUsage[] =
    "usage: regprinter [--root DIR] --name NAME --driver-dir DIR --data-file FILE [options]\n"
    "       regprinter [--root DIR] --list | --remove NAME | --jobs NAME | --job-output ID\n"
    "       regprinter [--root DIR] --job-status ID | --upgrade NAME --driver-dir DIR\n"
    "Registers a printer in a sandbox (DIR, or WINPLAT_ROOT) for a driver folder\n"
    "and a model data file in it, lists and removes printers (with their jobs),\n"
    "tells where a job's output went, and moves a printer to a new driver folder\n"
    "that holds its data file, of its model. A printer of a model needs, in its\n"
    "driver folder, its graphics driver and its configuration, model, UI,\n"
    "resource, replay and compression libraries: a registration's folder and an\n"
    "upgrade's are checked for them alike. One command per call (registering,\n"
    "--name, is one); a refused registration or upgrade changes nothing, and\n"
    "one whose writes fail (a full disk) leaves no printer (exit 1, naming the\n"
    "cause). A sandbox its user may not read is refused naming the folder.\n"
    "A registration or an upgrade revises the user's settings: a sandbox whose\n"
    "settings file cannot be read whole (cut short, a line lost, overwritten)\n"
    "is refused before anything changes (exit 1, naming the file); the other\n"
    "commands leave such a file as it is and say so on standard error.\n"
    "NAME: 1 to 220 characters and at most 127 bytes in UTF-8 (the sandbox keeps\n"
    "a printer in a folder named after its name in hex), not blanks alone (the\n"
    "spaces beyond ASCII, U+00A0 or U+3000, and the invisible ones, U+200B, are\n"
    "blanks too); no comma, '!', control character or line separator (a newline,\n"
    "a tab, U+0085, U+2028).\n"
    "options: --driver-name N  --port P  --driver-file F  --config-file F\n"
    "         --help-file F  --dependent F...  --devmode FILE  --comment T\n"
    "         --location T  --admin USER...  --user USER...  --network  --replace\n"
    "         --hold-mismatched  --copy-driver (the printer is registered on the\n"
    "         sandbox's copy of the driver folder, DIR/driver, made when missing,\n"
    "         its modules copied too; a sandbox has one copy, of one folder)\n"
    "         --help\n"
    "--devmode FILE is the printer's DEVMODE with its private part: a file of\n"
    "dmSize + dmDriverExtra bytes; the IDs, password and department code it may\n"
    "hold are not kept. A model that ships profiles takes its first\n"
    "profile at set-up, over the file's settings (the printer's set-up asks so):\n"
    "what the profile sets, the printer prints by.\n";

int Usage(const std::string& why) {
    std::fprintf(stderr, "regprinter: %s\n%s", why.c_str(), kUsage);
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
// ("R4KTUC36.DLL"), as the platform finds it: the file itself or the shared
// library NAME.so it stands for, without regard to case.
bool HasModule(const std::filesystem::path& dir, const std::string& name) {
    const std::string want = Lower(name);
    const bool dll = want.size() > 4 && want.compare(want.size() - 4, 4, ".dll") == 0;
    const std::string so = dll ? want.substr(0, want.size() - 4) + ".so" : std::string();
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        std::error_code one;
        if (!e.is_regular_file(one)) continue;
        const std::string have = Lower(e.path().filename().string());
        if (have == want || (dll && have == so)) return true;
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
// UI and resource libraries its model data names, the replay library and
// the compression library. Not the model data's whole module list: that
// names the maker's own libraries too, which no driver folder of ours
// holds. A registration's folder and an upgrade's are checked against this
// one list, whatever the printer's old folder holds; with the data file
// itself (checked on its own), it is what a printer needs. A data file that
// names no model (a bare header) prints nothing: only a configuration
// library its registration names is needed.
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
          {MODULE_RESOURCE_LIBRARY, "the resource library"}})
        if (const std::string name = ModuleOfKind(image, kind); !name.empty())
            needed.emplace_back(name, what);
    needed.emplace_back("R4KTEMA6.DLL", "the replay library");
    const std::string jbig2 = ModuleOfKind(image, MODULE_JBIG2_LIBRARY);
    needed.emplace_back(jbig2.empty() ? "QTZJBIG2.DLL" : jbig2, "the compression library");
    return needed;
}

// "" when driver folder `dir` holds every module a printer needs there
// (each with what it is to the printer), else the refusal naming the first
// it lacks: a registration's folder and an upgrade's are checked alike.
std::string WhyFolderLacks(const std::string& dir,
                           const std::vector<std::pair<std::string, std::string>>& modules) {
    for (const auto& [name, what] : modules)
        if (!HasModule(dir, name))
            return "the driver folder " + dir + " has no module " + name + " (" + what + ")";
    return {};
}

// The code points of a name in UTF-8, each with its bytes; empty when the
// name is no UTF-8 (the spooler's own check refuses it).
std::vector<std::pair<char32_t, std::string>> CodePoints(const std::string& name) {
    std::vector<std::pair<char32_t, std::string>> out;
    for (size_t i = 0; i < name.size();) {
        const auto b = static_cast<unsigned char>(name[i]);
        const size_t n = b < 0x80         ? 1
                         : (b >> 5) == 6  ? 2
                         : (b >> 4) == 14 ? 3
                         : (b >> 3) == 30 ? 4
                                          : 0;
        if (n == 0 || i + n > name.size()) return {};
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1f) : n == 3 ? (b & 0x0f) : (b & 0x07);
        for (size_t k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(name[i + k]);
            if ((t & 0xc0) != 0x80) return {};
            c = (c << 6) | (t & 0x3f);
        }
        out.emplace_back(c, name.substr(i, n));
        i += n;
    }
    return out;
}

// A character that breaks a line or is none to see: the C0 and C1 controls
// (U+0085 ends a line too) and DEL, and the line and paragraph separators.
bool BreaksOrControls(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

// A character that shows as nothing but room, or as nothing at all: the
// space separators (U+00A0, U+3000...) and the invisible format characters
// (zero-width spaces and joiners, direction marks, U+FEFF...).
bool ShowsAsBlank(char32_t c) {
    return c == 0x20 || c == 0xa0 || c == 0xad || c == 0x1680 || c == 0x180e ||
           (c >= 0x2000 && c <= 0x200f) || (c >= 0x202a && c <= 0x202f) ||
           (c >= 0x205f && c <= 0x2064) || (c >= 0x2066 && c <= 0x206f) || c == 0x3000 ||
           c == 0xfeff;
}

// A printer name as a message shows it: a control character as \n, \t or
// \xNN, a separator or a blank beyond ASCII as \uNNNN, so that the name
// stays on its line and what it holds can be told.
std::string Shown(const std::string& name) {
    const auto points = CodePoints(name);
    if (points.empty() && !name.empty()) return name;
    std::string out;
    for (const auto& [c, bytes] : points) {
        char hex[12];
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x80 && BreaksOrControls(c)) {
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
            out += hex;
        } else if (c >= 0x80 && (BreaksOrControls(c) || ShowsAsBlank(c))) {
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
            out += hex;
        } else {
            out += bytes;
        }
    }
    return out;
}

// What makes a name no printer's beyond the spooler's own rules, one rule
// for ASCII and beyond: a control character or a line separator (it would
// split the name over --list's lines), or nothing but blanks, which no user
// can tell from another blank name. "" when neither.
std::string WhyNameUnlisted(const std::string& name) {
    const auto points = CodePoints(name);
    for (const auto& [c, bytes] : points)
        if (BreaksOrControls(c))
            return "invalid printer name \"" + Shown(name) +
                   "\" (no control characters or line separators: a newline or a tab would "
                   "split it over --list's lines)";
    if (!points.empty() && std::all_of(points.begin(), points.end(),
                                       [](const auto& p) { return ShowsAsBlank(p.first); }))
        return "invalid printer name \"" + Shown(name) +
               "\" (a name of blanks alone names nothing)";
    return {};
}

// What --copy-driver registers on: SANDBOX/driver, a copy of one driver
// folder, whole or absent. A copy is made in a folder beside it and renamed
// into place with a note of the folder it is of; a signal or a full disk
// meanwhile leaves no SANDBOX/driver for the next registration to take.
const char kCopyNote[] = ".copied-from";

std::string ReadNote(const std::filesystem::path& copy) {
    std::ifstream f(copy / kCopyNote, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

bool WriteNote(const std::filesystem::path& copy, const std::string& from) {
    const std::filesystem::path tmp = copy / (std::string(kCopyNote) + ".tmp");
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!(f << from << '\n') || !f.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, copy / kCopyNote, ec);
    return !ec;
}

// The first regular file of `from` that `copy` lacks or holds with another
// size ("" when none): a copy is whole when it has them all. A data file or
// profile a printer's initialisation rewrote counts by its name alone.
std::string MissingFrom(const std::filesystem::path& from, const std::filesystem::path& copy,
                        bool sizesToo) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(from, ec)) {
        std::error_code one;
        if (!e.is_regular_file(one)) continue;
        const fs::path mine = copy / e.path().filename();
        if (!fs::is_regular_file(mine, one)) return e.path().filename().string();
        if (sizesToo && fs::file_size(mine, one) != e.file_size(one))
            return e.path().filename().string();
    }
    return ec ? from.string() : std::string();
}

// For a copy made by an older regprinter, without a note: the first of its
// files that shows it is not (part of) a copy of `from` ("" when none): a
// file `from` lacks, or a module that is not the same file (linked) or the
// same bytes as `from`'s.
std::string ForeignTo(const std::filesystem::path& from, const std::filesystem::path& copy) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(copy, ec)) {
        std::error_code one;
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file(one) || name == kCopyNote) continue;
        const fs::path theirs = from / name;
        if (!fs::is_regular_file(theirs, one)) return name;
        if (!drvfolder::IsExecutableImage(e.path()) || fs::equivalent(theirs, e.path(), one))
            continue;
        std::ifstream a(e.path(), std::ios::binary), b(theirs, std::ios::binary);
        if (!std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                        std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>()))
            return name;
    }
    return ec ? copy.string() : std::string();
}

// An older regprinter linked the modules of its copy to the folder's own:
// each such file is replaced by a copy of it (made beside, renamed over), so
// that a change of the sandbox's files stays there. The first that cannot
// be, or "".
std::string CopyLinkedFiles(const std::filesystem::path& from, const std::filesystem::path& copy) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(copy, ec)) {
        std::error_code one;
        const fs::path theirs = from / e.path().filename();
        if (!e.is_regular_file(one) || !fs::equivalent(theirs, e.path(), one)) continue;
        const fs::path part = e.path().string() + ".part-" + std::to_string(::getpid());
        if (!fs::copy_file(theirs, part, fs::copy_options::overwrite_existing, one) ||
            fs::file_size(part, one) != fs::file_size(theirs, one)) {
            fs::remove(part, one);
            return e.path().filename().string();
        }
        fs::rename(part, e.path(), one);
        if (one) {
            fs::remove(part, one);
            return e.path().filename().string();
        }
    }
    return ec ? copy.string() : std::string();
}

// Folders beside the copy left by a run that was killed (its process is gone).
void RemoveStaleParts(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root, ec)) {
        const std::string n = e.path().filename().string();
        std::string pid;
        if (n.rfind("driver.part-", 0) == 0)
            pid = n.substr(12);
        else if (n.rfind("driver.old-", 0) == 0)
            pid = n.substr(11);
        if (pid.empty() || pid.size() > 9 ||
            pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (::kill(static_cast<pid_t>(std::stol(pid)), 0) == 0 || errno != ESRCH) continue;
        std::error_code one;
        fs::remove_all(e.path(), one);
    }
}

// Makes SANDBOX/driver a whole copy of `from` (canonical): in a folder beside
// it, checked, noted, then renamed into place; `replace` exchanges it for the
// incomplete copy there. Returns "" or why not.
std::string MakeCopy(const std::filesystem::path& root, const std::string& from, bool replace) {
    namespace fs = std::filesystem;
    const fs::path own = root / "driver";
    const fs::path part = root / ("driver.part-" + std::to_string(::getpid()));
    std::error_code ec;
    RemoveStaleParts(root);
    fs::remove_all(part, ec);
    std::string why;
    if (drvfolder::CopyDriverFolder(from, part.string(), false).empty())
        why = "cannot copy the driver folder " + from;
    else if (const std::string lost = MissingFrom(from, part, true); !lost.empty())
        why = "cannot copy the driver folder " + from + " (" + lost + " was not copied whole)";
    else if (!WriteNote(part, from))
        why = "cannot copy the driver folder " + from + " (its note cannot be written)";
    if (!why.empty()) {
        fs::remove_all(part, ec);
        return why;
    }
    if (!replace) {
        if (::rename(part.c_str(), own.c_str()) == 0) return {};
        const int err = errno;
        fs::remove_all(part, ec);
        // Another registration made it meanwhile: the caller looks at its note.
        if (err == EEXIST || err == ENOTEMPTY) return {};
        return "cannot copy the driver folder " + from + " (" + std::strerror(err) + ")";
    }
    // The old folder and the new change places in one step where the file
    // system can; otherwise the old one is moved aside first.
    if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, own.c_str(), RENAME_EXCHANGE) == 0) {
        fs::remove_all(part, ec);
        return {};
    }
    const fs::path old = root / ("driver.old-" + std::to_string(::getpid()));
    if (::rename(own.c_str(), old.c_str()) != 0 || ::rename(part.c_str(), own.c_str()) != 0) {
        const int err = errno;
        if (!fs::exists(own, ec)) fs::rename(old, own, ec);
        fs::remove_all(part, ec);
        return "cannot replace the incomplete copy " + own.string() + " (" + std::strerror(err) +
               ")";
    }
    fs::remove_all(old, ec);
    return {};
}

// The sandbox's copy of driver folder `from` to register on, made when
// missing or incomplete; "" with `why` when it cannot be had.
std::string OwnCopy(const std::string& root, const std::string& given, std::string* why) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string from = fs::canonical(given, ec).string();
    if (ec) {
        *why = "driver folder not found: " + given;
        return {};
    }
    const fs::path own = fs::path(root) / "driver";
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!fs::is_directory(own, ec)) {
            if (fs::exists(own, ec)) {
                *why = own.string() +
                       " is not a folder: the sandbox's copy of the driver "
                       "folder cannot be made there";
                return {};
            }
            *why = MakeCopy(root, from, false);
            if (!why->empty()) return {};
            continue;  // read back the note of what is there now
        }
        const std::string of = ReadNote(own);
        if (of == from) {
            if (const std::string shared = CopyLinkedFiles(from, own); !shared.empty()) {
                *why = "cannot copy " + shared + " into the sandbox's copy of the driver folder (" +
                       own.string() + "), which shares it with " + from;
                return {};
            }
            return own.string();
        }
        if (!of.empty()) {
            *why = "the sandbox's copy of the driver folder (" + own.string() + ") is of " + of +
                   ", not of " + from + ": give --driver-dir " + of +
                   ", or use another sandbox for this folder";
            return {};
        }
        // Made by an older regprinter, without a note: of this folder when
        // every file there is one of its files.
        if (const std::string foreign = ForeignTo(from, own); !foreign.empty()) {
            *why = "the sandbox's copy of the driver folder (" + own.string() +
                   ") is of another folder, not of " + from + " (" + foreign +
                   " is not one of its files): use another sandbox for this folder";
            return {};
        }
        const std::string lacked = MissingFrom(from, own, false);
        if (lacked.empty()) {
            // Whole: kept, with what its printers' initialisation wrote there.
            if (const std::string shared = CopyLinkedFiles(from, own); !shared.empty()) {
                *why = "cannot copy " + shared + " into the sandbox's copy of the driver folder (" +
                       own.string() + "), which shares it with " + from;
                return {};
            }
            if (!WriteNote(own, from)) {
                *why = "cannot write " + (own / kCopyNote).string();
                return {};
            }
            return own.string();
        }
        // A copy stopped part way: the printers registered on it could not
        // load their driver; a whole one takes its place.
        std::fprintf(stderr,
                     "regprinter: the sandbox's copy of the driver folder (%s) was incomplete "
                     "(it lacked %s, as a copy stopped part way does): made afresh\n",
                     own.c_str(), lacked.c_str());
        *why = MakeCopy(root, from, true);
        if (!why->empty()) return {};
    }
    if (ReadNote(own) == from) return own.string();
    *why = "cannot copy the driver folder " + from;
    return {};
}

// Termination signals wait while the sandbox changes, so that a copy, a
// registration or an upgrade is whole or absent; one that came meanwhile
// ends the process when the change is done.
class HoldSignals {
  public:
    HoldSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~HoldSignals() {
        std::fflush(stdout);
        sigprocmask(SIG_SETMASK, &old_, nullptr);
    }
    HoldSignals(const HoldSignals&) = delete;
    HoldSignals& operator=(const HoldSignals&) = delete;

  private:
    sigset_t old_;
};

// The sandbox's top-level entries before a registration, so that one refused
// after the sandbox was touched leaves it as it was: what the call made there
// (c/ of a new sandbox, the copy of the driver folder) is removed again.
struct SandboxBefore {
    std::string root;
    bool existed = false;
    std::filesystem::path made;  // the outermost folder a new sandbox makes
    std::vector<std::string> entries;

    explicit SandboxBefore(const std::string& r) : root(r) {
        namespace fs = std::filesystem;
        std::error_code ec;
        existed = fs::is_directory(root, ec);
        if (!existed) {
            made = fs::absolute(root, ec).lexically_normal();
            while (made.has_parent_path() && made.parent_path() != made &&
                   !fs::exists(made.parent_path(), ec))
                made = made.parent_path();
            return;
        }
        for (const auto& e : fs::directory_iterator(root, ec))
            entries.push_back(e.path().filename().string());
    }
    void Restore() const {
        std::error_code ec;
        if (!existed) {
            if (!made.empty()) std::filesystem::remove_all(made, ec);
            return;
        }
        for (const auto& e : std::filesystem::directory_iterator(root, ec)) {
            const std::string name = e.path().filename().string();
            if (std::find(entries.begin(), entries.end(), name) == entries.end()) {
                std::error_code one;
                std::filesystem::remove_all(e.path(), one);
            }
        }
    }
};

// Whether the sandbox has a printer of that name (names compare as the
// spooler compares them).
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
        return p ? winplat::test::HostPathOf(std::u16string(reinterpret_cast<const char16_t*>(p)))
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

// The printer keeps the model it was registered for among its data, so
// that an upgrade refuses another model's data file when the old folder,
// and the data file in it, are gone.
const char16_t kModelValue[] = u"RegisteredModel";

// 0, or the error of a write that failed. A printer the current user may
// not change (--admin names others) is left without the note.
DWORD RecordModel(const std::string& printer, const std::string& model) {
    if (model.empty()) return 0;
    std::u16string w = std::filesystem::path(printer).u16string();
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    if (!OpenPrinterW(w.data(), &h, &all)) return 0;
    std::u16string value = kModelValue;
    const std::u16string text = std::filesystem::path(model).u16string();
    const DWORD err = SetPrinterDataW(h, value.data(), REG_SZ,
                                      reinterpret_cast<LPBYTE>(const_cast<char16_t*>(text.c_str())),
                                      static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    ClosePrinter(h);
    return err;
}

// The model a printer was registered for; "" when it kept none.
std::string RegisteredModel(const std::string& printer) {
    std::u16string w = std::filesystem::path(printer).u16string();
    HANDLE h = nullptr;
    if (printer.empty() || !OpenPrinterW(w.data(), &h, nullptr)) return {};
    std::u16string value = kModelValue;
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
    if (DWORD err = winplat::test::CheckSandboxRoot(root))
        return Usage(winplat::test::WhyNotASandboxRoot(root, err));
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
        if (const std::string bad = WhyNameUnlisted(setup.name); !bad.empty()) return Refuse(bad);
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
                return Refuse(
                    "invalid printer name \"" + setup.name +
                    "\" (1 to 220 characters and at most " +
                    (setup.name.size() > 127
                         ? "127 bytes in UTF-8, not " + std::to_string(setup.name.size()) + "; "
                         : std::string("127 bytes in UTF-8; ")) +
                    "no comma or '!', a backslash only in a connection's \\\\server\\queue)");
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
    const HoldSignals held;
    const SandboxBefore before(root);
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
    if (registering && windowsPath) {
        const std::string data = winplat::test::HostPathOf(std::filesystem::path(d).u16string());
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
    if (copyDriver && registering) {
        // Made once per sandbox: its printers share it, as printers of one
        // driver share its installed files, and what an earlier printer's
        // initialisation wrote there stays.
        std::string why;
        const std::string own = OwnCopy(winplat::test::SandboxRoot(), setup.driverDir, &why);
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
            std::fprintf(stderr, "regprinter: no printer \"%s\"\n", arg.c_str());
            return 1;
        }
        return 0;
    }
    if (command == "--jobs") {
        if (!PrinterKnown(arg)) return Refuse("no printer \"" + arg + "\"");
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
        if (err == ERROR_INVALID_PRINTER_NAME) return Refuse("no printer \"" + arg + "\"");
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
        const std::string heldModel =
            held.empty() ? RegisteredModel(arg) : heldprinter::ModelNameOf(held);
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
        err = sp::UpgradePrinter(arg, setup.driverDir);
        if (err == ERROR_INVALID_PRINTER_NAME) return Refuse("no printer \"" + arg + "\"");
        if (err) return Refuse("cannot upgrade (error " + std::to_string(err) + ")");
        return 0;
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
    DWORD err = sp::RegisterPrinter(setup);
    if (!err) {
        err = RecordModel(setup.name, heldprinter::ModelNameOf(image));
        if (err) sp::RemovePrinter(setup.name);
    }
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
        // A write that failed (a full disk): the printer is not there, and
        // the cause is named in the system's words.
        const char* cause = err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL
                                ? std::strerror(ENOSPC)
                            : err == ERROR_ACCESS_DENIED ? std::strerror(EACCES)
                            : err == ERROR_WRITE_FAULT   ? std::strerror(EIO)
                                                         : nullptr;
        std::fprintf(stderr,
                     "regprinter: cannot register \"%s\": the printer's files could not be "
                     "written in the sandbox %s (%s%serror %u); no printer was left\n",
                     setup.name.c_str(), root.c_str(), cause ? cause : "", cause ? ", " : "", err);
        return 1;
    }
    return 0;
}
