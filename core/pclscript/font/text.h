// Text output of vector pages: a string of glyphs becomes a cursor, the
// character codes, their spacing and the Text operator, with downloaded
// TrueType fonts (font/download.h). Raster pages draw text through the engine.
#pragma once

#include "pclscript/ddi/pdev.h"
#include "pclscript/font/download.h"
#include "winplat/winddi.h"

namespace pclscript {

// Unicode to code page 1252 for a printer font: the characters the code page
// places in 0x80..0x9F come back as those codes; everything else unchanged.
WORD MapUnicodeToCp1252(WORD c);

// The code a glyph is printed under.
WORD MapGlyphToCode(const TextRunState* run, const GLYPHPOS* gp, WORD unicode);

// Cursor, TextData, spacing and Text for one run. `codes` gives each glyph's
// code and visibility.
BOOL WriteTextRun(PdevContext* pdev, STROBJ* str, ULONG count, const GLYPHPOS* glyphs,
                  const GlyphCodeEntry* codes);

struct FontTransform {
    float angle;
    float scaleX, scaleY;
    float shearX, shearY;
    SHORT mirrorX, mirrorY;
};

// Degrees of the vector (x, y) in 0..360; false for (0, 0).
bool VectorAngle(LONG x, LONG y, float* degrees);
// False when the font has no transform or it collapses.
bool GetFontTransform(FONTOBJ* fo, FontTransform* out);

BOOL WriteCharAttributes(PdevContext* pdev, const FontTransform& t);
BOOL WriteCharBoldValue(PdevContext* pdev, float value);

// Which printer fonts can print the string: 1 Latin, 2 Cyrillic, 4 symbol
// (the symbol character set only).
WORD ClassifyTextCharset(PdevContext* pdev, STROBJ* str, TextRunState* run);
// The printer font for a face: through the font-map file first (which lifts
// the class filter), then among the model's resident fonts of the class.
BOOL MatchResidentFont(PdevContext* pdev, const WCHAR* face, WORD classBits, DeviceFontEntry* out);

// Opens the font's TrueType file for the run; an outline run without the
// four tables it cannot do without becomes a bitmap run.
void OpenRunFont(FONTOBJ* fo, TextRunState* run);

// The run's text colour and the text raster state.
BOOL SetTextColorAndState(PdevContext* pdev, BRUSHOBJ* fore);

}  // namespace pclscript
