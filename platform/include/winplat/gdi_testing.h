// Test control of the application side of GDI: not part of the Windows seam.
#pragma once

#include "winplat/windows.h"

#define WINPLAT_GDI_CXX __attribute__((visibility("default")))

namespace winplat::gdi::test {
// The resolution a memory or information DC reports (LOGPIXELSX/Y, and the
// millimetre sizes that fixed map modes use); 96 dpi by default.
WINPLAT_GDI_CXX BOOL SetResolution(HDC hdc, int dpiX, int dpiY);
}  // namespace winplat::gdi::test

#include <string>

namespace winplat::gdi::test {
// Checks the structure of an enhanced metafile: the header and that every
// record lies inside the data with at least its fixed part. On failure
// *offset is the byte offset of the bad record (0 for the header) and *why a
// short reason.
WINPLAT_GDI_CXX bool CheckEnhMetaFile(const BYTE* data, size_t size, size_t* offset,
                                      std::string* why);
}  // namespace winplat::gdi::test

namespace winplat::gdi::test {
// The font file and face in it that a LOGFONT draws with, and the
// simulations it needs (winddi.h FO_SIM_BOLD, FO_SIM_ITALIC); false when no face is
// installed.
WINPLAT_GDI_CXX bool ChosenFace(const LOGFONTW& lf, std::string* file, long* index, ULONG* sims);
}  // namespace winplat::gdi::test

#include <vector>

namespace winplat::gdi::test {
// A call as RecordCalls keeps it: a logical font made (CreateFontIndirectW,
// which the A form and the metafile player reach too), or text, a path, an
// ellipse, a polygon or a Bezier curve drawn on a DC.
struct GdiCall {
    std::string function;  // "CreateFontIndirectW", "ExtTextOutW", "FillPath",
                           // "StrokePath", "StrokeAndFillPath", "Ellipse",
                           // "Polygon", "PolyBezier"
    HDC dc = nullptr;      // none for a font
    LOGFONTW font{};       // the font made
    int rop2 = 0;          // the DC's mix mode when it drew
    BOOL result = FALSE;
};
// Starts the record afresh (true) or stops it (false); the calls of every
// thread are kept in order.
WINPLAT_GDI_CXX void RecordCalls(bool on);
WINPLAT_GDI_CXX std::vector<GdiCall> RecordedCalls();
}  // namespace winplat::gdi::test
