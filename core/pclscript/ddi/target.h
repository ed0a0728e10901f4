// What differs between the x64 and the x86 graphics driver, as functions of
// the target (core/drv_target.h): the driver asks them for its own build, and
// the tests of the x64 build ask for the x86 answers too.
#pragma once

#include "core/drv_target.h"
#include "mdlspec/modelspec.h"
#include "winplat/winddi.h"
#include "winplat/windows.h"

namespace pclscript {

// DrvEnableDriver: the DDI version reported and the smallest enable-data
// block accepted (the engine's DRVENABLEDATA of that build).
struct EntryLimits {
    ULONG driverVersion;
    ULONG minEnableDataSize;
};
constexpr EntryLimits EntryLimitsFor(drv::Target target) {
    return target == drv::Target::kX86 ? EntryLimits{DDI_DRIVER_VERSION_NT4, 12}
                                       : EntryLimits{DDI_DRIVER_VERSION_NT5_01_SP1, 16};
}

// The PJL header's driver version text, the OS comment's architecture and
// the module-list kind of the version file.
struct PjlTargetTexts {
    const char* driverVersion;
    const char* architecture;
    WORD versionIniKind;
};
constexpr PjlTargetTexts PjlTextsFor(drv::Target target) {
    return target == drv::Target::kX86
               ? PjlTargetTexts{"5.01.101.001", ";x86", MODULE_VERSION_INI}
               : PjlTargetTexts{"5.01.043.001", ";AMD64", MODULE_VERSION_INI_64};
}

// The rotation codec's library and export.
struct RotationCodecNames {
    const WCHAR* library;
    const char* exportName;
};
constexpr RotationCodecNames RotationCodecFor(drv::Target target) {
    return target == drv::Target::kX86 ? RotationCodecNames{u"CODEC32.DLL", "RECT2RTDLL"}
                                       : RotationCodecNames{u"QTZCODEC.DLL", "RAW2ROTATE"};
}

// The job-information prompt program the driver starts.
constexpr const WCHAR* JobInfoProgramFor(drv::Target target) {
    return target == drv::Target::kX86 ? u"YIWQIW32.EXE" : u"YIWQIWA6.EXE";
}

// A recorded job's saved fonts: the bytes of one key in the font list (the
// engine's pointer-sized font id) and the hexadecimal digits of the key in a
// font file's name; and the library whose strings the recording path's
// error box shows.
struct SpoolFontKeys {
    DWORD keyBytes;
    int hexDigits;
};
constexpr SpoolFontKeys SpoolFontKeysFor(drv::Target target) {
    return target == drv::Target::kX86 ? SpoolFontKeys{4, 8} : SpoolFontKeys{8, 16};
}
constexpr const WCHAR* PrintErrorLibraryFor(drv::Target target) {
    return target == drv::Target::kX86 ? u"R4KTUC2K.DLL" : u"R4KTUC36.DLL";
}

}  // namespace pclscript
