// A driver folder of a test's own, for tests, tools' tests and fuzz targets
// that register printers: standard library only, so that any of them can
// include it.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace pclscript::test {

// A driver folder of the test's own under `root`, made from `from`: the
// libraries and programs linked (nobody writes them), every other file
// copied. Registering a printer initialises it, and that rewrites the profile
// files in its driver folder; other tests read the build's folder as the
// package ships it. Falls back to copying where a link cannot be made.
inline std::string PrivateDriverFolder(const std::string& from, const std::string& root) {
    namespace fs = std::filesystem;
    const fs::path to = fs::path(root) / "driver-folder";
    std::error_code ec;
    fs::create_directories(to, ec);
    for (const auto& e : fs::directory_iterator(from, ec)) {
        const fs::path target = to / e.path().filename();
        std::error_code one;
        const bool binary =
            e.is_regular_file(one) &&
            (e.path().extension() == ".so" ||
             (fs::status(e.path(), one).permissions() & fs::perms::owner_exec) != fs::perms::none);
        if (binary) {
            fs::create_hard_link(e.path(), target, one);
            if (!one) continue;
            one.clear();
        }
        fs::copy(e.path(), target, fs::copy_options::recursive, one);
    }
    return to.string();
}

}  // namespace pclscript::test
