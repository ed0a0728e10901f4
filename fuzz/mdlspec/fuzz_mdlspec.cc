// Fuzzes the model information query on arbitrary images. The loaders accept
// an image only when its totalSize field equals its length, so the harness
// sets that field to the input's length. Bytes 16 to 19 (the data version,
// which the query never reads) choose one more index and selector for every id.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "mdlspec/src/query.h"

namespace {

volatile uint32_t g_sink;

void Ask(const ModelSpecFile* image, WORD id, WORD index, DWORD selector,
         std::vector<uint8_t>& buf) {
    using mdlspec::GetMyPrinterInfo;
    DWORD size = 0, count = 0;
    DWORD r = GetMyPrinterInfo({image, id, index, selector, nullptr, &size, &count});
    uint32_t sum = r + size + count;
    if (r == 0 && size > 0 && size <= (1u << 22)) {
        buf.assign(size, 0);
        DWORD fetch = size;
        r = GetMyPrinterInfo({image, id, index, selector, buf.data(), &fetch, &count});
        sum += r + count;
        for (uint8_t b : buf) sum = sum * 31 + b;
        // A short buffer must be refused with the same size.
        fetch = size - 1;
        r = GetMyPrinterInfo({image, id, index, selector, buf.data(), &fetch, &count});
        if (r != 122) __builtin_trap();
    }
    g_sink = g_sink + sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > (1u << 20)) return 0;
    // An exact-size copy, so reads past the image are caught.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
    std::memcpy(copy.get(), data, size);
    const uint32_t total = static_cast<uint32_t>(size);
    std::memcpy(copy.get() + 4, &total, 4);
    const ModelSpecFile* image = size >= sizeof(ModelSpecFile)
                                     ? reinterpret_cast<const ModelSpecFile*>(copy.get())
                                     : nullptr;
    if (!image) return 0;
    WORD extraIndex = 0;
    WORD extraSelector = 0;
    std::memcpy(&extraIndex, copy.get() + 16, 2);
    std::memcpy(&extraSelector, copy.get() + 18, 2);

    std::vector<uint8_t> buf;
    for (WORD id = 0; id <= 97; ++id) {
        // The paper, media, source, tray, finisher and output-tray lists have
        // selectors up to 15; every other id stops well below 5.
        const bool manySelectors =
            id == 20 || id == 22 || id == 24 || id == 26 || id == 27 || id == 34;
        const DWORD lastSelector = manySelectors ? 15 : 4;
        for (DWORD sel = 0; sel <= lastSelector; ++sel) {
            Ask(image, id, 0, sel, buf);
            Ask(image, id, extraIndex, sel, buf);
        }
        Ask(image, id, extraIndex, extraSelector, buf);
    }
    Ask(image, extraIndex, extraIndex, extraSelector, buf);
    return 0;
}
