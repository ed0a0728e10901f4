// drvprint's print-time prompt options: --job-type and --ask put the job
// type and the questions asked at print time into the job's DEVMODE; with
// --ui-script a script file answers the prompts' dialogs (the platform's
// window system reads it in the prompt program's process). Kept apart from
// the rest of the command so that the options of other features do not
// meet these.
//
// No option carries an ID, a password or a code: they come from the script
// only, which is copied into the job's sandbox readable by its owner alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mdlspec/devmode.h"

namespace drvprint {

struct PromptOptions {
    std::optional<WORD> jobType;  // 0 none .. 5 confidential
    bool askIds = false;          // the job type's IDs at print time
    bool askDept = false;         // the department ID at print time
    bool askUser = false;         // the user name (refused: no prompt takes it)
    bool askJob = false;          // the job name (refused: no prompt takes it)
    std::string uiScript;         // host path of the script file, or ""
};

// Consumes one of the prompt options at argv[i] (and its value); false when
// `arg` is none of them. On a usage error *why is set.
bool ParsePromptOption(int argc, const char* const* argv, int* i, PromptOptions* o,
                       std::string* why);

// The --job-type value of a job type ("" for none of them).
const char* JobTypeName(WORD type);

// Puts the options into the ANSI DEVMODE before the model's revision.
void ApplyPromptOptions(const PromptOptions& o, DriverDevmodeA* asked);

// After the revision: refuses what the model does not offer (a job type it
// replaced or does not offer; the IDs of a job type that asks none at print
// time; the names, which no prompt takes). The asked job type's flags and
// the ask bits go into the revised DEVMODE. False with the reason.
bool CheckPromptOptions(const PromptOptions& o, const ModelSpecFile* spec, DriverDevmodeA* revised,
                        std::string* why);

// The script file, checked as the window system will read it: false with
// the reason when it cannot be read or is not a script.
bool CheckUiScript(const std::string& path, std::string* why);

// Sets up the job's sandbox for prompts: unattended answers (dialogs
// cancelled, message boxes No) and, with a script, its owner-only copy
// C:\ui.script named by the setting ui.script. False with the reason.
bool InstallUiScript(const PromptOptions& o, std::string* why);

// With --ask dept, tells the printer's installation that its department
// counter is installed, as the model's installer does: a printer installed
// without it has no counter and prints without asking. False with the
// reason.
bool InstallDeptCounter(const PromptOptions& o, const ModelSpecFile* spec, std::string* why);

// Copies the history of the job's prompts beside the script file
// (NAME.history.json for NAME.json or NAME). False with the reason.
bool SaveUiHistory(const PromptOptions& o, std::string* why);

extern const char kPromptUsage[];

}  // namespace drvprint
