// Writes the PJL header and trailer of a job over a mutated driver data file:
// the item list, the format texts and every model record an item reads come
// from the file. The harness sets the total-size field to the input's length
// so the file is accepted and its contents are what the driver meets.
// Property: no read past a record or the file (the sanitizers watch), and a
// header that is not refused ends with the language switch line.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mdlspec/devmode.h"
#include "mdlspec/src/devmode_internal.h"
#include "pclscript/common/driverfiles.h"
#include "pclscript/ddi/pdev.h"
#include "pclscript/job/output.h"
#include "pclscript/job/pjl.h"
#include "winplat/spooler_testing.h"
#include "winplat/testing.h"

namespace {

std::string g_root;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The model questions load the UI and model libraries for every call; the
    // coverage counters of an instrumented library must stay mapped.
    for (const char* lib : {"R4KTUI36.so", "R4KTSPA6.so"})
        dlopen((std::string(DRV_DRIVER_DIR) + "/" + lib).c_str(), RTLD_NOW | RTLD_NODELETE);
    std::string tmpl = (std::filesystem::temp_directory_path() / "fuzz-pjl-XXXXXX").string();
    if (char* made = ::mkdtemp(tmpl.data())) g_root = made;
    winplat::test::SetSandboxRoot(g_root);
    winplat::test::ResetEnvironment();
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 9;
    winplat::test::SetClock(t, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pclscript;
    if (size < sizeof(ModelSpecFile) || size > (1u << 20)) return 0;
    std::vector<uint8_t> image(data, data + size);
    const uint32_t total = static_cast<uint32_t>(size);
    std::memcpy(image.data() + 4, &total, 4);
    const std::string host = g_root + "/model.spc";
    std::ofstream(host, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(size));

    winplat::spooler::PrinterSetup setup;
    setup.name = "Fuzz Printer";
    setup.driverDir = DRV_DRIVER_DIR;
    setup.dataFile = host;
    setup.replace = true;
    if (winplat::spooler::RegisterPrinter(setup) != 0) return 0;
    std::u16string name = u"Fuzz Printer";
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) return 0;

    HANDLE heap = HeapCreate(0, 8192, 0);
    auto* pdev = static_cast<PdevContext*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(PdevContext)));
    pdev->heap = heap;
    pdev->printer = printer;
    pdev->modelSpecFile = ReadDriverDataFile(printer);
    pdev->signature = pdev->signatureEnd = kPdevSignature;
    pdev->outputCapacity = kOutputBufferSize;
    // The model's defaults, when it has any, as the job's DEVMODE; a hostile
    // document name besides.
    DriverDevmodeA a{};
    a.dm.dmSize = sizeof(DEVMODEA);
    a.dm.dmDriverExtra = sizeof(PrivateDevmode);
    a.dm.dmSpecVersion = kDevmodeSpecVersion;
    if (mdlspec::ReviseDevmodeEntry(reinterpret_cast<const ModelSpecFile*>(image.data()), nullptr,
                                    &a.dm, 1) == 0) {
        std::memcpy(&pdev->devmode.dm.dmSpecVersion, &a.dm.dmSpecVersion,
                    offsetof(DEVMODEA, dmFormName) - offsetof(DEVMODEA, dmSpecVersion));
        std::memcpy(&pdev->devmode.priv, &a.priv, sizeof(PrivateDevmode));
    }
    std::u16string doc = u"a\n@PJL \"x\"\x1b";
    pdev->documentName = doc.data();
    DOC_INFO_1W info{name.data(), nullptr, nullptr};
    const DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info));
    if (job && WriteJobHeader(pdev)) {
        WriteJobTrailer(pdev, 0);
        FlushSpoolBuffer(pdev);
        std::ifstream in(winplat::spooler::JobOutputPath(job), std::ios::binary);
        const std::string out((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        if (out.find("@PJL ENTER LANGUAGE=GDI") == std::string::npos) __builtin_trap();
    }
    if (job) EndDocPrinter(printer);
    if (pdev->modelSpecFile) GlobalFree(pdev->modelSpecFile);
    HeapDestroy(heap);
    ClosePrinter(printer);
    return 0;
}
