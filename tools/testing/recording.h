// Pages our own GDI records for a test to print: a recording begun on A4,
// and a recording ended as the bytes a program saves.
#pragma once

#include <cstdint>
#include <vector>

#include "winplat/windows.h"

namespace tooltest {

// A recording of an A4 page whose logical units are tenths of a millimetre;
// null when it cannot be made.
inline HDC StartA4Recording() {
    const RECT frame{0, 0, 21000, 29700};
    HDC rec = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    if (!rec) return nullptr;
    SetMapMode(rec, MM_ANISOTROPIC);
    SetWindowExtEx(rec, 2100, 2970, nullptr);
    SetViewportExtEx(rec, MulDiv(210, GetDeviceCaps(rec, HORZRES), GetDeviceCaps(rec, HORZSIZE)),
                     MulDiv(297, GetDeviceCaps(rec, VERTRES), GetDeviceCaps(rec, VERTSIZE)),
                     nullptr);
    return rec;
}

// Ends a recording: the metafile's bytes as a program saves them, empty
// when the metafile cannot be made or read.
inline std::vector<uint8_t> EndRecording(HDC rec) {
    HENHMETAFILE emf = CloseEnhMetaFile(rec);
    if (!emf) return {};
    std::vector<uint8_t> bytes(GetEnhMetaFileBits(emf, 0, nullptr));
    if (GetEnhMetaFileBits(emf, static_cast<UINT>(bytes.size()), bytes.data()) != bytes.size())
        bytes.clear();
    DeleteEnhMetaFile(emf);
    return bytes;
}

}  // namespace tooltest
