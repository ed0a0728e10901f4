// Papers as the pages show them, over the sample model and the resource
// library's strings: a paper's text, the output paper list under each
// layout, and the raster flags of the selected halftone or print mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "afxwin.h"
#include "paper_combo.h"
#include "uispec/tests/ui_test_util.h"
#include "winplat/ui_testing.h"

namespace {

namespace ui = winplat::test::ui;
namespace wt = winplat::test;
using uispec::test::BoundPrinter;
using uispec::test::DefaultsOf;

// Cuts each UTF-16 unit to a char. It serves failure messages, where the ASCII part is enough to
// recognise a text.
std::string Narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

// The resource library as the current resource module.
class ResourceModule {
  public:
    // Loads the library and makes it the current resource module, keeping the previous handle for
    // the destructor. The load runs in the constructor, so a sandbox must already exist.
    ResourceModule() {
        module_ = LoadLibraryW(u"R4KTRCA6.DLL");
        EXPECT_TRUE(module_) << GetLastError();
        before_ = AfxGetResourceHandle();
        AfxSetResourceHandle(module_);
    }
    ~ResourceModule() {
        // The earlier handle goes back before the library is freed, so that the current resource
        // module is never one already unloaded.
        AfxSetResourceHandle(before_);
        if (module_) FreeLibrary(module_);
    }

  private:
    HMODULE module_ = nullptr;
    HINSTANCE before_ = nullptr;
};

// A user paper carries its size in both units, and metric chooses the one shown. Lengths are in
// tenths of a millimetre and hundredths of an inch: 1000 is 100.0 mm and 394 is 3.94 in.
uispec::UserPaperRecord UserPaper(const char* name, WORD id, bool metric, WORD w10, WORD l10,
                                  WORD w100, WORD l100) {
    uispec::UserPaperRecord r{};
    // The record starts zeroed and the copy stops one byte short, so a name that fills the field
    // still ends in a null.
    std::strncpy(r.name, name, sizeof r.name - 1);
    r.paperId = id;
    r.metric = metric ? 1 : 0;
    r.widthMm10 = w10;
    r.lengthMm10 = l10;
    r.widthIn100 = w100;
    r.lengthIn100 = l100;
    return r;
}

// The sample model's papers as a value list, with user papers after them.
std::vector<uispec::FeatureValueNode> PaperList(std::vector<SHORT> ids) {
    // Sized before the links are taken, because each node points into this same buffer; the list
    // is valid only as long as the returned vector.
    std::vector<uispec::FeatureValueNode> nodes(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        nodes[i] = {ids[i], 0, 0, 0, i + 1 < ids.size() ? &nodes[i + 1] : nullptr};
    return nodes;
}

// The order matters, since the combo box must show papers as listed. The last two entries test
// what is left out: 458 has no user paper record and 0 is no paper.
const std::vector<SHORT> kPapers = {1, 9, 5, 8, 12, 13, 11, 7, 3, 20, 27, 28, 37, 456, 457, 458, 0};
// The first nine of the list above, without the envelopes 20, 27, 28 and 37 and without the user
// papers from 456 on.
const std::vector<SHORT> kNoEnvelopes = {1, 9, 5, 8, 12, 13, 11, 7, 3};

// Reads back each item's data in the order shown. That is the paper id, with 0 for the first item
// that stands for the paper size itself, so lists can be compared without their texts.
std::vector<LONG_PTR> Data(HWND combo) {
    std::vector<LONG_PTR> out;
    const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i)
        out.push_back(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    return out;
}

class PaperComboTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // One paper is metric and one in inches, so that both kinds of text are covered.
        uispec::UserPaperRecord a = UserPaper("Card", 456, true, 1000, 2000, 394, 787);
        uispec::UserPaperRecord b = UserPaper("Banner", 457, false, 2159, 3556, 850, 1400);
        ASSERT_TRUE(userPapers.Add(&a));
        ASSERT_TRUE(userPapers.Add(&b));
        combo = CreateWindowExW(0, u"COMBOBOX", u"", WS_POPUP | CBS_DROPDOWNLIST, 0, 0, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(combo);
    }
    void TearDown() override { DestroyWindow(combo); }
    // The order of these members matters: the sandbox must stand before resources loads its
    // library, and reverse destruction frees the library while the sandbox still exists.
    wt::ScopedSandbox sandbox{DRV_DRIVER_DIR};
    ResourceModule resources;
    uispec::CUserPaper userPapers;
    HWND combo = nullptr;
};

TEST_F(PaperComboTest, PaperTexts) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    // The unit follows the paper: Letter has two decimals in inches, A4 one in millimetres. The
    // inch record of 850 by 1400 gives 8.50 x 14.00 in. A paper that cannot be found gives an
    // empty text.
    const struct {
        SHORT paper;
        const char16_t* text;
    } cases[] = {
        {1, u"Letter   8.50 x 11.00 in."},
        {9, u"A4   210.0 x 297.0 mm"},
        {20, u"Envelope #10   4.13 x 9.50 in."},
        {456, u"Card   100.0 x 200.0 mm"},
        {457, u"Banner   8.50 x 14.00 in."},
        {458, u""},  // a user paper the list lacks
        {200, u""},  // a standard paper the model lacks
        {0, u""},    // no paper, not the first of the model's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paper);
        // Starts with a text of its own, so the empty results show that the function clears the
        // string and does not just leave it alone.
        std::u16string text = u"sentinel";
        FormatPaperText(text, p.binding(), &userPapers, c.paper);
        EXPECT_EQ(text, c.text) << Narrow(text);
    }
    std::u16string text = u"sentinel";
    FormatPaperText(text, p.binding(), nullptr, 456);
    EXPECT_EQ(text, u"");
}

TEST_F(PaperComboTest, OutputPapersByLayout) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    // Builds the expected item data: the ids in order, behind a 0 when the first item is asked
    // for.
    auto with = [](std::vector<SHORT> ids, bool same) {
        std::vector<LONG_PTR> out;
        if (same) out.push_back(0);
        for (SHORT id : ids) out.push_back(id);
        return out;
    };
    std::vector<SHORT> all(kPapers.begin(), kPapers.end() - 2);  // 458 is nobody's, 0 no paper
    // Several pages per sheet still allow the user papers, which the booklet does not, so the two
    // layouts need different lists.
    std::vector<SHORT> nUp = kNoEnvelopes;
    nUp.insert(nUp.end(), {456, 457});
    const struct {
        const char* label;
        WORD layout, rotate;
        BOOL same;
        std::vector<LONG_PTR> want;
    } cases[] = {
        {"plain layout: every paper", 0, 0, TRUE, with(all, true)},
        {"without the first item", 0, 0, FALSE, with(all, false)},
        {"booklet: no envelopes, no user papers", 2, 0, TRUE, with(kNoEnvelopes, true)},
        {"pages per sheet: no envelopes", 1, 0, TRUE, with(nUp, true)},
        {"rotated: papers with the rotation bit", 0, 1, TRUE, with(all, true)},
    };
    auto list = PaperList(kPapers);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DriverDevmode dm = DefaultsOf(p);
        dm.priv.layoutMode = c.layout;
        dm.priv.rotate180 = c.rotate;
        // The same combo box is filled in every round without being emptied by the test. The exact
        // comparison therefore also shows that items of the round before are gone.
        EXPECT_TRUE(FillOutputPaperCombo(combo, p.binding(), &dm, list.data(), &userPapers, c.same,
                                         nullptr));
        EXPECT_EQ(Data(combo), c.want);
    }
    DriverDevmode dm = DefaultsOf(p);
    EXPECT_FALSE(
        FillOutputPaperCombo(combo, nullptr, &dm, list.data(), &userPapers, TRUE, nullptr));
    // The loop left the box full, so a count of 0 shows that a call failing for want of a binding
    // still empties it.
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
    EXPECT_FALSE(
        FillOutputPaperCombo(combo, p.binding(), nullptr, list.data(), &userPapers, TRUE, nullptr));
    EXPECT_FALSE(
        FillOutputPaperCombo(nullptr, p.binding(), &dm, list.data(), &userPapers, TRUE, nullptr));
}

TEST_F(PaperComboTest, TextsTakeTheUsersSeparator) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    // The separator is set before the box is filled, because the texts are built then; it applies
    // to inches and millimetres alike.
    ASSERT_TRUE(wt::ApplySettings("decimal = ,"));
    DriverDevmode dm = DefaultsOf(p);
    auto list = PaperList({1, 9});
    ASSERT_TRUE(
        FillOutputPaperCombo(combo, p.binding(), &dm, list.data(), &userPapers, TRUE, nullptr));
    EXPECT_EQ(ui::Items(combo),
              (std::vector<std::u16string>{u"Same as Paper Size", u"Letter   8,50 x 11,00 in.",
                                           u"A4   210,0 x 297,0 mm"}));
}

TEST_F(PaperComboTest, PapersTooLargeForTheDevice) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    // Custom sizes up to Letter's width: A3, B4 and Ledger are too large.
    // B5 (13) cannot be rotated.
    BoundPrinter p("lx4535.json", [](modelc::Json& m) {
        // The limit includes its own value: Letter and the user paper 457, both 8.50 inches wide,
        // stay in the list, while the wider 8, 12 and 3 drop out.
        m["customSizeLimits"]["maxWidthDots"] = 5100;
        // Paper 13 keeps a layout flag but not the rotation bit, so it should be missing in the
        // rotated case and in no other.
        for (auto& paper : m["paperSizes"]["papers"])
            if (paper["id"] == 13) paper["layoutFlags"] = 2;
    });
    auto list = PaperList(kPapers);
    // The first item is asked for in each case but stands for the DEVMODE's own paper, so it goes
    // when that paper, here 8, is too large. The rotated case loses 13 on top of the three large
    // ones.
    const struct {
        const char* label;
        SHORT paper;
        WORD rotate;
        std::vector<LONG_PTR> want;
    } cases[] = {
        {"a paper the device takes", 1, 0, {0, 1, 9, 5, 13, 11, 7, 20, 27, 28, 37, 456, 457}},
        {"a DEVMODE paper too large: no first item",
         8,
         0,
         {1, 9, 5, 13, 11, 7, 20, 27, 28, 37, 456, 457}},
        {"rotated: not the paper without the rotation bit",
         1,
         1,
         {0, 1, 9, 5, 11, 7, 20, 27, 28, 37, 456, 457}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DriverDevmode dm = DefaultsOf(p);
        dm.dm.dmPaperSize = c.paper;
        dm.priv.rotate180 = c.rotate;
        ASSERT_TRUE(
            FillOutputPaperCombo(combo, p.binding(), &dm, list.data(), &userPapers, TRUE, nullptr));
        EXPECT_EQ(Data(combo), c.want);
    }
}

TEST(RasterFlags, HalftoneOrPrintModeFlags) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    wt::ScopedSandbox sandbox{DRV_DRIVER_DIR};
    // Halftone 1: no flags; 2: the mode flag; 3: the mode flag and bit 27.
    // Print mode 1 (300 dpi): the mode flag; print mode 2: none.
    BoundPrinter p("lx4535.json", [](modelc::Json& m) {
        auto& modes = m["halftone"]["modes"];
        modes[0]["modeFlags"] = "0x0";
        // Copies a whole record, so that the third mode has every field a mode needs; then only
        // its id and flags are replaced.
        modes.push_back(modes[1]);
        modes[2]["id"] = 3;
        // The value is two flags together: bit 27 (0x8000000) and the mode flag 0x40000.
        modes[2]["modeFlags"] = "0x8040000";
        m["printModes"]["modes"][0]["flags"] = "0x40000";
    });
    DriverDevmode base = DefaultsOf(p);
    // Both questions are answered FALSE without this feature bit or outside graphics mode 1. The
    // base has both, and the last two cases take away one each.
    base.priv.modelFeatures2 |= 0x10000;
    base.priv.graphicsMode = 1;
    // A halftone record that exists decides alone: halftone 3 gives FALSE twice through bit 27,
    // and halftone 1 gives no mode flag although print mode 1 has it. Only without a record, as
    // for 9 or 0, do the print mode's flags count.
    const struct {
        const char* label;
        WORD halftone, printMode, graphics;
        DWORD features2;
        BOOL without, withMode;
    } cases[] = {
        {"halftone without flags", 1, 2, 1, 0x10000, TRUE, FALSE},
        {"halftone with the mode flag", 2, 2, 1, 0x10000, TRUE, TRUE},
        {"halftone with bit 27", 3, 1, 1, 0x10000, FALSE, FALSE},
        {"no halftone record: the print mode's flags", 9, 1, 1, 0x10000, TRUE, TRUE},
        {"no halftone record, print mode without flags", 9, 2, 1, 0x10000, TRUE, FALSE},
        {"halftone 0 is none, not the first record", 0, 1, 1, 0x10000, TRUE, TRUE},
        {"vector graphics", 2, 2, 0, 0x10000, FALSE, FALSE},
        {"a model without the depth choice", 2, 2, 1, 0, FALSE, FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DriverDevmode dm = base;
        dm.priv.halftone = c.halftone;
        dm.priv.printQualityMode = c.printMode;
        dm.priv.graphicsMode = c.graphics;
        // The bit is cleared before the case's value is put in, so a case with 0 really removes
        // what the base had set.
        dm.priv.modelFeatures2 = (dm.priv.modelFeatures2 & ~0x10000u) | c.features2;
        EXPECT_EQ(IsRasterWithoutDepthFlag(p.binding(), &dm), c.without);
        EXPECT_EQ(IsRasterWithModeFlag(p.binding(), &dm), c.withMode);
    }
    // Neither record: without depth flag, and no mode flag.
    DriverDevmode dm = base;
    dm.priv.halftone = 9;
    // With no binding neither record can be found. Missing flags count as not set, so the first
    // question gives TRUE and the second FALSE; a missing DEVMODE gives FALSE even for the first.
    EXPECT_TRUE(IsRasterWithoutDepthFlag(nullptr, &dm));
    EXPECT_FALSE(IsRasterWithModeFlag(nullptr, &dm));
    EXPECT_FALSE(IsRasterWithoutDepthFlag(p.binding(), nullptr));
}

}  // namespace
