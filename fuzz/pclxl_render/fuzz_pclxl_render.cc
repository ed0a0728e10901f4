// The test interpreter of PCL XL on any bytes: whatever the validator lets
// through (font headers, characters, point data, images) is rendered or
// refused with an error, never read outside the input. Pages are kept small
// so that each input runs quickly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pclxl_render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pclxl::render::Options o;
    o.maxPagePixels = 400 * 400;
    const pclxl::render::Result r = pclxl::render::RenderSession(data, size, o);
    if (r.ok) {
        for (const pclxl::render::Page& p : r.pages)
            if (p.rgb.size() != size_t(p.width) * size_t(p.height) * 3) std::abort();
    } else if (r.error.empty()) {
        std::abort();
    }
    return 0;
}
