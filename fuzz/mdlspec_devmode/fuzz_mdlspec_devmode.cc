// mdReviseDevmode on arbitrary DEVMODEs. The first byte chooses the type, the
// private layout of the working DEVMODE and the model; the second can replace
// the working DEVMODE's dmSize; the rest is the incoming DEVMODE, laid into a
// block of exactly the dmSize + dmDriverExtra bytes its header claims.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "mdlspec/devmode.h"
#include "mdlspec/src/devmode_internal.h"
#include "mdlspec/tests/image_builder.h"

namespace {

using mdlspec::test::Bytes;
using mdlspec::test::ImageBuilder;

std::vector<uint8_t> FeatureImage() {
    ImageBuilder ib(303);
    ib.Section(MI_MAX_COPIES, Bytes().u32s({50, 0}));
    ib.Section(MI_NUP, Bytes().u32s({1, 3, 2, 0, 0, 0, 1, 0, 0}));
    ib.Section(MI_BOOKLET, Bytes().u32s({1, 0, 0, 0, 0, 0, 0, 0, 100, 0, 254, 0, 0, 0, 0}));
    ib.Section(MI_FIT_TO_PAPER, Bytes().u32(1));
    ib.Section(MI_ZOOM, Bytes().u32s({1, 50, 200, 4}));
    ib.Section(MI_DENSITY, Bytes().u32s({1, 1, 9, 1, 5}));
    ib.Section(MI_MIRROR_IMAGE, Bytes().u32s({1, 0}));
    ib.Section(MI_REVERSE_ORDER, Bytes().u32s({1, 0}));
    ib.Section(MI_FLAGS_52, Bytes().u32s({1, 0, 0, 0}));
    Bytes cm;
    cm.u32s({6, 2, 1, 3}).zeros(124 - 16);
    ib.Section(MI_COLOR_MANAGEMENT, cm);
    ib.Section(MI_SORT, Bytes().u32s({1, 0}));
    ib.Section(MI_TEXT_AS_BLACK, Bytes().u32(1));
    ib.Section(MI_POSTER, Bytes().u32s({1, 20, 100, 50, 254}));
    ib.Section(MI_GRAPHICS_MODE, Bytes().u32s({3, 0, 0, 0}));
    ib.Section(MI_CONTRAST, Bytes().u32s({1, 2, 7, 1, 1, 4}));
    ib.Section(MI_MODEL_FLAGS, Bytes().u32s({0x133, 0, 0, 0}));
    ib.Section(MI_FLAGS_68, Bytes().u32(0xD));
    return ib.Build();
}

std::vector<uint8_t> ReadFile(const char* name) {
    std::ifstream f(std::string(DRV_DRIVER_DIR) + "/" + name, std::ios::binary);
    if (!f) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f),
                                std::istreambuf_iterator<char>());
}

const std::vector<std::vector<uint8_t>>& Images() {
    static const std::vector<std::vector<uint8_t>> images = [] {
        std::vector<std::vector<uint8_t>> v{FeatureImage()};
        for (const char* name : {"LX3020.SPC", "LX4535.SPC", "LXC4530.SPC"}) {
            std::vector<uint8_t> img = ReadFile(name);
            if (!img.empty()) v.push_back(std::move(img));
        }
        return v;
    }();
    return images;
}

// A DEVMODE block of exactly the size its header claims (at least the header).
std::vector<uint8_t> Block(const uint8_t* data, size_t size) {
    DEVMODEA head{};
    std::memcpy(&head, data, std::min(size, sizeof head));
    size_t total =
        std::max<size_t>(size_t(head.dmSize) + head.dmDriverExtra, offsetof(DEVMODEA, dmFields));
    std::vector<uint8_t> b(total, 0);
    std::memcpy(b.data(), data, std::min(size, total));
    return b;
}

volatile uint32_t g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    const std::vector<std::vector<uint8_t>>& images = Images();
    const std::vector<uint8_t>& img = images[(mode >> 2 & 3) % images.size()];
    const auto* image = reinterpret_cast<const ModelSpecFile*>(img.data());
    const WORD extra = (mode & 2) ? kLegacyPrivateDevmodeSize : kPrivateDevmodeSize;

    // The working DEVMODE: the caller's header, possibly with an odd dmSize.
    WORD outSize = kPublicDevmodeSizeA;
    if (mode & 0x10) outSize = static_cast<WORD>(data[1] < 44 ? 44 : data[1]);
    std::vector<uint8_t> out(size_t(outSize) + extra, 0);
    auto* dmOut = reinterpret_cast<DEVMODEA*>(out.data());
    dmOut->dmSpecVersion = kDevmodeSpecVersion;
    dmOut->dmDriverVersion = kDevmodeDriverVersion;
    dmOut->dmSize = outSize;
    dmOut->dmDriverExtra = extra;

    DWORD r;
    if (mode & 1) {
        r = mdlspec::ReviseDevmodeEntry(image, nullptr, dmOut, kReviseDefaults);
    } else {
        mdlspec::ReviseDevmodeEntry(image, nullptr, dmOut, kReviseDefaults);
        std::vector<uint8_t> in = Block(data + 2, size - 2);
        r = mdlspec::ReviseDevmodeEntry(image, reinterpret_cast<const DEVMODEA*>(in.data()), dmOut,
                                        kReviseMerge);
    }
    // Use every byte of the result; a revised DEVMODE keeps its header.
    uint32_t sum = r;
    for (uint8_t c : out) sum = sum * 31 + c;
    if (r == 0 && (dmOut->dmSize != outSize || dmOut->dmDriverExtra != extra)) __builtin_trap();
    g_sink = sum;
    return 0;
}
