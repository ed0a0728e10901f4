// A driver folder of its own for every test, benchmark and tool run that
// registers a printer. Registering a printer initialises it, and that
// rewrites the shipped profile files in its driver folder; a run that
// registered on the build's folder would change what every other run reads
// as the package ships it, and a copy made meanwhile could meet a temporary
// file that is gone a moment later.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace drvfolder {

// A module or program file (an ELF image): a run's tests never write those,
// so their folders may share them.
inline bool IsExecutableImage(const std::filesystem::path& file) {
    std::ifstream f(file, std::ios::binary);
    char magic[4] = {};
    return f.read(magic, 4) && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' &&
           magic[3] == 'F';
}

// Makes `to` hold every file of the driver folder `from`, copied, so that
// what a printer's initialisation rewrites stays the run's own. With
// `linkImages` its modules and programs are hard-linked instead (copied
// where the file system refuses a link): the same files as `from`'s, for a
// test's own folder that nothing hands on; a folder someone may change (its
// modes, its owner) must be a copy, or the change reaches `from`. A file
// that vanishes while the folder is read is left out. Returns `to`, or ""
// when it cannot be made or `from` cannot be read.
inline std::string CopyDriverFolder(const std::string& from, const std::string& to,
                                    bool linkImages = true) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec || !fs::is_directory(from, ec)) return "";
    for (const auto& e : fs::directory_iterator(from, ec)) {
        std::error_code one;
        if (!e.is_regular_file(one)) continue;
        const fs::path target = fs::path(to) / e.path().filename();
        fs::remove(target, one);  // a kept folder gets the build's files afresh
        one.clear();
        if (linkImages && IsExecutableImage(e.path())) {
            fs::create_hard_link(e.path(), target, one);
            if (!one) continue;
            one.clear();
        }
        fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing, one);
    }
    if (ec) return "";
    return to;
}

}  // namespace drvfolder
