// modeldump: prints a driver data file as a model description (JSON).
//
//   modeldump [-o FILE [--force]] INPUT.SPC
//
// The description goes to standard output unless -o names a file. A model
// description is a source, so an existing file is only replaced with --force.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec.h"

namespace {

const char kUsage[] =
    "usage: modeldump [-o FILE [--force]] INPUT.SPC\n"
    "Prints the driver data file INPUT.SPC as a model description (JSON).\n"
    "  -o FILE   write the description to FILE instead of standard output;\n"
    "            an existing FILE is refused unless --force is given\n"
    "  --force   replace an existing FILE\n"
    "  --help    print this help\n";

int Usage(const std::string& why) {
    // The error, the synopsis (the help's first line) and where the rest
    // is: the whole help would scroll the error away.
    const char* synopsisEnd = std::strchr(kUsage, '\n');
    std::fprintf(stderr, "modeldump: %s\n%.*s\nRun 'modeldump --help' for every option.\n",
                 why.c_str(), static_cast<int>(synopsisEnd - kUsage), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string input, output;
    bool haveOutput = false, force = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--force") {
            force = true;
        } else if (a == "-o") {
            if (i + 1 >= argc) return Usage("-o needs a file name");
            if (haveOutput) return Usage("-o given twice");
            output = argv[++i];
            haveOutput = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage("unknown option: " + a);
        } else if (input.empty()) {
            input = a;
        } else {
            return Usage("one input file only (use -o FILE for the output): " + a);
        }
    }
    if (input.empty()) return Usage("no input file");
    if (force && !haveOutput) return Usage("--force goes with -o FILE");
    if (haveOutput && output.empty()) return Usage("-o needs a file name");

    std::ifstream f(input, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "modeldump: cannot open %s\n", input.c_str());
        return 1;
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)),
                              std::istreambuf_iterator<char>());
    std::string text;
    try {
        text = modelc::Pretty(modelc::Dump(data.data(), data.size()));
    } catch (const modelc::Error& e) {
        std::fprintf(stderr, "%s: %s\n", input.c_str(), e.what());
        return 1;
    }
    if (!haveOutput) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    std::error_code ec;
    if (!force && std::filesystem::symlink_status(output, ec).type() !=
                      std::filesystem::file_type::not_found) {
        std::fprintf(stderr, "modeldump: %s exists; give --force to replace it\n", output.c_str());
        return 1;
    }
    std::ofstream o(output, std::ios::binary | std::ios::trunc);
    o << text;
    o.close();
    if (!o) {
        std::fprintf(stderr, "modeldump: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
