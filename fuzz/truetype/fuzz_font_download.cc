// Downloads a font file of arbitrary bytes the way vector text does: the
// engine opens it, and the soft-font header and the characters of its first
// glyphs go out as outlines and as bitmaps into a captured stream.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pclscript/ddi/hooks.h"
#include "pclscript/font/download.h"
#include "pclscript/font/text.h"
#include "pclscript/pclxl/gstate.h"
#include "winplat/engine_device.h"

namespace {

using namespace pclscript;

// The engine opens fonts by name: the input goes to a scratch file of its
// own in the temporary folder, removed as soon as the engine has read it.
// A name of its own each time, so that no input is taken for the last.
FONTOBJ* OpenFont(const uint8_t* data, size_t size) {
    std::string path =
        (std::filesystem::temp_directory_path() / "fuzz_font_download_XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        unlink(path.c_str());
        return nullptr;
    }
    const bool written = std::fwrite(data, 1, size, f) == size;
    FONTOBJ* fo = std::fclose(f) == 0 && written
                      ? winplat::engine::CreateFont(path, 0, 24, 0, nullptr)
                      : nullptr;
    unlink(path.c_str());
    return fo;
}

void Download(FONTOBJ* fo, WORD mode, DWORD flags) {
    auto pdev = std::make_unique<PdevContext>();
    pdev->signature = pdev->signatureEnd = kPdevSignature;
    pdev->outputCapacity = kOutputBufferSize;
    pdev->captureActive = 1;
    pdev->devmode.dm.dmPrintQuality = 600;
    pdev->fontFlags = flags;
    std::vector<void*> slots((flags & kFontBigCache) ? 30 : 3, nullptr);
    pdev->fontCache = slots.data();
    pdev->fontCacheSize = static_cast<DWORD>(slots.size());
    ResetPdlPageState(pdev.get());

    TextRunState run{};
    run.textMode = mode;
    run.ifiMetrics = FONTOBJ_pifi(fo);
    run.boldSimulation = flags & 1;
    OpenRunFont(fo, &run);
    const ULONG n = FONTOBJ_cGetAllGlyphHandles(fo, nullptr);
    if (DownloadFontHeader(pdev.get(), fo, &run, 16)) {
        std::vector<GLYPHPOS> gp;
        std::vector<GlyphCodeEntry> codes;
        for (ULONG g = 0; g < n && g < 16; ++g) {
            gp.push_back(GLYPHPOS{g, nullptr, {0, 0}});
            codes.push_back(GlyphCodeEntry{WORD(g), 1});
        }
        DownloadRunCharacters(pdev.get(), fo, &run, ULONG(gp.size()), gp.data(), codes.data());
    }
    DrvDestroyFont(fo);
    ForgetFontDownloads(pdev.get());
    if (pdev->captureBuffer) GlobalFree(pdev->captureBuffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FONTOBJ* fo = OpenFont(data, size);
    if (!fo) return 0;
    Download(fo, kTextModeOutline, 0);
    Download(fo, kTextModeOutline, kFontMetricsInChars);
    Download(fo, kTextModeBitmap, kFontBigCache | kFontByteRows | 1);
    winplat::engine::DeleteFont(fo);
    return 0;
}
