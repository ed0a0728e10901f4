// Finding, reading and loading the driver's files: the model's driver data
// file through the printer's driver information, the other libraries of the
// driver named by that file's module list, read-only file views and the text
// conversions between the ANSI code page and UTF-16. The graphics driver, the
// UI library, the printer interface library and the replay library share it.
//
// Paths are wide strings of at most kMaxPath characters with the terminator.
// ReadDriverDataFile and GetDriverInfo2 return global allocations that the
// caller frees with GlobalFree; module handles are freed with FreeLibrary.
#pragma once

#include "core/drv_target.h"
#include "mdlspec/modelspec.h"
#include "winplat/windows.h"

namespace pclscript {

inline constexpr int kMaxPath = 260;

// The two builds of the driver package. A few file names differ between them;
// the functions that give those names take the build as an argument, so that
// the tests of one build check the answers of both.
using DriverBuild = drv::Target;
inline constexpr DriverBuild kThisBuild = drv::kBuildTarget;

// The fixed file names and model keys of a build.
struct BuildFileNames {
    const WCHAR* graphicsDriver;    // the graphics driver
    const WCHAR* printerInterface;  // the printer interface library (string tables)
    const WCHAR* replayLibrary;     // the EMF replay library
    const WCHAR* replayProgram;     // the outside replay program
    DWORD platformKey;              // key of the build's platform-flags record
    DWORD statusKinds[3];           // module kinds of the port-information,
                                    // pre-check and department-code libraries
};
const BuildFileNames& FileNamesOf(DriverBuild build);

// Loader selectors and the module kinds they name.
enum ModuleSelector : int {
    kModelLibrary = 0,     // MODULE_MODEL_LIBRARY
    kUiLibrary = 1,        // MODULE_UI_LIBRARY
    kResourceLibrary = 2,  // MODULE_RESOURCE_LIBRARY (3 names it too)
};

// GetPrinterDriverW level 2 after a size probe, in a zero-filled global block.
DRIVER_INFO_2W* GetDriverInfo2(HANDLE printer);

// The folder of the driver file (DRIVER_INFO_2 pDriverPath) with its trailing
// backslash. FALSE when the path is empty, has no backslash or does not fit.
BOOL GetPrinterDriverFolder(HANDLE printer, WCHAR* buffer, int size);

// A read-only view of a whole file; the caller unmaps it with UnmapViewOfFile.
// An empty file cannot be mapped.
BOOL MapFileReadOnly(const WCHAR* path, const void** view, DWORD* size);

// The printer's driver data file, copied into a zero-filled global block.
// Accepted only when it has the magic, its total-size field equals the file
// size and its directory ends inside the file.
ModelSpecFile* ReadDriverDataFile(HANDLE printer);

// The file name that the image gives for a selector, from `heap`. The x64
// build reads the module list (kinds 20, 22 and 23): the name's "%s" is
// replaced by the suffix as text (suffix code 6 "A6", 7 "36"; other codes keep
// the name as stored). The x86 build reads the plain texts of model
// information ids 1 to 4 (selectors 0 to 3). Only a bare file name is
// accepted: a name with a folder, a drive or that is "." or ".." names
// nothing. Null when nothing matches or the image is damaged.
WCHAR* GetModuleNameFromSpecFile(const ModelSpecFile* image, HANDLE heap, int selector,
                                 DriverBuild build = kThisBuild);

// The same for any module kind of the list (the first entry of that kind). In
// the x86 build an entry of kinds 1 to 3 with suffix code 2 gets "2k.Dll"
// appended.
WCHAR* GetModuleNameOfKind(const ModelSpecFile* image, HANDLE heap, DWORD kind,
                           DriverBuild build = kThisBuild);

// The file that LoadDriverModule loads for a selector: the name above, with
// "2k.Dll" appended to the UI library's (selector 1) in the x86 build.
WCHAR* GetDriverModuleFileName(const ModelSpecFile* image, HANDLE heap, int selector,
                               DriverBuild build = kThisBuild);

// Loads the module of a selector from the driver folder. Null without a
// printer, an image, a name or a folder, or when the path would not fit.
HMODULE LoadDriverModule(HANDLE printer, const ModelSpecFile* image, int selector);

// ANSI code page <-> UTF-16 into count elements (count below 1: the text's
// length plus one). The last element is always 0.
WCHAR* ToWide(WCHAR* target, const char* text, int count);
char* ToAnsi(char* target, const WCHAR* text, int count);

}  // namespace pclscript
