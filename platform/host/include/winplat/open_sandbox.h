// The one step every tool takes to open a user's sandbox (--root): the
// sandbox is one its user can read, what a killed print left there is
// cleared, and its settings are whole. Settings partly lost would print a
// secure job as an ordinary one, or be rewritten without what was lost:
// a tool that changes settings refuses them before it changes anything; a
// tool that only reads them leaves them as they are and says so.
#pragma once

#include <string>
#include <vector>

#ifndef WINPLAT_CXX
#define WINPLAT_CXX __attribute__((visibility("default")))
#endif

namespace opensandbox {

enum class Use {
    kReports,  // lists or reports: damaged settings are only warned of
    kChanges,  // may store settings (they stay as they are but for its change):
               // damaged settings are refused
    kUses,     // prints by the user's settings or shows and stores them, the
               // IDs and password among them: damaged settings are refused, and
               // so are settings sealed with a key this account cannot open
};

enum class Refusal {
    kNone,
    kNoSandbox,     // the root cannot be a sandbox (a file, a path through one)
    kUnreadable,    // its user may not read it: "FOLDER: Permission denied"
    kSetting,       // a setting the tool was given is refused
    kDamaged,       // its settings cannot be read whole (a file, a protected value)
    kOtherAccount,  // its protected settings are sealed with a key this account cannot open
};

struct Opened {
    Refusal refusal = Refusal::kNone;
    std::string why;      // the refusal's words
    std::string warning;  // for standard error: the settings a reader left damaged
};

// Opens `root` for a tool of this use: makes it the process's sandbox, with
// its own configuration and then `settings` (the tool's "key = value"
// lines, a user of its own among them), and checks it as above. `stopped`
// words what the tool did not do ("nothing was printed"), for the refusal of
// settings it cannot use; `ownUser`, how the tool gives an account a user of
// its own, for the refusal of another account's sealed settings or settings
// file. A refusal
// comes before anything in the sandbox is changed (but for a registering
// tool's making the sandbox itself).
WINPLAT_CXX Opened Open(const std::string& root, Use use, const std::string& stopped,
                        const std::vector<std::string>& settings = {},
                        const std::string& ownUser = "");

// Why this account could not store what a printing preferences sheet's OK
// stores for the sandbox's user on `printer` (the job information and the
// user's own DEVMODE, both in the user's settings): "FOLDER: Permission
// denied" for the folder it may not write; "" when it may. Checked before
// the sheet opens, so that an OK never stores one without the other.
WINPLAT_CXX std::string WhyCannotStoreUserSettings(const std::string& printer);

// The user's settings file as it was, put back when what an OK stored
// could not be stored whole: a sheet's OK writes the job information there
// before the DEVMODE is stored, and one without the other is neither what
// the user had nor what the user chose.
class WINPLAT_CXX SettingsFileKept {
  public:
    SettingsFileKept();
    ~SettingsFileKept();
    SettingsFileKept(const SettingsFileKept&) = delete;
    SettingsFileKept& operator=(const SettingsFileKept&) = delete;
    // Puts it back (whole, through a file beside it and a rename, as the
    // registry writes it; removed when there was none): true when it is.
    bool PutBack() const;

  private:
    std::string file_;
    bool there_ = false;
    std::string bytes_;
};

}  // namespace opensandbox
