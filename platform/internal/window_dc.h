// What the window system asks of the GDI: device contexts that draw into a
// window's part of its top-level window's surface.
#pragma once

#include <cstdint>
#include <vector>

#include "winplat/windows.h"

namespace winplat::gdi {

// A memory DC over `surface` (a 32-bit DIB section owned by the caller, which
// may be shared by several such DCs at once). Logical (0,0) lies at `origin`
// on the surface and drawing never leaves `visible` (surface pixels), whatever
// clip the caller selects later.
HDC CreateSurfaceDC(HBITMAP surface, POINT origin, const std::vector<RECT>& visible);
// Marks an object as the system's: DeleteObject leaves it alone.
void MakeSystemObject(HGDIOBJ obj);
// Draws a picture of w x h pixels (0xAARRGGBB, rows top down) at (x, y),
// stretched to cx x cy by nearest pixel, each pixel over what lies under it
// by its alpha: what SetPixel draws pixel by pixel over what GetPixel reads.
void BlendPicture(HDC hdc, int x, int y, int cx, int cy, const uint32_t* argb, int w, int h);

}  // namespace winplat::gdi
