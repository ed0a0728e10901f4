// Plays arbitrary bytes as an enhanced metafile onto a small 32-bit memory
// DC, and enumerates it without a DC.
#include <cstddef>
#include <cstdint>
#include <string>

#include "winplat/gdi_testing.h"
#include "winplat/windows.h"

namespace {
// Adds each record's type to the 64-bit total that data points to; the nonzero return keeps the
// enumeration going.
int CALLBACK Count(HDC, HANDLETABLE*, const ENHMETARECORD* rec, int, LPARAM data) {
    *reinterpret_cast<uint64_t*>(data) += rec->iType;
    return 1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t bad = 0;
    std::string why;
    bool ok = winplat::gdi::test::CheckEnhMetaFile(data, size, &bad, &why);
    // Inputs of 16 MiB or more get a null handle and end at the next check, so the cast to UINT
    // loses nothing.
    HENHMETAFILE emf =
        size < (1u << 24) ? SetEnhMetaFileBits(static_cast<UINT>(size), data) : nullptr;
    if (!emf) return ok ? 0 : static_cast<int>(bad & 0);
    // Built on the first accepted input and kept, so later inputs draw over earlier pixels.
    static HDC dc = [] {
        BITMAPINFO bi{};
        bi.bmiHeader =
            BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 64, -48, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HDC d = CreateCompatibleDC(nullptr);
        SelectObject(d, bm);
        return d;
    }();
    RECT r{0, 0, 64, 48};
    PlayEnhMetaFile(dc, emf, &r);
    uint64_t sum = 0;
    // With no DC, the rectangle may be null too.
    EnumEnhMetaFile(nullptr, emf, Count, &sum, nullptr);
    // The remainder keeps x within the 64-pixel width: a sum of 130 reads column 2.
    volatile COLORREF c = GetPixel(dc, static_cast<int>(sum % 64), 10);
    (void)c;
    DeleteEnhMetaFile(emf);
    return 0;
}
