// The system spool files the replay library reads, from one input: a byte
// naming the system (0 NT 4.0, 1 Windows 2000, 2 XP, 3 9x with the names in
// the file, 4 9x with them from the spooler), u32 length of the first part,
// the first part, and the rest. NT family: the first part is the shadow
// file, the rest the EMF spool file. 9x: the first part is a page file, the
// rest the spool file. Each page found is played through the record filter
// of its system into a small memory DC under a clip. Properties: no more
// pages than counted, every page record inside the spool file, every 9x page
// file in the temporary folder, every page with a DEVMODE.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <strings.h>

#include "emfspec/replay.h"

namespace {

const std::string kTempFolder = "C:\\WINDOWS\\TEMP\\";

HDC Canvas() {
    static HDC dc = [] {
        // A 1-bit sheet, as the halftone path expects.
        struct {
            BITMAPINFOHEADER h;
            RGBQUAD colours[2];
        } bi{};
        bi.h = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 64, -48, 1, 1, BI_RGB, 0, 0, 0, 2, 0};
        bi.colours[1] = RGBQUAD{255, 255, 255, 0};
        void* bits = nullptr;
        HBITMAP bm = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS,
                                      &bits, nullptr, 0);
        HDC d = CreateCompatibleDC(nullptr);
        SelectObject(d, bm);
        SetGraphicsMode(d, GM_ADVANCED);
        return d;
    }();
    return dc;
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void Play(const uint8_t* bits, size_t length, uint32_t osKind, int scale, bool banding) {
    if (!length || length >= (1u << 24)) return;
    HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(length), bits);
    if (!emf) return;
    HRGN clip = CreateRectRgn(2, 2, 60, 44);
    SelectClipRgn(Canvas(), clip);
    RECT r{0, 0, 48, 40};
    emfspec::PlayFilteredRecords(Canvas(), emf, r, scale, 200, 600, banding, osKind, clip);
    SelectClipRgn(Canvas(), nullptr);
    DeleteObject(clip);
    DeleteEnhMetaFile(emf);
}

void CheckPages(const emfspec::SpoolJob& job) {
    if (job.pageCount != job.pages.size()) __builtin_trap();
    for (const auto& p : job.pages)
        if (p.devmode < 0 || static_cast<size_t>(p.devmode) >= job.devmodes.size())
            __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const uint8_t system = data[0];
    const size_t firstLength = Le32(data + 1);
    if (system > 4 || firstLength > size - 5) return 0;
    const uint8_t* first = data + 5;
    const uint8_t* rest = first + firstLength;
    const size_t restLength = size - 5 - firstLength;

    if (system <= 2) {
        const uint32_t os = system == 0   ? emfspec::kOsNt4
                            : system == 1 ? emfspec::kOsWin2000
                                          : emfspec::kOsXp;
        emfspec::ShadowFile shadow;
        const int shadowError = emfspec::ParseShadowFile(first, firstLength, os, &shadow);
        if (shadowError != 0 && shadowError != emfspec::kErrorReadData) __builtin_trap();
        if (shadowError) return 0;
        emfspec::SpoolJob job;
        const int error = emfspec::ParseEmfSpoolFile(rest, restLength, os, shadow, &job);
        if (error != 0 && error != emfspec::kErrorReadData) __builtin_trap();
        if (error) return 0;
        CheckPages(job);
        if (job.pageCount > shadow.pageCount) __builtin_trap();
        for (uint32_t i = 0; i < job.pageCount; ++i) {
            const uint8_t* bits = nullptr;
            size_t length = 0;
            if (!emfspec::EmfSpoolPageBits(rest, restLength, job.pages[i].offset, &bits, &length))
                __builtin_trap();
            if (i < 2) Play(bits, length, os, 50 + 50 * static_cast<int>(i), i == 1);
        }
        return 0;
    }
    const bool namesInFile = system == 3;
    const uint32_t listed = namesInFile ? 0 : 3;
    emfspec::SpoolJob job;
    const int error =
        emfspec::Parse9xSpoolFile(rest, restLength, namesInFile, listed, kTempFolder, &job);
    if (error != 0 && error != emfspec::kErrorMemory && error != emfspec::kErrorReadData)
        __builtin_trap();
    if (error == 0) {
        CheckPages(job);
        const uint32_t most = namesInFile ? (restLength >= 4 ? Le32(rest) : 0) : listed;
        if (job.pageCount > most) __builtin_trap();
        for (const auto& p : job.pages)
            if (strncasecmp(p.path.c_str(), kTempFolder.c_str(), kTempFolder.size()) != 0)
                __builtin_trap();
    }
    Play(first, firstLength, emfspec::kOsWin9x, 150, false);
    Play(first, firstLength, emfspec::kOsWin9x, 40, false);
    return 0;
}
