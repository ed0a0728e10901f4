// A capture context with a font cache, engine fonts that clean up after
// themselves, and runs of glyphs downloaded through the font cache.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pclscript/ddi/hooks.h"
#include "pclscript/font/download.h"
#include "pclscript/font/text.h"
#include "pclxl_test_util.h"
#include "winplat/engine_device.h"

namespace pclscript::test {

inline const std::string kLiberationSansFile =
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
inline const std::string kDejaVuSansFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string kDejaVuSerifFile = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
inline const std::string kFontFixtures =
    std::string(DRV_SOURCE_DIR) + "/core/pclscript/tests/fixtures/";

// A capture context holding `slots` cache slots (30 with 0x20 in `flags`).
class FontContext : public CaptureContext {
  public:
    explicit FontContext(DWORD flags) : slots_((flags & kFontBigCache) ? 30 : 3, nullptr) {
        get()->fontFlags = flags;
        get()->fontCacheSize = static_cast<DWORD>(slots_.size());
        get()->fontCache = slots_.data();
        get()->jobFlags = kJobPageOpen;
        get()->pageCount = 1;
    }
    ~FontContext() { ForgetFontDownloads(get()); }
    int Cached() const {
        int n = 0;
        for (void* p : slots_) n += p != nullptr;
        return n;
    }

  private:
    std::vector<void*> slots_;
};

// An engine font that tells the driver it is gone, as the engine does.
class EngineFont {
  public:
    EngineFont(const std::string& file, LONG em, FLONG sim = 0)
        : fo_(winplat::engine::CreateFont(file, 0, em, 0, nullptr, 600, sim)) {}
    ~EngineFont() { Destroy(); }
    EngineFont(const EngineFont&) = delete;
    EngineFont& operator=(const EngineFont&) = delete;
    void Destroy() {
        if (!fo_) return;
        DrvDestroyFont(fo_);
        winplat::engine::DeleteFont(fo_);
        fo_ = nullptr;
    }
    FONTOBJ* get() const { return fo_; }

  private:
    FONTOBJ* fo_;
};

inline TextRunState RunFor(FONTOBJ* fo, WORD mode) {
    TextRunState run{};
    run.textMode = mode;
    run.ifiMetrics = FONTOBJ_pifi(fo);
    OpenRunFont(fo, &run);
    return run;
}

// Downloads the header and the glyphs (as their own codes) of a run.
inline BOOL DownloadGlyphs(PdevContext* pdev, FONTOBJ* fo, WORD mode,
                           const std::vector<WORD>& glyphs) {
    TextRunState run = RunFor(fo, mode);
    if (!DownloadFontHeader(pdev, fo, &run, static_cast<ULONG>(glyphs.size()))) return FALSE;
    std::vector<GLYPHPOS> gp(glyphs.size());
    std::vector<GlyphCodeEntry> codes(glyphs.size());
    for (size_t i = 0; i < glyphs.size(); ++i) {
        gp[i].hg = glyphs[i];
        codes[i].code = glyphs[i];
        codes[i].visibility = 1;
    }
    return DownloadRunCharacters(pdev, fo, &run, static_cast<ULONG>(glyphs.size()), gp.data(),
                                 codes.data());
}

inline bool Contains(const Bytes& hay, const Bytes& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

inline size_t Count(const Bytes& hay, const Bytes& needle) {
    size_t n = 0;
    for (auto it = hay.begin();
         (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end(); ++it)
        ++n;
    return n;
}

inline Bytes FontNameBytes(const std::string& name) {
    Bytes b;
    b.reserve(name.size() + 6);
    for (BYTE v : {BYTE(0xC8), BYTE(0xC1), BYTE(name.size()), BYTE(name.size() >> 8)})
        b.push_back(v);
    for (char ch : name) b.push_back(BYTE(ch));
    b.push_back(0xF8);
    b.push_back(0xA8);
    return b;
}

inline Bytes RemoveFontBytes(const std::string& name) {
    Bytes b = FontNameBytes(name);
    b.push_back(0x55);
    return b;
}

inline bool HaveFonts() {
    return std::filesystem::exists(kLiberationSansFile) &&
           std::filesystem::exists(kDejaVuSansFile) && std::filesystem::exists(kDejaVuSerifFile);
}

}  // namespace pclscript::test
