// Turns a printer job stream of the driver into one PCL XL session that the
// test interpreter renders: the stream header, BeginSession at the job's
// resolution, then for every page its PCL XL as the job has it (what stands
// between page bodies, such as fonts removed after a page, goes between the
// pages), wrapped in BeginPage, the page's colour space and EndPage, and
// EndSession. Fonts and patterns of the session thus persist across pages as
// they do in the printer.
//
// JBIG2 page images inside a vector page body carry no position: the page
// images of a raster job cover the printable area from its corner, so such
// an image is placed at the page's origin, and since it stands for a 1-bit
// source whose clear bits are paper, only its set bits are drawn (black, by
// raster operation S AND D) over what the page holds already. Each becomes
// an uncompressed 1-bit PCL XL image at its place in the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pclxl::render {

struct JobPageSize {
    int width = 0, height = 0;  // pixels of the printable area at the job's resolution
};

struct JobSession {
    bool ok = false;
    std::string error;
    std::vector<uint8_t> session;
    int dpi = 0;
    unsigned pages = 0;
    unsigned pageImages = 0;     // JBIG2 images placed in the pages
    std::vector<bool> rgbPages;  // the colour space each page is rendered in
};

// `size` is the page given to every page of the session.
JobSession WrapJob(const uint8_t* stream, size_t length, const JobPageSize& size);

}  // namespace pclxl::render
