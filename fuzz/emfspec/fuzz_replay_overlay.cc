// An overlay file as the replay library reads it: the header is checked, the
// metafile made from the bytes the header names, and played through the
// record filter into a small memory DC as an overlay is played into a cell.
// Properties: an accepted file names a metafile that lies behind its header
// and inside the input, and a name taken from the input's first 64 bytes is
// accepted only without a forbidden character.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "emfspec/overlay.h"
#include "emfspec/replay.h"

namespace {

HDC Canvas() {
    static HDC dc = [] {
        BITMAPINFO bi{};
        bi.bmiHeader =
            BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 64, -48, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HDC d = CreateCompatibleDC(nullptr);
        SelectObject(d, bm);
        SetGraphicsMode(d, GM_ADVANCED);
        return d;
    }();
    return dc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 64) {
        char field[64];
        std::memcpy(field, data, sizeof field);
        for (UINT codePage : {1252u, 932u}) {
            const emfspec::OverlayName n = emfspec::CheckOverlayName(field, sizeof field, codePage);
            if (n == emfspec::OverlayName::kValid &&
                (strnlen(field, 64) == 64 || emfspec::FindForbiddenCharacter(field, codePage)))
                __builtin_trap();
        }
    }
    OverlayFileHeader header{};
    const uint8_t* emf = nullptr;
    size_t emfSize = 0;
    if (!emfspec::ReadOverlayFile(data, size, &header, &emf, &emfSize)) return 0;
    if (emf < data + kOverlayHeaderSize || emfSize == 0 || emfSize > size ||
        static_cast<size_t>(emf - data) > size - emfSize)
        __builtin_trap();
    HENHMETAFILE m = SetEnhMetaFileBits(static_cast<UINT>(emfSize), emf);
    if (!m) return 0;
    const RECT cell{4, 4, 60, 44};
    HDC dc = Canvas();
    HRGN clip = CreateRectRgn(cell.left, cell.top, cell.right, cell.bottom);
    SelectClipRgn(dc, clip);
    emfspec::PlayFilteredRecords(dc, m, cell, 46, 200, 600);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    DeleteEnhMetaFile(m);
    return 0;
}
