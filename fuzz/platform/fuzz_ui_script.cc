// The script file of modal UI over arbitrary bytes: read or refused with a
// reason, never more.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "winplat/ui_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (!winplat::test::ui::CheckScriptText(text, &error) && error.empty()) abort();
    return 0;
}
