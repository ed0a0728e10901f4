// Any bytes as a printer stream: the parser must stop at the first fault
// without reading outside the input, and list what it read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "stream_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const drvinspect::ParseResult r = drvinspect::ParseStream(drv::ByteSpan(data, size));
    if (!r.ok && r.errorOffset > size) std::abort();
    size_t sum = 0;
    for (const drvinspect::Item& item : r.items) {
        if (item.offset + item.length > size) std::abort();
        sum += drvinspect::FormatItem(item).size();
    }
    for (const drvinspect::PageImage& img : r.images) sum += img.jbig2.size();
    return sum == SIZE_MAX ? 1 : 0;
}
