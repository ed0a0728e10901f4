// A sandbox with one printer of a sample model whose driver folder is a
// linked copy of the build's, so that a test can take files out or put
// stand-ins in, and the printer interface library loaded from it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "winplat/driver_folder.h"
#include "winplat/spooler_testing.h"
#include "winplat/testing.h"
#include "winplat/windows.h"
#include "winplat/winddiui.h"

namespace pclui::test {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

inline std::u16string W(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

inline std::vector<uint8_t> ReadHostFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline bool SamplesBuilt() {
    return fs::exists(fs::path(DRV_DRIVER_DIR) / "LX4535.SPC") &&
           fs::exists(fs::path(DRV_DRIVER_DIR) / "R4KTUC36.so");
}

#define SKIP_WITHOUT_SAMPLES()          \
    if (!::pclui::test::SamplesBuilt()) \
    GTEST_SKIP() << "sample models or driver libraries not built"

// The status libraries the module lists of the samples name.
inline const std::vector<std::string> kStatusStandIns = {"OVSTPIA6.so", "OVSTPCA6.so",
                                                         "OVSTDCA6.so"};

// Compiles an edited copy of a sample description; empty on failure.
inline std::vector<uint8_t> CompileVariant(const std::string& description,
                                           const std::function<void(Json&)>& edit) {
    std::ifstream in(fs::path(DRV_SOURCE_DIR) / "models" / description);
    Json j = Json::parse(in);
    edit(j);
    const fs::path dir =
        fs::temp_directory_path() / ("pclui-variant-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "model.json") << j.dump();
    const std::string cmd = std::string(DRV_BINARY_DIR) + "/tools/modelc/modelc " +
                            (dir / "model.json").string() + " " + (dir / "model.spc").string();
    std::vector<uint8_t> bytes;
    if (std::system(cmd.c_str()) == 0) bytes = ReadHostFile(dir / "model.spc");
    fs::remove_all(dir);
    return bytes;
}

struct PrinterOptions {
    std::string model = "LX4535.SPC";
    std::vector<uint8_t> modelBytes;    // a compiled variant in place of `model`
    std::set<std::string> leaveOut;     // host file names left out of the copy
    std::vector<std::string> addFiles;  // empty files put in (file check stand-ins)
    // Host files copied in under a name, in place of the build's file.
    std::vector<std::pair<std::string, std::string>> copyIn;
    std::vector<uint8_t> devmode;  // the printer's own DEVMODE
    std::string name = "Office Printer";
    std::string driverFile;   // the graphics driver's file name ("": the default)
    DWORD attributes = 0x40;  // PRINTER_ATTRIBUTE_LOCAL
};

class Printer {
  public:
    explicit Printer(const PrinterOptions& o = {}) {
        // The printer's own copy of the build's driver folder: its
        // initialisation rewrites the shipped profiles there.
        folder_ = drvfolder::CopyDriverFolder(DRV_DRIVER_DIR, box_.root() + "/driver");
        EXPECT_FALSE(folder_.empty());
        for (const std::string& n : o.leaveOut) fs::remove(fs::path(folder_) / n);
        // A linked build file is replaced, never written through.
        for (const std::string& n : o.addFiles) {
            fs::remove(fs::path(folder_) / n);
            std::ofstream(fs::path(folder_) / n) << "";
        }
        for (const auto& [n, from] : o.copyIn) {
            fs::remove(fs::path(folder_) / n);
            fs::copy_file(from, fs::path(folder_) / n);
        }
        winplat::spooler::PrinterSetup s;
        s.name = o.name;
        s.driverDir = folder_;
        s.devmode = o.devmode;
        if (!o.driverFile.empty()) s.driverFile = o.driverFile;
        s.attributes = o.attributes;
        if (!o.modelBytes.empty()) {
            const std::string host = box_.root() + "/variant.spc";
            std::ofstream(host, std::ios::binary)
                .write(reinterpret_cast<const char*>(o.modelBytes.data()),
                       static_cast<std::streamsize>(o.modelBytes.size()));
            s.dataFile = host;
        } else {
            s.dataFile = o.model;
        }
        EXPECT_EQ(winplat::spooler::RegisterPrinter(s), 0u);
        name_ = W(o.name);
        narrowName_ = o.name;
        EXPECT_TRUE(OpenPrinterW(name_.data(), &printer_, nullptr));
    }
    ~Printer() {
        if (library_) FreeLibrary(library_);
        if (printer_) ClosePrinter(printer_);
    }
    HANDLE printer() const { return printer_; }
    LPWSTR name() { return name_.data(); }
    const std::string& folder() const { return folder_; }
    const winplat::test::ScopedSandbox& box() const { return box_; }
    // The printer interface library of the driver folder, once per printer.
    HMODULE library() {
        if (!library_) library_ = winplat::spooler::LoadConfigLibrary(narrowName_);
        return library_;
    }
    template <typename Fn>
    Fn Entry(const char* name) {
        HMODULE m = library();
        return m ? reinterpret_cast<Fn>(GetProcAddress(m, name)) : nullptr;
    }

  private:
    winplat::test::ScopedSandbox box_;
    std::string folder_;
    std::u16string name_;
    std::string narrowName_;
    HANDLE printer_ = nullptr;
    HMODULE library_ = nullptr;
};

}  // namespace pclui::test
