// Enables a device of the graphics driver over a mutated driver data file, as
// the engine would: the data file is the printer's, its module list names the
// UI and model libraries, and every model question goes through them. The
// harness sets the total-size field to the input's length so the file is
// accepted and its contents, not its header, are what the driver meets.
// Property: a device that enables has both signatures and a working DEVMODE
// of the driver's own header; nothing is loaded from outside the driver
// folder (a library named with a path never loads).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver_fuzz.h"
#include "mdlspec/devmode.h"
#include "mdlspec/src/devmode_internal.h"
#include "pclscript/ddi/pdev.h"
#include "winplat/engine_device.h"
#include "winplat/testing.h"

namespace {

std::string g_root;
volatile uint32_t g_sink;

std::vector<uint8_t> DefaultDevmode(const ModelSpecFile* image, WORD privateSize) {
    std::vector<uint8_t> ansi(sizeof(DEVMODEA) + privateSize, 0);
    auto* a = reinterpret_cast<DEVMODEA*>(ansi.data());
    a->dmSize = sizeof(DEVMODEA);
    a->dmDriverExtra = privateSize;
    a->dmSpecVersion = kDevmodeSpecVersion;
    if (mdlspec::ReviseDevmodeEntry(image, nullptr, a, 1) != 0) return {};
    std::vector<uint8_t> wide(sizeof(DEVMODEW) + privateSize, 0);
    auto* w = reinterpret_cast<DEVMODEW*>(wide.data());
    std::memcpy(&w->dmSpecVersion, &a->dmSpecVersion,
                offsetof(DEVMODEA, dmFormName) - offsetof(DEVMODEA, dmSpecVersion));
    std::memcpy(&w->dmLogPixels, &a->dmLogPixels,
                sizeof(DEVMODEA) - offsetof(DEVMODEA, dmLogPixels));
    w->dmSize = sizeof(DEVMODEW);
    w->dmDriverExtra = privateSize;
    std::memcpy(wide.data() + sizeof(DEVMODEW), ansi.data() + sizeof(DEVMODEA), privateSize);
    return wide;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    drvfuzz::KeepDriverFolderMapped();
    g_root = drvfuzz::MakeSandbox("fuzz-pclscript");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    HANDLE printer = drvfuzz::OpenPrinterOverData(g_root, data, size, sizeof(ModelSpecFile), image);
    if (!printer) return 0;

    // The data version bytes, which the driver never reads, choose the layout.
    const WORD layout = (image[16] & 1) ? kLegacyPrivateDevmodeSize : kPrivateDevmodeSize;
    std::vector<uint8_t> devmode =
        DefaultDevmode(reinterpret_cast<const ModelSpecFile*>(image.data()), layout);
    if (!devmode.empty() && (image[16] & 2)) {
        // Ask for raster pages where the model allows them.
        auto* priv = reinterpret_cast<PrivateDevmode*>(devmode.data() + sizeof(DEVMODEW));
        priv->modelFeatures2 |= MF2_GRAPHICS_MODE;
        priv->graphicsMode = 1;
    }
    winplat::engine::DeviceOptions options;
    options.printer = printer;
    std::string error;
    auto device = winplat::engine::Device::Open(
        winplat::test::DriverFolderPath() + u"\\R4KTGC36.DLL",
        devmode.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(devmode.data()), options,
        &error);
    if (device) {
        auto* pdev = reinterpret_cast<const pclscript::PdevContext*>(device->dhpdev());
        if (pdev->signature != pclscript::kPdevSignature ||
            pdev->signatureEnd != pclscript::kPdevSignature || pdev->devmode.dm.dmSize != 220 ||
            pdev->devmode.dm.dmDriverExtra != 1060)
            __builtin_trap();
        g_sink = g_sink + device->gdiInfo().ulHorzRes + device->devInfo().flGraphicsCaps +
                 pdev->pdlVersion + pdev->deviceFontCount + pdev->grayWeightRed;
    }
    device.reset();
    ClosePrinter(printer);
    return 0;
}
