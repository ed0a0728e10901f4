// The PCL XL validator on any bytes: it never reads outside them, and what it
// accepts is consistent (every image complete, rows of their stated size).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pclxl_validate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    pclxl::Options o;
    o.pageColorSpace = (data[0] & 1) ? pclxl::kRgb : pclxl::kGray;
    o.dataSourceOpen = (data[0] & 2) == 0;
    const pclxl::Result r = pclxl::Validate(data + 1, size - 1, o);
    if (r.ok) {
        for (const pclxl::Image& im : r.images) {
            if (im.rows.size() != size_t(im.height) * im.rowBytes) std::abort();
            uint32_t next = 0;
            for (const pclxl::Image::Block& b : im.blocks) {
                if (b.startLine != next) std::abort();
                next += b.blockHeight;
            }
            if (next != im.height) std::abort();
        }
    } else if (r.error.empty() || r.errorOffset > size) {
        std::abort();
    }
    // The row decoders on the raw bytes too.
    std::vector<uint8_t> row(data[0] % 64 + 1);
    size_t used = 0;
    if (pclxl::DecodeRunLengthRow(data, size, &used, row.data(), row.size()) && used > size)
        std::abort();
    if (pclxl::DecodeDeltaRow(data, size, &used, row.data(), row.size()) && used > size)
        std::abort();
    return 0;
}
