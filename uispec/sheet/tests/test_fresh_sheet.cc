// A sheet opened on a printer as the driver's installation and the printer's
// initialisation left it: the Profile page names the shipped profile the
// initialisation applied (DEFAULT when the model applies none) and lists
// only that profile's own differences; Restore All Defaults goes back to
// what the printer would hold without that profile; and the duplex label
// follows the duplex unit the Device page installs.
#include <cstring>
#include <string>
#include <vector>

#include "sheet_test_util.h"
#include "winplat/windows.h"

namespace fresh_sheet_test {

using namespace sheettest;

constexpr int kRestore = 142, kDuplexLabel = 124;
constexpr int kProfileList = 563, kDifferences = 569;
constexpr int kDuplexUnit = 318;

class FreshSheet : public SheetTest {};

std::u16string Selected(ModelSheet& s) {
    HWND list = s.Sheet().Find(kProfileList);
    const int at = ui::Selection(list);
    const std::vector<std::u16string> items = ui::Items(list);
    return at >= 0 && at < static_cast<int>(items.size()) ? items[static_cast<size_t>(at)] : u"";
}

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

std::string ProfileName(const std::vector<uint8_t>& devmode) {
    if (devmode.size() < sizeof(DriverDevmode)) return "?";
    const char* name = reinterpret_cast<const DriverDevmode*>(devmode.data())->priv.profileName;
    return std::string(name, strnlen(name, 64));
}

// The DEVMODE a preferences sheet gives on OK, after Restore All Defaults
// when asked.
std::vector<uint8_t> OkDevmode(ModelSheet& s, bool restore) {
    EXPECT_TRUE(s.Open());
    if (restore) {
        EXPECT_TRUE(s.Sheet().SelectPage(u"Basic"));
        EXPECT_TRUE(ui::Click(s.Sheet().Find(kRestore)));
    }
    EXPECT_TRUE(s.Ok());
    return s.Devmode();
}

TEST_F(FreshSheet, ProfilePageNamesTheProfileThePrinterHolds) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* model;
        const char* printerProfile;  // what the initialisation left ("": none)
    } cases[] = {
        {"LX4535", "Office"},  // its second shipped file's first profile
        {"LXC4530", ""},       // its second shipped file is not in the package
        {"LX3020", ""},        // ships no profiles
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const std::u16string shown = *c.printerProfile ? Wide(c.printerProfile) : u"DEFAULT";
        ModelSheet fresh(Options(c.model));
        ASSERT_TRUE(fresh.Opened()) << fresh.Error();
        EXPECT_EQ(ProfileName(fresh.PrinterDevmode()), c.printerProfile);
        ASSERT_TRUE(fresh.Sheet().SelectPage(u"Profile"));
        EXPECT_EQ(Selected(fresh), shown);
        const std::vector<std::u16string> differences = ui::Items(fresh.Sheet().Find(kDifferences));

        // The same profile chosen from the defaults lists its own
        // differences, and nothing besides them.
        ModelSheet chosen(Options(c.model));
        ASSERT_TRUE(chosen.Opened()) << chosen.Error();
        ASSERT_TRUE(ui::Click(chosen.Sheet().Find(kRestore)));
        ASSERT_TRUE(chosen.Sheet().SelectPage(u"Profile"));
        EXPECT_EQ(Selected(chosen), u"DEFAULT");
        EXPECT_TRUE(ui::Items(chosen.Sheet().Find(kDifferences)).empty());
        if (*c.printerProfile) {
            ASSERT_TRUE(ui::Select(chosen.Sheet().Find(kProfileList), shown));
            EXPECT_EQ(Selected(chosen), shown);
            const std::vector<std::u16string> own = ui::Items(chosen.Sheet().Find(kDifferences));
            // Office holds the model's defaults, so a fresh printer prints
            // what they say: it lists no difference.
            EXPECT_TRUE(own.empty());
            EXPECT_EQ(differences, own);
        } else {
            EXPECT_TRUE(differences.empty());
        }
    }
}

// The profile a fresh LX4535 applies prints what the model's defaults say,
// one copy on one side: a program that takes the printer's DEVMODE as it is,
// and one that shows the sheet and presses OK, print each page once, with no
// blank back.
TEST_F(FreshSheet, AFreshLX4535PrintsOneCopyOnOneSide) {
    SKIP_WITHOUT_MODULES();
    constexpr int kCopies = 162;
    ModelSheetOptions o = Options("LX4535");
    o.deferOpen = true;
    ModelSheet s(o);
    ASSERT_TRUE(s.Ready()) << s.Error();
    std::vector<uint8_t> held = s.PrinterDevmode();
    ASSERT_EQ(held.size(), sizeof(DriverDevmode));
    EXPECT_EQ(ProfileName(held), "Office");
    EXPECT_EQ(AsDriver(held).dm.dmCopies, 1);
    EXPECT_EQ(AsDriver(held).dm.dmDuplex, DMDUP_SIMPLEX);
    ASSERT_TRUE(s.Open());
    ASSERT_TRUE(s.Sheet().SelectPage(u"Output"));
    EXPECT_EQ(ui::Text(s.Sheet().Find(kCopies)), u"1");
    ASSERT_TRUE(s.Ok());
    std::vector<uint8_t> out = s.Devmode();
    ASSERT_EQ(out.size(), sizeof(DriverDevmode));
    EXPECT_EQ(ProfileName(out), "Office");
    EXPECT_EQ(AsDriver(out).dm.dmCopies, 1);
    EXPECT_EQ(AsDriver(out).dm.dmDuplex, DMDUP_SIMPLEX);
}

// A fresh OK gives what the printer holds, and Restore All Defaults then OK
// gives the model's defaults: on a model whose initialisation applied no
// profile the two are the same DEVMODE; where it applied one, they differ in
// that profile's settings alone, never in how colour is adjusted when the
// profile leaves colour alone.
TEST_F(FreshSheet, FreshAndRestoredDifferOnlyInTheAppliedProfile) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* model;
        std::vector<std::string> differ;
    } cases[] = {
        {"LX4535", {"profileName"}},  // Office holds the model's defaults
        {"LXC4530", {}},
        {"LX3020", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ModelSheetOptions o = Options(c.model);
        o.deferOpen = true;
        ModelSheet s(o);
        ASSERT_TRUE(s.Ready()) << s.Error();
        const std::vector<uint8_t> fresh = OkDevmode(s, false);
        const std::vector<uint8_t> restored = OkDevmode(s, true);
        ASSERT_EQ(fresh.size(), sizeof(DriverDevmode));
        ASSERT_EQ(restored.size(), sizeof(DriverDevmode));
        EXPECT_EQ(uispec::testing::ChangedFields(fresh, restored), c.differ);
        EXPECT_EQ(ProfileName(restored), "");
    }
}

// The administrator's edit changes the DEVMODE the printer was left with:
// it sees the applied profile, and a fresh sheet starts from the edit.
TEST_F(FreshSheet, AnEditOfThePrinterDevmodeStartsFromWhatItHolds) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions o = Options("LX4535");
    std::string seen;
    o.editPrinterDevmode = [&](std::vector<uint8_t>& devmode) {
        seen = ProfileName(devmode);
        AsDriver(devmode).dm.dmCopies = 5;
    };
    o.deferOpen = true;
    ModelSheet s(o);
    ASSERT_TRUE(s.Ready()) << s.Error();
    EXPECT_EQ(seen, "Office");
    const std::vector<uint8_t> fresh = OkDevmode(s, false);
    ASSERT_EQ(fresh.size(), sizeof(DriverDevmode));
    const DriverDevmode& d = *reinterpret_cast<const DriverDevmode*>(fresh.data());
    EXPECT_EQ(d.dm.dmCopies, 5);
    EXPECT_EQ(ProfileName(fresh), "Office");  // the profile stays
}

// The LX3020's duplex unit is optional and its automatic duplex needs it:
// without the unit the fresh and the restored sheet print both sides by
// hand; with it installed on the Device page, automatically.
TEST_F(FreshSheet, DuplexLabelFollowsTheLX3020DuplexUnit) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions o = Options("LX3020");
    o.deferOpen = true;
    ModelSheet s(o);
    ASSERT_TRUE(s.Ready()) << s.Error();
    struct Step {
        const char* label;
        bool restore;
        const char16_t* duplexLabel;
        WORD duplexType;
    };
    auto check = [&](const Step& step) {
        SCOPED_TRACE(step.label);
        ASSERT_TRUE(s.Open());
        if (step.restore) {
            ASSERT_TRUE(ui::Click(s.Sheet().Find(kRestore)));
        }
        EXPECT_EQ(ui::Text(s.Sheet().Find(kDuplexLabel)), step.duplexLabel);
        ASSERT_TRUE(s.Ok());
        std::vector<uint8_t> out = s.Devmode();
        ASSERT_EQ(out.size(), sizeof(DriverDevmode));
        EXPECT_EQ(AsDriver(out).priv.duplexType, step.duplexType);
    };
    for (const Step& step : {Step{"fresh, no unit", false, u"&Duplex (Manual) :", 1},
                             Step{"restored, no unit", true, u"&Duplex (Manual) :", 1}})
        check(step);
    {
        ui::PrinterSheet properties(s.PrinterName(), ui::SheetKind::kPrinterProperties);
        ASSERT_TRUE(properties.Opened());
        ASSERT_TRUE(properties.SelectPage(u"Device"));
        HWND unit = properties.Find(kDuplexUnit);
        EXPECT_EQ(ui::Text(unit), u"Not Installed");
        ASSERT_TRUE(ui::Select(unit, u"Installed"));
        ASSERT_TRUE(properties.Ok());
    }
    for (const Step& step : {Step{"fresh, unit installed", false, u"&Duplex (Automatic) :", 0},
                             Step{"restored, unit installed", true, u"&Duplex (Automatic) :", 0}})
        check(step);
}

}  // namespace fresh_sheet_test
