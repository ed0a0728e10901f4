// Header checks and the section directory.
#include <cstring>

#include "mdlspec/src/query.h"

namespace mdlspec {

DWORD CheckHeader(const ModelSpecFile* image) {
    if (!image) return kBadData;
    if (std::memcmp(image->magic, kModelSpecMagic, 4) != 0) return kBadData;
    if (image->formatVersion < kModelSpecMinFormat || image->formatVersion > kModelSpecMaxFormat)
        return kBadData;
    // totalSize bounds every read; a value that does not even cover the header
    // cannot be the file's length.
    if (image->totalSize < sizeof(ModelSpecFile)) return kBadData;
    return kOk;
}

SpecView ViewOf(const ModelSpecFile* image) {
    return SpecView(image, image->totalSize);
}

uint16_t FormatOf(const ModelSpecFile* image) {
    return image ? image->formatVersion : kModelSpecMinFormat;
}

DWORD FindInfoSection(const ModelSpecFile* image, WORD infoId, uint32_t* section) {
    if (DWORD r = CheckHeader(image)) return r;
    if (static_cast<int16_t>(infoId) <= 0) return kNotSupported;
    uint64_t slot = uint64_t(image->directoryOffset) + 4 * (uint64_t(infoId) - 1);
    if (slot >= image->directoryEnd) return kNotSupported;
    uint32_t value;
    // A directory that reaches past the file is bad data, not an absent id.
    if (!ViewOf(image).U32(slot, &value)) return kBadData;
    if (value == 0) return kNotSupported;
    if (value >= image->totalSize) return kBadData;
    *section = value;
    return kOk;
}

}  // namespace mdlspec
