// A property sheet of the UI library over a model, for tests and tools: a
// sandbox with a driver folder of its own (a copy of the build's, its
// modules linked, so that the shipped files a printer's initialisation
// rewrites, the localisation cache and any file a test adds stay its own), a
// printer of a sample model or of a given data file, printer data, settings,
// a help file and a port, its sheet opened as a program opens it
// (DocumentPropertiesW or PrinterProperties, modeless) through the printer
// interface library the printer names.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "uispec/shared/prop_page_params.h"
#include "winplat/testing.h"
#include "winplat/ui_testing.h"

namespace uispec::testing {

struct ModelSheetOptions {
    // A sample model of the build's driver folder ("LX4535") or a data file
    // path ("x/y.SPC").
    std::string model = "LX4535";
    // Data file bytes instead (a description changed and compiled by a test).
    std::vector<uint8_t> modelBytes;
    winplat::test::ui::SheetKind kind = winplat::test::ui::SheetKind::kPrintingPreferences;
    std::vector<uint8_t> devmodeIn;  // printing preferences: pdmIn
    // fMode of the printing preferences (0: the host's default; DM_IN_BUFFER
    // is added when there is a DEVMODE); printer properties: DPS_NOPERMISSION
    // opens them as a user who may not administer the printer.
    DWORD mode = 0;
    // Printing preferences over a printer handle that may also administer
    // the printer (a program's own handle); otherwise one that only uses it.
    bool administer = false;
    std::string printerName = "Office Printer";
    std::string driverName;  // "": the printer's name
    std::string port = "LPT1:";
    // Files laid into the driver folder besides the build's files: host
    // path -> file name.
    std::vector<std::pair<std::string, std::string>> driverFiles;
    std::string helpFile = "R4KT.CHM";  // the driver's help file name ("": none)
    // The driver's dependent files (file names in the driver folder).
    std::vector<std::string> dependentFiles;
    // Files laid into the model's per-user data folder (made when missing):
    // host path -> file name.
    std::vector<std::pair<std::string, std::string>> userFiles;
    // Times of last write of files in the driver folder (seconds since 1970,
    // UTC): file name -> time. Each becomes a file of its own first, so a
    // build's module linked there keeps its own time.
    std::vector<std::pair<std::string, int64_t>> fileTimes;
    std::vector<std::string> settings;  // "key = value" lines of the platform
    // The printer holds the DEVMODE the driver's installation and the
    // printer's initialisation left (the first shipped profile applied);
    // this changes that DEVMODE, as the printer's administrator may, before
    // any sheet opens. Empty: none.
    std::function<void(std::vector<uint8_t>&)> editPrinterDevmode;
    // The build's files to leave out of the driver folder: a module by its
    // name ("R4KTRCA6"), any other file by its file name ("J5XECAC.BMP").
    std::vector<std::string> without;
    // Opened later by Open() (a test that changes the sandbox first).
    bool deferOpen = false;
    // Called at each Open with the sheet's window once its own controls are
    // made, before its first page is made and shown: a test puts windows of
    // its own into the sheet, as a program that holds the sheet inside its
    // own window does. Empty: none.
    std::function<void(HWND sheet)> beforeFirstPage;
    // The host folder of the build's driver folder.
    std::string buildDriverDir;
    // An existing sandbox root to use and keep ("": a temporary one). One
    // whose registry cannot be read whole (winplat::test::DamagedHives) is
    // refused.
    std::string root;
    // A printer of printerName the sandbox holds already is opened as a
    // program opens it, as it is: its driver folder, data file, DEVMODE,
    // installed units and printer data stay (driverFiles, without,
    // dependentFiles and fileTimes, which change its registration or its
    // driver folder, are refused). `model`, when not empty, must be the
    // printer's model. Only a sandbox without that printer gets one
    // registered.
    bool openHeld = false;
};

class ModelSheet {
  public:
    explicit ModelSheet(const ModelSheetOptions& options);
    ~ModelSheet();
    ModelSheet(const ModelSheet&) = delete;
    ModelSheet& operator=(const ModelSheet&) = delete;

    // Opens the sheet; a sheet that was closed is opened anew.
    bool Open();
    // The printing preferences' pdmIn for the next Open.
    void SetDevmodeIn(std::vector<uint8_t> devmode) { options_.devmodeIn = std::move(devmode); }
    // The printer's DEVMODE as the spooler keeps it (empty: none).
    std::vector<uint8_t> PrinterDevmode() const;
    // Whether the printer was registered or opened (the error when not).
    bool Ready() const { return error_.empty(); }
    // Whether the printer was one the sandbox held already (openHeld).
    bool Held() const { return held_; }
    const std::string& Error() const { return error_; }
    winplat::test::ui::PrinterSheet& Sheet() { return *sheet_; }
    bool Opened() const { return sheet_ && sheet_->Opened(); }
    // OK, then the sheet is closed.
    bool Ok();
    // The DEVMODE the sheet gave: pdmOut for printing preferences (what the
    // program receives), else the printer's DEVMODE as the spooler keeps it.
    std::vector<uint8_t> Devmode() const;
    const std::string& DriverDir() const { return driverDir_; }
    const std::string& Root() const { return root_; }
    HANDLE Printer() const { return printer_; }
    const std::u16string& PrinterName() const { return printerName_; }

  private:
    // openHeld: opens the sandbox's printer of that name; false when it has
    // none (or on an error, in error_). Its data file's bytes in *image.
    bool OpenHeldPrinter(std::vector<uint8_t>* image);
    // The user files laid into the model's per-user folder; false on an
    // error, in error_.
    bool LayUserFiles(const std::vector<uint8_t>& image);
    // The test's edit of the printer's DEVMODE, then the sheet opened unless
    // deferred.
    void Finish();

    ModelSheetOptions options_;
    bool held_ = false;
    std::unique_ptr<winplat::test::ScopedSandbox> box_;
    std::string root_, driverDir_, error_;
    std::u16string printerName_;
    HANDLE printer_ = nullptr;
    std::unique_ptr<winplat::test::ui::PrinterSheet> sheet_;
};

// Called at each Open, when the printer interface library adds its sheet's
// first page, with a parameter block for the test's own use (the sheet's
// printer, header, host function and handle; a working DEVMODE of the
// harness's own): a test makes a context of its own or adds pages in front
// of the sheet's. Empty: none.
void SetBeforePages(std::function<void(const PropPageParams&)> hook);

// The DEVMODE's fields that differ between two DEVMODEs, by name, in layout
// order ("dmPaperSize", "priv.layoutMode", ...).
std::vector<std::string> ChangedFields(const std::vector<uint8_t>& a,
                                       const std::vector<uint8_t>& b);
// "field value" lines of the named fields, the job secrets as their length
// in '*'.
std::string DescribeDevmode(const std::vector<uint8_t>& devmode);
// The DEVMODE with each job secret replaced by as many '*' as it had
// characters (the rest of its field zero), for files a person may read.
std::vector<uint8_t> MaskSecrets(std::vector<uint8_t> devmode);

}  // namespace uispec::testing
