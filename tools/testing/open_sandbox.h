// The one step every tool takes to open a user's sandbox (--root): the
// sandbox is one its user can read, what a killed print left there is
// cleared, and its settings are whole. Settings partly lost would print a
// secure job as an ordinary one, or be rewritten without what was lost:
// a tool that changes settings refuses them before it changes anything; a
// tool that only reads them leaves them as they are and says so.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "winplat/spooler_testing.h"
#include "winplat/testing.h"

namespace opensandbox {

enum class Use {
    kReports,          // lists or reports: a damaged settings file is only warned of
    kPrintsOrChanges,  // prints by the settings or may store some: it is refused
};

enum class Refusal {
    kNone,
    kNoSandbox,   // the root cannot be a sandbox (a file, a path through one)
    kUnreadable,  // its user may not read it: "FOLDER: Permission denied"
    kSetting,     // a setting the tool was given is refused
    kDamaged,     // its settings cannot be read whole, and the tool would write them
};

struct Opened {
    Refusal refusal = Refusal::kNone;
    std::string why;      // the refusal's words
    std::string warning;  // for standard error: the settings a reader left damaged
};

// What keeps this process from reading the sandbox `root` (a folder there,
// or one of its own): "FOLDER: <the system's words>", "" when it may read it
// or it is not there yet. The folders a tool reads before it knows what the
// sandbox holds, outermost first: the root, its configuration file, then the
// spooler's folders and each printer's.
inline std::string WhyUnreadable(const std::string& root) {
    std::error_code ec;
    if (!std::filesystem::exists(root, ec) && !ec) return {};
    if (::access(root.c_str(), R_OK | X_OK) != 0) return root + ": " + std::strerror(errno);
    const std::string conf = root + "/winplat.conf";
    if (::access(conf.c_str(), R_OK) != 0 && errno != ENOENT)
        return conf + ": " + std::strerror(errno);
    return {};
}

// Opens `root` for a tool of this use: makes it the process's sandbox, with
// its own configuration and then `settings` (the tool's "key = value"
// lines, a user of its own among them), and checks it as above. `stopped`
// words what the tool did not do ("nothing was printed"), for the refusal of
// a damaged settings file. A refusal comes before anything in the sandbox
// is changed (but for a registering tool's making the sandbox itself).
inline Opened Open(const std::string& root, Use use, const std::string& stopped,
                   const std::vector<std::string>& settings = {}) {
    Opened o;
    if (DWORD err = winplat::test::CheckSandboxRoot(root)) {
        o.refusal = Refusal::kNoSandbox;
        o.why = winplat::test::WhyNotASandboxRoot(root, err);
        return o;
    }
    if (std::string why = WhyUnreadable(root); !why.empty()) {
        o.refusal = Refusal::kUnreadable;
        o.why = "cannot read the sandbox " + root + ": " + why;
        return o;
    }
    if (DWORD err = winplat::test::SetSandboxRoot(root)) {
        o.refusal = Refusal::kNoSandbox;
        o.why = winplat::test::WhyNotASandboxRoot(root, err);
        return o;
    }
    // A sandbox whose printers its user may not read is not one without
    // printers.
    if (std::string why = winplat::spooler::WhyPrintersUnreadable(); !why.empty()) {
        o.refusal = Refusal::kUnreadable;
        o.why = "cannot read the sandbox " + root + ": " + why;
        return o;
    }
    winplat::test::ResetEnvironment();  // the sandbox's own configuration
    for (const std::string& line : settings)
        if (!winplat::test::ApplySettings(line)) {
            o.refusal = Refusal::kSetting;
            o.why = "refused setting: " + line;
            return o;
        }
    // What a print killed there left (a job with a cut stream, a print's
    // folder with its script's copy) goes before this tool starts.
    winplat::spooler::RemoveStoppedPrints();
    // (A sandbox without settings yet gets no folder of them made here.)
    std::error_code ec;
    if (!std::filesystem::exists(root + "/registry", ec) && !ec) return o;
    const std::vector<winplat::test::DamagedHive> damaged = winplat::test::DamagedHives();
    if (damaged.empty()) return o;
    const std::string what = winplat::test::WhyHiveDamaged(damaged.front());
    if (use == Use::kPrintsOrChanges) {
        o.refusal = Refusal::kDamaged;
        o.why = what + ": " + stopped +
                "; restore the file, or move it aside to start without the settings it held";
    } else {
        o.warning = "warning: " + what +
                    "; it was left as it is: restore the file, or move it aside to start "
                    "without the settings it held";
    }
    return o;
}

}  // namespace opensandbox
