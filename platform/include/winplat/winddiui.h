// What a printer driver's configuration library exports to the spooler for
// its property sheets, and the headers the spooler hands it.
#pragma once

#include "winplat/compstui.h"
#include "winplat/winspool.h"

// lParamInit of the printing-preferences sheet, and the whole request when
// DrvDocumentPropertySheets is called without a sheet.
struct DOCUMENTPROPERTYHEADER {
    WORD cbSize;
    WORD Reserved;
    HANDLE hPrinter;
    LPWSTR pszPrinterName;
    PDEVMODEW pdmIn;
    PDEVMODEW pdmOut;
    DWORD cbOut;
    DWORD fMode;
};
typedef DOCUMENTPROPERTYHEADER* PDOCUMENTPROPERTYHEADER;

// fMode bits the spooler adds for the sheet: no right to change the
// printer's settings, and the user's own defaults being edited.
#define DM_ADVANCED 0x10
#define DM_NOPERMISSION 0x20
#define DM_USER_DEFAULT 0x40

#define DPS_NOPERMISSION 0x0001

// lParamInit of the printer-properties sheet.
struct DEVICEPROPERTYHEADER {
    WORD cbSize;
    WORD Flags;
    HANDLE hPrinter;
    LPWSTR pszPrinterName;
};
typedef DEVICEPROPERTYHEADER* PDEVICEPROPERTYHEADER;

typedef LONG(CALLBACK* PFN_DrvDocumentPropertySheets)(PPROPSHEETUI_INFO info, LPARAM lParam);
typedef LONG(CALLBACK* PFN_DrvDevicePropertySheets)(PPROPSHEETUI_INFO info, LPARAM lParam);

#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(DOCUMENTPROPERTYHEADER) == 48 &&
              offsetof(DOCUMENTPROPERTYHEADER, cbOut) == 40);
static_assert(sizeof(DEVICEPROPERTYHEADER) == 24);
#else
static_assert(sizeof(DOCUMENTPROPERTYHEADER) == 28 &&
              offsetof(DOCUMENTPROPERTYHEADER, cbOut) == 20);
static_assert(sizeof(DEVICEPROPERTYHEADER) == 12);
#endif
