// Shared pieces of the graphics driver's tests: a sandbox with a printer of a
// compiled sample model, the model's default DEVMODE in wide form, and a bare
// device context for the helpers that take one.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "mdlspec/devmode.h"
#include "mdlspec/modelspec.h"
#include "mdlspec/src/devmode_internal.h"
#include "pclscript/common/driverfiles.h"
#include "pclscript/ddi/pdev.h"
#include "pclscript/tests/private_driver_folder.h"
#include "winplat/spooler_testing.h"
#include "winplat/testing.h"
#include "winplat/windows.h"

namespace pclscript::test {

inline std::u16string W(const std::string& s) {
    std::u16string out;
    for (unsigned char c : s) out += static_cast<char16_t>(c);
    return out;
}

inline std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += static_cast<char>(c);
    return out;
}

inline std::vector<uint8_t> ReadHostFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f),
                                std::istreambuf_iterator<char>());
}

// The three sample models: data file, colour or not.
struct SampleModel {
    const char* dataFile;
    bool colour;
};
inline constexpr SampleModel kSampleModels[] = {
    {"LX3020.SPC", false},
    {"LX4535.SPC", false},
    {"LXC4530.SPC", true},
};

inline bool SampleModelsBuilt() {
    return std::filesystem::exists(std::filesystem::path(DRV_DRIVER_DIR) / "LX4535.SPC") &&
           std::filesystem::exists(std::filesystem::path(DRV_DRIVER_DIR) / "R4KTUI36.so");
}

#define SKIP_WITHOUT_SAMPLE_MODELS()             \
    if (!::pclscript::test::SampleModelsBuilt()) \
    GTEST_SKIP() << "sample models or driver libraries not built"

// The model's default DEVMODE (wide form) in the private layout asked for.
inline std::vector<uint8_t> DefaultDevmode(const std::vector<uint8_t>& image, WORD privateSize) {
    std::vector<uint8_t> ansi(sizeof(DEVMODEA) + privateSize + 8, 0);
    auto* a = reinterpret_cast<DEVMODEA*>(ansi.data());
    a->dmSize = sizeof(DEVMODEA);
    a->dmDriverExtra = privateSize;
    a->dmSpecVersion = kDevmodeSpecVersion;
    EXPECT_EQ(mdlspec::ReviseDevmodeEntry(reinterpret_cast<const ModelSpecFile*>(image.data()),
                                          nullptr, a, 1),
              0u);
    std::vector<uint8_t> wide(sizeof(DEVMODEW) + privateSize, 0);
    auto* w = reinterpret_cast<DEVMODEW*>(wide.data());
    for (int i = 0; i < 32; ++i)
        w->dmDeviceName[i] = static_cast<unsigned char>(a->dmDeviceName[i]);
    // From dmSpecVersion to dmFormName the two forms agree field by field.
    std::memcpy(&w->dmSpecVersion, &a->dmSpecVersion,
                offsetof(DEVMODEA, dmFormName) - offsetof(DEVMODEA, dmSpecVersion));
    for (int i = 0; i < 32; ++i) w->dmFormName[i] = static_cast<unsigned char>(a->dmFormName[i]);
    std::memcpy(&w->dmLogPixels, &a->dmLogPixels,
                sizeof(DEVMODEA) - offsetof(DEVMODEA, dmLogPixels));
    w->dmSize = sizeof(DEVMODEW);
    w->dmDriverExtra = privateSize;
    std::memcpy(wide.data() + sizeof(DEVMODEW), ansi.data() + sizeof(DEVMODEA), privateSize);
    return wide;
}

inline PrivateDevmode& PrivOf(std::vector<uint8_t>& devmode) {
    return *reinterpret_cast<PrivateDevmode*>(devmode.data() + sizeof(DEVMODEW));
}
inline DEVMODEW& PubOf(std::vector<uint8_t>& devmode) {
    return *reinterpret_cast<DEVMODEW*>(devmode.data());
}

// Windows path of the graphics driver in the printer's driver folder, as the
// spooler names it to the engine.
inline std::u16string GraphicsDriverPath() {
    return winplat::test::DriverFolderPath() + u"\\R4KTGC36.DLL";
}

// A sandbox with one printer of a sample model (or of a data file given as
// bytes), opened.
class PrinterSandbox {
  public:
    explicit PrinterSandbox(const std::string& dataFile,
                            const std::vector<uint8_t>* dataBytes = nullptr,
                            const std::string& driverDir = DRV_DRIVER_DIR) {
        winplat::spooler::PrinterSetup s;
        s.name = "Office Printer";
        // A folder the test made is its own already.
        s.driverDir =
            driverDir == DRV_DRIVER_DIR ? PrivateDriverFolder(driverDir, box_.root()) : driverDir;
        driverDir_ = s.driverDir;
        if (dataBytes) {
            std::string host = box_.root() + "/model-data.spc";
            std::ofstream(host, std::ios::binary)
                .write(reinterpret_cast<const char*>(dataBytes->data()),
                       static_cast<std::streamsize>(dataBytes->size()));
            s.dataFile = host;
            image_ = *dataBytes;
        } else {
            s.dataFile = dataFile;
            image_ = ReadHostFile(std::filesystem::path(driverDir) / dataFile);
        }
        EXPECT_EQ(winplat::spooler::RegisterPrinter(s), 0u);
        std::u16string name = u"Office Printer";
        EXPECT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    }
    ~PrinterSandbox() {
        if (printer_) ClosePrinter(printer_);
    }
    HANDLE printer() const { return printer_; }
    const std::vector<uint8_t>& image() const { return image_; }
    const winplat::test::ScopedSandbox& box() const { return box_; }
    // The host folder the printer's driver files are in.
    const std::string& driverDir() const { return driverDir_; }

  private:
    winplat::test::ScopedSandbox box_;
    std::string driverDir_;
    HANDLE printer_ = nullptr;
    std::vector<uint8_t> image_;
};

// The printer's duplex unit recorded as installed in its stored options
// (printer data "InstallOption", 16-byte records: family, id, unit, flags,
// installed, configurable): the duplex record that registration stored is
// marked, or one is added; the other records stay. `printer` needs full
// access.
inline void InstallDuplexUnit(HANDLE printer) {
    constexpr int16_t kDuplexFamily = 25;
    std::u16string name = u"InstallOption";
    DWORD type = 0, needed = 0;
    GetPrinterDataW(printer, name.data(), &type, nullptr, 0, &needed);
    std::vector<uint8_t> options(needed);
    if (needed) {
        ASSERT_EQ(GetPrinterDataW(printer, name.data(), &type, options.data(), needed, &needed),
                  0u);
    }
    options.resize(options.size() / 16 * 16);
    const DWORD one = 1;
    size_t at = 0;
    for (; at < options.size(); at += 16) {
        int16_t family = 0;
        std::memcpy(&family, options.data() + at, 2);
        if (family == kDuplexFamily) break;
    }
    if (at == options.size()) {
        options.resize(at + 16, 0);
        std::memcpy(options.data() + at, &kDuplexFamily, 2);
        std::memcpy(options.data() + at + 2, &kDuplexFamily, 2);
        std::memcpy(options.data() + at + 12, &one, 4);
    }
    std::memcpy(options.data() + at + 8, &one, 4);
    EXPECT_EQ(SetPrinterDataW(printer, name.data(), REG_BINARY, options.data(),
                              static_cast<DWORD>(options.size())),
              0u);
}

// A zeroed device context with its own heap, the printer and a data file
// image, for the helpers that take a context.
class BareContext {
  public:
    explicit BareContext(HANDLE printer) {
        heap_ = HeapCreate(0, 8192, 0);
        pdev_ = static_cast<PdevContext*>(HeapAlloc(heap_, HEAP_ZERO_MEMORY, sizeof(PdevContext)));
        pdev_->heap = heap_;
        pdev_->printer = printer;
        pdev_->modelSpecFile = ReadDriverDataFile(printer);
        pdev_->signature = pdev_->signatureEnd = kPdevSignature;
        pdev_->outputCapacity = kOutputBufferSize;
    }
    ~BareContext() {
        if (pdev_->modelSpecFile) GlobalFree(pdev_->modelSpecFile);
        if (pdev_->captureBuffer) GlobalFree(pdev_->captureBuffer);
        HeapDestroy(heap_);
    }
    PdevContext* operator->() const { return pdev_; }
    PdevContext* get() const { return pdev_; }

  private:
    HANDLE heap_ = nullptr;
    PdevContext* pdev_ = nullptr;
};

}  // namespace pclscript::test
