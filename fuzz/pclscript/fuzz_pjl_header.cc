// Writes the PJL header and trailer of a job over a mutated driver data file:
// the item list, the format texts and every model record an item reads come
// from the file. The harness sets the total-size field to the input's length
// so the file is accepted and its contents are what the driver meets.
// Property: no read past a record or the file (the sanitizers watch), and a
// header that is not refused ends with the language switch line.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver_fuzz.h"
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
    drvfuzz::KeepDriverFolderMapped();
    g_root = drvfuzz::MakeSandbox("fuzz-pjl");
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 9;
    winplat::test::SetClock(t, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pclscript;
    std::vector<uint8_t> image;
    HANDLE printer = drvfuzz::OpenPrinterOverData(g_root, data, size, sizeof(ModelSpecFile), image);
    if (!printer) return 0;
    std::u16string name = u"Fuzz Printer";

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
