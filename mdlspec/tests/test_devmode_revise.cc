// Revision of a foreign DEVMODE (mdReviseDevmode type 2): refusals that leave
// `out` alone, the public rules, the range of every private field checked
// against what the model offers, and incoming DEVMODEs full of garbage.
#include <functional>
#include <random>

#include <nlohmann/json.hpp>

#include "mdlspec/tests/deliverable.h"
#include "mdlspec/tests/sample_models.h"
#include "mdlspec/tests/test_devmode_util.h"

namespace mdlspec::test {
namespace {

using winplat::test::ScopedSandbox;

// Calls the entry point in merge mode, with `in` as the foreign DEVMODE and `out` as the one that
// is rewritten. An empty vector becomes a null image pointer, so a caller can pass an image that
// could not be built without forming a pointer into empty storage.
DWORD Revise(const std::vector<uint8_t>& img, const DevmodeBuf& in, DevmodeBuf& out) {
    return ReviseDevmodeEntry(img.empty() ? nullptr : AsImage(img), in.pub(), out.pub(),
                              kReviseMerge);
}

// Builds a DEVMODE holding the model's own defaults: the buffer constructor fills in the header
// sizes first, then the call with a null incoming DEVMODE and kReviseDefaults fills in the rest.
// The check is an EXPECT because ASSERT cannot be used in a function that returns a value, so on
// failure the test goes on with the buffer as it is.
DevmodeBuf DefaultsOf(const std::vector<uint8_t>& img, WORD extra = kPrivateDevmodeSize) {
    DevmodeBuf b(extra);
    EXPECT_EQ(0u, ReviseDevmodeEntry(AsImage(img), nullptr, b.pub(), kReviseDefaults));
    return b;
}

// A model that offers every feature a fixed block describes, with limits.
std::vector<uint8_t> FeatureImage() {
    // The limits set below are the ones the tables of the later tests probe. If a number changes
    // here, the matching rows must change too.
    ImageBuilder ib(303);
    // The limit of 50 is what CopiesAgainstTheModelMaximum tests with 50 and 51 copies.
    ib.Section(MI_MAX_COPIES, Bytes().u32s({50, 0}));
    ib.Section(MI_NUP, Bytes().u32s({1, 1, 1, 0, 0, 0, 0, 0, 0}));
    // Booklet: offered; gutter limits 1 inch and 25.4 mm.
    ib.Section(MI_BOOKLET, Bytes().u32s({1, 0, 0, 0, 0, 0, 0, 0, 100, 0, 254, 0, 0, 0, 0}));
    ib.Section(MI_FIT_TO_PAPER, Bytes().u32(1));
    // Gives the zoom range 50 to 200: the rows further down keep 50 and 200 and refuse 49 and 201.
    ib.Section(MI_ZOOM, Bytes().u32s({1, 50, 200, 4}));
    // Density runs from 1 to 9 here, so 9 is kept while 0 and 10 fall back to the default.
    ib.Section(MI_DENSITY, Bytes().u32s({1, 1, 9, 1, 5}));
    ib.Section(MI_MIRROR_IMAGE, Bytes().u32s({1, 0}));
    ib.Section(MI_REVERSE_ORDER, Bytes().u32s({1, 0}));
    ib.Section(MI_FLAGS_52, Bytes().u32s({1, 0, 0, 0}));
    // Colour management offered (+8 non-zero), colour mode 2, management 0.
    Bytes cm;
    // Four words take 16 bytes, and the zeros fill the section up to 124 bytes.
    cm.u32s({6, 2, 1, 0}).zeros(124 - 16);
    ib.Section(MI_COLOR_MANAGEMENT, cm);
    ib.Section(MI_SORT, Bytes().u32s({1, 0}));
    ib.Section(MI_TEXT_AS_BLACK, Bytes().u32(1));
    // Poster: overlap default 0.2 inch, limits 1 inch and 25.4 mm.
    ib.Section(MI_POSTER, Bytes().u32s({1, 20, 100, 50, 254}));
    ib.Section(MI_GRAPHICS_MODE, Bytes().u32s({3, 0, 0, 0}));
    // Contrast runs from 2 to 7 here, so 7 is kept while 1 and 8 fall back to the default.
    ib.Section(MI_CONTRAST, Bytes().u32s({1, 2, 7, 1, 1, 4}));
    ib.Section(MI_MODEL_FLAGS, Bytes().u32s({0x110, 0, 0, 0}));
    return ib.Build();
}

// The compiled sample model with the most features (empty when the build
// does not have it; the caller fails then).
std::vector<uint8_t> PaperSample() {
    for (const Model& m : Models()) {
        if (m.json["dataFileName"] == "LX4535.SPC") return m.image;
    }
    return {};
}

// Covers three error codes: 87 (ERROR_INVALID_PARAMETER) for sizes or pointers that do not fit, 13
// (ERROR_INVALID_DATA) for a null or damaged image, and 14 (ERROR_OUTOFMEMORY) for a failed
// allocation. After each kind of refusal `out` must still hold the same bytes, which means all
// checks and the scratch work come before the first write to it.
TEST(DevmodeRevise, RefusalsLeaveOutUnchanged) {
    ScopedSandbox sandbox;
    const std::vector<uint8_t> img = FeatureImage();
    const struct {
        const char* label;
        WORD inExtra, outExtra, inSize, outSize;
    } cases[] = {
        {"908 into 1060", 908, 1060, 156, 156},    {"1060 into 908", 1060, 908, 156, 156},
        {"both 1000", 1000, 1000, 156, 156},       {"both 0", 0, 0, 156, 156},
        {"incoming dmSize 0", 1060, 1060, 0, 156}, {"incoming dmSize 43", 1060, 1060, 43, 156},
        {"own dmSize 20", 1060, 1060, 156, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The buffer gets at least 44 bytes of public part, which is where dmFields ends, so the
        // constructor can write its header fields inside it. The size under test is patched in
        // afterwards: for 43 the buffer is laid out with 44 and then claims 43.
        DevmodeBuf in(c.inExtra, std::max<WORD>(c.inSize, 44));
        in.pub()->dmSize = c.inSize;
        // DefaultsOf needs one of the two real private sizes, so `out` is built with 908 or 1060
        // and relabelled afterwards. For "both 1000" it holds a full 1060-byte private part whose
        // header says 1000.
        DevmodeBuf out = DefaultsOf(img, c.outExtra == 908 ? 908 : 1060);
        out.pub()->dmDriverExtra = c.outExtra;
        out.pub()->dmSize = c.outSize;
        // Snapshot takes its length from dmSize plus dmDriverExtra, so it has to follow the
        // relabelling. Taken earlier, it would differ in length and in the header bytes from the
        // snapshot compared after the call.
        const std::vector<BYTE> before = out.Snapshot();
        EXPECT_EQ(87u, Revise(img, in, out));
        EXPECT_EQ(before, out.Snapshot());
    }
    // This pair is valid in itself, so each refusal below comes from the one argument or condition
    // that is changed. `before` serves all of these calls and is compared once at the end.
    DevmodeBuf in = DefaultsOf(img), out = DefaultsOf(img);
    const std::vector<BYTE> before = out.Snapshot();
    EXPECT_EQ(87u, ReviseDevmodeEntry(AsImage(img), nullptr, out.pub(), kReviseMerge));
    EXPECT_EQ(87u, ReviseDevmodeEntry(AsImage(img), in.pub(), nullptr, kReviseMerge));
    EXPECT_EQ(13u, ReviseDevmodeEntry(nullptr, in.pub(), out.pub(), kReviseMerge));
    // The scratch DEVMODE cannot be allocated.
    winplat::test::FailAllocations(0, 1);
    EXPECT_EQ(14u, Revise(img, in, out));
    // The fault is cleared straight after the call, so that the next refusal is caused by the
    // damaged image and gives 13, not by another failed allocation.
    winplat::test::ResetFaults();
    // A damaged image: the defaults cannot be built.
    std::vector<uint8_t> damaged = img;
    damaged[1] = 'X';
    EXPECT_EQ(13u, Revise(damaged, in, out));
    EXPECT_EQ(before, out.Snapshot());
}

// One private field: how to set and read it.
struct Field {
    const char* name;
    std::function<void(PrivateDevmode&, int)> set;
    std::function<int(const PrivateDevmode&)> get;
};
// Makes a Field from a member name: the name as text for the trace, and two lambdas that capture
// nothing. The setter casts to the member's own type, so one int column can drive members of
// different types. A row such as zoomPercent = -5 therefore stores whatever the cast yields, which
// is outside 50 to 200 whether the member is signed or unsigned.
#define FIELD(f)                                                                               \
    Field {                                                                                    \
#f, [](PrivateDevmode & p,                                                             \
               int v) { p.f = static_cast<decltype(p.f)>(v); }, [](const PrivateDevmode&       \
                                                                       p) { return int(p.f); } \
    }

constexpr int kDefault = 0x7FFFFFFF;  // the row expects the model's default

// Each row changes one private field of an otherwise default DEVMODE and revises it into a fresh
// default one. A value out of range is no reason to refuse the call: it still returns 0, and the
// field alone falls back to the default.
TEST(DevmodeRevise, EveryRangeCheckedAgainstTheModel) {
    ScopedSandbox sandbox;
    SetCountry("1");
    const std::vector<uint8_t> img = FeatureImage();
    const DevmodeBuf defaults = DefaultsOf(img);
    // The buffer's accessor for the private part has no const overload, hence the cast. The
    // reference is used for reading and points into `defaults`, which must outlive the loop.
    const PrivateDevmode& d = *const_cast<DevmodeBuf&>(defaults).priv();
    // The 600 and 601 rows for bookletGutter and posterOverlap depend on this resolution: the
    // image's limit of 1 inch is 600 units at 600 per inch, so 600 is kept and 601 is not. The row
    // that sets lengthResolution to 0 also expects 600 back.
    ASSERT_EQ(600, d.lengthResolution);
    // Many rows come in pairs around a border, the last value kept and the first one refused. Some
    // sets are not ranges: layoutMode takes single bits, so 16 is kept but 3 (two bits) and 32
    // (one bit too high) are not. zoomPosition is judged by its low four bits: 0x13 has 3 there
    // and is kept whole, while 9 exceeds the limit of 8.
    const struct {
        Field field;
        int value;
        int expected;
    } rows[] = {
        {FIELD(modelToggle), 1, 1},
        {FIELD(modelToggle), 2, kDefault},
        {FIELD(reverseOrder), 1, 1},
        {FIELD(reverseOrder), 2, kDefault},
        {FIELD(mirrorImage), 2, 2},
        {FIELD(mirrorImage), 3, kDefault},
        {FIELD(sortMethod), 5, 5},
        {FIELD(sortMethod), 6, kDefault},
        {FIELD(layoutMode), 16, 16},
        {FIELD(layoutMode), 3, kDefault},
        {FIELD(layoutMode), 32, kDefault},
        {FIELD(lengthResolution), 0, 600},
        {FIELD(lengthResolution), 300, 300},
        {FIELD(pageOrder), 3, 3},
        {FIELD(pageOrder), 4, kDefault},
        {FIELD(borderStyle), 5, 5},
        {FIELD(borderStyle), 6, kDefault},
        {FIELD(pagesPerSheet), 9, 9},
        {FIELD(pagesPerSheet), 16, 16},
        {FIELD(pagesPerSheet), 3, kDefault},
        {FIELD(pagesPerSheet), 0, kDefault},
        {FIELD(pagesPerSheet), 65535, kDefault},
        {FIELD(borderWidth), 1, 1},
        {FIELD(borderWidth), 0, kDefault},
        {FIELD(borderWidth), 40000, kDefault},
        {FIELD(bookletBinding), 2, 2},
        {FIELD(bookletBinding), 3, kDefault},
        {FIELD(bookletUnit), 8, 8},
        {FIELD(bookletUnit), 3, kDefault},
        {FIELD(bookletUnit), 16, kDefault},
        {FIELD(bookletGutter), 600, 600},
        {FIELD(bookletGutter), 601, kDefault},
        {FIELD(bookletGutter), 65535, kDefault},
        {FIELD(zoomPercent), 200, 200},
        {FIELD(zoomPercent), 50, 50},
        {FIELD(zoomPercent), 201, kDefault},
        {FIELD(zoomPercent), 49, kDefault},
        {FIELD(zoomPercent), -5, kDefault},
        {FIELD(zoomPosition), 0x13, 0x13},
        {FIELD(zoomPosition), 9, kDefault},
        {FIELD(fitKeepAspect), 1, 1},
        {FIELD(fitKeepAspect), 2, kDefault},
        {FIELD(posterOverlap), 600, 600},
        {FIELD(posterOverlap), 601, kDefault},
        {FIELD(colorManagement), 3, 3},
        {FIELD(colorManagement), 4, kDefault},
        {FIELD(density), 9, 9},
        {FIELD(density), 10, kDefault},
        {FIELD(density), 0, kDefault},
        {FIELD(textAsBlack), 1, 1},
        {FIELD(textAsBlack), 2, kDefault},
        {FIELD(contrast), 7, 7},
        {FIELD(contrast), 8, kDefault},
        {FIELD(contrast), 1, kDefault},
        {FIELD(extraPrintOption), 2, 2},
        {FIELD(extraPrintOption), 3, kDefault},
        {FIELD(graphicsMode), 1, 1},
        {FIELD(graphicsMode), 2, kDefault},
        {FIELD(fineMode), 1, 1},
        {FIELD(fineMode), 2, kDefault},
        {FIELD(auxOption), 3, 3},
        {FIELD(auxOption), 4, kDefault},
        // Id 53 has its own reader; this image does not offer the list.
        {FIELD(optionListIndex), 3, kDefault},
        {FIELD(optionListIndex), 0, kDefault},
        {FIELD(optionListIndex), 4, kDefault},
        {FIELD(nupMixedOrientation), 2, 2},
        {FIELD(nupMixedOrientation), 3, kDefault},
        {FIELD(bookletMixedOrientation), 1, 1},
        {FIELD(bookletMixedOrientation), 7, kDefault},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.field.name) + " = " + std::to_string(row.value));
        // Both buffers are rebuilt for each row, so a value kept by one row cannot show up in the
        // result of the next.
        DevmodeBuf in = DefaultsOf(img);
        DevmodeBuf out = DefaultsOf(img);
        // The incoming capability words claim nothing: the model's words decide.
        in.priv()->modelFeatures1 = in.priv()->modelFeatures2 = in.priv()->modelFeatures3 = 0;
        row.field.set(*in.priv(), row.value);
        ASSERT_EQ(0u, Revise(img, in, out));
        // For a kDefault row the expected value is read from the model's defaults through the same
        // getter, so the table does not repeat numbers that belong to the image.
        const int expected = row.expected == kDefault ? row.field.get(d) : row.expected;
        EXPECT_EQ(expected, row.field.get(*out.priv()));
        // The incoming words were zeroed above, so equality here shows that the result carries the
        // model's own words and not the foreign ones.
        EXPECT_EQ(d.modelFeatures1, out.priv()->modelFeatures1);
        EXPECT_EQ(d.modelFeatures2, out.priv()->modelFeatures2);
    }
}

// Runs the merge with the 908-byte private part on both sides. Fields are set and read through
// legacy(), so a value written at an offset of the 1060-byte layout would miss the field that is
// checked here.
TEST(DevmodeRevise, LegacyLayoutFieldsAtTheirOwnOffsets) {
    ScopedSandbox sandbox;
    const std::vector<uint8_t> img = FeatureImage();
    // An auxOption of 3 is the highest value kept; 9 is out of range and comes back as 0, while
    // the other fields of the same DEVMODE are still carried over.
    const struct {
        WORD aux, expectedAux;
        const char* profile;
    } cases[] = {{3, 3, "Office"}, {9, 0, "Home"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.aux);
        DevmodeBuf in = DefaultsOf(img, kLegacyPrivateDevmodeSize);
        DevmodeBuf out = DefaultsOf(img, kLegacyPrivateDevmodeSize);
        in.legacy()->auxOption = c.aux;
        in.legacy()->hddCapacity = 4096;
        std::strcpy(in.legacy()->profileName, c.profile);
        in.legacy()->pagesPerSheet = 6;
        ASSERT_EQ(0u, Revise(img, in, out));
        const LegacyPrivateDevmode& o = *out.legacy();
        EXPECT_EQ(c.expectedAux, o.auxOption);
        EXPECT_EQ(4096u, o.hddCapacity);
        EXPECT_STREQ(c.profile, o.profileName);
        EXPECT_EQ(6, o.pagesPerSheet);
        // Nothing is written past the 908-byte private part.
        EXPECT_EQ(size_t(kPublicDevmodeSizeA) + 908, out.size());
        // Reading one byte past the DEVMODE stays inside the buffer, because DevmodeBuf rounds up
        // and adds a spare zeroed word: 156 + 908 = 1064 bytes need 133 words, 134 are allocated,
        // and byte 1064 is the first spare one. It turns non-zero if the merge writes a non-zero
        // byte there.
        EXPECT_EQ(0, out.bytes()[out.size()]);
    }
}

// Columns and rows are judged as a pair. In 3 x 4 each number appears in some accepted grid, yet
// the combination is not offered, so both fields go back to 2.
TEST(DevmodeRevise, PosterGridsTheUiOffers) {
    ScopedSandbox sandbox;
    const std::vector<uint8_t> img = FeatureImage();
    const struct {
        WORD columns, rows;
        bool kept;
    } cases[] = {{1, 2, true},  {2, 1, true},  {2, 2, true},  {3, 3, true},  {4, 4, true},
                 {1, 1, false}, {3, 4, false}, {0, 0, false}, {5, 5, false}, {65535, 65535, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
        DevmodeBuf in = DefaultsOf(img), out = DefaultsOf(img);
        in.priv()->posterColumns = c.columns;
        in.priv()->posterRows = c.rows;
        ASSERT_EQ(0u, Revise(img, in, out));
        // A refused grid must be replaced as a whole: keeping one side of 1 x 1, for example,
        // would give 1 x 2, a grid the user never chose.
        EXPECT_EQ(c.kept ? c.columns : 2, out.priv()->posterColumns);
        EXPECT_EQ(c.kept ? c.rows : 2, out.priv()->posterRows);
    }
}

// Several of these values would be fine for another model; pagesPerSheet 4, for instance, is an
// accepted count. This image has no sections, so each setting checked below falls back to its
// default, whatever the foreign capability words claim.
TEST(DevmodeRevise, SettingsTheModelDoesNotOfferTakeTheDefault) {
    ScopedSandbox sandbox;
    const std::vector<uint8_t> img = ImageBuilder(303).Build();
    DevmodeBuf in = DefaultsOf(img), out = DefaultsOf(img);
    PrivateDevmode& p = *in.priv();
    p.modelFeatures1 = p.modelFeatures2 = 0xFFFFFFFF;  // claims everything
    p.fineMode = 1;
    p.zoomPercent = 500;
    p.mirrorImage = 1;
    p.layoutMode = LAYOUT_ZOOM;
    p.pagesPerSheet = 4;
    p.posterColumns = 3;
    p.posterRows = 3;
    p.staple = 3;
    ASSERT_EQ(0u, Revise(img, in, out));
    const PrivateDevmode& o = *out.priv();
    EXPECT_EQ(0, o.fineMode);
    EXPECT_EQ(100, o.zoomPercent);
    EXPECT_EQ(0, o.mirrorImage);
    EXPECT_EQ(LAYOUT_NONE, o.layoutMode);
    EXPECT_EQ(2, o.pagesPerSheet);
    EXPECT_EQ(2, o.posterColumns);
    EXPECT_EQ(0, o.staple);
    // `p` refers to the incoming buffer, so this also shows that the model's words are not written
    // back into the caller's DEVMODE while it is being checked.
    EXPECT_EQ(0xFFFFFFFFu, p.modelFeatures1);  // the incoming DEVMODE is not changed
}

// With a signature other than "DRQV" the private bytes are not taken over: `out` keeps its own
// private part, apart from the print mode, while flagged public fields such as the orientation are
// still merged. The call returns 0, so a foreign signature is not a refusal.
TEST(DevmodeRevise, ForeignSignatureMergesOnlyThePublicPart) {
    ScopedSandbox sandbox;
    const std::vector<uint8_t> img = FeatureImage();
    for (WORD extra : {kPrivateDevmodeSize, kLegacyPrivateDevmodeSize}) {
        SCOPED_TRACE(extra);
        DevmodeBuf in(extra), out = DefaultsOf(img, extra);
        // The fill would be visible in any private field copied by mistake. The signature goes in
        // afterwards because the fill covers its four bytes too.
        std::memset(in.bytes() + in.pub()->dmSize, 0x5A, extra);
        std::memcpy(in.bytes() + in.pub()->dmSize, "VQRD", 4);
        in.pub()->dmFields = DM_ORIENTATION | DM_PRINTQUALITY;
        in.pub()->dmOrientation = 2;
        // Sets a mode other than the expected 2, so the check below proves that the field was
        // written. It goes through priv() for both layouts, which relies on printQualityMode
        // having the same offset in each.
        out.priv()->printQualityMode = 1;
        std::vector<BYTE> expected = out.Snapshot();
        ASSERT_EQ(0u, Revise(img, in, out));
        EXPECT_EQ(2, out.pub()->dmOrientation);
        // The print mode 0x5A5A has no record: the default mode is written back.
        EXPECT_EQ(2, out.priv()->printQualityMode);
        const size_t priv = out.pub()->dmSize;
        // Patching one byte is enough: the snapshot holds the value 1 set above, and on a
        // little-endian machine 1 and 2 differ in the lowest byte alone. The rest of the private
        // part must match the snapshot exactly.
        expected[priv + offsetof(PrivateDevmode, printQualityMode)] = 2;
        EXPECT_TRUE(std::equal(expected.begin() + priv, expected.end(), out.bytes() + priv));
    }
}

// A count out of range becomes 1 and is not cut to the limit: 51 with a maximum of 50 gives 1, not
// 50. Without a maximum in the image the limit is 999. dmCopies is signed, so negative counts have
// to be caught as well as zero.
TEST(DevmodeRevise, CopiesAgainstTheModelMaximum) {
    ScopedSandbox sandbox;
    const std::vector<uint8_t> withMax = FeatureImage();  // id 23: 50
    const std::vector<uint8_t> without = ImageBuilder(303).Build();
    const struct {
        const char* label;
        const std::vector<uint8_t>* img;
        SHORT copies, expected;
    } cases[] = {{"max 50: 50", &withMax, 50, 50},    {"max 50: 51", &withMax, 51, 1},
                 {"max 50: 0", &withMax, 0, 1},       {"max 50: -3", &withMax, -3, 1},
                 {"no max: 999", &without, 999, 999}, {"no max: 1000", &without, 1000, 1},
                 {"no max: 0", &without, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DevmodeBuf in = DefaultsOf(*c.img), out = DefaultsOf(*c.img);
        in.pub()->dmFields = DM_COPIES;
        in.pub()->dmCopies = c.copies;
        ASSERT_EQ(0u, Revise(*c.img, in, out));
        EXPECT_EQ(c.expected, out.pub()->dmCopies);
        EXPECT_TRUE(out.pub()->dmFields & DM_COPIES);
    }
}

// Each case flags the field it tests in dmFields, since an unflagged value is not what these rules
// judge. `out` starts from the model's defaults each time.
TEST(DevmodeRevise, PublicFieldRules) {
    ScopedSandbox sandbox;
    const std::vector<uint8_t> img = FeatureImage();
    struct Case {
        const char* label;
        std::function<void(DEVMODEA&)> set;
        std::function<void(const DEVMODEA&)> check;
    };
    const Case cases[] = {
        {"orientation 3",
         [](DEVMODEA& d) {
             d.dmFields = DM_ORIENTATION;
             d.dmOrientation = 3;
         },
         [](const DEVMODEA& d) { EXPECT_EQ(1, d.dmOrientation); }},
        {"scale 1000",
         [](DEVMODEA& d) {
             d.dmFields = DM_SCALE;
             d.dmScale = 1000;
         },
         [](const DEVMODEA& d) {
             // 1000 is the highest scale kept; the next case shows that 1001 gives 100 instead of
             // being cut to 1000.
             EXPECT_EQ(1000, d.dmScale);
             EXPECT_TRUE(d.dmFields & DM_SCALE);
         }},
        {"scale 1001",
         [](DEVMODEA& d) {
             d.dmFields = DM_SCALE;
             d.dmScale = 1001;
         },
         [](const DEVMODEA& d) { EXPECT_EQ(100, d.dmScale); }},
        {"colour 3",
         [](DEVMODEA& d) {
             d.dmFields = DM_COLOR;
             d.dmColor = 3;
         },
         [](const DEVMODEA& d) { EXPECT_EQ(1, d.dmColor); }},
        {"duplex 3",
         [](DEVMODEA& d) {
             d.dmFields = DM_DUPLEX;
             d.dmDuplex = 3;
         },
         [](const DEVMODEA& d) { EXPECT_EQ(3, d.dmDuplex); }},
        {"duplex 4",
         [](DEVMODEA& d) {
             d.dmFields = DM_DUPLEX;
             d.dmDuplex = 4;
         },
         [](const DEVMODEA& d) { EXPECT_EQ(1, d.dmDuplex); }},
        {"collate 2",
         [](DEVMODEA& d) {
             d.dmFields = DM_COLLATE;
             d.dmCollate = 2;
         },
         [](const DEVMODEA& d) { EXPECT_EQ(1, d.dmCollate); }},
        {"dither 7",
         [](DEVMODEA& d) {
             d.dmFields = DM_DITHERTYPE;
             // 7 is not kept, while 300 in the next case is: DEVMODE reserves dither values from
             // 256 (DMDITHER_USER) upwards for the driver's own use.
             d.dmDitherType = 7;
         },
         [](const DEVMODEA& d) { EXPECT_EQ(1u, d.dmDitherType); }},
        {"dither 300",
         [](DEVMODEA& d) {
             d.dmFields = DM_DITHERTYPE;
             d.dmDitherType = 300;
         },
         [](const DEVMODEA& d) { EXPECT_EQ(300u, d.dmDitherType); }},
        {"icm method 2",
         [](DEVMODEA& d) {
             d.dmFields = DM_ICMMETHOD;
             d.dmICMMethod = 2;
         },
         // Colour management 0 (not ICM) turns a flagged ICM method off again.
         [](const DEVMODEA& d) { EXPECT_EQ(1u, d.dmICMMethod); }},
        {"icm intent 4",
         [](DEVMODEA& d) {
             d.dmFields = DM_ICMINTENT;
             d.dmICMIntent = 4;
         },
         [](const DEVMODEA& d) { EXPECT_EQ(4u, d.dmICMIntent); }},
        {"icm intent 5",
         [](DEVMODEA& d) {
             d.dmFields = DM_ICMINTENT;
             d.dmICMIntent = 5;
         },
         [](const DEVMODEA& d) { EXPECT_EQ(2u, d.dmICMIntent); }},
        {"form name only",
         [](DEVMODEA& d) {
             d.dmFields = DM_FORMNAME;
             d.dmPaperSize = 9;
             std::memcpy(d.dmFormName, "A4", 3);
         },
         [](const DEVMODEA& d) {
             // Neither the form name nor the paper size is taken over. 9 is A4, but DM_PAPERSIZE
             // is not set in the incoming flags, so the result is paper 1 with DM_PAPERSIZE as its
             // sole paper flag.
             EXPECT_EQ(1, d.dmPaperSize);
             EXPECT_TRUE(d.dmFields & DM_PAPERSIZE);
             EXPECT_FALSE(d.dmFields & (DM_FORMNAME | DM_PAPERLENGTH | DM_PAPERWIDTH));
         }},
        {"log pixels follow the print quality",
         [](DEVMODEA& d) {
             d.dmFields = DM_LOGPIXELS;
             d.dmLogPixels = 77;
         },
         [](const DEVMODEA& d) { EXPECT_EQ(600, d.dmLogPixels); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DevmodeBuf in = DefaultsOf(img), out = DefaultsOf(img);
        c.set(*in.pub());
        ASSERT_EQ(0u, Revise(img, in, out));
        c.check(*out.pub());
    }
    // Windows 95 knows no intent 4.
    winplat::test::SetOs(winplat::test::Os::Win95);
    // Both buffers are built after the switch of system, so the defaults and the revision see the
    // same one. This stands outside the table because the "icm intent 4" case there expects 4 to
    // be kept.
    DevmodeBuf in = DefaultsOf(img), out = DefaultsOf(img);
    in.pub()->dmFields = DM_ICMINTENT;
    in.pub()->dmICMIntent = 4;
    ASSERT_EQ(0u, Revise(img, in, out));
    EXPECT_EQ(2u, out.pub()->dmICMIntent);
}

// The private part is found through the incoming dmSize, not through the size of the full public
// structure. With 124 bytes it starts where dmICMMethod would otherwise be.
TEST(DevmodeRevise, ShortIncomingPublicPart) {
    ScopedSandbox sandbox;
    const std::vector<uint8_t> img = FeatureImage();
    // 124 bytes: no ICM, media or dither fields, and the private part at 124.
    DevmodeBuf in(kPrivateDevmodeSize, 124), out = DefaultsOf(img);
    DevmodeBuf model = DefaultsOf(img);
    std::memcpy(in.bytes() + 124, model.priv(), kPrivateDevmodeSize);
    // Two of these flags claim fields that lie beyond the 124 bytes. If the flags alone were
    // trusted, dmICMMethod would be read from the first four bytes of the private part, which are
    // its signature. The orientation lies inside the short part and must still be merged.
    in.pub()->dmFields = DM_ICMMETHOD | DM_DITHERTYPE | DM_ORIENTATION;
    in.pub()->dmOrientation = 2;
    // Changes one private value in the copied defaults, to show that the private part was read
    // from offset 124.
    reinterpret_cast<PrivateDevmode*>(in.bytes() + 124)->pagesPerSheet = 16;
    out.pub()->dmICMMethod = 1;
    ASSERT_EQ(0u, Revise(img, in, out));
    EXPECT_EQ(2, out.pub()->dmOrientation);
    EXPECT_EQ(1u, out.pub()->dmICMMethod);
    EXPECT_EQ(1u, out.pub()->dmDitherType);
    EXPECT_EQ(16, out.priv()->pagesPerSheet);
}

TEST(DevmodeRevise, TextsEndInsideTheirFields) {
    ScopedSandbox sandbox;
    const std::vector<uint8_t> img = FeatureImage();
    for (WORD extra : {kPrivateDevmodeSize, kLegacyPrivateDevmodeSize}) {
        SCOPED_TRACE(extra);
        DevmodeBuf in = DefaultsOf(img, extra), out = DefaultsOf(img, extra);
        // Every byte of the private part after the signature: no NUL anywhere.
        std::memset(in.bytes() + in.pub()->dmSize + 4, 'A', extra - 4);
        ASSERT_EQ(0u, Revise(img, in, out));
        // Two conditions: a NUL within the field's n bytes, and 'A' as its first byte. The second
        // rules out a field that was simply blanked, so the text must have been carried over and
        // then cut.
        auto ends = [](const char* field, size_t n) {
            return std::memchr(field, 0, n) != nullptr && field[0] == 'A';
        };
        if (extra == kPrivateDevmodeSize) {
            const PrivateDevmode& p = *out.priv();
            EXPECT_TRUE(ends(p.deptCode, 32));
            EXPECT_TRUE(ends(p.jobUserId, 32));
            EXPECT_TRUE(ends(p.secureBoxId, 32));
            EXPECT_TRUE(ends(p.jobPassword, 32));
            EXPECT_TRUE(ends(p.overlayMakeName, 64));
            EXPECT_TRUE(ends(p.overlayPrintName, 64));
            EXPECT_TRUE(ends(p.watermark.name, 64));
            EXPECT_TRUE(ends(p.watermark.text, 64));
            EXPECT_TRUE(ends(p.watermark.font.lfFaceName, 32));
            EXPECT_TRUE(ends(p.profileName, 64));
            EXPECT_TRUE(ends(p.ownerUserName, 32));
            EXPECT_TRUE(ends(p.computerName, 32));
            EXPECT_TRUE(ends(p.jobName, 84));
            EXPECT_TRUE(ends(p.userName, 32));
            // The cut loses as little as possible: 31 characters remain and the NUL takes the last
            // of the 32 bytes.
            EXPECT_EQ(31u, std::strlen(p.deptCode));
        } else {
            const LegacyPrivateDevmode& p = *out.legacy();
            EXPECT_TRUE(ends(p.deptCode, 32));
            EXPECT_TRUE(ends(p.watermark.name, 64));
            EXPECT_TRUE(ends(p.watermark.text, 64));
            EXPECT_TRUE(ends(p.watermark.font.lfFaceName, 32));
            EXPECT_TRUE(ends(p.profileName, 64));
            EXPECT_TRUE(ends(p.computerName, 32));
        }
    }
}

// Calls the three check functions directly first, then exercises the same rules through the merge.
// The expected numbers belong to this one sample model, so the test cannot run on another.
TEST(DevmodeRevise, PaperSourceAndMediaOfASampleModel) {
    ScopedSandbox sandbox;
    SetCountry("1");
    REQUIRE_MODELS();
    const std::vector<uint8_t> img = PaperSample();
    ASSERT_FALSE(img.empty()) << "LX4535.SPC is not among the sample models";
    const ModelSpecFile* m = AsImage(img);
    // Standard papers, custom sizes inside and outside the limits.
    EXPECT_EQ(1, IsCustomSizeValid(m, nullptr, 9, 0, 0));
    // For a standard paper the width and length are not judged, so even a width of -1 gives 1. A
    // result of 2 means a custom size within the limits, and 0 means the paper is not accepted.
    EXPECT_EQ(1, IsCustomSizeValid(m, nullptr, 1, -1, 0));
    EXPECT_EQ(0, IsCustomSizeValid(m, nullptr, 300, 0, 0));
    EXPECT_EQ(0, IsCustomSizeValid(m, nullptr, 0, 0, 0));
    EXPECT_EQ(2, IsCustomSizeValid(m, nullptr, 256, 1000, 2000));
    EXPECT_EQ(0, IsCustomSizeValid(m, nullptr, 256, 32000, 2000));
    EXPECT_EQ(0, IsCustomSizeValid(m, nullptr, 456, 0, 2000));
    // Sources: standard, from an optional tray unit, unknown.
    EXPECT_EQ(1, IsSourceValidForPaper(m, nullptr, 7));
    EXPECT_EQ(1, IsSourceValidForPaper(m, nullptr, 4));
    EXPECT_EQ(0, IsSourceValidForPaper(m, nullptr, 99));
    // Media: known, unknown, known low half with other high bits.
    EXPECT_EQ(1, IsMediaTypeValid(m, nullptr, 257));
    EXPECT_EQ(0, IsMediaTypeValid(m, nullptr, 999));
    // 0x10101 has 0x101 = 257 in its low half, which is a known medium. Comparing only 16 bits
    // would accept it, so the whole 32-bit value has to be matched.
    EXPECT_EQ(0, IsMediaTypeValid(m, nullptr, 0x10101));

    // The paper rule through the export: r = 1, 2 and 0.
    struct Case {
        const char* label;
        DWORD fields;
        SHORT paper, width, length;
        SHORT expPaper, expWidth, expLength;
        DWORD expFlags;
    };
    // The third case leaves width and length unflagged; they are still used for paper 256, and the
    // result gains both flags. In the two refused cases the paper becomes 1, the sizes become 0
    // and their flags are dropped, so no stale size is left beside a standard paper.
    const Case cases[] = {
        {"r = 1", DM_PAPERSIZE, 9, 0, 0, 9, 0, 0, DM_PAPERSIZE},
        {"r = 2", DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH, 256, 1000, 2000, 256, 1000, 2000,
         DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH},
        {"r = 2 from unflagged sizes", DM_PAPERSIZE, 256, 1000, 2000, 256, 1000, 2000,
         DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH},
        {"r = 0", DM_PAPERSIZE, 300, 0, 0, 1, 0, 0, DM_PAPERSIZE},
        {"r = 0 too large", DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH, 256, 32000, 32000, 1, 0,
         0, DM_PAPERSIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DevmodeBuf in = DefaultsOf(img), out = DefaultsOf(img);
        // DM_FORMNAME is set on both sides, here and in `out` below, so its absence from the
        // result shows that the merge removes it whichever side brought it.
        in.pub()->dmFields = c.fields | DM_FORMNAME;
        in.pub()->dmPaperSize = c.paper;
        in.pub()->dmPaperWidth = c.width;
        in.pub()->dmPaperLength = c.length;
        out.pub()->dmFields |= DM_FORMNAME;
        ASSERT_EQ(0u, Revise(img, in, out));
        const DEVMODEA& o = *out.pub();
        EXPECT_EQ(c.expPaper, o.dmPaperSize);
        EXPECT_EQ(c.expWidth, o.dmPaperWidth);
        EXPECT_EQ(c.expLength, o.dmPaperLength);
        EXPECT_EQ(c.expFlags,
                  o.dmFields & (DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH | DM_FORMNAME));
    }
    // Source and media through the export.
    DevmodeBuf in = DefaultsOf(img), out = DefaultsOf(img);
    in.pub()->dmFields = DM_DEFAULTSOURCE | DM_MEDIATYPE;
    in.pub()->dmDefaultSource = 99;
    in.pub()->dmMediaType = 0x10101;
    // The first-page source is a private field but follows the same source check: 99 is unknown,
    // so it ends as 7, just like dmDefaultSource.
    in.priv()->firstPageSource = 99;
    ASSERT_EQ(0u, Revise(img, in, out));
    EXPECT_EQ(7, out.pub()->dmDefaultSource);
    EXPECT_EQ(257u, out.pub()->dmMediaType);
    EXPECT_EQ(7, out.priv()->firstPageSource);
    // The second call reuses `out`, which now holds the fallbacks 7 and 257, and must replace them
    // with the valid values 4 and 258.
    in.pub()->dmDefaultSource = 4;
    in.pub()->dmMediaType = 258;
    ASSERT_EQ(0u, Revise(img, in, out));
    EXPECT_EQ(4, out.pub()->dmDefaultSource);
    EXPECT_EQ(258u, out.pub()->dmMediaType);

    // Output paper of a layout: a custom size sets the state bit, an unknown
    // paper clears all three fields.
    in = DefaultsOf(img);
    in.priv()->layoutMode = LAYOUT_NUP;
    in.priv()->outputPaperSize = 256;
    in.priv()->outputPaperWidth = 1000;
    in.priv()->outputPaperLength = 2000;
    ASSERT_EQ(0u, Revise(img, in, out));
    EXPECT_TRUE(out.priv()->modelFeatures1 & MF1_CUSTOM_OUTPUT_PAPER);
    EXPECT_EQ(1000, out.priv()->outputPaperWidth);
    // `out` still carries the state bit and the sizes from the call before, and the incoming
    // length is still 2000. The zeros and the cleared bit checked below therefore have to come
    // from the merge itself.
    in.priv()->outputPaperSize = 300;
    in.priv()->outputPaperWidth = 0;
    ASSERT_EQ(0u, Revise(img, in, out));
    EXPECT_FALSE(out.priv()->modelFeatures1 & MF1_CUSTOM_OUTPUT_PAPER);
    EXPECT_EQ(0, out.priv()->outputPaperSize);
    EXPECT_EQ(0, out.priv()->outputPaperLength);
}

// Every checked field of a revised DEVMODE lies in its set.
template <class P>
void ExpectValid(const DevmodeBuf& b, const P& p) {
    // One template serves both private layouts, since the checked members have the same names in
    // each. The bounds are those that hold for any model, so a field the model limits further is
    // not tested more tightly here.
    const DEVMODEA& d = *b.pub();
    EXPECT_TRUE(d.dmOrientation == 1 || d.dmOrientation == 2);
    EXPECT_EQ(0, std::memcmp(p.signature, "DRQV", 4));
    EXPECT_TRUE(p.layoutMode == 0 || p.layoutMode == 1 || p.layoutMode == 2 || p.layoutMode == 4 ||
                p.layoutMode == 8 || p.layoutMode == 16);
    EXPECT_NE(0, p.lengthResolution);
    EXPECT_TRUE(p.pagesPerSheet == 1 || p.pagesPerSheet == 2 || p.pagesPerSheet == 4 ||
                p.pagesPerSheet == 6 || p.pagesPerSheet == 8 || p.pagesPerSheet == 9 ||
                p.pagesPerSheet == 16);
    EXPECT_LE(p.pageOrder, 3);
    EXPECT_LE(p.borderStyle, 5);
    EXPECT_LE(p.bookletBinding, 2);
    EXPECT_TRUE(p.bookletUnit == 0 || p.bookletUnit == 1 || p.bookletUnit == 2 ||
                p.bookletUnit == 4 || p.bookletUnit == 8);
    // The high bits are masked off because a value such as 0x13 is valid and kept whole.
    EXPECT_LE(p.zoomPosition & 0xF, 8);
    EXPECT_LE(p.posterColumns, 4);
    EXPECT_LE(p.posterRows, 4);
    // Together with the two upper limits this rules out 1 x 1 and any grid with a zero side.
    EXPECT_GE(p.posterColumns * p.posterRows, 2);
    EXPECT_LE(p.mirrorImage, 2);
    EXPECT_LE(p.staple, 6);
    EXPECT_LE(p.punch, 3);
    EXPECT_TRUE(p.outputTray <= 2 || p.outputTray == 257 || p.outputTray == 258 ||
                p.outputTray == 513 || p.outputTray == 514 ||
                (p.outputTray >= 769 && p.outputTray <= 771));
    EXPECT_LE(p.sortMethod, 5);
    EXPECT_LE(p.fineMode, 1);
    EXPECT_LE(p.colorManagement, 3);
    EXPECT_GE(p.optionListIndex, 1);
    EXPECT_LE(p.optionListIndex, 3);
    EXPECT_TRUE(std::memchr(p.deptCode, 0, sizeof p.deptCode));
    EXPECT_TRUE(std::memchr(p.watermark.text, 0, sizeof p.watermark.text));
    EXPECT_TRUE(std::memchr(p.profileName, 0, sizeof p.profileName));
    EXPECT_TRUE(std::memchr(p.computerName, 0, sizeof p.computerName));
}

// Random bytes go in with a correct header, so each call must return 0 and give a result that
// passes ExpectValid, in both layouts.
TEST(DevmodeRevise, GarbageRevisesIntoAValidDevmodeOrIsRefused) {
    ScopedSandbox sandbox;
    std::vector<std::vector<uint8_t>> images = {FeatureImage()};
    // The sample model is optional here: when it is missing, the loop runs on the built image
    // alone.
    if (std::vector<uint8_t> s = PaperSample(); !s.empty()) images.push_back(std::move(s));
    // The seed is fixed, and mt19937 yields the same sequence everywhere, so a failing round can
    // be repeated. All rounds draw from one generator, so the earlier rounds have to run first to
    // reach the same bytes.
    std::mt19937 rng(20261214);
    for (const std::vector<uint8_t>& img : images) {
        for (WORD extra : {kPrivateDevmodeSize, kLegacyPrivateDevmodeSize}) {
            for (int round = 0; round < 300; ++round) {
                SCOPED_TRACE("layout " + std::to_string(extra) + " round " + std::to_string(round));
                DevmodeBuf in(extra), out = DefaultsOf(img, extra);
                // Filling starts at dmFields, which lies behind dmSize and dmDriverExtra. Random
                // sizes would lead to a refusal and the field checks would never be reached.
                for (size_t i = offsetof(DEVMODEA, dmFields); i < in.size(); ++i) {
                    in.bytes()[i] = static_cast<BYTE>(rng());
                }
                // Random bytes would hardly ever form the signature, so two rounds in three get it
                // and have their private part checked, while rounds 0, 3, 6 and so on take the
                // path for a foreign signature. Because 3 and 5 share no factor, setting all flags
                // in every fifth round meets both kinds: round 0 is foreign, round 5 is not.
                if (round % 3 != 0) std::memcpy(in.bytes() + in.pub()->dmSize, "DRQV", 4);
                if (round % 5 == 0) in.pub()->dmFields = 0xFFFFFFFF;
                ASSERT_EQ(0u, Revise(img, in, out));
                EXPECT_EQ(kPublicDevmodeSizeA, out.pub()->dmSize);
                EXPECT_EQ(extra, out.pub()->dmDriverExtra);
                if (extra == kPrivateDevmodeSize) {
                    ExpectValid(out, *out.priv());
                } else {
                    ExpectValid(out, *out.legacy());
                }
            }
        }
    }
}

// Runs the function through the built library, looked up by name, whereas the other tests call the
// linked entry point. One merge and one refusal are enough to show that the export takes the same
// arguments and returns the same codes.
TEST(DevmodeRevise, ExportedByName) {
    Deliverable lib(kModelLibraryDll);
    ASSERT_NE(nullptr, lib.module()) << lib.loadError();
    auto fn = lib.Bind<PFN_mdReviseDevmode>(kMdReviseDevmodeName);
    ASSERT_NE(nullptr, fn);
    const std::vector<uint8_t> img = FeatureImage();
    DevmodeBuf in = DefaultsOf(img), out = DefaultsOf(img);
    in.priv()->pagesPerSheet = 4;
    EXPECT_EQ(0u, fn(AsImage(img), in.pub(), out.pub(), kReviseMerge));
    EXPECT_EQ(4, out.priv()->pagesPerSheet);
    // The incoming part has 908 bytes and `out` has 1060. The layouts are not converted into each
    // other, so the sizes must match or the call gives 87.
    DevmodeBuf legacy(kLegacyPrivateDevmodeSize);
    EXPECT_EQ(87u, fn(AsImage(img), legacy.pub(), out.pub(), kReviseMerge));
}

}  // namespace
}  // namespace mdlspec::test
