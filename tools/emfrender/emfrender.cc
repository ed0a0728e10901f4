// emfrender [--dpi N] INPUT.emf OUTPUT.png (see kUsage; --help prints it)
//
// Renders the frame rectangle of one enhanced metafile (rclFrame, inclusive,
// in hundredths of a millimetre) at N dots per inch (150 by default) on a
// white page and writes it as an RGB PNG. Exit 0 on success, 1 when the input
// cannot be read or is malformed (the message names the file and the offset of
// the bad record), 2 on a usage error.
#include <png.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "winplat/gdi_testing.h"
#include "winplat/host.h"
#include "winplat/windows.h"

namespace {

// The first line must stay a complete synopsis ending in a newline, since Usage cuts the text
// there and the tests expect the help to begin with it.
constexpr char kUsage[] =
    "usage: emfrender [--dpi N] INPUT.emf OUTPUT.png\n"
    "\n"
    "Renders one enhanced metafile (a document page, or a page file of a\n"
    "recorded job's spool set, ZUQnnnnn/EMFnnnnn.DAT) with the platform's\n"
    "graphics engine: its frame rectangle (rclFrame, in hundredths of a\n"
    "millimetre) on a white page, written as an RGB PNG.\n"
    "\n"
    "  --dpi N   dots per inch of the picture, 1 to 4800 (default 150)\n"
    "  --help    this text\n"
    "\n"
    "Exit status: 0 written, 1 the input cannot be read or is malformed (the\n"
    "message names the file and the offset of the bad record) or the picture\n"
    "is not written, 2 usage error.\n";

// Returns the exit status as well as printing, so that main can leave with "return Usage(...)".
int Usage(const char* why) {
    // The error, the synopsis (the help's first line) and where the rest
    // is: the whole help would scroll the error away.
    const char* synopsisEnd = std::strchr(kUsage, '\n');
    std::fprintf(stderr, "emfrender: %s\n%.*s\nRun 'emfrender --help' for every option.\n", why,
                 static_cast<int>(synopsisEnd - kUsage), kUsage);
    return 2;
}

// Expects the top row first, with rows stride bytes apart and each pixel stored as blue, green,
// red. Returns false when the file cannot be opened, written or closed.
bool WritePng(const std::string& path, const BYTE* bgr, LONG w, LONG h, LONG stride) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, which then returns nonzero, so it
    // has to be in place before the first call that writes.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // A PNG row is packed, while a source row may end in padding: 5 pixels take 15 bytes here but
    // 16 in the bitmap.
    std::vector<png_byte> row(static_cast<size_t>(w) * 3);
    for (LONG y = 0; y < h; ++y) {
        const BYTE* src = bgr + static_cast<size_t>(y) * stride;
        for (LONG x = 0; x < w; ++x) {
            row[3 * x] = src[3 * x + 2];
            row[3 * x + 1] = src[3 * x + 1];
            row[3 * x + 2] = src[3 * x];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what stdio still buffers, so a full disk may show up only here.
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    long dpi = 150;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--dpi") {
            if (i + 1 >= argc) return Usage("--dpi needs a number");
            char* end = nullptr;
            errno = 0;
            dpi = std::strtol(argv[++i], &end, 10);
            // "ten" and "150x" leave end on a letter, an empty argument yields 0 and fails the
            // range, and errno catches numbers too big for a long.
            if (errno || !end || *end || dpi < 1 || dpi > 4800)
                return Usage("--dpi takes a number from 1 to 4800");
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage(("unknown option " + a).c_str());
        } else {
            // A lone "-" also lands here and counts as a file name.
            files.push_back(a);
        }
    }
    if (files.size() != 2) return Usage("needs one input and one output file");
    const std::string& in = files[0];
    const std::string& out = files[1];
    // The platform draws in a sandbox root of its own, made in TMPDIR when
    // WINPLAT_ROOT names none.
    if (const char* root = std::getenv("WINPLAT_ROOT"); !root || !*root) {
        if (const std::string cause = winplat::host::WhyNoTemporarySandbox(); !cause.empty()) {
            std::fprintf(stderr, "emfrender: %s\n", cause.c_str());
            return 2;
        }
    }

    std::ifstream f(in, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "emfrender: %s: cannot read the file\n", in.c_str());
        return 1;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<BYTE> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t bad = 0;
    std::string why;
    // The size test comes first: a file over the limit skips the check, leaving bad at 0 and why
    // empty, hence "too large" below. It also keeps the cast to UINT lossless.
    if (data.size() > 0x7FFFFFFF ||
        !winplat::gdi::test::CheckEnhMetaFile(data.data(), data.size(), &bad, &why)) {
        std::fprintf(stderr, "emfrender: %s: malformed at record offset %zu: %s\n", in.c_str(), bad,
                     why.empty() ? "too large" : why.c_str());
        return 1;
    }
    HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(data.size()), data.data());
    ENHMETAHEADER h{};
    if (!emf || !GetEnhMetaFileHeader(emf, sizeof h, &h)) {
        std::fprintf(stderr, "emfrender: %s: malformed at record offset 0: unreadable header\n",
                     in.c_str());
        return 1;
    }
    // The frame's bounds are inclusive.
    double wmm = (static_cast<double>(h.rclFrame.right) - h.rclFrame.left + 1) / 100.0;
    // Converted to double before subtracting, so extreme bounds cannot overflow a LONG. Bounds 0
    // to 10803 give 108.04 mm, which at 75 dpi is 319 pixels.
    double hmm = (static_cast<double>(h.rclFrame.bottom) - h.rclFrame.top + 1) / 100.0;
    double wpx = std::round(wmm * dpi / 25.4), hpx = std::round(hmm * dpi / 25.4);
    // An empty or inverted frame falls below 1 pixel. The upper limits keep the stride and the
    // bitmap's byte count, about 805 million at most, within 32-bit signed range.
    if (!(wpx >= 1 && hpx >= 1) || wpx > 65536 || hpx > 65536 || wpx * hpx > (1 << 28)) {
        std::fprintf(stderr,
                     "emfrender: %s: malformed at record offset 0: frame of %.0f x %.0f pixels\n",
                     in.c_str(), wpx, hpx);
        return 1;
    }
    LONG w = static_cast<LONG>(wpx), ht = static_cast<LONG>(hpx);
    BITMAPINFO bi{};
    // The negative height makes the bitmap top-down, the row order WritePng reads.
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -ht, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    // The bitmap owns the memory behind bits, so the PNG must be written before DeleteObject.
    HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    if (!bm || !dc) {
        std::fprintf(stderr, "emfrender: %s: not enough memory for %ld x %ld pixels\n", in.c_str(),
                     static_cast<long>(w), static_cast<long>(ht));
        return 1;
    }
    // DIB rows are padded to a multiple of 4 bytes: for w = 5, 120 bits round up to 128, or 16
    // bytes.
    LONG stride = ((w * 24 + 31) / 32) * 4;
    // All bytes 0xFF is white; this must precede playback, which draws over the page.
    std::memset(bits, 0xFF, static_cast<size_t>(stride) * ht);
    HGDIOBJ old = SelectObject(dc, bm);
    winplat::gdi::test::SetResolution(dc, static_cast<int>(dpi), static_cast<int>(dpi));
    // PlayEnhMetaFile fits the metafile's frame to this rectangle, here the whole bitmap.
    RECT r{0, 0, w, ht};
    PlayEnhMetaFile(dc, emf, &r);
    bool ok = WritePng(out, static_cast<const BYTE*>(bits), w, ht, stride);
    // A bitmap still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
    DeleteEnhMetaFile(emf);
    if (!ok) {
        std::fprintf(stderr, "emfrender: %s: cannot write the image\n", out.c_str());
        return 1;
    }
    return 0;
}
