// The automatic configuration over a device that answers anything: the input
// is the simulated printer's file the status-library and device-option
// stand-ins answer from (lying lengths, names without their end, huge counts
// and string lists). The device query, the reading of the whole
// bidirectional configuration and a configuration change each keep to their
// result codes and leave every option either installed or not (a finisher
// with its punch and staple bits).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "driver_fuzz.h"
#include "uispec/src/bidi_config.h"
#include "uispec/src/device_config.h"
#include "uispec/src/installed_options.h"

namespace {

struct Setup {
    std::string root;
    uispec::ModelBinding binding{};
};

Setup* g_setup = nullptr;

Setup* Prepare() {
    drvfuzz::KeepDriverFolderMapped();
    auto* s = new Setup;
    s->root = drvfuzz::MakeSandbox("fuzz-device");
    void* image = nullptr;
    drvfuzz::LoadSampleModel("LX4535.SPC", &image, &s->binding.library);
    s->binding.image = static_cast<ModelSpecFile*>(image);
    winplat::test::ApplySettings("outside.printer = C:\\printer.json");
    return s;
}

void CheckStates(const uispec::InstalledOptionTable& table) {
    for (DWORD i = 0; i < table.count; ++i) {
        const uispec::InstalledOptionEntry& e = table.entries[i];
        const DWORD allowed = e.optionType == uispec::kOptionFinisher
                                  ? (1u | uispec::kFinisherPunch | uispec::kFinisherStaple)
                                  : 1u;
        if (e.installed & ~allowed) std::abort();
    }
}

}  // namespace

// The run's driver folder and the model library are made ready before the
// first input, outside every input's timeout.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_setup = Prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup* s = g_setup;
    if (size > 64 * 1024) return 0;
    std::ofstream(s->root + "/c/printer.json", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::remove((s->root + "/c/printer.calls.json").c_str());
    uispec::InstalledOptionTable table(nullptr, &s->binding);
    const int result = uispec::QueryDeviceConfiguration(&s->binding, &table, u"LPT1:");
    if (result != 0 && result != 1 && result != 3 && result != 4 && result != 5) std::abort();
    CheckStates(table);

    uispec::InstalledOptionTable bidi(nullptr, &s->binding);
    const int read = uispec::ReadBidiConfiguration(&s->binding, u"Office Printer", &bidi, u"LPT1:");
    if (read != 0 && read != -1) std::abort();
    CheckStates(bidi);
    const BOOL changed =
        uispec::ApplyBidiConfigurationChange(0x5A, &s->binding, u"Office Printer", &bidi, u"LPT1:");
    if (changed != TRUE && changed != FALSE) std::abort();
    CheckStates(bidi);
    return 0;
}
