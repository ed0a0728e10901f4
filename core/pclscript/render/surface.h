// The raster side of a device context: the tuning file, the band and page
// bitmaps of a raster surface and the image conversion library.
#pragma once

#include <string>

#include "pclscript/ddi/pdev.h"

namespace pclscript {

inline constexpr LONG kDefaultMaxBandSize = 16 * 1024 * 1024;
inline constexpr WCHAR kTuningFileName[] = u"LW2STMPM.ini";
inline constexpr WCHAR kImageLibraryName[] = u"VELMODQ0.DLL";

// The folder of the graphics driver with a trailing backslash: its own module
// file's folder when the loader can name it, else the printer's driver
// folder; empty when neither is known.
std::u16string DriverModuleFolder(PdevContext* pdev);

// Reads the tuning file beside the graphics driver into the context.
void ReadTuningSettings(PdevContext* pdev);

// The raster surface: band bitmap (returned), page bitmap and, for colour
// bands, the image conversion library. Null when the band cannot be made.
HSURF EnableRasterSurface(PdevContext* pdev, LONG width, LONG height);
// Unlock and delete the named bitmap when it exists and clear both fields.
void DeletePageBitmap(PdevContext* pdev);
void DeleteGrayBandBitmap(PdevContext* pdev);
void DeleteMonoBandBitmap(PdevContext* pdev);
// Loads the image conversion library from the driver's folder and binds the
// functions the band conversion uses; FALSE when it cannot be loaded. A
// function the library lacks stays null.
BOOL LoadImageConversionLibrary(PdevContext* pdev);
void FreeImageConversionLibrary(PdevContext* pdev);

}  // namespace pclscript
