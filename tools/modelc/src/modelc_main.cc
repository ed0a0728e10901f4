// modelc: compiles a model description (JSON) into a driver data file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "codec.h"

namespace {

// Turns the command line into compile options and two file names, parses the input as JSON,
// compiles it wholly in memory and only then touches the disk. The image goes to a temporary file
// that is renamed to the output name last, so a description that fails to compile leaves an
// existing data file as it was. Command line mistakes exit with 2, and reported failures in
// reading, compiling or writing exit with 1.
int Usage() {
    std::fprintf(
        stderr,
        "usage: modelc [--format N] [--drop-unstored] description.json data-file\n"
        "  --format N        write format version N (257 to 303) instead of the description's own\n"
        "  --drop-unstored   leave out fields that format N cannot hold instead of refusing "
        "them\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    modelc::CompileOptions opt;
    const char* in = nullptr;
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        // As the last argument, --format fails the i + 1 test and falls through to the option
        // branch below, which prints the usage.
        if (std::strcmp(argv[i], "--format") == 0 && i + 1 < argc) {
            char* end = nullptr;
            long v = std::strtol(argv[++i], &end, 10);
            // Text after the digits, as in "300x", leaves *end nonzero; an empty argument yields
            // 0, which the range refuses.
            if (*end || v < modelc::kMinFormat || v > modelc::kMaxFormat) {
                std::fprintf(stderr, "modelc: --format must be 257 to 303\n");
                return 2;
            }
            opt.format = static_cast<int>(v);
        } else if (std::strcmp(argv[i], "--drop-unstored") == 0) {
            opt.drop_unstored = true;
        } else if (argv[i][0] == '-' && argv[i][1]) {
            // A lone "-" does not get here: it counts as a file name.
            return Usage();
        } else if (!in) {
            in = argv[i];
        } else if (!out) {
            out = argv[i];
        } else {
            return Usage();
        }
    }
    if (!in || !out) return Usage();

    std::ifstream f(in, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "modelc: cannot open %s\n", in);
        return 1;
    }
    modelc::Json desc;
    try {
        desc = modelc::Json::parse(f);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: not valid JSON: %s\n", in, e.what());
        return 1;
    }
    std::vector<uint8_t> image;
    try {
        image = modelc::Compile(desc, opt);
    } catch (const modelc::Error& e) {
        std::fprintf(stderr, "%s: %s\n", in, e.what());
        return 1;
    }
    std::string tmp = std::string(out) + ".tmp";
    {
        // The enclosing block closes the stream, and so flushes it, before the rename.
        std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
        o.write(reinterpret_cast<const char*>(image.data()),
                static_cast<std::streamsize>(image.size()));
        if (!o) {
            std::fprintf(stderr, "modelc: cannot write %s\n", tmp.c_str());
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), out) != 0) {
        std::fprintf(stderr, "modelc: cannot rename %s to %s\n", tmp.c_str(), out);
        return 1;
    }
    return 0;
}
