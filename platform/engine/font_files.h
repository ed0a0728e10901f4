// The versions of font files the engine makes fonts from, for the GDI side
// that keeps fonts and metrics faces of its own over the same files.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>

#include "winplat/winddi.h"

namespace winplat::engine {

// One version of a font file: where it is, which file is there, its size and
// its modification and change times. A file written again keeps its path and
// inode, and may keep its size and modification time; its change time moves,
// and no program sets that.
struct FontFileStamp {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    time_t mtimeSec = 0;
    long mtimeNsec = 0;
    time_t ctimeSec = 0;
    long ctimeNsec = 0;
    bool operator==(const FontFileStamp& o) const {
        return path == o.path && dev == o.dev && ino == o.ino && size == o.size &&
               mtimeSec == o.mtimeSec && mtimeNsec == o.mtimeNsec && ctimeSec == o.ctimeSec &&
               ctimeNsec == o.ctimeNsec;
    }
    bool operator!=(const FontFileStamp& o) const { return !(*this == o); }
};

// The version of the file at a path now; nothing for what is not a regular
// file.
std::optional<FontFileStamp> FontFileStampOf(const std::string& path);

// The version of the file whose bytes a font was made from; nothing when
// they did not come from a regular file.
std::optional<FontFileStamp> FontStamp(FONTOBJ* fo);

// Lets go of what the engine keeps of a font file (a memory font removed):
// the identities of its faces and its bytes. Fonts made from it keep theirs.
void ForgetFontFile(const std::string& path);

}  // namespace winplat::engine
