// The constraint engine built from a mutated sample model and its rules
// resolved over the model's default DEVMODE, after the installed-option checks
// and before the change tracker follows an edit. The first byte picks the sample
// model; the rest are patches of five bytes: a 32-bit offset into the image
// (taken modulo its size) and the byte written there.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mdlspec/devmode.h"
#include "mdlspec/src/devmode_internal.h"
#include "uispec/src/devmode_tracker.h"
#include "uispec/src/kinsoku.h"
#include "winplat/testing.h"

namespace {

std::vector<uint8_t> ReadFile(const char* name) {
    std::ifstream f(std::string(DRV_DRIVER_DIR) + "/" + name, std::ios::binary);
    if (!f) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f),
                                std::istreambuf_iterator<char>());
}

const std::vector<std::vector<uint8_t>>& Images() {
    static const std::vector<std::vector<uint8_t>> images = [] {
        std::vector<std::vector<uint8_t>> v;
        for (const char* name : {"LX4535.SPC", "LXC4530.SPC", "LX3020.SPC"}) {
            std::vector<uint8_t> img = ReadFile(name);
            if (!img.empty()) v.push_back(std::move(img));
        }
        return v;
    }();
    return images;
}

// The model library from the build's driver folder, loaded in a sandbox.
HMODULE ModelLibrary() {
    static winplat::test::ScopedSandbox sandbox;  // removed at exit
    static HMODULE library = [] {
        const std::string dir = winplat::test::HostPathOf(u"C:\\Drv");
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(std::string(DRV_DRIVER_DIR) + "/R4KTSPA6.so",
                                   dir + "/R4KTSPA6.so",
                                   std::filesystem::copy_options::overwrite_existing);
        HMODULE m = LoadLibraryW(u"C:\\Drv\\R4KTSPA6.DLL");
        if (!m) std::fprintf(stderr, "model library not loaded\n");
        return m;
    }();
    (void)sandbox;
    return library;
}

// The model's default DEVMODE in the wide form.
bool DefaultDevmode(const ModelSpecFile* image, DriverDevmode* out) {
    std::vector<uint8_t> ansi(sizeof(DEVMODEA) + kPrivateDevmodeSize + 8, 0);
    auto* a = reinterpret_cast<DEVMODEA*>(ansi.data());
    a->dmSize = sizeof(DEVMODEA);
    a->dmDriverExtra = kPrivateDevmodeSize;
    a->dmSpecVersion = kDevmodeSpecVersion;
    if (mdlspec::ReviseDevmodeEntry(image, nullptr, a, kReviseDefaults) != 0) return false;
    std::memset(out, 0, sizeof *out);
    std::memcpy(&out->dm.dmSpecVersion, &a->dmSpecVersion,
                offsetof(DEVMODEA, dmFormName) - offsetof(DEVMODEA, dmSpecVersion));
    std::memcpy(&out->dm.dmLogPixels, &a->dmLogPixels,
                sizeof(DEVMODEA) - offsetof(DEVMODEA, dmLogPixels));
    out->dm.dmSize = sizeof(DEVMODEW);
    out->dm.dmDriverExtra = kPrivateDevmodeSize;
    std::memcpy(&out->priv, ansi.data() + sizeof(DEVMODEA), kPrivateDevmodeSize);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto& images = Images();
    if (size < 1 || images.empty() || !ModelLibrary()) return 0;
    std::vector<uint8_t> bytes = images[data[0] % images.size()];
    for (size_t i = 1; i + 5 <= size; i += 5) {
        uint32_t off;
        std::memcpy(&off, data + i, 4);
        bytes[off % bytes.size()] = data[i + 4];
    }
    // The driver's loader takes an image only when its size field equals the
    // file's length and its directory lies inside; every reader relies on it.
    uint32_t totalSize, directory;
    std::memcpy(&totalSize, bytes.data() + 4, 4);
    std::memcpy(&directory, bytes.data() + 8, 4);
    if (totalSize != bytes.size() || directory >= bytes.size()) return 0;
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, bytes.size());
    if (!block) return 0;
    std::memcpy(block, bytes.data(), bytes.size());
    uispec::ModelBinding binding{ModelLibrary(), static_cast<ModelSpecFile*>(block)};

    DriverDevmode dm;
    if (DefaultDevmode(binding.image, &dm)) {
        uispec::CUserPaper papers;
        uispec::InstalledOptionTable table(nullptr, &binding);
        uispec::CapabilityChecker checker(&binding, &table);
        uispec::CKinsokuList list(&binding, &papers, &dm.dm);
        uispec::LoadConstraintDependencies(&binding, &list);
        uispec::BuildFeatureRules(&binding, &list, TRUE);
        uispec::RefreshCustomPaperOptions(&binding, &list, &papers);
        uispec::BuildDeviceOptionRules(&checker, &list);
        DriverDevmode work = dm;
        checker.ApplyOptionDefaults(&work.dm);
        checker.ValidateOptionSettings(nullptr, &work.dm);
        list.ResolveConstraints(&work.dm, TRUE);
        list.ResolveConstraints(&work.dm, FALSE);
        // The change tracker reads the papers' and media types' links.
        uispec::CTrackDM tracker(&list, &checker, &binding);
        tracker.Snapshot(&work.dm);
        work.dm.dmPaperSize = static_cast<SHORT>(data[0] * 7 % 40 + 1);
        work.dm.dmMediaType = 257 + data[0] % 8;
        work.priv.frontCoverMedia = 257 + data[0] % 5;
        work.priv.layoutMode = 0;
        tracker.ApplyDependentChanges(&work.dm);
        tracker.ApplyCoverMediaChange(&work.dm, list.FindItem(28), TRUE);
        for (auto& [id, item] : list.items) {
            uispec::CKinsokuItem* p = item.get();
            uispec::GetFeatureNodeList(p);
        }
    }
    GlobalFree(block);
    return 0;
}
