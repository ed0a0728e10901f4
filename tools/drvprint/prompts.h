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
#include <vector>

#include "mdlspec/devmode.h"

namespace drvprint {

struct PromptOptions {
    std::optional<WORD> jobType;  // 0 none .. 5 confidential
    bool askIds = false;          // the job type's IDs at print time
    bool askDept = false;         // the department ID at print time
    bool askUser = false;         // the user name (refused: no prompt takes it)
    bool askJob = false;          // the job name (refused: no prompt takes it)
    std::string uiScript;         // host path of the script file, or ""
    // The sandbox folder (a Windows path ending in '\') the script's copy
    // and its history go in: the drive's root of a sandbox of the job's own,
    // the job's own folder in a sandbox of the caller's. Not an option.
    std::u16string jobFolder = u"C:\\";
};

// Consumes one of the prompt options at argv[i] (and its value); false when
// `arg` is none of them. On a usage error *why is set.
bool ParsePromptOption(int argc, const char* const* argv, int* i, PromptOptions* o,
                       std::string* why);

// The model's answer to one question (its first call with no buffer gives
// the size, the second the answer), in an aligned block of *size bytes;
// empty, and *size 0, when it is absent.
std::vector<uint64_t> ModelAnswer(const ModelSpecFile* spec, WORD id, WORD index, DWORD selector,
                                  DWORD* size);

// The --job-type value of a job type ("" for none of them).
const char* JobTypeName(WORD type);

// Puts the options into the ANSI DEVMODE before the model's revision.
void ApplyPromptOptions(const PromptOptions& o, DriverDevmodeA* asked);

// After the revision: refuses what the model does not offer (a job type it
// replaced or does not offer; the IDs of a job type that asks none at print
// time; the names, which no prompt takes). The asked job type's flags and
// the ask bits go into the revised DEVMODE. A secret that a DEVMODE file
// brought masked (asterisks of its length, as sheetshot writes it) is
// emptied. The job type may come from a DEVMODE file (`fromFile`). False
// with the reason.
bool CheckPromptOptions(const PromptOptions& o, const ModelSpecFile* spec, DriverDevmodeA* revised,
                        std::string* why, bool fromFile = false);

// Given the private part of the printer DC's DEVMODE (the job's settings as
// the driver will print them, its IDs those the driver took): why a hold
// job that `label` asks for would send an ID or a password its type asks for
// empty, not being asked at print time; "" when it would not. A type the
// model never asks at print time takes them only from its user's stored
// settings: `sandboxPrinter` says the job prints on a printer of the
// caller's sandbox (whose user may have stored them), not on one of its own.
std::string HoldFieldsSentEmpty(const ModelSpecFile* spec, const PrivateDevmode& dc,
                                const std::string& label, bool sandboxPrinter = false);

// Given the same: why a job with the department counter on would send no
// department ID, not being asked at print time (a DEVMODE file gave one,
// which the driver does not take); "" when it would not.
std::string DeptCodeNotSent(const ModelSpecFile* spec, const PrivateDevmode& dc);

// Given the private part of the DC's DEVMODE of a printer of the caller's
// sandbox, whose driver asks at print time what its user's stored settings
// ask (the Job Type page's "Input when printing"), whatever a program asks:
// why --ask asks for something those settings do not ask; "" when it asks
// nothing beyond them.
std::string AskBeyondStoredSettings(const PromptOptions& o, const ModelSpecFile* spec,
                                    const PrivateDevmode& dc, const std::string& printer);

// What the job type needs installed that a printer may lack (its model
// record's units: "a hard disk", ...), or "" when it names none.
std::string JobTypeUnits(const ModelSpecFile* spec, WORD type);

// The script file, read once into *text (a pipe gives its text only once)
// and checked as the window system will read it: false with the reason
// when it cannot be read or is not a script.
bool CheckUiScript(const std::string& path, std::string* text, std::string* why);

// Sets up the job's sandbox for prompts: unattended answers (dialogs
// cancelled, message boxes No) and the setting ui.script naming ui.script in
// the job's folder: with a script, its owner-only copy, holding *text (what
// CheckUiScript read; *text is wiped then); without one, a script that
// answers nothing, so that the window system still keeps the history of
// what was shown. False with the reason.
bool InstallUiScript(const PromptOptions& o, std::string* text, std::string* why);

// With --ask dept, or a job whose DEVMODE has the department counter on
// (`counterOn`), tells the printer's installation that its department
// counter is installed, as the model's installer does: a printer installed
// without it has no counter and prints without asking. False with the
// reason.
bool InstallDeptCounter(const PromptOptions& o, const ModelSpecFile* spec, std::string* why,
                        bool counterOn = false);

// Copies the history of the job's prompts beside the script file
// (NAME.history.json for NAME.json or NAME), never through a link there; a
// file there that is no history is moved aside to NAME.history.json.unreadable
// (or .unreadable.2, ... beside those kept before) first. False with the
// reason.
bool SaveUiHistory(const PromptOptions& o, std::string* why);

// Where SaveUiHistory writes the history of the script `script`.
std::string HistoryPathFor(const std::string& script);

// After a job that sent nothing: the caption of the prompt whose Cancel
// stopped it, as the job's history of modal windows has it; "" when no
// prompt did (a check's question answered No, say) or the history says
// nothing. `lastMessage`, when given, gets the last message that prompt
// showed before it was cancelled (an answer it refused, say), on one line;
// "" when it showed none.
std::string CancelledPrompt(const PromptOptions& o, std::string* lastMessage = nullptr);

// After a job the driver did not end: the last question the job's history
// has answered No (or cancelled), as `"TEXT" (CAPTION)` on one line; "" when
// none was.
std::string DeclinedQuestion(const PromptOptions& o);

extern const char kPromptUsage[];

}  // namespace drvprint
