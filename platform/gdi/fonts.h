// The font catalogue: the faces text can use and the choice of one for a
// LOGFONT. The installed faces are the TrueType and OpenType files of one
// font folder (the `fonts.folder` setting; without it the machine's fonts as
// fontconfig lists them), plus the faces added from memory. The choice goes
// through fontconfig; names compare without spaces and case.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "winplat/windows.h"
#include "winplat/winddi.h"

namespace winplat::gdi::fonts {

struct Face {
    std::string file;
    long index = 0;                     // face in a collection
    std::vector<std::string> families;  // UTF-8, the font's preferred name first
    std::string style;
    int weight = FW_NORMAL;  // the LOGFONT scale
    int width = 100;         // percent of normal
    bool italic = false;     // italic or oblique
    bool fixedPitch = false;
    bool memory = false;  // added by AddFontMemResourceEx
};

// Every face of the catalogue, memory faces first, in a stable order.
std::vector<Face> Faces();

struct Choice {
    Face face;
    FLONG sims = 0;  // FO_SIM_BOLD, FO_SIM_ITALIC where the face lacks them
};
// The face that draws a LOGFONT: its face name, or an alias of it, or for
// SYMBOL_CHARSET the face with Symbol's characters, or the family its pitch
// and family bits ask for; then weight, width, italic and pitch. Faces from
// memory win over installed faces of the same family. Nothing when the
// catalogue is empty.
std::optional<Choice> Choose(const LOGFONTW& lf);

// An installed face as font enumeration shows it: the names of its name
// table (Windows records, US English first), its weight and slant, and the
// character sets its OS/2 code-page bits claim (a symbol face without them
// claims SYMBOL_CHARSET, any other ANSI_CHARSET; a face whose PANOSE class is
// symbols claims SYMBOL_CHARSET alone). Metrics in font units.
struct EnumFace {
    std::u16string family;  // name 1
    std::u16string style;   // name 2
    std::u16string full;    // name 4
    int weight = FW_NORMAL;
    bool italic = false;
    bool fixedPitch = false;
    std::vector<BYTE> charsets;
    unsigned em = 0;
    int ascent = 0, descent = 0, avgWidth = 0, maxWidth = 0;
};
// The installed faces in catalogue order; faces added from memory are the
// adding program's own and not listed.
std::vector<EnumFace> EnumerableFaces();

// Adds the faces of a font file to the catalogue as memory faces; false
// (and nothing added) when the file holds no scalable face.
bool AddMemoryFile(const std::string& path);
void RemoveMemoryFile(const std::string& path);

}  // namespace winplat::gdi::fonts
