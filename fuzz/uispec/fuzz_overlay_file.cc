// Overlay files over mutated bytes: the listing check, and the thumbnail
// drawn on a memory DC through the platform's checked metafile reader. A
// file the listing refuses never draws.
#include <cstdint>
#include <cstdlib>

#include "effects_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const BOOL listed = uispec::IsListedOverlayHeader(data, size);
    if (listed && size < kOverlayHeaderSize) std::abort();
    static HDC dc = [] {
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        SelectObject(memory, CreateCompatibleBitmap(screen, 96, 96));
        ReleaseDC(nullptr, screen);
        return memory;
    }();
    const RECT square{0, 0, 96, 96};
    const BOOL drawn = uispec::DrawOverlayThumbnail(dc, square, data, size, nullptr, nullptr);
    if (drawn && size <= kOverlayHeaderSize) std::abort();
    return 0;
}
