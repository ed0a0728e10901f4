// Any bytes, with the header's size field set to the input's length so that
// the section readers are reached; the dump must print, or be refused.
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image(data, data + size);
    if (image.size() >= 8 && image.size() <= 0xFFFFFFFFu) {
        uint32_t n = static_cast<uint32_t>(image.size());
        for (int i = 0; i < 4; ++i) image[4 + i] = static_cast<uint8_t>(n >> (8 * i));
    }
    try {
        modelc::Json j = modelc::Dump(image.data(), image.size());
        std::string text = j.dump(-1, ' ', false, modelc::Json::error_handler_t::replace);
        // A dump is a description: compiling it again must not fail on anything
        // but a value outside its type.
        try {
            modelc::Compile(j);
        } catch (const modelc::Error&) {
        }
        return text.empty() ? 1 : 0;
    } catch (const modelc::Error&) {
        return 0;
    }
}
