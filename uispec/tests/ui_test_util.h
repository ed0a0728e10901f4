// Shared pieces of the UI library's tests: a printer of a sample model (or of
// a description changed by the test and compiled on the spot) with the model
// library loaded for it, as the UI library's users bind it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec.h"
#include "pclscript/common/driverfiles.h"
#include "pclscript/tests/driver_test_util.h"
#include "uispec/shared/model_binding.h"
#include "uispec/src/user_paper.h"
#include "winplat/windows.h"

namespace uispec::test {

using pclscript::test::PrinterSandbox;

inline modelc::Json LoadModelJson(const std::string& file) {
    const std::vector<uint8_t> bytes =
        pclscript::test::ReadHostFile(std::string(DRV_SOURCE_DIR) + "/models/" + file);
    return modelc::Json::parse(bytes.begin(), bytes.end());
}

// A printer of a model with its binding. The model is a sample data file
// ("LX4535.SPC") or a sample description changed by `edit`.
class BoundPrinter {
  public:
    explicit BoundPrinter(const std::string& dataFile)
        : sandbox_(std::make_unique<PrinterSandbox>(dataFile)) {
        Bind();
    }
    // A sample data file with the driver's files taken from another folder.
    struct DriverFolder {
        std::string host;
    };
    BoundPrinter(const std::string& dataFile, const DriverFolder& folder)
        : sandbox_(std::make_unique<PrinterSandbox>(dataFile, nullptr, folder.host)) {
        Bind();
    }
    BoundPrinter(const std::string& jsonFile, const std::function<void(modelc::Json&)>& edit) {
        modelc::Json model = LoadModelJson(jsonFile);
        edit(model);
        bytes_ = modelc::Compile(model);
        sandbox_ = std::make_unique<PrinterSandbox>("", &bytes_);
        Bind();
    }
    ~BoundPrinter() {
        if (admin_) ClosePrinter(admin_);
        if (binding_.library) FreeLibrary(binding_.library);
        if (binding_.image) GlobalFree(binding_.image);
    }
    HANDLE printer() const { return sandbox_->printer(); }
    const ModelBinding* binding() const { return &binding_; }
    PrinterSandbox& sandbox() { return *sandbox_; }
    // A handle that may change the printer, as the printer-properties sheet has.
    HANDLE admin() {
        if (!admin_) {
            std::u16string name = u"Office Printer";
            PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
            EXPECT_TRUE(OpenPrinterW(name.data(), &admin_, &defaults));
        }
        return admin_;
    }

    DWORD SetData(const char16_t* name, DWORD type, const void* data, DWORD size) {
        std::u16string n(name);
        return SetPrinterDataW(admin(), n.data(), type,
                               static_cast<LPBYTE>(const_cast<void*>(data)), size);
    }
    std::vector<uint8_t> GetData(const char16_t* name) {
        std::u16string n(name);
        DWORD type = 0, needed = 0;
        if (GetPrinterDataW(printer(), n.data(), &type, nullptr, 0, &needed) != ERROR_MORE_DATA)
            return {};
        std::vector<uint8_t> out(needed);
        GetPrinterDataW(printer(), n.data(), &type, out.data(), needed, &needed);
        return out;
    }

  private:
    void Bind() {
        binding_.image = pclscript::ReadDriverDataFile(printer());
        binding_.library =
            pclscript::LoadDriverModule(printer(), binding_.image, pclscript::kModelLibrary);
        EXPECT_NE(binding_.image, nullptr);
        EXPECT_NE(binding_.library, nullptr);
    }

    HANDLE admin_ = nullptr;
    std::vector<uint8_t> bytes_;
    std::unique_ptr<PrinterSandbox> sandbox_;
    ModelBinding binding_{};
};

// The model's default DEVMODE; zero-filled when it has another size.
inline DriverDevmode DefaultsOf(BoundPrinter& p) {
    const auto wide = pclscript::test::DefaultDevmode(p.sandbox().image(), kPrivateDevmodeSize);
    DriverDevmode dm{};
    EXPECT_EQ(wide.size(), sizeof dm);
    if (wide.size() == sizeof dm) std::memcpy(&dm, wide.data(), sizeof dm);
    return dm;
}

// A metric user paper of the given size, its inch sizes derived.
inline UserPaperRecord Paper(const char* name, WORD widthMm10, WORD lengthMm10) {
    UserPaperRecord r{};
    std::strncpy(r.name, name, sizeof r.name - 1);
    r.metric = 1;
    r.widthMm10 = widthMm10;
    r.lengthMm10 = lengthMm10;
    r.widthIn100 = static_cast<WORD>(widthMm10 * 100 / 254);
    r.lengthIn100 = static_cast<WORD>(lengthMm10 * 100 / 254);
    return r;
}

}  // namespace uispec::test
