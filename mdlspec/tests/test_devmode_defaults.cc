// The model's default DEVMODE (mdReviseDevmode type 1): the sample models
// against their readable descriptions, hand-built images for the fall-backs
// and the rules of single records, both private layouts.
#include <functional>

#include <nlohmann/json.hpp>

#include "mdlspec/tests/deliverable.h"
#include "mdlspec/tests/sample_models.h"
#include "mdlspec/tests/test_devmode_util.h"

namespace mdlspec::test {
namespace {

using winplat::test::ScopedSandbox;

// Feature bits that the defaults set whatever the model says. A header-only image yields exactly
// these three masks; sample models may add bits of their own, so their test compares only the
// masked part.
constexpr DWORD kAlwaysMf1 = MF1_ALWAYS_400 | MF1_ALWAYS_800 | MF1_ALWAYS_2000 | MF1_COPY_CONTROL;
constexpr DWORD kAlwaysMf2 = MF2_ALWAYS_800 | MF2_ALWAYS_100000 | MF2_ALWAYS_4000000;
constexpr DWORD kAlwaysMf3 = MF3_ALWAYS_1 | MF3_AUX_OPTION;

// Runs the type 1 revision with a null second argument; an empty vector stands for a null image.
// dmSize and dmDriverExtra must be set in the buffer beforehand, because the call takes the layout
// from them.
DWORD Defaults(const std::vector<uint8_t>& img, DevmodeBuf& b) {
    return ReviseDevmodeEntry(img.empty() ? nullptr : AsImage(img), nullptr, b.pub(),
                              kReviseDefaults);
}

// An image with only the header: every model question is unanswered.
std::vector<uint8_t> EmptyImage() {
    return ImageBuilder(303).Build();
}

// The descriptions may hold a number as a JSON number or as text. Base 0 lets stoul go by the
// prefix, so the text 0x10 is 16 and 10 is ten. Text that is no number throws and fails the test.
uint32_t Number(const Json& v) {
    if (v.is_string()) return static_cast<uint32_t>(std::stoul(v.get<std::string>(), nullptr, 0));
    return v.get<uint32_t>();
}

// The size stamp of the defaults follows the build target; the x86 answer
// is asked here too.
TEST(DevmodeDefaults, SizeStampByTarget) {
    EXPECT_EQ(DevmodeSizeStampFor(drv::Target::kX64), 1280u);
    EXPECT_EQ(DevmodeSizeStampFor(drv::Target::kX86), 1024u);
    EXPECT_EQ(kDevmodeSizeStamp, DevmodeSizeStampFor(drv::kBuildTarget));
}

// The codes sit on both sides of each switch: 50 to 59 and 500 to 599 are not metric, while their
// neighbours 49, 60, 499 and 600 are. 1000 is metric although 1 is not, so the whole number
// matters and not its first digit.
TEST(DevmodeDefaults, MetricRuleByCountry) {
    ScopedSandbox sandbox;
    const struct {
        const char* country;
        int metric;
    } cases[] = {{"1", 0},   {"2", 0},   {"7", 1},   {"33", 1},  {"49", 1},  {"50", 0},
                 {"55", 0},  {"59", 0},  {"60", 1},  {"81", 1},  {"499", 1}, {"500", 0},
                 {"550", 0}, {"599", 0}, {"600", 1}, {"1000", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.country);
        SetCountry(c.country);
        EXPECT_EQ(c.metric, IsMetricLocale());
    }
    // A country code that cannot be read counts as not metric.
    SetCountry("49");
    // 49 answers 1 in the table above, so a 0 here can only come from the failed allocation.
    winplat::test::FailAllocations(0, 1);
    EXPECT_EQ(0, IsMetricLocale());
}

// Checks each sample image against its JSON description, for both private layouts and five country
// codes. 1, 55 and 550 select the non-metric defaults, 49 and 600 the metric ones.
TEST(DevmodeDefaults, SampleModelsAgainstTheirDescriptions) {
    ScopedSandbox sandbox;
    FOR_EACH_MODEL(s) {
        SCOPED_TRACE(s.description);
        const Json& j = s.json;
        const uint32_t mode = Number(j["printModes"]["default"]);
        // If no listed mode has the default id, x and y stay 0 and the resolution checks below
        // compare with 0.
        uint32_t x = 0, y = 0;
        for (const Json& m : j["printModes"]["modes"]) {
            if (Number(m["id"]) == mode) {
                x = Number(m["xDpi"]);
                y = Number(m["yDpi"]);
            }
        }
        for (WORD extra : {kPrivateDevmodeSize, kLegacyPrivateDevmodeSize}) {
            for (const char* country : {"1", "49", "55", "550", "600"}) {
                SCOPED_TRACE("layout " + std::to_string(extra) + " country " + country);
                SetCountry(country);
                // Asks the same function the expected values depend on; MetricRuleByCountry checks
                // its answers against fixed ones.
                const bool metric = IsMetricLocale() != 0;
                DevmodeBuf b(extra);
                ASSERT_EQ(0u, Defaults(s.image, b));
                const DEVMODEA* d = b.pub();
                EXPECT_STREQ("Test Printer", reinterpret_cast<const char*>(d->dmDeviceName));
                EXPECT_EQ(kPublicDevmodeSizeA, d->dmSize);
                EXPECT_EQ(extra, d->dmDriverExtra);
                EXPECT_EQ(Number(j["paperSizes"][metric ? "defaultMetric" : "defaultOther"]),
                          static_cast<uint32_t>(d->dmPaperSize));
                EXPECT_EQ(Number(j["paperSources"]["default"]),
                          static_cast<uint32_t>(d->dmDefaultSource));
                EXPECT_EQ(Number(j["mediaTypes"]["default"]), d->dmMediaType);
                // dmColor uses 2 for colour and 1 for monochrome, while the description stores a
                // plain flag.
                EXPECT_EQ(Number(j["color"]["color"]) ? 2 : 1, d->dmColor);
                EXPECT_EQ(1, d->dmOrientation);
                EXPECT_EQ(1, d->dmCopies);
                EXPECT_EQ(100, d->dmScale);
                EXPECT_EQ(1, d->dmDuplex);
                EXPECT_EQ(DMTT_DOWNLOAD, d->dmTTOption);
                EXPECT_EQ(DMDITHER_NONE, d->dmDitherType);
                EXPECT_EQ(x, static_cast<uint32_t>(d->dmPrintQuality));
                EXPECT_EQ(y, static_cast<uint32_t>(d->dmYResolution));
                // dmLogPixels repeats the horizontal resolution, which matters for modes where x
                // and y differ.
                EXPECT_EQ(static_cast<WORD>(d->dmPrintQuality), d->dmLogPixels);
                DWORD fields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE |
                               DM_PRINTQUALITY | DM_COLOR | DM_DUPLEX | DM_TTOPTION | DM_ICMMETHOD |
                               DM_ICMINTENT | DM_MEDIATYPE;
                // The shorter layout drops the vertical resolution bit when both directions agree:
                // 600 by 600 leaves it out, 1200 by 600 keeps it. dmYResolution itself is filled
                // in either way.
                if (!(extra == kLegacyPrivateDevmodeSize && x == y)) fields |= DM_YRESOLUTION;
                // DM_COLLATE is masked out because it may be set or clear here; the remaining bits
                // must match exactly.
                EXPECT_EQ(fields, d->dmFields & ~static_cast<DWORD>(DM_COLLATE));

                const PrivateDevmode* p = b.priv();
                EXPECT_EQ(0, std::memcmp(p->signature, "DRQV", 4));
                EXPECT_EQ(kDevmodeSizeStamp, p->devmodeSize);
                EXPECT_EQ(metric ? 3 : 0, p->unitFlags);
                // Modes 1, 3 and 4 are kept and any other default, such as 5, becomes 2. The
                // resolution checked above still comes from the real default mode.
                EXPECT_EQ(mode == 1 || mode == 3 || mode == 4 ? mode : 2u, p->printQualityMode);
                EXPECT_EQ(kAlwaysMf1, p->modelFeatures1 & kAlwaysMf1);
                EXPECT_EQ(kAlwaysMf2, p->modelFeatures2 & kAlwaysMf2);
                EXPECT_EQ(kAlwaysMf3, p->modelFeatures3 & kAlwaysMf3);
                EXPECT_EQ(0u, p->modelFeatures4);
                const Json& blank = j["blankPages"];
                // Bit 0 says whether the model offers the choice. Models without it are not
                // checked here; RulesOfSingleRecords has a case for that.
                if (Number(blank["flags"]) & 1) {
                    EXPECT_TRUE(p->modelFeatures1 & MF1_BLANK_PAGES);
                    // The record's default word 2 prints blank pages.
                    EXPECT_EQ(2, Number(blank["default"]));
                    EXPECT_EQ(0, p->skipBlankPages);
                }
                EXPECT_EQ(static_cast<WORD>(d->dmPrintQuality), p->lengthResolution);
                EXPECT_EQ(static_cast<WORD>(d->dmPrintQuality), p->baseResolution);
                // The 908-byte layout leaves the fields it does not have untouched.
                if (extra == kLegacyPrivateDevmodeSize) {
                    EXPECT_EQ(0, p->nupMixedOrientation);
                    EXPECT_EQ(0, p->bookletMixedOrientation);
                    EXPECT_EQ(0, p->contrast);
                    // These two job types have no bits of their own in the shorter layout;
                    // JobTypesGatedByTheUnitMask shows them using the mailbox bits instead.
                    EXPECT_EQ(0u, p->modelFeatures1 &
                                      (MF1_JOB_MEMORY_PRINT | MF1_JOB_CONFIDENTIAL_PRINT));
                }
            }
        }
    }
}

// Without resolution records both directions become 600 and the mode becomes 2. dmYResolution is
// filled in, yet its field bit stays clear even in the full layout, which sets it for the sample
// models.
TEST(DevmodeDefaults, ResolutionFallsBackTo600WithoutResolutionRecords) {
    ScopedSandbox sandbox;
    const std::vector<uint8_t> img = EmptyImage();
    for (WORD extra : {kPrivateDevmodeSize, kLegacyPrivateDevmodeSize}) {
        SCOPED_TRACE(extra);
        DevmodeBuf b(extra);
        ASSERT_EQ(0u, Defaults(img, b));
        EXPECT_EQ(600, b.pub()->dmPrintQuality);
        EXPECT_EQ(600, b.pub()->dmYResolution);
        EXPECT_EQ(2, b.priv()->printQualityMode);
        EXPECT_TRUE(b.pub()->dmFields & DM_PRINTQUALITY);
        EXPECT_FALSE(b.pub()->dmFields & DM_YRESOLUTION);
        // No default paper or source in the model: letter from automatic selection.
        EXPECT_EQ(1, b.pub()->dmPaperSize);
        EXPECT_EQ(7, b.pub()->dmDefaultSource);
        // The model names no media type, so the bit that announces one stays clear.
        EXPECT_FALSE(b.pub()->dmFields & DM_MEDIATYPE);
    }
}

// The image answers nothing, so what the buffer holds afterwards are the constants the defaults
// bring along themselves.
TEST(DevmodeDefaults, CapabilityWordsAlwaysSetAndConstantPrivateDefaults) {
    ScopedSandbox sandbox;
    SetCountry("1");
    const std::vector<uint8_t> img = EmptyImage();
    for (WORD extra : {kPrivateDevmodeSize, kLegacyPrivateDevmodeSize}) {
        SCOPED_TRACE(extra);
        DevmodeBuf b(extra);
        // Fills everything from dmFields on with junk, so a field the call forgets shows up as
        // 0xAB instead of passing for 0. The bytes before it are spared because dmSize and
        // dmDriverExtra lie there and tell the call the layout.
        std::memset(b.bytes() + offsetof(DEVMODEA, dmFields), 0xAB,
                    b.size() - offsetof(DEVMODEA, dmFields));
        ASSERT_EQ(0u, Defaults(img, b));
        const PrivateDevmode* p = b.priv();
        // Compared for equality and not through a mask, since any further bit would claim a
        // feature this image does not have.
        EXPECT_EQ(kAlwaysMf1, p->modelFeatures1);
        EXPECT_EQ(kAlwaysMf2, p->modelFeatures2);
        EXPECT_EQ(kAlwaysMf3, p->modelFeatures3);
        EXPECT_EQ(0u, p->modelFeatures4);
        EXPECT_EQ(0u, p->modelFeatures5);
        // The values are copied while the table is built, so it must come after the Defaults call.
        // optionListIndex is read through legacy() for the shorter layout. unitFlags is 0 because
        // the country is 1; a metric country gives 3. The 7 in firstPageSource matches the source
        // that the public part falls back to.
        const struct {
            const char* name;
            int value;
            int expected;
        } rows[] = {
            {"duplexType", p->duplexType, 1},
            {"duplexReserved", p->duplexReserved, 1},
            {"reserved3", p->reserved3, -1},
            {"trueTypeMode", p->trueTypeMode, 10},
            {"pagesPerSheet", p->pagesPerSheet, 2},
            {"borderStyle", p->borderStyle, 1},
            {"borderWidth", p->borderWidth, 1},
            {"bookletBinding", p->bookletBinding, 1},
            {"bookletGutter", p->bookletGutter, 0},
            {"zoomPercent", p->zoomPercent, 100},
            {"zoomPosition", p->zoomPosition, 4},
            {"posterColumns", p->posterColumns, 2},
            {"posterRows", p->posterRows, 2},
            {"posterOverlap", p->posterOverlap, 0},
            {"optionListIndex",
             extra == kPrivateDevmodeSize ? p->optionListIndex : b.legacy()->optionListIndex, 1},
            {"lengthResolution", p->lengthResolution, 600},
            {"baseResolution", p->baseResolution, 600},
            {"skipBlankPages", p->skipBlankPages, 0},
            {"colorMode", p->colorMode, 0},
            {"layoutMode", p->layoutMode, 0},
            {"unitFlags", p->unitFlags, 0},
            {"jobType", p->jobType, 0},
            {"firstPageSource", p->firstPageSource, 7},
            {"eventFlags", int(p->eventFlags), 0},
        };
        for (const auto& r : rows) {
            SCOPED_TRACE(r.name);
            EXPECT_EQ(r.expected, r.value);
        }
        // Text fields and every field without a default are zero.
        EXPECT_EQ(0, p->deptCode[0]);
        EXPECT_EQ(0, p->watermark.text[0]);
        EXPECT_EQ(0u, p->overlayFlags);
        // Nothing past the private part was written.
        EXPECT_EQ(0u, b.bytes()[b.size()] | b.bytes()[b.size() + 1]);
    }
}

// Section offset of a fixed block in a compiled image.
uint32_t SectionOf(const std::vector<uint8_t>& img, WORD id) {
    // The header keeps the offset of the directory at +12. The directory has one 4-byte section
    // offset per id, counted from id 1, so id 7 is found at +24 and id 0 must not be asked for. A
    // result of 0 means the image has no such section.
    const uint32_t dir = Get32(img, 12);
    return Get32(img, dir + 4 * (id - 1));
}
// Stores the low byte first whatever the byte order of the host: 0x10 becomes 10 00 00 00. The
// four bytes must already exist in img, because nothing is appended.
void Put32(std::vector<uint8_t>& img, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) img[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Each of these blocks starts with a flag word and a unit mask. A mask of 0 sets no condition;
// with any other mask, the model must have one of the named units before the job type is offered.
TEST(DevmodeDefaults, JobTypesGatedByTheUnitMask) {
    ScopedSandbox sandbox;
    // Without any unit in the model, only an empty mask offers the job type.
    for (uint32_t mask : {0u, 0x1u, 0x2u}) {
        ImageBuilder ib(303);
        // The three blocks share one mask, so the job types appear or vanish together and the
        // single value offered covers them.
        ib.Section(MI_JOB_MEMORY_PRINT, Bytes().u32s({1, mask}));
        ib.Section(MI_JOB_CONFIDENTIAL_PRINT, Bytes().u32s({1, mask}));
        ib.Section(MI_JOB_MAILBOX, Bytes().u32s({1, mask}));
        const std::vector<uint8_t> img = ib.Build();
        for (WORD extra : {kPrivateDevmodeSize, kLegacyPrivateDevmodeSize}) {
            SCOPED_TRACE("mask " + std::to_string(mask) + " layout " + std::to_string(extra));
            DevmodeBuf b(extra);
            ASSERT_EQ(0u, Defaults(img, b));
            const DWORD mf1 = b.priv()->modelFeatures1;
            const bool offered = mask == 0;
            if (extra == kPrivateDevmodeSize) {
                EXPECT_EQ(offered, (mf1 & MF1_JOB_MEMORY_PRINT) != 0);
                EXPECT_EQ(offered, (mf1 & MF1_JOB_CONFIDENTIAL_PRINT) != 0);
                EXPECT_EQ(offered, (mf1 & MF1_JOB_MAILBOX) != 0);
                // No block in this image asks for the secure mailbox, so its bit must stay clear
                // here. The shorter layout reuses that same bit for another job type.
                EXPECT_FALSE(mf1 & MF1_JOB_SECURE_MAILBOX);
            } else {
                // Memory and confidential print use the mailbox bits.
                EXPECT_EQ(offered, (mf1 & MF1_JOB_MAILBOX) != 0);
                EXPECT_EQ(offered, (mf1 & MF1_JOB_SECURE_MAILBOX) != 0);
                EXPECT_FALSE(mf1 & (MF1_JOB_MEMORY_PRINT | MF1_JOB_CONFIDENTIAL_PRINT));
            }
        }
    }
    // A sample model with its units: a mask that names one of them offers the
    // job type, a mask naming none does not.
    FOR_EACH_MODEL(s) {
        // 0 means the model has no such block, and patching at offset 0 would overwrite the image
        // header.
        if (SectionOf(s.image, MI_JOB_MEMORY_PRINT) == 0) continue;
        // 0xF names the lowest four units, of which a sample must have at least one. 0x10 names
        // only the fifth, which it must not have.
        for (uint32_t mask : {0u, 0xFu, 0x10u}) {
            SCOPED_TRACE(s.description + " mask " + std::to_string(mask));
            // Each mask gets a fresh copy, so a patch never carries over into the next round.
            std::vector<uint8_t> img = s.image;
            const uint32_t sec = SectionOf(img, MI_JOB_MEMORY_PRINT);
            Put32(img, sec, 1);
            Put32(img, sec + 4, mask);
            DevmodeBuf b;
            ASSERT_EQ(0u, Defaults(img, b));
            EXPECT_EQ(mask != 0x10u, (b.priv()->modelFeatures1 & MF1_JOB_MEMORY_PRINT) != 0);
        }
    }
}

// Each case builds an image from the header and the listed blocks alone, so the check sees what
// those records change on top of the constant defaults. There are no resolution records, so the
// resolution is 600, and the expected lengths rely on that.
TEST(DevmodeDefaults, RulesOfSingleRecords) {
    ScopedSandbox sandbox;
    struct Case {
        const char* label;
        bool metric;
        uint16_t format;
        std::vector<std::pair<WORD, Bytes>> sections;
        std::function<void(const PrivateDevmode&)> check;
    };
    // The poster block gives its overlap as two fractions of an inch. Without metric units 20/100
    // applies, 600 * 20 / 100 = 120 dots; with them 50/254 applies, 600 * 50 / 254 = 118.1, kept
    // as 118. The blank page rows try the default words 0, 1, 2 and 4 to show that none of them
    // turns skipping on.
    const std::vector<Case> cases = {
        {"nup style and width",
         false,
         303,
         {{MI_NUP, Bytes().u32s({1, 4, 3})}},
         [](const PrivateDevmode& p) {
             EXPECT_TRUE(p.modelFeatures2 & MF2_NUP);
             // The second word of the block gives the style and the third the width.
             EXPECT_EQ(4, p.borderStyle);
             EXPECT_EQ(3, p.borderWidth);
         }},
        {"nup style out of range keeps 1",
         false,
         303,
         {{MI_NUP, Bytes().u32s({1, 6, 0})}},
         [](const PrivateDevmode& p) {
             // Each value falls back on its own: style 6 is out of range, and a width of 0 is
             // replaced by 1 as well.
             EXPECT_EQ(1, p.borderStyle);
             EXPECT_EQ(1, p.borderWidth);
         }},
        {"booklet half an inch",
         false,
         267,
         {{MI_BOOKLET, Bytes().u32s({1, 0, 0, 0})}},
         [](const PrivateDevmode& p) {
             EXPECT_TRUE(p.modelFeatures2 & MF2_BOOKLET);
             // Half of the 600 dots per inch that the model falls back to. The words after the
             // flag are 0, so the half inch does not come from the block.
             EXPECT_EQ(300, p.bookletGutter);
         }},
        {"poster overlap in inches",
         false,
         303,
         {{MI_POSTER, Bytes().u32s({1, 20, 100, 50, 254})}},
         [](const PrivateDevmode& p) { EXPECT_EQ(120, p.posterOverlap); }},
        {"poster overlap in millimetres",
         true,
         303,
         {{MI_POSTER, Bytes().u32s({1, 20, 100, 50, 254})}},
         [](const PrivateDevmode& p) { EXPECT_EQ(118, p.posterOverlap); }},
        {"zoom position",
         false,
         303,
         {{MI_ZOOM, Bytes().u32s({1, 25, 400, 7})}},
         [](const PrivateDevmode& p) {
             EXPECT_TRUE(p.modelFeatures2 & MF2_ZOOM);
             // Comes from the last word of the block and replaces the constant default of 4.
             EXPECT_EQ(7, p.zoomPosition);
         }},
        {"blank pages: default word 2 prints",
         false,
         303,
         {{MI_BLANK_PAGES, Bytes().u32s({1, 2})}},
         [](const PrivateDevmode& p) {
             EXPECT_TRUE(p.modelFeatures1 & MF1_BLANK_PAGES);
             // 0 is also the constant default, so it is the feature bit above that shows the block
             // was read.
             EXPECT_EQ(0, p.skipBlankPages);
         }},
        {"blank pages: default word 1 prints",
         false,
         303,
         {{MI_BLANK_PAGES, Bytes().u32s({1, 1})}},
         [](const PrivateDevmode& p) { EXPECT_EQ(0, p.skipBlankPages); }},
        {"blank pages: default word 0 prints",
         false,
         303,
         {{MI_BLANK_PAGES, Bytes().u32s({1, 0})}},
         [](const PrivateDevmode& p) { EXPECT_EQ(0, p.skipBlankPages); }},
        {"blank pages: default word 4 prints",
         false,
         303,
         {{MI_BLANK_PAGES, Bytes().u32s({1, 4})}},
         [](const PrivateDevmode& p) { EXPECT_EQ(0, p.skipBlankPages); }},
        {"blank pages: choice not offered prints",
         false,
         303,
         {{MI_BLANK_PAGES, Bytes().u32s({2, 2})}},
         [](const PrivateDevmode& p) {
             // A flag word of 2 has bit 0 clear, and bit 0 is what offers the choice; the other
             // bit does not stand in for it.
             EXPECT_FALSE(p.modelFeatures1 & MF1_BLANK_PAGES);
             EXPECT_EQ(0, p.skipBlankPages);
         }},
        {"model flags",
         false,
         303,
         {{MI_MODEL_FLAGS, Bytes().u32s({0x133, 0, 0, 0})}},
         [](const PrivateDevmode& p) {
             // All of this comes from the first word, 0x133, which has bits 0, 1, 4, 5 and 8 set;
             // the other three words are 0. One word thus feeds two feature words, the tray
             // setting and the job information flags.
             EXPECT_TRUE(p.modelFeatures1 & MF1_MODEL_TOGGLE);
             EXPECT_TRUE(p.modelFeatures2 & MF2_FINE_MODE);
             EXPECT_TRUE(p.modelFeatures2 & MF2_CHANGE_PAPER_TRAY);
             EXPECT_EQ(1, p.changePaperTray);
             EXPECT_EQ(3u, p.jobInfoFlags);
         }},
        {"density and contrast",
         false,
         303,
         {{MI_DENSITY, Bytes().u32s({1, 1, 9, 1, 6})},
          {MI_CONTRAST, Bytes().u32s({1, 1, 9, 1, 1, 4})}},
         [](const PrivateDevmode& p) {
             EXPECT_TRUE(p.modelFeatures2 & MF2_DENSITY);
             // The density default is the fifth word of its block. The contrast block is one word
             // longer and has its default in the sixth; read at the density position it would give
             // 1 instead of 4.
             EXPECT_EQ(6, p.density);
             EXPECT_TRUE(p.modelFeatures2 & MF2_CONTRAST);
             EXPECT_EQ(4, p.contrast);
         }},
        {"mirror, reverse order and image reduction",
         false,
         303,
         {{MI_MIRROR_IMAGE, Bytes().u32s({1, 0})},
          {MI_REVERSE_ORDER, Bytes().u32s({1, 1})},
          {MI_IMAGE_REDUCTION, Bytes().u32s({1, 3})}},
         [](const PrivateDevmode& p) {
             // modelFeatures1 also carries its constant bits, so the comparison is limited to the
             // three that these blocks control.
             EXPECT_EQ(
                 MF1_MIRROR_IMAGE | MF1_REVERSE_ORDER | MF1_IMAGE_REDUCTION,
                 p.modelFeatures1 & (MF1_MIRROR_IMAGE | MF1_REVERSE_ORDER | MF1_IMAGE_REDUCTION));
             // The whole word is compared: mirror image and image reduction have a second bit
             // here, reverse order has none.
             EXPECT_EQ(MF5_MIRROR_IMAGE | MF5_IMAGE_REDUCTION, p.modelFeatures5);
             EXPECT_EQ(1, p.reverseOrder);
             EXPECT_EQ(3, p.imageReduction);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // 49 is metric and 1 is not. The country is set in each round so that no case inherits the
        // units of the one before.
        SetCountry(c.metric ? "49" : "1");
        ImageBuilder ib(c.format);
        for (const auto& [id, bytes] : c.sections) ib.Section(id, bytes);
        const std::vector<uint8_t> img = ib.Build();
        DevmodeBuf b;
        ASSERT_EQ(0u, Defaults(img, b));
        c.check(*b.priv());
    }
}

// A refused call must leave the buffer as it was, which the snapshots check. The code tells the
// reason: 50 for an unknown revision type, 13 for a missing image, 87 for a missing DEVMODE or one
// whose sizes do not fit.
TEST(DevmodeDefaults, DispatchAndRefusals) {
    ScopedSandbox sandbox;
    const std::vector<uint8_t> img = EmptyImage();
    DevmodeBuf b;
    const std::vector<BYTE> before = b.Snapshot();
    EXPECT_EQ(50u, ReviseDevmodeEntry(AsImage(img), nullptr, b.pub(), 3));
    EXPECT_EQ(50u, ReviseDevmodeEntry(AsImage(img), nullptr, b.pub(), 0));
    EXPECT_EQ(13u, ReviseDevmodeEntry(nullptr, nullptr, b.pub(), kReviseDefaults));
    EXPECT_EQ(before, b.Snapshot());
    EXPECT_EQ(87u, ReviseDevmodeEntry(AsImage(img), nullptr, nullptr, kReviseDefaults));

    // The private size has to match one of the two layouts. These sizes, zero included, are
    // refused and not fitted to the nearer layout.
    for (WORD extra : {WORD(1000), WORD(0), WORD(1061)}) {
        SCOPED_TRACE(extra);
        DevmodeBuf odd(extra);
        const std::vector<BYTE> oddBefore = odd.Snapshot();
        EXPECT_EQ(87u, Defaults(img, odd));
        EXPECT_EQ(oddBefore, odd.Snapshot());
    }
    // A public part too short to hold dmFields.
    DevmodeBuf tiny(kPrivateDevmodeSize, 40);
    const std::vector<BYTE> tinyBefore = tiny.Snapshot();
    EXPECT_EQ(87u, Defaults(img, tiny));
    EXPECT_EQ(tinyBefore, tiny.Snapshot());

    // A damaged image hides the default paper: its error is returned.
    std::vector<uint8_t> damaged = img;
    // The intact image has no default paper either, but there the defaults fall back to letter.
    // Breaking the first header byte turns the missing answer into an error.
    damaged[0] = 'X';
    DevmodeBuf d;
    EXPECT_EQ(13u, Defaults(damaged, d));
}

TEST(DevmodeDefaults, ShortPublicPartKeepsFieldsInsideItsSize) {
    ScopedSandbox sandbox;
    const std::vector<uint8_t> img = EmptyImage();
    // A 124-byte public part has no ICM fields: the private part starts there.
    DevmodeBuf b(kPrivateDevmodeSize, 124);
    ASSERT_EQ(0u, Defaults(img, b));
    EXPECT_EQ(0, std::memcmp(b.bytes() + 124, "DRQV", 4));
    EXPECT_EQ(600, b.pub()->dmPrintQuality);
}

// Goes through the built library and its exported name instead of calling ReviseDevmodeEntry
// directly, so it also covers the export and its signature.
TEST(DevmodeDefaults, ExportedByName) {
    Deliverable lib(kModelLibraryDll);
    // Stops here and prints the load error, because without a module there is nothing to bind to.
    ASSERT_NE(nullptr, lib.module()) << lib.loadError();
    auto fn = lib.Bind<PFN_mdReviseDevmode>(kMdReviseDevmodeName);
    ASSERT_NE(nullptr, fn);
    const std::vector<uint8_t> img = EmptyImage();
    DevmodeBuf b;
    EXPECT_EQ(0u, fn(AsImage(img), nullptr, b.pub(), kReviseDefaults));
    EXPECT_EQ(0, std::memcmp(b.priv()->signature, "DRQV", 4));
    // An unknown type gives 50 as in DispatchAndRefusals, which shows that the export passes the
    // type on.
    EXPECT_EQ(50u, fn(AsImage(img), nullptr, b.pub(), 7));
}

}  // namespace
}  // namespace mdlspec::test
