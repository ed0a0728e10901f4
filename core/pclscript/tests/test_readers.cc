// Model capability readers against the sample models, edited copies of them
// and the built-in defaults where a record is missing.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "pclscript/model/readers.h"
#include "pclscript/tests/driver_test_util.h"
#include "pclscript/tests/model_variants.h"

namespace pclscript {
namespace {

using test::BareContext;
using test::CompileVariant;
using test::Json;
using test::PrinterSandbox;

// A context of a printer with the given data file and the model's default
// DEVMODE (current layout), adjusted by `edit`.
struct ModelContext {
    // The DEVMODE copy has to come before `edit`, because the copy overwrites the whole of
    // `pdev->devmode` and would wipe out changes made earlier. The source buffer is requested with
    // kPrivateDevmodeSize private bytes, and the copy reads sizeof(DriverDevmode) from it, so the
    // two sizes must stay in step when the layout changes.
    explicit ModelContext(const std::vector<uint8_t>& image,
                          const std::function<void(PrivateDevmode&, DEVMODEW&)>& edit = nullptr)
        : sandbox("", &image), pdev(sandbox.printer()) {
        auto dm = test::DefaultDevmode(image, kPrivateDevmodeSize);
        std::memcpy(&pdev->devmode, dm.data(), sizeof(DriverDevmode));
        if (edit) edit(pdev->devmode.priv, pdev->devmode.dm);
    }
    // Declared before `pdev` on purpose: members are initialised in declaration order and `pdev`
    // is built from `sandbox.printer()`. Destruction runs in reverse, so the context goes away
    // while its printer still exists.
    PrinterSandbox sandbox;
    BareContext pdev;
};

// Gives the bytes of a sample model file exactly as stored, whereas CompileVariant builds an image
// from an edited JSON description.
std::vector<uint8_t> Sample(const char* file) {
    return test::ReadHostFile(std::filesystem::path(DRV_DRIVER_DIR) / file);
}

// The default weights are 74, 155 and 27, which add up to 256. A weight of zero or below counts as
// missing and is derived from a given one by the ratio of the defaults: blue 54 is twice 27, so
// red becomes 2 * 74 = 148 and green 2 * 155 = 310. With nothing usable the defaults themselves
// come out, and a complete set is left unscaled even though 299 + 587 + 114 is 1000.
TEST(GrayWeights, MissingWeightsFilledInProportion) {
    struct Case {
        const char* label;
        int in[3];
        int out[3];
    } cases[] = {
        {"none", {0, 0, 0}, {74, 155, 27}},
        {"only blue", {0, 0, 54}, {148, 310, 54}},
        {"only green", {0, -1, 0}, {74, 155, 27}},
        {"only green given", {0, 310, 0}, {148, 310, 54}},
        {"only red", {148, 0, 0}, {148, 310, 54}},
        {"green and blue", {0, 155, 27}, {74, 155, 27}},
        {"red and blue", {74, 0, 27}, {74, 155, 27}},
        {"red and green", {74, 155, 0}, {74, 155, 27}},
        {"all three as given", {299, 587, 114}, {299, 587, 114}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Local copies, since CompleteGrayWeights takes the three weights by reference and fills
        // them in place.
        int r = c.in[0], g = c.in[1], b = c.in[2];
        CompleteGrayWeights(r, g, b);
        EXPECT_EQ(r, c.out[0]);
        EXPECT_EQ(g, c.out[1]);
        EXPECT_EQ(b, c.out[2]);
    }
}

// Covers the same completion through the context: LoadGrayWeights takes the record from the model,
// and a model without the record ends up with the defaults.
TEST(GrayWeights, FromTheModelOrTheDefaults) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        std::function<void(Json&)> edit;
        SHORT expected[3];
    } cases[] = {
        {"sample model", [](Json&) {}, {299, 587, 114}},
        {"record missing", [](Json& j) { j.erase("grayWeights"); }, {74, 155, 27}},
        {"only blue given",
         [](Json& j) {
             // Zeros stand for missing weights here, so the result must be the same as for the
             // "only blue" row of the previous test.
             j["grayWeights"] = {{"red", 0}, {"green", 0}, {"blue", 54}};
         },
         {148, 310, 54}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto image = CompileVariant("lx4535.json", c.edit);
        ASSERT_FALSE(image.empty());
        ModelContext m(image);
        LoadGrayWeights(m.pdev.get());
        EXPECT_EQ(m.pdev->grayWeightRed, c.expected[0]);
        EXPECT_EQ(m.pdev->grayWeightGreen, c.expected[1]);
        EXPECT_EQ(m.pdev->grayWeightBlue, c.expected[2]);
    }
}

// Builds a 16 x 16 matrix whose maximum is exactly `largest`. Cell 17 holds it and the rest are
// remainders of a division by it, hence always smaller. Zero is handled apart to avoid a division
// by zero and yields a matrix of zeros only.
Json MatrixWithLargest(int largest) {
    Json cells = Json::array();
    for (int i = 0; i < 256; ++i) cells.push_back(i == 17 ? largest : (largest ? i % largest : 0));
    return {{"id", 1}, {"width", 16}, {"height", 16}, {"value", 0}, {"cells", cells}};
}

// The levels follow the base 2 logarithm of the largest cell, rounded up: 64 and 63 both give 6,
// and 255 gives 8. The power of two flag is set for 64 and also for 255, one short of 256, but not
// for 63. A matrix of zeros is treated like an absent one.
TEST(ThresholdMatrix, LevelsFromTheLargestCell) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        std::optional<int> largest;  // none: no matrix in the model
        WORD levels;
        DWORD flags;
        bool builtin;
    } cases[] = {
        {"power of two", 64, 6, kDitherPowerOfTwo, false},
        {"one below", 63, 6, 0, false},
        {"255", 255, 8, kDitherPowerOfTwo, false},
        {"all zero gives the built-in table", 0, 8, 0, true},
        {"no matrix gives the built-in table", std::nullopt, 8, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto image = CompileVariant("lx4535.json", [&](Json& j) {
            if (c.largest) {
                // Replaces the whole list, so the matrix made here, with id 1, is the sole one the
                // reader can find.
                j["ditherMatrices"] = Json::array({MatrixWithLargest(*c.largest)});
            } else {
                j.erase("ditherMatrices");
            }
        });
        ASSERT_FALSE(image.empty());
        ModelContext m(image);
        LoadDitherMatrix(m.pdev.get(), 1);
        ASSERT_NE(m.pdev->ditherMatrix, nullptr);
        // Compares addresses, not contents: the fallback has to point at the shared built-in table
        // itself. The size checks below hold for that table too, as it is also 16 x 16.
        EXPECT_EQ(m.pdev->ditherMatrix == kBuiltinDitherMatrix, c.builtin);
        EXPECT_EQ(m.pdev->ditherWidth, 16);
        EXPECT_EQ(m.pdev->ditherHeight, 16);
        EXPECT_EQ(m.pdev->ditherLevels, c.levels);
        EXPECT_EQ(m.pdev->ditherFlags, c.flags);
        // Mode 0 clears what it does not find.
        LoadDitherMatrix(m.pdev.get(), 0);
        // In the other rows the model does have a matrix, and what mode 0 leaves in the context
        // then is not checked.
        if (c.builtin) {
            EXPECT_EQ(m.pdev->ditherMatrix, nullptr);
        }
    }
}

// Uses mode 0, which has no built-in fallback, so a non-null matrix proves that it was found in
// the model by way of the halftone settings.
TEST(ThresholdMatrix, HalftonePathTakesTheHalftoneMatrixAndFlags) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    auto image = CompileVariant("lx4535.json", [](Json& j) {
        j["ditherMatrices"] = Json::array({MatrixWithLargest(255)});
        j["halftone"]["modes"][0]["modeFlags"] = "0x31";  // bit 0, bit 4 and bit 5
    });
    ASSERT_FALSE(image.empty());
    ModelContext m(image, [](PrivateDevmode& p, DEVMODEW&) {
        p.modelFeatures2 |= MF2_HALFTONE;
        p.halftone = 1;
        p.printQualityMode = 2;
    });
    LoadDitherMatrix(m.pdev.get(), 0);
    ASSERT_NE(m.pdev->ditherMatrix, nullptr);
    EXPECT_EQ(m.pdev->ditherLevels, 8);
    // The power of two flag comes from the largest cell, 255; the other three accompany the mode
    // flags 0x31 set in the model above.
    EXPECT_EQ(m.pdev->ditherFlags,
              kDitherPowerOfTwo | kDitherGray4 | kDitherHostImages | kDitherPaletteAsColor);
}

// Mode 1 falls back to the built-in curve when the model has no byte table, while mode 0 resets
// the pointer to null. The order of the last two loads matters: the built-in curve is already in
// place when mode 0 runs, so the null shows that it was cleared.
TEST(ToneCurve, ModelTableOrBuiltinCurve) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const Json description = test::LoadDescription("lx4535.json");
    {
        ModelContext m(Sample("LX4535.SPC"));
        LoadToneCurve(m.pdev.get(), 1);
        ASSERT_NE(m.pdev->toneCurve, nullptr);
        const Json& table = description["byteTables"][0]["table"];
        // ASSERT rather than EXPECT, so a wrong table stops at its first differing index instead
        // of reporting up to 256 failures.
        for (int i = 0; i < 256; ++i) ASSERT_EQ(m.pdev->toneCurve[i], table[i].get<int>()) << i;
    }
    auto image = CompileVariant("lx4535.json", [](Json& j) { j.erase("byteTables"); });
    ModelContext m(image);
    LoadToneCurve(m.pdev.get(), 1);
    EXPECT_EQ(m.pdev->toneCurve, kBuiltinToneCurve);
    LoadToneCurve(m.pdev.get(), 0);
    EXPECT_EQ(m.pdev->toneCurve, nullptr);
}

TEST(PaperGeometry, ModelRecordsCustomSizesAndFallbacks) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    // The custom size is A4 in 0.1 mm. Papers 256 and 500 take their size from these two fields;
    // letter, paper 1, takes it from the model and ignores them.
    ModelContext m(Sample("LX4535.SPC"), [](PrivateDevmode&, DEVMODEW& dm) {
        dm.dmPaperWidth = 2100;
        dm.dmPaperLength = 2970;
    });
    // The printable size is the paper size less the margin on both sides, so at 600 dpi 4961 - 2 *
    // 100 = 4761. The metric size is that area in 0.1 mm: 4761 * 254 / 600 is about 2015. The 1200
    // dpi values are exactly double those at 600, and the 300 dpi ones are half, rounded down:
    // 7017 becomes 3508. Landscape swaps width and length in each pair. Paper 500 is reported back
    // under the id 256.
    struct Case {
        const char* label;
        WORD paper, orientation, resolution;
        LONG expected[8];  // metric w/l, printable w/l, margins, paper w/l
        WORD paperId;
    } cases[] = {
        {"custom at 600", 256, 1, 600, {2015, 2886, 4761, 6817, 100, 100, 4961, 7017}, 256},
        {"custom landscape", 256, 2, 600, {2886, 2015, 6817, 4761, 100, 100, 7017, 4961}, 256},
        // Lengths in 0.1 mm stay as they are at every resolution.
        {"user paper at 300", 500, 1, 300, {2015, 2886, 2380, 3408, 50, 50, 2480, 3508}, 256},
        {"custom at 1200", 256, 1, 1200, {2015, 2886, 9522, 13634, 200, 200, 9922, 14034}, 256},
        {"letter from the model", 1, 1, 600, {2074, 2709, 4900, 6400, 100, 100, 5100, 6600}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PaperGeometry g{};
        WORD code = 0;
        ASSERT_TRUE(GetDevicePaperGeometry(m.pdev.get(), c.paper, c.orientation, c.resolution, &g,
                                           &code, nullptr));
        const LONG got[8] = {g.printableWidthMetric, g.printableLengthMetric,
                             g.printableWidth,       g.printableLength,
                             g.marginLeft,           g.marginTop,
                             g.paperWidth,           g.paperLength};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], c.expected[i]) << "value " << i;
        EXPECT_EQ(g.paperId, c.paperId);
    }
    PaperGeometry g{};
    // ReadPaperGeometry reports an id it cannot resolve by returning false and does not substitute
    // another paper.
    EXPECT_FALSE(ReadPaperGeometry(m.pdev.get(), 0, 1, &g, nullptr, nullptr));
    EXPECT_FALSE(ReadPaperGeometry(m.pdev.get(), 456, 1, &g, nullptr, nullptr));
}

TEST(PaperGeometry, PaperWithoutRecordFallsBackToTheLocalesDefault) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    // Paper 5 is taken out of the model; A4 (9) is the metric default.
    auto image = CompileVariant("lx4535.json", [](Json& j) {
        auto& papers = j["paperSizes"]["papers"];
        for (size_t i = 0; i < papers.size(); ++i)
            if (papers[i]["id"] == 5) papers.erase(i);
    });
    ASSERT_FALSE(image.empty());
    for (bool metric : {true, false}) {
        SCOPED_TRACE(metric ? "metric" : "not metric");
        // The unit flags decide the substitute: 3 selects A4, paper 9, and 0 selects letter, paper
        // 1.
        ModelContext m(image, [&](PrivateDevmode& p, DEVMODEW&) { p.unitFlags = metric ? 3 : 0; });
        PaperGeometry g{};
        WORD code = 0;
        ASSERT_TRUE(GetDevicePaperGeometry(m.pdev.get(), 5, 1, 600, &g, &code, nullptr));
        EXPECT_EQ(g.paperId, metric ? 9 : 1);
        // The code is 256 whichever substitute was taken, so the paper actually used has to be
        // read from `paperId`.
        EXPECT_EQ(code, 256);
    }
}

TEST(Sources, ForPaperAndMedia) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    // Copies the list into a vector and releases it, because the caller owns the block and must
    // free it with GlobalFree. The pointer starts as null, so an empty answer without a block
    // gives an empty vector and nothing to free.
    auto listOf = [](PdevContext* pdev, WORD paper, WORD media) {
        WORD* list = nullptr;
        const DWORD n = GetSourcesForPaperAndMedia(pdev, paper, media, &list);
        std::vector<WORD> out(list, list + n);
        if (list) GlobalFree(list);
        return out;
    };
    {
        auto image = CompileVariant("lx4535.json", [](Json& j) {
            for (auto& p : j["paperSizes"]["papers"])
                if (p["id"] == 9) p["sources"] = {1, 2, 3};
            for (auto& md : j["mediaTypes"]["media"])
                if (md["id"] == 257) md["sources"] = {2, 3, 4};
        });
        ModelContext m(image, [](PrivateDevmode& p, DEVMODEW&) { p.trayCount = 3; });
        // A source must be listed by both the paper and the media: {1, 2, 3} and {2, 3, 4} share 2
        // and 3. Media 0 gives an empty list, not all the sources of the paper.
        EXPECT_EQ(listOf(m.pdev.get(), 9, 257), (std::vector<WORD>{2, 3}));
        EXPECT_TRUE(listOf(m.pdev.get(), 9, 0).empty());
    }
    // The sample model: sources of trays that are not installed are left out.
    const Json d = test::LoadDescription("lx4535.json");
    // Source 258 appears once one tray is installed, and 259 and 260 are there with three. The
    // comparison includes the order, in which 7 comes before 4, so the list is not sorted by id.
    struct Case {
        WORD trays;
        std::vector<WORD> expected;
    } cases[] = {{0, {7, 4, 257}}, {1, {7, 4, 257, 258}}, {3, {7, 4, 257, 258, 259, 260}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trays);
        ModelContext m(Sample("LX4535.SPC"),
                       [&](PrivateDevmode& p, DEVMODEW&) { p.trayCount = c.trays; });
        EXPECT_EQ(listOf(m.pdev.get(), 9, 257), c.expected);
    }
}

// Source 7 resolves although this context installs no trays explicitly, and 258 is one of the
// sources that the previous test ties to the tray count. An unknown id returns false.
TEST(SourceRecord, StandardThenOptionalTrays) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    ModelContext m(Sample("LX4535.SPC"));
    InfoNameRecord rec{};
    ASSERT_TRUE(GetSourceRecord(m.pdev.get(), 7, &rec));
    EXPECT_STREQ(rec.name, "AUTOSELECT");
    ASSERT_TRUE(GetSourceRecord(m.pdev.get(), 258, &rec));
    EXPECT_STREQ(rec.name, "TRAY2");
    EXPECT_FALSE(GetSourceRecord(m.pdev.get(), 999, &rec));
}

// A graphics mode of 0 forces depth 1 even on the colour model. In raster mode the colour model
// gives 24 and the mono model 1. The two mono rows differ just in the halftone, 2 against 1, and
// that alone switches flag 18.
TEST(RasterDecisions, BandDepthAndFlag18) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        const char* file;
        WORD graphicsMode;
        WORD halftone;
        DWORD depth;
        DWORD flag18;
    } cases[] = {
        {"vector setting", "LXC4530.SPC", 0, 1, 1, 0},
        {"colour model, raster", "LXC4530.SPC", 1, 1, 24, 0},
        {"mono model, raster", "LX4535.SPC", 1, 2, 1, 1},
        {"mono model, halftone without bit 18", "LX4535.SPC", 1, 1, 1, 0},
        {"halftone missing: the print mode decides", "LXC4530.SPC", 1, 9, 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelContext m(Sample(c.file), [&](PrivateDevmode& p, DEVMODEW&) {
            p.modelFeatures2 |= MF2_GRAPHICS_MODE;
            p.graphicsMode = c.graphicsMode;
            p.halftone = c.halftone;
            // Needed by the last row: no halftone 9 is found there, so the depth comes from this
            // print mode instead.
            p.printQualityMode = 2;
        });
        EXPECT_EQ(GetRasterBandDepth(m.pdev.get()), c.depth);
        EXPECT_EQ(TestRasterFlag18(m.pdev.get()), c.flag18);
    }
}

}  // namespace
}  // namespace pclscript

namespace pclscript {
namespace {

// Each question loads the libraries it needs and must release them again, on failure as well as on
// success. The faults simulate a missing export and a missing library, and both must end in a null
// block and a count of 0.
TEST(ModelQuestions, ThroughTheUiLibraryFreedAfterEachQuestion) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    PrinterSandbox sandbox("LX4535.SPC");
    // The caller owns this image and frees it at the end of the test; the cases only borrow it.
    ModelSpecFile* image = ReadDriverDataFile(sandbox.printer());
    ASSERT_NE(image, nullptr);
    struct Case {
        const char* label;
        ModelSpecFile* image;
        std::function<void()> fault;
        bool answered;
    } cases[] = {
        {"with the context's image", image, [] {}, true},
        {"reading the data file itself", nullptr, [] {}, true},
        {"UI export missing", image,
         [] { winplat::test::HideExport("R4KTUI36.DLL", "uiGetMyPrinterInfo"); }, false},
        {"model library missing", image, [] { winplat::test::HideModule("R4KTSPA6.DLL"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.fault();
        // Starts at a value that no case expects, so a failing call that leaves the count
        // untouched is noticed.
        DWORD count = 99;
        void* block =
            GetModelInfo(c.image, sandbox.printer(), nullptr, MI_MODEL_NAME, 0, 1, &count);
        EXPECT_EQ(block != nullptr, c.answered);
        EXPECT_EQ(count, c.answered ? 1u : 0u);
        if (block) {
            EXPECT_STREQ(
                static_cast<const char*>(block),
                test::LoadDescription("lx4535.json")["modelName"].get<std::string>().c_str());
            GlobalFree(block);
        }
        // A null handle means the module is no longer loaded, which shows that GetModelInfo
        // balanced its own loads.
        EXPECT_EQ(GetModuleHandleW(u"R4KTUI36.DLL"), nullptr);
        EXPECT_EQ(GetModuleHandleW(u"R4KTSPA6.DLL"), nullptr);
        // Faults stay in force until reset, so leaving this out would carry a hidden export or
        // module into the next case and the calls after the loop.
        winplat::test::ResetFaults();
    }
    DWORD count = 5;
    // An image alone is not enough: without a printer there is no answer, and the count drops from
    // 5 to 0.
    EXPECT_EQ(GetModelInfo(image, nullptr, nullptr, MI_MODEL_NAME, 0, 1, &count), nullptr);
    EXPECT_EQ(count, 0u);
    // The UI library does not answer the tray and paper list.
    HMODULE ui = LoadDriverModule(sandbox.printer(), image, kUiLibrary);
    HMODULE md = LoadDriverModule(sandbox.printer(), image, kModelLibrary);
    // Here the caller loads both libraries and passes the handles in, so it also has to free them,
    // unlike with GetModelInfo.
    EXPECT_EQ(GetTrayPaperList(sandbox.printer(), ui, md, image, &count), nullptr);
    EXPECT_EQ(count, 0u);
    FreeLibrary(ui);
    FreeLibrary(md);
    GlobalFree(image);
}

}  // namespace
}  // namespace pclscript
