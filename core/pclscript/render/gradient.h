// Gradient fills on the vector surface: rendered on the host into 24-bit
// bitmaps (bytes red, green, blue) and sent through the driver's own copy
// hook as images.
#pragma once

#include "pclscript/ddi/pdev.h"
#include "winplat/winddi.h"
#include "winplat/windows.h"

namespace pclscript {

// Vertex coordinates beyond this many pixels from the origin are left to
// the engine: the barycentric sums of the triangle test stay within 64 bits.
inline constexpr LONG kMaxGradientCoordinate = 1 << 26;

// A 24-bit top-down bitmap whose pixel (0, 0) lies at `origin` in device
// pixels. Each draws the element's part inside `area` (device pixels, within
// the bitmap) and is FALSE when that part is empty.
BOOL FillGradientRect(SURFOBJ* bitmap, POINTL origin, const TRIVERTEX& a, const TRIVERTEX& b,
                      const RECTL& area, ULONG mode);
BOOL FillGradientTriangle(SURFOBJ* bitmap, POINTL origin, const TRIVERTEX& v0, const TRIVERTEX& v1,
                          const TRIVERTEX& v2, const RECTL& area);

// The gradient's part on the page and inside the clip bounds, rendered and
// sent. FALSE when it cannot be (the engine then breaks it down).
BOOL RenderGradient(SURFOBJ* target, CLIPOBJ* clip, const TRIVERTEX* vertices, ULONG vertexCount,
                    const void* mesh, ULONG meshCount, const RECTL& extent, ULONG mode);

}  // namespace pclscript
