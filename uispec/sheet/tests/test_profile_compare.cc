// The comparison of the settings in hand with the defaults on the session of
// a sample model's sheet: the lines of the difference list (their texts,
// order and once-per-kind keys), differences that count without a line,
// equal values that fold together, and DEVMODEs whose sizes lie.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "profile_compare.h"
#include "session_context.h"
#include "uispec/src/kinsoku.h"
#include "sheet_test_util.h"
#include "winplat/windows.h"

namespace profile_compare_test {

using namespace sheettest;

// Each test opens a model's sheet, which sets up g_context, and then runs uispec::CompareSettings
// on two copies of the context's default DEVMODE. RunCases takes each Case through the same path:
// edit the copies, compare them once without a list for the verdict, and once with a real list box
// for the lines. The sheet has to stay open while the cases run, because the defaults come from
// the context and the comparison is handed the context too. The last test calls the comparison
// directly, since it checks return values and not lines.
class ProfileCompare : public ContextSheetTest {};

// A plain list box that receives the lines.
struct ListBox {
    // The window is never shown and has no LBS_SORT style, so the lines keep the order in which
    // they were added. A constructor cannot report failure, so h may be null afterwards; RunCases
    // asserts on it before comparing.
    ListBox() {
        h = CreateWindowExW(0, u"LISTBOX", u"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                            nullptr);
    }
    ~ListBox() {
        if (h) DestroyWindow(h);
    }
    // Reads the lines back through list box messages. If the count fails it is LB_ERR (-1), the
    // loop does not run and the result is empty.
    std::vector<std::u16string> Lines() const {
        std::vector<std::u16string> out;
        const LRESULT n = SendMessageW(h, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            const LRESULT len = SendMessageW(h, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
            // The length from LB_GETTEXTLEN leaves out the terminator that LB_GETTEXT writes, so
            // the buffer has one unit more and is cut back afterwards. For "Copies\t:2" the length
            // is 9 and the buffer 10. An LB_ERR length is taken as 0.
            std::u16string s(static_cast<size_t>(len > 0 ? len : 0) + 1, u'\0');
            SendMessageW(h, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
            s.resize(static_cast<size_t>(len > 0 ? len : 0));
            out.push_back(s);
        }
        return out;
    }
    HWND h = nullptr;
};

// Cuts each UTF-16 unit to one char, which is exact only for ASCII; the expected lines in these
// tests keep to that.
std::string Narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}
// The brackets make line boundaries part of the compared text: no lines give "", one empty line
// gives "[]". A mismatch then shows both whole lists in a single message.
std::string Join(const std::vector<std::u16string>& lines) {
    std::string out;
    for (const auto& l : lines) out += "[" + Narrow(l) + "]";
    return out;
}

// Clears the whole field first, so nothing of the default's text stays behind the new one. At most
// room - 1 characters are copied, which keeps the last byte zero; room must be at least 1.
void SetText(char* field, size_t room, const char* text) {
    std::memset(field, 0, room);
    std::strncpy(field, text, room - 1);
}

// Both DEVMODEs start as equal copies, and edit gets the described one first. An empty lines
// vector is a real expectation: the list must stay empty.
struct Case {
    const char* label;
    std::function<void(DriverDevmode& described, DriverDevmode& defaults)> edit;
    bool equal;                         // the equality test without a list
    std::vector<std::u16string> lines;  // the list, in order
};

// A failed ASSERT here returns from this helper only, not from the calling test. The trace label
// tells which case a failure belongs to.
void RunCases(const std::vector<Case>& cases) {
    ASSERT_NE(g_context, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Fresh copies for each case, so no edit reaches the next one.
        DriverDevmode defaults = g_context->defaultDevmode;
        DriverDevmode described = defaults;
        c.edit(described, defaults);
        // Without a list the return value is the verdict: 1 for equal, 0 for different.
        EXPECT_EQ(uispec::CompareSettings(&described, &defaults, nullptr, g_context),
                  c.equal ? 1 : 0);
        ListBox list;
        ASSERT_NE(list.h, nullptr);
        // With a list the return value is 1 even for settings that differ, so here only the lines
        // tell what was found.
        EXPECT_EQ(uispec::CompareSettings(&described, &defaults, list.h, g_context), 1);
        EXPECT_EQ(Join(list.Lines()), Join(c.lines));
    }
}

TEST_F(ProfileCompare, DifferenceListOnTheLargeMonochromeModel) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Options("LX4535"));
    ASSERT_TRUE(s.Opened());
    RunCases({
        {"nothing changed", [](DriverDevmode&, DriverDevmode&) {}, true, {}},
        {"orientation and the half turn give one line",
         [](DriverDevmode& d, DriverDevmode& f) {
             // Both sides are set outright, so the case does not depend on the model's defaults.
             // Two fields differ, yet they share one line.
             f.dm.dmOrientation = 1;
             f.priv.rotate180 = 0;
             d.dm.dmOrientation = 2;
             d.priv.rotate180 = 1;
         },
         false,
         {u"Orientation\t:Reverse Landscape"}},
        {"paper length alone: unequal, no line",
         [](DriverDevmode& d, DriverDevmode&) { d.dm.dmPaperLength += 10; },
         false,
         {}},
        {"sort methods 1 and 0 fold together",
         [](DriverDevmode& d, DriverDevmode& f) {
             f.priv.sortMethod = 0;
             d.priv.sortMethod = 1;
         },
         true,
         {}},
        {"sort methods 5 and 2 do not",
         [](DriverDevmode& d, DriverDevmode& f) {
             f.priv.sortMethod = 2;
             d.priv.sortMethod = 5;
         },
         false,
         {u"Sort Method\t:Rotate"}},
        {"density",
         [](DriverDevmode& d, DriverDevmode& f) {
             // The line shows a shifted number, not the stored one: 7 is listed as 4.
             f.priv.density = 3;
             d.priv.density = 7;
         },
         false,
         {u"Density\t:4"}},
        {"contrast under the default halftone, which forbids it: not compared",
         [](DriverDevmode& d, DriverDevmode& f) {
             f.priv.contrast = 20;
             d.priv.contrast = 29;
         },
         true,
         {}},
        {"print mode 3 under the model's own label",
         [](DriverDevmode& d, DriverDevmode& f) {
             f.priv.printQualityMode = 2;
             d.priv.printQualityMode = 3;
         },
         false,
         // The model reduces images, so the print mode's line brings that one.
         {u"Resolution\t:1200dpi", u"Image Reduction\t:Off"}},
        {"check then print with a full-length ID",
         [](DriverDevmode& d, DriverDevmode& f) {
             f.priv.jobType = 0;
             d.priv.jobType = 1;
             SetText(d.priv.jobUserId, sizeof d.priv.jobUserId, "USER0001");
         },
         false,
         {u"Job Type\t:Check then Print ( ID=USER0001 )"}},
        {"secure mailbox with its box",
         [](DriverDevmode& d, DriverDevmode& f) {
             // Job type 3 takes its ID from secureBoxId, where job type 1 above takes it from
             // jobUserId.
             f.priv.jobType = 0;
             d.priv.jobType = 3;
             SetText(d.priv.secureBoxId, sizeof d.priv.secureBoxId, "BOX1");
         },
         false,
         {u"Job Type\t:Secure Mailbox ( ID=BOX1 )"}},
        {"front cover source alone: unequal, no line",
         [](DriverDevmode& d, DriverDevmode& f) {
             // The cover flag is the same on both sides, which leaves the source as the only
             // edited difference.
             f.priv.coverFlags = d.priv.coverFlags = 1;
             f.priv.frontCoverSource = 1;
             d.priv.frontCoverSource = 2;
         },
         false,
         {}},
        {"two up with toner save, in the order of the list",
         [](DriverDevmode& d, DriverDevmode& f) {
             f.priv.layoutMode = 0;
             f.priv.tonerSave = 0;
             // The orientation is made equal on both sides so that it adds no line of its own.
             d.dm.dmOrientation = f.dm.dmOrientation = 1;
             d.priv.layoutMode = 1;
             d.priv.pagesPerSheet = 2;
             d.priv.pageOrder = 0;
             d.priv.tonerSave = 1;
         },
         false,
         {u"Pages per Sheet\t:2 up ( Left to Right )", u"Toner Save\t:On"}},
        {"a layout only in the defaults: compared, not listed",
         [](DriverDevmode& d, DriverDevmode& f) {
             f.priv.layoutMode = 1;
             f.priv.pagesPerSheet = 4;
             d.priv.layoutMode = 0;
         },
         false,
         {}},
        {"copies above 1 bring the collate line once",
         [](DriverDevmode& d, DriverDevmode& f) {
             // Copies and collate both differ, so the collate line has two reasons to appear; the
             // exact list checks that it comes once.
             f.dm.dmCopies = 1;
             f.dm.dmCollate = 0;
             d.dm.dmCopies = 2;
             d.dm.dmCollate = 1;
         },
         false,
         {u"Copies\t:2", u"Collate\t:On"}},
        {"a value the list names no text for gives no line",
         [](DriverDevmode& d, DriverDevmode& f) {
             f.priv.fineMode = 0;
             d.priv.fineMode = 7;
         },
         false,
         {}},
        {"blank pages read the other way round",
         [](DriverDevmode& d, DriverDevmode& f) {
             // The field says skip and the line says print, so a stored 0 is listed as On.
             f.priv.skipBlankPages = 1;
             d.priv.skipBlankPages = 0;
         },
         false,
         {u"Print Blank Pages\t:On"}},
        {"booklet gutter in millimetres",
         [](DriverDevmode& d, DriverDevmode& f) {
             f.priv.layoutMode = 0;
             d.priv.layoutMode = 2;
             d.priv.bookletBinding = 1;
             // 236 / 600 * 25.4 is 9.99, which the line rounds to 10 mm.
             d.priv.bookletGutter = 236;  // 10 mm at 600 dpi
             d.priv.unitFlags = 3;
         },
         false,
         {u"Booklet\t:Left Binding (10 mm)"}},
        {"poster overlap in inches",
         [](DriverDevmode& d, DriverDevmode& f) {
             f.priv.layoutMode = 0;
             d.priv.layoutMode = 4;
             d.priv.posterColumns = d.priv.posterRows = 2;
             // 300 / 600 gives the 0.5 in. of the line; unitFlags 0 selects inches here, where 3
             // gave millimetres in the booklet case.
             d.priv.posterOverlap = 300;
             d.priv.unitFlags = 0;
         },
         false,
         {u"Poster\t:2 x 2 (0.5 in.)"}},
        {"zoom with its anchor",
         [](DriverDevmode& d, DriverDevmode& f) {
             f.priv.layoutMode = 0;
             d.priv.layoutMode = 16;
             d.priv.zoomPercent = 150;
             d.priv.zoomPosition = 0;
         },
         false,
         {u"Zoom\t:150%(Left-Top)"}},
    });
}

// A job type whose model record asks no ID lists none, whatever the
// DEVMODE holds: the LX4535 changed so that Secure Mailbox asks the PIN alone.
TEST_F(ProfileCompare, AJobTypeThatAsksNoIdListsNone) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions o = Options("LX4535");
    // The changed model must be in the options before the sheet is constructed from them.
    o.modelBytes = EditedModel("lx4535.json",
                               [](modelc::Json& m) { m["jobSecureMailbox"]["flags"] = "0x195"; });
    ModelSheet s(o);
    ASSERT_TRUE(s.Opened());
    RunCases({
        {"secure mailbox shows no ID",
         [](DriverDevmode& d, DriverDevmode& f) {
             // The same edits as in the secure mailbox case of the unchanged model, whose line
             // ends in "( ID=BOX1 )"; only the model record differs.
             f.priv.jobType = 0;
             d.priv.jobType = 3;
             SetText(d.priv.secureBoxId, sizeof d.priv.secureBoxId, "BOX1");
         },
         false,
         {u"Job Type\t:Secure Mailbox"}},
    });
}

TEST_F(ProfileCompare, ContrastCountsUnderAHalftoneThatAllowsIt) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Options("LX4535"));
    ASSERT_TRUE(s.Opened());
    ASSERT_NE(g_context, nullptr);
    // The second halftone leaves the contrast free.
    g_context->devmode.priv.halftone = 2;
    // The halftone was written straight into the context's working DEVMODE, so the context is
    // resolved again before comparing.
    uispec::ResolveAndRefresh(g_context, &g_context->devmode.dm, TRUE);
    RunCases({
        {"contrast 29 shows as 0",
         [](DriverDevmode& d, DriverDevmode& f) {
             // The copies come from defaultDevmode, not from the working DEVMODE changed above, so
             // each case sets the halftone itself. Setting it on both sides keeps it from being a
             // difference.
             d.priv.halftone = f.priv.halftone = 2;
             f.priv.contrast = 20;
             d.priv.contrast = 29;
         },
         false,
         {u"Contrast\t:0"}},
        {"the lowest contrast",
         [](DriverDevmode& d, DriverDevmode& f) {
             // The shown scale is not the stored one: 29 is listed as 0 and 2 as -50.
             d.priv.halftone = f.priv.halftone = 2;
             f.priv.contrast = 29;
             d.priv.contrast = 2;
         },
         false,
         {u"Contrast\t:-50"}},
    });
}

TEST_F(ProfileCompare, UnsavedWatermarkIsMarked) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Options("LX4535"));
    ASSERT_TRUE(s.Opened());
    RunCases({
        {"a watermark no stored one equals",
         [](DriverDevmode& d, DriverDevmode& f) {
             f.priv.watermarkFlags = 0;
             d.priv.watermarkFlags = 0x2;
             SetText(d.priv.watermark.name, sizeof d.priv.watermark.name, "Draft");
             // The text is what keeps this watermark from matching a stored one; the line then
             // marks its name with a star.
             SetText(d.priv.watermark.text, sizeof d.priv.watermark.text, "NOT THE STORED TEXT");
         },
         false,
         {u"Watermark\t:Draft*"}},
        {"a watermark switched off in the described settings is not compared",
         [](DriverDevmode& d, DriverDevmode& f) {
             // Unlike a layout held only by the defaults, which makes the settings unequal, this
             // difference is ignored.
             f.priv.watermarkFlags = 0x2;
             d.priv.watermarkFlags = 0;
         },
         true,
         {}},
    });
}

// A form name tells two DEVMODEs apart only where both claim one: the
// revision of a program's DEVMODE drops the name while a stored profile may
// keep it, and the paper size decides the paper.
TEST_F(ProfileCompare, AFormNameCountsOnlyWhereBothClaimOne) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Options("LX4535"));
    ASSERT_TRUE(s.Opened());
    // Sets the text and the DM_FORMNAME bit separately, because the claim lies in dmFields and not
    // in the text being non-empty.
    auto name = [](DriverDevmode& d, const char16_t* text, bool claimed) {
        // The loop below writes no terminator and relies on this clearing. Without it, "A3" over
        // "Letter" would read "A3tter".
        std::memset(d.dm.dmFormName, 0, sizeof d.dm.dmFormName);
        for (size_t i = 0; text[i] && i + 1 < CCHFORMNAME; ++i) d.dm.dmFormName[i] = text[i];
        if (claimed)
            d.dm.dmFields |= DM_FORMNAME;
        else
            d.dm.dmFields &= ~DWORD{DM_FORMNAME};
    };
    RunCases({
        {"the profile's name, the revised DEVMODE none",
         [&](DriverDevmode& d, DriverDevmode& f) {
             name(d, u"", false);
             name(f, u"A3", true);
         },
         true,
         {}},
        {"a name left without its claim",
         [&](DriverDevmode& d, DriverDevmode& f) {
             // The names differ as text, but the described side makes no claim, so the result is
             // still equal.
             name(d, u"Letter", false);
             name(f, u"A3", true);
         },
         true,
         {}},
        {"both claim the same name",
         [&](DriverDevmode& d, DriverDevmode& f) {
             name(d, u"A3", true);
             name(f, u"A3", true);
         },
         true,
         {}},
        {"both claim, the names differ",
         [&](DriverDevmode& d, DriverDevmode& f) {
             // The only case here that is unequal, and the difference adds no line.
             name(d, u"Letter", true);
             name(f, u"A3", true);
         },
         false,
         {}},
    });
}

TEST_F(ProfileCompare, SizesThatLieStayInsideTheBlock) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Options("LX4535"));
    ASSERT_TRUE(s.Opened());
    ASSERT_NE(g_context, nullptr);
    // One size below the real structure and two far above it; 0xFFFF is the largest a WORD holds.
    for (WORD size : {WORD{0}, WORD{60000}, WORD{0xFFFF}}) {
        SCOPED_TRACE(size);
        DriverDevmode defaults = g_context->defaultDevmode;
        DriverDevmode described = defaults;
        // Only the claimed size is false; the memory behind it is still one whole DriverDevmode.
        described.dm.dmSize = size;
        ListBox list;
        EXPECT_EQ(uispec::CompareSettings(&described, &defaults, list.h, g_context), 1);
        // An oversized claim reads the block's own layout.
        if (size > sizeof(DEVMODEW)) {
            EXPECT_EQ(uispec::CompareSettings(&described, &defaults, nullptr, g_context), 1);
        }
    }
    // A null described DEVMODE gives 0, the same value as unequal settings.
    EXPECT_EQ(uispec::CompareSettings(nullptr, &g_context->defaultDevmode, nullptr, g_context), 0);
}

}  // namespace profile_compare_test
