// The print spooler of the platform: printers, their drivers, DEVMODEs,
// printer data, forms and jobs, under the Windows names and layouts that the
// driver's modules call.
//
// On-disk layout (under the sandbox's private folder "spooler", see
// platform/internal/sandbox.h; nothing here is reachable by a Windows path):
//
//   spooler/lock                   serialises changes between processes (flock)
//   spooler/nextjob                the next job id (decimal text)
//   spooler/forms.txt              the form list when it replaces the built-in
//                                  one: "name|width|height|left|top|right|bottom|flags"
//   spooler/printers/<key>/        one folder per printer; <key> is the hex of
//                                  the UTF-8 of the lower-cased printer name (so
//                                  a name holds at most 127 bytes of UTF-8)
//       installing                 while a registration installs the printer:
//                                  the installing process's id; left by a
//                                  process that is gone, the printer is not there
//       installing-keys            beside it: the installing user's name and the
//                                  keys the installation made in that user's
//                                  settings (hex of UTF-8, a line each), which go
//                                  with a printer whose installation was stopped
//       printer.conf               "key=value" lines (UTF-8, %XX escapes): name,
//                                  port, driver name, driver folder (a host folder
//                                  mounted as the driver folder when opened), the
//                                  graphics driver, configuration, help and data
//                                  file names, attributes, administrators, users
//       devmode.bin                the printer's DEVMODE (levels 2 and 8)
//       users/<key>.dm             one user's DEVMODE (level 9), as earlier builds
//                                  kept it; <key> as above. Now each user's lies
//                                  in that user's settings (a REG_BINARY value
//                                  named after the printer in the key
//                                  Printers\DevModePerUser of HKEY_CURRENT_USER);
//                                  this copy is read while there is none there,
//                                  and moved by the user's next store
//       data.bin                   printer data: "WPD1", then per value u32 type,
//                                  u32 name bytes, u32 data bytes, UTF-16LE name, data
//   spooler/jobs/<id>.conf         a job's fields ("key=value" as above)
//   spooler/jobs/<id>.dm           the job's DEVMODE
//   spooler/jobs/<id>.prn          the job's output, unless DOC_INFO_1 named a file
//   spooler/jobs/<id>.lock         held (flock) by the process writing the job, to
//                                  its end (or past it, winplat/spooler_testing.h):
//                                  a lock nobody holds is a killed writer's, and the
//                                  next tool that opens the sandbox removes its job
//   spooler/folders/<name>         a print folder's record: its host path, held
//                                  (flock) by its print; one nobody holds goes
//                                  with its folder, <C: folder>/<name>
//   spooler/replaced/<pid>/<key>/  a printer being replaced by process <pid>, set
//                                  aside whole until its successor is; once that
//                                  process is gone, it comes back unless a whole
//                                  printer took its place
//
// A data file registered from a host path the sandbox cannot reach is copied
// to <system folder>\spool\drivers\data\<key>\. A printer registered for a
// host driver folder makes the kernel show that folder as the Windows driver
// folder whenever the printer is opened or its driver information is read.
//
// Access: a printer lists its administrators and the users who may print
// ("*" stands for everyone). OpenPrinter grants what the caller asks
// (PRINTER_ACCESS_USE when it asks nothing) only when the current user holds
// all of it; changing a printer, its DEVMODE or its data needs
// PRINTER_ACCESS_ADMINISTER on the handle.
#pragma once

#include "winplat/windef.h"
#include "winplat/winerror.h"
#include "winplat/wingdi.h"

// Access rights.
#define SERVER_ACCESS_ADMINISTER 0x00000001
#define SERVER_ACCESS_ENUMERATE 0x00000002
#define PRINTER_ACCESS_ADMINISTER 0x00000004
#define PRINTER_ACCESS_USE 0x00000008
#define JOB_ACCESS_ADMINISTER 0x00000010
#define JOB_ACCESS_READ 0x00000020
#define SERVER_ALL_ACCESS \
    (STANDARD_RIGHTS_REQUIRED | SERVER_ACCESS_ADMINISTER | SERVER_ACCESS_ENUMERATE)
#define SERVER_READ (STANDARD_RIGHTS_READ | SERVER_ACCESS_ENUMERATE)
#define PRINTER_ALL_ACCESS \
    (STANDARD_RIGHTS_REQUIRED | PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE)
#define PRINTER_READ (STANDARD_RIGHTS_READ | PRINTER_ACCESS_USE)
#define PRINTER_WRITE (STANDARD_RIGHTS_WRITE | PRINTER_ACCESS_USE)
#define PRINTER_EXECUTE (STANDARD_RIGHTS_EXECUTE | PRINTER_ACCESS_USE)

// Printer attributes.
#define PRINTER_ATTRIBUTE_QUEUED 0x00000001
#define PRINTER_ATTRIBUTE_DIRECT 0x00000002
#define PRINTER_ATTRIBUTE_DEFAULT 0x00000004
#define PRINTER_ATTRIBUTE_SHARED 0x00000008
#define PRINTER_ATTRIBUTE_NETWORK 0x00000010
#define PRINTER_ATTRIBUTE_HIDDEN 0x00000020
#define PRINTER_ATTRIBUTE_LOCAL 0x00000040
#define PRINTER_ATTRIBUTE_ENABLE_DEVQ 0x00000080
#define PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS 0x00000100
#define PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST 0x00000200
#define PRINTER_ATTRIBUTE_RAW_ONLY 0x00001000
#define PRINTER_ATTRIBUTE_PUBLISHED 0x00002000

#define PRINTER_ENUM_ICON8 0x00800000

// Directory publishing (PRINTER_INFO_7).
#define DSPRINT_PUBLISH 0x00000001
#define DSPRINT_UPDATE 0x00000002
#define DSPRINT_UNPUBLISH 0x00000004
#define DSPRINT_REPUBLISH 0x00000008
#define DSPRINT_PENDING 0x80000000

// Forms.
#define FORM_USER 0x00000000
#define FORM_BUILTIN 0x00000001
#define FORM_PRINTER 0x00000002

// Jobs.
#define JOB_CONTROL_PAUSE 1
#define JOB_CONTROL_RESUME 2
#define JOB_CONTROL_CANCEL 3
#define JOB_CONTROL_RESTART 4
#define JOB_CONTROL_DELETE 5
#define JOB_CONTROL_SENT_TO_PRINTER 6
#define JOB_CONTROL_LAST_PAGE_EJECTED 7

#define JOB_STATUS_PAUSED 0x00000001
#define JOB_STATUS_ERROR 0x00000002
#define JOB_STATUS_DELETING 0x00000004
#define JOB_STATUS_SPOOLING 0x00000008
#define JOB_STATUS_PRINTING 0x00000010
#define JOB_STATUS_OFFLINE 0x00000020
#define JOB_STATUS_PAPEROUT 0x00000040
#define JOB_STATUS_PRINTED 0x00000080
#define JOB_STATUS_DELETED 0x00000100
#define JOB_STATUS_BLOCKED_DEVQ 0x00000200
#define JOB_STATUS_USER_INTERVENTION 0x00000400
#define JOB_STATUS_RESTART 0x00000800
#define JOB_STATUS_COMPLETE 0x00001000

#define DEF_PRIORITY 1
#define MIN_PRIORITY 1
#define MAX_PRIORITY 99

typedef void* PSECURITY_DESCRIPTOR;
typedef DWORD ACCESS_MASK;

// ---------------------------------------------------------------------------
// Records. Strings and DEVMODEs that the get functions return point into the
// caller's buffer, behind the fixed part.

struct PRINTER_DEFAULTSW {
    LPWSTR pDatatype;
    LPDEVMODEW pDevMode;
    ACCESS_MASK DesiredAccess;
};
struct PRINTER_DEFAULTSA {
    LPSTR pDatatype;
    LPDEVMODEA pDevMode;
    ACCESS_MASK DesiredAccess;
};
typedef PRINTER_DEFAULTSW* LPPRINTER_DEFAULTSW;
typedef PRINTER_DEFAULTSA* LPPRINTER_DEFAULTSA;

struct PRINTER_INFO_1W {
    DWORD Flags;
    LPWSTR pDescription;
    LPWSTR pName;
    LPWSTR pComment;
};
struct PRINTER_INFO_1A {
    DWORD Flags;
    LPSTR pDescription;
    LPSTR pName;
    LPSTR pComment;
};

struct PRINTER_INFO_2W {
    LPWSTR pServerName;
    LPWSTR pPrinterName;
    LPWSTR pShareName;
    LPWSTR pPortName;
    LPWSTR pDriverName;
    LPWSTR pComment;
    LPWSTR pLocation;
    LPDEVMODEW pDevMode;
    LPWSTR pSepFile;
    LPWSTR pPrintProcessor;
    LPWSTR pDatatype;
    LPWSTR pParameters;
    PSECURITY_DESCRIPTOR pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
};
struct PRINTER_INFO_2A {
    LPSTR pServerName;
    LPSTR pPrinterName;
    LPSTR pShareName;
    LPSTR pPortName;
    LPSTR pDriverName;
    LPSTR pComment;
    LPSTR pLocation;
    LPDEVMODEA pDevMode;
    LPSTR pSepFile;
    LPSTR pPrintProcessor;
    LPSTR pDatatype;
    LPSTR pParameters;
    PSECURITY_DESCRIPTOR pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
};

struct PRINTER_INFO_4W {
    LPWSTR pPrinterName;
    LPWSTR pServerName;
    DWORD Attributes;
};

struct PRINTER_INFO_5W {
    LPWSTR pPrinterName;
    LPWSTR pPortName;
    DWORD Attributes;
    DWORD DeviceNotSelectedTimeout;
    DWORD TransmissionRetryTimeout;
};

struct PRINTER_INFO_7W {
    LPWSTR pszObjectGUID;
    DWORD dwAction;
};

struct PRINTER_INFO_8W {
    LPDEVMODEW pDevMode;
};
struct PRINTER_INFO_9W {
    LPDEVMODEW pDevMode;
};

struct DRIVER_INFO_1W {
    LPWSTR pName;
};
struct DRIVER_INFO_2W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
};
struct DRIVER_INFO_3W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
    LPWSTR pHelpFile;
    LPWSTR pDependentFiles;  // names separated by zeros, ended by two
    LPWSTR pMonitorName;
    LPWSTR pDefaultDataType;
};

struct FORM_INFO_1W {
    DWORD Flags;
    LPWSTR pName;
    SIZEL Size;           // thousandths of a millimetre
    RECTL ImageableArea;  // thousandths of a millimetre
};

struct JOB_INFO_1W {
    DWORD JobId;
    LPWSTR pPrinterName;
    LPWSTR pMachineName;
    LPWSTR pUserName;
    LPWSTR pDocument;
    LPWSTR pDatatype;
    LPWSTR pStatus;
    DWORD Status;
    DWORD Priority;
    DWORD Position;
    DWORD TotalPages;
    DWORD PagesPrinted;
    SYSTEMTIME Submitted;
};
struct JOB_INFO_1A {
    DWORD JobId;
    LPSTR pPrinterName;
    LPSTR pMachineName;
    LPSTR pUserName;
    LPSTR pDocument;
    LPSTR pDatatype;
    LPSTR pStatus;
    DWORD Status;
    DWORD Priority;
    DWORD Position;
    DWORD TotalPages;
    DWORD PagesPrinted;
    SYSTEMTIME Submitted;
};

struct JOB_INFO_2W {
    DWORD JobId;
    LPWSTR pPrinterName;
    LPWSTR pMachineName;
    LPWSTR pUserName;
    LPWSTR pDocument;
    LPWSTR pNotifyName;
    LPWSTR pDatatype;
    LPWSTR pPrintProcessor;
    LPWSTR pParameters;
    LPWSTR pDriverName;
    LPDEVMODEW pDevMode;
    LPWSTR pStatus;
    PSECURITY_DESCRIPTOR pSecurityDescriptor;
    DWORD Status;
    DWORD Priority;
    DWORD Position;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD TotalPages;
    DWORD Size;
    SYSTEMTIME Submitted;
    DWORD Time;
    DWORD PagesPrinted;
};

struct DOC_INFO_1W {
    LPWSTR pDocName;
    LPWSTR pOutputFile;
    LPWSTR pDatatype;
};

typedef PRINTER_INFO_2W* PPRINTER_INFO_2W;
typedef DRIVER_INFO_2W* PDRIVER_INFO_2W;
typedef DRIVER_INFO_3W* PDRIVER_INFO_3W;
typedef FORM_INFO_1W* PFORM_INFO_1W;
typedef JOB_INFO_1W* PJOB_INFO_1W;
typedef JOB_INFO_2W* PJOB_INFO_2W;

static_assert(sizeof(PRINTER_DEFAULTSW) == (sizeof(void*) == 8 ? 24 : 12));
static_assert(sizeof(PRINTER_INFO_1W) == (sizeof(void*) == 8 ? 32 : 16));
static_assert(sizeof(PRINTER_INFO_2W) == (sizeof(void*) == 8 ? 136 : 84));
static_assert(offsetof(PRINTER_INFO_2W, pDevMode) == 7 * sizeof(void*));
static_assert(offsetof(PRINTER_INFO_2W, Attributes) == 13 * sizeof(void*));
static_assert(sizeof(PRINTER_INFO_2A) == sizeof(PRINTER_INFO_2W));
static_assert(sizeof(PRINTER_INFO_5W) == (sizeof(void*) == 8 ? 32 : 20));
static_assert(sizeof(PRINTER_INFO_7W) == (sizeof(void*) == 8 ? 16 : 8));
static_assert(sizeof(DRIVER_INFO_2W) == (sizeof(void*) == 8 ? 48 : 24));
static_assert(sizeof(DRIVER_INFO_3W) == (sizeof(void*) == 8 ? 80 : 40));
static_assert(sizeof(FORM_INFO_1W) == (sizeof(void*) == 8 ? 40 : 32));
static_assert(offsetof(FORM_INFO_1W, Size) == 2 * sizeof(void*));
static_assert(sizeof(JOB_INFO_1W) == (sizeof(void*) == 8 ? 96 : 64));
static_assert(offsetof(JOB_INFO_1W, Submitted) == (sizeof(void*) == 8 ? 76 : 48));
static_assert(sizeof(JOB_INFO_1A) == sizeof(JOB_INFO_1W));
static_assert(sizeof(JOB_INFO_2W) == (sizeof(void*) == 8 ? 160 : 104));
static_assert(offsetof(JOB_INFO_2W, Status) == (sizeof(void*) == 8 ? 104 : 52));
static_assert(offsetof(JOB_INFO_2W, Submitted) == (sizeof(void*) == 8 ? 132 : 80));
static_assert(sizeof(DOC_INFO_1W) == 3 * sizeof(void*));

// ---------------------------------------------------------------------------
// Functions. The BOOL functions set the last error on failure; the printer
// data functions return the error number.

// A null or empty name, or "\\<this computer>", opens the local print server.
WINPLAT_API BOOL OpenPrinterW(LPWSTR printerName, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults);
WINPLAT_API BOOL OpenPrinterA(LPSTR printerName, LPHANDLE printer, LPPRINTER_DEFAULTSA defaults);
WINPLAT_API BOOL ClosePrinter(HANDLE printer);
// The handle's DEVMODE and data type for the jobs started on it from now on
// (a null field keeps its value).
WINPLAT_API BOOL ResetPrinterW(HANDLE printer, LPPRINTER_DEFAULTSW defaults);

// Levels 1, 2, 4, 5, 7, 8 and 9 (A: 1 and 2).
WINPLAT_API BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size,
                             LPDWORD needed);
WINPLAT_API BOOL GetPrinterA(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size,
                             LPDWORD needed);
// Levels 2, 7, 8 and 9 (command 0).
WINPLAT_API BOOL SetPrinterW(HANDLE printer, DWORD level, LPBYTE info, DWORD command);

// Levels 1, 2 and 3; the environment is null or this build's own.
WINPLAT_API BOOL GetPrinterDriverW(HANDLE printer, LPWSTR environment, DWORD level, LPBYTE buffer,
                                   DWORD size, LPDWORD needed);

WINPLAT_API DWORD GetPrinterDataW(HANDLE printer, LPWSTR valueName, LPDWORD type, LPBYTE data,
                                  DWORD size, LPDWORD needed);
WINPLAT_API DWORD SetPrinterDataW(HANDLE printer, LPWSTR valueName, DWORD type, LPBYTE data,
                                  DWORD size);
WINPLAT_API DWORD DeletePrinterDataW(HANDLE printer, LPWSTR valueName);

// Level 1, in paper-id order.
WINPLAT_API BOOL EnumFormsW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                            LPDWORD returned);

// Levels 1 and 2 (A: 1).
WINPLAT_API BOOL GetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE buffer, DWORD size,
                         LPDWORD needed);
WINPLAT_API BOOL GetJobA(HANDLE printer, DWORD jobId, DWORD level, LPBYTE buffer, DWORD size,
                         LPDWORD needed);
// Levels 0 (command only), 1 and 2 (A: 0 and 1).
WINPLAT_API BOOL SetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE info, DWORD command);
WINPLAT_API BOOL SetJobA(HANDLE printer, DWORD jobId, DWORD level, LPBYTE info, DWORD command);

// Level 1. Returns the job id, 0 on failure.
WINPLAT_API DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo);
WINPLAT_API BOOL StartPagePrinter(HANDLE printer);
WINPLAT_API BOOL EndPagePrinter(HANDLE printer);
// A write that stops short returns FALSE with the bytes written so far.
WINPLAT_API BOOL WritePrinter(HANDLE printer, LPVOID buffer, DWORD size, LPDWORD written);
WINPLAT_API BOOL EndDocPrinter(HANDLE printer);
WINPLAT_API BOOL AbortPrinter(HANDLE printer);

// --- The printer's configuration library --------------------------------------------
// DeviceCapabilitiesW answers from DrvDeviceCapabilities of the printer's
// configuration library (-1 when the printer, the library or the export is
// missing); DocumentEvent passes an event to its DrvDocumentEvent (0 when
// missing).
WINPLAT_API DWORD DeviceCapabilitiesW(LPCWSTR device, LPCWSTR port, WORD capability, LPWSTR output,
                                      const DEVMODEW* devmode);
WINPLAT_API INT DocumentEvent(HANDLE printer, HDC hdc, INT escape, ULONG cbIn, PVOID pvIn,
                              ULONG cbOut, PVOID pvOut);

// --- spoolss.dll: the spooler's identity -------------------------------------------
// RevertToPrinterSelf steps out of the client's identity and returns the
// token that ImpersonatePrinterClient takes to step back into it.
WINPLAT_API HANDLE RevertToPrinterSelf();
WINPLAT_API BOOL ImpersonatePrinterClient(HANDLE token);

// --- The printer's sheets (platform/user) -----------------------------------------
// DocumentPropertiesW asks the printer's configuration library for a
// DEVMODE: fMode 0 answers the size it needs; DM_IN_PROMPT shows its
// printing-preferences sheet (IDOK or IDCANCEL); < 0 on failure.
// PrinterProperties shows its printer-properties sheet.
#define DM_UPDATE 1
#define DM_COPY 2
#define DM_PROMPT 4
#define DM_MODIFY 8
#define DM_IN_BUFFER DM_MODIFY
#define DM_IN_PROMPT DM_PROMPT
#define DM_OUT_BUFFER DM_COPY
#define DM_OUT_DEFAULT DM_UPDATE

WINPLAT_API LONG DocumentPropertiesW(HWND hwnd, HANDLE printer, LPWSTR deviceName, PDEVMODEW output,
                                     PDEVMODEW input, DWORD mode);
WINPLAT_API BOOL PrinterProperties(HWND hwnd, HANDLE printer);
