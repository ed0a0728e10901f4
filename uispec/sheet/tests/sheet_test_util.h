// Shared pieces of the sheet tests: a ModelSheet over the build's driver
// folder with the port stand-in, failures of the test surface reported to
// the test, and models changed on the spot.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "codec.h"
#include "mdlspec/devmode.h"
#include "pclscript/tests/driver_test_util.h"
#include "session_context.h"
#include "tools/testing/scratch.h"
#include "uispec/src/installed_options.h"
#include "uispec/testing/model_sheet.h"
#include "winplat/spooler_testing.h"
#include "winplat/ui_testing.h"

namespace sheettest {

namespace ui = winplat::test::ui;
using uispec::testing::ModelSheet;
using uispec::testing::ModelSheetOptions;

inline bool Built() {
    std::ifstream f(std::string(DRV_DRIVER_DIR) + "/LX4535.SPC");
    std::ifstream g(std::string(DRV_DRIVER_DIR) + "/R4KTUI36.so");
    return f.good() && g.good();
}
#define SKIP_WITHOUT_MODULES() \
    if (!::sheettest::Built()) GTEST_SKIP() << "sample models or driver libraries not built"

inline ModelSheetOptions Options(const std::string& model = "LX4535") {
    ModelSheetOptions o;
    o.model = model;
    o.buildDriverDir = DRV_DRIVER_DIR;
    o.driverFiles.push_back({UISPEC_PORT_FIXTURE, "OVSTPIA6.so"});
    return o;
}

// A printer that holds the driver's defaults: the model's package laid out
// without its second shipped profile file, whose first profile the
// printer's initialisation would otherwise apply. For cases that start from
// the model's defaults, not from that profile.
inline ModelSheetOptions DefaultsOptions(const std::string& model = "LX4535") {
    ModelSheetOptions o = Options(model);
    std::string lower = model;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::ifstream f(std::string(DRV_SOURCE_DIR) + "/models/" + lower + ".json");
    const modelc::Json description = modelc::Json::parse(f, nullptr, false);
    if (description.is_object() && description.contains("modules"))
        for (const modelc::Json& module : description["modules"])
            if (module.value("kind", 0) == 5) o.without.push_back(module.value("name", ""));
    return o;
}

// A sample description changed by `edit`, compiled.
inline std::vector<uint8_t> EditedModel(const std::string& json,
                                        const std::function<void(modelc::Json&)>& edit) {
    std::ifstream f(std::string(DRV_SOURCE_DIR) + "/models/" + json);
    modelc::Json model = modelc::Json::parse(f);
    edit(model);
    return modelc::Compile(model);
}

inline DriverDevmode& AsDriver(std::vector<uint8_t>& bytes) {
    return *reinterpret_cast<DriverDevmode*>(bytes.data());
}

// The printer's duplex unit recorded as installed, for a sheet opened after.
using pclscript::test::InstallDuplexUnit;

// A printer data value as stored (empty when there is none).
inline std::vector<uint8_t> PrinterData(HANDLE printer, const char16_t* name) {
    DWORD type = 0, needed = 0;
    GetPrinterDataW(printer, const_cast<LPWSTR>(name), &type, nullptr, 0, &needed);
    std::vector<uint8_t> out(needed);
    if (needed &&
        GetPrinterDataW(printer, const_cast<LPWSTR>(name), &type, out.data(), needed, &needed) != 0)
        out.clear();
    return out;
}

// What the printer is sent for a one-page document printed through GDI on
// the sheet's printer with `devmode` (as a program prints with the DEVMODE a
// sheet gave it): the output of every spooler job the print made, in order
// (a recorded job's own output is empty, its replay holds the pages).
inline std::string PrintedStream(const ModelSheet& s, std::vector<uint8_t> devmode) {
    const std::u16string& printer = s.PrinterName();
    const std::string name = pclscript::test::Narrow(printer);
    const std::vector<DWORD> before = winplat::spooler::PrinterJobs(name);
    HDC dc = CreateDCW(nullptr, printer.c_str(), nullptr,
                       devmode.size() >= sizeof(DEVMODEW)
                           ? reinterpret_cast<const DEVMODEW*>(devmode.data())
                           : nullptr);
    EXPECT_NE(dc, nullptr);
    if (!dc) return {};
    DOCINFOW doc{sizeof(DOCINFOW), u"Sheet test", nullptr, nullptr, 0};
    const bool printed =
        StartDocW(dc, &doc) > 0 && StartPage(dc) > 0 && EndPage(dc) > 0 && EndDoc(dc) > 0;
    EXPECT_TRUE(printed);
    DeleteDC(dc);
    std::string out;
    for (DWORD id : winplat::spooler::PrinterJobs(name)) {
        if (std::find(before.begin(), before.end(), id) != before.end()) continue;
        std::ifstream f(winplat::spooler::JobOutputPath(id), std::ios::binary);
        out.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return out;
}

// An ESC command of the printer stream: ESC, its 16-bit length (the letter
// and the data), the letter and the data.
inline std::string EscCommand(char letter, const std::string& data) {
    const size_t n = data.size() + 1;
    return std::string{'\x1b', static_cast<char>(n & 0xFF), static_cast<char>(n >> 8), letter} +
           data;
}

// The printer's stored installed options (printer data "InstallOption")
// changed by `edit`, as the Device page's OK would store them; for a sheet
// opened after.
inline void EditInstalledOptions(
    HANDLE printer, const std::function<void(std::vector<uispec::InstalledOptionEntry>&)>& edit) {
    std::vector<uint8_t> bytes = PrinterData(printer, u"InstallOption");
    std::vector<uispec::InstalledOptionEntry> entries(bytes.size() /
                                                      sizeof(uispec::InstalledOptionEntry));
    if (!entries.empty())
        std::memcpy(entries.data(), bytes.data(), entries.size() * sizeof entries[0]);
    edit(entries);
    EXPECT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(u"InstallOption"), REG_BINARY,
                              reinterpret_cast<BYTE*>(entries.data()),
                              static_cast<DWORD>(entries.size() * sizeof entries[0])),
              0u);
}

// A sandbox of its own whose simulated printer (the status library's
// stand-in, over a network port) answers with `port`'s fields: a printer
// registered there takes the options the device reports when it is
// initialised, as on a user's machine.
class DeviceSandbox {
  public:
    // `schema`: the device-option library's answers for the sheets' printer
    // ("Office Printer"), by schema path; empty: that library answers
    // nothing. With answers, the device names itself as the model's.
    explicit DeviceSandbox(const modelc::Json& port,
                           const modelc::Json& schema = modelc::Json::object())
        : scratch_("sheet-device") {
        modelc::Json device = {
            {"kind", 3}, {"address", "192.168.7.21"}, {"description", "Orvane LX Series"}};
        device.update(port);
        modelc::Json printer = {{"ports", {{"LPT1:", device}}}};
        if (!schema.empty()) {
            modelc::Json items = {{"\\Printer.WXTDeviceOptions.General.DeviceName001:Name",
                                   {{"strings", {"Orvane LX Series"}}}}};
            items.update(schema);
            printer["printers"] = {{"Office Printer", {{"schema", items}}}};
        }
        scratch_.Write("c/device.json", printer.dump());
    }
    ModelSheetOptions Options(const std::string& model) const {
        ModelSheetOptions o = ::sheettest::Options(model);
        o.driverFiles.clear();  // the status library's own stand-in answers for the port
        o.root = scratch_.dir.string();
        o.settings.push_back("outside.printer = C:\\device.json");
        return o;
    }

  private:
    tooltest::Scratch scratch_;
};

// Failures of the test surface (refused actions, unanswered modal UI) fail
// the test.
class SheetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::SetFailureHandler([](const std::string& f) { ADD_FAILURE() << f; });
    }
    void TearDown() override {
        uispec::testing::SetBeforePages(nullptr);
        ui::SetFailureHandler(nullptr);
    }
};

// The session context that the sheet's pages work on, made again from the
// parameter block the sheet gives them, for tests that read or drive it
// beside the pages. It lasts until the test ends or releases it (a test that
// opens several sheets releases it before each).
inline uispec::UiSessionContext* g_context = nullptr;

inline void ReleaseContext() {
    if (g_context) uispec::ReleaseUiSessionContext(g_context);
    g_context = nullptr;
}

class ContextSheetTest : public SheetTest {
  protected:
    void SetUp() override {
        SheetTest::SetUp();
        uispec::testing::SetBeforePages([](const PropPageParams& p) {
            if (!g_context) g_context = uispec::CreateUiSessionContext(&p);
        });
    }
    void TearDown() override {
        ReleaseContext();
        SheetTest::TearDown();
    }
};

}  // namespace sheettest
