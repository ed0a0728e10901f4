// Test and fuzzing access to the resource reader. Not part of the Windows
// seam: deliverables never call it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "winplat/testing.h"

namespace winplat::test {

// Reads `data` the way the resource calls read a file: as an ELF file with
// a resource section, else as a bare resource blob. Every resource is then
// walked: each string of each string block, the version record's fixed
// information and translation. Returns the number of resources, or -1 when
// the bytes carry no usable blob.
WINPLAT_CXX long ProbeResources(const uint8_t* data, size_t size);

}  // namespace winplat::test
