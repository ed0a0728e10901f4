// The printer interface library's working state: the context that a sheet
// keeps from its start to its end, the working DEVMODE built for a printer
// (model defaults, revised with the printer's DEVMODE, then the caller's,
// matched against the spooler's forms), the check that the driver's files are
// there, and the DEVMODE copy rules between callers of different sizes.
#pragma once

#include "mdlspec/devmode.h"
#include "mdlspec/modelspec.h"
#include "pclscript/common/driverfiles.h"
#include "winplat/windows.h"
#include "winplat/winddiui.h"

namespace pclui {

// The library's module handle, kept by DllMain (strings, icon, callerModule).
extern HINSTANCE g_module;

inline constexpr DWORD kWorkingDevmodeSize = sizeof(DriverDevmode);  // 1280
inline constexpr WORD kSheetIconId = 64062;
inline constexpr UINT kIdsErrorCaption = 100;
inline constexpr UINT kIdsMissingFiles = 101;

struct PrinterInterfaceContext {
    PrinterInterfaceContext* self;
    HANDLE printer;
    HANDLE heap;
    DriverDevmode devmode;
    HMODULE uiLibrary;
    HMODULE modelLibrary;
    ModelSpecFile* image;
    PrinterInterfaceContext* selfEnd;
};

// Who asks for the file check.
enum CheckPurpose : int {
    kCheckConvert351 = 1,
    kCheckDocumentSheet = 4,
    kCheckDefaults = 6,
    kCheckDocumentEvents = 8,
};

PrinterInterfaceContext* CreatePrinterInterfaceContext(HANDLE printer, const DEVMODEW* input,
                                                       PROPSHEETUI_INFO* info,
                                                       DOCUMENTPROPERTYHEADER* header);
void ReleasePrinterInterfaceContext(PrinterInterfaceContext* context);
// True for a context this library made and has not released: both ends point
// at it. Reads nothing through a pointer that is not one.
bool IsValidContext(const PrinterInterfaceContext* context);

BOOL CheckDriverFiles(HANDLE printer, int purpose);
// The same check with the file names of either build.
BOOL CheckDriverFilesFor(HANDLE printer, int purpose, pclscript::DriverBuild build);
BOOL MakeDefaultDevmode(HANDLE printer, ModelSpecFile* image, DEVMODEW* out,
                        const WCHAR* deviceName);
BOOL ReviseDevmodeWith(ModelSpecFile* image, DEVMODEW* working, const DEVMODEW* input,
                       HANDLE printer);
int MatchSpoolerForm(HANDLE printer, DEVMODEW* dm, FORM_INFO_1W* out);
BOOL GetStandardPaperSize(HANDLE printer, SHORT paperId, SHORT* width, SHORT* length);
// The number of bytes copied, or -1. A DEVMODE of less than the header
// through dmDriverExtra (72 bytes) on either side is refused; reads stay
// within `from`'s dmSize + dmDriverExtra and writes within `to`'s.
int CopyDevmodeForSize(const DEVMODEW* from, DEVMODEW* to);
BOOL ReturnDevmodeToCaller(const DEVMODEW* working, const DEVMODEW* input, DEVMODEW* output);
// The same with the input's four size fields given: the sheet's result uses
// the input's sizes with a raised dmDriverExtra without writing the input.
BOOL ReturnDevmodeSized(const DEVMODEW* working, WORD inSize, WORD inSpec, WORD inExtra,
                        WORD inDriverVersion, DEVMODEW* output);
// The bytes ReturnDevmodeToCaller writes, `inputExtra` standing for the
// input's dmDriverExtra.
DWORD ReturnedDevmodeBytes(const DEVMODEW* working, const DEVMODEW* input, WORD inputExtra);
PRINTER_INFO_2W* GetPrinterInfo2(HANDLE printer);
DWORD QueryEnumLevel(HANDLE printer, HMODULE uiLibrary, HMODULE modelLibrary, ModelSpecFile* image,
                     WORD level, void* buffer, DWORD* cbBuffer, DWORD* count);
// The records of a level in a zero-filled global block; null on any failure.
void* FetchEnumLevel(HANDLE printer, HMODULE uiLibrary, HMODULE modelLibrary, ModelSpecFile* image,
                     WORD level, DWORD* cbBuffer, DWORD* count);
HMODULE LoadUiLibraryForPrinter(HANDLE printer);

// The UI library's exports this library calls by name.
typedef DWORD (*ReviseDevmodeFn)(HANDLE, ModelSpecFile*, const DEVMODEW*, DEVMODEW*, int);
typedef DWORD (*EnumPrinterInfoFn)(HANDLE, ModelSpecFile*, WORD, void*, DWORD*, DWORD*);
typedef DWORD (*GetPrinterInfoFn)(HANDLE, ModelSpecFile*, WORD, WORD, DWORD, void*, DWORD*, DWORD*);

// The sizes of the DEVMODE layouts this library converts between.
inline constexpr WORD kDevmodeSize320 = 188;
inline constexpr WORD kDevmodeSize400 = 212;
inline constexpr WORD kDevmodeSize401 = 220;
// The header through dmDriverExtra: less than this is not a DEVMODE.
inline constexpr WORD kDevmodeHeaderSize = 72;

}  // namespace pclui
