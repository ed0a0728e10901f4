// The escapes with the input and output buffers an application hands to
// ExtEscape: the first bytes choose the escape and the output size, the rest
// is the input, in a block of exactly its size so that a read past it is
// caught. Properties: the copy count stays within 1..999, a stored output
// file name is no longer than the input's whole characters, and nothing is
// written past the output size.
#include <cstdint>
#include <cstring>
#include <vector>

#include "pclscript/ddi/hooks.h"
#include "pclscript/ddi/pdev.h"
#include "winplat/testing.h"

namespace {

constexpr ULONG kEscapes[] = {8, 17, 32762, 32763, 32764, 32765, 32766, 32767};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const ULONG escape = kEscapes[data[0] % (sizeof(kEscapes) / sizeof(kEscapes[0]))];
    const ULONG outSize = static_cast<ULONG>(data[1]) * 8 + data[2] % 8;
    const size_t inSize = size - 3;

    HANDLE heap = HeapCreate(0, 8192, 0);
    if (!heap) return 0;
    auto* pdev = static_cast<pclscript::PdevContext*>(
        HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(pclscript::PdevContext)));
    if (!pdev) {
        HeapDestroy(heap);
        return 0;
    }
    pdev->heap = heap;
    pdev->signature = pdev->signatureEnd = pclscript::kPdevSignature;
    pdev->devmode.dm.dmCopies = 1;
    SURFOBJ so{};
    so.dhpdev = reinterpret_cast<DHPDEV>(pdev);

    std::vector<uint8_t> in(data + 3, data + size);
    std::vector<uint8_t> out(outSize + 16, 0xA5);
    pclscript::DrvEscape(&so, escape, static_cast<ULONG>(inSize), inSize ? in.data() : nullptr,
                         outSize, outSize ? out.data() : nullptr);

    for (size_t i = outSize; i < out.size(); ++i)
        if (out[i] != 0xA5) __builtin_trap();
    const SHORT copies = pdev->devmode.dm.dmCopies;
    if (copies < 1 || copies > 999) __builtin_trap();
    if (const WCHAR* name = pdev->outputFileName) {
        size_t n = 0;
        while (name[n]) ++n;
        if (n > inSize / 2) __builtin_trap();
    }
    HeapDestroy(heap);
    return 0;
}
