// The resource reader over arbitrary bytes: as an ELF file with a resource
// section or as a bare blob. Every resource of a blob that passes the check
// must be found again by its own type, id and language.
#include <cstdint>
#include <cstdlib>

#include "winplat/resources_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    long n = winplat::test::ProbeResources(data, size);
    if (n == -2) abort();
    return 0;
}
