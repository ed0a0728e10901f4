// Which Windows a deliverable is built for: the one build argument that every
// x86 difference of the modules' behaviour keys on. The x86 build
// (-DDRV_M32=ON) defines DRV_TARGET_X86 for every file; nothing else decides
// it. The differences themselves are functions of a Target, so that the tests
// of the x64 build ask for the x86 answers too (the x86 build runs nothing).
// Record layouts that follow the pointer size are pinned by static_asserts
// instead, in both builds.
#pragma once

namespace drv {

enum class Target { kX64, kX86 };

#if defined(DRV_TARGET_X86)
inline constexpr Target kBuildTarget = Target::kX86;
#else
inline constexpr Target kBuildTarget = Target::kX64;
#endif
static_assert((kBuildTarget == Target::kX86) == (sizeof(void*) == 4),
              "DRV_TARGET_X86 is the x86 build's, and only its");

}  // namespace drv
