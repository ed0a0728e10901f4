// Looking is not touching: every page and every dialog of both sheets of the
// sample models, shown and closed without a touch, leaves the settings as
// the sheet took them in (the DEVMODE as revised once on entry, the
// printer's DEVMODE and printer data); and a shipped profile chosen, saved
// and reopened is still that profile.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "session_context.h"
#include "sheet_test_util.h"
#include "uispec/src/capabilities.h"
#include "uispec/src/kinsoku.h"
#include "uispec/src/watermark_file.h"
#include "winplat/windows.h"

namespace shown_unchanged_test {

using namespace sheettest;
using uispec::testing::ChangedFields;

// The context's working DEVMODE is the one the sheet took in, revised once
// on entry.
class ShownUnchanged : public ContextSheetTest {};

constexpr int kProfileList = 563;
const char* const kModels[] = {"LX4535", "LXC4530", "LX3020"};

// Fields every revision works out afresh, whatever the sheet shows.
bool ReworkedByEveryRevision(const std::string& field) {
    return field == "processingFlags" || field == "noMetafileSpooling" || field == "driverCopies" ||
           field == "duplexType";
}

std::vector<std::string> Changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<std::string> out;
    for (const std::string& f : ChangedFields(a, b))
        if (!ReworkedByEveryRevision(f)) out.push_back(f);
    return out;
}

std::string Name(const char* text, size_t size) {
    return std::string(text, strnlen(text, size));
}

std::vector<uint8_t> EntryDevmode() {
    if (!g_context) return {};
    const auto* b = reinterpret_cast<const uint8_t*>(&g_context->devmode);
    std::vector<uint8_t> out(b, b + sizeof g_context->devmode);
    ReleaseContext();
    return out;
}

// The DEVMODEs the visits start from, each unlike the model's defaults
// where some page or dialog has a control.
enum Start { kSettings, kProfile, kNup, kBooklet, kFit, kZoom, kPoster };
const char* const kStartNames[] = {
    "settings", "shipped profile", "pages per sheet", "booklet", "fit to paper", "zoom", "poster"};

std::vector<uint8_t> Edited(std::vector<uint8_t> dm, Start setup) {
    DriverDevmode& d = AsDriver(dm);
    // The printer's DEVMODE may name the shipped profile its initialisation
    // applied; settings changed from it are no longer that profile, as the
    // sheet itself would have written them.
    std::memset(d.priv.profileName, 0, sizeof d.priv.profileName);
    switch (setup) {
        case kSettings: {
            d.dm.dmFields |= DM_COPIES | DM_DUPLEX;
            d.dm.dmCopies = 3;
            d.dm.dmDuplex = DMDUP_VERTICAL;
            d.priv.duplexMarginOn = 1;
            d.priv.duplexMargin = 118;  // 10 mm at 300 dpi
            d.priv.tonerSave = 1;
            d.priv.reverseOrder = 1;
            WatermarkRecord& w = d.priv.watermark;
            uispec::SetWatermarkDefaults(&w, "Arial", "Draft", 2, 0);
            std::strncpy(w.name, "Draft", 63);
            w.pointSize = 72;
            w.color = RGB(192, 192, 192);
            w.version = 1;
            w.size = 216;
            d.priv.watermarkFlags |= 2;
            d.priv.overlayFlags = (d.priv.overlayFlags & ~DWORD{3}) | 1;
            std::strncpy(d.priv.overlayMakeName, "Logo", 63);
            d.priv.overlayPages = 1;
            d.priv.jobType = JOB_TYPE_CONFIDENTIAL_PRINT;
            std::strncpy(d.priv.jobUserId, "user0001", sizeof d.priv.jobUserId - 1);
            std::strncpy(d.priv.secureBoxId, "user0001", sizeof d.priv.secureBoxId - 1);
            std::strncpy(d.priv.jobPassword, "1234", sizeof d.priv.jobPassword - 1);
            std::strncpy(d.priv.jobName, "report", sizeof d.priv.jobName - 1);
            break;
        }
        case kNup:
            d.priv.layoutMode = LAYOUT_NUP;
            d.priv.pagesPerSheet = 4;
            d.priv.pageOrder = 1;
            d.priv.borderStyle = 1;
            break;
        case kBooklet:
            d.dm.dmFields |= DM_DUPLEX;
            d.dm.dmDuplex = DMDUP_VERTICAL;
            d.priv.skipBlankPages = 0;  // a booklet prints its blank pages
            d.priv.layoutMode = LAYOUT_BOOKLET;
            d.priv.bookletBinding = 1;
            break;
        case kFit:
            d.priv.layoutMode = LAYOUT_FIT_TO_PAPER;
            d.priv.outputPaperSize = 11;
            break;
        case kZoom:
            d.priv.layoutMode = LAYOUT_ZOOM;
            d.priv.zoomPercent = 150;
            d.priv.zoomPosition = 4;
            break;
        case kPoster:
            d.priv.layoutMode = LAYOUT_POSTER;
            d.priv.posterColumns = 3;
            d.priv.posterRows = 3;
            break;
        case kProfile:
            break;
    }
    return dm;
}

// The first shipped profile of the model chosen on the Profile page and
// OK'd: the DEVMODE written (empty when the model ships none).
std::vector<uint8_t> ChosenProfile(const std::string& model, std::u16string* name) {
    ModelSheet s(Options(model));
    if (!s.Opened() || !s.Sheet().SelectPage(u"Profile")) return {};
    HWND list = s.Sheet().Find(kProfileList);
    for (const std::u16string& item : ui::Items(list)) {
        if (item == ui::Items(list)[0] || item == u"UNTITLED") continue;
        *name = item;
        if (!ui::Select(list, item) || !s.Ok()) return {};
        EntryDevmode();
        return s.Devmode();
    }
    return {};
}

// A dialog opened by a button of a page, answered by `close`.
struct DialogVisit {
    const char16_t* page;
    int button;
    int dialog;
    std::vector<Start> setups;
    int close = IDOK;
};

// Each page and each dialog of the printing preferences, shown on DEVMODEs
// unlike the defaults and closed without a touch, gives after OK the
// DEVMODE the sheet took in as revised once on entry (but for what every
// revision works out afresh); the profile chosen stays chosen.
TEST_F(ShownUnchanged, PreferencesPagesAndDialogs) {
    SKIP_WITHOUT_MODULES();
    const DialogVisit dialogs[] = {
        {u"Basic", 113, 1050, {kSettings, kProfile}},
        {u"Basic", 123, 1150, {kSettings, kProfile}},
        {u"Basic", 130, 1100, {kSettings, kProfile}},
        {u"Basic", 134, 750, {kNup}},
        {u"Basic", 135, 650, {kBooklet}},
        {u"Basic", 136, 700, {kFit}},
        {u"Basic", 137, 850, {kZoom}},
        {u"Basic", 138, 800, {kPoster}},
        {u"Output", 176, 500, {kSettings, kProfile}},
        {u"Quality", 221, 350, {kSettings, kProfile}},
        {u"Effects", 964, 450, {kSettings}},
        {u"Effects", 968, 400, {kSettings}},
        {u"Profile", 564, 600, {kSettings, kProfile}, IDCANCEL},
    };
    std::set<int> shownDialogs;
    for (const char* model : kModels) {
        SCOPED_TRACE(model);
        std::u16string profileName;
        const std::vector<uint8_t> profile = ChosenProfile(model, &profileName);
        ModelSheetOptions o = Options(model);
        o.deferOpen = true;
        ModelSheet s(o);
        ASSERT_TRUE(s.Ready()) << s.Error();
        // With the duplex unit the booklet and the duplex margin are there.
        InstallDuplexUnit(s.Printer());
        const std::vector<uint8_t> base = s.PrinterDevmode();
        ASSERT_GE(base.size(), sizeof(DriverDevmode));

        // Opens the sheet on the setup's DEVMODE, lets `visit` look, OKs the
        // sheet and compares what it wrote with the DEVMODE revised once.
        auto check = [&](Start setup, const std::function<bool()>& visit) {
            SCOPED_TRACE(kStartNames[setup]);
            const std::vector<uint8_t> in = setup == kProfile ? profile : Edited(base, setup);
            if (in.empty()) return;  // the model ships no profile
            s.SetDevmodeIn(in);
            ASSERT_TRUE(s.Open());
            const bool visited = visit();
            if (!visited) {
                s.Sheet().Cancel();
            } else {
                ASSERT_TRUE(s.Ok());
            }
            const std::vector<uint8_t> revised = EntryDevmode();
            if (!visited) return;
            ASSERT_GE(revised.size(), sizeof(DriverDevmode));
            const DriverDevmode& r = *reinterpret_cast<const DriverDevmode*>(revised.data());
            // What the visit starts from still differs from the defaults.
            if (setup == kSettings) {
                ASSERT_EQ(r.dm.dmCopies, 3);
            }
            if (setup == kProfile) {
                ASSERT_EQ(Name(r.priv.profileName, 64),
                          std::string(profileName.begin(), profileName.end()));
            }
            EXPECT_EQ(Changed(revised, s.Devmode()), std::vector<std::string>{});
        };

        ModelSheetOptions probeOptions = Options(model);
        ModelSheet probe(probeOptions);
        ASSERT_TRUE(probe.Opened());
        const std::vector<std::u16string> titles = probe.Sheet().PageTitles();
        ASSERT_TRUE(probe.Sheet().Cancel());
        EntryDevmode();
        for (const std::u16string& title : titles) {
            SCOPED_TRACE(std::string(title.begin(), title.end()));
            for (Start setup : {kSettings, kProfile})
                check(setup, [&] { return s.Sheet().SelectPage(title); });
        }
        for (const DialogVisit& v : dialogs) {
            SCOPED_TRACE("dialog " + std::to_string(v.dialog));
            for (Start setup : v.setups) {
                check(setup, [&] {
                    if (!s.Sheet().SelectPage(v.page)) return false;
                    HWND button = s.Sheet().Find(v.button);
                    // A model without the control has nothing to show.
                    if (!button || !IsWindowVisible(button) || !IsWindowEnabled(button))
                        return false;
                    ui::Script script;
                    bool shown = false;
                    script.OnDialog(v.dialog, [&](HWND d, const ui::Modal&) {
                        shown = true;
                        ui::Click(ui::Find(d, v.close));
                    });
                    EXPECT_TRUE(ui::Click(button));
                    EXPECT_TRUE(shown);
                    shownDialogs.insert(v.dialog);
                    return true;
                });
            }
        }
    }
    // Each dialog was there on some model.
    for (const DialogVisit& v : dialogs) EXPECT_EQ(shownDialogs.count(v.dialog), 1u) << v.dialog;
}

// Copies typed over the count the Output page shows (its text erased
// first), OK'd, and the sheet reopened on that DEVMODE through the Output
// page: the count stays.
TEST_F(ShownUnchanged, CopiesTypedStayWhenTheOutputPageIsShownAgain) {
    SKIP_WITHOUT_MODULES();
    for (const char* model : kModels) {
        SCOPED_TRACE(model);
        // Without the shipped profile the printer starts from one copy.
        ModelSheet s(DefaultsOptions(model));
        ASSERT_TRUE(s.Opened()) << s.Error();
        ASSERT_TRUE(s.Sheet().SelectPage(u"Output"));
        EXPECT_EQ(ui::Text(s.Sheet().Find(162)), u"1");
        ASSERT_TRUE(ui::Type(s.Sheet().Find(162), u"\b3"));
        ASSERT_TRUE(s.Ok());
        std::vector<uint8_t> typed = s.Devmode();
        ASSERT_GE(typed.size(), sizeof(DriverDevmode));
        EXPECT_EQ(AsDriver(typed).dm.dmCopies, 3);
        s.SetDevmodeIn(typed);
        ASSERT_TRUE(s.Open());
        ASSERT_TRUE(s.Sheet().SelectPage(u"Output"));
        EXPECT_EQ(ui::Text(s.Sheet().Find(162)), u"3");
        ASSERT_TRUE(s.Ok());
        std::vector<uint8_t> again = s.Devmode();
        ASSERT_GE(again.size(), sizeof(DriverDevmode));
        EXPECT_EQ(AsDriver(again).dm.dmCopies, 3);
        EntryDevmode();
    }
}

// The stored installed-option table by what it means: without another
// finisher the "no finisher" entry counts as installed, whether the table
// marks it or leaves it to the readers (both mean no finisher).
std::vector<uint8_t> ByMeaning(std::vector<uint8_t> table) {
    constexpr SHORT kFinisher = 27, kNoFinisher = 99;
    uispec::InstalledOptionEntry e{};
    bool other = false;
    size_t none = table.size();
    for (size_t off = 0; off + sizeof e <= table.size(); off += sizeof e) {
        std::memcpy(&e, table.data() + off, sizeof e);
        if (e.optionType != kFinisher) continue;
        if (e.optionId == kNoFinisher)
            none = off;
        else
            other = other || e.installed;
    }
    if (!other && none < table.size()) {
        std::memcpy(&e, table.data() + none, sizeof e);
        e.installed = 1;
        std::memcpy(table.data() + none, &e, sizeof e);
    }
    return table;
}

// The printer-properties pages, shown and OK'd without a touch, write the
// printer's DEVMODE and its printer data as they were.
TEST_F(ShownUnchanged, PrinterPropertiesPages) {
    SKIP_WITHOUT_MODULES();
    const char16_t* const kData[] = {u"InstallOption", u"InstallOptionSize", u"Capabilities",
                                     u"FormTrayEx"};
    for (const char* model : kModels) {
        SCOPED_TRACE(model);
        ModelSheetOptions o = Options(model);
        o.kind = ui::SheetKind::kPrinterProperties;
        ModelSheet s(o);
        ASSERT_TRUE(s.Opened()) << s.Error();
        const std::vector<std::u16string> titles = s.Sheet().PageTitles();
        // What an OK on the first page writes is what the sheet keeps.
        ASSERT_TRUE(s.Ok());
        const std::vector<uint8_t> devmode = s.PrinterDevmode();
        std::vector<std::vector<uint8_t>> data;
        for (const char16_t* name : kData) data.push_back(PrinterData(s.Printer(), name));
        data[0] = ByMeaning(data[0]);
        for (const std::u16string& title : titles) {
            SCOPED_TRACE(std::string(title.begin(), title.end()));
            ASSERT_TRUE(s.Open());
            ASSERT_TRUE(s.Sheet().SelectPage(title));
            ASSERT_TRUE(s.Ok());
            EXPECT_EQ(Changed(devmode, s.PrinterDevmode()), std::vector<std::string>{});
            for (size_t i = 0; i < std::size(kData); ++i) {
                const std::u16string name = kData[i];
                std::vector<uint8_t> now = PrinterData(s.Printer(), kData[i]);
                if (i == 0) now = ByMeaning(now);
                EXPECT_EQ(now, data[i]) << std::string(name.begin(), name.end());
            }
        }
    }
}

// Every shipped profile of every sample model, chosen and OK'd, shows its
// name again when the sheet is reopened on the DEVMODE written, and a second
// OK writes that DEVMODE again.
TEST_F(ShownUnchanged, AShippedProfileReopenedIsStillChosen) {
    SKIP_WITHOUT_MODULES();
    for (const char* model : kModels) {
        SCOPED_TRACE(model);
        ModelSheetOptions o = Options(model);
        ModelSheet s(o);
        ASSERT_TRUE(s.Opened()) << s.Error();
        ASSERT_TRUE(s.Sheet().SelectPage(u"Profile"));
        std::vector<std::u16string> shipped = ui::Items(s.Sheet().Find(kProfileList));
        ASSERT_FALSE(shipped.empty());
        shipped.erase(shipped.begin());  // the model's defaults
        std::erase(shipped, u"UNTITLED");
        ASSERT_TRUE(s.Sheet().Cancel());
        for (const std::u16string& name : shipped) {
            SCOPED_TRACE(std::string(name.begin(), name.end()));
            ASSERT_TRUE(s.Open());
            ASSERT_TRUE(s.Sheet().SelectPage(u"Profile"));
            ASSERT_TRUE(ui::Select(s.Sheet().Find(kProfileList), name));
            ASSERT_TRUE(s.Ok());
            const std::vector<uint8_t> first = s.Devmode();
            ASSERT_GE(first.size(), sizeof(DriverDevmode));
            EXPECT_EQ(
                Name(reinterpret_cast<const DriverDevmode*>(first.data())->priv.profileName, 64),
                std::string(name.begin(), name.end()));

            s.SetDevmodeIn(first);
            ASSERT_TRUE(s.Open());
            ASSERT_TRUE(s.Sheet().SelectPage(u"Profile"));
            HWND list = s.Sheet().Find(kProfileList);
            const int at = ui::Selection(list);
            ASSERT_GE(at, 0);
            EXPECT_EQ(ui::Items(list)[static_cast<size_t>(at)], name);
            ASSERT_TRUE(s.Ok());
            EXPECT_EQ(ChangedFields(first, s.Devmode()), std::vector<std::string>{});
            s.SetDevmodeIn({});
        }
    }
}

// What a simulated printer reports of each option it may have, alone and
// all together, and the entry of the installed-option table that the
// report installs on the LX4535, which offers every one of them.
struct DeviceOption {
    const char* label;
    modelc::Json answers;
    std::vector<uispec::InstalledOptionEntry> installs;
};
std::vector<DeviceOption> DeviceOptions() {
    auto entry = [](SHORT type, SHORT id, DWORD installed = 1) {
        uispec::InstalledOptionEntry e{};
        e.optionType = type;
        e.optionId = id;
        e.installed = installed;
        return e;
    };
    std::vector<DeviceOption> options = {
        {"nothing", modelc::Json::object(), {entry(27, 99)}},
        {"trays",
         {{"maxTray", 5},
          {"trays", {"Tray 1", "Tray 2", "Tray 3", "Large Capacity", "Multi-Purpose"}}},
         {entry(26, 258), entry(26, 259), entry(26, 260)}},
        {"duplex unit", {{"duplex", 1}}, {entry(25, 25)}},
        {"hard disk", {{"hdd", 1}, {"spoolerType", 1}}, {entry(35, 1)}},
        {"memory", {{"memoryKB", 786432}}, {entry(36, 2)}},
        {"output trays",
         {{"outputTrays", {"Face Down Tray", "Face Up Tray"}}},
         {entry(34, 1), entry(34, 2)}},
        {"finisher with staple and punch",
         {{"finisher", "Finisher F1"}, {"punch", 1}},
         {entry(27, 1, 0x30001)}},
        {"department counter", {{"department", {{"counting", 1}}}}, {entry(63, 0)}},
    };
    DeviceOption all{"everything", modelc::Json::object(), {}};
    for (const DeviceOption& o : options) {
        all.answers.update(o.answers);
        if (o.answers.empty()) continue;
        all.installs.insert(all.installs.end(), o.installs.begin(), o.installs.end());
    }
    options.push_back(all);
    return options;
}

// The installed field of a stored installed-option entry (0 when missing).
DWORD StoredInstalled(HANDLE printer, SHORT type, SHORT id) {
    const std::vector<uint8_t> table = PrinterData(printer, u"InstallOption");
    uispec::InstalledOptionEntry e{};
    for (size_t off = 0; off + sizeof e <= table.size(); off += sizeof e) {
        std::memcpy(&e, table.data() + off, sizeof e);
        if (e.optionType == type && e.optionId == id) return e.installed;
    }
    return 0;
}

// The value a DEVMODE gives each feature that holds one (the gates 36, 40
// and 42 hold none), as the constraint engine reads it.
using FeatureReader = int (*)(const DriverDevmode&);
const std::map<SHORT, FeatureReader> kFeatureValues = {
    {1, [](const DriverDevmode& d) { return static_cast<int>(d.dm.dmPaperSize); }},
    {2, [](const DriverDevmode& d) { return static_cast<int>(d.dm.dmMediaType); }},
    {3, [](const DriverDevmode& d) { return static_cast<int>(d.dm.dmDefaultSource); }},
    {4, [](const DriverDevmode& d) { return static_cast<int>(d.priv.outputTray); }},
    {5, [](const DriverDevmode& d) { return static_cast<int>(d.priv.punch); }},
    {6, [](const DriverDevmode& d) { return static_cast<int>(d.priv.staple); }},
    {7, [](const DriverDevmode& d) { return static_cast<int>(d.priv.rotate180); }},
    {8, [](const DriverDevmode& d) { return static_cast<int>(d.dm.dmCollate); }},
    {9, [](const DriverDevmode& d) { return static_cast<int>(d.priv.sortMethod); }},
    {10, [](const DriverDevmode& d) { return static_cast<int>(d.priv.layoutMode & 0x2); }},
    {11, [](const DriverDevmode& d) { return static_cast<int>(d.priv.layoutMode & 0x1); }},
    {12, [](const DriverDevmode& d) { return static_cast<int>(d.priv.layoutMode & 0x8); }},
    {13, [](const DriverDevmode& d) { return static_cast<int>(d.priv.layoutMode & 0x10); }},
    {14, [](const DriverDevmode& d) { return static_cast<int>(d.priv.layoutMode & 0x4); }},
    {15, [](const DriverDevmode& d) { return static_cast<int>(d.priv.reverseOrder); }},
    {16, [](const DriverDevmode& d) { return static_cast<int>(d.priv.mirrorImage); }},
    {17, [](const DriverDevmode& d) { return static_cast<int>(d.priv.frontCoverPrinted); }},
    {18, [](const DriverDevmode& d) { return static_cast<int>(d.priv.coverFlags & 0x1); }},
    {19, [](const DriverDevmode& d) { return static_cast<int>(d.priv.backCoverPrinted); }},
    {20, [](const DriverDevmode& d) { return static_cast<int>(d.priv.coverFlags & 0x2); }},
    {21, [](const DriverDevmode& d) { return static_cast<int>(d.priv.duplexType); }},
    {22, [](const DriverDevmode& d) { return static_cast<int>(d.dm.dmDuplex); }},
    {23, [](const DriverDevmode& d) { return static_cast<int>(d.priv.driverCopies); }},
    {24, [](const DriverDevmode& d) { return static_cast<int>(d.priv.firstPagePaperOn); }},
    {25, [](const DriverDevmode& d) { return static_cast<int>(d.priv.firstPageMediaType); }},
    {26, [](const DriverDevmode& d) { return static_cast<int>(d.priv.firstPageSource); }},
    {27, [](const DriverDevmode& d) { return static_cast<int>(d.priv.frontCoverMedia); }},
    {28, [](const DriverDevmode& d) { return static_cast<int>(d.priv.frontCoverSource); }},
    {29, [](const DriverDevmode& d) { return static_cast<int>(d.priv.backCoverMedia); }},
    {30, [](const DriverDevmode& d) { return static_cast<int>(d.priv.backCoverSource); }},
    {31, [](const DriverDevmode& d) { return static_cast<int>(d.priv.skipBlankPages); }},
    {32, [](const DriverDevmode& d) { return static_cast<int>(d.priv.halftone); }},
    {33, [](const DriverDevmode& d) { return static_cast<int>(d.priv.graphicsMode); }},
    {34, [](const DriverDevmode& d) { return static_cast<int>(d.priv.printQualityMode); }},
    {35, [](const DriverDevmode& d) { return static_cast<int>(d.priv.tonerSave); }},
    {37,
     [](const DriverDevmode& d) { return static_cast<int>((d.priv.watermarkFlags & 0x2) != 0); }},
    {38, [](const DriverDevmode& d) { return static_cast<int>((d.priv.overlayFlags & 0x3) != 0); }},
    {39, [](const DriverDevmode& d) { return static_cast<int>(d.priv.bookletUnit); }},
    {41, [](const DriverDevmode& d) { return static_cast<int>(d.priv.textAsBlack); }},
    {43, [](const DriverDevmode& d) { return static_cast<int>(d.priv.duplexMarginOn & 0x1); }},
};

// A DEVMODE without what a sheet's revision writes whatever the settings:
// the user and computer whose job values it carries, and a paper size that
// dmFields does not flag (cleared).
std::vector<uint8_t> SettingsOnly(std::vector<uint8_t> dm) {
    if (dm.size() < sizeof(DriverDevmode)) return dm;
    DriverDevmode& d = AsDriver(dm);
    std::memset(d.priv.ownerUserName, 0, sizeof d.priv.ownerUserName);
    std::memset(d.priv.computerName, 0, sizeof d.priv.computerName);
    if (!(d.dm.dmFields & DM_PAPERLENGTH)) d.dm.dmPaperLength = 0;
    if (!(d.dm.dmFields & DM_PAPERWIDTH)) d.dm.dmPaperWidth = 0;
    return dm;
}

// For every sample model and every option its printer can report, alone and
// together, installed from the device when the printer is set up: each
// feature's list offers the value the printer's DEVMODE gives it once the
// installed options have set what they set, and the preferences sheet,
// opened and OK'd without a touch, gives back just that DEVMODE.
TEST_F(ShownUnchanged, PreferencesWithTheOptionsTheDeviceReports) {
    SKIP_WITHOUT_MODULES();
    for (const char* model : kModels) {
        SCOPED_TRACE(model);
        for (const DeviceOption& option : DeviceOptions()) {
            SCOPED_TRACE(option.label);
            DeviceSandbox device(option.answers);
            ModelSheetOptions o = device.Options(model);
            o.deferOpen = true;
            ModelSheet s(o);
            ASSERT_TRUE(s.Ready()) << s.Error();
            if (std::string(model) == "LX4535") {
                for (const uispec::InstalledOptionEntry& e : option.installs)
                    EXPECT_EQ(StoredInstalled(s.Printer(), e.optionType, e.optionId), e.installed)
                        << e.optionType << "/" << e.optionId;
            }
            const std::vector<uint8_t> printer = s.PrinterDevmode();
            ASSERT_EQ(printer.size(), sizeof(DriverDevmode));
            ASSERT_TRUE(s.Open());
            ASSERT_NE(g_context, nullptr);
            std::vector<uint8_t> installed = printer;
            auto* dm = reinterpret_cast<DEVMODEW*>(installed.data());
            ASSERT_TRUE(g_context->capabilities->ApplyOptionDefaults(dm));
            ASSERT_TRUE(g_context->capabilities->ValidateOptionSettings(nullptr, dm));
            // A paper of a size of its own is no item of the paper list.
            const bool ownSize = AsDriver(installed).dm.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH);
            for (const auto& [feature, item] : g_context->constraints->items) {
                const auto reader = kFeatureValues.find(static_cast<SHORT>(feature));
                if (reader == kFeatureValues.end() || (feature == 1 && ownSize)) continue;
                const int value = reader->second(AsDriver(installed));
                const std::vector<int> values = item->Values();
                EXPECT_TRUE(std::count(values.begin(), values.end(), value))
                    << "feature " << feature << " does not offer " << value;
            }
            ASSERT_TRUE(s.Ok());
            EntryDevmode();
            EXPECT_EQ(Changed(SettingsOnly(installed), SettingsOnly(s.Devmode())),
                      std::vector<std::string>{});
        }
    }
}

}  // namespace shown_unchanged_test
