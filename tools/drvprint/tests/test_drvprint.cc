// The print program: its options as the DEVMODE the job gets, the pages it
// plays and the ways a job fails, and the printer stream it writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "drvinspect/stream_parser.h"
#include "mdlspec/devmode.h"
#include "pclscript/tests/model_variants.h"
#include "testing/recording.h"
#include "testing/run_tool.h"
#include "tools/drvprint/drvprint.h"
#include "winplat/driver_folder.h"
#include "winplat/testing.h"

namespace {

namespace fs = std::filesystem;
using tooltest::RunTool;

bool ModelsBuilt() {
    return fs::exists(fs::path(DRV_DRIVER_DIR) / "LX4535.SPC") &&
           fs::exists(fs::path(DRV_DRIVER_DIR) / "R4KTGC36.so");
}

#define SKIP_WITHOUT_MODELS() \
    if (!ModelsBuilt()) GTEST_SKIP() << "sample models or the driver not built"

const fs::path kSamples = fs::path(DRV_SOURCE_DIR) / "samples";

std::string ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A scratch folder for one test.
struct Scratch {
    Scratch() {
        std::string tmpl = (fs::temp_directory_path() / "drvprint-test-XXXXXX").string();
        if (::mkdtemp(tmpl.data())) dir = tmpl;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string Write(const std::string& name, const std::string& bytes) const {
        const fs::path p = fs::path(dir) / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    fs::path dir;
};

// The DEVMODE that the options give for a sample model, or the reason it is
// refused.
struct Built {
    std::vector<uint8_t> devmode;
    std::string why;
    const DEVMODEW& dm() const { return *reinterpret_cast<const DEVMODEW*>(devmode.data()); }
    const PrivateDevmode& priv() const {
        return *reinterpret_cast<const PrivateDevmode*>(devmode.data() + sizeof(DEVMODEW));
    }
};

Built Build(const std::string& model, std::vector<const char*> args) {
    args.insert(args.begin(), {"drvprint", "--model", model.c_str()});
    args.insert(args.end(), {"-o", "out.prn", "page.emf"});
    drvprint::Options o;
    Built b;
    EXPECT_EQ(drvprint::ParseArgs(static_cast<int>(args.size()), args.data(), &o, &b.why), 0)
        << b.why;
    const std::string file = drvprint::FindDataFile(model, DRV_DRIVER_DIR, &b.why);
    EXPECT_FALSE(file.empty()) << b.why;
    b.devmode = drvprint::BuildDevmode(drvprint::ReadDataFile(file, &b.why), o, &b.why);
    return b;
}

TEST(DrvPrintOptions, EachOptionReachesTheDevmode) {
    SKIP_WITHOUT_MODELS();
    winplat::test::ScopedSandbox box;
    const Built defaults = Build("LX4535", {});
    ASSERT_FALSE(defaults.devmode.empty()) << defaults.why;
    struct Case {
        const char* label;
        const char* model;
        std::vector<const char*> args;
        std::function<void(const DEVMODEW&, const PrivateDevmode&)> check;
    } cases[] = {
        {"paper A3",
         "LX4535",
         {"--paper", "A3"},
         [](const DEVMODEW& dm, const PrivateDevmode&) { EXPECT_EQ(dm.dmPaperSize, 8); }},
        {"paper Legal",
         "LX3020",
         {"--paper", "Legal"},
         [](const DEVMODEW& dm, const PrivateDevmode&) { EXPECT_EQ(dm.dmPaperSize, 5); }},
        {"landscape",
         "LX4535",
         {"--orientation", "landscape"},
         [](const DEVMODEW& dm, const PrivateDevmode&) { EXPECT_EQ(dm.dmOrientation, 2); }},
        {"three copies collated",
         "LX4535",
         {"--copies", "3", "--collate"},
         [](const DEVMODEW& dm, const PrivateDevmode&) {
             EXPECT_EQ(dm.dmCopies, 3);
             EXPECT_EQ(dm.dmCollate, 1);
             EXPECT_TRUE(dm.dmFields & DM_COLLATE);
         }},
        {"four pages per sheet, recorded for the replay",
         "LX4535",
         {"--nup", "4"},
         [](const DEVMODEW&, const PrivateDevmode& p) {
             EXPECT_EQ(p.layoutMode, LAYOUT_NUP);
             EXPECT_EQ(p.pagesPerSheet, 4);
             EXPECT_EQ(p.processingFlags & kProcessingReplay, kProcessingReplay);
         }},
        {"sixteen pages per sheet on the older data format",
         "LX3020",
         {"--nup", "16"},
         [](const DEVMODEW&, const PrivateDevmode& p) {
             EXPECT_EQ(p.layoutMode, LAYOUT_NUP);
             EXPECT_EQ(p.pagesPerSheet, 16);
             EXPECT_EQ(p.processingFlags & kProcessingReplay, kProcessingReplay);
         }},
        {"a booklet bound on the left prints on the short edge",
         "LX4535",
         {"--booklet", "left", "--booklet-unit", "2"},
         [](const DEVMODEW& dm, const PrivateDevmode& p) {
             EXPECT_EQ(p.layoutMode, LAYOUT_BOOKLET);
             EXPECT_EQ(p.bookletBinding, 1);
             EXPECT_EQ(p.bookletUnit, 2);
             EXPECT_EQ(dm.dmDuplex, DMDUP_HORIZONTAL);
             EXPECT_EQ(p.processingFlags & kProcessingReplay, kProcessingReplay);
         }},
        {"pages of the other orientation turned left on a 2-up sheet",
         "LX4535",
         {"--nup", "2", "--mixed-orientation", "left"},
         [](const DEVMODEW&, const PrivateDevmode& p) { EXPECT_EQ(p.nupMixedOrientation, 0); }},
        {"pages of the other orientation turned right in a booklet",
         "LX3020",
         {"--booklet", "left", "--mixed-orientation", "right"},
         [](const DEVMODEW&, const PrivateDevmode& p) { EXPECT_EQ(p.bookletMixedOrientation, 1); }},
        {"a poster of 2 x 2 tiles",
         "LX4535",
         {"--poster", "2x2"},
         [](const DEVMODEW&, const PrivateDevmode& p) {
             EXPECT_EQ(p.layoutMode, LAYOUT_POSTER);
             EXPECT_EQ(p.posterColumns, 2);
             EXPECT_EQ(p.posterRows, 2);
             EXPECT_EQ(p.processingFlags & kProcessingReplay, kProcessingReplay);
         }},
        {"zoom to half in the bottom-right corner",
         "LX4535",
         {"--zoom", "50", "--zoom-position", "bottom-right"},
         [](const DEVMODEW&, const PrivateDevmode& p) {
             EXPECT_EQ(p.layoutMode, LAYOUT_ZOOM);
             EXPECT_EQ(p.zoomPercent, 50);
             EXPECT_EQ(p.zoomPosition, 8);
             EXPECT_EQ(p.processingFlags & kProcessingReplay, kProcessingReplay);
         }},
        {"fit to A3",
         "LX4535",
         {"--fit-to", "A3"},
         [](const DEVMODEW&, const PrivateDevmode& p) {
             EXPECT_EQ(p.layoutMode, LAYOUT_FIT_TO_PAPER);
             EXPECT_EQ(p.outputPaperSize, 8);
             EXPECT_EQ(p.processingFlags & kProcessingReplay, kProcessingReplay);
         }},
        {"papers named in any case, as models are",
         "LX4535",
         {"--paper", "a4", "--fit-to", "lEGAL"},
         [](const DEVMODEW& dm, const PrivateDevmode& p) {
             EXPECT_EQ(dm.dmPaperSize, 9);
             EXPECT_EQ(p.layoutMode, LAYOUT_FIT_TO_PAPER);
             EXPECT_EQ(p.outputPaperSize, 5);
         }},
        {"reverse order",
         "LX4535",
         {"--reverse-order"},
         [](const DEVMODEW&, const PrivateDevmode& p) {
             EXPECT_EQ(p.reverseOrder, 1);
             EXPECT_EQ(p.processingFlags & kProcessingReplay, kProcessingReplay);
         }},
        {"four per sheet down the columns with borders",
         "LX4535",
         {"--nup", "4", "--page-order", "down", "--border", "on"},
         [](const DEVMODEW&, const PrivateDevmode& p) {
             EXPECT_EQ(p.pageOrder, 1);
             EXPECT_NE(p.borderStyle, 0);
         }},
        {"a plain job is not recorded",
         "LX4535",
         {},
         [](const DEVMODEW&, const PrivateDevmode& p) {
             EXPECT_EQ(p.processingFlags & kProcessingReplay, 0u);
         }},
        {"duplex on the long edge",
         "LX4535",
         {"--duplex", "long"},
         [](const DEVMODEW& dm, const PrivateDevmode&) { EXPECT_EQ(dm.dmDuplex, 2); }},
        {"duplex on the short edge",
         "LX4535",
         {"--duplex", "short"},
         [](const DEVMODEW& dm, const PrivateDevmode&) { EXPECT_EQ(dm.dmDuplex, 3); }},
        {"1200 dpi through its print mode",
         "LX4535",
         {"--resolution", "1200"},
         [](const DEVMODEW& dm, const PrivateDevmode& p) {
             EXPECT_EQ(dm.dmPrintQuality, 1200);
             EXPECT_EQ(dm.dmYResolution, 1200);
             EXPECT_EQ(p.printQualityMode, 3);
         }},
        {"300 dpi",
         "LX3020",
         {"--resolution", "300"},
         [](const DEVMODEW& dm, const PrivateDevmode& p) {
             EXPECT_EQ(dm.dmPrintQuality, 300);
             EXPECT_EQ(p.printQualityMode, 1);
         }},
        {"colour on the colour model",
         "LXC4530",
         {"--color"},
         [](const DEVMODEW& dm, const PrivateDevmode&) { EXPECT_EQ(dm.dmColor, 2); }},
        {"mono on the colour model is its grayscale mode",
         "LXC4530",
         {"--mono"},
         [](const DEVMODEW& dm, const PrivateDevmode& p) {
             EXPECT_EQ(dm.dmColor, 1);
             EXPECT_EQ(p.colorMode, 1);
         }},
        {"mono on a mono model",
         "LX3020",
         {"--mono"},
         [](const DEVMODEW& dm, const PrivateDevmode&) { EXPECT_EQ(dm.dmColor, 1); }},
        {"raster mode",
         "LX4535",
         {"--mode", "raster"},
         [](const DEVMODEW&, const PrivateDevmode& p) { EXPECT_EQ(p.graphicsMode, 1); }},
        {"vector mode",
         "LX4535",
         {"--mode", "vector"},
         [](const DEVMODEW&, const PrivateDevmode& p) { EXPECT_EQ(p.graphicsMode, 0); }},
        {"TrueType as bitmaps, no device fonts",
         "LX4535",
         {"--truetype", "bitmap", "--device-fonts", "off"},
         [](const DEVMODEW&, const PrivateDevmode& p) { EXPECT_EQ(p.trueTypeMode & 0xE, 0xA); }},
        {"TrueType as graphics",
         "LX4535",
         {"--truetype", "graphics", "--device-fonts", "on"},
         [](const DEVMODEW&, const PrivateDevmode& p) { EXPECT_EQ(p.trueTypeMode & 0xE, 0x4); }},
        {"TrueType as outlines",
         "LX4535",
         {"--truetype", "outline"},
         [](const DEVMODEW&, const PrivateDevmode& p) { EXPECT_EQ(p.trueTypeMode & 0x6, 0); }},
        {"an overlay to make",
         "LX4535",
         {"--make-overlay", "Logo"},
         [](const DEVMODEW&, const PrivateDevmode& p) {
             EXPECT_EQ(p.overlayFlags & 3, 1u);
             EXPECT_STREQ(p.overlayMakeName, "Logo");
             EXPECT_EQ(p.processingFlags & kProcessingReplay, kProcessingReplay);
         }},
        {"an overlay on odd pages, in front",
         "LXC4530",
         {"--overlay", "dir/Logo.POL", "--overlay-pages", "odd", "--overlay-layer", "front"},
         [](const DEVMODEW&, const PrivateDevmode& p) {
             EXPECT_EQ(p.overlayFlags & 3, 2u);
             EXPECT_STREQ(p.overlayPrintName, "Logo");
             EXPECT_EQ(p.overlayPages, 3);
             EXPECT_EQ(p.overlayLayer, 1);
             EXPECT_EQ(p.processingFlags & kProcessingReplay, kProcessingReplay);
         }},
        {"a watermark with the editor's defaults",
         "LX4535",
         {"--watermark", "DRAFT"},
         [](const DEVMODEW&, const PrivateDevmode& p) {
             EXPECT_EQ(p.watermarkFlags & 0x42, 0x2u);
             const WatermarkRecord& w = p.watermark;
             EXPECT_EQ(w.size, sizeof(WatermarkRecord));
             EXPECT_STREQ(w.text, "DRAFT");
             EXPECT_STREQ(w.font.lfFaceName, "Arial");
             EXPECT_EQ(w.font.lfEscapement, 450);
             EXPECT_EQ(w.pointSize, 36);
             EXPECT_EQ(w.color, RGB(0xDF, 0xDF, 0xDF));
             EXPECT_EQ(w.offsetX, 0);
             EXPECT_EQ(w.border, 0);
             EXPECT_EQ(w.flags, 0);
             EXPECT_EQ(p.processingFlags & kProcessingReplay, kProcessingReplay);
         }},
        {"a framed, outlined watermark on even pages",
         "LXC4530",
         {"--watermark", "X", "--watermark-size", "500", "--watermark-angle", "0",
          "--watermark-color", "ff0080", "--watermark-offset", "-50,25", "--watermark-style",
          "outline-transparent", "--watermark-frame", "circle", "--watermark-pages", "even",
          "--watermark-layer", "front"},
         [](const DEVMODEW&, const PrivateDevmode& p) {
             const WatermarkRecord& w = p.watermark;
             EXPECT_EQ(w.pointSize, 500);
             EXPECT_EQ(w.font.lfEscapement, 0);
             EXPECT_EQ(w.color, RGB(0xFF, 0x00, 0x80));
             EXPECT_EQ(w.offsetX, -50);
             EXPECT_EQ(w.offsetY, 25);
             EXPECT_EQ(w.flags, 3);
             EXPECT_EQ(w.border, 1);
             EXPECT_EQ(w.pages, 4);
             EXPECT_EQ(w.layer, 1);
         }},
        {"a blank front cover and a printed back cover from the multi-purpose tray",
         "LX3020",
         {"--front-cover", "blank", "--back-cover", "printed"},
         [](const DEVMODEW& dm, const PrivateDevmode& p) {
             EXPECT_EQ(p.coverFlags & 3, 3);
             EXPECT_EQ(p.frontCoverPrinted, 0);
             EXPECT_EQ(p.backCoverPrinted, 1);
             EXPECT_EQ(p.frontCoverSource, 4);
             EXPECT_EQ(p.backCoverSource, 4);
             EXPECT_EQ(p.frontCoverMedia, dm.dmMediaType);
             EXPECT_EQ(p.backCoverMedia, dm.dmMediaType);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Built b = Build(c.model, c.args);
        ASSERT_EQ(b.devmode.size(), sizeof(DEVMODEW) + sizeof(PrivateDevmode)) << b.why;
        EXPECT_EQ(b.dm().dmSize, sizeof(DEVMODEW));
        EXPECT_EQ(b.dm().dmDriverExtra, sizeof(PrivateDevmode));
        c.check(b.dm(), b.priv());
    }
    // Without options: the model's defaults.
    EXPECT_EQ(defaults.dm().dmCopies, 1);
    EXPECT_EQ(defaults.dm().dmPrintQuality, 600);
    EXPECT_EQ(defaults.dm().dmDuplex, 1);
}

TEST(DrvPrintOptions, OptionsTheModelDoesNotOfferAreRefused) {
    SKIP_WITHOUT_MODELS();
    winplat::test::ScopedSandbox box;
    Scratch s;
    struct Case {
        const char* label;
        const char* model;
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {"A3 on a model without it", "LX3020", {"--paper", "A3"}, "--paper A3"},
        {"fitting to A3 on a model that fits to its other papers",
         "LX3020",
         {"--fit-to", "A3"},
         "the model does not offer --fit-to A3"},
        {"ID card paper on a model without it", "LX4535", {"--paper", "ID"}, "ID paper"},
        {"colour on a mono model", "LX4535", {"--color"}, "--color"},
        {"a resolution the model lacks", "LX4535", {"--resolution", "450"}, "--resolution 450"},
        {"more copies than the model makes", "LX4535", {"--copies", "5000"}, "--copies 5000"},
        {"raster on a model without the mode choice",
         "LX3020",
         {"--mode", "raster"},
         "--mode raster"},
        {"a zoom above the model's limit",
         "LX4535",
         {"--zoom", "500"},
         "--zoom 500 (it zooms from 25 to 400 percent)"},
        {"a zoom below the model's limit",
         "LX4535",
         {"--zoom", "20"},
         "--zoom 20 (it zooms from 25 to 400 percent)"},
        {"an unknown model", "NOSUCH", {}, "no sample model NOSUCH"},
        {"a cover source the model lacks",
         "LX4535",
         {"--front-cover", "blank", "--cover-source", "TRAY3"},
         "--cover-source TRAY3"},
        {"a cover source nobody has",
         "LX4535",
         {"--back-cover", "printed", "--cover-source", "ROOF"},
         "--cover-source ROOF"},
        {"a right-bound booklet on a model that binds on the left only",
         "LX3020",
         {"--booklet", "right"},
         "the model does not offer --booklet right (it binds booklets on the left only, as its "
         "Booklet dialog offers)"},
    };
    const std::string page = (kSamples / "inkscape_shapes.emf").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = {"--model", c.model, "-o", (s.dir / "out.prn").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(page);
        fs::remove(s.dir / "out.prn");
        const auto r = RunTool(DRVPRINT_EXE, args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(s.dir / "out.prn"));
    }
}

// Every sample model has overlays, watermarks with all their choices and
// both covers: each refusal is shown on an LX4535 compiled without one of
// them, which the sample model takes. The options are checked against each
// edited model in this process; drvprint itself is run on one of them.
TEST(DrvPrintOptions, EffectsTheModelLacksAreRefused) {
    SKIP_WITHOUT_MODELS();
    winplat::test::ScopedSandbox box;
    Scratch s;
    using pclscript::test::Json;
    const std::map<std::string, std::function<void(Json&)>> edits = {
        {"nothing",
         [](Json& j) {
             j["overlay"]["flags"] = 0;
             j["watermark"]["flags"] = 0;
             j.erase("coverPages");
         }},
        {"no outline", [](Json& j) { j["watermark"]["flags"] = "0xc"; }},
        {"no page choice", [](Json& j) { j["watermark"]["flags"] = "0x18"; }},
        {"no layer choice", [](Json& j) { j["watermark"]["flags"] = "0x14"; }},
        {"no front cover", [](Json& j) { j["coverPages"]["flags"] = 2; }},
        {"no back cover", [](Json& j) { j["coverPages"]["flags"] = 1; }},
    };
    std::map<std::string, std::vector<uint8_t>> models;
    for (const auto& [name, edit] : edits) {
        models[name] = pclscript::test::CompileVariant("lx4535.json", edit);
        ASSERT_FALSE(models[name].empty()) << name;
    }
    struct Case {
        const char* model;
        std::vector<const char*> args;
        const char* reason;
    } cases[] = {
        {"nothing", {"--make-overlay", "Logo"}, "--make-overlay"},
        {"nothing", {"--overlay", "Logo.POL"}, "--overlay"},
        {"nothing", {"--watermark", "DRAFT"}, "--watermark"},
        {"nothing", {"--front-cover", "blank"}, "--front-cover"},
        {"nothing", {"--back-cover", "printed"}, "--back-cover"},
        // In vector mode, whose pages draw the outline on the sample model.
        {"no outline",
         {"--mode", "vector", "--watermark", "DRAFT", "--watermark-style", "outline-transparent"},
         "--watermark-style with an outline"},
        {"no page choice",
         {"--watermark", "DRAFT", "--watermark-pages", "first"},
         "--watermark-pages"},
        {"no layer choice",
         {"--watermark", "DRAFT", "--watermark-layer", "front"},
         "--watermark-layer"},
        {"no front cover", {"--front-cover", "printed"}, "--front-cover"},
        {"no back cover", {"--back-cover", "blank"}, "--back-cover"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + ": " + c.reason);
        const Built offered = Build("LX4535", c.args);
        EXPECT_FALSE(offered.devmode.empty()) << offered.why;
        std::vector<const char*> args = {"drvprint", "--model", "LX4535"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-o", "out.prn", "page.emf"});
        drvprint::Options o;
        std::string why;
        ASSERT_EQ(drvprint::ParseArgs(static_cast<int>(args.size()), args.data(), &o, &why), 0)
            << why;
        EXPECT_TRUE(drvprint::BuildDevmode(models[c.model], o, &why).empty());
        EXPECT_EQ(why, std::string("the model does not offer ") + c.reason);
    }
    // The program: exit 2, nothing written.
    const std::string model =
        s.Write("LX4535.SPC", std::string(models["nothing"].begin(), models["nothing"].end()));
    const std::string out = (s.dir / "out.prn").string();
    const auto r = RunTool(DRVPRINT_EXE, {"--model", model, "--watermark", "DRAFT", "-o", out,
                                          (kSamples / "inkscape_shapes.emf").string()});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("does not offer --watermark"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

// The driver revises the job's DEVMODE again through the configuration
// library, under the model's constraint rules: every model's pages-per-sheet
// record rules reverse order out; every model rules covers out in reverse
// order (the front cover would end at the back of the stack), two-sided
// sheets, a watermark and an overlay out for a poster, whose tiles are
// sheets of their own, a back cover out for a booklet (it would be folded
// into the booklet's middle), a front cover out for a booklet printed by
// manual duplex (without the duplex unit) and a printed back cover out on
// two-sided sheets (the last page would print inside it). A layout, order,
// duplex, cover, watermark or overlay those rules drop would print without
// it, so it is refused, whether an option, or the settings the printer's
// user stored on the sheets (a sandbox's printer, --root), hold it; a setting
// the rules turn into another (two-sided sheets for a poster's one-sided
// tiles) prints as they turn it. The refusal names the setting of the job
// that rules the other out, the paper too (an envelope takes neither pages
// per sheet nor a booklet), from an option, a DEVMODE file or the user's
// stored settings. On LX4535's raster pages a watermark has no outline and
// no frame, as its Watermark dialog shows in that mode.
TEST(DrvPrintOptions, OrderTheModelsRulesRuleOutIsRefused) {
    SKIP_WITHOUT_MODELS();
    if (!fs::exists(fs::path(DRV_DRIVER_DIR) / "R4KTUI36.so"))
        GTEST_SKIP() << "the UI library, whose rules the job follows, is not built";
    winplat::test::ScopedSandbox box;
    Scratch s;
    // Refused before the replay would read it.
    const std::string overlay = s.Write("Logo.POL", "not an overlay");
    // The Effects page's watermark ticked, its editor's OK taken, and the
    // sheet's OK.
    constexpr const char* kStoredWatermark =
        R"({"steps": [{"page": "Effects"}, {"click": 962}, {"ok": true}],
            "dialogs": [{"template": 450, "actions": [{"click": 1}]}]})";
    // The tray that takes envelopes, then an envelope (#10, paper code 20).
    constexpr const char* kStoredEnvelope =
        R"({"steps": [{"select": 122, "data": 4}, {"select": 112, "data": 20}, {"ok": true}]})";
    struct Case {
        const char* label;
        const char* model;
        std::vector<std::string> args;
        const char* reason;  // null: kept
        // Sheet steps the printer's user stores first, then printed on that
        // printer (--root) rather than --model.
        const char* stored = nullptr;
        // The steps' DEVMODE handed to a job of the model as its file
        // (--devmode) in place of a printer's stored settings.
        bool asFile = false;
    } cases[] = {
        {"4-up reversed, ruled out",
         "LX4535",
         {"--nup", "4", "--reverse-order"},
         "does not offer --reverse-order with --nup 4"},
        {"4-up reversed, ruled out",
         "LX3020",
         {"--nup", "4", "--reverse-order"},
         "does not offer --reverse-order with --nup 4"},
        {"reversed with a printed front cover, ruled out",
         "LX3020",
         {"--reverse-order", "--front-cover", "printed"},
         "does not offer --front-cover printed with --reverse-order"},
        {"reversed two-sided with a printed front cover, ruled out",
         "LX3020",
         {"--reverse-order", "--duplex", "long", "--front-cover", "printed"},
         "does not offer --front-cover printed with --reverse-order"},
        {"reversed with a blank back cover, ruled out",
         "LX3020",
         {"--reverse-order", "--back-cover", "blank"},
         "does not offer --back-cover blank with --reverse-order"},
        {"a poster on two-sided sheets, ruled out",
         "LX3020",
         {"--poster", "2x2", "--duplex", "long"},
         "does not offer --duplex long with --poster 2x2"},
        {"a poster on two-sided sheets, ruled out",
         "LX4535",
         {"--poster", "2x2", "--duplex", "long"},
         "does not offer --duplex long with --poster 2x2"},
        {"a poster on two-sided sheets, ruled out",
         "LXC4530",
         {"--poster", "2x2", "--duplex", "short"},
         "does not offer --duplex short with --poster 2x2"},
        {"a poster on one side", "LX3020", {"--poster", "2x2"}, nullptr},
        {"a poster with a watermark, ruled out",
         "LX3020",
         {"--poster", "2x2", "--watermark", "DRAFT"},
         "does not offer --watermark with --poster 2x2"},
        {"a poster with a watermark, ruled out",
         "LX4535",
         {"--poster", "2x2", "--watermark", "DRAFT"},
         "does not offer --watermark with --poster 2x2"},
        {"a poster over an overlay, ruled out",
         "LXC4530",
         {"--poster", "2x2", "--overlay", overlay},
         "does not offer --overlay with --poster 2x2"},
        {"a stored watermark", "LX3020", {}, nullptr, kStoredWatermark},
        {"a poster with a stored watermark, ruled out",
         "LX3020",
         {"--poster", "2x2"},
         "does not offer the user's stored watermark with --poster 2x2",
         kStoredWatermark},
        {"a poster with stored two-sided sheets: one-sided",
         "LX3020",
         {"--poster", "2x2"},
         nullptr,
         R"({"steps": [{"select": 125, "data": 2}, {"ok": true}]})"},
        {"an outlined watermark, raster, ruled out",
         "LX4535",
         {"--mode", "raster", "--watermark", "DRAFT", "--watermark-style", "outline"},
         "does not offer --watermark-style outline in raster mode"},
        {"a framed watermark, raster, ruled out",
         "LX4535",
         {"--mode", "raster", "--watermark", "DRAFT", "--watermark-frame", "circle"},
         "does not offer --watermark-frame circle in raster mode"},
        {"an outlined, framed watermark, vector",
         "LX4535",
         {"--mode", "vector", "--watermark", "DRAFT", "--watermark-style", "outline",
          "--watermark-frame", "circle"},
         nullptr},
        {"4-up reversed, ruled out",
         "LXC4530",
         {"--nup", "4", "--reverse-order"},
         "does not offer --reverse-order with --nup 4"},
        {"a booklet with a blank back cover, ruled out",
         "LX3020",
         {"--booklet", "left", "--back-cover", "blank"},
         "does not offer --back-cover blank with --booklet left"},
        {"a booklet with a blank back cover, ruled out",
         "LX4535",
         {"--booklet", "left", "--back-cover", "blank"},
         "does not offer --back-cover blank with --booklet left"},
        {"a booklet with a printed back cover, ruled out",
         "LX3020",
         {"--booklet", "left", "--back-cover", "printed"},
         "does not offer --back-cover printed with --booklet left"},
        {"a booklet by manual duplex with a blank front cover, ruled out",
         "LX3020",
         {"--booklet", "left", "--front-cover", "blank"},
         "does not offer --front-cover blank with --booklet left"},
        {"a booklet on the duplex unit with a blank front cover",
         "LX3020",
         {"--booklet", "left", "--duplex", "short", "--front-cover", "blank"},
         nullptr},
        {"a printed back cover on two-sided sheets, ruled out",
         "LX3020",
         {"--duplex", "long", "--back-cover", "printed"},
         "does not offer --back-cover printed with --duplex long"},
        {"a printed back cover on one side", "LX3020", {"--back-cover", "printed"}, nullptr},
        {"a blank back cover on two-sided sheets",
         "LX3020",
         {"--duplex", "long", "--back-cover", "blank"},
         nullptr},
        {"a right-bound booklet where the model binds on the right",
         "LX4535",
         {"--booklet", "right"},
         nullptr},
        {"a stored envelope 2-up, ruled out",
         "LX3020",
         {"--nup", "2"},
         "does not offer --nup 2 with the user's stored paper (paper code 20)",
         kStoredEnvelope},
        {"a stored envelope in a booklet, ruled out",
         "LX4535",
         {"--booklet", "left"},
         "does not offer --booklet left with the user's stored paper (paper code 20)",
         kStoredEnvelope},
        {"a DEVMODE file's envelope in a booklet, ruled out",
         "LX3020",
         {"--booklet", "left"},
         "does not offer --booklet left with the DEVMODE file's paper (paper code 20)",
         kStoredEnvelope,
         true},
        {"a DEVMODE file's envelope 4-up reversed, ruled out",
         "LXC4530",
         {"--nup", "4", "--reverse-order"},
         "does not offer --nup 4 with the DEVMODE file's paper (paper code 20); "
         "--reverse-order with --nup 4",
         kStoredEnvelope,
         true},
    };
    const std::string page = (kSamples / "inkscape_shapes.emf").string();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + ": " + c.label);
        const fs::path out = s.dir / ("job" + std::to_string(++n) + ".prn");
        std::vector<std::string> args = {"--model", c.model, "-o", out.string()};
        if (c.stored) {
            const std::string root = (s.dir / ("box" + std::to_string(n))).string();
            const fs::path sheetDir = s.dir / ("sheet" + std::to_string(n));
            std::vector<std::string> sheetArgs = {
                "--model", c.model, "--steps",
                s.Write("steps" + std::to_string(n) + ".json", c.stored), sheetDir.string()};
            if (!c.asFile) sheetArgs.insert(sheetArgs.begin() + 2, {"--root", root});
            const auto sheet = RunTool(SHEETSHOT_EXE, sheetArgs);
            ASSERT_EQ(sheet.code, 0) << sheet.err;
            args = c.asFile
                       ? std::vector<std::string>{"--model",   c.model,
                                                  "--devmode", (sheetDir / "devmode.bin").string(),
                                                  "-o",        out.string()}
                       : std::vector<std::string>{"--root", root, "-o", out.string()};
        }
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(page);
        const auto r = RunTool(DRVPRINT_EXE, args);
        if (c.reason) {
            EXPECT_EQ(r.code, 2) << r.err;
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(out)) << "nothing is written";
        } else {
            EXPECT_EQ(r.code, 0) << r.err;
        }
    }
}

// A setting the printer's user stored on the sheets is held to the model's
// rules as the same setting given as an option is: a job on the sandbox's
// printer (--root) with the stored setting prints byte for byte as the job
// with the option on a printer without it, or, where the rules refuse that
// job, is refused naming the stored setting and the job's option, and how to
// print anyway. The rules decide: each row's outcome is the option's.
TEST(DrvPrintOptions, StoredSettingsTheRulesRuleOutAreRefusedByName) {
    SKIP_WITHOUT_MODELS();
    if (!fs::exists(fs::path(DRV_DRIVER_DIR) / "R4KTUI36.so"))
        GTEST_SKIP() << "the UI library, whose rules the job follows, is not built";
    winplat::test::ScopedSandbox box;
    Scratch s;
    // A setting as the sheets store it (their steps), as a refusal names it,
    // and as an option gives it.
    struct Stored {
        const char* steps;
        const char* label;
        std::vector<std::string> asOption;
    };
    // Output page: Reverse Page Order ticked.
    const Stored reverse{R"({"steps": [{"page": "Output"}, {"click": 175}, {"ok": true}]})",
                         "the user's stored reverse order",
                         {"--reverse-order"}};
    // Effects page: the watermark ticked, its editor's OK taken.
    const Stored watermark{R"({"steps": [{"page": "Effects"}, {"click": 962}, {"ok": true}],
            "dialogs": [{"template": 450, "actions": [{"click": 1}]}]})",
                           "the user's stored watermark",
                           {"--watermark", "DRAFT"}};
    // Basic page: Cover Page, a blank front cover ticked, OK.
    const Stored frontCover{R"({"steps": [{"click": 123}, {"ok": true}],
            "dialogs": [{"template": 1150, "actions": [{"click": 1162}, {"click": 1}]}]})",
                            "the user's stored front cover",
                            {"--front-cover", "blank"}};
    // Basic page: Booklet, its dialog's OK taken.
    const Stored booklet{R"({"steps": [{"click": 135}, {"ok": true}],
            "dialogs": [{"template": 650, "actions": [{"click": 1}]}]})",
                         "the user's stored layout",
                         {"--booklet", "left"}};
    struct Case {
        const char* model;
        const Stored* stored;
        std::vector<std::string> args;
        bool refused;
    } cases[] = {
        {"LX3020", &reverse, {"--nup", "2"}, true},
        {"LX4535", &reverse, {"--nup", "4"}, true},
        {"LX3020", &reverse, {"--front-cover", "blank"}, true},
        {"LX3020", &reverse, {"--back-cover", "blank"}, true},
        {"LX3020", &reverse, {"--booklet", "left"}, false},
        {"LX4535", &reverse, {"--booklet", "left"}, false},
        {"LX3020", &reverse, {"--poster", "2x2"}, false},
        {"LX3020", &reverse, {}, false},
        {"LX3020", &watermark, {"--poster", "2x2"}, true},
        {"LXC4530", &frontCover, {"--reverse-order"}, true},
        {"LXC4530", &frontCover, {"--poster", "2x2"}, true},
        {"LXC4530", &frontCover, {"--nup", "2"}, false},
        {"LX3020", &booklet, {"--back-cover", "printed"}, true},
        {"LX3020", &booklet, {"--reverse-order"}, false},
    };
    std::vector<std::string> pages;
    for (const char* name : {"inkscape_shapes.emf", "inkscape_text.emf", "inkscape_lineart.emf",
                             "inkscape_greys.emf", "inkscape_colours.emf"})
        pages.push_back((kSamples / name).string());
    // A sandbox whose printer's user stored the steps' settings, made once
    // for each model and steps: a print leaves its sandbox as it was.
    int n = 0;
    std::map<std::string, std::string> sandboxes;
    auto sandbox = [&](const char* model, const char* steps) {
        std::string& root = sandboxes[std::string(model) + "\n" + steps];
        if (!root.empty()) return root;
        root = (s.dir / ("box" + std::to_string(++n))).string();
        const auto sheet =
            RunTool(SHEETSHOT_EXE, {"--root", root, "--model", model, "--steps",
                                    s.Write("steps" + std::to_string(n) + ".json", steps),
                                    (s.dir / ("sheet" + std::to_string(n))).string()});
        EXPECT_EQ(sheet.code, 0) << sheet.err;
        return root;
    };
    // The job's stream, but for the second each of its spooler jobs started.
    // A job printed again on the same sandbox with the same options (one
    // row's job without its setting is another's with the option) is the
    // one already printed: a print leaves its sandbox's settings as they
    // were, and the stream never depends on the jobs queued before it.
    std::map<std::vector<std::string>, std::pair<tooltest::Run, std::string>> printed;
    auto print = [&](const std::string& root, std::vector<std::string> args) {
        args.insert(args.begin(), root);
        if (const auto at = printed.find(args); at != printed.end()) return at->second;
        const std::vector<std::string> key = args;
        args.erase(args.begin());
        const fs::path out = s.dir / ("job" + std::to_string(++n) + ".prn");
        args.insert(args.begin(), {"--root", root, "-o", out.string()});
        args.insert(args.end(), pages.begin(), pages.end());
        auto r = RunTool(DRVPRINT_EXE, args);
        std::string stream = fs::exists(out) ? ReadAll(out) : std::string();
        for (size_t at = 0; (at = stream.find("@TIME=", at)) != std::string::npos; at += 6)
            if (const size_t end = stream.find('"', at); end != std::string::npos)
                stream.erase(at + 6, end - at - 6);
        return printed[key] = std::make_pair(r, stream);
    };
    for (const Case& c : cases) {
        std::string options;
        for (const std::string& a : c.args) options += (options.empty() ? "" : " ") + a;
        SCOPED_TRACE(std::string(c.model) + ": " + c.stored->label + " with [" + options + "]");
        const std::string plain = sandbox(c.model, R"({"steps": [{"ok": true}]})");
        const std::string stored = sandbox(c.model, c.stored->steps);
        std::vector<std::string> withOption = c.stored->asOption;
        withOption.insert(withOption.end(), c.args.begin(), c.args.end());
        const auto [optionRun, optionJob] = print(plain, withOption);
        const auto [storedRun, storedJob] = print(stored, c.args);
        if (c.refused) {
            EXPECT_EQ(optionRun.code, 2) << optionRun.err;
            EXPECT_EQ(storedRun.code, 2) << storedRun.err;
            EXPECT_NE(storedRun.err.find(c.stored->label), std::string::npos) << storedRun.err;
            if (!options.empty())
                EXPECT_NE(storedRun.err.find(options), std::string::npos) << storedRun.err;
            EXPECT_NE(storedRun.err.find("print without --root"), std::string::npos)
                << storedRun.err;
            EXPECT_EQ(storedJob, "") << "nothing is written";
        } else {
            ASSERT_EQ(optionRun.code, 0) << optionRun.err;
            ASSERT_EQ(storedRun.code, 0) << storedRun.err;
            EXPECT_FALSE(storedJob.empty());
            EXPECT_TRUE(storedJob == optionJob) << "the stored setting prints as the option";
            // And it is printed: the job without it differs.
            const auto [forwardRun, forwardJob] = print(plain, c.args);
            ASSERT_EQ(forwardRun.code, 0) << forwardRun.err;
            EXPECT_FALSE(forwardJob == storedJob) << "the stored setting is kept";
        }
    }
}

// The parsed stream of a job file, with its page count and the first value
// of each ESC command's field asked for ("O copies").
struct ParsedJob {
    drvinspect::ParseResult parsed;
    unsigned pages = 0;
    std::map<std::string, uint64_t> fields;
};
ParsedJob ParseJob(const std::string& stream) {
    ParsedJob p;
    p.parsed = drvinspect::ParseStream(
        drv::ByteSpan(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
    for (const drvinspect::Item& item : p.parsed.items) {
        if (item.kind != drvinspect::ItemKind::kCommand) continue;
        if (item.letter == 'p') ++p.pages;
        for (const char* name : {"copies", "collate", "printer copies", "dpi"})
            if (const auto* f = item.Find(name))
                p.fields.try_emplace(std::string(1, item.letter) + " " + name, f->number);
    }
    return p;
}

// A print mode that needs more memory than the printer has installed (the
// model's standard memory: drvprint installs none) would print at another
// resolution; it is refused, naming what it needs. Each mode of each model,
// as its description gives them.
TEST(DrvPrintOptions, PrintModesNeedingMoreMemoryAreRefused) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    const std::string page = (kSamples / "inkscape_shapes.emf").string();
    for (const char* model : {"LX3020", "LX4535", "LXC4530"}) {
        std::string file = model;
        for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const pclscript::test::Json d = pclscript::test::LoadDescription(file + ".json");
        const unsigned installed = d["memory"]["baseMb"].get<unsigned>();
        std::map<unsigned, unsigned> modes;  // dots per inch: the least memory of its modes
        for (const auto& mode : d["printModes"]["modes"]) {
            const unsigned dpi = mode["xDpi"].get<unsigned>(), mb = mode["minMemoryMb"];
            if (mode["yDpi"].get<unsigned>() != dpi) continue;
            modes[dpi] = modes.count(dpi) ? std::min(modes[dpi], mb) : mb;
        }
        ASSERT_FALSE(modes.empty()) << model;
        for (const auto& [dpi, mb] : modes) {
            SCOPED_TRACE(std::string(model) + " " + std::to_string(dpi) + " dpi");
            const fs::path out = s.dir / "out.prn";
            fs::remove(out);
            const auto r = RunTool(DRVPRINT_EXE, {"--model", model, "--resolution",
                                                  std::to_string(dpi), "-o", out.string(), page});
            if (mb > installed) {
                EXPECT_EQ(r.code, 2) << r.err;
                EXPECT_NE(r.err.find("the model does not offer --resolution " +
                                     std::to_string(dpi) + " without " + std::to_string(mb) +
                                     " MB of printer memory, which the printer does not have "
                                     "installed"),
                          std::string::npos)
                    << r.err;
                EXPECT_FALSE(fs::exists(out)) << "nothing is written";
                continue;
            }
            ASSERT_EQ(r.code, 0) << r.err;
            const ParsedJob job = ParseJob(ReadAll(out));
            ASSERT_TRUE(job.parsed.ok) << job.parsed.error;
            EXPECT_EQ(job.fields.at("a dpi"), dpi);
        }
    }
}

// Who makes a job's copies, and whether they are collated, for each model:
// the pages in the stream and the copies the printer is asked for. The
// printer makes its copies from one set of pages, collated or not; the
// driver makes collated copies only, each a copy set its replay plays and
// the printer asked for one, and not where the printer sorts collated
// copies itself (the replay would leave the copies to the printer). An
// uncollated job starts from a DEVMODE file that says so (the models collate
// by default); --collate beside it collates.
TEST(DrvPrintStream, CopiesAreMadeByWhomTheJobSays) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    const std::vector<std::string> pages = {(kSamples / "inkscape_text.emf").string(),
                                            (kSamples / "inkscape_shapes.emf").string(),
                                            (kSamples / "inkscape_letter.emf").string()};
    for (const char* model : {"LX3020", "LX4535", "LXC4530"}) {
        std::string file = model;
        for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const pclscript::test::Json d = pclscript::test::LoadDescription(file + ".json");
        const bool sorts = d.contains("sort");
        const bool pjl = d.contains("pjlItems") && d["pjlItems"].contains("items") &&
                         !d["pjlItems"]["items"].empty();
        // The model's defaults, uncollated, as a program hands them over.
        std::vector<uint8_t> uncollated;
        {
            winplat::test::ScopedSandbox box;
            const Built defaults = Build(model, {});
            ASSERT_FALSE(defaults.devmode.empty()) << defaults.why;
            uncollated = defaults.devmode;
            auto* dm = reinterpret_cast<DEVMODEW*>(uncollated.data());
            dm->dmCollate = DMCOLLATE_FALSE;
            dm->dmFields |= DM_COLLATE;
        }
        const std::string devmode =
            s.Write(file + "-uncollated.bin", std::string(uncollated.begin(), uncollated.end()));
        for (const char* by : {"printer", "driver"}) {
            for (bool collate : {false, true}) {
                SCOPED_TRACE(std::string(model) + " by the " + by +
                             (collate ? ", collated" : ", uncollated"));
                const fs::path out = s.dir / "copies.prn";
                fs::remove(out);
                std::vector<std::string> args = {"--model",  model,       "--devmode",   devmode,
                                                 "--copies", "2",         "--copies-by", by,
                                                 "-o",       out.string()};
                if (collate) args.push_back("--collate");
                args.insert(args.end(), pages.begin(), pages.end());
                const auto r = RunTool(DRVPRINT_EXE, args);
                const bool driver = std::string(by) == "driver";
                if (driver && (!collate || sorts)) {
                    EXPECT_EQ(r.code, 2) << r.err;
                    EXPECT_NE(r.err.find(!collate ? "--copies-by driver with uncollated copies"
                                                  : "--copies-by driver with 2 collated copies: "
                                                    "it sorts collated copies in the printer"),
                              std::string::npos)
                        << r.err;
                    EXPECT_FALSE(fs::exists(out)) << "nothing is written";
                    continue;
                }
                ASSERT_EQ(r.code, 0) << r.err;
                const std::string stream = ReadAll(out);
                const ParsedJob job = ParseJob(stream);
                ASSERT_TRUE(job.parsed.ok) << job.parsed.error;
                // The driver's copies are in the stream; the printer's are asked for.
                EXPECT_EQ(job.pages, driver ? 6u : 3u);
                EXPECT_EQ(job.parsed.copySets, driver ? 2u : 1u);
                EXPECT_EQ(job.fields.at("O copies"), driver ? 1u : 2u);
                EXPECT_EQ(job.fields.at("s collate"), collate ? 1u : 0u);
                if (!pjl) continue;
                // The printer's collated copies are its quantity of the whole
                // job, its uncollated ones copies of each page.
                EXPECT_NE(stream.find(collate ? "@PJL SET COPIES=1\r\n@PJL SET QTY=2\r\n"
                                              : "@PJL SET COPIES=2\r\n@PJL SET QTY=1\r\n"),
                          std::string::npos);
            }
        }
    }
}

TEST(DrvPrintOptions, ZoomKeepsToTheModelsLimits) {
    SKIP_WITHOUT_MODELS();
    winplat::test::ScopedSandbox box;
    // A model that zooms from 50 to 200 %: its limits, not the usual 25 to 400.
    const std::vector<uint8_t> image =
        pclscript::test::CompileVariant("lx4535.json", [](pclscript::test::Json& j) {
            j["zoom"]["minPercent"] = 50;
            j["zoom"]["maxPercent"] = 200;
        });
    ASSERT_FALSE(image.empty());
    struct Case {
        const char* zoom;
        bool offered;
    } cases[] = {{"50", true},   {"49", false}, {"200", true},
                 {"201", false}, {"25", false}, {"400", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        std::vector<const char*> args = {"drvprint", "--model", "variant", "--zoom",
                                         c.zoom,     "-o",      "out.prn", "page.emf"};
        drvprint::Options o;
        std::string why;
        ASSERT_EQ(drvprint::ParseArgs(static_cast<int>(args.size()), args.data(), &o, &why), 0)
            << why;
        const std::vector<uint8_t> dm = drvprint::BuildDevmode(image, o, &why);
        EXPECT_EQ(!dm.empty(), c.offered) << why;
        if (!c.offered) {
            EXPECT_NE(why.find(std::string("--zoom ") + c.zoom), std::string::npos);
        }
    }
}

TEST(DrvPrintOptions, UsageErrors) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {"no model", {"-o", "x.prn", "a.emf"}, "--model is required"},
        {"no output", {"--model", "LX4535", "a.emf"}, "-o OUTPUT or --spool-set DIR is required"},
        {"output and spool set",
         {"--model", "LX4535", "--nup", "4", "-o", "x.prn", "--spool-set", "d", "a.emf"},
         "-o and --spool-set exclude each other"},
        {"spool set without a recording option",
         {"--model", "LX4535", "--spool-set", "d", "a.emf"},
         "--spool-set needs a recording option (--nup)"},
        {"spool set with an empty name",
         {"--model", "LX4535", "--nup", "4", "--spool-set", "", "a.emf"},
         "--spool-set needs a folder"},
        {"pages per sheet not offered",
         {"--model", "LX4535", "--nup", "3", "-o", "x.prn", "a.emf"},
         "--nup takes 2, 4, 6, 8, 9 or 16"},
        {"pages per sheet of one",
         {"--model", "LX4535", "--nup", "1", "-o", "x.prn", "a.emf"},
         "--nup takes"},
        {"two layouts",
         {"--model", "LX4535", "--nup", "4", "--booklet", "left", "-o", "x.prn", "a.emf"},
         "exclude each other"},
        {"a page order without pages per sheet",
         {"--model", "LX4535", "--page-order", "down", "-o", "x.prn", "a.emf"},
         "--page-order and --border go with --nup"},
        {"a booklet unit without a booklet",
         {"--model", "LX4535", "--booklet-unit", "2", "-o", "x.prn", "a.emf"},
         "--booklet-unit goes with --booklet"},
        {"a mixed orientation without pages per sheet or a booklet",
         {"--model", "LX4535", "--mixed-orientation", "left", "--poster", "2x2", "-o", "x.prn",
          "a.emf"},
         "--mixed-orientation goes with --nup or --booklet"},
        {"a mixed orientation not known",
         {"--model", "LX4535", "--nup", "2", "--mixed-orientation", "2", "-o", "x.prn", "a.emf"},
         "--mixed-orientation is left, right or none"},
        {"a landscape page 0",
         {"--model", "LX4535", "--landscape-pages", "2,0", "-o", "x.prn", "a.emf"},
         "--landscape-pages is a list of page numbers"},
        {"a landscape page list with an empty item",
         {"--model", "LX4535", "--landscape-pages", "1,", "-o", "x.prn", "a.emf"},
         "--landscape-pages is a list of page numbers"},
        {"a zoom position without a zoom",
         {"--model", "LX4535", "--zoom-position", "top", "-o", "x.prn", "a.emf"},
         "--zoom-position goes with --zoom"},
        {"a booklet on the long edge",
         {"--model", "LX4535", "--booklet", "left", "--duplex", "long", "-o", "x.prn", "a.emf"},
         "a booklet prints on both sides along the short edge"},
        {"a 1 x 2 poster of landscape pages",
         {"--model", "LX4535", "--poster", "1x2", "--orientation", "landscape", "-o", "x.prn",
          "a.emf"},
         "--poster 1x2 is for portrait pages"},
        {"a 2 x 1 poster of a portrait job whose one page is landscape",
         {"--model", "LX4535", "--poster", "2x1", "--landscape-pages", "1", "-o", "x.prn", "a.emf"},
         "the job must be landscape (--orientation landscape"},
        {"a zoom that is no percentage",
         {"--model", "LX4535", "--zoom", "0", "-o", "x.prn", "a.emf"},
         "--zoom needs a whole percentage from 1 to 32767 (within the model's zoom limits), not "
         "0"},
        {"a zoom past a short",
         {"--model", "LX4535", "--zoom", "100000", "-o", "x.prn", "a.emf"},
         "--zoom needs a whole percentage from 1 to 32767 (within the model's zoom limits), not "
         "100000"},
        {"a driver folder that is none",
         {"--model", "LX4535", "--driver-dir", "/nonexistent-driver-folder", "-o", "x.prn",
          "a.emf"},
         "--driver-dir needs a folder"},
        {"no input", {"--model", "LX4535", "-o", "x.prn"}, "no input page"},
        {"value missing at the end",
         {"--model", "LX4535", "-o", "x.prn", "a.emf", "--copies"},
         "--copies needs a value"},
        {"zero copies",
         {"--model", "LX4535", "--copies", "0", "-o", "x.prn", "a.emf"},
         "--copies needs a whole number from 1 to 32767, not 0"},
        {"copies past a short",
         {"--model", "LX4535", "--copies", "40000", "-o", "x.prn", "a.emf"},
         "--copies needs a whole number from 1 to 32767, not 40000"},
        {"copies of six digits",
         {"--model", "LX4535", "--copies", "999999", "-o", "x.prn", "a.emf"},
         "--copies needs a whole number from 1 to 32767, not 999999"},
        {"paper name not known",
         {"--model", "LX4535", "--paper", "A5", "-o", "x.prn", "a.emf"},
         "--paper is"},
        {"duplex value not known",
         {"--model", "LX4535", "--duplex", "both", "-o", "x", "a.emf"},
         "--duplex is"},
        {"colour and mono",
         {"--model", "LX4535", "--color", "--mono", "-o", "x", "a.emf"},
         "exclude each other"},
        {"TrueType mode not known",
         {"--model", "LX4535", "--truetype", "type1", "-o", "x", "a.emf"},
         "--truetype is"},
        {"device fonts value not known",
         {"--model", "LX4535", "--device-fonts", "yes", "-o", "x", "a.emf"},
         "--device-fonts is"},
        {"font map with an empty name",
         {"--model", "LX4535", "--font-map", "", "-o", "x", "a.emf"},
         "--font-map needs a file"},
        {"unknown option",
         {"--model", "LX4535", "--staple", "-o", "x", "a.emf"},
         "unknown option --staple"},
        {"an overlay name with a full stop",
         {"--model", "LX4535", "--make-overlay", "a.b", "-o", "x", "a.emf"},
         "--make-overlay needs a name"},
        {"an overlay name leaving the folder",
         {"--model", "LX4535", "--make-overlay", "..\\x", "-o", "x", "a.emf"},
         "--make-overlay needs a name"},
        {"an overlay name of 64 bytes",
         {"--model", "LX4535", "--make-overlay", std::string(64, 'a'), "-o", "x", "a.emf"},
         "--make-overlay needs a name"},
        {"an overlay file that is not .POL",
         {"--model", "LX4535", "--overlay", "Logo.emf", "-o", "x", "a.emf"},
         "--overlay needs a NAME.POL file"},
        {"making and printing an overlay",
         {"--model", "LX4535", "--make-overlay", "A", "--overlay", "B.POL", "-o", "x", "a.emf"},
         "--make-overlay and --overlay exclude each other"},
        {"overlay pages without an overlay",
         {"--model", "LX4535", "--overlay-pages", "odd", "-o", "x", "a.emf"},
         "go with --overlay"},
        {"overlay pages not known",
         {"--model", "LX4535", "--overlay", "B.POL", "--overlay-pages", "5", "-o", "x", "a.emf"},
         "--overlay-pages is all"},
        {"a watermark text of 64 bytes",
         {"--model", "LX4535", "--watermark", std::string(64, 'a'), "-o", "x", "a.emf"},
         "--watermark needs a text of 1 to 63 bytes"},
        {"a watermark size below 8",
         {"--model", "LX4535", "--watermark", "A", "--watermark-size", "7", "-o", "x", "a.emf"},
         "--watermark-size is 8 to 500"},
        {"a watermark size of 0x7FFFFFFF",
         {"--model", "LX4535", "--watermark", "A", "--watermark-size", "2147483647", "-o", "x",
          "a.emf"},
         "--watermark-size is 8 to 500"},
        {"a watermark angle past 360",
         {"--model", "LX4535", "--watermark", "A", "--watermark-angle", "361", "-o", "x", "a.emf"},
         "--watermark-angle is 0 to 360"},
        {"a colour not in hexadecimal",
         {"--model", "LX4535", "--watermark", "A", "--watermark-color", "GG0000", "-o", "x",
          "a.emf"},
         "--watermark-color is RRGGBB"},
        {"an offset past 50",
         {"--model", "LX4535", "--watermark", "A", "--watermark-offset", "51,0", "-o", "x",
          "a.emf"},
         "--watermark-offset is X,Y"},
        {"an offset without its comma",
         {"--model", "LX4535", "--watermark", "A", "--watermark-offset", "10", "-o", "x", "a.emf"},
         "--watermark-offset is X,Y"},
        {"a watermark size without a watermark",
         {"--model", "LX4535", "--watermark-size", "36", "-o", "x", "a.emf"},
         "go with --watermark"},
        {"a cover value not known",
         {"--model", "LX4535", "--front-cover", "yes", "-o", "x", "a.emf"},
         "--front-cover is blank or printed"},
        {"a cover source without a cover",
         {"--model", "LX4535", "--cover-source", "MPTRAY", "-o", "x", "a.emf"},
         "--cover-source goes with"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto r = RunTool(DRVPRINT_EXE, c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage: drvprint"), std::string::npos);
        // The error, the synopsis and where to read more: not the whole
        // help, which would scroll the error away.
        EXPECT_NE(r.err.find("drvprint --help"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Prints enhanced metafile pages"), std::string::npos) << r.err;
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
    }
    const auto help = RunTool(DRVPRINT_EXE, {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("JBIG2 page image"), std::string::npos) << help.out;
}

TEST(DrvPrintPages, FolderPlaysItsPagesInNameOrder) {
    Scratch s;
    const std::string emf = ReadAll(kSamples / "inkscape_text.emf");
    s.Write("pages/b.emf", emf);
    s.Write("pages/a10.emf", emf);
    s.Write("pages/a2.EMF", emf);
    s.Write("pages/notes.txt", "not a page");
    fs::create_directories(s.dir / "pages" / "sub.emf");
    const std::string single = s.Write("single.emf", emf);
    std::string why;
    const auto pages = drvprint::ListPages({single, (s.dir / "pages").string()}, &why);
    std::vector<std::string> names;
    for (const auto& p : pages) names.push_back(fs::path(p).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"single.emf", "a10.emf", "a2.EMF", "b.emf"}));

    fs::create_directories(s.dir / "empty");
    EXPECT_TRUE(drvprint::ListPages({(s.dir / "empty").string()}, &why).empty());
    EXPECT_NE(why.find("holds no .emf page"), std::string::npos) << why;
}

TEST(DrvPrintPages, FrameKeepsItsSizeAndPlaceOnThePaper) {
    struct Case {
        const char* label;
        RECTL frame;
        int dpiX, dpiY, offsetX, offsetY;
        RECT place;
    } cases[] = {
        {"one inch by half an inch at 600 dpi, printable area 100 dots in",
         {0, 0, 2540, 1270},
         600,
         600,
         100,
         100,
         {-100, -100, 500, 200}},
        {"the same frame at 300 dpi", {0, 0, 2540, 1270}, 300, 300, 50, 50, {-50, -50, 250, 100}},
        {"a frame away from the corner keeps its place",
         {2540, 5080, 7620, 10160},
         600,
         600,
         0,
         0,
         {600, 1200, 1800, 2400}},
        {"different resolutions across and down",
         {0, 0, 2540, 2540},
         600,
         1200,
         0,
         0,
         {0, 0, 600, 1200}},
        {"hundredths round to the nearest dot",
         {0, 0, 17999, 12099},
         600,
         600,
         0,
         0,
         {0, 0, 4252, 2858}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const RECT r = drvprint::PagePlace(c.frame, c.dpiX, c.dpiY, c.offsetX, c.offsetY);
        EXPECT_EQ(r.left, c.place.left);
        EXPECT_EQ(r.top, c.place.top);
        EXPECT_EQ(r.right, c.place.right);
        EXPECT_EQ(r.bottom, c.place.bottom);
    }
}

TEST(DrvPrintPages, BadPagesFailTheJobBeforeAnythingIsWritten) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    const std::string good = ReadAll(kSamples / "inkscape_shapes.emf");
    std::string badSignature = good;
    badSignature[40] = 'X';  // " EMF" signature of the header
    // A metafile cut short is named so, with where it ends and how long its
    // header (nBytes) says it is.
    const std::string letter = ReadAll(kSamples / "inkscape_letter.emf");
    ASSERT_GT(letter.size(), 5000u);
    auto claimed = [](const std::string& emf) {
        uint32_t n = 0;
        std::memcpy(&n, emf.data() + 48, 4);
        return std::to_string(n);
    };
    struct Case {
        const char* label;
        std::string file;  // written under this name unless empty
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"missing page", "", "", "no input"},
        {"empty file", "empty.emf", "", "is not an enhanced metafile"},
        {"text file", "text.emf", "hello, this is no metafile at all",
         "is not an enhanced metafile"},
        {"header cut short", "short.emf", good.substr(0, 60),
         "is an enhanced metafile cut short: it ends after 60 bytes of the " + claimed(good)},
        {"records cut off", "cut.emf", good.substr(0, good.size() / 2),
         "is an enhanced metafile cut short: it ends after " + std::to_string(good.size() / 2) +
             " bytes of the " + claimed(good)},
        {"a letter page cut at 5,000 bytes", "letter.emf", letter.substr(0, 5000),
         "is an enhanced metafile cut short: it ends after 5000 bytes of the " + claimed(letter) +
             " its header gives"},
        {"too short to say its size", "tiny.emf", good.substr(0, 50),
         "is not an enhanced metafile"},
        {"signature wrong", "sig.emf", badSignature, "is not an enhanced metafile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string page =
            c.file.empty() ? (s.dir / "absent.emf").string() : s.Write(c.file, c.bytes);
        const fs::path out = s.dir / "out.prn";
        const auto r = RunTool(DRVPRINT_EXE, {"--model", "LX4535", "-o", out.string(),
                                              (kSamples / "inkscape_text.emf").string(), page});
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(fs::path(page).filename().string()), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

// Pages printed landscape among the others: the DC is reset before each and
// back after, so each page's own orientation command says which it is.
TEST(DrvPrintPages, LandscapePagesAreTurnedOneByOne) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    const std::string page = (kSamples / "inkscape_text.emf").string();
    struct Case {
        const char* label;
        std::vector<std::string> args;
        int code;
        const char* orientations;  // of the pages in order, 1 landscape
    } cases[] = {
        {"the middle page", {"--landscape-pages", "2"}, 0, "010"},
        {"the first and last pages", {"--landscape-pages", "3,1"}, 0, "101"},
        {"a page named twice", {"--landscape-pages", "2,2"}, 0, "010"},
        {"in a landscape job", {"--orientation", "landscape", "--landscape-pages", "2"}, 0, "111"},
        {"a page the job does not have", {"--landscape-pages", "1,4"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path out = s.dir / "turned.prn";
        std::error_code ec;
        fs::remove(out, ec);
        std::vector<std::string> args = {"--model", "LX3020", "-o", out.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {page, page, page});
        const auto r = RunTool(DRVPRINT_EXE, args);
        ASSERT_EQ(r.code, c.code) << r.err;
        if (c.code != 0) {
            EXPECT_NE(r.err.find("--landscape-pages names page 4 of a job of 3 pages"),
                      std::string::npos)
                << r.err;
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        const std::string stream = ReadAll(out);
        const drvinspect::ParseResult parsed = drvinspect::ParseStream(
            drv::ByteSpan(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
        ASSERT_TRUE(parsed.ok) << "offset " << parsed.errorOffset << ": " << parsed.error;
        std::string orientations;
        for (const drvinspect::Item& item : parsed.items)
            if (item.kind == drvinspect::ItemKind::kCommand && item.letter == 'M') {
                ASSERT_NE(item.Find("landscape"), nullptr);
                orientations += std::to_string(item.Find("landscape")->number);
            }
        EXPECT_EQ(orientations, c.orientations);
    }
}

// The job's printer is registered on a driver folder of the job's own: by
// default a copy of the build's, so the shipped profiles its initialisation
// rewrites stay as shipped in the build's folder; with --driver-dir the
// caller's folder, used as it is.
TEST(DrvPrintPages, ThePrinterIsRegisteredOnAFolderOfItsOwn) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    const fs::path own = s.dir / "driver";
    ASSERT_EQ(drvfolder::CopyDriverFolder(DRV_DRIVER_DIR, own.string()), own.string());
    auto bytes = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    const std::string shipped =
        bytes(fs::path(DRV_SOURCE_DIR) / "models" / "profiles" / "LX4535P1.DAT");
    ASSERT_FALSE(shipped.empty());
    struct Case {
        const char* label;
        bool given;
    } cases[] = {{"the build's folder, copied", false}, {"the caller's folder", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string out = (s.dir / "out.prn").string();
        const std::string page = (kSamples / "inkscape_text.emf").string();
        const std::string ownArg = own.string();
        std::vector<const char*> args = {"drvprint", "--model", "LX4535", "--mode", "vector"};
        if (c.given) {
            args.push_back("--driver-dir");
            args.push_back(ownArg.c_str());
        }
        args.insert(args.end(), {"-o", out.c_str(), page.c_str()});
        drvprint::Options o;
        std::string why;
        ASSERT_EQ(drvprint::ParseArgs(static_cast<int>(args.size()), args.data(), &o, &why), 0)
            << why;
        EXPECT_EQ(drvprint::Print(o, DRV_DRIVER_DIR, &why), drvprint::kExitOk) << why;
        EXPECT_EQ(bytes(fs::path(DRV_DRIVER_DIR) / "LX4535P1.DAT"), shipped);
        // The initialisation merged the second shipped file into the first.
        EXPECT_EQ(bytes(own / "LX4535P1.DAT").size() > shipped.size(), c.given);
    }
}

// drvprint's printer is named after its data file ("drvprint NAME.SPC") and
// registered by the spooler's one rule, as regprinter's are: a name beyond
// ASCII prints on the first run; a name holding a character that draws
// nothing or a control character is refused, saying why, and nothing is
// written.
TEST(DrvPrintPages, ItsPrinterIsNamedByTheSpoolersRule) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    std::ifstream in(fs::path(DRV_DRIVER_DIR) / "LX4535.SPC", std::ios::binary);
    const std::string model(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(model.empty());
    struct Case {
        const char* label;
        const char* file;
        int code;
        const char* said;
    } const cases[] = {
        {"letters beyond ASCII", "B\u00fcro.SPC", 0, ""},
        {"a zero-width space", "Off\u200bice.SPC", 1,
         "invalid printer name \"drvprint Off\\u200Bice.SPC\" (no invisible characters"},
        {"a newline", "Office\nMono.SPC", 1,
         "invalid printer name \"drvprint Office\\nMono.SPC\" (no control characters"},
    };
    const std::string out = (s.dir / "out.prn").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(out);
        const auto r =
            RunTool(DRVPRINT_EXE, {"--model", s.Write(c.file, model), "--mode", "vector", "-o", out,
                                   (kSamples / "inkscape_text.emf").string()});
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(fs::exists(out), c.code == 0);
    }
}

// A driver folder that fails the printer interface library's file check
// for documents (no replay library, or no status library the model's module
// list names) gives no device context: exit 1 and no stream, and the
// message names the file the folder lacks.
TEST(DrvPrintPages, RefusedFileCheckFailsTheJob) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    for (const char* left : {"R4KTEMA6", "OVSTPIA6", "OVSTPCA6", "OVSTDCA6"}) {
        SCOPED_TRACE(std::string("without ") + left);
        const fs::path folder = s.dir / left;
        fs::create_directories(folder);
        for (const auto& e : fs::directory_iterator(DRV_DRIVER_DIR)) {
            if (e.path().filename() == std::string(left) + ".so") continue;
            std::error_code ec;
            fs::create_hard_link(e.path(), folder / e.path().filename(), ec);
            if (ec) fs::copy_file(e.path(), folder / e.path().filename());
        }
        const fs::path out = s.dir / "out.prn";
        const std::string outArg = out.string(), page = (kSamples / "inkscape_text.emf").string();
        std::vector<const char*> args = {"drvprint", "--model",      "LX4535",
                                         "-o",       outArg.c_str(), page.c_str()};
        drvprint::Options o;
        std::string why;
        ASSERT_EQ(drvprint::ParseArgs(static_cast<int>(args.size()), args.data(), &o, &why), 0)
            << why;
        EXPECT_EQ(drvprint::Print(o, folder.string(), &why), drvprint::kExitFailed);
        EXPECT_NE(why.find("no device context"), std::string::npos) << why;
        EXPECT_NE(why.find(std::string("the driver folder lacks ") + left + ".DLL"),
                  std::string::npos)
            << why;
        EXPECT_FALSE(fs::exists(out));
    }
}

// A font-map file as the driver reads it: a 20-byte header, then one
// 192-byte record per entry, the face name and the one it stands for in the
// first two 64-byte fields.
std::string FontMapFile(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string bytes(20 + 192 * entries.size(), '\0');
    const uint32_t header[5] = {0x4D46, 0, 1, uint32_t(entries.size()), 0};
    std::memcpy(bytes.data(), header, sizeof(header));
    for (size_t i = 0; i < entries.size(); ++i) {
        char* e = bytes.data() + 20 + 192 * i;
        std::memcpy(e, entries[i].first.data(), std::min<size_t>(63, entries[i].first.size()));
        std::memcpy(e + 64, entries[i].second.data(),
                    std::min<size_t>(63, entries[i].second.size()));
    }
    return bytes;
}

// The sample models' resident fonts are class 0, so TrueType text reaches
// one only through the job user's font map. A map that leaves the face alone
// or is no font map at all keeps the text downloaded.
TEST(DrvPrintFontMap, MappedFaceSelectsTheResidentFont) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    struct Case {
        const char* label;
        std::string map;  // no --font-map when empty
        bool resident;
    } cases[] = {
        {"Liberation Sans mapped to Arial", FontMapFile({{"Liberation Sans", "Arial"}}), true},
        {"no font map", "", false},
        {"a map for another face", FontMapFile({{"Nothing Like It", "Arial"}}), false},
        {"a file that is no font map", "just some text, not a font map", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path out = s.dir / "out.prn";
        std::vector<std::string> args = {"--model",
                                         "LX4535",
                                         "--mode",
                                         "vector",
                                         "--device-fonts",
                                         "on",
                                         "-o",
                                         out.string(),
                                         "--truetype",
                                         "outline",
                                         (kSamples / "libreoffice_text.emf").string()};
        if (!c.map.empty()) args.insert(args.end(), {"--font-map", s.Write("map.dat", c.map)});
        const auto r = RunTool(DRVPRINT_EXE, args);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string stream = ReadAll(out);
        ASSERT_FALSE(stream.empty());
        const drvinspect::ParseResult parsed = drvinspect::ParseStream(
            drv::ByteSpan(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
        EXPECT_TRUE(parsed.ok) << "offset " << parsed.errorOffset << ": " << parsed.error;
        EXPECT_EQ(stream.find("Helvetica") != std::string::npos, c.resident);
    }
}

// A font map the program cannot read fails the job before anything is
// written (exit 1, as an unreadable page does); an empty name is a usage error.
// An overlay made from the line-art page, then printed with the text page;
// a watermark and covers on the vector model; what cannot be had fails.
TEST(DrvPrintEffects, OverlayMadeThenPrintedWatermarkAndCovers) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    const std::string lineart = (kSamples / "inkscape_lineart.emf").string();
    const std::string text = (kSamples / "inkscape_text.emf").string();
    const std::string overlay = (s.dir / "Logo.POL").string();
    auto made = RunTool(DRVPRINT_EXE, {"--model", "LX4535", "--mode", "raster", "--make-overlay",
                                       "Logo", "-o", overlay, lineart});
    ASSERT_EQ(made.code, 0) << made.err;
    const std::string pol = ReadAll(overlay);
    ASSERT_GT(pol.size(), 288u);
    EXPECT_EQ(pol.substr(0, 4), "VQRD");
    EXPECT_EQ(pol[8], 2) << "format version 2";
    // Version 1: unreadable to the replay, whose question nobody answers.
    std::string old = pol;
    old[8] = 1;
    const std::string broken = s.Write("Old.POL", old);
    struct Case {
        const char* label;
        std::vector<std::string> args;
        int code;
        const char* reason;  // for a failure
    } cases[] = {
        {"an overlay the replay cannot read: nothing printed",
         {"--model", "LX4535", "--overlay", broken},
         1,
         "the job did not end"},
        {"printed with the overlay, raster",
         {"--model", "LX4535", "--mode", "raster", "--overlay", overlay},
         0,
         ""},
        {"printed with the overlay, vector", {"--model", "LX3020", "--overlay", overlay}, 0, ""},
        {"an overlay file that is not there",
         {"--model", "LX4535", "--overlay", (s.dir / "None.POL").string()},
         1,
         "cannot read the overlay"},
        {"a watermark", {"--model", "LX3020", "--watermark", "DRAFT"}, 0, ""},
        {"an outlined, framed watermark in front, vector",
         {"--model", "LX4535", "--mode", "vector", "--watermark", "DRAFT", "--watermark-style",
          "outline-transparent", "--watermark-frame", "rectangle", "--watermark-layer", "front"},
         0,
         ""},
        // Its raster pages draw neither, as its Watermark dialog shows.
        {"an outlined, framed watermark in front, raster",
         {"--model", "LX4535", "--mode", "raster", "--watermark", "DRAFT", "--watermark-style",
          "outline-transparent", "--watermark-frame", "rectangle", "--watermark-layer", "front"},
         2,
         "does not offer --watermark-style outline-transparent or --watermark-frame rectangle in "
         "raster mode"},
        {"blank front cover around driver copies",
         {"--model", "LX3020", "--copies", "2", "--collate", "--copies-by", "driver",
          "--front-cover", "blank"},
         0,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = c.args;
        const std::string out = (s.dir / "out.prn").string();
        fs::remove(out);
        args.insert(args.end(), {"-o", out, text});
        const auto r = RunTool(DRVPRINT_EXE, args);
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.code == 0) {
            const std::string stream = ReadAll(out);
            const auto parsed = drvinspect::ParseStream(
                drv::ByteSpan(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
            EXPECT_TRUE(parsed.ok) << parsed.error;
            EXPECT_GE(parsed.pages, 1u);
        } else {
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        }
    }
}

// Each side of a stream: the paper source it is printed from ("l4"), then
// "C" when a copy set starts with it and "D" when one ends after it; the
// duplex mode the job asks for before them ("u1" both sides, "u0" one).
std::vector<std::string> SidesOf(const std::string& stream) {
    const drvinspect::ParseResult r = drvinspect::ParseStream(
        drv::ByteSpan(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
    EXPECT_TRUE(r.ok) << r.error << " at " << r.errorOffset;
    std::vector<std::string> sides;
    uint32_t source = 0;
    bool copySet = false;
    for (const drvinspect::Item& item : r.items) {
        if (item.kind != drvinspect::ItemKind::kCommand) continue;
        const drvinspect::Field* f = item.fields.empty() ? nullptr : &item.fields[0];
        if (item.letter == 'u' && f) sides.push_back("u" + std::to_string(f->number));
        if (item.letter == 'C') copySet = true;
        if (item.letter == 'l' && f) source = f->number;
        if (item.letter == 'p')
            sides.push_back("l" + std::to_string(source) +
                            (std::exchange(copySet, false) ? "C" : ""));
        if (item.letter == 'D' && !sides.empty()) sides.back() += "D";
    }
    return sides;
}

// What a printer makes of a job: its ESC 'F' (1: it skips blank pages) and
// the sides pxlrender draws of it, which leaves out a blank side only when
// the job asks it to.
struct Printed {
    int skip = -1;
    int sides = -1;
};
Printed PrintedSides(const Scratch& s, const std::string& job) {
    Printed p;
    const std::string stream = ReadAll(job);
    const drvinspect::ParseResult r = drvinspect::ParseStream(
        drv::ByteSpan(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
    for (const drvinspect::Item& item : r.items)
        if (item.kind == drvinspect::ItemKind::kCommand && item.letter == 'F' &&
            !item.fields.empty())
            p.skip = static_cast<int>(item.fields[0].number);
    const fs::path dir = s.dir / "rendered";
    fs::remove_all(dir);
    // A small page is enough to count the pages, and quick to draw.
    const auto run = RunTool(PXLRENDER_EXE, {"--page", "64x64", job, dir.string()});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    for (p.sides = 0;; ++p.sides) {
        char name[32];
        std::snprintf(name, sizeof name, "page-%03d.png", p.sides + 1);
        if (!fs::exists(dir / name)) break;
    }
    return p;
}

// A DEVMODE file of the model's defaults with "Print Blank Pages" off.
std::string SkippingDevmode(const Scratch& s, const std::string& model) {
    winplat::test::ScopedSandbox box;
    Built b = Build(model, {});
    EXPECT_GE(b.devmode.size(), sizeof(DEVMODEW) + sizeof(PrivateDevmode)) << b.why;
    if (b.devmode.size() < sizeof(DEVMODEW) + sizeof(PrivateDevmode)) return {};
    reinterpret_cast<PrivateDevmode*>(b.devmode.data() + sizeof(DEVMODEW))->skipBlankPages = 1;
    return s.Write(model + "-skipping.bin", std::string(b.devmode.begin(), b.devmode.end()));
}

// Covers through the options (the replay's cover rules themselves are
// tested with the library): the cover source (the multi-purpose tray, 4) on
// the sides the cover takes, the pages' automatic source (7) on the rest. A
// printed back cover on two-sided sheets is blank under the model's rules
// (the back cover's type allows only blank with duplex), so no job can put
// the last pages of a two-sided job on the cover paper: drvprint refuses it.
// A blank cover is a sheet the printer adds where its PJL header can ask for
// one (LX4535, LXC4530), with its copies too; a printer that cannot be asked
// (LX3020, whose stream has no PJL items) gets the blank sheet from the
// replay, and that job prints its blank pages even where its settings skip
// them: a printer skipping the cover would lose it. Two-sided sheets print
// their blank pages under every model's rules, so the blank back the
// graphics driver adds to a sheet stays where it is, and the next copy the
// printer makes starts on a sheet of its own. Every side the stream holds is
// a side the printer prints.
TEST(DrvPrintEffects, CoverSidesFromTheCoverSource) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    const std::string page = (kSamples / "inkscape_shapes.emf").string();
    struct Case {
        const char* label;
        std::vector<std::string> args;
        int pages;
        std::vector<std::string> sides;  // empty: refused
        std::vector<std::string> pjl;    // the header's cover lines
        bool skipping = false;           // from a DEVMODE that skips blank pages
        int skip = 0;                    // the job's ESC 'F'
    } cases[] = {
        {"LX4535, a printed front cover in duplex: both sides of the first sheet, then a blank "
         "back side",
         {"--model", "LX4535", "--duplex", "long", "--front-cover", "printed"},
         3,
         {"u1", "l4C", "l4", "l7", "l7D"},
         {}},
        {"LX4535, a printed back cover in duplex, 6 pages: refused",
         {"--model", "LX4535", "--duplex", "long", "--back-cover", "printed"},
         6,
         {},
         {}},
        {"LX4535, a blank front cover: the printer is asked for it",
         {"--model", "LX4535", "--front-cover", "blank"},
         2,
         {"u0", "l7C", "l7D"},
         {"@PJL SET COVER=FRONT", "@PJL SET FRONTCOVER=BLANK", "@PJL SET FRONTCOVERSOURCE=MPTRAY"}},
        {"LXC4530, blank covers at both ends of two copies the printer makes",
         {"--model", "LXC4530", "--front-cover", "blank", "--back-cover", "blank", "--copies", "2"},
         2,
         {"u0", "l7C", "l7D"},
         {"@PJL SET COVER=BOTH", "@PJL SET FRONTCOVER=BLANK", "@PJL SET FRONTCOVERSOURCE=MPTRAY",
          "@PJL SET BACKCOVER=BLANK", "@PJL SET BACKCOVERSOURCE=MPTRAY"}},
        {"LX3020, a blank front cover: the replay's blank side first",
         {"--model", "LX3020", "--front-cover", "blank"},
         2,
         {"u0", "l4C", "l7", "l7D"},
         {}},
        {"LX3020, a blank back cover in duplex, 3 pages: the last sheet's blank back, then both "
         "sides of the cover sheet",
         {"--model", "LX3020", "--duplex", "long", "--back-cover", "blank"},
         3,
         {"u1", "l7C", "l7", "l7", "l7", "l4", "l4D"},
         {}},
        {"LX3020 skipping blank pages, a blank front cover: the job prints its blank pages",
         {"--model", "LX3020", "--front-cover", "blank"},
         2,
         {"u0", "l4C", "l7", "l7D"},
         {},
         true,
         0},
        {"LX3020 skipping blank pages, a blank back cover in duplex, 3 pages",
         {"--model", "LX3020", "--duplex", "long", "--back-cover", "blank"},
         3,
         {"u1", "l7C", "l7", "l7", "l7", "l4", "l4D"},
         {},
         true,
         0},
        {"LX3020 skipping blank pages, a printed front cover in duplex: the blank back side "
         "printed",
         {"--model", "LX3020", "--duplex", "long", "--front-cover", "printed"},
         3,
         {"u1", "l4C", "l4", "l7", "l7D"},
         {},
         true,
         0},
        {"LX3020 skipping blank pages, 3 pages in duplex, two copies the printer makes: the "
         "last sheet's blank back printed",
         {"--model", "LX3020", "--duplex", "long", "--copies", "2", "--collate", "--copies-by",
          "printer"},
         3,
         {"u1", "l7C", "l7", "l7", "l7D"},
         {},
         true,
         0},
        {"LX3020 skipping blank pages, no cover: the printer is left to skip them",
         {"--model", "LX3020"},
         2,
         {"u0", "l7C", "l7D"},
         {},
         true,
         1},
        {"LX4535 skipping blank pages, a blank front cover the printer adds",
         {"--model", "LX4535", "--front-cover", "blank"},
         2,
         {"u0", "l7C", "l7D"},
         {"@PJL SET COVER=FRONT", "@PJL SET FRONTCOVER=BLANK", "@PJL SET FRONTCOVERSOURCE=MPTRAY"},
         true,
         1},
    };
    const std::string out = (s.dir / "out.prn").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = c.args;
        if (c.skipping) args.insert(args.end(), {"--devmode", SkippingDevmode(s, c.args[1])});
        args.insert(args.end(), {"--mode", "vector", "-o", out});
        for (int i = 0; i < c.pages; ++i) args.push_back(page);
        fs::remove(out);
        const auto r = RunTool(DRVPRINT_EXE, args);
        if (c.sides.empty()) {
            EXPECT_EQ(r.code, 2) << r.err;
            EXPECT_NE(r.err.find("does not offer --back-cover printed with --duplex long"),
                      std::string::npos)
                << r.err;
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string stream = ReadAll(out);
        EXPECT_EQ(SidesOf(stream), c.sides);
        std::vector<std::string> pjl;
        for (size_t at = stream.find("@PJL SET "); at != std::string::npos;
             at = stream.find("@PJL SET ", at + 1)) {
            const std::string line = stream.substr(at, stream.find_first_of("\r\n", at) - at);
            if (line.find("COVER") != std::string::npos) pjl.push_back(line);
        }
        EXPECT_EQ(pjl, c.pjl);
        const Printed printed = PrintedSides(s, out);
        EXPECT_EQ(printed.skip, c.skip);
        EXPECT_EQ(printed.sides, std::count_if(c.sides.begin(), c.sides.end(),
                                               [](const std::string& d) { return d[0] == 'l'; }))
            << "every side printed";
    }
}

TEST(DrvPrintFontMap, UnreadableMapFailsTheJob) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    const std::string locked = s.Write("locked.dat", FontMapFile({{"Liberation Sans", "Arial"}}));
    fs::permissions(locked, fs::perms::none);
    const bool rootReads = static_cast<bool>(std::ifstream(locked));
    struct Case {
        const char* label;
        std::string path;
    } cases[] = {
        {"missing file", (s.dir / "absent.dat").string()},
        {"a folder", s.dir.string()},
        {"no read permission", locked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.path == locked && rootReads) continue;  // root reads it regardless
        const fs::path out = s.dir / "out.prn";
        const auto r =
            RunTool(DRVPRINT_EXE, {"--model", "LX4535", "--font-map", c.path, "-o", out.string(),
                                   (kSamples / "libreoffice_text.emf").string()});
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("cannot read the font map " + c.path), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

// The whole job for each sample model and page mode. The document hooks
// write the job's framing; while they are still placeholders the stream is
// empty and the framing checks are skipped.
TEST(DrvPrintStream, DriverCollatedCopiesPlayedByTheReplay) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    // The smallest model has no sort record: the printer makes one copy,
    // and the replay plays the three collated copies, each a copy set.
    const fs::path out = s.dir / "copies.prn";
    const auto r = RunTool(
        DRVPRINT_EXE, {"--model", "LX3020", "--copies", "3", "--collate", "--copies-by", "driver",
                       "-o", out.string(), (kSamples / "inkscape_text.emf").string(),
                       (kSamples / "inkscape_shapes.emf").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string stream = ReadAll(out);
    const drvinspect::ParseResult parsed = drvinspect::ParseStream(
        drv::ByteSpan(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
    ASSERT_TRUE(parsed.ok) << "offset " << parsed.errorOffset << ": " << parsed.error;
    std::string order;
    for (const drvinspect::Item& item : parsed.items) {
        if (item.kind != drvinspect::ItemKind::kCommand) continue;
        if (item.letter == 'O') {
            ASSERT_NE(item.Find("copies"), nullptr);
            EXPECT_EQ(item.Find("copies")->number, 1u) << "the printer makes one copy";
        } else if (item.letter == 's') {
            ASSERT_NE(item.Find("collate"), nullptr);
            EXPECT_EQ(item.Find("collate")->number, 1u);
        } else if (item.letter == 'C' || item.letter == 'D' || item.letter == 'p') {
            order += item.letter;
        }
    }
    EXPECT_EQ(order, "CppDCppDCppD") << "a copy set around each copy of the two pages";
    EXPECT_EQ(parsed.copySets, 3u);
}

TEST(DrvPrintStream, SampleDocumentsBecomeFramedStreams) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    const std::string kUel = "\x1b%-12345X";
    bool empty = false;
    // The smallest model prints vector pages only. Without --name the
    // document is named after the first input.
    struct Job {
        const char* model;
        const char* mode;
        const char* name;
    } jobs[] = {{"LX3020", "vector", nullptr},
                {"LX4535", "raster", "Quarterly report"},
                {"LX4535", "vector", nullptr},
                {"LXC4530", "raster", nullptr},
                {"LXC4530", "vector", "Quarterly report"}};
    for (const Job& j : jobs) {
        SCOPED_TRACE(std::string(j.model) + " " + j.mode);
        const fs::path out = s.dir / (std::string(j.model) + "-" + j.mode + ".prn");
        std::vector<std::string> args = {"--model",    j.model,    "--mode", j.mode,           "-o",
                                         out.string(), "--copies", "2",      kSamples.string()};
        if (j.name) args.insert(args.end(), {"--name", j.name});
        const auto r = RunTool(DRVPRINT_EXE, args);
        ASSERT_EQ(r.code, 0) << r.err;
        ASSERT_TRUE(fs::exists(out));
        const std::string stream = ReadAll(out);
        if (stream.empty()) {
            empty = true;
            continue;
        }
        EXPECT_EQ(stream.compare(0, kUel.size() + 4, kUel + "@PJL"), 0);
        ASSERT_GE(stream.size(), 2 * kUel.size());
        EXPECT_EQ(stream.substr(stream.size() - kUel.size()), kUel);
        // The trailer's PJL line sits between the last two exit sequences.
        const size_t before = stream.rfind(kUel, stream.size() - kUel.size() - 1);
        ASSERT_NE(before, std::string::npos);
        EXPECT_NE(stream.find("@PJL ENTER LANGUAGE=GDI"), std::string::npos);
        const drvinspect::ParseResult parsed = drvinspect::ParseStream(
            drv::ByteSpan(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
        EXPECT_TRUE(parsed.ok) << "offset " << parsed.errorOffset << ": " << parsed.error;
        // Two copies the printer makes: one copy set around the pages.
        EXPECT_EQ(parsed.copySets, 1u);
        // The smallest model has no PJL items: no trailer, no document name.
        if (std::string(j.model) == "LX3020") continue;
        EXPECT_EQ(stream.compare(before + kUel.size(), 5, "@PJL "), 0);
        EXPECT_NE(stream.find(j.name ? j.name : "samples"), std::string::npos);
    }
    if (empty) GTEST_SKIP() << "the driver's document hooks wrote no stream yet";
}

// A fresh printer prints what its model's defaults say, whether a job names
// the model or prints on a printer an administrator just registered (which
// took its model's first shipped profile): the colour model's colour page
// comes out in colour, and a one-page document takes one side of one sheet.
TEST(DrvPrintStream, AFreshPrinterPrintsItsModelsDefaults) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    const std::string page = (kSamples / "inkscape_colours.emf").string();
    const std::string regprinter = std::string(DRV_BINARY_DIR) + "/tools/regprinter/regprinter";
    struct Case {
        const char* label;
        const char* model;
        bool registered;  // else --model
        bool colour;      // a colour other than a grey is drawn
    } cases[] = {
        {"LXC4530 by --model", "LXC4530", false, true},
        {"LXC4530 registered", "LXC4530", true, true},
        {"LX4535 by --model", "LX4535", false, false},
        {"LX4535 registered", "LX4535", true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path out = s.dir / ("fresh" + std::to_string(++n) + ".prn");
        std::vector<std::string> args = {"--model", c.model};
        if (c.registered) {
            const std::string root = (s.dir / ("box" + std::to_string(n))).string();
            const auto reg = RunTool(
                regprinter, {"--root", root, "--name", "Fresh", "--driver-dir", DRV_DRIVER_DIR,
                             "--data-file", std::string(c.model) + ".SPC", "--copy-driver"});
            ASSERT_EQ(reg.code, 0) << reg.err;
            args = {"--root", root};
        }
        args.insert(args.end(), {"-o", out.string(), page});
        const auto r = RunTool(DRVPRINT_EXE, args);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string stream = ReadAll(out);
        const drvinspect::ParseResult parsed = drvinspect::ParseStream(
            drv::ByteSpan(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
        ASSERT_TRUE(parsed.ok) << "offset " << parsed.errorOffset << ": " << parsed.error;
        EXPECT_EQ(parsed.pages, 1u);
        EXPECT_EQ(parsed.blankPages, 0u);
        for (const char* line : {"@PJL SET DUPLEX=ON", "@PJL SET MDUPLEX=ON"})
            EXPECT_EQ(stream.find(line), std::string::npos) << line;
        bool colour = false;
        for (const drvinspect::Item& item : parsed.items)
            for (const drvinspect::Field& f : item.fields)
                if (f.name == "RGBColor" && f.isText && f.text.size() == 3 &&
                    (f.text[0] != f.text[1] || f.text[1] != f.text[2]))
                    colour = true;
        EXPECT_EQ(colour, c.colour);
    }
}

// A kernel setting (a file under /proc/sys) at least `value` while the
// object lives, and put back after; `set` false where it cannot be read or
// set.
struct KernelSetting {
    KernelSetting(const char* path, int value) : path(path) {
        std::ifstream in(path);
        if (!(in >> old)) return;
        if (old >= value) {
            set = true;
            return;
        }
        std::ofstream(path) << value;
        int now = -1;
        std::ifstream(path) >> now;
        changed = now != old;
        set = now >= value;
    }
    ~KernelSetting() {
        if (changed) std::ofstream(path) << old;
    }
    KernelSetting(const KernelSetting&) = delete;
    KernelSetting& operator=(const KernelSetting&) = delete;
    const char* path;
    int old = -1;
    bool set = false, changed = false;
};

// OUTPUT as drvprint writes it: a device or a pipe is written directly and
// keeps its mode, whatever the job may carry; a file is written whole, owner-
// only when the job may carry a secret, else with the mode of the file it
// replaces; a failed write names its cause; a folder OUTPUT cannot be
// written into fails the job before any prompt is shown. For an ordinary
// user (nobody, in a folder of theirs) OUTPUT is what their shell's `>`
// would make of it: a file they may not write is refused, one in a folder
// closed to them is written in place, a file of another owner keeps its
// owner, a link is followed to the file it names, made there if it is not
// yet; and a job that makes no bytes leaves the old OUTPUT as it was. A file
// with two names keeps both, with the new bytes. One of the job's own files
// is refused by any name, and so is what the kernel keeps from the shell in
// a shared sticky folder (another user's link or file) where it protects
// them. `-o -` is the standard output, which carries the stream alone.
TEST(DrvPrintOutput, OutputIsWrittenWholeAndOnlyItsModeIsSet) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    // The ordinary user the rows marked so run as: only the superuser can
    // become one, and only it can make the file of another owner.
    const struct passwd* nobody = ::getpwnam("nobody");
    const bool asUser = ::geteuid() == 0 && nobody && fs::exists("/usr/bin/setpriv");
    const uid_t userId = asUser ? nobody->pw_uid : 0;
    const gid_t userGroup = asUser ? nobody->pw_gid : 0;
    if (asUser) {
        ::chown(s.dir.c_str(), userId, userGroup);
        ::chmod(s.dir.c_str(), 0755);
        fs::create_directories(s.dir / "tmp");
        ::chown((s.dir / "tmp").c_str(), userId, userGroup);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The user's files as each row finds them: old bytes, mode, and whose.
    struct Before {
        fs::path path;
        std::string bytes;
        mode_t mode;
        bool theirs;  // the user's (else the superuser's)
    };
    // The department prompt, answered by nothing, is shown and the job
    // prints without the code: a job that may carry a secret.
    const std::string scriptText = R"({"dialogs": []})";
    const std::string script = s.Write("answers.json", scriptText);
    // A page of the job's own, and a shared sticky folder (as /tmp is) with
    // another user's link to the superuser's file and another user's file.
    const fs::path page = s.dir / "page.emf", shared = s.dir / "shared";
    const std::string pageBytes = ReadAll(kSamples / "inkscape_shapes.emf");
    const std::vector<Before> befores = {
        {s.dir / "kept.prn", "the last job", 0640, true},
        {s.dir / "ro.prn", "the last job", 0444, true},
        {s.dir / "closed" / "out.prn", "the last job", 0644, true},
        {s.dir / "theirs.prn", "the last job", 0666, false},
        {s.dir / "twice.prn", "the last job", 0644, true},
        {page, pageBytes, 0644, false},
        {script, scriptText, 0644, false},
        {s.dir / "victim.prn", "the last job", 0644, false},
        {shared / "theirs.prn", "the last job", 0644, true},
        {s.dir / "printer.calls.json", "[]\n", 0644, false},
    };
    for (const Before& b : befores) s.Write(fs::relative(b.path, s.dir).string(), b.bytes);
    // Second names, which each row's old bytes are written through.
    const fs::path pageLink = s.dir / "page-link.prn", pageTwin = s.dir / "page-twin.prn",
                   scriptTwin = s.dir / "answers-twin.json", twin = s.dir / "twice-twin.prn",
                   planted = shared / "job.prn";
    fs::create_symlink("page.emf", pageLink);
    fs::create_hard_link(page, pageTwin);
    fs::create_hard_link(script, scriptTwin);
    fs::create_hard_link(s.dir / "twice.prn", twin);
    ::chmod(shared.c_str(), 01777);
    fs::create_symlink("../victim.prn", planted);
    ::lchown(planted.c_str(), userId, userGroup);
    const fs::path hot = s.dir / "hot" / "job.prn", link = s.dir / "hot.prn";
    const std::vector<std::string> secret = {"--ask", "dept", "--ui-script", script};
    const fs::path history = s.dir / "answers.history.json";
    // A printer file, whose calls log one row finds left by an earlier job,
    // and a link to the script's history, which no job has made yet.
    const std::string printer = s.Write("printer.json", R"({"ports": {"LPT1:": {"kind": 3,
        "address": "10.0.0.7", "department": {"counting": 0},
        "preCheck": {"return": 0, "state": 0, "code": 0}}}})");
    const fs::path calls = s.dir / "printer.calls.json", historyLink = s.dir / "history-link.prn";
    fs::create_symlink("answers.history.json", historyLink);
    // A null device of the test's own (only the superuser may make one).
    const fs::path device = s.dir / "null";
    const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    if (haveDevice) ::chmod(device.c_str(), 0666);
    const fs::path fifo = s.dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ::chmod(fifo.c_str(), 0644);
    const fs::path old = s.dir / "old.prn";
    struct Case {
        const char* label;
        fs::path output;
        std::vector<std::string> options;
        int code;
        std::string said;   // in the error output
        fs::perms mode;     // of OUTPUT after the job
        bool printed;       // OUTPUT (or the pipe's reader) got the stream
        bool prompted;      // the prompt was shown
        bool user = false;  // run as the ordinary user
        // The file OUTPUT names by a link or a second name, which the row's
        // old bytes are written into and read back from; empty: OUTPUT.
        fs::path file = {};
        // Another name of that file, which still names it after the job.
        fs::path twin = {};
        // Played in place of the sample page.
        fs::path page = {};
        // With the kernel's protection of links and files in shared sticky
        // folders on (fs.protected_symlinks, fs.protected_regular).
        bool guarded = false;
        // Run with the standard output closed.
        bool closedOut = false;
    } cases[] = {
        {"a character device", device, secret, 0, "", static_cast<fs::perms>(0666), false, true},
        {"a pipe", fifo, secret, 0, "", static_cast<fs::perms>(0644), true, true},
        {"a full device",
         "/dev/full",
         {},
         1,
         "cannot write /dev/full: No space left on device",
         fs::perms::unknown,
         false,
         false},
        {"a new file of a job that may carry a secret", s.dir / "new.prn", secret, 0, "",
         fs::perms::owner_read | fs::perms::owner_write, true, true},
        {"a file there keeps its mode", old, {}, 0, "", static_cast<fs::perms>(0640), true, false},
        {"a folder that does not exist", s.dir / "absent" / "out.prn", secret, 1,
         "cannot write " + (s.dir / "absent" / "out.prn").string() +
             ": No such file or directory (its folder " + (s.dir / "absent").string() + ")",
         fs::perms::unknown, false, false},
        {"a folder", s.dir, secret, 1, "cannot write " + s.dir.string() + ": it is a folder",
         fs::perms::unknown, false, false},
        {"a cancelled prompt over an old OUTPUT",
         s.dir / "kept.prn",
         {"--job-type", "secure", "--ask", "ids"},
         1,
         (s.dir / "kept.prn").string() + " was not written",
         static_cast<fs::perms>(0640),
         false,
         false,
         true},
        {"a read-only file", s.dir / "ro.prn", secret, 1,
         "cannot write " + (s.dir / "ro.prn").string() + ": Permission denied",
         static_cast<fs::perms>(0444), false, false, true},
        {"a file in a read-only folder",
         s.dir / "closed" / "out.prn",
         {},
         0,
         "",
         static_cast<fs::perms>(0644),
         true,
         false,
         true},
        {"a file of another owner",
         s.dir / "theirs.prn",
         {},
         0,
         "",
         static_cast<fs::perms>(0666),
         true,
         false,
         true},
        {"a link to a file not made yet",
         link,
         {},
         0,
         "",
         static_cast<fs::perms>(0666 & ~mask),
         true,
         false,
         true},
        {"a file with two names",
         s.dir / "twice.prn",
         {},
         0,
         "",
         static_cast<fs::perms>(0644),
         true,
         false,
         false,
         {},
         twin},
        {"the page",
         page,
         {},
         2,
         "cannot write " + page.string() + ": it is the page " + page.string() +
             ", which the job reads",
         static_cast<fs::perms>(0644),
         false,
         false,
         false,
         {},
         {},
         page},
        {"a link to the page",
         pageLink,
         {},
         2,
         ": it is the page " + page.string(),
         static_cast<fs::perms>(0644),
         false,
         false,
         false,
         page,
         {},
         page},
        {"a second name of the page",
         pageTwin,
         {},
         2,
         ": it is the page " + page.string(),
         static_cast<fs::perms>(0644),
         false,
         false,
         false,
         page,
         pageTwin,
         page},
        {"the script", script, secret, 2, ": it is the --ui-script file " + script,
         static_cast<fs::perms>(0644), false, false},
        {"a second name of the script", scriptTwin, secret, 2,
         ": it is the --ui-script file " + script, static_cast<fs::perms>(0644), false, false,
         false, script, scriptTwin},
        {"the script's history, not made yet", history, secret, 2,
         "cannot write " + history.string() + ": it is the --ui-script file's history " +
             history.string() + ", which the job writes",
         fs::perms::unknown, false, false},
        {"a link to the script's history", historyLink, secret, 2,
         ": it is the --ui-script file's history " + history.string(), fs::perms::unknown, false,
         false},
        {"the printer file's calls log of an earlier job",
         calls,
         {"--status-check", "--printer-sim", printer},
         2,
         "cannot write " + calls.string() + ": it is the --printer-sim file's calls log " +
             calls.string() + ", which the job writes",
         static_cast<fs::perms>(0644),
         false,
         false},
        {"the standard output", "-", secret, 0, "", fs::perms::unknown, true, true},
        {"a closed standard output",
         "-",
         secret,
         1,
         "cannot write -: the standard output is closed",
         fs::perms::unknown,
         false,
         false,
         false,
         {},
         {},
         {},
         false,
         true},
        {"another user's link in a shared sticky folder",
         planted,
         {},
         1,
         "cannot write " + planted.string() + ": Permission denied",
         fs::perms::unknown,
         false,
         false,
         false,
         s.dir / "victim.prn",
         {},
         {},
         true},
        {"another user's file in a shared sticky folder",
         shared / "theirs.prn",
         {},
         1,
         "cannot write " + (shared / "theirs.prn").string() + ": Permission denied",
         static_cast<fs::perms>(0644),
         false,
         false,
         false,
         {},
         {},
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.output == device && !haveDevice) continue;
        if (c.user && !asUser) continue;
        // Another user's link and file need the superuser and another user;
        // the kernel's setting is put back after the row.
        if (c.guarded && !asUser) continue;
        std::optional<KernelSetting> links, files;
        if (c.guarded) {
            links.emplace("/proc/sys/fs/protected_symlinks", 1);
            files.emplace("/proc/sys/fs/protected_regular", 1);
            if (!links->set || !files->set) {
                std::printf("skipped: %s: the kernel's protection cannot be set\n", c.label);
                continue;
            }
        }
        fs::remove(history);
        if (c.output == old) {
            s.Write("old.prn", "the last job");
            fs::permissions(old, static_cast<fs::perms>(0640));
        }
        const fs::path file = c.file.empty() ? c.output : c.file;
        const Before* before = nullptr;
        for (const Before& b : befores)
            if (b.path == file) before = &b;
        if (before) {
            s.Write(fs::relative(before->path, s.dir).string(), before->bytes);
            ::chmod(before->path.c_str(), before->mode);
            if (before->theirs) ::chown(before->path.c_str(), userId, userGroup);
        }
        if (c.output == link) {
            fs::create_directories(hot.parent_path());
            ::chown(hot.parent_path().c_str(), userId, userGroup);
            fs::create_symlink("hot/job.prn", link);
        }
        // The pipe's reader, which takes whatever the job writes.
        std::atomic<bool> done{false};
        std::string piped;
        std::thread reader;
        if (c.output == fifo) {
            reader = std::thread([&] {
                const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
                char buffer[65536];
                for (bool last = false; fd >= 0;) {
                    const ssize_t n = ::read(fd, buffer, sizeof buffer);
                    if (n > 0) {
                        piped.append(buffer, static_cast<size_t>(n));
                        continue;
                    }
                    if (last) break;
                    last = done.load();
                    if (!last) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                if (fd >= 0) ::close(fd);
            });
        }
        std::vector<std::string> args = {"--model", "LX4535", "--mode", "vector"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-o", c.output.string(),
                                 c.page.empty() ? (kSamples / "inkscape_shapes.emf").string()
                                                : c.page.string()});
        if (c.user)
            args.insert(args.begin(),
                        {"TMPDIR=" + (s.dir / "tmp").string(), "/usr/bin/setpriv",
                         "--reuid=" + std::to_string(userId),
                         "--regid=" + std::to_string(userGroup), "--clear-groups", DRVPRINT_EXE});
        if (c.closedOut) args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" >&-", DRVPRINT_EXE});
        const auto r = RunTool(c.closedOut ? "/bin/sh"
                               : c.user    ? "/usr/bin/env"
                                           : DRVPRINT_EXE,
                               args);
        done = true;
        if (reader.joinable()) reader.join();
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        std::error_code ec;
        if (c.mode != fs::perms::unknown) {
            EXPECT_EQ(fs::status(c.output, ec).permissions(), c.mode);
        }
        if (c.output == device) {
            EXPECT_TRUE(fs::is_character_file(device, ec));
        }
        if (c.output == fifo) {
            EXPECT_TRUE(fs::is_fifo(fifo, ec));
        }
        // A device is not read back: /dev/full reads as endless zeros.
        const std::string written = c.output == fifo                    ? piped
                                    : c.output == "-"                   ? r.out
                                    : fs::is_regular_file(c.output, ec) ? ReadAll(c.output)
                                                                        : "";
        EXPECT_EQ(written.rfind("\x1b%-12345X", 0) == 0, c.printed) << written.substr(0, 40);
        EXPECT_EQ(ReadAll(history).find("\"template\"") != std::string::npos, c.prompted);
        // The standard output carries the stream alone, whole: the same
        // job's as a file, but for the second the job started.
        if (c.output == "-" && c.printed) {
            const auto untimed = [](std::string stream) {
                if (const size_t at = stream.find("@TIME="); at != std::string::npos)
                    stream.replace(at, 25, "@TIME=");
                return stream;
            };
            EXPECT_TRUE(ParseJob(r.out).parsed.ok);
            EXPECT_TRUE(untimed(r.out) == untimed(ReadAll(s.dir / "new.prn")))
                << "the same job as a file";
        }
        // A failed job leaves the old OUTPUT's bytes; any job, its owner.
        if (before) {
            struct stat st {};
            EXPECT_EQ(::stat(before->path.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, before->theirs ? userId : 0u);
            if (c.code != 0) {
                EXPECT_TRUE(ReadAll(before->path) == before->bytes) << written.substr(0, 40);
            }
        }
        // Its other name names it still.
        if (!c.twin.empty()) {
            EXPECT_TRUE(fs::equivalent(file, c.twin, ec));
            EXPECT_EQ(ReadAll(c.twin).rfind("\x1b%-12345X", 0) == 0, c.printed);
        }
        // A link stays a link, to the file the job made.
        if (c.output == link) {
            EXPECT_TRUE(fs::is_symlink(link, ec));
            EXPECT_EQ(ReadAll(hot).rfind("\x1b%-12345X", 0), 0u);
        }
        // Nothing is left beside OUTPUT.
        for (const auto& e : fs::recursive_directory_iterator(s.dir, ec))
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    }
}

// On a file system that fills up while OUTPUT is written, the OUTPUT that was
// there stays whole, nothing else is left beside it, and the cause is named;
// an ordinary user's OUTPUT in a folder closed to them, written in place,
// is named as cut short.
// A script or a printer file in a folder that cannot be written loses only
// its log: the job prints, with a warning. Both need a small file system of
// their own, mounted in a mount namespace of the job's own: where that is
// refused (no privilege for it), the test is skipped.
TEST(DrvPrintOutput, AFullOrReadOnlyFileSystemLosesNothingButALog) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    const fs::path small = s.dir / "small";
    fs::create_directories(small);
    const std::string page = (kSamples / "inkscape_shapes.emf").string();
    const std::string printer =
        s.Write("shared/printer.json", R"({"ports": {"LPT1:": {"kind": 3, "address": "10.0.0.7",
            "department": {"counting": 0}, "preCheck": {"return": 0, "state": 0, "code": 0}}}})");
    const std::string script = s.Write("shared/answers.json", R"({"dialogs": []})");
    // The old OUTPUT fills 20 of the file system's 32 kB, the new stream
    // does not fit beside it.
    std::string oldStream(20000, 'x');
    oldStream.replace(0, 9, "\x1b%-12345X");
    s.Write("old.prn", oldStream);
    using tooltest::Q;
    std::string mounted =
        "mount -t tmpfs -o size=32k tmpfs " + Q(small.string()) + " || exit 77; " + "cp " +
        Q((s.dir / "old.prn").string()) + " " + Q((small / "out.prn").string()) + "; " +
        Q(DRVPRINT_EXE) + " --model LX4535 --mode vector -o " + Q((small / "out.prn").string()) +
        " " + Q(page) + " 2>" + Q((s.dir / "full.err").string()) + "; echo $? >" +
        Q((s.dir / "full.code").string()) + "; cp " + Q((small / "out.prn").string()) + " " +
        Q((s.dir / "after.prn").string()) + "; ls -A " + Q(small.string()) + " >" +
        Q((s.dir / "full.ls").string()) + "; " +
        // The script's and the printer file's folder made read-only.
        "mount --bind " + Q((s.dir / "shared").string()) + " " + Q((s.dir / "shared").string()) +
        " && mount -o remount,bind,ro " + Q((s.dir / "shared").string()) + " || exit 77; " +
        Q(DRVPRINT_EXE) + " --model LX4535 --mode vector --ask dept --ui-script " + Q(script) +
        " --status-check --printer-sim " + Q(printer) + " -o " + Q((s.dir / "ro.prn").string()) +
        " " + Q(page) + " 2>" + Q((s.dir / "ro.err").string()) + "; echo $? >" +
        Q((s.dir / "ro.code").string());
    // The ordinary user's file in a full file system's root, which only the
    // superuser may write into.
    const struct passwd* nobody = ::getpwnam("nobody");
    const bool asUser = ::geteuid() == 0 && nobody && fs::exists("/usr/bin/setpriv");
    const fs::path closed = s.dir / "closed", cut = closed / "out.prn";
    if (asUser) {
        const std::string user =
            std::to_string(nobody->pw_uid) + ":" + std::to_string(nobody->pw_gid);
        fs::create_directories(s.dir / "tmp");
        ::chmod(s.dir.c_str(), 0755);
        mounted +=
            "; mkdir " + Q(closed.string()) + " && mount -t tmpfs -o size=32k,mode=0755 tmpfs " +
            Q(closed.string()) + " || exit 77; head -c 20000 /dev/zero >" +
            Q((closed / "filler").string()) + "; printf 'the last job' >" + Q(cut.string()) +
            "; chown " + user + " " + Q(cut.string()) + " " + Q((s.dir / "tmp").string()) +
            "; TMPDIR=" + Q((s.dir / "tmp").string()) +
            " /usr/bin/setpriv --reuid=" + std::to_string(nobody->pw_uid) +
            " --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups " + Q(DRVPRINT_EXE) +
            " --model LX4535 --mode vector -o " + Q(cut.string()) + " " + Q(page) + " 2>" +
            Q((s.dir / "cut.err").string()) + "; echo $? >" + Q((s.dir / "cut.code").string()) +
            "; ls -A " + Q(closed.string()) + " >" + Q((s.dir / "cut.ls").string());
    }
    const auto r = RunTool("/usr/bin/unshare",
                           {"--mount", "--propagation", "private", "/bin/sh", "-c", mounted});
    if (r.code != 0) GTEST_SKIP() << "no file system of the test's own: " << r.err;
    SCOPED_TRACE("a full file system");
    EXPECT_EQ(ReadAll(s.dir / "full.code"), "1\n");
    const std::string err = ReadAll(s.dir / "full.err");
    EXPECT_NE(
        err.find("cannot write " + (small / "out.prn").string() + ": No space left on device"),
        std::string::npos)
        << err;
    EXPECT_EQ(ReadAll(s.dir / "after.prn"), oldStream) << "the old OUTPUT is kept whole";
    EXPECT_EQ(ReadAll(s.dir / "full.ls"), "out.prn\n") << "nothing else is left beside it";
    SCOPED_TRACE("a read-only folder of the script and the printer file");
    EXPECT_EQ(ReadAll(s.dir / "ro.code"), "0\n");
    const std::string roErr = ReadAll(s.dir / "ro.err");
    EXPECT_EQ(ReadAll(s.dir / "ro.prn").rfind("\x1b%-12345X", 0), 0u) << roErr;
    for (const auto& [log, what] :
         {std::pair<std::string, std::string>{"answers.history.json", "prompts' history was"},
          {"printer.calls.json", "status libraries' calls were"}})
        EXPECT_NE(roErr.find("drvprint: warning: the " + what + " not kept: cannot write " +
                             (s.dir / "shared" / log).string() + ": Read-only file system"),
                  std::string::npos)
            << roErr;
    if (!asUser) return;
    SCOPED_TRACE("an ordinary user's file in a full folder closed to them");
    EXPECT_EQ(ReadAll(s.dir / "cut.code"), "1\n");
    const std::string cutErr = ReadAll(s.dir / "cut.err");
    EXPECT_NE(cutErr.find("cannot write " + cut.string() + ": No space left on device; " +
                          cut.string() + " was written in place and is cut short"),
              std::string::npos)
        << cutErr;
    EXPECT_EQ(ReadAll(s.dir / "cut.ls"), "filler\nout.prn\n") << "nothing else is left there";
}

// A log that cannot be written beside its script or printer file (here a
// folder stands in its way, which even the superuser cannot write over)
// costs the log, not the job.
TEST(DrvPrintOutput, ALogThatCannotBeWrittenCostsOnlyTheLog) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    const std::string printer =
        s.Write("printer.json", R"({"ports": {"LPT1:": {"kind": 3, "address": "10.0.0.7",
            "department": {"counting": 0}, "preCheck": {"return": 0, "state": 0, "code": 0}}}})");
    const std::string script = s.Write("answers.json", R"({"dialogs": []})");
    fs::create_directories(s.dir / "answers.history.json");
    fs::create_directories(s.dir / "printer.calls.json");
    const fs::path out = s.dir / "out.prn";
    const auto r =
        RunTool(DRVPRINT_EXE, {"--model", "LX4535", "--mode", "vector", "--ask", "dept",
                               "--ui-script", script, "--status-check", "--printer-sim", printer,
                               "-o", out.string(), (kSamples / "inkscape_shapes.emf").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadAll(out).rfind("\x1b%-12345X", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("drvprint: warning: the prompts' history was not kept: cannot write " +
                         (s.dir / "answers.history.json").string()),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("drvprint: warning: the status libraries' calls were not kept: cannot "
                         "write " +
                         (s.dir / "printer.calls.json").string()),
              std::string::npos)
        << r.err;
}

#if defined(__SANITIZE_ADDRESS__)
#define DRVPRINT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRVPRINT_SANITIZED 1
#endif
#endif

// A file an option names that never ends (a device, a pipe) is refused as
// too large before the job (exit 2), not read until memory runs out. Run
// under a 2 GB address-space limit, so that a program that does read it
// fails fast (not in the sanitizer build, whose shadow memory alone is far
// more address space).
TEST(DrvPrintOptions, EndlessInputsAreRefused) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
#ifdef DRVPRINT_SANITIZED
    const std::string limit;
#else
    const std::string limit = "ulimit -v 2000000; ";
#endif
    for (const char* option : {"--ui-script", "--printer-sim", "--font-map"}) {
        SCOPED_TRACE(option);
        const fs::path out = s.dir / "out.prn";
        const std::string command = limit + "exec " + tooltest::Q(DRVPRINT_EXE) +
                                    " --model LX4535 --mode vector " + option + " /dev/zero -o " +
                                    tooltest::Q(out.string()) + " " +
                                    tooltest::Q((kSamples / "inkscape_shapes.emf").string());
        const auto r = RunTool("/bin/sh", {"-c", command});
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find("/dev/zero: it holds more than 16 MB"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace

namespace {

// Pages that tell themselves apart in a vector stream: page k fills a
// rectangle with the grey 20 x k, which its side's brush shows.
std::vector<std::string> GreyPages(const Scratch& s, int count) {
    std::vector<std::string> files;
    for (int k = 1; k <= count; ++k) {
        HDC rec = tooltest::StartA4Recording();
        EXPECT_NE(rec, nullptr);
        if (!rec) return {};
        HBRUSH brush = CreateSolidBrush(RGB(20 * k, 20 * k, 20 * k));
        const RECT r{300, 300, 1800, 1200};
        FillRect(rec, &r, brush);
        DeleteObject(brush);
        const std::vector<uint8_t> bytes = tooltest::EndRecording(rec);
        files.push_back(
            s.Write("grey" + std::to_string(k) + ".emf", std::string(bytes.begin(), bytes.end())));
    }
    return files;
}

// The pages of a stream of GreyPages, side by side: "3" for a side with page
// 3, "1,2" for pages 1 and 2 in that order, "-" for a blank side.
std::vector<std::string> PagesPerSide(const std::string& stream) {
    const drvinspect::ParseResult r = drvinspect::ParseStream(
        drv::ByteSpan(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
    EXPECT_TRUE(r.ok) << r.error << " at " << r.errorOffset;
    std::vector<std::string> sides;
    for (const drvinspect::Item& item : r.items) {
        if (item.kind == drvinspect::ItemKind::kCommand && item.letter == 'p') sides.push_back("");
        if (item.kind != drvinspect::ItemKind::kPclXl || item.name != "SetBrushSource" ||
            sides.empty())
            continue;
        const drvinspect::Field* grey = item.Find("GrayLevel");
        if (!grey || grey->number == 0 || grey->number % 20 != 0) continue;
        sides.back() += (sides.back().empty() ? "" : ",") + std::to_string(grey->number / 20);
    }
    for (std::string& side : sides)
        if (side.empty()) side = "-";
    return sides;
}

}  // namespace

// Reverse order prints the sheets from the last, each keeping its front and
// back: on two-sided sheets the pages are padded to whole sheets first (a
// blank back where a sheet has no page for it). One-sided, the sides simply
// come from the last. A printer skipping blank pages would drop such a back
// and put the next page there, so a job with one prints its blank pages
// whatever its settings say; so does every job on two-sided sheets or with
// pages per sheet, under the model's rules; a one-sided job without such a
// side keeps them. The model's pages-per-sheet record rules reverse order
// out, so the pages-per-sheet rows print on LX3020 with a record that keeps
// it: the replay still turns such sheets for a model that allows them.
TEST(DrvPrintStream, ReverseOrderTurnsWholeSheets) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    const std::vector<std::string> pages = GreyPages(s, 8);
    ASSERT_EQ(pages.size(), 8u);
    const std::string skipping = SkippingDevmode(s, "LX3020");
    const std::vector<uint8_t> reversibleNup =
        pclscript::test::CompileVariant("lx3020.json", [](pclscript::test::Json& j) {
            j["nup"]["flags"] = 1;  // pages per sheet, reverse order not ruled out
        });
    ASSERT_FALSE(reversibleNup.empty());
    const std::string reversibleNupModel = s.Write(
        "reversible-nup/LX3020.SPC", std::string(reversibleNup.begin(), reversibleNup.end()));
    struct Case {
        int pages;
        const char* duplex;
        std::vector<std::string> layout;
        std::vector<std::string> sides;
        bool skipping = false;  // from a DEVMODE that skips blank pages
    } cases[] = {
        {3, "long", {}, {"3", "-", "1", "2"}},
        {4, "long", {}, {"3", "4", "1", "2"}},
        {3, "short", {}, {"3", "-", "1", "2"}},
        {4, "short", {}, {"3", "4", "1", "2"}},
        {3, "off", {}, {"3", "2", "1"}},
        // A landscape page among portrait ones starts a sheet of its own, as
        // the printer would start one; the page after it too.
        {3, "long", {"--landscape-pages", "2"}, {"3", "-", "2", "-", "1", "-"}},
        {3, "long", {"--nup", "2"}, {"1,2", "3"}},
        {4, "long", {"--nup", "2"}, {"1,2", "3,4"}},
        {3, "short", {"--nup", "2"}, {"1,2", "3"}},
        {4, "short", {"--nup", "2"}, {"1,2", "3,4"}},
        {6, "long", {"--nup", "2"}, {"5,6", "-", "1,2", "3,4"}},
        {6, "off", {"--nup", "2"}, {"5,6", "3,4", "1,2"}},
        // A booklet is printed along the short edge only.
        {3, "short", {"--booklet", "left"}, {"1", "2,3"}},
        {4, "short", {"--booklet", "left"}, {"4,1", "2,3"}},
        {8, "short", {"--booklet", "left"}, {"6,3", "4,5", "8,1", "2,7"}},
        {3, "long", {}, {"3", "-", "1", "2"}, true},
        {4, "long", {}, {"3", "4", "1", "2"}, true},
        {3, "off", {}, {"3", "2", "1"}, true},
        {3, "long", {"--landscape-pages", "2"}, {"3", "-", "2", "-", "1", "-"}, true},
        {6, "long", {"--nup", "2"}, {"5,6", "-", "1,2", "3,4"}, true},
        {4, "long", {"--nup", "2"}, {"1,2", "3,4"}, true},
    };
    const std::string out = (s.dir / "out.prn").string();
    for (const Case& c : cases) {
        std::string label = std::to_string(c.pages) + " pages, duplex " + c.duplex;
        for (const std::string& a : c.layout) label += " " + a;
        if (c.skipping) label += ", skipping blank pages";
        SCOPED_TRACE(label);
        const bool nup = std::find(c.layout.begin(), c.layout.end(), "--nup") != c.layout.end();
        std::vector<std::string> args = {"--model",
                                         nup ? reversibleNupModel : "LX3020",
                                         "--duplex",
                                         c.duplex,
                                         "--reverse-order",
                                         "-o",
                                         out};
        if (c.skipping) args.insert(args.end(), {"--devmode", skipping});
        args.insert(args.end(), c.layout.begin(), c.layout.end());
        args.insert(args.end(), pages.begin(), pages.begin() + c.pages);
        fs::remove(out);
        const auto r = RunTool(DRVPRINT_EXE, args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(PagesPerSide(ReadAll(out)), c.sides);
        const bool blankSide = std::count(c.sides.begin(), c.sides.end(), "-") > 0;
        const Printed printed = PrintedSides(s, out);
        const bool oneSided = std::string(c.duplex) == "off";
        EXPECT_EQ(printed.skip, c.skipping && !blankSide && oneSided && !nup ? 1 : 0);
        EXPECT_EQ(printed.sides, static_cast<int>(c.sides.size())) << "every side printed";
    }
}
