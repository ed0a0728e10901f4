// The spooler's C++ surface for a program that runs the platform on a host
// (a tool): registering, upgrading and removing a printer for a driver
// folder and a data file, the turn for changing printers, the jobs a print
// made and what a killed one left, and the words for a printer that cannot
// be reached. Not part of the Windows seam: deliverables never call these.
// Tests name them too; what only tests call (steps, faults, forms) is in
// winplat/spooler_testing.h. The on-disk layout is described in
// winplat/winspool.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "winplat/windef.h"

#ifndef WINPLAT_CXX
#define WINPLAT_CXX __attribute__((visibility("default")))
#endif

namespace winplat::spooler {

// Strings are UTF-8.
struct PrinterSetup {
    std::string name;  // "Office Mono", or "\\server\queue" for a connection
    std::string port = "LPT1:";
    std::string driverName;  // "" : the printer's name
    // Host folder holding the driver's files; it is mounted as the Windows
    // driver folder when the printer is opened. "" : the sandbox's own driver
    // folder.
    std::string driverDir;
    std::string driverFile = "R4KTGC36.DLL";  // the graphics driver
    std::string configFile = "R4KTUC36.DLL";  // the printer interface library
    std::string helpFile;                     // file name in the driver folder, or ""
    std::vector<std::string> dependentFiles;  // file names in the driver folder
    // The driver data file: a bare file name in the driver folder, a Windows
    // path, or a host path (copied into the sandbox when the sandbox cannot
    // reach it).
    std::string dataFile;
    std::string comment, location, shareName;
    DWORD attributes = 0x40;       // PRINTER_ATTRIBUTE_LOCAL
    std::vector<uint8_t> devmode;  // the printer's DEVMODEW with its private part, or empty
    // User names ("*": everyone). Administrators may change the printer;
    // users may print. Empty administrators: the current user.
    std::vector<std::string> administrators;
    std::vector<std::string> users = {"*"};
    // Printer data (REG_SZ, name and text in UTF-8) the printer holds from
    // its registration on, before its driver initialises it.
    std::vector<std::pair<std::string, std::string>> textData;
    // Replace a printer of the same name: it is set aside whole until the new
    // one is, and comes back when the new one cannot be made.
    bool replace = false;
};

// Registers the printer in the current sandbox, as an installation does: the
// printer's configuration library, when it has one, gives a printer without a
// DEVMODE the driver's defaults (DrvConvertDevMode, CDM_DRIVER_DEFAULT) and
// then hears PRINTER_EVENT_INITIALIZE. Returns 0 or a Windows error
// (ERROR_INVALID_PRINTER_NAME, ERROR_PRINTER_ALREADY_EXISTS,
// ERROR_INVALID_PARAMETER for a DEVMODE whose sizes do not add up,
// ERROR_FILE_NOT_FOUND for a data file that cannot be copied, the error of
// a write of the printer's files that failed, its initialisation's too, in
// which case no printer is left: ERROR_DISK_FULL, ...).
WINPLAT_CXX DWORD RegisterPrinter(const PrinterSetup& setup);
// What RegisterPrinter refuses before it looks at the sandbox, without
// touching it (a tool checks a printer before it makes a sandbox): 0,
// ERROR_INVALID_PRINTER_NAME (a name WhyPrinterNameRefused refuses),
// ERROR_INVALID_PARAMETER (a DEVMODE whose sizes
// do not add up) or ERROR_PATH_NOT_FOUND (a driver folder that is not there).
WINPLAT_CXX DWORD CheckPrinterSetup(const PrinterSetup& setup);
// Why no printer may be registered under `name` (UTF-8), in the words a tool
// refuses it with: "invalid printer name \"NAME\" (WHY)", the name shown with
// its controls and its blanks and invisible characters beyond ASCII escaped
// (\n, \u0085, \u200B); "" when one may. Refused: bytes that are no UTF-8, a
// control character or a line separator, a direction override or isolate,
// blanks alone, a character that draws nothing (a zero-width space or
// joiner, U+2060 to U+2064, U+FEFF, a soft hyphen...), characters not in
// Unicode's composed form NFC (a letter and a combining mark where one
// character stands for both: it would list as the composed name, and the
// refusal gives that form), a blank at either end, and beyond those what the spooler cannot keep: 1
// to 220 characters, at most 127 bytes in UTF-8 lower-cased (the sandbox keeps a printer in a
// folder named after its name in hex), no comma or '!', a backslash only in
// a connection's "\\server\queue". Every registration (RegisterPrinter)
// keeps this rule; printers registered before it are opened as they are.
WINPLAT_CXX std::string WhyPrinterNameRefused(const std::string& name);
// Removes the printer and its jobs with their output, as the spooler does
// when a printer is deleted (a job still being written is marked for
// deletion and goes when its writer ends it). False for an unknown printer.
WINPLAT_CXX bool RemovePrinter(const std::string& name);
// Moves a printer to the driver files of another host folder, as a driver
// upgrade does, and calls DrvUpgradePrinter level 1 of the new configuration
// library with the old driver folder. 0, ERROR_INVALID_PRINTER_NAME,
// ERROR_PATH_NOT_FOUND, or ERROR_FILE_NOT_FOUND when the folder lacks the
// printer's data file (the printer keeps its driver); the library's answer
// does not undo the upgrade.
WINPLAT_CXX DWORD UpgradePrinter(const std::string& name, const std::string& driverDir);
// The host file the printer's data file would be on the driver files of
// `driverDir` (a data file of its own outside the driver folder stays where
// it is), for a caller that checks it before an upgrade: 0, or the errors of
// UpgradePrinter.
WINPLAT_CXX DWORD DataFileForDriver(const std::string& name, const std::string& driverDir,
                                    std::string* hostPath);
WINPLAT_CXX std::vector<std::string> PrinterNames();
// The sandbox's turn for changing printers is an flock on its folder, held
// by a process that registers, replaces, upgrades or removes a printer
// (regprinter) from before it looks at the sandbox until its change is
// whole or given up. A process that opens or lists printers while another
// replaces or installs one waits for that turn (taken shared) and reads the
// printer whole; one that holds the turn says so here, so that its own
// calls never wait for it.
WINPLAT_CXX void NotePrinterTurnHeld(bool held);
// The folder of sandbox `root` whose flock is the gate before the turn: a
// change holds it alone from before it waits for the turn until the turn is
// its own, and a print passes it shared on its way to the turn, so that a
// print that starts while a change waits waits behind the change.
WINPLAT_CXX std::string TurnGateFolder(const std::string& root);
// A process that reads a printer over many calls (finds it, opens it, reads
// its and its user's DEVMODE, loads its driver, prints) holds the turn
// shared for the while, so that every call reads one printer: a
// registration, replace, upgrade or removal waits until it lets go, and it
// waits for one under way. The descriptor that holds it (-1 where this
// process holds the turn itself, or the sandbox cannot be opened); closing
// it lets go. A print hears no signal while it waits: it has changed
// nothing yet.
WINPLAT_CXX int HoldPrinterTurnShared();
WINPLAT_CXX void LetGoPrinterTurn(int fd);
class PrinterTurnShared {
  public:
    PrinterTurnShared() : fd_(HoldPrinterTurnShared()) {}
    ~PrinterTurnShared() { LetGoPrinterTurn(fd_); }
    PrinterTurnShared(const PrinterTurnShared&) = delete;
    PrinterTurnShared& operator=(const PrinterTurnShared&) = delete;

  private:
    int fd_;
};
// Whether another process holds the turn for a change (a registration,
// replace, upgrade or removal), or waits for it: a tool says so before it
// waits.
WINPLAT_CXX bool PrinterTurnTakenElsewhere();
// Why the printer of the sandbox `root` cannot be printed on or asked: the
// host folder it was registered on is gone, named with the mend ("" for an
// unknown printer, one on the sandbox's own driver folder, or one whose
// folder is there).
WINPLAT_CXX std::string WhyPrinterDriverFolderGone(const std::string& root,
                                                   const std::string& printerName);
// Why the printer of the sandbox `root` is not printed on or asked: its
// driver folder, or a file in it, belongs to an account other than root,
// this one or the sandbox's owner, or others than its owner may write it,
// so that another account may have put its own code there; named with its
// owner or mode and the mend ("" for an unknown printer or one whose
// folder is not there, or may be loaded from).
WINPLAT_CXX std::string WhyPrinterDriverNotTrusted(const std::string& root,
                                                   const std::string& printerName);
// Why no printer is registered on, upgraded to or loaded from the host
// driver folder `folder`: the folder, or a file in it, belongs to an account
// other than root, this one or the sandbox's owner, or others than its
// owner may write it; named with its owner or mode and the mend ("" when it
// may be loaded from, or is no folder).
WINPLAT_CXX std::string WhyDriverFolderNotTrusted(const std::string& folder);
// Why this process may not read the current sandbox's printers or jobs:
// "FOLDER: Permission denied" for the first folder it may not read (the
// sandbox, the spooler's, a printer's), "" when it may. PrinterNames and
// PrinterJobs pass such a folder over; a tool that lists them says this
// instead of listing nothing.
WINPLAT_CXX std::string WhyPrintersUnreadable();
// Why this process could not store its user's own DEVMODE of the printer
// (SetPrinterW level 9), which is kept in the user's settings file:
// "FOLDER: Permission denied" for the folder it would write; "" when it
// could, or there is no such printer.
WINPLAT_CXX std::string WhyUserDevmodeUnwritable(const std::string& printerName);
// Why the user's DEVMODE of the printer that a print would read may hold
// what another account put there: a copy in the printer's folder (where
// earlier builds kept it, read while the user's settings hold none) that
// another account owns or others may write, named with its owner or mode
// and the mend; "" when there is none such. Every tool that reads the
// user's DEVMODE refuses it, as the settings file is refused.
WINPLAT_CXX std::string WhyUserDevmodeNotOwn(const std::string& printerName);
// Host path of the file a job's output went to ("" for an unknown job).
WINPLAT_CXX std::string JobOutputPath(DWORD jobId);
// The job ids of a printer, oldest first.
WINPLAT_CXX std::vector<DWORD> PrinterJobs(const std::string& printerName);
// The jobs this process starts (StartDocPrinter), for a program that prints
// beside others on one printer and must tell its own jobs from theirs:
// JobsStartedMark() before it prints, then JobsStartedSince(mark) gives the
// ids of the jobs started after that mark, oldest first (the process's last
// 16 are known). DropJobsStartedSince(mark) takes those jobs out of the
// queue, finished or not, with their record, DEVMODE and own output (what
// DOC_INFO_1 named stays): it is for a process stopped part way by a signal,
// and allocates nothing and takes no lock, so that it can run while the
// process's other threads are parked wherever they were.
WINPLAT_CXX uint64_t JobsStartedMark();
WINPLAT_CXX std::vector<DWORD> JobsStartedSince(uint64_t mark);
WINPLAT_CXX void DropJobsStartedSince(uint64_t mark);
// A job is held by the process that writes it, from StartDocPrinter to its
// end (EndDocPrinter, AbortPrinter, or the process's end): an flock on its
// lock file, which the kernel drops with the process. A process that takes
// its jobs' output after they end (a tool that writes it to a file) keeps
// holding the jobs it ends while HoldJobsPastTheirEnd(true) is in force;
// HoldJobsPastTheirEnd(false) lets go of them, to stay in the queue.
WINPLAT_CXX void HoldJobsPastTheirEnd(bool hold);
// A folder of one print's own files (the copy of a script with the IDs it
// types, a printer file) made in the sandbox's host folder `parent` (its C:
// folder, the one place RemoveStoppedPrints looks for it), named
// `prefix` ("drvprint-", the one name the spooler gives such a folder) and six
// more characters, owner-only, and held by this process as a job is until
// ReleasePrintFolder (after the caller removed it) or the process's end. ""
// with errno's cause when it cannot be made (EINVAL for another prefix).
WINPLAT_CXX std::string MakePrintFolder(const std::string& parent, const std::string& prefix);
WINPLAT_CXX void ReleasePrintFolder(const std::string& folder);
// Removes from the current sandbox what a print stopped without its end (its
// process killed) left: each job whose holder is gone, its stream cut or its
// output never taken, with its files (a file DOC_INFO_1 named stays), and
// each print folder whose holder is gone, with what it holds (found by its
// name in the sandbox's C: folder, removed without following a link; only
// where the spooler's own record names it, of a print folder's name and
// holding its full path). A job still being written that nobody ever held
// (its writer was gone before jobs were held) goes too, and so does a
// printer whose registration was stopped before the printer was whole (its
// process gone), with the keys its installation noted making in the current
// user's settings (one another user installed stays for that user's tools). Nothing a running
// process holds is touched, nor anything reached through a link. A tool
// calls it when it opens a sandbox of the user's. "" when done; a sandbox
// whose spooler folders (spooler/ and its jobs, folders, replaced and
// printers) are links is refused: nothing is removed, and the words name them.
WINPLAT_CXX std::string RemoveStoppedPrints();
// Whether two printer names (UTF-8) name one printer, as the spooler folds a
// name for its store (names that differ in case only, beyond ASCII too, are
// one); a name that is no UTF-8 names none.
WINPLAT_CXX bool SamePrinterName(const std::string& a, const std::string& b);
// A job's status word and status text (UTF-8); false for an unknown job.
WINPLAT_CXX bool JobStatus(DWORD jobId, DWORD* status, std::string* text);
}  // namespace winplat::spooler
