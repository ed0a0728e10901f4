// Damaged and hostile driver data files: the device context falls back to the
// built-in defaults, and a module name never leads outside the driver folder.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "pclscript/tests/driver_test_util.h"
#include "winplat/engine_device.h"

namespace pclscript {
namespace {

// Copies the bytes, so the offset need not be aligned. Nothing is checked here: four bytes must
// exist at the offset, which is why the helpers run on the intact sample before it is damaged.
uint32_t Get32(const std::vector<uint8_t>& b, size_t off) {
    uint32_t v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}
void Put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    std::memcpy(b.data() + off, &v, 4);
}

// Offset of the module list section.
size_t ModuleSection(const std::vector<uint8_t>& b) {
    // Two steps: the value at byte 12 locates the directory, and the directory's value at byte 24
    // locates the section.
    return Get32(b, Get32(b, 12) + 24);
}

// The section is a count followed by 24-byte entries, with the kind at byte 0 and a 16-byte name
// at byte 8. The field is cleared first so that nothing of the old name remains. A new name may
// have at most 16 bytes; the longest used here has 15 and keeps a final zero.
void RenameModule(std::vector<uint8_t>& b, uint32_t kind, const char* name) {
    const size_t section = ModuleSection(b);
    for (uint32_t i = 0; i < Get32(b, section); ++i) {
        const size_t entry = section + 4 + 24 * i;
        if (Get32(b, entry) != kind) continue;
        std::memset(b.data() + entry + 8, 0, 16);
        std::memcpy(b.data() + entry + 8, name, std::strlen(name));
    }
}

TEST(HostileModel, DeviceFallsBackOrFailsCleanly) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto sample = test::ReadHostFile(std::filesystem::path(DRV_DRIVER_DIR) / "LX4535.SPC");
    struct Case {
        const char* label;
        std::function<void(std::vector<uint8_t>&)> damage;
        // Which of the UI library, the model library and the data file the context is expected to
        // hold once opened. They are independent: a bad UI name still leaves the model library
        // loaded.
        bool ui, model, image;
    } cases[] = {
        {"truncated", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }, false, false, false},
        {"module count past the end",
         [](std::vector<uint8_t>& b) { Put32(b, ModuleSection(b), 0x7FFFFFFF); }, false, false,
         true},
        {"UI library named with a folder",
         [](std::vector<uint8_t>& b) { RenameModule(b, 22, "..\\UI%s.DLL"); }, false, true, true},
        {"UI library named with a drive",
         [](std::vector<uint8_t>& b) { RenameModule(b, 22, "C:\\R4KTUI%s.DLL"); }, false, true,
         true},
        {"model library name with further conversions",
         [](std::vector<uint8_t>& b) { RenameModule(b, 20, "%n%s%s%x.DLL"); }, true, false, true},
        {"directory offset past the end", [](std::vector<uint8_t>& b) { Put32(b, 12, 0x7FFFFFF0); },
         false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto image = sample;
        c.damage(image);
        test::PrinterSandbox sandbox("", &image);
        // The DEVMODE comes from the intact sample, so the printer's data file is the only damaged
        // input.
        auto devmode = test::DefaultDevmode(sample, kPrivateDevmodeSize);
        test::PrivOf(devmode).graphicsMode = 0;
        winplat::engine::DeviceOptions options;
        options.printer = sandbox.printer();
        std::string error;
        auto device = winplat::engine::Device::Open(
            test::GraphicsDriverPath(), reinterpret_cast<const DEVMODEW*>(devmode.data()), options,
            &error);
        // Opening must succeed in every case; damage shows only in what the context lacks.
        ASSERT_TRUE(device) << error;
        auto* pdev = reinterpret_cast<PdevContext*>(device->dhpdev());
        EXPECT_EQ(pdev->uiLibrary != nullptr, c.ui);
        EXPECT_EQ(pdev->modelLibrary != nullptr, c.model);
        EXPECT_EQ(pdev->modelSpecFile != nullptr, c.image);
        if (!c.ui) {
            // Without the UI library no model question is answered: the defaults.
            EXPECT_EQ(pdev->grayWeightRed, 74);
            EXPECT_EQ(pdev->pdlVersion, 0x10001u);
            EXPECT_EQ(pdev->devmode.dm.dmPrintQuality, 600);
            // The built-in Letter geometry of a locale that is not metric.
            EXPECT_EQ(pdev->paperGeometry.paperId, 1);
            // 8.5 inches at 600 dpi are 5100 dots.
            EXPECT_EQ(pdev->paperGeometry.paperWidth, 5100);
        }
        // Checked while the device is still open, when a library it had loaded would still be
        // found under its base name.
        EXPECT_EQ(GetModuleHandleW(u"UI36.DLL"), nullptr);
    }
}

}  // namespace
}  // namespace pclscript
