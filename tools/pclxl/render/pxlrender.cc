// pxlrender --page WxH JOB.prn OUTDIR
// pxlrender --session SESSION.pxl OUTDIR
//
// Renders the vector pages of a driver job (wrapped in one PCL XL session at
// the job's resolution, each page W x H pixels of printable area) or a PCL
// XL session as it is, and writes OUTDIR/page-NNN.png (RGB). With --dump the
// wrapped session is also written to OUTDIR/session.pxl. Exit 0 on success,
// 1 when the input is not read or not rendered (the message says what), 2 on
// a usage error.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "job_session.h"
#include "pclxl_render.h"

namespace {

int Usage(const char* why) {
    std::fprintf(stderr,
                 "pxlrender: %s\nusage: pxlrender [--dump] --page WxH JOB OUTDIR\n"
                 "       pxlrender --session SESSION OUTDIR\n",
                 why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool session = false, dump = false;
    pclxl::render::JobPageSize size;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") {
            std::printf(
                "usage: pxlrender [--dump] --page WxH JOB OUTDIR\n"
                "       pxlrender --session SESSION OUTDIR\n");
            return 0;
        } else if (a == "--session") {
            session = true;
        } else if (a == "--dump") {
            dump = true;
        } else if (a == "--page") {
            if (++i >= argc) return Usage("--page needs WxH");
            if (std::sscanf(argv[i], "%dx%d", &size.width, &size.height) != 2 || size.width <= 0 ||
                size.height <= 0 || size.width > 20000 || size.height > 20000)
                return Usage("--page needs WxH of 1 to 20000 pixels each");
        } else if (!a.empty() && a[0] == '-') {
            return Usage(("unknown option " + a).c_str());
        } else {
            args.push_back(a);
        }
    }
    if (args.size() != 2) return Usage("expected an input and an output folder");
    if (!session && size.width == 0) return Usage("a job needs --page WxH");
    std::ifstream in(args[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "pxlrender: cannot read %s\n", args[0].c_str());
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (!session) {
        pclxl::render::JobSession js = pclxl::render::WrapJob(bytes.data(), bytes.size(), size);
        if (!js.ok) {
            std::fprintf(stderr, "pxlrender: %s: %s\n", args[0].c_str(), js.error.c_str());
            return 1;
        }
        bytes = std::move(js.session);
        if (dump) {
            std::ofstream d(args[1] + "/session.pxl", std::ios::binary);
            d.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            if (!d) {
                std::fprintf(stderr, "pxlrender: cannot write %s/session.pxl\n", args[1].c_str());
                return 1;
            }
        }
    }
    const pclxl::render::Result r = pclxl::render::RenderSession(bytes);
    if (!r.ok) {
        std::fprintf(stderr, "pxlrender: %s: %s\n", args[0].c_str(), r.error.c_str());
        return 1;
    }
    for (size_t i = 0; i < r.pages.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/page-%03zu.png", i + 1);
        if (!pclxl::render::WritePagePng(r.pages[i], args[1] + name)) {
            std::fprintf(stderr, "pxlrender: cannot write %s%s\n", args[1].c_str(), name);
            return 1;
        }
    }
    std::printf("%zu page(s)\n", r.pages.size());
    return 0;
}
