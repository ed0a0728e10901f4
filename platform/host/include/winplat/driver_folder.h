// A driver folder of its own for every test, benchmark and tool run that
// registers a printer. Registering a printer initialises it, and that
// rewrites the shipped profile files in its driver folder; a run that
// registered on the build's folder would change what every other run reads
// as the package ships it, and a copy made meanwhile could meet a temporary
// file that is gone a moment later.
#pragma once

#include <filesystem>
#include <string>

#ifndef WINPLAT_CXX
#define WINPLAT_CXX __attribute__((visibility("default")))
#endif

namespace drvfolder {

// A module or program file (an ELF image): a run's tests never write those,
// so their folders may share them.
WINPLAT_CXX bool IsExecutableImage(const std::filesystem::path& file);

// Makes `to` hold every file of the driver folder `from`, copied, so that
// what a printer's initialisation rewrites stays the run's own. With
// `linkImages` its modules and programs are hard-linked instead (copied
// where the file system refuses a link): the same files as `from`'s, for a
// test's own folder that nothing hands on; a folder someone may change (its
// modes, its owner) must be a copy, or the change reaches `from`. A file
// that vanishes while the folder is read is left out. Returns `to`, or ""
// when it cannot be made or `from` cannot be read.
WINPLAT_CXX std::string CopyDriverFolder(const std::string& from, const std::string& to,
                                         bool linkImages = true);

}  // namespace drvfolder
