// What the UI library needs of the printer itself, of the port-information
// library and of the system: the printer's DEVMODE and port, the port kind and
// address, names and module files. The functions keep no state.
#pragma once

#include <string>

#include "mdlspec/devmode.h"
#include "mdlspec/modelspec.h"
#include "uispec/shared/model_binding.h"
#include "winplat/windows.h"

namespace uispec {

inline constexpr DWORD kPrinterDevmodeSize = sizeof(DriverDevmode);  // 1,280 bytes
static_assert(kPrinterDevmodeSize == 1280);

struct PortInfo {
    int kind;           // 1..4, 0 none
    char address[128];  // the printer's address, ANSI
    HGLOBAL block;      // the port-information library's block, owned
};

// The export of the port-information library (an outside library named by the
// model's module list): a global block for a port, freed by the caller.
typedef HGLOBAL (*PFN_MPMakeSelPortInfo)(LPCSTR portName, DWORD flags);
inline constexpr char kMakeSelPortInfoName[] = "MPMakeSelPortInfo";

HGLOBAL QueryPortInfoBlock(const ModelBinding* model, const WCHAR* portName);
// Fills the record from the block, read within the block's size only. FALSE,
// and an empty record, without a block.
BOOL GetPortInfo(const ModelBinding* model, const WCHAR* portName, PortInfo* info);
void ClearPortInfo(PortInfo* info);
BOOL IsPortKindSupported(const PortInfo* info, DWORD word);
void ApplyDefaultPortKinds(const ModelBinding* model, DWORD* word);

// pPortName of the printer, at most maximum - 1 characters.
BOOL GetPrinterPortName(HANDLE printer, WCHAR* buffer, int maximum);
// The printer's DEVMODE in a zero-filled 1,280-byte buffer. The private part
// is taken only when the DEVMODE is the driver's own (its sizes and
// signature); otherwise it stays zero. FALSE when the printer has none.
BOOL ReadPrinterDevmode(HANDLE printer, BYTE* buffer);
BOOL WritePrinterDevmode(HANDLE printer, DEVMODEW* dm);
BOOL IsLocalPrinter(HANDLE printer);

DWORD GetOsVersionKind();
BOOL GetComputerNameAnsi(char* buffer);  // 32 bytes
BOOL GetUserNameAnsi(char* buffer);      // 32 bytes

// Loads a bare file name from the folder of a module (the model library
// stands for the driver folder). Null for a name with a folder or a drive.
HMODULE LoadLibraryBesideModule(HMODULE module, const WCHAR* fileName);
// The user's documents folder: shfolder.dll's answer, else on Windows NT one
// built from the Windows folder and the user name (ending in a backslash);
// empty on other systems.
void GetMyDocumentsFolder(std::u16string* out);
// The record's name with its suffix code applied; the output is unchanged for
// an unknown code. FALSE for a name that is not a bare file name.
BOOL FormatSpecModuleName(std::u16string* out, const ModuleListRecord* record);
BOOL IsBareFileName(const std::u16string& name);
void SplitPathFolderAndName(const WCHAR* path, std::u16string* folder, std::u16string* name);

}  // namespace uispec
