// The raster side of a device context: the tuning file, the band and page
// bitmaps of a raster surface and the image conversion library.
#pragma once

#include "pclscript/ddi/pdev.h"

namespace pclscript {

inline constexpr LONG kDefaultMaxBandSize = 16 * 1024 * 1024;
inline constexpr WCHAR kTuningFileName[] = u"LW2STMPM.ini";
inline constexpr WCHAR kImageLibraryName[] = u"VELMODQ0.DLL";

// Reads the tuning file beside the graphics driver into the context.
void ReadTuningSettings(PdevContext* pdev);

// The raster surface: band bitmap (returned), page bitmap and, for colour
// bands, the image conversion library. Null when the band cannot be made.
HSURF EnableRasterSurface(PdevContext* pdev, LONG width, LONG height);
void DeletePageBitmap(PdevContext* pdev);
BOOL LoadImageConversionLibrary(PdevContext* pdev);

}  // namespace pclscript
