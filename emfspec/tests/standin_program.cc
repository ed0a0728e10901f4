// A stand-in for the outside replay program: writes its command line, one
// argument a line, to standin-args.txt in the sandbox root it was started
// in, and ends.
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    const char* root = std::getenv("WINPLAT_ROOT");
    if (!root) return 1;
    const std::string path = std::string(root) + "/standin-args.txt";
    std::ofstream(path + ".part") << [&] {
        std::string s;
        for (int i = 1; i < argc; ++i) s += std::string(argv[i]) + "\n";
        return s;
    }();
    std::rename((path + ".part").c_str(), path.c_str());
    return 0;
}
