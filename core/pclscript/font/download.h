// TrueType fonts downloaded into the printer as PCL XL soft fonts, as
// outlines or as bitmaps the engine renders, and the per-device cache of what
// the printer holds: which fonts, which characters, when each was last used.
//
// A download record hangs off the engine's font object (its consumer pointer)
// and sits in one slot of the device's cache while the printer holds the
// font. It leaves the printer by eviction, by the page-end release, at the end
// of the document or when the font object is destroyed; its memory goes when
// the last realisation that lists it is gone.
#pragma once

#include "pclscript/ddi/pdev.h"
#include "pclscript/font/truetype.h"
#include "winplat/winddi.h"
#include "winplat/windows.h"

namespace pclscript {

// The multi-character constant 'tovr'.
inline constexpr DWORD kFontRecordMagic = 0x746F7672;
inline constexpr int kFontUniqSlots = 30;

struct FontDownloadRecord {
    DWORD magic;
    ULONGLONG fontKey;  // the font object's TrueType identity
    WORD glyphCount;    // characters the font was created for
    DWORD outlineFont;  // 1 outline, 0 bitmap
    BYTE* glyphsSent;   // glyphCount / 8 + 1 bytes, global memory
    WORD fontId;
    char faceName[33];
    ULONG fontUniq[kFontUniqSlots];  // realisations using this record; bitmap: [0] only
    PdevContext* owner;              // null once the font has left the printer
    DWORD lastUsedPage;
    DWORD glyphsDownloaded;
    DWORD bytesDownloaded;
};

// PdevContext::pdlTextFlags
inline constexpr DWORD kPdlCharAngle = 0x1;
inline constexpr DWORD kPdlCharScale = 0x2;
inline constexpr DWORD kPdlCharShear = 0x4;
inline constexpr DWORD kPdlCharBold = 0x8;
inline constexpr DWORD kPdlCharOpen = 0x10;
inline constexpr DWORD kPdlFontSelected = 0x20;

// PdevContext::fontFlags
inline constexpr DWORD kFontBigCache = 0x20;
inline constexpr DWORD kFontMetricsInChars = 0x40;
inline constexpr DWORD kFontByteRows = 0x10;

inline constexpr WORD kTextModeOutline = 1;
inline constexpr WORD kTextModeBitmap = 2;
inline constexpr WORD kTextModeResident = 4;
inline constexpr WORD kTextModeImage = 8;

struct GlyphCodeEntry {
    WORD code;
    WORD visibility;  // 2: wholly outside the clip bounds
};

// What one text call knows of its font and string.
struct TextRunState {
    ULONG accel;
    ULONG fontFace;
    DWORD residentFont;
    WORD textMode;
    DWORD boldSimulation;
    const BYTE* trueTypeFile;
    ULONG trueTypeSize;
    IFIMETRICS* ifiMetrics;
    TtFont font;    // tables of the chosen member; empty spans where absent
    bool fontOpen;  // `font` was read from the file
    DWORD isCollection;
    GlyphCodeEntry* glyphCodes;
    DeviceFontEntry residentFontRecord;
    LONG boldOffset;
};

FontDownloadRecord* FindFontDownload(PdevContext* pdev, TextRunState* run, FONTOBJ* fo);
BOOL AddFontToCache(PdevContext* pdev, FONTOBJ* fo, FontDownloadRecord* rec);
BOOL DownloadFontHeader(PdevContext* pdev, FONTOBJ* fo, TextRunState* run, ULONG glyphsInRun);
BOOL DownloadOutlineChar(PdevContext* pdev, FONTOBJ* fo, GLYPHPOS* gp, WORD code, TextRunState* run,
                         DWORD* bytesOut);
BOOL DownloadBitmapChar(PdevContext* pdev, FONTOBJ* fo, GLYPHPOS* gp, WORD code, TextRunState* run,
                        DWORD* bytesOut);

// FontName "N<face>:<id>" for a record, else `text`.
BOOL WriteFontName(PdevContext* pdev, const FontDownloadRecord* rec, const char* text);
// Selects a font (CharSize, SymbolSet, SetFont) unless it is the one selected.
BOOL SelectFont(PdevContext* pdev, const FontDownloadRecord* rec, const char* name, LONG size,
                WORD symbolSet);

// The characters of a run: downloads what the printer lacks, then closes an
// open BeginChar. `codes` and `glyphs` have `count` entries.
BOOL DownloadRunCharacters(PdevContext* pdev, FONTOBJ* fo, TextRunState* run, ULONG count,
                           GLYPHPOS* glyphs, const GlyphCodeEntry* codes);

// Page end: bitmap fonts leave before the page-end command (big cache
// only); aged and heavy fonts after it, from the third page on.
void RemoveBitmapFontDownloads(PdevContext* pdev);
void RemoveAgedFontDownloads(PdevContext* pdev);
// End of the document: every cached font leaves the printer.
void RemoveAllFontDownloads(PdevContext* pdev);
// Start of the document, or a context going away: nothing is sent, the
// records forget the printer.
void ForgetFontDownloads(PdevContext* pdev);
// A context reset: the fonts in the printer and the font id counter pass to
// the new context, slot for slot, and leave the old one so that its release
// does not free them. A slot past the end of the new table stays behind and
// is forgotten with the old context.
void MoveFontDownloads(PdevContext* from, PdevContext* to);

// The smallest r with r * r >= dx * dx + dy * dy.
LONG CeilHypot(LONG dx, LONG dy);

}  // namespace pclscript
