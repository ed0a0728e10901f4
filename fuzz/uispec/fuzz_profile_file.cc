// The profile file engine over a mutated profile file of LX4535: listing,
// reading and applying every profile through a read-only object (which must
// leave the file as it was), then the writable object's conversion, a write
// and a delete. A rewrite must keep every profile that was listed before it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "driver_fuzz.h"
#include "uispec/src/devmode_reviser.h"
#include "uispec/src/profile_file.h"

namespace {

struct Setup {
    std::string root;
    uispec::ModelBinding binding{};
    DriverDevmode defaults{};
};

Setup* g_setup = nullptr;

Setup* Prepare() {
    drvfuzz::KeepDriverFolderMapped();
    auto* s = new Setup;
    s->root = drvfuzz::MakeSandbox("fuzz-profile");
    void* image = nullptr;
    drvfuzz::LoadSampleModel("LX4535.SPC", &image, &s->binding.library);
    s->binding.image = static_cast<ModelSpecFile*>(image);
    DEVMODEW& dm = s->defaults.dm;
    dm.dmSpecVersion = kDevmodeSpecVersion;
    dm.dmDriverVersion = kDevmodeDriverVersion;
    dm.dmSize = sizeof(DEVMODEW);
    dm.dmDriverExtra = kPrivateDevmodeSize;
    if (!s->binding.library || uispec::ReviseWithModelLibrary(s->binding.library, s->binding.image,
                                                              nullptr, &dm, 1) != 0) {
        std::fprintf(stderr, "model library not loaded\n");
        std::abort();
    }
    CreateDirectoryW(u"C:\\prof", nullptr);
    return s;
}

std::vector<uint8_t> ReadAll(const std::string& host) {
    std::ifstream f(host, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(uispec::ProfileFile& f) {
    uispec::ProfileEntry* entries = nullptr;
    DWORD count = 0;
    f.GetEntries(&entries, &count);
    std::vector<std::string> names;
    for (DWORD i = 0; i < count; ++i) {
        if (std::memchr(entries[i].name, 0, sizeof entries[i].name) == nullptr) std::abort();
        names.push_back(entries[i].name);
    }
    return names;
}

}  // namespace

// The run's driver folder and the model library are made ready before the
// first input, outside every input's timeout. Profile files of many profiles
// are larger than libFuzzer's default length.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    g_setup = Prepare();
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return 0;
    static std::vector<char*> args;
    static char maxLen[] = "-max_len=65536";
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, maxLen);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup* s = g_setup;
    if (size > 256 * 1024) return 0;
    const std::u16string path = u"C:\\prof\\T3CBPR.DAT";
    const std::string host = s->root + "/c/prof/T3CBPR.DAT";
    std::ofstream(host, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    // Read only: list, read, apply; the file stays as it was.
    {
        uispec::ProfileFile reader(&s->binding, path.c_str(), true);
        const std::vector<std::string> names = Names(reader);
        for (const std::string& name : names) {
            DriverDevmodeA dm{};
            dm.dm.dmSize = sizeof(DEVMODEA);
            dm.dm.dmDriverExtra = kPrivateDevmodeSize;
            uispec::ProfileEntry e{};
            std::memcpy(e.name, name.data(), name.size());
            if (!reader.ReadEntry(&dm, &e)) std::abort();  // listed, so readable
            if (dm.dm.dmSize != sizeof(DEVMODEA) || std::memcmp(dm.priv.signature, "DRQV", 4))
                std::abort();
            DriverDevmode target = s->defaults;
            std::strcpy(target.priv.jobPassword, "mine");
            if (!reader.ApplyProfileToDevmode(&target, &e)) std::abort();
            if (target.dm.dmSize != sizeof(DEVMODEW) ||
                std::strcmp(target.priv.jobPassword, "mine"))
                std::abort();
        }
        const std::vector<uint8_t> after = ReadAll(host);
        if (after.size() != size || (size && std::memcmp(after.data(), data, size))) std::abort();
    }

    // Writable: the conversion, then a write that keeps what was listed.
    uispec::ProfileFile writer(&s->binding, path.c_str());
    std::vector<std::string> before = Names(writer);
    DriverDevmodeA dm{};
    dm.dm.dmSize = sizeof(DEVMODEA);
    dm.dm.dmDriverExtra = kPrivateDevmodeSize;
    uispec::DevmodeWToA(&s->defaults.dm, &dm.dm, sizeof dm);
    uispec::ProfileEntry added{};
    std::strcpy(added.name, "Fuzz Added");
    if (writer.WriteEntry(&dm, &added, TRUE)) {
        uispec::ProfileFile check(&s->binding, path.c_str(), true);
        const std::vector<std::string> now = Names(check);
        for (const std::string& name : before)
            if (lstrcmpiA(name.c_str(), "Fuzz Added") != 0 &&
                std::find(now.begin(), now.end(), name) == now.end())
                std::abort();
        if (now.empty() || now.front() != "Fuzz Added") std::abort();
        if (!before.empty() && !writer.DeleteEntry(before.front().c_str())) std::abort();
    }
    return 0;
}
