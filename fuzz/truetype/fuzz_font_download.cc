// Downloads a font file of arbitrary bytes the way vector text does: the
// engine opens it, and the soft-font header and the characters of its first
// glyphs go out as outlines and as bitmaps into a captured stream.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

std::string FontPath() {
    static const std::string path = "/tmp/fuzz_font_download_" + std::to_string(getpid()) + ".ttf";
    return path;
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
    FILE* f = std::fopen(FontPath().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    FONTOBJ* fo = winplat::engine::CreateFont(FontPath(), 0, 24, 0, nullptr);
    if (!fo) return 0;
    Download(fo, kTextModeOutline, 0);
    Download(fo, kTextModeOutline, kFontMetricsInChars);
    Download(fo, kTextModeBitmap, kFontBigCache | kFontByteRows | 1);
    winplat::engine::DeleteFont(fo);
    return 0;
}
