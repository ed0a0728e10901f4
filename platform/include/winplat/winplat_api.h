// How the platform's and the deliverables' functions are declared and exported.
// Every header of the Windows chain includes this one first.
#pragma once

// Calling conventions have no meaning between our own modules on Linux.
#define WINAPI
#define APIENTRY
#define CALLBACK
#define STDMETHODCALLTYPE

// Every platform function is exported from the platform library with C linkage.
#if defined(WINPLAT_BUILDING)
#define WINPLAT_API extern "C" __attribute__((visibility("default")))
#else
#define WINPLAT_API extern "C"
#endif

// Exports of a deliverable, bound by name with GetProcAddress.
#define DRV_EXPORT extern "C" __attribute__((visibility("default")))
