// A printer of a chosen name, port and driver folder in a fresh sandbox, with
// the model library bound and a reviser over it: the job-information store
// and the DEVMODE reviser keep their state per printer name and per user.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uispec/src/devmode_reviser.h"
#include "uispec/tests/ui_test_util.h"
#include "winplat/spooler_testing.h"
#include "winplat/testing.h"

namespace uispec::test {

// A driver folder with the model library, a sample model and the stand-in
// port-information library.
class PortFixtureFolder {
  public:
    PortFixtureFolder() {
        namespace fs = std::filesystem;
        char tmpl[] = "/tmp/uispec-port-XXXXXX";
        if (char* made = mkdtemp(tmpl)) dir_ = made;
        for (const char* f : {"R4KTSPA6.so", "R4KTRCA6.so", "LX4535.SPC"})
            if (fs::exists(fs::path(DRV_DRIVER_DIR) / f))
                fs::copy_file(fs::path(DRV_DRIVER_DIR) / f, fs::path(dir_) / f);
        fs::copy_file(fs::path(UISPEC_PORT_FIXTURE_DIR) / "OVSTPIA6.so",
                      fs::path(dir_) / "OVSTPIA6.so");
    }
    ~PortFixtureFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
};

inline std::vector<uint8_t> CompileModel(const std::string& jsonFile,
                                         const std::function<void(modelc::Json&)>& edit) {
    modelc::Json model = LoadModelJson(jsonFile);
    if (edit) edit(model);
    return modelc::Compile(model);
}

struct PrinterOptions {
    std::string name = "Office";
    std::string port = "LPT1:";
    std::string dataFile = "LX4535.SPC";  // in the driver folder
    std::vector<uint8_t> modelBytes;      // a compiled model instead of dataFile
    std::string driverDir = DRV_DRIVER_DIR;
    bool printerDevmode = true;  // the printer has its own (driver) DEVMODE
};

class SettingsPrinter {
  public:
    explicit SettingsPrinter(const PrinterOptions& o = {}) {
        winplat::spooler::PrinterSetup s;
        s.name = o.name;
        s.port = o.port;
        // Initialising the printer rewrites the profile files of its driver
        // folder: the build's folder, which other tests read, is not used.
        s.driverDir = o.driverDir == DRV_DRIVER_DIR
                          ? pclscript::test::PrivateDriverFolder(o.driverDir, box_.root())
                          : o.driverDir;
        if (!o.modelBytes.empty()) {
            std::string host = box_.root() + "/model-data.spc";
            std::ofstream(host, std::ios::binary)
                .write(reinterpret_cast<const char*>(o.modelBytes.data()),
                       static_cast<std::streamsize>(o.modelBytes.size()));
            s.dataFile = host;
            image_ = o.modelBytes;
        } else {
            s.dataFile = o.dataFile;
            image_ = pclscript::test::ReadHostFile(std::filesystem::path(o.driverDir) / o.dataFile);
        }
        if (o.printerDevmode) s.devmode = pclscript::test::DefaultDevmode(image_, 1060);
        EXPECT_EQ(winplat::spooler::RegisterPrinter(s), 0u);
        std::u16string name = pclscript::test::W(o.name);
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        EXPECT_TRUE(OpenPrinterW(name.data(), &printer_, &all));
        binding_.image = pclscript::ReadDriverDataFile(printer_);
        binding_.library =
            pclscript::LoadDriverModule(printer_, binding_.image, pclscript::kModelLibrary);
        EXPECT_NE(binding_.library, nullptr);
    }
    ~SettingsPrinter() {
        if (binding_.library) FreeLibrary(binding_.library);
        if (binding_.image) GlobalFree(binding_.image);
        if (printer_) ClosePrinter(printer_);
    }
    HANDLE printer() const { return printer_; }
    ModelBinding* binding() { return &binding_; }
    ModelSpecFile* image() const { return binding_.image; }
    const std::string& root() const { return box_.root(); }
    DevmodeReviser Reviser() {
        DevmodeReviser r{};
        r.printer = printer_;
        r.model = &binding_;
        return r;
    }
    // The model's default DEVMODE, as the model library builds it.
    DriverDevmode Defaults() const {
        const auto wide = pclscript::test::DefaultDevmode(image_, 1060);
        DriverDevmode dm{};
        if (wide.size() == sizeof dm) std::memcpy(&dm, wide.data(), sizeof dm);
        return dm;
    }

    // Whether any file of the sandbox holds the text: in ANSI or UTF-16, as
    // such or in hex digits (the registry's hive files). The driver folder's
    // libraries and programs are links to the build's own files, which no
    // run writes: they are most of the sandbox's bytes and are not read.
    bool AnyFileHolds(const std::string& text) const {
        std::string wide;
        for (char c : text) {
            wide += c;
            wide += '\0';
        }
        auto hex = [](const std::string& s, const char* digits) {
            std::string out;
            for (unsigned char c : s) {
                out += digits[c >> 4];
                out += digits[c & 15];
            }
            return out;
        };
        const std::string forms[] = {text,
                                     wide,
                                     hex(text, "0123456789abcdef"),
                                     hex(text, "0123456789ABCDEF"),
                                     hex(wide, "0123456789abcdef"),
                                     hex(wide, "0123456789ABCDEF")};
        for (const auto& e : std::filesystem::recursive_directory_iterator(box_.root())) {
            if (!e.is_regular_file() || IsBuildModuleLink(e)) continue;
            const std::string s = WholeFile(e.path());
            for (const std::string& f : forms)
                if (s.find(f) != std::string::npos) return true;
        }
        return false;
    }

  private:
    // A hard link to the file of the same name in the build's driver folder.
    static bool IsBuildModuleLink(const std::filesystem::directory_entry& e) {
        namespace fs = std::filesystem;
        std::error_code ec;
        if (e.hard_link_count(ec) < 2 || ec) return false;
        const fs::path build = fs::path(DRV_DRIVER_DIR) / e.path().filename();
        return fs::equivalent(e.path(), build, ec) && !ec;
    }
    static std::string WholeFile(const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::string s;
        std::error_code ec;
        const auto size = std::filesystem::file_size(p, ec);
        if (!f || ec) return s;
        s.resize(static_cast<size_t>(size));
        f.read(s.data(), static_cast<std::streamsize>(s.size()));
        s.resize(static_cast<size_t>(f.gcount()));
        return s;
    }

    winplat::test::ScopedSandbox box_;
    std::vector<uint8_t> image_;
    HANDLE printer_ = nullptr;
    ModelBinding binding_{};
};

inline void SetText(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size));
}
inline std::string TextOf(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

}  // namespace uispec::test
