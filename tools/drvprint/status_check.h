// drvprint's printer-status options: --status-check turns on the check of
// the printer before the job; --printer-sim FILE is the simulated printer
// the maker's status libraries answer for (the printer's port LPT1:), whose
// calls are written back beside FILE. Kept apart from the other options.
#pragma once

#include <string>

#include "mdlspec/devmode.h"

namespace drvprint {

struct StatusOptions {
    bool check = false;      // --status-check
    std::string printerSim;  // host path of the printer file, or ""
    // The sandbox folder (a Windows path ending in '\') the printer file's
    // copy and the calls go in, as PromptOptions::jobFolder. Not an option.
    std::u16string jobFolder = u"C:\\";
};

// Consumes one of the status options at argv[i] (and its value); false when
// `arg` is none of them. On a usage error *why is set.
bool ParseStatusOption(int argc, const char* const* argv, int* i, StatusOptions* o,
                       std::string* why);

// After the revision: the check needs a model that offers it. False with the
// reason.
bool CheckStatusOptions(const StatusOptions& o, DriverDevmodeA* revised, std::string* why);

// The printer file can be read, once, into *text (a pipe gives its text
// only once) and describes a printer as the status libraries read one
// (before the job). False with what is wrong.
bool CheckPrinterSim(const StatusOptions& o, std::string* text, std::string* why);

// Puts `text` (what CheckPrinterSim read) into the job's folder as the
// printer file and names it by the setting outside.printer. False with the
// reason.
bool InstallPrinterSim(const StatusOptions& o, const std::string& text, std::string* why);

// The stand-ins' calls, beside the printer file as NAME.calls.json (NAME:
// the file's name without its extension). False with the reason.
bool SavePrinterCalls(const StatusOptions& o, std::string* why);

// Where SavePrinterCalls writes the calls of the printer file `file`.
std::string CallsPathFor(const std::string& file);

extern const char kStatusUsage[];

}  // namespace drvprint
