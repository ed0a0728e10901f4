// Printer initialisation and configuration change on printers of the sample
// models, each over its own copy of the driver folder (initialisation rewrites
// the shipped profile file there); and the shipped profile files themselves,
// written through the profile engine (DRV_REGENERATE_GOLDEN=1 rewrites the
// committed files in models/profiles/ instead of comparing with them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uispec/src/devmode_reviser.h"
#include "uispec/src/installed_options.h"
#include "uispec/src/printer_access.h"
#include "uispec/src/printer_event.h"
#include "uispec/src/profile_file.h"
#include "uispec/tests/outside_printer.h"
#include "uispec/tests/ui_test_util.h"
#include "winplat/testing.h"

namespace uispec::test {
namespace printer_event_test {

namespace fs = std::filesystem;
using pclscript::test::ReadHostFile;
using Json = nlohmann::json;

// Stands in front of the PrinterAPI and API_ value names in the printer's data; the other values
// read here, such as InstallOption, have no prefix.
constexpr const char16_t* kApiPrefix = u"{1BE9A268-B64B-439C-A97D-34414F19A758}#";

// A driver folder of its own: the model library, the sample models, the
// status stand-ins and the shipped profile files.
class DriverFolderCopy {
  public:
    // Files that were not built are passed over, unlike a plain copy, which would throw. Each test
    // gets its own folder because initialisation rewrites LX4535P1.DAT, and a shared copy would
    // carry one test's result into the next.
    DriverFolderCopy() {
        char tmpl[] = "/tmp/uispec-event-XXXXXX";
        if (char* made = mkdtemp(tmpl)) dir_ = made;
        for (const char* f : {"R4KTSPA6.so", "R4KTUI36.so", "R4KTRCA6.so", "LX4535.SPC",
                              "LXC4530.SPC", "OVSTPIA6.so", "OVSTPCA6.so", "OVSTDCA6.so",
                              "OVSTMNA6.so", "LX4535P1.DAT", "LX4535P2.DAT", "LXC453P1.DAT"})
            if (fs::exists(fs::path(DRV_DRIVER_DIR) / f))
                fs::copy_file(fs::path(DRV_DRIVER_DIR) / f, fs::path(dir_) / f);
    }
    ~DriverFolderCopy() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
};

// Returns the names in the order GetEntries gives them, which lets the tests check that a merged
// profile comes first. The names are copied into strings while f still exists, so nothing returned
// points into its memory. With no entries the count stays 0 and the list is empty.
std::vector<std::string> ProfileNames(const ModelBinding* binding, const std::u16string& path) {
    ProfileFile f(binding, path.c_str(), true);
    ProfileEntry* entries = nullptr;
    DWORD count = 0;
    f.GetEntries(&entries, &count);
    std::vector<std::string> names;
    for (DWORD i = 0; i < count; ++i) names.push_back(entries[i].name);
    return names;
}

// The printer's global DEVMODE (level 8) as bytes; empty without one.
std::vector<uint8_t> GlobalDevmode(HANDLE printer) {
    // The first call passes no buffer and only asks for the size. It is expected to fail, so its
    // result is ignored and needed is checked instead; a size too small for the structure means
    // there is nothing to read.
    DWORD needed = 0;
    GetPrinterW(printer, 8, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_8W)) return {};
    std::vector<uint8_t> buffer(needed);
    if (!GetPrinterW(printer, 8, buffer.data(), needed, &needed)) return {};
    // pDevMode points to data inside buffer, or is null when no global settings exist. The bytes
    // are copied out because buffer ends with this function.
    const auto* dm = reinterpret_cast<const PRINTER_INFO_8W*>(buffer.data())->pDevMode;
    if (!dm) return {};
    const auto* b = reinterpret_cast<const uint8_t*>(dm);
    // The length is the public size plus the driver's extra bytes, so the private part is included
    // and the result can be compared with sizeof(DriverDevmode).
    return std::vector<uint8_t>(b, b + dm->dmSize + dm->dmDriverExtra);
}

// A device on LPT1: of the LX family that reports its hard disk or not.
Json Device(int hdd) {
    // The same number goes in under two keys. A test passes 1 or 0 and expects the installed field
    // of the hard disk option to follow it.
    return {{"ports",
             {{"LPT1:",
               {{"kind", 3},
                {"address", "192.168.7.21"},
                {"description", "Orvane LX Series"},
                {"spoolerType", hdd},  // the hard disk, for this model
                {"hdd", hdd},
                {"memoryKB", 262144}}}}}};
}

class PrinterEventTest : public ::testing::Test {
  protected:
    void Open(const std::string& dataFile) {
        if (!pclscript::test::SampleModelsBuilt() ||
            !fs::exists(fs::path(DRV_DRIVER_DIR) / "LX4535P1.DAT"))
            GTEST_SKIP() << "sample models or shipped profiles not built";
        printer_ =
            std::make_unique<BoundPrinter>(dataFile, BoundPrinter::DriverFolder{folder_.dir()});
    }
    // Calls HandlePrinterEvent directly with the default hooks, without going through the
    // library's export. The name must be the bound printer's: an unknown name is also answered
    // with TRUE, so a wrong one would go unnoticed here.
    BOOL Event(INT event, LPARAM lParam = 0) {
        return HandlePrinterEvent(u"Office Printer", event, lParam, DefaultPrinterEventHooks());
    }
    // Gives the Windows path that the profile engine and LoadLibraryW take; HostFile reads the
    // same folder through the host's file system to see the raw bytes.
    std::u16string DriverFile(const char16_t* name) {
        return winplat::test::DriverFolderPath() + u"\\" + name;
    }
    std::vector<uint8_t> HostFile(const char* name) {
        return ReadHostFile(fs::path(folder_.dir()) / name);
    }
    // The tests take an empty result to mean that the value is not stored.
    std::vector<uint8_t> Data(const std::u16string& name) {
        return printer_->GetData(name.c_str());
    }

    DriverFolderCopy folder_;
    // Declared after folder_ and so destroyed before it, while the driver files still exist.
    std::unique_ptr<BoundPrinter> printer_;
};

TEST_F(PrinterEventTest, InitialisationOnLX4535) {
    Open("LX4535.SPC");
    // The printer's DEVMODE carries an owner and a computer.
    BYTE dm[kPrinterDevmodeSize] = {};
    ASSERT_TRUE(BuildDefaultDevmode(printer_->printer(), printer_->binding()->image,
                                    reinterpret_cast<DEVMODEW*>(dm)));
    // priv points into dm. When ReadPrinterDevmode refills dm at the end of the test, the same
    // pointer shows the stored names, which must then be empty.
    auto* priv = reinterpret_cast<PrivateDevmode*>(dm + sizeof(DEVMODEW));
    std::strcpy(priv->ownerUserName, "alice");
    std::strcpy(priv->computerName, "DESK42");
    // Two-sided before the set-up, so that the profile's one side shows.
    reinterpret_cast<DEVMODEW*>(dm)->dmDuplex = DMDUP_VERTICAL;
    ASSERT_TRUE(WritePrinterDevmode(printer_->admin(), reinterpret_cast<DEVMODEW*>(dm)));
    // The device must be there before the event is sent, because the installed options are read
    // from it during initialisation.
    OutsidePrinter device(printer_->sandbox().box().root(), Device(1));

    // Through the export, as the printer interface library calls it.
    HMODULE ui = LoadLibraryW(DriverFile(u"R4KTUI36.DLL").c_str());
    ASSERT_NE(ui, nullptr);
    auto event = reinterpret_cast<BOOL (*)(LPWSTR, INT, DWORD, LPARAM)>(
        GetProcAddress(ui, "uiDrvPrinterEvent"));
    ASSERT_NE(event, nullptr);
    // The export takes a non-const LPWSTR, so it gets a string of its own instead of a literal.
    std::u16string name = u"Office Printer";
    EXPECT_TRUE(event(name.data(), PRINTER_EVENT_INITIALIZE, 0, 0));
    FreeLibrary(ui);

    // The installed options from the device.
    InstalledOptionTable table(printer_->printer(), printer_->binding());
    // The table is built after the event, so it shows what initialisation stored. The null check
    // must stop the test because the next line follows the pointer.
    ASSERT_NE(table.GetNthEntry(kOptionHdd, 1), nullptr);
    EXPECT_EQ(table.GetNthEntry(kOptionHdd, 1)->installed, 1u);
    EXPECT_FALSE(Data(u"InstallOption").empty());
    // The four bytes are a DWORD with the low byte first. It is 0 for this model and no module
    // value may exist, while LXC4530 stores 1 together with the module names.
    EXPECT_EQ(Data(std::u16string(kApiPrefix) + u"PrinterAPI"), (std::vector<uint8_t>{0, 0, 0, 0}));
    for (const ApiModuleValue& v : ApiModuleValues(drv::Target::kX64))
        EXPECT_TRUE(Data(v.valueName).empty());

    // The second file's profile in front of the first file's; the printer's
    // global settings from it.
    EXPECT_EQ(ProfileNames(printer_->binding(), DriverFile(u"LX4535P1.DAT")),
              (std::vector<std::string>{"Office", "Draft", "A3 Landscape"}));
    const std::vector<uint8_t> global = GlobalDevmode(printer_->printer());
    // The size must match before the bytes are viewed as a DriverDevmode; with a shorter block the
    // checks below would read past its end.
    ASSERT_EQ(global.size(), sizeof(DriverDevmode));
    const auto* g = reinterpret_cast<const DriverDevmode*>(global.data());
    EXPECT_STREQ(g->priv.profileName, "Office");
    EXPECT_EQ(g->dm.dmCopies, 1);
    EXPECT_EQ(g->dm.dmCollate, DMCOLLATE_TRUE);
    // The printer's own DEVMODE was set to two-sided above, so one-sided here can only have come
    // from the profile.
    EXPECT_EQ(g->dm.dmDuplex, DMDUP_SIMPLEX);

    ASSERT_TRUE(ReadPrinterDevmode(printer_->printer(), dm));
    EXPECT_STREQ(priv->ownerUserName, "");
    EXPECT_STREQ(priv->computerName, "");
}

TEST_F(PrinterEventTest, InitialisationOnLXC4530) {
    Open("LXC4530.SPC");
    // A first file of the old platform's writer is revised once.
    {
        ProfileFile a(printer_->binding(), DriverFile(u"LXC453P1.DAT").c_str());
        ASSERT_EQ(ProfileNames(printer_->binding(), DriverFile(u"LXC453P1.DAT")),
                  std::vector<std::string>{"Grayscale"});
    }
    std::vector<uint8_t> shipped = HostFile("LXC453P1.DAT");
    // Guards the byte writes that follow, the highest of which is at offset 74.
    ASSERT_GT(shipped.size(), 76u);
    // These are the low three bytes of a number stored low byte first: 00 00 08 reads as 0x80000
    // and 00 00 10 as 0x100000. Byte 74 alone therefore shows later whether the file was revised.
    shipped[72] = 0x00;
    shipped[73] = 0x00;
    shipped[74] = 0x08;  // writer 0x80000
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the event opens the file.
    std::ofstream(fs::path(folder_.dir()) / "LXC453P1.DAT", std::ios::binary)
        .write(reinterpret_cast<const char*>(shipped.data()),
               static_cast<std::streamsize>(shipped.size()));
    // Taken before the event for comparison afterwards. If the printer has no global settings,
    // both sides are empty and the check still holds.
    const std::vector<uint8_t> globalBefore = GlobalDevmode(printer_->printer());

    EXPECT_TRUE(Event(PRINTER_EVENT_INITIALIZE));
    EXPECT_EQ(Data(std::u16string(kApiPrefix) + u"PrinterAPI"), (std::vector<uint8_t>{1, 0, 0, 0}));
    struct Value {
        const char16_t* name;
        std::u16string file;
    };
    for (const Value& v : {Value{u"API_DevmodeInterface32", u"R4KTUI2K.DLL"},
                           Value{u"API_DriverInterface32", u"R4KTGC2K.DLL"},
                           Value{u"API_DevmodeInterface64", u"R4KTUI36.DLL"},
                           Value{u"API_DriverInterface64", u"R4KTGC36.DLL"}}) {
        SCOPED_TRACE(pclscript::test::Narrow(v.name));
        // The length is checked before the data is read as a terminated string. "R4KTUI2K.DLL" has
        // 12 characters, so 13 with the zero, which makes 26 bytes.
        const std::vector<uint8_t> data = Data(std::u16string(kApiPrefix) + v.name);
        // The name with its terminating zero.
        ASSERT_EQ(data.size(), (v.file.size() + 1) * 2);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data.data())), v.file);
    }
    // No second file: the global settings stay; the first file is revised.
    EXPECT_EQ(GlobalDevmode(printer_->printer()), globalBefore);
    const std::vector<uint8_t> revised = HostFile("LXC453P1.DAT");
    // The revision changes values in place and must neither add nor drop bytes, so offsets into
    // the file stay valid.
    ASSERT_EQ(revised.size(), shipped.size());
    EXPECT_EQ(revised[74], 0x10);  // writer 0x100000
    // The profile's ANSI DEVMODE starts at byte 304, that is 96 + 208. dm points into revised, so
    // that vector has to stay in scope while the fields are checked.
    const auto* dm = reinterpret_cast<const DriverDevmodeA*>(&revised[96 + 208]);
    EXPECT_EQ(dm->dm.dmICMIntent, 2u);
    EXPECT_EQ(dm->priv.noMetafileSpooling, 1);

    // The x86 target names two modules, where the initialisation above stored four.
    EXPECT_EQ(ApiModuleValues(drv::Target::kX86).size(), 2u);
}

TEST_F(PrinterEventTest, MetricCountryAndRepeatedInitialisation) {
    Open("LX4535.SPC");
    OutsidePrinter device(printer_->sandbox().box().root(), Device(1));
    // Each row pairs a country code with the flag expected for it: 49 gives 1 and 1 gives 0. Both
    // run on the same printer, so the second row also shows that a stored 1 is overwritten.
    for (const auto& [country, metric] :
         {std::pair<const char*, uint8_t>{"49", 1}, std::pair<const char*, uint8_t>{"1", 0}}) {
        SCOPED_TRACE(country);
        // The first character is enough to choose the locale, because the rows are only "49" and
        // "1".
        winplat::test::SetLocale(country[0] == '1' ? 0x409 : 0x407, country, "0", ".");
        EXPECT_TRUE(Event(PRINTER_EVENT_INITIALIZE));
        EXPECT_EQ(Data(u"MetricCountry"), (std::vector<uint8_t>{metric, 0, 0, 0}));
    }
    // Options set by hand since are reset by the next initialisation.
    const std::vector<uint8_t> fromDevice = Data(u"InstallOption");
    {
        InstalledOptionTable table(printer_->printer(), printer_->binding());
        ASSERT_EQ(table.GetNthEntry(kOptionHdd, 1)->installed, 1u);
        // Turns off what the device reports as installed, so the stored options now disagree with
        // the device.
        table.GetNthEntry(kOptionHdd, 1)->installed = 0;
        SaveInstalledOptions(printer_->admin(), table.entries, table.count);
    }
    // Proves that the change by hand was really stored. Without this the comparison after the next
    // initialisation would pass even if nothing had been reset.
    ASSERT_NE(Data(u"InstallOption"), fromDevice);
    // This is the third initialisation of the same files, after the two in the loop. A merge that
    // added its profile each time would show up as repeated names in the list below.
    EXPECT_TRUE(Event(PRINTER_EVENT_INITIALIZE));
    EXPECT_EQ(Data(u"InstallOption"), fromDevice);
    // The profiles stay once each.
    EXPECT_EQ(ProfileNames(printer_->binding(), DriverFile(u"LX4535P1.DAT")),
              (std::vector<std::string>{"Office", "Draft", "A3 Landscape"}));
}

TEST_F(PrinterEventTest, InstallerValuesDeletedButUnusedWhenTheDeviceAnswers) {
    Open("LX4535.SPC");
    // The device reports no hard disk while the registry value below asks for one, so the
    // installed field tells which of the two was used.
    OutsidePrinter device(printer_->sandbox().box().root(), Device(0));
    const std::u16string keyName = u"SOFTWARE\\Wow6432Node\\Orvane\\LX Series";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD options = 0x1B;  // would install the hard disk
    RegSetValueExW(key, u"Installed Option", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&options),
                   4);
    RegCloseKey(key);
    EXPECT_TRUE(Event(PRINTER_EVENT_INITIALIZE));
    InstalledOptionTable table(printer_->printer(), printer_->binding());
    EXPECT_EQ(table.GetNthEntry(kOptionHdd, 1)->installed, 0u);
    // The key itself must survive; only the value in it is deleted. That is why opening succeeds
    // and the query then reports ERROR_FILE_NOT_FOUND.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"Installed Option", nullptr, &type, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(PrinterEventTest, EventsThatDoNothing) {
    Open("LX4535.SPC");
    // The whole file is kept for comparison, so any rewrite that changes a byte would be noticed,
    // not just a change to the names.
    const std::vector<uint8_t> profiles = HostFile("LX4535P1.DAT");
    struct Case {
        const char* label;
        const char* os;
        const char16_t* printer;
        INT event;
    };
    // All rows use one printer and one folder, so anything written by an earlier row would also
    // make the later ones fail. Each event is still answered with TRUE: having nothing to do does
    // not count as a failure.
    for (const Case& c :
         {Case{"configuration change on XP", "xp", u"Office Printer",
               PRINTER_EVENT_CONFIGURATION_UPDATE},
          Case{"cache refresh", "vista", u"Office Printer", PRINTER_EVENT_CACHE_REFRESH},
          Case{"unknown printer", "vista", u"Nobody", PRINTER_EVENT_INITIALIZE}}) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(winplat::test::ApplySettings(std::string("os = ") + c.os));
        EXPECT_TRUE(HandlePrinterEvent(c.printer, c.event, 0, DefaultPrinterEventHooks()));
        EXPECT_TRUE(Data(u"InstallOption").empty());
        EXPECT_TRUE(Data(u"MetricCountry").empty());
        EXPECT_EQ(HostFile("LX4535P1.DAT"), profiles);
    }
    // A null printer name is accepted in the same way and also answered with TRUE.
    EXPECT_TRUE(
        HandlePrinterEvent(nullptr, PRINTER_EVENT_INITIALIZE, 0, DefaultPrinterEventHooks()));
}

namespace hooks {
// The hooks are plain function pointers and cannot carry state, so they record their calls in this
// shared list. Each row has to clear it first.
std::vector<std::string> calls;
BOOL Vista() {
    return TRUE;
}
BOOL Xp() {
    return FALSE;
}
// Records the port and whether a table was passed, so the expected text "read LPT1: table" checks
// both arguments at once.
int Read(const ModelBinding*, const WCHAR*, InstalledOptionTable* table, const WCHAR* port) {
    calls.push_back("read " + pclscript::test::Narrow(port) + (table ? " table" : ""));
    return 0;
}
// Records lParam, which shows that the event's value arrives unchanged: 77 goes in and "apply 77"
// is expected.
BOOL Apply(LPARAM lParam, const ModelBinding*, const WCHAR*, InstalledOptionTable*, const WCHAR*) {
    calls.push_back("apply " + std::to_string(lParam));
    return TRUE;
}
}  // namespace hooks

TEST_F(PrinterEventTest, BidirectionalConfigurationOnlyFromVistaOn) {
    Open("LX4535.SPC");
    struct Case {
        const char* label;
        // The system check is itself a hook, so a row chooses Vista or XP without changing the
        // sandbox's system.
        BOOL (*os)();
        INT event;
        std::vector<std::string> calls;
    };
    // Initialisation may only read and a configuration change may only apply. On XP neither hook
    // may be called, yet the event still returns TRUE.
    for (const Case& c :
         {Case{"initialise", hooks::Vista, PRINTER_EVENT_INITIALIZE, {"read LPT1: table"}},
          Case{"initialise on XP", hooks::Xp, PRINTER_EVENT_INITIALIZE, {}},
          Case{"change", hooks::Vista, PRINTER_EVENT_CONFIGURATION_UPDATE, {"apply 77"}},
          Case{"change on XP", hooks::Xp, PRINTER_EVENT_CONFIGURATION_UPDATE, {}}}) {
        SCOPED_TRACE(c.label);
        hooks::calls.clear();
        // The members are filled by position: system check, read, apply.
        const PrinterEventHooks h{c.os, hooks::Read, hooks::Apply};
        EXPECT_TRUE(HandlePrinterEvent(u"Office Printer", c.event, 77, h));
        EXPECT_EQ(hooks::calls, c.calls);
    }
}

// ---------------------------------------------------------------------------
// The shipped profile files.

struct ShippedProfile {
    const char* name;
    DWORD flags;
    // Changes the model's default DEVMODE after its conversion to ANSI. It need not set the
    // profile name, which the writing loop adds afterwards.
    std::function<void(DriverDevmodeA&)> edit;
};
struct ShippedFile {
    const char* file;
    // Names the model whose defaults the profiles start from; LX4535P1.DAT and LX4535P2.DAT share
    // one.
    const char* dataFile;
    std::vector<ShippedProfile> profiles;
};

// The profiles are written in the order listed. LX4535P1.DAT ships as Draft, A3 Landscape; set-up
// later puts Office from the second file in front of them.
std::vector<ShippedFile> ShippedFiles() {
    return {
        {"LX4535P1.DAT",
         "LX4535.SPC",
         {{"Draft", kProfileNoPaper,
           [](DriverDevmodeA& d) {
               // Toner save is left to the quality the user prints at: the
               // model's default quality does not take it.
               d.priv.layoutMode = LAYOUT_NUP;
               d.priv.pagesPerSheet = 2;
               // Set explicitly so that the stored profile agrees with the two pages per sheet
               // chosen above.
               d.priv.skipBlankPages = 0;  // pages per sheet prints blank pages
           }},
          {"A3 Landscape", 0,
           [](DriverDevmodeA& d) {
               // A standard paper: its size comes from the form, not from a
               // width and length of its own.
               d.dm.dmPaperSize = 8;
               d.dm.dmOrientation = DMORIENT_LANDSCAPE;
               d.dm.dmPaperWidth = 0;
               d.dm.dmPaperLength = 0;
               // Together with the zeroed sizes this takes width and length out of the valid
               // fields, so that the zeros are not taken for a real paper size.
               d.dm.dmFields &= ~(DM_PAPERWIDTH | DM_PAPERLENGTH);
               // The whole name is cleared first. Copying "A3" brings no terminator, and the rest
               // of a longer default name would otherwise stay behind it.
               std::memset(d.dm.dmFormName, 0, sizeof d.dm.dmFormName);
               std::memcpy(d.dm.dmFormName, "A3", 2);
           }}}},
        {"LX4535P2.DAT",
         "LX4535.SPC",
         {{"Office", 0,
           [](DriverDevmodeA& d) {
               // A fresh printer applies this profile, so it prints what the
               // model's defaults say: every job once, one-sided.
               d.dm.dmCopies = 1;
               d.dm.dmCollate = DMCOLLATE_TRUE;
               d.dm.dmDuplex = DMDUP_SIMPLEX;
           }}}},
        {"LXC453P1.DAT",
         "LXC4530.SPC",
         {{"Grayscale", 0,
           [](DriverDevmodeA& d) {
               // Grayscale is recorded in the public colour field and in two private ones; all
               // three are set so that both parts of the DEVMODE agree.
               d.dm.dmColor = DMCOLOR_MONOCHROME;
               d.priv.colorMode = 1;
               d.priv.colorGrayFlag = 1;
           }}}},
    };
}

TEST(ShippedProfileFiles, WrittenByTheEngineFromTheModelDefaults) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    // The null check comes first because building a std::string from a null pointer is undefined.
    // Only the exact value "1" turns rewriting on, so "0" or an empty setting still compares.
    const bool regenerate = std::getenv("DRV_REGENERATE_GOLDEN") != nullptr &&
                            std::string(std::getenv("DRV_REGENERATE_GOLDEN")) == "1";
    for (const ShippedFile& f : ShippedFiles()) {
        SCOPED_TRACE(f.file);
        BoundPrinter p(f.dataFile);
        DriverDevmode wide{};
        ASSERT_TRUE(BuildDefaultDevmode(p.printer(), p.binding()->image, &wide.dm));
        CreateDirectoryW(u"C:\\shipped", nullptr);
        const std::u16string path = u"C:\\shipped\\" + pclscript::test::W(f.file);
        ProfileFile out(p.binding(), path.c_str());
        for (const ShippedProfile& s : f.profiles) {
            // Starts from zeros for every profile. The finished file is compared byte for byte, so
            // leftover stack contents would make the result vary between runs.
            DriverDevmodeA dm{};
            dm.dm.dmSize = sizeof(DEVMODEA);
            dm.dm.dmDriverExtra = kPrivateDevmodeSize;
            ASSERT_TRUE(DevmodeWToA(&wide.dm, &dm.dm, sizeof dm));
            // The edit follows the conversion, because DevmodeWToA fills dm from the defaults and
            // would overwrite earlier changes.
            s.edit(dm);
            // The name is stored twice, in the private DEVMODE and in the entry. Initialisation
            // carries the first into the printer's global settings, where its test looks for
            // "Office".
            std::strcpy(dm.priv.profileName, s.name);
            ProfileEntry e{};
            std::strcpy(e.name, s.name);
            e.flags = s.flags;
            ASSERT_TRUE(out.WriteEntry(&dm, &e, FALSE));
        }
        // out is still in scope here, so WriteEntry must have put its bytes into the file by the
        // time it returns.
        const std::vector<uint8_t> made = ReadHostFile(winplat::test::HostPathOf(path));
        const fs::path golden = fs::path(DRV_SOURCE_DIR) / "models" / "profiles" / f.file;
        if (regenerate) {
            fs::create_directories(golden.parent_path());
            std::ofstream(golden, std::ios::binary)
                .write(reinterpret_cast<const char*>(made.data()),
                       static_cast<std::streamsize>(made.size()));
            continue;
        }
        // ASSERT ends the whole test at the first missing file, while a mere difference below lets
        // the remaining files be checked too.
        ASSERT_TRUE(fs::exists(golden))
            << golden << " is missing; DRV_REGENERATE_GOLDEN=1 writes it";
        EXPECT_EQ(ReadHostFile(golden), made)
            << f.file << " differs from what the engine writes from the model's defaults now "
            << "(DRV_REGENERATE_GOLDEN=1 rewrites it)";
    }
}

TEST(ShippedProfileFiles, SetUpMergesTheSecondFileAndApplies) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    DriverFolderCopy folder;
    BoundPrinter p("LX4535.SPC", BoundPrinter::DriverFolder{folder.dir()});
    // The return value 1 reports that set-up was done; without a binding, as at the end of this
    // test, it is 0.
    EXPECT_EQ(SetUpShippedProfiles(p.printer(), p.binding()), 1);
    EXPECT_EQ(ProfileNames(p.binding(), winplat::test::DriverFolderPath() + u"\\LX4535P1.DAT"),
              (std::vector<std::string>{"Office", "Draft", "A3 Landscape"}));
    // Office applied to a default DEVMODE made two-sided.
    DriverDevmode dm{};
    ASSERT_TRUE(BuildDefaultDevmode(p.printer(), p.binding()->image, &dm.dm));
    dm.dm.dmDuplex = DMDUP_VERTICAL;
    ProfileFile b(p.binding(), (winplat::test::DriverFolderPath() + u"\\LX4535P2.DAT").c_str(),
                  true);
    ProfileEntry office{};
    // Only the name is filled in, so it alone selects the profile; the other fields of the entry
    // stay zero.
    std::strcpy(office.name, "Office");
    ASSERT_TRUE(b.ApplyProfileToDevmode(&dm, &office));
    EXPECT_EQ(dm.dm.dmCopies, 1);
    EXPECT_EQ(dm.dm.dmCollate, DMCOLLATE_TRUE);
    // The DEVMODE was two-sided before the call, so this field shows that the profile was really
    // applied and not just found.
    EXPECT_EQ(dm.dm.dmDuplex, DMDUP_SIMPLEX);
    // The second file is only read.
    EXPECT_EQ(ReadHostFile(fs::path(folder.dir()) / "LX4535P2.DAT"),
              ReadHostFile(fs::path(DRV_DRIVER_DIR) / "LX4535P2.DAT"));
    EXPECT_EQ(SetUpShippedProfiles(p.printer(), nullptr), 0);
}

}  // namespace printer_event_test
}  // namespace uispec::test
