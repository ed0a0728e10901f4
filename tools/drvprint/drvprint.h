// drvprint: prints enhanced metafiles through the graphics driver the way an
// application does, into a printer stream file. The parts the command is made
// of are here so that the tests can reach them without a job.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/drvprint/prompts.h"
#include "tools/drvprint/status_check.h"
#include "winplat/windows.h"

namespace drvprint {

struct Options {
    std::string model;                 // a sample model's name or a data file (.SPC)
    std::optional<WORD> graphicsMode;  // 0 vector, 1 raster
    std::optional<WORD> trueType;      // text of TrueType fonts: 0 outline, 2 bitmap, 4 graphics
    std::optional<bool> deviceFonts;   // the printer's own fonts may replace TrueType faces
    std::string fontMap;               // a font-map file the job's user has; empty: none
    std::string paper;                 // as given: A4, A3, Letter, Legal, ID
    std::optional<short> orientation;  // DMORIENT_*
    std::optional<short> copies;
    bool collate = false;
    std::optional<short> duplex;      // DMDUP_*
    std::optional<short> resolution;  // dots per inch
    std::optional<short> color;       // DMCOLOR_*
    // A DEVMODE a program hands the job (the wide form with the driver's
    // settings, as sheetshot writes it): the job starts from it in place of
    // the model's defaults, and the options change it.
    std::string devmodeFile;
    std::string documentName;  // empty: the first input's file name
    // Pages per sheet (2, 4, 6, 8, 9 or 16): the job is recorded for the
    // replay's imposition.
    std::optional<WORD> nup;
    std::optional<WORD> pageOrder;  // 0 across, 1 down, 2 down-rtl, 3 across-rtl
    std::optional<bool> border;
    std::optional<WORD> booklet;      // binding: 1 left, 2 right
    std::optional<WORD> bookletUnit;  // sheets per unit; 0 all
    // How pages per sheet or a booklet place a page of the other
    // orientation: 0 turned left, 1 turned right, 2 not turned.
    std::optional<WORD> mixedOrientation;
    std::optional<WORD> posterColumns, posterRows;
    std::optional<short> zoom;         // percent
    std::optional<WORD> zoomPosition;  // 0..8
    std::optional<short> fitTo;        // paper id
    bool reverseOrder = false;
    std::optional<WORD> copiesBy;  // 0 the printer, 1 the driver
    // Overlays, watermarks and covers.
    std::string makeOverlay;  // the overlay to make from the first page; nothing is printed
    std::string overlayFile;  // a .POL file printed with every chosen page
    std::optional<WORD> overlayPages, overlayLayer;
    std::string watermarkText;
    std::optional<LONG> watermarkSize, watermarkAngle, watermarkX, watermarkY;
    std::optional<COLORREF> watermarkColor;
    std::optional<WORD> watermarkStyle, watermarkFrame, watermarkPages, watermarkLayer;
    std::optional<WORD> frontCover, backCover;  // 0 blank, 1 printed
    std::string coverSource;                    // a source of the model; MPTRAY by default
    std::string output;
    // Record only, in place of `output`: the job's own spool set is copied
    // into this folder.
    std::string spoolSet;
    std::vector<std::string> inputs;
    // Pages (counted from 1) printed landscape whatever the job's
    // orientation: the DC is reset to landscape before each and back after.
    std::vector<int> landscapePages;
    PromptOptions prompts;  // --job-type, --ask, --ui-script
    StatusOptions status;   // --status-check, --printer-sim
    // A driver folder of the caller's own to register the job's printer on;
    // empty: a copy of the build's in the job's sandbox.
    std::string driverDir;
    // A sandbox of the caller's whose printer the job prints on, as its
    // user (its DEVMODE, units and the user's stored settings); kept as it
    // is. Empty: a printer of the job's own in a sandbox of its own.
    std::string root;
    std::string printer;  // the sandbox's printer by name; empty: its only one
    bool help = false;
};

// Exit codes of the command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

extern const char kUsage[];
// The usage in one line, which a usage error prints.
extern const char kSynopsis[];

// kExitOk, or kExitUsage with the reason in *why.
int ParseArgs(int argc, const char* const* argv, Options* options, std::string* why);

// The data file of a model option: a path that ends in ".SPC" as it is, else
// the sample model of that name in the driver folder. Empty when there is
// none, with the reason.
std::string FindDataFile(const std::string& model, const std::string& driverDir, std::string* why);

// Reads a whole data file and checks its header; empty with the reason when
// it is not a model data file.
std::vector<uint8_t> ReadDataFile(const std::string& path, std::string* why);

// The printer's DEVMODE (wide form with the driver's private part): the
// model's defaults, or the `handed` DEVMODE (wide form, checked by the
// caller), with the options put in and revised by the model library. An
// option whose value the model does not keep is not offered: empty, with
// the reason; so are copies that nothing would make and a hold job that
// would go out without an ID it asks for.
std::vector<uint8_t> BuildDevmode(const std::vector<uint8_t>& image, const Options& options,
                                  std::string* why, const std::vector<uint8_t>& handed = {});

// A DEVMODE file's bytes, checked as every tool checks one; empty with the
// reason when it cannot be read or is no DEVMODE of the driver.
std::vector<uint8_t> ReadDevmodeFile(const std::string& path, std::string* why);

// The pages: each input file, or a folder's ".emf" files in name order.
// Empty with the reason when an input is missing or a folder holds no page.
std::vector<std::string> ListPages(const std::vector<std::string>& inputs, std::string* why);

// Where a page's frame (hundredths of a millimetre from the paper's top-left
// corner, both corners inside) lands on a printer DC whose origin is the
// printable area's corner, at the DC's resolution: the same size and place
// on the paper.
RECT PagePlace(const RECTL& frame, int dpiX, int dpiY, int offsetX, int offsetY);

// Whether an overlay name (without ".POL") is one the overlay folder takes:
// 1 to 63 bytes, none of \ / * ? : . ; " < > |.
bool IsOverlayName(const std::string& name);

// Puts a font-map file's bytes where the driver looks for the model's font
// map: the per-user data folder of the model inside the current sandbox,
// under the name the model's module list gives. False with the reason.
bool InstallFontMap(const std::vector<uint8_t>& image, const std::vector<char>& bytes,
                    std::string* why);

// The optional units a job's printer has installed beyond what its
// registration gives it, as its administrator would have installed them.
struct PrinterUnits {
    bool duplex = false;                 // the model's optional duplex unit
    SHORT finisher = 0;                  // a finisher of the model (its id), 0 none
    bool punch = false, staple = false;  // the finisher's punch unit and stapler
};

// The units a job asks for: the duplex unit for --duplex long or short;
// with a DEVMODE file, also for its automatic two-sided sheets (a manual
// duplex needs no unit, and would turn automatic with one) and the finisher it
// names (`devmode`, wide form, as BuildDevmode gave it), with the punch unit
// and the stapler where it punches or staples.
PrinterUnits UnitsTheJobNeeds(const Options& o, const std::vector<uint8_t>& devmode);

// A printer DC over a model's data file: the printer is registered in the
// current sandbox under `printerName` with `devmode` as its DEVMODE (wide
// form with the driver's private part), with `units` installed in it. Null
// with the reason.
HDC OpenPrinterDC(const std::string& printerName, const std::string& dataFile,
                  const std::string& driverDir, const std::vector<uint8_t>& devmode,
                  std::string* why, const PrinterUnits& units = {});

// The settings of the job's DEVMODE (`devmode`, wide form, as BuildDevmode
// gave it for the model `spec`) that the printer DC does not keep (`kept`,
// the DEVMODE the DC's driver prints by): its
// configuration library applies the model's rules and the printer's
// installed units to every DC's DEVMODE (a printed back cover, for one, is
// blank on two-sided sheets). Those of --duplex, --front-cover, --back-cover,
// the layout, --reverse-order, --resolution and the job type; with a DEVMODE
// file also its staple, punch, output bin and department counter; the
// duplex, covers, layout, reverse order, watermark and overlay of the file
// or, on a sandbox's printer (options.root) without one, of the user's
// stored settings (whose two-sided sheets print as the rules turn them, and
// are named only as what rules another setting out). Each is named by its
// option (or as the file's, or the user's stored), with the unit it needs
// where a missing unit drops it, or with the setting of the job that rules
// it out (the first without which `dcKeeps` keeps it: "--watermark with
// --poster 2x2", "the user's stored reverse order with --nup 2"; without
// `dcKeeps`, or where no one setting does, "with the other options"), and
// where the user's stored settings are named, how to print anyway. Empty
// when the DC keeps them all. `held` is the DEVMODE the job started from
// (the file's or the user's stored, before the options): a layout option
// over its layout is taken away by putting its layout back, so that what
// the held layout brought with it (a booklet's saddle stitch) is named with
// the option that ruled it out.
// What a printer DC keeps of a DEVMODE (the job's, changed), in *kept; false
// when no DC could be made.
using DcKeeps = std::function<bool(const std::vector<uint8_t>& devmode, DriverDevmode* kept)>;
std::string OptionsTheDcDrops(const DriverDevmode& kept, const Options& o,
                              const std::vector<uint8_t>& devmode, const ModelSpecFile* spec,
                              const DcKeeps& dcKeeps = {}, const std::vector<uint8_t>& held = {});

// The printable area of a model's default paper as a job with these options
// (model, page mode, resolution) prints it: the DC's resolution, the area's
// offset from the paper's corner and its size, in dots. The printer is
// registered in the current sandbox, on its copy of `driverDir` (SANDBOX/driver)
// or on options.driverDir as it is. False with the reason.
struct PrintableArea {
    int dpiX = 0, dpiY = 0;
    LONG offsetX = 0, offsetY = 0, width = 0, height = 0;
};
bool MeasurePrintableArea(const Options& options, const std::string& driverDir, PrintableArea* area,
                          std::string* why);

// Registers the printer in a sandbox of its own (on its copy of `driverDir`,
// or on options.driverDir as it is), or with options.root takes the printer
// of that sandbox as it is (the job's own files in a folder of the job's
// there, removed after), prints every page and
// copies the job's printer stream to the output file (owner-only when the
// job may carry an ID, a password or a department code), or with `spoolSet`
// the recorded job's spool set into that folder (the replay library's export
// is then bound to a stand-in that keeps the set, for the rest of the
// process); a folder that already holds a recorded job is refused.
// kExitOk, kExitFailed or kExitUsage, with the reason in *why.
int Print(const Options& options, const std::string& driverDir, std::string* why);

// For the program, first of all: a standard stream the caller closed is
// opened on /dev/null, so that no file or pipe the job opens takes its
// number and gets what is printed to that stream; `-o -` on a closed
// standard output then fails the job, saying so.
void OpenClosedStandardStreams();

// For the program: a SIGHUP, SIGINT or SIGTERM parks the job's threads,
// ends the programs it started, then removes the job's sandbox (which holds
// the owner-only copy of the dialog script, IDs and all), or in a sandbox of
// the caller's the job's own folder there, and OUTPUT's new file before the
// process ends by that signal.
void RemoveSandboxOnSignals();

// The name of a recorded job's file or folder in a spool-set folder
// (ZUQnnnnn.SPL, ZUQnnnnn.FON, ZUQnnnnn), or "" when `dir` holds none.
std::string RecordedJobIn(const std::string& dir);

// The recording path's end: the job ended well, its replay having been
// handed the set of job `keptJob` (none: the job was not recorded), and that
// spool set in the current sandbox's spool folder of the model is copied
// into `dir` (the job file ZUQnnnnn.SPL with the DEVMODEs' user ID, box ID,
// password and department code zeroed, the page folder ZUQnnnnn, the font
// list ZUQnnnnn.FON), then checked as its replay would read it. A folder
// that already holds a recorded job is left as it is. kExitOk with the
// copied job file's path in *jobFile, else kExitFailed with the reason.
int CopySpoolSet(const std::vector<uint8_t>& image, std::optional<DWORD> keptJob,
                 const std::string& dir, std::string* jobFile, std::string* why);

}  // namespace drvprint
