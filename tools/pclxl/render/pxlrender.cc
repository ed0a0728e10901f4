// pxlrender: renders the vector pages of a driver job, or a PCL XL session,
// to PNG; see kUsage.
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "job_session.h"
#include "pclxl_render.h"
#include "tools/common/page_files.h"

namespace {

// Usage() prints this text up to its first newline as the synopsis, so the first line has to stay
// a complete summary of the ordinary call.
constexpr char kUsage[] =
    "usage: pxlrender [--dump] [--page WxH] JOB OUTDIR\n"
    "       pxlrender --session SESSION OUTDIR\n"
    "\n"
    "Renders the pages of a printer stream that drvprint wrote (JOB) with the\n"
    "PCL XL test interpreter, as a printer reads them: the job's page bodies go\n"
    "into one PCL XL session at the job's resolution, its JBIG2 page images at\n"
    "each page's origin (their set bits black). Writes OUTDIR/page-001.png,\n"
    "page-002.png, ... (RGB, one pixel per printer dot), each as soon as it\n"
    "is rendered, making OUTDIR when it is missing, and prints each page's\n"
    "size and where it came from. The page-NNN.png files an earlier run left\n"
    "in OUTDIR go first (only those: a link of such a name goes, not what it\n"
    "names). A job that fails keeps the pages written before the failure, and\n"
    "the message says which page it stopped in.\n"
    "\n"
    "A picture starts at the top-left corner of the page's printable area. A\n"
    "raster page's picture is the printable area, as the printer prints it; a\n"
    "vector page's is the size of the whole sheet, so what the job draws past\n"
    "the printable area's right and bottom edges, which the printer does not\n"
    "print, shows too: --page with the printable area's size shows the page\n"
    "as printed (a raster job of the same paper and resolution says that size:\n"
    "4736 x 6816 for A4 at 600 dpi on LX4535 and LXC4530).\n"
    "\n"
    "  --page WxH  every page W x H pixels, the printable area at the job's\n"
    "              resolution (1 to 20000 each). Without it, each page's size\n"
    "              comes from the stream: a page with page images (raster\n"
    "              pages) is their size, the printable area; a vector page,\n"
    "              which carries no printable area, is the whole sheet its\n"
    "              page-start commands name (by the sample models' paper\n"
    "              codes; turned when the job is landscape), drawn from the\n"
    "              printable area's corner: paper of the margins' width\n"
    "              more on the right and below. A size\n"
    "              that does not hold a page's images is refused.\n"
    "  --dump      also write the session as OUTDIR/session.pxl, a PCL XL\n"
    "              stream that other interpreters read\n"
    "  --session   SESSION is a PCL XL stream (stream header, BeginSession ..\n"
    "              EndSession), rendered as it is\n"
    "  --help      this text\n"
    "\n"
    "Anything the interpreter does not model, or that a printer would refuse\n"
    "(an indexed image without its palette, embedded data without an open\n"
    "data source), fails the rendering with the operator's offset.\n"
    "\n"
    "Exit status: 0 rendered, 1 the input is not read or not rendered or a\n"
    "file is not written (the message says what), 2 usage error or a page size\n"
    "the stream contradicts.\n";

// What a failure leaves behind, for its message.
std::string Written(size_t pages) {
    // The count alone is enough to name the pages because they are numbered from 1 and written in
    // order: 0 gives "no page is written", 3 gives "pages 1 to 3 are written".
    if (pages == 0) return "no page is written";
    if (pages == 1) return "page 1 is written";
    return "pages 1 to " + std::to_string(pages) + " are written";
}

// Returns the exit status for a usage error, so that main can print the reason and leave in one
// statement.
int Usage(const char* why) {
    // The error, the synopsis (the help's first line) and where the rest
    // is: the whole help would scroll the error away.
    const char* synopsisEnd = std::strchr(kUsage, '\n');
    std::fprintf(stderr, "pxlrender: %s\n%.*s\nRun 'pxlrender --help' for every option.\n", why,
                 static_cast<int>(synopsisEnd - kUsage), kUsage);
    return 2;
}

// The result of create_directories is not used, because it is also false when the folder already
// exists; what counts is whether a folder stands at that path afterwards. The error_code overloads
// report failure without throwing.
bool MakeFolder(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return std::filesystem::is_directory(dir, ec);
}

}  // namespace

// Runs in a fixed order: arguments, input, wrapping a job into a session, output folder, optional
// dump, rendering. A job that WrapJob refuses therefore ends before the folder is made or an
// earlier run's pages are removed.
int main(int argc, char** argv) {
    bool session = false, dump = false;
    // A width above 0 doubles as the sign that --page was given; the range check below lets no
    // smaller value through.
    pclxl::render::JobPageSize size;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            // Leaves at once, so arguments after --help are not looked at, while a bad one before
            // it has already ended the run.
            return 0;
        } else if (a == "--session") {
            session = true;
        } else if (a == "--dump") {
            dump = true;
        } else if (a == "--page") {
            // The size is the next argument, and the increment also keeps the loop from reading it
            // again as an input name.
            if (++i >= argc) return Usage("--page needs WxH");
            char end = 0;
            // The trailing %c catches leftovers: "4736x6816" converts 2 items and passes,
            // "4736x6816px" converts 3 and "4736" only 1, and both are refused.
            if (std::sscanf(argv[i], "%dx%d%c", &size.width, &size.height, &end) != 2 ||
                size.width <= 0 || size.height <= 0 || size.width > 20000 || size.height > 20000)
                return Usage("--page needs WxH of 1 to 20000 pixels each");
        } else if (!a.empty() && a[0] == '-') {
            // A lone "-" lands here too, so it cannot stand for standard input.
            return Usage(("unknown option " + a).c_str());
        } else {
            args.push_back(a);
        }
    }
    if (args.size() != 2) return Usage("expected an input and an output folder");
    if (session && (dump || size.width > 0))
        return Usage("--session takes neither --page nor --dump");
    std::ifstream in(args[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "pxlrender: cannot read %s\n", args[0].c_str());
        return 1;
    }
    // The empty braces are the end-of-stream iterator, so the whole file is read into memory.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // Stays empty with --session, where the stream is rendered as it is and no page has a recorded
    // origin.
    std::vector<pclxl::render::PageSize> sizes;
    if (!session) {
        pclxl::render::JobSession js = pclxl::render::WrapJob(bytes.data(), bytes.size(), size);
        if (!js.ok) {
            std::fprintf(stderr, "pxlrender: %s: %s\n", args[0].c_str(), js.error.c_str());
            // A page size the stream contradicts counts as a usage error (2); other refusals are
            // input errors (1).
            return js.sizeRefused ? 2 : 1;
        }
        // From here on bytes holds a PCL XL session in both modes, so the dump and the rendering
        // need not know which one it was.
        bytes = std::move(js.session);
        sizes = std::move(js.pageSizes);
    }
    if (!MakeFolder(args[1])) {
        std::fprintf(stderr, "pxlrender: cannot make the folder %s\n", args[1].c_str());
        return 1;
    }
    // The folder holds this job's pages alone: an earlier run's would pass
    // for pages of this one.
    if (const std::string why = pagefiles::RemovePages(args[1], 3); !why.empty()) {
        std::fprintf(stderr, "pxlrender: %s\n", why.c_str());
        return 1;
    }
    // The session is kept before it is rendered: it is what another
    // interpreter is asked about when this one refuses it.
    if (dump) {
        const std::string path = args[1] + "/session.pxl";
        std::ofstream d(path, std::ios::binary);
        d.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!d) {
            std::fprintf(stderr, "pxlrender: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    // Each page is written as it ends and let go: a whole page at 600 dpi is
    // a hundred megabytes, and a long job must not hold them all.
    std::string unwritten;
    pclxl::render::Options options;
    // Captures locals by reference, which holds because RenderSession is called below while they
    // are all still alive.
    options.takePage = [&](pclxl::render::Page&& taken, size_t number) {
        // Moving the page into a local frees its pixels when the callback returns, before the next
        // page is taken.
        const pclxl::render::Page page = std::move(taken);
        const std::string name = "/" + pagefiles::PageName(number, 3);
        if (!pclxl::render::WritePagePng(page, args[1] + name)) {
            // Set before returning false, so that the code after RenderSession can tell a failed
            // write from a refused stream.
            unwritten = args[1] + name;
            return false;
        }
        std::printf("%s%s: %d x %d pixels", args[1].c_str(), name.c_str(), page.width, page.height);
        // Page numbers start at 1 and the vector at 0: page 1 takes sizes[0]. The bound also
        // covers the empty vector of --session.
        if (number - 1 < sizes.size()) std::printf(", %s", sizes[number - 1].from.c_str());
        std::printf("\n");
        // Shows each page's line as soon as its file is there, even when the output goes to a pipe
        // or a file.
        std::fflush(stdout);
        return true;
    };
    const pclxl::render::Result r = pclxl::render::RenderSession(bytes, options);
    // Tested before r.ok, so that a failed write is reported as such. pagesDone is taken to
    // include the page that was handed over but not written, hence the 1 subtracted: a failure on
    // page 3 reports pages 1 to 2.
    if (!unwritten.empty()) {
        std::fprintf(stderr, "pxlrender: cannot write %s; %s\n", unwritten.c_str(),
                     Written(r.pagesDone - 1).c_str());
        return 1;
    }
    if (!r.ok) {
        std::string where;
        // errorPage is 0 for an error outside a page, and the message then names none.
        if (r.errorPage > 0) where = ", in page " + std::to_string(r.errorPage);
        std::fprintf(stderr, "pxlrender: %s: %s%s; %s\n", args[0].c_str(), r.error.c_str(),
                     where.c_str(), Written(r.pagesDone).c_str());
        return 1;
    }
    std::printf("%zu page(s)\n", r.pagesDone);
    return 0;
}
