// The call protocol between the driver's UI library and the printer maker's
// status libraries (port information, device queries, the check before
// printing, department codes, the status monitor) and its device-option
// library: the records both sides exchange and the export types they bind by
// name. Everything is little-endian and packed as laid out here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "winplat/windows.h"

namespace outside {

// One paper or output tray as the device reports it; only the name is read.
struct DeviceTrayInfo {
    BYTE head[8];
    char name[256];  // ANSI; the library may leave it without a NUL
};
static_assert(sizeof(DeviceTrayInfo) == 264);

// Asks whether the device counts departments (mode 0) or knows a code (1).
#pragma pack(push, 1)
struct DeptCheckRequest {
    WORD mode;
    char deptCode[8];
};
#pragma pack(pop)
static_assert(sizeof(DeptCheckRequest) == 10);

struct PreCheckRequest {
    WORD paperCode;
    WORD trayCode;
    DWORD paperFlags;  // bit 0: compare the loaded paper with the job's
};
static_assert(sizeof(PreCheckRequest) == 8);

struct PreCheckStatus {
    WORD state;
    SHORT code;
    SHORT detail;
    WORD loadedPaper;
};
static_assert(sizeof(PreCheckStatus) == 8);

struct StatusMonitorRequest {
    char printerAddress[16];
    char makerName[32];
    char modelName[256];
    char driverName[128];
    char portName[256];
    BYTE reserved[128];
    DWORD connectionKind;
    DWORD reserved2;
};
static_assert(offsetof(StatusMonitorRequest, makerName) == 16);
static_assert(offsetof(StatusMonitorRequest, modelName) == 48);
static_assert(offsetof(StatusMonitorRequest, driverName) == 304);
static_assert(offsetof(StatusMonitorRequest, portName) == 432);
static_assert(offsetof(StatusMonitorRequest, connectionKind) == 816);
static_assert(sizeof(StatusMonitorRequest) == 824);

// Port information: a global block (level at 0, kind at 4, the address text
// at 136 from level 2 on) the caller frees.
typedef HGLOBAL (*PFN_MPMakeSelPortInfo)(LPCSTR portName, DWORD flags);

// Device queries; each takes the port block first.
typedef BOOL (*PFN_MPGetText)(void* port, WORD size, char* buffer, WORD* length);
typedef WORD (*PFN_MPGetCount)(void* port);
typedef BOOL (*PFN_MPGetTrayInfo)(void* port, WORD size, DeviceTrayInfo* trays, WORD* returned);
typedef BOOL (*PFN_MPGetFlag)(void* port);
typedef DWORD (*PFN_MPGetMemSize)(void* port);
typedef DWORD (*PFN_MPGetPunchCap)(void* port);

typedef WORD (*PFN_MPDeptcode)(void* port, DeptCheckRequest* request, WORD* answer);
typedef WORD (*PFN_MPPreCheck)(void* port, const PreCheckRequest* request, PreCheckStatus* status);
typedef int (*PFN_CallStatusmonitor)(StatusMonitorRequest* request);

// Device-option library: one option by schema path or by the event's item.
typedef BOOL (*PFN_GetOptionInfoFromSchema)(LPCWSTR printer, LPCWSTR query, LPCWSTR schemaFile,
                                            DWORD* unused, DWORD* type, DWORD* number, DWORD* value,
                                            WCHAR* buffer);
typedef BOOL (*PFN_GetOptionInfo)(LPCWSTR printer, LPARAM item, LPCWSTR schemaFile, DWORD* unused,
                                  DWORD* type, DWORD* number, DWORD* value, WCHAR* buffer);

}  // namespace outside
