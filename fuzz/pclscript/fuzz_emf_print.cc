// Prints arbitrary bytes as an enhanced metafile page through the graphics
// driver on a printer DC, once in vector mode, once in raster mode and once
// on a device that records the job into its own spool set, as an
// application's job does. The page is a small picture on a 300 dpi sheet so
// that an iteration stays short. Every page file the recorders write must be
// a well-formed metafile whose records libuemf accepts.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/drvprint/drvprint.h"
#include "driver_fuzz.h"
#include "mdlspec/devmode.h"
#include "winplat/spooler_testing.h"
#include "winplat/testing.h"
#include "winplat/windows.h"

namespace fs = std::filesystem;

extern "C" int U_emf_record_safe(const char* record);

namespace {

constexpr short kMonarchEnvelope = 37;

struct Device {
    std::u16string printer;
    std::vector<uint8_t> devmode;
    HDC dc = nullptr;
    int job = 0;
    int pages = 0;
    // Own-EMF mode: the driver records each page into its own spool set.
    bool records = false;
};

struct Setup {
    std::string root;
    std::vector<Device> devices;
    // The recording device's spool folder (host path), found beside its
    // first job file; it outlives the handler that ends the jobs at exit.
    fs::path spool;
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

std::vector<Device>& Devices() {
    return TheSetup().devices;
}

void Prepare() {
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
    struct Kind {
        WORD mode;
        bool records;
        const char* name;
    };
    for (const Kind& kind : {Kind{0, false, "fuzz vector"}, Kind{1, false, "fuzz raster"},
                             Kind{0, true, "fuzz recording"}}) {
        drvprint::Options o;
        o.model = dataFile;
        o.graphicsMode = kind.mode;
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
        if (kind.records) {
            // The job asks for a composed replay: the driver records it.
            if (dm->dmSize + sizeof(PrivateDevmode) > d.devmode.size()) std::abort();
            auto* priv = reinterpret_cast<PrivateDevmode*>(d.devmode.data() + dm->dmSize);
            priv->processingFlags = kProcessingReplay;
            d.records = true;
        }
        const std::string name = kind.name;
        winplat::spooler::PrinterSetup s;
        s.name = name;
        s.driverDir = drvfuzz::RunDriverFolder();
        s.dataFile = fs::absolute(dataFile).string();
        s.devmode = d.devmode;
        if (winplat::spooler::RegisterPrinter(s) != 0) std::abort();
        d.printer.assign(name.begin(), name.end());
        setup.devices.push_back(std::move(d));
    }
}

// A page file the recorders wrote: records that fill the file, the header
// first and EOF last, each accepted by libuemf's record check.
void CheckPageFile(const fs::path& file) {
    std::error_code ec;
    const uintmax_t length = fs::file_size(file, ec);
    std::vector<char> bytes(ec ? 0 : static_cast<size_t>(length));
    std::ifstream in(file, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!in) bytes.clear();
    size_t at = 0;
    uint32_t type = 0;
    std::vector<uint32_t> aligned;
    while (at < bytes.size()) {
        uint32_t size = 0;
        if (bytes.size() - at < 8) break;
        std::memcpy(&type, bytes.data() + at, 4);
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (size < 8 || size % 4 || size > bytes.size() - at) break;
        if (at == 0 && type != EMR_HEADER) break;
        // libuemf reads a record in place, aligned.
        aligned.assign(size / 4, 0);
        std::memcpy(aligned.data(), bytes.data() + at, size);
        if (!U_emf_record_safe(reinterpret_cast<const char*>(aligned.data()))) {
            std::fprintf(stderr, "%s: libuemf refuses record type %u at %zu\n",
                         file.string().c_str(), type, at);
            std::abort();
        }
        at += size;
    }
    if (bytes.empty() || at != bytes.size() || type != EMR_EOF) {
        std::fprintf(stderr, "%s: malformed page file at %zu\n", file.string().c_str(), at);
        std::abort();
    }
}

// The recording device's spool folder; empty until its first job file.
const fs::path& SpoolFolder() {
    fs::path& spool = TheSetup().spool;
    if (!spool.empty()) return spool;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(TheSetup().root, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("ZUQ", 0) == 0 && it->path().extension() == ".SPL") {
            spool = it->path().parent_path();
            break;
        }
    }
    return spool;
}

// The recorded job's sets (ZUQnnnnn.SPL, .FON and the page folder).
std::vector<fs::path> SpoolSetEntries() {
    std::vector<fs::path> entries;
    if (SpoolFolder().empty()) return entries;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(SpoolFolder(), ec))
        if (entry.path().filename().string().rfind("ZUQ", 0) == 0) entries.push_back(entry.path());
    return entries;
}

// Each page file a finished page left is checked and goes at once, so that
// the disk does not fill while fuzzing; the fonts saved for the job stay
// until it ends.
void CheckAndRemovePageFiles() {
    std::error_code ec;
    for (const fs::path& set : SpoolSetEntries()) {
        if (!fs::is_directory(set, ec)) continue;
        std::vector<fs::path> pages;
        for (const auto& page : fs::directory_iterator(set, ec))
            if (page.path().extension() == ".DAT") pages.push_back(page.path());
        for (const fs::path& page : pages) {
            CheckPageFile(page);
            fs::remove(page, ec);
        }
    }
}

// A recorded job's end hands the set to the replay library, which prints it
// (its pages are gone by then, so it shows its error box unattended) and
// deletes it; whatever a failed hand-off leaves goes with the job.
void RemoveSpoolSets() {
    CheckAndRemovePageFiles();
    std::error_code ec;
    for (const fs::path& entry : SpoolSetEntries()) fs::remove_all(entry, ec);
}

// Each device keeps one DC and one job open: enabling a device is far
// slower than a page. The job is ended and deleted in the spooler now and
// then so that the spool files stay small and few.
void EndJob(Device& d) {
    if (d.job > 0) {
        EndDoc(d.dc);
        HANDLE printer = nullptr;
        if (OpenPrinterW(d.printer.data(), &printer, nullptr)) {
            SetJobW(printer, static_cast<DWORD>(d.job), 0, nullptr, JOB_CONTROL_DELETE);
            ClosePrinter(printer);
        }
        if (d.records) RemoveSpoolSets();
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
    if (d.records) CheckAndRemovePageFiles();
    // A recording job's first page makes the set and the run-once entry:
    // its jobs are kept shorter so that this path is fuzzed too.
    if (++d.pages >= (d.records ? 16 : 64)) EndJob(d);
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

// The printers are registered before the first input: their set-up (the
// shipped profiles revised) takes seconds on a busy machine, which no
// input's timeout should count.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    drvfuzz::KeepDriverFolderMapped();
    Prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size >= (1u << 20)) return 0;
    HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(size), data);
    if (!emf) return 0;
    for (Device& d : Devices()) PrintPage(d, emf);
    DeleteEnhMetaFile(emf);
    return 0;
}
