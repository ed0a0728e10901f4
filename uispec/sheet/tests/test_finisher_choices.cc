// The staple and punch choices of the Output page on printers whose finisher
// the device reports when the printer is set up: the sheet opens on None, a
// position chosen is kept, None can be chosen again and is kept too; each
// punch position shows the picture of its hole count; and the staples
// offered follow the orientation and the booklet, as far as the printed
// stream.
#include <string>
#include <vector>

#include "mdlspec/devmode.h"
#include "output_page.h"
#include "session_context.h"
#include "sheet_test_util.h"
#include "winplat/windows.h"

namespace finisher_choices_test {

using namespace sheettest;

class FinisherChoices : public ContextSheetTest {};

constexpr int kStaple = 171, kPunch = 173;

// The device reports its finisher by name and that it punches.
const modelc::Json kFinisherReported = {{"finisher", "Finisher F1"}, {"punch", 1}};

TEST_F(FinisherChoices, StapleAndPunchGoBackToNoneAndStayThere) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* model;
        int combo;
        const char16_t* position;
        WORD code;
    } cases[] = {
        {"LX4535", kStaple, u"Top Left", 1},
        {"LX4535", kPunch, u"Left", 2},
        // The device never installs this model's staple unit: its punch alone.
        {"LXC4530", kPunch, u"Right", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.combo == kStaple ? " staple" : " punch"));
        DeviceSandbox device(kFinisherReported);
        ModelSheet s(device.Options(c.model));
        ASSERT_TRUE(s.Opened()) << s.Error();
        auto combo = [&] {
            EXPECT_TRUE(s.Sheet().SelectPage(u"Output"));
            return GetDlgItem(s.Sheet().Page(), c.combo);
        };
        auto stored = [&](std::vector<uint8_t>& dm) {
            EXPECT_EQ(dm.size(), sizeof(DriverDevmode));
            if (dm.size() != sizeof(DriverDevmode)) return -1;
            return static_cast<int>(c.combo == kStaple ? AsDriver(dm).priv.staple
                                                       : AsDriver(dm).priv.punch);
        };
        EXPECT_EQ(ui::Text(combo()), u"None");
        ASSERT_TRUE(ui::Select(combo(), c.position));
        ASSERT_TRUE(s.Ok());
        std::vector<uint8_t> chosen = s.Devmode();
        EXPECT_EQ(stored(chosen), c.code);

        s.SetDevmodeIn(chosen);
        ASSERT_TRUE(s.Open());
        EXPECT_EQ(ui::Text(combo()), c.position);
        ASSERT_TRUE(ui::Select(combo(), u"None"));
        ASSERT_TRUE(s.Ok());
        std::vector<uint8_t> none = s.Devmode();
        EXPECT_EQ(stored(none), 0);

        s.SetDevmodeIn(none);
        ASSERT_TRUE(s.Open());
        EXPECT_EQ(ui::Text(combo()), u"None");
        ASSERT_TRUE(s.Ok());
        EXPECT_EQ(uispec::testing::ChangedFields(none, s.Devmode()), std::vector<std::string>{});
        ReleaseContext();
    }
}

// The punch list draws each position with the picture of the holes the
// finisher punches there: two on the short edge (Top in portrait, Left and
// Right in landscape) and two on the long edge; None shows no holes.
TEST_F(FinisherChoices, EachPunchPositionShowsItsHoleCount) {
    SKIP_WITHOUT_MODULES();
    struct Picture {
        SHORT orientation;
        int punch;
        int icon;
    } pictures[] = {
        {DMORIENT_PORTRAIT, 0, 2320},  {DMORIENT_PORTRAIT, 1, 2324},  {DMORIENT_PORTRAIT, 2, 2321},
        {DMORIENT_PORTRAIT, 3, 2327},  {DMORIENT_LANDSCAPE, 1, 2324}, {DMORIENT_LANDSCAPE, 2, 2321},
        {DMORIENT_LANDSCAPE, 3, 2327},
    };
    for (const char* model : {"LX4535", "LXC4530"}) {
        SCOPED_TRACE(model);
        DeviceSandbox device(kFinisherReported);
        ModelSheet s(device.Options(model));
        ASSERT_TRUE(s.Opened()) << s.Error();
        ASSERT_NE(g_context, nullptr);
        for (const Picture& p : pictures) {
            SCOPED_TRACE(
                (p.orientation == DMORIENT_PORTRAIT ? "portrait, punch " : "landscape, punch ") +
                std::to_string(p.punch));
            g_context->devmode.dm.dmOrientation = p.orientation;
            EXPECT_EQ(GetPunchIconId(p.punch, g_context, nullptr), p.icon);
        }
        ASSERT_TRUE(s.Sheet().Cancel());
        ReleaseContext();
    }
}

// The finisher staples a plain job at either edge in either orientation, and
// a booklet only in its fold: the Output page offers exactly those staples,
// OK keeps the one chosen, and the printed stream carries it (the PJL item
// and the ESC 'L' command). The saddle stitch of the LX4535 needs the
// duplex unit, which the device reports; the LXC4530's staple unit is one
// the device never reports, installed as on its Device page.
TEST_F(FinisherChoices, StaplesFollowTheOrientationAndTheBooklet) {
    SKIP_WITHOUT_MODULES();
    const std::vector<std::u16string> edges = {u"None",
                                               u"Top Left",
                                               u"Top Right",
                                               u"Left, Two Staples",
                                               u"Top, Two Staples",
                                               u"Right, Two Staples"};
    const std::vector<std::u16string> fold = {u"None", u"Saddle Stitch"};
    struct Case {
        const char* label;
        const char* model;
        SHORT orientation;
        WORD layout;
        WORD unit;  // sheets per booklet unit, 0 for all
        const std::vector<std::u16string>& offered;
        const char16_t* chosen;
        WORD code;
        const char* item;  // the PJL item's text, null: the stream is not looked at
    } cases[] = {
        {"portrait", "LX4535", DMORIENT_PORTRAIT, LAYOUT_NONE, 0, edges, u"Top Left", 1, nullptr},
        {"landscape", "LX4535", DMORIENT_LANDSCAPE, LAYOUT_NONE, 0, edges, u"Right, Two Staples", 5,
         "STAPLE=RIGHT2"},
        {"2 up", "LX4535", DMORIENT_PORTRAIT, LAYOUT_NUP, 0, edges, u"Top, Two Staples", 4,
         nullptr},
        {"booklet", "LX4535", DMORIENT_PORTRAIT, LAYOUT_BOOKLET, 0, fold, u"Saddle Stitch", 6,
         "STAPLE=SADDLE"},
        // Any unit: the saddle stitch is not tied to the unit's sheets.
        {"booklet in units of 4 sheets", "LX4535", DMORIENT_PORTRAIT, LAYOUT_BOOKLET, 4, fold,
         u"Saddle Stitch", 6, nullptr},
        {"landscape", "LXC4530", DMORIENT_LANDSCAPE, LAYOUT_NONE, 0, edges, u"Top Left", 1,
         "STAPLE=TOPLEFT"},
        {"booklet", "LXC4530", DMORIENT_PORTRAIT, LAYOUT_BOOKLET, 0, fold, u"Saddle Stitch", 6,
         "STAPLE=SADDLE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + ", " + c.label);
        DeviceSandbox device({{"finisher", "Finisher F1"}, {"punch", 1}, {"duplex", 1}});
        ModelSheetOptions o = device.Options(c.model);
        o.deferOpen = true;
        ModelSheet s(o);
        ASSERT_TRUE(s.Ready()) << s.Error();
        if (std::string(c.model) == "LXC4530")
            EditInstalledOptions(s.Printer(), [](std::vector<uispec::InstalledOptionEntry>& e) {
                for (uispec::InstalledOptionEntry& entry : e)
                    if (entry.optionType == 27 && entry.optionId == 1) entry.installed |= 0x20000;
            });
        std::vector<uint8_t> in = s.PrinterDevmode();
        ASSERT_EQ(in.size(), sizeof(DriverDevmode));
        DriverDevmode& d = AsDriver(in);
        d.dm.dmOrientation = c.orientation;
        d.priv.layoutMode = c.layout;
        if (c.layout == LAYOUT_NUP) d.priv.pagesPerSheet = 2;
        if (c.layout == LAYOUT_BOOKLET) {
            d.priv.skipBlankPages = 0;  // a booklet prints its blank pages
            d.priv.bookletUnit = c.unit;
            d.dm.dmDuplex = DMDUP_VERTICAL;
        }
        s.SetDevmodeIn(in);
        ASSERT_TRUE(s.Open());
        ASSERT_TRUE(s.Sheet().SelectPage(u"Output"));
        HWND staple = GetDlgItem(s.Sheet().Page(), kStaple);
        EXPECT_EQ(ui::Items(staple), c.offered);
        ASSERT_TRUE(ui::Select(staple, c.chosen));
        ASSERT_TRUE(s.Ok());
        std::vector<uint8_t> out = s.Devmode();
        ASSERT_EQ(out.size(), sizeof(DriverDevmode));
        EXPECT_EQ(AsDriver(out).priv.staple, c.code);
        EXPECT_EQ(AsDriver(out).priv.layoutMode, c.layout);
        EXPECT_EQ(AsDriver(out).dm.dmOrientation, c.orientation);
        if (c.layout == LAYOUT_BOOKLET) {
            EXPECT_EQ(AsDriver(out).priv.bookletUnit, c.unit);
        }
        if (!c.item) continue;
        const std::string stream = PrintedStream(s, out);
        EXPECT_NE(stream.find(std::string("@PJL SET ") + c.item), std::string::npos);
        EXPECT_NE(stream.find(EscCommand('L', std::string(1, static_cast<char>(c.code)))),
                  std::string::npos);
    }
}

}  // namespace finisher_choices_test
