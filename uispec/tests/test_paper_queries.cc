// Paper, tray and zoom questions over the sample models, the layout fix-ups of
// the DEVMODE, and the numbers of a length in three units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "uispec/src/mm_inch.h"
#include "uispec/src/paper_queries.h"
#include "uispec/src/printer_access.h"
#include "uispec/tests/ui_test_util.h"

namespace uispec {
namespace {

using test::BoundPrinter;
using test::DefaultsOf;

// The ceiling is 32767 dots divided by the longer side. 4318 tenths of a millimetre are 17 inches,
// which at 1200 dpi is 20400 dots and gives 160.6, expected as 160. At 600 dpi it is 10200 dots
// and gives 321.2, expected as 320, so the result is rounded down to a step coarser than one
// percent. The 200 mm user paper would allow far more and stops at 400.
TEST(PaperQueries, ZoomCeilingKeepsTheLongerSideWithin32767Dots) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    CUserPaper papers;
    UserPaperRecord r{};
    r.widthMm10 = 1000;
    r.lengthMm10 = 2000;
    // The inch fields are hundredths of an inch: 1000 / 2.54 gives 393.7, rounded to 394, and 2000
    // / 2.54 gives 787.4, rounded to 787.
    r.widthIn100 = 394;
    r.lengthIn100 = 787;
    r.metric = 1;
    ASSERT_TRUE(papers.Add(&r));
    const DWORD sizeFields = DM_PAPERWIDTH | DM_PAPERLENGTH;
    struct Case {
        // Paper 256 with both size fields takes its size from the DEVMODE. The others are looked
        // up by id, where 456 is the user paper added above.
        const char* label;
        SHORT paper, width, length;
        DWORD fields;
        int resolution;
        BOOL result;
        int minimum, maximum;
    } cases[] = {
        {"17 inches at 1200 dpi", 256, 2794, 4318, sizeFields, 1200, TRUE, 25, 160},
        {"17 inches at 600 dpi", 256, 2794, 4318, sizeFields, 600, TRUE, 25, 320},
        {"resolution 0 is 600", 256, 2794, 4318, sizeFields, 0, TRUE, 25, 320},
        {"A3 from its record", 8, 0, 0, 0, 600, TRUE, 25, 330},
        {"user paper", 456, 0, 0, 0, 600, TRUE, 25, 400},
        {"longer side 0: no ceiling", 256, 0, 0, sizeFields, 600, TRUE, 25, 400},
        {"one size field only", 256, 2794, 4318, DM_PAPERWIDTH, 600, FALSE, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DriverDevmode dm = DefaultsOf(p);
        dm.dm.dmPaperSize = c.paper;
        dm.dm.dmPaperWidth = c.width;
        dm.dm.dmPaperLength = c.length;
        // Both size bits are cleared first, since the defaults may already contain them. Only the
        // bits named by the case then decide whether the width and length count.
        dm.dm.dmFields = (dm.dm.dmFields & ~sizeFields) | c.fields;
        // -1 is no possible limit, so an output left unwritten would show. A failing call still
        // writes 100 and 100, a range a caller can use as it stands.
        int minimum = -1, maximum = -1;
        EXPECT_EQ(GetZoomLimits(p.binding(), &papers, &dm, c.resolution, &minimum, &maximum),
                  c.result);
        EXPECT_EQ(minimum, c.minimum);
        EXPECT_EQ(maximum, c.maximum);
    }
    DriverDevmode dm = DefaultsOf(p);
    int minimum = 0;
    // The outputs are required, so a null maximum makes the call fail.
    EXPECT_FALSE(GetZoomLimits(p.binding(), &papers, &dm, 600, &minimum, nullptr));
}

TEST(PaperQueries, LayoutFixUps) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    // Square grids stay as they are. A grid of two sheets is allowed in the direction that suits
    // the orientation: 1 x 2 in portrait, turned to 2 x 1 in landscape. The other shapes here,
    // such as 3 x 2 or 3 x 1, become 2 x 2.
    struct Grid {
        SHORT orientation;
        WORD columns, rows, wantColumns, wantRows;
    } grids[] = {
        {1, 3, 2, 2, 2}, {1, 1, 2, 1, 2}, {2, 1, 2, 2, 1}, {1, 4, 4, 4, 4},
        {2, 3, 1, 2, 2}, {1, 2, 3, 2, 2}, {2, 3, 3, 3, 3},
    };
    for (const Grid& g : grids) {
        SCOPED_TRACE(testing::Message() << "orientation " << g.orientation << " grid " << g.columns
                                        << " x " << g.rows);
        DriverDevmode dm = DefaultsOf(p);
        dm.dm.dmOrientation = g.orientation;
        dm.priv.posterColumns = g.columns;
        dm.priv.posterRows = g.rows;
        NormalizePosterGrid(&dm);
        EXPECT_EQ(dm.priv.posterColumns, g.wantColumns);
        EXPECT_EQ(dm.priv.posterRows, g.wantRows);
    }
    // A null DEVMODE counts as valid here, the reverse of the queries that answer FALSE for it.
    EXPECT_TRUE(IsValidPosterGrid(nullptr));

    // The same DEVMODE goes through both calls, because the second has to undo what the first did.
    // An output paper without a layout becomes fit-to-paper, and taking the output paper away
    // returns the layout to none.
    DriverDevmode dm = DefaultsOf(p);
    dm.priv.outputPaperSize = 9;
    dm.priv.layoutMode = LAYOUT_NONE;
    SyncFitToPaperLayout(&dm);
    EXPECT_EQ(dm.priv.layoutMode, LAYOUT_FIT_TO_PAPER);
    dm.priv.outputPaperSize = 0;
    SyncFitToPaperLayout(&dm);
    EXPECT_EQ(dm.priv.layoutMode, LAYOUT_NONE);

    // Each row starts in portrait. A booklet, 2 pages per sheet and a 1 x 2 poster turn the sheet
    // to landscape, while 4 pages per sheet and a 2 x 2 poster keep it. The composed flag stops
    // the turn, so the last booklet stays at 1.
    struct Orientation {
        WORD layout, pages, columns, rows;
        DWORD processing;
        SHORT want;
    } orientations[] = {
        {LAYOUT_BOOKLET, 0, 0, 0, 0, 2}, {LAYOUT_NUP, 2, 0, 0, 0, 2},
        {LAYOUT_NUP, 4, 0, 0, 0, 1},     {LAYOUT_POSTER, 0, 1, 2, 0, 2},
        {LAYOUT_POSTER, 0, 2, 2, 0, 1},  {LAYOUT_BOOKLET, 0, 0, 0, kProcessingComposed, 1},
    };
    for (const Orientation& o : orientations) {
        SCOPED_TRACE(testing::Message() << "layout " << o.layout << " pages " << o.pages);
        DriverDevmode d = DefaultsOf(p);
        d.dm.dmOrientation = 1;
        d.priv.layoutMode = o.layout;
        d.priv.pagesPerSheet = o.pages;
        d.priv.posterColumns = o.columns;
        d.priv.posterRows = o.rows;
        d.priv.processingFlags = o.processing;
        EXPECT_EQ(GetEffectiveOrientation(&d), o.want);
    }
    // Without a DEVMODE the answer is portrait.
    EXPECT_EQ(GetEffectiveOrientation(nullptr), 1);
    EXPECT_EQ(MapOutputTrayCode(258), 0);
    EXPECT_EQ(MapOutputTrayCode(2), 5);
    EXPECT_EQ(MapOutputTrayCode(771), 9);
    EXPECT_EQ(MapResolutionModeCode(3), 3);
    EXPECT_EQ(MapResolutionModeCode(7), 2);
}

TEST(PaperQueries, TraysAndPapersOfTheModel) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    const ModelBinding* m = p.binding();
    EXPECT_EQ(CountStandardTrays(m), 1);
    EXPECT_EQ(CountOptionalTrays(m), 3);
    EXPECT_EQ(CountOptionalFeederTrays(m), 2);
    EXPECT_EQ(GetOptionalTrayId(m, 1), 258);
    EXPECT_EQ(GetOptionalTrayId(m, 2), 259);
    // Index 3 gives 0 although three optional trays are counted. Only the two feeder trays are
    // numbered, starting at 1, and the third tray, 260, is reached through GetLargeCapacityTrayId.
    EXPECT_EQ(GetOptionalTrayId(m, 3), 0);
    EXPECT_EQ(GetOptionalTrayId(m, 0), 0);
    EXPECT_EQ(GetLargeCapacityTrayId(m), 260);
    EXPECT_EQ(GetDefaultPaperSize(m, TRUE), 9);
    EXPECT_EQ(GetDefaultPaperSize(m, FALSE), 1);
    // Without a model the default paper is still a usable id, 1.
    EXPECT_EQ(GetDefaultPaperSize(nullptr, FALSE), 1);
    SHORT w = 0, l = 0;
    // The last argument chooses the limit: FALSE gives the normal maximum length of 431.8 mm, TRUE
    // the long-paper maximum of 1200 mm. The width is the same for both.
    EXPECT_TRUE(GetCustomPaperMaxSize(m, &w, &l, FALSE));
    EXPECT_EQ(w, 2970);
    EXPECT_EQ(l, 4318);
    EXPECT_TRUE(GetCustomPaperMaxSize(m, &w, &l, TRUE));
    EXPECT_EQ(w, 2970);
    EXPECT_EQ(l, 12000);
    EXPECT_TRUE(GetCustomPaperMinSize(m, &w, &l));
    EXPECT_EQ(w, 900);
    EXPECT_EQ(l, 1480);
    // This function takes whole millimetres or inches, not tenths, and the last argument says
    // which. 500 mm is over the 431.8 mm limit, and 18 inches is over the same limit of 17 inches.
    EXPECT_TRUE(IsLongPaperSize(m, 210, 500, TRUE));
    EXPECT_FALSE(IsLongPaperSize(m, 210, 297, TRUE));
    EXPECT_TRUE(IsLongPaperSize(m, 8.5, 18, FALSE));

    BYTE record[kPaperRecordSize];
    ASSERT_TRUE(GetPaperRecord(m, nullptr, 8, record));
    SHORT v;
    std::memcpy(&v, record + 12, 2);
    // This is the width of A3 in dots at 600 dpi: 297 / 25.4 * 600 = 7015.7, rounded to 7016.
    EXPECT_EQ(v, 7016);
    EXPECT_FALSE(GetPaperRecord(m, nullptr, 200, record));
    // The id of a user paper cannot be resolved without the store that holds it.
    EXPECT_FALSE(GetPaperRecord(m, nullptr, 456, record));

    CUserPaper papers;
    UserPaperRecord r{};
    // With metric at 0 the dots come from the inch fields. 850 hundredths give 5100 dots and 1969
    // give 11814. The millimetre length would give 11811 instead, so the checks on the dots show
    // which unit was used.
    r.metric = 0;
    r.widthMm10 = 2159;
    r.lengthMm10 = 5000;  // long paper
    r.widthIn100 = 850;
    r.lengthIn100 = 1969;
    ASSERT_TRUE(papers.Add(&r));
    ASSERT_TRUE(GetPaperRecord(m, &papers, 456, record));
    // Reads a signed 16-bit field at a byte offset, by copying because the buffer is a plain byte
    // array.
    auto at = [&](int off) {
        SHORT s;
        std::memcpy(&s, record + off, 2);
        return s;
    };
    EXPECT_EQ(at(0), 456);
    EXPECT_EQ(at(4), 1);
    EXPECT_EQ(at(8), 2159);
    EXPECT_EQ(at(10), 5000);
    EXPECT_EQ(at(12), 5100);
    EXPECT_EQ(at(14), 11814);
    // The four fields from offset 32 hold the same size with the sides swapped: length before
    // width, first in tenths of a millimetre, then in dots.
    EXPECT_EQ(at(32), 5000);
    EXPECT_EQ(at(34), 2159);
    EXPECT_EQ(at(36), 11814);
    EXPECT_EQ(at(38), 5100);
}

// A model whose custom maxima make A3 (8) and 11 x 17 (3) too large.
void SmallDevice(modelc::Json& m) {
    // At 600 dpi these limits are 8.5 x 14 inches. A4 is 4961 dots wide and fits, while A3 needs
    // 7016.
    m["customSizeLimits"]["maxWidthDots"] = 5100;
    m["customSizeLimits"]["maxLengthDots"] = 8400;
}

// A fitting output paper is kept. Otherwise the printer's own paper takes its place if it fits,
// and if that is too large as well, paper 9 is used.
TEST(PaperQueries, OversizeOutputPaperIsReplaced) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        SHORT printerPaper;
        bool damagePrivate;
        WORD outputPaper;
        WORD want;
    } cases[] = {
        {"printer's paper fits", 9, false, 8, 9},
        {"printer's paper too large", 3, false, 8, 9},
        {"printer's private part damaged", 5, true, 8, 5},
        {"output paper fits", 9, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The printer is created for each case because the test writes to its stored DEVMODE,
        // which would otherwise carry over to the next row.
        BoundPrinter p("lx4535.json", SmallDevice);
        EXPECT_TRUE(IsPaperTooLarge(p.binding(), 8));
        EXPECT_FALSE(IsPaperTooLarge(p.binding(), 9));
        EXPECT_FALSE(IsPaperTooLarge(p.binding(), 456));
        DriverDevmode printerDm = DefaultsOf(p);
        printerDm.dm.dmPaperSize = c.printerPaper;
        if (c.damagePrivate) {
            // A wrong signature makes the private part unusable. Its output paper 8 must then be
            // ignored, and the public paper 5 is the answer.
            printerDm.priv.signature[0] = 'X';
            printerDm.priv.outputPaperSize = 8;
        }
        // The stored DEVMODE has to be written before the replacement runs, since that call gets
        // only the printer and must find the printer's paper there.
        ASSERT_TRUE(WritePrinterDevmode(p.admin(), &printerDm.dm));
        DriverDevmode dm = DefaultsOf(p);
        // The value 3 includes bit 0x2, the metric bit of the option lists, which matches the
        // expected fallback to paper 9.
        dm.priv.unitFlags = 3;
        dm.priv.outputPaperSize = c.outputPaper;
        ReplaceOversizeOutputPaper(p.printer(), p.binding(), nullptr, &dm);
        EXPECT_EQ(dm.priv.outputPaperSize, c.want);
    }
}

// Setting one unit updates the other two. The resolution is 600 until the test changes it, so 1
// inch or 25.4 mm is 600 dots.
TEST(MMInch, NumbersInThreeUnits) {
    CMMInch length;
    length.SetInches(1.0, TRUE);
    EXPECT_EQ(length.dots, 600);
    EXPECT_DOUBLE_EQ(length.millimeters, 25.4);
    length.SetMillimeters(25.4, TRUE);
    EXPECT_EQ(length.dots, 600);
    EXPECT_DOUBLE_EQ(length.inches, 1.0);
    length.SetMillimeters(1e12, TRUE);
    EXPECT_DOUBLE_EQ(length.millimeters, CMMInch::kMaxMillimeters);
    // The limit is the largest whole number of inches whose dots fit a signed 32-bit integer:
    // 3579139 * 600 = 2147483400, and one more inch would pass 2147483647.
    EXPECT_EQ(length.dots, 2147483400);
    length.SetInches(1e12, FALSE);
    EXPECT_DOUBLE_EQ(length.inches, CMMInch::kMaxInches);
    EXPECT_EQ(length.dots, 2147483400);
    // Comparisons with NaN are false, so limiting by comparison alone would let it through to the
    // integer conversion, where the result is undefined. It has to end as 0 dots.
    length.SetMillimeters(std::nan(""), TRUE);
    EXPECT_EQ(length.dots, 0);
    // A resolution of 0 would divide by zero, so 600 is used in its place and returned: 1200 / 600
    // = 2 inches.
    length.resolution = 0;
    length.dots = 1200;
    EXPECT_EQ(length.UpdateFromDots(), 600);
    EXPECT_DOUBLE_EQ(length.inches, 2.0);
    EXPECT_DOUBLE_EQ(length.millimeters, 50.8);
}

}  // namespace
}  // namespace uispec

namespace uispec {
namespace {

TEST(PaperQueries, NamesRecordsAndDeviceNames) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    test::BoundPrinter p("LX4535.SPC");
    const ModelBinding* m = p.binding();
    EXPECT_EQ(GetTrayNameId(m, 257), 9025);
    EXPECT_EQ(GetTrayNameId(m, 258), 9026);
    // An id the model does not have gives name id 0, so callers must treat 0 as no name.
    EXPECT_EQ(GetTrayNameId(m, 999), 0);
    EXPECT_EQ(GetMediaTypeNameId(m, 257), 8512);
    EXPECT_EQ(GetMediaTypeNameId(m, 0), 0);
    EXPECT_EQ(GetHalftoneNameId(m, 1), 5020);
    BYTE record[32];
    ASSERT_TRUE(FindResolutionRecord(m, 3, record));
    // The field is stored low byte first, and the shift binds tighter than the bitwise or. The
    // bytes 0xB0 and 0x04 give 0x04B0, which is 1200.
    EXPECT_EQ(record[4] | record[5] << 8, 1200);
    EXPECT_FALSE(FindResolutionRecord(m, 9, record));
    struct Name {
        const char16_t* text;
        BOOL want;
    } names[] = {
        {u"Orvane LX-4500 PCL", TRUE}, {u"LX Series 2", TRUE}, {u"lx series", FALSE}, {u"", FALSE}};
    for (const Name& n : names) {
        SCOPED_TRACE(pclscript::test::Narrow(n.text));
        EXPECT_EQ(IsModelDeviceName(m, n.text), n.want);
    }
}

// The sample finisher punches two holes on either edge; changed bins name
// their own counts (0x100 to 0x400: two to four on the short edge, 0x1000 to
// 0x4000 on the long edge) or none for an edge.
TEST(PaperQueries, PunchHolesOfTheInstalledFinisher) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    // Position 1 is the top, 2 the left and 3 the right. In portrait the top is the short edge,
    // and in landscape it is the long one. With 0x4277 the short edge reads 0x200, three holes,
    // and the long edge 0x4000, four. 0x377 has no bit from 0x1000 to 0x4000, so every long-edge
    // question answers 0.
    struct Case {
        const char* label;
        const char* punchBits;  // of every bin's papers; null: the sample's
        DWORD finisher;
        SHORT orientation, paper;
        int position, want;
    } cases[] = {
        {"portrait, top", nullptr, 0x10001, 1, 1, 1, 2},
        {"portrait, left: the long edge", nullptr, 0x10001, 1, 1, 2, 2},
        {"portrait, right: the long edge", nullptr, 0x10001, 1, 1, 3, 2},
        {"landscape, left", nullptr, 0x10001, 2, 1, 2, 2},
        {"landscape, top: the long edge", nullptr, 0x10001, 2, 1, 1, 2},
        {"portrait, top: three on the short edge", "0x4277", 0x10001, 1, 1, 1, 3},
        {"portrait, left: four on the long edge", "0x4277", 0x10001, 1, 1, 2, 4},
        {"portrait, left: no such holes", "0x377", 0x10001, 1, 1, 2, 0},
        {"landscape, top: no such holes", "0x377", 0x10001, 2, 1, 1, 0},
        {"paper without punch records", nullptr, 0x10001, 1, 3, 1, 0},
        {"no punch unit", nullptr, 0x20001, 1, 1, 1, 0},
        {"not installed", nullptr, 0, 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The two kinds of printer are built in different branches, so a pointer holds whichever
        // one the case needs until the end of its round.
        std::unique_ptr<test::BoundPrinter> p;
        if (!c.punchBits) {
            p = std::make_unique<test::BoundPrinter>("LX4535.SPC");
        } else {
            // The edit runs over every bin of every finisher, so the result does not depend on
            // which bin the count is read from.
            p = std::make_unique<test::BoundPrinter>("lx4535.json", [&](modelc::Json& m) {
                for (modelc::Json& f : m["finishers"])
                    for (modelc::Json& bin : f["bins"])
                        for (modelc::Json& a : bin["aList"]) a["punchBits"] = c.punchBits;
            });
        }
        InstalledOptionTable options(p->printer(), p->binding());
        // The whole value is written to the entry, not just 1 for installed, because the cases
        // also need to vary its upper half: 0x10001 has a punch unit and 0x20001 has none.
        options.FindEntry(27, 1)->installed = c.finisher;
        DriverDevmode dm = DefaultsOf(*p);
        dm.dm.dmOrientation = c.orientation;
        dm.dm.dmPaperSize = c.paper;
        // With no separate output paper and no layout, the edges follow from the paper and
        // orientation set just above.
        dm.priv.outputPaperSize = 0;
        dm.priv.layoutMode = LAYOUT_NONE;
        EXPECT_EQ(GetPunchHoleCount(p->binding(), &options, &dm, c.position), c.want);
    }
    test::BoundPrinter p("LX4535.SPC");
    EXPECT_EQ(GetPunchHoleCount(p.binding(), nullptr, nullptr, 1), 0);
}

}  // namespace
}  // namespace uispec

namespace uispec {
namespace {

// The output paper is asked first: with the custom flag its private width and length count,
// otherwise the record of its id. Only when it is 0 does the public part decide, by its size
// fields or by its paper id.
TEST(PaperQueries, OutputPaperSize) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    test::BoundPrinter p("LX4535.SPC");
    struct Case {
        const char* label;
        WORD output;
        bool customFlag;
        DWORD fields;
        SHORT width, length;
    } cases[] = {
        {"no output paper, custom public size", 0, false, DM_PAPERWIDTH, 1234, 2345},
        {"no output paper, paper 9", 0, false, 0, 2100, 2970},
        {"custom output paper", 8, true, 0, 1500, 1600},
        {"output paper 8", 8, false, 0, 2970, 4200},
    };
    // All three sizes are filled in for each case, so a result taken from the wrong source gives a
    // wrong number and not a zero. DM_PAPERWIDTH alone is enough here to use both public sides,
    // while GetZoomLimits fails with only one field.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DriverDevmode dm = DefaultsOf(p);
        dm.dm.dmPaperSize = 9;
        dm.dm.dmPaperWidth = 1234;
        dm.dm.dmPaperLength = 2345;
        dm.dm.dmFields = (dm.dm.dmFields & ~(DM_PAPERWIDTH | DM_PAPERLENGTH)) | c.fields;
        dm.priv.outputPaperSize = c.output;
        dm.priv.outputPaperWidth = 1500;
        dm.priv.outputPaperLength = 1600;
        // The whole word is replaced, so no other feature bit from the defaults can influence the
        // result.
        dm.priv.modelFeatures1 = c.customFlag ? kOutputPaperCustomSize : 0;
        SHORT w = 0, l = 0;
        EXPECT_TRUE(GetOutputPaperSize(p.binding(), &dm, &w, &l));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(l, c.length);
    }
    SHORT w, l;
    EXPECT_FALSE(GetOutputPaperSize(p.binding(), nullptr, &w, &l));
}

// Both functions work from their arguments alone, so no model is loaded and the test does not
// depend on the sample files.
TEST(PaperQueries, DuplexIconsAndPageOrderTexts) {
    struct Icon {
        const char* label;
        SHORT orientation;
        WORD layout, pages;
        SHORT duplex;
        BOOL margin;
        SHORT want;
    } icons[] = {
        {"portrait simplex", 1, LAYOUT_NONE, 1, 1, FALSE, 2110},
        {"portrait long edge", 1, LAYOUT_NONE, 1, 2, FALSE, 2111},
        {"portrait short edge", 1, LAYOUT_NONE, 1, 3, FALSE, 2112},
        {"landscape simplex", 2, LAYOUT_NONE, 1, 1, FALSE, 2113},
        {"landscape long edge", 2, LAYOUT_NONE, 1, 2, FALSE, 2114},
        {"landscape short edge", 2, LAYOUT_NONE, 1, 3, FALSE, 2115},
        {"margin, simplex", 1, LAYOUT_NONE, 1, 1, TRUE, 2110},
        {"margin, portrait long edge", 1, LAYOUT_NONE, 1, 2, TRUE, 2116},
        {"margin, portrait short edge", 1, LAYOUT_NONE, 1, 3, TRUE, 2117},
        {"margin, landscape long edge", 2, LAYOUT_NONE, 1, 2, TRUE, 2119},
        {"margin, landscape short edge", 2, LAYOUT_NONE, 1, 3, TRUE, 2118},
        {"booklet turns portrait", 1, LAYOUT_BOOKLET, 1, 2, FALSE, 2114},
        {"2 per sheet turns", 1, LAYOUT_NUP, 2, 3, TRUE, 2118},
        {"6 per sheet turns", 2, LAYOUT_NUP, 6, 2, FALSE, 2111},
        {"8 per sheet turns", 1, LAYOUT_NUP, 8, 1, FALSE, 2113},
        {"4 per sheet keeps", 1, LAYOUT_NUP, 4, 2, FALSE, 2111},
        {"a poster keeps", 1, LAYOUT_POSTER, 2, 2, FALSE, 2111},
        {"an unknown value", 1, LAYOUT_NONE, 1, 4, FALSE, 2110},
        {"zero", 2, LAYOUT_NONE, 1, 0, TRUE, 2110},
    };
    for (const Icon& c : icons) {
        SCOPED_TRACE(c.label);
        // A zeroed DEVMODE is enough, because only the orientation, the layout and the page count
        // are set for these cases.
        DriverDevmode dm{};
        dm.dm.dmOrientation = c.orientation;
        dm.priv.layoutMode = c.layout;
        dm.priv.pagesPerSheet = c.pages;
        EXPECT_EQ(GetDuplexIconId(&dm, c.duplex, c.margin), c.want);
    }
    EXPECT_EQ(GetDuplexIconId(nullptr, 2, FALSE), 2110);

    // Orders 1 and 2 have one text each, whatever the pages and orientation. Orders 0 and 3 have
    // separate texts for portrait and landscape at 2 pages per sheet and a shared one for the
    // larger counts. An order outside 0 to 3 gives 0.
    struct Order {
        SHORT orientation;
        int pages, order;
        UINT want;
    } orders[] = {
        {1, 2, 0, 4608}, {2, 2, 0, 4610}, {1, 2, 1, 4614}, {2, 2, 2, 4615}, {1, 2, 3, 4609},
        {2, 2, 3, 4611}, {1, 4, 0, 4612}, {2, 9, 0, 4612}, {1, 4, 1, 4614}, {1, 16, 2, 4615},
        {2, 4, 3, 4613}, {1, 2, 4, 0},    {1, 4, -1, 0},
    };
    for (const Order& c : orders)
        EXPECT_EQ(GetPageOrderTextId(c.orientation, c.pages, c.order), c.want)
            << "orientation " << c.orientation << " pages " << c.pages << " order " << c.order;
}

}  // namespace
}  // namespace uispec
