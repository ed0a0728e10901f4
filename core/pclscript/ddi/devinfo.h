// The device as the graphics engine sees it: palettes, DEVINFO, GDIINFO, the
// paper geometry, the printer's resident fonts and the user's font map.
#pragma once

#include "pclscript/ddi/pdev.h"

namespace pclscript {

// The default colour description of the device.
extern const COLORINFO kDefaultColorInfo;

void InitDefaultPalettes(PdevContext* pdev);
// The translation of a bitmap of a palette format (1, 4 or 8 bits) through
// the device palette of that depth, made in `table`; null for the direct
// formats, whose pixels are colours.
XLATEOBJ* DevicePaletteXlate(PdevContext* pdev, ULONG bitmapFormat, XLATEOBJ* table);
BOOL FillDevInfo(PdevContext* pdev, ULONG size, DEVINFO* out);
void FillGdiInfo(PdevContext* pdev, ULONG size, GDIINFO* out);
BOOL ComputePaperGeometry(PdevContext* pdev);
// The printable area in device pixels from its own top-left corner, in the
// page's orientation: the page as the application and the drawing hooks see
// it (the surface is this size cut down to whole steps of 32 pixels).
RECTL PrintableDeviceRect(const PdevContext* pdev);
BOOL LoadDeviceFontList(PdevContext* pdev);
BOOL LoadFontSubstitutions(PdevContext* pdev);

// Reads the font-map file. Without a buffer only *count is set. With one, the
// records are copied only when the file holds exactly `capacity` records, so a
// file that changed between the two calls cannot overrun the buffer.
BOOL ReadFontMapFile(const WCHAR* path, BYTE* buffer, DWORD capacity, DWORD* count);

// The whole part of x + 0.05, in single precision.
inline LONG WholePart(float x) {
    return static_cast<LONG>(x + 0.05f);
}

}  // namespace pclscript
