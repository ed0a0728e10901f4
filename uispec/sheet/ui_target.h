// What differs between the x64 and the x86 UI library's sheets, as functions
// of the build target (core/drv_target.h), so that the tests of the x64 build
// ask for the x86 answers too.
#pragma once

#include "core/drv_target.h"
#include "winplat/windows.h"

namespace uispec {

// The application name of the library's class-library application object.
constexpr const WCHAR* UiLibraryAppNameFor(drv::Target target) {
    return target == drv::Target::kX86 ? u"R4KTUI2K.DLL" : u"R4KTUI36.DLL";
}

// The bytes of a sheet's session context block (the context and its zeroed
// rest).
constexpr DWORD UiSessionContextSizeFor(drv::Target target) {
    return target == drv::Target::kX86 ? 4920 : 5032;
}

// A page record of the common property sheet (the x86 record has no
// activation context).
constexpr DWORD PropSheetPageSizeFor(drv::Target target) {
    return target == drv::Target::kX86 ? 48 : 96;
}

// The support-link library the Support button loads beside the model library.
constexpr const WCHAR* SupportLinkLibraryFor(drv::Target target) {
    return target == drv::Target::kX86 ? u"YIWQWJ32.DLL" : u"YIWQWJA6.DLL";
}

}  // namespace uispec
