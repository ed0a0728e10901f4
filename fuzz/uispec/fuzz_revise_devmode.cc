// uiReviseDevmodeEx over a caller's DEVMODE and an input DEVMODE built from the
// fuzz bytes, for a printer of a sample model. The first byte picks the level
// (0 to 3) and the second what the rest becomes: bit 0 an input DEVMODE of
// exactly the size it claims, bit 1 bytes laid over the caller's DEVMODE
// behind its size fields, bit 2 over its size fields too.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mdlspec/devmode.h"
#include "pclscript/common/driverfiles.h"
#include "uispec/src/devmode_reviser.h"
#include "driver_fuzz.h"
#include "winplat/spooler_testing.h"
#include "winplat/testing.h"

extern "C" DWORD uiReviseDevmodeEx(HANDLE printer, ModelSpecFile* image, const DEVMODEW* pdmIn,
                                   DEVMODEW* pdm, int level);

namespace {

struct Printer {
    HANDLE handle = nullptr;
    ModelSpecFile* image = nullptr;
    DriverDevmode defaults{};
};

const Printer& TestPrinter() {
    static winplat::test::ScopedSandbox sandbox;  // removed at exit
    static Printer printer = [] {
        Printer p;
        p.handle = drvfuzz::OpenSamplePrinter("Office", "LX4535.SPC");
        if (!p.handle) return p;
        p.image = pclscript::ReadDriverDataFile(p.handle);
        if (p.image) uispec::BuildDefaultDevmode(p.handle, p.image, &p.defaults.dm);
        return p;
    }();
    (void)sandbox;
    return printer;
}

}  // namespace

// The printer is registered before the first input: its set-up takes
// seconds on a busy machine, which no input's timeout should count.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    drvfuzz::KeepDriverFolderMapped();
    TestPrinter();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Printer& p = TestPrinter();
    if (size < 2 || !p.image) return 0;
    const int level = data[0] % 4;
    const uint8_t mode = data[1];
    data += 2;
    size -= 2;

    std::vector<uint8_t> input;
    if ((mode & 1) && size >= offsetof(DEVMODEW, dmDriverExtra) + 2) {
        WORD dmSize, extra;
        std::memcpy(&dmSize, data + offsetof(DEVMODEW, dmSize), 2);
        std::memcpy(&extra, data + offsetof(DEVMODEW, dmDriverExtra), 2);
        // The caller's promise: the DEVMODE spans its dmSize + dmDriverExtra.
        input.assign(std::max<size_t>(size_t{dmSize} + extra, offsetof(DEVMODEW, dmFields)), 0);
        std::memcpy(input.data(), data, std::min(size, input.size()));
    }
    DriverDevmode dm = p.defaults;
    if (mode & 6) {
        const size_t from = (mode & 4) ? 0 : offsetof(DEVMODEW, dmFields);
        std::memcpy(reinterpret_cast<uint8_t*>(&dm) + from, data, std::min(size, sizeof dm - from));
    }
    uiReviseDevmodeEx(p.handle, p.image,
                      input.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(input.data()),
                      &dm.dm, level);
    return 0;
}
