// The DEVMODE hand-over at the creation or reset of a printer DC, over an
// application's DEVMODE made of the fuzz bytes, for a printer of a sample
// model. The first byte picks the event (bit 0: reset) and whether the bytes
// are laid over the model's own DEVMODE behind its size fields (bit 1), so
// that the driver's revision path is reached as well as the foreign one.
// The DEVMODE is an exact buffer of the size it claims (dmSize +
// dmDriverExtra): the hand-over may read nothing beyond it. What it hands
// out is a whole driver DEVMODE, and the following event frees exactly the
// block it allocated.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver_fuzz.h"
#include "mdlspec/devmode.h"
#include "pclscript/common/driverfiles.h"
#include "uispec/src/devmode_reviser.h"
#include "uispec/src/document_event.h"
#include "winplat/spooler_testing.h"
#include "winplat/testing.h"

namespace fuzz_document_event {

struct Printer {
    HANDLE handle = nullptr;
    DriverDevmode defaults{};
};

const Printer& TestPrinter() {
    static winplat::test::ScopedSandbox sandbox;  // removed at exit
    static Printer printer = [] {
        Printer p;
        p.handle = drvfuzz::OpenSamplePrinter("Office", "LX4535.SPC");
        if (!p.handle) return p;
        if (ModelSpecFile* image = pclscript::ReadDriverDataFile(p.handle)) {
            uispec::BuildDefaultDevmode(p.handle, image, &p.defaults.dm);
            GlobalFree(image);
        }
        return p;
    }();
    (void)sandbox;
    return printer;
}

}  // namespace fuzz_document_event

// The printer is registered before the first input: its set-up takes
// seconds on a busy machine, which no input's timeout should count.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    drvfuzz::KeepDriverFolderMapped();
    fuzz_document_event::TestPrinter();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using fuzz_document_event::TestPrinter;
    const auto& p = TestPrinter();
    if (size < 1 || size > 70000 || !p.handle) return 0;
    const bool reset = data[0] & 1;
    const bool overDriverDevmode = data[0] & 2;
    ++data;
    --size;

    std::vector<uint8_t> bytes;
    if (overDriverDevmode) {
        bytes.assign(reinterpret_cast<const uint8_t*>(&p.defaults),
                     reinterpret_cast<const uint8_t*>(&p.defaults) + sizeof p.defaults);
        const size_t from = offsetof(DEVMODEW, dmFields);
        std::memcpy(bytes.data() + from, data, std::min(size, bytes.size() - from));
    } else {
        constexpr size_t kSizeFields = offsetof(DEVMODEW, dmDriverExtra) + 2;
        if (size < kSizeFields) return 0;
        WORD dmSize, extra;
        std::memcpy(&dmSize, data + offsetof(DEVMODEW, dmSize), 2);
        std::memcpy(&extra, data + offsetof(DEVMODEW, dmDriverExtra), 2);
        // The caller's promise: the DEVMODE spans its dmSize + dmDriverExtra,
        // and at least its own size fields.
        bytes.assign(std::max<size_t>(size_t{dmSize} + extra, kSizeFields), 0);
        std::memcpy(bytes.data(), data, std::min(size, bytes.size()));
    }
    auto* dm = reinterpret_cast<DEVMODEW*>(bytes.data());

    DOCEVENT_CREATEDCPRE pre{};
    pre.pdm = dm;
    DEVMODEW* handed = dm;
    DEVMODEW* out = nullptr;
    const INT event = reset ? DOCUMENTEVENT_RESETDCPRE : DOCUMENTEVENT_CREATEDCPRE;
    void* in = reset ? static_cast<void*>(&handed) : static_cast<void*>(&pre);
    const ULONG cbIn = reset ? sizeof handed : sizeof pre;
    const INT result =
        uispec::HandleDocumentEvent(p.handle, nullptr, event, cbIn, in, sizeof out, &out);
    if (result != 0 && result != 1) std::abort();
    if (result == 0) return 0;
    if (!out) std::abort();
    // Whatever came in, a whole driver DEVMODE goes out.
    if (out->dmSize != sizeof(DEVMODEW) || out->dmDriverExtra != sizeof(PrivateDevmode))
        std::abort();
    const auto* priv = reinterpret_cast<const PrivateDevmode*>(reinterpret_cast<const BYTE*>(out) +
                                                               sizeof(DEVMODEW));
    if (std::memcmp(priv->signature, kPrivateDevmodeSignature, 4) != 0) std::abort();
    const bool allocated = out != dm;
    if (allocated != ((priv->eventFlags & 1) != 0)) std::abort();
    if (allocated && GlobalSize(out) != sizeof(DriverDevmode)) std::abort();
    DEVMODEW* after = out;
    const INT post = uispec::HandleDocumentEvent(
        p.handle, nullptr, reset ? DOCUMENTEVENT_RESETDCPOST : DOCUMENTEVENT_CREATEDCPOST,
        sizeof after, &after, 0, nullptr);
    if (post != 1) std::abort();
    // The caller's own DEVMODE is never freed; a leak of the block would be
    // reported by the sanitizer at exit.
    return 0;
}
