// The staple and punch choices of the Output page on printers whose finisher
// the device reports when the printer is set up: the sheet opens on None, a
// position chosen is kept, None can be chosen again and is kept too; and
// each punch position shows the picture of its hole count.
#include <string>
#include <vector>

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

}  // namespace finisher_choices_test
