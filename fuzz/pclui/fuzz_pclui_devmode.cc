// DrvConvertDevMode (CDM_CONVERT, CDM_CONVERT351) and the CREATEDCPRE document
// event (with the POST event that follows it) on arbitrary DEVMODEs. The
// first byte chooses the call, the second how short of the needed size the
// caller's *size is; the rest is the incoming DEVMODE, laid into a block of
// exactly the dmSize + dmDriverExtra bytes its header claims (at least the
// header that holds those sizes), so that a read past the claim is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver_fuzz.h"
#include "winplat/winddiui.h"

namespace {

struct Library {
    HANDLE printer = nullptr;
    PFN_DrvConvertDevMode convert = nullptr;
    PFN_DrvDocumentEvent event = nullptr;
    std::u16string name = u"Fuzz Printer";
};

const Library& Lib() {
    static const Library lib = [] {
        Library l;
        drvfuzz::KeepDriverFolderMapped();
        drvfuzz::MakeSandbox("fuzz-pclui");
        l.printer = drvfuzz::OpenSamplePrinter("Fuzz Printer", "LX4535.SPC");
        if (!l.printer) return l;
        if (HMODULE m = winplat::spooler::LoadConfigLibrary("Fuzz Printer")) {
            l.convert =
                reinterpret_cast<PFN_DrvConvertDevMode>(GetProcAddress(m, "DrvConvertDevMode"));
            l.event = reinterpret_cast<PFN_DrvDocumentEvent>(GetProcAddress(m, "DrvDocumentEvent"));
        }
        return l;
    }();
    return lib;
}

}  // namespace

// The printer is registered before the first input: its set-up takes
// seconds on a busy machine, which no input's timeout should count.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Lib();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Library& lib = Lib();
    if (!lib.convert || !lib.event || size < 2 + 72) return 0;
    const uint8_t which = data[0] % 3;
    const uint8_t shortBy = data[1];
    data += 2;
    size -= 2;
    WORD dmSize, extra;
    std::memcpy(&dmSize, data + offsetof(DEVMODEW, dmSize), 2);
    std::memcpy(&extra, data + offsetof(DEVMODEW, dmDriverExtra), 2);
    const size_t claimed = std::max<size_t>(72, size_t(dmSize) + extra);
    uint8_t* in = static_cast<uint8_t*>(std::malloc(claimed));
    std::memset(in, 0, claimed);
    std::memcpy(in, data, std::min(size, claimed));
    auto* dm = reinterpret_cast<DEVMODEW*>(in);

    std::vector<uint8_t> outBuf(1280, 0);
    auto* out = reinterpret_cast<DEVMODEW*>(outBuf.data());
    out->dmSize = 220;
    out->dmDriverExtra = 1060;
    out->dmSpecVersion = 0x401;
    if (which == 0) {
        LONG want = 1280 - shortBy;
        const BOOL ok =
            lib.convert(const_cast<LPWSTR>(lib.name.c_str()), dm, out, &want, CDM_CONVERT);
        // Success reports the target's whole size, and never with too small a buffer.
        if (ok && (want != 1280 || shortBy != 0)) std::abort();
    } else if (which == 1) {
        LONG want = 300 - shortBy;
        const BOOL ok =
            lib.convert(const_cast<LPWSTR>(lib.name.c_str()), dm, out, &want, CDM_CONVERT351);
        if (want != 300 ||
            (ok && (shortBy != 0 || out->dmSize != 188 || out->dmDriverExtra != 112)))
            std::abort();
    } else {
        DOCEVENT_CREATEDCPRE pre{};
        pre.pdm = dm;
        DEVMODEW* handedOut = nullptr;
        lib.event(lib.printer, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre,
                  sizeof handedOut, &handedOut);
        // As the DC's creation goes on: the POST event takes back the block
        // the PRE event handed out.
        if (handedOut)
            lib.event(lib.printer, nullptr, DOCUMENTEVENT_CREATEDCPOST, sizeof handedOut,
                      &handedOut, 0, nullptr);
    }
    std::free(in);
    return 0;
}
