// The printer interface library as the platform reaches it: printer events
// and defaults when a printer is registered, the upgrade, and document
// events on printer DCs, over the engine's test driver (whose escape log
// shows what was sent) and over the graphics driver.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mdlspec/devmode.h"
#include "pclui/context.h"
#include "pclui/tests/pclui_test_util.h"
#include "pclui/tests/recording_ui.h"
#include "platform/engine/tests/testdrv.h"
#include "uispec/src/form_tray.h"
#include "uispec/src/installed_options.h"

namespace gdievents_test {

using pclui::test::Printer;
using pclui::test::PrinterOptions;

const std::u16string kUserModeValue = u"SPLUserModePrinterDriver";

// The printer's own DEVMODE, empty without one.
std::vector<uint8_t> PrinterDevmode(HANDLE printer) {
    DWORD need = 0;
    GetPrinterW(printer, 2, nullptr, 0, &need);
    std::vector<uint64_t> buf(need / 8 + 1);
    if (!GetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(buf.data()), need, &need)) return {};
    const DEVMODEW* dm = reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->pDevMode;
    if (!dm) return {};
    const auto* b = reinterpret_cast<const uint8_t*>(dm);
    return std::vector<uint8_t>(b, b + dm->dmSize + dm->dmDriverExtra);
}

// The value the library writes for the spooler: its size, or 0 without it.
DWORD UserModeValueSize(HANDLE printer) {
    std::u16string name = kUserModeValue;
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(printer, name.data(), &type, nullptr, 0, &needed) != ERROR_MORE_DATA)
        return 0;
    return type == REG_SZ ? needed : 0;
}

// Registration: a printer without a DEVMODE takes the driver's defaults; one
// with its own keeps it; each is initialised once (published, the value
// written), and the UI library hears of it.
TEST(PrinterRegistration, DefaultsAndInitialization) {
    SKIP_WITHOUT_SAMPLES();
    PrinterOptions o;
    o.addFiles = pclui::test::kStatusStandIns;
    o.copyIn = {{"R4KTUI36.so", PCLUI_RECORDING_UI}};
    Printer p(o);
    const std::vector<uint8_t> defaults = PrinterDevmode(p.printer());
    ASSERT_EQ(defaults.size(), 1280u);
    const auto* dm = reinterpret_cast<const DEVMODEW*>(defaults.data());
    EXPECT_EQ(dm->dmSize, 220);
    EXPECT_EQ(dm->dmDriverExtra, 1060);
    EXPECT_EQ(dm->dmSpecVersion, 0x401);
    EXPECT_EQ(winplat::spooler::DirectoryUpdates("Office Printer"), 1u);
    EXPECT_EQ(UserModeValueSize(p.printer()), 26u);

    // A second printer of the folder, registered while the UI library is
    // held, with a DEVMODE of its own.
    HMODULE ui = pclui::LoadUiLibraryForPrinter(p.printer());
    ASSERT_NE(ui, nullptr);
    RecordedUi* rec = reinterpret_cast<RecordedUi* (*)()>(GetProcAddress(ui, "RecordingUiState"))();
    rec->printerEvents.clear();
    std::vector<uint8_t> own = defaults;
    reinterpret_cast<DEVMODEW*>(own.data())->dmCopies = 4;
    winplat::spooler::PrinterSetup s;
    s.name = "Second Printer";
    s.driverDir = p.folder();
    s.dataFile = "LX4535.SPC";
    s.devmode = own;
    ASSERT_EQ(winplat::spooler::RegisterPrinter(s), 0u);
    EXPECT_EQ(rec->printerEvents, std::vector<int>{PRINTER_EVENT_INITIALIZE});
    HANDLE second = nullptr;
    std::u16string name = u"Second Printer";
    ASSERT_TRUE(OpenPrinterW(name.data(), &second, nullptr));
    EXPECT_EQ(PrinterDevmode(second), own);
    EXPECT_EQ(winplat::spooler::DirectoryUpdates("Second Printer"), 1u);
    ClosePrinter(second);
    FreeLibrary(ui);
}

// An upgrade moves the printer to the new folder and has the new driver's
// library write its value again; refusals leave the printer as it was.
TEST(PrinterRegistration, UpgradeCallsTheNewDriver) {
    SKIP_WITHOUT_SAMPLES();
    Printer p;
    HANDLE admin = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(p.name(), &admin, &all));
    std::u16string value = kUserModeValue, stale = u"OLD";
    ASSERT_EQ(
        SetPrinterDataW(admin, value.data(), REG_SZ, reinterpret_cast<LPBYTE>(stale.data()), 8),
        0u);
    ASSERT_EQ(UserModeValueSize(admin), 8u);
    const std::string moved = p.box().root() + "/upgraded";
    std::filesystem::create_directories(moved);
    for (const auto& e : std::filesystem::directory_iterator(p.folder())) {
        const std::filesystem::path to = moved + "/" + e.path().filename().string();
        std::error_code ec;
        std::filesystem::create_hard_link(e.path(), to, ec);
        if (ec) std::filesystem::copy_file(e.path(), to);
    }

    struct Case {
        const char* label;
        std::string printer, folder;
        DWORD error;
    };
    const std::vector<Case> refused = {
        {"unknown printer", "Nobody", moved, DWORD(ERROR_INVALID_PRINTER_NAME)},
        {"missing folder", "Office Printer", moved + "/none", DWORD(ERROR_PATH_NOT_FOUND)},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(winplat::spooler::UpgradePrinter(c.printer, c.folder), c.error);
        EXPECT_EQ(UserModeValueSize(admin), 8u);
    }
    EXPECT_EQ(winplat::spooler::UpgradePrinter("Office Printer", moved), 0u);
    EXPECT_EQ(UserModeValueSize(admin), 26u);
    DWORD need = 0;
    GetPrinterDriverW(admin, nullptr, 2, nullptr, 0, &need);
    std::vector<uint64_t> buf(need / 8 + 1);
    ASSERT_TRUE(
        GetPrinterDriverW(admin, nullptr, 2, reinterpret_cast<LPBYTE>(buf.data()), need, &need));
    const std::string host =
        winplat::test::HostPathOf(reinterpret_cast<DRIVER_INFO_2W*>(buf.data())->pDriverPath);
    EXPECT_EQ(std::filesystem::path(host).parent_path(), std::filesystem::canonical(moved));
    ClosePrinter(admin);
}

// The escapes the library sends the graphics driver for a document, seen in
// the engine's test driver's log: the output name with its terminator at
// STARTDOC (no data without one), the abort and the end of the file.
TEST(DocumentEventsThroughGdi, EscapesReachTheGraphicsDriver) {
    SKIP_WITHOUT_SAMPLES();
    PrinterOptions o;
    const std::filesystem::path testdrv(ENGINE_TESTDRV);
    o.driverFile = testdrv.filename().string();
    o.copyIn = {{o.driverFile, ENGINE_TESTDRV}};
    Printer p(o);
    const std::string loaded = p.folder() + "/" + o.driverFile;
    void* drv = dlopen(loaded.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(drv, nullptr) << dlerror();
    auto escapes = [&] {
        ULONG n = 0;
        const TestDrvEscape* e =
            reinterpret_cast<PFN_TestDrvEscapes>(dlsym(drv, "TestDrvEscapes"))(&n);
        std::vector<TestDrvEscape> out;
        for (ULONG i = 0; i < n; ++i)
            if (e[i].escape >= 32760) out.push_back(e[i]);
        return out;
    };
    const TestDrvConfig small{0, 60, 40, 40, 0, HOOK_BITBLT, 0, 0};
    reinterpret_cast<PFN_TestDrvConfigure>(dlsym(drv, "TestDrvConfigure"))(&small);

    HDC dc = CreateDCW(nullptr, p.name(), nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    const std::u16string output = u"C:\\named.prn";
    struct Case {
        const char* label;
        const char16_t* output;
        bool abort;
        std::vector<std::pair<ULONG, ULONG>> want;  // escape, input bytes
    };
    const ULONG named = ULONG(2 * (output.size() + 1));
    const std::vector<Case> cases = {
        {"named output", output.c_str(), false, {{32767, named}, {32766, 0}}},
        {"no output", nullptr, false, {{32767, 0}, {32766, 0}}},
        {"aborted", nullptr, true, {{32767, 0}, {32765, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        reinterpret_cast<PFN_TestDrvConfigure>(dlsym(drv, "TestDrvConfigure"))(&small);
        DOCINFOW di{sizeof(DOCINFOW), u"escapes", c.output, nullptr, 0};
        ASSERT_GT(StartDocW(dc, &di), 0);
        ASSERT_GT(StartPage(dc), 0);
        ASSERT_GT(EndPage(dc), 0);
        if (c.abort) {
            ASSERT_GT(AbortDoc(dc), 0);
        } else {
            ASSERT_GT(EndDoc(dc), 0);
        }
        const std::vector<TestDrvEscape> got = escapes();
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].escape, c.want[i].first) << i;
            EXPECT_EQ(got[i].cbIn, c.want[i].second) << i;
        }
        if (c.output) {
            EXPECT_EQ(std::memcmp(got[0].in, output.c_str(), named), 0);
        }
    }
    EXPECT_TRUE(DeleteDC(dc));
    dlclose(drv);
}

// A printer that holds mismatched jobs, with tray 258 installed and a
// form-to-tray table that lists tray 257 alone: a job for tray 258 is held,
// with the UI library's reason as its status and its output kept.
TEST(DocumentEventsThroughGdi, MismatchedJobIsHeld) {
    SKIP_WITHOUT_SAMPLES();
    PrinterOptions o;
    o.attributes = 0x40 | PRINTER_ATTRIBUTE_ENABLE_DEVQ;
    Printer p(o);
    HANDLE admin = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(p.name(), &admin, &all));
    uispec::InstalledOptionEntry tray{};
    tray.optionType = 26;
    tray.optionId = 258;
    tray.installed = 1;
    tray.configurable = 1;
    uispec::FormTrayEntry entry{};
    entry.flags = uispec::kFormTrayEntryFlags;
    entry.trayId = 257;
    std::u16string installed = u"InstallOption", table = u"FormTrayEx";
    ASSERT_EQ(SetPrinterDataW(admin, installed.data(), REG_BINARY, reinterpret_cast<LPBYTE>(&tray),
                              sizeof tray),
              0u);
    ASSERT_EQ(SetPrinterDataW(admin, table.data(), REG_BINARY, reinterpret_cast<LPBYTE>(&entry),
                              sizeof entry),
              0u);
    ClosePrinter(admin);

    std::vector<uint8_t> job = PrinterDevmode(p.printer());
    ASSERT_EQ(job.size(), 1280u);
    auto* dm = reinterpret_cast<DEVMODEW*>(job.data());
    dm->dmFields |= DM_DEFAULTSOURCE;
    dm->dmDefaultSource = 258;
    HDC dc = CreateDCW(nullptr, p.name(), nullptr, dm);
    ASSERT_NE(dc, nullptr);
    DOCINFOW di{sizeof(DOCINFOW), u"tray 2", nullptr, nullptr, 0};
    const int id = StartDocW(dc, &di);
    ASSERT_GT(id, 0);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    DWORD status = 0;
    std::string text;
    ASSERT_TRUE(winplat::spooler::JobStatus(static_cast<DWORD>(id), &status, &text));
    EXPECT_EQ(status, DWORD(JOB_STATUS_BLOCKED_DEVQ));
    EXPECT_EQ(text, "Tray 2 not supported on the device.");
    EXPECT_GT(std::filesystem::file_size(winplat::spooler::JobOutputPath(static_cast<DWORD>(id))),
              0u);
}

// A reset between pages of a job on the graphics driver: the new DEVMODE
// asks for another graphics mode, halftone and resolution, and the DC goes
// on with the running job's.
TEST(DocumentEventsThroughGdi, ResetAfterASentPageKeepsTheJobsMode) {
    SKIP_WITHOUT_SAMPLES();
    Printer p;
    HDC dc = CreateDCW(nullptr, p.name(), nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    auto current = [&] {
        std::vector<uint8_t> dm(1280, 0);
        EXPECT_GT(ExtEscape(dc, 32762, 0, nullptr, 1280, reinterpret_cast<LPSTR>(dm.data())), 0);
        return dm;
    };
    DOCINFOW di{sizeof(DOCINFOW), u"reset", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &di), 0);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndPage(dc), 0);
    const std::vector<uint8_t> job = current();
    const auto* jobDm = reinterpret_cast<const DriverDevmode*>(job.data());
    std::vector<uint8_t> asked = job;
    auto* askedDm = reinterpret_cast<DriverDevmode*>(asked.data());
    askedDm->priv.graphicsMode = jobDm->priv.graphicsMode ? 0 : 1;
    askedDm->priv.halftone = static_cast<WORD>(jobDm->priv.halftone + 1);
    askedDm->dm.dmPrintQuality = static_cast<short>(jobDm->dm.dmPrintQuality == 600 ? 300 : 600);
    ASSERT_EQ(ResetDCW(dc, &askedDm->dm), dc);
    const std::vector<uint8_t> after = current();
    const auto* afterDm = reinterpret_cast<const DriverDevmode*>(after.data());
    EXPECT_EQ(afterDm->priv.graphicsMode, jobDm->priv.graphicsMode);
    EXPECT_EQ(afterDm->priv.halftone, jobDm->priv.halftone);
    EXPECT_EQ(afterDm->dm.dmPrintQuality, jobDm->dm.dmPrintQuality);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
}

}  // namespace gdievents_test
