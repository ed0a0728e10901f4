// How a face's characters are read (internal/font_codes.h).
#include "internal/font_codes.h"

#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <utility>

#include "winplat/wingdi.h"

namespace winplat::fontcodes {
namespace {

// The character set of each code page the OS/2 table claims, by bit. The
// Macintosh and OEM bits name no character set a face is chosen by.
const std::pair<int, BYTE> kCodePageCharsets[] = {
    {0, ANSI_CHARSET},    {1, EASTEUROPE_CHARSET},   {2, RUSSIAN_CHARSET},
    {3, GREEK_CHARSET},   {4, TURKISH_CHARSET},      {5, HEBREW_CHARSET},
    {6, ARABIC_CHARSET},  {7, BALTIC_CHARSET},       {8, VIETNAMESE_CHARSET},
    {16, THAI_CHARSET},   {17, SHIFTJIS_CHARSET},    {18, GB2312_CHARSET},
    {19, HANGUL_CHARSET}, {20, CHINESEBIG5_CHARSET}, {21, JOHAB_CHARSET},
    {31, SYMBOL_CHARSET},
};

// The PANOSE family kind of symbol and pictorial faces.
constexpr FT_Byte kPanoseSymbols = 5;

FT_CharMap SymbolCharMap(FT_Face face) {
    for (int i = 0; i < face->num_charmaps; ++i)
        if (face->charmaps[i]->platform_id == TT_PLATFORM_MICROSOFT &&
            face->charmaps[i]->encoding_id == TT_MS_ID_SYMBOL_CS)
            return face->charmaps[i];
    return nullptr;
}

bool ReadBySymbolMap(FT_Face face) {
    return face->charmap && face->charmap->platform_id == TT_PLATFORM_MICROSOFT &&
           face->charmap->encoding_id == TT_MS_ID_SYMBOL_CS;
}

}  // namespace

std::vector<BYTE> FaceCharsets(FT_Face face) {
    std::vector<BYTE> sets;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF) {
        // The code-page ranges came with version 1 of the table.
        if (os2->version >= 1)
            for (const auto& [bit, charset] : kCodePageCharsets)
                if (os2->ulCodePageRange1 & (1ul << bit)) sets.push_back(charset);
        // A face that classes itself as symbols holds no code page's text at
        // its codes, whatever code pages its bits claim (the symbol face
        // that stands in for Symbol claims Latin 1).
        if (os2->panose[0] == kPanoseSymbols) sets = {SYMBOL_CHARSET};
    }
    if (sets.empty()) sets.push_back(SymbolCharMap(face) ? SYMBOL_CHARSET : ANSI_CHARSET);
    return sets;
}

bool IsSymbolFace(FT_Face face) {
    return FaceCharsets(face).front() == SYMBOL_CHARSET;
}

void SelectCharMap(FT_Face face) {
    if (face->charmap) return;
    if (FT_CharMap symbol = SymbolCharMap(face)) FT_Set_Charmap(face, symbol);
}

FT_UInt GlyphOfChar(FT_Face face, FT_ULong code) {
    SelectCharMap(face);
    if (!face->charmap) return 0;
    if (FT_UInt gi = FT_Get_Char_Index(face, code)) return gi;
    const bool symbolMap = ReadBySymbolMap(face);
    if (code >= 0xF020 && code <= 0xF0FF && (symbolMap || IsSymbolFace(face)))
        return FT_Get_Char_Index(face, code - 0xF000);
    if (code >= 0x20 && code <= 0xFF && symbolMap) {
        FT_UInt first = 0;
        const FT_ULong start = FT_Get_First_Char(face, &first);
        if (first && start >= 0xF000 && start <= 0xF0FF)
            return FT_Get_Char_Index(face, code + 0xF000);
    }
    return 0;
}

}  // namespace winplat::fontcodes
