// How a face's characters are read, shared by the font catalogue (which
// lists a face under the character sets it claims), the engine's font objects
// (their IFIMETRICS and glyph lookup) and GDI's text metrics, so that a
// character has one glyph and one advance wherever it is asked about.
//
// A symbol face holds no code page's text: its characters are its own
// pictures at the codes 0x20-0xFF. Documents write them either at those codes
// or at U+F020-U+F0FF, the private-use codes a symbol character map gives
// them, and a symbol face answers both forms with the same glyph.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <vector>

#include "winplat/windef.h"

namespace winplat::fontcodes {

// The character sets a face claims, in the order a font list shows them: one
// for each code page its OS/2 code-page bits claim; a face that classes
// itself as symbols (PANOSE) claims SYMBOL_CHARSET alone, whatever its bits;
// a face without bits claims SYMBOL_CHARSET when it has a symbol character
// map, else ANSI_CHARSET. Never empty.
std::vector<BYTE> FaceCharsets(FT_Face face);

// A symbol face: the first character set it claims is SYMBOL_CHARSET.
bool IsSymbolFace(FT_Face face);

// Reads the face by its symbol character map when it has no Unicode map (the
// font library chooses none for it then).
void SelectCharMap(FT_Face face);

// The glyph of a character, 0 when the face has none. In a symbol face a code
// the map lacks is tried in its other form: U+F020-U+F0FF as 0x20-0xFF, and,
// in a face read by a symbol map that starts at U+F000, 0x20-0xFF as
// U+F020-U+F0FF.
FT_UInt GlyphOfChar(FT_Face face, FT_ULong code);

}  // namespace winplat::fontcodes
