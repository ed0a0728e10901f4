// The request that hands a recorded job from the graphics driver to its
// second, imposing pass: the record given to the replay library's export and
// the launch file an outside replay program reads. Both cross a module (or
// process) boundary, so their bytes are pinned in both builds.
#pragma once

#include <cstddef>

#include "core/drv_target.h"
#include "mdlspec/modelspec.h"
#include "winplat/windows.h"

namespace pclscript {

// ReplayRequestFlags (the same bits in both records).
inline constexpr DWORD kReplayAlways = 0x1;
inline constexpr DWORD kReplayOwnSpoolSet = 0x2;   // always set by the driver
inline constexpr DWORD kReplayOverlays = 0x4;      // the model replays overlays itself
inline constexpr DWORD kReplayPrintToFile = 0x10;  // the job is listed in OutFile.INI

struct ReplayJobRecord {
    DWORD jobNumber;
    DWORD flags;
    char modelDataFolder[260];  // ANSI, ends in a backslash; all zeros when unknown
};
static_assert(sizeof(ReplayJobRecord) == 268);
static_assert(offsetof(ReplayJobRecord, flags) == 4);
static_assert(offsetof(ReplayJobRecord, modelDataFolder) == 8);

struct ReplayLaunchFile {
    DWORD version;  // 1
    DWORD flags;
    char modelDataFolder[260];
    char dataFile[260];  // full path of the driver data file, ANSI
};
static_assert(sizeof(ReplayLaunchFile) == 528);
static_assert(offsetof(ReplayLaunchFile, modelDataFolder) == 8);
static_assert(offsetof(ReplayLaunchFile, dataFile) == 268);

// The binding of the model that goes with the library call: the same two
// pointers every user of the model data passes around.
struct ReplayModelBinding {
    HMODULE library;
    ModelSpecFile* image;
};
static_assert(sizeof(ReplayModelBinding) == 2 * sizeof(void*));

typedef BOOL (*PFN_VQRPrintEMF)(ReplayJobRecord* job, ReplayModelBinding* binding);
inline constexpr char kReplayExportName[] = "VQRPrintEMF";
// In the printer driver folder; the x86 build carries the shorter names.
constexpr const char16_t* ReplayLibraryNameFor(drv::Target t) {
    return t == drv::Target::kX86 ? u"R4KTEM.DLL" : u"R4KTEMA6.DLL";
}
constexpr const char16_t* ReplayProgramNameFor(drv::Target t) {
    return t == drv::Target::kX86 ? u"R4KTEM.EXE" : u"R4KTEMA6.EXE";
}
inline constexpr const char16_t* kReplayLibraryName = ReplayLibraryNameFor(drv::kBuildTarget);
inline constexpr const char16_t* kReplayProgramName = ReplayProgramNameFor(drv::kBuildTarget);

}  // namespace pclscript
