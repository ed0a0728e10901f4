// Spooler-private pieces shared by its sources: the on-disk
// records of printers and jobs, and the printer data store.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winplat/spooler_testing.h"
#include "winplat/windows.h"
#include "winplat/winspool.h"
#include "internal/settings.h"
#include "internal/text.h"

namespace winplat::spool {

// Names, text and the current user come from the platform's shared helpers
// (internal/text.h, internal/settings.h), so a printer or user name compares
// and folds exactly as it does in the file system and the registry.

// ---- Key/value files ----------------------------------------------------------
using Conf = std::map<std::string, std::string>;
std::string SerializeConf(const Conf& conf);
Conf ParseConf(std::string_view text);
std::string JoinList(const std::vector<std::u16string>& items);
std::vector<std::u16string> SplitList(std::string_view text);
DWORD ParseDword(const Conf& c, const char* key, DWORD dflt);
std::u16string ConfW(const Conf& c, const char* key);

// ---- Files ------------------------------------------------------------------
std::string SpoolDir();  // created on first use
std::string PrinterDir(std::u16string_view name);
// A printer is being installed while its folder holds the note "installing"
// (with the installing process's id, for people to read), which that process
// holds an flock on: the printer is there for that process (its
// configuration library opens it) and for others meanwhile. Once the lock is
// let go with the note left (the kernel lets go of it when the process
// ends), the installation was stopped part way and the printer is not there.
// Only a note of the printer folder's owner counts. The keys the
// installation makes in its user's settings are noted beside the note, so
// that they go with such a printer.
DWORD BeginInstalling(std::u16string_view name);
// The first write into the folder of printer `name`, which this process
// installs, that failed since BeginInstalling, else the error of a registry
// commit of this process that failed since then (0: none), whoever asked for
// it.
DWORD InstallationWriteError(std::u16string_view name);
void EndInstalling(std::u16string_view name);
bool InstallationStopped(const std::string& printerDir);
// A printer being replaced is set aside whole (under SpoolLock) until its
// successor is whole: then dropped, or brought back when the successor
// cannot be made. The folder it is set aside in is held by an flock while
// the replacement runs: one a killed process set aside comes back when the
// next process of the same account clears what stopped prints left
// (RemoveStoppedPrints).
DWORD SetPrinterAside(std::u16string_view name);
void BringPrinterBack(std::u16string_view name);
void DropPrinterSetAside(std::u16string_view name);
// Waits, when another live process is replacing or installing printer
// `name` (any printer for ""), until the sandbox's turn for changing
// printers is let go, so that the printer is read whole. Never in a thread
// that holds SpoolLock, nor in a process that holds the turn itself
// (winplat::spooler::NotePrinterTurnHeld).
void WaitWhileChangedElsewhere(std::u16string_view name);
// Takes the cross-process lock for changes; released on destruction.
class SpoolLock {
  public:
    SpoolLock();
    ~SpoolLock();
    SpoolLock(const SpoolLock&) = delete;
    SpoolLock& operator=(const SpoolLock&) = delete;

  private:
    int fd_ = -1;
};
bool ReadFile(const std::string& path, std::string& out);
DWORD WriteFile(const std::string& path, std::string_view data);  // atomic; 0 or an error

// A DEVMODE's bytes are sane: the header is present and dmSize +
// dmDriverExtra is exactly the length.
bool ValidDevmode(std::string_view bytes);
// The length of a caller's DEVMODE (dmSize + dmDriverExtra), 0 when its
// dmSize is too small to hold the header.
size_t DevmodeLength(const DEVMODEW* dm);

// ---- Printers ---------------------------------------------------------------
struct Printer {
    std::u16string name, port, driverName, comment, location, shareName;
    std::u16string sepFile, printProcessor = u"WinPrint", datatype = u"RAW", parameters;
    std::string driverDir;  // host folder, "" for the sandbox's driver folder
    std::u16string driverFile, configFile, helpFile,
        dataFile;  // dataFile: a Windows path or a bare name
    std::vector<std::u16string> dependentFiles;
    DWORD attributes = PRINTER_ATTRIBUTE_LOCAL, priority = 1, defaultPriority = 1, status = 0;
    std::vector<std::u16string> administrators, users;
    DWORD dsAction = DSPRINT_UNPUBLISH;
    DWORD dsUpdates = 0;
};
std::optional<Printer> LoadPrinter(std::u16string_view name);
DWORD SavePrinter(const Printer& p);
// DEVMODE files: empty string when absent or unusable.
std::string LoadPrinterDevmode(std::u16string_view name);
DWORD SavePrinterDevmode(std::u16string_view name, std::string_view dm);  // empty removes
// The current user's own DEVMODE of printer `name` (level 9), kept in the
// user's settings; one in the printer's folder (users/<key>.dm), where
// earlier builds kept it, is read while there is none there and it is this
// account's own, and moved by the next store.
std::string LoadUserDevmode(std::u16string_view name);
DWORD SaveUserDevmode(std::u16string_view name, std::string_view dm);
std::string EarlierUserDevmodePath(std::u16string_view name);
bool UserDevmodeWithSettings(std::u16string_view name);
// Why the earlier copy may hold what another account put there ("" when
// it is this account's own, or not there).
std::string WhyEarlierUserDevmodeNotOwn(std::u16string_view name);

// Windows path of the printer's driver folder (mounting its host folder when
// the sandbox cannot reach it), without a trailing backslash.
std::u16string DriverFolderOf(const Printer& p);
std::u16string DataFilePathOf(const Printer& p);

// ---- Printer data -------------------------------------------------------------
struct DataValue {
    std::u16string name;
    DWORD type = 0;
    std::string data;
};
std::vector<DataValue> LoadPrinterData(std::u16string_view printer);
DWORD SavePrinterData(std::u16string_view printer, const std::vector<DataValue>& values);

// ---- Forms --------------------------------------------------------------------
std::vector<spooler::Form> CurrentForms();

// ---- Jobs ---------------------------------------------------------------------
struct Job {
    DWORD id = 0;
    std::u16string printer, machine, user, notifyName, datatype = u"RAW",
                                                       printProcessor = u"WinPrint";
    std::u16string parameters, driverName, statusText;
    std::optional<std::u16string> document;
    DWORD status = 0, priority = DEF_PRIORITY, position = 1, totalPages = 0, pagesPrinted = 0,
          size = 0;
    SYSTEMTIME submitted{};
    std::string output;  // host path of the output file
    bool ownOutput = true;
};
std::string JobsDir();
std::optional<Job> LoadJob(DWORD id);
DWORD SaveJob(const Job& job);
void RemoveJob(const Job& job);
std::string LoadJobDevmode(DWORD id);
DWORD SaveJobDevmode(DWORD id, std::string_view dm);
DWORD NextJobId();  // under SpoolLock
// Keeps `id` among the jobs this process started (JobsStartedSince), before
// any of its files is made.
void NoteJobStarted(DWORD id);
// A job is held by the process writing it: an flock on its lock file
// (jobs/<id>.lock), which the kernel drops when the process ends, so that
// the job of a process killed part way is told from one still being written.
// HoldJob takes it, under SpoolLock, before the job's record is made: the
// lock's descriptor, or -1 with errno's cause. EndJobHold lets go of it,
// under SpoolLock, once the job ended (kept held past its end while this
// process asked for that: HoldJobsPastTheirEnd).
int HoldJob(DWORD id);
void EndJobHold(DWORD id, int fd);

// ---- Faults -----------------------------------------------------------------
// How many of `want` bytes a job write may do; sets `error` when it must fail
// after them and `shortOk` when stopping short is a success.
DWORD JobWriteAllowance(DWORD want, DWORD& error);
// The error an EndDocPrinter call is refused with (0: none); each refusal
// uses up one of those asked for.
DWORD JobEndRefusal();

}  // namespace winplat::spool
