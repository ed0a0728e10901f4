// The cache reader over arbitrary bytes: every index entry is looked up, and
// a dialog template it would hand out must walk within its size.
#include <cstdint>

#include "localize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    localize::CheckRcb(data, size);
    return 0;
}
