// drvinspect: checks a printer stream, lists it and writes its page images.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "stream_parser.h"
#include "tools/common/page_files.h"

// Last: the decoder's header takes the fixed-width types as given and
// defines `inline` away, which the standard headers must not see.
#include <jbig2.h>
#undef inline

namespace {

constexpr char kUsage[] =
    "usage: drvinspect [--list] [--png DIR] STREAM\n"
    "\n"
    "Reads a printer stream (the universal exit language, the PJL header, the\n"
    "ESC job and page commands with their page bodies, the section end and the\n"
    "PJL trailer) and checks its framing, lengths and command order.\n"
    "\n"
    "  --list     print one line per item: byte offset, kind and decoded fields\n"
    "             (PJL lines, ESC commands by name, PCL XL operators with their\n"
    "             attributes, page image blocks)\n"
    "  --png DIR  decode every JBIG2 page image and write it as a 1-bit PNG,\n"
    "             DIR/page-001.png, page-002.png, ... in stream order, at the\n"
    "             resolution of its page; its size is checked against ESC 'g'.\n"
    "             The page-NNN.png files an earlier run left in DIR go first\n"
    "             (only those: a link of that name goes, not what it names).\n"
    "             The image's top-left corner is the top-left corner of the\n"
    "             printable area of the page as it was sent, in portrait: the\n"
    "             driver turns a landscape page before it sends it, so its\n"
    "             picture shows turned by 90 degrees. Vector pages (PCL XL\n"
    "             drawing: drvprint --mode vector, every LX3020 page) have no\n"
    "             page image: --png says so and writes none; pxlrender draws them.\n"
    "  --help     this text\n"
    "\n"
    "Exit status: 0 the stream is valid, 1 it is malformed (the message gives\n"
    "the byte offset and what was expected there), an image does not decode,\n"
    "or --png cannot make DIR, remove an earlier page or write a page, 2 usage\n"
    "error or unreadable file.\n";

int Usage(const char* why) {
    // The error, the synopsis (the help's first line) and where the rest
    // is: the whole help would scroll the error away.
    const char* synopsisEnd = std::strchr(kUsage, '\n');
    std::fprintf(stderr, "drvinspect: %s\n%.*s\nRun 'drvinspect --help' for every option.\n",
                 why ? why : "", static_cast<int>(synopsisEnd - kUsage), kUsage);
    return 2;
}

struct DecodeMessages {
    std::string fatal;
};

void OnDecoderMessage(void* data, const char* msg, Jbig2Severity severity, uint32_t) {
    auto* m = static_cast<DecodeMessages*>(data);
    if (severity == JBIG2_SEVERITY_FATAL && m->fatal.empty() && msg) m->fatal = msg;
}

// Writes the page to `path` whole or not at all: into a file beside it that
// is renamed to `path` once every byte is written, so that a full file
// system, a size limit or a write error leaves no cut page that would pass
// for the page.
bool WritePng(const std::string& path, const Jbig2Image& img, uint16_t dpi, std::string* why) {
    const std::string part = path + ".part";
    const auto fail = [&](int err) {
        *why = "cannot write " + path + (err ? std::string(": ") + std::strerror(err) : "");
        ::unlink(part.c_str());
        return false;
    };
    // A file or link of that name an earlier run left goes; the part is made
    // afresh, never through a link.
    ::unlink(part.c_str());
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return fail(errno);
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        const int err = errno;
        ::close(fd);
        return fail(err);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const size_t rowBytes = (size_t{img.width} + 7) / 8;
    std::vector<png_byte> row(rowBytes);
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        const int err = errno;
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return fail(err);
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, img.width, img.height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (dpi) {
        const png_uint_32 perMetre = static_cast<png_uint_32>(dpi * 10000.0 / 254.0 + 0.5);
        png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    for (uint32_t y = 0; y < img.height; ++y) {
        // A set bit is black in the page image and white in a gray PNG.
        const uint8_t* src = img.data + size_t{y} * img.stride;
        for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<png_byte>(~src[i]);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    int err = 0;
    if (std::fflush(f) != 0 || std::ferror(f)) err = errno ? errno : EIO;
    if (std::fclose(f) != 0 && !err) err = errno ? errno : EIO;
    if (err) return fail(err);
    if (::rename(part.c_str(), path.c_str()) != 0) return fail(errno);
    return true;
}

// 0 written, 1 the image is bad or could not be written (as pxlrender and
// sheetshot fail then: 2 is for usage and unreadable input).
int WriteImage(const drvinspect::PageImage& image, size_t index, const std::string& dir) {
    DecodeMessages messages;
    Jbig2Ctx* ctx =
        jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, OnDecoderMessage, &messages);
    if (!ctx) {
        std::fprintf(stderr, "drvinspect: out of memory for the JBIG2 decoder\n");
        return 1;
    }
    const bool fed = jbig2_data_in(ctx, image.jbig2.data(), image.jbig2.size()) == 0;
    Jbig2Image* img = fed ? jbig2_page_out(ctx) : nullptr;
    int rc = 0;
    if (!img) {
        std::fprintf(
            stderr, "drvinspect: image %zu (ESC 'g' at byte %zu) does not decode to a page%s%s\n",
            index + 1, image.offset, messages.fatal.empty() ? "" : ": ", messages.fatal.c_str());
        rc = 1;
    } else if (img->width != image.width || img->height != image.height) {
        std::fprintf(stderr,
                     "drvinspect: image %zu (ESC 'g' at byte %zu) decodes to %u x %u, "
                     "ESC 'g' gives %u x %u\n",
                     index + 1, image.offset, img->width, img->height, image.width, image.height);
        rc = 1;
    } else {
        const std::string name = "/" + pagefiles::PageName(index + 1, 3);
        std::string why;
        if (!WritePng(dir + name, *img, image.dpi, &why)) {
            std::fprintf(stderr, "drvinspect: %s\n", why.c_str());
            rc = 1;
        }
    }
    if (img) jbig2_release_page(ctx, img);
    jbig2_ctx_free(ctx);
    return rc;
}

// The whole file; false with errno set when it cannot be read (a folder
// opens but does not read).
bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->insert(bytes->end(), buf, buf + n);
    const bool ok = !std::ferror(f);
    const int err = errno;
    std::fclose(f);
    errno = err;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    bool list = false;
    std::string pngDir, path;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--list") {
            list = true;
        } else if (a == "--png") {
            if (i + 1 >= argc) return Usage("--png needs a folder");
            pngDir = argv[++i];
            if (pngDir.empty()) return Usage("--png needs a folder");
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage(("unknown option " + a).c_str());
        } else if (path.empty()) {
            path = a;
        } else {
            return Usage("one stream at a time");
        }
    }
    if (path.empty()) return Usage("no stream given");

    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes)) {
        std::fprintf(stderr, "drvinspect: cannot read %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return 2;
    }

    const drvinspect::ParseResult res = drvinspect::ParseStream(bytes);
    if (list)
        for (const drvinspect::Item& item : res.items)
            std::printf("%s\n", drvinspect::FormatItem(item).c_str());
    if (!res.ok) {
        std::fflush(stdout);
        std::fprintf(stderr, "drvinspect: %s: malformed at byte %zu (0x%zX): %s\n", path.c_str(),
                     res.errorOffset, res.errorOffset, res.error.c_str());
        return 1;
    }
    if (list)
        std::printf("valid: %u pages, %u blank back pages, %u copy sets, %zu page images\n",
                    res.pages, res.blankPages, res.copySets, res.images.size());
    if (!pngDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(pngDir, ec);
        if (ec) {
            std::fprintf(stderr, "drvinspect: cannot make %s: %s\n", pngDir.c_str(),
                         ec.message().c_str());
            return 1;
        }
        // The folder holds this stream's pages alone: an earlier run's would
        // pass for pages of this one.
        if (const std::string why = pagefiles::RemovePages(pngDir, 3); !why.empty()) {
            std::fprintf(stderr, "drvinspect: %s\n", why.c_str());
            return 1;
        }
        for (size_t i = 0; i < res.images.size(); ++i) {
            const int rc = WriteImage(res.images[i], i, pngDir);
            if (rc) return rc;
        }
        // A valid stream without images is drawn, not imaged: an empty
        // folder would leave the user guessing why.
        if (res.images.empty() && res.pages > 0)
            std::fprintf(stderr,
                         "drvinspect: %s: its %u page%s vector page%s (PCL XL drawing), with no "
                         "page image to write into %s; pxlrender draws them: pxlrender %s OUTDIR\n",
                         path.c_str(), res.pages, res.pages == 1 ? " is a" : "s are",
                         res.pages == 1 ? "" : "s", pngDir.c_str(), path.c_str());
    }
    return 0;
}
