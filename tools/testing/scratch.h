// What the tools' tests share besides running a tool: a scratch folder of a
// test's own, whole files read back, and whether the driver folder holds the
// files a test prints with.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace tooltest {

// A fresh temporary folder, removed with everything in it at the end.
struct Scratch {
    explicit Scratch(const std::string& prefix = "tooltest") {
        std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(tmpl.data())) dir = tmpl;
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    // `bytes` as the file `name` of the folder (its folders made); its path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path p = dir / name;
        std::error_code ec;
        std::filesystem::create_directories(p.parent_path(), ec);
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    std::filesystem::path dir;
};

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A whole file as text; empty when it cannot be read.
inline std::string ReadText(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

#ifdef DRV_DRIVER_DIR
// True when the build's driver folder holds every one of `files` (sample
// model data, the driver and the libraries it loads).
inline bool DriverFolderHolds(std::initializer_list<const char*> files) {
    for (const char* f : files)
        if (!std::filesystem::exists(std::filesystem::path(DRV_DRIVER_DIR) / f)) return false;
    return true;
}
#endif

}  // namespace tooltest
