// PNG pictures through libpng's simplified reader, always as 8-bit RGBA.
#include <png.h>

#include "rescomp.h"

namespace rescomp {

// Decodes one PNG in libpng's two stages: the first opens the file and learns its size, the second
// fills the caller's RGBA buffer. Failures become an Error that starts with the description field.
Picture ReadPng(const std::string& path, const std::string& field) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw Error(field + ": cannot read picture " + path + ": " + image.message);
    image.format = PNG_FORMAT_RGBA;
    if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
        png_image_free(&image);
        throw Error(field + ": picture " + path + " must be 1 to 4096 pixels each way");
    }
    Picture p;
    p.width = image.width;
    p.height = image.height;
    // PNG_IMAGE_SIZE depends on the format set above; 4096 x 4096 pixels at 4 bytes each gives 64
    // MiB at most.
    p.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        throw Error(field + ": cannot decode picture " + path + ": " + image.message);
    }
    return p;
}

}  // namespace rescomp
