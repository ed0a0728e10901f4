// The device context and the device description, through the engine's
// device as the engine loads the driver.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "pclscript/common/userfolder.h"
#include "pclscript/ddi/devinfo.h"
#include "pclscript/pclxl/gstate.h"
#include "pclscript/tests/driver_test_util.h"
#include "pclscript/tests/model_variants.h"
#include "pclscript/tests/pclxl_test_util.h"
#include "winplat/engine_device.h"

namespace pclscript {
namespace {

using test::CompileVariant;
using test::Json;
using test::PrinterSandbox;
using test::PrivOf;
using test::PubOf;

// Reads one of the driver folder's binary data files whole; a test registers these bytes as the
// printer's data file. Call it after SKIP_WITHOUT_SAMPLE_MODELS, as the tests here do, since the
// sample files need not be installed.
std::vector<uint8_t> Sample(const char* file) {
    return test::ReadHostFile(std::filesystem::path(DRV_DRIVER_DIR) / file);
}

// A device of the driver over a printer of the given data file.
struct TestDevice {
    // The order of the steps counts: the sandbox makes the printer from the data file's bytes,
    // beforeOpen may then store printer data or files through the printer's handle, and only after
    // that is the driver opened. A failed open leaves `device` null and the reason in `error`, so
    // a test has to check `device` before it calls pdev().
    TestDevice(const std::vector<uint8_t>& image, const std::vector<uint8_t>& devmode,
               const std::function<void(HANDLE)>& beforeOpen = nullptr)
        : sandbox("", &image) {
        if (beforeOpen) beforeOpen(sandbox.printer());
        winplat::engine::DeviceOptions options;
        options.printer = sandbox.printer();
        options.deviceName = u"Device Name";
        // An empty vector means "no DEVMODE": null is passed and the driver has to start from
        // defaults. The end of ForeignAndDamagedDevmodes relies on this.
        device = winplat::engine::Device::Open(
            test::GraphicsDriverPath(),
            devmode.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(devmode.data()), options,
            &error);
    }
    // The engine's device handle is the driver's own context pointer, so the cast gives a test
    // direct sight of the driver's state. The pointer is good only as long as `device` lives.
    PdevContext* pdev() const { return reinterpret_cast<PdevContext*>(device->dhpdev()); }
    // Members are destroyed in reverse order, so the device is closed while the sandbox's printer
    // still exists. Keep the sandbox declared first.
    PrinterSandbox sandbox;
    std::unique_ptr<winplat::engine::Device> device;
    std::string error;
};

// Makes the model's default DEVMODE with a private part of `layout` bytes and lets `edit` change
// both parts in place. The result is one block: 220 public bytes with the private part right
// behind them.
std::vector<uint8_t> Devmode(
    const std::vector<uint8_t>& image, WORD layout,
    const std::function<void(DEVMODEW&, PrivateDevmode&)>& edit = nullptr) {
    auto dm = test::DefaultDevmode(image, layout);
    if (edit) edit(PubOf(dm), PrivOf(dm));
    return dm;
}

// Opens each sample model twice, with the full and with the shorter legacy private part, and
// compares the context with the DEVMODE that went in. The context holds the full layout in both
// passes, so dmDriverExtra reads 1060 even when fewer bytes were given.
TEST(DeviceContext, SampleModelsInBothLayouts) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    for (const auto& model : test::kSampleModels) {
        for (WORD layout : {kPrivateDevmodeSize, kLegacyPrivateDevmodeSize}) {
            SCOPED_TRACE(testing::Message() << model.dataFile << " private part " << layout);
            const auto image = Sample(model.dataFile);
            const auto input = Devmode(image, layout);
            TestDevice d(image, input);
            ASSERT_TRUE(d.device) << d.error;
            PdevContext* pdev = d.pdev();
            EXPECT_EQ(pdev->signature, kPdevSignature);
            EXPECT_EQ(pdev->signatureEnd, kPdevSignature);
            // The checks above compare numbers; this one pins the order of the bytes in memory,
            // which is what a DEVMODE's signature is compared by.
            EXPECT_EQ(std::memcmp(&pdev->signature, "DRQV", 4), 0);
            const DEVMODEW& dm = pdev->devmode.dm;
            EXPECT_EQ(dm.dmSize, 220);
            EXPECT_EQ(dm.dmDriverExtra, 1060);
            EXPECT_EQ(dm.dmSpecVersion, 0x401);
            EXPECT_EQ(dm.dmDriverVersion, 0x500);
            EXPECT_EQ(std::u16string(dm.dmDeviceName), u"Office Printer");
            // The private part as given, its tail zero for the legacy layout.
            const auto* priv = reinterpret_cast<const BYTE*>(&pdev->devmode.priv);
            std::vector<uint8_t> expectedPriv(input.begin() + 220, input.end());
            // Opening the device uses up bits 1 to 3 of eventFlags (0xE) and clears them, so they
            // are cleared in the expected bytes too. OutputModeDecision shows what these bits
            // decide.
            reinterpret_cast<PrivateDevmode*>(expectedPriv.data())->eventFlags &= ~0xEu;
            EXPECT_EQ(std::memcmp(priv, expectedPriv.data(), layout), 0);
            // For the full layout this loop has no turns. For the legacy one it walks the bytes
            // that were not given and stops at the first that is not zero, printing its index.
            for (size_t i = layout; i < kPrivateDevmodeSize; ++i) ASSERT_EQ(priv[i], 0) << i;
            EXPECT_EQ(std::memcmp(pdev->lastSpooledDevmode, &pdev->devmode, sizeof(DriverDevmode)),
                      0);
            EXPECT_NE(pdev->uiLibrary, nullptr);
            EXPECT_NE(pdev->modelLibrary, nullptr);
            EXPECT_NE(pdev->modelSpecFile, nullptr);
            EXPECT_EQ(pdev->coordLimits.left, -32767);
            EXPECT_EQ(pdev->coordLimits.bottom, 32767);
            // The expected size is taken from the context's own flag: 30 with bit 0x20 set,
            // otherwise 3. That lets one line serve models of both sorts.
            EXPECT_EQ(pdev->fontCacheSize, (pdev->fontFlags & 0x20) ? 30u : 3u);
            EXPECT_EQ(pdev->outputCapacity, 4096u);
        }
    }
}

// Six public fields are given values outside their range, and the device must still open. They are
// not simply moved to the nearest limit: a scale of 10 becomes 100 and a duplex of 4 becomes 1, so
// a bad value gives way to a plain default.
TEST(DeviceContext, PublicFieldsClamped) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto image = Sample("LX4535.SPC");
    auto input = Devmode(image, kPrivateDevmodeSize, [](DEVMODEW& dm, PrivateDevmode&) {
        dm.dmScale = 10;
        dm.dmCopies = 0;
        dm.dmColor = 3;
        dm.dmDuplex = 4;
        dm.dmCollate = 2;
        dm.dmOrientation = 0;
    });
    TestDevice d(image, input);
    ASSERT_TRUE(d.device) << d.error;
    const DEVMODEW& dm = d.pdev()->devmode.dm;
    EXPECT_EQ(dm.dmScale, 100);
    EXPECT_EQ(dm.dmCopies, 1);
    EXPECT_EQ(dm.dmColor, 2);
    EXPECT_EQ(dm.dmDuplex, 1);
    EXPECT_EQ(dm.dmCollate, 1);
    EXPECT_EQ(dm.dmOrientation, 1);
}

// A DEVMODE that is not the driver's own, or is damaged, does not stop the device from opening;
// only its private part is dropped. The private signature in the context tells which happened. In
// the third case dmSize is 40, less than the offset of dmSize itself (68), so the block claims to
// end before its own size fields.
TEST(DeviceContext, ForeignAndDamagedDevmodes) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto image = Sample("LX4535.SPC");
    struct Case {
        const char* label;
        std::function<void(std::vector<uint8_t>&)> edit;
        // True when the private part of the input is expected in the context, which the test sees
        // by the signature found there.
        bool privateTaken;
    } cases[] = {
        {"wrong signature", [](std::vector<uint8_t>& b) { b[220] = 'X'; }, false},
        {"unknown private size",
         [](std::vector<uint8_t>& b) {
             // The size field and the buffer shrink together, so the block agrees with itself and
             // is turned down only because 1000 is neither of the two known private sizes.
             PubOf(b).dmDriverExtra = 1000;
             b.resize(220 + 1000);
         },
         false},
        {"too short for its own size fields", [](std::vector<uint8_t>& b) { PubOf(b).dmSize = 40; },
         false},
        {"short public part",
         [](std::vector<uint8_t>& b) {
             // A 156-byte public part: the private part follows it.
             std::vector<uint8_t> shorter(b.begin(), b.begin() + 156);
             // The private part moves up behind the 156 public bytes: 156 + 1060 = 1216 bytes in
             // all. The case passes only if the driver looks for the private part at dmSize
             // instead of at the fixed offset 220.
             shorter.insert(shorter.end(), b.begin() + 220, b.end());
             PubOf(shorter).dmSize = 156;
             b = shorter;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto input = Devmode(image, kPrivateDevmodeSize);
        c.edit(input);
        TestDevice d(image, input);
        ASSERT_TRUE(d.device) << d.error;
        const PrivateDevmode& p = d.pdev()->devmode.priv;
        // Compared as an equality of two truths, so that a private part taken by mistake fails as
        // surely as one wrongly dropped.
        EXPECT_EQ(std::memcmp(p.signature, "DRQV", 4) == 0, c.privateTaken);
    }
    // With no DEVMODE at all the driver still opens and fills in defaults, seen here by a scale of
    // 100.
    TestDevice none(image, {});
    ASSERT_TRUE(none.device) << none.error;
    EXPECT_EQ(none.pdev()->devmode.dm.dmScale, 100);
}

// The resolution comes from the model's print mode unless the application gives a positive
// dmPrintQuality and also sets DM_PRINTQUALITY. So mode 3 gives 1200, the unknown mode 7 falls
// back to mode 2 and its 600, and 300 counts only with the flag. A model without any print modes
// still ends at 600.
TEST(DeviceContext, Resolution) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        bool withoutPrintModes;
        WORD mode;
        SHORT appQuality;
        bool appFlag;
        SHORT expected;
    } cases[] = {
        {"mode 3 of the model", false, 3, 0, false, 1200},
        {"invalid mode takes mode 2", false, 7, 0, false, 600},
        {"application's quality with the flag", false, 2, 300, true, 300},
        {"negative quality ignored", false, 2, -3, true, 600},
        {"quality without the flag ignored", false, 2, 300, false, 600},
        {"no print modes in the model", true, 2, 0, false, 600},
    };
    const auto sample = Sample("LX4535.SPC");
    // The variant is compiled from the model's description with an empty list of modes, once for
    // the whole table.
    const auto noModes =
        CompileVariant("lx4535.json", [](Json& j) { j["printModes"]["modes"] = Json::array(); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto& image = c.withoutPrintModes ? noModes : sample;
        ASSERT_FALSE(image.empty());
        // The DEVMODE is built from the sample in each case, also for the model without print
        // modes, so the cases differ only in the fields set here and in the data file.
        auto input = Devmode(sample, kPrivateDevmodeSize, [&](DEVMODEW& dm, PrivateDevmode& p) {
            p.printQualityMode = c.mode;
            dm.dmPrintQuality = c.appQuality;
            // The flag is set or cleared outright, so the outcome does not hang on what the
            // default DEVMODE had in dmFields.
            dm.dmFields =
                c.appFlag ? (dm.dmFields | DM_PRINTQUALITY) : (dm.dmFields & ~DM_PRINTQUALITY);
        });
        TestDevice d(image, input);
        ASSERT_TRUE(d.device) << d.error;
        EXPECT_EQ(d.pdev()->devmode.dm.dmPrintQuality, c.expected);
        // One value serves both directions: the vertical resolution follows the quality chosen.
        EXPECT_EQ(d.pdev()->devmode.dm.dmYResolution, c.expected);
    }
}

// Checks which of three ways a job goes: recorded by the driver itself (bit 0 of jobModeFlags),
// drawn as raster bands, or sent as vector. Bit 1 of processingFlags asks for recording and bit 4
// takes that back. On a reset, events 2 and 4 together let event 8 decide instead: 2|4|8 records
// although processing is 0, and 2|4 does not although it is 1. Event 2 alone leaves the decision
// to the new DEVMODE.
TEST(DeviceContext, OutputModeDecision) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto sample = Sample("LX4535.SPC");
    // With these flags the model refuses raster. The request then ends in recording, not in vector
    // output, as the third case shows.
    const auto vectorOnly =
        CompileVariant("lx4535.json", [](Json& j) { j["graphicsMode"]["flags"] = 1; });
    struct Case {
        const char* label;
        bool rasterRefused;
        DWORD processing;
        DWORD events;
        WORD graphicsMode;
        DWORD rasterMode;
        DWORD ownEmf;
    } cases[] = {
        {"recording asked", false, 1, 0, 1, 0, 1},
        {"raster wanted and allowed", false, 0, 0, 1, 1, 0},
        {"raster wanted, model refuses", true, 0, 0, 1, 0, 1},
        {"vector", false, 0, 0, 0, 0, 0},
        {"imposed sheet is not recorded again", false, 1 | 4, 0, 0, 0, 0},
        {"reset of a recording job keeps recording", false, 0, 2 | 4 | 8, 0, 0, 1},
        {"reset of a printing job stops recording", false, 1, 2 | 4, 0, 0, 0},
        {"reset before pages takes the new DEVMODE", false, 1, 2, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto& image = c.rasterRefused ? vectorOnly : sample;
        ASSERT_FALSE(image.empty());
        auto input = Devmode(sample, kPrivateDevmodeSize, [&](DEVMODEW&, PrivateDevmode& p) {
            p.processingFlags = c.processing;
            p.eventFlags = c.events;
            p.modelFeatures2 |= MF2_GRAPHICS_MODE;
            p.graphicsMode = c.graphicsMode;
        });
        TestDevice d(image, input);
        ASSERT_TRUE(d.device) << d.error;
        EXPECT_EQ(d.pdev()->rasterMode, c.rasterMode);
        EXPECT_EQ(d.pdev()->jobModeFlags & 1, c.ownEmf);
        // The event bits count once: they are gone from the context's DEVMODE after the device has
        // opened.
        EXPECT_EQ(d.pdev()->devmode.priv.eventFlags & 0xE, 0u);
        // The engine plays a page in bands only for a raster device; the other two ways draw on
        // one surface.
        EXPECT_EQ(d.device->banding(), c.rasterMode == 1);
    }
}

// Compares flags taken from the model's description with what the context makes of them. In
// jobCheckThenPrint, 0x82 makes the driver ask at print time, the further bit 0x40 also empties
// the ID given, and the further bit 0x100 leaves the asking out. A description without a stream
// version and one with an unknown version both end at 0x10001.
TEST(DeviceContext, JobFlagsCapabilitiesAndVersion) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        const char* description;
        std::function<void(Json&)> edit;
        DWORD jobFlags;
        bool idsCleared;
        DWORD caps;
        DWORD pdl;
    } cases[] = {
        {"sample mono", "lx4535.json", [](Json&) {}, 0, false, 0x40, 0x20001},
        {"older format without a version", "lx3020.json", [](Json&) {}, 0, false, 0x40, 0x10001},
        {"asked at print time", "lx4535.json",
         [](Json& j) { j["jobCheckThenPrint"]["flags"] = 0x82; }, 0x80, false, 0x40, 0x20001},
        {"no ID fields", "lx4535.json", [](Json& j) { j["jobCheckThenPrint"]["flags"] = 0xC2; },
         0x80, true, 0x40, 0x20001},
        {"asked only when the DEVMODE says so", "lx4535.json",
         [](Json& j) { j["jobCheckThenPrint"]["flags"] = 0x182; }, 0, false, 0x40, 0x20001},
        {"replay program and combined prompt", "lx4535.json",
         [](Json& j) { j["platformFlags"][1]["flags"] = "0x48"; }, 0, false, 0xA0, 0x20001},
        {"unknown stream version", "lx4535.json",
         [](Json& j) { j["pdlVersion"]["streamVersion"] = 0x10000; }, 0, false, 0x40, 0x10001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto image = CompileVariant(c.description, c.edit);
        ASSERT_FALSE(image.empty());
        auto input = Devmode(image, kPrivateDevmodeSize, [](DEVMODEW&, PrivateDevmode& p) {
            // The job type and a user ID are set in each case, so that the ID fields have
            // something to lose when the model has them cleared.
            p.jobType = JOB_TYPE_CHECK_THEN_PRINT;
            std::memcpy(p.jobUserId, "user", 5);
        });
        TestDevice d(image, input);
        ASSERT_TRUE(d.device) << d.error;
        EXPECT_EQ(d.pdev()->jobFlags, c.jobFlags);
        EXPECT_EQ(d.pdev()->devmode.priv.jobUserId[0] == 0, c.idsCleared);
        EXPECT_EQ(d.pdev()->modelCaps, c.caps);
        EXPECT_EQ(d.pdev()->pdlVersion, c.pdl);
    }
}

// The halftone pattern follows the resolution (3 at 150 dpi, 7 at 600, 15 at 2400) unless the
// printer carries its own halftone data of exactly 132 bytes. Pattern 9 is then taken as it is and
// 16 is replaced by 5. Data of 131 bytes counts as none.
TEST(DeviceDescription, GdiInfoWithAndWithoutHalftonePrinterData) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto image = Sample("LX4535.SPC");
    struct Case {
        const char* label;
        SHORT quality;
        int htBytes;  // 0: no printer data
        DWORD htPattern;
        ULONG pattern;
        ULONG pels;
    } cases[] = {
        {"600 dpi, no data", 600, 0, 0, 7, 0},
        {"2400 dpi, no data", 2400, 0, 0, 15, 0},
        {"150 dpi, no data", 150, 0, 0, 3, 0},
        {"data with pattern 16", 600, 132, 16, 5, 300},
        {"data with pattern 9", 600, 132, 9, 9, 300},
        {"data of the wrong size is ignored", 600, 131, 9, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto input = Devmode(image, kPrivateDevmodeSize, [&](DEVMODEW& dm, PrivateDevmode& p) {
            p.graphicsMode = 0;
            dm.dmPrintQuality = c.quality;
            dm.dmFields |= DM_PRINTQUALITY;
            dm.dmScale = 100;
        });
        // The printer data has to be in place before the device opens, hence the callback. An
        // ASSERT in here leaves only the lambda, so the device is opened even after it fails.
        TestDevice d(image, input, [&](HANDLE) {
            if (!c.htBytes) return;
            std::vector<BYTE> ht(c.htBytes, 0);
            // Only two fields of the block are filled: the pattern at byte 4 and the pixel density
            // at byte 8. The rest stays zero.
            std::memcpy(ht.data() + 4, &c.htPattern, 4);
            const DWORD pel = 300;
            std::memcpy(ht.data() + 8, &pel, 4);
            PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
            HANDLE admin = nullptr;
            std::u16string name = u"Office Printer";
            ASSERT_TRUE(OpenPrinterW(name.data(), &admin, &defaults));
            EXPECT_EQ(SetPrinterDataW(admin, const_cast<LPWSTR>(u"CurDevHTInfo"), REG_BINARY,
                                      ht.data(), c.htBytes),
                      0u);
            ClosePrinter(admin);
        });
        ASSERT_TRUE(d.device) << d.error;
        const GDIINFO& gi = d.device->gdiInfo();
        EXPECT_EQ(gi.ulHTPatternSize, c.pattern);
        EXPECT_EQ(gi.ulDevicePelsDPI, c.pels);
        EXPECT_EQ(gi.ulVersion, 0x400u);
        EXPECT_EQ(gi.ulLogPixelsX, static_cast<ULONG>(c.quality));
        // The diagonal is worked out in whole numbers with 1.414 for the square root of two: 600 *
        // 1414 / 1000 gives 848, the fraction cut off.
        EXPECT_EQ(gi.ulAspectXY, static_cast<ULONG>(c.quality * 1414 / 1000));
        EXPECT_EQ(gi.ulHTOutputFormat, 6u);
        EXPECT_EQ(gi.flHTFlags, 0x202u);
        // Accepted printer data brings colour values of its own, which are zeros here, so the
        // built-in ones are looked for only where the data is absent or ignored.
        if (c.htBytes != 132) {
            EXPECT_EQ(gi.ciDevice.Red.x, 6380);
        }
        // The width is stored as a negative number in an unsigned field; without the cast the
        // comparison could not be true.
        EXPECT_LT(static_cast<LONG>(gi.ulHorzSize), 0);
        // The default font is 10 points high, rounded to whole dots by adding half of 72: at 600
        // dpi (6000 + 36) / 72 is 83, so the height is -83.
        const LONG fontHeight = -((c.quality * 10 + 36) / 72);
        EXPECT_EQ(d.device->devInfo().lfDefaultFont.lfHeight, fontHeight);
    }
}

// Follows one custom paper through the context, the device description and the surface. Width and
// length are in tenths of a millimetre and count because paper size 256 is the user-defined one.
// The printable area is 200 dots smaller than the paper each way, 100 for each edge, which is also
// the offset reported to the engine.
TEST(DeviceDescription, CustomPaperGeometryAndDevInfo) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto image = Sample("LX4535.SPC");
    auto input = Devmode(image, kPrivateDevmodeSize, [](DEVMODEW& dm, PrivateDevmode& p) {
        dm.dmPaperSize = 256;
        dm.dmPaperWidth = 2100;
        dm.dmPaperLength = 2970;
        dm.dmOrientation = 1;
        p.printQualityMode = 2;
        p.noMetafileSpooling = 1;
        p.graphicsMode = 0;
    });
    TestDevice d(image, input);
    ASSERT_TRUE(d.device) << d.error;
    const PaperGeometry& g = d.pdev()->paperGeometry;
    EXPECT_EQ(g.paperWidth, 4961);
    EXPECT_EQ(g.paperLength, 7017);
    EXPECT_EQ(g.printableWidth, 4761);
    EXPECT_EQ(g.printableLength, 6817);
    EXPECT_EQ(d.pdev()->paperExtent.cx, 210015);  // 4961 dots in micrometres
    const DEVINFO& di = d.device->devInfo();
    EXPECT_EQ(di.flGraphicsCaps, 0x4000211Fu);
    EXPECT_EQ(di.iDitherFormat, static_cast<ULONG>(BMF_24BPP));
    EXPECT_EQ(di.lfAnsiVarFont.lfPitchAndFamily, 0x22);
    EXPECT_NE(di.hpalDefault, nullptr);
    const GDIINFO& gi = d.device->gdiInfo();
    EXPECT_EQ(gi.szlPhysSize.cx, 4961);
    EXPECT_EQ(gi.szlPhysSize.cy, 7017);
    EXPECT_EQ(gi.ptlPhysOffset.x, 100);
    // The surface: the printable area, in whole multiples of 32 dots.
    EXPECT_EQ(d.device->surface()->sizlBitmap.cx, 4761 / 32 * 32);
}

// Paper sizes are the data file's: one that reaches past ten metres (here a
// base resolution of one dot per inch makes inches of the dots) is refused as
// the device opens, before any size in hundredths of a micrometre is made.
TEST(DeviceDescription, PaperPastTenMetresIsRefused) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        int baseResolution;
        bool enables;
    } cases[] = {
        {"the sample's 600", 600, true},
        {"the sample letter paper's dots at 300 dpi: twice its size", 300, true},
        {"the same at 1 dpi: 130 m", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Only the base resolution changes; the paper sizes in dots stay as they are. Dividing the
        // same dots by a smaller resolution is what makes the paper grow.
        const auto image = CompileVariant(
            "lx4535.json", [&](Json& j) { j["paperSizes"]["baseResolution"] = c.baseResolution; });
        ASSERT_FALSE(image.empty());
        TestDevice d(image, Devmode(image, kPrivateDevmodeSize, [](DEVMODEW&, PrivateDevmode&) {}));
        // A refused device is one of the expected outcomes, so this is a comparison and not an
        // assertion that the device exists.
        EXPECT_EQ(d.device != nullptr, c.enables) << d.error;
    }
}

// Whether pages carry the document's colours. The colour model's vector pages
// do under Color and Photo Color, under either halftone mode; its Grayscale
// pages are gray; both leave the screen to the printer. The mono models'
// vector pages and all raster pages (one 1-bit plane) are gray with a screen
// of the host's.
TEST(DeviceDescription, ColourOnTheColourModelsVectorPages) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        const char* model;
        WORD graphicsMode;
        WORD colorMode;  // 0: the model's default
        WORD halftone;   // 0: the model's default
        bool gray;
        bool hostScreen;
        ULONG bitsPixel;
    } cases[] = {
        {"colour model, Color", "LXC4530.SPC", 0, 2, 0, false, false, 24},
        {"colour model, Photo Color", "LXC4530.SPC", 0, 3, 0, false, false, 24},
        {"colour model, Color, second halftone", "LXC4530.SPC", 0, 2, 2, false, false, 24},
        {"colour model, Grayscale", "LXC4530.SPC", 0, 1, 0, true, false, 1},
        {"colour model, Grayscale, second halftone", "LXC4530.SPC", 0, 1, 2, true, false, 1},
        {"colour model raster, Color", "LXC4530.SPC", 1, 2, 0, true, true, 24},
        {"colour model raster, Color, second halftone", "LXC4530.SPC", 1, 2, 2, true, true, 24},
        {"mono model", "LX4535.SPC", 0, 0, 0, true, true, 1},
        {"mono model, second halftone", "LX4535.SPC", 0, 0, 2, true, true, 1},
        {"mono model raster", "LX4535.SPC", 1, 0, 0, true, true, 1},
        {"older mono model", "LX3020.SPC", 0, 0, 0, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto image = Sample(c.model);
        auto input = Devmode(image, kPrivateDevmodeSize, [&](DEVMODEW&, PrivateDevmode& p) {
            p.graphicsMode = c.graphicsMode;
            p.processingFlags = 0;
            // Zero means that the field keeps what the model's default DEVMODE holds; nothing is
            // written for it.
            if (c.colorMode) p.colorMode = c.colorMode;
            if (c.halftone) p.halftone = c.halftone;
        });
        TestDevice d(image, input);
        ASSERT_TRUE(d.device) << d.error;
        PdevContext* pdev = d.pdev();
        // Makes sure that the requested way of drawing was really taken. Otherwise a raster case
        // could pass on a vector device.
        ASSERT_EQ(pdev->rasterMode, c.graphicsMode);
        EXPECT_EQ(IsGrayOutput(pdev), c.gray);
        EXPECT_EQ(pdev->ditherMatrix != nullptr, c.hostScreen);
        // The engine's pixel depth is a matter of its own: on the colour model's raster pages it
        // stays 24 although the pages leave as gray.
        EXPECT_EQ(d.device->gdiInfo().cBitsPixel, c.bitsPixel);
    }
}

// Follows raster mode from the context through the device description to a page printed in bands.
// The three have to agree on one bit a pixel: the band, the dither format and the two colours
// reported.
TEST(DeviceDescription, RasterModeOneBitBand) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto image = Sample("LX4535.SPC");
    auto input = Devmode(image, kPrivateDevmodeSize, [](DEVMODEW&, PrivateDevmode& p) {
        p.modelFeatures2 |= MF2_GRAPHICS_MODE;
        p.graphicsMode = 1;
        p.halftone = 7;  // no such halftone mode: the print mode decides
        p.processingFlags = 0;
    });
    TestDevice d(image, input);
    ASSERT_TRUE(d.device) << d.error;
    PdevContext* pdev = d.pdev();
    ASSERT_EQ(pdev->rasterMode, 1u);
    EXPECT_EQ(pdev->bandDepth, 1u);
    const DEVINFO& di = d.device->devInfo();
    EXPECT_EQ(di.iDitherFormat, static_cast<ULONG>(BMF_1BPP));
    EXPECT_EQ(di.cxDither, 32);
    EXPECT_NE(di.flGraphicsCaps & GCAPS_MONO_DITHER, 0u);
    EXPECT_EQ(d.device->gdiInfo().cBitsPixel, 1u);
    EXPECT_EQ(d.device->gdiInfo().ulNumColors, 2u);
    EXPECT_EQ(d.device->gdiInfo().ulHTPatternSize, 3u);
    EXPECT_EQ(pdev->palette2[0], 0u);
    EXPECT_TRUE(d.device->banding());
    EXPECT_NE(pdev->pageBitmap, nullptr);
    EXPECT_NE(pdev->ditherMatrix, nullptr);
    EXPECT_NE(d.device->hooks() & HOOK_COPYBITS, 0u);
    // A page can be banded through to its end, into a spooler job.
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), nullptr, nullptr};
    // The device writes into a spooler job, so one must be started on the printer first and its
    // number given to StartDoc.
    const DWORD job = StartDocPrinterW(d.sandbox.printer(), 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job, 0u);
    EXPECT_TRUE(d.device->StartDoc(u"doc", job));
    EXPECT_TRUE(d.device->StartPage());
    EXPECT_TRUE(d.device->EndPage());
    // The number of bands depends on the page's height; the test asks only that the page was
    // played at all.
    EXPECT_GE(d.device->bandsLastPage(), 1u);
    EXPECT_TRUE(d.device->EndDoc(false));
}

// A copy under a complex clip from a source the printer cannot take (one
// bit a pixel without a colour table) is handed to the engine, which hands
// it back converted: the picture goes out under the clip and the copy is
// reported drawn, with the clip's path made whole or cut into rectangles.
TEST(DeviceDrawing, CopyOfARefusedSourceUnderAComplexClipIsDrawn) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto image = Sample("LX4535.SPC");
    auto input = Devmode(image, kPrivateDevmodeSize, [](DEVMODEW&, PrivateDevmode& p) {
        p.modelFeatures2 |= MF2_GRAPHICS_MODE;
        p.graphicsMode = 0;
        p.noMetafileSpooling = 1;
    });
    for (bool pathless : {false, true}) {
        SCOPED_TRACE(pathless ? "a clip without its path" : "a clip with its path");
        TestDevice d(image, input);
        ASSERT_TRUE(d.device) << d.error;
        PdevContext* pdev = d.pdev();
        ASSERT_EQ(pdev->rasterMode, 0u);
        DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), nullptr, nullptr};
        const DWORD job = StartDocPrinterW(d.sandbox.printer(), 1, reinterpret_cast<LPBYTE>(&doc));
        ASSERT_NE(job, 0u);
        ASSERT_TRUE(d.device->StartDoc(u"doc", job));
        ASSERT_TRUE(d.device->StartPage());

        HSURF bitmap = reinterpret_cast<HSURF>(
            EngCreateBitmap(SIZEL{64, 32}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr));
        SURFOBJ* src = EngLockSurface(bitmap);
        ASSERT_NE(src, nullptr);
        // Fills the source with a checkerboard of 4 by 4 pixels: four rows of 0x0F, then four of
        // 0xF0, each row 8 bytes or 64 pixels wide. The stride is the engine's choice, hence the
        // address worked out from lDelta.
        for (LONG y = 0; y < 32; ++y)
            std::memset(static_cast<BYTE*>(src->pvScan0) + ptrdiff_t(y) * src->lDelta,
                        (y / 4) % 2 ? 0xF0 : 0x0F, 8);
        // Two rectangles that meet at row 120 without overlapping. Their common bounds are exactly
        // the target below, 64 by 32, while the clip itself leaves two corners of it out.
        const winplat::engine::Region region{{100, 100, 140, 120}, {120, 120, 164, 132}};
        CLIPOBJ* clip = winplat::engine::CreateClip(&region, RECTL{0, 0, 4800, 6800});
        ASSERT_EQ(clip->iDComplexity, DC_COMPLEX);
        winplat::engine::SetClipPathless(clip, pathless);
        // The hook is taken from the driver's table and called directly, so that the test sees the
        // driver's own return value and can hand it the prepared clip.
        auto copy = reinterpret_cast<PFN_DrvCopyBits>(d.device->function(INDEX_DrvCopyBits));
        ASSERT_NE(copy, nullptr);
        RECTL target{100, 100, 164, 132};
        POINTL at{0, 0};
        // While capture is on, the output lands in the context's buffer instead of the spooler. It
        // is switched off again before the page ends, so that the rest of the job takes its usual
        // way.
        pdev->captureActive = 1;
        pdev->captureLength = 0;
        const BOOL drawn = copy(d.device->surface(), src, clip, nullptr, &target, &at);
        const test::Bytes body(pdev->captureBuffer, pdev->captureBuffer + pdev->captureLength);
        pdev->captureActive = 0;
        pdev->captureLength = 0;
        EXPECT_TRUE(drawn);
        pclxl::Result parsed;
        ASSERT_TRUE(test::ValidBody(body, IsGrayOutput(pdev) != 0, &parsed));
        // Every pixel of the clip within the target is covered by an image.
        size_t covered = 0;
        for (const RECTL& c : region)
            for (LONG y = c.top; y < c.bottom; ++y)
                for (LONG x = c.left; x < c.right; ++x) {
                    bool in = false;
                    for (const auto& img : parsed.images)
                        in = in || (x >= img.cursorX && x < img.cursorX + LONG(img.destWidth) &&
                                    y >= img.cursorY && y < img.cursorY + LONG(img.destHeight));
                    // A pixel counts once however many images cover it. The sum can reach 40 * 20
                    // + 44 * 12 = 1328 only if no pixel of the clip is missed.
                    covered += in;
                }
        EXPECT_EQ(covered, size_t(40 * 20 + 44 * 12));
        winplat::engine::DeleteClip(clip);
        EngUnlockSurface(src);
        EngDeleteSurface(bitmap);
        EXPECT_TRUE(d.device->EndPage());
        EXPECT_TRUE(d.device->EndDoc(false));
    }
}

// The font map file in the user's data folder is read as the device opens, and a file that does
// not hold together gives no substitutions without making the open fail. The model's own fonts do
// not depend on it: their number is the same in each case.
TEST(DeviceDescription, DeviceFontsAndFontMap) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto image = Sample("LX4535.SPC");
    const Json description = test::LoadDescription("lx4535.json");
    struct Case {
        const char* label;
        DWORD magic, version, count;
        DWORD records;  // records really in the file
        DWORD expected;
    } cases[] = {
        {"two records", 0x4D46, 1, 2, 2, 2},
        {"version 2", 0x4D46, 2, 2, 2, 0},
        {"zero count", 0x4D46, 1, 0, 2, 0},
        {"wrong magic", 0x4D47, 1, 2, 2, 0},
        {"count past the end of the file", 0x4D46, 1, 0x01000000, 2, 0},
        {"no file", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestDevice d(image, Devmode(image, kPrivateDevmodeSize), [&](HANDLE printer) {
            if (!c.magic) return;
            // Builds the folder with the driver's own helper and the model library's export, so
            // that the file lands where the driver will look for it. The library and the image are
            // released before the device opens.
            ModelSpecFile* img = ReadDriverDataFile(printer);
            HMODULE md = LoadDriverModule(printer, img, kModelLibrary);
            auto query =
                reinterpret_cast<PFN_mdGetMyPrinterInfo>(GetProcAddress(md, "mdGetMyPrinterInfo"));
            WCHAR folder[kMaxPath];
            ASSERT_TRUE(BuildUserDataFolder(query, img, folder));
            FreeLibrary(md);
            GlobalFree(img);
            const std::u16string windowsFolder(folder);
            // Creates the folder level by level, beginning behind "C:\". The path ends in a
            // backslash, so the last level is made too. A level that exists already only makes its
            // call fail, which does no harm here.
            for (size_t at = windowsFolder.find(u'\\', 3); at != std::u16string::npos;
                 at = windowsFolder.find(u'\\', at + 1))
                CreateDirectoryW(windowsFolder.substr(0, at).c_str(), nullptr);
            std::vector<char> bytes;
            // The file is five DWORDs (20 bytes) and then records of 192 bytes: two of them make
            // 404 bytes. In the fifth case the header claims 0x01000000 records, far more than the
            // file holds, and none is taken.
            const DWORD header[5] = {c.magic, 0, c.version, c.count, 0};
            bytes.insert(bytes.end(), reinterpret_cast<const char*>(header),
                         reinterpret_cast<const char*>(header + 5));
            bytes.resize(bytes.size() + 192 * c.records, 'r');
            HANDLE f = CreateFileW((windowsFolder + u"YIWQFN.DAT").c_str(), GENERIC_WRITE, 0,
                                   nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(f, INVALID_HANDLE_VALUE);
            DWORD written = 0;
            WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            CloseHandle(f);
        });
        ASSERT_TRUE(d.device) << d.error;
        EXPECT_EQ(d.pdev()->fontSubstitutionCount, c.expected);
        const size_t fonts = description["trueTypeFonts"]["fonts"].size();
        EXPECT_EQ(d.pdev()->deviceFontCount, fonts);
    }
}

// Each hook in the table has to recognise a context without the driver's signature, report
// ERROR_INVALID_PARAMETER (87) and return failure. Some hooks get the context directly, the others
// through the surface's dhpdev, and both ways are covered.
TEST(DeviceContext, BadContextFailsEveryHookWith87) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    const auto image = Sample("LX4535.SPC");
    TestDevice d(image, Devmode(image, kPrivateDevmodeSize));
    ASSERT_TRUE(d.device) << d.error;
    // A block of zeros as large as a real context: reading the signature stays inside it, and what
    // is read does not match.
    std::vector<uint8_t> bogus(sizeof(PdevContext), 0);
    auto bad = reinterpret_cast<DHPDEV>(bogus.data());
    SURFOBJ so{};
    so.dhpdev = bad;
    RECTL r{0, 0, 1, 1};
    POINTL p{0, 0};
    auto fn = [&](ULONG index) { return d.device->function(index); };
    struct Case {
        const char* label;
        std::function<bool()> call;  // true when the hook reported failure
    } cases[] = {
        {"CompletePDEV",
         [&] {
             // This hook returns nothing, so the lambda answers true and only the error code below
             // is tested. The same goes for DisablePDEV, and DitherColor's return value is
             // likewise left aside.
             reinterpret_cast<PFN_DrvCompletePDEV>(fn(INDEX_DrvCompletePDEV))(bad, nullptr);
             return true;
         }},
        {"DisablePDEV",
         [&] {
             reinterpret_cast<PFN_DrvDisablePDEV>(fn(INDEX_DrvDisablePDEV))(bad);
             return true;
         }},
        {"EnableSurface",
         [&] { return !reinterpret_cast<PFN_DrvEnableSurface>(fn(INDEX_DrvEnableSurface))(bad); }},
        {"ResetPDEV",
         [&] {
             // The context to be replaced is the bad one and the new one is good, so it is the
             // first argument that has to be turned down.
             return !reinterpret_cast<PFN_DrvResetPDEV>(fn(INDEX_DrvResetPDEV))(bad,
                                                                                d.device->dhpdev());
         }},
        {"BitBlt",
         [&] {
             // Most arguments are null. The context therefore has to be checked before any of them
             // is used.
             return !reinterpret_cast<PFN_DrvBitBlt>(fn(INDEX_DrvBitBlt))(
                 &so, nullptr, nullptr, nullptr, nullptr, &r, &p, nullptr, nullptr, nullptr,
                 0xCCCC);
         }},
        {"CopyBits",
         [&] {
             return !reinterpret_cast<PFN_DrvCopyBits>(fn(INDEX_DrvCopyBits))(&so, nullptr, nullptr,
                                                                              nullptr, &r, &p);
         }},
        {"StartDoc",
         [&] {
             return !reinterpret_cast<PFN_DrvStartDoc>(fn(INDEX_DrvStartDoc))(&so, nullptr, 1);
         }},
        {"StartPage",
         [&] { return !reinterpret_cast<PFN_DrvStartPage>(fn(INDEX_DrvStartPage))(&so); }},
        {"SendPage",
         [&] { return !reinterpret_cast<PFN_DrvSendPage>(fn(INDEX_DrvSendPage))(&so); }},
        {"EndDoc", [&] { return !reinterpret_cast<PFN_DrvEndDoc>(fn(INDEX_DrvEndDoc))(&so, 0); }},
        {"Escape",
         [&] {
             return !reinterpret_cast<PFN_DrvEscape>(fn(INDEX_DrvEscape))(&so, 32762, 0, nullptr, 0,
                                                                          nullptr);
         }},
        {"StartBanding",
         [&] {
             return !reinterpret_cast<PFN_DrvStartBanding>(fn(INDEX_DrvStartBanding))(&so, &p);
         }},
        {"NextBand",
         [&] { return !reinterpret_cast<PFN_DrvNextBand>(fn(INDEX_DrvNextBand))(&so, &p); }},
        {"GetGlyphMode",
         [&] {
             return !reinterpret_cast<PFN_DrvGetGlyphMode>(fn(INDEX_DrvGetGlyphMode))(bad, nullptr);
         }},
        {"DitherColor",
         [&] {
             reinterpret_cast<PFN_DrvDitherColor>(fn(INDEX_DrvDitherColor))(bad, 0, 0, nullptr);
             return true;
         }},
        {"null context",
         [&] {
             return !reinterpret_cast<PFN_DrvEnableSurface>(fn(INDEX_DrvEnableSurface))(nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The error is cleared before each call, so a code left by the case before cannot pass for
        // this one's.
        SetLastError(0);
        EXPECT_TRUE(c.call());
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // DrvDisableSurface returns without an error.
    SetLastError(0);
    reinterpret_cast<PFN_DrvDisableSurface>(fn(INDEX_DrvDisableSurface))(bad);
    EXPECT_EQ(GetLastError(), 0u);
}

}  // namespace
}  // namespace pclscript
