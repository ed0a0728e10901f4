// BuildCache over arbitrary text files beside a copy of the resource
// library: the input is the text file, a NUL, then the companion file. Every
// template handed out afterwards must walk within its size, and every string
// must be found.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "localize.h"
#include "winplat/testing.h"

namespace {

struct Setup {
    winplat::test::ScopedSandbox sandbox;
    HMODULE module = nullptr;
    std::string dir;
    Setup() {
        std::string c = winplat::test::HostPathOf(u"C:\\Drv");
        std::filesystem::create_directories(c);
        std::filesystem::copy_file(std::string(DRV_DRIVER_DIR) + "/R4KTRCA6.so", c + "/R4KTRCA6.so",
                                   std::filesystem::copy_options::overwrite_existing);
        dir = c;
        module = LoadLibraryW(u"C:\\Drv\\R4KTRCA6.DLL");
        if (!module) abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An object, not a pointer left behind: the sandbox (a copy of the
    // resource library and its cache files) is removed when the run exits.
    static Setup setupAtExit;
    Setup* setup = &setupAtExit;
    std::string in(reinterpret_cast<const char*>(data), size);
    size_t nul = in.find('\0');
    std::ofstream(setup->dir + "/R4KTRC.RCT", std::ios::binary | std::ios::trunc)
        << in.substr(0, nul);
    std::ofstream(setup->dir + "/R4KTRC.RCP", std::ios::binary | std::ios::trunc)
        << (nul == std::string::npos ? std::string() : in.substr(nul + 1));
    CLocalize loc(setup->module);
    if (!loc.BuildCache()) return 0;
    for (UINT id : {100u, 150u, 900u, 1300u, 1370u}) {
        const void* t = loc.LoadDialogTemplate(id);
        if (!t || !localize::CheckDialogTemplate(t, 65536)) abort();
    }
    for (UINT id : {3000u, 4000u, 6530u, 20029u}) {
        LString s;
        if (loc.LoadString(id, s) == 0) abort();
    }
    return 0;
}
