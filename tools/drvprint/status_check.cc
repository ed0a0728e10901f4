/*
 * Carries a simulated printer into a print job and its call log back out, and switches on the
 * model's own printer check. The text CheckPrinterSim reads is what InstallPrinterSim writes into
 * the job's folder, so the caller must keep it between the two. SavePrinterCalls comes after the
 * job, while that folder still exists. With no printer file named, these three steps succeed and
 * touch nothing.
 */
#include "tools/drvprint/status_check.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "printer_check.h"
#include "tools/drvprint/host_files.h"
#include "winplat/host.h"

namespace drvprint {

namespace fs = std::filesystem;

const char kStatusUsage[] =
    "Printer status: --status-check checks the printer before the job (models\n"
    "that offer it; others: exit 2); its questions are message boxes, answered\n"
    "No unless --ui-script answers them, and a job stopped there leaves OUTPUT\n"
    "empty and exits 1. --printer-sim FILE is the printer the maker's status\n"
    "libraries answer for on the port LPT1: (platform/outside/status/README.md;\n"
    "unreadable, over 16 MB, or no printer description: exit 2 saying what is\n"
    "wrong); their calls are written beside FILE as NAME.calls.json (when that\n"
    "cannot be written the job is printed all the same, with a warning).\n";

namespace {

// No setting here carries the second name: SavePrinterCalls simply expects the log there, beside
// the printer file's copy.
constexpr char16_t kSandboxPrinter[] = u"outside-printer.json";
constexpr char16_t kSandboxCalls[] = u"outside-printer.calls.json";

}  // namespace

// Only the last extension goes: "sim/lp.v2.json" gives "sim/lp.v2.calls.json". Files that differ
// only in that extension share one log.
std::string CallsPathFor(const std::string& file) {
    const fs::path p(file);
    return (p.parent_path() / (p.stem().string() + ".calls.json")).string();
}

// True means the argument was one of these, even when its value is missing, so the caller must
// look at *why as well.
bool ParseStatusOption(int argc, const char* const* argv, int* i, StatusOptions* o,
                       std::string* why) {
    const std::string a = argv[*i];
    if (a == "--status-check") {
        o->check = true;
        return true;
    }
    if (a != "--printer-sim") return false;
    // An empty value counts as missing, because an empty printerSim means "no option" to the later
    // steps.
    if (*i + 1 >= argc || std::string(argv[*i + 1]).empty()) {
        *why = "--printer-sim needs a file";
        return true;
    }
    // Leaves *i on the value, the last argument consumed; a repeated option replaces the earlier
    // file.
    o->printerSim = argv[++*i];
    return true;
}

// Without the option printerStatusCheck stays as the DEVMODE brought it; it is not cleared.
bool CheckStatusOptions(const StatusOptions& o, DriverDevmodeA* revised, std::string* why) {
    if (!o.check) return true;
    if (!(revised->priv.modelFeatures3 & MF3_PRIOR_CHECK)) {
        *why = "the model does not offer --status-check";
        return false;
    }
    revised->priv.printerStatusCheck = 1;
    return true;
}

bool CheckPrinterSim(const StatusOptions& o, std::string* text, std::string* why) {
    std::string wrong, cause;
    if (o.printerSim.empty()) return true;
    if (!ReadWhole(o.printerSim, text, &cause)) {
        *why = "cannot read the printer file " + o.printerSim + ": " + cause;
        return false;
    }
    // The status libraries would each find such a file unreadable and let
    // the job go unchecked; the user's own file is refused here, once.
    if (!outside::sim::CheckPrinterText(*text, &wrong)) {
        *why = "the printer file " + o.printerSim + " is no printer description: " + wrong;
        return false;
    }
    return true;
}

bool InstallPrinterSim(const StatusOptions& o, const std::string& text, std::string* why) {
    if (o.printerSim.empty()) return true;
    // The copy is written before the setting names it. The file name is appended directly, hence
    // the folder's closing '\'.
    if (!WriteWhole(winplat::host::HostPathOf(o.jobFolder + kSandboxPrinter), text)) {
        *why = "cannot copy the printer file into the job's sandbox";
        return false;
    }
    // The setting takes the Windows path, such as C:\outside-printer.json, where the write above
    // needed the host path.
    if (!winplat::host::ApplySettings(
            "outside.printer=" + fs::path(o.jobFolder + kSandboxPrinter).string() + "\n")) {
        *why = "the platform refused the printer file's setting";
        return false;
    }
    return true;
}

bool SavePrinterCalls(const StatusOptions& o, std::string* why) {
    if (o.printerSim.empty()) return true;
    return CopyLogBack(winplat::host::HostPathOf(o.jobFolder + kSandboxCalls),
                       CallsPathFor(o.printerSim), "the status libraries' calls", why);
}

}  // namespace drvprint
