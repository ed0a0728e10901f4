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

// The page each page of the session is given, and where its size came from.
struct PageSize {
    int width = 0, height = 0;
    std::string from;
};

struct JobSession {
    bool ok = false;
    std::string error;
    bool sizeRefused = false;  // the error is a page size the stream contradicts
    std::vector<uint8_t> session;
    int dpi = 0;
    unsigned pages = 0;
    unsigned pageImages = 0;     // JBIG2 images placed in the pages
    std::vector<bool> rgbPages;  // the colour space each page is rendered in
    std::vector<PageSize> pageSizes;
};

// `size` is the page given to every page of the session; it must hold each
// page's page images (else an error with sizeRefused). Without a size (0 x 0) each page's size
// comes from the stream: a page with page images is their size, which is the printable area (a
// raster page is one image of it); a vector page carries no printable area, so it is given the
// whole sheet its page-start commands name (the paper by the sample models' codes, in portrait as
// the page is sent, at the page's resolution; a code not among them is an error with sizeRefused),
// drawn from the printable area's corner as on paper: what the page draws is where it would be,
// with the margins' width of paper more on the right and below.
JobSession WrapJob(const uint8_t* stream, size_t length, const JobPageSize& size);

}  // namespace pclxl::render
