// rescomp: compiles a resource description (JSON) into a resource blob.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "rescomp.h"

// Parses the description, compiles it to a blob in memory and only then touches the disk, so a
// refused description leaves an existing output as it was. A wrong argument count exits with 2,
// the failures handled below with 1.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: rescomp description.json blob\n");
        return 2;
    }
    std::string in = argv[1], out = argv[2];
    std::ifstream f(in, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "rescomp: cannot open %s\n", in.c_str());
        return 1;
    }
    rescomp::Json desc;
    try {
        desc = rescomp::Json::parse(f);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: not valid JSON: %s\n", in.c_str(), e.what());
        return 1;
    }
    // Picture paths are taken from the description's folder: "res/app.json" gives "res", a bare
    // "app.json" gives ".".
    size_t slash = in.find_last_of('/');
    std::string base = slash == std::string::npos ? "." : in.substr(0, slash);
    std::vector<uint8_t> blob;
    try {
        blob = rescomp::Compile(desc, base);
    } catch (const rescomp::Error& e) {
        std::fprintf(stderr, "%s: %s\n", in.c_str(), e.what());
        return 1;
    }
    std::string tmp = out + ".tmp";
    {
        std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
        o.write(reinterpret_cast<const char*>(blob.data()),
                static_cast<std::streamsize>(blob.size()));
        // Closing flushes the buffered bytes, so the test below also sees a write that fails this
        // late.
        o.close();
        if (!o) {
            std::fprintf(stderr, "rescomp: cannot write %s\n", tmp.c_str());
            std::remove(tmp.c_str());
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "rescomp: cannot rename %s to %s\n", tmp.c_str(), out.c_str());
        return 1;
    }
    return 0;
}
