// The check of a printer file over arbitrary bytes: accepted, or refused
// with a reason, never more.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "printer_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string why;
    if (!outside::sim::CheckPrinterText(text, &why) && why.empty()) abort();
    return 0;
}
