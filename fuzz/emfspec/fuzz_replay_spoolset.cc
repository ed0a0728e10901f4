// A recorded job as the replay library reads it, from one input: u32 length
// of the job file, u32 length of a page file, the job file, the page file
// (every page of the job plays it), and the rest as the font list. The job
// file is read inside its frames and each page is played through the record
// filter into a small memory DC at a reduced scale. Properties: no more pages
// than the job file lists or holds, and every page file lies in the page
// folder.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>

#include <strings.h>

#include "emfspec/replay.h"

namespace {

const std::string kFolder = "C:\\S\\SPOOL\\ZUQ50001\\";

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

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const size_t jobLength = Le32(data), pageLength = Le32(data + 4);
    const size_t rest = size - 8;
    if (jobLength > rest || pageLength > rest - jobLength) return 0;
    const uint8_t* job = data + 8;
    const uint8_t* page = job + jobLength;
    const size_t fontKeys = (rest - jobLength - pageLength) / 8;

    emfspec::SpoolJob parsed;
    const int error = emfspec::ParseSpoolJob(job, jobLength, kFolder, &parsed);
    if (error != 0 && error != emfspec::kErrorMemory && error != emfspec::kErrorReadData)
        __builtin_trap();
    if (error == 0) {
        const uint32_t listed = jobLength >= 4 ? Le32(job) : 0;
        if (parsed.pageCount > listed || parsed.pageCount != parsed.pages.size()) __builtin_trap();
        for (const auto& p : parsed.pages) {
            if (p.path.compare(0, kFolder.size(), kFolder) != 0 &&
                strncasecmp(p.path.c_str(), kFolder.c_str(), kFolder.size()) != 0)
                __builtin_trap();
            if (p.devmode < 0 || static_cast<size_t>(p.devmode) >= parsed.devmodes.size())
                __builtin_trap();
        }
    }
    HENHMETAFILE emf = pageLength && pageLength < (1u << 24)
                           ? SetEnhMetaFileBits(static_cast<UINT>(pageLength), page)
                           : nullptr;
    if (emf) {
        const uint32_t plays = error == 0 ? std::min<uint32_t>(parsed.pageCount, 2) : 1;
        for (uint32_t i = 0; i < plays; ++i) {
            const int resolution =
                error == 0 && !parsed.devmodes.empty()
                    ? parsed
                          .devmodes[static_cast<size_t>(
                              parsed.pages.empty() ? 0 : parsed.pages[i].devmode)]
                          ->Public()
                          .dmPrintQuality
                    : 600;
            RECT r{0, 0, 32 + static_cast<LONG>(fontKeys % 32), 48};
            emfspec::PlayFilteredRecords(Canvas(), emf, r, 25 + 25 * static_cast<int>(i), 200,
                                         resolution, i == 1);
        }
        DeleteEnhMetaFile(emf);
    }
    return 0;
}
