// The font substitution file as the substitution table reads and writes it:
// the records of a file, their merge into the table of installed faces, the
// records a table saves and the file's replacement. The layout is shared with
// the graphics driver (pclscript/common/font_map.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pclscript/common/font_map.h"
#include "winplat/windows.h"

namespace uispec {

using pclscript::FontSubstitutionEntry;
using FontTable = std::vector<FontSubstitutionEntry>;

// The records of a file's bytes into *records (replaced). FALSE for a wrong
// magic or version, a count of 0, or fewer records than the count claims; the
// whole records before the end stay then. Both names of every record kept are
// NUL-ended at 63.
BOOL ParseFontMap(const uint8_t* data, size_t size, FontTable* records);

// The same from a file, opened without sharing; nothing beyond the records
// the file really holds is allocated. FALSE, records empty, when it cannot be
// opened.
BOOL ReadFontMapFile(const WCHAR* path, FontTable* records);

// Every entry of the table takes the substitute of each record with exactly
// its name; a later record wins.
void MergeFontMap(FontTable* table, const FontTable& records);

// What the file keeps for a table: the deviations from the defaults (a face
// with a resident twin whose substitute is not itself, any other face with a
// substitute; a substitute spelled as `dontSubstitute` saved empty), then the
// records of faces not installed now whose substitute is still a resident
// font of the model.
FontTable SelectFontMapRecords(const FontTable& table, const FontTable& fileEntries,
                               const FontTable& deviceFonts, const char* dontSubstitute);

// The file's bytes: header and records.
std::vector<uint8_t> SerializeFontMap(const FontTable& records);

// Writes the file whole to a temporary file in its folder, then puts it in
// place, so a printing driver reads the old file or the new one. FALSE, and
// the old file as it was, when any step fails.
BOOL WriteFontMapFile(const WCHAR* path, const FontTable& records);

}  // namespace uispec
