// resdump: prints a resource blob: its directory and every resource decoded.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "rescomp.h"

// Reads the whole blob into memory and prints the listing that Dump returns. Dump finishes its
// text before printing starts, so a refused blob leaves only the error message.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: resdump blob\n");
        return 2;
    }
    std::ifstream f(argv[1], std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "resdump: cannot open %s\n", argv[1]);
        return 1;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> blob((std::istreambuf_iterator<char>(f)),
                              std::istreambuf_iterator<char>());
    try {
        std::cout << rescomp::Dump(blob);
    } catch (const rescomp::Error& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
