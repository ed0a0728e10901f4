// The Device page of the printer properties and the Job Type page of the
// printing preferences over the sample models, driven as a user would: the
// rows and lists each model shows, what the choices install and what OK
// writes to the printer, the per-user DEVMODE after a new unit, the job
// types with their IDs and the checks on leaving the page, the kept
// personal settings, and the pages as they look (a typed password masked).
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "form_tray_page.h"
#include "sheet_test_util.h"
#include "uispec/src/installed_options.h"
#include "uispec/tests/outside_printer.h"
#include "winplat/spooler_testing.h"
#include "winplat/windows.h"

namespace device_jobtype_test {

using namespace sheettest;

class DeviceJobType : public SheetTest {};

HWND Item(ModelSheet& s, int id) {
    return GetDlgItem(s.Sheet().Page(), id);
}
bool Shown(HWND w) {
    return w && IsWindowVisible(w);
}
bool Enabled(HWND w) {
    return w && IsWindowEnabled(w);
}
RECT Place(HWND page, HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The entry of the stored installed-option table, or a zero entry.
uispec::InstalledOptionEntry Stored(HANDLE printer, SHORT type, SHORT id) {
    const std::vector<uint8_t> table = PrinterData(printer, u"InstallOption");
    uispec::InstalledOptionEntry e{};
    for (size_t off = 0; off + sizeof e <= table.size(); off += sizeof e) {
        std::memcpy(&e, table.data() + off, sizeof e);
        if (e.optionType == type && e.optionId == id) return e;
    }
    return uispec::InstalledOptionEntry{};
}

// "id installed" of each tray unit of a stored installed-option table.
std::vector<std::string> InstalledTrays(const std::vector<uint8_t>& table) {
    std::vector<std::string> out;
    uispec::InstalledOptionEntry e{};
    for (size_t off = 0; off + sizeof e <= table.size(); off += sizeof e) {
        std::memcpy(&e, table.data() + off, sizeof e);
        if (e.optionType == 26)
            out.push_back(std::to_string(e.optionId) + " " + std::to_string(e.installed));
    }
    return out;
}

ModelSheetOptions Properties(const std::string& model = "LX4535") {
    ModelSheetOptions o = Options(model);
    o.kind = ui::SheetKind::kPrinterProperties;
    return o;
}

// The printer's per-user DEVMODE (level 9), empty when there is none.
std::vector<uint8_t> UserDevmode(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterW(printer, 9, nullptr, 0, &needed);
    std::vector<uint8_t> block(needed);
    if (!needed || !GetPrinterW(printer, 9, block.data(), needed, &needed)) return {};
    auto* dm = reinterpret_cast<PRINTER_INFO_9W*>(block.data())->pDevMode;
    if (!dm) return {};
    const auto* p = reinterpret_cast<const uint8_t*>(dm);
    return std::vector<uint8_t>(p, p + dm->dmSize + dm->dmDriverExtra);
}
bool SetUserDevmode(HANDLE printer, std::vector<uint8_t> devmode) {
    PRINTER_INFO_9W info{reinterpret_cast<DEVMODEW*>(devmode.data())};
    return SetPrinterW(printer, 9, reinterpret_cast<BYTE*>(&info), 0) != 0;
}

// --- Device page ----------------------------------------------------------------------

TEST_F(DeviceJobType, DeviceRowsAndListsFollowTheModel) {
    SKIP_WITHOUT_MODULES();
    const std::vector<int> allCombos = {312, 316, 318, 320, 322, 324, 326, 328, 341, 330, 347};
    struct Case {
        const char* model;
        std::vector<int> shown;
        bool punchEnabled;
    } cases[] = {
        {"LX4535", {312, 316, 318, 320, 322, 324, 326, 330, 347}, false},
        {"LXC4530", {312, 316, 320, 322, 324, 326, 328, 330, 347}, false},
        {"LX3020", {312, 318, 322, 324, 330}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ModelSheet s(Properties(c.model));
        ASSERT_TRUE(s.Opened());
        ASSERT_TRUE(s.Sheet().SelectPage(u"Device"));
        for (int id : allCombos) {
            const bool expected = std::count(c.shown.begin(), c.shown.end(), id) > 0;
            EXPECT_EQ(Shown(Item(s, id)), expected) << id;
        }
        // The shown rows close up: each lies below the one before it.
        int lastTop = -1;
        for (int id : c.shown) {
            const RECT r = Place(s.Sheet().Page(), Item(s, id));
            EXPECT_GT(r.top, lastTop) << id;
            lastTop = r.top;
        }
        EXPECT_EQ(Enabled(Item(s, 326)), c.punchEnabled);
        EXPECT_FALSE(Shown(Item(s, 334)));
        EXPECT_EQ(ui::Text(Item(s, 314)), u"( 1 - 3 )");
        EXPECT_EQ(ui::Items(Item(s, 322)),
                  (std::vector<std::u16string>{u"256MB", u"512MB", u"768MB", u"1024MB"}));
        EXPECT_EQ(ui::Text(Item(s, 322)), u"256MB");
        EXPECT_EQ(ui::Text(Item(s, 324)), u"None");
        EXPECT_TRUE(s.Sheet().Cancel());
    }
}

TEST_F(DeviceJobType, DeviceLabelsAndTrayCountOfTheLX4535) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Properties());
    ASSERT_TRUE(s.Opened());
    ASSERT_TRUE(s.Sheet().SelectPage(u"Device"));
    EXPECT_EQ(ui::Text(Item(s, 319)), u"&HDD Unit :");
    EXPECT_EQ(ui::Text(Item(s, 323)), u"&Finisher :");
    EXPECT_EQ(ui::Items(Item(s, 324)),
              (std::vector<std::u16string>{u"None", u"Finisher (KQ-SN590)"}));
    int lower = 0, upper = 0;
    SendMessageW(Item(s, 313), UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower),
                 reinterpret_cast<LPARAM>(&upper));
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 3);
    // A count past the range is set back to the nearer bound on leaving.
    HWND edit = Item(s, 312);
    SetFocus(edit);
    ASSERT_TRUE(ui::Type(edit, u"4"));
    SetFocus(Item(s, 332));
    EXPECT_EQ(ui::Text(edit), u"3");
}

// Looking at the Device page changes nothing: it shows the trays installed
// (the standard tray and no optional one on a fresh LX4535), the Form / Tray
// page lists the same trays before and after, nothing is reported as
// changed, and an OK stores the trays as they were.
TEST_F(DeviceJobType, ShowingTheDevicePageInstallsNothing) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Properties());
    ASSERT_TRUE(s.Opened());
    ASSERT_EQ(InstalledTrays(PrinterData(s.Printer(), u"InstallOption")),
              (std::vector<std::string>{"258 0", "259 0", "260 0"}));
    HWND list = s.Sheet().Find(uispec::kFormTrayList);
    const std::vector<std::u16string> trays = ui::Items(list);
    ASSERT_EQ(trays.size(), 2u);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "again" : "first view");
        ASSERT_TRUE(s.Sheet().SelectPage(u"Device"));
        EXPECT_EQ(ui::Text(Item(s, 312)), u"1");
        ASSERT_TRUE(s.Sheet().SelectPage(u"Form / Tray"));
        EXPECT_EQ(ui::Items(s.Sheet().Find(uispec::kFormTrayList)), trays);
        EXPECT_FALSE(s.Sheet().Changed());
    }
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(InstalledTrays(PrinterData(s.Printer(), u"InstallOption")),
              (std::vector<std::string>{"258 0", "259 0", "260 0"}));
}

TEST_F(DeviceJobType, DeviceChoicesReachThePrinterDataOnOk) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Properties());
    ASSERT_TRUE(s.Opened());
    const DWORD publishedBefore = winplat::spooler::DirectoryUpdates("Office Printer");
    ASSERT_TRUE(s.Sheet().SelectPage(u"Device"));
    HWND edit = Item(s, 312);
    SetFocus(edit);
    ASSERT_TRUE(ui::Type(edit, u"2"));
    ASSERT_TRUE(ui::Select(Item(s, 322), u"768MB"));
    ASSERT_TRUE(ui::Select(Item(s, 324), u"Finisher (KQ-SN590)"));
    // The punch of this finisher is the administrator's to choose.
    EXPECT_TRUE(Enabled(Item(s, 326)));
    EXPECT_EQ(ui::Text(Item(s, 326)), u"Not Installed");
    ASSERT_TRUE(ui::Select(Item(s, 347), u"Specified Tray"));
    ASSERT_TRUE(s.Ok());

    const std::vector<uint8_t> size = PrinterData(s.Printer(), u"InstallOptionSize");
    ASSERT_EQ(size.size(), 4u);
    EXPECT_EQ(size[0] | size[1] << 8, 15 * 16);
    EXPECT_EQ(Stored(s.Printer(), 26, 258).installed, 1u);
    EXPECT_EQ(Stored(s.Printer(), 26, 259).installed, 0u);
    EXPECT_EQ(Stored(s.Printer(), 36, 1).installed, 0u);
    EXPECT_EQ(Stored(s.Printer(), 36, 2).installed, 1u);
    EXPECT_EQ(Stored(s.Printer(), 27, 1).installed, 0x20001u);
    EXPECT_EQ(PrinterData(s.Printer(), u"ChangePaperTraySize"), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(PrinterData(s.Printer(), u"ChangePaperTray"), (std::vector<uint8_t>{0}));
    // Each applied page publishes once: the Device page and the Form / Tray
    // page the sheet opened on.
    EXPECT_EQ(winplat::spooler::DirectoryUpdates("Office Printer") - publishedBefore, 2u);
}

TEST_F(DeviceJobType, FinisherWithFreePunchAndStapleOfTheLXC4530) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Properties("LXC4530"));
    ASSERT_TRUE(s.Opened());
    ASSERT_TRUE(s.Sheet().SelectPage(u"Device"));
    // Without a finisher both units read as not installed and stay disabled.
    EXPECT_EQ(ui::Text(Item(s, 326)), u"Not Installed");
    EXPECT_EQ(ui::Text(Item(s, 328)), u"Not Installed");
    EXPECT_FALSE(Enabled(Item(s, 326)));
    ASSERT_TRUE(ui::Select(Item(s, 324), u"Finisher (KQ-SN590)"));
    EXPECT_TRUE(Enabled(Item(s, 326)));
    EXPECT_TRUE(Enabled(Item(s, 328)));
    ASSERT_TRUE(ui::Select(Item(s, 326), u"Installed"));
    ASSERT_TRUE(ui::Select(Item(s, 328), u"Installed"));
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(Stored(s.Printer(), 27, 1).installed, 0x30001u);
}

TEST_F(DeviceJobType, ANewUnitChangesTheUserDevmodeOnce) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        int combo;
        size_t field;
    } cases[] = {
        {"duplex unit", 318, offsetof(DriverDevmode, priv.duplexType)},
        {"hard disk", 320, offsetof(DriverDevmode, priv.driverCopies)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions o = Properties();
        o.deferOpen = true;
        ModelSheet s(o);
        std::vector<uint8_t> user = s.PrinterDevmode();
        ASSERT_EQ(user.size(), sizeof(DriverDevmode));
        const WORD one = 1;
        std::memcpy(user.data() + c.field, &one, 2);
        ASSERT_TRUE(SetUserDevmode(s.Printer(), user));
        auto field = [&] {
            const std::vector<uint8_t> now = UserDevmode(s.Printer());
            WORD v = 0xFFFF;
            if (now.size() == sizeof(DriverDevmode)) std::memcpy(&v, now.data() + c.field, 2);
            return v;
        };
        auto apply = [&](const char16_t* choice) {
            ASSERT_TRUE(s.Open());
            ASSERT_TRUE(s.Sheet().SelectPage(u"Device"));
            if (choice) {
                ASSERT_TRUE(ui::Select(Item(s, c.combo), choice));
            }
            ASSERT_TRUE(s.Ok());
        };
        apply(u"Not Installed");
        EXPECT_EQ(field(), 1u);
        apply(u"Installed");
        EXPECT_EQ(field(), 0u);
        // Set back by the user: an OK with the unit already there leaves it.
        ASSERT_TRUE(SetUserDevmode(s.Printer(), user));
        apply(nullptr);
        EXPECT_EQ(field(), 1u);
    }
}

TEST_F(DeviceJobType, DeviceButtonsFollowThePortTheSupportLinkAndReadOnlyMode) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        const char* port;
        DWORD mode;
        bool autoConfiguration;
    } cases[] = {
        {"port kind 3", "NET:", 0, true},
        {"port kind 4", "NONUL:", 0, false},
        {"no port information", "NONE:", 0, false},
        {"read-only", "NET:", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions o = Properties();
        o.port = c.port;
        o.mode = c.mode;
        ModelSheet s(o);
        ASSERT_TRUE(s.Opened());
        ASSERT_TRUE(s.Sheet().SelectPage(u"Device"));
        EXPECT_EQ(Enabled(Item(s, 331)), c.autoConfiguration);
        EXPECT_TRUE(Shown(Item(s, 335)));
        if (c.mode) {
            for (HWND w = GetWindow(s.Sheet().Page(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
                EXPECT_FALSE(IsWindowEnabled(w)) << GetDlgCtrlID(w);
        }
    }
    // "Edit Support Contacts..." hands the support link the data file in mode 1.
    const std::string library = std::string(SHEET_FIXTURE_DIR) + "/YIWQWJA6.so";
    ModelSheetOptions o = Properties();
    o.driverFiles.push_back({library, "YIWQWJA6.so"});
    ModelSheet s(o);
    ASSERT_TRUE(s.Opened());
    ASSERT_TRUE(s.Sheet().SelectPage(u"Device"));
    const std::u16string path = winplat::test::DriverFolderPath() + u"\\YIWQWJA6.DLL";
    HMODULE held = LoadLibraryW(path.c_str());
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(ui::Click(Item(s, 335)));
    auto read = reinterpret_cast<const unsigned char* (*)(unsigned*)>(
        GetProcAddress(held, "TestSupportLinkBlock"));
    ASSERT_NE(read, nullptr);
    unsigned size = 0;
    const unsigned char* block = read(&size);
    ASSERT_EQ(size, 280u);
    DWORD mode = 0;
    std::memcpy(&mode, block + 4, 4);
    EXPECT_EQ(mode, 1u);
    const std::string text(reinterpret_cast<const char*>(block + 8));
    EXPECT_TRUE(text.size() > 11 && text.compare(text.size() - 11, 11, "\\LX4535.SPC") == 0)
        << text;
    FreeLibrary(held);
}

// Auto Configuration asks the printer through the maker's status library
// (its stand-in answers for a simulated printer): the three outcomes by
// message under "Auto Configuration", the lists following a change.
TEST_F(DeviceJobType, AutoConfigurationReportsItsThreeOutcomes) {
    SKIP_WITHOUT_MODULES();
    using Json = uispec::test::OutsidePrinter::Json;
    Json answers = {{"ports",
                     {{"LPT1:",
                       {{"kind", 3},
                        {"address", "192.168.7.21"},
                        {"description", "Orvane LX Series"},
                        {"maxTray", 3},
                        {"trays", {"Tray 1", "Tray 2", "Multi-Purpose"}},
                        {"hdd", 1},
                        {"duplex", 1},
                        {"memoryKB", 786432},
                        {"finisher", "Finisher F1"}}}}}};
    ModelSheetOptions o = Options();
    o.driverFiles.clear();  // the status library's own stand-in answers for the port
    o.kind = ui::SheetKind::kPrinterProperties;
    o.deferOpen = true;
    ModelSheet s(o);
    uispec::test::OutsidePrinter device(s.Root(), answers);
    ASSERT_TRUE(s.Open());
    ASSERT_TRUE(s.Sheet().SelectPage(u"Device"));
    ASSERT_TRUE(Enabled(Item(s, 331)));
    struct Step {
        const char* label;
        const char16_t* message;
        UINT icon;
    } steps[] = {
        {"changed", u"The machine configuration has changed.", MB_ICONINFORMATION},
        {"unchanged", u"The machine configuration has not changed.", MB_ICONINFORMATION},
        {"no answer", u"Cannot communicate to printer.", MB_ICONWARNING},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        if (step.icon == MB_ICONWARNING) {
            answers["ports"]["LPT1:"]["description"] = "";
            device.Set(answers);
        }
        ui::Script script;
        script.OnMessageBox(step.message, IDOK);
        ASSERT_TRUE(ui::Click(Item(s, 331)));
        ASSERT_EQ(script.History().size(), 1u);
        EXPECT_EQ(script.History()[0].caption, u"Auto Configuration");
        EXPECT_EQ(script.History()[0].flags & (MB_ICONINFORMATION | MB_ICONWARNING), step.icon);
        EXPECT_TRUE(IsWindowEnabled(s.Sheet().Window()));
    }
    EXPECT_EQ(ui::Text(Item(s, 318)), u"Installed");
    EXPECT_EQ(ui::Text(Item(s, 322)), u"768MB");
    EXPECT_EQ(ui::Text(Item(s, 312)), u"2");
    // Restore Defaults takes the model's own equipment again.
    ASSERT_TRUE(ui::Click(Item(s, 332)));
    EXPECT_EQ(ui::Text(Item(s, 322)), u"256MB");
    EXPECT_EQ(ui::Text(Item(s, 324)), u"None");
    EXPECT_EQ(ui::Text(Item(s, 312)), u"1");
    EXPECT_TRUE(s.Sheet().Changed());
}

// The finisher's units as the printer's set-up, the administrator and Auto
// Configuration leave them: a punch or stapler whose kind is neither 1
// (always) nor -1 (never) is the administrator's to choose; one the schema
// reports, or the administrator ticked, is kept when the status library
// names the same finisher again without a question for that unit; what the
// Device page shows is what the user's Output page offers.
TEST_F(DeviceJobType, FinisherUnitsSetByHandOrReportedByTheDeviceAreKept) {
    SKIP_WITHOUT_MODULES();
    constexpr int kFinisher = 324, kPunch = 326, kStaple = 328, kAutoConfiguration = 331;
    constexpr int kOutputStaple = 171, kOutputPunch = 173;
    const char16_t* kF1 = u"Finisher (KQ-SN590)";
    const std::string kStapleItem = "\\Printer.WXTDeviceOptions.OutputBin.Staple:Installed";
    const std::string kNameItem = "\\Printer.WXTDeviceOptions.OutputBin.Finisher001:Name";
    const modelc::Json kNamed = {{"finisher", "Finisher F1"}};
    const modelc::Json kNamedWithPunch = {{"finisher", "Finisher F1"}, {"punch", 1}};
    const modelc::Json kStapler = {{kNameItem, {{"strings", {"Finisher F1"}}}},
                                   {kStapleItem, {{"value", 1}}}};
    const modelc::Json kNothing = modelc::Json::object();
    // What the administrator does on the Device page, in order: a combo
    // and the item chosen, or Auto Configuration and the message it gives.
    struct Step {
        int control;
        const char16_t* text;
    };
    const Step kTickF1 = {kFinisher, kF1};
    const Step kTickStaple = {kStaple, u"Installed"};
    const Step kTickPunch = {kPunch, u"Installed"};
    const Step kUntickPunch = {kPunch, u"Not Installed"};
    const Step kAutoUnchanged = {kAutoConfiguration, u"The machine configuration has not changed."};
    const Step kAutoChanged = {kAutoConfiguration, u"The machine configuration has changed."};
    // The Device page after the steps (the finisher, then the punch and the
    // stapler as shown and whether each can be changed) and the lists the
    // user's Output page shows.
    struct Page {
        const char16_t *finisher, *punch, *staple;
        bool punchFree, stapleFree;
    };
    struct Lists {
        bool punch, staple;
    };
    const char16_t *on = u"Installed", *off = u"Not Installed";
    struct Case {
        const char* label;
        const char* model;
        modelc::Json port, schema;
        std::vector<Step> steps;
        Page page;
        Lists lists;
    } cases[] = {
        {"LX4535, finisher and punch chosen by hand",
         "LX4535",
         kNothing,
         kNothing,
         {kTickF1, kTickPunch},
         {kF1, on, on, true, false},
         {true, true}},
        {"LX4535, finisher chosen by hand without its punch",
         "LX4535",
         kNothing,
         kNothing,
         {kTickF1},
         {kF1, off, on, true, false},
         {false, true}},
        {"LX4535, Auto Configuration finds the finisher",
         "LX4535",
         kNamed,
         kNothing,
         {kTickF1, kUntickPunch, kAutoChanged},
         {kF1, on, on, true, false},
         {true, true}},
        {"LXC4530, the schema reports the stapler, the status library names the finisher",
         "LXC4530",
         kNamed,
         kStapler,
         {},
         {kF1, off, on, true, true},
         {false, true}},
        {"LXC4530, the schema reports the stapler, the status library the punch",
         "LXC4530",
         kNamedWithPunch,
         kStapler,
         {},
         {kF1, on, on, true, true},
         {true, true}},
        {"LXC4530, the status library alone names the finisher",
         "LXC4530",
         kNamed,
         kNothing,
         {},
         {kF1, off, off, true, true},
         {false, false}},
        {"LXC4530, stapler ticked by hand, then Auto Configuration",
         "LXC4530",
         kNamed,
         kNothing,
         {kTickF1, kTickStaple, kAutoUnchanged},
         {kF1, off, on, true, true},
         {false, true}},
        {"LXC4530, stapler ticked by hand, the device names no finisher",
         "LXC4530",
         modelc::Json{{"punch", 0}},
         kNothing,
         {kTickF1, kTickStaple, kAutoChanged},
         {u"None", off, off, false, false},
         {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DeviceSandbox device(c.port, c.schema);
        std::vector<uint8_t> table;
        {
            ModelSheetOptions o = device.Options(c.model);
            o.kind = ui::SheetKind::kPrinterProperties;
            ModelSheet s(o);
            ASSERT_TRUE(s.Opened()) << s.Error();
            ASSERT_TRUE(s.Sheet().SelectPage(u"Device"));
            for (const Step& step : c.steps) {
                if (step.control == kAutoConfiguration) {
                    ui::Script script;
                    script.OnMessageBox(step.text, IDOK);
                    ASSERT_TRUE(ui::Click(Item(s, kAutoConfiguration)));
                    EXPECT_EQ(script.History().size(), 1u);
                } else {
                    ASSERT_TRUE(ui::Select(Item(s, step.control), step.text));
                }
            }
            EXPECT_EQ(ui::Text(Item(s, kFinisher)), c.page.finisher);
            EXPECT_EQ(ui::Text(Item(s, kPunch)), c.page.punch);
            EXPECT_EQ(ui::Text(Item(s, kStaple)), c.page.staple);
            EXPECT_EQ(Enabled(Item(s, kPunch)), c.page.punchFree);
            EXPECT_EQ(Enabled(Item(s, kStaple)), c.page.stapleFree);
            ASSERT_TRUE(s.Ok());
            table = PrinterData(s.Printer(), u"InstallOption");
            ASSERT_FALSE(table.empty());
        }
        // The user's sheet over the options the Device page stored.
        ModelSheetOptions o = device.Options(c.model);
        o.deferOpen = true;
        ModelSheet s(o);
        ASSERT_TRUE(s.Ready()) << s.Error();
        EditInstalledOptions(s.Printer(), [&](std::vector<uispec::InstalledOptionEntry>& entries) {
            entries.resize(table.size() / sizeof(uispec::InstalledOptionEntry));
            std::memcpy(entries.data(), table.data(), entries.size() * sizeof entries[0]);
        });
        ASSERT_TRUE(s.Open());
        ASSERT_TRUE(s.Sheet().SelectPage(u"Output"));
        EXPECT_EQ(Shown(Item(s, kOutputPunch)), c.lists.punch);
        EXPECT_EQ(Shown(Item(s, kOutputStaple)), c.lists.staple);
        EXPECT_TRUE(s.Sheet().Cancel());
    }
}

// --- Job Type page --------------------------------------------------------------------

ModelSheetOptions Preferences(const std::string& model = "LX4535") {
    return Options(model);
}

TEST_F(DeviceJobType, JobTypeButtonsAndFieldsFollowTheModel) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* model;
        int buttons;
        bool ids, jobInfo, printTime;
    } cases[] = {
        {"LX4535", 5, true, true, true},
        {"LXC4530", 5, true, true, true},
        // Its stream carries no job type, and the model offers none.
        {"LX3020", 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ModelSheet s(Preferences(c.model));
        ASSERT_TRUE(s.Opened());
        ASSERT_TRUE(s.Sheet().SelectPage(u"Job Type"));
        HWND page = s.Sheet().Page();
        std::vector<RECT> shown;
        for (int id = 264; id <= 268; ++id) {
            if (!Shown(Item(s, id))) continue;
            const RECT r = Place(page, Item(s, id));
            EXPECT_GE(r.right - r.left, 48) << id;
            EXPECT_GE(r.bottom - r.top, 48) << id;
            shown.push_back(r);
        }
        ASSERT_EQ(static_cast<int>(shown.size()), c.buttons);
        for (size_t i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i].left, shown[i - 1].left);
        for (int id : {269, 270, 271, 272}) EXPECT_EQ(Shown(Item(s, id)), c.ids) << id;
        for (int id : {273, 274}) EXPECT_FALSE(Shown(Item(s, id))) << id;
        for (int id : {275, 277, 279, 280}) EXPECT_EQ(Shown(Item(s, id)), c.jobInfo) << id;
        EXPECT_EQ(Shown(Item(s, 287)), c.printTime);
        EXPECT_EQ(ui::Check(Item(s, 285)), static_cast<UINT>(BST_UNCHECKED));
        for (int id : {272, 274})
            EXPECT_NE(GetWindowLongW(Item(s, id), GWL_STYLE) & ES_PASSWORD, 0) << id;
        EXPECT_TRUE(s.Sheet().Cancel());
    }
}

TEST_F(DeviceJobType, LeavingTheJobTypePageChecksWhatWasTyped) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        int button;  // 0: none
        const char16_t* userId;
        const char16_t* password;
        const char16_t* userName;
        const char16_t* jobName;
        const char16_t* message;  // nullptr: the page may be left
        const char16_t* caption;
    } cases[] = {
        {"short user ID", 265, u"ab", nullptr, nullptr, nullptr, u"Please input User ID.",
         u"Job Type"},
        // A type whose password is not asked at print time.
        {"no password", 266, u"user0", nullptr, nullptr, nullptr,
         u"Please input 8 figure number of password.", u"Job Type"},
        {"a colon in the user name", 0, nullptr, nullptr, u"a:b", nullptr,
         u"The following characters cannot be used", u"Job Information"},
        {"a question mark in the job name", 0, nullptr, nullptr, nullptr, u"x?",
         u"The following characters cannot be used", u"Job Information"},
        {"valid", 268, u"user0001", u"1234", u"anna", u"report", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheet s(Preferences());
        ASSERT_TRUE(s.Opened());
        ASSERT_TRUE(s.Sheet().SelectPage(u"Job Type"));
        if (c.button) {
            ASSERT_TRUE(ui::Click(Item(s, 262)));
            ASSERT_TRUE(ui::Click(Item(s, c.button)));
        }
        if (c.userId) {
            ASSERT_TRUE(ui::Type(Item(s, 270), c.userId));
        }
        if (c.password) {
            ASSERT_TRUE(ui::Type(Item(s, 272), c.password));
        }
        if (c.userName) {
            ASSERT_TRUE(ui::Type(Item(s, 277), c.userName));
        }
        if (c.jobName) {
            ASSERT_TRUE(ui::Type(Item(s, 279), c.jobName));
        }
        ui::Script script;
        if (c.message) script.OnMessageBox(c.message, IDOK);
        s.Sheet().SelectPage(u"Basic");
        if (!c.message) {
            EXPECT_TRUE(script.History().empty());
            EXPECT_EQ(ui::Text(s.Sheet().Window()).empty(), false);
            const std::vector<uint8_t> out = [&] {
                EXPECT_TRUE(s.Ok());
                return s.Devmode();
            }();
            ASSERT_EQ(out.size(), sizeof(DriverDevmode));
            DriverDevmode d{};
            std::memcpy(&d, out.data(), sizeof d);
            EXPECT_EQ(d.priv.jobType, 5u);
            EXPECT_STREQ(d.priv.jobUserId, "user0001");
            EXPECT_STREQ(d.priv.secureBoxId, "user0001");
            EXPECT_STREQ(d.priv.jobPassword, "1234");
            continue;
        }
        ASSERT_EQ(script.History().size(), 1u);
        EXPECT_EQ(script.History()[0].caption, c.caption);
        EXPECT_EQ(s.Sheet().PageTitles()[static_cast<size_t>(s.Sheet().CurrentPage())],
                  u"Job Type");
        // The password never shows in the box's text.
        EXPECT_EQ(script.History()[0].text.find(u"1234"), std::u16string::npos);
    }
}

// The characters a model lists for IDs are taken as typed: the edit keeps
// them, leaving the page lets them pass and the settings hold them, while a
// character outside the model's classes is dropped and leaves the ID short
// of its length.
TEST_F(DeviceJobType, TypedIdsKeepTheCharactersTheModelAllows) {
    SKIP_WITHOUT_MODULES();
    // Every job type of the sample models that lists extra characters
    // admits them (class 0x20); otherwise the list is dead data.
    for (const char* json : {"lx4535.json", "lxc4530.json", "lx3020.json"}) {
        std::ifstream f(std::string(DRV_SOURCE_DIR) + "/models/" + json);
        const modelc::Json model = modelc::Json::parse(f, nullptr, false);
        ASSERT_TRUE(model.is_object()) << json;
        auto number = [](const modelc::Json& v) {
            return v.is_string() ? std::stoul(v.get<std::string>(), nullptr, 0)
                                 : v.get<unsigned long>();
        };
        for (const auto& [key, block] : model.items()) {
            if (!block.is_object()) continue;
            for (const std::string field : {"id", "password"}) {
                const std::string extra = field + "ExtraChars";
                if (!block.contains(extra) || block[extra].get<std::string>().empty()) continue;
                EXPECT_NE(number(block[field + "CharClasses"]) & 0x20, 0u)
                    << json << " " << key << " " << field;
            }
        }
    }
    struct Id {
        const char16_t* typed;
        const char16_t* kept;
        bool leaves;  // no box on leaving the page
    } ids[] = {
        {u"AB+CD.12", u"ABCD12", false},
        {u"user0001", u"user0001", true},
        {u"--__--__", u"--__--__", true},
        {u"AB-CD_12", u"AB-CD_12", true},  // last: what OK gives
    };
    // The job types that ask for a user ID on the page, by their buttons.
    struct Type {
        const char* label;
        int button;
        const char16_t* password;  // the password the type asks too
    } types[] = {{"Check then Print", 264, nullptr},
                 {"Mailbox", 265, nullptr},
                 {"Memory Print", 267, nullptr},
                 {"Confidential Print", 268, u"1234"}};
    for (const char* model : {"LX4535", "LXC4530"}) {
        for (const Type& t : types) {
            SCOPED_TRACE(std::string(model) + ", " + t.label);
            ModelSheet s(Preferences(model));
            ASSERT_TRUE(s.Opened());
            ASSERT_TRUE(s.Sheet().SelectPage(u"Job Type"));
            ASSERT_TRUE(ui::Click(Item(s, 262)));
            ASSERT_TRUE(ui::Click(Item(s, t.button)));
            HWND edit = Item(s, 270);
            ASSERT_TRUE(Enabled(edit));
            if (t.password) {
                ASSERT_TRUE(ui::Type(Item(s, 272), t.password));
            }
            for (const Id& id : ids) {
                SCOPED_TRACE(
                    std::string(id.typed, id.typed + std::char_traits<char16_t>::length(id.typed)));
                SendMessageW(edit, EM_SETSEL, 0, -1);
                ASSERT_TRUE(ui::Key(edit, VK_BACK));
                ASSERT_TRUE(ui::Type(edit, id.typed));
                EXPECT_EQ(ui::Text(edit), id.kept);
                ui::Script script;
                if (!id.leaves) script.OnMessageBox(u"Please input User ID.", IDOK);
                s.Sheet().SelectPage(u"Basic");
                EXPECT_EQ(script.History().size(), id.leaves ? 0u : 1u);
                if (id.leaves) {
                    // Shown again from the settings.
                    ASSERT_TRUE(s.Sheet().SelectPage(u"Job Type"));
                    EXPECT_EQ(ui::Text(edit), id.kept);
                }
                EXPECT_EQ(s.Sheet().PageTitles()[static_cast<size_t>(s.Sheet().CurrentPage())],
                          u"Job Type");
            }
            ASSERT_TRUE(s.Ok());
            std::vector<uint8_t> out = s.Devmode();
            ASSERT_EQ(out.size(), sizeof(DriverDevmode));
            EXPECT_STREQ(AsDriver(out).priv.jobUserId, "AB-CD_12");
        }
    }
}

TEST_F(DeviceJobType, TickingJobTypeTakesTheRememberedType) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Preferences());
    ASSERT_TRUE(s.Opened());
    ASSERT_TRUE(s.Sheet().SelectPage(u"Job Type"));
    for (int id = 264; id <= 268; ++id) EXPECT_FALSE(Enabled(Item(s, id))) << id;
    ASSERT_TRUE(ui::Click(Item(s, 262)));
    EXPECT_EQ(ui::Check(Item(s, 264)), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(ui::Text(Item(s, 263)), u"Current Setting: Check then Print");
}

// "Input when printing" is each job type's own: the box can be ticked only
// for a type whose record lets the driver ask its IDs at print time and
// leaves that to the user, it shows what the driver will do for the others
// (ticked for a type always asked, unticked for one never asked), and the
// IDs may be left empty only where the driver asks them, so that what OK
// stores is a job the driver can print. A model where one type asks at
// print time lends that to no other type.
TEST_F(DeviceJobType, InputWhenPrintingIsTheJobTypesOwn) {
    SKIP_WITHOUT_MODULES();
    constexpr int kJobTypeBox = 262, kPrintTimeInput = 287;
    struct Case {
        const char* model;
        const char* type;
        int button;
        bool tick;      // what the user tries
        bool enabled;   // the box can be ticked
        bool shown;     // the box as the page shows it after the try
        bool accepted;  // empty IDs leave the page
    } cases[] = {
        // Its record has no print-time prompt: the IDs come from the page.
        {"LX4535", "Check then Print", 264, true, false, false, false},
        {"LX4535", "Memory Print", 267, true, false, false, false},
        // Asked at print time where the box says so.
        {"LX4535", "Mailbox", 265, true, true, true, true},
        {"LX4535", "Mailbox", 265, false, true, false, false},
        {"LX4535", "Secure Mailbox", 266, true, true, true, true},
        {"LX4535", "Secure Mailbox", 266, false, true, false, false},
        // Asked at print time every time: the box shows it and has no say.
        {"LX4535", "Confidential Print", 268, false, false, true, true},
        {"LXC4530", "Check then Print", 264, true, false, false, false},
        {"LXC4530", "Confidential Print", 268, true, true, true, true},
        {"LXC4530", "Confidential Print", 268, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + ", " + c.type + (c.tick ? ", ticked" : ""));
        ModelSheet s(Preferences(c.model));
        ASSERT_TRUE(s.Opened());
        ASSERT_TRUE(s.Sheet().SelectPage(u"Job Type"));
        ASSERT_TRUE(ui::Click(Item(s, kJobTypeBox)));
        ASSERT_TRUE(ui::Click(Item(s, c.button)));
        ASSERT_TRUE(Shown(Item(s, kPrintTimeInput)));
        EXPECT_EQ(Enabled(Item(s, kPrintTimeInput)), c.enabled);
        if (c.tick && Enabled(Item(s, kPrintTimeInput))) {
            ASSERT_TRUE(ui::Click(Item(s, kPrintTimeInput)));
        }
        EXPECT_EQ(ui::Check(Item(s, kPrintTimeInput)),
                  static_cast<UINT>(c.shown ? BST_CHECKED : BST_UNCHECKED));
        ui::Script script;
        script.OnMessageBox(u"Please input", IDOK);
        s.Sheet().SelectPage(u"Basic");
        const bool left =
            s.Sheet().PageTitles()[static_cast<size_t>(s.Sheet().CurrentPage())] != u"Job Type";
        EXPECT_EQ(left, c.accepted);
        EXPECT_EQ(script.History().empty(), c.accepted);
        if (!left) {
            ASSERT_TRUE(s.Sheet().Cancel());
            continue;
        }
        ASSERT_TRUE(s.Ok());
        std::vector<uint8_t> out = s.Devmode();
        ASSERT_EQ(out.size(), sizeof(DriverDevmode));
        const PrivateDevmode& p = AsDriver(out).priv;
        EXPECT_EQ(p.jobType, c.button - 263);
        EXPECT_EQ((p.jobTypeFlags & 1) != 0, c.tick && c.enabled);
        EXPECT_STREQ(p.jobUserId, "");
        EXPECT_STREQ(p.jobPassword, "");
    }
}

TEST_F(DeviceJobType, PersonalSettingsReturnAtTheNextOpeningWithTheBoxCleared) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions o = Preferences();
    o.deferOpen = true;
    ModelSheet s(o);
    ASSERT_TRUE(s.Open());
    ASSERT_TRUE(s.Sheet().SelectPage(u"Job Type"));
    ASSERT_TRUE(ui::Type(Item(s, 277), u"anna"));
    ASSERT_TRUE(ui::Click(Item(s, 285)));
    ASSERT_TRUE(s.Ok());
    s.SetDevmodeIn({});
    ASSERT_TRUE(s.Open());
    ASSERT_TRUE(s.Sheet().SelectPage(u"Job Type"));
    EXPECT_EQ(ui::Text(Item(s, 277)), u"anna");
    EXPECT_EQ(ui::Check(Item(s, 285)), static_cast<UINT>(BST_UNCHECKED));
}

// With the status check on, a typed department ID is asked of the device
// (the status libraries' stand-ins over a kind-3 port): one it does not
// know is refused (20002) and the page is kept.
TEST_F(DeviceJobType, DepartmentIdIsCheckedWhenTheCounterIsOn) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions o = Preferences();
    o.driverFiles.clear();  // the status library's own stand-in answers for the port
    o.deferOpen = true;
    ModelSheet s(o);
    uispec::test::OutsidePrinter device(
        s.Root(), {{"ports",
                    {{"LPT1:",
                      {{"kind", 3},
                       {"address", "192.168.7.21"},
                       {"department", {{"counting", 1}, {"known", {"1234"}}}}}}}}});
    uispec::InstalledOptionEntry counter{};
    counter.optionType = 63;
    counter.installed = 1;
    counter.configurable = 1;
    ASSERT_EQ(SetPrinterDataW(s.Printer(), const_cast<LPWSTR>(u"InstallOption"), REG_BINARY,
                              reinterpret_cast<BYTE*>(&counter), sizeof counter),
              0u);
    std::vector<uint8_t> in = s.PrinterDevmode();
    ASSERT_EQ(in.size(), sizeof(DriverDevmode));
    AsDriver(in).priv.deptCounterFlags |= 1;
    AsDriver(in).priv.printerStatusCheck = 1;
    s.SetDevmodeIn(in);
    ASSERT_TRUE(s.Open());
    ASSERT_TRUE(s.Sheet().SelectPage(u"Job Type"));
    HWND dept = Item(s, 283);
    ASSERT_TRUE(Enabled(dept));
    ASSERT_TRUE(ui::Type(dept, u"a1"));
    EXPECT_EQ(ui::Text(dept), u"1");
    SetWindowTextW(dept, u"");
    {
        ui::Script script;
        script.OnMessageBox(u"Dept. ID is not inputted", IDNO);
        s.Sheet().SelectPage(u"Basic");
        ASSERT_EQ(script.History().size(), 1u);
        EXPECT_EQ(script.History()[0].caption, u"Department Code");
        EXPECT_EQ(s.Sheet().PageTitles()[static_cast<size_t>(s.Sheet().CurrentPage())],
                  u"Job Type");
    }
    struct Typed {
        const char* label;
        const char16_t* id;
        std::vector<std::u16string> boxes;
        bool leaves;
    } typed[] = {
        {"unknown to the device",
         u"9",
         {u"The Department ID has not been inputted into the device.\r\nPlease ask an "
          u"administrator."},
         false},
        {"known to the device", u"1234", {}, true},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.label);
        ASSERT_TRUE(s.Sheet().SelectPage(u"Job Type"));
        SetWindowTextW(Item(s, 283), u"");
        ASSERT_TRUE(ui::Type(Item(s, 283), t.id));
        ui::Script script;
        script.OnMessageBox(u"Department ID", IDOK);
        s.Sheet().SelectPage(u"Basic");
        std::vector<std::u16string> shown;
        for (const ui::Modal& m : script.History())
            if (m.messageBox) {
                shown.push_back(m.text);
                EXPECT_EQ(m.caption, u"Printing Error");
            }
        EXPECT_EQ(shown, t.boxes);
        EXPECT_EQ(s.Sheet().PageTitles()[static_cast<size_t>(s.Sheet().CurrentPage())],
                  t.leaves ? u"Basic" : u"Job Type");
    }
    EXPECT_EQ(device.Count("MPDeptcode"), 4) << "each typed ID asks the counting, then the code";
}

// Department counting on each model, as the device reports it when the
// printer is set up: with counting reported the Dept. Counter row reads On,
// the Job Type page's department group can be used (the print-time box
// unticked, a code typed by the model's rules: digits only), and the code
// reaches the DEVMODE and the printed stream (the PJL item where the model's
// header has it, else the ESC 'H' job command); without counting the group
// stays grey.
TEST_F(DeviceJobType, DepartmentCountingTheDeviceReportsReachesTheStream) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* model;
        int counting;        // what the device reports
        std::string stream;  // how the code is sent
    } cases[] = {
        {"LX4535", 1, "@PJL SET JOBATTR=\"@DEPT=4711\""},
        {"LXC4530", 1, "@PJL SET JOBATTR=\"@DEPT=4711\""},
        {"LX3020", 1, EscCommand('H', std::string("4711\0\0\0\0", 8))},
        {"LX4535", 0, ""},
        {"LXC4530", 0, ""},
        {"LX3020", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.counting ? ", counting" : ", not counting"));
        const modelc::Json reported = {
            {"department", {{"counting", c.counting}, {"known", modelc::Json::array({"4711"})}}}};
        DeviceSandbox device(reported);
        {
            ModelSheetOptions o = device.Options(c.model);
            o.kind = ui::SheetKind::kPrinterProperties;
            ModelSheet s(o);
            ASSERT_TRUE(s.Opened()) << s.Error();
            ASSERT_TRUE(s.Sheet().SelectPage(u"Device"));
            EXPECT_TRUE(Shown(Item(s, 330)));
            EXPECT_EQ(ui::Text(Item(s, 330)), c.counting ? u"On" : u"Off");
            EXPECT_TRUE(s.Sheet().Cancel());
        }
        ModelSheet s(device.Options(c.model));
        ASSERT_TRUE(s.Opened()) << s.Error();
        ASSERT_TRUE(s.Sheet().SelectPage(u"Job Type"));
        for (int id : {281, 282, 283, 286}) {
            EXPECT_TRUE(Shown(Item(s, id))) << id;
            EXPECT_EQ(Enabled(Item(s, id)), c.counting != 0) << id;
        }
        if (!c.counting) {
            EXPECT_TRUE(s.Sheet().Cancel());
            continue;
        }
        if (ui::Check(Item(s, 286)) == BST_CHECKED) {
            ASSERT_TRUE(ui::Click(Item(s, 286)));
        }
        ASSERT_TRUE(ui::Type(Item(s, 283), u"47a11"));
        EXPECT_EQ(ui::Text(Item(s, 283)), u"4711");
        ui::Script script;  // no box: the code is one the device knows
        ASSERT_TRUE(s.Ok());
        EXPECT_TRUE(script.History().empty());
        std::vector<uint8_t> out = s.Devmode();
        ASSERT_EQ(out.size(), sizeof(DriverDevmode));
        EXPECT_STREQ(AsDriver(out).priv.deptCode, "4711");
        EXPECT_EQ(AsDriver(out).priv.deptCounterFlags & 5, 1);
        const std::string stream = PrintedStream(s, out);
        EXPECT_NE(stream.find(c.stream), std::string::npos);
    }
}

// Secure Mailbox on each model asks for the box the job goes to: the Job
// Type page shows the box field with the PIN and cannot be left without a
// box; a typed box reaches the DEVMODE and the stream's USERID beside the
// PIN. Settings kept with Secure Mailbox and no box (the printer's saved
// DEVMODE) are asked for the box too.
TEST_F(DeviceJobType, SecureMailboxAsksForItsBox) {
    SKIP_WITHOUT_MODULES();
    constexpr int kSecureMailbox = 266;
    for (const char* model : {"LX4535", "LXC4530"}) {
        SCOPED_TRACE(model);
        ModelSheet s(Preferences(model));
        ASSERT_TRUE(s.Opened()) << s.Error();
        ASSERT_TRUE(s.Sheet().SelectPage(u"Job Type"));
        ASSERT_TRUE(ui::Click(Item(s, 262)));
        ASSERT_TRUE(ui::Click(Item(s, kSecureMailbox)));
        EXPECT_EQ(ui::Text(Item(s, 263)), u"Current Setting: Secure Mailbox");
        for (int id : {269, 270, 271, 272}) {
            EXPECT_TRUE(Shown(Item(s, id))) << id;
            EXPECT_TRUE(Enabled(Item(s, id))) << id;
        }
        ASSERT_TRUE(ui::Type(Item(s, 272), u"73190542"));
        // Leaving for the Basic page: asked for the box, or not.
        auto leave = [](ModelSheet& sheet, const char* label, bool asked) {
            SCOPED_TRACE(label);
            ui::Script script;
            if (asked) script.OnMessageBox(u"Please input User ID.", IDOK);
            sheet.Sheet().SelectPage(u"Basic");
            ASSERT_EQ(script.History().size(), asked ? 1u : 0u);
            if (asked) {
                EXPECT_EQ(script.History()[0].caption, u"Job Type");
            }
            EXPECT_EQ(sheet.Sheet().PageTitles()[static_cast<size_t>(sheet.Sheet().CurrentPage())],
                      asked ? u"Job Type" : u"Basic");
        };
        leave(s, "no box", true);
        ASSERT_TRUE(ui::Type(Item(s, 270), u"B-_12"));
        leave(s, "a box", false);
        ASSERT_TRUE(s.Ok());
        std::vector<uint8_t> out = s.Devmode();
        ASSERT_EQ(out.size(), sizeof(DriverDevmode));
        EXPECT_EQ(AsDriver(out).priv.jobType, 3u);
        EXPECT_STREQ(AsDriver(out).priv.secureBoxId, "B-_12");
        EXPECT_STREQ(AsDriver(out).priv.jobPassword, "73190542");
        const std::string stream = PrintedStream(s, out);
        for (const char* line :
             {"@PJL SET HOLD=SECURE", "@PJL SET USERID=\"B-_12\"", "@PJL SET HOLDKEY=\"73190542\""})
            EXPECT_NE(stream.find(line), std::string::npos) << line;

        // Secure Mailbox kept without a box: the printer's DEVMODE as its
        // administrator saved it (every user's, so without a box).
        ModelSheetOptions held = Preferences(model);
        held.editPrinterDevmode = [](std::vector<uint8_t>& devmode) {
            if (devmode.size() != sizeof(DriverDevmode)) return;
            AsDriver(devmode).priv.jobType = 3;
            AsDriver(devmode).priv.jobTypeFlags &= static_cast<WORD>(~1);
        };
        held.deferOpen = true;
        ModelSheet saved(held);
        ASSERT_TRUE(saved.Ready()) << saved.Error();
        ASSERT_TRUE(saved.Open());
        ASSERT_TRUE(saved.Sheet().SelectPage(u"Job Type"));
        EXPECT_EQ(ui::Text(Item(saved, 263)), u"Current Setting: Secure Mailbox");
        EXPECT_EQ(ui::Text(Item(saved, 270)), u"");
        leave(saved, "the printer's DEVMODE without a box", true);
        EXPECT_TRUE(saved.Sheet().Cancel());
    }
}

// A job type chosen in one sheet stays a choice in the later ones, on a
// printer whose device reports its hard disk as on one without: the next
// sheets, opened with the DEVMODE the first gave (as a program does) or
// with the settings kept, show the type and can choose every type the
// printer offers, and none again.
TEST_F(DeviceJobType, AJobTypeChosenOnceCanBeChangedInTheNextSheets) {
    SKIP_WITHOUT_MODULES();
    constexpr int kJobTypeBox = 262, kCurrent = 263, kPrintTimeInput = 287;
    auto button = [](int type) { return 263 + type; };
    const std::u16string names[] = {u"None",           u"Check then Print", u"Mailbox",
                                    u"Secure Mailbox", u"Memory Print",     u"Confidential Print"};
    auto current = [&](int type) { return u"Current Setting: " + names[type]; };
    for (const char* model : {"LX4535", "LXC4530"}) {
        for (int hdd : {1, 0}) {
            DeviceSandbox device(modelc::Json{{"hdd", hdd}, {"spoolerType", hdd}});
            for (int chosen = 1; chosen <= 5; ++chosen) {
                SCOPED_TRACE(std::string(model) + (hdd ? ", hard disk" : ", no hard disk") +
                             ", type " + std::to_string(chosen) + " chosen");
                ModelSheetOptions o = device.Options(model);
                o.deferOpen = true;
                ModelSheet s(o);
                ASSERT_TRUE(s.Ready()) << s.Error();
                ASSERT_EQ(Stored(s.Printer(), 35, 1).installed, static_cast<DWORD>(hdd));
                ASSERT_TRUE(s.Open());
                ASSERT_TRUE(s.Sheet().SelectPage(u"Job Type"));
                // The types a fresh sheet offers.
                ASSERT_TRUE(ui::Click(Item(s, kJobTypeBox)));
                std::vector<int> offered;
                for (int t = 1; t <= 5; ++t) {
                    if (Enabled(Item(s, button(t)))) offered.push_back(t);
                }
                ASSERT_EQ(offered.size(), 5u);
                ASSERT_TRUE(ui::Click(Item(s, button(chosen))));
                ASSERT_EQ(ui::Text(Item(s, kCurrent)), current(chosen));
                // The IDs are asked at print time where the type lets the
                // box say so; a type never asked takes its ID here.
                if (Enabled(Item(s, kPrintTimeInput)) &&
                    ui::Check(Item(s, kPrintTimeInput)) != BST_CHECKED) {
                    ASSERT_TRUE(ui::Click(Item(s, kPrintTimeInput)));
                } else if (ui::Check(Item(s, kPrintTimeInput)) != BST_CHECKED) {
                    ASSERT_TRUE(ui::Type(Item(s, 270), u"user0001"));
                }
                ASSERT_TRUE(s.Ok());
                std::vector<uint8_t> out = s.Devmode();
                ASSERT_EQ(out.size(), sizeof(DriverDevmode));
                ASSERT_EQ(AsDriver(out).priv.jobType, chosen);

                // The next sheets: one opened with that DEVMODE, then one
                // without, which takes the personal settings kept at OK; the
                // last one's OK gives the type none.
                for (const bool kept : {false, true}) {
                    SCOPED_TRACE(kept ? "the kept settings" : "the program's DEVMODE");
                    s.SetDevmodeIn(kept ? std::vector<uint8_t>{} : out);
                    ASSERT_TRUE(s.Open());
                    ASSERT_TRUE(s.Sheet().SelectPage(u"Job Type"));
                    EXPECT_EQ(ui::Text(Item(s, kCurrent)), current(chosen));
                    EXPECT_EQ(ui::Check(Item(s, kJobTypeBox)), static_cast<UINT>(BST_CHECKED));
                    ASSERT_TRUE(Enabled(Item(s, kJobTypeBox)));
                    for (int t : offered) {
                        ASSERT_TRUE(Enabled(Item(s, button(t)))) << t;
                        ASSERT_TRUE(ui::Click(Item(s, button(t))));
                        EXPECT_EQ(ui::Text(Item(s, kCurrent)), current(t));
                    }
                    ASSERT_TRUE(ui::Click(Item(s, kJobTypeBox)));
                    EXPECT_EQ(ui::Text(Item(s, kCurrent)), current(0));
                    for (int t = 1; t <= 5; ++t) EXPECT_FALSE(Enabled(Item(s, button(t)))) << t;
                    if (!kept) {
                        ASSERT_TRUE(s.Sheet().Cancel());
                        continue;
                    }
                    ASSERT_TRUE(s.Ok());
                    std::vector<uint8_t> none = s.Devmode();
                    ASSERT_EQ(none.size(), sizeof(DriverDevmode));
                    EXPECT_EQ(AsDriver(none).priv.jobType, 0);
                }
            }
        }
    }
}

// --- How the pages look ---------------------------------------------------------------

std::string Golden(const std::string& name) {
    return std::string(DRV_SOURCE_DIR) + "/uispec/sheet/tests/golden/" + name + ".png";
}
std::string Actual(const std::string& name) {
    return ::testing::TempDir() + name + ".actual.png";
}

TEST_F(DeviceJobType, DeviceAndJobTypePagesMatchTheirGoldens) {
    SKIP_WITHOUT_MODULES();
    for (const char* model : {"LX4535", "LXC4530", "LX3020"}) {
        SCOPED_TRACE(model);
        std::string lower = model;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        {
            ModelSheet s(Properties(model));
            ASSERT_TRUE(s.Opened());
            ASSERT_TRUE(s.Sheet().SelectPage(u"Device"));
            EXPECT_EQ(ui::CompareWithGolden(ui::Render(s.Sheet().Page()), Golden("device-" + lower),
                                            Actual("device-" + lower)),
                      "");
        }
        ModelSheet s(DefaultsOptions(model));
        ASSERT_TRUE(s.Opened());
        ASSERT_TRUE(s.Sheet().SelectPage(u"Job Type"));
        if (Shown(Item(s, 272))) {
            ASSERT_TRUE(ui::Click(Item(s, 262)));
            ASSERT_TRUE(ui::Click(Item(s, 268)));
            ASSERT_TRUE(ui::Type(Item(s, 270), u"user0001"));
            ASSERT_TRUE(ui::Type(Item(s, 272), u"1234"));
            const std::string dump = ui::Dump(s.Sheet().Page());
            EXPECT_EQ(dump.find("1234"), std::string::npos);
            EXPECT_NE(dump.find("user0001"), std::string::npos);
        }
        EXPECT_EQ(ui::CompareWithGolden(ui::Render(s.Sheet().Page()), Golden("jobtype-" + lower),
                                        Actual("jobtype-" + lower)),
                  "");
    }
}

TEST_F(DeviceJobType, SecretsAreMaskedInTheDevmodeFilesForPeople) {
    std::vector<uint8_t> dm(sizeof(DriverDevmode), 0);
    DriverDevmode& d = AsDriver(dm);
    std::strcpy(d.priv.jobPassword, "1234");
    std::strcpy(d.priv.jobUserId, "user0001");
    std::strcpy(d.priv.deptCode, "77");
    d.priv.jobType = 5;
    const std::vector<uint8_t> masked = uispec::testing::MaskSecrets(dm);
    ASSERT_EQ(masked.size(), dm.size());
    const DriverDevmode& m = *reinterpret_cast<const DriverDevmode*>(masked.data());
    EXPECT_EQ(std::string(m.priv.jobPassword, sizeof m.priv.jobPassword),
              std::string("****") + std::string(28, '\0'));
    EXPECT_STREQ(m.priv.jobUserId, "********");
    EXPECT_STREQ(m.priv.deptCode, "**");
    EXPECT_EQ(m.priv.jobType, 5u);
    const std::string text = uispec::testing::DescribeDevmode(masked);
    EXPECT_EQ(text.find("1234"), std::string::npos);
    EXPECT_EQ(text.find("user0001"), std::string::npos);
}

}  // namespace device_jobtype_test
