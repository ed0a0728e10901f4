// A small PCL XL interpreter for tests: it renders a whole session (stream
// header, BeginSession .. EndSession) of what the driver writes into 8-bit
// RGB pages, so that vector output can be compared with raster output and
// with the platform's own rendering of the same document.
//
// Geometry goes through cairo without anti-aliasing (a pixel is painted when
// its centre is inside); a path reaching far past the page (a glyph at a
// huge character size) is cut to the page first. A clip takes the pixels
// whose centres it holds, and where it is too thin to hold one across a row
// or down a column, the pixel its middle lies in, as a printer keeps a thin
// figure from vanishing. TrueType soft fonts are rebuilt into a font file in
// memory and their outlines read with FreeType, bitmap characters are
// blitted. Raster operations are applied per channel on 8-bit values, with
// 255 white; a path or a glyph is a black source over the area it covers.
//
// What an operator needs in the current state (an indexed image's palette,
// an open data source for embedded data) is checked by the validator, which
// reads the whole session first, as strictly as a printer does.
//
// Choices where the printer's behaviour is not written down here:
// - patterns are anchored at the page's origin (plus PatternOrigin);
// - Text places each glyph at the cursor and moves it by XSpacingData and
//   YSpacingData (a vertical run is one whose x steps are 0 and y steps are
//   not), else by the glyph's advance; a code the font has no character for
//   prints nothing and only moves the cursor;
// - CharBoldValue b thickens outline glyphs by a stroke of b times the
//   character size;
// - a stroke reaching more than 1,048,576 pixels past the page is refused
//   when it is dashed or its pen is as wide as that (a bold glyph of a huge
//   character size): cut to the page, its dashes or its joins would change.
//
// Anything the interpreter does not model (an operator, an attribute value,
// a compression, a font format) stops the rendering with an error that names
// it, so that nothing is silently left out of a comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pclxl::render {

struct Page {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;          // width * height * 3, rows top down
    uint8_t Gray(int x, int y) const;  // luminance of one pixel
};

struct Options {
    // Pages larger than this many pixels are refused (a hostile media size
    // must not allocate without bound).
    uint64_t maxPagePixels = uint64_t{12000} * 12000;
    // Takes each page as it ends (numbered from 1), in place of keeping it in
    // Result::pages, so that a long job holds one page at a time; false stops
    // the rendering there.
    std::function<bool(Page&& page, size_t number)> takePage;
};

// What a rendering cost, for tests that bound it.
struct Work {
    uint64_t pathPieces = 0;     // path segments handed to the rasteriser (after cutting)
    uint64_t clipMaskBytes = 0;  // bytes of every clip mask made
};

struct Result {
    bool ok = false;
    std::string error;        // what stopped the rendering, with the operator's offset
    std::vector<Page> pages;  // without Options::takePage
    size_t pagesDone = 0;     // pages ended (kept or taken) before the rendering stopped
    size_t errorPage = 0;     // the page the error is in, from 1; 0 outside a page
    std::vector<std::string> unsupported;  // every refusal, for the report
    Work work;
};

// The session bytes must pass the validator (pclxl_validate) as a whole.
Result RenderSession(const uint8_t* data, size_t size, const Options& options = {});
inline Result RenderSession(const std::vector<uint8_t>& bytes, const Options& options = {}) {
    return RenderSession(bytes.data(), bytes.size(), options);
}

// Writes a page as an RGB PNG; false when the file cannot be written.
bool WritePagePng(const Page& page, const std::string& path);

}  // namespace pclxl::render
