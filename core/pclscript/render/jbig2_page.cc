#include "pclscript/render/jbig2_page.h"

#include <cstring>
#include <memory>
#include <string>

#include "pclscript/common/driverfiles.h"
#include "pclscript/ddi/target.h"
#include "pclscript/job/commands.h"
#include "pclscript/model/readers.h"
#include "pclscript/render/rotate.h"

namespace pclscript {
namespace {

// The rotation codec of the build (the x86 build has it under its own
// library and export names).
constexpr RotationCodecNames kRotationCodec = RotationCodecFor(drv::kBuildTarget);

constexpr DWORD kLandscape = 2;

// Rows of whole 32-bit words, as the encoder reads them.
LONG WordRowBytes(LONG width) {
    return (width + 31) / 32 * 4;
}

bool HasBits(const SURFOBJ* so) {
    return so && so->pvBits && so->pvScan0 && so->lDelta != 0;
}

BOOL Abort(PdevContext* pdev) {
    pdev->jobFlags |= kJobAborted;
    return FALSE;
}

// A locked top-down 1-bit engine bitmap of the context; freed with the object.
class TempBitmap {
  public:
    TempBitmap(PdevContext* pdev, LONG width, LONG height) {
        handle_ = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{width, height}, WordRowBytes(width),
                                                          BMF_1BPP, BMF_TOPDOWN, nullptr));
        if (handle_) so_ = EngLockSurface(handle_);
        if (so_) so_->dhpdev = reinterpret_cast<DHPDEV>(pdev);
    }
    ~TempBitmap() {
        if (so_) EngUnlockSurface(so_);
        if (handle_) EngDeleteSurface(handle_);
    }
    TempBitmap(const TempBitmap&) = delete;
    TempBitmap& operator=(const TempBitmap&) = delete;
    SURFOBJ* get() const { return HasBits(so_) ? so_ : nullptr; }

  private:
    HSURF handle_ = nullptr;
    SURFOBJ* so_ = nullptr;
};

// Top-down rows of exactly the words the encoder reads.
bool EncoderLayout(const SURFOBJ* so) {
    return so->lDelta == WordRowBytes(so->sizlBitmap.cx) &&
           static_cast<uint64_t>(so->lDelta) * static_cast<uint64_t>(so->sizlBitmap.cy) <=
               so->cjBits;
}

void InvertWords(SURFOBJ* so) {
    const size_t bytes = static_cast<size_t>(so->lDelta) * static_cast<size_t>(so->sizlBitmap.cy);
    auto* p = static_cast<BYTE*>(so->pvScan0);
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        w = ~w;
        std::memcpy(p + i, &w, 8);
    }
    for (; i < bytes; i += 4) {
        uint32_t w;
        std::memcpy(&w, p + i, 4);
        w = ~w;
        std::memcpy(p + i, &w, 4);
    }
}

}  // namespace

BOOL GetEngineDriverFolder(PdevContext* pdev, WCHAR* buffer) {
    buffer[0] = 0;
    const WCHAR* name = EngGetDriverName(pdev->hdev);
    if (!name) return FALSE;
    // A name cut to fit would name another folder: refuse it instead.
    size_t cut = 0, n = 0;
    for (; name[n]; ++n) {
        if (n >= kEnginePathChars - 1) return FALSE;
        if (name[n] == u'\\') cut = n + 1;
    }
    if (cut == 0) return FALSE;
    std::memcpy(buffer, name, cut * sizeof(WCHAR));
    buffer[cut] = 0;
    return TRUE;
}

BOOL AppendWideString(WCHAR* buffer, size_t capacity, const WCHAR* text) {
    const size_t have = std::char_traits<WCHAR>::length(buffer);
    const size_t add = std::char_traits<WCHAR>::length(text);
    if (have >= capacity || capacity - have <= add) return FALSE;
    std::memcpy(buffer + have, text, sizeof(WCHAR) * (add + 1));
    return TRUE;
}

BOOL RotateThroughCodec(PdevContext* pdev, SURFOBJ* page, SURFOBJ* target) {
    WCHAR path[kEnginePathChars];
    if (!GetEngineDriverFolder(pdev, path) ||
        !AppendWideString(path, kEnginePathChars, kRotationCodec.library))
        return FALSE;
    HMODULE lib = LoadLibraryW(path);
    if (!lib) return FALSE;
    auto codec = reinterpret_cast<RotateCodecFn>(GetProcAddress(lib, kRotationCodec.exportName));
    const bool ok = codec && RotatePageBits(codec,
                                            BitRows{static_cast<BYTE*>(page->pvScan0),
                                                    static_cast<size_t>(page->lDelta),
                                                    static_cast<uint32_t>(page->sizlBitmap.cx),
                                                    static_cast<uint32_t>(page->sizlBitmap.cy)},
                                            BitRows{static_cast<BYTE*>(target->pvScan0),
                                                    static_cast<size_t>(target->lDelta),
                                                    static_cast<uint32_t>(target->sizlBitmap.cx),
                                                    static_cast<uint32_t>(target->sizlBitmap.cy)});
    FreeLibrary(lib);
    return ok ? TRUE : FALSE;
}

std::u16string Jbig2LibraryName(PdevContext* pdev) {
    ModelAnswer rec = Ask(pdev, MI_MODULE_LIST, MODULE_JBIG2_LIBRARY, 1);
    if (!rec.Has(0, sizeof(ModuleListRecord))) return kDefaultJbig2LibraryName;
    ModuleListRecord record;
    std::memcpy(&record, rec.data(), sizeof record);
    char stored[sizeof record.name + 1] = {};
    std::memcpy(stored, record.name, sizeof record.name);
    WCHAR wide[sizeof stored] = {};
    ToWide(wide, stored, static_cast<int>(sizeof stored));
    std::u16string name(wide);
    const char16_t* suffix = record.suffixCode == kModuleSuffixA6   ? u"A6"
                             : record.suffixCode == kModuleSuffix36 ? u"36"
                                                                    : nullptr;
    if (suffix) {
        const size_t at = name.find(u"%s");
        if (at != std::u16string::npos) name.replace(at, 2, suffix);
    }
    // The library is looked for beside the driver and nowhere else.
    bool bare = !name.empty() && name != u"." && name != u"..";
    for (char16_t c : name)
        if (c == u'\\' || c == u'/' || c == u':' || c < 0x20) bare = false;
    return bare ? name : std::u16string(kDefaultJbig2LibraryName);
}

void ApplyTonerSaveMask(SURFOBJ* bitmap) {
    if (!HasBits(bitmap) || bitmap->lDelta <= 0) return;
    auto* p = static_cast<BYTE*>(bitmap->pvScan0);
    const size_t bytes =
        static_cast<size_t>(bitmap->lDelta) * static_cast<size_t>(bitmap->sizlBitmap.cy);
    for (size_t i = 0; i < bytes; ++i) p[i] |= 0xAA;
}

BOOL WriteImageDataCommand(PdevContext* pdev, Jbig2CodecParams* params, int kind) {
    // The encoder's count is trusted no further than the buffer it filled.
    DWORD n = params->outputCount & 0xFFFF;
    if (n > kJbig2BufferSize) n = kJbig2BufferSize;
    const bool last = kind == kJbig2KindLast;
    BYTE block[1 + kJbig2BufferSize];
    block[0] = params->blockSent ? (last ? 1 : 0) : (last ? 3 : 2);
    if (n) std::memcpy(block + 1, params->sendBuffer, n);
    return WriteEscCommand(pdev, 'h', block, static_cast<WORD>(n + 1));
}

void Jbig2BlockCallback(Jbig2CodecParams* params) {
    if (!params) return;
    PdevContext* pdev = CheckedPdev(reinterpret_cast<DHPDEV>(params->context));
    if (!pdev) return;
    WriteImageDataCommand(pdev, params, kJbig2KindMore);
    params->blockSent = 1;
}

BOOL EncodeJbig2Image(PdevContext* pdev, SURFOBJ* page, Jbig2EncodeFn encoder) {
    const LONG width = page->sizlBitmap.cx, height = page->sizlBitmap.cy;
    // The commands and the encoder count in 16 bits.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return Abort(pdev);
    BYTE* buffers[4] = {};
    for (BYTE*& b : buffers) b = static_cast<BYTE*>(GlobalAlloc(GPTR, kJbig2BufferSize));
    auto freeBuffers = [&] {
        for (BYTE* b : buffers)
            if (b) GlobalFree(b);
    };
    for (BYTE* b : buffers)
        if (!b) {
            freeBuffers();
            return Abort(pdev);
        }

    Jbig2CodecParams params;
    std::memset(&params, 0, sizeof params);
    params.fixed0[1] = 1;
    params.fixed0[2] = 6;
    params.fixed0[3] = 4;
    params.output = buffers[0];
    params.outputSize = kJbig2BufferSize;
    params.bits = static_cast<const uint8_t*>(page->pvScan0);
    params.width = params.width2 = static_cast<uint16_t>(width);
    params.height = static_cast<uint16_t>(height);
    params.height2 = static_cast<uint32_t>(height);
    for (int i = 0; i < 3; ++i) params.work[i] = buffers[i + 1];
    params.fixed80[0] = 3;
    params.fixed80[2] = 1;
    params.fixed84 = 128;
    params.blockCallback = Jbig2BlockCallback;
    params.sendBuffer = buffers[0];
    params.context = pdev;

    const BYTE header[4] = {BYTE(width), BYTE(width >> 8), BYTE(height), BYTE(height >> 8)};
    WriteEscCommand(pdev, 'g', header, sizeof header);
    BOOL ok = TRUE;
    for (;;) {
        const int result = encoder(&params);
        if (result == kJbig2CallAgain || result == kJbig2CallAgainToo) continue;
        if (result == kJbig2LastBlock) {
            WriteImageDataCommand(pdev, &params, kJbig2KindLast);
        } else if (result != kJbig2Finished) {
            // The blocks already sent are not a page.
            ok = Abort(pdev);
        }
        break;
    }
    freeBuffers();
    return ok && !(pdev->jobFlags & kJobAborted);
}

BOOL SendJbig2Image(SURFOBJ* page) {
    PdevContext* pdev = CheckedPdev(page);
    if (!pdev) return FALSE;
    if (!HasBits(page) || !EncoderLayout(page)) return Abort(pdev);
    WCHAR path[kEnginePathChars];
    if (!GetEngineDriverFolder(pdev, path) ||
        !AppendWideString(path, kEnginePathChars, Jbig2LibraryName(pdev).c_str()))
        return Abort(pdev);
    HMODULE lib = LoadLibraryW(path);
    if (!lib) return Abort(pdev);
    auto encoder = reinterpret_cast<Jbig2EncodeFn>(GetProcAddress(lib, kJbig2ExportName));
    const BOOL ok = encoder ? EncodeJbig2Image(pdev, page, encoder) : Abort(pdev);
    FreeLibrary(lib);
    return ok;
}

BOOL WriteJbig2PageImage(PdevContext* pdev, SURFOBJ* source) {
    if (!HasBits(source) || source->iBitmapFormat != BMF_1BPP) return FALSE;
    const bool ownPage = source == pdev->pageSurface;
    const LONG width = source->sizlBitmap.cx, height = source->sizlBitmap.cy;

    // Anything but the driver's own page bitmap is prepared in a copy laid
    // out as the encoder reads it.
    std::unique_ptr<TempBitmap> copy;
    SURFOBJ* image = source;
    if (!ownPage || !EncoderLayout(source)) {
        copy = std::make_unique<TempBitmap>(pdev, width, height);
        image = copy->get();
        if (!image) return Abort(pdev);
        const size_t rowBytes = static_cast<size_t>(WordRowBytes(width));
        const size_t have =
            static_cast<size_t>(source->lDelta < 0 ? -source->lDelta : source->lDelta);
        for (LONG y = 0; y < height; ++y)
            std::memcpy(static_cast<BYTE*>(image->pvScan0) + y * rowBytes,
                        static_cast<const BYTE*>(source->pvScan0) +
                            static_cast<ptrdiff_t>(y) * source->lDelta,
                        have < rowBytes ? have : rowBytes);
    }

    const PrivateDevmode& priv = Priv(pdev);
    if ((priv.modelFeatures2 & MF2_TONER_SAVE) && priv.tonerSave == 1) ApplyTonerSaveMask(image);
    InvertWords(image);

    // Only the page itself is turned: a bitmap that comes here turned
    // already (or any other source) goes as it is.
    const bool landscape = pdev->devmode.dm.dmOrientation == kLandscape;
    const bool drawn = pdev->bandDepth != 1 || pdev->pageBandBytes != 0;
    if (!(ownPage && landscape && drawn)) return SendJbig2Image(image);

    TempBitmap turned(pdev, height, (width + 15) / 16 * 16);
    if (!turned.get() || !RotateThroughCodec(pdev, image, turned.get())) return Abort(pdev);
    return SendJbig2Image(turned.get());
}

}  // namespace pclscript
