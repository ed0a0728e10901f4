// Prints arbitrary bytes as an enhanced metafile page through the graphics
// driver on a printer DC, once in vector mode and once in raster mode, as an
// application's job does. The page is a small picture on a 300 dpi sheet so
// that an iteration stays short.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/drvprint/drvprint.h"
#include "driver_fuzz.h"
#include "winplat/spooler_testing.h"
#include "winplat/testing.h"
#include "winplat/windows.h"

namespace fs = std::filesystem;

namespace {

constexpr short kMonarchEnvelope = 37;

struct Device {
    std::u16string printer;
    std::vector<uint8_t> devmode;
    HDC dc = nullptr;
    int job = 0;
    int pages = 0;
};

struct Setup {
    std::string root;
    std::vector<Device> devices;
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

std::vector<Device>& Devices() {
    return TheSetup().devices;
}

Setup* Prepare() {
    Setup& setup = TheSetup();
    std::string tmpl = (fs::temp_directory_path() / "fuzz-emf-print-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    setup.root = tmpl;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(TheSetup().root, ec);
    });
    winplat::test::SetSandboxRoot(setup.root);
    winplat::test::ResetEnvironment();
    std::string why;
    const std::string dataFile = drvprint::FindDataFile("lx4535", DRV_DRIVER_DIR, &why);
    const std::vector<uint8_t> image = drvprint::ReadDataFile(dataFile, &why);
    if (image.empty()) std::abort();
    for (WORD mode : {WORD{0}, WORD{1}}) {
        drvprint::Options o;
        o.model = dataFile;
        o.graphicsMode = mode;
        o.resolution = 300;
        Device d;
        d.devmode = drvprint::BuildDevmode(image, o, &why);
        if (d.devmode.empty()) {
            std::fprintf(stderr, "%s\n", why.c_str());
            std::abort();
        }
        // The model's smallest paper, an envelope, keeps the raster bands few.
        auto* dm = reinterpret_cast<DEVMODEW*>(d.devmode.data());
        dm->dmPaperSize = kMonarchEnvelope;
        dm->dmFields |= DM_PAPERSIZE;
        const std::string name = mode ? "fuzz raster" : "fuzz vector";
        winplat::spooler::PrinterSetup s;
        s.name = name;
        s.driverDir = DRV_DRIVER_DIR;
        s.dataFile = fs::absolute(dataFile).string();
        s.devmode = d.devmode;
        if (winplat::spooler::RegisterPrinter(s) != 0) std::abort();
        d.printer.assign(name.begin(), name.end());
        setup.devices.push_back(std::move(d));
    }
    return &setup;
}

// Each device keeps one DC and one job open: enabling a device is far
// slower than a page. The job is ended and its output dropped now and then so
// that the spool file stays small.
void EndJob(Device& d) {
    if (d.job > 0) {
        EndDoc(d.dc);
        std::error_code ec;
        const std::string out = winplat::spooler::JobOutputPath(static_cast<DWORD>(d.job));
        if (!out.empty()) fs::remove(out, ec);
    }
    d.job = 0;
    d.pages = 0;
}

void PrintPage(Device& d, HENHMETAFILE emf) {
    if (!d.dc) {
        d.dc = CreateDCW(nullptr, d.printer.c_str(), nullptr,
                         reinterpret_cast<const DEVMODEW*>(d.devmode.data()));
        if (!d.dc) return;
    }
    if (d.job <= 0) {
        static const char16_t kDoc[] = u"fuzz";
        DOCINFOW doc{sizeof(DOCINFOW), kDoc, nullptr, nullptr, 0};
        d.job = StartDocW(d.dc, &doc);
        if (d.job <= 0) {
            DeleteDC(d.dc);
            d.dc = nullptr;
            return;
        }
    }
    if (StartPage(d.dc) > 0) {
        // A small picture near the corner: the raster bands still cover the
        // sheet, but the drawing stays a few hundred pixels wide.
        RECT place{10, 10, 310, 230};
        PlayEnhMetaFile(d.dc, emf, &place);
        EndPage(d.dc);
    }
    if (++d.pages >= 64) EndJob(d);
    // The jobs are ended before the platform's own tables go away at exit:
    // those made while the first page printed are destroyed after a handler
    // registered now runs.
    static const bool registered = [] {
        std::atexit([] {
            for (Device& dev : Devices()) {
                EndJob(dev);
                if (dev.dc) DeleteDC(dev.dc);
                dev.dc = nullptr;
            }
        });
        return true;
    }();
    (void)registered;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    drvfuzz::KeepDriverFolderMapped();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup* setup = Prepare();
    if (size == 0 || size >= (1u << 20)) return 0;
    HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(size), data);
    if (!emf) return 0;
    for (Device& d : setup->devices) PrintPage(d, emf);
    DeleteEnhMetaFile(emf);
    return 0;
}
