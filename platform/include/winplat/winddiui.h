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

// --- Further entries of the configuration library ---------------------------------
// DrvConvertDevMode modes.
#define CDM_CONVERT 0x01
#define CDM_CONVERT351 0x02
#define CDM_DRIVER_DEFAULT 0x04

// DrvUpgradePrinter level 1.
struct DRIVER_UPGRADE_INFO_1 {
    LPWSTR pPrinterName;
    LPWSTR pOldDriverDirectory;
};
typedef DRIVER_UPGRADE_INFO_1* PDRIVER_UPGRADE_INFO_1;

// DrvPrinterEvent events and flags.
#define PRINTER_EVENT_CONFIGURATION_CHANGE 0
#define PRINTER_EVENT_ADD_CONNECTION 1
#define PRINTER_EVENT_DELETE_CONNECTION 2
#define PRINTER_EVENT_INITIALIZE 3
#define PRINTER_EVENT_DELETE 4
#define PRINTER_EVENT_CACHE_REFRESH 5
#define PRINTER_EVENT_CACHE_DELETE 6
#define PRINTER_EVENT_ATTRIBUTES_CHANGED 7
#define PRINTER_EVENT_CONFIGURATION_UPDATE 8
#define PRINTER_EVENT_FLAG_NO_UI 0x00000001

// DevQueryPrintEx: whether a finished job may print, and if not, why.
struct DEVQUERYPRINT_INFO {
    WORD cbSize;
    WORD Level;
    HANDLE hPrinter;
    PDEVMODEW pDevMode;
    LPWSTR pszErrorString;
    DWORD cchErrorString;
    DWORD cchNeeded;
};
typedef DEVQUERYPRINT_INFO* PDEVQUERYPRINT_INFO;

// DrvDocumentEvent: what GDI is about to do or has done on a printer DC.
#define DOCUMENTEVENT_FIRST 1
#define DOCUMENTEVENT_CREATEDCPRE 1
#define DOCUMENTEVENT_CREATEDCPOST 2
#define DOCUMENTEVENT_RESETDCPRE 3
#define DOCUMENTEVENT_RESETDCPOST 4
#define DOCUMENTEVENT_STARTDOC 5
#define DOCUMENTEVENT_STARTDOCPRE 5
#define DOCUMENTEVENT_STARTPAGE 6
#define DOCUMENTEVENT_ENDPAGE 7
#define DOCUMENTEVENT_ENDDOC 8
#define DOCUMENTEVENT_ENDDOCPRE 8
#define DOCUMENTEVENT_ABORTDOC 9
#define DOCUMENTEVENT_DELETEDC 10
#define DOCUMENTEVENT_ESCAPE 11
#define DOCUMENTEVENT_ENDDOCPOST 12
#define DOCUMENTEVENT_STARTDOCPOST 13
#define DOCUMENTEVENT_LAST 14

#define DOCUMENTEVENT_SUCCESS 1
#define DOCUMENTEVENT_UNSUPPORTED 0
#define DOCUMENTEVENT_FAILURE (-1)

// pvIn of CREATEDCPRE: the arguments of CreateDC.
struct DOCEVENT_CREATEDCPRE {
    LPWSTR pszDriver;
    LPWSTR pszDevice;
    PDEVMODEW pdm;
    BOOL bIC;
};
typedef DOCEVENT_CREATEDCPRE* PDOCEVENT_CREATEDCPRE;

typedef BOOL(CALLBACK* PFN_DevQueryPrintEx)(PDEVQUERYPRINT_INFO info);
typedef INT(CALLBACK* PFN_DrvDocumentEvent)(HANDLE printer, HDC hdc, INT escape, ULONG cbIn,
                                            PVOID pvIn, ULONG cbOut, PVOID pvOut);
typedef BOOL(CALLBACK* PFN_DrvPrinterEvent)(LPWSTR printerName, INT event, DWORD flags,
                                            LPARAM lParam);
typedef BOOL(CALLBACK* PFN_DrvUpgradePrinter)(DWORD level, LPBYTE info);
typedef BOOL(CALLBACK* PFN_DrvConvertDevMode)(LPWSTR printerName, PDEVMODEW in, PDEVMODEW out,
                                              PLONG size, DWORD mode);
typedef DWORD(CALLBACK* PFN_DrvDeviceCapabilities)(HANDLE printer, LPWSTR deviceName, WORD index,
                                                   PVOID output, PDEVMODEW devmode);

#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(DEVQUERYPRINT_INFO) == 40 &&
              offsetof(DEVQUERYPRINT_INFO, pszErrorString) == 24 &&
              offsetof(DEVQUERYPRINT_INFO, cchNeeded) == 36);
static_assert(sizeof(DOCEVENT_CREATEDCPRE) == 32);
static_assert(sizeof(DRIVER_UPGRADE_INFO_1) == 16);
#else
static_assert(sizeof(DEVQUERYPRINT_INFO) == 24 &&
              offsetof(DEVQUERYPRINT_INFO, pszErrorString) == 12 &&
              offsetof(DEVQUERYPRINT_INFO, cchNeeded) == 20);
static_assert(sizeof(DOCEVENT_CREATEDCPRE) == 16);
static_assert(sizeof(DRIVER_UPGRADE_INFO_1) == 8);
#endif
