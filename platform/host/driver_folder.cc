// Driver folder copies (winplat/driver_folder.h).
#include "winplat/driver_folder.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace drvfolder {

bool IsExecutableImage(const std::filesystem::path& file) {
    std::ifstream f(file, std::ios::binary);
    char magic[4] = {};
    // A file shorter than four bytes, or one that cannot be opened, fails the read and counts as
    // no image.
    return f.read(magic, 4) && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' &&
           magic[3] == 'F';
}

std::string CopyDriverFolder(const std::string& from, const std::string& to, bool linkImages) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec || !fs::is_directory(from, ec)) return "";
    for (const auto& e : fs::directory_iterator(from, ec)) {
        std::error_code one;
        if (!e.is_regular_file(one)) continue;
        const fs::path target = fs::path(to) / e.path().filename();
        // An earlier call may have hard-linked this name: create_hard_link fails on an existing
        // name, and overwriting in place would write through to the other names of that file.
        fs::remove(target, one);  // a kept folder gets the build's files afresh
        one.clear();
        if (linkImages && IsExecutableImage(e.path())) {
            fs::create_hard_link(e.path(), target, one);
            if (!one) continue;
            one.clear();
        }
        // A failure stays in `one`, not `ec`, so a file gone since it was listed is skipped.
        fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing, one);
    }
    if (ec) return "";
    return to;
}

}  // namespace drvfolder
