// modelinfo: loads the model specification library from a driver folder the
// way the driver does (by file name, exports bound by name), and prints what
// it answers for one driver data file: names, the module list and the default
// DEVMODE.
//
//   modelinfo <driver folder> <data file name>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mdlspec/devmode.h"
#include "mdlspec/modelspec.h"
#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

struct Library {
    PFN_mdGetMyPrinterInfo query = nullptr;
    PFN_mdReviseDevmode revise = nullptr;
};

std::string Text(const Library& lib, const ModelSpecFile* image, WORD id) {
    DWORD size = 0;
    if (lib.query(image, id, 0, 0, nullptr, &size, nullptr) != 0 || size == 0) return "(absent)";
    std::vector<char> text(size);
    if (lib.query(image, id, 0, 0, text.data(), &size, nullptr) != 0) return "(unreadable)";
    text.back() = '\0';
    return text.data();
}

void PrintModules(const Library& lib, const ModelSpecFile* image) {
    DWORD size = 0, count = 0;
    if (lib.query(image, MI_MODULE_LIST, 0, 1, nullptr, &size, &count) != 0) {
        std::printf("modules: (absent)\n");
        return;
    }
    std::vector<ModuleListRecord> modules(size / sizeof(ModuleListRecord) + 1);
    if (lib.query(image, MI_MODULE_LIST, 0, 1, modules.data(), &size, &count) != 0) {
        std::printf("modules: (unreadable)\n");
        return;
    }
    std::printf("modules:\n");
    for (DWORD i = 0; i < count && i < modules.size(); ++i) {
        std::printf("  kind %2u  suffix %u  %.15s\n", modules[i].kind,
                    static_cast<unsigned>(modules[i].suffixCode), modules[i].name);
    }
}

void PrintDefaults(const Library& lib, const ModelSpecFile* image) {
    DriverDevmodeA dm{};
    // The caller chooses the layout by the sizes in the header it hands over.
    dm.dm.dmSize = sizeof(DEVMODEA);
    dm.dm.dmDriverExtra = sizeof(PrivateDevmode);
    DWORD r = lib.revise(image, nullptr, &dm.dm, kReviseDefaults);
    if (r != 0) {
        std::printf("default DEVMODE: error %u\n", static_cast<unsigned>(r));
        return;
    }
    std::printf("default DEVMODE:\n");
    std::printf("  device      %.32s\n", reinterpret_cast<const char*>(dm.dm.dmDeviceName));
    std::printf("  size        %u + %u\n", dm.dm.dmSize, dm.dm.dmDriverExtra);
    std::printf("  form        %.32s (paper %d)\n", reinterpret_cast<const char*>(dm.dm.dmFormName),
                dm.dm.dmPaperSize);
    std::printf("  orientation %d\n", dm.dm.dmOrientation);
    std::printf("  copies      %d\n", dm.dm.dmCopies);
    std::printf("  source      %d\n", dm.dm.dmDefaultSource);
    std::printf("  resolution  %d x %d\n", dm.dm.dmPrintQuality, dm.dm.dmYResolution);
    std::printf("  colour      %d\n", dm.dm.dmColor);
    std::printf("  duplex      %d\n", dm.dm.dmDuplex);
    std::printf("  media       %u\n", static_cast<unsigned>(dm.dm.dmMediaType));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: modelinfo <driver folder> <data file name>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::ifstream in(folder / argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "modelinfo: cannot read %s\n", (folder / argv[2]).c_str());
        return 1;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The driver maps the file; an aligned copy stands in for the mapping.
    std::vector<uint64_t> image((bytes.size() + 7) / 8 + 1);
    std::memcpy(image.data(), bytes.data(), bytes.size());
    const auto* spec = reinterpret_cast<const ModelSpecFile*>(image.data());

    winplat::test::SetDriverFolder(std::filesystem::absolute(folder).string());
    HMODULE module = LoadLibraryW(u"R4KTSPA6.DLL");
    if (!module) {
        std::fprintf(stderr, "modelinfo: R4KTSPA6.DLL not loaded (error %u)\n",
                     static_cast<unsigned>(GetLastError()));
        return 1;
    }
    Library lib;
    lib.query = reinterpret_cast<PFN_mdGetMyPrinterInfo>(GetProcAddress(module, kMdGetMyPrinterInfoName));
    lib.revise = reinterpret_cast<PFN_mdReviseDevmode>(GetProcAddress(module, kMdReviseDevmodeName));
    if (!lib.query || !lib.revise) {
        std::fprintf(stderr, "modelinfo: export missing (error %u)\n", static_cast<unsigned>(GetLastError()));
        FreeLibrary(module);
        return 1;
    }

    std::printf("data file:   %s (%zu bytes)\n", argv[2], bytes.size());
    std::printf("model:       %s\n", Text(lib, spec, MI_MODEL_NAME).c_str());
    std::printf("product:     %s\n", Text(lib, spec, MI_PRODUCT_NAME).c_str());
    std::printf("family:      %s\n", Text(lib, spec, MI_FAMILY_NAME).c_str());
    PrintModules(lib, spec);
    PrintDefaults(lib, spec);
    FreeLibrary(module);
    return 0;
}
